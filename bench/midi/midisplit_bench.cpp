// Received bytes split into single messages on a MIDI input thread: how fast, and without a
// heap allocation per message. Also the alias lists' stored text, read and written.

#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/countingnew.h"
#include "midi/mididevicedescriptor.h"
#include "midi/tmidialiaslist.h"
#include "midi/tmidialiasmanager.h"
#include "midi/tmidiinputbase.h"

namespace {

class BenchInput : public Tr::TMidiInputBase {
public:
    BenchInput() : TMidiInputBase(new Tr::MidiDeviceDescriptor) {}
    void OpenImpl() override {}
    void CloseImpl(void*) override {}
    void Start() override {}
    void Stop() override {}
    bool IsStarted() const override { return true; }
};

class CountingListener : public Tr::TMidiDeviceDataListener {
public:
    virtual ~CountingListener() = default;
    void OnMidiDeviceMessage(Tr::TMidiInputBase*, unsigned long long, unsigned char* bytes,
                             int count) override
    {
        ++messages;
        sum += bytes[0] + count;
    }
    long messages = 0;
    long sum = 0;
};

// 64 KB of what a busy controller sends: notes, controllers, program changes, pitch bend,
// clock, active sensing and now and then a 32-byte sysex.
std::vector<unsigned char> MixedStream()
{
    std::vector<unsigned char> s;
    unsigned seed = 12345;
    while (s.size() < 65536 - 40) {
        seed = seed * 1103515245u + 12345u;
        switch ((seed >> 16) % 10) {
        case 0: case 1: case 2: s.insert(s.end(), {0x90, 0x3C, 0x64}); break;
        case 3: case 4: s.insert(s.end(), {0x80, 0x3C, 0x00}); break;
        case 5: s.insert(s.end(), {0xB0, 0x07, 0x64}); break;
        case 6: s.insert(s.end(), {0xC3, 0x05}); break;
        case 7: s.insert(s.end(), {0xE0, 0x00, 0x40}); break;
        case 8: s.insert(s.end(), {0xF8, 0xFE}); break;
        default:
            s.push_back(0xF0);
            for (int i = 0; i < 30; ++i)
                s.push_back(static_cast<unsigned char>(i));
            s.push_back(0xF7);
        }
    }
    return s;
}

void BM_SplitMixedStream(benchmark::State& state) {
    std::vector<unsigned char> stream = MixedStream();
    BenchInput input;
    CountingListener listener;
    input.SetDataListener(&listener);
    input.SetActiveSensing(static_cast<int>(state.range(0)));
    const long before = Tr::Bench::allocations();
    long delivered = 0;
    for (auto _ : state) {
        delivered += input.SplitAndDispatchMidiMessage(0, stream.data(), static_cast<int>(stream.size()));
        benchmark::ClobberMemory();
    }
    const long made = Tr::Bench::allocations() - before;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size()));
    state.counters["messages/s"] = benchmark::Counter(static_cast<double>(delivered), benchmark::Counter::kIsRate);
    state.counters["allocations"] = static_cast<double>(made);
    benchmark::DoNotOptimize(listener.sum);
    if (made != 0)
        state.SkipWithError("splitting allocated");
}
// Argument: the active-sensing pass flag.
BENCHMARK(BM_SplitMixedStream)->Arg(1)->Arg(0);

// A project's port list with that many names, written and read back.
void BM_AliasListText(benchmark::State& state) {
    Tr::TMidiAliasList list;
    Tr::TMidiAliasManager* manager = Tr::TMidiAliasManager::instance();
    for (int i = 0; i < state.range(0); ++i)
        list.Add(manager->GetAliasByName(Tr::BString("Port ") + Tr::BString::fromInt(i), Tr::atMidiOut, 1));
    const Tr::BString text = list.ExportToString(Tr::atMidiOut);
    Tr::TMidiAliasList back;
    for (auto _ : state) {
        benchmark::DoNotOptimize(back.ImportFromString(text, 0, Tr::atMidiOut));
        benchmark::DoNotOptimize(back.ExportToString(Tr::atMidiOut).length());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.length());
}
BENCHMARK(BM_AliasListText)->Arg(10)->Arg(100);

}  // namespace
