// Allocation helpers of the surface evaluators: arrays of doubles and 32-bit integers from the SDK
// hooks, refused (null) for counts outside [1, INT32_MAX], and a release that nulls the pointer.
// Private to sdk/scene/attributes.
#pragma once

#include "foundation/KrzMemory.h"

#include <cstddef>
#include <cstdint>

namespace krzsdk::detail {

inline double* NewEvaluatorDoubles(std::int64_t n) noexcept
{
    if (n <= 0 || n > std::int64_t(INT32_MAX)) return nullptr;
    return static_cast<double*>(KrzMalloc(std::size_t(n) * sizeof(double)));
}

inline int* NewEvaluatorInts(std::int64_t n) noexcept
{
    if (n <= 0 || n > std::int64_t(INT32_MAX)) return nullptr;
    return static_cast<int*>(KrzMalloc(std::size_t(n) * sizeof(int)));
}

template <typename T>
void ReleaseEvaluatorArray(T*& pointer) noexcept
{
    KrzFreeIfSet(const_cast<void*>(static_cast<const void*>(pointer)));
    pointer = nullptr;
}

} // namespace krzsdk::detail
