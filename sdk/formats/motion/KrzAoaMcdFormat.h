// The AOA and MCD reader and writer: the marker framework with the AOA engine. A flag given at
// construction selects MCD ("Superfluo MCD File Importer", reference node "MCD:optical") over AOA
// ("Adaptive Optics AOA File Importer", "AOA:optical").
#pragma once

#include "formats/motion/KrzMotionReader.h"
#include "formats/motion/KrzMotionWriter.h"

namespace krzsdk {

class KrzAoaMcdReader : public KrzMotionReader {
public:
    KrzAoaMcdReader(KrzManager* manager, int formatId, KrzStatus* status, bool mcd) noexcept;
    KrzAoaMcdReader(KrzManager* manager, KrzImporter* importer, int formatId, KrzStatus* status, bool mcd) noexcept;

    // The registry's create callbacks of the two formats.
    static KrzFormatReader* CreateAoa(KrzManager* manager, KrzImporter* importer, std::int32_t subIndex,
                                      std::int32_t formatId) noexcept;
    static KrzFormatReader* CreateMcd(KrzManager* manager, KrzImporter* importer, std::int32_t subIndex,
                                      std::int32_t formatId) noexcept;

    KrzMarkerFileEngine* CreateEngine(const char* path) override;
    // As optical segments, exact zeros occluded, occluded markers carried.
    void ApplyFormatOptions() override;
    bool IsMcd() const noexcept { return mMcd; }

private:
    bool mMcd;
};

class KrzAoaMcdWriter : public KrzMotionWriter {
public:
    KrzAoaMcdWriter(KrzManager* manager, int formatId, KrzStatus* status, bool mcd) noexcept;
    KrzAoaMcdWriter(KrzManager* manager, KrzExporter* exporter, int formatId, KrzStatus* status, bool mcd) noexcept;

    static KrzFormatWriter* CreateAoa(KrzManager* manager, KrzExporter* exporter, std::int32_t subIndex,
                                      std::int32_t formatId) noexcept;
    static KrzFormatWriter* CreateMcd(KrzManager* manager, KrzExporter* exporter, std::int32_t subIndex,
                                      std::int32_t formatId) noexcept;

    KrzMarkerFileEngine* CreateEngine(const char* path) override;
    // MotionFromGlobalPosition read with the default false.
    bool UsesGlobalPositions() override;
    bool IsMcd() const noexcept { return mMcd; }

private:
    bool mMcd;
};

} // namespace krzsdk
