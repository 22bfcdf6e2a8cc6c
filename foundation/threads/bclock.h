#pragma once

#include <cstdint>

namespace Tr {

/** The system's millisecond clock: milliseconds of the monotonic host clock since the first
    call, which returns 0. The value wraps modulo 2^32 (about 49.7 days), so two times are
    only ever compared through `timeDiff`. Safe from any thread, the first call included. */
unsigned getMilliTime();

/** The signed distance a - b between two `getMilliTime` values, right across the wrap as long
    as the two lie less than about 24.8 days apart. Every comparison of two times uses it:
    "a is before b" is timeDiff(a, b) < 0. */
inline int32_t timeDiff(unsigned a, unsigned b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a - b));
}

/** True when time a lies before time b (see `timeDiff`). */
inline bool timeBefore(unsigned a, unsigned b)
{
    return timeDiff(a, b) < 0;
}

/** Sleeps the calling thread for ms milliseconds, resuming after signals; 0 only yields.
    A cancellation point. */
void sleepMillis(unsigned ms);

/** The raw host tick count (nanoseconds on Linux). */
uint64_t getHighResolutionTime();

/** For tests only: shifts the clock so that the current `getMilliTime` value becomes `now`
    (for instance just before the wrap). Later values run on from there. */
void setMilliTimeForTesting(unsigned now);

} // namespace Tr
