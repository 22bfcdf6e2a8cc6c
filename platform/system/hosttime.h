#pragma once

#include <cstdint>

namespace Tr {
namespace Sys {

/** The host clock: a monotonic tick count and the factor that turns ticks into nanoseconds
    (numerator / denominator). On Linux the ticks are CLOCK_MONOTONIC nanoseconds, so the
    factor is 1 / 1. Both calls are safe from any thread. */
struct HostTimebase {
    uint32_t numer = 0;
    uint32_t denom = 0;
};

/** Fills in the timebase. False when the host has no monotonic clock (the caller then falls
    back to the wall clock). */
bool hostTimebaseInfo(HostTimebase& out);

/** The current tick count; 0 when the monotonic clock cannot be read. */
uint64_t hostAbsoluteTime();

/** The wall clock as whole seconds and microseconds. */
void hostWallClock(int64_t& seconds, int32_t& micros);

} // namespace Sys
} // namespace Tr
