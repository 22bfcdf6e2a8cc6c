// The preset-change, enable/disable and none actions: stored texts, display texts, matching
// of Preset Change and Special events, and execution against a project's preset switching
// and the engine parameters' processing switch.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "foundation/text/exception.h"
#include "model/tglobaltranslateparams.h"
#include "model/tpresethandler.h"
#include "model/translisteners.h"
#include "model/ttranslist.h"
#include "model/variables.h"
#include "runtime/actions/ttransenableaction.h"
#include "runtime/actions/ttransnoneaction.h"
#include "runtime/actions/ttranspresetchangeaction.h"
#include "tests/runtime/actions/actiontestsupport.h"

namespace Tr {
namespace {

using test::ActionBench;

std::unique_ptr<TTransAction> Load(const char* text, int isIncoming)
{
    std::unique_ptr<TTransAction> action(CreateTransAction(BString(text).substr(0, 4), isIncoming));
    if (!action) {
        // Tags are read in any case; the registry knows them as written.
        const std::string tag(text, 4);
        for (const char* known : {"Pres", "EnDi", "None"}) {
            if (BString(tag.c_str()).equalsIgnoreCase(BString(known)))
                action.reset(CreateTransAction(BString(known), isIncoming));
        }
    }
    if (action)
        action->importFromString(BString(text));
    return action;
}

std::string ErrorOf(const char* text)
{
    try {
        Load(text, 0);
    } catch (const Exception& e) {
        return e.what();
    }
    return "";
}

TEST(PresetActionTexts, ReadAndWriteTheStoredForms)
{
    struct Row {
        const char* stored;
        int used;
        const char* written;
        const char* outDisplay;
        const char* inDisplay;
    } rows[] = {
        {"Pres000000", 10, "Pres000000", "activate only next preset", "activate only next preset"},
        {"Pres010000", 10, "Pres010000", "activate only previous preset", "activate only previous preset"},
        {"Pres020004Live", 14, "Pres020004Live", "activate only preset \"Live\"", "activate only preset \"Live\""},
        {"PRES020004Live", 14, "Pres020004Live", "activate only preset \"Live\"", "activate only preset \"Live\""},
        {"Pres033", 7, "Pres033", "activate only preset number 3", "activate only preset number 3"},
        {"Pres040004Live", 14, "Pres040004Live", "activate preset \"Live\"", "activate preset \"Live\""},
        {"Pres053", 7, "Pres053", "activate preset number 3", "activate preset number 3"},
        {"Pres05gb", 8, "Pres05gb", "activate preset number gb", "activate preset number gb"},
        {"Pres060002A Btail", 12, "Pres060002A ", "deactivate preset \"A \"", "deactivate preset \"A \""},
        {"Pres0712", 8, "Pres0712", "deactivate preset number 12", "deactivate preset number 12"},
        {"Pres080000", 10, "Pres080000", "activate this preset", "on activation of this preset"},
        {"pres090000", 10, "Pres090000", "deactivate this preset", "on deactivation this preset"},
        {"EnDi00", 6, "EnDi00", "Disable Processing", "Disable Processing"},
        {"endi01xx", 6, "EnDi01", "Enable Processing", "Enable Processing"},
        {"EnDi02", 6, "EnDi02", "Project Opened", "Project Opened"},
        {"None", 4, "None", "(none)", "(none)"},
        {"NONEmore", 4, "None", "(none)", "(none)"},
    };
    for (const Row& row : rows) {
        for (int isIncoming : {0, 1}) {
            std::unique_ptr<TTransAction> action = Load(row.stored, isIncoming);
            ASSERT_NE(action, nullptr) << row.stored;
            EXPECT_EQ(action->importFromString(BString(row.stored)), row.used) << row.stored;
            EXPECT_STREQ(action->exportToString().c_str(), row.written) << row.stored;
            EXPECT_STREQ(action->getDisplayText().c_str(), isIncoming ? row.inDisplay : row.outDisplay)
                << row.stored;
            std::unique_ptr<TTransAction> copy(action->clone());
            EXPECT_EQ(copy->isIncoming(), isIncoming) << row.stored;
            EXPECT_STREQ(copy->exportToString().c_str(), row.written) << row.stored;
        }
    }
}

TEST(PresetActionTexts, RefuseCorruptTextsWithTheTypesMessage)
{
    struct Row {
        const char* stored;
        const char* error;
    } rows[] = {
        {"Pres0A0000", "corrupt preset change action"}, // kind 10
        {"Pres05", "corrupt preset change action"},     // too short
        {"Pres0", "corrupt preset change action"},
        {"Pres05-", "corrupt preset change action"},    // no number after a numbered kind
        {"Pres0G0000", "corrupt preset change action"},
        {"Pres020009Live", "Wrong string format"},      // name shorter than its length
        {"EnDi03", "corrupt enable/disable action"},
        {"EnDi0", "corrupt enable/disable action"},
        {"EnDiXY", "corrupt enable/disable action"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ErrorOf(row.stored), row.error) << row.stored;
    for (const char* stored : {"Non", "Nome", ""}) {
        TTransNoneAction none(0);
        try {
            none.importFromString(BString(stored));
            ADD_FAILURE() << stored;
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "corrupt none action") << stored;
        }
    }

    // A failed read leaves the action as it was.
    TTransPresetChangeAction action(0, pcOnlyByName, BString("Keep"), TVarOrNumber::empty);
    EXPECT_THROW(action.importFromString(BString("Pres020009Live")), Exception);
    EXPECT_STREQ(action.exportToString().c_str(), "Pres020004Keep");
    // Another tag is corrupt too.
    EXPECT_THROW(action.importFromString(BString("EnDi010000")), Exception);
}

TEST(PresetActionTexts, NewActionsAndAssignment)
{
    std::unique_ptr<TTransAction> pres(TTransPresetChangeAction::CreateProc(1));
    EXPECT_STREQ(pres->exportToString().c_str(), "Pres090000");
    std::unique_ptr<TTransAction> endi(TTransEnableAction::CreateProc(0));
    EXPECT_STREQ(endi->exportToString().c_str(), "EnDi00");

    TTransPresetChangeAction numbered(0, pcActivateByNumber, BString(), TVarOrNumber(0, 3));
    pres->assign(numbered);
    EXPECT_STREQ(pres->exportToString().c_str(), "Pres053");
    EXPECT_EQ(pres->isIncoming(), 1);
    pres->assign(*endi); // another class: ignored
    EXPECT_STREQ(pres->exportToString().c_str(), "Pres053");

    TTransEnableAction opened(1, etProjectOpened);
    endi->assign(opened);
    EXPECT_STREQ(endi->exportToString().c_str(), "EnDi02");
    endi->assign(numbered);
    EXPECT_STREQ(endi->exportToString().c_str(), "EnDi02");

    // Only the constructor can make a kind above 9; it shows as nothing.
    TTransPresetChangeAction odd(0, static_cast<TPresetChangeType>(10), BString(), TVarOrNumber::empty);
    EXPECT_STREQ(odd.getDisplayText().c_str(), "");
    EXPECT_EQ(IsNumberedPresetChangeType(pcOnlyByNumber) + IsNumberedPresetChangeType(pcActivateByNumber) +
                  IsNumberedPresetChangeType(pcDeactivateByNumber),
              3);
    EXPECT_EQ(IsNumberedPresetChangeType(pcOnlyByName), 0);
}

TEST(PresetChangeTrigger, MatchesActivationsAndDeactivationsByNameNumberOrOwnPreset)
{
    ActionBench b;
    b.params.globals[getVariableIndex(BString("gb")) - LocalVarCount] = 2;
    struct Row {
        const char* stored;
        int id; // 1 activated, 0 deactivated
        int value;
        const char* name;
        int presetIndex;
        int expected;
    } rows[] = {
        {"Pres040004Live", 1, 1, "Live", 0, 1},
        {"Pres040004Live", 1, 1, "live", 0, 0}, // case counts
        {"Pres040004Live", 0, 1, "Live", 0, 0},
        {"Pres060004Live", 0, 1, "Live", 0, 1},
        {"Pres060004Live", 1, 1, "Live", 0, 0},
        {"Pres053", 1, 3, "X", 0, 1},
        {"Pres053", 1, 2, "X", 0, 0},
        {"Pres05gb", 1, 2, "X", 0, 1},
        {"Pres073", 0, 3, "X", 0, 1},
        {"Pres073", 1, 3, "X", 0, 0},
        {"Pres080000", 1, 2, "X", 2, 1},
        {"Pres080000", 1, 3, "X", 2, 0},
        {"Pres090000", 0, 2, "X", 2, 1},
        {"Pres090000", 1, 2, "X", 2, 0},
        {"Pres000000", 1, 0, "X", 0, 0},
        {"Pres010000", 1, 0, "X", 0, 0},
        {"Pres020001X", 1, 0, "X", 0, 0},
        {"Pres030", 1, 0, "X", 0, 0},
    };
    for (const Row& row : rows) {
        std::unique_ptr<TTransAction> action = Load(row.stored, 1);
        b.event.type = ttPresetChange;
        b.event.id = row.id;
        b.event.value = row.value;
        b.event.text = row.name;
        b.event.presetIndex = row.presetIndex;
        EXPECT_EQ(action->matches(b.event), row.expected) << row.stored << " " << row.id << " " << row.value;
    }
}

TEST(PresetChangeTrigger, LogsWhatMatchedWithTheOwnPresetsName)
{
    ActionBench b;
    TPresetHandler project(&b.params, nullptr);
    project.AddPreset(BString("Stage"));
    b.event.type = ttPresetChange;
    b.event.id = 1;
    b.event.preset = project.GetPreset(0);

    TTransPresetChangeAction own(1, pcThisActivated, BString(), TVarOrNumber::empty);
    EXPECT_EQ(own.matches(b.event), 1);
    TTransPresetChangeAction named(1, pcActivateByName, BString("Stage"), TVarOrNumber::empty);
    b.event.text = "Stage";
    EXPECT_EQ(named.matches(b.event), 1);
    b.event.preset = nullptr;
    EXPECT_EQ(own.matches(b.event), 1);
    b.event.text = "Other";
    EXPECT_EQ(named.matches(b.event), 0);
    EXPECT_EQ(b.log.take(), (std::vector<std::string>{"IN 5: on activation of this preset (Stage)",
                                                      "IN 5: activate preset \"Stage\"",
                                                      "IN 5: on activation of this preset"}));
}

// A project of four presets as the switcher of the engine parameters.
struct SwitchingProject : ActionBench {
    SwitchingProject() : project(&params, nullptr)
    {
        for (const char* name : {"A", "B", "Live", "D"})
            project.AddPreset(BString(name));
        params.presetSwitcher = &project;
        project.ChangePresetIndex(0, nullptr);
        log.take();
    }
    std::string active()
    {
        std::string names;
        for (int i = 0; i < project.GetCount(); ++i) {
            if (project.GetPreset(i)->IsActive())
                names += project.GetPreset(i)->GetDisplayName().c_str();
        }
        return names;
    }
    TPresetHandler project;
};

TEST(PresetChangeAction, SwitchesThroughTheProjectsSwitcher)
{
    struct Row {
        const char* stored;
        int gb;
        const char* before; // presets made active first, by index digits
        const char* after;
    } rows[] = {
        {"Pres000000", 0, "0", "B"},
        {"Pres010000", 0, "0", "D"},
        {"Pres020004Live", 0, "01", "Live"},
        {"Pres033", 0, "0", "D"},
        {"Pres040004Live", 0, "0", "ALive"},
        {"Pres053", 0, "0", "AD"},
        {"Pres05gb", 1, "0", "AB"},
        {"Pres05gb", 7, "0", "A"}, // no preset 7: nothing changes
        {"Pres060001A", 0, "01", "B"},
        {"Pres071", 0, "01", "A"},
        {"Pres080000", 0, "0", "A"}, // the switcher does nothing for the own-preset kinds
        {"Pres090000", 0, "0", "A"},
    };
    for (const Row& row : rows) {
        SwitchingProject p;
        p.project.ChangePresetIndex(-1, nullptr);
        for (const char* c = row.before; *c; ++c)
            p.project.GetPreset(*c - '0')->SetActive(1);
        p.params.globals[getVariableIndex(BString("gb")) - LocalVarCount] = row.gb;
        std::unique_ptr<TTransAction> action = Load(row.stored, 0);
        EXPECT_EQ(action->getOutgoingContext(), ecDispatcherOnly) << row.stored;
        EXPECT_EQ(action->execute(p.out), 1) << row.stored;
        EXPECT_EQ(p.active(), row.after) << row.stored;
    }
}

TEST(PresetChangeAction, LogsBeforeSwitchingAndDoesNothingWithoutASwitcher)
{
    SwitchingProject p;
    TTransPresetChangeAction action(0, pcOnlyByName, BString("Live"), TVarOrNumber::empty);
    ASSERT_EQ(action.execute(p.out), 1);
    std::vector<std::string> lines = p.log.take();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "OUT 5: activate only preset \"Live\"");

    p.params.presetSwitcher = nullptr;
    TTransPresetChangeAction next(0, pcNext, BString(), TVarOrNumber::empty);
    EXPECT_EQ(next.execute(p.out), 0);
    EXPECT_EQ(p.active(), "Live");
    EXPECT_TRUE(p.log.take().empty());
}

// Stands in for the engine's answer to the project's activation notices: each notice becomes
// a Preset Change event (id 1 activated, 0 deactivated, value the index, text the raw name),
// matched against a trigger of every preset with that preset as the one being matched.
struct TriggerBoard : TProjectRawListener {
    virtual ~TriggerBoard() = default;
    void OnProjectLoaded(TPresetHandler*) override {}
    void OnProjectClosed(TPresetHandler*) override {}
    void OnProjectPropertyChange(TPresetHandler*) override {}
    void OnProjectPresetListChange(TPresetHandler*) override {}
    void OnPresetActiveChange(TPresetHandler* project, TTransList* preset, int index) override
    {
        const BString name = preset->GetRawName();
        for (int i = 0; i < project->GetCount(); ++i) {
            TIncomingActionParams event;
            ClearIncomingActionParams(event);
            event.type = ttPresetChange;
            event.params = project->GetParams();
            event.id = preset->IsActive() ? 1 : 0;
            event.value = index;
            event.text = name.c_str();
            event.preset = project->GetPreset(i);
            event.presetIndex = i;
            for (auto& trigger : triggers) {
                if (trigger.second == i && trigger.first->matches(event))
                    fired.push_back(std::string(trigger.first->exportToString().c_str()) + "@" +
                                    std::to_string(i));
            }
        }
    }
    void OnPresetPropertyChange(TPresetHandler*, TTransList*) override {}
    void OnPresetTranslatorListChange(TPresetHandler*, TTransList*) override {}
    void OnTranslatorActionChange(TPresetHandler*, TTransList*, TTransMsg*) override {}

    std::vector<std::pair<std::unique_ptr<TTransAction>, int>> triggers;
    std::vector<std::string> fired;
};

TEST(PresetChangeAction, ItsSwitchRaisesTheEventsThatPresetChangeTriggersMatch)
{
    SwitchingProject p;
    TriggerBoard board;
    for (auto row : {std::make_pair("Pres080000", 2), std::make_pair("Pres090000", 0),
                     std::make_pair("Pres090000", 2), std::make_pair("Pres040004Live", 1),
                     std::make_pair("Pres060001A", 3), std::make_pair("Pres052", 3)})
        board.triggers.emplace_back(Load(row.first, 1), row.second);
    p.project.AddOwnListener(&board);

    std::unique_ptr<TTransAction> action = Load("Pres020004Live", 0);
    ASSERT_EQ(action->execute(p.out), 1);
    EXPECT_EQ(p.active(), "Live");
    std::sort(board.fired.begin(), board.fired.end());
    EXPECT_EQ(board.fired, (std::vector<std::string>{"Pres040004Live@1", "Pres052@3",
                                                     "Pres060001A@3", "Pres080000@2",
                                                     "Pres090000@0"}));
    p.project.RemoveOwnListener(&board);
}

// Counts the processing switch's changes.
struct EnabledCounter : TEngineEnabledListener {
    virtual ~EnabledCounter() = default;
    void OnEngineEnabled(int enabled) override { seen.push_back(enabled); }
    std::vector<int> seen;
};

TEST(EnableAction, SwitchesProcessingAndTellsOnlyOfChanges)
{
    ActionBench b;
    EnabledCounter counter;
    b.params.AddEngineEnabledListener(&counter);

    TTransEnableAction enable(0, etEnable);
    TTransEnableAction disable(0, etDisable);
    EXPECT_EQ(enable.getOutgoingContext(), ecMidiInput);
    EXPECT_EQ(enable.execute(b.out), 1); // already on: nobody told, still logged
    EXPECT_EQ(disable.execute(b.out), 1);
    EXPECT_EQ(b.params.getEnabled(), 0);
    EXPECT_EQ(disable.execute(b.out), 1);
    EXPECT_EQ(enable.execute(b.out), 1);
    EXPECT_EQ(counter.seen, (std::vector<int>{0, 1}));
    EXPECT_EQ(b.log.take(), (std::vector<std::string>{"OUT 6: enabled processing", "OUT 6: disabled processing",
                                                      "OUT 6: disabled processing", "OUT 6: enabled processing"}));
    b.params.RemoveEngineEnabledListener(&counter);

    TTransEnableAction opened(0, etProjectOpened);
    try {
        opened.execute(b.out);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Wrong type for Outgoing TTransEnableAction");
    }
    EXPECT_EQ(b.params.getEnabled(), 1);
}

TEST(EnableTrigger, MatchesTheSpecialEventOfItsType)
{
    ActionBench b;
    b.event.type = ttSpecial;
    for (int type : {0, 1, 2}) {
        TTransEnableAction trigger(1, static_cast<TTransEnableType>(type));
        for (int id : {0, 1, 2}) {
            b.event.id = id;
            EXPECT_EQ(trigger.matches(b.event), id == type ? 1 : 0) << type << " " << id;
        }
    }
    EXPECT_EQ(b.log.take(), (std::vector<std::string>{"IN 6: Disable Processing", "IN 6: Enable Processing",
                                                      "IN 6: Project Opened"}));
}

TEST(NoneAction, NeverMatchesAndDoesNothing)
{
    ActionBench b;
    TTransNoneAction trigger(1);
    TTransNoneAction action(0);
    for (int id : {0, 1, 2}) {
        b.event.id = id;
        EXPECT_EQ(trigger.matches(b.event), 0);
    }
    EXPECT_EQ(action.execute(b.out), 1);
    EXPECT_EQ(action.getOutgoingContext(), ecMidiInput);
    EXPECT_TRUE(b.log.take().empty());
}

} // namespace
} // namespace Tr
