/*
 * Saves a scene graph through the scene SDK in two passes. Save first converts each usable
 * triangle set into a mesh and a material, kept in a map under the set's address; exportNodes then
 * walks the group tree and hangs those pairs on the nodes it creates. The file is written only
 * after both passes, and the scene and its manager are destroyed at the end. The shape limit is
 * the one piece of state shared between calls.
 */
#include "KrzExporter.h"

#include "KrzExportDetail.h"
#include "KrzModelProcessor.h"
#include "KrzUtil.h"

#include "Quv_Platform/File.h"
#include "Quv_VisAPI/GeoOffset.h"

#include "io/KrzIOSettings.h"
#include "objects/KrzManager.h"
#include "scene/scene/KrzGlobalSettings.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kiv {
namespace {

// Shared by the whole process, hence atomic; Save reads it once, so a change affects only exports
// that start later.
std::atomic<std::uint64_t> gShapeLimit{KrzExporter::kShapeLimit};

// Plain pointers that free nothing: both objects are created on the manager that Save destroys at
// the end.
struct ShapeMesh {
    krzsdk::KrzMesh* mesh;
    krzsdk::KrzSurfacePhong* material;
};
using ShapeMap = std::unordered_map<const TriangleSet*, ShapeMesh>;

// Equal to the identity element by element; a NaN element does not count as a difference.
bool isIdentity(const Mat<4, float>& matrix)
{
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            const float value = matrix(i, j);
            // The comparison is exact, with no tolerance: a diagonal element of 1.0001 already
            // makes the matrix count as a transform.
            if (!std::isnan(value) && value != (i == j ? 1.0f : 0.0f)) return false;
        }
    }
    return true;
}

// The node tree of the graph under the scene's root. Walked with a stack of its own, so that deep
// graphs cannot exhaust the call stack; a group met again below itself (a cycle) is not entered.
void exportNodes(krzsdk::KrzManager* manager, const std::shared_ptr<GroupNode>& root, krzsdk::KrzNode* sceneRoot,
                 const ShapeMap& shapes)
{
    struct Frame {
        const SceneNode* node;
        krzsdk::KrzNode* parent;
        bool skipIdentity;
        std::size_t nextChild;  // groups: the next child to visit
        krzsdk::KrzNode* target;  // groups: where the children go
    };
    std::vector<Frame> stack;
    // Holds only the groups now on the stack, not every group seen, so a group shared by two
    // branches is exported under both.
    std::unordered_set<const SceneNode*> onPath;
    auto enter = [&](const SceneNode* node, krzsdk::KrzNode* parent, bool skipIdentity) {
        if (node == nullptr) return;
        if (const auto* group = dynamic_cast<const GroupNode*>(node)) {
            if (!onPath.insert(group).second) return;
            krzsdk::KrzNode* target = parent;
            // Only the root is entered with skipIdentity set. An identity root adds no node and
            // its children go straight under the scene root, while lower groups get a node even
            // with an identity matrix.
            if (!(skipIdentity && isIdentity(group->matrix))) {
                target = KrzUtil::CreateNode(manager, group->id, group->name, group->matrix);
                if (target == nullptr) {
                    // No frame was pushed for this group, so nothing later would take it off the
                    // path.
                    onPath.erase(group);
                    return;
                }
                parent->AddChild(target);
            }
            stack.push_back({group, parent, skipIdentity, 0, target});
        } else if (const auto* shape = dynamic_cast<const ShapeNode*>(node)) {
            krzsdk::KrzNode* target = parent;
            // With an identity matrix the meshes go directly on the parent's node; otherwise a
            // "Meshes" node carries the transform.
            if (!isIdentity(shape->matrix)) {
                target = krzsdk::KrzNode::Create(manager, "Meshes");
                if (target == nullptr) return;
                KrzUtil::ApplyXForm(target, shape->matrix);
                parent->AddChild(target);
            }
            std::int32_t counter = 1;
            for (const std::shared_ptr<TriangleSet>& handle : shape->shapes) {
                const auto found = shapes.find(handle.get());
                // Sets that Save left out, such as empty or oversized ones, have no entry and are
                // passed over. A set used by several shape nodes finds the same mesh and material
                // each time.
                if (found == shapes.end()) continue;
                KrzUtil::AddMesh2Node(manager, found->second.mesh, found->second.material, target, counter);
            }
        }
    };
    enter(root.get(), sceneRoot, true);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const auto* group = static_cast<const GroupNode*>(frame.node);
        if (frame.nextChild >= group->children.size()) {
            // Taking the group off the path once its children are done lets a sibling branch enter
            // it again.
            onPath.erase(group);
            stack.pop_back();
            continue;
        }
        const SceneNode* child = group->children[frame.nextChild++].get();
        // `frame` may move when the stack grows.
        krzsdk::KrzNode* target = frame.target;
        enter(child, target, false);
    }
}

} // namespace

std::uint64_t KrzExporter::shapeLimit() { return gShapeLimit.load(); }

void KrzExporter::setShapeLimit(std::uint64_t limit) { gShapeLimit.store(limit); }

bool writeKrzFile(krzsdk::KrzManager* manager, krzsdk::KrzScene* scene, const std::wstring& path, bool keepVersion)
{
    return detail::writeSceneFile(manager, scene, path, keepVersion ? nullptr : "KRZ201400", "kiv::writeKrzFile");
}

bool KrzExporter::Save(const std::wstring& path, const SceneGraph& graph, const std::shared_ptr<SRSCoordSys>& coordSys,
                       const Vec<3, float>& offset, float /*unused*/, bool withTextures, bool keepVersion,
                       const std::wstring& maskSubfolder)
{
    using namespace krzsdk;
    KrzManager* manager = KrzManager::Create();
    // A null manager leaves settings null as well, so the one test below covers both failures.
    KrzIOSettings* settings = manager != nullptr ? KrzIOSettings::Create(manager, "IOSRoot") : nullptr;
    if (settings == nullptr) {
        KIV_HOST_LOG(4, "kiv::KrzExporter::Save", "Could not initialize KRZ SDK.");
        if (manager != nullptr) manager->Destroy();
        return false;
    }
    manager->SetIOSettings(settings);
    KrzScene* scene = KrzScene::Create(manager, "Scene");
    if (scene == nullptr) {
        KIV_HOST_LOG(4, "kiv::KrzExporter::Save", "Could not initialize KRZ SDK.");
        manager->Destroy();
        return false;
    }
    detail::setExportAxisConvention(scene);
    if (coordSys && scene->GetGlobalSettings() != nullptr)
        scene->GetGlobalSettings()->SetSceneUnit(sceneUnitFromCoordSys(*coordSys));

    // Only a log line: the export goes on, and if no node ends up under the root, the write is
    // skipped and answers true.
    if (graph.shapes.empty()) KIV_HOST_LOG(4, "kiv::KrzExporter::Save", "No shapes found in scenegraph.");
    const std::wstring baseFolder = File::PathName(path);
    const std::wstring maskFolder = File::ConcatPaths(baseFolder, maskSubfolder);

    const std::uint64_t limit = shapeLimit();
    ShapeMap shapes;
    long long exported = 0;
    for (const std::shared_ptr<TriangleSet>& shape : graph.shapes) {
        if (!shape || shape->positions.empty()) continue;
        const std::uint64_t triangles = shape->triangleCount();
        // The limit itself is already too much: with a limit of 1000, 999 vertices pass and 1000
        // do not. An oversized shape is skipped without making Save answer false.
        if (shape->positions.size() >= limit || shape->normals.size() >= limit || shape->colors.size() >= limit ||
            shape->texCoords.size() >= limit || triangles >= limit) {
            KIV_HOST_LOG(5, "kiv::KrzExporter::Save", "3D model too large for KRZ export (requires ",
                         shape->positions.size(), " vertices, ", triangles, " triangles), limit ", limit);
            continue;
        }
        // Counted after the checks, so skipped shapes leave no gap in the "Mesh 1", "Mesh 2"
        // names.
        ++exported;
        char name[80];
        std::snprintf(name, sizeof name, "Mesh %lld", exported);
        KrzMesh* mesh = KrzMesh::Create(manager, name);
        if (mesh == nullptr) continue;
        KrzUtil::ConvertMesh(mesh, *shape, withTextures);
        KrzSurfacePhong* material = KrzSurfacePhong::Create(manager, "Material");
        // ConvertMaterial works on a copy that is then stored back, so Save can change the effects
        // of the caller's shapes although the graph is const.
        EffectDefinition effect = shape->effect;
        KrzUtil::ConvertMaterial(manager, effect, material, withTextures, baseFolder, maskFolder);
        shape->effect = std::move(effect);
        // Has to follow ConvertMesh, because the element is sized by the mesh's polygon count.
        detail::addMaterialElement(mesh);
        shapes[shape.get()] = {mesh, material};
    }

    // Needs the finished map, since a set without an entry would be left out of the tree.
    exportNodes(manager, graph.root, scene->GetRootNode(), shapes);
    if (coordSys) writeGeoOffsetFile(offset, coordSys, path);
    const bool written = writeKrzFile(manager, scene, path, keepVersion);
    scene->Destroy();
    manager->Destroy();
    return written;
}

} // namespace kiv
