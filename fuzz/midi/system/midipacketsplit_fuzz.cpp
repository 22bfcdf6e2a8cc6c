// The packet-list splitter of the system backend on any byte stream and list size: it never
// writes past the list, every packet fits its list, the packets hold the stream's bytes in
// order and the stamps run on by the bytes packed.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "midi/system/midimacfactory.h"

namespace {

void check(bool condition) {
    if (!condition)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const std::size_t listSize = 8 + (static_cast<std::size_t>(data[0]) | (data[1] << 8)) % 2048;
    const uint8_t* stream = data + 2;
    int length = static_cast<int>(size - 2);
    // Guard bytes behind the list catch writes past its end.
    std::vector<uint8_t> buffer(listSize + 64 + 8, 0xA5);
    auto* list = reinterpret_cast<Tr::midisys::PacketList*>(
        reinterpret_cast<uintptr_t>(buffer.data() + 7) & ~uintptr_t(7));
    const std::size_t offset = reinterpret_cast<uint8_t*>(list) - buffer.data();
    std::vector<uint8_t> all;
    Tr::midisys::HostTime stamp = 1;
    int rounds = 0;
    while (length > 0) {
        const int before = length;
        if (!Tr::SplitMessageIntoMIDIPacketList(list, listSize, stream, length, stamp, 3))
            break;
        check(length < before);
        // The last packet may end inside its padding: only real writes count (guard bytes).
        check(Tr::midisys::PacketListSize(list) <= ((listSize + 3) & ~std::size_t(3)));
        const Tr::midisys::Packet* p = &list->packet[0];
        for (uint32_t i = 0; i < list->numPackets; ++i, p = Tr::midisys::PacketNext(p)) {
            check(p->length > 0);
            check(p->timeStamp == 1 + 3 * all.size());
            // Packets may hold more than the declared array: address the bytes directly.
            const uint8_t* bytes =
                reinterpret_cast<const uint8_t*>(p) + offsetof(Tr::midisys::Packet, data);
            all.insert(all.end(), bytes, bytes + p->length);
        }
        for (std::size_t g = offset + listSize; g < offset + listSize + 64 && g < buffer.size(); ++g)
            check(buffer[g] == 0xA5);
        check(++rounds <= static_cast<int>(size) + 1);
    }
    if (listSize >= 16) { // room for a packet of one byte
        check(length == 0);
        check(all.size() == size - 2);
        check(all.empty() || std::memcmp(all.data(), data + 2, all.size()) == 0);
    }
    return 0;
}
