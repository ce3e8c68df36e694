// Locale-independent number reading and writing for the value text forms: "." is the decimal
// point whatever the process locale. Internal to the foundation; not part of the public headers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace krzsdk::detail {

// strtod in the "C" locale: skips leading blanks, reads the longest number prefix (decimal, hex,
// "inf", "nan"), sets *end to the first character not read (the text itself when nothing was
// read) and *overflow when the magnitude exceeds the double range. text must not be null.
double KrzReadDouble(const char* text, const char** end, bool* overflow = nullptr) noexcept;

// Reads an optional sign and decimal digits after leading blanks into a 64-bit magnitude with
// its sign; false when no digit follows or the magnitude exceeds 2^64 - 1. *end as above.
bool KrzReadDecimal(const char* text, const char** end, bool* negative, std::uint64_t* magnitude) noexcept;

// True when only blanks (space, tab, CR, LF, VT, FF) remain.
bool KrzOnlyBlanks(const char* text) noexcept;

// Bounded text writer over a caller buffer: keeps at most capacity - 1 characters and always
// terminates (capacity >= 1). Appends past the capacity are dropped silently.
class KrzTextSink {
public:
    KrzTextSink(char* buffer, std::size_t capacity) noexcept;
    void Append(const char* text, std::size_t length) noexcept;
    void Append(const char* text) noexcept;
    void Append(char character) noexcept;
    void AppendFixed(double value, int decimals) noexcept;  // printf "%.<decimals>f"
    void AppendSigned(std::int64_t value) noexcept;          // printf "%lld"
    void AppendUnsigned(std::uint64_t value) noexcept;       // printf "%llu"
    std::size_t Length() const noexcept { return mLength; }
    const char* Text() const noexcept { return mBuffer; }

private:
    char* mBuffer;
    std::size_t mCapacity;
    std::size_t mLength = 0;
};

// Largest text of AppendFixed for any double with up to 6 decimals, plus room for a terminator.
inline constexpr std::size_t kKrzFixedTextMax = 330;

} // namespace krzsdk::detail
