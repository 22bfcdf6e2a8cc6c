#include "foundation/threads/btimer.h"

#include "foundation/threads/bclock.h"
#include "foundation/system/debugoutput.h"

#include <algorithm>
#include <exception>
#include <vector>

namespace Tr {

namespace {

constexpr int kIdleMs = 2000;

// 0 means "not armed", so a due time that happens to be 0 is taken one ms later.
unsigned armed(unsigned due) {
    return due == 0 ? 1 : due;
}

}  // namespace

// ---- BTimer ---------------------------------------------------------------------------------

BTimer::BTimer(Listener* listener, int interval, int repeating, BString name)
    : listener_(listener),
      interval_(std::max(interval, 1)),
      repeating_(repeating),
      name_(std::move(name)) {}

BTimer::~BTimer() {
    started_.store(0);
    if (registered_.load() == 0) {
        return;
    }
    bool waitForManager = false;
    {
        // Under the lock a registered timer is listed in the current instance, which stays
        // alive meanwhile.
        BLockGuard guard(BTimerManager::lock());
        BTimerManager* manager = BTimerManager::inst;
        if (registered_.load() == 0 || manager == nullptr) {
            return;
        }
        if (!manager->isCurrentThread()) {
            manager->wake_.wake();
            waitForManager = true;
        }
    }
    // Without the lock, which the manager's pass needs to unregister the timer. Nothing of
    // the manager is touched while waiting: shutdown may delete it meanwhile (and unregister
    // the timer as it does).
    for (int i = 0; waitForManager && i < 500 && registered_.load() != 0; ++i) {
        sleepMillis(1);
    }
    // Whether or not the manager answered in time, the timer leaves its list now, so that no
    // later pass touches it. This waits for a listener call in progress on the manager's
    // thread; on that thread itself (a listener deleting its timer) the lock is ours already.
    BLockGuard guard(BTimerManager::lock());
    if (registered_.load() != 0 && BTimerManager::inst != nullptr) {
        BTimerManager::inst->remove(this);
    }
}

void BTimer::start() {
    started_.store(1);
    // One hold of the lock from finding the instance to listing the timer: shutdown cannot
    // delete the manager in between.
    BLockGuard guard(BTimerManager::lock());
    BTimerManager::instance()->add(this);
}

int BTimer::stop() {
    return started_.exchange(0);
}

int BTimer::isStarted() const {
    return started_.load();
}

int BTimer::getInterval() const {
    return interval_.load();
}

void BTimer::setInterval(int interval) {
    // An interval of 0 would make the catch-up loop fire forever under the manager's lock.
    interval_.store(std::max(interval, 1));
}

int BTimer::isRepeating() const {
    return repeating_.load();
}

void BTimer::setRepeating(int repeating) {
    repeating_.store(repeating);
}

BTimer::Listener* BTimer::getListener() const {
    return listener_.load();
}

void BTimer::setListener(Listener* listener) {
    listener_.store(listener);
}

const BString& BTimer::getName() const {
    return name_;
}

void BTimer::setName(const BString& name) {
    name_ = name;
}

unsigned BTimer::work(unsigned now) {
    BLockGuard guard(BTimerManager::lock());
    return BTimerManager::instance()->step(this, now);
}

// ---- BTimerManager --------------------------------------------------------------------------

BTimerManager* BTimerManager::inst = nullptr;

BLock& BTimerManager::lock() {
    // Never destroyed: a manager's thread may still run while the program ends.
    static BLock* const shared = new BLock;
    return *shared;
}

BTimerManager* BTimerManager::instance() {
    BLockGuard guard(lock());
    if (inst == nullptr) {
        inst = new BTimerManager;
        // Registered only once whole: a shutdown on another thread must not find it half-made.
        ZorvanSystem::AddAutoDelete(inst);
    }
    return inst;
}

BTimerManager::BTimerManager()
    : BThread(0, BString("BTimerManager")), AutoDelete(RegisterLater{}) {}

BTimerManager::~BTimerManager() {
    {
        // The instance goes and its timers are unregistered in one hold of the lock: a timer
        // on another thread then finds either this manager, alive, with itself listed, or no
        // manager and itself unregistered.
        BLockGuard guard(lock());
        if (inst == this) {
            inst = nullptr;
        }
        for (int i = 0; i < timers_.count; ++i) {
            timers_.items[i]->started_.store(0);
            timers_.items[i]->registered_.store(0);
        }
        timers_.clear();
        ++listChanges_;
    }
    Terminate();
    wake_.wake();
    Kill();
}

bool BTimerManager::contains(BTimer* timer) const {
    for (int i = 0; i < timers_.count; ++i) {
        if (timers_.items[i] == timer) {
            return true;
        }
    }
    return false;
}

void BTimerManager::add(BTimer* timer) {
    BLockGuard guard(lock());
    if (!contains(timer)) {
        timers_.add(timer);
    }
    timer->due_.store(armed(getMilliTime() + static_cast<unsigned>(timer->interval_.load())));
    timer->registered_.store(1);
    if (!isActive() || isTerminated()) {
        Start();
    } else {
        // Kept when the manager is not waiting yet, so its next wait returns at once.
        wake_.wake();
    }
}

void BTimerManager::remove(BTimer* timer) {
    BLockGuard guard(lock());
    for (int i = 0; i < timers_.count; ++i) {
        if (timers_.items[i] == timer) {
            timers_.remove(i);
            ++listChanges_;
            break;
        }
    }
    timer->registered_.store(0);
}

unsigned BTimerManager::step(BTimer* timer, unsigned now) {
    if (timer->started_.load() == 0) {
        return 0;
    }
    unsigned due = timer->due_.load();
    if (due == 0) {
        return 0;
    }
    if (timeBefore(now, due)) {
        return due;
    }
    for (;;) {
        const unsigned changes = listChanges_;
        if (BTimer::Listener* listener = timer->listener_.load()) {
            // Other throws (and a cancellation's unwinding) end the manager's body, which
            // releases the lock on its way out; BThread reports them.
            try {
                listener->OnTimer(timer);
            } catch (const std::exception& e) {
                EH_out(EH_ERROR, "BTimer: a listener threw: %s", e.what());
            }
        }
        // The listener may have deleted its own timer.
        if (listChanges_ != changes && !contains(timer)) {
            return 0;
        }
        // Started again from inside the listener: that schedule stands.
        if (timer->due_.load() != due) {
            return timer->started_.load() != 0 ? timer->due_.load() : 0;
        }
        if (timer->repeating_.load() == 0 || timer->started_.load() == 0) {
            timer->due_.store(0);
            return 0;
        }
        due = armed(due + static_cast<unsigned>(std::max(timer->interval_.load(), 1)));
        timer->due_.store(due);
        if (timeBefore(now, due)) {
            return due;
        }
    }
}

void BTimerManager::Execute() {
    while (!isTerminated() && isCurrentThread()) {
        int waitMs = kIdleMs;
        {
            BLockGuard guard(lock());
            if (timers_.count > 0) {
                const unsigned now = getMilliTime();
                unsigned next = now + kIdleMs;
                // Listeners may remove timers (their own included) and start others, so the
                // pass walks a copy and skips what has left the list meanwhile.
                const std::vector<BTimer*> pass(timers_.items, timers_.items + timers_.count);
                const unsigned changes = listChanges_;
                for (auto it = pass.rbegin(); it != pass.rend(); ++it) {
                    if (listChanges_ != changes && !contains(*it)) {
                        continue;
                    }
                    const unsigned due = step(*it, now);
                    // A disarmed timer (due 0) has no say in the wait.
                    if (due != 0 && timeBefore(due, next)) {
                        next = due;
                    }
                }
                int live = 0;
                for (int i = timers_.count - 1; i >= 0; --i) {
                    BTimer* timer = timers_.items[i];
                    if (timer->started_.load() != 0) {
                        ++live;
                    } else {
                        timer->registered_.store(0);
                        timers_.remove(i);
                        ++listChanges_;
                    }
                }
                if (live == 0) {
                    // `BTimer::start` sees the end request under this lock and starts anew.
                    Terminate();
                    return;
                }
                waitMs = std::clamp(static_cast<int>(timeDiff(next, getMilliTime())), 1, kIdleMs);
            }
        }
        // Outside the lock: `start` must not wait for an idle manager.
        wake_.waitMs(waitMs);
    }
}

}  // namespace Tr
