// Hashed name tables of the polygon-model readers.
#include "formats/polymodel/KrzPolyNameIndex.h"

#include "foundation/KrzMemory.h"
#include "foundation/KrzPortableText.h"
#include "foundation/detail/KrzKeyedHash.h"

#include <cstring>
#include <new>

namespace krzsdk {

namespace {

// The sorted order's comparison reads the names it sorts through this pointer: KrzArray's sort
// takes a plain comparison function. The readers sort on one thread.
const char* const* gSortNames = nullptr;

} // namespace

// The elements are positions, looked up in gSortNames, which must be set before the sort starts.
// The strcmp tie-break gives names that differ only in case, such as "Wall" and "wall", a fixed
// order.
int KrzPolyNameIndex::CompareNames(const void* a, const void* b) noexcept
{
    const char* left = gSortNames[*static_cast<const std::int32_t*>(a)];
    const char* right = gSortNames[*static_cast<const std::int32_t*>(b)];
    const int folded = KrzStrICmp(left, right);
    if (folded != 0) return folded;
    return std::strcmp(left, right);
}

// Must follow the same case rule as Same: names that Same calls equal have to hash alike, or Find
// would probe the wrong slots.
std::uint64_t KrzPolyNameIndex::Hash(const char* name, std::size_t length) const noexcept
{
    return mCaseSensitive ? detail::KrzKeyedHash(name, length) : detail::KrzKeyedHashFolded(name, length);
}

bool KrzPolyNameIndex::Same(const Entry& entry, const char* name, std::size_t length) const noexcept
{
    // Equal lengths also keep the comparisons below within both names, since the caller's name
    // need not be NUL-terminated.
    if (entry.length != length) return false;
    if (mCaseSensitive) return std::memcmp(entry.name, name, length) == 0;
    return KrzStrNICmp(entry.name, name, length) == 0;
}

int KrzPolyNameIndex::Find(const char* name) const noexcept
{
    return Find(name != nullptr ? name : "", name != nullptr ? std::strlen(name) : 0);
}

int KrzPolyNameIndex::Find(const char* name, std::size_t length) const noexcept
{
    // No slot table exists before the first Grow, and the mask below needs a nonzero capacity.
    if (mCapacity == 0) return -1;
    const std::uint64_t hash = Hash(name, length);
    const std::uint32_t mask = mCapacity - 1;
    // Linear probing with wrap-around: with 16 slots and low hash bits 15, it tries 15, 0, 1. It
    // ends because Set keeps at least half the slots empty.
    for (std::uint32_t i = static_cast<std::uint32_t>(hash) & mask;; i = (i + 1) & mask) {
        const std::uint32_t slot = mSlots[i];
        if (slot == 0) return -1;
        const Entry& entry = mEntries[static_cast<int>(slot - 1)];
        if (entry.hash == hash && Same(entry, name, length)) return static_cast<int>(slot - 1);
    }
}

bool KrzPolyNameIndex::Grow() noexcept
{
    const std::uint64_t capacity = mCapacity == 0 ? 16 : std::uint64_t(mCapacity) * 2;
    // A capacity of 2^32 would not fit the 32-bit mCapacity.
    if (capacity > (std::uint64_t(1) << 31)) return false;
    auto* slots = static_cast<std::uint32_t*>(KrzCalloc(capacity, sizeof(std::uint32_t)));
    if (slots == nullptr) return false;
    const std::uint32_t mask = static_cast<std::uint32_t>(capacity - 1);
    // Slots are refilled from the stored hashes. Entries do not move, so positions handed out
    // earlier stay valid.
    for (int position = 0; position < mEntries.GetCount(); ++position) {
        std::uint32_t i = static_cast<std::uint32_t>(mEntries[position].hash) & mask;
        while (slots[i] != 0) i = (i + 1) & mask;
        slots[i] = static_cast<std::uint32_t>(position) + 1;
    }
    KrzFree(mSlots);
    mSlots = slots;
    mCapacity = static_cast<std::uint32_t>(capacity);
    return true;
}

int KrzPolyNameIndex::Set(const char* name, void* value) noexcept
{
    if (name == nullptr) name = "";
    const std::size_t length = std::strlen(name);
    const int found = Find(name, length);
    if (found >= 0) {
        mEntries[found].value = value;
        return found;
    }
    // Counts the entry about to be added: 16 slots take 8 names, and the ninth (18 > 16) doubles
    // the table first.
    if ((std::uint64_t(mEntries.GetCount()) + 1) * 2 > mCapacity && !Grow()) return -1;
    char* copy = static_cast<char*>(KrzMalloc(length + 1));
    if (copy == nullptr) return -1;
    std::memcpy(copy, name, length);
    copy[length] = '\0';
    const Entry entry{copy, length, value, Hash(name, length)};
    const int position = mEntries.Add(entry);
    if (position < 0) {
        KrzFree(copy);
        return -1;
    }
    // Read after Grow, which may have changed the capacity. Find has ruled out a duplicate, so the
    // first empty slot will do.
    const std::uint32_t mask = mCapacity - 1;
    std::uint32_t i = static_cast<std::uint32_t>(entry.hash) & mask;
    while (mSlots[i] != 0) i = (i + 1) & mask;
    mSlots[i] = static_cast<std::uint32_t>(position) + 1;
    return position;
}

bool KrzPolyNameIndex::SortedPositions(KrzArray<std::int32_t>& positions) const noexcept
{
    positions.Free();
    if (mEntries.GetCount() == 0) return true;
    if (!positions.Reserve(mEntries.GetCount())) return false;
    KrzArray<const char*> names;
    if (!names.Reserve(mEntries.GetCount())) return false;
    for (int i = 0; i < mEntries.GetCount(); ++i) {
        positions.Add(i);
        names.Add(mEntries[i].name);
    }
    // Valid only during the sort, as it points into the local array.
    gSortNames = names.GetAddressAt(0);
    positions.Sort(&CompareNames);
    gSortNames = nullptr;
    return true;
}

// Frees the names but not what the values point to, which stays the caller's. The zero capacity
// lets the index be filled again.
void KrzPolyNameIndex::Clear() noexcept
{
    for (const Entry& entry : mEntries) KrzFree(entry.name);
    mEntries.Free();
    KrzFree(mSlots);
    mSlots = nullptr;
    mCapacity = 0;
}

} // namespace krzsdk
