/*
 * Keeps name records in fixed-size blocks and finds them through two open-addressing hash indexes,
 * one over the exact text and one over the text with ASCII capitals lowered. Add makes room in
 * both indexes, builds the record in the current block, appends it to the record list and then
 * indexes it where its spelling is new. Lookup and Insert share one probe rule: start at the hash
 * masked by the capacity and step forward, wrapping, to the first empty slot. KrzNextFreeName uses
 * the exact index to test candidate names. Blocks never move, so a returned KrzNameCount pointer
 * stays valid until Clear.
 */
#include "scene/scene/detail/KrzNameTable.h"

#include "foundation/KrzMemory.h"
#include "foundation/detail/KrzKeyedHash.h"

#include <cstring>
#include <new>

namespace krzsdk::detail {

// Both hashes are stored with the name so that Grow can place a record in the larger array without
// reading its text again.
struct KrzNameTable::Record {
    KrzNameCount count;
    std::uint32_t exactHash;
    std::uint32_t foldedHash;
};

namespace {

// Bytes outside 'A' to 'Z', including those of multi-byte UTF-8 characters, pass through
// unchanged.
char FoldAscii(char c) noexcept
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when the two texts differ at most in ASCII letter case.
bool EqualFolded(const char* a, const char* b) noexcept
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (FoldAscii(*a) != FoldAscii(*b)) return false;
    // The loop ends at the first terminator, so this holds only if both texts end together: for
    // "ab" and "ABC" it compares '\0' with 'C' and gives false.
    return *a == *b;
}

// The folded hash has to agree with EqualFolded: two names that compare equal there must hash
// alike, or Lookup would start probing in the wrong place.
std::uint32_t HashOf(const char* name, bool folded) noexcept
{
    const std::size_t length = std::strlen(name);
    return static_cast<std::uint32_t>(folded ? KrzKeyedHashFolded(name, length) : KrzKeyedHash(name, length));
}

} // namespace

// Returns the matching record's count, or null at the first empty slot. The probe has no other
// stop, so it relies on Add keeping the indexes at most half full.
KrzNameCount* KrzNameTable::Lookup(const Index& index, const char* name, bool folded) const noexcept
{
    // Before the first Add and after Clear there are no slots, and capacity - 1 would wrap to a
    // mask of all ones.
    if (index.capacity == 0) return nullptr;
    if (name == nullptr) name = "";
    const std::uint32_t mask = index.capacity - 1;
    for (std::uint32_t slot = HashOf(name, folded) & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t id = index.slots[slot];
        if (id == 0) return nullptr;
        // Slots hold the record index + 1, so the value 5 means mRecords[4].
        Record* record = mRecords[static_cast<int>(id - 1)];
        const char* text = record->count.name.Text();
        if (folded ? EqualFolded(text, name) : std::strcmp(text, name) == 0) return &record->count;
    }
}

KrzNameCount* KrzNameTable::Find(const char* name) const noexcept
{
    return Lookup(mExact, name, false);
}

KrzNameCount* KrzNameTable::FindIgnoreCase(const char* name) const noexcept
{
    return Lookup(mFolded, name, true);
}

// Places a record in the first empty slot of its probe path. It does not look for an equal name;
// callers make sure that none is indexed, and that an empty slot exists.
void KrzNameTable::Insert(Index& index, std::uint32_t recordIndex, bool folded) noexcept
{
    const Record* record = mRecords[static_cast<int>(recordIndex)];
    const std::uint32_t mask = index.capacity - 1;
    // With hash 21 the start is slot 5 at capacity 16 (21 & 15) and slot 21 at capacity 32 (21 &
    // 31), which is why growing has to insert everything again.
    std::uint32_t slot = (folded ? record->foldedHash : record->exactHash) & mask;
    while (index.slots[slot] != 0) slot = (slot + 1) & mask;
    index.slots[slot] = recordIndex + 1;
}

// Doubles the index, or starts it at 16 slots. On failure the index keeps its old array and stays
// usable.
bool KrzNameTable::Grow(Index& index, bool folded) noexcept
{
    const std::uint32_t capacity = index.capacity == 0 ? 16u : index.capacity * 2u;
    // Doubling 2^31 wraps to 0 in 32 bits, which the first test catches.
    if (capacity == 0 || capacity > (1u << 31)) return false;
    // The array must start zeroed, because 0 marks an empty slot.
    auto* slots = static_cast<std::uint32_t*>(KrzCalloc(capacity, sizeof(std::uint32_t)));
    if (slots == nullptr) return false;
    // The old array is kept aside because Insert works on the index's current slots and capacity,
    // which must already be the new ones.
    const Index old = index;
    index.slots = slots;
    index.capacity = capacity;
    for (std::uint32_t i = 0; i < old.capacity; ++i)
        if (old.slots[i] != 0) Insert(index, old.slots[i] - 1, folded);
    KrzFree(old.slots);
    return true;
}

// The steps that can fail come before the record is indexed, so a failure can leave larger indexes
// or a spare block behind but no half-registered name.
KrzNameCount* KrzNameTable::Add(const char* name) noexcept
{
    if (name == nullptr) name = "";
    // The new record's index in mRecords, used below for both inserts. The load test counts
    // repeated names too, although they take no slot: at capacity 16 the ninth record triggers
    // growth to 32.
    const std::uint32_t count = static_cast<std::uint32_t>(mRecords.GetCount());
    // Both indexes get room first, so a record is never in one index only.
    if (count >= mExact.capacity / 2 && !Grow(mExact, false)) return nullptr;
    if (count >= mFolded.capacity / 2 && !Grow(mFolded, true)) return nullptr;
    // mBlockUsed starts at kBlockRecords, so the very first Add also comes through here.
    if (mBlockUsed == kBlockRecords) {
        void* block = KrzMalloc(sizeof(Record) * kBlockRecords);
        if (block == nullptr) return nullptr;
        // Until the block list holds it, the block has no owner and must be freed here.
        if (mBlocks.Add(block) < 0) {
            KrzFree(block);
            return nullptr;
        }
        mBlockUsed = 0;
    }
    void* memory = static_cast<Record*>(mBlocks.GetLast()) + mBlockUsed;
    Record* record = ::new (memory) Record{KrzNameCount{KrzString(name), 0}, HashOf(name, false), HashOf(name, true)};
    // Comparing the stored text with the source is how a failed copy shows up, since the
    // constructor returns no status.
    if (std::strcmp(record->count.name.Text(), name) != 0 || mRecords.Add(record) < 0) {
        // The copy of the name or the record list could not grow: the slot stays free.
        record->~Record();
        return nullptr;
    }
    // Advanced only once the record is kept; after a failure the next Add builds in the same
    // place.
    ++mBlockUsed;
    // Only a name's first registration is indexed: look-ups find the first one.
    if (Lookup(mExact, name, false) == nullptr) Insert(mExact, count, false);
    // After "Box" and then "box", the exact index holds both but the folded one only "Box", so
    // FindIgnoreCase("BOX") returns the first.
    if (Lookup(mFolded, name, true) == nullptr) Insert(mFolded, count, true);
    return &record->count;
}

// Leaves the table as newly constructed, ready for Add again. Pointers handed out earlier are dead
// afterwards.
void KrzNameTable::Clear() noexcept
{
    // The records were built by placement new inside the blocks, so their destructors must run by
    // hand, before the blocks are freed.
    for (Record* record : mRecords) record->~Record();
    mRecords.Free();
    for (void* block : mBlocks) KrzFree(block);
    mBlocks.Free();
    // Marks the current block as full, so that the next Add allocates one instead of asking the
    // empty block list for its last.
    mBlockUsed = kBlockRecords;
    KrzFreeIfSet(mExact.slots);
    KrzFreeIfSet(mFolded.slots);
    mExact = Index{};
    mFolded = Index{};
}

KrzNameCount* KrzNameTable::GetAt(int index) const noexcept
{
    return index >= 0 && index < mRecords.GetCount() ? &mRecords[index]->count : nullptr;
}

// Counts up from the entry's last number: for "Cube" with counter 0 and mark "_ncl1_", if
// "Cube_ncl1_1" is already in the table, the result is "Cube_ncl1_2" and the counter stays at 2.
// The next call on that entry starts at 3, even if the caller never registered the name it got.
KrzString KrzNextFreeName(KrzNameCount& entry, const char* mark, const KrzNameTable& table) noexcept
{
    for (;;) {
        // Tested before the increment, which would otherwise overflow a signed integer.
        if (entry.counter == INT32_MAX) return KrzString();
        ++entry.counter;
        KrzString candidate = entry.name;
        candidate += mark;
        candidate += static_cast<int>(entry.counter);
        // The test is exact, so a candidate that differs from a registered name only in letter
        // case counts as free.
        if (table.Find(candidate.Text()) == nullptr) return candidate;
    }
}

} // namespace krzsdk::detail
