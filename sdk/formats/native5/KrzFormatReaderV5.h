// KrzFormatReaderV5: the reader of the oldest native layout. It opens any native file far enough
// to report its version. Its nested-scene entry points (options and scene from a field file that
// another reader has open) read nothing of the scene yet.
#pragma once

#include "formats/native6/KrzNativeFileReader.h"
#include "foundation/KrzArray.h"
#include "foundation/KrzString.h"
#include "foundation/KrzSortedNameMap.h"
#include "objects/KrzTextList.h"

#include <cstdint>

namespace krzsdk {

class KrzCamera;
class KrzCameraSwitcher;
class KrzCharacter;
class KrzDocument;
class KrzDocumentInfo;
class KrzFileTexture;
class KrzFormatReaderV6;
class KrzGeometry;
class KrzMesh;
class KrzNode;
class KrzNurbs;
class KrzPatch;
class KrzScene;
class KrzShape;
class KrzSurfaceMaterial;
class KrzThumbnail;

// The index-th node attribute among the object's sources, or null (used by the version 5 records).
class KrzNodeAttribute;
class KrzObject;
KrzNodeAttribute* KrzGetNodeAttributeAt(KrzObject* object, int index) noexcept;

class KrzFormatReaderV5 : public KrzNativeFileReader {
public:
    // Takes the importer's IO settings as its own.
    KrzFormatReaderV5(KrzManager* manager, KrzImporter* importer, int formatId, KrzStatus* status) noexcept;
    // Destroys the scene information the summary or the scan gave.
    ~KrzFormatReaderV5() override;
    KrzDocumentInfo* QueryDocumentInfo() override { return mSceneInfo; }

    // === Read frame (KrzV5ReadFrame.cpp) ===========================================================
    // The options of the given file (null: the reader's own). Sets the file's layout flag.
    bool ReadOptions(KrzFieldFile* file, bool parse) noexcept;
    // The scene of the given file (null: the reader's own, from its first section); with a given
    // file whose section is open the current block is read without header or password.
    bool Read(KrzDocument* document, KrzFieldFile* file) noexcept;
    bool OpenNamedFile(const char* name) { return OpenFile(name); }
    bool GetOptions(bool parse) override { return ReadOptions(nullptr, parse); }
    bool ReadDocument(KrzDocument* document) override;
    // Major below 5, 5 below minor 8, or 5.8.0 without "Definitions".
    static bool IsLegacyVersion(std::int32_t major, std::int32_t minor, std::int32_t revision,
                                bool hasDefinitions) noexcept;
    // "Model::Producer …" and "Model::Camera Switcher" without the prefix; other names unchanged.
    static KrzString ProducerCameraName(const char* name);
    static std::int32_t ConstraintKindFromName(const char* text) noexcept;
    static std::int32_t MappingModeFromName(const char* text) noexcept;
    static std::int32_t BlendModeFromName(const char* text) noexcept;
    // Index of the first equal entry, -1 when none.
    static int FindTextIndex(const char* text, const KrzTextList& list) noexcept;
    // Each file texture equal to an earlier one (compared within groups of one file name) is
    // replaced everywhere by the earlier one (connections and every texture channel's direct
    // arrays), its full name then names the kept one, and it is destroyed. The count removed.
    int MergeDuplicateTextures(KrzScene& scene);
    // The same for materials of one class with equal property values (material elements).
    int MergeDuplicateMaterials(KrzScene& scene);

    // --- Records II -------------------------------------------------------------------------------
    // The open "Material" / "Texture" record of the older layout into an object the caller made;
    // true. Files of the 5.8 layout carry these as objects of the object section.
    bool ReadMaterial(KrzSurfaceMaterial* material);
    bool ReadTexture(KrzFileTexture* texture);
    // Every "Material" record of the open geometry block, in file order, as a new Phong material
    // attached to the geometry's layer 0 (only with "Import|AdvOptGrp|FileFormat|Krz|Material").
    bool ReadGeometryMaterials(KrzGeometry* geometry);
    // Every "Texture" record of the open geometry block, in file order, as a new file texture
    // appended to the model texture list that the "TextureId" values name (only with
    // "Import|AdvOptGrp|FileFormat|Krz|Texture"). The list is the read's; the textures are the
    // caller's to connect.
    bool ReadGeometryTextures(KrzGeometry* geometry, KrzArray<KrzFileTexture*>& modelTextures);
    // The open "GoboManager" block onto the scene's lights; ReadGoboManager finds the block first.
    bool ReadGobos(KrzScene* scene);
    bool ReadGoboManager(KrzScene* scene);
    // The clips of the older layout's "Media" block onto the scene (the folder text is not used:
    // extraction goes to the file's own media folder); ReadClip: the entered clip's path.
    bool ReadMedia(KrzScene* scene, const char* folder);
    KrzString ReadClip();
    // The "Thumbnail" block of the current block (null without an image) and its writer.
    KrzThumbnail* ReadThumbnail();
    bool WriteThumbnail(KrzThumbnail* thumbnail);

    // === Records I: models, attributes, geometry, layers, shapes, NURBS (native6/KrzV5RecordsI.cpp) ===
    // The file the records read: the reader's own, or the one a nested read hands over.
    KrzFieldFile* GetRecordFile() const noexcept;
    void SetRecordFile(KrzFieldFile* file) noexcept { mRecordFile = file; }
    bool ReadModel(KrzNode* node);
    bool ReadModelShading(KrzNode* node);
    bool ReadModelCulling(KrzNode* node);
    bool ReadNodeAttribute(KrzNode* node);
    // False when the status became 7 (invalid file) during the read.
    bool ReadGeometryV5(KrzGeometry* geometry);
    bool ReadLayers(KrzGeometry* geometry);
    bool ReadShapes(KrzGeometry* geometry);
    bool ReadShapeBody(KrzShape* shape, KrzGeometry* base);
    bool ReadNurbsBody(KrzNurbs* nurbs);
    bool ReadBodyOfPatch(KrzPatch* patch);
    // Least members of the version 5 Model blocks and per-model geometry fields: they read nothing
    // yet and report success.
    bool ReadModelLimits(KrzNode* node);
    bool ReadModelPivots(KrzNode* node);
    bool ReadModelTargets(KrzNode* node);
    bool ReadModelChildren(KrzNode* node);
    bool ReadModelChannels(KrzNode* node);
    bool ReadOlderGeometryFields(KrzGeometry* geometry, std::int32_t geometryVersion);
    // Per-model fields of the older layout: "Normals" and "VertexColorInfo" into layer 0.
    bool ReadNormalsV5(KrzGeometry* geometry);
    // "PolygonGroup": one group per polygon into the polygons and layer 0's group element, else
    // every group 0.
    bool ReadGroupsPerPolygon(KrzGeometry* geometry);
    bool ReadVertexColorInfo(KrzGeometry* geometry);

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

    // --- Model blocks and per-model geometry fields (KrzV5ModelBlocks.cpp) ---------------------------
    // The older layout's per-model geometry fields, each into layer 0 (created when missing); each
    // answers true. "MaterialAssignation" and "TextureMode" (the latter only with model textures).
    bool ReadMaterialAssignation(KrzGeometry* geometry);
    bool ReadMaterialIndexes(KrzGeometry* geometry);
    bool ReadTextureIds(KrzGeometry* geometry);
    // The UV fields of the current block (the caller enters "GeometryUVInfo"); only with model
    // textures.
    bool ReadUVMapping(KrzGeometry* geometry);
    bool ReadUVs(KrzGeometry* geometry);
    bool ReadUVIndexes(KrzGeometry* geometry);
    // Every "GeometryLayer" block holding a "LayerTextureInfo" as a new layer with its diffuse
    // texture and UV elements; without any block a mesh gets every model texture on layer 0.
    bool ReadGeometryLayers(KrzGeometry* geometry);
    // Diffuse texture elements (of a geometry with two or more such layers) whose indexes pass
    // their direct array get the model textures at the missing positions (the first one past the
    // list's end).
    bool CompleteTextureLayers(KrzGeometry* geometry);
    // The textures the "Texture" records of the model being read made, in file order.
    const KrzArray<KrzFileTexture*>& GetModelTextures() const noexcept { return mModelTextures; }

private:
    bool ReadLayerTextureInfo(KrzGeometry* geometry);
    bool ReadModelTextureRecords(KrzGeometry* geometry);
    bool ReadModelMaterialRecords(KrzGeometry* geometry);
    bool ReadModelLinkRecords(KrzGeometry* geometry);
    KrzArray<KrzFileTexture*> mModelTextures;

public:

private:
    template <typename T>
    int ReplaceDuplicates(KrzScene& scene, KrzArray<T*>& removed, KrzArray<T*>& kept, const char* prefix);
    // The layout test on the file's first section (open or read here).
    void ApplyLayoutTest(KrzFieldFile& file);
    bool ReadLegacyModels(KrzScene& scene);
    // The 5.8 layout: the "ObjectType" words of "Definitions", then the "Objects" records of
    // those types in list order ("Model" and "GenericNode" are made here).
    void ReadObjectTypes(KrzTextList& types);
    void ReadObjectsBlock(KrzScene& scene, const KrzTextList& types);
    // Children names, then parentless models under the root; look-at and up-vector names. False
    // when the children names form a loop (the closing link is not made).
    bool ResolveNameLinks(KrzScene& scene);

    // Models of one read by name, and the look-at / up-vector names they recorded.
    KrzSortedNameMap* mModels = nullptr;
    KrzSortedNameMap* mLookAtNames = nullptr;
    KrzSortedNameMap* mUpVectorNames = nullptr;
    // Objects of one read by full name ("Model::Name"; the older layout: the plain name).
    KrzSortedNameMap* mFullNames = nullptr;
    // The version 6 reader whose record members the shared steps use (made on first use).
    KrzFormatReaderV6* RecordReader();

    KrzFieldFile* mRecordFile = nullptr;
    KrzFormatReaderV6* mRecordReader = nullptr;
    KrzDocumentInfo* mSceneInfo = nullptr;  // owned
};

} // namespace krzsdk
