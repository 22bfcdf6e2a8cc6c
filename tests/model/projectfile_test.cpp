#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <gtest/gtest.h>

#include "foundation/containers/tstringlist.h"
#include "foundation/files/tinifile.h"
#include "foundation/text/exception.h"
#include "midi/tmidialias.h"
#include "midi/tmidialiaslist.h"
#include "midi/tmidirouter.h"
#include "model/tglobaltranslateparams.h"
#include "model/tpresethandler.h"
#include "model/ttransaction.h"
#include "model/ttransmsg.h"
#include "tests/model/projectfile_example.h"
#include "tests/model/projecttestsupport.h"
#include "tests/support/tempfolder.h"

namespace Tr {
namespace {

using test::RecordingErrors;
using test::RecordingProjectListener;
using test::Report;
using TestSupport::TempFolder;
using Events = std::vector<std::string>;

BString B(const std::string& s) {
    return BString(s.c_str());
}

// A project file from its sections; every section ends with the empty line the writer puts.
std::string File(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines)
        s += l + "\n";
    return s;
}

const char* const kCorrupt = "Incoming Action corrupt or not supported: ";

class ProjectFileTest : public ::testing::Test {
protected:
    ProjectFileTest() : project(&params, &own) {}

    // Loads the text as a file named name; returns the preset count.
    int load(const std::string& text, int keep = 0, const char* name = "p.qrxs") {
        folder.write(name, text);
        return project.Load(B(folder.file(name)), &errors, keep, 0);
    }

    std::string save(const char* name = "out.qrxs") {
        EXPECT_EQ(1, project.Save(B(folder.file(name)), &errors));
        return folder.readFile(name);
    }

    void expectUnlocked() {
        EXPECT_EQ(0, project.GetProjectLock().getWriterCount());
        EXPECT_EQ(0, project.GetProjectLock().getReaderCount());
        EXPECT_EQ(0, project.GetUpdateCount());
        EXPECT_EQ(0, project.IsLoading());
    }

    TempFolder folder;
    TGlobalTranslateParams params;
    RecordingProjectListener own;
    RecordingErrors errors;
    TPresetHandler project;
};

TEST_F(ProjectFileTest, TheExampleLoadsAndSavesByteForByte) {
    EXPECT_EQ(2, load(test::kExampleProject));
    expectUnlocked();
    EXPECT_EQ((Events{"Property", "PresetList"}), own.take());
    EXPECT_STREQ("First line\nSecond line", project.GetComments().c_str());
    EXPECT_EQ(1, TMidiRouter::instance()->GetValidCount());
    ASSERT_EQ(3, project.GetPreset(0)->GetCount());
    EXPECT_EQ(1, project.GetPreset(1)->GetTransMsg(0)->IsStop());
    EXPECT_EQ("Keys", std::string(project.GetPreset(0)->GetDefaultInPorts().GetAlias(0)->name.c_str()));
    // Every action type of the example is linked in, so nothing is reported; corrupt and
    // unknown action texts have tests of their own.
    EXPECT_TRUE(errors.reports.empty());
    EXPECT_EQ(test::kExampleProject, save());
    // And again from what was written.
    EXPECT_EQ(2, load(folder.readFile("out.qrxs")));
    EXPECT_EQ(test::kExampleProject, save("again.qrxs"));
}

TEST_F(ProjectFileTest, VersionRules) {
    const std::string preset =
        "[Preset.0]\nName=[always active]\nActive=1\nPresetSwitchIgnore=0\nName0=x\n"
        "Incoming0=TsT11in\nOutgoing0=\nOptions0=Actv01Stop00OutO01\nOutputOriginal0=0\n"
        "Stop0=yes\n\n";
    struct Row {
        const char* version;  // null: no key
        bool fails;
        int version_read;
        int alwaysActive;
        int legacy;  // the legacy keys were read
        int warned;
    } rows[] = {
        {nullptr, true, 0, 0, 0, 0}, {"", true, 0, 0, 0, 0},    {"-1", true, 0, 0, 0, 0},
        {"abc", false, 0, 1, 1, 0},  {"0", false, 0, 1, 1, 0},  {"1", false, 1, 1, 0, 0},
        {"2", false, 2, 1, 0, 0},    {"3", false, 3, 0, 0, 1},
    };
    for (const Row& row : rows) {
        const std::string label = row.version ? row.version : "(missing)";
        project.SetAuthorName(BString("before"));
        errors.reports.clear();
        std::string text = preset + "[Project]\n";
        if (row.version)
            text += std::string("Version=") + row.version + "\n";
        text += "Author=Jo\n\n";
        if (row.fails) {
            EXPECT_THROW(load(text), Exception) << label;
            expectUnlocked();
            // The former project was closed already and stays closed.
            EXPECT_EQ(0, project.GetCount()) << label;
            EXPECT_TRUE(project.GetAuthorName().isEmpty()) << label;
            continue;
        }
        EXPECT_EQ(1, load(text)) << label;
        EXPECT_EQ(row.version_read, project.GetVersion()) << label;
        TTransList* p = project.GetPreset(0);
        EXPECT_EQ(row.alwaysActive, p->IsAlwaysActive()) << label;
        EXPECT_EQ(row.legacy, p->GetTransMsg(0)->IsStop()) << label;
        EXPECT_EQ(row.legacy ? 0 : 1, p->GetTransMsg(0)->GetOutputOriginal()) << label;
        EXPECT_EQ(static_cast<size_t>(row.warned), errors.reports.size()) << label;
    }
    errors.reports.clear();
    EXPECT_THROW(load("[Project]\nVersion=\n\n"), Exception);
    try {
        load("[Project]\nAuthor=x\n\n");
    } catch (const Exception& e) {
        EXPECT_STREQ("This project file not compatible with this version of Quenrel. \nPlease "
                     "try to get an updated project file.",
                     e.what());
    }
    load(preset + "[Project]\nVersion=3\n\n");
    ASSERT_EQ(1u, errors.reports.size());
    EXPECT_EQ(0, errors.reports[0].type);
    EXPECT_EQ(&project, errors.reports[0].sender);
    EXPECT_EQ(0u, errors.reports[0].text.find("This project file was created with a later version"));
}

TEST_F(ProjectFileTest, FlagsAndAlwaysActiveNames) {
    struct Row {
        const char* name;
        const char* active;
        const char* ignore;
        int isActive, alwaysActive;
    } rows[] = {
        {"(always active)", "yes", "", 1, 1}, {"[ALWAYS ACTIVE]", "True", "0", 1, 0},
        {"Main", "on", "Y", 0, 1},            {"Main", "", "t", 0, 1},
        {"Main", "1", "n", 1, 0},
    };
    for (const Row& row : rows) {
        load(std::string("[Preset.0]\nName=") + row.name + "\nActive=" + row.active +
             "\nPresetSwitchIgnore=" + row.ignore + "\n\n[Project]\nVersion=2\n\n");
        EXPECT_EQ(row.isActive, project.GetPreset(0)->IsActive()) << row.name << row.active;
        EXPECT_EQ(row.alwaysActive, project.GetPreset(0)->IsAlwaysActive()) << row.name;
    }
}

TEST_F(ProjectFileTest, GapsEndThePresetAndTranslatorLists) {
    const std::string text = File({"[Preset.0]", "Name=A", "Name0=t0", "Incoming0=TsT11a",
                                   "Options1=Actv00Stop00OutO01", "Name3=t3",
                                   "Incoming3=TsT11c", "", "[Preset.2]", "Name=C", "",
                                   "[Project]", "Version=2", ""});
    EXPECT_EQ(1, load(text));
    TTransList* p = project.GetPreset(0);
    ASSERT_EQ(2, p->GetCount());
    EXPECT_EQ(0, p->GetTransMsg(1)->IsActive());
    EXPECT_TRUE(p->GetTransMsg(1)->GetName().isEmpty());
    // Entry 1 has no trigger and is not saved; nothing follows the gap.
    const std::string saved = save();
    EXPECT_NE(std::string::npos, saved.find("Name0=t0\nIncoming0=TsT11a\nOutgoing0=\n"));
    EXPECT_EQ(std::string::npos, saved.find("Name1="));
}

TEST_F(ProjectFileTest, KeepAppendsAndKeepsPortsForEmptyValues) {
    load(test::kExampleProject);
    own.take();
    const std::string more = File({"[Preset.0]", "Name=Extra", "", "[Project]", "Version=2",
                                   "Author=Someone else", "DefaultInPorts=", ""});
    EXPECT_EQ(3, load(more, 1, "more.qrxs"));
    EXPECT_EQ("Main Live Extra", std::string(project.GetPreset(0)->GetRawName().c_str()) + " " +
                                     project.GetPreset(1)->GetRawName().c_str() + " " +
                                     project.GetPreset(2)->GetRawName().c_str());
    EXPECT_STREQ("Someone else", project.GetAuthorName().c_str());
    EXPECT_TRUE(project.GetAuthorContact().isEmpty());
    EXPECT_EQ(folder.file("more.qrxs"), project.GetFilename().c_str());
    EXPECT_EQ(1, project.GetDefaultInPorts().count);
    EXPECT_EQ(1, project.GetDefaultOutPorts().count);
    // "MIDA0000" is not empty: it empties the list.
    load(File({"[Project]", "Version=2", "DefaultOutPorts=MIDA0000", ""}), 1, "m2.qrxs");
    EXPECT_EQ(0, project.GetDefaultOutPorts().count);
    EXPECT_EQ(3, project.GetCount());
}

TEST_F(ProjectFileTest, EmptyPortListsOfProjectAndPreset) {
    load(File({"[Preset.0]", "Name=A", "Active=1", "", "[Project]", "Version=2", ""}));
    const std::string saved = save();
    EXPECT_NE(std::string::npos, saved.find("DefaultInPorts=MIDA0000\nDefaultOutPorts=MIDA0000\n"));
    EXPECT_EQ(std::string::npos, saved.find("[Preset.0]\nName=A\nActive=1\nPresetSwitchIgnore=0\nD"));
    EXPECT_EQ(std::string::npos, saved.find("[MIDI.routes]"));
}

TEST_F(ProjectFileTest, ACorruptTranslatorIsReportedOnceAndWrittenBack) {
    const std::string text =
        File({"[Preset.0]", "Name=Main", "Active=1", "PresetSwitchIgnore=0", "Name0=ok",
              "Incoming0=TsT11in", "Outgoing0=", "Options0=Actv01Stop00OutO01", "Name1=broken",
              "Incoming1=TsT1!x", "Outgoing1=XXXX0001", "Options1=Actv01Stop00OutO01JunkData",
              "Name2=newer", "Incoming2=ZZZZ0001", "Outgoing2=",
              "Options2=Actv01Stop00OutO01", "", "[Project]", "Version=2", ""});
    EXPECT_EQ(1, load(text));
    const std::string prefix = "Error while loading preset 'Main', Translator '# 1: broken':\r\n    ";
    TTransMsg* broken = project.GetPreset(0)->GetTransMsg(1);
    EXPECT_EQ((std::vector<Report>{
                  {broken, 1, prefix + kCorrupt + "TsT1"},
                  {broken, 1, prefix + "Outgoing Action corrupt or not supported: XXXX"},
                  {broken, 1, prefix + "corrupt options: JunkData"},
                  {project.GetPreset(0)->GetTransMsg(2), 1,
                   "Error while loading preset 'Main', Translator '# 2: newer':\r\n    " +
                       std::string(kCorrupt) + "ZZZZ"}}),
              errors.reports);
    const std::string saved = save();
    EXPECT_NE(std::string::npos,
              saved.find("Name1=broken\nIncoming1=TsT1!x\nOutgoing1=XXXX0001\n"
                         "Options1=Actv01Stop00OutO01JunkData\nName2=newer\nIncoming2=ZZZZ0001\n"
                         "Outgoing2=\nOptions2=Actv01Stop00OutO01\n"));
}

TEST_F(ProjectFileTest, AnUnreadablePortListFailsTheLoadAndLeavesNoHalfPreset) {
    const std::string text =
        File({"[Preset.0]", "Name=Good", "", "[Preset.1]", "Name=Bad", "DefaultInPorts=MIDA0001FFFFab",
              "Name0=x", "Incoming0=TsT11in", "", "[Project]", "Version=2", ""});
    EXPECT_THROW(load(text), Exception);
    expectUnlocked();
    ASSERT_EQ(1, project.GetCount());
    EXPECT_STREQ("Good", project.GetPreset(0)->GetRawName().c_str());
    EXPECT_EQ((Events{"Property", "PresetList"}), own.take());
}

TEST_F(ProjectFileTest, AFileThatCannotBeReadLeavesTheProjectAlone) {
    load(test::kExampleProject);
    try {
        project.Load(B(folder.file("missing.qrxs")), &errors, 0, 0);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ("Error reading file: " + folder.file("missing.qrxs"), e.what());
    }
    EXPECT_EQ(2, project.GetCount());
}

int saveUnderFileSizeLimit(void* context) {
    auto* fixture = static_cast<std::pair<TPresetHandler*, std::string>*>(context);
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{512, 512};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
        return 2;
    RecordingErrors errors;
    const int saved = fixture->first->Save(BString(fixture->second.c_str()), &errors);
    if (saved != 0)
        return 3;
    return errors.reports.size() == 1 && errors.reports[0].text == "Error saving project to file." &&
                   errors.reports[0].type == 0
               ? 0
               : 4;
}

TEST_F(ProjectFileTest, AFailedSaveReportsAndKeepsTheOldFile) {
    load(test::kExampleProject);
    const std::string old = "[Project]\nVersion=2\nAuthor=old\n\n";
    folder.write("keep.qrxs", old);
    folder.write("plainfile", "x");
    own.take();
    errors.reports.clear();
    // No folder can be made below a plain file.
    EXPECT_EQ(0, project.Save(B(folder.file("plainfile/sub/x.qrxs")), &errors));
    EXPECT_EQ((std::vector<Report>{{&project, 0, "Error saving project to file."}}), errors.reports);
    EXPECT_EQ(Events{}, own.take());
    EXPECT_EQ(folder.file("p.qrxs"), project.GetFilename().c_str());
    std::pair<TPresetHandler*, std::string> context{&project, folder.file("keep.qrxs")};
    EXPECT_EQ(0, TestSupport::runInChild(saveUnderFileSizeLimit, &context));
    EXPECT_EQ(old, folder.readFile("keep.qrxs"));
}

TEST_F(ProjectFileTest, PresetsTravelAsTheirSectionLines) {
    load(test::kExampleProject);
    TStringList lines;
    project.GetPreset(0)->ExportToStrings(lines);
    ASSERT_GT(lines.Count(), 5);
    EXPECT_STREQ("Name=Main", lines.GetString(0).c_str());
    errors.reports.clear();
    own.take();
    EXPECT_EQ(1, project.InsertPresetFromExportedStrings(1, lines, nullptr));
    EXPECT_STREQ("Main (1)", project.GetPreset(1)->GetRawName().c_str());
    EXPECT_EQ(3, project.GetPreset(1)->GetCount());
    TStringList empty;
    empty.Add(BString("Name=Nothing"));
    EXPECT_EQ(0, project.InsertPresetFromExportedStrings(0, empty, nullptr));
    EXPECT_EQ(3, project.GetCount());
    TTransList outside(1);
    EXPECT_EQ(1, outside.ImportFromStrings(lines, nullptr));
    EXPECT_EQ(0, outside.ImportFromStrings(empty, nullptr));
    expectUnlocked();
}

TEST(CopyIniSectionTest, CopiesAllButTheLastLinesKey) {
    TMemIniFile source;
    source.WriteString(BString("s"), BString("a"), BString("1"));
    source.WriteString(BString("s"), BString("b"), BString("2"));
    TMemIniFile destination;
    EXPECT_EQ(1, CopyIniSection(source, destination, BString("s")));
    EXPECT_STREQ("1", destination.ReadString(BString("s"), BString("a"), BString("-")).c_str());
    EXPECT_EQ(0, destination.ValueExists(BString("s"), BString("b")));
    EXPECT_EQ(0, CopyIniSection(source, destination, BString("missing")));

    TempFolder folder;
    folder.write("f.ini", "[sec]\n;note\na=1\nb=2\n\n");
    TMemIniFile read(BString(folder.file("f.ini").c_str()));
    ASSERT_EQ(1, read.ReadFromFileNoException());
    TMemIniFile copy;
    EXPECT_EQ(1, CopyIniSection(read, copy, BString("sec")));
    EXPECT_STREQ("2", copy.ReadString(BString("sec"), BString("b"), BString("-")).c_str());
    TStringList lines;
    copy.ReadSectionEntries(BString("sec"), lines);
    EXPECT_EQ(2, lines.Count());
}

}  // namespace
}  // namespace Tr
