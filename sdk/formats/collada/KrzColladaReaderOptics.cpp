// Cameras and lights of <library_cameras> and <library_lights>.
#include "formats/collada/KrzColladaReader.h"

#include "foundation/KrzColor.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzGlobalSettings.h"
#include "scene/scene/KrzSceneClass.h"

namespace krzsdk {

using namespace KrzColladaUtils;

namespace {

// Turns COLLADA camera and light elements into scene objects. Both readers work on mScene and
// return null without one; they walk the child elements, write the numbers found there to
// properties, and pass targets of the form "id/sid" to BindPropertyAnimation. That call looks
// targets up in the channel index, so BuildSourceIndex has to run before a camera or light is
// read, or no curves are bound. Ambient lights create no object and are added to the scene's
// global ambient colour instead.
double NumberOf(xmlNodePtr element) noexcept
{
    KrzColladaText text(element);
    double value = 0.0;
    ParseDouble(text.GetText(), value);
    return value;
}

KrzString NameOf(xmlNodePtr element) noexcept
{
    KrzString name;
    GetElementName(element, name);
    return name;
}

} // namespace

// Null comes back only when there is no scene or the creation fails. A camera without optics or
// technique_common is reported as an error but still returned, carrying its name and id and
// otherwise as Create left it.
KrzCamera* KrzColladaReader::ReadCamera(xmlNodePtr element) noexcept
{
    if (!mScene) return nullptr;
    KrzCamera* camera = KrzCamera::Create(mScene, "");
    if (!camera) return nullptr;
    const KrzString id = GetAttribute(element, "id");
    SetObjectNameAndId(camera, GetAttribute(element, "name").Text(), id.Text());
    xmlNodePtr optics = FindChildElement(element, "optics");
    if (!optics) {
        ReportError((KrzString("No <optics> element found for camera element with ID \"") + id + "\".").Text());
        return camera;
    }
    xmlNodePtr common = FindChildElement(optics, "technique_common");
    if (!common) {
        ReportError((KrzString("No <technique_common> element found for camera element with ID \"") + id + "\".").Text());
        return camera;
    }
    for (xmlNodePtr projection = FirstChildElement(common); projection; projection = NextSiblingElement(projection)) {
        if (ElementNameIs(projection, "orthographic")) {
            camera->CameraProjectionType.SetEnum(1);
        } else {
            if (!ElementNameIs(projection, "perspective")) {
                ReportWarning((KrzString("Unknown camera type: ") + NameOf(projection) + "." +
                               " Camera type will be set to Perspective.")
                                  .Text());
            }
            // An unknown projection lands here too, after its warning, so its parameters are still
            // read as those of a perspective camera.
            camera->CameraProjectionType.SetEnum(0);
        }
        // -1 marks an angle that was not given; the extents start at 0 because the edge parameters
        // are summed into them.
        double horizontal = -1.0;
        double vertical = -1.0;
        double width = 0.0;
        double height = 0.0;
        for (xmlNodePtr parameter = FirstChildElement(projection); parameter; parameter = NextSiblingElement(parameter)) {
            const double v = NumberOf(parameter);
            const KrzString target = id + "/" + GetAttribute(parameter, "sid");
            const KrzString name = NameOf(parameter);
            if (name == "xfov" || name == "yfov") {
                (name == "xfov" ? horizontal : vertical) = v;
                // Both angles bind to the one FieldOfView property, each under its own sid.
                BindPropertyAnimation(camera->FieldOfView, target.Text(), nullptr);
            } else if (name == "znear") {
                camera->SetNearPlane(v);
            } else if (name == "zfar") {
                camera->SetFarPlane(v);
            } else if (name == "xmag" || name == "ymag") {
                camera->OrthoZoom.SetDouble(v);
            } else if (name == "aspect_ratio") {
                // The width stays and the height follows from the ratio: a width of 320 with a
                // ratio of 1.6 gives a height of 200.
                const double w = camera->AspectWidth.GetDouble();
                // A ratio of 0 gives no height.
                if (v != 0.0) camera->SetAspect(0, w, w / v);
                camera->SetApertureWidth(camera->FilmHeight.GetDouble() * v);
            } else if (name == "BOTTOM") {
                height += v;
            } else if (name == "TOP") {
                height -= v;
            } else if (name == "LEFT") {
                // Left is subtracted and right is added, so -2 and 2 give a width of 4 whichever
                // of them comes first.
                width -= v;
            } else if (name == "RIGHT") {
                width += v;
            } else {
                ReportWarning((KrzString("Unrecognized camera parameter: ") + name).Text());
            }
        }
        // Both extents must be non-zero; with only one axis described, the aspect stays as it was.
        if (width != 0.0 && height != 0.0) camera->SetAspect(0, width, height);
        // An angle of 0 still counts as given; only negative values read as missing.
        const bool hasHorizontal = horizontal >= 0.0;
        const bool hasVertical = vertical >= 0.0;
        if (hasHorizontal && hasVertical) {
            camera->SetApertureMode(0);
        } else if (hasHorizontal) {
            // A single angle is stored together with the aperture mode that tells its axis: 1 for
            // xfov, 2 for yfov.
            camera->FieldOfView.SetDouble(horizontal);
            camera->SetApertureMode(1);
        } else if (hasVertical) {
            camera->FieldOfView.SetDouble(vertical);
            camera->SetApertureMode(2);
        }
    }
    // COLLADA cameras look down their local negative Z axis, so the interest is put on that axis.
    // The focus distance is a fixed value, not read from the document.
    camera->InterestPosition.SetVector({0.0, 0.0, -1.0});
    camera->FocusDistance.SetDouble(5.0);
    // These blocks are read whatever their profile, and after the projection, so a horizontal
    // aperture given here replaces the one derived from aspect_ratio.
    for (xmlNodePtr technique = FindChildElement(optics, "technique"); technique;
         technique = FindChildElement(optics, "technique", technique)) {
        for (xmlNodePtr parameter = FirstChildElement(technique); parameter; parameter = NextSiblingElement(parameter)) {
            const double v = NumberOf(parameter);
            if (ElementNameIs(parameter, "vertical_aperture")) camera->SetApertureHeight(v);
            else if (ElementNameIs(parameter, "horizontal_aperture")) camera->SetApertureWidth(v);
            else if (ElementNameIs(parameter, "lens_squeeze")) camera->SetSqueezeRatio(v);
            else ReportWarning((KrzString("Unrecognized camera technique parameter: ") + NameOf(parameter)).Text());
        }
    }
    return camera;
}

// Null is also the normal result for a purely ambient light, so a caller cannot take it as a sign
// of failure. An unknown light type ends the read at once and returns the light built so far,
// without looking at the QUILLAN technique.
KrzLight* KrzColladaReader::ReadLight(xmlNodePtr element) noexcept
{
    if (!mScene) return nullptr;
    const KrzString id = GetAttribute(element, "id");
    xmlNodePtr common = FindChildElement(element, "technique_common");
    if (!common) {
        ReportError((KrzString("No <technique_common> element found for light element \"") + id + "\".").Text());
        return nullptr;
    }
    KrzLight* light = nullptr;
    for (xmlNodePtr type = FirstChildElement(common); type; type = NextSiblingElement(type)) {
        // Negative stands for ambient, which has no LightType value of its own; the others are the
        // enum values written to the property.
        int lightType = -1;
        if (ElementNameIs(type, "ambient")) lightType = -1;
        else if (ElementNameIs(type, "directional")) lightType = 1;
        else if (ElementNameIs(type, "point")) lightType = 0;
        else if (ElementNameIs(type, "spot")) lightType = 2;
        else {
            ReportWarning((KrzString("Unknown light type: ") + NameOf(type)).Text());
            return light;
        }
        const bool ambientType = lightType < 0;
        if (!ambientType) {
            // Creation waits for the first type that is not ambient. A further type in the same
            // element reuses this light and only changes its LightType.
            if (!light) {
                light = KrzLight::Create(mScene, "");
                if (!light) return nullptr;
                SetObjectNameAndId(light, GetAttribute(element, "name").Text(), id.Text());
            }
            light->LightType.SetEnum(lightType);
        }
        for (xmlNodePtr attribute = FirstChildElement(type); attribute; attribute = NextSiblingElement(attribute)) {
            const KrzString target = id + "/" + GetAttribute(attribute, "sid");
            if (ElementNameIs(attribute, "color")) {
                KrzColladaText text(attribute);
                KrzVector4 color(0.0, 0.0, 0.0, 0.0);
                ParseVector3(text.GetText(), color);
                if (!ambientType) {
                    light->Color.SetVector({color.x, color.y, color.z});
                    BindPropertyAnimation(light->Color, target.Text(), nullptr);
                    // A channel may drive the whole colour or one member. For a light "lamp" with
                    // sid "color", the target "lamp/color.G" feeds the channel "Y". Targets
                    // without an animation are simply not found.
                    const char* const members[3] = {".R", ".G", ".B"};
                    const char* const channels[3] = {"X", "Y", "Z"};
                    for (int c = 0; c < 3; ++c) {
                        BindPropertyAnimation(light->Color, (target + members[c]).Text(), channels[c]);
                    }
                } else if (KrzGlobalSettings* settings = mScene->GetGlobalSettings()) {
                    // Ambient lights add up: 0.2 already in the settings and 0.1 from this element
                    // give 0.3. The fourth component is kept.
                    KrzColor sum = settings->GetAmbientColor();
                    sum.Set(sum[0] + color.x, sum[1] + color.y, sum[2] + color.z, sum[3]);
                    settings->SetAmbientColor(sum);
                }
            } else if (ElementNameIs(attribute, "falloff_angle")) {
                // On an ambient light the angle is dropped without a warning.
                if (!ambientType) {
                    light->OuterAngle.SetDouble(NumberOf(attribute));
                    BindPropertyAnimation(light->OuterAngle, target.Text(), nullptr);
                }
            } else {
                ReportWarning((KrzString("Unsupported light attribute <") + NameOf(attribute) + "> on light \"" + id + "\"")
                                  .Text());
            }
        }
    }
    if (xmlNodePtr technique = FindTechnique(element, "QUILLAN")) {
        for (xmlNodePtr parameter = FirstChildElement(technique); parameter; parameter = NextSiblingElement(parameter)) {
            if (!ElementNameIs(parameter, "intensity")) {
                ReportWarning((KrzString("Unsupported light parameter (QUILLAN technique): <") + NameOf(parameter) +
                               "> on light element \"" + id + "\"")
                                  .Text());
                continue;
            }
            // An ambient light has no object that could hold an intensity.
            if (!light) continue;
            // The property holds a hundred times the document's number, so 0.8 becomes 80.
            light->Intensity.SetDouble(NumberOf(parameter) * 100.0);
            BindPropertyAnimation(light->Intensity, (id + "/" + GetAttribute(parameter, "sid")).Text(), nullptr);
        }
    }
    return light;
}

} // namespace krzsdk
