#include "midi/tmidirouter.h"

#include <mutex>

#include "foundation/files/tinifile.h"
#include "foundation/text/exception.h"
#include "midi/tmidialias.h"
#include "midi/tmidialiaslist.h"
#include "midi/tmidialiasmanager.h"
#include "midi/midimanager.h"

namespace Tr {

const char* const SECTION_ROUTER = "MIDI.routes";
const char* const IDENT_INNAME = "In";
const char* const IDENT_OUTNAME = "Out";

std::atomic<TMidiRouter*> TMidiRouter::inst{nullptr};
std::atomic<bool> TMidiRouter::hadAlreadyBeenDestroyed{false};

namespace {

BString Key(const char* prefix, int index) {
    return BString(prefix) + BString::fromInt(index);
}

}  // namespace

// --- TMidiRoute ----------------------------------------------------------------------------

TMidiRoute::TMidiRoute(int id, TMidiAlias* in, TMidiAlias* out)
    : inAlias(in), outAlias(out), routeID(id) {}

TMidiRoute::TMidiRoute(int id, const BString& inName, const BString& outName) : routeID(id) {
    InitByName(inName, outName);
}

TMidiRoute::TMidiRoute(int id, TIniFile& ini, int index) : routeID(id) {
    LoadFromIni(ini, index);
}

TMidiRoute::~TMidiRoute() = default;

void TMidiRoute::InitByName(const BString& inName, const BString& outName) {
    if (IsLegalMidiAliasName(inName) && IsLegalMidiAliasName(outName)) {
        TMidiAliasManager* aliases = TMidiAliasManager::instance();
        inAlias = aliases->GetAliasByName(inName, atMidiIn, 1);
        outAlias = aliases->GetAliasByName(outName, atMidiOut, 1);
    } else {
        inAlias = nullptr;
        outAlias = nullptr;
    }
}

BString TMidiRoute::GetInputName() const {
    return inAlias != nullptr ? inAlias->name : BString();
}

BString TMidiRoute::GetOutputName() const {
    return outAlias != nullptr ? outAlias->name : BString();
}

int TMidiRoute::GetInputAliasUserID() const {
    return IsValid() ? inAlias->devIndex.load() : -1;
}

int TMidiRoute::GetOutputAliasUserID() const {
    return IsValid() ? outAlias->devIndex.load() : -1;
}

void TMidiRoute::LoadFromIni(TIniFile& ini, int index) {
    InitByName(ini.ReadString(BString(SECTION_ROUTER), Key(IDENT_INNAME, index), BString()),
               ini.ReadString(BString(SECTION_ROUTER), Key(IDENT_OUTNAME, index), BString()));
}

void TMidiRoute::SaveToIni(TIniFile& ini, int index) const {
    ini.WriteString(BString(SECTION_ROUTER), Key(IDENT_INNAME, index), GetInputName());
    ini.WriteString(BString(SECTION_ROUTER), Key(IDENT_OUTNAME, index), GetOutputName());
}

// --- TMidiRoutes ---------------------------------------------------------------------------

TMidiRoutes::~TMidiRoutes() {
    ClearImpl();
}

TMidiRoute* TMidiRoutes::GetRoute(int index) const {
    return index >= 0 && index < routes.count ? routes.items[index] : nullptr;
}

int TMidiRoutes::IndexOf(const TMidiRoute* route) const {
    for (int i = 0; i < routes.count; ++i)
        if (routes.items[i] == route)
            return i;
    return -1;
}

int TMidiRoutes::IndexOf(const TMidiAlias* in, const TMidiAlias* out) const {
    if (in == nullptr || out == nullptr)
        return -1;
    for (int i = 0; i < routes.count; ++i)
        if (routes.items[i]->inAlias == in && routes.items[i]->outAlias == out)
            return i;
    return -1;
}

int TMidiRoutes::ContainsInUserID(int devIndex) const {
    if (devIndex < 0)
        return 0;
    for (int i = 0; i < routes.count; ++i)
        if (routes.items[i]->IsValid() && routes.items[i]->inAlias->devIndex.load() == devIndex)
            return 1;
    return 0;
}

void TMidiRoutes::GetOutAliasesByInUserID(int devIndex, TMidiAliasList& list) const {
    list.clear();
    if (devIndex < 0)
        return;
    for (int i = 0; i < routes.count; ++i) {
        const TMidiRoute* r = routes.items[i];
        if (r->IsValid() && r->inAlias->devIndex.load() == devIndex)
            list.Add(r->outAlias);
    }
}

namespace {

template <class Match>
void collectRoutes(const BList<TMidiRoute*>& routes, TMidiRouteList& list, Match match) {
    list.ClearImpl();
    for (int i = 0; i < routes.count; ++i)
        if (routes.items[i]->IsValid() && match(routes.items[i]))
            list.AddRouteImpl(routes.items[i]);
}

}  // namespace

void TMidiRoutes::GetRoutesByInUserID(int devIndex, TMidiRouteList& list) const {
    collectRoutes(routes, list,
                  [devIndex](const TMidiRoute* r) { return r->inAlias->devIndex.load() == devIndex; });
}

void TMidiRoutes::GetRoutesByInputName(const BString& name, TMidiRouteList& list) const {
    collectRoutes(routes, list, [&name](const TMidiRoute* r) { return r->inAlias->name == name; });
}

void TMidiRoutes::GetRoutesByInputAlias(const TMidiAlias* alias, TMidiRouteList& list) const {
    collectRoutes(routes, list, [alias](const TMidiRoute* r) { return r->inAlias == alias; });
}

int TMidiRoutes::GetCountOfValid() const {
    int n = 0;
    for (int i = 0; i < routes.count; ++i)
        if (routes.items[i]->IsValid())
            ++n;
    return n;
}

void TMidiRoutes::ClearImpl() {
    const int n = routes.count;
    routes.clear();
    if (ownsRoutes) {
        for (int i = 0; i < n; ++i)
            delete routes.items[i];
    }
}

int TMidiRoutes::AddRouteImpl(TMidiRoute* route) {
    routes.add(route);
    if (router != nullptr)
        router->FireRouterChangeEvent();
    return routes.count - 1;
}

TMidiRouteList::~TMidiRouteList() = default;

void TMidiRouteList::Delete(int index) {
    if (index < 0 || index >= routes.count)
        return;
    TMidiRoute* r = routes.items[index];
    routes.remove(index);
    if (ownsRoutes)
        delete r;
}

// --- TMidiRouter ---------------------------------------------------------------------------

TMidiRouter* TMidiRouter::instance() {
    TMidiRouter* r = inst.load();
    if (r != nullptr)
        return r;
    // The lock the MIDI manager and the alias manager share: making the router makes the alias
    // manager, which makes the MIDI manager, which asks for the router again on this thread
    // and gets this one.
    std::lock_guard<std::recursive_mutex> g(MidiManager::creationLock());
    r = inst.load();
    if (r != nullptr)
        return r;
    if (hadAlreadyBeenDestroyed.load())
        throw Exception("Cannot re-instanciate TMidiRouter!");
    return new TMidiRouter();
}

bool TMidiRouter::IsInstanceAllocated() {
    return inst.load() != nullptr;
}

void TMidiRouter::ForgetDestructionForTesting() {
    hadAlreadyBeenDestroyed.store(false);
}

TMidiRouter::TMidiRouter() {
    routes.SetOwnsRoutes(1);
    routes.router = this;
    inst.store(this);
    TMidiAliasManager::instance()->AddAliasChangeListener(this);
}

TMidiRouter::~TMidiRouter() {
    if (TMidiAliasManager::IsInstanceAllocated())
        TMidiAliasManager::instance()->RemoveAliasChangeListener(this);
    routes.router = nullptr;
    routes.ClearImpl();
    listeners_.clear();
    TMidiRouter* self = this;
    inst.compare_exchange_strong(self, nullptr);
    hadAlreadyBeenDestroyed.store(true);
}

void TMidiRouter::OnMidiAliasListChanged() {
    int changed = 0;
    for (int i = 0; i < routes.GetCount(); ++i) {
        TMidiRoute* r = routes.routes.items[i];
        if (r->IsValid() && (r->inAlias->type.load() == atNone || r->outAlias->type.load() == atNone)) {
            r->inAlias = nullptr;
            changed = 1;
        }
    }
    if (changed)
        FireRouterChangeEvent();
}

int TMidiRouter::IsAliasUsed(const TMidiAlias* alias) const {
    if (alias == nullptr)
        return 0;
    for (int i = 0; i < routes.GetCount(); ++i) {
        const TMidiRoute* r = routes.routes.items[i];
        if (r->inAlias == alias || r->outAlias == alias)
            return 1;
    }
    return 0;
}

int TMidiRouter::AddRoute(TMidiAlias* in, TMidiAlias* out) {
    if (in == nullptr || out == nullptr)
        return -1;
    if (in->type.load() == atMidiOut || out->type.load() == atMidiIn)
        return -1;
    const int existing = routes.IndexOf(in, out);
    if (existing >= 0)
        return existing;
    return routes.AddRouteImpl(new TMidiRoute(routes.GetCount(), in, out));
}

int TMidiRouter::AddRouteImpl(const BString& inName, const BString& outName) {
    return routes.AddRouteImpl(new TMidiRoute(routes.GetCount(), inName, outName));
}

void TMidiRouter::ModifyRoute(TMidiRoute* route, TMidiAlias* in, TMidiAlias* out) {
    if (route == nullptr) {
        AddRouteImpl(in != nullptr ? in->name : BString(), out != nullptr ? out->name : BString());
        return;
    }
    if (route->inAlias != in && route->outAlias != out)
        return;
    route->inAlias = in;
    route->outAlias = out;
    FireRouterChangeEvent();
}

int TMidiRouter::RemoveRoute(int index) {
    TMidiRoute* r = routes.GetRoute(index);
    if (r == nullptr || !r->IsValid())
        return 0;
    r->inAlias = nullptr;
    FireRouterChangeEvent();
    return 1;
}

int TMidiRouter::RemoveRoute(const TMidiAlias* in, const TMidiAlias* out) {
    if (in == nullptr || out == nullptr)
        return 0;
    return RemoveRoute(routes.IndexOf(in, out));
}

void TMidiRouter::AddRouteChangeListener(TMidiRouteChangeListener* listener) {
    addItemOnce(listeners_, listener);
}

void TMidiRouter::RemoveRouteChangeListener(TMidiRouteChangeListener* listener) {
    removeItemOnce(listeners_, listener);
}

void TMidiRouter::BeginUpdate() {
    ++updateDepth_;
}

void TMidiRouter::EndUpdate() {
    if (updateDepth_ <= 0)
        return;
    if (--updateDepth_ == 0 && changed_) {
        changed_ = 0;
        FireRouterChangeEvent();
    }
}

void TMidiRouter::FireRouterChangeEvent() {
    if (updateDepth_ > 0) {
        changed_ = 1;
        return;
    }
    // A listener may unregister itself while it is told.
    for (int i = 0; i < listeners_.count; ++i) {
        TMidiRouteChangeListener* listener = listeners_.items[i];
        listener->OnMidiRouteListChanged();
        if (i < listeners_.count && listeners_.items[i] != listener)
            --i;
    }
}

int TMidiRouter::GetValidCount() const {
    return routes.GetCountOfValid();
}

void TMidiRouter::RemoveAll() {
    int changed = 0;
    for (int i = 0; i < routes.GetCount(); ++i) {
        TMidiRoute* r = routes.routes.items[i];
        if (r->IsValid()) {
            r->inAlias = nullptr;
            changed = 1;
        }
    }
    if (changed)
        FireRouterChangeEvent();
}

void TMidiRouter::LoadFromIni(TIniFile& ini) {
    RemoveAll();
    const BString section(SECTION_ROUTER);
    for (int i = 0; ini.ValueExists(section, Key(IDENT_INNAME, i)); ++i)
        routes.AddRouteImpl(new TMidiRoute(routes.GetCount(), ini, i));
    FireRouterChangeEvent();
}

void TMidiRouter::SaveToIni(TIniFile& ini) const {
    int n = 0;
    for (int i = 0; i < routes.GetCount(); ++i) {
        const TMidiRoute* r = routes.routes.items[i];
        if (r->IsValid())
            r->SaveToIni(ini, n++);
    }
    const BString section(SECTION_ROUTER);
    for (; ini.ValueExists(section, Key(IDENT_INNAME, n)); ++n) {
        ini.DeleteKey(section, Key(IDENT_INNAME, n));
        ini.DeleteKey(section, Key(IDENT_OUTNAME, n));
    }
}

}  // namespace Tr
