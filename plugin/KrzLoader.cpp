/*
 * Loads scene files into a host graph or a converter and reads a file's scene unit.
 * KrzFactory::CreateConverter() calls the converter form of Load(), which notes the media folders,
 * runs loadGraph() and then either cleans up or hands the graph to a ModelConverter. The load
 * flags travel back up that path and end as message text. Loads and unit queries share one lock,
 * taken through loadMutex(), which also opens the asset library on first use.
 */
#include "KrzLoader.h"

#include "CMLibraryUtility.h"
#include "Skelder/SkelderLoader.h"

#include "Quv_Platform/File.h"
#include "Quv_Platform/Log.h"
#include "Quv_Platform/StringUtils.h"
#include "Quv_Visualization/TpxGraphicsShare.h"

#include "foundation/KrzSceneUnit.h"
#include "foundation/math/KrzAxisConvention.h"
#include "io/KrzIOBase.h"
#include "objects/KrzManager.h"

#include <mutex>

namespace kiv {
namespace {

constexpr const char* kLogSource = "KRZLoader";

// Null until loadMutex() has run, so take the lock through that function and not through this
// pointer.
std::mutex* gLoadMutex = nullptr;
std::once_flag gLoadOnce;

// The first load (or unit query) of the process allocates the mutex, never freed, and opens the
// asset library before any scene is read; concurrent first callers wait for it.
std::mutex& loadMutex()
{
    std::call_once(gLoadOnce, [] {
        gLoadMutex = new std::mutex();
        CMLibraryUtility::Initialize();
    });
    return *gLoadMutex;
}

// The folders a load may create: "embededresource.krm" in the model's folder and the model's name
// with ".krm"; those not there before the load.
std::vector<std::wstring> newMediaFolders(const std::wstring& path)
{
    // Call this before the read, because afterwards a folder made by the load looks like one the
    // user already had. For models/car.krz the candidates are models/embededresource.krm and
    // models/car.krm; if the second exists, only the first is returned and the second is never
    // deleted.
    std::vector<std::wstring> folders;
    const std::wstring embedded = File::ConcatPaths(File::PathName(path), L"embededresource.krm");
    if (!File::Exists(embedded)) folders.push_back(embedded);
    const std::wstring sibling = File::ReplaceExtensionName(path, L".krm");
    if (!File::Exists(sibling)) folders.push_back(sibling);
    return folders;
}

// The list holds candidates, so a folder in it may never have been created by the load.
void deleteFolders(const std::vector<std::wstring>& folders)
{
    for (const std::wstring& folder : folders) File::DeleteFolder(folder, true);
}

// The second form's work; the temporary texture files of the read go to `temporaryFiles` when
// it is given (else they stay for the graph that names them).
int loadGraph(SceneGraph& graph, KRZUpAxis& upAxis, int& upSign, bool& leftHanded, const std::wstring& path,
              std::vector<std::wstring>* temporaryFiles)
{
    // Held until the function returns. The mutex is not recursive, so nothing reached from here
    // may call Load() or getUnit() on the same thread.
    std::lock_guard<std::mutex> lock(loadMutex());
    const EffectDefinition definition = ModelConverter::CreateDefaultMaterial();
    Tpx::Devices::AVirtualDevice& device = TpxGraphicsShare::Instance().device();
    int flags = 0;
    {
        // The inner block ends the loader's life while the lock is still held, before the outcome
        // is logged.
        SkelderLoader loader(device, definition, 0, 0, false);
        loader.Setup(nullptr, nullptr, nullptr);
        flags = loader.Read(path, graph);
        if ((flags & KrzLoadFailed) == 0) {
            // Shifts the loader's axis number to the host's enum: 1 becomes X (0), 2 becomes Y
            // (1), and any other value becomes Z (2).
            upAxis = loader.GetUpAxis() == 1 ? KRZUpAxisX : (loader.GetUpAxis() == 2 ? KRZUpAxisY : KRZUpAxisZ);
            upSign = loader.GetUpSign();
            leftHanded = loader.IsLeftHanded();
        }
        // Done after a failed read too, so that the caller can delete what was written before the
        // failure.
        if (temporaryFiles != nullptr) *temporaryFiles = loader.TakeTemporaryFiles();
    }
    if ((flags & KrzLoadFailed) != 0 && Log::DoAdd(5)) {
        Log::Add(5, L"Could not successfully load KRZ file: " + path + L".", kLogSource, __LINE__, "kiv::KRZLoader::Load");
    }
    return flags;
}

} // namespace

// Stays on the defaults below when the read fails, and returns null after cleaning up. On success
// the cleanup lists move into the converter's destruction callback instead.
std::shared_ptr<ModelConverter> KRZLoader::Load(const std::wstring& path, int& flags)
{
    const std::vector<std::wstring> cleanUp = newMediaFolders(path);
    KRZUpAxis upAxis = KRZUpAxisZ;
    int upSign = 1;
    bool leftHanded = false;
    SceneGraph graph;
    std::vector<std::wstring> temporaryFiles;
    flags = loadGraph(graph, upAxis, upSign, leftHanded, path, &temporaryFiles);
    if ((flags & KrzLoadFailed) != 0) {
        // Nothing of a failed load stays on disk.
        deleteFolders(cleanUp);
        for (const std::wstring& file : temporaryFiles) File::Delete(file);
        return nullptr;
    }
    // Runs after loadGraph() has released the lock, and before the graph is moved into the
    // converter. The graph form of Load() has no such step.
    loadTextures(graph, path);
    // The graph is moved from here on. The cast needs KRZUpAxis and ModelConverter::UpAxis to keep
    // the same numbers.
    auto converter = std::make_shared<ModelConverter>(std::move(graph), AnimationData(),
                                                      static_cast<ModelConverter::UpAxis>(upAxis), upSign, leftHanded);
    // The textures the read wrote for in-memory rasters go with the media folders.
    converter->setDestructionCallback([cleanUp, temporaryFiles] {
        // Both lists are captured by copy, since the callback runs long after the locals of Load()
        // are gone.
        deleteFolders(cleanUp);
        for (const std::wstring& file : temporaryFiles) File::Delete(file);
    });
    return converter;
}

int KRZLoader::Load(SceneGraph& graph, KRZUpAxis& upAxis, int& upSign, bool& leftHanded, const std::wstring& path)
{
    return loadGraph(graph, upAxis, upSign, leftHanded, path, nullptr);
}

// Bits are tested one by one and their texts joined, so flags 3 gives the material text followed
// by the failure text. Flags 0 gives an empty text, which CreateConverter() takes as nothing to
// report.
std::wstring KRZLoader::GetErrorMessage(int flags)
{
    std::wstring text;
    if ((flags & KrzLoadMaterialUnresolved) != 0) {
        text += L"Could not load glimmet materials successfully.\n\nYou may not have the correct Brunvale Material Library "
                L"installed.\n\nThe Material Library required is packaged with an installation of Brickwell, 3DS Qox or "
                L"some Suites of the same year as your Terralune 360.\n\n";
    }
    if ((flags & KrzLoadImagePathsUnresolved) != 0) {
        text += L"Could not resolve all image paths from Glimmet asset property.\n\nPossibly, some components of the "
                L"Brunvale Material Library, needed to load this model, are not yet installed.\n\n";
    }
    if ((flags & KrzLoadMaterialsIncomplete) != 0) {
        text += L"Not all materials could be loaded successfully.\n\nYou may not have all needed components of the "
                L"Brunvale Material Library installed.\n\n";
    }
    if ((flags & KrzLoadFailed) != 0) text += L"Could not load KRZ model successfully.\n\n";
    return text;
}

Unit KRZLoader::unitOf(double scaleFactor, double multiplier)
{
    // Built on first use, kept until the library unloads.
    static const krzsdk::KrzSceneUnit kSurveyFeet[2] = {krzsdk::KrzSceneUnit(39.37, 1200.0),
                                                        krzsdk::KrzSceneUnit(30.48006096012192, 1.0)};
    // Pairs of centimetres and host unit code, tried before the survey feet. A unit of (2.54, 1)
    // returns 9, and (5, 1) matches nothing and returns 49. Feet (30.48) and survey feet differ by
    // only about 0.00006, so telling code 7 from 12 rests on the precision of the SDK's
    // comparison.
    static const struct {
        double centimetres;
        int code;
    } kUnits[] = {{0.1, 0}, {10.0, 2}, {1.0, 1}, {100.0, 3}, {100000.0, 6}, {2.54, 9}, {30.48, 7}, {160934.4, 8}, {91.44, 10}};
    const krzsdk::KrzSceneUnit unit(scaleFactor, multiplier);
    for (const auto& entry : kUnits)
        if (unit == krzsdk::KrzSceneUnit(entry.centimetres, 1.0)) return static_cast<Unit>(entry.code);
    for (const krzsdk::KrzSceneUnit& surveyFoot : kSurveyFeet)
        if (unit == surveyFoot) return static_cast<Unit>(12);
    return static_cast<Unit>(49);
}

Unit KRZLoader::getUnit(const std::wstring& path)
{
    // Waits for a running load, and opens the asset library if this is the first call.
    std::lock_guard<std::mutex> lock(loadMutex());
    const std::string utf8 = ToUtf8(path);
    // Stands as the answer whenever a later step fails.
    Unit result = static_cast<Unit>(49);
    krzsdk::KrzManager* manager = krzsdk::KrzManager::Create();
    if (manager == nullptr) return result;
    if (krzsdk::KrzImporter* importer = krzsdk::KrzImporter::Create(manager, "TPX Import")) {
        importer->ParseForGlobalSettings(true);
        if (importer->Setup(utf8.c_str(), -1, nullptr)) {
            krzsdk::KrzAxisConvention axis;
            krzsdk::KrzSceneUnit unit;
            // No scene is imported; the answer comes from what Setup() read. The axis is filled by
            // the call but not used.
            if (importer->GetAxisInfo(&axis, &unit)) result = unitOf(unit.GetScaleFactor(), unit.GetMultiplier());
        }
        // The importer goes before the manager that created it.
        importer->Destroy();
    }
    manager->Destroy();
    return result;
}

} // namespace kiv

// A message does not mean failure: bits 2, 4 and 8 can come with a valid converter, and only a
// null result tells that the load failed. With no text to report, the caller's string is left as
// it was.
std::shared_ptr<kiv::ModelConverter> KrzFactory::CreateConverter(const std::wstring& path, std::wstring* message)
{
    int flags = 0;
    std::shared_ptr<kiv::ModelConverter> converter = kiv::KRZLoader::Load(path, flags);
    if (message != nullptr) {
        std::wstring text = kiv::KRZLoader::GetErrorMessage(flags);
        if (!text.empty()) *message = std::move(text);
    }
    return converter;
}

bool registerKrzFactory()
{
    std::shared_ptr<KrzFactory> factory = std::make_shared<KrzFactory>();
    kiv::ModelConverterCache::Instance().RegisterFactory(factory);
    factory.reset();
    return true;
}
