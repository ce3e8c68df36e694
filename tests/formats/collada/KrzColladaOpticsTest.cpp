// Cameras and lights.
#include "KrzColladaTestSupport.h"

#include "foundation/KrzColor.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzGlobalSettings.h"

using namespace krzsdk;

namespace {

using ColladaOpticsTest = krztest::ColladaTest;
using krztest::ColladaDocument;

// Builds one camera element: `common` lands inside technique_common, while `techniques` follows it
// as a sibling still inside optics. The strings are pasted in unescaped, so an id must already be
// valid as an XML attribute value.
std::string Camera(const char* id, const std::string& common, const std::string& techniques = "")
{
    return std::string("<camera id=\"") + id + "\"><optics><technique_common>" + common + "</technique_common>" +
           techniques + "</optics></camera>";
}

TEST_F(ColladaOpticsTest, CameraProjectionsAndFieldsOfView)
{
    const std::string cameras =
        "<library_cameras>" + Camera("vertical", "<perspective><yfov>45</yfov><znear>0.5</znear><zfar>500</zfar></perspective>") +
        Camera("horizontal", "<perspective><xfov>60</xfov><aspect_ratio>1.5</aspect_ratio></perspective>") +
        Camera("both", "<perspective><xfov>60</xfov><yfov>45</yfov></perspective>") +
        Camera("ortho", "<orthographic><xmag>10</xmag><bogus>1</bogus></orthographic>",
               "<technique profile=\"ANY\"><horizontal_aperture>1.2</horizontal_aperture><lens_squeeze>2</lens_squeeze>"
               "<other>1</other></technique>") +
        Camera("odd", "<fisheye><yfov>30</yfov></fisheye>") + "<camera id=\"bare\" name=\"Bare\"/></library_cameras>";
    std::string nodes;
    // Each camera gets its own node, whose id carries an "n-" prefix to keep it distinct from the
    // camera's: n-vertical instances #vertical.
    for (const char* id : {"vertical", "horizontal", "both", "ortho", "odd", "bare"}) {
        nodes += std::string("<node id=\"n-") + id + "\"><instance_camera url=\"#" + id + "\"/></node>";
    }
    ASSERT_TRUE(Read(ColladaDocument(cameras, nodes)));
    struct Expect {
        const char* node;
        double fieldOfView;
        std::int32_t apertureMode;
        std::int32_t projection;
    };
    // An untouched camera supplies the defaults, so the table below needs no hard-coded numbers
    // where the reader is expected to leave a property alone.
    KrzCamera* fresh = KrzCamera::Create(manager, "fresh");
    const double defaultFov = fresh->FieldOfView.GetDouble();
    const std::int32_t defaultMode = fresh->ApertureMode.GetEnum();
    // A lone yfov gives aperture mode 2 and a lone xfov mode 1. With both present the mode is 0
    // and neither 60 nor 45 is stored, so the field of view stays at its default. The unknown
    // fisheye type still has its yfov of 30 read and falls back to projection 0. The bare camera
    // has no row because it is checked separately at the end.
    const Expect expects[] = {{"n-vertical", 45, 2, 0}, {"n-horizontal", 60, 1, 0}, {"n-both", defaultFov, 0, 0},
                              {"n-ortho", defaultFov, defaultMode, 1}, {"n-odd", 30, 2, 0}};
    for (const Expect& e : expects) {
        SCOPED_TRACE(e.node);
        KrzCamera* camera = Node(e.node)->GetCamera();
        ASSERT_NE(camera, nullptr);
        EXPECT_DOUBLE_EQ(camera->FieldOfView.GetDouble(), e.fieldOfView);
        EXPECT_EQ(camera->ApertureMode.GetEnum(), e.apertureMode);
        EXPECT_EQ(camera->CameraProjectionType.GetEnum(), e.projection);
        // No camera in the document mentions a focus distance or an interest position, yet the
        // same two values are expected on all five.
        EXPECT_DOUBLE_EQ(camera->FocusDistance.GetDouble(), 5.0);
        EXPECT_DOUBLE_EQ(KrzVector4(camera->InterestPosition.GetVector()).z, -1.0);
    }
    KrzCamera* vertical = Node("n-vertical")->GetCamera();
    EXPECT_DOUBLE_EQ(vertical->GetNearPlane(), 0.5);
    EXPECT_DOUBLE_EQ(vertical->GetFarPlane(), 500.0);
    KrzCamera* horizontal = Node("n-horizontal")->GetCamera();
    // Only a ratio is given, so only ratios are checked: an aspect width of 3 would need a height
    // of 2, and the film size must follow the same 1.5.
    EXPECT_NEAR(horizontal->AspectHeight.GetDouble(), horizontal->AspectWidth.GetDouble() / 1.5, 1e-9);
    EXPECT_NEAR(horizontal->FilmWidth.GetDouble(), horizontal->FilmHeight.GetDouble() * 1.5, 1e-9);
    KrzCamera* ortho = Node("n-ortho")->GetCamera();
    // The xmag of 10 is taken as the zoom unchanged, while aperture and squeeze come from the
    // extra technique. Unknown elements in either place cost only a warning, and the values beside
    // them are still read.
    EXPECT_DOUBLE_EQ(ortho->OrthoZoom.GetDouble(), 10.0);
    EXPECT_DOUBLE_EQ(ortho->FilmWidth.GetDouble(), 1.2);
    EXPECT_DOUBLE_EQ(ortho->FilmSqueezeRatio.GetDouble(), 2.0);
    EXPECT_TRUE(Logged("Warning: Unrecognized camera parameter: bogus"));
    EXPECT_TRUE(Logged("Warning: Unrecognized camera technique parameter: other"));
    EXPECT_TRUE(Logged("Warning: Unknown camera type: fisheye. Camera type will be set to Perspective."));
    // A camera without optics is still made, named and attached.
    ASSERT_NE(Node("n-bare")->GetCamera(), nullptr);
    // The name attribute wins over the id, which is "bare" in lower case. The missing optics is
    // logged as an error although Read has already returned true.
    EXPECT_STREQ(Node("n-bare")->GetCamera()->GetName(), "Bare");
    EXPECT_TRUE(Logged("ERROR: No <optics> element found for camera element with ID \"bare\"."));
}

TEST_F(ColladaOpticsTest, LightsTypesColoursAnglesAndIntensity)
{
    const std::string lights =
        "<library_lights><light id=\"spot\" name=\"Spot\"><technique_common><spot><color>0.5 0.25 1</color>"
        "<falloff_angle>30</falloff_angle><falloff_exponent>2</falloff_exponent></spot></technique_common>"
        "<technique profile=\"QUILLAN\"><intensity>1.2</intensity><shadow>1</shadow></technique></light>"
        "<light id=\"sun\"><technique_common><directional><color>1 1 1</color></directional></technique_common></light>"
        "<light id=\"amb\"><technique_common><ambient><color>0.2 0.2 0.2</color></ambient></technique_common></light>"
        "<light id=\"odd\"><technique_common><laser/></technique_common></light><light id=\"none\"/></library_lights>";
    // Nodes c and d share the ambient light on purpose: the colour sum checked below needs two
    // instances of it.
    const std::string nodes = "<node id=\"a\"><instance_light url=\"#spot\"/></node><node id=\"b\"><instance_light url=\"#sun\"/></node>"
                              "<node id=\"c\"><instance_light url=\"#amb\"/></node><node id=\"d\"><instance_light url=\"#amb\"/></node>"
                              "<node id=\"e\"><instance_light url=\"#odd\"/></node><node id=\"f\"><instance_light url=\"#none\"/></node>";
    ASSERT_TRUE(Read(ColladaDocument(lights, nodes)));
    KrzLight* spot = Node("a")->GetLight();
    ASSERT_NE(spot, nullptr);
    EXPECT_STREQ(spot->GetName(), "Spot");
    EXPECT_EQ(spot->LightType.GetEnum(), 2);
    // The falloff angle is stored as it stands, but the intensity is scaled by 100, so 1.2 becomes
    // 120. The unsupported exponent and shadow elements are only logged.
    EXPECT_DOUBLE_EQ(spot->OuterAngle.GetDouble(), 30.0);
    EXPECT_DOUBLE_EQ(spot->Intensity.GetDouble(), 120.0);
    EXPECT_DOUBLE_EQ(KrzVector4(spot->Color.GetVector()).y, 0.25);
    EXPECT_TRUE(Logged("Warning: Unsupported light attribute <falloff_exponent> on light \"spot\""));
    EXPECT_TRUE(Logged("Warning: Unsupported light parameter (QUILLAN technique): <shadow> on light element \"spot\""));
    EXPECT_EQ(Node("b")->GetLight()->LightType.GetEnum(), 1);
    // The ambient light is read once per instance and adds its colour each time.
    const KrzColor ambient = scene->GetGlobalSettings()->GetAmbientColor();
    // Two instances of 0.2 add up to 0.4 in each colour component, while the fourth component
    // stays at 1 and is not accumulated.
    EXPECT_NEAR(ambient[0], 0.4, 1e-9);
    EXPECT_NEAR(ambient[2], 0.4, 1e-9);
    EXPECT_DOUBLE_EQ(ambient[3], 1.0);
    // Ambient light ends up in the global settings, so its node carries no light attribute. An
    // unknown type such as laser leaves its node without one too.
    EXPECT_EQ(Node("c")->GetLight(), nullptr);
    EXPECT_EQ(Node("e")->GetLight(), nullptr);
    EXPECT_TRUE(Logged("Warning: Unknown light type: laser"));
    EXPECT_TRUE(Logged("ERROR: No <technique_common> element found for light element \"none\"."));
}

} // namespace
