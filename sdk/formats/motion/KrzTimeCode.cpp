// Time-code companion files.
#include "formats/motion/KrzTimeCode.h"

#include "foundation/KrzFile.h"
#include "foundation/KrzPortableText.h"
#include "foundation/KrzTextScan.h"

#include <atomic>
#include <cmath>
#include <cstring>

namespace krzsdk {

namespace {

// Turns the first three lines of a small text into a time value and keeps two process-wide
// switches. KrzParseTimeCodeFile reads a bounded prefix of a file and hands it to
// KrzParseTimeCodeText, which cuts it into lines, reads four integers and a rate, and lets the
// second line decide how the frame number is checked and which time mode applies. Neither parser
// looks at the switches: a caller that wants them obeyed asks for them first. They are relaxed
// atomics, so setting one from another thread is no data race but orders no other memory.
std::atomic<bool> gTimeCodeLookup{true};
std::atomic<bool> gTimeCodeLoading{false};

// Counts the characters without the line end. With two bytes for a line end, kLongestFile comes to
// 3 * 257 + 1 = 772 bytes.
constexpr std::size_t kLongestLine = 255;
// Three lines and their line ends are all a valid file can use.
constexpr std::size_t kLongestFile = 3 * (kLongestLine + 2) + 1;

struct Line {
    const char* text;
    std::size_t length;
};

// The next line of [position, end): false at the end or for a line over the limit.
bool NextLine(const char*& position, const char* end, Line& line) noexcept
{
    // A line feed at the very end of the text opens no further line: "a\nb\n" gives two lines and
    // the third call fails.
    if (position >= end) return false;
    const void* feed = std::memchr(position, '\n', static_cast<std::size_t>(end - position));
    const char* stop = feed != nullptr ? static_cast<const char*>(feed) : end;
    line.text = position;
    line.length = static_cast<std::size_t>(stop - position);
    // Takes off one carriage return, so texts with "\r\n" and "\n" line ends give the same lines
    // and the same length check.
    if (line.length > 0 && line.text[line.length - 1] == '\r') --line.length;
    position = feed != nullptr ? stop + 1 : end;
    return line.length <= kLongestLine;
}

// "%d:%d:%d:%d".
bool ReadTimeCode(const Line& line, std::int32_t (&parts)[4]) noexcept
{
    KrzTextCursor cursor(line.text, line.text + line.length);
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (cursor.AtEnd() || *cursor.position != ':') return false;
            ++cursor.position;
        }
        if (!KrzScanInt(cursor, parts[i], false)) return false;
    }
    return true;
}

KrzTimeMode ModeForRate(std::int64_t rate) noexcept
{
    // The caller has already cut the rate to a whole number, so 29.97 arrives as 29. A rate
    // without a case gives Default, which the "SMPTE" branch accepts and the "System Clock" branch
    // refuses.
    switch (rate) {
    case 24: return KrzTimeMode::Frames24;
    case 25: return KrzTimeMode::PAL;
    case 29: return KrzTimeMode::NTSC_DropFrame;
    case 30: return KrzTimeMode::Frames30;
    case 50: return KrzTimeMode::Frames50;
    case 60: return KrzTimeMode::Frames60;
    case 72: return KrzTimeMode::Frames72;
    case 96: return KrzTimeMode::Frames96;
    case 100: return KrzTimeMode::Frames100;
    case 120: return KrzTimeMode::Frames120;
    case 1000: return KrzTimeMode::Frames1000;
    default: return KrzTimeMode::Default;
    }
}

bool StartsWith(const Line& line, const char* prefix, bool ignoreCase) noexcept
{
    const std::size_t length = std::strlen(prefix);
    if (line.length < length) return false;
    return ignoreCase ? KrzStrNICmp(line.text, prefix, length) == 0 : std::memcmp(line.text, prefix, length) == 0;
}

} // namespace

bool KrzGetTimeCodeLookup() noexcept
{
    return gTimeCodeLookup.load(std::memory_order_relaxed);
}

void KrzSetTimeCodeLookup(bool on) noexcept
{
    gTimeCodeLookup.store(on, std::memory_order_relaxed);
}

bool KrzGetTimeCodeLoading() noexcept
{
    return gTimeCodeLoading.load(std::memory_order_relaxed);
}

void KrzSetTimeCodeLoading(bool on) noexcept
{
    gTimeCodeLoading.store(on, std::memory_order_relaxed);
}

bool KrzParseTimeCodeText(const char* text, std::size_t length, KrzTimeValue& time) noexcept
{
    if (text == nullptr) return false;
    const char* position = text;
    const char* end = text + length;
    Line lines[3];
    for (Line& line : lines)
        if (!NextLine(position, end, line)) return false;
    std::int32_t parts[4] = {0, 0, 0, 0};
    if (!ReadTimeCode(lines[0], parts)) return false;
    const std::int32_t frames = parts[3];
    if (frames < 0) return false;
    // The rate as a "%f" reads it: single precision.
    KrzTextCursor cursor(lines[2].text, lines[2].text + lines[2].length);
    double read = 0.0;
    // The limit of 1e9 also protects the cast to a 64-bit integer below, which is undefined for
    // values out of range.
    if (!KrzScanDouble(cursor, read) || !std::isfinite(read) || std::fabs(read) > 1e9) return false;
    const float rate = static_cast<float>(read);
    const KrzTimeMode selected = ModeForRate(static_cast<std::int64_t>(rate));
    KrzTimeMode mode = KrzTimeMode::Default;
    if (StartsWith(lines[1], "SMPTE", false)) {
        // Compares with the rate before it is cut: at 29.97, frame 29 passes and frame 30 fails.
        if (static_cast<float>(frames) > rate) return false;
        mode = selected;
    } else if (StartsWith(lines[1], "EBU", false)) {
        // Here the mode does not depend on the rate in line three, though that line must still
        // hold a readable number. PAL numbers its 25 frames 0 to 24.
        if (frames > 24) return false;
        mode = KrzTimeMode::PAL;
    } else if (StartsWith(lines[1], "System Clock", true)) {
        if (static_cast<float>(frames) > rate || selected == KrzTimeMode::Default) return false;
        mode = selected;
    } else {
        return false;
    }
    KrzTimeValue result = time;
    result.SetTime(parts[0], parts[1], parts[2], frames, 0, mode);
    time = result;
    return true;
}

bool KrzParseTimeCodeFile(const char* path, KrzTimeValue& time) noexcept
{
    KrzFile file;
    if (path == nullptr || !file.Open(path, KrzFile::ReadOnly, false)) return false;
    char text[kLongestFile + 1];
    // The length goes to the parser with the buffer, so no terminator is added. Length 0 fails at
    // the first line.
    const std::size_t length = file.Read(text, kLongestFile);
    file.Close();
    // A file longer than three lines can hold may still be valid: only its first lines count.
    return KrzParseTimeCodeText(text, length, time);
}

} // namespace krzsdk
