#include "midi/tmidirouter.h"

#include <mutex>

#include "foundation/files/tinifile.h"
#include "foundation/text/exception.h"
#include "midi/tmidialias.h"
#include "midi/tmidialiaslist.h"
#include "midi/tmidialiasmanager.h"

namespace Tr {

const char* const SECTION_ROUTER = "MIDI.routes";
const char* const IDENT_INNAME = "In";
const char* const IDENT_OUTNAME = "Out";

TMidiRouter* TMidiRouter::inst = nullptr;
bool TMidiRouter::hadAlreadyBeenDestroyed = false;

namespace {

std::mutex& creation() {
    static std::mutex* m = new std::mutex();
    return *m;
}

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

// --- TMidiRouter ---------------------------------------------------------------------------

TMidiRouter* TMidiRouter::instance() {
    std::lock_guard<std::mutex> g(creation());
    if (inst == nullptr) {
        if (hadAlreadyBeenDestroyed)
            throw Exception("Cannot re-instanciate TMidiRouter!");
        inst = new TMidiRouter();
    }
    return inst;
}

bool TMidiRouter::IsInstanceAllocated() {
    std::lock_guard<std::mutex> g(creation());
    return inst != nullptr;
}

void TMidiRouter::ForgetDestructionForTesting() {
    std::lock_guard<std::mutex> g(creation());
    hadAlreadyBeenDestroyed = false;
}

TMidiRouter::TMidiRouter() {
    routes.SetOwnsRoutes(1);
    routes.router = this;
}

TMidiRouter::~TMidiRouter() {
    routes.router = nullptr;
    routes.ClearImpl();
    listeners_.clear();
    std::lock_guard<std::mutex> g(creation());
    if (inst == this)
        inst = nullptr;
    hadAlreadyBeenDestroyed = true;
}

void TMidiRouter::AddRouteChangeListener(TMidiRouteChangeListener* listener) {
    for (int i = 0; i < listeners_.count; ++i)
        if (listeners_.items[i] == listener)
            return;
    listeners_.add(listener);
}

void TMidiRouter::RemoveRouteChangeListener(TMidiRouteChangeListener* listener) {
    for (int i = 0; i < listeners_.count; ++i) {
        if (listeners_.items[i] == listener) {
            listeners_.remove(i);
            return;
        }
    }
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
