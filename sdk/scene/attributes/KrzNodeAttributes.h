// Node attribute classes: cached effects, LOD groups, nulls, markers, lights, skeletons and
// optical references, each with its declared properties, the type name and type-flag texts files
// carry for it, and the kind-specific state (marker kind, skeleton type) the readers set.
#pragma once

#include "foundation/KrzColor.h"
#include "foundation/KrzDistance.h"
#include "objects/KrzDataType.h"
#include "scene/scene/KrzNodeAttribute.h"

#include <cstdint>

namespace krzsdk {

class KrzCache;
class KrzTexture;

// Plays back a point cache; "Category" only, the cache being a source connection. Its type
// texts follow the saved flag: "CachedEffect" / "Cached_Effect" when set, "Null" when clear.
class KrzCachedEffect : public KrzNodeAttribute {
    KRZ_OBJECT_CLASS(KrzCachedEffect, KrzNodeAttribute)
    KrzNodeAttributeKind GetAttributeKind() const noexcept override { return KrzNodeAttributeKind::CachedEffect; }
    KrzObject& Copy(const KrzObject& other) noexcept override;
    void DeclareProperties(bool buildingTemplate) noexcept override;
    const char* GetFileSubType() const noexcept override;
    KrzTextList& GetTypeWords(KrzTextList& list) const noexcept override;

    std::int32_t GetCategory() const noexcept { return Category.GetInt(); }
    // Writes the category; a non-null cache then replaces every cache connected to the effect.
    bool SetCache(KrzCache* cache, std::int32_t category) noexcept;
    // The first cache source, or null.
    KrzCache* GetCache() const noexcept;

    KrzProperty Category;
};

// Level-of-detail thresholds and display levels live as "Level%d" children of the two compounds
// ("Distance" thresholds, "Enum" display levels), so files carry them like any property. Levels
// are appended at the end only; indices outside the levels fail. In percentage mode
// ("ThresholdsUsedAsPercentage") a threshold holds its percentage as a centimetre distance.
class KrzLODGroup : public KrzNodeAttribute {
    KRZ_OBJECT_CLASS(KrzLODGroup, KrzNodeAttribute)
    KrzNodeAttributeKind GetAttributeKind() const noexcept override { return KrzNodeAttributeKind::LODGroup; }
    // Same class only: every property value, level children included; both counts are taken anew
    // from the levels received.
    KrzObject& Copy(const KrzObject& other) noexcept override;
    bool InitProperties(KrzObject* source) noexcept override;
    void DeclareProperties(bool buildingTemplate) noexcept override;
    KrzTextList& GetTypeWords(KrzTextList& list) const noexcept override;

    // The cached counts; a count of 0 is first taken from the compound's children.
    int GetNumThresholds() const noexcept;
    int GetNumDisplayLevels() const noexcept;

    // Distance forms: false in percentage mode. Percentage forms: false outside it.
    bool AddThreshold(const KrzDistance& distance) noexcept;
    bool AddThreshold(double percentage) noexcept;
    bool SetThreshold(int index, const KrzDistance& distance) noexcept;
    bool SetThreshold(int index, double percentage) noexcept;
    // The stored value is written out whenever the level exists; the result is true only in the
    // mode of the form used.
    bool GetThreshold(int index, KrzDistance& distance) const noexcept;
    bool GetThreshold(int index, double& percentage) const noexcept;

    bool AddDisplayLevel(std::int32_t value) noexcept;
    bool SetDisplayLevel(int index, std::int32_t value) noexcept;
    bool GetDisplayLevel(int index, std::int32_t& value) const noexcept;

    // The level writes and read behind the forms above: an index equal to the count appends.
    bool SetThresholdValue(int index, const KrzDistance& distance) noexcept;
    bool SetDisplayLevelValue(int index, std::int32_t value) noexcept;
    bool GetThresholdValue(int index, KrzDistance& distance) const noexcept;

    KrzProperty ThresholdsUsedAsPercentage;
    KrzProperty MinMaxDistance;
    KrzProperty MinDistance;
    KrzProperty MaxDistance;
    KrzProperty WorldSpace;
    KrzProperty Thresholds;
    KrzProperty DisplayLevels;

private:
    bool PercentageMode() const noexcept;
    // Creates the child at the end when `index` equals the count; the child or an invalid handle.
    KrzProperty LevelForWrite(const KrzProperty& compound, std::int32_t& cachedCount, int index,
                              KrzBuiltInDataType type) noexcept;

    mutable std::int32_t mThresholdCount = 0;
    mutable std::int32_t mDisplayLevelCount = 0;
};

class KrzNull : public KrzNodeAttribute {
    KRZ_OBJECT_CLASS(KrzNull, KrzNodeAttribute)
    enum Look : std::int32_t { None = 0, Cross = 1 };
    static constexpr double DefaultSize = 100.0;

    KrzNodeAttributeKind GetAttributeKind() const noexcept override { return KrzNodeAttributeKind::Null; }
    // Same class only: reset, then the other's property values.
    KrzObject& Copy(const KrzObject& other) noexcept override;
    // Without a clone source the null starts reset.
    bool InitProperties(KrzObject* source) noexcept override;
    void DeclareProperties(bool buildingTemplate) noexcept override;
    KrzTextList& GetTypeWords(KrzTextList& list) const noexcept override;

    // "Size" 100 and "Look" Cross.
    void Reset() noexcept;

    KrzProperty Size;
    KrzProperty LookProperty;
};

// A marker's kind decides its extra properties ("Occlusion" for optical markers, the four IK
// values for IK effectors), which ChangeMarkerType creates and removes.
class KrzMarker : public KrzNodeAttribute {
    KRZ_OBJECT_CLASS(KrzMarker, KrzNodeAttribute)
    enum Type : std::int32_t { Standard = 0, Optical = 1, FKEffector = 2, IKEffector = 3 };

    KrzNodeAttributeKind GetAttributeKind() const noexcept override { return KrzNodeAttributeKind::Marker; }
    // Same class only: property values, then the other's kind.
    KrzObject& Copy(const KrzObject& other) noexcept override;
    void DeclareProperties(bool buildingTemplate) noexcept override;
    // "Marker", "OpticalMarker", "FKEffector" or "IKEffector" by kind ("Marker" for others).
    const char* GetFileSubType() const noexcept override;
    KrzTextList& GetTypeWords(KrzTextList& list) const noexcept override;

    // Removes the old kind's properties and adds the new kind's (existing ones are kept). Kinds
    // outside 0-3 are stored and add nothing.
    void ChangeMarkerType(std::int32_t kind) noexcept;
    std::int32_t MarkerType() const noexcept { return mKind; }
    // Class defaults, "Color" red, kind Standard (kind properties stay).
    void Reset() noexcept;

    KrzColor GetMarkerColour() const noexcept;
    bool SetMarkerColour(const KrzColor& colour) noexcept;

    // Each valid for one kind: getters give 0 for another kind or a missing property, setters
    // change nothing then.
    double GetOcclusion() const noexcept;
    void SetOcclusion(double value) noexcept;
    double GetReachTranslation() const noexcept;
    void SetReachTranslation(double value) noexcept;
    double GetReachRotation() const noexcept;
    void SetReachRotation(double value) noexcept;
    double GetPull() const noexcept;
    void SetPull(double value) noexcept;
    double GetPullHips() const noexcept;
    void SetPullHips(double value) noexcept;
    // The names the IK-effector setters are also known by.
    void SetIKPull(double value) noexcept { SetPull(value); }
    void SetIKPullHips(double value) noexcept { SetPullHips(value); }

    // Whatever the kind; invalid when absent.
    KrzProperty GetOcclusionProperty() const noexcept { return FindProperty("Occlusion"); }
    KrzProperty GetReachTranslationProperty() const noexcept { return FindProperty("IK Reach Translation"); }
    KrzProperty GetReachRotationProperty() const noexcept { return FindProperty("IK Reach Rotation"); }
    KrzProperty GetPullProperty() const noexcept { return FindProperty("IK Pull"); }
    KrzProperty GetPullHipsProperty() const noexcept { return FindProperty("IK Pull Hips"); }

    KrzProperty LookProperty;
    KrzProperty DrawLink;
    KrzProperty Size;
    KrzProperty ShowLabel;
    KrzProperty IKPivot;

private:
    double KindValue(std::int32_t kind, const char* name) const noexcept;
    void SetKindValue(std::int32_t kind, const char* name, double value) noexcept;

    std::int32_t mKind = Standard;
};

// A light source: every setting is one of its 27 declared properties; "Color" is the attribute
// base's, re-declared white and animatable.
class KrzLight : public KrzNodeAttribute {
    KRZ_OBJECT_CLASS(KrzLight, KrzNodeAttribute)
    enum Type : std::int32_t { Point = 0, Infinite = 1, Spot = 2, Area = 3, Volume = 4 };
    enum DecayType : std::int32_t { DecayNone = 0, Linear = 1, Quadratic = 2, Cubic = 3 };
    enum AreaLightShape : std::int32_t { Rectangle = 0, Sphere = 1 };

    KrzNodeAttributeKind GetAttributeKind() const noexcept override { return KrzNodeAttributeKind::Light; }
    void DeclareProperties(bool buildingTemplate) noexcept override;
    KrzTextList& GetTypeWords(KrzTextList& list) const noexcept override;

    // The shadow texture is the light's first texture source.
    bool SetShadowTexture(KrzTexture* texture) noexcept;
    KrzTexture* GetShadowTexture() const noexcept;

    KrzProperty LightType;
    KrzProperty CastLightOnObject;
    KrzProperty DrawVolumetricLight;
    KrzProperty DrawGroundProjection;
    KrzProperty DrawFrontFacingVolumetricLight;
    KrzProperty Intensity;
    KrzProperty InnerAngle;
    KrzProperty OuterAngle;
    KrzProperty Fog;
    KrzProperty DecayTypeProperty;
    KrzProperty DecayStart;
    KrzProperty FileName;
    KrzProperty EnableNearAttenuation;
    KrzProperty NearAttenuationStart;
    KrzProperty NearAttenuationEnd;
    KrzProperty EnableFarAttenuation;
    KrzProperty FarAttenuationStart;
    KrzProperty FarAttenuationEnd;
    KrzProperty CastShadows;
    KrzProperty ShadowColor;
    KrzProperty AreaLightShapeProperty;
    KrzProperty LeftBarnDoor;
    KrzProperty RightBarnDoor;
    KrzProperty TopBarnDoor;
    KrzProperty BottomBarnDoor;
    KrzProperty EnableBarnDoor;
};

// A joint: root, limb, limb node or effector. "Color" (the attribute base's) is the limb colour
// and is saved only for limbs and limb nodes.
class KrzSkeleton : public KrzNodeAttribute {
    KRZ_OBJECT_CLASS(KrzSkeleton, KrzNodeAttribute)
    enum Type : std::int32_t { Root = 0, Limb = 1, LimbNode = 2, Effector = 3 };
    static constexpr std::int32_t DefaultSkeletonType = Root;
    static constexpr double DefaultLimbLength = 1.0;
    static constexpr double DefaultSize = 100.0;
    static KrzColor DefaultLimbColour() noexcept { return KrzColor(0.8, 0.8, 0.8, 1.0); }

    KrzNodeAttributeKind GetAttributeKind() const noexcept override { return KrzNodeAttributeKind::Skeleton; }
    // Same class only: reset, property values, then the other's type and colour state.
    KrzObject& Copy(const KrzObject& other) noexcept override;
    // Without a clone source the skeleton starts reset; it always starts as an unset Root.
    bool InitProperties(KrzObject* source) noexcept override;
    void DeclareProperties(bool buildingTemplate) noexcept override;
    // "Root" (also for effectors), "Limb", "LimbNode"; "" for an unknown type.
    const char* GetFileSubType() const noexcept override;
    KrzTextList& GetTypeWords(KrzTextList& list) const noexcept override;

    // Stored unchecked; "Color" is saved only for Limb and LimbNode.
    void ChangeSkeletonType(std::int32_t type) noexcept;
    std::int32_t SkeletonType() const noexcept { return mSkeletonType; }
    bool IsSkeletonTypeSet() const noexcept { return mTypeSet; }
    std::int32_t GetSkeletonType() const noexcept { return mSkeletonType; }
    void SetSkeletonType(std::int32_t type) noexcept { ChangeSkeletonType(type); }

    // Limb and LimbNode only (false otherwise); alpha is dropped.
    bool SetLimbColour(const KrzColor& colour) noexcept;
    KrzColor GetLimbColour() const noexcept;
    bool IsLimbColourSet() const noexcept { return mColourSet; }
    // Attached, and its first node has no parent or a parent whose attribute is not a skeleton.
    bool IsSkeletonRoot() const noexcept;

    // Type Root; with `setValues` the default colour, size and limb length; both set-flags clear.
    void Reset(bool setValues = true) noexcept;

    KrzProperty Size;
    KrzProperty LimbLength;

private:
    void ApplyColourSavedRule() noexcept;

    std::int32_t mSkeletonType = Root;
    bool mColourSet = false;
    bool mTypeSet = false;
};

class KrzOpticalReference : public KrzNodeAttribute {
    KRZ_OBJECT_CLASS(KrzOpticalReference, KrzNodeAttribute)
    KrzNodeAttributeKind GetAttributeKind() const noexcept override { return KrzNodeAttributeKind::OpticalReference; }
    KrzTextList& GetTypeWords(KrzTextList& list) const noexcept override;
};

} // namespace krzsdk
