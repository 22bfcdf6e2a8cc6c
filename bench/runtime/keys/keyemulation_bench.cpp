// The cost of the keystroke model on its own: reading a stored sequence, showing it, and
// playing it into a backend that drops what it is given (the system's own cost excluded).

#include <benchmark/benchmark.h>

#include "platform/keyboard/hidsystem.h"
#include "runtime/keys/keyemulation.h"
#include "runtime/keys/tkeysequence.h"

namespace {

class DroppingBackend : public Tr::Platform::HidBackend {
public:
    bool open() override { return true; }
    void post(const Tr::Platform::HidEvent& event) override { (void)event; ++posted; }
    int keyThreshold() override { return 30; }
    int keyRepeatThreshold() override { return 2; }
    long posted = 0;
};

// Ctrl and Shift held around A, with Left (wrapped in its flags) in between.
const char kSequence[] = "KSQ10008011010041241025325210211";

void BM_ImportKeySequence(benchmark::State& state)
{
    const Tr::BString text(kSequence);
    for (auto _ : state) {
        Tr::TKeySequence s;
        benchmark::DoNotOptimize(s.ImportFromString(text));
    }
}
BENCHMARK(BM_ImportKeySequence);

void BM_KeySequenceDisplayText(benchmark::State& state)
{
    Tr::TKeySequence s;
    s.ImportFromString(Tr::BString(kSequence));
    for (auto _ : state)
        benchmark::DoNotOptimize(s.DisplayText());
}
BENCHMARK(BM_KeySequenceDisplayText);

void BM_ExecuteKeySequence(benchmark::State& state)
{
    DroppingBackend backend;
    Tr::Platform::setHidBackend(&backend);
    Tr::TKeySequence s;
    s.ImportFromString(Tr::BString(kSequence));
    for (auto _ : state)
        s.Execute();
    Tr::Platform::setHidBackend(nullptr);
    state.counters["events"] =
        benchmark::Counter(static_cast<double>(backend.posted), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ExecuteKeySequence);

void BM_KeybdEventHeadless(benchmark::State& state)
{
    Tr::Platform::setHidBackend(nullptr);
    for (auto _ : state) {
        Tr::keybd_event(0x41, 0, 0, 0);
        Tr::keybd_event(0x41, 0, Tr::KEYEVENTF_KEYUP, 0);
    }
}
BENCHMARK(BM_KeybdEventHeadless);

}  // namespace
