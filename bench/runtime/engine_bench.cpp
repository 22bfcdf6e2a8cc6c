// The engine's figures: one 3-byte MIDI message through the matching pass by project size,
// trigger kind and how the triggers are spread, with and without the index, its heap
// allocations, and the delay from queueing an action to
// its run on the dispatcher thread.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/countingnew.h"
#include "foundation/text/exception.h"
#include "model/tpresethandler.h"
#include "model/ttransaction.h"
#include "model/ttranslist.h"
#include "model/ttransmsg.h"
#include "runtime/ttransengine.h"

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int> g_runs{0};
std::atomic<long long> g_ranAtNs{0};

long long NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// "BnT1" + context digit + status and first data byte as hex: a trigger that matches a
// message starting with those two bytes, as a note or controller trigger does; as an action
// it counts its runs and notes the time.
class BenchAction : public Tr::TTransAction {
public:
    explicit BenchAction(int isIncoming) : TTransAction(isIncoming) {}
    TTransAction* cloneImpl() const override {
        auto* copy = new BenchAction(isIncoming());
        copy->importFromStringImpl(text_);
        return copy;
    }
    Tr::BString exportToStringImpl() const override { return text_; }
    int importFromStringImpl(const Tr::BString& text) override {
        if (text.length() < 9)
            throw Tr::Exception("corrupt bench action");
        text_ = text;
        context_ = static_cast<Tr::TExecuteContext>(text[4] - '0');
        bytes_[0] = static_cast<unsigned char>(std::strtol(std::string(text.c_str() + 5, 2).c_str(), nullptr, 16));
        bytes_[1] = static_cast<unsigned char>(std::strtol(std::string(text.c_str() + 7, 2).c_str(), nullptr, 16));
        return text.length();
    }
    Tr::BString getDisplayTextImpl() const override { return text_; }
    void init() override {}
    int matches(Tr::TIncomingActionParams& e) override {
        return e.length >= 2 && e.data[0] == bytes_[0] && e.data[1] == bytes_[1] ? 1 : 0;
    }
    int getMidiFirstByteSet(unsigned (&set)[8]) const override {
        set[bytes_[0] / 32] |= 1u << (bytes_[0] % 32);
        return 1;
    }
    int getMidiSecondByteSet(unsigned (&set)[8]) const override {
        set[bytes_[1] / 32] |= 1u << (bytes_[1] % 32);
        return 1;
    }
    int execute(Tr::_TOutgoingActionParams&) override {
        g_ranAtNs.store(NowNs(), std::memory_order_relaxed);
        g_runs.fetch_add(1, std::memory_order_release);
        return 1;
    }
    Tr::TTransType getActionType() const override { return Tr::ttMidi; }
    Tr::TExecuteContext getOutgoingContext() const override { return context_; }
    int getProperties() const override { return 3; }

private:
    Tr::BString text_;
    Tr::TExecuteContext context_ = Tr::ecMidiInput;
    unsigned char bytes_[2] = {};
};

Tr::TTransAction* MakeBench(int isIncoming) { return new BenchAction(isIncoming); }

const bool registered = [] {
    Tr::_tagTTransActionDescriptor d;
    d.size = Tr::TTransActionDescriptorSize;
    d.tag = "BnT1";
    d.factory = MakeBench;
    d.type = Tr::ttMidi;
    d.properties = 3;
    Tr::RegisterTransAction(d);
    return true;
}();

Tr::BString Text(int context, int status, int data1) {
    char s[16];
    std::snprintf(s, sizeof s, "BnT1%d%02X%02X", context, status, data1);
    return Tr::BString(s);
}

// One engine per process: the MIDI manager's listener slots hold one engine.
Tr::TTransEngine& Engine() {
    static Tr::TTransEngine* engine = new Tr::TTransEngine();
    return *engine;
}

// How the translators that cannot match are spread.
enum Shape {
    SameStatus = 0,      // all on status 90, the first data byte varies
    SpreadStatus = 1,    // over the channel statuses 80 to EF
    SameTwoBytes = 2,    // all on 90 3C, the velocity varies (MIDI actions only)
};

// A project of n translators over the presets; the last translator of the last preset
// matches 90 3C 40. Triggers are bench actions (kind 0), which compare the first two bytes,
// or MIDI actions (kind 1) on three-byte patterns ending in a variable (SameTwoBytes: a fixed
// velocity).
void Build(int n, int presets, int shape, int matchContext, int kind = 0) {
    Tr::TPresetHandler& project = *Engine().GetPresetHandler();
    project.Close();
    // One index rebuild at the end instead of one per translator.
    project.BeginUpdate();
    for (int p = 0; p < presets; ++p)
        project.AddPreset(Tr::BString(("P" + std::to_string(p)).c_str()));
    for (int k = 0; k < n; ++k) {
        const int p = k * presets / n;
        Tr::TTransList* preset = project.GetPreset(p);
        auto* t = new Tr::TTransMsg();
        t->CreateEmpty(Tr::BString("t"));
        int status = 0x90, data1 = 0x3C, data2 = 0x40;
        if (k != n - 1) {
            switch (shape) {
            case SpreadStatus:
                status = 0x80 + (k % 112);
                data1 = 0x40 + (k / 112) % 0x40;
                break;
            case SameTwoBytes:
                data2 = 0x41 + k % 0x3F;
                break;
            default:
                data1 = 0x40 + k % 0x40;
                break;
            }
        }
        char pattern[32];
        if (shape == SameTwoBytes)
            std::snprintf(pattern, sizeof pattern, "MID1%02X%02X%02X", status, data1, data2);
        else
            std::snprintf(pattern, sizeof pattern, "MID1%02X%02Xpp", status, data1);
        t->SetupFromExportedStrings(kind == 1 ? Tr::BString(pattern) : Text(0, status, data1),
                                    Text(k == n - 1 ? matchContext : 0, 0xB0, 7), nullptr);
        preset->Add(t);
    }
    project.EndUpdate();
}

void BM_Pass(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int presets = static_cast<int>(state.range(1));
    const int shape = static_cast<int>(state.range(2));
    const bool index = state.range(3) != 0;
    const int kind = static_cast<int>(state.range(4));
    Build(n, presets, shape, 0, kind);
    Tr::TTransEngine& engine = Engine();
    engine.SetUseIndex(index);
    const unsigned char msg[3] = {0x90, 0x3C, 0x40};
    std::vector<long long> times;
    times.reserve(1 << 20);
    long long allocations = 0;
    const int runs0 = g_runs.load();
    for (auto _ : state) {
        int handled = 0;
        const long a0 = Tr::Bench::allocations();
        const auto t0 = Clock::now();
        engine.HandleMidiInput(0, msg, 3, Tr::ecMidiInput, handled);
        const auto t1 = Clock::now();
        allocations += Tr::Bench::allocations() - a0;
        if (times.size() < times.capacity())
            times.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count());
    }
    std::sort(times.begin(), times.end());
    if (!times.empty()) {
        state.counters["median_ns"] = static_cast<double>(times[times.size() / 2]);
        state.counters["p999_ns"] = static_cast<double>(times[times.size() * 999 / 1000]);
    }
    state.counters["allocs_per_msg"] =
        static_cast<double>(allocations) / static_cast<double>(std::max<int64_t>(1, state.iterations()));
    // Exactly one translator matches each message.
    state.counters["runs_per_msg"] = static_cast<double>(g_runs.load() - runs0) /
                                     static_cast<double>(std::max<int64_t>(1, state.iterations()));
    engine.GetPresetHandler()->Close();
}

// n, presets, shape, index, trigger kind.
BENCHMARK(BM_Pass)
    ->ArgsProduct({{1, 100, 1000, 10000}, {1, 10}, {SpreadStatus}, {1, 0}, {0}})
    ->ArgsProduct({{100, 1000, 10000}, {1, 10}, {SameStatus}, {1, 0}, {0}})
    ->ArgsProduct({{1, 100, 1000, 10000}, {1, 10}, {SpreadStatus, SameStatus}, {1, 0}, {1}})
    ->ArgsProduct({{1000}, {1}, {SameTwoBytes}, {1, 0}, {1}});

// From queueing (inside the pass on the input thread) to the action running on the dispatcher.
void BM_DispatcherDelay(benchmark::State& state) {
    Build(1, 1, SpreadStatus, 1);
    Tr::TTransEngine& engine = Engine();
    const unsigned char msg[3] = {0x90, 0x3C, 0x40};
    std::vector<long long> delays;
    delays.reserve(100000);
    for (auto _ : state) {
        const int before = g_runs.load(std::memory_order_acquire);
        const long long t0 = NowNs();
        int handled = 0;
        engine.HandleMidiInput(0, msg, 3, Tr::ecMidiInput, handled);
        while (g_runs.load(std::memory_order_acquire) == before) {
        }
        if (delays.size() < delays.capacity())
            delays.push_back(g_ranAtNs.load(std::memory_order_relaxed) - t0);
        // Let the thread go back to sleep, as between real messages.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::sort(delays.begin(), delays.end());
    if (!delays.empty()) {
        state.counters["median_us"] = static_cast<double>(delays[delays.size() / 2]) / 1000.0;
        state.counters["p99_us"] = static_cast<double>(delays[delays.size() * 99 / 100]) / 1000.0;
        state.counters["max_us"] = static_cast<double>(delays.back()) / 1000.0;
    }
    engine.GetPresetHandler()->Close();
}
BENCHMARK(BM_DispatcherDelay)->Iterations(5000)->UseRealTime();

}  // namespace
