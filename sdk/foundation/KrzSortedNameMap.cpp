/*
 * Keeps a list of name and data pairs that is sorted by name and searched through a comparison
 * chosen by the case flag. Each entry owns a heap copy of its name, released on removal or
 * clearing, while the data pointer is only stored and never freed here. Entries can be inserted in
 * order one by one, or appended unsorted and put in order later; the non-const lookups and index
 * accessors sort first. The same comparison must serve sorting and searching, so changing the flag
 * marks the list unsorted.
 */
#include "foundation/KrzSortedNameMap.h"

#include <cstring>

#include "foundation/KrzMemory.h"
#include "foundation/KrzPortableText.h"

namespace krzsdk {

namespace {

const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

int CompareEntriesCaseSensitive(const void* a, const void* b)
{
    // strcmp compares as unsigned char.
    return std::strcmp(OrEmpty(static_cast<const KrzSortedNameMapEntry*>(a)->name),
                       OrEmpty(static_cast<const KrzSortedNameMapEntry*>(b)->name));
}

// Needs no null check of its own, because stored names and probes have already passed through
// OrEmpty.
int CompareEntriesIgnoringCase(const void* a, const void* b)
{
    return KrzStrICmp(static_cast<const KrzSortedNameMapEntry*>(a)->name,
                      static_cast<const KrzSortedNameMapEntry*>(b)->name);
}

} // namespace

KrzSortedNameMap::KrzSortedNameMap(int blockSize, bool caseSensitive) noexcept
    : mEntries(blockSize), mCaseSensitive(caseSensitive ? 1 : 0)
{
}

KrzSortedNameMap::~KrzSortedNameMap()
{
    Clear();
}

detail::KrzEntryCompare KrzSortedNameMap::Compare() const noexcept
{
    return mCaseSensitive ? &CompareEntriesCaseSensitive : &CompareEntriesIgnoringCase;
}

void KrzSortedNameMap::SetCaseSensitive(bool caseSensitive) noexcept
{
    const std::uint8_t flag = caseSensitive ? 1 : 0;
    if (flag == mCaseSensitive) return;
    mCaseSensitive = flag;
    // The two orders differ: "B" comes before "a" by byte value but after it when case is ignored.
    mEntries.MarkUnsorted();
}

bool KrzSortedNameMap::Add(const char* name, void* data) noexcept
{
    char* copy = KrzStrDup(OrEmpty(name));
    if (copy == nullptr) return false;
    // Space is secured before the entry goes in, so on failure only the name copy has to be
    // undone.
    if (!mEntries.Reserve()) {
        KrzFree(copy);
        return false;
    }
    mEntries.Insert(KrzSortedNameMapEntry{copy, data}, Compare());
    return true;
}

// Returns the map's own copy of the name, which is valid until that entry is removed or the map is
// cleared.
const char* KrzSortedNameMap::AddUnsorted(const char* name, void* data) noexcept
{
    char* copy = KrzStrDup(OrEmpty(name));
    if (copy == nullptr) return nullptr;
    if (!mEntries.Reserve()) {
        KrzFree(copy);
        return nullptr;
    }
    mEntries.Append(KrzSortedNameMapEntry{copy, data});
    return copy;
}

void KrzSortedNameMap::Sort() noexcept
{
    mEntries.Sort(Compare());
}

// Being const, it cannot sort first as Find does, so call Sort after AddUnsorted or a case change
// before relying on it.
KrzSortedNameMapEntry* KrzSortedNameMap::FindEntry(const char* name) const noexcept
{
    const KrzSortedNameMapEntry probe{const_cast<char*>(OrEmpty(name)), nullptr};
    return mEntries.Search(probe, Compare());
}

void* KrzSortedNameMap::Find(const char* name, int* index) noexcept
{
    if (mEntries.NeedsSorting()) Sort();
    const KrzSortedNameMapEntry probe{const_cast<char*>(OrEmpty(name)), nullptr};
    KrzSortedNameMapEntry* entry = mEntries.Search(probe, Compare(), index);
    return entry != nullptr ? entry->data : nullptr;
}

bool KrzSortedNameMap::Remove(const char* name) noexcept
{
    // Presence is judged by the index, not by Find's result, since a present entry may hold null
    // data.
    int index = -1;
    Find(name, &index);
    if (index < 0) return false;
    RemoveAt(index);
    return true;
}

void* KrzSortedNameMap::GetAt(int index, const char** name) noexcept
{
    if (index < 0 || index >= mEntries.Count()) return nullptr;
    // Indices refer to sorted order, so sorting has to come before the entry is read.
    Sort();
    if (name != nullptr) *name = mEntries[index].name;
    return mEntries[index].data;
}

// Unlike GetAt it does not check the index, which must be within 0 to count - 1.
void*& KrzSortedNameMap::DataAt(int index) noexcept
{
    Sort();
    return mEntries[index].data;
}

void KrzSortedNameMap::RemoveAt(int index) noexcept
{
    Sort();
    KrzFree(mEntries[index].name);
    mEntries.RemoveAt(index, Compare());
}

void KrzSortedNameMap::Clear() noexcept
{
    for (int i = 0; i < mEntries.Count(); ++i) KrzFree(mEntries[i].name);
    mEntries.Clear();
}

} // namespace krzsdk
