// The AOA/MCD file layout.
#include "formats/motion/KrzAoaEngine.h"

#include "formats/motion/KrzMotionFormat.h"

#include <cmath>

namespace krzsdk {

namespace {

// Reads and writes marker text made of one header line and one x y z line per marker and frame.
// ReadHeader has to succeed before ReadFrame: it stores the marker count that decides how many
// lines each frame takes. Reading goes line by line without looking back, so frames come out in
// file order.
constexpr char kSeparators[] = " \t\r\n";
// "0 0 0" and a line end: the shortest position line.
constexpr std::int64_t kShortestPositionLine = 6;

} // namespace

KrzAoaEngine::KrzAoaEngine() noexcept : KrzMotionTextFile("AOA", kSeparators, "", true, false) {}

bool KrzAoaEngine::ReadHeader(std::int32_t& markerCount, KrzTimeValue& start, std::int32_t& frameCount,
                              double& rate, double& scale)
{
    // Cleared first, so that after a refused header ReadFrame reads no markers.
    mMarkerCount = 0;
    if (!Rewind()) return false;
    KrzString word;
    // Only the first word of each line is compared. "=" is not a separator, so "frames=10" is one
    // word and does not match.
    while (!ReadWord(word) || word.CompareIgnoreCase("frames") != 0) {
        if (!NextLine()) return false;
    }
    const auto expect = [&](const char* text) { return ReadWord(word) && word.CompareIgnoreCase(text) == 0; };
    std::int32_t frames = 0;
    std::int32_t markers = 0;
    double hertz = 0.0;
    if (!expect("=") || !ReadInt(frames) || !expect("markers") || !expect("=") || !ReadInt(markers) ||
        !expect("Hz") || !expect("=") || !ReadDouble(hertz))
        return false;
    if (frames < 0 || markers < 0 || !(hertz > 0.0) || !std::isfinite(hertz)) return false;
    // The counts are the file's word only: its positions must fit in what follows, and without
    // frames nothing backs a marker at all.
    const std::int64_t positions = std::int64_t(frames) * markers;
    // 10 frames of 3 markers are 30 positions and need 180 bytes. The added 1 lets the last line
    // lack its line end: 179 bytes still give (179 + 1) / 6 = 30.
    if (positions > (GetRemainingBytes() + 1) / kShortestPositionLine) return false;
    if (frames == 0 && markers > kMaxMarkersWithoutFrames) return false;
    // Results are stored only after all checks, so a refused header leaves the caller's variables
    // as they were.
    mMarkerCount = markers;
    markerCount = markers;
    start = KrzTimeValue(0);
    frameCount = frames;
    rate = hertz;
    scale = 1.0;
    return true;
}

bool KrzAoaEngine::ReadMarkerNames(KrzMotionNameList& names, std::int32_t markerCount, bool)
{
    for (std::int32_t i = 0; i < markerCount; ++i) {
        KrzString name("Marker");
        name += static_cast<int>(i + 1);
        if (!names.Add(name.Text())) return false;
    }
    return true;
}

// The loop runs on the count kept by ReadHeader, not on the argument. Each marker starts with
// NextLine because the header, or the previous marker's line, is still current.
bool KrzAoaEngine::ReadFrame(KrzArray<KrzVector4>& markers, std::int32_t, KrzTimeValue& time,
                             std::int32_t& frameNumber, const KrzTimeValue& period, bool exactZeroAsOccluded)
{
    for (std::int32_t i = 0; i < mMarkerCount; ++i) {
        double x = 0.0;
        double y = 0.0;
        double z = 0.0;
        if (!NextLine() || !ReadDouble3(x, y, z)) return false;
        const bool occluded = exactZeroAsOccluded && x == 0.0 && y == 0.0 && z == 0.0;
        if (markers.Add(KrzVector4(x, y, z, occluded ? 1.0 : 0.0)) < 0) return false;
    }
    // Stays at INT32_MAX instead of overflowing.
    if (frameNumber < INT32_MAX) ++frameNumber;
    time = KrzMotionFrameTime(time, period, 1);
    return true;
}

// %g keeps six significant digits: a rate of 29.97002997 is written as 29.97.
bool KrzAoaEngine::WriteHeader(std::int32_t markerCount, const KrzTimeValue&, std::int32_t frameCount, double rate,
                               double)
{
    return Print(0, "frames = %d markers = %d Hz = %g\n", frameCount, markerCount, rate);
}

bool KrzAoaEngine::WriteFrame(const KrzVector4* markers, std::int32_t count, const KrzTimeValue&, std::int32_t)
{
    // The results of the single prints are not looked at; WriteFailed answers for the whole frame.
    for (std::int32_t i = 0; i < count; ++i) Print(0, "%g %g %g\n", markers[i].x, markers[i].y, markers[i].z);
    return !WriteFailed();
}

} // namespace krzsdk
