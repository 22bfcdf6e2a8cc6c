#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Tr {
namespace Test {

/** A latched flag for tests: once set it stays set, so a waiter never misses it (unlike
    BEvent). Any thread. */
class Latch {
public:
    void set()
    {
        std::lock_guard<std::mutex> g(m_);
        set_ = true;
        cv_.notify_all();
    }

    /** True when set within ms milliseconds. */
    bool waitFor(int ms)
    {
        std::unique_lock<std::mutex> g(m_);
        return cv_.wait_for(g, std::chrono::milliseconds(ms), [this] { return set_; });
    }

    void reset()
    {
        std::lock_guard<std::mutex> g(m_);
        set_ = false;
    }

    bool isSet()
    {
        std::lock_guard<std::mutex> g(m_);
        return set_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool set_ = false;
};

/** Generous limit for things that must happen: the CI machines are busy and sanitised. */
constexpr int kEventually = 20000;

} // namespace Test
} // namespace Tr
