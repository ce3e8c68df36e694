/*
 * Checks the KrzGeometryOps calls that turn smoothing groups or normals into edge flags, and the
 * one that gives each polygon vertex its own control point. The fixture puts a smoothing or normal
 * element on layer 0 of a small mesh, a test runs an op on it, and the results are read back from
 * the same mesh. Edge results are found through FindEdge by their end points, so they do not
 * depend on edge order. Cases the ops refuse are checked as well.
 */
#include "geometry/KrzLayer.h"
#include "geometry/KrzMesh.h"
#include "geometry/ops/KrzGeometryOps.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzDeformers.h"

#include "KrzGeometryTestSupport.h"

#include <vector>

using namespace krzsdk;
using krztest::BuildMesh;
using krztest::GeometryTest;

namespace {

class SmoothingOpsTest : public GeometryTest {
protected:
    // Elements live on a layer, so layer 0 is added if the mesh has none. The values are stored as
    // given, without comparing their number to the mapping, which lets a test pass an array that
    // is too short.
    KrzLayerElementSmoothing* Smoothing(KrzMesh* mesh, KrzMappingMode mapping, const std::vector<int>& values)
    {
        if (mesh->LayerCount() == 0) mesh->AppendLayer();
        auto* element = static_cast<KrzLayerElementSmoothing*>(mesh->LayerAt(0)->CreateElement(KrzLayerElementKind::Smoothing));
        element->SetMappingMode(mapping);
        element->SetReferenceMode(KrzReferenceMode::Direct);
        for (int v : values) element->GetDirectArray()->Add(v);
        return element;
    }
    KrzLayerElementNormal* Normals(KrzMesh* mesh, KrzMappingMode mapping, const std::vector<KrzVector4>& values)
    {
        if (mesh->LayerCount() == 0) mesh->AppendLayer();
        auto* element = static_cast<KrzLayerElementNormal*>(mesh->LayerAt(0)->CreateElement(KrzLayerElementKind::Normal));
        element->SetMappingMode(mapping);
        element->SetReferenceMode(KrzReferenceMode::Direct);
        for (const KrzVector4& v : values) element->GetDirectArray()->Add(v);
        return element;
    }
};

} // namespace

// An edge between two polygons is smooth when their masks have a bit in common: 1 and 3 share bit
// 0, while 1 and 2 share nothing. An edge with one polygon is smooth when that polygon's mask is
// not zero.
TEST_F(SmoothingOpsTest, GroupMasksToEdgeFlags)
{
    struct Case {
        int a, b;
        int shared, borderOfA;
    };
    const Case cases[] = {{1, 3, 1, 1}, {1, 2, 0, 1}, {0, 5, 0, 0}};
    for (const Case& c : cases) {
        KrzMesh* mesh = BuildMesh(manager, 6, {{0, 1, 2, 3}, {1, 4, 5, 2}});
        KrzLayerElementSmoothing* element = Smoothing(mesh, KrzMappingMode::ByPolygon, {c.a, c.b});
        KrzGeometryOps ops(manager);
        ASSERT_TRUE(ops.SmoothingPolygonToEdge(mesh, 0));
        EXPECT_EQ(element->GetMappingMode(), KrzMappingMode::ByEdge);
        // The op rewrites the element in place: the two masks are replaced by one flag per edge,
        // so the pointer taken before the call is still used here.
        ASSERT_EQ(element->GetDirectArray()->Count(), mesh->EdgeCount());
        EXPECT_EQ(element->GetDirectArray()->GetAt(mesh->FindEdge(1, 2)), c.shared) << c.a << " " << c.b;
        EXPECT_EQ(element->GetDirectArray()->GetAt(mesh->FindEdge(0, 1)), c.borderOfA) << c.a;
        EXPECT_FALSE(ops.SmoothingPolygonToEdge(mesh, 0));  // by edge now
    }
    // A mask array shorter than the polygons reads as no group.
    KrzMesh* shortMasks = BuildMesh(manager, 6, {{0, 1, 2, 3}, {1, 4, 5, 2}});
    // Polygon 1 has no mask and counts as 0. That makes both the shared edge 1-2 and its own edge
    // 4-5 hard.
    KrzLayerElementSmoothing* element = Smoothing(shortMasks, KrzMappingMode::ByPolygon, {1});
    KrzGeometryOps ops(manager);
    ASSERT_TRUE(ops.SmoothingPolygonToEdge(shortMasks, 0));
    EXPECT_EQ(element->GetDirectArray()->GetAt(shortMasks->FindEdge(1, 2)), 0);
    EXPECT_EQ(element->GetDirectArray()->GetAt(shortMasks->FindEdge(4, 5)), 0);
}

TEST_F(SmoothingOpsTest, EdgeFlagsFromNormals)
{
    const KrzVector4 up(0, 0, 1, 0), near(1e-7, 0, 1 - 1e-7, 0), side(1, 0, 0, 0);
    // Two quads sharing 1-2 and a third polygon on that edge too.
    KrzMesh* mesh = BuildMesh(manager, 6, {{0, 1, 2, 3}, {1, 4, 5, 2}});
    // The first four normals belong to polygon 0 and the last four to points 1, 4, 5, 2 of polygon
    // 1. Across edge 1-2 the op therefore compares up with near at both ends.
    KrzLayerElementNormal* normals = Normals(mesh, KrzMappingMode::ByPolygonVertex, {up, up, up, up, near, side, side, near});
    KrzGeometryOps ops(manager);
    ASSERT_TRUE(ops.SmoothingFromNormals(mesh));
    const KrzLayerElementSmoothing* smoothing = mesh->LayerAt(0)->GetSmoothingElement();
    ASSERT_NE(smoothing, nullptr);
    EXPECT_EQ(smoothing->GetMappingMode(), KrzMappingMode::ByEdge);
    EXPECT_EQ(smoothing->GetDirectArray()->GetAt(mesh->FindEdge(1, 2)), 1);  // equal within 1e-6
    EXPECT_EQ(smoothing->GetDirectArray()->GetAt(mesh->FindEdge(0, 1)), 0);  // border

    // Different normals across the edge: hard; a third polygon on it: hard.
    normals->GetDirectArray()->SetAt(4, side);
    ASSERT_TRUE(ops.SmoothingFromNormals(mesh));
    EXPECT_EQ(mesh->LayerAt(0)->GetSmoothingElement()->GetDirectArray()->GetAt(mesh->FindEdge(1, 2)), 0);
    KrzMesh* three = BuildMesh(manager, 7, {{0, 1, 2}, {2, 1, 3}, {1, 2, 4}});
    // All nine normals are equal, so the hard result can come only from the number of polygons on
    // the edge.
    Normals(three, KrzMappingMode::ByPolygonVertex, std::vector<KrzVector4>(9, up));
    ASSERT_TRUE(ops.SmoothingFromNormals(three));
    EXPECT_EQ(three->LayerAt(0)->GetSmoothingElement()->GetDirectArray()->GetAt(three->FindEdge(1, 2)), 0);

    // By control point: every edge smooth. Index reference or no normals: refused.
    KrzMesh* perPoint = BuildMesh(manager, 4, {{0, 1, 2, 3}});
    Normals(perPoint, KrzMappingMode::ByControlPoint, std::vector<KrzVector4>(4, up));
    ASSERT_TRUE(ops.SmoothingFromNormals(perPoint));
    // All four edges of a single quad are borders. They are smooth here, unlike the border edge
    // under the polygon vertex mapping above.
    EXPECT_EQ(perPoint->LayerAt(0)->GetSmoothingElement()->GetDirectArray()->Count(), 4);
    EXPECT_EQ(perPoint->LayerAt(0)->GetSmoothingElement()->GetDirectArray()->GetAt(3), 1);
    perPoint->LayerAt(0)->GetNormalElement()->SetReferenceMode(KrzReferenceMode::Index);
    EXPECT_FALSE(ops.SmoothingFromNormals(perPoint));
    EXPECT_FALSE(ops.SmoothingFromNormals(BuildMesh(manager, 3, {{0, 1, 2}})));
}

TEST_F(SmoothingOpsTest, UnsharingGivesEveryPolygonVertexItsPoint)
{
    // A cube: 8 points, 6 quads, 24 polygon vertices with a normal each.
    const std::vector<std::vector<int>> quads = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                                 {2, 3, 7, 6}, {0, 4, 7, 3}, {1, 2, 6, 5}};
    KrzMesh* cube = BuildMesh(manager, 8, quads);
    std::vector<KrzVector4> perCorner;
    // The x of each normal is its polygon vertex number, so any reordering would show.
    for (int i = 0; i < 24; ++i) perCorner.push_back(KrzVector4(i, 0, 0, 0));
    KrzLayerElementNormal* normals = Normals(cube, KrzMappingMode::ByPolygonVertex, perCorner);
    auto* colours = static_cast<KrzLayerElementVertexColor*>(cube->LayerAt(0)->CreateElement(KrzLayerElementKind::VertexColor));
    colours->SetMappingMode(KrzMappingMode::ByControlPoint);
    // Colours are stored per control point and must follow the points when they are split. Tenths
    // of the old point number identify where each one came from.
    for (int p = 0; p < 8; ++p) colours->GetDirectArray()->Add(KrzColor(p / 10.0, 0, 0, 1));
    KrzSkin* skin = KrzSkin::Create(manager, "skin");
    cube->AttachDeformer(skin);
    KrzCluster* cluster = KrzCluster::Create(manager, "cluster");
    // The cluster refers to point 0, so its index list has to be rewritten when that point becomes
    // several.
    cluster->AddControlPointIndex(0, 0.5);
    skin->AddCluster(cluster);

    KrzGeometryOps ops(manager);
    ASSERT_TRUE(ops.UnshareControlPoints(cube));
    EXPECT_EQ(cube->ControlPointCount(), 24);
    EXPECT_EQ(normals->GetMappingMode(), KrzMappingMode::ByControlPoint);
    ASSERT_EQ(normals->GetDirectArray()->Count(), 24);
    for (int i = 0; i < 24; ++i) {
        EXPECT_EQ(cube->PolygonCornerIndices()[i], i);
        EXPECT_EQ(normals->GetDirectArray()->GetAt(i).x, i);
        // Point i sits where the old point of polygon vertex i was, with its colour.
        const int old = quads[i / 4][i % 4];
        EXPECT_EQ(cube->GetControlPoint(i).x, old);
        EXPECT_DOUBLE_EQ(colours->GetDirectArray()->GetAt(i)[0], old / 10.0);
    }
    // Old point 0 is at polygon vertices 0, 8 and 16.
    ASSERT_EQ(cluster->GetControlPointIndicesCount(), 3);
    EXPECT_EQ(cluster->GetControlPointIndices()[0], 0);
    EXPECT_EQ(cluster->GetControlPointIndices()[1], 8);
    EXPECT_EQ(cluster->GetControlPointIndices()[2], 16);
    EXPECT_EQ(cluster->GetControlPointWeights()[2], 0.5);

    // Normals shorter than the polygon vertices, or a target of another size: refused, unchanged.
    KrzMesh* shortNormals = BuildMesh(manager, 4, {{0, 1, 2, 3}});
    // Three normals for four polygon vertices leave the last one without a value.
    Normals(shortNormals, KrzMappingMode::ByPolygonVertex, std::vector<KrzVector4>(3, KrzVector4(0, 0, 1, 0)));
    EXPECT_FALSE(ops.UnshareControlPoints(shortNormals));
    EXPECT_EQ(shortNormals->ControlPointCount(), 4);
    KrzMesh* withTarget = BuildMesh(manager, 4, {{0, 1, 2, 3}});
    Normals(withTarget, KrzMappingMode::ByPolygonVertex, std::vector<KrzVector4>(4, KrzVector4(0, 0, 1, 0)));
    KrzBlendShape* blendShape = KrzBlendShape::Create(manager, "blend");
    KrzBlendShapeChannel* channel = KrzBlendShapeChannel::Create(manager, "channel");
    KrzShape* target = KrzShape::Create(manager, "target");
    // The target has three points and the mesh four, so its points cannot be matched to those of
    // the mesh. The normals are complete this time, which leaves the target as the reason for the
    // refusal.
    target->ResetControlPoints(3);
    withTarget->AttachDeformer(blendShape);
    blendShape->AttachChannel(channel);
    channel->AttachTarget(target, 100.0);
    EXPECT_FALSE(ops.UnshareControlPoints(withTarget));
    EXPECT_EQ(withTarget->ControlPointCount(), 4);
}
