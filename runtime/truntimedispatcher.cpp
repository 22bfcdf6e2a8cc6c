#include "runtime/truntimedispatcher.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <exception>

#include "foundation/text/ustring.h"
#include "foundation/threads/bclock.h"
#include "model/errormessage.h"
#include "model/tglobaltranslateparams.h"
#include "model/ttranslist.h"
#include "model/ttransmsg.h"
#include "runtime/ttransengine.h"

namespace Tr {

static const BString SQueueFull = UString::ResourceString("message queue overflow");

namespace {

// Not localised: no action of this system throws anything but a std::exception.
const char* const SUnknownQueuedException = "Unknown exception in a queued action";

constexpr int kIdleWaitMs = 1000;
// How long the owner's end waits for an item that is still running before it cancels.
constexpr int kEndWaitRounds = 20;

}  // namespace

void RuntimeEvent::RemoveRef()
{
    if (isIncoming) {
        std::free(const_cast<char*>(incoming.text));
        incoming.text = nullptr;
        return;
    }
    TTransMsg* translator = outgoing.translator;
    TTransList* preset = outgoing.preset;
    outgoing.translator = nullptr;
    outgoing.preset = nullptr;
    if (translator != nullptr)
        translator->RemoveRef();
    if (preset != nullptr)
        preset->RemoveRef();
}

TRuntimeDispatcherImpl::TRuntimeDispatcherImpl()
    : BThread(0, BString("QZ Runtime Dispatcher")), delayed_(this)
{
    SetFreeOnTerminate(1);
    SetPriority(2);
    SetSpare(100000);
    batchAddEvents(fixedStorage_, FixedPoolSize, fixedPool_);
    Start();
}

TRuntimeDispatcherImpl::~TRuntimeDispatcherImpl()
{
    // Deleted by the owner, or by the thread itself at its end when free-on-terminate.
    SetFreeOnTerminate(0);
    reset();
    Kill();
}

void TRuntimeDispatcherImpl::batchAddEvents(RuntimeEvent* first, int count,
                                            BLinkedListStack<RuntimeEvent*>& pool)
{
    for (int i = 0; i < count; ++i) {
        first[i] = RuntimeEvent();
        pool.push(&first[i]);
    }
}

RuntimeEvent* TRuntimeDispatcherImpl::getUnusedItem(int delayed)
{
    if (!delayed)
        return fixedPool_.pop();
    if (delayedPool_.head == nullptr) {
        // Blocks are kept until destruction: the pool keeps the largest number of delayed
        // items ever pending, rounded up to the block size.
        auto* block = new ScheduledEventAlloc();
        blocks_.add(block);
        batchAddEvents(block->items, BlockSize, delayedPool_);
    }
    return delayedPool_.pop();
}

void TRuntimeDispatcherImpl::giveBack(RuntimeEvent* item)
{
    const bool fixed = item >= fixedStorage_ && item < fixedStorage_ + FixedPoolSize;
    item->cancelled = 0;
    item->due = 0;
    if (fixed)
        fixedPool_.push(item);
    else
        delayedPool_.push(item);
}

void TRuntimeDispatcherImpl::overflow()
{
    // Reported with the queue lock held and followed by a 1 ms pause under it: a flood of
    // producers is slowed down instead of spinning on a full queue.
    overflows_.fetch_add(1);
    ErrorMessage(SQueueFull);
    sleepMillis(1);
}

void TRuntimeDispatcherImpl::wake()
{
    {
        std::lock_guard<std::mutex> guard(wakeLock_);
        wakePending_ = true;
    }
    wakeCond_.notify_all();
}

void TRuntimeDispatcherImpl::waitForWork(int ms)
{
    // The thread's own event is not latched: an item queued between the body's last look at
    // the queues and its wait would wait for the time-out. The pending flag closes that gap.
    std::unique_lock<std::mutex> guard(wakeLock_);
    wakeCond_.wait_for(guard, std::chrono::milliseconds(ms), [this] { return wakePending_; });
    wakePending_ = false;
}

void TRuntimeDispatcherImpl::AddMessage(TIncomingActionParams& event)
{
    if (isTerminated())
        return;
    {
        BLockGuard guard(lock_);
        RuntimeEvent* item = getUnusedItem(0);
        if (item == nullptr) {
            overflow();
        } else {
            item->isIncoming = 1;
            item->cancelled = 0;
            item->incoming = event;
            if (event.text != nullptr)
                item->incoming.text = strdup(event.text);
            item->due = 0;
            immediate_.push(item);
            immediateCount_.fetch_add(1);
        }
    }
    wake();
}

void TRuntimeDispatcherImpl::AddMessage(_TOutgoingActionParams& out, int delay)
{
    if (isTerminated() || out.translator == nullptr)
        return;
    {
        BLockGuard guard(lock_);
        RuntimeEvent* item = getUnusedItem(delay > 0 ? 1 : 0);
        if (item == nullptr) {
            overflow();
        } else {
            // The item holds the translator and its preset until it is released: a project
            // closed or a preset deleted meanwhile stays alive for it.
            out.translator->AddRef();
            if (out.preset != nullptr)
                out.preset->AddRef();
            item->isIncoming = 0;
            item->cancelled = 0;
            item->outgoing = out;
            if (out.locals != nullptr)
                std::memcpy(item->outLocals, *out.locals, sizeof(item->outLocals));
            else
                std::memset(item->outLocals, 0, sizeof(item->outLocals));
            item->outgoing.locals = &item->outLocals;
            if (delay > 0) {
                item->due = getMilliTime() + static_cast<unsigned>(delay);
                delayed_.insert(item);
            } else {
                item->due = 0;
                immediate_.push(item);
                immediateCount_.fetch_add(1);
            }
        }
    }
    wake();
}

void TRuntimeDispatcherImpl::reset()
{
    // Taken off under the lock, released after it: releasing may delete translators, their
    // actions and presets, and nothing of that is to run while producers wait for the lock.
    RuntimeEvent* taken = nullptr;
    {
        BLockGuard guard(lock_);
        while (RuntimeEvent* item = delayed_.pop()) {
            item->next = taken;
            taken = item;
        }
        while (RuntimeEvent* item = immediate_.pop()) {
            item->next = taken;
            taken = item;
        }
        immediateCount_.store(0);
    }
    if (taken == nullptr)
        return;
    for (RuntimeEvent* item = taken; item != nullptr; item = item->next)
        item->RemoveRef();
    BLockGuard guard(lock_);
    while (taken != nullptr) {
        RuntimeEvent* next = taken->next;
        giveBack(taken);
        taken = next;
    }
}

int TRuntimeDispatcherImpl::RemoveAllIncoming(TTransType type, int id)
{
    BLockGuard guard(lock_);
    int n = 0;
    for (RuntimeEvent* item = immediate_.head; item != nullptr; item = item->next) {
        if (item->isIncoming && !item->cancelled && item->incoming.type == type &&
            item->incoming.id == id) {
            item->cancelled = 1;
            ++n;
        }
    }
    return n;
}

void TRuntimeDispatcherImpl::iterate(RuntimerDispatcherIterator* iterator, void* data)
{
    BLockGuard guard(lock_);
    for (RuntimeEvent* item = immediate_.head; item != nullptr; item = item->next) {
        if (!item->cancelled && iterator->iterate(item, data) == 0)
            return;
    }
}

void TRuntimeDispatcherImpl::iterate(RuntimerDispatcherIterator* iterator,
                                     TRuntimeEventType kind, void* data)
{
    BLockGuard guard(lock_);
    for (RuntimeEvent* item = immediate_.head; item != nullptr; item = item->next) {
        if (item->cancelled || item->isIncoming != static_cast<int>(kind))
            continue;
        if (iterator->iterate(item, data) == 0)
            return;
    }
}

void TRuntimeDispatcherImpl::iterate(RuntimerDispatcherIterator* iterator,
                                     TRuntimeEventType kind, TTransType type, void* data)
{
    BLockGuard guard(lock_);
    for (RuntimeEvent* item = immediate_.head; item != nullptr; item = item->next) {
        if (item->cancelled || item->isIncoming != static_cast<int>(kind))
            continue;
        const bool wanted =
            kind == retIncoming
                ? item->incoming.type == type
                : item->outgoing.translator != nullptr &&
                      item->outgoing.translator->GetTransOutType() == static_cast<int>(type);
        if (wanted && iterator->iterate(item, data) == 0)
            return;
    }
}

int TRuntimeDispatcherImpl::GetUtilizationPercent()
{
    return immediateCount_.load(std::memory_order_relaxed) / 10;
}

RuntimeEvent* TRuntimeDispatcherImpl::Remove(int release, int delayed)
{
    BLockGuard guard(lock_);
    RuntimeEvent* item = delayed ? delayed_.pop() : immediate_.pop();
    if (item != nullptr && !delayed)
        immediateCount_.fetch_sub(1);
    if (item != nullptr && release)
        item->RemoveRef();
    return item;
}

int TRuntimeDispatcherImpl::compare(RuntimeEvent* a, RuntimeEvent* b)
{
    return timeDiff(a->due, b->due);
}

void TRuntimeDispatcherImpl::run(RuntimeEvent* item)
{
    if (item->cancelled)
        return;
    TGlobalTranslateParams* params = params_.load();
    TTransEngine* engine = params != nullptr ? params->engine : nullptr;
    // The engine's master switch off: items are dequeued and released without running.
    if (engine == nullptr || !engine->isEnabled())
        return;
    try {
        int volatile activity = 0;
        if (item->isIncoming) {
            engine->HandleIncomingAction(item->incoming, activity);
            params->fireShowEvents(static_cast<void*>(engine), activity);
        } else {
            item->outgoing.translator->doTrigger(item->outgoing, activity);
            params->fireShowEvents(static_cast<void*>(this), activity);
        }
    } catch (abi::__forced_unwind&) {
        throw;  // a cancellation must unwind on
    } catch (const std::exception& e) {
        ErrorMessage(BString(e.what()));
    } catch (...) {
        // The thread must not end for a foreign exception.
        ErrorMessage(BString(SUnknownQueuedException));
    }
}

int TRuntimeDispatcherImpl::DoDispatch(int delayed)
{
    RuntimeEvent* item = nullptr;
    {
        BLockGuard guard(lock_);
        if (!delayed) {
            item = immediate_.pop();
            if (item != nullptr)
                immediateCount_.fetch_sub(1);
        } else {
            item = delayed_.head;
            if (item == nullptr)
                return -1;
            if (!item->cancelled) {
                const int32_t left = timeDiff(item->due, getMilliTime());
                if (left > 0)
                    return left;
            }
            item = delayed_.pop();
        }
        if (item == nullptr)
            return -1;
    }
    // Released also when the action throws through a cancellation.
    struct Release {
        TRuntimeDispatcherImpl* self;
        RuntimeEvent* item;
        ~Release()
        {
            item->RemoveRef();
            BLockGuard guard(self->lock_);
            self->giveBack(item);
        }
    } release{this, item};
    run(item);
    return 0;
}

void TRuntimeDispatcherImpl::Execute()
{
    // The listener (the engine) is told by the thread's end steps once this returns.
    while (!isTerminated()) {
        while (!isTerminated() && DoDispatch(0) == 0) {
        }
        if (isTerminated())
            return;
        int wait = kIdleWaitMs;
        int result = -1;
        while (!isTerminated() && (result = DoDispatch(1)) == 0) {
            if (immediateCount_.load() > 0)
                break;
        }
        if (result > 0)
            wait = result < kIdleWaitMs ? result : kIdleWaitMs;
        if (isTerminated())
            return;
        if (immediateCount_.load() > 0)
            continue;
        waitForWork(wait);
    }
}

int TRuntimeDispatcherImpl::Kill()
{
    Terminate();
    wake();
    if (isFreeOnTerminate() || isCurrentThread())
        return BThread::Kill();
    // An item still running gets its time before the thread is cancelled under it.
    for (int i = 0; i < kEndWaitRounds && isActive(); ++i)
        waitFor();
    return BThread::Kill();
}

int TRuntimeDispatcherImpl::GetDelayedPoolCount()
{
    BLockGuard guard(lock_);
    return delayedPool_.count;
}

int TRuntimeDispatcherImpl::GetBlockCount()
{
    BLockGuard guard(lock_);
    return blocks_.count;
}

int TRuntimeDispatcherImpl::GetFixedPoolCount()
{
    BLockGuard guard(lock_);
    return fixedPool_.count;
}

int TRuntimeDispatcherImpl::GetImmediateCount()
{
    BLockGuard guard(lock_);
    return immediate_.count;
}

int TRuntimeDispatcherImpl::GetDelayedCount()
{
    BLockGuard guard(lock_);
    return delayed_.count;
}

}  // namespace Tr
