// Loading and starting projects as the listeners see it, the used aliases and their ports,
// static aliases, and the documents beside a project.

#include "app/tqzmaster.h"

#include <string>
#include <vector>

#include "midi/midimanagerdev.h"
#include "model/tpresethandler.h"
#include "tests/app/mastertestsupport.h"
#include "tests/model/projectfile_example.h"
#include "tests/support/recordingopener.h"

namespace Tr {
namespace {

using AppTest::MasterTest;
using AppTest::RecordingListener;
using AppTest::TestMaster;
using Events = std::vector<std::string>;
using Names = std::vector<std::string>;

// Every kind of use of a port alias; "Shared" is used by both presets and the route.
constexpr const char* kAliasProject =
    "[MIDI.routes]\n"
    "In0=RouteIn\n"
    "Out0=Shared\n"
    "\n"
    "[Preset.0]\n"
    "Name=One\n"
    "Active=1\n"
    "PresetSwitchIgnore=0\n"
    "DefaultInPorts=MIDA00010006PresIn\n"
    "DefaultOutPorts=MIDA00010006Shared\n"
    "Name0=Both sides\n"
    "Incoming0=MID2MIDA00010007TransIn903Cpp\n"
    "Outgoing0=MID2MIDA00010008TransOutB007pp\n"
    "Options0=Actv01Stop00OutO00\n"
    "\n"
    "[Preset.1]\n"
    "Name=Two\n"
    "Active=0\n"
    "PresetSwitchIgnore=0\n"
    "DefaultOutPorts=MIDA00010006Shared\n"
    "\n"
    "[Project]\n"
    "Version=2\n"
    "DefaultInPorts=MIDA00010006ProjIn\n"
    "DefaultOutPorts=MIDA00010007ProjOut\n"
    "\n";

constexpr const char* kEmptyProject = "[Project]\nVersion=2\nAuthor=Nobody\n\n";

Names names(const TMidiAliasList& list)
{
    Names result;
    for (int i = 0; i < list.count; ++i)
        result.push_back(list.GetAlias(i)->name.c_str());
    return result;
}

class ProjectTest : public MasterTest {
protected:
    // A started master; MIDI resumed unless told otherwise.
    TestMaster& started(int resumeMidi = 1)
    {
        TestMaster& m = makeMaster();
        m.Create(BString(program.c_str()));
        m.Start(resumeMidi);
        return m;
    }
    std::string write(const std::string& name, const char* text)
    {
        temp.write(name, text);
        return temp.file(name);
    }
    int load(TestMaster& m, const std::string& file, int start = 1)
    {
        m.FProjectFilename = BString(file.c_str());
        return m.LoadProject(0, 0, start);
    }
    MidiManagerDev* entry(const char* name, int isInput)
    {
        MidiManager* midi = MidiManager::instance();
        const int index = midi->GetDevIndex(BString(name), isInput);
        return index >= 0 ? midi->GetDevDescriptor(index, isInput) : nullptr;
    }
    bool isOpen(const char* name, int isInput)
    {
        MidiManagerDev* e = entry(name, isInput);
        return e != nullptr && e->IsOpen();
    }
};

TEST_F(ProjectTest, FirstLoadThenReplacingLoadAsTheListenersSeeThem)
{
    const std::string first = write("first.qrxp", test::kExampleProject);
    const std::string second = write("second.qrxp", test::kExampleProject);
    TestMaster& m = started();
    RecordingListener listener;

    EXPECT_EQ(load(m, first), 1);
    EXPECT_EQ(listener.events, (Events{"projectLoading " + first, "undetected Keys Synth",
                                       "projectLoaded " + first, "projectStarted " + first}));
    EXPECT_EQ(m.GetState(), hlProjectLoaded);
    EXPECT_TRUE(sink.contains("0 Loaded Project file."));

    listener.events.clear();
    EXPECT_EQ(load(m, second), 1);
    EXPECT_EQ(listener.events,
              (Events{"projectLoading " + second, "projectClosed", "undetected Keys Synth",
                      "projectLoaded " + second, "projectStarted " + second}));
    EXPECT_EQ(presenter.boxes, Names{});
}

TEST_F(ProjectTest, FailedAndImpossibleLoads)
{
    const std::string broken = write("broken.qrxp", "[Preset.0]\nName=No version\n\n");
    TestMaster& m = started();
    RecordingListener listener;

    // A broken file: the error box, one loaded notice, no start.
    EXPECT_EQ(load(m, broken), 0);
    EXPECT_EQ(listener.events, (Events{"projectLoading " + broken, "projectLoaded " + broken}));
    ASSERT_EQ(presenter.boxes.size(), 1u);
    EXPECT_EQ(presenter.boxes[0].rfind("Error: ", 0), 0u);
    EXPECT_EQ(m.GetState(), hlStarted);

    // A missing file and no name at all: nobody is told.
    listener.events.clear();
    presenter.boxes.clear();
    const std::string missing = temp.file("missing.qrxp");
    EXPECT_EQ(load(m, missing), 0);
    EXPECT_EQ(presenter.boxes,
              Names{"Error: ERROR: Project file does not exist: \n" + missing});
    EXPECT_EQ(load(m, ""), 0);
    EXPECT_EQ(presenter.boxes.size(), 1u);
    EXPECT_EQ(listener.events, Events{});
}

TEST_F(ProjectTest, AnUnstartedLoadStartsOnResetAndOnlyInStateSix)
{
    const std::string file = write("show.qrxp", test::kExampleProject);
    TestMaster& m = started();
    RecordingListener listener;
    EXPECT_EQ(m.ResetProject(), 0); // nothing loaded yet
    EXPECT_EQ(load(m, file, 0), 1);
    EXPECT_EQ(listener.events.back(), "projectLoaded " + file);
    EXPECT_EQ(m.ResetProject(), 1);
    EXPECT_EQ(listener.events.back(), "projectStarted " + file);
    EXPECT_EQ(m.IsProjectNotEmpty(), 1);

    m.SaveSettings();
    EXPECT_EQ(m.GetState(), hlSettingsSaved);
    EXPECT_EQ(m.ResetProject(), 0);
    m.CloseProject();
    EXPECT_EQ(m.GetState(), hlStarted);
    EXPECT_EQ(listener.events.back(), "projectClosed");
    EXPECT_EQ(m.IsProjectNotEmpty(), 0);
}

TEST_F(ProjectTest, TheCommandLinesProjectIsLoadedOnceInPlaceOfAnyOther)
{
    const std::string named = write("named.qrxp", test::kExampleProject);
    const std::string other = write("other.qrxp", kEmptyProject);
    TestMaster& m = started();
    m.params()->ProjectFile = BString(named.c_str());
    EXPECT_EQ(load(m, other), 1);
    EXPECT_STREQ(m.FProjectFilename.c_str(), named.c_str());
    EXPECT_TRUE(m.params()->ProjectFile.isEmpty());
    EXPECT_EQ(load(m, other), 1);
    EXPECT_STREQ(m.FProjectFilename.c_str(), other.c_str());
}

TEST_F(ProjectTest, UsedAliasesComeOnceInFirstUseOrder)
{
    const std::string file = write("aliases.qrxp", kAliasProject);
    TestMaster& m = started();
    ASSERT_EQ(load(m, file), 1);
    TMidiAliasList used;
    used.Add(TMidiAliasManager::instance()->GetAliasByName(BString("Stale"), atMidiIn, 1));
    m.FillUsedAliases(used);
    EXPECT_EQ(names(used),
              (Names{"ProjIn", "ProjOut", "PresIn", "Shared", "TransIn", "TransOut", "RouteIn"}));

    // Static aliases count for binding and opening, not in the used list itself.
    m.addStaticAlias(BString("Pedal"), 1);
    m.addStaticAlias(BString("Pedal"), 1);
    m.addStaticAlias(nullptr);
    EXPECT_EQ(names(m.staticAliases()), Names{"Pedal"});
    m.FillUsedAliases(used);
    EXPECT_EQ(used.count, 7);
    m.removeStaticAlias(BString("Pedal"), 0); // no such MIDI OUT alias
    m.removeStaticAlias(nullptr);
    EXPECT_EQ(names(m.staticAliases()), Names{"Pedal"});
    m.removeStaticAlias(BString("Pedal"), 1);
    EXPECT_EQ(names(m.staticAliases()), Names{});
}

TEST_F(ProjectTest, AliasesAreBoundToPortsOfTheirName)
{
    plug("Keys", true, false);
    plug("Synth", false, true);
    const std::string file = write("show.qrxp", test::kExampleProject);
    TestMaster& m = started();
    RecordingListener listener;
    // A serial-port alias takes a MIDI IN port.
    TMidiAlias* serial =
        TMidiAliasManager::instance()->GetAliasByName(BString("Keys"), atSerialPort, 1);
    m.addStaticAlias(serial);
    TMidiAlias* lost = TMidiAliasManager::instance()->GetAliasByName(BString("Lost"), atMidiOut, 1);
    m.addStaticAlias(lost);

    ASSERT_EQ(load(m, file), 1);
    EXPECT_EQ(listener.events[1], "undetected Lost");
    TMidiAliasManager* aliases = TMidiAliasManager::instance();
    EXPECT_STREQ(aliases->GetAliasByName(BString("Keys"), atMidiIn, 0)->deviceName.c_str(),
                 "Keys");
    EXPECT_STREQ(aliases->GetAliasByName(BString("Synth"), atMidiOut, 0)->deviceName.c_str(),
                 "Synth");
    EXPECT_STREQ(serial->deviceName.c_str(), "Keys");
    EXPECT_TRUE(lost->deviceName.isEmpty());

    // Everything bound: the listeners hear an empty list.
    m.removeStaticAlias(lost);
    listener.events.clear();
    m.HandleAliasAssignments(1);
    EXPECT_EQ(listener.events, Events{"undetected"});
    m.HandleAliasAssignments(0);
    EXPECT_EQ(listener.events.size(), 1u);
}

TEST_F(ProjectTest, WithoutUsedAliasesNobodyHearsOfThem)
{
    const std::string file = write("empty.qrxp", kEmptyProject);
    TestMaster& m = started();
    RecordingListener listener;
    ASSERT_EQ(load(m, file), 1);
    EXPECT_EQ(listener.events, (Events{"projectLoading " + file, "projectLoaded " + file,
                                       "projectStarted " + file}));
}

TEST_F(ProjectTest, PortsOpenAndCloseWithTheUsedAliases)
{
    plug("Keys", true, false);
    plug("Synth", false, true);
    plug("Other", false, true);
    const std::string file = write("show.qrxp", test::kExampleProject);
    TestMaster& m = started();
    ASSERT_EQ(load(m, file), 1);
    MidiManager* midi = MidiManager::instance();
    midi->Open(midi->GetDevIndex(BString("Other"), 0), 0, 0);
    ASSERT_TRUE(isOpen("Other", 0));

    // The answer no changes nothing, not even the port to close.
    EXPECT_EQ(m.openCloseDevsAccordingToUsedAliases(1), 0);
    EXPECT_EQ(presenter.boxes,
              Names{"Confirm: Do you want to open the MIDI ports used in this preset now?"});
    EXPECT_FALSE(isOpen("Keys", 1));
    EXPECT_FALSE(isOpen("Synth", 0));
    EXPECT_TRUE(isOpen("Other", 0));

    presenter.answers = {1};
    EXPECT_EQ(m.openCloseDevsAccordingToUsedAliases(1), 1);
    EXPECT_TRUE(isOpen("Keys", 1));
    EXPECT_TRUE(isOpen("Synth", 0));
    EXPECT_FALSE(isOpen("Other", 0));

    // Nothing to change: nothing asked.
    presenter.boxes.clear();
    EXPECT_EQ(m.openCloseDevsAccordingToUsedAliases(1), 0);
    EXPECT_EQ(presenter.boxes, Names{});
    EXPECT_EQ(m.GetFirstOpenMidiDevice(true), midi->GetDevIndex(BString("Keys"), 1));
}

TEST_F(ProjectTest, AnAbsentPortStaysPendingWithAMessage)
{
    TestMaster& m = started();
    TMidiAliasManager::instance()->AddAlias(BString("Ghost"), BString("Gone"), atMidiOut);
    m.addStaticAlias(BString("Ghost"), 0);
    EXPECT_EQ(m.openCloseDevsAccordingToUsedAliases(0), 1);
    EXPECT_TRUE(sink.contains("2 Error: MIDI device 'Gone' does not exist\nPlease plug it in "
                              "or assign a new device to this alias."));
    MidiManagerDev* ghost = entry("Gone", 0);
    ASSERT_NE(ghost, nullptr);
    EXPECT_EQ(ghost->IsPending(), 1);

    // It opens once it is plugged in.
    plug("Gone", false, true);
    MidiManager::instance()->RefreshDevList(1, 0, 1);
    EXPECT_TRUE(AppTest::eventually([&] { return isOpen("Gone", 0); }));
}

TEST_F(ProjectTest, OnlyOnePortOpens)
{
    plug("A", false, true);
    plug("B", false, true);
    TestMaster& m = started();
    MidiManager* midi = MidiManager::instance();
    const int a = midi->GetDevIndex(BString("A"), 0);
    const int b = midi->GetDevIndex(BString("B"), 0);
    EXPECT_EQ(m.GetFirstOpenMidiDevice(false), -1);
    EXPECT_EQ(m.OpenOnlyOneMidiDevice(a, false), 1);
    EXPECT_EQ(m.GetFirstOpenMidiDevice(false), a);
    EXPECT_EQ(m.OpenOnlyOneMidiDevice(a, false), 1);
    EXPECT_EQ(m.OpenOnlyOneMidiDevice(b, false), 1);
    EXPECT_FALSE(isOpen("A", 0));
    EXPECT_TRUE(isOpen("B", 0));
    EXPECT_EQ(m.OpenOnlyOneMidiDevice(1000, false), 0);
    EXPECT_FALSE(isOpen("B", 0));
    EXPECT_EQ(m.OpenOnlyOneMidiDevice(b, false), 1);
    EXPECT_EQ(m.OpenOnlyOneMidiDevice(-1, false), 1);
    EXPECT_EQ(m.GetFirstOpenMidiDevice(false), -1);
}

TEST_F(ProjectTest, DocumentsAreOfferedInOrderAndOpened)
{
    TestSupport::RecordingOpener opener;
    const std::string file = write("show.qrxp", test::kExampleProject);
    const std::string notes = write("show.txt", "notes");
    write("show.url", "[InternetShortcut]\nURL=https://example.org\n");
    TestMaster& m = started();
    m.FProjectFilename = BString(file.c_str());
    EXPECT_EQ(m.hasProjectDocuments(), 0); // state 5

    // Confirmation on: two questions, documentation first; only the yes is opened.
    presenter.answers = {1, 0};
    EXPECT_EQ(m.LoadProject(0, 1, 1), 1);
    EXPECT_EQ(m.hasProjectDocuments(), 1);
    EXPECT_EQ(presenter.boxes,
              (Names{"Confirm: The project has associated documentation in .txt format.\nDo "
                     "you want to open it now?",
                     "Confirm: The project has an associated web page.\nDo you want to see it "
                     "now?"}));
    ASSERT_EQ(opener.starts(), 1);
    ASSERT_EQ(opener.lastArguments().size(), 1u);
    EXPECT_NE(opener.lastArguments()[0].find(notes), std::string::npos);

    // Confirmation off: both open without a question, also outside state 6.
    presenter.boxes.clear();
    m.setConfirmProjectDocs(0);
    m.CloseProject();
    EXPECT_EQ(m.hasProjectDocuments(), 0);
    m.ShowProjectDocuments(0);
    EXPECT_EQ(opener.starts(), 3);
    EXPECT_EQ(presenter.boxes, Names{});

    TStringList extensions;
    extensions.Add(BString(".keep"));
    m.FillProjectDocExtensions(extensions);
    EXPECT_EQ(extensions.Count(), 9);
    EXPECT_STREQ(extensions.GetString(0).c_str(), ".keep");
    EXPECT_STREQ(extensions.GetString(8).c_str(), ".url");
}

} // namespace
} // namespace Tr
