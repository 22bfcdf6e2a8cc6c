#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "foundation/text/bstring.h"
#include "foundation/text/strfuncs.h"
#include "foundation/text/ustring.h"

// The builders (escape, unescape, replaceAll, format) keep their own write position: the
// ranges show the time growing with the text, not with its square.

namespace {

std::string randomBytes(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> byte(1, 255);
    std::string s;
    s.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        s.push_back(static_cast<char>(byte(rng)));
    }
    return s;
}

// Plain words with a separator every few bytes: many occurrences to replace.
std::string separatedText(int n) {
    std::string s;
    s.reserve(static_cast<size_t>(n));
    while (static_cast<int>(s.size()) < n) {
        s += "word, ";
    }
    s.resize(static_cast<size_t>(n));
    return s;
}

void BM_Escape(benchmark::State& state) {
    Tr::BString const text(randomBytes(static_cast<int>(state.range(0)), 1).c_str());
    for (auto _ : state) {
        Tr::BString e = text.escape(1);
        benchmark::DoNotOptimize(e.c_str());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_Escape)->RangeMultiplier(4)->Range(1 << 10, 64 << 10)->Complexity(benchmark::oN);

void BM_Unescape(benchmark::State& state) {
    Tr::BString const text =
        Tr::BString(randomBytes(static_cast<int>(state.range(0)), 2).c_str()).escape(1);
    for (auto _ : state) {
        Tr::BString u = text.unescape();
        benchmark::DoNotOptimize(u.c_str());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_Unescape)->RangeMultiplier(4)->Range(1 << 10, 64 << 10)->Complexity(benchmark::oN);

// The result grows past the room the text asks for, so the capacity rule is put to work too.
void BM_ReplaceAllGrowing(benchmark::State& state) {
    Tr::BString const text(separatedText(static_cast<int>(state.range(0))).c_str());
    Tr::BString const search(",");
    Tr::BString const replacement(" and then, ");
    for (auto _ : state) {
        Tr::BString r = text.replaceAll(search, replacement);
        benchmark::DoNotOptimize(r.c_str());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ReplaceAllGrowing)
    ->RangeMultiplier(4)
    ->Range(16 << 10, 1 << 20)
    ->Complexity(benchmark::oN);

void BM_ReplaceAllFolded(benchmark::State& state) {
    Tr::BString const text(separatedText(static_cast<int>(state.range(0))).c_str());
    Tr::BString const search("WORD");
    Tr::BString const replacement("w");
    for (auto _ : state) {
        Tr::BString r = text.replaceAll(search, replacement, 1);
        benchmark::DoNotOptimize(r.c_str());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ReplaceAllFolded)
    ->RangeMultiplier(4)
    ->Range(16 << 10, 1 << 20)
    ->Complexity(benchmark::oN);

// The free form searches again from the start after every replacement.
void BM_StrReplaceAll(benchmark::State& state) {
    Tr::BString const text(separatedText(static_cast<int>(state.range(0))).c_str());
    Tr::BString const search(", ");
    Tr::BString const replacement(";");
    for (auto _ : state) {
        Tr::BString r = Tr::StrReplaceAll(text, search, replacement, 0);
        benchmark::DoNotOptimize(r.c_str());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_StrReplaceAll)->RangeMultiplier(4)->Range(16 << 10, 1 << 20)->Complexity(benchmark::oN);

void BM_FormatShort(benchmark::State& state) {
    for (auto _ : state) {
        Tr::BString s = Tr::BString::format("IN   %02d.%02d: %s %d %s", 3, 12,
                                             "Note On channel 1, key 60, velocity 127", 42,
                                             "and a few more words to reach 100 bytes");
        benchmark::DoNotOptimize(s.c_str());
    }
}
BENCHMARK(BM_FormatShort);

void BM_FormatLong(benchmark::State& state) {
    std::string const body(30 * 1024 - 16, 'x');
    for (auto _ : state) {
        Tr::BString s = Tr::BString::format("<%s> %d", body.c_str(), 7);
        benchmark::DoNotOptimize(s.c_str());
    }
}
BENCHMARK(BM_FormatLong);

void BM_FreeFormat(benchmark::State& state) {
    std::string const body(static_cast<size_t>(state.range(0)), 'y');
    for (auto _ : state) {
        Tr::BString s = Tr::Format("%s.", body.c_str());
        benchmark::DoNotOptimize(s.c_str());
    }
}
BENCHMARK(BM_FreeFormat)->Arg(100)->Arg(30 << 10)->Arg(100 << 10);

void BM_FormatS2(benchmark::State& state) {
    Tr::BString const tmpl("Loading project from '%s': %s");
    Tr::BString const file("/home/user/Documents/project.qrxs");
    Tr::BString const text("illegal ini format");
    for (auto _ : state) {
        Tr::BString s = Tr::UString::FormatS2(tmpl, file, text);
        benchmark::DoNotOptimize(s.c_str());
    }
}
BENCHMARK(BM_FormatS2);

// Number texts are read in every rule and action text parse.
void BM_StrToInt(benchmark::State& state) {
    Tr::BString const text("-123456");
    for (auto _ : state) {
        int v = 0;
        benchmark::DoNotOptimize(Tr::StrToInt(text, v));
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_StrToInt);

void BM_ParseInt(benchmark::State& state) {
    Tr::BString const text("  -123456 ");
    for (auto _ : state) {
        benchmark::DoNotOptimize(text.parseInt());
    }
}
BENCHMARK(BM_ParseInt);

void BM_ToHexDump(benchmark::State& state) {
    unsigned char const bytes[3] = {0x90, 0x3C, 0x7F};
    for (auto _ : state) {
        Tr::BString s = Tr::formatMidiMessage(bytes, 3);
        benchmark::DoNotOptimize(s.c_str());
    }
}
BENCHMARK(BM_ToHexDump);

void BM_CompareTextFolded(benchmark::State& state) {
    Tr::BString const a("MIDI.routes.In12");
    Tr::BString const b("midi.routes.in12");
    for (auto _ : state) {
        benchmark::DoNotOptimize(Tr::CompareText(a, b));
    }
}
BENCHMARK(BM_CompareTextFolded);

}  // namespace
