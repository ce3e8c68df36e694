// KrzColladaWriter: the COLLADA 1.4.1 (".dae") writer. It prepares the scene (names, pivots,
// material layer elements, the animation stack), builds the whole document as a libxml2 tree
// (asset, libraries of images, materials, effects, geometries, controllers, animations, lights,
// cameras and the visual scene with its nodes) and saves it indented in UTF-8 into a temporary
// file beside the target, which replaces the target only once it is written whole. Reports that
// do not stop the write go to the manager's notification log ("ERROR: " / "Warning: " details of
// entry 7). Scenes are not trusted either: every index read from a mesh, a layer element or a
// cluster is checked before it is used.
#pragma once

#include "formats/collada/KrzColladaUtils.h"
#include "foundation/KrzArray.h"
#include "foundation/KrzFile.h"
#include "foundation/KrzRedBlackTree.h"
#include "foundation/KrzString.h"
#include "foundation/KrzTime.h"
#include "foundation/math/KrzMatrix.h"
#include "foundation/math/KrzVector.h"
#include "io/KrzFormatReader.h"
#include "io/detail/KrzFormatProgress.h"
#include "objects/KrzTextList.h"

#include <libxml/tree.h>

#include <cstdint>

namespace krzsdk {

class KrzAnimCurve;
class KrzAnimCurveNode;
class KrzGeometry;
class KrzNodeTransformData;
class KrzAnimLayer;
class KrzAnimStack;
class KrzCamera;
class KrzDocumentInfo;
class KrzExporter;
class KrzFileTexture;
class KrzHeldTriangulations;
class KrzMesh;
class KrzNode;
class KrzProperty;
class KrzScene;
class KrzSurfaceMaterial;
class KrzTexture;

class KrzColladaWriter : public KrzFormatWriter {
public:
    KrzColladaWriter(KrzManager* manager, int formatId, KrzStatus* status) noexcept;
    ~KrzColladaWriter() override;

    // The registry's create callback: a writer for the exporter, handed its IO settings.
    static KrzFormatWriter* Create(KrzManager* manager, KrzExporter* exporter, std::int32_t subIndex,
                                   std::int32_t formatId) noexcept;

    // Slots of KrzFormatWriter.
    // Cleans the path, creates its missing folders and reserves a temporary file beside it;
    // status 1 "File not opened" when that cannot be made.
    bool CreateFile(const char* name) override;
    // Drops an output that was not written; always true.
    bool CloseFile() override;
    bool IsOpen() override;
    void SetDefaultOptions() override {}
    // True when the document was saved whole and replaced the target. Status 1 "Invalid document
    // handle" for null, "Document not supported" for a document that is not a scene, "File not
    // opened" without an output, "File not written" when the save failed (the old file stays).
    bool WriteDocument(KrzDocument* document) override;
    // Reports the nodes written; a cancel from the progress callback fails the write.
    void AttachProgress(KrzProgress* progress) override { mProgress.Attach(progress); }
    // Names (renamer mode 17), pivot states, the pivot conversion with "SingleMatrix", material
    // layer elements, the animation stack and the scene name; the changes stay in the scene
    // after a write that succeeds, and a write that fails puts the scene back as it was.
    void PrepareScene(KrzScene* scene) override;
    // Material and texture layer elements back into connections (after a write that succeeds).
    void RestoreScene(KrzScene* scene) override;

    // ---- Document, asset and scene.
    xmlNodePtr WriteAsset(xmlNodePtr root, KrzDocumentInfo* info) noexcept;
    // The "scene" element, not attached; null when the visual scene cannot be made.
    xmlNodePtr WriteVisualScene(KrzScene* scene) noexcept;
    void WriteFrameRateExtra(xmlNodePtr extra, KrzScene* scene) noexcept;
    void WriteTimeSpanExtra(xmlNodePtr extra, KrzScene* scene) noexcept;
    void WriteNodeTree(xmlNodePtr parent, KrzNode* node) noexcept;
    // The libraries that hold entries, in their fixed order after "asset"; true.
    bool PlaceLibraries(xmlNodePtr asset) noexcept;
    void ReportError(const char* text) noexcept;
    void ReportWarning(const char* text) noexcept;
    // Both pivot sets of the node and of every node below it set active.
    void PrepareNodes(KrzNode* node) noexcept;

    // ---- Nodes and transforms.
    xmlNodePtr WriteNode(xmlNodePtr parent, KrzNode* node) noexcept;
    bool WriteNodeTransform(xmlNodePtr element, KrzNode* node) noexcept;
    bool WriteNodeAttribute(xmlNodePtr target, KrzNode* node) noexcept;
    bool IsTranslationAnimated(KrzNode* node) const noexcept;
    bool IsRotationAnimated(KrzNode* node) const noexcept;
    bool IsScalingAnimated(KrzNode* node) const noexcept;
    // Channel 0 X, 1 Y, 2 Z.
    bool IsRotationChannelAnimated(KrzNode* node, int channel) const noexcept;

    // ---- Geometry.
    xmlNodePtr WriteGeometry(KrzNode* node) noexcept;
    xmlNodePtr WriteMesh(KrzNode* node) noexcept;
    // A "geometry" (not attached) for a mesh that no node holds; null on failure.
    xmlNodePtr WriteMeshGeometry(KrzMesh* mesh, const char* id) noexcept;
    xmlNodePtr WritePositionSource(xmlNodePtr meshElement, KrzMesh* mesh, const char* name) noexcept;
    xmlNodePtr WriteLayerSources(xmlNodePtr meshElement, KrzMesh* mesh, const char* name) noexcept;
    // Not attached.
    xmlNodePtr WriteVertices(xmlNodePtr meshElement, KrzMesh* mesh, const char* name) noexcept;
    xmlNodePtr WritePrimitives(xmlNodePtr meshElement, KrzMesh* mesh, const char* materialName, int materialIndex,
                               const char* name, bool allPolygons) noexcept;
    void CopyMesh(KrzMesh* target, KrzMesh* source) noexcept;

    // ---- Materials, effects and images.
    xmlNodePtr WriteMaterial(KrzSurfaceMaterial* material) noexcept;
    xmlNodePtr WriteEffect(KrzSurfaceMaterial* material, const char* effectId) noexcept;
    KrzString WriteImage(KrzFileTexture* texture) noexcept;
    bool WriteMeshTextures(KrzMesh* mesh) noexcept;
    bool AddTextureToEffect(xmlNodePtr material, KrzTexture* texture, const char* imageId, int set,
                            int channel) noexcept;
    xmlNodePtr WriteTextureElement(KrzTexture* texture, const char* imageId, int set) noexcept;
    void WriteParamValue(const KrzProperty& property, xmlNodePtr setparam) noexcept;
    // "ambient", "diffuse", "emission", "reflective", "specular", "transparent" for 0-5, else
    // "INVALID".
    static const char* ChannelName(int channel) noexcept;

    // ---- Cameras and lights.
    xmlNodePtr WriteCameraEntry(KrzNode* node) noexcept;
    xmlNodePtr WriteCamera(KrzNode* node) noexcept;
    xmlNodePtr WriteLightEntry(KrzNode* node) noexcept;
    // Null node: the scene ambient light.
    xmlNodePtr WriteLight(KrzNode* node) noexcept;
    void WriteSceneAmbientLight(xmlNodePtr visualScene) noexcept;
    // Fills the empty target with one field-of-view key per focal-length key of the source.
    static void ConvertFocalLengthCurve(KrzAnimCurve* target, KrzAnimCurve* source, KrzCamera* camera) noexcept;

    // ---- Controllers.
    bool WriteSkinController(KrzMesh* mesh) noexcept;
    bool WriteMorphController(KrzMesh* mesh) noexcept;
    bool WriteMorphTargetGeometries() noexcept;

    // ---- Animation.
    bool WriteNodeAnimations(KrzNode* node) noexcept;
    bool WriteNodeAnimation(KrzNode* node, xmlNodePtr animation) noexcept;
    bool WritePropertyAnimation(xmlNodePtr animation, KrzAnimCurve* curve, const char* name, const char* component,
                                bool blendShape, bool percent, bool library) noexcept;

    // ---- State of the running write.
    bool GetOk() const noexcept { return mOk; }
    bool GetTriangulate() const noexcept { return mTriangulate; }
    bool GetSingleMatrix() const noexcept { return mSingleMatrix; }
    const KrzTimeValue& GetFramePeriod() const noexcept { return mFramePeriod; }
    KrzAnimStack* GetAnimStack() const noexcept { return mAnimStack; }
    KrzAnimLayer* GetAnimLayer() const noexcept { return mAnimLayer; }
    const KrzString& GetFileName() const noexcept { return mFileName; }

private:
    // A post-rotation raised for the write and put back afterwards.
    struct RaisedPostRotation {
        KrzNode* node;
        int set;
        KrzVector4 previous;
        bool wasActive;
    };

    // What the preparation changes besides names and materials, kept to put back after a
    // failed write: the scene's name, every node's pivot states and, when the single-matrix
    // conversion runs, what it rewrites: both pivot sets, the transform data, the transform and
    // limit properties, the geometry pivot and the transform curves of the first layer of every
    // stack (keys and channel values).
    struct KeptState {
        struct PivotSet {
            KrzVector4 vectors[9];
            std::uint16_t stored;
            std::int32_t rotationOrder;
            std::uint8_t limitsOnly;
            std::int32_t quaternion;
        };
        struct NodeState {
            KrzNode* node;
            std::int32_t states[2];
            // The rest only with the conversion.
            bool untouched[2];
            PivotSet sets[2];
            KrzNodeTransformData* data;
            int firstValue;
            KrzGeometry* geometry;
            bool hadPivot;
            KrzMatrix pivot;
        };
        struct PropertyValue {
            KrzVector4 vector;
            std::int32_t number;
            int inheritance;
            // The animated flag (curve nodes made for the conversion set it) and its inheritance.
            bool animated;
            bool animatedInherited;
        };
        struct CurveState {
            KrzAnimCurveNode* curveNode;
            float values[3];
            KrzAnimCurve* curves[3];
            KrzAnimCurve* copies[3];
        };
        KrzString sceneName;
        KrzArray<NodeState> nodes;
        KrzArray<PropertyValue> values;
        KrzArray<CurveState> curves;
        // False, holding nothing, when memory is short.
        bool Take(KrzScene* scene, KrzManager* manager, bool conversion) noexcept;
        void Restore(KrzScene* scene) noexcept;
        void Release() noexcept;
    };

    xmlNodePtr Library(xmlNodePtr& slot, const char* name) noexcept;
    // The document's ids: every element's id comes from mIds, and every reference names one.
    // A node's id: its "COLLADA_ID" text when it has one, else its name.
    KrzString NodeId(KrzNode* node) noexcept;
    // A <source> of the owner (a mesh, a node), with its array's id kept free beside it.
    KrzString SourceId(const void* owner, const KrzString& wanted) noexcept;
    KrzString MaterialId(const char* materialName) noexcept;
    // The mesh's geometry as written for the node; the skin and morph controllers of a mesh.
    KrzString GeometryId(KrzNode* node) noexcept;
    KrzString SkinControllerId(KrzMesh* mesh) noexcept;
    KrzString MorphControllerId(KrzMesh* mesh) noexcept;
    // A child "node" element of `parent`, placed before the parent's "extra" (which comes last).
    xmlNodePtr AddNodeElement(xmlNodePtr parent) noexcept;
    // The channel target of an animated property of mCurrentNode (or, without one, of the node the
    // animation's name gives): the element id written for it, then its sid and member; empty when
    // nothing written holds the value.
    KrzString PropertyTarget(const KrzString& base, const KrzString& name, const KrzString& component, bool blendShape,
                             bool library) noexcept;
    // <skeleton> references of a skin instance: the top node below the root of every joint.
    void WriteSkeletons(xmlNodePtr instance, KrzMesh* mesh) noexcept;

    void ResetWriteState() noexcept;
    void FreeUnplacedLibraries() noexcept;
    void ReadOptions() noexcept;
    void RaisePostRotations(KrzNode* root) noexcept;
    void LowerPostRotations() noexcept;
    bool SaveDocument(xmlNodePtr root) noexcept;
    void DropOutput() noexcept;
    void Report(const char* prefix, const char* text) noexcept;
    // The node's global transform at `time` relative to its parent's (pivot set 1, no target).
    KrzMatrix LocalMatrixAt(KrzNode* node, const KrzTimeValue& time) noexcept;
    // The polygons of every material index in increasing order, one slice per index: slice k is
    // polygons [starts[k], starts[k + 1]). With one material or none (or `allPolygons`) there is
    // one slice of every polygon, which every index gets.
    bool BucketPolygons(KrzMesh* mesh, bool allPolygons, int materialCount, KrzArray<std::int32_t>& polygons,
                        KrzArray<std::int32_t>& starts) noexcept;
    xmlNodePtr WritePolygonList(xmlNodePtr meshElement, KrzMesh* mesh, const char* materialName, const char* name,
                                const std::int32_t* polygons, int count) noexcept;

    KrzFile mFile;
    KrzString mFileName;
    KrzString mTemporaryName;
    bool mOk = false;
    KrzScene* mScene = nullptr;
    KrzAnimStack* mAnimStack = nullptr;
    KrzAnimLayer* mAnimLayer = nullptr;
    xmlNodePtr mLibraryAnimations = nullptr;
    xmlNodePtr mLibraryCameras = nullptr;
    xmlNodePtr mLibraryControllers = nullptr;
    xmlNodePtr mLibraryGeometries = nullptr;
    xmlNodePtr mLibraryImages = nullptr;
    xmlNodePtr mLibraryLights = nullptr;
    xmlNodePtr mLibraryMaterials = nullptr;
    xmlNodePtr mLibraryEffects = nullptr;
    xmlNodePtr mLibraryVisualScenes = nullptr;
    KrzTextList mMorphTargets;
    // The entries written so far by id, per library: an id is written once, and look-ups stay
    // logarithmic however many entries a library holds.
    KrzMap<KrzString, xmlNodePtr> mMaterialIds;
    KrzMap<KrzString, xmlNodePtr> mEffectIds;
    KrzMap<KrzString, xmlNodePtr> mImageIds;
    KrzMap<KrzString, xmlNodePtr> mGeometryIds;
    bool mTriangulate = true;
    bool mSingleMatrix = true;
    double mFrameRate = 30.0;
    KrzTimeValue mFramePeriod;
    KrzArray<RaisedPostRotation> mRaisedPostRotations;
    KrzColladaIdTable mIds;
    detail::KrzFormatProgress mProgress;
    // The light and camera entries written, by their attribute: a shared one is written once.
    KrzMap<const void*, xmlNodePtr> mOpticsEntries;
    KrzRedBlackTree<KrzString> mControllerIds;
    // The node whose geometry is being written (its controllers name that geometry).
    KrzNode* mCurrentNode = nullptr;
    KeptState mKept;
    // The triangulations of the running write (null outside one).
    KrzHeldTriangulations* mTriangulations = nullptr;
};

} // namespace krzsdk
