// KrzTrcEngine: the file layout of Motion Analysis TRC files, tab-separated marker trajectories:
// line 1 "PathFileType", type (3 or 4), "(X/Y/Z)" and a file name; line 2 the header keywords;
// line 3 their values (rate, camera rate, frame count, marker count, units "m", "cm" or "mm" and,
// for type 4, the original rate, first frame and frame count); line 4 "Frame#", "Time" and the
// marker names; line 5 the coordinate labels; then one line per frame: frame number, time in
// seconds and three fields per marker, an empty field being a gap.
//
// Reading: a blank in a marker name becomes "_", a name containing "Unnamed" becomes "*Unnamed_"
// and its number, names over 1023 bytes are cut at a character boundary. A frame line with fewer
// field triples than the header's marker count fails; empty triples past that count at the
// line's end (trailing tabs, a closing blank) add no marker, other triples past it are extra
// markers. A NaN coordinate (any letter case) makes the marker a gap in that frame. Writing: type
// 4 in millimetres; tabs and line breaks in marker names are written as "_" and an empty name as
// "Unnamed", so the columns stay whole for every reader.
#pragma once

#include "formats/motion/KrzMarkerFileEngine.h"
#include "formats/motion/KrzMotionTextFile.h"

namespace krzsdk {

class KrzTrcEngine : public KrzMotionTextFile, public KrzMarkerFileEngine {
public:
    KrzTrcEngine() noexcept;

    bool Open(const char* path, const char* mode) override { return KrzMotionTextFile::Open(path, mode); }
    bool Close() override { return KrzMotionTextFile::Close(); }
    // Lines 1-3. The scale is the units' centimetres per file unit; the start time is
    // (first frame - 1) / rate for type 4 and left as given for type 3.
    bool ReadHeader(std::int32_t& markerCount, KrzTimeValue& start, std::int32_t& frameCount, double& rate,
                    double& scale) override;
    // Lines 4 and 5; a line that runs out continues on the next one. The actor-prefix flag is not
    // used.
    bool ReadMarkerNames(KrzMotionNameList& names, std::int32_t markerCount, bool actorPrefix) override;
    // One frame line; coordinates in file units (w 0 for a sample, 1 for a gap).
    bool ReadFrame(KrzArray<KrzVector4>& markers, std::int32_t markerCount, KrzTimeValue& time,
                   std::int32_t& frameNumber, const KrzTimeValue& period, bool exactZeroAsOccluded) override;
    bool ReadEnd() override { return true; }
    bool WriteHeader(std::int32_t markerCount, const KrzTimeValue& start, std::int32_t frameCount, double rate,
                     double scale) override;
    bool WriteMarkerNames(const KrzMotionNameList& names) override;
    // A marker whose w is at most 0.5 gets its coordinates times 10 (centimetres to millimetres)
    // with five decimals; any other leaves its three fields empty.
    bool WriteFrame(const KrzVector4* markers, std::int32_t count, const KrzTimeValue& time,
                    std::int32_t frameNumber) override;
    bool WriteEnd() override { return !WriteFailed(); }

    // The first frame number a header states for a start time: start x rate + 1, rounded half up.
    static std::int32_t FirstFrameNumber(const KrzTimeValue& start, double rate) noexcept;

private:
    // The field at the cursor up to the next delimiter, cut to 1023 bytes at a character
    // boundary; the cursor moves past it and the separators after it.
    bool ReadField(KrzString& field) noexcept;
    bool ReadFrameLine(KrzArray<KrzVector4>& markers, std::int32_t markerCount, KrzTimeValue& time,
                       std::int32_t& frameNumber) noexcept;
};

} // namespace krzsdk
