#include "foundation/threads/bwakeup.h"

#include "foundation/threads/bclock.h"

namespace Tr {

namespace {

// Leaves the event's mutex also when the waiting thread is cancelled inside the wait (the
// system takes the mutex again before it unwinds).
class HoldEvent {
public:
    explicit HoldEvent(BLockedEvent& event) : event_(event) { event_.Enter(); }
    ~HoldEvent() { event_.Leave(); }
    HoldEvent(const HoldEvent&) = delete;
    HoldEvent& operator=(const HoldEvent&) = delete;

private:
    BLockedEvent& event_;
};

}  // namespace

void BWakeUp::wake() {
    HoldEvent hold(event_);
    pending_ = true;
    event_.Notify();
}

void BWakeUp::waitMs(int ms) {
    if (ms < 1) {
        ms = 1;
    }
    const unsigned deadline = getMilliTime() + static_cast<unsigned>(ms);
    HoldEvent hold(event_);
    while (!pending_) {
        const int left = timeDiff(deadline, getMilliTime());
        if (left <= 0) {
            break;
        }
        // A non-zero result is the time-out; a zero one may be spurious, so test again.
        if (event_.WaitMs(left) != 0) {
            break;
        }
    }
    pending_ = false;
}

}  // namespace Tr
