// Allocation hooks for the benchmarks that report bytes: a 16-byte header in front of each block
// holds its size, and gLiveBytes the bytes allocated through the SDK and not yet freed.
#pragma once

#include "foundation/KrzMemory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace krzbench {

// Counts live bytes by wrapping the C allocator, with CountingHooks putting the wrappers in place
// for its lifetime. Callers get a pointer 16 bytes past the real block, so a block made by these
// functions must also be resized and freed by them. The counter is a plain integer, so allocation
// has to stay on one thread meanwhile.
inline std::int64_t gLiveBytes = 0;

inline void* CountingMalloc(std::size_t size)
{
    // Sixteen bytes, more than the size needs, keep the caller's pointer on malloc's usual 16-byte
    // alignment.
    auto* block = static_cast<unsigned char*>(std::malloc(size + 16));
    if (!block) return nullptr;
    *reinterpret_cast<std::size_t*>(block) = size;
    gLiveBytes += static_cast<std::int64_t>(size);
    return block + 16;
}

inline void* CountingCalloc(std::size_t count, std::size_t size)
{
    // Dividing avoids a wrapped product and leaves room for the header; the zero test guards the
    // division.
    if (size != 0 && count > (SIZE_MAX - 16) / size) return nullptr;
    void* block = CountingMalloc(count * size);
    if (block) std::memset(block, 0, count * size);
    return block;
}

inline void CountingFree(void* pointer)
{
    if (!pointer) return;
    auto* block = static_cast<unsigned char*>(pointer) - 16;
    gLiveBytes -= static_cast<std::int64_t>(*reinterpret_cast<std::size_t*>(block));
    std::free(block);
}

inline void* CountingRealloc(void* pointer, std::size_t size)
{
    if (!pointer) return CountingMalloc(size);
    auto* block = static_cast<unsigned char*>(pointer) - 16;
    const std::size_t old = *reinterpret_cast<std::size_t*>(block);
    auto* grown = static_cast<unsigned char*>(std::realloc(block, size + 16));
    // A failed realloc leaves the old block alive, so its header and the count stay untouched.
    if (!grown) return nullptr;
    *reinterpret_cast<std::size_t*>(grown) = size;
    // Only the difference counts: going from 100 to 160 bytes adds 60.
    gLiveBytes += static_cast<std::int64_t>(size) - static_cast<std::int64_t>(old);
    return grown + 16;
}

struct CountingHooks {
    CountingHooks()
    {
        krzsdk::KrzSetMallocHook(&CountingMalloc);
        krzsdk::KrzSetCallocHook(&CountingCalloc);
        krzsdk::KrzSetReallocHook(&CountingRealloc);
        krzsdk::KrzSetFreeHook(&CountingFree);
    }
    ~CountingHooks()
    {
        krzsdk::KrzSetMallocHook(nullptr);
        krzsdk::KrzSetCallocHook(nullptr);
        krzsdk::KrzSetReallocHook(nullptr);
        krzsdk::KrzSetFreeHook(nullptr);
    }
};

} // namespace krzbench
