// File reads of the Ogawa byte source: positional reads, so that the file offset is never shared state.
#include "components/alembic/abc/AbcStream.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace krzsdk::abc {

AbcStream::~AbcStream()
{
    if (mFile >= 0) ::close(mFile);
}

bool AbcStream::open(const char* path) noexcept
{
    if (mFile >= 0) {
        ::close(mFile);
        mFile = -1;
        mSize = 0;
    }
    if (path == nullptr || *path == '\0') return false;
    int file;
    do {
        file = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (file < 0 && errno == EINTR);
    if (file < 0) return false;
    struct stat status;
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
    auto* bytes = static_cast<unsigned char*>(dest);
    while (count > 0) {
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
    if (!read(offset, 8, bytes)) return false;
    value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
    return true;
}

} // namespace krzsdk::abc
