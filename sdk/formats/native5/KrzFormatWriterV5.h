// KrzFormatWriterV5: the writer of the oldest native layout (file version 5800, 32-bit record
// headers). Its file handling is complete; its write body, also used for the scenes of character
// poses nested in newer files, writes no objects yet. File mode: 1 binary (the default),
// 2 binary encrypted, any other value text.
#pragma once

#include "foundation/KrzSortedPointerMap.h"
#include "formats/native6/KrzNativeFileWriter.h"

namespace krzsdk {

class KrzFileTexture;
class KrzScene;
class KrzSurfaceMaterial;
class KrzThumbnail;

class KrzFormatWriterV5 : public KrzNativeFileWriter {
public:
    // Takes the exporter's IO settings as its own.
    KrzFormatWriterV5(KrzManager* manager, KrzExporter* exporter, int writerId, KrzStatus* status) noexcept;
    ~KrzFormatWriterV5() override;

    std::int32_t GetFileMode() const noexcept { return GetFileKind(); }

    // --- Records II -------------------------------------------------------------------------------
    // The whole version 5 "Material" / "Texture" record into the open file.
    bool WriteMaterial(KrzSurfaceMaterial* material);
    bool WriteTexture(KrzFileTexture* texture);
    bool WriteGoboManager(KrzScene* scene);
    bool WriteMedia(KrzScene* scene, bool embed, std::int32_t& mediaCount);
    bool WriteClipBody(const char* path, bool embed);
    bool WriteThumbnail(KrzThumbnail* thumbnail);
    bool WriteTakes(KrzScene* scene);
    void SetFileMode(std::int32_t mode) noexcept { SetFileKind(mode); }

private:
    // Object maps of the write body.
    KrzSortedPointerMap mObjectMap{20};
    KrzSortedPointerMap mTakeMap{20};
};

} // namespace krzsdk
