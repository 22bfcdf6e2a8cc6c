#pragma once

// The translator timer manager: one table of named timers under one lock, and the worker
// thread "TimerManager" that looks at the table every 2 ms and fires the timers that are due.
// A translator timer becomes a Timer event handed to the engine; a custom timer calls back an
// object of the program (the keystroke action's key repeat).

#include <atomic>
#include <cstdint>
#include <vector>

#include "foundation/containers/blists.h"
#include "foundation/containers/thashstringset.h"
#include "foundation/system/autodelete.h"
#include "foundation/text/bstring.h"
#include "foundation/threads/block.h"
#include "foundation/threads/bthread.h"
#include "model/ttranstype.h"
#include "model/tvarornumber.h"
#include "runtime/ttranstimermanager.h"

namespace Tr {

class TTTManager;
class TTransTimerAction;

/** Where translator timer events go: the engine, which matches each event synchronously on
    the calling thread ("TimerManager"), without the manager's lock held. */
class TTimerEventTarget {
public:
    virtual void HandleIncomingAction(TIncomingActionParams& event) = 0;

protected:
    ~TTimerEventTarget() = default;
};

/** What a timer action hands the manager when it starts its timer: the timer's id and name,
    and its initial delay, period and repetition count, each a number or a variable read at
    the start. A repetition count given as a literal 0 or below means endless; given as a
    variable whose value is 0 or below, nothing runs. */
struct TTimerSettings {
    unsigned id = 0;
    BString name;
    TVarOrNumber delay;
    TVarOrNumber period;
    TVarOrNumber repetitions;
};

/** One running timer, owned by the manager's table; read and changed under its lock. */
class TTTManagerEntry {
public:
    /** An empty entry: id 0, spent. */
    TTTManagerEntry();
    /** An entry filled from the settings (Setup). */
    TTTManagerEntry(const TTimerSettings& settings, const int (&locals)[10], const int (&globals)[360]);
    virtual ~TTTManagerEntry();

    /** id, name and the values of the settings over the variables; due = now + delay; no
        callback. */
    void Setup(const TTimerSettings& settings, const int (&locals)[10], const int (&globals)[360]);

    /** The step of one pass for the given time: 1 when the entry fires now. A firing moves
        due on by the period; an endless timer then skips the periods it missed (computed, not
        walked: a stall costs nothing), a counted one loses one repetition and fires again at
        the next pass while it is behind. A counted timer above one repetition, or an endless
        one, whose period is 0 or below never fires. Times compare across the clock's wrap. */
    int work(unsigned now);

    /** "\"name\", repetitions=n, delay=due ms" and ", repeatMs=period ms" unless the
        repetitions are 1. */
    BString toString() const;

    unsigned id = 0;
    /** Next firing, a getMilliTime value. */
    unsigned due = 0;
    int period = 0;
    /** Firings left; -1 endless; 0 spent. */
    int repetitions = 0;
    TTimerCustomCallback* callback = nullptr;
    BString name;
};

/** The worker thread: after the initial sleep, one pass of its manager per interval until
    its end is requested. Owned by the manager. */
class TTimerExecution : public BThread {
public:
    TTimerExecution(TTTManager* manager, int initialSleep, int interval);
    /** Ends the thread and waits until every body started has left Execute, an older one
        that a restart left running included. */
    ~TTimerExecution() override;

    /** Start, counting the body until it has entered Execute. */
    int StartBody();

    void Execute() override;

private:
    TTTManager* const manager_;
    std::atomic<int> starting_{0};  // bodies started that have not entered Execute yet
    std::atomic<int> bodies_{0};    // bodies inside Execute
    const int initialSleep_ = 2;
    const int interval_ = 2;
};

/** The timer manager. One per process (GetTransTimerManager), deleted at shutdown through the
    shutdown registry; tests may make their own. Every operation may be called from any thread
    and runs under the manager's recursive lock; custom callbacks run under it too, on the
    worker thread. Translator timer events are delivered after the lock is released, and a
    target that was replaced or removed (SetEngine) gets no event once SetEngine returned. */
class TTTManager : public TTransTimerManager, public AutoDelete {
public:
    TTTManager();
    /** RemoveAll, then ends the worker thread and waits for it. */
    ~TTTManager() override;

    int GetActiveCount() override;
    void RemoveAll() override;
    void SuspendAll() override;
    void ResumeAll() override;
    void StartCustomTimer(BString name, int initialDelay, int period, int repetitions,
                          TTimerCustomCallback* callback) override;
    void StopCustomTimer(const BString& name) override;
    int MapNameToID(const BString& name, int create) override;

    /** Starts or restarts the timer of settings.id from the settings over the variables: an entry
        with that id is filled anew (its due time counts from now, a custom callback is
        dropped); otherwise a new entry is appended unless its repetitions are 0. Then the
        worker thread is started when a timer is live. */
    void Start(const TTimerSettings& settings, const int (&locals)[10], const int (&globals)[360]);
    /** Start with the settings of a timer action: its id, name, delay, period and
        repetitions. */
    void Start(const TTransTimerAction* action, const int (&locals)[10], const int (&globals)[360]);

    /** Removes every entry of the id; 1 when one was removed; id 0 gives 0 at once. */
    int Stop(unsigned id);
    /** Stop of the name's id; an unknown name gives 0 and creates no id. */
    int Stop(const BString& name);

    /** Starts the worker thread when a timer is live and it is not running. */
    void StartTimer();
    /** Asks the worker thread to end when it runs; does not wait. */
    void StopTimer();
    /** One pass (the worker thread's step); see TTTManagerEntry::work. */
    void OnTimerCallback();

    /** The receiver of translator timer events (null: they are dropped). Waits until a
        delivery in progress has ended, so the old target is never called afterwards (unless
        this is called from inside that delivery). */
    void SetEngine(TTimerEventTarget* engine);
    TTimerEventTarget* GetEngine() const { return engine_.load(); }

    int IsSuspended() const { return suspended_.load(); }
    /** Whether the manager started its worker thread and has not asked it to end. */
    int IsRunning();
    /** For tests: the worker thread object. */
    TTimerExecution* GetThread() const { return thread_; }

private:
    TTTManagerEntry* find(unsigned id) const;  // lock_ held

    std::atomic<int> suspended_{0};
    // Written under deliveryLock_, read under it by deliveries.
    std::atomic<TTimerEventTarget*> engine_{nullptr};
    TTimerExecution* thread_ = nullptr;
    uint8_t running_ = 0;  // under lock_
    THashStringSet names_;  // under lock_
    BLock lock_;
    // Held for a whole delivery of fired ids to the engine; SetEngine takes it to wait one
    // out. Order: deliveryLock_ before lock_, never the other way.
    BLock deliveryLock_;
    BOwnedList<TTTManagerEntry*> timers_;  // under lock_
};

/** The process-wide manager, made on first use (thread-safe). */
TTTManager* GetTransTimerManager();
/** Whether the process-wide manager exists, without making it. */
bool IsTransTimerManagerAllocated();

}  // namespace Tr
