// Constrained Delaunay triangulation of planar polygons on the half-edge mesh: incremental point
// insertion with flips, constraint recovery through pseudo-polygons, exterior removal.
#include "scene/attributes/KrzPolygonTriangulator.h"

#include "foundation/math/KrzGeomQueries.h"
#include "foundation/math/KrzRect2.h"

#include <cmath>

namespace krzsdk {

namespace {

// Describes elements that are bare pointers: five null entries and the size of a pointer. The
// vertex table and the scratch edges use it, and both refer to elements that belong to the mesh.
const KrzElementOps kPointerOps{nullptr, nullptr, nullptr, nullptr, nullptr, std::int32_t(sizeof(void*))};

// Compared with a cross product against a unit direction, so it is an absolute distance in the
// units of the points and does not scale with the size of the polygon.
constexpr double kCollinearTolerance = 1e-12;
constexpr double kCrossingTolerance = 1e-6;
// In an equilateral triangle with inradius d, each base corner lies this many times d to the side
// of the centre.
constexpr double kSquareRootOfThree = 1.732050807568;

template <typename T>
void Empty(KrzArray<T>& array) noexcept
{
    array.RemoveRange(0, array.GetCount());
}

// Orders by x first and by y only when the x values are exactly equal, so points on a vertical
// line still have a definite smallest one.
bool LexicographicallyLess(const KrzPoint2D& a, const KrzPoint2D& b) noexcept
{
    return a.x < b.x || (a.x == b.x && a.y < b.y);
}

double Cross(const KrzPoint2D& u, const KrzPoint2D& v) noexcept
{
    return u.x * v.y - u.y * v.x;
}

// Positive when l lies inside the circle through a, b, c (counter-clockwise), every point taken
// relative to l.
double InCircle(const KrzPoint2D& a, const KrzPoint2D& b, const KrzPoint2D& c, const KrzPoint2D& l) noexcept
{
    const KrzPoint2D ad = a - l, bd = b - l, cd = c - l;
    // With a = (1,0), b = (0,1), c = (-1,0) and l at the origin the three terms are 1, 0 and 1.
    // The sum 2 is positive, so l is inside. For a clockwise a, b, c the sign turns round, and the
    // caller must negate it.
    return ad.LengthSquared() * Cross(bd, cd) - bd.LengthSquared() * Cross(ad, cd) + cd.LengthSquared() * Cross(ad, bd);
}

} // namespace

KrzPolygonTriangulator::KrzPolygonTriangulator() noexcept
    : mVertexIndex(&KrzPointerToIntMapOps), mVertexTable(&kPointerOps), mScratchEdges(&kPointerOps)
{
}

KrzPolygonTriangulator::~KrzPolygonTriangulator()
{
    // The index map and both pointer arrays only refer to vertices and half-edges of this mesh, so
    // nothing may look through them once it is released.
    mMesh.Release();
    mVertexIndex.Clear();
    mVertexTable.Destroy();
    mScratchEdges.Destroy();
}

// --- predicates ----------------------------------------------------------------------------------

int KrzPolygonTriangulator::Orientation(const KrzPoint2D& p, const KrzPoint2D& a, const KrzPoint2D& b) noexcept
{
    // The same product whichever order the ends come in, so that the two orders never disagree.
    const bool aGreater = a.x > b.x || (a.x == b.x && a.y > b.y);
    // The greater end always serves as the origin of the product. Swapping a and b therefore gives
    // a bit-identical value, and only the mapping to 1 or 2 below changes.
    const KrzPoint2D& g = aGreater ? a : b;
    const KrzPoint2D& l = aGreater ? b : a;
    const double value = (l.y - g.y) * (p.x - g.x) - (p.y - g.y) * (l.x - g.x);
    // 1 means p is left of a -> b, 2 means right, 0 means the product is exactly zero. For a =
    // (0,0), b = (1,0), p = (0,1) the value is 1 and the result 1; with a and b swapped the value
    // is still 1, but the result is 2.
    if (value > 0.0) return aGreater ? 2 : 1;
    if (value < 0.0) return aGreater ? 1 : 2;
    return 0;
}

// Returns 1 when no edge has p on its outer side, and 2, 3 or 4 for the first of the edges ab, bc,
// ca that does. A result of -1 means that all three orientations are zero: the triangle is flat
// and p lies on its line, so it cannot be said to contain p.
int KrzPolygonTriangulator::PointInTriangle(const KrzPoint2D& p, const KrzPoint2D& a, const KrzPoint2D& b,
                                            const KrzPoint2D& c) const noexcept
{
    const int ab = Orientation(p, a, b);
    if (Outside(ab)) return 2;
    const int bc = Orientation(p, b, c);
    if (Outside(bc)) return 3;
    const int ca = Orientation(p, c, a);
    if (Outside(ca)) return 4;
    if (ab == 0 && bc == 0 && ca == 0) return -1;
    return 1;
}

// The Delaunay test on the angles at c and d, which face the shared edge ab: flip when they add up
// to more than 180 degrees. Needs c on the left of a -> b and d on the right, otherwise the sines
// below change sign.
bool KrzPolygonTriangulator::NeedsFlip(const KrzPoint2D& a, const KrzPoint2D& b, const KrzPoint2D& c,
                                       const KrzPoint2D& d) noexcept
{
    const KrzPoint2D ca = a - c, cb = b - c, da = a - d, db = b - d;
    const double cosC = ca.Dot(cb);
    const double cosD = da.Dot(db);
    // Two angles of at most 90 degrees cannot exceed 180 together, and two obtuse ones always do.
    // Only the mixed case needs the sines.
    if (cosC >= 0.0 && cosD >= 0.0) return false;
    if (cosC < 0.0 && cosD < 0.0) return true;
    const double sinC = Cross(ca, cb);
    const double sinD = Cross(db, da);
    // The sign of sin(C + D). The lengths are not divided out, because they scale both terms by
    // the same positive factor. For a = (0,0), b = (4,0), c = (2,1), d = (2,-4) this is 4 * 12 - 3
    // * 16 = 0: the four points share a circle and the edge stays. Flipping on zero could turn the
    // same edge back and forth.
    return sinC * cosD + cosC * sinD < 0.0;
}

bool KrzPolygonTriangulator::NeedsFlip(const HalfEdge* edge) const noexcept
{
    // An edge without twin has only one triangle, so there is no other diagonal to flip to.
    if (!edge || !edge->twin || !edge->next || !edge->prev) return false;
    const HalfEdge* twin = edge->twin;
    if (edge->next->next != edge->prev || twin->next->next != twin->prev) return false;  // triangles only
    const KrzPoint2D a = At(edge->origin);
    const KrzPoint2D b = At(twin->origin);
    const KrzPoint2D own = At(edge->prev->origin);
    const KrzPoint2D beyond = At(twin->prev->origin);
    // The face of the half-edge lies on its left in a counter-clockwise mesh and on its right
    // otherwise. Swapping the two apexes keeps the left one in third place, as the angle test
    // needs.
    return mCounterClockwise ? NeedsFlip(a, b, own, beyond) : NeedsFlip(a, b, beyond, own);
}

bool KrzPolygonTriangulator::EdgeCrossesSegment(const HalfEdge* edge, const KrzPoint2D& p,
                                                const KrzPoint2D& q) const noexcept
{
    if (!edge || !edge->origin || !edge->End()) return false;
    const KrzPoint2D a = At(edge->origin);
    const KrzPoint2D b = At(edge->End());
    const KrzRect2D box(a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.x < b.x ? b.x : a.x, a.y < b.y ? b.y : a.y);
    // The bounding box of the edge rejects most distant segments before the full intersection is
    // computed.
    if (ClassifySegmentRect(box, p, q) == 0) return false;
    double parameter = 0.0;
    KrzPoint2D point;
    bool pointFound = false;
    // Success of the call alone is not enough: the crossing counts only if a point was reported as
    // well.
    return IntersectSegments2D(a, b, p, q, kCrossingTolerance, parameter, point, pointFound) && pointFound;
}

// --- walking and legalising ----------------------------------------------------------------------

KrzPolygonTriangulator::Face* KrzPolygonTriangulator::LocateTriangleExhaustive(const KrzPoint2D& p) const noexcept
{
    if (!mMesh) return nullptr;
    for (Face* face = mMesh->FirstFace(); face; face = face->next) {
        const HalfEdge* h = face->first;
        // Faces that are not triangles are passed over, since the containment test takes exactly
        // three corners.
        if (!h || h->next->next->next != h) continue;
        if (PointInTriangle(p, At(h->origin), At(h->next->origin), At(h->prev->origin)) == 1) return face;
    }
    return nullptr;
}

// Walks from start towards p, each time stepping over the first edge that has p on its outer side.
// A start close to p makes this short. A null start, or a walk that gets stuck, ends in the search
// over all faces, so the start affects the speed but need not be right.
KrzPolygonTriangulator::Face* KrzPolygonTriangulator::LocateTriangle(const KrzPoint2D& p, Face* start) const noexcept
{
    if (!mMesh) return nullptr;
    // A walk that visits more triangles than the mesh has must be going in circles. The count ends
    // it and hands over to the exhaustive search.
    const std::int64_t limit = std::int64_t(mMesh->FaceCount());
    Face* face = start;
    for (std::int64_t visited = 0; face && visited <= limit; ++visited) {
        HalfEdge* h = face->first;
        if (!h || h->next->next->next != h) break;
        HalfEdge* crossed = nullptr;
        bool allZero = true;
        for (int k = 0; k < 3; ++k, h = h->next) {
            const int orientation = Orientation(p, At(h->origin), At(h->next->origin));
            if (Outside(orientation)) {
                crossed = h;
                break;
            }
            allZero = allZero && orientation == 0;
        }
        if (!crossed) {
            // A flat triangle whose line runs through p has no outer side to reject it, but it
            // does not contain p in any useful sense. The exhaustive search refuses it too.
            if (allZero) break;
            return face;
        }
        // An edge without twin is the mesh boundary: the walk cannot go on, the search can.
        if (!crossed->twin || !crossed->twin->face) break;
        face = crossed->twin->face;
    }
    return LocateTriangleExhaustive(p);
}

// Restores the Delaunay property after newVertex went in. The edge is the one facing newVertex in
// one of its triangles. A flip puts newVertex at the end of the new diagonal and exposes two
// further edges facing it, which are tested in turn.
bool KrzPolygonTriangulator::LegalizeEdge(HalfEdge* edge, Vertex* newVertex) noexcept
{
    if (!mMesh || !edge) return false;
    // An explicit stack of the faces still to look at, so that the depth never depends on the
    // input. Each flip leaves two triangles holding newVertex; the first is handled first.
    Empty(mLegalizeStack);
    bool result = true;
    HalfEdge* current = edge;
    const std::int64_t limit = 4 * std::int64_t(mMesh->HalfEdgeCount()) + 16;
    for (std::int64_t steps = 0; steps < limit; ++steps) {
        if (current) {
            if (!NeedsFlip(current)) {
                result = true;
            } else if (!mMesh->FlipEdge(current)) {
                result = false;
            } else {
                // The stack gives back the last entry first, so current->face is looked at before
                // the face of the twin.
                if (mLegalizeStack.Add(current->twin->face) < 0 || mLegalizeStack.Add(current->face) < 0) return false;
            }
        }
        if (mLegalizeStack.GetCount() == 0) return result;
        Face* face = mLegalizeStack.RemoveLast();
        HalfEdge* fromVertex = mMesh->FaceHalfEdgeFrom(face, newVertex);
        // In a triangle the half-edge after the one leaving newVertex is the edge facing it, the
        // only one that may have become illegal.
        current = fromVertex ? fromVertex->next : nullptr;
        if (!current) result = true;
    }
    // Reached only when the step limit runs out, which ends a flip sequence that rounding keeps
    // alive.
    return false;
}

// --- constraints ---------------------------------------------------------------------------------

bool KrzPolygonTriangulator::Joined(const Vertex* a, const Vertex* b) const noexcept
{
    return mMesh->Joined(a, b);
}

void KrzPolygonTriangulator::ClearScratch() noexcept
{
    mScratchEdges.Clear();
}

bool KrzPolygonTriangulator::PushScratch(HalfEdge* h) noexcept
{
    return mScratchEdges.AppendPointer(h) != nullptr;
}

// The array stores pointers, so a slot holds the address of a half-edge pointer and has to be read
// through once more. An index without a slot gives null.
KrzPolygonTriangulator::HalfEdge* KrzPolygonTriangulator::ScratchAt(int i) const noexcept
{
    void* slot = mScratchEdges.At(i);
    return slot ? *static_cast<HalfEdge**>(slot) : nullptr;
}

// Fills the loop behind base with triangles. For a base a -> e it picks an apex, cuts off the
// triangle a, e, apex, and leaves up to two smaller loops, each headed by the diagonal that
// borders it. With the loop a, e, v1, v2, v3 and apex v2, the rest is e, v1, v2 and v2, v3, a.
bool KrzPolygonTriangulator::RetriangulatePseudoPolygon(Face* face, HalfEdge* base) noexcept
{
    if (!mMesh || !face || !base || base->face != face) return false;
    // Each part still to do is known by its base half-edge (its face is the base's).
    Empty(mPseudoBases);
    if (mPseudoBases.Add(base) < 0) return false;
    // Taken before the first split. Each split adds half-edges, so a limit read inside the loop
    // would grow along with the work.
    const std::int64_t limit = 2 * std::int64_t(mMesh->HalfEdgeCount()) + 16;
    for (std::int64_t steps = 0; mPseudoBases.GetCount() > 0; ++steps) {
        if (steps > limit) return false;
        HalfEdge* b = mPseudoBases.RemoveLast();
        // Loops are walked from the base: a triangle closes after three steps.
        if (b->next->next->next == b) continue;
        // A loop of one or two edges encloses nothing that could become a triangle, which means
        // the mesh is not in the expected state.
        if (b->next->next == b || b->next == b) return false;
        Vertex* a = b->origin;
        Vertex* e = b->End();
        // The candidate whose circle with the base holds none of the later ones.
        HalfEdge* x = b->next->next;
        // The origin of the second half-edge after b is the first vertex beyond e. The loop below
        // goes on from there to the last vertex before a, so neither end of the base becomes the
        // apex.
        HalfEdge* bestEdge = x;
        for (x = x->next; x != b; x = x->next) {
            double inCircle = InCircle(At(a), At(e), At(bestEdge->origin), At(x->origin));
            if (!mCounterClockwise) inCircle = -inCircle;  // (a, e, best) runs clockwise then
            // On a tie, when the candidate lies exactly on the circle, the later vertex wins.
            if (inCircle >= 0.0) bestEdge = x;
        }
        Vertex* best = bestEdge->origin;
        HalfEdge* nearBase = nullptr;
        // Where the apex is next to e, the edge between them is already a side of the loop. A
        // diagonal there would double it.
        if (!Joined(e, best)) {
            // e -> best stays with the base; best -> e heads the part beyond it.
            HalfEdge* diagonal = mMesh->SplitFaceAtHalfEdges(b->next, bestEdge);
            if (!diagonal) return false;
            nearBase = diagonal->twin;
        }
        HalfEdge* farBase = nullptr;
        if (!Joined(best, a)) {
            HalfEdge* diagonal = mMesh->SplitFaceAtHalfEdges(bestEdge, b);
            if (!diagonal) return false;
            farBase = diagonal->twin;  // a -> best
        }
        // Both cuts must have closed the triangle at the base. If a vertex pair was joined by an
        // edge outside this loop, no cut was made and the loop is still longer than three.
        if (b->next->next->next != b) return false;
        // The near part first, as the recursion would.
        if (farBase && mPseudoBases.Add(farBase) < 0) return false;
        if (nearBase && mPseudoBases.Add(nearBase) < 0) return false;
    }
    return true;
}

// Forces the edge between p and q into the triangulation by clearing away the edges that cross it.
// A result of false after the walk may leave the mesh partly changed, so the caller should give up
// on it.
bool KrzPolygonTriangulator::InsertConstraintEdge(Vertex* p, Vertex* q) noexcept
{
    if (!mMesh || !p || !q || p == q) return false;
    const KrzPoint2D pp = At(p), qq = At(q);
    // 1. The half-edges leaving p, none when p is on the boundary or not surrounded by triangles.
    ClearScratch();
    bool usable = true;
    for (KrzHalfEdgeMesh::VertexRotation r(*mMesh.Get(), p); !r.AtEnd(); r.Next()) {
        HalfEdge* h = r.Current();
        if (!h->twin || mMesh->FaceLoopLength(h->face) != 3) usable = false;
        if (!PushScratch(h)) return false;
    }
    if (!usable) ClearScratch();
    // 2. The wedge that holds q.
    const int count = mScratchEdges.Count();
    // For p at the origin, neighbours at (1,0) and (0,1) and q = (1,1), q is left of the first ray
    // and right of the second, giving 1 and 2. A clockwise mesh reverses the pair. Both tests are
    // strict, so a q exactly on a ray matches no wedge.
    const int before = mCounterClockwise ? 1 : 2;
    const int after = mCounterClockwise ? 2 : 1;
    HalfEdge* wedge = nullptr;
    for (int i = 0; i < count && !wedge; ++i) {
        HalfEdge* e = ScratchAt(i);
        // The modulo pairs the last half-edge with the first, closing the turn around p.
        HalfEdge* f = ScratchAt((i + 1) % count);
        if (Orientation(qq, pp, At(e->End())) == before && Orientation(qq, pp, At(f->End())) == after) wedge = e;
    }
    // Also taken when p was not usable or q lies along a ray. Nothing is inserted then, so a
    // result of true does not prove that the edge exists.
    if (!wedge) return true;
    // 3. The start triangle holds p, never q.
    if (mMesh->FaceHalfEdgeFrom(wedge->face, q) || !mMesh->FaceHalfEdgeFrom(wedge->face, p)) return false;
    // 4. Walk the crossed edges towards q.
    ClearScratch();
    // In the wedge triangle this is the edge facing p, the first one that p -> q has to cross.
    HalfEdge* crossed = wedge->next;
    for (;;) {
        if (!PushScratch(crossed)) return false;
        // The segment cannot cross more edges than there are half-edges; a longer list means the
        // walk is repeating itself.
        if (mScratchEdges.Count() > mMesh->HalfEdgeCount()) return false;
        HalfEdge* twin = crossed->twin;
        if (!twin || !twin->face) return false;
        if (mMesh->FaceHalfEdgeFrom(twin->face, q)) break;
        // Having entered the triangle through twin, the segment must leave by one of its other two
        // edges. If neither test sees a crossing, for instance through rounding, the walk has lost
        // its way.
        if (EdgeCrossesSegment(twin->next, pp, qq)) crossed = twin->next;
        else if (EdgeCrossesSegment(twin->prev, pp, qq)) crossed = twin->prev;
        else return false;
    }
    // 5. One crossing flips; more open a pseudo-polygon on either side of p -> q.
    const int crossings = mScratchEdges.Count();
    if (crossings == 1) {
        // The two triangles at this edge have p and q as their far corners, so the other diagonal
        // is the wanted edge. The lookup at the end tells whether the flip took place.
        mMesh->FlipEdge(ScratchAt(0));
    } else {
        // Each deletion joins the next triangle to the region already opened. The face of the
        // wedge has to be the one that survives, because it is split along p -> q afterwards.
        Face* merged = wedge->face;
        for (int i = 0; i < crossings; ++i) {
            if (!mMesh->DeleteEdge(ScratchAt(i))) return false;
        }
        HalfEdge* diagonal = mMesh->SplitFace(merged, p, q);
        if (!diagonal) return false;
        HalfEdge* twin = diagonal->twin;
        // The diagonal and its twin each serve as the base of their own side. Both sides are
        // filled before either result is looked at.
        const bool left = RetriangulatePseudoPolygon(diagonal->face, diagonal);
        const bool right = RetriangulatePseudoPolygon(twin->face, twin);
        if (!left || !right) return false;
    }
    // 6.
    return mMesh->HalfEdgeFromTo(p, q) != nullptr;
}

// --- Triangulate ---------------------------------------------------------------------------------

bool KrzPolygonTriangulator::InputUsable(const KrzArray<KrzPoint2D>& points, int splitIndex,
                                         const KrzArray<std::int32_t>& loopIndices,
                                         const KrzArray<std::int32_t>& loopSizes) const noexcept
{
    const int n = points.GetCount();
    // splitIndex may equal n, which leaves the leading group of InsertPoints empty.
    if (n > MaxPoints || splitIndex < 0 || splitIndex > n) return false;
    // Summed in 64 bits, so large sizes cannot wrap round to a matching total.
    std::int64_t entries = 0;
    for (std::int32_t size : loopSizes) {
        if (size < 0) return false;
        entries += size;
    }
    if (entries != loopIndices.GetCount()) return false;
    for (std::int32_t index : loopIndices) {
        if (index < 0 || index >= n) return false;
    }
    for (const KrzPoint2D& p : points) {
        // Written as a negated comparison so that NaN is refused too: every comparison with NaN is
        // false.
        if (!(std::fabs(p.x) <= MaxCoordinate) || !(std::fabs(p.y) <= MaxCoordinate)) return false;
    }
    return true;
}

// True when the points span no area: fewer than three distinct ones, or all within the tolerance
// of one line.
bool KrzPolygonTriangulator::Degenerate(const KrzArray<KrzPoint2D>& points) noexcept
{
    const int n = points.GetCount();
    if (n < 3) return true;
    // Three distinct points (exactly equal coordinates are one point).
    int second = -1;
    for (int i = 1; i < n && second < 0; ++i) {
        if (points[i] != points[0]) second = i;
    }
    if (second < 0) return true;
    bool third = false;
    // Everything before second equals points[0], so the search for a third distinct point can
    // start right after it.
    for (int i = second + 1; i < n && !third; ++i) third = points[i] != points[0] && points[i] != points[second];
    if (!third) return true;
    // All on the line through the two lexicographically smallest distinct points?
    KrzPoint2D lowest = points[0];
    for (const KrzPoint2D& p : points) {
        if (LexicographicallyLess(p, lowest)) lowest = p;
    }
    bool found = false;
    KrzPoint2D next;
    for (const KrzPoint2D& p : points) {
        if (p != lowest && (!found || LexicographicallyLess(p, next))) {
            next = p;
            found = true;
        }
    }
    KrzPoint2D direction = next - lowest;
    // With a direction of length one, the cross product below is the distance from the line. From
    // (0,0) towards (3,4) the direction is (0.6, 0.8), and the point (4,3) gives 3.2 - 1.8 = 1.4.
    direction.Normalize();
    for (const KrzPoint2D& p : points) {
        if (std::fabs(Cross(p - lowest, direction)) > kCollinearTolerance) return false;
    }
    return true;
}

// Begins a run with an empty mesh and a table of tableSize null vertices. The index map has to be
// emptied along with the mesh, since its keys are addresses of the old vertices.
bool KrzPolygonTriangulator::Reset(int tableSize) noexcept
{
    mMesh.Release();
    mVertexIndex.Clear();
    mVertexTable.Clear();
    if (!mMesh.MakeEmpty()) return false;
    Vertex* none = nullptr;
    return mVertexTable.ResizeFilled(tableSize, &none);
}

// Keeps both directions in step: the map leads from vertex to point index, the table from index to
// vertex.
bool KrzPolygonTriangulator::RecordVertex(Vertex* vertex, int index) noexcept
{
    const void* key = vertex;
    const std::int32_t value = index;
    const KrzCallbackMapInsertResult inserted = mVertexIndex.InsertUnique(&key, &value);
    if (!inserted.node) return false;
    void* slot = mVertexTable.At(index);
    if (slot) *static_cast<Vertex**>(slot) = vertex;
    return true;
}

// Gives -1 for null or an unrecorded vertex. The corners of the enclosing triangle have indices
// too, from mPointCount up, so a result that is not negative need not be an input point.
int KrzPolygonTriangulator::PointIndexOf(const Vertex* vertex) const noexcept
{
    if (!vertex) return -1;
    const void* key = vertex;
    KrzCallbackMapNode* node = mVertexIndex.Find(&key);
    if (node == mVertexIndex.End()) return -1;
    return *static_cast<const std::int32_t*>(mVertexIndex.ValueOf(node));
}

KrzPolygonTriangulator::Vertex* KrzPolygonTriangulator::VertexOfPoint(int index) const noexcept
{
    void* slot = mVertexTable.At(index);
    return slot ? *static_cast<Vertex**>(slot) : nullptr;
}

bool KrzPolygonTriangulator::BuildEnclosingTriangle(const KrzArray<KrzPoint2D>& points) noexcept
{
    // The box starts from the first point: extending the default (unbounded) one would keep it so.
    KrzRect2 box(points[0]);
    for (const KrzPoint2D& p : points) box.Extend(p);
    const KrzPoint2D c = box.Centre();
    // d is the full diagonal of the box, so every point is within d / 2 of the centre while the
    // sides of the triangle are d away. For a box from (0,0) to (3,4), d is 5, the top corner is
    // (1.5, 12) and the base lies at y = -3.
    const double d = 2.0 * c.Distance(box.HighCorner());
    const KrzPoint2D corners[3] = {{c.x, c.y + 2.0 * d},
                                   {c.x - kSquareRootOfThree * d, c.y - d},
                                   {c.x + kSquareRootOfThree * d, c.y - d}};
    Vertex* v[3];
    for (int i = 0; i < 3; ++i) {
        v[i] = mMesh->AddVertex({corners[i].x, corners[i].y, 0.0});
        // The corners take the three indices after the input points, which is why the table is
        // made n + 3 long and how Collect recognises them.
        if (!v[i] || !RecordVertex(v[i], mPointCount + i)) return false;
    }
    // Top, left, right runs counter-clockwise; exchanging the last two gives the clockwise mesh.
    Face* face = mCounterClockwise ? mMesh->AddTriangle(v[0], v[1], v[2]) : mMesh->AddTriangle(v[0], v[2], v[1]);
    return face != nullptr;
}

bool KrzPolygonTriangulator::InsertPoints(const KrzArray<KrzPoint2D>& points, int splitIndex) noexcept
{
    // The first point is put into the first face without a search, which holds only while the
    // enclosing triangle is the sole face.
    if (mMesh->FaceCount() != 1) return false;
    const int n = points.GetCount();
    Face* lastFace = nullptr;
    bool first = true;
    auto insert = [&](int index) {
        const KrzPoint2D& p = points[index];
        Face* face = first ? mMesh->FirstFace() : LocateTriangle(p, lastFace);
        if (!face) return false;
        Vertex* vertex = mMesh->SplitFaceAtPoint(face, {p.x, p.y, 0.0});
        if (!vertex || !RecordVertex(vertex, index)) return false;
        // Neighbouring input points tend to lie close together, so the next walk starts from a
        // face at the vertex just placed.
        lastFace = vertex->edge->face;
        // After the first point the facing edges are the sides of the enclosing triangle. They
        // have no twin and cannot flip.
        if (first) {
            first = false;
            return true;
        }
        // The half-edges around the vertex are copied out first, because flips change the very
        // rotation that would be iterated.
        ClearScratch();
        for (KrzHalfEdgeMesh::VertexRotation r(*mMesh.Get(), vertex); !r.AtEnd(); r.Next()) {
            if (!PushScratch(r.Current())) return false;
        }
        bool outcome = true;
        for (int i = 0; i < mScratchEdges.Count(); ++i) outcome = LegalizeEdge(ScratchAt(i)->next, vertex);
        return outcome;
    };
    // Points from splitIndex on go in first, then every fifth of the leading ones, then the rest.
    // With splitIndex 12 and n 15 the order is 12, 13, 14, then 0, 5, 10, then 1, 2, 3, 4, 6 and
    // so on.
    for (int i = splitIndex; i < n; ++i) {
        if (!insert(i)) return false;
    }
    for (int i = 0; i < splitIndex; i += 5) {
        if (!insert(i)) return false;
    }
    for (int i = 0; i < splitIndex; ++i) {
        if (i % 5 != 0 && !insert(i)) return false;
    }
    return true;
}

bool KrzPolygonTriangulator::RecoverLoops(const KrzArray<std::int32_t>& loopIndices,
                                          const KrzArray<std::int32_t>& loopSizes) noexcept
{
    int offset = 0;
    for (std::int32_t size : loopSizes) {
        // Joins consecutive entries only. A closed loop must repeat its first entry at the end, or
        // its last side is not recovered.
        for (int k = 0; k + 1 < size; ++k) {
            const int from = loopIndices[offset + k];
            const int to = loopIndices[offset + k + 1];
            if (from == to) continue;
            Vertex* p = VertexOfPoint(from);
            Vertex* q = VertexOfPoint(to);
            if (mMesh->HalfEdgeFromTo(p, q)) continue;
            // A lone segment that cannot go in does not spoil the polygon.
            if (!InsertConstraintEdge(p, q) && size != 2) return false;
        }
        offset += size;
    }
    return true;
}

// Deletes the faces on the outer side of each closed loop. That side follows from the direction of
// the loop against the winding of the mesh, so a hole has to run opposite to the outline for its
// inside to be removed.
bool KrzPolygonTriangulator::RemoveExterior(const KrzArray<std::int32_t>& loopIndices,
                                            const KrzArray<std::int32_t>& loopSizes) noexcept
{
    KrzCallbackMap marks(&KrzPointerToBoolMapOps);
    const std::int64_t limit = std::int64_t(mMesh->HalfEdgeCount()) + 2;
    int offset = 0;
    for (std::int32_t size : loopSizes) {
        const std::int32_t* e = loopIndices.GetAddressAt(offset);
        offset += size;
        // Three corners plus the repeated first entry make four. Open chains and lone segments
        // have no outer side and are left out.
        if (size < 4 || e[0] != e[size - 1]) continue;
        // The closing entry repeats the first, which is met as the first.
        for (int k = 0; k + 1 < size; ++k) {
            // For the loop 7, 8, 9, 3, 7 the vertex 7 at k = 0 has the neighbours 3 and 8. The
            // entry before the last is taken, as the last is 7 itself.
            Vertex* u = VertexOfPoint(e[k == 0 ? size - 2 : k - 1]);
            Vertex* v = VertexOfPoint(e[k]);
            Vertex* w = VertexOfPoint(e[k + 1]);
            HalfEdge* in = mMesh->HalfEdgeFromTo(u, v);
            HalfEdge* out = mMesh->HalfEdgeFromTo(v, w);
            if (!in || !out || !in->twin) continue;
            // The faces of the exterior angle at v: from v -> u forward up to v -> w.
            HalfEdge* x = in->twin;
            for (std::int64_t steps = 0; x && x != out && steps < limit; ++steps) {
                const void* key = x->face;
                if (x->face && !marks.InsertUnique(&key).node) return false;
                // The previous half-edge ends at v, so its twin leaves v again: one step of the
                // turn around v. The turn stops at out without marking its face, which is on the
                // inner side.
                x = x->prev ? x->prev->twin : nullptr;
            }
        }
    }
    // The marks come in address order, as the mesh's one-pass deletion wants them.
    KrzArray<Face*> doomed;
    // Reserving up front is what lets the additions below go unchecked.
    if (marks.Size() > 0 && !doomed.Reserve(marks.Size())) return false;
    for (KrzCallbackMapNode* node = marks.Begin(); node != marks.End(); node = KrzCallbackMap::Next(node)) {
        doomed.Add(*static_cast<Face**>(marks.KeyOf(node)));
    }
    return mMesh->DeleteFaces(doomed.GetAddressAt(0), doomed.GetCount());
}

bool KrzPolygonTriangulator::Collect(KrzArray<std::int32_t>& output) const noexcept
{
    const std::int64_t faces = mMesh->FaceCount();
    // The product is formed in 64 bits and compared before it is narrowed to int.
    if (faces > 0 && (3 * faces > INT32_MAX || !output.Reserve(int(3 * faces)))) return false;
    for (const Face* face = mMesh->FirstFace(); face; face = face->next) {
        const HalfEdge* h = face->first;
        if (!h || h->next->next->next != h) continue;
        const int a = PointIndexOf(h->origin);
        const int b = PointIndexOf(h->next->origin);
        const int c = PointIndexOf(h->prev->origin);
        // Drops triangles that touch a corner of the enclosing triangle: with 10 points those
        // corners are 10, 11 and 12. Such faces may still be in the mesh after RemoveExterior.
        if (a < 0 || a >= mPointCount || b < 0 || b >= mPointCount || c < 0 || c >= mPointCount) continue;
        output.Add(a);
        output.Add(b);
        output.Add(c);
    }
    return output.GetCount() > 0;
}

// Runs the stages in a fixed order: enclosing triangle, points, loop edges, outer faces, output.
// Each needs what the one before left in the mesh, and the first failure stops the chain. The
// output holds three point indices per triangle. Degenerate points give true with an empty output,
// so callers must check the count as well.
bool KrzPolygonTriangulator::Triangulate(const KrzArray<KrzPoint2D>& points, int splitIndex,
                                         const KrzArray<std::int32_t>& loopIndices,
                                         const KrzArray<std::int32_t>& loopSizes, bool counterClockwise,
                                         KrzArray<std::int32_t>& output) noexcept
{
    Empty(output);
    mPointCount = points.GetCount();
    mCounterClockwise = counterClockwise;
    if (!InputUsable(points, splitIndex, loopIndices, loopSizes)) return false;
    const int n = mPointCount;
    // Three points are their own triangle, output as 0, 1, 2 in input order whatever the loops or
    // the winding say. The mesh and the index tables are still filled, so the operations further
    // down can work on it.
    if (n == 3) {
        if (!Reset(n + 3)) return false;
        Vertex* v[3];
        for (int i = 0; i < 3; ++i) {
            v[i] = mMesh->AddVertex({points[i].x, points[i].y, 0.0});
            if (!v[i] || !RecordVertex(v[i], i)) return false;
        }
        if (!mMesh->AddTriangle(v[0], v[1], v[2]) || !output.Reserve(3)) return false;
        output.Add(0);
        output.Add(1);
        output.Add(2);
        return true;
    }
    if (Degenerate(points)) return true;
    const bool built = Reset(n + 3) && BuildEnclosingTriangle(points) && InsertPoints(points, splitIndex) &&
                       RecoverLoops(loopIndices, loopSizes) && RemoveExterior(loopIndices, loopSizes) &&
                       Collect(output);
    // Collect may have written some triangles before it failed; the caller gets all or nothing.
    if (!built) Empty(output);
    return built;
}

// Flattens the points onto the plane of the first loop and triangulates them there. The output
// indices refer to the 3D points directly, because the flat array keeps their order.
bool KrzPolygonTriangulator::TriangulatePolygon3D(const KrzPoint3D* points, int pointCount,
                                                  const KrzArray<std::int32_t>& loopIndices,
                                                  const KrzArray<std::int32_t>& loopSizes,
                                                  KrzArray<std::int32_t>& output) noexcept
{
    Empty(output);
    if (!points || pointCount <= 2 || pointCount > MaxPoints || loopSizes.GetCount() < 1) return false;
    const int firstSize = loopSizes[0];
    if (firstSize < 0 || firstSize > loopIndices.GetCount()) return false;
    // Only the first loop is read before Triangulate, which checks the indices of all loops
    // itself.
    for (int i = 0; i < firstSize; ++i) {
        if (loopIndices[i] < 0 || loopIndices[i] >= pointCount) return false;
    }
    KrzPoint3D newell;
    for (int i = 0; i + 1 < firstSize; ++i) {
        const KrzPoint3D& j = points[loopIndices[i]];
        const KrzPoint3D& k = points[loopIndices[i + 1]];
        newell.x += (j.z + k.z) * (k.y - j.y);
        newell.y += (k.z - j.z) * (j.x + k.x);
        newell.z += (j.y + k.y) * (k.x - j.x);
    }
    // The sums come out opposite to the right-hand rule. A unit square running counter-clockwise
    // in the xy plane gives z = -2, so the negation makes its normal point up.
    const KrzUnitVector3D normal(-newell);
    // A first loop without area has no direction to offer, and there is no plane to project onto.
    if (!normal.IsValid()) return false;
    const KrzPoint3D u = normal.Perpendicular();
    const KrzPoint3D v = normal.Cross(u);
    const KrzPlaneFrame3D frame(KrzPoint3D(), normal, u, v);
    KrzArray<KrzPoint2D> flat;
    if (!flat.Reserve(pointCount)) return false;
    for (int i = 0; i < pointCount; ++i) {
        double a = 0.0, b = 0.0;
        PlaneFrameCoordinates(points[i], frame, a, b);
        flat.Add(KrzPoint2D(a, b));
    }
    double area = 0.0;
    // Twice the signed area of the first loop. Only the sign matters: it sets the winding of the
    // mesh, so that the inside of the outline is on the side that RemoveExterior keeps.
    for (int i = 0; i + 1 < firstSize; ++i) area += Cross(flat[loopIndices[i]], flat[loopIndices[i + 1]]);
    return Triangulate(flat, 0, loopIndices, loopSizes, area > 0.0, output);
}

// Five entries give (0,1,2), (0,2,3) and (0,3,4) by position, nine indices in all. No geometry is
// examined, so the fan covers the polygon properly only if every corner can be seen from the
// first, as in a convex one. The output is emptied before the entries are read and must be a
// different array.
bool KrzPolygonTriangulator::TriangulateFan(const KrzArray<std::int32_t>& entries, KrzArray<std::int32_t>& output) noexcept
{
    const int n = entries.GetCount();
    if (n < 3) return false;
    Empty(output);
    if (!output.Reserve(3 * (n - 2))) return false;
    for (int k = 2; k < n; ++k) {
        output.Add(entries[0]);
        output.Add(entries[k - 1]);
        output.Add(entries[k]);
    }
    return true;
}

// --- further operations --------------------------------------------------------------------------

bool KrzPolygonTriangulator::DiagonalsCross(const HalfEdge* edge) const noexcept
{
    if (!edge || !edge->twin || !edge->prev || !edge->twin->prev) return false;
    const KrzPoint2D a = At(edge->origin), b = At(edge->twin->origin);
    const KrzPoint2D c = At(edge->prev->origin), d = At(edge->twin->prev->origin);
    // Opposite sides, one of the two allowed to lie on the line.
    return Orientation(a, c, d) != Orientation(b, c, d) && Orientation(c, a, b) != Orientation(d, a, b);
}

bool KrzPolygonTriangulator::IsLoopEdge(const HalfEdge* edge, const KrzArray<std::int32_t>& loopIndices,
                                        const KrzArray<std::int32_t>& loopSizes) const noexcept
{
    if (!edge || !edge->origin || !edge->End()) return false;
    const int a = PointIndexOf(edge->origin);
    const int b = PointIndexOf(edge->End());
    // The corners of the enclosing triangle are let through here, but no valid loop names them, so
    // they match nothing.
    if (a < 0 || b < 0 || a == b || a >= mPointCount + 3 || b >= mPointCount + 3) return false;
    int offset = 0;
    for (std::int32_t size : loopSizes) {
        if (size < 0 || std::int64_t(offset) + size > loopIndices.GetCount()) return false;
        const std::int32_t* e = loopIndices.GetAddressAt(offset);
        offset += size;
        // Both ends are tried because a closed loop lists its first point twice. In 7, 8, 9, 7 the
        // edge between 7 and 9 is missed from 7, whose first occurrence is followed by 8, but
        // found from 9.
        for (int end = 0; end < 2; ++end) {
            const int mine = end == 0 ? a : b;
            const int other = end == 0 ? b : a;
            for (int k = 0; k < size; ++k) {
                if (e[k] != mine) continue;
                if ((k > 0 && e[k - 1] == other) || (k + 1 < size && e[k + 1] == other)) return true;
                break;  // only the first occurrence counts
            }
        }
    }
    return false;
}

// Puts a vertex on the edge and joins it to the far corner on each side, so that two triangles
// become four. On the boundary only the one face is divided.
KrzPolygonTriangulator::Vertex* KrzPolygonTriangulator::SplitEdgeAndConnect(HalfEdge* edge,
                                                                            const KrzPoint2D& position) noexcept
{
    if (!mMesh || !edge) return nullptr;
    // The far corners and faces are read before the split, which puts a new half-edge next to this
    // one and so changes what prev and twin lead to.
    HalfEdge* twin = edge->twin;
    Vertex* opposite = edge->prev ? edge->prev->origin : nullptr;
    Vertex* beyond = twin && twin->prev ? twin->prev->origin : nullptr;
    Face* face = edge->face;
    Face* other = twin ? twin->face : nullptr;
    Vertex* v = mMesh->SplitEdge(edge, {position.x, position.y, 0.0});
    if (!v) return nullptr;
    if (opposite) mMesh->SplitFace(face, v, opposite);
    if (beyond && other) mMesh->SplitFace(other, v, beyond);
    return v;
}

bool KrzPolygonTriangulator::FaceCorners(const Face* face, KrzPoint2D* corners) const noexcept
{
    if (!face || !face->first || !corners) return false;
    const HalfEdge* h = face->first;
    // Reads exactly three corners, so the caller must provide room for three; a longer loop would
    // be cut short.
    for (int i = 0; i < 3; ++i, h = h->next) corners[i] = At(h->origin);
    return true;
}

bool KrzPolygonTriangulator::FaceCorners(const Face* face, KrzArray<KrzPoint2D>& corners,
                                         KrzArray<HalfEdge*>& halfEdges) const noexcept
{
    Empty(corners);
    Empty(halfEdges);
    if (!mMesh || !face) return false;
    // Works for loops of any length. The two arrays run in parallel: corners[i] is the origin of
    // halfEdges[i].
    const int length = mMesh->FaceLoopLength(face);
    HalfEdge* h = face->first;
    for (int i = 0; i < length; ++i, h = h->next) {
        if (corners.Add(At(h->origin)) < 0 || halfEdges.Add(h) < 0) return false;
    }
    return true;
}

bool KrzPolygonTriangulator::VertexFan(const Vertex* vertex, KrzArray<HalfEdge*>& fan) const noexcept
{
    Empty(fan);
    if (!mMesh) return false;
    for (KrzHalfEdgeMesh::VertexRotation r(*mMesh.Get(), vertex); !r.AtEnd(); r.Next()) {
        if (fan.Add(r.Current()) < 0) return false;
    }
    return true;
}

// Adds to marks without emptying it, so several loops can be gathered in one map. The map must
// take face pointers as keys and bool as values.
bool KrzPolygonTriangulator::MarkFacesAroundLoop(const KrzArray<Vertex*>& loop, KrzCallbackMap& marks) const noexcept
{
    if (!mMesh) return false;
    for (const Vertex* vertex : loop) {
        for (KrzHalfEdgeMesh::VertexRotation r(*mMesh.Get(), vertex); !r.AtEnd(); r.Next()) {
            // A half-edge on the open side of the boundary may have no face, and null must not
            // become a key.
            const void* key = r.Current()->face;
            const bool unmarked = false;
            if (key && !marks.InsertUnique(&key, &unmarked).node) return false;
        }
    }
    return true;
}

bool KrzPolygonTriangulator::ContainsVertex(const Vertex* vertex) const noexcept
{
    if (!mMesh || !vertex) return false;
    // Compares addresses only and never reads through the argument, so a pointer to a vertex that
    // has since been deleted can be asked about.
    for (const Vertex* v = mMesh->FirstVertex(); v; v = v->next) {
        if (v == vertex) return true;
    }
    return false;
}

// Also true without a mesh or without faces, so it does not tell whether there is anything to
// draw.
bool KrzPolygonTriangulator::AllTriangles() const noexcept
{
    if (!mMesh) return true;
    for (const Face* face = mMesh->FirstFace(); face; face = face->next) {
        if (mMesh->FaceLoopLength(face) != 3) return false;
    }
    return true;
}

} // namespace krzsdk
