// OBJ face-corner numbers: the general scanner and the plain-form one.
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

bool IsBlank(char c) noexcept
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// An optional sign and one to nine digits at `p` (so no clamping is ever due); false, nothing
// moved, otherwise. More digits go to the general scanner.
bool ScanShortInt(const char*& p, const char* end, std::int32_t& value) noexcept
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

} // namespace

bool KrzObjScanCorner(const char* token, std::size_t length, KrzObjCornerNumbers& numbers) noexcept
{
    numbers = KrzObjCornerNumbers();
    const char* end = token + length;
    const char* first = static_cast<const char*>(std::memchr(token, '/', length));
    std::int32_t value = 0;
    if (!ScanIndex(token, first != nullptr ? first : end, value) || value == 0) return false;
    numbers.vertex = value;
    if (first == nullptr) return true;
    const char* doubled = nullptr;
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
    numbers.uvRead = ScanIndex(second, next != nullptr ? next : end, numbers.uv);
    if (next != nullptr) {
        const char* third = next + 1;
        const char* stop = static_cast<const char*>(std::memchr(third, '/', static_cast<std::size_t>(end - third)));
        numbers.normalRead = ScanIndex(third, stop != nullptr ? stop : end, numbers.normal);
    }
    return true;
}

bool KrzObjScanPlainCorner(const char*& p, const char* end, KrzObjCornerNumbers& numbers) noexcept
{
    const char* q = p;
    KrzObjCornerNumbers read;
    if (!ScanShortInt(q, end, read.vertex) || read.vertex == 0) return false;
    if (q < end && *q == '/') {
        ++q;
        if (q < end && *q == '/') {
            // "v//n"
            ++q;
            if (!ScanShortInt(q, end, read.normal)) return false;
            read.normalRead = true;
        } else {
            // "v/t" or "v/t/n"
            if (!ScanShortInt(q, end, read.uv)) return false;
            read.uvRead = true;
            if (q < end && *q == '/') {
                ++q;
                if (!ScanShortInt(q, end, read.normal)) return false;
                read.normalRead = true;
            }
        }
    }
    if (q < end && !IsBlank(*q)) return false;
    numbers = read;
    p = q;
    return true;
}

} // namespace krzsdk::detail
