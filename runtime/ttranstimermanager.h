#pragma once

// The interface of the translator timer manager: the operations that the project, the engine,
// the keystroke action's key repeat and the application use to clear, suspend and resume the
// project's named timers. The one implementation is Tr::TTTManager (runtime/tttmanager.h).

#include "foundation/text/bstring.h"

namespace Tr {

/** Called back each time a custom timer fires, on the "TimerManager" thread with the
    manager's lock held (the callback may call the manager again). Not deleted through this
    interface. */
class TTimerCustomCallback {
public:
    virtual void OnTimerCustomCallback(const BString& name) = 0;

protected:
    ~TTimerCustomCallback() = default;
};

/** The timer manager as its users see it. Every operation may be called from any thread. */
class TTransTimerManager {
public:
    /** The number of live timers (repetitions not 0); spent entries are removed on the way. */
    virtual int GetActiveCount() = 0;
    virtual ~TTransTimerManager() = default;
    /** Stops the worker thread and deletes every timer. */
    virtual void RemoveAll() = 0;
    /** Firings from now on are lost until ResumeAll; the worker thread is stopped. */
    virtual void SuspendAll() = 0;
    /** Ends the suspension and restarts the worker thread when a timer is live. */
    virtual void ResumeAll() = 0;
    /** Starts or restarts the timer of the name: first firing after initialDelay ms, then
        every period ms, repetitions times (0 or below: endless). Each firing calls
        callback->OnTimerCustomCallback(name). */
    virtual void StartCustomTimer(BString name, int initialDelay, int period, int repetitions,
                                  TTimerCustomCallback* callback) = 0;
    /** Stops the timer of the name; an unknown name does nothing. */
    virtual void StopCustomTimer(const BString& name) = 0;
    /** The id of a timer name (letter case ignored); an unknown name gets the next id when
        create is non-zero, else 0. */
    virtual int MapNameToID(const BString& name, int create) = 0;
};

}  // namespace Tr
