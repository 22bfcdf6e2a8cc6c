#include "foundation/threads/bevent.h"

#include <time.h>

namespace Tr {

namespace {

// A thread cancelled inside pthread_cond_wait holds the mutex again when it unwinds; this
// releases it, or every later Notify on the event would block for ever.
class MutexUnlocker {
public:
    explicit MutexUnlocker(pthread_mutex_t* m) : m_(m) {}
    MutexUnlocker(const MutexUnlocker&) = delete;
    MutexUnlocker& operator=(const MutexUnlocker&) = delete;
    ~MutexUnlocker() { pthread_mutex_unlock(m_); }

private:
    pthread_mutex_t* m_ = nullptr;
};

} // namespace

BEvent::BEvent()
{
    init();
}

BEvent::~BEvent()
{
    pthread_cond_destroy(&cond_);
    pthread_mutex_destroy(&mutex_);
}

void BEvent::init()
{
    pthread_mutex_init(&mutex_, nullptr);
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&cond_, &attr);
    pthread_condattr_destroy(&attr);
}

int BEvent::waitLocked(int ms)
{
    if (ms <= 0)
        return pthread_cond_wait(&cond_, &mutex_);
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += ms / 1000;
    deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return pthread_cond_timedwait(&cond_, &mutex_, &deadline);
}

void BEvent::Wait()
{
    WaitMs(0);
}

void BEvent::WaitMs(int ms)
{
    pthread_mutex_lock(&mutex_);
    MutexUnlocker unlock(&mutex_);
    waitLocked(ms);
}

void BEvent::Notify()
{
    pthread_mutex_lock(&mutex_);
    pthread_cond_broadcast(&cond_);
    pthread_mutex_unlock(&mutex_);
}

void BEvent::Reset()
{
    pthread_cond_destroy(&cond_);
    pthread_mutex_destroy(&mutex_);
    init();
}

BLockedEvent::BLockedEvent() : event_(new BEvent) {}

BLockedEvent::~BLockedEvent()
{
    delete event_;
}

void BLockedEvent::Enter()
{
    pthread_mutex_lock(&event_->mutex_);
}

void BLockedEvent::Leave()
{
    pthread_mutex_unlock(&event_->mutex_);
}

int BLockedEvent::Wait()
{
    return event_->waitLocked(0);
}

int BLockedEvent::WaitMs(int ms)
{
    return event_->waitLocked(ms);
}

void BLockedEvent::Notify()
{
    pthread_cond_broadcast(&event_->cond_);
}

} // namespace Tr
