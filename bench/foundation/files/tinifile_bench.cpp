// Project-sized INI files: loading one of about 5 MB, and filling one large section key by
// key before saving it (a large preset), which must stay far from quadratic.

#include "foundation/files/tinifile.h"

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

std::string tempName(const char* stem) {
    return "/tmp/tr-bench-" + std::to_string(::getpid()) + "-" + stem + ".ini";
}

// About 5 MB: 100 presets of 260 translators, each a few keys with a long options value.
const std::string& projectFile() {
    static const std::string name = [] {
        const std::string file = tempName("project");
        std::FILE* out = std::fopen(file.c_str(), "wb");
        std::fprintf(out, "[Project]\nName=Bench\nVersion=2\n\n");
        const std::string options(160, 'A');
        for (int p = 0; p < 100; ++p) {
            std::fprintf(out, "[Preset.%d]\nName=Preset %d\nActive=1\n", p, p);
            for (int t = 0; t < 260; ++t)
                std::fprintf(out, "Name%d=Translator %d\nOptions%d=StMa%s\n", t, t, t,
                             options.c_str());
            std::fprintf(out, "\n");
        }
        std::fclose(out);
        return file;
    }();
    return name;
}

void BM_LoadProjectFile(benchmark::State& state) {
    const Tr::BString name(projectFile().c_str());
    long long bytes = 0;
    for (auto _ : state) {
        Tr::TIniFile ini(name);
        benchmark::DoNotOptimize(ini.ReadFromFileNoException());
        benchmark::DoNotOptimize(
            ini.ReadString(Tr::BString("Preset.50"), Tr::BString("Options199"), Tr::BString()));
        if (bytes == 0) {
            std::FILE* in = std::fopen(projectFile().c_str(), "rb");
            std::fseek(in, 0, SEEK_END);
            bytes = std::ftell(in);
            std::fclose(in);
        }
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_LoadProjectFile)->Unit(benchmark::kMillisecond);

void BM_WriteStringsIntoOneSectionThenSave(benchmark::State& state) {
    const int keys = static_cast<int>(state.range(0));
    const std::string file = tempName("preset");
    const Tr::BString section("Preset.0");
    for (auto _ : state) {
        Tr::TIniFile ini(Tr::BString(file.c_str()));
        for (int k = 0; k < keys; ++k) {
            const std::string key = "Options" + std::to_string(k);
            ini.WriteString(section, Tr::BString(key.c_str()), Tr::BString("StMa0004abcd"));
        }
        benchmark::DoNotOptimize(ini.WriteToFile());
    }
    state.SetComplexityN(keys);
    std::remove(file.c_str());
}
BENCHMARK(BM_WriteStringsIntoOneSectionThenSave)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

void BM_OverwriteExistingKeys(benchmark::State& state) {
    const int keys = static_cast<int>(state.range(0));
    const Tr::BString section("Settings");
    Tr::TIniFile ini;
    std::vector<Tr::BString> names;
    for (int k = 0; k < keys; ++k) {
        names.emplace_back(("Key" + std::to_string(k)).c_str());
        ini.WriteString(section, names.back(), Tr::BString("0"));
    }
    int round = 0;
    for (auto _ : state) {
        for (const Tr::BString& name : names)
            ini.WriteInteger(section, name, ++round);
    }
    state.SetComplexityN(keys);
}
BENCHMARK(BM_OverwriteExistingKeys)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(10000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

// A file of sections of keys, read key by key in a shuffled order, beside one lookup in a hash
// map of the same values keyed by section and key: 4 sections of 16 keys (a settings file,
// all in the cache) and 20 sections of 500 keys (a project's presets).
std::string sectionName(int s) {
    return "Section" + std::to_string(s);
}

std::string keyName(int k) {
    return "Key" + std::to_string(k);
}

void BM_IniReadString(benchmark::State& state) {
    const int sections = static_cast<int>(state.range(0));
    const int keysPerSection = static_cast<int>(state.range(1));
    Tr::TIniFile ini;
    std::vector<std::pair<Tr::BString, Tr::BString>> lookups;
    for (int s = 0; s < sections; ++s) {
        const Tr::BString section(sectionName(s).c_str());
        for (int k = 0; k < keysPerSection; ++k) {
            const Tr::BString key(keyName(k).c_str());
            ini.WriteString(section, key, Tr::BString(("value " + std::to_string(k)).c_str()));
            lookups.emplace_back(section, key);
        }
    }
    std::mt19937 rng(3);
    std::shuffle(lookups.begin(), lookups.end(), rng);
    const Tr::BString none;
    size_t i = 0;
    for (auto _ : state) {
        const auto& [section, key] = lookups[i];
        Tr::BString value = ini.ReadString(section, key, none);
        benchmark::DoNotOptimize(value.c_str());
        i = i + 1 == lookups.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_IniReadString)->Args({4, 16})->Args({20, 500});

void BM_UnorderedMapLookup(benchmark::State& state) {
    const int sections = static_cast<int>(state.range(0));
    const int keysPerSection = static_cast<int>(state.range(1));
    std::unordered_map<std::string, std::string> map;
    std::vector<std::string> lookups;
    for (int s = 0; s < sections; ++s) {
        for (int k = 0; k < keysPerSection; ++k) {
            std::string key = sectionName(s) + "/" + keyName(k);
            map[key] = "value " + std::to_string(k);
            lookups.push_back(key);
        }
    }
    std::mt19937 rng(3);
    std::shuffle(lookups.begin(), lookups.end(), rng);
    size_t i = 0;
    for (auto _ : state) {
        auto it = map.find(lookups[i]);
        benchmark::DoNotOptimize(it->second.data());
        i = i + 1 == lookups.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_UnorderedMapLookup)->Args({4, 16})->Args({20, 500});

// A long comment with many line breaks is written quoted and escaped, and read back
// through the quoted reader: both directions must stay linear in the value's length.
void BM_LongMultiLineValueWrittenAndRead(benchmark::State& state) {
    const int length = static_cast<int>(state.range(0));
    std::string text;
    while (static_cast<int>(text.size()) < length)
        text += "a line of a comment\n";
    text.resize(static_cast<size_t>(length));
    const Tr::BString value(text.c_str());
    const Tr::BString section("Preset.0");
    const Tr::BString key("Comments");
    for (auto _ : state) {
        Tr::TIniFile ini;
        ini.WriteString(section, key, value);
        Tr::TStringList lines;
        ini.GetStrings(lines);
        Tr::TIniFile again;
        again.ParseStrings(lines);
        benchmark::DoNotOptimize(again.ReadString(section, key, Tr::BString()));
    }
    state.SetComplexityN(length);
    state.SetBytesProcessed(state.iterations() * length);
}
BENCHMARK(BM_LongMultiLineValueWrittenAndRead)
    ->Arg(4096)
    ->Arg(16384)
    ->Arg(65535)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

// The text form of a project-sized list of lines (the string list's GetText).
void BM_TextOfManyLines(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Tr::TStringList list;
    for (int i = 0; i < count; ++i)
        list.Add(Tr::BString(("Options" + std::to_string(i) + "=StMa0004abcd").c_str()));
    for (auto _ : state)
        benchmark::DoNotOptimize(list.GetText());
    state.SetComplexityN(count);
}
BENCHMARK(BM_TextOfManyLines)->Arg(10000)->Arg(40000)->Complexity()->Unit(benchmark::kMillisecond);

struct RemoveProjectFile {
    ~RemoveProjectFile() { std::remove(tempName("project").c_str()); }
} removeProjectFile;

}  // namespace
