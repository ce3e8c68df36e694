// Atomic operations on a signed 64-bit integer in memory: each is one sequentially consistent
// read-modify-write. Plain forms return nothing (increment, decrement) or true; fetch-then-operate
// forms return the old value, operate-then-fetch forms the new one. Nand stores ~(old & mask).
#pragma once

#include <cstdint>

namespace krzsdk {

// Lets threads share a plain 64-bit integer without a lock, through the __atomic builtins of GCC
// and Clang. The functions keep no state and do not call each other, so two calls in a row are not
// atomic together: another thread can change the integer in between. The pointer is used unchecked
// and must point to a live, aligned integer. Other threads must not touch that integer with
// ordinary reads or writes meanwhile, as that would be a data race.
inline void KrzAtomicIncrement(std::int64_t* value) noexcept { __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST); }
inline void KrzAtomicDecrement(std::int64_t* value) noexcept { __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST); }
// The result is the constant true and says nothing about the sum. Overflow wraps in two's
// complement: adding 1 to INT64_MAX stores INT64_MIN.
inline bool KrzAtomicAdd(std::int64_t* value, std::int64_t operand) noexcept { __atomic_add_fetch(value, operand, __ATOMIC_SEQ_CST); return true; }
inline bool KrzAtomicSubtract(std::int64_t* value, std::int64_t operand) noexcept { __atomic_sub_fetch(value, operand, __ATOMIC_SEQ_CST); return true; }
inline bool KrzAtomicAnd(std::int64_t* value, std::int64_t mask) noexcept { __atomic_and_fetch(value, mask, __ATOMIC_SEQ_CST); return true; }
inline bool KrzAtomicOr(std::int64_t* value, std::int64_t mask) noexcept { __atomic_or_fetch(value, mask, __ATOMIC_SEQ_CST); return true; }
inline bool KrzAtomicXor(std::int64_t* value, std::int64_t mask) noexcept { __atomic_xor_fetch(value, mask, __ATOMIC_SEQ_CST); return true; }
// With 6 stored and mask 3, 6 & 3 is 2, so ~2 = -3 is stored.
inline bool KrzAtomicNand(std::int64_t* value, std::int64_t mask) noexcept { __atomic_nand_fetch(value, mask, __ATOMIC_SEQ_CST); return true; }

// With 5 stored this returns 5 and leaves 6, so concurrent callers each get a different number
// until the counter wraps.
inline std::int64_t KrzAtomicFetchAndIncrement(std::int64_t* value) noexcept { return __atomic_fetch_add(value, 1, __ATOMIC_SEQ_CST); }
inline std::int64_t KrzAtomicFetchAndDecrement(std::int64_t* value) noexcept { return __atomic_fetch_sub(value, 1, __ATOMIC_SEQ_CST); }
inline std::int64_t KrzAtomicFetchAndAdd(std::int64_t* value, std::int64_t operand) noexcept { return __atomic_fetch_add(value, operand, __ATOMIC_SEQ_CST); }
inline std::int64_t KrzAtomicFetchAndSubtract(std::int64_t* value, std::int64_t operand) noexcept { return __atomic_fetch_sub(value, operand, __ATOMIC_SEQ_CST); }
// The old bits show whether this call set a flag: with 4 stored and mask 1 it returns 4 and leaves
// 5.
inline std::int64_t KrzAtomicFetchAndOr(std::int64_t* value, std::int64_t mask) noexcept { return __atomic_fetch_or(value, mask, __ATOMIC_SEQ_CST); }
inline std::int64_t KrzAtomicFetchAndAnd(std::int64_t* value, std::int64_t mask) noexcept { return __atomic_fetch_and(value, mask, __ATOMIC_SEQ_CST); }
inline std::int64_t KrzAtomicFetchAndXor(std::int64_t* value, std::int64_t mask) noexcept { return __atomic_fetch_xor(value, mask, __ATOMIC_SEQ_CST); }
inline std::int64_t KrzAtomicFetchAndNand(std::int64_t* value, std::int64_t mask) noexcept { return __atomic_fetch_nand(value, mask, __ATOMIC_SEQ_CST); }

inline std::int64_t KrzAtomicIncrementAndFetch(std::int64_t* value) noexcept { return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST); }
// When threads count down from a positive number, just one of them gets 0. A separate read after
// the decrement could already see another thread's change.
inline std::int64_t KrzAtomicDecrementAndFetch(std::int64_t* value) noexcept { return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST); }
inline std::int64_t KrzAtomicAddAndFetch(std::int64_t* value, std::int64_t operand) noexcept { return __atomic_add_fetch(value, operand, __ATOMIC_SEQ_CST); }
inline std::int64_t KrzAtomicSubtractAndFetch(std::int64_t* value, std::int64_t operand) noexcept { return __atomic_sub_fetch(value, operand, __ATOMIC_SEQ_CST); }
inline std::int64_t KrzAtomicOrAndFetch(std::int64_t* value, std::int64_t mask) noexcept { return __atomic_or_fetch(value, mask, __ATOMIC_SEQ_CST); }
inline std::int64_t KrzAtomicAndAndFetch(std::int64_t* value, std::int64_t mask) noexcept { return __atomic_and_fetch(value, mask, __ATOMIC_SEQ_CST); }
inline std::int64_t KrzAtomicXorAndFetch(std::int64_t* value, std::int64_t mask) noexcept { return __atomic_xor_fetch(value, mask, __ATOMIC_SEQ_CST); }
inline std::int64_t KrzAtomicNandAndFetch(std::int64_t* value, std::int64_t mask) noexcept { return __atomic_nand_fetch(value, mask, __ATOMIC_SEQ_CST); }

inline std::int64_t KrzAtomicExchange(std::int64_t* value, std::int64_t replacement) noexcept { return __atomic_exchange_n(value, replacement, __ATOMIC_SEQ_CST); }
// Stores the whole value 1 rather than setting one bit: a stored 7 is returned and becomes 1. Of
// several callers racing on 0, one gets 0 and the others get 1.
inline std::int64_t KrzAtomicTestAndSet(std::int64_t* value) noexcept { return __atomic_exchange_n(value, 1, __ATOMIC_SEQ_CST); }
// True when the value was `expected` and is now `desired`.
inline bool KrzAtomicCompareExchange(std::int64_t* value, std::int64_t expected, std::int64_t desired) noexcept
{
    // The false asks for the strong form, which does not fail while the values match. On a
    // mismatch *value stays as it is and the builtin writes the current value into `expected`,
    // which is this function's own copy, so a caller that retries has to fetch the value again.
    return __atomic_compare_exchange_n(value, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

} // namespace krzsdk
