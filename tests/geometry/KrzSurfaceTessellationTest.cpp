#include "geometry/KrzLayer.h"
#include "geometry/KrzMesh.h"
#include "geometry/ops/KrzGeometryOps.h"
#include "scene/attributes/KrzSurfaceEvaluator.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzScene.h"

#include "KrzGeometryTestSupport.h"

#include <limits>
#include <vector>

using namespace krzsdk;
using krztest::GeometryTest;

namespace {

class TessellationTest : public GeometryTest {
protected:
    KrzPatch* Patch(int uType, int vType, bool uClosed, bool vClosed)
    {
        KrzPatch* patch = KrzPatch::Create(manager, "patch");
        EXPECT_TRUE(patch->SizeGrid(4, uType, 4, vType));
        for (int v = 0; v < 4; ++v) {
            for (int u = 0; u < 4; ++u) patch->SetControlPoint(KrzVector4(u, v, u * v * 0.1, 1.0), v * 4 + u);
        }
        patch->SetSteps(1, 1);
        patch->SetClosedFlags(uClosed, vClosed);
        return patch;
    }
};

std::vector<KrzVector2> UVs(const KrzMesh* mesh)
{
    std::vector<KrzVector2> values;
    const KrzLayerElementUV* uv = mesh->LayerAt(0)->GetUVElement(KrzTextureChannelFirst);
    for (int i = 0; uv && i < uv->GetDirectArray()->Count(); ++i) values.push_back(uv->GetDirectArray()->GetAt(i));
    return values;
}

} // namespace

TEST_F(TessellationTest, GridCellsAndTheirUVs)
{
    struct Case {
        const char* label;
        int type;
        bool uClosed, vClosed;
    };
    const Case cases[] = {
        {"open bicubic", KrzPatch::Bezier, false, false},
        {"closed in U", KrzPatch::BSpline, true, false},
        {"closed in both", KrzPatch::BSpline, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        KrzGeometryOps ops(manager);
        KrzMesh* mesh = ops.TessellatePatch(Patch(c.type, c.type, c.uClosed, c.vClosed));
        ASSERT_NE(mesh, nullptr);
        const int samples = mesh->ControlPointCount();
        ASSERT_GT(samples, 0);
        // The cells: (a - 1) or a per row, (b - 1) or b rows.
        const std::vector<KrzVector2> uvs = UVs(mesh);
        const int cells = mesh->PolygonCount() / 2;
        EXPECT_EQ(int(uvs.size()), 4 * cells);
        EXPECT_TRUE(mesh->IsTriangleMesh());
        double uMax = 0, vMax = 0, uMin = 1, vMin = 1;
        for (const KrzVector2& uv : uvs) {
            uMax = std::max(uMax, uv.x);
            vMax = std::max(vMax, uv.y);
            uMin = std::min(uMin, uv.x);
            vMin = std::min(vMin, uv.y);
        }
        EXPECT_DOUBLE_EQ(uMin, 0.0);
        EXPECT_DOUBLE_EQ(vMin, 0.0);
        EXPECT_DOUBLE_EQ(uMax, 1.0);
        EXPECT_DOUBLE_EQ(vMax, 1.0);
        for (int i = 0; i < samples; ++i) EXPECT_EQ(mesh->GetControlPoint(i).w, 1.0);
        const KrzLayerElementNormal* normals = mesh->LayerAt(0)->GetNormalElement();
        ASSERT_NE(normals, nullptr);
        EXPECT_EQ(normals->GetDirectArray()->Count(), samples);
        // The grid the evaluator reports for the same surface.
        KrzSurfaceEvaluator* evaluator = CreatePatchEvaluator(c.type, c.type);
        evaluator->SetClosedU(c.uClosed);
        evaluator->SetClosedV(c.vClosed);
        evaluator->SetStepU(1);
        evaluator->SetStepV(1);
        KrzPatch* model = Patch(c.type, c.type, c.uClosed, c.vClosed);
        evaluator->SetControlPoints(model->ControlPoints(), 4, 4);
        const int a = evaluator->GetVertexCountU(), b = evaluator->GetVertexCountV();
        DestroyEvaluator(evaluator);
        ASSERT_EQ(samples, a * b);
        EXPECT_EQ(cells, (c.uClosed ? a : a - 1) * (c.vClosed ? b : b - 1));
        if (c.uClosed) {
            // The first row's wrap cell: (uA, vA), (uB, vB), (uA, vB), (uB, vA) with uB = 1.
            const int wrap = a - 1;
            EXPECT_DOUBLE_EQ(uvs[4 * wrap + 1].x, 1.0);
            EXPECT_DOUBLE_EQ(uvs[4 * wrap + 3].x, 1.0);
            EXPECT_DOUBLE_EQ(uvs[4 * wrap].x, double(a - 1) / a);
        }
        if (c.vClosed) {
            const KrzVector2 second = uvs[uvs.size() - 3];
            EXPECT_DOUBLE_EQ(second.x, 1.0);
            EXPECT_DOUBLE_EQ(second.y, 1.0);
        }
    }
}

TEST_F(TessellationTest, NurbsWeightsAndRefusals)
{
    // A bicubic open NURBS over 4 x 4 points with weights 2.
    KrzNurbs* nurbs = KrzNurbs::Create(manager, "nurbs");
    nurbs->SetOrders(4, 4);
    ASSERT_TRUE(nurbs->SizeGrid(4, KrzNurbsGrid::Open, 4, KrzNurbsGrid::Open));
    for (int i = 0; i < 16; ++i) nurbs->SetControlPoint(KrzVector4(i % 4, i / 4, 0, 2.0), i);
    const double knots[] = {0, 0, 0, 0, 1, 1, 1, 1};
    for (int k = 0; k < 8; ++k) {
        nurbs->UKnots()[k] = knots[k];
        nurbs->VKnots()[k] = knots[k];
    }
    nurbs->SetSteps(2, 2);
    KrzGeometryOps ops(manager);
    KrzMesh* mesh = ops.TessellateNurbs(nurbs);
    ASSERT_NE(mesh, nullptr);
    ASSERT_GT(mesh->ControlPointCount(), 0);
    for (int i = 0; i < mesh->ControlPointCount(); ++i) EXPECT_EQ(mesh->GetControlPoint(i).w, 1.0);

    // Knots that are not finite or a grid larger than the points: nothing made.
    nurbs->UKnots()[4] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(ops.TessellateNurbs(nurbs), nullptr);
    EXPECT_EQ(ops.TessellateNurbs(nullptr), nullptr);
    KrzPatch* patch = Patch(KrzPatch::Bezier, KrzPatch::Bezier, false, false);
    patch->SetSteps(-1, 1);
    EXPECT_EQ(ops.TessellatePatch(patch), nullptr);
}

TEST_F(TessellationTest, TriangulatingASurfaceReplacesItOnItsNode)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* node = KrzNode::Create(scene, "node");
    scene->GetRootNode()->AddChild(node);
    KrzPatch* patch = Patch(KrzPatch::Bezier, KrzPatch::Bezier, false, false);
    node->SetNodeAttribute(patch);
    KrzSkin* skin = KrzSkin::Create(manager, "skin");
    patch->AttachDeformer(skin);
    KrzCluster* cluster = KrzCluster::Create(manager, "cluster");
    for (int i = 0; i < 16; ++i) cluster->AddControlPointIndex(i, 1.0);
    skin->AddCluster(cluster);
    KrzGeometryOps ops(manager);
    ASSERT_TRUE(ops.TriangulateAll(scene, true, false));
    KrzMesh* mesh = node->GetMesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(node->GetNodeAttributeCount(), 1);
    EXPECT_TRUE(mesh->IsTriangleMesh());
    auto* carried = static_cast<KrzSkin*>(mesh->DeformerAt(0, KrzDeformer::TypeSkin));
    ASSERT_NE(carried, nullptr);
    ASSERT_EQ(carried->GetClusterCount(), 1);
    // Every sample depends on the points the cluster holds in full: weight 1 each, mode "Total1".
    KrzCluster* mapped = carried->GetCluster(0);
    EXPECT_EQ(mapped->GetControlPointIndicesCount(), mesh->ControlPointCount());
    EXPECT_EQ(mapped->GetLinkMode(), KrzCluster::LinkTotalOne);
    for (int k = 0; k < mapped->GetControlPointIndicesCount(); ++k) EXPECT_NEAR(mapped->GetControlPointWeights()[k], 1.0, 1e-9);
}
