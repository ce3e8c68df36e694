// KrzPolygonTriangulator: the constrained Delaunay triangulation of one planar polygon given as 2D
// points and closed index loops (an outline and optional holes, each loop repeating its first
// index). Points go one by one into a mesh that starts as one enclosing triangle, kept Delaunay by
// flips; the loop edges are then forced in and the faces outside the loops removed. Output triangles
// are point indices, wound as asked. Safe for untrusted input: points that are not finite or too
// large, indices, split index or loop sizes that do not fit give false and an empty output; every
// walk is bounded and legalisation and re-triangulation use heap stacks, not recursion.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/math/KrzGeomPrimitives.h"
#include "scene/attributes/KrzCallbackMap.h"
#include "scene/attributes/KrzGenericArray.h"
#include "scene/attributes/KrzHalfEdgeMesh.h"

#include <cstdint>

namespace krzsdk {

class KrzPolygonTriangulator {
public:
    using Vertex = KrzHalfEdgeMesh::Vertex;
    using HalfEdge = KrzHalfEdgeMesh::HalfEdge;
    using Face = KrzHalfEdgeMesh::Face;

    // Coordinates beyond this are refused: the in-circle test takes fourth powers of the
    // enclosing triangle's coordinates, which must stay finite.
    static constexpr double MaxCoordinate = 1e60;
    // Most points one polygon may have.
    static constexpr int MaxPoints = 1 << 24;

    KrzPolygonTriangulator() noexcept;
    ~KrzPolygonTriangulator();
    KrzPolygonTriangulator(const KrzPolygonTriangulator&) = delete;
    KrzPolygonTriangulator& operator=(const KrzPolygonTriangulator&) = delete;

    // Points are inserted from splitIndex (0 ... point count) to the end, then 0, 5, 10, ... below
    // it, then the rest below it in order. loopSizes gives each loop's entries (closing entry
    // included) and must add up to loopIndices' count. Exactly three points give 0, 1, 2; fewer
    // than three distinct or collinear points give true and no triangle. Otherwise true when at
    // least one triangle was written.
    bool Triangulate(const KrzArray<KrzPoint2D>& points, int splitIndex, const KrzArray<std::int32_t>& loopIndices,
                     const KrzArray<std::int32_t>& loopSizes, bool counterClockwise,
                     KrzArray<std::int32_t>& output) noexcept;
    // Projects a 3D polygon onto the plane of its first loop (winding from that loop) and runs
    // Triangulate with split index 0. False for two points or fewer, no loop, or a degenerate first
    // loop.
    bool TriangulatePolygon3D(const KrzPoint3D* points, int pointCount, const KrzArray<std::int32_t>& loopIndices,
                              const KrzArray<std::int32_t>& loopSizes, KrzArray<std::int32_t>& output) noexcept;
    // (e0, e(k-1), ek) for k = 2 ... n-1; false, output untouched, for fewer than three entries.
    static bool TriangulateFan(const KrzArray<std::int32_t>& entries, KrzArray<std::int32_t>& output) noexcept;

    // 1 when p lies left of a -> b, 2 right, 0 on the line; computed from the lexicographically
    // greater end, so Orientation(p, a, b) and Orientation(p, b, a) always answer opposite.
    static int Orientation(const KrzPoint2D& p, const KrzPoint2D& a, const KrzPoint2D& b) noexcept;
    // 2, 3 or 4 for the first of the edges a -> b, b -> c, c -> a that p is outside of (for the
    // winding in force), -1 when p is on all three lines, else 1.
    int PointInTriangle(const KrzPoint2D& p, const KrzPoint2D& a, const KrzPoint2D& b,
                        const KrzPoint2D& c) const noexcept;
    // The opposite-angle test of the edge between two triangles; never for a boundary edge.
    bool NeedsFlip(const HalfEdge* edge) const noexcept;
    // The same from explicit points, (A, B, C) and (B, A, D) counter-clockwise.
    static bool NeedsFlip(const KrzPoint2D& a, const KrzPoint2D& b, const KrzPoint2D& c,
                          const KrzPoint2D& d) noexcept;
    // Flips the edge when the test asks and goes on with the edges opposite newVertex; false when a
    // flip was refused (the outcome of the last edge tested decides).
    bool LegalizeEdge(HalfEdge* edge, Vertex* newVertex) noexcept;
    // The triangle holding p, walked to from the start face; the exhaustive search when the walk
    // meets a degenerate face, the boundary or runs too long. Null when none holds it.
    Face* LocateTriangle(const KrzPoint2D& p, Face* start) const noexcept;
    Face* LocateTriangleExhaustive(const KrzPoint2D& p) const noexcept;
    // Forces the edge p -> q into the triangulation; true when it exists afterwards (or the
    // constraint had to be skipped).
    bool InsertConstraintEdge(Vertex* p, Vertex* q) noexcept;
    bool EdgeCrossesSegment(const HalfEdge* edge, const KrzPoint2D& p, const KrzPoint2D& q) const noexcept;
    // Re-triangulates a face left by removing the edges a constraint crossed, from its base.
    bool RetriangulatePseudoPolygon(Face* face, HalfEdge* base) noexcept;

    // Further operations on the working mesh.
    // Each end of the edge lies on the other side of the line through the opposite vertices and
    // they on either side of the edge's line (one zero allowed per test).
    bool DiagonalsCross(const HalfEdge* edge) const noexcept;
    // The point indices of the edge's ends are neighbours in one of the loops.
    bool IsLoopEdge(const HalfEdge* edge, const KrzArray<std::int32_t>& loopIndices,
                    const KrzArray<std::int32_t>& loopSizes) const noexcept;
    // A vertex on the edge joined to the opposite corners of both triangles; null on failure.
    Vertex* SplitEdgeAndConnect(HalfEdge* edge, const KrzPoint2D& position) noexcept;
    bool FaceCorners(const Face* face, KrzPoint2D* corners) const noexcept;
    bool FaceCorners(const Face* face, KrzArray<KrzPoint2D>& corners, KrzArray<HalfEdge*>& halfEdges) const noexcept;
    bool VertexFan(const Vertex* vertex, KrzArray<HalfEdge*>& fan) const noexcept;
    // Every face around each vertex of the circular list enters the map (KrzPointerToBoolMapOps)
    // with false when absent.
    bool MarkFacesAroundLoop(const KrzArray<Vertex*>& loop, KrzCallbackMap& marks) const noexcept;
    bool ContainsVertex(const Vertex* vertex) const noexcept;
    bool AllTriangles() const noexcept;

    // The state the last run left.
    KrzHalfEdgeMesh* Mesh() const noexcept { return mMesh.Get(); }
    int PointCount() const noexcept { return mPointCount; }
    bool CounterClockwise() const noexcept { return mCounterClockwise; }
    // The point index of a mesh vertex (point count ... + 2 for the enclosing corners); -1 for
    // none.
    int PointIndexOf(const Vertex* vertex) const noexcept;
    Vertex* VertexOfPoint(int index) const noexcept;

private:
    bool InputUsable(const KrzArray<KrzPoint2D>& points, int splitIndex, const KrzArray<std::int32_t>& loopIndices,
                     const KrzArray<std::int32_t>& loopSizes) const noexcept;
    static bool Degenerate(const KrzArray<KrzPoint2D>& points) noexcept;
    bool Reset(int tableSize) noexcept;
    bool RecordVertex(Vertex* vertex, int index) noexcept;
    bool BuildEnclosingTriangle(const KrzArray<KrzPoint2D>& points) noexcept;
    bool InsertPoints(const KrzArray<KrzPoint2D>& points, int splitIndex) noexcept;
    bool RecoverLoops(const KrzArray<std::int32_t>& loopIndices, const KrzArray<std::int32_t>& loopSizes) noexcept;
    bool RemoveExterior(const KrzArray<std::int32_t>& loopIndices, const KrzArray<std::int32_t>& loopSizes) noexcept;
    bool Collect(KrzArray<std::int32_t>& output) const noexcept;
    bool Outside(int orientation) const noexcept { return orientation == (mCounterClockwise ? 2 : 1); }
    bool Joined(const Vertex* a, const Vertex* b) const noexcept;
    static KrzPoint2D At(const Vertex* v) noexcept { return {v->x, v->y}; }
    void ClearScratch() noexcept;
    bool PushScratch(HalfEdge* h) noexcept;
    HalfEdge* ScratchAt(int i) const noexcept;

    std::int32_t mPointCount = 0;
    bool mCounterClockwise = true;
    KrzHalfEdgeMeshHandle mMesh;
    KrzCallbackMap mVertexIndex;
    KrzGenericArray mVertexTable;
    KrzGenericArray mScratchEdges;
    // Work lists of the explicit stacks.
    KrzArray<Face*> mLegalizeStack;
    KrzArray<HalfEdge*> mPseudoBases;
};

} // namespace krzsdk
