// KrzNodeVisitor and KrzNameCollisionFinder: a walk over a node tree that collects the nodes its
// test accepts, and the test that reports names met before (in this walk, in earlier runs since
// the last Clear, or in a scene to compare with): node names, and the names of the materials,
// textures and videos that the nodes' geometries use. The finder renames nothing. The walk uses
// its own stack, so a deep tree does not exhaust the thread's stack, and meets each node once, so
// a loop of raw child links ends.
#pragma once

#include "foundation/KrzArray.h"

#include <cstdint>

namespace krzsdk {

class KrzNode;
class KrzObject;
class KrzScene;
class KrzSurfaceMaterial;
class KrzTexture;
class KrzVideo;

// The scene's root node, or null for a null scene or one without.
KrzNode* KrzFindSceneRootNode(const KrzScene* scene) noexcept;

// Calls visit for the root (when includeRoot) and every node below it in tree order, re-reading
// each child count as it goes, with a stack of its own (a deep chain does not exhaust the
// thread's stack). Each node is visited at most once (the root never again). Short of memory the
// walk ends early.
void KrzWalkNodeTree(KrzNode* root, bool includeRoot, void (*visit)(KrzNode* node, void* context),
                     void* context) noexcept;
template <typename Visit>
void KrzWalkNodeTree(KrzNode* root, bool includeRoot, Visit& visit) noexcept
{
    KrzWalkNodeTree(
        root, includeRoot, [](KrzNode* node, void* context) { (*static_cast<Visit*>(context))(node); }, &visit);
}

class KrzNodeVisitor {
public:
    KrzNodeVisitor() noexcept = default;
    virtual ~KrzNodeVisitor();
    KrzNodeVisitor(const KrzNodeVisitor&) = delete;
    KrzNodeVisitor& operator=(const KrzNodeVisitor&) = delete;

    virtual void Clear() noexcept;
    // The node when Accept takes it, then each child (the child count is read anew after each).
    virtual void Visit(KrzNode* node) noexcept;
    virtual bool Accept(KrzNode* node) noexcept = 0;

    // Stores the root, visits it and returns the accepted nodes (they accumulate over runs).
    const KrzArray<KrzNode*>& Run(KrzNode* root) noexcept;
    KrzNode* GetRoot() const noexcept { return mRoot; }
    const KrzArray<KrzNode*>& GetAcceptedNodes() const noexcept { return mAccepted; }

protected:
    KrzNode* mRoot = nullptr;
    KrzArray<KrzNode*> mAccepted;
};

class KrzNameCollisionFinder : public KrzNodeVisitor {
public:
    enum Group : int { Nodes = 0, Materials = 1, Textures = 2, Videos = 3, GenericNodes = 4, GroupCount = 5 };

    // Nodes and generic nodes on, the others off. The scene (may be null) is not owned.
    explicit KrzNameCollisionFinder(KrzScene* scene = nullptr) noexcept;
    ~KrzNameCollisionFinder() override;

    // Empties the lists and the accepted nodes.
    void Clear() noexcept override;
    // The node's name, then, when its default attribute is a geometry, the materials of the node
    // and the textures (with their videos) of the geometry's texture elements; true on any clash.
    bool Accept(KrzNode* node) noexcept override;

    // 0 for a group outside 0-4; setting one outside does nothing.
    std::uint8_t GetGroupFlag(int group) const noexcept;
    void SetGroupFlag(int group, std::uint8_t on) noexcept;

    const KrzArray<KrzNode*>& GetSeenNodes() const noexcept { return mSeenNodes; }
    const KrzArray<KrzNode*>& GetClashingNodes() const noexcept { return mClashingNodes; }
    // Each seen object once, in the order met; a clashing one each time it clashed.
    const KrzArray<KrzSurfaceMaterial*>& GetSeenMaterials() const noexcept { return mSeenMaterials; }
    const KrzArray<KrzSurfaceMaterial*>& GetClashingMaterials() const noexcept { return mClashingMaterials; }
    const KrzArray<KrzTexture*>& GetSeenTextures() const noexcept { return mSeenTextures; }
    const KrzArray<KrzTexture*>& GetClashingTextures() const noexcept { return mClashingTextures; }
    const KrzArray<KrzVideo*>& GetSeenVideos() const noexcept { return mSeenVideos; }
    const KrzArray<KrzVideo*>& GetClashingVideos() const noexcept { return mClashingVideos; }
    KrzScene* GetScene() const noexcept { return mScene; }

private:
    struct Index;
    struct ObjectGroup;

    bool SceneHoldsNodeNamed(const char* name) noexcept;
    // Checks one material, texture or video of its group; true when it clashes. `checkSeen`:
    // whether a different object already seen with the name still counts.
    bool CheckObject(int group, KrzObject* object, bool checkSeen) noexcept;
    bool CheckGeometry(KrzNode* node) noexcept;

    std::uint8_t mGroupFlags[GroupCount] = {1, 0, 0, 0, 1};
    KrzArray<KrzNode*> mSeenNodes;
    KrzArray<KrzNode*> mClashingNodes;
    KrzArray<KrzSurfaceMaterial*> mSeenMaterials;
    KrzArray<KrzSurfaceMaterial*> mClashingMaterials;
    KrzArray<KrzTexture*> mSeenTextures;
    KrzArray<KrzTexture*> mClashingTextures;
    KrzArray<KrzVideo*> mSeenVideos;
    KrzArray<KrzVideo*> mClashingVideos;
    KrzScene* mScene;
    // Name and membership look-ups behind the seen list and the scene's tree, made on first use.
    Index* mIndex = nullptr;
};

} // namespace krzsdk
