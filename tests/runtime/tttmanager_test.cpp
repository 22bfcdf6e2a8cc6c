#include "runtime/tttmanager.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/system/autodelete.h"
#include "foundation/threads/bclock.h"
#include "tests/support/testlatch.h"

namespace Tr {
namespace {

using Test::kEventually;
using Test::Latch;

const int kNoLocals[10] = {};
// Translator timer ids of the tests lie far above the ids that names get from the
// process-wide counter, so that no custom timer shares one.
constexpr unsigned kIdBase = 900000;
const int kNoGlobals[360] = {};

// Waits until the condition holds, testing it every millisecond; false after ms.
template <class Pred>
bool WaitUntil(Pred pred, int ms = kEventually) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Records every Timer event the manager hands over.
class RecordingEngine : public TTimerEventTarget {
public:
    virtual ~RecordingEngine() = default;
    void HandleIncomingAction(TIncomingActionParams& event) override {
        std::lock_guard<std::mutex> g(m_);
        events_.push_back(event);
        if (static_cast<int>(events_.size()) >= wanted_)
            enough_.set();
    }
    void expect(int n) {
        std::lock_guard<std::mutex> g(m_);
        wanted_ = n;
        if (static_cast<int>(events_.size()) >= n)
            enough_.set();
    }
    bool waitFor(int n) {
        expect(n);
        return enough_.waitFor(kEventually);
    }
    std::vector<int> ids() {
        std::lock_guard<std::mutex> g(m_);
        std::vector<int> out;
        for (const auto& e : events_)
            out.push_back(e.id - static_cast<int>(kIdBase));
        return out;
    }
    std::vector<TIncomingActionParams> events() {
        std::lock_guard<std::mutex> g(m_);
        return events_;
    }
    int count() {
        std::lock_guard<std::mutex> g(m_);
        return static_cast<int>(events_.size());
    }

private:
    std::mutex m_;
    std::vector<TIncomingActionParams> events_;
    int wanted_ = 1 << 30;
    Latch enough_;
};

class CountingCallback : public TTimerCustomCallback {
public:
    virtual ~CountingCallback() = default;
    void OnTimerCustomCallback(const BString& name) override {
        std::lock_guard<std::mutex> g(m_);
        names_.push_back(name.c_str());
        if (static_cast<int>(names_.size()) >= wanted_)
            enough_.set();
    }
    bool waitFor(int n) {
        {
            std::lock_guard<std::mutex> g(m_);
            wanted_ = n;
            if (static_cast<int>(names_.size()) >= n)
                enough_.set();
        }
        return enough_.waitFor(kEventually);
    }
    int count() {
        std::lock_guard<std::mutex> g(m_);
        return static_cast<int>(names_.size());
    }
    std::vector<std::string> names() {
        std::lock_guard<std::mutex> g(m_);
        return names_;
    }

private:
    std::mutex m_;
    std::vector<std::string> names_;
    int wanted_ = 1 << 30;
    Latch enough_;
};

TTimerSettings Timer(unsigned id, int repetitions, int delay, int period) {
    TTimerSettings s;
    s.id = id + kIdBase;
    s.name = BString("t") + BString::fromInt(static_cast<int>(id));
    s.repetitions = TVarOrNumber(0, repetitions);
    s.delay = TVarOrNumber(0, delay);
    s.period = TVarOrNumber(0, period);
    return s;
}

// --- One entry's step ----------------------------------------------------------------------

TEST(TTTManagerEntry, StepsOneEntryForAGivenTime) {
    struct Row {
        const char* what;
        int repetitions;
        int period;
        unsigned due;
        unsigned now;
        int fires;
        unsigned dueAfter;
        int repetitionsAfter;
    } rows[] = {
        {"not due yet", 1, 0, 1000, 999, 0, 1000, 1},
        {"one-shot due", 1, 0, 1000, 1000, 1, 1000, 0},
        {"spent", 0, 100, 1000, 5000, 0, 1000, 0},
        {"counted on time", 3, 100, 1000, 1000, 1, 1100, 2},
        {"counted behind catches up one per pass", 3, 100, 1000, 2000, 1, 1100, 2},
        {"endless after a 1000 ms stall", -1, 100, 1000, 2000, 1, 2000, -1},
        {"endless stall between periods", -1, 100, 1000, 2050, 1, 2100, -1},
        {"endless period 0 never fires", -1, 0, 1000, 2000, 0, 1000, -1},
        {"counted period 0 never fires", 5, 0, 1000, 2000, 0, 1000, 5},
        {"endless negative period never fires", -1, -5, 1000, 2000, 0, 1000, -1},
        {"counted negative period never fires", 5, -5, 1000, 2000, 0, 1000, 5},
        {"one-shot with a negative period fires once", 1, -5, 1000, 2000, 1, 995, 0},
        {"due across the wrap, not yet", 1, 0, 0x10, 0xFFFFFFF0u, 0, 0x10, 1},
        {"due across the wrap, reached", 1, 0, 0xFFFFFFF0u, 0x10, 1, 0xFFFFFFF0u, 0},
        {"endless catch-up across the wrap", -1, 100, 0xFFFFFF00u, 0x100, 1, 0x158, -1},
        {"endless period 1 after a long stall", -1, 1, 0, 0x40000000u, 1, 0x40000000u, -1},
    };
    for (const Row& row : rows) {
        TTTManagerEntry e;
        e.repetitions = row.repetitions;
        e.period = row.period;
        e.due = row.due;
        EXPECT_EQ(row.fires, e.work(row.now)) << row.what;
        EXPECT_EQ(row.dueAfter, e.due) << row.what;
        EXPECT_EQ(row.repetitionsAfter, e.repetitions) << row.what;
    }
}

TEST(TTTManagerEntry, SetupReadsVariablesAndTellsLiteralFromVariableCounts) {
    int locals[10] = {};
    int globals[360] = {};
    locals[3] = 0;    // rr
    locals[4] = 3;    // ss
    globals[0] = 250; // ga
    struct Row {
        TVarOrNumber repetitions;
        int expected;
    } rows[] = {
        {TVarOrNumber(0, 0), -1},  {TVarOrNumber(0, -4), -1}, {TVarOrNumber(0, 2), 2},
        {TVarOrNumber(1, 3), 0},   {TVarOrNumber(1, 4), 3},
    };
    for (const Row& row : rows) {
        TTimerSettings s;
        s.id = 7;
        s.name = BString("Fade");
        s.repetitions = row.repetitions;
        s.delay = TVarOrNumber(0, 500);
        s.period = TVarOrNumber(1, 10);
        TTTManagerEntry e;
        e.callback = reinterpret_cast<TTimerCustomCallback*>(&e);
        const unsigned before = getMilliTime();
        e.Setup(s, locals, globals);
        EXPECT_EQ(row.expected, e.repetitions) << row.repetitions.getNumberOrVarIndex();
        EXPECT_EQ(250, e.period);
        EXPECT_EQ(nullptr, e.callback);
        EXPECT_EQ(7u, e.id);
        EXPECT_GE(timeDiff(e.due, before), 500);
    }
}

TEST(TTTManagerEntry, DescribesItself) {
    TTTManagerEntry e;
    e.name = BString("Fade");
    e.repetitions = 1;
    e.due = 4000000000u;
    e.period = 250;
    EXPECT_STREQ("\"Fade\", repetitions=1, delay=4000000000ms", e.toString().c_str());
    e.repetitions = -1;
    EXPECT_STREQ("\"Fade\", repetitions=-1, delay=4000000000ms, repeatMs=250ms",
                 e.toString().c_str());
}

// --- The manager and its thread ------------------------------------------------------------

class TimerManagerTest : public ::testing::Test {
protected:
    TimerManagerTest() { manager.SetEngine(&engine); }
    ~TimerManagerTest() override { manager.SetEngine(nullptr); }

    bool threadEnds() {
        return WaitUntil([this] { return !manager.GetThread()->isActive(); });
    }

    RecordingEngine engine;
    TTTManager manager;
};

TEST_F(TimerManagerTest, OneShotFiresOnceAfterItsDelayAndTheThreadEnds) {
    const unsigned start = getMilliTime();
    manager.Start(Timer(5, 1, 60, 0), kNoLocals, kNoGlobals);
    EXPECT_EQ(1, manager.GetActiveCount());
    ASSERT_TRUE(engine.waitFor(1));
    EXPECT_GE(timeDiff(getMilliTime(), start), 60);
    ASSERT_TRUE(threadEnds());
    EXPECT_EQ(0, manager.IsRunning());
    EXPECT_EQ(0, manager.GetActiveCount());
    EXPECT_EQ(std::vector<int>{5}, engine.ids());
}

TEST_F(TimerManagerTest, CountedTimerFiresItsRepetitionsInClearedEventRecords) {
    manager.Start(Timer(3, 3, 0, 20), kNoLocals, kNoGlobals);
    ASSERT_TRUE(engine.waitFor(3));
    ASSERT_TRUE(threadEnds());
    ASSERT_EQ(3, engine.count());
    for (const TIncomingActionParams& e : engine.events()) {
        TIncomingActionParams expected;
        ClearIncomingActionParams(expected);
        expected.type = ttTimer;
        expected.context = ecWorkerThread;
        expected.id = 3 + kIdBase;
        EXPECT_EQ(0, std::memcmp(&expected, &e, sizeof e));
    }
}

TEST_F(TimerManagerTest, TimersDueTogetherArriveInTableOrder) {
    manager.Start(Timer(11, 1, 40, 0), kNoLocals, kNoGlobals);
    manager.Start(Timer(12, 1, 40, 0), kNoLocals, kNoGlobals);
    manager.Start(Timer(10, 1, 40, 0), kNoLocals, kNoGlobals);
    ASSERT_TRUE(engine.waitFor(3));
    EXPECT_EQ((std::vector<int>{11, 12, 10}), engine.ids());
}

TEST_F(TimerManagerTest, RestartingAnIdRestartsItsOneEntryFromNow) {
    manager.Start(Timer(8, 1, 600000, 0), kNoLocals, kNoGlobals);
    // Due a second from now, so the entry is still there when it is counted.
    manager.Start(Timer(8, 1, 1000, 0), kNoLocals, kNoGlobals);
    EXPECT_EQ(1, manager.GetActiveCount());
    ASSERT_TRUE(engine.waitFor(1));
    ASSERT_TRUE(threadEnds());
    EXPECT_EQ(std::vector<int>{8}, engine.ids());
}

TEST_F(TimerManagerTest, AVariableCountOfZeroStartsNothingAndSpendsARunningTimer) {
    int locals[10] = {};
    manager.Start(Timer(4, -1, 600000, 100), kNoLocals, kNoGlobals);
    EXPECT_EQ(1, manager.GetActiveCount());
    TTimerSettings spent = Timer(4, 0, 0, 0);
    spent.repetitions = TVarOrNumber(1, 0);  // oo, which holds 0
    manager.Start(spent, locals, kNoGlobals);
    EXPECT_EQ(0, manager.GetActiveCount());
    manager.Start(Timer(9, 1, 0, 0), kNoLocals, kNoGlobals);
    spent.id = 6;
    manager.Start(spent, locals, kNoGlobals);
    EXPECT_EQ(1, manager.GetActiveCount());
    ASSERT_TRUE(engine.waitFor(1));
    ASSERT_TRUE(threadEnds());
    EXPECT_EQ(std::vector<int>{9}, engine.ids());
}

TEST_F(TimerManagerTest, ZeroAndNegativePeriodsNeverFireButKeepTheThread) {
    CountingCallback witness;
    manager.Start(Timer(1, 5, 0, 0), kNoLocals, kNoGlobals);
    manager.Start(Timer(2, -1, 0, 0), kNoLocals, kNoGlobals);
    manager.Start(Timer(3, -1, 0, -50), kNoLocals, kNoGlobals);
    manager.StartCustomTimer(BString("witness"), 0, 5, 20, &witness);
    // Twenty passes have run over the three timers.
    ASSERT_TRUE(witness.waitFor(20));
    EXPECT_EQ(0, engine.count());
    EXPECT_EQ(3, manager.GetActiveCount());
    EXPECT_EQ(1, manager.IsRunning());
    EXPECT_TRUE(manager.GetThread()->isActive());
    manager.RemoveAll();
    EXPECT_EQ(0, manager.GetActiveCount());
    ASSERT_TRUE(threadEnds());
}

TEST_F(TimerManagerTest, CustomTimerWithZeroRepetitionsIsEndlessUntilStopped) {
    CountingCallback repeat;
    manager.StartCustomTimer(BString("Key Repeat"), 0, 3, 0, &repeat);
    ASSERT_TRUE(repeat.waitFor(5));
    EXPECT_EQ(1, manager.GetActiveCount());
    manager.StopCustomTimer(BString("KEY REPEAT"));
    EXPECT_EQ(0, manager.GetActiveCount());
    ASSERT_TRUE(threadEnds());
    EXPECT_EQ("Key Repeat", repeat.names().front());
    EXPECT_EQ(0, engine.count());
    // An unknown name removes nothing and gets no id.
    EXPECT_EQ(0, manager.Stop(BString("never used")));
    EXPECT_EQ(0, manager.MapNameToID(BString("never used"), 0));
}

TEST_F(TimerManagerTest, StopRemovesTheTimerOfAnId) {
    manager.Start(Timer(71, -1, 600000, 10), kNoLocals, kNoGlobals);
    manager.Start(Timer(72, 1, 600000, 0), kNoLocals, kNoGlobals);
    EXPECT_EQ(2, manager.GetActiveCount());
    EXPECT_EQ(1, manager.Stop(71 + kIdBase));
    EXPECT_EQ(0, manager.Stop(71 + kIdBase));
    EXPECT_EQ(1, manager.GetActiveCount());
    manager.RemoveAll();
    EXPECT_EQ(0, manager.GetActiveCount());
    EXPECT_EQ(0, manager.IsRunning());
    ASSERT_TRUE(threadEnds());
    EXPECT_EQ(0, engine.count());
}

TEST_F(TimerManagerTest, NamesMapToIdsWithoutRegardToCase) {
    const int id = manager.MapNameToID(BString("Fade"), 1);
    EXPECT_GT(id, 0);
    EXPECT_EQ(id, manager.MapNameToID(BString("fADE"), 0));
    EXPECT_EQ(0, manager.Stop(0u));
}

TEST_F(TimerManagerTest, SuspendedFiringsAreLostAndResumeGoesOn) {
    CountingCallback witness;
    manager.Start(Timer(21, -1, 0, 2), kNoLocals, kNoGlobals);
    ASSERT_TRUE(engine.waitFor(1));
    manager.SuspendAll();
    EXPECT_EQ(1, manager.IsSuspended());
    ASSERT_TRUE(threadEnds());
    const int before = engine.count();
    // A start while suspended runs passes that deliver nothing, custom timers included.
    manager.StartCustomTimer(BString("w"), 0, 1, 5, &witness);
    EXPECT_EQ(1, manager.IsRunning());
    for (int i = 0; i < 10; ++i)
        manager.OnTimerCallback();
    EXPECT_EQ(before, engine.count());
    EXPECT_EQ(0, witness.count());
    manager.ResumeAll();
    ASSERT_TRUE(engine.waitFor(before + 3));
    manager.RemoveAll();
}

TEST_F(TimerManagerTest, FiresAcrossTheClockWrap) {
    setMilliTimeForTesting(0xFFFFFFFFu - 30);
    manager.Start(Timer(31, 2, 40, 40), kNoLocals, kNoGlobals);
    ASSERT_TRUE(engine.waitFor(2));
    ASSERT_TRUE(threadEnds());
    EXPECT_EQ((std::vector<int>{31, 31}), engine.ids());
}

TEST_F(TimerManagerTest, CustomCallbackMayChangeTheTableDuringThePass) {
    struct Stopper : TTimerCustomCallback {
        virtual ~Stopper() = default;
        TTTManager* m = nullptr;
        Latch done;
        std::atomic<int> calls{0};
        void OnTimerCustomCallback(const BString&) override {
            ++calls;
            m->StopCustomTimer(BString("a"));
            m->StopCustomTimer(BString("b"));
            m->Start(Timer(41, 1, 0, 0), kNoLocals, kNoGlobals);
            done.set();
        }
    } stopper;
    stopper.m = &manager;
    CountingCallback other;
    manager.StartCustomTimer(BString("a"), 0, 1, 0, &stopper);
    manager.StartCustomTimer(BString("b"), 0, 1, 0, &other);
    ASSERT_TRUE(stopper.done.waitFor(kEventually));
    ASSERT_TRUE(engine.waitFor(1));
    ASSERT_TRUE(threadEnds());
    EXPECT_EQ(1, stopper.calls.load());
    EXPECT_EQ(std::vector<int>{41}, engine.ids());
}

TEST(TimerManagerEngine, NoEventReachesARemovedEngine) {
    TTTManager manager;
    auto* engine = new RecordingEngine();
    manager.SetEngine(engine);
    manager.Start(Timer(51, -1, 0, 1), kNoLocals, kNoGlobals);
    ASSERT_TRUE(engine->waitFor(5));
    manager.SetEngine(nullptr);
    // A delivery that was under way has ended: the engine may go at once.
    delete engine;
    CountingCallback witness;
    manager.StartCustomTimer(BString("w"), 0, 1, 10, &witness);
    ASSERT_TRUE(witness.waitFor(10));
    manager.RemoveAll();
}

TEST(TimerManagerLifetime, DeletingTheManagerEndsItsThreadWithTimersRunning) {
    for (int round = 0; round < 20; ++round) {
        auto* manager = new TTTManager();
        RecordingEngine engine;
        CountingCallback repeat;
        manager->SetEngine(&engine);
        manager->Start(Timer(61, -1, 0, 1), kNoLocals, kNoGlobals);
        manager->StartCustomTimer(BString("r"), 0, 1, 0, &repeat);
        ASSERT_TRUE(repeat.waitFor(1));
        delete manager;
    }
}

TEST(TimerManagerLifetime, TheProcessWideManagerGoesAtShutdownAndComesBackOnDemand) {
    TTTManager* first = GetTransTimerManager();
    ASSERT_NE(nullptr, first);
    EXPECT_TRUE(IsTransTimerManagerAllocated());
    EXPECT_EQ(first, GetTransTimerManager());
    CountingCallback repeat;
    first->StartCustomTimer(BString("r"), 0, 1, 0, &repeat);
    ASSERT_TRUE(repeat.waitFor(2));
    ZorvanSystem::shutdown();
    EXPECT_FALSE(IsTransTimerManagerAllocated());
    TTTManager* second = GetTransTimerManager();
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(0, second->GetActiveCount());
    delete second;
    EXPECT_FALSE(IsTransTimerManagerAllocated());
}

TEST(TimerManagerLifetime, ManyThreadsStartAndStopWhileThePassesRun) {
    TTTManager manager;
    RecordingEngine engine;
    manager.SetEngine(&engine);
    std::vector<std::thread> threads;
    std::atomic<bool> stop{false};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            CountingCallback cb;
            unsigned n = 0;
            while (!stop.load()) {
                const unsigned id = 100 + t * 10 + (n++ % 5);
                manager.Start(Timer(id, 2, 0, 1), kNoLocals, kNoGlobals);
                manager.StartCustomTimer(BString("c") + BString::fromInt(t), 0, 1, 3, &cb);
                manager.Stop(id + kIdBase);
                if (n % 50 == 0)
                    manager.RemoveAll();
            }
            manager.StopCustomTimer(BString("c") + BString::fromInt(t));
        });
    }
    ASSERT_TRUE(WaitUntil([&] { return engine.count() > 50; }));
    stop.store(true);
    for (auto& th : threads)
        th.join();
    manager.RemoveAll();
    manager.SetEngine(nullptr);
}

}  // namespace
}  // namespace Tr
