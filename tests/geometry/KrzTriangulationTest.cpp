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

KrzMesh* MeshOf(KrzManager* manager, const Points& points, const std::vector<std::vector<int>>& polygons)
{
    KrzMesh* mesh = KrzMesh::Create(manager, "mesh");
    mesh->ResetControlPoints(int(points.size()));
    for (size_t i = 0; i < points.size(); ++i) mesh->SetControlPoint(points[i], int(i));
    for (const auto& polygon : polygons) {
        mesh->OpenPolygon(-1, -1, -1, false);
        for (int point : polygon) mesh->AppendPolygonCorner(point);
        mesh->ClosePolygon();
    }
    if (mesh->LayerCount() == 0) mesh->AppendLayer();
    return mesh;
}

// A unit cube of six outward quads.
KrzMesh* Cube(KrzManager* manager)
{
    return MeshOf(manager,
                  {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
                  {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 4, 7, 3}, {1, 2, 6, 5}});
}

// A smoothing element by edge, direct, on layer 0 with one value per edge (built first).
KrzLayerElementSmoothing* EdgeSmoothing(KrzMesh* mesh, int value)
{
    mesh->BuildEdgeArray();
    auto* element = static_cast<KrzLayerElementSmoothing*>(mesh->LayerAt(0)->CreateElement(KrzLayerElementKind::Smoothing));
    element->SetMappingMode(KrzMappingMode::ByEdge);
    element->SetReferenceMode(KrzReferenceMode::Direct);
    for (int e = 0; e < mesh->EdgeCount(); ++e) element->GetDirectArray()->Add(value);
    return element;
}

std::vector<int> Values(const KrzLayerElementArrayInt* array)
{
    std::vector<int> values;
    for (int i = 0; array && i < array->Count(); ++i) values.push_back(array->GetAt(i));
    return values;
}

double SignedArea2D(const KrzPoint2D& a, const KrzPoint2D& b, const KrzPoint2D& c)
{
    return 0.5 * ((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y));
}

} // namespace

TEST(StripOrderTest, TrianglesCornerMapsAndInnerSides)
{
    struct Case {
        int n;
        std::vector<int> strip;
        std::vector<int> cornerMap;  // relative to R
        std::vector<int> inner;
    };
    const Case cases[] = {
        {3, {0, 1, 2}, {}, {}},
        {4, {0, 1, 2, 2, 3, 0}, {0, 1, 3, 4}, {2}},
        {5, {0, 1, 2, 2, 3, 0, 0, 3, 4}, {0, 1, 3, 7, 8}, {2, 4}},
        {6, {0, 1, 2, 2, 3, 0, 0, 3, 5, 3, 4, 5}, {0, 1, 3, 9, 10, 8}, {2, 4, 7}},
        {7, {0, 1, 2, 2, 3, 0, 0, 3, 6, 3, 4, 6, 6, 4, 5}, {0, 1, 3, 9, 13, 14, 8}, {2, 4, 7, 10}},
    };
    const int r = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        std::vector<std::int32_t> strip(c.strip.size() + 3, -1);
        KrzStripTriangleOrder(strip.data(), c.n);
        EXPECT_EQ(std::vector<int>(strip.begin(), strip.begin() + c.strip.size()), c.strip);
        EXPECT_EQ(strip[c.strip.size()], -1);  // nothing written past 3(n - 2)
        if (c.n < 4) continue;
        std::vector<std::int32_t> map(c.n, -1), inner(c.n - 3, -1);
        KrzStripCornerMap(strip.data(), c.n, r, map.data());
        KrzStripInnerSides(strip.data(), c.n, r, inner.data());
        for (int i = 0; i < c.n; ++i) EXPECT_EQ(map[i] - r, c.cornerMap[i]) << "corner " << i;
        for (int i = 0; i < c.n - 3; ++i) EXPECT_EQ(inner[i] - r, c.inner[i]) << "inner " << i;
    }
}

TEST(ProjectionTest, NewellNormalPicksTheFacingPlaneKeepingTheWinding)
{
    const Points square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    struct Case {
        const char* label;
        std::vector<std::int32_t> corners;
        Points points;
        int projection;
    };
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
    const std::int32_t corners[] = {0, 1, 2};
    for (const Points& t : triangles) {
        const int projection = KrzProjectionCase(KrzProjectedPolygonCutter::NewellNormal(corners, 3, t.data(), 3));
        EXPECT_GT(SignedArea2D(KrzProjectPoint(t[0], projection), KrzProjectPoint(t[1], projection),
                               KrzProjectPoint(t[2], projection)),
                  0.0)
            << "case " << projection;
    }
}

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
    const Case cases[] = {
        {"collinear quad", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, 0},
        {"coincident corners", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, 0},
        {"NaN corner: strip order", {{0, 0, 0}, {1, 0, 0}, {nan, 1, 0}, {0, 1, 0}}, 2},
        {"clockwise square", {{0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, 0}}, 2},
    };
    const std::int32_t four[] = {0, 1, 2, 3};
    for (const Case& c : cases) {
        KrzArray<std::int32_t> triangles;
        EXPECT_EQ(cutter.Cut(four, 4, c.points.data(), 4, triangles), c.triangles) << c.label;
        EXPECT_EQ(triangles.GetCount(), 3 * c.triangles) << c.label;
    }
    // A corner past the points counts as the origin and comes out as -1; a triangle keeps its own.
    const Points three = {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const std::int32_t outside[] = {0, 1, 2, 7};
    KrzArray<std::int32_t> cut;
    EXPECT_EQ(cutter.Cut(outside, 4, three.data(), 3, cut), 2);
    int minusOnes = 0;
    for (int i = 0; i < cut.GetCount(); ++i) minusOnes += cut[i] == -1;
    EXPECT_GE(minusOnes, 1);
    KrzArray<std::int32_t> own;
    const std::int32_t triangle[] = {0, 1, 9};
    EXPECT_EQ(cutter.Cut(triangle, 3, three.data(), 3, own), 1);
    EXPECT_EQ(own[2], 9);
}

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
    KrzLayerElementSmoothing* element = EdgeSmoothing(pair, 0);
    element->GetDirectArray()->SetAt(pair->FindEdge(2, 3), 1);
    KrzGeometryOps ops(manager);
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
        const double a = 0.1 + i * 0.05;
        points.push_back({1, std::cos(a), std::sin(a)});
        points.push_back({0, std::cos(a), std::sin(a)});
        quads.push_back({0, 1, 2 + 2 * i, 3 + 2 * i});
    }
    KrzMesh* mesh = MeshOf(manager, points, quads);
    *element = EdgeSmoothing(mesh, 0);
    for (int i = 0; i < polygons; ++i) (*element)->GetDirectArray()->SetAt(mesh->FindEdge(1, 2 + 2 * i), 1);
    return mesh;
}

TEST_F(TriangulationTest, SmoothingBitsRunOutAfterThirtyTwo)
{
    KrzLayerElementSmoothing* element = nullptr;
    KrzMesh* fits = Fan(manager, 32, &element);
    KrzGeometryOps ops(manager);
    ASSERT_TRUE(ops.EdgeSmoothingToGroups(fits, 0));
    std::uint32_t all = 0;
    for (int mask : Values(element->GetDirectArray())) all |= std::uint32_t(mask);
    EXPECT_EQ(all, 0xFFFFFFFFu);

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
    ASSERT_EQ(carried->GetDirectArray()->Count(), triangles->EdgeCount());
    EXPECT_EQ(carried->GetDirectArray()->GetAt(triangles->FindEdge(1, 2)), 1);
    EXPECT_EQ(carried->GetDirectArray()->GetAt(triangles->FindEdge(0, 1)), 0);
}
