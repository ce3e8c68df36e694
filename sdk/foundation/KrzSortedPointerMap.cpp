/*
 * Keeps pointer keys with 64-bit values in one array ordered by key address, so that a lookup is a
 * binary search. Add inserts at the sorted place, while AddUnsorted appends and leaves the order
 * to a later sort. Find, SetValue and Remove all go through FindEntry, which sorts first when the
 * array is flagged unsorted. An index therefore holds only until the next addition, removal or
 * sort.
 */
#include "foundation/KrzSortedPointerMap.h"

namespace krzsdk {

namespace {

std::uintptr_t Address(const void* key) { return reinterpret_cast<std::uintptr_t>(key); }

int CompareEntries(const void* a, const void* b)
{
    const std::uintptr_t x = Address(static_cast<const KrzSortedPointerMapEntry*>(a)->key);
    const std::uintptr_t y = Address(static_cast<const KrzSortedPointerMapEntry*>(b)->key);
    // Yields 1, 0 or -1 from two comparisons; a plain difference of two addresses could wrap or
    // lose its high bits in the int result.
    return (x > y) - (x < y);
}

} // namespace

KrzSortedPointerMap::KrzSortedPointerMap(int blockSize) noexcept : mEntries(blockSize) {}

KrzSortedPointerMap::KrzSortedPointerMap(const KrzSortedPointerMap& other) noexcept : mEntries(other.GetBlockSize())
{
    *this = other;
}

KrzSortedPointerMap& KrzSortedPointerMap::operator=(const KrzSortedPointerMap& other) noexcept
{
    mEntries.Assign(other.mEntries);
    return *this;
}

KrzSortedPointerMap::~KrzSortedPointerMap()
{
    Clear();
}

bool KrzSortedPointerMap::Add(const void* key, std::uint64_t value) noexcept
{
    // Room is secured before the entry goes in, so a failed growth returns with the entries
    // untouched.
    if (!mEntries.Reserve()) return false;
    mEntries.Insert(KrzSortedPointerMapEntry{key, value}, &CompareEntries);
    return true;
}

bool KrzSortedPointerMap::AddUnsorted(const void* key, std::uint64_t value) noexcept
{
    if (!mEntries.Reserve()) return false;
    mEntries.Append(KrzSortedPointerMapEntry{key, value});
    return true;
}

void KrzSortedPointerMap::Sort() noexcept
{
    mEntries.Sort(&CompareEntries);
}

KrzSortedPointerMapEntry* KrzSortedPointerMap::FindEntry(const void* key, int* index) noexcept
{
    // Pending runs are searched as they are: only a map flagged unsorted needs sorting here.
    if (mEntries.NeedsSorting()) Sort();
    return mEntries.Search(KrzSortedPointerMapEntry{key, 0}, &CompareEntries, index);
}

std::uint64_t KrzSortedPointerMap::Find(const void* key, int* index) noexcept
{
    KrzSortedPointerMapEntry* entry = FindEntry(key, index);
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
    // The lookup may sort, so the index it gives already refers to the sorted order that RemoveAt
    // then works on.
    Find(key, &index);
    return index >= 0 && RemoveAt(index);
}

bool KrzSortedPointerMap::RemoveAt(int index) noexcept
{
    if (index < 0 || index >= mEntries.Count()) return false;
    mEntries.RemoveAt(index, &CompareEntries);
    return true;
}

bool KrzSortedPointerMap::RemoveValue(std::uint64_t value) noexcept
{
    Sort();  // the filter keeps the order, so it keeps a sorted array sorted
    int kept = 0;
    const int count = mEntries.Count();
    for (int i = 0; i < count; ++i) {
        // Compacts in place: kept never passes i, so no unread entry is overwritten. Removing 5
        // from values 5, 7, 5 moves 7 to slot 0 and ends with kept = 1.
        if (mEntries[i].value != value) mEntries[kept++] = mEntries[i];
    }
    mEntries.SetCount(kept);
    return kept != count;
}

std::uint64_t KrzSortedPointerMap::GetAt(int index, const void** key) noexcept
{
    if (index < 0 || index >= mEntries.Count()) return 0;
    Sort();
    if (key != nullptr) *key = mEntries[index].key;
    return mEntries[index].value;
}

void KrzSortedPointerMap::Invert() noexcept
{
    for (int i = 0; i < mEntries.Count(); ++i) {
        const std::uint64_t oldKey = Address(mEntries[i].key);
        // The cast goes through uintptr_t, so a value wider than a pointer loses its high bits on
        // a 32-bit platform.
        mEntries[i].key = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(mEntries[i].value));
        mEntries[i].value = oldKey;
    }
    // The loop rewrote the keys in place, so the earlier order says nothing about the new keys,
    // and binary search needs them sorted again.
    mEntries.Sort(&CompareEntries, true);
}

void KrzSortedPointerMap::Clear() noexcept
{
    mEntries.Clear();
}

} // namespace krzsdk
