#include "midi/system/midimacfactory.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "foundation/text/exception.h"
#include "foundation/text/strfuncs.h"
#include "foundation/text/ustring.h"
#include "midi/emidierror.h"
#include "midi/midibytes.h"
#include "midi/mididevicedescriptor.h"
#include "midi/midimanager.h"

namespace Tr {

namespace {

using midisys::HostTime;
using midisys::Packet;
using midisys::PacketList;

BString SFCannotOpenIn() { return UString::ResourceString("Cannot open MIDI input device \"%s\":"); }
BString SFCannotOpen() { return UString::ResourceString("Cannot open MIDI output device \"%s\":"); }

// Long sends build their lists here, one after another: the size never depends on the message.
constexpr std::size_t kSendBufferSize = 4096;
// A short message's list: one packet of up to 256 bytes.
constexpr std::size_t kShortListSize = 272;

midisys::EndpointRef endpointAt(int direction, int index)
{
    if (index < 0)
        return 0;
    midisys::MidiServices& s = midisys::services();
    return direction != 0 ? s.GetSource(static_cast<std::size_t>(index))
                          : s.GetDestination(static_cast<std::size_t>(index));
}

BString idText(int32_t id)
{
    if (id == 0 || id == -1)
        return BString();
    static const char digits[] = "0123456789ABCDEF";
    char text[9];
    const uint32_t v = static_cast<uint32_t>(id);
    for (int i = 0; i < 8; ++i)
        text[i] = digits[(v >> (28 - 4 * i)) & 15u];
    text[8] = 0;
    return BString(text);
}

void* handleOf(midisys::EndpointRef endpoint)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(endpoint));
}

midisys::EndpointRef endpointOf(void* handle)
{
    return static_cast<midisys::EndpointRef>(reinterpret_cast<uintptr_t>(handle));
}

// Whether the endpoint now at the descriptor's index is still the one it was made for: the
// setup may have changed since the last refresh, and the index then names another endpoint.
bool stillSameEndpoint(MidiMacFactory* factory, const MidiDeviceDescriptor* d)
{
    MidiDeviceDescriptor* now = factory->CreateDescriptor(d->direction, d->index);
    if (now == nullptr)
        return false;
    // Identical endpoints were renamed "<name> <n>" in their descriptors.
    const bool sameName =
        now->name == d->name ||
        (d->name.length() > now->name.length() && d->name.indexOf(now->name + " ") == 0);
    const bool same =
        sameName && now->serial == d->serial && now->interfaceName == d->interfaceName;
    delete now;
    return same;
}

// Bytes of the next message of the stream (see SendLong).
int messageLength(const uint8_t* data, int length)
{
    const int fixed = ShortMidiMessageLength(data[0]);
    if (fixed > 0)
        return fixed < length ? fixed : length;
    int n = 1;
    while (n < length) {
        if ((data[n] & 0x80) != 0)
            return data[n] == 0xF7 ? n + 1 : n;
        ++n;
    }
    return n;
}

std::mutex& globalClientLock()
{
    static std::mutex lock;
    return lock;
}

midisys::ClientRef globalClient = 0;          // under globalClientLock
midisys::MidiServices* globalClientOwner = nullptr; // the system it was made on

struct SysexBlock {
    midisys::SysexSendRequest request;
    std::atomic<uint8_t> waiting{1}; // 1 until one side has let go
    uint8_t data[1];
};

void freeBlock(SysexBlock* block)
{
    block->~SysexBlock();
    ::operator delete(block);
}

} // namespace

BString midiGetErrorText(int code)
{
    switch (code) {
    case -10830: return "An invalid MIDIClientRef was passed.";
    case -10831: return "An invalid MIDIPortRef was passed.";
    case -10832: return "A source endpoint was passed to a function expecting a destination, or vice versa.";
    case -10833: return "Attempt to close a non-existant connection.";
    case -10834: return "An invalid MIDIEndpointRef was passed.";
    case -10835: return "Attempt to query a property not set on the object.";
    case -10836: return "Attempt to set a property with a value not of the correct type.";
    case -10837: return "Internal error; there is no current MIDI setup object.";
    case -10838: return "Communication with MIDIServer failed.";
    case -10839: return "Unable to start MIDIServer.";
    case -10840: return "Unable to read the saved state.";
    case -10841: return "A driver is calling a non-I/O function in the server from a thread other than the server's main thread.";
    case -10842: return "The requested object does not exist.";
    case -10843: return "Attempt to set a non-unique kMIDIPropertyUniqueID on an object.";
    default: return UString::FormatS1("MIDI ERROR %d", code);
    }
}

midisys::ClientRef GetGlobalMidiClientRef()
{
    std::lock_guard<std::mutex> guard(globalClientLock());
    midisys::MidiServices* system = &midisys::services();
    if (globalClient != 0 && globalClientOwner == system)
        return globalClient;
    cf::StringRef name = CFStringFrom("Zorvan's MIDI subsystem");
    midisys::ClientRef client = 0;
    system->ClientCreate(name, nullptr, nullptr, &client);
    cf::Release(name);
    globalClient = client;
    globalClientOwner = client != 0 ? system : nullptr;
    return client;
}

void ForgetGlobalMidiClientForTesting()
{
    std::lock_guard<std::mutex> guard(globalClientLock());
    globalClient = 0;
    globalClientOwner = nullptr;
}

int32_t GetMidiIntegerProperty(midisys::ObjectRef object, midisys::Property property,
                               int32_t defaultValue)
{
    int32_t value = 0;
    if (midisys::services().ObjectGetIntegerProperty(object, property, &value) != midisys::kNoErr)
        return defaultValue;
    return value;
}

BString GetMidiStringProperty(midisys::ObjectRef object, midisys::Property property)
{
    cf::StringRef str = nullptr;
    if (midisys::services().ObjectGetStringProperty(object, property, &str) != midisys::kNoErr ||
        str == nullptr)
        return BString();
    BString text = StringFrom(str);
    cf::Release(str);
    return text;
}

bool SplitMessageIntoMIDIPacketList(PacketList* list, std::size_t listSize, const uint8_t*& data,
                                    int& length, HostTime& stamp, HostTime perByte)
{
    if (length <= 0 || data == nullptr || list == nullptr)
        return false;
    Packet* cur = midisys::PacketListInit(list);
    const std::size_t first = midisys::kPacketListHeaderSize;
    if (listSize < first + midisys::PacketSpace(1))
        return false;
    while (length > 0) {
        int n = messageLength(data, length);
        Packet* next = midisys::PacketListAdd(list, listSize, cur, stamp,
                                              static_cast<std::size_t>(n), data);
        if (next == nullptr) {
            if (list->numPackets > 0)
                return true; // the caller sends this list and calls again
            // Too long for one packet: as much as fits goes now, the rest continues in the
            // next list.
            const std::size_t space = (listSize - first) & ~std::size_t(3u);
            if (space <= offsetof(Packet, data))
                return false;
            std::size_t room = space - offsetof(Packet, data);
            if (room > 65535u)
                room = 65535u;
            n = static_cast<int>(room) < n ? static_cast<int>(room) : n;
            next = midisys::PacketListAdd(list, listSize, cur, stamp,
                                          static_cast<std::size_t>(n), data);
            if (next == nullptr)
                return false;
            cur = next;
            data += n;
            length -= n;
            if (perByte > 0)
                stamp += static_cast<HostTime>(n) * perByte;
            return true;
        }
        cur = next;
        data += n;
        length -= n;
        if (perByte > 0)
            stamp += static_cast<HostTime>(n) * perByte;
    }
    return true;
}

// --- MidiMacFactory ---------------------------------------------------------------------------

std::atomic<MidiMacFactory*> MidiMacFactory::inst{nullptr};
std::atomic<bool> MidiMacFactory::destroyed{false};

MidiMacFactory* MidiMacFactory::instance()
{
    MidiMacFactory* f = inst.load();
    if (f != nullptr)
        return f;
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    f = inst.load();
    if (f != nullptr)
        return f;
    if (destroyed.load())
        throw Exception("Cannot re-instanciate MidiMacFactory!");
    f = new MidiMacFactory();
    inst.store(f);
    return f;
}

bool MidiMacFactory::IsInstanceAllocated() { return inst.load() != nullptr; }

void MidiMacFactory::ForgetDestructionForTesting() { destroyed.store(false); }

MidiMacFactory::MidiMacFactory() = default;

MidiMacFactory::~MidiMacFactory()
{
    destroyed.store(true);
    inst.store(nullptr);
    if (MidiManager::IsInstanceAllocated())
        MidiManager::instance()->RemoveFactory(this, 0);
}

void MidiMacFactory::recreateCache(int direction, BList<MidiDeviceDescriptor*>& cache)
{
    // The cache owns its descriptors: removing deletes them.
    while (cache.count > 0)
        cache.remove(cache.count - 1);
    const int count = GetNumDevs(direction);
    for (int i = 0; i < count; ++i)
        if (MidiDeviceDescriptor* d = CreateDescriptor(direction, i))
            cache.add(d);
}

int MidiMacFactory::GetNumDevs(int direction)
{
    midisys::MidiServices& s = midisys::services();
    return static_cast<int>(direction != 0 ? s.GetNumberOfSources()
                                           : s.GetNumberOfDestinations());
}

uint32_t MidiMacFactory::GetType() const { return MidiTypeSystem; }

BString MidiMacFactory::GetTypeName(int direction) const
{
    return direction != 0 ? "MIDI Input" : "MIDI Output";
}

BString MidiMacFactory::GetNameManufacturerSuffix(const BString& manufacturer) const
{
    if (manufacturer.isEmpty())
        return BString();
    return BString(" (") + manufacturer + ")";
}

MidiDeviceDescriptor* MidiMacFactory::CreateDescriptor(int direction, int index)
{
    const midisys::EndpointRef endpoint = endpointAt(direction, index);
    if (endpoint == 0)
        return nullptr;
    const BString manufacturer = GetMidiStringProperty(endpoint, midisys::Property::Manufacturer);
    const BString model = GetMidiStringProperty(endpoint, midisys::Property::Model);
    BString text = GetMidiStringProperty(endpoint, midisys::Property::Name);
    if (!model.isEmpty() && !text.contains(model, 1))
        text = model + " : " + text;
    if (!manufacturer.isEmpty() && !text.contains(manufacturer, 1))
        text = text + GetNameManufacturerSuffix(manufacturer);
    int32_t entityID = 0;
    int32_t deviceID = 0;
    midisys::EntityRef entity = 0;
    if (midisys::services().EndpointGetEntity(endpoint, &entity) == midisys::kNoErr &&
        entity != 0) {
        entityID = GetMidiIntegerProperty(entity, midisys::Property::UniqueID, 0);
        midisys::DeviceRef device = 0;
        if (midisys::services().EntityGetDevice(entity, &device) == midisys::kNoErr &&
            device != 0)
            deviceID = GetMidiIntegerProperty(device, midisys::Property::UniqueID, 0);
    }
    return new MidiDeviceDescriptor(this, direction != 0 ? 1 : 0, index, text, idText(entityID),
                                    idText(deviceID), BString());
}

TMidiDeviceBase* MidiMacFactory::CreateDevice(const MidiDeviceDescriptor* descriptor)
{
    if (descriptor == nullptr)
        return nullptr;
    MidiDeviceDescriptor* clone = descriptor->Clone();
    if (clone == nullptr)
        return nullptr;
    if (clone->IsInput())
        return new TMidiInputMac(clone);
    return new TMidiOutputMac(clone);
}

// --- TMidiInputMac ----------------------------------------------------------------------------

TMidiInputMac::TMidiInputMac(MidiDeviceDescriptor* descriptor) : TMidiInputBase(descriptor) {}

TMidiInputMac::~TMidiInputMac() { Close(); }

void TMidiInputMac::OpenImpl()
{
    const MidiDeviceDescriptor* d = GetDescriptor();
    const midisys::EndpointRef source = endpointAt(1, d->index);
    MidiMacFactory* factory = MidiMacFactory::IsInstanceAllocated() ? MidiMacFactory::instance()
                                                                     : nullptr;
    if (source == 0 || factory == nullptr || !stillSameEndpoint(factory, d)) {
        SetHandle(nullptr);
        throw EMidiError(UString::FormatS1(SFCannotOpenIn(), d->GetName()));
    }
    SetHandle(handleOf(source));
}

void TMidiInputMac::CloseImpl(void* handle)
{
    const midisys::PortRef port = port_.exchange(0);
    if (port == 0)
        return;
    if (handle != nullptr)
        midisys::services().PortDisconnectSource(port, endpointOf(handle));
    midisys::services().PortDispose(port);
}

void TMidiInputMac::Start()
{
    void* handle = GetHandle();
    if (handle == nullptr || port_.load() != 0)
        return;
    midisys::MidiServices& s = midisys::services();
    const midisys::ClientRef client = GetGlobalMidiClientRef();
    cf::StringRef name = CFStringFrom("Input port");
    midisys::PortRef port = 0;
    midisys::Status status = s.InputPortCreate(client, name, &_midiReadProc, nullptr, &port);
    cf::Release(name);
    if (status == midisys::kNoErr)
        status = s.PortConnectSource(port, endpointOf(handle), this);
    if (status != midisys::kNoErr) {
        if (port != 0)
            s.PortDispose(port);
        throw EMidiError(midiGetErrorText(status));
    }
    port_.store(port);
}

void TMidiInputMac::Stop()
{
    const midisys::PortRef port = port_.exchange(0);
    if (port == 0)
        return;
    if (void* handle = GetHandle())
        midisys::services().PortDisconnectSource(port, endpointOf(handle));
    midisys::services().PortDispose(port);
}

bool TMidiInputMac::IsStarted() const { return GetHandle() != nullptr && port_.load() != 0; }

void TMidiInputMac::_midiReadProc(const PacketList* list, void*, void* connRefCon)
{
    if (list == nullptr || connRefCon == nullptr)
        return;
    TMidiInputMac* input = static_cast<TMidiInputMac*>(connRefCon);
    const Packet* packet = &list->packet[0];
    for (uint32_t i = 0; i < list->numPackets; ++i) {
        // The list is the layer's copy for this call; the splitter only reads it.
        input->SplitAndDispatchMidiMessage(packet->timeStamp,
                                           const_cast<unsigned char*>(packet->data),
                                           packet->length);
        packet = midisys::PacketNext(packet);
    }
}

// --- TMidiOutputMac ---------------------------------------------------------------------------

TMidiOutputMac::TMidiOutputMac(MidiDeviceDescriptor* descriptor)
    : TMidiOutputBase(descriptor), perByteTime_(midisys::NanosToHostTime(320000))
{
}

TMidiOutputMac::~TMidiOutputMac() { Close(); }

void TMidiOutputMac::OpenImpl()
{
    const MidiDeviceDescriptor* d = GetDescriptor();
    const midisys::EndpointRef destination = endpointAt(0, d->index);
    MidiMacFactory* factory = MidiMacFactory::IsInstanceAllocated() ? MidiMacFactory::instance()
                                                                     : nullptr;
    if (destination == 0 || factory == nullptr || !stillSameEndpoint(factory, d))
        throw EMidiError(UString::FormatS1(SFCannotOpen(), d->GetName()));
    const midisys::ClientRef client = GetGlobalMidiClientRef();
    cf::StringRef name = CFStringFrom("Output port");
    midisys::PortRef port = 0;
    const midisys::Status status = midisys::services().OutputPortCreate(client, name, &port);
    cf::Release(name);
    if (status != midisys::kNoErr)
        throw EMidiError(UString::FormatS2(SFCannotOpen() + ": %s", d->GetName(),
                                           midiGetErrorText(status)));
    port_.store(port);
    SetHandle(handleOf(destination));
}

void TMidiOutputMac::CloseImpl(void*)
{
    const midisys::PortRef port = port_.exchange(0);
    if (port != 0)
        midisys::services().PortDispose(port);
}

int TMidiOutputMac::SendShort(unsigned char status, unsigned char data1, unsigned char data2)
{
    void* handle = GetHandle();
    const midisys::PortRef port = port_.load();
    if (handle == nullptr || port == 0)
        return 0;
    const int n = ShortMidiMessageLength(status);
    if (n <= 0)
        return 0;
    const uint8_t bytes[3] = {status, data1, data2};
    alignas(8) uint8_t buffer[kShortListSize];
    PacketList* list = reinterpret_cast<PacketList*>(buffer);
    midisys::MidiServices& s = midisys::services();
    Packet* cur = midisys::PacketListInit(list);
    if (midisys::PacketListAdd(list, sizeof buffer, cur, s.HostTimeNow(),
                               static_cast<std::size_t>(n), bytes) == nullptr)
        return 0;
    const midisys::Status result = s.Send(port, endpointOf(handle), list);
    if (result != midisys::kNoErr)
        throw EMidiError(midiGetErrorText(result));
    return 1;
}

int TMidiOutputMac::SendShort(unsigned int packed)
{
    unsigned char bytes[3] = {static_cast<unsigned char>(packed & 0xFF),
                              static_cast<unsigned char>((packed >> 8) & 0xFF),
                              static_cast<unsigned char>((packed >> 16) & 0xFF)};
    return SendLong(bytes, ShortMidiMessageLength(bytes[0]));
}

int TMidiOutputMac::SendLong(void* bytes, int count)
{
    midisys::MidiServices& s = midisys::services();
    const HostTime now = s.HostTimeNow();
    void* handle = GetHandle();
    const midisys::PortRef port = port_.load();
    if (handle == nullptr || port == 0 || count <= 0 || bytes == nullptr)
        return 0;
    // Reserve the whole stream's interval before anything goes out.
    uint64_t nextFree = nextFreeTime_.load();
    HostTime start;
    do {
        start = now > nextFree ? now : nextFree;
    } while (!nextFreeTime_.compare_exchange_weak(
        nextFree, start + static_cast<uint64_t>(count) * perByteTime_));

    alignas(8) uint8_t buffer[kSendBufferSize];
    PacketList* list = reinterpret_cast<PacketList*>(buffer);
    const uint8_t* data = static_cast<const uint8_t*>(bytes);
    int left = count;
    HostTime stamp = start; // later lists continue the running stamp
    int result = 0;
    while (left > 0) {
        if (!SplitMessageIntoMIDIPacketList(list, sizeof buffer, data, left, stamp,
                                            perByteTime_))
            break;
        if (s.Send(port, endpointOf(handle), list) == midisys::kNoErr)
            result = 1;
    }
    return result;
}

void _completionProc(midisys::SysexSendRequest* request)
{
    if (request == nullptr)
        return;
    SysexBlock* block = static_cast<SysexBlock*>(request->completionRefCon);
    // 1: the sender still waits and frees the block once it sees 0; 0: it gave up, so the
    // block is ours.
    if (block->waiting.exchange(0) == 0)
        freeBlock(block);
}

int TMidiOutputMac::SendLongWait(void* bytes, int count, TMidiOutWaitCallback* callback)
{
    void* handle = GetHandle();
    if (handle == nullptr || count <= 0 || bytes == nullptr)
        return 0;
    std::size_t size = offsetof(SysexBlock, data) + static_cast<std::size_t>(count);
    if (size < sizeof(SysexBlock))
        size = sizeof(SysexBlock);
    void* memory = ::operator new(size);
    SysexBlock* block = new (memory) SysexBlock();
    std::memcpy(block->data, bytes, static_cast<std::size_t>(count));
    block->request.destination = endpointOf(handle);
    block->request.data = block->data;
    block->request.bytesToSend = static_cast<uint32_t>(count);
    block->request.completionProc = &_completionProc;
    block->request.completionRefCon = block;
    if (midisys::services().SendSysex(&block->request) != midisys::kNoErr) {
        freeBlock(block);
        return 0;
    }
    int keepWaiting = 1;
    // The completion procedure clears `waiting` as its last touch of the block.
    while (block->waiting.load() != 0) {
        if (callback != nullptr) {
            callback(this, keepWaiting);
            if (keepWaiting == 0)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (keepWaiting == 0 && block->waiting.exchange(0) != 0)
        return count; // the completion procedure frees it
    freeBlock(block);
    return count;
}

// --- Registration -----------------------------------------------------------------------------

void MidiPortMac_MMInit::OnMidiManagerInited()
{
    MidiManager::instance()->AddFactory(MidiMacFactory::instance(), 0);
}

void MidiPortMac_Register() { MidiManager::AddInitializer(new MidiPortMac_MMInit()); }

} // namespace Tr
