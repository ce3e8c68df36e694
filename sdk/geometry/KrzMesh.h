// KrzMesh: the polygon mesh, a geometry whose surface is a list of polygons over its control
// points, with the corner list, the edge list (each edge is the corner it starts at) and the
// transient edge-lookup tables. Every query answers -1, 0, 0.0, false or null for what is out of
// range or missing; a corner's control point is checked wherever a per-point table is read.
#pragma once

#include "geometry/KrzLayerContainer.h"
#include "geometry/detail/KrzMeshPairTables.h"

#include <cstdint>

namespace krzsdk {

class KrzLayerElementUserData;

struct KrzMeshPolygon {
    std::int32_t firstCorner = 0;
    std::int32_t size = 0;
    std::int32_t group = -1;
};

// Stored for the native formats only.
struct KrzMeshSubdivision {
    std::int32_t smoothness = 0;
    std::int32_t previewDivisionLevels = 0;
    std::int32_t renderDivisionLevels = 0;
    bool displaySubdivisions = false;
    std::int32_t boundaryRule = 0;
    bool preserveBorders = false;
    bool preserveHardEdges = false;
    bool propagateEdgeHardness = false;
};

// One entry of the point-corner table: a corner named by its polygon and its place in it.
struct KrzMeshPolygonCorner {
    std::int32_t polygon = 0;
    std::int32_t corner = 0;
};

// A normal being summed: the vector sum and the number of contributions.
struct KrzMeshNormalAccumulator {
    KrzVector4 sum = KrzVector4(0, 0, 0, 0);
    std::int32_t count = 0;
};

// One corner's frame while tangents are shared between the corners of a control point.
struct KrzTangentCorner {
    bool active = true;
    std::int32_t shareGroup = -1;
    std::int32_t polygon = 0;
    std::int32_t corner = 0;
    std::int32_t uvIndex = -1;
    std::int32_t controlPoint = 0;
    KrzVector4 normal = KrzVector4(0, 0, 0, 0);
    KrzVector4 tangent = KrzVector4(0, 0, 0, 0);
    KrzVector4 binormal = KrzVector4(0, 0, 0, 0);
};

class KrzMesh;

namespace detail {
// For a reader that gathered every corner of a mesh's polygons (their control points, polygon after
// polygon) before opening any: a mesh without polygons or corners takes `corners`, leaving it
// empty; false, nothing changed, for a mesh that has either.
bool KrzMeshTakeCorners(KrzMesh& mesh, KrzArray<std::int32_t>& corners) noexcept;
// Then, per polygon in order: as OpenPolygon(material, texture, -1, diffuseTexture) and
// AppendPolygonCorner for each of the next `size` taken corners. False when the polygon could not be
// added or fewer than `size` taken corners are left.
bool KrzMeshAddPolygonOverTakenCorners(KrzMesh& mesh, int material, int texture, bool diffuseTexture, int size) noexcept;
// Room for `polygons` polygons in all, for a reader that knows how many it opens; false when
// memory ran out.
bool KrzMeshReservePolygons(KrzMesh& mesh, int polygons) noexcept;
} // namespace detail

// Per control point, the global numbers of the corners that use it, in corner order. Corners
// naming no control point of the mesh are in no list.
class KrzControlPointCorners {
public:
    KrzControlPointCorners() noexcept = default;
    ~KrzControlPointCorners() { Clear(); }
    KrzControlPointCorners(const KrzControlPointCorners&) = delete;
    KrzControlPointCorners& operator=(const KrzControlPointCorners&) = delete;

    // Appends one list per control point and fills them; nothing for a null mesh or when memory
    // is short (then no list is left).
    void Build(const KrzMesh* mesh) noexcept;
    int Count() const noexcept { return mLists.GetCount(); }
    // Null outside [0, count).
    const KrzArray<std::int32_t>* ListAt(int index) const noexcept;
    void Clear() noexcept;
    bool HasLists() const noexcept { return mLists.GetCount() > 0; }

private:
    KrzArray<KrzArray<std::int32_t>*> mLists;
};

class KrzMesh : public KrzGeometry {
    KRZ_OBJECT_CLASS(KrzMesh, KrzGeometry)

    // Made through the container's manager and connected into it; null without either.
    static KrzMesh* CreateIn(KrzObject* container, const char* name) noexcept { return Create(container, name); }

    // Object operations.
    // Polygons, corners and edges are copied together or not at all; the working tables of this
    // mesh are dropped either way and the source topology is never copied.
    KrzObject& Copy(const KrzObject& other) noexcept override;
    void Destruct(bool recursive) noexcept override;
    // Frees the source topology, control points and layers; polygons, edges and settings stay.
    void DiscardContent() noexcept override;
    void ShrinkToFit() noexcept override;
    void Compact() noexcept { ShrinkToFit(); }
    KrzNodeAttributeKind GetAttributeKind() const noexcept override { return KrzNodeAttributeKind::Mesh; }

    // Frees polygons, corners, edges, control points, layers, the source topology and working
    // tables; the settings return to 0 and false.
    void ResetMesh() noexcept;
    // Frees the polygons and corners only (edges, control points and layers stay), for a caller
    // that rebuilds them.
    void ClearPolygons() noexcept;
    // The edge array becomes these starting corners; false, unchanged, when memory is short.
    bool SetEdgeCorners(const KrzArray<std::int32_t>& corners) noexcept;

    // The topology of the mesh this one was made from (kept for the triangulation's callers;
    // nothing here reads it). Null and 0 when none.
    const KrzArray<KrzMeshPolygon>* SourcePolygons() const noexcept { return mHasSource ? &mSourcePolygons : nullptr; }
    const KrzArray<std::int32_t>* SourceCornerIndices() const noexcept { return mHasSource ? &mSourceCorners : nullptr; }
    int SourceControlPointCount() const noexcept { return mSourceControlPointCount; }
    // Copies the other mesh's polygons, corners and control-point count as the source topology;
    // false, with none kept, when memory is short.
    bool SetSourceTopology(const KrzMesh& source) noexcept;
    void ReleaseSourceTopology() noexcept;

    // Polygon building: OpenPolygon, AppendPolygonCorner per corner, ClosePolygon.
    void OpenPolygon(int material = -1, int texture = -1, int group = -1, bool diffuseTexture = false) noexcept;
    // The table holds one entry per kind and channel: entries 14-30 are read.
    void OpenPolygonWithTextures(int material, const std::int32_t (&textures)[31]) noexcept;
    void SetChannelTextureIndex(KrzLayer* layer, int texture, int channel) noexcept;
    // The polygon grows only when the corner was stored; false then or without an open polygon.
    bool AppendPolygonCorner(int controlPoint, int uv = -1) noexcept;
    void ClosePolygon() noexcept {}

    // Polygon queries (virtual: the layer elements read sizes through them).
    virtual int GetPolygonCount() const noexcept { return mPolygons.GetCount(); }
    int PolygonCount() const noexcept { return GetPolygonCount(); }
    virtual int PolygonSize(int polygon) const noexcept;
    int PolygonFirstCorner(int polygon) const noexcept;
    int PolygonGroupOf(int polygon) const noexcept;
    int PolygonCornerPoint(int polygon, int corner) const noexcept;
    int PolygonVertex(int polygon, int corner) const noexcept { return PolygonCornerPoint(polygon, corner); }
    int CornerCount() const noexcept { return mCorners.GetCount(); }
    const std::int32_t* PolygonCornerIndices() const noexcept { return mCorners.GetCount() ? mCorners.GetAddressAt(0) : nullptr; }
    // Writes through the returned pointer are the caller's: the edge pair index stays unused while
    // the corners it points at are in place.
    std::int32_t* PolygonCornerIndices() noexcept;
    const KrzMeshPolygon* PolygonRecord(int polygon) const noexcept;
    bool AllTriangles() const noexcept;
    bool IsTriangleMesh() const noexcept { return AllTriangles(); }

    // Per-corner access to layer elements.
    bool CornerElementIndex(const KrzLayerElement* element, int polygon, int corner, std::int32_t& index) const noexcept;
    bool CornerVector4(const KrzLayerElementTemplate<KrzVector4>* element, int polygon, int corner, KrzVector4& out,
                       bool allowUnmapped = false) const noexcept;
    bool CornerVector2(const KrzLayerElementTemplate<KrzVector2>* element, int polygon, int corner, KrzVector2& out,
                       bool allowUnmapped = false) const noexcept;
    bool CornerNormal(int polygon, int corner, KrzVector4& out) const noexcept;
    bool CornerNormals(KrzArray<KrzVector4>& out) const noexcept;
    bool CornerUV(int polygon, int corner, const char* uvSet, KrzVector2& out, bool& unmapped) const noexcept;
    bool CornerUVs(const char* uvSet, KrzArray<KrzVector2>& out, KrzArray<std::int32_t>* unmappedCorners = nullptr) const noexcept;

    // UV, material and texture set-up on layer 0.
    void ResetUVs(int count, int channel = KrzTextureChannelFirst) noexcept;
    void AppendUV(const KrzVector2& uv, int channel = KrzTextureChannelFirst) noexcept;
    int UVCount(int channel = KrzTextureChannelFirst) const noexcept;
    int CountLayersWithUV() const noexcept;
    KrzArray<std::int32_t>& LayerUVChannels(int layer, KrzArray<std::int32_t>& channels) const noexcept;
    void PrepareMaterialMapping(int mappingKind) noexcept;
    void PrepareTextureMapping(int mappingKind, int channel = KrzTextureChannelFirst) noexcept;
    void PrepareElementMapping(KrzLayerElement* element, int mappingKind) noexcept;
    // Null for a kind without mapping, else the result of clearing the element.
    const void* PrepareUVMapping(int mappingKind, int channel = KrzTextureChannelFirst) noexcept;
    int CornerUVIndex(int polygon, int corner, int channel = KrzTextureChannelFirst) const noexcept;
    int PolygonCornerUVIndex(int polygon, int corner, int channel = KrzTextureChannelFirst) const noexcept
    {
        return CornerUVIndex(polygon, corner, channel);
    }
    bool SetCornerUVIndex(int polygon, int corner, int uv, int channel = KrzTextureChannelFirst) noexcept;
    bool UVArray(KrzLayerElementArrayVector2** out, int channel = KrzTextureChannelFirst) noexcept;
    bool UVDirectArray(KrzLayerElementArrayVector2** out, int channel = KrzTextureChannelFirst) noexcept
    {
        return UVArray(out, channel);
    }
    bool MaterialIndexArray(KrzLayerElementArrayInt** out) noexcept;
    bool TextureIndexArray(KrzLayerElementArrayInt** out, int channel = KrzTextureChannelFirst) noexcept;
    int SmoothingIndexCount() const noexcept;

    // Creases and holes (the first element of the kind over the layers; never created here).
    double EdgeCrease(int edge) const noexcept;
    bool EdgeCreaseArray(KrzLayerElementArrayDouble** out) noexcept;
    bool SetEdgeCrease(int edge, double value) noexcept;
    bool SetEdgeCreases(const KrzArray<double>* values) noexcept;
    double VertexCrease(int point) const noexcept;
    bool VertexCreaseArray(KrzLayerElementArrayDouble** out) noexcept;
    bool SetVertexCrease(int point, double value) noexcept;
    bool SetVertexCreases(const KrzArray<double>* values) noexcept;
    bool IsHolePolygon(int polygon) const noexcept;
    bool HoleArray(KrzLayerElementArrayBool** out) noexcept;
    bool SetHolePolygon(int polygon, bool hole) noexcept;
    bool SetHoles(const KrzArray<bool>* holes) noexcept;

    // Subdivision settings.
    const KrzMeshSubdivision& Subdivision() const noexcept { return mSubdivision; }
    std::int32_t GetSmoothness() const noexcept { return mSubdivision.smoothness; }
    std::int32_t GetPreviewDivisionLevels() const noexcept { return mSubdivision.previewDivisionLevels; }
    std::int32_t GetRenderDivisionLevels() const noexcept { return mSubdivision.renderDivisionLevels; }
    bool GetDisplaySubdivisions() const noexcept { return mSubdivision.displaySubdivisions; }
    std::int32_t GetBoundaryRule() const noexcept { return mSubdivision.boundaryRule; }
    bool GetPreserveBorders() const noexcept { return mSubdivision.preserveBorders; }
    bool GetPreserveHardEdges() const noexcept { return mSubdivision.preserveHardEdges; }
    bool GetPropagateEdgeHardness() const noexcept { return mSubdivision.propagateEdgeHardness; }
    // Field names as the native formats write them; false for an unknown name.
    bool SetSubdivisionField(const char* field, std::int32_t value) noexcept;
    void SetSmoothness(std::int32_t value) noexcept { mSubdivision.smoothness = value; }
    void SetPreviewDivisionLevels(std::int32_t value) noexcept { mSubdivision.previewDivisionLevels = value < 0 ? 0 : value; }
    void SetRenderDivisionLevels(std::int32_t value) noexcept { mSubdivision.renderDivisionLevels = value < 0 ? 0 : value; }
    void SetDisplaySubdivisions(bool value) noexcept { mSubdivision.displaySubdivisions = value; }
    void SetBoundaryRule(std::int32_t value) noexcept { mSubdivision.boundaryRule = value; }
    void SetPreserveBorders(bool value) noexcept { mSubdivision.preserveBorders = value; }
    void SetPreserveHardEdges(bool value) noexcept { mSubdivision.preserveHardEdges = value; }
    void SetPropagateEdgeHardness(bool value) noexcept { mSubdivision.propagateEdgeHardness = value; }

    // Normals of layer 0 from the winding: per corner with smoothing, or per control point.
    // False only without layer 0 (made by the polygon building calls).
    bool ComputeNormals(bool overwrite = false, bool perControlPoint = false, bool clockwise = false) noexcept;
    bool ComputeControlPointNormals(bool clockwise = false) noexcept;
    bool AccumulatePointNormals(KrzArray<KrzMeshNormalAccumulator>& out, bool clockwise = false) const noexcept;
    bool AccumulateCornerNormals(KrzArray<KrzMeshNormalAccumulator>& out, bool clockwise = false) const noexcept;
    // The winding product at a corner; false when a position it needs is missing.
    bool CornerCrossProduct(int polygon, int corner, bool clockwise, KrzVector4& out) const noexcept;
    // Corner i holds control point i for every corner.
    bool CornersAreControlPoints() const noexcept;
    // True as soon as one control point's stored normal lies within 0.01 of its winding normal.
    bool NormalsMatchWinding() const noexcept;
    // Gives this mesh the smoothing of a reference of the same topology and normal layout.
    bool SmoothNormalsLike(const KrzMesh* reference) noexcept;

    // Clean-up and topology edits.
    bool FindDegeneratePolygons(KrzArray<std::int32_t>& polygons, bool stopAtFirst = false) const noexcept;
    bool HasDegeneratePolygons() const noexcept;
    int RemoveDegeneratePolygons() noexcept;
    // Degenerate polygons and those with a corner outside [0, control-point count).
    bool FindInvalidPolygons(KrzArray<std::int32_t>& polygons) const noexcept;
    bool HasInvalidPolygons() const noexcept;
    int RemoveInvalidPolygons() noexcept;
    // The polygon index, or -1 out of range (nothing changes then).
    int DeletePolygon(int polygon) noexcept;
    // Deletes the listed polygons (strictly ascending, in range) as DeletePolygon would from the
    // last to the first, in one pass; the count deleted, -1 for a bad list (nothing changes).
    int DeletePolygons(const KrzArray<std::int32_t>& polygons) noexcept;
    bool FindCoincidentPoints(KrzArray<std::int32_t>& map) const noexcept;
    // The map needs one entry per control point, each naming a point that maps to itself;
    // false, nothing changed, otherwise.
    bool MergeCoincidentPoints(const KrzArray<std::int32_t>& map) noexcept;
    bool UnshareControlPoints(int uvChannel = KrzTextureChannelFirst) noexcept;
    static KrzMesh* CreateSampleCube(KrzManager* manager) noexcept;

    // Tangent frames, stored on the UV element's layer under the UV element's name.
    bool ComputeTangentFrames(const KrzLayerElementUV* uv, int layer, bool overwrite = false) noexcept;
    bool ComputeTangentFramesForUVSet(const char* uvSet, bool overwrite = false) noexcept;
    bool ComputeTangentFramesForLayer(int layer, bool overwrite = false) noexcept;
    bool ComputeTangentFramesForAllUVSets(bool overwrite = false) noexcept;
    bool GenerateTangents(bool overwrite = false) noexcept { return ComputeTangentFramesForAllUVSets(overwrite); }
    static void TriangleTangentFrame(KrzVector4 (&tangents)[3], KrzVector4 (&binormals)[3], const KrzVector4 (&positions)[3],
                                     const KrzVector4 (&normals)[3], const KrzVector2 (&uvs)[3]) noexcept;

    // Edges.
    int EdgeCount() const noexcept { return mEdges.GetCount(); }
    // The starting corner of an edge; -1 out of range.
    int EdgeCorner(int edge) const noexcept { return edge >= 0 && edge < mEdges.GetCount() ? mEdges[edge] : -1; }
    bool SetEdgeCount(int count) noexcept;
    void GenerateEdges() noexcept;
    void BuildEdgeArray() noexcept { GenerateEdges(); }
    // The callback gets the target list, the edge's starting corner and the counter.
    using EdgeCallback = void (*)(KrzArray<std::int32_t>& target, int corner, int& counter) noexcept;
    void WalkEdges(KrzArray<std::int32_t>& target, int& counter, EdgeCallback callback) const noexcept;
    int FindEdge(int a, int b, int& reversed, int limit = -1) const noexcept;
    int FindEdge(int a, int b) const noexcept
    {
        int reversed = 0;
        return FindEdge(a, b, reversed, -1);
    }
    int PolygonOfEdge(int edge) const noexcept;
    // The polygon holding a corner by its global number; -1 when none.
    int PolygonOfCorner(int corner) const noexcept;
    void EdgeEnds(int edge, int& a, int& b) const noexcept;
    void EdgeVertices(int edge, int& a, int& b) const noexcept { EdgeEnds(edge, a, b); }
    int EdgeOfCorner(int polygon, int corner) const noexcept;
    int AppendEdge(int a, int b, bool check = true) noexcept;
    int AddEdge(int a, int b, bool check = true) noexcept { return AppendEdge(a, b, check); }
    int AssignEdge(int edge, int a, int b, bool check = true, int limit = -1) noexcept;
    int AppendPolygonEdge(int polygon, int corner) noexcept;
    bool AssignPolygonEdge(int edge, int polygon, int corner) noexcept;
    void BuildCornerSuccessors() noexcept;
    void DropCornerSuccessors() noexcept;
    bool HasCornerSuccessors() const noexcept { return mCornerSuccessorsPresent; }
    void BuildEdgeLookup() noexcept;
    void DropEdgeLookup() noexcept;
    bool HasEdgeLookup() const noexcept { return mEdgeLookupPresent; }
    void BeginEdgeLookup() noexcept;
    void EndEdgeLookup() noexcept;
    // Per edge the polygons along it, per polygon (one slot per corner) its edges; the offset
    // lists have one entry more than edges and polygons. False when memory is short.
    bool BuildEdgeAdjacency(KrzArray<std::int32_t>& edgePolygons, KrzArray<std::int32_t>& edgePolygonOffsets,
                            KrzArray<std::int32_t>& polygonEdges, KrzArray<std::int32_t>& polygonEdgeOffsets) noexcept;
    // The listed edges must ascend strictly from 0 up; -1 otherwise or without layer 0.
    int RemoveEdges(const KrzArray<std::int32_t>& edges) noexcept;

protected:
    friend bool detail::KrzMeshTakeCorners(KrzMesh& mesh, KrzArray<std::int32_t>& corners) noexcept;
    friend bool detail::KrzMeshAddPolygonOverTakenCorners(KrzMesh& mesh, int material, int texture, bool diffuseTexture,
                                                          int size) noexcept;
    friend bool detail::KrzMeshReservePolygons(KrzMesh& mesh, int polygons) noexcept;
    // The corner's global number, -1 out of range.
    int GlobalCorner(int polygon, int corner) const noexcept;
    int CornerPoint(int corner) const noexcept { return corner >= 0 && corner < mCorners.GetCount() ? mCorners[corner] : -1; }
    // The control point after a corner in its polygon; -1 when the corner lies in no polygon.
    int NextCornerPoint(int corner) const noexcept;
    // With the lookup: the corner starting the first side a-b met in a's run (fromB when the side
    // runs from b to a); -1 when none.
    int SideAtPoint(int a, int b, bool& fromB) const noexcept;
    bool HasNeighbour(int a, int b) const noexcept;
    bool AddNeighbour(int a, int b) noexcept;
    KrzLayer* Layer0() noexcept;
    const KrzLayer* Layer0() const noexcept { return LayerCount() > 0 ? LayerAt(0) : nullptr; }
    KrzLayerElementUV* UVElementOfChannel(int channel, bool create) noexcept;

    // Per polygon: kept (0) or deleted (1); the deletions of DeletePolygons.
    int DeleteFlaggedPolygons(const KrzArray<std::uint8_t>& deleted, int count) noexcept;
    bool FindPolygons(KrzArray<std::int32_t>& polygons, bool stopAtFirst, bool checkRange) const noexcept;

    KrzArray<KrzMeshPolygon> mPolygons;
    KrzArray<std::int32_t> mCorners;
    KrzArray<std::int32_t> mEdges;
    // The source topology; held only while mHasSource.
    KrzArray<KrzMeshPolygon> mSourcePolygons;
    KrzArray<std::int32_t> mSourceCorners;
    std::int32_t mSourceControlPointCount = 0;
    bool mHasSource = false;
    KrzMeshSubdivision mSubdivision;
    KrzArray<KrzMeshPolygonCorner> mPointCorners;
    KrzArray<std::int32_t> mPointCornerOffsets;
    KrzArray<std::int32_t> mPointCornerCounts;
    // The neighbour sets, flat: (a, b) pairs packed a << 32 | b, hashed.
    detail::KrzPointPairSet mPointNeighbours;
    bool mEdgeLookupPresent = false;
    KrzArray<std::int32_t> mCornerEdges;
    KrzArray<std::int32_t> mCornerSuccessors;
    bool mCornerSuccessorsPresent = false;

private:
    // The edge pair index: built by the first search that needs it, kept by the edge assignments,
    // dropped by every other change of the polygons, corners or edges (and stale, so rebuilt,
    // when one of those lists moved or changed length unseen). Null when the mesh is small, its
    // corners are lent out for writing, or memory is short: the searches then scan.
    detail::KrzEdgePairIndex* EdgePairs() const noexcept;
    bool BuildEdgePairs() const noexcept;
    detail::KrzEdgePairIndex::Shape TopologyShape() const noexcept;
    void DropEdgePairs() const noexcept { mEdgePairs.Clear(); }
    // The unordered pair of the side starting at a corner; false when no search can match it.
    bool SideKeyOfCorner(int corner, std::uint64_t& key) const noexcept;
    // Counts an edge with a corner in (+1) or out of (-1) the index; by the corner's pair, known
    // or worked out.
    void IndexEdgeCorner(int edge, int corner, int change) const noexcept;
    void IndexEdgeKey(int edge, std::uint64_t key, int change) const noexcept;
    // After edge `edge` was moved from `oldCorner` (not counted when `fresh`) to its present
    // corner, whose pair is `key` when known.
    void NoteEdgeCorner(int edge, int oldCorner, bool fresh, const std::uint64_t* key) noexcept;
    int AssignEdgeCorner(int edge, int a, int b, bool check, int limit, bool fresh) noexcept;
    int FirstEdgeOfPair(std::uint64_t key) const noexcept;

    mutable detail::KrzEdgePairIndex mEdgePairs;
    const std::int32_t* mLentCorners = nullptr;  // the corners last lent out for writing
};

} // namespace krzsdk
