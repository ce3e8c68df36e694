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

// Used by the deformer, pose, settings and character records of group III (KrzV5RecordsIIIb.cpp).
class KrzCharacterPose;
class KrzCluster;
class KrzConstraint;
class KrzControlSet;
class KrzPose;
class KrzSkin;
class KrzTakeInfo;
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

    // --- Records III, completed: take list, character links and control set, skins, clusters,
    //     poses, settings blocks, constraints (KrzV5RecordsIII.cpp, KrzV5RecordsIIIb.cpp) ---------
    // The take list the summary or the scan read last (kept by the shared record reader).
    KrzArray<KrzTakeInfo*>* QueryTakeList() override;
    // The model of the name after the first "::" among the models of the read; null when none.
    KrzNode* FindModelByName(const char* text);
    // A pose entry's node: the object of exactly that full name, else the model of the name
    // after the first "::" (the older layout keeps its models under plain names).
    KrzNode* FindPoseNode(const char* text);
    // The entered link block as a new link record of the id ("MODEL" through the models of the
    // read in the older layout), replacing the former one and its node.
    bool ReadCharacterLink(KrzCharacter* character, int nodeId);
    // An entered group block: by name over groups 0 to `group`, or by position.
    bool ReadCharacterGroup(KrzCharacter* character, int group);
    // The entered control-set block: type, locks, reference, ten groups, effectors and their
    // first auxiliary pivots; models through the models of the read.
    bool ReadControlSet(KrzControlSet* set);
    bool ReadControlSetGroup(KrzControlSet* set, int group);
    bool ReadControlSetLink(KrzControlSet* set, int nodeId);
    bool ReadEffector(KrzControlSet* set);
    bool ReadAuxiliaryEffector(KrzControlSet* set);
    // Skin and cluster objects of the 5.8 layout ("MultiLayer", the property block).
    bool ParseSkin(KrzSkin* skin);
    bool ReadCluster(KrzCluster* cluster);
    // The open inline "Link" field into the cluster (names after the first "::"); always true.
    bool ReadLinkCluster(KrzCluster* cluster);
    // Under "Import|AdvOptGrp|FileFormat|Krz|Link": every "Link" field of the current geometry
    // block as a cluster of the geometry's first skin (made when it has none). For the geometry
    // record between its layers and shapes.
    bool ReadGeometryLinkClusters(KrzGeometry* geometry);
    // The entries of the current pose block; always true.
    bool ParsePoseNodes(KrzScene* scene, KrzPose* pose, bool isBindPose);
    // The "PoseScene" block of the current block into the character pose's scene (nested
    // version 5 read, the scene options off); false without one or when the read fails.
    bool ImportPoseScene(KrzCharacterPose* pose);
    // The "Pose" fields of the entered "SceneGenericPersistence" block: bind and rest poses
    // alone; with character poses (false, nothing read, under the Character option off).
    bool ReadLegacyPoses(KrzScene* scene);
    bool ReadLegacyPosesAndCharacterPoses(KrzScene* scene);
    // The whole "SceneGenericPersistence" block of the current block: the poses (with the
    // character poses under the Character option), then its scene information onto the scene.
    bool ReadSceneGenericPersistence(KrzScene* scene);
    // Under "Import|AdvOptGrp|FileFormat|Krz|Global_Settings": the older layout's top-level
    // light, renderer and time blocks (with the producer cameras), or the 5.8 layout's
    // "Version5" block (no timeline span).
    bool ReadSettingsBlocks(KrzScene* scene);
    // A constraint object of the 5.8 layout; false under the Constraint option off.
    bool ReadConstraint(KrzConstraint* constraint);
    bool ReadPoseFields(KrzScene* scene, bool characterPoses);
    // The shared record reader when it could be made whole (null when memory ran short).
    KrzFormatReaderV6* SharedRecordReader();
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

    // --- Read sequence: the objects of the 5.8 layout, links, settings and fix-ups
    // (KrzV5ReadFrame.cpp, KrzV5ReadFixUps.cpp) ----------------------------------------------------
public:
    void SetMediaFolder(const char* folder) override;
    // A camera record's background texture name, resolved after the objects are read. False
    // when memory is short.
    bool AddCameraTextureLink(KrzCamera* camera, const char* textureName);
    // Each recorded camera's "Background Texture" gets the scene's file textures of its recorded
    // name as only sources, in name order. True.
    bool ResolveCameraTextureLinks(KrzScene& scene);
    // 5.8 layout: a model holding a producer camera hands it to the camera settings and goes; a
    // model holding a switcher makes it the scene's. What goes leaves the name maps by object.
    bool TakeOverProducerCameras(KrzScene& scene);
    // The fix-ups after a successful read, in their order.
    bool FixUpAfterRead(KrzScene& scene, bool legacy);

private:
    // One record of the "Objects" block, its block entered.
    void ReadObjectRecord(KrzScene& scene, KrzFieldFile& file, const KrzString& type, const char* subtype,
                          const KrzString& name, const KrzString& fullName);
    // The object under its full name in the reader's map and in the record reader's.
    void RegisterObject(const char* fullName, KrzObject* object);
    // Background texture name -> the camera naming it (one entry per camera record).
    KrzSortedNameMap mCameraTextureNames{20, true};
    // === Records II: 5.8-layout video, media paths, takes services (native5/KrzV5Takes.cpp) ====
public:
    // The open "Video" object of the 5.8 layout into the clip (nothing in the older layout, whose
    // "Media" block lists the clips); true when the clip has a file name.
    bool ReadVideo(class KrzVideo* video);
    // Each non-empty name made a full path against the file's folder: the absolute one when its
    // file exists, else the relative one when its file exists, else the absolute one when given,
    // else the relative one (empty without either).
    KrzString ChooseMediaPath(const char* absoluteName, const char* relativeName);
    // "TimeWarps" of the file's current block into the map: id -> channel tree (the map's, to be
    // freed with KrzV5ReleaseTimeWarps). True.
    bool ReadTimeWarps(KrzFieldFile* file, class KrzSortedPointerMap* map);
    // Every "Channel" of the current block into a temporary tree "temp", handed to the object's
    // properties depth first on the current layer, then released. True.
    bool ReadTempCurveSets(KrzFieldFile* file, KrzObject* object);
    // The set named like the property: its value and, unless `valueOnly`, its keyed curves on the
    // property's curve node in the current layer. False when no set matches.
    bool ApplyCurveSetToProperty(class TzCurveNode* curveSets, const class KrzProperty& property, bool valueOnly);
    // The layer the takes read curves into (not owned).
    void SetCurrentAnimLayer(class KrzAnimLayer* layer) noexcept { mCurrentAnimLayer = layer; }
    KrzAnimLayer* GetCurrentAnimLayer() const noexcept { return mCurrentAnimLayer; }

private:
    KrzAnimLayer* mCurrentAnimLayer = nullptr;
};

} // namespace krzsdk
