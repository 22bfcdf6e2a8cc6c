#include "platform/system/hosttime.h"

#include <sys/time.h>
#include <time.h>

namespace Tr {
namespace Sys {

bool hostTimebaseInfo(HostTimebase& out)
{
    timespec ts{};
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        return false;
    out.numer = 1;
    out.denom = 1;
    return true;
}

uint64_t hostAbsoluteTime()
{
    timespec ts{};
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        return 0;
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

void hostWallClock(int64_t& seconds, int32_t& micros)
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    seconds = tv.tv_sec;
    micros = static_cast<int32_t>(tv.tv_usec);
}

} // namespace Sys
} // namespace Tr
