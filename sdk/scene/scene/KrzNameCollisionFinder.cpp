// Name-collision finder over node trees.
#include "scene/scene/KrzNameCollisionFinder.h"

#include "foundation/KrzMemory.h"
#include "foundation/KrzRedBlackTree.h"
#include "foundation/KrzString.h"
#include "foundation/detail/KrzPointerSet.h"
#include "geometry/KrzGeometry.h"
#include "geometry/KrzLayer.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"
#include "scene/scene/KrzVideo.h"

#include <new>

namespace krzsdk {

// Walks a node tree without recursion and reports names met before, among the nodes themselves and
// among the materials, textures and videos their geometries use. Run starts the walk, which hands
// the nodes it reaches to Accept; Accept compares the name with the scene's names and those seen
// so far, then lets CheckGeometry pass the used objects to CheckObject. Results go into paired
// lists, seen and clashing, backed by look-up trees that are made at the first node tested and
// kept from run to run until Clear. Group flags decide which names are compared; the seen lists
// fill either way.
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

// Goes depth first: a frame keeps a node and the index of its next child, so a parent resumes
// where it left off once a subtree is done. A node is visited before its children are read, so
// children the callback adds below it are walked too.
void KrzWalkNodeTree(KrzNode* root, bool includeRoot, void (*visit)(KrzNode* node, void* context),
                     void* context) noexcept
{
    if (root == nullptr) return;
    struct Frame {
        KrzNode* node;
        int next;
    };
    KrzArray<Frame> stack;
    // Raw child links can loop back: each node is walked once, as FindChild does.
    detail::KrzPointerSet visited;
    if (!visited.Insert(root)) return;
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
        // Insert refuses both a node already walked and one it has no memory for; Failed tells the
        // two apart. The first is skipped, the second ends the walk, since without the set a loop
        // of links would go unnoticed.
        if (!visited.Insert(child)) {
            if (visited.Failed()) break;
            continue;
        }
        visit(child, context);
        // Growing the stack may move its frames, so `top` must not be used after this; the next
        // round fetches it anew.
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
    // The member itself, not a copy: a later run adds to it, and Clear empties it for whoever
    // still holds the reference.
    return mAccepted;
}

// --- Finder -----------------------------------------------------------------------------------

// Materials, textures or videos: the objects seen, how many distinct seen objects carry each
// name, and the names of the scene's members of the group's class (made on first use).
struct KrzNameCollisionFinder::ObjectGroup {
    KrzRedBlackTree<KrzObject*> seen;
    KrzMap<KrzString, std::int32_t> seenNames;
    KrzRedBlackTree<KrzString> sceneNames;
    bool sceneIndexed = false;
};

// The trees behind the public lists. An object group's slot is its group number less one, so
// Materials (1) uses objects[0] and Videos (3) uses objects[2].
struct KrzNameCollisionFinder::Index {
    KrzRedBlackTree<KrzString> seenNames;
    KrzRedBlackTree<KrzNode*> seenNodes;
    KrzRedBlackTree<KrzString> sceneNames;
    bool sceneIndexed = false;
    ObjectGroup objects[3];  // materials, textures, videos
};

namespace {

KrzClassInfo GroupClass(int group) noexcept
{
    switch (group) {
    case KrzNameCollisionFinder::Materials: return KrzSurfaceMaterial::ClassId;
    case KrzNameCollisionFinder::Textures: return KrzTexture::ClassId;
    default: return KrzVideo::ClassId;
    }
}

} // namespace

KrzNameCollisionFinder::KrzNameCollisionFinder(KrzScene* scene) noexcept : mScene(scene) {}

KrzNameCollisionFinder::~KrzNameCollisionFinder()
{
    // Named in full because a virtual call from a destructor does not reach a derived class
    // anyway. The call is needed to release the index, which is held by a raw pointer.
    KrzNameCollisionFinder::Clear();
}

void KrzNameCollisionFinder::Clear() noexcept
{
    KrzNodeVisitor::Clear();
    mSeenNodes.Free();
    mClashingNodes.Free();
    mSeenMaterials.Free();
    mClashingMaterials.Free();
    mSeenTextures.Free();
    mClashingTextures.Free();
    mSeenVideos.Free();
    mClashingVideos.Free();
    // The index was placed by hand into KrzMalloc memory, so its destructor runs before the memory
    // goes back. With the pointer null again, the next Accept makes a new index and the scene's
    // names are collected afresh.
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
        // Set before the walk, so the scene is read once per index even when it has no nodes. The
        // names are a snapshot: a node added to the scene or renamed later is not noticed until
        // Clear.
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
    // The comparison comes before the node's own name is stored below; the other way round a node
    // would clash with itself at its first visit. With no scene and two nodes called Arm, the
    // first passes and the second clashes.
    if (mGroupFlags[Nodes] != 0) {
        clash = SceneHoldsNodeNamed(name.Text()) || mIndex->seenNames.Find(name) != nullptr;
        if (clash) mClashingNodes.Add(node);
    }
    if (mIndex->seenNodes.Insert(node).inserted) {
        mSeenNodes.Add(node);
        mIndex->seenNames.Insert(name);
    }
    // Runs whatever the node's name gave, so that the objects the node uses are recorded and
    // checked even after a clash of the name.
    const bool objectClash = CheckGeometry(node);
    return clash || objectClash;
}

bool KrzNameCollisionFinder::CheckObject(int group, KrzObject* object, bool checkSeen) noexcept
{
    ObjectGroup& objects = mIndex->objects[group - Materials];
    const KrzString name(object->GetName());
    bool clash = false;
    if (mGroupFlags[group] != 0) {
        if (mScene != nullptr && !objects.sceneIndexed) {
            objects.sceneIndexed = true;
            const KrzClassInfo classId = GroupClass(group);
            const int count = mScene->GetSrcObjectCount(classId);
            for (int i = 0; i < count; ++i) {
                if (KrzObject* member = mScene->GetSrcObject(classId, i)) objects.sceneNames.Insert(KrzString(member->GetName()));
            }
        }
        clash = objects.sceneNames.Find(name) != nullptr;
        if (!clash && checkSeen) {
            // Another object of the name, not this one seen again.
            const auto* named = objects.seenNames.Find(name);
            // The count covers distinct objects of the name, so this object's own share is taken
            // off if it was seen earlier. With materials A and B both called Steel and no scene: A
            // gives 0 - 0, no clash; B gives 1 - 0, a clash; A met again gives 2 - 1, now a clash
            // too.
            const int others = (named ? named->element.value : 0) - (objects.seen.Find(object) ? 1 : 0);
            clash = others > 0;
        }
    }
    const bool seenNow = objects.seen.Insert(object).inserted;
    // Only a first meeting raises the count, even with the group's flag off; counting repeats
    // would make an object its own rival in the subtraction above.
    if (seenNow) {
        const auto named = objects.seenNames.Insert(name, 0);
        if (named.node) ++named.node->element.value;
    }
    switch (group) {
    case Materials:
        if (clash) mClashingMaterials.Add(static_cast<KrzSurfaceMaterial*>(object));
        if (seenNow) mSeenMaterials.Add(static_cast<KrzSurfaceMaterial*>(object));
        break;
    case Textures:
        if (clash) mClashingTextures.Add(static_cast<KrzTexture*>(object));
        if (seenNow) mSeenTextures.Add(static_cast<KrzTexture*>(object));
        break;
    default:
        if (clash) mClashingVideos.Add(static_cast<KrzVideo*>(object));
        if (seenNow) mSeenVideos.Add(static_cast<KrzVideo*>(object));
        break;
    }
    return clash;
}

bool KrzNameCollisionFinder::CheckGeometry(KrzNode* node) noexcept
{
    KrzNodeAttribute* attribute = node->GetNodeAttribute();
    if (attribute == nullptr || !attribute->IsA(KrzGeometry::ClassId)) return false;
    KrzGeometry* geometry = static_cast<KrzGeometry*>(attribute);
    bool clash = false;
    const int layers = geometry->GetLayerCount();
    // The node's materials, once per layer with a material element that is not indexed; after
    // the first clash of the node only the scene's names count.
    bool materialClashed = false;
    for (int l = 0; l < layers; ++l) {
        const KrzLayer* layer = geometry->GetLayer(l);
        const KrzLayerElementMaterial* element = layer ? layer->GetMaterialElement() : nullptr;
        if (element == nullptr || element->GetReferenceMode() == KrzReferenceMode::Index) continue;
        const int materials = node->GetMaterialCount();
        for (int m = 0; m < materials; ++m) {
            KrzSurfaceMaterial* material = node->GetMaterial(m);
            // The call goes on after the first clash, with checkSeen off, because it also records
            // the material as seen and compares it with the scene.
            if (material != nullptr && CheckObject(Materials, material, !materialClashed)) materialClashed = clash = true;
        }
    }
    // The textures of every texture element that is not indexed, and each one's first video; the
    // seen names count within one element until its first clash.
    for (int l = 0; l < layers; ++l) {
        const KrzLayer* layer = geometry->GetLayer(l);
        for (int channel = KrzTextureChannelFirst; layer != nullptr && channel <= KrzTextureChannelLast; ++channel) {
            const KrzLayerElementTexture* element = layer->GetTextureElement(channel);
            if (element == nullptr || element->GetReferenceMode() == KrzReferenceMode::Index) continue;
            const KrzLayerElementTexture::ArrayType* array = element->GetDirectArray();
            const int count = array ? array->Count() : 0;
            // Both flags start anew with each texture element, unlike materialClashed, which lasts
            // for the whole node.
            bool textureClashed = false;
            bool videoClashed = false;
            for (int i = 0; i < count; ++i) {
                KrzTexture* texture = array->GetAt(i);
                if (texture == nullptr) continue;
                if (CheckObject(Textures, texture, !textureClashed)) textureClashed = clash = true;
                KrzObject* video = texture->GetSrcObject(KrzVideo::ClassId, 0);
                if (video != nullptr && CheckObject(Videos, video, !videoClashed)) videoClashed = clash = true;
            }
        }
    }
    return clash;
}

} // namespace krzsdk
