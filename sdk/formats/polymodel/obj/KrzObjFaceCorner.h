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

// The plain forms at `p`, each number an optional sign and one to nine digits, the corner ending
// at white space or `end`: true with `p` past the corner and the numbers KrzObjScanCorner gives
// for that token. False, nothing moved, for any other token, and for vertex 0.
bool KrzObjScanPlainCorner(const char*& p, const char* end, KrzObjCornerNumbers& numbers) noexcept;

} // namespace krzsdk::detail
