#include "platform/midi/midisystemchoice.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "foundation/text/exception.h"
#include "midi/midibytes.h"
#include "midi/midimanager.h"
#include "midi/mididevchangenotifier.h"
#include "midi/system/midimacfactory.h"
#include "midi/virtual/zmidifactory.h"
#include "midi/virtual/zmidilib.h"
#include "midi/virtual/zmidimminit.h"
#include "midi/virtual/zmidiportcount.h"
#include "platform/mainloop/mainloop.h"
#include "platform/midi/alsa/alsamidiservices.h"
#include "platform/midi/inprocess/inprocessmidiservices.h"
#include "tests/support/midisingletons.h"
#include "tests/support/virtualportfixture.h"

namespace Tr {
namespace midisys {
namespace {

/** Sets the choice variable (null: unsets it) while it lives; restores the old value. */
class ChoiceVariable {
public:
    explicit ChoiceVariable(const char* value)
    {
        if (const char* old = std::getenv(kMidiSystemVariable)) {
            hadOld_ = true;
            old_ = old;
        }
        set(value);
    }
    ~ChoiceVariable() { set(hadOld_ ? old_.c_str() : nullptr); }
    ChoiceVariable(const ChoiceVariable&) = delete;
    ChoiceVariable& operator=(const ChoiceVariable&) = delete;

private:
    static void set(const char* value)
    {
        if (value != nullptr)
            setenv(kMidiSystemVariable, value, 1);
        else
            unsetenv(kMidiSystemVariable);
    }
    bool hadOld_ = false;
    std::string old_;
};

std::string show(const char* value) { return value != nullptr ? '"' + std::string(value) + '"' : "unset"; }

class MidiSystemChoice : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(installedServices(), nullptr) << "left installed by another test"; }
    void TearDown() override
    {
        UninstallChosenSystem();
        EXPECT_EQ(installedServices(), nullptr);
    }
};

TEST_F(MidiSystemChoice, TheSequencerByDefaultAndTheInProcessSystemOnlyWhenAsked)
{
    const struct {
        const char* value;
        bool inProcess;
    } rows[] = {
        {nullptr, false},     {"", false},         {"alsa", false},      {"ALSA", false},
        {"Alsa", false},      {"inprocess", true}, {"InProcess", true},  {"INPROCESS", true},
    };
    for (const auto& row : rows) {
        ChoiceVariable variable(row.value);
        MidiServices* made = InstallChosenSystem();
        ASSERT_NE(made, nullptr) << show(row.value);
        EXPECT_EQ(installedServices(), made) << show(row.value);
        EXPECT_EQ(&services(), made) << show(row.value);
        EXPECT_EQ(dynamic_cast<InProcessMidiServices*>(made) != nullptr, row.inProcess) << show(row.value);
        EXPECT_EQ(dynamic_cast<AlsaMidiServices*>(made) != nullptr, !row.inProcess) << show(row.value);
        // A second call keeps the first choice.
        EXPECT_EQ(InstallChosenSystem(), nullptr) << show(row.value);
        EXPECT_EQ(installedServices(), made) << show(row.value);
        UninstallChosenSystem();
        EXPECT_EQ(installedServices(), nullptr) << show(row.value);
    }
}

TEST_F(MidiSystemChoice, AnyOtherValueIsRefusedByNameAndInstallsNothing)
{
    const struct {
        const char* value;
        const char* message;
    } rows[] = {
        {"sim", "Unknown MIDI system \"sim\" in the environment variable XQV_MIDI_SYSTEM; use \"alsa\" or \"inprocess\"."},
        {"in-process", "Unknown MIDI system \"in-process\" in the environment variable XQV_MIDI_SYSTEM; use \"alsa\" or \"inprocess\"."},
        {" alsa", "Unknown MIDI system \" alsa\" in the environment variable XQV_MIDI_SYSTEM; use \"alsa\" or \"inprocess\"."},
        {"alsa2", "Unknown MIDI system \"alsa2\" in the environment variable XQV_MIDI_SYSTEM; use \"alsa\" or \"inprocess\"."},
        {"inprocess\n", "Unknown MIDI system \"inprocess?\" in the environment variable XQV_MIDI_SYSTEM; use \"alsa\" or \"inprocess\"."},
    };
    for (const auto& row : rows) {
        ChoiceVariable variable(row.value);
        try {
            InstallChosenSystem();
            ADD_FAILURE() << show(row.value) << " was accepted";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), row.message) << show(row.value);
        }
        EXPECT_EQ(installedServices(), nullptr) << show(row.value);
    }
}

TEST_F(MidiSystemChoice, AnImplementationInstalledBeforeStaysAndIsNotDeleted)
{
    InProcessMidiServices own;
    install(&own);
    for (const char* value : {"inprocess", "alsa"}) {
        ChoiceVariable variable(value);
        EXPECT_EQ(InstallChosenSystem(), nullptr) << value;
        EXPECT_EQ(installedServices(), &own) << value;
        UninstallChosenSystem();
        EXPECT_EQ(installedServices(), &own) << value;
    }
    uninstall(&own);
    // Uninstalled by its owner: the next call chooses again.
    ChoiceVariable variable("inprocess");
    EXPECT_NE(InstallChosenSystem(), nullptr);
}

// The sequencer's implementation on a machine without one, chosen as the application does:
// the system backend lists nothing, device-change detection falls back to its poller, and
// adding a virtual port fails with the status the user is shown.
class ChosenSystemWithoutSequencer : public Tr::Test::MidiSingletonsTest {
protected:
    void SetUp() override
    {
        if (access("/dev/snd/seq", F_OK) == 0)
            GTEST_SKIP() << "skipped: this machine has a sequencer (/dev/snd/seq); the "
                            "programs labelled alsa cover it";
        ASSERT_EQ(installedServices(), nullptr) << "left installed by another test";
        Tr::Test::MidiSingletonsTest::SetUp();
        MainLoop::pump();
        MidiMacFactory::ForgetDestructionForTesting();
        ZMIDIFactory::ForgetDestructionForTesting();
        ForgetGlobalMidiClientForTesting();
    }
    void TearDown() override
    {
        Tr::Test::MidiSingletonsTest::TearDown();
        zmidilib::shutdownLibrary();
        ZMIDIFactory::ForgetDestructionForTesting();
        UninstallChosenSystem();
        ForgetGlobalMidiClientForTesting();
        MainLoop::pump();
    }
};

TEST_F(ChosenSystemWithoutSequencer, ListsNothingPollsAndRefusesVirtualPorts)
{
    for (const char* value : {static_cast<const char*>(nullptr), "alsa"}) {
        SCOPED_TRACE(show(value));
        ChoiceVariable variable(value);
        MidiServices* made = InstallChosenSystem();
        ASSERT_NE(dynamic_cast<AlsaMidiServices*>(made), nullptr);
        EXPECT_FALSE(static_cast<AlsaMidiServices*>(made)->available());
        ClientRef client = 1;
        EXPECT_EQ(services().ClientCreate(nullptr, nullptr, nullptr, &client), kServerStartErr);
        EXPECT_EQ(client, 0u);

        MidiManager::AddInitializer(new ZMIDI_MMInit);
        MidiPortMac_Register();
        MidiManager* midi = MidiManager::instance();
        midi->SetSuspended(0);
        MidiDeviceFactory* system = midi->GetFactory(Tr::MidiTypeSystem);
        ASSERT_NE(system, nullptr);
        EXPECT_EQ(system->GetNumDevs(1), 0);
        EXPECT_EQ(system->GetNumDevs(0), 0);
        EXPECT_EQ(midi->GetExistingDevCount(1), 0);
        EXPECT_EQ(midi->GetExistingDevCount(0), 0);
        MIDIDevChangeNotifier* notifier = midi->GetDevChangeNotifier();
        ASSERT_NE(notifier, nullptr);
        ASSERT_TRUE(MainLoop::runUntil([&] { return notifier->IsPolling() != 0; }, 20000));
        EXPECT_FALSE(notifier->IsListening());
        EXPECT_EQ(GetGlobalMidiClientRef(), 0u);

        Tr::Test::ScriptedDialogs dialogs({TMessageDlgService::Answer::Ok});
        EXPECT_FALSE(AddVirtualMidiPort("Synth", 0));
        ASSERT_EQ(dialogs.asked.size(), 1u);
        EXPECT_EQ(dialogs.asked[0].text, "Unable to add virtual MIDI port \"Synth\":\r\n"
                                         "Internal error; there is no current MIDI setup object.");
        EXPECT_EQ(ZMIDI_GetPortCount(), 0);

        reset();
        zmidilib::shutdownLibrary();
        MidiMacFactory::ForgetDestructionForTesting();
        ZMIDIFactory::ForgetDestructionForTesting();
        UninstallChosenSystem();
        ForgetGlobalMidiClientForTesting();
    }
}

}  // namespace
}  // namespace midisys
}  // namespace Tr
