// The scene changes that bracket the body of a version 7 write for an older target version:
// classes the target does not know are left out, properties it does not know are hidden, area
// lights become point lights, characters take the older limb-roll layout and constrained objects
// are connected the other way round. The restoration after the body gives everything back. The
// changes themselves are the native writers' shared record (KrzNativeSceneChanges).
#include "formats/native7/KrzFormatWriterV7.h"

#include "formats/native7/KrzNativeSceneChanges.h"
#include "formats/native7/KrzWriterV7Impl.h"
#include "foundation/KrzString.h"
#include "io/fieldfile/KrzFileHeader.h"
#include "objects/KrzProperty.h"
#include "geometry/KrzGeometry.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzCharacter.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"
#include "scene/scene/KrzVideo.h"

#include <cstdint>

namespace krzsdk {

namespace {

// The last version without blend-shape objects (shapes are written inline in their geometry),
// video sequences, area lights and barn doors.
constexpr std::int32_t kInlineShapeVersion = 201100;

constexpr const char* kNewLightProperties[] = {"AreaLightShape", "LeftBarnDoor",   "RightBarnDoor",
                                               "TopBarnDoor",    "BottomBarnDoor", "EnableBarnDoor"};

// Objects an inline-shape file has no records for: their data travels inside other records or
// not at all.
bool IsUnknownBefore201200(const KrzObject& object)
{
    return object.IsA(KrzBlendShape::ClassId) || object.IsA(KrzBlendShapeChannel::ClassId) ||
           object.IsA(KrzShape::ClassId) || object.IsA(KrzLine::ClassId) || object.IsA(KrzProceduralTexture::ClassId);
}

// Targets up to 201400 store a constraint's constrained object as a destination of its property.
constexpr std::int32_t kReversedConstraintsVersion = 201400;
// Targets up to 201200 know light angles and character settings by older names only.
constexpr std::int32_t kFormerNamesVersion = 201200;

constexpr const char* kRollProperties[] = {"LeftUpLegRollEx", "LeftLegRollEx",  "RightUpLegRollEx", "RightLegRollEx",
                                           "LeftArmRollEx",   "LeftForeArmRollEx", "RightArmRollEx", "RightForeArmRollEx"};
constexpr const char* kNewCharacterProperties[] = {
    "RealisticShoulder",        "CollarStiffnessX",         "CollarStiffnessY",        "CollarStiffnessZ",
    "ExtraCollarRatio",         "LeftLegMaxExtensionAngle", "RightLegMaxExtensionAngle", "LeftArmMaxExtensionAngle",
    "RightArmMaxExtensionAngle", "StretchStartArmsAndLegs", "StretchStopArmsAndLegs",  "SnSScaleArmsAndLegs",
    "SnSReachLeftWrist",        "SnSReachRightWrist",       "SnSReachLeftAnkle",       "SnSReachRightAnkle",
    "SnSScaleSpine",            "SnSScaleSpineChildren",    "SnSSpineFreedom",         "SnSReachChestEnd",
    "SnSScaleNeck",             "SnSNeckFreedom",           "SnSReachHead"};

} // namespace

void KrzFormatWriterV7::ConvertCharactersToOlderLayout(KrzScene* scene)
{
    if (mImpl != nullptr) mImpl->sceneChanges.ConvertCharactersToOlderLayout(scene);
}

void KrzFormatWriterV7::RestoreCharacterLayout()
{
    if (mImpl != nullptr) mImpl->sceneChanges.RestoreCharacterLayout();
}

void KrzFormatWriterV7::ReverseConstraintLinks(KrzScene* scene)
{
    if (mImpl != nullptr) mImpl->sceneChanges.ReverseConstraintLinks(scene);
}

void KrzFormatWriterV7::RestoreConstraintLinks()
{
    if (mImpl != nullptr) mImpl->sceneChanges.RestoreConstraintLinks();
}

void KrzFormatWriterV7::WriteLightAnglesUnderFormerNames(KrzScene* scene)
{
    if (mImpl == nullptr) return;
    mImpl->sceneChanges.CopyLightAnglesToFormerNames(scene, true);
    const int characters = scene->GetSrcObjectCount(KrzCharacter::ClassId);
    for (int c = 0; c < characters; ++c) {
        KrzObject* character = scene->GetSrcObject(KrzCharacter::ClassId, c);
        for (const char* name : kRollProperties) {
            HideProperty(character, name);
            KrzString link(name), mode(name);
            link += "Link";
            mode += "Mode";
            HideProperty(character, link.Text());
            HideProperty(character, mode.Text());
        }
        for (const char* name : kNewCharacterProperties) HideProperty(character, name);
    }
    ConvertCharactersToOlderLayout(scene);
}

void KrzFormatWriterV7::RestoreLightAngles()
{
    if (mImpl != nullptr) mImpl->sceneChanges.RestoreLightAngles();
}

void KrzFormatWriterV7::MoveChannelWeightsToShapeProperties(KrzScene* scene)
{
    if (mImpl != nullptr) mImpl->sceneChanges.MoveChannelWeightsToShapeProperties(scene, true);
}

void KrzFormatWriterV7::RestoreShapeProperties()
{
    if (mImpl != nullptr) mImpl->sceneChanges.RestoreShapeProperties();
}

bool KrzFormatWriterV7::HideProperty(KrzObject* object, const KrzProperty& property)
{
    return mImpl != nullptr && mImpl->sceneChanges.HideProperty(object, property);
}

bool KrzFormatWriterV7::HideProperty(KrzObject* object, const char* propertyName)
{
    return mImpl != nullptr && mImpl->sceneChanges.HideProperty(object, propertyName);
}

void KrzFormatWriterV7::PrepareScene(KrzScene* scene)
{
    if (mImpl == nullptr || scene == nullptr) return;
    const std::int32_t version = KrzFileVersionFromName(GetFileVersion().Text());
    if (version <= 0) return;
    if (version <= kReversedConstraintsVersion) ReverseConstraintLinks(scene);
    if (version > kFormerNamesVersion) return;
    WriteLightAnglesUnderFormerNames(scene);
    if (version > kInlineShapeVersion) return;
    MoveChannelWeightsToShapeProperties(scene);
    mImpl->sceneChanges.ConvertAreaLights(scene);

    // The objects the document holds directly are the sources of its root property.
    const KrzProperty root = scene->GetRootProperty();
    const int members = root.GetSourceObjectCountAny();
    for (int i = 0; i < members; ++i) {
        KrzObject* object = root.GetSourceObjectAt(i);
        if (object == nullptr) continue;
        if (IsUnknownBefore201200(*object)) {
            mImpl->sceneChanges.MakeUnsavable(object);
        } else if (object->IsA(KrzNode::ClassId)) {
            HideProperty(object, "Visibility Inheritance");
        } else if (object->IsA(KrzVideo::ClassId)) {
            HideProperty(object, "ImageSequence");
            HideProperty(object, "ImageSequenceOffset");
        } else if (object->IsA(KrzLight::ClassId)) {
            for (const char* name : kNewLightProperties) HideProperty(object, name);
        }
    }
}

void KrzFormatWriterV7::RestoreScene(KrzScene* /*scene*/)
{
    // Objects that were unsavable before the write stay so: only those the preparation changed
    // are given the flag back.
    if (mImpl != nullptr) mImpl->sceneChanges.RestoreAll();
}

} // namespace krzsdk
