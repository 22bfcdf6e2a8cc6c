#pragma once

#include "foundation/system/autodelete.h"
#include "foundation/containers/blists.h"
#include "foundation/threads/block.h"
#include "foundation/text/bstring.h"
#include "foundation/threads/bthread.h"
#include "foundation/threads/bwakeup.h"

#include <atomic>

namespace Tr {

/** A timer served, with every other `BTimer`, by the one shared thread "BTimerManager".

    `start` arms it (the first firing one interval later) and hands it to the manager, which is
    created on first need; a repeating timer then fires at a fixed rate until `stop`, a
    one-shot once. The listener runs on the manager's thread with the manager's lock held.

    The creator owns the timer; it may be deleted on any thread, also from inside a listener on
    the manager's thread: the destructor takes it out of the manager's list, waiting for a
    listener call in progress, so the manager never touches a deleted timer. `start`, `stop` and
    the getters and setters may be called from any thread, also while shutdown deletes the
    manager (a timer started after that makes a new one); the name is not guarded (set it
    before sharing the timer). */
class BTimer {
public:
    /** What a timer calls when it fires; not owned by the timer. */
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void OnTimer(BTimer* timer) = 0;
    };

    /** An interval of 0 or below becomes 1 ms. The listener may be null. */
    BTimer(Listener* listener, int interval, int repeating, BString name);
    BTimer(const BTimer&) = delete;
    BTimer& operator=(const BTimer&) = delete;
    virtual ~BTimer();

    /** Arms the timer for one interval from now and wakes or starts the manager. */
    void start();

    /** Disarms the timer; returns whether it was started. The manager drops it at its next
        pass. */
    int stop();

    int isStarted() const;

    int getInterval() const;
    /** Values of 0 and below become 1 ms. */
    void setInterval(int interval);
    int isRepeating() const;
    void setRepeating(int repeating);
    Listener* getListener() const;
    void setListener(Listener* listener);
    const BString& getName() const;
    void setName(const BString& name);

    /** The firing step for the time now, as the manager runs it: when the timer is started and
        due, calls the listener and, while it repeats and stays started, again for each interval
        it fell behind; a one-shot is disarmed. Returns the next due time, 0 when none. For the
        manager's thread (the manager's lock held). */
    unsigned work(unsigned now);

private:
    friend class BTimerManager;

    std::atomic<Listener*> listener_{nullptr};
    std::atomic<int> interval_{1};
    std::atomic<int> repeating_{0};
    std::atomic<int> started_{0};
    std::atomic<int> registered_{0};  // in the list of `BTimerManager::inst`; stored under its lock
    BString name_;
    std::atomic<unsigned> due_{0};  // next firing; 0 = not armed
};

/** The shared thread that serves every `BTimer`: one process-wide instance, `inst`, made on
    first need and deleted at shutdown (it is an `AutoDelete`). It sleeps while no timer is due
    and ends itself when no started timer is left; `BTimer::start` starts it again.

    The list of timers does not own them and is guarded by the manager's lock, which the
    listeners run under. That lock is one for every instance and also guards `inst`: it
    outlives each manager, so that shutdown may delete the manager while timers are started
    or deleted on other threads. */
class BTimerManager : public BThread, public AutoDelete {
public:
    /** The process-wide instance, null before the first `instance()` and after deletion.
        Read it through `instance()`. */
    static BTimerManager* inst;

    /** The instance, made when there is none. Any thread. */
    static BTimerManager* instance();

    /** Disarms and unregisters every listed timer, then ends the thread. */
    ~BTimerManager() override;

protected:
    void Execute() override;

private:
    friend class BTimer;
    BTimerManager();

    // The manager's lock (recursive): guards `inst`, every instance's list and the listeners'
    // calls. Never destroyed.
    static BLock& lock();

    void add(BTimer* timer);             // from BTimer::start
    void remove(BTimer* timer);          // from ~BTimer
    bool contains(BTimer* timer) const;  // lock() held
    // One timer's firing step; returns its next due time, 0 when none. lock() held.
    unsigned step(BTimer* timer, unsigned now);

    BList<BTimer*> timers_;     // the registered timers, not owned; under lock()
    unsigned listChanges_ = 0;  // under lock(); raised by every removal
    BWakeUp wake_;
};

}  // namespace Tr
