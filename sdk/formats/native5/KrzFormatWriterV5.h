// KrzFormatWriterV5: the writer of the oldest native layout (file version 5800, 32-bit record
// headers). Its file handling is complete; its write body, also used for the scenes of character
// poses nested in newer files, writes no objects yet. File mode: 1 binary (the default),
// 2 binary encrypted, any other value text.
#pragma once

#include "foundation/KrzSortedPointerMap.h"
#include "formats/native6/KrzNativeFileWriter.h"
#include "foundation/KrzArray.h"
#include "foundation/KrzString.h"
#include "foundation/math/KrzVector.h"

namespace krzsdk {

class KrzCamera;
class KrzCameraSwitcher;
class KrzCharacter;
class KrzCharacterPose;
class KrzProgress;
class KrzDocument;
class KrzDocumentInfo;
class KrzFileTexture;
class KrzObject;
class KrzStream;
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
class KrzControlSet;
class KrzPose;

class KrzFormatWriterV5 : public KrzNativeFileWriter {
public:
    // Takes the exporter's IO settings as its own.
    KrzFormatWriterV5(KrzManager* manager, KrzExporter* exporter, int writerId, KrzStatus* status) noexcept;
    ~KrzFormatWriterV5() override;

    std::int32_t GetFileMode() const noexcept { return GetFileKind(); }

    // === Write frame (KrzV5WriteFrame.cpp) ===========================================================
    // The file is made with the older layout's flag set (the reader takes 5800 without
    // "Definitions" for that layout).
    bool CreateFile(const char* name) override;
    bool CreateOnCallerStream(KrzStream* stream, void* userData) override;
    // The scene into the given file (null: the writer's own, whose section is then ended); false
    // for a document that is no scene, and when any step leaves an error in the status.
    bool WriteBody(KrzDocument* document, KrzFieldFile* file);
    bool WriteSceneBody(KrzScene* scene, KrzFieldFile* file, std::int32_t flags) override;
    // Bit 0 "BackPlateFitImage", 1 "BackPlateCenter", 2 "BackPlateKeepRatio", 3 "BackPlateCrop".
    static std::int32_t GetBackPlateFlags(KrzObject* camera);
    // The text without one trailing " (type)" of bool, double, colour, integer or double triple.
    static KrzString StripTypeSuffix(const char* text);
    // Appends every index (below both counts) whose first three components differ or do not
    // compare (a NaN); false when the list cannot grow.
    static bool DifferingVectorIndices(const KrzArray<KrzVector4>& a, const KrzArray<KrzVector4>& b,
                                       KrzArray<int>& indices);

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

    // === Records I: models, attributes, geometry, shapes, NURBS (native6/KrzV5RecordsI.cpp) ===
    // The file the records write: the writer's own, or the one an embedded write hands over.
    KrzFieldFile* GetRecordFile() const noexcept;
    void SetRecordFile(KrzFieldFile* file) noexcept { mRecordFile = file; }
    // "Model" with the node's name and namespace, and its block opened.
    bool BeginModel(KrzNode* node);
    bool WriteModelBody(KrzNode* node);
    bool WriteModelChildren(KrzNode* node);
    bool WriteNodeAttributeBody(KrzNode* node);
    bool WriteNullBody(double size);
    bool WriteMarkerBody(KrzNode* node);
    bool WriteSkeletonBody(KrzNode* node);
    bool WriteLightBody(KrzNode* node);
    bool WriteOpticalBody(KrzNode* node);
    bool WriteMeshBody(KrzMesh* mesh);
    bool WriteShape(KrzShape* shape, const char* name, KrzGeometry* base);
    bool WriteShapes(KrzGeometry* geometry);
    bool WriteNurbsBody(KrzNurbs* nurbs);
    bool WritePatchBody(KrzPatch* patch);
    // Least members of the version 5 Model blocks and per-model geometry fields: they write
    // nothing yet (the geometry ones answer false, declining their field).
    bool WriteModelLimits(KrzNode* node);
    bool WriteModelTargets(KrzNode* node);
    bool WriteAnimatedProperties(KrzNode* node);
    bool WriteModelChannels(KrzNode* node);
    bool WriteOlderGeometryFields(KrzGeometry* geometry);
    // Per-model fields: the first normal element's vectors, and the first colour element by
    // point or corner when its counts fit; false when the field is left out.
    bool WriteNormalsV5(KrzGeometry* geometry);
    // "PolygonGroup" when at least two polygons have different groups.
    bool WritePolygonGroups(KrzMesh* mesh);
    // "MaterialAssignation" and "Materials" from layer 0's material element and the node's
    // materials; "TextureMode" and "TextureId" from the first diffuse texture element;
    // "GeometryUVInfo" from the diffuse UV elements.
    bool WriteMaterialAssignation(KrzMesh* mesh);
    bool WriteTextureMode(KrzMesh* mesh);
    bool WriteUVInfo(KrzMesh* mesh);
    bool WriteVertexColorInfo(KrzGeometry* geometry);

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

    // --- Write frame: preparation, sequence steps and services of the record writers ---------------
    // (KrzV5WriteFrame.cpp, KrzV5WriteRecords.cpp)
    // "Invalid document handle" / "Document not supported"; otherwise prepare, body, restore under
    // the "C" numeric locale. A failed or cancelled write leaves the previous file in place.
    bool WriteDocument(KrzDocument* document) override;
    // Both act only for the version name "KRZ53_WP55".
    void PrepareScene(KrzScene* scene) override;
    void RestoreScene(KrzScene* scene) override;
    bool IsPreparedTarget() const noexcept;
    // Kept to honour a cancel between the steps of the body.
    void AttachProgress(KrzProgress* progress) override;
    // The animated-channel flags of every texture and material of the scene; cleared again after
    // the takes.
    bool CollectChannelFlags(KrzScene* scene);
    void ClearChannelFlags() noexcept;
    // The "AnimatedProperty" list of a texture (at most 4 names) or material (at most 7), in the
    // record's order; the count of names put into `names`.
    int TextureAnimatedChannels(KrzObject* texture, const char* (&names)[4]);
    int MaterialAnimatedChannels(KrzObject* material, const char* (&names)[7]);
    // The combined values of the version 5 material record.
    static void GetLegacyMaterialValues(KrzSurfaceMaterial* material, KrzString& shading, KrzVector4& ambient,
                                        KrzVector4& diffuse, KrzVector4& specular, KrzVector4& emissive,
                                        double& shininess, double& opacity, double& reflectivity);
    // True when a property of the data type's name has a curve node holding a curve.
    static bool HasAnimatedPropertyOfType(KrzObject* object, const char* dataTypeName);
    // --- Records III, completed: characters, control sets, the "Constraints" block, inline
    //     clusters, poses, "SceneGenericPersistence", settings blocks (KrzV5RecordsIII.cpp,
    //     KrzV5RecordsIIIb.cpp) -------------------------------------------------------------------
    // One "CHARACTER" field per character of the scene.
    bool WriteCharacters(KrzScene* scene);
    bool WriteCharacter(KrzCharacter* character, KrzScene* scene);
    // The link body of the id when it is set (false when it is not and `defaults` is off;
    // offsets 0, 0, 0, 0, 0, 0, 1, 1, 1 when it is not and `defaults` is on).
    bool WriteCharacterLink(KrzCharacter* character, int nodeId, KrzScene* scene, bool defaults);
    // "LINK" fields of the set links of the group, and with `defaults` of every node of version
    // 4000 or earlier.
    bool WriteCharacterGroup(KrzCharacter* character, int group, KrzScene* scene, bool defaults);
    bool WriteControlSet(KrzCharacter* character, KrzScene* scene, bool defaults);
    bool WriteControlSetGroup(KrzControlSet* set, int group, KrzScene* scene, bool defaults);
    bool WriteControlSetLink(KrzControlSet* set, int nodeId, KrzScene* scene);
    // One "LINK" of an effector (of its first auxiliary pivot) set to a node of the scene.
    bool WriteEffector(KrzControlSet* set, int effectorId, KrzScene* scene);
    bool WriteAuxiliaryEffector(KrzControlSet* set, int effectorId, KrzScene* scene);
    // "Constraints" with one "Constraint" per character; nothing without characters.
    bool WriteConstraintsSummary(KrzScene* scene);
    // The inline "Link" field of the cluster; false, nothing written, without a link node.
    bool WriteLinkCluster(KrzCluster* cluster);
    // The inline clusters of the geometry's first skin. For the geometry record.
    bool WriteGeometryLinkClusters(KrzGeometry* geometry);
    bool WritePoses(KrzScene* scene);
    bool WritePoseNodes(KrzPose* pose);
    // Under the Character option; false when a pose scene could not be written.
    bool WriteCharacterPoses(KrzScene* scene);
    bool ExportPoseScene(KrzCharacterPose* pose);
    // The block of character poses, poses and scene information, when there is any of them.
    bool WriteSceneGenericPersistence(KrzScene* scene);
    // Under "Export|AdvOptGrp|Krz|Global_Settings": "AmbientRenderSettings", "FogOptions",
    // "ShadowPlanes", "RendererSetting" and the version 5 "Settings" with the producer cameras.
    bool WriteSettingsBlocks(KrzScene* scene);
    // "Switcher" (only when a camera is connected to the scene): the switcher node's model body
    // when the scene has a switcher, and the prefixed names of the scene's cameras.
    bool WriteSwitcherBlock(KrzScene* scene);
    // --- Model blocks and per-model geometry fields (KrzV5ModelBlocks.cpp) ---------------------------
    // "GeometryLayer" blocks for the layers holding a diffuse texture element (a mesh's first one
    // travels in "TextureMode"/"TextureId"); false when none is written.
    bool WriteGeometryLayers(KrzGeometry* geometry);
    // The "LayerTextureInfo" block of the layer's diffuse texture and UV elements; false when its
    // texture element cannot be written in this form. Texture ids are shifted by `textureOffset`
    // (the position of the layer's first texture among the model's "Texture" records).
    bool WriteLayerTextureInfo(KrzGeometry* geometry, int layerIndex, int textureOffset);
    // The model's "Material" records (the node's materials) and "Texture" records (the diffuse
    // textures of every layer, layer by layer).
    bool WriteModelMaterialRecords(KrzGeometry* geometry);
    bool WriteModelTextureRecords(KrzGeometry* geometry);
    // The entries of "AnimatedProperty"/"Animated" after the transform ones that depend on curves
    // (visibility, light colour, background colour, occlusion, IK reach), in list order.
    static void CollectAnimatedEntries(KrzNode* node, KrzArray<const char*>& members, KrzArray<const char*>& names);

private:
    // Every model below the root, parent before children.
    bool WriteModels(KrzNode* node, bool isRoot);

    // Object maps of the write body.
    KrzSortedPointerMap mObjectMap{20};
    KrzSortedPointerMap mTakeMap{20};
    KrzFieldFile* mRecordFile = nullptr;

    // --- Write frame state ---
    // Flag bytes packed into the map values: texture bits 0-3, material bits 0-6.
    KrzSortedPointerMap mTextureFlags{20};
    KrzSortedPointerMap mMaterialFlags{20};
    KrzProgress* mProgress = nullptr;
};

} // namespace krzsdk
