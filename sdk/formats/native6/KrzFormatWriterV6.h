// KrzFormatWriterV6: the writer of native files of version 6100 (32-bit record headers) in three
// encodings: 0 ASCII, 1 binary (the default), 2 encrypted binary. Its target version name
// ("KRZ201000" when empty; "KRZ200900v7" writes property templates and "Properties70" blocks)
// steers the scene preparation for older targets, which the restoration after the body takes back.
// The sections go in one fixed order: document, references, definitions, objects, password,
// connections, takes, "Version5"; the summary follows the section. The records of versions 5 and
// 6 are members of this class, one source file per record group (see the group blocks below).
// Numbers are written without the process locale. A failed, cancelled or short-of-memory write
// answers false and leaves the previous file in place.
#pragma once

#include "formats/native6/KrzV6WriterLists.h"
#include "io/KrzFormatReader.h"
#include "objects/KrzClassInfo.h"
#include "formats/native6/KrzV6Events.h"

#include <cstdint>

namespace krzsdk {

class KrzAnimLayer;
class KrzBindingOperator;
class KrzBindingTable;
class KrzBoundary;
class KrzCache;
class KrzCamera;
class KrzCameraStereo;
class KrzCameraSwitcher;
class KrzCharacter;
class KrzCharacterPose;
class KrzCluster;
class KrzCollection;
class KrzConstraint;
class KrzExporter;
class KrzFileHeaderInfo;
class KrzFileTexture;
class KrzGeometry;
class KrzGeometryBase;
class KrzGlobalSettings;
class KrzImplementation;
class KrzLayerElementUserData;
class KrzLayeredTexture;
class KrzMesh;
class KrzNode;
class KrzNodeAttribute;
class KrzNurbs;
class KrzNurbsCurve;
class KrzNurbsSurface;
class KrzPatch;
class KrzPose;
class KrzProperty;
class KrzScene;
class KrzSelectionNode;
class KrzSelectionSet;
class KrzShape;
class KrzSkin;
class KrzSubDiv;
class KrzSurfaceMaterial;
class KrzThumbnail;
class KrzTrimNurbsSurface;
class KrzV6WriterImpl;
class KrzVideo;
struct KrzCharacterLink;

// Emitted through the document's manager before a version 6 write (and its scene preparation).
class KrzEventPreExport : public KrzDocumentEvent<KrzEventPreExport> {
public:
    using KrzDocumentEvent::KrzDocumentEvent;
    static const char* EventClassName() noexcept { return "KrzEventPreExport"; }
};

// Emitted through the document's manager after a version 6 write, whatever its result.
class KrzEventPostExport : public KrzDocumentEvent<KrzEventPostExport> {
public:
    using KrzDocumentEvent::KrzDocumentEvent;
    static const char* EventClassName() noexcept { return "KrzEventPostExport"; }
};

class KrzFormatWriterV6 : public KrzFormatWriter {
public:
    // Binary until SetFileKind says otherwise; the exporter's IO settings become its own.
    KrzFormatWriterV6(KrzManager* manager, KrzExporter* exporter, int writerId, KrzStatus* status) noexcept;
    // Closes an open file; releases the lists.
    ~KrzFormatWriterV6() override;

    // --- Writer slots (KrzWriterV6.cpp) ----------------------------------------------------------
    bool CreateOnCallerStream(KrzStream* stream, void* userData) override;
    // Header version 6100 whatever the version name; the file object stays when creation fails.
    bool CreateFile(const char* name) override;
    // "File not opened" (code 1) without a file object.
    bool CloseFile() override;
    bool IsOpen() override;
    void SetDefaultOptions() override {}
    bool WriteDocument(KrzDocument* document) override;
    // The preparation for the target and its restoration (KrzV6ScenePreparation.cpp).
    void PrepareScene(KrzScene* scene) override;
    void RestoreScene(KrzScene* scene) override;
    void WriteExtensionParameterObject(KrzObject* parameters) override;
    void AttachProgress(KrzProgress* progress) override;
    bool CanWriteCallerStreams() override { return true; }
    // The sections; a given file replaces the writer's own for the call, which then ends no
    // section and writes no summary.
    virtual bool WriteBody(KrzDocument* document, KrzFieldFile* file);

    KrzV6WriterImpl* GetImpl() const noexcept { return mImpl; }
    KrzExporter* GetExporter() const noexcept;
    // The file being written (the given one during WriteBody with a file).
    KrzFieldFile* GetFieldFile() const noexcept;
    // 0 ASCII, 1 binary, 2 encrypted binary.
    std::int32_t GetFileKind() const noexcept;
    void SetFileKind(std::int32_t kind) noexcept;
    // Year, month, day, hour, minute, second, millisecond the files created from now on carry in
    // place of the local time (equal scenes then give equal bytes); null goes back to the clock.
    void SetCreationTime(const std::int32_t fields[7]) noexcept;
    // The version name in force for the write ("KRZ201000" for an empty one).
    KrzString TargetVersionName() const;
    // True for "KRZ200900v7": property templates and "Properties70" blocks.
    bool WritesVersion7Properties() const noexcept;
    bool GetBoolOption(const char* path, bool defaultValue);
    std::int32_t GetIntOption(const char* path, std::int32_t defaultValue);
    KrzString GetStringOption(const char* path, const char* defaultValue);

    // --- Frame steps (KrzWriterV6.cpp) ------------------------------------------------------------
    // The head of an object record: the type field with the object's prefixed name and its
    // class's subtype, and "ReferenceTo" with the reference name for a reference clone; false
    // (nothing more written) for a null type name or a clone whose source has no reference name.
    bool BeginObjectRecord(KrzObject* object, const char* typeName);
    // Head, block, "Version" 100, progress and property block of one object: the record of the
    // generic loop and of every family that keeps its properties only.
    bool WritePropertyRecord(KrzObject* object, const char* typeName);
    // The four comment lines before a section (ASCII only).
    void WriteSectionBanner(const char* title);
    bool WriteDocumentDescription(KrzDocument* document);
    bool WriteReferences(KrzDocument* document);
    bool CountObjectTypes(KrzDocument* document, KrzObjectTypeCountList& list);
    void MarkGenericObjectTypes(KrzObjectTypeCountList& list);
    bool WriteDefinitions(KrzDocument* document, KrzObjectTypeCountList& list);
    bool WriteObjectsSection(KrzDocument* document, KrzObjectTypeCountList& list);
    bool WriteGenericObjects(KrzDocument* document, KrzObjectTypeCountList& list);
    bool WriteConstraintsAndCharacters(KrzScene* scene);
    bool WriteConnectionsSection(KrzDocument* document);
    // One progress step labelled with the object's name, only while the objects are written.
    void ReportObjectProgress(const KrzObject* object);

    // --- Property blocks (KrzV6PropertyBlocks.cpp) -------------------------------------------------
    // One "Property" record (nothing for a property flagged not saved); the flag adds "N".
    void WriteProperty(const KrzProperty& property, bool nodeAttribute);
    // The object's "Properties60" (or "Properties70") block with its attribute's properties.
    bool WriteObjectProperties(KrzObject* object);
    // The class's "PropertyTemplate" record; after the node template those of the scene's
    // node-attribute classes, once per section (the shared done flag).
    bool WritePropertyTemplate(const KrzClassInfo& classId, KrzScene* scene, bool& nodeTemplatesDone);

    // --- Support lists and shared services (KrzV6WriterSupport.cpp) ---------------------------------
    bool FlattenSubDocuments(KrzDocument* document, KrzSubDocumentRenameList& list, bool top);
    bool RestoreSubDocuments(KrzDocument* document, KrzSubDocumentRenameList& list);
    // A node attribute and geometry other than a mesh, patch or NURBS: written as an object.
    static bool IsSeparateGeometry(const KrzObject* object);
    // False only for a node attribute held by a node that is not a separate geometry.
    static bool IsCountedInDefinitions(const KrzObject* object);
    // 0 for null or no reference clone, else 1 + the depth of the referenced object.
    static std::int32_t ReferenceDepth(const KrzObject* object);
    static bool IsAnimatedInLayer(KrzObject* object, KrzAnimLayer* layer);
    static const char* BlendModeName(std::int32_t mode);
    static const char* MappingModeName(std::int32_t mode);
    static std::int32_t UserDataColumnValueCount(const KrzLayerElementUserData* element, std::int32_t column);
    static KrzProperty GetSourceProperty(KrzObject* object, std::int32_t index);
    static KrzNode* GetHoldingNode(KrzNodeAttribute* attribute, std::int32_t index);
    static std::int32_t CountBlendShapes(KrzObject* object);
    static std::int32_t CountNodeAttributes(KrzObject* object);
    // The savable objects of the class of the document, by ascending reference depth (a source
    // before its clones; equal depths in connection order).
    bool CollectByReferenceDepth(KrzDocument* document, const KrzClassInfo& classId, KrzArray<KrzObject*>& objects);
    void HandOverShapeAnimation(KrzScene* scene);
    void TakeBackShapeAnimation(KrzScene* scene);

    // --- Scene preparation (KrzV6ScenePreparation.cpp) ---------------------------------------------
    void HideUnsupportedProperties(KrzScene* scene, bool hide, std::int32_t targetVersion);
    // Flags the property not saved for this write, recorded for the restoration.
    bool HideProperty(KrzObject* object, const KrzProperty& property);
    // True when the name contains one of the 40 leaf-roll texts (":LeafLeftUpLegRoll1" ...).
    static bool IsLeafRollNodeName(const char* name);
    // The 171 character properties the preparation hides, in their order.
    static const char* const* HiddenCharacterPropertyNames(int& count);

    // === Records I: models, attributes, meshes, layers, shapes, NURBS =================================
    // KrzV6ModelRecords.cpp
    bool WriteSceneModels(KrzScene* scene, bool includeRoot);
    bool WriteDocumentModels(KrzDocument* document);
    bool WriteModelBody(KrzNode* node);
    bool WriteModelShading(KrzNode* node);
    bool WriteModelCulling(KrzNode* node);
    // KrzV6AttributeRecords.cpp
    bool WriteNodeAttributeBody(KrzNodeAttribute* attribute);
    bool WriteTypeFlags(KrzObject* object);
    bool WriteStereoCameraBody(KrzCameraStereo* stereo);
    bool WriteGenericNodes(KrzScene* scene);
    // KrzV6MeshRecords.cpp
    bool WriteMeshBody(KrzMesh* mesh);
    bool WriteSubdivBody(KrzSubDiv* subdivision);
    bool WriteWeightedMaps(KrzDocument* document);
    bool WriteNodeAttributeObjects(KrzDocument* document);
    // KrzV6LayerRecords.cpp
    bool WriteGeometryCommon(KrzGeometryBase* geometry);
    // The same with the element records and layers of `elements` (a copy made for writing) and
    // the node, materials and shapes of `geometry`.
    bool WriteGeometryTailOf(KrzGeometryBase* elements, KrzGeometryBase* geometry);
    // The material and texture layer elements of the scene's geometries rebuilt from their
    // connections before the body.
    void RebuildLayerElements(KrzScene* scene);
    // KrzV6ShapeRecords.cpp
    bool WriteShape(KrzShape* shape, const char* name, KrzGeometry* base);
    // The first target of every channel of every blend shape of the geometry.
    bool WriteGeometryShapes(KrzGeometry* geometry);
    // KrzV6NurbsRecords.cpp
    bool WriteNurbsBody(KrzNurbs* nurbs);
    bool WriteNurbsSurfaceBody(KrzNurbsSurface* surface);
    bool WritePatchBody(KrzPatch* patch);
    bool WriteNurbsCurveBody(KrzNurbsCurve* curve);
    bool WriteTrimNurbsSurfaceBody(KrzTrimNurbsSurface* surface);
    bool WriteBoundaryBody(KrzBoundary* boundary);

    // === Records II: connections, materials, textures, media, implementations, takes =================
    // KrzV6Connections.cpp
    // The connection records of one source object of the written document.
    bool WriteObjectConnections(KrzObject* object, KrzDocument* document);
    // The "OD" record of an object moved out of its sub-document for the write.
    bool WriteDocumentConnection(KrzObject* object, KrzDocument* subDocument);
    // KrzV6MaterialRecords.cpp
    bool WriteMaterials(KrzDocument* document);
    bool WriteMaterialBody(KrzSurfaceMaterial* material);
    // KrzV6TextureRecords.cpp
    bool WriteTextures(KrzDocument* document);
    bool WriteTextureBody(KrzFileTexture* texture);
    bool WriteLayeredTextures(KrzDocument* document);
    bool WriteLayeredTexture(KrzLayeredTexture* texture);
    // KrzV6MediaRecords.cpp
    bool WriteVideos(KrzDocument* document);
    bool WriteVideoBody(KrzVideo* video, const char* fileName, bool embed);
    bool WriteThumbnail(KrzThumbnail* thumbnail);
    bool WriteThumbnailObjects(KrzDocument* document);
    bool WriteThumbnailObject(KrzThumbnail* thumbnail);
    // The document's file references brought up to date before the body.
    void UpdateFileReferences(KrzDocument* document);
    // KrzV6ImplementationRecords.cpp
    bool WriteSubDocuments(KrzDocument* document);
    bool WriteSubDocument(KrzDocument* subDocument);
    bool WriteContainers(KrzDocument* document);
    bool WriteCaches(KrzDocument* document);
    bool WriteCache(KrzCache* cache);
    bool WriteImplementations(KrzDocument* document);
    bool WriteImplementationBody(KrzImplementation* implementation);
    bool WriteBindingTables(KrzDocument* document);
    bool WriteBindingTable(KrzBindingTable* table);
    bool WriteBindingOperators(KrzDocument* document);
    bool WriteBindingOperator(KrzBindingOperator* op);
    bool WriteCollections(KrzDocument* document);
    bool WriteCollection(KrzCollection* collection);
    // KrzV6Takes.cpp
    bool WriteTakes(KrzDocument* document);

    // === Records III: header blocks, settings, cameras, deformers, poses, characters ================
    // KrzV6HeaderBlocks.cpp
    bool WriteSceneInfoObject(KrzDocumentInfo* info);
    bool WriteSummary(KrzScene* scene, std::int32_t mediaCount);
    // KrzV6SettingsRecords.cpp
    bool WriteGlobalSettings(KrzGlobalSettings* settings);
    // "ShadowPlanes", "Settings" and "RendererSetting" into the open "Version5" block.
    bool WriteVersion5Settings(KrzScene* scene);
    // KrzV6CameraRecords.cpp
    bool WriteCameraBody(KrzCamera* camera);
    bool WriteCameraSwitcherBody(KrzCameraSwitcher* switcher);
    // KrzV6DeformerRecords.cpp
    bool WriteDeformers(KrzScene* scene);
    bool WriteSkinBody(KrzSkin* skin);
    bool WriteClusterBody(KrzCluster* cluster);
    bool WritePoses(KrzScene* scene);
    bool WritePoseNodes(KrzPose* pose);
    bool WriteCharacterPoses(KrzScene* scene);
    bool ExportPoseScene(KrzCharacterPose* pose);
    bool WriteSelectionNodes(KrzScene* scene);
    bool WriteSelectionNodeBody(KrzSelectionNode* node);
    bool WriteSelectionSets(KrzScene* scene);
    bool WriteCollectionMembers(KrzSelectionSet* set);
    // KrzV6CharacterRecords.cpp
    bool WriteConstraint(KrzConstraint* constraint, KrzScene* scene);
    bool WriteCharacterGroup(KrzCharacter* character, int group, KrzScene* scene);
    bool WriteCharacterLink(KrzCharacter* character, int nodeId, KrzScene* scene);
    bool WriteLinkRotationSpace(const KrzCharacterLink& link);
    bool WriteControlSetPlugs(KrzScene* scene);

private:
    // The file object (made when missing) and the exporter's header information at 6100.
    KrzFileHeaderInfo* PrepareOutput();
    // Every savable object of the class as a property record under the type word, by depth.
    bool WritePropertyRecordsOfClass(KrzDocument* document, const KrzClassInfo& classId, const char* typeName);

    KrzV6WriterImpl* mImpl;
};

} // namespace krzsdk
