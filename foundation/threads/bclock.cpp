#include "foundation/threads/bclock.h"

#include "platform/system/hosttime.h"

#include <atomic>
#include <cerrno>
#include <sched.h>
#include <time.h>

namespace Tr {

namespace {

struct ClockOrigin {
    bool monotonic = false;
    uint64_t ticks = 0;   // host ticks at the first call
    double factor = 0.0;  // ticks to milliseconds
    int64_t wallSeconds = 0; // whole seconds of the wall clock at the first call (fallback)
};

// A function-local static: the first call may come from any thread, or from a static
// initialiser before main. `first` is set only in the call that made the origin.
const ClockOrigin& origin(bool& first)
{
    static const ClockOrigin o = [&first] {
        first = true;
        ClockOrigin c;
        Sys::HostTimebase tb;
        if (Sys::hostTimebaseInfo(tb) && tb.denom != 0) {
            c.monotonic = true;
            c.ticks = Sys::hostAbsoluteTime();
            c.factor = static_cast<double>(tb.numer) / tb.denom / 1000000.0;
        } else {
            int32_t micros = 0;
            Sys::hostWallClock(c.wallSeconds, micros);
        }
        return c;
    }();
    return o;
}

// Added to every reading; only tests move it.
std::atomic<uint32_t> g_offset{0};

uint32_t rawMilliTime()
{
    bool first = false;
    const ClockOrigin& o = origin(first);
    if (first)
        return 0;
    if (o.monotonic) {
        const uint64_t elapsed = Sys::hostAbsoluteTime() - o.ticks;
        // Taken modulo 2^32 on purpose: the clock wraps instead of freezing after 49.7 days.
        return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<double>(elapsed) * o.factor));
    }
    int64_t seconds = 0;
    int32_t micros = 0;
    Sys::hostWallClock(seconds, micros);
    return static_cast<uint32_t>((seconds - o.wallSeconds) * 1000 + micros / 1000);
}

} // namespace

unsigned getMilliTime()
{
    return rawMilliTime() + g_offset.load(std::memory_order_relaxed);
}

void setMilliTimeForTesting(unsigned now)
{
    g_offset.store(now - rawMilliTime(), std::memory_order_relaxed);
}

void sleepMillis(unsigned ms)
{
    if (ms == 0) {
        sched_yield();
        return;
    }
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

uint64_t getHighResolutionTime()
{
    return Sys::hostAbsoluteTime();
}

} // namespace Tr
