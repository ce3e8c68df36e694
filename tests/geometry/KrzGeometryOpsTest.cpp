/*
 * Checks B-spline basis evaluation, node transforms, user data layers, surface grids and the
 * conversions between patches and the two NURBS forms. The basis tests pass literal knot arrays to
 * free functions, while the others build objects through the fixture's manager and destroy them by
 * hand. Points are mostly numbered along x, so a point that lands at the wrong index shows up as a
 * wrong coordinate. Grids depend on call order: the orders must be set before SizeGrid, because
 * the knot arrays are sized from them. Refused calls are checked for their return value and, in
 * many cases, for leaving the object as it was.
 */
#include "geometry/KrzMesh.h"
#include "geometry/ops/KrzGeometryOps.h"
#include "geometry/ops/KrzGeometrySupport.h"
#include "objects/KrzDataType.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzNode.h"

#include "KrzGeometryTestSupport.h"
#include "KrzTestAllocHooks.h"

#include <cmath>
#include <limits>
#include <vector>

using namespace krzsdk;
using krztest::GeometryTest;

namespace {

// Turns a raw knot array into a vector so that a whole knot sequence can be compared in one
// expectation. A null pointer becomes an empty vector, which then fails the comparison instead of
// crashing the test.
std::vector<double> Knots(const double* knots, int count)
{
    return knots ? std::vector<double>(knots, knots + count) : std::vector<double>();
}

// A patch whose points are numbered in x and carry weight 0.5, so that copies and weights show.
KrzPatch* NumberedPatch(KrzManager* manager, int uCount, int uType, int vCount, int vType)
{
    // The caller owns the patch and has to destroy it. The size check is an EXPECT because
    // GoogleTest's ASSERT macros return without a value and so cannot be used in a function that
    // returns one.
    KrzPatch* patch = KrzPatch::Create(manager, "patch");
    EXPECT_TRUE(patch->SizeGrid(uCount, uType, vCount, vType));
    for (int i = 0; i < uCount * vCount; ++i) patch->SetControlPoint(KrzVector4(double(i), 0.0, 0.0, 0.5), i);
    return patch;
}

} // namespace

TEST(BSplineBasisTest, CoxDeBoorValuesRunBackwardsFromTheSpan)
{
    struct Case {
        const char* label;
        std::vector<double> knots;
        double x;
        int span;
        int order;
        std::vector<double> expected;  // out[j] belongs to control point span - j
    };
    // The quadratic row builds on the linear one: 0.5 and 0.5 are split by the factors (2.5 - 2) /
    // 2 = 0.25 and (2.5 - 1) / 2 = 0.75, giving 0.125, 0.375 + 0.375 and 0.125. A factor of 0
    // moves the whole share to the lower control point, hence {0, 1} for the zero interval. With
    // span 0 the second quadratic factor would need knot -1; it counts as 0 too, so 0.5 goes
    // undivided to the last entry and the sum stays 1.
    const Case cases[] = {
        {"order 1", {0, 1, 2}, 0.5, 0, 1, {1.0}},
        {"uniform linear", {0, 1, 2, 3}, 1.5, 1, 2, {0.5, 0.5}},
        {"uniform quadratic", {0, 1, 2, 3, 4, 5}, 2.5, 2, 3, {0.125, 0.75, 0.125}},
        {"zero interval gives factor 0", {0, 1, 1, 2}, 1.0, 1, 2, {0.0, 1.0}},
        {"knot index below 0", {0, 1, 2, 3, 4}, 0.5, 0, 3, {0.125, 0.375, 0.5}},
    };
    for (const Case& c : cases) {
        // The fill value -7 is in none of the expected results, so an entry that the function
        // fails to write is caught.
        std::vector<double> out(c.expected.size(), -7.0);
        KrzBSplineBasis(c.x, c.span, c.knots.data(), c.order, out.data());
        for (std::size_t j = 0; j < out.size(); ++j) EXPECT_NEAR(out[j], c.expected[j], 1e-12) << c.label << " " << j;
    }
    // An order of zero or less has no basis functions, so the output must not be written at all.
    double untouched[2] = {-7.0, -7.0};
    const double knots[] = {0, 1, 2, 3};
    KrzBSplineBasis(1.5, 1, knots, 0, untouched);
    KrzBSplineBasis(1.5, 1, knots, -3, untouched);
    EXPECT_EQ(untouched[0], -7.0);
    EXPECT_EQ(untouched[1], -7.0);
}

TEST(SurfaceBasisTest, SpansStayInsideTheControlPointsForAnyParameter)
{
    // Bicubic over two spans in U (n = 5) and one in V (n = 4).
    const double uKnots[] = {0, 0, 0, 0, 1, 2, 2, 2, 2};
    // The domain runs from knot order - 1 to knot n: 0 to 2 in U, 0 to 1 in V. The first control
    // point is span - 3, so U can start at 0 or 1 while V, having one span, starts at 0 in every
    // case.
    const double vKnots[] = {0, 0, 0, 0, 1, 1, 1, 1};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double u, v;
        int firstU, firstV;
    };
    // Parameters outside the domain select the nearest end span: u = -4 gives first point 0, u = 9
    // gives 1. NaN compares false with everything, and the last row pins it to the last span, so
    // that the index stays within the control points.
    const Case cases[] = {
        {0.5, 0.5, 0, 0},  // interior
        {1.5, 0.25, 1, 0},
        {2.0, 1.0, 1, 0},  // the last domain knot selects the last span
        {-4.0, 9.0, 0, 0}, // outside the domain
        {9.0, -1.0, 1, 0},
        {nan, nan, 1, 0},
    };
    for (const Case& c : cases) {
        double uScratch[4];
        double vScratch[4];
        double weights[16];
        // Starting from -1, which no case expects, proves that both first points are written.
        int firstU = -1;
        int firstV = -1;
        EXPECT_TRUE(KrzSurfaceBasis(c.u, c.v, 5, 4, 4, 4, uKnots, vKnots, uScratch, vScratch, weights, firstU, firstV));
        EXPECT_EQ(firstU, c.firstU) << c.u;
        EXPECT_EQ(firstV, c.firstV) << c.v;
        // For NaN only the chosen span matters, since weights computed from NaN have no meaningful
        // sum.
        if (std::isnan(c.u)) continue;
        double sum = 0.0;
        for (double w : weights) sum += w;
        // The sum is checked only for u inside its domain; in those rows v lies inside its own
        // domain as well.
        if (c.u >= 0.0 && c.u <= 2.0) {
            EXPECT_NEAR(sum, 1.0, 1e-12) << c.u;
        }
    }

    // Natural order: weight (i, j) is basisU(first + j) x basisV(first + i); at u = 0, v = 0 all
    // weight sits on control point (0, 0).
    double uScratch[4];
    double vScratch[4];
    double weights[16];
    int firstU = 0;
    int firstV = 0;
    ASSERT_TRUE(KrzSurfaceBasis(0.0, 0.0, 5, 4, 4, 4, uKnots, vKnots, uScratch, vScratch, weights, firstU, firstV));
    EXPECT_NEAR(weights[0], 1.0, 1e-12);
    EXPECT_NEAR(weights[1], 0.0, 1e-12);

    // Orders that cannot have a span: false, first points 0, output zero where it has room.
    double zeroed[4] = {5, 5, 5, 5};
    // One control point of order 2 has no span, but orders 2 by 2 still define four weights, which
    // must all be cleared. The 9s show that the first points are reset too.
    firstU = firstV = 9;
    EXPECT_FALSE(KrzSurfaceBasis(0.5, 0.5, 1, 4, 2, 2, uKnots, vKnots, uScratch, vScratch, zeroed, firstU, firstV));
    EXPECT_EQ(firstU, 0);
    EXPECT_EQ(firstV, 0);
    for (double w : zeroed) EXPECT_EQ(w, 0.0);
    // With order 0 in U there are 0 x 4 = 0 weights, so there is no room to clear, and writing
    // even one zero would overrun a caller's buffer.
    double untouched = 5;
    EXPECT_FALSE(KrzSurfaceBasis(0.5, 0.5, 5, 4, 0, 4, uKnots, vKnots, uScratch, vScratch, &untouched, firstU, firstV));
    EXPECT_EQ(untouched, 5.0);
    EXPECT_FALSE(KrzSurfaceBasis(0.5, 0.5, 5, 4, 4, 4, nullptr, vKnots, uScratch, vScratch, weights, firstU, firstV));
}

TEST_F(GeometryTest, NodeTransformIncludesTheGeometricTransform)
{
    KrzMatrix out;
    // The matrix starts with a translation so that the null node case proves the output is reset
    // to identity and not merely left alone.
    out.SetTranslation(KrzVector4(5, 5, 5, 0));
    EXPECT_TRUE(KrzNodeGeometricGlobalTransform(nullptr, out).IsIdentity());

    KrzNode* node = KrzNode::Create(manager, "node");
    node->LclTranslation.SetVector({0.0, 0.0, 10.0});
    node->SetGeometricTranslation(0, KrzVector4(1.0, 0.0, 0.0, 0.0));
    node->SetGeometricRotation(0, KrzVector4(0.0, 0.0, 90.0, 0.0));
    node->SetGeometricScaling(0, KrzVector4(2.0, 2.0, 2.0, 0.0));
    // Scaling, then rotation, then the geometric translation, then the node's own transform.
    const KrzVector4 moved = KrzNodeGeometricGlobalTransform(node, out).TransformPoint(KrzVector4(1.0, 0.0, 0.0, 1.0));
    // Traced: (1, 0, 0) scales to (2, 0, 0), turns 90 degrees about z to (0, 2, 0), moves by the
    // geometric translation to (1, 2, 0) and by the node's own translation to (1, 2, 10). Any
    // other order of the geometric steps gives a different x or y.
    EXPECT_NEAR(moved.x, 1.0, 1e-9);
    EXPECT_NEAR(moved.y, 2.0, 1e-9);
    EXPECT_NEAR(moved.z, 10.0, 1e-9);
    node->Destroy();
}

TEST_F(GeometryTest, UserDataRemovesAndResizesEveryFieldArray)
{
    KrzMesh* mesh = KrzMesh::Create(manager, "m");
    KrzArray<KrzDataType> types;
    types.Add(KrzGetBuiltInDataType(KrzBuiltInDataType::Bool));
    types.Add(KrzGetBuiltInDataType(KrzBuiltInDataType::KString));
    types.Add(KrzGetBuiltInDataType(KrzBuiltInDataType::Number));
    KrzArray<const char*> names;
    names.Add("on");
    names.Add("label");
    names.Add("weight");
    KrzLayerElementUserData* data = KrzLayerElementUserData::Create(mesh, "data", 1, types, names);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->ResizeAllDirectArrays(3), 2);  // the text field has no array
    // Only the middle entry is true, and the weights are 10, 11 and 12, so the values left after a
    // removal tell which entry went. Field 1 is skipped because it holds text.
    for (int i = 0; i < 3; ++i) {
        const bool on = i == 1;
        const double weight = 10.0 + i;
        data->GetFieldArray(0)->Overwrite(i, &on);
        data->GetFieldArray(2)->Overwrite(i, &weight);
    }
    data->RemoveAt(1);
    ASSERT_EQ(data->GetFieldArray(0)->Count(), 2);
    ASSERT_EQ(data->GetFieldArray(2)->Count(), 2);
    // Both variables start with values other than the expected ones, so a CopyOut that writes
    // nothing fails. After the removal index 1 holds what was at index 2: false and 12.
    bool on = true;
    double weight = 0.0;
    data->GetFieldArray(0)->CopyOut(1, &on);
    data->GetFieldArray(2)->CopyOut(1, &weight);
    EXPECT_FALSE(on);
    EXPECT_EQ(weight, 12.0);
    data->RemoveAt(7);  // out of range: nothing
    EXPECT_EQ(data->GetFieldArray(2)->Count(), 2);

    // A field index below 0 or past the last field yields a default data type.
    EXPECT_EQ(data->GetDataType(2), KrzGetBuiltInDataType(KrzBuiltInDataType::Number));
    EXPECT_EQ(data->GetDataType(-1), KrzDataType());
    EXPECT_EQ(data->GetDataType(3), KrzDataType());
    mesh->Destroy();
}

TEST_F(GeometryTest, SurfaceGridsSizeTheirKnotsFromTheOrdersInForce)
{
    KrzNurbs* nurbs = KrzNurbs::Create(manager, "n");
    EXPECT_EQ(nurbs->GetUType(), KrzNurbsGrid::Open);
    EXPECT_EQ(nurbs->GetDisplayMode(), 4);
    nurbs->SetOrders(4, 4);
    // The knot total follows from count, order and type: open is count + order, 4 + 4 = 8;
    // periodic is count + 2 x order - 1, 5 + 8 - 1 = 12; closed, used further down, is count +
    // order + 1, 4 + 4 + 1 = 9.
    ASSERT_TRUE(nurbs->SizeGrid(4, KrzNurbsGrid::Open, 5, KrzNurbsGrid::Periodic));
    EXPECT_EQ(nurbs->ControlPointCount(), 20);
    EXPECT_EQ(nurbs->UKnotTotal(), 8);
    EXPECT_EQ(nurbs->VKnotTotal(), 12);
    EXPECT_EQ(nurbs->UKnotCount(), 8);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(nurbs->UMultiplicities()[i], 1);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(nurbs->VMultiplicities()[i], 1);
    ASSERT_TRUE(nurbs->SizeGrid(4, KrzNurbsGrid::Closed, 5, KrzNurbsGrid::Periodic));
    EXPECT_EQ(nurbs->UKnotTotal(), 9);

    // Counts a damaged file could hold: refused, the grid as it was.
    const int bad[][2] = {{-1, 5}, {4, -2}, {70000, 70000}, {1 << 27, 1}};
    // 70000 x 70000 is 4.9 billion, more than a 32-bit int can hold, so the product must not be
    // formed in that width. 1 << 27 by 1 does fit in an int and is refused all the same.
    for (const auto& counts : bad) {
        EXPECT_FALSE(nurbs->SizeGrid(counts[0], KrzNurbsGrid::Open, counts[1], KrzNurbsGrid::Open));
        EXPECT_EQ(nurbs->GetUCount(), 4);
        EXPECT_EQ(nurbs->ControlPointCount(), 20);
        // The refused calls ask for an open grid, which would have 8 knots, so the 9 shows that
        // the closed grid's knots survive.
        EXPECT_EQ(nurbs->UKnotCount(), 9);
    }
    nurbs->SetOrders(INT32_MAX, 4);  // an order no knot vector can follow
    EXPECT_FALSE(nurbs->SizeGrid(4, KrzNurbsGrid::Periodic, 5, KrzNurbsGrid::Periodic));
    // The total is worked out from the current orders while UKnotCount tells how many knots are
    // stored, so the two differ once the orders change without a successful SizeGrid.
    EXPECT_EQ(nurbs->UKnotTotal(), INT32_MAX);  // computed without overflow, clamped
    EXPECT_EQ(nurbs->UKnotCount(), 9);
    EXPECT_EQ(nurbs->ControlPointCount(), 20);

    // A copy takes the grid, knots and flags.
    nurbs->SetOrders(4, 4);
    ASSERT_TRUE(nurbs->SizeGrid(4, KrzNurbsGrid::Open, 4, KrzNurbsGrid::Open));
    // Index 7 is the last of the 4 + 4 knots, so the copy has to carry the array to its end.
    nurbs->UKnots()[7] = 3.5;
    nurbs->SetSwapUV(true);
    KrzNurbs* copy = KrzNurbs::Create(manager, "copy");
    copy->Copy(*nurbs);
    EXPECT_EQ(copy->GetUOrder(), 4);
    EXPECT_EQ(copy->ControlPointCount(), 16);
    EXPECT_EQ(copy->UKnots()[7], 3.5);
    EXPECT_TRUE(copy->SwapUVFlag());

    KrzPatch* patch = KrzPatch::Create(manager, "p");
    EXPECT_EQ(patch->GetUType(), KrzPatch::Linear);
    ASSERT_TRUE(patch->SizeGrid(4, KrzPatch::Bezier, 3, KrzPatch::BSpline));
    EXPECT_EQ(patch->ControlPointCount(), 12);
    EXPECT_EQ(patch->GetVType(), KrzPatch::BSpline);
    EXPECT_FALSE(patch->SizeGrid(-4, KrzPatch::Bezier, 3, KrzPatch::Bezier));
    EXPECT_EQ(patch->GetUCount(), 4);
    copy->Destroy();
    nurbs->Destroy();
    patch->Destroy();
}

TEST_F(GeometryTest, PatchesBecomeNurbsWithGeneratedKnots)
{
    KrzGeometryOps ops(manager);
    struct Case {
        const char* label;
        int count;
        int patchType;
        bool closed;
        int order;
        int nurbsType;
        std::vector<double> knots;
    };
    // Bezier and B-spline directions get order 4, linear ones order 2. Bezier knots repeat four
    // times at the ends and three times at each join: 7 points make two segments and 7 + 4 = 11
    // knots. B-spline knots simply count up from 0. Closing turns a B-spline periodic and a linear
    // direction closed, but leaves a Bezier direction open.
    const Case cases[] = {
        {"bicubic Bezier", 4, KrzPatch::Bezier, false, 4, KrzNurbsGrid::Open, {0, 0, 0, 0, 1, 1, 1, 1}},
        {"two Bezier segments", 7, KrzPatch::Bezier, false, 4, KrzNurbsGrid::Open, {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2}},
        {"closed Bezier stays open", 4, KrzPatch::Bezier, true, 4, KrzNurbsGrid::Open, {0, 0, 0, 0, 1, 1, 1, 1}},
        {"closed B-spline", 4, KrzPatch::BSpline, true, 4, KrzNurbsGrid::Periodic, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"open B-spline", 4, KrzPatch::BSpline, false, 4, KrzNurbsGrid::Open, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"closed linear", 4, KrzPatch::Linear, true, 2, KrzNurbsGrid::Closed, {0, 0, 1, 2, 3, 4, 4}},
        {"open linear", 4, KrzPatch::Linear, false, 2, KrzNurbsGrid::Open, {0, 0, 1, 2, 3, 3}},
    };
    for (const Case& c : cases) {
        // The direction under test in U; V is a plain open Bezier of four points.
        KrzPatch* patch = NumberedPatch(manager, c.count, c.patchType, 4, KrzPatch::Bezier);
        patch->SetClosedFlags(c.closed, false);
        patch->SetSteps(6, 7);
        KrzNurbs* nurbs = ops.PatchToNurbs(patch);
        ASSERT_NE(nurbs, nullptr) << c.label;
        EXPECT_STREQ(nurbs->GetName(), "");
        EXPECT_EQ(nurbs->GetUOrder(), c.order) << c.label;
        EXPECT_EQ(nurbs->GetUType(), c.nurbsType) << c.label;
        EXPECT_EQ(Knots(nurbs->UKnots(), nurbs->UKnotCount()), c.knots) << c.label;
        EXPECT_EQ(Knots(nurbs->VKnots(), nurbs->VKnotCount()), (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 1}));
        EXPECT_EQ(nurbs->GetVOrder(), 4);
        EXPECT_EQ(nurbs->GetUStep(), 6);
        EXPECT_EQ(nurbs->GetVStep(), 7);
        // An ASSERT, because the loop below reads that many points.
        ASSERT_EQ(nurbs->ControlPointCount(), c.count * 4);
        for (int i = 0; i < c.count * 4; ++i) {
            EXPECT_EQ(nurbs->GetControlPoint(i).x, double(i));
            // The patch points carry weight 0.5, so 1.0 proves that the conversion sets the weight
            // itself and does not copy it.
            EXPECT_EQ(nurbs->GetControlPoint(i).w, 1.0);
        }
        nurbs->Destroy();
        patch->Destroy();
    }

    // The surface form follows the same rules, and takes the patch's deformers, layers and pivot.
    KrzPatch* patch = NumberedPatch(manager, 4, KrzPatch::Linear, 7, KrzPatch::Bezier);
    patch->SetClosedFlags(true, true);
    ASSERT_GE(patch->AttachDeformer(KrzSkin::Create(manager, "skin")), 0);
    patch->AppendLayer();
    KrzMatrix pivot;
    pivot.SetTranslation(KrzVector4(1.0, 2.0, 3.0, 0.0));
    ASSERT_TRUE(patch->SetPivot(pivot));
    KrzNurbsSurface* surface = ops.PatchToNurbsSurface(patch);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->DeformerCount(KrzDeformer::TypeSkin), 1);
    // The surface must get a deformer of its own, as both objects are destroyed separately.
    EXPECT_NE(surface->DeformerAt(0), patch->DeformerAt(0));
    EXPECT_EQ(surface->LayerCount(), 1);
    KrzMatrix taken;
    EXPECT_EQ(surface->CopyPivot(taken).GetTranslation().z, 3.0);
    EXPECT_EQ(Knots(surface->UKnots(), surface->UKnotCount()), (std::vector<double>{0, 0, 1, 2, 3, 4, 4}));
    EXPECT_EQ(Knots(surface->VKnots(), surface->VKnotCount()),
              (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2}));
    // Index 27 is the last of the 4 x 7 points.
    EXPECT_EQ(surface->GetControlPoint(27).w, 1.0);
    surface->Destroy();
    patch->Destroy();
}

TEST_F(GeometryTest, PatchesThatCannotBeConvertedGiveNothing)
{
    KrzGeometryOps ops(manager);
    // The count is compared again at the end: a refused conversion may not leave a half-built
    // object in the manager.
    const int objectsBefore = manager->GetObjectCount();
    // The type is tried in U and in V separately, with a convertible Bezier in the other
    // direction, so each direction's check is exercised alone. The 9 stands for a type without a
    // name.
    for (int type : {int(KrzPatch::BezierQuadric), int(KrzPatch::Cardinal), 9}) {
        KrzPatch* inU = NumberedPatch(manager, 4, type, 4, KrzPatch::Bezier);
        KrzPatch* inV = NumberedPatch(manager, 4, KrzPatch::Bezier, 4, type);
        EXPECT_EQ(ops.PatchToNurbs(inU), nullptr) << type;
        EXPECT_EQ(ops.PatchToNurbsSurface(inV), nullptr) << type;
        inU->Destroy();
        inV->Destroy();
    }
    // Counts that promise more points than the patch holds.
    KrzPatch* shrunk = NumberedPatch(manager, 4, KrzPatch::Bezier, 4, KrzPatch::Bezier);
    // The grid counts still say 4 x 4 = 16 while 10 points remain, so a conversion that relied on
    // the counts would read past the end.
    ASSERT_TRUE(shrunk->ResizeControlPoints(10));
    EXPECT_EQ(ops.PatchToNurbs(shrunk), nullptr);
    EXPECT_EQ(ops.PatchToNurbs(nullptr), nullptr);
    KrzGeometryOps withoutManager(nullptr);
    // Restoring all 16 points leaves the null manager as the only reason for the refusal.
    ASSERT_TRUE(shrunk->ResizeControlPoints(16));
    EXPECT_EQ(withoutManager.PatchToNurbs(shrunk), nullptr);
    shrunk->Destroy();
    EXPECT_EQ(manager->GetObjectCount(), objectsBefore);
}

TEST_F(GeometryTest, NurbsFormsCopyIntoEachOther)
{
    KrzGeometryOps ops(manager);
    KrzNurbs* nurbs = KrzNurbs::Create(manager, "n");
    nurbs->SetOrders(3, 2);
    ASSERT_TRUE(nurbs->SizeGrid(3, KrzNurbsGrid::Closed, 2, 7));  // an unknown type reads as open
    // Different steps for U and V make swapped knot arrays visible. U has 3 + 3 + 1 = 7 knots
    // ending at 3.0, V has 2 + 2 = 4 ending at 6.0.
    for (int i = 0; i < nurbs->UKnotCount(); ++i) nurbs->UKnots()[i] = 0.5 * i;
    for (int i = 0; i < nurbs->VKnotCount(); ++i) nurbs->VKnots()[i] = 2.0 * i;
    for (int i = 0; i < 6; ++i) nurbs->SetControlPoint(KrzVector4(i, -i, 0.0, 0.25), i);
    nurbs->SetSteps(5, 9);
    // Only one of the two swap flags is set, so a copy that mixes them up fails.
    nurbs->SetSwapUVLinks(true);

    KrzNurbsSurface* surface = KrzNurbsSurface::Create(manager, "s");
    ASSERT_TRUE(ops.CopyNurbsIntoNurbsSurface(surface, nurbs));
    KrzNurbs* back = KrzNurbs::Create(manager, "back");
    // The second copy reads from the surface and not from the original, so any loss in either
    // direction reaches the final object.
    ASSERT_TRUE(ops.CopyNurbsSurfaceIntoNurbs(back, surface));
    for (KrzNurbsGrid* copy : {static_cast<KrzNurbsGrid*>(surface), static_cast<KrzNurbsGrid*>(back)}) {
        EXPECT_EQ(copy->GetUOrder(), 3);
        EXPECT_EQ(copy->GetVOrder(), 2);
        EXPECT_EQ(copy->GetUType(), KrzNurbsGrid::Closed);
        EXPECT_EQ(copy->GetVType(), KrzNurbsGrid::Open);
        EXPECT_EQ(Knots(copy->UKnots(), copy->UKnotCount()), (std::vector<double>{0, 0.5, 1, 1.5, 2, 2.5, 3}));
        EXPECT_EQ(Knots(copy->VKnots(), copy->VKnotCount()), (std::vector<double>{0, 2, 4, 6}));
        EXPECT_EQ(copy->GetUStep(), 5);
        EXPECT_EQ(copy->GetVStep(), 9);
        EXPECT_TRUE(copy->SwapUVLinksFlag());
        EXPECT_FALSE(copy->SwapUVFlag());
    }
    ASSERT_EQ(back->ControlPointCount(), 6);
    EXPECT_EQ(back->GetControlPoint(5).y, -5.0);
    // Between the NURBS forms the weight is kept, unlike in the conversion from a patch.
    EXPECT_EQ(back->GetControlPoint(5).w, 0.25);

    EXPECT_FALSE(ops.CopyNurbsIntoNurbsSurface(nullptr, nurbs));
    EXPECT_FALSE(ops.CopyNurbsSurfaceIntoNurbs(back, nullptr));
    back->Destroy();
    surface->Destroy();
    nurbs->Destroy();
}

TEST_F(GeometryTest, TransposingTwiceGivesTheGridBack)
{
    KrzGeometryOps ops(manager);
    KrzNurbs* grid = KrzNurbs::Create(manager, "g");
    // SizeGrid is not called: the points are simply set, and the transposition takes its row and
    // column counts from the arguments.
    for (int i = 0; i < 6; ++i) grid->SetControlPoint(KrzVector4(i, 0.0, 0.0, 1.0), i);
    // Two rows of three become three rows of two: new (i, j) is old (j, i).
    ASSERT_TRUE(ops.TransposeControlPoints(grid, 2, 3));
    // New point 1 is row 0, column 1 of the 3 x 2 grid, so it comes from old row 1, column 0,
    // which is index 1 x 3 + 0 = 3.
    const double transposed[] = {0, 3, 1, 4, 2, 5};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(grid->GetControlPoint(i).x, transposed[i]);
    ASSERT_TRUE(ops.TransposeControlPoints(grid, 3, 2));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(grid->GetControlPoint(i).x, double(i));

    EXPECT_FALSE(ops.TransposeControlPoints(grid, 3, 3));  // more than the points held
    // The product of -2 and -3 is 6, exactly the number of points held, so a check of the product
    // alone would let this through.
    EXPECT_FALSE(ops.TransposeControlPoints(grid, -2, -3));
    // The true product is 2 to the power 60; in 32 bits it would wrap to 0 and look small enough.
    EXPECT_FALSE(ops.TransposeControlPoints(grid, 1 << 30, 1 << 30));
    EXPECT_FALSE(ops.TransposeControlPoints(nullptr, 1, 1));
    // The refused calls must not have moved any point.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(grid->GetControlPoint(i).x, double(i));
    grid->Destroy();
}

TEST_F(GeometryTest, CastsAndPolygonCopies)
{
    KrzNurbs* nurbs = KrzNurbs::Create(manager, "n");
    KrzNurbsSurface* surface = KrzNurbsSurface::Create(manager, "s");
    KrzPatch* patch = KrzPatch::Create(manager, "p");
    KrzMesh* mesh = KrzMesh::Create(manager, "m");
    EXPECT_EQ(KrzGeometryOps::AsNurbs(nurbs), nurbs);
    EXPECT_EQ(KrzGeometryOps::AsNurbsSurface(surface), surface);
    EXPECT_EQ(KrzGeometryOps::AsPatch(patch), patch);
    for (KrzObject* other : {static_cast<KrzObject*>(mesh), static_cast<KrzObject*>(nullptr)}) {
        EXPECT_EQ(KrzGeometryOps::AsNurbs(other), nullptr);
        EXPECT_EQ(KrzGeometryOps::AsNurbsSurface(other), nullptr);
        EXPECT_EQ(KrzGeometryOps::AsPatch(other), nullptr);
    }
    // Both NURBS forms share the grid base class, yet the casts keep them apart.
    EXPECT_EQ(KrzGeometryOps::AsNurbs(surface), nullptr);
    EXPECT_EQ(KrzGeometryOps::AsPatch(nurbs), nullptr);

    KrzArray<std::int32_t> corners;
    for (int c : {4, 7, 1}) corners.Add(c);
    KrzArray<KrzMeshPolygon> polygons;
    polygons.Add(KrzMeshPolygon{0, 3, 2});
    {
        // The copies are made and released inside this scope, so nothing allocated here outlives
        // the guard.
        krztest::KrzTestAllocGuard guard;
        KrzArray<std::int32_t>* cornerCopy = KrzGeometryOps::CloneCornerArray(corners);
        KrzArray<KrzMeshPolygon>* polygonCopy = KrzGeometryOps::ClonePolygonTable(polygons);
        ASSERT_NE(cornerCopy, nullptr);
        ASSERT_NE(polygonCopy, nullptr);
        EXPECT_TRUE(*cornerCopy == corners);
        ASSERT_EQ(polygonCopy->GetCount(), 1);
        EXPECT_EQ((*polygonCopy)[0].size, 3);
        EXPECT_EQ((*polygonCopy)[0].group, 2);
        KrzGeometryOps::ReleaseCornerArray(cornerCopy);
        KrzGeometryOps::ReleasePolygonTable(polygonCopy);
    }
    const auto result = krztest::KrzFailEachAllocation([&](int) {
        KrzArray<std::int32_t>* copy = KrzGeometryOps::CloneCornerArray(corners);
        // A clone may come back null when memory runs out, but one that is returned must hold all
        // three entries.
        if (copy) {
            EXPECT_EQ(copy->GetCount(), 3);
        }
        // Release also runs when the clone is null, so it has to accept that.
        KrzGeometryOps::ReleaseCornerArray(copy);
    });
    EXPECT_TRUE(result.completed);
    mesh->Destroy();
    patch->Destroy();
    surface->Destroy();
    nurbs->Destroy();
}
