/*
 * Converts host matrices, colours, triangle sets and effects into scene objects, working only on
 * what the caller passes in. CreateNode goes through ApplyXForm, which widens the matrix with
 * ConvertMatrix before splitting it into translation, scaling and rotation. ConvertMaterial sets
 * colours first, then the diffuse texture, then an opacity mask made by CreateAlphaMask, and stops
 * at the first step that does not apply. Filling meshes, setting up file textures and writing the
 * scene are left to functions in detail, the first of which the object assembly uses too.
 */
#include "KrzUtil.h"

#include "KrzExportDetail.h"

#include "Quv_Image/ImageIO.h"
#include "Quv_Platform/File.h"
#include "Quv_Platform/StringUtils.h"

#include "objects/KrzManager.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"

#include <cmath>
#include <cstdio>

namespace kiv {

void KrzUtil::AddMesh2Node(krzsdk::KrzManager* manager, krzsdk::KrzMesh* mesh, krzsdk::KrzSurfaceMaterial* material,
                           krzsdk::KrzNode* parent, std::int32_t& counter)
{
    char name[80];
    // The name is made and the counter moved on before the checks, so a call that creates no node
    // still uses up a number.
    std::snprintf(name, sizeof name, "Mesh %ld", static_cast<long>(counter));
    ++counter;
    if (manager == nullptr) return;
    krzsdk::KrzNode* node = krzsdk::KrzNode::Create(manager, name);
    if (node == nullptr) return;
    if (parent != nullptr) parent->AddChild(node);
    node->SetNodeAttribute(mesh);
    node->SetShadingMode(4);
    if (material != nullptr) node->AddMaterial(material);
}

void KrzUtil::ConvertMatrix(const Mat<4, float>& matrix, krzsdk::KrzMatrix& out)
{
    // Element (i, j) goes to 4 * i + j, so row 3, column 0 becomes element 12.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) out.Buffer()[4 * i + j] = static_cast<double>(matrix(i, j));
}

void KrzUtil::ApplyXForm(krzsdk::KrzNode* node, const Mat<4, float>& matrix)
{
    // CreateNode relies on this check, as it passes on whatever Create returned.
    if (node == nullptr) return;
    krzsdk::KrzMatrix converted;
    ConvertMatrix(matrix, converted);
    const krzsdk::KrzVector4 t = converted.GetTranslation();
    const krzsdk::KrzVector4 s = converted.GetScaling();
    const krzsdk::KrzVector4 r = converted.GetRotation();
    node->LclTranslation.SetVector({t.x, t.y, t.z});
    node->LclScaling.SetVector({s.x, s.y, s.z});
    node->LclRotation.SetVector({r.x, r.y, r.z});
}

void KrzUtil::ConvertColor(const Color& colour, krzsdk::KrzVectorTemplate3<double>& rgb, double& alpha)
{
    rgb = {colour.r * detail::kByteToUnit, colour.g * detail::kByteToUnit, colour.b * detail::kByteToUnit};
    alpha = colour.a * detail::kByteToUnit;
}

void KrzUtil::ConvertMesh(krzsdk::KrzMesh* mesh, const TriangleSet& set, bool withUVs)
{
    // A zero offset and a scale of 1 leave the positions as they are in the set.
    detail::fillMesh(mesh, set, Vec<3, double>(), 1.0, withUVs, "kiv::KrzUtil::ConvertMesh");
}

bool KrzUtil::ValidMesh(const TriangleSet& set)
{
    // A single NaN or infinite coordinate makes the set invalid; an empty set is valid.
    for (const Vec<3, float>& p : set.positions)
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) return false;
    return true;
}

krzsdk::KrzNode* KrzUtil::CreateNode(krzsdk::KrzManager* manager, const std::int64_t& id, const std::wstring& name,
                                     const Mat<4, float>& matrix)
{
    if (manager == nullptr) return nullptr;
    krzsdk::KrzNode* node = nullptr;
    if (!name.empty()) {
        node = krzsdk::KrzNode::Create(manager, ToUtf8(name).c_str());
    } else {
        // The low 32 bits as a signed number, as on the host's 32-bit long.
        const auto low = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(id)));
        // For example, id 4294967295 gives "ID -1" and id 4294967296 gives "ID 0", so ids that
        // differ only above the low 32 bits share a name.
        char text[80];
        std::snprintf(text, sizeof text, "ID %ld", static_cast<long>(low));
        node = krzsdk::KrzNode::Create(manager, text);
    }
    ApplyXForm(node, matrix);
    return node;
}

void KrzUtil::CreateAlphaMask(const std::shared_ptr<const IImage>& image, const std::wstring& fileName,
                              krzsdk::KrzFileTexture* texture, std::shared_ptr<IImage>& out)
{
    // The texture is set up even when no mask could be made; the caller has to test out before
    // using it.
    out = detail::makeOpacityMask(image);
    detail::setUpFileTexture(texture, fileName);
}

void KrzUtil::ConvertMaterial(krzsdk::KrzManager* manager, EffectDefinition& effect, krzsdk::KrzSurfacePhong* material,
                              bool textures, const std::wstring& baseFolder, const std::wstring& maskFolder)
{
    using namespace krzsdk;
    // The order matters: applyEffectColours does its work inside this condition, after the null
    // check it needs and before the texture tests. The colours are thus set even when textures is
    // false or manager is null. A true result from it ends the conversion without textures.
    if (material == nullptr || detail::applyEffectColours(material, effect) || !textures || manager == nullptr) return;
    const int index = effect.findTexture(0);
    // Without a matching texture the material keeps just its colours.
    if (index < 0) return;
    // A copy: the mask definition appended below may move the effect's textures.
    const EffectDefinition::TextureDef texture = effect.textures[static_cast<std::size_t>(index)];
    const std::wstring path = File::IsAbsolute(texture.path) ? texture.path : File::ConcatPaths(baseFolder, texture.path);

    KrzFileTexture* diffuse = KrzFileTexture::Create(manager, "Diffuse Texture");
    detail::setUpFileTexture(diffuse, path);
    // Connected before the image is looked at, so the material refers to the texture file even
    // when no image is in memory. Only the mask needs the pixels.
    if (diffuse != nullptr) material->DiffuseColor.ConnectSourceObject(diffuse);
    if (!texture.image) {
        KIV_HOST_LOG(4, "kiv::KrzUtil::ConvertMaterial", "Could not find texture ", path);
        return;
    }
    // An opaque image needs no mask, so neither an opacity texture nor a file is made for it.
    if (texture.image->computeAlphaHint() == IImage::kAlphaOpaque) return;

    KrzFileTexture* opacity = KrzFileTexture::Create(manager, "Opacity Texture");
    const std::wstring maskFile = File::ConcatPaths(maskFolder, File::BaseName(texture.path) + L"_opacity.png");
    std::shared_ptr<IImage> mask;
    CreateAlphaMask(texture.image, maskFile, opacity, mask);
    // Without a mask the opacity texture stays unconnected and the effect's texture list is
    // unchanged.
    if (!mask) return;
    if (opacity != nullptr) material->TransparentColor.ConnectSourceObject(opacity);
    // The caller's effect receives the mask's path and image, and does so before the save, whose
    // outcome does not change the list.
    EffectDefinition::TextureDef definition;
    definition.path = maskFile;
    definition.image = mask;
    effect.textures.push_back(definition);
    // The mask folder may be new; a mask that cannot be saved is reported, the material keeps it.
    File::CheckCreateDirectory(File::PathName(maskFile));
    if (!ImageIO::Save(mask, maskFile)) {
        KIV_HOST_LOG(5, "kiv::KrzUtil::ConvertMaterial", "Failed to save texture to '", maskFile, "'.");
    }
}

bool KrzUtil::writeKRZFile(krzsdk::KrzScene* scene, krzsdk::KrzManager* manager, const std::wstring& path, bool keepVersion)
{
    // With keepVersion a null version is passed on instead of a version name.
    return detail::writeSceneFile(manager, scene, path, keepVersion ? nullptr : "KRZ201400", "kiv::KrzUtil::writeKRZFile");
}

} // namespace kiv
