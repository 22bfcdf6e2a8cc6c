#include <benchmark/benchmark.h>

#include <string>

#include "foundation/text/bstring.h"
#include "foundation/text/bunicodeutils.h"

namespace {

// One buffer shared by every thread: each copy and drop is one atomic add on its count.
Tr::BString const sharedText("a text that every thread copies and drops");

void BM_CopyAndDropShared(benchmark::State& state) {
    for (auto _ : state) {
        Tr::BString copy(sharedText);
        benchmark::DoNotOptimize(copy.c_str());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CopyAndDropShared)->Threads(1)->Threads(8)->UseRealTime();

// Default strings all share the empty text, so they contend on its count too.
void BM_DefaultConstructAndDrop(benchmark::State& state) {
    for (auto _ : state) {
        Tr::BString s;
        benchmark::DoNotOptimize(s.c_str());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DefaultConstructAndDrop)->Threads(1)->Threads(8)->UseRealTime();

// Growth is exact, so without reserved room the loop makes a new buffer and copies the text
// at every byte: quadratic in the final length.
void BM_AppendByteUnreserved(benchmark::State& state) {
    int const n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Tr::BString s;
        for (int i = 0; i < n; ++i) {
            s += 'x';
        }
        benchmark::DoNotOptimize(s.c_str());
    }
    state.SetBytesProcessed(state.iterations() * n);
}
BENCHMARK(BM_AppendByteUnreserved)->RangeMultiplier(4)->Range(64, 16 << 10);

// With setCapacity first the appends work in place, each in the same time however long the
// text already is.
void BM_AppendByteReserved(benchmark::State& state) {
    int const n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Tr::BString s;
        s.setCapacity(n);
        for (int i = 0; i < n; ++i) {
            s += 'x';
        }
        benchmark::DoNotOptimize(s.c_str());
    }
    state.SetBytesProcessed(state.iterations() * n);
}
BENCHMARK(BM_AppendByteReserved)->RangeMultiplier(4)->Range(64, 16 << 10);

std::string mixedText(size_t bytes) {
    std::string unit = "plain ASCII, \xC3\xA9t\xC3\xA9, \xE2\x82\xAC 5, \xF0\x9F\x98\x80 ";
    std::string text;
    while (text.size() < bytes) {
        text += unit;
    }
    return text;
}

void BM_ConvertUtf8ToUtf32(benchmark::State& state) {
    Tr::BString s(mixedText(1 << 20).c_str());
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.toUTF32());
    }
    state.SetBytesProcessed(state.iterations() * s.length());
}
BENCHMARK(BM_ConvertUtf8ToUtf32);

void BM_ConvertUtf8ToUtf16(benchmark::State& state) {
    Tr::BString s(mixedText(1 << 20).c_str());
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.toUTF16());
    }
    state.SetBytesProcessed(state.iterations() * s.length());
}
BENCHMARK(BM_ConvertUtf8ToUtf16);

}  // namespace
