// The read-only byte source under an Ogawa archive: one open file, read at absolute offsets.
// Every read is checked against the file's size (in 64 bits, without overflow) before it is made,
// so no offset or size taken from the file can read outside it.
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
    int mFile = -1;
    std::uint64_t mSize = 0;
};

} // namespace krzsdk::abc
