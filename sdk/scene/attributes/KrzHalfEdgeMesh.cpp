// The half-edge polygon topology: pooled records, creation-ordered lists, queries, the rotation
// around a vertex and the edits. Every edit takes the records it needs before it changes anything.
#include "scene/attributes/KrzHalfEdgeMesh.h"

#include "foundation/KrzMemory.h"
#include "scene/attributes/KrzCallbackMap.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace krzsdk {

namespace {

constexpr std::uint64_t kPoolBlockBytes = 1048576;

// Drops the elements and keeps the storage for the next edit.
template <typename T>
void Empty(KrzArray<T>& array) noexcept
{
    array.RemoveRange(0, array.GetCount());
}

} // namespace

// --- rotation ------------------------------------------------------------------------------------

KrzHalfEdgeMesh::VertexRotation::VertexRotation(const KrzHalfEdgeMesh& mesh, const Vertex* vertex) noexcept
    : VertexRotation(mesh, vertex, vertex ? vertex->edge : nullptr)
{
}

// The one-argument form delegates here with the vertex's own edge. The mesh supplies the step
// limit, which bounds the walk if the links never lead back to the start.
KrzHalfEdgeMesh::VertexRotation::VertexRotation(const KrzHalfEdgeMesh& mesh, const Vertex* vertex,
                                                HalfEdge* start) noexcept
    : mVertex(vertex), mStart(start), mCurrent(start), mStepsLeft(mesh.StepLimit())
{
    // A null vertex, or a start that leaves some other vertex, gives a rotation with nothing to
    // visit. A null start needs no test, since both fields are already null then.
    if (!vertex || (start && start->origin != vertex)) mStart = mCurrent = nullptr;
}

// Going forward, the half-edge before the current one arrives at the vertex, so its twin leaves
// it. With the triangle v, a, b and current v -> a, prev is b -> v and its twin v -> b lies in the
// next face. A closed fan ends on return to the start. An open fan is walked forward to the
// boundary, then backward from the start to the other boundary.
void KrzHalfEdgeMesh::VertexRotation::Next() noexcept
{
    if (!mCurrent) return;
    // Damaged links can form a ring that misses the start, so the number of steps is capped as
    // well.
    if (--mStepsLeft <= 0) {
        mCurrent = nullptr;
        return;
    }
    HalfEdge* next = nullptr;
    if (mForward) {
        next = mCurrent->prev ? mCurrent->prev->twin : nullptr;
        // Coming back to the start means the fan is closed and fully visited. This is tested
        // before the null case, so the walk does not turn round.
        if (next == mStart) {
            mCurrent = nullptr;
            return;
        }
        if (!next) {
            // The boundary: go the other way round from the start.
            mForward = false;
            // The start was already visited, so the backward half begins at the half-edge behind
            // it. A start without a twin has nothing behind it, and the rotation ends.
            next = mStart->twin ? mStart->twin->next : nullptr;
        }
    } else {
        next = mCurrent->twin ? mCurrent->twin->next : nullptr;
    }
    // Backward steps can also meet the start, and a link may lead to a half-edge of another
    // vertex. Both end the rotation, so callers see just half-edges whose origin is the vertex.
    if (next == mStart || (next && next->origin != mVertex)) next = nullptr;
    mCurrent = next;
}

// --- records -------------------------------------------------------------------------------------

KrzHalfEdgeMesh::KrzHalfEdgeMesh() noexcept
{
    CreatePools();
}

KrzHalfEdgeMesh::~KrzHalfEdgeMesh()
{
    DestroyPools();
}

// A constructor has no result, so a failed copy shows as an empty mesh: CopyFrom clears what it
// had built.
KrzHalfEdgeMesh::KrzHalfEdgeMesh(const KrzHalfEdgeMesh& other) noexcept
{
    CreatePools();
    CopyFrom(other, nullptr, nullptr, nullptr);
}

// Each record kind has a pool of its own, sized to its record. The result is true when all three
// exist.
bool KrzHalfEdgeMesh::CreatePools() noexcept
{
    KrzBlockPool::Create(&mVertexPool, sizeof(Vertex), kPoolBlockBytes);
    KrzBlockPool::Create(&mHalfEdgePool, sizeof(HalfEdge), kPoolBlockBytes);
    KrzBlockPool::Create(&mFacePool, sizeof(Face), kPoolBlockBytes);
    return mVertexPool.GetPool() && mHalfEdgePool.GetPool() && mFacePool.GetPool();
}

void KrzHalfEdgeMesh::DestroyPools() noexcept
{
    KrzBlockPool::Destroy(&mVertexPool);
    KrzBlockPool::Destroy(&mHalfEdgePool);
    KrzBlockPool::Destroy(&mFacePool);
    // The records go with their pools and are not unlinked one by one, so the list ends and counts
    // have to be reset here. A list end left set would point into a destroyed pool.
    mFirstVertex = mLastVertex = nullptr;
    mFirstFace = mLastFace = nullptr;
    mFirstHalfEdge = mLastHalfEdge = nullptr;
    mVertexCount = 0;
    mFaceCount = 0;
    mHalfEdgeCount = 0;
}

// Record pointers taken from the mesh before this call are invalid after it. CopyFrom uses it both
// to start from nothing and to drop a partial copy.
void KrzHalfEdgeMesh::Clear() noexcept
{
    DestroyPools();
    CreatePools();
}

namespace {

// The three record lists differ only in their link fields.
template <typename Record, typename Count>
void Append(Record* record, Record*& first, Record*& last, Count& count, Record* Record::*next,
            Record* Record::*prev) noexcept
{
    // The old last record has to be stored here before last moves on. In an empty list it is null,
    // which marks the new record as the first.
    record->*prev = last;
    record->*next = nullptr;
    if (last) last->*next = record;
    else first = record;
    last = record;
    ++count;
}

// The record must be in the list, as nothing checks it. In a list A, B, C, unlinking A finds no
// prev, so first becomes B and B's prev becomes null. The removed record's own links are left as
// they were, since the callers free it next.
template <typename Record, typename Count>
void Unlink(Record* record, Record*& first, Record*& last, Count& count, Record* Record::*next,
            Record* Record::*prev) noexcept
{
    if (record->*prev) (record->*prev)->*next = record->*next;
    else first = record->*next;
    if (record->*next) (record->*next)->*prev = record->*prev;
    else last = record->*prev;
    --count;
}

} // namespace

void KrzHalfEdgeMesh::LinkVertex(Vertex* v) noexcept
{
    Append(v, mFirstVertex, mLastVertex, mVertexCount, &Vertex::next, &Vertex::prev);
}

void KrzHalfEdgeMesh::LinkHalfEdge(HalfEdge* h) noexcept
{
    // Half-edges use listNext and listPrev for the list of all records, because their next and
    // prev already hold the loop around the face.
    Append(h, mFirstHalfEdge, mLastHalfEdge, mHalfEdgeCount, &HalfEdge::listNext, &HalfEdge::listPrev);
}

void KrzHalfEdgeMesh::LinkFace(Face* f) noexcept
{
    Append(f, mFirstFace, mLastFace, mFaceCount, &Face::next, &Face::prev);
}

// The vertex is returned already linked and counted, with no half-edge leaving it. A caller that
// gives it up must go through FreeVertex, which unlinks it.
KrzHalfEdgeMesh::Vertex* KrzHalfEdgeMesh::TakeVertex() noexcept
{
    void* memory = KrzBlockPool::Allocate(&mVertexPool);
    if (!memory) return nullptr;
    Vertex* v = static_cast<Vertex*>(memory);
    v->x = v->y = v->z = 0.0;
    v->edge = nullptr;
    v->outgoing = 0;
    LinkVertex(v);
    return v;
}

KrzHalfEdgeMesh::HalfEdge* KrzHalfEdgeMesh::TakeHalfEdge() noexcept
{
    void* memory = KrzBlockPool::Allocate(&mHalfEdgePool);
    if (!memory) return nullptr;
    // Clearing matters for more than tidy links: SetOrigin lowers the count of whatever origin it
    // finds, so a leftover pointer would be followed on the first call.
    std::memset(memory, 0, sizeof(HalfEdge));
    HalfEdge* h = static_cast<HalfEdge*>(memory);
    LinkHalfEdge(h);
    return h;
}

KrzHalfEdgeMesh::Face* KrzHalfEdgeMesh::TakeFace() noexcept
{
    void* memory = KrzBlockPool::Allocate(&mFacePool);
    if (!memory) return nullptr;
    Face* f = static_cast<Face*>(memory);
    f->first = nullptr;
    LinkFace(f);
    return f;
}

// The half-edges leaving the vertex are not looked at. Callers move or free them first, or their
// origin would point to a freed record.
void KrzHalfEdgeMesh::FreeVertex(Vertex* v) noexcept
{
    Unlink(v, mFirstVertex, mLastVertex, mVertexCount, &Vertex::next, &Vertex::prev);
    KrzBlockPool::Free(&mVertexPool, v);
}

void KrzHalfEdgeMesh::FreeHalfEdge(HalfEdge* h) noexcept
{
    // Takes the half-edge off its origin's outgoing count while the record still exists. The
    // vertex's edge, the twin and the loop neighbours are not mended here, so each caller does
    // that itself.
    SetOrigin(h, nullptr);
    Unlink(h, mFirstHalfEdge, mLastHalfEdge, mHalfEdgeCount, &HalfEdge::listNext, &HalfEdge::listPrev);
    KrzBlockPool::Free(&mHalfEdgePool, h);
}

void KrzHalfEdgeMesh::FreeFace(Face* f) noexcept
{
    Unlink(f, mFirstFace, mLastFace, mFaceCount, &Face::next, &Face::prev);
    KrzBlockPool::Free(&mFacePool, f);
}

// All or nothing: on success the three arrays hold the records in the order taken, already in the
// mesh's lists but not wired to each other. On failure those taken are freed again and the mesh is
// as before. The arrays are reused by the next call, and the face deletions use mNewVertices for
// their own notes, so their contents last for one edit.
bool KrzHalfEdgeMesh::TakeRecords(int vertices, int halfEdges, int faces) noexcept
{
    Empty(mNewVertices);
    Empty(mNewHalfEdges);
    Empty(mNewFaces);
    bool ok = (vertices < 1 || mNewVertices.Reserve(vertices)) && (halfEdges < 1 || mNewHalfEdges.Reserve(halfEdges)) &&
              (faces < 1 || mNewFaces.Reserve(faces));
    for (int i = 0; ok && i < vertices; ++i) {
        Vertex* v = TakeVertex();
        ok = v && mNewVertices.Add(v) >= 0;
        // A record that did not get into the array would be missed by the cleanup below, which
        // walks the arrays, so it is freed on the spot.
        if (v && !ok) FreeVertex(v);
    }
    for (int i = 0; ok && i < halfEdges; ++i) {
        HalfEdge* h = TakeHalfEdge();
        ok = h && mNewHalfEdges.Add(h) >= 0;
        if (h && !ok) FreeHalfEdge(h);
    }
    for (int i = 0; ok && i < faces; ++i) {
        Face* f = TakeFace();
        ok = f && mNewFaces.Add(f) >= 0;
        if (f && !ok) FreeFace(f);
    }
    if (ok) return true;
    // For a request of 1 vertex, 4 half-edges and 1 face that fails on the third half-edge, this
    // frees the vertex and two half-edges.
    for (Vertex* v : mNewVertices) FreeVertex(v);
    for (HalfEdge* h : mNewHalfEdges) FreeHalfEdge(h);
    for (Face* f : mNewFaces) FreeFace(f);
    Empty(mNewVertices);
    Empty(mNewHalfEdges);
    Empty(mNewFaces);
    return false;
}

// Keeps the rule that a vertex's outgoing count equals the number of half-edges whose origin it
// is, so origins are changed through here and not stored directly. It leaves the vertex's edge
// alone. Setting the same origin again takes one off and puts one back.
void KrzHalfEdgeMesh::SetOrigin(HalfEdge* h, Vertex* v) noexcept
{
    if (h->origin) --h->origin->outgoing;
    h->origin = v;
    if (v) ++v->outgoing;
}

// Gives the vertex an edge that really leaves it: the first fitting candidate, otherwise a search
// through all half-edges of the mesh. Callers pass likely neighbours to avoid that search. A
// candidate may be null but must not be freed, because its origin is read.
void KrzHalfEdgeMesh::ReseatVertexEdge(Vertex* v, std::initializer_list<HalfEdge*> candidates) noexcept
{
    if (!v) return;
    // The count already tells that nothing leaves the vertex, so no search is needed.
    if (v->outgoing <= 0) {
        v->edge = nullptr;
        return;
    }
    for (HalfEdge* candidate : candidates) {
        if (candidate && candidate->origin == v) {
            v->edge = candidate;
            return;
        }
    }
    // A vertex of several fans: one of its other half-edges.
    for (HalfEdge* h = mFirstHalfEdge; h; h = h->listNext) {
        if (h->origin == v) {
            v->edge = h;
            return;
        }
    }
    v->edge = nullptr;
}

// Fills mCollected with the half-edges leaving the vertex, in rotation order when one fan holds
// them all. A null vertex gives an empty result and true; false means that the array could not
// grow.
bool KrzHalfEdgeMesh::CollectOutgoing(const Vertex* v) noexcept
{
    Empty(mCollected);
    if (!v) return true;
    for (VertexRotation r(*this, v); !r.AtEnd(); r.Next()) {
        if (mCollected.Add(r.Current()) < 0) return false;
    }
    // The rotation stays within one fan. If a vertex has a fan of 2 and a fan of 3, it finds 2
    // while outgoing is 5, and the whole list is searched instead.
    if (mCollected.GetCount() == v->outgoing) return true;
    // The half-edges of the first fan turn up again in the full search, so they are dropped to
    // avoid collecting them twice.
    Empty(mCollected);
    for (HalfEdge* h = mFirstHalfEdge; h; h = h->listNext) {
        if (h->origin == v && mCollected.Add(h) < 0) return false;
    }
    return true;
}

// Moves the half-edges of one vertex to another and frees the first; the position of the second
// stays. Collecting is the one step that can fail and comes before any change. It is also needed
// because a rotation stops at a half-edge whose origin has already been changed.
bool KrzHalfEdgeMesh::MergeVertexInto(Vertex* from, Vertex* to) noexcept
{
    if (from == to) return true;
    if (!CollectOutgoing(from)) return false;
    for (HalfEdge* h : mCollected) SetOrigin(h, to);
    // By now the old vertex's edge leaves the new one, so it can serve a vertex that had none.
    if (!to->edge) to->edge = from->edge;
    FreeVertex(from);
    return true;
}

// --- copying -------------------------------------------------------------------------------------

namespace {

// The map takes the address of a key, hence the local copy. A null link and a record that is not
// in the map both give null, so missing links stay missing in a copy.
void* LookUp(const KrzCallbackMap& map, const void* key) noexcept
{
    if (!key) return nullptr;
    const void* slot = key;
    KrzCallbackMapNode* node = map.Find(&slot);
    if (node == map.End()) return nullptr;
    return *static_cast<void**>(map.ValueOf(node));
}

bool Record(KrzCallbackMap& map, const void* key, void* value) noexcept
{
    const void* slot = key;
    void* target = map.Subscript(&slot);
    if (!target) return false;
    *static_cast<void**>(target) = value;
    return true;
}

} // namespace

// Half-edge copies are made first, then vertices and faces, which can look up their half-edge at
// once. The half-edges are linked in a second pass, because a link may lead to any record in the
// lists. Maps passed in receive source-to-copy pairs; local maps stand in for null ones. After a
// failure those pairs refer to records that are gone.
bool KrzHalfEdgeMesh::CopyFrom(const KrzHalfEdgeMesh& source, KrzCallbackMap* vertexMap, KrzCallbackMap* halfEdgeMap,
                               KrzCallbackMap* faceMap) noexcept
{
    // Clearing below would wipe the source if it were this mesh. The maps are not filled in this
    // case.
    if (&source == this) return true;
    KrzCallbackMap vertices(&KrzPointerToPointerMapOps);
    KrzCallbackMap halfEdges(&KrzPointerToPointerMapOps);
    KrzCallbackMap faces(&KrzPointerToPointerMapOps);
    KrzCallbackMap& vmap = vertexMap ? *vertexMap : vertices;
    KrzCallbackMap& hmap = halfEdgeMap ? *halfEdgeMap : halfEdges;
    KrzCallbackMap& fmap = faceMap ? *faceMap : faces;
    // The old content goes before the copy is known to succeed. The handle's ReplaceByCopy keeps
    // its old mesh by copying into a new one.
    Clear();
    bool ok = true;
    for (HalfEdge* h = source.mFirstHalfEdge; h && ok; h = h->listNext) {
        HalfEdge* copy = TakeHalfEdge();
        ok = copy && Record(hmap, h, copy);
    }
    for (Vertex* v = source.mFirstVertex; v && ok; v = v->next) {
        Vertex* copy = TakeVertex();
        ok = copy && Record(vmap, v, copy);
        if (ok) {
            copy->x = v->x;
            copy->y = v->y;
            copy->z = v->z;
            // The outgoing count is not copied here: it starts at zero and rises as the last loop
            // sets the origins.
            copy->edge = static_cast<HalfEdge*>(LookUp(hmap, v->edge));
        }
    }
    for (Face* f = source.mFirstFace; f && ok; f = f->next) {
        Face* copy = TakeFace();
        ok = copy && Record(fmap, f, copy);
        if (ok) copy->first = static_cast<HalfEdge*>(LookUp(hmap, f->first));
    }
    for (HalfEdge* h = source.mFirstHalfEdge; h && ok; h = h->listNext) {
        HalfEdge* copy = static_cast<HalfEdge*>(LookUp(hmap, h));
        // SetOrigin is used instead of a plain store so that the copied vertices get their
        // outgoing counts.
        SetOrigin(copy, static_cast<Vertex*>(LookUp(vmap, h->origin)));
        copy->next = static_cast<HalfEdge*>(LookUp(hmap, h->next));
        copy->prev = static_cast<HalfEdge*>(LookUp(hmap, h->prev));
        copy->twin = static_cast<HalfEdge*>(LookUp(hmap, h->twin));
        copy->face = static_cast<Face*>(LookUp(fmap, h->face));
    }
    if (!ok) Clear();
    return ok;
}

// --- creation ------------------------------------------------------------------------------------

KrzHalfEdgeMesh::Vertex* KrzHalfEdgeMesh::AddVertex(const KrzPoint3D& position) noexcept
{
    Vertex* v = TakeVertex();
    if (!v) return nullptr;
    v->x = position.x;
    v->y = position.y;
    v->z = position.z;
    return v;
}

KrzHalfEdgeMesh::Vertex* KrzHalfEdgeMesh::AddEmptyVertex() noexcept
{
    return TakeVertex();
}

// The half-edge comes with all its fields zero, in no loop and without an origin. The caller wires
// it, and should set the origin in a way that keeps the vertex's count right.
KrzHalfEdgeMesh::HalfEdge* KrzHalfEdgeMesh::AddEmptyHalfEdge() noexcept
{
    return TakeHalfEdge();
}

KrzHalfEdgeMesh::Face* KrzHalfEdgeMesh::AddEmptyFace() noexcept
{
    return TakeFace();
}

// For each new half-edge u -> w without a twin, looks among those leaving w for one that ends at u
// and is still free. With triangle a, b, c present, adding b, a, d makes b -> a find a -> b in the
// rotation around a. An edge whose two sides are both taken offers no free candidate, so a third
// face stays unpaired there.
void KrzHalfEdgeMesh::PairNewLoop(HalfEdge* first, int count) noexcept
{
    HalfEdge* h = first;
    for (int i = 0; i < count; ++i, h = h->next) {
        if (h->twin) continue;
        Vertex* u = h->origin;
        Vertex* w = h->End();
        for (VertexRotation r(*this, w); !r.AtEnd(); r.Next()) {
            HalfEdge* candidate = r.Current();
            if (candidate != h && !candidate->twin && candidate->End() == u) {
                candidate->twin = h;
                h->twin = candidate;
                break;
            }
        }
    }
}

// Returns null with nothing changed for fewer than three corners, a null corner, or the same
// vertex twice in a row. The remainder makes the last corner meet the first: with 4 corners,
// corner 3 is compared with corner 0.
KrzHalfEdgeMesh::Face* KrzHalfEdgeMesh::AddPolygon(Vertex* const* corners, int count) noexcept
{
    if (!corners || count < 3) return nullptr;
    for (int i = 0; i < count; ++i) {
        if (!corners[i] || corners[i] == corners[(i + 1) % count]) return nullptr;
    }
    if (!TakeRecords(0, count, 1)) return nullptr;
    Face* face = mNewFaces[0];
    for (int i = 0; i < count; ++i) {
        HalfEdge* h = mNewHalfEdges[i];
        SetOrigin(h, corners[i]);
        h->next = mNewHalfEdges[(i + 1) % count];
        // Adding count before subtracting keeps the index from going negative: for i = 0 and count
        // = 4 it gives 3.
        h->prev = mNewHalfEdges[(i + count - 1) % count];
        h->face = face;
        // A corner that already has an edge keeps it, so its rotation still starts in the same
        // place.
        if (!corners[i]->edge) corners[i]->edge = h;
    }
    face->first = mNewHalfEdges[0];
    // Pairing reads the ends of the half-edges through the loop, so it has to wait until the whole
    // loop is linked.
    PairNewLoop(face->first, count);
    return face;
}

KrzHalfEdgeMesh::Face* KrzHalfEdgeMesh::AddTriangle(Vertex* a, Vertex* b, Vertex* c) noexcept
{
    Vertex* corners[3] = {a, b, c};
    return AddPolygon(corners, 3);
}

KrzHalfEdgeMesh::Face* KrzHalfEdgeMesh::AddQuad(Vertex* a, Vertex* b, Vertex* c, Vertex* d) noexcept
{
    Vertex* corners[4] = {a, b, c, d};
    return AddPolygon(corners, 4);
}

// --- queries -------------------------------------------------------------------------------------

int KrzHalfEdgeMesh::FaceLoopLength(const Face* face) const noexcept
{
    // Counts by walking from the first half-edge until it comes round again, so a triangle gives
    // 3. A missing link or the step limit also stops the walk, and the result is then the number
    // of half-edges seen so far.
    if (!face || !face->first) return 0;
    int length = 0;
    const std::int64_t limit = StepLimit();
    const HalfEdge* h = face->first;
    do {
        ++length;
        h = h->next;
    } while (h && h != face->first && length < limit);
    return length;
}

// Walks the loop once from the face's first half-edge and returns the first match. If several
// half-edges fit, the answer therefore depends on where the face starts.
template <typename Predicate>
KrzHalfEdgeMesh::HalfEdge* KrzHalfEdgeMesh::FindInLoop(const Face* face, Predicate predicate) const noexcept
{
    if (!face || !face->first) return nullptr;
    HalfEdge* h = face->first;
    const std::int64_t limit = StepLimit();
    for (std::int64_t i = 0; h && i < limit; ++i, h = h->next) {
        if (predicate(h)) return h;
        if (h->next == face->first) break;
    }
    return nullptr;
}

KrzHalfEdgeMesh::HalfEdge* KrzHalfEdgeMesh::FaceHalfEdgeFrom(const Face* face, const Vertex* origin) const noexcept
{
    if (!origin) return nullptr;
    return FindInLoop(face, [origin](const HalfEdge* h) { return h->origin == origin; });
}

// Finds the edge shared with another face through the twins. A null other face is refused, so
// half-edges whose twin has no face are not taken for a match.
KrzHalfEdgeMesh::HalfEdge* KrzHalfEdgeMesh::FaceHalfEdgeTowards(const Face* face, const Face* other) const noexcept
{
    if (!other) return nullptr;
    return FindInLoop(face, [other](const HalfEdge* h) { return h->twin && h->twin->face == other; });
}

// The direction counts: if a boundary edge has just the half-edge to -> from, the result is null.
// Joined is the test that looks at both directions.
KrzHalfEdgeMesh::HalfEdge* KrzHalfEdgeMesh::HalfEdgeFromTo(const Vertex* from, const Vertex* to) const noexcept
{
    if (!from || !to) return nullptr;
    for (VertexRotation r(*this, from); !r.AtEnd(); r.Next()) {
        if (r.Current()->End() == to) return r.Current();
    }
    return nullptr;
}

// Counts the half-edges in the fan the rotation walks. For a vertex of several fans this is less
// than its outgoing field.
int KrzHalfEdgeMesh::OutgoingCount(const Vertex* vertex) const noexcept
{
    int count = 0;
    for (VertexRotation r(*this, vertex); !r.AtEnd(); r.Next()) ++count;
    return count;
}

// The backward end of an open fan is an outgoing half-edge without a twin, so looking at outgoing
// half-edges is enough. A vertex without half-edges is not reported as a boundary.
bool KrzHalfEdgeMesh::IsBoundaryVertex(const Vertex* vertex) const noexcept
{
    for (VertexRotation r(*this, vertex); !r.AtEnd(); r.Next()) {
        if (!r.Current()->twin) return true;
    }
    return false;
}

KrzHalfEdgeMesh::Face* KrzHalfEdgeMesh::FaceAroundVertexWith(const Vertex* vertex, const Vertex* other) const noexcept
{
    for (VertexRotation r(*this, vertex); !r.AtEnd(); r.Next()) {
        Face* face = r.Current()->face;
        if (face && FaceHalfEdgeFrom(face, other)) return face;
    }
    return nullptr;
}

// Two half-edges of the same edge share both ends, so there is no single answer and the result is
// null. The null tests keep two missing vertices from counting as a common one.
KrzHalfEdgeMesh::Vertex* KrzHalfEdgeMesh::CommonVertex(const HalfEdge* a, const HalfEdge* b) noexcept
{
    if (!a || !b || a == b || a->twin == b) return nullptr;
    Vertex* aEnd = a->End();
    Vertex* bEnd = b->End();
    if (a->origin && (a->origin == b->origin || a->origin == bEnd)) return a->origin;
    if (aEnd && (aEnd == b->origin || aEnd == bEnd)) return aEnd;
    return nullptr;
}

bool KrzHalfEdgeMesh::HalfEdgeHasVertex(const HalfEdge* halfEdge, const Vertex* vertex) noexcept
{
    return halfEdge && vertex && (halfEdge->origin == vertex || halfEdge->End() == vertex);
}

// An open fan has one outgoing half-edge without a twin at one end and one incoming at the other.
// The incoming one is found as the prev of a visited half-edge. On a closed fan both stay null and
// the result is false.
bool KrzHalfEdgeMesh::BoundaryHalfEdges(const Vertex* vertex, HalfEdge*& outgoing, HalfEdge*& incoming) const noexcept
{
    outgoing = incoming = nullptr;
    for (VertexRotation r(*this, vertex); !r.AtEnd(); r.Next()) {
        HalfEdge* h = r.Current();
        if (!h->twin) outgoing = h;
        if (h->prev && !h->prev->twin) incoming = h->prev;
    }
    return outgoing || incoming;
}

// Starting at the outgoing half-edge without a twin, the forward steps cross the whole fan in one
// sweep from boundary to boundary. A start in the middle would turn round and give the faces out
// of order. A closed fan gets the usual rotation.
KrzHalfEdgeMesh::VertexRotation KrzHalfEdgeMesh::BoundaryRotation(const Vertex* vertex) const noexcept
{
    for (VertexRotation r(*this, vertex); !r.AtEnd(); r.Next()) {
        if (!r.Current()->twin) return VertexRotation(*this, vertex, r.Current());
    }
    return VertexRotation(*this, vertex);
}

bool KrzHalfEdgeMesh::FaceCorners(const Face* face, KrzArray<KrzPoint3D>& corners) const noexcept
{
    Empty(corners);
    const int length = FaceLoopLength(face);
    const HalfEdge* h = length ? face->first : nullptr;
    for (int i = 0; i < length; ++i, h = h->next) {
        // A half-edge without an origin still adds a default point, so that index i stays the i-th
        // corner of the loop. On false the array holds the corners added so far.
        if (corners.Add(h->origin ? h->origin->Position() : KrzPoint3D()) < 0) return false;
    }
    return true;
}

// --- splits --------------------------------------------------------------------------------------

KrzHalfEdgeMesh::Vertex* KrzHalfEdgeMesh::SplitFaceAtPoint(Face* face, const KrzPoint3D& position) noexcept
{
    // A face of n corners becomes n triangles around the new vertex, and the old face keeps the
    // first. That takes 1 vertex, 2n half-edges and n - 1 faces, so a triangle needs 1, 6 and 2.
    const int length = FaceLoopLength(face);
    if (length < 3 || face->first->prev == nullptr) return nullptr;
    if (!TakeRecords(1, 2 * length, length - 1)) return nullptr;
    Vertex* p = mNewVertices[0];
    p->x = position.x;
    p->y = position.y;
    p->z = position.z;
    HalfEdge* q = face->first;
    for (int i = 0; i < length; ++i) {
        HalfEdge* next = q->next;  // read before the loop is rewired
        HalfEdge* toPoint = mNewHalfEdges[2 * i];      // q end -> p
        HalfEdge* fromPoint = mNewHalfEdges[2 * i + 1];  // p -> q origin
        // The end of q is read as the origin of the following half-edge, since q's own next is
        // about to change.
        SetOrigin(toPoint, next->origin);
        SetOrigin(fromPoint, p);
        Face* triangle = i == 0 ? face : mNewFaces[i - 1];
        q->next = toPoint;
        toPoint->next = fromPoint;
        fromPoint->next = q;
        q->prev = fromPoint;
        fromPoint->prev = toPoint;
        toPoint->prev = q;
        q->face = toPoint->face = fromPoint->face = triangle;
        triangle->first = q;
        // This triangle's p -> corner pairs with the previous triangle's corner -> p. The first
        // triangle has no previous one, so its pair is closed after the loop.
        if (i > 0) {
            fromPoint->twin = mNewHalfEdges[2 * (i - 1)];
            mNewHalfEdges[2 * (i - 1)]->twin = fromPoint;
        }
        q = next;
    }
    // Joins the last triangle to the first. For three corners these are half-edges 1 and 4.
    mNewHalfEdges[1]->twin = mNewHalfEdges[2 * (length - 1)];
    mNewHalfEdges[2 * (length - 1)]->twin = mNewHalfEdges[1];
    p->edge = mNewHalfEdges[1];
    return p;
}

// Cuts the loop in two between the corners where s and t start. In a quad with half-edges h0 to
// h3, s = h0 and t = h2 leave d, h2, h3 in the face and put e, h0, h1 in the new one. The callers
// refuse adjacent corners, which would leave a loop of two half-edges.
KrzHalfEdgeMesh::HalfEdge* KrzHalfEdgeMesh::SplitLoop(Face* face, HalfEdge* s, HalfEdge* t) noexcept
{
    if (!TakeRecords(0, 2, 1)) return nullptr;
    HalfEdge* d = mNewHalfEdges[0];  // a -> b, stays in the face
    HalfEdge* e = mNewHalfEdges[1];  // b -> a, heads the new face
    Face* other = mNewFaces[0];
    // Both predecessors are read before any link changes, because the new half-edges replace s and
    // t as their followers.
    HalfEdge* sp = s->prev;
    HalfEdge* tp = t->prev;
    SetOrigin(d, s->origin);
    SetOrigin(e, t->origin);
    sp->next = d;
    d->prev = sp;
    d->next = t;
    t->prev = d;
    tp->next = e;
    e->prev = tp;
    e->next = s;
    s->prev = e;
    d->twin = e;
    e->twin = d;
    d->face = face;
    // The old first half-edge may now belong to the other loop, so the face is given one that
    // surely stays.
    face->first = d;
    other->first = e;
    HalfEdge* h = e;
    const std::int64_t limit = StepLimit();
    for (std::int64_t i = 0; i < limit; ++i) {
        h->face = other;
        h = h->next;
        if (h == e) break;
    }
    return d;
}

// Returns the new half-edge a -> b in the old face; its twin heads the new face. A vertex that
// occurs twice in the loop is taken at its first occurrence, while SplitFaceAtHalfEdges lets the
// caller pick the exact corners.
KrzHalfEdgeMesh::HalfEdge* KrzHalfEdgeMesh::SplitFace(Face* face, Vertex* a, Vertex* b) noexcept
{
    if (!face || !a || !b || a == b) return nullptr;
    HalfEdge* s = FaceHalfEdgeFrom(face, a);
    HalfEdge* t = FaceHalfEdgeFrom(face, b);
    if (!s || !t || s->next == t || t->next == s) return nullptr;
    return SplitLoop(face, s, t);
}

KrzHalfEdgeMesh::HalfEdge* KrzHalfEdgeMesh::SplitFaceAtHalfEdges(HalfEdge* from, HalfEdge* to) noexcept
{
    if (!from || !to || from == to || !from->face || from->face != to->face) return nullptr;
    if (from->next == to || to->next == from || from->origin == to->origin) return nullptr;
    return SplitLoop(from->face, from, to);
}

// No face is added; the loops on either side each gain a half-edge. The old half-edges keep their
// origins, so the edge fields of the end vertices stay valid. The end of h moves to the new
// vertex.
KrzHalfEdgeMesh::Vertex* KrzHalfEdgeMesh::SplitEdge(HalfEdge* h, const KrzPoint3D& position) noexcept
{
    if (!h || !h->next || !h->face) return nullptr;
    HalfEdge* t = h->twin;
    if (!TakeRecords(1, t ? 2 : 1, 0)) return nullptr;
    Vertex* v = mNewVertices[0];
    v->x = position.x;
    v->y = position.y;
    v->z = position.z;
    HalfEdge* hAfter = mNewHalfEdges[0];  // v -> h's end
    SetOrigin(hAfter, v);
    hAfter->next = h->next;
    hAfter->prev = h;
    // The old follower must be re-linked before h->next is overwritten, as it is reached through
    // h.
    h->next->prev = hAfter;
    h->next = hAfter;
    hAfter->face = h->face;
    if (t) {
        HalfEdge* tAfter = mNewHalfEdges[1];  // v -> h's origin
        SetOrigin(tAfter, v);
        tAfter->next = t->next;
        tAfter->prev = t;
        t->next->prev = tAfter;
        t->next = tAfter;
        tAfter->face = t->face;
        // The pairs cross over. With h = a -> b and t = b -> a, h becomes a -> v and pairs with v
        // -> a, while t becomes b -> v and pairs with v -> b.
        h->twin = tAfter;
        tAfter->twin = h;
        t->twin = hAfter;
        hAfter->twin = t;
    }
    v->edge = hAfter;
    return v;
}

// Cuts the triangle a, b, v off the face along h = a -> b. The half-edge h moves into the triangle
// and keeps its outer twin, while the face runs a -> v -> b in its place and gains one corner.
KrzHalfEdgeMesh::Vertex* KrzHalfEdgeMesh::InsertVertexAtEdge(Face* face, HalfEdge* h, const KrzPoint3D& position) noexcept
{
    if (!face || !h || h->face != face || !h->next || !h->prev) return nullptr;
    if (!TakeRecords(1, 4, 1)) return nullptr;
    Vertex* v = mNewVertices[0];
    v->x = position.x;
    v->y = position.y;
    v->z = position.z;
    Face* triangle = mNewFaces[0];
    HalfEdge* endToVertex = mNewHalfEdges[0];    // b -> v, in the triangle
    HalfEdge* vertexToStart = mNewHalfEdges[1];  // v -> a, in the triangle
    HalfEdge* startToVertex = mNewHalfEdges[2];  // a -> v, in the face
    HalfEdge* vertexToEnd = mNewHalfEdges[3];    // v -> b, in the face
    HalfEdge* before = h->prev;
    HalfEdge* after = h->next;
    SetOrigin(endToVertex, after->origin);
    SetOrigin(vertexToStart, v);
    SetOrigin(startToVertex, h->origin);
    SetOrigin(vertexToEnd, v);
    before->next = startToVertex;
    startToVertex->prev = before;
    startToVertex->next = vertexToEnd;
    vertexToEnd->prev = startToVertex;
    vertexToEnd->next = after;
    after->prev = vertexToEnd;
    startToVertex->face = vertexToEnd->face = face;
    h->next = endToVertex;
    endToVertex->prev = h;
    endToVertex->next = vertexToStart;
    vertexToStart->prev = endToVertex;
    vertexToStart->next = h;
    h->prev = vertexToStart;
    h->face = endToVertex->face = vertexToStart->face = triangle;
    triangle->first = h;
    // h has left the face, so it can no longer be the face's first half-edge.
    if (face->first == h) face->first = startToVertex;
    endToVertex->twin = vertexToEnd;
    vertexToEnd->twin = endToVertex;
    vertexToStart->twin = startToVertex;
    startToVertex->twin = vertexToStart;
    v->edge = vertexToStart;
    return v;
}

// Lays a path from a to b through the face, with the positions as its vertices in order. The
// result is the face across the last piece made, or null if nothing was done. If a later step
// fails, the vertices already placed stay in the mesh and the last face reached is returned.
KrzHalfEdgeMesh::Face* KrzHalfEdgeMesh::InsertChain(Face* face, Vertex* a, Vertex* b, const KrzPoint3D* positions,
                                                    int count) noexcept
{
    if (!face || !a || !b || a == b || count < 0 || (count > 0 && !positions)) return nullptr;
    Face* far = nullptr;
    Vertex* from = a;
    Vertex* to = b;
    int first = 0;
    int last = count;  // positions [first, last) are still to place
    for (;;) {
        // Looked up afresh on each turn, because every insertion changes the face's loop and one
        // end of what is left of the path.
        HalfEdge* s = FaceHalfEdgeFrom(face, from);
        HalfEdge* t = FaceHalfEdgeFrom(face, to);
        if (!s || !t) return far;
        if (first < last && s->End() == to) {
            // from -> to is an edge already: push the first position in from it.
            Vertex* v = InsertVertexAtEdge(face, s, positions[first]);
            if (!v) return far;
            // The insertion moved s into the new triangle, so its face is now the one across the
            // path. The next turn sees v -> to as an edge again and pushes the following position
            // in from there. Once all are placed, SplitFace refuses the adjacent ends and the path
            // is complete.
            far = s->face;
            ++first;
            from = v;
            continue;
        }
        if (first < last && t->End() == from) {
            // Here the edge runs from `to` back to `from`, so the positions are used from the last
            // to the first to keep their order along the path.
            Vertex* v = InsertVertexAtEdge(face, t, positions[last - 1]);
            if (!v) return far;
            far = t->face;
            --last;
            to = v;
            continue;
        }
        // The ends are not neighbours, so one diagonal joins them and is then divided. Positions
        // p0 and p1 turn a -> b into a -> p0 -> p1 -> b, each split working on the piece that
        // still ends at b.
        HalfEdge* diagonal = SplitFace(face, from, to);
        if (!diagonal) return far;
        far = diagonal->twin->face;
        for (HalfEdge* piece = diagonal; first < last; ++first) {
            if (!SplitEdge(piece, positions[first])) return far;
            piece = piece->next;
        }
        return far;
    }
}

// --- flips and deletions -------------------------------------------------------------------------

bool KrzHalfEdgeMesh::FlipEdge(HalfEdge* h) noexcept
{
    if (!h || !h->twin) return false;
    HalfEdge* t = h->twin;
    Face* f = h->face;
    Face* g = t->face;
    // The turn is defined for an edge between two different triangles. Nothing is allocated, so
    // after these checks and the next one the flip cannot fail.
    if (!f || !g || f == g || FaceLoopLength(f) != 3 || FaceLoopLength(g) != 3) return false;
    HalfEdge* h1 = h->next;  // b -> c
    HalfEdge* h2 = h->prev;  // c -> a
    HalfEdge* t1 = t->next;  // a -> d
    HalfEdge* t2 = t->prev;  // d -> b
    Vertex* a = h->origin;
    Vertex* b = t->origin;
    Vertex* c = h2->origin;
    Vertex* d = t2->origin;
    // A second edge between c and d would otherwise appear beside the one that exists.
    if (c == d || Joined(c, d)) return false;
    // The edge a-b becomes c-d: f is then c -> d -> b and g is d -> c -> a. The outer half-edges
    // stay the same records, so their twins need no change.
    SetOrigin(h, c);
    SetOrigin(t, d);
    h->next = t2;
    t2->next = h1;
    h1->next = h;
    h->prev = h1;
    t2->prev = h;
    h1->prev = t2;
    t->next = h2;
    h2->next = t1;
    t1->next = t;
    t->prev = t1;
    h2->prev = t;
    t1->prev = h2;
    h->face = t2->face = h1->face = f;
    t->face = h2->face = t1->face = g;
    // h no longer leaves a, nor t b, and either may have been that vertex's edge. All four corners
    // get one that is known to leave them.
    a->edge = t1;
    b->edge = h1;
    c->edge = h;
    d->edge = t;
    f->first = h;
    g->first = t;
    return true;
}

bool KrzHalfEdgeMesh::Joined(const Vertex* a, const Vertex* b) const noexcept
{
    // Every half-edge arriving at a vertex precedes one leaving it, so one complete turn around
    // either vertex sees both directions; the two turns advance in step and the first to finish
    // decides.
    VertexRotation aroundA(*this, a);
    VertexRotation aroundB(*this, b);
    auto joins = [](const HalfEdge* h, const Vertex* other) {
        return h->End() == other || (h->prev && h->prev->origin == other);
    };
    // If one vertex has 4 half-edges and the other 20, this ends after at most 4 steps.
    while (!aroundA.AtEnd() && !aroundB.AtEnd()) {
        if (joins(aroundA.Current(), b) || joins(aroundB.Current(), a)) return true;
        aroundA.Next();
        aroundB.Next();
    }
    return false;
}

bool KrzHalfEdgeMesh::DeleteEdge(HalfEdge* h) noexcept
{
    if (!h || !h->twin) return false;
    HalfEdge* t = h->twin;
    Face* f = h->face;
    Face* g = t->face;
    // With the same face on both sides, taking the edge away would not join two loops into one, so
    // it is refused.
    if (!f || !g || f == g) return false;
    HalfEdge* x = t->next;
    const std::int64_t limit = StepLimit();
    // The rest of g's loop is handed to f before the links change. Two triangles then form one
    // face of 3 + 3 - 2 = 4 corners.
    for (std::int64_t i = 0; x != t && i < limit; ++i, x = x->next) x->face = f;
    HalfEdge* hp = h->prev;
    HalfEdge* hn = h->next;
    HalfEdge* tp = t->prev;
    HalfEdge* tn = t->next;
    hp->next = tn;
    tn->prev = hp;
    tp->next = hn;
    hn->prev = tp;
    if (f->first == h) f->first = hn;
    Vertex* a = h->origin;
    Vertex* b = t->origin;
    const bool reseatA = a->edge == h;
    const bool reseatB = b->edge == t;
    FreeHalfEdge(h);
    FreeHalfEdge(t);
    FreeFace(g);
    // Done after the frees, so the outgoing count and a search through the list no longer include
    // the removed pair. tn leaves a and hn leaves b, which makes them the natural replacements.
    if (reseatA) ReseatVertexEdge(a, {tn});
    if (reseatB) ReseatVertexEdge(b, {hn});
    return true;
}

// The corners stay in the mesh even if nothing leaves them any more, and neighbouring faces get a
// boundary where the face was. Both scratch arrays are overwritten.
bool KrzHalfEdgeMesh::DeleteFace(Face* face) noexcept
{
    const int length = FaceLoopLength(face);
    if (!face || length == 0) return false;
    Empty(mCollected);
    Empty(mNewVertices);
    // With room for the whole loop reserved here, the collecting below cannot fail halfway.
    if (length < 1 || !mCollected.Reserve(length)) return false;
    HalfEdge* h = face->first;
    for (int i = 0; i < length; ++i, h = h->next) mCollected.Add(h);
    // A corner whose edge goes takes a neighbour's half-edge leaving it.
    for (HalfEdge* q : mCollected) {
        Vertex* v = q->origin;
        if (!v || !v->edge || v->edge->face != face) continue;
        // The two neighbours are reached by the same steps as in the rotation. If neither fits,
        // the corner is noted and looked after once the half-edges are freed.
        HalfEdge* forward = q->prev ? q->prev->twin : nullptr;
        HalfEdge* backward = q->twin ? q->twin->next : nullptr;
        if (forward && forward->face != face && forward->origin == v) v->edge = forward;
        else if (backward && backward->face != face && backward->origin == v) v->edge = backward;
        else if (mNewVertices.Add(v) < 0) v->edge = nullptr;
    }
    for (HalfEdge* q : mCollected) {
        // A twin inside the same face is freed as well, so just twins in other faces are detached.
        if (q->twin && q->twin->face != face) q->twin->twin = nullptr;
    }
    for (HalfEdge* q : mCollected) FreeHalfEdge(q);
    FreeFace(face);
    // Runs after the frees, so the search can find none of the removed half-edges. A corner with
    // nothing left gets a null edge.
    for (Vertex* v : mNewVertices) ReseatVertexEdge(v, {});
    Empty(mNewVertices);
    return true;
}

bool KrzHalfEdgeMesh::DeleteFaces(Face* const* faces, int count) noexcept
{
    if (count <= 0) return true;
    if (!faces) return false;
    for (int i = 1; i < count; ++i) {
        // The faces must come in strictly rising address order. This is what the binary search
        // below relies on, and it also rejects duplicates, which would be freed twice.
        if (!(reinterpret_cast<std::uintptr_t>(faces[i - 1]) < reinterpret_cast<std::uintptr_t>(faces[i]))) return false;
    }
    // Finds the first entry not below the face's address and compares it. For addresses 10, 20, 30
    // and a face at 20, the range shrinks from 0..3 to 0..1 to 1..1, and entry 1 matches.
    auto doomed = [faces, count](const Face* face) {
        int low = 0, high = count;
        const auto key = reinterpret_cast<std::uintptr_t>(face);
        while (low < high) {
            const int middle = low + (high - low) / 2;
            if (reinterpret_cast<std::uintptr_t>(faces[middle]) < key) low = middle + 1;
            else high = middle;
        }
        return low < count && faces[low] == face;
    };
    Empty(mNewVertices);
    std::int64_t corners = 0;
    // The corner total is an upper bound for the vertices noted below. It is summed in 64 bits and
    // checked against the 32-bit count before anything changes.
    for (int i = 0; i < count; ++i) corners += FaceLoopLength(faces[i]);
    if (corners > INT32_MAX || (corners > 0 && !mNewVertices.Reserve(int(corners)))) return false;
    // Corners whose edge goes take a half-edge of a face that stays, found while all links hold.
    for (int i = 0; i < count; ++i) {
        const int length = FaceLoopLength(faces[i]);
        HalfEdge* q = faces[i]->first;
        for (int k = 0; k < length; ++k, q = q->next) {
            Vertex* v = q->origin;
            // A corner shared by several of these faces is settled at its first visit: from then
            // on its edge is null or belongs to a face that stays.
            if (!v || !v->edge || !doomed(v->edge->face)) continue;
            HalfEdge* kept = nullptr;
            for (VertexRotation r(*this, v); !r.AtEnd() && !kept; r.Next()) {
                if (r.Current()->face && !doomed(r.Current()->face)) kept = r.Current();
            }
            v->edge = kept;
            if (!kept) mNewVertices.Add(v);  // room reserved above
        }
    }
    for (int i = 0; i < count; ++i) {
        const int length = FaceLoopLength(faces[i]);
        HalfEdge* q = faces[i]->first;
        for (int k = 0; k < length; ++k, q = q->next) {
            // Twins between two faces of the list need no change, as both go.
            if (q->twin && !doomed(q->twin->face)) q->twin->twin = nullptr;
        }
    }
    for (int i = 0; i < count; ++i) {
        const int length = FaceLoopLength(faces[i]);
        HalfEdge* q = faces[i]->first;
        for (int k = 0; k < length; ++k) {
            // The link is read before its record is returned to the pool.
            HalfEdge* next = q->next;
            FreeHalfEdge(q);
            q = next;
        }
        FreeFace(faces[i]);
    }
    // A corner with half-edges its fan did not reach (several fans) still gets one of them.
    for (Vertex* v : mNewVertices) ReseatVertexEdge(v, {});
    Empty(mNewVertices);
    return true;
}

// --- collapses and removals ----------------------------------------------------------------------

bool KrzHalfEdgeMesh::CollapseTriangleEdge(HalfEdge* h) noexcept
{
    // Collapses a into b, whose position stays. The triangles on both sides vanish: an inner edge
    // costs 1 vertex, 6 half-edges and 2 faces, a boundary edge 1 vertex, 3 half-edges and 1 face.
    if (!h || !h->face || FaceLoopLength(h->face) != 3) return false;
    HalfEdge* t = h->twin;
    if (t && (!t->face || t->face == h->face || FaceLoopLength(t->face) != 3)) return false;
    HalfEdge* h1 = h->next;  // b -> c
    HalfEdge* h2 = h->prev;  // c -> a
    HalfEdge* t1 = t ? t->next : nullptr;  // a -> d
    HalfEdge* t2 = t ? t->prev : nullptr;  // d -> b
    Vertex* a = h->origin;
    Vertex* b = h1->origin;
    Vertex* c = h2->origin;
    Vertex* d = t ? t2->origin : nullptr;
    if (a == b) return false;
    HalfEdge* o1 = h1->twin;  // c -> b
    HalfEdge* o2 = h2->twin;  // a -> c
    HalfEdge* p1 = t ? t1->twin : nullptr;  // d -> a
    HalfEdge* p2 = t ? t2->twin : nullptr;  // b -> d
    const HalfEdge* removed[6] = {h, h1, h2, t, t1, t2};
    for (const HalfEdge* outer : {o1, o2, p1, p2}) {
        for (const HalfEdge* r : removed) {
            if (outer && outer == r) return false;  // the triangles are twinned with each other
        }
    }
    // The rotation around a needs the links that are cut next, and this is the last step that can
    // fail.
    if (!CollectOutgoing(a)) return false;
    // The two outer sides of each vanished triangle become one edge. If one of them is missing,
    // the other becomes a boundary.
    if (o1) o1->twin = o2;
    if (o2) o2->twin = o1;
    if (p1) p1->twin = p2;
    if (p2) p2->twin = p1;
    const bool reseatB = b->edge == h1 || b->edge == t;
    const bool reseatC = c->edge == h2;
    const bool reseatD = d && d->edge == t2;
    Face* f = h->face;
    Face* g = t ? t->face : nullptr;
    for (const HalfEdge* r : removed) {
        if (r) FreeHalfEdge(const_cast<HalfEdge*>(r));
    }
    FreeFace(f);
    if (g) FreeFace(g);
    for (HalfEdge* x : mCollected) {
        bool gone = false;
        // The collected list still names h and t1, which are freed by now. They are recognised by
        // comparing pointers, without reading the records.
        for (const HalfEdge* r : removed) gone = gone || x == r;
        if (!gone) SetOrigin(x, b);
    }
    // This has to follow the move above: o2 left a before and leaves b now, which makes it a valid
    // candidate.
    if (reseatB || !b->edge) ReseatVertexEdge(b, {o2, p2});
    if (reseatC) ReseatVertexEdge(c, {o1});
    if (reseatD) ReseatVertexEdge(d, {p1});
    FreeVertex(a);
    return true;
}

// Handles two shapes. A vertex with one half-edge goes together with its whole face, and one in
// the middle of three triangles goes so that they become one triangle. Other shapes return false
// with the mesh unchanged.
bool KrzHalfEdgeMesh::RemoveVertex(Vertex* vertex) noexcept
{
    if (!vertex || !CollectOutgoing(vertex)) return false;
    const int degree = mCollected.GetCount();
    if (degree == 1 && vertex->outgoing == 1) {
        if (!DeleteFace(mCollected[0]->face)) return false;
        FreeVertex(vertex);
        return true;
    }
    if (degree != 3 || vertex->outgoing != 3) return false;
    HalfEdge* spokes[3] = {mCollected[0], mCollected[1], mCollected[2]};
    HalfEdge* outer[3];
    Vertex* corners[3];
    for (int i = 0; i < 3; ++i) {
        HalfEdge* e = spokes[i];
        if (!e->twin || !e->face || FaceLoopLength(e->face) != 3) return false;
        outer[i] = e->next;
        corners[i] = e->End();
    }
    if (spokes[0]->face == spokes[1]->face || spokes[1]->face == spokes[2]->face || spokes[0]->face == spokes[2]->face)
        return false;
    if (corners[0] == corners[1] || corners[1] == corners[2] || corners[0] == corners[2]) return false;
    // Around the vertex the outer edges run corner i -> corner i + 1 and close a triangle.
    for (int i = 0; i < 3; ++i) {
        // The spokes are in rotation order, so each triangle's outer edge should end at the next
        // spoke's corner.
        if (outer[i]->End() != corners[(i + 1) % 3]) return false;
    }
    Face* kept = spokes[0]->face;
    bool reseat[3];
    // The half-edge from corner i to the vertex belongs to the triangle before it; for corner 0
    // that is the prev of spoke 2. Those half-edges are about to go, so corners using one as their
    // edge are noted.
    for (int i = 0; i < 3; ++i) reseat[i] = corners[i]->edge == spokes[(i + 2) % 3]->prev;
    for (int i = 0; i < 3; ++i) {
        outer[i]->next = outer[(i + 1) % 3];
        outer[i]->prev = outer[(i + 2) % 3];
        outer[i]->face = kept;
    }
    kept->first = outer[0];
    Face* gone[2] = {spokes[1]->face, spokes[2]->face};
    for (HalfEdge* e : spokes) {
        // The prev is reached through the spoke, so it is freed first. Together the loop removes
        // six half-edges.
        FreeHalfEdge(e->prev);
        FreeHalfEdge(e);
    }
    FreeFace(gone[0]);
    FreeFace(gone[1]);
    for (int i = 0; i < 3; ++i) {
        if (reseat[i]) ReseatVertexEdge(corners[i], {outer[i]});
    }
    FreeVertex(vertex);
    return true;
}

bool KrzHalfEdgeMesh::DissolveVertex(Vertex* vertex) noexcept
{
    // Removes a vertex that merely divides an edge, so that a - v - b becomes a - b. It has two
    // half-edges inside the mesh and one on the boundary; other counts are refused.
    if (!vertex || !CollectOutgoing(vertex)) return false;
    const int degree = mCollected.GetCount();
    if (degree != vertex->outgoing) return false;
    if (degree == 2) {
        HalfEdge* e1 = mCollected[0];  // v -> a
        HalfEdge* e2 = mCollected[1];  // v -> b
        if (!e1->twin || !e2->twin || e1->face == e2->face) return false;
        HalfEdge* p1 = e1->prev;  // b -> v, the twin of e2
        HalfEdge* p2 = e2->prev;  // a -> v, the twin of e1
        if (p1->twin != e2 || p2->twin != e1 || e1->End() == e2->End()) return false;
        // Each face loses one corner, so it needs four to remain at least a triangle.
        if (FaceLoopLength(e1->face) < 4 || FaceLoopLength(e2->face) < 4) return false;
        // p1 ran b -> v and now runs on to a, where e1's follower starts. The freed half-edges
        // both leave the vertex, so the edge fields of a and b are not affected.
        p1->next = e1->next;
        e1->next->prev = p1;
        if (e1->face->first == e1) e1->face->first = p1;
        p2->next = e2->next;
        e2->next->prev = p2;
        if (e2->face->first == e2) e2->face->first = p2;
        p1->twin = p2;
        p2->twin = p1;
        FreeHalfEdge(e1);
        FreeHalfEdge(e2);
        FreeVertex(vertex);
        return true;
    }
    if (degree == 1) {
        HalfEdge* e = mCollected[0];  // v -> a on the boundary
        HalfEdge* p = e->prev;        // b -> v
        // On the boundary neither side may have a twin, and the single face must again have a
        // corner to spare.
        if (e->twin || !p || p->twin || FaceLoopLength(e->face) < 4) return false;
        p->next = e->next;
        e->next->prev = p;
        if (e->face->first == e) e->face->first = p;
        FreeHalfEdge(e);
        FreeVertex(vertex);
        return true;
    }
    return false;
}

// --- cuts and sewing -----------------------------------------------------------------------------

bool KrzHalfEdgeMesh::FanEndsBefore(HalfEdge* start, const HalfEdge* stop) const noexcept
{
    // Walks backward from start and tells whether the boundary comes before stop. The cutting
    // methods use this to see if a cut at stop parts the fan in two. Reaching stop means the fan
    // is closed and the cut merely opens it.
    const std::int64_t limit = StepLimit();
    HalfEdge* x = start;
    for (std::int64_t i = 0; x && i < limit; ++i) {
        if (x == stop) return false;
        if (!x->twin) return true;
        x = x->twin->next;
    }
    return false;
}

KrzHalfEdgeMesh::Vertex* KrzHalfEdgeMesh::CutAtVertex(HalfEdge* h1, HalfEdge* h2) noexcept
{
    if (!h1 || !h2 || h1 == h2 || !h1->origin || h1->origin != h2->origin || !h1->twin || !h2->twin) return nullptr;
    // h2 must follow h1 forward without meeting the boundary.
    const std::int64_t limit = StepLimit();
    HalfEdge* x = h1;
    std::int64_t steps = 0;
    while (x != h2) {
        // Nothing has changed yet, so a missing link, a full turn without meeting h2 or too many
        // steps can still refuse the cut.
        x = x->prev ? x->prev->twin : nullptr;
        if (!x || x == h1 || ++steps > limit) return nullptr;
    }
    if (!TakeRecords(1, 0, 0)) return nullptr;
    Vertex* v = h1->origin;
    Vertex* copy = mNewVertices[0];
    copy->x = v->x;
    copy->y = v->y;
    copy->z = v->z;
    h1->twin->twin = nullptr;
    h1->twin = nullptr;
    h2->twin->twin = nullptr;
    h2->twin = nullptr;
    // The fan from h1 forward now ends where h2 was joined to it.
    for (x = h1, steps = 0; x && steps <= limit; ++steps) {
        // The fan from h1 up to but not including h2 moves to the copy. With spokes s0 to s5 in
        // forward order, h1 = s0 and h2 = s2, the copy takes s0 and s1 and the old vertex keeps
        // the other four.
        SetOrigin(x, copy);
        x = x->prev ? x->prev->twin : nullptr;
    }
    copy->edge = h1;
    // The old edge may be among those moved, while h2 surely stays.
    v->edge = h2;
    return copy;
}

// Opens the edge and returns the vertex on the arriving side: a copy if the fan falls in two, or
// the vertex itself if the fan was closed and still hangs together. Null means that nothing was
// changed.
KrzHalfEdgeMesh::Vertex* KrzHalfEdgeMesh::CutEdgeAtVertex(Vertex* vertex, HalfEdge* h) noexcept
{
    if (!vertex || !h || !h->twin) return nullptr;
    // The edge may be given by either half; the one leaving the vertex is used from here on.
    HalfEdge* out = h->origin == vertex ? h : (h->twin->origin == vertex ? h->twin : nullptr);
    if (!out) return nullptr;
    HalfEdge* in = out->twin;
    // Must be asked before the twins are cleared, since a cleared twin would itself look like the
    // boundary.
    const bool separate = FanEndsBefore(in->next, out);
    Vertex* copy = vertex;
    if (separate) {
        if (!TakeRecords(1, 0, 0)) return nullptr;
        copy = mNewVertices[0];
        copy->x = vertex->x;
        copy->y = vertex->y;
        copy->z = vertex->z;
    }
    out->twin = nullptr;
    in->twin = nullptr;
    if (separate) {
        const std::int64_t limit = StepLimit();
        HalfEdge* x = in->next;
        for (std::int64_t i = 0; x && i < limit; ++i) {
            SetOrigin(x, copy);
            x = x->twin ? x->twin->next : nullptr;
        }
        copy->edge = in->next;
        vertex->edge = out;
    }
    return copy;
}

bool KrzHalfEdgeMesh::CutEdge(HalfEdge* h) noexcept
{
    if (!h || !h->twin) return false;
    HalfEdge* t = h->twin;
    Vertex* a = h->origin;
    Vertex* b = t->origin;
    if (!a || !b || a == b) return false;
    // At a the arriving side is t, at b it is h.
    const bool separateA = FanEndsBefore(t->next, h);
    // Both answers are taken while the edge is still joined, because they decide how many vertices
    // to reserve. An edge with both ends inside needs none and opens as a slit; one with a single
    // end on the boundary needs one copy.
    const bool separateB = FanEndsBefore(h->next, t);
    if (!TakeRecords((separateA ? 1 : 0) + (separateB ? 1 : 0), 0, 0)) return false;
    h->twin = nullptr;
    t->twin = nullptr;
    int taken = 0;
    const std::int64_t limit = StepLimit();
    // Gives the fan on the arriving side a new vertex at the same position. The half-edge that
    // leaves stays with the old vertex and becomes its edge.
    auto separate = [&](Vertex* v, HalfEdge* in, HalfEdge* out) {
        Vertex* copy = mNewVertices[taken++];
        copy->x = v->x;
        copy->y = v->y;
        copy->z = v->z;
        HalfEdge* x = in->next;
        for (std::int64_t i = 0; x && i < limit; ++i) {
            SetOrigin(x, copy);
            x = x->twin ? x->twin->next : nullptr;
        }
        copy->edge = in->next;
        v->edge = out;
    };
    if (separateA) separate(a, t, h);
    if (separateB) separate(b, h, t);
    return true;
}

bool KrzHalfEdgeMesh::SewEdges(HalfEdge* h1, HalfEdge* h2) noexcept
{
    // Both must be boundary half-edges, and of different faces.
    if (!h1 || !h2 || h1 == h2 || h1->twin || h2->twin || !h1->face || h1->face == h2->face) return false;
    Vertex* a = h1->origin;
    Vertex* b = h1->End();
    Vertex* c = h2->origin;
    Vertex* d = h2->End();
    // The two must run in opposite directions, as c is merged into b and d into a. A shared c = a
    // or d = b would close an edge onto itself. Ends that are already common, such as c = b, are
    // fine: that merge does nothing.
    if (!a || !b || !c || !d || a == b || c == d || c == a || d == b) return false;
    // Room for either merge first, so that the second cannot fail after the first.
    const int room = (c->outgoing > d->outgoing ? c->outgoing : d->outgoing) + 1;
    // With 3 and 5 outgoing half-edges the room is 6, enough for collecting either vertex.
    if (mCollected.GetCapacity() < room && !mCollected.Reserve(room)) return false;
    if (!MergeVertexInto(c, b)) return false;
    if (!MergeVertexInto(d, a)) return false;
    // The vertices of h1 remain, with their positions; those of h2 are gone unless they were
    // shared.
    h1->twin = h2;
    h2->twin = h1;
    return true;
}

// Sets the origin of the half-edges in the fan reached from the vertex's edge, and so their counts
// too. The edge and the twin, next and prev links have to be in place before the call; without an
// edge nothing happens.
void KrzHalfEdgeMesh::RehomeVertex(Vertex* vertex) noexcept
{
    if (!vertex) return;
    const std::int64_t limit = StepLimit();
    // The rotation checks origins, which this is about to set: walk the fan's links directly.
    HalfEdge* start = vertex->edge;
    if (!start) return;
    HalfEdge* x = start;
    bool forward = true;
    for (std::int64_t i = 0; x && i < limit; ++i) {
        SetOrigin(x, vertex);
        HalfEdge* next = forward ? (x->prev ? x->prev->twin : nullptr) : (x->twin ? x->twin->next : nullptr);
        if (forward && !next) {
            forward = false;
            // The same turn at the boundary as in the rotation: continue backward from the start.
            next = start->twin ? start->twin->next : nullptr;
        }
        if (next == start) break;
        x = next;
    }
}

// --- handle --------------------------------------------------------------------------------------

namespace {

// Memory and construction are separate steps here, so a mesh made by this must end through
// DeleteMesh, which runs the destructor and then frees the memory.
KrzHalfEdgeMesh* NewMesh() noexcept
{
    void* memory = KrzMalloc(sizeof(KrzHalfEdgeMesh));
    return memory ? ::new (memory) KrzHalfEdgeMesh() : nullptr;
}

void DeleteMesh(KrzHalfEdgeMesh* mesh) noexcept
{
    if (!mesh) return;
    mesh->~KrzHalfEdgeMesh();
    KrzFree(mesh);
}

} // namespace

bool KrzHalfEdgeMeshHandle::MakeEmpty() noexcept
{
    // The new mesh exists before the old one is deleted, so a failure leaves the handle as it was.
    KrzHalfEdgeMesh* mesh = NewMesh();
    if (!mesh) return false;
    DeleteMesh(mMesh);
    mMesh = mesh;
    return true;
}

bool KrzHalfEdgeMeshHandle::MakeCopy(const KrzHalfEdgeMesh& source) noexcept
{
    return ReplaceByCopy(source, nullptr, nullptr, nullptr);
}

// The source may be the very mesh this handle holds, because the copy is finished before the old
// one is deleted. After success, record pointers into the old mesh are invalid; the maps lead from
// source records to their copies.
bool KrzHalfEdgeMeshHandle::ReplaceByCopy(const KrzHalfEdgeMesh& source, KrzCallbackMap* vertexMap,
                                          KrzCallbackMap* halfEdgeMap, KrzCallbackMap* faceMap) noexcept
{
    KrzHalfEdgeMesh* mesh = NewMesh();
    if (!mesh) return false;
    if (!mesh->CopyFrom(source, vertexMap, halfEdgeMap, faceMap)) {
        DeleteMesh(mesh);
        return false;
    }
    DeleteMesh(mMesh);
    mMesh = mesh;
    return true;
}

void KrzHalfEdgeMeshHandle::Release() noexcept
{
    DeleteMesh(mMesh);
    // Cleared so that a second release finds nothing to delete.
    mMesh = nullptr;
}

// Just the two pointers change places. No record moves, so pointers to records stay valid and
// belong to the other handle's mesh.
void KrzHalfEdgeMeshHandle::Swap(KrzHalfEdgeMeshHandle& other) noexcept
{
    KrzHalfEdgeMesh* mesh = mMesh;
    mMesh = other.mMesh;
    other.mMesh = mesh;
}

} // namespace krzsdk
