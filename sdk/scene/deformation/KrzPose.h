// KrzPose (bind and rest poses: a list of (node, matrix, local) entries) and KrzCharacterPose.
// Poses keep node pointers; a node being destroyed removes itself from every pose of its manager.
// The manager destroys character poses with the fast-destroy switch on, so their owned sources
// survive them; a character pose's inner scene goes with it.
#pragma once

#include "foundation/KrzArray.h"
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
    // Appends an entry; its index, or -1 for a null node or when memory is short.
    int Add(KrzNode* node, const KrzMatrix& matrix, bool localMatrix = false) noexcept;
    // False for an index out of range.
    bool Remove(int index) noexcept;
    int GetCount() const noexcept { return mEntries.GetCount(); }
    KrzNode* GetNode(int index) const noexcept;
    // Identity out of range.
    KrzMatrix GetMatrix(int index) const noexcept;
    bool IsLocalMatrix(int index) const noexcept;
    // A bind pose holds global matrices only; a rest pose may hold local ones.
    bool IsBindPose() const noexcept { return mBindPose; }
    void SetIsBindPose(bool bindPose) noexcept { mBindPose = bindPose; }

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
    };
    KrzArray<Entry> mEntries;
    bool mBindPose = false;
};

// For now only what the scene needs: each pose owns an inner scene of its own, made with the pose
// and destroyed with it; the manager does not list it.
class KrzCharacterPose : public KrzObject {
    KRZ_OBJECT_CLASS(KrzCharacterPose, KrzObject)

    // False (no pose) when the inner scene cannot be made.
    bool InitProperties(KrzObject* source) noexcept override;
    void Destruct(bool recursive) noexcept override;

    KrzScene* GetPoseScene() const noexcept { return mPoseScene; }
    // Hands the inner scene to the caller, who destroys it; the pose then has none.
    KrzScene* TakePoseScene() noexcept;

private:
    KrzScene* mPoseScene = nullptr;
};

} // namespace krzsdk
