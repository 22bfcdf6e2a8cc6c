// The master's states, its steps as UpState runs them, the process-wide functions and the
// order of its teardown.

#include "app/tqzmaster.h"

#include <dirent.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/files/fileutils.h"
#include "foundation/text/exception.h"
#include "midi/midimanagerdev.h"
#include "model/errormessage.h"
#include "platform/cf/cfstring.h"
#include "platform/midi/midiservices.h"
#include "runtime/tlogger.h"
#include "runtime/ttransengine.h"
#include "tests/app/mastertestsupport.h"
#include "tests/model/projectfile_example.h"

namespace Tr {
namespace {

using AppTest::MasterTest;
using AppTest::RecordingListener;
using AppTest::TestMaster;
using Steps = std::vector<std::string>;

int threadCount()
{
    int n = 0;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (dirent* e = ::readdir(dir))
            if (e->d_name[0] != '.')
                ++n;
        ::closedir(dir);
    }
    return n;
}

class LifecycleTest : public MasterTest {
protected:
    // Brings a new master to the state through the steps the window calls.
    void reach(TestMaster& m, int state)
    {
        if (state >= 1)
            m.Create(BString(program.c_str()));
        if (state >= 2)
            m.Init();
        if (state >= 3)
            m.ParseCommandlineArgs();
        if (state >= 4)
            m.LoadSettings();
        if (state >= 5)
            m.Start(0);
        if (state >= 6) {
            temp.write("show.qrxp", test::kExampleProject);
            m.FProjectFilename = BString(temp.file("show.qrxp").c_str());
            ASSERT_EQ(m.LoadProject(0, 0, 0), 1);
        }
        if (state >= 7)
            m.SaveSettings();
        if (state >= 8)
            m.Close();
        ASSERT_EQ(m.GetState(), state);
    }
};

TEST_F(LifecycleTest, UpStateRunsTheMissingStepsInOrderEachOnce)
{
    const struct Row {
        int from;
        THQZHLState target;
        Steps steps;
        int state;
    } rows[] = {
        {0, hlProjectLoaded, {"Create@0", "Init@1", "LoadSettings@3", "Start@4"}, 5},
        // Each target stops at the state before it.
        {0, hlStarted, {"Create@0", "Init@1", "LoadSettings@3"}, 4},
        {0, hlSettingsLoaded, {"Create@0", "Init@1"}, 3},
        {0, hlCommandLineParsed, {"Create@0", "Init@1"}, 2},
        {0, hlInitialised, {"Create@0"}, 1},
        {0, hlCreated, {}, 0},
        {1, hlProjectLoaded, {"Init@1", "LoadSettings@3", "Start@4"}, 5},
        // The command-line pass runs unseen between Init and LoadSettings: state 3 shows it.
        {2, hlProjectLoaded, {"LoadSettings@3", "Start@4"}, 5},
        {3, hlProjectLoaded, {"LoadSettings@3", "Start@4"}, 5},
        {4, hlProjectLoaded, {"Start@4"}, 5},
        {5, hlProjectLoaded, {}, 5},
        {6, hlProjectLoaded, {}, 6},
        {3, hlSettingsSaved, {}, 3},
        {4, hlSettingsSaved, {}, 4},
        {6, hlSettingsSaved, {}, 6},
        {3, hlClosed, {}, 3},
        {4, hlClosed, {"SaveSettings@4"}, 7},
        {5, hlClosed, {"SaveSettings@5"}, 7},
        {6, hlClosed, {"SaveSettings@6"}, 7},
        {7, hlClosed, {}, 7},
        {8, hlProjectLoaded, {}, 8},
        {8, hlClosed, {}, 8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "from " << row.from << " to " << row.target);
        TestMaster& m = makeMaster();
        reach(m, row.from);
        m.steps.clear();
        m.UpState(row.target);
        EXPECT_EQ(m.steps, row.steps);
        EXPECT_EQ(m.GetState(), row.state);
    }
}

TEST_F(LifecycleTest, LoadingAProjectOnANewMasterRunsEveryEarlierStepOnce)
{
    // The default project beside the program.
    temp.write("XQV.1 Celvix.qrxp", test::kExampleProject);
    TestMaster& m = makeMaster();
    m.SetProgramFilename(BString(program.c_str()));
    EXPECT_EQ(m.LoadProject(0, 0, 1), 1);
    EXPECT_EQ(m.steps, (Steps{"Create@0", "Init@1", "LoadSettings@3", "Start@4"}));
    EXPECT_EQ(m.GetState(), hlProjectLoaded);
}

TEST_F(LifecycleTest, StartResumesMidiOnlyOnTheFirstStart)
{
    TestMaster& m = makeMaster();
    RecordingListener listener;
    reach(m, 4);
    MidiManager* midi = MidiManager::instance();
    ASSERT_EQ(midi->IsSuspended(), 1);
    m.Start(0);
    m.Start(1);
    EXPECT_EQ(midi->IsSuspended(), 1);
    EXPECT_EQ(m.GetState(), hlStarted);
    const Steps expected = {"init", "loadSettings", "settingsLoaded", "starting", "started"};
    EXPECT_EQ(listener.events, expected);

    TestMaster& other = makeMaster();
    other.Start();
    EXPECT_EQ(MidiManager::instance()->IsSuspended(), 0);
}

TEST_F(LifecycleTest, TheCloseOptionKeepsStartFromDoingAnything)
{
    TestMaster& m = makeMaster();
    TStringList args;
    args.Add(BString("-close"));
    m.Create(BString(program.c_str()), args);
    reach(m, 1);
    m.UpState(hlStarted);
    m.steps.clear();
    m.Start(1);
    EXPECT_EQ(m.GetState(), hlSettingsLoaded);
    EXPECT_EQ(m.steps, (Steps{"Start@4"}));
    // Nothing is saved either, also not by closing.
    m.Close();
    EXPECT_EQ(temp.names(), std::vector<std::string>{});
}

TEST_F(LifecycleTest, CreateWithoutAProgramFileShowsTheErrorAndStaysBare)
{
    TestMaster& m = makeMaster();
    m.Create();
    EXPECT_EQ(m.GetState(), hlCreated);
    EXPECT_EQ(presenter.boxes,
              std::vector<std::string>{
                  "Error: Error: TQZMaster must be initialized with program filename!"});
    EXPECT_EQ(GetGlobalErrorHandler(), nullptr);
    EXPECT_EQ(m.params(), nullptr);
    EXPECT_TRUE(m.settingsFilename().isEmpty());
    // Later steps run with empty names, and no project loads.
    EXPECT_EQ(m.LoadProject(0, 0, 1), 0);
    EXPECT_EQ(m.GetState(), hlStarted);
}

TEST_F(LifecycleTest, CreateFromProcessArgumentsTakesTheProgramAndTheRest)
{
    TestMaster& m = makeMaster();
    std::string exe = program;
    std::string arg = "-debug";
    char* argv[] = {exe.data(), arg.data(), nullptr};
    m.Create(2, argv);
    EXPECT_STREQ(TQZMaster::GetProgramFilename().c_str(), program.c_str());
    EXPECT_EQ(GetGlobalErrorHandler(), &m);
    ASSERT_NE(m.params(), nullptr);
    EXPECT_TRUE(m.params()->ProjectFile.isEmpty());
    EXPECT_TRUE(m.params()->SettingsFile.isEmpty());
    m.ParseCommandlineArgs();
    EXPECT_EQ(m.GetDebug(), 1);
}

TEST_F(LifecycleTest, InitMakesTheProgramsVirtualPortAndTellsEarlyListeners)
{
    // A listener may register before the master exists.
    RecordingListener listener;
    TestMaster& m = makeMaster();
    m.Create(BString(program.c_str()));
    EXPECT_EQ(m.Init(), 1);
    EXPECT_EQ(m.Init(), 1);
    EXPECT_EQ(listener.events, Steps{"init"});
    EXPECT_EQ(m.GetPresetHandler()->GetOwnListenerCount(), 2); // the engine and the master
    int own = 0;
    for (std::size_t i = 0; i < sim.GetNumberOfSources(); ++i) {
        cf::StringRef name = nullptr;
        if (sim.ObjectGetStringProperty(sim.GetSource(i), midisys::Property::Name, &name) ==
            midisys::kNoErr) {
            if (std::string(BString(name).c_str()) == "From XQV.1 Celvix")
                ++own;
            cf::Release(name);
        }
    }
    EXPECT_EQ(own, 1);
}

TEST_F(LifecycleTest, CloseOnAnEarlyMasterStillTearsEverythingDown)
{
    plug("Synth", false, true);
    TestMaster& m = makeMaster();
    RecordingListener listener;
    m.Create(BString(program.c_str()));
    MidiManager* midi = MidiManager::instance();
    midi->SetSuspended(0);
    const int synth = midi->GetDevIndex(BString("Synth"), 0);
    ASSERT_GE(synth, 0);
    midi->Open(synth, 0, 0);
    midi->SetSuspended(1);
    ASSERT_TRUE(midi->GetDevDescriptor(synth, 0)->IsOpen());
    ASSERT_TRUE(midi->isDetectingMIDIDeviceChanges());

    std::vector<std::string> seen;
    listener.hook = [&](const std::string& event) {
        const bool open = midi->GetDevDescriptor(synth, 0)->IsOpen();
        seen.push_back(event + (m.FEngine != nullptr ? " engine" : " no-engine") +
                       (open ? " open" : " closed") +
                       (midi->isDetectingMIDIDeviceChanges() ? " detecting" : ""));
    };
    m.Close();
    // Ports close even while MIDI is suspended; the engine goes after the closing notice.
    EXPECT_EQ(seen, (Steps{"closing engine open", "closed no-engine closed"}));
    EXPECT_EQ(m.GetState(), hlClosed);
    EXPECT_EQ(m.params(), nullptr);
    EXPECT_EQ(sink.messages().back(), "0 ended.");

    // Closing again does nothing.
    sink.clear();
    m.Close();
    EXPECT_EQ(listener.events.size(), 2u);
    EXPECT_EQ(sink.messages(), std::vector<std::string>{});
}

TEST_F(LifecycleTest, DestroyingTheMasterLeavesNothingRunning)
{
    const int before = threadCount();
    {
        TestMaster& m = makeMaster();
        m.Create(BString(program.c_str()));
        m.setModes(1, 0); // the logger's dispatcher thread runs too
        ASSERT_NE(m.logger(), nullptr);
        ASSERT_TRUE(m.logger()->isStarted());
        m.Start(1);
        EXPECT_GT(threadCount(), before);
        // Closing ends the threads that call into the master, the logger's among them.
        m.Close();
        EXPECT_FALSE(m.logger()->isStarted());
        master.reset();
    }
    EXPECT_TRUE(qzMasterWasFreed.load());
    EXPECT_FALSE(MidiManager::IsInstanceAllocated());
    EXPECT_FALSE(TMidiAliasManager::IsInstanceAllocated());
    EXPECT_EQ(GetGlobalErrorHandler(), nullptr);
    EXPECT_TRUE(TQZMaster::GetProgramFilename().isEmpty());
    zmidilib::shutdownLibrary();
    EXPECT_TRUE(AppTest::eventually([&] { return threadCount() <= before; }))
        << threadCount() << " threads, " << before << " before";
}

TEST_F(LifecycleTest, TheProcessWideMasterIsMadeOnceAndFreedOnce)
{
    EXPECT_FALSE(isQZMasterAllocated());
    // Nothing to free: the freed mark stays unset.
    FreeQZMaster();
    EXPECT_FALSE(qzMasterWasFreed.load());

    TQZMaster* first = GetQZMaster();
    ASSERT_NE(first, nullptr);
    EXPECT_NE(dynamic_cast<THeadlessQZMaster*>(first), nullptr);
    EXPECT_EQ(GetQZMaster(), first);
    EXPECT_TRUE(isQZMasterAllocated());
    // The program file is the running program, or its bundle-like folder.
    EXPECT_FALSE(TQZMaster::GetProgramFilename().isEmpty());

    TQZMaster::Free();
    EXPECT_FALSE(isQZMasterAllocated());
    EXPECT_TRUE(qzMasterWasFreed.load());
    EXPECT_EQ(g_master.load(), nullptr);

    // Asked again it makes a second master, which never counts as allocated.
    forgetMidiSingletons();
    static int made = 0;
    SetQZMasterFactory([]() -> TQZMaster* {
        ++made;
        return new THeadlessQZMaster();
    });
    TQZMaster* second = GetQZMaster();
    SetQZMasterFactory(nullptr);
    EXPECT_EQ(made, 1);
    EXPECT_FALSE(isQZMasterAllocated());
    FreeQZMaster();
    EXPECT_EQ(g_master.load(), nullptr);
    (void)second;
}

TEST(ApplicationBundlePath, IsTheAppFolderAroundTheProgram)
{
    const struct {
        const char* program;
        const char* expected;
    } rows[] = {
        {"/opt/XQV.1 Celvix.app/Contents/MacOS/celvix", "/opt/XQV.1 Celvix.app"},
        {"/XQV.1 Celvix.app/Contents/MacOS/x", "/XQV.1 Celvix.app"},
        {"/opt/bin/celvix", "/opt/bin/celvix"},
        {"/opt/Celvix/Contents/MacOS/celvix", "/opt/Celvix/Contents/MacOS/celvix"},
        {"/opt/.app/Contents/MacOS/celvix", "/opt/.app"},
        {"/Contents/MacOS/celvix", "/Contents/MacOS/celvix"},
        {"celvix", "celvix"},
        {"", ""},
    };
    for (const auto& row : rows)
        EXPECT_STREQ(ApplicationBundlePathFor(BString(row.program)).c_str(), row.expected)
            << row.program;
    EXPECT_FALSE(GetApplicationBundlePath().isEmpty());
}

TEST_F(LifecycleTest, ListenersRegisterOnceAndLeaveInOrder)
{
    RecordingListener a;
    RecordingListener b;
    RecordingListener c;
    TQZMaster::AddListener(&a);
    TQZMaster::AddListener(nullptr);
    std::vector<std::string> order;
    a.hook = [&](const std::string&) { order.push_back("a"); };
    b.hook = [&](const std::string&) { order.push_back("b"); };
    c.hook = [&](const std::string&) { order.push_back("c"); };
    TQZMaster::RemoveListener(&b);
    TQZMaster::RemoveListener(&b);
    TestMaster& m = makeMaster();
    m.Create(BString(program.c_str()));
    m.Init();
    EXPECT_EQ(order, (std::vector<std::string>{"a", "c"}));

    // Once the master was freed the list is gone for good.
    closeAndDelete();
    forgetMidiSingletons();
    RecordingListener late;
    master.reset(new TestMaster(&presenter));
    TestMaster& next = *master;
    next.Create(BString(program.c_str()));
    next.Init();
    EXPECT_EQ(late.events, Steps{});
}

TEST_F(LifecycleTest, StartUpInstallsTheMidiSystemTheEnvironmentNamesAndShutDownRemovesIt)
{
    midisys::uninstall(&sim);
    ::setenv("XQV_MIDI_SYSTEM", "InProcess", 1);
    makeMaster();
    midisys::MidiServices* chosen = midisys::installedServices();
    EXPECT_NE(chosen, nullptr);
    EXPECT_NE(chosen, &sim);
    closeAndDelete();
    EXPECT_EQ(midisys::installedServices(), nullptr);

    // A value it does not know stops the start-up with its reason, never a silent fallback.
    forgetMidiSingletons();
    ::setenv("XQV_MIDI_SYSTEM", "loopback", 1);
    try {
        TestMaster refused(&presenter);
        ADD_FAILURE() << "a master was made with an unknown MIDI system";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("XQV_MIDI_SYSTEM"), std::string::npos) << e.what();
    }
    EXPECT_EQ(midisys::installedServices(), nullptr);
    ::unsetenv("XQV_MIDI_SYSTEM");
    midisys::install(&sim);
}

} // namespace
} // namespace Tr
