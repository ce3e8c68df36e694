/*
 * Sorts an array of fixed-size entries as raw bytes with a stable merge sort that works with or
 * without scratch memory. KrzStableSort returns early on trivial input, tries to get a buffer for
 * half the entries and hands it to a Sorter, which halves the range recursively, insertion-sorts
 * short pieces and merges neighbours on the way back. A null buffer selects the in-place merge,
 * built on binary searches and rotations. Stability rests on one rule in each path: a right-hand
 * entry passes a left-hand one only when it is strictly smaller.
 */
#include "foundation/detail/KrzStableSort.h"

#include "foundation/KrzMemory.h"

#include <algorithm>
#include <cstring>

namespace krzsdk::detail {

namespace {

constexpr std::size_t kInsertionRun = 16;

// Borrows the array and the buffer and frees neither. A non-null buffer must hold the left run of
// the largest merge, which is half the entries rounded down.
class Sorter {
public:
    Sorter(unsigned char* base, std::size_t size, KrzSortCompare compare, unsigned char* buffer) noexcept
        : mBase(base), mSize(size), mCompare(compare), mBuffer(buffer)
    {
    }

    void Sort(std::size_t first, std::size_t last) noexcept
    {
        // Empty and one-entry ranges end here too. With 40 entries, the halves of 20 split again
        // into four runs of 10, which are insertion-sorted.
        if (last - first <= kInsertionRun) {
            InsertionSort(first, last);
            return;
        }
        const std::size_t middle = first + (last - first) / 2;
        Sort(first, middle);
        Sort(middle, last);
        // Both halves are sorted by now, so comparing the two entries at the seam is enough to
        // skip the merge.
        if (mCompare(At(middle - 1), At(middle)) <= 0) return;  // already in order
        if (mBuffer != nullptr) {
            MergeWithBuffer(first, middle, last);
        } else {
            MergeInPlace(first, middle, last);
        }
    }

private:
    unsigned char* At(std::size_t index) const noexcept { return mBase + index * mSize; }

    void Swap(unsigned char* a, unsigned char* b) const noexcept
    {
        unsigned char chunk[64];
        // Entries may be larger than the chunk: 100 bytes go as 64 and then 36. Callers pass two
        // different entries, as memcpy needs ranges that do not overlap.
        for (std::size_t done = 0; done < mSize; done += sizeof chunk) {
            const std::size_t bytes = std::min(sizeof chunk, mSize - done);
            std::memcpy(chunk, a + done, bytes);
            std::memcpy(a + done, b + done, bytes);
            std::memcpy(b + done, chunk, bytes);
        }
    }

    void InsertionSort(std::size_t first, std::size_t last) const noexcept
    {
        for (std::size_t i = first + 1; i < last; ++i) {
            // The strict test stops at an equal entry, so a later one never moves ahead of it.
            for (std::size_t j = i; j > first && mCompare(At(j - 1), At(j)) > 0; --j) Swap(At(j - 1), At(j));
        }
    }

    // The left run goes to the buffer; taking from the right only when strictly smaller keeps
    // equal entries in order.
    void MergeWithBuffer(std::size_t first, std::size_t middle, std::size_t last) const noexcept
    {
        const std::size_t leftCount = middle - first;
        std::memcpy(mBuffer, At(first), leftCount * mSize);
        std::size_t left = 0;
        std::size_t right = middle;
        std::size_t out = first;
        // The write position trails the right run by the number of left entries still buffered, so
        // no right entry is overwritten before it is read.
        while (left < leftCount && right < last) {
            const unsigned char* fromLeft = mBuffer + left * mSize;
            if (mCompare(At(right), fromLeft) < 0) {
                std::memcpy(At(out), At(right), mSize);
                ++right;
            } else {
                std::memcpy(At(out), fromLeft, mSize);
                ++left;
            }
            ++out;
        }
        // Right entries left over already stand in their final place; only buffered ones still
        // need copying.
        if (left < leftCount) std::memcpy(At(out), mBuffer + left * mSize, (leftCount - left) * mSize);
    }

    void Reverse(std::size_t first, std::size_t last) const noexcept
    {
        while (first + 1 < last) Swap(At(first++), At(--last));
    }

    void Rotate(std::size_t first, std::size_t middle, std::size_t last) const noexcept
    {
        // Swaps the two parts while keeping the order inside each: ab|cde becomes ba|edc, then
        // cdeab.
        Reverse(first, middle);
        Reverse(middle, last);
        Reverse(first, last);
    }

    // The first entry of [first, last) not ordered before `value` (lower) / ordered after it (upper).
    std::size_t LowerBound(std::size_t first, std::size_t last, const unsigned char* value) const noexcept
    {
        while (first < last) {
            const std::size_t middle = first + (last - first) / 2;
            if (mCompare(At(middle), value) < 0) {
                first = middle + 1;
            } else {
                last = middle;
            }
        }
        return first;
    }

    std::size_t UpperBound(std::size_t first, std::size_t last, const unsigned char* value) const noexcept
    {
        while (first < last) {
            const std::size_t middle = first + (last - first) / 2;
            if (mCompare(value, At(middle)) < 0) {
                last = middle;
            } else {
                first = middle + 1;
            }
        }
        return first;
    }

    // Without memory: split the longer run at its middle, find the matching cut in the other,
    // rotate the two inner parts past each other and merge both halves the same way.
    void MergeInPlace(std::size_t first, std::size_t middle, std::size_t last) const noexcept
    {
        const std::size_t leftCount = middle - first;
        const std::size_t rightCount = last - middle;
        if (leftCount == 0 || rightCount == 0) return;
        // One entry on each side must end here: with the larger entry first, the cuts below would
        // yield the same range again and the recursion would not end.
        if (leftCount + rightCount == 2) {
            if (mCompare(At(middle), At(first)) < 0) Swap(At(first), At(middle));
            return;
        }
        std::size_t leftCut;
        std::size_t rightCut;
        if (leftCount > rightCount) {
            leftCut = first + leftCount / 2;
            // The lower bound leaves right entries equal to the cut entry behind it; the upper
            // bound in the other branch keeps equal left entries in front. Exchanging the two
            // would break stability.
            rightCut = LowerBound(middle, last, At(leftCut));
        } else {
            rightCut = middle + rightCount / 2;
            leftCut = UpperBound(first, middle, At(rightCut));
        }
        Rotate(leftCut, middle, rightCut);
        // For 1 3 5 7 | 2 4 6 the cuts fall at 5 and 6, the rotation gives 1 3 2 4 5 7 6, and
        // newMiddle is 2 + (6 - 4) = 4. That leaves 1 3 | 2 4 and 5 7 | 6 to merge.
        const std::size_t newMiddle = leftCut + (rightCut - middle);
        MergeInPlace(first, leftCut, newMiddle);
        MergeInPlace(newMiddle, rightCut, last);
    }

    unsigned char* mBase;
    std::size_t mSize;
    KrzSortCompare mCompare;
    unsigned char* mBuffer;
};

} // namespace

void KrzStableSort(void* base, std::size_t count, std::size_t size, KrzSortCompare compare) noexcept
{
    if (count < 2 || size == 0) return;
    // Half the entries: a merge keeps only its left run aside. Short arrays need no buffer.
    unsigned char* buffer = nullptr;
    // Sort rounds its split down in the same way, so 17 entries need room for 8.
    if (count > kInsertionRun) buffer = static_cast<unsigned char*>(KrzMalloc(count / 2 * size));
    Sorter(static_cast<unsigned char*>(base), size, compare, buffer).Sort(0, count);
    KrzFreeIfSet(buffer);
}

} // namespace krzsdk::detail
