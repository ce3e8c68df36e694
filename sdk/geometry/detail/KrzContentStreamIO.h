// Byte helpers of the geometry content records: whole writes and reads through a KrzStream, int32
// values in the platform's (little-endian) order, and bounded reads that grow their buffer only as
// bytes actually arrive, so a damaged count never causes a large allocation. Private to sdk/geometry.
#pragma once

#include "foundation/KrzMemory.h"
#include "foundation/KrzStream.h"

#include <cstdint>
#include <cstring>

namespace krzsdk::detail {

constexpr std::int64_t kContentChunk = 64 * 1024;

inline bool KrzStreamWrite(KrzStream* stream, const void* data, std::int64_t size) noexcept
{
    if (!stream || size < 0) return false;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const int part = static_cast<int>(size < (1 << 30) ? size : (1 << 30));
        if (stream->Write(bytes, part) != part) return false;
        bytes += part;
        size -= part;
    }
    return true;
}

inline bool KrzStreamRead(KrzStream* stream, void* data, std::int64_t size) noexcept
{
    if (!stream || size < 0) return false;
    unsigned char* bytes = static_cast<unsigned char*>(data);
    while (size > 0) {
        const int part = static_cast<int>(size < (1 << 30) ? size : (1 << 30));
        if (stream->Read(bytes, part) != part) return false;
        bytes += part;
        size -= part;
    }
    return true;
}

inline bool KrzStreamWriteInt(KrzStream* stream, std::int32_t value) noexcept
{
    return KrzStreamWrite(stream, &value, sizeof(value));
}

inline bool KrzStreamReadInt(KrzStream* stream, std::int32_t& value) noexcept
{
    return KrzStreamRead(stream, &value, sizeof(value));
}

// Reads `size` bytes into a new block from KrzMalloc (null for size 0), growing it chunk by chunk.
// False, with nothing left allocated, on a short read or when memory is short.
inline bool KrzStreamReadBounded(KrzStream* stream, std::int64_t size, KrzBufferHolder& out) noexcept
{
    out.Release();
    if (size < 0) return false;
    if (size == 0) return true;
    std::int64_t capacity = 0;
    std::int64_t done = 0;
    void* block = nullptr;
    while (done < size) {
        const std::int64_t part = size - done < kContentChunk ? size - done : kContentChunk;
        if (done + part > capacity) {
            std::int64_t grown = capacity ? capacity * 2 : kContentChunk;
            if (grown > size) grown = size;
            void* bigger = KrzRealloc(block, static_cast<std::size_t>(grown));
            if (!bigger) {
                KrzFreeIfSet(block);
                return false;
            }
            block = bigger;
            capacity = grown;
        }
        if (!KrzStreamRead(stream, static_cast<unsigned char*>(block) + done, part)) {
            KrzFree(block);
            return false;
        }
        done += part;
    }
    out.Reset(block);
    return true;
}

// Reads past `size` bytes; false on a short read.
inline bool KrzStreamSkip(KrzStream* stream, std::int64_t size) noexcept
{
    if (size < 0) return false;
    unsigned char scratch[4096];
    while (size > 0) {
        const std::int64_t part = size < std::int64_t(sizeof(scratch)) ? size : std::int64_t(sizeof(scratch));
        if (!KrzStreamRead(stream, scratch, part)) return false;
        size -= part;
    }
    return true;
}

} // namespace krzsdk::detail
