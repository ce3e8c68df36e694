/*
 * Hashes byte strings into 64 bits under a key drawn once per process, optionally ignoring ASCII
 * case. Both public functions run the same template, which seeds a four-word state from the key,
 * mixes in the data eight bytes at a time, then a last word holding the tail and the length, and
 * finishes with three more rounds.
 */
#include "foundation/detail/KrzKeyedHash.h"

#include <bit>
#include <chrono>
#include <cstring>

#if defined(__linux__)
#include <sys/random.h>
#endif

namespace krzsdk::detail {

namespace {

struct Key {
    std::uint64_t k0;
    std::uint64_t k1;
};

std::uint64_t Mix(std::uint64_t x) noexcept
{
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

Key DrawKey() noexcept
{
    Key key{0, 0};
#if defined(__linux__)
    unsigned char bytes[16];
    // GRND_NONBLOCK fails instead of waiting while the system's random pool is not ready; a
    // failure or a short read falls through to the clock.
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bytes)) {
        std::memcpy(&key.k0, bytes, 8);
        std::memcpy(&key.k1, bytes + 8, 8);
        return key;
    }
#endif
    // No system randomness: the clock and this process's addresses still differ between runs.
    const auto now = static_cast<std::uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
    key.k0 = Mix(now ^ reinterpret_cast<std::uintptr_t>(&key));
    key.k1 = Mix(key.k0 ^ reinterpret_cast<std::uintptr_t>(&DrawKey));
    return key;
}

const Key& ProcessKey() noexcept
{
    // A local static is initialised once even when threads race, so every hash in the process uses
    // the same key; a second draw would make earlier hashes useless.
    static const Key key = DrawKey();
    return key;
}

// ASCII 'A'-'Z' to lower case in all eight bytes at once; bytes of 0x80 and above are left as
// they are (their low seven bits may look like a capital letter).
std::uint64_t FoldWord(std::uint64_t word) noexcept
{
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    // With the high bits cleared no byte sum exceeds 0xbe, so nothing carries into the next byte.
    const std::uint64_t low = word & ~kHigh;
    const std::uint64_t atLeastA = low + 0x3f3f3f3f3f3f3f3full;   // high bit set where >= 'A'
    const std::uint64_t aboveZ = low + 0x2525252525252525ull;     // high bit set where > 'Z'
    // 'A' (0x41) gives 0x80 and 0x66, so it is marked; '[' (0x5b) gives 0x9a and 0x80 and is not.
    // The mark shifted right by 2 is 0x20, the bit that separates the cases.
    const std::uint64_t upper = atLeastA & ~aboveZ & ~word & kHigh;
    return word | (upper >> 2);
}

std::uint64_t LoadLittle(const unsigned char* p, std::size_t bytes) noexcept
{
    std::uint64_t word = 0;
    if (bytes == 8) {
        std::memcpy(&word, p, 8);
        if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
        return word;
    }
    for (std::size_t i = 0; i < bytes; ++i) word |= std::uint64_t{p[i]} << (8 * i);
    return word;
}

struct State {
    std::uint64_t v0, v1, v2, v3;

    void Round() noexcept
    {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }

    void Compress(std::uint64_t word) noexcept
    {
        v3 ^= word;
        Round();
        v0 ^= word;
    }
};

template <bool kFold>
std::uint64_t Hash(const void* data, std::size_t length) noexcept
{
    const Key& key = ProcessKey();
    State s{key.k0 ^ 0x736f6d6570736575ull, key.k1 ^ 0x646f72616e646f6dull,
            key.k0 ^ 0x6c7967656e657261ull, key.k1 ^ 0x7465646279746573ull};
    const auto* p = static_cast<const unsigned char*>(data);
    const std::size_t whole = length & ~std::size_t{7};
    for (std::size_t i = 0; i < whole; i += 8) {
        const std::uint64_t word = LoadLittle(p + i, 8);
        s.Compress(kFold ? FoldWord(word) : word);
    }
    std::uint64_t last = LoadLittle(p + whole, length - whole);
    if (kFold) last = FoldWord(last);  // the zero padding stays zero
    // The tail has at most seven bytes, so the top byte is free for the length's low eight bits:
    // 11 bytes leave three in the tail and 0x0b on top. Folding comes first, since a length of 65
    // to 90 would otherwise be changed like a letter.
    s.Compress(last | (static_cast<std::uint64_t>(length) << 56));
    s.v2 ^= 0xff;
    s.Round();
    s.Round();
    s.Round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

} // namespace

std::uint64_t KrzKeyedHash(const void* data, std::size_t length) noexcept
{
    return Hash<false>(data, length);
}

std::uint64_t KrzKeyedHashFolded(const void* data, std::size_t length) noexcept
{
    return Hash<true>(data, length);
}

} // namespace krzsdk::detail
