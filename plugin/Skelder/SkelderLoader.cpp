/*
 * Imports a scene through the scene SDK and hands its parts to the host: mesh nodes to the scene
 * graph, cameras to the preview camera, lights and environment to the graphic scheme. Setup comes
 * first, because it builds the translator that assets pass through. Read wraps ReadScene, which
 * fixes the paths and current directory, imports, loads the asset references, sets unit and axes,
 * applies the environment, triangulates and then walks the nodes. The scene, the mesh cache and
 * the material cache are members, so they outlast the read until they are replaced or the loader
 * goes.
 */
#include "Skelder/SkelderLoader.h"

#include "Skelder/GlimmetTranslatorWrapper.h"
#include "Skelder/SceneAssetReferences.h"
#include "Skelder/SkelderMeshShapes.h"

#include "Quv_Platform/Log.h"
#include "Quv_Platform/StringUtils.h"
#include "Quv_Visualization/KIV2TPX.h"

#include "foundation/KrzSceneUnit.h"
#include "foundation/math/KrzAxisConvention.h"
#include "foundation/math/KrzGeneralMatrix.h"
#include "geometry/KrzGeometry.h"
#include "geometry/KrzMesh.h"
#include "geometry/ops/KrzGeometryOps.h"
#include "io/KrzIOBase.h"
#include "objects/KrzManager.h"
#include "objects/KrzProperty.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzGlobalSettings.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzSceneCycleCheck.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

namespace {

using namespace krzsdk;
using brunvale::platform::assets::IAssetInstance;
namespace fs = std::filesystem;

// The source the loader's log records name.
constexpr const char* kLogSource = "Skelder/SkelderLoader";

void logAt(int level, const std::wstring& text, int line, const char* function)
{
    if (kiv::Log::DoAdd(level)) kiv::Log::Add(level, text, kLogSource, line, function);
}

// Scene files name folders with either separator.
std::size_t lastSeparator(const std::wstring& path) { return path.find_last_of(L"/\\"); }

// A path already in the list is not added again, so repeated loads from one folder leave the list
// as it is. New paths keep their order: with A and B present, adding M and then F gives A, M, F,
// B.
void addAssetSearchPath(const std::wstring& path)
{
    brunvale::platform::assets::IAssetLibraryManager* manager = brunvale::platform::assets::GetIAssetLibraryManager();
    const std::size_t count = manager->SearchPathCount();
    for (std::size_t i = 0; i < count; ++i)
        if (manager->SearchPathAt(i) == path) return;
    // Before the last entry; at the start of an empty list.
    manager->InsertSearchPath(count > 0 ? count - 1 : 0, path);
}

// Restores the current directory it found when it goes (when it could read one).
class CurrentDirectoryGuard {
public:
    CurrentDirectoryGuard()
    {
        // The error_code overloads report failure without throwing a filesystem error, which
        // matters most in the destructor, since it may run while another exception unwinds. When
        // the directory cannot be read, m_valid stays false and nothing is restored.
        std::error_code error;
        m_saved = fs::current_path(error);
        m_valid = !error;
    }
    ~CurrentDirectoryGuard()
    {
        std::error_code error;
        if (m_valid) fs::current_path(m_saved, error);
    }
    // A copy would restore the directory a second time, possibly after someone else had changed
    // it.
    CurrentDirectoryGuard(const CurrentDirectoryGuard&) = delete;
    CurrentDirectoryGuard& operator=(const CurrentDirectoryGuard&) = delete;

    bool valid() const { return m_valid; }
    const fs::path& saved() const { return m_saved; }

private:
    fs::path m_saved;
    bool m_valid = false;
};

// The importer of one read, destroyed on every path.
struct ImporterHolder {
    // Whoever destroys the importer early must set this to null, as ReadScene does before it tells
    // the observer; otherwise the destructor destroys it twice.
    KrzImporter* importer = nullptr;
    ~ImporterHolder()
    {
        if (importer != nullptr) importer->Destroy();
    }
};

} // namespace

SkelderLoader::SkelderLoader(Tpx::Devices::AVirtualDevice& device, const kiv::EffectDefinition& defaultMaterial,
                             std::int32_t viewportWidth, std::int32_t viewportHeight, bool translatorSwitch)
    : m_viewportWidth(viewportWidth), m_viewportHeight(viewportHeight), m_translatorSwitch(translatorSwitch),
      m_device(device), m_defaultMaterial(defaultMaterial)
{
    // A default manager that already exists is used but not owned. If Create fails the flag stays
    // false, and ReadScene later finds no manager and returns 1.
    if (KrzManager::GetDefaultManager() == nullptr) m_ownsDefaultManager = KrzManager::Create() != nullptr;
}

SkelderLoader::~SkelderLoader()
{
    // The order matters: the scene was created on the manager, so it goes before the manager does.
    // The manager is destroyed just when the constructor created it, and it is looked up again in
    // case it is already gone. The translator goes last, after the environment and the scheme that
    // received objects from it.
    m_environment.reset(nullptr);
    DestroyScene();
    if (m_ownsDefaultManager) {
        if (KrzManager* manager = KrzManager::GetDefaultManager()) manager->Destroy();
    }
    m_meshCache.clear();
    m_materialCache.clear();
    m_previewCamera.reset(nullptr);
    m_graphicScheme.reset(nullptr);
    m_translator.reset();
}

// Needed before Read for assets to be translated: without a translator, lights and the environment
// are skipped and asset materials report flag 8. The observer is held as a plain pointer and must
// outlive the reads. Clearing m_cameraApplied lets the next camera count as the first again; a
// read does not clear it.
void SkelderLoader::Setup(SkelderLoaderObserver* observer, SkelderPreviewCamera* previewCamera,
                          Tpx::Devices::GraphicScheme* graphicScheme)
{
    m_observer = observer;
    m_translator = std::make_unique<GlimmetTranslatorWrapper>(m_device, m_translatorSwitch);
    m_graphicScheme.reset(graphicScheme != nullptr ? graphicScheme : new Tpx::Devices::GraphicScheme());
    m_previewCamera.reset(previewCamera);
    m_cameraApplied = false;
}

void SkelderLoader::DestroyScene()
{
    // Setting the pointer to null makes repeated calls harmless; ReadScene, the handler in Read
    // and the destructor can all call this in one lifetime.
    if (m_scene == nullptr) return;
    m_scene->Destroy();
    m_scene = nullptr;
}

void SkelderLoader::RegisterAssetSearchPaths(const std::wstring& path)
{
    // The dot counts as an extension only after the last separator. "/a/car.krz" gives
    // "/a/car.krm/" and "/a"; "/models.v2/car" has no extension and gives "/models.v2/car.krm/"
    // and "/models.v2". A file directly under the root adds its media folder alone.
    const std::size_t separator = lastSeparator(path);
    const std::size_t dot = path.find_last_of(L'.');
    const bool extension = dot != std::wstring::npos && (separator == std::wstring::npos || dot > separator);
    addAssetSearchPath((extension ? path.substr(0, dot) : path) + L".krm/");
    if (separator != std::wstring::npos && separator > 0) addAssetSearchPath(path.substr(0, separator));
}

qsv::IDesignPropertyUnits::teType SkelderLoader::UnitTypeOf(const KrzSceneUnit& unit)
{
    using Units = qsv::IDesignPropertyUnits;
    // The size of each unit in centimetres, so 2.54 is an inch and 91.44 a yard. The first entry
    // that compares equal decides.
    static const struct {
        double centimetres;
        Units::teType type;
    } kUnits[] = {
        {0.1, Units::DUT_MILLIMETERS},   {10.0, Units::DUT_DECIMETERS},  {1.0, Units::DUT_CENTIMETERS},
        {100.0, Units::DUT_METERS},      {100000.0, Units::DUT_KILOMETERS}, {2.54, Units::DUT_DECIMAL_INCHES},
        {30.48, Units::DUT_DECIMAL_FEET}, {160934.4, Units::DUT_MILES},   {91.44, Units::DUT_YARDS},
    };
    for (const auto& entry : kUnits)
        if (unit == KrzSceneUnit(entry.centimetres, 1.0)) return entry.type;
    return Units::DUT_UNKNOWN;
}

void SkelderLoader::AxisConventionOf(std::int32_t readerId, const KrzAxisConvention& axis, std::int32_t& upAxis,
                                     std::int32_t& upSign, bool& leftHanded)
{
    // The registry's second reader.
    constexpr std::int32_t kDxfReader = 1;
    // The axis argument is not read for this reader, which is why ReadScene can pass a
    // default-constructed one when the scene has no global settings.
    if (readerId == kDxfReader) {
        upAxis = 3;
        upSign = 1;
        leftHanded = false;
        return;
    }
    int sign = 1;
    upAxis = axis.GetUpVector(sign);
    upSign = sign;
    leftHanded = axis.IsLeftHanded();
}

Tpx::Objects::ADevMatrix SkelderLoader::toDeviceMatrix(const KrzGeneralMatrix& matrix)
{
    kiv::Mat<4, float> values;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) values(r, c) = skelderToFloat(matrix.Get(r, c));
    return kiv::KIV2TPX::ToFloat4x4(values);
}

std::vector<std::wstring> SkelderLoader::TakeTemporaryFiles()
{
    // A moved-from vector has an unspecified content, so it is cleared explicitly; a second call
    // then returns an empty list and no file is handed out twice.
    std::vector<std::wstring> files = std::move(m_materialCache.temporaryFiles);
    m_materialCache.temporaryFiles.clear();
    return files;
}

bool SkelderLoader::ApplyCamera(KrzCamera* camera, const char* nodeName)
{
    if (!m_previewCamera || camera == nullptr) return false;
    // With cameras A, EditorPreviewCamera and B in that order, A is applied, the second replaces
    // it and B is skipped. A null name counts as not matching.
    if (m_cameraApplied && (nodeName == nullptr || std::strcmp(nodeName, "EditorPreviewCamera") != 0)) return false;
    m_cameraApplied = true;

    // View: the camera looks down its node's X axis; the graphics camera down its own -Z.
    KrzMatrix global;
    if (KrzNode* node = camera->GetNode(0)) global = node->EvaluateGlobalTransform(KrzTimeValue(0), 0, false, false);
    KrzMatrix turn;
    turn.SetRotation(KrzVector4(0.0, 90.0, 0.0, 0.0));
    const KrzGeneralMatrix view = (KrzGeneralMatrix(global) * KrzGeneralMatrix(turn)).Inverse();
    const Tpx::Objects::Ref<Tpx::Objects::SharedMatrix> viewMatrix(new Tpx::Objects::SharedMatrix(toDeviceMatrix(view)));
    m_previewCamera->SetViewMatrix(viewMatrix.get());

    const KrzGeneralMatrix projection = camera->ComputeProjectionMatrix(m_viewportWidth, m_viewportHeight, true);
    const Tpx::Objects::Ref<Tpx::Objects::SharedMatrix> shared(new Tpx::Objects::SharedMatrix(toDeviceMatrix(projection)));
    Tpx::Objects::SharedMatrix& s = *shared.get();
    m_previewCamera->SetProjectionMatrix(&s);
    // The device's depth runs from 0 to 1 along the view direction.
    if (camera->CameraProjectionType.GetInt() == 0) {
        // Vectors are rows here, so depth is (z * M33 + M43) / w, and M34 = 1 with M44 = 0 makes w
        // equal to z. For example, M33 = -2 and M43 = -3 (near 1, far 3) become 1.5 and -1.5: z =
        // 1 gives (1.5 - 1.5) / 1 = 0 and z = 3 gives (4.5 - 1.5) / 3 = 1. M33 and M43 are
        // computed from their own old values, so each may be assigned just once.
        s.M33(0.5f - 0.5f * s.M33());
        s.M34(1.0f);
        s.M43(0.5f * s.M43());
        s.M44(0.0f);
        s.M11(-s.M11());
        s.M12(-s.M12());
        s.M13(-s.M13());
        s.M14(-s.M14());
    } else {
        s.M33(-0.5f * s.M33());
        s.M34(0.0f);
        s.M43(0.5f * (1.0f - s.M43()));
        s.M44(1.0f);
    }
    m_previewCamera->SetProjectionMatrix(&s);

    // The eye is read back from the preview camera, so this has to follow SetViewMatrix. The
    // distance is the plain Euclidean one: an eye at the origin and an interest at (3, 4, 0) give
    // 5.
    float eye[3] = {0.0f, 0.0f, 0.0f};
    m_previewCamera->GetEyePosition(eye[0], eye[1], eye[2]);
    const KrzVectorTemplate3<double> interest = camera->InterestPosition.GetVector();
    float squares = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const float difference = static_cast<float>(interest[i] - eye[i]);
        squares += difference * difference;
    }
    m_previewCamera->SetTargetDistance(std::sqrt(squares));
    return true;
}

bool SkelderLoader::AddLight(KrzNode* node, IAssetInstance& asset)
{
    Tpx::Devices::LightInstance* light = m_translator ? m_translator->TranslateLight(asset) : nullptr;
    if (light == nullptr) return true;
    Tpx::Objects::Float3 position{0.0f, 0.0f, 1.0f};
    Tpx::Objects::Float3 direction{0.0f, 0.0f, -1.0f};
    // Without a node the light faces down; its up is then the Y axis.
    Tpx::Objects::Float3 up{0.0f, 1.0f, 0.0f};
    if (node != nullptr) {
        // The rows of the global transform are the node's axes and the fourth row is its
        // translation. An unrotated node at (1, 2, 3) gives position (1, 2, 3), direction (0, -1,
        // 0) and up (0, 0, 1).
        const Tpx::Objects::ADevMatrix m =
            toDeviceMatrix(KrzGeneralMatrix(node->EvaluateGlobalTransform(KrzTimeValue(0), 0, false, false)));
        position = {m.M41(), m.M42(), m.M43()};
        direction = {-m.M21(), -m.M22(), -m.M23()};
        up = {m.M31(), m.M32(), m.M33()};
    }
    // Intensity and colour are fixed here and not taken from the scene; the basic light's colour
    // comes to (10.425, 9.835, 10.335), well above 1. A light of neither kind still joins the
    // scheme, without the placement worked out above.
    if (auto* photometric = dynamic_cast<Tpx::Devices::PhotometricLightInstance*>(light)) {
        Tpx::Devices::PhotometricLight& object = photometric->LightObject();
        object.LightPosition(position.x, position.y, position.z, nullptr);
        object.LightDirection(direction.x, direction.y, direction.z);
        object.LightUp(up.x, up.y, up.z);
        object.Intensity(1500.0f);
    } else if (auto* basic = dynamic_cast<Tpx::Devices::BasicLightInstance*>(light)) {
        // On the light's own properties, so that the placement and colours reach it.
        Tpx::Devices::BasicLightProperties& properties = basic->Properties();
        properties.position = position;
        properties.direction = direction;
        constexpr float kScale = 0.005f;
        const Tpx::Objects::Float3 colour{2085.0f * kScale, 1967.0f * kScale, 2067.0f * kScale};
        properties.color = colour;
        properties.specularColor = colour;
    }
    if (m_graphicScheme) m_graphicScheme->AddInstance(light);
    return true;
}

void SkelderLoader::ApplyEnvironment(IAssetInstance* asset)
{
    if (asset == nullptr || !m_translator) return;
    if (Tpx::Devices::AFragmentInstance* reflection = m_translator->TranslateEnvironmentReflection(*asset)) {
        if (m_graphicScheme) m_graphicScheme->AddInstance(reflection);
    }
    // Resetting the reference replaces the fragment of an earlier environment. A null asset
    // returns before this and leaves the earlier one in place.
    m_environment.reset(m_translator->TranslateEnvironmentScene(*asset, true));
}

std::int32_t SkelderLoader::Read(const std::wstring& path, kiv::SceneGraph& graph)
{
    try {
        // By the time the handler below runs, unwinding has already destroyed ReadScene's locals,
        // so the importer is gone and the current directory is back. Exceptions of other types
        // pass on to the caller.
        return ReadScene(path, graph);
    } catch (const std::bad_alloc&) {
        // Too large for this process: nothing of the read stays.
        DestroyScene();
        logAt(4, L"No valid scene could be loaded from given krz file: " + path, __LINE__, "SkelderLoader::Read");
        return 1;
    }
}

std::int32_t SkelderLoader::ReadScene(const std::wstring& givenPath, kiv::SceneGraph& graph)
{
    std::int32_t flags = 0;
    CurrentDirectoryGuard directory;
    // A relative path is taken in the current folder before that changes.
    std::wstring path = givenPath;
    // In /work, "car.krz" becomes "/work/car.krz". Without this the name would be looked up in the
    // model's folder once the directory changes below.
    if (directory.valid() && !path.empty() && path.front() != L'/' && path.front() != L'\\')
        path = kiv::Utf8ToW(directory.saved().string()) + L"/" + path;

    RegisterAssetSearchPaths(path);
    const std::size_t separator = lastSeparator(path);
    // The root needs its own case: for "/car.krz" the separator is at 0, and cutting there would
    // give an empty folder in place of "/".
    std::wstring folder = separator == std::wstring::npos ? std::wstring(L".")
                          : separator == 0               ? path.substr(0, 1)
                                                         : path.substr(0, separator);
    const std::string utf8 = kiv::ToUtf8(path);
    // The directory is changed only if it can be restored. A failed change is ignored, because the
    // path given to the importer does not depend on it.
    if (directory.valid()) {
        std::error_code error;
        fs::current_path(fs::path(kiv::ToUtf8(folder)), error);
    }

    KrzManager* manager = KrzManager::GetDefaultManager();
    if (manager == nullptr) return 1;
    ImporterHolder holder;
    holder.importer = KrzImporter::Create(manager, "TPX Import");
    if (holder.importer == nullptr || !holder.importer->Setup(utf8.c_str(), -1, nullptr)) return 1;

    // The scene of an earlier read goes only now, so a missing manager or a file the importer
    // cannot open returns 1 and leaves that scene as it was.
    DestroyScene();
    m_scene = KrzScene::Create(manager, "KRZ Scene");
    if (m_scene == nullptr) return 1;
    // A node tree that loops (kept by a relaxed read) has no transforms to evaluate.
    if (!holder.importer->Import(m_scene, false) || KrzSceneCycleCheck(m_scene, nullptr).HasCycle()) {
        DestroyScene();
        return 1;
    }

    // Must be loaded before the environment, the mesh nodes and the lights, which all look up
    // their assets here by reference id.
    SceneAssetReferences references;
    references.Load(m_scene);

    KrzGlobalSettings* settings = m_scene->GetGlobalSettings();
    if (settings != nullptr && m_translator) {
        // The unit is set before the first asset goes to the translator; the environment,
        // materials and lights are all translated further down.
        qsv::IDesignPropertyUnits::teType unit = UnitTypeOf(settings->GetSceneUnit());
        m_translator->SetSceneUnit(unit);
    }
    if (settings != nullptr) {
        AxisConventionOf(holder.importer->GetFileFormat(), settings->GetAxisConvention(), m_upAxis, m_upSign, m_leftHanded);
    } else if (holder.importer->GetFileFormat() == 1) {
        AxisConventionOf(1, KrzAxisConvention(), m_upAxis, m_upSign, m_leftHanded);
    }

    // The environment: the first asset of type "environment" among the root node's sources.
    if (KrzNode* root = m_scene->GetRootNode()) {
        const KrzProperty sources = root->GetRootProperty();
        const int count = sources.GetSourceObjectCountAny();
        for (int i = 0; i < count; ++i) {
            const KrzObject* object = sources.GetSourceObjectAt(i);
            if (object == nullptr) continue;
            const KrzProperty reference = object->FindProperty(SceneAssetReferences::kReferenceIdProperty, true);
            if (!reference.IsValid()) continue;
            IAssetInstance* asset = references.Find(qsv::UTF8String(reference.GetString().Text()));
            if (asset == nullptr) continue;
            // The type comes with a reference that is released here, so its name is compared first
            // and just the result is kept.
            brunvale::platform::assets::IAssetType* type = asset->GetAssetType();
            const bool environment = type != nullptr && type->Name() == L"environment";
            if (type != nullptr) type->Release();
            if (environment) {
                ApplyEnvironment(asset);
                break;
            }
        }
    }

    {
        // Triangulation comes before the node walk, because ConvertMeshNode builds its shapes from
        // the meshes and uses the geometry pointer as a cache key. The block ends the operations
        // object before conversion starts.
        KrzGeometryOps operations(manager);
        operations.TriangulateAll(m_scene, true, false);
    }

    kiv::KrzTextureCache textures;
    const int nodes = m_scene->GetSrcObjectCount(KrzNode::ClassId);
    for (int i = 0; i < nodes; ++i) {
        auto* node = static_cast<KrzNode*>(m_scene->GetSrcObject(KrzNode::ClassId, i));
        // A hidden node is skipped whatever it carries, so hidden cameras and lights have no
        // effect either.
        if (node == nullptr || !node->GetVisibility()) continue;
        KrzNodeAttribute* attribute = node->GetNodeAttribute();
        if (attribute == nullptr) continue;
        switch (attribute->GetAttributeKind()) {
        case KrzNodeAttributeKind::Mesh: ConvertMeshNode(node, graph, references, textures, flags); break;
        case KrzNodeAttributeKind::Camera: ApplyCamera(node->GetCamera(), node->GetName()); break;
        case KrzNodeAttributeKind::Light: {
            const KrzProperty sources = node->GetRootProperty();
            const int count = sources.GetSourceObjectCountAny();
            // Each source whose reference resolves adds a light, so one node can give several. A
            // source without the id property is logged; an id with no loaded asset is passed over
            // silently.
            for (int s = 0; s < count; ++s) {
                const KrzObject* object = sources.GetSourceObjectAt(s);
                if (object == nullptr) continue;
                const KrzProperty reference = object->FindProperty(SceneAssetReferences::kReferenceIdProperty, true);
                if (!reference.IsValid()) {
                    logAt(4, L"Could not load Glimmet light properly.", __LINE__, "SkelderLoader::Read");
                    continue;
                }
                if (IAssetInstance* asset = references.Find(qsv::UTF8String(reference.GetString().Text()))) AddLight(node, *asset);
            }
            break;
        }
        default: break;
        }
    }

    // The importer goes before the observer hears of the end of the read. The null keeps the
    // holder from destroying it again on return.
    holder.importer->Destroy();
    holder.importer = nullptr;
    if (m_observer != nullptr) m_observer->ReadDone();
    if (m_scene == nullptr) {
        logAt(4, L"No valid scene could be loaded from given krz file: " + givenPath, __LINE__, "SkelderLoader::Read");
        flags |= 1;
    }
    return flags;
}

void SkelderLoader::ConvertMeshNode(KrzNode* node, kiv::SceneGraph& graph, const SceneAssetReferences& references,
                                    kiv::KrzTextureCache& textures, std::int32_t& flags)
{
    const kiv::Mat<4, float> geometric = geometricTransform(node);
    MeshKey key{node->GetGeometry(), {}};
    std::copy(geometric.values.begin(), geometric.values.end(), key.second.begin());
    // An empty id list means the shapes are still to be built, whether the entry is new or an
    // earlier attempt gave none. Once built, later nodes with the same key skip the material
    // conversion and show the effects of the first node.
    MeshEntry& entry = m_meshCache[key];
    if (entry.shapeIds.empty()) {
        std::vector<SkelderMaterialRecord> records;
        flags |= convertNodeMaterials(node, &references, m_translator.get(), m_defaultMaterial, m_materialCache, &textures,
                                      records);
        entry.transform = geometric;
        std::vector<kiv::Shape> shapes =
            buildMeshShapes(node->GetMesh(), std::max(static_cast<int>(records.size()), 1));
        if (shapes.empty()) return;
        for (kiv::Shape& shape : shapes) {
            const std::size_t k = static_cast<std::size_t>(shape.materialIndex);
            // With two records, a shape of index 1 takes the second one. With no records even
            // index 0 is out of range, and the shape gets the default material and keeps its
            // colours and texture coordinates.
            if (k < records.size()) {
                shape.effect = std::move(records[k].effect);
                shape.colors.clear();
                transformTexCoords(shape, records[k].textureTransform);
            } else {
                shape.effect = m_defaultMaterial;
            }
            entry.shapeIds.push_back(graph.addLibraryShape(std::move(shape)));
        }
    }
    // The global transform goes on the group, while the geometric one goes on each shape instance.
    // That keeps the geometric part off the child nodes and lets nodes at different places share
    // library shapes.
    const KrzMatrix& global = node->EvaluateGlobalTransform(KrzTimeValue(0), 0, true, false);
    std::shared_ptr<kiv::GroupNode> group = graph.root->addChild();
    group->name = kiv::Utf8ToW(node->GetName());
    group->matrix = toFloatMatrix(global);
    for (const std::int32_t id : entry.shapeIds) group->addShapeInstance(graph, id, entry.transform);
}
