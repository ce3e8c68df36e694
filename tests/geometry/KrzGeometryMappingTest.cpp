/*
 * Checks how the control points of a new geometry are expressed as weighted sums of an old one's,
 * and what is carried across by those weights. An index mapping holds old points on side 0 and new
 * points on side 1; it is filled by rays along normals, by surface parameters or according to the
 * type of the source. The same mapping then serves clusters, skins and blend shapes when the new
 * geometry is attached to a node beside the old one. Expected weights are worked out by hand or,
 * for the large case, by trying every triangle.
 */
#include "foundation/math/KrzGeomQueries.h"
#include "geometry/KrzLayer.h"
#include "geometry/KrzMesh.h"
#include "geometry/ops/KrzGeometryOps.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/attributes/KrzIndexMapping.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzScene.h"

#include "KrzGeometryTestSupport.h"
#include "KrzTestAllocHooks.h"

#include <cmath>
#include <limits>
#include <map>

using namespace krzsdk;
using krztest::GeometryTest;

namespace {

// Old point -> summed weight of one new point's side-1 relations.
std::map<int, double> WeightsOf(const KrzIndexMapping& mapping, int point)
{
    // Weights for the same old point are added up, so the comparison depends neither on the order
    // of the relations nor on one weight being split over several of them.
    std::map<int, double> weights;
    for (int r = 0; r < mapping.RelationCount(1, point); ++r) {
        int old = -1;
        double w = 0.0;
        mapping.RelationAt(1, point, r, &old, &w);
        weights[old] += w;
    }
    return weights;
}

// The sizes are compared first, so an extra old point fails the check however small its weight. A
// failed assertion leaves only this function, and the calling test goes on with its next point.
void ExpectWeights(const KrzIndexMapping& mapping, int point, const std::map<int, double>& expected)
{
    const std::map<int, double> got = WeightsOf(mapping, point);
    ASSERT_EQ(got.size(), expected.size()) << "point " << point;
    for (const auto& [old, w] : expected) {
        // Must come before at(), which throws for a missing key and would end the test without
        // naming the point.
        ASSERT_TRUE(got.count(old)) << "point " << point << " old " << old;
        EXPECT_NEAR(got.at(old), w, 1e-9) << "point " << point << " old " << old;
    }
}

class MappingTest : public GeometryTest {
protected:
    // Two triangles over the same outline: the first in polygon order at z = 5, the second at z = 0.
    KrzMesh* OldMesh()
    {
        KrzMesh* mesh = KrzMesh::Create(manager, "old");
        mesh->ResetControlPoints(6);
        const double xy[3][2] = {{0, 0}, {1, 0}, {0, 1}};
        // Points i and i + 3 differ only in z. A hit on the wrong triangle therefore gives the
        // same weights under other indices, which ExpectWeights can tell apart.
        for (int i = 0; i < 6; ++i) mesh->SetControlPoint(KrzVector4(xy[i % 3][0], xy[i % 3][1], i < 3 ? 5.0 : 0.0), i);
        for (int t = 0; t < 2; ++t) {
            mesh->OpenPolygon();
            for (int c = 0; c < 3; ++c) mesh->AppendPolygonCorner(3 * t + c);
            mesh->ClosePolygon();
        }
        return mesh;
    }
    // New points: over the centroid, over corner B, far outside; one triangle; normals along z.
    KrzMesh* NewMesh(bool withNormals = true)
    {
        KrzMesh* mesh = KrzMesh::Create(manager, "new");
        mesh->ResetControlPoints(3);
        // At z = 1 this point is 4 below the first triangle and 1 above the second, so the nearest
        // hit is not the first one found in polygon order.
        mesh->SetControlPoint(KrzVector4(1.0 / 3, 1.0 / 3, 1.0), 0);
        mesh->SetControlPoint(KrzVector4(1.0, 0.0, 0.5), 1);
        mesh->SetControlPoint(KrzVector4(10.0, 10.0, 0.0), 2);
        mesh->OpenPolygon();
        for (int c = 0; c < 3; ++c) mesh->AppendPolygonCorner(c);
        mesh->ClosePolygon();
        // The version without normals serves as a refusal case: there is no direction to cast
        // along.
        if (withNormals) {
            mesh->PrepareNormalElement(3);
            KrzLayerElementNormal* normals = mesh->LayerAt(0)->GetNormalElement();
            for (int i = 0; i < 3; ++i) normals->GetDirectArray()->SetAt(i, KrzVector4(0, 0, 1, 0));
        }
        return mesh;
    }
};

} // namespace

// The test is against a whole line and not a half-line, so crossings behind the origin count and
// have a negative t. u is the weight of corner b, v that of corner c, and corner a gets the rest.
TEST(RayTriangleTest, HitsAndMisses)
{
    const KrzPoint3D a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
    // Comparisons with NaN are false, so range checks written as rejections would let it through
    // as a hit.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* label;
        KrzPoint3D origin, direction;
        bool hit;
        double t, u, v;
    } cases[] = {
        {"centroid from above", {1.0 / 3, 1.0 / 3, 2}, {0, 0, -1}, true, 2, 1.0 / 3, 1.0 / 3},
        {"corner B", {1, 0, 1}, {0, 0, 1}, true, -1, 1, 0},
        {"behind the origin", {0.25, 0.5, -3}, {0, 0, -1}, true, -3, 0.25, 0.5},
        {"parallel", {0.2, 0.2, 1}, {1, 0, 0}, false, 0, 0, 0},
        {"outside", {0.8, 0.8, 1}, {0, 0, 1}, false, 0, 0, 0},
        {"NaN direction", {0.2, 0.2, 1}, {nan, 0, 1}, false, 0, 0, 0},
    };
    for (const Case& k : cases) {
        // No case yields 7, so finding it again after a miss shows that t was not written.
        double t = 7, u = 7, v = 7;
        ASSERT_EQ(KrzRayHitsTriangle(k.origin, k.direction, a, b, c, t, u, v), k.hit) << k.label;
        if (!k.hit) {
            EXPECT_EQ(t, 7) << k.label;
            continue;
        }
        EXPECT_NEAR(t, k.t, 1e-12) << k.label;
        EXPECT_NEAR(u, k.u, 1e-12) << k.label;
        EXPECT_NEAR(v, k.v, 1e-12) << k.label;
        // The weights come back in the order a, c, b, which is easy to get wrong at a call. For
        // "corner B", u = 1 and v = 0 give 0, 0 and 1 in that order.
        double wa = 0, wc = 0, wb = 0;
        ASSERT_TRUE(KrzRayTriangleBarycentric(k.origin, k.direction, a, b, c, wa, wc, wb));
        EXPECT_NEAR(wa, 1 - k.u - k.v, 1e-12);
        EXPECT_NEAR(wc, k.v, 1e-12);
        EXPECT_NEAR(wb, k.u, 1e-12);
    }
}

TEST_F(MappingTest, NormalRaysTakeTheNearestHitAndLendToMissedPoints)
{
    KrzMesh* from = OldMesh();
    KrzMesh* to = NewMesh();
    KrzGeometryOps ops(manager);
    // The sizes have to match the meshes, six old and three new points; the last refusal below
    // differs from this in the second number only.
    KrzIndexMapping mapping(6, 3);
    ASSERT_TRUE(ops.MapByNormalRays(from, to, &mapping));
    // The line crosses the z = 5 triangle first in polygon order, the z = 0 one nearer (|t| 1 < 4).
    ExpectWeights(mapping, 0, {{3, 1.0 / 3}, {4, 1.0 / 3}, {5, 1.0 / 3}});
    // Exactly over B: the other weights fall below the threshold.
    ExpectWeights(mapping, 1, {{4, 1.0}});
    // The far point misses both and borrows by normalised inverse distance: the nearer neighbour
    // counts more and the weights sum to 1.
    const double o0 = std::sqrt(2 * std::pow(10 - 1.0 / 3, 2) + 1), o1 = std::sqrt(81 + 100 + 0.25);
    // The distances are about 13.71 and 13.46, so w0 is about 0.496 and w1 about 0.504.
    const double w0 = (1 / o0) / (1 / o0 + 1 / o1), w1 = 1 - w0;
    // Point 4 gets a share from both neighbours: a third of w0 through new point 0 and all of w1
    // through new point 1, about 0.670. Points 3 and 5 get about 0.165 each.
    ExpectWeights(mapping, 2, {{3, w0 / 3}, {4, w0 / 3 + w1}, {5, w0 / 3}});
    EXPECT_NEAR(mapping.WeightSum(1, 2, false), 1.0, 1e-12);

    struct Refusal {
        const char* label;
        const KrzMesh* from;
        const KrzMesh* to;
        int side1;
    } refusals[] = {
        {"null old", nullptr, to, 3},
        {"no normals", from, NewMesh(false), 3},
        {"no old points", KrzMesh::Create(manager, "empty"), to, 3},
        {"mapping of other counts", from, to, 4},
    };
    for (const Refusal& r : refusals) {
        // Each case has a fresh mapping, so neither the earlier success nor another refusal can
        // influence the result.
        KrzIndexMapping other(6, r.side1);
        EXPECT_FALSE(ops.MapByNormalRays(r.from, r.to, &other)) << r.label;
    }
    EXPECT_FALSE(ops.MapByNormalRays(from, to, nullptr));
}

TEST_F(MappingTest, SurfaceUVsThroughTheBasisWrapOnAClosedDirection)
{
    // U: 3 points, order 2, periodic (knots 0..5, domain [1, 4]); V: 2 points, order 2, open.
    KrzNurbsSurface* surface = KrzNurbsSurface::Create(manager, "surface");
    // Order 2 means linear basis functions. A parameter touches at most two neighbouring columns
    // and two rows, which keeps the expected weights simple.
    surface->SetOrders(2, 2);
    ASSERT_TRUE(surface->SizeGrid(3, KrzNurbsGrid::Periodic, 2, KrzNurbsGrid::Open));
    ASSERT_EQ(surface->UKnotCount(), 6);
    for (int i = 0; i < 6; ++i) surface->UKnots()[i] = i;
    const double vKnots[] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i) surface->VKnots()[i] = vKnots[i];
    // One triangle whose corners carry (u, v) = (0.9, 0), (0.5, 1) and (0, 0.5); a second corner
    // on point 0 with another UV is not taken again.
    KrzMesh* mesh = KrzMesh::Create(manager, "mesh");
    mesh->ResetControlPoints(3);
    mesh->AppendLayer();
    auto* uv = static_cast<KrzLayerElementUV*>(mesh->LayerAt(0)->CreateElement(KrzTextureChannelFirst, true));
    // Each corner carries an index into the list of UVs, so one control point can have different
    // UVs in different polygons.
    uv->SetMappingMode(KrzMappingMode::ByPolygonVertex);
    uv->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    const double uvs[4][2] = {{0.9, 0}, {0.5, 1}, {0, 0.5}, {0.1, 0.1}};
    for (const auto& value : uvs) uv->GetDirectArray()->Add(KrzVector2(value[0], value[1]));
    // Each pair is a control point and a UV index. Index 99 lies beyond the four UVs, but point 2
    // already took its UV from the first polygon, so the mapping still succeeds.
    const int corners[2][3][2] = {{{0, 0}, {1, 1}, {2, 2}}, {{0, 3}, {1, 1}, {2, 99}}};
    for (const auto& polygon : corners) {
        mesh->OpenPolygon();
        for (const auto& corner : polygon) mesh->AppendPolygonCorner(corner[0], corner[1]);
        mesh->ClosePolygon();
    }
    KrzGeometryOps ops(manager);
    // The old side has 3 columns by 2 rows, numbered row * 3 + column: index 5 is row 1, column 2.
    KrzIndexMapping mapping(6, 3);
    ASSERT_TRUE(ops.MapNurbsSurfaceByUV(surface, mesh, &mapping, true, false));
    // u 0.9 -> 3.7: columns 2 (0.3) and 3, which wraps to column 0 (0.7); row 0.
    ExpectWeights(mapping, 0, {{2, 0.3}, {0, 0.7}});
    // u 0.5 -> 2.5: columns 1 and 2 halved; v 1: row 1 (index + 3).
    ExpectWeights(mapping, 1, {{4, 0.5}, {5, 0.5}});
    // u 0 -> 1, the peak of column 0's basis; v 0.5: both rows.
    ExpectWeights(mapping, 2, {{0, 0.5}, {3, 0.5}});
    // Swapped parameters read v from x: (0, 0.9) on corner 0 is column 0, rows 0.1 / 0.9.
    KrzIndexMapping swapped(6, 3);
    ASSERT_TRUE(ops.MapNurbsSurfaceByUV(surface, mesh, &swapped, true, true));
    ExpectWeights(swapped, 0, {{0, 0.1}, {3, 0.9}});

    // The mesh has three points and this mapping has room for two, so it is refused.
    KrzIndexMapping other(6, 2);
    EXPECT_FALSE(ops.MapNurbsSurfaceByUV(surface, mesh, &other, true, false));
    EXPECT_FALSE(ops.MapNurbsSurfaceByUV(surface, KrzMesh::Create(manager, "bare"), &mapping, true, false));
    // Knot vectors shorter than their totals are refused, not read past.
    KrzNurbsSurface* shortKnots = KrzNurbsSurface::Create(manager, "short");
    shortKnots->SetOrders(2, 2);
    ASSERT_TRUE(shortKnots->SizeGrid(3, KrzNurbsGrid::Open, 2, KrzNurbsGrid::Open));
    // The order is raised after the grid was sized, so the U knots still fit order 2. Three open
    // points have 3 + 2 = 5 knots there, where order 9 calls for 3 + 9 = 12.
    shortKnots->SetOrders(9, 2);
    KrzIndexMapping refused(6, 3);
    EXPECT_FALSE(ops.MapNurbsSurfaceByUV(shortKnots, mesh, &refused, true, false));
}

TEST_F(MappingTest, NormalizeClustersBecomeTotalOneWithSummedProducts)
{
    KrzCluster* first = KrzCluster::Create(manager, "first");
    first->AddControlPointIndex(0, 2.0);
    // The mode is set on the first cluster only; the second keeps the one it was created with, and
    // both come out as LinkTotalOne.
    first->SetLinkMode(KrzCluster::LinkNormalize);
    KrzCluster* second = KrzCluster::Create(manager, "second");
    second->AddControlPointIndex(0, 2.0);
    second->AddControlPointIndex(1, 1.0);
    second->AddControlPointIndex(7, 1.0);  // outside the points: ignored
    KrzArray<KrzCluster*> clusters, made;
    clusters.Add(first);
    clusters.Add(second);
    // New point 0 takes old points 0 and 1 by 1 each (normalised to a half each).
    KrzIndexMapping mapping(2, 1);
    // The arguments are old point, new point and weight. The two weights sum to 2, so the result
    // also shows that they are normalised before use.
    mapping.AddRelation(0, 0, 1.0);
    mapping.AddRelation(1, 0, 1.0);
    KrzGeometryOps ops(manager);
    ops.MapClusters(clusters, 2, made, &mapping);
    ASSERT_EQ(made.GetCount(), 2);
    const double expected[2] = {0.25, 0.75};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(made[i]->GetLinkMode(), KrzCluster::LinkTotalOne);
        // The second cluster reaches the new point through two old ones, yet the point is listed
        // once with the summed weight.
        ASSERT_EQ(made[i]->GetControlPointIndicesCount(), 1);
        EXPECT_EQ(made[i]->GetControlPointIndices()[0], 0);
        EXPECT_NEAR(made[i]->GetControlPointWeights()[0], expected[i], 1e-12);
    }
}

TEST_F(MappingTest, ConvertedMeshTakesSkinAndShapesAndFollowsThroughItsMap)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* node = KrzNode::Create(scene, "node");
    scene->GetRootNode()->AddChild(node);
    KrzMesh* from = OldMesh();
    node->SetNodeAttribute(from);
    KrzSkin* skin = KrzSkin::Create(manager, "skin");
    from->AttachDeformer(skin);
    KrzCluster* cluster = KrzCluster::Create(manager, "cluster");
    // Additive weights are carried over without being made to sum to 1, unlike in the test above.
    // The checks below therefore expect 0.5 times the mapping weight.
    cluster->SetLinkMode(KrzCluster::LinkAdditive);
    // Old point 4 is corner B of the lower triangle. All three new points draw on it, so one entry
    // here becomes three in the mapped cluster.
    cluster->AddControlPointIndex(4, 0.5);
    skin->AddCluster(cluster);
    KrzBlendShape* blendShape = KrzBlendShape::Create(manager, "blend");
    KrzBlendShapeChannel* channel = KrzBlendShapeChannel::Create(manager, "channel");
    KrzShape* target = KrzShape::Create(manager, "target");
    target->ResetControlPoints(6);
    // With z equal to the point's index, a mapped z is the weighted mean of the old indices. New
    // point 0 takes points 3, 4 and 5 equally, which gives 4, and new point 1 takes point 4 alone.
    for (int i = 0; i < 6; ++i) target->SetControlPoint(KrzVector4(0, 0, i, 1), i);
    from->AttachDeformer(blendShape);
    blendShape->AttachChannel(channel);
    // The full weight of 80 and the percentage of 30 are odd enough to show, further down, that
    // both were carried over and not filled in anew.
    channel->AttachTarget(target, 80.0);
    channel->SetDeformPercent(30.0);
    KrzAnimStack* stack = KrzAnimStack::Create(scene, "Take");
    KrzAnimLayer::Create(stack, "Base");

    KrzGeometryOps ops(manager);
    KrzMesh* to = NewMesh();
    KrzIndexMapping mapping(6, 3);
    ASSERT_TRUE(ops.MapByNormalRays(from, to, &mapping));
    // The map holds a copy: the caller's mapping may go.
    ASSERT_TRUE(ops.AttachConvertedGeometry(node, from, to, &mapping, true));
    mapping.ClearAll();
    // The new mesh is added as a second attribute and the old one stays, since the map still
    // refers to it as its source.
    EXPECT_EQ(node->GetNodeAttributeCount(), 2);
    KrzGeometryWeightedMap* map = to->SourceGeometryWeightedMap();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->SourceGeometry(), from);
    ASSERT_NE(map->Mapping(), nullptr);
    // Three new points are still there after the caller's mapping was cleared.
    EXPECT_EQ(map->Mapping()->ElementCount(1), 3);

    auto* newSkin = static_cast<KrzSkin*>(to->DeformerAt(0, KrzDeformer::TypeSkin));
    ASSERT_NE(newSkin, nullptr);
    ASSERT_EQ(newSkin->GetClusterCount(), 1);
    KrzCluster* mapped = newSkin->GetCluster(0);
    EXPECT_EQ(mapped->GetLinkMode(), KrzCluster::LinkAdditive);
    // Point 0 weighs old point 4 by 1/3, point 1 by 1, point 2 by w0 / 3 + w1.
    ASSERT_EQ(mapped->GetControlPointIndicesCount(), 3);
    // Old weight times mapping weight: 0.5 * 1/3 for new point 0 and 0.5 * 1 for new point 1.
    EXPECT_NEAR(mapped->GetControlPointWeights()[0], 0.5 / 3, 1e-12);
    EXPECT_NEAR(mapped->GetControlPointWeights()[1], 0.5, 1e-12);

    auto* newBlend = static_cast<KrzBlendShape*>(to->DeformerAt(0, KrzDeformer::TypeBlendShape));
    ASSERT_NE(newBlend, nullptr);
    EXPECT_STREQ(newBlend->GetName(), "blend");
    ASSERT_EQ(newBlend->ChannelCount(), 1);
    KrzBlendShapeChannel* newChannel = newBlend->ChannelAt(0);
    EXPECT_STREQ(newChannel->GetName(), "channel");
    EXPECT_DOUBLE_EQ(newChannel->GetDeformPercent(), 30.0);
    ASSERT_EQ(newChannel->TargetCount(), 1);
    EXPECT_DOUBLE_EQ(newChannel->TargetFullWeightAt(0), 80.0);
    KrzShape* newTarget = newChannel->TargetAt(0);
    ASSERT_EQ(newTarget->ControlPointCount(), 3);
    EXPECT_NEAR(newTarget->GetControlPoint(0).z, (3 + 4 + 5) / 3.0, 1e-12);
    EXPECT_NEAR(newTarget->GetControlPoint(1).z, 4.0, 1e-12);
    EXPECT_DOUBLE_EQ(newTarget->GetControlPoint(0).w, 1.0);

    struct Refusal {
        // The first case counts on the attachment made above: `to` is already on the node by then.
        const char* label;
        KrzNode* node;
        KrzGeometry* from;
        KrzGeometry* to;
    } refusals[] = {
        {"new one attached already", node, from, to},
        {"old one not on the node", node, KrzMesh::Create(manager, "stray"), KrzMesh::Create(manager, "other")},
        {"null node", nullptr, from, KrzMesh::Create(manager, "third")},
    };
    // A null mapping is not what causes these refusals, as the successful call with `bare` just
    // below shows.
    for (const Refusal& r : refusals) EXPECT_FALSE(ops.AttachConvertedGeometry(r.node, r.from, r.to, nullptr, false)) << r.label;
    // A geometry attached without a map cannot follow.
    KrzMesh* bare = KrzMesh::Create(manager, "bare");
    EXPECT_TRUE(ops.AttachConvertedGeometry(node, from, bare, nullptr, false));
    // The attachment succeeded, but there are no weights to carry the skin or the shapes by, so
    // following reports failure.
    EXPECT_FALSE(ops.FollowDeformersThroughMap(node, from, bare));
}

TEST_F(MappingTest, MapConvertedGeometryBySourceType)
{
    KrzGeometryOps ops(manager);
    // A patch and its own tessellation: every sample maps back with weights summing to 1.
    KrzPatch* patch = KrzPatch::Create(manager, "patch");
    ASSERT_TRUE(patch->SizeGrid(4, KrzPatch::Bezier, 4, KrzPatch::Bezier));
    // The integer division is intended: i % 4 is the column and i / 4 the row, which puts the 16
    // points on a flat unit grid.
    for (int i = 0; i < 16; ++i) patch->SetControlPoint(KrzVector4(i % 4, i / 4, 0, 1), i);
    patch->SetSteps(2, 2);
    KrzMesh* mesh = ops.TessellatePatch(patch);
    ASSERT_NE(mesh, nullptr);
    // The new side is sized from the mesh, because the tessellation decides how many points there
    // are.
    KrzIndexMapping mapping(16, mesh->ControlPointCount());
    ASSERT_TRUE(ops.MapConvertedGeometry(patch, mesh, &mapping, true));
    // Weights that sum to 1 keep a mapped point in place relative to its sources; with any other
    // sum it would be scaled towards or away from the origin.
    for (int k = 0; k < mesh->ControlPointCount(); ++k) EXPECT_NEAR(mapping.WeightSum(1, k, false), 1.0, 1e-9) << k;
    // The corner sample is the corner control point.
    ExpectWeights(mapping, 0, {{0, 1.0}});

    KrzIndexMapping other(16, mesh->ControlPointCount());
    EXPECT_FALSE(ops.MapConvertedGeometry(mesh, patch, &other, true));  // converted must be a mesh
    EXPECT_FALSE(ops.MapConvertedGeometry(patch, mesh, nullptr, true));
    // A null attribute has no control points to map from, so the type of the source rules it out.
    EXPECT_FALSE(ops.MapConvertedGeometry(KrzNull::Create(manager, "null"), mesh, &other, true));
}

TEST_F(MappingTest, TessellateNodeSurfaceRefinesAndAttachesBeside)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* node = KrzNode::Create(scene, "node");
    scene->GetRootNode()->AddChild(node);
    KrzPatch* patch = KrzPatch::Create(manager, "patch");
    ASSERT_TRUE(patch->SizeGrid(4, KrzPatch::Bezier, 4, KrzPatch::Bezier));
    for (int i = 0; i < 16; ++i) patch->SetControlPoint(KrzVector4(i % 4, i / 4, 0, 1), i);
    // One step is the base that the factor of 2 below multiplies, which makes steps of 2 the right
    // reference.
    patch->SetSteps(1, 1);
    node->SetNodeAttribute(patch);
    KrzSkin* skin = KrzSkin::Create(manager, "skin");
    patch->AttachDeformer(skin);
    KrzCluster* cluster = KrzCluster::Create(manager, "cluster");
    // Every old point is in the cluster, so every new point must get some weight from it. The last
    // check on the carried cluster relies on that.
    for (int i = 0; i < 16; ++i) cluster->AddControlPointIndex(i, 1.0);
    skin->AddCluster(cluster);

    KrzGeometryOps ops(manager);
    // A factor must be at least 1. The attribute count of 2 after the one successful call also
    // shows that these refused calls attached nothing.
    for (int bad : {0, -1}) EXPECT_FALSE(ops.TessellateNodeSurface(node, bad));
    EXPECT_FALSE(ops.TessellateNodeSurface(nullptr, 2));
    ASSERT_TRUE(ops.TessellateNodeSurface(node, 2));
    ASSERT_EQ(node->GetNodeAttributeCount(), 2);
    KrzMesh* mesh = KrzCastToMesh(node->GetNodeAttributeByIndex(1));
    ASSERT_NE(mesh, nullptr);
    // Twice as dense as the steps say: the same count as a tessellation at steps 2.
    patch->SetSteps(2, 2);
    // This mesh is only for comparison and is not attached; the steps were changed after the
    // node's own mesh had been made.
    KrzMesh* reference = ops.TessellatePatch(patch);
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(mesh->ControlPointCount(), reference->ControlPointCount());
    EXPECT_EQ(mesh->PolygonCount(), reference->PolygonCount());
    ASSERT_NE(mesh->SourceGeometryWeightedMap(), nullptr);
    EXPECT_EQ(mesh->SourceGeometryWeightedMap()->SourceGeometry(), patch);
    auto* carried = static_cast<KrzSkin*>(mesh->DeformerAt(0, KrzDeformer::TypeSkin));
    ASSERT_NE(carried, nullptr);
    ASSERT_EQ(carried->GetClusterCount(), 1);
    EXPECT_EQ(carried->GetCluster(0)->GetControlPointIndicesCount(), mesh->ControlPointCount());

    // A node holding a mesh is not a surface.
    KrzNode* meshNode = KrzNode::Create(scene, "meshNode");
    meshNode->SetNodeAttribute(OldMesh());
    // The node does have an attribute, so it is the attribute's type that gets the call refused.
    EXPECT_FALSE(ops.TessellateNodeSurface(meshNode, 2));
}

TEST_F(MappingTest, NormalRaysAgreeWithAScanOfEveryTriangle)
{
    // Three stacked, slightly warped 12 x 12 triangle grids; lines in many directions from points
    // between and beside them: the nearest crossing must be the one a scan of all triangles finds.
    const int side = 13;
    KrzMesh* from = KrzMesh::Create(manager, "layers");
    // Each layer has 13 * 13 = 169 points, 507 in all, and 12 * 12 * 2 = 288 triangles.
    from->ResetControlPoints(3 * side * side);
    // The fixed seed gives the same numbers on every run, so a failing probe can be found again.
    // Unsigned arithmetic wraps on overflow, which this kind of generator depends on.
    unsigned seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        // Sixteen of the middle bits are scaled to the range 0 to 1, both ends included.
        return double((seed >> 8) & 0xffff) / 65535.0;
    };
    // The warp adds at most 0.3, so the layers cover 0 to 0.3, 2 to 2.3 and 5 to 5.3 and never
    // touch.
    const double heights[3] = {0.0, 2.0, 5.0};
    for (int l = 0; l < 3; ++l) {
        for (int i = 0; i < side * side; ++i)
            from->SetControlPoint(KrzVector4(i % side, i / side, heights[l] + 0.3 * next(), 1), l * side * side + i);
        for (int y = 0; y + 1 < side; ++y) {
            for (int x = 0; x + 1 < side; ++x) {
                const int p = l * side * side + y * side + x;
                // Both triangles share the diagonal from p + 1 to p + side, so they fill the cell
                // without a gap or an overlap.
                const int triangles[2][3] = {{p, p + 1, p + side}, {p + 1, p + side + 1, p + side}};
                for (const auto& triangle : triangles) {
                    from->OpenPolygon();
                    for (int c : triangle) from->AppendPolygonCorner(c);
                    from->ClosePolygon();
                }
            }
        }
    }
    const int points = 200;
    KrzMesh* to = KrzMesh::Create(manager, "probes");
    to->ResetControlPoints(points);
    to->PrepareNormalElement(points);
    KrzLayerElementNormal* normals = to->LayerAt(0)->GetNormalElement();
    for (int k = 0; k < points; ++k) {
        // The grids cover 0 to 12 in x and y, while the probes range from -2 to 14 and from z = -1
        // to 6. Some therefore lie beside the layers and some between them.
        to->SetControlPoint(KrzVector4(-2 + 16 * next(), -2 + 16 * next(), -1 + 7 * next(), 1), k);
        // The directions are not of unit length. That does no harm to the comparison, since the t
        // values along one line are all scaled alike and keep their order.
        normals->GetDirectArray()->SetAt(k, KrzVector4(next() - 0.5, next() - 0.5, next() - 0.2, 0));
    }
    KrzGeometryOps ops(manager);
    KrzIndexMapping mapping(from->ControlPointCount(), points);
    ASSERT_TRUE(ops.MapByNormalRays(from, to, &mapping));
    int hits = 0;
    for (int k = 0; k < points; ++k) {
        const KrzVector4 o = to->GetControlPoint(k), n = normals->GetDirectArray()->GetAt(k);
        int best = -1;
        double bestDistance = 0, bestU = 0, bestV = 0;
        for (int p = 0; p < from->PolygonCount(); ++p) {
            KrzPoint3D corner[3];
            for (int c = 0; c < 3; ++c) {
                const KrzVector4 v = from->GetControlPoint(from->PolygonCornerPoint(p, c));
                corner[c] = KrzPoint3D(v.x, v.y, v.z);
            }
            double t = 0, u = 0, v = 0;
            // The absolute value counts crossings on both sides of the probe. With a strict
            // comparison the first polygon wins a tie.
            if (KrzRayHitsTriangle(KrzPoint3D(o.x, o.y, o.z), KrzPoint3D(n.x, n.y, n.z), corner[0], corner[1], corner[2],
                                   t, u, v) &&
                (best < 0 || std::fabs(t) < bestDistance)) {
                best = p;
                bestDistance = std::fabs(t);
                bestU = u;
                bestV = v;
            }
        }
        if (best < 0) continue;  // lent by neighbours: none here, so no relation
        ++hits;
        std::map<int, double> expected;
        const double weights[3] = {1 - bestU - bestV, bestU, bestV};
        for (int c = 0; c < 3; ++c) {
            // Follows the mapping's own threshold: weights up to 1e-6 are dropped and one above
            // 0.999999 counts as 1. A weight of 0.9999995 becomes 1, while the other two, at most
            // 5e-7 each, disappear.
            if (weights[c] > 1e-6) expected[from->PolygonCornerPoint(best, c)] += weights[c] > 0.999999 ? 1.0 : weights[c];
        }
        ExpectWeights(mapping, k, expected);
    }
    // Probes without a hit are skipped above, so the loop could pass without comparing anything.
    // More than 50 of the 200 have to hit.
    EXPECT_GT(hits, points / 4);
}

// Attachment has to be all or nothing: whichever allocation fails, the node either holds the new
// mesh together with its map or is left with the old mesh alone.
TEST_F(MappingTest, AttachingUnderFailingAllocationsLeavesTheNodeAsItWas)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* node = KrzNode::Create(scene, "node");
    KrzMesh* from = OldMesh();
    node->SetNodeAttribute(from);
    KrzIndexMapping mapping(6, 3);
    mapping.AddRelation(4, 1, 1.0);
    KrzGeometryOps ops(manager);
    // One run first, so that the connection lists of the node and the old mesh already have room
    // (room they keep is not a leak of the attachment).
    auto attach = [&](int) {
        KrzMesh* to = nullptr;
        {
            // Failures are paused while the new mesh is made, so that they strike the attachment
            // under test and not its preparation.
            krztest::KrzAllocFailurePause setUp;
            to = KrzMesh::Create(manager, "to");
        }
        if (!to) return;
        const bool attached = ops.AttachConvertedGeometry(node, from, to, &mapping, false);
        // The return value has to agree with the node's state; a false result with the mesh left
        // on the node would be a half-finished attachment.
        EXPECT_EQ(node->GetNodeAttributeIndex(to) >= 0, attached);
        EXPECT_EQ(node->GetNodeAttributeCount(), attached ? 2 : 1);
        // A map on the new mesh is allowed only after success, and then it must hold the one
        // relation added above, from old point 4 to new point 1.
        if (KrzGeometryWeightedMap* map = to->SourceGeometryWeightedMap()) {
            EXPECT_TRUE(attached);
            EXPECT_EQ(map->Mapping()->RelationCount(1, 1), 1);
            map->Destroy();
        }
        // Undoes the run whether or not the attachment succeeded. The map is already destroyed at
        // this point, and the mesh leaves the node before it is destroyed itself, so the next run
        // starts from one attribute again.
        node->RemoveNodeAttribute(to);
        to->Destroy();
    };
    attach(0);
    // The integer passed to the lambda is ignored. Its checks accept success and failure alike,
    // because which of them occurs depends on the allocation that fails.
    const auto result = krztest::KrzFailEachAllocation(attach);
    EXPECT_TRUE(result.completed);
}
