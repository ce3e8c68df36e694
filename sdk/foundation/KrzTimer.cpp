#include "foundation/KrzTimer.h"

#include <atomic>
#include <time.h>

namespace krzsdk {

namespace {
std::atomic<std::int64_t> gFrequency{0};
} // namespace

std::int64_t KrzGetPerformanceCounter() noexcept
{
    struct timespec now;
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return 0;
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::int64_t KrzGetPerformanceFrequency() noexcept
{
    std::int64_t frequency = gFrequency.load(std::memory_order_relaxed);
    if (frequency != 0) return frequency;
    struct timespec resolution;
    // The counter counts nanoseconds; without a monotonic clock there is nothing to count (1).
    frequency = clock_getres(CLOCK_MONOTONIC, &resolution) == 0 ? 1000000000 : 1;
    gFrequency.store(frequency, std::memory_order_relaxed);
    return frequency;
}

} // namespace krzsdk
