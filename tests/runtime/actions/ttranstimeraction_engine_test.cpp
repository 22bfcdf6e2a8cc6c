// The immediate one-shot: a timer action with one repetition and no delay posts its Timer
// event through the engine's dispatcher while that is at most 74 % full.

#include "runtime/actions/ttranstimeraction.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model/errormessage.h"
#include "runtime/truntimedispatcher.h"
#include "runtime/ttransengine.h"
#include "runtime/tttmanager.h"
#include "tests/model/projecttestsupport.h"
#include "tests/runtime/enginetestsupport.h"
#include "tests/support/midisingletons.h"

namespace Tr {
namespace {

using test::M;
using test::Runs;

class ImmediateOneShot : public Tr::Test::MidiSingletonsTest {
protected:
    void SetUp() override
    {
        Tr::Test::MidiSingletonsTest::SetUp();
        TMidiRouter::ForgetDestructionForTesting();
        Runs::get().take();
        test::Gate::get().open.reset();
        test::Gate::get().entered.reset();
        SetGlobalErrorHandler(&errors);
        engine.reset(new TTransEngine());
        // Translator 0 blocks the dispatcher, 1 and 2 record by name, 3 records "fired" on
        // the Timer events of "Beat", inline in the event's thread.
        TTransList* p = test::AddPreset(*engine->GetPresetHandler(), "P0",
                                        {M("90", "block").Out(ttMidi, 1), M("91", "a"), M("92", "b")});
        auto* onBeat = new TTransMsg();
        onBeat->CreateEmpty(BString("on beat"));
        onBeat->SetupFromExportedStrings(BString("Tim0TimT0004Beat"),
                                         test::ActionText(ttMidi, 0, "", "fired"), nullptr);
        p->Add(onBeat);
        dispatcher = engine->GetRuntimeDispatcher();
        out.params = engine->GlobalTransParams();
        out.locals = &locals;
        oneShot.reset(new TTransTimerAction(0, BString("Beat"), tmStart, TVarOrNumber(0, 0),
                                            TVarOrNumber(0, 0), TVarOrNumber(0, 1)));
    }
    void TearDown() override
    {
        test::Gate::get().open.set();
        engine.reset();
        GetTransTimerManager()->RemoveAll();
        SetGlobalErrorHandler(nullptr);
        Tr::Test::MidiSingletonsTest::TearDown();
    }

    TTransList* preset() { return engine->GetPresetHandler()->GetPreset(0); }

    void Queue(int j, int delay)
    {
        int itemLocals[10] = {};
        _TOutgoingActionParams item;
        item.params = engine->GlobalTransParams();
        item.preset = preset();
        item.translatorIndex = j;
        item.translator = preset()->GetTransMsg(j);
        item.locals = &itemLocals;
        dispatcher->AddMessage(item, delay);
    }

    // Holds the dispatcher thread with a delayed item, so that the whole fixed pool is free.
    void Block()
    {
        Queue(0, 1);
        ASSERT_TRUE(test::Gate::get().entered.waitFor(Tr::Test::kEventually));
    }

    // The names of the first n runs (runs are taken as they are waited for, so that every
    // wait starts afresh).
    std::vector<std::string> Names(size_t n)
    {
        if (seen.size() < n) {
            EXPECT_TRUE(Runs::get().waitFor(static_cast<int>(n - seen.size())));
            for (const test::Run& r : Runs::get().take())
                seen.push_back(r);
        }
        std::vector<std::string> names;
        for (const test::Run& r : seen)
            names.push_back(r.name);
        return names;
    }

    static std::vector<std::string> Expect(std::vector<std::string> head, int as,
                                           std::vector<std::string> tail)
    {
        head.insert(head.end(), static_cast<size_t>(as), "a");
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    }

    test::RecordingErrors errors;
    std::unique_ptr<TTransEngine> engine;
    TRuntimeDispatcherImpl* dispatcher = nullptr;
    int locals[10] = {};
    _TOutgoingActionParams out;
    // Made after the singletons were reset: the timer names' ids belong to the manager.
    std::unique_ptr<TTransTimerAction> oneShot;
    std::vector<test::Run> seen;
};

TEST_F(ImmediateOneShot, At74PercentTheEventQueuesBehindTheDispatchersWork)
{
    Block();
    for (int i = 0; i < 740; ++i)
        Queue(1, 0);
    ASSERT_EQ(dispatcher->GetUtilizationPercent(), 74);
    EXPECT_EQ(oneShot->execute(out), 1);
    EXPECT_EQ(GetTransTimerManager()->GetActiveCount(), 0);
    test::Gate::get().open.set();
    EXPECT_EQ(Names(742), Expect({"block"}, 740, {"fired"}));
    // On the dispatcher thread, like the queued work before it.
    EXPECT_EQ(seen.back().thread, seen[1].thread);
}

TEST_F(ImmediateOneShot, At75PercentTheTimerManagerFiresIt)
{
    Block();
    for (int i = 0; i < 750; ++i)
        Queue(1, 0);
    ASSERT_EQ(dispatcher->GetUtilizationPercent(), 75);
    EXPECT_EQ(oneShot->execute(out), 1);
    // Matched on the timer thread while the dispatcher is still held.
    EXPECT_EQ(Names(1), std::vector<std::string>{"fired"});
    test::Gate::get().open.set();
    EXPECT_EQ(Names(752), Expect({"fired", "block"}, 750, {}));
}

TEST_F(ImmediateOneShot, AKillOrARestartCancelsTheEventStillQueued)
{
    TTransTimerAction kill(0, BString("beat"), tmKill);
    Block();
    Queue(1, 0);
    EXPECT_EQ(oneShot->execute(out), 1);
    EXPECT_EQ(kill.execute(out), 1);
    EXPECT_EQ(oneShot->execute(out), 1);
    EXPECT_EQ(oneShot->execute(out), 1); // cancels the one before
    Queue(2, 0);                        // runs after anything queued before it
    test::Gate::get().open.set();
    EXPECT_EQ(Names(4), (std::vector<std::string>{"block", "a", "fired", "b"}));
}

TEST_F(ImmediateOneShot, VariablesOrADelayTakeTheManagerPath)
{
    Block();
    locals[0] = 1; // oo
    locals[1] = 0; // pp
    TVarOrNumber oo, pp;
    parseVarOrNumber(BString("oo"), 1, oo);
    parseVarOrNumber(BString("pp"), 1, pp);
    TTransTimerAction variables(0, BString("Beat"), tmStart, pp, TVarOrNumber(0, 0), oo);
    EXPECT_EQ(variables.execute(out), 1);
    // Fired by the manager even though the dispatcher is held.
    EXPECT_EQ(Names(1), std::vector<std::string>{"fired"});
    test::Gate::get().open.set();
    EXPECT_EQ(Names(2), (std::vector<std::string>{"fired", "block"}));
}

} // namespace
} // namespace Tr
