#pragma once

#include <atomic>
#include <cstdint>
#include <pthread.h>

namespace Tr {

/** A recursive mutex. The owner may enter again and must leave as often as it entered; an
    entry by the owner costs one owner comparison and one atomic add, no system call.

    Any thread may enter; only the owner leaves (a `Leave` by a thread that does not hold the
    lock does nothing). Not copyable. Hold it through `BLockGuard`, so that an exception or a
    thread cancellation never leaves it taken. */
class BLock {
public:
    BLock();
    BLock(const BLock&) = delete;
    BLock& operator=(const BLock&) = delete;
    virtual ~BLock();

    /** Blocks until the calling thread holds the lock; counts nested entries. */
    void Enter();

    /** Releases one level; the last one frees the lock. */
    void Leave();

    /** Destroys the mutex, clears the hold count and the owner and makes the mutex again.
        Only for a lock that no thread holds or waits for. */
    void Reset();

private:
    pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
    std::atomic<int32_t> count_{0};   // hold count of the owner
    // Read without the mutex: only the calling thread itself can have stored its own id here.
    std::atomic<pthread_t> owner_{0};
};

/** Holds a `BLock` for its scope. */
class BLockGuard {
public:
    explicit BLockGuard(BLock& lock) : lock_(lock) { lock_.Enter(); }
    BLockGuard(const BLockGuard&) = delete;
    BLockGuard& operator=(const BLockGuard&) = delete;
    ~BLockGuard() { lock_.Leave(); }

private:
    BLock& lock_;
};

} // namespace Tr
