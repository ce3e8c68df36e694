// NURBS grids (knot totals, span counts, knot checks, curves on the surface), patches (grid and
// content stream), the registration of every geometry kind, and every surface kind through Copy
// and Clone.
#include "components/cache/KrzCache.h"
#include "objects/KrzTextList.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/attributes/KrzVertexCacheDeformer.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzNode.h"

#include "../../geometry/KrzGeometryTestSupport.h"
#include "../KrzSceneTestSupport.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

// Builds NURBS, patch, curve, line and shape attributes through the fixture's manager, then checks
// their sizing rules, their stream form and their copies. Most comparisons run through text:
// Describe flattens an object into one string of settings, knots, points and linked curves, so one
// string equality covers a copy, a clone or a read-back. Knot arrays are plain memory sized from
// the orders, so the tests set the orders, then size the grid, then fill the knots. Refused calls
// are followed by checks that the earlier state is still there, since callers may go on using the
// object.
class SurfaceKindsTest : public krztest::SceneTest {};

// Turns a null pointer into an empty string, because constructing std::string from null is
// undefined. A kind with no subtype text therefore compares equal to "" whether the library
// returns null or an empty text.
std::string Text(const char* text)
{
    return text ? text : "";
}

// Writes through a bare pointer with no bound of its own, so the caller must already have sized
// the grid or curve to hold at least values.size() knots. An empty list touches nothing.
void FillKnots(double* knots, const std::vector<double>& values)
{
    for (std::size_t i = 0; i < values.size(); ++i) knots[i] = values[i];
}

// Prints x, y, z and also w, so a lost weight shows up as a difference. std::to_string keeps six
// decimals, so two values that differ only beyond the sixth decimal can look equal here.
std::string Points(const KrzGeometryBase* geometry)
{
    std::string out;
    for (int i = 0; i < geometry->ControlPointCount(); ++i) {
        const KrzVector4 p = geometry->GetControlPoint(i);
        out += std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(p.z) + "," +
               std::to_string(p.w) + ";";
    }
    return out;
}

std::string Knots(const double* knots, int count)
{
    std::string out;
    // The pointer is part of the loop condition, so an unsized object with null knots yields an
    // empty string instead of a read through null.
    for (int i = 0; knots && i < count; ++i) out += std::to_string(knots[i]) + " ";
    return out;
}

// A template because KrzNurbs and KrzNurbsSurface offer the same getters. The knots are bounded by
// UKnotCount and VKnotCount, the sizes actually held, and not by the totals, which follow the
// current orders and can exceed the arrays once orders are raised after sizing.
template <typename Grid>
std::string GridSummary(const Grid* grid)
{
    return "orders " + std::to_string(grid->GetUOrder()) + " " + std::to_string(grid->GetVOrder()) + " counts " +
           std::to_string(grid->GetUCount()) + " " + std::to_string(grid->GetVCount()) + " forms " +
           std::to_string(grid->GetUForm()) + " " + std::to_string(grid->GetVForm()) + " steps " +
           std::to_string(grid->GetUStep()) + " " + std::to_string(grid->GetVStep()) + " display " +
           std::to_string(grid->GetDisplayMode()) + " swap " + std::to_string(grid->SwapUVFlag()) +
           std::to_string(grid->SwapUVLinksFlag()) + " u " + Knots(grid->UKnots(), grid->UKnotCount()) + " v " +
           Knots(grid->VKnots(), grid->VKnotCount()) + " points " + Points(grid);
}

// Everything a copy of a surface kind must carry: fields, knots, points and links.
std::string Describe(const KrzObject* object)
{
    if (object->IsA(KrzNurbs::ClassId)) {
        const auto* nurbs = static_cast<const KrzNurbs*>(object);
        std::string out = "nurbs " + GridSummary(nurbs) + " multiplicities";
        // There is one multiplicity for each row or column of the grid, so these loops are bounded
        // by the U and V counts and not by the number of knots.
        for (int i = 0; i < nurbs->GetUCount(); ++i) out += ' ' + std::to_string(nurbs->UMultiplicities()[i]);
        for (int i = 0; i < nurbs->GetVCount(); ++i) out += ' ' + std::to_string(nurbs->VMultiplicities()[i]);
        return out;
    }
    if (object->IsA(KrzNurbsSurface::ClassId)) {
        const auto* surface = static_cast<const KrzNurbsSurface*>(object);
        std::string out = "surface " + GridSummary(surface) + " flip " + std::to_string(surface->FlipNormalsFlag());
        for (int i = 0; i < surface->CurveOnSurfaceCount(); ++i) {
            const KrzNode* node = surface->CurveOnSurfaceAt(i);
            // The surface links to nodes, and the curve itself is a source of the node, so it has
            // to be looked up one level down. A node without a curve is written as "none". The
            // recursion ends after one step, as the curve branch calls only Knots and Points.
            const auto* curve = static_cast<const KrzNurbsCurve*>(
                node->GetSrcObject(KrzNurbsCurve::ClassId, 0));
            out += " curve " + Text(node->GetName()) + " " + (curve ? Describe(curve) : "none");
        }
        return out;
    }
    if (object->IsA(KrzNurbsCurve::ClassId)) {
        const auto* curve = static_cast<const KrzNurbsCurve*>(object);
        // The stored rational flag is left out of this text. Copying resets it, so it is checked
        // separately at the end of the copy test.
        return "curve order " + std::to_string(curve->GetOrder()) + " form " + std::to_string(curve->GetForm()) +
               " dimension " + std::to_string(curve->GetDimension()) + " knots " +
               Knots(curve->Knots(), curve->KnotArraySize()) + " points " + Points(curve);
    }
    if (object->IsA(KrzPatch::ClassId)) {
        const auto* patch = static_cast<const KrzPatch*>(object);
        std::string out = "patch";
        // The flags are cast to int because a braced list in a range-for needs elements of one
        // type. The thirteen values appear as types, counts, steps, closed flags, U caps, V caps
        // and display mode, the order in which the literal text of the default patch has to be
        // read.
        for (int value : {patch->GetUType(), patch->GetVType(), patch->GetUCount(), patch->GetVCount(),
                          patch->GetUStep(), patch->GetVStep(), int(patch->GetUClosed()), int(patch->GetVClosed()),
                          int(patch->GetUCapped(0)), int(patch->GetUCapped(1)), int(patch->GetVCapped(0)),
                          int(patch->GetVCapped(1)), patch->GetDisplayMode()})
            out += ' ' + std::to_string(value);
        return out + " points " + Points(patch);
    }
    if (object->IsA(KrzLine::ClassId)) {
        const auto* line = static_cast<const KrzLine*>(object);
        std::string out = "line indices";
        for (int i = 0; i < line->IndexArraySize(); ++i) out += ' ' + std::to_string(line->PointIndexAt(i));
        out += " ends";
        for (int i = 0; i < line->EndPositionCount(); ++i) out += ' ' + std::to_string(line->EndPositionAt(i));
        return out + " renderable " + std::to_string(line->Renderable.GetBool()) + " points " + Points(line);
    }
    if (object->IsA(KrzShape::ClassId)) {
        const auto* shape = static_cast<const KrzShape*>(object);
        std::string out = "shape indices";
        for (int i = 0; i < shape->ControlPointIndexCount(); ++i)
            out += ' ' + std::to_string(shape->ControlPointIndices()[i]);
        return out + " points " + Points(shape);
    }
    // Two objects of kinds not handled above both give this text and would compare equal, so a new
    // kind needs its own branch before it joins the copy test.
    return "unknown";
}

// Sets the order before SizeCurve, because the number of knots depends on it: an open curve of
// order 2 with two points has 4 knots, a closed one of order 3 with three points has 7. The checks
// are EXPECT since a function that returns a value cannot use ASSERT, so the knots are filled even
// after a reported mismatch and the list must have the right length.
KrzNurbsCurve* MakeCurve(KrzManager* manager, const char* name, int order, int form,
                         const std::vector<KrzVector4>& points, const std::vector<double>& knots, int dimension = 3)
{
    KrzNurbsCurve* curve = KrzNurbsCurve::Create(manager, name);
    curve->SetOrder(order);
    curve->SetDimension(dimension);
    EXPECT_TRUE(curve->SizeCurve(static_cast<int>(points.size()), form));
    for (std::size_t i = 0; i < points.size(); ++i) curve->SetControlPoint(points[i], static_cast<int>(i));
    EXPECT_EQ(curve->KnotCount(), static_cast<int>(knots.size()));
    FillKnots(curve->Knots(), knots);
    return curve;
}

} // namespace

TEST_F(SurfaceKindsTest, EveryGeometryKindIsRegisteredWithItsTypeTexts)
{
    // One expected registration: the class, its direct parent, its subtype text and its kind
    // number. An empty subtype with kind 0 stands for a class that has neither.
    struct Row {
        KrzClassInfo classId;
        KrzClassInfo parent;
        const char* subtype;
        int kind;
    };
    const Row rows[] = {
        {KrzNurbs::ClassId, KrzGeometry::ClassId, "Nurb", 5},
        {KrzNurbsSurface::ClassId, KrzGeometry::ClassId, "NurbsSurface", 16},
        {KrzPatch::ClassId, KrzGeometry::ClassId, "Patch", 6},
        {KrzNurbsCurve::ClassId, KrzGeometry::ClassId, "NurbsCurve", 13},
        {KrzLine::ClassId, KrzGeometry::ClassId, "Line", 21},
        {KrzTrimNurbsSurface::ClassId, KrzGeometry::ClassId, "TrimNurbsSurface", 14},
        {KrzBoundary::ClassId, KrzGeometry::ClassId, "Boundary", 15},
        {KrzShape::ClassId, KrzGeometryBase::ClassId, "Shape", 17},
        {KrzSubDiv::ClassId, KrzGeometry::ClassId, "Subdiv", 19},
        {KrzProceduralGeometry::ClassId, KrzGeometry::ClassId, "", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.classId.GetName());
        EXPECT_TRUE(row.classId.GetParent() == row.parent);
        EXPECT_STREQ(row.classId.GetFileTypeName(true), "Geometry");
        EXPECT_EQ(Text(row.classId.GetFileSubTypeName()), row.subtype);
        EXPECT_STREQ(row.classId.GetObjectTypePrefix(), "Geometry::");
        // Creating the object from the class information alone, without the static Create, shows
        // that the registration can construct it.
        KrzObject* object = manager->CreateObject(row.classId, "g");
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(static_cast<int>(static_cast<KrzNodeAttribute*>(object)->GetAttributeType()), row.kind);
        // The lookup from kind back to class must find the row's class for each nonzero kind. For
        // kind 0 the expectation is reversed: KrzProceduralGeometry must not be returned, because
        // the number does not identify it.
        EXPECT_EQ(KrzNodeAttribute::GetClassForKind(row.kind) == row.classId, row.kind != 0);
        EXPECT_EQ(Text(object->GetFileSubType()), row.subtype);
    }
    KrzTextList words;
    EXPECT_EQ(KrzShape::Create(manager, "s")->GetTypeFlags(words).GetCount(), 1);
    EXPECT_STREQ(words.GetTextAt(0), "Shape");
    EXPECT_STREQ(KrzVertexCacheDeformer::ClassId.GetFileSubTypeName(), "VertexCacheDeformer");
    EXPECT_STREQ(KrzGeometryWeightedMap::ClassId.GetFileTypeName(true), "GeometryWeightedMap");
    EXPECT_STREQ(KrzGeometryWeightedMap::ClassId.GetObjectTypePrefix(), "GeometryWeightedMap::");
}

TEST_F(SurfaceKindsTest, GridKnotTotalsFollowTheOrdersAndForms)
{
    KrzNurbs* nurbs = KrzNurbs::Create(manager, "n");
    EXPECT_EQ(nurbs->GetUForm(), KrzNurbsGrid::Open);
    EXPECT_EQ(nurbs->GetVForm(), KrzNurbsGrid::Open);
    EXPECT_EQ(nurbs->GetDisplayMode(), 4);
    EXPECT_EQ(nurbs->GetUOrder() + nurbs->GetVOrder() + nurbs->GetUStep() + nurbs->GetVStep(), 0);
    EXPECT_FALSE(nurbs->SwapUVFlag() || nurbs->SwapUVLinksFlag());
    EXPECT_EQ(nurbs->UKnots(), nullptr);

    // Before any order is set the knots are sized for order 0.
    ASSERT_TRUE(nurbs->SizeGrid(5, KrzNurbsGrid::Open, 5, KrzNurbsGrid::Periodic));
    // The totals in this test fit three sums. Open takes count + order, here 5 + 0 = 5. Periodic
    // takes count + 2 * order - 1, here 5 + 0 - 1 = 4. Closed takes count + order + 1.
    EXPECT_EQ(nurbs->UKnotCount(), 5);
    EXPECT_EQ(nurbs->VKnotCount(), 4);

    nurbs->SetOrders(4, 4);
    ASSERT_TRUE(nurbs->SizeGrid(4, KrzNurbsGrid::Open, 5, KrzNurbsGrid::Periodic));
    EXPECT_EQ(nurbs->ControlPointCount(), 20);
    // With order 4 in both directions, the open U side needs 4 + 4 = 8 knots and the periodic V
    // side 5 + 8 - 1 = 12. Changing U to closed below adds one, giving 9.
    EXPECT_EQ(nurbs->UKnotTotal(), 8);
    EXPECT_EQ(nurbs->VKnotTotal(), 12);
    ASSERT_TRUE(nurbs->SizeGrid(4, KrzNurbsGrid::Closed, 5, KrzNurbsGrid::Periodic));
    EXPECT_EQ(nurbs->UKnotTotal(), 9);

    // Negative orders and grids whose product leaves 32 bits are refused with nothing changed.
    const KrzNurbsGrid::KnotType open = KrzNurbsGrid::Open;
    // Each pair is positive on its own but too large as a product. 65536 * 65536 is 2^32, which
    // would wrap to 0 in 32 bits and look like an empty grid.
    const int grids[][2] = {{INT_MAX, 2}, {2, INT_MAX}, {1 << 16, 1 << 16}};
    for (const auto& grid : grids) EXPECT_FALSE(nurbs->SizeGrid(grid[0], open, grid[1], open));
    // SetOrders itself accepts negative values, so SizeGrid has to refuse them, and one bad
    // direction is enough. The totals must still not go negative, as they serve as sizes and loop
    // bounds.
    for (const auto& orders : {std::pair{0, -1}, std::pair{-1, 4}}) {
        nurbs->SetOrders(orders.first, orders.second);
        EXPECT_FALSE(nurbs->SizeGrid(2, KrzNurbsGrid::Periodic, 2, KrzNurbsGrid::Periodic));
        EXPECT_GE(nurbs->UKnotTotal(), 0);
        EXPECT_GE(nurbs->VKnotTotal(), 0);
    }
    // The state is that of the last successful sizing, 4 by 5 with U closed. The count stays at 9
    // although the orders have changed since, because it reports the array held and not what the
    // current orders would need.
    EXPECT_EQ(nurbs->GetUCount(), 4);
    EXPECT_EQ(nurbs->UKnotCount(), 9);
    EXPECT_EQ(nurbs->ControlPointCount(), 20);
}

TEST_F(SurfaceKindsTest, SpanCountsByForm)
{
    struct Row {
        int count;
        int form;
        int spans;
    };
    // With order 4, four open points give 4 - 4 + 1 = 1 span. Six periodic points give one span
    // each. Six closed points give 6 - 4 + 2 = 4, one more than open, in line with the extra knot
    // of that form.
    const Row rows[] = {{4, KrzNurbsGrid::Open, 1}, {6, KrzNurbsGrid::Periodic, 6}, {6, KrzNurbsGrid::Closed, 4}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.form);
        KrzNurbsSurface* surface = KrzNurbsSurface::Create(manager, "s");
        // A surface with neither orders nor points answers -1, which cannot be mistaken for a real
        // number of spans.
        EXPECT_EQ(surface->USpanCount(), -1);
        surface->SetOrders(4, 2);
        ASSERT_TRUE(surface->SizeGrid(row.count, row.form, 2, KrzNurbsGrid::Open));
        EXPECT_EQ(surface->USpanCount(), row.spans);
        EXPECT_EQ(surface->VSpanCount(), 1);
        // The same row is repeated with U and V exchanged and on the other grid class, so the rows
        // cover U on KrzNurbsSurface and V on KrzNurbs.
        KrzNurbs* nurbs = KrzNurbs::Create(manager, "n");
        nurbs->SetOrders(2, 4);
        ASSERT_TRUE(nurbs->SizeGrid(2, KrzNurbsGrid::Open, row.count, row.form));
        EXPECT_EQ(nurbs->VSpanCount(), row.spans);
    }
}

TEST_F(SurfaceKindsTest, KnotVectorsValidRefusesDecreasingOverRepeatedAndShortKnots)
{
    struct Row {
        int order;
        std::vector<double> uKnots;
        bool valid;
    };
    // Equal knots may repeat up to the order and no further: four zeros pass with order 4, five do
    // not. The end knots need not be fully repeated, as the valid row that starts with a single 0
    // shows.
    const Row rows[] = {
        {4, {0, 0, 0, 0, 1, 1, 1, 1}, true},
        {4, {0, 0, 0, 0, 0, 1, 1, 1}, false},  // five equal knots with order 4
        {4, {0, 0, 0, 0, 1, 2, 3, 3}, true},
        {2, {0, 0, 1, 0.5, 2, 2}, false},      // a knot below one before it
        {2, {0, 0.5, 0.5, 1, 1}, true},
        {2, {0, 0.5, 0.5, 1, 1, 1}, false},    // three equal knots with order 2
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.uKnots.size());
        KrzNurbsSurface* surface = KrzNurbsSurface::Create(manager, "s");
        surface->SetOrders(row.order, 2);
        // Inverts the open total, count + order, so that the array gets exactly the row's length.
        // Eight knots with order 4 need 4 points, and five knots with order 2 need 3.
        const int uCount = static_cast<int>(row.uKnots.size()) - row.order;
        ASSERT_TRUE(surface->SizeGrid(uCount, KrzNurbsGrid::Open, 2, KrzNurbsGrid::Open));
        // Stops the test before the unbounded fill if the array does not have the expected length.
        ASSERT_EQ(surface->UKnotTotal(), static_cast<int>(row.uKnots.size()));
        FillKnots(surface->UKnots(), row.uKnots);
        // V keeps the same valid knots in each row, so the result depends on the U knots alone.
        FillKnots(surface->VKnots(), {0, 0, 1, 1});
        EXPECT_EQ(surface->KnotVectorsValid(), row.valid);
    }

    // Knots missing or shorter than their total (orders raised after sizing): false, no read past.
    KrzNurbsSurface* surface = KrzNurbsSurface::Create(manager, "short");
    surface->SetOrders(2, 2);
    EXPECT_FALSE(surface->KnotVectorsValid());
    ASSERT_TRUE(surface->SizeGrid(2, KrzNurbsGrid::Open, 2, KrzNurbsGrid::Open));
    FillKnots(surface->UKnots(), {0, 0, 1, 1});
    FillKnots(surface->VKnots(), {0, 0, 1, 1});
    EXPECT_TRUE(surface->KnotVectorsValid());
    // The V array still holds the 4 knots from sizing, while order 6 with 2 points calls for 8.
    // Validation has to compare the length with the total before it looks at values.
    surface->SetOrders(2, 6);
    EXPECT_FALSE(surface->KnotVectorsValid());
}

TEST_F(SurfaceKindsTest, RationalWhenAWeightLeavesOne)
{
    KrzNurbsSurface* surface = KrzNurbsSurface::Create(manager, "s");
    EXPECT_FALSE(surface->IsRational());
    surface->SetOrders(2, 2);
    ASSERT_TRUE(surface->SizeGrid(2, KrzNurbsGrid::Open, 2, KrzNurbsGrid::Open));
    // A weight of 1.0000001 still counts as one, so rounding noise does not make a surface
    // rational. Below, a single point with weight 1.5 is enough to change the answer.
    for (int i = 0; i < 4; ++i) surface->SetControlPoint(KrzVector4(i, 0, 0, 1.0 + 1e-7), i);
    EXPECT_FALSE(surface->IsRational());
    surface->SetControlPoint(KrzVector4(3, 0, 0, 1.5), 3);
    EXPECT_TRUE(surface->IsRational());
}

TEST_F(SurfaceKindsTest, CurvesOnTheSurfaceAreItsSourceNodes)
{
    KrzNurbsSurface* surface = KrzNurbsSurface::Create(manager, "s");
    KrzNode* node = KrzNode::Create(manager, "trim curve");
    EXPECT_FALSE(surface->AddCurveOnSurface(nullptr));
    EXPECT_TRUE(surface->AddCurveOnSurface(node));
    // Adding a node that is already linked succeeds without a second link, so the source count
    // checked next is 1 and one removal is enough to detach it.
    EXPECT_TRUE(surface->AddCurveOnSurface(node));
    EXPECT_EQ(surface->GetRootProperty().GetSourceObjectCountAny(), 1);
    // Other sources do not count.
    surface->GetRootProperty().ConnectSourceObject(KrzCache::Create(manager, "cache"));
    EXPECT_EQ(surface->CurveOnSurfaceCount(), 1);
    EXPECT_EQ(surface->CurveOnSurfaceAt(0), node);
    // The cache is the second source of the surface, yet index 1 finds nothing: indices run over
    // linked nodes only, not over all sources.
    EXPECT_EQ(surface->CurveOnSurfaceAt(1), nullptr);
    EXPECT_EQ(surface->CurveOnSurfaceAt(-1), nullptr);
    EXPECT_TRUE(surface->RemoveCurveOnSurface(node));
    EXPECT_FALSE(surface->RemoveCurveOnSurface(node));
    EXPECT_EQ(surface->CurveOnSurfaceCount(), 0);
}

TEST_F(SurfaceKindsTest, PatchGridRefusesWhatCannotBeHeld)
{
    KrzPatch* patch = KrzPatch::Create(manager, "p");
    EXPECT_EQ(Describe(patch), "patch 4 4 0 0 0 0 0 0 0 0 0 0 4 points ");
    ASSERT_TRUE(patch->SizeGrid(4, KrzPatch::Bezier, 3, KrzPatch::BSpline));
    EXPECT_EQ(patch->ControlPointCount(), 12);
    // New control points start with weight 0 and not 1, so code that sizes a patch has to write w
    // itself.
    EXPECT_EQ(patch->GetControlPoint(11).w, 0.0);
    EXPECT_EQ(patch->GetUType(), KrzPatch::Bezier);
    EXPECT_EQ(patch->GetVType(), KrzPatch::BSpline);
    // The pair -1, -1 has the product 1, so testing the product alone would let it through; each
    // count must be tested. The last two pairs overflow 32 bits.
    const int bad[][2] = {{-1, -1}, {-4, 3}, {INT_MAX, 2}, {1 << 16, 1 << 16}};
    for (const auto& grid : bad) {
        EXPECT_FALSE(patch->SizeGrid(grid[0], KrzPatch::Linear, grid[1], KrzPatch::Linear));
        EXPECT_EQ(patch->GetUCount(), 4);
        // The refused call asked for Linear, so finding BSpline here shows that the counts are
        // checked before the types are stored.
        EXPECT_EQ(patch->GetVType(), KrzPatch::BSpline);
        EXPECT_EQ(patch->ControlPointCount(), 12);
    }
    // Steps, types and modes are stored unchecked.
    patch->SetSteps(-2, 7);
    patch->SetDisplayMode(-9);
    EXPECT_EQ(patch->GetUStep(), -2);
    EXPECT_EQ(patch->GetDisplayMode(), -9);
}

TEST_F(SurfaceKindsTest, PatchContentCarriesTheHeaderBeforeTheGeometry)
{
    KrzPatch* patch = KrzPatch::Create(manager, "p");
    ASSERT_TRUE(patch->SizeGrid(3, KrzPatch::Cardinal, 2, KrzPatch::BezierQuadric));
    for (int i = 0; i < 6; ++i) patch->SetControlPoint(KrzVector4(i, i * 2, -i, 1), i);
    patch->SetSteps(5, 6);
    patch->SetClosedFlags(true, false);
    patch->SetUCaps(false, true);
    patch->SetVCaps(true, false);
    // Four different bytes make the byte order visible: 0x01020304 must appear in the stream as 4,
    // 3, 2, 1.
    patch->SetDisplayMode(0x01020304);
    KrzLayerElementNormal* normals = patch->AddNormalElement();
    ASSERT_NE(normals, nullptr);
    normals->SetName("patch normals");
    for (int i = 0; i < 6; ++i) normals->GetDirectArray()->Add(KrzVector4(0, 0, i, 1));
    // A second layer, with no element added to it, follows the one holding the normals. It must be
    // written too, which is why two layers are expected after reading.
    patch->AppendLayer();

    krztest::MemoryStream stream;
    ASSERT_TRUE(patch->WriteContent(&stream));
    // The first 38 bytes are six 4-byte integers (24), six one-byte flags (30), the display mode
    // (34) and the point count (38). The check also keeps the range copied below inside the
    // buffer.
    ASSERT_GT(stream.bytes.size(), 38u);
    // Little-endian fields at fixed offsets, then the geometry's point count.
    const unsigned char expected[] = {2, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0,
                                      1, 0, 0, 1, 1, 0, 4, 3, 2, 1, 6, 0, 0, 0};
    EXPECT_EQ(std::vector<unsigned char>(stream.bytes.begin(), stream.bytes.begin() + 38),
              std::vector<unsigned char>(std::begin(expected), std::end(expected)));

    KrzPatch* read = KrzPatch::Create(manager, "read");
    ASSERT_TRUE(read->ReadContent(&stream));
    // Reading must consume exactly what was written; a leftover or missing byte would shift
    // whatever follows in the same stream.
    EXPECT_EQ(stream.position, stream.bytes.size());
    EXPECT_EQ(Describe(read), Describe(patch));
    ASSERT_EQ(read->LayerCount(), 2);
    ASSERT_NE(read->LayerAt(0)->GetNormalElement(), nullptr);
    EXPECT_STREQ(read->LayerAt(0)->GetNormalElement()->GetName(), "patch normals");
    EXPECT_EQ(read->LayerAt(0)->GetNormalElement()->GetDirectArray()->GetAt(5).z, 5.0);

    // Cut anywhere: false; cut within the header or the point count, nothing changes.
    KrzPatch* target = KrzPatch::Create(manager, "target");
    ASSERT_TRUE(target->SizeGrid(1, KrzPatch::Bezier, 1, KrzPatch::Bezier));
    const std::string before = Describe(target);
    for (std::size_t cut = 0; cut < stream.bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        krztest::MemoryStream shorter;
        shorter.bytes = stream.bytes;
        // The bytes stay complete and only the point where reading ends moves, so each pass stops
        // the same content one byte later.
        shorter.readLimit = cut;
        EXPECT_FALSE(target->ReadContent(&shorter));
        // The same target is used for all cuts in rising order, so the text taken before the loop
        // holds while cut is below 38. From there on the geometry may already have been filled
        // when the data ends, and only the false result is required.
        if (cut < 38) {
            EXPECT_EQ(Describe(target), before);
        }
    }

    // Negative steps are stored unchecked, so they are written and read back as they were.
    KrzPatch* negative = KrzPatch::Create(manager, "negative");
    negative->Copy(*patch);
    negative->SetSteps(-1, INT_MIN);
    krztest::MemoryStream written;
    ASSERT_TRUE(negative->WriteContent(&written));
    KrzPatch* back = KrzPatch::Create(manager, "back");
    ASSERT_TRUE(back->ReadContent(&written));
    EXPECT_EQ(back->GetUStep(), -1);
    EXPECT_EQ(back->GetVStep(), INT_MIN);
    EXPECT_EQ(Describe(back), Describe(negative));

    // Headers a damaged file could hold: negative counts, a grid beyond the points.
    struct Damage {
        std::size_t offset;
        std::int32_t value;
    };
    // Offsets 8 and 12 hold the U and V counts, 34 the point count. The stored grid is 3 by 2 with
    // 6 points: U = 4 would need 8, and a point count of 5 is one too few. INT_MAX for V makes the
    // product exceed 32 bits, and -1 must not be taken as a large unsigned count.
    const Damage damages[] = {{8, -1}, {12, -3}, {8, 4}, {12, INT_MAX}, {34, 5}, {34, -1}};
    // A fresh target is needed because the longer cuts above may have changed the old one. Its
    // text equals the earlier one, since Describe does not include the name.
    target = KrzPatch::Create(manager, "untouched");
    ASSERT_TRUE(target->SizeGrid(1, KrzPatch::Bezier, 1, KrzPatch::Bezier));
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.offset);
        krztest::MemoryStream bad;
        bad.bytes = stream.bytes;
        // Writes the value lowest byte first whatever the host's own order. The conversion to
        // unsigned makes the shifts of negative values plain bit moves, so -1 becomes four 0xFF
        // bytes.
        for (int i = 0; i < 4; ++i) bad.bytes[damage.offset + i] = static_cast<unsigned char>(std::uint32_t(damage.value) >> (8 * i));
        EXPECT_FALSE(target->ReadContent(&bad));
        EXPECT_EQ(Describe(target), before);
    }
}

TEST_F(SurfaceKindsTest, PatchCopyTakesTheOthersGridAndPoints)
{
    KrzPatch* source = KrzPatch::Create(manager, "source");
    ASSERT_TRUE(source->SizeGrid(2, KrzPatch::Bezier, 2, KrzPatch::Cardinal));
    for (int i = 0; i < 4; ++i) source->SetControlPoint(KrzVector4(i, 1, 2, 1), i);
    source->SetVCaps(true, true);
    KrzPatch* target = KrzPatch::Create(manager, "target");
    // The target starts larger than the source, with other types and steps, so leftovers of the
    // 25-point grid would show in the comparison.
    ASSERT_TRUE(target->SizeGrid(5, KrzPatch::BSpline, 5, KrzPatch::BSpline));
    target->SetSteps(9, 9);
    target->Copy(*source);
    EXPECT_EQ(Describe(target), Describe(source));
    // Copying from another class must leave the patch's own data alone, so its text still equals
    // that of the first source.
    target->Copy(*KrzNurbs::Create(manager, "other class"));
    EXPECT_EQ(Describe(target), Describe(source));
}

TEST_F(SurfaceKindsTest, EverySurfaceKindSurvivesCopyAndClone)
{
    KrzNurbs* nurbs = KrzNurbs::Create(manager, "nurbs");
    nurbs->SetOrders(3, 2);
    nurbs->SetSteps(4, 5);
    nurbs->SetDisplayMode(2);
    ASSERT_TRUE(nurbs->SizeGrid(3, KrzNurbsGrid::Periodic, 2, KrzNurbsGrid::Closed));
    for (int i = 0; i < 6; ++i) nurbs->SetControlPoint(KrzVector4(i, i, 0, 0.5), i);
    // The literal lengths follow the forms: periodic U needs 3 + 2 * 3 - 1 = 8 knots, closed V
    // needs 2 + 2 + 1 = 5. Other orders or counts above need other lists here.
    FillKnots(nurbs->UKnots(), {0, 1, 2, 3, 4, 5, 6, 7});
    FillKnots(nurbs->VKnots(), {0, 0, 1, 2, 2});
    nurbs->UMultiplicities()[1] = 3;
    nurbs->SetSwapUVLinks(true);

    KrzNurbsSurface* surface = KrzNurbsSurface::Create(manager, "surface");
    surface->SetOrders(2, 2);
    ASSERT_TRUE(surface->SizeGrid(2, KrzNurbsGrid::Open, 3, KrzNurbsGrid::Open));
    for (int i = 0; i < 6; ++i) surface->SetControlPoint(KrzVector4(0, i, i, 1), i);
    FillKnots(surface->UKnots(), {0, 0, 1, 1});
    FillKnots(surface->VKnots(), {0, 0, 0.5, 1, 1});
    surface->SetFlipNormals(true);
    surface->SetSwapUV(true);
    KrzNode* curveNode = KrzNode::Create(manager, "on surface");
    // The curve hangs below a node because the surface accepts only nodes. Its dimension of 2
    // differs from the helper's default of 3, so a copy that lost it would be noticed.
    curveNode->SetNodeAttribute(MakeCurve(manager, "uv", 2, KrzNurbsCurve::Open,
                                          {{0, 0, 0, 1}, {1, 1, 0, 1}}, {0, 0, 1, 1}, 2));
    ASSERT_TRUE(surface->AddCurveOnSurface(curveNode));

    KrzPatch* patch = KrzPatch::Create(manager, "patch");
    ASSERT_TRUE(patch->SizeGrid(2, KrzPatch::Bezier, 1, KrzPatch::Linear));
    patch->SetControlPoint(KrzVector4(1, 2, 3, 1), 1);
    patch->SetClosedFlags(false, true);
    patch->SetUCaps(true, false);

    KrzNurbsCurve* curve = MakeCurve(manager, "curve", 3, KrzNurbsCurve::Closed,
                                     {{0, 0, 0, 1}, {1, 0, 0, 2}, {1, 1, 0, 1}}, {0, 0, 0, 1, 2, 2, 2});

    KrzLine* line = KrzLine::Create(manager, "line");
    line->SetControlPointCount(3);
    line->SetControlPoint(KrzVector4(5, 5, 5, 1), 2);
    line->AddPointIndex(0, false);
    line->AddPointIndex(2, true);
    line->AddPointIndex(1, true);
    line->Renderable.SetBool(true);

    KrzShape* shape = KrzShape::Create(manager, "shape");
    shape->SetControlPoint(KrzVector4(1, 1, 1, 1), 1);
    shape->AddControlPointIndex(4);
    shape->AddControlPointIndex(9);

    // Each original carries values that differ from a new object's, so a field that Copy forgets
    // shows up in its text.
    const KrzObject* kinds[] = {nurbs, surface, patch, curve, line, shape};
    for (const KrzObject* original : kinds) {
        SCOPED_TRACE(original->GetName());
        KrzObject* copy = manager->CreateObject(original->GetClassInfo(), "copy");
        ASSERT_NE(copy, nullptr);
        copy->Copy(*original);
        EXPECT_EQ(Describe(copy), Describe(original));
        // Clone needs a non-const object while the table holds const pointers. The text comparison
        // after it also shows that the clone still matches the original.
        KrzObject* clone = const_cast<KrzObject*>(original)->Clone(0);
        ASSERT_NE(clone, nullptr);
        EXPECT_TRUE(clone->GetClassInfo() == original->GetClassInfo());
        EXPECT_EQ(Describe(clone), Describe(original));
        // Only the clone has to take over the name. The object filled by Copy was created under a
        // name of its own, and nothing is asked of that here.
        EXPECT_STREQ(clone->GetName(), original->GetName());
    }

    // The curves on the surface are new nodes carrying new curves; copying again replaces them.
    KrzNurbsSurface* copy = KrzNurbsSurface::Create(manager, "second copy");
    // Gives the target a link before copying, so a count of 1 afterwards means the old link was
    // dropped and not merely added to.
    copy->AddCurveOnSurface(KrzNode::Create(manager, "stale"));
    copy->Copy(*surface);
    ASSERT_EQ(copy->CurveOnSurfaceCount(), 1);
    EXPECT_NE(copy->CurveOnSurfaceAt(0), curveNode);
    // Both levels must be new. A new node that shared the original's curve would let an edit of
    // the copy change the source surface.
    EXPECT_NE(copy->CurveOnSurfaceAt(0)->GetNodeAttribute(), curveNode->GetNodeAttribute());
    copy->Copy(*surface);
    EXPECT_EQ(copy->CurveOnSurfaceCount(), 1);
    // A copied curve takes the stored rational flag back to its reset value.
    curve->SetRationalFlag(false);
    KrzNurbsCurve* curveCopy = KrzNurbsCurve::Create(manager, "curve copy");
    curveCopy->Copy(*curve);
    // The source flag is false, so true here can only come from the reset.
    EXPECT_TRUE(curveCopy->RationalFlag());
}
