#pragma once

#include "foundation/text/bstring.h"

#include <atomic>

namespace Tr {

/** Told by a `TTimer` each time it fires, on the timer's own thread. The timer does not own
    it. */
class TTimerListener {
public:
    virtual ~TTimerListener() = default;

    /** 0 switches the timer off, any other value keeps it running. */
    virtual int OnTimer() = 0;
};

/** A periodic timer that calls its listener at a fixed rate; `CreateTimer` makes the one kind
    there is, a `BThreadTimer` with a thread of its own.

    The creator owns the timer and deletes it from a thread other than the timer's own. The
    setters may be called from any thread, the listener's `OnTimer` included. */
class TTimer {
public:
    /** A timer that is off, with an interval of 1000 ms. */
    TTimer(TTimerListener* listener, const BString& name);
    TTimer(const TTimer&) = delete;
    TTimer& operator=(const TTimer&) = delete;
    virtual ~TTimer();

    /** 1 while the timer is on. */
    virtual int IsEnabled();

    /** Switches the timer on (non-zero) or off (0); no change when it already is. */
    virtual void SetEnabled(int enabled) = 0;

    /** The interval in ms. */
    virtual int GetInterval();

    /** Stores the interval; an enabled timer is switched off and on again, so the next firing
        comes one interval from now. */
    virtual void SetInterval(int ms);

    TTimerListener* GetOnTimer() const;
    void SetOnTimer(TTimerListener* listener);

    const BString& GetName() const { return name_; }

protected:
    std::atomic<int> interval_{1000};  // ms; read by the timer's thread
    std::atomic<int> enabled_{0};
    std::atomic<TTimerListener*> listener_{nullptr};
    const BString name_;
};

/** A new `BThreadTimer`, not yet enabled; the caller owns it. An empty name gives the name
    "BThreadTimer". */
TTimer* CreateTimer(TTimerListener* listener, const BString& name);

}  // namespace Tr
