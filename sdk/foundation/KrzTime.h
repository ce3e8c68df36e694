// Time values of the scene SDK: KrzTimeValue (a signed 64-bit tick count, 46,186,158,000 ticks per
// second), the fixed table of time modes with the process-wide global mode and protocol, time ranges and
// local time stamps. Text forms are locale-independent; no operation throws or allocates except
// FormatTimeString (its result string).
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>

namespace krzsdk {

class KrzString;

// Values 0-17; 0 always means "the global time mode". Other 32-bit values may arrive from files and are
// handled as unsupported modes by every operation.
enum class KrzTimeMode : int32_t {
    Default = 0,
    Frames120 = 1,
    Frames100 = 2,
    Frames60 = 3,
    Frames50 = 4,
    Frames48 = 5,
    Frames30 = 6,
    Frames30_DROP = 7, // exists as a value; no conversion supports it
    NTSC_DropFrame = 8,
    NTSC_FullFrame = 9,
    PAL = 10,
    Frames24 = 11,
    Frames1000 = 12,
    Film_FullFrame = 13,
    Custom = 14,
    Frames96 = 15,
    Frames72 = 16,
    Frames5994 = 17,
    TimeModeCount = 18,
};

// 0 time code, 1 frame count, 2 "use the global protocol".
enum class KrzTimeProtocol : int32_t {
    SMPTE = 0,
    FrameCount = 1,
    DefaultProtocol = 2,
};

// One entry of the time-mode table. Entries 0 and 7 are empty (rate 0, no names, mode 0).
struct KrzTimeModeInfo {
    double frameRate;      // frames per second
    const char* shortName; // "FrameRate" text of older native files; null for empty entries
    KrzTimeMode mode;      // the entry's own mode, Default for an empty entry
    int32_t legacyCode;    // "TimeMode" number of older native files
    const char* label;     // text shown in lists; null for empty entries
    uint32_t listFlags;    // bit 0: listed under time code, bit 1: listed under frame count

    // The rate as a fraction. Non-whole rates use denominator 100,000,000, or the largest power of ten
    // that keeps the numerator within 32 bits.
    void GetRateFraction(uint32_t& numerator, uint32_t& denominator) const;
};

struct KrzTimeModeTable {
    static constexpr int32_t EntryCount = 18;
    static constexpr size_t CustomNameSize = 20;
    KrzTimeModeInfo entries[EntryCount];
    char customShortName[CustomNameSize]; // short name of the custom mode, "%g" of its rate
};

// --- Global state and time-mode queries -------------------------------------------------------------
// Every accessor taking a mode is bounds-checked: values outside 0-17 give 0, null or false.

KrzTimeMode KrzGetGlobalTimeMode();
// Sets the global mode; for Custom also the custom rate when `customFrameRate` is a valid custom rate.
// Modes without a table entry (0, 7, values outside 1-17) are ignored.
void KrzSetGlobalTimeMode(KrzTimeMode mode, double customFrameRate = 0.0);
// As KrzSetGlobalTimeMode, but does nothing when `mode` already is the global mode (Custom included).
void KrzSetGlobalTimeModeIfChanged(KrzTimeMode mode, double customFrameRate = 0.0);
KrzTimeProtocol KrzGetGlobalTimeProtocol();
void KrzSetGlobalTimeProtocol(KrzTimeProtocol protocol);

// The entry of a mode (0-17, not resolved), null outside the table.
const KrzTimeModeInfo* KrzGetTimeModeInfo(KrzTimeMode mode);
// The enumeration name of a mode ("Frames30", "TimeModeCount" for 18), null outside 0-18.
const char* KrzGetTimeModeName(KrzTimeMode mode);

double KrzGetFrameRate(KrzTimeMode mode);    // mode 0 resolved to the global mode
double KrzGetTimeModeRate(KrzTimeMode mode); // mode 0 not resolved (gives 0)
int64_t KrzTicksPerFrame(KrzTimeMode mode);  // 0 for unsupported modes
KrzTimeMode KrzConvertFrameRateToTimeMode(double frameRate, double precision);
bool KrzIsDropFrameMode(KrzTimeMode mode);
const char* KrzGetTimeModeShortName(KrzTimeMode mode);
const char* KrzGetTimeModeLabel(KrzTimeMode mode);
int32_t KrzGetLegacyTimeModeCode(KrzTimeMode mode);
KrzTimeMode KrzTimeModeFromLegacyCode(int32_t code);
// Short name or label of an entry; any other text selects Custom, and a text that is a valid custom rate
// (the whole text a number) also becomes the custom rate.
KrzTimeMode KrzTimeModeFromName(const char* text);
// Writes the labels listed under `protocol`, separated by "~", into `buffer` of `bufferSize` bytes.
// Returns the length of the whole list; when that is not below `bufferSize` the buffer holds the empty
// text (nothing is written for a null buffer or size 0).
size_t KrzGetTimeModeNameList(char* buffer, size_t bufferSize, KrzTimeProtocol protocol);
bool KrzIsValidCustomFrameRate(double frameRate);
bool KrzFindValidCustomFrameRate(double frameRate, double& validRate);
// Zero-based position of a mode in the name list of the global protocol; 0 for a mode not listed.
int32_t KrzGetTimeModeListPosition(KrzTimeMode mode);

// --- Time value ---------------------------------------------------------------------------------------

class KrzTimeValue {
public:
    static constexpr int64_t TicksPerSecond = 46186158000LL;
    static constexpr int64_t TicksPerMinute = 2771169480000LL;
    static constexpr int64_t TicksPerHour = 166270168800000LL;
    static constexpr int64_t InfiniteTicks = INT64_MAX;
    static constexpr int64_t MinusInfiniteTicks = -INT64_MAX; // not INT64_MIN
    static const KrzTimeValue Infinite;
    static const KrzTimeValue MinusInfinite;
    static const KrzTimeValue Zero;

    constexpr KrzTimeValue() = default;
    constexpr explicit KrzTimeValue(int64_t ticks) : mTicks(ticks) {}

    constexpr int64_t Get() const { return mTicks; }
    constexpr void Set(int64_t ticks) { mTicks = ticks; }

    // Seconds: rounded by 0.005 tick away from zero; NaN gives 0, out-of-range values clamp to infinite.
    void SetSecondDouble(double seconds);
    double GetSecondDouble() const;

    // Composition of hours, minutes, seconds, frames and field in a mode (drop-frame time code for
    // NTSC_DropFrame). Unsupported modes leave the value unchanged; a result beyond the tick range
    // clamps to Infinite or MinusInfinite.
    void SetTime(int32_t hours, int32_t minutes, int32_t seconds, int32_t frames, int32_t field,
                 KrzTimeMode mode = KrzTimeMode::Default);
    void ComposeTime(int32_t hours, int32_t minutes, int32_t seconds, int64_t frames, int32_t field,
                     KrzTimeMode mode = KrzTimeMode::Default);
    // `residual` in hundredths of a frame.
    void SetTimeWithResidual(int32_t hours, int32_t minutes, int32_t seconds, int32_t frames, int32_t field,
                             int32_t residual, KrzTimeMode mode = KrzTimeMode::Default);
    // False with all outputs 0 for an unsupported mode. Hours are taken toward minus infinity, so a
    // negative time has negative hours and non-negative other parts.
    bool SplitTime(int32_t& hours, int32_t& minutes, int32_t& seconds, int32_t& frames, int32_t& field,
                   int32_t& residual, KrzTimeMode mode = KrzTimeMode::Default) const;

    void SetFrameCount(int64_t frames, KrzTimeMode mode = KrzTimeMode::Default);
    void SetFrameCountDouble(double frames, KrzTimeMode mode = KrzTimeMode::Default);
    // Snaps in the global mode, toward zero by truncation; `nearest` picks the closer frame (ties later).
    KrzTimeValue SnapToFrame(bool nearest) const;

    int64_t GetWholeHours() const;
    int64_t GetWholeMinutes() const;
    int64_t GetWholeSeconds() const;
    int64_t GetWholeFrames(KrzTimeMode mode = KrzTimeMode::Default) const;
    int64_t GetWholeFields(KrzTimeMode mode = KrzTimeMode::Default) const;
    double GetFramesDouble(KrzTimeMode mode = KrzTimeMode::Default) const;
    int32_t GetResidual(KrzTimeMode mode = KrzTimeMode::Default) const; // hundredths of a frame
    char GetFrameSeparator(KrzTimeMode mode = KrzTimeMode::Default) const;

    // Formats element 1-6 into `buffer` of `bufferSize` bytes and returns `buffer`. On return
    // `bufferSize` holds the text's length; when the text does not fit (length not below the size
    // given) the buffer holds the empty text. A null buffer is allowed with size 0.
    char* FormatTimeText(char* buffer, uint16_t& bufferSize, int32_t element,
                         KrzTimeMode mode = KrzTimeMode::Default,
                         KrzTimeProtocol protocol = KrzTimeProtocol::DefaultProtocol) const;
    // Elements `firstElement` through `lastElement` (0 hours ... 5 residual) of the time code, or the
    // frame count; empty for unsupported modes or protocols.
    KrzString FormatTimeString(int32_t firstElement, int32_t lastElement,
                               KrzTimeMode mode = KrzTimeMode::Default,
                               KrzTimeProtocol protocol = KrzTimeProtocol::DefaultProtocol) const;
    // Reads a time-code or frame-count text (at most 18 characters). False, value unchanged, for
    // forbidden characters, trailing garbage, or numbers or results beyond their range.
    bool ParseTimeText(const char* text, KrzTimeMode mode = KrzTimeMode::Default,
                       KrzTimeProtocol protocol = KrzTimeProtocol::DefaultProtocol);

    // Sums, differences and products clamp to Infinite / MinusInfinite instead of overflowing.
    KrzTimeValue operator+(const KrzTimeValue& other) const;
    KrzTimeValue operator-(const KrzTimeValue& other) const;
    KrzTimeValue operator*(int32_t factor) const;
    KrzTimeValue operator*(const KrzTimeValue& other) const;
    // Truncated quotient. Division by zero gives Infinite or MinusInfinite by the dividend's sign (0 for
    // a zero dividend).
    KrzTimeValue operator/(const KrzTimeValue& other) const;

    KrzTimeValue& operator+=(const KrzTimeValue& other) { return *this = *this + other; }
    KrzTimeValue& operator-=(const KrzTimeValue& other) { return *this = *this - other; }

    friend constexpr bool operator==(const KrzTimeValue&, const KrzTimeValue&) = default;
    friend constexpr auto operator<=>(const KrzTimeValue&, const KrzTimeValue&) = default;

private:
    int64_t mTicks = 0;
};

inline constexpr KrzTimeValue KrzTimeValue::Infinite{KrzTimeValue::InfiniteTicks};
inline constexpr KrzTimeValue KrzTimeValue::MinusInfinite{KrzTimeValue::MinusInfiniteTicks};
inline constexpr KrzTimeValue KrzTimeValue::Zero{0};

// --- Time range ---------------------------------------------------------------------------------------

// Start and stop; forward when stop >= start, reversed otherwise.
struct KrzTimeRange {
    KrzTimeValue start;
    KrzTimeValue stop;

    // Start end inside, stop end never inside, for both orientations.
    bool IsInside(const KrzTimeValue& time) const;
    // (0, 0) when the orientations differ or the ranges do not overlap.
    KrzTimeRange Intersect(const KrzTimeRange& other) const;
    // Mode 1: union; any other mode: intersection (no emptiness check). Changes this range.
    void Merge(const KrzTimeRange& other, int32_t mode);

    friend bool operator==(const KrzTimeRange&, const KrzTimeRange&) = default;
};

// --- Time stamp ---------------------------------------------------------------------------------------

struct KrzTimeStamp {
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
    int32_t millisecond = 0;

    void Clear();
    void SetToLocalNow(); // local wall clock; left cleared when the clock cannot be read
};

} // namespace krzsdk
