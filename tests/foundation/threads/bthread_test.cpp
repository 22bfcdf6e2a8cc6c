#include "foundation/threads/bthread.h"

#include "foundation/system/debugoutput.h"
#include "tests/support/testlatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>

namespace {

using Tr::BThread;
using Tr::Test::kEventually;
using Tr::Test::Latch;

struct CountingListener : Tr::BThreadListener {
    std::atomic<int> calls{0};
    std::atomic<BThread*> last{nullptr};
    Latch told;
    void OnThreadTerminated(BThread* t) override
    {
        last = t;
        ++calls;
        told.set();
    }
};

// Loops until the end is requested, waiting on its own event between steps.
struct Cooperative : BThread {
    explicit Cooperative(const char* name = "cooperative") : BThread(0, Tr::BString(name)) {}
    ~Cooperative() override { Kill(); }
    void Execute() override
    {
        started.set();
        while (!isTerminated())
            getEvent().WaitMs(50);
    }
    Latch started;
};

// Ignores its end request, blocked in an event wait (a cancellation point).
struct Stubborn : BThread {
    Stubborn() : BThread(0, Tr::BString("stubborn")) {}
    ~Stubborn() override { Kill(); }
    void Execute() override
    {
        started.set();
        for (;;)
            gate.Wait();
    }
    Latch started;
    Tr::BEvent gate;
};

TEST(BThread, PriorityLevelsMapToSchedulingPriorities)
{
    const struct {
        int level;
        int priority;
    } rows[] = {{0, 0}, {1, 39}, {2, 47}, {3, 23}, {4, 15}, {5, 31}, {-1, 31}, {1000, 31}};
    for (const auto& row : rows)
        EXPECT_EQ(row.priority, BThread::mapPriority(row.level)) << "level " << row.level;
}

TEST(BThread, RunsAtEveryLevelFallingBackWhenThePriorityIsRefused)
{
    for (int level : {0, 1, 2, 3, 4, 5}) {
        Cooperative t;
        t.SetPriority(level);
        ASSERT_EQ(1, t.Start()) << "level " << level;
        EXPECT_TRUE(t.started.waitFor(kEventually)) << "level " << level;
        EXPECT_EQ(1, t.Kill()) << "level " << level;
    }
}

TEST(BThread, KeepsItsNameAndDefaults)
{
    Cooperative t("QZ Worker");
    EXPECT_STREQ("QZ Worker", t.getName().c_str());
    EXPECT_EQ(0, t.isActive());
    EXPECT_EQ(0, t.isTerminated());
    EXPECT_EQ(0, t.isFreeOnTerminate());
    EXPECT_EQ(0, t.getPriority());
    EXPECT_EQ(nullptr, t.getListener());
    EXPECT_EQ(0, t.isCurrentThread());
    EXPECT_EQ(1, t.Kill()) << "never started";
    EXPECT_EQ(1, t.waitFor());
}

TEST(BThread, EndsOnRequestAndTellsItsListenerOnce)
{
    CountingListener listener;
    Cooperative t;
    t.SetListener(&listener);
    ASSERT_EQ(1, t.Start());
    ASSERT_TRUE(t.started.waitFor(kEventually));
    EXPECT_EQ(1, t.isActive());
    EXPECT_EQ(1, t.isInThreadMethod());
    EXPECT_EQ(0, t.isCurrentThread());
    EXPECT_EQ(1, t.Kill());
    EXPECT_EQ(0, t.isActive());
    EXPECT_EQ(1, t.isTerminated());
    EXPECT_TRUE(listener.told.waitFor(kEventually));
    EXPECT_EQ(1, listener.calls.load());
    EXPECT_EQ(&t, listener.last.load());

    // It may be started again after it has ended.
    t.started.reset();
    ASSERT_EQ(1, t.Start());
    EXPECT_EQ(0, t.isTerminated());
    ASSERT_TRUE(t.started.waitFor(kEventually));
    t.Terminate();
    EXPECT_EQ(1, t.waitFor());
}

TEST(BThread, AStubbornBodyIsCancelledWithoutItsEndSteps)
{
    CountingListener listener;
    Stubborn t;
    t.SetListener(&listener);
    ASSERT_EQ(1, t.Start());
    ASSERT_TRUE(t.started.waitFor(kEventually));
    const unsigned start = Tr::getMilliTime();
    EXPECT_EQ(0, t.Kill());
    EXPECT_GE(Tr::timeDiff(Tr::getMilliTime(), start), 400);
    EXPECT_EQ(0, t.isActive());
    EXPECT_EQ(0, t.isInThreadMethod());
    // The wait it was cancelled in gave its mutex back, or this would block for ever.
    t.gate.Notify();
    EXPECT_FALSE(listener.told.waitFor(100));
    EXPECT_EQ(0, listener.calls.load());
}

TEST(BThread, WaitForGivesUpAboutAHundredMsWithoutARequestAndFiveHundredAfterOne)
{
    Stubborn t;
    ASSERT_EQ(1, t.Start());
    ASSERT_TRUE(t.started.waitFor(kEventually));
    unsigned start = Tr::getMilliTime();
    EXPECT_EQ(0, t.waitFor());
    int took = Tr::timeDiff(Tr::getMilliTime(), start);
    EXPECT_GE(took, 80);
    EXPECT_LT(took, 450);

    t.Terminate();
    start = Tr::getMilliTime();
    EXPECT_EQ(0, t.waitFor());
    took = Tr::timeDiff(Tr::getMilliTime(), start);
    EXPECT_GE(took, 450);
}

TEST(BThread, WaitsGiveUpRightAcrossTheClockWrap)
{
    Stubborn t;
    ASSERT_EQ(1, t.Start());
    ASSERT_TRUE(t.started.waitFor(kEventually));
    Tr::setMilliTimeForTesting(0xFFFFFFFFu - 60);
    unsigned start = Tr::getMilliTime();
    EXPECT_EQ(0, t.waitFor());
    int took = Tr::timeDiff(Tr::getMilliTime(), start);
    EXPECT_GE(took, 80);
    EXPECT_LT(took, 450);

    Tr::setMilliTimeForTesting(0xFFFFFFFFu - 200);
    t.Terminate();
    start = Tr::getMilliTime();
    EXPECT_EQ(0, t.Kill()) << "gave up and cancelled, not waited for ever";
    took = Tr::timeDiff(Tr::getMilliTime(), start);
    EXPECT_GE(took, 450);
    EXPECT_LT(took, kEventually);
    Tr::setMilliTimeForTesting(1000);
}

TEST(BThread, KillFromItsOwnBodyOnlyRequestsTheEnd)
{
    struct SelfKilling : BThread {
        SelfKilling() : BThread(0, Tr::BString("self")) {}
        ~SelfKilling() override { Kill(); }
        void Execute() override
        {
            current = isCurrentThread();
            result = Kill();
            terminatedAfter = isTerminated();
        }
        std::atomic<int> current{0}, result{-1}, terminatedAfter{0};
    } t;
    CountingListener listener;
    t.SetListener(&listener);
    ASSERT_EQ(1, t.Start());
    ASSERT_TRUE(listener.told.waitFor(kEventually));
    EXPECT_EQ(1, t.current.load());
    EXPECT_EQ(1, t.result.load());
    EXPECT_EQ(1, t.terminatedAfter.load());
}

TEST(BThread, ARunnerRunsInPlaceOfExecute)
{
    struct Runner : Tr::BThreadRunner {
        void Run(BThread* t) override
        {
            seen = t;
            ran.set();
        }
        std::atomic<BThread*> seen{nullptr};
        Latch ran;
    } runner;
    BThread t(&runner, 1, Tr::BString("runner"));
    ASSERT_TRUE(runner.ran.waitFor(kEventually));
    EXPECT_EQ(&t, runner.seen.load());
}

TEST(BThread, AnExceptionLeavingTheBodyIsReportedAndTheThreadEnds)
{
    static std::mutex linesMutex;
    static std::string lines;
    Tr::EH_set_output_func([](char* line) {
        std::lock_guard<std::mutex> g(linesMutex);
        lines += line;
    });
    struct Throwing : BThread {
        Throwing() : BThread(0, Tr::BString("thrower")) {}
        ~Throwing() override { Kill(); }
        void Execute() override { throw std::runtime_error("boom"); }
    } t;
    CountingListener listener;
    t.SetListener(&listener);
    ASSERT_EQ(1, t.Start());
    ASSERT_TRUE(listener.told.waitFor(kEventually));
    Tr::EH_set_output_func(nullptr);
    std::lock_guard<std::mutex> g(linesMutex);
    EXPECT_NE(std::string::npos, lines.find("ERROR: Exception in thread \"thrower\": boom"))
        << lines;
}

// A body that waits on a gate it is given per run, to hold an old body while a new one runs.
struct Gated : BThread {
    Gated() : BThread(0, Tr::BString("gated")) {}
    ~Gated() override { Kill(); }
    void Execute() override
    {
        const int run = runs++;
        entered[run].set();
        // Bounded waits only: the gate is latched, the object's event is not.
        while (!gates[run].waitFor(10)) {
        }
        left[run].set();
    }
    std::atomic<int> runs{0};
    Latch entered[2], gates[2], left[2];
};

TEST(BThread, StartedAgainWhileTheOldBodyRunsTheObjectFollowsTheNewThread)
{
    for (bool oldEndsFirst : {true, false}) {
        CountingListener listener;
        Gated t;
        t.SetListener(&listener);
        ASSERT_EQ(1, t.Start());
        ASSERT_TRUE(t.entered[0].waitFor(kEventually));
        ASSERT_EQ(1, t.Start());
        ASSERT_TRUE(t.entered[1].waitFor(kEventually));

        const int first = oldEndsFirst ? 0 : 1;
        t.gates[first].set();
        ASSERT_TRUE(t.left[first].waitFor(kEventually));
        if (oldEndsFirst) {
            EXPECT_FALSE(listener.told.waitFor(50)) << "the old body's end touches nothing";
            EXPECT_EQ(1, t.isActive());
        }
        t.gates[1 - first].set();
        ASSERT_TRUE(t.left[1 - first].waitFor(kEventually));
        EXPECT_TRUE(listener.told.waitFor(kEventually)) << "old ends first " << oldEndsFirst;
        EXPECT_EQ(1, t.waitFor());
        EXPECT_EQ(0, t.isActive());
        EXPECT_EQ(1, listener.calls.load()) << "old ends first " << oldEndsFirst;
    }
}

// Counts deletions of thread objects, to show each is deleted exactly once.
std::atomic<int> g_deleted{0};

struct FreeRunner : BThread {
    explicit FreeRunner(bool endAtOnce) : BThread(0, Tr::BString("free")), endAtOnce_(endAtOnce)
    {
    }
    ~FreeRunner() override
    {
        Kill();
        ++g_deleted;
    }
    void Execute() override
    {
        while (!endAtOnce_ && !isTerminated())
            getEvent().WaitMs(5);
    }
    bool endAtOnce_ = false;
};

TEST(BThread, AFreeOnTerminateThreadIsKilledWithoutWaitAndDeletesItselfAfterItsListener)
{
    const int before = g_deleted.load();
    struct Listener : Tr::BThreadListener {
        void OnThreadTerminated(BThread*) override
        {
            deletedBefore = g_deleted.load();
            told.set();
        }
        std::atomic<int> deletedBefore{-1};
        Latch told;
    } listener;
    auto* t = new FreeRunner(false);
    t->SetListener(&listener);
    t->SetFreeOnTerminate(1);
    ASSERT_EQ(1, t->Start());
    EXPECT_EQ(1, t->Kill());
    ASSERT_TRUE(listener.told.waitFor(kEventually));
    EXPECT_EQ(before, listener.deletedBefore.load());
    const unsigned start = Tr::getMilliTime();
    while (g_deleted.load() == before && Tr::timeDiff(Tr::getMilliTime(), start) < kEventually)
        Tr::sleepMillis(1);
    EXPECT_EQ(before + 1, g_deleted.load());
}

TEST(BThread, TheOwnerDeletesAsSoonAsWaitForSaysItEnded)
{
    for (int i = 0; i < 200; ++i) {
        auto* t = new FreeRunner(true);
        CountingListener listener;
        t->SetListener(&listener);
        ASSERT_EQ(1, t->Start());
        while (t->isActive())
            t->waitFor();
        delete t; // the ending thread must no longer be touching its lock (ASan, TSan)
        EXPECT_TRUE(listener.told.waitFor(kEventually));
    }
}

// The engine's pattern: a free-on-terminate worker whose listener drops the owner's pointer
// under the owner's lock; the owner takes it back, waits for it and deletes it.
struct Owner : Tr::BThreadListener {
    std::mutex lock;
    BThread* worker = nullptr; // under lock
    void OnThreadTerminated(BThread* t) override
    {
        std::lock_guard<std::mutex> g(lock);
        if (t == worker)
            worker = nullptr;
    }
};

TEST(BThread, AnOwnerTakesBackAFreeOnTerminateThreadAndEachObjectIsDeletedOnce)
{
    const int before = g_deleted.load();
    const int kRounds = 200;
    int selfDeleted = 0;
    for (int i = 0; i < kRounds; ++i) {
        Owner owner;
        auto* t = new FreeRunner(i % 2 == 0);
        t->SetListener(&owner);
        t->SetFreeOnTerminate(1);
        owner.worker = t;
        ASSERT_EQ(1, t->Start());
        if (i % 4 == 0)
            Tr::sleepMillis(1);
        BThread* mine = nullptr;
        {
            std::lock_guard<std::mutex> g(owner.lock);
            if (owner.worker) {
                owner.worker->SetFreeOnTerminate(0);
                mine = owner.worker;
            }
        }
        const int expected = before + i + 1;
        if (mine) {
            EXPECT_EQ(1, mine->Kill()) << "round " << i;
            EXPECT_EQ(0, mine->isActive());
            delete mine;
        } else {
            ++selfDeleted;
        }
        const unsigned start = Tr::getMilliTime();
        while (g_deleted.load() < expected &&
               Tr::timeDiff(Tr::getMilliTime(), start) < kEventually)
            Tr::sleepMillis(1);
        ASSERT_EQ(expected, g_deleted.load()) << "round " << i;
    }
    EXPECT_EQ(before + kRounds, g_deleted.load());
    (void)selfDeleted;
}

} // namespace
