#include <benchmark/benchmark.h>

#include "model/variables.h"

namespace {

// An execute-file name of the usual kind: a folder, a zero-padded number and a letter.
void BM_FormatVariablesFileName(benchmark::State& state)
{
    int locals[10] = {};
    int globals[360] = {};
    locals[1] = 7;
    globals[0] = 65;
    const Tr::BString format("/home/dj/Samples/loop_%03d pp%_%c ga%.wav");
    for (auto _ : state) {
        Tr::BString text = Tr::FormatVariables(format, locals, globals, nullptr);
        benchmark::DoNotOptimize(text.c_str());
    }
}
BENCHMARK(BM_FormatVariablesFileName);

void BM_GetVariableByIndex(benchmark::State& state)
{
    int locals[10] = {};
    int globals[360] = {};
    int index = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Tr::GetVariable(index, locals, globals));
        index = index == Tr::VarCount - 1 ? 0 : index + 1;
    }
}
BENCHMARK(BM_GetVariableByIndex);

void BM_SetVariableByIndex(benchmark::State& state)
{
    int locals[10] = {};
    int globals[360] = {};
    int index = 0;
    for (auto _ : state) {
        Tr::SetVariable(index, index, locals, globals);
        benchmark::ClobberMemory();
        index = index == Tr::VarCount - 1 ? 0 : index + 1;
    }
}
BENCHMARK(BM_SetVariableByIndex);

} // namespace
