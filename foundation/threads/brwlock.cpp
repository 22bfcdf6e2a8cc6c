#include "foundation/threads/brwlock.h"

namespace Tr {

namespace {
constexpr int kPollMs = 10;
} // namespace

void BRWLock::Enter(int write)
{
    if (write)
        enterWrite();
    else
        enterRead();
}

void BRWLock::enterWrite()
{
    const pthread_t self = pthread_self();
    if (pthread_equal(writerThread_.load(), self)) {
        writers_.fetch_add(1);
        return;
    }
    BLockGuard gate(writerGate_);
    waitingWriters_.fetch_add(1);
    for (;;) {
        while (writers_.load() != 0)
            writerReleased_.WaitMs(kPollMs);
        while (readers_.load() != 0)
            readersGone_.WaitMs(kPollMs);
        // A reader may have passed its test between our test of the reader count and now.
        // So the writer publishes its count first and then looks at the readers again, the
        // same handshake a reader does; without it a reader and a writer could both get in.
        writers_.fetch_add(1);
        if (readers_.load() == 0)
            break;
        writers_.fetch_sub(1);
        writerReleased_.Notify();
    }
    waitingWriters_.fetch_sub(1);
    BLockGuard state(stateLock_);
    writerThread_.store(self);
}

void BRWLock::enterRead()
{
    if (pthread_equal(writerThread_.load(), pthread_self())) {
        readers_.fetch_add(1);
        return;
    }
    for (;;) {
        while (writers_.load() != 0 || (waitingWriters_.load() != 0 && readers_.load() == 0))
            writerReleased_.WaitMs(kPollMs);
        readers_.fetch_add(1);
        if (writers_.load() == 0)
            return;
        if (readers_.fetch_sub(1) - 1 <= 0)
            readersGone_.Notify();
    }
}

void BRWLock::Leave(int write)
{
    if (!write) {
        if (readers_.fetch_sub(1) - 1 <= 0)
            readersGone_.Notify();
        return;
    }
    // Only the writer thread itself changes a held write count, so this test is stable.
    const int32_t holds = writers_.load();
    if (holds <= 0)
        return;
    if (holds > 1) {
        writers_.fetch_sub(1);
        return;
    }
    {
        // The record is cleared before the count reaches 0: a waiting writer can get in the
        // moment it does, and clearing afterwards would wipe that writer's record (its next
        // nested entry would then wait on its own hold for ever).
        BLockGuard state(stateLock_);
        writerThread_.store(0);
    }
    writers_.fetch_sub(1);
    writerReleased_.Notify();
}

void BRWLock::Reset()
{
    readers_.store(0);
    writers_.store(0);
    waitingWriters_.store(0);
    writerReleased_.Reset();
    readersGone_.Reset();
    writerGate_.Reset();
    stateLock_.Reset();
}

} // namespace Tr
