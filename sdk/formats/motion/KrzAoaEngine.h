// KrzAoaEngine: the file layout of AOA and MCD marker files. A header line "frames = F markers = M
// Hz = R" (words in any letter case; lines before it whose first word is not "frames" are
// ignored), then F x M lines of x, y and z, frame after frame and within a frame marker after
// marker. The files hold no marker names: markers are "Marker1", "Marker2", ... in file order.
// Both formats share this engine; only their reader's format name differs.
#pragma once

#include "formats/motion/KrzMarkerFileEngine.h"
#include "formats/motion/KrzMotionTextFile.h"

namespace krzsdk {

class KrzAoaEngine : public KrzMotionTextFile, public KrzMarkerFileEngine {
public:
    // A header's marker count is refused above this when the file has no frames to back it.
    static constexpr std::int32_t kMaxMarkersWithoutFrames = 65535;

    KrzAoaEngine() noexcept;

    bool Open(const char* path, const char* mode) override { return KrzMotionTextFile::Open(path, mode); }
    bool Close() override { return KrzMotionTextFile::Close(); }
    // Start 0, scale 1.0; F and M at least 0, R a finite number above 0, and F x M position lines
    // must fit in the rest of the file.
    bool ReadHeader(std::int32_t& markerCount, KrzTimeValue& start, std::int32_t& frameCount, double& rate,
                    double& scale) override;
    // "Marker" followed by 1, 2, ...; the actor-prefix flag is not used.
    bool ReadMarkerNames(KrzMotionNameList& names, std::int32_t markerCount, bool actorPrefix) override;
    // One line of three numbers per marker; with exactZeroAsOccluded a marker at exactly (0, 0, 0)
    // is occluded. Adds 1 to the frame number and the period to the time.
    bool ReadFrame(KrzArray<KrzVector4>& markers, std::int32_t markerCount, KrzTimeValue& time,
                   std::int32_t& frameNumber, const KrzTimeValue& period, bool exactZeroAsOccluded) override;
    // Whatever follows the last frame is ignored.
    bool ReadEnd() override { return true; }
    // "frames = %d markers = %d Hz = %g\n"; start and scale are not written.
    bool WriteHeader(std::int32_t markerCount, const KrzTimeValue& start, std::int32_t frameCount, double rate,
                     double scale) override;
    bool WriteMarkerNames(const KrzMotionNameList&) override { return !WriteFailed(); }
    // "%g %g %g\n" per marker; occlusion, time and frame number are not written.
    bool WriteFrame(const KrzVector4* markers, std::int32_t count, const KrzTimeValue& time,
                    std::int32_t frameNumber) override;
    bool WriteEnd() override { return !WriteFailed(); }

    std::int32_t GetMarkerCount() const noexcept { return mMarkerCount; }

private:
    std::int32_t mMarkerCount = 0;
};

} // namespace krzsdk
