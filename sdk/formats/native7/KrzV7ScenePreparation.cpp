// The scene changes that bracket the body of a version 7 write for an older target version:
// classes the target does not know are left out, properties it does not know are hidden, area
// lights become point lights, characters take the older limb-roll layout and constrained objects
// are connected the other way round. The restoration after the body gives everything back.
#include "formats/native7/KrzFormatWriterV7.h"

#include "formats/native7/KrzWriterV7Impl.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzString.h"
#include "io/fieldfile/KrzFileHeader.h"
#include "objects/KrzDataType.h"
#include "objects/KrzProperty.h"
#include "geometry/KrzGeometry.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/deformation/KrzCharacter.h"
#include "scene/deformation/KrzConstraints.h"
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

// Targets up to 201400 store a constraint's constrained object as a destination of its property.
constexpr std::int32_t kReversedConstraintsVersion = 201400;
// Targets up to 201200 know light angles and character settings by older names only.
constexpr std::int32_t kFormerNamesVersion = 201200;
constexpr std::uint32_t kAnimatable = 0x2;

constexpr const char* kRollProperties[] = {"LeftUpLegRollEx", "LeftLegRollEx",  "RightUpLegRollEx", "RightLegRollEx",
                                           "LeftArmRollEx",   "LeftForeArmRollEx", "RightArmRollEx", "RightForeArmRollEx"};
constexpr const char* kNewCharacterProperties[] = {
    "RealisticShoulder",        "CollarStiffnessX",         "CollarStiffnessY",        "CollarStiffnessZ",
    "ExtraCollarRatio",         "LeftLegMaxExtensionAngle", "RightLegMaxExtensionAngle", "LeftArmMaxExtensionAngle",
    "RightArmMaxExtensionAngle", "StretchStartArmsAndLegs", "StretchStopArmsAndLegs",  "SnSScaleArmsAndLegs",
    "SnSReachLeftWrist",        "SnSReachRightWrist",       "SnSReachLeftAnkle",       "SnSReachRightAnkle",
    "SnSScaleSpine",            "SnSScaleSpineChildren",    "SnSSpineFreedom",         "SnSReachChestEnd",
    "SnSScaleNeck",             "SnSNeckFreedom",           "SnSReachHead"};

// Every curve node (in any layer) feeding the property, disconnected from its curves and destroyed.
void DestroyCurveNodesOf(KrzProperty& property)
{
    for (int i = property.GetSourceObjectCountAny() - 1; i >= 0; --i) {
        KrzObject* source = property.GetSourceObjectAt(i);
        if (source == nullptr || !source->IsA(KrzAnimCurveNode::ClassId)) continue;
        auto* node = static_cast<KrzAnimCurveNode*>(source);
        for (int c = 0; c < node->GetChannelsCount(); ++c)
            while (node->GetCurveCount(c) > 0 && node->DisconnectFromChannel(node->GetCurve(c), c)) {
            }
        node->Destroy();
    }
}

// The four limb-roll settings the older layout stores inverted.
constexpr const char* kLimbRollSettings[] = {"LeftLegRoll", "RightLegRoll", "LeftForeArmRoll", "RightForeArmRoll"};

// Every value the limb-roll conversion changes, in one fixed order: each setting's value and
// inheritance, then per layer of every stack its curve node's first channel and the keys of that
// channel's curves. `visit` gets (property, kind, curve, key index): kind 0 a property value, 1 its
// inheritance, 2 a channel value, 3 a key value; it answers false to stop.
template <typename Visit>
void VisitRollValues(KrzCharacter& character, const Visit& visit)
{
    KrzScene* scene = character.GetScene();
    for (const char* name : kLimbRollSettings) {
        KrzProperty property = character.FindProperty(name);
        if (!property.IsValid()) continue;
        if (!visit(property, 0, nullptr, 0) || !visit(property, 1, nullptr, 0)) return;
        const int stacks = scene != nullptr ? scene->GetSrcObjectCount(KrzAnimStack::ClassId) : 0;
        for (int s = 0; s < stacks; ++s) {
            auto* stack = static_cast<KrzAnimStack*>(scene->GetSrcObject(KrzAnimStack::ClassId, s));
            for (int l = 0; KrzAnimLayer* layer = stack->AnimLayerAt(l); ++l) {
                KrzAnimCurveNode* node = property.GetCurveNode(layer, false);
                if (node == nullptr) continue;
                KrzProperty channel = node->GetChannel(0);
                if (channel.IsValid() && !visit(channel, 2, nullptr, 0)) return;
                for (int c = 0; c < node->GetCurveCount(0); ++c) {
                    KrzAnimCurve* curve = node->GetCurve(0, c);
                    for (int k = 0; curve != nullptr && k < curve->KeyGetCount(); ++k)
                        if (!visit(property, 3, curve, k)) return;
                }
            }
        }
    }
}

double ReadRollValue(const KrzProperty& property, int kind, KrzAnimCurve* curve, int key)
{
    if (kind == 1) return property.GetValueInheritType();
    if (kind == 3) return curve->KeyGetValue(key);
    double value = 0.0;
    property.Get(&value, KrzTypeCode::Number);
    return value;
}

void WriteRollValue(KrzProperty& property, int kind, KrzAnimCurve* curve, int key, double value)
{
    if (kind == 1) {
        if (value != 0.0) property.SetValueInheritType(static_cast<int>(value));
        return;
    }
    if (kind == 3) {
        curve->KeySetValue(key, static_cast<float>(value));
        return;
    }
    property.Set(&value, KrzTypeCode::Number, false);
}

// The properties that hold the object a constraint of the type constrains.
int ConstrainedObjectProperties(KrzConstraintType type, const char* names[2])
{
    switch (type) {
    case KrzConstraint::Position:
    case KrzConstraint::Rotation:
    case KrzConstraint::Scale:
    case KrzConstraint::Aim: names[0] = "Constrained Object"; return 1;
    case KrzConstraint::Parent: names[0] = "Constrained object (Child)"; return 1;
    case KrzConstraint::SingleChainIK:
        names[0] = "First Joint";
        names[1] = "End Joint";
        return 2;
    default: return 0;
    }
}

} // namespace

void KrzFormatWriterV7::ConvertCharactersToOlderLayout(KrzScene* scene)
{
    KrzWriterV7Impl& impl = *mImpl;
    const int characters = scene->GetSrcObjectCount(KrzCharacter::ClassId);
    for (int c = 0; c < characters; ++c) {
        auto* character = static_cast<KrzCharacter*>(scene->GetSrcObject(KrzCharacter::ClassId, c));
        // A character already in the older layout is not converted a second time.
        if (character == nullptr || character->IsLegacyVersion()) continue;
        KrzV7ConvertedCharacter entry{character, character->GetVersion(), impl.characterValues.GetCount(), 0};
        bool kept = true;
        VisitRollValues(*character, [&](const KrzProperty& property, int kind, KrzAnimCurve* curve, int key) {
            kept = impl.characterValues.Add(ReadRollValue(property, kind, curve, key)) >= 0;
            return kept;
        });
        entry.valueCount = impl.characterValues.GetCount() - entry.firstValue;
        if (!kept || impl.convertedCharacters.Add(entry) < 0) {
            // Without its record the character could not be given back: it is written as it is.
            while (impl.characterValues.GetCount() > entry.firstValue) impl.characterValues.RemoveAt(impl.characterValues.GetCount() - 1);
            continue;
        }
        character->SetVersionAndConvert(0);
    }
}

void KrzFormatWriterV7::RestoreCharacterLayout()
{
    KrzWriterV7Impl& impl = *mImpl;
    for (int i = impl.convertedCharacters.GetCount() - 1; i >= 0; --i) {
        const KrzV7ConvertedCharacter& entry = impl.convertedCharacters[i];
        auto* character = static_cast<KrzCharacter*>(entry.character);
        character->SetVersionAndConvert(entry.version);
        // The values themselves, not their double inversion, so that nothing drifts.
        int at = entry.firstValue;
        const int end = entry.firstValue + entry.valueCount;
        VisitRollValues(*character, [&](const KrzProperty& property, int kind, KrzAnimCurve* curve, int key) {
            if (at >= end) return false;
            KrzProperty target = property;
            WriteRollValue(target, kind, curve, key, impl.characterValues[at++]);
            return true;
        });
    }
    impl.convertedCharacters.Free();
    impl.characterValues.Free();
}

void KrzFormatWriterV7::ReverseConstraintLinks(KrzScene* scene)
{
    KrzWriterV7Impl& impl = *mImpl;
    const int constraints = scene->GetSrcObjectCount(KrzConstraint::ClassId);
    for (int c = 0; c < constraints; ++c) {
        auto* constraint = static_cast<KrzConstraint*>(scene->GetSrcObject(KrzConstraint::ClassId, c));
        const char* names[2] = {nullptr, nullptr};
        const int count = constraint != nullptr ? ConstrainedObjectProperties(constraint->GetConstraintType(), names) : 0;
        for (int n = 0; n < count; ++n) {
            const KrzProperty property = constraint->FindProperty(names[n]);
            KrzObject* object = property.IsValid() ? property.GetSourceObjectAt(0) : nullptr;
            if (object == nullptr) continue;
            KrzV7ReversedLink entry{constraint, names[n], impl.reversedLinks.GetCount(), property.GetSourceObjectCountAny(),
                                    property.GetDestinationObjectCountAny()};
            bool kept = true;
            for (int i = 0; i < entry.sourceCount && kept; ++i) kept = impl.reversedLinks.Add(property.GetSourceObjectAt(i)) >= 0;
            for (int i = 0; i < entry.destinationCount && kept; ++i)
                kept = impl.reversedLinks.Add(property.GetDestinationObjectAt(i)) >= 0;
            if (!kept || impl.reversedConstraints.Add(entry) < 0) {
                // Not recorded, not changed: the connection is written as it stands.
                while (impl.reversedLinks.GetCount() > entry.firstLink) impl.reversedLinks.RemoveAt(impl.reversedLinks.GetCount() - 1);
                continue;
            }
            property.DisconnectSourceObject(object);
            property.DisconnectAllDestinationObjects();
            property.ConnectDestinationObject(object);
        }
    }
}

void KrzFormatWriterV7::RestoreConstraintLinks()
{
    KrzWriterV7Impl& impl = *mImpl;
    for (int i = impl.reversedConstraints.GetCount() - 1; i >= 0; --i) {
        const KrzV7ReversedLink& entry = impl.reversedConstraints[i];
        const KrzProperty property = entry.constraint->FindProperty(entry.propertyName);
        if (!property.IsValid()) continue;
        property.DisconnectAllDestinationObjects();
        property.DisconnectAllSourceObjects();
        for (int k = 0; k < entry.sourceCount; ++k) property.ConnectSourceObject(impl.reversedLinks[entry.firstLink + k]);
        for (int k = 0; k < entry.destinationCount; ++k)
            property.ConnectDestinationObject(impl.reversedLinks[entry.firstLink + entry.sourceCount + k]);
    }
    impl.reversedConstraints.Free();
    impl.reversedLinks.Free();
}

void KrzFormatWriterV7::WriteLightAnglesUnderFormerNames(KrzScene* scene)
{
    KrzWriterV7Impl& impl = *mImpl;
    const int lights = scene->GetSrcObjectCount(KrzLight::ClassId);
    const int stacks = scene->GetSrcObjectCount(KrzAnimStack::ClassId);
    for (int l = 0; l < lights; ++l) {
        auto* light = static_cast<KrzLight*>(scene->GetSrcObject(KrzLight::ClassId, l));
        const std::pair<const char*, KrzProperty*> pairs[] = {{"HotSpot", &light->InnerAngle}, {"Cone angle", &light->OuterAngle}};
        for (const auto& [name, current] : pairs) {
            KrzProperty former = light->FindProperty(name);
            KrzV7ShapeWeight entry{light,
                                   KrzStrDup(name),
                                   !former.IsValid(),
                                   former.IsValid() ? former.GetDouble() : 0.0,
                                   former.IsValid() && former.GetFlag(kAnimatable),
                                   former.IsValid() && !former.IsFlagModified(kAnimatable),
                                   nullptr,
                                   nullptr};
            if (entry.name == nullptr) continue;
            if (entry.created)
                former = KrzProperty::Create(light, KrzGetBuiltInDataType(KrzBuiltInDataType::Number), name, "", false);
            if (!former.IsValid() || impl.lightAngles.Add(entry) < 0) {
                if (former.IsValid() && entry.created) former.Destroy();
                KrzFree(entry.name);
                continue;
            }
            former.ModifyFlag(kAnimatable, true);
            former.SetDouble(current->GetDouble());
            // The same curves drive the former name in every layer (new curve nodes only on a
            // property made here, so that nothing of an existing one changes).
            for (int s = 0; entry.created && s < stacks; ++s) {
                auto* stack = static_cast<KrzAnimStack*>(scene->GetSrcObject(KrzAnimStack::ClassId, s));
                for (int k = 0; KrzAnimLayer* layer = stack->AnimLayerAt(k); ++k) {
                    KrzAnimCurveNode* from = current->GetCurveNode(layer);
                    if (from == nullptr) continue;
                    KrzAnimCurveNode* to = former.GetCurveNode(layer, true);
                    for (int c = 0; to != nullptr && c < from->GetChannelsCount() && c < to->GetChannelsCount(); ++c) {
                        to->SetChannelValue(c, from->GetChannelValue(c));
                        for (int n = 0; n < from->GetCurveCount(c); ++n) to->ConnectToChannel(from->GetCurve(c, n), c);
                    }
                }
            }
            HideProperty(light, *current);
        }
    }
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
    KrzWriterV7Impl& impl = *mImpl;
    for (int i = impl.lightAngles.GetCount() - 1; i >= 0; --i) {
        const KrzV7ShapeWeight& entry = impl.lightAngles[i];
        KrzProperty former = entry.geometry->FindProperty(entry.name);
        if (former.IsValid()) {
            if (entry.created) {
                DestroyCurveNodesOf(former);
                former.Destroy();
            } else {
                former.SetDouble(entry.formerValue);
                if (!entry.animatableInherited || !former.SetFlagInheritType(kAnimatable, 1))
                    former.ModifyFlag(kAnimatable, entry.formerAnimatable);
            }
        }
        KrzFree(entry.name);
    }
    impl.lightAngles.Free();
}

void KrzFormatWriterV7::MoveChannelWeightsToShapeProperties(KrzScene* scene)
{
    KrzWriterV7Impl& impl = *mImpl;
    auto* stack = static_cast<KrzAnimStack*>(scene->GetSrcObject(KrzAnimStack::ClassId, 0));
    KrzAnimLayer* layer = stack != nullptr ? stack->AnimLayerAt(0) : nullptr;
    if (layer == nullptr) return;
    const int geometries = scene->GetSrcObjectCount(KrzGeometry::ClassId);
    for (int g = 0; g < geometries; ++g) {
        auto* geometry = static_cast<KrzGeometry*>(scene->GetSrcObject(KrzGeometry::ClassId, g));
        const int blendShapes = geometry->DeformerCount(KrzDeformer::TypeBlendShape);
        for (int b = 0; b < blendShapes; ++b) {
            const auto* blendShape = static_cast<const KrzBlendShape*>(geometry->DeformerAt(b, KrzDeformer::TypeBlendShape));
            const int channels = blendShape != nullptr ? blendShape->ChannelCount() : 0;
            for (int c = 0; c < channels; ++c) {
                KrzBlendShapeChannel* channel = blendShape->ChannelAt(c);
                const KrzShape* shape = channel != nullptr ? channel->TargetAt(0) : nullptr;
                if (shape == nullptr || shape->GetName() == nullptr || *shape->GetName() == '\0') continue;
                const KrzProperty existing = geometry->FindProperty(shape->GetName());
                KrzV7ShapeWeight entry{geometry, KrzStrDup(shape->GetName()), !existing.IsValid(),
                                       existing.IsValid() ? existing.GetDouble() : 0.0, true, false, nullptr, nullptr};
                if (entry.name == nullptr) continue;
                KrzProperty weight = geometry->AddShapeProperty(entry.name);
                if (!weight.IsValid() || impl.shapeWeights.Add(entry) < 0) {
                    if (weight.IsValid() && entry.created) weight.Destroy();
                    KrzFree(entry.name);
                    continue;
                }
                KrzV7ShapeWeight& kept = impl.shapeWeights[impl.shapeWeights.GetCount() - 1];
                weight.SetDouble(channel->DeformPercent.GetDouble());
                // The channel's curve also drives the shape property for the write; the channel's
                // own curve node is left out of the file with the channel.
                KrzAnimCurveNode* channelNode = channel->DeformPercent.GetCurveNode(layer);
                KrzAnimCurve* curve = channelNode != nullptr ? channelNode->GetCurve(0) : nullptr;
                if (channelNode != nullptr && channelNode->TestFlags(KrzObject::FlagSavable) &&
                    impl.unsavedObjects.Add(channelNode) >= 0)
                    channelNode->SetFlags(KrzObject::FlagSavable, false);
                if (curve == nullptr || !entry.created) continue;
                KrzAnimCurveNode* shapeNode = weight.GetCurveNode(layer, true);
                if (shapeNode == nullptr) continue;
                kept.curveNode = shapeNode;
                if (shapeNode->ConnectToChannel(curve, 0)) kept.curve = curve;
            }
        }
    }
}

void KrzFormatWriterV7::RestoreShapeProperties()
{
    KrzWriterV7Impl& impl = *mImpl;
    for (int i = impl.shapeWeights.GetCount() - 1; i >= 0; --i) {
        const KrzV7ShapeWeight& entry = impl.shapeWeights[i];
        auto* node = static_cast<KrzAnimCurveNode*>(entry.curveNode);
        if (node != nullptr) {
            if (entry.curve != nullptr) node->DisconnectFromChannel(static_cast<KrzAnimCurve*>(entry.curve), 0);
            node->Destroy();
        }
        KrzProperty weight = entry.geometry->FindProperty(entry.name);
        if (weight.IsValid()) {
            if (entry.created)
                weight.Destroy();
            else
                weight.SetDouble(entry.formerValue);
        }
        KrzFree(entry.name);
    }
    impl.shapeWeights.Free();
}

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
    if (version <= 0) return;
    if (version <= kReversedConstraintsVersion) ReverseConstraintLinks(scene);
    if (version > kFormerNamesVersion) return;
    WriteLightAnglesUnderFormerNames(scene);
    if (version > kInlineShapeVersion) return;
    MoveChannelWeightsToShapeProperties(scene);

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
    RestoreShapeProperties();
    RestoreLightAngles();
    RestoreCharacterLayout();
    RestoreConstraintLinks();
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
