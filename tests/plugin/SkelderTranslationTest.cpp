// Translation into the graphics system: the translator wrapper's settings, units and null
// environments; cameras applied to a preview camera (which ones, the view, the projection
// adjustments, the target distance); lights placed at their nodes in the graphic scheme; the
// environment.
#include "KrzAssetTestSupport.h"

#include "Skelder/GlimmetTranslatorWrapper.h"
#include "Skelder/SkelderLoader.h"

#include "Quv_VisAPI/ModelConverter.h"
#include "Quv_Visualization/TpxGraphicsShare.h"

#include "foundation/math/KrzGeneralMatrix.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/scene/KrzCamera.h"

#include <cmath>

namespace {

using namespace assettest;
using krzsdk::KrzNode;
using Float3 = Tpx::Objects::Float3;

// Wrappers and loaders in these tests all get this one shared device, which is why the wrapper
// test can compare its address.
Tpx::Devices::AVirtualDevice& Device() { return kiv::TpxGraphicsShare::Instance().device(); }

// Records what the loader sets, matrices as their values at the time of the call.
class RecordingCamera : public SkelderPreviewCamera {
public:
    // The values are copied because the matrix belongs to the caller, so a later change to it
    // cannot alter an earlier record.
    void SetViewMatrix(Tpx::Objects::SharedMatrix* matrix) override { views.push_back(matrix->values()); }
    void SetProjectionMatrix(Tpx::Objects::SharedMatrix* matrix) override { projections.push_back(matrix->values()); }
    // The eye is whatever the test has stored in the array; it is not worked out from the recorded
    // view matrix. A test that expects a target distance has to set it first.
    void GetEyePosition(float& x, float& y, float& z) const override
    {
        x = eye[0];
        y = eye[1];
        z = eye[2];
    }
    void SetTargetDistance(float value) override { distances.push_back(value); }

    // Each setter call appends one entry, so the sizes of these vectors count calls and the index
    // gives their order.
    std::vector<std::array<float, 16>> views;
    std::vector<std::array<float, 16>> projections;
    std::vector<float> distances;
    float eye[3] = {0.0f, 0.0f, 0.0f};
};

// p * M for a row-vector point.
std::array<float, 3> Transform(const std::array<float, 16>& m, float x, float y, float z)
{
    std::array<float, 3> out{};
    // The flat array is read as four rows of four, with the translation in elements 12 to 14. The
    // fourth column is ignored and nothing is divided by w, so the result is right for view
    // matrices but not for a perspective projection.
    for (int c = 0; c < 3; ++c) out[c] = x * m[c] + y * m[4 + c] + z * m[8 + c] + m[12 + c];
    return out;
}

// The tolerance of 1e-5 absorbs float rounding from the rotations; the failing component's index
// is printed.
void ExpectNear(const std::array<float, 3>& actual, const std::array<float, 3>& expected)
{
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-5) << i;
}

void ExpectNear(const Float3& actual, const Float3& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-5);
    EXPECT_NEAR(actual.y, expected.y, 1e-5);
    EXPECT_NEAR(actual.z, expected.z, 1e-5);
}

class SkelderTranslationTest : public AssetTest {
protected:
    void SetUp() override
    {
        AssetTest::SetUp();
        m_builder = std::make_unique<SceneBuilder>();
    }
    void TearDown() override
    {
        // The builder goes before the base class tears down, the reverse of the order in SetUp.
        m_builder.reset();
        // The wrapper test sets this folder on a handler that is reached through a static call and
        // outlives the fixture, so it is set again here to keep that path from carrying over into
        // later tests.
        Tpx::Devices::Sys::FileHandler().SetFolder("");
        AssetTest::TearDown();
    }
    // A loader set up with the recording camera (the builder's manager is the default one).
    std::unique_ptr<SkelderLoader> Loader(SkelderPreviewCamera* camera, std::int32_t width = 0, std::int32_t height = 0)
    {
        auto loader = std::make_unique<SkelderLoader>(Device(), kiv::EffectDefinition(), width, height, false);
        // Setup takes the camera as a plain pointer. The tests keep their own Ref, declared before
        // the loader, so the camera outlives it.
        loader->Setup(nullptr, camera, nullptr);
        return loader;
    }
    // The camera hangs on a node of the same name, which tests reach through GetNode() to place
    // it.
    krzsdk::KrzCamera* Camera(const char* name)
    {
        auto* camera = krzsdk::KrzCamera::Create(m_builder->manager, name);
        m_builder->Node(name, camera);
        return camera;
    }

    std::unique_ptr<SceneBuilder> m_builder;
};

TEST_F(SkelderTranslationTest, TheWrapperConfiguresItsTranslatorOnceAndForwards)
{
    // The folder has to be set before a wrapper is built, because the library path in the settings
    // log is this folder followed by the file name.
    Tpx::Devices::Sys::FileHandler().SetFolder("/opt/tpx/");
    for (const bool flag : {false, true}) {
        GlimmetTranslatorWrapper wrapper(Device(), flag);
        // The log is compared as a whole, so an extra, repeated or reordered setting fails too.
        // The third setting is the inverse of the constructor's flag: true gives "third=0".
        EXPECT_EQ(wrapper.Translator().SettingsLog(),
                  (std::vector<std::string>{"first=1", "second=0", "library=/opt/tpx/TpxFragmentsLibrary-3_0.tpxf",
                                            std::string("third=") + (flag ? "0" : "1")}));
        // The setting flag stays false for both constructor arguments; only the construction flag
        // follows the argument.
        EXPECT_FALSE(wrapper.GetSettingFlag());
        EXPECT_EQ(wrapper.GetConstructionFlag(), flag);
        EXPECT_EQ(&wrapper.GetDevice(), &Device());
    }
    Translator::SetResponse(L"Brick", BasicMaterial(0.5f, 0.5f, 0.5f));
    Translator::SetResponse(L"Lamp", Kind(Translator::Kind::BasicLight));
    Translator::SetResponse(L"Fog", Kind(Translator::Kind::SceneEffect));
    AssetInstance* brick = new AssetInstance(L"Brick", L"", L"material");
    AssetInstance* lamp = new AssetInstance(L"Lamp", L"", L"light");
    AssetInstance* fog = new AssetInstance(L"Fog", L"", L"environment");
    {
        // The wrapper lives in its own block so that it is gone before the assets are released at
        // the end.
        GlimmetTranslatorWrapper wrapper(Device(), false);
        qsv::IDesignPropertyUnits::teType metres = qsv::IDesignPropertyUnits::DUT_METERS;
        qsv::IDesignPropertyUnits::teType feet = qsv::IDesignPropertyUnits::DUT_DECIMAL_FEET;
        wrapper.SetSceneUnit(metres);
        EXPECT_NE(dynamic_cast<Tpx::Devices::BasicMaterialEffectInstance*>(wrapper.TranslateMaterial(*brick)), nullptr);
        wrapper.SetSceneUnit(feet);
        EXPECT_NE(dynamic_cast<Tpx::Devices::BasicLightInstance*>(wrapper.TranslateLight(*lamp)), nullptr);
        // A call uses the unit in force when it is made: metres for the brick, feet for the lamp.
        // The check comes before any further translation, so the list holds exactly these two
        // calls.
        EXPECT_EQ(wrapper.Translator().UnitsOfCalls(),
                  (std::vector<qsv::IDesignPropertyUnits::teType>{qsv::IDesignPropertyUnits::DUT_METERS,
                                                                  qsv::IDesignPropertyUnits::DUT_DECIMAL_FEET}));
        EXPECT_NE(wrapper.TranslateSceneEffect(*fog), nullptr);
        // What the translator cannot translate comes back null, as does every environment.
        EXPECT_EQ(wrapper.TranslateMaterial(*lamp), nullptr);
        EXPECT_EQ(wrapper.TranslateLight(*brick), nullptr);
        EXPECT_EQ(wrapper.TranslateSceneEffect(*brick), nullptr);
        // The three assets cover each kind that has a response, and the scene variant is tried
        // with both values of its flag, so neither can make an environment appear.
        for (AssetInstance* asset : {brick, lamp, fog}) {
            EXPECT_EQ(wrapper.TranslateEnvironmentReflection(*asset), nullptr);
            EXPECT_EQ(wrapper.TranslateEnvironmentScene(*asset, true), nullptr);
            EXPECT_EQ(wrapper.TranslateEnvironmentScene(*asset, false), nullptr);
        }
        // The count is 2 because the failed attempt on the lamp counts as well as the brick;
        // light, effect and environment calls add nothing to it.
        EXPECT_EQ(wrapper.Translator().MaterialCalls(), 2);
    }
    for (AssetInstance* asset : {brick, lamp, fog}) asset->Release();
}

TEST_F(SkelderTranslationTest, TheFirstCameraAndALaterEditorPreviewCameraAreApplied)
{
    krzsdk::KrzCamera* a = Camera("A");
    krzsdk::KrzCamera* preview = Camera("EditorPreviewCamera");
    krzsdk::KrzCamera* b = Camera("B");
    {
        auto loader = Loader(nullptr);
        // Without a preview camera there is nothing to apply to, so even the first camera is
        // refused.
        EXPECT_FALSE(loader->ApplyCamera(a, "A"));
    }
    Tpx::Objects::Ref<RecordingCamera> camera(new RecordingCamera());
    auto loader = Loader(camera.get());
    // A null camera is refused without using up the place of the first camera: A is still accepted
    // on the next line.
    EXPECT_FALSE(loader->ApplyCamera(nullptr, "A"));
    EXPECT_TRUE(loader->ApplyCamera(a, "A"));
    EXPECT_TRUE(loader->ApplyCamera(preview, "EditorPreviewCamera"));
    // B is neither the first camera nor named as the editor's preview camera, so it is refused.
    // The next call shows that a null name is tolerated and refused in the same way.
    EXPECT_FALSE(loader->ApplyCamera(b, "B"));
    EXPECT_FALSE(loader->ApplyCamera(b, nullptr));
    EXPECT_EQ(camera->views.size(), 2u);
    // Each accepted camera sends two projections but one view and one distance, so two cameras
    // give 4, 2 and 2. The refused calls have sent nothing.
    EXPECT_EQ(camera->projections.size(), 4u);
    EXPECT_EQ(camera->distances.size(), 2u);
    // A new set-up starts over.
    loader->Setup(nullptr, camera.get(), nullptr);
    EXPECT_TRUE(loader->ApplyCamera(b, "B"));
}

TEST_F(SkelderTranslationTest, ACameraGivesViewProjectionAndTargetDistance)
{
    krzsdk::KrzCamera* perspective = Camera("perspective");
    perspective->GetNode()->LclTranslation.SetAs(krzsdk::KrzVectorTemplate3<double>(1.0, 2.0, 3.0));
    // From (1, 2, 3) to (4, 6, 3) the offset is (3, 4, 0), whose length is the 5 expected as
    // target distance below.
    perspective->InterestPosition.SetAs(krzsdk::KrzVectorTemplate3<double>(4.0, 6.0, 3.0));
    krzsdk::KrzCamera* orthographic = Camera("orthographic");
    orthographic->CameraProjectionType.SetEnum(1);
    for (krzsdk::KrzCamera* camera : {perspective, orthographic}) {
        Tpx::Objects::Ref<RecordingCamera> target(new RecordingCamera());
        target->eye[0] = 1.0f;
        target->eye[1] = 2.0f;
        target->eye[2] = 3.0f;
        // Each camera gets a fresh loader and is therefore the first one applied; with a shared
        // loader the second would be refused.
        auto loader = Loader(target.get(), 200, 100);
        ASSERT_TRUE(loader->ApplyCamera(camera, camera->GetName()));
        ASSERT_EQ(target->projections.size(), 2u);
        const bool isPerspective = camera == perspective;
        if (isPerspective) {
            // The camera's position goes to the origin and its view direction (the node's X axis) to +Z.
            ExpectNear(Transform(target->views[0], 1.0f, 2.0f, 3.0f), {0.0f, 0.0f, 0.0f});
            // One unit along X from the eye lands on +Z, although the interest point lies towards
            // (3, 4, 0). The interest thus sets the distance but does not turn the view.
            ExpectNear(Transform(target->views[0], 2.0f, 2.0f, 3.0f), {0.0f, 0.0f, 1.0f});
            ExpectNear(Transform(target->views[0], 1.0f, 3.0f, 3.0f), {0.0f, 1.0f, 0.0f});
            EXPECT_FLOAT_EQ(target->distances.at(0), 5.0f);
        }
        // First the camera's own projection, then the one adjusted to the device's depth range.
        const Tpx::Objects::ADevMatrix own =
            SkelderLoader::toDeviceMatrix(camera->ComputeProjectionMatrix(200, 100, true));
        EXPECT_EQ(target->projections[0], own.values());
        std::array<float, 16> adjusted = own.values();
        if (isPerspective) {
            // The new terms put depth between 0 and 1 with w equal to z. For example, 10 and 14
            // holding -1.5 and -2.5 become 1.25 and -1.25: z = 1 then gives depth 0, and z = 5
            // gives (6.25 - 1.25) / 5 = 1.
            adjusted[10] = 0.5f - 0.5f * adjusted[10];
            adjusted[11] = 1.0f;
            adjusted[14] = 0.5f * adjusted[14];
            adjusted[15] = 0.0f;
            // Negating the first row mirrors x. The orthographic branch leaves that row alone.
            for (int i = 0; i < 4; ++i) adjusted[i] = -adjusted[i];
        } else {
            adjusted[10] = -0.5f * adjusted[10];
            adjusted[11] = 0.0f;
            adjusted[14] = 0.5f * (1.0f - adjusted[14]);
            adjusted[15] = 1.0f;
        }
        EXPECT_EQ(target->projections[1], adjusted) << camera->GetName();
        EXPECT_NE(own.values()[0], 0.0f);  // a real projection, not the identity of a failed one
    }
}

TEST_F(SkelderTranslationTest, LightsArePlacedAtTheirNodesInTheScheme)
{
    Translator::SetResponse(L"Photo", Kind(Translator::Kind::PhotometricLight));
    Translator::SetResponse(L"Basic", Kind(Translator::Kind::BasicLight));
    AssetInstance* photo = new AssetInstance(L"Photo", L"", L"light");
    AssetInstance* basic = new AssetInstance(L"Basic", L"", L"light");
    AssetInstance* unknown = new AssetInstance(L"Unknown", L"", L"light");
    KrzNode* origin = m_builder->Node("origin", krzsdk::KrzLight::Create(m_builder->manager, "origin"));
    KrzNode* placed = m_builder->Node("placed", krzsdk::KrzLight::Create(m_builder->manager, "placed"));
    placed->LclTranslation.SetAs(krzsdk::KrzVectorTemplate3<double>(5.0, 6.0, 7.0));
    placed->LclRotation.SetAs(krzsdk::KrzVectorTemplate3<double>(90.0, 0.0, 0.0));
    {
        auto loader = Loader(nullptr);
        Tpx::Devices::GraphicScheme* scheme = loader->GraphicScheme();
        // AddLight returns true even when the asset has no translation, so its result does not
        // tell whether an instance was added; the count does.
        EXPECT_TRUE(loader->AddLight(origin, *unknown));
        EXPECT_EQ(scheme->InstanceCount(), 0u);
        const struct {
            KrzNode* node;
            Float3 position, direction, up;
        } cases[] = {
            {origin, {0, 0, 0}, {0, -1, 0}, {0, 0, 1}},
            {nullptr, {0, 0, 1}, {0, 0, -1}, {0, 1, 0}},
            {placed, {5, 6, 7}, {0, 0, -1}, {0, -1, 0}},  // turned 90 degrees about X: Y becomes Z
        };
        // An unrotated node shines along -Y with Z up. Turning it 90 degrees about X takes -Y to
        // -Z and Z to -Y, as the last row expects. Without a node the expected placement differs
        // from that of a node at the origin, so null must not be treated as an identity transform.
        for (const auto& c : cases) {
            EXPECT_TRUE(loader->AddLight(c.node, *photo));
            // The newest light is taken from the end of the scheme, which relies on instances
            // being appended in the order they are added.
            auto* light = dynamic_cast<Tpx::Devices::PhotometricLightInstance*>(scheme->InstanceAt(scheme->InstanceCount() - 1));
            ASSERT_NE(light, nullptr);
            SCOPED_TRACE(c.node != nullptr ? c.node->GetName() : "no node");
            ExpectNear(light->LightObject().Position(), c.position);
            ExpectNear(light->LightObject().Direction(), c.direction);
            ExpectNear(light->LightObject().Up(), c.up);
            EXPECT_EQ(light->LightObject().Intensity(), 1500.0f);
        }
        // A basic light gets its placement and colours on the light itself.
        EXPECT_TRUE(loader->AddLight(placed, *basic));
        auto* light = dynamic_cast<Tpx::Devices::BasicLightInstance*>(scheme->InstanceAt(scheme->InstanceCount() - 1));
        ASSERT_NE(light, nullptr);
        ExpectNear(light->Properties().position, {5, 6, 7});
        ExpectNear(light->Properties().direction, {0, 0, -1});
        ExpectNear(light->Properties().color, {10.425f, 9.835f, 10.335f});
        ExpectNear(light->Properties().specularColor, {10.425f, 9.835f, 10.335f});
        // Three photometric lights and one basic light make 4; the unknown asset has left no
        // entry.
        EXPECT_EQ(scheme->InstanceCount(), 4u);
        // Every instance is held by the scheme beside the translator.
        EXPECT_EQ(light->RefCount(), 2);
    }
    for (AssetInstance* asset : {photo, basic, unknown}) asset->Release();
}

TEST_F(SkelderTranslationTest, EnvironmentsTranslateToNothing)
{
    // The asset could be translated as a scene effect, so the zero call count below shows that
    // applying an environment does not fall back on that route.
    Translator::SetResponse(L"Sky", Kind(Translator::Kind::SceneEffect));
    AssetInstance* sky = new AssetInstance(L"Sky", L"", L"environment");
    auto loader = Loader(nullptr);
    // A null environment is accepted and, like the real one, leaves the scheme empty.
    loader->ApplyEnvironment(nullptr);
    loader->ApplyEnvironment(sky);
    EXPECT_EQ(loader->GraphicScheme()->InstanceCount(), 0u);
    EXPECT_EQ(loader->Environment(), nullptr);
    EXPECT_EQ(loader->Translator()->Translator().SceneEffectCalls(), 0);
    sky->Release();
}

} // namespace
