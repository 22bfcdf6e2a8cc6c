#include "foundation/threads/btimer.h"

#include "foundation/system/autodelete.h"
#include "foundation/threads/bclock.h"
#include "tests/support/testlatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace Tr {
namespace {

using Tr::Test::kEventually;

class Counter : public BTimer::Listener {
public:
    void OnTimer(BTimer* timer) override {
        EXPECT_NE(timer, nullptr);
        const int n = ++calls;
        if (onTimer) {
            onTimer(timer, n);
        }
    }
    // Waits until the listener was called at least n times.
    bool waitForCalls(int n) {
        const unsigned until = getMilliTime() + kEventually;
        while (calls.load() < n && timeBefore(getMilliTime(), until)) {
            std::this_thread::yield();
        }
        return calls.load() >= n;
    }
    std::atomic<int> calls{0};
    std::function<void(BTimer*, int)> onTimer;
};

void quietPeriod(int ms) {
    Tr::Test::Latch never;
    never.waitFor(ms);
}

TEST(BTimer, IntervalsBelowOneBecomeOne) {
    struct Row {
        int given;
        int kept;
    };
    const Row rows[] = {{-5, 1}, {0, 1}, {1, 1}, {250, 250}};
    for (const Row& row : rows) {
        BTimer fromConstructor(nullptr, row.given, 1, BString("t"));
        EXPECT_EQ(fromConstructor.getInterval(), row.kept) << row.given;
        BTimer fromSetter(nullptr, 100, 1, BString("t"));
        fromSetter.setInterval(row.given);
        EXPECT_EQ(fromSetter.getInterval(), row.kept) << row.given;
    }
}

TEST(BTimer, GettersAndSettersKeepTheirValues) {
    Counter c;
    BTimer t(nullptr, 10, 0, BString("first"));
    EXPECT_EQ(t.isRepeating(), 0);
    EXPECT_EQ(t.getListener(), nullptr);
    t.setRepeating(1);
    t.setListener(&c);
    t.setName(BString("second"));
    EXPECT_EQ(t.isRepeating(), 1);
    EXPECT_EQ(t.getListener(), &c);
    EXPECT_STREQ(t.getName().c_str(), "second");
    EXPECT_EQ(t.isStarted(), 0);
    EXPECT_EQ(t.stop(), 0);
}

TEST(BTimer, ARepeatingTimerFiresUntilStopped) {
    Counter c;
    BTimer t(&c, 5, 1, BString("repeating"));
    t.start();
    EXPECT_EQ(t.isStarted(), 1);
    ASSERT_TRUE(c.waitForCalls(5));
    EXPECT_EQ(t.stop(), 1);
    EXPECT_EQ(t.stop(), 0);
    const int calls = c.calls.load();
    quietPeriod(100);
    EXPECT_LE(c.calls.load(), calls + 1) << "at most a firing already under way";
}

TEST(BTimer, AOneShotFiresOnceAndStaysStartedUntilStopped) {
    Counter c;
    BTimer t(&c, 20, 0, BString("one-shot"));
    t.start();
    ASSERT_TRUE(c.waitForCalls(1));
    quietPeriod(200);
    EXPECT_EQ(c.calls.load(), 1);
    EXPECT_EQ(t.isStarted(), 1);
    EXPECT_EQ(t.stop(), 1);
}

TEST(BTimer, AFiredOneShotDoesNotStallTheOtherTimers) {
    Counter once, repeating;
    BTimer a(&once, 1, 0, BString("a"));
    BTimer b(&repeating, 10, 1, BString("b"));
    a.start();
    ASSERT_TRUE(once.waitForCalls(1));
    b.start();
    // With the fired one-shot's empty due time in the wait, the manager would sleep for good
    // after b's first firing.
    EXPECT_TRUE(repeating.waitForCalls(5));
    a.stop();
    b.stop();
}

TEST(BTimer, AStartJustBeforeTheManagersWaitIsNotDelayedByIt) {
    Counter slow;
    BTimer keepsWaiting(&slow, 1900, 1, BString("slow"));  // the manager waits long between passes
    keepsWaiting.start();
    for (int i = 0; i < 20; ++i) {
        Tr::Test::Latch fired;
        Counter c;
        c.onTimer = [&](BTimer*, int) { fired.set(); };
        BTimer quick(&c, 1, 0, BString("quick"));
        const unsigned startedAt = getMilliTime();
        quick.start();
        ASSERT_TRUE(fired.waitFor(kEventually)) << "round " << i;
        EXPECT_LT(timeDiff(getMilliTime(), startedAt), 1000) << "round " << i;
        quick.stop();
    }
    keepsWaiting.stop();
}

TEST(BTimer, DestroyingATimerWhoseListenerIsSlowLeavesNothingDangling) {
    Tr::Test::Latch inListener;
    std::atomic<bool> listenerDone{false};
    Counter c;
    c.onTimer = [&](BTimer*, int n) {
        if (n == 1) {
            inListener.set();
            sleepMillis(700);  // longer than the destructor's 500 polls
            listenerDone = true;
        }
    };
    auto* t = new BTimer(&c, 1, 1, BString("slow"));
    t->start();
    ASSERT_TRUE(inListener.waitFor(kEventually));
    delete t;  // ASan reports any later use by the manager
    EXPECT_TRUE(listenerDone.load()) << "the destructor returned while its listener still ran";

    // The manager goes on with the others.
    Counter other;
    BTimer next(&other, 1, 1, BString("next"));
    next.start();
    EXPECT_TRUE(other.waitForCalls(3));
    next.stop();
}

TEST(BTimer, AListenerMayDeleteItsOwnTimerAndOthers) {
    Counter c, victimCounter, survivorCounter;
    auto* victim = new BTimer(&victimCounter, 1, 1, BString("victim"));
    BTimer survivor(&survivorCounter, 1, 1, BString("survivor"));
    BTimer* self = nullptr;
    c.onTimer = [&](BTimer* timer, int) {
        EXPECT_EQ(timer, self);
        delete victim;
        victim = nullptr;
        delete timer;
    };
    self = new BTimer(&c, 1, 1, BString("self"));
    victim->start();
    survivor.start();
    self->start();
    ASSERT_TRUE(c.waitForCalls(1));
    EXPECT_TRUE(survivorCounter.waitForCalls(survivorCounter.calls.load() + 3));
    quietPeriod(50);
    EXPECT_EQ(c.calls.load(), 1);
    survivor.stop();
}

TEST(BTimer, AListenerThatThrowsIsReportedAndTheTimerGoesOn) {
    Counter c;
    c.onTimer = [](BTimer*, int n) {
        if (n == 1) {
            throw std::runtime_error("listener failed");
        }
    };
    BTimer t(&c, 1, 1, BString("throws"));
    t.start();
    EXPECT_TRUE(c.waitForCalls(3));
    t.stop();
}

TEST(BTimer, TheManagerEndsWhenNoTimerIsStartedAndComesBackWithTheNext) {
    Counter c;
    BTimer t(&c, 1, 1, BString("t"));
    t.start();
    ASSERT_TRUE(c.waitForCalls(1));
    BTimerManager* manager = BTimerManager::instance();
    EXPECT_EQ(manager->getName(), BString("BTimerManager"));
    t.stop();
    const unsigned until = getMilliTime() + kEventually;
    while (manager->isActive() && timeBefore(getMilliTime(), until)) {
        std::this_thread::yield();
    }
    EXPECT_EQ(manager->isActive(), 0);
    const int calls = c.calls.load();
    t.start();
    EXPECT_TRUE(c.waitForCalls(calls + 3));
    EXPECT_EQ(BTimerManager::instance(), manager);
    t.stop();
}

TEST(BTimer, ShutdownDeletesTheManagerAndUnregistersItsTimers) {
    Counter c;
    BTimer t(&c, 1, 1, BString("t"));
    t.start();
    ASSERT_TRUE(c.waitForCalls(1));
    ZorvanSystem::shutdown();
    EXPECT_EQ(BTimerManager::inst, nullptr);
    EXPECT_EQ(t.isStarted(), 0);
    // A later start makes a new manager.
    const int calls = c.calls.load();
    t.start();
    EXPECT_NE(BTimerManager::inst, nullptr);
    EXPECT_TRUE(c.waitForCalls(calls + 3));
    t.stop();
}

TEST(BTimer, ATimerDeletedOnAnotherThreadWhileShutdownDeletesTheManagerLeavesItAlone) {
    // Each round: a listed timer whose manager no longer answers, so that its destructor
    // waits (up to 500 ms) on another thread while shutdown deletes the manager under it. The
    // sanitizer reports the destructor's later touch of the deleted manager.
    for (int round = 0; round < 10; ++round) {
        Counter c;
        auto* t = new BTimer(&c, 1, 1, BString("t"));
        t->start();
        ASSERT_TRUE(c.waitForCalls(1)) << "round " << round;
        BTimerManager* manager = BTimerManager::instance();
        ASSERT_EQ(manager->Kill(), 1) << "round " << round;  // its thread ends, the list stays
        Tr::Test::Latch deleting;
        std::thread other([&] {
            deleting.set();
            delete t;
        });
        ASSERT_TRUE(deleting.waitFor(kEventually)) << "round " << round;
        ZorvanSystem::shutdown();
        other.join();
        EXPECT_EQ(BTimerManager::inst, nullptr) << "round " << round;
    }
}

TEST(BTimer, TimersStartedAndDeletedOnOtherThreadsWhileTheManagerIsDeleted) {
    constexpr int kThreads = 4;
    struct Count : BTimer::Listener {
        void OnTimer(BTimer*) override { ++n; }
        std::atomic<int> n{0};
    } count;
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int n = 0; n < kThreads; ++n) {
        threads.emplace_back([&count, &stop, n] {
            for (int i = 0; !stop.load(); ++i) {
                auto t = std::make_unique<BTimer>(&count, 1, (i + n) % 2, BString("s"));
                t->start();
                if (i % 3 == 0) {
                    t->stop();
                }
            }
        });
    }
    for (int round = 0; round < 400; ++round) {
        ZorvanSystem::shutdown();
        // A manager made while shutdown ran is not registered; it goes the other way.
        delete BTimerManager::instance();
    }
    stop = true;
    for (auto& t : threads) {
        t.join();
    }
    Counter last;
    BTimer check(&last, 1, 1, BString("check"));
    check.start();
    EXPECT_TRUE(last.waitForCalls(3));
    check.stop();
}

TEST(BTimer, StartStopAndDeleteFromManyThreads) {
    constexpr int kThreads = 4;
    std::atomic<int> fired{0};
    struct Count : BTimer::Listener {
        std::atomic<int>& n;
        explicit Count(std::atomic<int>& f) : n(f) {}
        void OnTimer(BTimer*) override { ++n; }
    } count(fired);
    std::vector<std::thread> threads;
    for (int n = 0; n < kThreads; ++n) {
        threads.emplace_back([&count, n] {
            for (int i = 0; i < 100; ++i) {
                auto t =
                    std::make_unique<BTimer>(&count, 1 + (i + n) % 3, (i + n) % 2, BString("s"));
                t->start();
                if (i % 3 == 0) {
                    t->stop();
                }
                if (i % 5 == 0) {
                    t->start();
                }
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    Counter last;
    BTimer check(&last, 1, 1, BString("check"));
    check.start();
    EXPECT_TRUE(last.waitForCalls(3));
    check.stop();
}

TEST(BTimer, WorkFiresADueTimerForTheGivenTimeAndCatchesUp) {
    Counter c;
    BTimer t(&c, 100000, 1, BString("work"));  // too long for the manager to fire it here
    EXPECT_EQ(t.work(getMilliTime()), 0u) << "not started";
    const unsigned t0 = getMilliTime();
    t.start();
    const unsigned due = t.work(t0);
    EXPECT_EQ(c.calls.load(), 0) << "not due yet";
    EXPECT_GE(timeDiff(due, t0), 100000);
    EXPECT_EQ(t.work(due), due + 100000);
    EXPECT_EQ(c.calls.load(), 1);
    EXPECT_EQ(t.work(due + 300000), due + 400000) << "one firing per interval it fell behind";
    EXPECT_EQ(c.calls.load(), 4);
    t.setRepeating(0);
    EXPECT_EQ(t.work(due + 400000), 0u) << "a one-shot is disarmed once it fired";
    EXPECT_EQ(c.calls.load(), 5);
    EXPECT_EQ(t.work(due + 900000), 0u);
    EXPECT_EQ(c.calls.load(), 5);
    t.stop();
}

}  // namespace
}  // namespace Tr
