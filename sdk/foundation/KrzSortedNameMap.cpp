#include "foundation/KrzSortedNameMap.h"

#include <cstdlib>
#include <cstring>

#include "foundation/KrzMemory.h"
#include "foundation/KrzPortableText.h"

namespace krzsdk {

namespace {

const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

int CompareCaseSensitive(const char* a, const char* b)
{
    return std::strcmp(OrEmpty(a), OrEmpty(b));  // strcmp compares as unsigned char
}

int CompareEntriesCaseSensitive(const void* a, const void* b)
{
    return CompareCaseSensitive(static_cast<const KrzSortedNameMapEntry*>(a)->name,
                                static_cast<const KrzSortedNameMapEntry*>(b)->name);
}

int CompareEntriesIgnoringCase(const void* a, const void* b)
{
    return KrzStrICmp(static_cast<const KrzSortedNameMapEntry*>(a)->name,
                      static_cast<const KrzSortedNameMapEntry*>(b)->name);
}

} // namespace

KrzSortedNameMap::KrzSortedNameMap(int blockSize, bool caseSensitive) noexcept
    : mBlockSize(blockSize < 1 ? 1 : blockSize), mCaseSensitive(caseSensitive ? 1 : 0)
{
}

KrzSortedNameMap::~KrzSortedNameMap()
{
    Clear();
}

void KrzSortedNameMap::SetCaseSensitive(bool caseSensitive) noexcept
{
    const std::uint8_t flag = caseSensitive ? 1 : 0;
    if (flag == mCaseSensitive) return;
    mCaseSensitive = flag;
    if (mCount > 1) mNeedsSorting = 1;
}

bool KrzSortedNameMap::Grow() noexcept
{
    const std::int64_t entries = std::int64_t(mBlockSize) * (std::int64_t(mCapacityBlocks) + 1);
    if (entries > INT32_MAX) return false;
    void* grown = KrzRealloc(mEntries, static_cast<std::size_t>(entries) * sizeof(KrzSortedNameMapEntry));
    if (grown == nullptr) return false;
    mEntries = static_cast<KrzSortedNameMapEntry*>(grown);
    ++mCapacityBlocks;
    return true;
}

// The insertion place: lo ends on an equal entry when one is met, else on the first greater one.
int KrzSortedNameMap::LowerBound(const char* name) const noexcept
{
    const KrzSortedNameMapEntry probe{const_cast<char*>(name), nullptr};
    const auto compare = mCaseSensitive ? &CompareEntriesCaseSensitive : &CompareEntriesIgnoringCase;
    int low = 0;
    int high = mCount - 1;
    while (high >= low) {
        const int middle = (low + high) >> 1;
        const int order = compare(&mEntries[middle], &probe);
        if (order < 0) {
            low = middle + 1;
        } else {
            if (order == 0) low = middle;
            high = middle - 1;
        }
    }
    return low;
}

bool KrzSortedNameMap::Add(const char* name, void* data) noexcept
{
    char* copy = KrzStrDup(OrEmpty(name));
    if (copy == nullptr) return false;
    if (std::int64_t(mCount) == std::int64_t(mBlockSize) * mCapacityBlocks && !Grow()) {
        KrzFree(copy);
        return false;
    }
    const int place = LowerBound(copy);
    if (place < mCount) {
        std::memmove(mEntries + place + 1, mEntries + place,
                     static_cast<std::size_t>(mCount - place) * sizeof(KrzSortedNameMapEntry));
    }
    mEntries[place] = KrzSortedNameMapEntry{copy, data};
    ++mCount;
    return true;
}

void KrzSortedNameMap::Sort() noexcept
{
    if (!mNeedsSorting) return;
    if (mCount > 1) {
        std::qsort(mEntries, static_cast<std::size_t>(mCount), sizeof(KrzSortedNameMapEntry),
                   mCaseSensitive ? &CompareEntriesCaseSensitive : &CompareEntriesIgnoringCase);
    }
    mNeedsSorting = 0;
}

KrzSortedNameMapEntry* KrzSortedNameMap::FindEntry(const char* name) const noexcept
{
    if (mCount == 0) return nullptr;
    const KrzSortedNameMapEntry probe{const_cast<char*>(OrEmpty(name)), nullptr};
    return static_cast<KrzSortedNameMapEntry*>(
        std::bsearch(&probe, mEntries, static_cast<std::size_t>(mCount), sizeof(KrzSortedNameMapEntry),
                     mCaseSensitive ? &CompareEntriesCaseSensitive : &CompareEntriesIgnoringCase));
}

void* KrzSortedNameMap::Find(const char* name, int* index) noexcept
{
    Sort();
    KrzSortedNameMapEntry* entry = FindEntry(name);
    if (index != nullptr) *index = entry != nullptr ? static_cast<int>(entry - mEntries) : -1;
    return entry != nullptr ? entry->data : nullptr;
}

bool KrzSortedNameMap::Remove(const char* name) noexcept
{
    int index = -1;
    Find(name, &index);
    if (index < 0) return false;
    RemoveAt(index);
    return true;
}

void* KrzSortedNameMap::GetAt(int index, const char** name) noexcept
{
    if (index < 0 || index >= mCount) return nullptr;
    Sort();
    if (name != nullptr) *name = mEntries[index].name;
    return mEntries[index].data;
}

void*& KrzSortedNameMap::DataAt(int index) noexcept
{
    Sort();
    return mEntries[index].data;
}

void KrzSortedNameMap::RemoveAt(int index) noexcept
{
    Sort();
    KrzFree(mEntries[index].name);
    const int following = mCount - index - 1;
    if (following > 0) {
        std::memmove(mEntries + index, mEntries + index + 1,
                     static_cast<std::size_t>(following) * sizeof(KrzSortedNameMapEntry));
    }
    --mCount;
}

void KrzSortedNameMap::Clear() noexcept
{
    for (int i = 0; i < mCount; ++i) KrzFree(mEntries[i].name);
    KrzFreeIfSet(mEntries);
    mEntries = nullptr;
    mCount = 0;
    mCapacityBlocks = 0;
    mNeedsSorting = 0;
}

} // namespace krzsdk
