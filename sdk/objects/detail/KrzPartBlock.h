// Internal: one allocation that holds the definitions and values of many table entries made
// together (a copied option tree). Each part counts as one holder of the block; the block goes
// with the last part, wherever the parts have moved to since.
#pragma once

#include "foundation/KrzMemory.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace krzsdk::detail {

struct KrzPartBlock {
    // Atomic: parts that moved into a class template may go on another thread than the copy's.
    std::atomic<std::int32_t> holders;

    // Parts start at multiples of kAlign from the block's start (aligned like any allocation).
    static constexpr std::size_t kAlign = 16;
    static constexpr std::size_t kHeaderBytes = kAlign;
    static constexpr std::size_t Round(std::size_t bytes) noexcept { return (bytes + kAlign - 1) / kAlign * kAlign; }

    void Hold() noexcept { holders.fetch_add(1, std::memory_order_relaxed); }
    // One holder less; the last one frees the block.
    void Drop() noexcept
    {
        if (holders.fetch_sub(1, std::memory_order_acq_rel) == 1) KrzFree(this);
    }
};

static_assert(sizeof(KrzPartBlock) <= KrzPartBlock::kHeaderBytes, "the header fits before the first part");

} // namespace krzsdk::detail
