#pragma once

#include "foundation/threads/bevent.h"

namespace Tr {

/** A wake-up that is not lost: a `wake` that comes while nobody waits is kept until the next
    `waitMs`, which then returns at once. The timer threads wait on it between firings, so that
    a change of their schedule made just before they wait takes effect at once.

    Any thread may wake; one thread waits. A thread cancelled inside the wait releases the
    mutex on its way out. Not copyable. */
class BWakeUp {
public:
    BWakeUp() = default;
    BWakeUp(const BWakeUp&) = delete;
    BWakeUp& operator=(const BWakeUp&) = delete;

    /** Wakes the waiter, or the next wait when nobody waits now. */
    void wake();

    /** Returns when woken (also by a wake that came before the call) or after ms milliseconds
        (ms below 1 counts as 1); clears the wake. A cancellation point. */
    void waitMs(int ms);

private:
    BLockedEvent event_;
    bool pending_ = false;  // under event_'s mutex
};

}  // namespace Tr
