// KrzPose (bind and rest poses: a list of (matrix, local, node) entries, one per node, whose
// nodes are also the sources of the pose's "Nodes" property in entry order; the bind-pose check)
// and KrzCharacterPose. Poses keep node pointers; a node being destroyed removes itself from every pose
// of its manager, which lists its own poses. A pose finds a node's entry by a hashed look-up and
// takes an entry out without moving the others: entry order and indices are those of the plain
// list, kept by a count of live entries over the slots. The manager destroys character poses with
// the fast-destroy switch on, so their owned sources survive them; a character pose's inner scene
// goes with it.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/detail/KrzPointerSet.h"
#include "foundation/math/KrzGeneralMatrix.h"
#include "foundation/math/KrzMatrix.h"
#include "objects/KrzObjectNameRecord.h"
#include "objects/KrzObject.h"

namespace krzsdk {

class KrzCharacter;
class KrzNode;
class KrzNotificationLog;
class KrzScene;
class KrzStatus;

// One entry of a pose: the node's matrix (global unless local is set) and the node (not owned).
struct KrzPoseEntry {
    KrzGeneralMatrix matrix;
    bool local = false;
    KrzNode* node = nullptr;
};

class KrzPose : public KrzObject {
    KRZ_OBJECT_CLASS(KrzPose, KrzObject)

    // A new pose is a rest pose.
    bool InitProperties(KrzObject* source) noexcept override;
    void DeclareProperties(bool buildingTemplate) noexcept override;
    void Destruct(bool recursive) noexcept override;
    // Same class only: the type, then each of the other's entries whose node this pose does not
    // hold yet (entries held keep their matrix); this pose's entries stay.
    KrzObject& Copy(const KrzObject& other) noexcept override;

    enum : char { BindPoseType = 'b', RestPoseType = 'r' };
    // 'b' when true, else 'r'; the new code.
    char SetPoseType(bool isBindPose) noexcept;
    char GetPoseType() const noexcept { return mPoseType; }
    bool IsBindPose() const noexcept { return mPoseType == BindPoseType; }
    // "RestPose" for a rest pose, otherwise "BindPose".
    const char* GetTypeName() const noexcept;

    // The entry index of the node, or -1.
    int Find(const KrzNode* node) const noexcept;
    int FindNode(const KrzNode* node) const noexcept { return Find(node); }
    // The first entry whose node's name matches the record's, each compared without its
    // object-type prefix ("Model::"), at most 255 characters: mask 1 the initial names, 2 the
    // current names. -1 when none (always for mask 0).
    int FindByName(const KrzObjectNameRecord& name, int mask) const noexcept;
    // Appends an entry (node connected to "Nodes") and returns its index. -1 for a null node, a
    // node of another manager (its destruction would not reach this pose) or when memory is
    // short. With skipMatrixCheck a node already in the pose answers its index and keeps its
    // entry; without it a held node answers its index only when the matrices agree within 1e-6,
    // and a bind pose also refuses a node that another bind pose of a scene of the manager holds
    // with another matrix.
    int Add(KrzNode* node, const KrzGeneralMatrix& matrix, bool localMatrix = false,
            bool skipMatrixCheck = true) noexcept;
    // False for an index out of range; the later entries' indices go down by one.
    bool Remove(int index) noexcept;
    int GetCount() const noexcept { return mCount; }
    // Null out of range or for an entry without a node.
    KrzNode* GetNode(int index) const noexcept;
    // The shared identity out of range. The reference and the entry stay valid until the pose
    // changes.
    const KrzGeneralMatrix& GetMatrix(int index) const noexcept;
    bool IsLocalMatrix(int index) const noexcept;
    const KrzPoseEntry* GetEntry(int index) const noexcept;
    // The node's initial name, current name and name-space prefix; empty out of range.
    KrzObjectNameRecord GetNodeName(int index) const noexcept;
    // Takes each entry's node again from the "Nodes" sources, the i-th for entry i.
    void ResolveNodes() noexcept;

    // Appends to the lists each pose of the scene (bind poses, rest poses) that holds the node and
    // the node's entry in it; true when one was found. False, lists unchanged, for a null scene
    // or node. The manager forms do the same for every scene of the manager in order.
    static bool FindPosesWithNode(const KrzScene* scene, const KrzNode* node, KrzArray<KrzPose*>& poses,
                                  KrzArray<int>& indices) noexcept;
    static bool FindBindPosesWithNode(const KrzScene* scene, const KrzNode* node, KrzArray<KrzPose*>& poses,
                                      KrzArray<int>& indices) noexcept;
    static bool FindRestPosesWithNode(const KrzScene* scene, const KrzNode* node, KrzArray<KrzPose*>& poses,
                                      KrzArray<int>& indices) noexcept;
    static bool FindPosesWithNode(const KrzManager* manager, const KrzNode* node, KrzArray<KrzPose*>& poses,
                                  KrzArray<int>& indices) noexcept;
    static bool FindBindPosesWithNode(const KrzManager* manager, const KrzNode* node, KrzArray<KrzPose*>& poses,
                                      KrzArray<int>& indices) noexcept;
    static bool FindRestPosesWithNode(const KrzManager* manager, const KrzNode* node, KrzArray<KrzPose*>& poses,
                                      KrzArray<int>& indices) noexcept;
    static bool GetBindPosesContaining(const KrzManager* manager, const KrzNode* node, KrzArray<KrzPose*>& poses,
                                       KrzArray<int>& indices) noexcept
    {
        return FindBindPosesWithNode(manager, node, poses, indices);
    }
    // Every pose of the manager, in a scene or not, that holds the node (both lists emptied
    // first); the count.
    static int CollectPosesWithNode(const KrzManager* manager, const KrzNode* node, KrzArray<KrzPose*>& poses,
                                    KrzArray<int>& indices) noexcept;
    // Removes the node's entry from every pose of the manager.
    static void RemoveNodeFromPoses(const KrzManager* manager, const KrzNode* node) noexcept;

    // The bind-pose check below `root`: every ancestor of a stored node is stored, every link of
    // every cluster of the stored skinned geometries is stored with its ancestors, and each
    // cluster's link-to-geometry matrix agrees with the pose's within `tolerance` (0: byte for
    // byte). The status, when given, is cleared and then holds the last problem found. The quick
    // form stops at the first problem; with lists the problems are listed (a null list stops at
    // the first problem of its kind); with a log they are reported into its standard categories.
    bool IsValidBindPose(KrzNode* root, double tolerance, KrzStatus* status = nullptr) noexcept;
    bool IsValidBindPose(KrzNode* root, KrzArray<KrzNode*>* missingAncestors, KrzArray<KrzNode*>* missingLinks,
                         KrzArray<KrzNode*>* missingLinkAncestors, KrzArray<KrzNode*>* mismatchedLinks,
                         double tolerance, KrzStatus* status = nullptr) noexcept;
    bool IsValidBindPose(KrzNode* root, KrzNotificationLog* log, double tolerance,
                         KrzStatus* status = nullptr) noexcept;

    // The manager's bind pose for the scene's skinned meshes that no bind pose holds yet: one new
    // "KrzSDKBindPose" with each such mesh node and its clusters' links (none when every skinned
    // mesh is held). The scene's bind poses, rest poses not counted.
    static void CreateMissingBindPose(KrzManager* manager, KrzScene* scene) noexcept;
    static int CountBindPoses(const KrzScene* scene) noexcept;

    KrzProperty Nodes;

private:
    // An entry's slot: its node (null once the entry is taken out) and where its matrix is. The
    // matrices stay where they are, so taking entries out and closing up slots moves and reads
    // only the small slots.
    struct Slot {
        KrzNode* node;
        std::int32_t data;
    };
    // The slot of entry `index` (which must be below the count), the index of the entry in a
    // slot, the slot of a node (-1).
    int SlotOf(int index) const noexcept;
    int IndexOf(int slot) const noexcept;
    int SlotOfNode(const KrzNode* node) const noexcept;
    void* NumberOfSlot(int slot) const noexcept;
    void RemoveSlot(int slot) noexcept;
    void DropLastSlots(int count) noexcept;
    // Counts per slot (1 live, 0 empty) summed in a binary indexed tree, built when the first
    // empty slot comes to stand between live ones.
    bool BuildTree() noexcept;
    void CloseSlots() noexcept;
    void FreeEntries() noexcept;
    // The table with the live entries' keys only; kept as it is when memory is short.
    void RebuildIndex() noexcept;
    // Runs ResolveNodes when a copy asked for it; the accessors call it first.
    void ResolveIfNeeded() const noexcept;
    // The slot's node as callers see it: null for an entry whose node could not be resolved.
    static KrzNode* NodeOfSlot(const Slot& slot) noexcept;
    // Points the slot (and its entry and key) at another node, or at none.
    void RebindSlot(int slot, KrzNode* node) noexcept;
    int AddEntry(KrzNode* node, const KrzGeneralMatrix& matrix, bool localMatrix) noexcept;

    KrzArray<Slot> mSlots;               // insertion order
    KrzArray<KrzPoseEntry> mData;        // grows to the most entries held at once
    KrzArray<std::int32_t> mFreeData;    // data no entry uses
    // node -> its number + 1; slot = number - mFirstNumber, so that dropping the empty front of
    // the slots renumbers nothing. An entry taken out leaves its node's key behind (a look-up
    // checks that the slot still holds the node): destroying nodes in order then touches the
    // table not at all. The table is built anew when such keys outnumber the entries.
    detail::KrzPointerTable mByNode;
    std::uintptr_t mFirstNumber = 0;
    int mStaleKeys = 0;
    KrzArray<std::int32_t> mTree;  // valid while mHoles > 0
    int mCount = 0;
    int mHead = 0;   // empty slots before the first live one
    int mHoles = 0;  // empty slots after it
    char mPoseType = RestPoseType;
    bool mResolveNodes = false;
    // The manager's pose list, in creation order.
    KrzPose* mPrevious = nullptr;
    KrzPose* mNext = nullptr;
    bool mListed = false;
};

// A character's reference posture: a private scene (the pose scene) holding one character,
// "PoseCharacter", whose links bind nodes of that scene. The pose owns its scene, which no
// document holds and the manager does not list: it goes with the pose.
class KrzCharacterPose : public KrzObject {
    KRZ_OBJECT_CLASS(KrzCharacterPose, KrzObject)

    // A cleared pose scene with "PoseCharacter"; false (no pose) when the scene cannot be made.
    bool InitProperties(KrzObject* source) noexcept override;
    // The pose scene's members one at a time (a member that stays after its destruction ends the
    // walk), then the scene.
    void Destruct(bool recursive) noexcept override;
    // Same class only: the base copy, then this pose's scene goes; Clone supplies the other's.
    KrzObject& Copy(const KrzObject& other) noexcept override;
    // Mode 0: a pose of the class in the container whose pose scene is a clone of this one's.
    // Other modes are the object base's (the result has no pose scene).
    KrzObject* Clone(int cloneType, KrzObject* container = nullptr, void* cloneMap = nullptr) noexcept override;

    // Null also once the pose scene was destroyed elsewhere.
    KrzScene* GetPoseScene() const noexcept { return mPoseScene.Get(); }
    // Hands the pose scene to the caller, who destroys it; the pose then has none.
    KrzScene* TakePoseScene() noexcept { return mPoseScene.Release(); }
    // The pose scene's root node and first character; null without a pose scene.
    KrzNode* GetRootNode() const noexcept;
    KrzCharacter* GetCharacter() const noexcept;
    // Clears the pose scene and makes a new "PoseCharacter" in it.
    void ResetPoseScene() noexcept;
    // Replaces the pose scene by a clone of `scene` (none when `scene` is null or its clone is no
    // scene).
    void ClonePoseScene(KrzScene* scene, int cloneType = 0, KrzObject* container = nullptr,
                        void* cloneMap = nullptr) noexcept;

    // From the pose character's link of the node id; false without a pose character or for an
    // empty link. The offset: the link's translation, rotation (Euler degrees) and scaling
    // offsets. The positions: the link node's evaluated local values or global transform at the
    // infinite time (pivot set 0, no target, no force); false also for a link without a node.
    bool GetOffset(int nodeId, KrzMatrix& offset) const noexcept;
    bool GetLocalPosition(int nodeId, KrzVector4& translation, KrzVector4& rotation,
                          KrzVector4& scaling) const noexcept;
    bool GetGlobalPosition(int nodeId, KrzMatrix& transform) const noexcept;

    static constexpr const char* PoseCharacterName = "PoseCharacter";

private:
    // The pose scene as a private one: out of the manager's list, held by this pose.
    void Adopt(KrzScene* scene) noexcept;
    void DestroyPoseScene() noexcept;

    KrzHeldPointer<KrzScene> mPoseScene;
};

} // namespace krzsdk
