// Text conversions of the qc caches that report a failure instead of yielding an empty text: a
// name, path or value that could not be converted (memory) must fail the operation, never become
// another name.
#pragma once

#include "components/ov/OvString.h"

#include <string>

namespace krzsdk::detail {

// The UTF-8 form of a text; false when it could not be made.
inline bool OvCacheUtf8(const OvWString& text, std::string& out) noexcept
{
    const char* bytes = text.Utf8CStr();
    if (text.Length() > 0 && text.IsNarrowStale()) return false;
    try {
        out.assign(bytes ? bytes : "");
    } catch (...) {
        return false;
    }
    return true;
}

// A text from UTF-8 bytes; false when it could not be made.
inline bool OvCacheFromUtf8(const char* bytes, OvWString& out) noexcept
{
    if (!bytes || !*bytes) {
        out = OvWString();
        return out.Length() == 0;
    }
    const OvWString converted(bytes, OvEncodingUtf8);
    return converted.Length() > 0 && out.Assign(converted);
}

// `a` followed by the others; false when any step could not be made.
inline bool OvCacheJoin(OvWString& out, const OvWString& a, const char16_t* b = nullptr, const char16_t* c = nullptr,
                        const OvWString* d = nullptr) noexcept
{
    OvWString text;
    if (!text.Assign(a)) return false;
    if (b && !text.Append(b)) return false;
    if (c && !text.Append(c)) return false;
    if (d && !text.Append(*d)) return false;
    return out.Assign(text);
}

} // namespace krzsdk::detail
