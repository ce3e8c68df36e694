// Scenes written by the COLLADA writer and read back by the COLLADA reader: the node tree and its
// names, transforms, meshes with their layers and materials, shading, cameras, lights, skins,
// blend shapes and animation curves come back as they were written.
#include "KrzColladaWriterTestSupport.h"

#include "geometry/KrzLayerElement.h"
#include "scene/animation/core/TzCurveTypes.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzShading.h"

#include <cmath>

using namespace krzsdk;
using namespace krztest;

namespace {

// Fixture for the write-then-read tests. Each test fills `scene`, calls Export(), takes a second
// scene from ReadBack() and compares the two, so the originals have to stay unchanged until the
// last check.
class ColladaRoundTrip : public ColladaWriterTest {
protected:
    // The base set-up runs first because the lines after it build on `scene`. Triangulation is
    // switched off so the cube's faces stay quads; the mesh test counts six polygons of four
    // corners each. The animation layer has to be a member of a stack, since the curve test finds
    // it again through the stack.
    void SetUp() override
    {
        ColladaWriterTest::SetUp();
        SetOption("Triangulate", false);
        KrzAnimStack* stack = KrzAnimStack::Create(scene, "Take");
        layer = KrzAnimLayer::Create(scene, "Base");
        stack->AddMember(layer);
    }
    // Appends layers until `index` exists, so asking for layer 1 on a mesh without layers makes 0
    // and 1. A layer that is already there is reused, which lets materials, normals and the first
    // UV set share layer 0.
    static KrzLayer* Layer(KrzMesh* mesh, int index)
    {
        while (mesh->LayerCount() <= index) mesh->AppendLayer();
        return mesh->LayerAt(index);
    }
    // Compares all sixteen elements without stopping at the first mismatch; the message ends in
    // row and column, so "Leaf 30" means row 3, column 0.
    static void ExpectNear(const KrzMatrix& a, const KrzMatrix& b, const char* what, double tolerance = 1e-6)
    {
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.Get(r, c), b.Get(r, c), tolerance) << what << " " << r << c;
        }
    }
    // Evaluates the node at time zero. Comparing the resulting matrices tests the combined effect
    // of all transform properties, which also works when the document holds one matrix and the
    // separate parts cannot be told apart.
    static KrzMatrix Global(KrzNode* node) { return node->EvaluateGlobalTransform(KrzTimeValue(0), 0, false, true); }

    // Belongs to the scene that existed during SetUp. A test that replaces `scene`, as the tree
    // test does, would need a layer of its own to key curves.
    KrzAnimLayer* layer = nullptr;
};

TEST_F(ColladaRoundTrip, NodeTreeNamesAndTransforms)
{
    // Runs the same tree with separate transform parts and then with one matrix per node. Each
    // pass starts a new scene; otherwise the second would add its nodes to those of the first and
    // the count of two top-level nodes would fail.
    for (const bool singleMatrix : {false, true}) {
        SCOPED_TRACE(singleMatrix);
        SetOption("SingleMatrix", singleMatrix);
        scene = KrzScene::Create(manager, "tree");
        // Ampersand, angle brackets and quotes all have a special meaning in XML, so this name
        // comes back intact only if it is escaped on writing and unescaped on reading.
        KrzNode* rock = AddNode("Rock & Roll <\"1\">");
        rock->LclTranslation.SetVector({1.0, -2.0, 3.5});
        rock->LclRotation.SetVector({10.0, 20.0, 30.0});
        // A uniform scaling: the document composes whole matrices, which a non-uniform scaling of
        // a parent would shear.
        rock->LclScaling.SetVector({2.0, 2.0, 2.0});
        KrzNode* child = AddNode("Child", rock);
        child->LclTranslation.SetVector({0.0, 4.0, 0.0});
        // The order and the pre-rotation take effect while the rotation is active.
        child->SetRotationOrder(0, 4);
        child->LclRotation.SetVector({0.0, 45.0, 15.0});
        // Rotating about (1, 0, 0) instead of the origin adds a shift to the child's matrix.
        // Losing the pivot would therefore show in the global matrices of both Child and Leaf.
        child->SetRotationPivot(0, KrzVector4(1.0, 0.0, 0.0));
        child->SetPreRotation(0, KrzVector4(0.0, 0.0, 30.0));
        child->SetRotationActive(true);
        // The offset along x makes the leaf's position depend on the rotations above it, so an
        // error in Child's rotation order moves the leaf as well as turning it.
        KrzNode* leaf = AddNode("Leaf", child);
        leaf->LclTranslation.SetVector({0.25, 0.0, 0.0});
        AddNode("Sibling")->LclTranslation.SetVector({-1.0, 0.0, 0.0});
        ASSERT_TRUE(Export());
        KrzScene* read = ReadBack();
        ASSERT_NE(read, nullptr);
        // Only the two top-level nodes count here; Child and Leaf hang below the first. Sibling
        // order must be kept, since the names are checked by position.
        ASSERT_EQ(read->GetRootNode()->GetChildCount(), 2);
        EXPECT_STREQ(read->GetRootNode()->GetChild(0)->GetName(), "Rock & Roll <\"1\">");
        EXPECT_STREQ(read->GetRootNode()->GetChild(1)->GetName(), "Sibling");
        for (const char* name : {"Rock & Roll <\"1\">", "Child", "Leaf", "Sibling"}) {
            KrzNode* original = Node(name);
            KrzNode* back = Node(name, read);
            ASSERT_NE(back, nullptr) << name;
            EXPECT_EQ(back->GetChildCount(), original->GetChildCount()) << name;
            // Parts are written to six decimals each; whole matrices carry the rounding of every
            // element through the scaled parent.
            ExpectNear(Global(back), Global(original), name, singleMatrix ? 1e-5 : 1e-6);
        }
        EXPECT_STREQ(Node("Leaf", read)->GetParent()->GetName(), "Child");
    }
}

TEST_F(ColladaRoundTrip, MeshLayersAndMaterialsByPolygon)
{
    KrzNode* node = nullptr;
    // The cube supplies 8 control points and 6 quads, hence the 24 polygon corners that the loops
    // below fill.
    KrzMesh* mesh = AddCube("Box", &node);
    KrzSurfacePhong* red = KrzSurfacePhong::Create(scene, "Red");
    red->DiffuseColor.SetVector({0.8, 0.1, 0.1});
    // With the factors at one, multiplying a colour by its factor changes nothing, so the colours
    // read back can be compared directly with those set here.
    red->DiffuseFactor.SetDouble(1.0);
    red->SpecularColor.SetVector({0.5, 0.5, 0.5});
    red->SpecularFactor.SetDouble(1.0);
    red->ShininessExponent.SetDouble(12.0);
    KrzSurfaceLambert* blue = KrzSurfaceLambert::Create(scene, "Blue & Grey");
    blue->DiffuseColor.SetVector({0.1, 0.2, 0.9});
    blue->DiffuseFactor.SetDouble(1.0);
    blue->AmbientColor.SetVector({0.3, 0.3, 0.3});
    blue->AmbientFactor.SetDouble(1.0);
    // The order of these two calls matters: the indices in the material element are positions in
    // the node's material list, so 0 means Red and 1 means Blue & Grey.
    node->AddMaterial(red);
    node->AddMaterial(blue);
    auto* materials = static_cast<KrzLayerElementMaterial*>(Layer(mesh, 0)->CreateElement(KrzLayerElementKind::Material));
    materials->SetMappingMode(KrzMappingMode::ByPolygon);
    materials->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    // Mixes the materials across the faces: polygons 0, 3 and 5 are red, and 1, 2 and 4 are blue.
    // This forces a real regrouping on export.
    const int perPolygon[6] = {0, 1, 1, 0, 1, 0};
    for (int m : perPolygon) materials->GetIndexArray()->Add(m);
    auto* normals = static_cast<KrzLayerElementNormal*>(Layer(mesh, 0)->CreateElement(KrzLayerElementKind::Normal));
    normals->SetMappingMode(KrzMappingMode::ByPolygonVertex);
    normals->SetReferenceMode(KrzReferenceMode::Direct);
    // Every third corner points along y and the others along z. As 3 does not divide 4,
    // neighbouring quads get different patterns: polygon 0 has y at corners 0 and 3, polygon 1
    // only at its corner 2. The components are 0 or 1, so no rounding disturbs the equality check
    // later.
    for (int c = 0; c < 24; ++c) normals->GetDirectArray()->Add(KrzVector4(0, c % 3 == 0 ? 1 : 0, c % 3 == 0 ? 0 : 1, 0));
    // The second set is shifted in both values and indices, so the two cannot be mistaken for each
    // other. Corner 0 reads index 0 in set 0, giving u = 0, and index 1 in set 1, giving u = 0.25
    // + 1 = 1.25. Quarters survive both decimal text and binary storage exactly.
    for (int set = 0; set < 2; ++set) {
        auto* uvs = static_cast<KrzLayerElementUV*>(Layer(mesh, set)->CreateElement(KrzLayerElementKind::UV));
        uvs->SetMappingMode(KrzMappingMode::ByPolygonVertex);
        uvs->SetReferenceMode(KrzReferenceMode::IndexToDirect);
        for (int k = 0; k < 4; ++k) uvs->GetDirectArray()->Add(KrzVector2(0.25 * k + set, 0.5));
        for (int c = 0; c < 24; ++c) uvs->GetIndexArray()->Add((c + set) % 4);
    }
    ASSERT_TRUE(Export());
    KrzScene* read = ReadBack();
    ASSERT_NE(read, nullptr);
    KrzNode* backNode = Node("Box", read);
    ASSERT_NE(backNode, nullptr);
    KrzMesh* back = backNode->GetMesh();
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->ControlPointCount(), 8);
    // Control points must keep their original order even though the polygons do not; the corner
    // comparison below relies on equal point indices.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(back->GetControlPointAt(i), mesh->GetControlPointAt(i)) << i;
    ASSERT_EQ(back->GetPolygonCount(), 6);
    // The polygons come back grouped by material: compare each polygon's corners by material.
    ASSERT_EQ(backNode->GetMaterialCount(), 2);
    EXPECT_STREQ(backNode->GetMaterial(0)->GetName(), "Red");
    EXPECT_STREQ(backNode->GetMaterial(1)->GetName(), "Blue & Grey");
    const KrzLayerElementMaterial* backMaterials = back->LayerAt(0)->GetMaterialElement();
    ASSERT_NE(backMaterials, nullptr);
    int written = 0;
    // Walks the original polygons in the order they are expected back: grouped by material, and in
    // their old order within a group. Here p = 0, 3, 5 map to q = 0, 1, 2, and p = 1, 2, 4 map to
    // q = 3, 4, 5.
    for (int m = 0; m < 2; ++m) {
        for (int p = 0; p < 6; ++p) {
            if (perPolygon[p] != m) continue;
            const int q = written++;
            EXPECT_EQ(backMaterials->GetIndexArray()->GetAt(q), m) << q;
            // A fatal check, because the loop below reads four corners of this polygon.
            ASSERT_EQ(back->PolygonSize(q), 4);
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(back->PolygonCornerPoint(q, k), mesh->PolygonCornerPoint(p, k)) << q << k;
                KrzVector4 n0, n1;
                // The lookup by corner resolves mapping and reference modes on each side, so the
                // test does not demand that the normals come back stored in the same layout.
                ASSERT_TRUE(mesh->CornerNormal(p, k, n0));
                ASSERT_TRUE(back->CornerNormal(q, k, n1));
                EXPECT_EQ(n1, n0) << q << k;
                for (int set = 0; set < 2; ++set) {
                    const KrzLayerElementUV* a = mesh->LayerAt(set)->GetUVElement();
                    const KrzLayerElementUV* b = back->LayerAt(set)->GetUVElement();
                    ASSERT_NE(b, nullptr) << set;
                    KrzVector2 u0, u1;
                    ASSERT_TRUE(mesh->CornerVector2(a, p, k, u0));
                    ASSERT_TRUE(back->CornerVector2(b, q, k, u1));
                    EXPECT_EQ(u1.x, u0.x) << set;
                    EXPECT_EQ(u1.y, u0.y) << set;
                }
            }
        }
    }
    // The cast itself proves nothing; the class check on the next line has to pass before any
    // phong property is touched.
    auto* phong = static_cast<KrzSurfacePhong*>(backNode->GetMaterial(0));
    ASSERT_TRUE(phong->GetClassInfo().Is(KrzSurfacePhong::ClassId));
    EXPECT_NEAR(phong->DiffuseColor.GetVector()[0], 0.8, 1e-6);
    EXPECT_NEAR(phong->DiffuseColor.GetVector()[1], 0.1, 1e-6);
    EXPECT_NEAR(phong->SpecularColor.GetVector()[2], 0.5, 1e-6);
    EXPECT_NEAR(phong->ShininessExponent.GetDouble(), 12.0, 1e-6);
    auto* lambert = static_cast<KrzSurfaceLambert*>(backNode->GetMaterial(1));
    // The shading model has to survive as well: a Lambert surface must not come back as a Phong
    // one.
    EXPECT_FALSE(lambert->GetClassInfo().Is(KrzSurfacePhong::ClassId));
    EXPECT_NEAR(lambert->DiffuseColor.GetVector()[2], 0.9, 1e-6);
    EXPECT_NEAR(lambert->AmbientColor.GetVector()[0], 0.3, 1e-6);
}

TEST_F(ColladaRoundTrip, FileTextureOnTheDiffuseChannel)
{
    KrzNode* node = nullptr;
    KrzMesh* mesh = AddCube("Box", &node);
    auto* uvs = static_cast<KrzLayerElementUV*>(Layer(mesh, 0)->CreateElement(KrzLayerElementKind::UV));
    uvs->SetMappingMode(KrzMappingMode::ByControlPoint);
    uvs->SetReferenceMode(KrzReferenceMode::Direct);
    // One UV per control point, with u = 0.1 times the point's index, so a value tells which point
    // it belongs to.
    for (int i = 0; i < 8; ++i) uvs->GetDirectArray()->Add(KrzVector2(i * 0.1, 0.0));
    KrzSurfacePhong* phong = KrzSurfacePhong::Create(scene, "Painted");
    KrzFileTexture* texture = KrzFileTexture::Create(scene, "Wood");
    texture->SetFileName("maps/wood.png");
    texture->SetMaterialUse(0);
    // Only the V direction is changed. U keeps its default, so the checks for 1 and 0 after
    // reading would reveal the two being swapped.
    texture->WrapModeV.SetEnum(1);
    // The texture drives the colour by being connected to the property as a source object; the
    // check after reading looks for it by the same kind of connection.
    phong->DiffuseColor.ConnectSourceObject(texture);
    node->AddMaterial(phong);
    auto* materials = static_cast<KrzLayerElementMaterial*>(Layer(mesh, 0)->CreateElement(KrzLayerElementKind::Material));
    // With this mapping a single index covers the whole mesh, so one entry of 0 assigns the only
    // material to all six polygons.
    materials->SetMappingMode(KrzMappingMode::AllSame);
    materials->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    materials->GetIndexArray()->Add(0);
    ASSERT_TRUE(Export());
    KrzScene* read = ReadBack();
    ASSERT_NE(read, nullptr);
    KrzNode* back = Node("Box", read);
    ASSERT_EQ(back->GetMaterialCount(), 1);
    KrzSurfaceMaterial* material = back->GetMaterial(0);
    // The property is looked up by name because `material` is held by its base type; this way the
    // check does not depend on which surface class was read back.
    KrzObject* source = material->FindProperty("DiffuseColor").GetSourceObjectAt(0);
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(source->GetClassInfo().Is(KrzFileTexture::ClassId));
    auto* file = static_cast<KrzFileTexture*>(source);
    EXPECT_STREQ(file->GetName(), "Wood");
    // The path was set through SetFileName but is expected, unchanged, as the relative file name.
    EXPECT_STREQ(file->GetRelativeFileName(), "maps/wood.png");
    EXPECT_EQ(file->WrapModeV.GetEnum(), 1);
    EXPECT_EQ(file->WrapModeU.GetEnum(), 0);
    KrzMesh* backMesh = back->GetMesh();
    const KrzLayerElementUV* backUVs = backMesh->LayerAt(0)->GetUVElement();
    ASSERT_NE(backUVs, nullptr);
    // Entry 3 should hold 3 * 0.1 = 0.3, which also requires the direct array to come back in
    // control point order.
    EXPECT_NEAR(backUVs->GetDirectArray()->GetAt(3).x, 0.3, 1e-6);
}

TEST_F(ColladaRoundTrip, CamerasAndLights)
{
    KrzCamera* camera = KrzCamera::Create(scene, "EyeShape");
    // Mode 2 is what the reader chooses when a document gives only a vertical angle, so mode and
    // angle have to return together for the 33 to mean the same.
    camera->ApertureMode.SetEnum(2);
    camera->FieldOfView.SetDouble(33.0);
    camera->NearPlane.SetDouble(0.5);
    camera->FarPlane.SetDouble(900.0);
    // Node and camera carry different names, and the checks below look up the node's name.
    AddNode("Eye")->SetNodeAttribute(camera);
    KrzCamera* ortho = KrzCamera::Create(scene, "PlanShape");
    ortho->CameraProjectionType.SetEnum(1);
    ortho->OrthoZoom.SetDouble(7.0);
    AddNode("Plan")->SetNodeAttribute(ortho);
    KrzLight* spot = KrzLight::Create(scene, "SpotShape");
    spot->LightType.SetEnum(KrzLight::Spot);
    spot->Color.SetVector({1.0, 0.5, 0.25});
    // The reader multiplies an intensity in the QUILLAN technique by 100, so 80 comes back from
    // that element only if it was written as 0.8.
    spot->Intensity.SetDouble(80.0);
    spot->OuterAngle.SetDouble(35.0);
    AddNode("Spot")->SetNodeAttribute(spot);
    // No property is set on this light: the test also relies on a new light being a point light.
    KrzLight* point = KrzLight::Create(scene, "BulbShape");
    AddNode("Bulb")->SetNodeAttribute(point);
    ASSERT_TRUE(Export());
    KrzScene* read = ReadBack();
    ASSERT_NE(read, nullptr);
    KrzCamera* eye = Node("Eye", read)->GetCamera();
    ASSERT_NE(eye, nullptr);
    EXPECT_EQ(eye->ApertureMode.GetEnum(), 2);
    EXPECT_NEAR(eye->FieldOfView.GetDouble(), 33.0, 1e-6);
    EXPECT_NEAR(eye->NearPlane.GetDouble(), 0.5, 1e-6);
    EXPECT_NEAR(eye->FarPlane.GetDouble(), 900.0, 1e-6);
    KrzCamera* plan = Node("Plan", read)->GetCamera();
    ASSERT_NE(plan, nullptr);
    EXPECT_EQ(plan->CameraProjectionType.GetEnum(), 1);
    EXPECT_NEAR(plan->OrthoZoom.GetDouble(), 7.0, 1e-6);
    KrzLight* light = Node("Spot", read)->GetLight();
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->LightType.GetEnum(), KrzLight::Spot);
    EXPECT_NEAR(light->Color.GetVector()[1], 0.5, 1e-6);
    EXPECT_NEAR(light->Intensity.GetDouble(), 80.0, 1e-6);
    EXPECT_NEAR(light->OuterAngle.GetDouble(), 35.0, 1e-6);
    ASSERT_NE(Node("Bulb", read)->GetLight(), nullptr);
    EXPECT_EQ(Node("Bulb", read)->GetLight()->LightType.GetEnum(), KrzLight::Point);
}

TEST_F(ColladaRoundTrip, SkinWeightsAndBlendShapePercent)
{
    KrzNode* hip = AddNode("Hip");
    hip->SetNodeAttribute(KrzSkeleton::Create(scene, "HipShape"));
    KrzNode* knee = AddNode("Knee", hip);
    knee->SetNodeAttribute(KrzSkeleton::Create(scene, "KneeShape"));
    knee->LclTranslation.SetVector({0.0, -1.0, 0.0});
    KrzMesh* leg = AddCube("Leg");
    KrzSkin* skin = KrzSkin::Create(scene, "skin");
    // The knee receives one minus these weights, so each point's influences add up to 1: point 2
    // has 0.75 from the hip and 0.25 from the knee.
    const double hipWeights[8] = {1.0, 1.0, 0.75, 0.75, 0.5, 0.5, 0.0, 0.0};
    KrzCluster* clusters[2];
    KrzNode* links[2] = {hip, knee};
    for (int j = 0; j < 2; ++j) {
        clusters[j] = KrzCluster::Create(scene, "");
        clusters[j]->SetLink(links[j]);
        clusters[j]->SetLinkMode(KrzCluster::LinkNormalize);
        // The bind matrix is taken from the link's current pose, so the knee's translation has to
        // be set before this loop. The knee is then bound one unit below the hip.
        clusters[j]->SetTransformLinkMatrix(Global(links[j]));
        for (int p = 0; p < 8; ++p) {
            const double weight = j == 0 ? hipWeights[p] : 1.0 - hipWeights[p];
            // Zero weights are left out instead of stored. The hip therefore holds points 0 to 5
            // and the knee points 2 to 7, six entries each.
            if (weight > 0.0) clusters[j]->AddControlPointIndex(p, weight);
        }
        skin->AddCluster(clusters[j]);
    }
    leg->AttachDeformer(skin);
    KrzMesh* face = AddCube("Face");
    KrzBlendShape* blendShape = KrzBlendShape::Create(scene, "shapes");
    face->AttachDeformer(blendShape);
    KrzShape* smile = KrzShape::Create(scene, "Smile");
    smile->InitControlPoints(8);
    // The target stores full positions, not offsets: each point of the face raised by 0.5 in y.
    for (int i = 0; i < 8; ++i) smile->SetControlPointAt(face->GetControlPointAt(i) + KrzVector4(0, 0.5, 0, 0), i);
    KrzBlendShapeChannel* channel = KrzBlendShapeChannel::Create(scene, "");
    blendShape->AttachChannel(channel);
    // The target is reached in full at 100, so the percentage of 50 set next stands for half the
    // smile.
    channel->AttachTarget(smile, 100.0);
    channel->DeformPercent.SetDouble(50.0);
    ASSERT_TRUE(Export());
    KrzScene* read = ReadBack();
    ASSERT_NE(read, nullptr);

    KrzMesh* backLeg = Node("Leg", read)->GetMesh();
    ASSERT_NE(backLeg, nullptr);
    // The count and the fetch both filter by deformer type, so index 0 means the first skin,
    // whatever other deformers the mesh may hold.
    ASSERT_EQ(backLeg->DeformerCount(KrzDeformer::TypeSkin), 1);
    auto* backSkin = static_cast<KrzSkin*>(backLeg->DeformerAt(0, KrzDeformer::TypeSkin));
    ASSERT_EQ(backSkin->GetClusterCount(), 2);
    for (int j = 0; j < 2; ++j) {
        KrzCluster* cluster = backSkin->GetCluster(j);
        ASSERT_NE(cluster->GetLink(), nullptr) << j;
        // Links are compared by name because the scene read back has node objects of its own; the
        // pointers can never match.
        EXPECT_STREQ(cluster->GetLink()->GetName(), links[j]->GetName());
        // Equal counts are required before the loop, which indexes the arrays of both clusters
        // with the same k.
        ASSERT_EQ(cluster->GetControlPointIndicesCount(), clusters[j]->GetControlPointIndicesCount()) << j;
        for (int k = 0; k < cluster->GetControlPointIndicesCount(); ++k) {
            EXPECT_EQ(cluster->GetControlPointIndices()[k], clusters[j]->GetControlPointIndices()[k]);
            EXPECT_NEAR(cluster->GetControlPointWeights()[k], clusters[j]->GetControlPointWeights()[k], 1e-6);
        }
        ExpectNear(cluster->GetTransformLinkMatrix(), clusters[j]->GetTransformLinkMatrix(), "link");
    }
    KrzMesh* backFace = Node("Face", read)->GetMesh();
    ASSERT_NE(backFace, nullptr);
    ASSERT_EQ(backFace->DeformerCount(KrzDeformer::TypeBlendShape), 1);
    auto* backShapes = static_cast<KrzBlendShape*>(backFace->DeformerAt(0, KrzDeformer::TypeBlendShape));
    ASSERT_EQ(backShapes->ChannelCount(), 1);
    // The value must return on the percent scale, as 50 and not as 0.5.
    EXPECT_NEAR(backShapes->ChannelAt(0)->DeformPercent.GetDouble(), 50.0, 1e-6);
    KrzShape* backSmile = backShapes->ChannelAt(0)->TargetAt(0);
    ASSERT_NE(backSmile, nullptr);
    ASSERT_EQ(backSmile->ControlPointCount(), 8);
    // Full positions are expected again; a reader that stored offsets from the face would fail
    // here.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(backSmile->GetControlPointAt(i), smile->GetControlPointAt(i)) << i;
}

TEST_F(ColladaRoundTrip, AnimatedCurvesKeyForKey)
{
    // The test looks for a curve on each of three properties, so the transform is written as
    // separate parts.
    SetOption("SingleMatrix", false);
    KrzNode* node = AddNode("Mover");
    struct Channel {
        const KrzProperty* property;
        const char* channel;
    };
    // Each property is animated on a different component, so a curve attached to the wrong
    // property or axis is not found where it is looked for.
    const Channel channels[] = {{&node->LclTranslation, "X"}, {&node->LclRotation, "Y"}, {&node->LclScaling, "Z"}};
    KrzAnimCurve* curves[3];
    for (int c = 0; c < 3; ++c) {
        // The node has no curves yet, so the final argument asks for one to be made. The lookup
        // after reading omits it, which lets a missing curve show up as null.
        curves[c] = channels[c].property->GetCurve(layer, channels[c].channel, nullptr, true);
        curves[c]->KeyModifyBegin();
        for (int k = 0; k < 4; ++k) {
            KrzTimeValue time;
            time.SetSecondDouble(0.5 * k);
            // One constant key sits among linear ones, so interpolation has to be kept for each
            // key and not once for the whole curve.
            const std::uint32_t kinds[4] = {TzKeyFlags::Linear, TzKeyFlags::Constant, TzKeyFlags::Linear, TzKeyFlags::Linear};
            // Values grow unevenly, so a dropped or swapped key is noticed: the first curve has 1,
            // 2, 5 and 10 at 0, 0.5, 1 and 1.5 seconds, and the third has 3, 4, 7 and 12.
            curves[c]->KeySet(k, time, static_cast<float>(1.0 + c + k * k), kinds[k]);
        }
        curves[c]->KeyModifyEnd();
    }
    ASSERT_TRUE(Export());
    KrzScene* read = ReadBack();
    ASSERT_NE(read, nullptr);
    KrzNode* back = Node("Mover", read);
    ASSERT_NE(back, nullptr);
    auto* stack = static_cast<KrzAnimStack*>(read->GetSrcObject(KrzAnimStack::ClassId, 0));
    ASSERT_NE(stack, nullptr);
    KrzAnimLayer* backLayer = stack->AnimLayerAt(0);
    // The order must match `channels`, because one index selects the property here and the
    // component name there.
    const KrzProperty backProperties[3] = {back->LclTranslation, back->LclRotation, back->LclScaling};
    for (int c = 0; c < 3; ++c) {
        KrzAnimCurve* curve = backProperties[c].GetCurve(backLayer, channels[c].channel);
        ASSERT_NE(curve, nullptr) << c;
        // Exactly four keys are expected: the curve must come back with its own keys, not
        // resampled at a frame rate.
        ASSERT_EQ(curve->KeyGetCount(), 4) << c;
        for (int k = 0; k < 4; ++k) {
            // Times must match exactly, while values are allowed the small tolerance of a float
            // comparison.
            EXPECT_EQ(curve->KeyGetTime(k), curves[c]->KeyGetTime(k)) << c << k;
            EXPECT_FLOAT_EQ(curve->KeyGetValue(k), curves[c]->KeyGetValue(k)) << c << k;
            EXPECT_EQ(curve->KeyGetInterpolation(k), curves[c]->KeyGetInterpolation(k)) << c << k;
        }
    }
}

} // namespace
