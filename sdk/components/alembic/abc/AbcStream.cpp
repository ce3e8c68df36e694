// File reads of the Ogawa byte source: positional reads, so that the file offset is never shared state.
#include "components/alembic/abc/AbcStream.h"

#include "foundation/KrzMemory.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace krzsdk::abc {

// Reads ranges of one regular file whose size is fixed when it is opened. A read of up to half a
// block is copied out of cached, block-aligned pieces, and a larger one goes straight to the file.
// The cache is allocated by the first small read, replaced in turn and dropped by open. Const
// reads change it without a lock, so two threads must not read one stream at the same time.
AbcStream::~AbcStream()
{
    if (mFile >= 0) ::close(mFile);
    KrzFreeIfSet(mCache);
}

// The old state is cleared before the new path is looked at, so a failed open leaves the stream
// closed with size 0.
bool AbcStream::open(const char* path) noexcept
{
    if (mFile >= 0) {
        ::close(mFile);
        mFile = -1;
        mSize = 0;
    }
    // A block start of the former file would otherwise match in the new one and return its bytes.
    for (bool& valid : mCachedValid) valid = false;
    // The blocks are sized by the file they cache.
    KrzFreeIfSet(mCache);
    mCache = nullptr;
    mSlots = 0;
    mNextVictim = 0;
    if (path == nullptr || *path == '\0') return false;
    int file;
    do {
        file = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (file < 0 && errno == EINTR);
    if (file < 0) return false;
    struct stat status;
    // Only a regular file has the fixed size and the positional reads that the range checks and
    // pread need.
    if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0) {
        ::close(file);
        return false;
    }
    mFile = file;
    mSize = static_cast<std::uint64_t>(status.st_size);
    return true;
}

bool AbcStream::read(std::uint64_t offset, std::uint64_t count, void* dest) const noexcept
{
    if (mFile < 0 || !contains(offset, count)) return false;
    // Up to 32768 bytes go through the cache, so a cached read touches at most two blocks.
    if (count > kBlockBytes / 2) return readDirect(offset, count, dest);
    auto* out = static_cast<unsigned char*>(dest);
    while (count > 0) {
        std::uint64_t start = 0;
        const unsigned char* cached = block(offset, start);
        // Without a usable block the rest is read directly; out, offset and count already stand
        // behind the copied part.
        if (cached == nullptr) return readDirect(offset, count, out);
        const std::uint64_t within = offset - start;
        std::uint64_t available = kBlockBytes - within;
        // The last block ends with the file. For 10 bytes at 65530 in a larger file, the first
        // pass copies 6 and the second 4.
        if (start + kBlockBytes > mSize) available = mSize - offset;
        const std::uint64_t take = count < available ? count : available;
        std::memcpy(out, cached + within, static_cast<std::size_t>(take));
        out += take;
        offset += take;
        count -= take;
    }
    return true;
}

const unsigned char* AbcStream::block(std::uint64_t offset, std::uint64_t& blockStart) const noexcept
{
    // Rounds down to a block boundary: 70000 becomes 65536.
    blockStart = offset - offset % kBlockBytes;
    for (int i = 0; i < mSlots; ++i) {
        if (mCachedValid[i] && mCachedStart[i] == blockStart) return mCache + i * mSlotBytes;
    }
    if (mCache == nullptr) {
        // A file within one block has one block to cache, of its own size (most archives are
        // a few KB; four full blocks cost each of them a quarter MB).
        const std::uint64_t slotBytes = mSize < kBlockBytes ? mSize : kBlockBytes;
        const int slots = mSize <= kBlockBytes ? 1 : kBlocks;
        mCache = static_cast<unsigned char*>(KrzMalloc(static_cast<std::size_t>(slots * slotBytes)));
        if (mCache == nullptr) return nullptr;
        mSlotBytes = slotBytes;
        mSlots = slots;
        mNextVictim = 0;
    }
    const int slot = mNextVictim;
    mNextVictim = (mNextVictim + 1) % mSlots;
    // The slot is invalid while it is refilled, since a failed read may have overwritten part of
    // it.
    mCachedValid[slot] = false;
    const std::uint64_t length = mSize - blockStart < kBlockBytes ? mSize - blockStart : kBlockBytes;
    if (!readDirect(blockStart, length, mCache + slot * mSlotBytes)) return nullptr;
    mCachedStart[slot] = blockStart;
    mCachedValid[slot] = true;
    return mCache + slot * mSlotBytes;
}

bool AbcStream::readDirect(std::uint64_t offset, std::uint64_t count, void* dest) const noexcept
{
    auto* bytes = static_cast<unsigned char*>(dest);
    while (count > 0) {
        // pread may return less than asked, so the loop goes on from where it stopped; the 1 GB
        // limit keeps each request within what one call can report.
        const std::size_t chunk = count > (std::uint64_t(1) << 30) ? std::size_t(1) << 30 : static_cast<std::size_t>(count);
        const ssize_t got = ::pread(mFile, bytes, chunk, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;  // an error, or a file cut short since it was opened
        bytes += got;
        offset += static_cast<std::uint64_t>(got);
        count -= static_cast<std::uint64_t>(got);
    }
    return true;
}

bool AbcStream::readU64(std::uint64_t offset, std::uint64_t& value) const noexcept
{
    unsigned char bytes[8];
    // On failure value keeps what the caller put there.
    if (!read(offset, 8, bytes)) return false;
    value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
    return true;
}

} // namespace krzsdk::abc
