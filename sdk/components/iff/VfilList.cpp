/*
 * Keeps doubly linked lists of nodes and builds tracked memory blocks on top of them. A list ends
 * in two links inside its own header, so a linked node has a neighbour on both sides and needs no
 * special case at the ends. A block is one allocation with a node in front of the caller's bytes;
 * the block functions step between the two addresses, and an owner list links these hidden nodes
 * so that its blocks can be freed together. Nothing here locks, so callers sharing a list between
 * threads must serialise their calls.
 */
#include "components/iff/VfilList.h"

#include "components/iff/VfilServices.h"
#include "foundation/KrzMemory.h"

#include <cstring>
#include <new>

namespace krzsdk {

namespace {

// 32 bytes on a 64-bit build: a block of 100 bytes takes 132, and its data starts at offset 32.
constexpr std::size_t kBlockHeader = sizeof(VfilNode);
static_assert(kBlockHeader % 16 == 0, "block data keeps the allocator's alignment");

VfilNode* HeaderOf(const void* data) noexcept
{
    return reinterpret_cast<VfilNode*>(const_cast<unsigned char*>(static_cast<const unsigned char*>(data)) - kBlockHeader);
}

void* DataOf(VfilNode* header) noexcept
{
    return reinterpret_cast<unsigned char*>(header) + kBlockHeader;
}

// Each end link of a list has one null side, so asking for both tells a node from the end of the
// chain.
bool IsNode(const VfilLink* link) noexcept
{
    return link && link->succ && link->pred;
}

void LinkBetween(VfilLink* pred, VfilLink* succ, VfilNode* node) noexcept
{
    node->pred = pred;
    node->succ = succ;
    pred->succ = node;
    succ->pred = node;
}

void* NewBlock(std::size_t n, VfilList* owner, bool zeroed) noexcept
{
    if (n == 0) return nullptr;
    // The sum below would wrap round and give a block smaller than its own header.
    if (n > SIZE_MAX - kBlockHeader) {
        VfilSetLastError(VfilErrorOutOfMemory);
        return nullptr;
    }
    void* block = zeroed ? KrzCalloc(1, n + kBlockHeader) : KrzMalloc(n + kBlockHeader);
    if (!block) {
        VfilSetLastError(VfilErrorOutOfMemory);
        return nullptr;
    }
    auto* header = new (block) VfilNode();
    header->value = static_cast<std::int64_t>(n);
    if (owner) VfilListAddHead(owner, header);
    return DataOf(header);
}

} // namespace

void VfilListInit(VfilList* list) noexcept
{
    if (!list) return;
    list->head.pred = nullptr;
    list->head.succ = &list->tail;
    list->tail.succ = nullptr;
    list->tail.pred = &list->head;
}

VfilList* VfilListCreate() noexcept
{
    void* block = KrzMalloc(sizeof(VfilList));
    if (!block) return nullptr;
    auto* list = new (block) VfilList();
    VfilListInit(list);
    return list;
}

// A zero-filled header that was never initialised counts as empty too.
bool VfilListIsEmpty(const VfilList* list) noexcept
{
    return !list || !list->head.succ || list->head.succ == &list->tail;
}

VfilNode* VfilListFirst(const VfilList* list) noexcept
{
    return VfilListIsEmpty(list) ? nullptr : static_cast<VfilNode*>(list->head.succ);
}

VfilNode* VfilListLast(const VfilList* list) noexcept
{
    return VfilListIsEmpty(list) ? nullptr : static_cast<VfilNode*>(list->tail.pred);
}

VfilNode* VfilNodeNext(const VfilNode* node) noexcept
{
    if (!node || !IsNode(node->succ)) return nullptr;
    return static_cast<VfilNode*>(node->succ);
}

void VfilListFreeNodes(VfilList* list) noexcept
{
    if (!list) return;
    while (VfilNode* node = VfilListFirst(list)) VfilNodeDestroy(node);
}

void VfilListFree(VfilList* list) noexcept
{
    if (!list) return;
    VfilListFreeNodes(list);
    KrzFree(list);
}

bool VfilNodeInit(VfilNode* node, std::int64_t value, const char* name) noexcept
{
    if (!node) return false;
    node->succ = nullptr;
    node->pred = nullptr;
    node->value = value;
    node->name = nullptr;
    if (name) {
        node->name = KrzStrDup(name);
        // The node is already unlinked and has a null name, so the caller only has to free its
        // memory.
        if (!node->name) return false;
    }
    return true;
}

namespace {

// The size may cover a larger structure that begins with a node. Failure gives null without
// touching the last error, unlike the block functions.
VfilNode* CreateNode(std::size_t size, std::int64_t value, const char* name, bool zeroed) noexcept
{
    if (size < sizeof(VfilNode)) return nullptr;
    void* block = zeroed ? KrzCalloc(1, size) : KrzMalloc(size);
    if (!block) return nullptr;
    auto* node = new (block) VfilNode();
    if (!VfilNodeInit(node, value, name)) {
        KrzFree(block);
        return nullptr;
    }
    return node;
}

} // namespace

VfilNode* VfilNodeCreate(std::size_t size, std::int64_t value, const char* name) noexcept
{
    return CreateNode(size, value, name, false);
}

VfilNode* VfilNodeCreateZeroed(std::size_t size, std::int64_t value, const char* name) noexcept
{
    return CreateNode(size, value, name, true);
}

bool VfilNodeIsLinked(const VfilNode* node) noexcept
{
    return node && node->succ && node->pred;
}

// The neighbours may be end links, which are written the same way. Clearing both links afterwards
// makes a second unlink do nothing.
void VfilNodeUnlink(VfilNode* node) noexcept
{
    if (!VfilNodeIsLinked(node)) return;
    node->pred->succ = node->succ;
    node->succ->pred = node->pred;
    node->succ = nullptr;
    node->pred = nullptr;
}

void VfilListAddHead(VfilList* list, VfilNode* node) noexcept
{
    if (!list || !node || list->head.succ == node) return;
    if (!list->head.succ) VfilListInit(list);
    // The node may be in this list or another, so it is taken out before head.succ is read for the
    // new link.
    VfilNodeUnlink(node);
    LinkBetween(&list->head, list->head.succ, node);
}

void VfilListAddTail(VfilList* list, VfilNode* node) noexcept
{
    if (!list || !node || list->tail.pred == node) return;
    if (!list->head.succ) VfilListInit(list);
    VfilNodeUnlink(node);
    LinkBetween(list->tail.pred, &list->tail, node);
}

void VfilListInsertAfter(VfilNode* after, VfilNode* node) noexcept
{
    if (!VfilNodeIsLinked(after) || !node || node == after) return;
    // When the node already follows `after`, this moves after->succ on to the next one; reading
    // after->succ earlier would link the node to itself.
    VfilNodeUnlink(node);
    LinkBetween(after, after->succ, node);
}

void VfilNodeDestroy(VfilNode* node) noexcept
{
    if (!node) return;
    VfilNodeUnlink(node);
    KrzFreeIfSet(node->name);
    KrzFree(node);
}

// Splices the whole chain by changing four links, so the cost does not grow with the number of
// nodes and their order is kept.
void VfilListMoveAll(VfilList* target, VfilList* source) noexcept
{
    if (!target || !source || target == source) return;
    if (!target->head.succ) VfilListInit(target);
    if (VfilListIsEmpty(source)) return;
    VfilLink* first = source->head.succ;
    VfilLink* last = source->tail.pred;
    VfilLink* end = target->tail.pred;
    end->succ = first;
    first->pred = end;
    last->succ = &target->tail;
    target->tail.pred = last;
    // Without this reset both headers would still lead to the moved nodes.
    VfilListInit(source);
}

VfilNode* VfilListFind(const VfilList* list, VfilNodeFunction function, void* context) noexcept
{
    if (!function) return nullptr;
    for (VfilNode* node = VfilListFirst(list); node;) {
        // Read before the call because the function may unlink this node. It must leave the next
        // one in place.
        VfilNode* next = VfilNodeNext(node);
        if (function(node, context) != 0) return node;
        node = next;
    }
    return nullptr;
}

VfilNode* VfilListForAll(const VfilList* list, VfilNodeFunction function, void* context) noexcept
{
    if (!function) return nullptr;
    VfilNode* marked = nullptr;
    for (VfilNode* node = VfilListFirst(list); node;) {
        VfilNode* next = VfilNodeNext(node);
        if (function(node, context) != 0) marked = node;
        node = next;
    }
    return marked;
}

VfilNode* VfilListFindValue(const VfilList* list, std::int64_t value) noexcept
{
    for (VfilNode* node = VfilListFirst(list); node; node = VfilNodeNext(node)) {
        if (node->value == value) return node;
    }
    return nullptr;
}

void* VfilBlockAlloc(std::size_t n, VfilList* owner) noexcept { return NewBlock(n, owner, false); }
void* VfilBlockAllocZeroed(std::size_t n, VfilList* owner) noexcept { return NewBlock(n, owner, true); }

void* VfilBlockAllocNode(std::size_t n, VfilList* owner, std::int64_t value, const char* name) noexcept
{
    if (n < sizeof(VfilNode)) n = sizeof(VfilNode);
    void* data = NewBlock(n, owner, true);
    if (!data) return nullptr;
    // The block now carries two nodes: the hidden header, which the owner list links, and this one
    // at the start of the data, which is free to go into another list.
    auto* node = new (data) VfilNode();
    if (!VfilNodeInit(node, value, name)) {
        VfilBlockFree(data);
        VfilSetLastError(VfilErrorOutOfMemory);
        return nullptr;
    }
    return data;
}

std::size_t VfilBlockSize(const void* data) noexcept
{
    return data ? static_cast<std::size_t>(HeaderOf(data)->value) : 0;
}

void VfilBlockFree(void* data) noexcept
{
    if (!data) return;
    VfilNode* header = HeaderOf(data);
    VfilNodeUnlink(header);
    KrzFreeIfSet(header->name);
    KrzFree(header);
}

void* VfilBlockResize(void* data, std::size_t n, VfilList* owner) noexcept
{
    if (!data) return VfilBlockAlloc(n, owner);
    if (n == 0) {
        VfilBlockFree(data);
        return nullptr;
    }
    VfilNode* header = HeaderOf(data);
    // The block may move, and its neighbours would keep the old address, so it leaves its list
    // first. Without an owner it stays unlinked.
    VfilNodeUnlink(header);
    void* moved = n > SIZE_MAX - kBlockHeader ? nullptr : KrzRealloc(header, n + kBlockHeader);
    if (!moved) {
        // The old block goes on failure as well, so the caller's old data pointer must not be used
        // after the call, whatever its outcome.
        VfilBlockFree(data);
        VfilSetLastError(VfilErrorOutOfMemory);
        return nullptr;
    }
    header = static_cast<VfilNode*>(moved);
    header->value = static_cast<std::int64_t>(n);
    if (owner) VfilListAddHead(owner, header);
    return DataOf(header);
}

// Frees before allocating, so the old contents are lost even when the new allocation fails. A
// block that is already large enough stays in its present list, whatever the owner argument says.
void* VfilBlockEnsure(void* data, std::size_t n, VfilList* owner) noexcept
{
    if (data && VfilBlockSize(data) >= n) return data;
    VfilBlockFree(data);
    return VfilBlockAlloc(n, owner);
}

void* VfilBlockGrow(void* data, std::size_t n, VfilList* owner) noexcept
{
    if (data && VfilBlockSize(data) >= n) return data;
    return VfilBlockResize(data, n, owner);
}

void VfilBlockFreeAll(VfilList* owner) noexcept
{
    if (!owner) return;
    while (VfilNode* header = VfilListFirst(owner)) VfilBlockFree(DataOf(header));
}

void VfilBlockMoveTo(void* data, VfilList* list) noexcept
{
    if (!data || !list) return;
    VfilListAddTail(list, HeaderOf(data));
}

} // namespace krzsdk
