/*
 * Builds fixed-width ids from one atomic process-wide counter, which starts at 1 and is only ever
 * raised.
 */
#include "RuxoAlignment/Guid.h"

#include <atomic>
#include <cstdio>

namespace RuxoAlignmentCDG {
namespace {
std::atomic<std::uint64_t> g_nextGuid{1};
constexpr std::uint64_t kGuidLimit = 999999999999999ULL;
} // namespace

std::string guidForNumber(std::uint64_t number) {
    char text[kGuidLength + 1];
    // Wraps to stay within fifteen digits; 42 gives C000000000000042.
    std::snprintf(text, sizeof text, "C%015llu", static_cast<unsigned long long>(number % (kGuidLimit + 1)));
    return std::string(text, kGuidLength);
}

std::string newGuid() { return guidForNumber(g_nextGuid.fetch_add(1, std::memory_order_relaxed)); }

void reserveGuidsFrom(std::uint64_t number) {
    std::uint64_t current = g_nextGuid.load(std::memory_order_relaxed);
    // A failed exchange reloads current, so the loop stops once another thread has reached number.
    while (current < number && !g_nextGuid.compare_exchange_weak(current, number, std::memory_order_relaxed)) {
    }
}

} // namespace RuxoAlignmentCDG
