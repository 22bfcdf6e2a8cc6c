// Rules and translator options: the cost of running rules on the matching thread (which must
// not allocate while rule logging is off), the worst run the jump cap allows, and how fast the
// stored forms read.

#include <string>

#include <benchmark/benchmark.h>

#include "bench/support/countingnew.h"
#include "foundation/text/bstring.h"
#include "foundation/text/strfuncs.h"
#include "model/tglobaltranslateparams.h"
#include "model/ttransmsg.h"
#include "model/ttransstepmath.h"
#include "model/ttransunknownaction.h"

namespace {

const char* const Pattern[] = {"pp=pp+1", "if(pp>5)qq=qq*3", "rr=pp^qq", "if(rr!=0)ga=ga-rr",
                               "ss=ga/7"};

Tr::BString Rules(int count) {
    // Built in a std::string: appending to a BString copies the growing text every time.
    std::string s = "StMa0000";
    s += Tr::IntToHex(count, 4).c_str();
    for (int i = 0; i < count; ++i)
        s += Pattern[i % 5];
    return Tr::BString(s.c_str());
}

void BM_Execute(benchmark::State& state) {
    Tr::TTransStepMath rules;
    rules.ImportFromString(Rules(static_cast<int>(state.range(0))));
    Tr::TGlobalTranslateParams params;
    Tr::TIncomingActionParams event;
    event.params = &params;
    const long before = Tr::Bench::allocations();
    for (auto _ : state) {
        benchmark::DoNotOptimize(rules.Execute(event));
        benchmark::ClobberMemory();
    }
    const long made = Tr::Bench::allocations() - before;
    state.counters["allocations"] = static_cast<double>(made);
    if (made != 0)
        state.SkipWithError("Execute allocated while rule logging was off");
}
BENCHMARK(BM_Execute)->Arg(1)->Arg(10)->Arg(100);

// A label and a goto back to it: the run ends at the jump cap, holding its MIDI thread meanwhile.
void BM_ExecuteUntilJumpCap(benchmark::State& state) {
    Tr::TTransStepMath rules;
    rules.ImportFromString(Tr::BString("StMa00000003label0001app=pp+1goto0001a"));
    Tr::TGlobalTranslateParams params;
    Tr::TIncomingActionParams event;
    event.params = &params;
    for (auto _ : state)
        benchmark::DoNotOptimize(rules.Execute(event));
}
BENCHMARK(BM_ExecuteUntilJumpCap)->Unit(benchmark::kMillisecond);

void BM_ReadRulesBlock(benchmark::State& state) {
    const Tr::BString text = Rules(static_cast<int>(state.range(0)));
    Tr::TTransStepMath rules;
    for (auto _ : state)
        benchmark::DoNotOptimize(rules.ImportFromString(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.length());
}
// The largest block the count allows as well: reading must stay linear in the block's length.
BENCHMARK(BM_ReadRulesBlock)->Arg(10)->Arg(100)->Arg(65535);

void BM_WriteRulesBlock(benchmark::State& state) {
    Tr::TTransStepMath rules;
    rules.ImportFromString(Rules(static_cast<int>(state.range(0))));
    int64_t bytes = 0;
    for (auto _ : state) {
        const Tr::BString text = rules.ExportToString();
        bytes += text.length();
        benchmark::DoNotOptimize(text.c_str());
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_WriteRulesBlock)->Arg(100)->Arg(65535);

void BM_ReadOptions(benchmark::State& state) {
    const Tr::BString options =
        Tr::BString("Actv01Stop00OutO00Dlay500:Millis") + Rules(static_cast<int>(state.range(0)));
    Tr::TTransMsg t;
    t.MakeDefaultOptions();
    t.SetOutActionDirect(new Tr::TTransUnknownAction(0, Tr::BString("XXXX")), 0);
    for (auto _ : state) {
        t.ImportOptions(options, nullptr);
        benchmark::DoNotOptimize(t.IsActive());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * options.length());
}
BENCHMARK(BM_ReadOptions)->Arg(0)->Arg(10)->Arg(65535);

// A long run of options (a hand-made or damaged file): each is read in constant time.
void BM_ReadManyOptions(benchmark::State& state) {
    std::string text;
    for (int i = 0; i < state.range(0); ++i)
        text += "Stop01";
    const Tr::BString options(text.c_str());
    Tr::TTransMsg t;
    for (auto _ : state) {
        t.ImportOptions(options, nullptr);
        benchmark::DoNotOptimize(t.IsStop());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * options.length());
}
BENCHMARK(BM_ReadManyOptions)->Arg(100)->Arg(100000);

}  // namespace
