// Cameras and lights: "camera" entries of "library_cameras", "light" entries of "library_lights",
// the scene ambient light with its node, and the focal-length to field-of-view curve conversion.
#include "formats/collada/KrzColladaWriter.h"

#include "foundation/KrzColor.h"
#include "scene/animation/core/TzCurveTypes.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzGlobalSettings.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace krzsdk {

using namespace KrzColladaUtils;

namespace {

// Builds camera and light elements for the COLLADA libraries and converts focal-length keys to
// field-of-view keys. WriteCamera and WriteLight return an element that belongs to no tree yet;
// their Entry counterparts link it into its library, or free it if that fails. The Entry methods
// remember what they wrote in mOpticsEntries, keyed by the attribute's address, so nodes sharing
// an attribute get the same element back. A null node stands for the scene ambient light, which
// WriteSceneAmbientLight uses.
const xmlChar* Xml(const char* text) noexcept
{
    return reinterpret_cast<const xmlChar*>(text);
}

// The sid, if asked for, repeats the element name, so an animation can address the value by that
// name.
xmlNodePtr AddNumber(xmlNodePtr parent, const char* name, double value, bool withSid) noexcept
{
    xmlNodePtr element = AddElement(parent, name, FormatDouble(value).Text());
    if (withSid) SetElementAttribute(element, "sid", name);
    return element;
}

// Inches to centimetres (the single-precision 2.54), truncated to five decimals.
double Aperture(double inches) noexcept
{
    // The factor lies just under 2.54, so cutting off shows: 1 inch gives 253999.996, floored to
    // 253999, and so 2.53999 rather than 2.54.
    return std::floor(inches * 2.5399999618530273 * 100000.0) / 100000.0;
}

// Converting a double beyond the float range is undefined in C++, so such values become infinities
// before the cast. NaN is handled first, as it fails both range comparisons.
float ToFloat(double value) noexcept
{
    if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
    if (value > FLT_MAX) return std::numeric_limits<float>::infinity();
    if (value < -FLT_MAX) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Cameras

xmlNodePtr KrzColladaWriter::WriteCamera(KrzNode* node) noexcept
{
    if (!node) return nullptr;
    KrzCamera* camera = node->GetCamera();
    if (!camera) {
        ReportError((KrzString("Could not get camera for node ") + node->GetName()).Text());
        return nullptr;
    }
    // Made without a parent, so the caller owns it until it is linked into a tree.
    xmlNodePtr element = xmlNewNode(nullptr, Xml("camera"));
    if (!element) return nullptr;
    // An unnamed camera borrows from its node: on "Shot1" it becomes "Shot1-camera".
    const KrzString wanted = camera->GetName()[0] ? KrzString(camera->GetName()) : KrzString(node->GetName()) + "-camera";
    // The id is what references use and comes from mIds; the name attribute keeps the wanted text.
    const KrzString id = mIds.ForObject("camera", camera, wanted.Text());
    SetElementAttribute(element, "id", id.Text());
    SetElementAttribute(element, "name", wanted.Text());

    xmlNodePtr optics = AddElement(element, "optics");
    xmlNodePtr common = AddElement(optics, "technique_common");
    // Projection type 1 is orthographic; any other value is written as perspective.
    const bool orthographic = camera->CameraProjectionType.GetEnum() == 1;
    xmlNodePtr projection = AddElement(common, orthographic ? "orthographic" : "perspective");
    if (orthographic) {
        AddNumber(projection, "xmag", camera->OrthoZoom.GetDouble(), true);
    } else {
        // The aperture mode decides which angles are stored: both for 0, horizontal for 1,
        // vertical for 2. Mode 3 has the focal length as its source, so the horizontal angle is
        // computed from it.
        switch (camera->ApertureMode.GetEnum()) {
        case 0:
            AddNumber(projection, "xfov", camera->FieldOfViewX.GetDouble(), true);
            AddNumber(projection, "yfov", camera->FieldOfViewY.GetDouble(), true);
            break;
        case 1:
            AddNumber(projection, "xfov", camera->FieldOfView.GetDouble(), true);
            break;
        case 2:
            AddNumber(projection, "yfov", camera->FieldOfView.GetDouble(), true);
            break;
        case 3:
            AddNumber(projection, "xfov", camera->ComputeFieldOfView(camera->FocalLength.GetDouble()), true);
            break;
        default:
            // The camera is still written, just without a field of view.
            ReportWarning((KrzString("unknown camera aperture mode for camera: ") + id).Text());
            break;
        }
    }
    const double width = camera->FilmWidth.GetDouble();
    const double height = camera->FilmHeight.GetDouble();
    // Both sizes share a unit, so it cancels out: 0.816 by 0.612 gives 1.333. No sid is set, as
    // for the other film values below.
    AddNumber(projection, "aspect_ratio", width / height, false);
    AddNumber(projection, "znear", camera->NearPlane.GetDouble(), true);
    AddNumber(projection, "zfar", camera->FarPlane.GetDouble(), true);

    xmlNodePtr technique = AddElement(optics, "technique");
    SetElementAttribute(technique, "profile", "FCOLLADA");
    // The film sizes are stored in inches and written here in centimetres.
    AddNumber(technique, "vertical_aperture", Aperture(height), false);
    AddNumber(technique, "horizontal_aperture", Aperture(width), false);
    AddNumber(technique, "lens_squeeze", camera->FilmSqueezeRatio.GetDouble(), false);
    return element;
}

xmlNodePtr KrzColladaWriter::WriteCameraEntry(KrzNode* node) noexcept
{
    // A camera that several nodes share is written once.
    const void* attribute = node ? node->GetCamera() : nullptr;
    // Returns the element already in the library, whose id the caller reads for its url.
    if (auto* known = attribute ? mOpticsEntries.Find(attribute) : nullptr) return known->element.value;
    xmlNodePtr camera = WriteCamera(node);
    if (!camera) return nullptr;
    xmlNodePtr library = Library(mLibraryCameras, "library_cameras");
    if (!library || !xmlAddChild(library, camera)) {
        // A failed link leaves the element with us, and nothing else would free it. After a
        // successful one the library's tree owns it.
        xmlFreeNode(camera);
        return nullptr;
    }
    // Recorded only once linked, so the table never keeps a pointer to a freed element.
    if (attribute) mOpticsEntries.Insert(attribute, camera);
    return camera;
}

// ---------------------------------------------------------------------------------------------
// Lights

xmlNodePtr KrzColladaWriter::WriteLight(KrzNode* node) noexcept
{
    // Stays null only for a null node, which selects the ambient light; a node without a light is
    // an error.
    KrzLight* light = nullptr;
    if (node) {
        light = node->GetLight();
        if (!light) {
            ReportError((KrzString("Could not get light for node ") + node->GetName()).Text());
            return nullptr;
        }
    }
    const char* kind = "ambient";
    if (light) {
        const std::int32_t type = light->LightType.GetEnum();
        if (type == KrzLight::Point) kind = "point";
        else if (type == KrzLight::Infinite) kind = "directional";
        else if (type == KrzLight::Spot) kind = "spot";
        else {
            // Returns before any element is made, so there is nothing to free.
            ReportError((KrzString("Unknown light type: ") + FormatInt(type)).Text());
            return nullptr;
        }
    }
    xmlNodePtr element = xmlNewNode(nullptr, Xml("light"));
    if (!element) return nullptr;
    KrzString wanted("SceneAmbient");
    if (light) wanted = light->GetName()[0] ? KrzString(light->GetName()) : KrzString(node->GetName()) + "-light";
    // The ambient light has no scene object to tie an id to, so its id is made from the name
    // alone.
    const KrzString id = light ? mIds.ForObject("light", light, wanted.Text()) : mIds.ForName("light", nullptr, wanted.Text());
    SetElementAttribute(element, "id", id.Text());
    SetElementAttribute(element, "name", wanted.Text());
    xmlNodePtr shape = AddElement(AddElement(element, "technique_common"), kind);
    // Ambient needs only a colour, black if there are no settings, and returns before the
    // intensity below.
    if (!light) {
        const KrzGlobalSettings* settings = mScene ? mScene->GetGlobalSettings() : nullptr;
        const KrzColor ambient = settings ? settings->GetAmbientColor() : KrzColor(0.0, 0.0, 0.0, 1.0);
        const double values[3] = {ambient[0], ambient[1], ambient[2]};
        AddElement(shape, "color", FormatDoubles(values, 3).Text());
        return element;
    }
    const KrzVectorTemplate3<double> color = light->Color.GetVector();
    const double values[3] = {color[0], color[1], color[2]};
    SetElementAttribute(AddElement(shape, "color", FormatDoubles(values, 3).Text()), "sid", "color");
    // Only a spot light has a cone. Its sid is "angle", not the element's name, so an animation
    // must use that.
    if (light->LightType.GetEnum() == KrzLight::Spot) {
        SetElementAttribute(AddElement(shape, "falloff_angle", FormatDouble(light->OuterAngle.GetDouble()).Text()), "sid",
                            "angle");
    }
    xmlNodePtr technique = AddElement(element, "technique");
    SetElementAttribute(technique, "profile", "QUILLAN");
    // Intensity is a percentage in the scene and a factor here: 50 becomes 0.5.
    AddNumber(technique, "intensity", light->Intensity.GetDouble() / 100.0, true);
    return element;
}

xmlNodePtr KrzColladaWriter::WriteLightEntry(KrzNode* node) noexcept
{
    // A light that several nodes share is written once.
    const void* attribute = node ? node->GetLight() : nullptr;
    // A null node has no key, so the ambient light is neither looked up nor remembered, and each
    // call for it would add another entry.
    if (auto* known = attribute ? mOpticsEntries.Find(attribute) : nullptr) return known->element.value;
    xmlNodePtr light = WriteLight(node);
    if (!light) return nullptr;
    xmlNodePtr library = Library(mLibraryLights, "library_lights");
    if (!library || !xmlAddChild(library, light)) {
        // Still unlinked at this point, so it must be freed here.
        xmlFreeNode(light);
        return nullptr;
    }
    if (attribute) mOpticsEntries.Insert(attribute, light);
    return light;
}

void KrzColladaWriter::WriteSceneAmbientLight(xmlNodePtr visualScene) noexcept
{
    const KrzGlobalSettings* settings = mScene ? mScene->GetGlobalSettings() : nullptr;
    if (!settings) return;
    const KrzColor ambient = settings->GetAmbientColor();
    // A black ambient lights nothing, so neither the entry nor its node is written. The alpha is
    // not looked at.
    if (ambient[0] == 0.0 && ambient[1] == 0.0 && ambient[2] == 0.0) return;
    if (xmlNodePtr light = WriteLightEntry(nullptr)) {
        // Before the visual scene's "extra", as the document's order asks.
        xmlNodePtr node = AddNodeElement(visualScene);
        SetElementAttribute(AddElement(node, "instance_light"), "url", MakeIdReference(GetAttribute(light, "id").Text()).Text());
    }
}

// ---------------------------------------------------------------------------------------------
// Focal length as field of view

void KrzColladaWriter::ConvertFocalLengthCurve(KrzAnimCurve* target, KrzAnimCurve* source, KrzCamera* camera) noexcept
{
    // Missing arguments or a source without keys leave the target untouched.
    if (!target || !source || !camera) return;
    const int count = source->KeyGetCount();
    if (count <= 0) return;
    auto fieldOfView = [camera](double focalLength) { return camera->ComputeFieldOfView(focalLength); };
    // All key changes must lie between this call and KeyModifyEnd. Keys already in the target are
    // not removed first.
    target->KeyModifyBegin();
    for (int i = 0; i < count; ++i) {
        const KrzTimeValue time = source->KeyGetTime(i);
        // The target may hold other keys, so its index can differ from i: writes use index, reads
        // from the source use i.
        const int index = target->KeyAdd(time);
        if (index < 0) continue;
        const double value = source->KeyGetValue(i);
        target->KeySetValue(index, ToFloat(fieldOfView(value)));
        // Only cubic keys with user-set tangents carry slopes of their own to convert; for the
        // others the value is enough.
        const bool user = source->KeyGetInterpolation(i) == TzKeyFlags::Cubic &&
                          (source->KeyGetTangentMode(i) & TzKeyFlags::TangeantUser) != 0;
        if (!user) continue;
        const double t = time.GetSecondDouble();
        // The last key has no segment to its right, and the first one none to its left.
        if (i + 1 < count) {
            const double d = source->KeyGetRightDerivative(i);
            const double w = source->KeyGetRightTangentWeight(i);
            const double dt = source->KeyGetTime(i + 1).GetSecondDouble() - t;
            // The length of the tangent in seconds: the segment times its weight. Adding and
            // subtracting t leaves the step as it survives rounding at that time, and a zero
            // weight gives 0, which is skipped below to avoid dividing by it.
            const double h = ((dt * w) + t) - t;
            // Field of view is not linear in focal length, so the slope is measured across the
            // tangent. With value 50, slope 30 and h 0.5 the tangent ends at 65, giving (fov(65) -
            // fov(50)) / 0.5.
            if (h != 0.0) target->KeySetRightDerivative(index, ToFloat((fieldOfView(value + h * d) - fieldOfView(value)) / h));
        }
        if (i > 0) {
            const double d = source->KeyGetLeftDerivative(i);
            const double w = source->KeyGetLeftTangentWeight(i);
            const double dt = t - source->KeyGetTime(i - 1).GetSecondDouble();
            const double h = t - (t - dt * w);
            // The mirror of the right side: it steps back along the tangent, so the earlier point
            // is subtracted from the key's own value.
            if (h != 0.0) target->KeySetLeftDerivative(index, ToFloat((fieldOfView(value) - fieldOfView(value - h * d)) / h));
        }
    }
    target->KeyModifyEnd();
}

} // namespace krzsdk
