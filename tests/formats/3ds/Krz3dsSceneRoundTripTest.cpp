// A scene written by the 3DS writer and read back by the 3DS reader keeps its hierarchy, meshes,
// materials, lights, cameras and animation.
#include "Krz3dsSceneTestSupport.h"

#include <filesystem>
#include <fstream>

using namespace krzsdk;

namespace krz3ds {
namespace {

using SceneRoundTripTest = Krz3dsSceneTest;

// Puts two linear keys on one channel, from at 0 s and to at 1 s, so the value at any time between
// is easy to work out: 1 to 4 gives 2.5 at half a second.
void LinearKeys(KrzProperty property, KrzAnimLayer* layer, const char* channel, float from, float to)
{
    // Called only for its effect: the property gets its curve node on the layer before a curve is
    // asked for.
    property.GetCurveNode(layer, true);
    KrzAnimCurve* curve = property.GetCurve(layer, channel, nullptr, true);
    curve->KeyModifyBegin();
    KrzTimeValue second;
    second.SetSecondDouble(1.0);
    // Keys are set by index, in rising time order, between the begin and end calls.
    curve->KeySet(0, KrzTimeValue(0), from, TzKeyFlags::Linear);
    curve->KeySet(1, second, to, TzKeyFlags::Linear);
    curve->KeyModifyEnd();
}

// Takes the active stack by name and falls back to the first stack when that name finds none.
// Gives the stack's first layer, or null when the scene has no stack.
KrzAnimLayer* LayerOf(KrzScene* scene)
{
    KrzAnimStack* stack = scene->FindAnimStack(scene->ActiveAnimStackName.GetString().Text());
    if (!stack) stack = static_cast<KrzAnimStack*>(scene->GetSrcObject(KrzAnimStack::ClassId, 0));
    return stack ? stack->AnimLayerAt(0) : nullptr;
}

// Lists the nodes below the given one depth first, one per line with two spaces per level. The
// starting node itself is left out, so a whole scene compares as one string.
std::string Tree(KrzNode* node, int depth = 0)
{
    std::string out;
    for (int i = 0; i < node->GetChildCount(); ++i) {
        KrzNode* child = node->GetChild(i);
        // Searching backwards from position 0 can match only at the very start, and the prefix is
        // 9 characters long: "$$$DUMMY.GROUP" becomes "GROUP".
        std::string name = child->GetName();
        // Unattributed parents come back as the file's dummies.
        if (name.rfind("$$$DUMMY.", 0) == 0) name = name.substr(9);
        out += std::string(depth * 2, ' ') + name + "\n" + Tree(child, depth + 1);
    }
    return out;
}

// Builds a scene by hand, exports it, imports the file into a second scene and compares the two.
// Values that the file or the reader changes on the way, such as polygon count, material names and
// key count, are checked against their expected new form.
TEST_F(SceneRoundTripTest, WrittenSceneReadsBack)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzAnimStack* stack = KrzAnimStack::Create(scene, "Take 001");
    KrzAnimLayer* layer = KrzAnimLayer::Create(scene, "Base Layer");
    stack->AddMember(layer);
    KrzNode* root = scene->GetRootNode();

    KrzNode* group = KrzNode::Create(scene, "GROUP");
    root->AddChild(group);
    KrzMesh* mesh = KrzMesh::Create(scene, "");
    // A quad and a triangle that share the edge between points 2 and 3, so five points serve both.
    const KrzVector4 points[] = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0.5}, {1, 2, 0.5}};
    mesh->InitControlPoints(5);
    for (int i = 0; i < 5; ++i) mesh->SetControlPointAt(points[i], i);
    for (const auto& polygon : {std::vector<int>{0, 1, 2, 3}, std::vector<int>{3, 2, 4}}) {
        mesh->OpenPolygon(-1);
        for (int corner : polygon) mesh->AppendPolygonCorner(corner);
    }
    KrzNode* box = KrzNode::Create(scene, "BOX");
    group->AddChild(box);
    box->SetNodeAttribute(mesh);
    // X starts its curve at this same value, 1. Y and Z get no curve, which the check on the still
    // channel relies on.
    box->LclTranslation.SetVector({1, 2, 3});
    LinearKeys(box->LclTranslation, layer, "X", 1.0f, 4.0f);
    // Two rotation axes turn at once, so the check covers a combined rotation and not just a turn
    // about one axis.
    LinearKeys(box->LclRotation, layer, "X", 0.0f, 30.0f);
    LinearKeys(box->LclRotation, layer, "Y", 0.0f, 60.0f);
    KrzSurfacePhong* red = KrzSurfacePhong::Create(scene, "red");
    red->DiffuseColor.SetVector({1, 0, 0});
    KrzSurfacePhong* blue = KrzSurfacePhong::Create(scene, "blue");
    blue->DiffuseColor.SetVector({0, 0, 1});
    box->AddMaterial(red);
    box->AddMaterial(blue);
    KrzLayer* layer0 = mesh->LayerAt(0);
    KrzLayerElement* materials = layer0->CreateElement(KrzLayerElementKind::Material);
    materials->SetMappingMode(KrzMappingMode::ByPolygon);
    materials->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    materials->GetIndexArray()->SetCount(2);
    // The indices follow the order of the AddMaterial calls: the quad gets red, the triangle blue.
    materials->GetIndexArray()->SetAt(0, 0);
    materials->GetIndexArray()->SetAt(1, 1);
    // The folder must exist before the stream can create a file in it. The stream is a temporary,
    // so the file is written and closed before the texture refers to it.
    std::filesystem::create_directories(mDir.File("src"));
    { std::ofstream(mDir.File("src/wood.jpg"), std::ios::binary) << "wood"; }
    KrzFileTexture* wood = KrzFileTexture::Create(scene, "wood");
    wood->SetFileName(mDir.File("src/wood.jpg").c_str());
    mesh->AttachTexture(wood, 0, KrzTextureChannelFirst);
    KrzLayerElementTexture* textures = layer0->GetTextureElement(KrzTextureChannelFirst);
    textures->SetMappingMode(KrzMappingMode::ByPolygon);
    textures->GetIndexArray()->SetCount(2);
    // -1 leaves the quad without a texture, and only the triangle uses wood. Red therefore comes
    // back under its own name and blue as a textured material.
    textures->GetIndexArray()->SetAt(0, -1);
    textures->GetIndexArray()->SetAt(1, 0);
    auto* uv = static_cast<KrzLayerElementUV*>(layer0->CreateElement(KrzTextureChannelFirst, true));
    uv->SetMappingMode(KrzMappingMode::ByControlPoint);
    uv->SetReferenceMode(KrzReferenceMode::Direct);
    // One coordinate per control point, from (0, 1) at point 0 to (0.8, 0.2) at point 4.
    for (int i = 0; i < 5; ++i) uv->GetDirectArray()->Add(KrzVector2(0.2 * i, 1 - 0.2 * i));

    KrzLight* lamp = KrzLight::Create(scene, "");
    lamp->Color.SetVector({1, 0.5, 0.25});
    lamp->Intensity.SetDouble(80);
    KrzNode* lampNode = KrzNode::Create(scene, "LAMP");
    root->AddChild(lampNode);
    lampNode->SetNodeAttribute(lamp);
    lampNode->LclTranslation.SetVector({0, 4, 0});

    KrzLight* spot = KrzLight::Create(scene, "");
    spot->LightType.SetEnum(2);
    spot->OuterAngle.SetDouble(35);
    KrzNode* spotNode = KrzNode::Create(scene, "S");
    KrzNode* spotTarget = KrzNode::Create(scene, "SAIM");
    root->AddChild(spotNode);
    // The target is a sibling of the light under the root, tied to it only by SetTarget, so its
    // translation is already a position in the scene.
    root->AddChild(spotTarget);
    spotNode->SetNodeAttribute(spot);
    spotNode->LclTranslation.SetVector({3, 3, 3});
    spotTarget->LclTranslation.SetVector({0, 1, 0});
    spotNode->SetTarget(spotTarget);

    KrzCamera* camera = KrzCamera::Create(scene, "");
    camera->SetApertureMode(1);
    camera->FieldOfView.SetDouble(50);
    KrzNode* cameraNode = KrzNode::Create(scene, "C");
    KrzNode* cameraTarget = KrzNode::Create(scene, "CAIM");
    root->AddChild(cameraNode);
    root->AddChild(cameraTarget);
    cameraNode->SetNodeAttribute(camera);
    cameraNode->LclTranslation.SetVector({0, 0, 10});
    cameraTarget->LclTranslation.SetVector({0, 0, -1});
    cameraNode->SetTarget(cameraTarget);

    // A folder apart from src, so finding wood.jpg here shows that the export copied it.
    std::filesystem::create_directories(mDir.File("out"));
    const std::string path = mDir.File("out/scene.3ds");
    // ReferenceNode is off both ways, and the tree expected below has no node beyond those built
    // here.
    ASSERT_TRUE(Export(scene, path, {{"ReferenceNode", false}}));
    EXPECT_TRUE(std::filesystem::exists(mDir.File("out/wood.jpg")));
    KrzScene* copy = Import(path, {{"ReferenceNode", false}, {"Filter", false}});

    // Targets are named after their light or camera.
    EXPECT_EQ(Tree(copy->GetRootNode()), "GROUP\n  BOX\nLAMP\nS\nS.Target\nC\nC.Target\n");
    KrzNode* readBox = copy->GetRootNode()->FindChild("BOX", true);
    ASSERT_NE(readBox, nullptr);
    KrzMesh* readMesh = readBox->GetMesh();
    ASSERT_NE(readMesh, nullptr);
    // Fatal, because the loop below reads five points. It also shows that the shared edge was not
    // split into separate points.
    ASSERT_EQ(readMesh->GetControlPointsCount(), 5);
    for (int i = 0; i < 5; ++i) {
        const KrzVector4 p = readMesh->GetControlPoints()[i];
        Vec3Near({p.x, p.y, p.z}, points[i].x, points[i].y, points[i].z);
    }
    // The quad comes back as two triangles, which with the other triangle makes three.
    EXPECT_EQ(readMesh->GetPolygonCount(), 3);
    ASSERT_EQ(readBox->GetMaterialCount(), 2);
    EXPECT_STREQ(readBox->GetMaterial(0)->GetName(), "red");
    // The blue material carries the texture and comes back under a new name, while its colour is
    // still the original blue.
    EXPECT_STREQ(readBox->GetMaterial(1)->GetName(), "1.Mat1Tex0");
    Vec3Near(static_cast<KrzSurfaceLambert*>(readBox->GetMaterial(0))->DiffuseColor.GetVector(), 1, 0, 0, 1.0 / 255);
    Vec3Near(static_cast<KrzSurfaceLambert*>(readBox->GetMaterial(1))->DiffuseColor.GetVector(), 0, 0, 1, 1.0 / 255);
    auto* readWood = static_cast<KrzFileTexture*>(
        static_cast<KrzSurfaceLambert*>(readBox->GetMaterial(1))
            ->DiffuseColor.GetSourceObject(KrzObjectFilter::ObjectClass(KrzFileTexture::ClassId), 0));
    ASSERT_NE(readWood, nullptr);
    // The expected path is cleaned first, so the comparison does not hang on how the test folder's
    // path is spelled.
    EXPECT_EQ(std::string(readWood->GetFileName()), KrzPathClean(mDir.File("out/wood.jpg").c_str()).Text());

    // Keys at every frame of the second.
    KrzAnimLayer* readLayer = LayerOf(copy);
    ASSERT_NE(readLayer, nullptr);
    // Pairs a source property with the one read back, so one loop can compare the same channel on
    // both sides.
    struct Channel {
        KrzProperty original, read;
        const char* name;
    };
    for (const Channel& channel : {Channel{box->LclTranslation, readBox->LclTranslation, "X"},
                                   Channel{box->LclRotation, readBox->LclRotation, "X"},
                                   Channel{box->LclRotation, readBox->LclRotation, "Y"}}) {
        SCOPED_TRACE(channel.name);
        KrzAnimCurve* original = channel.original.GetCurve(layer, channel.name, nullptr, false);
        KrzAnimCurve* read = channel.read.GetCurve(readLayer, channel.name, nullptr, false);
        ASSERT_NE(read, nullptr);
        // One second at 30 frames a second, counting both ends, gives frames 0 to 30.
        ASSERT_EQ(read->KeyGetCount(), 31);
        for (int frame = 0; frame <= 30; ++frame) {
            KrzTimeValue time;
            time.SetTime(0, 0, 0, frame, 0, KrzTimeMode::Frames30);
            EXPECT_EQ(read->KeyGetTime(frame), time);
            // The source has only two keys, so it is evaluated at each frame: at frame 15, X
            // translation is 1 + 3 * 15 / 30 = 2.5 and Y rotation is 30.
            EXPECT_NEAR(read->KeyGetValue(frame), original->Evaluate(time), 1e-4) << frame;
        }
    }
    // Y had no curve in the source, yet it comes back with one, because the position is keyed as a
    // whole. It must hold 2 throughout; the middle key is checked.
    KrzAnimCurve* still = readBox->LclTranslation.GetCurve(readLayer, "Y", nullptr, false);
    ASSERT_NE(still, nullptr);
    EXPECT_NEAR(still->KeyGetValue(15), 2.0f, 1e-4);

    KrzNode* readLamp = copy->GetRootNode()->FindChild("LAMP", false);
    ASSERT_TRUE(readLamp && readLamp->GetLight());
    // A green of 0.5 falls between two eight-bit steps, at 127.5, hence the tolerance of one step.
    // Intensity is checked on its own to show that it was not folded into the colour.
    Vec3Near(readLamp->GetLight()->Color.GetVector(), 1, 0.5, 0.25, 1.0 / 255);
    EXPECT_NEAR(readLamp->GetLight()->Intensity.GetDouble(), 80, 1e-4);
    Vec3Near(readLamp->LclTranslation.GetVector(), 0, 4, 0);
    KrzNode* readSpot = copy->GetRootNode()->FindChild("S", false);
    ASSERT_TRUE(readSpot && readSpot->GetLight());
    EXPECT_EQ(readSpot->GetLight()->LightType.GetEnum(), 2);
    EXPECT_NEAR(readSpot->GetLight()->OuterAngle.GetDouble(), 35, 1e-4);
    ASSERT_NE(readSpot->GetTarget(), nullptr);
    EXPECT_STREQ(readSpot->GetTarget()->GetName(), "S.Target");
    Vec3Near(readSpot->GetTarget()->LclTranslation.GetVector(), 0, 1, 0);
    KrzNode* readCamera = copy->GetRootNode()->FindChild("C", false);
    ASSERT_TRUE(readCamera && readCamera->GetCamera());
    EXPECT_NEAR(readCamera->GetCamera()->FieldOfView.GetDouble(), 50, 1e-4);
    ASSERT_NE(readCamera->GetTarget(), nullptr);
    // The target must keep its own position and not one relative to the camera at z = 10.
    Vec3Near(readCamera->GetTarget()->LclTranslation.GetVector(), 0, 0, -1);
    Vec3Near(readCamera->LclTranslation.GetVector(), 0, 0, 10);
}

} // namespace
} // namespace krz3ds
