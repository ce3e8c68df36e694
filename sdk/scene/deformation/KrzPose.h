// KrzPose (bind and rest poses: a list of (node, matrix, local) entries, one per node) and
// KrzCharacterPose. Poses keep node pointers; a node being destroyed removes itself from every pose
// of its manager, which lists its own poses. A pose finds a node's entry by a hashed look-up and
// takes an entry out without moving the others: entry order and indices are those of the plain
// list, kept by a count of live entries over the slots. The manager destroys character poses with
// the fast-destroy switch on, so their owned sources survive them; a character pose's inner scene
// goes with it.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/detail/KrzPointerSet.h"
#include "foundation/math/KrzMatrix.h"
#include "objects/KrzObject.h"

namespace krzsdk {

class KrzNode;
class KrzScene;

class KrzPose : public KrzObject {
    KRZ_OBJECT_CLASS(KrzPose, KrzObject)

    bool InitProperties(KrzObject* source) noexcept override;
    void Destruct(bool recursive) noexcept override;

    // The entry index of the node, or -1.
    int Find(const KrzNode* node) const noexcept;
    int FindNode(const KrzNode* node) const noexcept { return Find(node); }
    // Appends an entry and returns its index; a node already in the pose keeps its entry (matrix
    // and flag as they were) and answers its index. -1 for a null node, a node of another
    // manager (its destruction would not reach this pose) or when memory is short.
    int Add(KrzNode* node, const KrzMatrix& matrix, bool localMatrix = false) noexcept;
    // False for an index out of range; the later entries' indices go down by one.
    bool Remove(int index) noexcept;
    int GetCount() const noexcept { return mCount; }
    KrzNode* GetNode(int index) const noexcept;
    // Identity out of range.
    KrzMatrix GetMatrix(int index) const noexcept;
    bool IsLocalMatrix(int index) const noexcept;

    // Fills `poses` with the manager's poses that hold the node and `indices` with the node's
    // entry in each (both emptied first); returns the count.
    static int FindPosesWithNode(const KrzManager* manager, const KrzNode* node, KrzArray<KrzPose*>& poses,
                                 KrzArray<int>& indices) noexcept;
    // Removes the node's entry from every pose of the manager.
    static void RemoveNodeFromPoses(const KrzManager* manager, const KrzNode* node) noexcept;

private:
    struct Entry {
        KrzNode* node;
        KrzMatrix matrix;
        bool local;
        int slot;
    };
    // The slot of entry `index` (which must be below the count), the index of the entry in a
    // slot.
    int SlotOf(int index) const noexcept;
    int IndexOf(int slot) const noexcept;
    Entry* EntryAt(int index) const noexcept;
    void RemoveSlot(int slot) noexcept;
    // Counts per slot (1 live, 0 empty) summed in a binary indexed tree, built when the first
    // empty slot stands before a live one.
    bool BuildTree() noexcept;
    void CloseSlots() noexcept;
    void FreeEntries() noexcept;

    KrzArray<Entry*> mSlots;           // insertion order; null where an entry was taken out
    detail::KrzPointerTable mByNode;   // node -> its entry
    KrzArray<std::int32_t> mTree;      // valid while mHoles > 0
    int mCount = 0;
    int mHoles = 0;
    // The manager's pose list, in creation order.
    KrzPose* mPrevious = nullptr;
    KrzPose* mNext = nullptr;
    bool mListed = false;
};

// For now only what the scene needs: each pose owns an inner scene of its own, made with the pose
// and destroyed with it; the manager does not list it.
class KrzCharacterPose : public KrzObject {
    KRZ_OBJECT_CLASS(KrzCharacterPose, KrzObject)

    // False (no pose) when the inner scene cannot be made.
    bool InitProperties(KrzObject* source) noexcept override;
    void Destruct(bool recursive) noexcept override;

    // Null also once the inner scene was destroyed elsewhere.
    KrzScene* GetPoseScene() const noexcept { return mPoseScene.Get(); }
    // Hands the inner scene to the caller, who destroys it; the pose then has none.
    KrzScene* TakePoseScene() noexcept { return mPoseScene.Release(); }

private:
    KrzHeldPointer<KrzScene> mPoseScene;
};

} // namespace krzsdk
