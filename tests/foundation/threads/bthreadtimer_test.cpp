#include "foundation/threads/bthreadtimer.h"

#include "foundation/threads/bclock.h"
#include "tests/support/testlatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace Tr {
namespace {

using Test::kEventually;

// Records the time of every firing; `onTimer` decides the result (1 when not set).
class Recorder : public TTimerListener {
public:
    int OnTimer() override {
        const unsigned now = getMilliTime();
        int call = 0;
        {
            std::lock_guard<std::mutex> g(mutex_);
            times_.push_back(now);
            call = static_cast<int>(times_.size());
        }
        const int result = onTimer ? onTimer(call) : 1;
        {
            std::lock_guard<std::mutex> g(mutex_);
            returns_.push_back(getMilliTime());
        }
        fired.set();
        return result;
    }
    std::vector<unsigned> times() {
        std::lock_guard<std::mutex> g(mutex_);
        return times_;
    }
    std::vector<unsigned> returns() {
        std::lock_guard<std::mutex> g(mutex_);
        return returns_;
    }
    // Waits until the listener was called at least n times.
    bool waitForCalls(size_t n) {
        const unsigned until = getMilliTime() + kEventually;
        while (times().size() < n && timeBefore(getMilliTime(), until)) {
            fired.waitFor(50);
            fired.reset();
        }
        return times().size() >= n;
    }
    std::function<int(int)> onTimer;
    Tr::Test::Latch fired;

private:
    std::mutex mutex_;
    std::vector<unsigned> times_;
    std::vector<unsigned> returns_;
};

// Waits until the timer reads as off.
bool waitUntilOff(TTimer& t) {
    const unsigned until = getMilliTime() + kEventually;
    while (t.IsEnabled() && timeBefore(getMilliTime(), until)) {
        std::this_thread::yield();
    }
    return !t.IsEnabled();
}

// Something that must not happen gets this long to show itself.
void quietPeriod(int ms) {
    Tr::Test::Latch never;
    never.waitFor(ms);
}

TEST(BThreadTimer, TakesItsNameAndStartsOff) {
    struct Row {
        const char* given;
        const char* name;
    };
    const Row rows[] = {{"", "BThreadTimer"}, {"MIDIDevChange async", "MIDIDevChange async"}};
    for (const Row& row : rows) {
        Recorder r;
        TTimer* t = CreateTimer(&r, BString(row.given));
        auto* bt = dynamic_cast<BThreadTimer*>(t);
        ASSERT_NE(bt, nullptr) << row.given;
        EXPECT_STREQ(t->GetName().c_str(), row.name);
        EXPECT_STREQ(bt->getName().c_str(), row.name);
        EXPECT_EQ(t->IsEnabled(), 0);
        EXPECT_EQ(t->GetInterval(), 1000);
        EXPECT_EQ(t->GetOnTimer(), &r);
        EXPECT_EQ(bt->getPriority(), 0);
        EXPECT_EQ(bt->isActive(), 0);
        delete t;
    }
}

TEST(BThreadTimer, IntervalsBelowOneBecomeOne) {
    BThreadTimer t(nullptr, BString());
    const int given[] = {0, -5};
    for (int ms : given) {
        t.SetInterval(ms);
        EXPECT_EQ(t.GetInterval(), 1) << ms;
    }
}

TEST(BThreadTimer, AOneShotThatReturnsZeroFiresOnceAfterItsInterval) {
    Recorder r;
    r.onTimer = [](int) { return 0; };
    BThreadTimer t(&r, BString("one-shot"));
    t.SetInterval(200);
    const unsigned enabledAt = getMilliTime();
    t.SetEnabled(1);
    EXPECT_EQ(t.IsEnabled(), 1);
    ASSERT_TRUE(r.waitForCalls(1));
    EXPECT_GE(timeDiff(r.times()[0], enabledAt), 200 - 1);
    EXPECT_TRUE(waitUntilOff(t));
    quietPeriod(500);
    EXPECT_EQ(r.times().size(), 1u);
}

TEST(BThreadTimer, AFixedRateTimerCatchesUpAfterASlowListener) {
    Recorder r;
    r.onTimer = [](int call) {
        if (call == 1) {
            sleepMillis(1000);  // the slow one: three firings fall due meanwhile
        }
        return call < 5 ? 1 : 0;
    };
    BThreadTimer t(&r, BString());
    t.SetInterval(300);
    const unsigned enabledAt = getMilliTime();
    t.SetEnabled(1);
    ASSERT_TRUE(r.waitForCalls(5));
    const std::vector<unsigned> times = r.times();
    const unsigned firstReturned = r.returns()[0];
    // Calls 2 to 4 were due at 600, 900 and 1200 ms and come at once after the slow call.
    // Counted from its return instead, call 4 would come 900 ms later; keeping only the phase,
    // 800 ms later.
    for (int i = 1; i <= 3; ++i) {
        EXPECT_LT(timeDiff(times[i], firstReturned), 450) << "call " << i + 1;
    }
    // Call 5 keeps the schedule of the first: due at 1500 ms.
    EXPECT_GE(timeDiff(times[4], enabledAt), 1500 - 1);
    EXPECT_TRUE(waitUntilOff(t));
}

TEST(BThreadTimer, SwitchingOnAnEnabledTimerDoesNotMoveItsFiring) {
    Recorder r;
    r.onTimer = [](int) { return 0; };
    BThreadTimer t(&r, BString());
    t.SetInterval(1600);
    t.SetEnabled(1);
    sleepMillis(800);
    const unsigned againAt = getMilliTime();
    t.SetEnabled(1);
    ASSERT_TRUE(r.waitForCalls(1));
    // Moved, it would fire no earlier than one interval after the second call; unmoved it is
    // due about 800 ms before that, which leaves a busy machine room to fire late.
    EXPECT_LT(timeDiff(r.times()[0], againAt), 1600 - 1);
}

TEST(BThreadTimer, ABurstOfNewIntervalsGivesOneFiringOneIntervalAfterTheLast) {
    Recorder r;
    r.onTimer = [](int) { return 0; };
    BThreadTimer t(&r, BString());
    t.SetInterval(400);
    t.SetEnabled(1);
    unsigned last = 0;
    for (int i = 0; i < 6; ++i) {
        // Read before the call: the due time is taken inside it, never earlier.
        last = getMilliTime();
        t.SetInterval(400);
        sleepMillis(50);
    }
    ASSERT_TRUE(r.waitForCalls(1));
    EXPECT_GE(timeDiff(r.times()[0], last), 400 - 1);
    EXPECT_TRUE(waitUntilOff(t));
    quietPeriod(600);
    EXPECT_EQ(r.times().size(), 1u);
}

TEST(BThreadTimer, ARearmMadeWhileOnTimerRunsIsNotUndoneByItsZeroResult) {
    // The device-change pattern: the one-shot switches itself off and refreshes; meanwhile
    // another thread re-arms it (with or without switching it on again).
    struct Row {
        const char* name;
        bool switchesItselfOff;
        bool reenable;
    };
    const Row rows[] = {
        {"off inside, interval and on from outside", true, true},
        {"new interval from outside only", false, false},
    };
    for (const Row& row : rows) {
        Recorder r;
        Tr::Test::Latch inside, rearmed;
        BThreadTimer t(&r, BString("MIDIDevChange async"));
        r.onTimer = [&](int call) {
            if (call == 1) {
                if (row.switchesItselfOff) {
                    t.SetEnabled(0);
                }
                inside.set();
                EXPECT_TRUE(rearmed.waitFor(kEventually)) << row.name;
            }
            return 0;
        };
        t.SetInterval(100);
        t.SetEnabled(1);
        ASSERT_TRUE(inside.waitFor(kEventually)) << row.name;
        t.SetInterval(100);
        if (row.reenable) {
            t.SetEnabled(1);
        }
        rearmed.set();
        ASSERT_TRUE(r.waitForCalls(2)) << row.name << ": the re-arm was lost";
        EXPECT_TRUE(waitUntilOff(t)) << row.name;
        quietPeriod(300);
        EXPECT_EQ(r.times().size(), 2u) << row.name;
    }
}

TEST(BThreadTimer, SwitchingOffFromAnotherThreadEndsTheThread) {
    Recorder r;
    BThreadTimer t(&r, BString());
    t.SetInterval(10);
    t.SetEnabled(1);
    ASSERT_TRUE(r.waitForCalls(3));
    t.SetEnabled(0);
    EXPECT_EQ(t.IsEnabled(), 0);
    EXPECT_EQ(t.isActive(), 0);
    const size_t calls = r.times().size();
    quietPeriod(100);
    EXPECT_EQ(r.times().size(), calls);
    // And on again.
    t.SetEnabled(1);
    ASSERT_TRUE(r.waitForCalls(calls + 3));
}

TEST(BThreadTimer, ASwitchOffFromAnotherThreadWinsOverASwitchOnInsideOnTimer) {
    // OnTimer switches the timer on while another thread is switching it off. Once that
    // switch-off has returned the timer must be off and read as off (its owner may delete the
    // listener now), and a later switch-on must work.
    Recorder r;
    BThreadTimer t(&r, BString());
    r.onTimer = [&](int call) {
        if (call == 1) {
            const unsigned until = getMilliTime() + kEventually;
            while (!t.isTerminated() && timeBefore(getMilliTime(), until)) {
                std::this_thread::yield();
            }
            t.SetEnabled(1);
        }
        return 1;
    };
    t.SetInterval(10);
    t.SetEnabled(1);
    ASSERT_TRUE(r.waitForCalls(1));
    t.SetEnabled(0);
    EXPECT_EQ(t.IsEnabled(), 0);
    EXPECT_EQ(t.isActive(), 0);
    const size_t calls = r.times().size();
    quietPeriod(100);
    EXPECT_EQ(r.times().size(), calls);
    t.SetEnabled(1);
    EXPECT_TRUE(r.waitForCalls(calls + 2)) << "switched on again";
}

TEST(BThreadTimer, SwitchesFromManyThreadsLeaveItConsistent) {
    std::atomic<int> calls{0};
    std::atomic<int> overlaps{0};
    // Every seventh call switches the timer off, so switch-ons race with bodies ending; a
    // second body started while one still serves the timer would fire it twice at once.
    struct Counter : TTimerListener {
        std::atomic<int>& n;
        std::atomic<int>& overlaps;
        std::atomic<int> inside{0};
        Counter(std::atomic<int>& c, std::atomic<int>& o) : n(c), overlaps(o) {}
        int OnTimer() override {
            if (++inside != 1) {
                ++overlaps;
            }
            const int result = ++n % 7 != 0;
            --inside;
            return result;
        }
    } counter(calls, overlaps);
    auto* t = new BThreadTimer(&counter, BString("stress"));
    std::vector<std::thread> threads;
    for (int n = 0; n < 4; ++n) {
        threads.emplace_back([t, n] {
            for (int i = 0; i < 200; ++i) {
                switch ((i + n) % 4) {
                    case 0:
                        t->SetEnabled(1);
                        break;
                    case 1:
                        t->SetInterval(1 + i % 3);
                        break;
                    case 2:
                        t->retrigger();
                        break;
                    default:
                        if (i % 16 == 3) {
                            t->SetEnabled(0);
                        }
                        break;
                }
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    t->SetEnabled(1);
    t->SetInterval(1);
    const int before = calls.load();
    const unsigned until = getMilliTime() + kEventually;
    // Enabled at the end, so it keeps firing (a zero result switches it off: switch it on).
    while (calls.load() < before + 20 && timeBefore(getMilliTime(), until)) {
        t->SetEnabled(1);
        std::this_thread::yield();
    }
    EXPECT_GE(calls.load(), before + 20);
    delete t;
    EXPECT_EQ(overlaps.load(), 0);
}

TEST(BThreadTimer, AListenerThatThrowsIsReportedAndKeepsItsTimer) {
    Recorder r;
    r.onTimer = [](int call) -> int {
        if (call == 1) {
            throw std::runtime_error("refresh failed");
        }
        return 1;
    };
    BThreadTimer t(&r, BString());
    t.SetInterval(5);
    t.SetEnabled(1);
    EXPECT_TRUE(r.waitForCalls(3));
    EXPECT_EQ(t.IsEnabled(), 1);
}

class SwitchRecorder : public TTimer {
public:
    SwitchRecorder() : TTimer(nullptr, BString("base")) {}
    void SetEnabled(int enabled) override {
        switches.push_back(enabled);
        enabled_.store(enabled);
    }
    std::vector<int> switches;
};

TEST(TTimer, TheBaseIntervalSetterSwitchesAnEnabledTimerOffAndOn) {
    SwitchRecorder t;
    t.SetInterval(50);
    EXPECT_EQ(t.GetInterval(), 50);
    EXPECT_TRUE(t.switches.empty());
    t.SetEnabled(1);
    t.SetInterval(70);
    EXPECT_EQ(t.GetInterval(), 70);
    EXPECT_EQ(t.switches, (std::vector<int>{1, 0, 1}));
}

}  // namespace
}  // namespace Tr
