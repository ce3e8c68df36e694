// The TRC file layout.
#include "formats/motion/KrzTrcEngine.h"

#include "formats/motion/KrzMotionFormat.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace krzsdk {

namespace {

constexpr char kSeparators[] = "\t\r\n";
constexpr char kNoSkip[] = "";
// What a name's file field may hold: the rest of a longer field is dropped.
constexpr std::size_t kLongestName = 1023;

bool OnlyWhiteSpace(const char* text) noexcept
{
    // Text that is already at its end counts as white space, which lets ReadFrameLine stop at the
    // end of a line.
    for (; *text != '\0'; ++text)
        if (!KrzMotionTextFile::IsWhiteSpace(*text)) return false;
    return true;
}

// A marker name as the columns allow it: tabs and line breaks would start new fields.
KrzString WrittenName(const KrzString& name) noexcept
{
    if (name.IsEmpty()) return KrzString("Unnamed");
    KrzString written(name);
    for (std::size_t i = 0; i < written.Length(); ++i) {
        char& c = written.CharAt(static_cast<int>(i));
        // Characters are replaced one for one, so the length the loop runs over does not change.
        if (c == '\t' || c == '\n' || c == '\r') c = '_';
    }
    return written;
}

} // namespace

KrzTrcEngine::KrzTrcEngine() noexcept : KrzMotionTextFile("TRC", kSeparators, "", true, false) {}

std::int32_t KrzTrcEngine::FirstFrameNumber(const KrzTimeValue& start, double rate) noexcept
{
    // Frame numbers start at 1: a start of 0.5 s at 100 frames per second gives floor(50 + 1.5) =
    // 51, and ReadHeader turns that back into (51 - 1) / 100 = 0.5 s.
    const double first = std::floor(start.GetSecondDouble() * rate + 1.0 + 0.5);
    // The range is checked before the cast, which is undefined for values out of range. The
    // negated comparison also sends a NaN to INT32_MIN.
    if (!(first > double(INT32_MIN))) return INT32_MIN;
    if (!(first < double(INT32_MAX))) return INT32_MAX;
    return static_cast<std::int32_t>(first);
}

bool KrzTrcEngine::ReadField(KrzString& field) noexcept
{
    if (AtLineEnd()) return false;
    const char* start = GetCursor();
    const char* end = start;
    while (*end != '\0' && !IsCharInSet(GetDelimiters(), *end)) ++end;
    if (end == start) return false;
    const std::size_t length = KrzMotionCutText(start, static_cast<std::size_t>(end - start), kLongestName);
    field = KrzString(start, length);
    // Goes on from the end of the whole field, not of the cut copy, so the dropped rest of a long
    // name is not read as the next field. WriteMarkerNames puts three tabs after a name, and the
    // run is passed in one step.
    SetCursor(SkipChars(end));
    return true;
}

bool KrzTrcEngine::ReadHeader(std::int32_t& markerCount, KrzTimeValue& start, std::int32_t& frameCount, double& rate,
                              double& scale)
{
    if (!Rewind()) return false;
    KrzString word;
    const auto expect = [&](const char* keyword) { return ReadWord(word) && word.CompareIgnoreCase(keyword) == 0; };
    std::int32_t type = 0;
    // The word after "(X/Y/Z)" is the file name: it must be there, but its text is not checked.
    if (!expect("PathFileType") || !ReadInt(type) || (type != 3 && type != 4) || !expect("(X/Y/Z)") ||
        !ReadWord(word))
        return false;
    if (!NextLine()) return false;
    static const char* const kKeywords[] = {"DataRate",     "CameraRate",   "NumFrames",          "NumMarkers",
                                            "Units",        "OrigDataRate", "OrigDataStartFrame", "OrigNumFrames"};
    // Type 3 has just the first five columns; the three "Orig" columns belong to type 4.
    const int keywords = type == 4 ? 8 : 5;
    for (int i = 0; i < keywords; ++i)
        if (!expect(kKeywords[i])) return false;
    if (!NextLine()) return false;
    double dataRate = 0.0;
    double cameraRate = 0.0;
    std::int32_t frames = 0;
    std::int32_t markers = 0;
    KrzString units;
    if (!ReadDouble(dataRate) || !ReadDouble(cameraRate) || !ReadInt(frames) || !ReadInt(markers) ||
        !ReadWord(units))
        return false;
    // A rate that cannot space frames fails like a rate of 0.
    if (!(dataRate > 0.0) || !std::isfinite(dataRate) || frames < 0 || markers < 0) return false;
    double unitScale = 0.0;
    if (units.CompareIgnoreCase("m") == 0) unitScale = 100.0;
    else if (units.CompareIgnoreCase("cm") == 0) unitScale = 1.0;
    else if (units.CompareIgnoreCase("mm") == 0) unitScale = 0.1;
    else return false;
    if (type == 4) {
        double originalRate = 0.0;
        std::int32_t firstFrame = 0;
        std::int32_t originalFrames = 0;
        if (!ReadDouble(originalRate) || !ReadInt(firstFrame) || !ReadInt(originalFrames)) return false;
        // The start time uses the data rate; the original rate and frame count are read but not
        // used. First frame 101 at a rate of 100 starts at 1 second.
        start.SetSecondDouble((double(firstFrame) - 1.0) / dataRate);
    }
    // No check follows the first output written, so a false return leaves all five as the caller
    // passed them.
    markerCount = markers;
    frameCount = frames;
    rate = dataRate;
    scale = unitScale;
    return true;
}

bool KrzTrcEngine::ReadMarkerNames(KrzMotionNameList& names, std::int32_t markerCount, bool)
{
    KrzString word;
    if (!NextLine() || !ReadWord(word) || word.CompareIgnoreCase("Frame#") != 0 || !ReadWord(word) ||
        word.CompareIgnoreCase("Time") != 0)
        return false;
    for (std::int32_t i = 0; i < markerCount; ++i) {
        // Loops so that lines without any field are passed over as well; the end of the file ends
        // it through NextLine.
        while (AtLineEnd())
            if (!NextLine()) return false;
        KrzString name;
        if (!ReadField(name)) return false;
        // The number is the marker's place counted from 1, not one found in the name: "Unnamed_7"
        // as the third marker becomes "*Unnamed_3". Nameless markers of one file thus stay
        // distinct.
        if (std::strstr(name.Text(), "Unnamed") != nullptr) {
            name = "*Unnamed_";
            name += static_cast<int>(i + 1);
        } else {
            for (std::size_t c = 0; c < name.Length(); ++c)
                if (name.CharValueAt(static_cast<int>(c)) == ' ') name.CharAt(static_cast<int>(c)) = '_';
        }
        if (!names.Add(name.Text(), name.Length())) return false;
    }
    if (!NextLine()) return false;
    static const char kAxes[] = "xyz";
    // Counts in 64 bits because three labels per marker overflow 32 bits above 715827882 markers.
    for (std::int64_t j = 0; j < std::int64_t(markerCount) * 3; ++j) {
        while (AtLineEnd())
            if (!NextLine()) return false;
        char first = '\0';
        // Just the first letter of a label is compared, in either case, so "X1" and "x" both pass
        // as the first axis. The number after it is not checked.
        if (!PeekChar(first) || (first | 0x20) != kAxes[j % 3] || !ReadWord(word)) return false;
    }
    return true;
}

// Relies on ReadFrame having emptied the skip set, so that each GetChar takes exactly one
// separator. On failure the time and frame number stay unchanged, but markers already added remain
// in the array.
bool KrzTrcEngine::ReadFrameLine(KrzArray<KrzVector4>& markers, std::int32_t markerCount, KrzTimeValue& time,
                                 std::int32_t& frameNumber) noexcept
{
    char c = '\0';
    std::int32_t number = 0;
    double seconds = 0.0;
    if (!ReadInt(number) || !GetChar(c) || !IsWhiteSpace(c)) return false;
    // An empty time field is no time: the C library would take the next field's number.
    if (!PeekChar(c) || IsWhiteSpace(c) || !ReadDouble(seconds) || !GetChar(c) || !IsWhiteSpace(c)) return false;
    // The caller's array is appended to and not cleared, so the check at the end counts from here.
    const int before = markers.GetCount();
    for (std::int64_t i = 0;; ++i) {
        // Empty fields past the header's markers at the line's end are no markers.
        if (i >= markerCount && OnlyWhiteSpace(GetCursor())) break;
        double values[3] = {0.0, 0.0, 0.0};
        bool gap = false;
        for (int axis = 0; axis < 3; ++axis) {
            if (axis > 0 && (!GetChar(c) || !IsWhiteSpace(c))) return false;
            // The separator is left unread for the next axis to take. In "1\t\t3" the second tab
            // is seen here, marks the gap, and is then consumed before the 3 is read. One empty
            // axis makes the whole marker a gap.
            if (!PeekChar(c) || IsWhiteSpace(c)) {
                gap = true;  // an empty field (the last one may end the line)
                continue;
            }
            double value = 0.0;
            if (!ReadDouble(value)) return false;
            // A field is a number or nothing: "1.5x" is neither.
            if (PeekChar(c) && !IsWhiteSpace(c)) return false;
            if (std::isnan(value)) {
                gap = true;
                value = 0.0;
            }
            values[axis] = value;
        }
        if (markers.Add(KrzVector4(values[0], values[1], values[2], gap ? 1.0 : 0.0)) < 0) return false;
        if (!PeekChar(c) || !IsWhiteSpace(c)) break;
        // Takes the single separator before the next triple; the first axis of that triple
        // therefore expects none.
        GetChar(c);
    }
    // Fewer triples than the header's markers: a cut or broken line.
    if (markers.GetCount() - before < markerCount) return false;
    frameNumber = number;
    time.SetSecondDouble(seconds);
    return true;
}

bool KrzTrcEngine::ReadFrame(KrzArray<KrzVector4>& markers, std::int32_t markerCount, KrzTimeValue& time,
                             std::int32_t& frameNumber, const KrzTimeValue&, bool)
{
    if (!NextLine()) return false;
    // Within a frame every tab separates one field: an empty field must stay visible.
    const char* skip = SetSkipChars(kNoSkip);
    // The result is kept until the skip set is restored, so a broken frame line does not leave the
    // set empty for later reads.
    const bool read = ReadFrameLine(markers, markerCount, time, frameNumber);
    SetSkipChars(skip);
    return read;
}

bool KrzTrcEngine::WriteHeader(std::int32_t markerCount, const KrzTimeValue& start, std::int32_t frameCount,
                               double rate, double)
{
    // ReadHeader demands a word after "(X/Y/Z)", so one is written here.
    Print(0, "PathFileType\t4\t(X/Y/Z)\tMorvell\t\n");
    Print(0, "DataRate\tCameraRate\tNumFrames\tNumMarkers\tUnits\tOrigDataRate\tOrigDataStartFrame\tOrigNumFrames\t\n");
    return Print(0, "%.2f\t%.2f\t%d\t%d\tmm\t%.2f\t%d\t%d\t\n", rate, rate, frameCount, markerCount, rate,
                 FirstFrameNumber(start, rate), frameCount);
}

bool KrzTrcEngine::WriteMarkerNames(const KrzMotionNameList& names)
{
    Print(0, "Frame#\tTime\t");
    // Each name is followed by three tabs because a marker owns three columns. The two tabs that
    // open the label line step over "Frame#" and "Time", which puts X1 below the first name.
    for (std::int32_t i = 0; i < names.GetCount(); ++i) Print(0, "%s\t\t\t", WrittenName(names.At(i)).Text());
    Print(0, "\n\t\t");
    for (std::int32_t i = 0; i < names.GetCount(); ++i) Print(0, "X%d\tY%d\tZ%d\t", i + 1, i + 1, i + 1);
    return Print(0, "\n\n");
}

bool KrzTrcEngine::WriteFrame(const KrzVector4* markers, std::int32_t count, const KrzTimeValue& time,
                              std::int32_t frameNumber)
{
    Print(0, "%d\t%.3f", frameNumber, time.GetSecondDouble());
    for (std::int32_t i = 0; i < count; ++i) {
        const KrzVector4& marker = markers[i];
        // A NaN in w fails this comparison and is therefore written as a gap.
        if (marker.w <= 0.5) {
            Print(0, "\t%.5f\t%.5f\t%.5f", marker.x * 10.0, marker.y * 10.0, marker.z * 10.0);
        } else {
            // The three tabs hold the marker's columns, so the markers after it keep their place
            // and ReadFrameLine finds three empty fields.
            Print(0, "\t\t\t");
        }
    }
    // ReadFrameLine takes the closing blank as a separator, finds nothing but white space after it
    // and adds no marker for it.
    return Print(0, " \n");
}

} // namespace krzsdk
