#include "io/fieldfile/KrzMemoryFile.h"

#include "foundation/KrzMemory.h"
#include "io/fieldfile/detail/KrzLargeBlock.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace krzsdk {

namespace {

// Up to this size a growth takes exactly the bytes needed.
constexpr std::uint64_t kExactGrowthLimit = 4096;
// A growth to this size or more takes at least two whole huge pages (less the allocator's header
// page), advised before they are touched: a file that large pays one fault per 2 MiB from there
// on, instead of a fault per page of its first megabytes, which would stay small pages when the
// block moves on.
constexpr std::uint64_t kHugeGrowthStart = std::uint64_t{1} << 20;
constexpr std::uint64_t kFirstHugeCapacity = (std::uint64_t{4} << 20) - 4096;

} // namespace

KrzMemoryFile::~KrzMemoryFile()
{
    KrzMemoryFile::Close();
}

bool KrzMemoryFile::Attach(void* block, std::int64_t size)
{
    if (block == nullptr || size < 0) return false;
    mBlock = static_cast<unsigned char*>(block);
    mSize = static_cast<std::uint64_t>(size);
    mPosition = 0;
    mCapacity = mSize;
    SetOpenMode(CreateReadWrite);
    SetOpenFlag(true);
    return true;
}

bool KrzMemoryFile::OpenStream(KrzStream*, void*)
{
    return false;
}

bool KrzMemoryFile::Open(const char*, int, bool)
{
    return false;
}

bool KrzMemoryFile::Close()
{
    if (IsOpen()) {
        mBlock = nullptr;
        mSize = 0;
        mPosition = 0;
        mCapacity = 0;
        SetOpenMode(0);
        SetOpenFlag(false);
    }
    return true;
}

void KrzMemoryFile::Seek(std::int64_t offset, int origin)
{
    if (!IsOpen()) return;
    // Positions compare unsigned: a negative result lands past the size and becomes the size.
    switch (origin) {
    case 0: mPosition = static_cast<std::uint64_t>(offset); break;
    case 1: mPosition += static_cast<std::uint64_t>(offset); break;
    case 2: mPosition = mSize + static_cast<std::uint64_t>(offset); break;
    default: break;
    }
    if (mPosition > mSize) mPosition = mSize;
}

const unsigned char* KrzMemoryFile::ReadArea(std::uint64_t& available) const noexcept
{
    available = 0;
    if (!IsOpen() || mBlock == nullptr || mPosition >= mSize) return IsOpen() ? mBlock : nullptr;
    available = mSize - mPosition;
    return mBlock + mPosition;
}

std::int64_t KrzMemoryFile::Tell()
{
    return IsOpen() ? static_cast<std::int64_t>(mPosition) : 0;
}

std::size_t KrzMemoryFile::Read(void* buffer, std::size_t size)
{
    if (!IsOpen() || buffer == nullptr) return 0;
    const std::uint64_t left = mSize - mPosition;
    const std::uint64_t n = size < left ? size : left;
    if (n > 0) std::memcpy(buffer, mBlock + mPosition, static_cast<std::size_t>(n));
    mPosition += n;
    return static_cast<std::size_t>(n);
}

char* KrzMemoryFile::ReadString(char* buffer, int size, bool stopAtWhitespace)
{
    if (!IsOpen() || buffer == nullptr || size < 1) return nullptr;
    const std::uint64_t left = mSize - mPosition;
    const std::uint64_t room = static_cast<std::uint64_t>(size - 1);
    const std::uint64_t n = room < left ? room : left;
    if (n == 0) return nullptr;
    std::uint64_t copied = 0;
    if (!stopAtWhitespace) {
        // One search for the line end and one copy.
        const void* end = std::memchr(mBlock + mPosition, '\n', static_cast<std::size_t>(n));
        copied = end != nullptr ? static_cast<std::uint64_t>(static_cast<const unsigned char*>(end) - (mBlock + mPosition)) + 1 : n;
        std::memcpy(buffer, mBlock + mPosition, static_cast<std::size_t>(copied));
        buffer[copied] = '\0';
        mPosition += copied;
        return buffer;
    }
    while (copied < n) {
        const char c = static_cast<char>(mBlock[mPosition + copied]);
        if (stopAtWhitespace && c == ' ') break;
        buffer[copied++] = c;
        if (c == '\n') break;
    }
    buffer[copied] = '\0';
    mPosition += copied;
    return buffer;
}

bool KrzMemoryFile::Reserve(std::uint64_t end)
{
    if (end <= mCapacity) return true;
    if (end > SIZE_MAX) return false;
    // Small files grow to the exact size; larger ones double (at least to what is needed), so
    // that n writes copy O(n) bytes in all, fewer than once more the final size.
    std::uint64_t capacity = end;
    if (end > kExactGrowthLimit) {
        capacity = mCapacity > SIZE_MAX / 2 ? end : mCapacity * 2;
        if (capacity < end || capacity > SIZE_MAX) capacity = end;
        if (capacity >= kHugeGrowthStart && capacity < kFirstHugeCapacity) capacity = kFirstHugeCapacity;
        // Whole huge pages, so that each remapping growth keeps them.
        capacity = detail::KrzLargeBlockCapacity(capacity);
    }
    void* grown = nullptr;
    if (capacity >= kFirstHugeCapacity && detail::KrzGrowthCopies(mBlock, mCapacity)) {
        // realloc would copy into pages it touches before they are advised: the new block is
        // advised first and the file's bytes copied into it here.
        grown = KrzMalloc(static_cast<std::size_t>(capacity));
        if (grown == nullptr) return false;
        detail::KrzAdviseHugeBlock(grown, capacity);
        if (mSize > 0) std::memcpy(grown, mBlock, static_cast<std::size_t>(mSize));
        KrzFree(mBlock);
    } else {
        grown = KrzRealloc(mBlock, static_cast<std::size_t>(capacity));
        if (grown == nullptr) return false;
        if (capacity >= kFirstHugeCapacity) detail::KrzAdviseHugeBlock(grown, capacity);
    }
    mBlock = static_cast<unsigned char*>(grown);
    mCapacity = capacity;
    return true;
}

std::size_t KrzMemoryFile::Write(const void* data, std::size_t size)
{
    if (!IsOpen() || data == nullptr) return 0;
    if (size == 0) return 0;
    if (mSize - mPosition < size) {
        const std::uint64_t newSize = mPosition + size;
        // Appending within the capacity (most writes) needs no growth.
        if (newSize < mPosition || (newSize > mCapacity && !Reserve(newSize))) return 0;
        mSize = newSize;
    }
    std::memcpy(mBlock + mPosition, data, size);
    mPosition += size;
    return size;
}

unsigned char* KrzMemoryFile::ReserveWrite(std::size_t wanted, std::size_t& room, bool ahead)
{
    room = 0;
    if (!IsOpen()) return nullptr;
    const std::uint64_t end = mPosition + wanted;
    if (ahead && mPosition < mCapacity) {
        room = static_cast<std::size_t>(mCapacity - mPosition);
        return mBlock + mPosition;
    }
    if (end < mPosition || !Reserve(end)) return nullptr;
    room = static_cast<std::size_t>(mCapacity - mPosition);
    return mBlock + mPosition;
}

void KrzMemoryFile::CommitWrite(std::size_t count)
{
    if (!IsOpen() || count > mCapacity - mPosition) return;
    Advance(count);
}

bool KrzMemoryFile::Truncate(std::int64_t)
{
    return false;
}

bool KrzMemoryFile::AtEnd()
{
    return IsOpen() && mPosition >= mSize;
}

std::int64_t KrzMemoryFile::GetSize()
{
    return static_cast<std::int64_t>(mSize);
}

void KrzMemoryFile::GetBuffer(void** buffer)
{
    if (buffer == nullptr) return;
    // The caller receives a block of exactly the file's size; when cutting fails, the larger block
    // still holds every byte.
    if (mCapacity > mSize && mSize > 0) {
        if (void* cut = KrzRealloc(mBlock, static_cast<std::size_t>(mSize))) {
            mBlock = static_cast<unsigned char*>(cut);
            mCapacity = mSize;
        }
    }
    *buffer = mBlock;
}

} // namespace krzsdk
