#include "midi/virtual/zmidilib.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "midi/midibytes.h"
#include "midi/virtual/zmidimanager.h"
#include "midi/virtual/zmidiport.h"
#include "platform/midi/midipacket.h"
#include "platform/midi/midiservices.h"

using namespace Tr::midisys;

namespace {

// The packet lists of a long send: one fixed buffer on the stack, used again for each list.
// A message longer than a list goes out as consecutive packets of that list's size.
constexpr std::size_t kLongListSize = 4096;
constexpr std::size_t kShortListSize = 272;

// The length of the message at the front of a stream: its status's fixed length (never more
// than remains), else up to the next status byte, an End of Exclusive there included.
int streamMessageLength(const unsigned char* data, int left)
{
    const int fixed = Tr::ShortMidiMessageLength(data[0]);
    if (fixed > 0)
        return fixed < left ? fixed : left;
    for (int i = 1; i < left; ++i)
        if (data[i] & 0x80)
            return data[i] == 0xF7 ? i + 1 : i;
    return left;
}

// Packs messages from the front of the stream into the list, all stamped `stamp` (a virtual
// port does not pace), and advances the stream past them. False when nothing was packed.
bool packMessages(PacketList* list, std::size_t listSize, const unsigned char*& data,
                  int& length, HostTime stamp)
{
    Packet* cur = PacketListInit(list);
    bool packed = false;
    while (length > 0) {
        int n = streamMessageLength(data, length);
        Packet* next = PacketListAdd(list, listSize, cur, stamp, static_cast<std::size_t>(n), data);
        if (next == nullptr) {
            if (packed)
                return true;
            // Longer than a whole list: the first part now, the rest (data bytes, which
            // continue the message) in the next lists.
            const std::size_t room = listSize - kPacketListHeaderSize - offsetof(Packet, data);
            n = static_cast<int>(room & ~std::size_t(3u));
            next = PacketListAdd(list, listSize, cur, stamp, static_cast<std::size_t>(n), data);
            if (next == nullptr)
                return false;
        }
        cur = next;
        packed = true;
        data += n;
        length -= n;
    }
    return packed;
}

bool findConnection(ZMIDI_HANDLE handle, std::shared_ptr<zmidilib::Port>& port,
                    std::shared_ptr<zmidilib::Connection>& connection)
{
    return handle != nullptr && zmidilib::Manager::instance().lookup(handle, port, connection);
}

// 0 when the connection may send out of the port's source, else the code.
int32_t checkOutput(const std::shared_ptr<zmidilib::Port>& port,
                    const std::shared_ptr<zmidilib::Connection>& connection)
{
    if (port->isRemoved())
        return ZMIDI_ERR_INVALID_HANDLE;
    // The flags never change after connect. A send that races its own disconnect may still
    // go out: the source lives until the port is removed, and then the layer refuses it.
    if (!connection->output || port->outputConnections() == 0)
        return ZMIDI_ERR_NOT_OUTPUT;
    return ZMIDI_NOERROR;
}

}  // namespace

int32_t ZMIDI_GetVersion()
{
    return ZMIDI_VERSION;
}

int32_t ZMIDI_GetPortCount()
{
    return zmidilib::Manager::instance().portCount();
}

int32_t ZMIDI_InstallBusDriver()
{
    return ZMIDI_NOERROR;
}

int32_t ZMIDI_UninstallBusDriver()
{
    return ZMIDI_NOERROR;
}

int32_t ZMIDI_IsBusInstalled()
{
    return 1;
}

int32_t ZMIDI_GetShortMessageLength(int32_t status)
{
    return Tr::ShortMidiMessageLength(status);
}

int32_t ZMIDI_GetPortInfo(int32_t index, ZMIDI_PORT_INFO** out)
{
    return zmidilib::Manager::instance().getPortInfo(index, out);
}

int32_t ZMIDI_DestroyInfo(ZMIDI_PORT_INFO* info)
{
    if (info == nullptr || info->tag != ZMIDI_VERSION)
        return ZMIDI_ERR_INVALID_PARAMETER;
    std::free(info);
    return ZMIDI_NOERROR;
}

int32_t ZMIDI_AddPort(ZMIDI_PORT_INFO* info)
{
    return zmidilib::Manager::instance().addPort(info);
}

namespace {

std::atomic<int> failRemoves{0};
std::atomic<int32_t> failRemoveCode{0};

} // namespace

int32_t ZMIDI_RemovePort(const ZMIDI_PORT_INFO* info)
{
    if (info != nullptr && info->tag == ZMIDI_VERSION && info->portID != nullptr) {
        int left = failRemoves.load();
        while (left > 0 && !failRemoves.compare_exchange_weak(left, left - 1)) {
        }
        if (left > 0)
            return failRemoveCode.load();
    }
    return zmidilib::Manager::instance().removePort(info);
}

int32_t ZMIDI_Connect(const ZMIDI_PORT_INFO* info, int32_t type, ZMIDI_HANDLE* handle)
{
    return zmidilib::Manager::instance().connect(info, type, handle);
}

int32_t ZMIDI_Disconnect(ZMIDI_HANDLE handle, int32_t)
{
    if (handle == nullptr)
        return ZMIDI_ERR_INVALID_HANDLE;
    return zmidilib::Manager::instance().disconnect(handle);
}

int32_t ZMIDI_SendShort(ZMIDI_HANDLE handle, uint32_t packed)
{
    std::shared_ptr<zmidilib::Port> port;
    std::shared_ptr<zmidilib::Connection> connection;
    if (!findConnection(handle, port, connection))
        return ZMIDI_ERR_INVALID_HANDLE;
    if (int32_t code = checkOutput(port, connection))
        return code;
    const unsigned char bytes[3] = {static_cast<unsigned char>(packed & 0xFF),
                                    static_cast<unsigned char>((packed >> 8) & 0xFF),
                                    static_cast<unsigned char>((packed >> 16) & 0xFF)};
    int length = Tr::ShortMidiMessageLength(bytes[0]);
    if (length == 0)
        length = 3;
    alignas(8) unsigned char buffer[kShortListSize];
    auto* list = reinterpret_cast<PacketList*>(buffer);
    Packet* cur = PacketListInit(list);
    PacketListAdd(list, sizeof buffer, cur, services().HostTimeNow(),
                  static_cast<std::size_t>(length), bytes);
    return services().Received(port->source(), list);
}

int32_t ZMIDI_SendLong(ZMIDI_HANDLE handle, const unsigned char* data, int32_t length)
{
    if (length < 0)
        return ZMIDI_NOERROR;
    if (data == nullptr || length == 0)
        return ZMIDI_ERR_INVALID_PARAMETER;
    std::shared_ptr<zmidilib::Port> port;
    std::shared_ptr<zmidilib::Connection> connection;
    if (!findConnection(handle, port, connection))
        return ZMIDI_ERR_INVALID_HANDLE;
    if (int32_t code = checkOutput(port, connection))
        return code;
    alignas(8) unsigned char buffer[kLongListSize];
    auto* list = reinterpret_cast<PacketList*>(buffer);
    int32_t status = ZMIDI_NOERROR;
    int left = length;
    while (left > 0) {
        if (!packMessages(list, sizeof buffer, data, left, services().HostTimeNow()))
            return status;
        status = services().Received(port->source(), list);
    }
    return status;
}

int32_t ZMIDI_Receive(ZMIDI_HANDLE handle, _ZMIDI_MESSAGE* message)
{
    if (message == nullptr || message->buffer == nullptr || message->bufferSize <= 0)
        return ZMIDI_ERR_INVALID_PARAMETER;
    std::shared_ptr<zmidilib::Port> port;
    std::shared_ptr<zmidilib::Connection> connection;
    if (!findConnection(handle, port, connection))
        return ZMIDI_ERR_INVALID_HANDLE;
    return port->receive(*connection, message, true);
}

int32_t ZMIDI_Receive_NB(ZMIDI_HANDLE handle, _ZMIDI_MESSAGE* message)
{
    if (message == nullptr || message->buffer == nullptr || message->bufferSize <= 0)
        return ZMIDI_ERR_INVALID_PARAMETER;
    std::shared_ptr<zmidilib::Port> port;
    std::shared_ptr<zmidilib::Connection> connection;
    if (!findConnection(handle, port, connection))
        return ZMIDI_ERR_INVALID_HANDLE;
    return port->receive(*connection, message, false);
}

int32_t ZMIDI_DebugOutWinMsg(int32_t code)
{
    const char* text = zmidilib::errorDescription(code);
    const int written = std::printf("ZMIDI(%d): %s\n", static_cast<int>(code),
                                    text != nullptr ? text : "unknown error");
    std::fflush(stdout);
    return written;
}

namespace zmidilib {

const char* errorDescription(int32_t code)
{
    switch (code) {
    case 0: return "No error";
    case 1: return "invalid parameter";
    case 2: return "already exists";
    case 3: return "port does not exist";
    case 4: return "still connected";
    case 5: return "invalid handle";
    case 6: return "not open for output";
    case 7: return "not open for input";
    case 8: return "not enough system resources";
    case 9: return "unknown IO error";
    case 10: return "no more data";
    case 11: return "already connected";
    case 12: return "not connected";
    case 13: return "error connecting to virtual MIDI bus";
    case 14: return "error installing virtual MIDI bus";
    case 15: return "error removing virtual MIDI bus";
    case 16: return "internal error connecting to virtual MIDI port: input buffer too small";
    case 18: return "virtual MIDI driver version mismatch";
    default: return nullptr;
    }
}

void shutdownLibrary()
{
    Manager::instance().shutdown();
}

void failNextRemoveForTesting(int32_t code, int times)
{
    failRemoveCode.store(code);
    failRemoves.store(times);
}

}  // namespace zmidilib
