/*
 * Collects a model into an SDK scene and writes it as one file when the work is released. The
 * implementation's constructor prepares everything later calls rely on: manager, scene, unit,
 * search paths, texture folder and the node stack. The exported class forwards the host's calls to
 * that shared implementation. Its destructor writes the file first and only then removes the
 * textures and the SDK objects.
 */
#include "KrzModelProcessor.h"

#include "KrzExportDetail.h"
#include "KrzModelProcessorImpl.h"

#include "Quv_Platform/File.h"
#include "Quv_Platform/StringUtils.h"
#include "Quv_VisAPI/GeoOffset.h"

#include "io/KrzIOSettings.h"
#include "objects/KrzManager.h"
#include "scene/scene/KrzGlobalSettings.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <cmath>

namespace kiv {
namespace {

// Texture folders tried (<base>_tex, <base>_tex1, ...) before giving up on a fresh one.
constexpr int kTextureFolderAttempts = 10000;

// Rejects NaN, infinities, zero and negative values, so callers can divide by the value or scale
// with it.
bool positiveFinite(double value) { return std::isfinite(value) && value > 0.0; }

} // namespace

// TexturePath() treats ".3ds", ".obj" and ".dae" specially; for the remaining targets it only
// converts DDS files.
KRZTargetType targetTypeOfPath(const std::wstring& path)
{
    const std::wstring extension = File::GetExtensionName(path, true);
    if (extension == L".krz") return KRZTargetKrz;
    if (extension == L".dxf") return KRZTargetDxf;
    if (extension == L".3ds") return KRZTarget3ds;
    if (extension == L".obj") return KRZTargetObj;
    if (extension == L".dae") return KRZTargetDae;
    return KRZTargetOther;
}

krzsdk::KrzSceneUnit sceneUnitFromCoordSys(const SRSCoordSys& coordSys)
{
    // The sizes match the table in KRZLoader::unitOf(), so a changed code must be changed in both.
    // Code 5 (10000 cm) has no entry there and reads back as 49.
    switch (coordSys.unitCode()) {
    case 0: return krzsdk::KrzSceneUnit(0.1, 1.0);
    case 1: return krzsdk::KrzSceneUnit(1.0, 1.0);
    case 2: return krzsdk::KrzSceneUnit(10.0, 1.0);
    case 3: return krzsdk::KrzSceneUnit(100.0, 1.0);
    case 5: return krzsdk::KrzSceneUnit(10000.0, 1.0);
    case 6: return krzsdk::KrzSceneUnit(100000.0, 1.0);
    case 7: return krzsdk::KrzSceneUnit(30.48, 1.0);
    case 8: return krzsdk::KrzSceneUnit(160934.4, 1.0);
    case 9: return krzsdk::KrzSceneUnit(2.54, 1.0);
    case 10: return krzsdk::KrzSceneUnit(91.44, 1.0);
    default: break;
    }
    // Metres become centimetres here: a factor of 0.5 gives a unit of 50 cm.
    const double factor = coordSys.metersPerUnit();
    // A unit of no length (or none at all) would scale every scene reading it to nothing.
    return positiveFinite(factor) ? krzsdk::KrzSceneUnit(factor * 100.0, 1.0) : krzsdk::KrzSceneUnit(1.0, 1.0);
}

// --- the implementation: construction and the write at destruction ---------------------------------

KrzModelProcessorImpl::KrzModelProcessorImpl(const KrzExportConfig& config)
    : configuration(config), objectInfo(&configuration.classInfos)
{
    manager = krzsdk::KrzManager::Create();
    // Without a manager the rest of the setup is skipped, and writeFile() later returns at once.
    if (manager == nullptr) {
        KIV_HOST_LOG(5, "kiv::KrzModelProcessorImpl::KrzModelProcessorImpl", "Could not initialize KRZ SDK.");
        return;
    }
    manager->SetIOSettings(krzsdk::KrzIOSettings::Create(manager, "IOSRoot"));
    for (const std::wstring& folder : configuration.searchPaths) pathResolver.addPath(folder);
    // A bare output name lies in the current folder.
    const std::wstring outputFolder = File::PathName(configuration.path);
    pathResolver.addPath(outputFolder.empty() ? std::wstring(L".") : outputFolder);

    scene = krzsdk::KrzScene::Create(manager, "Scene");
    detail::setExportAxisConvention(scene);
    if (scene != nullptr && configuration.coordSys) {
        if (scene->GetGlobalSettings() != nullptr)
            scene->GetGlobalSettings()->SetSceneUnit(sceneUnitFromCoordSys(*configuration.coordSys));
        // unitScale is units per metre: a factor of 0.01 gives 100. The scene unit of a fixed code
        // ignores this factor, so the two agree only if the system reports the matching length,
        // such as 0.3048 for code 7.
        const double factor = configuration.coordSys->metersPerUnit();
        unitScale = positiveFinite(factor) ? 1.0 / factor : 1.0;
    }

    makeTextureFolder();
    // Added only now because makeTextureFolder() has just chosen the name.
    pathResolver.addPath(textureFolder);
    targetType = targetTypeOfPath(configuration.path);
    // The scene's root is the bottom of the stack, which stays empty when no scene was created.
    if (scene != nullptr) nodeStack.push_back(scene->GetRootNode());
}

// A folder of our own: another export, or a user's folder of that name, is never written into or
// removed.
void KrzModelProcessorImpl::makeTextureFolder()
{
    // For out.krz the names tried are out_tex, out_tex1, out_tex2 and so on, inside the configured
    // temporary folder.
    const std::wstring base = File::BaseName(configuration.path) + L"_tex";
    for (int i = 0; i < kTextureFolderAttempts; ++i) {
        const std::wstring name = i == 0 ? base : base + StringUtils::Int2String(i);
        const std::wstring candidate = File::ConcatPaths(configuration.tempFolder, name + L"/");
        // Only a folder newly created here sets textureFolderMade. The other exits leave the flag
        // alone, so the destructor does not delete a folder that was already there.
        if (File::CreateNewDirectory(candidate)) {
            textureFolder = candidate;
            textureFolderMade = true;
            return;
        }
        // Something that is not there could not be made either: the texture operations report it.
        if (!File::Exists(File::ConcatPaths(configuration.tempFolder, name))) {
            textureFolder = candidate;
            return;
        }
    }
    textureFolder = File::ConcatPaths(configuration.tempFolder, base + L"/");
}

KrzModelProcessorImpl::~KrzModelProcessorImpl()
{
    // Must come first: the scene refers to texture files in the folder deleted next. The scene is
    // then destroyed before the manager that created it.
    writeFile();
    if (textureFolderMade) File::DeleteFolder(textureFolder, true);
    if (scene != nullptr) scene->Destroy();
    scene = nullptr;
    if (manager != nullptr) manager->Destroy();
    manager = nullptr;
}

void KrzModelProcessorImpl::writeFile()
{
    // Covers a constructor that stopped early, where there is nothing to write.
    if (manager == nullptr || scene == nullptr) return;
    // Has to wait until the host has delivered all objects, and must be done before the scene goes
    // to the writer.
    placeTopLevelNodes();
    detail::writeSceneFile(manager, scene, configuration.path, nullptr, "kiv::KrzModelProcessorImpl::~KrzModelProcessorImpl");
}

// --- the exported class: a handle on the shared implementation ------------------------------------

KrzModelProcessor::KrzModelProcessor(const KrzExportConfig& config)
    : m_impl(std::make_shared<KrzModelProcessorImpl>(config))
{
    // Before any model data arrives, so also for a scene that is later skipped as empty.
    if (config.writeGeoOffset && config.coordSys) {
        // The offset is narrowed to float, so about seven significant digits of each component
        // reach the geo offset file.
        const Vec<3, float> offset(static_cast<float>(config.offset[0]), static_cast<float>(config.offset[1]),
                                   static_cast<float>(config.offset[2]));
        writeGeoOffsetFile(offset, config.coordSys, config.path);
    }
}

KrzModelProcessor::KrzModelProcessor(const KrzModelProcessor& other) = default;
KrzModelProcessor::KrzModelProcessor(KrzModelProcessor&& other) noexcept : m_impl(std::move(other.m_impl)) {}
KrzModelProcessor& KrzModelProcessor::operator=(const KrzModelProcessor& other) = default;

KrzModelProcessor& KrzModelProcessor::operator=(KrzModelProcessor&& other) noexcept
{
    // Assignment lets go of the implementation held so far. If this was its last holder, that
    // scene file is written right here, during the assignment; the copying form behaves the same
    // way.
    if (this != &other) m_impl = std::move(other.m_impl);
    return *this;
}

KrzModelProcessor::~KrzModelProcessor() = default;

// Both are empty because the constructor has already made the scene and writing waits for the
// release. EndModel() therefore does not mean that the file exists.
void KrzModelProcessor::BeginModel() {}
void KrzModelProcessor::EndModel() {}

void KrzModelProcessor::BeginObject(const long long& id)
{
    if (m_impl) m_impl->BeginObject(id);
}

void KrzModelProcessor::EndObject()
{
    if (m_impl) m_impl->EndObject();
}

void KrzModelProcessor::AddMesh(const TriangleMesh* mesh, const EffectDefinition* effect)
{
    if (m_impl) m_impl->AddMesh(mesh, effect);
}

void KrzModelProcessor::AddInstanceMesh(const Mat<4, double>& transform, const wchar_t* path)
{
    if (m_impl) m_impl->AddInstanceMesh(transform, path);
}

// Lists what the texture cache holds at the moment of the call, so before any textured effect has
// been converted nothing is appended.
void KrzModelProcessor::getUsedTextures(std::vector<std::wstring>& files)
{
    if (m_impl) m_impl->getUsedTextures(files);
}

} // namespace kiv
