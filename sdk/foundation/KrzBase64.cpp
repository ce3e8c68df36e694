/*
 * Turns bytes into Base64 text and back with two constant tables: the alphabet, and its inverse
 * computed from it. Encode writes into a buffer of the caller, and EncodeToString sizes a
 * temporary string, runs Encode on it and copies the result out. DecodeString measures its text
 * and hands it to Decode, which gathers six bits a character and emits a byte whenever eight are
 * there. No state survives a call.
 */
#include "foundation/KrzBase64.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace krzsdk {

namespace {

// The position of a character is its 6-bit value, and the decoding table is derived from this
// order.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Built at compile time, so concurrent first decodes share a finished table.
constexpr std::array<std::int8_t, 256> MakeDecodingTable()
{
    std::array<std::int8_t, 256> table{};
    // -1 marks a character outside the alphabet; Decode tests for a negative value.
    for (auto& entry : table) entry = -1;
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}

constexpr std::array<std::int8_t, 256> kDecodingTable = MakeDecodingTable();

// Upper bound on the characters written, in 64 bits so that size * 4 cannot overflow. Size 1 gives
// 12 / 3 = 4, exactly what is written; size 3 gives 20 / 3 = 6, although 4 are written.
std::int64_t EncodeCapacityNeeded(int size)
{
    return (std::int64_t(size) * 4 + 8) / 3;
}

} // namespace

int KrzBase64::Encode(const void* data, int size, char* output, int capacity) const noexcept
{
    if (data == nullptr) return size != 0 ? -1 : 0;
    if (size <= 0) return 0;
    if (capacity < 4 || capacity < EncodeCapacityNeeded(size) || output == nullptr) return -1;

    const auto* bytes = static_cast<const unsigned char*>(data);
    int written = 0;
    int index = 0;
    for (; size - index >= 3; index += 3) {
        const unsigned b0 = bytes[index], b1 = bytes[index + 1], b2 = bytes[index + 2];
        // The bytes 77, 97, 110 split into 19, 22, 5, 46, which gives "TWFu".
        output[written++] = kAlphabet[b0 >> 2];
        output[written++] = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
        output[written++] = kAlphabet[((b1 & 15) << 2) | (b2 >> 6)];
        output[written++] = kAlphabet[b2 & 63];
    }
    const int rest = size - index;
    if (rest > 0) {
        const unsigned b0 = bytes[index];
        const unsigned b1 = rest > 1 ? bytes[index + 1] : 0;
        const char group[4] = {kAlphabet[b0 >> 2], kAlphabet[((b0 & 3) << 4) | (b1 >> 4)],
                               kAlphabet[(b1 & 15) << 2], kAlphabet[0]};
        // One left-over byte gives two characters and two "=", two bytes give three and one: 77
        // alone becomes "TQ==".
        for (int i = 0; i < rest + 1; ++i) output[written++] = group[i];
        for (int i = 0; i < 3 - rest; ++i) output[written++] = '=';
    }
    return written;
}

int KrzBase64::EncodeToString(const void* data, int size, KrzString& out) const noexcept
{
    if (data == nullptr) {
        if (size != 0) return -1;
        out.Clear();
        return 0;
    }
    std::int64_t length = EncodeCapacityNeeded(size);
    if (length < 4) length = 4;
    if (length > INT32_MAX) {
        out.Clear();
        return -1;
    }
    // Encoding into a temporary keeps out intact while data is read, so data may point into the
    // text of out.
    KrzString text(' ', static_cast<std::size_t>(length));
    if (text.Length() != static_cast<std::size_t>(length)) {  // the buffer could not be allocated
        out.Clear();
        return -1;
    }
    const int result = Encode(data, size, text.Text(), static_cast<int>(length));
    if (result <= 0) {
        out.Clear();
        return result;
    }
    out.Assign(text.Text(), static_cast<std::size_t>(result));
    if (out.Length() != static_cast<std::size_t>(result)) return -1;
    return result;
}

int KrzBase64::Decode(const char* text, int length, void* output, int capacity) const noexcept
{
    if (length < 1) return 0;
    if (length % 4 != 0) return -1;
    // Padding counts here too: "TQ==" needs a capacity of 3 although one byte is written.
    if (capacity < std::int64_t(length) * 3 / 4) return -1;
    if (text == nullptr || output == nullptr) return -1;

    auto* bytes = static_cast<unsigned char*>(output);
    std::uint32_t pending = 0;
    int pendingBits = 0;
    int written = 0;
    for (int i = 0; i < length && text[i] != '='; ++i) {
        const int value = kDecodingTable[static_cast<unsigned char>(text[i])];
        if (value < 0) return -1;
        pending = (pending << 6) | static_cast<std::uint32_t>(value);
        pendingBits += 6;
        if (pendingBits >= 8) {
            pendingBits -= 8;
            bytes[written++] = static_cast<unsigned char>(pending >> pendingBits);
            // Keeps just the bits not yet emitted. After "TW" twelve bits are in, one byte goes
            // out and four stay; bits left over at the end are dropped.
            pending &= (1u << pendingBits) - 1;
        }
    }
    return written;
}

int KrzBase64::DecodeString(const char* text, void* output, int capacity) const noexcept
{
    if (text == nullptr) return 0;
    const std::size_t length = std::strlen(text);
    if (length > static_cast<std::size_t>(INT32_MAX)) return -1;
    return Decode(text, static_cast<int>(length), output, capacity);
}

KrzString KrzBase64::GetAlphabet() const noexcept
{
    return KrzString(kAlphabet);
}

} // namespace krzsdk
