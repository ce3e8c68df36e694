// The scene changes that bracket the body of a version 7 write for an older target version:
// classes the target does not know are left out, properties it does not know are hidden, area
// lights become point lights. The restoration after the body gives everything back.
#include "formats/native7/KrzFormatWriterV7.h"

#include "formats/native7/KrzWriterV7Impl.h"
#include "foundation/KrzMemory.h"
#include "io/fieldfile/KrzFileHeader.h"
#include "objects/KrzProperty.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"
#include "scene/scene/KrzVideo.h"

#include <cstdint>

namespace krzsdk {

namespace {

constexpr std::uint32_t kNotSavable = 0x40;
// The last version without blend-shape objects (shapes are written inline in their geometry),
// video sequences, area lights and barn doors.
constexpr std::int32_t kInlineShapeVersion = 201100;
constexpr std::int32_t kAreaLight = 3;
constexpr std::int32_t kPointLight = 0;

constexpr const char* kNewLightProperties[] = {"AreaLightShape", "LeftBarnDoor",   "RightBarnDoor",
                                               "TopBarnDoor",    "BottomBarnDoor", "EnableBarnDoor"};

// Objects an inline-shape file has no records for: their data travels inside other records or
// not at all.
bool IsUnknownBefore201200(const KrzObject& object)
{
    return object.IsA(KrzBlendShape::ClassId) || object.IsA(KrzBlendShapeChannel::ClassId) ||
           object.IsA(KrzShape::ClassId) || object.IsA(KrzLine::ClassId) || object.IsA(KrzProceduralTexture::ClassId);
}

} // namespace

bool KrzFormatWriterV7::HideProperty(KrzObject* object, const KrzProperty& property)
{
    if (mImpl == nullptr || object == nullptr || !property.IsValid()) return false;
    if (property.GetFlag(kNotSavable)) return true;
    char* name = KrzStrDup(property.GetName());
    if (name == nullptr) return false;
    const KrzV7HiddenProperty entry{object, name, !property.IsFlagModified(kNotSavable)};
    if (mImpl->hiddenProperties.Add(entry) < 0) {
        KrzFree(name);
        return false;
    }
    KrzProperty hidden = property;
    hidden.ModifyFlag(kNotSavable, true);
    return true;
}

bool KrzFormatWriterV7::HideProperty(KrzObject* object, const char* propertyName)
{
    if (object == nullptr || propertyName == nullptr) return false;
    return HideProperty(object, object->FindProperty(propertyName));
}

void KrzFormatWriterV7::PrepareScene(KrzScene* scene)
{
    if (mImpl == nullptr || scene == nullptr) return;
    const std::int32_t version = KrzFileVersionFromName(GetFileVersion().Text());
    if (version <= 0 || version > kInlineShapeVersion) return;

    // The objects the document holds directly are the sources of its root property.
    const KrzProperty root = scene->GetRootProperty();
    const int members = root.GetSourceObjectCountAny();
    for (int i = 0; i < members; ++i) {
        KrzObject* object = root.GetSourceObjectAt(i);
        if (object == nullptr) continue;
        if (IsUnknownBefore201200(*object)) {
            if (object->TestFlags(KrzObject::FlagSavable) && mImpl->unsavedObjects.Add(object) >= 0)
                object->SetFlags(KrzObject::FlagSavable, false);
        } else if (object->IsA(KrzNode::ClassId)) {
            HideProperty(object, "Visibility Inheritance");
        } else if (object->IsA(KrzVideo::ClassId)) {
            HideProperty(object, "ImageSequence");
            HideProperty(object, "ImageSequenceOffset");
        } else if (object->IsA(KrzLight::ClassId)) {
            auto* light = static_cast<KrzLight*>(object);
            if (light->LightType.GetInt() == kAreaLight && mImpl->areaLights.Add(light) >= 0)
                light->LightType.SetInt(kPointLight);
            for (const char* name : kNewLightProperties) HideProperty(object, name);
        }
    }
}

void KrzFormatWriterV7::RestoreScene(KrzScene* scene)
{
    if (mImpl == nullptr) return;
    KrzWriterV7Impl& impl = *mImpl;
    const std::int32_t version = KrzFileVersionFromName(GetFileVersion().Text());
    // Objects that were unsavable before the write stay so: only those the preparation changed
    // are given the flag back.
    if (scene != nullptr && version > 0 && version <= kInlineShapeVersion + 99) {
        for (int i = 0; i < impl.unsavedObjects.GetCount(); ++i) impl.unsavedObjects[i]->SetFlags(KrzObject::FlagSavable, true);
        for (int i = 0; i < impl.areaLights.GetCount(); ++i)
            static_cast<KrzLight*>(impl.areaLights[i])->LightType.SetInt(kAreaLight);
    }
    impl.unsavedObjects.Free();
    impl.areaLights.Free();

    for (int i = 0; i < impl.hiddenProperties.GetCount(); ++i) {
        const KrzV7HiddenProperty& entry = impl.hiddenProperties[i];
        KrzProperty property = entry.object->FindProperty(entry.name);
        if (property.IsValid()) {
            // A flag that was inherited goes back to inheriting, so the property is as it was.
            if (!entry.inherited || !property.SetFlagInheritType(kNotSavable, 1)) property.ModifyFlag(kNotSavable, false);
        }
        KrzFree(entry.name);
    }
    impl.hiddenProperties.Free();
}

} // namespace krzsdk
