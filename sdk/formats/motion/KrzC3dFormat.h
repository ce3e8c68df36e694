// The C3D reader and writer: the marker framework with the C3D engine ("Vicon C3D File Importer"
// / "... Exporter", reference node "C3D:optical"). After its options step the reader adds the
// file's "TIMECODES" start to MotionStart. The writer writes DEC files, in the real format when
// "MotionC3DRealFormat" is on, and refuses frame ranges a C3D header cannot state.
#pragma once

#include "formats/motion/KrzMotionReader.h"
#include "formats/motion/KrzMotionWriter.h"

namespace krzsdk {

class KrzC3dReader : public KrzMotionReader {
public:
    KrzC3dReader(KrzManager* manager, int formatId, KrzStatus* status) noexcept;
    KrzC3dReader(KrzManager* manager, KrzImporter* importer, int formatId, KrzStatus* status) noexcept;

    // The framework's options step; memory running out on the way (the time code included)
    // fails it with the memory status.
    bool GetOptions(bool parse) override;
    // A C3D engine with the reader's settings, opened "rb".
    KrzMarkerFileEngine* CreateEngine(const char* path) override;
    // As optical segments, occluded markers carried, actor prefixes on; then the engine's time
    // code.
    void ApplyFormatOptions() override;
};

class KrzC3dWriter : public KrzMotionWriter {
public:
    // The frame-range text of CheckFrameRange.
    static constexpr char kFrameRangeMessage[] = "Vicon C3D only support frame range [0, 65536]";

    KrzC3dWriter(KrzManager* manager, int formatId, KrzStatus* status) noexcept;
    KrzC3dWriter(KrzManager* manager, KrzExporter* exporter, int formatId, KrzStatus* status) noexcept;

    // A C3D engine with the writer's settings, opened "wb".
    KrzMarkerFileEngine* CreateEngine(const char* path) override;
    // Sets MotionGapsAsValidData false, MotionC3DRealFormat true and MotionFromGlobalPosition
    // false; whether the last was set.
    bool UsesGlobalPositions() override;
    // A write the format cannot hold reports its reason (code 1).
    bool WriteDocument(KrzDocument* document) override;
    bool PrepareMotionScene(KrzScene* scene) override { return CheckFrameRange(scene); }
    // The frames to write from the first frame number (start x rate, rounded half up) must lie
    // within [0, 65535], and at most 65,535 of them (the header's frame word); otherwise the status
    // gets kFrameRangeMessage (code 1) and the write stops.
    bool CheckFrameRange(KrzScene* scene) noexcept;

private:
    KrzString mFailure;
};

} // namespace krzsdk
