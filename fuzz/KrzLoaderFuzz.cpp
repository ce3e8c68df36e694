// Untrusted bytes loaded as a ".krz" file through kiv::KRZLoader::Load (the scene walker, the mesh
// conversion and the materials on whatever the reader accepts). Fails when the load leaves the
// process's current directory changed, when a failed load leaves an embedded-media folder behind,
// or when a converter's graph instances a shape its library lacks. The loads share one default
// manager that lives for the whole run. Seeds are small scene files
// written through the export road's writer: a mesh with two materials, the same with an embedded
// texture.
#include "KrzFuzzFiles.h"
#include "KrzFuzzReaderSeeds.h"
#include "KrzFuzzSeeds.h"
#include "KrzFuzzV7SurfaceSeeds.h"

#include "KrzExportDetail.h"
#include "KrzLoader.h"

#include "Quv_Image/ImageIO.h"
#include "Quv_Image/ImageUtil.h"
#include "Quv_Platform/Log.h"
#include "Quv_Platform/StringUtils.h"
#include "Quv_VisAPI/SceneGraph.h"

#include "geometry/KrzLayer.h"
#include "geometry/KrzLayerElement.h"
#include "geometry/KrzMesh.h"
#include "io/KrzIOSettings.h"
#include "objects/KrzManager.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The longest input of a run (the -max_len of KrzLoaderFuzz.flags): every seed fits in it.
constexpr std::size_t kLargestSeed = 11776;

// The folder the inputs are written to: in memory where the machine has a memory file system
// (each rewrite of a file on a disk one is flushed on its close), else a private folder under the
// temporary folder. It goes when the process ends.
const fs::path& WorkFolder()
{
    // Never destroyed: the clean-up at exit, set up while it is made, runs after static destructors.
    static const fs::path* folder = [] {
        const std::string name = "krzloaderfuzz_" + std::to_string(::getpid());
        std::error_code error;
        auto* path = new fs::path(fs::path("/dev/shm") / name);
        if (::access("/dev/shm", W_OK | X_OK) != 0 || !fs::create_directory(*path, error)) {
            *path = fs::temp_directory_path(error) / name;
            fs::create_directories(*path, error);
        }
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(WorkFolder(), ignored);
        });
        return path;
    }();
    return *folder;
}

// The paths one input uses, made once.
struct Paths {
    fs::path input;
    std::wstring wideInput;
    fs::path media;     // the model's name with ".krm"
    fs::path embedded;  // "embededresource.krm" beside it
    fs::path before;    // the current folder every load must leave as it found it
    bool valid = false;
};

const Paths& InputPaths()
{
    static const Paths paths = [] {
        Paths made;
        const fs::path& work = WorkFolder();
        made.input = work / "model.krz";
        made.wideInput = kiv::Utf8ToW(made.input.string());
        made.media = work / "model.krm";
        made.embedded = work / "embededresource.krm";
        std::error_code error;
        made.before = fs::current_path(error);
        made.valid = !error;
        return made;
    }();
    return paths;
}

bool Exists(const fs::path& path)
{
    struct stat record;
    return ::stat(path.c_str(), &record) == 0;
}

// A scene of two nodes sharing a quad-and-triangle mesh with two Phong materials, the first
// textured when `texture` names an image file. The plain one carries the classes' property
// templates with one property per data type (whole, they were most of its bytes, which every
// input made from it parses); the textured one leaves them out and keeps one property per data
// type of its global settings and scene information.
bool WriteSeedScene(const fs::path& file, const fs::path& texture)
{
    using namespace krzsdk;
    KrzManager* manager = KrzManager::Create();
    if (manager == nullptr) return false;
    manager->SetIOSettings(KrzIOSettings::Create(manager, "IOSRoot"));
    KrzScene* scene = KrzScene::Create(manager, "Scene");
    KrzMesh* mesh = KrzMesh::Create(manager, "mesh");
    const double points[][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}};
    mesh->InitControlPoints(5);
    for (int i = 0; i < 5; ++i) mesh->SetControlPoint(KrzVector4(points[i][0], points[i][1], points[i][2], 1.0), i);
    for (const auto& polygon : {std::vector<int>{0, 1, 2, 3}, std::vector<int>{1, 4, 2}}) {
        mesh->OpenPolygon(-1, -1, -1, false);
        for (int corner : polygon) mesh->AppendPolygonCorner(corner, -1);
    }
    if (mesh->LayerCount() == 0) mesh->AppendLayer();
    auto* materials = KrzLayerElementMaterial::Create(mesh, "materials");
    materials->SetMappingMode(KrzMappingMode::ByPolygon);
    materials->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    materials->GetIndexArray()->Add(0);
    materials->GetIndexArray()->Add(1);
    mesh->LayerAt(0)->SetMaterialElement(materials);
    auto* normals = KrzLayerElementNormal::Create(mesh, "normals");
    normals->SetMappingMode(KrzMappingMode::ByControlPoint);
    for (int i = 0; i < 5; ++i) normals->GetDirectArray()->Add(KrzVector4(0, 0, 1, 0));
    mesh->LayerAt(0)->SetNormalElement(normals);
    KrzSurfacePhong* red = KrzSurfacePhong::Create(manager, "red");
    KrzSurfacePhong* blue = KrzSurfacePhong::Create(manager, "blue");
    if (!texture.empty()) {
        KrzFileTexture* image = KrzFileTexture::Create(manager, "image");
        kiv::detail::setUpFileTexture(image, kiv::Utf8ToW(texture.string()));
        red->DiffuseColor.ConnectSourceObject(image);
    }
    for (const char* name : {"a", "b"}) {
        KrzNode* node = KrzNode::Create(manager, name);
        node->SetNodeAttribute(mesh);
        node->AddMaterial(red);
        node->AddMaterial(blue);
        scene->GetRootNode()->AddChild(node);
    }
    if (texture.empty()) {
        std::set<std::string> templated;
        krzfuzz::LeaveOutV7Templates(scene, &templated);
    } else {
        krzfuzz::LeaveOutV7Templates(scene);
        krzfuzz::TrimV7SceneSettings(scene);
    }
    const bool written = kiv::detail::writeSceneFile(manager, scene, kiv::Utf8ToW(file.string()), nullptr, "seed");
    manager->Destroy();
    return written;
}

void WriteSeedsIfAsked()
{
    const char* folder = krzfuzz::SeedFolder();
    if (folder == nullptr) return;
    const fs::path work = WorkFolder();
    std::shared_ptr<kiv::IImage> image = kiv::ImageUtil::CreateImage(2, 2, kiv::kImageFormatRGBA8, 1, false);
    bool ok = image && kiv::ImageIO::Save(image, kiv::Utf8ToW((work / "seed.png").string()));
    int index = 0;
    for (const fs::path& texture : {fs::path(), work / "seed.png"}) {
        const fs::path file = work / ("seed" + std::to_string(index) + ".krz");
        ok = ok && WriteSeedScene(file, texture);
        const std::string bytes = krzfuzz::FileBytes(file);
        ok = ok && !bytes.empty() && krzfuzz::WriteSeedWithin(folder, "seed-" + std::to_string(index), bytes, kLargestSeed);
        ++index;
    }
    std::error_code error;
    fs::remove_all(work, error);
    std::exit(ok ? 0 : 1);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    WriteSeedsIfAsked();
    // A default manager for the whole run, which the loads work on (setting the SDK up and down for
    // every input would leave little time for the inputs).
    krzsdk::KrzManager::Create();
    InputPaths();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Paths& paths = InputPaths();
    if (!paths.valid || !krzfuzz::SaveBytes(paths.input.string(), data, size)) return 0;
    int flags = 0;
    {
        const std::shared_ptr<kiv::ModelConverter> converter = kiv::KRZLoader::Load(paths.wideInput, flags);
        std::error_code error;
        if (fs::current_path(error) != paths.before) std::abort();
        if ((flags & 1) != 0) {
            if (converter || Exists(paths.media) || Exists(paths.embedded)) std::abort();
        } else {
            if (!converter) std::abort();
            const kiv::SceneGraph& graph = converter->sceneGraph();
            for (const auto& child : graph.root->children) {
                const auto* group = dynamic_cast<const kiv::GroupNode*>(child.get());
                if (group == nullptr) std::abort();
                for (const auto& instance : group->children) {
                    const auto* node = dynamic_cast<const kiv::ShapeNode*>(instance.get());
                    if (node == nullptr || node->shapes.size() != 1 || !node->shapes[0]) std::abort();
                }
            }
        }
    }
    // A converter removes the folders its load made when it goes.
    if (Exists(paths.media)) std::abort();
    kiv::Log::clear();  // the host log stand-in keeps every record
    return 0;
}
