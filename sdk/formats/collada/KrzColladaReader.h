// KrzColladaReader: the COLLADA (".dae") reader. It parses the whole document into a libxml2 tree
// (no network, no DTD, no external or declared entities) and turns it into a KrzScene: document
// asset, animation clips as stacks, nodes with their transforms and instances, cameras, lights,
// geometry, skins and morphs, materials, effects and textures, and animation curves. Reports that
// do not stop the read go to the manager's notification log ("ERROR: " / "Warning: " details of
// entry 7); failures set the status. Built for untrusted files: every count and index from the
// document is checked before it sizes or reaches anything, and nesting is bounded.
#pragma once

#include "formats/collada/KrzColladaUtils.h"
#include "foundation/KrzArray.h"
#include "foundation/KrzFile.h"
#include "foundation/KrzRedBlackTree.h"
#include "foundation/KrzSceneUnit.h"
#include "foundation/KrzString.h"
#include "foundation/math/KrzAxisConvention.h"
#include "foundation/math/KrzMatrix.h"
#include "io/KrzFormatReader.h"
#include "io/detail/KrzFormatProgress.h"
#include "objects/KrzProperty.h"

#include <libxml/tree.h>

#include <cstdint>

namespace krzsdk {

class KrzAnimLayer;
class KrzCamera;
class KrzDisplayLayer;
class KrzDocumentInfo;
class KrzFileTexture;
class KrzGeometry;
class KrzGeometryBase;
class KrzGlobalSettings;
class KrzImporter;
class KrzLight;
class KrzMesh;
class KrzNode;
class KrzObject;
class KrzScene;
class KrzSurfaceMaterial;
class KrzTakeInfo;

// The look-at values of a <lookat>: eye, interest, normalised up vector and the look-at matrix
// (rows x, up, d, and the interest as translation).
struct KrzColladaLookAt {
    KrzVector4 eye{0.0, 0.0, 0.0};
    KrzVector4 interest{0.0, -1.0, 0.0};
    KrzVector4 up{0.0, 1.0, 0.0};
    KrzMatrix matrix;
};

class KrzColladaReader : public KrzFormatReader {
public:
    // A library element and its item element.
    struct LibraryPair {
        const char* library;
        const char* item;
    };
    enum Library : int {
        LibraryEffects,
        LibraryMaterials,
        LibraryImages,
        LibraryGeometries,
        LibraryControllers,
        LibraryLights,
        LibraryCameras,
        LibraryNodes,
        LibraryAnimations,
        LibraryCount
    };
    // One element of the libraries by id: the object made from it (null until made) and the
    // further objects the geometry reader records for it.
    struct IndexEntry {
        xmlNodePtr element = nullptr;
        KrzObject* object = nullptr;
        KrzArray<KrzObject*> objects;
    };

    // Bounds that keep a hostile document from exhausting the stack or the memory: nested
    // <node> levels (instanced library nodes count), chained controllers, and the copies of
    // library nodes one read may make.
    static constexpr int kMaxNodeDepth = 256;
    static constexpr int kMaxControllerChain = 64;
    static constexpr int kMaxLibraryNodeCopies = 65536;

    KrzColladaReader(KrzManager* manager, int formatId, KrzStatus* status) noexcept;
    ~KrzColladaReader() override;

    // The registry's create callback: a reader for the importer, handed its IO settings.
    static KrzFormatReader* Create(KrzManager* manager, KrzImporter* importer, std::int32_t subIndex,
                                   std::int32_t formatId) noexcept;

    // Slots of KrzFormatReader.
    bool OpenFile(const char* name) override;
    bool CloseFile() override;
    bool IsOpen() override;
    bool GetOptions(bool parse) override;
    bool ReadDocument(KrzDocument* document) override;
    // Reports the scene nodes read; a cancel from the progress callback fails the read.
    void AttachProgress(KrzProgress* progress) override { mProgress.Attach(progress); }
    bool QueryAxisAndUnit(KrzAxisConvention& axis, KrzSceneUnit& unit) override;
    KrzArray<KrzTakeInfo*>* QueryTakeList() override;

    // ---- Document, asset and scene.
    static const LibraryPair& GetLibraryPair(Library which) noexcept;
    KrzObject* GetLibraryObject(const LibraryPair& pair, const char* id) noexcept;
    // "ERROR: " / "Warning: " + text into the notification log (dropped without one).
    void ReportError(const char* text) noexcept;
    void ReportWarning(const char* text) noexcept;
    KrzAnimLayer* GetClipLayer(const char* animationId) noexcept;
    bool ReadCollada(KrzScene* scene, xmlNodePtr root) noexcept;

    // ---- Nodes and transforms.
    KrzNode* ReadNode(xmlNodePtr element) noexcept;
    bool AcceptNodeId(const char* id) noexcept;
    void ReadNodeVisibility(xmlNodePtr technique, KrzNode* node) noexcept;
    void ReadNodeVexoVisibility(xmlNodePtr technique, KrzNode* node) noexcept;
    void ReadNodeTarget(xmlNodePtr technique, KrzNode* node) noexcept;
    // The transform elements of a fresh node; `id` is the node element's id.
    void ReadNodeTransforms(xmlNodePtr element, KrzNode* node, const KrzString& id) noexcept;
    static bool IsDecomposableTransformStack(xmlNodePtr element) noexcept;
    static int ReadRotateAxis(xmlNodePtr rotate, KrzVector4& vector) noexcept;
    static bool ReadLookAt(xmlNodePtr element, KrzColladaLookAt& lookAt) noexcept;
    bool BindPropertyAnimation(const KrzProperty& property, const char* target, const char* component) noexcept;
    bool BindMatrixAnimation(KrzNode* node, const char* target) noexcept;

    // ---- Cameras and lights.
    KrzCamera* ReadCamera(xmlNodePtr element) noexcept;
    KrzLight* ReadLight(xmlNodePtr element) noexcept;

    // ---- Geometry and controllers.
    KrzGeometry* ReadGeometry(const char* id, const KrzColladaNameList& symbols) noexcept;
    KrzGeometry* ReadMesh(xmlNodePtr mesh, const KrzColladaNameList& symbols, IndexEntry& entry) noexcept;
    bool ReadVertexInputs(xmlNodePtr vertices, KrzGeometryBase* geometry) noexcept;
    bool ParsePrimitives(xmlNodePtr mesh, KrzMesh* target, const KrzColladaNameList& symbols) noexcept;
    KrzGeometry* ReadController(const char* id, const KrzColladaNameList& symbols) noexcept;
    KrzGeometry* ReadMorph(xmlNodePtr morph, const KrzColladaNameList& symbols) noexcept;
    bool BuildSkin(xmlNodePtr skin) noexcept;

    // ---- Materials, effects and images.
    bool ReadBindMaterial(KrzNode* node, xmlNodePtr instance, KrzColladaNameList& symbols) noexcept;
    KrzSurfaceMaterial* ReadMaterial(xmlNodePtr element) noexcept;
    KrzSurfaceMaterial* ReadEffect(xmlNodePtr element) noexcept;
    KrzSurfaceMaterial* ReadImportedEffect(xmlNodePtr technique) noexcept;
    bool ReadTransparency(xmlNodePtr shading, KrzSurfaceMaterial* material) noexcept;
    void ReadShadingParam(xmlNodePtr element, const KrzProperty& property) noexcept;
    void ReadTypedParam(KrzSurfaceMaterial* material, const char* name, xmlNodePtr value) noexcept;
    KrzFileTexture* ReadTexture(xmlNodePtr texture) noexcept;
    KrzFileTexture* ReadImage(xmlNodePtr element) noexcept;

    // ---- Sources.
    void BuildSourceIndex(xmlNodePtr root) noexcept;

    // ---- State the reading steps share.
    KrzScene* GetScene() const noexcept { return mScene; }
    xmlNodePtr GetRootElement() const noexcept { return mRoot; }
    const KrzString& GetFileName() const noexcept { return mFileName; }
    KrzAnimLayer* GetDefaultLayer() const noexcept { return mDefaultLayer; }
    const KrzColladaSourceIndex& GetSourceIndex() const noexcept { return mSourceIndex; }
    const KrzMap<KrzString, KrzArray<xmlNodePtr>>& GetChannelIndex() const noexcept { return mChannelIndex; }
    const KrzMap<KrzString, IndexEntry>& GetElementIndex() const noexcept { return mElementIndex; }
    KrzNode* FindNodeById(const char* id) const noexcept;
    KrzNode* FindNodeBySid(const char* sid) const noexcept;
    KrzColladaParamScope& GetParamScope() noexcept { return mParamScope; }
    // The document unit: that of the document settings, or centimetres without them.
    KrzSceneUnit GetDocumentUnit() const noexcept;

private:
    struct ClipRecord {
        KrzString id;
        KrzAnimLayer* layer = nullptr;
    };

    IndexEntry* FindEntry(const char* id) noexcept;
    void BuildElementIndex(xmlNodePtr root) noexcept;
    void ReadAsset(xmlNodePtr asset) noexcept;
    void ReadClips(xmlNodePtr root) noexcept;
    void ApplyVersionPolicy(const char* version) noexcept;
    void ReadSceneElement(xmlNodePtr root) noexcept;
    void ReadVisualScene(xmlNodePtr visualScene) noexcept;
    void ReadFrameRateProfile(xmlNodePtr technique) noexcept;
    void ReadTimeSpanProfile(xmlNodePtr technique) noexcept;
    void ReadLayerProfile(xmlNodePtr technique) noexcept;
    KrzDisplayLayer* GetDisplayLayer(const char* name) noexcept;
    KrzAnimLayer* NewStackWithLayer(const char* stackName) noexcept;
    void Report(const char* prefix, const char* text) noexcept;
    void FreeDocument() noexcept;
    void ClearReadState() noexcept;
    KrzNode* ReadNodeAtDepth(xmlNodePtr element) noexcept;
    // A fresh copy of the node that an <instance_node> names: in <library_nodes> or anywhere in
    // the visual scenes; null (reported) when there is none, when it would instance itself or
    // when too many copies were made.
    KrzNode* ReadInstancedNode(const char* id) noexcept;
    KrzNode* CopyNodeElement(xmlNodePtr element, const char* id) noexcept;
    void ApplyCameraLookAt(xmlNodePtr element, KrzNode* node, KrzCamera* camera) noexcept;
    bool ReadLinePrimitives(xmlNodePtr mesh, xmlNodePtr vertices, const char* kind, IndexEntry& entry,
                            const char* name, const char* id, KrzGeometry*& lastLine) noexcept;
    // The unit factor of an animation element: its own unit over the document unit, else 1.
    double AnimationUnitFactor(class KrzColladaElementRef& animation) noexcept;

    KrzFile mFile;
    KrzString mFileName;
    xmlDocPtr mDocument = nullptr;
    xmlNodePtr mRoot = nullptr;
    KrzAnimLayer* mDefaultLayer = nullptr;
    KrzScene* mScene = nullptr;
    // The document's axes and unit (from its asset) while a file is open, as a scene's global
    // settings give them back: two values do not need an object of their own per import.
    bool mHasDocumentSettings = false;
    KrzAxisConvention mDocumentAxes;
    double mDocumentUnitScale = 1.0;
    KrzDocumentInfo* mDocumentInfo = nullptr;
    KrzArray<KrzTakeInfo*> mTakeList;
    KrzArray<ClipRecord*> mClips;
    // Animation id -> the first clip (in document order) that instantiates it.
    KrzMap<KrzString, std::int32_t> mClipOfAnimation;
    KrzMap<KrzString, IndexEntry> mElementIndex;
    KrzColladaSourceIndex mSourceIndex;
    KrzMap<KrzString, KrzArray<xmlNodePtr>> mChannelIndex;
    KrzMap<KrzString, xmlNodePtr> mSkinsToBind;
    KrzMap<KrzString, KrzNode*> mNodesById;
    // Every <node> element of the visual scenes by id (the first of an id), for <instance_node>
    // elements that name a node outside <library_nodes>.
    KrzMap<KrzString, xmlNodePtr> mSceneNodeElements;
    KrzMap<KrzString, KrzNode*> mNodesBySid;
    KrzMap<KrzNode*, KrzString> mLookAtTargets;
    KrzMap<KrzString, KrzDisplayLayer*> mDisplayLayers;
    KrzColladaParamScope mParamScope;
    // The <node> elements being read, innermost last (an instance of one of them is a loop), and
    // the controllers being resolved.
    KrzArray<xmlNodePtr> mNodesInProgress;
    detail::KrzFormatProgress mProgress;
    KrzArray<xmlNodePtr> mControllersInProgress;
    int mNodeDepth = 0;
    int mLibraryNodeCopies = 0;
};

// Appends index 0 to every by-polygon-vertex UV index array of the mesh until it holds one entry
// per polygon corner.
void KrzColladaPadUVIndices(KrzMesh* mesh) noexcept;

} // namespace krzsdk
