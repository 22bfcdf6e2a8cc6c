#include "platform/mainloop/mainloop.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>

namespace Tr {

namespace {

struct LoopState {
    std::mutex mutex;
    std::condition_variable posted;        // notified on every post and on quit
    std::deque<MainLoop::Call> calls;      // under mutex
    MainLoop::Binding* binding = nullptr;  // under mutex
    bool quitRequested = false;            // under mutex
};

// Never destroyed: threads and static destructors may still post while the process exits.
LoopState& state() {
    static LoopState* s = new LoopState;
    return *s;
}

bool isInitialThread() {
    return ::gettid() == ::getpid();
}

bool headlessMain(LoopState& s) {
    std::lock_guard<std::mutex> guard(s.mutex);
    return s.binding == nullptr && isInitialThread();
}

// Takes the oldest call, waiting until `deadline` for one; false when none came.
template <class Stop>
bool takeCall(LoopState& s, MainLoop::Call& out, std::chrono::steady_clock::time_point deadline,
              bool wait, Stop stop) {
    std::unique_lock<std::mutex> lock(s.mutex);
    if (wait) {
        s.posted.wait_until(lock, deadline, [&] { return !s.calls.empty() || stop(); });
    }
    if (s.calls.empty() || s.binding != nullptr) {
        return false;
    }
    out = std::move(s.calls.front());
    s.calls.pop_front();
    return true;
}

}  // namespace

void MainLoop::post(Call call) {
    if (!call) {
        return;
    }
    LoopState& s = state();
    std::lock_guard<std::mutex> guard(s.mutex);
    // The binding is called under the lock so that `bind(nullptr)` cannot free it mid-post.
    if (s.binding != nullptr) {
        s.binding->post(std::move(call));
        return;
    }
    s.calls.push_back(std::move(call));
    s.posted.notify_all();
}

bool MainLoop::isMainThread() {
    LoopState& s = state();
    std::lock_guard<std::mutex> guard(s.mutex);
    return s.binding != nullptr ? s.binding->isMainThread() : isInitialThread();
}

int MainLoop::pump() {
    LoopState& s = state();
    if (!headlessMain(s)) {
        return 0;
    }
    int ran = 0;
    Call call;
    while (takeCall(s, call, {}, false, [] { return false; })) {
        dispatch(call);
        call = nullptr;
        ++ran;
    }
    return ran;
}

bool MainLoop::runUntil(const std::function<bool()>& done, int timeoutMs) {
    LoopState& s = state();
    if (!headlessMain(s)) {
        return done();
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    Call call;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return done();
        }
        // Short slices: `done` may turn true through another thread without a post.
        const auto slice =
            std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(10));
        if (takeCall(s, call, slice, true, [] { return false; })) {
            dispatch(call);
            call = nullptr;
        }
    }
    return true;
}

void MainLoop::run() {
    LoopState& s = state();
    if (!headlessMain(s)) {
        return;
    }
    Call call;
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(s.mutex);
            if (s.quitRequested) {
                s.quitRequested = false;
                return;
            }
        }
        // A long deadline rather than none: the wait also ends on quit.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::hours(24);
        if (takeCall(s, call, deadline, true, [&] { return s.quitRequested; })) {
            dispatch(call);
            call = nullptr;
        }
    }
}

void MainLoop::quit() {
    LoopState& s = state();
    std::lock_guard<std::mutex> guard(s.mutex);
    s.quitRequested = true;
    s.posted.notify_all();
}

void MainLoop::bind(Binding* binding) {
    LoopState& s = state();
    std::lock_guard<std::mutex> guard(s.mutex);
    s.binding = binding;
    if (binding != nullptr) {
        while (!s.calls.empty()) {
            binding->post(std::move(s.calls.front()));
            s.calls.pop_front();
        }
    }
}

void MainLoop::dispatch(const Call& call) {
    // No exception may leave a main-loop dispatch: the toolkit's loop would not survive it.
    try {
        call();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "main loop: a queued call threw: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "main loop: a queued call threw\n");
    }
}

}  // namespace Tr
