// OBJ face-corner numbers: the general scanner (the plain-form one is inline in the header).
#include "formats/polymodel/obj/KrzObjFaceCorner.h"

#include "foundation/KrzTextScan.h"

#include <cstring>

namespace krzsdk::detail {

namespace {

// "%d" over a span that need not be NUL-terminated; false when it does not start with a number.
bool ScanIndex(const char* text, const char* end, std::int32_t& value) noexcept
{
    KrzTextCursor cursor(text, end);
    return KrzScanInt(cursor, value);
}

} // namespace

bool KrzObjScanCorner(const char* token, std::size_t length, KrzObjCornerNumbers& numbers) noexcept
{
    // Cleared first, so after a refusal the caller finds zeros and false flags rather than the
    // numbers of an earlier corner.
    numbers = KrzObjCornerNumbers();
    const char* end = token + length;
    const char* first = static_cast<const char*>(std::memchr(token, '/', length));
    std::int32_t value = 0;
    // The vertex part ends at the first "/", or at the token's end when there is none. OBJ numbers
    // start at 1, so a 0 refuses the corner just as a missing number does.
    if (!ScanIndex(token, first != nullptr ? first : end, value) || value == 0) return false;
    numbers.vertex = value;
    if (first == nullptr) return true;
    const char* doubled = nullptr;
    // The whole token is searched, not just the place after the vertex: "1/2//3" gives vertex 1,
    // normal 3 and no texture coordinate.
    for (const char* p = token; p + 1 < end; ++p) {
        if (p[0] == '/' && p[1] == '/') {
            doubled = p;
            break;
        }
    }
    if (doubled != nullptr) {
        const char* start = doubled + 2;
        const char* stop = static_cast<const char*>(std::memchr(start, '/', static_cast<std::size_t>(end - start)));
        numbers.normalRead = ScanIndex(start, stop != nullptr ? stop : end, numbers.normal);
        return true;
    }
    const char* second = first + 1;
    const char* next = static_cast<const char*>(std::memchr(second, '/', static_cast<std::size_t>(end - second)));
    // An empty or non-numeric part clears the flag without refusing the corner: "7/" still returns
    // true with vertex 7.
    numbers.uvRead = ScanIndex(second, next != nullptr ? next : end, numbers.uv);
    if (next != nullptr) {
        const char* third = next + 1;
        const char* stop = static_cast<const char*>(std::memchr(third, '/', static_cast<std::size_t>(end - third)));
        numbers.normalRead = ScanIndex(third, stop != nullptr ? stop : end, numbers.normal);
    }
    return true;
}

} // namespace krzsdk::detail
