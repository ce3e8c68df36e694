// Number and word scanning over a bounded text span in the "C" form whatever the process locale:
// "." is the decimal point and nothing reads at or past the span's end. Used by the text readers
// of the polygon-model and motion formats; safe for untrusted text.
#pragma once

#include <cstddef>
#include <cstdint>

namespace krzsdk {

// A cursor over a text span for number scanning; never reads at or past `end`.
struct KrzTextCursor {
    const char* position;
    const char* end;

    KrzTextCursor(const char* text, const char* textEnd) noexcept : position(text), end(textEnd) {}
    explicit KrzTextCursor(const char* text) noexcept;
    void SkipBlanks() noexcept
    {
        while (position < end && (*position == ' ' || (*position >= '\t' && *position <= '\r'))) ++position;
    }
    bool AtEnd() const noexcept { return position >= end; }
};

// As "%lf": skips white space and reads the longest number in the "C" form (sign, digits, ".",
// exponent, "inf", "nan", hexadecimal); false, cursor unchanged, when no number starts there.
bool KrzScanDouble(KrzTextCursor& cursor, double& value) noexcept;
// As "%d": skips white space, reads a sign and decimal digits; values beyond the 32-bit range are
// clamped, or with `clamp` false refused. False, cursor unchanged, when no digit follows (or a
// refused value was read).
bool KrzScanInt(KrzTextCursor& cursor, std::int32_t& value, bool clamp = true) noexcept;
// The next word (bytes up to white space) after skipping white space; false when none is left.
bool KrzScanWord(KrzTextCursor& cursor, const char*& word, std::size_t& length) noexcept;

} // namespace krzsdk
