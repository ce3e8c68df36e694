#include "foundation/detail/KrzSortedArray.h"

#include "foundation/KrzMemory.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace krzsdk::detail {

namespace {

unsigned char* At(void* entries, int index, std::size_t entrySize)
{
    return static_cast<unsigned char*>(entries) + static_cast<std::size_t>(index) * entrySize;
}

} // namespace

KrzSortedArrayCore::~KrzSortedArrayCore()
{
    Clear();
}

bool KrzSortedArrayCore::Reserve(std::size_t entrySize) noexcept
{
    if (std::int64_t(mCount) < std::int64_t(mBlockSize) * mCapacityBlocks) return true;
    // Doubling the blocks keeps n insertions linear; near the 32-bit count limit one block at a time.
    const std::int64_t maxBlocks = INT32_MAX / mBlockSize;
    std::int64_t blocks = mCapacityBlocks == 0 ? 1 : std::int64_t(mCapacityBlocks) * 2;
    if (blocks > maxBlocks) blocks = std::int64_t(mCapacityBlocks) + 1;
    if (blocks > maxBlocks) return false;
    const std::uint64_t bytes = static_cast<std::uint64_t>(blocks) * static_cast<std::uint64_t>(mBlockSize) * entrySize;
    if (bytes > SIZE_MAX) return false;
    void* grown = KrzRealloc(mEntries, static_cast<std::size_t>(bytes));
    if (grown == nullptr) return false;
    mEntries = grown;
    mCapacityBlocks = static_cast<std::int32_t>(blocks);
    return true;
}

int KrzSortedArrayCore::LowerBound(const void* probe, KrzEntryCompare compare, std::size_t entrySize) const noexcept
{
    int low = 0;
    int high = mCount - 1;
    while (high >= low) {
        const int middle = (low + high) >> 1;
        const int order = compare(At(mEntries, middle, entrySize), probe);
        if (order < 0) {
            low = middle + 1;
        } else {
            if (order == 0) low = middle;
            high = middle - 1;
        }
    }
    return low;
}

void KrzSortedArrayCore::InsertAt(int place, const void* entry, std::size_t entrySize) noexcept
{
    if (place < mCount) {
        std::memmove(At(mEntries, place + 1, entrySize), At(mEntries, place, entrySize),
                     static_cast<std::size_t>(mCount - place) * entrySize);
    }
    std::memcpy(At(mEntries, place, entrySize), entry, entrySize);
    ++mCount;
}

void KrzSortedArrayCore::Append(const void* entry, std::size_t entrySize) noexcept
{
    std::memcpy(At(mEntries, mCount, entrySize), entry, entrySize);
    ++mCount;
    MarkUnsorted();
}

void KrzSortedArrayCore::RemoveAt(int index, std::size_t entrySize) noexcept
{
    const int following = mCount - index - 1;
    if (following > 0) {
        std::memmove(At(mEntries, index, entrySize), At(mEntries, index + 1, entrySize),
                     static_cast<std::size_t>(following) * entrySize);
    }
    --mCount;
}

void KrzSortedArrayCore::Sort(KrzEntryCompare compare, std::size_t entrySize, bool force) noexcept
{
    if (!mNeedsSorting && !force) return;
    if (mCount > 1) std::qsort(mEntries, static_cast<std::size_t>(mCount), entrySize, compare);
    mNeedsSorting = 0;
}

void* KrzSortedArrayCore::Search(const void* probe, KrzEntryCompare compare, std::size_t entrySize) const noexcept
{
    if (mCount == 0) return nullptr;
    return std::bsearch(probe, mEntries, static_cast<std::size_t>(mCount), entrySize, compare);
}

bool KrzSortedArrayCore::Assign(const KrzSortedArrayCore& other, std::size_t entrySize) noexcept
{
    if (this == &other) return true;
    if (other.mCount == 0) {
        Clear();
        return true;
    }
    const std::int32_t blocks = (other.mCount + mBlockSize - 1) / mBlockSize;
    void* copy = KrzMalloc(static_cast<std::size_t>(blocks) * static_cast<std::size_t>(mBlockSize) * entrySize);
    if (copy == nullptr) return false;
    std::memcpy(copy, other.mEntries, static_cast<std::size_t>(other.mCount) * entrySize);
    Clear();
    mEntries = copy;
    mCount = other.mCount;
    mCapacityBlocks = blocks;
    mNeedsSorting = other.mNeedsSorting;
    return true;
}

void KrzSortedArrayCore::Clear() noexcept
{
    KrzFreeIfSet(mEntries);
    mEntries = nullptr;
    mCount = 0;
    mCapacityBlocks = 0;
    mNeedsSorting = 0;
}

} // namespace krzsdk::detail
