// BString beside the standard peers a reader would compare it with: one-byte appends to
// reserved room against std::string, and the search for one byte against memchr. Run with
// --benchmark_repetitions and compare the medians of one run.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "foundation/text/bstring.h"

namespace {

// The room is reserved first, so every append works in place: the time per byte should not
// depend on how long the text already is.
void BM_AppendByteToReservedBString(benchmark::State& state) {
    int const n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Tr::BString s;
        s.setCapacity(n);
        for (int i = 0; i < n; ++i) {
            s += 'x';
        }
        benchmark::DoNotOptimize(s.c_str());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AppendByteToReservedBString)->Arg(256)->Arg(4096)->Arg(65536);

void BM_AppendByteToReservedStdString(benchmark::State& state) {
    size_t const n = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        std::string s;
        s.reserve(n);
        for (size_t i = 0; i < n; ++i) {
            s += 'x';
        }
        benchmark::DoNotOptimize(s.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(n));
}
BENCHMARK(BM_AppendByteToReservedStdString)->Arg(256)->Arg(4096)->Arg(65536);

// A text of 2000 bytes whose only 'Q' stands at the position given.
std::string textWithByteAt(int pos) {
    std::string s(2000, 'a');
    s[static_cast<size_t>(pos)] = 'Q';
    return s;
}

void BM_IndexOfByteBString(benchmark::State& state) {
    Tr::BString const text(textWithByteAt(static_cast<int>(state.range(0))).c_str());
    char c = 'Q';
    for (auto _ : state) {
        benchmark::DoNotOptimize(c);
        benchmark::DoNotOptimize(text.indexOf(c));
    }
}
BENCHMARK(BM_IndexOfByteBString)->Arg(10)->Arg(1000);

// The same search folding ASCII case.
void BM_IndexOfByteIgnoreCaseBString(benchmark::State& state) {
    Tr::BString const text(textWithByteAt(static_cast<int>(state.range(0))).c_str());
    char c = 'q';
    for (auto _ : state) {
        benchmark::DoNotOptimize(c);
        benchmark::DoNotOptimize(text.indexOf(c, 1));
    }
}
BENCHMARK(BM_IndexOfByteIgnoreCaseBString)->Arg(10)->Arg(1000);

void BM_IndexOfByteMemchr(benchmark::State& state) {
    std::string const text = textWithByteAt(static_cast<int>(state.range(0)));
    char const* p = text.c_str();
    size_t const n = text.size();
    int c = 'Q';
    for (auto _ : state) {
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(c);
        benchmark::DoNotOptimize(std::memchr(p, c, n));
    }
}
BENCHMARK(BM_IndexOfByteMemchr)->Arg(10)->Arg(1000);

void BM_LengthOfBString(benchmark::State& state) {
    Tr::BString const text(std::string(static_cast<size_t>(state.range(0)), 'a').c_str());
    for (auto _ : state) {
        benchmark::DoNotOptimize(text.length());
    }
}
BENCHMARK(BM_LengthOfBString)->Arg(16)->Arg(4096);

}  // namespace
