#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/containers/tstringlist.h"
#include "foundation/files/tinifile.h"
#include "model/tglobaltranslateparams.h"
#include "model/tpresethandler.h"
#include "model/ttransmsg.h"
#include "tests/model/projectfile_example.h"
#include "tests/model/projecttestsupport.h"

namespace Tr {
namespace {

std::vector<std::string> Lines(const TStringList& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(list.GetString(i).c_str());
    return out;
}

void LoadExample(TPresetHandler& project) {
    TMemIniFile ini;
    TStringList lines(BString(test::kExampleProject));
    ini.ParseStrings(lines);
    project.LoadFromIni(ini, BString("/home/jo/projects/Demo set.qrxs"), nullptr, 0, 0);
}

// The listing of the hand-written project while no action type is installed: every action
// shows as the unknown action that keeps its text.
TEST(ProjectExport, ListsTheExampleProject) {
    TGlobalTranslateParams params;
    TPresetHandler project(&params, nullptr);
    LoadExample(project);
    TStringList lines;
    project.ExportAsText(lines);
    const std::string sep(61, '_');
    EXPECT_EQ((std::vector<std::string>{
                  "Project: Demo set",
                  " Author:   Jo Example",
                  " Contact:  jo@example.org",
                  " Website:  https://example.org",
                  " Copyright:(c) 2026 Jo Example",
                  " Comments:",
                  "First line\nSecond line",
                  "",
                  " Project MIDI IN ports:   Keys",
                  " Project MIDI OUT ports:  Synth",
                  sep,
                  "[x] Preset 0: Main",
                  " Default MIDI IN ports:   Keys",
                  " Default MIDI OUT ports:  Synth",
                  "",
                  "[x] Translator 0.0: Note to volume",
                  "Options: swallow",
                  "Incoming: MIDI 90 3C pp",
                  "Rules:",
                  "  if pp==1 then qq=qq+5",
                  "  Goto \"end\"",
                  "Outgoing: MIDI B0 07 pp, to port Synth",
                  "",
                  "[x] Translator 0.1: Start fade",
                  "Incoming: MIDI B0 40 7F",
                  "Outgoing: Timer 10 times \"Fade\": 250 ms (initial delay: 1000 ms)",
                  "",
                  "[x] Translator 0.2: Fade step",
                  "Incoming: On timer \"Fade\"",
                  "Outgoing: MIDI B0 07 qq",
                  "",
                  sep,
                  "[ ] Preset 1: Live",
                  "",
                  "[x] Translator 1.0: Back to main",
                  "Options: stop",
                  "Incoming: MIDI C0 05",
                  "Outgoing: activate only preset \"Main\", delay:500 millisec",
                  "",
              }),
              Lines(lines));
}

TEST(ProjectExport, BareProjectsPresetsAndTranslators) {
    TPresetHandler project(nullptr, nullptr);
    project.SetFilename(BString("plain"));
    project.SetComments(BString("  one line  "));
    project.AddPreset(BString(""));
    TTransList* p = project.GetPreset(0);
    p->SetActive(0);
    auto* t = test::NewTranslator("no trigger", -1, 1);
    t->SetStop(1);
    p->Add(t);
    TStringList lines;
    project.ExportAsText(lines);
    EXPECT_EQ((std::vector<std::string>{"Project: plain", " Comments: one line",
                                        std::string(61, '_'), "[ ] Preset 0: (unnamed)", "",
                                        "[x] Translator 0.0: no trigger", "Options: stop", ""}),
              Lines(lines));

    TStringList alone;
    p->ExportAsText(alone, -1);
    EXPECT_EQ((std::vector<std::string>{"[ ] Preset: (unnamed)", "",
                                        "[x] Translator 0: no trigger", "Options: stop", ""}),
              Lines(alone));
    TStringList one;
    t->ExportAsText(one, -1, 3);
    EXPECT_EQ((std::vector<std::string>{"[x] Translator: no trigger", "Options: stop"}), Lines(one));
}

}  // namespace
}  // namespace Tr
