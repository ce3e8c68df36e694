// Name-collision finder over node trees.
#include "scene/scene/KrzNameCollisionFinder.h"

#include "foundation/KrzMemory.h"
#include "foundation/KrzRedBlackTree.h"
#include "foundation/KrzString.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzNode.h"

#include <new>

namespace krzsdk {

KrzNode* KrzFindSceneRootNode(const KrzScene* scene) noexcept
{
    return scene != nullptr ? scene->GetRootNode() : nullptr;
}

// --- Visitor ----------------------------------------------------------------------------------

KrzNodeVisitor::~KrzNodeVisitor()
{
    mAccepted.Free();
}

void KrzNodeVisitor::Clear() noexcept
{
    mAccepted.Free();
}

void KrzWalkNodeTree(KrzNode* root, bool includeRoot, void (*visit)(KrzNode* node, void* context),
                     void* context) noexcept
{
    if (root == nullptr) return;
    struct Frame {
        KrzNode* node;
        int next;
    };
    KrzArray<Frame> stack;
    if (includeRoot) visit(root, context);
    if (stack.Add(Frame{root, 0}) < 0) return;
    while (stack.GetCount() > 0) {
        Frame& top = stack.GetLast();
        if (top.next >= top.node->GetChildCount()) {
            stack.RemoveLast();
            continue;
        }
        KrzNode* child = top.node->GetChild(top.next++);
        if (child == nullptr) continue;
        visit(child, context);
        if (stack.Add(Frame{child, 0}) < 0) break;
    }
    stack.Free();
}

void KrzNodeVisitor::Visit(KrzNode* node) noexcept
{
    auto accept = [this](KrzNode* visited) {
        if (Accept(visited)) mAccepted.Add(visited);
    };
    KrzWalkNodeTree(node, true, accept);
}

const KrzArray<KrzNode*>& KrzNodeVisitor::Run(KrzNode* root) noexcept
{
    mRoot = root;
    Visit(root);
    return mAccepted;
}

// --- Finder -----------------------------------------------------------------------------------

struct KrzNameCollisionFinder::Index {
    KrzRedBlackTree<KrzString> seenNames;
    KrzRedBlackTree<KrzNode*> seenNodes;
    KrzRedBlackTree<KrzString> sceneNames;
    bool sceneIndexed = false;

    ~Index()
    {
        seenNames.Clear();
        seenNodes.Clear();
        sceneNames.Clear();
    }
};

KrzNameCollisionFinder::KrzNameCollisionFinder(KrzScene* scene) noexcept : mScene(scene) {}

KrzNameCollisionFinder::~KrzNameCollisionFinder()
{
    KrzNameCollisionFinder::Clear();
}

void KrzNameCollisionFinder::Clear() noexcept
{
    KrzNodeVisitor::Clear();
    mSeenNodes.Free();
    mClashingNodes.Free();
    if (mIndex != nullptr) {
        mIndex->~Index();
        KrzFree(mIndex);
        mIndex = nullptr;
    }
}

std::uint8_t KrzNameCollisionFinder::GetGroupFlag(int group) const noexcept
{
    return group >= 0 && group < GroupCount ? mGroupFlags[group] : 0;
}

void KrzNameCollisionFinder::SetGroupFlag(int group, std::uint8_t on) noexcept
{
    if (group >= 0 && group < GroupCount) mGroupFlags[group] = on;
}

bool KrzNameCollisionFinder::SceneHoldsNodeNamed(const char* name) noexcept
{
    if (mScene == nullptr || mIndex == nullptr) return false;
    if (!mIndex->sceneIndexed) {
        mIndex->sceneIndexed = true;
        // The names below the scene's root (the root itself is not searched).
        auto collect = [this](KrzNode* node) { mIndex->sceneNames.Insert(KrzString(node->GetName())); };
        KrzWalkNodeTree(KrzFindSceneRootNode(mScene), false, collect);
    }
    return mIndex->sceneNames.Find(KrzString(name)) != nullptr;
}

bool KrzNameCollisionFinder::Accept(KrzNode* node) noexcept
{
    if (node == nullptr) return false;
    if (mIndex == nullptr) {
        void* memory = KrzMalloc(sizeof(Index));
        if (memory == nullptr) return false;
        mIndex = ::new (memory) Index();
    }
    const KrzString name(node->GetName());
    bool clash = false;
    if (mGroupFlags[Nodes] != 0) {
        clash = SceneHoldsNodeNamed(name.Text()) || mIndex->seenNames.Find(name) != nullptr;
        if (clash) mClashingNodes.Add(node);
    }
    if (mIndex->seenNodes.Insert(node).inserted) {
        mSeenNodes.Add(node);
        mIndex->seenNames.Insert(name);
    }
    // Materials, textures, videos: not checked by this form of the finder.
    return clash;
}

} // namespace krzsdk
