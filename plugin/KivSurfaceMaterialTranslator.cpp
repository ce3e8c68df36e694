/*
 * Translates a surface material into an EffectDefinition: colours, shininess and opacity first,
 * then the texture entries, then changes to the diffuse and specular images. The later steps look
 * entries up by type number, so the texture table has to be walked before them. Texture names come
 * from the file texture that findKrzTexture selects and are turned into paths by discoverTexture
 * through the library manager. The texture placement goes out separately, through the uvMatrix
 * argument, and is written only when the diffuse colour has a file texture.
 */
#include "KivSurfaceMaterialTranslator.h"

#include "Skelder/SkelderMeshShapes.h"

#include "Quv_Image/ImageUtil.h"
#include "Quv_Platform/File.h"
#include "Quv_Platform/Log.h"
#include "Quv_Platform/StringUtils.h"
#include "Quv_VisAPI/ModelConverter.h"

#include "objects/KrzObjectFilter.h"
#include "objects/KrzProperty.h"
#include "scene/scene/KrzShading.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace kiv {
namespace {

using namespace krzsdk;
using brunvale::platform::assets::IAssetLibraryManager;
using Matrix = std::array<std::array<double, 4>, 4>;

// The log names this translator's records after.
constexpr const char* kLogSource = "KivSurfaceMaterialTranslator";

// On failure `out` keeps its value, so callers preset it with the default they want. A property of
// another type code counts as missing; nothing is converted.
bool doubleOf(const KrzObject* object, const char* name, double& out)
{
    if (object == nullptr) return false;
    const KrzProperty property = object->FindProperty(name);
    if (!property.IsValid() || property.GetType() != KrzTypeCode::Number) return false;
    out = property.GetDouble();
    return true;
}

// Leaves `out` alone on failure, as doubleOf does; textureUVTransform relies on this for its
// default placement.
bool vectorOf(const KrzObject* object, const char* name, KrzVectorTemplate3<double>& out)
{
    if (object == nullptr) return false;
    const KrzProperty property = object->FindProperty(name);
    if (!property.IsValid() || property.GetType() != KrzTypeCode::Vector) return false;
    out = property.GetVector();
    return true;
}

// clamp(x, 0, 1), NaN as 0.
double unit(double x) { return x >= 0.0 ? (x <= 1.0 ? x : 1.0) : 0.0; }

void applyColour(const KrzSurfaceMaterial* material, const char* colourName, const char* factorName,
                 EffectDefinition::Color& colour)
{
    double factor = 1.0;
    doubleOf(material, factorName, factor);
    KrzVectorTemplate3<double> rgb;
    if (!vectorOf(material, colourName, rgb)) return;
    for (int c = 0; c < 3; ++c) colour[c] = static_cast<std::uint8_t>(unit(rgb[c] * factor) * 255.0);
}

// Split at both separators, as the files named in scenes use either.
std::wstring fileNameOf(const std::wstring& path)
{
    const std::size_t separator = path.find_last_of(L"/\\");
    return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

void logAt(int level, const std::wstring& text, int line, const char* function)
{
    if (Log::DoAdd(level)) Log::Add(level, text, kLogSource, line, function);
}

Matrix identity()
{
    Matrix m{};
    for (int i = 0; i < 4; ++i) m[i][i] = 1.0;
    return m;
}

// Points are row vectors multiplied from the left, so product(a, b) applies a first and then b.
Matrix product(const Matrix& a, const Matrix& b)
{
    Matrix out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) sum += a[r][k] * b[k][c];
            out[r][c] = sum;
        }
    return out;
}

// The offset sits in the last row, as row vectors require.
Matrix move(double x, double y, double z)
{
    Matrix m = identity();
    m[3][0] = x;
    m[3][1] = y;
    m[3][2] = z;
    return m;
}

Matrix scale(double x, double y, double z)
{
    Matrix m = identity();
    m[0][0] = x;
    m[1][1] = y;
    m[2][2] = z;
    return m;
}

// The axis must have length 1, and the angle is in radians. With row vectors, a quarter turn about
// z takes (1, 0, 0) to (0, 1, 0).
Matrix rotation(double x, double y, double z, double angle)
{
    if (angle == 0.0) return identity();
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double k = 1.0 - c;
    Matrix m = identity();
    m[0] = {x * x * k + c, x * y * k + z * s, x * z * k - y * s, 0.0};
    m[1] = {x * y * k - z * s, y * y * k + c, y * z * k + x * s, 0.0};
    m[2] = {x * z * k + y * s, y * z * k - x * s, z * z * k + c, 0.0};
    return m;
}

// The first entry of a kind, or null.
EffectDefinition::TextureDef* entryOf(EffectDefinition& effect, std::uint32_t type)
{
    // The pointer leads into effect.textures, so it must not be used after entries are added or
    // removed.
    const int index = effect.findTexture(type);
    return index >= 0 ? &effect.textures[static_cast<std::size_t>(index)] : nullptr;
}

} // namespace

// The last texture among the property's sources decides. A file texture replaces the selection, a
// layered one replaces it with its first file texture or leaves it alone if it has none, and a
// texture of any other class resets it to null. Sources that are not textures are passed over.
// With file texture A followed by a layered texture holding B, the result is B.
KrzFileTexture* KivSurfaceMaterialTranslator::findKrzTexture(KrzSurfaceMaterial* material, const char* propertyName)
{
    if (material == nullptr || propertyName == nullptr) return nullptr;
    const KrzProperty property = material->FindProperty(propertyName);
    if (!property.IsValid()) return nullptr;
    KrzObject* first = property.GetSourceObject(KrzObjectFilter::ObjectClass(KrzTexture::ClassId), 0);
    KrzFileTexture* selection =
        first != nullptr && first->IsA(KrzFileTexture::ClassId) ? static_cast<KrzFileTexture*>(first) : nullptr;
    const int count = property.GetSourceObjectCountAny();
    for (int i = 0; i < count; ++i) {
        KrzObject* object = property.GetSourceObjectAt(i);
        if (object == nullptr || !object->IsA(KrzTexture::ClassId)) continue;
        if (object->IsA(KrzFileTexture::ClassId)) {
            selection = static_cast<KrzFileTexture*>(object);
        } else if (object->IsA(KrzLayeredTexture::ClassId)) {
            logAt(4, L"Terralune doesn't support KrzLayeredTexture completely now, use the first texture in it instead", 201,
                  "kiv::`anonymous-namespace'::findKrzTexture");
            if (KrzObject* inner = object->GetSrcObject(KrzFileTexture::ClassId, 0))
                selection = static_cast<KrzFileTexture*>(inner);
        } else {
            selection = nullptr;
        }
    }
    return selection;
}

// Returns the resolved path, or an empty text when there is no file texture or its file is not
// found; only the second case is logged. Without a manager nothing can be resolved.
std::wstring KivSurfaceMaterialTranslator::discoverTexture(KrzSurfaceMaterial* material, const char* propertyName,
                                                           IAssetLibraryManager* manager,
                                                           EffectDefinition::TextureDef& texture)
{
    KrzFileTexture* file = findKrzTexture(material, propertyName);
    if (file == nullptr) return std::wstring();
    std::wstring tried = Utf8ToW(file->GetFileName() != nullptr ? file->GetFileName() : "");
    // An absolute path that does not exist here is cut to its file name, so that the manager can
    // look for it: a missing "D:/maps/brick.png" is tried as "brick.png".
    if (File::IsAbsolute(tried) && !File::Exists(tried)) tried = fileNameOf(tried);
    std::wstring resolved;
    bool found = manager != nullptr && manager->ResolvePath(tried, resolved);
    // A name starting with "." gets a second try with that dot replaced by "../", so "./a.png" is
    // looked up as "..//a.png". The emptiness test protects front().
    if (!found && !tried.empty() && tried.front() == L'.') {
        tried = L"../" + tried.substr(1);
        found = manager != nullptr && manager->ResolvePath(tried, resolved);
    }
    const KrzProperty wrapU = file->FindProperty("WrapModeU");
    const KrzProperty wrapV = file->FindProperty("WrapModeV");
    // A missing wrap property counts as 0. Both modes are filled in even when the file was not
    // found; the caller then drops the entry because its path is empty.
    texture.addressModeU = wrapU.IsValid() && wrapU.GetInt() != 0 ? 2 : 0;
    texture.addressModeV = wrapV.IsValid() && wrapV.GetInt() != 0 ? 2 : 0;
    if (found) return resolved;
    logAt(4, L"Error during model import. Missing texture file: " + tried, 255, "kiv::`anonymous-namespace'::discoverTexture");
    return std::wstring();
}

// A null texture, or one without placement properties, gives the defaults: no shift, no rotation
// and scale 1. What remains is the flip of v, so (u, v) becomes (u, 1 - v).
Mat<4, float> KivSurfaceMaterialTranslator::textureUVTransform(const KrzTexture* texture)
{
    KrzVectorTemplate3<double> t(0.0, 0.0, 0.0), r(0.0, 0.0, 0.0), s(1.0, 1.0, 1.0);
    vectorOf(texture, "Translation", t);
    vectorOf(texture, "Rotation", r);
    vectorOf(texture, "Scaling", s);
    constexpr double kRadians = 3.14159265358979323846 / 180.0;
    const Matrix rz = rotation(0.0, 0.0, 1.0, r[2] * kRadians);
    const Matrix ry = rotation(0.0, 1.0, 0.0, r[1] * kRadians);
    const Matrix rx = rotation(1.0, 0.0, 0.0, r[0] * kRadians);
    // The centre (0.5, 0.5, 0, 1) x Rz.
    const double px = 0.5 * rz[0][0] + 0.5 * rz[1][0] + rz[3][0];
    const double py = 0.5 * rz[0][1] + 0.5 * rz[1][1] + rz[3][1];
    const double pz = 0.5 * rz[0][2] + 0.5 * rz[1][2] + rz[3][2];
    // The shift is the translation plus the way the centre moves when turned about the origin. A
    // quarter turn takes (0.5, 0.5) to (-0.5, 0.5), which adds (-1, 0) to the translation.
    double shift[3] = {t[0] - 0.5 + px, t[1] - 0.5 + py, t[2] + pz};
    // The shift is applied before the scale, so dividing here cancels the later multiplication.
    // With scale 2 and translation 0.25 the shift is 0.125, and u becomes 2 * (u - 0.5 + 0.125) +
    // 0.5 = 2u - 0.25. A zero scale is left out to avoid dividing by it.
    for (int i = 0; i < 3; ++i)
        if (s[i] != 0.0 && s[i] != 1.0) shift[i] /= s[i];
    // In order of effect: centre to the origin, shift, rotate about z, y and x, scale, negate v,
    // centre back. The products do not commute, so the order has to stay.
    Matrix m = product(move(-0.5, -0.5, 0.0), move(shift[0], shift[1], shift[2]));
    m = product(m, product(product(rz, ry), rx));
    m = product(m, scale(s[0], s[1], s[2]));
    m = product(m, scale(1.0, -1.0, 1.0));
    m = product(m, move(0.5, 0.5, 0.0));
    Mat<4, float> out;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) out(i, j) = skelderToFloat(m[i][j]);
    return out;
}

EffectDefinition KivSurfaceMaterialTranslator::TranslateMaterial(Mat<4, float>& uvMatrix, KrzSurfaceMaterial* material,
                                                                 IAssetLibraryManager* manager,
                                                                 KrzTextureCache* /*textureCache*/)
{
    EffectDefinition effect;
    // A null material gives a default effect and leaves uvMatrix as the caller passed it.
    if (material == nullptr) return effect;

    applyColour(material, "EmissiveColor", "EmissiveFactor", effect.emissive);
    applyColour(material, "AmbientColor", "AmbientFactor", effect.ambient);
    applyColour(material, "DiffuseColor", "DiffuseFactor", effect.diffuse);
    applyColour(material, "SpecularColor", "SpecularFactor", effect.specular);
    double shininess = 0.0;
    if (doubleOf(material, "ShininessExponent", shininess)) effect.shininess = skelderToFloat(shininess);
    double transparency = 0.0;
    doubleOf(material, "TransparencyFactor", transparency);
    transparency = unit(transparency);
    KrzVectorTemplate3<double> transparent;
    // The mean of the three components scales the factor: colour (1, 1, 1) with factor 0.25 gives
    // transparency 0.25 and opacity 0.75. A missing factor counts as 0, so the material is then
    // opaque whatever the colour.
    if (vectorOf(material, "TransparentColor", transparent))
        transparency = unit((transparent[0] + transparent[1] + transparent[2]) * transparency * (1.0 / 3.0));
    effect.opacity = static_cast<float>(1.0 - transparency);
    // Opacity 0.75 is stored as 191, since 191.25 is cut.
    effect.diffuse[3] = static_cast<std::uint8_t>(effect.opacity * 255.0f);

    // The table order is the order of effect.textures, and the numbers are the types that
    // findTexture and entryOf look for below. Type 1 comes from "SpecularFactor", not from
    // "SpecularColor".
    static const struct {
        const char* property;
        std::uint32_t type;
    } kTextures[] = {{"DiffuseColor", 0}, {"Bump", 2}, {"NormalMap", 3}, {"SpecularFactor", 1}, {"TransparentColor", 4}};
    for (const auto& entry : kTextures) {
        EffectDefinition::TextureDef texture;
        texture.type = entry.type;
        texture.path = discoverTexture(material, entry.property, manager, texture);
        if (!texture.path.empty()) effect.textures.push_back(std::move(texture));
    }

    // Asked for again because the entry list holds only resolved files: a diffuse texture whose
    // file is missing has no entry, yet still affects the colour and uvMatrix.
    const KrzFileTexture* diffuse = findKrzTexture(material, "DiffuseColor");
    if (diffuse != nullptr) {
        // Any blend mode but 2 replaces the material's diffuse colour with white; the opacity in
        // the fourth component stays.
        if (diffuse->GetBlendMode() != 2) {
            effect.diffuse[0] = 255;
            effect.diffuse[1] = 255;
            effect.diffuse[2] = 255;
        }
        EffectDefinition::TextureDef* entry = entryOf(effect, 0);
        // Runs when the diffuse alpha source is not Alpha_Black and there is no entry of type 4.
        // The image then has its alpha cleared before it is attached, unless its alpha hint is
        // already opaque.
        if (diffuse->GetAlphaSource() != KrzTextureAlphaSource::Alpha_Black && entry != nullptr &&
            effect.findTexture(4) < 0) {
            entry->flags = 0;
            std::shared_ptr<IImage> image = entry->path.empty() ? nullptr : ImageLoader::Load(entry->path);
            if (image) {
                if (image->computeAlphaHint() != IImage::kAlphaOpaque) {
                    // Compressed images are unpacked before ClearAlpha. If unpacking fails, the
                    // image goes on in the form it was loaded in.
                    if (image->format() != kImageFormatRGBA8 && image->format() != kImageFormatRGB8 && image->isCompressed()) {
                        if (std::shared_ptr<IImage> plain = ImageDXT::DecompressImage(image, kImageFormatRGBA8)) image = plain;
                    }
                    ImageUtil::ClearAlpha(image);
                    // Joined with a separator (the folder part comes without one).
                    entry->path = File::ConcatPaths(File::PathName(entry->path), File::BaseName(entry->path) + L"_rgb" +
                                                                                     File::GetExtensionName(entry->path, true));
                }
                entry->image = image;
            }
        }
    }

    // Comes after the diffuse step, so it receives the flags, path and image set there. The
    // specular entry is looked up only afterwards, so no entry pointer is used across this call.
    ModelConverter::BakeAlpha(effect);
    if (diffuse != nullptr) uvMatrix = textureUVTransform(diffuse);

    if (EffectDefinition::TextureDef* specular = entryOf(effect, 1)) {
        std::shared_ptr<IImage> image = specular->path.empty() ? nullptr : ImageLoader::Load(specular->path);
        // Converting to four channels first makes sure that channel 3 exists for the extraction
        // below. If loading, conversion or extraction yields nothing, the entry keeps its path and
        // gets no image.
        if (image && image->format() != kImageFormatRGBA8) image = ImageUtil::CreateConvertedImage(image, kImageFormatRGBA8);
        if (image) {
            const KrzFileTexture* factor = findKrzTexture(material, "SpecularFactor");
            // Channel 3 is taken when the texture's alpha source is Alpha_Black, otherwise channel
            // 0.
            const int channel = factor != nullptr && factor->GetAlphaSource() == KrzTextureAlphaSource::Alpha_Black ? 3 : 0;
            if (std::shared_ptr<IImage> single = ImageUtil::ExtractColorChannel(image, channel)) {
                specular->image = single;
                // The path changes together with the image, so the entry no longer names the
                // source file, whose contents differ from the single channel now attached.
                specular->path = File::ConcatPaths(File::PathName(specular->path), File::BaseName(specular->path) + L"_specular.dds");
            }
        }
    }
    return effect;
}

} // namespace kiv
