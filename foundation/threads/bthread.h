#pragma once

#include "foundation/threads/bclock.h"
#include "foundation/threads/bevent.h"
#include "foundation/threads/block.h"
#include "foundation/text/bstring.h"

#include <atomic>
#include <cstdint>
#include <pthread.h>

namespace Tr {

class BThread;

/** Thread priority level: 0 keeps the system's default attributes; 1, 2, 3, 4 and every other
    value ask for a scheduling priority (see `BThread::mapPriority`). */
typedef int BThreadPrio;

/** Told on the ending thread, outside the thread's lock, when a thread's body has ended (not
    when it was cancelled). It may call back into the thread object (the thread still reads
    as active and as the current thread), but never deletes it: a thread that should go away
    by itself is free-on-terminate. */
class BThreadListener {
public:
    virtual ~BThreadListener() = default;
    virtual void OnThreadTerminated(BThread* thread) = 0;
};

/** An object whose `Run` is a thread's body in place of `BThread::Execute`. */
class BThreadRunner {
public:
    virtual ~BThreadRunner() = default;
    virtual void Run(BThread* thread) = 0;
};

/** A named worker thread over a detached POSIX thread.

    The body (`Execute`, or the runner's `Run`) loops until `isTerminated()` and waits on the
    wake-up event (`getEvent`) or sleeps between steps. The owner ends it with `Kill`: an end
    request, a bounded wait of about 500 ms, then cancellation. A cancelled body does not run
    the end steps: its listener is not told and a free-on-terminate object is not deleted.

    Ownership: the creator owns the object and deletes it from another thread (the destructor
    kills the thread first). A subclass destructor must end its own thread first, since the
    base destructor runs after the subclass part is gone. A free-on-terminate object deletes
    itself once its body has ended, right after telling its listener.

    The object reads as active until its listener has returned, so once `waitFor` or `Kill`
    says the thread ended, nothing of it runs in the object or its listener any more: the
    owner may delete both at once.

    Taking back a free-on-terminate thread (so that it can be waited for and deleted by its
    owner): a free-on-terminate object stays alive until its listener has returned. So an owner that drops its pointer in `OnThreadTerminated` under its own
    lock can, under that lock and while it still holds the pointer, call
    `SetFreeOnTerminate(0)`; then, with its lock released, `Kill` waits for the thread and the
    owner deletes the object itself. The listener is still told.

    Threads: `Start`, `Terminate`, `Notify`, `Kill`, `waitFor`, `Cancel`, the setters and the
    tests may be called from any thread. `waitFor` and `Cancel` are not for free-on-terminate
    objects (they may delete themselves meanwhile); `Kill` is. */
class BThread {
public:
    /** Constructs with no listener, not free-on-terminate, priority 0; starts at once when
        startNow is non-zero. Subclasses pass 0 and start later: a body started from here
        would run before the subclass part exists. */
    BThread(int startNow, const BString& name);
    BThread(BThreadRunner* runner, int startNow, const BString& name);
    BThread(const BThread&) = delete;
    BThread& operator=(const BThread&) = delete;

    /** Requests the end, then `Kill`s; then waits until every system thread started on the
        object has left it (an older one a restart left running too), so that the object may
        be deleted as soon as `waitFor` said it ended. */
    virtual ~BThread();

    /** The body; the base body returns at once. */
    virtual void Execute();

    /** Creates the system thread. 1 on success; 0 when the system refused (the object then
        reads as ended; nothing is reported). Started again while an earlier body still runs,
        it makes a further thread and the object follows the newest one; the earlier body's
        end touches nothing. A priority the system refuses falls back to the defaults. */
    int Start();

    /** Requests the end: sets terminated and records the request time (once); always
        notifies the wake-up event. */
    void Terminate();

    /** Notifies the wake-up event only. */
    void Notify();

    /** Waits for the body to end: 1 at once when not active or called on the thread itself;
        else polls every 1 ms and gives up about 500 ms after the end request (about 100 ms
        when no recent request was made). 1 when the thread is no longer active, else 0. */
    int waitFor();

    /** Ends the thread: 1 when not active; on the thread itself, or for a free-on-terminate
        thread, only requests the end and returns 1; otherwise requests the end, `waitFor`s and
        returns 1 when it ended, else cancels it and returns 0. */
    virtual int Kill();

    /** Cancels the system thread, sleeps 10 ms, waits (bounded) until the cancelled body has
        unwound off the object, and clears active. */
    void Cancel();

    /** Takes effect at the next `Start`. */
    void SetPriority(BThreadPrio level);
    BThreadPrio getPriority() const;

    /** Takes effect at the end of the body (see the class comment on taking back). */
    void SetFreeOnTerminate(int on);
    int isFreeOnTerminate() const;

    /** The listener told after the body; set before starting or while the owner knows the
        object is alive. */
    void SetListener(BThreadListener* listener);
    BThreadListener* getListener() const;

    /** A setting creators give their threads; nothing of the thread reads it. */
    void SetSpare(int value) { spare_ = value; }
    int getSpare() const { return spare_; }

    const BString& getName() const { return name_; }

    /** The event the body waits on between steps. */
    BEvent& getEvent() { return wakeUp_; }

    int isActive() const;
    int isTerminated() const;
    int isInThreadMethod() const;
    /** 1 when the calling thread is this object's system thread. */
    int isCurrentThread() const;

    /** The calling thread's system identity. */
    static pthread_t getCurrentThreadID();

    /** The scheduling priority of a level: 0 for 0 (defaults), 1 -> 39, 2 -> 47, 3 -> 23,
        4 -> 15, any other -> 31. */
    static int mapPriority(BThreadPrio level);

    /** The entry handed to the system; the argument is the BThread. */
    static void* run(void* arg);

private:
    void requestEnd();
    void runBody();
    /** The end steps; true when the object is to delete itself. */
    bool finish();

    BThreadRunner* runner_ = nullptr;
    BString name_;
    std::atomic<BThreadListener*> listener_{nullptr}; // stored under lock_
    std::atomic<int> freeOnTerminate_{0};             // stored under lock_
    std::atomic<int> terminated_{0};
    std::atomic<int> active_{0};
    std::atomic<int32_t> inBody_{0};
    std::atomic<int32_t> threads_{0}; // system threads started on the object whose entry has not returned
    std::atomic<pthread_t> thread_{0}; // the newest system thread; stored under lock_
    std::atomic<int> priority_{0};
    int spare_ = 0;
    std::atomic<unsigned> endRequestTime_{0};
    std::atomic<int> endRequested_{0};    // a request time was ever recorded (0 is a valid time)
    std::atomic<int> cancelRequested_{0}; // set under lock_ by Cancel for the newest thread
    std::atomic<int> cancelDone_{0};      // the cancelled body has let go of the object
    BEvent wakeUp_;
    BLock lock_; // guards Start and the bookkeeping at the end of the body
};

/** Does nothing: thread names stay with the objects. */
void SetThreadName(unsigned threadId, const char* name);

} // namespace Tr
