#pragma once

// The log dispatcher: a fixed ring of log lines filled by the translating threads and emptied
// by its own thread, which hands each line to the program's log callback.

#include <atomic>

#include "foundation/text/bstring.h"
#include "foundation/threads/bevent.h"
#include "foundation/threads/block.h"
#include "foundation/threads/bthread.h"

namespace Tr {

/** Receives the log lines, one call per line, on the "QZ Log Dispatcher" thread. Implemented
    by the application master. Not deleted through this interface. */
class TLogMessageCallback {
public:
    virtual void LogMessageCallback(const BString& line) = 0;

protected:
    ~TLogMessageCallback() = default;
};

/** The thread "QZ Log Dispatcher" and its ring of 2000 lines of at most 149 bytes each, part
    of the object (queueing never allocates).

    Any thread may queue lines (AddMessage); the thread delivers them in order to the callback,
    outside the ring's lock, and a line keeps its slot until its delivery has ended. In polling
    mode the thread is not started and the owner reads the ring itself (readMessage, Remove).

    Ownership: TLogger creates it. Started, it is free-on-terminate and deletes itself when its
    thread ends after Terminate; the logger deletes it itself after Kill. Terminate and Kill may
    be called from any thread while the object is alive, also on a free-on-terminate object
    that deletes itself at once afterwards: neither touches the object once the thread may
    leave. The other methods are for while the caller knows the object is alive. */
class TLogDispatcher : public BThread {
public:
    static constexpr int SlotCount = 2000;
    static constexpr int SlotSize = 150; // 149 bytes of text and the terminator

    /** Not started: no callback, polling off, the ring empty. */
    TLogDispatcher();
    /** Ends the thread first (Kill). */
    ~TLogDispatcher() override;

    /** Delivers the oldest waiting line, then the next, until the end is requested; lines
        still waiting then are dropped. Waits on its own event for at most 1000 ms between
        lines. */
    void Execute() override;

    /** Requests the end and wakes the thread, so that it ends after the line it delivers.
        The thread cannot leave (and a free-on-terminate object cannot delete itself) before
        this call has let go of the object. */
    virtual void Terminate();

    /** Terminate, then the thread's Kill: for an owned object, waits for the thread (bounded,
        then cancels it); 1 when it ended by itself. A free-on-terminate object only gets the
        end request (result 1). */
    int Kill() override;

    /** Queues the first 149 bytes of the text (a multi-byte character at the cut may be
        split). With 2000 lines waiting the line is dropped, counted, and "Log message queue
        overflow!" is reported through ErrorMessage while the ring's lock is held; a line
        queued from inside that report (the handler must not log) is dropped silently. */
    void AddMessage(const BString& text);

    /** Delivers the slot's line to the callback, unless polling is on or there is no
        callback, then gives the slot back. Only the slot of the oldest waiting line does
        anything. The line is copied under the lock and delivered outside it. */
    void DoDispatch(int slot);

    /** The ring's lock (recursive). */
    void Lock();
    void Unlock();

    /** Lines waiting (the one being delivered included). */
    int getMessageCount() const;
    /** The oldest waiting line, in place in its slot (valid until it is removed), or null
        when none waits. */
    const char* readMessage();
    /** Drops the oldest waiting line; nothing when none waits. */
    void Remove();
    /** Empties the ring and zeroes every slot. */
    void RemoveAllMessages();

    /** Lines dropped because the ring was full. */
    int getDroppedCount() const { return dropped_.load(); }

    void setCallback(TLogMessageCallback* callback) { callback_.store(callback); }
    TLogMessageCallback* getCallback() const { return callback_.load(); }
    void setPolling(int on) { polling_.store(on ? 1 : 0); }
    int getPolling() const { return polling_.load(); }

private:
    void wake();

    std::atomic<TLogMessageCallback*> callback_{nullptr};
    char ring_[SlotCount][SlotSize] = {}; // under lock_
    int readIndex_ = 0;                   // under lock_
    int writeIndex_ = 0;                  // under lock_
    std::atomic<int> count_{0};           // written under lock_; read by the waiting thread
    std::atomic<int> polling_{0};
    std::atomic<int> dropped_{0};
    // Raised under lock_ whenever lines are taken out of the ring other than by the thread,
    // so that the thread does not drop a second line after its delivery.
    unsigned generation_ = 0;
    BLock lock_;
    // Its mutex is held while the thread tests for lines and the end, and while either is
    // announced, so that no wake-up is lost.
    BLockedEvent event_;
};

} // namespace Tr
