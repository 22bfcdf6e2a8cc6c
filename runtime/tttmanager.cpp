#include "runtime/tttmanager.h"

#include <exception>
#include <mutex>

#include "foundation/text/ustring.h"
#include "foundation/threads/bclock.h"
#include "model/errormessage.h"
#include "runtime/actions/ttranstimeraction.h"

namespace Tr {

namespace {

// The single manager of the process; null before first use and after its deletion.
std::atomic<TTTManager*> FTimerManager{nullptr};

std::mutex& managerCreation() {
    // Never destroyed: the manager may be asked for while static objects go away.
    static std::mutex* m = new std::mutex();
    return *m;
}

}  // namespace

// --- TTTManagerEntry -----------------------------------------------------------------------

TTTManagerEntry::TTTManagerEntry() = default;

TTTManagerEntry::TTTManagerEntry(const TTimerSettings& settings, const int (&locals)[10],
                                 const int (&globals)[360]) {
    Setup(settings, locals, globals);
}

TTTManagerEntry::~TTTManagerEntry() = default;

void TTTManagerEntry::Setup(const TTimerSettings& settings, const int (&locals)[10],
                            const int (&globals)[360]) {
    id = settings.id;
    due = getMilliTime() + static_cast<unsigned>(GetVariableOrNumber(settings.delay, locals, globals));
    period = GetVariableOrNumber(settings.period, locals, globals);
    const int count = GetVariableOrNumber(settings.repetitions, locals, globals);
    if (count > 0)
        repetitions = count;
    else
        repetitions = settings.repetitions.isVar() ? 0 : -1;
    name = settings.name;
    callback = nullptr;
}

int TTTManagerEntry::work(unsigned now) {
    if (repetitions == 0)
        return 0;
    // A negative period (only a variable can give one) is treated like 0: such a timer would
    // otherwise move its due time backwards for ever.
    if ((repetitions > 1 || repetitions == -1) && period <= 0)
        return 0;
    if (timeBefore(now, due))
        return 0;
    due += static_cast<unsigned>(period);
    if (repetitions == -1) {
        // Skip the missed periods in one step: due becomes the first period at or after now,
        // however long the passes were held up.
        const int32_t behind = timeDiff(now, due);
        if (behind > 0) {
            const int64_t steps = (static_cast<int64_t>(behind) + period - 1) / period;
            due += static_cast<unsigned>(static_cast<uint64_t>(steps * period));
        }
    } else {
        --repetitions;
    }
    return 1;
}

BString TTTManagerEntry::toString() const {
    BString s("\"");
    s += name;
    s += "\", repetitions=";
    s += UString::FromInt(repetitions);
    s += ", delay=";
    s += UString::FromInt(static_cast<long long>(due));
    s += "ms";
    if (repetitions != 1) {
        s += ", repeatMs=";
        s += UString::FromInt(period);
        s += "ms";
    }
    return s;
}

// --- TTimerExecution -----------------------------------------------------------------------

TTimerExecution::TTimerExecution(TTTManager* manager, int initialSleep, int interval)
    : BThread(0, BString("TimerManager")),
      manager_(manager),
      initialSleep_(initialSleep),
      interval_(interval) {
    SetPriority(1);
    SetSpare(80000);
}

TTimerExecution::~TTimerExecution() {
    Kill();
    // Kill follows the newest body only; one that a restart left running, or one that has not
    // reached Execute yet, still uses this object (and the manager) until it sees the end
    // request. Bounded: a body cancelled before it entered never comes.
    for (int waited = 0; starting_.load() + bodies_.load() > 0 && waited < 2000; ++waited) {
        Terminate();
        sleepMillis(1);
    }
}

int TTimerExecution::StartBody() {
    ++starting_;
    const int started = Start();
    if (!started)
        --starting_;
    return started;
}

void TTimerExecution::Execute() {
    struct Inside {
        std::atomic<int>& count;
        explicit Inside(std::atomic<int>& c) : count(c) { ++count; }
        ~Inside() { --count; }
    } inside(bodies_);
    --starting_;
    // The manager is handed in: looking it up here could make a new one after shutdown.
    sleepMillis(static_cast<unsigned>(initialSleep_));
    while (!isTerminated()) {
        try {
            manager_->OnTimerCallback();
        } catch (const std::exception& e) {
            ErrorMessage(BString(e.what()));
        } catch (...) {
            ErrorMessage(BString("unknown exception in the timer manager"));
        }
        if (isTerminated())
            break;
        sleepMillis(static_cast<unsigned>(interval_));
    }
}

// --- TTTManager ----------------------------------------------------------------------------

TTTManager::TTTManager() : thread_(new TTimerExecution(this, 2, 2)) {}

TTTManager::~TTTManager() {
    {
        std::lock_guard<std::mutex> g(managerCreation());
        TTTManager* self = this;
        FTimerManager.compare_exchange_strong(self, nullptr);
    }
    RemoveAll();
    // The thread object's destructor waits until every body started on it has left, a
    // restart's older one included, so no pass runs on this manager afterwards.
    thread_->Kill();
    delete thread_;
    thread_ = nullptr;
}

TTTManagerEntry* TTTManager::find(unsigned id) const {
    for (int i = 0; i < timers_.count; ++i)
        if (timers_.items[i]->id == id)
            return timers_.items[i];
    return nullptr;
}

int TTTManager::GetActiveCount() {
    BLockGuard g(lock_);
    int live = 0;
    for (int i = timers_.count - 1; i >= 0; --i) {
        if (timers_.items[i]->repetitions != 0)
            ++live;
        else
            timers_.remove(i);
    }
    return live;
}

void TTTManager::RemoveAll() {
    BLockGuard g(lock_);
    StopTimer();
    timers_.clear();
}

void TTTManager::SuspendAll() {
    BLockGuard g(lock_);
    suspended_.store(1);
    StopTimer();
}

void TTTManager::ResumeAll() {
    BLockGuard g(lock_);
    suspended_.store(0);
    StartTimer();
}

void TTTManager::StartCustomTimer(BString name, int initialDelay, int period, int repetitions,
                                  TTimerCustomCallback* callback) {
    BLockGuard g(lock_);
    const unsigned id = static_cast<unsigned>(names_.getID(name, 1));
    TTTManagerEntry* e = find(id);
    if (e == nullptr) {
        e = new TTTManagerEntry();
        e->id = id;
        timers_.add(e);
    }
    e->due = getMilliTime() + static_cast<unsigned>(initialDelay);
    e->period = period;
    e->repetitions = repetitions > 0 ? repetitions : -1;
    e->name = name;
    e->callback = callback;
    StartTimer();
}

void TTTManager::StopCustomTimer(const BString& name) {
    Stop(name);
}

int TTTManager::MapNameToID(const BString& name, int create) {
    BLockGuard g(lock_);
    return names_.getID(name, create);
}

void TTTManager::Start(const TTimerSettings& settings, const int (&locals)[10],
                       const int (&globals)[360]) {
    BLockGuard g(lock_);
    TTTManagerEntry* e = find(settings.id);
    if (e != nullptr) {
        e->Setup(settings, locals, globals);
    } else {
        e = new TTTManagerEntry(settings, locals, globals);
        if (e->repetitions != 0)
            timers_.add(e);
        else
            delete e;
    }
    StartTimer();
}

void TTTManager::Start(const TTransTimerAction* action, const int (&locals)[10],
                       const int (&globals)[360]) {
    if (action == nullptr)
        return;
    TTimerSettings settings;
    settings.id = action->GetID();
    settings.name = action->GetName();
    settings.delay = action->GetDelay();
    settings.period = action->GetPeriod();
    settings.repetitions = action->GetRepetitions();
    Start(settings, locals, globals);
}

int TTTManager::Stop(unsigned id) {
    if (id == 0)
        return 0;
    BLockGuard g(lock_);
    int removed = 0;
    for (int i = timers_.count - 1; i >= 0; --i) {
        if (timers_.items[i]->id == id) {
            timers_.remove(i);
            removed = 1;
        }
    }
    return removed;
}

int TTTManager::Stop(const BString& name) {
    BLockGuard g(lock_);
    return Stop(static_cast<unsigned>(names_.getID(name, 0)));
}

void TTTManager::StartTimer() {
    BLockGuard g(lock_);
    if (GetActiveCount() > 0 && !running_) {
        if (thread_->StartBody())
            running_ = 1;
    }
}

void TTTManager::StopTimer() {
    BLockGuard g(lock_);
    if (running_) {
        thread_->Terminate();
        running_ = 0;
    }
}

int TTTManager::IsRunning() {
    BLockGuard g(lock_);
    return running_;
}

void TTTManager::OnTimerCallback() {
    const int suspended = suspended_.load();
    // Per pass: a restart may leave two bodies running passes for a while.
    std::vector<unsigned> fired;
    {
        BLockGuard g(lock_);
        const unsigned now = getMilliTime();
        if (timers_.count == 0) {
            StopTimer();
            return;
        }
        for (int i = 0; i < timers_.count; ++i) {
            TTTManagerEntry* e = timers_.items[i];
            if (!e->work(now) || suspended)
                continue;
            if (e->callback == nullptr) {
                fired.push_back(e->id);
                continue;
            }
            const int countBefore = timers_.count;
            const BString name = e->name;
            e->callback->OnTimerCustomCallback(name);
            // The callback may have stopped or started timers through the manager: go on
            // from where this entry now stands, or from the entry that took its place.
            if (i >= timers_.count || timers_.items[i] != e || timers_.count != countBefore) {
                int at = -1;
                for (int j = 0; j < timers_.count; ++j)
                    if (timers_.items[j] == e)
                        at = j;
                i = at >= 0 ? at : i - 1;
            }
        }
        int live = 0;
        for (int i = 0; i < timers_.count; ++i)
            if (timers_.items[i]->repetitions != 0)
                ++live;
        if (live == 0)
            StopTimer();
    }
    if (fired.empty())
        return;
    BLockGuard delivery(deliveryLock_);
    TTimerEventTarget* target = engine_.load();
    if (target == nullptr)
        return;
    for (unsigned id : fired) {
        TIncomingActionParams event;
        ClearIncomingActionParams(event);
        event.type = ttTimer;
        event.context = ecWorkerThread;
        event.id = static_cast<int>(id);
        target->HandleIncomingAction(event);
    }
}

void TTTManager::SetEngine(TTimerEventTarget* engine) {
    BLockGuard delivery(deliveryLock_);
    engine_.store(engine);
}

// --- The process-wide manager --------------------------------------------------------------

TTTManager* GetTransTimerManager() {
    TTTManager* m = FTimerManager.load();
    if (m != nullptr)
        return m;
    std::lock_guard<std::mutex> g(managerCreation());
    m = FTimerManager.load();
    if (m == nullptr) {
        m = new TTTManager();
        FTimerManager.store(m);
    }
    return m;
}

bool IsTransTimerManagerAllocated() {
    return FTimerManager.load() != nullptr;
}

}  // namespace Tr
