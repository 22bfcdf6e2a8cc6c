#include "foundation/threads/twndmessagelistener.h"

#include "foundation/containers/blists.h"
#include "foundation/text/bstring.h"
#include "platform/mainloop/mainloop.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace Tr {

namespace {

struct Registration {
    int entries = 0;      // how often the target is listed
    uint64_t serial = 0;  // changes whenever the target is registered afresh
};

struct Registry {
    std::mutex mutex;
    std::condition_variable deliveryEnded;
    // Everything below under mutex.
    BList<void*> g_BMsgQueueListeners;  // the registered targets in registration order
    std::unordered_map<void*, Registration> registrations;
    uint64_t nextSerial = 1;
    bool handlerInstalled = false;
    std::vector<void*> delivering;  // targets whose operation runs now (nested loops stack)
    std::thread::id deliveryThread;
};

// Never destroyed: singletons remove their targets while the process exits.
Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

uint64_t serialOf(Registry& r, void* hwnd) {
    auto it = r.registrations.find(hwnd);
    return it == r.registrations.end() ? 0 : it->second.serial;
}

// Removes the first (or every) listing of the handle; lock held. True when the target is no
// longer registered at all afterwards and was before.
bool removeListing(Registry& r, void* hwnd, bool all) {
    bool removed = false;
    for (int i = 0; i < r.g_BMsgQueueListeners.count;) {
        if (r.g_BMsgQueueListeners.items[i] == hwnd) {
            r.g_BMsgQueueListeners.remove(i);
            removed = true;
            if (!all) {
                break;
            }
        } else {
            ++i;
        }
    }
    if (!removed) {
        return false;
    }
    if (r.g_BMsgQueueListeners.count == 0) {
        r.handlerInstalled = false;
    }
    auto it = r.registrations.find(hwnd);
    if (it != r.registrations.end() && (all || --it->second.entries <= 0)) {
        r.registrations.erase(it);
        return true;
    }
    return false;
}

// Off the delivering thread, waits until no delivery to the handle runs; lock held.
void waitForDelivery(Registry& r, std::unique_lock<std::mutex>& lock, void* hwnd) {
    if (std::this_thread::get_id() == r.deliveryThread) {
        return;  // inside the delivery itself (or a loop nested in it): it returns by itself
    }
    r.deliveryEnded.wait(lock, [&] {
        return std::find(r.delivering.begin(), r.delivering.end(), hwnd) == r.delivering.end();
    });
}

void postEvent(const BMsgQueueEvent& event) {
    MainLoop::post([event] { BMsgQueue_MessageCallback(event); });
}

}  // namespace

TWndMessageListener::~TWndMessageListener() {
    Registry& r = registry();
    std::unique_lock<std::mutex> lock(r.mutex);
    if (removeListing(r, this, true)) {
        waitForDelivery(r, lock, this);
    }
}

void TWndMessageListener::OnMessageQueueCreated(void*) {}

void* AllocateHwnd(TWndMessageListener* target, const BString&) {
    if (target == nullptr) {
        return nullptr;
    }
    void* hwnd = static_cast<void*>(target);
    Registry& r = registry();
    BMsgQueueEvent event;
    {
        std::lock_guard<std::mutex> guard(r.mutex);
        r.handlerInstalled = true;
        r.g_BMsgQueueListeners.add(hwnd);
        Registration& reg = r.registrations[hwnd];
        if (reg.entries++ == 0) {
            reg.serial = r.nextSerial++;
        }
        event.kind = kBMsgQueueTargetRegistered;
        event.target = hwnd;
        event.registration = reg.serial;
    }
    // Posted, never called here: the target may not be ready until AllocateHwnd has returned.
    postEvent(event);
    return hwnd;
}

void* AllocateHwnd(TWndMessageListener* target) {
    thread_local std::minstd_rand random(std::random_device{}());
    const std::string name = "XQV.1" + std::to_string(random());
    return AllocateHwnd(target, BString(name.c_str()));
}

void DestroyHwnd(void* hwnd) {
    if (hwnd == nullptr) {
        return;
    }
    Registry& r = registry();
    std::unique_lock<std::mutex> lock(r.mutex);
    if (removeListing(r, hwnd, false)) {
        waitForDelivery(r, lock, hwnd);
    }
}

int BMsgQueue_Post(void* hwnd, unsigned int message, unsigned int param1, unsigned int param2) {
    if (hwnd == nullptr) {
        return 0;
    }
    Registry& r = registry();
    BMsgQueueEvent event;
    event.kind = kBMsgQueueMessage;
    event.target = hwnd;
    event.message = message;
    event.param1 = param1;
    event.param2 = param2;
    {
        std::lock_guard<std::mutex> guard(r.mutex);
        // A target not registered now gets nothing, even should its address be registered
        // again before the main loop gets here.
        event.registration = serialOf(r, hwnd);
    }
    postEvent(event);
    return 1;
}

int BMsgQueue_MessageCallback(const BMsgQueueEvent& event) {
    if ((event.kind != kBMsgQueueTargetRegistered && event.kind != kBMsgQueueMessage) ||
        event.target == nullptr) {
        return 0;
    }
    Registry& r = registry();
    {
        std::lock_guard<std::mutex> guard(r.mutex);
        // The target list is consulted at delivery: a target that was removed (and perhaps
        // deleted) since the post gets nothing.
        if (!r.handlerInstalled || event.registration == 0 ||
            serialOf(r, event.target) != event.registration) {
            return 0;
        }
        r.delivering.push_back(event.target);
        r.deliveryThread = std::this_thread::get_id();
    }
    struct EndDelivery {
        Registry& r;
        ~EndDelivery() {
            std::lock_guard<std::mutex> guard(r.mutex);
            r.delivering.pop_back();
            r.deliveryEnded.notify_all();
        }
    } end{r};

    auto* target = static_cast<TWndMessageListener*>(event.target);
    if (event.kind == kBMsgQueueTargetRegistered) {
        target->OnMessageQueueCreated(event.target);
    } else {
        int result = 0;
        target->OnWindowMessage(event.target, event.message, event.param1, event.param2, result);
    }
    return 0;
}

int BMsgQueue_runLoopStarted() {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    r.handlerInstalled = true;
    return 1;
}

void BMsgQueue_runLoopStopped() {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    r.handlerInstalled = false;
}

int BMsgQueue_isHandlerInstalled() {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    return r.handlerInstalled ? 1 : 0;
}

}  // namespace Tr
