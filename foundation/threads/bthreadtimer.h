#pragma once

#include "foundation/threads/bthread.h"
#include "foundation/threads/bwakeup.h"
#include "foundation/threads/ttimer.h"

#include <atomic>
#include <mutex>

namespace Tr {

/** A `TTimer` with a thread of its own that calls the listener at a fixed rate: each next
    firing counts from the previous due time, so a timer that fell behind (a slow listener)
    fires again at once until it has caught up.

    The thread runs while the timer is enabled; it is named after the timer ("BThreadTimer"
    when the name is empty) and keeps the default priority. `SetEnabled`, `SetInterval` and
    `retrigger` may be called from any thread, the listener's `OnTimer` included; a change of
    the schedule takes effect at once. A switch back on, or a new interval, made while
    `OnTimer` runs is kept even when that `OnTimer` returns 0.

    The creator owns the timer and deletes it from a thread other than the timer's own; the
    destructor ends the thread first. */
class BThreadTimer : public TTimer, public BThread {
public:
    BThreadTimer(TTimerListener* listener, const BString& name);
    ~BThreadTimer() override;

    /** On: the next firing comes one interval from now, and the thread is started. Off: the
        thread is ended (an end request, a bounded wait, then cancellation), and the timer is
        off when the call returns, also if `OnTimer` switched it on meanwhile; called on the
        timer's own thread, the thread ends once `OnTimer` has returned. No change when the
        timer already is in that state. */
    void SetEnabled(int enabled) override;

    /** Stores the interval (values below 1 count as 1) and moves the next firing to one
        interval from now; an enabled timer keeps running, a disabled one stays off. */
    void SetInterval(int ms) override;

    /** Moves the next firing to one interval from now. */
    void retrigger();

protected:
    void Execute() override;

private:
    void rearm();  // state_ held

    std::mutex control_;            // serialises switching by threads other than the timer's own
    std::mutex state_;              // guards the switching decisions; never held across a wait
    bool bodyRunning_ = false;      // under state_: a body serves the timer and will see changes
    std::atomic<unsigned> due_{0};  // next firing, a getMilliTime value
    std::atomic<unsigned> changes_{0};  // raised by every switch and re-arm (under state_)
    BWakeUp wake_;
};

}  // namespace Tr
