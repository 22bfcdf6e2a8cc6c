#include "model/ttranslist.h"

#include "foundation/containers/tstringlist.h"
#include "foundation/text/strfuncs.h"
#include "foundation/text/ustring.h"
#include "model/relaxedint.h"
#include "model/tglobaltranslateparams.h"
#include "model/tpresethandler.h"
#include "model/ttransmsg.h"

namespace Tr {

static const BString SFPresetActivated = UString::ResourceString("Activated preset: %s");
static const BString SFPresetDeactivated = UString::ResourceString("Deactivated preset: %s");

namespace {

bool ValidType(TTransType type) {
    return type >= 0 && type < TransTypeCount;
}

// One counter for every preset: a preset made at the address of a deleted one never repeats
// the generation the deleted one had.
std::atomic<unsigned> g_generations{0};

// The owning project's lock held for writing, when there is an owner.
class OwnerWriteGuard {
public:
    explicit OwnerWriteGuard(TPresetHandler* owner)
        : lock_(owner != nullptr ? &owner->GetProjectLock() : nullptr) {
        if (lock_ != nullptr)
            lock_->Enter(1);
    }
    ~OwnerWriteGuard() {
        if (lock_ != nullptr)
            lock_->Leave(1);
    }
    OwnerWriteGuard(const OwnerWriteGuard&) = delete;
    OwnerWriteGuard& operator=(const OwnerWriteGuard&) = delete;

private:
    BRWLock* lock_;
};

}  // namespace

TTransList::TTransList(int holdsReferences) : holdsReferences_(holdsReferences ? 1 : 0) {
    touch();
}

void TTransList::touch() {
    generation_.store(g_generations.fetch_add(1) + 1, std::memory_order_relaxed);
}

TTransList::~TTransList() {
    Clear();
}

// --- Holders -------------------------------------------------------------------------------

void TTransList::AddRef() {
    refCount_.fetch_add(1);
}

void TTransList::RemoveRef() {
    // The project's own holder is the one that count 0 stands for: reaching below it means the
    // project let go before, so the preset is no longer in any list and may go.
    if (refCount_.fetch_sub(1) == 0) {
        owner_ = nullptr;
        delete this;
    }
}

void TTransList::releaseFromOwner() {
    if (refCount_.fetch_sub(1) == 0)
        delete this;
}

TTransMsg* TTransList::GetTransMsg(int index) const {
    return index >= 0 && index < translators_.count ? translators_.items[index] : nullptr;
}

BString TTransList::GetDisplayName() const {
    return rawName_.isEmpty() ? SUnknownPresetDisplay : rawName_;
}

// --- Usage counts --------------------------------------------------------------------------

int TTransList::getInActionTypeUsage(TTransType type) const {
    return ValidType(type) ? relaxedLoad(inUsage_[type]) : 0;
}

int TTransList::getOutActionTypeUsage(TTransType type) const {
    return ValidType(type) ? relaxedLoad(outUsage_[type]) : 0;
}

// Every change marks the project's sums: a translator that changes its action changes the
// counts without a change of the list, and the sums would otherwise stay stale.
void TTransList::changeInActionTypeUsage(TTransType type, int delta) {
    // A translator gained or lost its trigger (or this preset): the list's triggers changed.
    touch();
    if (!ValidType(type))
        return;
    relaxedAdd(inUsage_[type], delta);
    if (owner_ != nullptr)
        owner_->setUsageDirty();
}

void TTransList::changeOutActionTypeUsage(TTransType type, int delta) {
    if (!ValidType(type))
        return;
    relaxedAdd(outUsage_[type], delta);
    if (owner_ != nullptr)
        owner_->setUsageDirty();
}

void TTransList::clearActionTypeUsage() {
    for (int t = 0; t < TransTypeCount; ++t) {
        relaxedStore(inUsage_[t], 0);
        relaxedStore(outUsage_[t], 0);
    }
    if (owner_ != nullptr)
        owner_->setUsageDirty();
}

// --- Editing -------------------------------------------------------------------------------

void TTransList::release(TTransMsg* translator) {
    if (translator->GetOwner() == this)
        translator->SetOwner(nullptr);
    if (holdsReferences_)
        translator->RemoveRef();
}

void TTransList::Clear() {
    bool changed = false;
    {
        OwnerWriteGuard guard(owner_);
        changed = translators_.count > 0 || defaultInPorts_.count > 0 ||
                  defaultOutPorts_.count > 0;
        // Taken out of the list first: a translator's last release deletes it.
        const int n = translators_.count;
        translators_.count = 0;
        for (int i = 0; i < n; ++i)
            release(translators_.items[i]);
        defaultInPorts_.count = 0;
        defaultOutPorts_.count = 0;
        clearActionTypeUsage();
        touch();
    }
    if (changed)
        FireListChange();
}

int TTransList::Insert(int index, TTransMsg* translator) {
    int result = -1;
    {
        OwnerWriteGuard guard(owner_);
        if (translator != nullptr && index >= 0 && index <= translators_.count) {
            translators_.add(translator);
            for (int i = translators_.count - 1; i > index; --i)
                translators_.items[i] = translators_.items[i - 1];
            translators_.items[index] = translator;
            if (translator->GetOwner() != this)
                translator->SetOwner(this);
            touch();
            result = index;
        }
    }
    if (result >= 0)
        FireListChange();
    return result;
}

int TTransList::Add(TTransMsg* translator) {
    OwnerWriteGuard guard(owner_);
    return Insert(translators_.count, translator);
}

void TTransList::Replace(int index, TTransMsg* translator) {
    bool changed = false;
    {
        OwnerWriteGuard guard(owner_);
        // A null translator is refused: every walker of the list may rely on its slots.
        if (translator != nullptr && index >= 0 && index < translators_.count &&
            translators_.items[index] != translator) {
            TTransMsg* old = translators_.items[index];
            if (old->GetOwner() == this)
                old->SetOwner(nullptr);
            translators_.items[index] = translator;
            translator->SetOwner(this);
            touch();
            if (holdsReferences_)
                old->RemoveRef();
            changed = true;
        }
    }
    if (changed)
        FireListChange();
}

int TTransList::Delete(int index, int notify) {
    bool removed = false;
    {
        OwnerWriteGuard guard(owner_);
        if (index >= 0 && index < translators_.count) {
            TTransMsg* old = translators_.items[index];
            translators_.remove(index);
            touch();
            release(old);
            removed = true;
        }
    }
    if (removed && notify)
        FireListChange();
    return removed ? 1 : 0;
}

void TTransList::Move(int from, int to) {
    bool moved = false;
    {
        OwnerWriteGuard guard(owner_);
        const int n = translators_.count;
        if (from >= 0 && from < n && to >= 0 && to < n && from != to) {
            const int low = from < to ? from : to;
            const int high = from < to ? to : from;
            TTransMsg* taken = translators_.items[low];
            for (int i = low; i < high; ++i)
                translators_.items[i] = translators_.items[i + 1];
            translators_.items[high] = taken;
            touch();
            moved = true;
        }
    }
    if (moved)
        FireListChange();
}

void TTransList::Assign(TTransList& source) {
    if (&source == this)
        return;
    {
        OwnerWriteGuard guard(owner_);
        Clear();
        holdsReferences_ = 1;
        for (int i = 0; i < source.translators_.count; ++i)
            Add(source.translators_.items[i]->Clone());
        rawName_ = source.rawName_;
        active_.store(source.IsActive());
        params_ = source.params_;
        if (source.owner_ != nullptr)
            owner_ = source.owner_;
        defaultInPorts_.AssignFrom(&source.defaultInPorts_);
        defaultOutPorts_.AssignFrom(&source.defaultOutPorts_);
    }
    FireListChange();
    if (IsActive())
        FireStateChange();
}

int TTransList::InsertTranslatorFromExportedStrings(int index, TStringList& lines,
                                                    ErrorMessageCallback* callback) {
    auto* translator = new TTransMsg();
    translator->CreateEmpty(BString("new"));
    translator->SetOwner(this);
    int line = 0;
    translator->ImportFromStrings(lines, line, callback);
    if (Insert(index, translator) >= 0)
        return 1;
    delete translator;
    return 0;
}

// --- Properties ----------------------------------------------------------------------------

void TTransList::Rename(const BString& name) {
    if (rawName_ == name)
        return;
    rawName_ = name;
    FireStateChange();
}

void TTransList::SetDefaultInPorts(TMidiAliasList& ports) {
    if (AssignMidiAliasList(&ports, &defaultInPorts_))
        FireStateChange();
}

void TTransList::SetDefaultOutPorts(TMidiAliasList& ports) {
    if (AssignMidiAliasList(&ports, &defaultOutPorts_))
        FireStateChange();
}

void TTransList::SetActive(int active) {
    if (active == IsActive())
        return;
    active_.store(active);
    FireStateChange();
    if (params_ != nullptr && relaxedLoad(params_->logGeneral))
        params_->Log(UString::FormatS1(active ? SFPresetActivated : SFPresetDeactivated,
                                       GetDisplayName()));
    if (owner_ != nullptr && !owner_->IsLoading() && owner_->GetUpdateCount() == 0)
        owner_->FirePresetActiveChange(this, -1);
}

void TTransList::SetAlwaysActive(int flag) {
    if (flag == IsAlwaysActive())
        return;
    alwaysActive_.store(flag);
    FireStateChange();
}

// --- Notifications -------------------------------------------------------------------------

void TTransList::FireListChange() {
    if (owner_ == nullptr)
        return;
    owner_->setUsageDirty();
    owner_->FirePresetTranslatorListChange(this);
}

void TTransList::FireStateChange() {
    if (owner_ != nullptr)
        owner_->FirePresetPropertyChange(this);
}

}  // namespace Tr
