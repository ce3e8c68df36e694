// Camera: property declaration, accessors with their format tables, and the computations.
#include "scene/scene/KrzCamera.h"

#include "objects/KrzDataType.h"
#include "objects/KrzPropertyTable.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzShading.h"
#include "scene/scene/detail/KrzDeclare.h"

#include <cmath>

namespace krzsdk {

// Declares a camera's properties from one table of rows, then reads them to work out film sizes,
// projection and view matrices, frustum tests and pick rays. The table has to be declared before
// an accessor or computation is used, since the handles are filled there. Format and film setters
// write several properties in a set order, because storing one can reset another. The up direction
// of one evaluation is remembered and steers the next, so evaluation changes the camera. The
// stereo class adds its properties after the camera's own and derives left and right matrices and
// film offsets from separation, zero parallax and toe-in.
KRZ_IMPLEMENT_OBJECT_CLASS(KrzCamera)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzCameraStereo)

namespace {

using Built = KrzBuiltInDataType;
using Member = KrzProperty KrzCamera::*;

// Film sizes are held in inches, focal length in millimetres, and the projection works in
// centimetres; these factors join the three.
constexpr double kInchToMm = 25.4;
constexpr double kInchToCm = 2.54;
constexpr double kMmToCm = 0.1;
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kDegToRad = 0.017453292519943295;
// Shared by the vector comparisons, the zero-roll test and the matrix comparisons that recognise a
// missing projection.
constexpr double kTolerance = 1e-6;

// In these text tables the position of a text is the enum value stored in the property. The code
// tests those numbers directly, so new texts belong at the end and existing ones must keep their
// place.
const char* const kAspectModes[] = {"Window Size", "Fixed Ratio", "Fixed Resolution", "Fixed Width", "Fixed Height"};
// Index 0 is the free film back; indexes 1 to 11 pick row index - 1 of kFilmBacks, so the two
// tables must stay in step.
const char* const kFilmFormats[] = {"Aperture Format",     "16mm Theatrical",    "Super 16mm",       "35mm Academy",
                                    "35mm TV Projection",  "35mm Full Aperture", "35mm 185 Projection",
                                    "35mm Anamorphic",     "70mm Projection",    "VistaVision",      "DynaVision",
                                    "IMax"};
const char* const kRollOrders[] = {"Rotate-Translate", "Translate-Rotate"};
// ApertureMillimetres tests for index 2, the vertical mode, which is also the declared default.
const char* const kApertureModes[] = {"Horizontal And Vertical", "Horizontal", "Vertical", "Focal Length"};
const char* const kGateFits[] = {"No Fit", "Vertical Fit", "Horizontal Fit", "Fill Fit", "Overscan Fit", "Stretch Fit"};
// Index 0 is the custom format; indexes 1 to 10 pick row index - 1 of kPictureFormats.
const char* const kCameraFormats[] = {"Custom Format", "D1 NTSC",   "NTSC",      "PAL",       "D1 PAL",     "HD",
                                      "640 x 480",     "320 x 200", "320 x 240", "128 x 128", "Full Screen"};
const char* const kPlaneModes[] = {"Disabled", "Always", "When Media"};
const char* const kDistanceModes[] = {"Relative To Interest", "Absolute From Camera"};
const char* const kSafeAreaStyles[] = {"Round", "Square"};
// ComputeProjectionMatrix branches on these indexes: 0 takes the depth division, 1 has none.
const char* const kProjectionTypes[] = {"Perspective", "Orthogonal"};
const char* const kFocusSources[] = {"Camera Interest", "Specific Distance"};
const char* const kSamplingTypes[] = {"Uniform", "Stochastic"};

// A text table with its length, so that rows of one type can point at arrays of different sizes.
struct Texts {
    const char* const* texts;
    int count;
};
// Deduces the length from the array type, so a text added to a table is counted without a second
// edit. The result points at the array itself, which therefore has to outlive it; the tables here
// are static.
template <int N>
constexpr Texts T(const char* const (&texts)[N]) { return {texts, N}; }

// One declared property. Vectors and colours take (a, b, c); numbers, booleans, integers and
// enum indexes take a. A lower limit above the upper one means no limits.
struct Row {
    const char* name;
    Built type;
    // Pointer to the handle inside KrzCamera that the declaration fills; it also identifies the
    // rows whose default is computed.
    Member member;
    double a, b, c;
    // Applied where a default is written; the enum and object branches of DeclareEach do not read
    // it.
    bool animatable;
    double lower, upper;
    // Set for enum rows; the other row macros pass the empty table.
    Texts texts;
};

// Lower 1 above upper 0 fails the test row.lower <= row.upper in DeclareEach, so no limits are
// set.
constexpr double kNoLower = 1.0, kNoUpper = 0.0;
constexpr Texts kNoTexts{nullptr, 0};

#define KRZ_CAMERA_ROW(name, type, member, a, b, c, anim) \
    {name, Built::type, &KrzCamera::member, a, b, c, anim, kNoLower, kNoUpper, kNoTexts}
// Limits suit single numbers: b and c are fixed at 0. ClampToLimits later reads the limits back
// from the property, so the numbers stand here once.
#define KRZ_CAMERA_LIMITED(name, type, member, a, anim, lower, upper) \
    {name, Built::type, &KrzCamera::member, a, 0, 0, anim, lower, upper, kNoTexts}
// Here a is the default index into the texts. Enum rows are declared without limits and as not
// animatable.
#define KRZ_CAMERA_ENUM(name, member, a, texts) \
    {name, Built::Enum, &KrzCamera::member, a, 0, 0, false, kNoLower, kNoUpper, T(texts)}

// The order is the declaration order and it matters: FilmAspectRatio reads FilmWidth and
// FilmHeight, and FocalLength also reads ApertureMode and FilmSqueezeRatio, so those rows must
// come first. The name is the one the property is looked up by and may differ from the member, as
// in "Motion Blur Intensity" for MotionBlurIntensity.
const Row kRows[] = {
    KRZ_CAMERA_ROW("Position", Vector, Position, 0, 0, 0, true),
    KRZ_CAMERA_ROW("UpVector", Vector, UpVector, 0, 1, 0, true),
    KRZ_CAMERA_ROW("InterestPosition", Vector, InterestPosition, 0, 0, 0, true),
    KRZ_CAMERA_ROW("Roll", Roll, Roll, 0, 0, 0, true),
    KRZ_CAMERA_ROW("OpticalCenterX", OpticalCenterX, OpticalCenterX, 0, 0, 0, true),
    KRZ_CAMERA_ROW("OpticalCenterY", OpticalCenterY, OpticalCenterY, 0, 0, 0, true),
    KRZ_CAMERA_ROW("BackgroundColor", Color, BackgroundColor, 0.63, 0.63, 0.63, true),
    KRZ_CAMERA_ROW("TurnTable", Number, TurnTable, 0, 0, 0, true),
    KRZ_CAMERA_ROW("DisplayTurnTableIcon", Bool, DisplayTurnTableIcon, 0, 0, 0, false),
    KRZ_CAMERA_ROW("UseMotionBlur", Bool, UseMotionBlur, 0, 0, 0, false),
    KRZ_CAMERA_ROW("UseRealTimeMotionBlur", Bool, UseRealTimeMotionBlur, 1, 0, 0, false),
    KRZ_CAMERA_ROW("Motion Blur Intensity", Number, MotionBlurIntensity, 1, 0, 0, true),
    KRZ_CAMERA_ENUM("AspectRatioMode", AspectRatioMode, 0, kAspectModes),
    KRZ_CAMERA_ROW("AspectWidth", Number, AspectWidth, 320, 0, 0, false),
    KRZ_CAMERA_ROW("AspectHeight", Number, AspectHeight, 200, 0, 0, false),
    KRZ_CAMERA_LIMITED("PixelAspectRatio", Number, PixelAspectRatio, 1, false, 0.05, 20),
    KRZ_CAMERA_ROW("FilmOffsetX", Number, FilmOffsetX, 0, 0, 0, true),
    KRZ_CAMERA_ROW("FilmOffsetY", Number, FilmOffsetY, 0, 0, 0, true),
    KRZ_CAMERA_ROW("FilmWidth", Number, FilmWidth, 0.816, 0, 0, false),
    KRZ_CAMERA_ROW("FilmHeight", Number, FilmHeight, 0.612, 0, 0, false),
    KRZ_CAMERA_ROW("FilmAspectRatio", Number, FilmAspectRatio, 0, 0, 0, false),  // computed
    KRZ_CAMERA_ROW("FilmSqueezeRatio", Number, FilmSqueezeRatio, 1, 0, 0, false),
    KRZ_CAMERA_ENUM("FilmFormatIndex", FilmFormatIndex, 0, kFilmFormats),
    KRZ_CAMERA_ROW("PreScale", Number, PreScale, 1, 0, 0, true),
    KRZ_CAMERA_ROW("FilmTranslateX", Number, FilmTranslateX, 0, 0, 0, true),
    KRZ_CAMERA_ROW("FilmTranslateY", Number, FilmTranslateY, 0, 0, 0, true),
    KRZ_CAMERA_ROW("FilmRollPivotX", Number, FilmRollPivotX, 0, 0, 0, true),
    KRZ_CAMERA_ROW("FilmRollPivotY", Number, FilmRollPivotY, 0, 0, 0, true),
    KRZ_CAMERA_ROW("FilmRollValue", Number, FilmRollValue, 0, 0, 0, true),
    KRZ_CAMERA_ENUM("FilmRollOrder", FilmRollOrder, 0, kRollOrders),
    KRZ_CAMERA_ENUM("ApertureMode", ApertureMode, 2, kApertureModes),
    KRZ_CAMERA_ENUM("GateFit", GateFit, 0, kGateFits),
    KRZ_CAMERA_LIMITED("FieldOfView", FieldOfView, FieldOfView, 40, true, 1, 179),
    KRZ_CAMERA_LIMITED("FieldOfViewX", FieldOfViewX, FieldOfViewX, 1, true, 1, 179),
    KRZ_CAMERA_LIMITED("FieldOfViewY", FieldOfViewY, FieldOfViewY, 1, true, 1, 179),
    KRZ_CAMERA_ROW("FocalLength", Number, FocalLength, 0, 0, 0, true),  // computed
    KRZ_CAMERA_ENUM("CameraFormat", CameraFormat, 0, kCameraFormats),
    KRZ_CAMERA_ROW("UseFrameColor", Bool, UseFrameColor, 0, 0, 0, false),
    KRZ_CAMERA_ROW("FrameColor", Color, FrameColor, 0.3, 0.3, 0.3, false),
    KRZ_CAMERA_ROW("ShowName", Bool, ShowName, 1, 0, 0, false),
    KRZ_CAMERA_ROW("ShowInfoOnMoving", Bool, ShowInfoOnMoving, 1, 0, 0, false),
    KRZ_CAMERA_ROW("ShowGrid", Bool, ShowGrid, 1, 0, 0, false),
    KRZ_CAMERA_ROW("ShowOpticalCenter", Bool, ShowOpticalCenter, 0, 0, 0, false),
    KRZ_CAMERA_ROW("ShowAzimut", Bool, ShowAzimut, 1, 0, 0, false),
    KRZ_CAMERA_ROW("ShowTimeCode", Bool, ShowTimeCode, 0, 0, 0, false),
    KRZ_CAMERA_ROW("ShowAudio", Bool, ShowAudio, 0, 0, 0, false),
    KRZ_CAMERA_ROW("AudioColor", Vector, AudioColor, 0, 1, 0, false),
    KRZ_CAMERA_LIMITED("NearPlane", Number, NearPlane, 10, false, 0.001, 600000),
    KRZ_CAMERA_LIMITED("FarPlane", Number, FarPlane, 4000, false, 0.001, 600000),
    KRZ_CAMERA_ROW("AutoComputeClipPanes", Bool, AutoComputeClipPanes, 0, 0, 0, false),
    KRZ_CAMERA_ROW("ViewCameraToLookAt", Bool, ViewCameraToLookAt, 1, 0, 0, false),
    KRZ_CAMERA_ROW("ViewFrustumNearFarPlane", Bool, ViewFrustumNearFarPlane, 0, 0, 0, false),
    KRZ_CAMERA_ENUM("ViewFrustumBackPlaneMode", ViewFrustumBackPlaneMode, 2, kPlaneModes),
    KRZ_CAMERA_ROW("BackPlaneDistance", Number, BackPlaneDistance, 4000, 0, 0, true),
    KRZ_CAMERA_ENUM("BackPlaneDistanceMode", BackPlaneDistanceMode, 1, kDistanceModes),
    KRZ_CAMERA_ENUM("ViewFrustumFrontPlaneMode", ViewFrustumFrontPlaneMode, 2, kPlaneModes),
    KRZ_CAMERA_ROW("FrontPlaneDistance", Number, FrontPlaneDistance, 10, 0, 0, true),
    KRZ_CAMERA_ENUM("FrontPlaneDistanceMode", FrontPlaneDistanceMode, 1, kDistanceModes),
    KRZ_CAMERA_ROW("LockMode", Bool, LockMode, 0, 0, 0, false),
    KRZ_CAMERA_ROW("LockInterestNavigation", Bool, LockInterestNavigation, 0, 0, 0, false),
    KRZ_CAMERA_ROW("BackPlateFitImage", Bool, BackPlateFitImage, 0, 0, 0, false),
    KRZ_CAMERA_ROW("BackPlateCrop", Bool, BackPlateCrop, 0, 0, 0, false),
    KRZ_CAMERA_ROW("BackPlateCenter", Bool, BackPlateCenter, 1, 0, 0, false),
    KRZ_CAMERA_ROW("BackPlateKeepRatio", Bool, BackPlateKeepRatio, 1, 0, 0, false),
    KRZ_CAMERA_ROW("BackgroundAlphaTreshold", Number, BackgroundAlphaTreshold, 0.5, 0, 0, false),
    KRZ_CAMERA_ROW("ShowBackplate", Bool, ShowBackplate, 1, 0, 0, false),
    KRZ_CAMERA_ROW("BackPlaneOffsetX", Number, BackPlaneOffsetX, 0, 0, 0, true),
    KRZ_CAMERA_ROW("BackPlaneOffsetY", Number, BackPlaneOffsetY, 0, 0, 0, true),
    KRZ_CAMERA_ROW("BackPlaneRotation", Number, BackPlaneRotation, 0, 0, 0, true),
    KRZ_CAMERA_ROW("BackPlaneScaleX", Number, BackPlaneScaleX, 1, 0, 0, true),
    KRZ_CAMERA_ROW("BackPlaneScaleY", Number, BackPlaneScaleY, 1, 0, 0, true),
    KRZ_CAMERA_ROW("Background Texture", Object, BackgroundTexture, 0, 0, 0, false),
    KRZ_CAMERA_ROW("FrontPlateFitImage", Bool, FrontPlateFitImage, 1, 0, 0, false),
    KRZ_CAMERA_ROW("FrontPlateCrop", Bool, FrontPlateCrop, 0, 0, 0, false),
    KRZ_CAMERA_ROW("FrontPlateCenter", Bool, FrontPlateCenter, 1, 0, 0, false),
    KRZ_CAMERA_ROW("FrontPlateKeepRatio", Bool, FrontPlateKeepRatio, 1, 0, 0, false),
    KRZ_CAMERA_ROW("Foreground Opacity", Number, ForegroundOpacity, 1, 0, 0, false),
    KRZ_CAMERA_ROW("ShowFrontplate", Bool, ShowFrontplate, 1, 0, 0, false),
    KRZ_CAMERA_ROW("FrontPlaneOffsetX", Number, FrontPlaneOffsetX, 0, 0, 0, true),
    KRZ_CAMERA_ROW("FrontPlaneOffsetY", Number, FrontPlaneOffsetY, 0, 0, 0, true),
    KRZ_CAMERA_ROW("FrontPlaneRotation", Number, FrontPlaneRotation, 0, 0, 0, true),
    KRZ_CAMERA_ROW("FrontPlaneScaleX", Number, FrontPlaneScaleX, 1, 0, 0, true),
    KRZ_CAMERA_ROW("FrontPlaneScaleY", Number, FrontPlaneScaleY, 1, 0, 0, true),
    KRZ_CAMERA_ROW("Foreground Texture", Object, ForegroundTexture, 0, 0, 0, false),
    KRZ_CAMERA_ROW("DisplaySafeArea", Bool, DisplaySafeArea, 0, 0, 0, false),
    KRZ_CAMERA_ROW("DisplaySafeAreaOnRender", Bool, DisplaySafeAreaOnRender, 0, 0, 0, false),
    KRZ_CAMERA_ENUM("SafeAreaDisplayStyle", SafeAreaDisplayStyle, 1, kSafeAreaStyles),
    KRZ_CAMERA_ROW("SafeAreaAspectRatio", Number, SafeAreaAspectRatio, 1.33333333333333, 0, 0, false),
    KRZ_CAMERA_ROW("Use2DMagnifierZoom", Bool, Use2DMagnifierZoom, 0, 0, 0, false),
    KRZ_CAMERA_ROW("2D Magnifier Zoom", Number, _2DMagnifierZoom, 100, 0, 0, true),
    KRZ_CAMERA_ROW("2D Magnifier X", Number, _2DMagnifierX, 50, 0, 0, true),
    KRZ_CAMERA_ROW("2D Magnifier Y", Number, _2DMagnifierY, 50, 0, 0, true),
    KRZ_CAMERA_ENUM("CameraProjectionType", CameraProjectionType, 0, kProjectionTypes),
    KRZ_CAMERA_ROW("OrthoZoom", Number, OrthoZoom, 1, 0, 0, false),
    KRZ_CAMERA_ROW("UseRealTimeDOFAndAA", Bool, UseRealTimeDOFAndAA, 0, 0, 0, false),
    KRZ_CAMERA_ROW("UseDepthOfField", Bool, UseDepthOfField, 0, 0, 0, false),
    KRZ_CAMERA_ENUM("FocusSource", FocusSource, 0, kFocusSources),
    KRZ_CAMERA_ROW("FocusAngle", Number, FocusAngle, 3.5, 0, 0, false),
    KRZ_CAMERA_ROW("FocusDistance", Number, FocusDistance, 200, 0, 0, false),
    KRZ_CAMERA_ROW("UseAntialiasing", Bool, UseAntialiasing, 0, 0, 0, false),
    KRZ_CAMERA_ROW("AntialiasingIntensity", Number, AntialiasingIntensity, 0.77777, 0, 0, false),
    KRZ_CAMERA_ENUM("AntialiasingMethod", AntialiasingMethod, 0, kFocusSources),
    KRZ_CAMERA_ROW("UseAccumulationBuffer", Bool, UseAccumulationBuffer, 0, 0, 0, false),
    KRZ_CAMERA_ROW("FrameSamplingCount", Integer, FrameSamplingCount, 7, 0, 0, false),
    KRZ_CAMERA_ENUM("FrameSamplingType", FrameSamplingType, 1, kSamplingTypes),
};

#undef KRZ_CAMERA_ROW
#undef KRZ_CAMERA_LIMITED
#undef KRZ_CAMERA_ENUM

// Stops the build when a row is lost or added by accident; a deliberate change to the table has to
// change this number too.
static_assert(sizeof(kRows) / sizeof(kRows[0]) == 105, "the camera declares 105 properties");

// Width and height in pixels, with the ratio that SetFormat hands to SetPixelRatio.
struct PictureFormat {
    double width, height, pixelRatio;
};
// Formats 1-10; the pixel ratios are the stored decimals, not fractions.
const PictureFormat kPictureFormats[10] = {
    {720, 486, 0.8999999999775},  {640, 480, 0.999999999975},  {570, 486, 1.1368421052347366},
    {720, 576, 1.06666666664},    {1920, 1080, 0.99999999995625}, {640, 480, 0.999999999975},
    {320, 200, 0.8333333333124999}, {320, 240, 0.999999999975}, {128, 128, 1.3333333333},
    {1280, 1024, 1.06666666664},
};

// SetApertureFormat writes these three values together; the squeeze multiplies the width in
// ApertureMillimetres. Row 7, for example, is 0.864 by 0.732 with a squeeze of 2.
struct FilmBack {
    double width, height, squeeze;
};
// Film backs 1-11, in inches.
const FilmBack kFilmBacks[11] = {
    {0.404, 0.295, 1}, {0.493, 0.292, 1}, {0.864, 0.630, 1}, {0.816, 0.612, 1}, {0.980, 0.735, 1}, {0.825, 0.446, 1},
    {0.864, 0.732, 2}, {2.066, 0.906, 1}, {1.485, 0.991, 1}, {2.080, 1.480, 1}, {2.772, 2.072, 1},
};

// Compares all four components, w included, so both vectors must use w in the same way.
bool WithinTolerance(const KrzVector4& a, const KrzVector4& b) noexcept
{
    for (int i = 0; i < 4; ++i) {
        // The comparison is negated so that a NaN difference counts as outside the tolerance.
        if (!(std::fabs(a[i] - b[i]) <= kTolerance)) return false;
    }
    return true;
}

// True for a vector too short to normalize; EvaluateUpDirection then puts a fixed axis in its
// place. A w of 1 makes it false.
bool NearZero(const KrzVector4& v) noexcept
{
    return WithinTolerance(v, KrzVector4(0.0, 0.0, 0.0, 0.0));
}

// NaN fails the first comparison, infinity the second.
bool PositiveFinite(double value) noexcept
{
    return value > 0.0 && std::isfinite(value);
}

// The ordinary product that applies `first`, then `second` to row vectors.
KrzGeneralMatrix Then(const KrzGeneralMatrix& first, const KrzGeneralMatrix& second) noexcept
{
    // The matrix product applies its right operand first, hence the swapped order. Going through
    // this helper lets callers list the steps in the order they happen.
    return second * first;
}

// Limits a value before it is stored, using the limits declared in the property's row. A property
// without a limit on one side passes values through on that side, and NaN passes unchanged because
// both comparisons are false.
double ClampToLimits(const KrzProperty& property, double value) noexcept
{
    if (property.HasLowerLimit() && value < property.GetLowerLimit()) value = property.GetLowerLimit();
    if (property.HasUpperLimit() && value > property.GetUpperLimit()) value = property.GetUpperLimit();
    return value;
}

// NaN compares false and so yields the bound, which keeps it out of the aspect sizes.
double AtLeast(double value, double bound) noexcept
{
    return value > bound ? value : bound;
}

} // namespace

// Returns the part of a that is perpendicular to b, by taking away the projection of a on b. For a
// = (1, 2, 0) and b = (1, 0, 0), k is 1 and the result is (0, 2, 0). b must not have zero length,
// as k divides by its squared length.
KrzVector4 KrzVectorRejection(const KrzVector4& a, const KrzVector4& b) noexcept
{
    const double k = a.DotProduct(b) / b.DotProduct(b);
    return a - b * k;
}

// ---- Object operations ----

namespace {

// The node attribute's colour, then the rows.
constexpr std::size_t kDeclaredCount = 1 + sizeof(kRows) / sizeof(kRows[0]);
// Filled by the first declaration that keeps its ids and read by later ones. Each thread has its
// own copy, so cameras made on several threads need no lock here.
thread_local detail::KrzDeclaredIds<kDeclaredCount> tDeclaredIds;

} // namespace

// Tries to fill the handles from the ids the last plain camera on this thread left behind, and
// falls back to DeclareEach, whose ids are then kept for the next one. A template build or a
// derived class passes an empty mark instead.
void KrzCamera::DeclareProperties(bool buildingTemplate) noexcept
{
    // Every camera a scene makes (seven producers each time) would look each of its 106
    // properties up again only to find them as the last one did and write nothing. A class
    // below declares more after these, with the replay where these leave it: not taken there.
    const bool taken = !buildingTemplate && GetClassInfo() == ClassId;
    // Taken before a property is declared, since it describes the instance as it was when fresh;
    // both calls below need that same state.
    const detail::KrzTemplateMark mark = taken ? detail::KrzFreshInstanceMark(*this) : detail::KrzTemplateMark();
    // Maps a position in the id list to its handle: 0 is the Color inherited from the node
    // attribute, i is row i - 1. This must match the order in which DeclareEach declares them. The
    // flag is left untouched for position 0.
    auto handleAt = [this](std::size_t i, bool& enumeration) -> KrzProperty& {
        if (i == 0) return Color;
        enumeration = kRows[i - 1].type == Built::Enum;
        return this->*kRows[i - 1].member;
    };
    if (detail::KrzTakeDeclaredIds(*this, mark, tDeclaredIds, handleAt)) return;
    DeclareEach(buildingTemplate);
    detail::KrzKeepDeclaredIds(*this, mark, tDeclaredIds, handleAt);
}

// Declares the base class's properties, then each row in table order, storing the handle in the
// member the row points at. Defaults are written just when the lookup asks for them, so values
// that are already there stay as they are.
void KrzCamera::DeclareEach(bool buildingTemplate) noexcept
{
    KrzNodeAttribute::DeclareProperties(buildingTemplate);
    detail::KrzDeclarer declare(this, buildingTemplate);
    for (const Row& row : kRows) {
        KrzProperty& handle = this->*row.member;
        // Object rows hold a connection instead of a value, so they need neither default nor
        // limits.
        if (row.type == Built::Object) {
            handle = declare.AddObject(row.name);
            continue;
        }
        if (row.type == Built::Enum) {
            handle = declare.AddEnum(row.name, static_cast<std::int32_t>(row.a), row.texts.texts, row.texts.count);
            continue;
        }
        bool writeDefault = false;
        handle = declare.Find(row.name, row.type, writeDefault);
        if (writeDefault) {
            // Flag and limits are set along with the default, so a property that was found with no
            // default due keeps the ones it has.
            if (row.animatable) handle.ModifyFlag(detail::KrzPropertyAnimatable, true);
            if (row.lower <= row.upper) handle.SetLimits(row.lower, row.upper);
            switch (row.type) {
            case Built::Vector:
            case Built::Color:
                handle.SetVector(KrzVectorTemplate3<double>{row.a, row.b, row.c});
                break;
            case Built::Bool:
                handle.SetBool(row.a != 0.0);
                break;
            case Built::Integer:
                handle.SetInt(static_cast<std::int32_t>(row.a));
                break;
            default: {
                double value = row.a;
                // Both follow from the film back declared before them.
                if (row.member == &KrzCamera::FilmAspectRatio) value = FilmWidth.GetDouble() / FilmHeight.GetDouble();
                // With the default vertical aperture of 0.612 inches, 40 degrees gives 15.5448 /
                // tan(20) / 2, about 21.35 mm.
                if (row.member == &KrzCamera::FocalLength) value = ComputeFocalLength(40.0);
                handle.SetDouble(value);
                break;
            }
            }
        }
        detail::KrzDeclarer::MarkDeclared(handle);
    }
    // The values below replace row defaults on the class template alone; a default written to an
    // instance keeps the row's value, such as 40 for FieldOfView.
    if (!buildingTemplate) return;
    // The class defaults: the lens of 25.115 degrees, whose single-precision value is stored.
    FieldOfView.SetDouble(static_cast<double>(25.115f));
    FieldOfViewX.SetDouble(40.0);
    FieldOfViewY.SetDouble(40.0);
    // Uses the double 25.115 and not the rounded value stored in FieldOfView. The default film
    // back gives about 34.89 mm.
    FocalLength.SetDouble(ComputeFocalLength(25.115));
}

// Copies between objects of exactly the same class; a self-copy or another class leaves this
// camera unchanged with no error reported. The base class copy runs first, then the two media
// names, which are members of the camera. The remembered up direction is not taken over here.
KrzObject& KrzCamera::Copy(const KrzObject& other) noexcept
{
    if (&other == this || GetClassInfo() != other.GetClassInfo()) return *this;
    KrzNodeAttribute::Copy(other);
    const auto& camera = static_cast<const KrzCamera&>(other);
    mBackgroundMediaName = camera.mBackgroundMediaName;
    mBackgroundFileName = camera.mBackgroundFileName;
    return *this;
}

KrzTextList& KrzCamera::GetTypeWords(KrzTextList& list) const noexcept
{
    // The list is cleared first, so words the caller left in it are lost.
    list.Clear();
    list.Add("Camera");
    return list;
}

namespace {

// The class defaults copied back over `instance`'s own values beneath `classProperty`, in the
// order a copy of the whole class tree takes (references and what lies under them excepted).
// A property that reads the template's value already is left alone: copying the same value
// again would find it unchanged and store nothing.
// False when a copy failed (memory short); the others are still made.
bool RevertOwnValues(KrzPropertyTable* instance, const KrzProperty& classProperty) noexcept
{
    // Gathers the outcome of this level and of the levels below; one failure makes it false for
    // good.
    bool reverted = true;
    for (KrzProperty child = classProperty.GetChild(); child.IsValid(); child = child.GetSibling()) {
        // The continue skips the recursion as well, so what lies under a reference stays
        // untouched.
        if (child.GetType() == KrzTypeCode::Reference) continue;
        // The id comes from the class tree and is used in the instance's table, which is valid
        // only when the instance's table has that class table as its template. ResetProperties
        // checks this before calling.
        const std::int32_t id = child.GetHandle().GetId();
        KrzProperty own(KrzPropertyRef(instance, id));
        // An entry alone is not enough: the inheritance query must return 0, meaning that the
        // value is the instance's own. The copy stands to the left of && so that an earlier
        // failure does not skip it; the recursion is written the same way.
        if (instance->HasOwnEntry(id) && instance->GetValueInheritance(id, false) == 0)
            reverted = own.CopyValue(child) && reverted;
        reverted = RevertOwnValues(instance, child) && reverted;
    }
    return reverted;
}

} // namespace

// Returns the camera to its class defaults by the cheapest of three ways: nothing when it has no
// own entries, a copy by id when it reads straight through the class template, otherwise the full
// copy by name. The result is false only when a copy by id failed.
bool KrzCamera::ResetProperties() noexcept
{
    // A producer camera holds a handful of own values (those its setup writes); a copy of every
    // class default, each looked up by name, cost some 20 us a camera to revert them. A camera
    // read straight through the class template shares its ids: only its own values are copied
    // back, by id, in the same order and with the same notifications.
    const KrzProperty classRoot = GetClassTemplateProperty();
    KrzPropertyTable* table = GetRootProperty().GetHandle().GetTable();
    // Without an own entry past the root (a camera just made) either way reverts nothing: the
    // walk of the whole class tree is skipped.
    const bool ownEntries = detail::KrzHasOwnEntriesPastRoot(*this);
    bool reverted = true;
    // Comparing the template with the table of the class root proves that ids mean the same
    // property in both, which RevertOwnValues relies on.
    if (ownEntries && classRoot.IsValid() && table->GetTemplate() == classRoot.GetHandle().GetTable()) {
        reverted = RevertOwnValues(table, classRoot);
    } else if (ownEntries) {
        // Any other template chain takes the full copy, by name; a camera holding no value of
        // its own reads the class defaults already. The root (id 0) aside: the copy never
        // writes it.
        bool ownValue = false;
        // Ids run from 1 up to but not including the limit; the loop stops at the first own value,
        // as one is enough to call for the full copy.
        const std::int32_t limit = table->GetIdLimit();
        for (std::int32_t id = 1; id < limit && !ownValue; ++id)
            ownValue = table->HasOwnEntry(id) && table->GetValueInheritance(id, false) == 0;
        if (ownValue) ApplyClassDefaults();
    }
    // Forgets the last evaluation, so the next up direction is judged against plain y up and not
    // against an earlier pose.
    mLastUpDirection = KrzVector4(0.0, 1.0, 0.0, 1.0);
    return reverted;
}

// ---- Formats and film back ----

bool KrzCamera::SetFormat(std::int32_t format) noexcept
{
    // Read before anything is written, because the mode is switched to 2 below and the caller's
    // mode is restored at the end.
    const std::int32_t previousMode = GetAspectRatioMode();
    // A number outside 1 to 10, 0 included, just marks the format as custom; sizes, pixel ratio
    // and mode stay as they are.
    if (format < 1 || format > 10) return CameraFormat.SetEnum(0);
    const PictureFormat& row = kPictureFormats[format - 1];
    AspectWidth.SetDouble(row.width);
    AspectHeight.SetDouble(row.height <= 1.0 ? 1.0 : row.height);
    CameraFormat.SetEnum(0);
    AspectRatioMode.SetEnum(2);
    // A changed ratio resets CameraFormat to 0, so the real format index has to be stored after
    // this call. Swapping the two would leave the camera marked as custom.
    SetPixelRatio(row.pixelRatio);
    const bool stored = CameraFormat.SetEnum(format);
    // Read back after storing, so the conversions below work on what the properties now hold.
    const double width = AspectWidth.GetDouble();
    const double height = AspectHeight.GetDouble();
    switch (previousMode) {
    case 1:
        // A fixed ratio is stored as width over a height of 1, with the pixel shape included. PAL
        // at 720 x 576 with 1.0667 gives 1.25 * 1.0667 = 1.3333.
        AspectWidth.SetDouble(width / height * GetPixelRatio());
        AspectHeight.SetDouble(1.0);
        AspectRatioMode.SetEnum(1);
        break;
    case 3:
        // With a fixed width, the width stays in pixels and the height becomes a fraction of it:
        // 1920 x 1080 stores 0.5625.
        AspectHeight.SetDouble(height / width);
        AspectRatioMode.SetEnum(3);
        break;
    case 4:
        // With a fixed height, the height stays in pixels and the width becomes a multiple of it:
        // 640 x 480 stores 1.3333.
        AspectWidth.SetDouble(width / height);
        AspectRatioMode.SetEnum(4);
        break;
    // Modes 0 and 2 end up in mode 2, with the size in pixels.
    default:
        break;
    }
    return stored;
}

std::int32_t KrzCamera::GetFormat() const noexcept { return CameraFormat.GetEnum(); }

// What width and height mean depends on the mode: pixels, or a ratio to the other side. Each case
// applies a lower bound that fits the meaning, 1 for pixels and 0.001 for ratios. The result tells
// whether the mode was stored, not whether the sizes were.
bool KrzCamera::SetAspect(std::int32_t mode, double width, double height) noexcept
{
    switch (mode) {
    // The window decides the size in this mode, so the numbers are stored without a lower bound.
    case 0:
        AspectWidth.SetDouble(width);
        AspectHeight.SetDouble(height);
        break;
    // The height argument is ignored: the ratio is kept in the width, over a height of 1.
    case 1:
        AspectWidth.SetDouble(AtLeast(width, 0.001));
        AspectHeight.SetDouble(1.0);
        break;
    case 2:
        AspectWidth.SetDouble(AtLeast(width, 1.0));
        AspectHeight.SetDouble(AtLeast(height, 1.0));
        break;
    case 3:
        AspectWidth.SetDouble(AtLeast(width, 1.0));
        AspectHeight.SetDouble(AtLeast(height, 0.001));
        break;
    case 4:
        AspectWidth.SetDouble(AtLeast(width, 0.001));
        AspectHeight.SetDouble(AtLeast(height, 1.0));
        break;
    default:
        break;
    }
    // A hand-set size no longer belongs to a named format; 0 resets CameraFormat and touches
    // nothing else.
    SetFormat(0);
    return AspectRatioMode.SetEnum(mode);
}

std::int32_t KrzCamera::GetAspectRatioMode() const noexcept { return AspectRatioMode.GetEnum(); }

bool KrzCamera::SetPixelRatio(double value) noexcept
{
    // An unchanged ratio returns before CameraFormat is touched, so setting the same value again
    // keeps the named format.
    if (value == GetPixelRatio()) return true;
    // The row limits are 0.05 and 20, so a request for 30 stores 20.
    const bool stored = PixelAspectRatio.SetDouble(ClampToLimits(PixelAspectRatio, value));
    CameraFormat.SetEnum(0);
    return stored;
}

double KrzCamera::GetPixelRatio() const noexcept { return PixelAspectRatio.GetDouble(); }

// Stores the clamped near plane and pushes the far plane out when it would lie in front of it.
// With the far plane at 4000, a near plane of 5000 moves the far plane to 5000 too. The planes are
// then equal, and ComputeProjectionMatrix gives no projection until they are apart.
bool KrzCamera::SetNearPlane(double value) noexcept
{
    const bool stored = NearPlane.SetDouble(ClampToLimits(NearPlane, value));
    // Read back after the store, so the far plane is compared with the clamped value and not with
    // the argument.
    const double nearValue = GetNearPlane();
    const double farValue = GetFarPlane();
    FarPlane.SetDouble(farValue > nearValue ? farValue : nearValue);
    return stored;
}

double KrzCamera::GetNearPlane() const noexcept { return NearPlane.GetDouble(); }

// The mirror of SetNearPlane: the far plane is stored first, then the near plane is pulled in to
// it if it would lie beyond. With the near plane at 10, a far plane of 5 moves the near plane to
// 5.
bool KrzCamera::SetFarPlane(double value) noexcept
{
    const bool stored = FarPlane.SetDouble(ClampToLimits(FarPlane, value));
    const double nearValue = GetNearPlane();
    const double farValue = GetFarPlane();
    NearPlane.SetDouble(nearValue < farValue ? nearValue : farValue);
    return stored;
}

double KrzCamera::GetFarPlane() const noexcept { return FarPlane.GetDouble(); }

// Indexes 1 to 11 write the film back's width, height and squeeze; other numbers mark the film
// back as free and keep the sizes. Both ways recompute the aspect ratio, which is why SetFilmValue
// can call this with 0 after changing one size.
bool KrzCamera::SetApertureFormat(std::int32_t index) noexcept
{
    bool stored;
    if (index >= 1 && index <= 11) {
        const FilmBack& row = kFilmBacks[index - 1];
        stored = FilmFormatIndex.SetEnum(index);
        FilmWidth.SetDouble(row.width);
        FilmHeight.SetDouble(row.height);
        FilmSqueezeRatio.SetDouble(row.squeeze);
    } else {
        stored = FilmFormatIndex.SetEnum(0);
    }
    // Has to follow the size writes, as it reads them back. The squeeze is not part of this ratio:
    // 0.864 by 0.732 gives about 1.18.
    FilmAspectRatio.SetDouble(GetApertureWidth() / GetApertureHeight());
    return stored;
}

std::int32_t KrzCamera::GetApertureFormat() const noexcept { return FilmFormatIndex.GetEnum(); }
bool KrzCamera::SetApertureMode(std::int32_t mode) noexcept { return ApertureMode.SetEnum(mode); }
std::int32_t KrzCamera::GetApertureMode() const noexcept { return ApertureMode.GetEnum(); }

// Shared by aperture width, aperture height and squeeze ratio. An unchanged value returns at once
// and so keeps the named film back; a changed one turns the film back into the free one.
bool KrzCamera::SetFilmValue(KrzProperty& property, double value) noexcept
{
    if (value == property.GetDouble()) return true;
    // Keeps sizes above zero, since the film aspect ratio and the projection divide by them.
    if (value <= 0.0001) value = 0.0001;
    const bool stored = property.SetDouble(value);
    // Also refreshes FilmAspectRatio, which would otherwise still describe the old size. The new
    // size survives, because index 0 writes no sizes.
    SetApertureFormat(0);
    return stored;
}

bool KrzCamera::SetApertureWidth(double value) noexcept { return SetFilmValue(FilmWidth, value); }
double KrzCamera::GetApertureWidth() const noexcept { return FilmWidth.GetDouble(); }
bool KrzCamera::SetApertureHeight(double value) noexcept { return SetFilmValue(FilmHeight, value); }
double KrzCamera::GetApertureHeight() const noexcept { return FilmHeight.GetDouble(); }
bool KrzCamera::SetSqueezeRatio(double value) noexcept { return SetFilmValue(FilmSqueezeRatio, value); }
double KrzCamera::GetSqueezeRatio() const noexcept { return FilmSqueezeRatio.GetDouble(); }

// ---- Plain accessors ----

bool KrzCamera::SetBackgroundAlphaTreshold(double value) noexcept { return BackgroundAlphaTreshold.SetDouble(value); }
// The accessors in this group read or write one property each, with no clamping here and no effect
// on other properties.
double KrzCamera::GetBackgroundAlphaTreshold() const noexcept { return BackgroundAlphaTreshold.GetDouble(); }
bool KrzCamera::SetBackPlateFitImage(bool on) noexcept { return BackPlateFitImage.SetBool(on); }
bool KrzCamera::GetBackPlateFitImage() const noexcept { return BackPlateFitImage.GetBool(); }
bool KrzCamera::SetBackPlateCrop(bool on) noexcept { return BackPlateCrop.SetBool(on); }
bool KrzCamera::GetBackPlateCrop() const noexcept { return BackPlateCrop.GetBool(); }
bool KrzCamera::SetBackPlateCenter(bool on) noexcept { return BackPlateCenter.SetBool(on); }
bool KrzCamera::GetBackPlateCenter() const noexcept { return BackPlateCenter.GetBool(); }
bool KrzCamera::SetBackPlateKeepRatio(bool on) noexcept { return BackPlateKeepRatio.SetBool(on); }
bool KrzCamera::GetBackPlateKeepRatio() const noexcept { return BackPlateKeepRatio.GetBool(); }
bool KrzCamera::SetShowFrontplate(bool on) noexcept { return ShowFrontplate.SetBool(on); }
bool KrzCamera::GetShowFrontplate() const noexcept { return ShowFrontplate.GetBool(); }
bool KrzCamera::SetFrontPlateFitImage(bool on) noexcept { return FrontPlateFitImage.SetBool(on); }
bool KrzCamera::GetFrontPlateFitImage() const noexcept { return FrontPlateFitImage.GetBool(); }
bool KrzCamera::SetFrontPlateCrop(bool on) noexcept { return FrontPlateCrop.SetBool(on); }
bool KrzCamera::GetFrontPlateCrop() const noexcept { return FrontPlateCrop.GetBool(); }
bool KrzCamera::SetFrontPlateCenter(bool on) noexcept { return FrontPlateCenter.SetBool(on); }
bool KrzCamera::GetFrontPlateCenter() const noexcept { return FrontPlateCenter.GetBool(); }
bool KrzCamera::SetFrontPlateKeepRatio(bool on) noexcept { return FrontPlateKeepRatio.SetBool(on); }
bool KrzCamera::GetFrontPlateKeepRatio() const noexcept { return FrontPlateKeepRatio.GetBool(); }
bool KrzCamera::SetForegroundOpacity(double value) noexcept { return ForegroundOpacity.SetDouble(value); }
double KrzCamera::GetForegroundOpacity() const noexcept { return ForegroundOpacity.GetDouble(); }
// The mode is an index into kDistanceModes, 0 relative to the interest and 1 absolute from the
// camera; it is passed on unchecked here.
bool KrzCamera::SetBackPlaneDistanceMode(std::int32_t mode) noexcept { return BackPlaneDistanceMode.SetEnum(mode); }
std::int32_t KrzCamera::GetBackPlaneDistanceMode() const noexcept { return BackPlaneDistanceMode.GetEnum(); }
bool KrzCamera::SetFrontPlaneDistance(double value) noexcept { return FrontPlaneDistance.SetDouble(value); }
double KrzCamera::GetFrontPlaneDistance() const noexcept { return FrontPlaneDistance.GetDouble(); }
bool KrzCamera::SetFrontPlaneDistanceMode(std::int32_t mode) noexcept { return FrontPlaneDistanceMode.SetEnum(mode); }
std::int32_t KrzCamera::GetFrontPlaneDistanceMode() const noexcept { return FrontPlaneDistanceMode.GetEnum(); }
bool KrzCamera::SetViewFrustumFrontPlaneMode(std::int32_t mode) noexcept { return ViewFrustumFrontPlaneMode.SetEnum(mode); }
std::int32_t KrzCamera::GetViewFrustumFrontPlaneMode() const noexcept { return ViewFrustumFrontPlaneMode.GetEnum(); }
bool KrzCamera::SetViewFrustumBackPlaneMode(std::int32_t mode) noexcept { return ViewFrustumBackPlaneMode.SetEnum(mode); }
std::int32_t KrzCamera::GetViewFrustumBackPlaneMode() const noexcept { return ViewFrustumBackPlaneMode.GetEnum(); }
bool KrzCamera::SetViewCameraToLookAt(bool on) noexcept { return ViewCameraToLookAt.SetBool(on); }
bool KrzCamera::GetViewCameraToLookAt() const noexcept { return ViewCameraToLookAt.GetBool(); }
bool KrzCamera::SetViewFrustumNearFarPlane(bool on) noexcept { return ViewFrustumNearFarPlane.SetBool(on); }
bool KrzCamera::GetViewFrustumNearFarPlane() const noexcept { return ViewFrustumNearFarPlane.GetBool(); }

bool KrzCamera::SetForegroundTexture(KrzTexture* texture) noexcept
{
    return detail::KrzSetObjectProperty(ForegroundTexture, texture);
}

KrzTexture* KrzCamera::GetForegroundTexture() const noexcept
{
    // The request is announced before the source is read, so a listener has its chance to act
    // first.
    ForegroundTexture.NotifyGetRequest();
    KrzObject* source = ForegroundTexture.GetSourceObjectAt(0);
    // The type is checked before the cast: no source, or one that is not a texture, gives null.
    return source && source->IsA(KrzTexture::ClassId) ? static_cast<KrzTexture*>(source) : nullptr;
}

// ---- Computations ----

double KrzCamera::ApertureMillimetres() const noexcept
{
    // In vertical mode the film height counts, and the squeeze plays no part. The default 0.612
    // inches gives 15.5448 mm. The other modes use the width, widened by the squeeze ratio.
    if (GetApertureMode() == 2) return GetApertureHeight() * kInchToMm;
    return GetApertureWidth() * kInchToMm * GetSqueezeRatio();
}

double KrzCamera::ComputeFieldOfView(double focalLength) const noexcept
{
    // Avoids the division; 0 stands for no angle, as it stands for no length in
    // ComputeFocalLength.
    if (focalLength == 0.0) return 0.0;
    // Half the aperture over the focal length is the tangent of half the angle. For 15.5448 mm and
    // a focal length of 21.35 mm this gives about 40 degrees.
    return 2.0 * std::atan(ApertureMillimetres() / focalLength * 0.5) * kRadToDeg;
}

// The inverse of ComputeFieldOfView for the same aperture: angle in degrees in, millimetres out.
// It reads the film size and aperture mode as they are now and stores nothing.
double KrzCamera::ComputeFocalLength(double fieldOfView) const noexcept
{
    if (fieldOfView == 0.0) return 0.0;
    return ApertureMillimetres() / std::tan(fieldOfView * kDegToRad * 0.5) * 0.5;
}

// Divides the value by width over height, so 1.0 at 1920 x 1080 becomes 0.5625. A zero size counts
// as 1, which avoids dividing by zero.
double KrzCamera::AdjustForAspect(std::uint32_t width, std::uint32_t height, double value) noexcept
{
    const double w = width < 1 ? 1.0 : static_cast<double>(width);
    const double h = height < 1 ? 1.0 : static_cast<double>(height);
    return value / (w / h);
}

KrzVector4 KrzCamera::EvaluatePosition(const KrzTimeValue& time) const noexcept
{
    // The first node carrying the camera wins over the Position property. Without a node the
    // property is read with no regard to the time.
    if (KrzNode* node = GetNode(0)) return node->EvaluateGlobalTransform(time, 0, false, false).GetTranslation();
    return KrzVector4(Position.GetVector());
}

// Looks for the point the camera faces in a fixed order: the node's target, then the node's own x
// axis if its rotation is animated, then the InterestPosition property.
KrzVector4 KrzCamera::EvaluateLookAtPosition(const KrzTimeValue& time) const noexcept
{
    if (KrzNode* node = GetNode(0)) {
        if (KrzNode* target = node->GetTarget()) {
            return target->EvaluateGlobalTransform(time, 0, false, false).GetTranslation();
        }
        // An animated node turns the camera itself: it looks along its own x axis.
        if (node->LclRotation.GetCurveNodeInCurrentStack()) {
            // Transforms the point one unit along local x, so the result is a position in front of
            // the camera and not a direction.
            return node->EvaluateGlobalTransform(time, 0, false, false).TransformPoint(KrzVector4(1.0, 0.0, 0.0, 1.0));
        }
    }
    return KrzVector4(InterestPosition.GetVector());
}

// Builds a unit up vector perpendicular to the view, from the up target, the node's rotation or
// the UpVector property in that order, then applies the roll and stores the result for the next
// call. Results therefore depend on earlier calls; ResetProperties clears that memory.
KrzVector4 KrzCamera::EvaluateUpDirection(const KrzVector4& position, const KrzVector4& lookAt,
                                          const KrzTimeValue& time) noexcept
{
    KrzMatrix rotation;
    const double roll = Roll.EvaluateValue<double>(time);
    const bool rollIsZero = std::fabs(roll) <= kTolerance;
    // The roll is in degrees about x, because x is the viewing axis in the frame built below.
    if (!rollIsZero) rotation.SetRotationPart(KrzVector4(roll, 0.0, 0.0, 0.0));

    KrzVector4 back = position - lookAt;
    KrzVector4 up(0.0, 0.0, 0.0, 0.0);
    KrzVector4 side(0.0, 0.0, 0.0, 0.0);
    if (NearZero(back)) {
        // Camera and interest coincide, so there is no direction to normalize; the x axis is used
        // in its place.
        back.x = 1.0;
    } else {
        back.Normalize();
    }

    KrzNode* node = GetNode(0);
    KrzNode* upTarget = node ? node->GetTargetUp() : nullptr;
    if (upTarget) {
        const KrzVector4 target = upTarget->EvaluateGlobalTransform(time, 0, false, false).GetTranslation();
        // Removes the part of the direction that runs along the view, which leaves an up vector at
        // right angles to it.
        up = KrzVectorRejection(target - position, back);
        if (NearZero(up)) {
            // The up target lies on the viewing line and gives no direction, so y is used.
            up.y = 1.0;
        } else {
            up.Normalize();
        }
        // The side is needed for a roll alone. For the half turn further down it may stay zero,
        // since the sine of 180 degrees cancels it.
        if (!rollIsZero) {
            side = back.CrossProduct(up);
            side.Normalize();
        }
    } else {
        bool fromNode = false;
        if (node) {
            KrzMatrix axes;
            axes.SetRotationPart(KrzVector4(node->LclRotation.GetVector()));
            KrzMatrix post;
            post.SetRotationPart(KrzVector4(node->PostRotation.GetVector()));
            axes *= post;
            // The rows of a rotation have w 0, and WithinTolerance compares w as well.
            back.w = 0.0;
            // When the node's first axis agrees with the viewing axis, its three rows already form
            // a complete frame and are taken as they are, with no need for UpVector.
            if (WithinTolerance(back, axes.GetRow(0))) {
                back = axes.GetRow(0);
                up = axes.GetRow(1);
                side = axes.GetRow(2);
                fromNode = true;
            }
        }
        if (!fromNode) {
            const KrzVector4 upVector(UpVector.GetVector());
            side = back.CrossProduct(upVector);
            // Looking along the up vector: the last up direction gives the side instead.
            if (side.Normalize() < kTolerance) side = back.CrossProduct(mLastUpDirection);
            // A second cross product makes up perpendicular to the view even when UpVector is
            // tilted towards it.
            up = side.CrossProduct(back);
            up.Normalize();
        }
    }

    // Negative when the new up vector points more than 90 degrees away from the last one.
    const double agreement = up.DotProduct(mLastUpDirection);
    // A half turn about the viewing axis brings the up vector back to the side of the last one, so
    // the picture does not flip over between two evaluations.
    if (agreement < 0.0) {
        rotation.SetIdentity();
        rotation.SetRotationPart(KrzVector4(180.0, 0.0, 0.0, 0.0));
    }
    if (agreement < 0.0 || !rollIsZero) {
        KrzMatrix frame;
        frame.SetRow(0, back);
        frame.SetRow(1, up);
        frame.SetRow(2, side);
        // The rotation acts inside the frame whose first axis is the viewing axis, so row 1 is the
        // up vector turned about the line of sight.
        up = (frame * rotation).GetRow(1);
    }
    mLastUpDirection = up;
    return up;
}

// Builds the projection for row vectors, with the camera looking down -z. Unusable input gives the
// default matrix, which the callers here compare against to detect failure. fitHeight chooses
// whether the perspective angle is measured over the picture's height or its width.
KrzGeneralMatrix KrzCamera::ComputeProjectionMatrix(std::int32_t width, std::int32_t height, bool fitHeight) const noexcept
{
    KrzGeneralMatrix m;
    const double n = GetNearPlane();
    const double f = GetFarPlane();
    const double fw = GetApertureWidth();
    const double fh = GetApertureHeight();
    // Equal planes would divide by zero.
    if (!(width > 0 && height > 0 && fw > 0.0 && fh > 0.0 && n > 0.0 && n < f)) return m;
    const double w = width;
    const double h = height;
    const std::int32_t type = CameraProjectionType.GetEnum();
    const double zoom = OrthoZoom.GetDouble();
    if (type == 0) {
        const double focal = FocalLength.GetDouble();
        if (!PositiveFinite(focal)) return m;
        const double d = fitHeight ? h : w;
        // w / (fw * 2.54) is pixels per centimetre of film, so the divisor is twice the focal
        // length in pixels. For 640 x 480, a film width of 0.816 and a focal length of 21.35 mm,
        // it is about 1318; 480 / 1318 is the tangent of 20 degrees.
        const double angle = std::atan(d / ((w / (fw * kInchToCm)) * focal * kMmToCm * 2.0));
        const double s = 1.0 / std::tan(angle * 2.0 * 0.5);
        // Dividing by the aspect keeps pixels square: s = 2.747 at 640 x 480 gives 2.060 across.
        m.Set(0, 0, s / (w / h));
        m.Set(1, 1, s);
        // Together with (3, 2) this maps depth to -1 at the near plane and 1 at the far one. For
        // 10 and 4000 the entries are about -1.005 and -20.05.
        m.Set(2, 2, (f + n) / (n - f));
        m.Set(2, 3, -1.0);
        m.Set(3, 2, f * 2.0 * n / (n - f));
        m.Set(3, 3, 0.0);  // w takes the depth, so points divide by it
    } else if (type == 1) {
        if (!PositiveFinite(zoom)) return m;
        // The visible width is zoom times the pixel width: at zoom 1 and 640 pixels, x = 320 lands
        // on the right edge at 1.
        m.Set(0, 0, 2.0 / (zoom * w));
        m.Set(1, 1, 2.0 / (zoom * h));
        // Without the depth division, depth runs from 0 at the near plane to 1 at the far one.
        m.Set(2, 2, 1.0 / (n - f));
        m.Set(3, 2, n / (n - f));
    } else {
        return m;
    }
    double ox = FilmOffsetX.GetDouble();
    double oy = FilmOffsetY.GetDouble();
    if (ox != 0.0 || oy != 0.0) {
        ox *= kInchToCm;
        oy *= kInchToCm;
        if (type == 1) {
            ox *= zoom;
            oy *= zoom;
        }
        KrzGeneralMatrix offset;
        // Clip space is 2 wide, so the offset counts as twice its share of the film width: 0.0816
        // of 0.816 inches shifts the picture by -0.2.
        offset.Set(3, 0, -(ox / (fw * kInchToCm)) * 2.0);
        offset.Set(3, 1, -(oy / (fh * kInchToCm)) * 2.0);
        // The offset comes after the projection, where the translation row is multiplied by w. The
        // later division cancels that, so the shift is the same at each depth.
        m = Then(m, offset);
    }
    return m;
}

KrzGeneralMatrix KrzCamera::ComputeViewProjectionMatrix(std::int32_t width, std::int32_t height,
                                                        const KrzGeneralMatrix& worldToCamera) const noexcept
{
    const KrzGeneralMatrix projection = ComputeProjectionMatrix(width, height, true);
    // The default matrix means that no projection could be built; it is passed on so the caller
    // can make the same test.
    if (projection.Compare(KrzGeneralMatrix(), kTolerance) == 0) return KrzGeneralMatrix();
    KrzMatrix turn;
    // Camera space looks along x, while the projection expects -z; a quarter turn about y takes
    // one to the other.
    turn.SetRotationPart(KrzVector4(0.0, 90.0, 0.0, 0.0));
    return Then(Then(worldToCamera, KrzGeneralMatrix(turn)), projection);
}

// clip is the full view projection and cameraSpace the transform into the camera's own space,
// where x is the depth. Points on a border count as inside.
bool KrzCamera::IsPointInFrustum(const KrzGeneralMatrix& clip, const KrzGeneralMatrix& cameraSpace,
                                 const KrzVector4& point) const noexcept
{
    const KrzVector4 c = cameraSpace.TransformPointProjective(point);
    // The depth is tested first, as the division by w would mirror points behind the camera into
    // the picture.
    if (c.x < GetNearPlane() || c.x > GetFarPlane()) return false;
    const KrzVector4 q = clip.TransformPointProjective(point);
    return q.x >= -1.0 && q.x <= 1.0 && q.y >= -1.0 && q.y <= 1.0;
}

// Rejects a box only when its eight corners all lie beyond the same plane. A box that surrounds
// the whole view has no corner inside and still passes; so can one that is near an edge of the
// view but outside it.
bool KrzCamera::IsBoxInFrustum(const KrzGeneralMatrix& clip, const KrzGeneralMatrix& cameraSpace,
                               const KrzVector4 corners[8]) const noexcept
{
    if (!corners) return false;
    const double n = GetNearPlane();
    const double f = GetFarPlane();
    // Each flag means that some corner lies on the inner side of that plane; one flag still false
    // after the loop puts the box outside.
    bool nearSide = false, farSide = false, left = false, right = false, top = false, bottom = false;
    for (int i = 0; i < 8; ++i) {
        const KrzVector4 c = cameraSpace.TransformPointProjective(corners[i]);
        const KrzVector4 q = clip.TransformPointProjective(corners[i]);
        nearSide = nearSide || c.x >= n;
        farSide = farSide || c.x <= f;
        left = left || q.x > -1.0;
        right = right || q.x < 1.0;
        top = top || q.y < 1.0;
        bottom = bottom || q.y > -1.0;
    }
    return nearSide && farSide && left && right && top && bottom;
}

// Returns a unit direction in world space for a pixel, or a zero vector when no ray can be built.
// It evaluates the up direction on the way, so it also updates the remembered one.
KrzVector4 KrzCamera::ComputeScreenRayDirection(float x, float y, float width, float height,
                                                const KrzTimeValue& time) noexcept
{
    const KrzVector4 none(0.0, 0.0, 0.0, 0.0);
    // Checked before the truncation, which a NaN or a huge size would make undefined.
    constexpr float kIntLimit = 2147483648.0f;
    // Sizes below 1 would truncate to 0, and 2147483648 is the first float too large for a 32-bit
    // integer. Negating the test also catches NaN.
    if (!(width >= 1.0f && height >= 1.0f && width < kIntLimit && height < kIntLimit)) return none;
    const KrzGeneralMatrix projection =
        ComputeProjectionMatrix(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), width > height);
    // Without a projection the unprojected points do not lie on a ray through the pixel.
    if (projection.Compare(KrzGeneralMatrix(), kTolerance) == 0) return none;

    const KrzVector4 position = EvaluatePosition(time);
    const KrzVector4 lookAt = EvaluateLookAtPosition(time);
    // Position and look-at point must be known first, as the up vector is made perpendicular to
    // the line between them.
    const KrzVector4 up = EvaluateUpDirection(position, lookAt, time);
    KrzGeneralMatrix view;
    view.SetLookAtReversed(position, lookAt, up);
    // One inverse undoes projection and view together, taking clip coordinates straight back to
    // the world.
    const KrzGeneralMatrix inverse = Then(view, projection).Inverse();

    // Pixels count from the top left, so x maps to -1 through 1 and y is turned over. In a 640 x
    // 480 view, pixel (320, 120) becomes (0, 0.5).
    const float nx = x * 2.0f / width - 1.0f;
    const float ny = 1.0f - y * 2.0f / height;
    const KrzVector4 nearPoint = inverse.TransformPointProjective(KrzVector4(nx, ny, GetNearPlane()));
    const KrzVector4 farPoint = inverse.TransformPointProjective(KrzVector4(nx, ny, GetFarPlane()));
    // With the depth division both points unproject behind the eye, the far one nearer to it,
    // so far minus near points into the scene, the way a pick ray travels.
    KrzVector4 direction = farPoint - nearPoint;
    direction.Normalize();
    // A direction has w 0, so a translation cannot move it.
    direction.w = 0.0;
    return direction;
}

// ---- Stereo camera ----

void KrzCameraStereo::DeclareProperties(bool buildingTemplate) noexcept
{
    // The camera's properties come first; since the class differs from KrzCamera, they are
    // declared one by one and not from the kept ids.
    KrzCamera::DeclareProperties(buildingTemplate);
    detail::KrzDeclarer declare(this, buildingTemplate);
    constexpr std::uint32_t anim = detail::KrzPropertyAnimatable;
    // The positions must match the None, Converged, OffAxis and Parallel values that the methods
    // below compare with. The array is static so that it outlives this call.
    static const char* const modes[] = {"None", "Converged", "Off-axis", "Parallel"};
    Stereo = declare.AddEnum("Stereo", None, modes, 4);
    InteraxialSeparation = declare.Add("InteraxialSeparation", Built::Number, 0.0, anim);
    ZeroParallax = declare.Add("ZeroParallax", Built::Number, 0.0, anim);
    ToeInAdjust = declare.Add("ToeInAdjust", Built::Number, 0.0, anim);
    FilmOffsetRightCam = declare.Add("FilmOffsetRightCam", Built::Number, 0.0, anim);
    FilmOffsetLeftCam = declare.Add("FilmOffsetLeftCam", Built::Number, 0.0, anim);
    RightCamera = declare.AddObject("RightCamera");
    LeftCamera = declare.AddObject("LeftCamera");
    PrecompFileName = declare.Add("PrecompFileName", Built::KString, KrzString());
    RelativePrecompFileName = declare.Add("RelativePrecompFileName", Built::KString, KrzString());
}

KrzTextList& KrzCameraStereo::GetTypeWords(KrzTextList& list) const noexcept
{
    list.Clear();
    list.Add("CameraStereo");
    return list;
}

namespace {

// Gives the camera connected to a reference, or null when the handle is invalid, the request is
// refused, nothing is connected or the connected object is not a camera.
KrzCamera* ReferencedCamera(const KrzProperty& reference) noexcept
{
    if (!reference.IsValid() || !reference.NotifyGetRequest()) return nullptr;
    KrzProperty source = reference.GetSource(0);
    KrzObject* object = source.IsValid() ? source.GetObject() : nullptr;
    return object && object->IsA(KrzCamera::ClassId) ? static_cast<KrzCamera*>(object) : nullptr;
}

} // namespace

KrzCamera* KrzCameraStereo::GetLeftCamera() const noexcept { return ReferencedCamera(LeftCamera); }
KrzCamera* KrzCameraStereo::GetRightCamera() const noexcept { return ReferencedCamera(RightCamera); }

// Takes an object of any class, but GetLeftCamera gives null unless it is a camera.
bool KrzCameraStereo::SetLeftCamera(KrzObject* camera) noexcept
{
    detail::KrzSetObjectProperty(LeftCamera, camera);
    return true;
}

bool KrzCameraStereo::SetRightCamera(KrzObject* camera) noexcept
{
    detail::KrzSetObjectProperty(RightCamera, camera);
    return true;
}

// Places one eye relative to the stereo camera; sign is -1 for the left and 1 for the right. Each
// eye moves half the separation along x, so a separation of 6 gives -3 and 3. With stereo off the
// matrix has no offset and no turn.
KrzMatrix KrzCameraStereo::SideLocalMatrix(double sign) const noexcept
{
    KrzVector4 translation(0.0, 0.0, 0.0, 0.0);
    KrzVector4 rotation(0.0, 0.0, 0.0, 0.0);
    const KrzVector4 scaling(1.0, 1.0, 1.0, 0.0);
    if (Stereo.GetEnum() != None) translation.x = sign * 0.5 * InteraxialSeparation.GetDouble();
    if (Stereo.GetEnum() == OffAxis) rotation.y = sign * ToeInAdjust.GetDouble();
    if (Stereo.GetEnum() == Converged) {
        // The angle whose tangent is half the separation over the zero parallax distance: 6 and
        // 100 give atan(0.03), about 1.72 degrees, before the adjustment is added.
        const double toe = std::atan(InteraxialSeparation.GetDouble() / (ZeroParallax.GetDouble() * 2.0)) * kRadToDeg;
        rotation.y = sign * (toe + ToeInAdjust.GetDouble());
    }
    return KrzMatrix(translation, rotation, scaling);
}

KrzMatrix KrzCameraStereo::SideGlobalMatrix(double sign) const noexcept
{
    KrzNode* node = GetNode(0);
    // A camera on no node has no place in the world, so the default matrix is returned.
    if (!node) return KrzMatrix();
    // The node is evaluated at time value 0, so its animation over time does not show in the
    // result.
    const KrzMatrix global = node->EvaluateGlobalTransform(KrzTimeValue(0), 0, false, false);
    // The right factor applies first: the eye's offset is made in the camera's own space, then
    // carried into the world.
    return global * SideLocalMatrix(sign);
}

KrzMatrix KrzCameraStereo::GetLeftCameraLocalMatrix() const noexcept { return SideLocalMatrix(-1.0); }
KrzMatrix KrzCameraStereo::GetRightCameraLocalMatrix() const noexcept { return SideLocalMatrix(1.0); }
KrzMatrix KrzCameraStereo::GetLeftCameraGlobalMatrix() const noexcept { return SideGlobalMatrix(-1.0); }
KrzMatrix KrzCameraStereo::GetRightCameraGlobalMatrix() const noexcept { return SideGlobalMatrix(1.0); }

// The film offset for one eye, in inches. Without a connected camera it is 0, and so it is for the
// modes None and Parallel; Converged turns the cameras and uses just the eye's own offset.
double KrzCameraStereo::SideFilmOffset(const KrzCamera* camera, const KrzProperty& ownOffset, double sign) const noexcept
{
    if (!camera) return 0.0;
    switch (Stereo.GetEnum()) {
    case None:
    case Parallel: return 0.0;
    case Converged: return ownOffset.GetDouble();
    case OffAxis:
        // Left: shift + own offset; right: own offset - shift.
        return ownOffset.GetDouble() -
               sign * FocalLength.GetDouble() * InteraxialSeparation.GetDouble() / (ZeroParallax.GetDouble() * 50.8);
    default: return camera->FilmOffsetX.GetDouble();
    }
}

double KrzCameraStereo::ComputeLeftFilmOffset() const noexcept
{
    return SideFilmOffset(GetLeftCamera(), FilmOffsetLeftCam, -1.0);
}

double KrzCameraStereo::ComputeRightFilmOffset() const noexcept
{
    return SideFilmOffset(GetRightCamera(), FilmOffsetRightCam, 1.0);
}

// Makes the stereo camera's lens, clip planes and film size the source of the same properties on
// both eyes. Both cameras must be connected beforehand; if one is missing, nothing is connected
// and the result is false.
bool KrzCameraStereo::ConnectProperties() noexcept
{
    KrzCamera* left = GetLeftCamera();
    KrzCamera* right = GetRightCamera();
    if (!left || !right) return false;
    // Film offsets are left out because they differ between the eyes; ComputeLeftFilmOffset and
    // ComputeRightFilmOffset work them out.
    static constexpr Member kDriven[] = {&KrzCamera::FocalLength, &KrzCamera::FarPlane,  &KrzCamera::NearPlane,
                                         &KrzCamera::FilmWidth,   &KrzCamera::FilmHeight, &KrzCamera::FilmSqueezeRatio};
    for (KrzCamera* camera : {left, right}) {
        for (Member member : kDriven) (camera->*member).ConnectSourceProperty(this->*member);
    }
    return true;
}

} // namespace krzsdk
