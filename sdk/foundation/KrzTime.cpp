// Time values, the time-mode table and the global time state.
#include "foundation/KrzTime.h"

#include "foundation/KrzString.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

namespace krzsdk {

namespace {

using Wide = __int128;

constexpr int32_t kModeCount = KrzTimeModeTable::EntryCount;

// Ticks of one frame in NTSC rates, truncated; the compositions add the lost fractions back.
constexpr int64_t kNtscFrame = 1541078138LL;
// Exactly half of kNtscFrame, so two fields make up one truncated frame.
constexpr int64_t kNtscField = 770539069LL;
// This second, minute and hour are whole multiples of the truncated frame, 30 x 1541078138 here,
// so splitting a time never leaves a 30th frame in a second.
constexpr int64_t kNtscSecond = 46232344140LL; // 30 NTSC frames
constexpr int64_t kNtscMinute = 2773940648400LL;
constexpr int64_t kNtscHour = 166436438904000LL;
constexpr int64_t kDropHour = 166270002465096LL;  // 6 blocks
constexpr int64_t kDropBlock = 27711667077516LL;  // 17,982 frames: ten minutes of drop-frame time code
// 24 truncated film frames, 24 x 1926347673, for the same reason as the NTSC second.
constexpr int64_t kFilmSecond = 46232344152LL;
constexpr int64_t kFilmMinute = 2773940649120LL;
constexpr int64_t kFilmHour = 166436438947200LL;

// Ticks per frame by mode; the custom entry is kept in gCustomTicksPerFrame.
constexpr int64_t kTicksPerFrame[kModeCount] = {
    0,          384884650,  461861580,  769769300,  923723160,  962211625,
    1539538600, 0,          kNtscFrame, kNtscFrame, 1847446320, 1924423250,
    46186158,   1926347673, 0,          481105812,  641474416,  770539069,
};

// Indexed by mode value. The extra last name belongs to the count value itself, which
// KrzGetTimeModeName accepts as an index.
constexpr const char* kModeNames[kModeCount + 1] = {
    "Default",        "Frames120",      "Frames100", "Frames60",       "Frames50",   "Frames48",
    "Frames30",       "Frames30_DROP",  "NTSC_DropFrame", "NTSC_FullFrame", "PAL", "Frames24",
    "Frames1000",     "Film_FullFrame", "Custom",    "Frames96",       "Frames72",   "Frames5994",
    "TimeModeCount",
};

constexpr double kInitialCustomRate = 12.5;

// Indexed by mode value, so the order must follow the enum. Entries 0 and 7 are placeholders
// marked Default, with no names. The custom entry's short name points into this same object, so
// SetCustomRate can rewrite it in place and the table must not be copied elsewhere.
KrzTimeModeTable gTable = {
    {
        {0.0, nullptr, KrzTimeMode::Default, 0, nullptr, 0},
        {120.0, "120", KrzTimeMode::Frames120, 8, "120 fps", 3},
        {100.0, "100", KrzTimeMode::Frames100, 7, "100 fps", 3},
        {60.0, "60", KrzTimeMode::Frames60, 6, "60 fps", 3},
        {50.0, "50", KrzTimeMode::Frames50, 5, "50 fps", 3},
        {48.0, "48", KrzTimeMode::Frames48, 0, "48 fps", 3},
        {30.0, "30", KrzTimeMode::Frames30, 3, "30 fps", 3},
        {0.0, nullptr, KrzTimeMode::Default, 0, nullptr, 0},
        {30000.0 / 1001.0, "29.97 drop", KrzTimeMode::NTSC_DropFrame, 4, "NTSC Drop", 3},
        {30000.0 / 1001.0, "29.97 full", KrzTimeMode::NTSC_FullFrame, 9, "NTSC Full", 3},
        {25.0, "25", KrzTimeMode::PAL, 2, "PAL", 3},
        {24.0, "24", KrzTimeMode::Frames24, 1, "24 fps", 3},
        {1000.0, "1000", KrzTimeMode::Frames1000, 11, "1000 fps", 0},
        {24000.0 / 1001.0, "23.976", KrzTimeMode::Film_FullFrame, 0, "23.976 fps", 3},
        {kInitialCustomRate, gTable.customShortName, KrzTimeMode::Custom, 0, "Custom", 3},
        {96.0, "96", KrzTimeMode::Frames96, 0, "96 fps", 3},
        {72.0, "72", KrzTimeMode::Frames72, 0, "72 fps", 3},
        {60000.0 / 1001.0, "59.94", KrzTimeMode::Frames5994, 0, "59.94 fps", 3},
    },
    {},
};

// Kept in step with the custom entry's rate by SetCustomRate. At 12.5 frames per second it is
// 46186158000 / 12.5 = 3694892640 ticks.
int64_t gCustomTicksPerFrame = static_cast<int64_t>(46186158000.0 / kInitialCustomRate);
const KrzTimeModeInfo* gCurrentEntry = nullptr; // null until set: the Frames30 entry
// Starts at Frames30 to match the entry used while gCurrentEntry is null, so setting Frames30
// first may be skipped as a repeat without changing the result.
int32_t gLastModeSet = static_cast<int32_t>(KrzTimeMode::Frames30);
int32_t gGlobalProtocol = static_cast<int32_t>(KrzTimeProtocol::FrameCount);

constexpr int32_t ToInt(KrzTimeMode mode) { return static_cast<int32_t>(mode); }

const KrzTimeModeInfo& CurrentEntry()
{
    return gCurrentEntry ? *gCurrentEntry : gTable.entries[ToInt(KrzTimeMode::Frames30)];
}

// Default stands for the global mode. Other values pass through unchecked, so the result may still
// be unsupported and has to be tested by IsSupported or a zero frame length.
int32_t ResolveMode(KrzTimeMode mode)
{
    return mode == KrzTimeMode::Default ? ToInt(CurrentEntry().mode) : ToInt(mode);
}

int32_t ResolveProtocol(KrzTimeProtocol protocol)
{
    return protocol == KrzTimeProtocol::DefaultProtocol ? gGlobalProtocol : static_cast<int32_t>(protocol);
}

// Modes 1 to 17 except 7, which has a name but no frame length.
bool IsSupported(int32_t mode) { return mode >= 1 && mode < kModeCount && mode != 7; }

// Returns 0 for an unsupported mode; callers that divide by the result test for that first.
int64_t TicksPerFrameOf(int32_t mode)
{
    if (!IsSupported(mode))
        return 0;
    return mode == ToInt(KrzTimeMode::Custom) ? gCustomTicksPerFrame : kTicksPerFrame[mode];
}

constexpr Wide kWideInfinite = KrzTimeValue::InfiniteTicks;
constexpr Wide kWideMinusInfinite = KrzTimeValue::MinusInfiniteTicks;

// Used when reading text, where a value out of range is refused; the setters and operators use
// ClampTicks instead.
bool FitsTicks(Wide value) { return value >= kWideMinusInfinite && value <= kWideInfinite; }

int64_t ClampTicks(Wide value)
{
    if (value > kWideInfinite)
        return KrzTimeValue::InfiniteTicks;
    if (value < kWideMinusInfinite)
        return KrzTimeValue::MinusInfiniteTicks;
    return static_cast<int64_t>(value);
}

// Truncates toward zero. The range tests must come before the cast, because converting a double
// that does not fit into an integer is undefined in C++; NaN becomes 0.
int64_t ClampDoubleToTicks(double value)
{
    if (std::isnan(value))
        return 0;
    // 2^63 is the first double beyond the tick range.
    if (value >= 9223372036854775808.0)
        return KrzTimeValue::InfiniteTicks;
    if (value <= -9223372036854775808.0)
        return KrzTimeValue::MinusInfiniteTicks;
    return static_cast<int64_t>(value);
}

// Composition in 128 bits: 32-bit hours and 64-bit frame counts cannot overflow it.
bool ComposeWide(int32_t hours, int32_t minutes, int32_t seconds, int64_t frames, int32_t field, int32_t mode,
                 Wide& result)
{
    // The parts need not be normalised: 90 minutes simply add up, and negative parts subtract.
    const Wide s = (Wide(hours) * 60 + minutes) * 60 + seconds;
    const Wide f = frames;
    switch (mode) {
    // These modes have a whole number of ticks per frame, so no fraction is added back. The field
    // is ignored.
    case 1: case 2: case 3: case 4: case 5: case 12: case 14:
        result = s * KrzTimeValue::TicksPerSecond + f * TicksPerFrameOf(mode);
        return true;
    case 15:
        // A frame lasts 481105812.5 ticks, so each pair of frames gets one tick back: 96 frames
        // give 46186157952 + 48 = 46186158000, exactly one second.
        result = s * KrzTimeValue::TicksPerSecond + f * 481105812 + f / 2;
        return true;
    case 16:
        // A frame lasts 641474416 and two thirds ticks, so three frames get two ticks back:
        // 1924423248 + 2 = 1924423250.
        result = s * KrzTimeValue::TicksPerSecond + f * 641474416 + (2 * f) / 3;
        return true;
    case 6:
        // Counted in fields, two to a frame. One second, 2 frames and field 1 make (30 + 2) x 2 +
        // 1 = 65 fields, or 50035004500 ticks.
        result = ((s * 30 + f) * 2 + field) * 769769300;
        return true;
    case 10:
        result = ((s * 25 + f) * 2 + field) * 923723160;
        return true;
    case 11:
        result = (s * 24 + f) * 1924423250;
        return true;
    case 9:
        // Each frame lost 0.6 tick to truncation, so 10 frames give 15410781380 + 6. Only the
        // frames argument is corrected; seconds stay 30 truncated frames long, which is the length
        // SplitTicks divides by.
        result = ((s * 30 + f) * 2 + field) * kNtscField + (6 * f) / 10;
        return true;
    case 13:
        // A film frame lasts 1926347673.25 ticks, so every fourth frame adds one tick. A field is
        // half a frame, rounded down.
        result = (s * 24 + f) * 1926347673 + Wide(field) * 963173836 + f / 4;
        return true;
    case 17:
        // Here a frame is as long as an NTSC field and the field argument is half of that. The
        // lost fraction is 0.3 tick per frame, so 10 frames add (60 / 10) / 2 = 3 ticks.
        result = s * kNtscSecond + f * kNtscField + (Wide(field) * kNtscField) / 2 + ((6 * f) / 10) / 2;
        return true;
    case 8: {
        // Drop frame: frames 0 and 1 of every minute but each tenth do not exist.
        const Wide blocks = Wide(6) * hours + minutes / 10;
        const Wide minuteInBlock = minutes % 10;
        // A ten-minute block is 17,982 frames, hence 35,964 fields.
        const Wide base = (blocks * 35964 + field) * kNtscField;
        // The first minute of a block drops nothing, so its frames count straight on at 30 per
        // second.
        if (minuteInBlock == 0) {
            result = base + (Wide(30) * seconds + f) * kNtscFrame + (6 * f) / 10;
            return true;
        }
        // With the next lines this makes second 0 start at frame 0 of the minute and any later
        // second s at 30 x s - 2, since two labels are missing. 00:01:01;00 gives 2 x (0 + 14) + 0
        // = 28, because second 0 held only frames 2 to 29.
        const Wide previousSeconds = seconds >= 1 ? Wide(seconds) - 1 : 0;
        // In second 0 the first existing label is 2, so 2 maps to frame 0. The missing labels 0
        // and 1 are raised to that same frame.
        Wide frameInSecond = seconds == 0 ? f - 2 : f;
        if (frameInSecond < 0)
            frameInSecond = 0;
        const Wide frameInMinute = 2 * (previousSeconds + Wide(14) * seconds) + frameInSecond;
        // Minute 0 of the block has 1800 frames and the others 1798. Minute 3 therefore starts at
        // frame 1800 + 2 x 1798 = 5396.
        const Wide frameInBlock = 1800 + (minuteInBlock - 1) * 1798 + frameInMinute;
        result = base + frameInBlock * kNtscFrame + (6 * frameInMinute) / 10;
        return true;
    }
    default:
        return false;
    }
}

// Floor division for a positive divisor: the remainder is never negative.
int64_t FloorDivide(int64_t value, int64_t divisor, int64_t& remainder)
{
    // C++ division truncates toward zero, so a negative remainder is moved up by one divisor: -7
    // by 3 goes from -2 rest -1 to -3 rest 2.
    int64_t quotient = value / divisor;
    remainder = value % divisor;
    if (remainder < 0) {
        --quotient;
        remainder += divisor;
    }
    return quotient;
}

// For a negative time only the hours are negative; the other parts count upward from that hour.
// The residual is in hundredths of a frame, 0 to 99.
struct SplitParts {
    int32_t hours = 0, minutes = 0, seconds = 0, frames = 0, field = 0, residual = 0;
};

// Takes a tick count apart from hours down, each step dividing what the step before left over. An
// unsupported mode returns false with every part zero, which GetResidual relies on because it
// ignores the result.
bool SplitTicks(int64_t ticks, int32_t mode, SplitParts& out)
{
    out = SplitParts{};
    if (!IsSupported(mode))
        return false;

    int64_t hour = KrzTimeValue::TicksPerHour, minute = KrzTimeValue::TicksPerMinute;
    int64_t second = KrzTimeValue::TicksPerSecond;
    int64_t frame = TicksPerFrameOf(mode), fieldLength = 0, residualDivisor = 0;
    switch (mode) {
    case 6: frame = 1539538600; fieldLength = 769769300; break;
    case 8: case 9: frame = kNtscFrame; fieldLength = kNtscField; break;
    case 10: frame = 1847446320; fieldLength = 923723160; break;
    case 13: frame = 1926347673; fieldLength = 963173836; break;
    case 17: frame = kNtscField; fieldLength = 385269534; break;
    default: break;
    }
    // The exact second is not a whole number of truncated frames in these modes, so their own
    // hour, minute and second lengths replace the exact ones.
    if (mode == 8 || mode == 9 || mode == 17) {
        hour = kNtscHour;
        minute = kNtscMinute;
        second = kNtscSecond;
    } else if (mode == 13) {
        hour = kFilmHour;
        minute = kFilmMinute;
        second = kFilmSecond;
    }
    // Zero when the mode has no fields. With fields the residual is still measured against the
    // whole frame, not the field.
    residualDivisor = fieldLength ? frame : 0;

    int64_t r = 0;
    if (mode == 8) {
        // Floor division keeps the rest between 0 and one hour, so the plain divisions below work
        // for negative times too.
        out.hours = static_cast<int32_t>(FloorDivide(ticks, kDropHour, r));
        const int64_t block = r / kDropBlock;
        r -= block * kDropBlock;
        // Two dropped frames for each minute of the block past its first.
        r += 2 * kNtscFrame * ((r - 2 * kNtscFrame) / (1798 * kNtscFrame));
        // Putting the missing labels back lets plain minutes of 1800 frames be divided out. Frame
        // 1800 of a block becomes 1802, which is minute 1 with 2 frames left, or 00:01:00;02;
        // frame 1799 is unchanged and gives 00:00:59;29.
        const int64_t minuteInBlock = r / kNtscMinute;
        out.minutes = static_cast<int32_t>(minuteInBlock + 10 * block);
        r -= minuteInBlock * kNtscMinute;
    } else {
        out.hours = static_cast<int32_t>(FloorDivide(ticks, hour, r));
        out.minutes = static_cast<int32_t>(r / minute);
        r -= out.minutes * minute;
    }
    out.seconds = static_cast<int32_t>(r / second);
    r -= out.seconds * second;
    out.frames = static_cast<int32_t>(r / frame);
    r -= out.frames * frame;
    if (fieldLength) {
        // Two truncated fields can be a tick shorter than the frame: the last tick stays in field 1.
        out.field = r / fieldLength >= 1 ? 1 : 0;
        // Removing the field first leaves a rest below half a frame, and field 1 adds 50 back. In
        // Frames30 a rest of 1154653950 ticks is field 1 plus 384884650, so the residual is 25 +
        // 50 = 75.
        r -= out.field * fieldLength;
        out.residual = static_cast<int32_t>((r * 100) / residualDivisor + 50 * out.field);
    } else {
        out.residual = static_cast<int32_t>(((r * 100) / frame) % 100);
    }
    return true;
}

// --- Locale-independent text helpers -----------------------------------------------------------------

// Fixed buffer writer; every text of this file fits in its 64 bytes.
struct TextWriter {
    // Has no initial value, so Clear must run before the text is read, or an empty writer would
    // not be a terminated string.
    char text[64];
    size_t length = 0;

    void Char(char c)
    {
        // Keeps one byte for the terminator; characters beyond that are dropped without notice.
        if (length + 1 < sizeof(text))
            text[length++] = c;
        text[length] = '\0';
    }
    void Text(const char* s)
    {
        while (*s)
            Char(*s++);
    }
    // printf "%0<width>lld": the width counts the sign, zeros go after it.
    void Int(int64_t value, int width = 0)
    {
        char digits[24];
        int count = 0;
        // Subtracting as unsigned gives the right magnitude even for the lowest 64-bit value,
        // which has no positive counterpart.
        uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        do {
            digits[count++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude);
        // The sign takes one place of the width, so -5 at width 3 is written as "-05".
        int padding = width - count - (value < 0 ? 1 : 0);
        if (value < 0)
            Char('-');
        for (; padding > 0; --padding)
            Char('0');
        // The digits were collected lowest first and are written back to front.
        while (count)
            Char(digits[--count]);
    }
    void Clear()
    {
        length = 0;
        text[0] = '\0';
    }
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// NoMatch lets a caller try another form of the text, while OutOfRange makes it refuse the text.
// In both cases cursor and value stay as they were.
enum class ScanResult { Ok, NoMatch, OutOfRange };

// scanf "%d": optional white space and sign, then digits; beyond 32 bits is out of range.
ScanResult ScanInt(const char*& cursor, int32_t& value)
{
    const char* p = cursor;
    while (IsSpace(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (!IsDigit(*p))
        return ScanResult::NoMatch;
    int64_t magnitude = 0;
    bool outOfRange = false;
    for (; IsDigit(*p); ++p) {
        magnitude = magnitude * 10 + (*p - '0');
        // Holding the magnitude at 2^31 keeps a long run of digits from overflowing 64 bits while
        // the rest is still consumed.
        if (magnitude > int64_t(INT32_MAX) + 1) {
            outOfRange = true;
            magnitude = int64_t(INT32_MAX) + 1;
        }
    }
    // 2147483648 is accepted only with a minus sign, as the lowest 32-bit value.
    if (outOfRange || (!negative && magnitude > INT32_MAX))
        return ScanResult::OutOfRange;
    value = static_cast<int32_t>(negative ? -magnitude : magnitude);
    cursor = p;
    return ScanResult::Ok;
}

// scanf "%lf" for decimal numbers (no hexadecimal, infinity or NaN texts), with "." as decimal point
// whatever the process locale.
ScanResult ScanDouble(const char*& cursor, double& value)
{
    const char* p = cursor;
    while (IsSpace(*p))
        ++p;
    // The sign is remembered here and applied at the end, because std::from_chars does not accept
    // a leading "+".
    const char* start = p;
    if (*p == '+' || *p == '-')
        ++p;
    const char* digitsStart = p;
    bool anyDigit = false;
    while (IsDigit(*p)) {
        ++p;
        anyDigit = true;
    }
    // Digits may stand on either side of the point, so "5." and ".5" are numbers but "." alone is
    // not.
    if (*p == '.') {
        ++p;
        while (IsDigit(*p)) {
            ++p;
            anyDigit = true;
        }
    }
    if (!anyDigit)
        return ScanResult::NoMatch;
    // The exponent belongs to the number only if a digit follows; "2e" reads 2 and leaves the
    // cursor on the "e".
    if (*p == 'e' || *p == 'E') {
        const char* e = p + 1;
        if (*e == '+' || *e == '-')
            ++e;
        if (IsDigit(*e)) {
            while (IsDigit(*e))
                ++e;
            p = e;
        }
    }
    double magnitude = 0.0;
    const auto [end, error] = std::from_chars(digitsStart, p, magnitude, std::chars_format::general);
    if (error == std::errc::result_out_of_range || !std::isfinite(magnitude))
        return ScanResult::OutOfRange;
    // std::from_chars has to stop exactly where the scan above did, otherwise the text does not
    // count as a number.
    if (error != std::errc() || end != p)
        return ScanResult::NoMatch;
    value = *start == '-' ? -magnitude : magnitude;
    cursor = p;
    return ScanResult::Ok;
}

const char* SkipSpaces(const char* p)
{
    while (IsSpace(*p))
        ++p;
    return p;
}

// "%g" with "." as decimal point.
void FormatShortRate(double rate, char* buffer, size_t size)
{
    // One byte is held back for the terminator. If the rate does not fit, the buffer becomes an
    // empty string.
    const auto [end, error] = std::to_chars(buffer, buffer + size - 1, rate, std::chars_format::general, 6);
    *(error == std::errc() ? end : buffer) = '\0';
}

// Changes rate, frame length and short name together so that they always describe the same rate.
// Callers check the rate with KrzIsValidCustomFrameRate first, so the division gives whole ticks
// and the cast loses nothing.
void SetCustomRate(double rate)
{
    gTable.entries[ToInt(KrzTimeMode::Custom)].frameRate = rate;
    gCustomTicksPerFrame = static_cast<int64_t>(46186158000.0 / rate);
    FormatShortRate(rate, gTable.customShortName, sizeof(gTable.customShortName));
}

void SetGlobalTimeMode(int32_t mode, double customFrameRate)
{
    // Mode 7 has no table entry: making it global would turn the global mode into "Default".
    if (!IsSupported(mode))
        return;
    // Setting the same mode again does nothing, except for Custom, whose rate may differ this
    // time.
    if (mode != ToInt(KrzTimeMode::Custom) && mode == gLastModeSet)
        return;
    gLastModeSet = mode;
    gCurrentEntry = &gTable.entries[mode];
    // The custom mode becomes global even when the given rate is unusable; it then keeps the rate
    // it had.
    if (gCurrentEntry->mode == KrzTimeMode::Custom && customFrameRate >= 1.0 &&
        KrzIsValidCustomFrameRate(customFrameRate))
        SetCustomRate(customFrameRate);
}

// Null outside the table. Mode 7 is inside it and yields the placeholder entry with rate 0.
const KrzTimeModeInfo* EntryOf(KrzTimeMode mode)
{
    const int32_t index = ToInt(mode);
    return index >= 0 && index < kModeCount ? &gTable.entries[index] : nullptr;
}

// Bit 0 lists an entry for protocol 0 and bit 1 for protocol 1; any other protocol lists nothing.
bool IsListed(const KrzTimeModeInfo& entry, int32_t protocol)
{
    if (protocol == 0)
        return (entry.listFlags & 1u) != 0;
    if (protocol == 1)
        return (entry.listFlags & 2u) != 0;
    return false;
}

} // namespace

// --- KrzTimeModeInfo ------------------------------------------------------------------------------------

void KrzTimeModeInfo::GetRateFraction(uint32_t& numerator, uint32_t& denominator) const
{
    // The rates over 1001 use fixed fractions: 2997002997 / 100000000 is 29.97002997. For 59.94
    // the numerator over 100000000 would be 5994005994, too large for 32 bits, so the denominator
    // is halved instead.
    switch (mode) {
    case KrzTimeMode::NTSC_DropFrame:
    case KrzTimeMode::NTSC_FullFrame:
        numerator = 2997002997u;
        denominator = 100000000u;
        return;
    case KrzTimeMode::Film_FullFrame:
        numerator = 2397602397u;
        denominator = 100000000u;
        return;
    case KrzTimeMode::Frames5994:
        numerator = 2997002997u;
        denominator = 50000000u;
        return;
    default:
        break;
    }
    constexpr double kMaxNumerator = 4294967295.0;
    // Written as a negation so that NaN ends here as well as zero and negative rates.
    if (!(frameRate > 0.0)) {
        numerator = 0;
        denominator = 1;
        return;
    }
    // Whole rates need no scale. Rates too large even for a scale of 10 lose their fraction, which
    // also makes sure that the loop below ends.
    if (frameRate == std::floor(frameRate) || frameRate * 10.0 > kMaxNumerator) {
        numerator = frameRate > kMaxNumerator ? UINT32_MAX : static_cast<uint32_t>(frameRate);
        denominator = 1;
        return;
    }
    // Custom rates such as 62.5 would overflow a numerator over 100,000,000.
    uint32_t scale = 100000000u;
    // At 62.5 the first product, 6250000000, is too large, so the scale drops to 10000000 and the
    // result is 625000000 / 10000000.
    while (frameRate * scale > kMaxNumerator)
        scale /= 10;
    numerator = static_cast<uint32_t>(frameRate * scale);
    denominator = scale;
}

// --- Global state and queries -----------------------------------------------------------------------

KrzTimeMode KrzGetGlobalTimeMode() { return CurrentEntry().mode; }

void KrzSetGlobalTimeMode(KrzTimeMode mode, double customFrameRate)
{
    // Default means the global mode itself, so there is nothing to set.
    if (mode == KrzTimeMode::Default)
        return;
    SetGlobalTimeMode(ToInt(mode), customFrameRate);
}

void KrzSetGlobalTimeModeIfChanged(KrzTimeMode mode, double customFrameRate)
{
    // Compares the mode only: while Custom is already global, a different custom rate passed here
    // is not applied.
    if (mode == KrzGetGlobalTimeMode())
        return;
    KrzSetGlobalTimeMode(mode, customFrameRate);
}

KrzTimeProtocol KrzGetGlobalTimeProtocol() { return static_cast<KrzTimeProtocol>(gGlobalProtocol); }

void KrzSetGlobalTimeProtocol(KrzTimeProtocol protocol) { gGlobalProtocol = static_cast<int32_t>(protocol); }

const KrzTimeModeInfo* KrzGetTimeModeInfo(KrzTimeMode mode) { return EntryOf(mode); }

const char* KrzGetTimeModeName(KrzTimeMode mode)
{
    const int32_t index = ToInt(mode);
    return index >= 0 && index <= kModeCount ? kModeNames[index] : nullptr;
}

double KrzGetFrameRate(KrzTimeMode mode)
{
    // Default gives the global mode's rate here, whereas KrzGetTimeModeRate reads the Default
    // entry itself and returns 0.
    const KrzTimeModeInfo* entry = EntryOf(static_cast<KrzTimeMode>(ResolveMode(mode)));
    return entry ? entry->frameRate : 0.0;
}

double KrzGetTimeModeRate(KrzTimeMode mode)
{
    const KrzTimeModeInfo* entry = EntryOf(mode);
    return entry ? entry->frameRate : 0.0;
}

int64_t KrzTicksPerFrame(KrzTimeMode mode) { return TicksPerFrameOf(ResolveMode(mode)); }

KrzTimeMode KrzConvertFrameRateToTimeMode(double frameRate, double precision)
{
    // The first match in table order wins. 29.97 gives NTSC_DropFrame, since both NTSC modes share
    // the rate, and 59.94 with a precision of 0.1 already matches Frames60. The custom entry takes
    // part with its current rate.
    for (int32_t mode = 1; mode < kModeCount; ++mode) {
        const double rate = gTable.entries[mode].frameRate;
        if (rate - precision <= frameRate && frameRate <= rate + precision)
            return static_cast<KrzTimeMode>(mode);
    }
    return KrzTimeMode::Default;
}

bool KrzIsDropFrameMode(KrzTimeMode mode) { return ResolveMode(mode) == ToInt(KrzTimeMode::NTSC_DropFrame); }

const char* KrzGetTimeModeShortName(KrzTimeMode mode)
{
    const KrzTimeModeInfo* entry = EntryOf(mode);
    return entry ? entry->shortName : nullptr;
}

const char* KrzGetTimeModeLabel(KrzTimeMode mode)
{
    const KrzTimeModeInfo* entry = EntryOf(mode);
    return entry ? entry->label : nullptr;
}

int32_t KrzGetLegacyTimeModeCode(KrzTimeMode mode)
{
    const KrzTimeModeInfo* entry = EntryOf(mode);
    return entry ? entry->legacyCode : 0;
}

KrzTimeMode KrzTimeModeFromLegacyCode(int32_t code)
{
    // Several entries share code 0 and the first one wins, so 0 gives Default. A code found
    // nowhere gives Frames30.
    for (const KrzTimeModeInfo& entry : gTable.entries) {
        if (entry.legacyCode == code)
            return entry.mode;
    }
    return KrzTimeMode::Frames30;
}

// Tries the exact short names and labels first, then reads the text as a custom rate. The global
// mode is not changed, but a usable number does replace the shared custom rate. Text that is
// neither still returns Custom, with the rate as it was.
KrzTimeMode KrzTimeModeFromName(const char* text)
{
    if (!text)
        return KrzTimeMode::Custom;
    for (const KrzTimeModeInfo& entry : gTable.entries) {
        if (entry.mode == KrzTimeMode::Default)
            continue;
        if ((entry.shortName && std::strcmp(entry.shortName, text) == 0) ||
            (entry.label && std::strcmp(entry.label, text) == 0))
            return entry.mode;
    }
    const char* cursor = text;
    double rate = 0.0;
    // The number must fill the whole text apart from blanks. "62.5" is accepted because
    // 46186158000 / 62.5 is a whole 738978528 ticks.
    if (ScanDouble(cursor, rate) == ScanResult::Ok && *SkipSpaces(cursor) == '\0' && rate >= 1.0 &&
        KrzIsValidCustomFrameRate(rate))
        SetCustomRate(rate);
    return KrzTimeMode::Custom;
}

// Joins the labels listed for a protocol with "~" and returns the full length without the
// terminator, even if the buffer is null or too small. A caller can ask for the length first and
// then pass a buffer one byte larger.
size_t KrzGetTimeModeNameList(char* buffer, size_t bufferSize, KrzTimeProtocol protocol)
{
    const int32_t selected = static_cast<int32_t>(protocol);
    size_t length = 0;
    for (int32_t index = 0; index < kModeCount; ++index) {
        const KrzTimeModeInfo& entry = gTable.entries[index];
        if (!IsListed(entry, selected) || !entry.label)
            continue;
        const size_t labelLength = std::strlen(entry.label);
        // Depends on the table index, not on what is listed, so the text ends without "~" only as
        // long as the last table entry is listed.
        const bool separator = index != kModeCount - 1;
        if (buffer && length + labelLength + (separator ? 1 : 0) < bufferSize) {
            std::memcpy(buffer + length, entry.label, labelLength);
            if (separator)
                buffer[length + labelLength] = '~';
        }
        length += labelLength + (separator ? 1 : 0);
    }
    // A buffer that is too small ends up as an empty string, not a shortened list.
    if (buffer && bufferSize > 0)
        buffer[length < bufferSize ? length : 0] = '\0';
    return length;
}

bool KrzIsValidCustomFrameRate(double frameRate)
{
    if (!(frameRate >= 1.0) || !std::isfinite(frameRate))
        return false;
    // This is the number of ticks per frame, which must be whole. 12.5 gives 80 x 46186158 =
    // 3694892640 and passes; 7 gives about 6598022571.43 and fails.
    const double ticksPerFrameInThousands = (1000.0 / frameRate) * 46186158.0;
    return ticksPerFrameInThousands == std::floor(ticksPerFrameInThousands);
}

bool KrzFindValidCustomFrameRate(double frameRate, double& validRate)
{
    // Every rate below 1 steps up to 1 first; starting there avoids stepping through huge negatives.
    if (frameRate < 1.0)
        frameRate = 1.0;
    // Tries the rate as given, then each following whole number below 6000. 7.2 is not valid, so
    // the next try is 8, which gives 5773269750 ticks and is returned. NaN fails the comparison
    // and returns false, leaving validRate untouched.
    while (std::trunc(frameRate) < 6000.0) {
        if (KrzIsValidCustomFrameRate(frameRate)) {
            validRate = frameRate;
            return true;
        }
        frameRate = std::trunc(frameRate + 1.0);
    }
    return false;
}

int32_t KrzGetTimeModeListPosition(KrzTimeMode mode)
{
    const int32_t target = ToInt(mode);
    // The mode comparison rejects mode 7, whose entry is marked Default.
    if (target <= 0 || target >= kModeCount || gTable.entries[target].mode != mode)
        return 0;
    const int32_t protocol = gGlobalProtocol;
    if (!IsListed(gTable.entries[target], protocol))
        return 0;
    // Counts the listed entries in front of the target: Frames60 comes after 120 and 100 and gets
    // 2. The result 0 can mean the first listed entry as well as an unlisted mode.
    int32_t position = 0;
    for (int32_t index = 0; index < target; ++index) {
        if (IsListed(gTable.entries[index], protocol))
            ++position;
    }
    return position;
}

// --- KrzTimeValue -------------------------------------------------------------------------------------

void KrzTimeValue::SetSecondDouble(double seconds)
{
    const double product = seconds * 46186158000.0;
    // The small step away from zero makes up for a product that rounding left just under a whole
    // tick, as 99.997 becomes 100.002 and then 100. It does not round to the nearest tick.
    mTicks = ClampDoubleToTicks(seconds >= 0 ? product + 0.005 : product - 0.005);
}

double KrzTimeValue::GetSecondDouble() const { return static_cast<double>(mTicks) / 46186158000.0; }

void KrzTimeValue::SetTime(int32_t hours, int32_t minutes, int32_t seconds, int32_t frames, int32_t field,
                           KrzTimeMode mode)
{
    ComposeTime(hours, minutes, seconds, frames, field, mode);
}

// An unsupported mode leaves the time unchanged; a result beyond the tick range becomes infinite
// or minus infinite.
void KrzTimeValue::ComposeTime(int32_t hours, int32_t minutes, int32_t seconds, int64_t frames, int32_t field,
                               KrzTimeMode mode)
{
    Wide result = 0;
    if (ComposeWide(hours, minutes, seconds, frames, field, ResolveMode(mode), result))
        mTicks = ClampTicks(result);
}

void KrzTimeValue::SetTimeWithResidual(int32_t hours, int32_t minutes, int32_t seconds, int32_t frames,
                                       int32_t field, int32_t residual, KrzTimeMode mode)
{
    const int32_t resolved = ResolveMode(mode);
    Wide value = 0;
    if (!ComposeWide(hours, minutes, seconds, frames, field, resolved, value))
        return;
    if (residual != 0) {
        // The residual is composed as if it were whole frames and divided by 100, rounding up
        // because SplitTicks rounds down. In Frames1000 a residual of 33 is 15241432.14 ticks:
        // 15241433 splits back to 33, but 15241432 would give 32.
        Wide residualTicks = 0;
        ComposeWide(0, 0, 0, residual, 0, resolved, residualTicks);
        value += (residualTicks + 99) / 100;
    }
    mTicks = ClampTicks(value);
}

// The outputs are written in either case, as zeros when the mode is unsupported.
bool KrzTimeValue::SplitTime(int32_t& hours, int32_t& minutes, int32_t& seconds, int32_t& frames, int32_t& field,
                             int32_t& residual, KrzTimeMode mode) const
{
    SplitParts parts;
    const bool ok = SplitTicks(mTicks, ResolveMode(mode), parts);
    hours = parts.hours;
    minutes = parts.minutes;
    seconds = parts.seconds;
    frames = parts.frames;
    field = parts.field;
    residual = parts.residual;
    return ok;
}

// With minutes at 0 the drop-frame rule does not apply, so in NTSC_DropFrame too the frames are
// counted one after another.
void KrzTimeValue::SetFrameCount(int64_t frames, KrzTimeMode mode) { ComposeTime(0, 0, 0, frames, 0, mode); }

void KrzTimeValue::SetFrameCountDouble(double frames, KrzTimeMode mode)
{
    // Uses the truncated frame length without adding fractions back. Unlike ComposeTime, an
    // unsupported mode sets the time to 0.
    mTicks = ClampDoubleToTicks(static_cast<double>(KrzTicksPerFrame(mode)) * frames);
}

KrzTimeValue KrzTimeValue::SnapToFrame(bool nearest) const
{
    const int64_t frame = KrzTicksPerFrame(KrzTimeMode::Default);
    KrzTimeValue snapped;
    // The frame is composed again rather than multiplied out, so the snapped time includes the
    // ticks that truncation lost.
    snapped.ComposeTime(0, 0, 0, frame ? mTicks / frame : 0, 0, KrzTimeMode::Default);
    if (!nearest)
        return snapped;
    const Wide below = Wide(mTicks) - snapped.mTicks;
    // Computed in 128 bits because the frame after a time close to the limit may lie beyond 64
    // bits. A time exactly halfway between two frames goes to the later one.
    const Wide above = Wide(snapped.mTicks) + frame - mTicks;
    if (below < above)
        return snapped;
    return KrzTimeValue(ClampTicks(Wide(snapped.mTicks) + frame));
}

// Truncates toward zero, unlike the split: one tick before zero is 0 whole hours here but hour -1
// in SplitTime.
int64_t KrzTimeValue::GetWholeHours() const { return mTicks / TicksPerHour; }
int64_t KrzTimeValue::GetWholeMinutes() const { return mTicks / TicksPerMinute; }
int64_t KrzTimeValue::GetWholeSeconds() const { return mTicks / TicksPerSecond; }

int64_t KrzTimeValue::GetWholeFrames(KrzTimeMode mode) const
{
    const int64_t frame = KrzTicksPerFrame(mode);
    return frame ? mTicks / frame : 0;
}

int64_t KrzTimeValue::GetWholeFields(KrzTimeMode mode) const
{
    // A field is half a frame rounded down; the zero test covers modes without a frame length.
    const int64_t half = KrzTicksPerFrame(mode) / 2;
    return half ? mTicks / half : 0;
}

double KrzTimeValue::GetFramesDouble(KrzTimeMode mode) const
{
    const int64_t frame = KrzTicksPerFrame(mode);
    return frame ? static_cast<double>(mTicks) / static_cast<double>(frame) : 0.0;
}

int32_t KrzTimeValue::GetResidual(KrzTimeMode mode) const
{
    SplitParts parts;
    SplitTicks(mTicks, ResolveMode(mode), parts);
    // For negative times the residual counts up from the frame below, so a quarter frame before
    // zero gives 75.
    return parts.residual;
}

char KrzTimeValue::GetFrameSeparator(KrzTimeMode mode) const
{
    return ResolveMode(mode) == ToInt(KrzTimeMode::NTSC_DropFrame) ? ';' : ':';
}

// Writes the time up to the given element: 1 hours, 2 minutes, 3 seconds, 4 frames, 5 a "*" if
// there is a residual, 6 the residual in parentheses. Protocols other than 0 write a frame count
// instead. On return bufferSize holds the text length without terminator, and an element outside 1
// to 6 gives an empty text.
char* KrzTimeValue::FormatTimeText(char* buffer, uint16_t& bufferSize, int32_t element, KrzTimeMode mode,
                                   KrzTimeProtocol protocol) const
{
    // A null buffer counts as no room, so such a call only reports the length.
    const uint16_t capacity = buffer ? bufferSize : 0;
    if (capacity > 0)
        buffer[0] = '\0';

    TextWriter out;
    out.Clear();
    const bool infinite = mTicks >= InfiniteTicks;
    const bool minusInfinite = mTicks <= MinusInfiniteTicks;
    if (ResolveProtocol(protocol) != 0) {
        const int64_t frame = KrzTicksPerFrame(mode);
        // Truncated toward zero, while the residual counts up from the frame below. Minus 3.75
        // frames is therefore written as "- 3 (25)", and ParseTimeText reads it back by the same
        // rule.
        const int64_t frames = frame ? mTicks / frame : 0;
        const int32_t residual = GetResidual(mode);
        const bool negative = mTicks < 0;
        const uint64_t magnitude =
            frames < 0 ? 0 - static_cast<uint64_t>(frames) : static_cast<uint64_t>(frames);
        const int64_t shown = magnitude > uint64_t(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(magnitude);
        if (element >= 1 && element <= 6 && (infinite || minusInfinite)) {
            if (element <= 4)
                out.Text("---");
            else
                out.Text(infinite ? "  ---" : "- ---");
            if (element == 6)
                out.Text(" (--)");
        } else if (element >= 1 && element <= 6) {
            if (negative)
                out.Text("- ");
            out.Int(shown);
            if (element == 5 && residual != 0)
                out.Char('*');
            if (element == 6) {
                out.Text(" (");
                out.Int(residual, 2);
                out.Char(')');
            }
        }
    } else {
        SplitParts parts;
        if (SplitTicks(mTicks, ResolveMode(mode), parts) && element >= 1 && element <= 6) {
            const char separator = GetFrameSeparator(mode);
            if (element >= 5 && (infinite || minusInfinite)) {
                out.Text(infinite ? "---:--:--" : "- ---:--:--");
                out.Char(separator);
                out.Text("--");
                if (element == 6)
                    out.Text(" (--)");
            } else {
                // The minus sign belongs to the hour alone and the rest counts up from it: one
                // frame before zero in Frames30 is "-01:59:59:29".
                out.Int(parts.hours, 3);
                if (element >= 2) {
                    out.Char(':');
                    out.Int(parts.minutes, 2);
                }
                if (element >= 3) {
                    out.Char(':');
                    out.Int(parts.seconds, 2);
                }
                if (element >= 4) {
                    out.Char(separator);
                    out.Int(parts.frames, 2);
                }
                if (element == 5 && parts.residual != 0)
                    out.Char('*');
                if (element == 6) {
                    out.Text(" (");
                    out.Int(parts.residual, 2);
                    out.Char(')');
                }
            }
            if (mTicks < 0 && out.length > 0)
                out.text[0] = '-';
        }
    }

    bufferSize = static_cast<uint16_t>(out.length);
    // Copied only if the terminator fits as well; otherwise the buffer stays empty while
    // bufferSize still tells the length needed.
    if (out.length < capacity)
        std::memcpy(buffer, out.text, out.length + 1);
    return buffer;
}

// Writes elements firstElement to lastElement, numbered from 0 here: hours, minutes, seconds,
// frames, the residual mark and the residual in parentheses. Protocol 1 ignores both limits and
// writes a frame count, and other protocols give an empty string.
KrzString KrzTimeValue::FormatTimeString(int32_t firstElement, int32_t lastElement, KrzTimeMode mode,
                                         KrzTimeProtocol protocol) const
{
    TextWriter out;
    out.Clear();
    const int32_t resolvedProtocol = ResolveProtocol(protocol);
    if (resolvedProtocol == 1) {
        const int64_t frame = KrzTicksPerFrame(mode);
        // The sign is removed here and put back at the end of the method, so that it is written
        // once.
        const double frames =
            frame ? std::fabs(static_cast<double>(mTicks) / static_cast<double>(frame)) : 0.0;
        double whole = 0.0;
        const double fraction = std::modf(frames, &whole);
        out.Int(ClampDoubleToTicks(whole));
        if (fraction != 0.0)
            out.Char('*');
    } else if (resolvedProtocol == 0) {
        SplitParts parts;
        if (SplitTicks(mTicks, ResolveMode(mode), parts)) {
            // The last element is raised to the first as given, before a first element outside 1-5
            // counts as 0.
            const int32_t raised = lastElement < firstElement ? firstElement : lastElement;
            const int32_t first = firstElement >= 1 && firstElement <= 5 ? firstElement : 0;
            const int32_t last = raised > 5 ? 5 : raised;
            for (int32_t element = first; element <= last; ++element) {
                // A separator is written only if something precedes it, so minutes to seconds
                // reads "05:09" without a leading colon.
                const bool empty = out.length == 0;
                switch (element) {
                case 0: out.Int(parts.hours, 3); break;
                case 1: if (!empty) out.Char(':'); out.Int(parts.minutes, 2); break;
                case 2: if (!empty) out.Char(':'); out.Int(parts.seconds, 2); break;
                case 3: if (!empty) out.Char(GetFrameSeparator(mode)); out.Int(parts.frames, 2); break;
                case 4: if (parts.residual != 0) out.Char('*'); break;
                case 5:
                    if (!empty)
                        out.Char(' ');
                    out.Char('(');
                    out.Int(parts.residual, 2);
                    out.Char(')');
                    break;
                default: break;
                }
            }
        }
    }
    // A negative hour count already starts the text with '-'; one sign is enough.
    if (out.length > 0 && mTicks < 0 && out.text[0] != '-') {
        // Reached when the hours were left out or a frame count was written, since neither shows
        // the sign by itself.
        KrzString result("-");
        result += out.text;
        return result;
    }
    return KrzString(out.text);
}

namespace {

// The infinite texts written by FormatTimeText, read back. `text` has no leading or trailing blanks
// removed; a leading "- " marks minus infinite.
bool ParseInfiniteText(const char* text, bool timeCode, int64_t& ticks)
{
    const bool minus = text[0] == '-' && text[1] == ' ';
    const char* p = minus ? text + 2 : SkipSpaces(text);
    if (std::strncmp(p, "---", 3) != 0)
        return false;
    p += 3;
    if (timeCode) {
        // After the first "---" a time code needs nine more characters, ":--:--", a separator and
        // "--". Both separators are accepted whatever the mode.
        if (std::strncmp(p, ":--:--", 6) != 0 || (p[6] != ':' && p[6] != ';') || std::strncmp(p + 7, "--", 2) != 0)
            return false;
        p += 9;
    }
    p = SkipSpaces(p);
    if (std::strncmp(p, "(--)", 4) == 0)
        p = SkipSpaces(p + 4);
    if (*p != '\0')
        return false;
    ticks = minus ? KrzTimeValue::MinusInfiniteTicks : KrzTimeValue::InfiniteTicks;
    return true;
}

} // namespace

// Reads back what the formatting methods write, as a time code for protocol 0 and as a frame count
// otherwise. The time is changed only on success; values that do not fit are refused, not clamped.
bool KrzTimeValue::ParseTimeText(const char* text, KrzTimeMode mode, KrzTimeProtocol protocol)
{
    if (!text)
        return false;
    const size_t length = std::strlen(text);
    // The limit also keeps the copy below, at most 19 bytes with its terminator, inside the work
    // buffer.
    if (length == 0 || length > 18)
        return false;
    const int32_t resolved = ResolveMode(mode);
    const bool timeCode = ResolveProtocol(protocol) == 0;

    int64_t infiniteTicks = 0;
    // Comes first because the number readers below would refuse the dashes.
    if (ParseInfiniteText(text, timeCode, infiniteTicks)) {
        mTicks = infiniteTicks;
        return true;
    }

    if (timeCode) {
        char work[25];
        bool decimal = false;
        // Runs through the terminator so that it is copied too. Turning each separator into ":"
        // lets one loop read all five numbers: "001:02:03:04 (50)" becomes "001:02:03:04 :50)".
        for (size_t i = 0; i <= length; ++i) {
            char c = text[i];
            if (c == '(' || c == ';') {
                c = ':';
            } else if (c == '.') {
                c = ':';
                decimal = true;
            } else if (c == '*' && i + 1 == length) {
                c = ' '; // the residual mark of element 5
            } else if (c != '\0' && c != ' ' && c != ')' && c != '-' && c != ':' && !IsDigit(c)) {
                return false;
            }
            work[i] = c;
        }
        // Numbers are read from the left and absent ones stay 0, so "1:2" is one hour and two
        // minutes.
        int32_t numbers[5] = {0, 0, 0, 0, 0};
        int read = 0;
        int residualDigits = 0;
        const char* cursor = work;
        while (read < 5) {
            if (read > 0) {
                const char* p = SkipSpaces(cursor);
                if (*p != ':')
                    break;
                cursor = p + 1;
            }
            const char* numberStart = cursor;
            const ScanResult result = ScanInt(cursor, numbers[read]);
            if (result == ScanResult::OutOfRange)
                return false;
            // A separator with no number behind it ends the reading without an error, so "1:" is
            // one hour.
            if (result == ScanResult::NoMatch) {
                cursor = numberStart;
                break;
            }
            if (read == 4) {
                // The digits are counted because ".5" and ".05" have the same value once read as
                // integers.
                for (const char* p = numberStart; p < cursor; ++p)
                    residualDigits += IsDigit(*p) ? 1 : 0;
            }
            ++read;
        }
        if (read == 0)
            return false;
        // Only blanks and the closing parenthesis of the residual may follow the numbers.
        for (const char* p = cursor; *p; ++p) {
            if (*p != ' ' && *p != ')')
                return false;
        }
        int32_t residual = numbers[4];
        // ".5" is five tenths, ".05" five hundredths.
        if (decimal && read == 5 && residual >= 0 && residual < 10 && residualDigits == 1)
            residual *= 10;
        // Only the hours carry the sign in written texts, and plain addition restores the time:
        // "-01:59:59:29" in Frames30 is -1 second plus 29 frames, one frame before zero.
        Wide value = 0;
        if (!ComposeWide(numbers[0], numbers[1], numbers[2], numbers[3], 0, resolved, value))
            return false;
        // Rounds up as SetTimeWithResidual does, so the split returns the residual that was
        // written.
        if (residual != 0) {
            Wide residualTicks = 0;
            ComposeWide(0, 0, 0, residual, 0, resolved, residualTicks);
            value += (residualTicks + 99) / 100;
        }
        if (!FitsTicks(value))
            return false;
        mTicks = static_cast<int64_t>(value);
        return true;
    }

    // Frame count: "x", "x*", "x (res)"; negative counts as written, "-x" or "- x".
    const bool negative = text[0] == '-';
    const char* cursor = text;
    double frames = 0.0;
    ScanResult framesRead = ScanDouble(cursor, frames);
    // "- 5" stops the number reader at the blank after the sign, so the number is read from behind
    // it and negated.
    if (framesRead == ScanResult::NoMatch && negative && text[1] == ' ') {
        const char* p = SkipSpaces(text + 1);
        if (IsDigit(*p) || *p == '.') {
            cursor = p;
            framesRead = ScanDouble(cursor, frames);
            frames = -frames;
        }
    }
    if (framesRead == ScanResult::OutOfRange)
        return false;

    int32_t residual = 0;
    Wide value = 0;
    if (framesRead == ScanResult::Ok) {
        // 2^63 frames would not fit the 64-bit frame count.
        if (!(std::fabs(frames) < 9223372036854775808.0))
            return false;
        double whole = 0.0;
        const double fraction = std::modf(frames, &whole);
        // The decimals become hundredths of a frame, rounded: "12.25" is 12 frames with residual
        // 25.
        residual = static_cast<int32_t>(std::floor(fraction * 100.0 + 0.5));
        if (!ComposeWide(0, 0, 0, static_cast<int64_t>(whole), 0, resolved, value))
            return false;
        const char* p = SkipSpaces(cursor);
        if (*p == '(') {
            int32_t written = 0;
            const char* q = p + 1;
            if (ScanInt(q, written) != ScanResult::Ok)
                return false;
            q = SkipSpaces(q);
            if (*q != ')')
                return false;
            // A residual in parentheses replaces any decimals. For "- 3 (25)" it is -25 here and
            // -100 + 25 = -75 after the adjustment below, which gives 3 frames and 75 hundredths
            // before zero.
            residual = negative ? -written : written;
            p = q + 1;
        } else if (*p == '*') {
            ++p;
        }
        if (*SkipSpaces(p) != '\0')
            return false;
        // A negative time's residual counts up from the frame below, as the split gives it.
        if (residual < 0)
            residual = -100 - residual;
    } else {
        // No frame count was found, so the text may be a residual alone: "(25)" is a quarter
        // frame, and "-(25)" becomes 25 - 100 = -75 hundredths.
        const char* p = negative ? text + 1 : text;
        if (*p != '(')
            return false;
        ++p;
        if (ScanInt(p, residual) != ScanResult::Ok)
            return false;
        p = SkipSpaces(p);
        if (*p != ')' || *SkipSpaces(p + 1) != '\0')
            return false;
        if (negative)
            residual = residual >= 1 ? residual - 100 : residual + 100;
        value = 0;
    }
    if (residual != 0) {
        Wide residualTicks = 0;
        if (!ComposeWide(0, 0, 0, residual, 0, resolved, residualTicks))
            return false;
        value += (residualTicks + 99) / 100;
    }
    if (!FitsTicks(value))
        return false;
    mTicks = static_cast<int64_t>(value);
    return true;
}

KrzTimeValue KrzTimeValue::operator+(const KrzTimeValue& other) const
{
    // The sum is formed in 128 bits and then clamped, so it stops at infinite or minus infinite
    // instead of wrapping around.
    return KrzTimeValue(ClampTicks(Wide(mTicks) + other.mTicks));
}

KrzTimeValue KrzTimeValue::operator-(const KrzTimeValue& other) const
{
    return KrzTimeValue(ClampTicks(Wide(mTicks) - other.mTicks));
}

KrzTimeValue KrzTimeValue::operator*(int32_t factor) const
{
    return KrzTimeValue(ClampTicks(Wide(mTicks) * factor));
}

KrzTimeValue KrzTimeValue::operator*(const KrzTimeValue& other) const
{
    // Multiplies the raw tick counts; the product of two 64-bit values fits in 128 bits before
    // clamping.
    return KrzTimeValue(ClampTicks(Wide(mTicks) * other.mTicks));
}

KrzTimeValue KrzTimeValue::operator/(const KrzTimeValue& other) const
{
    // Division by zero gives infinite with the sign of the dividend, and zero by zero gives 0.
    // Otherwise the quotient is a plain ratio stored as a tick count.
    if (other.mTicks == 0)
        return KrzTimeValue(mTicks > 0 ? InfiniteTicks : (mTicks < 0 ? MinusInfiniteTicks : 0));
    return KrzTimeValue(ClampTicks(Wide(mTicks) / other.mTicks));
}

// --- KrzTimeRange -------------------------------------------------------------------------------------

bool KrzTimeRange::IsInside(const KrzTimeValue& time) const
{
    // The earlier end is inside and the later end is not, in either direction: from 10 back to 4
    // contains 4 but not 10. A range whose ends are equal contains nothing.
    if (stop >= start)
        return start <= time && time < stop;
    return stop <= time && time < start;
}

KrzTimeRange KrzTimeRange::Intersect(const KrzTimeRange& other) const
{
    const bool forward = stop >= start;
    // Ranges running in opposite directions have no intersection here; equal ends count as
    // forward.
    if (forward != (other.stop >= other.start))
        return KrzTimeRange{};
    if (forward) {
        const KrzTimeValue s = start > other.start ? start : other.start;
        const KrzTimeValue e = stop < other.stop ? stop : other.stop;
        // Ranges that only touch give a range of length zero at that point, not the default one.
        return s > e ? KrzTimeRange{} : KrzTimeRange{s, e};
    }
    // Backward ranges swap the comparisons: 10 to 0 with 20 to 5 gives 10 to 5.
    const KrzTimeValue s = start < other.start ? start : other.start;
    const KrzTimeValue e = stop > other.stop ? stop : other.stop;
    return s < e ? KrzTimeRange{} : KrzTimeRange{s, e};
}

void KrzTimeRange::Merge(const KrzTimeRange& other, int32_t mode)
{
    // Mode 1 spans both ranges including any gap, so 0 to 3 with 5 to 9 gives 0 to 9. Other modes
    // keep the overlap. Both take start as the earlier end.
    if (mode == 1) {
        start = start < other.start ? start : other.start;
        stop = stop > other.stop ? stop : other.stop;
    } else {
        start = start > other.start ? start : other.start;
        stop = stop < other.stop ? stop : other.stop;
    }
}

// --- KrzTimeStamp -------------------------------------------------------------------------------------

void KrzTimeStamp::Clear() { *this = KrzTimeStamp{}; }

void KrzTimeStamp::SetToLocalNow()
{
    // Cleared first so that a failing clock or time zone conversion leaves the default stamp and
    // not an old time.
    Clear();
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0)
        return;
    std::tm local{};
    if (!localtime_r(&now.tv_sec, &local))
        return;
    // std::tm counts years from 1900 and months from 0.
    year = local.tm_year + 1900;
    month = local.tm_mon + 1;
    day = local.tm_mday;
    hour = local.tm_hour;
    minute = local.tm_min;
    second = local.tm_sec;
    // Nanoseconds are cut down to whole milliseconds, 0 to 999.
    millisecond = static_cast<int32_t>(now.tv_nsec / 1000000);
}

} // namespace krzsdk
