#include "foundation/threads/block.h"

#include "tests/support/testlatch.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using Tr::Test::kEventually;
using Tr::Test::Latch;

TEST(BLock, StaysHeldUntilTheOwnerLeftAsOftenAsItEntered)
{
    Tr::BLock lock;
    lock.Enter();
    lock.Enter();
    lock.Leave();

    Latch got;
    std::thread other([&] {
        lock.Enter();
        got.set();
        lock.Leave();
    });
    EXPECT_FALSE(got.waitFor(50)) << "free after only one of two Leaves";
    lock.Leave();
    EXPECT_TRUE(got.waitFor(kEventually));
    other.join();
}

TEST(BLock, ALeaveByAThreadThatDoesNotHoldItIsIgnored)
{
    Tr::BLock lock;
    lock.Enter();
    std::thread([&] { lock.Leave(); }).join();
    Latch got;
    std::thread other([&] {
        lock.Enter();
        got.set();
        lock.Leave();
    });
    EXPECT_FALSE(got.waitFor(50));
    lock.Leave();
    EXPECT_TRUE(got.waitFor(kEventually));
    other.join();
}

TEST(BLockGuard, ReleasesWhenAnExceptionLeavesTheScope)
{
    Tr::BLock lock;
    try {
        Tr::BLockGuard g(lock);
        throw std::runtime_error("x");
    } catch (const std::runtime_error&) {
    }
    Latch got;
    std::thread other([&] {
        Tr::BLockGuard g(lock);
        got.set();
    });
    EXPECT_TRUE(got.waitFor(kEventually));
    other.join();
}

TEST(BLock, NestedHoldsExcludeOtherThreads)
{
    Tr::BLock lock;
    long counter = 0; // guarded by lock only
    const int kThreads = 4, kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                Tr::BLockGuard outer(lock);
                Tr::BLockGuard inner(lock);
                ++counter;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(long{kThreads} * kRounds, counter);
}

} // namespace
