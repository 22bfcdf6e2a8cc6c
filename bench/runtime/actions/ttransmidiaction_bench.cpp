// A note through a MIDI trigger with one variable and a MIDI outgoing action that sends it on:
// the cost of matching and of building and handing over the message, and the proof that
// neither allocates while the logs are off. Also a sysex assembled from two pieces.

#include <benchmark/benchmark.h>

#include "bench/support/countingnew.h"
#include "foundation/text/bstring.h"
#include "model/tglobaltranslateparams.h"
#include "model/tpresethandler.h"
#include "model/ttranslist.h"
#include "model/ttransmsg.h"
#include "runtime/ttransengine.h"
#include "runtime/actions/ttransmidiaction.h"

namespace {

long sentBytes = 0;

int countToList(Tr::TMidiAliasList&, unsigned char* bytes, int length)
{
    sentBytes += bytes[length - 1];
    return 1;
}

int countToAll(unsigned char* bytes, int length)
{
    sentBytes += bytes[length - 1];
    return 1;
}

void BM_NoteThroughTriggerAndAction(benchmark::State& state)
{
    Tr::TTransMidiAction::SetSender({countToList, countToAll});
    Tr::TTransMidiAction trigger(1), action(0);
    trigger.SetMidiString(Tr::BString("90 3C pp"));
    action.SetMidiString(Tr::BString("91 3C pp"));
    Tr::TGlobalTranslateParams params;
    const unsigned char note[3] = {0x90, 0x3C, 0x40};
    const long before = Tr::Bench::allocations();
    for (auto _ : state) {
        Tr::TIncomingActionParams event;
        event.params = &params;
        event.data = note;
        event.length = 3;
        if (trigger.matches(event)) {
            Tr::_TOutgoingActionParams out;
            out.params = &params;
            out.locals = &event.locals;
            benchmark::DoNotOptimize(action.execute(out));
        }
    }
    state.counters["allocs/iter"] = benchmark::Counter(
        static_cast<double>(Tr::Bench::allocations() - before), benchmark::Counter::kAvgIterations);
    Tr::TTransMidiAction::SetSender(Tr::TTransMidiAction::DefaultSender());
}
BENCHMARK(BM_NoteThroughTriggerAndAction);

void BM_SysexAssembledFromTwoPieces(benchmark::State& state)
{
    Tr::TTransMidiAction trigger(1);
    trigger.SetMidiString(Tr::BString("F0 7E 7F 06 01 pp qq F7"));
    Tr::TGlobalTranslateParams params;
    const unsigned char first[5] = {0xF0, 0x7E, 0x7F, 0x06, 0x01};
    const unsigned char second[3] = {0x11, 0x22, 0xF7};
    const long before = Tr::Bench::allocations();
    for (auto _ : state) {
        Tr::TIncomingActionParams event;
        event.params = &params;
        event.data = first;
        event.length = 5;
        trigger.matches(event);
        event.data = second;
        event.length = 3;
        benchmark::DoNotOptimize(trigger.matches(event));
    }
    state.counters["allocs/iter"] = benchmark::Counter(
        static_cast<double>(Tr::Bench::allocations() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SysexAssembledFromTwoPieces);

// The whole road inside the engine: input bytes, the matching pass over one preset with a
// MIDI-to-MIDI translator carrying one variable, and the send call that hands the message on.
void BM_NoteThroughEngineTranslator(benchmark::State& state)
{
    Tr::TTransMidiAction::SetSender({countToList, countToAll});
    {
        Tr::TTransEngine engine;
        Tr::TPresetHandler* project = engine.GetPresetHandler();
        project->AddPreset(Tr::BString("Main"));
        auto* translator = new Tr::TTransMsg();
        translator->CreateEmpty(Tr::BString("Velocity to volume"));
        translator->SetupFromExportedStrings(Tr::BString("MID1903Cpp"), Tr::BString("MID1B007pp"),
                                             nullptr);
        project->GetPreset(0)->Add(translator);
        const unsigned char note[3] = {0x90, 0x3C, 0x40};
        int handled = 0;
        const long sentBefore = sentBytes;
        engine.HandleMidiInput(0, note, 3, Tr::ecMidiInput, handled);
        if (sentBytes == sentBefore)
            state.SkipWithError("the translator sent nothing");
        const long before = Tr::Bench::allocations();
        for (auto _ : state) {
            handled = 0;
            engine.HandleMidiInput(0, note, 3, Tr::ecMidiInput, handled);
        }
        state.counters["allocs/iter"] = benchmark::Counter(
            static_cast<double>(Tr::Bench::allocations() - before), benchmark::Counter::kAvgIterations);
    }
    Tr::TTransMidiAction::SetSender(Tr::TTransMidiAction::DefaultSender());
}
BENCHMARK(BM_NoteThroughEngineTranslator);

} // namespace
