#include "model/tpresethandler.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "foundation/containers/tstringlist.h"
#include "foundation/text/strfuncs.h"
#include "foundation/text/ustring.h"
#include "midi/tmidialias.h"
#include "midi/tmidialiasmanager.h"
#include "model/relaxedint.h"
#include "model/tglobaltranslateparams.h"
#include "model/ttransaction.h"
#include "model/ttransmsg.h"
#include "runtime/tttmanager.h"

namespace Tr {

const char* const SProjectSection = "Project";
const char* const SPresetSectionPrefix = "Preset.";

static const BString SFCannotFindPresetIndex =
    UString::ResourceString("Cannot find preset with index %d");
static const BString SFCannotFindPresetName =
    UString::ResourceString("Cannot find preset named '%s'");
static const BString SF_PresetNotFound = UString::ResourceString("Preset '%s' not found.");
static const BString SF_PresetIndexOutOfBounds =
    UString::ResourceString("Preset index %d out of bounds.");

namespace {

// The global project listeners. Never destroyed, so that listeners that unregister while
// static objects go away at exit find it intact; guarded by its own lock, since the
// dispatcher thread tells it while the main thread registers.
struct GlobalListeners {
    std::mutex lock;
    std::vector<TProjectRawListener*> list;
};

GlobalListeners& g_ProjectListeners() {
    static GlobalListeners* listeners = new GlobalListeners();
    return *listeners;
}

std::vector<TProjectRawListener*> GlobalListenerCopy() {
    GlobalListeners& g = g_ProjectListeners();
    std::lock_guard<std::mutex> guard(g.lock);
    return g.list;
}

bool ValidType(TTransType type) {
    return type >= 0 && type < TransTypeCount;
}

bool Contains(const TMidiAliasList& list, TMidiAlias* alias) {
    for (int i = 0; i < list.count; ++i)
        if (list.items[i] == alias)
            return true;
    return false;
}

}  // namespace

// --- Process-wide functions ----------------------------------------------------------------

void RegisterGlobalPresetChangeListener(TProjectRawListener* listener) {
    GlobalListeners& g = g_ProjectListeners();
    std::lock_guard<std::mutex> guard(g.lock);
    if (std::find(g.list.begin(), g.list.end(), listener) == g.list.end())
        g.list.push_back(listener);
}

void UnregisterGlobalPresetChangeListener(TProjectRawListener* listener) {
    GlobalListeners& g = g_ProjectListeners();
    std::lock_guard<std::mutex> guard(g.lock);
    auto it = std::find(g.list.begin(), g.list.end(), listener);
    if (it != g.list.end())
        g.list.erase(it);
}

BString NameUnifier_removeIndex(const BString& name, int& number) {
    number = 0;
    const BString t = Trim(name);
    const int len = t.length();
    if (len <= 2 || t[len - 1] != ')')
        return t;
    int pos = len - 2;
    // Wide and saturated: a long digit run must not overflow.
    int64_t sum = 0;
    int64_t place = 1;
    while (pos > 0 && t[pos] >= '0' && t[pos] <= '9') {
        if (place <= INT_MAX) {
            sum += (t[pos] - '0') * place;
            place *= 10;
        } else if (t[pos] != '0') {
            sum = INT_MAX;
        }
        if (sum > INT_MAX)
            sum = INT_MAX;
        --pos;
    }
    if (t[pos] == '(') {
        number = static_cast<int>(sum);
        return Trim(t.substr(0, pos));
    }
    return t;
}

int AssignMidiAliasList(TMidiAliasList* source, TMidiAliasList* target) {
    if (target == nullptr)
        return 0;
    if (source == nullptr || source->count == 0) {
        const int had = target->count > 0 ? 1 : 0;
        target->count = 0;
        return had;
    }
    bool differ = false;
    for (int i = 0; i < source->count && !differ; ++i)
        differ = !Contains(*target, source->items[i]);
    for (int i = 0; i < target->count && !differ; ++i)
        differ = !Contains(*source, target->items[i]);
    if (!differ)
        return 0;
    target->AssignFrom(source);
    return 1;
}

int PresetSort(TTransList* first, TTransList* second) {
    return first->GetDisplayName().compareWith(second->GetDisplayName(), 0);
}

// --- Construction --------------------------------------------------------------------------

TPresetHandler::TPresetHandler(TGlobalTranslateParams* params, TProjectRawListener* listener)
    : params_(params) {
    AddOwnListener(listener);
    TMidiRouter::instance()->AddRouteChangeListener(this);
}

TPresetHandler::~TPresetHandler() {
    FireInstanceDestroyed();
    {
        std::lock_guard<std::mutex> guard(ownListenersLock_);
        ownListeners_.clear();
    }
    if (TMidiRouter::IsInstanceAllocated())
        TMidiRouter::instance()->RemoveRouteChangeListener(this);
    Close();
}

// --- Read accessors ------------------------------------------------------------------------

TTransList* TPresetHandler::GetPreset(int index) const {
    return index >= 0 && index < presets_.count ? presets_.items[index] : nullptr;
}

int TPresetHandler::IndexOfPreset(const TTransList* preset) const {
    for (int i = 0; i < presets_.count; ++i)
        if (presets_.items[i] == preset)
            return i;
    return -1;
}

TTransEngine* TPresetHandler::GetParentEngine() const {
    return params_ != nullptr ? params_->engine : nullptr;
}

int TPresetHandler::FindPreset(const BString& name) const {
    for (int i = 0; i < presets_.count; ++i)
        if (presets_.items[i]->RawNameEquals(name))
            return i;
    return -1;
}

TTransList* TPresetHandler::FindPresetByTransMsg(const TTransMsg* translator) const {
    for (int i = 0; i < presets_.count; ++i) {
        TTransList* p = presets_.items[i];
        for (int j = 0; j < p->GetCount(); ++j)
            if (p->GetTranslatorUnsafe(j) == translator)
                return p;
    }
    return nullptr;
}

int TPresetHandler::IsProjectNotEmpty() const {
    if (presets_.count > 0)
        return 1;
    // A router that does not exist holds no route; asking must not make one.
    if (TMidiRouter::IsInstanceAllocated() && TMidiRouter::instance()->GetValidCount() > 0)
        return 1;
    if (defaultInPorts_.count > 0 || defaultOutPorts_.count > 0)
        return 1;
    if (!author_.isEmpty() || !authorContact_.isEmpty() || !comments_.isEmpty() ||
        !authorWWW_.isEmpty() || !copyright_.isEmpty())
        return 1;
    return 0;
}

int TPresetHandler::HasDefaultAliasesSet() const {
    if (defaultInPorts_.count > 0 && defaultOutPorts_.count > 0)
        return 1;
    for (int i = 0; i < presets_.count; ++i) {
        TTransList* p = presets_.items[i];
        if (p->GetDefaultInPorts().count == 0 || p->GetDefaultOutPorts().count == 0)
            return 0;
    }
    return 1;
}

void TPresetHandler::updateActionTypeUsage() {
    std::lock_guard<std::mutex> guard(usageLock_);
    if (!usageDirty_.exchange(0))
        return;
    // The preset list may be edited meanwhile on another thread: read it under the lock
    // (also from the writer itself, which may take read holds).
    BRWLockGuard read(projectLock_, 0);
    for (int t = 0; t < TransTypeCount; ++t) {
        inUsage_[t] = 0;
        outUsage_[t] = 0;
    }
    for (int i = 0; i < presets_.count; ++i) {
        TTransList* p = presets_.items[i];
        for (int t = 0; t < TransTypeCount; ++t) {
            inUsage_[t] += p->getInActionTypeUsage(static_cast<TTransType>(t));
            outUsage_[t] += p->getOutActionTypeUsage(static_cast<TTransType>(t));
        }
    }
}

int TPresetHandler::getInActionTypeUsage(TTransType type) {
    if (!ValidType(type))
        return 0;
    updateActionTypeUsage();
    std::lock_guard<std::mutex> guard(usageLock_);
    return inUsage_[type];
}

int TPresetHandler::getOutActionTypeUsage(TTransType type) {
    if (!ValidType(type))
        return 0;
    updateActionTypeUsage();
    std::lock_guard<std::mutex> guard(usageLock_);
    return outUsage_[type];
}

int TPresetHandler::GetTimerNames(TStringList& names) const {
    auto take = [&names](const TTransAction* action) {
        if (action == nullptr || action->getActionType() != ttTimer)
            return;
        const BString name = action->getTimerName();
        if (name.isEmpty() || names.IndexOf(name) >= 0)
            return;
        names.Add(name, nullptr);
    };
    for (int i = 0; i < presets_.count; ++i) {
        TTransList* p = presets_.items[i];
        for (int j = 0; j < p->GetCount(); ++j) {
            TTransMsg* t = p->GetTranslatorUnsafe(j);
            take(t->GetInAction());
            take(t->GetOutAction());
        }
    }
    return presets_.count;
}

// --- Listeners -----------------------------------------------------------------------------

void TPresetHandler::AddOwnListener(TProjectRawListener* listener) {
    if (listener == nullptr)
        return;
    std::lock_guard<std::mutex> guard(ownListenersLock_);
    if (std::find(ownListeners_.begin(), ownListeners_.end(), listener) == ownListeners_.end())
        ownListeners_.push_back(listener);
}

void TPresetHandler::RemoveOwnListener(TProjectRawListener* listener) {
    std::lock_guard<std::mutex> guard(ownListenersLock_);
    auto it = std::find(ownListeners_.begin(), ownListeners_.end(), listener);
    if (it != ownListeners_.end())
        ownListeners_.erase(it);
}

int TPresetHandler::GetOwnListenerCount() const {
    std::lock_guard<std::mutex> guard(ownListenersLock_);
    return static_cast<int>(ownListeners_.size());
}

template <class F>
void TPresetHandler::tell(F&& f) {
    std::vector<TProjectRawListener*> own;
    {
        std::lock_guard<std::mutex> guard(ownListenersLock_);
        own = ownListeners_;
    }
    for (TProjectRawListener* l : own)
        f(l);
    for (TProjectRawListener* l : GlobalListenerCopy())
        f(l);
}

void TPresetHandler::FireProjectLoaded() {
    tell([this](TProjectRawListener* l) { l->OnProjectLoaded(this); });
}

void TPresetHandler::FireProjectClosed() {
    tell([this](TProjectRawListener* l) { l->OnProjectClosed(this); });
}

void TPresetHandler::FireInstanceDestroyed() {
    tell([this](TProjectRawListener* l) { l->OnProjectInstanceDestroyed(this); });
}

void TPresetHandler::FireProjectPropertyChange() {
    if (updateCounter_.load() > 0)
        return;
    tell([this](TProjectRawListener* l) { l->OnProjectPropertyChange(this); });
}

void TPresetHandler::FireProjectPresetListChanged() {
    if (updateCounter_.load() > 0)
        return;
    tell([this](TProjectRawListener* l) { l->OnProjectPresetListChange(this); });
}

void TPresetHandler::FirePresetActiveChange(TTransList* preset, int index) {
    if (updateCounter_.load() > 0)
        return;
    if (index < 0)
        index = IndexOfPreset(preset);
    tell([&](TProjectRawListener* l) { l->OnPresetActiveChange(this, preset, index); });
}

void TPresetHandler::FirePresetPropertyChange(TTransList* preset) {
    if (updateCounter_.load() > 0 || GetOwnListenerCount() == 0)
        return;
    tell([&](TProjectRawListener* l) { l->OnPresetPropertyChange(this, preset); });
}

void TPresetHandler::FirePresetTranslatorListChange(TTransList* preset) {
    if (updateCounter_.load() > 0)
        return;
    tell([&](TProjectRawListener* l) { l->OnPresetTranslatorListChange(this, preset); });
}

void TPresetHandler::FireTranslatorActionChange(TTransList* preset, TTransMsg* translator) {
    if (updateCounter_.load() > 0)
        return;
    tell([&](TProjectRawListener* l) { l->OnTranslatorActionChange(this, preset, translator); });
}

void TPresetHandler::BeginUpdate() {
    ++updateCounter_;
}

void TPresetHandler::EndUpdate() {
    if (updateCounter_.load() <= 0)
        return;
    if (--updateCounter_ == 0) {
        FireProjectPropertyChange();
        if (updateCounter_.load() == 0)
            FireProjectPresetListChanged();
    }
}

// --- Property setters ----------------------------------------------------------------------

void TPresetHandler::SetFilename(const BString& name) {
    fileName_ = name;
    FireProjectPropertyChange();
}

namespace {

bool SetText(BString& field, const BString& text) {
    if (SameString(field, text))
        return false;
    field = text;
    return true;
}

}  // namespace

void TPresetHandler::SetAuthorName(const BString& text) {
    if (SetText(author_, text))
        FireProjectPropertyChange();
}

void TPresetHandler::SetAuthorContact(const BString& text) {
    if (SetText(authorContact_, text))
        FireProjectPropertyChange();
}

void TPresetHandler::SetAuthorWWW(const BString& text) {
    if (SetText(authorWWW_, text))
        FireProjectPropertyChange();
}

void TPresetHandler::SetAuthorCopyright(const BString& text) {
    if (SetText(copyright_, text))
        FireProjectPropertyChange();
}

void TPresetHandler::SetComments(const BString& text) {
    if (SetText(comments_, text))
        FireProjectPropertyChange();
}

void TPresetHandler::SetDefaultInPorts(TMidiAliasList& ports) {
    if (AssignMidiAliasList(&ports, &defaultInPorts_))
        FireProjectPropertyChange();
}

void TPresetHandler::SetDefaultOutPorts(TMidiAliasList& ports) {
    if (AssignMidiAliasList(&ports, &defaultOutPorts_))
        FireProjectPropertyChange();
}

void TPresetHandler::OnMidiRouteListChanged() {
    FireProjectPropertyChange();
}

// --- The preset list -----------------------------------------------------------------------

TTransList* TPresetHandler::CreatePreset(int index) {
    BRWLockGuard guard(projectLock_, 1);
    auto* preset = new TTransList(1);
    preset->params_ = params_;
    preset->owner_ = this;
    if (index < 0)
        index = 0;
    if (index > presets_.count)
        index = presets_.count;
    presets_.add(preset);
    for (int i = presets_.count - 1; i > index; --i)
        presets_.items[i] = presets_.items[i - 1];
    presets_.items[index] = preset;
    return preset;
}

int TPresetHandler::InsertPreset(int index, const BString& name) {
    {
        BRWLockGuard guard(projectLock_, 1);
        if (FindPreset(name) >= 0)
            return 0;
        CreatePreset(index)->rawName_ = name;
    }
    FireProjectPresetListChanged();
    return 1;
}

int TPresetHandler::AddPreset(const BString& name) {
    return InsertPreset(presets_.count, name);
}

TTransList* TPresetHandler::ClonePreset(TTransList& source) {
    BRWLockGuard guard(projectLock_, 1);
    TTransList* preset = CreatePreset(presets_.count);
    preset->Assign(source);
    return preset;
}

int TPresetHandler::DelPreset(int index) {
    bool removed = false;
    {
        BRWLockGuard guard(projectLock_, 1);
        if (index >= 0 && index < presets_.count) {
            TTransList* preset = presets_.items[index];
            presets_.remove(index);
            // Queued work may still hold it (AddRef); then the last holder deletes it.
            preset->releaseFromOwner();
            removed = true;
        }
        setUsageDirty();
    }
    if (removed)
        FireProjectPresetListChanged();
    return removed ? 1 : 0;
}

int TPresetHandler::DelPreset(TTransList* preset) {
    BRWLockGuard guard(projectLock_, 1);
    return DelPreset(IndexOfPreset(preset));
}

int TPresetHandler::MovePreset(int from, int to, int notify) {
    {
        BRWLockGuard guard(projectLock_, 1);
        const int n = presets_.count;
        if (n == 0)
            return 0;
        from = std::max(0, std::min(from, n - 1));
        to = std::max(0, std::min(to, n - 1));
        if (from == to)
            return 0;
        const int low = std::min(from, to);
        const int high = std::max(from, to);
        TTransList* taken = presets_.items[low];
        for (int i = low; i < high; ++i)
            presets_.items[i] = presets_.items[i + 1];
        presets_.items[high] = taken;
    }
    if (notify)
        FireProjectPresetListChanged();
    return 1;
}

void TPresetHandler::SortPresets() {
    {
        BRWLockGuard guard(projectLock_, 1);
        std::vector<TTransList*> sorted(presets_.items, presets_.items + presets_.count);
        std::sort(sorted.begin(), sorted.end(),
                  [](TTransList* a, TTransList* b) { return PresetSort(a, b) < 0; });
        for (int i = 0; i < presets_.count; ++i)
            presets_.items[i] = sorted[static_cast<size_t>(i)];
    }
    FireProjectPresetListChanged();
}

int TPresetHandler::MakeUniqueName(TTransList* preset) {
    if (preset == nullptr || FindPreset(preset->rawName_) < 0)
        return 0;
    int start = 0;
    const BString base = NameUnifier_removeIndex(preset->rawName_, start);
    // Counted wide: a saturated index must not overflow on the way up.
    int64_t n = start;
    BString candidate;
    do {
        ++n;
        candidate = base + " (" + BString::fromInt(static_cast<long long>(n)) + ")";
    } while (FindPreset(candidate) >= 0);
    if (!(candidate == preset->rawName_)) {
        preset->rawName_ = candidate;
        FirePresetPropertyChange(preset);
    }
    return 1;
}

// --- Switching -----------------------------------------------------------------------------

void TPresetHandler::logText(const BString& text) const {
    if (params_ != nullptr && relaxedLoad(params_->logGeneral))
        params_->Log(text);
}

int TPresetHandler::ChangePresetIndex(int index, ErrorMessageCallback* callback) {
    int found = 0;
    for (int i = 0; i < presets_.count; ++i) {
        TTransList* p = presets_.items[i];
        if (i == index) {
            ignoredPresetSelected_.store(p->IsAlwaysActive());
            p->SetActive(1);
            if (p->IsAlwaysActive())
                FirePresetPropertyChange(p);
            found = 1;
        } else if (!p->IsAlwaysActive()) {
            p->SetActive(0);
        }
    }
    if (index == -1) {
        if (ignoredPresetSelected_.exchange(0))
            FirePresetPropertyChange(nullptr);
        return 1;
    }
    if (!found && callback != nullptr)
        callback->OnErrorMessage(this, emGeneral, UString::FormatS1(SF_PresetIndexOutOfBounds, index));
    return found;
}

int TPresetHandler::ChangePreset(const BString& name, ErrorMessageCallback* callback) {
    const int index = FindPreset(name);
    if (index >= 0)
        return ChangePresetIndex(index, callback);
    if (callback != nullptr)
        callback->OnErrorMessage(this, emCorruptData, UString::FormatS1(SF_PresetNotFound, name));
    return 0;
}

void TPresetHandler::NextPreset() {
    const int n = presets_.count;
    if (n == 0)
        return;
    int first = -1;
    int target = -1;
    bool seenActive = false;
    for (int step = 0; step < 2 * n; ++step) {
        const int i = step % n;
        TTransList* p = presets_.items[i];
        if (p->IsAlwaysActive())
            continue;
        if (first < 0)
            first = i;
        if (seenActive) {
            target = i;
            break;
        }
        if (p->IsActive())
            seenActive = true;
    }
    if (target < 0)
        target = first;
    if (target >= 0)
        ChangePresetIndex(target, nullptr);
}

void TPresetHandler::PreviousPreset() {
    const int n = presets_.count;
    if (n == 0)
        return;
    int first = -1;
    int target = -1;
    bool seenActive = false;
    for (int step = 0; step < 2 * n; ++step) {
        const int i = n - 1 - step % n;
        TTransList* p = presets_.items[i];
        if (p->IsAlwaysActive())
            continue;
        if (first < 0)
            first = i;
        if (seenActive) {
            target = i;
            break;
        }
        if (p->IsActive())
            seenActive = true;
    }
    if (target < 0)
        target = first;
    if (target >= 0)
        ChangePresetIndex(target, nullptr);
}

int TPresetHandler::getFirstActivePresetIndex() const {
    const int anyActive = ignoredPresetSelected_.load();
    for (int i = 0; i < presets_.count; ++i) {
        TTransList* p = presets_.items[i];
        if (p->IsActive() && (!p->IsAlwaysActive() || anyActive))
            return i;
    }
    return -1;
}

int TPresetHandler::IsPresetValid(int& index, const BString& name) const {
    index = FindPreset(name);
    if (index >= 0)
        return 1;
    logText(UString::FormatS1(SFCannotFindPresetName, name));
    return 0;
}

int TPresetHandler::IsIndexValid(int index) const {
    if (index >= 0 && index < presets_.count)
        return 1;
    logText(UString::FormatS1(SFCannotFindPresetIndex, index));
    return 0;
}

void TPresetHandler::DoPresetActiveChange(void* sender, TPresetChangeType kind, BString name,
                                          int number) {
    switch (kind) {
        case pcNext:
            NextPreset();
            break;
        case pcPrevious:
            PreviousPreset();
            break;
        case pcOnlyByName:
            if (IsPresetValid(number, name))
                ChangePreset(name, nullptr);
            break;
        case pcOnlyByNumber:
            if (IsIndexValid(number))
                ChangePresetIndex(number, nullptr);
            break;
        case pcActivateByName:
        case pcDeactivateByName:
            if (IsPresetValid(number, name))
                presets_.items[number]->SetActive(kind == pcActivateByName ? 1 : 0);
            break;
        case pcActivateByNumber:
        case pcDeactivateByNumber:
            if (IsIndexValid(number))
                presets_.items[number]->SetActive(kind == pcActivateByNumber ? 1 : 0);
            break;
        default:
            break;
    }
}

// --- Start and close -----------------------------------------------------------------------

namespace {

// Sets the loading flag for a scope and gives back its former value.
class LoadingScope {
public:
    explicit LoadingScope(std::atomic<int>& flag) : flag_(flag), old_(flag.exchange(1)) {}
    ~LoadingScope() { flag_.store(old_); }
    LoadingScope(const LoadingScope&) = delete;
    LoadingScope& operator=(const LoadingScope&) = delete;

private:
    std::atomic<int>& flag_;
    const int old_;
};

}  // namespace

void TPresetHandler::StartProject() {
    GetTransTimerManager()->RemoveAll();
    if (params_ != nullptr)
        ClearGlobalVars(&params_->globals);
    {
        LoadingScope loading(loading_);
        for (int i = 0; i < presets_.count; ++i) {
            TTransList* p = presets_.items[i];
            p->SetActive(p->GetStoredActive());
        }
    }
    FireProjectLoaded();
    for (int i = 0; i < presets_.count; ++i) {
        TTransList* p = presets_.items[i];
        if (p->IsActive() && updateCounter_.load() == 0)
            FirePresetActiveChange(p, i);
    }
}

void TPresetHandler::Close() {
    int notEmpty = 0;
    std::vector<TTransList*> removed;
    {
        BRWLockGuard guard(projectLock_, 1);
        notEmpty = IsProjectNotEmpty();
        if (presets_.count > 0) {
            removed.assign(presets_.items, presets_.items + presets_.count);
            presets_.clear();
            fileName_ = BString();
            FireProjectPropertyChange();
        }
    }
    // The singletons that do not exist (any more) hold nothing of the project: a project
    // closed late at exit must neither make them again nor throw.
    if (IsTransTimerManagerAllocated())
        GetTransTimerManager()->RemoveAll();
    for (TTransList* p : removed)
        p->SetActive(0);
    for (TTransList* p : removed)
        p->releaseFromOwner();
    {
        BRWLockGuard guard(projectLock_, 1);
        if (TMidiRouter::IsInstanceAllocated())
            TMidiRouter::instance()->RemoveAll();
        if (TMidiAliasManager::IsInstanceAllocated())
            TMidiAliasManager::instance()->ClearProjectUse();
        author_ = BString();
        authorContact_ = BString();
        comments_ = BString();
        authorWWW_ = BString();
        copyright_ = BString();
        defaultInPorts_.count = 0;
        defaultOutPorts_.count = 0;
        version_ = 2;
        setUsageDirty();
    }
    if (notEmpty) {
        FireProjectPropertyChange();
        FireProjectPresetListChanged();
        FireProjectClosed();
    }
}

void TPresetHandler::Kill() {
    {
        std::lock_guard<std::mutex> guard(ownListenersLock_);
        ownListeners_.clear();
    }
    if (TMidiRouter::IsInstanceAllocated())
        TMidiRouter::instance()->RemoveRouteChangeListener(this);
    Close();
}

}  // namespace Tr
