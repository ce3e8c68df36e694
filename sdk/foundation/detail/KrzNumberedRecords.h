// KrzNumberedRecords: records of one size numbered 0, 1, 2… in the order they are added, kept in
// chunks that double in size: a record never moves, its number reaches it without a search, and
// records are walked in number order through memory in order. KrzTagIndex: numbers found by a
// 32-bit tag of their key (open addressing, 8 bytes a slot); the caller confirms each candidate
// against its own record. Neither is synchronised; memory goes through the allocation hooks.
#pragma once

#include <cstdint>

namespace krzsdk::detail {

class KrzNumberedRecords {
public:
    // Records of `recordSize` bytes (at least 1), aligned like any allocation when their size is a
    // multiple of 16.
    explicit KrzNumberedRecords(std::uint32_t recordSize) noexcept : mRecordSize(recordSize ? recordSize : 1) {}
    ~KrzNumberedRecords();
    KrzNumberedRecords(const KrzNumberedRecords&) = delete;
    KrzNumberedRecords& operator=(const KrzNumberedRecords&) = delete;

    std::uint32_t Count() const noexcept { return mCount; }
    // The record of a number below Count().
    void* At(std::uint32_t number) const noexcept;
    // The uninitialised memory of the record Add() will count next, its chunk made when needed;
    // null when memory is short or the numbers are used up (nothing changed).
    void* Next() noexcept;
    // Counts the record Next() handed out.
    void Add() noexcept { ++mCount; }
    // Frees every chunk; the records' own clean-up is the owner's, before.
    void Clear() noexcept;

private:
    static constexpr int kChunkLimit = 26;  // chunk k holds 64 << k records: more than 2^32 in all

    unsigned char* mChunks[kChunkLimit] = {};
    void* mBases[kChunkLimit] = {};  // what each chunk was allocated as
    std::uint32_t mRecordSize;
    std::uint32_t mCount = 0;
};

class KrzTagIndex {
public:
    static constexpr std::uint32_t kNone = 0xffffffffu;

    KrzTagIndex() noexcept = default;
    ~KrzTagIndex();
    KrzTagIndex(const KrzTagIndex&) = delete;
    KrzTagIndex& operator=(const KrzTagIndex&) = delete;

    // The number stored under `tag` that `matches(number)` accepts, or kNone.
    template <typename Match>
    std::uint32_t Find(std::uint32_t tag, Match&& matches) const
    {
        if (mCapacity == 0) return kNone;
        for (std::uint32_t at = Home(tag);; at = (at + 1) & (mCapacity - 1)) {
            const Slot& slot = mSlots[at];
            if (slot.number == 0) return kNone;
            if (slot.tag == tag && matches(slot.number - 1)) return slot.number - 1;
        }
    }
    // Room for `count` entries in all without growing; false when memory is short (nothing changed).
    bool Reserve(std::uint32_t count) noexcept;
    // Stores a number below kNone under its tag, in room reserved before.
    void Insert(std::uint32_t tag, std::uint32_t number) noexcept;
    // Removes that entry; false when it is not there.
    bool Remove(std::uint32_t tag, std::uint32_t number) noexcept;
    std::uint32_t Count() const noexcept { return mCount; }
    void Clear() noexcept;

private:
    struct Slot {
        std::uint32_t tag;
        std::uint32_t number;  // the stored number + 1; 0 marks an empty slot
    };
    // A slot's home comes from the tag's top bits: doubling sends home h to 2h or 2h + 1, so the
    // table grows by one pass over both tables in order instead of a scatter.
    std::uint32_t Home(std::uint32_t tag) const noexcept { return mShift >= 32 ? 0 : tag >> mShift; }

    Slot* mSlots = nullptr;
    void* mBase = nullptr;        // what the slots were allocated as
    std::uint32_t mCapacity = 0;  // zero or a power of two
    std::uint32_t mShift = 32;    // 32 - log2(capacity)
    std::uint32_t mCount = 0;
};

} // namespace krzsdk::detail
