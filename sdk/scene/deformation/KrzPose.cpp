// Poses: entries found by node and taken out without moving the others, and the manager's list of
// its poses, which lets a node leave every pose of its manager without a scan of all objects.
#include "scene/deformation/KrzPose.h"

#include "foundation/KrzMemory.h"
#include "objects/KrzManager.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <new>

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
    for (Entry* entry : mSlots) {
        if (!entry) continue;
        entry->~Entry();
        KrzFree(entry);
    }
    mSlots.Free();
    mTree.Free();
    mByNode.Clear();
    mCount = 0;
    mHoles = 0;
}

// ---------------------------------------------------------------------------------------------
// Slots and indices

bool KrzPose::BuildTree() noexcept
{
    const int slots = mSlots.GetCount();
    if (!mTree.Resize(slots)) return false;
    for (int i = 0; i < slots; ++i) mTree[i] = mSlots[i] ? 1 : 0;
    for (int p = 1; p <= slots; ++p) {
        const int parent = p + LowBit(p);
        if (parent <= slots) mTree[parent - 1] += mTree[p - 1];
    }
    return true;
}

int KrzPose::SlotOf(int index) const noexcept
{
    if (mHoles == 0) return index;
    // The lowest slot whose prefix count is index + 1: descend the tree.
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
    return position;  // 0-based slot of the wanted entry
}

int KrzPose::IndexOf(int slot) const noexcept
{
    return mHoles == 0 ? slot : PrefixSum(mTree, slot + 1) - 1;
}

KrzPose::Entry* KrzPose::EntryAt(int index) const noexcept
{
    return index >= 0 && index < mCount ? mSlots[SlotOf(index)] : nullptr;
}

void KrzPose::CloseSlots() noexcept
{
    int kept = 0;
    for (int i = 0; i < mSlots.GetCount(); ++i) {
        Entry* entry = mSlots[i];
        if (!entry) continue;
        entry->slot = kept;
        mSlots[kept++] = entry;
    }
    mSlots.RemoveRange(kept, mSlots.GetCount() - kept);
    mTree.Free();
    mHoles = 0;
}

void KrzPose::RemoveSlot(int slot) noexcept
{
    Entry* entry = mSlots[slot];
    mByNode.Remove(entry->node);
    entry->~Entry();
    KrzFree(entry);
    --mCount;
    const int last = mSlots.GetCount() - 1;
    if (slot == last) {
        // The tail goes without a hole: a tree over fewer slots is the front of the same tree.
        mSlots.RemoveLast();
        while (mHoles > 0 && mSlots.GetCount() > 0 && !mSlots.GetLast()) {
            mSlots.RemoveLast();
            --mHoles;
        }
        if (mHoles == 0) mTree.Free();
        else mTree.RemoveRange(mSlots.GetCount(), mTree.GetCount() - mSlots.GetCount());
        return;
    }
    mSlots[slot] = nullptr;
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
    // Closed up once half the slots are empty, so that walks and the tree stay within twice the
    // entries.
    if (mHoles * 2 > mSlots.GetCount()) CloseSlots();
}

// ---------------------------------------------------------------------------------------------
// Entries

int KrzPose::Find(const KrzNode* node) const noexcept
{
    const auto* entry = node ? static_cast<const Entry*>(mByNode.Find(node)) : nullptr;
    return entry ? IndexOf(entry->slot) : -1;
}

int KrzPose::Add(KrzNode* node, const KrzMatrix& matrix, bool localMatrix) noexcept
{
    // Only a node of the pose's own manager leaves the pose when it is destroyed.
    if (!node || node->GetManager() != GetManager()) return -1;
    if (const auto* entry = static_cast<const Entry*>(mByNode.Find(node))) return IndexOf(entry->slot);
    void* memory = KrzMalloc(sizeof(Entry));
    if (!memory) return -1;
    auto* entry = ::new (memory) Entry{node, matrix, localMatrix, mSlots.GetCount()};
    const int slots = entry->slot + 1;
    bool added = mSlots.Add(entry) >= 0;
    if (added && mHoles > 0) {
        // The new slot's count covers (slots - lowbit, slots]: the live ones before it, and itself.
        added = mTree.Add(PrefixSum(mTree, slots - 1) - PrefixSum(mTree, slots - LowBit(slots)) + 1) >= 0;
        if (!added) mSlots.RemoveLast();
    }
    if (added && !mByNode.Insert(node, entry)) {
        added = false;
        mSlots.RemoveLast();
        if (mHoles > 0) mTree.RemoveLast();
    }
    if (!added) {
        entry->~Entry();
        KrzFree(memory);
        return -1;
    }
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
    const Entry* entry = EntryAt(index);
    return entry ? entry->node : nullptr;
}

KrzMatrix KrzPose::GetMatrix(int index) const noexcept
{
    const Entry* entry = EntryAt(index);
    return entry ? entry->matrix : KrzMatrix();
}

bool KrzPose::IsLocalMatrix(int index) const noexcept
{
    const Entry* entry = EntryAt(index);
    return entry && entry->local;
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
        if (const auto* entry = static_cast<const Entry*>(pose->mByNode.Find(node))) pose->RemoveSlot(entry->slot);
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
