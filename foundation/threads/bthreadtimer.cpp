#include "foundation/threads/bthreadtimer.h"

#include "foundation/threads/bclock.h"
#include "foundation/system/debugoutput.h"

#include <algorithm>
#include <exception>

namespace Tr {

namespace {

BString timerName(const BString& name) {
    return name.isEmpty() ? BString("BThreadTimer") : name;
}

}  // namespace

TTimer* CreateTimer(TTimerListener* listener, const BString& name) {
    return new BThreadTimer(listener, name);
}

BThreadTimer::BThreadTimer(TTimerListener* listener, const BString& name)
    : TTimer(listener, timerName(name)), BThread(0, timerName(name)) {}

BThreadTimer::~BThreadTimer() {
    // The thread goes before the timer's members do.
    std::lock_guard<std::mutex> control(control_);
    {
        std::lock_guard<std::mutex> state(state_);
        enabled_.store(0);
        ++changes_;
    }
    Terminate();
    wake_.wake();
    Kill();
}

void BThreadTimer::rearm() {
    ++changes_;
    due_.store(getMilliTime() + static_cast<unsigned>(interval_.load()));
}

void BThreadTimer::SetEnabled(int enabled) {
    const int want = enabled != 0 ? 1 : 0;
    if (isCurrentThread()) {
        // Inside OnTimer: the body is running and sees the change when OnTimer returns.
        std::lock_guard<std::mutex> state(state_);
        if (enabled_.load() == want) {
            return;
        }
        enabled_.store(want);
        if (want) {
            rearm();
            wake_.wake();
        } else {
            ++changes_;
        }
        return;
    }

    std::lock_guard<std::mutex> control(control_);
    if (want) {
        bool start = false;
        {
            std::lock_guard<std::mutex> state(state_);
            if (enabled_.load() != 0) {
                return;
            }
            enabled_.store(1);
            rearm();
            // A body that has not left yet goes on serving the timer; no second thread.
            start = !bodyRunning_;
            bodyRunning_ = true;
        }
        if (!start) {
            wake_.wake();
            return;
        }
        // A body that has left may still be finishing its thread's bookkeeping.
        waitFor();
        if (Start() == 0) {
            std::lock_guard<std::mutex> state(state_);
            bodyRunning_ = false;
            enabled_.store(0);
        }
        return;
    }

    {
        std::lock_guard<std::mutex> state(state_);
        if (enabled_.load() == 0) {
            return;
        }
        enabled_.store(0);
        ++changes_;
    }
    Terminate();
    wake_.wake();
    Kill();
    // Ended or cancelled: no body serves the timer any more. A switch-on that OnTimer made
    // meanwhile had no body left to serve it; this switch-off wins, so the timer reads as off.
    std::lock_guard<std::mutex> state(state_);
    bodyRunning_ = false;
    if (enabled_.load() != 0) {
        enabled_.store(0);
        ++changes_;
    }
}

void BThreadTimer::SetInterval(int ms) {
    interval_.store(std::max(ms, 1));
    {
        std::lock_guard<std::mutex> state(state_);
        rearm();
    }
    wake_.wake();
}

void BThreadTimer::retrigger() {
    {
        std::lock_guard<std::mutex> state(state_);
        rearm();
    }
    wake_.wake();
}

void BThreadTimer::Execute() {
    // However the body ends (a listener's throw, a cancellation), a later switch-on starts a
    // new thread. A body that leaves by itself has said so already under the lock, and a
    // switch-on may have come since and started the next body: that must not be undone here.
    struct BodyEnd {
        BThreadTimer& timer;
        bool told = false;
        ~BodyEnd() {
            if (!told) {
                std::lock_guard<std::mutex> state(timer.state_);
                timer.bodyRunning_ = false;
            }
        }
    } bodyEnd{*this};
    for (;;) {
        {
            std::lock_guard<std::mutex> state(state_);
            if (isTerminated() || enabled_.load() == 0) {
                bodyRunning_ = false;
                bodyEnd.told = true;
                return;
            }
        }
        int wait = 0;
        unsigned due = due_.load();
        if (timeBefore(getMilliTime(), due)) {
            wait = timeDiff(due, getMilliTime());
        } else {
            const unsigned changes = changes_.load();
            // Fixed rate: the next firing counts from this one's due time. A re-arm that
            // came meanwhile wins, and the step is taken again.
            const unsigned interval = static_cast<unsigned>(std::max(interval_.load(), 1));
            if (!due_.compare_exchange_strong(due, due + interval)) {
                continue;
            }
            int keep = 1;
            TTimerListener* listener = TTimer::listener_.load();
            if (listener != nullptr) {
                // Other throws (and a cancellation's unwinding) end the body; BThread reports
                // them.
                try {
                    keep = listener->OnTimer();
                } catch (const std::exception& e) {
                    EH_out(EH_ERROR, "timer \"%s\": OnTimer threw: %s", GetName().c_str(),
                           e.what());
                }
            }
            if (keep == 0) {
                std::lock_guard<std::mutex> state(state_);
                // Switched off only when nothing switched it on again or re-armed it while
                // OnTimer ran: the device-change detection re-arms its one-shot from another
                // thread during a long refresh and must not lose that request.
                if (changes_.load() == changes) {
                    enabled_.store(0);
                    ++changes_;
                    bodyRunning_ = false;
                    bodyEnd.told = true;
                    return;
                }
            }
            wait = timeDiff(due_.load(), getMilliTime());
        }
        if (wait > 0) {
            wake_.waitMs(std::min(wait, 1000));
        }
    }
}

}  // namespace Tr
