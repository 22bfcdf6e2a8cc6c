#include "runtime/tlogdispatcher.h"

#include <cstring>
#include <exception>

#include "foundation/text/ustring.h"
#include "model/errormessage.h"

namespace Tr {

namespace {

const BString SLogQueueOverflow = UString::ResourceString("Log message queue overflow!");

constexpr int kWaitMs = 1000;

// Set while this thread reports an overflow: a handler that logs in return would otherwise
// re-enter the full ring (its lock is recursive) without end.
thread_local bool t_reportingOverflow = false;

} // namespace

TLogDispatcher::TLogDispatcher() : BThread(0, BString("QZ Log Dispatcher"))
{
    SetPriority(3);
    SetSpare(30000);
}

TLogDispatcher::~TLogDispatcher()
{
    Kill();
}

void TLogDispatcher::wake()
{
    event_.Enter();
    event_.Notify();
    event_.Leave();
}

void TLogDispatcher::Terminate()
{
    // The end flag and the wake-up are given under the ring's lock, which the thread takes
    // before it leaves: a free-on-terminate dispatcher that sees the flag cannot delete itself
    // while this call still touches its event.
    BLockGuard guard(lock_);
    BThread::Terminate();
    // Also in polling mode: a thread started before polling was switched on still waits here.
    wake();
}

int TLogDispatcher::Kill()
{
    bool selfFreeing = false;
    {
        BLockGuard guard(lock_);
        BThread::Terminate();
        wake();
        selfFreeing = isFreeOnTerminate() != 0 && !isCurrentThread();
    }
    // The thread's own Kill waits on its wake-up event only; the dispatcher waits on its own
    // event, which is why it was woken above (else Kill would give up and cancel it inside
    // its wait). A free-on-terminate object may be gone as soon as the lock is released.
    if (selfFreeing)
        return 1;
    return BThread::Kill();
}

void TLogDispatcher::Execute()
{
    // Releases the event's mutex also when a Kill that gave up cancels the thread inside its
    // wait (the system wait takes the mutex back before the unwinding).
    struct EventHold {
        BLockedEvent& event;
        explicit EventHold(BLockedEvent& e) : event(e) { event.Enter(); }
        ~EventHold() { event.Leave(); }
    };

    while (!isTerminated()) {
        if (count_.load() > 0) {
            int slot = 0;
            {
                BLockGuard guard(lock_);
                slot = readIndex_;
            }
            DoDispatch(slot);
            continue;
        }
        EventHold hold(event_);
        if (!isTerminated() && count_.load() == 0)
            event_.WaitMs(kWaitMs);
    }
    // A Terminate or Kill in progress lets go of the object before the thread may leave.
    BLockGuard guard(lock_);
}

void TLogDispatcher::DoDispatch(int slot)
{
    if (slot < 0 || slot >= SlotCount)
        return;
    char line[SlotSize];
    unsigned generation = 0;
    {
        BLockGuard guard(lock_);
        // Only the oldest waiting line: the ring may have been emptied since the slot was
        // chosen.
        if (count_.load() == 0 || slot != readIndex_)
            return;
        std::memcpy(line, ring_[slot], SlotSize);
        generation = generation_;
    }
    line[SlotSize - 1] = 0;

    TLogMessageCallback* callback = callback_.load();
    if (!polling_.load() && callback) {
        try {
            callback->LogMessageCallback(BString(line));
        } catch (const std::exception& e) {
            ErrorMessage(BString(e.what()));
        } catch (...) {
            // The line is lost; the thread goes on with the next one.
        }
    }

    // The slot is given back only now, so that a full ring counts the line in delivery.
    BLockGuard guard(lock_);
    if (generation == generation_ && count_.load() > 0 && slot == readIndex_) {
        count_.fetch_sub(1);
        readIndex_ = (readIndex_ + 1) % SlotCount;
    }
}

void TLogDispatcher::AddMessage(const BString& text)
{
    if (t_reportingOverflow) {
        dropped_.fetch_add(1);
        return;
    }
    {
        BLockGuard guard(lock_);
        if (count_.load() > SlotCount - 1) {
            dropped_.fetch_add(1);
            struct Reporting {
                Reporting() { t_reportingOverflow = true; }
                ~Reporting() { t_reportingOverflow = false; }
            } reporting;
            ErrorMessage(SLogQueueOverflow);
            return;
        }
        count_.fetch_add(1);
        char* slot = ring_[writeIndex_];
        const size_t n = strnlen(text.c_str(), SlotSize - 1);
        std::memcpy(slot, text.c_str(), n);
        slot[n] = 0;
        writeIndex_ = (writeIndex_ + 1) % SlotCount;
    }
    if (!polling_.load())
        wake();
}

void TLogDispatcher::Lock()
{
    lock_.Enter();
}

void TLogDispatcher::Unlock()
{
    lock_.Leave();
}

int TLogDispatcher::getMessageCount() const
{
    return count_.load();
}

const char* TLogDispatcher::readMessage()
{
    BLockGuard guard(lock_);
    return count_.load() > 0 ? ring_[readIndex_] : nullptr;
}

void TLogDispatcher::Remove()
{
    BLockGuard guard(lock_);
    if (count_.load() == 0)
        return;
    count_.fetch_sub(1);
    readIndex_ = (readIndex_ + 1) % SlotCount;
    ++generation_;
}

void TLogDispatcher::RemoveAllMessages()
{
    BLockGuard guard(lock_);
    readIndex_ = 0;
    writeIndex_ = 0;
    count_.store(0);
    std::memset(ring_, 0, sizeof ring_);
    ++generation_;
}

} // namespace Tr
