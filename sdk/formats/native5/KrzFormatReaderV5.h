// KrzFormatReaderV5: the reader of the oldest native layout. It opens any native file far enough
// to report its version. Its nested-scene entry points (options and scene from a field file that
// another reader has open) read nothing of the scene yet.
#pragma once

#include "formats/native6/KrzNativeFileReader.h"

namespace krzsdk {

class KrzCamera;
class KrzDocumentInfo;
class KrzNode;
class KrzCameraSwitcher;
class KrzCharacter;
class KrzScene;

class KrzFormatReaderV5 : public KrzNativeFileReader {
public:
    // Takes the importer's IO settings as its own.
    KrzFormatReaderV5(KrzManager* manager, KrzImporter* importer, int formatId, KrzStatus* status) noexcept;
    // Destroys the scene information the summary or the scan gave.
    ~KrzFormatReaderV5() override;
    KrzDocumentInfo* QueryDocumentInfo() override { return mSceneInfo; }

    // The option read on a field file someone else opened: true for a file and parse true.
    bool ReadOptionsFrom(KrzFieldFile* file, bool parse) noexcept;
    // The scene read from such a field file: true for a file and a scene.
    bool ReadSceneFrom(KrzScene* scene, KrzFieldFile* file) noexcept;

    // --- Records of the header, camera and character group (KrzV5RecordsIII.cpp) ---------------
    // The version 5 camera record of the current block into the camera; the groups of the older
    // layout only while the field file's legacy-layout flag is set. Always true.
    // Scene information in its summary form (no property block); the caller owns the result.
    KrzDocumentInfo* ReadSceneInfo();
    KrzDocumentInfo* ReadSceneInfoBody(const char* type);
    bool WriteSceneInfo(KrzDocumentInfo* info);
    // The summary of the last appended section that has one; false without.
    bool ReadSummary(std::int32_t& section);
    // The current section's counts ("Model", "Device", "CHARACTER", "ACTOR", constraints of the
    // "Constraints" groups, "Clip" videos of "Media") and the persisted scene information.
    bool ScanContentForOptions();
    // A summary after the last section of a binary file open for reading and writing.
    bool AppendSummary();
    bool ParsePersistedSceneInfo();
    bool ReadCameraAttribute(KrzCamera* camera);
    bool ReadCameraSwitcherAttribute(KrzCameraSwitcher* switcher);
    // The top-level "Switcher" block into the switcher the scene's camera settings hold.
    bool ReadSwitcherBlock(KrzScene* scene);
    // Under "Import|AdvOptGrp|FileFormat|Krz|Link": the clusters of the first skin of every node
    // from `node` down get the nodes their link and associate-model names name among the
    // descendants of `root` (the first in depth-first order).
    bool ResolveLegacyClusterLinks(KrzNode* root, KrzNode* node);
    // The switcher's camera numbers onto the cameras present: the static value and the keys of
    // the "Camera Index" curve in the first layer of every stack.
    bool RemapCameraSwitcher(KrzScene* scene);
    // The "FILTERSET" block of the current block into the character's parameters: the n-th
    // "PARAM" of a word sets the n-th row of that word.
    bool ReadCharacterParameters(KrzCharacter* character);
    // The "CHARACTER" fields of the current block (legacy layout only): a character each (named
    // from "CONSTRAINT", else "Character", "Character1", ...), read, then the "_Ctrl" plugs of the
    // control sets that have a type and the inputs. Links keep their names and offsets.
    bool ReadCharacters(KrzScene* scene);
    // The entered "CHARACTER" block into the character, with the input type and index it names.
    bool ReadCharacter(KrzCharacter* character, std::int32_t& inputType, std::int32_t& inputIndex);

private:
    KrzDocumentInfo* mSceneInfo = nullptr;  // owned
};

} // namespace krzsdk
