// Lists of many texts shifted, sorted and parsed: every line that moves should cost a
// pointer move, not a share taken and dropped; and splitting a command line should stay
// linear in the length of one argument.

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>

#include "foundation/containers/blists.h"
#include "foundation/containers/tstringlist.h"
#include "foundation/text/bstring.h"

namespace {

constexpr int kLines = 100000;

Tr::BString lineText(int i) {
    return Tr::BString(("Options" + std::to_string(i) + "=StMa0004abcd").c_str());
}

// Taking the first line out shifts every other line forward; it is added back at the end so
// that the list keeps its size from one round to the next.
void BM_StringListDeleteAtFront(benchmark::State& state) {
    Tr::TStringList list;
    for (int i = 0; i < kLines; ++i) {
        list.Add(lineText(i));
    }
    for (auto _ : state) {
        Tr::BString first = list.GetString(0);
        list.Delete(0);
        list.Add(first);
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_StringListDeleteAtFront)->Unit(benchmark::kMicrosecond);

void BM_StringListSort(benchmark::State& state) {
    std::mt19937 rng(7);
    Tr::TStringList shuffled;
    for (int i = 0; i < kLines; ++i) {
        shuffled.Add(lineText(static_cast<int>(rng() % 1000000)));
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto list = std::make_unique<Tr::TStringList>(shuffled);
        state.ResumeTiming();
        list->Sort();
        benchmark::DoNotOptimize(list->GetString(0).c_str());
        state.PauseTiming();
        list.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_StringListSort)->Unit(benchmark::kMillisecond);

// The same shift in the plain array list of texts.
void BM_BListOfTextsRemoveAtFront(benchmark::State& state) {
    Tr::BList<Tr::BString> list;
    for (int i = 0; i < kLines; ++i) {
        list.add(lineText(i));
    }
    for (auto _ : state) {
        Tr::BString first = list.items[0];
        list.remove(0);
        list.add(first);
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_BListOfTextsRemoveAtFront)->Unit(benchmark::kMicrosecond);

// Growing the array list one text at a time: each doubling carries every text over.
void BM_BListOfTextsGrow(benchmark::State& state) {
    Tr::BString const text = lineText(1);
    for (auto _ : state) {
        Tr::BList<Tr::BString> list;
        for (int i = 0; i < kLines; ++i) {
            list.add(text);
        }
        benchmark::DoNotOptimize(list.items);
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_BListOfTextsGrow)->Unit(benchmark::kMillisecond);

// One quoted argument of the given length among a few short ones.
void BM_ParseCommandLineOneLongArgument(benchmark::State& state) {
    size_t const n = static_cast<size_t>(state.range(0));
    std::string line = "program -o \"";
    std::string word;
    while (word.size() < n) {
        word += "a long file name ";
    }
    word.resize(n);
    line += word + "\" -v";
    Tr::BString const commandLine(line.c_str());
    for (auto _ : state) {
        Tr::TStringList list;
        list.ParseCommandLine(commandLine);
        benchmark::DoNotOptimize(list.Count());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(line.size()));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseCommandLineOneLongArgument)
    ->RangeMultiplier(4)
    ->Range(4 << 10, 1 << 20)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

}  // namespace
