#pragma once

// The runtime dispatcher: the engine's worker thread "QZ Runtime Dispatcher". It runs the
// outgoing actions that may not run on their event's thread or that have a delay, and the
// incoming events the engine queues (special events, timer events handed over by the timer
// action).

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "foundation/containers/blinkedlist.h"
#include "foundation/containers/blists.h"
#include "foundation/threads/block.h"
#include "foundation/threads/bthread.h"
#include "model/ttranstype.h"

namespace Tr {

class TGlobalTranslateParams;

/** 1 for a queued incoming event, 0 for a queued outgoing action. */
enum TRuntimeEventType : int32_t {
    retOutgoing = 0,
    retIncoming = 1,
};

/** One queued item. Linked through next by whichever pool or queue holds it; owned by the
    dispatcher (its fixed pool or one of its blocks of delayed items). */
struct RuntimeEvent {
    int isIncoming = 0;
    RuntimeEvent* next = nullptr;
    /** Delayed items: when to run (a getMilliTime value); 0 for immediate ones. */
    unsigned due = 0;
    /** Set by RemoveAllIncoming: the item is dequeued and released without running. */
    int cancelled = 0;
    /** Incoming: the whole event, its text the item's own copy (freed on release); the MIDI
        bytes at data are not copied, so only events without MIDI bytes are queued. */
    TIncomingActionParams incoming;
    /** Outgoing: the action's record, locals pointing at the item's own copy of the ten local
        variables; a reference is held on the translator and on the preset while queued. */
    _TOutgoingActionParams outgoing;
    int outLocals[10] = {};

    /** Releases the payload: the text copy, or the translator and preset holds. */
    void RemoveRef();
};

/** Called for each item of an iteration with the caller's pointer; 0 ends the iteration. */
class RuntimerDispatcherIterator {
public:
    virtual int iterate(RuntimeEvent* item, void* data) = 0;

protected:
    ~RuntimerDispatcherIterator() = default;
};

/** The dispatcher as the rest of the system sees it. Every operation may be called from any
    thread. */
class TRuntimeDispatcher {
public:
    virtual ~TRuntimeDispatcher() = default;
    /** Drops every queued item, immediate and delayed, without running it. */
    virtual void reset() = 0;
    /** Cancels every incoming item of the immediate queue whose event has this type and id;
        the number cancelled. Delayed items are left alone. */
    virtual int RemoveAllIncoming(TTransType type, int id) = 0;
    /** Walks the immediate queue under the queue lock, skipping cancelled items: every item;
        the items of one kind; or incoming items of the event type (kind 1) or outgoing items
        whose translator's outgoing action has the type (kind 0). Stops when the iterator
        returns 0. */
    virtual void iterate(RuntimerDispatcherIterator* iterator, void* data) = 0;
    virtual void iterate(RuntimerDispatcherIterator* iterator, TRuntimeEventType kind,
                         void* data) = 0;
    virtual void iterate(RuntimerDispatcherIterator* iterator, TRuntimeEventType kind,
                         TTransType type, void* data) = 0;
    /** The immediate queue's fill in percent of its 1000 items (count / 10), read without the
        lock. */
    virtual int GetUtilizationPercent() = 0;
    /** The queue lock. */
    virtual BLock& GetLock() = 0;
};

/** The dispatcher of one engine: a fixed pool of 1000 immediate items, so that queuing from a
    MIDI input thread never allocates, and a list of delayed items ordered by due time, fed
    from blocks of 50 that are kept until destruction.

    Ownership: the engine creates it (the thread starts in the constructor) and ends it: it
    clears free-on-terminate, asks the thread to end through Kill and deletes the object once
    the thread has gone. The thread is free-on-terminate until then, as an ended thread that
    nobody waits for deletes itself.

    Threads: AddMessage, reset, RemoveAllIncoming, iterate and GetUtilizationPercent from any
    thread. The queue lock (recursive) guards queues, pools and blocks; items run without it,
    one at a time, on the dispatcher thread. Queued work holds what it touches (translator,
    preset), so a project closed or a preset deleted while an item waits or runs is freed only
    when the item is released. A full immediate pool is reported ("message queue overflow"
    through ErrorMessage) and counted (GetOverflowCount). */
class TRuntimeDispatcherImpl : public TRuntimeDispatcher,
                               public BThread,
                               public BLinkedListSorted<RuntimeEvent*>::Compare {
public:
    static constexpr int FixedPoolSize = 1000;
    static constexpr int BlockSize = 50;

    /** One block of delayed items, zeroed when allocated. */
    struct ScheduledEventAlloc {
        RuntimeEvent items[BlockSize];
    };

    /** Fills the fixed pool and starts the thread; parameters unknown until SetParams. */
    TRuntimeDispatcherImpl();
    /** Releases every queued item, ends the thread (Kill) and frees the blocks. */
    ~TRuntimeDispatcherImpl() override;

    /** The engine parameters; they lead to the engine. Set once by the engine, before
        anything is queued. */
    void SetParams(TGlobalTranslateParams* params) { params_.store(params); }

    /** Queues an incoming event for immediate processing (its text copied). Nothing once the
        thread was asked to end; a full pool reports and drops it. */
    void AddMessage(TIncomingActionParams& event);
    /** Queues an outgoing action: on the delayed list due delay ms from now when delay > 0,
        else on the immediate queue. Nothing once the thread was asked to end or without a
        translator; a full immediate pool reports and drops it. */
    void AddMessage(_TOutgoingActionParams& out, int delay);
    void AddMessage(_TOutgoingActionParams& out) { AddMessage(out, 0); }

    void reset() override;
    int RemoveAllIncoming(TTransType type, int id) override;
    void iterate(RuntimerDispatcherIterator* iterator, void* data) override;
    void iterate(RuntimerDispatcherIterator* iterator, TRuntimeEventType kind,
                 void* data) override;
    void iterate(RuntimerDispatcherIterator* iterator, TRuntimeEventType kind, TTransType type,
                 void* data) override;
    int GetUtilizationPercent() override;
    BLock& GetLock() override { return lock_; }

    /** The head of the delayed list (delayed non-zero) or the immediate queue, taken off and
        released when release is non-zero, not given back to a pool; null when empty. */
    RuntimeEvent* Remove(int release, int delayed);
    /** Zeroes count consecutive items and pushes them onto the pool in array order. */
    void batchAddEvents(RuntimeEvent* first, int count, BLinkedListStack<RuntimeEvent*>& pool);

    /** Requests the end and wakes the thread at once, then the thread's Kill: a bounded wait
        (cancellation after it) unless free-on-terminate. */
    int Kill() override;

    /** The thread body. */
    void Execute() override;
    /** a.due - b.due as a signed 32-bit distance: negative when a is due first. */
    int compare(RuntimeEvent* a, RuntimeEvent* b) override;

    /** Items dropped because the immediate pool was full, since construction. */
    int GetOverflowCount() const { return overflows_.load(); }
    /** For tests: free items of the delayed pool, the blocks allocated, items waiting. */
    int GetDelayedPoolCount();
    int GetBlockCount();
    int GetFixedPoolCount();
    int GetImmediateCount();
    int GetDelayedCount();

private:
    // One item handled; see Execute. -1 nothing to take, > 0 ms until the first delayed
    // item is due, 0 one item handled.
    int DoDispatch(int delayed);
    RuntimeEvent* getUnusedItem(int delayed);  // lock_ held
    void giveBack(RuntimeEvent* item);          // lock_ held
    void overflow();                            // lock_ held
    void run(RuntimeEvent* item);
    void wake();
    // Waits up to ms for wake(); a wake-up that came before the wait is not lost.
    void waitForWork(int ms);

    BLock lock_;
    std::atomic<TGlobalTranslateParams*> params_{nullptr};
    RuntimeEvent fixedStorage_[FixedPoolSize];
    BOwnedList<ScheduledEventAlloc*> blocks_;  // under lock_
    BLinkedListStack<RuntimeEvent*> delayedPool_;
    BLinkedListStack<RuntimeEvent*> fixedPool_;
    BLinkedListQueue<RuntimeEvent*> immediate_;
    BLinkedListSorted<RuntimeEvent*> delayed_;
    // The immediate count for GetUtilizationPercent, which reads it without the lock.
    std::atomic<int> immediateCount_{0};
    std::atomic<int> overflows_{0};
    // A latched wake-up: set by wake() and tested under wakeLock_ before each wait.
    std::mutex wakeLock_;
    std::condition_variable wakeCond_;
    bool wakePending_ = false;  // under wakeLock_
};

}  // namespace Tr
