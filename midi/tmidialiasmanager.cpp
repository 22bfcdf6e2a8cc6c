#include "midi/tmidialiasmanager.h"

#include <vector>

#include "foundation/files/tinifile.h"
#include "foundation/text/exception.h"
#include "midi/midimanager.h"
#include "midi/midimanagerdev.h"
#include "midi/tmidialiaschangelistener.h"
#include "midi/tmidialiaslist.h"

namespace Tr {

std::atomic<TMidiAliasManager*> TMidiAliasManager::inst{nullptr};
std::atomic<bool> TMidiAliasManager::hadAlreadyBeenDestroyed{false};

TMidiAliasManager* TMidiAliasManager::instance()
{
    TMidiAliasManager* m = inst.load();
    if (m != nullptr)
        return m;
    // The manager and the MIDI manager make each other; one recursive lock for both keeps
    // their first use from two threads from making either twice or crossing locks.
    std::lock_guard<std::recursive_mutex> guard(MidiManager::creationLock());
    m = inst.load();
    if (m != nullptr)
        return m;
    if (hadAlreadyBeenDestroyed.load())
        throw Exception("Cannot re-instantiate TMidiAliasManager!");
    return new TMidiAliasManager;
}

bool TMidiAliasManager::IsInstanceAllocated()
{
    return inst.load() != nullptr;
}

void TMidiAliasManager::ForgetDestructionForTesting()
{
    hadAlreadyBeenDestroyed.store(false);
}

TMidiAliasManager::TMidiAliasManager()
{
    inst.store(this);
    // Once the MIDI manager is gone (shutting down), there are no devices to keep aliases
    // for, and asking for it would throw out of this constructor.
    if (!MidiManager::HasBeenDestroyed())
        setMaintainDeviceAliases(1);
}

TMidiAliasManager::~TMidiAliasManager()
{
    if (MidiManager::IsInstanceAllocated())
        MidiManager::instance()->RemoveDevListChangeListener(this);
    {
        BLockGuard guard(lock_);
        for (int i = 0; i < aliases_.count(); ++i)
            delete aliases_.get(i);
        aliases_.clear();
        listeners_.clear();
    }
    inst.store(nullptr);
    hadAlreadyBeenDestroyed.store(true);
}

void TMidiAliasManager::OnMidiDeviceListChanged()
{
    if (maintain_.load())
        addDeviceAliases();
}

// --- Look-ups ------------------------------------------------------------------------------

int TMidiAliasManager::indexOfLocked(const BString& name, TAliasType type) const
{
    const int n = aliases_.count();
    for (int i = 0; i < n; ++i)
        if (aliases_.get(i)->SameAs(name, type))
            return i;
    return -1;
}

int TMidiAliasManager::IndexOf(const BString& name, TAliasType type) const
{
    BLockGuard guard(lock_);
    return indexOfLocked(name, type);
}

int TMidiAliasManager::Exists(const BString& name, TAliasType type) const
{
    return IndexOf(name, type) >= 0 ? 1 : 0;
}

int TMidiAliasManager::IndexOfByRef(const TMidiAlias* alias) const
{
    if (alias == nullptr)
        return -1;
    const int n = aliases_.count();
    for (int i = 0; i < n; ++i)
        if (aliases_.get(i) == alias)
            return i;
    return -1;
}

int TMidiAliasManager::GetCountOfType(TAliasType type) const
{
    int result = 0;
    const int n = aliases_.count();
    for (int i = 0; i < n; ++i)
        if (aliases_.get(i)->type.load() == type)
            ++result;
    return result;
}

int TMidiAliasManager::GetCountOfValid() const
{
    int result = 0;
    const int n = aliases_.count();
    for (int i = 0; i < n; ++i)
        if (aliases_.get(i)->type.load() != atNone)
            ++result;
    return result;
}

void TMidiAliasManager::FillAliasListByType(TAliasType type, TMidiAliasList& list) const
{
    list.clear();
    const int n = aliases_.count();
    for (int i = 0; i < n; ++i) {
        TMidiAlias* alias = aliases_.get(i);
        if (alias->type.load() == type)
            list.Add(alias);
    }
}

void TMidiAliasManager::FillAliasListByDevice(const BString& deviceName, TAliasType type,
                                              TMidiAliasList& list) const
{
    list.clear();
    BLockGuard guard(lock_);
    const int n = aliases_.count();
    for (int i = 0; i < n; ++i) {
        TMidiAlias* alias = aliases_.get(i);
        if (alias->type.load() == type && alias->deviceName == deviceName)
            list.Add(alias);
    }
}

TMidiAlias* TMidiAliasManager::GetAliasByName(const BString& name, TAliasType type, int create)
{
    TMidiAlias* alias = nullptr;
    bool tell = false;
    {
        BLockGuard guard(lock_);
        const int index = indexOfLocked(name, type);
        if (index >= 0) {
            alias = aliases_.get(index);
        } else if (create) {
            alias = aliases_.get(appendLocked(new TMidiAlias(name, BString(), type)));
            tell = changedLocked();
        }
        if (alias != nullptr && create)
            alias->flags |= 1u;
    }
    if (tell)
        notifyListeners();
    return alias;
}

// --- Changes -------------------------------------------------------------------------------

int TMidiAliasManager::appendLocked(TMidiAlias* alias)
{
    try {
        return aliases_.add(alias) - 1;
    } catch (...) {
        delete alias;
        throw;
    }
}

bool TMidiAliasManager::changedLocked()
{
    if (updateDepth_ > 0) {
        changed_ = 1;
        return false;
    }
    return true;
}

int TMidiAliasManager::AddAliasImpl(const BString& name, const BString& deviceName,
                                    TAliasType type)
{
    int index = -1;
    bool tell = false;
    {
        BLockGuard guard(lock_);
        index = appendLocked(new TMidiAlias(name, deviceName, type));
        tell = changedLocked();
    }
    if (tell)
        notifyListeners();
    return index;
}

int TMidiAliasManager::AddAlias(const BString& name, const BString& deviceName, TAliasType type)
{
    int index = -1;
    bool tell = false;
    {
        BLockGuard guard(lock_);
        index = indexOfLocked(name, type);
        if (index < 0) {
            index = appendLocked(new TMidiAlias(name, deviceName, type));
            tell = changedLocked();
        } else {
            TMidiAlias* alias = aliases_.get(index);
            if (alias->deviceName != deviceName) {
                alias->deviceName = deviceName;
                tell = changedLocked();
            }
        }
    }
    if (tell)
        notifyListeners();
    return index;
}

int TMidiAliasManager::ModifyAlias(const BString& name, TAliasType type, const BString& newName,
                                   const BString& newDeviceName, bool addIfMissing)
{
    int result = 0;
    bool tell = false;
    {
        BLockGuard guard(lock_);
        const int index = indexOfLocked(name, type);
        if (index >= 0) {
            TMidiAlias* alias = aliases_.get(index);
            if (alias->name != newName || alias->deviceName != newDeviceName) {
                alias->name = newName;
                alias->deviceName = newDeviceName;
                tell = changedLocked();
                result = 1;
            }
        } else if (addIfMissing) {
            appendLocked(new TMidiAlias(newName, newDeviceName, type));
            tell = changedLocked();
            result = 1;
        }
    }
    if (tell)
        notifyListeners();
    return result;
}

int TMidiAliasManager::RemoveAlias(int index)
{
    bool tell = false;
    {
        BLockGuard guard(lock_);
        TMidiAlias* alias = aliases_.get(index);
        if (alias == nullptr || alias->type.load() == atNone)
            return 0;
        alias->type.store(atNone);
        tell = changedLocked();
    }
    if (tell)
        notifyListeners();
    return 1;
}

void TMidiAliasManager::RemoveAll()
{
    bool tell = false;
    {
        BLockGuard guard(lock_);
        bool any = false;
        const int n = aliases_.count();
        for (int i = 0; i < n; ++i) {
            TMidiAlias* alias = aliases_.get(i);
            if (alias->type.load() != atNone) {
                alias->type.store(atNone);
                any = true;
            }
        }
        tell = any && changedLocked();
    }
    if (tell)
        notifyListeners();
}

void TMidiAliasManager::ClearProjectUse()
{
    BLockGuard guard(lock_);
    const int n = aliases_.count();
    for (int i = 0; i < n; ++i)
        aliases_.get(i)->flags = 0;
}

void TMidiAliasManager::DumpAliases() const {}

// --- Notification --------------------------------------------------------------------------

void TMidiAliasManager::BeginUpdate()
{
    BLockGuard guard(lock_);
    ++updateDepth_;
}

void TMidiAliasManager::EndUpdate()
{
    bool tell = false;
    {
        BLockGuard guard(lock_);
        --updateDepth_;
        if (updateDepth_ == 0 && changed_) {
            changed_ = 0;
            tell = true;
        }
    }
    if (tell)
        notifyListeners();
}

void TMidiAliasManager::FireAliasChangeEvent()
{
    bool tell = false;
    {
        BLockGuard guard(lock_);
        tell = changedLocked();
    }
    if (tell)
        notifyListeners();
}

void TMidiAliasManager::notifyListeners()
{
    std::vector<TMidiAliasChangeListener*> snapshot;
    {
        BLockGuard guard(lock_);
        snapshot.assign(listeners_.items, listeners_.items + listeners_.count);
    }
    // Called without the lock, so listeners may call back in; one removed by an earlier
    // listener meanwhile is skipped.
    for (TMidiAliasChangeListener* listener : snapshot) {
        bool still = false;
        {
            BLockGuard guard(lock_);
            for (int i = 0; i < listeners_.count && !still; ++i)
                still = listeners_.items[i] == listener;
        }
        if (still)
            listener->OnMidiAliasListChanged();
    }
}

void TMidiAliasManager::AddAliasChangeListener(TMidiAliasChangeListener* listener)
{
    if (listener == nullptr)
        return;
    BLockGuard guard(lock_);
    addItemOnce(listeners_, listener);
}

void TMidiAliasManager::RemoveAliasChangeListener(TMidiAliasChangeListener* listener)
{
    BLockGuard guard(lock_);
    removeItemOnce(listeners_, listener);
}

// --- Device aliases ------------------------------------------------------------------------

void TMidiAliasManager::addDeviceAliases()
{
    MidiManager* midi = MidiManager::instance();
    BeginUpdate();
    try {
        for (int direction = 0; direction < 2; ++direction) {
            const TAliasType type = direction != 0 ? atMidiIn : atMidiOut;
            const int n = midi->GetDevCount(direction);
            for (int i = 0; i < n; ++i) {
                MidiManagerDev* entry = nullptr;
                if (!midi->GetDevDescriptor(i, direction, entry))
                    continue;
                const BString name = entry->GetName();
                TMidiAlias* alias = GetAliasByName(name, type, 1);
                BLockGuard guard(lock_);
                if (alias->name != alias->deviceName) {
                    alias->deviceName = name;
                    changedLocked();
                }
            }
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TMidiAliasManager::setMaintainDeviceAliases(int on)
{
    if (maintain_.exchange(on) == on)
        return;
    if (on) {
        addDeviceAliases();
        MidiManager::instance()->AddDevListChangeListener(this);
    }
}

// --- Settings ------------------------------------------------------------------------------

void TMidiAliasManager::loadFromIniFile(const TIniFile& ini)
{
    if (!persistent)
        return;
    for (int i = 0;; ++i) {
        const BString name =
            ini.ReadString(SECTION_ALIAS, BString(IDENT_NAME) + BString::fromInt(i), BString());
        if (name.isEmpty())
            break;
        auto* alias = new TMidiAlias(name, ini, i);
        const TAliasType type = alias->type.load();
        if (IndexOf(name, type) >= 0) {
            const BString deviceName = alias->deviceName;
            delete alias;
            ModifyAlias(name, type, name, deviceName, true);
        } else {
            BLockGuard guard(lock_);
            appendLocked(alias);
        }
    }
    FireAliasChangeEvent();
}

void TMidiAliasManager::saveToIniFile(TIniFile& ini) const
{
    if (!persistent)
        return;
    struct Entry {
        BString name;
        BString deviceName;
        TAliasType type;
    };
    // A copy taken under the lock, so that the MIDI manager is asked without holding it.
    std::vector<Entry> entries;
    {
        BLockGuard guard(lock_);
        const int n = aliases_.count();
        entries.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            const TMidiAlias* alias = aliases_.get(i);
            entries.push_back({alias->name, alias->deviceName, alias->type.load()});
        }
    }
    MidiManager* midi = MidiManager::IsInstanceAllocated() ? MidiManager::instance() : nullptr;
    int index = 0;
    for (const Entry& e : entries) {
        if (e.type == atNone)
            continue;
        if (e.name == e.deviceName) {
            // A device alias is worth keeping only for a device that is in use.
            const int direction = IsInputAliasType(e.type) ? 1 : 0;
            MidiManagerDev* entry =
                midi != nullptr ? midi->GetDevDescriptor(e.name, direction) : nullptr;
            if (entry == nullptr || !(entry->IsOpen() || entry->IsPending()))
                continue;
        }
        const TMidiAlias copy(e.name, e.deviceName, e.type);
        copy.saveToIniFile(ini, index);
        ++index;
    }
    for (;; ++index) {
        const BString suffix = BString::fromInt(index);
        if (!ini.ValueExists(SECTION_ALIAS, BString(IDENT_NAME) + suffix))
            break;
        ini.DeleteKey(SECTION_ALIAS, BString(IDENT_NAME) + suffix);
        ini.DeleteKey(SECTION_ALIAS, BString(IDENT_DEVICE) + suffix);
    }
}

} // namespace Tr
