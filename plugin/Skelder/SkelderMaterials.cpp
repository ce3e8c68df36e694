/*
 * Turns the materials of a scene node into host effects with a texture transform each.
 * convertNodeMaterials makes one record per material; asset materials go through
 * translateMaterial, the SDK's own surface materials through KivSurfaceMaterialTranslator.
 * translateMaterial keeps its results in a cache shared by the nodes and builds on
 * effectFromMaterialInstance for colours and base texture and on findBumpMapPath for the bump map.
 * Problems are returned as flag bits that the callers combine, so one bad material does not stop
 * the others.
 */
#include "Skelder/SkelderMaterials.h"

#include "HostLog.h"
#include "Skelder/GlimmetTranslatorWrapper.h"
#include "Skelder/SceneAssetReferences.h"

#include "Quv_Image/ImageUtil.h"
#include "Quv_Platform/File.h"
#include "Quv_Platform/StringUtils.h"
#include "Quv_VisAPI/ModelConverter.h"
#include "Quv_Visualization/KIV2TPX.h"
#include "Quv_Visualization/TpxGraphicsShare.h"

#include "objects/KrzProperty.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzShading.h"

#include <string>

namespace {

using brunvale::platform::assets::IAssetInstance;
using brunvale::platform::assets::IProperty;

// The bump map's resolution through the asset library's search paths, once more with a leading
// "." as "../"; empty when neither finds the file.
std::wstring resolveEntry(const std::wstring& entry)
{
    brunvale::platform::assets::IAssetLibraryManager* manager = brunvale::platform::assets::GetIAssetLibraryManager();
    std::wstring full;
    // An entry "./a.png" that is not found as it stands is tried again as "..//a.png".
    if (manager->ResolvePath(entry, full)) return full;
    if (!entry.empty() && entry.front() == L'.' && manager->ResolvePath(L"../" + entry.substr(1), full)) return full;
    return {};
}

// Releases a connected asset when done with it.
struct ConnectedRef {
    // Holds the reference that ConnectedAsset gave out, so the several early returns in
    // findBumpMapPath need no release of their own.
    IAssetInstance* asset;
    ~ConnectedRef()
    {
        if (asset != nullptr) asset->Release();
    }
};

} // namespace

// True means that a bitmap entry was found, not that its file was: the path is then empty if it
// could not be resolved, and callers must test for that. On false the path is left untouched.
bool findBumpMapPath(IAssetInstance& asset, std::wstring& path)
{
    IProperty* bump = nullptr;
    for (std::size_t i = 0; i < asset.PropertyCount() && bump == nullptr; ++i) {
        IProperty* property = asset.PropertyAt(i);
        if (property != nullptr && kiv::StringUtils::Contains(property->Identifier(), L"_bump_map", true)) bump = property;
    }
    if (bump == nullptr) return false;
    const ConnectedRef connected{bump->ConnectedAsset(0)};
    if (connected.asset == nullptr) return false;
    IProperty* bitmap = connected.asset->FindProperty(L"unifiedbitmap_Bitmap");
    if (bitmap == nullptr || bitmap->Type() != 4) return false;
    const auto* entries = dynamic_cast<const IProperty::IUriValue*>(bitmap->Value());
    if (entries == nullptr) return false;
    // The last valid entry wins: if entries 1 and 2 of three are valid, 2 is taken. If none is
    // valid, the first entry is used.
    std::size_t chosen = 0;
    for (std::size_t i = 0; i < entries->Count(); ++i)
        if (entries->IsEntryValid(i)) chosen = i;
    path = resolveEntry(entries->Get(chosen));
    return true;
}

// The texture transform is written only when there is a base texture; otherwise the caller's value
// stands. Opacity travels in the alpha of the diffuse colour.
kiv::EffectDefinition effectFromMaterialInstance(const Tpx::Devices::BasicMaterialEffectInstance& material,
                                                 kiv::Mat<4, float>& textureTransform, std::vector<std::wstring>* temporaryFiles)
{
    using kiv::KIV2TPX;
    kiv::EffectDefinition effect;
    effect.diffuse = KIV2TPX::Float3ToColor4B(material.DiffuseColor(), material.Opacity());
    effect.ambient = KIV2TPX::Float3ToColor4B(material.AmbientColor(), 1.0f);
    effect.emissive = KIV2TPX::Float3ToColor4B(material.EmissiveColor(), 1.0f);
    effect.specular = KIV2TPX::Float3ToColor4B(material.EmissiveColor(), 1.0f);
    effect.shininess = material.Glossiness();
    if (material.BaseTextureBlendMode() != 0) kiv::ModelConverter::ClearDiffuseColor(effect);

    const Tpx::Devices::TextureInstance* texture = material.BaseTexture();
    if (texture == nullptr) return effect;
    kiv::EffectDefinition::TextureDef definition;
    // The path depends on the raster: a simple texture gives its file name or, lacking one, is
    // saved to a temporary file; an LOD texture gives its file name. For other rasters the path
    // stays empty, yet the texture is still added with its sampler settings.
    const Tpx::Devices::IBaseRaster* raster = texture->Raster();
    if (const auto* simple = dynamic_cast<const Tpx::Devices::ASimpleTexture*>(raster)) {
        if (!simple->FileName().IsEmpty()) {
            definition.path = kiv::Utf8ToW(simple->FileName().str());
        } else {
            // Only in memory: the host loads textures from files.
            const std::wstring file = kiv::File::TempFileName(std::wstring(), L"krz_", L".dds");
            if (!file.empty()) {
                // The file is recorded only once it is written, since the list tells the loader's
                // caller what to remove. After a failed save it is deleted here and the path stays
                // empty.
                if (simple->SaveToFile(Tpx::Objects::KString(kiv::ToUtf8(file)))) {
                    definition.path = file;
                    if (temporaryFiles != nullptr) temporaryFiles->push_back(file);
                } else {
                    kiv::File::Delete(file);
                }
            }
        }
    } else if (const auto* lod = dynamic_cast<const Tpx::Devices::LODTexture*>(raster)) {
        definition.path = kiv::Utf8ToW(lod->GetFileName().str());
    }
    if (const Tpx::Devices::TextureSamplerState* sampler = texture->SamplerState()) {
        definition.addressModeU = KIV2TPX::ConverTamToKiv(sampler->AddressU);
        definition.addressModeV = KIV2TPX::ConverTamToKiv(sampler->AddressV);
        definition.maxAnisotropy = 16;
    }
    textureTransform = kiv::toMat4f(texture->Matrix());
    effect.textures.push_back(std::move(definition));
    return effect;
}

int translateMaterial(IAssetInstance& asset, GlimmetTranslatorWrapper* translator, const kiv::EffectDefinition& defaultMaterial,
                      SkelderMaterialCache& materialCache, SkelderMaterialRecord& record)
{
    // Records are keyed by the asset's address. A hit returns 0, so the flags of a material are
    // reported once, by the call that translated it.
    const auto cached = materialCache.records.find(&asset);
    if (cached != materialCache.records.end()) {
        record.effect = cached->second.effect;
        record.textureTransform = cached->second.textureTransform;
        return 0;
    }
    int flags = 0;
    Tpx::Devices::EffectInstance* material = translator != nullptr ? translator->TranslateMaterial(asset) : nullptr;
    // Tested apart from the result, because a material can be translated and still lack images. If
    // there is no material either, the result is 4 | 8 = 12, and nothing is cached, so the next
    // use tries again.
    if (!kiv::TpxGraphicsShare::Instance().getLastErrorMessage().empty()) {
        KIV_HOST_LOG(4, "translateMaterial",
                     L"Could not resolve all image paths from Glimmet asset property. Possibly, some components of the "
                     L"material library, needed to load this model, are not yet installed.");
        flags |= 4;
    }
    if (material == nullptr) return flags | 8;

    if (auto* basic = dynamic_cast<Tpx::Devices::BasicMaterialEffectInstance*>(material)) {
        const Tpx::Objects::Float3 diffuse = basic->DiffuseColor();
        // Ambient is set to half the diffuse colour, so 0.8 gives 0.4. This must come before
        // effectFromMaterialInstance, which reads the ambient colour back.
        basic->AmbientColor({diffuse.x * 0.5f, diffuse.y * 0.5f, diffuse.z * 0.5f});
        record.effect = effectFromMaterialInstance(*basic, record.textureTransform, &materialCache.temporaryFiles);
        std::wstring bumpPath;
        if (findBumpMapPath(asset, bumpPath) && !bumpPath.empty()) {
            kiv::EffectDefinition::TextureDef bump;
            bump.path = bumpPath;
            bump.type = 2;
            std::shared_ptr<kiv::IImage> image = kiv::ImageLoader::Load(bumpPath);
            if (image) {
                // The bump map should end up as a single L8 channel: RGBA8 and RGB8 images are
                // reduced to one, and an L8 image is taken as it is. Another format sets flag 8
                // but keeps its image. Extraction may return null, hence the second test before
                // the mipmaps.
                const int format = image->format();
                if (format == kiv::kImageFormatRGBA8 || format == kiv::kImageFormatRGB8)
                    image = kiv::ImageUtil::ExtractColorChannel(image, 4);
                if (!image || image->format() != kiv::kImageFormatL8) {
                    KIV_HOST_LOG(5, "translateMaterial", L"Unexpected bump map format. Must be uncompressed rgba or L8.");
                    flags |= 8;
                }
                if (image) image = kiv::ImageUtil::CreateMipmaps(image, image->format(), false);
                bump.image = image;
            } else {
                KIV_HOST_LOG(5, "translateMaterial", L"Error during loading bump map texture file: ", bumpPath);
                flags |= 8;
            }
            // Added even when the image could not be loaded; the definition then carries the path
            // alone.
            record.effect.textures.push_back(std::move(bump));
        }
    } else {
        KIV_HOST_LOG(4, "translateMaterial", L"Failed to resolve Glimmet material.");
        record.effect = defaultMaterial;
        flags |= 2;
    }
    // Stored as a copy, which matters because ConvertMeshNode later moves the effect out of its
    // own record. The default material used for an unsupported kind is cached as well.
    materialCache.records[&asset] = record;
    return flags;
}

// The position of a record is the material index that ConvertMeshNode looks up, so order and count
// must follow the node's sources. Sources without a reference id take no slot.
int convertNodeMaterials(krzsdk::KrzNode* node, const SceneAssetReferences* references, GlimmetTranslatorWrapper* translator,
                         const kiv::EffectDefinition& defaultMaterial, SkelderMaterialCache& materialCache,
                         kiv::KrzTextureCache* textureCache, std::vector<SkelderMaterialRecord>& records)
{
    using namespace krzsdk;
    records.clear();
    if (node == nullptr) return 8;
    std::vector<std::string> identifiers;
    const KrzProperty root = node->GetRootProperty();
    const int sources = root.GetSourceObjectCountAny();
    for (int i = 0; i < sources; ++i) {
        const KrzObject* object = root.GetSourceObjectAt(i);
        if (object == nullptr) continue;
        const KrzProperty reference = object->FindProperty(SceneAssetReferences::kReferenceIdProperty, true);
        if (reference.IsValid()) identifiers.emplace_back(reference.GetString().Text());
    }
    const std::size_t assets = identifiers.size();
    // Surface materials are counted only if the node has no asset references, so one of the two
    // counts is zero. If both are, the result is 8 with no records, and the shapes fall back to
    // the default material.
    const std::size_t surfaces = assets == 0 ? static_cast<std::size_t>(node->GetSrcObjectCount(KrzSurfaceMaterial::ClassId)) : 0;
    if (assets + surfaces == 0) return 8;
    int flags = 0;
    // Sized in advance so that a failure leaves a default record in its slot and does not shift
    // the rest: if the second of three fails, the third is still at index 2.
    records.resize(assets + surfaces);
    brunvale::platform::assets::IAssetLibraryManager* library = brunvale::platform::assets::GetIAssetLibraryManager();
    for (std::size_t i = 0; i < records.size(); ++i) {
        SkelderMaterialRecord& record = records[i];
        if (i < surfaces) {
            KrzObject* object = node->GetSrcObject(KrzSurfaceMaterial::ClassId, static_cast<int>(i));
            if (object == nullptr) {
                flags |= 8;
                continue;
            }
            record.effect = kiv::KivSurfaceMaterialTranslator::TranslateMaterial(
                record.textureTransform, static_cast<KrzSurfaceMaterial*>(object), library, textureCache);
        } else {
            // A missing asset sets flag 2, as does a null reference table. The subtraction changes
            // nothing in practice, because surfaces is 0 whenever identifiers exist.
            IAssetInstance* asset = references != nullptr ? references->Find(qsv::UTF8String(identifiers[i - surfaces])) : nullptr;
            if (asset == nullptr) {
                flags |= 2;
                continue;
            }
            flags |= translateMaterial(*asset, translator, defaultMaterial, materialCache, record);
        }
    }
    return flags;
}
