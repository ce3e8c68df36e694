/*
 * Encrypts and decrypts single 16-byte blocks with Twofish under a 128-bit key. Tables built at
 * compile time hold the fixed byte permutations and matrix products; SetKey combines them with the
 * key into 40 subkeys and four S-boxes, which the block methods only read, so SetKey must run
 * first. The block order chosen at construction governs how words are loaded and stored. The byte
 * order decides which byte of a word reaches which S-box and also enters the key schedule, so both
 * sides must use the same pair of orders.
 */
#include "io/fieldfile/KrzTwofish.h"

#include <cstring>

namespace krzsdk {

namespace {

// The 4-bit permutations of q0 and q1.
constexpr unsigned char kQ0[4][16] = {
    {0x8, 0x1, 0x7, 0xD, 0x6, 0xF, 0x3, 0x2, 0x0, 0xB, 0x5, 0x9, 0xE, 0xC, 0xA, 0x4},
    {0xE, 0xC, 0xB, 0x8, 0x1, 0x2, 0x3, 0x5, 0xF, 0x4, 0xA, 0x6, 0x7, 0x0, 0x9, 0xD},
    {0xB, 0xA, 0x5, 0xE, 0x6, 0xD, 0x9, 0x0, 0xC, 0x8, 0xF, 0x3, 0x2, 0x4, 0x7, 0x1},
    {0xD, 0x7, 0xF, 0x4, 0x1, 0x2, 0x6, 0xE, 0x9, 0xB, 0x3, 0x0, 0x8, 0x5, 0xC, 0xA}};
constexpr unsigned char kQ1[4][16] = {
    {0x2, 0x8, 0xB, 0xD, 0xF, 0x7, 0x6, 0xE, 0x3, 0x1, 0x9, 0x4, 0x0, 0xA, 0xC, 0x5},
    {0x1, 0xE, 0x2, 0xB, 0x4, 0xC, 0x3, 0x7, 0x6, 0xD, 0xA, 0x5, 0xF, 0x9, 0x0, 0x8},
    {0x4, 0xC, 0x7, 0x5, 0x1, 0x6, 0x9, 0xA, 0x0, 0xE, 0xD, 0x8, 0x2, 0xB, 0x3, 0xF},
    {0xB, 0x9, 0x5, 0x1, 0xC, 0x3, 0xD, 0xE, 0x6, 0x4, 0x7, 0xF, 0x2, 0x0, 0x8, 0xA}};

constexpr unsigned char kMds[4][4] = {
    {0x01, 0xEF, 0x5B, 0x5B}, {0x5B, 0xEF, 0xEF, 0x01}, {0xEF, 0x5B, 0x01, 0xEF}, {0xEF, 0x01, 0xEF, 0x5B}};
constexpr unsigned char kRs[4][8] = {{0x01, 0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E},
                                     {0xA4, 0x56, 0x82, 0xF3, 0x1E, 0xC6, 0x68, 0xE5},
                                     {0x02, 0xA1, 0xFC, 0xC1, 0x47, 0xAE, 0x3D, 0x19},
                                     {0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E, 0x03}};

constexpr unsigned Rotate4(unsigned x)
{
    return ((x >> 1) | (x << 3)) & 0xF;
}

// Splits x into two 4-bit halves and mixes and substitutes them twice; the halves change places in
// the result. With kQ0 and x = 0, the first lookups give 8 and 0xE, the second mix 6 and 0xF, and
// the result is 0xA9.
constexpr unsigned Q(const unsigned char (&t)[4][16], unsigned x)
{
    unsigned a = x >> 4, b = x & 0xF;
    unsigned a1 = a ^ b, b1 = (a ^ Rotate4(b) ^ (8 * a)) & 0xF;
    unsigned a2 = t[0][a1], b2 = t[1][b1];
    unsigned a3 = a2 ^ b2, b3 = (a2 ^ Rotate4(b2) ^ (8 * a2)) & 0xF;
    return (static_cast<unsigned>(t[3][b3]) << 4) | t[2][a3];
}

// Shift-and-add multiplication of bytes in GF(2^8). The polynomial includes the x^8 bit, so the
// XOR also clears bit 8 and keeps a within a byte. For 0x02 times 0x80 with 0x169, a reaches
// 0x100, reduces to 0x69, and that is the product.
constexpr unsigned GfMultiply(unsigned a, unsigned b, unsigned polynomial)
{
    unsigned result = 0;
    while (b != 0) {
        if (b & 1) result ^= a;
        a <<= 1;
        if (a & 0x100) a ^= polynomial;
        b >>= 1;
    }
    return result;
}

// Column `column` of the MDS matrix times byte y.
constexpr std::uint32_t MdsColumn(int column, unsigned y)
{
    // Row 0 lands in the lowest byte: column 0 times 1 is 0xEFEF5B01.
    std::uint32_t word = 0;
    for (int row = 0; row < 4; ++row) word |= GfMultiply(kMds[row][column], y, 0x169) << (8 * row);
    return word;
}

// q0 and q1 on every byte, and every MDS column times every byte: a key schedule fills 1024
// S-box entries, each three q layers and one column deep, and would otherwise work each out
// from the 4-bit tables and a field multiplication per row.
struct ByteTables {
    // The initialisers are needed because, before C++20, a constexpr function may not declare a
    // variable that is left uninitialised.
    unsigned char q[2][256] = {};
    std::uint32_t mds[4][256] = {};
};

constexpr ByteTables MakeByteTables()
{
    ByteTables tables;
    for (unsigned x = 0; x < 256; ++x) {
        tables.q[0][x] = static_cast<unsigned char>(Q(kQ0, x));
        tables.q[1][x] = static_cast<unsigned char>(Q(kQ1, x));
        for (int column = 0; column < 4; ++column) tables.mds[column][x] = MdsColumn(column, x);
    }
    return tables;
}

constexpr ByteTables kTables = MakeByteTables();

// The q layers of h for a 128-bit key on byte `column` of the input, with the key bytes of that column.
unsigned QChain(int column, unsigned x, unsigned inner, unsigned outer)
{
    const unsigned char* const q0 = kTables.q[0];
    const unsigned char* const q1 = kTables.q[1];
    // The order of q0 and q1 differs per column, so the cases cannot be merged. The inner key byte
    // enters after the first layer, the outer one after the second.
    switch (column) {
    case 0: return q1[q0[q0[x] ^ inner] ^ outer];
    case 1: return q0[q0[q1[x] ^ inner] ^ outer];
    case 2: return q1[q1[q0[x] ^ inner] ^ outer];
    default: return q0[q1[q1[x] ^ inner] ^ outer];
    }
}

// n must be 1 to 31, as 0 would shift by 32, which is undefined; the calls here use 1, 8 and 9.
std::uint32_t RotateLeft(std::uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

std::uint32_t RotateRight(std::uint32_t x, int n)
{
    return (x >> n) | (x << (32 - n));
}

} // namespace

KrzTwofish::KrzTwofish(BlockOrder blockOrder, ByteOrder byteOrder) noexcept
    : mBlockOrder(blockOrder), mByteOrder(byteOrder)
{}

KrzTwofish::~KrzTwofish()
{
    // Writes through a volatile pointer count as observable, so the compiler may not drop them
    // although the subkeys are never read again.
    volatile unsigned char* p = reinterpret_cast<volatile unsigned char*>(mSubkeys);
    for (std::size_t i = 0; i < sizeof mSubkeys; ++i) p[i] = 0;
}

// Index 0 of 0x11223344 is 0x44 with the least significant byte first, else 0x11.
unsigned KrzTwofish::Byte(std::uint32_t word, int index) const noexcept
{
    const int shift = mByteOrder == ByteOrder::LeastSignificantFirst ? 8 * index : 8 * (3 - index);
    return (word >> shift) & 0xFF;
}

std::uint32_t KrzTwofish::LoadWord(const unsigned char* p) const noexcept
{
    if (mBlockOrder == BlockOrder::BigEndian)
        return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
    return (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}

void KrzTwofish::StoreWord(unsigned char* p, std::uint32_t word) const noexcept
{
    for (int i = 0; i < 4; ++i) {
        const int shift = mBlockOrder == BlockOrder::BigEndian ? 8 * (3 - i) : 8 * i;
        p[i] = static_cast<unsigned char>(word >> shift);
    }
}

// The S-box entries already contain the matrix product, so XOR of four lookups completes the
// function. With the least significant byte first, first = 3 equals rotating x left by 8 bits
// beforehand.
std::uint32_t KrzTwofish::G(std::uint32_t x, int first) const noexcept
{
    return mSBox[0][Byte(x, first)] ^ mSBox[1][Byte(x, (first + 1) & 3)] ^ mSBox[2][Byte(x, (first + 2) & 3)] ^
           mSBox[3][Byte(x, (first + 3) & 3)];
}

void KrzTwofish::SetKey(const unsigned char key[16]) noexcept
{
    std::uint32_t m[4];
    // Key words are read little-endian whatever the block order is.
    for (int i = 0; i < 4; ++i)
        m[i] = (std::uint32_t{key[4 * i + 3]} << 24) | (std::uint32_t{key[4 * i + 2]} << 16) |
               (std::uint32_t{key[4 * i + 1]} << 8) | key[4 * i];
    // h(X, (l0, l1)) for the key schedule; X has four equal bytes.
    auto h = [this](unsigned x, std::uint32_t l0, std::uint32_t l1) {
        std::uint32_t z = 0;
        for (int j = 0; j < 4; ++j) z ^= kTables.mds[j][QChain(j, x, Byte(l1, j), Byte(l0, j))];
        return z;
    };
    // Pass i fills subkeys 2i and 2i + 1, so 20 passes give all 40. Even inputs use key words 0
    // and 2, odd ones 1 and 3; the sums wrap modulo 2^32 by design of the cipher.
    for (int i = 0; i < 20; ++i) {
        const std::uint32_t a = h(static_cast<unsigned>(2 * i), m[0], m[2]);
        const std::uint32_t b = RotateLeft(h(static_cast<unsigned>(2 * i + 1), m[1], m[3]), 8);
        mSubkeys[2 * i] = a + b;
        mSubkeys[2 * i + 1] = RotateLeft(a + 2 * b, 9);
    }
    // S-box keys: S0 from key bytes 0-7, S1 from 8-15; g uses S0 inside, S1 outside.
    std::uint32_t s[2];
    for (int i = 0; i < 2; ++i) {
        s[i] = 0;
        for (int row = 0; row < 4; ++row) {
            unsigned value = 0;
            // This product uses its own field polynomial, 0x14D, not the 0x169 of the matrix
            // tables; swapping them would give different S-boxes.
            for (int c = 0; c < 8; ++c) value ^= GfMultiply(kRs[row][c], key[8 * i + c], 0x14D);
            s[i] |= static_cast<std::uint32_t>(value) << (8 * row);
        }
    }
    for (int column = 0; column < 4; ++column) {
        const std::uint32_t* const mds = kTables.mds[column];
        const unsigned inner = Byte(s[0], column), outer = Byte(s[1], column);
        for (unsigned v = 0; v < 256; ++v) mSBox[column][v] = mds[QChain(column, v, inner, outer)];
    }
}

void KrzTwofish::EncryptBlock(const unsigned char in[16], unsigned char out[16]) const noexcept
{
    const std::uint32_t* k = mSubkeys;
    // The whole input is loaded before anything is stored, so in and out may be the same block.
    // Subkeys 0-3 whiten the input, 4-7 the output, and 8-39 serve the rounds.
    std::uint32_t x0 = LoadWord(in) ^ k[0], x1 = LoadWord(in + 4) ^ k[1];
    std::uint32_t x2 = LoadWord(in + 8) ^ k[2], x3 = LoadWord(in + 12) ^ k[3];
    // Each pass does two rounds with the halves in exchanged roles, which saves swapping them. The
    // last pass, r = 14, uses subkeys 36 to 39.
    for (int r = 0; r < 16; r += 2) {
        std::uint32_t t0 = G(x0, 0), t1 = G(x1, 3);
        x2 = RotateRight(x2 ^ (t0 + t1 + k[8 + 2 * r]), 1);
        x3 = RotateLeft(x3, 1) ^ (t0 + 2 * t1 + k[9 + 2 * r]);
        t0 = G(x2, 0);
        t1 = G(x3, 3);
        x0 = RotateRight(x0 ^ (t0 + t1 + k[10 + 2 * r]), 1);
        x1 = RotateLeft(x1, 1) ^ (t0 + 2 * t1 + k[11 + 2 * r]);
    }
    // The halves leave in exchanged order, x2 and x3 first, and DecryptBlock loads them back in
    // that order.
    StoreWord(out, x2 ^ k[4]);
    StoreWord(out + 4, x3 ^ k[5]);
    StoreWord(out + 8, x0 ^ k[6]);
    StoreWord(out + 12, x1 ^ k[7]);
}

void KrzTwofish::DecryptBlock(const unsigned char in[16], unsigned char out[16]) const noexcept
{
    const std::uint32_t* k = mSubkeys;
    std::uint32_t x2 = LoadWord(in) ^ k[4], x3 = LoadWord(in + 4) ^ k[5];
    std::uint32_t x0 = LoadWord(in + 8) ^ k[6], x1 = LoadWord(in + 12) ^ k[7];
    // Undoes the rounds last to first, so the second round of each pair comes first, starting with
    // subkeys 38 and 39. The half that feeds G was left unchanged by that round, so the same t0
    // and t1 come out again.
    for (int r = 14; r >= 0; r -= 2) {
        std::uint32_t t0 = G(x2, 0), t1 = G(x3, 3);
        // Encryption XORed this word and then rotated it right, so here it is rotated left before
        // the XOR; x1 needs the opposite order.
        x0 = RotateLeft(x0, 1) ^ (t0 + t1 + k[10 + 2 * r]);
        x1 = RotateRight(x1 ^ (t0 + 2 * t1 + k[11 + 2 * r]), 1);
        t0 = G(x0, 0);
        t1 = G(x1, 3);
        x2 = RotateLeft(x2, 1) ^ (t0 + t1 + k[8 + 2 * r]);
        x3 = RotateRight(x3 ^ (t0 + 2 * t1 + k[9 + 2 * r]), 1);
    }
    StoreWord(out, x0 ^ k[0]);
    StoreWord(out + 4, x1 ^ k[1]);
    StoreWord(out + 8, x2 ^ k[2]);
    StoreWord(out + 12, x3 ^ k[3]);
}

} // namespace krzsdk
