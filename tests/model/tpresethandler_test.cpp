#include "model/tpresethandler.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/containers/tstringlist.h"
#include "foundation/files/tinifile.h"
#include "foundation/system/autodelete.h"
#include "foundation/text/exception.h"
#include "midi/midimanager.h"
#include "midi/tmidialias.h"
#include "midi/tmidialiaslist.h"
#include "midi/tmidialiasmanager.h"
#include "midi/tmidirouter.h"
#include "model/tglobaltranslateparams.h"
#include "runtime/tttmanager.h"
#include "tests/model/projecttestsupport.h"

namespace Tr {
namespace {

using test::NewTranslator;
using test::RecordingErrors;
using test::RecordingLog;
using test::RecordingProjectListener;
using test::Report;
using Events = std::vector<std::string>;

class ProjectTest : public ::testing::Test {
protected:
    ProjectTest() : project(&params, &own) { params.logListener = &log; }

    // Presets from a picture: one character each, 'X' active, '.' inactive, 'A' always-active
    // and active, 'a' always-active and inactive; named P0, P1, ...
    void makePresets(const char* picture) {
        for (int i = 0; picture[i] != 0; ++i) {
            TTransList* p = project.CreatePreset(i);
            p->Rename(BString("P") + BString::fromInt(i));
            const char c = picture[i];
            p->SetAlwaysActive(c == 'A' || c == 'a');
            p->SetActive(c == 'A' || c == 'X');
        }
        own.take();
    }

    std::string picture() {
        std::string s;
        for (int i = 0; i < project.GetCount(); ++i) {
            TTransList* p = project.GetPreset(i);
            s += p->IsAlwaysActive() ? (p->IsActive() ? 'A' : 'a') : (p->IsActive() ? 'X' : '.');
        }
        return s;
    }

    std::string names() {
        std::string s;
        for (int i = 0; i < project.GetCount(); ++i)
            s += std::string(i ? " " : "") + project.GetPreset(i)->GetRawName().c_str();
        return s;
    }

    RecordingLog log;
    TGlobalTranslateParams params;
    RecordingProjectListener own;
    TPresetHandler project;
};

// --- Close, start and kill -----------------------------------------------------------------

TEST_F(ProjectTest, ClosingTellsTheSequenceWithoutRoutes) {
    makePresets("XX");
    project.GetPreset(0)->Add(NewTranslator("t", 1));
    project.GetPreset(1)->Add(NewTranslator("t", 1));
    own.take();
    project.Close();
    EXPECT_EQ((Events{"Property", "PresetProperty P0", "Active P0 -1", "PresetProperty P1",
                      "Active P1 -1", "TransList P0", "TransList P1", "Property", "PresetList",
                      "Closed"}),
              own.take());
    EXPECT_EQ(0, project.GetCount());
    EXPECT_EQ(0, project.IsProjectNotEmpty());
}

TEST_F(ProjectTest, ClosingWithRoutesTellsOneMorePropertyChange) {
    makePresets("X");
    TMemIniFile ini;
    ini.WriteString(BString("MIDI.routes"), BString("In0"), BString("Keys"));
    ini.WriteString(BString("MIDI.routes"), BString("Out0"), BString("Synth"));
    TMidiRouter::instance()->LoadFromIni(ini);
    EXPECT_EQ(1, TMidiRouter::instance()->GetValidCount());
    own.take();
    project.Close();
    EXPECT_EQ((Events{"Property", "PresetProperty P0", "Active P0 -1", "Property", "Property",
                      "PresetList", "Closed"}),
              own.take());
    EXPECT_EQ(0, TMidiRouter::instance()->GetValidCount());
}

TEST_F(ProjectTest, AnEmptyProjectClosesSilentlyAndRoutesAloneMakeItNonEmpty) {
    project.Close();
    EXPECT_EQ(Events{}, own.take());
    project.SetAuthorName(BString("Jo"));
    own.take();
    project.Close();
    EXPECT_EQ((Events{"Property", "PresetList", "Closed"}), own.take());
    EXPECT_TRUE(project.GetAuthorName().isEmpty());
}

TEST_F(ProjectTest, StartRestoresStoredFlagsTellsLoadedThenTheActivePresets) {
    makePresets("..X");
    project.GetPreset(0)->SetStoredActive(1);
    project.GetPreset(1)->SetStoredActive(0);
    project.GetPreset(2)->SetStoredActive(0);
    params.globals[5] = 9;
    RecordingProjectListener global;
    RegisterGlobalPresetChangeListener(&global);
    struct Repeat : TTimerCustomCallback {
        virtual ~Repeat() = default;
        void OnTimerCustomCallback(const BString&) override {}
    } repeat;
    GetTransTimerManager()->StartCustomTimer(BString("repeat"), 100000, 1, 0, &repeat);
    project.StartProject();
    UnregisterGlobalPresetChangeListener(&global);
    EXPECT_EQ((Events{"PresetProperty P0", "PresetProperty P2", "Loaded", "Active P0 0"}),
              own.take());
    EXPECT_EQ((Events{"PresetProperty P0", "PresetProperty P2", "Loaded", "Active P0 0"}),
              global.take());
    EXPECT_EQ("X..", picture());
    EXPECT_EQ(0, params.globals[5]);
    EXPECT_EQ(0, GetTransTimerManager()->GetActiveCount());
}

TEST_F(ProjectTest, KillSilencesTheOwnListenersButNotTheGlobalOnes) {
    makePresets("X");
    RecordingProjectListener global;
    RegisterGlobalPresetChangeListener(&global);
    RegisterGlobalPresetChangeListener(&global);
    project.Kill();
    UnregisterGlobalPresetChangeListener(&global);
    EXPECT_EQ(Events{}, own.take());
    // The preset property change needs an own listener; the rest reaches the global one once.
    EXPECT_EQ((Events{"Property", "Active P0 -1", "Property", "PresetList", "Closed"}),
              global.take());
}

TEST_F(ProjectTest, UpdatesNestAndOnlyTheLastEndTells) {
    project.BeginUpdate();
    project.BeginUpdate();
    project.SetAuthorName(BString("muted"));
    project.EndUpdate();
    EXPECT_EQ(Events{}, own.take());
    project.EndUpdate();
    EXPECT_EQ((Events{"Property", "PresetList"}), own.take());
    project.EndUpdate();
    EXPECT_EQ(Events{}, own.take());
}

TEST_F(ProjectTest, PresetPropertyChangesNeedAnOwnListenerListChangesDoNot) {
    makePresets(".");
    RecordingProjectListener global;
    RegisterGlobalPresetChangeListener(&global);
    project.GetPreset(0)->Rename(BString("Bass"));
    EXPECT_EQ(Events{"PresetProperty Bass"}, global.take());
    project.RemoveOwnListener(&own);
    project.GetPreset(0)->Rename(BString("Lead"));
    project.GetPreset(0)->Add(NewTranslator("t", 1));
    UnregisterGlobalPresetChangeListener(&global);
    EXPECT_EQ(Events{"TransList Lead"}, global.take());
}

// --- Switching -----------------------------------------------------------------------------

TEST_F(ProjectTest, NextAndPreviousFollowTheirTables) {
    struct Row {
        const char* start;
        bool next;
        const char* expected;
    } rows[] = {
        {"AX.a", true, "A.Xa"},  {"A.Xa", true, "AX.a"},  {".XX.", true, "..X."},
        {".XX.", false, ".X.."}, {"....", true, "X..."},  {"....", false, "...X"},
        {"a.a.", true, "aXa."},  {"a.a.", false, "a.aX"}, {"aA", true, "aA"},
        {"aA", false, "aA"},     {"X", true, "X"},        {"X", false, "X"},
        {"..X", true, "X.."},    {"X..", false, "..X"},   {"", true, ""},
    };
    for (const Row& row : rows) {
        project.Close();
        makePresets(row.start);
        if (row.next)
            project.NextPreset();
        else
            project.PreviousPreset();
        EXPECT_EQ(row.expected, picture()) << row.start << (row.next ? " next" : " previous");
    }
}

TEST_F(ProjectTest, NextOnTheOnlyActivePresetChangesNothingAndTellsNothing) {
    makePresets("aXa");
    project.NextPreset();
    EXPECT_EQ(Events{}, own.take());
}

TEST_F(ProjectTest, ExclusiveSwitchTellsInPositionOrder) {
    makePresets("XaX.");
    EXPECT_EQ(1, project.ChangePresetIndex(3, nullptr));
    EXPECT_EQ((Events{"PresetProperty P0", "Active P0 0", "PresetProperty P2", "Active P2 2",
                      "PresetProperty P3", "Active P3 3"}),
              own.take());
    EXPECT_EQ(".a.X", picture());
}

TEST_F(ProjectTest, ExclusiveSwitchToAnAlwaysActivePresetAndBack) {
    makePresets("Xa.");
    EXPECT_EQ(1, project.ChangePresetIndex(1, nullptr));
    EXPECT_EQ((Events{"PresetProperty P0", "Active P0 0", "PresetProperty P1", "Active P1 1",
                      "PresetProperty P1"}),
              own.take());
    EXPECT_EQ(1, project.IsIgnoredPresetSelected());
    EXPECT_EQ(1, project.getFirstActivePresetIndex());
    EXPECT_EQ(1, project.ChangePresetIndex(-1, nullptr));
    EXPECT_EQ(Events{"PresetProperty null"}, own.take());
    EXPECT_EQ(0, project.IsIgnoredPresetSelected());
    EXPECT_EQ(-1, project.getFirstActivePresetIndex());
    EXPECT_EQ(".A.", picture());
}

TEST_F(ProjectTest, ExclusiveSwitchOutOfBoundsOrByUnknownName) {
    makePresets("XAX");
    RecordingErrors errors;
    EXPECT_EQ(0, project.ChangePresetIndex(7, &errors));
    EXPECT_EQ(".A.", picture());
    own.take();
    EXPECT_EQ(0, project.ChangePreset(BString("Nope"), &errors));
    EXPECT_EQ(Events{}, own.take());
    EXPECT_EQ((std::vector<Report>{{&project, 0, "Preset index 7 out of bounds."},
                                   {&project, 1, "Preset 'Nope' not found."}}),
              errors.reports);
    EXPECT_EQ(1, project.ChangePreset(BString("P2"), &errors));
    EXPECT_EQ(".AX", picture());
}

TEST_F(ProjectTest, PresetSwitcherKindsTestThenAct) {
    params.logGeneral = 1;
    struct Row {
        const char* start;
        TPresetChangeType kind;
        const char* name;
        int number;
        const char* expected;
        const char* logLine;
    } rows[] = {
        {"X..", pcNext, "", 0, ".X.", nullptr},
        {"X..", pcPrevious, "", 0, "..X", nullptr},
        {"X.a", pcOnlyByName, "P2", 0, "..A", nullptr},
        {"X..", pcOnlyByName, "Nope", 0, "X..", "Cannot find preset named 'Nope'"},
        {"X..", pcOnlyByNumber, "", 1, ".X.", nullptr},
        {"X..", pcOnlyByNumber, "", 5, "X..", "Cannot find preset with index 5"},
        {"X.a", pcActivateByName, "P2", 0, "X.A", nullptr},
        {"X..", pcActivateByName, "Nope", 0, "X..", "Cannot find preset named 'Nope'"},
        {"X..", pcActivateByNumber, "", 2, "X.X", nullptr},
        {"X.A", pcDeactivateByName, "P2", 0, "X.a", nullptr},
        {"X..", pcDeactivateByNumber, "", 0, "...", nullptr},
        {"X..", pcDeactivateByNumber, "", -1, "X..", "Cannot find preset with index -1"},
        {"X..", pcThisActivated, "", 1, "X..", nullptr},
        {"X..", pcThisDeactivated, "", 0, "X..", nullptr},
        {"X..", static_cast<TPresetChangeType>(42), "", 0, "X..", nullptr},
    };
    for (const Row& row : rows) {
        project.Close();
        makePresets(row.start);
        log.lines.clear();
        project.DoPresetActiveChange(nullptr, row.kind, BString(row.name), row.number);
        EXPECT_EQ(row.expected, picture()) << row.start << " kind " << row.kind;
        bool found = row.logLine == nullptr;
        for (const std::string& line : log.lines)
            found = found || line == row.logLine;
        EXPECT_TRUE(found) << row.start << " kind " << row.kind;
    }
}

TEST_F(ProjectTest, SwitchingByNameAndSingleActivationsTellTheirChanges) {
    makePresets("X.A");
    EXPECT_EQ(1, project.ChangePreset(BString("P1"), nullptr));
    EXPECT_EQ((Events{"PresetProperty P0", "Active P0 0", "PresetProperty P1", "Active P1 1"}),
              own.take());
    project.DoPresetActiveChange(nullptr, pcDeactivateByName, BString("P2"), 0);
    EXPECT_EQ((Events{"PresetProperty P2", "Active P2 2"}), own.take());
    project.DoPresetActiveChange(nullptr, pcActivateByNumber, BString(), 0);
    EXPECT_EQ((Events{"PresetProperty P0", "Active P0 0"}), own.take());
    project.DoPresetActiveChange(nullptr, pcActivateByName, BString("Nope"), 0);
    project.DoPresetActiveChange(nullptr, pcOnlyByNumber, BString(), 9);
    EXPECT_EQ(Events{}, own.take());
    EXPECT_EQ("XXa", picture());
}

TEST_F(ProjectTest, SetActiveLogsOnlyAChange) {
    makePresets("X");
    params.logGeneral = 1;
    project.GetPreset(0)->SetActive(1);
    EXPECT_TRUE(log.lines.empty());
    project.GetPreset(0)->SetActive(0);
    EXPECT_EQ(std::vector<std::string>{"Deactivated preset: P0"}, log.lines);
}

// --- Editing -------------------------------------------------------------------------------

TEST_F(ProjectTest, MovesSortsAndClampsAsATable) {
    struct Row {
        int from, to;
        int result;
        const char* expected;
    } rows[] = {
        {3, 1, 1, "W Y Z X"}, {1, 3, 1, "W Y Z X"}, {-5, 10, 1, "X Y Z W"},
        {2, 2, 0, "W X Y Z"}, {0, 1, 1, "X W Y Z"}, {10, 12, 0, "W X Y Z"},
    };
    for (const Row& row : rows) {
        project.Close();
        for (const char* n : {"W", "X", "Y", "Z"})
            project.AddPreset(BString(n));
        own.take();
        EXPECT_EQ(row.result, project.MovePreset(row.from, row.to, 1)) << row.from << row.to;
        EXPECT_EQ(row.expected, names()) << row.from << "->" << row.to;
        EXPECT_EQ(row.result ? Events{"PresetList"} : Events{}, own.take());
    }
    project.Close();
    EXPECT_EQ(0, project.MovePreset(0, 1, 1));
}

TEST_F(ProjectTest, SortsByDisplayNameBytewise) {
    for (const char* n : {"b", "B", "", "a"})
        project.AddPreset(BString(n));
    own.take();
    project.SortPresets();
    EXPECT_EQ(" B a b", names());
    EXPECT_EQ(Events{"PresetList"}, own.take());
}

TEST_F(ProjectTest, InsertsPresetsOnlyUnderNewNames) {
    EXPECT_EQ(1, project.AddPreset(BString("Bass")));
    EXPECT_EQ(Events{"PresetList"}, own.take());
    EXPECT_EQ(0, project.InsertPreset(0, BString("Bass")));
    EXPECT_EQ(Events{}, own.take());
    EXPECT_EQ(1, project.InsertPreset(0, BString("bass")));
    EXPECT_EQ("bass Bass", names());
    EXPECT_EQ(0, project.DelPreset(-1));
    EXPECT_EQ(0, project.DelPreset(5));
    EXPECT_EQ(1, project.DelPreset(project.GetPreset(1)));
    EXPECT_EQ("bass", names());
}

TEST_F(ProjectTest, MakesUniqueNames) {
    struct Row {
        std::vector<const char*> others;
        const char* name;
        const char* expected;
    } rows[] = {
        {{}, "Bass", "Bass (1)"},
        {{"Bass (2)"}, "Bass (1)", "Bass (3)"},
        {{}, "(5)", " (6)"},
        {{}, "Lead (99999999999)", "Lead (2147483648)"},
    };
    for (const Row& row : rows) {
        project.Close();
        for (const char* n : row.others)
            project.AddPreset(BString(n));
        project.AddPreset(BString(row.name));
        TTransList* p = project.GetPreset(project.GetCount() - 1);
        EXPECT_EQ(1, project.MakeUniqueName(p)) << row.name;
        EXPECT_STREQ(row.expected, p->GetRawName().c_str()) << row.name;
    }
    TTransList outside(1);
    outside.Rename(BString("Nowhere"));
    EXPECT_EQ(0, project.MakeUniqueName(&outside));
}

TEST(NameUnifier, RemovesTheIndex) {
    struct Row {
        const char* name;
        const char* base;
        int number;
    } rows[] = {
        {"  Lead (12)  ", "Lead", 12}, {"Lead(12)", "Lead", 12}, {"Lead 12)", "Lead 12)", 0},
        {"()", "()", 0},               {"(5)", "", 5},           {"Lead", "Lead", 0},
        {"Lead ()", "Lead", 0},        {"7)", "7)", 0},          {"x(99999999999)", "x", INT_MAX},
    };
    for (const Row& row : rows) {
        int n = -1;
        EXPECT_STREQ(row.base, NameUnifier_removeIndex(BString(row.name), n).c_str()) << row.name;
        EXPECT_EQ(row.number, n) << row.name;
    }
}

TEST(AssignMidiAliasListTest, ComparesAsSets) {
    TMidiAliasManager* m = TMidiAliasManager::instance();
    TMidiAlias* a = m->GetAliasByName(BString("SetA"), atMidiOut, 1);
    TMidiAlias* b = m->GetAliasByName(BString("SetB"), atMidiOut, 1);
    TMidiAliasList ab, ba, empty, target;
    ab.Add(a);
    ab.Add(b);
    ba.Add(b);
    ba.Add(a);
    EXPECT_EQ(0, AssignMidiAliasList(&ab, nullptr));
    EXPECT_EQ(0, AssignMidiAliasList(&empty, &target));
    EXPECT_EQ(1, AssignMidiAliasList(&ab, &target));
    EXPECT_EQ(0, AssignMidiAliasList(&ba, &target));
    EXPECT_EQ(a, target.GetAlias(0));
    EXPECT_EQ(1, AssignMidiAliasList(nullptr, &target));
    EXPECT_EQ(0, target.count);
}

TEST_F(ProjectTest, UsageCountsFollowEveryEdit) {
    project.AddPreset(BString("A"));
    TTransList* a = project.GetPreset(0);
    a->Add(NewTranslator("m1", ttMidi, ttTimer));
    a->Add(NewTranslator("m2", ttMidi));
    a->Add(NewTranslator("t", ttTimer, ttMidi));
    EXPECT_EQ(2, project.getInActionTypeUsage(ttMidi));
    EXPECT_EQ(1, project.getInActionTypeUsage(ttTimer));
    EXPECT_EQ(1, project.getOutActionTypeUsage(ttTimer));
    EXPECT_EQ(0, project.getInActionTypeUsage(static_cast<TTransType>(99)));

    TTransList* b = project.ClonePreset(*a);
    EXPECT_EQ(4, project.getInActionTypeUsage(ttMidi));
    EXPECT_EQ(2, project.getOutActionTypeUsage(ttMidi));
    b->Delete(0, 1);
    a->Move(0, 2);
    EXPECT_EQ(3, project.getInActionTypeUsage(ttMidi));
    a->Replace(0, NewTranslator("k", ttKeystroke));
    EXPECT_EQ(2, project.getInActionTypeUsage(ttMidi));
    EXPECT_EQ(1, project.getInActionTypeUsage(ttKeystroke));
    a->GetTransMsg(0)->SetInActionDirect(test::NewTestAction(1, "TsT14x"), 1);
    EXPECT_EQ(0, project.getInActionTypeUsage(ttKeystroke));
    EXPECT_EQ(3, project.getInActionTypeUsage(ttTimer));
    project.DelPreset(1);
    EXPECT_EQ(1, project.getInActionTypeUsage(ttMidi));
    a->Clear();
    for (int t = 0; t < TransTypeCount; ++t) {
        EXPECT_EQ(0, project.getInActionTypeUsage(static_cast<TTransType>(t))) << t;
        EXPECT_EQ(0, project.getOutActionTypeUsage(static_cast<TTransType>(t))) << t;
    }
}

TEST_F(ProjectTest, TranslatorListEditsKeepOwnersAndBounds) {
    project.AddPreset(BString("A"));
    TTransList* a = project.GetPreset(0);
    TTransMsg* first = NewTranslator("first", ttMidi);
    EXPECT_EQ(0, a->Insert(a->GetCount(), first));
    TTransMsg* stray = NewTranslator("stray", ttMidi);
    EXPECT_EQ(-1, a->Insert(a->GetCount() + 1, stray));
    EXPECT_EQ(nullptr, stray->GetOwner());
    EXPECT_EQ(-1, a->Insert(0, nullptr));
    a->Replace(0, nullptr);
    EXPECT_EQ(first, a->GetTransMsg(0));
    EXPECT_EQ(a, first->GetOwner());
    EXPECT_EQ(a, project.FindPresetByTransMsg(first));
    EXPECT_EQ(nullptr, project.FindPresetByTransMsg(stray));
    // A reference held elsewhere keeps a removed translator alive.
    first->AddRef();
    EXPECT_EQ(1, a->Delete(0, 1));
    EXPECT_EQ(nullptr, first->GetOwner());
    EXPECT_EQ(0, a->Delete(0, 1));
    first->RemoveRef();
    delete stray;
}

TEST_F(ProjectTest, TranslatorActionChangesReachTheListeners) {
    project.AddPreset(BString("A"));
    TTransList* a = project.GetPreset(0);
    a->Add(NewTranslator("t", ttMidi));
    own.take();
    a->GetTransMsg(0)->FreeOutAction(1);
    EXPECT_EQ(Events{"Action A"}, own.take());
    project.BeginUpdate();
    a->GetTransMsg(0)->FreeOutAction(1);
    EXPECT_EQ(Events{}, own.take());
    project.EndUpdate();
}

TEST_F(ProjectTest, InsertsATranslatorFromItsExportedLines) {
    project.AddPreset(BString("A"));
    TStringList lines;
    lines.Add(BString("Name=Pad"));
    lines.Add(BString("Incoming=TsT11in"));
    lines.Add(BString("Outgoing=XXXX0001"));
    lines.Add(BString("Options=Actv01Stop01OutO01"));
    RecordingErrors errors;
    EXPECT_EQ(1, project.GetPreset(0)->InsertTranslatorFromExportedStrings(0, lines, &errors));
    TTransMsg* t = project.GetPreset(0)->GetTransMsg(0);
    EXPECT_STREQ("Pad", t->GetName().c_str());
    EXPECT_EQ(1, t->IsStop());
    EXPECT_STREQ("XXXX0001", t->GetOutExportString().c_str());
    EXPECT_EQ(1u, errors.reports.size());
    EXPECT_EQ(0, project.GetPreset(0)->InsertTranslatorFromExportedStrings(5, lines, nullptr));
}

TEST_F(ProjectTest, DefaultAliasesSetNeedsBothSides) {
    TMidiAliasManager* m = TMidiAliasManager::instance();
    TMidiAliasList in, out;
    in.Add(m->GetAliasByName(BString("DIn"), atMidiIn, 1));
    out.Add(m->GetAliasByName(BString("DOut"), atMidiOut, 1));
    EXPECT_EQ(1, project.HasDefaultAliasesSet());
    project.AddPreset(BString("A"));
    EXPECT_EQ(0, project.HasDefaultAliasesSet());
    project.GetPreset(0)->SetDefaultInPorts(in);
    project.GetPreset(0)->SetDefaultOutPorts(out);
    EXPECT_EQ(1, project.HasDefaultAliasesSet());
    own.take();
    project.SetDefaultInPorts(in);
    EXPECT_EQ(Events{"Property"}, own.take());
    project.SetDefaultInPorts(in);
    EXPECT_EQ(Events{}, own.take());
}

TEST_F(ProjectTest, DestroyingTellsInstanceDestroyedFirst) {
    RecordingProjectListener listener;
    {
        TPresetHandler other(nullptr, &listener);
        other.AddPreset(BString("x"));
        listener.take();
    }
    EXPECT_EQ((Events{"Destroyed"}), listener.take());
}

}  // namespace
}  // namespace Tr

namespace Tr {
namespace {

TEST(ProjectLifetime, ClosesQuietlyAfterTheSingletonsWereShutDown) {
    auto* project = new TPresetHandler(nullptr, nullptr);
    project->AddPreset(BString("x"));
    TMemIniFile ini;
    ini.WriteString(BString("MIDI.routes"), BString("In0"), BString("Keys"));
    ini.WriteString(BString("MIDI.routes"), BString("Out0"), BString("Synth"));
    TMidiRouter::instance()->LoadFromIni(ini);
    GetTransTimerManager();
    ZorvanSystem::shutdown();
    EXPECT_NO_THROW(delete project);
    EXPECT_FALSE(TMidiRouter::IsInstanceAllocated());
    EXPECT_FALSE(TMidiAliasManager::IsInstanceAllocated());
    EXPECT_FALSE(IsTransTimerManagerAllocated());
    EXPECT_THROW(TMidiRouter::instance(), Exception);
    MidiManager::ForgetDestructionForTesting();
    TMidiAliasManager::ForgetDestructionForTesting();
    TMidiRouter::ForgetDestructionForTesting();
    EXPECT_NE(nullptr, TMidiRouter::instance());
}

}  // namespace
}  // namespace Tr
