#include "foundation/system/autodelete.h"

#include "foundation/containers/blists.h"

namespace Tr {

// Constant-initialised: singletons made by static initialisers register before main.
BList<AutoDelete*>* ZorvanSystem::registry_ = nullptr;
std::atomic<bool> ZorvanSystem::shuttingDown_{false};

AutoDelete::AutoDelete() {
    ZorvanSystem::AddAutoDelete(this);
}

AutoDelete::~AutoDelete() {
    ZorvanSystem::clearSlot(this);
}

std::mutex& ZorvanSystem::lock() {
    // A function-local static, so that registrations from static initialisers find it made.
    static std::mutex m;
    return m;
}

void ZorvanSystem::AddAutoDelete(AutoDelete* object) {
    if (object == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> guard(lock());
    if (shuttingDown_.load()) {
        return;
    }
    if (registry_ == nullptr) {
        registry_ = new BList<AutoDelete*>;
    }
    for (int i = 0; i < registry_->count; ++i) {
        if (registry_->items[i] == object) {
            return;
        }
    }
    registry_->add(object);
}

int ZorvanSystem::RemoveAutoDelete(AutoDelete* object) {
    std::lock_guard<std::mutex> guard(lock());
    // Refused while shutting down, so that no slot moves under the shutdown loop.
    if (shuttingDown_.load() || registry_ == nullptr) {
        return 0;
    }
    for (int i = 0; i < registry_->count; ++i) {
        if (registry_->items[i] == object) {
            registry_->remove(i);
            return 1;
        }
    }
    return 0;
}

int ZorvanSystem::hasAutoDeletes() {
    std::lock_guard<std::mutex> guard(lock());
    return registry_ != nullptr && registry_->count > 0 ? 1 : 0;
}

int ZorvanSystem::isShuttingDown() {
    return shuttingDown_.load() ? 1 : 0;
}

void ZorvanSystem::clearSlot(AutoDelete* object) {
    // Empties the slot without moving the others, during shutdown as well.
    std::lock_guard<std::mutex> guard(lock());
    if (registry_ == nullptr) {
        return;
    }
    for (int i = 0; i < registry_->count; ++i) {
        if (registry_->items[i] == object) {
            registry_->items[i] = nullptr;
            return;
        }
    }
}

void ZorvanSystem::shutdown() {
    {
        std::lock_guard<std::mutex> guard(lock());
        if (registry_ == nullptr || shuttingDown_.load()) {
            return;
        }
        shuttingDown_.store(true);
    }
    // The registry cannot grow or shift meanwhile: registration and removal are refused. The
    // lock is released around each delete, since a destructor takes it to empty its slot.
    for (int i = 0;; ++i) {
        AutoDelete* object = nullptr;
        {
            std::lock_guard<std::mutex> guard(lock());
            if (i >= registry_->count) {
                break;
            }
            object = registry_->items[i];
            registry_->items[i] = nullptr;
        }
        delete object;
    }
    std::lock_guard<std::mutex> guard(lock());
    registry_->count = 0;
    delete registry_;
    registry_ = nullptr;
    shuttingDown_.store(false);
}

}  // namespace Tr
