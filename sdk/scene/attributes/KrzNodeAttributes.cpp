// Node attribute classes of KrzNodeAttributes.h: declarations, type texts and kind state.
#include "scene/attributes/KrzNodeAttributes.h"

#include "components/cache/KrzCache.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzShading.h"
#include "scene/scene/detail/KrzDeclare.h"

#include <cstdio>

namespace krzsdk {

// Gives the node attribute classes their properties, type texts and the small amount of state held
// outside properties. DeclareProperties calls the base first and then binds each property member
// by name through a KrzDeclarer; the getters and setters work on those members. Kind, type and
// level counts are plain fields, so InitProperties, Copy and Reset have to bring them in line with
// the properties themselves. Markers and LOD groups go further and create properties at run time,
// found again by name. GetFileSubType and GetTypeWords turn the current state into text.
KRZ_IMPLEMENT_OBJECT_CLASS(KrzCachedEffect)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzLODGroup)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzNull)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzMarker)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzLight)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzSkeleton)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzOpticalReference)

namespace {

using T = KrzBuiltInDataType;
constexpr std::uint32_t kHiddenFlag = 0x20;

// Words already in the caller's list are dropped. The same list is returned so that a GetTypeWords
// override can pass it straight on.
KrzTextList& OneTypeWord(KrzTextList& list, const char* text) noexcept
{
    list.Clear();
    list.Add(text);
    return list;
}

KrzVectorTemplate3<double> Rgb(const KrzColor& colour) noexcept
{
    // The vector has room for three components, so a fourth one of the colour is not stored; the
    // colour getters below put 1.0 in its place.
    return {colour[0], colour[1], colour[2]};
}

} // namespace

// ---- Cached effect ----

void KrzCachedEffect::DeclareProperties(bool buildingTemplate) noexcept
{
    KrzNodeAttribute::DeclareProperties(buildingTemplate);
    detail::KrzDeclarer declare(this, buildingTemplate);
    Category = declare.AddEnum("Category", 3, nullptr, 0);
}

KrzObject& KrzCachedEffect::Copy(const KrzObject& other) noexcept
{
    // Copying onto itself or from an object of another class changes nothing. The class test also
    // makes the static_cast below valid.
    if (&other == this || GetClassInfo() != other.GetClassInfo()) return *this;
    KrzNodeAttribute::Copy(other);
    const auto& effect = static_cast<const KrzCachedEffect&>(other);
    // The cache is handed over as a connection to the same object, so the source and the copy then
    // share one cache.
    SetCache(effect.GetCache(), effect.GetCategory());
    return *this;
}

bool KrzCachedEffect::SetCache(KrzCache* cache, std::int32_t category) noexcept
{
    const bool written = Category.SetEnum(category);
    // Without a cache the call just writes the category, and the caches already connected stay.
    // The result then tells whether the category was accepted.
    if (cache == nullptr) return written;
    KrzProperty root = GetRootProperty();
    // Asking for source 0 again after each disconnection empties the whole set, so the new cache
    // becomes the one GetCache finds at index 0. The break matters: a cache that cannot be
    // disconnected would be returned again and again.
    while (KrzObject* old = GetSrcObject(KrzCache::ClassId, 0)) {
        if (!root.DisconnectSourceObject(old)) break;
    }
    return root.ConnectSourceObject(cache);
}

KrzCache* KrzCachedEffect::GetCache() const noexcept
{
    return static_cast<KrzCache*>(GetSrcObject(KrzCache::ClassId, 0));
}

const char* KrzCachedEffect::GetFileSubType() const noexcept
{
    // An effect without the savable flag is named as a plain null, here and in the type words. The
    // two texts differ in spelling, \"CachedEffect\" here and \"Cached_Effect\" there, so they
    // cannot share a constant.
    return TestFlags(FlagSavable) ? "CachedEffect" : "Null";
}

KrzTextList& KrzCachedEffect::GetTypeWords(KrzTextList& list) const noexcept
{
    return OneTypeWord(list, TestFlags(FlagSavable) ? "Cached_Effect" : "Null");
}

// ---- LOD group ----

void KrzLODGroup::DeclareProperties(bool buildingTemplate) noexcept
{
    KrzNodeAttribute::DeclareProperties(buildingTemplate);
    detail::KrzDeclarer declare(this, buildingTemplate);
    ThresholdsUsedAsPercentage = declare.Add("ThresholdsUsedAsPercentage", T::Bool, false);
    MinMaxDistance = declare.Add("MinMaxDistance", T::Bool, false);
    MinDistance = declare.Add("MinDistance", T::Number, -100.0);
    MaxDistance = declare.Add("MaxDistance", T::Number, 100.0);
    WorldSpace = declare.Add("WorldSpace", T::Bool, false);
    // Both compounds start without levels of their own from here; LevelForWrite adds children
    // named Level0, Level1 and so on when values are set.
    Thresholds = declare.AddCompound("Thresholds");
    DisplayLevels = declare.AddCompound("DisplayLevels");
}

KrzTextList& KrzLODGroup::GetTypeWords(KrzTextList& list) const noexcept
{
    return OneTypeWord(list, "LodGroup");
}

namespace {

int CountChildren(const KrzProperty& compound) noexcept
{
    int count = 0;
    if (!compound.IsValid()) return 0;
    for (KrzProperty child = compound.GetChild(); child.IsValid(); child = child.GetSibling()) ++count;
    return count;
}

int CachedCount(const KrzProperty& compound, std::int32_t& cached) noexcept
{
    // A cached 0 means not counted yet, so an empty compound is walked on each call and a filled
    // one just once. Code that adds a level must therefore raise the cached number itself, as
    // LevelForWrite does.
    if (cached == 0) cached = CountChildren(compound);
    return cached;
}

KrzProperty LevelChild(const KrzProperty& compound, int index) noexcept
{
    char name[25];
    // The longest int takes 11 characters, so \"Level\", the number and the ending zero need at
    // most 17 of the 25 bytes.
    std::snprintf(name, sizeof name, "Level%d", index);
    return compound.Find(name);
}

} // namespace

bool KrzLODGroup::InitProperties(KrzObject* source) noexcept
{
    if (!KrzNodeAttribute::InitProperties(source)) return false;
    // Setting the counts to 0 makes the next query count the children again, whatever levels the
    // properties came with.
    mThresholdCount = 0;
    mDisplayLevelCount = 0;
    return true;
}

KrzObject& KrzLODGroup::Copy(const KrzObject& other) noexcept
{
    if (&other == this || GetClassInfo() != other.GetClassInfo()) return *this;
    KrzNodeAttribute::Copy(other);
    // The copy brought its own set of levels: counted again on first use.
    mThresholdCount = 0;
    mDisplayLevelCount = 0;
    return *this;
}

int KrzLODGroup::GetNumThresholds() const noexcept
{
    return CachedCount(Thresholds, mThresholdCount);
}

int KrzLODGroup::GetNumDisplayLevels() const noexcept
{
    return CachedCount(DisplayLevels, mDisplayLevelCount);
}

bool KrzLODGroup::PercentageMode() const noexcept
{
    return ThresholdsUsedAsPercentage.GetBool();
}

KrzProperty KrzLODGroup::LevelForWrite(const KrzProperty& compound, std::int32_t& cachedCount, int index,
                                       KrzBuiltInDataType type) noexcept
{
    const int count = CachedCount(compound, cachedCount);
    // Levels must stay without gaps, so an index may name an existing level or the next free one.
    // With two levels, index 1 gives Level1, index 2 creates Level2, and index 3 gives an invalid
    // property.
    if (!compound.IsValid() || index < 0 || index > count) return KrzProperty();
    KrzProperty child = LevelChild(compound, index);
    if (!child.IsValid() && index == count) {
        char name[25];
        std::snprintf(name, sizeof name, "Level%d", index);
        child = KrzProperty::CreateOnPage(compound, KrzGetBuiltInDataType(type), name, "", true);
        // The count rises only when the child was really created, so a failed creation leaves the
        // same index free for another try.
        if (child.IsValid()) ++cachedCount;
    }
    return child;
}

bool KrzLODGroup::SetThresholdValue(int index, const KrzDistance& distance) noexcept
{
    KrzProperty child = LevelForWrite(Thresholds, mThresholdCount, index, T::Distance);
    return child.IsValid() && child.SetDistance(distance);
}

bool KrzLODGroup::SetDisplayLevelValue(int index, std::int32_t value) noexcept
{
    KrzProperty child = LevelForWrite(DisplayLevels, mDisplayLevelCount, index, T::Enum);
    return child.IsValid() && child.SetEnum(value);
}

bool KrzLODGroup::GetThresholdValue(int index, KrzDistance& distance) const noexcept
{
    // Reading never creates a level, so unlike the write path an index equal to the count is
    // refused here.
    if (!Thresholds.IsValid() || index < 0 || index >= GetNumThresholds()) return false;
    const KrzProperty child = LevelChild(Thresholds, index);
    if (!child.IsValid()) return false;
    distance = child.GetDistance();
    return true;
}

bool KrzLODGroup::AddThreshold(const KrzDistance& distance) noexcept
{
    // Passing the present count as the index makes LevelForWrite append. A distance is refused
    // while the group works in percentages, and the overload for percentages is refused in the
    // other mode.
    return !PercentageMode() && SetThresholdValue(GetNumThresholds(), distance);
}

bool KrzLODGroup::AddThreshold(double percentage) noexcept
{
    return SetThreshold(GetNumThresholds(), percentage);
}

bool KrzLODGroup::SetThreshold(int index, const KrzDistance& distance) noexcept
{
    return !PercentageMode() && SetThresholdValue(index, distance);
}

bool KrzLODGroup::SetThreshold(int index, double percentage) noexcept
{
    if (!PercentageMode()) return false;
    // Percentages share the storage of distances: the number goes in as the value of a
    // KrzDistance, with centimetre as a mere carrier unit. It is narrowed to float, so 33.3 reads
    // back as the nearest float and not as the exact double.
    return SetThresholdValue(index, KrzDistance(static_cast<float>(percentage), KrzSceneUnit::Centimetre));
}

bool KrzLODGroup::GetThreshold(int index, KrzDistance& distance) const noexcept
{
    KrzDistance stored;
    if (!GetThresholdValue(index, stored)) return false;
    distance = stored;
    // The output is filled whenever the level exists, even in percentage mode; the result then is
    // false because the number is not a distance. A caller must look at the result before using
    // it.
    return !PercentageMode();
}

bool KrzLODGroup::GetThreshold(int index, double& percentage) const noexcept
{
    KrzDistance stored;
    if (!GetThresholdValue(index, stored)) return false;
    // The bare number is taken without a unit conversion, matching how SetThreshold stored it.
    percentage = stored.GetValue();
    return PercentageMode();
}

bool KrzLODGroup::AddDisplayLevel(std::int32_t value) noexcept
{
    return SetDisplayLevel(GetNumDisplayLevels(), value);
}

bool KrzLODGroup::SetDisplayLevel(int index, std::int32_t value) noexcept
{
    return SetDisplayLevelValue(index, value);
}

bool KrzLODGroup::GetDisplayLevel(int index, std::int32_t& value) const noexcept
{
    if (index < 0 || index > GetNumDisplayLevels() || !DisplayLevels.IsValid()) return false;
    const KrzProperty child = LevelChild(DisplayLevels, index);
    if (!child.IsValid()) return false;
    value = child.GetEnum();
    return true;
}

// ---- Null ----

void KrzNull::DeclareProperties(bool buildingTemplate) noexcept
{
    KrzNodeAttribute::DeclareProperties(buildingTemplate);
    detail::KrzDeclarer declare(this, buildingTemplate);
    static const char* const looks[] = {"None", "Cross"};
    Size = declare.Add("Size", T::Number, DefaultSize);
    LookProperty = declare.AddEnum("Look", Cross, looks, 2);
}

bool KrzNull::InitProperties(KrzObject* source) noexcept
{
    if (!KrzNodeAttribute::InitProperties(source)) return false;
    // The defaults are written just for an object made without a source, so values that come with
    // a source are not overwritten.
    if (!source) Reset();
    return true;
}

KrzObject& KrzNull::Copy(const KrzObject& other) noexcept
{
    if (&other == this || GetClassInfo() != other.GetClassInfo()) return *this;
    // The defaults go in before the base copy, so whatever the base copies over has the last word.
    Reset();
    return KrzNodeAttribute::Copy(other);
}

void KrzNull::Reset() noexcept
{
    Size.SetDouble(DefaultSize);
    LookProperty.SetEnum(Cross);
}

KrzTextList& KrzNull::GetTypeWords(KrzTextList& list) const noexcept
{
    return OneTypeWord(list, "Null");
}

// ---- Marker ----

namespace {

// One row for each property that belongs to a single marker kind. ChangeMarkerType uses the table
// both to remove the old kind's properties and to add the new ones, so a new row is enough to
// cover both.
struct KindProperty {
    std::int32_t kind;
    const char* name;
    KrzBuiltInDataType type;
};

// In the order a kind adds them.
constexpr KindProperty kKindProperties[] = {
    {KrzMarker::Optical, "Occlusion", T::Occlusion},
    {KrzMarker::IKEffector, "IK Reach Translation", T::IKReachTranslation},
    {KrzMarker::IKEffector, "IK Reach Rotation", T::IKReachRotation},
    {KrzMarker::IKEffector, "IK Pull", T::Number},
    {KrzMarker::IKEffector, "IK Pull Hips", T::Number},
};

} // namespace

void KrzMarker::DeclareProperties(bool buildingTemplate) noexcept
{
    KrzNodeAttribute::DeclareProperties(buildingTemplate);
    detail::KrzDeclarer declare(this, buildingTemplate);
    static const char* const looks[] = {"Cube", "Hard Cross", "Light Cross", "Sphere", "Capsule",
                                        "Box",  "Bone",       "Circle",      "Square", "Stick"};
    // The last argument is the length of `looks` and has to change together with the array.
    LookProperty = declare.AddEnum("Look", 0, looks, 10);
    DrawLink = declare.Add("DrawLink", T::Bool, true);
    Size = declare.Add("Size", T::Number, 100.0);
    ShowLabel = declare.Add("ShowLabel", T::Bool, false);
    IKPivot = declare.Add("IKPivot", T::Vector, KrzVectorTemplate3<double>{0.0, 0.0, 0.0});
}

KrzObject& KrzMarker::Copy(const KrzObject& other) noexcept
{
    if (&other == this || GetClassInfo() != other.GetClassInfo()) return *this;
    KrzNodeAttribute::Copy(other);
    // The kind is set directly, not through ChangeMarkerType, so this step adds and removes no
    // properties.
    mKind = static_cast<const KrzMarker&>(other).mKind;
    return *this;
}

const char* KrzMarker::GetFileSubType() const noexcept
{
    // Standard has no case of its own and falls to the default text, as does any unknown value.
    switch (mKind) {
    case Optical: return "OpticalMarker";
    case FKEffector: return "FKEffector";
    case IKEffector: return "IKEffector";
    default: return "Marker";
    }
}

KrzTextList& KrzMarker::GetTypeWords(KrzTextList& list) const noexcept
{
    return OneTypeWord(list, "Marker");
}

void KrzMarker::ChangeMarkerType(std::int32_t kind) noexcept
{
    // Setting the present kind again returns early, so the kind's properties keep their values and
    // connections.
    if (kind == mKind) return;
    for (const KindProperty& row : kKindProperties) {
        if (row.kind != mKind) continue;
        KrzProperty property = FindProperty(row.name);
        if (!property.IsValid()) continue;
        // Both directions of connections are cut before the property is destroyed, so none is left
        // leading to it.
        property.DisconnectAllSources();
        property.DisconnectAllDestinations();
        property.Destroy();
    }
    for (const KindProperty& row : kKindProperties) {
        // A property that already exists under the name is kept with its value; just the missing
        // ones are created and set to 0. Going from Optical to IKEffector removes Occlusion and
        // adds the four IK rows.
        if (row.kind != kind || FindProperty(row.name).IsValid()) continue;
        KrzProperty property = KrzProperty::Create(this, KrzGetBuiltInDataType(row.type), row.name, "", true);
        if (!property.IsValid()) continue;
        property.ModifyFlag(detail::KrzPropertyAnimatable, true);
        property.SetDouble(0.0);
    }
    // Set last, because the removal loop above still needs the old kind to choose its rows.
    mKind = kind;
}

void KrzMarker::Reset() noexcept
{
    ApplyClassDefaults();
    // Red must follow the class defaults, which could otherwise overwrite it.
    Color.SetVector(KrzVectorTemplate3<double>{1.0, 0.0, 0.0});
    mKind = Standard;
}

KrzColor KrzMarker::GetMarkerColour() const noexcept
{
    return KrzColor(Color.GetVector(), 1.0);
}

bool KrzMarker::SetMarkerColour(const KrzColor& colour) noexcept
{
    return Color.SetVector(Rgb(colour));
}

double KrzMarker::KindValue(std::int32_t kind, const char* name) const noexcept
{
    // The kind is tested before the name, so a property left under that name does not answer for
    // another kind. A result of 0.0 can thus mean a stored zero, another kind or a missing
    // property.
    if (mKind != kind) return 0.0;
    KrzProperty property = FindProperty(name);
    return property.IsValid() ? property.GetDouble() : 0.0;
}

void KrzMarker::SetKindValue(std::int32_t kind, const char* name, double value) noexcept
{
    // A value for another kind is dropped without a sign to the caller, and the property is not
    // created here.
    if (mKind != kind) return;
    KrzProperty property = FindProperty(name);
    if (property.IsValid()) property.SetDouble(value);
}

// The texts in these accessors must match the names in kKindProperties letter for letter, since
// the property is looked up by name.
double KrzMarker::GetOcclusion() const noexcept { return KindValue(Optical, "Occlusion"); }
void KrzMarker::SetOcclusion(double value) noexcept { SetKindValue(Optical, "Occlusion", value); }
double KrzMarker::GetReachTranslation() const noexcept { return KindValue(IKEffector, "IK Reach Translation"); }
void KrzMarker::SetReachTranslation(double value) noexcept { SetKindValue(IKEffector, "IK Reach Translation", value); }
double KrzMarker::GetReachRotation() const noexcept { return KindValue(IKEffector, "IK Reach Rotation"); }
void KrzMarker::SetReachRotation(double value) noexcept { SetKindValue(IKEffector, "IK Reach Rotation", value); }
double KrzMarker::GetPull() const noexcept { return KindValue(IKEffector, "IK Pull"); }
void KrzMarker::SetPull(double value) noexcept { SetKindValue(IKEffector, "IK Pull", value); }
double KrzMarker::GetPullHips() const noexcept { return KindValue(IKEffector, "IK Pull Hips"); }
void KrzMarker::SetPullHips(double value) noexcept { SetKindValue(IKEffector, "IK Pull Hips", value); }

// ---- Light ----

void KrzLight::DeclareProperties(bool buildingTemplate) noexcept
{
    KrzNodeAttribute::DeclareProperties(buildingTemplate);
    detail::KrzDeclarer declare(this, buildingTemplate);
    constexpr std::uint32_t anim = detail::KrzPropertyAnimatable;
    // The lengths of these three arrays are passed as plain numbers to AddEnum below, 5, 4 and 2,
    // so adding an entry means changing the number too.
    static const char* const types[] = {"Point Light", "Infinite Light", "Spot Light", "Area Light", "Volume Light"};
    static const char* const decays[] = {"None", "Linear", "Quadratic", "Cubic"};
    static const char* const shapes[] = {"Rectangle", "Sphere"};
    const KrzVectorTemplate3<double> white{1.0, 1.0, 1.0};
    const KrzVectorTemplate3<double> black{0.0, 0.0, 0.0};

    LightType = declare.AddEnum("LightType", Point, types, 5);
    CastLightOnObject = declare.Add("CastLightOnObject", T::Bool, true);
    DrawVolumetricLight = declare.Add("DrawVolumetricLight", T::Bool, true);
    DrawGroundProjection = declare.Add("DrawGroundProjection", T::Bool, true);
    DrawFrontFacingVolumetricLight = declare.Add("DrawFrontFacingVolumetricLight", T::Bool, false);
    // The attribute base's "Color", found again: white and animatable for a light.
    Color = declare.Add("Color", T::Color, white, anim);
    Intensity = declare.Add("Intensity", T::Number, 100.0, anim);
    InnerAngle = declare.Add("InnerAngle", T::Number, 0.0, anim);
    OuterAngle = declare.Add("OuterAngle", T::Number, 45.0, anim);
    Fog = declare.Add("Fog", T::Number, 50.0, anim);
    DecayTypeProperty = declare.AddEnum("DecayType", DecayNone, decays, 4);
    DecayStart = declare.Add("DecayStart", T::Number, 0.0, anim);
    FileName = declare.Add("FileName", T::KString, KrzString());
    EnableNearAttenuation = declare.Add("EnableNearAttenuation", T::Bool, false);
    NearAttenuationStart = declare.Add("NearAttenuationStart", T::Number, 0.0, anim);
    NearAttenuationEnd = declare.Add("NearAttenuationEnd", T::Number, 0.0, anim);
    EnableFarAttenuation = declare.Add("EnableFarAttenuation", T::Bool, false);
    FarAttenuationStart = declare.Add("FarAttenuationStart", T::Number, 0.0, anim);
    FarAttenuationEnd = declare.Add("FarAttenuationEnd", T::Number, 0.0, anim);
    CastShadows = declare.Add("CastShadows", T::Bool, false);
    ShadowColor = declare.Add("ShadowColor", T::Color, black, anim);
    AreaLightShapeProperty = declare.AddEnum("AreaLightShape", Rectangle, shapes, 2);
    // Members and names are paired by position, so both arrays must keep the same order.
    KrzProperty* const doors[] = {&LeftBarnDoor, &RightBarnDoor, &TopBarnDoor, &BottomBarnDoor};
    const char* const doorNames[] = {"LeftBarnDoor", "RightBarnDoor", "TopBarnDoor", "BottomBarnDoor"};
    for (int i = 0; i < 4; ++i) {
        *doors[i] = declare.Add(doorNames[i], T::Float, 20.0f, anim);
        // Each door is limited to the range from -90 to 90, which contains the default of 20.
        doors[i]->SetLimits(-90.0, 90.0);
    }
    EnableBarnDoor = declare.Add("EnableBarnDoor", T::Bool, false, anim);
}

KrzTextList& KrzLight::GetTypeWords(KrzTextList& list) const noexcept
{
    return OneTypeWord(list, "Light");
}

bool KrzLight::SetShadowTexture(KrzTexture* texture) noexcept
{
    return GetRootProperty().ConnectSourceObject(texture);
}

KrzTexture* KrzLight::GetShadowTexture() const noexcept
{
    // The lookup is by the texture class, which makes the cast valid, and index 0 means that just
    // the first connected texture is returned.
    return static_cast<KrzTexture*>(GetSrcObject(KrzTexture::ClassId, 0));
}

// ---- Skeleton ----

void KrzSkeleton::DeclareProperties(bool buildingTemplate) noexcept
{
    KrzNodeAttribute::DeclareProperties(buildingTemplate);
    detail::KrzDeclarer declare(this, buildingTemplate);
    Size = declare.Add("Size", T::Number, DefaultSize);
    LimbLength = declare.Add("LimbLength", T::Number, DefaultLimbLength);
    LimbLength.ModifyFlag(kHiddenFlag, true);
}

bool KrzSkeleton::InitProperties(KrzObject* source) noexcept
{
    if (!KrzNodeAttribute::InitProperties(source)) return false;
    if (!source) {
        // Without a source everything goes to its defaults. With one, only the three plain fields
        // below are reset and the property values are left as they came.
        Reset(true);
    } else {
        mSkeletonType = Root;
        mTypeSet = false;
        mColourSet = false;
    }
    return true;
}

KrzObject& KrzSkeleton::Copy(const KrzObject& other) noexcept
{
    if (&other == this || GetClassInfo() != other.GetClassInfo()) return *this;
    const auto& skeleton = static_cast<const KrzSkeleton&>(other);
    // Clears the type and colour state and puts the properties at their defaults before the base
    // copy writes over them.
    Reset(true);
    KrzNodeAttribute::Copy(other);
    mSkeletonType = skeleton.mSkeletonType;
    mTypeSet = true;
    // The rule reads mSkeletonType, so it has to come after the assignment above. The same order
    // lets SetLimbColour below accept the colour, as it refuses types other than Limb and
    // LimbNode.
    ApplyColourSavedRule();
    if (skeleton.mSkeletonType == Limb) LimbLength.SetDouble(skeleton.LimbLength.GetDouble());
    if (skeleton.mSkeletonType == Limb || skeleton.mSkeletonType == LimbNode) SetLimbColour(skeleton.GetLimbColour());
    // SetLimbColour has just set this flag to true, so the source's own answer must be written
    // after it.
    mColourSet = skeleton.mColourSet;
    return *this;
}

const char* KrzSkeleton::GetFileSubType() const noexcept
{
    switch (mSkeletonType) {
    // An effector shares the text of a root, so this text alone does not tell the two apart.
    case Root:
    case Effector: return "Root";
    case Limb: return "Limb";
    case LimbNode: return "LimbNode";
    default: return "";
    }
}

KrzTextList& KrzSkeleton::GetTypeWords(KrzTextList& list) const noexcept
{
    list.Clear();
    switch (mSkeletonType) {
    // Root and Effector give three words, the limb types one, and an unknown type leaves the list
    // empty, as it was cleared first.
    case Root:
    case Effector:
        list.Add("Null");
        list.Add("Skeleton");
        list.Add("Root");
        break;
    case Limb:
    case LimbNode: list.Add("Skeleton"); break;
    default: break;
    }
    return list;
}

void KrzSkeleton::ApplyColourSavedRule() noexcept
{
    // The colour is marked as not saved for types other than Limb and LimbNode. The flag does not
    // follow the type by itself, so this has to run after mSkeletonType changes; for a change from
    // Limb to Root it sets the flag.
    const bool saved = mSkeletonType == Limb || mSkeletonType == LimbNode;
    Color.ModifyFlag(detail::KrzPropertyNotSaved, !saved);
}

void KrzSkeleton::ChangeSkeletonType(std::int32_t type) noexcept
{
    mSkeletonType = type;
    mTypeSet = true;
    ApplyColourSavedRule();
}

bool KrzSkeleton::SetLimbColour(const KrzColor& colour) noexcept
{
    // The type must be chosen before the colour: on a fresh skeleton, which is a Root, the colour
    // is refused and nothing changes. GetLimbColour has no such test and answers for any type.
    if (mSkeletonType != Limb && mSkeletonType != LimbNode) return false;
    Color.SetVector(Rgb(colour));
    mColourSet = true;
    return true;
}

KrzColor KrzSkeleton::GetLimbColour() const noexcept
{
    return KrzColor(Color.GetVector(), 1.0);
}

// Goes by the place in the node tree and not by mSkeletonType, so a Limb can be a root here. No
// node gives false; a node without a parent, or whose parent's attribute is absent or not a
// skeleton, gives true.
bool KrzSkeleton::IsSkeletonRoot() const noexcept
{
    KrzNode* node = GetNode(0);
    if (!node) return false;
    KrzNode* parent = node->GetParent();
    if (!parent) return true;
    KrzNodeAttribute* attribute = parent->GetNodeAttribute();
    return !attribute || attribute->GetAttributeKind() != KrzNodeAttributeKind::Skeleton;
}

void KrzSkeleton::Reset(bool setValues) noexcept
{
    // The type is set first because ApplyColourSavedRule below reads it, so a reset skeleton has
    // its colour marked as not saved. With `setValues` false the properties and that mark stay as
    // they are.
    mSkeletonType = Root;
    if (setValues) {
        Color.SetVector(Rgb(DefaultLimbColour()));
        ApplyColourSavedRule();
        Size.SetDouble(DefaultSize);
        LimbLength.SetDouble(DefaultLimbLength);
    }
    mTypeSet = false;
    mColourSet = false;
}

// ---- Optical reference ----

KrzTextList& KrzOpticalReference::GetTypeWords(KrzTextList& list) const noexcept
{
    // The same type word as KrzMarker, so the word alone does not tell the two classes apart.
    return OneTypeWord(list, "Marker");
}

} // namespace krzsdk
