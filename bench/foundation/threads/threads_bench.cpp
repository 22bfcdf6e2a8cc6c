// Costs of the threading layer that the engine pays per MIDI message or per wake-up.
#include "foundation/threads/bclock.h"
#include "foundation/threads/bevent.h"
#include "foundation/threads/block.h"
#include "foundation/threads/brwlock.h"
#include "foundation/threads/bthread.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

namespace {

void BM_BLockEnterLeave(benchmark::State& state)
{
    Tr::BLock lock;
    for (auto _ : state) {
        lock.Enter();
        lock.Leave();
    }
}
BENCHMARK(BM_BLockEnterLeave);

// Entry by the owner: one comparison and one atomic add, no system call.
void BM_BLockReentry(benchmark::State& state)
{
    Tr::BLock lock;
    lock.Enter();
    for (auto _ : state) {
        lock.Enter();
        lock.Leave();
    }
    lock.Leave();
}
BENCHMARK(BM_BLockReentry);

// The engine takes the project's read side once per message; with no writer about it
// should cost a few atomics and no mutex, also when many threads read at once.
Tr::BRWLock g_rwlock;
void BM_BRWLockReadEnterLeave(benchmark::State& state)
{
    for (auto _ : state) {
        g_rwlock.Enter(0);
        g_rwlock.Leave(0);
    }
}
BENCHMARK(BM_BRWLockReadEnterLeave)->Threads(1)->Threads(8)->UseRealTime();

void BM_GetMilliTime(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Tr::getMilliTime());
}
BENCHMARK(BM_GetMilliTime);

// From Notify on one thread to the waiter running again on another, in nanoseconds of the
// host clock; the waiter answers on a second event so each round is one full ping.
void BM_BEventNotifyToWake(benchmark::State& state)
{
    Tr::BEvent ping, pong;
    std::atomic<int> round{0};
    std::atomic<int> answered{0};
    std::atomic<bool> stop{false};
    std::thread waiter([&] {
        int seen = 0;
        while (!stop.load()) {
            if (round.load() == seen) {
                ping.WaitMs(1); // not latched: the round counter is the state, the wait a nap
                continue;
            }
            seen = round.load();
            answered.store(seen);
            pong.Notify();
        }
    });
    int r = 0;
    for (auto _ : state) {
        ++r;
        round.store(r);
        ping.Notify();
        while (answered.load() != r)
            pong.WaitMs(1);
    }
    stop = true;
    ping.Notify();
    waiter.join();
}
BENCHMARK(BM_BEventNotifyToWake)->UseRealTime();

// Start, a body that returns at once, and the wait for its end.
void BM_BThreadStartToEnd(benchmark::State& state)
{
    Tr::BThread thread(0, Tr::BString("bench"));
    for (auto _ : state) {
        thread.Start();
        while (thread.isActive())
            thread.waitFor();
    }
}
BENCHMARK(BM_BThreadStartToEnd)->UseRealTime();

} // namespace
