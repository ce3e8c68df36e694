/*
 * Turns patches, NURBS and NURBS surfaces into triangle meshes and checks what comes with them. A
 * surface is sampled on a grid, each grid cell becomes two triangles, and the mesh gets UVs and
 * normals. Two tests call the tessellation directly; two run it over a scene, where the new mesh
 * takes the surface's place on its node and carries over skins, blend shapes and animation. The
 * last test covers copies with U and V swapped and conversions between the surface forms, which
 * must renumber control points and cluster indices alike.
 */
#include "geometry/KrzLayer.h"
#include "geometry/KrzMesh.h"
#include "geometry/ops/KrzGeometryOps.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/animation/core/TzCurve.h"
#include "scene/attributes/KrzSurfaceEvaluator.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzScene.h"
#include "scene/scene/KrzShading.h"

#include "KrzGeometryTestSupport.h"

#include <limits>
#include <vector>

using namespace krzsdk;
using krztest::GeometryTest;

namespace {

class TessellationTest : public GeometryTest {
protected:
    // Builds a 4 x 4 patch with one step in each direction. The size is set before the points, and
    // the closed flags apply to the same 16 points, so closing a direction adds no points to the
    // patch.
    KrzPatch* Patch(int uType, int vType, bool uClosed, bool vClosed)
    {
        KrzPatch* patch = KrzPatch::Create(manager, "patch");
        EXPECT_TRUE(patch->SizeGrid(4, uType, 4, vType));
        for (int v = 0; v < 4; ++v) {
            // U runs fastest: u = 3, v = 2 is point 11, with z = 0.6. The u * v term twists the
            // surface so that it is not flat.
            for (int u = 0; u < 4; ++u) patch->SetControlPoint(KrzVector4(u, v, u * v * 0.1, 1.0), v * 4 + u);
        }
        patch->SetSteps(1, 1);
        patch->SetClosedFlags(uClosed, vClosed);
        return patch;
    }
};

// Reads the direct values of the first texture channel in stored order, without going through the
// index array. The mesh must have a layer 0; without a UV element the list is empty.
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
        // Two triangles make one cell, and each cell stores four UVs of its own instead of sharing
        // them with its neighbours, hence the 4 * cells below.
        const int cells = mesh->PolygonCount() / 2;
        EXPECT_EQ(int(uvs.size()), 4 * cells);
        EXPECT_TRUE(mesh->IsTriangleMesh());
        // The starting values are the opposite ends of the 0 to 1 range, so each bound has to be
        // reached by a real UV, and a value outside the range shows up as a wrong minimum or
        // maximum.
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
        // The counts are copied out here because the evaluator is destroyed on the next line.
        const int a = evaluator->GetVertexCountU(), b = evaluator->GetVertexCountV();
        DestroyEvaluator(evaluator);
        ASSERT_EQ(samples, a * b);
        // An open direction with a samples has a - 1 cells between them; a closed one has a cells,
        // the last joining the final sample to the first. The points are not doubled at the seam,
        // which is why samples stays a * b in each case.
        EXPECT_EQ(cells, (c.uClosed ? a : a - 1) * (c.vClosed ? b : b - 1));
        if (c.uClosed) {
            // The first row's wrap cell: (uA, vA), (uB, vB), (uA, vB), (uB, vA) with uB = 1.
            const int wrap = a - 1;
            // At the seam the cell's far side uses U = 1 although it lies on the samples with U =
            // 0. With 4 samples the last cell would run from 0.75 to 1, not from 0.75 back to 0,
            // which would squeeze the whole texture into it.
            EXPECT_DOUBLE_EQ(uvs[4 * wrap + 1].x, 1.0);
            EXPECT_DOUBLE_EQ(uvs[4 * wrap + 3].x, 1.0);
            EXPECT_DOUBLE_EQ(uvs[4 * wrap].x, double(a - 1) / a);
        }
        if (c.vClosed) {
            // The last cell's four UVs end the list, so the third from the end is its second
            // value, (uB, vB). It is the corner where both seams meet, and both coordinates must
            // be 1.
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
    // Order 4 with 4 points needs 4 + 4 = 8 knots. Four equal knots at each end leave a single
    // span from 0 to 1.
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
    // The source points have weight 2, yet the mesh points must come out with w = 1.
    for (int i = 0; i < mesh->ControlPointCount(); ++i) EXPECT_EQ(mesh->GetControlPoint(i).w, 1.0);

    // Knots that are not finite or a grid larger than the points: nothing made.
    nurbs->UKnots()[4] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(ops.TessellateNurbs(nurbs), nullptr);
    EXPECT_EQ(ops.TessellateNurbs(nullptr), nullptr);
    KrzPatch* patch = Patch(KrzPatch::Bezier, KrzPatch::Bezier, false, false);
    // The patch is otherwise a valid one; the negative U step alone makes the call return null.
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
    cluster->SetLinkMode(KrzCluster::LinkNormalize);  // new clusters are additive
    // The cluster holds all 16 points at full weight, so any blend of them whose factors sum to 1
    // also gives 1.
    for (int i = 0; i < 16; ++i) cluster->AddControlPointIndex(i, 1.0);
    skin->AddCluster(cluster);
    KrzGeometryOps ops(manager);
    ASSERT_TRUE(ops.TriangulateAll(scene, true, false));
    KrzMesh* mesh = node->GetMesh();
    ASSERT_NE(mesh, nullptr);
    // A count of 1 shows that the mesh replaced the patch instead of being added beside it.
    EXPECT_EQ(node->GetNodeAttributeCount(), 1);
    EXPECT_TRUE(mesh->IsTriangleMesh());
    auto* carried = static_cast<KrzSkin*>(mesh->DeformerAt(0, KrzDeformer::TypeSkin));
    ASSERT_NE(carried, nullptr);
    ASSERT_EQ(carried->GetClusterCount(), 1);
    // Every sample depends on the points the cluster holds in full: weight 1 each, mode "Total1".
    KrzCluster* mapped = carried->GetCluster(0);
    EXPECT_EQ(mapped->GetControlPointIndicesCount(), mesh->ControlPointCount());
    EXPECT_EQ(mapped->GetLinkMode(), KrzCluster::LinkTotalOne);
    // The weights are sums of basis values in floating point, hence the tolerance instead of an
    // exact comparison.
    for (int k = 0; k < mapped->GetControlPointIndicesCount(); ++k) EXPECT_NEAR(mapped->GetControlPointWeights()[k], 1.0, 1e-9);
}

TEST_F(TessellationTest, WholeSceneBecomesTriangleMeshesWithTheirDeformers)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    // Hangs an attribute on a new node under the scene's root, which puts it within reach of the
    // call that converts the whole scene.
    auto addNode = [&](KrzNodeAttribute* attribute) {
        KrzNode* node = KrzNode::Create(scene, "node");
        scene->GetRootNode()->AddChild(node);
        node->SetNodeAttribute(attribute);
        return node;
    };
    // A quad mesh with UVs, normals, a material, edge smoothing, a skin and an animated blend shape.
    KrzMesh* quad = KrzMesh::Create(manager, "quad");
    quad->ResetControlPoints(4);
    const double xy[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) quad->SetControlPoint(KrzVector4(xy[i][0], xy[i][1], 0), i);
    quad->AppendLayer();
    KrzLayer* layer = quad->LayerAt(0);
    auto* material = layer->CreateElement(KrzLayerElementKind::Material);
    material->SetMappingMode(KrzMappingMode::ByPolygon);
    material->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    quad->OpenPolygon(0, -1, -1, false);
    for (int i = 0; i < 4; ++i) quad->AppendPolygonCorner(i);
    quad->ClosePolygon();
    auto* uv = static_cast<KrzLayerElementUV*>(layer->CreateElement(KrzTextureChannelFirst, true));
    uv->SetMappingMode(KrzMappingMode::ByPolygonVertex);
    uv->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    auto* normals = static_cast<KrzLayerElementNormal*>(layer->CreateElement(KrzLayerElementKind::Normal));
    normals->SetMappingMode(KrzMappingMode::ByPolygonVertex);
    // One UV and one normal per corner: 4 entries here become 6 once the quad is two triangles.
    for (int i = 0; i < 4; ++i) {
        uv->GetDirectArray()->Add(KrzVector2(xy[i][0], xy[i][1]));
        uv->GetIndexArray()->Add(i);
        normals->GetDirectArray()->Add(KrzVector4(0, 0, 1, 0));
    }
    // The edges are built before the smoothing element is filled, because the loop below adds one
    // value per edge and takes its count from EdgeCount.
    quad->BuildEdgeArray();
    auto* smoothing = static_cast<KrzLayerElementSmoothing*>(layer->CreateElement(KrzLayerElementKind::Smoothing));
    smoothing->SetMappingMode(KrzMappingMode::ByEdge);
    for (int e = 0; e < quad->EdgeCount(); ++e) smoothing->GetDirectArray()->Add(1);
    KrzSkin* skin = KrzSkin::Create(manager, "skin");
    quad->AttachDeformer(skin);
    KrzCluster* cluster = KrzCluster::Create(manager, "cluster");
    // A single point with a number other than 0 shows whether the cluster still refers to the
    // right point after the quad is cut.
    cluster->AddControlPointIndex(2, 1.0);
    skin->AddCluster(cluster);
    KrzBlendShape* blendShape = KrzBlendShape::Create(manager, "blend");
    KrzBlendShapeChannel* channel = KrzBlendShapeChannel::Create(manager, "channel");
    KrzShape* target = KrzShape::Create(manager, "target");
    target->ResetControlPoints(4);
    quad->AttachDeformer(blendShape);
    blendShape->AttachChannel(channel);
    channel->AttachTarget(target, 100.0);
    KrzNode* quadNode = addNode(quad);
    quadNode->AddMaterial(KrzSurfacePhong::Create(manager, "material"));
    // Gives the target a connection to the scene besides the one to its channel, so it does not
    // hang on the old mesh's blend shape alone.
    scene->GetRootProperty().ConnectSourceObject(target);
    KrzAnimStack* stack = KrzAnimStack::Create(scene, "Take");
    KrzAnimLayer* animLayer = KrzAnimLayer::Create(stack, "Base");
    // The curve belongs to this channel and this animation layer; its two keys are what the new
    // mesh's channel must show later.
    KrzAnimCurve* curve = channel->DeformPercent.GetCurve(animLayer, true);
    ASSERT_NE(curve, nullptr);
    curve->GetCore()->KeyAppend(KrzTimeValue(0), 1.0f);
    curve->GetCore()->KeyAppend(KrzTimeValue(100), 50.0f);

    // A patch, a NURBS and a NURBS surface of 4 x 4 points.
    KrzPatch* patch = Patch(KrzPatch::Bezier, KrzPatch::Bezier, false, false);
    KrzNode* patchNode = addNode(patch);
    const double knots[] = {0, 0, 0, 0, 1, 1, 1, 1};
    // A generic lambda, because it fills both a KrzNurbs and a KrzNurbsSurface, which offer the
    // same calls. The grid is sized before points and knots are written into it.
    auto fillNurbs = [&](auto* surface) {
        surface->SetOrders(4, 4);
        EXPECT_TRUE(surface->SizeGrid(4, KrzNurbsGrid::Open, 4, KrzNurbsGrid::Open));
        for (int i = 0; i < 16; ++i) surface->SetControlPoint(KrzVector4(i % 4, i / 4, 0, 1.0), i);
        for (int k = 0; k < 8; ++k) {
            surface->UKnots()[k] = knots[k];
            surface->VKnots()[k] = knots[k];
        }
        surface->SetSteps(1, 1);
    };
    KrzNurbs* nurbs = KrzNurbs::Create(manager, "nurbs");
    fillNurbs(nurbs);
    KrzNode* nurbsNode = addNode(nurbs);
    KrzNurbsSurface* nurbsSurface = KrzNurbsSurface::Create(manager, "surface");
    fillNurbs(nurbsSurface);
    KrzNode* surfaceNode = addNode(nurbsSurface);
    // Watches the four source attributes. Once the scene is converted these must read null, and
    // the raw pointers `quad`, `patch`, `nurbs` and `nurbsSurface` must not be used any more.
    KrzHeldPointer<KrzNodeAttribute> gone[4];
    KrzNodeAttribute* olds[4] = {quad, patch, nurbs, nurbsSurface};
    for (int i = 0; i < 4; ++i) gone[i].Hold(olds[i]);

    KrzGeometryOps ops(manager);
    ASSERT_TRUE(ops.TriangulateAll(scene, true, false));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(gone[i].Get(), nullptr) << i;
    for (KrzNode* node : {quadNode, patchNode, nurbsNode, surfaceNode}) {
        ASSERT_EQ(node->GetNodeAttributeCount(), 1);
        KrzMesh* mesh = node->GetMesh();
        ASSERT_NE(mesh, nullptr);
        EXPECT_TRUE(mesh->IsTriangleMesh());
        EXPECT_GT(mesh->PolygonCount(), 0);
    }
    KrzMesh* triangles = quadNode->GetMesh();
    const KrzLayer* carried = triangles->LayerAt(0);
    // Two triangles have 6 corners, and the by-corner UV indices and normals are written out for
    // each of them.
    EXPECT_EQ(carried->GetUVElement(KrzTextureChannelFirst)->GetIndexArray()->Count(), 6);
    EXPECT_EQ(carried->GetNormalElement()->GetDirectArray()->Count(), 6);
    // Smoothing was given by edge on the quad and arrives by polygon on the triangles.
    EXPECT_EQ(carried->GetSmoothingElement()->GetMappingMode(), KrzMappingMode::ByPolygon);
    auto* newSkin = static_cast<KrzSkin*>(triangles->DeformerAt(0, KrzDeformer::TypeSkin));
    ASSERT_NE(newSkin, nullptr);
    ASSERT_EQ(newSkin->GetClusterCount(), 1);
    // Cutting the quad adds no points and keeps their numbers, so the cluster still names point 2.
    EXPECT_EQ(newSkin->GetCluster(0)->GetControlPointIndices()[0], 2);
    auto* newBlend = static_cast<KrzBlendShape*>(triangles->DeformerAt(0, KrzDeformer::TypeBlendShape));
    ASSERT_NE(newBlend, nullptr);
    ASSERT_EQ(newBlend->ChannelCount(), 1);
    EXPECT_EQ(newBlend->ChannelAt(0)->TargetAt(0), target);  // the target survives, now on the new channel
    KrzAnimCurve* copied = triangles->ShapeChannelCurve(0, 0, animLayer, false);
    ASSERT_NE(copied, nullptr);
    // Both keys made on the old channel's curve are found on the new one, under the same animation
    // layer.
    EXPECT_EQ(copied->KeyGetCount(), 2);
    // One skin and one blend shape, so neither was dropped or attached twice.
    EXPECT_EQ(triangles->DeformerCount(), 2);
}

TEST_F(TessellationTest, SwappedCopiesAndFormConversions)
{
    // A 3 x 2 NURBS, points numbered in x, weight 2, with a skin cluster on points 5 and 1.
    auto fill = [](auto* surface) {
        surface->SetOrders(2, 2);
        EXPECT_TRUE(surface->SizeGrid(3, KrzNurbsGrid::Open, 2, KrzNurbsGrid::Open));
        for (int i = 0; i < 6; ++i) surface->SetControlPoint(KrzVector4(i, 0, 0, 2.0), i);
        surface->SetSteps(3, 5);
    };
    KrzNurbs* nurbs = KrzNurbs::Create(manager, "nurbs");
    fill(nurbs);
    KrzSkin* skin = KrzSkin::Create(manager, "skin");
    nurbs->AttachDeformer(skin);
    KrzCluster* cluster = KrzCluster::Create(manager, "cluster");
    cluster->AddControlPointIndex(5, 1.0);
    cluster->AddControlPointIndex(1, 0.5);
    skin->AddCluster(cluster);
    KrzGeometryOps ops(manager);

    // Without the swap the copy keeps the layout: 3 points in U, and point 4 still in place 4. The
    // copy has an empty name.
    KrzNurbs* same = ops.CopyNurbsSwapped(nurbs, false, false);
    ASSERT_NE(same, nullptr);
    EXPECT_STREQ(same->GetName(), "");
    EXPECT_EQ(same->GetUCount(), 3);
    EXPECT_EQ(same->GetControlPoint(4).x, 4.0);

    KrzNurbs* swapped = ops.CopyNurbsSwapped(nurbs, true, true);
    ASSERT_NE(swapped, nullptr);
    EXPECT_EQ(swapped->GetUCount(), 2);
    EXPECT_EQ(swapped->GetVCount(), 3);
    EXPECT_EQ(swapped->GetUStep(), 5);
    EXPECT_EQ(swapped->GetControlPoint(3).x, 4.0);  // (u 1, v 1) moved from 4 to 1 * 2 + 1
    auto* copiedSkin = static_cast<KrzSkin*>(swapped->DeformerAt(0, KrzDeformer::TypeSkin));
    ASSERT_NE(copiedSkin, nullptr);
    ASSERT_EQ(copiedSkin->GetClusterCount(), 1);
    // With 2 points in the new U, point (u, v) moves to u * 2 + v. Old point 5 is (2, 1) and stays
    // 5; old point 1 is (1, 0) and becomes 2. The cluster has to follow the same rule as the
    // points or its weights would pull the wrong ones.
    EXPECT_EQ(copiedSkin->GetCluster(0)->GetControlPointIndices()[0], 5);
    EXPECT_EQ(copiedSkin->GetCluster(0)->GetControlPointIndices()[1], 2);
    EXPECT_EQ(cluster->GetControlPointIndices()[1], 1);  // the source's own stays

    // The flip flag decides the layout: with flipped normals the NURBS keeps 3 points in U,
    // without them U and V change places and it has 2.
    for (bool flip : {true, false}) {
        KrzNurbsSurface* surface = KrzNurbsSurface::Create(manager, "surface");
        fill(surface);
        surface->SetFlipNormals(flip);
        KrzNurbs* converted = ops.ConvertNurbsSurfaceToNurbs(surface);
        ASSERT_NE(converted, nullptr);
        EXPECT_STREQ(converted->GetName(), "surface");
        EXPECT_EQ(converted->GetUCount(), flip ? 3 : 2) << flip;
        // The weight of 2 given by the fill is not carried into the converted NURBS; each point
        // has w = 1.
        for (int i = 0; i < 6; ++i) EXPECT_EQ(converted->GetControlPoint(i).w, 1.0);
    }
    EXPECT_EQ(ops.CopyNurbsSwapped(nullptr, true, true), nullptr);
    EXPECT_EQ(ops.CopyNurbsSurfaceSwapped(nullptr, true, true), nullptr);

    // Node forms: a node holding a mesh is left alone; a NURBS node gets its surface.
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* meshNode = KrzNode::Create(scene, "mesh");
    KrzMesh* mesh = KrzMesh::Create(manager, "mesh");
    meshNode->SetNodeAttribute(mesh);
    // Both node conversions return false for an attribute of another type, and the mesh stays on
    // the node.
    EXPECT_FALSE(ops.ConvertNodeNurbsToNurbsSurface(meshNode));
    EXPECT_FALSE(ops.ConvertNodePatchToNurbs(meshNode));
    EXPECT_EQ(meshNode->GetNodeAttribute(), mesh);
    KrzNode* nurbsNode = KrzNode::Create(scene, "nurbs");
    nurbsNode->SetNodeAttribute(nurbs);
    ASSERT_TRUE(ops.ConvertNodeNurbsToNurbsSurface(nurbsNode));
    ASSERT_NE(nurbsNode->GetNurbsSurface(), nullptr);
    // The surface takes the place of the NURBS, so the node still has one attribute.
    EXPECT_EQ(nurbsNode->GetNodeAttributeCount(), 1);
    // The source NURBS had 3 points in U and 2 in V, so a U count of 2 shows that this conversion
    // swaps the directions as well.
    EXPECT_EQ(nurbsNode->GetNurbsSurface()->GetUCount(), 2);
}
