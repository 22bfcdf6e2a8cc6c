#include "runtime/tlogger.h"

namespace Tr {

TLogger::TLogger() = default;

TLogger::~TLogger()
{
    killLogDispatcher();
}

void TLogger::OnThreadTerminated(BThread* t)
{
    BLockGuard guard(lock_);
    if (t == dispatcher_)
        dispatcher_ = nullptr;
}

void TLogger::OnLogMsg(const BString& text)
{
    log(text);
}

void TLogger::log(const BString& text)
{
    // Held around the queueing: a dispatcher that stopLogDispatcher forgot may delete itself
    // at any moment afterwards.
    BLockGuard guard(lock_);
    if (dispatcher_)
        dispatcher_->AddMessage(text);
}

void TLogger::setLogMessage(TLogMessageCallback* callback)
{
    BLockGuard guard(lock_);
    callback_ = callback;
    if (dispatcher_)
        dispatcher_->setCallback(callback);
}

void TLogger::setPolling(int on)
{
    BLockGuard guard(lock_);
    polling_ = on ? 1 : 0;
    if (dispatcher_)
        dispatcher_->setPolling(polling_);
}

void TLogger::startLogDispatcher()
{
    BLockGuard guard(lock_);
    if (dispatcher_)
        return;
    auto* d = new TLogDispatcher();
    d->setPolling(polling_);
    d->setCallback(callback_);
    if (!polling_) {
        d->SetListener(this);
        d->SetFreeOnTerminate(1);
        d->Start();
    }
    dispatcher_ = d;
    d->AddMessage(BString("Logger started."));
}

void TLogger::stopLogDispatcher()
{
    BLockGuard guard(lock_);
    TLogDispatcher* d = dispatcher_;
    dispatcher_ = nullptr;
    if (!d)
        return;
    // The thread ends only when asked to, and it cannot tell this logger it ended while the
    // lock is held: d is alive here. Its Terminate lets go of it before it can go away.
    if (d->isActive()) {
        d->SetListener(nullptr);
        d->Terminate();
    } else {
        delete d;
    }
}

int TLogger::killLogDispatcher()
{
    TLogDispatcher* d = nullptr;
    {
        BLockGuard guard(lock_);
        d = dispatcher_;
        dispatcher_ = nullptr;
        if (!d)
            return 1;
        if (d->isActive()) {
            // Taken back from free-on-terminate while the pointer is still held under the
            // lock, so that the thread leaves the object to this call.
            d->SetListener(nullptr);
            d->SetFreeOnTerminate(0);
        }
    }
    // Without the lock: the waiting must not hold up the threads that log meanwhile. The
    // dispatcher's Kill wakes its own event first, so the thread ends within its current
    // line rather than being cancelled inside its wait.
    const int ended = d->Kill();
    delete d;
    return ended;
}

int TLogger::isStarted()
{
    BLockGuard guard(lock_);
    return dispatcher_ ? 1 : 0;
}

int TLogger::getReadMessageCount()
{
    BLockGuard guard(lock_);
    return dispatcher_ ? dispatcher_->getMessageCount() : 0;
}

const char* TLogger::readMessage()
{
    BLockGuard guard(lock_);
    return dispatcher_ ? dispatcher_->readMessage() : nullptr;
}

void TLogger::removeReadMessage()
{
    BLockGuard guard(lock_);
    if (dispatcher_)
        dispatcher_->Remove();
}

void TLogger::removeAllLogMessages()
{
    BLockGuard guard(lock_);
    if (dispatcher_)
        dispatcher_->RemoveAllMessages();
}

} // namespace Tr
