#include "midi/midimanager.h"

#include <vector>

#include "foundation/text/exception.h"
#include "midi/midibytes.h"
#include "midi/mididevicedescriptor.h"
#include "midi/mididevicefactory.h"
#include "midi/tmidialiasmanager.h"
#include "midi/tmididevicebase.h"
#include "midi/tmididevicelistlistener.h"

namespace Tr {

std::atomic<MidiManager*> MidiManager::inst{nullptr};
std::atomic<bool> MidiManager::hadAlreadyBeenDestroyed{false};

std::recursive_mutex& MidiManager::creationLock()
{
    static std::recursive_mutex m;
    return m;
}

MidiManager* MidiManager::instance()
{
    MidiManager* m = inst.load();
    if (m != nullptr)
        return m;
    // Recursive: the alias manager made by Init asks for the manager again on this thread,
    // and gets the one that is being initialised.
    std::lock_guard<std::recursive_mutex> guard(creationLock());
    m = inst.load();
    if (m != nullptr)
        return m;
    if (hadAlreadyBeenDestroyed.load())
        throw Exception("Cannot re-instanciate MidiManager!");
    m = new MidiManager;
    m->Init();
    return m;
}

bool MidiManager::IsInstanceAllocated()
{
    return inst.load() != nullptr;
}

bool MidiManager::HasBeenDestroyed()
{
    return hadAlreadyBeenDestroyed.load();
}

void MidiManager::ForgetDestructionForTesting()
{
    hadAlreadyBeenDestroyed.store(false);
}

MidiManager::MidiManager()
{
    inst.store(this);
}

void MidiManager::Init()
{
    TMidiAliasManager::instance()->AddAliasChangeListener(this);
    inited_.store(1);
}

MidiManager::~MidiManager()
{
    if (TMidiAliasManager::IsInstanceAllocated())
        TMidiAliasManager::instance()->RemoveAliasChangeListener(this);
    for (int i = 0; i < in_.count(); ++i)
        delete in_.get(i);
    in_.clear();
    for (int i = 0; i < out_.count(); ++i)
        delete out_.get(i);
    out_.clear();
    {
        BLockGuard guard(listenerLock_);
        devListListeners_.clear();
    }
    inst.store(nullptr);
    hadAlreadyBeenDestroyed.store(true);
}

// TODO: the input road (filters, engine, thru) comes with opening and message delivery.
void MidiManager::OnMidiDeviceMessage(TMidiInputBase*, unsigned long long, unsigned char*, int)
{
}

// TODO: reporting to the device-control listeners comes with opening and message delivery.
void MidiManager::OnMidiDeviceError(TMidiDeviceBase*, const BString&) {}

void MidiManager::OnMidiAliasListChanged()
{
    if (!TMidiAliasManager::IsInstanceAllocated())
        return;
    TMidiAliasManager* aliases = TMidiAliasManager::instance();
    for (int i = 0; i < aliases->GetCount(); ++i) {
        TMidiAlias* alias = aliases->GetAlias(i);
        const TAliasType type = alias->type.load();
        if (type == atMidiIn || type == atMidiOut) {
            alias->devIndex.store(-1);
            alias->devType.store(0);
        }
    }
    BLockGuard guard(deviceLock_);
    for (int i = in_.count() - 1; i >= 0; --i)
        in_.get(i)->RebuildAliasList();
    for (int i = out_.count() - 1; i >= 0; --i)
        out_.get(i)->RebuildAliasList();
    // TODO: the thru lists are rebuilt here once the router exists.
}

void MidiManager::AddFactory(MidiDeviceFactory* factory, int refresh)
{
    if (factory == nullptr)
        return;
    BLockGuard guard(deviceLock_);
    for (int i = 0; i < factories_.count(); ++i)
        if (factories_.get(i) == factory)
            return;
    factories_.add(factory);
    factory->SetErrorListener(this);
    // TODO: with refresh set and the manager running, RefreshDevList(0, 0, 1) runs here once
    // the device-list refresh exists; otherwise the first-refresh flag is cleared.
    (void)refresh;
}

MidiDeviceFactory* MidiManager::GetFactory(uint32_t type) const
{
    for (int i = factories_.count() - 1; i >= 0; --i) {
        MidiDeviceFactory* f = factories_.get(i);
        if (f != nullptr && f->GetType() == type)
            return f;
    }
    return nullptr;
}

int MidiManager::GetFactoryIndex(uint32_t type) const
{
    for (int i = factories_.count() - 1; i >= 0; --i) {
        MidiDeviceFactory* f = factories_.get(i);
        if (f != nullptr && f->GetType() == type)
            return i;
    }
    return -1;
}

int MidiManager::GetFactoryCount() const
{
    return factories_.count();
}

void MidiManager::ClearFactoryCaches()
{
    for (int i = 0; i < factories_.count(); ++i)
        if (MidiDeviceFactory* f = factories_.get(i))
            f->ClearCache();
}

int MidiManager::GetDevCount(int direction)
{
    ensureFirstRefresh();
    return direction != 0 ? in_.count() : out_.count();
}

MidiManagerDev* MidiManager::GetDevDescriptor(int index, int direction)
{
    ensureFirstRefresh();
    if (direction != 0)
        return in_.get(index);
    return out_.get(index);
}

int MidiManager::GetDevDescriptor(int index, int direction, MidiManagerDev*& entry)
{
    entry = GetDevDescriptor(index, direction);
    return entry != nullptr ? 1 : 0;
}

MidiManagerDev* MidiManager::GetDevDescriptor(const BString& name, int direction)
{
    ensureFirstRefresh();
    return GetDevDescriptor(findByName(direction, name), direction);
}

int MidiManager::GetDevIndex(const BString& name, int direction)
{
    ensureFirstRefresh();
    return findByName(direction, name);
}

int MidiManager::GetDevIndex(const BString& name, int direction, uint32_t type, int create)
{
    ensureFirstRefresh();
    return findByName(direction, name, type, create);
}

int MidiManager::GetInDevIndexByName(const BString& name)
{
    return findByName(1, name);
}

int MidiManager::GetOutDevIndexByName(const BString& name)
{
    return findByName(0, name);
}

int MidiManager::GetInDevIndexByName(const BString& name, uint32_t type, int create)
{
    ensureFirstRefresh();
    return findByName(1, name, type, create);
}

int MidiManager::GetOutDevIndexByName(const BString& name, uint32_t type, int create)
{
    ensureFirstRefresh();
    return findByName(0, name, type, create);
}

int MidiManager::findByName(int direction, const BString& name)
{
    for (int i = GetDevCountRaw(direction) - 1; i >= 0; --i) {
        const MidiManagerDev* entry = entryAt(direction, i);
        if (entry->GetName() == name)
            return i;
    }
    return -1;
}

int MidiManager::findTyped(int direction, const BString& name, uint32_t type)
{
    for (int i = GetDevCountRaw(direction) - 1; i >= 0; --i) {
        const MidiManagerDev* entry = entryAt(direction, i);
        bool named = entry->GetName() == name;
        if (!named && entry->GetType() == MidiTypeVirtual) {
            // The program's own ports may be known by the name their device object shows.
            const TMidiDeviceBase* device = entry->GetDevIfAny();
            named = device != nullptr && device->GetName() == name;
        }
        if (named && entry->GetType() == type)
            return i;
    }
    return -1;
}

int MidiManager::findByName(int direction, const BString& name, uint32_t type, int create)
{
    const int found = findTyped(direction, name, type);
    if (found >= 0 || !create || name.isEmpty())
        return found;
    BLockGuard guard(deviceLock_);
    // Another thread may have made the placeholder since the search above.
    const int again = findTyped(direction, name, type);
    if (again >= 0)
        return again;
    if (direction != 0)
        return appendIn(new MMDevIn(type, in_.count(), name));
    return appendOut(new MMDevOut(type, out_.count(), name));
}

int MidiManager::appendIn(MMDevIn* entry)
{
    BLockGuard guard(deviceLock_);
    return in_.add(entry) - 1;
}

int MidiManager::appendOut(MMDevOut* entry)
{
    BLockGuard guard(deviceLock_);
    return out_.add(entry) - 1;
}

int MidiManager::GetDevIndexByInterfaceName(const BString& interfaceName, int direction)
{
    ensureFirstRefresh();
    for (int i = GetDevCountRaw(direction) - 1; i >= 0; --i)
        if (entryAt(direction, i)->GetDescriptor()->interfaceName == interfaceName)
            return i;
    return -1;
}

int MidiManager::GetDevIndexByDescriptor(int direction, const MidiDeviceDescriptor* descriptor)
{
    ensureFirstRefresh();
    for (int i = GetDevCountRaw(direction) - 1; i >= 0; --i)
        if (entryAt(direction, i)->GetDescriptor()->Matches(descriptor))
            return i;
    return -1;
}

int MidiManager::GetExistingDevCount(int direction)
{
    ensureFirstRefresh();
    int n = 0;
    for (int i = 0; i < GetDevCountRaw(direction); ++i)
        if (entryAt(direction, i)->Exists())
            ++n;
    return n;
}

int MidiManager::GetNumberOfOpenedDevices()
{
    ensureFirstRefresh();
    int n = 0;
    for (int direction = 0; direction < 2; ++direction)
        for (int i = 0; i < GetDevCountRaw(direction); ++i) {
            const MidiManagerDev* entry = entryAt(direction, i);
            if (entry->Exists() && entry->IsOpen())
                ++n;
        }
    return n;
}

void MidiManager::debugPrintDeviceList() const {}

void MidiManager::AddDevListChangeListener(TMidiDeviceListListener* listener)
{
    if (listener == nullptr)
        return;
    BLockGuard guard(listenerLock_);
    for (int i = 0; i < devListListeners_.count; ++i)
        if (devListListeners_.items[i] == listener)
            return;
    devListListeners_.add(listener);
}

void MidiManager::RemoveDevListChangeListener(TMidiDeviceListListener* listener)
{
    BLockGuard guard(listenerLock_);
    for (int i = 0; i < devListListeners_.count; ++i)
        if (devListListeners_.items[i] == listener) {
            devListListeners_.remove(i);
            return;
        }
}

void MidiManager::FireDevListChangeEvent()
{
    std::vector<TMidiDeviceListListener*> snapshot;
    {
        BLockGuard guard(listenerLock_);
        snapshot.assign(devListListeners_.items, devListListeners_.items + devListListeners_.count);
    }
    for (TMidiDeviceListListener* listener : snapshot) {
        bool still = false;
        {
            BLockGuard guard(listenerLock_);
            for (int i = 0; i < devListListeners_.count && !still; ++i)
                still = devListListeners_.items[i] == listener;
        }
        if (still)
            listener->OnMidiDeviceListChanged();
    }
}

} // namespace Tr
