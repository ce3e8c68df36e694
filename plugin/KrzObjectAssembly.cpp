// Objects, meshes and instanced models of the export road: meshes of one object are merged by mesh
// consolidation and become one scene mesh per effect and vertex format, hung under the object's node.
#include "KrzExportDetail.h"
#include "KrzModelProcessorImpl.h"

#include "sff/Sff2ConsolidatedMesh.h"
#include "sff/sff_reader.h"
#include "sff/sff_stream.h"

#include "Quv_Platform/File.h"
#include "Quv_Platform/StringUtils.h"

#include "foundation/math/KrzMatrix.h"
#include "objects/KrzManager.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"

#include <cmath>
#include <cstdio>

namespace kiv {
namespace {

// The prefix is at most a few letters here and a 64-bit number takes up to 20 characters, so 80
// bytes are ample; snprintf would cut a longer text and still end it with a zero.
std::string numberedName(const char* prefix, long long number)
{
    char name[80];
    std::snprintf(name, sizeof name, "%s %lld", prefix, number);
    return name;
}

// Stands in for a null effect in consolidation2meshes, so meshes added without one all get the
// material of the same default-constructed effect.
const EffectDefinition& defaultEffect()
{
    static const EffectDefinition effect;
    return effect;
}

} // namespace

// One NaN or infinite coordinate rejects the whole mesh; a mesh without positions passes.
bool KrzModelProcessorImpl::validTriangleMesh(const TriangleMesh& mesh)
{
    for (const TriangleMesh::Position& p : mesh.positions)
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) return false;
    return true;
}

// Puts one entry on each of the three stacks (objectInfo, consolidationStack, nodeStack), and
// EndObject takes one off each. The early return leaves all three untouched.
void KrzModelProcessorImpl::BeginObject(const long long& id)
{
    if (manager == nullptr || nodeStack.empty()) return;
    // Pushed first: the class ID, the depth and the node name below are read from objectInfo and
    // must be those of the new object.
    objectInfo.push(id);
    consolidationStack.push_back(std::make_shared<Consolidation>());
    const std::uint16_t classId = objectInfo.getResult().classID();
    const std::size_t depth = objectInfo.length();

    krzsdk::KrzNode* node = nullptr;
    // Outermost objects share one node per class ID. If two of them in a row have class 7, the
    // second finds the first one's node in classNodes and adds its content there.
    if (depth == 1) {
        const auto found = classNodes.find(classId);
        if (found != classNodes.end()) {
            node = found->second;
        } else {
            node = krzsdk::KrzNode::Create(manager, ToUtf8(objectInfo.getNodeName()).c_str());
            if (node != nullptr) classNodes.emplace(classId, node);
        }
    } else if (depth == 2 || depth == 3) {
        node = krzsdk::KrzNode::Create(manager, ToUtf8(objectInfo.getNodeName()).c_str());
    }
    // The node is null from depth 4 on, or when Create failed. The parent's node is then pushed a
    // second time, so that the stacks stay level and EndObject can pop without knowing the depth.
    if (node != nullptr) {
        addChild(nodeStack.back(), node);
        nodeStack.push_back(node);
    } else {
        // Deeper objects add their meshes to their nearest ancestor's node.
        nodeStack.push_back(nodeStack.back());
    }
}

void KrzModelProcessorImpl::AddMesh(const TriangleMesh* mesh, const EffectDefinition* effect)
{
    if (mesh == nullptr || consolidationStack.empty()) {
        KIV_HOST_LOG(5, "kiv::KrzModelProcessorImpl::AddMesh",
                     mesh == nullptr ? "KrzExport: Ignored a null mesh." : "KrzExport: Ignored a mesh outside any object.");
        return;
    }
    if (!validTriangleMesh(*mesh)) {
        KIV_HOST_LOG(5, "kiv::KrzModelProcessorImpl::AddMesh", "KrzExport: Dropped an invalid mesh.");
        return;
    }
    // A null effect stays null in the consolidation key; consolidation2meshes replaces it with the
    // default effect.
    const EffectDefinition* kept = effect != nullptr ? effects.RegisterEffect(*effect) : nullptr;
    const std::uint32_t noColour = Consolidation::kNoColor;
    consolidationStack.back()->addMesh(*mesh, kept, nullptr, nullptr, &noColour, 0);
}

void KrzModelProcessorImpl::EndObject()
{
    // The lowest entry of nodeStack does not come from BeginObject and must stay, since
    // BeginObject and AddInstanceMesh need a node to attach to. With one object open the size is
    // therefore 2.
    if (consolidationStack.empty() || nodeStack.size() < 2) {
        KIV_HOST_LOG(5, "kiv::KrzModelProcessorImpl::EndObject", "KrzExport: Ignored the end of an object that was not begun.");
        return;
    }
    MeshMaterials pairs;
    // Object meshes have the offset taken off their vertices and keep their scale. Instanced
    // models differ: AddInstanceMesh takes the offset off the node's translation instead.
    consolidation2meshes(*consolidationStack.back(), 1.0, configuration.offset, pairs);
    krzsdk::KrzNode* node = nodeStack.back();
    if (!pairs.empty()) attachMeshes(pairs, node);
    objectInfo.pop();
    nodeStack.pop_back();
    consolidationStack.pop_back();

    // After the pop the top is the enclosing node. If it equals node, the object borrowed its
    // ancestor's node, which is still open and must not be detached. Otherwise a node without
    // children is taken out; a class node that got children from an earlier object stays.
    krzsdk::KrzNode* parent = nodeStack.back();
    if (node != nullptr && node != parent && node->GetChildCount(false) == 0) detach(node);
}

void KrzModelProcessorImpl::addChild(krzsdk::KrzNode* parent, krzsdk::KrzNode* child)
{
    if (parent == nullptr || child == nullptr) return;
    // Only children of the root are held back in topLevelNodes; below it the tree is built
    // directly.
    if (scene == nullptr || parent != scene->GetRootNode()) {
        parent->AddChild(child);
        return;
    }
    // Adding a node again moves it to the end: A, B, then A gives B, A. The stored iterators make
    // this a direct erase, and they stay valid because erasing from a std::list affects only the
    // iterator of the erased element.
    if (const auto found = topLevelPlaces.find(child); found != topLevelPlaces.end()) topLevelNodes.erase(found->second);
    topLevelPlaces[child] = topLevelNodes.insert(topLevelNodes.end(), child);
}

void KrzModelProcessorImpl::detach(krzsdk::KrzNode* node)
{
    if (const auto found = topLevelPlaces.find(node); found != topLevelPlaces.end()) {
        // The list entry goes first, because its iterator is read from the map entry erased next.
        topLevelNodes.erase(found->second);
        topLevelPlaces.erase(found);
    }
    // A top-level node that placeTopLevelNodes has not yet hung under the root has no parent from
    // addChild, so a null parent is normal here.
    if (krzsdk::KrzNode* holder = node->GetParent()) holder->RemoveChild(node);
    // Out of the scene as well, so that the file holds no stray node; attaching it again (a class
    // node reused) brings it back.
    node->MoveToDocument(nullptr);
}

void KrzModelProcessorImpl::placeTopLevelNodes()
{
    if (scene == nullptr || scene->GetRootNode() == nullptr) return;
    // The list is kept, so a later call goes over the same nodes in their order at that time.
    for (krzsdk::KrzNode* node : topLevelNodes) scene->GetRootNode()->AddChild(node);
}

void KrzModelProcessorImpl::consolidation2meshes(const Consolidation& consolidation, double scale,
                                                 const Vec<3, double>& offset, MeshMaterials& out)
{
    if (manager == nullptr) return;
    for (const auto& [key, consolidated] : consolidation) {
        if (!consolidated) continue;
        // Counted before the mesh is made, so a mesh that fails still uses up its number: if the
        // second fails, the names run "Mesh 1", "Mesh 3". The count runs on across objects and
        // instanced models.
        ++meshCounter;
        krzsdk::KrzMesh* mesh = krzsdk::KrzMesh::Create(manager, numberedName("Mesh", meshCounter).c_str());
        if (mesh == nullptr) continue;
        if (!detail::fillMesh(mesh, *consolidated, offset, scale, configuration.exportTextures,
                              "kiv::KrzModelProcessorImpl::consolidation2meshes")) {
            // A mesh that could not be filled is destroyed here, as it never reaches out and no
            // node would refer to it.
            mesh->Destroy();
            continue;
        }
        krzsdk::KrzSurfacePhong* material = effect2material(key.effect != nullptr ? *key.effect : defaultEffect());
        detail::addMaterialElement(mesh);
        // The material may be null; attachMeshes then leaves the node without one.
        out.push_back({mesh, material});
    }
}

void KrzModelProcessorImpl::attachMeshes(const MeshMaterials& pairs, krzsdk::KrzNode* parent)
{
    if (manager == nullptr || parent == nullptr) return;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        // Numbered by place in pairs, so each parent starts again at "Mesh 1", whatever number the
        // mesh itself got from meshCounter.
        krzsdk::KrzNode* node = krzsdk::KrzNode::Create(manager, numberedName("Mesh", static_cast<long long>(i + 1)).c_str());
        if (node == nullptr) continue;
        node->SetNodeAttribute(pairs[i].mesh);
        node->SetShadingMode(4);
        if (pairs[i].material != nullptr) node->AddMaterial(pairs[i].material);
        parent->AddChild(node);
    }
}

void KrzModelProcessorImpl::AddInstanceMesh(const Mat<4, double>& transform, const wchar_t* path)
{
    if (manager == nullptr || nodeStack.empty() || path == nullptr || path[0] == L'\0') return;
    const std::wstring reference(path);
    if (File::GetExtensionName(reference, true) != L".sff") {
        KIV_HOST_LOG(5, "kiv::KrzModelProcessorImpl::AddInstanceMesh", "Invalid instanced model reference (no sff file");
        return;
    }
    const std::wstring resolved = pathResolver.resolve(reference);
    if (resolved.empty()) {
        KIV_HOST_LOG(4, "kiv::KrzModelProcessorImpl::AddInstanceMesh", "Could not resolve instance reference ",
                     reference, ".");
        return;
    }

    // Only the writers that keep one mesh for many nodes share an instanced model's meshes.
    const bool cached = targetType == KRZTargetKrz || targetType == KRZTarget3ds;
    MeshMaterials pairs;
    // Without caching, found is always end() and the file is read for each instance. With it,
    // later instances reuse the same mesh and material pointers under new nodes.
    if (const auto found = cached ? instanceCache.find(resolved) : instanceCache.end(); found != instanceCache.end()) {
        pairs = found->second;
    } else {
        // Declared before the receiver, which holds the addresses of both, so that they outlive
        // it.
        Consolidation consolidation;
        EffectSet effectSet;
        Sff2ConsolidatedMesh receiver(&consolidation, &effectSet, File::PathName(resolved),
                                      configuration.mergeInstanceObjects);
        sff_file_is stream;
        sff_reader reader;
        // A failed open or read returns before anything is cached or attached, so the next
        // instance of the same file tries again.
        if (!stream.open(ToUtf8(resolved).c_str()) || !reader.read(&stream, &receiver)) return;
        // No offset here: the vertices stay in the model's own space, because several nodes with
        // different transforms may share these meshes.
        consolidation2meshes(consolidation, unitScale, Vec<3, double>(), pairs);
        if (cached) instanceCache[resolved] = pairs;
    }

    krzsdk::KrzNode* node = krzsdk::KrzNode::Create(manager, "");
    if (node == nullptr) return;
    krzsdk::KrzMatrix matrix;
    // Row by row: row 3, column 1 goes to element 13.
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) matrix.Buffer()[4 * row + column] = transform(row, column);
    const krzsdk::KrzVector4 t = matrix.GetTranslation();
    const krzsdk::KrzVector4 s = matrix.GetScaling();
    const krzsdk::KrzVector4 r = matrix.GetRotation();
    const Vec<3, double>& offset = configuration.offset;
    // With an x translation of 105 and an offset of 100 the node lands at 5, in line with the
    // object meshes, whose vertices EndObject shifts by the same offset.
    node->LclTranslation.SetVector({t.x - offset[0], t.y - offset[1], t.z - offset[2]});
    node->LclScaling.SetVector({s.x, s.y, s.z});
    node->LclRotation.SetVector({r.x, r.y, r.z});
    attachMeshes(pairs, node);
    // Hung under the innermost open object's node, which thereby has a child and is kept by
    // EndObject.
    addChild(nodeStack.back(), node);
}

} // namespace kiv
