#include "foundation/threads/bthread.h"

#include "foundation/system/debugoutput.h"

#include <cxxabi.h>
#include <exception>
#include <sched.h>

namespace Tr {

namespace {

constexpr int32_t kStaleRequestMs = 500; // older end requests count as none
constexpr int32_t kWaitLimitMs = 500;    // waitFor gives up this long after its start
constexpr int kSleepsPerClockTest = 21;
constexpr int kCancelUnwindPolls = 1000; // 1 ms each

// The object whose body the calling thread runs, if any.
thread_local BThread* t_bodyOf = nullptr;

} // namespace

BThread::BThread(int startNow, const BString& name) : BThread(nullptr, startNow, name) {}

BThread::BThread(BThreadRunner* runner, int startNow, const BString& name)
    : runner_(runner), name_(name)
{
    if (startNow)
        Start();
}

BThread::~BThread()
{
    Terminate();
    Kill();
    // Every system thread started on this object (also an older one that a restart left
    // behind) touches it until its entry returns; an owner that deletes right after waitFor
    // must not free it under such a thread. A body that deletes its own object is not waited
    // for (it would wait for itself).
    const int own = t_bodyOf == this ? 1 : 0;
    while (threads_.load() > own)
        sleepMillis(1);
}

void BThread::Execute() {}

int BThread::mapPriority(BThreadPrio level)
{
    switch (level) {
    case 0: return 0;
    case 1: return 39;
    case 2: return 47;
    case 3: return 23;
    case 4: return 15;
    default: return 31;
    }
}

int BThread::Start()
{
    BLockGuard guard(lock_);
    active_.store(1);
    terminated_.store(0);
    inBody_.store(0);
    cancelRequested_.store(0);
    cancelDone_.store(0);

    // The design never joins a thread, so every thread is detached.
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    const int prio = mapPriority(priority_.load());
    if (prio != 0) {
        sched_param param{};
        const bool set = pthread_attr_getschedparam(&attr, &param) == 0 &&
                         ((param.sched_priority = prio), true) &&
                         pthread_attr_setschedparam(&attr, &param) == 0;
        if (!set) {
            // The ordinary scheduling class takes no priority (and needs no privilege
            // then): fall back to the defaults without a word.
            pthread_attr_destroy(&attr);
            pthread_attr_init(&attr);
        }
    }
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);

    pthread_t created{};
    threads_.fetch_add(1);
    const int rc = pthread_create(&created, &attr, &BThread::run, this);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        threads_.fetch_sub(1);
        active_.store(0);
        terminated_.store(1);
        thread_.store(0);
        return 0;
    }
    // Stored before the lock is released: the new thread's end compares it with itself under
    // the lock, which is what lets a restart while an old body runs work.
    thread_.store(created);
    return 1;
}

void BThread::requestEnd()
{
    if (terminated_.exchange(1) == 0) {
        endRequestTime_.store(getMilliTime());
        endRequested_.store(1);
    }
}

void BThread::Terminate()
{
    requestEnd();
    wakeUp_.Notify();
}

void BThread::Notify()
{
    wakeUp_.Notify();
}

int BThread::waitFor()
{
    if (!active_.load() || isCurrentThread())
        return 1;
    const unsigned now = getMilliTime();
    unsigned start = endRequestTime_.load();
    const int32_t since = timeDiff(now, start);
    if (!endRequested_.load() || since > kStaleRequestMs || since < 0)
        start = now - 400;
    int sleeps = 0;
    while (active_.load()) {
        sleepMillis(1);
        if (++sleeps % kSleepsPerClockTest == 0 && timeDiff(getMilliTime(), start) > kWaitLimitMs)
            break;
    }
    return active_.load() ? 0 : 1;
}

int BThread::Kill()
{
    {
        // Held while the end is requested: a free-on-terminate thread cannot delete itself
        // before this call has let go of the object.
        BLockGuard guard(lock_);
        if (!active_.load())
            return 1;
        requestEnd();
        wakeUp_.Notify();
        if (isCurrentThread() || freeOnTerminate_.load())
            return 1;
    }
    if (waitFor() && !active_.load())
        return 1;
    Cancel();
    sleepMillis(10);
    return 0;
}

void BThread::Cancel()
{
    {
        BLockGuard guard(lock_);
        const pthread_t t = thread_.load();
        if (t == 0) {
            // Ended meanwhile; there is no thread to cancel.
            active_.store(0);
            return;
        }
        // The thread is alive: it cannot pass its end without this lock.
        cancelRequested_.store(1);
        pthread_cancel(t);
    }
    sleepMillis(10);
    // The cancelled body unwinds through its own frames, whose destructors may still use
    // members of this object; owners delete it right after Kill, so wait for the unwinding
    // to let go of it (bounded: a body that never reaches a cancellation point keeps going).
    for (int i = 0; i < kCancelUnwindPolls && !cancelDone_.load(); ++i)
        sleepMillis(1);
    active_.store(0);
}

void BThread::SetPriority(BThreadPrio level)
{
    priority_.store(level);
}

BThreadPrio BThread::getPriority() const
{
    return priority_.load();
}

void BThread::SetFreeOnTerminate(int on)
{
    BLockGuard guard(lock_);
    freeOnTerminate_.store(on ? 1 : 0);
}

int BThread::isFreeOnTerminate() const
{
    return freeOnTerminate_.load();
}

void BThread::SetListener(BThreadListener* listener)
{
    BLockGuard guard(lock_);
    listener_.store(listener);
}

BThreadListener* BThread::getListener() const
{
    return listener_.load();
}

int BThread::isActive() const
{
    return active_.load();
}

int BThread::isTerminated() const
{
    return terminated_.load();
}

int BThread::isInThreadMethod() const
{
    return inBody_.load() > 0 ? 1 : 0;
}

int BThread::isCurrentThread() const
{
    const pthread_t t = thread_.load();
    return t != 0 && pthread_equal(t, pthread_self()) ? 1 : 0;
}

pthread_t BThread::getCurrentThreadID()
{
    return pthread_self();
}

void* BThread::run(void* arg)
{
    BThread* self = static_cast<BThread*>(arg);
    t_bodyOf = self;
    // Counts this thread off the object as its very last touch, also when a cancellation
    // unwinds through here.
    struct Leave {
        BThread* thread;
        bool done = false;
        ~Leave()
        {
            if (!done)
                thread->threads_.fetch_sub(1);
        }
    } leave{self};
    {
        // Start records the new thread under the lock; wait for that, so that the body's
        // own isCurrentThread already holds.
        BLockGuard started(self->lock_);
    }
    self->runBody();
    const bool deleteSelf = self->finish();
    leave.done = true;
    t_bodyOf = nullptr;
    self->threads_.fetch_sub(1);
    // No owner deletes a free-on-terminate object, so it is still there; its destructor
    // waits for any older thread a restart left running on it.
    if (deleteSelf)
        delete self;
    return nullptr;
}

// The undefined-behaviour sanitizer takes the binding of the cancellation's unwind object to
// its handler for a null reference (the system's unwind carries no C++ object); the handler
// only rethrows it, so that one check is switched off here.
__attribute__((no_sanitize("null"))) void BThread::runBody()
{
    inBody_.fetch_add(1);
    try {
        if (runner_)
            runner_->Run(this);
        else
            Execute();
    } catch (abi::__forced_unwind&) {
        // Cancellation: the end steps are left out, and the unwinding must go on to the
        // system, which ends the thread (swallowing it aborts the process).
        inBody_.fetch_sub(1);
        BLockGuard guard(lock_);
        if (pthread_equal(thread_.load(), pthread_self()))
            cancelDone_.store(1);
        throw;
    } catch (const std::exception& e) {
        EH_out(EH_ERROR, "Exception in thread \"%s\": %s", name_.c_str(), e.what());
    } catch (...) {
        EH_out(EH_ERROR, "Unknown exception in thread \"%s\"", name_.c_str());
    }
    inBody_.fetch_sub(1);
}

bool BThread::finish()
{
    // A cancel that comes after the body must not cut the bookkeeping short.
    int oldState = 0;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &oldState);
    const pthread_t self = pthread_self();

    BThreadListener* listener = nullptr;
    {
        BLockGuard guard(lock_);
        if (!pthread_equal(thread_.load(), self))
            return false; // started again meanwhile: the object follows the newer thread
        if (cancelRequested_.load()) {
            // Kill gave up on this body and cancelled it just as it returned: it counts as
            // cancelled, so no end steps.
            cancelDone_.store(1);
            return false;
        }
        terminated_.store(1);
        listener = listener_.load();
    }
    // Outside the lock, so that the listener may call back into the object.
    if (listener)
        listener->OnThreadTerminated(this);

    // The object reads as active until its listener has returned: an owner that deletes the
    // object (or its listener) as soon as waitFor says the thread ended must find nothing of
    // this thread still running in them, and an owner can still take a free-on-terminate
    // object back (SetFreeOnTerminate(0), then Kill and delete it). So the flag is read only
    // now, and nothing of the object is touched after the lock is released.
    bool deleteSelf = false;
    {
        BLockGuard guard(lock_);
        if (!pthread_equal(thread_.load(), self))
            return false; // started again by the listener
        thread_.store(0);
        if (cancelRequested_.load())
            cancelDone_.store(1);
        else
            deleteSelf = freeOnTerminate_.load() != 0;
        active_.store(0);
    }
    return deleteSelf;
}

void SetThreadName(unsigned, const char*) {}

} // namespace Tr
