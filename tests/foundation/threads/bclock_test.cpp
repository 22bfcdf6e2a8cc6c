#include "foundation/threads/bclock.h"

#include "foundation/threads/bevent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <thread>
#include <vector>

namespace {

// Must stay the first test of this program: nothing before it reads the clock.
TEST(GetMilliTime, StartsAtZeroAndNeverDecreasesOnAnyThread)
{
    EXPECT_EQ(0u, Tr::getMilliTime());
    std::atomic<int> decreases{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            unsigned last = Tr::getMilliTime();
            for (int i = 0; i < 20000; ++i) {
                const unsigned now = Tr::getMilliTime();
                if (Tr::timeBefore(now, last))
                    ++decreases;
                last = now;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(0, decreases.load());
}

TEST(TimeDiff, IsTheSignedDistanceRightAcrossTheWrap)
{
    const struct {
        unsigned a, b;
        int32_t diff;
    } rows[] = {
        {5, 3, 2},
        {3, 5, -2},
        {0, 0xFFFFFFFFu, 1},
        {0xFFFFFFFFu, 0, -1},
        {10, 0xFFFFFFF0u, 26},
        {0x7FFFFFFFu, 0, INT32_MAX},
        {0x80000000u, 0, INT32_MIN},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.diff, Tr::timeDiff(row.a, row.b)) << row.a << " - " << row.b;
        EXPECT_EQ(row.diff < 0, Tr::timeBefore(row.a, row.b)) << row.a << " - " << row.b;
    }
}

TEST(GetMilliTime, WrapsModuloTwoToTheThirtyTwoAndTimesStillCompare)
{
    // Far enough from the wrap that a busy machine cannot pass it before the first reading.
    Tr::setMilliTimeForTesting(0xFFFFFFFFu - 100);
    const unsigned before = Tr::getMilliTime();
    EXPECT_GE(before, 0xFFFFFFFFu - 100);
    Tr::BEvent event;
    event.WaitMs(150); // nobody notifies: the full time-out
    const unsigned after = Tr::getMilliTime();
    EXPECT_LT(after, 0x10000000u) << "wrapped instead of freezing";
    EXPECT_TRUE(Tr::timeBefore(before, after));
    EXPECT_GE(Tr::timeDiff(after, before), 149);
    const unsigned due = before + 120; // a due time past the wrap
    EXPECT_FALSE(Tr::timeBefore(after, due)) << "the due time has passed";
}

TEST(SleepMillis, SleepsAtLeastThatLongAndZeroOnlyYields)
{
    unsigned start = Tr::getMilliTime();
    Tr::sleepMillis(0);
    EXPECT_LT(Tr::timeDiff(Tr::getMilliTime(), start), 1000);
    start = Tr::getMilliTime();
    Tr::sleepMillis(30);
    EXPECT_GE(Tr::timeDiff(Tr::getMilliTime(), start), 29);
}

TEST(GetHighResolutionTime, IsMonotonicNanoseconds)
{
    const uint64_t a = Tr::getHighResolutionTime();
    Tr::sleepMillis(2);
    const uint64_t b = Tr::getHighResolutionTime();
    EXPECT_GE(b - a, 1500000u);
}

} // namespace
