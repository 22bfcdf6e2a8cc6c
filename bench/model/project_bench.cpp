#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "foundation/files/tinifile.h"
#include "foundation/threads/brwlock.h"
#include "model/tpresethandler.h"

namespace {

// A project of the given size: every translator with a MIDI trigger, a MIDI action and a
// rule, every preset with default ports.
std::string Project(int presets, int translators) {
    std::string s;
    s.reserve(static_cast<size_t>(presets) * translators * 120);
    for (int p = 0; p < presets; ++p) {
        s += "[Preset." + std::to_string(p) + "]\nName=Preset " + std::to_string(p) +
             "\nActive=" + (p == 0 ? "1" : "0") +
             "\nPresetSwitchIgnore=0\nDefaultInPorts=MIDA00010004Keys\n"
             "DefaultOutPorts=MIDA00010005Synth\n";
        for (int t = 0; t < translators; ++t) {
            const std::string i = std::to_string(t);
            s += "Name" + i + "=Translator " + i + "\nIncoming" + i + "=MID190" +
                 std::to_string(t % 10) + "Cpp\nOutgoing" + i + "=MID1B007pp\nOptions" + i +
                 "=Actv01Stop00OutO01StMa00000001qq=pp+" + i + "\n";
        }
        s += "\n";
    }
    s += "[Project]\nVersion=2\nAuthor=Bench\nDefaultInPorts=MIDA00010004Keys\n"
         "DefaultOutPorts=MIDA00010005Synth\n\n";
    return s;
}

std::string WriteTemp(const std::string& text) {
    char name[] = "/tmp/tr-bench-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd >= 0) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        (void)n;
        ::close(fd);
    }
    return name;
}

// Loading from the file, parsing included. A reader thread takes the project lock for
// reading over and over, as a MIDI input thread does: the longest it waited is the stall that
// a load causes.
void BM_LoadProject(benchmark::State& state) {
    const std::string file = WriteTemp(Project(100, 100));
    Tr::TPresetHandler project(nullptr, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<long long> longestWaitNs{0};
    std::thread reader([&] {
        while (!stop.load()) {
            const auto t0 = std::chrono::steady_clock::now();
            project.GetProjectLock().Enter(0);
            project.GetProjectLock().Leave(0);
            const long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now() - t0)
                                     .count();
            if (ns > longestWaitNs.load())
                longestWaitNs.store(ns);
            std::this_thread::yield();
        }
    });
    long long held = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(project.Load(Tr::BString(file.c_str()), nullptr, 0, 0));
        held += std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::steady_clock::now() - t0)
                    .count();
    }
    stop.store(true);
    reader.join();
    state.counters["longest_reader_wait_ms"] = static_cast<double>(longestWaitNs.load()) / 1e6;
    state.counters["translators"] = 100.0 * 100.0;
    ::unlink(file.c_str());
}
BENCHMARK(BM_LoadProject)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveProjectToIni(benchmark::State& state) {
    const std::string file = WriteTemp(Project(100, 100));
    Tr::TPresetHandler project(nullptr, nullptr);
    project.Load(Tr::BString(file.c_str()), nullptr, 0, 0);
    for (auto _ : state) {
        Tr::TMemIniFile ini;
        project.SaveToIni(ini, Tr::BString(file.c_str()), nullptr, 1);
        benchmark::DoNotOptimize(ini.SectionExists(Tr::BString("Project")));
    }
    ::unlink(file.c_str());
}
BENCHMARK(BM_SaveProjectToIni)->Unit(benchmark::kMillisecond);

// Saving to the file: written whole to a temporary file, flushed to the disk and renamed.
void BM_SaveProjectToFile(benchmark::State& state) {
    const std::string file = WriteTemp(Project(100, 100));
    Tr::TPresetHandler project(nullptr, nullptr);
    project.Load(Tr::BString(file.c_str()), nullptr, 0, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(project.Save(Tr::BString(file.c_str()), nullptr));
    ::unlink(file.c_str());
}
BENCHMARK(BM_SaveProjectToFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
