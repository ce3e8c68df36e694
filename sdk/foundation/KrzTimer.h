// High-resolution monotonic counter: KrzGetPerformanceCounter in counts, KrzGetPerformanceFrequency
// in counts per second (queried once and kept for the process).
#pragma once

#include <cstdint>

namespace krzsdk {

std::int64_t KrzGetPerformanceCounter() noexcept;
std::int64_t KrzGetPerformanceFrequency() noexcept;

} // namespace krzsdk
