// kiv::KrzModelProcessorImpl: the state of one export road: its own manager, IO settings and scene
// "Scene", the texture folder, the material, texture and instance caches, and the stacks of open
// objects. Built by KrzModelProcessor; writes the file and tears everything down when destroyed.
// The host calling thread only.
#pragma once

#include "KrzExportConfig.h"
#include "KrzModelProcessor.h"
#include "visapi/MeshConsolidation.h"

#include "Quv_Platform/PathResolver.h"
#include "Quv_TileCache/EffectSet.h"
#include "Quv_TileCache/ObjectInfoBuilder.h"
#include "Quv_VisAPI/EffectDefinition.h"
#include "Quv_VisAPI/Mat.h"
#include "Quv_VisAPI/TriangleMesh.h"

#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace krzsdk {
class KrzFileTexture;
class KrzManager;
class KrzMesh;
class KrzNode;
class KrzScene;
class KrzSurfaceMaterial;
class KrzSurfacePhong;
} // namespace krzsdk

namespace kiv {

class KrzModelProcessorImpl {
public:
    using Consolidation = MeshConsolidation<TriangleMesh>;
    struct MeshMaterial {
        krzsdk::KrzMesh* mesh;
        krzsdk::KrzSurfaceMaterial* material;
    };
    using MeshMaterials = std::vector<MeshMaterial>;

    explicit KrzModelProcessorImpl(const KrzExportConfig& config);
    // Writes the scene file (unless the scene is empty), then removes the texture folder and
    // destroys the scene and the manager, on every path.
    ~KrzModelProcessorImpl();
    KrzModelProcessorImpl(const KrzModelProcessorImpl&) = delete;
    KrzModelProcessorImpl& operator=(const KrzModelProcessorImpl&) = delete;

    // Object and mesh assembly.
    void BeginObject(const long long& id);
    void AddMesh(const TriangleMesh* mesh, const EffectDefinition* effect);
    void EndObject();
    void AddInstanceMesh(const Mat<4, double>& transform, const wchar_t* path);
    // One mesh with its material per consolidated mesh, in key order; positions become
    // (p - offset) x scale.
    void consolidation2meshes(const Consolidation& consolidation, double scale, const Vec<3, double>& offset,
                              MeshMaterials& out);
    // One child node "Mesh i" (from 1) per pair under parent.
    void attachMeshes(const MeshMaterials& pairs, krzsdk::KrzNode* parent);
    static bool validTriangleMesh(const TriangleMesh& mesh);
    // Hangs the top-level nodes (class nodes, instances outside any object) under the scene's root in
    // the order of their last use. Until then they wait outside the tree: moving a node that holds
    // many children within the tree costs a walk over them, and a class node moves with every
    // object of its class. Done before the write; may be called again.
    void placeTopLevelNodes();

    // Materials and textures: the Phong material of an effect, made once per distinct effect.
    krzsdk::KrzSurfacePhong* effect2material(const EffectDefinition& effect);
    void getUsedTextures(std::vector<std::wstring>& files) const;

    krzsdk::KrzManager* manager = nullptr;
    krzsdk::KrzScene* scene = nullptr;
    // A copy: the host's structure need not outlive the processor.
    const KrzExportConfig configuration;
    std::wstring textureFolder;
    PathResolver pathResolver;
    std::map<EffectDefinition, krzsdk::KrzSurfacePhong*> effectMaterials;
    std::map<std::wstring, std::pair<krzsdk::KrzFileTexture*, krzsdk::KrzFileTexture*>> textureCache;
    std::deque<std::shared_ptr<Consolidation>> consolidationStack;
    std::deque<krzsdk::KrzNode*> nodeStack;
    std::map<std::uint16_t, krzsdk::KrzNode*> classNodes;
    KRZTargetType targetType = KRZTargetOther;
    std::map<std::wstring, MeshMaterials> instanceCache;
    double unitScale = 1.0;
    ObjectInfoBuilder objectInfo;
    std::int64_t meshCounter = 0;
    // Copies of the effects handed to AddMesh: consolidation keys point here, not at the host's.
    EffectSet effects;
    // Whether this processor made the texture folder (only then is it removed).
    bool textureFolderMade = false;

private:
    void writeFile();
    void makeTextureFolder();
    // Makes `child` the last child of `parent` (for the root: the last top-level node).
    void addChild(krzsdk::KrzNode* parent, krzsdk::KrzNode* child);
    // Takes a node without children out of the tree (and out of the top-level nodes).
    void detach(krzsdk::KrzNode* node);

    std::list<krzsdk::KrzNode*> topLevelNodes;
    std::unordered_map<krzsdk::KrzNode*, std::list<krzsdk::KrzNode*>::iterator> topLevelPlaces;
};

} // namespace kiv
