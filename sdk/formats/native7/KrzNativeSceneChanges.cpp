// The recorded scene changes of a native write for an older target, and their restoration.
#include "formats/native7/KrzNativeSceneChanges.h"

#include "foundation/KrzMemory.h"
#include "foundation/KrzString.h"
#include "objects/KrzDataType.h"
#include "objects/KrzProperty.h"
#include "geometry/KrzGeometry.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzCharacter.h"
#include "scene/deformation/KrzConstraints.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzSceneClass.h"

#include <cstdint>
#include <utility>

namespace krzsdk {

namespace {

// Alters a live scene in place so that it can be written in an older form, then gives it back as
// it was. Each conversion keeps a change only when a record of the former state could be stored in
// one of the member lists; the matching restore walks that list, undoes the changes and empties
// it. Character values and constraint links lie in flat lists shared by all their entries, each
// entry marking its slice by a first index and counts. The entries hold plain object pointers, so
// the recorded objects must stay alive until their restore has run. RestoreAll runs every restore,
// while the destructor only frees duplicated names and paths.
constexpr std::uint32_t kNotSavable = 0x40;
constexpr std::uint32_t kAnimatable = 0x2;
constexpr std::int32_t kAreaLight = 3;
constexpr std::int32_t kPointLight = 0;

// Every curve node (in any layer) feeding the property, disconnected from its curves and destroyed.
void DestroyCurveNodesOf(KrzProperty& property)
{
    // Counts down because a destroyed node drops out of the property's sources, which would shift
    // the indexes after it.
    for (int i = property.GetSourceObjectCountAny() - 1; i >= 0; --i) {
        KrzObject* source = property.GetSourceObjectAt(i);
        if (source == nullptr || !source->IsA(KrzAnimCurveNode::ClassId)) continue;
        auto* node = static_cast<KrzAnimCurveNode*>(source);
        // The curves may also drive another property, as those of a copied light angle do, so they
        // are unhooked before the node goes. A refused disconnection ends the loop, which would
        // otherwise never finish.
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
    // Recording and restoring both walk through here, and the values carry no key of their own:
    // the n-th value read belongs to the n-th place visited. Stacks, layers, curves and keys must
    // therefore be the same at both times. A character without a scene yields only the settings'
    // values and inheritance.
    KrzScene* scene = character.GetScene();
    for (const char* name : kLimbRollSettings) {
        KrzProperty property = character.FindProperty(name);
        if (!property.IsValid()) continue;
        // The inheritance comes after the value, so on restore it is also set last, once the value
        // is back in place.
        if (!visit(property, 0, nullptr, 0) || !visit(property, 1, nullptr, 0)) return;
        const int stacks = scene != nullptr ? scene->GetSrcObjectCount(KrzAnimStack::ClassId) : 0;
        for (int s = 0; s < stacks; ++s) {
            auto* stack = static_cast<KrzAnimStack*>(scene->GetSrcObject(KrzAnimStack::ClassId, s));
            for (int l = 0; KrzAnimLayer* layer = stack->AnimLayerAt(l); ++l) {
                // False asks for an existing curve node only, so recording adds none to a layer
                // that does not animate the setting.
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

// Brings all four kinds to one type, so that a single list can hold them. A double holds an
// inheritance type or a float key value exactly.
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
        // A recorded inheritance type of 0 is not written back; the property then keeps what it
        // has after its value was set.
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
    // Returns how many entries of `names` were filled; the others are left as the caller set them.
    // For other constraint types the count is 0, so the caller's loop does nothing. The names are
    // string literals, which lets the link entries keep the bare pointers without copying or
    // freeing them.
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

// Records each character's version and roll values, then converts it to version 0. The scene must
// not be null. The recording has to come first, since the conversion changes the very values that
// are to be kept.
void KrzNativeSceneChanges::ConvertCharactersToOlderLayout(KrzScene* scene) noexcept
{
    const int characters = scene->GetSrcObjectCount(KrzCharacter::ClassId);
    for (int c = 0; c < characters; ++c) {
        auto* character = static_cast<KrzCharacter*>(scene->GetSrcObject(KrzCharacter::ClassId, c));
        // A character already in the older layout is not converted a second time.
        if (character == nullptr || character->IsLegacyVersion()) continue;
        // The entry's slice starts at the current end of the shared list, and its length is filled
        // in after the visit. If a first character records 12 values and a second 8, their entries
        // hold start 0, count 12 and start 12, count 8.
        KrzConvertedCharacterEntry entry{character, character->GetVersion(), mCharacterValues.GetCount(), 0};
        bool kept = true;
        VisitRollValues(*character, [&](const KrzProperty& property, int kind, KrzAnimCurve* curve, int key) {
            kept = mCharacterValues.Add(ReadRollValue(property, kind, curve, key)) >= 0;
            return kept;
        });
        entry.valueCount = mCharacterValues.GetCount() - entry.firstValue;
        // A negative result of Add means that nothing was stored. A failure halfway through the
        // values also ends up here, because the visitor stops as soon as `kept` turns false.
        if (!kept || mConvertedCharacters.Add(entry) < 0) {
            // Without its record the character could not be given back: it is written as it is.
            while (mCharacterValues.GetCount() > entry.firstValue) mCharacterValues.RemoveAt(mCharacterValues.GetCount() - 1);
            continue;
        }
        character->SetVersionAndConvert(0);
    }
}


// Converts each character back to its recorded version first and then overwrites the roll values,
// so that the recorded numbers have the last word over what the conversion computed.
void KrzNativeSceneChanges::RestoreCharacterLayout() noexcept
{
    for (int i = mConvertedCharacters.GetCount() - 1; i >= 0; --i) {
        const KrzConvertedCharacterEntry& entry = mConvertedCharacters[i];
        auto* character = static_cast<KrzCharacter*>(entry.character);
        character->SetVersionAndConvert(entry.version);
        // The values themselves, not their double inversion, so that nothing drifts.
        int at = entry.firstValue;
        const int end = entry.firstValue + entry.valueCount;
        VisitRollValues(*character, [&](const KrzProperty& property, int kind, KrzAnimCurve* curve, int key) {
            // Stops at the end of this character's slice, so that a longer walk cannot take the
            // values of the next character.
            if (at >= end) return false;
            KrzProperty target = property;
            WriteRollValue(target, kind, curve, key, mCharacterValues[at++]);
            return true;
        });
    }
    mConvertedCharacters.Free();
    mCharacterValues.Free();
}


// Turns the link between a constraint property and the object it constrains: the object, connected
// as the property's source, becomes its destination. A property without a source object is left
// alone. The scene must not be null.
void KrzNativeSceneChanges::ReverseConstraintLinks(KrzScene* scene) noexcept
{
    const int constraints = scene->GetSrcObjectCount(KrzConstraint::ClassId);
    for (int c = 0; c < constraints; ++c) {
        auto* constraint = static_cast<KrzConstraint*>(scene->GetSrcObject(KrzConstraint::ClassId, c));
        const char* names[2] = {nullptr, nullptr};
        const int count = constraint != nullptr ? ConstrainedObjectProperties(constraint->GetConstraintType(), names) : 0;
        for (int n = 0; n < count; ++n) {
            const KrzProperty property = constraint->FindProperty(names[n]);
            KrzObject* object = property.IsValid() ? property.GetSourceObjectAt(0) : nullptr;
            if (object == nullptr) continue;
            // The property's links go into the shared list as one run, sources first and
            // destinations after them. With 5 links already stored, 2 sources and 1 destination
            // take slots 5, 6 and 7, and the entry holds 5, 2 and 1.
            KrzReversedLinkEntry entry{constraint, names[n], mReversedLinks.GetCount(), property.GetSourceObjectCountAny(),
                                    property.GetDestinationObjectCountAny()};
            bool kept = true;
            // All links are recorded before any is cut, as the indexes and counts used here would
            // change with the first disconnection.
            for (int i = 0; i < entry.sourceCount && kept; ++i) kept = mReversedLinks.Add(property.GetSourceObjectAt(i)) >= 0;
            for (int i = 0; i < entry.destinationCount && kept; ++i)
                kept = mReversedLinks.Add(property.GetDestinationObjectAt(i)) >= 0;
            if (!kept || mReversedConstraints.Add(entry) < 0) {
                // Not recorded, not changed: the connection is written as it stands.
                while (mReversedLinks.GetCount() > entry.firstLink) mReversedLinks.RemoveAt(mReversedLinks.GetCount() - 1);
                continue;
            }
            // Only the first source is taken off; further sources stay connected. The destinations
            // are cleared so that the object becomes the only one.
            property.DisconnectSourceObject(object);
            property.DisconnectAllDestinationObjects();
            property.ConnectDestinationObject(object);
        }
    }
}


void KrzNativeSceneChanges::RestoreConstraintLinks() noexcept
{
    for (int i = mReversedConstraints.GetCount() - 1; i >= 0; --i) {
        const KrzReversedLinkEntry& entry = mReversedConstraints[i];
        const KrzProperty property = entry.constraint->FindProperty(entry.propertyName);
        if (!property.IsValid()) continue;
        // Both sides are emptied and rebuilt in the recorded order, which brings the same object
        // back to source index 0, the place the reversal took it from.
        property.DisconnectAllDestinationObjects();
        property.DisconnectAllSourceObjects();
        for (int k = 0; k < entry.sourceCount; ++k) property.ConnectSourceObject(mReversedLinks[entry.firstLink + k]);
        // The destinations follow the sources in the run: with first link 5 and 2 sources, the
        // first destination is read from slot 5 + 2 + 0 = 7.
        for (int k = 0; k < entry.destinationCount; ++k)
            property.ConnectDestinationObject(mReversedLinks[entry.firstLink + entry.sourceCount + k]);
    }
    mReversedConstraints.Free();
    mReversedLinks.Free();
}


// Gives each light number properties under the names "HotSpot" and "Cone angle" that carry the
// values of its inner and outer angle. A property already there is reused and its former value and
// flag are recorded; otherwise one is created and marked so, which tells the restore to destroy
// it. The scene must not be null.
void KrzNativeSceneChanges::CopyLightAnglesToFormerNames(KrzScene* scene, bool hideCurrent) noexcept
{
    const int lights = scene->GetSrcObjectCount(KrzLight::ClassId);
    const int stacks = scene->GetSrcObjectCount(KrzAnimStack::ClassId);
    for (int l = 0; l < lights; ++l) {
        auto* light = static_cast<KrzLight*>(scene->GetSrcObject(KrzLight::ClassId, l));
        const std::pair<const char*, KrzProperty*> pairs[] = {{"HotSpot", &light->InnerAngle}, {"Cone angle", &light->OuterAngle}};
        for (const auto& [name, current] : pairs) {
            KrzProperty former = light->FindProperty(name);
            // The entry owns the duplicated name, which is freed by the restore, by the destructor
            // or on the failure path below. The former value and flags have to be read here,
            // before the property is changed.
            KrzFormerNameEntry entry{light,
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
            // On failure an existing property has not been touched yet, so only one created here
            // needs to be removed.
            if (!former.IsValid() || mLightAngles.Add(entry) < 0) {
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
                    // A layer that does not animate the angle gets no curve node for the former
                    // name either.
                    KrzAnimCurveNode* from = current->GetCurveNode(layer);
                    if (from == nullptr) continue;
                    KrzAnimCurveNode* to = former.GetCurveNode(layer, true);
                    // Stops at the smaller of the two channel counts, so neither node is asked for
                    // a channel it lacks.
                    for (int c = 0; to != nullptr && c < from->GetChannelsCount() && c < to->GetChannelsCount(); ++c) {
                        to->SetChannelValue(c, from->GetChannelValue(c));
                        for (int n = 0; n < from->GetCurveCount(c); ++n) to->ConnectToChannel(from->GetCurve(c, n), c);
                    }
                }
            }
            // Reached only when the former name holds the value: each failure above skips it, so
            // the angle stays savable under its current name if the copy could not be made.
            if (hideCurrent) HideProperty(light, *current);
        }
    }
}


void KrzNativeSceneChanges::RestoreLightAngles() noexcept
{
    for (int i = mLightAngles.GetCount() - 1; i >= 0; --i) {
        const KrzFormerNameEntry& entry = mLightAngles[i];
        KrzProperty former = entry.owner->FindProperty(entry.name);
        if (former.IsValid()) {
            if (entry.created) {
                // The curve nodes go before the property, because they are found through its
                // source connections.
                DestroyCurveNodesOf(former);
                former.Destroy();
            } else {
                former.SetDouble(entry.formerValue);
                // Three former states come back here: inherited, set to true and set to false. An
                // inherited flag returns to inheriting; an explicit one, or one whose inheritance
                // cannot be set again, gets its recorded value.
                if (!entry.animatableInherited || !former.SetFlagInheritType(kAnimatable, 1))
                    former.ModifyFlag(kAnimatable, entry.formerAnimatable);
            }
        }
        KrzFree(entry.name);
    }
    mLightAngles.Free();
}


// Copies each blend shape channel's weight to a property of the geometry that is named after the
// channel's first target shape. Only the first layer of the first stack is considered for curves.
// With `needLayer` set, a scene without that layer is left unchanged; otherwise the values are
// still copied, without animation. The scene must not be null.
void KrzNativeSceneChanges::MoveChannelWeightsToShapeProperties(KrzScene* scene, bool needLayer) noexcept
{
    auto* stack = static_cast<KrzAnimStack*>(scene->GetSrcObject(KrzAnimStack::ClassId, 0));
    KrzAnimLayer* layer = stack != nullptr ? stack->AnimLayerAt(0) : nullptr;
    if (layer == nullptr && needLayer) return;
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
                // Looked up before AddShapeProperty, since afterwards a new property could not be
                // told from one that was there. If two channels of a geometry have shapes of the
                // same name, the second finds the property made for the first and records that
                // value as the former one.
                const KrzProperty existing = geometry->FindProperty(shape->GetName());
                KrzFormerNameEntry entry{geometry, KrzStrDup(shape->GetName()), !existing.IsValid(),
                                       existing.IsValid() ? existing.GetDouble() : 0.0, true, false, nullptr, nullptr};
                if (entry.name == nullptr) continue;
                KrzProperty weight = geometry->AddShapeProperty(entry.name);
                if (!weight.IsValid() || mShapeWeights.Add(entry) < 0) {
                    if (weight.IsValid() && entry.created) weight.Destroy();
                    KrzFree(entry.name);
                    continue;
                }
                // The list holds a copy of `entry`, so the curve node and curve made below must be
                // noted in that copy for the restore to see them.
                KrzFormerNameEntry& kept = mShapeWeights[mShapeWeights.GetCount() - 1];
                weight.SetDouble(channel->DeformPercent.GetDouble());
                // The channel's curve also drives the shape property for the write; the channel's
                // own curve node is left out of the file with the channel.
                if (layer == nullptr) continue;
                KrzAnimCurveNode* channelNode = channel->DeformPercent.GetCurveNode(layer);
                KrzAnimCurve* curve = channelNode != nullptr ? channelNode->GetCurve(0) : nullptr;
                if (channelNode != nullptr) MakeUnsavable(channelNode);
                // A property that was there before gets only the value, so its own curve nodes
                // stay as they are. The channel's node has been made unsavable by then in either
                // case.
                if (curve == nullptr || !entry.created) continue;
                KrzAnimCurveNode* shapeNode = weight.GetCurveNode(layer, true);
                if (shapeNode == nullptr) continue;
                kept.curveNode = shapeNode;
                // The curve is noted only once it is connected, so the restore disconnects nothing
                // that was never attached.
                if (shapeNode->ConnectToChannel(curve, 0)) kept.curve = curve;
            }
        }
    }
}


void KrzNativeSceneChanges::RestoreShapeProperties() noexcept
{
    // Runs backwards so that repeated names unwind properly. If the first entry created a property
    // and set it to 30 and the second changed it to 50, the second entry puts back 30 and then the
    // first destroys the property.
    for (int i = mShapeWeights.GetCount() - 1; i >= 0; --i) {
        const KrzFormerNameEntry& entry = mShapeWeights[i];
        auto* node = static_cast<KrzAnimCurveNode*>(entry.curveNode);
        if (node != nullptr) {
            // The curve still belongs to the channel's own node, so it is detached before the
            // temporary node is destroyed.
            if (entry.curve != nullptr) node->DisconnectFromChannel(static_cast<KrzAnimCurve*>(entry.curve), 0);
            node->Destroy();
        }
        KrzProperty weight = entry.owner->FindProperty(entry.name);
        if (weight.IsValid()) {
            if (entry.created)
                weight.Destroy();
            else
                weight.SetDouble(entry.formerValue);
        }
        KrzFree(entry.name);
    }
    mShapeWeights.Free();
}


// --- Hidden properties, unsavable objects, area lights ---------------------------------------------

KrzNativeSceneChanges::~KrzNativeSceneChanges()
{
    // Frees the strings of changes that were not given back; the restores free theirs and empty
    // the lists. The scene itself is not touched here, so the restores must be called before this
    // object goes.
    for (int i = 0; i < mHiddenProperties.GetCount(); ++i) KrzFree(mHiddenProperties[i].path);
    for (int i = 0; i < mShapeWeights.GetCount(); ++i) KrzFree(mShapeWeights[i].name);
    for (int i = 0; i < mLightAngles.GetCount(); ++i) KrzFree(mLightAngles[i].name);
}

bool KrzNativeSceneChanges::HideProperty(KrzObject* object, const KrzProperty& property) noexcept
{
    if (object == nullptr || !property.IsValid()) return false;
    // Already hidden counts as success but leaves no entry, so the restore does not clear a flag
    // that was set before. For the same reason, hiding a property twice records it once.
    if (property.GetFlag(kNotSavable)) return true;
    // The hierarchical name finds a nested property again, not one of the same last name.
    char* path = KrzStrDup(property.GetHierarchicalName().Text());
    if (path == nullptr) return false;
    // Notes whether the flag was inherited or set on the property itself, which must be read
    // before the flag is modified.
    const KrzHiddenPropertyEntry entry{object, path, !property.IsFlagModified(kNotSavable)};
    if (mHiddenProperties.Add(entry) < 0) {
        KrzFree(path);
        return false;
    }
    // The copy is a handle to the same property, needed because the parameter is const.
    KrzProperty hidden = property;
    hidden.ModifyFlag(kNotSavable, true);
    return true;
}

bool KrzNativeSceneChanges::HideProperty(KrzObject* object, const char* propertyName) noexcept
{
    if (object == nullptr || propertyName == nullptr) return false;
    // An unknown name gives an invalid property, which the other overload answers with false.
    return HideProperty(object, object->FindProperty(propertyName));
}

void KrzNativeSceneChanges::RestoreHiddenProperties() noexcept
{
    for (int i = 0; i < mHiddenProperties.GetCount(); ++i) {
        const KrzHiddenPropertyEntry& entry = mHiddenProperties[i];
        KrzProperty property = entry.object->FindPropertyHierarchical(entry.path, true);
        if (property.IsValid()) {
            // A flag that was inherited goes back to inheriting, so the property is as it was.
            if (!entry.inherited || !property.SetFlagInheritType(kNotSavable, 1)) property.ModifyFlag(kNotSavable, false);
        }
        KrzFree(entry.path);
    }
    mHiddenProperties.Free();
}

bool KrzNativeSceneChanges::MakeUnsavable(KrzObject* object) noexcept
{
    // False also for an object that is already unsavable. The list thus holds only objects whose
    // flag was cleared here, and the restore can set it on all of them without having kept a
    // former state.
    if (object == nullptr || !object->TestFlags(KrzObject::FlagSavable)) return false;
    if (mUnsavedObjects.Add(object) < 0) return false;
    object->SetFlags(KrzObject::FlagSavable, false);
    return true;
}

void KrzNativeSceneChanges::RestoreUnsavableObjects() noexcept
{
    for (int i = 0; i < mUnsavedObjects.GetCount(); ++i) mUnsavedObjects[i]->SetFlags(KrzObject::FlagSavable, true);
    mUnsavedObjects.Free();
}

void KrzNativeSceneChanges::ConvertAreaLights(KrzScene* scene) noexcept
{
    const int lights = scene != nullptr ? scene->GetSrcObjectCount(KrzLight::ClassId) : 0;
    for (int l = 0; l < lights; ++l) {
        auto* light = static_cast<KrzLight*>(scene->GetSrcObject(KrzLight::ClassId, l));
        // The light is recorded before its type changes, and a light that could not be recorded
        // stays an area light. Since only type 3 is ever listed, the restore can write 3 back
        // without a stored value.
        if (light != nullptr && light->LightType.GetInt() == kAreaLight && mAreaLights.Add(light) >= 0)
            light->LightType.SetInt(kPointLight);
    }
}

void KrzNativeSceneChanges::RestoreAreaLights() noexcept
{
    for (int i = 0; i < mAreaLights.GetCount(); ++i) static_cast<KrzLight*>(mAreaLights[i])->LightType.SetInt(kAreaLight);
    mAreaLights.Free();
}

// Must run while the scene's objects still exist. Each restore leaves its lists empty, so a second
// call, or one after a write that changed nothing, has nothing to undo.
void KrzNativeSceneChanges::RestoreAll() noexcept
{
    RestoreShapeProperties();
    RestoreLightAngles();
    RestoreCharacterLayout();
    RestoreConstraintLinks();
    RestoreUnsavableObjects();
    RestoreAreaLights();
    RestoreHiddenProperties();
}

} // namespace krzsdk
