#include "foundation/threads/bevent.h"

#include "foundation/threads/bclock.h"
#include "tests/support/testlatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace {

using Tr::Test::kEventually;
using Tr::Test::Latch;

TEST(BEvent, ANotifyWithNoWaiterIsLost)
{
    Tr::BEvent event;
    event.Notify();
    const unsigned start = Tr::getMilliTime();
    event.WaitMs(100);
    EXPECT_GE(Tr::timeDiff(Tr::getMilliTime(), start), 99);
}

TEST(BEvent, ZeroOrLessWaitsWithoutLimitUntilNotified)
{
    for (int ms : {0, -5}) {
        Tr::BEvent event;
        std::atomic<bool> notifying{false};
        std::atomic<bool> wokeEarly{false};
        Latch woke;
        std::thread waiter([&] {
            event.WaitMs(ms);
            wokeEarly = !notifying.load();
            woke.set();
        });
        // Longer than any ordinary time-out would be, if the value were taken as one.
        EXPECT_FALSE(woke.waitFor(150)) << "ms " << ms;
        notifying = true;
        // Not latched: notify until the waiter is through.
        while (!woke.waitFor(10))
            event.Notify();
        waiter.join();
        EXPECT_FALSE(wokeEarly.load()) << "ms " << ms;
    }
}

TEST(BEvent, WakesEveryWaiter)
{
    Tr::BEvent event;
    std::atomic<int> woken{0};
    std::thread a([&] { event.Wait(); ++woken; });
    std::thread b([&] { event.Wait(); ++woken; });
    const unsigned start = Tr::getMilliTime();
    while (woken.load() < 2 && Tr::timeDiff(Tr::getMilliTime(), start) < kEventually) {
        event.Notify();
        Tr::sleepMillis(1);
    }
    a.join();
    b.join();
    EXPECT_EQ(2, woken.load());
}

TEST(BLockedEvent, ReturnsTheSystemResultWithTheMutexHeld)
{
    Tr::BLockedEvent event;
    event.Enter();
    EXPECT_EQ(ETIMEDOUT, event.WaitMs(20));
    event.Leave();

    bool ready = false; // under the event's mutex
    std::thread notifier([&] {
        event.Enter();
        ready = true;
        event.Notify();
        event.Leave();
    });
    event.Enter();
    int rc = 0;
    while (!ready && rc == 0)
        rc = event.Wait();
    EXPECT_EQ(0, rc);
    EXPECT_TRUE(ready);
    event.Leave();
    notifier.join();
}

} // namespace
