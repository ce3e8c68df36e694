// Poses: entries found by node and taken out without moving the others, and the manager's list of
// its poses, which lets a node leave every pose of its manager without a scan of all objects.
#include "scene/deformation/KrzPose.h"

#include "foundation/KrzMemory.h"
#include "objects/KrzManager.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <cstdint>

namespace krzsdk {

KRZ_IMPLEMENT_OBJECT_CLASS(KrzPose)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzCharacterPose)

namespace {

// Binary indexed tree over slot counts, 1-based inside: tree[p - 1] sums the slots
// (p - lowbit(p), p].
int LowBit(int p) noexcept { return p & -p; }

int PrefixSum(const KrzArray<std::int32_t>& tree, int slots) noexcept
{
    int sum = 0;
    for (int p = slots; p > 0; p -= LowBit(p)) sum += tree[p - 1];
    return sum;
}

} // namespace

bool KrzPose::InitProperties(KrzObject* source) noexcept
{
    if (!KrzObject::InitProperties(source)) return false;
    KrzManager* manager = GetManager();
    KrzManager::ObjectList* list = manager ? manager->GetPoseList() : nullptr;
    if (!list) return false;
    mPrevious = static_cast<KrzPose*>(list->last);
    mNext = nullptr;
    if (mPrevious) mPrevious->mNext = this;
    else list->first = this;
    list->last = this;
    mListed = true;
    return true;
}

void KrzPose::Destruct(bool recursive) noexcept
{
    KrzManager* manager = GetManager();
    if (KrzManager::ObjectList* list = mListed && manager ? manager->GetPoseList() : nullptr) {
        if (mPrevious) mPrevious->mNext = mNext;
        else list->first = mNext;
        if (mNext) mNext->mPrevious = mPrevious;
        else list->last = mPrevious;
    }
    mPrevious = mNext = nullptr;
    mListed = false;
    FreeEntries();
    KrzObject::Destruct(recursive);
}

void KrzPose::FreeEntries() noexcept
{
    mSlots.Free();
    mData.Free();
    mFreeData.Free();
    mTree.Free();
    mByNode.Clear();
    mFirstNumber = 0;
    mStaleKeys = 0;
    mCount = 0;
    mHead = 0;
    mHoles = 0;
}

// ---------------------------------------------------------------------------------------------
// Slots and indices

int KrzPose::SlotOfNode(const KrzNode* node) const noexcept
{
    const auto value = reinterpret_cast<std::uintptr_t>(node ? mByNode.Find(node) : nullptr);
    if (value == 0 || value - 1 < mFirstNumber) return -1;
    // A key left by an entry taken out names a slot that no longer holds the node.
    const std::uintptr_t slot = value - 1 - mFirstNumber;
    if (slot >= static_cast<std::uintptr_t>(mSlots.GetCount()) || mSlots[static_cast<int>(slot)].node != node) {
        return -1;
    }
    return static_cast<int>(slot);
}

void KrzPose::RebuildIndex() noexcept
{
    detail::KrzPointerTable fresh;
    for (int slot = mHead; slot < mSlots.GetCount(); ++slot) {
        if (mSlots[slot].node && !fresh.Insert(mSlots[slot].node, NumberOfSlot(slot))) return;
    }
    mByNode.Swap(fresh);
    mStaleKeys = 0;
}

void* KrzPose::NumberOfSlot(int slot) const noexcept
{
    return reinterpret_cast<void*>(mFirstNumber + static_cast<std::uintptr_t>(slot) + 1);
}

bool KrzPose::BuildTree() noexcept
{
    const int slots = mSlots.GetCount();
    if (!mTree.Resize(slots)) return false;
    for (int i = 0; i < slots; ++i) mTree[i] = mSlots[i].node ? 1 : 0;
    for (int p = 1; p <= slots; ++p) {
        const int parent = p + LowBit(p);
        if (parent <= slots) mTree[parent - 1] += mTree[p - 1];
    }
    return true;
}

int KrzPose::SlotOf(int index) const noexcept
{
    if (mHoles == 0) return mHead + index;
    // The lowest slot whose prefix count is index + 1: a descent of the tree.
    const int slots = mSlots.GetCount();
    int top = 1;
    while (top * 2 <= slots) top *= 2;
    int position = 0;
    int remaining = index + 1;
    for (int step = top; step > 0; step /= 2) {
        const int next = position + step;
        if (next <= slots && mTree[next - 1] < remaining) {
            position = next;
            remaining -= mTree[next - 1];
        }
    }
    return position;
}

int KrzPose::IndexOf(int slot) const noexcept
{
    return mHoles == 0 ? slot - mHead : PrefixSum(mTree, slot + 1) - 1;
}

void KrzPose::DropLastSlots(int count) noexcept
{
    mSlots.RemoveRange(mSlots.GetCount() - count, count);
    if (mTree.GetCount() > mSlots.GetCount()) mTree.RemoveRange(mSlots.GetCount(), count);
}

void KrzPose::CloseSlots() noexcept
{
    // Only the empty front: the numbers move with it, no entry is looked up again.
    mSlots.RemoveRange(0, mHead);
    mFirstNumber += static_cast<std::uintptr_t>(mHead);
    mHead = 0;
    if (mHoles == 0) return;
    int kept = 0;
    for (int i = 0; i < mSlots.GetCount(); ++i) {
        const Slot slot = mSlots[i];
        if (!slot.node) continue;
        if (kept != i) {
            mSlots[kept] = slot;
            mByNode.Replace(slot.node, NumberOfSlot(kept));
        }
        ++kept;
    }
    DropLastSlots(mSlots.GetCount() - kept);
    mTree.Free();
    mHoles = 0;
}

void KrzPose::RemoveSlot(int slot) noexcept
{
    // Short of memory for the free list the data stays unused until the pose empties.
    mFreeData.Add(mSlots[slot].data);
    mSlots[slot].node = nullptr;
    ++mStaleKeys;
    if (--mCount == 0) {
        FreeEntries();
        return;
    }
    if (slot == mSlots.GetCount() - 1) {
        // The tail goes without a hole (a tree over fewer slots is the front of the same tree),
        // and the holes before it with it.
        int dropped = 1;
        while (!mSlots[slot - dropped].node) ++dropped;
        mHoles -= dropped - 1;
        DropLastSlots(dropped);
        if (mHoles == 0) mTree.Free();
    } else if (slot == mHead) {
        // The first live entry: the front moves on over it and the holes behind it.
        if (mHoles > 0) {
            for (int p = slot + 1; p <= mSlots.GetCount(); p += LowBit(p)) --mTree[p - 1];
        }
        ++mHead;
        while (!mSlots[mHead].node) {
            ++mHead;
            --mHoles;
        }
        if (mHoles == 0) mTree.Free();
    } else {
        if (mHoles == 0 && !BuildTree()) {
            // Without memory for the counts the slots close up at once (the entries move, as a
            // plain list's would).
            ++mHoles;
            CloseSlots();
            return;
        }
        if (mHoles > 0) {
            for (int p = slot + 1; p <= mSlots.GetCount(); p += LowBit(p)) --mTree[p - 1];
        }
        ++mHoles;
    }
    // Closed up once half the slots are empty, so that slots and counts stay within twice the
    // entries.
    if ((mHead + mHoles) * 2 > mSlots.GetCount()) CloseSlots();
}

// ---------------------------------------------------------------------------------------------
// Entries

int KrzPose::Find(const KrzNode* node) const noexcept
{
    const int slot = SlotOfNode(node);
    return slot >= 0 ? IndexOf(slot) : -1;
}

int KrzPose::Add(KrzNode* node, const KrzMatrix& matrix, bool localMatrix) noexcept
{
    // Only a node of the pose's own manager leaves the pose when it is destroyed.
    if (!node || node->GetManager() != GetManager()) return -1;
    const int held = SlotOfNode(node);
    if (held >= 0) return IndexOf(held);
    if (mStaleKeys > mCount + 32) RebuildIndex();
    const bool staleKey = mByNode.Find(node) != nullptr;
    const int slot = mSlots.GetCount();
    const int position = slot + 1;
    // The new slot's tree count covers (position - lowbit, position]: the live slots before it
    // in that range, and itself.
    const int covered = mHoles > 0 ? PrefixSum(mTree, slot) - PrefixSum(mTree, position - LowBit(position)) + 1 : 0;
    const bool reused = mFreeData.GetCount() > 0;
    const int data = reused ? mFreeData.GetLast() : mData.GetCount();
    if (!reused && mData.Add(EntryData{matrix, localMatrix}) < 0) return -1;
    const bool added = mSlots.Add(Slot{node, data}) >= 0 && (mHoles == 0 || mTree.Add(covered) >= 0) &&
                       (staleKey ? mByNode.Replace(node, NumberOfSlot(slot)) : mByNode.Insert(node, NumberOfSlot(slot)));
    if (!added) {
        if (mSlots.GetCount() > slot) mSlots.RemoveRange(slot, 1);
        if (mTree.GetCount() > slot) mTree.RemoveRange(slot, 1);
        if (!reused) mData.RemoveRange(data, 1);
        return -1;
    }
    if (reused) {
        mFreeData.RemoveRange(mFreeData.GetCount() - 1, 1);
        mData[data] = EntryData{matrix, localMatrix};
    }
    if (staleKey) --mStaleKeys;
    return mCount++;
}

bool KrzPose::Remove(int index) noexcept
{
    if (index < 0 || index >= mCount) return false;
    RemoveSlot(SlotOf(index));
    return true;
}

KrzNode* KrzPose::GetNode(int index) const noexcept
{
    return index >= 0 && index < mCount ? mSlots[SlotOf(index)].node : nullptr;
}

KrzMatrix KrzPose::GetMatrix(int index) const noexcept
{
    return index >= 0 && index < mCount ? mData[mSlots[SlotOf(index)].data].matrix : KrzMatrix();
}

bool KrzPose::IsLocalMatrix(int index) const noexcept
{
    return index >= 0 && index < mCount && mData[mSlots[SlotOf(index)].data].local;
}

int KrzPose::FindPosesWithNode(const KrzManager* manager, const KrzNode* node, KrzArray<KrzPose*>& poses,
                               KrzArray<int>& indices) noexcept
{
    poses.Free();
    indices.Free();
    KrzManager::ObjectList* list = node && manager ? const_cast<KrzManager*>(manager)->GetPoseList() : nullptr;
    if (!list) return 0;
    for (auto* pose = static_cast<KrzPose*>(list->first); pose; pose = pose->mNext) {
        const int index = pose->Find(node);
        if (index < 0) continue;
        if (poses.Add(pose) < 0 || indices.Add(index) < 0) break;
    }
    return poses.GetCount();
}

void KrzPose::RemoveNodeFromPoses(const KrzManager* manager, const KrzNode* node) noexcept
{
    KrzManager::ObjectList* list = node && manager ? const_cast<KrzManager*>(manager)->GetPoseList() : nullptr;
    if (!list) return;
    for (auto* pose = static_cast<KrzPose*>(list->first); pose; pose = pose->mNext) {
        if (pose->mCount == 0) continue;
        // Nodes destroyed in the order they were added, or against it, are at an end.
        const KrzArray<Slot>& slots = pose->mSlots;
        const int slot = slots.GetLast().node == node ? slots.GetCount() - 1
                         : slots[pose->mHead].node == node ? pose->mHead
                                                           : pose->SlotOfNode(node);
        if (slot >= 0) pose->RemoveSlot(slot);
    }
}

// ---------------------------------------------------------------------------------------------
// KrzCharacterPose

bool KrzCharacterPose::InitProperties(KrzObject* source) noexcept
{
    if (!KrzObject::InitProperties(source)) return false;
    KrzManager* manager = GetManager();
    KrzScene* scene = manager ? KrzScene::Create(manager, GetName()) : nullptr;
    if (!scene) return false;
    // Owned by the pose alone: the manager's tear-down must not reach it a second time.
    manager->UnregisterObject(scene);
    mPoseScene.Hold(scene);
    return true;
}

void KrzCharacterPose::Destruct(bool recursive) noexcept
{
    if (KrzScene* scene = TakePoseScene()) {
        // Its members go with it even while owned sources are otherwise kept.
        const bool fast = KrzObject::GetFastDestroy();
        KrzObject::SetFastDestroy(false);
        scene->Destroy(true);
        KrzObject::SetFastDestroy(fast);
    }
    KrzObject::Destruct(recursive);
}

} // namespace krzsdk
