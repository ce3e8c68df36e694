// KrzFormatWriterV5: the writer of the oldest native layout (file version 5800, 32-bit record
// headers). Its file handling is complete; its write body, also used for the scenes of character
// poses nested in newer files, writes no objects yet. File mode: 1 binary (the default),
// 2 binary encrypted, any other value text.
#pragma once

#include "foundation/KrzSortedPointerMap.h"
#include "formats/native6/KrzNativeFileWriter.h"

namespace krzsdk {

class KrzCamera;
class KrzCameraSwitcher;
class KrzCharacter;
class KrzDocumentInfo;
class KrzScene;

class KrzFormatWriterV5 : public KrzNativeFileWriter {
public:
    // Takes the exporter's IO settings as its own.
    KrzFormatWriterV5(KrzManager* manager, KrzExporter* exporter, int writerId, KrzStatus* status) noexcept;
    ~KrzFormatWriterV5() override;

    std::int32_t GetFileMode() const noexcept { return GetFileKind(); }
    void SetFileMode(std::int32_t mode) noexcept { SetFileKind(mode); }

    // --- Records of the header, camera and character group (KrzV5RecordsIII.cpp) ---------------
    // The version 5 camera record; "Type" first unless it is a settings block's system camera.
    // The summary section after the scene section (binary files only; false, nothing written,
    // where the file refuses a new section).
    bool WriteSummary(KrzScene* scene, std::int32_t mediaCount);
    // Scene information in its summary form.
    bool WriteSceneInfo(KrzDocumentInfo* info);
    bool WriteCameraBody(KrzCamera* camera, bool settingsBlock);
    bool WriteCameraSwitcherBody(KrzCameraSwitcher* switcher);
    // The 243 "PARAM" fields of the character's parameters.
    bool WriteCharacterParameters(KrzCharacter* character);

private:
    // Object maps of the write body.
    KrzSortedPointerMap mObjectMap{20};
    KrzSortedPointerMap mTakeMap{20};
};

} // namespace krzsdk
