// KrzUniqueNameTable: gives every name added to it a form no earlier entry has, comparing names
// without regard to ASCII letter case, and remembers each stored name under a caller's 64-bit key.
// A name is normalised first (blanks trimmed, an empty result becomes "Default"); a clashing name
// gets a number: a trailing number it has is raised, otherwise a blank and 1 are appended, and
// the number rises until the name is free. KrzNormaliseName is that normalisation step.
//
// Safe for names from files: texts are cut to 1023 bytes at a character boundary, numbers beyond
// 64 bits count as no number, and every allocation goes through the SDK hooks (a failed one makes
// Add answer null and store nothing). Look-ups hash the case-folded text and the buckets grow with
// the entries; the next free number of each base is remembered, so many equal names cost no more
// than linear time. Stored texts keep their addresses until they are removed or the table is
// cleared.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/KrzRedBlackTree.h"
#include "foundation/KrzString.h"

#include <cstddef>
#include <cstdint>

namespace krzsdk {

// Size of the normalisation and candidate buffers, terminator included.
inline constexpr std::int32_t KrzUniqueNameBufferSize = 1024;

// Normalises `name` into `buffer` (KrzUniqueNameBufferSize bytes): leading and trailing blanks
// (" " only) removed, the text cut to 1023 bytes at a character boundary, an empty result made
// "Default". `suffixPosition` receives where the trailing run of decimal digits starts (the length
// when there is none); a run after ".mpg", ".mp" or ".sd" (at least three characters before the
// run) gives its first digit to that ending. Returns the normalised length; a null name counts as
// empty.
std::int32_t KrzNormaliseName(const char* name, char* buffer, std::int32_t& suffixPosition) noexcept;

class KrzUniqueNameTable {
public:
    // (1 << bits) buckets to start with (2 when bits is 0 or less, at most 1 << 20); growStep is
    // the growth unit of entries and the pool (at least 1).
    KrzUniqueNameTable(std::int32_t bits, std::int32_t growStep) noexcept;
    ~KrzUniqueNameTable();
    KrzUniqueNameTable(const KrzUniqueNameTable&) = delete;
    KrzUniqueNameTable& operator=(const KrzUniqueNameTable&) = delete;

    // Normalises the name, makes it unique and stores it under the key; returns the stored text.
    // Null, nothing stored, for an empty name (first character NUL or null), a key of 0 or when
    // memory is short.
    const char* Add(const char* name, std::uint64_t key) noexcept;
    // The stored text of the highest entry slot holding the key; null when none.
    const char* NameForKey(std::uint64_t key) const noexcept;
    // The key of the entry whose text equals the name ignoring case; 0 when none.
    std::uint64_t FindKey(const char* name) const noexcept;
    // Removes the entry whose text equals the name ignoring case; false when there is none.
    bool Remove(const char* name) noexcept;
    // The text of an entry slot; "Empty Space" for a freed slot; null outside [0, entry top).
    const char* TextAt(std::int32_t slot) const noexcept;
    // Frees every text, entry and bucket; the table is empty afterwards.
    void Clear() noexcept;

    // One past the highest entry slot in use.
    std::int32_t GetEntryTop() const noexcept { return mEntryTop; }
    std::int32_t GetEntryCount() const noexcept { return mEntryCount; }

private:
    // Numbers [low, high) of one base are known to be taken.
    struct TakenRange {
        std::int64_t low;
        std::int64_t high;
    };
    struct PoolBlock {
        PoolBlock* previous;
        std::size_t capacity;
        std::size_t used;
        // the texts follow
    };

    std::int32_t FindSlot(const char* text, std::size_t length, std::uint64_t hash) const noexcept;
    const char* Store(const char* text, std::size_t length, std::uint64_t hash, std::uint64_t key) noexcept;
    char* PoolCopy(const char* text, std::size_t length) noexcept;
    void PoolRelease(char* text, std::size_t length) noexcept;
    bool GrowBuckets() noexcept;
    void Link(std::int32_t slot) noexcept;
    void Unlink(std::int32_t slot) noexcept;
    // The walk of step 3 and 4 of an add: the first free candidate of base + number.
    const char* AddNumbered(const char* base, std::size_t baseLength, std::int64_t number, std::uint64_t key) noexcept;

    std::int32_t mMask = 1;
    std::int32_t mEntryTop = 0;
    std::int32_t mEntryCount = 0;
    std::int32_t mFirstFree = 0;        // no free slot lies below it
    std::int32_t mGrowStep = 64;
    // One entry slot: what a look-up reads lies together.
    struct Slot {
        std::uint64_t key;   // 0 marks a free slot
        std::uint64_t hash;
        char* text;          // null for a freed slot
        std::int32_t length; // -1 for a freed slot
        std::int32_t next;   // the slot added before this one in the same bucket, -1 at the end
    };
    KrzArray<Slot> mSlots;
    std::int32_t* mBuckets = nullptr;   // mMask + 1 heads: the most recently added slot, -1 when empty
    PoolBlock* mPool = nullptr;
    KrzMap<KrzString, TakenRange> mTaken;  // by case-folded base
};

} // namespace krzsdk
