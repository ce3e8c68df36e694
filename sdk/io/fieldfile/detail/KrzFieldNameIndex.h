// A hash index from field name (ASCII case folded) to the field list of a tree, so that adding the
// records of a block costs constant time per record whatever the number of distinct names. It
// stores the name pointers it is given (the name map's copies) and owns nothing else.
#pragma once

#include <cstddef>
#include <cstdint>

namespace krzsdk {
class KrzFieldList;
}

namespace krzsdk::detail {

class KrzFieldNameIndex {
public:
    KrzFieldNameIndex() noexcept = default;
    ~KrzFieldNameIndex();
    KrzFieldNameIndex(const KrzFieldNameIndex&) = delete;
    KrzFieldNameIndex& operator=(const KrzFieldNameIndex&) = delete;

    // The list of a name that compares equal ignoring ASCII case, or null.
    KrzFieldList* Find(const char* name) const noexcept;
    // Adds a name known to be absent; `name` must outlive the index. False when growing fails.
    bool Insert(const char* name, KrzFieldList* list) noexcept;

private:
    struct Slot {
        std::uint64_t hash;
        const char* name;  // null: empty slot
        KrzFieldList* list;
    };
    bool Grow() noexcept;

    Slot* mSlots = nullptr;
    std::size_t mCapacity = 0;  // a power of two, or 0
    std::size_t mCount = 0;
};

} // namespace krzsdk::detail
