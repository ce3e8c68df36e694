/*
 * Turns host effects, images and paths into what the scene SDK takes, and drives the write of a
 * finished scene. No state is kept between calls: the functions work on the objects handed in and
 * answer a null SDK object with false or by doing nothing. Materials, textures and meshes have to
 * be filled first and writeSceneFile called last, because it judges by the nodes under the root
 * whether there is anything to write.
 */
#include "KrzExportDetail.h"

#include "Quv_Image/ImageUtil.h"
#include "Quv_Platform/File.h"
#include "Quv_Platform/StringUtils.h"
#include "Quv_TileCache/BuiltInStyles.h"

#include "foundation/KrzString.h"
#include "foundation/math/KrzAxisConvention.h"
#include "io/KrzIOBase.h"
#include "io/KrzIOSettings.h"
#include "objects/KrzManager.h"
#include "scene/scene/KrzGlobalSettings.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"

namespace kiv::detail {
namespace {

using krzsdk::KrzVectorTemplate3;

// Alpha is left out, so callers turn it into transparency themselves. Byte 255 gives 1.0 and 51
// gives 0.2.
KrzVectorTemplate3<double> unitRgb(const Color& colour)
{
    return {colour.r * kByteToUnit, colour.g * kByteToUnit, colour.b * kByteToUnit};
}

} // namespace

// A null material also answers false, the same as an ordinary effect.
bool applyEffectColours(krzsdk::KrzSurfacePhong* material, const EffectDefinition& effect)
{
    if (material == nullptr) return false;
    material->ShadingModel.SetString(krzsdk::KrzString("Phong"));
    // This branch returns early, so specular, emissive and TransparentColor keep whatever the
    // material already had.
    if (BuiltInStyles::IsWaterEffect(effect.name)) {
        const Color water = BuiltInStyles::DummyWaterColor();
        material->SetName("Water Material");
        material->DiffuseColor.SetVector(unitRgb(water));
        material->AmbientColor.SetVector(unitRgb(water));
        // The water colour's alpha is its transparency as it stands.
        material->TransparencyFactor.SetDouble(water.a * kByteToUnit);
        return true;
    }
    material->DiffuseColor.SetVector(unitRgb(effect.diffuse));
    material->AmbientColor.SetVector(unitRgb(effect.ambient));
    material->SpecularColor.SetVector(unitRgb(effect.specular));
    material->EmissiveColor.SetVector(unitRgb(effect.emissive));
    // Here alpha is opacity and has to be inverted: 255 gives transparency 0, 51 gives 0.8. The
    // same figure then fills all three channels of TransparentColor.
    const double transparency = 1.0 - effect.diffuse[3] * kByteToUnit;
    material->TransparencyFactor.SetDouble(transparency);
    material->TransparentColor.SetVector({transparency, transparency, transparency});
    return false;
}

void setUpFileTexture(krzsdk::KrzFileTexture* texture, const std::wstring& path)
{
    using namespace krzsdk;
    if (texture == nullptr) return;
    texture->SetFileName(ToUtf8(path).c_str());
    texture->SetTextureUse(KrzTextureUse::Standard);
    texture->SetMappingType(KrzTextureMappingType::UV);
    texture->SetMaterialUse(0);
    texture->SetSwapUV(false);
    texture->SetAlphaSource(KrzTextureAlphaSource::None);
    texture->SetTranslation(0.0, 0.0);
    texture->SetScale(1.0, -1.0);
    texture->SetRotation(0.0, 0.0, 0.0);
}

std::shared_ptr<IImage> makeOpacityMask(const std::shared_ptr<const IImage>& image)
{
    if (!image) return nullptr;
    // Holds either the caller's image or the converted copy, and keeps the copy alive while its
    // bytes are read below.
    std::shared_ptr<const IImage> source = image;
    if (image->format() != kImageFormatRGBA8) source = ImageUtil::CreateConvertedImage(image, kImageFormatRGBA8);
    if (!source) return nullptr;
    const std::size_t pixels = std::size_t(source->width()) * source->height();
    // The loop reads four bytes per pixel from the start without skipping row padding, so a 2 x 2
    // image must hold at least 16 bytes.
    if (source->bytesPerPixel() != 4 || source->byteCount() < pixels * 4) return nullptr;
    std::shared_ptr<IImage> mask = ImageUtil::CreateImage(source->width(), source->height(), kImageFormatRGBA8, 1, false);
    if (!mask) return nullptr;
    const std::uint8_t* in = source->data();
    std::uint8_t* out = mask->data();
    for (std::size_t i = 0; i < pixels; ++i) {
        // A pixel (10, 20, 30, 128) becomes (128, 128, 128, 255).
        const std::uint8_t alpha = in[i * 4 + 3];
        out[i * 4] = alpha;
        out[i * 4 + 1] = alpha;
        out[i * 4 + 2] = alpha;
        out[i * 4 + 3] = 255;
    }
    return mask;
}

// Only looks for a free name and creates nothing, so the caller must write the file before asking
// for the next one. With "a.png" and "a1.png" present the answer is "a2.png".
std::wstring freeFilePath(const std::wstring& folder, const std::wstring& stem, const std::wstring& extension)
{
    std::wstring path = File::ConcatPaths(folder, stem + extension);
    for (long long i = 1; File::Exists(path); ++i)
        path = File::ConcatPaths(folder, stem + StringUtils::Int2String(i) + extension);
    return path;
}

void setExportAxisConvention(krzsdk::KrzScene* scene)
{
    if (scene == nullptr || scene->GetGlobalSettings() == nullptr) return;
    scene->GetGlobalSettings()->SetAxisConvention(krzsdk::KrzAxisConvention(3, -2, 0));
}

bool writeSceneFile(krzsdk::KrzManager* manager, krzsdk::KrzScene* scene, const std::wstring& path,
                    const char* versionName, const char* function)
{
    using namespace krzsdk;
    if (manager == nullptr || scene == nullptr || scene->GetRootNode() == nullptr) return false;
    // No file is made in this case, yet the answer is true so that callers do not take it for a
    // failure.
    if (scene->GetRootNode()->GetChildCount(false) == 0) {
        KIV_HOST_LOG(4, function, "Krz Export: Skipping empty scene ('", path, ").");
        return true;
    }
    KrzExporter* exporter = KrzExporter::Create(manager, "");
    if (exporter == nullptr) {
        KIV_HOST_LOG(5, function, "Call to Initialize() failed.\nError returned: ", L"out of memory");
        return false;
    }
    if (versionName != nullptr) exporter->SetFileVersion(KrzString(versionName), 0);
    KrzIOSettings* settings = manager->GetIOSettings();
    if (!exporter->Setup(ToUtf8(path).c_str(), -1, settings)) {
        // The message is read before Destroy, since the status belongs to the exporter.
        KIV_HOST_LOG(5, function, "Call to Initialize() failed.\nError returned: ",
                     Utf8ToW(exporter->GetStatus().Message()));
        exporter->Destroy();
        return false;
    }
    // Asked only after Setup, which picks the writer; the embedding flag and the clips must be in
    // place before Export.
    if (exporter->IsNativeFormat()) {
        if (settings != nullptr) settings->SetBoolProp("Export|AdvOptGrp|Krz|EMBEDDED", true);
        // Media are embedded through the clips of the textures that use them: each texture gets one.
        scene->CreateMissingVideos();
    }
    const bool exported = exporter->Export(scene, false);
    if (!exported) {
        KIV_HOST_LOG(5, function, "Failed to export to krz file. ", Utf8ToW(exporter->GetStatus().Message()));
    }
    exporter->Destroy();
    return exported;
}

// Call this after the polygons are made, since the index array is sized from their count: 12
// triangles give 12 entries. Layer 0 must exist too, or nothing is added.
void addMaterialElement(krzsdk::KrzMesh* mesh)
{
    using namespace krzsdk;
    if (mesh == nullptr || mesh->LayerAt(0) == nullptr) return;
    auto* element = KrzLayerElementMaterial::Create(mesh, "Diffuse Material");
    if (element == nullptr) return;
    element->SetMappingMode(KrzMappingMode::ByPolygon);
    element->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    if (element->GetIndexArray() != nullptr) element->GetIndexArray()->SetCount(mesh->GetPolygonCount());
    mesh->LayerAt(0)->SetMaterialElement(element);
}

} // namespace kiv::detail
