// Copies of the few bytes a record name or a short text takes, without a library call for the
// common lengths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace krzsdk::detail {

// Whether a word holds a zero byte.
template <typename Word>
[[gnu::always_inline]] inline bool KrzHasZeroByte(Word word)
{
    constexpr Word kOnes = static_cast<Word>(~Word{0}) / 0xFF;
    return ((word - kOnes) & ~word & static_cast<Word>(kOnes << 7)) != 0;
}

// `length` bytes (4 to 16) from `source` to `target` as two overlapping words of Word, touching
// no byte outside either range; with `refuseZero` nothing is written, false, when a byte is 0.
template <typename Word, bool refuseZero>
[[gnu::always_inline]] inline bool KrzCopyTwoWords(unsigned char* to, const unsigned char* from, std::size_t length)
{
    Word head, tail;
    std::memcpy(&head, from, sizeof head);
    std::memcpy(&tail, from + length - sizeof tail, sizeof tail);
    if (refuseZero && (KrzHasZeroByte(head) || KrzHasZeroByte(tail))) return false;
    std::memcpy(to, &head, sizeof head);
    std::memcpy(to + length - sizeof tail, &tail, sizeof tail);
    return true;
}

// Lengths 4 to 16 as two words; false, nothing written, for other lengths (and, with
// `refuseZero`, for bytes holding a 0).
template <bool refuseZero>
[[gnu::always_inline]] inline bool KrzCopyShortWords(void* target, const void* source, std::size_t length)
{
    auto* to = static_cast<unsigned char*>(target);
    const auto* from = static_cast<const unsigned char*>(source);
    if (length >= 4 && length <= 8) return KrzCopyTwoWords<std::uint32_t, refuseZero>(to, from, length);
    if (length > 8 && length <= 16) return KrzCopyTwoWords<std::uint64_t, refuseZero>(to, from, length);
    return false;
}

// `length` bytes from `source` to `target` (the two do not overlap); the common short lengths
// without a library call.
[[gnu::always_inline]] inline void KrzCopyShort(void* target, const void* source, std::size_t length)
{
    if (!KrzCopyShortWords<false>(target, source, length)) std::memcpy(target, source, length);
}

// A text of 4 to 16 bytes none of which is 0, copied: true; false, nothing written, otherwise.
[[gnu::always_inline]] inline bool KrzCopyShortText(void* target, const void* source, std::size_t length)
{
    return KrzCopyShortWords<true>(target, source, length);
}

} // namespace krzsdk::detail
