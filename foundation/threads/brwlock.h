#pragma once

#include "foundation/threads/bevent.h"
#include "foundation/threads/block.h"

#include <atomic>
#include <cstdint>
#include <pthread.h>

namespace Tr {

/** A reader/writer lock, re-entrant for the writer: the thread holding the write side may
    enter again for writing and for reading without waiting. Readers are not re-entrant as
    such, but a reader arriving while other reads are held always gets in, so nested reads
    work. A waiting writer holds back new readers only while no reader holds the lock.

    A read hold with no writer about costs a few atomic operations and no mutex. Every wait
    is a 10 ms wait on an event followed by a fresh test, so a lost notification costs at most
    10 ms.

    Any thread may take either side. Callers keep these limits: a thread holding a read hold
    never asks for the write side (that wait would not end), and each side is left by the
    thread that entered it. Hold it through `BRWLockGuard`. Not copyable. */
class BRWLock {
public:
    BRWLock() = default;
    BRWLock(const BRWLock&) = delete;
    BRWLock& operator=(const BRWLock&) = delete;
    virtual ~BRWLock() = default;

    /** Takes the write side (write non-zero) or the read side (0), waiting as needed. */
    void Enter(int write);

    /** Releases one hold of that side. */
    void Leave(int write);

    /** Sets both counts to 0 and makes both events and both locks anew; the writer thread
        record stays. Only for a lock nobody holds or waits for. */
    void Reset();

    int getReaderCount() const { return readers_.load(); }
    int getWriterCount() const { return writers_.load(); }

    /** Adds one read hold without waiting. */
    void incReaderCount() { readers_.fetch_add(1); }

    /** The same as `Leave(0)`. */
    void decReaderCount() { Leave(0); }

private:
    void enterWrite();
    void enterRead();

    BLock writerGate_;    // serialises writers that wait
    BLock stateLock_;     // guards the stores of writerThread_
    // The counts are sequentially consistent: readers and writers each publish their own
    // count before they test the other's.
    std::atomic<int32_t> readers_{0};        // read holds, the writer thread's included
    std::atomic<int32_t> writers_{0};        // write holds of the current writer
    std::atomic<int32_t> waitingWriters_{0}; // writers between the gate and their entry
    // Read without the state lock: only the calling thread itself can have stored its own id.
    std::atomic<pthread_t> writerThread_{0};
    BEvent writerReleased_; // the last write hold ended
    BEvent readersGone_;    // the reader count dropped to 0 or below
};

/** Holds one side of a `BRWLock` for its scope. */
class BRWLockGuard {
public:
    BRWLockGuard(BRWLock& lock, int write) : lock_(lock), write_(write) { lock_.Enter(write_); }
    BRWLockGuard(const BRWLockGuard&) = delete;
    BRWLockGuard& operator=(const BRWLockGuard&) = delete;
    ~BRWLockGuard() { lock_.Leave(write_); }

private:
    BRWLock& lock_;
    int write_ = 0;
};

} // namespace Tr
