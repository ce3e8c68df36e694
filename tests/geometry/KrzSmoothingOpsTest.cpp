#include "geometry/KrzLayer.h"
#include "geometry/KrzMesh.h"
#include "geometry/ops/KrzGeometryOps.h"

#include "KrzGeometryTestSupport.h"

#include <vector>

using namespace krzsdk;
using krztest::BuildMesh;
using krztest::GeometryTest;

namespace {

class SmoothingOpsTest : public GeometryTest {
protected:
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
        ASSERT_EQ(element->GetDirectArray()->Count(), mesh->EdgeCount());
        EXPECT_EQ(element->GetDirectArray()->GetAt(mesh->FindEdge(1, 2)), c.shared) << c.a << " " << c.b;
        EXPECT_EQ(element->GetDirectArray()->GetAt(mesh->FindEdge(0, 1)), c.borderOfA) << c.a;
        EXPECT_FALSE(ops.SmoothingPolygonToEdge(mesh, 0));  // by edge now
    }
    // A mask array shorter than the polygons reads as no group.
    KrzMesh* shortMasks = BuildMesh(manager, 6, {{0, 1, 2, 3}, {1, 4, 5, 2}});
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
    Normals(three, KrzMappingMode::ByPolygonVertex, std::vector<KrzVector4>(9, up));
    ASSERT_TRUE(ops.SmoothingFromNormals(three));
    EXPECT_EQ(three->LayerAt(0)->GetSmoothingElement()->GetDirectArray()->GetAt(three->FindEdge(1, 2)), 0);

    // By control point: every edge smooth. Index reference or no normals: refused.
    KrzMesh* perPoint = BuildMesh(manager, 4, {{0, 1, 2, 3}});
    Normals(perPoint, KrzMappingMode::ByControlPoint, std::vector<KrzVector4>(4, up));
    ASSERT_TRUE(ops.SmoothingFromNormals(perPoint));
    EXPECT_EQ(perPoint->LayerAt(0)->GetSmoothingElement()->GetDirectArray()->Count(), 4);
    EXPECT_EQ(perPoint->LayerAt(0)->GetSmoothingElement()->GetDirectArray()->GetAt(3), 1);
    perPoint->LayerAt(0)->GetNormalElement()->SetReferenceMode(KrzReferenceMode::Index);
    EXPECT_FALSE(ops.SmoothingFromNormals(perPoint));
    EXPECT_FALSE(ops.SmoothingFromNormals(BuildMesh(manager, 3, {{0, 1, 2}})));
}
