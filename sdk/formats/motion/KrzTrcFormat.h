// The TRC reader and writer: the marker framework with the TRC engine ("Motion Analysis TRC File
// Importer" / "... Exporter", reference node "TRC:optical"). After its options step the reader
// may take the start time from a ".tc" time-code file beside the TRC file (KrzTimeCode.h).
#pragma once

#include "formats/motion/KrzMotionReader.h"
#include "formats/motion/KrzMotionWriter.h"

namespace krzsdk {

class KrzTrcReader : public KrzMotionReader {
public:
    KrzTrcReader(KrzManager* manager, int formatId, KrzStatus* status) noexcept;
    KrzTrcReader(KrzManager* manager, KrzImporter* importer, int formatId, KrzStatus* status) noexcept;

    KrzMarkerFileEngine* CreateEngine(const char* path) override;
    // As optical segments, occluded markers carried; then ReadTimeCodeFile.
    void ApplyFormatOptions() override;
    // With time-code lookup on, and loading on, a valid "<file>.tc" sets MotionStart to its time;
    // in every other case the options stay.
    void ReadTimeCodeFile() noexcept;
};

class KrzTrcWriter : public KrzMotionWriter {
public:
    KrzTrcWriter(KrzManager* manager, int formatId, KrzStatus* status) noexcept;
    KrzTrcWriter(KrzManager* manager, KrzExporter* exporter, int formatId, KrzStatus* status) noexcept;

    KrzMarkerFileEngine* CreateEngine(const char* path) override;
    // Sets MotionGapsAsValidData and MotionFromGlobalPosition to false; whether the second was set.
    bool UsesGlobalPositions() override;
};

} // namespace krzsdk
