// Date-time value: range checks, text form and the UTC clock.
#include "foundation/KrzDateTime.h"

#include "foundation/detail/KrzNumberText.h"

#include <ctime>
#include <time.h>

namespace krzsdk {

namespace {

bool InRange(int value, int low, int high) noexcept
{
    return value >= low && value <= high;
}

// The year limit of 32767 is the largest value an int16_t holds, so the narrowing casts behind
// this check lose nothing. Day and month start at 1, which is what sets a cleared value, with day
// 0 and month 0, apart from a real date.
bool DateInRange(int day, int month, int year) noexcept
{
    return InRange(day, 1, 31) && InRange(month, 1, 12) && InRange(year, 0, 32767);
}

bool TimeInRange(int hour, int minute, int second, int millisecond) noexcept
{
    return InRange(hour, 0, 23) && InRange(minute, 0, 59) && InRange(second, 0, 59) &&
           InRange(millisecond, 0, 999);
}

bool IsBlank(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One "%<width>d" conversion of the formatted scanner: blanks skipped, then at most width
// characters of an optional sign and digits, at least one digit.
bool ScanInt(const char*& p, int width, int& value) noexcept
{
    while (IsBlank(*p)) ++p;
    // The sign counts towards the width: at width 2, "-5" uses it up, while "+12" yields 1 and
    // leaves the "2" behind, where the next separator then fails to match.
    int used = 0;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
        ++used;
    }
    int digits = 0;
    int result = 0;
    while (used < width && *p >= '0' && *p <= '9') {
        // The widths passed in are at most 5, so the result stays at or below 99999 and cannot
        // overflow an int.
        result = result * 10 + (*p - '0');
        ++p;
        ++used;
        ++digits;
    }
    // On failure p has already moved past blanks and perhaps a sign, so the caller has to give up
    // the parse rather than retry from p.
    if (digits == 0) return false;
    value = negative ? -result : result;
    return true;
}

// A literal of the format; a blank in the format matches any run of blanks, none included.
bool ScanLiteral(const char*& p, char literal) noexcept
{
    if (literal == ' ') {
        while (IsBlank(*p)) ++p;
        return true;
    }
    if (*p != literal) return false;
    ++p;
    return true;
}

// Collects the digits from the lowest up, then emits them in reverse. The width is a minimum and
// cuts nothing: 7 at width 3 gives "007", and year 12024 at width 4 keeps its five digits. The
// value must not be negative, which ToString ensures by testing IsValid first.
void AppendPadded(detail::KrzTextSink& sink, int value, int width) noexcept
{
    char digits[8];
    int count = 0;
    // The body runs once even for 0, so a zero field still has a digit.
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && count < 8);
    for (int i = count; i < width; ++i) sink.Append('0');
    while (count > 0) sink.Append(digits[--count]);
}

} // namespace

KrzDateTime::KrzDateTime(int day, int month, int year, int hour, int minute, int second,
                         int millisecond) noexcept
{
    // Returning early leaves the member defaults in place; their day 0 makes IsValid answer false.
    if (!DateInRange(day, month, year) || !TimeInRange(hour, minute, second, millisecond)) return;
    mDay = static_cast<std::uint8_t>(day);
    mMonth = static_cast<std::uint8_t>(month);
    mYear = static_cast<std::int16_t>(year);
    mHour = static_cast<std::uint8_t>(hour);
    mMinute = static_cast<std::uint8_t>(minute);
    mSecond = static_cast<std::uint8_t>(second);
    mMillisecond = static_cast<std::uint16_t>(millisecond);
}

void KrzDateTime::Clear() noexcept
{
    *this = KrzDateTime();
}

bool KrzDateTime::IsValid() const noexcept
{
    return DateInRange(mDay, mMonth, mYear) && TimeInRange(mHour, mMinute, mSecond, mMillisecond);
}

void KrzDateTime::SetDate(int day, int month, int year) noexcept
{
    // The stored time is checked together with the new date. A cleared value holds 00:00:00.000,
    // which is in range, so a date can be set on it directly.
    if (!DateInRange(day, month, year) || !TimeInRange(mHour, mMinute, mSecond, mMillisecond)) {
        Clear();
        return;
    }
    mDay = static_cast<std::uint8_t>(day);
    mMonth = static_cast<std::uint8_t>(month);
    mYear = static_cast<std::int16_t>(year);
}

void KrzDateTime::SetTime(int hour, int minute, int second, int millisecond) noexcept
{
    // The stored date must already be valid. On a cleared value day 0 fails the check and the new
    // time is dropped, so call SetDate before SetTime.
    if (!TimeInRange(hour, minute, second, millisecond) || !DateInRange(mDay, mMonth, mYear)) {
        Clear();
        return;
    }
    mHour = static_cast<std::uint8_t>(hour);
    mMinute = static_cast<std::uint8_t>(minute);
    mSecond = static_cast<std::uint8_t>(second);
    mMillisecond = static_cast<std::uint16_t>(millisecond);
}

KrzDateTime KrzDateTime::Now() noexcept
{
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) return KrzDateTime();
    std::tm parts{};
    const std::time_t seconds = now.tv_sec;
    if (gmtime_r(&seconds, &parts) == nullptr) return KrzDateTime();
    // The tm structure counts months from 0 and years from 1900. A leap second arrives as 60,
    // which the constructor would refuse by clearing the value, so it is held at 59. Dividing the
    // nanoseconds truncates: 999,999,999 gives 999 and never 1000.
    return KrzDateTime(parts.tm_mday, parts.tm_mon + 1, parts.tm_year + 1900, parts.tm_hour, parts.tm_min,
                       parts.tm_sec > 59 ? 59 : parts.tm_sec, static_cast<int>(now.tv_nsec / 1000000));
}

KrzString KrzDateTime::ToString() const noexcept
{
    if (!IsValid()) return KrzString();
    // The longest text has a five-digit year and takes 24 characters, one less than the buffer.
    char text[25];
    detail::KrzTextSink sink(text, sizeof(text));
    AppendPadded(sink, mDay, 2);
    sink.Append('/');
    AppendPadded(sink, mMonth, 2);
    sink.Append('/');
    AppendPadded(sink, mYear, 4);
    sink.Append(' ');
    AppendPadded(sink, mHour, 2);
    sink.Append(':');
    AppendPadded(sink, mMinute, 2);
    sink.Append(':');
    AppendPadded(sink, mSecond, 2);
    sink.Append('.');
    AppendPadded(sink, mMillisecond, 3);
    return KrzString(text, sink.Length());
}

bool KrzDateTime::FromString(const char* text) noexcept
{
    if (text == nullptr) return false;
    // The year takes up to five digits so that years 10000-32767, which the text form writes
    // with five, read back.
    static constexpr int kWidths[7] = {2, 2, 5, 2, 2, 2, 3};
    static constexpr char kSeparators[6] = {'/', '/', ' ', ':', ':', '.'};
    int fields[7] = {};
    const char* p = text;
    for (int i = 0; i < 7; ++i) {
        // Separator i - 1 stands before field i, so the first field has none and nothing is
        // checked after the last one.
        if (i > 0 && !ScanLiteral(p, kSeparators[i - 1])) return false;
        if (!ScanInt(p, kWidths[i], fields[i])) return false;
    }
    // The constructor does the range check: a field such as -1 scans well but produces a cleared
    // value, which the next line rejects before anything is assigned.
    const KrzDateTime parsed(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6]);
    if (!parsed.IsValid()) return false;
    *this = parsed;
    return true;
}

bool KrzDateTime::operator==(const KrzDateTime& other) const noexcept
{
    return mMillisecond == other.mMillisecond && mYear == other.mYear && mMonth == other.mMonth &&
           mDay == other.mDay && mHour == other.mHour && mMinute == other.mMinute && mSecond == other.mSecond;
}

} // namespace krzsdk
