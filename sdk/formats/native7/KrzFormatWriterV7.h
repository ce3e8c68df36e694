// KrzFormatWriterV7: the writer of native files of versions 7100-7500 (binary, ASCII or
// enciphered binary, by file mode 1, 0 or 2). Sections are written in one fixed order: header with
// global settings, documents, references, definitions, objects, password, connections, takes.
// Object ids come from a per-write counter (root node 0), so one scene written twice with a fixed
// creation time gives identical bytes. Writing changes no object of the scene.
#pragma once

#include "io/KrzFormatReader.h"
#include "foundation/KrzArray.h"
#include "objects/KrzClassInfo.h"

#include <cstdint>

namespace krzsdk {

class KrzAnimCurve;
class KrzAnimCurveNode;
class KrzAnimLayer;
class KrzAnimStack;
class KrzBindingOperator;
class KrzBindingTable;
class KrzBlendShape;
class KrzBlendShapeChannel;
class KrzCache;
class KrzObject;
class KrzVideo;
class KrzCameraSwitcher;
class KrzCameraStereo;
class KrzCamera;
class KrzCluster;
class KrzConstraint;
class KrzDocumentInfo;
class KrzContainer;
class KrzExporter;
class KrzFileTexture;
class KrzGenericNode;
class KrzGlobalSettings;
class KrzImplementation;
class KrzLayeredTexture;
class KrzGeometryBase;
class KrzGeometryWeightedMap;
class KrzShape;
class KrzMatrix;
class KrzMesh;
class KrzSortedPointerMap;
class KrzVector4;
class KrzNodeAttribute;
class KrzPose;
class KrzProceduralTexture;
class KrzProperty;
class KrzSceneReference;
class KrzSkin;
class KrzSurfaceMaterial;
class KrzThumbnail;
class KrzVertexCacheDeformer;
class KrzWriterV7Impl;
// Parametric geometries.
class KrzBoundary;
class KrzLine;
class KrzNurbs;
class KrzNurbsCurve;
class KrzNurbsSurface;
class KrzPatch;
class KrzTrimNurbsSurface;
class KrzBindingTableBase;
class KrzCharacter;
class KrzCharacterPose;
class KrzCollection;
class KrzControlSetPlug;
class KrzDocument;
class KrzNode;
class KrzScene;
class KrzSelectionNode;
class KrzSelectionSet;
struct KrzCharacterLink;
struct KrzV7ListedObject;

class KrzFormatWriterV7 : public KrzFormatWriter {
public:
    // fileMode: 0 ASCII, 1 binary, 2 enciphered binary. The exporter's IO settings become the
    // settings tree.
    KrzFormatWriterV7(KrzManager* manager, KrzExporter* exporter, std::int32_t fileMode, int formatId,
                      KrzStatus* status) noexcept;
    // Closes an open file, destroys the implementation.
    ~KrzFormatWriterV7() override;

    // --- Writer slots ----------------------------------------------------------------------------
    bool CreateOnCallerStream(KrzStream* stream, void* userData) override;
    // Version from the file-version name (7100-7400 by name, 7500 otherwise; empty or unknown
    // names become "KRZ201600"); 64-bit record headers only for 7500.
    bool CreateFile(const char* name) override;
    // "File not opened" (code 1) without a file.
    bool CloseFile() override;
    bool IsOpen() override;
    // InitOptions.
    void SetDefaultOptions() override { InitOptions(); }
    void InitOptions();
    bool WriteDocument(KrzDocument* document) override;
    // Before the body: hides what an older target version does not know (nothing for 201600 or
    // for a version name without number); RestoreScene undoes it after the body.
    void PrepareScene(KrzScene* scene) override;
    void RestoreScene(KrzScene* scene) override;
    // Flags the property not saved for this write, remembered for the restoration unless it
    // already had the flag; false when the object has no such property.
    bool HideProperty(KrzObject* object, const KrzProperty& property);
    bool HideProperty(KrzObject* object, const char* propertyName);
    // Older targets keep a channel's weight in an animatable geometry property named like the
    // channel's first target, driven by the channel's curve in the first layer of the first
    // stack; RestoreShapeProperties removes those properties (or gives them their values back).
    void MoveChannelWeightsToShapeProperties(KrzScene* scene);
    void RestoreShapeProperties();
    // Targets up to 201200: lights carry "HotSpot" and "Cone angle" (value and curves of
    // "InnerAngle" and "OuterAngle", which are hidden) and characters hide the settings that
    // version lacks; RestoreLightAngles removes what was made (or gives back former values).
    void WriteLightAnglesUnderFormerNames(KrzScene* scene);
    void RestoreLightAngles();
    // Targets up to 201200: every character at version 460 or above takes the older limb-roll
    // layout (settings version 0); RestoreCharacterLayout gives each its version and its exact
    // roll values back.
    void ConvertCharactersToOlderLayout(KrzScene* scene);
    void RestoreCharacterLayout();
    // Targets up to 201400: a constraint's constrained object becomes a destination of its
    // property instead of its source; RestoreConstraintLinks puts the sources and destinations
    // back in their order.
    void ReverseConstraintLinks(KrzScene* scene);
    void RestoreConstraintLinks();
    void WriteExtensionParameterObject(KrzObject* parameters) override;
    void AttachProgress(KrzProgress* progress) override;
    bool CanWriteCallerStreams() override { return true; }
    // The write sequence; a given file replaces the own one and is left in its section.
    virtual bool WriteBody(KrzDocument* document, KrzFieldFile* file, KrzStatus* status);

    KrzWriterV7Impl* GetImpl() const noexcept { return mImpl; }
    KrzExporter* GetExporter() const noexcept;
    KrzFieldFile* GetFieldFile() const noexcept;
    std::int32_t GetFileMode() const noexcept;
    std::int32_t GetFileKind() const noexcept { return GetFileMode(); }
    // The creation time the next files are stamped with (year, month, day, hour, minute, second,
    // millisecond) instead of the clock; null returns to the clock.
    void SetCreationTime(const std::int32_t fields[7]) noexcept;
    // The id this write gives the object (0 for the scene's root node).
    std::int64_t GetObjectId(const KrzObject* object);

    // --- Sections (the spine) ----------------------------------------------------------------------
    void ApplyCompressionOptions();
    bool WriteGlobalSettings(KrzGlobalSettings* settings);
    // Builds the definitions table with its markers (before "Definitions").
    bool BuildDefinitions(KrzDocument* document);
    bool WriteDefinitions(KrzDocument* document);
    // The class's template record when its default page has a savable first property.
    bool WritePropertyTemplate(const KrzClassInfo& classId);
    bool WriteObjectsSection(KrzDocument* document);
    bool WriteGenericObjects(KrzDocument* document);
    bool WriteDeformers(KrzDocument* document);
    bool WriteAnimation(KrzDocument* document);
    bool WriteConnections(KrzDocument* document);
    // Header, block, progress, properties, close: the generic record of an object.
    bool WriteGenericRecord(KrzObject* object);
    // Document sections (KrzV7Documents.cpp): "SceneInfo" of a document information (nothing for
    // null), its "Thumbnail" (nothing without a size code), and "Documents" (the written document
    // and every document below it, each once).
    bool WriteSceneInfo(KrzDocumentInfo* info);
    bool WriteSceneThumbnail(KrzThumbnail* thumbnail);
    bool WriteDocumentsSection(KrzDocument* document);
    // "References": the files and objects the reference clones of the written document and of
    // the documents below it point to, each source once.
    bool WriteReferences(KrzDocument* document);
    // "Takes" (KrzV7Takes.cpp): "Current" and one "Take" per animation stack but "Default".
    bool WriteTakes(KrzDocument* document);
    // Externals (KrzV7Externals.cpp). With "COLLAPSE EXTERNALS": "Externals" inside the written
    // document receives, in mirrors of their documents, the sources of reference clones that lie
    // outside the written document's tree, with what they depend on; RestoreExternals moves every
    // one back and destroys the mirrors and "Externals" (at once when nothing moved).
    bool CollapseExternals(KrzDocument* document);
    void RestoreExternals();
    // The written document and every document below it (each once): the sources of their clones
    // that lie outside move into mirrors. False when a mirror cannot be made or memory is short.
    bool GatherExternalObjects(KrzDocument* document);
    // The mirror under "Externals" of a document outside the written one (its enclosing documents
    // mirrored too), made on first use; its information keeps the document's URLs as
    // "Original_SrcDocumentUrl" and "Original_DocumentUrl" and takes the written document's.
    // Null without "Externals" or for a document of the written tree.
    KrzDocument* MirrorDocument(KrzDocument* outsideDocument);
    // Moves the object into the target, its reference source and every object connected to its
    // root or any of its properties into the mirrors of their own documents (into "Externals" when
    // they have none), each object once and never one of the written tree or a document; every
    // move is remembered for RestoreExternals. False when memory is short.
    bool MoveToDocument(KrzObject* object, KrzDocument* target);

    // Per-class list of the document and its sub-documents, ordered by reference depth, keeping
    // connection order among equal depths. `skip` is left out (the scene's root node).
    bool CollectObjectsOfClass(KrzDocument* document, const KrzClassInfo& classId, KrzArray<KrzV7ListedObject>& list,
                               const KrzObject* skip = nullptr);
    // The savable objects whose type word's row writes them generically.
    bool CollectGenericObjects(KrzDocument* document, KrzArray<KrzV7ListedObject>& list);
    // The members of `document` (see KrzWriterV7Impl::walkedMembers): the section's walk when it
    // is of this document, else a new walk into `walked`; null when memory runs out.
    const KrzArray<KrzV7ListedObject>* MembersOf(KrzDocument* document, KrzArray<KrzV7ListedObject>& walked);
    bool BeginMemberWalk(KrzDocument* document);
    void EndMemberWalk();

    // --- Object and property records (KrzV7ObjectRecords.cpp, KrzV7PropertyRecords.cpp) ----------
    // Opens the object's field and puts id, name, subtype, reference and document link; false
    // only when a reference clone's source is not in the reference list.
    bool WriteObjectHeader(KrzObject* object, const char* typeWord, const char* subtype);
    bool WriteObjectProperties(KrzObject* object);
    bool WriteProperty(const KrzProperty& property);

    // --- Kind writers: models, node attributes and shading records ---------------------------------
    // Each writes header, body and properties of one object, then closes it. Until a kind has its
    // own writer these write the header and the "Properties70" block only.
    bool WriteModel(KrzNode* node);
    // Every node attribute, geometry included.
    bool WriteNodeAttribute(KrzNodeAttribute* attribute);
    bool WriteMaterial(KrzSurfaceMaterial* material);
    bool WriteTexture(KrzFileTexture* texture);
    bool WriteLayeredTexture(KrzLayeredTexture* texture);
    bool WriteProceduralTexture(KrzProceduralTexture* texture);
    bool WriteThumbnail(KrzThumbnail* thumbnail);
    // Walk their own lists.
    bool WriteVideos(KrzDocument* document);

    // Kind fields of node attributes (KrzV7ModelRecords.cpp): the body dispatch by attribute kind
    // and the field groups it writes.
    bool WriteNodeAttributeBody(KrzNodeAttribute* attribute);
    // "TypeFlags" with the object's type-flag texts; the one text "Null" for a null object.
    bool WriteTypeFlags(KrzObject* object);
    // Nothing for a camera no node holds.
    bool WriteCameraFields(KrzCamera* camera);
    bool WriteCameraStereoFields(KrzCameraStereo* stereo);
    bool WriteLightFields();
    bool WriteCameraSwitcherFields(KrzCameraSwitcher* switcher);
    // The body of a video record (KrzV7ShadingRecords.cpp); false when the media could not be
    // embedded.
    bool WriteVideoBody(KrzVideo* video, const char* fileName, bool embed);

    // --- Kind writers: geometry bodies, meshes and layers ------------------------------------------
    // One "GeometryWeightedMap" object (no properties block) per weighted map, until cancelled.
    bool WriteGeometryWeightedMaps(KrzDocument* document);
    // "Version", "SourceCount", "DestinationCount" and one "IndexMapping" per source element with
    // relations.
    bool WriteGeometryWeightedMapBody(KrzGeometryWeightedMap* map);
    // The shape relative to its base geometry: the moved points' indexes and deltas (and normal
    // deltas for mesh bases), as a "Shape" field with block for "KRZ201100", else after "Version".
    // False, nothing written, without a base geometry.
    bool WriteShapeBody(KrzShape* shape);
    // Appends the index of every point whose x, y or z differs by more than 1e-6; false when
    // memory is short.
    static bool CollectChangedPointIndexes(const KrzVector4* basePoints, const KrzVector4* shapePoints, int count,
                                           KrzArray<std::int32_t>& indexes);
    // The mesh body after the properties block (KrzV7GeometryRecords.h): subdivision settings,
    // "Vertices", "PolygonVertexIndex", "Edges" and the geometry tail; nothing without points.
    bool WriteMeshBody(KrzMesh* mesh);
    // "GeometryVersion", the layer elements and the "Layer" records of any geometry body.
    bool WriteGeometryTail(KrzGeometryBase* geometry);
    bool WritePointArray(const char* name, int count, const KrzVector4* points, const KrzMatrix& pivot, bool withW);
    // The parametric bodies (KrzV7NurbsRecords.cpp); true, nothing written, without control
    // points. NURBS and NURBS surfaces with a swap flag are written from a swapped copy. The
    // trimmed surface and boundary writers answer false when they write nothing.
    bool WriteNurbsBody(KrzNurbs* nurbs);
    bool WriteNurbsSurfaceBody(KrzNurbsSurface* surface);
    bool WritePatchBody(KrzPatch* patch);
    // One patch type word into the open field; false, nothing put, outside 0-4.
    bool WritePatchTypeWord(std::int32_t type);
    bool WriteNurbsCurveBody(KrzNurbsCurve* curve);
    bool WriteTrimNurbsSurfaceBody(KrzTrimNurbsSurface* surface);
    bool WriteBoundaryBody(KrzBoundary* boundary);
    bool WriteLineBody(KrzLine* line);
    bool WriteLayerElementsOfKind(KrzGeometryBase* geometry, int kind, KrzSortedPointerMap& typedIndexes);
    bool WriteLayers(KrzGeometryBase* geometry, KrzSortedPointerMap& typedIndexes);
    // The number of the version name being written (201600 when none is set).
    std::int32_t VersionNameNumber() const;

    // --- Kind writers: deformers, poses, characters, animation and other objects -------------------
    bool WriteSkin(KrzSkin* skin);
    bool WriteCluster(KrzCluster* cluster);
    bool WriteVertexCacheDeformer(KrzVertexCacheDeformer* deformer);
    bool WriteBlendShape(KrzBlendShape* blendShape);
    bool WriteBlendShapeChannel(KrzBlendShapeChannel* channel);
    // Bind and rest poses (KrzV7PoseRecords.cpp): header, "Type", "Version", properties and the
    // entries ("NbPoseNodes", one "PoseNode" per entry with the node's id and matrix).
    bool WritePose(KrzPose* pose);
    bool WritePoseNodes(KrzPose* pose);
    // One character pose: its "PoseScene" block holds the pose scene's nodes and the character's
    // link fields from file version 7300 on, else the pose scene in the older layout (with the
    // nested scene's options switched off and the skip-media flag set, both restored after).
    bool WriteCharacterPose(KrzCharacterPose* pose);
    // "NbPoseNodes" (when the pose scene has a node besides its root), the nodes depth first with
    // parents before children, then the character's link fields; nothing without a character.
    bool WritePoseSceneBody(KrzCharacterPose* pose, KrzScene* poseScene);
    // One "PoseNode": name, parent name ("RootNode" for top-level nodes), the three local
    // transforms as "P" records.
    bool WritePoseSceneNode(KrzNode* node, KrzNode* parent);
    // Character link fields (KrzV7CharacterRecords.cpp): locks, the five single links and the
    // eleven groups. A link is written when it is set and its node lies in `document` (for a
    // character pose, its pose scene) or its name is not empty; a single link's block stays empty
    // otherwise.
    bool WriteCharacterLinks(KrzCharacter* character, KrzDocument* document);
    bool WriteCharacterGroup(KrzCharacter* character, int group, KrzDocument* document);
    // The body of one link; false, nothing written, for a link that fails the test above.
    bool WriteCharacterLinkBody(KrzCharacter* character, int nodeId, KrzDocument* document);
    bool WriteRotationSpace(const KrzCharacterLink& link);
    bool WriteControlSetPlug(KrzControlSetPlug* plug);
    // Collections (KrzV7CollectionRecords.cpp).
    bool WriteSelectionNode(KrzSelectionNode* node);
    // "NbMembers" and one "Member" per member: selection nodes first, then the other members.
    bool WriteSelectionSet(KrzSelectionSet* set);
    bool WriteCollection(KrzCollection* collection);
    bool WriteSelectionSets(KrzDocument* document);
    // "Version", properties and one "Entry" of four texts per entry, in entry order.
    bool WriteBindingTableRecord(KrzBindingTableBase* table, const char* typeWord);
    bool WriteGenericNode(KrzGenericNode* node);
    bool WriteCache(KrzCache* cache);
    bool WriteImplementation(KrzImplementation* implementation);
    bool WriteBindingTable(KrzBindingTable* table);
    bool WriteBindingOperator(KrzBindingOperator* op);
    bool WriteContainer(KrzContainer* container);
    bool WriteSceneReference(KrzSceneReference* reference);
    // Header (the constraint's own subtype), "Type", "MultiLayer" 0, progress, properties.
    bool WriteConstraint(KrzConstraint* constraint);
    // Every savable constraint of the document: characters when "Export|AdvOptGrp|Krz|Character"
    // is on, the others when "Export|AdvOptGrp|Krz|Constraint" is on (both default true).
    bool WriteConstraints(KrzDocument* document);
    bool WriteAnimationStack(KrzAnimStack* stack);
    bool WriteAnimationLayer(KrzAnimLayer* layer);
    bool WriteAnimationCurveNode(KrzAnimCurveNode* curveNode);
    // A curve without keys writes nothing. Key version 4009, or 4007 for "KRZ201100", whose keys
    // have no clamp-progressive tangents: those are stored from a copy made outside the scene as
    // user tangents with the derivatives they have.
    bool WriteAnimationCurve(KrzAnimCurve* curve);
    // These walk the document's (or scene's) objects of their kind themselves.
    bool WriteCharacterPoses(KrzScene* scene);
    bool WriteControlSetPlugs(KrzScene* scene);
    bool WriteSelectionNodes(KrzDocument* document);
    bool WriteCollections(KrzDocument* document);

private:
    // WriteObjectsOfClass: the kind writer for every listed savable object of class C, until
    // cancelled; false only when already cancelled or given no document.
    template <typename C, typename Arg>
    bool WriteObjectsOfClass(KrzDocument* document, bool (KrzFormatWriterV7::*write)(Arg*))
    {
        using Method = bool (KrzFormatWriterV7::*)(Arg*);
        struct Thunk {
            static bool Call(KrzFormatWriterV7* self, KrzObject* object, const void* method)
            {
                return (self->**static_cast<const Method*>(method))(static_cast<Arg*>(static_cast<C*>(object)));
            }
        };
        return WriteEachOfClass(document, C::ClassId, &Thunk::Call, &write);
    }
    // Header, block, "Version", progress and properties of a deformer record; false (nothing
    // open) when cancelled or when the header cannot be written.
    bool BeginDeformerRecord(KrzObject* object, const char* subtype, std::int32_t version);
    bool WriteEachOfClass(KrzDocument* document, const KrzClassInfo& classId,
                          bool (*call)(KrzFormatWriterV7*, KrzObject*, const void*), const void* method);
    // False (status "Insufficient memory") when the implementation could not be made.
    bool HasImpl();
    bool PrepareOutput(bool wide);
    void WriteConnectionsOf(KrzObject* object, KrzDocument* document);

    KrzWriterV7Impl* mImpl;
};

} // namespace krzsdk
