// The file library's doubly linked lists of named nodes and its tracked memory blocks. A list header
// ends the chain in both directions (the first node's predecessor and the last node's successor are
// the header's two end links), so a node unlinks itself without its list. Streams and IFF contexts
// begin with a node, so the same operations serve them. Nodes, headers and blocks come from
// KrzMalloc / KrzCalloc / KrzRealloc and go back through KrzFree; names are KrzStrDup copies.
#pragma once

#include <cstddef>
#include <cstdint>

namespace krzsdk {

struct VfilLink {
    VfilLink* succ = nullptr;  // null only at a list's tail end (and in an unlinked node)
    VfilLink* pred = nullptr;  // null only at a list's head end (and in an unlinked node)
};

struct VfilNode : VfilLink {
    std::int64_t value = 0;  // a tracked block's data size; a stream's identity
    char* name = nullptr;    // owned copy, may be absent
};

struct VfilList {
    VfilLink head;  // head.succ: the first node, or &tail when empty
    VfilLink tail;  // tail.pred: the last node, or &head when empty
};

// Called on a node with the caller's context; a nonzero answer stops (or marks) the walk.
using VfilNodeFunction = int (*)(VfilNode* node, void* context);

// Lists.
void VfilListInit(VfilList* list) noexcept;
VfilList* VfilListCreate() noexcept;  // null when memory is exhausted
void VfilListFreeNodes(VfilList* list) noexcept;  // every node with its name; the list stays, empty
void VfilListFree(VfilList* list) noexcept;       // the nodes and the header
bool VfilListIsEmpty(const VfilList* list) noexcept;
VfilNode* VfilListFirst(const VfilList* list) noexcept;  // null for an empty list
VfilNode* VfilListLast(const VfilList* list) noexcept;
// The node after `node` in its list, null at the end.
VfilNode* VfilNodeNext(const VfilNode* node) noexcept;

// Nodes of `size` bytes (at least sizeof(VfilNode)) with a value and a copy of the name (may be
// null); plain or zero-filled. Null when memory is exhausted or the size is too small.
VfilNode* VfilNodeCreate(std::size_t size, std::int64_t value, const char* name) noexcept;
VfilNode* VfilNodeCreateZeroed(std::size_t size, std::int64_t value, const char* name) noexcept;
// Makes `node` an unlinked node with the value and a copy of the name; false when the copy failed.
bool VfilNodeInit(VfilNode* node, std::int64_t value, const char* name) noexcept;

// Puts the node first (last), unlinking it from wherever it is; nothing when it is already there.
void VfilListAddHead(VfilList* list, VfilNode* node) noexcept;
void VfilListAddTail(VfilList* list, VfilNode* node) noexcept;
// Puts `node` after `after` (which is in a list), unlinking it first.
void VfilListInsertAfter(VfilNode* after, VfilNode* node) noexcept;
void VfilNodeUnlink(VfilNode* node) noexcept;  // an unlinked node stays as it is
bool VfilNodeIsLinked(const VfilNode* node) noexcept;
// Unlinks the node and frees its name and the node.
void VfilNodeDestroy(VfilNode* node) noexcept;
// Moves every node of `source` to the end of `target`; the source becomes empty. A zero-filled
// (never initialised) target is initialised first.
void VfilListMoveAll(VfilList* target, VfilList* source) noexcept;

// The first node for which `function` answers nonzero, or null. The walk may unlink the current node.
VfilNode* VfilListFind(const VfilList* list, VfilNodeFunction function, void* context) noexcept;
// Calls `function` on every node; the last node for which it answered nonzero, or null.
VfilNode* VfilListForAll(const VfilList* list, VfilNodeFunction function, void* context) noexcept;
// The first node whose value equals `value` (a stream list: the stream identity).
VfilNode* VfilListFindValue(const VfilList* list, std::int64_t value) noexcept;

// Tracked blocks: a node header directly before `n` data bytes, in one allocation; callers hold the
// data address. With an owner the block goes to the head of the owner list. Failures set the last
// error 33 (out of memory) and give null.
void* VfilBlockAlloc(std::size_t n, VfilList* owner) noexcept;  // null for n 0
void* VfilBlockAllocZeroed(std::size_t n, VfilList* owner) noexcept;
// Zero-filled data of at least sizeof(VfilNode) bytes whose first bytes are an unlinked node with
// the value and a copy of the name (the caller frees that name before the block).
void* VfilBlockAllocNode(std::size_t n, VfilList* owner, std::int64_t value, const char* name) noexcept;
// Null data allocates; n 0 frees and gives null; otherwise the contents are kept and the block
// goes to the head of the owner list. On failure the block is freed (error 33, null).
void* VfilBlockResize(void* data, std::size_t n, VfilList* owner) noexcept;
// The block itself when it holds n bytes; otherwise a new one (contents not kept / kept).
void* VfilBlockEnsure(void* data, std::size_t n, VfilList* owner) noexcept;
void* VfilBlockGrow(void* data, std::size_t n, VfilList* owner) noexcept;
std::size_t VfilBlockSize(const void* data) noexcept;  // 0 for null
void VfilBlockFree(void* data) noexcept;
void VfilBlockFreeAll(VfilList* owner) noexcept;
void VfilBlockMoveTo(void* data, VfilList* list) noexcept;  // to the end of `list`

} // namespace krzsdk
