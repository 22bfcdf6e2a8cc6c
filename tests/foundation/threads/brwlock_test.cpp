#include "foundation/threads/brwlock.h"

#include "foundation/threads/bclock.h"
#include "tests/support/testlatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sched.h>
#include <thread>
#include <vector>

namespace {

using Tr::Test::kEventually;
using Tr::Test::Latch;

// Who is inside, checked by every thread from inside the lock.
struct Inside {
    std::atomic<int> readers{0};
    std::atomic<int> writers{0};
    std::atomic<int> violations{0};

    void checkReader()
    {
        if (writers.load() != 0)
            ++violations;
    }
    void checkWriter()
    {
        if (writers.load() != 1 || readers.load() != 0)
            ++violations;
    }
};

TEST(BRWLock, NoReaderAndWriterAreEverInAtOnceUnderStress)
{
    // The race the lock must close is a few instructions wide: each round gives it many
    // chances, and several rounds make a miss unlikely.
    for (int round = 0; round < 8; ++round) {
        Tr::BRWLock lock;
        Inside in;
        long shared = 0; // written only under the write side
        const int kReaders = 8, kWriters = 4, kReads = 6000, kWrites = 1500;
        std::atomic<int> finished{0};
        Latch done;
        std::vector<std::thread> threads;

        for (int r = 0; r < kReaders; ++r)
            threads.emplace_back([&, r] {
                for (int i = 0; i < kReads; ++i) {
                    {
                        Tr::BRWLockGuard read(lock, 0);
                        ++in.readers;
                        in.checkReader();
                        volatile long seen = shared;
                        (void)seen;
                        if (r % 2 == 0) {
                            // A nested read, as a synchronous event inside a matching pass.
                            Tr::BRWLockGuard nested(lock, 0);
                            in.checkReader();
                        }
                        --in.readers;
                    }
                    sched_yield();
                }
                if (++finished == kReaders + kWriters)
                    done.set();
            });
        for (int w = 0; w < kWriters; ++w)
            threads.emplace_back([&] {
                for (int i = 0; i < kWrites; ++i) {
                    Tr::BRWLockGuard write(lock, 1);
                    ++in.writers;
                    in.checkWriter();
                    {
                        Tr::BRWLockGuard again(lock, 1);
                        ++shared;
                    }
                    {
                        // The writer reads inside its own write hold without waiting.
                        Tr::BRWLockGuard read(lock, 0);
                        ++shared;
                    }
                    in.checkWriter();
                    --in.writers;
                }
                if (++finished == kReaders + kWriters)
                    done.set();
            });

        const bool finishedInTime = done.waitFor(240000);
        EXPECT_TRUE(finishedInTime) << "deadlock in round " << round;
        if (!finishedInTime)
            std::abort();
        for (auto& t : threads)
            t.join();
        EXPECT_EQ(0, in.violations.load()) << "round " << round;
        EXPECT_EQ(long{kWriters} * kWrites * 2, shared);
        EXPECT_EQ(0, lock.getReaderCount());
        EXPECT_EQ(0, lock.getWriterCount());
    }
}

TEST(BRWLock, TheWritersOwnHoldsComeAtOnceAndAnotherReaderWaitsForAllOfThem)
{
    Tr::BRWLock lock;
    lock.Enter(1);
    lock.Enter(1);
    lock.Enter(0);
    EXPECT_EQ(2, lock.getWriterCount());
    EXPECT_EQ(1, lock.getReaderCount());
    lock.Leave(0);

    Latch readerIn;
    std::thread reader([&] {
        Tr::BRWLockGuard read(lock, 0);
        readerIn.set();
    });
    lock.Leave(1);
    EXPECT_FALSE(readerIn.waitFor(60)) << "one write hold is still held";
    lock.Leave(1);
    EXPECT_TRUE(readerIn.waitFor(kEventually));
    reader.join();
}

TEST(BRWLock, AReaderInsideLetsANestedReadPassAWaitingWriter)
{
    Tr::BRWLock lock;
    lock.Enter(0);
    Latch writerIn;
    std::thread writer([&] {
        Tr::BRWLockGuard write(lock, 1);
        writerIn.set();
    });
    EXPECT_FALSE(writerIn.waitFor(40)) << "a reader is inside";
    lock.Enter(0); // would never return if the waiting writer held it back
    lock.Leave(0);
    EXPECT_FALSE(writerIn.isSet());
    lock.Leave(0);
    EXPECT_TRUE(writerIn.waitFor(kEventually));
    writer.join();
}

TEST(BRWLock, AWriterTakingOverFromAnotherKeepsItsOwnRecord)
{
    // Writer A leaves while writer B waits; B gets in at once and then re-enters for writing
    // and for reading. If A's leaving wiped B's record, B would wait on its own hold.
    Tr::BRWLock lock;
    for (int round = 0; round < 200; ++round) {
        lock.Enter(1);
        Latch bWaiting, bDone;
        std::thread b([&] {
            bWaiting.set();
            Tr::BRWLockGuard write(lock, 1);
            Tr::BRWLockGuard again(lock, 1);
            Tr::BRWLockGuard read(lock, 0);
            bDone.set();
        });
        ASSERT_TRUE(bWaiting.waitFor(kEventually));
        if (round % 2)
            sched_yield();
        lock.Leave(1);
        const bool ok = bDone.waitFor(kEventually);
        EXPECT_TRUE(ok) << "round " << round;
        if (!ok)
            std::abort();
        b.join();
    }
    EXPECT_EQ(0, lock.getWriterCount());
    EXPECT_EQ(0, lock.getReaderCount());
}

TEST(BRWLock, OfferedCountOperations)
{
    Tr::BRWLock lock;
    lock.incReaderCount();
    EXPECT_EQ(1, lock.getReaderCount());
    lock.decReaderCount();
    EXPECT_EQ(0, lock.getReaderCount());
    lock.Enter(1);
    lock.Leave(1);
    lock.Reset();
    EXPECT_EQ(0, lock.getWriterCount());
    Tr::BRWLockGuard write(lock, 1);
    EXPECT_EQ(1, lock.getWriterCount());
}

} // namespace
