#include "platform/midi/midipacket.h"

#include <cstring>

namespace Tr {
namespace midisys {

Packet* PacketListInit(PacketList* list)
{
    if (list == nullptr)
        return nullptr;
    list->numPackets = 0;
    return list->packet;
}

Packet* PacketListAdd(PacketList* list, std::size_t listSize, Packet* cur, HostTime time,
                      std::size_t n, const uint8_t* data)
{
    if (list == nullptr || cur == nullptr || data == nullptr || n == 0 || n > 0xFFFFu)
        return nullptr;
    const auto* base = reinterpret_cast<const uint8_t*>(list);
    const auto* at = reinterpret_cast<const uint8_t*>(cur);
    // A cursor outside the list would make us write anywhere: refuse it.
    if (at < reinterpret_cast<const uint8_t*>(list->packet) || at > base + listSize)
        return nullptr;
    const std::size_t offset = static_cast<std::size_t>(at - base);
    // The last packet needs no padding after its bytes, so it is checked unpadded.
    if (listSize - offset < offsetof(Packet, data) || listSize - offset - offsetof(Packet, data) < n)
        return nullptr;
    cur->timeStamp = time;
    cur->length = static_cast<uint16_t>(n);
    // Through a byte pointer: a packet's bytes may run past the declared 256.
    std::memcpy(reinterpret_cast<uint8_t*>(cur) + offsetof(Packet, data), data, n);
    ++list->numPackets;
    return PacketNext(cur);
}

std::size_t PacketListSize(const PacketList* list)
{
    if (list == nullptr)
        return 0;
    const Packet* p = list->packet;
    for (uint32_t i = 0; i < list->numPackets; ++i)
        p = PacketNext(p);
    return static_cast<std::size_t>(reinterpret_cast<const uint8_t*>(p) -
                                    reinterpret_cast<const uint8_t*>(list));
}

}  // namespace midisys
}  // namespace Tr
