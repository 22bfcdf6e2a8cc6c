#include "platform/keyboard/hidsystem.h"

#include <mutex>

namespace Tr::Platform {

namespace {

struct Service {
    std::mutex lock;
    HidBackend* backend = nullptr;  // guarded by lock
    // Guarded by lock. Handles are numbered on, never reused, so that a handle taken before
    // a backend was replaced never reaches the new one.
    unsigned handle = 0;
    unsigned lastHandle = 0;
};

// Function-local: emulation may run from static destructors of other units.
Service& service()
{
    static Service* s = new Service;
    return *s;
}

}  // namespace

void setHidBackend(HidBackend* backend)
{
    Service& s = service();
    std::lock_guard<std::mutex> guard(s.lock);
    s.backend = backend;
    s.handle = 0;
}

unsigned hidConnection()
{
    Service& s = service();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.handle != 0 || s.backend == nullptr)
        return s.handle;
    if (s.backend->open()) {
        if (++s.lastHandle == 0)
            ++s.lastHandle;
        s.handle = s.lastHandle;
    }
    return s.handle;
}

void hidPostEvent(unsigned connection, const HidEvent& event)
{
    Service& s = service();
    std::lock_guard<std::mutex> guard(s.lock);
    if (connection == 0 || connection != s.handle || s.backend == nullptr)
        return;
    s.backend->post(event);
}

int hidKeyThreshold()
{
    Service& s = service();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.backend != nullptr ? s.backend->keyThreshold() : kHidDefaultKeyThreshold;
}

int hidKeyRepeatThreshold()
{
    Service& s = service();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.backend != nullptr ? s.backend->keyRepeatThreshold() : kHidDefaultKeyRepeatThreshold;
}

}  // namespace Tr::Platform
