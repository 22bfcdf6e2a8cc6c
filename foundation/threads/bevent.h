#pragma once

#include <pthread.h>

namespace Tr {

/** A wake-all event with no signalled state: `Notify` wakes the threads waiting at that moment
    and is otherwise lost, and a spurious wake-up ends a wait early. So every wait that guards
    shared state tests that state again afterwards.

    Time-outs run on the monotonic clock, so changes of the wall clock do not matter. Any
    thread may wait and notify. A thread cancelled inside a wait releases the event's mutex on
    its way out. Not copyable. */
class BEvent {
public:
    BEvent();
    BEvent(const BEvent&) = delete;
    BEvent& operator=(const BEvent&) = delete;
    virtual ~BEvent();

    /** Waits without a time limit (`WaitMs(0)`). */
    void Wait();

    /** Waits until notified or ms milliseconds have passed; ms <= 0 means no time limit. The
        caller cannot tell a wake-up from a time-out. A cancellation point. */
    void WaitMs(int ms);

    /** Wakes every thread waiting now. */
    void Notify();

    /** Makes the condition and the mutex anew. Only for an event nobody waits on. */
    void Reset();

private:
    friend class BLockedEvent;

    void init();
    int waitLocked(int ms);

    pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t cond_ = PTHREAD_COND_INITIALIZER;
};

/** An event whose mutex the caller holds itself around waits and notifications. Any thread;
    not copyable. */
class BLockedEvent {
public:
    BLockedEvent();
    BLockedEvent(const BLockedEvent&) = delete;
    BLockedEvent& operator=(const BLockedEvent&) = delete;
    virtual ~BLockedEvent();

    /** Lock and unlock the event's mutex. */
    void Enter();
    void Leave();

    /** Wait with the mutex held by the caller (ms <= 0: no limit). The system's wait result:
        0 when woken, non-zero on a time-out (test only for non-zero). */
    int Wait();
    int WaitMs(int ms);

    /** Wakes every waiter without taking the mutex. */
    void Notify();

private:
    BEvent* event_ = nullptr; // owned
};

} // namespace Tr
