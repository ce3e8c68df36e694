/*
 * Exercises the half-edge mesh by building small meshes in memory, editing them and checking the
 * result. One helper walks the vertex, half-edge and face lists and returns the name of the first
 * broken rule. Another turns a mesh into a list of integers, so that two meshes, or one mesh
 * before and after a call, compare with a plain equality. A third lays out the triangle grid that
 * many tests start from. The first tests use hand-countable meshes with exact numbers, later ones
 * copy meshes, run long random edit sequences and make allocations fail. Every test builds its own
 * meshes, so none depends on another.
 */
#include "scene/attributes/KrzHalfEdgeMesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "scene/attributes/KrzCallbackMap.h"

#include "KrzTestAllocHooks.h"

using namespace krzsdk;
using krztest::KrzAllocFailurePause;
using krztest::KrzFailEachAllocation;

namespace {

using Mesh = KrzHalfEdgeMesh;
using Vertex = Mesh::Vertex;
using HalfEdge = Mesh::HalfEdge;
using Face = Mesh::Face;

// Every invariant the edits promise; an empty text when all hold.
std::string Violations(const Mesh& mesh)
{
    // The sets collect the addresses reachable through the three lists. Later checks look a
    // pointer up here before following it, so a link to a deleted record is reported instead of
    // being dereferenced.
    std::set<const Vertex*> vertices;
    std::set<const HalfEdge*> halfEdges;
    std::set<const Face*> faces;
    const Vertex* lastVertex = nullptr;
    for (const Vertex* v = mesh.FirstVertex(); v; v = v->next) {
        // The first record must have a null prev, and each later one must point back to the record
        // just visited.
        if (v->prev != lastVertex) return "vertex list links";
        // A failed insert means the list has run into itself. Returning here also ends a walk that
        // would otherwise go round forever.
        if (!vertices.insert(v).second) return "vertex listed twice";
        lastVertex = v;
    }
    const HalfEdge* lastHalfEdge = nullptr;
    for (const HalfEdge* h = mesh.FirstHalfEdge(); h; h = h->listNext) {
        if (h->listPrev != lastHalfEdge) return "half-edge list links";
        if (!halfEdges.insert(h).second) return "half-edge listed twice";
        lastHalfEdge = h;
    }
    const Face* lastFace = nullptr;
    for (const Face* f = mesh.FirstFace(); f; f = f->next) {
        if (f->prev != lastFace) return "face list links";
        if (!faces.insert(f).second) return "face listed twice";
        lastFace = f;
    }
    // The mesh keeps its counts apart from the lists, so an edit that unlinks a record but forgets
    // the counter shows up here.
    if (int(vertices.size()) != mesh.VertexCount() || int(halfEdges.size()) != mesh.HalfEdgeCount() ||
        faces.size() != mesh.FaceCount())
        return "counts";
    // Counts the half-edges that really start at each vertex, to be compared with the stored
    // outgoing counts below.
    std::map<const Vertex*, int> leaving;
    for (const HalfEdge* h : halfEdges) {
        if (!vertices.count(h->origin)) return "origin not in the mesh";
        ++leaving[h->origin];
        // The null tests come first because the comparisons after them read through next and prev.
        if (!h->next || !h->prev || h->next->prev != h || h->prev->next != h) return "loop links";
        if (!faces.count(h->face)) return "face not in the mesh";
        const HalfEdge* x = h;
        // The step limit stops a walk that enters a loop not containing h. No loop can be longer
        // than the number of half-edges, so passing the limit proves that this one does not close.
        size_t steps = 0;
        do {
            // Every half-edge of a loop has to name the same face. An edit that splits or merges
            // faces must therefore relabel the whole part that changes hands.
            if (x->face != h->face) return "loop of two faces";
            x = x->next;
        } while (x != h && ++steps <= halfEdges.size());
        if (x != h) return "loop does not close";
        if (h->twin) {
            // Membership is tested before twin->twin is read. The last condition catches a
            // half-edge paired with itself, which the symmetry test alone would accept.
            if (!halfEdges.count(h->twin) || h->twin->twin != h || h->twin == h) return "twin not symmetric";
            // Only one end is compared here. The other is covered when the loop reaches the twin
            // and makes the same test from its side.
            if (h->twin->origin != h->End()) return "twins not opposite";
        }
    }
    for (const Face* f : faces) {
        // A face without a loop is not allowed: its first half-edge must exist, be listed and
        // belong to that face.
        if (!f->first || !halfEdges.count(f->first) || f->first->face != f) return "face first";
    }
    for (const Vertex* v : vertices) {
        // For a vertex that no half-edge leaves, the lookup creates an entry of 0, so an isolated
        // vertex must store an outgoing count of 0.
        if (v->outgoing != leaving[v]) return "outgoing count";
        if (v->edge && (!halfEdges.count(v->edge) || v->edge->origin != v)) return "vertex edge does not leave it";
        // A null edge is legal for isolated vertices only. Otherwise a search starting from the
        // vertex would miss the half-edges that leave it.
        if (!v->edge && leaving[v] > 0) return "vertex edge missing";
    }
    return "";
}

// A structural fingerprint: every half-edge as indices of its origin, next, prev, twin and face.
std::vector<int> Fingerprint(const Mesh& mesh)
{
    // Numbers run on through the three lists: a lone triangle has vertices 0 to 2, half-edges 3 to
    // 5 and face 6. Equal prints therefore mean equal list order as well as equal links, whatever
    // the addresses. Coordinates and outgoing counts are not part of the print.
    std::map<const void*, int> index;
    int n = 0;
    for (const Vertex* v = mesh.FirstVertex(); v; v = v->next) index[v] = n++;
    for (const HalfEdge* h = mesh.FirstHalfEdge(); h; h = h->listNext) index[h] = n++;
    for (const Face* f = mesh.FirstFace(); f; f = f->next) index[f] = n++;
    // Null gets a number no record can have, so a missing twin differs from a link to record 0.
    index[nullptr] = -1;
    std::vector<int> print;
    // Each vertex adds one number, each half-edge five and each face one, so a lone triangle gives
    // 3 + 15 + 1 = 19 numbers.
    for (const Vertex* v = mesh.FirstVertex(); v; v = v->next) print.push_back(index[v->edge]);
    for (const HalfEdge* h = mesh.FirstHalfEdge(); h; h = h->listNext) {
        for (const void* p : {static_cast<const void*>(h->origin), static_cast<const void*>(h->next),
                              static_cast<const void*>(h->prev), static_cast<const void*>(h->twin),
                              static_cast<const void*>(h->face)})
            print.push_back(index[p]);
    }
    for (const Face* f = mesh.FirstFace(); f; f = f->next) print.push_back(index[f->first]);
    return print;
}

// A rows x columns grid of vertices cut into counter-clockwise triangles, all inner edges twinned.
std::vector<Vertex*> TriangleGrid(Mesh& mesh, int rows, int columns)
{
    // Vertices are returned row by row, so the one in row r and column c has index r * columns +
    // c. In a 3 x 3 grid the centre is v[4] and its right neighbour v[5].
    std::vector<Vertex*> v;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) v.push_back(mesh.AddVertex({double(c), double(r), 0.0}));
    }
    for (int r = 0; r + 1 < rows; ++r) {
        for (int c = 0; c + 1 < columns; ++c) {
            // The first cell of a 3 x 3 grid has a = 0, b = 1, d = 3 and e = 4, which gives the
            // triangles (0, 1, 4) and (0, 4, 3). They share the diagonal from a to e, walked in
            // opposite directions, so its half-edges can pair.
            Vertex* a = v[size_t(r * columns + c)];
            Vertex* b = v[size_t(r * columns + c + 1)];
            Vertex* d = v[size_t((r + 1) * columns + c)];
            Vertex* e = v[size_t((r + 1) * columns + c + 1)];
            mesh.AddTriangle(a, b, e);
            mesh.AddTriangle(a, e, d);
        }
    }
    return v;
}

// Counts half-edges and not edges, so one paired edge adds 2.
int Twinned(const Mesh& mesh)
{
    int count = 0;
    for (const HalfEdge* h = mesh.FirstHalfEdge(); h; h = h->listNext) count += h->twin != nullptr;
    return count;
}

// The link is a parameter, so the same walk serves the mesh lists and a face's loop. On a list it
// returns null when n runs past the end; on a loop it goes round, so step 3 in a triangle is the
// first half-edge again.
template <typename T>
T* Nth(T* first, int n, T* T::*link)
{
    for (; first && n > 0; --n) first = first->*link;
    return first;
}

} // namespace

// Two half-edges pair only when they run in opposite directions between the same vertices. Two
// triangles of the same winding stay unpaired, although all their edges coincide.
TEST(KrzHalfEdgeMesh, TwinsOnlyInOppositeWinding)
{
    Mesh mesh;
    Vertex* a = mesh.AddVertex({0, 0, 0});
    Vertex* b = mesh.AddVertex({1, 0, 0});
    Vertex* c = mesh.AddVertex({0, 1, 0});
    ASSERT_NE(mesh.AddTriangle(a, b, c), nullptr);
    ASSERT_NE(mesh.AddTriangle(a, b, c), nullptr);
    EXPECT_EQ(Twinned(mesh), 0);
    ASSERT_NE(mesh.AddTriangle(a, c, b), nullptr);
    // There are nine half-edges now. The three of the reversed triangle pair with three of the
    // other six, and the remaining three stay without a twin.
    EXPECT_EQ(Twinned(mesh), 6);  // the reversed one pairs all three of its half-edges
    EXPECT_EQ(Violations(mesh), "");
    // A repeated corner, a null corner and a polygon of two corners are all refused, and the face
    // count below shows that none of them left a face behind.
    EXPECT_EQ(mesh.AddTriangle(a, a, b), nullptr);
    EXPECT_EQ(mesh.AddTriangle(a, nullptr, b), nullptr);
    Vertex* two[2] = {a, b};
    EXPECT_EQ(mesh.AddPolygon(two, 2), nullptr);
    EXPECT_EQ(mesh.FaceCount(), 3u);
}

TEST(KrzHalfEdgeMesh, QueriesAnswerFromLoopsAndRotations)
{
    Mesh mesh;
    std::vector<Vertex*> v = TriangleGrid(mesh, 3, 3);  // 8 triangles around the centre v[4]
    EXPECT_EQ(Violations(mesh), "");
    // Of the eight triangles, the two at the corners v[2] and v[6] do not touch the centre. The
    // other six each send one half-edge out of it.
    EXPECT_EQ(mesh.OutgoingCount(v[4]), 6);
    EXPECT_FALSE(mesh.IsBoundaryVertex(v[4]));
    EXPECT_TRUE(mesh.IsBoundaryVertex(v[0]));
    HalfEdge* centreToRight = mesh.HalfEdgeFromTo(v[4], v[5]);
    ASSERT_NE(centreToRight, nullptr);
    EXPECT_EQ(centreToRight->End(), v[5]);
    EXPECT_EQ(mesh.HalfEdgeFromTo(v[0], v[8]), nullptr);
    EXPECT_EQ(mesh.FaceLoopLength(centreToRight->face), 3);
    EXPECT_EQ(mesh.FaceHalfEdgeFrom(centreToRight->face, v[4]), centreToRight);
    // This finds the half-edge of the first face that borders the second. Here that is the one
    // whose twin lies in the other triangle on the edge v[4]-v[5].
    EXPECT_EQ(mesh.FaceHalfEdgeTowards(centreToRight->face, centreToRight->twin->face), centreToRight);
    Face* around = mesh.FaceAroundVertexWith(v[0], v[4]);
    ASSERT_NE(around, nullptr);
    EXPECT_NE(mesh.FaceHalfEdgeFrom(around, v[0]), nullptr);
    EXPECT_EQ(mesh.FaceAroundVertexWith(v[0], v[8]), nullptr);
    EXPECT_EQ(Mesh::CommonVertex(centreToRight, centreToRight->next), v[5]);
    // A half-edge and its twin share both ends, so there is no single common vertex and the answer
    // is null.
    EXPECT_EQ(Mesh::CommonVertex(centreToRight, centreToRight->twin), nullptr);
    EXPECT_TRUE(Mesh::HalfEdgeHasVertex(centreToRight, v[5]));
    EXPECT_FALSE(Mesh::HalfEdgeHasVertex(centreToRight, v[0]));
    HalfEdge* out = nullptr;
    HalfEdge* in = nullptr;
    // v[1] is in the middle of the bottom row: the boundary leaves it towards v[2] and arrives
    // from v[0]. The inner vertex v[4] has no such pair, and the call below returns false.
    ASSERT_TRUE(mesh.BoundaryHalfEdges(v[1], out, in));
    EXPECT_EQ(out->origin, v[1]);
    EXPECT_EQ(out->twin, nullptr);
    EXPECT_EQ(in->End(), v[1]);
    EXPECT_EQ(in->twin, nullptr);
    EXPECT_FALSE(mesh.BoundaryHalfEdges(v[4], out, in));
    KrzArray<KrzPoint3D> corners;
    ASSERT_TRUE(mesh.FaceCorners(centreToRight->face, corners));
    ASSERT_EQ(corners.GetCount(), 3);
    // The corners start at the face's first half-edge. The triangle was added as (v[4], v[5],
    // v[8]), so the centre at (1, 1, 0) comes first.
    EXPECT_EQ(corners[0], (KrzPoint3D{1, 1, 0}));
}

TEST(KrzHalfEdgeMesh, RotationReversesAtTheBoundaryAndMeetsEachHalfEdgeOnce)
{
    // An open fan of three triangles around v, entered from the middle one.
    Mesh mesh;
    Vertex* v = mesh.AddVertex({0, 0, 0});
    Vertex* n[4] = {mesh.AddVertex({1, 0, 0}), mesh.AddVertex({1, 1, 0}), mesh.AddVertex({0, 1, 0}),
                    mesh.AddVertex({-1, 1, 0})};
    // The middle triangle is added first so that v's edge points into the middle of the fan. The
    // rotation then cannot reach every half-edge in one direction.
    mesh.AddTriangle(v, n[1], n[2]);
    mesh.AddTriangle(v, n[0], n[1]);
    mesh.AddTriangle(v, n[2], n[3]);
    ASSERT_EQ(v->edge->End(), n[1]);
    std::vector<Vertex*> ends;
    bool reversed = false;
    for (Mesh::VertexRotation r(mesh, v); !r.AtEnd(); r.Next()) {
        ends.push_back(r.Current()->End());
        reversed = reversed || !r.Forward();
    }
    EXPECT_TRUE(reversed);
    // From n[1] the rotation goes on to n[2], meets the boundary, and picks up n[0] on the other
    // side of the start. n[3] is missing because the only half-edge between it and v runs towards
    // v.
    EXPECT_EQ(ends, (std::vector<Vertex*>{n[1], n[2], n[0]}));
    // From the boundary no reversal is needed.
    ends.clear();
    for (Mesh::VertexRotation r = mesh.BoundaryRotation(v); !r.AtEnd(); r.Next()) {
        ends.push_back(r.Current()->End());
        EXPECT_TRUE(r.Forward());
    }
    EXPECT_EQ(ends, (std::vector<Vertex*>{n[0], n[1], n[2]}));
}

TEST(KrzHalfEdgeMesh, SplitsAndFlips)
{
    Mesh mesh;
    Vertex* a = mesh.AddVertex({0, 0, 0});
    Vertex* b = mesh.AddVertex({2, 0, 0});
    Vertex* c = mesh.AddVertex({0, 2, 0});
    Face* triangle = mesh.AddTriangle(a, b, c);
    Vertex* p = mesh.SplitFaceAtPoint(triangle, {0.5, 0.5, 0});
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(mesh.FaceCount(), 3u);
    // The three outer half-edges stay, and each of the three new inner edges adds a pair: 3 + 6 =
    // 9, of which 6 are twinned.
    EXPECT_EQ(mesh.HalfEdgeCount(), 9);
    EXPECT_EQ(mesh.VertexCount(), 4);
    EXPECT_EQ(mesh.OutgoingCount(p), 3);
    EXPECT_EQ(Twinned(mesh), 6);
    EXPECT_EQ(p->edge->face, triangle);  // the first triangle keeps the face record
    EXPECT_EQ(Violations(mesh), "");

    // A quad split by a diagonal: the diagonal stays in the face and heads it.
    Mesh quad;
    Vertex* q[4] = {quad.AddVertex({0, 0, 0}), quad.AddVertex({1, 0, 0}), quad.AddVertex({1, 1, 0}),
                    quad.AddVertex({0, 1, 0})};
    Face* f = quad.AddQuad(q[0], q[1], q[2], q[3]);
    EXPECT_EQ(quad.SplitFace(f, q[0], q[1]), nullptr);  // neighbours
    HalfEdge* diagonal = quad.SplitFace(f, q[0], q[2]);
    ASSERT_NE(diagonal, nullptr);
    EXPECT_EQ(diagonal->origin, q[0]);
    EXPECT_EQ(diagonal->End(), q[2]);
    EXPECT_EQ(f->first, diagonal);
    EXPECT_EQ(quad.FaceHalfEdgeFrom(f, q[2]), diagonal->next);  // the part from q2 on to q0
    // f keeps the loop q0, q2, q3, so q1 now belongs only to the face on the diagonal's twin.
    EXPECT_EQ(quad.FaceHalfEdgeFrom(f, q[1]), nullptr);
    EXPECT_EQ(quad.FaceLoopLength(diagonal->twin->face), 3);
    EXPECT_EQ(diagonal->twin->face->first, diagonal->twin);
    EXPECT_EQ(Violations(quad), "");

    // The flip turns q0-q2 into q1-q3 and reuses both half-edges and faces.
    const int halfEdges = quad.HalfEdgeCount();
    ASSERT_TRUE(quad.FlipEdge(diagonal));
    EXPECT_EQ(quad.HalfEdgeCount(), halfEdges);
    EXPECT_TRUE((diagonal->origin == q[1] && diagonal->End() == q[3]) ||
                (diagonal->origin == q[3] && diagonal->End() == q[1]));
    EXPECT_EQ(f->first, diagonal);
    EXPECT_EQ(Violations(quad), "");
    // After the flip the next half-edge is a side of the quad. It has no second triangle whose far
    // corner a flip could use.
    EXPECT_FALSE(quad.FlipEdge(diagonal->next));  // a boundary edge
}

// Flipping a-b would join c and d, which already share an edge, and the mesh would get a second
// edge between the same two vertices. The fingerprint shows that the refusal comes before the
// first link is changed.
TEST(KrzHalfEdgeMesh, RefusedFlipChangesNothing)
{
    // Triangles (a, b, c) and (b, a, d) with c and d already joined by the third triangle around a.
    Mesh mesh;
    Vertex* a = mesh.AddVertex({0, 0, 0});
    Vertex* b = mesh.AddVertex({2, -1, 0});
    Vertex* c = mesh.AddVertex({0, 2, 0});
    Vertex* d = mesh.AddVertex({-2, -1, 0});
    mesh.AddTriangle(a, b, c);
    mesh.AddTriangle(b, a, d);
    mesh.AddTriangle(a, c, d);
    ASSERT_NE(mesh.HalfEdgeFromTo(c, d), nullptr);
    HalfEdge* ab = mesh.HalfEdgeFromTo(a, b);
    ASSERT_NE(ab, nullptr);
    ASSERT_NE(ab->twin, nullptr);
    const std::vector<int> before = Fingerprint(mesh);
    EXPECT_FALSE(mesh.FlipEdge(ab));
    EXPECT_EQ(Fingerprint(mesh), before);
}

TEST(KrzHalfEdgeMesh, DeletionsLeaveBoundariesBehind)
{
    Mesh mesh;
    Vertex* a = mesh.AddVertex({0, 0, 0});
    Vertex* b = mesh.AddVertex({1, 0, 0});
    Vertex* c = mesh.AddVertex({0, 1, 0});
    Vertex* d = mesh.AddVertex({1, -1, 0});
    Face* first = mesh.AddTriangle(a, b, c);
    Face* second = mesh.AddTriangle(b, a, d);
    HalfEdge* ab = mesh.HalfEdgeFromTo(a, b);
    ASSERT_NE(ab->twin, nullptr);
    ASSERT_TRUE(mesh.DeleteFace(second));
    // The surviving neighbour must drop its twin link, or it would point at a deleted half-edge.
    EXPECT_EQ(ab->twin, nullptr);
    EXPECT_EQ(mesh.FaceCount(), 1u);
    EXPECT_EQ(mesh.HalfEdgeCount(), 3);
    // Deleting a face keeps its vertices. d stays in the mesh with no half-edge of its own, while
    // a and b are still used by the first triangle.
    EXPECT_EQ(d->edge, nullptr);  // isolated now
    EXPECT_EQ(Violations(mesh), "");
    EXPECT_FALSE(mesh.DeleteEdge(ab));  // no twin

    Mesh merged;
    std::vector<Vertex*> v = TriangleGrid(merged, 2, 2);
    HalfEdge* diagonal = merged.HalfEdgeFromTo(v[0], v[3]);
    ASSERT_NE(diagonal, nullptr);
    // The face of the half-edge passed in survives the merge. Its loop has 3 + 3 - 2 = 4
    // half-edges, since both halves of the diagonal go.
    Face* kept = diagonal->face;
    ASSERT_TRUE(merged.DeleteEdge(diagonal));
    EXPECT_EQ(merged.FaceCount(), 1u);
    EXPECT_EQ(merged.FaceLoopLength(kept), 4);
    EXPECT_EQ(Violations(merged), "");
    (void)first;
}

TEST(KrzHalfEdgeMesh, EdgeAndVertexEdits)
{
    Mesh mesh;
    std::vector<Vertex*> v = TriangleGrid(mesh, 3, 3);
    const int faces = int(mesh.FaceCount());

    HalfEdge* inner = mesh.HalfEdgeFromTo(v[4], v[5]);
    Vertex* onEdge = mesh.SplitEdge(inner, {1.5, 1, 0});
    ASSERT_NE(onEdge, nullptr);
    // The new vertex has two edges, one half-edge leaving along each. The loops on both sides grow
    // by one, so the triangle at inner has 4 half-edges until the vertex is dissolved.
    EXPECT_EQ(mesh.OutgoingCount(onEdge), 2);
    EXPECT_EQ(mesh.FaceLoopLength(inner->face), 4);
    EXPECT_EQ(Violations(mesh), "");
    // The split vertex dissolves again: its two edges merge on both sides.
    ASSERT_TRUE(mesh.DissolveVertex(onEdge));
    EXPECT_EQ(mesh.HalfEdgeFromTo(v[4], v[5]), inner);
    EXPECT_EQ(mesh.FaceLoopLength(inner->face), 3);
    // Dissolving merges two edges into one, which has no meaning at a vertex where six meet, so
    // the call is refused.
    EXPECT_FALSE(mesh.DissolveVertex(v[4]));  // six edges
    EXPECT_EQ(Violations(mesh), "");

    // A vertex pushed in next to an edge makes a triangle there.
    Face* face = inner->face;
    Vertex* pushed = mesh.InsertVertexAtEdge(face, inner, {1.5, 1.2, 0});
    ASSERT_NE(pushed, nullptr);
    EXPECT_EQ(mesh.FaceLoopLength(inner->face), 3);
    // The half-edge moves into the new triangle, and the old face keeps the rest. Its loop loses
    // one side and gains two, 3 - 1 + 2 = 4.
    EXPECT_NE(inner->face, face);
    EXPECT_EQ(mesh.FaceLoopLength(face), 4);
    EXPECT_EQ(int(mesh.FaceCount()), faces + 1);
    EXPECT_EQ(Violations(mesh), "");
    // ... and, with its three triangles, can be removed for one over its neighbours.
    Mesh three;
    Vertex* t[4] = {three.AddVertex({0, 0, 0}), three.AddVertex({3, 0, 0}), three.AddVertex({0, 3, 0}),
                    nullptr};
    Face* big = three.AddTriangle(t[0], t[1], t[2]);
    t[3] = three.SplitFaceAtPoint(big, {1, 1, 0});
    ASSERT_NE(t[3], nullptr);
    ASSERT_TRUE(three.RemoveVertex(t[3]));
    EXPECT_EQ(three.FaceCount(), 1u);
    EXPECT_EQ(three.HalfEdgeCount(), 3);
    EXPECT_EQ(three.VertexCount(), 3);
    EXPECT_EQ(Violations(three), "");
    // With only one face at the vertex there is nothing to fill in, so that face goes with it and
    // the mesh has none left.
    ASSERT_TRUE(three.RemoveVertex(t[0]));  // one incident face
    EXPECT_EQ(three.FaceCount(), 0u);
    EXPECT_EQ(Violations(three), "");

    // Collapsing an inner edge removes its two triangles and its origin.
    const int vertices = mesh.VertexCount();
    const int before = int(mesh.FaceCount());
    HalfEdge* collapse = mesh.HalfEdgeFromTo(v[4], v[1]);
    ASSERT_NE(collapse, nullptr);
    ASSERT_TRUE(mesh.CollapseTriangleEdge(collapse));
    EXPECT_EQ(mesh.VertexCount(), vertices - 1);
    // The half-edge from v[4] to v[1] lies between the triangles (0, 1, 4) and (1, 5, 4). Both
    // lose their area when its ends merge, hence two faces fewer.
    EXPECT_EQ(int(mesh.FaceCount()), before - 2);
    EXPECT_EQ(Violations(mesh), "");
}

TEST(KrzHalfEdgeMesh, ChainsCutsAndSewing)
{
    Mesh mesh;
    Vertex* q[4] = {mesh.AddVertex({0, 0, 0}), mesh.AddVertex({4, 0, 0}), mesh.AddVertex({4, 4, 0}),
                    mesh.AddVertex({0, 4, 0})};
    Face* square = mesh.AddQuad(q[0], q[1], q[2], q[3]);
    const KrzPoint3D through[2] = {{1, 1, 0}, {3, 3, 0}};
    Face* far = mesh.InsertChain(square, q[0], q[2], through, 2);
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(mesh.FaceCount(), 2u);
    EXPECT_EQ(mesh.VertexCount(), 6);
    // Two inserted vertices make a chain of three edges. Each side has that chain plus two sides
    // of the square, 3 + 2 = 5.
    EXPECT_EQ(mesh.FaceLoopLength(square), 5);
    EXPECT_EQ(mesh.FaceLoopLength(far), 5);
    EXPECT_EQ(Violations(mesh), "");
    // From one corner to its neighbour: the position is pushed in from that edge.
    Face* pushed = mesh.InsertChain(square, q[2], q[3], through, 1);
    ASSERT_NE(pushed, nullptr);
    // The triangle consists of the side q[2]-q[3] and the two edges to the one position passed in.
    EXPECT_EQ(mesh.FaceLoopLength(pushed), 3);
    EXPECT_EQ(Violations(mesh), "");

    // Cutting an inner edge between boundary vertices separates the two sides; sewing joins them.
    Mesh strip;
    std::vector<Vertex*> v = TriangleGrid(strip, 2, 2);
    HalfEdge* diagonal = strip.HalfEdgeFromTo(v[0], v[3]);
    // The twin is remembered before the cut, because the cut clears the link and sewing needs both
    // half-edges.
    HalfEdge* twin = diagonal->twin;
    ASSERT_TRUE(strip.CutEdge(diagonal));
    // Both ends of the diagonal lie on the boundary, so the cut separates the two triangles
    // completely. Each end needs a second vertex, 4 + 2 = 6.
    EXPECT_EQ(strip.VertexCount(), 6);
    EXPECT_EQ(diagonal->twin, nullptr);
    EXPECT_NE(diagonal->origin, twin->End());
    EXPECT_EQ(Violations(strip), "");
    ASSERT_TRUE(strip.SewEdges(diagonal, twin));
    EXPECT_EQ(strip.VertexCount(), 4);
    EXPECT_EQ(diagonal->twin, twin);
    EXPECT_EQ(Violations(strip), "");

    // Two cuts at an inner vertex give the fan between them a vertex of its own.
    Mesh grid;
    std::vector<Vertex*> g = TriangleGrid(grid, 3, 3);
    HalfEdge* right = grid.HalfEdgeFromTo(g[4], g[5]);
    HalfEdge* left = grid.HalfEdgeFromTo(g[4], g[3]);
    Vertex* copy = grid.CutAtVertex(right, left);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(right->origin, copy);
    EXPECT_EQ(left->origin, g[4]);
    // The cut edges divide the six outgoing half-edges between the two vertices, so the sum stays
    // the same and none is lost or counted twice.
    EXPECT_EQ(grid.OutgoingCount(copy) + grid.OutgoingCount(g[4]), 6);
    EXPECT_EQ(Violations(grid), "");
    // One cut at an inner vertex needs no copy (its fan stays one); at a boundary vertex it
    // separates the fan.
    Mesh single;
    std::vector<Vertex*> s = TriangleGrid(single, 3, 3);
    HalfEdge* spoke = single.HalfEdgeFromTo(s[4], s[5]);
    EXPECT_EQ(single.CutEdgeAtVertex(s[4], spoke), s[4]);
    EXPECT_EQ(spoke->twin, nullptr);
    EXPECT_EQ(single.VertexCount(), 9);
    EXPECT_EQ(Violations(single), "");
    Mesh boundary;
    std::vector<Vertex*> o = TriangleGrid(boundary, 3, 3);
    HalfEdge* inward = boundary.HalfEdgeFromTo(o[5], o[4]);
    ASSERT_NE(inward->twin, nullptr);
    Vertex* split = boundary.CutEdgeAtVertex(o[5], inward);
    ASSERT_NE(split, nullptr);
    EXPECT_NE(split, o[5]);
    EXPECT_EQ(boundary.VertexCount(), 10);
    // Three half-edges leave o[5], towards o[1], o[4] and o[8]. After the cut they are shared out
    // between the old vertex and the new one.
    EXPECT_EQ(boundary.OutgoingCount(split) + boundary.OutgoingCount(o[5]), 3);
    EXPECT_EQ(Violations(boundary), "");
    boundary.RehomeVertex(o[5]);
    EXPECT_EQ(Violations(boundary), "");
}

TEST(KrzHalfEdgeMesh, CopiesKeepOrderAndLinksAndOutliveTheSource)
{
    KrzHalfEdgeMeshHandle source;
    ASSERT_TRUE(source.MakeEmpty());
    std::vector<Vertex*> v = TriangleGrid(*source.Get(), 3, 4);
    // Splitting one face and deleting another gives the copy more than a fresh grid to reproduce:
    // records added later, and boundary left where a face was removed.
    source->SplitFaceAtPoint(source->FirstFace(), {0.6, 0.3, 0});
    source->DeleteFace(source->FirstFace()->next);
    const std::vector<int> print = Fingerprint(*source.Get());

    KrzCallbackMap vertexMap(&KrzPointerToPointerMapOps), halfEdgeMap(&KrzPointerToPointerMapOps),
        faceMap(&KrzPointerToPointerMapOps);
    KrzHalfEdgeMeshHandle copy;
    ASSERT_TRUE(copy.ReplaceByCopy(*source.Get(), &vertexMap, &halfEdgeMap, &faceMap));
    EXPECT_EQ(vertexMap.Size(), source->VertexCount());
    EXPECT_EQ(halfEdgeMap.Size(), source->HalfEdgeCount());
    EXPECT_EQ(faceMap.Size(), int(source->FaceCount()));
    // The map works on addresses of keys and values. The key is therefore a pointer variable
    // passed by address, and the result is read as a pointer to the stored vertex pointer.
    const void* key = v[5];
    const Vertex* copied = *static_cast<Vertex* const*>(vertexMap.ValueOf(vertexMap.Find(&key)));
    EXPECT_EQ(copied->x, v[5]->x);
    EXPECT_NE(copied, v[5]);

    KrzHalfEdgeMesh constructed(*source.Get());
    // The source is released before the copies are read, so a link still leading into it would not
    // match the fingerprint taken earlier.
    source.Release();
    EXPECT_EQ(Fingerprint(*copy.Get()), print);
    EXPECT_EQ(Fingerprint(constructed), print);
    EXPECT_EQ(Violations(*copy.Get()), "");
    // A copy of the held mesh into its own handle, and swapping.
    ASSERT_TRUE(copy.MakeCopy(*copy.Get()));
    EXPECT_EQ(Fingerprint(*copy.Get()), print);
    KrzHalfEdgeMeshHandle other;
    copy.Swap(other);
    EXPECT_FALSE(copy);
    EXPECT_EQ(Fingerprint(*other.Get()), print);
}

TEST(KrzHalfEdgeMesh, RandomEditSequencesKeepEveryInvariant)
{
    constexpr int kOperations = 16;
    int done[kOperations] = {};
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937 random(seed);
        Mesh mesh;
        TriangleGrid(mesh, 4, 5);
        // An empty list gives 0 instead of a division by zero. The helpers below then return null,
        // so edits are also called with null once a mesh has lost all its records.
        auto pick = [&random](int n) { return n > 0 ? int(random() % unsigned(n)) : 0; };
        auto anyHalfEdge = [&]() { return Nth(mesh.FirstHalfEdge(), pick(mesh.HalfEdgeCount()), &HalfEdge::listNext); };
        auto anyFace = [&]() { return Nth(mesh.FirstFace(), pick(int(mesh.FaceCount())), &Face::next); };
        auto anyVertex = [&]() { return Nth(mesh.FirstVertex(), pick(mesh.VertexCount()), &Vertex::next); };
        auto point = [&]() { return KrzPoint3D(pick(400) / 100.0, pick(300) / 100.0, 0.0); };
        auto corner = [&](Face* f, int n) { return Nth(f->first, n, &HalfEdge::next)->origin; };
        for (int step = 0; step < 150; ++step) {
            // Growing edits only while the mesh is small.
            const bool large = mesh.HalfEdgeCount() > 300;
            // The large case draws 0 to 11 and turns 11 into 15. Operations 11 to 14, which add
            // half-edges, are then left out until the mesh has shrunk to 300 or fewer.
            int operation = pick(large ? 12 : kOperations);
            if (large && operation == 11) operation = 15;  // the shrinking ones are 0 ... 10 and 15
            HalfEdge* h = anyHalfEdge();
            Face* f = anyFace();
            Vertex* v = anyVertex();
            bool changed = false;
            switch (operation) {
            case 0: changed = mesh.FlipEdge(h); break;
            case 1: changed = mesh.DeleteEdge(h); break;
            case 2: changed = mesh.DeleteFace(f); break;
            case 3: changed = mesh.CollapseTriangleEdge(h); break;
            case 4: changed = mesh.RemoveVertex(v); break;
            case 5: changed = mesh.DissolveVertex(v); break;
            case 6: changed = h && mesh.CutEdgeAtVertex(h->origin, h); break;
            case 7: changed = mesh.CutEdge(h); break;
            case 8:
                if (h) {
                    // Another half-edge leaving h's origin, a few steps round.
                    HalfEdge* other = nullptr;
                    int k = 2 + pick(4);
                    // The rotation starts at h itself, so k = 2 stops at its first neighbour. If
                    // fewer than k half-edges leave the vertex, the last one visited is used, and
                    // when that is h itself nothing is cut.
                    for (Mesh::VertexRotation r(mesh, h->origin, h); !r.AtEnd() && k > 0; r.Next(), --k) other = r.Current();
                    changed = other && other != h && mesh.CutAtVertex(h, other);
                }
                break;
            case 9: changed = mesh.SewEdges(h, anyHalfEdge()); break;
            case 10:
                mesh.RehomeVertex(v);
                changed = v != nullptr;
                break;
            case 11: changed = f && mesh.SplitFaceAtPoint(f, point()); break;
            // Steps 0 to 4 may go round a short loop, so both picks can name the same or
            // neighbouring corners. Such refused calls must leave the mesh intact too.
            case 12: changed = f && mesh.SplitFace(f, corner(f, pick(5)), corner(f, pick(5))); break;
            case 13: changed = h && (pick(2) ? mesh.SplitEdge(h, point()) : mesh.InsertVertexAtEdge(h->face, h, point())); break;
            case 15: {
                std::vector<Face*> some;
                // The faces are collected first and deleted afterwards, because deleting during
                // the walk would destroy the record whose next link is needed.
                for (Face* face = mesh.FirstFace(); face; face = face->next) {
                    if (pick(4) == 0) some.push_back(face);
                }
                // Comparing unrelated pointers with < has no specified result, so the addresses
                // are compared as integers.
                std::sort(some.begin(), some.end(), [](Face* x, Face* y) {
                    return reinterpret_cast<std::uintptr_t>(x) < reinterpret_cast<std::uintptr_t>(y);
                });
                const unsigned faces = mesh.FaceCount();
                changed = mesh.DeleteFaces(some.data(), int(some.size())) && !some.empty();
                EXPECT_EQ(mesh.FaceCount(), faces - some.size());
                break;
            }
            case 14: {
                const KrzPoint3D positions[3] = {point(), point(), point()};
                // Between 0 and 3 of the three positions are used. The far corner is 1 to 4 steps
                // on, so in a triangle 3 steps lead back to the starting corner.
                changed = f && mesh.InsertChain(f, f->first->origin, corner(f, 1 + pick(4)), positions, pick(4));
                break;
            }
            }
            done[operation] += changed;
            // The check also runs after a refused edit. The assertion ends the test at the first
            // broken rule, since later steps would only work on a damaged mesh.
            const std::string broken = Violations(mesh);
            ASSERT_EQ(broken, "") << "seed " << seed << " step " << step << " operation " << operation;
        }
        Mesh copy(mesh);
        EXPECT_EQ(Fingerprint(copy), Fingerprint(mesh));
    }
    // Every edit was really made now and then, not only refused.
    for (int operation = 0; operation < kOperations; ++operation) EXPECT_GT(done[operation], 0) << operation;
}

TEST(KrzHalfEdgeMesh, EditsThatCannotGetMemoryChangeNothing)
{
    const auto result = KrzFailEachAllocation([](int) {
        KrzHalfEdgeMeshHandle handle;
        std::vector<int> before;
        {
            // The inner block ends the pause before the edit, so the grid and its fingerprint are
            // made undisturbed and only the calls after it meet failing allocations.
            KrzAllocFailurePause pause;
            if (!handle.MakeEmpty()) return;
            TriangleGrid(*handle.Get(), 3, 3);
            before = Fingerprint(*handle.Get());
        }
        Mesh& mesh = *handle.Get();
        Face* face = mesh.FirstFace();
        // The split needs several new records. If one cannot be had, the call returns null, and
        // those already made must be gone again for the fingerprint to match.
        if (!mesh.SplitFaceAtPoint(face, {0.2, 0.1, 0})) {
            EXPECT_EQ(Fingerprint(mesh), before);
            return;
        }
        EXPECT_EQ(Violations(mesh), "");
        KrzHalfEdgeMeshHandle copy;
        // A copy is either complete or absent: on failure the handle stays empty and does not hold
        // part of a mesh.
        if (copy.MakeCopy(mesh)) EXPECT_EQ(Fingerprint(*copy.Get()), Fingerprint(mesh));
        else EXPECT_FALSE(copy);
    });
    EXPECT_TRUE(result.completed);
}
