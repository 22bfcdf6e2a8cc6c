// The whole road without windows: a master started with a command line that names the
// hand-written project loads it, opens its ports on the in-process MIDI system, translates a
// note from a device to a destination, and closes with its settings written.

#include "app/tqzmaster.h"

#include <string>
#include <vector>

#include "foundation/files/fileutils.h"
#include "foundation/files/tinifile.h"
#include "tests/app/mastertestsupport.h"
#include "tests/model/projectfile_example.h"

namespace Tr {
namespace {

using AppTest::MasterTest;
using AppTest::RecordingListener;
using Bytes = std::vector<uint8_t>;

TEST_F(MasterTest, ACommandLineProjectTranslatesANoteAndTheSettingsAreWritten)
{
    const Sim::AddedDevice keys = plug("Keys", true, false);
    const Sim::AddedDevice synth = plug("Synth", false, true);
    temp.write("show.qrxp", test::kExampleProject);
    const std::string project = temp.file("show.qrxp");

    AppTest::TestMaster& m = makeMaster();
    RecordingListener listener;
    std::string exe = program;
    std::string option = "-project";
    std::string file = project;
    char* argv[] = {exe.data(), option.data(), file.data(), nullptr};
    m.Create(3, argv);

    // The window's order of steps.
    m.Init();
    m.ParseCommandlineArgs();
    ASSERT_EQ(m.HasCloseParam(), 0);
    EXPECT_EQ(m.LoadSettings(), 1);
    m.Start(1);
    ASSERT_EQ(m.LoadProject(0, 0, 1), 1);
    EXPECT_STREQ(m.FProjectFilename.c_str(), project.c_str());
    EXPECT_EQ(m.openCloseDevsAccordingToUsedAliases(0), 1);
    EXPECT_EQ(presenter.boxes, std::vector<std::string>{});

    ASSERT_EQ(sim.inject(keys.sources[0], {0x90, 0x3C, 0x40}), midisys::kNoErr);
    ASSERT_TRUE(sim.waitForCaptured(synth.destinations[0], 1, 20000));
    ASSERT_TRUE(sim.waitIdle(20000));
    const auto sent = sim.captured(synth.destinations[0]);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes, (Bytes{0xB0, 0x07, 0x40}));

    m.Close();
    EXPECT_EQ(m.GetState(), hlClosed);
    const std::string settings = temp.path() + "/.Zorvan/XQV.1 Celvix.qrxs";
    EXPECT_TRUE(FileExists(BString(settings.c_str())));
    EXPECT_TRUE(sink.contains("0 Settings saved successfully to " + settings + "."));
    TIniFile ini(BString(settings.c_str()));
    ASSERT_EQ(ini.ReadFromFileNoException(), 1);
    EXPECT_EQ(ini.SectionExists(BString("MIDI.alias")), 1);

    const std::vector<std::string> tail(listener.events.end() - 4, listener.events.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"saveSettings", "settingsSaved", "closing",
                                              "closed"}));
    master.reset();
    EXPECT_FALSE(MidiManager::IsInstanceAllocated());
}

} // namespace
} // namespace Tr
