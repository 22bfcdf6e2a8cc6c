#pragma once

// The engine's asynchronous log listener: lines from the translating threads go into the log
// dispatcher's ring, and its thread hands them to the program's log callback.

#include "foundation/text/bstring.h"
#include "foundation/threads/block.h"
#include "foundation/threads/bthread.h"
#include "model/tdefaultloglistener.h"
#include "runtime/tlogdispatcher.h"

namespace Tr {

/** The logger: a log listener (the engine's, through TDefaultLogListener, which formats the
    incoming, outgoing and rule lines) that queues every line with its dispatcher.

    Ownership: the application master creates and deletes it; it owns its dispatcher while one
    runs. Threads: log and OnLogMsg may be called from any thread at any time, also while
    another thread starts or stops the dispatcher; the other methods from any thread, usually
    the main thread. The dispatcher pointer is read and changed under the logger's lock, so a
    line is never queued with a dispatcher that is stopping. The error handler that receives
    the overflow report is called with that lock held and must not log. */
class TLogger : public BThreadListener, public TDefaultLogListener {
public:
    /** No dispatcher, no callback, polling off. */
    TLogger();
    /** killLogDispatcher. */
    ~TLogger() override;

    /** When t is the current dispatcher, forgets it (its thread is about to delete it). */
    void OnThreadTerminated(BThread* t) override;
    /** Queues the line when a dispatcher exists; otherwise it is lost. */
    void OnLogMsg(const BString& text) override;

    /** Stores the callback, also in the running dispatcher. */
    void setLogMessage(TLogMessageCallback* callback);
    /** Stores the polling flag, also in the dispatcher. */
    void setPolling(int on);

    /** Nothing when a dispatcher exists. Otherwise creates one with the polling flag and the
        callback and, when polling is off, starts its thread (free-on-terminate, the logger as
        its listener); then queues "Logger started." as the first line. */
    void startLogDispatcher();
    /** Queues the line, as OnLogMsg. */
    void log(const BString& text);
    /** Forgets the dispatcher; a running thread is asked to end and deletes itself after the
        line it delivers (the lines still waiting are dropped); one without a thread is
        deleted at once. Does not wait. */
    void stopLogDispatcher();
    /** Forgets the dispatcher, ends its thread and waits for it, then deletes it. 1 when the
        thread ended by itself (or there was none), 0 when it had to be cancelled (a callback
        that did not return within the thread's end wait). */
    int killLogDispatcher();

    /** Whether a dispatcher exists. */
    int isStarted();

    /** Polling access. Waiting lines; 0 without a dispatcher. */
    int getReadMessageCount();
    /** The oldest waiting line in place in its slot (valid until removed), or null. */
    const char* readMessage();
    /** Drops the oldest waiting line. */
    void removeReadMessage();
    /** Empties the ring. */
    void removeAllLogMessages();

private:
    TLogDispatcher* dispatcher_ = nullptr;     // owned; under lock_
    TLogMessageCallback* callback_ = nullptr;  // under lock_
    int polling_ = 0;                          // under lock_
    BLock lock_;
};

} // namespace Tr
