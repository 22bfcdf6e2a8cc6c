#include "midi/midimanager.h"

#include <thread>
#include <vector>

#include "foundation/containers/tstringlist.h"
#include "foundation/files/tinifile.h"
#include "foundation/text/exception.h"
#include "foundation/text/strfuncs.h"
#include "foundation/text/ustring.h"
#include "midi/midibytes.h"
#include "midi/mididevchangenotifier.h"
#include "midi/mididevicedescriptor.h"
#include "midi/mididevicefactory.h"
#include "midi/tmidialiasmanager.h"
#include "midi/tmididevicebase.h"
#include "midi/tmididevicelistlistener.h"
#include "midi/tmidiinputbase.h"
#include "midi/tmidioutputbase.h"
#include "platform/midi/midiservices.h"

namespace Tr {

const char* const SECTION_MIDI_IN = "MIDI.in";
const char* const SECTION_MIDI_OUT = "MIDI.out";
const char* const IDENT_OPTIONS = "Options";

namespace {

// Message templates, localised through "Language.ini" on first use.
const BString& SFIllegalMidiInDeviceID()
{
    static const BString t = UString::ResourceString("Internal error: illegal MIDI In device ID: %d");
    return t;
}
const BString& SFIllegalMidiOutDeviceID()
{
    static const BString t =
        UString::ResourceString("Internal error: illegal MIDI Out device ID: %d");
    return t;
}
const BString& SFInCouldNotBeOpened()
{
    static const BString t = UString::ResourceString("MIDI IN device \"%s\" could not be opened.");
    return t;
}
const BString& SFOutCouldNotBeOpened()
{
    static const BString t =
        UString::ResourceString("MIDI OUT device \"%s\" could not be opened.");
    return t;
}
const BString& SFOpenedInSuccess()
{
    static const BString t = UString::ResourceString("Opened MIDI IN: %s");
    return t;
}
const BString& SFOpenedOutSuccess()
{
    static const BString t = UString::ResourceString("Opened MIDI OUT: %s");
    return t;
}
const BString& SFClosedIn()
{
    static const BString t = UString::ResourceString("Closed MIDI IN: %s");
    return t;
}
const BString& SFClosedOut()
{
    static const BString t = UString::ResourceString("Closed MIDI OUT: %s");
    return t;
}

BList<MidiManagerInitializer*>*& initializers()
{
    static BList<MidiManagerInitializer*>* list = nullptr;
    return list;
}

std::mutex& initializersLock()
{
    static std::mutex m;
    return m;
}

// How many listener calls of the input road this thread is inside, so that a listener
// released from within a delivery does not wait for itself.
thread_local int tlsDeliveries = 0;

struct DeliveryScope {
    explicit DeliveryScope(std::atomic<int>& counter) : counter_(counter)
    {
        counter_.fetch_add(1);
        ++tlsDeliveries;
    }
    ~DeliveryScope()
    {
        --tlsDeliveries;
        counter_.fetch_sub(1);
    }
    DeliveryScope(const DeliveryScope&) = delete;
    DeliveryScope& operator=(const DeliveryScope&) = delete;
    std::atomic<int>& counter_;
};

// Restores a flag under the device lock on every way out of a refresh.
struct RefreshingScope {
    RefreshingScope(BLock& lock, int& flag) : lock_(lock), flag_(flag) {}
    ~RefreshingScope()
    {
        if (active) {
            BLockGuard guard(lock_);
            flag_ = 0;
        }
    }
    RefreshingScope(const RefreshingScope&) = delete;
    RefreshingScope& operator=(const RefreshingScope&) = delete;
    BLock& lock_;
    int& flag_;
    bool active = true;
};

BString prefixed(int direction, const BString& text)
{
    return BString(direction != 0 ? "MIDI IN: " : "MIDI OUT: ") + text;
}

BString keyOf(const char* prefix, int k)
{
    return BString(prefix) + BString::fromInt(k);
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The type code stored in an options value: 8 hexadecimal digits at pos; any other
// character gives 0xFFFFFFFF, which names no factory.
uint32_t hexTypeAt(const BString& text, int pos)
{
    uint32_t value = 0;
    for (int i = pos; i < pos + 8; ++i) {
        const int d = hexDigit(text[i]);
        if (d < 0)
            return 0xFFFFFFFFu;
        value = (value << 4) | static_cast<uint32_t>(d);
    }
    return value;
}

} // namespace

void MidiManagerDeviceControlListener::OnBeforeOpenMidiDevice(int, int) {}
void MidiManagerDeviceControlListener::OnAfterOpenMidiDevice(int, int) {}
void MidiManagerDeviceControlListener::OnBeforeCloseMidiDevice(int, int) {}
void MidiManagerDeviceControlListener::OnAfterCloseMidiDevice(int, int) {}
void MidiManagerDeviceControlListener::OnMidiStringMessage(int, int, const BString&) {}
void MidiManagerDeviceControlListener::OnMidiErrorMessage(int, int, const BString&) {}

void MidiManagerInitializer::OnMidiManagerCreated() {}
void MidiManagerInitializer::OnMidiManagerInited() {}
void MidiManagerInitializer::OnMidiManagerToBeDeleted() {}
MidiManagerInitializer::~MidiManagerInitializer() = default;

BString RemoveManufacturerName(const BString& name)
{
    if (!MidiManager::IsInstanceAllocated())
        return name;
    const MidiDeviceFactory* system = MidiManager::instance()->GetFactory(MidiTypeSystem);
    if (system == nullptr)
        return name;
    const BString suffix = system->GetNameManufacturerSuffix("Zorvan");
    if (suffix.isEmpty())
        return name;
    const int at = name.indexOf(suffix);
    if (at < 0)
        return name;
    BString result = name;
    result.erase(at, suffix.length());
    return result;
}

bool IsInListOfVirtualPorts(const BString& name, const TStringList& list)
{
    const BString bare = RemoveManufacturerName(name);
    for (int i = 0; i < list.Count(); ++i)
        if (list.GetString(i) == bare)
            return true;
    return false;
}

BString RemoveVistaPrefix(const BString& name)
{
    int i = 0;
    while (i < name.length() &&
           (name[i] == ' ' || name[i] == '-' || (name[i] >= '0' && name[i] <= '9')))
        ++i;
    return name.substr(i);
}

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

void MidiManager::AddInitializer(MidiManagerInitializer* initializer)
{
    if (initializer == nullptr)
        return;
    std::lock_guard<std::mutex> guard(initializersLock());
    BList<MidiManagerInitializer*>*& list = initializers();
    if (list == nullptr)
        list = new BList<MidiManagerInitializer*>;
    for (int i = 0; i < list->count; ++i)
        if (list->items[i] == initializer)
            return;
    list->add(initializer);
}

void MidiManager::RetireDevice(TMidiDeviceBase* device)
{
    if (device == nullptr)
        return;
    MidiManager* m = inst.load();
    if (m == nullptr || m->destroying_.load()) {
        delete device;
        return;
    }
    std::lock_guard<std::mutex> guard(m->retiredLock_);
    m->retired_.push_back(device);
}

namespace {

template <class Call> void forEachInitializer(Call call)
{
    std::vector<MidiManagerInitializer*> snapshot;
    {
        std::lock_guard<std::mutex> guard(initializersLock());
        if (initializers() != nullptr)
            snapshot.assign(initializers()->items, initializers()->items + initializers()->count);
    }
    for (MidiManagerInitializer* i : snapshot)
        call(i);
}

} // namespace

MidiManager::MidiManager()
{
    inst.store(this);
    MIDIDevChangeNotifier* notifier = new MIDIDevChangeNotifier();
    notifier_.store(notifier);
    notifier->registerNotification();
    forEachInitializer([](MidiManagerInitializer* i) { i->OnMidiManagerCreated(); });
}

void MidiManager::Init()
{
    inited_.store(1);
    TMidiAliasManager::instance()->AddAliasChangeListener(this);
    TMidiRouter::instance()->AddRouteChangeListener(this);
    forEachInitializer([](MidiManagerInitializer* i) { i->OnMidiManagerInited(); });
}

MidiManager::~MidiManager()
{
    forEachInitializer([](MidiManagerInitializer* i) { i->OnMidiManagerToBeDeleted(); });
    delete notifier_.exchange(nullptr);
    {
        std::lock_guard<std::mutex> guard(initializersLock());
        if (BList<MidiManagerInitializer*>* list = initializers()) {
            for (int i = 0; i < list->count; ++i)
                delete list->items[i];
            delete list;
            initializers() = nullptr;
        }
    }
    if (TMidiAliasManager::IsInstanceAllocated())
        TMidiAliasManager::instance()->RemoveAliasChangeListener(this);
    if (TMidiRouter::IsInstanceAllocated())
        TMidiRouter::instance()->RemoveRouteChangeListener(this);
    destroying_.store(true);
    for (int i = 0; i < in_.count(); ++i)
        delete in_.get(i);
    in_.clear();
    for (int i = 0; i < out_.count(); ++i)
        delete out_.get(i);
    out_.clear();
    {
        std::lock_guard<std::mutex> guard(retiredLock_);
        for (TMidiDeviceBase* device : retired_)
            delete device;
        retired_.clear();
    }
    {
        BLockGuard guard(listenerLock_);
        devListListeners_.clear();
        controlListeners_.clear();
    }
    inst.store(nullptr);
    if (const uint32_t client = client_.exchange(0))
        midisys::services().ClientDispose(client);
    hadAlreadyBeenDestroyed.store(true);
}

uint32_t MidiManager::getSharedMIDIClientRef()
{
    std::lock_guard<std::mutex> guard(clientLock_);
    if (client_.load() == 0) {
        cf::StringRef name = CFStringFrom("Zorvan's MIDI");
        midisys::ClientRef client = 0;
        midisys::services().ClientCreate(name, nullptr, nullptr, &client);
        cf::Release(name);
        client_.store(client);
    }
    return client_.load();
}

void MidiManager::SetSharedMIDIClientRef(uint32_t client)
{
    std::lock_guard<std::mutex> guard(clientLock_);
    client_.store(client);
}

bool MidiManager::isDetectingMIDIDeviceChanges() const
{
    const MIDIDevChangeNotifier* notifier = notifier_.load();
    return notifier != nullptr && notifier->IsRegistered() != 0;
}

void MidiManager::StopDetectingMIDIDeviceChanges() { delete notifier_.exchange(nullptr); }

void MidiManager::OnMidiDeviceMessage(TMidiInputBase* input, unsigned long long timeStamp,
                                      unsigned char* bytes, int count)
{
    if (input == nullptr)
        return;
    const int index = input->index.load();
    const int filters = inFilters_.count();
    if (filters > 0) {
        int pass = 1;
        for (int i = 0; i < filters; ++i) {
            inFilters_.get(i)->OnFilterMidiIn(index, timeStamp, bytes, count, pass);
            if (pass == 0)
                return;
        }
    }
    if (suspended_.load() != 0)
        return;
    // Counted before the listener is read, so that ReleaseListeners either keeps this thread
    // from reading it or waits for it to leave.
    DeliveryScope scope(deliveries_);
    MidiManagerDataListener* engine = dataListener.load();
    if (engine == nullptr)
        return;
    // Nothing may leave this call for the backend's receive thread: a failure is reported
    // to the device-control listeners and the message goes no further.
    try {
        int handled = 0;
        engine->OnMidiMessage(index, timeStamp, bytes, count, handled);
        if (handled != 0)
            return;
        auto* entry = static_cast<MMDevIn*>(input->owner.load());
        if (entry == nullptr)
            return;
        TMidiAliasList& thru = entry->GetThruList();
        if (thru.count == 0)
            return;
        if (SendMessageToAliasList(thru, bytes, count) != 0) {
            if (MidiManagerThruListener* listener = thruListener.load())
                listener->OnMidiThru(thru);
        }
    } catch (const std::exception& e) {
        try {
            FireErrorEvent(index, 1, e.what(), 0);
        } catch (...) {
        }
    }
}

void MidiManager::OnMidiDeviceError(TMidiDeviceBase* device, const BString& text)
{
    if (device == nullptr)
        return;
    FireErrorEvent(device->index.load(), device->GetDescriptor()->direction, text, 0);
}

void MidiManager::ReleaseListeners(MidiManagerDataListener* data, MidiManagerThruListener* thru)
{
    if (data != nullptr) {
        MidiManagerDataListener* expected = data;
        dataListener.compare_exchange_strong(expected, nullptr);
    }
    if (thru != nullptr) {
        MidiManagerThruListener* expected = thru;
        thruListener.compare_exchange_strong(expected, nullptr);
    }
    // Deliveries are short (one message); a receive thread that read the old pointer is gone
    // once the count drops to what this thread itself holds.
    while (deliveries_.load() > tlsDeliveries)
        std::this_thread::yield();
}

void MidiManager::OnMidiAliasListChanged()
{
    if (!TMidiAliasManager::IsInstanceAllocated())
        return;
    TMidiAliasManager* aliases = TMidiAliasManager::instance();
    BLockGuard guard(deviceLock_);
    // The new binding of every alias is worked out first and then stored where it differs,
    // so that a sending thread never sees a bound alias unbound for a moment.
    struct Binding {
        TMidiAlias* alias;
        int index;
        uint32_t type;
    };
    std::vector<Binding> bindings;
    bindings.reserve(static_cast<size_t>(aliases->GetCount()));
    for (int i = 0; i < aliases->GetCount(); ++i) {
        TMidiAlias* alias = aliases->GetAlias(i);
        const TAliasType type = alias->type.load();
        if (type == atMidiIn || type == atMidiOut)
            bindings.push_back({alias, -1, 0});
    }
    auto bind = [&bindings](MidiManagerDev* entry) {
        if (!entry->Exists())
            return;
        TMidiAliasManager::instance()->FillAliasListByDevice(
            entry->GetName(), entry->IsInput() ? atMidiIn : atMidiOut, entry->aliases);
        for (int i = 0; i < entry->aliases.count; ++i)
            for (Binding& b : bindings)
                if (b.alias == entry->aliases.items[i]) {
                    b.index = entry->GetIndex();
                    b.type = entry->GetType();
                }
    };
    for (int i = in_.count() - 1; i >= 0; --i)
        bind(in_.get(i));
    for (int i = out_.count() - 1; i >= 0; --i)
        bind(out_.get(i));
    for (const Binding& b : bindings) {
        if (b.alias->devIndex.load() != b.index)
            b.alias->devIndex.store(b.index);
        if (b.alias->devType.load() != b.type)
            b.alias->devType.store(b.type);
    }
    rebuildThruLists();
}

void MidiManager::OnMidiRouteListChanged()
{
    rebuildThruLists();
}

void MidiManager::rebuildThruLists()
{
    BLockGuard guard(deviceLock_);
    for (int i = in_.count() - 1; i >= 0; --i)
        in_.get(i)->RebuildThruList();
}

void MidiManager::AddFactory(MidiDeviceFactory* factory, int refresh)
{
    if (factory == nullptr)
        return;
    {
        BLockGuard guard(deviceLock_);
        for (int i = 0; i < factories_.count(); ++i)
            if (factories_.get(i) == factory)
                return;
        factories_.add(factory);
        inCounts_.push_back(0);
        outCounts_.push_back(0);
        factory->SetErrorListener(this);
    }
    if (refresh != 0 && suspended_.load() == 0)
        RefreshDevList(0, 0, 1);
    else
        firstRefreshDone_.store(0);
}

void MidiManager::RemoveFactory(MidiDeviceFactory* factory, int notify)
{
    if (factory == nullptr)
        return;
    bool changed = false;
    {
        BLockGuard guard(deviceLock_);
        int position = -1;
        for (int i = 0; i < factories_.count() && position < 0; ++i)
            if (factories_.get(i) == factory)
                position = i;
        if (position < 0)
            return;
        factories_.remove(position);
        inCounts_.erase(inCounts_.begin() + position);
        outCounts_.erase(outCounts_.begin() + position);
        // The factory goes right after this: nothing may reach it through an entry's
        // descriptor or device afterwards, so its devices are closed and its entries keep
        // only their names (placeholders that a factory of the type may bind again).
        for (int direction = 0; direction < 2; ++direction)
            for (int i = 0; i < GetDevCountRaw(direction); ++i) {
                MidiManagerDev* entry = entryAt(direction, i);
                if (entry->GetDescriptor()->factory != factory)
                    continue;
                if (entry->Exists())
                    changed = true;
                entry->SetExists(0);
                entry->SetFound(0);
                entry->ReplaceDevice(nullptr);
                entry->SetDescriptor(factory->GetType(), direction, entry->GetName());
            }
    }
    if (changed && notify != 0)
        notifyDevListListeners();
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
    addItemOnce(devListListeners_, listener);
}

void MidiManager::RemoveDevListChangeListener(TMidiDeviceListListener* listener)
{
    BLockGuard guard(listenerLock_);
    removeItemOnce(devListListeners_, listener);
}

void MidiManager::FireDevListChangeEvent()
{
    notifyDevListListeners();
}

void MidiManager::notifyDevListListeners()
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

// --- Suspension and refresh ------------------------------------------------------------

void MidiManager::SetSuspended(int suspended)
{
    if (suspended_.exchange(suspended) == suspended)
        return;
    if (suspended == 0)
        RefreshDevList(0, 0, 1);
}

int MidiManager::RefreshDevList(int force, int, int notify)
{
    if (firstRefreshDone_.exchange(1) == 0)
        force = 1;
    int result = force != 0 ? 1 : 0;
    {
        BLockGuard guard(deviceLock_);
        if (refreshing_ != 0) {
            // The running refresh (on this thread, re-entered from a listener, or on another
            // one that holds the lock right now) repeats its pass, forced if this one was.
            again_ = 1;
            if (force != 0)
                againForce_ = 1;
            return 0;
        }
        refreshing_ = 1;
        RefreshingScope scope(deviceLock_, refreshing_);
        for (;;) {
            if (refreshPass(force) != 0)
                result = 1;
            // Checked under the lock: a request folded into this refresh is run here.
            if (again_ == 0)
                break;
            if (againForce_ != 0)
                force = 1;
            againForce_ = 0;
        }
        // Cleared before the lock goes, so that a request from the listeners below (or from
        // another thread meanwhile) runs a refresh of its own instead of being folded into
        // one that has finished.
        refreshing_ = 0;
        scope.active = false;
    }
    if (result != 0 && notify != 0)
        notifyDevListListeners();
    return result;
}

int MidiManager::refreshPass(int force)
{
    int result = 0;
    again_ = 0;
    TStringList hideOut; // the program's own MIDI IN ports, seen by the system as outputs
    TStringList hideIn;
    for (int i = factories_.count() - 1; i >= 0; --i) {
        MidiDeviceFactory* f = factories_.get(i);
        if (f != nullptr && f->GetType() == MidiTypeVirtual) {
            f->GetPublicDeviceNameList(1, hideOut);
            f->GetPublicDeviceNameList(0, hideIn);
            break;
        }
    }
    if (again_ != 0)
        return 0; // the caller repeats the pass
    for (int j = 0; j < factories_.count(); ++j) {
        if (factoryPass(j, 0, force, hideOut) != 0)
            result = 1;
        if (again_ != 0)
            return result;
        if (factoryPass(j, 1, force, hideIn) != 0)
            result = 1;
        if (again_ != 0)
            return result;
    }
    for (int direction = 0; direction < 2; ++direction) {
        for (int i = 0; i < GetDevCountRaw(direction); ++i) {
            MidiManagerDev* entry = entryAt(direction, i);
            if (entry->Exists() && !entry->IsFound()) {
                entry->SetExists(0);
                result = 1;
            }
            if (!entry->Exists() && entry->IsOpen()) {
                Close(i, direction, 0, 1);
                entry->SetPending(1);
            }
        }
    }
    // The aliases and thru lists follow the entries before any pending device opens: a device
    // that comes back delivers from the moment it is open, and with its aliases still unbound
    // its first messages would miss the translators that name it and go out untranslated
    // along its old thru routes.
    if (again_ == 0 && result != 0)
        OnMidiAliasListChanged();
    for (int direction = 0; direction < 2; ++direction) {
        for (int i = 0; i < GetDevCountRaw(direction); ++i) {
            MidiManagerDev* entry = entryAt(direction, i);
            if (entry->Exists() && entry->IsPending() && !entry->IsOpen())
                Open(i, direction, 0);
        }
    }
    return result;
}

int MidiManager::factoryPass(int position, int direction, int force, const TStringList& hiding)
{
    MidiDeviceFactory* factory = factories_.get(position);
    if (factory == nullptr)
        return 0;
    const uint32_t type = factory->GetType();
    std::vector<int>& counts = direction != 0 ? inCounts_ : outCounts_;
    if (static_cast<int>(counts.size()) <= position)
        counts.resize(static_cast<size_t>(position) + 1, 0);
    const int n = factory->GetNumDevs(direction);
    const int listed = GetDevCountRaw(direction);
    if (n == counts[static_cast<size_t>(position)] && force == 0) {
        for (int i = 0; i < listed; ++i) {
            MidiManagerDev* entry = entryAt(direction, i);
            if (entry->GetType() == type)
                entry->SetFound(entry->Exists());
        }
        return 0;
    }
    counts[static_cast<size_t>(position)] = n;
    for (int i = listed - 1; i >= 0; --i) {
        MidiManagerDev* entry = entryAt(direction, i);
        if (entry->GetType() == type)
            entry->SetFound(0);
    }
    BOwnedList<MidiDeviceDescriptor*> found;
    factory->GetDeviceList(direction, found);
    if (again_ != 0) {
        // Read again in full by the repeated pass.
        counts[static_cast<size_t>(position)] = -1;
        return 0;
    }
    int changed = 0;
    std::vector<Transfer> transfers;
    for (int k = 0; k < found.count; ++k) {
        const MidiDeviceDescriptor* d = found.items[k];
        const BString name = d->GetName();
        if (type == MidiTypeSystem && IsInListOfVirtualPorts(name, hiding))
            continue;
        const int byName = findByName(direction, name);
        int byIdentity = -1;
        for (int i = GetDevCountRaw(direction) - 1; i >= 0 && byIdentity < 0; --i)
            if (entryAt(direction, i)->GetDescriptor()->Matches(d))
                byIdentity = i;
        int e = -1;
        MidiManagerDev* named = byName >= 0 ? entryAt(direction, byName) : nullptr;
        if (named != nullptr && named->GetType() == type) {
            e = byName;
        } else if (named != nullptr && !named->Exists()) {
            named->SetDescriptor(d);
            e = byName;
        } else if (direction != 0) {
            e = appendIn(new MMDevIn(d, GetDevCountRaw(1)));
        } else {
            e = appendOut(new MMDevOut(d, GetDevCountRaw(0)));
        }
        MidiManagerDev* entry = entryAt(direction, e);
        entry->SetFound(1);
        if (!entry->Exists()) {
            entry->SetExists(1);
            changed = 1;
        }
        if (byIdentity >= 0 && byIdentity != e) {
            // The same endpoint now shows another display name (the numbering of its
            // duplicates changed): its port object follows it to the entry of that name.
            MidiManagerDev* old = entryAt(direction, byIdentity);
            transfers.push_back({byIdentity, e, old->TakeDevice()});
            old->InvalidateSerialAndInterface();
            changed = 1;
        }
        entry->SetDescriptor(d);
        if (changed != 0 && entry->IsOpen()) {
            entry->GetDevIfAny()->Close();
            entry->SetPending(1);
        }
    }
    for (const Transfer& t : transfers) {
        MidiManagerDev* target = entryAt(direction, t.to);
        target->ReplaceDevice(t.device);
    }
    return changed;
}

// --- Opening and closing ---------------------------------------------------------------

template <class Call> void MidiManager::tellControlListeners(Call call)
{
    std::vector<MidiManagerDeviceControlListener*> snapshot;
    {
        BLockGuard guard(listenerLock_);
        snapshot.assign(controlListeners_.items, controlListeners_.items + controlListeners_.count);
    }
    for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) {
        bool still = false;
        {
            BLockGuard guard(listenerLock_);
            for (int i = 0; i < controlListeners_.count && !still; ++i)
                still = controlListeners_.items[i] == *it;
        }
        if (still)
            call(*it);
    }
}

void MidiManager::AddDeviceControlListener(MidiManagerDeviceControlListener* listener)
{
    if (listener == nullptr)
        return;
    BLockGuard guard(listenerLock_);
    addItemOnce(controlListeners_, listener);
}

void MidiManager::RemoveDeviceControlListener(MidiManagerDeviceControlListener* listener)
{
    BLockGuard guard(listenerLock_);
    removeItemOnce(controlListeners_, listener);
}

void MidiManager::AddInDeviceFilter(MidiInDeviceFilter* filter)
{
    if (filter == nullptr)
        return;
    BLockGuard guard(deviceLock_);
    inFilters_.add(filter);
}

void MidiManager::AddOutDeviceFilter(MidiOutDeviceFilter* filter)
{
    if (filter == nullptr)
        return;
    BLockGuard guard(deviceLock_);
    outFilters_.add(filter);
}

void MidiManager::FireErrorEvent(int index, int direction, const BString& text, int throwError)
{
    if (throwError != 0)
        throw Exception(prefixed(direction, text));
    tellControlListeners([&](MidiManagerDeviceControlListener* l) {
        l->OnMidiErrorMessage(index, direction, text);
    });
}

void MidiManager::Open(int index, int direction, int throwError)
{
    openDevice(direction != 0 ? 1 : 0, index, throwError);
}

void MidiManager::OpenInDevice(int index, int throwError)
{
    openDevice(1, index, throwError);
}

void MidiManager::OpenOutDevice(int index, int throwError)
{
    openDevice(0, index, throwError);
}

void MidiManager::Close(int index, int direction, int throwError, int force)
{
    closeDevice(direction != 0 ? 1 : 0, index, throwError, force);
}

void MidiManager::CloseInDevice(int index, int throwError, int force)
{
    closeDevice(1, index, throwError, force);
}

void MidiManager::CloseOutDevice(int index, int throwError, int force)
{
    closeDevice(0, index, throwError, force);
}

void MidiManager::CloseAll(int direction, int force)
{
    for (int i = GetDevCountRaw(direction) - 1; i >= 0; --i)
        Close(i, direction, 0, force);
}

void MidiManager::CloseAll(int force)
{
    MidiManager* m = inst.load();
    if (m == nullptr)
        return;
    m->CloseAll(0, force);
    m->CloseAll(1, force);
}

void MidiManager::openDevice(int direction, int index, int throwError)
{
    MidiManagerDev* entry = entryAt(direction, index);
    if (entry == nullptr) {
        FireErrorEvent(-1, direction,
                       UString::FormatS1(direction != 0 ? SFIllegalMidiInDeviceID()
                                                        : SFIllegalMidiOutDeviceID(),
                                         index),
                       throwError);
        return;
    }
    if (suspended_.load() != 0 || !entry->Exists()) {
        entry->SetPending(1);
        return;
    }
    TMidiDeviceBase* device = entry->GetDevIfAny();
    try {
        if (device == nullptr)
            device = entry->CreateDevice();
        if (device == nullptr) {
            entry->SetPending(1);
            return;
        }
        entry->SetLastError(BString());
        tellControlListeners([&](MidiManagerDeviceControlListener* l) {
            l->OnBeforeOpenMidiDevice(index, direction);
        });
        device->Open();
        if (!device->IsOpen()) {
            FireErrorEvent(index, direction,
                           UString::FormatS1(direction != 0 ? SFInCouldNotBeOpened()
                                                            : SFOutCouldNotBeOpened(),
                                             entry->GetName()),
                           throwError);
            return;
        }
        if (direction != 0)
            static_cast<TMidiInputBase*>(device)->Start();
        entry->SetPending(0);
        const BString text = UString::FormatS1(
            direction != 0 ? SFOpenedInSuccess() : SFOpenedOutSuccess(), entry->GetName());
        tellControlListeners([&](MidiManagerDeviceControlListener* l) {
            l->OnMidiStringMessage(index, direction, text);
            l->OnAfterOpenMidiDevice(index, direction);
        });
    } catch (const Exception& e) {
        entry->SetLastError(e.what());
        if (device != nullptr)
            device->Close();
        if (throwError != 0)
            throw;
        FireErrorEvent(index, direction, e.what(), 0);
    }
}

void MidiManager::closeDevice(int direction, int index, int throwError, int force)
{
    MidiManagerDev* entry = entryAt(direction, index);
    if (entry == nullptr) {
        FireErrorEvent(-1, direction,
                       UString::FormatS1(direction != 0 ? SFIllegalMidiInDeviceID()
                                                        : SFIllegalMidiOutDeviceID(),
                                         index),
                       throwError);
        return;
    }
    if (suspended_.load() != 0 && force == 0) {
        entry->SetPending(0);
        return;
    }
    try {
        TMidiDeviceBase* device = entry->GetDevIfAny();
        if (device != nullptr && device->IsOpen()) {
            tellControlListeners([&](MidiManagerDeviceControlListener* l) {
                l->OnBeforeCloseMidiDevice(index, direction);
            });
            if (direction != 0)
                static_cast<TMidiInputBase*>(device)->Stop();
            device->Close();
            const BString text = UString::FormatS1(
                direction != 0 ? SFClosedIn() : SFClosedOut(), entry->GetName());
            tellControlListeners([&](MidiManagerDeviceControlListener* l) {
                l->OnMidiStringMessage(index, direction, text);
                l->OnAfterCloseMidiDevice(index, direction);
            });
        }
        entry->SetPending(0);
    } catch (const Exception& e) {
        if (throwError != 0)
            throw;
        FireErrorEvent(index, direction, e.what(), 0);
    }
}

// --- Output ------------------------------------------------------------------------------

int MidiManager::sendToDevice(int index, TMidiOutputBase* device, unsigned char*& bytes,
                              int& count, bool& consumed)
{
    const int filters = outFilters_.count();
    for (int i = filters - 1; i >= 0; --i) {
        int pass = 1;
        outFilters_.get(i)->OnFilterMidiOut(index, bytes, count, pass);
        if (pass == 0) {
            consumed = true;
            return 1;
        }
    }
    if (bytes == nullptr || count <= 0)
        return 0;
    // Packed only when the status byte says the message is exactly this long: a short sysex
    // ("F0 7E F7") or a cut message would otherwise be dropped or padded by the backend.
    if (count <= 3 && ShortMidiMessageLength(bytes[0]) == count) {
        unsigned int packed = bytes[0];
        if (count > 1)
            packed |= static_cast<unsigned int>(bytes[1]) << 8;
        if (count > 2)
            packed |= static_cast<unsigned int>(bytes[2]) << 16;
        return device->SendShort(packed) != 0 ? 1 : 0;
    }
    return device->SendLong(bytes, count) != 0 ? 1 : 0;
}

namespace {

TMidiOutputBase* openOutput(MidiManagerDev* entry)
{
    if (entry == nullptr || !entry->Exists())
        return nullptr;
    TMidiDeviceBase* device = entry->GetDevIfAny();
    if (device == nullptr || !device->IsOpen())
        return nullptr;
    return static_cast<TMidiOutputBase*>(device);
}

} // namespace

int MidiManager::SendMessage(int index, unsigned char* bytes, int count)
{
    if (suspended_.load() != 0)
        return 0;
    MidiManagerDev* entry = out_.get(index); // null outside the list
    if (entry == nullptr)
        return 0;
    auto* device = static_cast<TMidiOutputBase*>(entry->GetDevIfAny());
    if (device == nullptr)
        return 0;
    bool consumed = false;
    return sendToDevice(index, device, bytes, count, consumed);
}

int MidiManager::SendMessageToAliasList(TMidiAliasList& aliases, unsigned char* bytes, int count)
{
    if (suspended_.load() != 0)
        return 0;
    int result = 0;
    for (int i = aliases.count - 1; i >= 0; --i) {
        const TMidiAlias* alias = aliases.items[i];
        if (alias == nullptr || alias->type.load() != atMidiOut)
            continue;
        const int index = alias->devIndex.load();
        if (index < 0)
            continue;
        TMidiOutputBase* device = openOutput(out_.get(index));
        if (device == nullptr)
            continue;
        bool consumed = false;
        if (sendToDevice(index, device, bytes, count, consumed) != 0)
            result = 1;
        if (consumed)
            return 1;
    }
    return result;
}

int MidiManager::SendMessageAllDevs(unsigned char* bytes, int count)
{
    if (suspended_.load() != 0)
        return 0;
    int result = 0;
    for (int i = out_.count() - 1; i >= 0; --i) {
        TMidiOutputBase* device = openOutput(out_.get(i));
        if (device == nullptr)
            continue;
        bool consumed = false;
        if (sendToDevice(i, device, bytes, count, consumed) != 0)
            result = 1;
        if (consumed)
            return 1;
    }
    return result;
}

// --- Input pass flags and device objects -----------------------------------------------------

void MidiManager::EnableInTimeCode(int index, int on)
{
    if (MMDevIn* entry = in_.get(index))
        if (entry->GetTimingClock() != on)
            entry->SetTimingClock(on);
}

void MidiManager::EnableInActiveSensing(int index, int on)
{
    if (MMDevIn* entry = in_.get(index))
        if (entry->GetActiveSensing() != on)
            entry->SetActiveSensing(on);
}

int MidiManager::IsInTimeCodeEnabled(int index)
{
    const MMDevIn* entry = in_.get(index);
    return entry != nullptr ? entry->GetTimingClock() : 0;
}

int MidiManager::IsInActiveSensingEnabled(int index)
{
    const MMDevIn* entry = in_.get(index);
    return entry != nullptr ? entry->GetActiveSensing() : 0;
}

TMidiInputBase* MidiManager::GetMidiInputByIndex(int index)
{
    MMDevIn* entry = in_.get(index);
    if (entry == nullptr)
        throw Exception("Illegal MIDI IN ID!");
    return static_cast<TMidiInputBase*>(entry->GetDevIfAny());
}

TMidiOutputBase* MidiManager::GetMidiOutputByIndex(int index)
{
    MMDevOut* entry = out_.get(index);
    if (entry == nullptr)
        throw Exception("Illegal MIDI OUT ID!");
    return static_cast<TMidiOutputBase*>(entry->GetDevIfAny());
}

// --- Stored port settings --------------------------------------------------------------------

namespace {

const char* sectionOf(int direction)
{
    return direction != 0 ? SECTION_MIDI_IN : SECTION_MIDI_OUT;
}

} // namespace

void MidiManager::loadFromIniFile(TIniFile& ini)
{
    if (persistent == 0)
        return;
    for (int direction = 1; direction >= 0; --direction) {
        const BString section(sectionOf(direction));
        for (int k = 0; ini.ValueExists(section, keyOf(IDENT_NAME, k)); ++k) {
            BLockGuard guard(deviceLock_);
            const int count = GetDevCountRaw(direction);
            MMDevIn* tempIn = nullptr;
            MMDevOut* tempOut = nullptr;
            MidiManagerDev* temp = nullptr;
            if (direction != 0)
                temp = tempIn = new MMDevIn(nullptr, count);
            else
                temp = tempOut = new MMDevOut(nullptr, count);
            temp->loadFromIniFile(ini, k);
            const int index = GetDevIndex(temp->GetName(), direction, temp->GetType(), 1);
            if (index < 0) {
                // An empty name: the entry read is kept as it is.
                temp->SetPending(1);
                if (tempIn != nullptr)
                    appendIn(tempIn);
                else
                    appendOut(tempOut);
                continue;
            }
            MidiManagerDev* entry = entryAt(direction, index);
            if (entry != nullptr)
                entry->SetPending(1);
            if (entry != nullptr && tempIn != nullptr) {
                auto* in = static_cast<MMDevIn*>(entry);
                if (in->GetActiveSensing() != tempIn->GetActiveSensing())
                    in->SetActiveSensing(tempIn->GetActiveSensing());
                if (in->GetTimingClock() != tempIn->GetTimingClock())
                    in->SetTimingClock(tempIn->GetTimingClock());
            }
            delete temp;
        }
    }
}

void MidiManager::saveToIniFile(TIniFile& ini)
{
    if (persistent == 0)
        return;
    for (int direction = 1; direction >= 0; --direction) {
        const BString section(sectionOf(direction));
        int k = 0;
        for (int i = 0; i < GetDevCount(direction); ++i) {
            MidiManagerDev* entry = GetDevDescriptor(i, direction);
            if (entry->IsPending() || entry->IsOpen())
                entry->saveToIniFile(ini, k++);
        }
        for (; ini.ValueExists(section, keyOf(IDENT_NAME, k)); ++k) {
            ini.DeleteKey(section, keyOf(IDENT_NAME, k));
            ini.DeleteKey(section, keyOf(IDENT_OPTIONS, k));
        }
    }
}

// --- Entries' settings -------------------------------------------------------------------------

namespace {

char letter(bool on)
{
    return on ? 'T' : 'F';
}

} // namespace

void MidiManagerDev::saveToIniFile(TIniFile& ini, int k)
{
    const int input = IsInput();
    const uint32_t type = GetType();
    BString options;
    if (input != 0) {
        const auto* in = static_cast<const MMDevIn*>(this);
        options += letter(in->GetActiveSensing() != 0);
        options += letter(in->GetTimingClock() != 0);
    }
    options += letter(type == MidiTypeVirtual);
    options += letter(type == MidiTypeIntM);
    options += BString::toHex(static_cast<unsigned int>(type), 8);
    const BString section(sectionOf(input));
    ini.WriteString(section, keyOf(IDENT_NAME, k), GetName());
    ini.WriteString(section, keyOf(IDENT_OPTIONS, k), options);
}

void MidiManagerDev::loadFromIniFile(TIniFile& ini, int k)
{
    const int input = IsInput();
    const BString section(sectionOf(input));
    const BString name = ini.ReadString(section, keyOf(IDENT_NAME, k), BString());
    const BString options = ini.ReadString(section, keyOf(IDENT_OPTIONS, k), BString());
    const int n = options.length();
    int pos = 0;
    if (input != 0) {
        auto* in = static_cast<MMDevIn*>(this);
        if (n >= 1 && (options[0] == 'T') != (in->GetActiveSensing() != 0))
            in->SetActiveSensing(options[0] == 'T' ? 1 : 0);
        if (n >= 2 && (options[1] == 'T') != (in->GetTimingClock() != 0))
            in->SetTimingClock(options[1] == 'T' ? 1 : 0);
        pos = 2;
    }
    uint32_t type = MidiTypeSystem;
    if (n >= pos + 1 && options[pos] == 'T')
        type = MidiTypeVirtual;
    if (n >= pos + 2 && options[pos + 1] == 'T')
        type = MidiTypeIntM;
    if (n >= pos + 10)
        type = hexTypeAt(options, pos + 2);
    SetDescriptor(type, input, name);
}

} // namespace Tr
