// The read-only byte source under an Ogawa archive: one open file, read at absolute offsets.
// Every read is checked against the file's size (in 64 bits, without overflow) before it is made,
// so no offset or size taken from the file can read outside it. Small reads (headers, child lists)
// go through a few cached blocks, since the archive's tree is read in many of them; large ones
// (sample values) go straight to the caller's buffer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace krzsdk::abc {

class AbcStream {
public:
    AbcStream() noexcept = default;
    AbcStream(const AbcStream&) = delete;
    AbcStream& operator=(const AbcStream&) = delete;
    ~AbcStream();

    // Opens a file for reading; false when it cannot be opened or its size read.
    bool open(const char* path) noexcept;
    bool isOpen() const noexcept { return mFile >= 0; }
    std::uint64_t size() const noexcept { return mSize; }

    // True when [offset, offset + count) lies inside the file.
    bool contains(std::uint64_t offset, std::uint64_t count) const noexcept
    {
        return offset <= mSize && count <= mSize - offset;
    }
    // Reads exactly count bytes at offset into dest; false (dest then undefined) when the range is
    // outside the file or the read fails.
    bool read(std::uint64_t offset, std::uint64_t count, void* dest) const noexcept;
    bool readU64(std::uint64_t offset, std::uint64_t& value) const noexcept;

private:
    static constexpr std::uint64_t kBlockBytes = 64 * 1024;
    static constexpr int kBlocks = 4;
    bool readDirect(std::uint64_t offset, std::uint64_t count, void* dest) const noexcept;
    // The cached block holding offset (loaded when missing), or null when it cannot be read.
    const unsigned char* block(std::uint64_t offset, std::uint64_t& blockStart) const noexcept;

    int mFile = -1;
    std::uint64_t mSize = 0;
    mutable unsigned char* mCache = nullptr;  // mSlots blocks of mSlotBytes
    mutable std::uint64_t mSlotBytes = 0;
    mutable int mSlots = 0;
    mutable std::uint64_t mCachedStart[kBlocks] = {};
    mutable bool mCachedValid[kBlocks] = {};
    mutable int mNextVictim = 0;
};

} // namespace krzsdk::abc
