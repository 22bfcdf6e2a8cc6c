// The system MIDI road as the program runs it: a message injected at a simulated device's
// source of the in-process MIDI system, the system backend's input and its read procedure on
// the receive thread, the MIDI manager, the engine's translators, the MIDI action's send
// through the manager and the backend's output, and the arrival at a destination on the
// receive thread. The delay from injection to arrival through one translator (median and 99th
// percentile), messages per second through 1,000 translators, and heap allocations per
// message on the whole road once warmed up (aim: 0).
//
// The destination's reader is a read procedure (a second client of the MIDI system), so the
// capture itself allocates nothing. The MIDI system runs on its fake clock, moved on as each
// message reaches the input by more than the 320 us a byte at which the output paces its
// sends: the line is always free, so the figures are the road's own cost, not the cable speed
// that the pacing models (on the real clock the output carries at most one 3-byte message
// every 960 us, about 1,040 a second). Moving the clock costs one uncontended lock of the
// MIDI system per message, counted in the figures.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/countingnew.h"
#include "bench/support/latencysamples.h"
#include "foundation/text/bstring.h"
#include "foundation/text/strfuncs.h"
#include "midi/midimanager.h"
#include "midi/system/midimacfactory.h"
#include "midi/tmidialiasmanager.h"
#include "model/tpresethandler.h"
#include "model/ttranslist.h"
#include "model/ttransmsg.h"
#include "platform/cf/cfstring.h"
#include "platform/midi/inprocess/inprocessmidiservices.h"
#include "platform/system/hosttime.h"
#include "runtime/ttransengine.h"

namespace {

using Tr::midisys::InProcessMidiServices;
using Tr::midisys::PacketList;

// More than a 3-byte message's 960 us on the line.
constexpr uint64_t kLineFreeNanos = 2000000;

/** The destination's reader: the host time of the last arrival and how many arrived. */
struct Probe {
    std::atomic<uint64_t> received{0};
    std::atomic<uint64_t> lastAt{0};

    static void readProc(const PacketList* list, void* refCon, void*)
    {
        auto* probe = static_cast<Probe*>(refCon);
        probe->lastAt.store(Tr::Sys::hostAbsoluteTime(), std::memory_order_relaxed);
        probe->received.fetch_add(list->numPackets, std::memory_order_release);
    }
    void waitFor(uint64_t count) const
    {
        while (received.load(std::memory_order_acquire) < count) {
        }
    }
    bool waitFor(uint64_t count, uint64_t timeoutNanos) const
    {
        const uint64_t until = Tr::Sys::hostAbsoluteTime() + timeoutNanos;
        while (received.load(std::memory_order_acquire) < count) {
            if (Tr::Sys::hostAbsoluteTime() > until)
                return false;
        }
        return true;
    }
};

/** Moves the MIDI system's clock on as each message arrives at the input, before the engine
    sends its translation: the line is free for every send. */
struct LineClock final : Tr::MidiInDeviceFilter {
    InProcessMidiServices* sim = nullptr;
    void OnFilterMidiIn(int, unsigned long long&, unsigned char*&, int&, int&) override
    {
        sim->advance(kLineFreeNanos);
    }
};

/** The simulated computer and the open ports, made once for the whole program: the MIDI
    singletons cannot be made twice. They live until the process ends. */
struct Road {
    InProcessMidiServices* sim = nullptr;
    Tr::midisys::EndpointRef source = 0;
    Probe probe;
    LineClock clock;
    bool ready = false;
};

Road& road()
{
    static Road* r = [] {
        auto* road = new Road;
        road->sim = new InProcessMidiServices;
        road->sim->useFakeClock();
        Tr::midisys::install(road->sim);

        InProcessMidiServices::DeviceSpec keys;
        keys.name = "Keys";
        keys.entities.push_back({"Keys", 0, {{"Keys"}}, {}});
        road->source = road->sim->addDevice(keys).sources.at(0);
        Tr::cf::StringRef name = Tr::CFStringFrom("Synth");
        Tr::midisys::ClientRef client = 0;
        Tr::midisys::EndpointRef destination = 0;
        road->sim->ClientCreate(name, nullptr, nullptr, &client);
        road->sim->DestinationCreate(client, name, &Probe::readProc, &road->probe, &destination);
        Tr::cf::Release(name);

        Tr::MidiPortMac_Register();
        Tr::MidiManager* midi = Tr::MidiManager::instance();
        road->clock.sim = road->sim;
        midi->AddInDeviceFilter(&road->clock);
        midi->SetSuspended(0);
        Tr::TMidiAliasManager::instance()->AddAlias("Out", "Synth", Tr::atMidiOut);
        const int in = midi->GetInDevIndexByName("Keys");
        const int out = midi->GetOutDevIndexByName("Synth");
        try {
            midi->Open(in, 1, 1);
            midi->Open(out, 0, 1);
            road->ready = in >= 0 && out >= 0;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "opening the ports failed: %s\n", e.what());
        }
        return road;
    }();
    return *r;
}

/** One preset of `count` translators, each turning one controller (channels 1 to 8,
    controllers 0 to 127) into volume on the port Out, the last one controller 0 of channel 1:
    the message the benchmarks send is the last translator's. */
void makeProject(Tr::TTransEngine& engine, int count)
{
    Tr::TPresetHandler* project = engine.GetPresetHandler();
    // The engine's index of triggers is rebuilt once, when the update ends.
    project->BeginUpdate();
    project->AddPreset(Tr::BString("Main"));
    for (int i = count - 1; i >= 0; --i) {
        char in[16];
        std::snprintf(in, sizeof in, "MID1B%X%02Xpp", (i / 128) & 15, i % 128);
        auto* translator = new Tr::TTransMsg();
        translator->CreateEmpty(Tr::BString("Controller to volume"));
        translator->SetupFromExportedStrings(Tr::BString(in),
                                             Tr::BString("MID2MIDA00010003OutB007pp"), nullptr);
        project->GetPreset(0)->Add(translator);
    }
    project->EndUpdate();
}

const std::vector<uint8_t> kMessage = {0xB0, 0x00, 0x40};

bool warmUp(benchmark::State& state, Road& r)
{
    if (!r.ready) {
        state.SkipWithError("the ports of the road could not be opened");
        return false;
    }
    const uint64_t before = r.probe.received.load();
    for (int i = 0; i < 2000; ++i) {
        r.sim->inject(r.source, kMessage);
        if (!r.probe.waitFor(before + static_cast<uint64_t>(i) + 1, 5000000000u)) {
            state.SkipWithError("the translated message did not arrive");
            return false;
        }
    }
    return true;
}

void BM_InjectionToArrivalThroughOneTranslator(benchmark::State& state)
{
    Road& r = road();
    Tr::TTransEngine engine; // the manager's data listener while it lives
    makeProject(engine, 1);
    if (!warmUp(state, r))
        return;
    Tr::Bench::LatencySamples samples;
    uint64_t expected = r.probe.received.load();
    const uint64_t first = expected;
    const long before = Tr::Bench::allocations();
    for (auto _ : state) {
        const uint64_t sentAt = Tr::Sys::hostAbsoluteTime();
        r.sim->inject(r.source, kMessage);
        r.probe.waitFor(++expected);
        const uint64_t delay = r.probe.lastAt.load(std::memory_order_relaxed) - sentAt;
        samples.add(delay);
        state.SetIterationTime(static_cast<double>(delay) * 1e-9);
    }
    const long allocs = Tr::Bench::allocations() - before;
    const uint64_t messages = expected - first;
    samples.report(state);
    state.counters["allocs_per_msg"] =
        messages > 0 ? static_cast<double>(allocs) / static_cast<double>(messages) : 0.0;
}
BENCHMARK(BM_InjectionToArrivalThroughOneTranslator)->UseManualTime();

// Bursts of 1,000 messages sent back to back and waited for together, through 1,000
// translators, with the engine's index of triggers (1) and without it, every translator
// tried in turn (0).
void BM_MessagesThroughAThousandTranslators(benchmark::State& state)
{
    constexpr int kTranslators = 1000;
    constexpr int kBurst = 1000;
    Road& r = road();
    Tr::TTransEngine engine;
    engine.SetUseIndex(static_cast<int>(state.range(0)));
    makeProject(engine, kTranslators);
    if (!warmUp(state, r))
        return;
    uint64_t expected = r.probe.received.load();
    const uint64_t first = expected;
    const long before = Tr::Bench::allocations();
    for (auto _ : state) {
        for (int i = 0; i < kBurst; ++i)
            r.sim->inject(r.source, kMessage);
        expected += kBurst;
        r.probe.waitFor(expected);
    }
    const long allocs = Tr::Bench::allocations() - before;
    const uint64_t messages = expected - first;
    state.SetItemsProcessed(static_cast<int64_t>(messages));
    state.counters["allocs_per_msg"] =
        messages > 0 ? static_cast<double>(allocs) / static_cast<double>(messages) : 0.0;
}
BENCHMARK(BM_MessagesThroughAThousandTranslators)->Arg(1)->Arg(0)->UseRealTime();

} // namespace
