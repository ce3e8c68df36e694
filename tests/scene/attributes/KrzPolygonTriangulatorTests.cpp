/*
 * Runs the triangulator on polygons with known areas and judges most results by geometry: winding,
 * containment and total area, not a fixed list of triangles. A Polygon is flattened into point,
 * index and size arrays, passed through Triangulate, and comes back as a Result that ExpectCovers
 * measures against the same Polygon. Tests that look at the mesh afterwards keep their own
 * triangulator, because the mesh and the point-to-vertex lookup are read through it and need a
 * successful run first. The later tests call the geometric predicates, the mesh edits, the 3D
 * entry point and the out-of-memory path directly.
 */
#include "scene/attributes/KrzPolygonTriangulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "KrzTestAllocHooks.h"

using namespace krzsdk;
using krztest::KrzFailEachAllocation;

namespace {

using Loops = std::vector<std::vector<int>>;

struct Polygon {
    std::vector<KrzPoint2D> points;
    Loops loops;  // each closed by repeating its first index
};

KrzArray<KrzPoint2D> PointArray(const std::vector<KrzPoint2D>& points)
{
    KrzArray<KrzPoint2D> array;
    for (const KrzPoint2D& p : points) array.Add(p);
    return array;
}

// Flattens the loops into one index list plus a count per loop, each count including the repeated
// closing index. A square with a square hole gives indices 0,1,2,3,0,4,5,6,7,4 and sizes 5,5. The
// sizes must add up to the number of indices or Triangulate refuses the input.
void LoopArrays(const Loops& loops, KrzArray<std::int32_t>& indices, KrzArray<std::int32_t>& sizes)
{
    for (const std::vector<int>& loop : loops) {
        sizes.Add(int(loop.size()));
        for (int i : loop) indices.Add(i);
    }
}

struct Result {
    bool ok = false;
    std::vector<int> triangles;
};

// A negative splitIndex stands for the number of points, so a negative split can't reach
// Triangulate through here; the bad-input test calls Triangulate itself for that reason. The
// triangulator is passed in so that the caller can go on to query its mesh.
Result Triangulated(KrzPolygonTriangulator& triangulator, const Polygon& polygon, bool counterClockwise, int splitIndex = -1)
{
    KrzArray<KrzPoint2D> points = PointArray(polygon.points);
    KrzArray<std::int32_t> indices, sizes, output;
    LoopArrays(polygon.loops, indices, sizes);
    Result result;
    // If this entry survived, the triangle list would start with 77 and its length would no longer
    // be a multiple of three.
    output.Add(77);  // cleared first
    result.ok = triangulator.Triangulate(points, splitIndex < 0 ? points.GetCount() : splitIndex, indices, sizes,
                                         counterClockwise, output);
    for (std::int32_t i : output) result.triangles.push_back(i);
    return result;
}

// For tests that need only the triangles: the triangulator, and with it the mesh, is gone on
// return.
Result Triangulated(const Polygon& polygon, bool counterClockwise, int splitIndex = -1)
{
    KrzPolygonTriangulator triangulator;
    return Triangulated(triangulator, polygon, counterClockwise, splitIndex);
}

// Half the cross product of the two sides leaving a. It is positive when a, b, c run
// counter-clockwise: (0,0), (1,0), (0,1) gives 0.5, and swapping b and c gives -0.5.
double SignedArea(const KrzPoint2D& a, const KrzPoint2D& b, const KrzPoint2D& c)
{
    return 0.5 * ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
}

// Shoelace sum over consecutive index pairs. The repeated first index supplies the closing edge,
// so no wrap-around is needed. The sign follows the winding, which lets a hole wound against its
// outline subtract itself when loop areas are added.
double LoopArea(const std::vector<KrzPoint2D>& points, const std::vector<int>& loop)
{
    double area = 0.0;
    for (size_t i = 0; i + 1 < loop.size(); ++i) {
        const KrzPoint2D& a = points[size_t(loop[i])];
        const KrzPoint2D& b = points[size_t(loop[i + 1])];
        area += 0.5 * (a.x * b.y - b.x * a.y);
    }
    return area;
}

// Even-odd point-in-polygon test over all loops.
bool Inside(const Polygon& polygon, const KrzPoint2D& p)
{
    bool inside = false;
    for (const std::vector<int>& loop : polygon.loops) {
        for (size_t i = 0; i + 1 < loop.size(); ++i) {
            const KrzPoint2D& a = polygon.points[size_t(loop[i])];
            const KrzPoint2D& b = polygon.points[size_t(loop[i + 1])];
            // The two comparisons are true only for an edge with one end above p.y and the other
            // at or below it. That skips horizontal edges, so the division never has a zero
            // divisor, and counts a corner at exactly p.y once where the outline passes through
            // it. A crossing of a hole's edge toggles the result as well, so a point in a hole
            // ends up outside.
            if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y)) inside = !inside;
        }
    }
    return inside;
}

// Triangles inside the polygon, wound as asked, covering exactly its area.
void ExpectCovers(const Polygon& polygon, const Result& result, bool counterClockwise)
{
    // A failed ASSERT leaves only this helper, not the test that called it; later checks in the
    // caller still run.
    ASSERT_TRUE(result.ok);
    // Must hold before the loop below, which reads t + 1 and t + 2 without a further bounds check.
    ASSERT_EQ(result.triangles.size() % 3, 0u);
    ASSERT_FALSE(result.triangles.empty());
    double area = 0.0;
    for (size_t t = 0; t < result.triangles.size(); t += 3) {
        const KrzPoint2D& a = polygon.points[size_t(result.triangles[t])];
        const KrzPoint2D& b = polygon.points[size_t(result.triangles[t + 1])];
        const KrzPoint2D& c = polygon.points[size_t(result.triangles[t + 2])];
        const double signedArea = SignedArea(a, b, c);
        // The strict comparison also rejects triangles of zero area, not just those wound the
        // wrong way.
        EXPECT_GT(counterClockwise ? signedArea : -signedArea, 0.0) << "triangle " << t / 3;
        area += std::fabs(signedArea);
        // The centroid lies strictly inside a non-degenerate triangle, so it can't fall on the
        // triangle's own edges. A triangle that only partly leaves the polygon could still pass
        // here; the area total below is what catches that, as well as overlaps and gaps.
        const KrzPoint2D centroid((a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3);
        EXPECT_TRUE(Inside(polygon, centroid)) << "triangle " << t / 3 << " at " << centroid.x << ", " << centroid.y;
    }
    // Signed loop areas are added before taking the absolute value, so holes count negatively. For
    // the 10 by 10 square with a 4 by 4 hole this is 100 - 16 = 84, and -84 once both loops are
    // reversed. The tolerance grows with the area but stays usable near zero.
    double expected = 0.0;
    for (const std::vector<int>& loop : polygon.loops) expected += LoopArea(polygon.points, loop);
    EXPECT_NEAR(area, std::fabs(expected), 1e-9 * (1.0 + std::fabs(expected)));
}

// The same outline with every loop reversed, for the clockwise runs.
Polygon Reversed(Polygon polygon)
{
    // Reversing a closed loop keeps it closed: 0,1,2,3,0 becomes 0,3,2,1,0. The points keep their
    // indices, so results from both windings can be looked up in the same list.
    for (std::vector<int>& loop : polygon.loops) std::reverse(loop.begin(), loop.end());
    return polygon;
}

// Counter-clockwise, with its one reflex corner at point 3, (1,1). The area is 4 x 1 for the lower
// arm plus 1 x 2 for the upper one, 6 in all, which the 3D test relies on.
Polygon LShapedHexagon()
{
    return {{{0, 0}, {4, 0}, {4, 1}, {1, 1}, {1, 3}, {0, 3}}, {{0, 1, 2, 3, 4, 5, 0}}};
}

// Teeth of the given height standing on a base of height 1.
Polygon Comb(int teeth, double height)
{
    // Produces 4 * teeth points counter-clockwise: the base's bottom edge, then the teeth from
    // right to left. Teeth and gaps are both 1 wide, so three teeth stand at x = 0..1, 2..3 and
    // 4..5 on a base 5 wide.
    Polygon comb;
    comb.points.push_back({0, 0});
    comb.points.push_back({2.0 * teeth - 1, 0});
    for (int t = teeth - 1; t >= 0; --t) {
        const double left = 2.0 * t;
        comb.points.push_back({left + 1, 1 + height});
        comb.points.push_back({left, 1 + height});
        // The two notch corners lead to the next tooth on the left. The leftmost tooth has none,
        // and the closing edge drops from its top straight to point 0.
        if (t > 0) {
            comb.points.push_back({left, 1});
            comb.points.push_back({left - 1, 1});
        }
    }
    std::vector<int> loop;
    for (int i = 0; i < int(comb.points.size()); ++i) loop.push_back(i);
    loop.push_back(0);
    comb.loops.push_back(loop);
    return comb;
}

} // namespace

TEST(KrzPolygonTriangulator, DoneWhenAnLShapedHexagonTriangulatesInsideItsOutline)
{
    const Polygon hexagon = LShapedHexagon();
    const Result ccw = Triangulated(hexagon, true);
    ExpectCovers(hexagon, ccw, true);
    // A simple outline of n corners splits into n - 2 triangles when no points are added: 6 - 2 =
    // 4 triangles, 12 indices.
    EXPECT_EQ(ccw.triangles.size(), 12u);
    const Result cw = Triangulated(Reversed(hexagon), false);
    ExpectCovers(Reversed(hexagon), cw, false);
}

TEST(KrzPolygonTriangulator, SmallAndDegenerateInputs)
{
    // Three points: 0, 1, 2 whatever the loop and the winding.
    const Polygon three{{{0, 0}, {1, 0}, {0, 1}}, {{2, 1, 0, 2}}};
    // Three points take neither the loop order nor the requested winding into account, so
    // ExpectCovers, which insists on the winding, would not fit here. A caller that needs oriented
    // output has to check this case itself.
    for (bool ccw : {true, false}) {
        const Result r = Triangulated(three, ccw);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.triangles, (std::vector<int>{0, 1, 2}));
    }
    // Outlines with no area to cover count as success with nothing to draw. This differs from
    // malformed input, which returns false; callers must therefore not read an empty output as an
    // error.
    const Polygon cases[] = {
        {{{0, 0}, {1, 1}, {2, 2}, {3, 3}}, {{0, 1, 2, 3, 0}}},                   // collinear
        {{{0, 0}, {1, 1e-13}, {2, 0}, {3, -1e-13}}, {{0, 1, 2, 3, 0}}},          // within 1e-12 of the line
        {{{0, 0}, {0, 0}, {1, 1}, {1, 1}}, {{0, 1, 2, 3, 0}}},                   // two distinct points
        {{{5, 5}, {5, 5}, {5, 5}, {5, 5}, {5, 5}}, {{0, 1, 2, 3, 4, 0}}},        // one
        {{{0, 0}, {1, 0}}, {{0, 1, 0}}},                                         // too few
    };
    for (const Polygon& polygon : cases) {
        const Result r = Triangulated(polygon, true);
        EXPECT_TRUE(r.ok);
        EXPECT_TRUE(r.triangles.empty());
    }
}

TEST(KrzPolygonTriangulator, ConvexPolygonsGiveNMinusTwoTrianglesOfTheirOwnPoints)
{
    for (int n : {4, 5, 12, 40}) {
        Polygon polygon;
        std::vector<int> loop;
        for (int i = 0; i < n; ++i) {
            // The corners lie on one circle up to rounding, so many different triangulations are
            // equally good. Only the count and the coverage are checked, not which diagonals were
            // chosen.
            const double angle = 2 * M_PI * i / n;
            polygon.points.push_back({10 * std::cos(angle), 10 * std::sin(angle)});
            loop.push_back(i);
        }
        loop.push_back(0);
        polygon.loops.push_back(loop);
        const Result ccw = Triangulated(polygon, true);
        ExpectCovers(polygon, ccw, true);
        EXPECT_EQ(ccw.triangles.size(), size_t(3 * (n - 2))) << n;
        const Result cw = Triangulated(Reversed(polygon), false);
        ExpectCovers(Reversed(polygon), cw, false);
        EXPECT_EQ(cw.triangles.size(), size_t(3 * (n - 2))) << n;
        // The enclosing corners that the triangulator adds are numbered from n upwards, so an
        // index of n or more would mean that one of them was left in the output.
        for (int index : ccw.triangles) EXPECT_LT(index, n);
    }
}

TEST(KrzPolygonTriangulator, ConcaveOutlinesAndHoles)
{
    // The outline runs counter-clockwise and the hole clockwise, which is what makes LoopArea
    // subtract the hole. Eight points and one hole give 8 + 2 * 1 - 2 = 8 triangles.
    const Polygon square{{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {3, 3}, {3, 7}, {7, 7}, {7, 3}},
                         {{0, 1, 2, 3, 0}, {4, 5, 6, 7, 4}}};
    const Result holed = Triangulated(square, true);
    ExpectCovers(square, holed, true);
    EXPECT_EQ(holed.triangles.size(), 24u);  // 8 triangles, none in the hole
    const Result holedClockwise = Triangulated(Reversed(square), false);
    ExpectCovers(Reversed(square), holedClockwise, false);
    EXPECT_EQ(holedClockwise.triangles.size(), 24u);

    Polygon star;
    std::vector<int> loop;
    for (int i = 0; i < 14; ++i) {
        // Even corners are tips at radius 9 and odd ones are notches at radius 2, so seven narrow
        // spikes must be kept apart from the space between them.
        const double radius = i % 2 ? 2.0 : 9.0;
        const double angle = 2 * M_PI * i / 14 + 0.1;
        star.points.push_back({radius * std::cos(angle), radius * std::sin(angle)});
        loop.push_back(i);
    }
    loop.push_back(0);
    star.loops.push_back(loop);
    const Polygon outlines[] = {Comb(6, 8.0), Comb(3, 0.3), star};
    for (const Polygon& outline : outlines) {
        // The split only changes the order in which points are inserted: -1 becomes the point
        // count, 0 is plain index order and 3 starts from point 3. The triangles may differ, but
        // coverage must hold for each order.
        for (int split : {-1, 0, 3}) {
            ExpectCovers(outline, Triangulated(outline, true, split), true);
            ExpectCovers(Reversed(outline), Triangulated(Reversed(outline), false, split), false);
        }
    }
}

TEST(KrzPolygonTriangulator, RandomStarOutlinesInBothWindings)
{
    // Star-shaped outlines with random radii need pseudo-polygons of many corners; in clockwise runs
    // the in-circle choice must follow the winding or triangles overlap.
    std::mt19937 random(11);
    for (int trial = 0; trial < 40; ++trial) {
        const int n = 6 + int(random() % 40);
        Polygon star;
        std::vector<int> loop;
        // Angles grow steadily while radii jump between 1 and 10.99, so neighbouring corners may
        // form deep notches but the outline never crosses itself. With at least six corners the
        // steps are at most 60 degrees, and the origin stays inside.
        for (int i = 0; i < n; ++i) {
            const double radius = 1 + double(random() % 1000) / 100.0;
            star.points.push_back({radius * std::cos(2 * M_PI * i / n), radius * std::sin(2 * M_PI * i / n)});
            loop.push_back(i);
        }
        loop.push_back(0);
        star.loops.push_back(loop);
        ExpectCovers(star, Triangulated(star, true), true);
        ExpectCovers(Reversed(star), Triangulated(Reversed(star), false), false);
        // The EXPECT checks in ExpectCovers don't stop the test, so this ends it at the first bad
        // trial and names that trial instead of piling up messages from the rest.
        if (::testing::Test::HasFailure()) FAIL() << "trial " << trial;
    }
}

// Points from the split onwards go in first, in index order, followed by those before it. Within
// that second group 0 leads, then 5 if the group reaches that far, then the others in order. Split
// 7 gives 7,8,9, then 0,5, then 1,2,3,4,6; split 4 has no point 5 in its second group and ends
// with 0,1,2,3.
TEST(KrzPolygonTriangulator, InsertionOrderFollowsTheSplitIndex)
{
    Polygon decagon;
    std::vector<int> loop;
    for (int i = 0; i < 10; ++i) {
        decagon.points.push_back({std::cos(2 * M_PI * i / 10), std::sin(2 * M_PI * i / 10)});
        loop.push_back(i);
    }
    loop.push_back(0);
    decagon.loops.push_back(loop);
    struct Case {
        int split;
        std::vector<int> order;
    } cases[] = {
        {10, {0, 5, 1, 2, 3, 4, 6, 7, 8, 9}},
        {4, {4, 5, 6, 7, 8, 9, 0, 1, 2, 3}},
        {0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {7, {7, 8, 9, 0, 5, 1, 2, 3, 4, 6}},
    };
    for (const Case& c : cases) {
        KrzPolygonTriangulator triangulator;
        ASSERT_TRUE(Triangulated(triangulator, decagon, true, c.split).ok);
        // The mesh lists its vertices in creation order: the enclosing corners, then the points.
        std::vector<int> order;
        for (const KrzHalfEdgeMesh::Vertex* v = triangulator.Mesh()->FirstVertex(); v; v = v->next) {
            order.push_back(triangulator.PointIndexOf(v));
        }
        ASSERT_EQ(order.size(), 13u);
        // The three enclosing corners stay in the vertex list after the run and report indices
        // just past the ten real points. Code that walks the vertices must expect them.
        EXPECT_EQ(std::vector<int>(order.begin(), order.begin() + 3), (std::vector<int>{10, 11, 12}));
        EXPECT_EQ(std::vector<int>(order.begin() + 3, order.end()), c.order) << "split " << c.split;
        // Three steps past the enclosing corners is the first inserted point, so this checks that
        // VertexOfPoint is the inverse of PointIndexOf.
        EXPECT_EQ(triangulator.VertexOfPoint(c.order[0]), triangulator.Mesh()->FirstVertex()->next->next->next);
    }
}

// Each case breaks one rule about the input. A split equal to the point count is allowed, so 5 is
// the first value too high for four points, while 4 is already too high as an index. The
// three-point case shows that the shortcut for tiny inputs still checks its coordinates. The sizes
// 7 and -2 add up to the right total of 5, so comparing the sum alone would let them through.
TEST(KrzPolygonTriangulator, BadInputFailsWithAnEmptyOutput)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<KrzPoint2D> square{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    struct Case {
        const char* name;
        std::vector<KrzPoint2D> points;
        int split;
        std::vector<int> indices;
        std::vector<int> sizes;
    } cases[] = {
        {"NaN", {{0, 0}, {1, 0}, {nan, 1}, {0, 1}}, 4, {0, 1, 2, 3, 0}, {5}},
        {"infinite", {{0, 0}, {1, 0}, {1, inf}, {0, 1}}, 4, {0, 1, 2, 3, 0}, {5}},
        {"huge", {{0, 0}, {1e300, 0}, {1e300, 1e300}, {0, 1}}, 4, {0, 1, 2, 3, 0}, {5}},
        {"NaN among three", {{0, 0}, {1, nan}, {0, 1}}, 3, {0, 1, 2, 0}, {4}},
        {"split below", square, -1, {0, 1, 2, 3, 0}, {5}},
        {"split above", square, 5, {0, 1, 2, 3, 0}, {5}},
        {"index below", square, 4, {0, 1, -1, 3, 0}, {5}},
        {"index above", square, 4, {0, 1, 4, 3, 0}, {5}},
        {"sizes short", square, 4, {0, 1, 2, 3, 0}, {4}},
        {"sizes long", square, 4, {0, 1, 2, 3, 0}, {5, 1}},
        {"negative size", square, 4, {0, 1, 2, 3, 0}, {7, -2}},
    };
    for (const Case& c : cases) {
        KrzArray<KrzPoint2D> points = PointArray(c.points);
        KrzArray<std::int32_t> indices, sizes, output;
        for (int i : c.indices) indices.Add(i);
        for (int s : c.sizes) sizes.Add(s);
        // Starting with an entry shows that a failed call empties the output rather than leaving
        // the caller's old contents.
        output.Add(5);
        KrzPolygonTriangulator triangulator;
        EXPECT_FALSE(triangulator.Triangulate(points, c.split, indices, sizes, true, output)) << c.name;
        EXPECT_EQ(output.GetCount(), 0) << c.name;
    }
}

// A loop of two entries is a single segment and is optional: if it can't be forced in, the run
// still succeeds. A loop with more entries bounds an area, so one edge that can't be forced in
// fails the whole run and empties the output.
TEST(KrzPolygonTriangulator, TwoEntryLoopsAreSegmentsWhoseFailureIsForgiven)
{
    // Points 4 and 6 coincide (points are never merged), and the segment 7 -> 0 cannot be forced
    // in past them.
    const std::vector<KrzPoint2D> points{{0, 0}, {6, 0}, {6, 6}, {0, 6}, {1, 3}, {2, 5}, {1, 3}, {1, 4}};
    const Polygon outline{points, {{0, 1, 2, 3, 0}}};
    KrzPolygonTriangulator triangulator;
    ASSERT_TRUE(Triangulated(triangulator, outline, true).ok);
    // Confirms on a finished mesh that this very segment is refused, so the success of the next
    // run comes from forgiving it and not from inserting it.
    EXPECT_FALSE(triangulator.InsertConstraintEdge(triangulator.VertexOfPoint(7), triangulator.VertexOfPoint(0)));
    const Result segment = Triangulated(Polygon{points, {{0, 1, 2, 3, 0}, {7, 0}}}, true);
    EXPECT_TRUE(segment.ok);
    EXPECT_FALSE(segment.triangles.empty());
    // The same edge 7 -> 0, now part of a closed triangle 7, 0, 5, may no longer be dropped.
    const Result closed = Triangulated(Polygon{points, {{0, 1, 2, 3, 0}, {7, 0, 5, 7}}}, true);
    EXPECT_FALSE(closed.ok);
    EXPECT_TRUE(closed.triangles.empty());
    // A segment that fits becomes an edge; one running exactly along a point's ray is skipped.
    const Polygon fits{{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {1, 2}, {3, 2.5}}, {{0, 1, 2, 3, 0}, {4, 5}}};
    KrzPolygonTriangulator second;
    ASSERT_TRUE(Triangulated(second, fits, true).ok);
    EXPECT_NE(second.Mesh()->HalfEdgeFromTo(second.VertexOfPoint(4), second.VertexOfPoint(5)), nullptr);
    const Polygon through{{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {2, 2}, {1, 3}}, {{0, 1, 2, 3, 0}, {0, 2}}};
    KrzPolygonTriangulator third;
    ASSERT_TRUE(Triangulated(third, through, true).ok);
    // The segment from (0,0) to (4,4) runs through point 4 at (2,2). The call answers true
    // although no direct edge results, so true does not promise an edge; HalfEdgeFromTo has to be
    // asked.
    EXPECT_TRUE(third.InsertConstraintEdge(third.VertexOfPoint(0), third.VertexOfPoint(2)));
    EXPECT_EQ(third.Mesh()->HalfEdgeFromTo(third.VertexOfPoint(0), third.VertexOfPoint(2)), nullptr);
}

// Orientation returns 1 when p is left of the line from a to b, 2 when it is right and 0 when it
// is on it. Swapping a and b must turn 1 into 2 and back, which is the 3 - backward below, and
// must leave 0 as it is.
TEST(KrzPolygonTriangulator, OrientationIsAntisymmetricForAnyDoubles)
{
    std::mt19937_64 random(47);
    // Mixes magnitudes that strain rounding: small integers that often line up, integers scaled by
    // 2^-40 to 2^39, multiples of 0.1 that binary can't hold exactly, and signed powers of two
    // from 2^-100 to 2^99.
    auto value = [&random]() {
        switch (random() % 4) {
        case 0: return double(int(random() % 7) - 3);
        case 1: return std::ldexp(double(random() % 1000) - 500, int(random() % 80) - 40);
        case 2: return (double(random() % 2001) - 1000) * 0.1;
        default: return std::ldexp(1.0, int(random() % 200) - 100) * (random() % 2 ? 1 : -1);
        }
    };
    int decided = 0;
    for (int i = 0; i < 20000; ++i) {
        // The order in which the two arguments draw their values is left to the compiler, so the
        // points may differ between platforms. The property has to hold for whatever comes out.
        const KrzPoint2D p(value(), value()), a(value(), value());
        // About one draw in eight makes a and b coincide. Both calls are then identical, and since
        // no integer equals 3 minus itself, only 0 can pass.
        const KrzPoint2D b = random() % 8 == 0 ? a : KrzPoint2D(value(), value());
        const int forward = KrzPolygonTriangulator::Orientation(p, a, b);
        const int backward = KrzPolygonTriangulator::Orientation(p, b, a);
        if (forward == 0 || backward == 0) {
            EXPECT_EQ(forward, backward);
            continue;
        }
        ++decided;
        EXPECT_EQ(forward, 3 - backward);
    }
    // Keeps the test from passing on nothing but zeros: more than half of the 20000 draws must
    // have a definite side.
    EXPECT_GT(decided, 10000);
    EXPECT_EQ(KrzPolygonTriangulator::Orientation({0, 1}, {0, 0}, {1, 0}), 1);
    EXPECT_EQ(KrzPolygonTriangulator::Orientation({0, -1}, {0, 0}, {1, 0}), 2);
    // The line is treated as endless: (2,0) lies beyond the segment's end and still counts as on
    // it.
    EXPECT_EQ(KrzPolygonTriangulator::Orientation({2, 0}, {0, 0}, {1, 0}), 0);
    KrzPolygonTriangulator triangulator;
    const KrzPoint2D a(0, 0), b(2, 0), c(0, 2);
    // The result is 1 inside or on the boundary, otherwise it names the side that the point lies
    // beyond: 2 for a-b, 3 for b-c and 4 for c-a. A triangle without area gives -1, so callers
    // must not take every value other than 1 as a direction to walk in.
    EXPECT_EQ(triangulator.PointInTriangle({0.5, 0.5}, a, b, c), 1);
    EXPECT_EQ(triangulator.PointInTriangle({1, 0}, a, b, c), 1);  // on the boundary
    EXPECT_EQ(triangulator.PointInTriangle({1, -1}, a, b, c), 2);
    EXPECT_EQ(triangulator.PointInTriangle({2, 2}, a, b, c), 3);
    EXPECT_EQ(triangulator.PointInTriangle({-1, 1}, a, b, c), 4);
    EXPECT_EQ(triangulator.PointInTriangle({1, 1}, {0, 0}, {1, 1}, {2, 2}), -1);
}

TEST(KrzPolygonTriangulator, PointSetsWithoutLoopsAreDelaunay)
{
    std::mt19937 random(5);
    Polygon cloud;
    for (int i = 0; i < 300; ++i) cloud.points.push_back({double(random() % 10000) / 100, double(random() % 10000) / 100});
    KrzPolygonTriangulator triangulator;
    // Without loops there is nothing to cut away, and the output is the triangulation of the whole
    // point set.
    const Result r = Triangulated(triangulator, cloud, true, 0);
    ASSERT_TRUE(r.ok);
    for (size_t t = 0; t < r.triangles.size(); t += 3) {
        EXPECT_GT(SignedArea(cloud.points[size_t(r.triangles[t])], cloud.points[size_t(r.triangles[t + 1])],
                             cloud.points[size_t(r.triangles[t + 2])]),
                  0.0);
    }
    int inner = 0;
    for (const KrzHalfEdgeMesh::HalfEdge* h = triangulator.Mesh()->FirstHalfEdge(); h; h = h->listNext) {
        // A half-edge without a twin lies on the border and has no second triangle to test
        // against. Inner edges are met twice, once from each side, so NeedsFlip is checked in both
        // directions.
        if (!h->twin) continue;
        ++inner;
        EXPECT_FALSE(triangulator.NeedsFlip(h));
    }
    // A loose lower bound that shows the loop above had real edges to test.
    EXPECT_GT(inner, 600);
    EXPECT_TRUE(triangulator.AllTriangles());
}

TEST(KrzPolygonTriangulator, TheWalkFallsBackAtTheBoundary)
{
    // After a run the notch of the L is gone: walking straight from one arm to the other meets
    // its boundary, and the exhaustive search takes over.
    const Polygon hexagon = LShapedHexagon();
    KrzPolygonTriangulator triangulator;
    ASSERT_TRUE(Triangulated(triangulator, hexagon, true).ok);
    KrzHalfEdgeMesh* mesh = triangulator.Mesh();
    KrzHalfEdgeMesh::Face* start = nullptr;
    KrzHalfEdgeMesh::Face* target = nullptr;
    for (KrzHalfEdgeMesh::Face* f = mesh->FirstFace(); f; f = f->next) {
        KrzPoint2D corners[3];
        triangulator.FaceCorners(f, corners);
        const double cx = (corners[0].x + corners[1].x + corners[2].x) / 3;
        const double cy = (corners[0].y + corners[1].y + corners[2].y) / 3;
        // Picks one triangle in the right arm and one in the upper arm by centroid, because which
        // diagonals were chosen is not fixed. The ASSERTs after the loop stop the test if either
        // arm had no match.
        if (cx > 2.5 && cy < 1) start = f;
        if (cx < 1 && cy > 1.5) target = f;
    }
    ASSERT_NE(start, nullptr);
    ASSERT_NE(target, nullptr);
    KrzHalfEdgeMesh::Face* found = triangulator.LocateTriangle({0.5, 2.5}, start);
    ASSERT_NE(found, nullptr);
    KrzPoint2D corners[3];
    triangulator.FaceCorners(found, corners);
    // The located face is judged by whether it holds the point, not by comparing it with target.
    EXPECT_EQ(triangulator.PointInTriangle({0.5, 2.5}, corners[0], corners[1], corners[2]), 1);
    EXPECT_EQ(triangulator.LocateTriangle({3, 3}, start), nullptr);  // in the removed notch
}

TEST(KrzPolygonTriangulator, FurtherOperations)
{
    // Flip test from points: a square's diagonal stays (co-circular), a thin rhombus's long one goes.
    EXPECT_FALSE(KrzPolygonTriangulator::NeedsFlip({0, 0}, {1, 1}, {0, 1}, {1, 0}));
    EXPECT_TRUE(KrzPolygonTriangulator::NeedsFlip({-3, 0}, {3, 0}, {0, 0.5}, {0, -0.5}));
    EXPECT_FALSE(KrzPolygonTriangulator::NeedsFlip({-0.5, 0}, {0.5, 0}, {0, 3}, {0, -3}));

    KrzArray<std::int32_t> fan, entries, output;
    for (int e : {7, 3, 9, 4, 1}) entries.Add(e);
    // All triangles share the first entry, 7, and take the others in neighbouring pairs, so five
    // entries give 5 - 2 = 3 triangles.
    ASSERT_TRUE(KrzPolygonTriangulator::TriangulateFan(entries, fan));
    EXPECT_EQ(fan.GetCount(), 9);
    EXPECT_EQ((std::vector<int>(fan.begin(), fan.end())), (std::vector<int>{7, 3, 9, 7, 9, 4, 7, 4, 1}));
    KrzArray<std::int32_t> two;
    two.Add(1);
    two.Add(2);
    output.Add(42);
    EXPECT_FALSE(KrzPolygonTriangulator::TriangulateFan(two, output));
    // Unlike Triangulate, a refused fan leaves the caller's output as it was.
    EXPECT_EQ(output.GetCount(), 1);

    const Polygon hexagon = LShapedHexagon();
    KrzArray<std::int32_t> indices, sizes;
    LoopArrays(hexagon.loops, indices, sizes);
    KrzPolygonTriangulator triangulator;
    ASSERT_TRUE(Triangulated(triangulator, hexagon, true).ok);
    KrzHalfEdgeMesh* mesh = triangulator.Mesh();
    KrzHalfEdgeMesh::Vertex* v0 = triangulator.VertexOfPoint(0);
    KrzHalfEdgeMesh::Vertex* v1 = triangulator.VertexOfPoint(1);
    EXPECT_TRUE(triangulator.IsLoopEdge(mesh->HalfEdgeFromTo(v0, v1), indices, sizes));
    // The closing edge from 5 back to 0 is found too, because the loop repeats its first index.
    EXPECT_TRUE(triangulator.IsLoopEdge(mesh->HalfEdgeFromTo(triangulator.VertexOfPoint(5), v0), indices, sizes));
    int innerEdges = 0;
    KrzHalfEdgeMesh::HalfEdge* inner = nullptr;
    for (KrzHalfEdgeMesh::HalfEdge* h = mesh->FirstHalfEdge(); h; h = h->listNext) {
        if (!h->twin) continue;
        ++innerEdges;
        // Any inner edge will do for the split further down; the last one met is kept.
        inner = h;
        EXPECT_FALSE(triangulator.IsLoopEdge(h, indices, sizes));
    }
    EXPECT_EQ(innerEdges, 6);  // three diagonals, both halves
    EXPECT_TRUE(triangulator.ContainsVertex(v0));
    EXPECT_FALSE(triangulator.ContainsVertex(nullptr));
    KrzArray<KrzHalfEdgeMesh::HalfEdge*> halfEdges;
    KrzArray<KrzPoint2D> corners;
    ASSERT_TRUE(triangulator.FaceCorners(mesh->FirstFace(), corners, halfEdges));
    EXPECT_EQ(corners.GetCount(), 3);
    EXPECT_EQ(halfEdges[0], mesh->FirstFace()->first);
    KrzArray<KrzHalfEdgeMesh::HalfEdge*> around;
    ASSERT_TRUE(triangulator.VertexFan(triangulator.VertexOfPoint(3), around));
    // Point 3 is on the border, so its fan is open and can't be gathered by circling once around;
    // the count must still match the mesh's own.
    EXPECT_EQ(around.GetCount(), mesh->OutgoingCount(triangulator.VertexOfPoint(3)));
    KrzCallbackMap marks(&KrzPointerToBoolMapOps);
    KrzArray<KrzHalfEdgeMesh::Vertex*> loop;
    loop.Add(v0);
    loop.Add(v1);
    ASSERT_TRUE(triangulator.MarkFacesAroundLoop(loop, marks));
    EXPECT_GE(marks.Size(), 1);
    // The diagonals of two triangles forming a convex quad cross; of a folded pair they do not.
    KrzHalfEdgeMesh quad;
    KrzHalfEdgeMesh::Vertex* q[5] = {quad.AddVertex({0, 0, 0}), quad.AddVertex({2, 0, 0}), quad.AddVertex({1, 1, 0}),
                                     quad.AddVertex({1, -1, 0}), quad.AddVertex({1, 2, 0})};
    quad.AddTriangle(q[0], q[1], q[2]);
    // Lists the shared edge as q1, q0, against the first triangle's q0, q1, so that the two halves
    // become twins. The far corners (1,1) and (1,-1) lie on opposite sides, and the line between
    // them crosses the shared edge at (1,0).
    quad.AddTriangle(q[1], q[0], q[3]);
    EXPECT_TRUE(triangulator.DiagonalsCross(quad.HalfEdgeFromTo(q[0], q[1])));
    KrzHalfEdgeMesh folded;
    KrzHalfEdgeMesh::Vertex* w[4] = {folded.AddVertex({0, 0, 0}), folded.AddVertex({2, 0, 0}),
                                     folded.AddVertex({1, 1, 0}), folded.AddVertex({1, 2, 0})};
    folded.AddTriangle(w[0], w[1], w[2]);
    // Both far corners, (1,1) and (1,2), are above the shared edge, so the line joining them never
    // reaches it.
    folded.AddTriangle(w[1], w[0], w[3]);
    EXPECT_FALSE(triangulator.DiagonalsCross(folded.HalfEdgeFromTo(w[0], w[1])));
    const int faces = int(mesh->FaceCount());
    KrzPoint2D ends[2] = {{inner->origin->x, inner->origin->y}, {inner->End()->x, inner->End()->y}};
    KrzHalfEdgeMesh::Vertex* split =
        triangulator.SplitEdgeAndConnect(inner, {(ends[0].x + ends[1].x) / 2, (ends[0].y + ends[1].y) / 2});
    ASSERT_NE(split, nullptr);
    // The new vertex sits on an inner edge, so both neighbouring triangles are cut in two. It ends
    // up joined to the edge's two ends and the two facing corners, hence four outgoing half-edges.
    EXPECT_EQ(int(mesh->FaceCount()), faces + 2);
    EXPECT_TRUE(triangulator.AllTriangles());
    EXPECT_EQ(mesh->OutgoingCount(split), 4);
}

TEST(KrzPolygonTriangulator, ProjectsAPolygonOutOf3D)
{
    // The L in a tilted plane, listed counter-clockwise around +n and then reversed.
    const Polygon hexagon = LShapedHexagon();
    // u and v are unit vectors at right angles, so lengths and areas survive the move into 3D and
    // the expected total is still 6. Their cross product is (-0.8, 0, 0.6), also of length 1, so
    // the dot product below gives a true signed area.
    const KrzPoint3D origin(5, -2, 1), u(0.6, 0.0, 0.8), v(0.0, 1.0, 0.0);
    std::vector<KrzPoint3D> points;
    for (const KrzPoint2D& p : hexagon.points) points.push_back(origin + u * p.x + v * p.y);
    KrzArray<std::int32_t> indices, sizes, output;
    LoopArrays(hexagon.loops, indices, sizes);
    KrzPolygonTriangulator triangulator;
    ASSERT_TRUE(triangulator.TriangulatePolygon3D(points.data(), int(points.size()), indices, sizes, output));
    ASSERT_EQ(output.GetCount(), 12);
    const KrzPoint3D normal = u.Cross(v);
    double area = 0.0;
    for (int t = 0; t < output.GetCount(); t += 3) {
        const KrzPoint3D& a = points[size_t(output[t])];
        const KrzPoint3D& b = points[size_t(output[t + 1])];
        const KrzPoint3D& c = points[size_t(output[t + 2])];
        const double signedArea = 0.5 * (b - a).Cross(c - a).Dot(normal);
        EXPECT_GT(signedArea, 0.0);  // wound like the loop
        area += signedArea;
    }
    EXPECT_NEAR(area, 6.0, 1e-9);
    // A degenerate first loop, too few points or no loop: false.
    std::vector<KrzPoint3D> line{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
    KrzArray<std::int32_t> lineIndices, lineSizes, noSizes;
    for (int i : {0, 1, 2, 3, 0}) lineIndices.Add(i);
    lineSizes.Add(5);
    EXPECT_FALSE(triangulator.TriangulatePolygon3D(line.data(), 4, lineIndices, lineSizes, output));
    EXPECT_FALSE(triangulator.TriangulatePolygon3D(line.data(), 2, lineIndices, lineSizes, output));
    EXPECT_FALSE(triangulator.TriangulatePolygon3D(points.data(), 6, indices, noSizes, output));
    // The output held 12 indices from the successful call, so finding it empty shows that failing
    // calls clear it.
    EXPECT_EQ(output.GetCount(), 0);
}

TEST(KrzPolygonTriangulator, OutOfMemoryFailsCleanly)
{
    const Polygon hexagon = LShapedHexagon();
    const auto result = KrzFailEachAllocation([&](int) {
        KrzArray<KrzPoint2D> points = PointArray(hexagon.points);
        KrzArray<std::int32_t> indices, sizes, output;
        LoopArrays(hexagon.loops, indices, sizes);
        // If building the input already ran short, the arrays are incomplete and the run says
        // nothing about the triangulator, so it stops here. Seven indices are the six corners plus
        // the closing one.
        if (points.GetCount() != 6 || indices.GetCount() != 7 || sizes.GetCount() != 1) return;
        KrzPolygonTriangulator triangulator;
        // Only two outcomes are allowed: the full set of four triangles, or failure with nothing
        // in the output. A partly filled list would fail either branch.
        if (triangulator.Triangulate(points, 6, indices, sizes, true, output)) EXPECT_EQ(output.GetCount(), 12);
        else EXPECT_EQ(output.GetCount(), 0);
    });
    EXPECT_TRUE(result.completed);
}
