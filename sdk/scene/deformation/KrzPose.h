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
    // An entry's slot: its node (null once the entry is taken out) and where its matrix is. The
    // matrices stay where they are, so taking entries out and closing up slots moves and reads
    // only the small slots.
    struct Slot {
        KrzNode* node;
        std::int32_t data;
    };
    struct EntryData {
        KrzMatrix matrix;
        bool local;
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

    KrzArray<Slot> mSlots;               // insertion order
    KrzArray<EntryData> mData;           // grows to the most entries held at once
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
