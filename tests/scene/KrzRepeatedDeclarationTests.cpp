// Instances made one after another from the same class template: each later one holds what the
// first declared, and a template changed between two of them is declared against as it now is.
#include "objects/KrzDataType.h"
#include "objects/KrzPropertyTable.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzGlobalSettings.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneCameraSettings.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"
#include "scene/scene/detail/KrzClassBlueprint.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "geometry/KrzMesh.h"

#include "KrzDocumentCompare.h"
#include "KrzSceneTestSupport.h"

#include <functional>
#include <utility>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

constexpr std::uint32_t kDeclared = 0x1;

class RepeatedDeclarationTest : public krztest::SceneTest {};

template <typename T>
using Members = std::vector<std::pair<KrzProperty T::*, const char*>>;

// Each handle stands in the object's own table for the property of that name, declared: the
// first, last, enumeration and reference rows, and some between.
template <typename T>
void ExpectHandles(const T& object, const Members<T>& members)
{
    const KrzPropertyTable* table = object.GetRootProperty().GetHandle().GetTable();
    for (const auto& [member, name] : members) {
        const KrzProperty& handle = object.*member;
        ASSERT_TRUE(handle.IsValid()) << name;
        EXPECT_EQ(handle.GetHandle().GetTable(), table) << name;
        EXPECT_STREQ(handle.GetNameText(), name);
        EXPECT_TRUE(handle.GetFlag(kDeclared)) << name;
        EXPECT_EQ(object.FindProperty(name, true).GetHandle().GetId(), handle.GetHandle().GetId()) << name;
    }
}

const Members<KrzCamera> kCameraMembers = {
    {&KrzCamera::Color, "Color"}, {&KrzCamera::Position, "Position"}, {&KrzCamera::UpVector, "UpVector"},
    {&KrzCamera::FieldOfView, "FieldOfView"}, {&KrzCamera::FocalLength, "FocalLength"},
    {&KrzCamera::CameraProjectionType, "CameraProjectionType"}, {&KrzCamera::NearPlane, "NearPlane"},
    {&KrzCamera::FarPlane, "FarPlane"}, {&KrzCamera::BackgroundTexture, "Background Texture"},
    {&KrzCamera::AspectRatioMode, "AspectRatioMode"}, {&KrzCamera::FrameSamplingType, "FrameSamplingType"},
};

const Members<KrzNode> kNodeMembers = {
    {&KrzNode::QuaternionInterpolate, "QuaternionInterpolate"}, {&KrzNode::RotationOrder, "RotationOrder"},
    {&KrzNode::InheritType, "InheritType"}, {&KrzNode::LookAtProperty, "LookAtProperty"}, {&KrzNode::Show, "Show"},
    {&KrzNode::AxisLen, "AxisLen"}, {&KrzNode::LclTranslation, "Lcl Translation"},
    {&KrzNode::Visibility, "Visibility"}, {&KrzNode::VisibilityInheritance, "Visibility Inheritance"},
};

// The setup the perspective producer camera and its node read.
void ExpectPerspectiveSetup(const KrzCamera& camera)
{
    ExpectHandles(camera, kCameraMembers);
    EXPECT_EQ(camera.FieldOfView.GetDouble(), 40.0);
    EXPECT_EQ(camera.NearPlane.GetDouble(), 0.1);
    EXPECT_EQ(camera.CameraProjectionType.GetEnum(), 0);
    EXPECT_EQ(camera.CameraProjectionType.GetEnumCount(), 2);
    const KrzNode* node = camera.GetNode(0);
    ASSERT_NE(node, nullptr);
    ExpectHandles(*node, kNodeMembers);
    EXPECT_EQ(node->LclTranslation.GetVector()[1], 75.0);
    EXPECT_FALSE(node->Show.GetBool());
}

} // namespace

TEST_F(RepeatedDeclarationTest, LaterInstancesOfATemplateHoldWhatTheFirstDeclared)
{
    KrzCamera* cameras[3] = {};
    KrzNode* nodes[3] = {};
    for (int i = 0; i < 3; ++i) {
        cameras[i] = KrzCamera::Create(manager, ("camera" + std::to_string(i)).c_str());
        nodes[i] = KrzNode::Create(manager, ("node" + std::to_string(i)).c_str());
        ASSERT_TRUE(cameras[i] && nodes[i]);
        ExpectHandles(*cameras[i], kCameraMembers);
        ExpectHandles(*nodes[i], kNodeMembers);
        krztest::ExpectSameValues(*cameras[i], *cameras[0]);
        krztest::ExpectSameValues(*nodes[i], *nodes[0]);
    }
    // A camera of a class below declares the camera's rows, then its own.
    KrzCameraStereo* stereo = KrzCameraStereo::Create(manager, "stereo");
    ASSERT_NE(stereo, nullptr);
    ExpectHandles<KrzCamera>(*stereo, kCameraMembers);
    for (int i = 0; i < 3; ++i) {
        cameras[i]->Destroy();
        nodes[i]->Destroy();
    }
    stereo->Destroy();

    // Scenes one after the other: the first builds the templates, later ones install them from
    // their blueprints, one per scene.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        KrzScene* made = KrzScene::Create(manager, "made");
        ASSERT_NE(made, nullptr);
        const KrzCamera* perspective = made->GetSceneCameraSettings()->GetCameraProducerPerspective();
        const KrzCamera* top = made->GetSceneCameraSettings()->GetCameraProducerTop();
        ASSERT_TRUE(perspective && top);
        ExpectPerspectiveSetup(*perspective);
        ExpectHandles(*top, kCameraMembers);
        EXPECT_EQ(top->CameraProjectionType.GetEnum(), 1);
        made->Destroy();
    }
}

TEST_F(RepeatedDeclarationTest, AnInstanceAfterATemplateChangeDeclaresAgainstTheChangedTemplate)
{
    struct Case {
        const char* what;
        bool enumeration;  // the rows changed: enumerations, else numbers
        std::function<void(KrzProperty&)> change;  // on the template's property
        std::function<void(const KrzProperty&)> expect;  // on the next instance's
    };
    const Case cases[] = {
        {"declared flag cleared", false, [](KrzProperty& p) { p.ModifyFlag(kDeclared, false); },
         [](const KrzProperty& p) { EXPECT_TRUE(p.GetFlag(kDeclared)); }},
        {"enumeration texts removed", true,
         [](KrzProperty& p) {
             while (p.GetEnumCount() > 0) p.RemoveEnumValue(0);
         },
         [](const KrzProperty& p) { EXPECT_GT(p.GetEnumCount(), 1); }},
        {"property destroyed", false, [](KrzProperty& p) { EXPECT_TRUE(p.Destroy()); },
         [](const KrzProperty& p) {
             EXPECT_TRUE(p.GetFlag(kDeclared));
             EXPECT_TRUE(p.GetHandle().GetTable()->HasOwnEntry(p.GetHandle().GetId()));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool enumeration = c.enumeration;
        // Two of each class first, so that the next one would take what the last one found.
        KrzCamera* cameras[3] = {KrzCamera::Create(manager, "a"), KrzCamera::Create(manager, "b"), nullptr};
        KrzNode* nodes[3] = {KrzNode::Create(manager, "a"), KrzNode::Create(manager, "b"), nullptr};
        ASSERT_TRUE(cameras[0] && cameras[1] && nodes[0] && nodes[1]);
        KrzProperty cameraRow = cameras[1]->GetClassTemplateProperty().Find(enumeration ? "CameraProjectionType" : "Roll");
        KrzProperty nodeRow = nodes[1]->GetClassTemplateProperty().Find(enumeration ? "InheritType" : "AxisLen");
        ASSERT_TRUE(cameraRow.IsValid() && nodeRow.IsValid());
        c.change(cameraRow);
        c.change(nodeRow);
        cameras[2] = KrzCamera::Create(manager, "c");
        nodes[2] = KrzNode::Create(manager, "c");
        ASSERT_TRUE(cameras[2] && nodes[2]);
        const KrzProperty& cameraHandle = enumeration ? cameras[2]->CameraProjectionType : cameras[2]->Roll;
        const KrzProperty& nodeHandle = enumeration ? nodes[2]->InheritType : nodes[2]->AxisLen;
        ASSERT_TRUE(cameraHandle.IsValid() && nodeHandle.IsValid());
        EXPECT_STREQ(cameraHandle.GetNameText(), enumeration ? "CameraProjectionType" : "Roll");
        EXPECT_STREQ(nodeHandle.GetNameText(), enumeration ? "InheritType" : "AxisLen");
        c.expect(cameraHandle);
        c.expect(nodeHandle);
        // The template goes with its class's last object: the next case starts from a new one.
        for (KrzCamera* camera : cameras) camera->Destroy();
        for (KrzNode* node : nodes) node->Destroy();
    }
}

TEST_F(RepeatedDeclarationTest, ATemplateChangedAfterItsInstallFromTheBlueprintIsDeclaredAgainst)
{
    // The first scene builds the templates and leaves blueprints; later ones install them.
    KrzScene::Create(manager, "first")->Destroy();
    // Each round, on the installed template: one property gone and one made after the others,
    // declared, so that it holds as many entries as the install left under a higher limit. The
    // first round makes the same name again, at another id; the second another name.
    for (const char* added : {"Roll", "Other"}) {
        SCOPED_TRACE(added);
        KrzScene* made = KrzScene::Create(manager, "made");
        ASSERT_NE(made, nullptr);
        const KrzCamera* producer = made->GetSceneCameraSettings()->GetCameraProducerFront();
        ASSERT_NE(producer, nullptr);
        KrzProperty root = producer->GetClassTemplateProperty();
        KrzProperty roll = root.Find("Roll");
        ASSERT_TRUE(roll.IsValid());
        const std::int32_t oldId = roll.GetHandle().GetId();
        ASSERT_TRUE(roll.Destroy());
        KrzProperty made2 = KrzProperty::CreateOnPage(root, KrzGetBuiltInDataType(KrzBuiltInDataType::Number), added,
                                                      "", false, nullptr);
        ASSERT_TRUE(made2.IsValid());
        made2.ModifyFlag(kDeclared, true);
        ASSERT_NE(made2.GetHandle().GetId(), oldId);
        KrzCamera* camera = KrzCamera::Create(manager, "camera");
        ASSERT_NE(camera, nullptr);
        EXPECT_STREQ(camera->Roll.GetNameText(), "Roll");
        if (std::string(added) == "Roll") {
            EXPECT_EQ(camera->Roll.GetHandle().GetId(), made2.GetHandle().GetId());
        }
        ExpectHandles(*camera, kCameraMembers);
        camera->Destroy();
        made->Destroy();
    }
}

TEST_F(RepeatedDeclarationTest, AMaterialWhoseTemplateComesFromItsBlueprintReadsAsTheOneThatBuiltIt)
{
    // The first material of a class builds its template and leaves a blueprint; once the last
    // material went with the template, the next first one gets it from the blueprint.
    using Make = KrzSurfaceLambert* (*)(KrzManager*);
    const std::pair<const char*, Make> classes[] = {
        {"Lambert", [](KrzManager* m) { return KrzSurfaceLambert::Create(m, "material"); }},
        {"Phong", [](KrzManager* m) -> KrzSurfaceLambert* { return KrzSurfacePhong::Create(m, "material"); }},
    };
    for (const auto& [name, make] : classes) {
        SCOPED_TRACE(name);
        KrzSurfaceLambert* built = make(manager);
        ASSERT_NE(built, nullptr);
        const std::vector<std::string> expected = krztest::DescribeProperties(*built);
        EXPECT_STREQ(built->ShadingModel.GetString().Text(), name);
        built->Destroy();
        for (int round = 0; round < 2; ++round) {
            KrzSurfaceLambert* material = make(manager);
            ASSERT_NE(material, nullptr);
            EXPECT_EQ(krztest::DescribeProperties(*material), expected);
            // A second one alongside declares against that template as against a built one.
            KrzSurfaceLambert* second = make(manager);
            ASSERT_NE(second, nullptr);
            EXPECT_EQ(krztest::DescribeProperties(*second), expected);
            // A change on the template stays with this template alone: the next first material
            // reads the blueprint as the build left it.
            KrzProperty diffuse = material->GetClassTemplateProperty().Find("DiffuseColor");
            ASSERT_TRUE(diffuse.IsValid());
            diffuse.SetVector(KrzVectorTemplate3<double>{0.5, 0.25, 0.125});
            EXPECT_EQ(second->DiffuseColor.GetVector()[1], 0.25);
            second->Destroy();
            material->Destroy();
        }
    }
}

TEST_F(RepeatedDeclarationTest, GlobalSettingsMadeApartFromASceneReadAsTheOnesThatBuiltTheirTemplate)
{
    // A reader's temporary settings, made while no scene holds the class template: the first
    // builds it and leaves a blueprint, each later first one gets its template from it.
    const auto describe = [](KrzGlobalSettings& settings) {
        std::vector<std::string> state = krztest::DescribeProperties(settings);
        int sign = 0;
        state.push_back("up " + std::to_string(settings.GetAxisConvention().GetUpVector(sign)) + " " +
                        std::to_string(sign));
        state.push_back("unit " + std::to_string(settings.GetSceneUnit().GetScaleFactor()));
        state.push_back("time " + std::to_string(static_cast<int>(settings.GetTimeMode())));
        state.push_back("markers " + std::to_string(settings.GetTimeMarkerCount()) + " " +
                        std::to_string(settings.GetCurrentTimeMarker()));
        return state;
    };
    KrzGlobalSettings* built = KrzGlobalSettings::Create(manager, "TempGlobalSettings");
    ASSERT_NE(built, nullptr);
    const std::vector<std::string> expected = describe(*built);
    built->Destroy();
    ASSERT_FALSE(KrzGlobalSettings::ClassId.GetRootProperty()->IsValid());
    const detail::KrzClassBlueprints* prints = detail::KrzManagerBlueprints(manager, false);
    ASSERT_NE(prints, nullptr);
    EXPECT_TRUE(prints->Has(KrzGlobalSettings::ClassId));
    for (int round = 0; round < 2; ++round) {
        KrzGlobalSettings* settings = KrzGlobalSettings::Create(manager, "TempGlobalSettings");
        ASSERT_NE(settings, nullptr);
        EXPECT_EQ(describe(*settings), expected) << round;
        // A change on the installed template stays with it: the next one reads the blueprint.
        KrzProperty ambient = settings->GetClassTemplateProperty().Find("AmbientColor");
        ASSERT_TRUE(ambient.IsValid());
        ambient.SetVector(KrzVectorTemplate3<double>{0.5, 0.25, 0.125});
        settings->Destroy();
        EXPECT_FALSE(KrzGlobalSettings::ClassId.GetRootProperty()->IsValid());
    }
    // A scene's own settings read the same.
    KrzScene* scene = KrzScene::Create(manager, "scene");
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(scene->GetGlobalSettings(), nullptr);
    EXPECT_EQ(describe(*scene->GetGlobalSettings()), expected);
    scene->Destroy();
}

TEST_F(RepeatedDeclarationTest, EachClassAReadMakesReadsFromItsBlueprintAsTheObjectThatBuiltIt)
{
    // The classes the scene readers take from the blueprints: each first object made from an
    // installed template holds what the object that built the template held.
    const KrzClassInfo* const classes[] = {&KrzMesh::ClassId,      &KrzAnimStack::ClassId, &KrzAnimLayer::ClassId,
                                           &KrzAnimCurveNode::ClassId, &KrzLight::ClassId,    &KrzMarker::ClassId,
                                           &KrzFileTexture::ClassId};
    for (const KrzClassInfo* classId : classes) {
        SCOPED_TRACE(classId->GetName());
        std::vector<std::string> built;
        for (int round = 0; round < 3; ++round) {
            detail::KrzBlueprintScope scope(manager, &classId, 1);
            ASSERT_TRUE(scope.Prepared());
            KrzObject* object = manager->CreateObject(*classId, "object", nullptr, nullptr);
            ASSERT_NE(object, nullptr);
            scope.Finish(true);
            const std::vector<std::string> state = krztest::DescribeProperties(*object);
            if (round == 0) built = state;
            EXPECT_EQ(state, built) << round;
            object->Destroy();
            EXPECT_FALSE(classId->GetRootProperty()->IsValid());
        }
    }
}
