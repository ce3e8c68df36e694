// The children of one node by their current names: for each name, the children that carry it in
// child order, so that a look-up answers as a walk of the children from the first would (the
// first child of that name wins). The node keeps it in step with appended and removed children and
// with renames, and checks it against its child list's version before each use; names are read
// from the children themselves, never copied. Memory comes through the allocation hooks; a failed
// step answers false and the node then drops the index and scans.
#pragma once

#include <cstdint>

namespace krzsdk {
class KrzNode;
class KrzObject;
}

namespace krzsdk::detail {

class KrzChildNameIndex {
public:
    KrzChildNameIndex() noexcept = default;
    ~KrzChildNameIndex() { Clear(); }
    KrzChildNameIndex(const KrzChildNameIndex&) = delete;
    KrzChildNameIndex& operator=(const KrzChildNameIndex&) = delete;

    // The children of `parent` in order; false when one is listed twice or memory is short (the
    // index is then empty).
    bool Build(const KrzNode* parent) noexcept;
    void Clear() noexcept;
    std::uint32_t Count() const noexcept { return mRecordCount; }
    bool Contains(const KrzNode* child) const noexcept;
    // The first child named `name` (null counts as ""), or null.
    KrzNode* Find(const char* name) const noexcept;

    // A child that joined at the end of the list; false when it is listed already or memory is
    // short.
    bool Append(KrzNode* child) noexcept;
    // A child that left the list; false when it was not in the index.
    bool Remove(KrzNode* child) noexcept;
    // Around a rename of a child: Unname while its old name is current, Rename once the new one
    // is. Rename answers false when memory is short; both ignore nodes that are no child.
    void Unname(KrzNode* child) noexcept;
    bool Rename(KrzNode* child) noexcept;

    // The version of the child list this index describes (KrzConnectionPoint::GetSourceListVersion).
    std::uint64_t generation = 0;
    std::uint64_t changes = 0;

    // The slots of the two tables (public for the table helpers; nothing outside reads them).
    struct Record {
        KrzNode* child;       // null: free slot
        std::uint64_t order;  // rises along the child list
        KrzNode* previous;    // the neighbours of the same name, in child order
        KrzNode* next;
        std::uint32_t nameHash;
        bool named;           // false between Unname and Rename
    };
    struct Group {
        KrzNode* first;  // null: free slot; the group's name is this child's
        KrzNode* last;
        std::uint32_t nameHash;
    };

private:
    bool BuildFromSources(const KrzNode* parent) noexcept;
    Record* FindRecord(const KrzNode* child) const noexcept;
    Group* FindGroup(const char* name, std::uint32_t hash) const noexcept;
    bool AddRecord(KrzNode* child, std::uint64_t order) noexcept;
    void EraseRecord(Record* record) noexcept;
    void EraseGroup(Group* group) noexcept;
    // Joins the record to the group of its child's name at its place in child order.
    bool Join(Record* record) noexcept;
    void Leave(Record* record) noexcept;
    // Room for `count` entries at least (and twice the present room); false when memory is short.
    bool GrowRecords(std::uint32_t count) noexcept;
    bool GrowGroups(std::uint32_t count) noexcept;

    Record* mRecords = nullptr;
    std::uint32_t mRecordCapacity = 0;  // zero or a power of two
    std::uint32_t mRecordCount = 0;
    Group* mGroups = nullptr;
    std::uint32_t mGroupCapacity = 0;
    std::uint32_t mGroupCount = 0;
    std::uint64_t mNextOrder = 0;
};

} // namespace krzsdk::detail

namespace krzsdk::detail {

// The node's hold on its index: made on first use, gone with the node. While any index lives the
// objects tell renames to `hook`.
class KrzChildNameIndexHolder {
public:
    using RenameHook = void (*)(KrzObject* object, bool before) noexcept;

    KrzChildNameIndexHolder() noexcept = default;
    ~KrzChildNameIndexHolder() { Reset(); }
    KrzChildNameIndexHolder(const KrzChildNameIndexHolder&) = delete;
    KrzChildNameIndexHolder& operator=(const KrzChildNameIndexHolder&) = delete;

    KrzChildNameIndex* Get() const noexcept { return mIndex; }
    // The index, made empty when there is none; null when memory is short.
    KrzChildNameIndex* Make(RenameHook hook) noexcept;
    void Reset() noexcept;

private:
    KrzChildNameIndex* mIndex = nullptr;
};

} // namespace krzsdk::detail
