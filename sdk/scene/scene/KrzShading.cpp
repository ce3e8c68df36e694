// Shading classes: material and texture declarations, mapping synchronisation, layer records,
// texture equality. The binding classes are in KrzBindingTables.cpp and KrzBindingOperators.cpp.
#include "scene/scene/KrzShading.h"

#include "objects/KrzConnectNotification.h"
#include "objects/KrzDataType.h"
#include "scene/scene/KrzVideo.h"
#include "scene/scene/detail/KrzClassBlueprint.h"
#include "scene/scene/detail/KrzDeclare.h"

#include <cstring>

namespace krzsdk {

// Surface materials and textures here expose their settings as named properties: each
// DeclareProperties calls its base first and then adds its own, so inherited handles are ready for
// use. A texture keeps part of its state in plain members beside the properties, so Reset, Copy
// and IsEqual have to cover those members too. The mapping lives in both places: WriteMappingIndex
// carries it from the members to CurrentMappingType, and PropertyNotify carries it back. A layered
// texture holds blend mode and alpha records matched by index to its connected textures, and
// ConnectionNotify adjusts the records as connections come and go.
KRZ_IMPLEMENT_OBJECT_CLASS(KrzSurfaceMaterial)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzSurfaceLambert)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzSurfacePhong)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzTexture)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzFileTexture)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzLayeredTexture)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzProceduralTexture)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzImplementation)
KRZ_IMPLEMENT_ABSTRACT_OBJECT_CLASS(KrzBindingTableBase)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzBindingTable)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzBindingOperator)

const char* const KrzMaterialPropertyNames[23] = {
    "ShadingModel",      "MultiLayer",          "EmissiveColor",   "EmissiveFactor",  "AmbientColor",
    "AmbientFactor",     "DiffuseColor",        "DiffuseFactor",   "SpecularColor",   "SpecularFactor",
    "ShininessExponent", "Bump",                "NormalMap",       "BumpFactor",      "TransparentColor",
    "TransparencyFactor", "ReflectionColor",    "ReflectionFactor", "DisplacementColor", "DisplacementFactor",
    "VectorDisplacementColor", "VectorDisplacementFactor", "Unknown",
};

// Entries are picked from KrzMaterialPropertyNames by position, so inserting or moving a name
// there changes the channels here; the first one, index 6, is "DiffuseColor". The order is this
// table's own: NormalMap (12) comes before Bump (11), and BumpFactor (13), DisplacementFactor (19)
// and VectorDisplacementFactor (21) have no channel.
const char* const KrzTextureChannelPropertyNames[17] = {
    KrzMaterialPropertyNames[6],  KrzMaterialPropertyNames[7],  KrzMaterialPropertyNames[2],
    KrzMaterialPropertyNames[3],  KrzMaterialPropertyNames[4],  KrzMaterialPropertyNames[5],
    KrzMaterialPropertyNames[8],  KrzMaterialPropertyNames[9],  KrzMaterialPropertyNames[10],
    KrzMaterialPropertyNames[12], KrzMaterialPropertyNames[11], KrzMaterialPropertyNames[14],
    KrzMaterialPropertyNames[15], KrzMaterialPropertyNames[16], KrzMaterialPropertyNames[17],
    KrzMaterialPropertyNames[18], KrzMaterialPropertyNames[20],
};

namespace {

using Built = KrzBuiltInDataType;
using Vector3 = KrzVectorTemplate3<double>;
constexpr std::uint32_t kAnimatable = detail::KrzPropertyAnimatable;

// N is deduced from the text array, so the count passed on cannot drift from the table;
// kWrapModes, for example, gives 2. The value is a zero-based position in that table.
template <int N>
KrzProperty AddEnum(detail::KrzDeclarer& declare, const char* name, std::int32_t value,
                    const char* const (&texts)[N]) noexcept
{
    return declare.AddEnum(name, value, texts, N);
}

} // namespace

// ---- Materials ----

bool KrzSurfaceMaterial::InitProperties(KrzObject* source) noexcept
{
    // A reader makes a scene's materials after the last scene's went, and with them their class
    // templates: without the blueprint each first material would declare every property by name
    // again and push it.
    KrzClassInfo classInfo = GetClassInfo();
    // The match is on the exact class, so a class derived from Phong or Lambert gets nullptr and
    // takes the plain path below. The pointer refers to the static ClassId and not to the local
    // copy, so it stays valid after this call.
    const KrzClassInfo* classId = classInfo == KrzSurfacePhong::ClassId    ? &KrzSurfacePhong::ClassId
                                  : classInfo == KrzSurfaceLambert::ClassId ? &KrzSurfaceLambert::ClassId
                                                                            : nullptr;
    // An object made from a source, or of another class, is built by the base alone and takes no
    // part in the blueprint.
    if (source || !classId) return KrzObject::InitProperties(source);
    KrzManager* manager = GetManager();
    bool failed = false;
    detail::KrzBlueprintUse use;
    use.Begin(detail::KrzManagerBlueprints(manager, false), *classId, failed);
    if (failed) {
        // As a construction that could not build its table counts: the tear-down uncounts it.
        classInfo.IncreaseInstanceCount();
        return false;
    }
    // The blueprint is in use just while the base builds the property table, and Drop follows
    // whether that worked or not. Keep is reached only after a successful build that had no
    // earlier blueprint behind it, so a failed table is not kept for later materials.
    const bool made = KrzObject::InitProperties(source);
    use.Drop();
    if (made && !use.BuiltBefore()) use.Keep(detail::KrzManagerBlueprints(manager, true));
    return made;
}

// The default shading model is entry 22 of the name table, "Unknown"; derived classes replace the
// value after calling this method.
void KrzSurfaceMaterial::DeclareProperties(bool buildingTemplate) noexcept
{
    KrzObject::DeclareProperties(buildingTemplate);
    detail::KrzDeclarer declare(this, buildingTemplate);
    ShadingModel = declare.Add("ShadingModel", Built::KString, KrzString(KrzMaterialPropertyNames[22]));
    MultiLayer = declare.Add("MultiLayer", Built::Bool, false);
}

void KrzSurfaceLambert::DeclareProperties(bool buildingTemplate) noexcept
{
    KrzSurfaceMaterial::DeclareProperties(buildingTemplate);
    detail::KrzDeclarer declare(this, buildingTemplate);
    // This zero vector also serves as the default of the plain vectors Bump and NormalMap, not
    // just of the colours.
    const Vector3 black{0.0, 0.0, 0.0};
    EmissiveColor = declare.Add("EmissiveColor", Built::Color, black, kAnimatable);
    EmissiveFactor = declare.Add("EmissiveFactor", Built::Number, 1.0, kAnimatable);
    AmbientColor = declare.Add("AmbientColor", Built::Color, Vector3{0.2, 0.2, 0.2}, kAnimatable);
    AmbientFactor = declare.Add("AmbientFactor", Built::Number, 1.0, kAnimatable);
    DiffuseColor = declare.Add("DiffuseColor", Built::Color, Vector3{0.8, 0.8, 0.8}, kAnimatable);
    DiffuseFactor = declare.Add("DiffuseFactor", Built::Number, 1.0, kAnimatable);
    // Bump, NormalMap, BumpFactor and the displacement properties are declared without
    // kAnimatable, unlike the other colours and factors of this class.
    Bump = declare.Add("Bump", Built::Vector, black);
    NormalMap = declare.Add("NormalMap", Built::Vector, black);
    BumpFactor = declare.Add("BumpFactor", Built::Number, 1.0);
    TransparentColor = declare.Add("TransparentColor", Built::Color, black, kAnimatable);
    // The one factor here that starts at 0.0; the others start at 1.0.
    TransparencyFactor = declare.Add("TransparencyFactor", Built::Number, 0.0, kAnimatable);
    DisplacementColor = declare.Add("DisplacementColor", Built::Color, black);
    DisplacementFactor = declare.Add("DisplacementFactor", Built::Number, 1.0);
    VectorDisplacementColor = declare.Add("VectorDisplacementColor", Built::Color, black);
    VectorDisplacementFactor = declare.Add("VectorDisplacementFactor", Built::Number, 1.0);
    // ShadingModel is the handle declared by KrzSurfaceMaterial, so the base call at the top has
    // to come first. The value is overwritten, not declared again: a Phong material goes from
    // "Unknown" to "Lambert" to "Phong" as the three levels run.
    ShadingModel.SetString(KrzString("Lambert"));
}

void KrzSurfacePhong::DeclareProperties(bool buildingTemplate) noexcept
{
    KrzSurfaceLambert::DeclareProperties(buildingTemplate);
    detail::KrzDeclarer declare(this, buildingTemplate);
    SpecularColor = declare.Add("SpecularColor", Built::Color, Vector3{0.2, 0.2, 0.2}, kAnimatable);
    SpecularFactor = declare.Add("SpecularFactor", Built::Number, 1.0, kAnimatable);
    ShininessExponent = declare.Add("ShininessExponent", Built::Number, 20.0, kAnimatable);
    ReflectionColor = declare.Add("ReflectionColor", Built::Color, Vector3{0.0, 0.0, 0.0}, kAnimatable);
    ReflectionFactor = declare.Add("ReflectionFactor", Built::Number, 1.0, kAnimatable);
    ShadingModel.SetString(KrzString("Phong"));
}

// ---- Textures ----

namespace {

// The position of a text is the stored index, which differs from the KrzTextureUse value for 1 to
// 4: use 1 is stored as 3, "Shadow Map". Reordering these texts means changing kUseToStored as
// well.
const char* const kTextureUses[] = {"Color",     "Spherical Reflection Map", "Sphere Map",
                                    "Shadow Map", "Light Map",               "Bump Map (NormalMap)"};
const char* const kMappingTexts[] = {"None",        "UV",          "Z",          "X",   "Y",   "Spherical",
                                     "Cylindrical", "Environment", "Projection", "Box", "Face"};
const char* const kWrapModes[] = {"Repeat", "Clamp"};
const char* const kBlendModes[] = {"Translucent", "Additive", "Modulate", "Modulate2"};

// KrzTextureUse to the stored index; the table is its own inverse.
const std::int32_t kUseToStored[6] = {0, 3, 4, 1, 2, 5};

// Serves both directions, since applying the table twice gives back the start: 2 becomes 4 and 4
// becomes 2. A value outside 0 to 5 turns into 0, so the caller cannot tell it from a real 0. A
// new entry has to keep the table its own inverse, or SetTextureUse and GetTextureUse stop
// agreeing.
std::int32_t UseTable(std::int32_t value) noexcept
{
    return value >= 0 && value <= 5 ? kUseToStored[value] : 0;
}

// The name without its trailing run of decimal digits and white space.
std::size_t StrippedLength(const char* name) noexcept
{
    // A null name counts as empty. "Wood 12" loses '2', '1' and the space and gives 4, while a
    // name made of digits alone gives 0.
    std::size_t length = name ? std::strlen(name) : 0;
    while (length > 0) {
        const char c = name[length - 1];
        if (!((c >= '0' && c <= '9') || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'))
            break;
        --length;
    }
    return length;
}

// "Wood" and "Wood 12" match, and so do two names that strip to nothing, such as "7" and a null
// name. The test for zero length comes before memcmp so that a null pointer never reaches it.
bool SameStrippedName(const char* a, const char* b) noexcept
{
    const std::size_t la = StrippedLength(a);
    return la == StrippedLength(b) && (la == 0 || std::memcmp(a, b, la) == 0);
}

// Compares exactly, with no tolerance, and looks at the first components only; components must not
// exceed 3. A NaN differs from everything, itself included.
bool SameVector(const KrzProperty& a, const KrzProperty& b, int components) noexcept
{
    const Vector3 va = a.GetVector();
    const Vector3 vb = b.GetVector();
    for (int i = 0; i < components; ++i) {
        if (!(va[i] == vb[i])) return false;
    }
    return true;
}

} // namespace

// Reset runs after the base has built the properties, because the plain members are not part of
// the property table. They hold defaults at this point even when a source is given.
bool KrzTexture::InitProperties(KrzObject* source) noexcept
{
    if (!KrzObject::InitProperties(source)) return false;
    Reset();
    return true;
}

void KrzTexture::DeclareProperties(bool buildingTemplate) noexcept
{
    KrzObject::DeclareProperties(buildingTemplate);
    detail::KrzDeclarer declare(this, buildingTemplate);
    TextureTypeUse = AddEnum(declare, "TextureTypeUse", 0, kTextureUses);
    TextureAlpha = declare.Add("Texture alpha", Built::Number, 1.0, kAnimatable);
    // Index 0 is read by PropertyNotify as UV, which agrees with the mapping type that Reset puts
    // in the member.
    CurrentMappingType = AddEnum(declare, "CurrentMappingType", 0, kMappingTexts);
    WrapModeU = AddEnum(declare, "WrapModeU", 0, kWrapModes);
    WrapModeV = AddEnum(declare, "WrapModeV", 0, kWrapModes);
    UVSwap = declare.Add("UVSwap", Built::Bool, false);
    PremultiplyAlpha = declare.Add("PremultiplyAlpha", Built::Bool, true);
    Translation = declare.Add("Translation", Built::Vector, Vector3{0.0, 0.0, 0.0}, kAnimatable);
    Rotation = declare.Add("Rotation", Built::Vector, Vector3{0.0, 0.0, 0.0}, kAnimatable);
    Scaling = declare.Add("Scaling", Built::Vector, Vector3{1.0, 1.0, 1.0}, kAnimatable);
    TextureRotationPivot = declare.Add("TextureRotationPivot", Built::Vector, Vector3{0.0, 0.0, 0.0});
    TextureScalingPivot = declare.Add("TextureScalingPivot", Built::Vector, Vector3{0.0, 0.0, 0.0});
    // Default 1 selects "Additive"; the other enumerations here start at 0.
    CurrentTextureBlendMode = AddEnum(declare, "CurrentTextureBlendMode", 1, kBlendModes);
    UVSet = declare.Add("UVSet", Built::KString, KrzString("default"));
}

// Touches the plain members only; values held in properties, such as Translation or the wrap
// modes, stay as they are. CurrentMappingType is not written either.
void KrzTexture::Reset() noexcept
{
    for (std::int32_t& value : mCropping) value = 0;
    mAlphaSource = KrzTextureAlphaSource::None;
    mMappingType = KrzTextureMappingType::UV;
    mPlanarMappingNormal = KrzTexturePlanarNormal::X;
    mUVScaling = KrzVector2(1.0, 1.0);
    mUVTranslation = KrzVector2(0.0, 0.0);
}

KrzObject& KrzTexture::Copy(const KrzObject& other) noexcept
{
    // An object of another class, even a related one, is left out without any sign to the caller.
    // The cast below relies on this test.
    if (&other == this || GetClassInfo() != other.GetClassInfo()) return *this;
    KrzObject::Copy(other);
    const auto& texture = static_cast<const KrzTexture&>(other);
    // The members are assigned after the base copy, so they end up with the source's values
    // whatever that copy did to them, for example through PropertyNotify.
    mAlphaSource = texture.mAlphaSource;
    mMappingType = texture.mMappingType;
    mPlanarMappingNormal = texture.mPlanarMappingNormal;
    mUVScaling = texture.mUVScaling;
    mUVTranslation = texture.mUVTranslation;
    // Equality and Reset cover the cropping, so a copy carries it too.
    for (int i = 0; i < 4; ++i) mCropping[i] = texture.mCropping[i];
    return *this;
}

// The second and third arguments go to crossed slots: SetCropping(1, 2, 3, 4) stores 1, 3, 2, 4.
// Code that reads mCropping by index has to follow that order.
void KrzTexture::SetCropping(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) noexcept
{
    mCropping[0] = a;
    mCropping[2] = b;
    mCropping[1] = c;
    mCropping[3] = d;
}

// Turns the mapping members into the stored index, as the counterpart of the switch in
// PropertyNotify. The two must change together: planar with normal Y writes 3, and 3 is read back
// as planar with Y. Index 7 is never written, and a type without a case of its own gives 10. For a
// planar mapping with an unknown normal the property keeps its earlier index.
void KrzTexture::WriteMappingIndex() noexcept
{
    std::int32_t index = 10;
    switch (mMappingType) {
    case KrzTextureMappingType::Planar:
        switch (mPlanarMappingNormal) {
        case KrzTexturePlanarNormal::X: index = 2; break;
        case KrzTexturePlanarNormal::Y: index = 3; break;
        case KrzTexturePlanarNormal::Z: index = 1; break;
        default: return;  // no planar row for this normal
        }
        break;
    case KrzTextureMappingType::Spherical: index = 4; break;
    case KrzTextureMappingType::Cylindrical: index = 5; break;
    case KrzTextureMappingType::Box: index = 8; break;
    case KrzTextureMappingType::Face: index = 9; break;
    case KrzTextureMappingType::UV: index = 0; break;
    case KrzTextureMappingType::Environment: index = 6; break;
    default: index = 10; break;
    }
    CurrentMappingType.SetEnum(index);
}

// Values outside 0 to 7 become None, so type 9 stores index 10. Without that, an index already at
// 10 would bring no notification and the member would keep the 9.
void KrzTexture::SetMappingType(KrzTextureMappingType type) noexcept
{
    const auto value = static_cast<std::int32_t>(type);
    // Normalised here as well: a write of the index already stored announces nothing.
    mMappingType = value >= 0 && value <= 7 ? type : KrzTextureMappingType::None;
    WriteMappingIndex();
}

void KrzTexture::SetPlanarMappingNormal(KrzTexturePlanarNormal normal) noexcept
{
    mPlanarMappingNormal = normal;
    // For a mapping that is not planar the normal is only remembered; it reaches the index if
    // SetMappingType later selects Planar.
    if (mMappingType == KrzTextureMappingType::Planar) WriteMappingIndex();
}

// Keeps the members in step when CurrentMappingType is written directly, for instance by name. It
// also runs for writes that come from WriteMappingIndex, which does no harm because each index
// leads back to the members that produced it. It sets the members directly and not through
// SetMappingType, which would write the property again.
bool KrzTexture::PropertyNotify(int code, const KrzProperty& property) noexcept
{
    if (code == 1 && property == CurrentMappingType) {
        using M = KrzTextureMappingType;
        using N = KrzTexturePlanarNormal;
        switch (CurrentMappingType.GetEnum()) {
        // Only the planar indices 1 to 3 touch the normal; the others leave the last one in place.
        // Index 7 and anything unlisted become None.
        case 0: mMappingType = M::UV; break;
        case 1: mMappingType = M::Planar; mPlanarMappingNormal = N::Z; break;
        case 2: mMappingType = M::Planar; mPlanarMappingNormal = N::X; break;
        case 3: mMappingType = M::Planar; mPlanarMappingNormal = N::Y; break;
        case 4: mMappingType = M::Spherical; break;
        case 5: mMappingType = M::Cylindrical; break;
        case 6: mMappingType = M::Environment; break;
        case 8: mMappingType = M::Box; break;
        case 9: mMappingType = M::Face; break;
        default: mMappingType = M::None; break;
        }
    }
    return KrzObject::PropertyNotify(code, property);
}

bool KrzTexture::SetTextureUse(KrzTextureUse use) noexcept
{
    return TextureTypeUse.SetEnum(UseTable(static_cast<std::int32_t>(use)));
}

// Uses the same table as the setter, so a use from 0 to 5 comes back unchanged: 1 is stored as 3
// and read as 1.
KrzTextureUse KrzTexture::GetTextureUse() const noexcept
{
    return static_cast<KrzTextureUse>(UseTable(TextureTypeUse.GetEnum()));
}

bool KrzTexture::SetWrapMode(std::int32_t u, std::int32_t v) noexcept
{
    // Both writes are made before the results are combined, so V is set even when U fails. A false
    // result can therefore mean that one of the two has changed.
    const bool first = WrapModeU.SetEnum(u);
    const bool second = WrapModeV.SetEnum(v);
    return first && second;
}

// Names are compared without their trailing numbers, so copies that differ just by a numeric
// suffix can still be equal. Everything else is compared exactly.
bool KrzTexture::IsEqual(const KrzTexture& other) const noexcept
{
    if (!SameStrippedName(GetName(), other.GetName())) return false;
    // Translation and scaling count in their first two components only, so a different third one
    // does not matter; rotation counts in all three.
    if (!SameVector(Translation, other.Translation, 2) || !SameVector(Rotation, other.Rotation, 3) ||
        !SameVector(Scaling, other.Scaling, 2) || !(GetDefaultAlpha() == other.GetDefaultAlpha()))
        return false;
    for (int i = 0; i < 4; ++i) {
        if (mCropping[i] != other.mCropping[i]) return false;
    }
    // The planar normal is compared for every mapping type. Two UV textures are unequal if one
    // still holds a normal from an earlier planar mapping.
    if (mAlphaSource != other.mAlphaSource || mMappingType != other.mMappingType ||
        mPlanarMappingNormal != other.mPlanarMappingNormal)
        return false;
    if (TextureTypeUse.GetEnum() != other.TextureTypeUse.GetEnum() || GetSwapUV() != other.GetSwapUV() ||
        GetPremultiplyAlpha() != other.GetPremultiplyAlpha())
        return false;
    if (!(mUVScaling == other.mUVScaling) || !(mUVTranslation == other.mUVTranslation)) return false;
    // Settings that change how the texture renders: merging textures that differ in them loses data.
    return GetWrapModeU() == other.GetWrapModeU() && GetWrapModeV() == other.GetWrapModeV() &&
           GetBlendMode() == other.GetBlendMode() && UVSet.GetString() == other.UVSet.GetString() &&
           SameVector(TextureRotationPivot, other.TextureRotationPivot, 3) &&
           SameVector(TextureScalingPivot, other.TextureScalingPivot, 3);
}

// ---- File texture ----

void KrzFileTexture::DeclareProperties(bool buildingTemplate) noexcept
{
    KrzTexture::DeclareProperties(buildingTemplate);
    detail::KrzDeclarer declare(this, buildingTemplate);
    TextureTypeUse = AddEnum(declare, "TextureTypeUse", 0, kTextureUses);
    UseMaterial = declare.Add("UseMaterial", Built::Bool, false);
    UseMipMap = declare.Add("UseMipMap", Built::Bool, false);
}

KrzObject& KrzFileTexture::Copy(const KrzObject& other) noexcept
{
    if (&other == this || GetClassInfo() != other.GetClassInfo()) return *this;
    KrzTexture::Copy(other);
    const auto& texture = static_cast<const KrzFileTexture&>(other);
    // The names are assigned directly and not through SetFileName, so copying does not rename a
    // connected clip.
    mFileName = texture.mFileName;
    mRelativeFileName = texture.mRelativeFileName;
    mMediaName = texture.mMediaName;
    return *this;
}

namespace {
// Takes the first connected clip, index 0; callers test the result for null.
KrzVideo* ClipOf(const KrzObject& texture) noexcept
{
    return static_cast<KrzVideo*>(texture.GetSrcObject(KrzVideo::ClassId, 0));
}
} // namespace

// Refuses a null or empty name and leaves the old one in place. Otherwise the name is stored first
// and then passed to the clip if the clip holds a different one. The result is true with or
// without a clip, and does not reflect what the clip did.
bool KrzFileTexture::SetFileName(const char* name) noexcept
{
    if (!name || !*name) return false;
    mFileName = name;
    // The clip passes the name back; the equality test ends the exchange.
    KrzVideo* clip = ClipOf(*this);
    if (clip && !(clip->GetFileName() == name)) clip->SetFileName(name);
    return true;
}

// Works like SetFileName, for the relative name: the comparison stops the clip and the texture
// from calling each other without end.
bool KrzFileTexture::SetRelativeFileName(const char* name) noexcept
{
    if (!name || !*name) return false;
    mRelativeFileName = name;
    KrzVideo* clip = ClipOf(*this);
    if (clip && std::strcmp(clip->GetRelativeFileName(), name) != 0) clip->SetRelativeFileName(name);
    return true;
}

// The file and media names are compared whole, without the stripping of trailing digits that
// applies to the object name: "a1.png" and "a2.png" are different files.
bool KrzFileTexture::IsEqual(const KrzFileTexture& other) const noexcept
{
    return KrzTexture::IsEqual(other) && UseMaterial.GetBool() == other.UseMaterial.GetBool() &&
           mFileName == other.mFileName && mMediaName == other.mMediaName;
}

// ---- Layered texture ----

KrzObject& KrzLayeredTexture::Copy(const KrzObject& other) noexcept
{
    if (&other == this || GetClassInfo() != other.GetClassInfo()) return *this;
    KrzTexture::Copy(other);
    const auto& texture = static_cast<const KrzLayeredTexture&>(other);
    // The loop writes by index, so it runs only once Resize has given the array the source's
    // length.
    if (mLayers.Resize(texture.mLayers.GetCount())) {
        for (int i = 0; i < texture.mLayers.GetCount(); ++i) mLayers[i] = texture.mLayers[i];
    }
    return *this;
}

// Keeps record i of mLayers belonging to the i-th connected KrzTexture. The base class's answer is
// returned on every path, whether or not a record changes.
bool KrzLayeredTexture::ConnectionNotify(KrzConnectNotification* notification) noexcept
{
    const bool answer = KrzTexture::ConnectionNotify(notification);
    if (!notification || !notification->source || !notification->destination) return answer;
    // Only whole textures connected to this texture itself are layers.
    if (*notification->destination != GetRootProperty()) return answer;
    const KrzPropertyRef& source = notification->source->GetHandle();
    KrzObject* texture = source.GetOwner();
    // Leaves out connections from a single property of a texture (id other than 0), from objects
    // that are not textures, and from the texture itself.
    if (source.GetId() != 0 || !texture || texture == this || !texture->IsA(KrzTexture::ClassId)) return answer;

    // The count already includes the new texture. With two records read from a file, the first two
    // connections find counts 1 and 2 and add nothing; the third finds 2 < 3 and adds one record.
    if (notification->kind == KrzConnectNotification::ConnectEnd && notification->succeeded) {
        const int count = GetSrcObjectCount(KrzTexture::ClassId);
        // A layer that already exists (read from a file before its texture was connected) keeps
        // its blend mode and alpha; only a new one starts as normal and opaque.
        if (mLayers.GetCount() < count &&
            mLayers.Add(KrzLayeredTextureLayer{static_cast<std::int32_t>(KrzLayeredTextureBlendMode::Normal), 1.0}) < 0) {
            return answer;
        }
    } else if (notification->kind == KrzConnectNotification::DisconnectBegin) {
        // The work is done at the start of the disconnection, while the texture can still be found
        // and its index names the record to remove. Later records move down by one, as their
        // textures will. The search runs from the end, so the last match is the one removed.
        for (int i = GetSrcObjectCount(KrzTexture::ClassId) - 1; i >= 0; --i) {
            if (GetSrcObject(KrzTexture::ClassId, i) != texture) continue;
            // There can be fewer records than connected textures, for instance after ResizeLayers
            // with a smaller count, so the index is checked first.
            if (i < mLayers.GetCount()) mLayers.RemoveAt(i);
            break;
        }
    }
    return answer;
}

// The index is checked against the records, not the connected textures, so layers sized by
// ResizeLayers can be filled before their textures are connected. Negative modes are refused;
// there is no upper limit.
bool KrzLayeredTexture::SetTextureBlendMode(int index, std::int32_t mode) noexcept
{
    if (index < 0 || index >= mLayers.GetCount() || mode < 0) return false;
    mLayers[index].mBlendMode = mode;
    return true;
}

// On a false result the output keeps the caller's value.
bool KrzLayeredTexture::GetTextureBlendMode(int index, std::int32_t& mode) const noexcept
{
    if (index < 0 || index >= mLayers.GetCount()) return false;
    mode = mLayers[index].mBlendMode;
    return true;
}

bool KrzLayeredTexture::SetTextureAlpha(int index, double alpha) noexcept
{
    // The range test is written in the positive so that a NaN, which fails both comparisons, is
    // refused as well.
    if (index < 0 || index >= mLayers.GetCount() || !(alpha >= 0.0 && alpha <= 1.0)) return false;
    mLayers[index].mAlpha = alpha;
    return true;
}

bool KrzLayeredTexture::GetTextureAlpha(int index, double& alpha) const noexcept
{
    if (index < 0 || index >= mLayers.GetCount()) return false;
    alpha = mLayers[index].mAlpha;
    return true;
}

bool KrzLayeredTexture::ResizeLayers(std::int64_t count) noexcept
{
    // The count comes from a file: checked in 64 bits before any allocation.
    constexpr std::int64_t kMaxBytes = std::int64_t{1} << 40;
    // This limit comes first because it keeps the multiplication below within 64 bits and makes
    // the final cast to int exact.
    if (count < 0 || count > 0x7fffffff) return false;
    if (count * static_cast<std::int64_t>(sizeof(KrzLayeredTextureLayer)) > kMaxBytes) return false;
    return mLayers.Resize(static_cast<int>(count));
}

// Connected textures must be the very same objects in the same order; two separate textures with
// equal settings do not match. A connected texture without a record makes the result false,
// because the getter fails.
bool KrzLayeredTexture::IsEqual(const KrzLayeredTexture& other) const noexcept
{
    const int count = GetSrcObjectCount(KrzTexture::ClassId);
    if (count != other.GetSrcObjectCount(KrzTexture::ClassId)) return false;
    for (int i = 0; i < count; ++i) {
        if (GetSrcObject(KrzTexture::ClassId, i) != other.GetSrcObject(KrzTexture::ClassId, i)) return false;
        std::int32_t mine = 0, theirs = 0;
        if (!GetTextureBlendMode(i, mine) || !other.GetTextureBlendMode(i, theirs) || mine != theirs) return false;
    }
    return KrzTexture::IsEqual(other);
}

// ---- Procedural texture ----

void KrzProceduralTexture::DeclareProperties(bool buildingTemplate) noexcept
{
    KrzTexture::DeclareProperties(buildingTemplate);
    detail::KrzDeclarer declare(this, buildingTemplate);
    BlobProp = declare.Add("BlobProp", Built::Blob, KrzBlob());
}

// The test for a valid property lets this run on an object whose BlobProp has not been declared.
void KrzProceduralTexture::Reset() noexcept
{
    KrzTexture::Reset();
    if (BlobProp.IsValid()) BlobProp.SetBlob(KrzBlob());
}

// Without a valid property the blob is dropped and the caller is not told.
void KrzProceduralTexture::SetBlob(const KrzBlob& blob) noexcept
{
    if (BlobProp.IsValid()) BlobProp.SetBlob(blob);
}

KrzBlob KrzProceduralTexture::GetBlob() const noexcept
{
    return BlobProp.IsValid() ? BlobProp.GetBlob() : KrzBlob();
}

bool KrzProceduralTexture::IsEqual(const KrzProceduralTexture& other) const noexcept
{
    // GetBlob gives an empty blob for an invalid property, so no separate validity test is needed
    // here.
    return KrzTexture::IsEqual(other) && GetBlob() == other.GetBlob();
}

} // namespace krzsdk
