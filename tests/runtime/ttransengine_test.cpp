#include "runtime/ttransengine.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/threads/bclock.h"
#include "model/errormessage.h"
#include "tests/runtime/enginetestsupport.h"
#include "tests/support/midisingletons.h"

namespace Tr {
namespace {

using test::M;
using test::Runs;
using test::TransSpec;

struct PresetSpec {
    bool active;
    std::vector<TransSpec> translators;
};

struct EventSpec {
    int type;
    std::vector<unsigned char> bytes;  // MIDI only
    int id;
    int value;
};

EventSpec Midi(std::vector<unsigned char> bytes) { return {ttMidi, bytes, 0, 0}; }

struct PassRow {
    const char* what;
    std::vector<PresetSpec> presets;
    EventSpec event;
    std::vector<std::string> runs;
    int handled;
    int triggered;
    int outgoing;
};

std::ostream& operator<<(std::ostream& os, const PassRow& r) { return os << r.what; }

class EngineTest : public Tr::Test::MidiSingletonsTest {
protected:
    void SetUp() override {
        Tr::Test::MidiSingletonsTest::SetUp();
        TMidiRouter::ForgetDestructionForTesting();
        Runs::get().take();
        test::Seen::get().take();
        engine.reset(new TTransEngine());
    }
    void TearDown() override {
        test::Gate::get().open.set();
        engine.reset();
        test::Gate::get().open.reset();
        test::Gate::get().entered.reset();
        SetGlobalErrorHandler(nullptr);
        Tr::Test::MidiSingletonsTest::TearDown();
    }

    TPresetHandler& project() { return *engine->GetPresetHandler(); }

    void Build(const std::vector<PresetSpec>& presets) {
        for (const PresetSpec& p : presets)
            test::AddPreset(project(), ("P" + std::to_string(project().GetCount())).c_str(),
                            p.translators, p.active);
    }

    // Matches the event synchronously; the handled flag for MIDI.
    int Send(const EventSpec& e) {
        if (e.type == ttMidi) {
            int handled = 0;
            engine->HandleMidiInput(0, e.bytes.data(), static_cast<int>(e.bytes.size()),
                                    ecMidiInput, handled);
            return handled;
        }
        TIncomingActionParams event;
        ClearIncomingActionParams(event);
        event.type = static_cast<TTransType>(e.type);
        event.id = e.id;
        event.value = e.value;
        engine->HandleIncomingAction(event);
        return -1;
    }

    int Send(std::initializer_list<unsigned char> bytes) { return Send(Midi(bytes)); }

    std::unique_ptr<TTransEngine> engine;
};

const std::vector<PassRow> kPassRows = {
    {"no matching translator leaves the message unhandled",
     {{true, {M("903C", "a")}}}, Midi({0x80, 0x3C, 0}), {}, 0, 0, 0},
    {"translators run in preset order", {{true, {M("90", "a"), M("903C", "b"), M("903D", "x")}}},
     Midi({0x90, 0x3C, 0x40}), {"a", "b"}, 0, 2, 2},
    {"presets run in project order", {{true, {M("90", "a")}}, {true, {M("90", "b")}}},
     Midi({0x90, 1, 2}), {"a", "b"}, 0, 2, 2},
    {"stop ends the preset and the later presets",
     {{true, {M("90", "a").Stop(), M("90", "b")}}, {true, {M("90", "c")}}},
     Midi({0x90, 1, 2}), {"a"}, 0, 1, 1},
    {"stop in a later translator keeps the earlier ones",
     {{true, {M("90", "a"), M("90", "b").Stop()}}, {true, {M("90", "c")}}},
     Midi({0x90, 1, 2}), {"a", "b"}, 0, 2, 2},
    {"a veto ignores stop", {{true, {M("90", "a").Veto().Stop(), M("90", "b")}}, {true, {M("90", "c")}}},
     Midi({0x90, 1, 2}), {"b", "c"}, 0, 3, 2},
    {"stop without an action still stops", {{true, {M("90", "").Stop()}}, {true, {M("90", "c")}}},
     Midi({0x90, 1, 2}), {}, 0, 1, 0},
    {"the last match decides handled: swallow last",
     {{true, {M("90", "a"), M("90", "b").Swallow()}}}, Midi({0x90, 1, 2}), {"a", "b"}, 1, 2, 2},
    {"the last match decides handled: pass on last",
     {{true, {M("90", "a").Swallow(), M("90", "b")}}}, Midi({0x90, 1, 2}), {"a", "b"}, 0, 2, 2},
    {"a vetoed translator decides handled too",
     {{true, {M("90", "a"), M("90", "b").Swallow().Veto()}}}, Midi({0x90, 1, 2}), {"a"}, 1, 2, 1},
    {"the decision stops at the stop",
     {{true, {M("90", "a").Swallow().Stop()}}, {true, {M("90", "b")}}},
     Midi({0x90, 1, 2}), {"a"}, 1, 1, 1},
    {"an inactive preset is skipped", {{false, {M("90", "a")}}, {true, {M("90", "b")}}},
     Midi({0x90, 1, 2}), {"b"}, 0, 1, 1},
    {"an inactive translator never matches", {{true, {M("90", "a").Inactive(), M("90", "b")}}},
     Midi({0x90, 1, 2}), {"b"}, 0, 1, 1},
    {"a trigger of another type never matches",
     {{true, {M("", "a").In(ttTimer), M("", "b")}}}, Midi({0xB0, 7, 1}), {"b"}, 0, 1, 1},
    {"an inactive preset sees its own deactivation",
     {{false, {M("", "a").In(ttPresetChange)}}, {false, {M("", "b").In(ttPresetChange)}}},
     {ttPresetChange, {}, 0, 0}, {"a"}, -1, 1, 1},
    {"an inactive preset sees no other preset's deactivation",
     {{false, {M("", "a").In(ttPresetChange)}}, {false, {M("", "b").In(ttPresetChange)}}},
     {ttPresetChange, {}, 0, 1}, {"b"}, -1, 1, 1},
    {"an inactive preset sees no activation",
     {{false, {M("", "a").In(ttPresetChange)}}}, {ttPresetChange, {}, 1, 0}, {}, -1, 0, 0},
};

TEST_F(EngineTest, MatchingPassFollowsOrderStopVetoAndHandledWithAndWithoutIndex) {
    for (int useIndex = 0; useIndex < 2; ++useIndex) {
        for (const PassRow& row : kPassRows) {
            engine.reset(new TTransEngine());
            engine->SetUseIndex(useIndex);
            Build(row.presets);
            // Building switched presets off: those events are not the row's.
            Runs::get().take();
            engine->GlobalTransParams()->stats.Reset();
            const int handled = Send(row.event);
            EXPECT_EQ(Runs::get().names(), row.runs) << row << " index " << useIndex;
            if (row.handled >= 0) {
                EXPECT_EQ(handled, row.handled) << row << " index " << useIndex;
            }
            const TTransStats& s = engine->GlobalTransParams()->stats;
            EXPECT_EQ(s.incoming, 1) << row;
            EXPECT_EQ(s.incomingByType[row.event.type], 1) << row;
            EXPECT_EQ(s.triggered, row.triggered) << row << " index " << useIndex;
            EXPECT_EQ(s.triggeredByType[row.event.type], row.triggered) << row;
            EXPECT_EQ(s.outgoing, row.outgoing) << row << " index " << useIndex;
            EXPECT_EQ(s.outgoingByType[row.event.type], row.outgoing) << row;
        }
    }
}

// The same steps on an engine with and one without the index: edits between events must keep
// the index's results those of the plain pass.
TEST_F(EngineTest, TheIndexGivesThePlainPassResultsAcrossEdits) {
    struct Step {
        const char* what;
        std::function<void(TPresetHandler&)> edit;  // null: no edit
        std::vector<unsigned char> event;
        std::vector<std::string> runs;
        int handled;
    };
    auto preset = [](TPresetHandler& p, int i) { return p.GetPreset(i); };
    const std::vector<Step> steps = {
        {"start", nullptr, {0x90, 0x3C, 1}, {"n1", "any", "n2"}, 0},
        {"another status", nullptr, {0xB0, 7, 1}, {"any", "cc"}, 1},
        {"a translator added in front",
         [&](TPresetHandler& p) { preset(p, 0)->Insert(0, test::NewTranslator(M("90", "front"))); },
         {0x90, 0x3C, 1}, {"front", "n1", "any", "n2"}, 0},
        {"a translator deleted",
         [&](TPresetHandler& p) { preset(p, 0)->Delete(1, 1); }, {0x90, 0x3C, 1},
         {"front", "any", "n2"}, 0},
        {"translators moved",
         [&](TPresetHandler& p) { preset(p, 0)->Move(0, 2); }, {0x90, 0x3C, 1},
         {"any", "n2", "front"}, 0},
        {"a trigger replaced by one of another status",
         [&](TPresetHandler& p) {
             std::unique_ptr<TTransAction> in(CreateTransAction(test::ActionText(ttMidi, 0, "B0", "in"), 1));
             in->importFromString(test::ActionText(ttMidi, 0, "B0", "in"));
             preset(p, 0)->GetTransMsg(2)->SetInAction(in.get(), 1);
         },
         {0xB0, 7, 1}, {"any", "front", "cc"}, 1},
        {"stop set without a notification",
         [&](TPresetHandler& p) { preset(p, 0)->GetTransMsg(0)->SetStop(1); }, {0xB0, 7, 1},
         {"any"}, 0},
        {"a preset added in front",
         [&](TPresetHandler& p) {
             p.InsertPreset(0, BString("New"));
             p.GetPreset(0)->Add(test::NewTranslator(M("B0", "new").Veto().Stop()));
             p.GetPreset(0)->Add(test::NewTranslator(M("B007", "new2").Swallow()));
         },
         {0xB0, 7, 1}, {"new2", "any"}, 0},
        {"a preset deleted", [&](TPresetHandler& p) { p.DelPreset(0); }, {0xB0, 7, 1}, {"any"}, 0},
        {"changes inside one update",
         [&](TPresetHandler& p) {
             p.BeginUpdate();
             preset(p, 0)->Clear();
             preset(p, 0)->Add(test::NewTranslator(M("C0", "pc")));
             p.EndUpdate();
         },
         {0xC0, 5}, {"pc", "late"}, 0},
    };
    std::unique_ptr<TTransEngine> plain(new TTransEngine());
    plain->SetUseIndex(0);
    TTransEngine* engines[] = {engine.get(), plain.get()};
    for (TTransEngine* e : engines) {
        test::AddPreset(*e->GetPresetHandler(), "A",
                        {M("903C", "n1"), M("", "any"), M("90", "n2"), M("B0", "cc").Swallow()});
        test::AddPreset(*e->GetPresetHandler(), "B", {M("C0", "late")});
    }
    for (const Step& step : steps) {
        for (TTransEngine* e : engines) {
            if (step.edit)
                step.edit(*e->GetPresetHandler());
            Runs::get().take();
            int handled = 0;
            e->HandleMidiInput(0, step.event.data(), static_cast<int>(step.event.size()), ecMidiInput,
                               handled);
            EXPECT_EQ(Runs::get().names(), step.runs) << step.what << (e == plain.get() ? " plain" : " index");
            EXPECT_EQ(handled, step.handled) << step.what << (e == plain.get() ? " plain" : " index");
        }
    }
    plain.reset();
}

// The same with MIDI-action triggers: patterns longer than a message assemble it from pieces,
// a short channel message ends an assembly, sysex arrives in pieces with real-time bytes
// between them, and a variable may stand for the status. A trigger holding part of a message
// reacts to messages outside its first and second bytes, so the index must offer it those.
TEST_F(EngineTest, TheIndexGivesThePlainPassResultsForMidiActionTriggers) {
    struct Step {
        const char* what;
        std::function<void(TPresetHandler&)> edit;  // null: no edit
        std::vector<unsigned char> event;
        std::vector<std::string> runs;
        int handled;
        int triggered;
        int outgoing;
    };
    auto preset = [](TPresetHandler& p, int i) { return p.GetPreset(i); };
    const std::vector<Step> steps = {
        {"a note", nullptr, {0x90, 0x3C, 0x40}, {"note", "anynote", "exact"}, 1, 3, 3},
        {"a controller, any status with 07, and a veto", nullptr, {0xB0, 0x07, 0x64},
         {"cc7", "vol"}, 0, 3, 2},
        {"two bytes start assemblies", nullptr, {0x90, 0x3C}, {}, 0, 0, 0},
        {"a controller ends them", nullptr, {0xB0, 0x07, 0x01}, {"cc7", "vol"}, 0, 3, 2},
        {"so a lone velocity completes nothing (and starts cc7)", nullptr, {0x40}, {}, 0, 0, 0},
        {"a note ends cc7's assembly and matches", nullptr, {0x90, 0x3C, 0x41},
         {"note", "anynote"}, 0, 2, 2},
        {"two bytes again", nullptr, {0x90, 0x3C}, {}, 0, 0, 0},
        {"a whole note does not fit after them and ends them", nullptr, {0x90, 0x3C, 0x41}, {}, 0, 0, 0},
        {"sysex: the first piece", nullptr, {0xF0, 0x43, 0x10}, {}, 0, 0, 0},
        {"sysex: a real-time byte keeps the assembly", nullptr, {0xF8}, {}, 0, 0, 0},
        {"sysex: a piece of data bytes", nullptr, {0x4C, 0x05}, {}, 0, 0, 0},
        {"sysex: the last piece completes it", nullptr, {0xF7}, {"sysex"}, 0, 1, 1},
        {"sysex: the first piece again", nullptr, {0xF0, 0x43, 0x10}, {}, 0, 0, 0},
        {"a note-off between the pieces ends it and stops the pass", nullptr, {0x80, 0x3C, 0x00},
         {"off"}, 0, 1, 1},
        {"sysex: the rest no longer fits", nullptr, {0x4C, 0x05}, {}, 0, 0, 0},
        {"sysex: nor does its end", nullptr, {0xF7}, {}, 0, 0, 0},
        {"a stopping translator added in front keeps cc7 from its reset",
         [&](TPresetHandler& p) { preset(p, 0)->Insert(0, test::NewTranslator(test::P("90 3C pp", "front").Stop())); },
         {0x90, 0x3C, 0x40}, {"front"}, 0, 1, 1},
        {"a trigger replaced by one of another status",
         [&](TPresetHandler& p) {
             std::unique_ptr<TTransAction> in(CreateTransAction(BString("MID1B007pp"), 1));
             in->importFromString(BString("MID1B007pp"));
             preset(p, 0)->GetTransMsg(1)->SetInAction(in.get(), 1);
         },
         {0xB0, 0x07, 0x02}, {"note", "vol"}, 0, 3, 2},
        {"a translator deleted, then assemblies started",
         [&](TPresetHandler& p) { preset(p, 0)->Delete(0, 1); }, {0x90, 0x3D}, {}, 0, 0, 0},
        {"a translator deleted while it assembles",
         [&](TPresetHandler& p) { preset(p, 0)->Delete(1, 1); }, {0x7F}, {"anynote"}, 0, 1, 1},
        {"a preset added in front",
         [&](TPresetHandler& p) {
             p.InsertPreset(0, BString("New"));
             p.GetPreset(0)->Add(test::NewTranslator(test::P("C0 pp", "newpc").Swallow()));
         },
         {0xC0, 0x05}, {"newpc", "pc"}, 0, 2, 2},
        {"changes inside one update",
         [&](TPresetHandler& p) {
             p.BeginUpdate();
             preset(p, 1)->Clear();
             preset(p, 1)->Add(test::NewTranslator(test::P("90 3C pp", "n1")));
             preset(p, 1)->Add(test::NewTranslator(test::P("90 3C pp", "n2")));
             preset(p, 1)->Add(test::NewTranslator(test::P("90 3C pp", "n3").Swallow()));
             preset(p, 1)->Add(test::NewTranslator(test::P("90 3D pp", "n4")));
             p.EndUpdate();
         },
         {0x90, 0x3C, 0x11}, {"n1", "n2", "n3"}, 1, 3, 3},
    };
    std::unique_ptr<TTransEngine> plain(new TTransEngine());
    plain->SetUseIndex(0);
    TTransEngine* engines[] = {engine.get(), plain.get()};
    for (TTransEngine* e : engines) {
        test::AddPreset(*e->GetPresetHandler(), "A",
                        {test::P("90 3C pp", "note"), test::P("90 3D pp", "note3D"),
                         test::P("90 pp qq", "anynote"), test::P("90 3C 40", "exact").Swallow(),
                         test::P("pp 07 qq", "cc7"), test::P("B0 07 pp", "vol").Swallow(),
                         test::P("F0 43 10 4C pp F7", "sysex")});
        test::AddPreset(*e->GetPresetHandler(), "B",
                        {test::P("80 3C pp", "off").Stop(), test::P("C0 pp", "pc"),
                         test::P("B0 pp qq", "ccany").Veto()});
        test::AddPreset(*e->GetPresetHandler(), "C", {test::P("80 pp qq", "late")});
    }
    for (const Step& step : steps) {
        std::vector<test::Run> runs[2];
        for (int k = 0; k < 2; ++k) {
            TTransEngine* e = engines[k];
            const char* which = k == 0 ? " index" : " plain";
            if (step.edit)
                step.edit(*e->GetPresetHandler());
            Runs::get().take();
            e->GlobalTransParams()->stats.Reset();
            int handled = 0;
            e->HandleMidiInput(0, step.event.data(), static_cast<int>(step.event.size()), ecMidiInput,
                               handled);
            runs[k] = Runs::get().take();
            std::vector<std::string> names;
            for (const test::Run& r : runs[k])
                names.push_back(r.name);
            EXPECT_EQ(names, step.runs) << step.what << which;
            EXPECT_EQ(handled, step.handled) << step.what << which;
            const TTransStats& s = e->GlobalTransParams()->stats;
            EXPECT_EQ(s.incoming, 1) << step.what << which;
            EXPECT_EQ(s.triggered, step.triggered) << step.what << which;
            EXPECT_EQ(s.outgoing, step.outgoing) << step.what << which;
        }
        // The captured variables and the positions too.
        ASSERT_EQ(runs[0].size(), runs[1].size()) << step.what;
        for (size_t i = 0; i < runs[0].size(); ++i) {
            EXPECT_EQ(std::vector<int>(runs[0][i].locals, runs[0][i].locals + 10),
                      std::vector<int>(runs[1][i].locals, runs[1][i].locals + 10))
                << step.what << " run " << i;
            EXPECT_EQ(runs[0][i].presetIndex, runs[1][i].presetIndex) << step.what << " run " << i;
            EXPECT_EQ(runs[0][i].translatorIndex, runs[1][i].translatorIndex) << step.what << " run " << i;
        }
    }
    plain.reset();
}

TEST_F(EngineTest, MasterSwitchOffIgnoresEventsAndDiscardsQueuedOnes) {
    Build({{true, {M("90", "a"), M("91", "q").Delay(1)}}});
    engine->setEnabled(0);
    EXPECT_EQ(Send({0x90, 1, 2}), 0);
    EXPECT_EQ(Runs::get().count(), 0);
    EXPECT_EQ(engine->GlobalTransParams()->stats.incoming, 0);
    EXPECT_EQ(engine->GlobalTransParams()->stats.triggered, 0);

    // Queued while on, dequeued while off: dropped without running.
    engine->setEnabled(1);
    test::Gate::get().open.reset();
    Build({{true, {M("92", "block").Out(ttMidi, 1)}}});
    Send({0x92, 0, 0});
    ASSERT_TRUE(test::Gate::get().entered.waitFor(Tr::Test::kEventually));
    Send({0x91, 1, 2});
    engine->setEnabled(0);
    test::Gate::get().open.set();
    TRuntimeDispatcherImpl* d = engine->GetRuntimeDispatcher();
    ASSERT_TRUE(Runs::get().waitFor(1));
    // The delayed item is let go once due, without running.
    for (int i = 0; i < Tr::Test::kEventually && d->GetDelayedCount() > 0; ++i)
        sleepMillis(1);
    EXPECT_EQ(d->GetDelayedCount(), 0);
    EXPECT_EQ(Runs::get().names(), std::vector<std::string>{"block"});
}

TEST_F(EngineTest, ProcessingSwitchOffRunsOnlySpecialActionsButStillDecides) {
    Build({{true,
            {M("90", "midi"), M("90", "special").Out(ttSpecial, 0), M("90", "key").Out(ttKeystroke, 1),
             M("90", "").Swallow().Stop()}},
           {true, {M("90", "later")}}});
    engine->GlobalTransParams()->setEnabled(0);
    EXPECT_EQ(Send({0x90, 1, 2}), 1);
    EXPECT_EQ(Runs::get().names(), std::vector<std::string>{"special"});
    EXPECT_EQ(engine->GlobalTransParams()->stats.triggered, 4);
    // The keystroke action was not queued either.
    EXPECT_EQ(engine->GlobalTransParams()->stats.outgoing, 1);
}

TEST_F(EngineTest, ActivityBitsAreReportedOncePerEventWithTheEngineAsSender) {
    test::RecordingShows shows;
    engine->SetShowEventsListener(&shows);
    Build({{true, {M("F8", "a")}}});
    Send(Midi({0xF8}));
    Send(Midi({0xFE}));
    TMidiAliasList outputs;
    engine->OnMidiThru(outputs);
    void* sender = static_cast<void*>(engine.get());
    // The matched translator's MIDI action ran and produced output.
    const std::vector<std::pair<void*, int>> expected = {
        {sender, esMidiInput | esMidiTimeClock | esTranslating | esMidiOutput},
        {sender, esMidiInput | esMidiActiveSensing},
        {sender, esMidiThru}};
    EXPECT_EQ(shows.take(), expected);
    engine->SetShowEventsListener(nullptr);
}

struct RouteRow {
    const char* what;
    TExecuteContext eventContext;
    int actionContext;
    int delayMs;
    bool queued;
};

std::ostream& operator<<(std::ostream& os, const RouteRow& r) { return os << r.what; }

TEST_F(EngineTest, ActionsRunInlineOrOnTheDispatcherByContextAndDelay) {
    const RouteRow rows[] = {
        {"MIDI action from MIDI runs inline", ecMidiInput, 0, 0, false},
        {"keystroke action from MIDI is queued", ecMidiInput, 1, 0, true},
        {"keystroke action from a timer event runs inline", ecWorkerThread, 1, 0, false},
        {"keystroke action from a keystroke runs inline", ecMainThread, 1, 0, false},
        {"preset change action is always queued", ecMainThread, 3, 0, true},
        {"a positive delay queues", ecMidiInput, 0, 1, true},
        {"a negative delay counts as none", ecMidiInput, 0, -5, false},
    };
    for (const RouteRow& row : rows) {
        engine.reset(new TTransEngine());
        Runs::get().take();
        TransSpec t = M("B0", "act").Out(ttMidi, row.actionContext).Delay(row.delayMs);
        Build({{true, {t}}});
        // A rule gives the event a local before the action is queued.
        TTransMsg* translator = project().GetPreset(0)->GetTransMsg(0);
        TTransStepMath rules;
        ASSERT_TRUE(rules.SetCode(BString("pp=7"), nullptr));
        translator->SetStepMath(&rules);
        const unsigned char bytes[] = {0xB0, 7, 100};
        int handled = 0;
        engine->HandleMidiInput(3, bytes, 3, row.eventContext, handled);
        ASSERT_TRUE(Runs::get().waitFor(1)) << row;
        std::vector<test::Run> runs = Runs::get().take();
        ASSERT_EQ(runs.size(), 1u) << row;
        EXPECT_EQ(runs[0].thread != std::this_thread::get_id(), row.queued) << row;
        EXPECT_EQ(runs[0].locals[1], 7) << row;
        EXPECT_EQ(runs[0].translatorIndex, 0) << row;
    }
}

TEST_F(EngineTest, SpecialEventsAreQueuedAndMatchedOnTheDispatcher) {
    Build({{true, {M("", "switched").In(ttSpecial).Out(ttSpecial, 0)}}});
    engine->GlobalTransParams()->setEnabled(0);
    ASSERT_TRUE(Runs::get().waitFor(1));
    std::vector<test::Run> runs = Runs::get().take();
    EXPECT_NE(runs[0].thread, std::this_thread::get_id());
    engine->GlobalTransParams()->setEnabled(1);
    ASSERT_TRUE(Runs::get().waitFor(1));
}

TEST_F(EngineTest, PresetChangeEventsComeBeforeTheProjectOpenedEvent) {
    Build({{true, {M("", "preset").In(ttPresetChange), M("", "opened").In(ttSpecial)}},
           {true, {M("92", "block").Out(ttMidi, 1)}}});
    // The dispatcher is kept busy, so that the order does not depend on its speed.
    Send({0x92, 0, 0});
    ASSERT_TRUE(test::Gate::get().entered.waitFor(Tr::Test::kEventually));
    project().StartProject();
    test::Gate::get().open.set();
    ASSERT_TRUE(Runs::get().waitFor(4));
    std::vector<test::Run> runs = Runs::get().take();
    std::vector<std::string> names;
    for (const test::Run& r : runs)
        names.push_back(r.name);
    // Preset 0 and 1 activated (both with the preset trigger in preset 0), the blocked action,
    // then the project-opened event with its locals.
    EXPECT_EQ(names, (std::vector<std::string>{"preset", "preset", "block", "opened"}));
    EXPECT_EQ(runs[0].locals[1], 0);
    EXPECT_EQ(runs[1].locals[1], 1);
    EXPECT_EQ(runs[3].locals[0], 2);
}

TEST_F(EngineTest, EveryMidiEventStartsWithZeroLocalsAndExceptionsEndThePassSilently) {
    Build({{true, {M("90", "a"), M("90", "throw"), M("90", "b")}}, {true, {M("90", "c")}}});
    EXPECT_EQ(Send({0x90, 1, 2}), 0);
    EXPECT_EQ(Runs::get().names(), std::vector<std::string>{"a"});
    EXPECT_EQ(engine->GlobalTransParams()->stats.incoming, 1);
    for (const test::Run& r : Runs::get().take())
        for (int v : r.locals) {
            EXPECT_EQ(v, 0);
        }
}

TEST_F(EngineTest, RawMidiAssemblyHandlesRunningStatusRealTimeAndFlush) {
    struct Row {
        const char* what;
        std::vector<int> bytes;  // -1: Flush
        std::vector<std::string> seen;
    };
    const Row rows[] = {
        {"a note on", {0x90, 0x3C, 0x40}, {"90 3C 40 @-1/1"}},
        {"running status", {0x90, 0x3C, 0x40, 0x3E, 0x41}, {"90 3C 40 @-1/1", "90 3E 41 @-1/1"}},
        {"a real-time byte inside a message", {0x90, 0x3C, 0xF8, 0x40}, {"F8 @-1/1", "90 3C 40 @-1/1"}},
        {"program change is two bytes", {0xC0, 0x05, 0x06}, {"C0 05 @-1/1", "C0 06 @-1/1"}},
        {"a new status sends the incomplete message", {0x90, 0x3C, 0xB0, 7, 1}, {"90 3C @-1/1", "B0 07 01 @-1/1"}},
        {"system exclusive up to F7", {0xF0, 0x43, 0x10, 0xF7}, {"F0 43 10 F7 @-1/1"}},
        {"no running status after system exclusive", {0xF0, 0x01, 0xF7, 0x05}, {"F0 01 F7 @-1/1"}},
        {"a one-byte status clears running status", {0x90, 1, 2, 0xF6, 3, 4}, {"90 01 02 @-1/1", "F6 @-1/1"}},
        {"a lone F7", {0xF7}, {"F7 @-1/1"}},
        {"flush sends what is collected", {0xF0, 0x01, 0x02, -1}, {"F0 01 02 @-1/1"}},
        {"flush with nothing collected", {-1}, {}},
    };
    Build({{true, {M("", "").Named("seen")}}});
    for (const Row& row : rows) {
        for (int b : row.bytes) {
            if (b < 0) {
                int handled = 0;
                engine->Flush(handled);
            } else {
                engine->HandleRawMidiData(nullptr, static_cast<unsigned char>(b));
            }
        }
        int handled = 0;
        engine->Flush(handled);  // what a row leaves incomplete must not reach the next
        engine->ClearRunningStatus();
        std::vector<std::string> seen = test::Seen::get().take();
        // Leftovers of the row's end flush are not part of the row.
        if (seen.size() > row.seen.size())
            seen.resize(row.seen.size());
        EXPECT_EQ(seen, row.seen) << row.what;
    }
}

TEST_F(EngineTest, RawMidiAssemblyStopsCollectingAtOneMebibyte) {
    Build({{true, {M("", "").Named("seen")}}});
    engine->HandleRawMidiData(nullptr, 0xF0);
    for (int i = 0; i < 0x100000 + 10; ++i)
        engine->HandleRawMidiData(nullptr, 0x01);
    engine->HandleRawMidiData(nullptr, 0xF7);
    std::vector<std::string> seen = test::Seen::get().take();
    ASSERT_EQ(seen.size(), 1u);
    // 1048576 bytes: F0 and the data bytes that fitted, not the F7.
    EXPECT_EQ(seen[0].size(), static_cast<size_t>(0x100000 * 3 - 1 + 6));
    EXPECT_EQ(seen[0].substr(seen[0].size() - 8), "01 @-1/1");
}

}  // namespace
}  // namespace Tr
