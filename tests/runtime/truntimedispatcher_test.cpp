#include "runtime/truntimedispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/threads/bclock.h"
#include "model/errormessage.h"
#include "runtime/ttransengine.h"
#include "tests/model/projecttestsupport.h"
#include "tests/runtime/enginetestsupport.h"
#include "tests/support/midisingletons.h"

namespace Tr {
namespace {

using test::M;
using test::Runs;

// Waits until the condition holds, testing it every millisecond; false after the limit.
template <class Pred>
bool WaitUntil(Pred pred) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Tr::Test::kEventually);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        sleepMillis(1);
    }
    return true;
}

class DispatcherTest : public Tr::Test::MidiSingletonsTest {
protected:
    void SetUp() override {
        Tr::Test::MidiSingletonsTest::SetUp();
        TMidiRouter::ForgetDestructionForTesting();
        Runs::get().take();
        test::Gate::get().open.reset();
        test::Gate::get().entered.reset();
        SetGlobalErrorHandler(&errors);
        engine.reset(new TTransEngine());
        // Preset 0: translator 0 blocks the dispatcher, the others record by name.
        test::AddPreset(*engine->GetPresetHandler(), "P0",
                        {M("90", "block").Out(ttMidi, 1), M("91", "a"), M("92", "b")});
        dispatcher = engine->GetRuntimeDispatcher();
    }
    void TearDown() override {
        test::Gate::get().open.set();
        engine.reset();
        SetGlobalErrorHandler(nullptr);
        Tr::Test::MidiSingletonsTest::TearDown();
    }

    TTransList* preset() { return engine->GetPresetHandler()->GetPreset(0); }

    // An outgoing record of translator j of preset 0, locals oo = tag.
    void Queue(int j, int delay, int tag = 0) {
        int locals[10] = {tag};
        _TOutgoingActionParams out;
        out.params = engine->GlobalTransParams();
        out.presetIndex = 0;
        out.preset = preset();
        out.translatorIndex = j;
        out.translator = preset()->GetTransMsg(j);
        out.locals = &locals;
        dispatcher->AddMessage(out, delay);
    }

    // Occupies the dispatcher thread until the gate opens, with an item of the delayed pool,
    // so that the whole fixed pool stays free.
    void Block() {
        Queue(0, 1);
        ASSERT_TRUE(test::Gate::get().entered.waitFor(Tr::Test::kEventually));
    }

    std::vector<int> Tags(const std::vector<test::Run>& runs, const std::string& name) {
        std::vector<int> tags;
        for (const test::Run& r : runs)
            if (r.name == name)
                tags.push_back(r.locals[0]);
        return tags;
    }

    test::RecordingErrors errors;
    std::unique_ptr<TTransEngine> engine;
    TRuntimeDispatcherImpl* dispatcher = nullptr;
};

TEST_F(DispatcherTest, AFullPoolReportsCountsAndDropsTheOverflow) {
    Block();
    for (int i = 0; i < 999; ++i)
        Queue(1, 0, i);
    EXPECT_EQ(dispatcher->GetUtilizationPercent(), 99);
    Queue(1, 0, 999);
    EXPECT_EQ(dispatcher->GetUtilizationPercent(), 100);
    EXPECT_TRUE(errors.reports.empty());
    Queue(1, 0, 1000);
    EXPECT_EQ(dispatcher->GetOverflowCount(), 1);
    ASSERT_EQ(errors.reports.size(), 1u);
    EXPECT_EQ(errors.reports[0], (test::Report{nullptr, 0, "message queue overflow"}));
    // Delayed items come from their own growing pool.
    Queue(2, 1, 1);
    EXPECT_EQ(dispatcher->GetOverflowCount(), 1);
    test::Gate::get().open.set();
    ASSERT_TRUE(Runs::get().waitFor(1002));
    std::vector<test::Run> runs = Runs::get().take();
    std::vector<int> expected;
    for (int i = 0; i < 1000; ++i)
        expected.push_back(i);
    EXPECT_EQ(Tags(runs, "a"), expected);
    EXPECT_EQ(Tags(runs, "b"), std::vector<int>{1});
}

TEST_F(DispatcherTest, DelayedItemsRunInDueOrderAndEqualDueTimesKeepTheirOrder) {
    Block();
    // Queued while the thread is busy, so that all are pending when it looks.
    Queue(1, 60, 60);
    Queue(1, 20, 21);
    Queue(1, 20, 22);
    Queue(1, 40, 40);
    Queue(1, 1, 1);
    test::Gate::get().open.set();
    ASSERT_TRUE(Runs::get().waitFor(6));
    std::vector<int> tags = Tags(Runs::get().take(), "a");
    // 20 and 21 may share a due time or not; either way 21 comes before 22.
    EXPECT_EQ(tags, (std::vector<int>{1, 21, 22, 40, 60}));
}

TEST_F(DispatcherTest, ResetDropsEveryItemAndGivesItBackToItsPool) {
    Block();
    for (int i = 0; i < 51; ++i)
        Queue(1, 100000, i);
    for (int i = 0; i < 10; ++i)
        Queue(1, 0, i);
    EXPECT_EQ(dispatcher->GetBlockCount(), 2);
    EXPECT_EQ(dispatcher->GetDelayedCount(), 51);
    dispatcher->reset();
    EXPECT_EQ(dispatcher->GetDelayedCount(), 0);
    EXPECT_EQ(dispatcher->GetImmediateCount(), 0);
    EXPECT_EQ(dispatcher->GetUtilizationPercent(), 0);
    // The blocked item is out of its pool while it runs.
    EXPECT_EQ(dispatcher->GetDelayedPoolCount(), 99);
    EXPECT_EQ(dispatcher->GetFixedPoolCount(), 1000);
    // The pool stays at two blocks.
    for (int i = 0; i < 51; ++i)
        Queue(1, 100000, i);
    EXPECT_EQ(dispatcher->GetBlockCount(), 2);
    dispatcher->reset();
    // Dropped items released their translator holds.
    EXPECT_EQ(preset()->GetTransMsg(1)->GetRefCount(), 0);
    EXPECT_EQ(preset()->GetRefCount(), 1);  // the running item's
    test::Gate::get().open.set();
    ASSERT_TRUE(Runs::get().waitFor(1));
    ASSERT_TRUE(WaitUntil([&] { return dispatcher->GetDelayedPoolCount() == 100; }));
    EXPECT_EQ(Runs::get().names(), std::vector<std::string>{"block"});
    EXPECT_EQ(preset()->GetRefCount(), 0);
}

TEST_F(DispatcherTest, RemoveAllIncomingCancelsOnlyMatchingImmediateEvents) {
    test::AddPreset(*engine->GetPresetHandler(), "Timers", {M("", "timer").In(ttTimer)});
    Block();
    const int ids[] = {7, 8, 7, 7};
    for (int i = 0; i < 4; ++i) {
        TIncomingActionParams event;
        ClearIncomingActionParams(event);
        event.type = ttTimer;
        event.context = ecWorkerThread;
        event.id = ids[i];
        event.locals[0] = i;
        engine->HandleIncomingActionAsync(event);
    }
    Queue(1, 0, 5);
    EXPECT_EQ(dispatcher->RemoveAllIncoming(ttTimer, 7), 3);
    EXPECT_EQ(dispatcher->RemoveAllIncoming(ttTimer, 7), 0);
    EXPECT_EQ(dispatcher->RemoveAllIncoming(ttKeystroke, 8), 0);
    test::Gate::get().open.set();
    ASSERT_TRUE(Runs::get().waitFor(3));
    ASSERT_TRUE(WaitUntil([&] { return dispatcher->GetFixedPoolCount() == 1000; }));
    std::vector<test::Run> runs = Runs::get().take();
    EXPECT_EQ(Tags(runs, "timer"), std::vector<int>{1});
    EXPECT_EQ(Tags(runs, "a"), std::vector<int>{5});
}

TEST_F(DispatcherTest, AQueuedItemRunsWithoutWaitingForTheNextTimeOut) {
    // A lost wake-up would leave an item for up to a second; items queued right as the thread
    // goes to sleep must each run at once.
    int worst = 0;
    for (int i = 0; i < 200; ++i) {
        const unsigned start = getMilliTime();
        Queue(1, 0, i);
        ASSERT_TRUE(Runs::get().waitFor(i + 1));
        worst = std::max(worst, static_cast<int>(timeDiff(getMilliTime(), start)));
    }
    EXPECT_LT(worst, 900);
}

TEST_F(DispatcherTest, AnExceptionOfAQueuedActionIsReportedAndTheThreadGoesOn) {
    test::AddPreset(*engine->GetPresetHandler(), "Throws", {M("93", "throw").Out(ttMidi, 1)});
    const unsigned char bytes[] = {0x93, 1, 2};
    int handled = 0;
    engine->HandleMidiInput(0, bytes, 3, ecMidiInput, handled);
    Queue(1, 0, 9);
    ASSERT_TRUE(Runs::get().waitFor(1));
    ASSERT_EQ(errors.reports.size(), 1u);
    EXPECT_EQ(errors.reports[0].text, "thrown by throw");
}

TEST_F(DispatcherTest, ActivityOfAQueuedActionIsReportedWithTheDispatcherAsSender) {
    test::RecordingShows shows;
    engine->SetShowEventsListener(&shows);
    Queue(1, 0, 1);
    ASSERT_TRUE(Runs::get().waitFor(1));
    ASSERT_TRUE(WaitUntil([&] { return dispatcher->GetFixedPoolCount() == 1000; }));
    EXPECT_EQ(shows.take(), (std::vector<std::pair<void*, int>>{
                                {static_cast<void*>(dispatcher), esMidiOutput}}));
    engine->SetShowEventsListener(nullptr);
}

// --- Queued work holds what it uses -----------------------------------------------------------

TEST_F(DispatcherTest, APresetDeletedWhileItsActionsWaitStaysAliveForThem) {
    TPresetHandler& project = *engine->GetPresetHandler();
    test::AddPreset(project, "Doomed", {M("94", "late").Delay(30), M("95", "block").Out(ttMidi, 1)});
    TMidiAliasList none;
    const unsigned char late[] = {0x94, 1, 2};
    const unsigned char block[] = {0x95, 1, 2};
    int handled = 0;
    engine->HandleMidiInput(0, block, 3, ecMidiInput, handled);
    ASSERT_TRUE(test::Gate::get().entered.waitFor(Tr::Test::kEventually));
    engine->HandleMidiInput(0, late, 3, ecMidiInput, handled);
    // Deleted while one action runs and one waits: both still read their preset (ASan).
    ASSERT_EQ(project.DelPreset(1), 1);
    test::Gate::get().open.set();
    ASSERT_TRUE(Runs::get().waitFor(2));
    std::vector<test::Run> runs = Runs::get().take();
    EXPECT_EQ(runs[0].name, "block");
    EXPECT_EQ(runs[1].name, "late");
    EXPECT_EQ(runs[1].presetPorts, 0);
    EXPECT_EQ(runs[1].presetIndex, 1);
}

TEST_F(DispatcherTest, AProjectClosedWhileActionsWaitDropsThemAndFreesItsPresetsAfterTheRunningOne) {
    TPresetHandler& project = *engine->GetPresetHandler();
    test::AddPreset(project, "More", {M("94", "late").Delay(20), M("96", "queued").Out(ttMidi, 1)});
    int handled = 0;
    const unsigned char late[] = {0x94, 1, 2};
    const unsigned char queued[] = {0x96, 1, 2};
    Block();
    engine->HandleMidiInput(0, late, 3, ecMidiInput, handled);
    engine->HandleMidiInput(0, queued, 3, ecMidiInput, handled);
    project.Close();
    EXPECT_EQ(project.GetCount(), 0);
    test::Gate::get().open.set();
    ASSERT_TRUE(Runs::get().waitFor(1));
    ASSERT_TRUE(WaitUntil([&] { return dispatcher->GetFixedPoolCount() == 1000; }));
    EXPECT_EQ(dispatcher->GetDelayedCount(), 0);
    // Only the running action ran; it read its deleted preset safely.
    std::vector<test::Run> runs = Runs::get().take();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].name, "block");
    EXPECT_EQ(runs[0].presetPorts, 0);
}

TEST_F(DispatcherTest, ProjectLoadsAndClosesWhileMidiThreadsQueueStaySafe) {
    // Four input threads queue delayed and immediate actions while the main thread loads and
    // closes the project over and over (ASan, TSan).
    TPresetHandler& project = *engine->GetPresetHandler();
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            const unsigned char bytes[][3] = {{0x97, 1, 2}, {0x98, 1, 2}};
            int handled = 0;
            while (!stop.load()) {
                engine->HandleMidiInput(t, bytes[t % 2], 3, ecMidiInput, handled);
                // Paced, so that the project's writer finds a moment without readers.
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
    }
    for (int round = 0; round < 40; ++round) {
        test::AddPreset(project, "Churn", {M("97", "d").Delay(1), M("98", "q").Out(ttMidi, 1)});
        test::AddPreset(project, "Churn2", {M("97", "d2").Delay(2)});
        project.StartProject();
        project.DelPreset(1);
        project.Close();
    }
    stop.store(true);
    for (std::thread& t : threads)
        t.join();
    engine.reset();
    Runs::get().take();
}

// --- Ending -----------------------------------------------------------------------------------

TEST_F(DispatcherTest, DeletingTheEngineEndsTheDispatcherAlsoWithItemsQueuedAndDelayed) {
    for (int round = 0; round < 20; ++round) {
        Runs::get().take();
        test::Gate::get().open.reset();
        test::Gate::get().entered.reset();
        engine.reset(new TTransEngine());
        test::AddPreset(*engine->GetPresetHandler(), "P0",
                        {M("90", "block").Out(ttMidi, 1), M("91", "a"), M("92", "b")});
        dispatcher = engine->GetRuntimeDispatcher();
        Block();
        for (int i = 0; i < 20; ++i) {
            Queue(1, 0, i);
            Queue(2, 10 + i, i);
        }
        // The running item ends while the engine waits for its thread.
        std::thread opener([] { test::Gate::get().open.set(); });
        engine.reset();
        opener.join();
        // At most what was queued ran, and the blocked action first.
        const std::vector<std::string> names = Runs::get().names();
        ASSERT_FALSE(names.empty()) << round;
        EXPECT_EQ(names[0], "block") << round;
        EXPECT_LE(names.size(), 41u) << round;
    }
}

}  // namespace
}  // namespace Tr
