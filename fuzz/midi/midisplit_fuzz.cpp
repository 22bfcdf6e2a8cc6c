// The input splitter on any bytes: every message lies inside the buffer, the messages tile
// it in order, and clearing the pass flags drops exactly the active-sensing and clock bytes.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "midi/midibytes.h"
#include "midi/mididevicedescriptor.h"
#include "midi/tmidiinputbase.h"

namespace {

void check(bool condition) {
    if (!condition)
        __builtin_trap();
}

class FuzzInput : public Tr::TMidiInputBase {
public:
    FuzzInput() : TMidiInputBase(new Tr::MidiDeviceDescriptor) {}
    void OpenImpl() override {}
    void CloseImpl(void*) override {}
    void Start() override {}
    void Stop() override {}
    bool IsStarted() const override { return true; }
};

struct Piece {
    const unsigned char* bytes;
    int count;
};

class Collector : public Tr::TMidiDeviceDataListener {
public:
    virtual ~Collector() = default;
    void OnMidiDeviceMessage(Tr::TMidiInputBase*, unsigned long long, unsigned char* bytes,
                             int count) override {
        pieces.push_back({bytes, count});
    }
    std::vector<Piece> pieces;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const int flags = data[0];
    // An exactly sized copy, so that ASan sees any read past the end.
    std::vector<unsigned char> buffer(data + 1, data + size);
    const int n = static_cast<int>(buffer.size());
    FuzzInput input;
    Collector all;
    input.SetDataListener(&all);
    const int delivered = input.SplitAndDispatchMidiMessage(0, buffer.data(), n);
    check(delivered == static_cast<int>(all.pieces.size()));

    const unsigned char* expected = buffer.data();
    for (const Piece& p : all.pieces) {
        check(p.bytes == expected);
        check(p.count >= 1);
        check(p.bytes + p.count <= buffer.data() + n);
        const int fixed = Tr::ShortMidiMessageLength(p.bytes[0]);
        if (fixed > 0) {
            check(p.count == fixed || p.bytes + p.count == buffer.data() + n);
        } else {
            // Variable length: no status byte inside, except a final F7.
            for (int i = 1; i < p.count; ++i)
                check((p.bytes[i] & 0x80) == 0 || (p.bytes[i] == 0xF7 && i == p.count - 1));
        }
        expected += p.count;
    }
    check(expected == buffer.data() + n);

    Collector filtered;
    input.SetDataListener(&filtered);
    input.SetActiveSensing(flags & 1);
    input.SetTimingClock(flags & 2);
    input.SplitAndDispatchMidiMessage(0, buffer.data(), n);
    size_t k = 0;
    for (const Piece& p : all.pieces) {
        const bool dropped = (p.bytes[0] == 0xFE && !(flags & 1)) || (p.bytes[0] == 0xF8 && !(flags & 2));
        if (dropped)
            continue;
        check(k < filtered.pieces.size());
        check(filtered.pieces[k].bytes == p.bytes && filtered.pieces[k].count == p.count);
        ++k;
    }
    check(k == filtered.pieces.size());
    return 0;
}
