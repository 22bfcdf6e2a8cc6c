#include "foundation/threads/block.h"

namespace Tr {

BLock::BLock() = default;

BLock::~BLock()
{
    pthread_mutex_destroy(&mutex_);
}

void BLock::Enter()
{
    const pthread_t self = pthread_self();
    if (!pthread_equal(owner_.load(std::memory_order_relaxed), self)) {
        pthread_mutex_lock(&mutex_);
        owner_.store(self, std::memory_order_relaxed);
    }
    count_.fetch_add(1, std::memory_order_relaxed);
}

void BLock::Leave()
{
    // Unlocking a mutex held by another thread would corrupt it; a stray Leave is ignored.
    if (!pthread_equal(owner_.load(std::memory_order_relaxed), pthread_self()))
        return;
    if (count_.fetch_sub(1, std::memory_order_relaxed) - 1 > 0)
        return;
    owner_.store(0, std::memory_order_relaxed);
    pthread_mutex_unlock(&mutex_);
}

void BLock::Reset()
{
    pthread_mutex_destroy(&mutex_);
    count_.store(0, std::memory_order_relaxed);
    owner_.store(0, std::memory_order_relaxed);
    pthread_mutex_init(&mutex_, nullptr);
}

} // namespace Tr
