#pragma once

#include <cstddef>
#include <cstdint>

// Packets and packet lists: the form in which MIDI bytes pass through the MIDI services layer.
//
// A packet is a time stamp, a byte count and the bytes; a list is a packet count and the
// packets one after another, each starting on a 4-byte boundary. The layout is 4-byte packed,
// so a list of 272 bytes holds one packet of 256 bytes (4 + 8 + 2 + 256 = 270). Lists are built
// by the caller in its own buffer, usually on the stack: nothing here allocates.

namespace Tr {
namespace midisys {

// Host time: monotonic nanoseconds (the unit is 1 ns on Linux). A stamp of 0 means "now".
using HostTime = uint64_t;

#pragma pack(push, 4)

struct Packet {
    HostTime timeStamp;
    uint16_t length;
    // The bytes; a packet inside a list holds `length` of them, which may be more or fewer
    // than the declared 256.
    uint8_t data[256];
};

struct PacketList {
    uint32_t numPackets;
    Packet packet[1];
};

#pragma pack(pop)

// Bytes a packet of n data bytes takes in a list, up to the next packet's boundary.
constexpr std::size_t PacketSpace(std::size_t n)
{
    return (offsetof(Packet, data) + n + 3u) & ~std::size_t(3u);
}

// Bytes a list needs in front of its first packet.
constexpr std::size_t kPacketListHeaderSize = offsetof(PacketList, packet);

// Empties the list and returns where its first packet goes. Null for a null list.
Packet* PacketListInit(PacketList* list);

// Appends one packet of n bytes stamped `time` at `cur` (what Init or the previous Add
// returned) and returns where the next packet goes. Null, with the list unchanged, when the
// packet does not fit into the listSize bytes of the list, when n is 0 or above 65535, or when
// an argument is null. Adds are never merged: every successful Add is one more packet, even
// with the time stamp of the packet before it.
Packet* PacketListAdd(PacketList* list, std::size_t listSize, Packet* cur, HostTime time,
                      std::size_t n, const uint8_t* data);

// The packet after `packet` in its list (valid only while there is one).
inline const Packet* PacketNext(const Packet* packet)
{
    return reinterpret_cast<const Packet*>(reinterpret_cast<const uint8_t*>(packet) +
                                           PacketSpace(packet->length));
}

inline Packet* PacketNext(Packet* packet)
{
    return reinterpret_cast<Packet*>(reinterpret_cast<uint8_t*>(packet) +
                                     PacketSpace(packet->length));
}

// Bytes the list takes, from its header to the end of its last packet.
std::size_t PacketListSize(const PacketList* list);

}  // namespace midisys
}  // namespace Tr
