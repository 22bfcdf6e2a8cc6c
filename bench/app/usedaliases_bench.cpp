// Gathering the used aliases and binding them to ports, as every project load and every change
// of the connected units does: a project of 64 presets with 64 MIDI translators each, spread
// over 32 port aliases.

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "app/tqzmaster.h"
#include "foundation/system/autodelete.h"
#include "midi/midimanager.h"
#include "midi/system/midimacfactory.h"
#include "midi/tmidialiaslist.h"
#include "midi/tmidialiasmanager.h"
#include "midi/tmidirouter.h"
#include "midi/virtual/zmidifactory.h"
#include "midi/virtual/zmidilib.h"
#include "model/tpresethandler.h"
#include "platform/midi/inprocess/inprocessmidiservices.h"

namespace {

std::string hex4(std::size_t n)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04zX", n);
    return text;
}

std::string mida(const std::string& name) { return "MIDA0001" + hex4(name.size()) + name; }

// The project file's text: translator t of preset p sends to alias (p + t) % 32.
std::string projectText(int presets, int translators, int aliases)
{
    std::string text;
    for (int p = 0; p < presets; ++p) {
        text += "[Preset." + std::to_string(p) + "]\nName=P" + std::to_string(p) +
                "\nActive=1\nPresetSwitchIgnore=0\n";
        for (int t = 0; t < translators; ++t) {
            const std::string i = std::to_string(t);
            const std::string alias = "Port " + std::to_string((p + t) % aliases);
            text += "Name" + i + "=T" + i + "\nIncoming" + i + "=MID1903Cpp\nOutgoing" + i +
                    "=MID2" + mida(alias) + "B007pp\nOptions" + i + "=Actv01Stop00OutO00\n";
        }
        text += "\n";
    }
    text += "[Project]\nVersion=2\n\n";
    return text;
}

class Fixture {
public:
    Fixture()
    {
        Tr::midisys::install(&sim_);
        char folder[] = "/tmp/usedaliasesXXXXXX";
        folder_ = ::mkdtemp(folder);
        file_ = folder_ + "/big.qrxp";
        if (FILE* f = std::fopen(file_.c_str(), "w")) {
            const std::string text = projectText(64, 64, 32);
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
        master_ = std::make_unique<Tr::THeadlessQZMaster>();
        master_->Create(Tr::BString((folder_ + "/XQV.1 Celvix.app").c_str()));
        master_->FProjectFilename = Tr::BString(file_.c_str());
        master_->LoadProject(0, 0, 0);
    }
    ~Fixture()
    {
        master_.reset();
        // The next fixture makes its singletons again.
        Tr::ZorvanSystem::shutdown();
        Tr::MidiManager::ForgetDestructionForTesting();
        Tr::TMidiAliasManager::ForgetDestructionForTesting();
        Tr::TMidiRouter::ForgetDestructionForTesting();
        Tr::ZMIDIFactory::ForgetDestructionForTesting();
        Tr::MidiMacFactory::ForgetDestructionForTesting();
        Tr::ForgetGlobalMidiClientForTesting();
        Tr::TQZMaster::ForgetFreedForTesting();
        zmidilib::shutdownLibrary();
        std::remove(file_.c_str());
        ::rmdir(folder_.c_str());
        Tr::midisys::uninstall(&sim_);
    }
    Tr::TQZMaster& master() { return *master_; }

private:
    Tr::midisys::InProcessMidiServices sim_;
    std::string folder_;
    std::string file_;
    std::unique_ptr<Tr::TQZMaster> master_;
};

void BM_FillUsedAliases(benchmark::State& state)
{
    Fixture fixture;
    Tr::TMidiAliasList used;
    for (auto _ : state) {
        fixture.master().FillUsedAliases(used);
        benchmark::DoNotOptimize(used.count);
    }
    state.counters["aliases"] = used.count;
}
BENCHMARK(BM_FillUsedAliases)->Unit(benchmark::kMicrosecond);

void BM_HandleAliasAssignments(benchmark::State& state)
{
    Fixture fixture;
    for (auto _ : state)
        fixture.master().HandleAliasAssignments(1);
}
BENCHMARK(BM_HandleAliasAssignments)->Unit(benchmark::kMicrosecond);

} // namespace
