// KrzHalfEdgeMesh: an editable polygon topology of vertices, faces bounded by closed loops of
// half-edges, and twin links between the two half-edges of an inner edge. Records come from three
// block pools (1 MiB blocks) and are kept in creation-ordered lists. Every edit keeps the loops
// closed, the faces of a loop equal, twins symmetric and opposite and each vertex's edge leaving
// it; a refused edit (false or null) leaves the mesh as it was, and so does one that cannot get
// its records. One owner, one thread at a time.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/KrzBlockPool.h"
#include "foundation/math/KrzGeomPrimitives.h"

#include <cstdint>
#include <initializer_list>

namespace krzsdk {

class KrzCallbackMap;

class KrzHalfEdgeMesh {
public:
    struct HalfEdge;
    struct Face;

    struct Vertex {
        double x, y, z;
        HalfEdge* edge;  // one half-edge leaving the vertex; null when isolated
        Vertex* next;    // the mesh's vertex list
        Vertex* prev;
        std::int32_t outgoing;  // half-edges whose origin this is (kept by the mesh)
        KrzPoint3D Position() const noexcept { return {x, y, z}; }
    };

    struct HalfEdge {
        Vertex* origin;  // its end is next->origin
        HalfEdge* next;  // the face loop
        HalfEdge* prev;
        HalfEdge* twin;  // null on the boundary
        Face* face;
        HalfEdge* listNext;  // the mesh's half-edge list
        HalfEdge* listPrev;
        Vertex* End() const noexcept { return next ? next->origin : nullptr; }
    };

    struct Face {
        HalfEdge* first;
        Face* next;  // the mesh's face list
        Face* prev;
    };

    // The half-edges leaving a vertex, starting at its edge (or a given one): forward steps go to
    // prev->twin (counter-clockwise for counter-clockwise faces); at the boundary the walk turns
    // and goes on from the start's twin->next by twin->next until a half-edge without twin. Each
    // leaving half-edge of the vertex's fan is met once, the start first.
    class VertexRotation {
    public:
        VertexRotation(const KrzHalfEdgeMesh& mesh, const Vertex* vertex) noexcept;
        VertexRotation(const KrzHalfEdgeMesh& mesh, const Vertex* vertex, HalfEdge* start) noexcept;
        HalfEdge* Current() const noexcept { return mCurrent; }
        bool AtEnd() const noexcept { return mCurrent == nullptr; }
        bool Forward() const noexcept { return mForward; }
        void Next() noexcept;

    private:
        const Vertex* mVertex;
        HalfEdge* mStart;
        HalfEdge* mCurrent;
        bool mForward = true;
        std::int64_t mStepsLeft;  // a broken loop can never spin the walk forever
    };

    KrzHalfEdgeMesh() noexcept;
    ~KrzHalfEdgeMesh();
    // A copy of the other mesh (empty when memory is short).
    KrzHalfEdgeMesh(const KrzHalfEdgeMesh& other) noexcept;
    KrzHalfEdgeMesh& operator=(const KrzHalfEdgeMesh&) = delete;

    // Empties this mesh and rebuilds it equal to the source: half-edges in the source's list order,
    // then vertices, then faces, each source -> copy pair recorded in the given pointer maps (maps
    // of KrzPointerToPointerMapOps; null maps are replaced by temporary ones). False, with this
    // mesh left empty, when memory is short.
    bool CopyFrom(const KrzHalfEdgeMesh& source, KrzCallbackMap* vertexMap, KrzCallbackMap* halfEdgeMap,
                  KrzCallbackMap* faceMap) noexcept;
    // Releases every record (the pools are recreated).
    void Clear() noexcept;

    // --- creation: null when memory is short ---
    Vertex* AddVertex(const KrzPoint3D& position) noexcept;
    Vertex* AddEmptyVertex() noexcept;
    HalfEdge* AddEmptyHalfEdge() noexcept;
    Face* AddEmptyFace() noexcept;
    // One face and one half-edge per corner (half-edge i starts at corner i); each new half-edge
    // u -> w is twinned with a twinless w -> u found around w. Null for fewer than 3 corners, a
    // null corner or two equal neighbouring corners.
    Face* AddTriangle(Vertex* a, Vertex* b, Vertex* c) noexcept;
    Face* AddQuad(Vertex* a, Vertex* b, Vertex* c, Vertex* d) noexcept;
    Face* AddPolygon(Vertex* const* corners, int count) noexcept;

    // --- queries: null or 0 when nothing matches ---
    int FaceLoopLength(const Face* face) const noexcept;
    HalfEdge* FaceHalfEdgeFrom(const Face* face, const Vertex* origin) const noexcept;
    // The half-edge of the face whose twin lies in the other face.
    HalfEdge* FaceHalfEdgeTowards(const Face* face, const Face* other) const noexcept;
    // The half-edge leaving `from` that ends at `to`, found around `from`.
    HalfEdge* HalfEdgeFromTo(const Vertex* from, const Vertex* to) const noexcept;
    int OutgoingCount(const Vertex* vertex) const noexcept;
    // Whether an edge joins the two vertices either way, found around whichever of them has the
    // smaller fan (both turned in step).
    bool Joined(const Vertex* a, const Vertex* b) const noexcept;
    // Some half-edge leaving the vertex has no twin.
    bool IsBoundaryVertex(const Vertex* vertex) const noexcept;
    // A face around the vertex whose loop also holds the other vertex.
    Face* FaceAroundVertexWith(const Vertex* vertex, const Vertex* other) const noexcept;
    // The vertex two half-edges share; null when they are one edge (or twins) or share none.
    static Vertex* CommonVertex(const HalfEdge* a, const HalfEdge* b) noexcept;
    static bool HalfEdgeHasVertex(const HalfEdge* halfEdge, const Vertex* vertex) noexcept;
    Vertex* FirstVertex() const noexcept { return mFirstVertex; }
    Face* FirstFace() const noexcept { return mFirstFace; }
    HalfEdge* FirstHalfEdge() const noexcept { return mFirstHalfEdge; }
    int VertexCount() const noexcept { return mVertexCount; }
    std::uint32_t FaceCount() const noexcept { return mFaceCount; }
    int HalfEdgeCount() const noexcept { return mHalfEdgeCount; }
    // The last twinless half-edge leaving the vertex and the last twinless one arriving at it met
    // around it; false (both null) when the vertex is inner or isolated.
    bool BoundaryHalfEdges(const Vertex* vertex, HalfEdge*& outgoing, HalfEdge*& incoming) const noexcept;
    // A rotation that starts at the vertex's first twinless leaving half-edge (at its edge when
    // there is none).
    VertexRotation BoundaryRotation(const Vertex* vertex) const noexcept;
    // The corner positions of a face in loop order; false when memory is short.
    bool FaceCorners(const Face* face, KrzArray<KrzPoint3D>& corners) const noexcept;

    // --- edits ---
    // A vertex at the position and a fan of triangles, one per loop edge (the first keeps the face
    // record); returns the vertex.
    Vertex* SplitFaceAtPoint(Face* face, const KrzPoint3D& position) noexcept;
    // The diagonal a -> b stays in the face (now the part of the loop from b on to a, a -> b its
    // first half-edge); its twin b -> a heads a new face with the part from a on to b. Returns
    // a -> b; null when a or b is not on the loop, they are equal or already neighbours.
    HalfEdge* SplitFace(Face* face, Vertex* a, Vertex* b) noexcept;
    // The same split between the origins of two half-edges of one face.
    HalfEdge* SplitFaceAtHalfEdges(HalfEdge* from, HalfEdge* to) noexcept;
    // The other diagonal of the two triangles beside h, reusing h and its twin; false when h has no
    // twin, a side is not a triangle or the two opposite vertices are already joined.
    bool FlipEdge(HalfEdge* h) noexcept;
    // Merges the twin's face into h's face and removes both half-edges; false without a twin or when
    // both sides are one face.
    bool DeleteEdge(HalfEdge* h) noexcept;
    // Removes the face and its half-edges; their twins become boundary.
    bool DeleteFace(Face* face) noexcept;
    // DeleteFace on each of many faces (sorted by address, no repeats) in one pass: the corners'
    // edges are reseated around each corner while the mesh is still whole, so a corner never has
    // to be looked for in the half-edge list. False, nothing deleted, for unsorted faces or when
    // memory is short.
    bool DeleteFaces(Face* const* faces, int count) noexcept;
    // A vertex on h's edge (and on its twin's); both faces gain a corner. Returns the vertex.
    Vertex* SplitEdge(HalfEdge* h, const KrzPoint3D& position) noexcept;
    // Splits the face from a to b through new vertices at the positions, in order. When a -> b (or
    // b -> a) is already an edge of the face, the first (or last) position is pushed in from that
    // edge and the chain goes on from the new vertex. Returns the face on the far side of the last
    // piece of the chain; null when nothing could be split.
    Face* InsertChain(Face* face, Vertex* a, Vertex* b, const KrzPoint3D* positions, int count) noexcept;
    // A vertex inside the face next to h: the triangle (h origin, h end, vertex) becomes a new face
    // holding h and the face's loop runs through the vertex instead. Returns the vertex.
    Vertex* InsertVertexAtEdge(Face* face, HalfEdge* h, const KrzPoint3D& position) noexcept;
    // Deletes h's triangle (and its twin's, which must be one too), moves every half-edge leaving h's
    // origin to h's end, twins the outer neighbours and removes the origin.
    bool CollapseTriangleEdge(HalfEdge* h) noexcept;
    // A vertex with one incident face loses it; one with three inner incident triangles has them
    // replaced by the triangle of its three neighbours. The vertex is removed; false otherwise.
    bool RemoveVertex(Vertex* vertex) noexcept;
    // A vertex on an edge (two inner edges, or two boundary edges of one face) leaves, its two edges
    // merged into one on both sides; false when a face would be left with two edges.
    bool DissolveVertex(Vertex* vertex) noexcept;
    // h1 and h2 leave one vertex and have twins: both are unpaired and the fan from h1 forward up
    // to h2 gets a copy of the vertex. Returns the copy.
    Vertex* CutAtVertex(HalfEdge* h1, HalfEdge* h2) noexcept;
    // Unpairs h and its twin; at the vertex (an end of h) the half-edges from the arriving side's
    // next on get a copy of it when they form a fan of their own. Returns the copy, or the vertex
    // itself when no copy was needed.
    Vertex* CutEdgeAtVertex(Vertex* vertex, HalfEdge* h) noexcept;
    // Unpairs h and its twin and copies each end vertex whose fan came apart.
    bool CutEdge(HalfEdge* h) noexcept;
    // Twins two boundary half-edges, merging h2's end vertices into h1's (removed, their half-edges
    // moved over). False for one half-edge, twinned ones, one face, or ends that would cross.
    bool SewEdges(HalfEdge* h1, HalfEdge* h2) noexcept;
    // origin = vertex on every half-edge met around it.
    void RehomeVertex(Vertex* vertex) noexcept;

private:
    bool CreatePools() noexcept;
    void DestroyPools() noexcept;
    Vertex* TakeVertex() noexcept;
    HalfEdge* TakeHalfEdge() noexcept;
    Face* TakeFace() noexcept;
    void LinkVertex(Vertex* v) noexcept;
    void LinkHalfEdge(HalfEdge* h) noexcept;
    void LinkFace(Face* f) noexcept;
    void FreeVertex(Vertex* v) noexcept;
    void FreeHalfEdge(HalfEdge* h) noexcept;
    void FreeFace(Face* f) noexcept;
    // Takes records for an edit all at once into the scratch lists; false (and nothing taken) when
    // one cannot be had.
    bool TakeRecords(int vertices, int halfEdges, int faces) noexcept;
    static void SetOrigin(HalfEdge* h, Vertex* v) noexcept;
    // After a removal: v's edge becomes the first live candidate leaving v, else (v still having
    // half-edges) one found in the half-edge list, else null.
    void ReseatVertexEdge(Vertex* v, std::initializer_list<HalfEdge*> candidates) noexcept;
    // Half-edges leaving v into the scratch list: its fan, or every one from the half-edge list
    // when the fan does not hold them all. False when memory is short.
    bool CollectOutgoing(const Vertex* v) noexcept;
    // Every half-edge whose origin is `from` gets `to`; `from` is then removed.
    bool MergeVertexInto(Vertex* from, Vertex* to) noexcept;
    // Whether the fan reached from `start` by backward steps (twin->next) closes at a boundary
    // before meeting `stop`.
    bool FanEndsBefore(HalfEdge* start, const HalfEdge* stop) const noexcept;
    void PairNewLoop(HalfEdge* first, int count) noexcept;
    HalfEdge* SplitLoop(Face* face, HalfEdge* s, HalfEdge* t) noexcept;
    // The first half-edge of the face's loop the predicate accepts.
    template <typename Predicate>
    HalfEdge* FindInLoop(const Face* face, Predicate predicate) const noexcept;
    std::int64_t StepLimit() const noexcept { return std::int64_t(mHalfEdgeCount) + 2; }

    KrzBlockPool mVertexPool;
    KrzBlockPool mHalfEdgePool;
    KrzBlockPool mFacePool;
    Vertex* mFirstVertex = nullptr;
    Vertex* mLastVertex = nullptr;
    Face* mFirstFace = nullptr;
    Face* mLastFace = nullptr;
    HalfEdge* mFirstHalfEdge = nullptr;
    HalfEdge* mLastHalfEdge = nullptr;
    std::int32_t mVertexCount = 0;
    std::uint32_t mFaceCount = 0;
    std::int32_t mHalfEdgeCount = 0;

    // Scratch of the edits (records taken for one edit, half-edges around a vertex).
    KrzArray<Vertex*> mNewVertices;
    KrzArray<HalfEdge*> mNewHalfEdges;
    KrzArray<Face*> mNewFaces;
    KrzArray<HalfEdge*> mCollected;
};

// The owning handle of a mesh: one pointer, null when there is none. Meshes live on the SDK heap.
class KrzHalfEdgeMeshHandle {
public:
    KrzHalfEdgeMeshHandle() noexcept = default;
    ~KrzHalfEdgeMeshHandle() { Release(); }
    KrzHalfEdgeMeshHandle(const KrzHalfEdgeMeshHandle&) = delete;
    KrzHalfEdgeMeshHandle& operator=(const KrzHalfEdgeMeshHandle&) = delete;

    KrzHalfEdgeMesh* Get() const noexcept { return mMesh; }
    KrzHalfEdgeMesh* operator->() const noexcept { return mMesh; }
    explicit operator bool() const noexcept { return mMesh != nullptr; }

    // Each builds the new mesh first and destroys the held one afterwards (so the source may be the
    // held mesh); false, with the held mesh kept, when memory is short.
    // A new empty mesh.
    bool MakeEmpty() noexcept;
    // A copy of the source.
    bool MakeCopy(const KrzHalfEdgeMesh& source) noexcept;
    bool ReplaceByCopy(const KrzHalfEdgeMesh& source) noexcept { return MakeCopy(source); }
    // The same through CopyFrom with the caller's maps.
    bool ReplaceByCopy(const KrzHalfEdgeMesh& source, KrzCallbackMap* vertexMap, KrzCallbackMap* halfEdgeMap,
                       KrzCallbackMap* faceMap) noexcept;
    void Release() noexcept;
    void Swap(KrzHalfEdgeMeshHandle& other) noexcept;

private:
    KrzHalfEdgeMesh* mMesh = nullptr;
};

} // namespace krzsdk
