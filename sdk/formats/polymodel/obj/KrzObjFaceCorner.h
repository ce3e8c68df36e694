// The numbers of one OBJ face corner ("v", "v/t", "v/t/n", "v//n") as the file writes them, not
// yet resolved against what was read before. Two scanners give the same numbers: one for any
// token, and one for the plain forms that faces nearly always use, which reads the corner once,
// straight from the statement, without first finding the token's end.
#pragma once

#include <cstddef>
#include <cstdint>

namespace krzsdk::detail {

struct KrzObjCornerNumbers {
    std::int32_t vertex = 0;
    std::int32_t uv = 0;
    std::int32_t normal = 0;
    bool uvRead = false;      // a texture-coordinate number was read
    bool normalRead = false;  // a normal number was read
};

// Any token (bytes without white space): false when it does not start with a vertex number other
// than 0. A token holding "//" anywhere reads its normal after the first "//" and no texture
// coordinate; otherwise the second and third "/"-separated parts are read when they start with a
// number. Numbers are read as "%d" reads them (values past the 32-bit range clamped).
bool KrzObjScanCorner(const char* token, std::size_t length, KrzObjCornerNumbers& numbers) noexcept;

// An optional sign and one to nine digits at `p` (so no clamping is ever due), not followed by a
// tenth digit; false, nothing moved, otherwise. More digits go to the general scanner.
inline bool KrzObjScanShortIndex(const char*& p, const char* end, std::int32_t& value) noexcept
{
    const char* q = p;
    bool negative = false;
    if (q < end && (*q == '-' || *q == '+')) negative = *q++ == '-';
    const char* digits = q;
    const char* limit = end - q > 9 ? q + 9 : end;
    std::uint32_t magnitude = 0;
    for (std::uint32_t digit = 0; q < limit && (digit = static_cast<unsigned char>(*q) - unsigned('0')) < 10; ++q)
        magnitude = magnitude * 10 + digit;
    if (q == digits || (q < end && static_cast<unsigned char>(*q) - unsigned('0') < 10)) return false;
    value = negative ? -static_cast<std::int32_t>(magnitude) : static_cast<std::int32_t>(magnitude);
    p = q;
    return true;
}

// The plain forms at `p`, each number an optional sign and one to nine digits, the corner ending
// at white space or `end`: true with `p` past the corner and the numbers KrzObjScanCorner gives
// for that token. False, nothing moved, for any other token, and for vertex 0. Inline: a face
// reader calls it for every corner.
inline bool KrzObjScanPlainCorner(const char*& p, const char* end, KrzObjCornerNumbers& numbers) noexcept
{
    const char* q = p;
    std::int32_t vertex = 0, uv = 0, normal = 0;
    bool uvRead = false, normalRead = false;
    if (!KrzObjScanShortIndex(q, end, vertex) || vertex == 0) return false;
    if (q < end && *q == '/') {
        ++q;
        if (q < end && *q == '/') {
            // "v//n"
            ++q;
            if (!KrzObjScanShortIndex(q, end, normal)) return false;
            normalRead = true;
        } else {
            // "v/t" or "v/t/n"
            if (!KrzObjScanShortIndex(q, end, uv)) return false;
            uvRead = true;
            if (q < end && *q == '/') {
                ++q;
                if (!KrzObjScanShortIndex(q, end, normal)) return false;
                normalRead = true;
            }
        }
    }
    if (q < end && !(*q == ' ' || (*q >= '\t' && *q <= '\r'))) return false;
    numbers.vertex = vertex;
    numbers.uv = uv;
    numbers.normal = normal;
    numbers.uvRead = uvRead;
    numbers.normalRead = normalRead;
    p = q;
    return true;
}

} // namespace krzsdk::detail
