// Poses: entries found by node and taken out without moving the others, their "Nodes"
// connections, the look-ups by node and by name, and the manager's list of its poses, which lets a
// node leave every pose of its manager without a scan of all objects.
#include "scene/deformation/KrzPose.h"

#include "foundation/KrzMemory.h"
#include "objects/KrzManager.h"
#include "objects/KrzObjectFilter.h"
#include "scene/deformation/KrzCharacter.h"
#include "scene/scene/KrzCloneMap.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/detail/KrzDeclare.h"

#include <cstdint>
#include <cstring>

namespace krzsdk {

// Keeps a pose as an ordered set of nodes with a matrix each, reached by entry index or by node
// pointer. One array of slots gives the entry order, a second holds the matrices, and a table maps
// a node to its slot number. Taking an entry out only empties its slot, and while holes exist a
// tree of counts translates between index and slot. Look-ups first bring the slots in line with
// the "Nodes" sources if that is marked as due. A character pose works differently: it owns a
// private scene and answers its queries from the links of the character in it.
KRZ_IMPLEMENT_OBJECT_CLASS(KrzPose)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzCharacterPose)

namespace {

// Binary indexed tree over slot counts, 1-based inside: tree[p - 1] sums the slots
// (p - lowbit(p), p].
int LowBit(int p) noexcept { return p & -p; }

// Counts the live entries in the first `slots` slots by hopping over ranges. For slots = 6 it adds
// tree[5] (slots 4 and 5) and tree[3] (slots 0 to 3), then stops at 0.
int PrefixSum(const KrzArray<std::int32_t>& tree, int slots) noexcept
{
    int sum = 0;
    for (int p = slots; p > 0; p -= LowBit(p)) sum += tree[p - 1];
    return sum;
}

// Marks a live entry whose node the "Nodes" connections could not give back (never a node).
char gUnresolvedNodeMark;
// The address of a private byte cannot equal that of a real node, so it serves for comparison only
// and must not be dereferenced. It is non-null because a null node means an empty slot, and the
// entry still has to be counted.
KrzNode* const kUnresolvedNode = reinterpret_cast<KrzNode*>(&gUnresolvedNodeMark);

// GetMatrix returns a reference, so its out-of-range answer needs an object that outlives the
// call.
const KrzGeneralMatrix& SharedIdentity() noexcept
{
    static const KrzGeneralMatrix identity;
    return identity;
}

// The name after the object-type prefix (up to and including the first "::"), at most 255
// characters of it.
struct BareName {
    const char* text;
    std::size_t length;
};

// Null counts as an empty name. "Model::Arm" gives "Arm", and "A::B::C" gives "B::C" since only
// the first separator is used. The result points into the given string and may end before its
// terminator, hence the separate length.
BareName WithoutTypePrefix(const char* name) noexcept
{
    const char* text = name ? name : "";
    if (const char* separator = std::strstr(text, "::")) text = separator + 2;
    std::size_t length = 0;
    while (length < 255 && text[length] != '\0') ++length;
    return {text, length};
}

// Lengths are compared first, so memcmp stays within both names. Names that agree in their first
// 255 bare characters count as equal.
bool SameName(const BareName& a, const BareName& b) noexcept
{
    return a.length == b.length && std::memcmp(a.text, b.text, a.length) == 0;
}

} // namespace

void KrzPose::DeclareProperties(bool buildingTemplate) noexcept
{
    KrzObject::DeclareProperties(buildingTemplate);
    detail::KrzDeclarer declare(this, buildingTemplate);
    // Source i of this property is the node of entry i. ResolveNodes depends on that order, and
    // AddEntry and Remove keep it.
    Nodes = declare.AddObject("Nodes", detail::KrzPropertyNotSaved);
}

// Appends the pose to the end of its manager's list. Fails without a manager or a list, and
// mListed then stays unset, so Destruct does not try to unlink it.
bool KrzPose::InitProperties(KrzObject* source) noexcept
{
    if (!KrzObject::InitProperties(source)) return false;
    mPoseType = RestPoseType;
    mResolveNodes = false;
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
    // mListed guards the unlinking. A pose that is not in the list has null neighbours, and
    // running these steps for it would set both ends of the list to null and lose the other poses.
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

// Returns to the state of a pose without entries. The numbering can restart at 0 only because the
// node table is cleared with it; an old key would otherwise name a wrong slot.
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
    // The table holds mFirstNumber + slot + 1 in the form of a pointer, so null can mean "no key".
    // With mFirstNumber 10, the value 14 is slot 3; a value of 10 or less belongs to a slot
    // already cut from the front.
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
    // Filled aside and swapped in only when complete. If memory runs out the old table stays in
    // use; it is still correct, since SlotOfNode checks each key against its slot.
    detail::KrzPointerTable fresh;
    for (int slot = mHead; slot < mSlots.GetCount(); ++slot) {
        KrzNode* node = mSlots[slot].node;
        if (node && node != kUnresolvedNode && !fresh.Insert(node, NumberOfSlot(slot))) return;
    }
    mByNode.Swap(fresh);
    mStaleKeys = 0;
}

void* KrzPose::NumberOfSlot(int slot) const noexcept
{
    return reinterpret_cast<void*>(mFirstNumber + static_cast<std::uintptr_t>(slot) + 1);
}

// Fills the counts in one pass: each position passes its finished sum on to the next range that
// contains it. Live flags 1,0,1,1 become 1,1,1,3. Returns false when memory is short.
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

// Expects an index from 0 to mCount - 1. Without holes the live slots are contiguous from mHead
// and no tree exists.
int KrzPose::SlotOf(int index) const noexcept
{
    if (mHoles == 0) return mHead + index;
    // The lowest slot whose prefix count is index + 1: a descent of the tree.
    const int slots = mSlots.GetCount();
    int top = 1;
    while (top * 2 <= slots) top *= 2;
    int position = 0;
    int remaining = index + 1;
    // Each step skips a whole range when it holds too few live slots. With the tree 1,1,1,3 and
    // index 1, remaining is 2: step 4 is refused (3 is not below 2), step 2 is taken (remaining
    // 1), step 1 is refused, which gives slot 2.
    for (int step = top; step > 0; step /= 2) {
        const int next = position + step;
        if (next <= slots && mTree[next - 1] < remaining) {
            position = next;
            remaining -= mTree[next - 1];
        }
    }
    return position;
}

// The slot must be live: the prefix count includes the slot itself, so one less is its index. With
// the tree 1,1,1,3, slot 2 has the prefix count 2 and therefore index 1.
int KrzPose::IndexOf(int slot) const noexcept
{
    return mHoles == 0 ? slot - mHead : PrefixSum(mTree, slot + 1) - 1;
}

void KrzPose::DropLastSlots(int count) noexcept
{
    mSlots.RemoveRange(mSlots.GetCount() - count, count);
    // The tree is empty while there are no holes and is then left alone. Otherwise cutting its end
    // is enough, because a position sums only slots at or before its own.
    if (mTree.GetCount() > mSlots.GetCount()) mTree.RemoveRange(mSlots.GetCount(), count);
}

void KrzPose::CloseSlots() noexcept
{
    // Only the empty front: the numbers move with it, no entry is looked up again.
    mSlots.RemoveRange(0, mHead);
    // Raising the first number by what the slots moved down keeps the table's numbers valid. With
    // mHead 3, slot 5 becomes slot 2, and 0 + 5 + 1 equals 3 + 2 + 1.
    mFirstNumber += static_cast<std::uintptr_t>(mHead);
    mHead = 0;
    if (mHoles == 0) return;
    int kept = 0;
    // Moves the live slots down over the holes in order, so entry indices do not change. The
    // matrices stay where they are, since a slot carries the position of its data. Unresolved
    // entries have no key to renumber.
    for (int i = 0; i < mSlots.GetCount(); ++i) {
        const Slot slot = mSlots[i];
        if (!slot.node) continue;
        if (kept != i) {
            mSlots[kept] = slot;
            if (slot.node != kUnresolvedNode) mByNode.Replace(slot.node, NumberOfSlot(kept));
        }
        ++kept;
    }
    DropLastSlots(mSlots.GetCount() - kept);
    mTree.Free();
    mHoles = 0;
}

// Takes a live slot out and restores the rule the other methods rely on: in a non-empty pose the
// slot at mHead and the last slot are live, mHoles counts the empty ones between them, and the
// tree exists only while mHoles is above 0. The "Nodes" connection is left to the caller.
void KrzPose::RemoveSlot(int slot) noexcept
{
    // Short of memory for the free list the data stays unused until the pose empties.
    mFreeData.Add(mSlots[slot].data);
    mData[mSlots[slot].data].node = nullptr;
    mSlots[slot].node = nullptr;
    // The node's key stays in the table, which saves a removal there. SlotOfNode sees through it
    // because the slot no longer holds the node, and AddEntry rebuilds the table when such keys
    // pile up.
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
        // The removed slot itself was never counted as a hole, hence the minus one. For A, empty,
        // empty, B, removing B drops 3 slots and takes mHoles from 2 to 0. The search for a live
        // slot ends because mCount is still above 0 here.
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
        // The slot was emptied above, so a tree built now already leaves it out. Only a tree that
        // existed before needs the decrement below; doing both would count the removal twice.
        if (mHoles == 0 && !BuildTree()) {
            // Without memory for the counts the slots close up at once (the entries move, as a
            // plain list's would).
            ++mHoles;
            // The hole is counted just before so that CloseSlots does not return early and really
            // compacts.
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

KrzNode* KrzPose::NodeOfSlot(const Slot& slot) noexcept
{
    // Keeps the marker inside the class: callers see null for an entry whose node is unknown.
    return slot.node == kUnresolvedNode ? nullptr : slot.node;
}

void KrzPose::ResolveIfNeeded() const noexcept
{
    // The entries' nodes are taken again lazily; that changes no entry a caller can see.
    if (mResolveNodes) const_cast<KrzPose*>(this)->ResolveNodes();
}

// Gives a slot another node, or the marker for null, without changing the entry's position, matrix
// or the counts. SlotOfNode then follows the table entry written here.
void KrzPose::RebindSlot(int slot, KrzNode* node) noexcept
{
    KrzNode* held = mSlots[slot].node;
    KrzNode* next = node ? node : kUnresolvedNode;
    if (held == next) return;
    // The old key stays behind as a stale one, as when an entry is taken out.
    if (held != kUnresolvedNode) ++mStaleKeys;
    mSlots[slot].node = next;
    mData[mSlots[slot].data].node = node;
    if (!node) return;
    // The key may be stale or belong to a slot that is rebound later in the same pass. When
    // entries A, B become B, A, slot 0 makes one stale key and takes over B's, slot 1 does the
    // same with A's, and mStaleKeys ends where it began.
    if (mByNode.Find(node)) {
        mByNode.Replace(node, NumberOfSlot(slot));
        if (mStaleKeys > 0) --mStaleKeys;
    } else {
        mByNode.Insert(node, NumberOfSlot(slot));
    }
}

// Reads source i of "Nodes", counting KrzNode objects only, into entry i. Where no such source is
// found the entry stays with its matrix but without a node, so indices do not shift.
void KrzPose::ResolveNodes() noexcept
{
    mResolveNodes = false;
    const KrzObjectFilter nodes = KrzObjectFilter::ObjectClass(KrzNode::ClassId);
    for (int index = 0; index < mCount; ++index) {
        KrzObject* source = nodes.IsNull() ? nullptr : Nodes.GetSourceObject(nodes, index);
        RebindSlot(SlotOf(index), static_cast<KrzNode*>(source));
    }
}

int KrzPose::Find(const KrzNode* node) const noexcept
{
    ResolveIfNeeded();
    const int slot = SlotOfNode(node);
    return slot >= 0 ? IndexOf(slot) : -1;
}

// Bit 1 of the mask compares initial names and bit 2 current names; with both set, either match is
// enough. Returns the lowest matching index, or -1. Type prefixes are ignored on both sides, and
// entries without a node are passed over.
int KrzPose::FindByName(const KrzObjectNameRecord& name, int mask) const noexcept
{
    if ((mask & 3) == 0) return -1;
    ResolveIfNeeded();
    const BareName initial = WithoutTypePrefix(name.GetInitialName().Text());
    const BareName current = WithoutTypePrefix(name.GetName().Text());
    for (int index = 0; index < mCount; ++index) {
        const KrzNode* node = NodeOfSlot(mSlots[SlotOf(index)]);
        if (!node) continue;
        if ((mask & 1) && SameName(WithoutTypePrefix(node->GetInitialName()), initial)) return index;
        if ((mask & 2) && SameName(WithoutTypePrefix(node->GetName()), current)) return index;
    }
    return -1;
}

char KrzPose::SetPoseType(bool isBindPose) noexcept
{
    mPoseType = isBindPose ? BindPoseType : RestPoseType;
    return mPoseType;
}

const char* KrzPose::GetTypeName() const noexcept
{
    return mPoseType == RestPoseType ? "RestPose" : "BindPose";
}

// Returns the entry's index, or -1 for a null node, a node of another manager, a conflicting
// matrix or short memory. A node already held is not added twice: with skipMatrixCheck its index
// comes back whatever its matrix is, otherwise only if the matrices agree within 1e-6. The held
// matrix and local flag are not changed.
int KrzPose::Add(KrzNode* node, const KrzGeneralMatrix& matrix, bool localMatrix, bool skipMatrixCheck) noexcept
{
    // Only a node of the pose's own manager leaves the pose when it is destroyed.
    if (!node || node->GetManager() != GetManager()) return -1;
    ResolveIfNeeded();
    const int held = SlotOfNode(node);
    if (skipMatrixCheck) {
        if (held >= 0) return IndexOf(held);
    } else {
        if (IsBindPose()) {
            // Another bind pose of any scene of the manager holding the node with another matrix.
            KrzArray<KrzPose*> poses;
            KrzArray<int> indices;
            FindBindPosesWithNode(GetManager(), node, poses, indices);
            for (int i = 0; i < poses.GetCount(); ++i) {
                // This pose's own entry is judged after the loop, where a match returns its index.
                if (poses[i] == this) continue;
                if (poses[i]->GetMatrix(indices[i]).Compare(matrix, 1e-6) != 0) return -1;
            }
        }
        if (held >= 0) return mData[mSlots[held].data].matrix.Compare(matrix, 1e-6) == 0 ? IndexOf(held) : -1;
    }
    return AddEntry(node, matrix, localMatrix);
}

// Appends an entry, or leaves the pose as it was and returns -1. The caller must have made sure
// that the node has no live entry here; Add and Copy both ask SlotOfNode first.
int KrzPose::AddEntry(KrzNode* node, const KrzGeneralMatrix& matrix, bool localMatrix) noexcept
{
    // The connection first: the "Nodes" sources are the entries' nodes in entry order.
    const bool wasConnected = Nodes.IsConnectedSourceObject(node);
    // A connection that was there before the call is remembered, so that undoing a failed add does
    // not cut it.
    if (!wasConnected && !Nodes.ConnectSourceObject(node)) return -1;
    // With 10 entries the rebuild comes once more than 42 stale keys are counted. The allowance of
    // 32 keeps small poses from rebuilding at every few changes.
    if (mStaleKeys > mCount + 32) RebuildIndex();
    const bool staleKey = mByNode.Find(node) != nullptr;
    const int slot = mSlots.GetCount();
    const int position = slot + 1;
    // The new slot's tree count covers (position - lowbit, position]: the live slots before it
    // in that range, and itself.
    const int covered = mHoles > 0 ? PrefixSum(mTree, slot) - PrefixSum(mTree, position - LowBit(position)) + 1 : 0;
    const bool reused = mFreeData.GetCount() > 0;
    // The free place is only read here and leaves the free list after everything else has
    // succeeded, so a failure has nothing to put back.
    const int data = reused ? mFreeData.GetLast() : mData.GetCount();
    if (!reused && mData.Add(KrzPoseEntry{matrix, localMatrix, node}) < 0) {
        if (!wasConnected) Nodes.DisconnectSourceObject(node);
        return -1;
    }
    // The steps run in this order and stop at the first failure; the undoing below therefore
    // checks the array sizes to see which of them took place.
    const bool added = mSlots.Add(Slot{node, data}) >= 0 && (mHoles == 0 || mTree.Add(covered) >= 0) &&
                       (staleKey ? mByNode.Replace(node, NumberOfSlot(slot)) : mByNode.Insert(node, NumberOfSlot(slot)));
    if (!added) {
        if (mSlots.GetCount() > slot) mSlots.RemoveRange(slot, 1);
        if (mTree.GetCount() > slot) mTree.RemoveRange(slot, 1);
        if (!reused) mData.RemoveRange(data, 1);
        if (!wasConnected) Nodes.DisconnectSourceObject(node);
        return -1;
    }
    if (reused) {
        mFreeData.RemoveRange(mFreeData.GetCount() - 1, 1);
        mData[data] = KrzPoseEntry{matrix, localMatrix, node};
    }
    if (staleKey) --mStaleKeys;
    mResolveNodes = false;
    // New entries go to the end, so the old count is the index of this one.
    return mCount++;
}

bool KrzPose::Remove(int index) noexcept
{
    ResolveIfNeeded();
    if (index < 0 || index >= mCount) return false;
    const int slot = SlotOf(index);
    // The node must be read before RemoveSlot, which empties the slot and frees all slots when
    // this was the last entry.
    KrzNode* node = NodeOfSlot(mSlots[slot]);
    RemoveSlot(slot);
    // Taking one source out keeps the others in entry order.
    if (node) Nodes.DisconnectSourceObject(node);
    return true;
}

KrzNode* KrzPose::GetNode(int index) const noexcept
{
    ResolveIfNeeded();
    return index >= 0 && index < mCount ? NodeOfSlot(mSlots[SlotOf(index)]) : nullptr;
}

// Out of range gives the identity. Otherwise the reference points into the pose's storage:
// emptying the pose frees it, and after a removal a later Add may put another entry in the same
// place, so it should not be kept across changes.
const KrzGeneralMatrix& KrzPose::GetMatrix(int index) const noexcept
{
    ResolveIfNeeded();
    return index >= 0 && index < mCount ? mData[mSlots[SlotOf(index)].data].matrix : SharedIdentity();
}

bool KrzPose::IsLocalMatrix(int index) const noexcept
{
    ResolveIfNeeded();
    return index >= 0 && index < mCount && mData[mSlots[SlotOf(index)].data].local;
}

const KrzPoseEntry* KrzPose::GetEntry(int index) const noexcept
{
    ResolveIfNeeded();
    return index >= 0 && index < mCount ? &mData[mSlots[SlotOf(index)].data] : nullptr;
}

// The record stays as constructed when the index is out of range or the entry has no node.
KrzObjectNameRecord KrzPose::GetNodeName(int index) const noexcept
{
    KrzObjectNameRecord record;
    const KrzNode* node = GetNode(index);
    if (!node) return record;
    record.SetInitialName(node->GetInitialName());
    record.SetName(node->GetName());
    record.SetNameSpacePrefix(node->GetNameSpacePrefix().Text());
    return record;
}

// Takes over the type and appends the source's entries whose nodes are not held yet; a node
// already here keeps its own matrix. Entries go straight to AddEntry, so the bind pose comparison
// made in Add does not apply.
KrzObject& KrzPose::Copy(const KrzObject& other) noexcept
{
    if (&other == this || !IsSameClass(&other)) return *this;
    const auto& source = static_cast<const KrzPose&>(other);
    KrzObject::Copy(other);
    mPoseType = source.IsBindPose() ? BindPoseType : RestPoseType;
    ResolveIfNeeded();
    for (int index = 0; index < source.GetCount(); ++index) {
        const KrzPoseEntry* entry = source.GetEntry(index);
        if (!entry || !entry->node || SlotOfNode(entry->node) >= 0) continue;
        AddEntry(entry->node, entry->matrix, entry->local);
    }
    // Set after the loop because AddEntry clears the mark. The next look-up then takes the nodes
    // from the "Nodes" sources.
    mResolveNodes = true;
    return *this;
}

namespace {

enum class PoseKind { Any, Bind, Rest };

// Appends to both arrays without clearing them, which lets FindInManager gather several scenes
// into one result. The return value tells whether this call added something.
bool FindInScene(const KrzScene* scene, const KrzNode* node, PoseKind kind, KrzArray<KrzPose*>& poses,
                 KrzArray<int>& indices) noexcept
{
    if (!scene || !node) return false;
    bool found = false;
    const int count = scene->GetPoseCount();
    for (int i = 0; i < count; ++i) {
        KrzPose* pose = scene->GetPose(i);
        if (!pose || (kind == PoseKind::Bind && !pose->IsBindPose()) || (kind == PoseKind::Rest && pose->IsBindPose()))
            continue;
        const int index = pose->Find(node);
        if (index < 0) continue;
        if (poses.Add(pose) < 0) continue;
        // poses[i] and indices[i] belong together, so a pose whose index could not be stored is
        // taken out again.
        if (indices.Add(index) < 0) {
            poses.RemoveLast();
            continue;
        }
        found = true;
    }
    return found;
}

// Visits only the manager's documents that are scenes, so a pose that no such scene lists is not
// found this way.
bool FindInManager(const KrzManager* manager, const KrzNode* node, PoseKind kind, KrzArray<KrzPose*>& poses,
                   KrzArray<int>& indices) noexcept
{
    if (!manager || !node) return false;
    bool found = false;
    const int count = manager->GetDocumentCount();
    for (int i = 0; i < count; ++i) {
        KrzObject* document = manager->GetDocument(i);
        if (!document || !document->IsA(KrzScene::ClassId)) continue;
        if (FindInScene(static_cast<KrzScene*>(document), node, kind, poses, indices)) found = true;
    }
    return found;
}

} // namespace

bool KrzPose::FindPosesWithNode(const KrzScene* scene, const KrzNode* node, KrzArray<KrzPose*>& poses,
                                KrzArray<int>& indices) noexcept
{
    return FindInScene(scene, node, PoseKind::Any, poses, indices);
}

bool KrzPose::FindBindPosesWithNode(const KrzScene* scene, const KrzNode* node, KrzArray<KrzPose*>& poses,
                                    KrzArray<int>& indices) noexcept
{
    return FindInScene(scene, node, PoseKind::Bind, poses, indices);
}

bool KrzPose::FindRestPosesWithNode(const KrzScene* scene, const KrzNode* node, KrzArray<KrzPose*>& poses,
                                    KrzArray<int>& indices) noexcept
{
    return FindInScene(scene, node, PoseKind::Rest, poses, indices);
}

bool KrzPose::FindPosesWithNode(const KrzManager* manager, const KrzNode* node, KrzArray<KrzPose*>& poses,
                                KrzArray<int>& indices) noexcept
{
    return FindInManager(manager, node, PoseKind::Any, poses, indices);
}

bool KrzPose::FindBindPosesWithNode(const KrzManager* manager, const KrzNode* node, KrzArray<KrzPose*>& poses,
                                    KrzArray<int>& indices) noexcept
{
    return FindInManager(manager, node, PoseKind::Bind, poses, indices);
}

bool KrzPose::FindRestPosesWithNode(const KrzManager* manager, const KrzNode* node, KrzArray<KrzPose*>& poses,
                                    KrzArray<int>& indices) noexcept
{
    return FindInManager(manager, node, PoseKind::Rest, poses, indices);
}

// Replaces the contents of both arrays, unlike the FindPosesWithNode family, and walks the
// manager's own list, which also reaches poses that belong to no scene.
int KrzPose::CollectPosesWithNode(const KrzManager* manager, const KrzNode* node, KrzArray<KrzPose*>& poses,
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
        // An emptied pose has freed its slots, so there is no last or first slot to look at below.
        if (pose->mCount == 0) continue;
        // Nodes destroyed in the order they were added, or against it, are at an end.
        const KrzArray<Slot>& slots = pose->mSlots;
        // Both ends are live in a non-empty pose, so each comparison is against a real entry or
        // the marker. SlotOfNode is the general case and gives -1 for a node that is not held.
        const int slot = slots.GetLast().node == node ? slots.GetCount() - 1
                         : slots[pose->mHead].node == node ? pose->mHead
                                                           : pose->SlotOfNode(node);
        if (slot >= 0) pose->RemoveSlot(slot);
    }
}

// ---------------------------------------------------------------------------------------------
// KrzCharacterPose

void KrzCharacterPose::Adopt(KrzScene* scene) noexcept
{
    // Owned by the pose alone: the manager's tear-down must not reach it a second time.
    if (scene && scene->GetManager()) scene->GetManager()->UnregisterObject(scene);
    mPoseScene.Hold(scene);
}

// Creates the private scene and the character that GetCharacter later reads from it. Fails without
// a manager or when no scene can be made.
bool KrzCharacterPose::InitProperties(KrzObject* source) noexcept
{
    if (!KrzObject::InitProperties(source)) return false;
    KrzManager* manager = GetManager();
    KrzScene* scene = manager ? KrzScene::Create(manager, "") : nullptr;
    if (!scene) return false;
    Adopt(scene);
    scene->Clear();
    scene->CreateCharacter(PoseCharacterName);
    return true;
}

void KrzCharacterPose::DestroyPoseScene() noexcept
{
    // The scene is taken out of the pose before anything is destroyed.
    KrzScene* scene = TakePoseScene();
    if (!scene) return;
    // The pose is the scene's only owner, so its members go even while owned sources are
    // otherwise kept; each is disconnected as it goes.
    const bool fast = KrzObject::GetFastDestroy();
    KrzObject::SetFastDestroy(false);
    const KrzProperty root = scene->GetRootProperty();
    // Takes source 0 each time, because the remaining sources move up as one is disconnected. With
    // 3 members the count must fall to 2 after the first; if it is still 3 the loop ends instead
    // of meeting the same member again.
    for (int count = root.GetSourceCount(); count > 0;) {
        KrzObject* member = root.GetSourceObjectAt(0);
        if (!member) break;
        member->Destroy(false);
        // A member that stays connected after its destruction would be met again and again.
        const int left = root.GetSourceCount();
        if (left >= count) break;
        count = left;
    }
    scene->Destroy(false);
    // The setting is shared by all objects, so the value found on entry is put back.
    KrzObject::SetFastDestroy(fast);
}

void KrzCharacterPose::Destruct(bool recursive) noexcept
{
    DestroyPoseScene();
    KrzObject::Destruct(recursive);
}

// Copies the base object's state and drops this pose's own scene; the other pose's scene is not
// copied here. Clone does that afterwards through ClonePoseScene.
KrzObject& KrzCharacterPose::Copy(const KrzObject& other) noexcept
{
    if (&other == this || other.GetClassInfo() != GetClassInfo()) return *this;
    KrzObject::Copy(other);
    if (KrzCharacter* character = GetCharacter()) character->Destroy(false);
    DestroyPoseScene();
    return *this;
}

// Clone type 0 is handled here, with cloneMap read as a KrzCopySet; other types go to the base
// class. A pose already cloned in the same set returns that clone, so references to it share one
// copy. Null when no object of the right class can be created.
KrzObject* KrzCharacterPose::Clone(int cloneType, KrzObject* container, void* cloneMap) noexcept
{
    if (cloneType != 0) return KrzObject::Clone(cloneType, container, cloneMap);
    auto* set = static_cast<KrzCopySet*>(cloneMap);
    KrzCopyEntry* entry = set ? KrzCopySetFind(*set, this) : nullptr;
    if (entry && entry->clone && entry->clone->IsA(KrzCharacterPose::ClassId)) return entry->clone;
    KrzManager* manager = GetManager();
    KrzObject* created = manager ? manager->CreateObject(GetClassInfo(), GetName(), container) : nullptr;
    if (!created) return nullptr;
    if (!created->IsA(KrzCharacterPose::ClassId)) {
        created->Destroy();
        return nullptr;
    }
    auto* clone = static_cast<KrzCharacterPose*>(created);
    clone->SetFlags(FlagCloning, true);
    clone->Copy(*this);
    clone->SetFlags(FlagCloning, false);
    // The entry is looked up again after the creation and the copying, and a clone already
    // recorded there is not overwritten.
    if (set && (entry = KrzCopySetFind(*set, this)) != nullptr && !entry->clone) entry->clone = clone;
    // The scene is cloned without container or set, so its members are not entered in the caller's
    // set.
    clone->ClonePoseScene(GetPoseScene(), 0, nullptr, nullptr);
    return clone;
}

// The current scene goes first, even when the given one is null, so the argument must not be this
// pose's own scene.
void KrzCharacterPose::ClonePoseScene(KrzScene* scene, int cloneType, KrzObject* container, void* cloneMap) noexcept
{
    DestroyPoseScene();
    if (!scene) return;
    KrzObject* clone = scene->Clone(cloneType, container, cloneMap);
    if (clone && clone->IsA(KrzScene::ClassId)) Adopt(static_cast<KrzScene*>(clone));
}

KrzNode* KrzCharacterPose::GetRootNode() const noexcept
{
    const KrzScene* scene = GetPoseScene();
    return scene ? scene->GetRootNode() : nullptr;
}

KrzCharacter* KrzCharacterPose::GetCharacter() const noexcept
{
    const KrzScene* scene = GetPoseScene();
    return scene ? scene->GetCharacter(0) : nullptr;
}

// Empties the scene and makes the character again while keeping the scene object itself. A pose
// without a scene does not get one here.
void KrzCharacterPose::ResetPoseScene() noexcept
{
    KrzScene* scene = GetPoseScene();
    if (!scene) return;
    scene->Clear();
    scene->CreateCharacter(PoseCharacterName);
}

// Needs only the link, not a node in it, unlike the two position queries. On false the offset is
// left untouched.
bool KrzCharacterPose::GetOffset(int nodeId, KrzMatrix& offset) const noexcept
{
    const KrzCharacter* character = GetCharacter();
    KrzCharacterLink link;
    if (!character || !character->GetCharacterLink(nodeId, &link)) return false;
    offset.SetTranslationRotationScaling(link.offsetT, link.offsetR, link.offsetS);
    return true;
}

bool KrzCharacterPose::GetLocalPosition(int nodeId, KrzVector4& translation, KrzVector4& rotation,
                                        KrzVector4& scaling) const noexcept
{
    const KrzCharacter* character = GetCharacter();
    KrzCharacterLink link;
    if (!character || !character->GetCharacterLink(nodeId, &link) || !link.node) return false;
    // One time value serves all three reads, so translation, rotation and scaling belong to the
    // same moment. The outputs are written only after every check has passed.
    const KrzTimeValue time(KrzTimeValue::InfiniteTicks);
    translation = link.node->EvaluateLocalTranslation(time, 0, false, false);
    rotation = link.node->EvaluateLocalRotation(time, 0, false, false);
    scaling = link.node->EvaluateLocalScaling(time, 0, false, false);
    return true;
}

// Returns false and leaves the transform unchanged without a character, a link for the id or a
// node in that link.
bool KrzCharacterPose::GetGlobalPosition(int nodeId, KrzMatrix& transform) const noexcept
{
    const KrzCharacter* character = GetCharacter();
    KrzCharacterLink link;
    if (!character || !character->GetCharacterLink(nodeId, &link) || !link.node) return false;
    transform = link.node->EvaluateGlobalTransform(KrzTimeValue(KrzTimeValue::InfiniteTicks), 0, false, false);
    return true;
}

} // namespace krzsdk
