// Materials and textures of the export road: one Phong material per distinct effect, at most one
// diffuse and one opacity file texture each, texture files prepared for the target format.
#include "KrzExportDetail.h"
#include "KrzModelProcessor.h"
#include "KrzModelProcessorImpl.h"

#include "Quv_Image/ImageIO.h"
#include "Quv_Platform/File.h"
#include "Quv_Platform/StringUtils.h"

#include "objects/KrzManager.h"
#include "scene/scene/KrzShading.h"

#include <algorithm>

namespace kiv {
namespace {

// Base names of 3DS textures: eight characters and a three-letter extension.
constexpr std::size_t k3dsBaseLength = 8;
constexpr std::size_t k3dsNameLength = 12;

// Saves the image into the folder as <baseName>.jpg (opaque) or .png and answers its path, or an
// empty text. A file of that name already in the folder is kept: the image takes a free name.
std::wstring AddImageToDir(const std::shared_ptr<const IImage>& image, const std::wstring& baseName,
                           const std::wstring& folder)
{
    const std::wstring extension = image && image->computeAlphaHint() == IImage::kAlphaOpaque ? L".jpg" : L".png";
    const std::wstring path = detail::freeFilePath(folder, baseName, extension);
    if (ImageIO::Save(image, path)) return path;
    KIV_HOST_LOG(5, "AddImageToDir", "krz export: texture could not be written: ", path);
    return std::wstring();
}

// Copies `source` to the first free destination that `candidate` gives for 0, 1, 2 ... and answers
// it (the copy is not checked: a failed copy still names the destination).
template <typename Candidate>
std::wstring CopyToFreeName(const std::wstring& source, const std::wstring& first, Candidate candidate)
{
    std::wstring destination = first;
    for (unsigned long long i = 0; File::Exists(destination); ++i) destination = candidate(i);
    File::Copy(source, destination, false);
    return destination;
}

} // namespace

std::wstring KrzModelProcessor::TexturePath(const std::wstring& texture, const std::wstring& folder, KRZTargetType target)
{
    return TexturePath(texture, folder, target, File::PathName(folder));
}

std::wstring KrzModelProcessor::TexturePath(const std::wstring& texture, const std::wstring& folder, KRZTargetType target,
                                            const std::wstring& daeFolder)
{
    if (texture.empty()) return std::wstring();
    const std::wstring fileName = File::FileName(texture);
    std::wstring base = File::BaseName(fileName);
    std::wstring result = texture;

    if (File::IsExtensionName(texture, L".dds", true)) {
        const std::shared_ptr<IImage> image = ImageIO::Load(texture);
        if (image) {
            result = AddImageToDir(image, base, folder);
        } else {
            KIV_HOST_LOG(5, "kiv::KrzModelProcessor::TexturePath", "krz export: texture could not be loaded: ", texture);
            result.clear();
        }
        if (result.empty()) return result;
    }

    if (target == KRZTargetDae) {
        // Referred to by its bare name, so the file goes where a bare name resolves.
        const std::wstring destination = File::ConcatPaths(daeFolder, File::FileName(result));
        if (!File::Exists(destination)) File::Copy(result, destination, false);
        return File::FileName(result);
    }

    if (target == KRZTargetObj && base.find(L' ') != std::wstring::npos) {
        const std::wstring name = StringUtils::Replace(base, L" ", L"");
        const std::wstring extension = File::GetExtensionName(result, true);
        return CopyToFreeName(result, File::ConcatPaths(folder, name + extension), [&](unsigned long long i) {
            return File::ConcatPaths(folder, name + StringUtils::Int2String(static_cast<long long>(i)) + extension);
        });
    }

    if (target == KRZTarget3ds && fileName.size() > k3dsNameLength) {
        const std::wstring extension = File::GetExtensionName(result, true).substr(0, 4);
        if (base.size() > k3dsBaseLength) {
            base = StringUtils::TrimRight(base.substr(0, k3dsBaseLength));
            if (!base.empty() && base.back() == L'.') base.pop_back();
        }
        return CopyToFreeName(result, File::ConcatPaths(folder, base + extension), [&](unsigned long long i) {
            // Each attempt cuts the base of the one before, keeping room for the digits (never below
            // an empty base).
            const std::wstring digits = StringUtils::Int2String(static_cast<long long>(i));
            const std::size_t keep = digits.size() < k3dsBaseLength ? k3dsBaseLength - digits.size() : 0;
            base = base.substr(0, std::min(keep, base.size())) + digits;
            return File::ConcatPaths(folder, base + extension);
        });
    }
    return result;
}

krzsdk::KrzSurfacePhong* KrzModelProcessorImpl::effect2material(const EffectDefinition& effect)
{
    using namespace krzsdk;
    if (const auto found = effectMaterials.find(effect); found != effectMaterials.end()) return found->second;
    if (manager == nullptr) return nullptr;
    KrzSurfacePhong* material = KrzSurfacePhong::Create(manager, "Material");
    if (material == nullptr) return nullptr;
    const bool water = detail::applyEffectColours(material, effect);

    if (!water && configuration.exportTextures && !effect.textures.empty()) {
        const EffectDefinition::TextureDef& texture = effect.textures.front();
        std::shared_ptr<const IImage> image = texture.image;
        const bool inMemory = image != nullptr;
        std::wstring name;
        if (inMemory) {
            name = L"EmbeddedTex_" + StringUtils::Int2String(static_cast<long long>(textureCache.size()), 3, L'0');
        } else {
            name = pathResolver.resolve(texture.path);
            if (name.empty()) {
                KIV_HOST_LOG(5, "kiv::KrzModelProcessorImpl::effect2material", "Failed to resolve path to '",
                             texture.path, "'.");
            }
        }

        KrzFileTexture* diffuse = nullptr;
        KrzFileTexture* opacity = nullptr;
        const auto cached = inMemory ? textureCache.end() : textureCache.find(name);
        if (cached != textureCache.end()) {
            diffuse = cached->second.first;
            opacity = cached->second.second;
        } else {
            if (!inMemory && !name.empty()) image = ImageIO::Load(name, kImageFormatRGBA8);
            // An image that exists only in memory becomes a file of the texture folder, so that it
            // can reach the scene file.
            const std::wstring source = inMemory ? AddImageToDir(image, name, textureFolder) : name;
            const std::wstring diffusePath = KrzModelProcessor::TexturePath(source, textureFolder, targetType,
                                                                             File::PathName(configuration.path));
            std::wstring opacityPath;
            if (image) {
                const int hint = image->computeAlphaHint();
                if (hint != IImage::kAlphaOpaque && hint != IImage::kAlphaUnused) {
                    // The mask goes into the texture folder too: never beside the user's texture.
                    const std::wstring maskFile =
                        detail::freeFilePath(textureFolder, File::BaseName(name) + L"_opacity", L".png");
                    const std::shared_ptr<IImage> mask = detail::makeOpacityMask(image);
                    if (mask && ImageIO::Save(mask, maskFile)) {
                        opacityPath = KrzModelProcessor::TexturePath(maskFile, textureFolder, targetType,
                                                                     File::PathName(configuration.path));
                    } else {
                        KIV_HOST_LOG(5, "kiv::KrzModelProcessorImpl::effect2material", "Failed to save texture to '",
                                     maskFile, "'.");
                    }
                }
            }
            if (!diffusePath.empty()) {
                diffuse = KrzFileTexture::Create(manager, "Diffuse Texture");
                detail::setUpFileTexture(diffuse, diffusePath);
            }
            if (!opacityPath.empty()) {
                opacity = KrzFileTexture::Create(manager, "Opacity Texture");
                detail::setUpFileTexture(opacity, opacityPath);
            }
            textureCache[name] = {diffuse, opacity};
        }
        if (diffuse != nullptr) material->DiffuseColor.ConnectSourceObject(diffuse);
        if (opacity != nullptr) material->TransparentColor.ConnectSourceObject(opacity);
    }
    effectMaterials.emplace(effect, material);
    return material;
}

void KrzModelProcessorImpl::getUsedTextures(std::vector<std::wstring>& files) const
{
    for (const auto& [name, textures] : textureCache) {
        if (textures.first != nullptr) files.push_back(Utf8ToW(textures.first->GetFileName()));
        if (textures.second != nullptr) files.push_back(Utf8ToW(textures.second->GetFileName()));
    }
}

} // namespace kiv
