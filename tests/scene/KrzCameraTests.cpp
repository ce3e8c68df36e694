/*
 * Checks the camera from its property declarations up to the picture it computes. Cameras start
 * out reading shared class defaults and hold a value of their own once written, which is what the
 * copy and reset tests follow. The setters keep related values in step and clamp them, while tests
 * that need an unusable value write to the property directly. The computing tests build on each
 * other's results: aperture and focal length give the projection, position and interest give the
 * view, and frustum tests and screen rays use both. Many expected numbers derive from the default
 * lens, film size and clipping planes, so changing a default breaks tests beyond the one that
 * lists the defaults.
 */
#include "foundation/math/KrzGeneralMatrix.h"
#include "objects/KrzDataType.h"
#include "objects/KrzTextList.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzShading.h"

#include "KrzSceneTestSupport.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace krzsdk;
using krztest::ExpectXYZ;

namespace {

// Cameras are created straight from the manager, without a scene or a node unless a test adds
// them. Such a camera takes its place from its own "Position" property.
class CameraTest : public krztest::SceneTest {
protected:
    KrzCamera* NewCamera(const char* name = "camera") { return KrzCamera::Create(manager, name); }
};

// Declaration order after the base's "Color": the order writers meet the properties in.
const char* const kNames[105] = {
    "Position", "UpVector", "InterestPosition", "Roll", "OpticalCenterX", "OpticalCenterY", "BackgroundColor",
    "TurnTable", "DisplayTurnTableIcon", "UseMotionBlur", "UseRealTimeMotionBlur", "Motion Blur Intensity",
    "AspectRatioMode", "AspectWidth", "AspectHeight", "PixelAspectRatio", "FilmOffsetX", "FilmOffsetY", "FilmWidth",
    "FilmHeight", "FilmAspectRatio", "FilmSqueezeRatio", "FilmFormatIndex", "PreScale", "FilmTranslateX",
    "FilmTranslateY", "FilmRollPivotX", "FilmRollPivotY", "FilmRollValue", "FilmRollOrder", "ApertureMode", "GateFit",
    "FieldOfView", "FieldOfViewX", "FieldOfViewY", "FocalLength", "CameraFormat", "UseFrameColor", "FrameColor",
    "ShowName", "ShowInfoOnMoving", "ShowGrid", "ShowOpticalCenter", "ShowAzimut", "ShowTimeCode", "ShowAudio",
    "AudioColor", "NearPlane", "FarPlane", "AutoComputeClipPanes", "ViewCameraToLookAt", "ViewFrustumNearFarPlane",
    "ViewFrustumBackPlaneMode", "BackPlaneDistance", "BackPlaneDistanceMode", "ViewFrustumFrontPlaneMode",
    "FrontPlaneDistance", "FrontPlaneDistanceMode", "LockMode", "LockInterestNavigation", "BackPlateFitImage",
    "BackPlateCrop", "BackPlateCenter", "BackPlateKeepRatio", "BackgroundAlphaTreshold", "ShowBackplate",
    "BackPlaneOffsetX", "BackPlaneOffsetY", "BackPlaneRotation", "BackPlaneScaleX", "BackPlaneScaleY",
    "Background Texture", "FrontPlateFitImage", "FrontPlateCrop", "FrontPlateCenter", "FrontPlateKeepRatio",
    "Foreground Opacity", "ShowFrontplate", "FrontPlaneOffsetX", "FrontPlaneOffsetY", "FrontPlaneRotation",
    "FrontPlaneScaleX", "FrontPlaneScaleY", "Foreground Texture", "DisplaySafeArea", "DisplaySafeAreaOnRender",
    "SafeAreaDisplayStyle", "SafeAreaAspectRatio", "Use2DMagnifierZoom", "2D Magnifier Zoom", "2D Magnifier X",
    "2D Magnifier Y", "CameraProjectionType", "OrthoZoom", "UseRealTimeDOFAndAA", "UseDepthOfField", "FocusSource",
    "FocusAngle", "FocusDistance", "UseAntialiasing", "AntialiasingIntensity", "AntialiasingMethod",
    "UseAccumulationBuffer", "FrameSamplingCount", "FrameSamplingType",
};

KrzVector4 Vec(const KrzProperty& property)
{
    return KrzVector4(property.GetVector());
}

// Every property of `b` as `a` has it: same name, value, own-or-inherited state and flags.
void ExpectSamePropertyStates(const KrzCamera& a, const KrzCamera& b)
{
    // The two property lists are walked in step, so a difference in order shows up as a wrong
    // name. The second cursor advances at the end of the loop body, after the checks.
    KrzProperty theirs = b.GetFirstProperty();
    for (KrzProperty mine = a.GetFirstProperty(); mine.IsValid(); mine = a.GetNextProperty(mine)) {
        ASSERT_TRUE(theirs.IsValid()) << mine.GetNameText();
        SCOPED_TRACE(mine.GetNameText());
        EXPECT_STREQ(mine.GetNameText(), theirs.GetNameText());
        // A reference property holds connections rather than a value, so just its name, inherit
        // state and flags are compared.
        if (mine.GetType() != KrzTypeCode::Reference) {
            EXPECT_TRUE(mine.CompareValue(theirs));
        }
        // 0 means the property holds its own value, 1 that it reads the class default. Equal
        // values alone would not tell these apart.
        EXPECT_EQ(mine.GetValueInheritType(), theirs.GetValueInheritType());
        EXPECT_EQ(mine.GetFlags(), theirs.GetFlags());
        theirs = b.GetNextProperty(theirs);
    }
    // Catches extra properties at the end of `b`, which the loop over `a` can't see.
    EXPECT_FALSE(theirs.IsValid());
}

} // namespace

TEST_F(CameraTest, DeclaresItsPropertiesInOrderWithTypesFlagsAndLimits)
{
    KrzCamera* camera = NewCamera();
    ASSERT_NE(camera, nullptr);
    std::vector<std::string> names;
    for (KrzProperty p = camera->GetFirstProperty(); p.IsValid(); p = camera->GetNextProperty(p)) names.push_back(p.GetNameText());
    // The 105 names above plus "Color" from the base class.
    ASSERT_EQ(names.size(), 106u);
    EXPECT_EQ(names[0], "Color");
    // The list starts one place later in the camera, after "Color".
    for (int i = 0; i < 105; ++i) EXPECT_EQ(names[static_cast<std::size_t>(i) + 1], kNames[i]) << i;

    struct TypeCase {
        // A pointer to the camera's own member, so the table is valid only as long as that camera.
        const KrzProperty* property;
        const char* type;
        bool animatable;
    } types[] = {
        {&camera->Position, "Vector", true},         {&camera->BackgroundColor, "Color", true},
        {&camera->Roll, "Roll", true},               {&camera->OpticalCenterY, "OpticalCenterY", true},
        {&camera->FieldOfView, "FieldOfView", true}, {&camera->FieldOfViewY, "FieldOfViewY", true},
        {&camera->FocalLength, "Number", true},      {&camera->MotionBlurIntensity, "Number", true},
        {&camera->AspectWidth, "Number", false},     {&camera->FilmWidth, "Number", false},
        {&camera->UseRealTimeMotionBlur, "Bool", false}, {&camera->FrameSamplingCount, "Integer", false},
        {&camera->GateFit, "Enum", false},           {&camera->BackgroundTexture, "object", false},
        {&camera->FrameColor, "Color", false},       {&camera->AudioColor, "Vector", false},
        {&camera->_2DMagnifierZoom, "Number", true}, {&camera->FrontPlaneScaleY, "Number", true},
        {&camera->OrthoZoom, "Number", false},
    };
    for (const TypeCase& c : types) {
        EXPECT_STREQ(c.property->GetPropertyDataType().GetName(), c.type) << c.property->GetNameText();
        EXPECT_TRUE(c.property->GetFlag(0x1)) << c.property->GetNameText();
        // Bit 0x2 marks a property that can be animated. It must be absent where the table says
        // false, so the two values are compared instead of just testing for the bit.
        EXPECT_EQ(c.property->GetFlag(0x2), c.animatable) << c.property->GetNameText();
    }

    struct LimitCase {
        const KrzProperty* property;
        double lower, upper;
    } limits[] = {{&camera->PixelAspectRatio, 0.05, 20},   {&camera->FieldOfView, 1, 179},
                  {&camera->FieldOfViewX, 1, 179},         {&camera->FieldOfViewY, 1, 179},
                  {&camera->NearPlane, 0.001, 600000},     {&camera->FarPlane, 0.001, 600000}};
    for (const LimitCase& c : limits) {
        // Both limits must exist before their values mean anything, hence the assertion.
        ASSERT_TRUE(c.property->HasLowerLimit() && c.property->HasUpperLimit()) << c.property->GetNameText();
        EXPECT_EQ(c.property->GetLowerLimit(), c.lower) << c.property->GetNameText();
        EXPECT_EQ(c.property->GetUpperLimit(), c.upper) << c.property->GetNameText();
    }
    // The focal length has no declared range, so an unusable one can be stored, and the projection
    // has to cope with it.
    EXPECT_FALSE(camera->FocalLength.HasLowerLimit());

    KrzTextList words;
    camera->GetTypeWords(words);
    ASSERT_EQ(words.GetCount(), 1);
    EXPECT_STREQ(words.GetTextAt(0), "Camera");
    EXPECT_EQ(camera->GetAttributeKind(), KrzNodeAttributeKind::Camera);
}

TEST_F(CameraTest, ClassDefaultsHoldBitForBit)
{
    KrzCamera* camera = NewCamera();
    // The first camera builds the template page, a second one reads through to it.
    KrzCamera* second = NewCamera("second");
    // The checks run on both cameras, because one that builds the defaults and one that finds them
    // ready must read the same bits. Exact comparison is intended throughout.
    for (KrzCamera* c : {camera, second}) {
        EXPECT_EQ(c->FieldOfView.GetDouble(), 25.114999771118164);
        // The default is the float 25.115f widened to double, which is not the double 25.115;
        // retyping it as 25.115 would change the stored bits.
        EXPECT_EQ(c->FieldOfView.GetDouble(), static_cast<double>(25.115f));
        // This is the focal length that belongs to a 25.115 degree view on the default film
        // height, so the two defaults agree.
        EXPECT_EQ(c->FocalLength.GetDouble(), 34.89327621672628);
        EXPECT_EQ(c->FieldOfViewX.GetDouble(), 40.0);
        EXPECT_EQ(c->FieldOfViewY.GetDouble(), 40.0);
        EXPECT_EQ(c->FilmAspectRatio.GetDouble(), 0.816 / 0.612);
        EXPECT_EQ(c->FilmAspectRatio.GetDouble(), 1.3333333333333333);
        EXPECT_EQ(c->SafeAreaAspectRatio.GetDouble(), 1.33333333333333);
        // The safe area ratio is a decimal cut off after 14 threes, about 3e-15 below 4 / 3.
        // Replacing it by the division, as in the film ratio above, would change it.
        EXPECT_NE(c->SafeAreaAspectRatio.GetDouble(), 4.0 / 3.0);
        EXPECT_EQ(c->AntialiasingIntensity.GetDouble(), 0.77777);
    }
    EXPECT_EQ(camera->GetApertureMode(), 2);
    EXPECT_EQ(camera->GetFormat(), 0);
    EXPECT_EQ(camera->GetAspectRatioMode(), 0);
    EXPECT_EQ(camera->AspectWidth.GetDouble(), 320.0);
    EXPECT_EQ(camera->AspectHeight.GetDouble(), 200.0);
    EXPECT_EQ(camera->GetNearPlane(), 10.0);
    EXPECT_EQ(camera->GetFarPlane(), 4000.0);
    EXPECT_EQ(camera->GetApertureWidth(), 0.816);
    EXPECT_EQ(camera->GetApertureHeight(), 0.612);
    ExpectXYZ(Vec(camera->UpVector), 0, 1, 0, 0);
    ExpectXYZ(Vec(camera->BackgroundColor), 0.63, 0.63, 0.63, 0);
    ExpectXYZ(Vec(camera->FrameColor), 0.3, 0.3, 0.3, 0);
    ExpectXYZ(Vec(camera->AudioColor), 0, 1, 0, 0);
    EXPECT_TRUE(camera->UseRealTimeMotionBlur.GetBool());
    EXPECT_FALSE(camera->GetBackPlateFitImage());
    EXPECT_TRUE(camera->GetFrontPlateFitImage());
    EXPECT_TRUE(camera->GetBackPlateCenter());
    EXPECT_TRUE(camera->ShowAzimut.GetBool());
    EXPECT_FALSE(camera->ShowOpticalCenter.GetBool());
    EXPECT_EQ(camera->GetBackgroundAlphaTreshold(), 0.5);
    // Enumerations are stored as indices into their lists; 2 stands for "When Media" here.
    EXPECT_EQ(camera->GetViewFrustumBackPlaneMode(), 2);
    EXPECT_EQ(camera->GetFrontPlaneDistanceMode(), 1);
    EXPECT_EQ(camera->SafeAreaDisplayStyle.GetEnum(), 1);
    EXPECT_EQ(camera->FrameSamplingType.GetEnum(), 1);
    EXPECT_EQ(camera->FrameSamplingCount.GetInt(), 7);
    EXPECT_EQ(camera->_2DMagnifierX.GetDouble(), 50.0);
    EXPECT_EQ(camera->FocusDistance.GetDouble(), 200.0);
    EXPECT_EQ(camera->GetBackPlaneDistanceMode(), 1);
    EXPECT_EQ(camera->BackPlaneDistance.GetDouble(), 4000.0);
    // No value of its own until written.
    EXPECT_FALSE(second->FieldOfView.IsValueModified());
    // A name that was never set is null, so callers have to test for it before using it as text.
    EXPECT_EQ(camera->GetMediaName(), nullptr);
    EXPECT_EQ(camera->GetForegroundFileName(), nullptr);
    // Zero until an up direction is evaluated or the properties are reset; only then is there an
    // earlier direction to compare with.
    ExpectXYZ(camera->GetLastUpDirection(), 0, 0, 0, 0);
}

TEST_F(CameraTest, EnumerationListsInIndexOrder)
{
    KrzCamera* camera = NewCamera();
    struct EnumCase {
        const KrzProperty* property;
        int count;
        // Many rows ask for index count - 1: the last entry sits there only if none before it is
        // missing or doubled.
        int index;
        const char* text;
    } cases[] = {
        {&camera->AspectRatioMode, 5, 4, "Fixed Height"},
        {&camera->FilmFormatIndex, 12, 11, "IMax"},
        {&camera->FilmFormatIndex, 12, 6, "35mm 185 Projection"},
        {&camera->FilmRollOrder, 2, 1, "Translate-Rotate"},
        {&camera->ApertureMode, 4, 0, "Horizontal And Vertical"},
        {&camera->GateFit, 6, 5, "Stretch Fit"},
        {&camera->CameraFormat, 11, 10, "Full Screen"},
        {&camera->CameraFormat, 11, 6, "640 x 480"},
        {&camera->ViewFrustumBackPlaneMode, 3, 2, "When Media"},
        {&camera->ViewFrustumFrontPlaneMode, 3, 0, "Disabled"},
        {&camera->BackPlaneDistanceMode, 2, 0, "Relative To Interest"},
        {&camera->FrontPlaneDistanceMode, 2, 1, "Absolute From Camera"},
        {&camera->SafeAreaDisplayStyle, 2, 0, "Round"},
        {&camera->CameraProjectionType, 2, 1, "Orthogonal"},
        {&camera->FocusSource, 2, 1, "Specific Distance"},
        {&camera->AntialiasingMethod, 2, 0, "Camera Interest"},
        {&camera->AntialiasingMethod, 2, 1, "Specific Distance"},
        {&camera->FrameSamplingType, 2, 0, "Uniform"},
    };
    // A second camera runs the declaration again: the lists must not grow.
    KrzCamera* second = NewCamera("second");
    for (const EnumCase& c : cases) {
        EXPECT_EQ(c.property->GetEnumCount(), c.count) << c.property->GetNameText();
        EXPECT_STREQ(c.property->GetEnumValue(c.index), c.text) << c.property->GetNameText();
    }
    // Still 12, not 24: the entries belong to the shared declaration and must be added just once.
    EXPECT_EQ(second->FilmFormatIndex.GetEnumCount(), 12);
    EXPECT_STREQ(second->GateFit.GetEnumValue(3), "Fill Fit");
}

TEST_F(CameraTest, PictureFormatsAndAspect)
{
    KrzCamera* camera = NewCamera();
    // A format sets width, height and pixel ratio together. From the default mode 0 it also
    // switches the aspect mode to 2, the one that holds a size in pixels.
    ASSERT_TRUE(camera->SetFormat(5));
    EXPECT_EQ(camera->AspectWidth.GetDouble(), 1920.0);
    EXPECT_EQ(camera->AspectHeight.GetDouble(), 1080.0);
    EXPECT_EQ(camera->GetPixelRatio(), 0.99999999995625);
    EXPECT_EQ(camera->GetAspectRatioMode(), 2);
    EXPECT_EQ(camera->GetFormat(), 5);

    KrzCamera* ratio = NewCamera("ratio");
    ratio->AspectRatioMode.SetEnum(1);
    ratio->SetFormat(5);
    // Mode 1 holds a ratio, so the height becomes 1 and the width 1920 / 1080 times the pixel
    // ratio. The mode chosen beforehand is kept.
    EXPECT_EQ(ratio->AspectWidth.GetDouble(), 1920.0 / 1080.0 * 0.99999999995625);
    EXPECT_NEAR(ratio->AspectWidth.GetDouble(), 1.7777777777, 1e-10);
    EXPECT_EQ(ratio->AspectHeight.GetDouble(), 1.0);
    EXPECT_EQ(ratio->GetAspectRatioMode(), 1);
    EXPECT_EQ(ratio->GetFormat(), 5);

    // The fixed-width and fixed-height modes keep one side and express the other as a ratio.
    KrzCamera* fixedWidth = NewCamera("width");
    fixedWidth->AspectRatioMode.SetEnum(3);
    fixedWidth->SetFormat(1);
    EXPECT_EQ(fixedWidth->AspectWidth.GetDouble(), 720.0);
    // Mode 3 keeps the width of 720 and stores the height as a fraction of it: 486 / 720 = 0.675.
    EXPECT_EQ(fixedWidth->AspectHeight.GetDouble(), 486.0 / 720.0);
    EXPECT_EQ(fixedWidth->GetAspectRatioMode(), 3);
    EXPECT_EQ(fixedWidth->GetPixelRatio(), 0.8999999999775);
    KrzCamera* fixedHeight = NewCamera("height");
    fixedHeight->AspectRatioMode.SetEnum(4);
    fixedHeight->SetFormat(7);
    // Mode 4 is the reverse: the height stays 200 and the width becomes 320 / 200 = 1.6.
    EXPECT_EQ(fixedHeight->AspectWidth.GetDouble(), 320.0 / 200.0);
    EXPECT_EQ(fixedHeight->AspectHeight.GetDouble(), 200.0);
    EXPECT_EQ(fixedHeight->GetAspectRatioMode(), 4);

    // 0 is the custom entry, and 11 and -1 lie outside the list of 11 formats. All three end as
    // format 0.
    for (int format : {0, 11, -1}) {
        // Picking a real format first gives each round something to lose. The size and mode then
        // prove that dropping a format leaves the picture alone.
        camera->SetFormat(5);
        camera->SetFormat(format);
        EXPECT_EQ(camera->GetFormat(), 0) << format;
        EXPECT_EQ(camera->AspectWidth.GetDouble(), 1920.0) << format;
        EXPECT_EQ(camera->GetAspectRatioMode(), 2) << format;
    }

    // One row per aspect mode with unusable sizes in it. Mode 0 stores them unchanged, mode 1
    // forces the height to 1, mode 2 raises both sides to at least 1, and modes 3 and 4 keep the
    // fixed side and raise the ratio to at least 0.001.
    struct AspectCase {
        int mode;
        double width, height;
        double expectWidth, expectHeight;
    } aspects[] = {
        {0, 0.0, -3.0, 0.0, -3.0},       {1, 0.0, 500.0, 0.001, 1.0}, {2, 0.5, 0.0, 1.0, 1.0},
        {3, 640.0, 0.0, 640.0, 0.001},   {4, -2.0, 480.0, 0.001, 480.0},
    };
    for (const AspectCase& c : aspects) {
        KrzCamera* aspect = NewCamera("aspect");
        // A format is set first so that the last check can see SetAspect reset it to 0: a size set
        // by hand no longer matches a named format.
        aspect->SetFormat(5);
        aspect->SetAspect(c.mode, c.width, c.height);
        EXPECT_EQ(aspect->AspectWidth.GetDouble(), c.expectWidth) << c.mode;
        EXPECT_EQ(aspect->AspectHeight.GetDouble(), c.expectHeight) << c.mode;
        EXPECT_EQ(aspect->GetAspectRatioMode(), c.mode);
        EXPECT_EQ(aspect->GetFormat(), 0);
    }
    KrzCamera* unknown = NewCamera("unknown");
    unknown->SetAspect(9, 2.0, 3.0);
    // The mode is stored although the list has just five entries, but no rule exists for the
    // sizes, so they stay at their defaults of 320 x 200.
    EXPECT_EQ(unknown->GetAspectRatioMode(), 9);
    EXPECT_EQ(unknown->AspectWidth.GetDouble(), 320.0);
    EXPECT_EQ(unknown->AspectHeight.GetDouble(), 200.0);
}

TEST_F(CameraTest, PixelRatioClippingPlanesAndFilmBack)
{
    KrzCamera* camera = NewCamera();
    camera->SetFormat(5);
    // Writing the value that is already there must not count as a change, or the format would be
    // lost.
    camera->SetPixelRatio(camera->GetPixelRatio());
    EXPECT_EQ(camera->GetFormat(), 5);
    // Clamped to the declared limits of 0.05 and 20. A real change like this one also resets the
    // format to custom.
    camera->SetPixelRatio(100.0);
    EXPECT_EQ(camera->GetPixelRatio(), 20.0);
    EXPECT_EQ(camera->GetFormat(), 0);
    camera->SetPixelRatio(0.0);
    EXPECT_EQ(camera->GetPixelRatio(), 0.05);

    // The near plane goes past the far plane at 4000, so the far plane is pushed along to 5000 to
    // keep near <= far.
    camera->SetNearPlane(5000.0);
    EXPECT_EQ(camera->GetNearPlane(), 5000.0);
    EXPECT_EQ(camera->GetFarPlane(), 5000.0);
    // Clamped to the upper limit of 600000; the near plane is below that and isn't touched.
    camera->SetFarPlane(1000000.0);
    EXPECT_EQ(camera->GetFarPlane(), 600000.0);
    EXPECT_EQ(camera->GetNearPlane(), 5000.0);
    // The same rule the other way round: a far plane in front of the near plane pulls it back to
    // 20.
    camera->SetFarPlane(20.0);
    EXPECT_EQ(camera->GetFarPlane(), 20.0);
    EXPECT_EQ(camera->GetNearPlane(), 20.0);
    // The lower limit of 0.001 keeps the near plane positive, which the perspective projection
    // needs.
    camera->SetNearPlane(0.0);
    EXPECT_EQ(camera->GetNearPlane(), 0.001);
    EXPECT_EQ(camera->GetFarPlane(), 20.0);

    ASSERT_TRUE(camera->SetApertureFormat(7));
    EXPECT_EQ(camera->GetApertureFormat(), 7);
    EXPECT_EQ(camera->GetApertureWidth(), 0.864);
    EXPECT_EQ(camera->GetApertureHeight(), 0.732);
    // The squeeze is kept apart from the film ratio, which is plain width over height: 0.864 /
    // 0.732 = 1.1803.
    EXPECT_EQ(camera->GetSqueezeRatio(), 2.0);
    EXPECT_EQ(camera->FilmAspectRatio.GetDouble(), 1.180327868852459);
    camera->SetApertureFormat(11);
    // The squeeze of 2 from the format before must not linger.
    EXPECT_EQ(camera->GetSqueezeRatio(), 1.0);
    EXPECT_EQ(camera->FilmAspectRatio.GetDouble(), 2.772 / 2.072);
    // One past the last of the 12 entries: the format falls back to custom and the film size stays
    // that of format 11.
    camera->SetApertureFormat(12);
    EXPECT_EQ(camera->GetApertureFormat(), 0);
    EXPECT_EQ(camera->GetApertureWidth(), 2.772);

    camera->SetApertureFormat(3);
    // As with the pixel ratio, writing the same width keeps the format.
    camera->SetApertureWidth(camera->GetApertureWidth());
    EXPECT_EQ(camera->GetApertureFormat(), 3);
    camera->SetApertureWidth(0.0);
    EXPECT_EQ(camera->GetApertureWidth(), 0.0001);
    EXPECT_EQ(camera->GetApertureFormat(), 0);
    // The ratio is recomputed from the clamped width and the 0.630 height of format 3, so it never
    // lags behind the film size.
    EXPECT_EQ(camera->FilmAspectRatio.GetDouble(), 0.0001 / 0.630);
    // Picking the format again restores its width of 0.864, from which the next ratio is taken:
    // 0.864 / 1.26.
    camera->SetApertureFormat(3);
    camera->SetApertureHeight(1.26);
    EXPECT_EQ(camera->GetApertureFormat(), 0);
    EXPECT_EQ(camera->FilmAspectRatio.GetDouble(), 0.864 / 1.26);
    // Clamped like the width, because the squeeze multiplies the aperture and a value of 0 or less
    // would make no lens.
    camera->SetSqueezeRatio(-1.0);
    EXPECT_EQ(camera->GetSqueezeRatio(), 0.0001);
}

TEST_F(CameraTest, CopyResetAndForegroundTexture)
{
    KrzCamera* source = NewCamera("source");
    source->SetMediaName("back media");
    source->SetBackgroundFileName("back.png");
    source->SetForegroundMediaName("front media");
    source->SetForegroundFileName("front.png");
    source->SetNearPlane(2.0);
    KrzCamera* target = NewCamera("target");
    // A name of its own on the target shows whether Copy overwrites the foreground name or leaves
    // it.
    target->SetForegroundMediaName("mine");
    target->Copy(*source);
    EXPECT_STREQ(target->GetMediaName(), "back media");
    EXPECT_STREQ(target->GetBackgroundFileName(), "back.png");
    // Copy carries over the background names and the properties but not the two foreground names:
    // the target keeps "mine" and its null file name.
    EXPECT_STREQ(target->GetForegroundMediaName(), "mine");
    EXPECT_EQ(target->GetForegroundFileName(), nullptr);
    EXPECT_EQ(target->GetNearPlane(), 2.0);
    // Null clears the name back to its initial state.
    target->SetMediaName(nullptr);
    EXPECT_EQ(target->GetMediaName(), nullptr);

    // Another class copies nothing.
    KrzNode* node = KrzNode::Create(manager, "node");
    // The source is a node, so the call must leave the target as it is.
    target->Copy(*node);
    EXPECT_STREQ(target->GetBackgroundFileName(), "back.png");

    // The film format and projection type are changed so that the reset has more to undo than the
    // copied near plane.
    target->SetApertureFormat(7);
    target->CameraProjectionType.SetEnum(1);
    KrzFileTexture* texture = KrzFileTexture::Create(manager, "front");
    ASSERT_TRUE(target->SetForegroundTexture(texture));
    target->ResetProperties();
    EXPECT_EQ(target->GetNearPlane(), 10.0);
    EXPECT_EQ(target->GetApertureFormat(), 0);
    EXPECT_EQ(target->GetApertureWidth(), 0.816);
    EXPECT_EQ(target->CameraProjectionType.GetEnum(), 0);
    // The reset must give up the camera's own value, not just write 10 into it; otherwise it would
    // stop following the class default.
    EXPECT_FALSE(target->NearPlane.IsValueModified());
    ExpectXYZ(target->GetLastUpDirection(), 0, 1, 0, 0);
    // The reset fills the last up direction with (0, 1, 0, 1), whereas a newly made camera starts
    // with zeros.
    EXPECT_EQ(target->GetLastUpDirection().w, 1.0);
    // The reset restores values but leaves connections alone, so the texture survives.
    EXPECT_EQ(target->GetForegroundTexture(), texture);

    // Only textures answer; a new texture replaces the old one.
    KrzFileTexture* other = KrzFileTexture::Create(manager, "other");
    ASSERT_TRUE(target->SetForegroundTexture(other));
    EXPECT_EQ(target->GetForegroundTexture(), other);
    // One source and not two: the setter disconnects the old texture before it connects the new
    // one.
    EXPECT_EQ(target->ForegroundTexture.GetSourceObjectCountAny(), 1);
    target->ForegroundTexture.DisconnectAllSourceObjects();
    // Connecting directly gets an object of another class into the property, which the getter has
    // to filter out.
    target->ForegroundTexture.ConnectSourceObject(node);
    EXPECT_EQ(target->GetForegroundTexture(), nullptr);
    // Returns false as there is no texture to connect, yet it still removes what was connected, as
    // the count of 0 shows.
    EXPECT_FALSE(target->SetForegroundTexture(nullptr));
    EXPECT_EQ(target->ForegroundTexture.GetSourceObjectCountAny(), 0);
}

// ---- Computations ----

TEST_F(CameraTest, LensConversions)
{
    KrzCamera* camera = NewCamera();
    // The default aperture mode uses the film height: 0.612 x 25.4 = 15.5448 mm, and half of that
    // over tan(20 degrees) is 21.354.
    EXPECT_DOUBLE_EQ(camera->ComputeFocalLength(40.0), 21.354493494969105);
    EXPECT_DOUBLE_EQ(camera->ComputeFieldOfView(21.354493494969105), 40.0);
    EXPECT_DOUBLE_EQ(camera->ComputeFocalLength(25.115), 34.89327621672628);
    EXPECT_NEAR(camera->ComputeFieldOfView(34.89327621672628), 25.115, 1e-12);
    // A zero angle or a zero focal length would mean dividing by zero, so both functions return 0
    // for it.
    EXPECT_EQ(camera->ComputeFocalLength(0.0), 0.0);
    EXPECT_EQ(camera->ComputeFieldOfView(0.0), 0.0);

    // Every mode but vertical uses the width times the squeeze.
    camera->SetApertureMode(1);
    camera->FilmSqueezeRatio.SetDouble(2.0);
    // Film sizes are in inches and focal lengths in millimetres, hence 25.4: 0.816 x 25.4 x 2 =
    // 41.4528 mm.
    const double aperture = 0.816 * 25.4 * 2.0;
    EXPECT_DOUBLE_EQ(camera->ComputeFocalLength(40.0), aperture / std::tan(20.0 * 0.017453292519943295) * 0.5);
    EXPECT_DOUBLE_EQ(camera->ComputeFieldOfView(50.0), 2.0 * std::atan(aperture / 50.0 * 0.5) * 57.29577951308232);

    // The value is divided by width over height: 3 / (4 / 3) = 2.25.
    EXPECT_EQ(KrzCamera::AdjustForAspect(640, 480, 3.0), 3.0 / (640.0 / 480.0));
    EXPECT_EQ(KrzCamera::AdjustForAspect(0, 0, 3.0), 3.0);
    // A height of 0 counts as 1, so the ratio is 2 / 1 and the result 3 / 2 = 1.5.
    EXPECT_EQ(KrzCamera::AdjustForAspect(2, 0, 3.0), 1.5);

    // Removes from the first vector its part along the second. (1, 1, 0) loses (1, 0, 0), and the
    // second vector's length of 2 makes no difference.
    ExpectXYZ(KrzVectorRejection(KrzVector4(1, 1, 0, 0), KrzVector4(2, 0, 0, 0)), 0, 1, 0, 0);
}

TEST_F(CameraTest, ProjectionMatrix)
{
    KrzCamera* camera = NewCamera();
    const KrzGeneralMatrix m = camera->ComputeProjectionMatrix(640, 480, true);
    // The factor 0.1 turns the focal length into centimetres and 2.54 does so for the film width.
    // The result is about 4.489, the vertical scale when the height is fitted.
    const double expected = 2.0 * 34.89327621672628 * 0.1 * 640.0 / (0.816 * 2.54) / 480.0;
    EXPECT_NEAR(m.Get(1, 1), expected, 1e-12);
    // The horizontal scale is smaller by height / width = 480 / 640, so that shapes aren't
    // stretched.
    EXPECT_NEAR(m.Get(0, 0), expected * 0.75, 1e-12);
    // Vectors are multiplied as rows, so this entry makes w = -z: points in front of the camera,
    // on -z, get a positive w.
    EXPECT_EQ(m.Get(2, 3), -1.0);
    // With near 10 and far 4000 this is (far + near) / (near - far), and the next entry is 2 x far
    // x near / (near - far).
    EXPECT_DOUBLE_EQ(m.Get(2, 2), 4010.0 / -3990.0);
    EXPECT_DOUBLE_EQ(m.Get(3, 2), 80000.0 / -3990.0);
    EXPECT_EQ(m.Get(3, 3), 0.0);
    // Fitting the width instead scales by the viewport's aspect.
    EXPECT_NEAR(camera->ComputeProjectionMatrix(640, 480, false).Get(1, 1), expected * 480.0 / 640.0, 1e-12);

    KrzCamera* ortho = NewCamera("ortho");
    ortho->CameraProjectionType.SetEnum(1);
    ortho->OrthoZoom.SetDouble(2.0);
    const KrzGeneralMatrix o = ortho->ComputeProjectionMatrix(100, 50, true);
    // 0.01 for 100 pixels and 0.02 for 50: both products are 1, so a unit covers as many pixels
    // across as it does down.
    EXPECT_DOUBLE_EQ(o.Get(0, 0), 0.01);
    EXPECT_DOUBLE_EQ(o.Get(1, 1), 0.02);
    EXPECT_DOUBLE_EQ(o.Get(2, 2), 1.0 / (10.0 - 4000.0));
    EXPECT_DOUBLE_EQ(o.Get(3, 2), 10.0 / (10.0 - 4000.0));
    // w stays 1 in this projection, so size doesn't depend on depth.
    EXPECT_EQ(o.Get(3, 3), 1.0);

    // One offset is enough to move the image: (x, y) shift in device units, both axes apart.
    KrzCamera* offset = NewCamera("offset");
    offset->FilmOffsetX.SetDouble(0.204);
    KrzGeneralMatrix shifted = offset->ComputeProjectionMatrix(640, 480, true);
    // A point straight ahead gives the centre of the picture with no offset, so the differences
    // below are due to the offset alone.
    const KrzVector4 centre = m.TransformPointProjective(KrzVector4(0, 0, -100));
    const KrzVector4 moved = shifted.TransformPointProjective(KrzVector4(0, 0, -100));
    // 0.204 is a quarter of the film width of 0.816. The picture spans 2 device units, so it
    // shifts by 0.25 x 2 = 0.5, against the offset.
    EXPECT_NEAR(moved.x - centre.x, -(0.204 / 0.816) * 2.0, 1e-9);
    EXPECT_NEAR(moved.y - centre.y, 0.0, 1e-12);
    // Again a quarter, this time of the film height, for a shift of 0.5 down.
    offset->FilmOffsetY.SetDouble(0.153);
    shifted = offset->ComputeProjectionMatrix(640, 480, true);
    EXPECT_NEAR(shifted.TransformPointProjective(KrzVector4(0, 0, -100)).y - centre.y, -(0.153 / 0.612) * 2.0, 1e-9);
    ortho->FilmOffsetY.SetDouble(0.306);
    const KrzGeneralMatrix orthoShifted = ortho->ComputeProjectionMatrix(100, 50, true);
    // In the orthogonal matrix the shift sits in the translation row, since there is no division
    // by depth to apply it: 0.306 x 2 / 0.612 = 1, times 2 gives -2.
    EXPECT_NEAR(orthoShifted.Get(3, 1), -(0.306 * 2.0 / 0.612) * 2.0, 1e-12);
}

TEST_F(CameraTest, ProjectionIsIdentityForEveryUnusableInput)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        int width, height;
        // Type 2 stands for an unknown one: the list has just perspective at 0 and orthogonal at
        // 1.
        int projection;
        // Null leaves the camera at its defaults, for rows where the viewport or the projection
        // type is at fault.
        const char* property;
        double value;
    } cases[] = {
        {"zero width", 0, 480, 0, nullptr, 0},       {"negative height", 640, -1, 0, nullptr, 0},
        {"film width 0", 640, 480, 0, "FilmWidth", 0}, {"film height NaN", 640, 480, 0, "FilmHeight", nan},
        {"near beyond far", 640, 480, 0, "NearPlane", 5000}, {"near equal far", 640, 480, 0, "NearPlane", 4000},
        {"near 0", 640, 480, 0, "NearPlane", 0},     {"focal 0", 640, 480, 0, "FocalLength", 0},
        {"focal negative", 640, 480, 0, "FocalLength", -5}, {"focal NaN", 640, 480, 0, "FocalLength", nan},
        {"focal infinite", 640, 480, 0, "FocalLength", inf}, {"zoom 0", 640, 480, 1, "OrthoZoom", 0},
        {"zoom NaN", 640, 480, 1, "OrthoZoom", nan}, {"zoom infinite", 640, 480, 1, "OrthoZoom", inf},
        {"zoom negative", 640, 480, 1, "OrthoZoom", -1}, {"unknown type", 640, 480, 2, nullptr, 0},
    };
    for (const Case& c : cases) {
        KrzCamera* camera = NewCamera(c.what);
        camera->CameraProjectionType.SetEnum(c.projection);
        // Written past the setters so that their clamping does not hide the input.
        if (c.property) camera->FindProperty(c.property).SetDouble(c.value);
        // A default-built matrix is the identity, and comparing with a tolerance of 0 allows no
        // leftover from a half-finished computation.
        EXPECT_EQ(camera->ComputeProjectionMatrix(c.width, c.height, true).Compare(KrzGeneralMatrix(), 0.0), 0) << c.what;
        EXPECT_EQ(camera->ComputeViewProjectionMatrix(c.width, c.height, KrzGeneralMatrix()).Compare(KrzGeneralMatrix(), 0.0), 0)
            << c.what;
        // The ray has to test its input for itself: an identity matrix can be inverted and would
        // give a plausible but wrong direction.
        const KrzVector4 ray = camera->ComputeScreenRayDirection(10, 10, static_cast<float>(c.width),
                                                                 static_cast<float>(c.height));
        EXPECT_TRUE(ray.IsZero(3)) << c.what;
    }
}

TEST_F(CameraTest, UpDirectionWithRollFallbackAndFlip)
{
    KrzCamera* camera = NewCamera();
    camera->Position.SetVector({0, 0, 10});
    const KrzVector4 position = camera->EvaluatePosition();
    const KrzVector4 lookAt = camera->EvaluateLookAtPosition();
    ExpectXYZ(position, 0, 0, 10, 0);
    // A camera without a node reports w = 1. With a node, as a later test shows, w is 0.
    EXPECT_EQ(position.w, 1.0);
    ExpectXYZ(camera->EvaluateUpDirection(position, lookAt), 0, 1, 0);
    // Each evaluation stores its result, so the outcome of one call can influence the next.
    ExpectXYZ(camera->GetLastUpDirection(), 0, 1, 0);

    camera->Roll.SetDouble(90.0);
    // The view runs along -z, so a roll of 90 degrees takes the up direction from +y to -x.
    ExpectXYZ(camera->EvaluateUpDirection(position, lookAt), -1, 0, 0, 1e-12);

    // Looking along the up vector: the side comes from the last up direction (-1, 0, 0).
    KrzCamera* fallback = NewCamera("fallback");
    fallback->ResetProperties();  // last up (0, 1, 0)
    const KrzVector4 above(0, 10, 0);
    const KrzVector4 origin(0, 0, 0);
    // back (0, 1, 0) x up (0, 1, 0) is zero; back x last is zero too, so the up stays zero.
    ExpectXYZ(fallback->EvaluateUpDirection(above, origin), 0, 0, 0);
    fallback->ResetProperties();
    fallback->UpVector.SetVector({0, 0, 1});
    // Called for its side effect only: looking along x with z up leaves (0, 0, 1) as the last up
    // direction.
    fallback->EvaluateUpDirection(KrzVector4(10, 0, 0), origin);  // last up becomes (0, 0, 1)
    fallback->UpVector.SetVector({1, 0, 0});
    // back (1, 0, 0) parallel to the up vector: side = back x last = (0, -1, 0), up = side x back.
    ExpectXYZ(fallback->EvaluateUpDirection(KrzVector4(10, 0, 0), origin), 0, 0, 1, 1e-12);

    // An up direction against the last one is turned over.
    KrzCamera* flip = NewCamera("flip");
    // A first call on a new camera has no earlier direction to compare with, so it just sets one.
    flip->EvaluateUpDirection(position, lookAt);  // last (0, 1, 0)
    flip->UpVector.SetVector({0, -1, 0});
    // The requested (0, -1, 0) has a dot product of -1 with the last (0, 1, 0), so its sign is
    // changed. This keeps the picture from flipping between two evaluations.
    ExpectXYZ(flip->EvaluateUpDirection(position, lookAt), 0, 1, 0, 1e-12);

    // Coincident points look along +x.
    KrzCamera* same = NewCamera("same");
    // There is no view direction to normalize here; taking +x instead still gives a usable up
    // direction rather than NaN.
    ExpectXYZ(same->EvaluateUpDirection(origin, origin), 0, 1, 0, 1e-12);
}

TEST_F(CameraTest, EvaluationFollowsTheNodeAndItsTargets)
{
    KrzCamera* camera = NewCamera();
    KrzNode* node = KrzNode::Create(manager, "cameraNode");
    ASSERT_TRUE(node->AddNodeAttribute(camera));
    // Once the camera hangs on a node, the node's translation counts instead of the camera's
    // "Position".
    node->LclTranslation.SetVector({1, 2, 3});
    camera->InterestPosition.SetVector({5, 5, 5});
    const KrzVector4 position = camera->EvaluatePosition();
    ExpectXYZ(position, 1, 2, 3);
    EXPECT_EQ(position.w, 0.0);
    ExpectXYZ(camera->EvaluateLookAtPosition(), 5, 5, 5);

    KrzNode* target = KrzNode::Create(manager, "target");
    target->LclTranslation.SetVector({1, 2, -7});
    // A target node takes precedence over the interest of (5, 5, 5) set above.
    node->SetTarget(target);
    ExpectXYZ(camera->EvaluateLookAtPosition(), 1, 2, -7);

    // An up object: the up direction is its direction from the camera, made square to the view.
    KrzNode* upObject = KrzNode::Create(manager, "up");
    upObject->LclTranslation.SetVector({1, 50, 10});
    node->SetTargetUp(upObject);
    // The up object lies at (0, 48, 7) from the camera. The view runs along z, so the 7 is
    // removed, and normalizing the rest gives (0, 1, 0).
    ExpectXYZ(camera->EvaluateUpDirection(position, camera->EvaluateLookAtPosition()), 0, 1, 0, 1e-12);

    // A node looking along its own x axis takes its up from its rotation, not from "UpVector"
    // (which would give (0, 0, 1) here).
    struct AxisCase {
        double translation[3];
        double rotation[3];
        // The node's own y axis after its rotation: 90 degrees about z turns (0, 1, 0) into (-1,
        // 0, 0).
        double up[3];
    } axes[] = {{{10, 0, 0}, {0, 0, 0}, {0, 1, 0}}, {{0, 10, 0}, {0, 0, 90}, {-1, 0, 0}}};
    for (const AxisCase& c : axes) {
        KrzCamera* aligned = NewCamera("aligned");
        KrzNode* holder = KrzNode::Create(manager, "holder");
        holder->AddNodeAttribute(aligned);
        holder->LclTranslation.SetVector({c.translation[0], c.translation[1], c.translation[2]});
        holder->LclRotation.SetVector({c.rotation[0], c.rotation[1], c.rotation[2]});
        // Set to a direction that neither row expects, so a result taken from this property would
        // fail both.
        aligned->UpVector.SetVector({0, 0, 1});
        const KrzVector4 up = aligned->EvaluateUpDirection(aligned->EvaluatePosition(), aligned->EvaluateLookAtPosition());
        ExpectXYZ(up, c.up[0], c.up[1], c.up[2], 1e-12);
    }
}

TEST_F(CameraTest, AnimatedNodeLooksAlongItsOwnAxis)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzCamera* camera = KrzCamera::Create(scene, "camera");
    KrzNode* node = KrzNode::Create(scene, "cameraNode");
    node->AddNodeAttribute(camera);
    node->LclTranslation.SetVector({0, 0, 4});
    camera->InterestPosition.SetVector({9, 9, 9});
    // Without a curve node on the rotation the interest still decides where the camera looks.
    EXPECT_EQ(node->LclRotation.GetCurveNodeInCurrentStack(), nullptr);
    ExpectXYZ(camera->EvaluateLookAtPosition(), 9, 9, 9);

    KrzAnimStack* stack = KrzAnimStack::Create(scene, "take");
    KrzAnimLayer* layer = KrzAnimLayer::Create(stack, "base");
    KrzAnimCurveNode* curveNode = KrzAnimCurveNode::Create(layer, "R");
    ASSERT_NE(curveNode, nullptr);
    // Connecting the curve node is enough to make the rotation count as animated; it needs no
    // keys.
    node->LclRotation.ConnectSourceObject(curveNode);
    // The stack was never made current explicitly, yet the curve node is found through it.
    EXPECT_EQ(node->LclRotation.GetCurveNodeInCurrentStack(), curveNode);
    const KrzVector4 look = camera->EvaluateLookAtPosition();
    // The node's place plus its x axis: (0, 0, 4) + (1, 0, 0). The interest of (9, 9, 9) is
    // ignored now.
    ExpectXYZ(look, 1, 0, 4);
    EXPECT_EQ(look.w, 1.0);
}

TEST_F(CameraTest, FrustumTestsDivideByDepth)
{
    KrzCamera* camera = NewCamera();
    // The world is the camera's frame: depth along +x.
    const KrzGeneralMatrix cameraSpace;
    const KrzGeneralMatrix clip = camera->ComputeViewProjectionMatrix(640, 480, cameraSpace);
    // The vertical scale, about 4.489: a point at height y and depth d projects to y x s / d.
    const double s = camera->ComputeProjectionMatrix(640, 480, true).Get(1, 1);
    // About 3.34 units. The cases just inside and just outside this edge would both fail if the
    // division by depth were missing.
    const double edgeY = 15.0 / s;  // projects to y = 1 at depth 15
    struct PointCase {
        double depth, y;
        bool inside;
    } points[] = {
        {15, edgeY * 0.99, true},  {15, edgeY * 1.05, false}, {15, -edgeY * 1.05, false},
        {5, 0, false},             {4001, 0, false},          {4000, 0, true},
        {10, 0, true},             {1000, 1000.0 / s * 0.5, true},
    };
    // Depths 10 and 4000 count as inside, so both clipping planes belong to the frustum. The point
    // at depth 1000 is about 111 units up yet projects to y = 0.5.
    for (const PointCase& c : points) {
        EXPECT_EQ(camera->IsPointInFrustum(clip, cameraSpace, KrzVector4(c.depth, c.y, 0)), c.inside)
            << c.depth << " " << c.y;
    }
    // The sideways scale is 0.75 of the vertical one for 640 x 480, so the edge at depth 100 lies
    // about 29.7 units out.
    const double edgeZ = 100.0 / (s * 0.75);
    EXPECT_TRUE(camera->IsPointInFrustum(clip, cameraSpace, KrzVector4(100, 0, edgeZ * 0.99)));
    EXPECT_FALSE(camera->IsPointInFrustum(clip, cameraSpace, KrzVector4(100, 0, edgeZ * 1.01)));

    // Lists the 8 corners of an axis-aligned box as depth, height and side ranges.
    auto box = [](double x0, double x1, double y0, double y1, double z0, double z1) {
        std::vector<KrzVector4> corners;
        for (double x : {x0, x1})
            for (double y : {y0, y1})
                for (double z : {z0, z1}) corners.emplace_back(x, y, z);
        return corners;
    };
    // Straddles the view with every corner outside the side planes.
    std::vector<KrzVector4> straddling = box(100, 200, -500, 500, -500, 500);
    // At depth 200 the view reaches about 45 units up and 59 to the side, so the corners at 500
    // lie outside while the middle fills the view. Testing corners one by one would reject this
    // box.
    EXPECT_TRUE(camera->IsBoxInFrustum(clip, cameraSpace, straddling.data()));
    for (const KrzVector4& corner : straddling) EXPECT_FALSE(camera->IsPointInFrustum(clip, cameraSpace, corner));
    EXPECT_FALSE(camera->IsBoxInFrustum(clip, cameraSpace, box(1, 5, -1, 1, -1, 1).data()));         // before near
    EXPECT_FALSE(camera->IsBoxInFrustum(clip, cameraSpace, box(5000, 6000, -1, 1, -1, 1).data()));   // beyond far
    EXPECT_FALSE(camera->IsBoxInFrustum(clip, cameraSpace, box(100, 200, 500, 600, -1, 1).data()));  // above
    EXPECT_TRUE(camera->IsBoxInFrustum(clip, cameraSpace, box(100, 200, -1, 1, -1, 1).data()));
    // A null corner list counts as not visible.
    EXPECT_FALSE(camera->IsBoxInFrustum(clip, cameraSpace, nullptr));
}

TEST_F(CameraTest, ScreenRayPointsIntoTheScene)
{
    KrzCamera* camera = NewCamera();
    camera->Position.SetVector({0, 0, 10});
    // The middle of a 640 x 480 viewport, so the ray must run straight from (0, 0, 10) toward the
    // interest, along -z.
    const KrzVector4 centre = camera->ComputeScreenRayDirection(320, 240, 640, 480);
    ExpectXYZ(centre, 0, 0, -1, 1e-9);
    EXPECT_NEAR(centre.Length(), 1.0, 1e-12);

    // The right and top edges tilt right and up, by the half-angles of the projection.
    const double s = camera->ComputeProjectionMatrix(640, 480, true).Get(1, 1);
    KrzVector4 right = camera->ComputeScreenRayDirection(640, 240, 640, 480);
    EXPECT_GT(right.x, 0.0);
    // At the edge of the picture x / depth is the tangent of the half-angle, 1 / (0.75 x s), about
    // 0.297.
    EXPECT_NEAR(right.x / -right.z, 1.0 / (s * 0.75), 1e-5);
    // Pixel rows count downward, so y = 0 is the top edge and gives a ray that tilts up.
    KrzVector4 top = camera->ComputeScreenRayDirection(320, 0, 640, 480);
    EXPECT_GT(top.y, 0.0);
    EXPECT_NEAR(top.y / -top.z, 1.0 / s, 1e-5);

    // The projection takes whole pixels: 0.5 would be cut to 0, and 3e9 is beyond the range of an
    // int, as is NaN. Each size is tried as the width and as the height, and must give a zero
    // vector.
    for (float size : {0.0f, -5.0f, 0.5f, std::numeric_limits<float>::quiet_NaN(), 3e9f}) {
        EXPECT_TRUE(camera->ComputeScreenRayDirection(1, 1, size, 480).IsZero(3)) << size;
        EXPECT_TRUE(camera->ComputeScreenRayDirection(1, 1, 640, size).IsZero(3)) << size;
    }
}

TEST_F(CameraTest, ResetOfAFreshCameraLeavesWhatTheClassDefaultsGive)
{
    // The full copy of the class defaults on one fresh camera, the reset on another, and on a
    // third that wrote values of its own first: all three end alike, the last up direction too.
    KrzCamera* copied = NewCamera("copied");
    KrzCamera* reset = NewCamera("reset");
    KrzCamera* written = NewCamera("written");
    ASSERT_NE(copied, nullptr);
    ASSERT_NE(reset, nullptr);
    ASSERT_NE(written, nullptr);
    // Fresh, a camera holds no value of its own: it reads every one from the class defaults.
    for (KrzProperty p = reset->GetFirstProperty(); p.IsValid(); p = reset->GetNextProperty(p))
        EXPECT_EQ(p.GetValueInheritType(), 1) << p.GetNameText();
    // The full copy is the reference that the reset, which takes another way, is measured against.
    copied->ApplyClassDefaults();
    reset->ResetProperties();
    // Values of its own on just two properties: the reset has to undo these and leave the
    // untouched ones as they are.
    written->NearPlane.SetDouble(2.0);
    written->CameraProjectionType.SetEnum(1);
    written->ResetProperties();
    ExpectSamePropertyStates(*copied, *reset);
    // Both comparisons use the same reference camera, so the reset ones also agree with each
    // other.
    ExpectSamePropertyStates(*copied, *written);
    EXPECT_FALSE(reset->NearPlane.IsValueModified());
    EXPECT_EQ(reset->GetLastUpDirection().y, 1.0);
    EXPECT_EQ(reset->GetLastUpDirection().w, 1.0);
}

TEST_F(CameraTest, ResetRevertsEveryOwnValueAsTheFullCopyOfTheDefaultsDoes)
{
    // Two cameras that hold a value of their own in every property (changed where the type
    // allows) and a user property beside them: the reset of one ends exactly where the full copy
    // of the class defaults ends the other, every class property reading its default again and
    // the user property keeping its value.
    KrzCamera* reset = NewCamera("reset");
    KrzCamera* copied = NewCamera("copied");
    ASSERT_NE(reset, nullptr);
    ASSERT_NE(copied, nullptr);
    for (KrzCamera* camera : {reset, copied}) {
        for (KrzProperty p = camera->GetFirstProperty(); p.IsValid(); p = camera->GetNextProperty(p)) {
            if (p.GetType() == KrzTypeCode::Reference) continue;
            // Gives each property a value of its own first, so that types not changed by the lines
            // below also take part in the reset.
            ASSERT_TRUE(p.SetValueInheritType(0)) << p.GetNameText();
            // Adding 1.5 makes the number differ from its default whatever that default is, so a
            // missed property can't pass by chance.
            if (p.GetType() == KrzTypeCode::Number) p.SetDouble(p.GetDouble() + 1.5);
            if (p.GetType() == KrzTypeCode::Bool) p.SetBool(!p.GetBool());
            if (p.GetType() == KrzTypeCode::Vector) p.SetVector({7, 8, 9});
        }
        // Created after the walk, so the loop above doesn't touch it. It has no class default to
        // return to, which is why a reset must leave it alone.
        KrzProperty user = KrzProperty::Create(camera, KrzGetBuiltInDataType(KrzBuiltInDataType::Number), "UserWeight");
        ASSERT_TRUE(user.IsValid());
        user.SetDouble(3.0);
    }
    // Confirms that the setup worked: if the properties still inherited here, the reset would have
    // nothing to prove.
    EXPECT_EQ(reset->FieldOfView.GetValueInheritType(), 0);
    reset->ResetProperties();
    copied->ApplyClassDefaults();
    ExpectSamePropertyStates(*copied, *reset);
    // A camera nobody wrote to shows what the defaults are, without listing them again here.
    const KrzCamera* fresh = NewCamera("fresh");
    for (KrzProperty p = reset->GetFirstProperty(); p.IsValid(); p = reset->GetNextProperty(p)) {
        // Converted to a string so that the text is compared and not two pointers.
        if (p.GetType() == KrzTypeCode::Reference || std::string(p.GetNameText()) == "UserWeight") continue;
        EXPECT_EQ(p.GetValueInheritType(), 1) << p.GetNameText();
        // Looked up by name rather than walked in step, because the reset camera has one property
        // more than the fresh one.
        EXPECT_TRUE(p.CompareValue(fresh->FindProperty(p.GetNameText()))) << p.GetNameText();
    }
    EXPECT_EQ(reset->FindProperty("UserWeight").GetDouble(), 3.0);
    // Still its own value after the reset, so the 3.0 above is not just read from somewhere else.
    EXPECT_EQ(reset->FindProperty("UserWeight").GetValueInheritType(), 0);
    EXPECT_EQ(reset->GetLastUpDirection().y, 1.0);
}
