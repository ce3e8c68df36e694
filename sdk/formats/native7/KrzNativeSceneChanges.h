// KrzNativeSceneChanges: the scene changes a native writer makes for an older target and takes
// back after the body. Hidden properties (flagged not saved), objects made unsavable, area lights
// written as point lights, light angles under their former names, characters in the older
// limb-roll layout, constrained objects connected the other way round and blend-shape weights on
// shape-named geometry properties are each recorded, so that RestoreAll gives back exactly what
// was changed and nothing else. One record serves one write of one writer; the version 6 and 7
// writers both keep one.
#pragma once

#include "foundation/KrzArray.h"

#include <cstdint>

namespace krzsdk {

class KrzObject;
class KrzProperty;
class KrzScene;

// A property hidden from the property writer for one write, found again by its hierarchical name.
// `inherited` keeps whether its not-saved flag was inherited before, so the restoration leaves it
// as it was.
struct KrzHiddenPropertyEntry {
    KrzObject* object;
    char* path;  // owned (KrzStrDup)
    bool inherited;
};

// A property made or set under a former name for one write (a shape-named geometry property, a
// light angle): removed again (or given its value and animatable flag back) afterwards.
struct KrzFormerNameEntry {
    KrzObject* owner;
    char* name;  // owned (KrzStrDup)
    bool created;
    double formerValue;
    bool formerAnimatable;
    bool animatableInherited;
    // A temporary curve node that shares a curve, and that curve; null when none.
    KrzObject* curveNode;
    KrzObject* curve;
};

// A constrained-object property whose connection an older target stores the other way round: its
// sources and destination objects before the write, kept in `reversedLinks` from `firstLink` on
// (sources first).
struct KrzReversedLinkEntry {
    KrzObject* constraint;
    const char* propertyName;  // static text
    int firstLink;
    int sourceCount;
    int destinationCount;
};

// A character written with the older limb-roll layout: its settings version before the write, and
// from `firstValue` on in `characterValues` the exact roll values that the conversion back leaves.
struct KrzConvertedCharacterEntry {
    KrzObject* character;
    std::int32_t version;
    int firstValue;
    int valueCount;
};

class KrzNativeSceneChanges {
public:
    KrzNativeSceneChanges() noexcept = default;
    ~KrzNativeSceneChanges();
    KrzNativeSceneChanges(const KrzNativeSceneChanges&) = delete;
    KrzNativeSceneChanges& operator=(const KrzNativeSceneChanges&) = delete;

    // Flags the property not saved for this write, recorded for the restoration unless it already
    // had the flag (true then, nothing recorded); false for an invalid property or when memory is
    // short (nothing changed).
    bool HideProperty(KrzObject* object, const KrzProperty& property) noexcept;
    bool HideProperty(KrzObject* object, const char* propertyName) noexcept;
    // Clears the object's savable flag when it is set, recorded so that only it gets the flag back.
    bool MakeUnsavable(KrzObject* object) noexcept;
    // Every light of type 3 (area) of the scene becomes type 0 (point) for the write.
    void ConvertAreaLights(KrzScene* scene) noexcept;
    // Every light carries "HotSpot" and "Cone angle" with the values of "InnerAngle" and
    // "OuterAngle" (a property made here, animatable, also shares their curves in every layer of
    // every stack); hideCurrent hides "InnerAngle" and "OuterAngle".
    void CopyLightAnglesToFormerNames(KrzScene* scene, bool hideCurrent) noexcept;
    // Every character at version 460 or above takes the older limb-roll layout (settings version
    // 0); the restoration gives each its version and its exact roll values back.
    void ConvertCharactersToOlderLayout(KrzScene* scene) noexcept;
    // A constraint's constrained object becomes a destination of its property instead of its
    // source; the restoration puts sources and destinations back in their order.
    void ReverseConstraintLinks(KrzScene* scene) noexcept;
    // A blend-shape channel's weight goes into an animatable geometry property named like the
    // channel's first target, driven by the channel's curve in the first layer of the first stack
    // (the channel's curve node is made unsavable). Without a layer nothing is done when
    // needLayer, else the properties carry the values alone.
    void MoveChannelWeightsToShapeProperties(KrzScene* scene, bool needLayer) noexcept;

    void RestoreShapeProperties() noexcept;
    void RestoreLightAngles() noexcept;
    void RestoreCharacterLayout() noexcept;
    void RestoreConstraintLinks() noexcept;
    void RestoreUnsavableObjects() noexcept;
    void RestoreAreaLights() noexcept;
    void RestoreHiddenProperties() noexcept;
    // All of the above, in this order; the record is empty afterwards.
    void RestoreAll() noexcept;

    int HiddenPropertyCount() const noexcept { return mHiddenProperties.GetCount(); }

private:
    KrzArray<KrzHiddenPropertyEntry> mHiddenProperties;
    KrzArray<KrzObject*> mAreaLights;
    KrzArray<KrzFormerNameEntry> mShapeWeights;
    KrzArray<KrzFormerNameEntry> mLightAngles;
    KrzArray<KrzObject*> mUnsavedObjects;
    KrzArray<KrzReversedLinkEntry> mReversedConstraints;
    KrzArray<KrzObject*> mReversedLinks;
    KrzArray<KrzConvertedCharacterEntry> mConvertedCharacters;
    KrzArray<double> mCharacterValues;
};

} // namespace krzsdk
