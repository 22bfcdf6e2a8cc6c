// The MIDI outgoing action through the real MIDI manager to recording outputs: to its own
// ports, to every open output, and what it reports when no port took the message.

#include "runtime/actions/ttransmidiaction.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "midi/tmidialiasmanager.h"
#include "midi/tmidirouter.h"
#include "model/tpresethandler.h"
#include "model/ttranslist.h"
#include "model/ttransmsg.h"
#include "runtime/ttransengine.h"
#include "model/tglobaltranslateparams.h"
#include "model/tloglistener.h"
#include "model/relaxedint.h"
#include "tests/support/midimanagerpeers.h"
#include "tests/support/recordingopener.h"

namespace Tr {
namespace {

using Bytes = std::vector<unsigned char>;

struct OutLog final : TLogListener {
    void OnLogMsg(const BString&) override {}
    void OnLogInAction(const BString&, TTransType, TPresetHandler*, int, int) override {}
    void OnLogOutAction(const BString& text, TTransType, TPresetHandler*, int, int) override
    {
        lines.push_back(text.c_str());
    }
    void OnLogRule(const BString&, TPresetHandler*, int, int, int) override {}
    std::vector<std::string> lines;
};

class MidiActionSendTest : public Test::MidiManagerFixture {
protected:
    void SetUp() override
    {
        MidiManagerFixture::SetUp();
        system->setEndpoints(0, {{"Synth"}, {"Drums"}, {"Spare"}});
        midi->SetSuspended(0);
        TMidiAliasManager* aliases = TMidiAliasManager::instance();
        aliases->AddAlias("Main", "Synth", atMidiOut);
        aliases->AddAlias("Kit", "Drums", atMidiOut);
        midi->Open(0, 0, 0);
        midi->Open(2, 0, 0);
        params.logOut = 1;
        params.logListener = &log;
        params.globals[359 - 10] = 300; // zz
    }

    int run(const char* stored)
    {
        TTransMidiAction action(0);
        action.importFromString(BString(stored));
        _TOutgoingActionParams out;
        out.params = &params;
        out.locals = &locals;
        return action.execute(out);
    }

    Bytes sentTo(int index)
    {
        const auto all = outputDevice(index)->sent();
        return all.empty() ? Bytes() : all.back();
    }

    TGlobalTranslateParams params;
    OutLog log;
    int locals[10] = {};
};

TEST_F(MidiActionSendTest, OwnPortsReachOnlyTheirDevice)
{
    EXPECT_EQ(run("MID2MIDA00010004MainF07Ezz7F"), 1);
    EXPECT_EQ(sentTo(0), (Bytes{0xF0, 0x7E, 0x2C, 0x7F}));
    EXPECT_TRUE(outputDevice(2)->sent().empty());
    EXPECT_EQ(log.lines, std::vector<std::string>{"MIDI 4 bytes F0 7E 2C 7F"});
}

TEST_F(MidiActionSendTest, WithoutPortsEveryOpenOutputGetsTheMessage)
{
    EXPECT_EQ(run("MID1F07Ezz7F"), 1);
    EXPECT_EQ(sentTo(0), (Bytes{0xF0, 0x7E, 0x2C, 0x7F}));
    EXPECT_EQ(sentTo(2), (Bytes{0xF0, 0x7E, 0x2C, 0x7F}));
}

TEST_F(MidiActionSendTest, ClosedPortsAndASuspendedManagerSayPortClosed)
{
    // Kit's device (Drums) is not open.
    EXPECT_EQ(run("MID2MIDA00010003KitB007zz"), 0);
    midi->SetSuspended(1);
    EXPECT_EQ(run("MID1B007zz"), 0);
    const std::vector<std::string> expected = {"MIDI B0 07 2C [port closed]",
                                               "MIDI B0 07 2C [port closed]"};
    EXPECT_EQ(log.lines, expected);
    EXPECT_TRUE(outputDevice(0)->packedSent().empty());
}

// A note from an input port through the engine: the velocity is carried by a variable into a
// controller message on the translator's output port.
class MidiActionEngineTest : public Test::MidiManagerFixture {
protected:
    void SetUp() override
    {
        MidiManagerFixture::SetUp();
        TMidiRouter::ForgetDestructionForTesting();
        system->setEndpoints(1, {{"Keys"}});
        system->setEndpoints(0, {{"Synth"}, {"Spare"}});
        midi->SetSuspended(0);
        TMidiAliasManager::instance()->AddAlias("Main", "Synth", atMidiOut);
        engine.reset(new TTransEngine());
        midi->Open(0, 1, 0);
        midi->Open(0, 0, 0);
        midi->Open(1, 0, 0);
    }
    void TearDown() override
    {
        engine.reset();
        MidiManagerFixture::TearDown();
        TMidiRouter::ForgetDestructionForTesting();
    }

    std::unique_ptr<TTransEngine> engine;
};

TEST_F(MidiActionEngineTest, AVariableCarriesFromInputToOutput)
{
    TPresetHandler* project = engine->GetPresetHandler();
    project->AddPreset(BString("Main"));
    auto* translator = new TTransMsg();
    translator->CreateEmpty(BString("Velocity to volume"));
    translator->SetupFromExportedStrings(BString("MID1903Cpp"),
                                         BString("MID2MIDA00010004MainB007pp"), nullptr);
    project->GetPreset(0)->Add(translator);

    inputDevice(0)->receive({0x90, 0x3C, 0x40});
    inputDevice(0)->receive({0x90, 0x3D, 0x40}); // not this key: passed on untranslated

    EXPECT_EQ(outputDevice(0)->packedSent(), (std::vector<unsigned int>{0x4007B0}));
    EXPECT_TRUE(outputDevice(1)->packedSent().empty());
    const TTransStats& stats = engine->GlobalTransParams()->stats;
    EXPECT_EQ(stats.incoming, 2);
    EXPECT_EQ(stats.triggered, 1);
    EXPECT_EQ(stats.outgoing, 1);
}

// One project through the engine: a note is translated to MIDI on the spot, another switches
// presets and a third opens a file, the last two on the dispatcher.
TEST_F(MidiActionEngineTest, OneProjectTranslatesSwitchesPresetsAndOpensAFile)
{
    TestSupport::RecordingOpener opener;
    TPresetHandler* project = engine->GetPresetHandler();
    project->SetFilename(BString("/music/sets/show.qrxp"));
    const struct {
        const char* name;
        const char* in;
        const char* out;
    } rows[] = {
        {"Velocity to volume", "MID1903Cpp", "MID2MIDA00010004MainB007pp"},
        {"To the live preset", "MID1903D40", "Pres020004Live"},
        {"Show the notes", "MID1903E40", "ExF10009notes.txt0000"},
    };
    project->AddPreset(BString("Main"));
    project->AddPreset(BString("Live"));
    for (const auto& row : rows) {
        auto* translator = new TTransMsg();
        translator->CreateEmpty(BString(row.name));
        translator->SetupFromExportedStrings(BString(row.in), BString(row.out), nullptr);
        project->GetPreset(0)->Add(translator);
    }
    project->GetPreset(0)->SetActive(1);
    project->GetPreset(1)->SetActive(0);

    inputDevice(0)->receive({0x90, 0x3C, 0x21});
    inputDevice(0)->receive({0x90, 0x3E, 0x40});
    inputDevice(0)->receive({0x90, 0x3D, 0x40});

    const auto eventually = [](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return done();
    };
    ASSERT_TRUE(eventually([&] { return opener.starts() == 1; }));
    ASSERT_TRUE(eventually([&] { return project->GetPreset(1)->IsActive() == 1; }));
    EXPECT_EQ(project->GetPreset(0)->IsActive(), 0);
    EXPECT_EQ(outputDevice(0)->packedSent(), (std::vector<unsigned int>{0x2107B0}));
    EXPECT_EQ(opener.lastArguments(), std::vector<std::string>{"file:///music/sets/notes.txt"});
    // Outgoing actions count when they run or are queued, so all three have counted by now.
    const TTransStats& stats = engine->GlobalTransParams()->stats;
    EXPECT_EQ(relaxedLoad(stats.triggered), 3);
    EXPECT_EQ(relaxedLoad(stats.outgoing), 3);
    // The dispatcher ends with the engine, before the opener's stand-in goes.
    engine.reset();
}

} // namespace
} // namespace Tr
