/*
 * Keeps bytes in one malloc-style block and serves reads, writes and seeks from a single position.
 * Three lengths stay ordered: the data size never exceeds the buffer length, which never exceeds
 * the allocated capacity. Reads stop at the size, while write seeks may move the position past it,
 * up to the buffer length, growing the buffer when needed. All growth goes through resize, which
 * alters members only after the allocation has succeeded.
 */
#include "QSVMemStream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

bool QSVMemStream::resize(std::int64_t length, bool zeroFill)
{
    if (length < 0 || length > kMaxLength) return false;
    if (length > m_capacity) {
        // Half again of the capacity, at least what is asked for.
        const std::int64_t grown = std::min<std::int64_t>(kMaxLength, m_capacity + m_capacity / 2);
        // With a capacity of 8192, asking for 8193 bytes allocates 12288, so a run of small writes
        // seldom reallocates. The first 8192 bytes, from a capacity of 0, are allocated exactly.
        const std::int64_t capacity = std::max(length, grown);
        // realloc can move large buffers by remapping their pages instead of copying them.
        void* data = std::realloc(m_data.get(), static_cast<std::size_t>(capacity));
        if (data == nullptr) return false;
        // After a successful realloc the old pointer is no longer valid, so it is released without
        // being freed; a plain reset would free it a second time. On failure above, the old block
        // still belongs to m_data.
        m_data.release();
        m_data.reset(static_cast<unsigned char*>(data));
        m_capacity = capacity;
    }
    // Bytes kept from an earlier, longer buffer are cleared here too, as the fill starts at the
    // old length and not at the old capacity.
    if (zeroFill && length > m_length) std::memset(m_data.get() + m_length, 0, static_cast<std::size_t>(length - m_length));
    m_length = length;
    if (m_size > static_cast<std::uint64_t>(m_length)) m_size = static_cast<std::uint64_t>(m_length);
    return true;
}

bool QSVMemStream::reset()
{
    if (!resize(kResetLength)) return false;
    m_position = 0;
    return true;
}

void QSVMemStream::Clear() noexcept
{
    m_data.reset();
    m_capacity = 0;
    m_length = 0;
    m_size = 0;
    m_position = 0;
}

bool QSVMemStream::target(std::int64_t offset, int origin, std::int64_t& result) const
{
    // The base is never negative, so only a positive offset can overflow.
    const std::int64_t base = origin == 1 ? m_position : (origin == 2 ? static_cast<std::int64_t>(m_size) : 0);
    return !__builtin_add_overflow(base, offset, &result);
}

std::int64_t QSVMemStream::read(void* destination, std::int64_t length)
{
    if (!hasMoreData() || destination == nullptr || length <= 0) return 0;
    // The difference is positive because hasMoreData has ruled out a position at or past the size,
    // where seekWrite can leave it.
    const std::int64_t count = std::min<std::int64_t>(length, static_cast<std::int64_t>(m_size) - m_position);
    std::memcpy(destination, m_data.get() + m_position, static_cast<std::size_t>(count));
    m_position += count;
    return count;
}

bool QSVMemStream::readFromStart(void* destination, std::int64_t length) const
{
    if (destination == nullptr || length < 0 || m_size < static_cast<std::uint64_t>(length)) return false;
    if (length > 0) std::memcpy(destination, m_data.get(), static_cast<std::size_t>(length));
    return true;
}

std::int64_t QSVMemStream::seekRead(std::int64_t offset, int origin)
{
    std::int64_t result = 0;
    // A seek too far forward to be represented ends at the size, just as the clamp would have it.
    if (!target(offset, origin, result)) result = offset < 0 ? 0 : static_cast<std::int64_t>(m_size);
    m_position = std::clamp<std::int64_t>(result, 0, static_cast<std::int64_t>(m_size));
    return m_position;
}

std::int64_t QSVMemStream::seekReadStrict(std::int64_t offset, int origin)
{
    const std::int64_t size = static_cast<std::int64_t>(m_size);
    std::int64_t result = 0;
    switch (origin) {
    case 0:
        if (offset >= 0 && offset <= size) m_position = offset;
        break;
    case 1:
        if (target(offset, 1, result) && result >= 0 && result <= size) m_position = result;
        break;
    case 2:
        // An offset of at most 0 already keeps the result within the size, so only the lower end
        // is tested. With a size of 100, -30 gives 70, and -130 leaves the position alone.
        if (offset <= 0 && target(offset, 2, result) && result >= 0) m_position = result;
        break;
    default: break;
    }
    return m_position;
}

std::int64_t QSVMemStream::write(const void* source, std::int64_t length)
{
    std::int64_t end = 0;
    if (source == nullptr || length <= 0 || __builtin_add_overflow(m_position, length, &end)) return 0;
    // The position never lies beyond the buffer, so the write covers all the new bytes.
    if (end > m_length && !resize(end, false)) return 0;
    std::memcpy(m_data.get() + m_position, source, static_cast<std::size_t>(length));
    m_position = end;
    if (static_cast<std::uint64_t>(m_position) > m_size) m_size = static_cast<std::uint64_t>(m_position);
    return length;
}

std::int64_t QSVMemStream::seekWrite(std::int64_t offset, int origin)
{
    std::int64_t result = 0;
    if (!target(offset, origin, result)) return m_position;
    if (result < 0) result = 0;
    // On a cleared stream, seeking to 10 makes ten zero bytes but leaves the size 0; writing 4
    // bytes there raises the size to 14, and the gap reads as zeros.
    if (result > m_length && !resize(result)) return m_position;
    m_position = result;
    return m_position;
}

std::int64_t QSVMemStream::seekWriteStrict(std::int64_t offset, int origin)
{
    std::int64_t result = 0;
    if (!target(offset, origin, result) || result < 0) return m_position;
    if (result > m_length && !resize(result)) return m_position;
    m_position = result;
    return m_position;
}
