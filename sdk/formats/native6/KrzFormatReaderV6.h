// KrzFormatReaderV6: the reader of native files of major version 6 (32-bit record headers,
// binary, ASCII or encrypted). It opens a file, answers the importer's queries and reads the
// sections of the first section in their fixed order: document name, external references,
// definitions with their property templates, the objects (created by type word and subtype),
// media names, settings, connections, takes, the cycle check and the fix-ups. The records of
// versions 5 and 6 are members of this class, one source file per record group (see the group
// blocks below); the version 5 reader forwards to them. Numbers are read without the process
// locale, which is left alone. Failures leave a code and message on the reader's status; a cut or
// damaged file fails the read (code 7) unless "Import|AdvOptGrp|FileFormat|Krz|RelaxedKrzCheck".
#pragma once

#include "io/KrzFormatReader.h"
#include "objects/KrzClassInfo.h"
#include "formats/native6/KrzV6Events.h"

#include <cstdint>

namespace krzsdk {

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
class KrzContainer;
class KrzExternalReferenceList;
class KrzFileTexture;
class KrzGenericNode;
class KrzGeometry;
class KrzGeometryBase;
class KrzGeometryWeightedMap;
class KrzGlobalSettings;
class KrzImplementation;
class KrzImporter;
class KrzLayeredTexture;
class KrzLight;
class KrzMarker;
class KrzMesh;
class KrzNode;
class KrzNodeAttribute;
class KrzNull;
class KrzNurbs;
class KrzNurbsCurve;
class KrzNurbsSurface;
class KrzPatch;
class KrzPose;
class KrzScene;
class KrzSelectionNode;
class KrzSelectionSet;
class KrzShape;
class KrzSkin;
class KrzSubDiv;
class KrzSurfaceMaterial;
class KrzTemplateObjectMap;
class KrzTextList;
class KrzThumbnail;
class KrzTexture;
class KrzTrimNurbsSurface;
class KrzV6ReaderImpl;
class KrzAnimCurveNode;
class KrzSortedPointerMap;
class TzCurve;
class TzCurveNode;
struct KrzTimeWarpSet;
class KrzVertexCacheDeformer;
class KrzVideo;
struct KrzCharacterLink;

// Emitted through the document's manager before a version 6 read fills the document.
class KrzEventPreImport : public KrzDocumentEvent<KrzEventPreImport> {
public:
    using KrzDocumentEvent::KrzDocumentEvent;
    static const char* EventClassName() noexcept { return "KrzEventPreImport"; }
};

// Emitted through the document's manager after a successful version 6 read.
class KrzEventPostImport : public KrzDocumentEvent<KrzEventPostImport> {
public:
    using KrzDocumentEvent::KrzDocumentEvent;
    static const char* EventClassName() noexcept { return "KrzEventPostImport"; }
};

class KrzFormatReaderV6 : public KrzFormatReader {
public:
    // The importer's IO settings become the settings tree. Made by the format registry.
    KrzFormatReaderV6(KrzManager* manager, KrzImporter* importer, int formatId, KrzStatus* status) noexcept;
    // Closes an open file; destroys the object counts, scene information, takes and templates.
    ~KrzFormatReaderV6() override;

    // --- Reader slots (KrzReaderV6.cpp) ----------------------------------------------------------
    // Of the version the file stores for its first section: 6100 gives 6, 1, 0.
    bool QueryFileVersion(std::int32_t& major, std::int32_t& minor, std::int32_t& revision) override;
    bool OpenKrzFile(KrzFile* file) override;
    // Bit 0: read the global settings at open; bit 1: gather the object counts at open.
    bool OpenByNameWithFlags(const char* name, std::int32_t flags) override;
    bool OpenCallerStream(KrzStream* stream, void* userData) override;
    bool OpenFile(const char* name) override;
    // "File not opened" (code 1) without a file.
    bool CloseFile() override;
    bool IsOpen() override;
    bool GetOptions(bool parse) override;
    // "Invalid document handle" (code 1) for null; plug-ins told before and after a scene's read.
    bool ReadDocument(KrzDocument* document) override;
    void ReadExtensionParameterObject(KrzObject* parameters) override;
    bool QueryAxisAndUnit(KrzAxisConvention& axis, KrzSceneUnit& unit) override;
    bool QueryObjectCounts(KrzStatistics& statistics) override;
    bool QueryTimeMode(std::int32_t& timeMode) override;
    KrzDocumentInfo* QueryDocumentInfo() override;
    KrzArray<KrzTakeInfo*>* QueryTakeList() override;
    void AttachProgress(KrzProgress* progress) override;
    void SetMediaFolder(const char* folder) override;
    bool CanReadCallerStreams() override { return true; }
    // The import options from the file's summary; a given file replaces the reader's own for the call.
    virtual bool ReadOptions(KrzFieldFile* file, bool parse);
    // The read sequence; a given file replaces the reader's own for the call and is not
    // password-checked.
    virtual bool Read(KrzDocument* document, KrzFieldFile* file);

    KrzV6ReaderImpl* GetImpl() const noexcept { return mImpl; }
    KrzImporter* GetImporter() const noexcept;
    // The file being read (the given one during Read with a file).
    KrzFieldFile* GetFieldFile() const noexcept;
    // The option from the IO settings, or the default without settings or option.
    bool GetBoolOption(const char* path, bool defaultValue);
    std::int32_t GetIntOption(const char* path, std::int32_t defaultValue);
    KrzString GetStringOption(const char* path, const char* defaultValue);

    // --- Frame steps (KrzReaderV6.cpp) ------------------------------------------------------------
    // The axis system, unit and time mode of the first section's "GlobalSettings", at open.
    void ReadGlobalSettingsAtOpen();
    // "Document" "Name" (empty without) becomes the document's initial name and name.
    void ReadDocumentName(KrzDocument* document);
    // "DocumentEmbeddedUrl" of the document's information (made when missing) names the media
    // folder, when the file has one.
    void RecordEmbeddedMediaFolder(KrzDocument* document);

    // --- Definitions, objects and object creation (KrzV6ObjectRecords.cpp) -------------------------
    // "Definitions": the object-type list ("Character" read as "Constraint", each name once) and
    // the property templates of known classes; always true.
    bool ReadDefinitions(KrzDocument* document, KrzTextList& objectTypes);
    // "Objects": the records of each listed type in list order, each type's in file order; true.
    bool ReadObjects(KrzDocument* document, KrzTextList& objectTypes, KrzExternalReferenceList* references);
    // One record whose block is the current block; true.
    bool ReadObjectRecord(KrzDocument* document, const char* typeWord, const char* subtype, const char* name,
                          const char* fullName, KrzObject* referencedObject, KrzExternalReferenceList* references);
    // The creation instance of class `classId`: a clone of a loaded referenced object of that
    // class (the object itself when its content cannot be loaded), else an object of the class
    // registered under the definition name when it is of that class, else one of the class; the
    // class template applied.
    KrzObject* CreateRecordObject(const KrzClassInfo& classId, const char* name, KrzObject* referencedObject,
                                  const char* definitionName = nullptr);
    template <typename C>
    C* CreateRecordObject(const char* name, KrzObject* referencedObject, const char* definitionName = nullptr)
    {
        return static_cast<C*>(CreateRecordObject(C::ClassId, name, referencedObject, definitionName));
    }
    // The generic road's creation: a clone of the referenced object (itself when it cannot be
    // loaded), else an object of the class; the class template applied.
    KrzObject* CreateRecordObjectOfClass(const char* name, KrzObject* referencedObject, const KrzClassInfo& classId);
    // The class resolvers: the definition classes of the three "KKrz..." words, the class
    // registered for (type word, subtype), the class named by the subtype or the type word (only
    // when it derives from the resolver's parent), else a class "<type word>_<subtype>" registered
    // now, derived from the parent (a budget per read; past it the parent itself).
    KrzClassInfo ResolveConstraintClass(const char* typeWord, const char* subtype);
    KrzClassInfo ResolveDeformerClass(const char* typeWord, const char* subtype);
    KrzClassInfo ResolveGeometryClass(const char* typeWord, const char* subtype);
    KrzClassInfo ResolveObjectClass(const char* typeWord, const char* subtype);
    // The object map: full record name to the object of the first record of that name.
    void EnterObject(const char* fullName, KrzObject* object);
    KrzObject* FindObject(const char* fullName) const;
    void RemoveObject(KrzObject* object);

    // --- Property blocks (KrzV6PropertyBlocks.cpp) -------------------------------------------------
    // "Properties70" (preferred) or "Properties60" of the open record into the object; false only
    // when the record has neither. `nodeAttributeProperties` admits the records flagged "N".
    bool ParsePropertyBlock(KrzObject* object, KrzFieldFile* file, bool nodeAttributeProperties);
    // One progress step with the object's name (while the objects are read), then the block.
    bool ReadObjectProperties(KrzObject* object, KrzFieldFile* file, bool nodeAttributeProperties);
    // The template of the object's run-time class; false without one.
    bool ApplyPropertyTemplate(KrzTemplateObjectMap* templates, KrzObject* object);
    // One progress step labelled with the object's name, only while the objects are read.
    void ReportObjectProgress(const KrzObject* object);

    // === Records I: models, attributes, meshes, layers, shapes, NURBS =================================
    // KrzV6ModelRecords.cpp
    bool ReadModel(KrzNode* node, const char* typeWord, KrzExternalReferenceList* references);
    bool ResolveModelAttribute(KrzNode* node, const char* typeWord, bool& nodeAttributeProperties,
                               KrzExternalReferenceList* references);
    bool ReadModelShading(KrzNode* node);
    bool ReadModelCulling(KrzNode* node);
    bool ReadModelTargetRotations(KrzNode* node);
    // KrzV6AttributeRecords.cpp
    KrzNodeAttribute* ReadNodeAttribute(const char* typeWord, const char* name, const char* fullName,
                                        KrzObject* templateObject);
    bool ReadNullAttribute(KrzNull* null);
    bool ReadMarkerAttribute(KrzMarker* marker);
    bool ReadLightAttribute(KrzLight* light);
    bool ExtractStereoPrecompFile(KrzCameraStereo* stereo);
    bool ReadGenericNode(KrzGenericNode* node);
    // KrzV6MeshRecords.cpp
    bool ReadMeshBody(KrzMesh* mesh);
    bool ReadSubdivBody(KrzSubDiv* subdivision);
    bool ReadGeometryWeightedMap(KrzGeometryWeightedMap* map);
    // KrzV6LayerRecords.cpp
    bool ReadLayers(KrzGeometryBase* geometry);
    // KrzV6ShapeRecords.cpp
    bool ReadShapes(KrzGeometry* geometry);
    bool ReadShapeBody(KrzShape* shape, KrzGeometry* base);
    // KrzV6NurbsRecords.cpp
    bool ReadNurbsBody(KrzNurbs* nurbs);
    bool ReadNurbsSurfaceBody(KrzNurbsSurface* surface);
    bool ReadPatchBody(KrzPatch* patch);
    bool ReadNurbsCurveBody(KrzNurbsCurve* curve);
    bool ReadTrimNurbsSurfaceBody(KrzTrimNurbsSurface* surface);
    bool ReadBoundaryBody(KrzBoundary* boundary);

    // === Records II: connections, materials, textures, media, implementations, support, takes =========
    // KrzV6Connections.cpp
    bool ReadConnections(KrzDocument* document);
    bool RedirectConnectionTarget(KrzObject* source, KrzObject*& destination);
    // KrzV6MaterialRecords.cpp
    KrzSurfaceMaterial* ReadMaterial(const char* name, const char* subtype, KrzSurfaceMaterial* templateMaterial);
    // KrzV6TextureRecords.cpp
    bool ReadTexture(KrzFileTexture* texture);
    bool ReadLayeredTexture(KrzLayeredTexture* texture);
    // KrzV6MediaRecords.cpp
    bool ReadVideo(KrzVideo* video);
    bool ReadThumbnailObject(KrzThumbnail* thumbnail);
    // A new thumbnail from the open "Thumbnail" block, or null.
    KrzThumbnail* ReadThumbnail();
    // The reader's own thumbnail writer, used when it appends a summary.
    bool WriteThumbnail(KrzThumbnail* thumbnail);
    bool FixMediaFileNames(KrzDocument* document);
    // KrzV6ImplementationRecords.cpp
    bool ReadSubDocument(KrzDocument* document);
    bool ReadImplementation(KrzImplementation* implementation);
    bool ReadBindingTable(KrzBindingTable* table);
    bool ReadBindingOperator(KrzBindingOperator* op);
    bool ReadContainer(KrzContainer* container);
    bool ReadCache(KrzCache* cache);
    // KrzV6ReaderSupport.cpp
    // The cores of the tree node (its own for a count of 1, else those of its first `count`
    // children) move into the curves of the curve node's channels, with default values and
    // extrapolation; the node's time warp found in the map connects the set's curve. `cores` has
    // room for `count` entries.
    void TakeOverChannelCurves(TzCurve** cores, TzCurveNode* node, std::int32_t count, KrzAnimCurveNode* curveNode,
                               KrzTimeWarpSet* timeWarps, KrzSortedPointerMap* timeWarpMap);
    // Id to tree in the map; a new curve named after the tree takes its core, id to curve in the set.
    void CreateTimeWarpCurve(std::int32_t id, TzCurveNode* node, KrzSortedPointerMap* timeWarpMap, KrzScene* scene,
                             KrzTimeWarpSet* timeWarps);
    // "Model::" and a producer camera's name (or "Camera Switcher") give the bare name.
    static const char* ProducerCameraShortName(const char* name);
    // By the writer's names; unknown texts (and "Translucent") give 5, resp. 0.
    static std::int32_t BlendModeFromName(const char* name);
    static std::int32_t MappingModeFromName(const char* name);
    // Offered without being called by a read.
    KrzObject* CreateObjectOfFileType(KrzDocument* document, const char* typeWord, const char* subtype, const char* name,
                                      std::uint32_t flags);
    bool ReadDocumentName(KrzString& name);
    bool MergeDuplicateTextures(KrzScene* scene);
    void RemapTextureLayerElements(KrzGeometry* geometry, const KrzArray<KrzTexture*>& removed,
                                   const KrzArray<KrzTexture*>& kept);
    static std::int32_t IndexOfText(const char* text, const KrzTextList& list);
    // 2 encrypted, 1 binary, 0 ASCII.
    std::int32_t GetFileEncoding() const;
    // KrzV6Takes.cpp
    // The take list of the current block into the reader's list and
    // "Import|AdvOptGrp|FileFormat|Krz|Current_Take_Name".
    bool ReadTakeList();
    bool ReadTakes(KrzDocument* document);

    // === Records III: header blocks, references, settings, cameras, deformers, characters, fix-ups ====
    // KrzV6HeaderBlocks.cpp
    KrzDocumentInfo* ReadSceneInfo();
    KrzDocumentInfo* ReadSceneInfoBody(const char* type);
    // The reader's own scene-information writer (summary form), used when it appends a summary.
    bool WriteSceneInfo(KrzDocumentInfo* info);
    // True when the file's summary section was found and read; its number in `section`.
    bool ReadSummary(std::int32_t& section);
    bool ScanContentForOptions();
    bool AppendSummary();
    bool ReadObjectCountsAtOpen();
    // KrzV6ExternalReferences.cpp
    bool ReadReferences(KrzDocument* document, KrzExternalReferenceList& references);
    // Resolves the list against the manager's other documents; "Unresolved external references"
    // (code 1) for what stays open. True.
    bool ResolveReferences(KrzDocument* document, KrzExternalReferenceList& references);
    // KrzV6SettingsRecords.cpp
    bool ReadGlobalSettings(KrzGlobalSettings* settings);
    // The settings of the entered "Version5" block into the scene.
    bool ReadVersion5Settings(KrzScene* scene);
    // KrzV6CameraRecords.cpp
    bool ReadCameraAttribute(KrzCamera* camera);
    // After a Model record of a system camera ("Producer ..."): the placement its camera record
    // gave wins over the property block's. True when the camera was moved.
    bool CorrectProducerCamera(KrzNode* node);
    bool ReadCameraSwitcherAttribute(KrzCameraSwitcher* switcher);
    bool ReadSwitcherBlock(KrzScene* scene);
    bool RemapCameraSwitcher(KrzScene* scene);
    // KrzV6DeformerRecords.cpp
    bool ParseSkin(KrzSkin* skin);
    bool ReadVertexCacheDeformer(KrzVertexCacheDeformer* deformer);
    bool ReadCluster(KrzCluster* cluster);
    bool ReadLinkCluster(KrzCluster* cluster);
    // The "Link" fields of a geometry's block as clusters of its first skin (made when it has
    // none), under "Import|AdvOptGrp|FileFormat|Krz|Link".
    bool ReadGeometryLinkClusters(KrzGeometry* geometry);
    bool ParsePoseNodes(KrzScene* scene, KrzPose* pose, bool isBindPose);
    bool ImportPoseScene(KrzCharacterPose* pose);
    bool ReadSelectionNode(KrzSelectionNode* node);
    bool ReadSelectionSet(KrzSelectionSet* set);
    bool ReadCollection(KrzCollection* collection);
    // KrzV6CharacterRecords.cpp
    bool ReadCharacter(KrzCharacter* character);
    bool ReadCharacterGroup(KrzCharacter* character, int group);
    bool ReadCharacterLink(KrzCharacter* character, int nodeId);
    bool ReadLinkRotationSpace(KrzCharacterLink& link);
    bool ReadConstraint(KrzConstraint* constraint);
    // KrzV6FixUps.cpp
    // The scene fix-ups after a successful read, in their order.
    bool FixUpScene(KrzScene* scene);
    bool ApplyLayeredTextureAlphas(KrzScene* scene);
    bool StripNestedDocumentPrefixes(KrzDocument* document);
    bool RebuildTrimRegions(KrzScene* scene);
    bool LinkSubdivLevels(KrzScene* scene);
    bool ConvertLegacyShapeWeights(KrzScene* scene);

private:
    // The shared open: the file object (made when missing), the header record, the camera
    // resolution and the at-open readers.
    template <typename Open>
    bool OpenWith(const Open& open);
    bool MakeFieldFile(bool wide);

    KrzV6ReaderImpl* mImpl;
};

} // namespace krzsdk
