// KrzFormatReaderV7: the reader of native files of major version 7 (file versions 7000-7500,
// binary, ASCII or enciphered). It opens a file (64-bit record headers, then 32-bit ones), answers
// the importer's queries, and reads the whole file into a document section by section by name, so
// top-level sections may stand in any order. Failures leave a code and message on its status.
#pragma once

#include "io/KrzFormatReader.h"
#include "foundation/KrzMemory.h"
#include "objects/KrzClassInfo.h"

#include <cstdint>

namespace krzsdk {

class KrzAnimCurve;
class KrzBoundary;
class KrzCache;
class KrzCharacter;
class KrzCharacterPose;
class KrzCluster;
class KrzCollection;
class KrzConstraint;
class KrzContainer;
class KrzExternalReferenceTable;
class KrzFileTexture;
class KrzGenericNode;
class KrzGeometry;
class KrzGlobalSettings;
class KrzImporter;
class KrzLayeredTexture;
class KrzLine;
class KrzGeometryBase;
class KrzGeometryWeightedMap;
class KrzMesh;
class KrzNode;
class KrzNodeAttribute;
class KrzNurbs;
class KrzNurbsCurve;
class KrzNurbsSurface;
class KrzPatch;
class KrzPose;
class KrzProceduralTexture;
class KrzReaderV7Impl;
class KrzSelectionNode;
class KrzSelectionSet;
class KrzScene;
class KrzShape;
class KrzSkin;
class KrzSurfaceMaterial;
class KrzTextList;
class KrzThumbnail;
class KrzTrimNurbsSurface;
class KrzVertexCacheDeformer;
class KrzVideo;
class KrzBlendShape;
class KrzBlendShapeChannel;
class KrzImplementation;
class KrzBindingTable;
class KrzBindingOperator;
struct KrzV7ShapeExpansion;

class KrzFormatReaderV7 : public KrzFormatReader {
public:
    // The importer's IO settings become the settings tree. Made by the format registry.
    KrzFormatReaderV7(KrzManager* manager, KrzImporter* importer, int formatId, KrzStatus* status) noexcept;
    // Closes an open file, destroys the implementation.
    ~KrzFormatReaderV7() override;

    // --- Reader slots ----------------------------------------------------------------------------
    bool QueryFileVersion(std::int32_t& major, std::int32_t& minor, std::int32_t& revision) override;
    bool OpenKrzFile(KrzFile* file) override;
    // Bit 0: read the global settings at open; bit 1: read the object counts at open.
    bool OpenByNameWithFlags(const char* name, std::int32_t flags) override;
    bool OpenCallerStream(KrzStream* stream, void* userData) override;
    bool OpenFile(const char* name) override;
    // "File not opened" (code 1) without a file.
    bool CloseFile() override;
    bool IsOpen() override;
    bool GetOptions(bool parse) override;
    // Plug-ins told before and after; the read itself is ReadInto. Numbers convert locale-free,
    // so the process locale is left alone.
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
    // A given file replaces the reader's own for the call.
    virtual bool ReadFileOptions(KrzFieldFile* file, bool parse, KrzStatus* status);
    // The read sequence; a given file replaces the reader's own for the call.
    virtual bool ReadInto(KrzDocument* document, KrzFieldFile* file, KrzStatus* status);

    KrzReaderV7Impl* GetImpl() const noexcept { return mImpl; }
    KrzImporter* GetImporter() const noexcept;
    KrzFieldFile* GetFieldFile() const noexcept;

    // --- Sections (the spine) ----------------------------------------------------------------------
    // "GlobalSettings" of the current block into the settings; true (absent: nothing changes).
    bool ReadGlobalSettings(KrzGlobalSettings* settings);
    // "Definitions": the read-order type list and the property templates; always true.
    bool ReadDefinitions(KrzTextList& typeWords);
    // Object counts only, into the implementation's list.
    bool ReadObjectCounts();
    // The Objects loop over the type words; false only when cancelled.
    bool ReadObjectsSection(KrzDocument* document, KrzTextList& typeWords, KrzExternalReferenceTable* references);
    // "Connections"; always true.
    bool ReadConnections(KrzDocument* document);
    // Document sections (KrzV7Documents.cpp). "SceneInfo" of the current block of `file`: a new
    // unnamed information (not among the manager's objects) when its "Type" is "UserData" in any
    // case, else null.
    KrzDocumentInfo* ReadSceneInfo(KrzFieldFile& file);
    // "Thumbnail" of the current block: a new thumbnail with its image, or null when there is none,
    // its size code is 0 or unknown, its encoding is not 0 or a custom image lacks bytes.
    KrzThumbnail* ReadSceneThumbnail(KrzFieldFile& file);
    // "Documents": the read document takes the first record's name, every further record makes a
    // document of its type (left unconnected; the connections place it), both registered with
    // their root nodes. False with code 7 for a "Count" below 1 or a record whose type is not a
    // document (that object is destroyed). Absent: true.
    bool ReadDocumentsSection(KrzDocument* document);
    // "References" into the table ("Reference" records, either document-path form); each
    // "FilePathUrl" whose document an external reference names is announced to the document's
    // handlers (KrzEventReferencedDocument). Always true.
    bool ReadReferences(KrzDocument* document, KrzExternalReferenceTable& references);
    // Resolves the references against the manager's documents outside the read document's tree
    // (libraries of the same tree too, then as external references); one "Unresolved external
    // references" (code 1) when an external one stays open. Always true.
    bool ResolveReferences(KrzDocument* document, KrzExternalReferenceTable& references);
    // Objects of a sub-document named "<document>::<name>" lose that prefix, deepest documents
    // first, each document once.
    void StripDocumentPrefixes(KrzDocument* document);
    // Takes (KrzV7Takes.cpp). The take list of the current block, read at open: the current take's
    // name into "Import|AdvOptGrp|FileFormat|Krz|Current_Take_Name" (the first take's when it names
    // none), each take's times from its separate ".tak" file beside the scene file when that opens,
    // else from its record. Always true.
    bool ReadTakeInformation(KrzFieldFile& file);
    // Every take of the list whose select flag is set goes to the scene (KrzDocument::SetTakeInfo).
    bool ReadTakes(KrzDocument* document);
    // "Embedding" (KrzV7Embedding.cpp): each "File" extracted into the media folder (made on the
    // first file) and its "Consumers" pointed at its "Filename", when
    // "Import|AdvOptGrp|FileFormat|Krz|ExtractEmbeddedData" is on. False only when the folder
    // cannot be made or a content cannot be written (its partial file is removed); a content
    // shorter than its count keeps what is there and reports code 3.
    bool ReadEmbedding(KrzDocument* document);
    // The repairs after a read (KrzV7PostRead.cpp), in order: producer cameras and the switcher
    // out of the tree, skeleton roots, the switcher's camera indices and the trimmed surfaces'
    // regions, shapes, layered-texture alphas (before 7.2), lights and characters (up to 7200),
    // constraint links (up to 7400), vertex-cache channel types, producer camera positions.
    // False only when memory is short.
    bool PostProcessScene(KrzScene* scene);
    // Parentless model nodes holding producer cameras give them to the scene's camera settings and
    // are destroyed; one holding a switcher makes it the scene's. Every node destroyed leaves the
    // model names and the id maps.
    bool MoveProducerCameras(KrzScene* scene);
    void UpgradeLightsAndCharacters(KrzScene* scene);
    // Constrained objects stored as destinations become the sources of their properties again.
    void UpgradeConstraintLinks(KrzScene* scene);
    void UpdateVertexCacheTypes(KrzScene* scene);
    // A producer camera's node whose translation is not animated in the current stack reads and
    // writes the camera's "Position" through its "Lcl Translation".
    void BindProducerCameraPositions(KrzScene* scene);
    // Lower-cased interpretation text to a vertex-cache channel type: "position" 0, "normal" (not
    // "binormal") 1, "uv" 2, "tangent" 3, "binormal" 4; -1 for none.
    static std::int32_t VertexCacheTypeFromInterpretation(const char* interpretation);
    // Every shape of the scene becomes its base's full point set moved by its differences, with
    // normals for mesh bases (KrzV7PostRead.cpp), when "Import|AdvOptGrp|FileFormat|Krz|Shape"
    // is on; false only when memory is short.
    bool ExpandShapes(KrzScene* scene);
    // One shape; a shape without channel, blend shape or base geometry is left as it is.
    bool ExpandShape(KrzShape* shape, KrzV7ShapeExpansion& state);
    // The value and curves of a base (or base node) property named like the shape move to the
    // channel's "DeformPercent"; the property is destroyed.
    void MoveShapeWeight(KrzShape& shape, KrzBlendShapeChannel& channel, KrzGeometry& base);

    // --- Object and property records (KrzV7ObjectRecords.cpp, KrzV7PropertyRecords.cpp) ----------
    // Creates and reads one object of the open record's block; always true.
    bool ReadObject(KrzDocument* document, const char* typeWord, const char* subtype, const char* name,
                    std::int64_t id, KrzObject* referencedObject, KrzExternalReferenceTable* references);
    // The "Properties70" block of the open record; true.
    bool ReadObjectProperties(KrzObject* object);
    // Both id maps.
    void RegisterObject(std::int64_t id, KrzObject* object);
    // Both id maps, and a source of the document's root property (connection type 0).
    void RegisterAndConnect(std::int64_t id, KrzObject* object, KrzDocument* document);

    // --- Kind readers: models, node attributes and shading records ---------------------------------
    // Each reads the body of the open record into an object made by ReadObject (or makes it where
    // said). Until a kind has its own reader these read the "Properties70" block only.
    bool ReadModel(KrzNode* node);
    // Creates the attribute for a "NodeAttribute" record; null when none results.
    KrzNodeAttribute* ReadNodeAttribute(KrzDocument* document, const char* subtype, const char* name,
                                        std::int64_t id, KrzObject* referencedObject);
    // Creates the material for a "Material" record (source: the referenced material or null).
    KrzSurfaceMaterial* ReadMaterial(const char* name, const char* subtype, KrzSurfaceMaterial* source);
    bool ReadTexture(KrzFileTexture* texture);
    bool ReadLayeredTexture(KrzLayeredTexture* texture);
    bool ReadTextureProcedural(KrzProceduralTexture* texture);
    bool ReadVideo(KrzVideo* video);
    bool ReadThumbnail(KrzThumbnail* thumbnail);
    // The top-level "Switcher" record into the scene's camera switcher.
    bool ReadSceneSwitcher(KrzScene* scene);

    // After the read: the switcher's camera indices follow the scene's cameras by name.
    bool RemapCameraSwitcherIndices(KrzScene* scene);

    // --- Kind readers: geometry bodies, meshes and layers ------------------------------------------
    // "GeometryVersion", progress, properties block, then the steps below and the layers.
    bool ReadMeshBody(KrzMesh* mesh);
    bool ReadSubdivisionSettings(KrzMesh* mesh);
    bool ReadMeshVertices(KrzMesh* mesh);
    bool ReadMeshPolygons(KrzMesh* mesh);
    bool ReadEdges(KrzMesh* mesh);
    // Every layer-element record, then every "Layer" record, of the open geometry block.
    bool ReadLayers(KrzGeometryBase* geometry);
    // The parametric bodies (KrzV7NurbsRecords.cpp): version, progress, properties block, the
    // body's fields, then for NURBS, NURBS surfaces and patches the layers, "Link" records and
    // inline shapes; trimmed surfaces read their layers only. False when a data error was
    // reported (the trimmed surface: when "FlipNormals" is absent); the object stays either way.
    bool ReadNurbsBody(KrzNurbs* nurbs);
    bool ReadNurbsSurfaceBody(KrzNurbsSurface* surface);
    bool ReadSurfacePatch(KrzPatch* patch);
    // Patch type of a word, any case; every other word is 4 (linear).
    static std::int32_t PatchTypeFromName(const char* name);
    bool ReadNurbsCurveBody(KrzNurbsCurve* curve);
    bool ReadTrimNurbsSurfaceBody(KrzTrimNurbsSurface* surface);
    bool ReadBoundaryBody(KrzBoundary* boundary);
    // False, after the properties block, when "Points" is not made of triples.
    bool ReadLineBody(KrzLine* line);
    // A "Geometry"/"Shape" object: "Version", "Indexes", "Vertices" (values within 1e-6 of 0
    // stored as 0), "Normals", progress and the properties block. False, with code 3, when
    // "Vertices" holds more triples than "Indexes" has entries.
    bool ReadShapeBody(KrzShape* shape);
    // The inline "Shape" records of the open geometry block into a new blend shape (one channel
    // of full weight 100 per shape, names split at the last "."), when the shape option is on.
    // False only when the blend shape or a shape cannot be created.
    bool ReadInlineShapes(KrzGeometry* geometry);
    // The block of the open "Shape" field into the shape; true with the shape empty without one.
    bool ReadInlineShapeData(KrzShape* shape);
    // Every "Link" field of the open geometry block as one cluster of the geometry's skin (made
    // when it has none), when the link option is on; clusters that fail to read are destroyed.
    bool ReadGeometryLinks(KrzGeometry* geometry);
    // A "GeometryWeightedMap" object: "SourceCount" and "DestinationCount" (both in 1 ... 2^24,
    // else no mapping and code 3) and one relation per pair of each "IndexMapping" field into a
    // new mapping that replaces the map's. Sources, destinations and pairs outside what is
    // present are skipped.
    bool ReadGeometryWeightedMap(KrzGeometryWeightedMap* map);

    // --- Kind readers: deformers, poses, characters, animation and other objects -------------------
    bool ReadDeformerSkin(KrzSkin* skin);
    bool ReadCluster(KrzCluster* cluster);
    // One open "Link" field (the older per-geometry form) into the cluster; false when the field
    // has no block.
    bool ReadLegacyClusterLink(KrzCluster* cluster);
    bool ReadVertexCacheDeformer(KrzVertexCacheDeformer* deformer);
    bool ReadBlendShape(KrzBlendShape* blendShape);
    bool ReadBlendShapeChannel(KrzBlendShapeChannel* channel);
    // Poses (KrzV7PoseRecords.cpp). Entries whose "Node" id names no node add nothing; the
    // "PoseNode" fields present bound the loop, whatever "NbPoseNodes" claims.
    bool ReadBindOrRestPose(KrzPose* pose, bool isBindPose);
    // False when "PoseScene" is absent. A "PoseNode" whose parent name is its own takes the
    // latest earlier node of that name; the pose's character keeps its version (the block has
    // none). Before file version 7300 the pose scene is read in the older layout.
    bool ReadCharacterPose(KrzCharacterPose* pose);
    // "Version" (0 when absent), properties, then the link fields.
    bool ReadCharacter(KrzCharacter* character);
    // "LOCK_XFORM", "LOCK_PICK", the single links and the groups of the open block: named "LINK"
    // fields are found by name among the groups up to their own, a first "LINK" with an empty
    // name reads the group by position; links of unknown names are skipped.
    bool ReadCharacterLinkFields(KrzCharacter* character);
    // Properties, then the curve's stored keys.
    bool ReadAnimationCurve(KrzAnimCurve* curve);
    bool ReadConstraint(KrzConstraint* constraint);
    bool ReadGenericNode(KrzGenericNode* node);
    bool ReadContainer(KrzContainer* container);
    bool ReadCache(KrzCache* cache);
    bool ReadImplementation(KrzImplementation* implementation);
    bool ReadBindingTable(KrzBindingTable* table);
    bool ReadBindingOperator(KrzBindingOperator* op);
    bool ReadSelectionNode(KrzSelectionNode* node);
    bool ReadSelectionSet(KrzSelectionSet* set);
    bool ReadCollection(KrzCollection* collection);
    bool ReadDocumentRecord(KrzDocument* document);

private:
    // The shared open: own file (made when missing, 64-bit headers), then once more with 32-bit
    // ones; header information, camera record, global settings and counts at open. `memory`:
    // where allocation failures start to count (the caller may build a path first).
    template <typename Open>
    bool OpenWith(const Open& open, const KrzAllocationMark& memory);
    bool MakeFieldFile(bool wide);
    void ReadOpenExtras();

    KrzReaderV7Impl* mImpl;
};

} // namespace krzsdk
