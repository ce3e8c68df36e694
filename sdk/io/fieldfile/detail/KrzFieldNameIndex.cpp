#include "io/fieldfile/detail/KrzFieldNameIndex.h"

#include "foundation/KrzMemory.h"
#include "foundation/KrzPortableText.h"

namespace krzsdk::detail {

namespace {

// FNV-1a over the case-folded bytes: names equal for KrzStrICmp hash equal.
std::uint64_t HashName(const char* name) noexcept
{
    std::uint64_t hash = 14695981039346656037ull;
    for (const auto* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p) {
        hash ^= static_cast<std::uint64_t>(KrzAsciiToLower(*p));
        hash *= 1099511628211ull;
    }
    return hash;
}

} // namespace

KrzFieldNameIndex::~KrzFieldNameIndex()
{
    KrzFree(mSlots);
}

KrzFieldList* KrzFieldNameIndex::Find(const char* name) const noexcept
{
    if (mCount == 0 || name == nullptr) return nullptr;
    const std::uint64_t hash = HashName(name);
    for (std::size_t i = static_cast<std::size_t>(hash) & (mCapacity - 1);; i = (i + 1) & (mCapacity - 1)) {
        const Slot& slot = mSlots[i];
        if (slot.name == nullptr) return nullptr;
        if (slot.hash == hash && KrzStrICmp(slot.name, name) == 0) return slot.list;
    }
}

bool KrzFieldNameIndex::Grow() noexcept
{
    const std::size_t capacity = mCapacity == 0 ? 64 : mCapacity * 2;
    if (capacity > SIZE_MAX / sizeof(Slot)) return false;
    auto* slots = static_cast<Slot*>(KrzCalloc(capacity, sizeof(Slot)));
    if (slots == nullptr) return false;
    for (std::size_t i = 0; i < mCapacity; ++i) {
        if (mSlots[i].name == nullptr) continue;
        std::size_t j = static_cast<std::size_t>(mSlots[i].hash) & (capacity - 1);
        while (slots[j].name != nullptr) j = (j + 1) & (capacity - 1);
        slots[j] = mSlots[i];
    }
    KrzFree(mSlots);
    mSlots = slots;
    mCapacity = capacity;
    return true;
}

bool KrzFieldNameIndex::Insert(const char* name, KrzFieldList* list) noexcept
{
    if (name == nullptr) return false;
    // At most half full, so that probe runs stay short.
    if ((mCount + 1) * 2 > mCapacity && !Grow()) return false;
    const std::uint64_t hash = HashName(name);
    std::size_t i = static_cast<std::size_t>(hash) & (mCapacity - 1);
    while (mSlots[i].name != nullptr) i = (i + 1) & (mCapacity - 1);
    mSlots[i] = Slot{hash, name, list};
    ++mCount;
    return true;
}

} // namespace krzsdk::detail
