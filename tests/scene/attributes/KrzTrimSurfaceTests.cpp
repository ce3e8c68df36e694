// Boundaries (curves, validity, orientation, control-hull test, inside point) and trimmed surfaces
// (surface link, control points from the surface, trim regions, copies).
#include "foundation/KrzStatus.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/scene/KrzNode.h"

#include "../KrzSceneTestSupport.h"

#include <cmath>
#include <vector>

using namespace krzsdk;

namespace {

// Builds small outlines in the plane as curves, joins them into boundaries and groups those into
// the regions of a trimmed surface, checking validity, turning sense and ownership along the way.
// The helpers Curve and Boundary supply the input, with the unit square as the common outline.
// Curves and boundaries are held as source connections, so their order is the order of connection,
// and several results depend on it. Changes in the manager's object count tell destroyed objects
// from merely unlinked ones.
class TrimSurfaceTest : public krztest::SceneTest {
protected:
    // A 2D curve through the points; clamped knots for open curves, uniform ones otherwise.
    KrzNurbsCurve* Curve(const std::vector<KrzVector4>& points, int form = KrzNurbsCurve::Open, int order = 2,
                         int dimension = 2)
    {
        KrzNurbsCurve* curve = KrzNurbsCurve::Create(manager, "curve");
        // Order and dimension come before SizeCurve, since the knot array is sized from the order.
        // An empty point list is allowed and must still be sized successfully, as the validity
        // table uses such a curve.
        curve->SetOrder(order);
        curve->SetDimension(dimension);
        EXPECT_TRUE(curve->SizeCurve(static_cast<int>(points.size()), form));
        for (std::size_t i = 0; i < points.size(); ++i) curve->SetControlPoint(points[i], static_cast<int>(i));
        const int knots = curve->KnotCount();
        for (int i = 0; i < knots; ++i) {
            double value = i;
            // The first order knots become 0, the last order knots 1, and those between 0.5. The
            // open square with order 2 has 4 + 2 = 6 knots, giving 0, 0, 0.5, 0.5, 1, 1. Other
            // forms keep the index as the value.
            if (form == KrzNurbsCurve::Open) value = i < order ? 0.0 : i >= knots - order ? 1.0 : 0.5;
            curve->Knots()[i] = value;
        }
        return curve;
    }

    KrzBoundary* Boundary(std::initializer_list<KrzNurbsCurve*> curves)
    {
        KrzBoundary* boundary = KrzBoundary::Create(manager, "boundary");
        // The list order becomes the curve order of the boundary, on which continuity and
        // orientation depend.
        for (KrzNurbsCurve* curve : curves) EXPECT_TRUE(boundary->AddCurve(curve));
        return boundary;
    }

    // The corners run counterclockwise from the origin and the first is not repeated at the end.
    // An open curve through them therefore leaves the last side missing, while the closed and
    // periodic forms supply it.
    const std::vector<KrzVector4> square = {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}};
};

} // namespace

TEST_F(TrimSurfaceTest, BoundaryCurvesAndOuterFlag)
{
    KrzBoundary* boundary = KrzBoundary::Create(manager, "b");
    EXPECT_FALSE(boundary->OuterBoundary.GetBool());
    EXPECT_TRUE(boundary->OuterBoundary.GetFlag(0x1));
    EXPECT_FALSE(boundary->OuterBoundary.GetFlag(0x2));
    EXPECT_FALSE(boundary->AddCurve(nullptr));
    KrzNurbsCurve* first = Curve(square);
    KrzNurbsCurve* second = Curve(square);
    EXPECT_TRUE(boundary->AddCurve(first));
    EXPECT_TRUE(boundary->AddCurve(second));
    boundary->GetRootProperty().ConnectSourceObject(KrzNode::Create(manager, "not a curve"));
    // The plain node connected above is also a source, but curve counts and indices skip it.
    EXPECT_EQ(boundary->CurveCount(), 2);
    EXPECT_EQ(boundary->CurveAt(1), second);
    EXPECT_EQ(boundary->CurveAt(2), nullptr);
    EXPECT_EQ(boundary->CurveAt(-1), nullptr);
    boundary->OuterBoundary.SetBool(true);
    boundary->ResetOuterBoundary();
    EXPECT_FALSE(boundary->OuterBoundary.GetBool());

    // CopyCurves adds clones; Copy destroys the target's own curves and copies none.
    KrzBoundary* copy = KrzBoundary::Create(manager, "copy");
    copy->CopyCurves(*boundary);
    ASSERT_EQ(copy->CurveCount(), 2);
    EXPECT_NE(copy->CurveAt(0), first);
    EXPECT_EQ(copy->CurveAt(0)->ControlPointCount(), 4);
    EXPECT_EQ(copy->CurveAt(1)->GetDimension(), 2);
    // Taken after CopyCurves has made its two clones. Copy then destroys those two and creates
    // nothing, so the total falls by 2. ClearCurves later destroys the two originals, making it 4,
    // while the connected node survives.
    const int objects = manager->GetObjectCount();
    copy->Copy(*boundary);
    EXPECT_EQ(copy->CurveCount(), 0);
    EXPECT_EQ(manager->GetObjectCount(), objects - 2);
    boundary->ClearCurves();
    EXPECT_EQ(boundary->CurveCount(), 0);
    EXPECT_EQ(manager->GetObjectCount(), objects - 4);
}

TEST_F(TrimSurfaceTest, BoundaryValidity)
{
    // The bottom part ends at (1, 1), where the top starts, and the top ends at the origin, where
    // the bottom starts, so together they form a loop. The third list moves only the shared start
    // to x = 1.1 and opens a gap of 0.1.
    const std::vector<KrzVector4> bottom = {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}};
    const std::vector<KrzVector4> top = {{1, 1, 0, 1}, {0, 1, 0, 1}, {0, 0, 0, 1}};
    const std::vector<KrzVector4> offTop = {{1.1, 1, 0, 1}, {0, 1, 0, 1}, {0, 0, 0, 1}};
    struct Row {
        const char* what;
        KrzBoundary* boundary;
        bool valid;
        bool validWithContinuity;
    };
    // Only the row with the gap differs between the two results: continuity is checked on request,
    // while the other rules hold either way. A closed or periodic curve must stand alone, and an
    // open one needs partners. A curve of dimension 3, or one with fewer than two points, spoils
    // the boundary.
    const Row rows[] = {
        {"no curve", Boundary({}), false, false},
        {"one periodic", Boundary({Curve(square, KrzNurbsCurve::Periodic)}), true, true},
        {"one closed", Boundary({Curve(square, KrzNurbsCurve::Closed)}), true, true},
        {"one open", Boundary({Curve(square)}), false, false},
        {"two open in a loop", Boundary({Curve(bottom), Curve(top)}), true, true},
        {"second starts 0.1 away", Boundary({Curve(bottom), Curve(offTop)}), true, false},
        {"a closed one among several", Boundary({Curve(bottom), Curve(top, KrzNurbsCurve::Closed)}), false, false},
        {"a 3D curve", Boundary({Curve(bottom), Curve(top, KrzNurbsCurve::Open, 2, 3)}), false, false},
        {"a one-point curve", Boundary({Curve({{0, 0, 0, 1}}, KrzNurbsCurve::Periodic, 1)}), false, false},
        {"a curve without points", Boundary({Curve({}, KrzNurbsCurve::Closed)}), false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.boundary->IsValid(false), row.valid);
        EXPECT_EQ(row.boundary->IsValid(true), row.validWithContinuity);
    }
}

TEST_F(TrimSurfaceTest, OrientationAndControlHull)
{
    KrzBoundary* counter = Boundary({Curve(square, KrzNurbsCurve::Periodic)});
    // Reversing the corners keeps the outline and changes only its turning sense, so differing
    // answers below come from direction alone.
    std::vector<KrzVector4> reversed(square.rbegin(), square.rend());
    KrzBoundary* clockwise = Boundary({Curve(reversed, KrzNurbsCurve::Periodic)});
    EXPECT_TRUE(counter->IsCounterClockwise());
    EXPECT_FALSE(clockwise->IsCounterClockwise());
    // The outline spread over two curves is walked as one list.
    KrzBoundary* split = Boundary({Curve({square[0], square[1]}), Curve({square[2], square[3]})});
    EXPECT_TRUE(split->IsCounterClockwise());
    // No points, one point, every point on one x.
    EXPECT_FALSE(Boundary({})->IsCounterClockwise());
    // False means only that the outline is not counterclockwise. A single point has no turning
    // sense and an outline on x = 2 encloses no area, so false must not be read as clockwise.
    EXPECT_FALSE(Boundary({Curve({{0, 0, 0, 1}}, KrzNurbsCurve::Periodic, 1)})->IsCounterClockwise());
    EXPECT_FALSE(Boundary({Curve({{2, 0, 0, 1}, {2, 1, 0, 1}, {2, 5, 0, 1}})})->IsCounterClockwise());

    struct Probe {
        KrzVector4 point;
        bool inside;
    };
    const Probe probes[] = {{{0.5, 0.5, 0, 1}, true}, {{1.5, 0.5, 0, 1}, false}, {{0.5, 1.5, 0, 1}, false},
                            {{-0.5, 0.5, 0, 1}, false}};
    for (const Probe& probe : probes) {
        // Combines x and y into one number that names the failing probe: the four give 5.5, 15.5,
        // 6.5 and -4.5, all different.
        SCOPED_TRACE(probe.point.x * 10 + probe.point.y);
        EXPECT_EQ(counter->IsPointInControlHull(probe.point), probe.inside);
        // The hull test must not depend on the turning sense, so both outlines are asked about the
        // same point.
        EXPECT_EQ(clockwise->IsPointInControlHull(probe.point), probe.inside);
    }

    // Just inside, 0.01 from the start of the first curve: the first and the closing direction
    // are parallel here, so the offset turns to the normal of the first.
    const KrzVector4 inside = counter->ComputeInsidePoint();
    // The result (0, 0.01) lies on the left side of the square, and the hull test counts it as
    // inside. The closing direction runs from the last listed point back to the one before it,
    // here (0, 1) to (1, 1), which is why it is parallel to the first side.
    EXPECT_TRUE(counter->IsPointInControlHull(inside));
    krztest::ExpectXYZ(inside, 0, 0.01, 0);
    // Otherwise along the bisector of the first and the closing direction.
    std::vector<KrzVector4> closed = square;
    closed.push_back(square[0]);
    KrzBoundary* corner = Boundary({Curve(closed)});
    const KrzVector4 bisector = corner->ComputeInsidePoint();
    // With the first corner repeated, the closing direction becomes (0, 1) and the first is (1,
    // 0). Their bisector has equal parts, so each coordinate is 0.01 / sqrt(2), about 0.00707, and
    // the distance from the corner stays 0.01.
    EXPECT_NEAR(bisector.x, 0.01 / std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(bisector.y, 0.01 / std::sqrt(2.0), 1e-12);
    // Opposite directions: the normal of the first, flipped when it points outside.
    KrzBoundary* line = Boundary({Curve({{0, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, 0, 1}})});
    // The first direction is (1, 0) and the closing one (-1, 0), so they have no usable bisector.
    // The normal gives (0, 0.01), which a flat outline cannot contain, and the sign is turned to
    // -0.01.
    krztest::ExpectXYZ(line->ComputeInsidePoint(), 0, -0.01, 0);
    // One point gives no direction to offset along. The zero vector comes back with w = 0 as well,
    // unlike the point itself, whose w is 1.
    KrzVector4 none = Boundary({Curve({{0, 0, 0, 1}}, KrzNurbsCurve::Periodic, 1)})->ComputeInsidePoint();
    krztest::ExpectXYZ(none, 0, 0, 0);
    EXPECT_EQ(none.w, 0.0);
}

TEST_F(TrimSurfaceTest, ControlPointsComeFromTheSurface)
{
    KrzTrimNurbsSurface* trim = KrzTrimNurbsSurface::Create(manager, "t");
    EXPECT_FALSE(trim->FlipNormalsFlag());
    KrzStatus status;
    EXPECT_EQ(trim->ControlPointCount(), 0);
    EXPECT_EQ(trim->ControlPoints(&status), nullptr);
    EXPECT_EQ(status.code, KrzStatusCode::UnknownError);
    EXPECT_FALSE(trim->IsTrimRegionValid(0, false));
    // With no region there is nothing to fail, so the whole counts as valid, although asking for
    // region 0 directly is refused.
    EXPECT_TRUE(trim->IsValid(false));
    EXPECT_FALSE(trim->SetControlPointWithNormal(KrzVector4(1, 1, 1, 1), KrzVector4(0, 0, 1, 0), 0));

    KrzNurbsSurface* surface = KrzNurbsSurface::Create(manager, "s");
    surface->SetOrders(2, 2);
    ASSERT_TRUE(surface->SizeGrid(2, KrzNurbsGrid::Open, 2, KrzNurbsGrid::Open));
    // Setting a second surface must replace the first link. Exactly one surface source remains,
    // and the later checks use the second.
    trim->SetNurbsSurface(KrzNurbsSurface::Create(manager, "replaced"));
    trim->SetNurbsSurface(surface);
    EXPECT_EQ(trim->GetSrcObjectCount(KrzNurbsSurface::ClassId), 1);
    EXPECT_EQ(trim->NurbsSurface(), surface);
    EXPECT_EQ(trim->ControlPointCount(), 4);
    // The same pointer is expected, not equal contents: the array belongs to the surface, and
    // writing through it changes that surface.
    EXPECT_EQ(trim->ControlPoints(&status), surface->ControlPoints());
    EXPECT_EQ(status.code, KrzStatusCode::Success);
    surface->AppendLayer();
    surface->AddNormalElement();
    // The call goes through to the linked surface, so point 3 is read from there. The layer and
    // normal element are added to the surface first, giving the normal a place to be stored.
    EXPECT_TRUE(trim->SetControlPointWithNormal(KrzVector4(1, 2, 3, 1), KrzVector4(0, 0, 1, 0), 3, true));
    krztest::ExpectXYZ(surface->GetControlPoint(3), 1, 2, 3);
    // The trimmed surface's own array is what the other operations use.
    EXPECT_TRUE(trim->SetControlPoint(KrzVector4(7, 7, 7, 1), 0));
    // A value set with SetControlPoint on the trimmed surface is read back by GetControlPoint but
    // does not reach the surface, whose point 0 stays at zero. Mixing these calls with
    // ControlPoints, which returns the surface's array, mixes two separate sets of points.
    krztest::ExpectXYZ(trim->GetControlPoint(0), 7, 7, 7);
    krztest::ExpectXYZ(surface->GetControlPoint(0), 0, 0, 0);
    trim->SetNurbsSurface(nullptr);
    EXPECT_EQ(trim->NurbsSurface(), nullptr);
}

TEST_F(TrimSurfaceTest, BoundariesGroupIntoRegions)
{
    KrzTrimNurbsSurface* trim = KrzTrimNurbsSurface::Create(manager, "t");
    KrzBoundary* a = KrzBoundary::Create(manager, "A");
    KrzBoundary* b = KrzBoundary::Create(manager, "B");
    KrzBoundary* c = KrzBoundary::Create(manager, "C");
    KrzBoundary* d = KrzBoundary::Create(manager, "D");
    EXPECT_FALSE(trim->AddBoundary(nullptr));
    trim->BeginTrimRegion();
    for (KrzBoundary* boundary : {a, b, c}) EXPECT_TRUE(trim->AddBoundary(boundary));
    trim->BeginTrimRegion();
    EXPECT_TRUE(trim->AddBoundary(d));
    ASSERT_EQ(trim->TrimRegionCount(), 2);
    // A region is stored as the index of its last boundary. A, B and C take 0 to 2, so region 0
    // ends at 2, and D makes region 1 end at 3. The sizes are the differences: 2 - (-1) = 3 and 3
    // - 2 = 1.
    EXPECT_EQ(trim->RegionEndAt(0), 2);
    EXPECT_EQ(trim->RegionEndAt(1), 3);
    EXPECT_EQ(trim->RegionEndAt(2), -1);
    // Adding the first boundary of a region marks it as outer, and the following ones stay holes.
    // The caller never sets the flag here.
    for (KrzBoundary* boundary : {a, b, c, d}) EXPECT_EQ(boundary->OuterBoundary.GetBool(), boundary == a || boundary == d);
    EXPECT_EQ(trim->BoundaryCount(0), 3);
    EXPECT_EQ(trim->BoundaryCount(1), 1);
    EXPECT_EQ(trim->BoundaryCount(2), -1);
    EXPECT_EQ(trim->BoundaryCount(-1), -1);
    // The arguments are the index within the region, then the region. Region 1 starts one past the
    // end of region 0, so index 0 means source 2 + 1 + 0 = 3, which is D.
    EXPECT_EQ(trim->BoundaryAt(0, 1), d);
    EXPECT_EQ(trim->BoundaryAt(2, 0), c);
    // An index past its region's boundaries finds nothing, not the next region's.
    EXPECT_EQ(trim->BoundaryAt(3, 0), nullptr);
    EXPECT_EQ(trim->BoundaryAt(1, 1), nullptr);
    EXPECT_EQ(trim->BoundaryAt(-1, 0), nullptr);
    EXPECT_EQ(trim->BoundaryAt(0, 2), nullptr);

    // Without a region, even with none pending, the first boundary opens one.
    KrzTrimNurbsSurface* fresh = KrzTrimNurbsSurface::Create(manager, "fresh");
    // Ending a region when none was begun must do no harm; the next AddBoundary still opens region
    // 0 by itself.
    fresh->EndTrimRegion();
    EXPECT_TRUE(fresh->AddBoundary(KrzBoundary::Create(manager, "first")));
    EXPECT_TRUE(fresh->AddBoundary(KrzBoundary::Create(manager, "hole")));
    ASSERT_EQ(fresh->TrimRegionCount(), 1);
    EXPECT_EQ(fresh->BoundaryCount(0), 2);
    EXPECT_TRUE(fresh->BoundaryAt(0, 0)->OuterBoundary.GetBool());
    EXPECT_FALSE(fresh->BoundaryAt(1, 0)->OuterBoundary.GetBool());
}

TEST_F(TrimSurfaceTest, RegionsRebuiltFromTheOuterFlags)
{
    struct Row {
        std::vector<bool> outer;
        std::vector<int> ends;
    };
    // A region ends just before the next outer boundary, and the last one at the end of the list.
    // In the first row regions start at 0, 1 and 4, so they end at 0, 3 and 4: the first boundary
    // opens a region even though its flag is false. No boundaries give no regions.
    const Row rows[] = {
        {{false, true, false, false, true}, {0, 3, 4}},
        {{true, false, false, true, false}, {2, 4}},
        {{true}, {0}},
        {{}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.outer.size());
        KrzTrimNurbsSurface* trim = KrzTrimNurbsSurface::Create(manager, "t");
        std::vector<KrzBoundary*> boundaries;
        for (bool outer : row.outer) {
            KrzBoundary* boundary = KrzBoundary::Create(manager, "b");
            boundary->OuterBoundary.SetBool(outer);
            // Connecting directly bypasses AddBoundary, so neither the region ends nor the outer
            // flags are kept up. That leaves RebuildRegions to derive the ends from the flags
            // alone.
            trim->GetRootProperty().ConnectSourceObject(boundary);
            boundaries.push_back(boundary);
        }
        trim->RebuildRegions();
        ASSERT_EQ(trim->TrimRegionCount(), static_cast<int>(row.ends.size()));
        for (std::size_t r = 0; r < row.ends.size(); ++r) EXPECT_EQ(trim->RegionEndAt(static_cast<int>(r)), row.ends[r]);
        if (!boundaries.empty()) {
            // In the first row this flag was false, so the rebuild has to correct it and not only
            // count the boundary as outer.
            EXPECT_TRUE(boundaries[0]->OuterBoundary.GetBool());
        }
    }

    // A first boundary that cannot be read: the first readable one opens region 0 and becomes outer.
    KrzTrimNurbsSurface* trim = KrzTrimNurbsSurface::Create(manager, "unreadable");
    KrzBoundary* broken = KrzBoundary::Create(manager, "broken");
    // Destroying the property and then emptying the handle leaves this boundary with no outer flag
    // to read.
    broken->OuterBoundary.Destroy();
    broken->OuterBoundary = KrzProperty();
    KrzBoundary* inner = KrzBoundary::Create(manager, "inner");
    KrzBoundary* hole = KrzBoundary::Create(manager, "hole");
    for (KrzBoundary* boundary : {broken, inner, hole}) trim->GetRootProperty().ConnectSourceObject(boundary);
    trim->RebuildRegions();
    ASSERT_EQ(trim->TrimRegionCount(), 1);
    // The unreadable boundary keeps its place in region 0, so the count is 3 and index 2 still
    // finds the last one. Skipping it would shift each later index away from the source order.
    EXPECT_EQ(trim->BoundaryCount(0), 3);
    EXPECT_TRUE(inner->OuterBoundary.GetBool());
    EXPECT_FALSE(hole->OuterBoundary.GetBool());
    EXPECT_EQ(trim->BoundaryAt(2, 0), hole);
}

TEST_F(TrimSurfaceTest, RegionValidityAndCopies)
{
    KrzNurbsSurface* surface = KrzNurbsSurface::Create(manager, "s");
    KrzTrimNurbsSurface* trim = KrzTrimNurbsSurface::Create(manager, "t");
    trim->SetNurbsSurface(surface);
    trim->SetFlipNormals(true);
    std::vector<KrzVector4> reversed(square.rbegin(), square.rend());
    // This outline lies within the square and also runs counterclockwise. Region 0 is still
    // expected to be valid, so the direction required of the outer boundary is not reversed for a
    // hole.
    const std::vector<KrzVector4> inner = {{0.25, 0.25, 0, 1}, {0.75, 0.25, 0, 1}, {0.75, 0.75, 0, 1}};
    trim->BeginTrimRegion();
    trim->AddBoundary(Boundary({Curve(square, KrzNurbsCurve::Periodic)}));
    trim->AddBoundary(Boundary({Curve(inner, KrzNurbsCurve::Periodic)}));
    trim->BeginTrimRegion();
    trim->AddBoundary(Boundary({Curve(reversed, KrzNurbsCurve::Periodic)}));
    EXPECT_TRUE(trim->IsTrimRegionValid(0, true));
    EXPECT_FALSE(trim->IsTrimRegionValid(1, true));  // its outer boundary turns clockwise
    // One bad region makes the whole trimmed surface invalid, even though region 0 passes.
    EXPECT_FALSE(trim->IsValid(false));
    EXPECT_FALSE(trim->IsTrimRegionValid(2, false));

    // Copy destroys the target's own boundaries and leaves no region; CopyBoundaries then gives
    // the other's regions once.
    KrzTrimNurbsSurface* copy = KrzTrimNurbsSurface::Create(manager, "copy");
    KrzBoundary* own = KrzBoundary::Create(manager, "own");
    // Opens a region on the target, so the later region count of 0 shows that Copy cleared it.
    copy->AddBoundary(own);
    const int objects = manager->GetObjectCount();
    copy->Copy(*trim);
    // Only the target's own boundary disappears. The fall by exactly 1 also shows that Copy
    // creates neither boundaries nor a surface; the flip flag is carried over, while the surface
    // link is left empty.
    EXPECT_EQ(manager->GetObjectCount(), objects - 1);
    EXPECT_TRUE(copy->FlipNormalsFlag());
    EXPECT_EQ(copy->TrimRegionCount(), 0);
    EXPECT_EQ(copy->NurbsSurface(), nullptr);
    copy->CopyBoundaries(*trim);
    ASSERT_EQ(copy->TrimRegionCount(), 2);
    EXPECT_EQ(copy->BoundaryCount(0), 2);
    EXPECT_EQ(copy->BoundaryCount(1), 1);
    // Counts the source connections themselves, so a boundary connected twice would be noticed
    // even if the region sizes were right.
    EXPECT_EQ(copy->GetSrcObjectCount(KrzBoundary::ClassId), 3);
    EXPECT_NE(copy->BoundaryAt(0, 1), trim->BoundaryAt(0, 1));
    // The first boundary of region 1 keeps its outer mark and the hole in region 0 stays a hole,
    // so grouping and flags agree in the copy.
    EXPECT_TRUE(copy->BoundaryAt(0, 1)->OuterBoundary.GetBool());
    EXPECT_FALSE(copy->BoundaryAt(1, 0)->OuterBoundary.GetBool());

    copy->ClearBoundaries();
    // The region ends must be cleared together with the boundaries, since they are indices into
    // that list and would point past its end.
    EXPECT_EQ(copy->TrimRegionCount(), 0);
    EXPECT_EQ(copy->GetSrcObjectCount(KrzBoundary::ClassId), 0);
}
