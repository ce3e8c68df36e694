#include "io/fieldfile/detail/KrzByteOrder.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace krzsdk::detail {

namespace {

template <int Size>
struct Element;
template <>
struct Element<2> {
    using Type = std::uint16_t;
    static Type Swap(Type v) { return KrzSwap16(v); }
};
template <>
struct Element<4> {
    using Type = std::uint32_t;
    static Type Swap(Type v) { return KrzSwap32(v); }
};
template <>
struct Element<8> {
    using Type = std::uint64_t;
    static Type Swap(Type v) { return KrzSwap64(v); }
};

#if defined(__SSE2__)
// Reverses the bytes of each element in a vector: the 16-bit words of an element are reversed
// (shuffles), then the two bytes of every word are exchanged (shifts).
template <int Size>
__m128i SwapVector(__m128i v)
{
    if constexpr (Size == 8) {
        v = _mm_shufflelo_epi16(v, 0x1B);
        v = _mm_shufflehi_epi16(v, 0x1B);
    } else if constexpr (Size == 4) {
        v = _mm_shufflelo_epi16(v, 0xB1);
        v = _mm_shufflehi_epi16(v, 0xB1);
    }
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}
#endif

template <int Size>
void CopySwapped(unsigned char* d, const unsigned char* s, std::uint64_t count)
{
    std::uint64_t i = 0;
#if defined(__SSE2__)
    // Two vectors a step; each is loaded before it is stored, so swapping in place is safe.
    constexpr std::uint64_t kStep = 32 / Size;
    for (; i + kStep <= count; i += kStep) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i * Size));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i * Size + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i * Size), SwapVector<Size>(a));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i * Size + 16), SwapVector<Size>(b));
    }
#endif
    for (; i < count; ++i) {
        typename Element<Size>::Type v;
        std::memcpy(&v, s + i * Size, Size);
        v = Element<Size>::Swap(v);
        std::memcpy(d + i * Size, &v, Size);
    }
}

} // namespace

void KrzCopySwapped(void* target, const void* source, std::uint64_t count, int size) noexcept
{
    auto* d = static_cast<unsigned char*>(target);
    const auto* s = static_cast<const unsigned char*>(source);
    switch (size) {
    case 2: CopySwapped<2>(d, s, count); break;
    case 4: CopySwapped<4>(d, s, count); break;
    case 8: CopySwapped<8>(d, s, count); break;
    default: break;
    }
}

} // namespace krzsdk::detail
