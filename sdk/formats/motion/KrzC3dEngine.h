// KrzC3dEngine: the marker engine of C3D files. It reads the 3D points of each frame (analog data
// is skipped), the marker labels and units of the "POINT" group, the screen axes and the start
// time code; it writes DEC files with a "POINT" group, labels and descriptions.
//
// Reading checks the header's structure before anything else: the key, a parameter section and a
// data section that start inside the file, the data after the parameters, and room for at least
// one frame. Labels: at most 255 names per "LABELS" parameter of the "POINT" group, the rest
// numbered "%04d"; the text before the first ":" (an actor prefix) is dropped unless the file has
// "USES_PREFIXES", and every ":" becomes "_".
//
// Writing goes to a temporary file beside the target that takes its place on Close only when
// every write succeeded. A write that the format cannot hold (more than 65,535 markers, a name
// over 254 characters, an integer-format coordinate beyond a signed word) fails, and the reason,
// naming the marker, goes to the failure text the writer gave.
#pragma once

#include "formats/motion/KrzC3dFile.h"
#include "formats/motion/KrzMarkerFileEngine.h"

namespace krzsdk {

class KrzIOSettings;

class KrzC3dEngine : public KrzC3dFile, public KrzMarkerFileEngine {
public:
    // Millimetres per centimetre of the written points, and the integer format's scale.
    static constexpr double kWriteUnit = 0.1;
    static constexpr float kIntegerScale = 0.14490029f;
    // Names per labels parameter.
    static constexpr std::int32_t kLabelRun = 255;

    // `settings` (not owned) serves ApplyTimeCode; `failure` (not owned, may be null) receives the
    // reason of a write the format cannot hold.
    explicit KrzC3dEngine(KrzIOSettings* settings = nullptr, KrzString* failure = nullptr) noexcept;
    // Closes the file; a written file not closed never replaces its target.
    ~KrzC3dEngine() override;

    // Closes any file still open, then opens the path: "rb" reads, "wb" writes (to a temporary
    // file beside it).
    bool Open(const char* path, const char* mode) override;
    // True when a file was open and closed (a written one in its target's place).
    bool Close() override;
    // Detects the processor, reads the header (pointCount must be positive) and makes the
    // parameter section current. Start time firstFrame / frameRate, frames lastFrame - firstFrame
    // + 1, scale 1.0 (this engine applies the units).
    bool ReadHeader(std::int32_t& markerCount, KrzTimeValue& start, std::int32_t& frameCount, double& rate,
                    double& scale) override;
    // The parameter section's records (units, screen axes, prefixes, labels); then the data
    // section is current. Records that cannot be read end the loop; the names read stay.
    bool ReadMarkerNames(KrzMotionNameList& names, std::int32_t markerCount, bool actorPrefix) override;
    // One frame of points in centimetres placed by the axis map (w 1 for an invalid point); the
    // analog block after it is skipped. False when the frame runs past the end of the file.
    bool ReadFrame(KrzArray<KrzVector4>& markers, std::int32_t markerCount, KrzTimeValue& time,
                   std::int32_t& frameNumber, const KrzTimeValue& period, bool exactZeroAsOccluded) override;
    bool ReadEnd() override { return true; }
    // `scale` negative writes real data, else integer data.
    bool WriteHeader(std::int32_t markerCount, const KrzTimeValue& start, std::int32_t frameCount, double rate,
                     double scale) override;
    bool WriteMarkerNames(const KrzMotionNameList& names) override;
    // Marker (x, y, z) becomes the file point (-x, z, y) in millimetres, valid when w <= 0.5. The
    // names given to WriteMarkerNames must live until the last frame (they name a failing marker).
    bool WriteFrame(const KrzVector4* markers, std::int32_t count, const KrzTimeValue& time,
                    std::int32_t frameNumber) override;
    // Rewrites header word 1, the data-start word and the section's block count.
    bool WriteEnd() override;
    // The "LABELS" and "DESCRIPTIONS" parameters of the names.
    bool WriteLabels(const KrzMotionNameList& names) noexcept;
    // After ReadHeader: adds the first "TIMECODES" parameter's hours, minutes, seconds and frames
    // to the import option MotionStart; the read place is kept. False (nothing changed) without one.
    bool ApplyTimeCode() noexcept;

    // The first frame a start time gives at a rate: seconds x rate rounded half up (saturated).
    static std::int64_t FirstFrame(const KrzTimeValue& start, double rate) noexcept;

private:
    // The write fails with the text as its reason.
    bool Refuse(const char* message) noexcept;
    bool RefuseMarker(const char* format, const char* name) noexcept;
    // Reads the records of the parameter section from the current place.
    void ReadParameters(KrzMotionNameList& names, std::int32_t markerCount, bool actorPrefix) noexcept;
    void ApplyScreen(std::int32_t entry, const char* text, std::size_t length) noexcept;

    KrzIOSettings* mSettings;
    KrzString* mFailure;
    const KrzMotionNameList* mNames = nullptr;
    KrzString mTargetPath;
    KrzString mTemporaryPath;
    bool mWriting = false;
    // Bytes of one frame's points and of its analog block.
    std::int64_t mPointBytes = 0;
    std::int64_t mAnalogBytes = 0;
    std::int64_t mFileSize = 0;
};

} // namespace krzsdk
