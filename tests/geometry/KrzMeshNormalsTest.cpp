/*
 * Exercises how a mesh computes its normals, checks them against its winding, smooths them after a
 * reference mesh and lists the corners at each point. Each test builds a small mesh from literal
 * points and polygons on the fixture's manager, runs the mesh method and reads the result from the
 * normal element on layer 0. Expected values come from plain vector arithmetic kept apart from the
 * mesh code, so an error there cannot cancel itself out. Corners are numbered straight through the
 * polygons in the order they were added, and most expectations depend on that numbering.
 */
#include "geometry/KrzLayer.h"
#include "geometry/KrzMesh.h"

#include "KrzGeometryTestSupport.h"

#include <cmath>
#include <vector>

using namespace krzsdk;
using MeshNormalsTest = krztest::GeometryTest;

namespace {

// A bare triple for points and expected normals. It has no w, so ExpectNormal checks that part by
// itself.
struct P3 {
    double x, y, z;
};

// Point i of the list becomes control point i, and corners are numbered on across polygons: {0, 1,
// 2} then {0, 2, 3} gives corners 0 to 5, with corner 3 at point 0. Point numbers are passed on
// unchecked, which lets tests name points that do not exist. No normals are computed here.
KrzMesh* MeshOf(KrzManager* manager, const std::vector<P3>& points, const std::vector<std::vector<int>>& polygons)
{
    KrzMesh* mesh = KrzMesh::Create(manager, "mesh");
    for (int i = 0; i < static_cast<int>(points.size()); ++i) {
        const P3& p = points[static_cast<std::size_t>(i)];
        mesh->SetControlPoint(KrzVector4(p.x, p.y, p.z), i);
    }
    for (const auto& polygon : polygons) {
        mesh->OpenPolygon(-1, -1, -1, false);
        for (int point : polygon) mesh->AppendPolygonCorner(point);
        mesh->ClosePolygon();
    }
    return mesh;
}

// (next - here) x (previous - here), written out independently of the mesh.
P3 CornerCross(const P3& previous, const P3& here, const P3& next)
{
    // With previous (0, 0, 0), here (1, 0, 0) and next (0, 1, 0), u is (-1, 1, 0) and v is (-1, 0,
    // 0), giving (0, 0, 1). A counter-clockwise corner seen from +z therefore points along +z, and
    // swapping u and v would turn every expected normal round.
    const P3 u{next.x - here.x, next.y - here.y, next.z - here.z};
    const P3 v{previous.x - here.x, previous.y - here.y, previous.z - here.z};
    return {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
}

// The vector must not be zero, since the length is used as a divisor without a check.
P3 Unit(const P3& v)
{
    const double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / length, v.y / length, v.z / length};
}

// The direction is compared with a tolerance because it has been through a square root, but w must
// be exactly 1. That holds for zero normals too, such as the one of a point no corner uses.
void ExpectNormal(const KrzVector4& actual, const P3& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-12);
    EXPECT_NEAR(actual.y, expected.y, 1e-12);
    EXPECT_NEAR(actual.z, expected.z, 1e-12);
    EXPECT_EQ(actual.w, 1.0);
}

// Gives null when layer 0 has no normal element. Tests ask again after each computation instead of
// keeping the pointer, so they read whatever element the layer holds at that moment.
KrzLayerElementArrayVector4* Normals(KrzMesh* mesh)
{
    KrzLayerElementNormal* normals = mesh->LayerAt(0)->GetNormalElement();
    return normals ? normals->GetDirectArray() : nullptr;
}

// Two triangles (0, 1, 2) and (2, 1, 3) folded along their shared side 1-2.
const std::vector<P3> kFold = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}};

} // namespace

// The same quad is computed with the clockwise flag off and on. The points lie counter-clockwise
// seen from +z, so the normals are +z by default and -z when the winding is declared clockwise.
TEST_F(MeshNormalsTest, QuadWindingGivesPlusOrMinusZ)
{
    for (bool clockwise : {false, true}) {
        SCOPED_TRACE(clockwise);
        KrzMesh* mesh = MeshOf(manager, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}});
        // The second argument is false, so the one-normal-per-point mapping expected below is not
        // asked for. It follows from corner i naming point i for all four corners.
        ASSERT_TRUE(mesh->ComputeNormals(false, false, clockwise));
        KrzLayerElementNormal* element = mesh->LayerAt(0)->GetNormalElement();
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->GetMappingMode(), KrzMappingMode::ByControlPoint);
        EXPECT_EQ(element->GetReferenceMode(), KrzReferenceMode::Direct);
        ASSERT_EQ(Normals(mesh)->Count(), 4);
        for (int i = 0; i < 4; ++i) ExpectNormal(Normals(mesh)->GetAt(i), {0, 0, clockwise ? -1.0 : 1.0});
    }
}

TEST_F(MeshNormalsTest, EqualCountsAloneDoNotMapByControlPoint)
{
    // Six corners over six points, but corner i is not point i.
    KrzMesh* mesh = MeshOf(manager, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {5, 5, 5}, {6, 6, 6}}, {{0, 1, 2}, {0, 2, 3}});
    // The corners name points 0, 1, 2, 0, 2, 3, so the match between corner and point ends at
    // corner 3. Storing these six normals by control point would hand corner 3's normal to point
    // 3.
    ASSERT_TRUE(mesh->ComputeNormals());
    EXPECT_EQ(mesh->LayerAt(0)->GetNormalElement()->GetMappingMode(), KrzMappingMode::ByPolygonVertex);
    EXPECT_EQ(Normals(mesh)->Count(), 6);
}

// Runs one folded mesh through several smoothing settings and compares all six corner normals. A
// smoothed corner takes the point normal, and a hard one keeps the flat normal of its own
// triangle.
TEST_F(MeshNormalsTest, SmoothingByPolygonAndByEdgeShareThePointNormals)
{
    // The flat normals are (0, 0, 1) for the first triangle and (-1, -1, 1) scaled to length 1 for
    // the second. They differ clearly, so a corner given the wrong kind of normal fails.
    const P3 flatFirst = Unit(CornerCross(kFold[0], kFold[1], kFold[2]));
    const P3 flatSecond = Unit(CornerCross(kFold[3], kFold[2], kFold[1]));
    // Point normals at the shared points: the mean of the raw corner products, normalised.
    auto shared = [](int point) {
        // At both shared points the raw products are (0, 0, 1) and (-1, -1, 1), so the sum is (-1,
        // -1, 2). The longer product weighs more; scaling each to length 1 before adding would
        // give another direction and fail the test.
        const P3 a = point == 1 ? CornerCross(kFold[0], kFold[1], kFold[2]) : CornerCross(kFold[1], kFold[2], kFold[0]);
        const P3 b = point == 1 ? CornerCross(kFold[2], kFold[1], kFold[3]) : CornerCross(kFold[3], kFold[2], kFold[1]);
        // The sum stands in for the mean, since dividing by two does not alter the direction.
        return Unit({a.x + b.x, a.y + b.y, a.z + b.z});
    };
    // Expected corner normals for corners 0..5 (points 0, 1, 2, 2, 1, 3).
    struct Case {
        const char* name;
        KrzMappingMode mapping;
        std::vector<int> values;
        std::vector<P3> expected;
    };
    // In "polygons 1 0" the smooth triangle still takes the full point normals, to which the hard
    // triangle contributes, while the hard triangle stays flat at all its corners. Corners 0 and 5
    // are flat in every case because points 0 and 3 belong to one triangle each.
    const Case cases[] = {
        {"none", KrzMappingMode::None, {},
         {flatFirst, flatFirst, flatFirst, flatSecond, flatSecond, flatSecond}},
        {"polygons 1 1", KrzMappingMode::ByPolygon, {1, 1},
         {flatFirst, shared(1), shared(2), shared(2), shared(1), flatSecond}},
        {"polygons 1 0", KrzMappingMode::ByPolygon, {1, 0},
         {flatFirst, shared(1), shared(2), flatSecond, flatSecond, flatSecond}},
        // Edges 0-1, 1-2, 2-0, 1-3, 3-2: only the shared side is smooth.
        {"edge 1-2", KrzMappingMode::ByEdge, {0, 1, 0, 0, 0},
         {flatFirst, shared(1), shared(2), shared(2), shared(1), flatSecond}},
        {"by vertex adds nothing", KrzMappingMode::ByControlPoint, {1, 1, 1, 1},
         {flatFirst, flatFirst, flatFirst, flatSecond, flatSecond, flatSecond}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KrzMesh* mesh = MeshOf(manager, kFold, {{0, 1, 2}, {2, 1, 3}});
        // Edges must exist before the by-edge case, whose five values are matched to them by
        // position.
        mesh->GenerateEdges();
        // None means that no smoothing element is created at all, which has to give flat normals.
        if (c.mapping != KrzMappingMode::None) {
            auto* smoothing = static_cast<KrzLayerElementSmoothing*>(mesh->LayerAt(0)->CreateElement(KrzLayerElementKind::Smoothing));
            smoothing->SetMappingMode(c.mapping);
            for (int v : c.values) smoothing->GetDirectArray()->Add(v);
        }
        ASSERT_TRUE(mesh->ComputeNormals());
        ASSERT_EQ(Normals(mesh)->Count(), 6);
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(i);
            ExpectNormal(Normals(mesh)->GetAt(i), c.expected[static_cast<std::size_t>(i)]);
        }
        // The helper tables for edge lookup and corner successors must not remain on the mesh once
        // the normals are done.
        EXPECT_FALSE(mesh->HasEdgeLookup());
        EXPECT_FALSE(mesh->HasCornerSuccessors());
        mesh->Destroy();
    }
}

// Covers the first two flags of ComputeNormals, overwriting and one normal per control point, then
// polygons whose corners name missing points.
TEST_F(MeshNormalsTest, ExistingNormalsControlPointsAndBadCorners)
{
    KrzMesh* empty = KrzMesh::Create(manager, "empty");
    EXPECT_FALSE(empty->ComputeNormals());

    // Three corners over four points, so the count alone tells the two layouts apart: 4 by control
    // point, 3 by corner.
    KrzMesh* mesh = MeshOf(manager, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {9, 9, 9}}, {{0, 1, 2}});
    ASSERT_TRUE(mesh->ComputeNormals(false, true));
    ASSERT_EQ(Normals(mesh)->Count(), 4);
    ExpectNormal(Normals(mesh)->GetAt(0), {0, 0, 1});
    ExpectNormal(Normals(mesh)->GetAt(3), {0, 0, 0});  // used by no corner
    // A value no computation would produce marks the old normals. The next call may not overwrite,
    // so it reports success yet leaves both the marker and the four-entry layout alone.
    Normals(mesh)->SetAt(0, KrzVector4(7, 7, 7, 1));
    ASSERT_TRUE(mesh->ComputeNormals(false, false));
    EXPECT_EQ(Normals(mesh)->GetAt(0).x, 7);
    EXPECT_EQ(Normals(mesh)->Count(), 4);
    // With overwriting allowed, the marker goes and the array shrinks from 4 entries to 3.
    ASSERT_TRUE(mesh->ComputeNormals(true, false));
    EXPECT_EQ(Normals(mesh)->Count(), 3);
    ExpectNormal(Normals(mesh)->GetAt(0), {0, 0, 1});

    // Corners naming missing points add nothing and do not crash.
    KrzMesh* bad = MeshOf(manager, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 40, -3, 2}});
    auto* smoothing = static_cast<KrzLayerElementSmoothing*>(bad->LayerAt(0)->CreateElement(KrzLayerElementKind::Smoothing));
    smoothing->SetMappingMode(KrzMappingMode::ByPolygon);
    // Both polygons are marked smooth, so the bad corners also pass through the code that gathers
    // normals per point.
    smoothing->GetDirectArray()->Add(1);
    smoothing->GetDirectArray()->Add(1);
    ASSERT_TRUE(bad->ComputeNormals());
    // Three corners plus four. Corners that name missing points still own a slot; corner 4 names
    // point 40 and holds a zero normal.
    ASSERT_EQ(Normals(bad)->Count(), 7);
    ExpectNormal(Normals(bad)->GetAt(4), {0, 0, 0});
    ASSERT_TRUE(bad->ComputeNormals(true, true));
}

namespace {

// The unit cube on points i = (x, y, z) bits, quads wound outward (counter-clockwise outside).
KrzMesh* OutwardCube(KrzManager* manager)
{
    std::vector<P3> points;
    // Bits 0, 1 and 2 of i are x, y and z, so point 5 (binary 101) is (1, 0, 1). The quads rely on
    // this numbering for their outward winding.
    for (int i = 0; i < 8; ++i) points.push_back({double(i & 1), double((i >> 1) & 1), double((i >> 2) & 1)});
    return MeshOf(manager, points,
                  {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}});
}

} // namespace

// The check passes as long as one point's normal agrees with the winding, so the test reverses the
// normals step by step until none agrees.
TEST_F(MeshNormalsTest, NormalsMatchWindingNeedsOnePointWithinTolerance)
{
    KrzMesh* cube = OutwardCube(manager);
    EXPECT_FALSE(cube->NormalsMatchWinding());  // no normals yet
    // One normal per control point is requested because the cube has 24 corners but only 8 points,
    // and the steps below edit normals by point.
    ASSERT_TRUE(cube->ComputeNormals(false, true));
    KrzLayerElementArrayVector4* normals = Normals(cube);
    ASSERT_EQ(normals->Count(), 8);
    EXPECT_TRUE(cube->NormalsMatchWinding());
    // Inward at every point but one still matches; inward everywhere does not.
    for (int i = 1; i < 8; ++i) {
        const KrzVector4 n = normals->GetAt(i);
        normals->SetAt(i, KrzVector4(-n.x, -n.y, -n.z, 1));
    }
    EXPECT_TRUE(cube->NormalsMatchWinding());
    const KrzVector4 n0 = normals->GetAt(0);
    normals->SetAt(0, KrzVector4(-n0.x, -n0.y, -n0.z, 1));
    EXPECT_FALSE(cube->NormalsMatchWinding());
    // Indexed normals need one index per control point.
    normals->SetAt(0, n0);
    KrzLayerElementNormal* element = cube->LayerAt(0)->GetNormalElement();
    element->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    // These indices map each point to its own normal. Point 0 would still match with seven of
    // them, so the failure can only come from the missing eighth entry.
    for (int i = 0; i < 7; ++i) element->GetIndexArray()->Add(i);
    EXPECT_FALSE(cube->NormalsMatchWinding());
    element->GetIndexArray()->Add(7);
    EXPECT_TRUE(cube->NormalsMatchWinding());
}

// Corners at one point are averaged when the reference mesh gives them equal normals. Point 0 has
// three corners, two of which agree in the reference; the other points have two corners each and
// must stay as they are.
TEST_F(MeshNormalsTest, SmoothNormalsLikeSharesWhereTheReferenceAgrees)
{
    // A fan of three triangles round point 0: its corners are 0, 3 and 6.
    const std::vector<P3> points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, -1, 0}};
    const std::vector<std::vector<int>> fan = {{0, 1, 2}, {0, 2, 3}, {0, 3, 1}};
    // Builds both meshes from the same points and fan, so they differ in nothing but their nine
    // corner normals.
    auto withNormals = [&](const std::vector<P3>& values) {
        KrzMesh* mesh = MeshOf(manager, points, fan);
        auto* element = static_cast<KrzLayerElementNormal*>(mesh->LayerAt(0)->CreateElement(KrzLayerElementKind::Normal));
        element->SetMappingMode(KrzMappingMode::ByPolygonVertex);
        for (const P3& v : values) element->GetDirectArray()->Add(KrzVector4(v.x, v.y, v.z, 1));
        return mesh;
    };
    std::vector<P3> own;
    // The x value equals the corner number, so an untouched corner can be recognised by x alone.
    for (int c = 0; c < 9; ++c) own.push_back({double(c), 1, 0});
    std::vector<P3> reference(9, P3{0, 0, 1});
    reference[6] = {0, 1, 0};  // corner 6 stays hard
    reference[1] = {1, 0, 0};  // points with two corners are never touched
    KrzMesh* mesh = withNormals(own);
    KrzMesh* ref = withNormals(reference);
    ASSERT_TRUE(mesh->SmoothNormalsLike(ref));
    const P3 shared = Unit({1.5, 1, 0});  // the mean of (0, 1, 0) and (3, 1, 0)
    ExpectNormal(Normals(mesh)->GetAt(0), shared);
    ExpectNormal(Normals(mesh)->GetAt(3), shared);
    EXPECT_EQ(Normals(mesh)->GetAt(6).x, 6);
    EXPECT_EQ(Normals(mesh)->GetAt(1).x, 1);
    // Corners 2 and 4 meet at point 2 and agree in the reference, yet corner 4 keeps its value
    // because its point has only two corners.
    EXPECT_EQ(Normals(mesh)->GetAt(4).x, 4);

    // Another topology or normal layout is refused and changes nothing.
    KrzMesh* other = MeshOf(manager, points, {{0, 1, 2, 3}, {0, 2, 3}});
    EXPECT_FALSE(mesh->SmoothNormalsLike(other));
    EXPECT_FALSE(mesh->SmoothNormalsLike(nullptr));
    // Topology and normals still match here. Only the reference mode differs, and that is enough
    // for a refusal.
    ref->LayerAt(0)->GetNormalElement()->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    EXPECT_FALSE(mesh->SmoothNormalsLike(ref));
    EXPECT_EQ(Normals(mesh)->GetAt(6).x, 6);
}

// The lists turn the corner-to-point table round, giving for each control point the corners that
// use it in rising order. A null mesh yields no lists.
TEST_F(MeshNormalsTest, ControlPointCornerLists)
{
    KrzMesh* mesh = MeshOf(manager, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}, {2, 2, 2}}, {{0, 1, 2}, {2, 1, 9}, {3, -1, 1}});
    KrzControlPointCorners lists;
    EXPECT_FALSE(lists.HasLists());
    lists.Build(nullptr);
    EXPECT_EQ(lists.Count(), 0);
    lists.Build(mesh);
    ASSERT_EQ(lists.Count(), 5);
    // Corners 5 and 7 name points 9 and -1 and so appear in no list. Point 4 is unused and gets an
    // empty list, not a null one.
    const std::vector<std::vector<int>> expected = {{0}, {1, 4, 8}, {2, 3}, {6}, {}};
    for (int p = 0; p < 5; ++p) {
        const KrzArray<std::int32_t>* list = lists.ListAt(p);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(std::vector<int>(list->begin(), list->end()), expected[static_cast<std::size_t>(p)]);
        // Each list is allocated at its exact size, with no spare room, even when it is empty.
        EXPECT_EQ(list->GetCapacity(), list->GetCount());
    }
    // Null is kept for point numbers outside the range, which tells them apart from an unused
    // point.
    EXPECT_EQ(lists.ListAt(5), nullptr);
    EXPECT_EQ(lists.ListAt(-1), nullptr);
    lists.Clear();
    EXPECT_FALSE(lists.HasLists());
}
