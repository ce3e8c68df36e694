#include "foundation/KrzSortedPointerMap.h"

#include <cstdlib>
#include <cstring>

#include "foundation/KrzMemory.h"

namespace krzsdk {

namespace {

std::uintptr_t Address(const void* key) { return reinterpret_cast<std::uintptr_t>(key); }

int CompareEntries(const void* a, const void* b)
{
    const std::uintptr_t x = Address(static_cast<const KrzSortedPointerMapEntry*>(a)->key);
    const std::uintptr_t y = Address(static_cast<const KrzSortedPointerMapEntry*>(b)->key);
    return (x > y) - (x < y);
}

} // namespace

KrzSortedPointerMap::KrzSortedPointerMap(int blockSize) noexcept : mBlockSize(blockSize < 1 ? 1 : blockSize) {}

KrzSortedPointerMap::KrzSortedPointerMap(const KrzSortedPointerMap& other) noexcept
    : mBlockSize(other.mBlockSize < 1 ? 1 : other.mBlockSize)
{
    *this = other;
}

KrzSortedPointerMap& KrzSortedPointerMap::operator=(const KrzSortedPointerMap& other) noexcept
{
    if (this == &other) return *this;
    if (other.mCount == 0) {
        Clear();
        return *this;
    }
    const std::int32_t blocks = (other.mCount + mBlockSize - 1) / mBlockSize;
    void* copy = KrzMalloc(static_cast<std::size_t>(blocks) * static_cast<std::size_t>(mBlockSize) *
                           sizeof(KrzSortedPointerMapEntry));
    if (copy == nullptr) return *this;
    std::memcpy(copy, other.mEntries, static_cast<std::size_t>(other.mCount) * sizeof(KrzSortedPointerMapEntry));
    Clear();
    mEntries = static_cast<KrzSortedPointerMapEntry*>(copy);
    mCount = other.mCount;
    mCapacityBlocks = blocks;
    mNeedsSorting = other.mNeedsSorting;
    return *this;
}

KrzSortedPointerMap::~KrzSortedPointerMap()
{
    Clear();
}

bool KrzSortedPointerMap::Grow() noexcept
{
    const std::int64_t entries = std::int64_t(mBlockSize) * (std::int64_t(mCapacityBlocks) + 1);
    if (entries > INT32_MAX) return false;
    void* grown = KrzRealloc(mEntries, static_cast<std::size_t>(entries) * sizeof(KrzSortedPointerMapEntry));
    if (grown == nullptr) return false;
    mEntries = static_cast<KrzSortedPointerMapEntry*>(grown);
    ++mCapacityBlocks;
    return true;
}

bool KrzSortedPointerMap::Add(const void* key, std::uint64_t value) noexcept
{
    if (std::int64_t(mCount) == std::int64_t(mBlockSize) * mCapacityBlocks && !Grow()) return false;
    // lo ends on an equal entry when one is met, else on the first greater one.
    const std::uintptr_t address = Address(key);
    int low = 0;
    int high = mCount - 1;
    while (high >= low) {
        const int middle = (low + high) >> 1;
        const std::uintptr_t here = Address(mEntries[middle].key);
        if (here < address) {
            low = middle + 1;
        } else {
            if (here == address) low = middle;
            high = middle - 1;
        }
    }
    if (low < mCount) {
        std::memmove(mEntries + low + 1, mEntries + low,
                     static_cast<std::size_t>(mCount - low) * sizeof(KrzSortedPointerMapEntry));
    }
    mEntries[low] = KrzSortedPointerMapEntry{key, value};
    ++mCount;
    return true;
}

void KrzSortedPointerMap::SortNow() noexcept
{
    if (mCount > 1) {
        std::qsort(mEntries, static_cast<std::size_t>(mCount), sizeof(KrzSortedPointerMapEntry), &CompareEntries);
    }
    mNeedsSorting = 0;
}

void KrzSortedPointerMap::Sort() noexcept
{
    if (mNeedsSorting) SortNow();
}

KrzSortedPointerMapEntry* KrzSortedPointerMap::FindEntry(const void* key) noexcept
{
    Sort();
    if (mCount == 0) return nullptr;
    const KrzSortedPointerMapEntry probe{key, 0};
    return static_cast<KrzSortedPointerMapEntry*>(std::bsearch(
        &probe, mEntries, static_cast<std::size_t>(mCount), sizeof(KrzSortedPointerMapEntry), &CompareEntries));
}

std::uint64_t KrzSortedPointerMap::Find(const void* key, int* index) noexcept
{
    KrzSortedPointerMapEntry* entry = FindEntry(key);
    if (index != nullptr) *index = entry != nullptr ? static_cast<int>(entry - mEntries) : -1;
    return entry != nullptr ? entry->value : 0;
}

bool KrzSortedPointerMap::SetValue(const void* key, std::uint64_t value) noexcept
{
    KrzSortedPointerMapEntry* entry = FindEntry(key);
    if (entry == nullptr) return false;
    entry->value = value;
    return true;
}

bool KrzSortedPointerMap::Remove(const void* key) noexcept
{
    int index = -1;
    Find(key, &index);
    return index >= 0 && RemoveAt(index);
}

bool KrzSortedPointerMap::RemoveAt(int index) noexcept
{
    if (index < 0 || index >= mCount) return false;
    const int following = mCount - index - 1;
    if (following > 0) {
        std::memmove(mEntries + index, mEntries + index + 1,
                     static_cast<std::size_t>(following) * sizeof(KrzSortedPointerMapEntry));
    }
    --mCount;
    return true;
}

bool KrzSortedPointerMap::RemoveValue(std::uint64_t value) noexcept
{
    int kept = 0;
    for (int i = 0; i < mCount; ++i) {
        if (mEntries[i].value != value) mEntries[kept++] = mEntries[i];
    }
    const bool removed = kept != mCount;
    mCount = kept;
    return removed;
}

std::uint64_t KrzSortedPointerMap::GetAt(int index, const void** key) noexcept
{
    if (index < 0 || index >= mCount) return 0;
    Sort();
    if (key != nullptr) *key = mEntries[index].key;
    return mEntries[index].value;
}

void KrzSortedPointerMap::Invert() noexcept
{
    for (int i = 0; i < mCount; ++i) {
        const std::uint64_t oldKey = Address(mEntries[i].key);
        mEntries[i].key = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(mEntries[i].value));
        mEntries[i].value = oldKey;
    }
    SortNow();
}

void KrzSortedPointerMap::Clear() noexcept
{
    KrzFreeIfSet(mEntries);
    mEntries = nullptr;
    mCount = 0;
    mCapacityBlocks = 0;
    mNeedsSorting = 0;
}

} // namespace krzsdk
