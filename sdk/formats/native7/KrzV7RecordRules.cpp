// Record rules of version 7 model, node-attribute and shading records that need no reader or
// writer: words, clamps, legacy material values, the switcher's camera map, the thumbnail image.
#include "formats/native7/KrzV7ModelRecords.h"
#include "formats/native7/KrzV7ShadingRecords.h"

#include "foundation/KrzMemory.h"
#include "foundation/KrzStatus.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneObjects.h"
#include "scene/scene/KrzShading.h"

#include <cstring>

namespace krzsdk {

// --- Words -----------------------------------------------------------------------------------

char KrzV7ShadingModeChar(std::int32_t mode) noexcept
{
    // Slot 0 only pads the table so that modes 1 to 5 index it directly: mode 3 gives 'Y'. The
    // range check comes before the lookup, so 0, negative modes and anything above 5 give '\0'
    // without touching the array.
    static const char kChars[] = {'\0', 'W', 'F', 'Y', 'T', 'U'};
    return mode >= 1 && mode <= 5 ? kChars[mode] : '\0';
}

// Inverse of KrzV7ShadingModeChar, so the two lists of letters must change together. '\0' and
// unknown letters, lower case included, fall to mode 0.
std::int32_t KrzV7ShadingModeFromChar(char c) noexcept
{
    switch (c) {
    case 'W': return 1;
    case 'F': return 2;
    case 'Y': return 3;
    case 'T': return 4;
    case 'U': return 5;
    default: return 0;
    }
}

// Mode 0 and every value outside 1 and 2 share "CullingOff", which KrzV7CullingFromWord turns back
// into 0, so an out-of-range mode does not survive a round trip.
const char* KrzV7CullingWord(std::int32_t mode) noexcept
{
    switch (mode) {
    case 1: return "CullingOnCCW";
    case 2: return "CullingOnCW";
    default: return "CullingOff";
    }
}

// The match is exact and case-sensitive; a null or unknown word reads as 0, culling off.
std::int32_t KrzV7CullingFromWord(const char* word) noexcept
{
    if (word == nullptr) return 0;
    if (std::strcmp(word, "CullingOnCCW") == 0) return 1;
    if (std::strcmp(word, "CullingOnCW") == 0) return 2;
    return 0;
}

// Fills one entry per camera name of the switcher, in the switcher's order: the one-based position
// of the matching camera in `cameras`, or -1 without a match. With cameras "A", "B" and names "B",
// "X" the map becomes 2, -1.
bool KrzV7BuildCameraIndexMap(const KrzCameraSwitcher& switcher, const KrzArray<KrzCamera*>& cameras,
                              KrzArray<std::int32_t>& map) noexcept
{
    map.Free();
    const int names = switcher.CameraNameCount();
    // The old content is already gone here, so a failed reservation returns false with none of the
    // former entries left in the map.
    if (!map.Reserve(names)) return false;
    for (int i = 0; i < names; ++i) {
        const char* wanted = switcher.CameraNameAt(i);
        std::int32_t found = -1;
        // The search stops at the first hit, so of several cameras with the same name the one
        // earliest in `cameras` wins.
        for (int j = 0; j < cameras.GetCount() && found < 0; ++j) {
            const KrzCamera* camera = cameras[j];
            const char* name = camera->GetName();
            if (name == nullptr || name[0] == '\0') {
                // An unnamed camera goes by the name of its first node.
                const KrzNode* node = camera->GetNode(0);
                // A camera with neither a name nor a node compares as "", so it can match only an
                // empty wanted name.
                name = node != nullptr ? node->GetName() : "";
            }
            if (std::strcmp(name, wanted) == 0) found = j + 1;
        }
        // Names without a match are added too; leaving them out would shift later entries away
        // from their name index.
        map.Add(found);
    }
    return true;
}

// --- Words and values ------------------------------------------------------------------------

const char* KrzV7AlphaSourceWord(KrzTextureAlphaSource source) noexcept
{
    switch (source) {
    case KrzTextureAlphaSource::RGB_Intensity: return "RGB_Intensity";
    case KrzTextureAlphaSource::Alpha_Black: return "Alpha_Black";
    default: return "None";
    }
}

// Inverse of KrzV7AlphaSourceWord; a null, unknown or differently cased word reads as None instead
// of failing the record.
KrzTextureAlphaSource KrzV7AlphaSourceFromWord(const char* word) noexcept
{
    if (word == nullptr) return KrzTextureAlphaSource::None;
    if (std::strcmp(word, "RGB_Intensity") == 0) return KrzTextureAlphaSource::RGB_Intensity;
    if (std::strcmp(word, "Alpha_Black") == 0) return KrzTextureAlphaSource::Alpha_Black;
    return KrzTextureAlphaSource::None;
}

std::int32_t KrzV7ReadBlendMode(std::int32_t value) noexcept
{
    // MaxBlend serves as the exclusive upper bound, so it is itself rejected and becomes Normal,
    // as negative values do.
    constexpr std::int32_t modeCount = static_cast<std::int32_t>(KrzLayeredTextureBlendMode::MaxBlend);
    return value < 0 || value >= modeCount ? static_cast<std::int32_t>(KrzLayeredTextureBlendMode::Normal) : value;
}

double KrzV7ReadLayerAlpha(double value) noexcept
{
    if (!(value > 0.0)) return 0.0;  // NaN included
    // The result is always within 0 to 1: -0.5 gives 0, 0.25 stays, 3 gives 1.
    return value >= 1.0 ? 1.0 : value;
}

namespace {

using Vector3 = KrzVectorTemplate3<double>;

Vector3 Scaled(const KrzProperty& colour, const KrzProperty& factor) noexcept
{
    const Vector3 c = colour.GetVector();
    const double f = factor.GetDouble();
    return {c[0] * f, c[1] * f, c[2] * f};
}

double Mean(const Vector3& v) noexcept
{
    return (v[0] + v[1] + v[2]) / 3.0;
}

} // namespace

// Multiplies each colour by its factor into one plain value. Returns false, with `out` untouched,
// for a material that is not at least Lambert.
bool KrzV7ComputeLegacyMaterialValues(const KrzSurfaceMaterial& material, KrzV7LegacyMaterialValues& out) noexcept
{
    if (!material.IsA(KrzSurfaceLambert::ClassId)) return false;
    const auto& lambert = static_cast<const KrzSurfaceLambert&>(material);
    // Clears what an earlier material left in `out`, since the Lambert path below never assigns
    // the Phong members.
    out = KrzV7LegacyMaterialValues{};
    out.emissive = Scaled(lambert.EmissiveColor, lambert.EmissiveFactor);
    out.ambient = Scaled(lambert.AmbientColor, lambert.AmbientFactor);
    out.diffuse = Scaled(lambert.DiffuseColor, lambert.DiffuseFactor);
    // Opacity is the complement of the averaged transparent colour times its factor: colour (1, 1,
    // 1) with factor 0.25 gives 0.75.
    out.opacity = 1.0 - Mean(lambert.TransparentColor.GetVector()) * lambert.TransparencyFactor.GetDouble();
    if (!material.IsA(KrzSurfacePhong::ClassId)) return true;
    const auto& phong = static_cast<const KrzSurfacePhong&>(material);
    out.phong = true;
    out.specular = Scaled(phong.SpecularColor, phong.SpecularFactor);
    out.shininess = phong.ShininessExponent.GetDouble();
    // The factor enters twice: older readers expect exactly this value.
    out.reflectivity = Mean(Scaled(phong.ReflectionColor, phong.ReflectionFactor)) * phong.ReflectionFactor.GetDouble();
    return true;
}

// Takes legacy values found on the material by name back into the colour and factor properties. A
// legacy property that is absent leaves its counterpart as it was, and a material that is not
// Lambert is left alone.
void KrzV7FoldLegacyMaterialValues(KrzSurfaceMaterial& material) noexcept
{
    if (!material.IsA(KrzSurfaceLambert::ClassId)) return;
    auto& lambert = static_cast<KrzSurfaceLambert&>(material);
    // The legacy value already contains the factor, so the factor must become 1. Colour 0.8 with
    // factor 0.5 was stored as 0.4; keeping 0.5 beside it would darken the colour to 0.2.
    auto fold = [&material](const char* legacy, KrzProperty& colour, KrzProperty& factor) {
        const KrzProperty value = material.FindProperty(legacy);
        if (!value.IsValid()) return;
        colour.SetVector(value.GetVector());
        factor.SetDouble(1.0);
    };
    fold("Emissive", lambert.EmissiveColor, lambert.EmissiveFactor);
    fold("Ambient", lambert.AmbientColor, lambert.AmbientFactor);
    fold("Diffuse", lambert.DiffuseColor, lambert.DiffuseFactor);
    const KrzProperty opacity = material.FindProperty("Opacity");
    // Only the factor changes, the transparent colour stays: opacity 0.7 gives a factor of 0.3.
    if (opacity.IsValid()) lambert.TransparencyFactor.SetDouble(1.0 - opacity.GetDouble());
    if (!material.IsA(KrzSurfacePhong::ClassId)) return;
    auto& phong = static_cast<KrzSurfacePhong&>(material);
    fold("Specular", phong.SpecularColor, phong.SpecularFactor);
    const KrzProperty shininess = material.FindProperty("Shininess");
    if (shininess.IsValid()) phong.ShininessExponent.SetDouble(shininess.GetDouble());
    const KrzProperty reflectivity = material.FindProperty("Reflectivity");
    if (reflectivity.IsValid()) phong.ReflectionFactor.SetDouble(reflectivity.GetDouble());
}

// Applies the "ImageData" of the open record to the thumbnail at the given size. The custom width,
// height and data format must already be on the thumbnail, because they determine the byte count
// expected here.
bool KrzV7ApplyThumbnailImage(KrzFieldFile& file, KrzThumbnail& thumbnail, std::int32_t size, KrzStatus* status) noexcept
{
    std::int64_t present = -1;
    const std::uint8_t* bytes = nullptr;
    const bool hasData = file.FindField("ImageData");
    if (hasData) {
        std::int64_t count = 0;
        bytes = file.NextByteArray(count);
        // From here -1 means there is no field, while 0 means the field exists but holds no usable
        // bytes.
        present = bytes != nullptr && count > 0 ? count : 0;
    }
    // Shared failure exit: it releases the field only if FindField opened it, so every return path
    // pairs the two calls.
    auto refuse = [&](const char* what) {
        if (status != nullptr) status->SetCode(KrzStatusCode::InvalidParameter, "%s", what);
        if (hasData) file.ReleaseField();
        return false;
    };
    // Custom sizes are checked before SetSize, so a refusal here leaves the thumbnail's size
    // unchanged. Other sizes skip this check and accept short or absent data.
    if (size == KrzThumbnail::eCustomSize) {
        const std::int64_t width = thumbnail.CustomWidth.GetInt();
        const std::int64_t height = thumbnail.CustomHeight.GetInt();
        const std::int64_t pixel = thumbnail.GetDataFormat() == KrzThumbnail::RGBA_32 ? 4 : 3;
        if (width <= 0 || height <= 0 || width * height * pixel > INT32_MAX) {
            return refuse("Invalid parameter while reading thumbnail CustomWidth, CustomHeight");
        }
        // No image is made larger than the bytes the record holds.
        if (!hasData || present < width * height * pixel) return refuse("Data array size mismatch (ImageData)");
    }
    thumbnail.SetSize(size);
    // A missing image after SetSize, for anything but eNotSet, is taken as a size the thumbnail
    // did not accept.
    if (size != KrzThumbnail::eNotSet && thumbnail.GetThumbnailImage() == nullptr) {
        return refuse("Invalid parameter while reading thumbnail Size");
    }
    // Without a size there is nothing to fill: bytes in the record are ignored and the call still
    // succeeds.
    if (size == KrzThumbnail::eNotSet) {
        if (hasData) file.ReleaseField();
        return true;
    }
    // Without "ImageData" the image is black, not what the allocator left.
    const std::int64_t wanted = thumbnail.GetSizeInBytes();
    // At least one byte is requested so that a null result means a failed allocation and not an
    // empty image.
    KrzBufferHolder image(KrzCalloc(static_cast<std::size_t>(wanted > 0 ? wanted : 1), 1));
    if (image.Get() == nullptr) return refuse("Out of memory while reading thumbnail ImageData");
    // Copies the smaller of the two counts: surplus bytes are dropped, and a short array leaves
    // the rest of the image at zero. The field is released only after `bytes` has been used.
    if (hasData && present > 0) std::memcpy(image.Get(), bytes, static_cast<std::size_t>(present < wanted ? present : wanted));
    thumbnail.SetThumbnailImage(image.As<std::uint8_t>());
    if (hasData) file.ReleaseField();
    return true;
}

} // namespace krzsdk
