// KrzGeometryOps: the geometry operations service, a small object built on a manager for the
// length of one call. Every object it creates is created through that manager and owned by it;
// the caller decides whether it stays. Null arguments give null or false; nothing throws.
#pragma once

#include "foundation/KrzArray.h"

#include <cstdint>

namespace krzsdk {

class KrzManager;
class KrzObject;
class KrzNode;
class KrzNodeAttribute;
class KrzScene;
class KrzMesh;
class KrzGeometry;
class KrzLayerElementSmoothing;
class KrzLayerElement;
class KrzLayerElementUserData;
class KrzBlendShapeChannel;
class KrzCluster;
class KrzSurfaceEvaluator;
class KrzIndexMapping;
class KrzGeometryBase;
class KrzPatch;
class KrzNurbs;
class KrzNurbsSurface;
struct KrzMeshPolygon;

class KrzGeometryOps {
public:
    explicit KrzGeometryOps(KrzManager* manager) noexcept : mManager(manager) {}
    ~KrzGeometryOps() = default;
    KrzGeometryOps(const KrzGeometryOps&) = delete;
    KrzGeometryOps& operator=(const KrzGeometryOps&) = delete;

    KrzManager* GetManager() const noexcept { return mManager; }

    // Triangulation of node attributes. A mesh of triangles only (or of no polygons) and every
    // attribute other than a mesh, NURBS, patch or NURBS surface come back as they are; a mesh with
    // an invalid polygon or without control points gives null and stays as it was. A new mesh is
    // attached to every node that held the attribute and made their default; with replace the old
    // attribute and its blend shapes are destroyed.
    KrzNodeAttribute* TriangulateAttribute(KrzNodeAttribute* attribute, bool replace, bool fast) noexcept;
    // Every node attribute connected to the object; false for null or when one gave null (the
    // rest are still done).
    bool TriangulateAll(KrzObject* object, bool replace, bool fast) noexcept;
    // Removes the invalid polygons of every node's mesh below the scene's root, destroying meshes
    // left without polygons; the changed nodes go into the list (emptied first). The number of the
    // root's children, 0 for a null scene.
    int RemoveInvalidPolygons(KrzScene* scene, KrzArray<KrzNode*>* nodes) noexcept;

    // Polygon mesh to triangle mesh (the source is left as it was): the projected path cuts every
    // polygon in the axis plane facing its normal, the fast path in the strip order. Null only
    // for a null source or when no mesh can be created.
    KrzMesh* BuildTriangleMesh(KrzMesh* source) noexcept;
    KrzMesh* BuildTriangleMeshFast(KrzMesh* source) noexcept;
    // The first material element with direct reference becomes index-to-direct with the indices
    // 0, 1, 2, ... (one per mapped item); Restore undoes exactly that switch.
    bool IndexDirectMaterialElement(KrzMesh* mesh) noexcept;
    void RestoreDirectMaterialElement(KrzMesh* mesh) noexcept;
    // Every carried element of the mesh (kinds 1-5 and 7-13, the texture and UV elements of the
    // channels) mapped by polygon vertex or by polygon resized to the corners or triangles.
    static void ResizeElementsForTriangles(KrzMesh* mesh, int corners, int triangles, bool emptyFirst) noexcept;
    // Polygon p's element values onto its k triangles (control points in triangleCorners) from new
    // corner c and triangle t, layer by layer with the source's twin elements.
    static void CarryPolygonElements(KrzMesh* mesh, const KrzMesh* source, int p, const std::int32_t* triangleCorners,
                                     int c, int t, int k) noexcept;
    // The same for the strip order; c and t advance past the polygon's triangles.
    static void CarryPolygonElementsFast(KrzMesh* mesh, const KrzMesh* source, int p, const std::int32_t* strip, int& c,
                                         int& t) noexcept;

    // Smoothing by edge (direct) of the n-th layer holding a smoothing element becomes smoothing
    // group masks by polygon. False, the element unchanged, when it is missing, not by edge and
    // direct, or the groups need more than 32 bits.
    bool EdgeSmoothingToGroups(KrzMesh* mesh, int n) noexcept;
    // Sets bit J in masks[q] unless a polygon across one of q's hard edges has it; true when q has
    // it afterwards. The adjacency is the mesh's edge adjacency (offset and item arrays).
    static bool TryAddSmoothingBit(int bit, KrzArray<std::int32_t>& masks, int q, const KrzArray<std::int32_t>& edgePolygons,
                                   const KrzArray<std::int32_t>& edgePolygonOffsets,
                                   const KrzArray<std::int32_t>& polygonEdges,
                                   const KrzArray<std::int32_t>& polygonEdgeOffsets,
                                   const KrzLayerElementSmoothing* element) noexcept;

    // Patch to NURBS forms: orders, types and knot vectors from the patch types (0 Bezier,
    // 3 B-spline, 4 linear; a direction that is not closed is open), the patch's points with
    // w = 1, clones of its deformers, copies of its layers and pivot. Null, nothing created, for
    // another patch type, a grid whose counts overflow or exceed the points held, or no manager.
    KrzNurbs* PatchToNurbs(const KrzPatch* patch) noexcept;
    KrzNurbsSurface* PatchToNurbsSurface(const KrzPatch* patch) noexcept;

    // Make the target a copy of the source (orders, grid, knots, steps, swap flags, deformers,
    // layers, pivot). False, the target unchanged, when an argument is null or the grid cannot be
    // sized.
    bool CopyNurbsSurfaceIntoNurbs(KrzNurbs* nurbs, const KrzNurbsSurface* surface) noexcept;
    bool CopyNurbsIntoNurbsSurface(KrzNurbsSurface* surface, const KrzNurbs* nurbs) noexcept;

    // The control points seen as uCount rows of vCount points become vCount rows of uCount points.
    // False, nothing changed, for negative counts or a grid larger than the points held.
    bool TransposeControlPoints(KrzGeometryBase* geometry, int uCount, int vCount) noexcept;

    // w = 1 in every control point of the geometry (nothing for null).
    static void SetControlPointWeightsToOne(KrzGeometryBase* geometry) noexcept;

    // The object when its class is (or derives from) the named one, else null.
    static KrzNurbs* AsNurbs(KrzObject* object) noexcept;
    static KrzNurbsSurface* AsNurbsSurface(KrzObject* object) noexcept;
    static KrzPatch* AsPatch(KrzObject* object) noexcept;

    // Heap copies with the same count and values, for the caller to release with
    // ReleaseCornerArray / ReleasePolygonTable; null when memory is short.
    static KrzArray<std::int32_t>* CloneCornerArray(const KrzArray<std::int32_t>& corners) noexcept;
    static KrzArray<KrzMeshPolygon>* ClonePolygonTable(const KrzArray<KrzMeshPolygon>& polygons) noexcept;
    static void ReleaseCornerArray(KrzArray<std::int32_t>* corners) noexcept;
    static void ReleasePolygonTable(KrzArray<KrzMeshPolygon>* polygons) noexcept;

    // Every polygon vertex gets a control point of its own (vertex i uses point i): the normals
    // (as many as polygon vertices) become by control point; by-control-point elements, the
    // targets (each as many points as the mesh, normals like the mesh's) and every skin's weights
    // follow. False, unchanged, when the normals or targets do not fit.
    bool UnshareControlPoints(KrzMesh* mesh) noexcept;
    // Point i becomes the old point corners[i], for count points.
    static bool ExpandControlPoints(KrzGeometryBase* geometry, const std::int32_t* corners, int count) noexcept;

    // Smoothing rebuilt by edge: from the normals of the first layer holding one (smooth where
    // both sides of an edge share their normals; by control point every edge is smooth), into the
    // first layer holding a smoothing element (replacing it) or layer 0.
    bool SmoothingFromNormals(KrzMesh* mesh) noexcept;
    // The n-th smoothing element, by polygon and direct (group masks), becomes by edge: smooth
    // where the edge's polygons share a group (a border edge where its polygon has any).
    bool SmoothingPolygonToEdge(KrzMesh* mesh, int n) noexcept;

    // Split per material: one mesh per material slot of the first node holding the mesh (the
    // node's materials, plus one for polygons without a valid material), named
    // "<node>_Material<slot>", attached to every node holding the source; each holds only its
    // polygons, control points, layer values, skin weights and target data. True with nothing
    // made when fewer than two slots exist or there is no material element by polygon; false, with
    // nothing changed, for a mesh on no node, a node without geometry, or two material layers.
    // With replace the source goes (its blend shapes and unused skins with it) and each node's
    // default becomes the first new mesh.
    bool SplitMeshByMaterial(KrzMesh* mesh, bool replace) noexcept;
    bool SplitAllMeshesByMaterial(KrzObject* object, bool replace) noexcept;
    // A node "Re-center Root Node" translated by minus the scene's centre becomes the only child of
    // the root, above its former children; false when the centre lies nearer than minimumDistance
    // or there is nothing to measure.
    bool InsertCentringNode(KrzScene* scene, double minimumDistance) noexcept;
    // The empty elements of a split mesh (normals, material all same, vertex colours, user data,
    // UVs of the channels but the last), layer by layer as in the source.
    static bool CreateSplitElements(KrzMesh* split, const KrzMesh* source) noexcept;
    // The values of one corner (c of polygon b at position d; reused when its control point had a
    // copy already) or, with perPolygon, of polygon b, appended to the split mesh's elements.
    static bool AppendSplitValues(KrzMesh* split, const KrzMesh* source, int b, int c, int d, bool reused,
                                  bool perPolygon) noexcept;
    // The layer-0 normal part of AppendSplitValues (h: the corner's control point).
    static bool AppendSplitNormal(KrzGeometryBase* split, const KrzGeometryBase* source, int a, int h, int p, bool reused,
                                  bool perPolygon) noexcept;
    // Value l of the source's field j appended to the split element's field j: its position, -1
    // when either field is missing or not bool, int, float or double.
    static int AppendUserDataValue(const KrzLayerElementUserData* source, KrzLayerElementUserData* split, int j,
                                   int l) noexcept;
    // The "DeformPercent" curve nodes of the channel in every stack and layer of the scene copied
    // onto the other channel, sharing the curves.
    static void CopyDeformPercentAnimation(KrzScene* scene, KrzBlendShapeChannel* from, KrzBlendShapeChannel* to) noexcept;

    // One new node (named, in the container) holding one new mesh in world space made of the
    // meshes of the listed nodes in order: control points moved by each node's global geometric
    // transform, polygons, edges, skins (clusters of one link merged), the union of the materials
    // and the combinable layer elements. Null, nothing made, for an empty list or a node without
    // a mesh.
    KrzNode* CombineMeshes(const KrzArray<KrzNode*>& nodes, const char* name, KrzObject* container) noexcept;
    // The steps of the combination (offset: the control points before this source).
    static void AppendTransformedControlPoints(KrzNode* node, KrzMesh* mesh, int offset) noexcept;
    static void AppendPolygons(const KrzMesh* source, KrzMesh* mesh, int offset) noexcept;
    void CombineSkins(const KrzMesh* source, KrzMesh* mesh, int offset, KrzObject* container) noexcept;
    static void CombineMaterials(const KrzArray<KrzNode*>& nodes, KrzNode* node) noexcept;
    // The element combiners: an element is made only where the sources allow (see each rule).
    static void CombineNormalElements(const KrzArray<KrzMesh*>& meshes, KrzMesh* mesh) noexcept;
    static void CombineSmoothingElements(const KrzArray<KrzMesh*>& meshes, KrzMesh* mesh) noexcept;
    static void CombineUVElements(const KrzArray<KrzMesh*>& meshes, KrzMesh* mesh) noexcept;
    static void CombineVertexColorElements(const KrzArray<KrzMesh*>& meshes, KrzMesh* mesh) noexcept;
    static void CombineTangentElements(const KrzArray<KrzMesh*>& meshes, KrzMesh* mesh) noexcept;
    static void CombineBinormalElements(const KrzArray<KrzMesh*>& meshes, KrzMesh* mesh) noexcept;
    static void CombinePolygonGroupElements(const KrzArray<KrzMesh*>& meshes, KrzMesh* mesh) noexcept;
    static void CombineEdgeCreaseElements(const KrzArray<KrzMesh*>& meshes, KrzMesh* mesh) noexcept;
    static void CombineHoleElements(const KrzArray<KrzMesh*>& meshes, KrzMesh* mesh) noexcept;
    static void CombineVisibilityElements(const KrzArray<KrzMesh*>& meshes, KrzMesh* mesh) noexcept;
    static void CombineUserDataElements(const KrzArray<KrzMesh*>& meshes, KrzMesh* mesh) noexcept;

    // Gives the target's deformer clones (paired by index with the source's) what an object clone
    // does not copy: a skin's clusters (same links), a blend shape's channels with their targets,
    // shared or, with cloneTargets, cloned. Deformers that already have parts are left alone.
    static void CarryDeformerParts(KrzGeometry* target, const KrzGeometry* source, bool cloneTargets) noexcept;

    // Blend shapes across a replacement: every blend shape of the geometry with its channels and
    // the curve nodes on their "DeformPercent" (target shapes stay; curves left without users are
    // destroyed with the flag); the old geometry's "DeformPercent" animation of every stack and
    // layer of the scene copied onto the same blend shape and channel of the new one.
    static void RemoveBlendShapes(KrzGeometry* geometry, bool destroyUnusedCurves) noexcept;
    static void CopyBlendShapeAnimation(KrzScene* scene, KrzGeometry* from, KrzGeometry* to) noexcept;

    // Surface tessellation to a new mesh (null, nothing made, when the surface cannot be sampled):
    // the evaluator's a x b samples become the control points (w = 1) with a normal each, every
    // grid cell two triangles with UVs; targets are sampled alike and skins follow the samples.
    KrzMesh* TessellateNurbs(KrzNurbs* nurbs) noexcept;
    KrzMesh* TessellatePatch(KrzPatch* patch) noexcept;
    // A new mesh with copies of the geometry's layers and pivot, no deformers.
    KrzMesh* CreateMeshLike(const KrzGeometry* geometry) noexcept;
    // w = 1 in every normal of the first layer holding normals.
    static void SetNormalWeightsToOne(KrzGeometryBase* geometry) noexcept;
    // The triangles and diffuse UVs of an a x b sample grid (wrap cells where the evaluator is
    // closed).
    static void BuildGridTriangles(KrzMesh* mesh, KrzSurfaceEvaluator* evaluator, int a, int b, bool reverse) noexcept;
    // Every target of the source's blend shapes sampled by the evaluator and added to the mesh's
    // blend shape and channel of the same positions (made when missing).
    void TessellateShapes(KrzGeometry* source, KrzMesh* mesh, KrzSurfaceEvaluator* evaluator, int uCount,
                          int vCount) noexcept;
    // The new geometry's skins replaced by clones of the old one's, their clusters' weights
    // carried through the control-point -> point mapping (side 1 is normalised).
    void MapSkins(KrzGeometry* from, KrzGeometry* to, KrzIndexMapping* mapping) noexcept;
    // New clusters for the old ones (same links and matrices, "Total1" for a normalize skin), their
    // weights carried through the mapping (old points on side 0, new on side 1; side 1 is
    // normalised). Old weights are normalised per point first in normalize mode.
    void MapClusters(const KrzArray<KrzCluster*>& clusters, int controlPointCount, KrzArray<KrzCluster*>& made,
                     KrzIndexMapping* mapping) noexcept;
    // Cluster i's new weights: per new point the sum of |cluster weight x mapping weight|.
    static void MapClusterWeights(int cluster, const KrzIndexMapping& clusterMapping, const KrzIndexMapping& mapping,
                                  KrzCluster* made) noexcept;
    // Cluster i -> (control point, weight) relations of every cluster.
    static void FillClusterMapping(const KrzArray<KrzCluster*>& clusters, KrzIndexMapping& clusterMapping) noexcept;
    // Every target of the old geometry's blend shapes rebuilt on the new points through the mapping
    // and added at the same blend shape and channel of the new geometry (made when missing).
    void MapShapes(KrzGeometry* from, KrzGeometry* to, KrzIndexMapping* mapping) noexcept;
    // The new geometry's channel j of blend shape i, both made (named like the old ones) when missing.
    static KrzBlendShapeChannel* EnsureShapeChannel(KrzGeometry* to, int i, const KrzGeometry* from, int j) noexcept;

    // Mapping builders: old control points on side 0, the new mesh's on side 1. True when side 1
    // has the new mesh's point count. By normal rays: each new point's line along its normal takes
    // the barycentric weights of the nearest old triangle it crosses; a point whose line crosses
    // none borrows its neighbours' relations by normalised inverse distance. By UV: the B-spline
    // basis at each new point's diffuse UV (knotRange maps [0, 1] onto the knot domain).
    bool MapByNormalRays(const KrzMesh* from, const KrzMesh* to, KrzIndexMapping* mapping) noexcept;
    bool MapNurbsSurfaceByUV(const KrzNurbsSurface* from, const KrzMesh* to, KrzIndexMapping* mapping, bool knotRange,
                             bool swapUV) noexcept;
    bool MapPatchByUV(const KrzPatch* from, const KrzMesh* to, KrzIndexMapping* mapping, bool knotRange) noexcept;
    // A mesh made from the source (a mesh, NURBS, patch or NURBS surface) related to it, then its
    // skins and shapes carried across.
    bool MapConvertedGeometry(KrzNodeAttribute* source, KrzNodeAttribute* converted, KrzIndexMapping* mapping,
                              bool knotRange) noexcept;
    // The new geometry attached to the node beside the old one, with a weighted map (a copy of the
    // mapping) from old to new; with follow the deformers are carried through it.
    bool AttachConvertedGeometry(KrzNode* node, KrzGeometry* from, KrzGeometry* to, const KrzIndexMapping* mapping,
                                 bool followDeformers) noexcept;
    bool FollowDeformersThroughMap(KrzNode* node, KrzGeometry* from, KrzGeometry* to) noexcept;
    // The node's NURBS or patch sampled n times as densely into a mesh attached beside it through
    // a weighted map.
    bool TessellateNodeSurface(KrzNode* node, int refinement) noexcept;
    // Swapped copies: with swapUV the U and V directions exchanged (grid transposed), with
    // remapLinks every skin's cluster indices renumbered for the transposed grid; targets are
    // transposed whenever a flag is set. The surface copy is named like the source and connected
    // to the source's first node; the NURBS copy has the empty name. Null for null.
    KrzNurbs* CopyNurbsSwapped(const KrzNurbs* source, bool swapUV, bool remapLinks) noexcept;
    KrzNurbsSurface* CopyNurbsSurfaceSwapped(const KrzNurbsSurface* source, bool swapUV, bool remapLinks) noexcept;
    // Form conversions (new objects attached to nothing; null when not possible). A surface
    // becomes a NURBS with its directions exchanged unless it flips its normals, all weights 1.
    KrzNurbsSurface* ConvertNurbsToNurbsSurface(KrzNurbs* nurbs) noexcept;
    KrzNurbs* ConvertNurbsSurfaceToNurbs(KrzNurbsSurface* surface) noexcept;
    KrzNurbs* ConvertPatchToNurbs(KrzPatch* patch) noexcept;
    KrzNurbsSurface* ConvertPatchToNurbsSurface(KrzPatch* patch) noexcept;
    // Node forms: the node's geometry of the expected type replaced (on every node holding it) by
    // its conversion, blend-shape animation carried; false, untouched, otherwise.
    bool ConvertNodeNurbsToNurbsSurface(KrzNode* node) noexcept;
    bool ConvertNodeNurbsSurfaceToNurbs(KrzNode* node) noexcept;
    bool ConvertNodePatchToNurbs(KrzNode* node) noexcept;
    bool ConvertNodePatchToNurbsSurface(KrzNode* node) noexcept;
    // The node's geometry replaced on every node holding it and destroyed (its blend shapes too).
    bool ReplaceNodeGeometry(KrzNode* node, KrzGeometry* geometry) noexcept;
    bool ReplaceNodeGeometryKeepAnimation(KrzNode* node, KrzGeometry* geometry) noexcept;
    // Destroys a temporary geometry with the deformer clones it owns (not shared targets).
    static void DestroyTemporary(KrzGeometry* geometry) noexcept;
    // w = 1 where it is 0 or less in the points and normals of every target of the geometry.
    static void SetShapeWeightsToOne(KrzGeometry* geometry) noexcept;

private:
    // With keptMapping the control-point -> sample mapping goes to the caller and neither targets
    // nor skins are carried.
    KrzMesh* TessellateSurface(KrzGeometry* surface, KrzSurfaceEvaluator* evaluator, int uCount, int vCount,
                               KrzIndexMapping** keptMapping = nullptr) noexcept;

    KrzManager* mManager;
    // The material element IndexDirectMaterialElement switched, for the restore.
    KrzLayerElement* mSwitchedMaterial = nullptr;
};

// Triangulations made in place for the length of a write that may still fail: each new mesh
// becomes the default attribute of every node that held the old one, as TriangulateAttribute with
// replace does, but the old attribute stays attached (not the default) until Commit removes and
// destroys it as replace would have; Revert destroys the new meshes and gives every node its old
// default back. The destructor commits what is still held.
class KrzHeldTriangulations {
public:
    explicit KrzHeldTriangulations(KrzManager* manager) noexcept : mOperations(manager) {}
    ~KrzHeldTriangulations() { Commit(); }
    KrzHeldTriangulations(const KrzHeldTriangulations&) = delete;
    KrzHeldTriangulations& operator=(const KrzHeldTriangulations&) = delete;

    // As KrzGeometryOps::TriangulateAttribute(attribute, true, fast); null, the attribute left as
    // it was, also when memory is too short to hold the new mesh.
    KrzNodeAttribute* Triangulate(KrzNodeAttribute* attribute, bool fast) noexcept;
    void Commit() noexcept;
    void Revert() noexcept;

private:
    struct Held {
        KrzNodeAttribute* old;
        KrzGeometry* created;
        int firstHolder;
        int holderCount;
    };
    struct Holder {
        KrzNode* node;
        int defaultIndex;
    };
    void Replace(const Held& held) noexcept;
    void Undo(const Held& held) noexcept;

    KrzGeometryOps mOperations;
    KrzArray<Held> mHeld;
    KrzArray<Holder> mHolders;
};

} // namespace krzsdk
