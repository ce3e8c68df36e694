/*
 * Checks how polygons are cut into triangles, from plain index arithmetic up to whole scenes. The
 * early tests call the strip and projection functions on bare index and point arrays, while the
 * later ones build small meshes through the fixture's manager and pass them to KrzGeometryOps.
 * MeshOf underlies the mesh helpers: Cube, Fan and Strip give it their shapes, and it leaves a
 * layer 0 in place that EdgeSmoothing and AddElement then fill. Expected numbers follow from the
 * corner order in those helpers, so reordering a point or polygon list changes the results of
 * several tests. Smoothing by edge needs the edges built first, since it holds one value per edge.
 */
#include "geometry/KrzLayer.h"
#include "geometry/KrzMesh.h"
#include "geometry/ops/KrzGeometryOps.h"
#include "geometry/ops/KrzPolygonCutting.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzScene.h"

#include "KrzGeometryTestSupport.h"

#include <cmath>
#include <limits>
#include <vector>

using namespace krzsdk;
using krztest::Corners;
using krztest::Edges;
using krztest::GeometryTest;

namespace {

using Points = std::vector<KrzVector4>;

// Builds a mesh from raw points and corner lists and checks neither, so tests can pass two-corner
// polygons, repeated corners or corners past the last point on purpose. An empty polygon list is
// fine too: Strip uses that to get the points first and add its own polygons later.
KrzMesh* MeshOf(KrzManager* manager, const Points& points, const std::vector<std::vector<int>>& polygons)
{
    KrzMesh* mesh = KrzMesh::Create(manager, "mesh");
    // The point array gets its full size here, before the loop writes each point by index.
    mesh->ResetControlPoints(int(points.size()));
    for (size_t i = 0; i < points.size(); ++i) mesh->SetControlPoint(points[i], int(i));
    for (const auto& polygon : polygons) {
        mesh->OpenPolygon(-1, -1, -1, false);
        for (int point : polygon) mesh->AppendPolygonCorner(point);
        mesh->ClosePolygon();
    }
    // Callers go straight to LayerAt(0), so a mesh that has no layer yet gets one here. The test
    // on the count keeps an existing layer from being joined by a second one, which would shift
    // the layer numbers tests rely on.
    if (mesh->LayerCount() == 0) mesh->AppendLayer();
    return mesh;
}

// A unit cube of six outward quads.
KrzMesh* Cube(KrzManager* manager)
{
    // Corner order makes each face point outwards: in {0, 3, 2, 1} the step to corner 3 is +y and
    // the one to corner 2 is +x+y, whose cross product points to -z, out of the bottom. Each side
    // is shared by two quads, so the 24 quad sides make 12 edges and there is no border.
    return MeshOf(manager,
                  {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
                  {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 4, 7, 3}, {1, 2, 6, 5}});
}

// A smoothing element by edge, direct, on layer 0 with one value per edge (built first).
KrzLayerElementSmoothing* EdgeSmoothing(KrzMesh* mesh, int value)
{
    // EdgeCount() bounds the fill loop below, so the edges have to exist by then; otherwise the
    // element would not get its one value per edge.
    mesh->BuildEdgeArray();
    auto* element = static_cast<KrzLayerElementSmoothing*>(mesh->LayerAt(0)->CreateElement(KrzLayerElementKind::Smoothing));
    element->SetMappingMode(KrzMappingMode::ByEdge);
    element->SetReferenceMode(KrzReferenceMode::Direct);
    for (int e = 0; e < mesh->EdgeCount(); ++e) element->GetDirectArray()->Add(value);
    return element;
}

// Copies the array so that it can be compared with a whole vector in one expectation. A null array
// gives an empty vector, so a missing array shows up as a failed comparison instead of a crash.
std::vector<int> Values(const KrzLayerElementArrayInt* array)
{
    std::vector<int> values;
    for (int i = 0; array && i < array->Count(); ++i) values.push_back(array->GetAt(i));
    return values;
}

// Half the cross product of the two sides leaving a: positive when a, b, c run counter-clockwise,
// negative when clockwise, zero when they lie on a line. For (0, 0), (1, 0), (0, 1) it is 0.5. The
// tests use the sign to catch reversed triangles and the size to check coverage.
double SignedArea2D(const KrzPoint2D& a, const KrzPoint2D& b, const KrzPoint2D& c)
{
    return 0.5 * ((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y));
}

} // namespace

// Covers the three index functions of the strip path together, because the corner map and the
// inner sides are positions within the strip order and mean nothing without it.
TEST(StripOrderTest, TrianglesCornerMapsAndInnerSides)
{
    struct Case {
        int n;
        std::vector<int> strip;
        // For each corner, the strip position where the polygon side leaving that corner starts.
        // With n = 4 the strip is 0, 1, 2, 2, 3, 0: corner 2 stands at positions 2 and 3, but only
        // position 3 is followed by 3, so its entry is 3. Position 2 leads to 0, which is the
        // diagonal.
        std::vector<int> cornerMap;  // relative to R
        // Strip positions where a diagonal starts, n - 3 of them. With n = 5 the strip is 0, 1, 2,
        // 2, 3, 0, 0, 3, 4: position 2 starts 2-0 and position 4 starts 3-0, so the list is {2,
        // 4}.
        std::vector<int> inner;
    };
    const Case cases[] = {
        {3, {0, 1, 2}, {}, {}},
        {4, {0, 1, 2, 2, 3, 0}, {0, 1, 3, 4}, {2}},
        {5, {0, 1, 2, 2, 3, 0, 0, 3, 4}, {0, 1, 3, 7, 8}, {2, 4}},
        {6, {0, 1, 2, 2, 3, 0, 0, 3, 5, 3, 4, 5}, {0, 1, 3, 9, 10, 8}, {2, 4, 7}},
        {7, {0, 1, 2, 2, 3, 0, 0, 3, 6, 3, 4, 6, 6, 4, 5}, {0, 1, 3, 9, 13, 14, 8}, {2, 4, 7, 10}},
    };
    // Base added to every position the two map functions return, as if the polygon's triangles
    // began at corner 100 of a mesh. A nonzero base exposes a result that forgets to add it; the
    // expectations subtract it again.
    const int r = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        // Three extra slots filled with -1 act as a guard behind the 3(n - 2) entries that belong
        // to the strip.
        std::vector<std::int32_t> strip(c.strip.size() + 3, -1);
        KrzStripTriangleOrder(strip.data(), c.n);
        EXPECT_EQ(std::vector<int>(strip.begin(), strip.begin() + c.strip.size()), c.strip);
        EXPECT_EQ(strip[c.strip.size()], -1);  // nothing written past 3(n - 2)
        // A triangle has no diagonal, so its inner list would have size 0 and the table gives it
        // no corner map to compare with.
        if (c.n < 4) continue;
        std::vector<std::int32_t> map(c.n, -1), inner(c.n - 3, -1);
        KrzStripCornerMap(strip.data(), c.n, r, map.data());
        KrzStripInnerSides(strip.data(), c.n, r, inner.data());
        for (int i = 0; i < c.n; ++i) EXPECT_EQ(map[i] - r, c.cornerMap[i]) << "corner " << i;
        for (int i = 0; i < c.n - 3; ++i) EXPECT_EQ(inner[i] - r, c.inner[i]) << "inner " << i;
    }
}

// Pins the numbering of the six projections: 0 and 1 for a normal towards +z and -z, 2 and 3 for
// +y and -y, 4 and 5 for +x and -x. The second half then checks that the projection chosen for a
// normal does not mirror the polygon.
TEST(ProjectionTest, NewellNormalPicksTheFacingPlaneKeepingTheWinding)
{
    const Points square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    struct Case {
        const char* label;
        std::vector<std::int32_t> corners;
        Points points;
        int projection;
    };
    // The two undecided normals both land on 2. The diagonal triangle has a normal with three
    // equal components, and the collinear points have a normal of zero, so neither has a single
    // largest axis to follow.
    const Case cases[] = {
        {"counter-clockwise from +z", {0, 1, 2, 3}, square, 0},
        {"clockwise from +z", {3, 2, 1, 0}, square, 1},
        {"diagonal tie falls to y", {0, 1, 2}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 2},
        {"collinear: zero normal", {0, 1, 2, 3}, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, 2},
        {"facing -x", {0, 1, 2}, {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}}, 5},
        {"facing +x", {0, 1, 2}, {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 4},
        {"facing -y", {0, 1, 2}, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, 3},
    };
    for (const Case& c : cases) {
        const KrzVector4 n = KrzProjectedPolygonCutter::NewellNormal(c.corners.data(), int(c.corners.size()),
                                                                    c.points.data(), int(c.points.size()));
        EXPECT_EQ(KrzProjectionCase(n), c.projection) << c.label;
    }
    // Every projection keeps a counter-clockwise polygon counter-clockwise in (u, v).
    const Points triangles[] = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}},
                                {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}}, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}},
                                {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}}};
    // The six triangles face +z, -z, +y, -y, +x and -x in that order, so this loop passes through
    // projections 0 to 5 once each. A mirrored (u, v) pair in one of them would give a negative
    // area here and make the cutter see an outline as clockwise.
    const std::int32_t corners[] = {0, 1, 2};
    for (const Points& t : triangles) {
        const int projection = KrzProjectionCase(KrzProjectedPolygonCutter::NewellNormal(corners, 3, t.data(), 3));
        EXPECT_GT(SignedArea2D(KrzProjectPoint(t[0], projection), KrzProjectPoint(t[1], projection),
                               KrzProjectPoint(t[2], projection)),
                  0.0)
            << "case " << projection;
    }
}

// Runs one cutter object over many outlines in a row, so a result must not depend on what an
// earlier call left behind. Counts follow n - 2 triangles for n corners, except where an outline
// has no area to cut or a triangle of no area is left out.
TEST(ProjectedCutTest, ShapesAndDegenerateOutlines)
{
    KrzProjectedPolygonCutter cutter;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // An L-shaped hexagon in z = 0, counter-clockwise: area 3.
    const Points l = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}};
    const std::int32_t six[] = {0, 1, 2, 3, 4, 5};
    KrzArray<std::int32_t> out;
    ASSERT_EQ(cutter.Cut(six, 6, l.data(), 6, out), 4);
    ASSERT_EQ(out.GetCount(), 12);
    // The L is a 2 by 1 bar plus a 1 by 1 block, area 3. Each part is required to be positive as
    // well, because a sum alone could still reach 3 if a reversed triangle cancelled an oversized
    // one.
    double area = 0.0;
    for (int t = 0; t < 4; ++t) {
        const KrzVector4 &a = l[out[3 * t]], &b = l[out[3 * t + 1]], &c = l[out[3 * t + 2]];
        const double part = SignedArea2D({a.x, a.y}, {b.x, b.y}, {c.x, c.y});
        EXPECT_GT(part, 0.0);
        // The notch corner (1, 1)-(2, 2) is outside: no triangle covers its centre (1.5, 1.5).
        area += part;
    }
    EXPECT_NEAR(area, 3.0, 1e-12);

    struct Case {
        const char* label;
        Points points;
        int triangles;
    };
    // A quad yields either no triangle or two, never one. The bow-tie shows that a zero normal
    // alone does not mean nothing to cut: its two lobes have opposite signs and cancel to zero
    // just as the collinear quad does, yet two triangles are expected for it.
    const Case cases[] = {
        {"collinear quad", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, 0},
        {"coincident corners", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, 0},
        {"NaN corner: strip order", {{0, 0, 0}, {1, 0, 0}, {nan, 1, 0}, {0, 1, 0}}, 2},
        {"clockwise square", {{0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, 0}}, 2},
        // A quad always gives two triangles: a bow-tie, whose sides cross, and one with a corner
        // on the line between its neighbours are cut in the strip order.
        {"bow-tie quad", {{0, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, 1, 0}}, 2},
        {"corner on a side", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 1, 0}}, 2},
    };
    const std::int32_t four[] = {0, 1, 2, 3};
    for (const Case& c : cases) {
        KrzArray<std::int32_t> triangles;
        EXPECT_EQ(cutter.Cut(four, 4, c.points.data(), 4, triangles), c.triangles) << c.label;
        EXPECT_EQ(triangles.GetCount(), 3 * c.triangles) << c.label;
    }
    // A five-pointed star drawn in one line crosses itself: its lobes are not lost.
    Points star;
    // Each step turns by 0.8 pi, or 144 degrees, which skips one of five evenly spaced points on
    // the circle, so the five sides cross. The expected 3 triangles are the plain n - 2.
    for (int i = 0; i < 5; ++i) {
        const double a = 3.14159265358979323846 * (0.5 + 0.8 * i);
        star.push_back(KrzVector4(std::cos(a), std::sin(a), 0.0));
    }
    const std::int32_t five[] = {0, 1, 2, 3, 4};
    KrzArray<std::int32_t> starCut;
    EXPECT_EQ(cutter.Cut(five, 5, star.data(), 5, starCut), 3);
    // A simple concave outline with a corner on its long side keeps the cut of its shape: whatever
    // triangles of no area it leaves out, the rest cover the L exactly, none reversed.
    const Points onSide = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}};
    const std::int32_t seven[] = {0, 1, 2, 3, 4, 5, 6};
    KrzArray<std::int32_t> lCut;
    const int lTriangles = cutter.Cut(seven, 7, onSide.data(), 7, lCut);
    // Seven corners make at most five triangles. Corner 1 lies on the line from corner 0 to corner
    // 2, so one triangle may have no area and be dropped, leaving four. For the same reason the
    // areas below may be zero, though not negative.
    EXPECT_GE(lTriangles, 4);
    double lArea = 0.0;
    for (int t = 0; t < lTriangles; ++t) {
        const KrzVector4 &a = onSide[lCut[3 * t]], &b = onSide[lCut[3 * t + 1]], &c = onSide[lCut[3 * t + 2]];
        const double part = SignedArea2D({a.x, a.y}, {b.x, b.y}, {c.x, c.y});
        EXPECT_GE(part, 0.0);
        lArea += part;
    }
    EXPECT_NEAR(lArea, 3.0, 1e-12);

    // A corner past the points counts as the origin and comes out as -1; a triangle keeps its own.
    const Points three = {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    // Corner 7 read as the origin completes (1, 0), (1, 1), (0, 1) to a unit square, so there is
    // real area and two triangles come out. The diagonal decides whether that corner is used once
    // or twice, hence at least one -1 rather than an exact count.
    const std::int32_t outside[] = {0, 1, 2, 7};
    KrzArray<std::int32_t> cut;
    EXPECT_EQ(cutter.Cut(outside, 4, three.data(), 3, cut), 2);
    int minusOnes = 0;
    for (int i = 0; i < cut.GetCount(); ++i) minusOnes += cut[i] == -1;
    EXPECT_GE(minusOnes, 1);
    KrzArray<std::int32_t> own;
    // Three corners are already a triangle and come back as given, so index 9 is not turned into
    // -1 although there are only three points.
    const std::int32_t triangle[] = {0, 1, 9};
    EXPECT_EQ(cutter.Cut(triangle, 3, three.data(), 3, own), 1);
    EXPECT_EQ(own[2], 9);
}

// A cut that called itself once per corner would go about 100000 calls deep on this circle and
// could exhaust the stack, so the case guards the way the cutter walks an outline, not only its
// count of n - 2.
TEST(ProjectedCutTest, LargePolygonNeedsNoDeepStack)
{
    const int n = 100000;
    Points circle(n);
    std::vector<std::int32_t> corners(n);
    for (int i = 0; i < n; ++i) {
        const double a = 2.0 * 3.14159265358979323846 * i / n;
        circle[i] = KrzVector4(std::cos(a), std::sin(a), 0.0);
        corners[i] = i;
    }
    KrzProjectedPolygonCutter cutter;
    KrzArray<std::int32_t> out;
    EXPECT_EQ(cutter.Cut(corners.data(), n, circle.data(), n, out), n - 2);
}

class TriangulationTest : public GeometryTest {};

// The conversion works in place: the same element changes from one value per edge to one bit mask
// per polygon. Polygons that share a set bit are smooth to each other. The cube shows both
// extremes, one common group 1 when every edge is smooth and 0 when every edge is hard.
TEST_F(TriangulationTest, SmoothingGroupsFromEdges)
{
    for (int value : {1, 0}) {
        KrzMesh* cube = Cube(manager);
        KrzLayerElementSmoothing* element = EdgeSmoothing(cube, value);
        KrzGeometryOps ops(manager);
        ASSERT_TRUE(ops.EdgeSmoothingToGroups(cube, 0));
        EXPECT_EQ(element->GetMappingMode(), KrzMappingMode::ByPolygon);
        EXPECT_EQ(Values(element->GetDirectArray()), std::vector<int>(6, value)) << "all edges " << value;
    }

    // A (0) and B (1) share a smooth edge 2-3 and a hard edge 3-0.
    KrzMesh* pair = MeshOf(manager, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 2, 0}},
                           {{0, 1, 2, 3}, {3, 2, 4, 0}});
    // Starts with every edge hard and then smooths 2-3 alone, which leaves 3-0 hard between the
    // same two polygons.
    KrzLayerElementSmoothing* element = EdgeSmoothing(pair, 0);
    element->GetDirectArray()->SetAt(pair->FindEdge(2, 3), 1);
    KrzGeometryOps ops(manager);
    // The result 5 is 1 + 4 and 6 is 2 + 4: bit 4 is common to both polygons because of the smooth
    // edge, while bits 1 and 2 belong to one polygon each. The call also leaves the element by
    // polygon, which is why repeating it on layer 0 is refused.
    ASSERT_TRUE(ops.EdgeSmoothingToGroups(pair, 0));
    EXPECT_EQ(Values(element->GetDirectArray()), (std::vector<int>{5, 6}));

    // Not by edge, or missing: refused.
    EXPECT_FALSE(ops.EdgeSmoothingToGroups(pair, 0));
    EXPECT_FALSE(ops.EdgeSmoothingToGroups(pair, 1));
    EXPECT_FALSE(ops.EdgeSmoothingToGroups(nullptr, 0));
}

// polygons quads around one shared hard edge 0-1, each with a smooth border side: every quad
// sees all earlier ones across that edge, so each needs a bit of its own.
static KrzMesh* Fan(KrzManager* manager, int polygons, KrzLayerElementSmoothing** element)
{
    Points points = {{0, 0, 0}, {1, 0, 0}};
    std::vector<std::vector<int>> quads;
    for (int i = 0; i < polygons; ++i) {
        // Each quad is turned 0.05 further around the shared edge, so the quads have no other
        // points in common and meet along 0-1 alone.
        const double a = 0.1 + i * 0.05;
        points.push_back({1, std::cos(a), std::sin(a)});
        points.push_back({0, std::cos(a), std::sin(a)});
        quads.push_back({0, 1, 2 + 2 * i, 3 + 2 * i});
    }
    KrzMesh* mesh = MeshOf(manager, points, quads);
    *element = EdgeSmoothing(mesh, 0);
    // Side 1 to 2 + 2i belongs to quad i alone, so making it smooth connects no two quads.
    for (int i = 0; i < polygons; ++i) (*element)->GetDirectArray()->SetAt(mesh->FindEdge(1, 2 + 2 * i), 1);
    return mesh;
}

// A mask has 32 bits, so 32 mutually separate polygons just fit and the 33rd does not. The failing
// call must change nothing, since the mesh is still used afterwards with its smoothing by edge.
TEST_F(TriangulationTest, SmoothingBitsRunOutAfterThirtyTwo)
{
    KrzLayerElementSmoothing* element = nullptr;
    KrzMesh* fits = Fan(manager, 32, &element);
    KrzGeometryOps ops(manager);
    ASSERT_TRUE(ops.EdgeSmoothingToGroups(fits, 0));
    std::uint32_t all = 0;
    // The mask that uses the top bit is a negative int, so it is converted to unsigned before the
    // masks are joined. With 32 quads needing a bit each, the union has to be every bit.
    for (int mask : Values(element->GetDirectArray())) all |= std::uint32_t(mask);
    EXPECT_EQ(all, 0xFFFFFFFFu);

    // From here on element points to the smoothing of the second mesh; Fan overwrites it.
    KrzMesh* tooMany = Fan(manager, 33, &element);
    const std::vector<int> before = Values(element->GetDirectArray());
    EXPECT_FALSE(ops.EdgeSmoothingToGroups(tooMany, 0));
    EXPECT_EQ(element->GetMappingMode(), KrzMappingMode::ByEdge);
    EXPECT_EQ(Values(element->GetDirectArray()), before);

    // Triangulated, the element stays by edge and its values follow the rebuilt edges.
    KrzMesh* triangles = ops.BuildTriangleMesh(tooMany);
    ASSERT_NE(triangles, nullptr);
    const KrzLayerElementSmoothing* carried = triangles->LayerAt(0)->GetSmoothingElement();
    ASSERT_NE(carried, nullptr);
    EXPECT_EQ(carried->GetMappingMode(), KrzMappingMode::ByEdge);
    // Cutting adds a diagonal edge per quad, so the values must grow with the edge array and
    // cannot simply be copied. Looking edges up by their end points keeps the next two checks
    // independent of the edge numbering.
    ASSERT_EQ(carried->GetDirectArray()->Count(), triangles->EdgeCount());
    EXPECT_EQ(carried->GetDirectArray()->GetAt(triangles->FindEdge(1, 2)), 1);
    EXPECT_EQ(carried->GetDirectArray()->GetAt(triangles->FindEdge(0, 1)), 0);
}

namespace {

// Leaves the arrays empty on purpose: tests fill them to the length the mapping needs, or fall
// short of it deliberately. The result comes back as the base type, so a caller casts it to the
// class that matches the kind it asked for.
KrzLayerElement* AddElement(KrzMesh* mesh, KrzLayerElementKind kind, KrzMappingMode mapping, KrzReferenceMode reference,
                            bool uv = false)
{
    KrzLayerElement* element = mesh->LayerAt(0)->CreateElement(kind, uv);
    element->SetMappingMode(mapping);
    element->SetReferenceMode(reference);
    return element;
}

// Two quads and a pentagon in z = 0 with materials 2, 0, 1 by polygon (index to direct).
KrzMesh* Strip(KrzManager* manager)
{
    KrzMesh* mesh = MeshOf(manager, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}, {3, 0, 0},
                                     {3.5, 0.5, 0}, {3, 1, 0}},
                           {});
    // The material element is created before the polygons because each index goes in through
    // OpenPolygon below; nothing adds to its index array by hand.
    AddElement(mesh, KrzLayerElementKind::Material, KrzMappingMode::ByPolygon, KrzReferenceMode::IndexToDirect);
    const std::vector<std::vector<int>> polygons = {{0, 1, 2, 3}, {1, 4, 5, 2}, {4, 6, 7, 8, 5}};
    const int materials[] = {2, 0, 1};
    for (int p = 0; p < 3; ++p) {
        mesh->OpenPolygon(materials[p], -1, -1, false);
        for (int point : polygons[p]) mesh->AppendPolygonCorner(point);
        mesh->ClosePolygon();
    }
    return mesh;
}

} // namespace

// Runs both builders over the same source and expects the same carried values, although they may
// choose different diagonals. Strip has 4 + 4 + 5 = 13 corners and gives 2 + 2 + 3 = 7 triangles
// with 21 corners, which is where the counts below come from.
TEST_F(TriangulationTest, BuildersCarryElementsOntoTheTriangles)
{
    for (bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "strip path" : "projected path");
        KrzMesh* source = Strip(manager);
        // UVs by polygon vertex, index to direct: index 10 + corner.
        auto* uv = static_cast<KrzLayerElementUV*>(AddElement(source, KrzLayerElementKind::TextureDiffuse,
                                                               KrzMappingMode::ByPolygonVertex,
                                                               KrzReferenceMode::IndexToDirect, true));
        for (int i = 0; i < source->CornerCount(); ++i) {
            uv->GetIndexArray()->Add(10 + i);
            uv->GetDirectArray()->Add(KrzVector2(i, 0));
        }
        // Polygon groups by polygon, direct; holes (kind 11) by polygon vertex.
        auto* groups = AddElement(source, KrzLayerElementKind::PolygonGroup, KrzMappingMode::ByPolygon,
                                  KrzReferenceMode::Direct);
        for (int p = 0; p < 3; ++p) static_cast<KrzLayerElementPolygonGroup*>(groups)->GetDirectArray()->Add(70 + p);
        auto* holes = static_cast<KrzLayerElementHole*>(
            AddElement(source, KrzLayerElementKind::Hole, KrzMappingMode::ByPolygonVertex, KrzReferenceMode::Direct));
        for (int i = 0; i < source->CornerCount(); ++i) holes->GetDirectArray()->Add(i % 2 == 0);
        // Normals by control point stay as they are.
        auto* normals = static_cast<KrzLayerElementNormal*>(AddElement(
            source, KrzLayerElementKind::Normal, KrzMappingMode::ByControlPoint, KrzReferenceMode::Direct));
        for (int i = 0; i < source->ControlPointCount(); ++i) normals->GetDirectArray()->Add(KrzVector4(0, 0, i, 0));

        KrzGeometryOps ops(manager);
        KrzMesh* mesh = fast ? ops.BuildTriangleMeshFast(source) : ops.BuildTriangleMesh(source);
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->PolygonCount(), 7);
        EXPECT_TRUE(mesh->IsTriangleMesh());
        EXPECT_EQ(source->PolygonCount(), 3);  // the source is left as it was
        const KrzLayer* layer = mesh->LayerAt(0);

        // Every triangle corner takes the value of the source corner of its control point.
        const std::vector<int> corners = Corners(mesh);
        const std::vector<int> sourceCorners = Corners(source);
        // Source polygon of each new triangle; the triangles follow the source polygons in order.
        // firstOf holds the first source corner of each polygon.
        const std::vector<int> owner = {0, 0, 1, 1, 2, 2, 2};
        const int firstOf[] = {0, 4, 8};
        const KrzLayerElementUV* newUV = layer->GetUVElement(KrzTextureChannelFirst);
        const KrzLayerElementHole* newHoles = layer->GetHoleElement();
        ASSERT_EQ(newUV->GetIndexArray()->Count(), 21);
        ASSERT_EQ(newHoles->GetDirectArray()->Count(), 21);
        for (int j = 0; j < 21; ++j) {
            const int p = owner[j / 3];
            // Finds the source corner by its control point within the owning polygon, so the check
            // holds for any choice of diagonal. The match is unique because no polygon here
            // repeats a point. For polygon 1, with points 1, 4, 5, 2, a triangle corner at point 5
            // stops at corner 4 + 2 = 6 and must carry UV index 16 and hole value true.
            int from = firstOf[p];
            while (sourceCorners[from] != corners[j]) ++from;
            EXPECT_EQ(newUV->GetIndexArray()->GetAt(j), 10 + from) << j;
            EXPECT_EQ(newHoles->GetDirectArray()->GetAt(j), from % 2 == 0) << j;
        }
        // Still one entry per source corner: the index array is expanded from 13 to 21 entries,
        // while the values it points to are kept as they were.
        EXPECT_EQ(newUV->GetDirectArray()->Count(), 13);
        std::vector<int> materials, groupValues;
        KrzLayerElementArrayInt* materialIndices = nullptr;
        ASSERT_TRUE(mesh->MaterialIndexArray(&materialIndices));
        EXPECT_EQ(Values(materialIndices), (std::vector<int>{2, 2, 0, 0, 1, 1, 1}));
        EXPECT_EQ(Values(static_cast<const KrzLayerElementPolygonGroup*>(layer->GetPolygonGroupElement())->GetDirectArray()),
                  (std::vector<int>{70, 70, 71, 71, 72, 72, 72}));
        // Nine normals for nine control points, because cutting adds no points and data stored by
        // point needs no remapping.
        EXPECT_EQ(layer->GetNormalElement()->GetDirectArray()->Count(), 9);
        // The layer's group element and the group a polygon was opened with are separate: 70 to 72
        // are carried in the element, while the triangles themselves report no group.
        for (int p = 0; p < 7; ++p) EXPECT_EQ(mesh->PolygonGroupOf(p), -1);
        EXPECT_EQ(mesh->EdgeCount(), 0);  // no edges in the source, none made
    }
}

// Relies on the exact strip order, which the projected path does not promise, so it runs the fast
// builder alone.
TEST_F(TriangulationTest, StripPathQuadUVsAndCarriedEdges)
{
    KrzMesh* source = Strip(manager);
    auto* uv = static_cast<KrzLayerElementUV*>(AddElement(source, KrzLayerElementKind::TextureDiffuse,
                                                           KrzMappingMode::ByPolygonVertex,
                                                           KrzReferenceMode::IndexToDirect, true));
    for (int i = 0; i < source->CornerCount(); ++i) uv->GetIndexArray()->Add(i);
    // Edges are built before the cut, because a source without edges gives a triangle mesh without
    // them.
    source->BuildEdgeArray();
    const int sourceEdges = source->EdgeCount();
    KrzGeometryOps ops(manager);
    KrzMesh* mesh = ops.BuildTriangleMeshFast(source);
    ASSERT_NE(mesh, nullptr);
    // The first quad: i0, i1, i2, i2, i3, i0.
    const std::vector<int> uvs = Values(mesh->LayerAt(0)->GetUVElement(KrzTextureChannelFirst)->GetIndexArray());
    EXPECT_EQ(std::vector<int>(uvs.begin(), uvs.begin() + 6), (std::vector<int>{0, 1, 2, 2, 3, 0}));
    // Each source edge starts where its side starts among the triangles; each n-gon adds n - 3.
    ASSERT_EQ(mesh->EdgeCount(), sourceEdges + 1 + 1 + 2);
    // Source edges keep their number and their direction, so data stored by edge can be copied
    // across by index. The diagonals are appended behind them: two quads add one each and the
    // pentagon two, taking 11 edges to 15.
    for (int e = 0; e < sourceEdges; ++e) {
        int a = -1, b = -1, na = -1, nb = -1;
        source->EdgeVertices(e, a, b);
        mesh->EdgeVertices(e, na, nb);
        EXPECT_EQ(na, a) << e;
        EXPECT_EQ(nb, b) << e;
    }
    for (int e = sourceEdges; e < mesh->EdgeCount(); ++e) {
        int a = -1, b = -1;
        mesh->EdgeVertices(e, a, b);
        // An edge behind the source range has to be a diagonal, so its end points must not form an
        // edge of the source.
        EXPECT_EQ(source->FindEdge(a, b), -1) << "inner side " << a << "-" << b;
    }
}

// The source has a direct material element on layer 0 and an indexed one on layer 1. The result
// must show layer 0 indexed, with one entry per triangle, while the source comes out of the build
// with both elements unchanged.
TEST_F(TriangulationTest, DirectMaterialElementIsIndexedForTheBuildOnly)
{
    KrzMesh* source = MeshOf(manager, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}});
    source->AppendLayer();
    KrzLayerElement* direct = source->LayerAt(0)->CreateElement(KrzLayerElementKind::Material);
    direct->SetMappingMode(KrzMappingMode::ByPolygon);
    direct->SetReferenceMode(KrzReferenceMode::Direct);
    KrzLayerElement* indexed = source->LayerAt(1)->CreateElement(KrzLayerElementKind::Material);
    indexed->SetMappingMode(KrzMappingMode::ByPolygon);
    indexed->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    indexed->GetIndexArray()->Add(0);

    KrzGeometryOps ops(manager);
    KrzMesh* mesh = ops.BuildTriangleMesh(source);
    ASSERT_NE(mesh, nullptr);
    const KrzLayerElement* carried = mesh->LayerAt(0)->GetMaterialElement();
    EXPECT_EQ(carried->GetReferenceMode(), KrzReferenceMode::IndexToDirect);
    EXPECT_EQ(Values(carried->GetIndexArray()), (std::vector<int>{0, 0}));
    EXPECT_EQ(direct->GetReferenceMode(), KrzReferenceMode::Direct);
    // An empty index array shows that indices made for the build were not left behind on the
    // source.
    EXPECT_EQ(direct->GetIndexArray()->Count(), 0);
    EXPECT_EQ(Values(indexed->GetIndexArray()), (std::vector<int>{0}));
    EXPECT_FALSE(ops.IndexDirectMaterialElement(mesh));  // no direct one left on the copy
}

// Here the smoothing can be turned into groups, so the triangles get masks by polygon, twelve
// values for six quads, unlike the 33-quad fan, whose smoothing has to stay by edge. Both builders
// must agree on this.
TEST_F(TriangulationTest, CubeSmoothingBecomesTriangleGroups)
{
    for (bool fast : {false, true}) {
        for (int value : {1, 0}) {
            KrzMesh* cube = Cube(manager);
            EdgeSmoothing(cube, value);
            KrzGeometryOps ops(manager);
            KrzMesh* mesh = fast ? ops.BuildTriangleMeshFast(cube) : ops.BuildTriangleMesh(cube);
            ASSERT_NE(mesh, nullptr);
            const KrzLayerElementSmoothing* smoothing = mesh->LayerAt(0)->GetSmoothingElement();
            EXPECT_EQ(smoothing->GetMappingMode(), KrzMappingMode::ByPolygon);
            EXPECT_EQ(Values(smoothing->GetDirectArray()), std::vector<int>(12, value));
            // The edges follow the triangles: 12 sides and 6 diagonals.
            EXPECT_EQ(mesh->EdgeCount(), 18);
            // The source keeps its edge smoothing.
            EXPECT_EQ(cube->LayerAt(0)->GetSmoothingElement()->GetMappingMode(), KrzMappingMode::ByEdge);
        }
    }
}

// Adds a scene for the calls that work on nodes. Nodes are hung under the root, which is where the
// scene-wide calls of these tests find them.
class TriangulateServiceTest : public GeometryTest {
protected:
    void SetUp() override
    {
        // The base class goes first because the scene is created with the manager it provides.
        GeometryTest::SetUp();
        scene = KrzScene::Create(manager, "scene");
    }
    KrzNode* NodeWith(KrzNodeAttribute* attribute, const char* name = "node")
    {
        KrzNode* node = KrzNode::Create(scene, name);
        scene->GetRootNode()->AddChild(node);
        if (attribute) node->SetNodeAttribute(attribute);
        return node;
    }
    KrzMesh* Quad() { return MeshOf(manager, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}}); }
    KrzScene* scene = nullptr;
};

// Separates two outcomes by the return value: the same pointer means there was nothing to cut,
// null means the cut was refused. In both cases the node must still hold its old attribute, even
// though replacing was asked for.
TEST_F(TriangulateServiceTest, AttributesThatNeedNoChangeOrCannotBeCut)
{
    KrzGeometryOps ops(manager);
    EXPECT_EQ(ops.TriangulateAttribute(nullptr, true, false), nullptr);
    KrzMesh* triangles = MeshOf(manager, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    KrzMesh* empty = MeshOf(manager, {{0, 0, 0}}, {});
    KrzLight* light = KrzLight::Create(manager, "light");
    for (KrzNodeAttribute* same : {static_cast<KrzNodeAttribute*>(triangles), static_cast<KrzNodeAttribute*>(empty),
                                   static_cast<KrzNodeAttribute*>(light)}) {
        KrzNode* node = NodeWith(same);
        EXPECT_EQ(ops.TriangulateAttribute(same, true, false), same);
        EXPECT_EQ(node->GetNodeAttribute(), same);
    }
    struct Case {
        const char* label;
        Points points;
        std::vector<std::vector<int>> polygons;
    };
    // One bad polygon is enough to refuse the whole mesh: the first case also contains a sound
    // quad, which is not cut on its own.
    const Case refused[] = {
        {"two corners", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}, {0, 1}}},
        {"repeated control point", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 1}}},
        {"corner past the points", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{0, 1, 2, 3}}},
    };
    for (const Case& c : refused) {
        KrzMesh* mesh = MeshOf(manager, c.points, c.polygons);
        KrzNode* node = NodeWith(mesh);
        EXPECT_EQ(ops.TriangulateAttribute(mesh, true, false), nullptr) << c.label;
        EXPECT_EQ(node->GetNodeAttribute(), mesh) << c.label;
    }
    // Has a polygon but no control points at all, so it is refused, whereas the mesh with a point
    // and no polygons above is returned as it is.
    KrzMesh* pointless = KrzMesh::Create(manager, "pointless");
    pointless->OpenPolygon();
    for (int i = 0; i < 4; ++i) pointless->AppendPolygonCorner(i);
    EXPECT_EQ(ops.TriangulateAttribute(pointless, true, false), nullptr);
}

// With true, false the new mesh takes the place of the old one on both nodes that share it. With
// false, true the old mesh stays at index 0 and the new one is added behind it as the default
// attribute.
TEST_F(TriangulateServiceTest, NewMeshReplacesTheOldOnEveryNode)
{
    KrzGeometryOps ops(manager);
    KrzMesh* quad = Quad();
    KrzNode* first = NodeWith(quad, "first");
    KrzNode* second = NodeWith(quad, "second");
    // Watches the old mesh, because quad itself is a plain pointer that dangles once the
    // replacement has destroyed the mesh and must not be used after the call.
    KrzHeldPointer<KrzMesh> old;
    old.Hold(quad);
    KrzNodeAttribute* result = ops.TriangulateAttribute(quad, true, false);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(old.Get(), nullptr);  // destroyed
    for (KrzNode* node : {first, second}) {
        EXPECT_EQ(node->GetNodeAttribute(), result);
        EXPECT_EQ(node->GetNodeAttributeCount(), 1);
    }
    auto* mesh = static_cast<KrzMesh*>(result);
    EXPECT_EQ(mesh->PolygonCount(), 2);
    // The triangle mesh remembers the layout it was cut from: one polygon with four corners over
    // four control points.
    ASSERT_NE(mesh->SourcePolygons(), nullptr);
    EXPECT_EQ(mesh->SourcePolygons()->GetCount(), 1);
    EXPECT_EQ(mesh->SourceCornerIndices()->GetCount(), 4);
    EXPECT_EQ(mesh->SourceControlPointCount(), 4);

    KrzMesh* kept = Quad();
    KrzNode* node = NodeWith(kept, "kept");
    KrzNodeAttribute* added = ops.TriangulateAttribute(kept, false, true);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(node->GetNodeAttributeCount(), 2);
    EXPECT_EQ(node->GetNodeAttribute(), added);
    EXPECT_EQ(node->GetDefaultNodeAttributeIndex(), 1);
    EXPECT_EQ(node->GetNodeAttributeByIndex(0), kept);
}

// The refused node is created before the good one, so the good one being cut shows that the walk
// went on. The overall result is still false, and a scene with nothing to cut counts as success.
TEST_F(TriangulateServiceTest, TriangulateAllGoesOnPastARefusal)
{
    KrzGeometryOps ops(manager);
    EXPECT_FALSE(ops.TriangulateAll(nullptr, true, false));
    KrzNode* bad = NodeWith(MeshOf(manager, {{0, 0, 0}, {1, 0, 0}}, {{0, 1}}), "bad");
    KrzNode* good = NodeWith(Quad(), "good");
    EXPECT_FALSE(ops.TriangulateAll(scene, true, false));
    EXPECT_TRUE(good->GetMesh()->IsTriangleMesh());
    EXPECT_EQ(bad->GetMesh()->PolygonCount(), 1);

    KrzScene* empty = KrzScene::Create(manager, "empty");
    EXPECT_TRUE(ops.TriangulateAll(empty, true, false));
}

// Covers the three ways a node can come out: its mesh loses every polygon and is taken off the
// node, its mesh keeps the sound polygons, or nothing changes. The node itself stays in the scene
// even when its mesh goes.
TEST_F(TriangulateServiceTest, RemoveInvalidPolygonsListsTheChangedNodes)
{
    KrzGeometryOps ops(manager);
    KrzMesh* onlyBad = MeshOf(manager, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{0, 1}});
    KrzNode* emptied = NodeWith(onlyBad, "emptied");
    // The second polygon is invalid because it repeats point 0, so the triangle before it is the
    // one that survives.
    KrzNode* repaired = NodeWith(MeshOf(manager, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{0, 1, 2}, {0, 0, 1}}), "repaired");
    KrzNode* untouched = NodeWith(Quad(), "untouched");
    KrzNode* child = KrzNode::Create(scene, "child");
    untouched->AddChild(child);
    child->SetNodeAttribute(MeshOf(manager, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{2, 1, 0}, {1}}));
    KrzArray<KrzNode*> changed;
    changed.Add(untouched);  // emptied first
    // Three polygons are bad, one on each of three nodes. The list comes back in tree order, and
    // the child is reached although its parent had nothing to remove.
    EXPECT_EQ(ops.RemoveInvalidPolygons(scene, &changed), 3);
    ASSERT_EQ(changed.GetCount(), 3);
    EXPECT_EQ(changed[0], emptied);
    EXPECT_EQ(changed[1], repaired);
    EXPECT_EQ(changed[2], child);
    EXPECT_EQ(emptied->GetMesh(), nullptr);
    EXPECT_EQ(emptied->GetParent(), scene->GetRootNode());
    EXPECT_EQ(repaired->GetMesh()->PolygonCount(), 1);
    // The list is optional, and without a scene there is nothing to remove.
    EXPECT_EQ(ops.RemoveInvalidPolygons(nullptr, nullptr), 0);
}

// Elements shorter than their mapping calls for must not stop the build or be read past their end;
// each absent entry becomes 0 on the triangles.
TEST_F(TriangulationTest, ShortElementArraysReadAsZero)
{
    for (bool fast : {false, true}) {
        KrzMesh* source = Strip(manager);
        // Four UV indices for twelve corners, one pointing far outside the direct array.
        auto* uv = static_cast<KrzLayerElementUV*>(AddElement(source, KrzLayerElementKind::TextureDiffuse,
                                                               KrzMappingMode::ByPolygonVertex,
                                                               KrzReferenceMode::IndexToDirect, true));
        // Four indices cover the corners of polygon 0 alone. Its two triangles take the first six
        // positions of the result, so the check below begins at 6.
        for (int index : {5, 6, 7, 1000000}) uv->GetIndexArray()->Add(index);
        auto* groups = static_cast<KrzLayerElementPolygonGroup*>(AddElement(
            source, KrzLayerElementKind::PolygonGroup, KrzMappingMode::ByPolygon, KrzReferenceMode::Direct));
        groups->GetDirectArray()->Add(9);  // one value for three polygons
        KrzGeometryOps ops(manager);
        KrzMesh* mesh = fast ? ops.BuildTriangleMeshFast(source) : ops.BuildTriangleMesh(source);
        ASSERT_NE(mesh, nullptr);
        const std::vector<int> uvs = Values(mesh->LayerAt(0)->GetUVElement(KrzTextureChannelFirst)->GetIndexArray());
        ASSERT_EQ(uvs.size(), 21u);
        for (size_t j = 6; j < uvs.size(); ++j) EXPECT_EQ(uvs[j], 0) << j;  // polygons 1 and 2 had no indices
        EXPECT_EQ(Values(static_cast<const KrzLayerElementPolygonGroup*>(mesh->LayerAt(0)->GetPolygonGroupElement())
                             ->GetDirectArray()),
                  (std::vector<int>{9, 9, 0, 0, 0, 0, 0}));
    }
}
