#include "foundation/detail/KrzSortedArray.h"

#include "foundation/KrzMemory.h"
#include "foundation/detail/KrzStableSort.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace krzsdk::detail {

namespace {

unsigned char* At(void* entries, std::int64_t index, std::size_t entrySize)
{
    return static_cast<unsigned char*>(entries) + static_cast<std::size_t>(index) * entrySize;
}

// How many leading entries of a sorted run of `count` satisfy `before` (true, then false).
template <typename Before>
std::int64_t LeadingCount(unsigned char* run, std::int64_t count, std::size_t entrySize, Before&& before)
{
    std::int64_t low = 0;
    std::int64_t high = count;
    while (low < high) {
        const std::int64_t middle = low + (high - low) / 2;
        if (before(At(run, middle, entrySize))) low = middle + 1;
        else high = middle;
    }
    return low;
}

// First place in [0, count) whose entry is not below the probe.
std::int64_t LowerBoundIn(unsigned char* run, std::int64_t count, const void* probe, KrzEntryCompare compare,
                          std::size_t entrySize)
{
    return LeadingCount(run, count, entrySize, [&](const void* entry) { return compare(entry, probe) < 0; });
}

// Merges without extra memory (rotations), for when no buffer can be had. A right (newer) entry
// goes before an equal left one.
void MergeWithoutBuffer(unsigned char* first, std::int64_t left, std::int64_t right, KrzEntryCompare compare,
                        std::size_t entrySize)
{
    while (left > 0 && right > 0) {
        unsigned char* middle = At(first, left, entrySize);
        if (left + right == 2) {
            if (compare(middle, first) <= 0) std::swap_ranges(first, middle, middle);
            return;
        }
        std::int64_t leftCut = 0;
        std::int64_t rightCut = 0;
        if (left > right) {
            leftCut = left / 2;
            // Right entries that go before the left cut entry: those not above it.
            const unsigned char* pivot = At(first, leftCut, entrySize);
            rightCut = LeadingCount(middle, right, entrySize, [&](const void* entry) { return compare(entry, pivot) <= 0; });
        } else {
            rightCut = right / 2;
            // Left entries that stay before the right cut entry: those below it.
            const unsigned char* pivot = At(middle, rightCut, entrySize);
            leftCut = LowerBoundIn(first, left, pivot, compare, entrySize);
        }
        std::rotate(At(first, leftCut, entrySize), middle, At(middle, rightCut, entrySize));
        unsigned char* newMiddle = At(first, leftCut + rightCut, entrySize);
        // Recurse on the smaller half, loop on the larger: the depth stays logarithmic.
        if (leftCut + rightCut < (left - leftCut) + (right - rightCut)) {
            MergeWithoutBuffer(first, leftCut, rightCut, compare, entrySize);
            first = newMiddle;
            left -= leftCut;
            right -= rightCut;
        } else {
            MergeWithoutBuffer(newMiddle, left - leftCut, right - rightCut, compare, entrySize);
            left = leftCut;
            right = rightCut;
        }
    }
}

// Merges the sorted runs [first, first + left) and the one right after it (`right` entries). The
// right run is the newer: it goes before equal left entries.
void MergeAdjacent(unsigned char* first, std::int64_t left, std::int64_t right, KrzEntryCompare compare,
                   std::size_t entrySize)
{
    if (left <= 0 || right <= 0) return;
    unsigned char* middle = At(first, left, entrySize);
    if (compare(middle - entrySize, middle) < 0) return;  // already in order
    const std::int64_t buffered = std::min(left, right);
    alignas(std::max_align_t) unsigned char local[2048];
    const std::size_t bytes = static_cast<std::size_t>(buffered) * entrySize;
    unsigned char* buffer = bytes <= sizeof(local) ? local : static_cast<unsigned char*>(KrzMalloc(bytes));
    if (buffer == nullptr) {
        MergeWithoutBuffer(first, left, right, compare, entrySize);
        return;
    }
    if (right <= left) {
        // Buffer the right run and fill from the back.
        std::memcpy(buffer, middle, bytes);
        std::int64_t l = left - 1;
        std::int64_t r = right - 1;
        std::int64_t out = left + right - 1;
        while (r >= 0) {
            if (l >= 0 && compare(At(first, l, entrySize), At(buffer, r, entrySize)) >= 0) {
                std::memcpy(At(first, out, entrySize), At(first, l, entrySize), entrySize);
                --l;
            } else {
                std::memcpy(At(first, out, entrySize), At(buffer, r, entrySize), entrySize);
                --r;
            }
            --out;
        }
    } else {
        // Buffer the left run and fill from the front.
        std::memcpy(buffer, first, bytes);
        std::int64_t l = 0;
        std::int64_t r = left;
        std::int64_t out = 0;
        while (l < left) {
            if (r < left + right && compare(At(first, r, entrySize), At(buffer, l, entrySize)) <= 0) {
                std::memcpy(At(first, out, entrySize), At(first, r, entrySize), entrySize);
                ++r;
            } else {
                std::memcpy(At(first, out, entrySize), At(buffer, l, entrySize), entrySize);
                ++l;
            }
            ++out;
        }
    }
    if (buffer != local) KrzFree(buffer);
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

void KrzSortedArrayCore::MarkUnsorted() noexcept
{
    mNeedsSorting = mCount > 1 ? 1 : 0;
    mSorted = mNeedsSorting ? 0 : mCount;
}

void KrzSortedArrayCore::Insert(const void* entry, KrzEntryCompare compare, std::size_t entrySize) noexcept
{
    if (mNeedsSorting) Sort(compare, entrySize);
    std::memcpy(At(mEntries, mCount, entrySize), entry, entrySize);
    ++mCount;
    if (mSorted == mCount - 1 && (mSorted == 0 || compare(At(mEntries, mSorted - 1, entrySize), entry) < 0)) {
        mSorted = mCount;  // in order already: the common case of increasing keys costs nothing more
        return;
    }
    // The pending runs have the sizes of the binary digits of their total, largest (oldest) first;
    // the new entry is a run of one, merged like a carry with the runs of equal size before it.
    const std::int64_t before = std::int64_t(mCount) - mSorted - 1;
    std::int64_t size = 1;
    while (before & size) {
        MergeAdjacent(At(mEntries, mCount - 2 * size, entrySize), size, size, compare, entrySize);
        size <<= 1;
    }
    if (std::int64_t(mCount) - mSorted >= mSorted) MergeRuns(compare, entrySize);
}

void KrzSortedArrayCore::MergeRuns(KrzEntryCompare compare, std::size_t entrySize) noexcept
{
    const std::int64_t pending = std::int64_t(mCount) - mSorted;
    if (pending <= 0 || mNeedsSorting) return;
    // Smallest (newest) runs first, each into the run before it, then the whole into the sorted part.
    std::int64_t merged = 0;
    for (int bit = 0; bit < 31; ++bit) {
        const std::int64_t size = std::int64_t(1) << bit;
        if ((pending & size) == 0) continue;
        if (merged) MergeAdjacent(At(mEntries, mCount - merged - size, entrySize), size, merged, compare, entrySize);
        merged += size;
    }
    MergeAdjacent(static_cast<unsigned char*>(mEntries), mSorted, pending, compare, entrySize);
    mSorted = mCount;
}

void KrzSortedArrayCore::Append(const void* entry, std::size_t entrySize) noexcept
{
    std::memcpy(At(mEntries, mCount, entrySize), entry, entrySize);
    ++mCount;
    MarkUnsorted();
}

void KrzSortedArrayCore::RemoveAt(int index, KrzEntryCompare compare, std::size_t entrySize) noexcept
{
    if (!mNeedsSorting) MergeRuns(compare, entrySize);
    const int following = mCount - index - 1;
    if (following > 0) {
        std::memmove(At(mEntries, index, entrySize), At(mEntries, index + 1, entrySize),
                     static_cast<std::size_t>(following) * entrySize);
    }
    --mCount;
    if (!mNeedsSorting) mSorted = mCount;
}

void KrzSortedArrayCore::Sort(KrzEntryCompare compare, std::size_t entrySize, bool force) noexcept
{
    if (!mNeedsSorting && !force) {
        MergeRuns(compare, entrySize);
        return;
    }
    if (mCount > 1) KrzStableSort(mEntries, static_cast<std::size_t>(mCount), entrySize, compare);
    mNeedsSorting = 0;
    mSorted = mCount;
}

void* KrzSortedArrayCore::Search(const void* probe, KrzEntryCompare compare, std::size_t entrySize,
                                 int* index) const noexcept
{
    if (index != nullptr) *index = -1;
    if (mCount == 0) return nullptr;
    if (mNeedsSorting || mSorted == mCount) {
        void* found = std::bsearch(probe, mEntries, static_cast<std::size_t>(mCount), entrySize, compare);
        if (found != nullptr && index != nullptr) {
            *index = static_cast<int>((static_cast<unsigned char*>(found) - static_cast<unsigned char*>(mEntries)) /
                                      static_cast<std::ptrdiff_t>(entrySize));
        }
        return found;
    }
    // The newest equal entry, which sorting puts first among its equals: its place is the number
    // of entries below the probe, summed over the runs.
    void* found = nullptr;
    std::int64_t below = 0;
    std::int64_t start = 0;
    const auto searchRun = [&](std::int64_t size) {
        unsigned char* run = At(mEntries, start, entrySize);
        const std::int64_t place = LowerBoundIn(run, size, probe, compare, entrySize);
        below += place;
        if (place < size && compare(At(run, place, entrySize), probe) == 0) found = At(run, place, entrySize);
        start += size;
    };
    searchRun(mSorted);  // oldest of all, then the runs from the largest (oldest) on
    const std::int64_t pending = std::int64_t(mCount) - mSorted;
    for (int bit = 30; bit >= 0; --bit) {
        if (pending & (std::int64_t(1) << bit)) searchRun(std::int64_t(1) << bit);
    }
    if (found != nullptr && index != nullptr) *index = static_cast<int>(below);
    return found;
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
    mSorted = other.mSorted;
    return true;
}

void KrzSortedArrayCore::Clear() noexcept
{
    KrzFreeIfSet(mEntries);
    mEntries = nullptr;
    mCount = 0;
    mCapacityBlocks = 0;
    mNeedsSorting = 0;
    mSorted = 0;
}

} // namespace krzsdk::detail
