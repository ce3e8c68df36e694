// A version 7 field file written in memory, for seeds built field by field: open, write the
// fields, then take the finished bytes.
#pragma once

#include "foundation/KrzMemory.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "io/fieldfile/KrzFileHeader.h"

#include <cstdint>
#include <string>

namespace krzfuzz {

// Opens `file` (version 7.5) on a memory block of its own; the block, or null when it could not be
// made or opened (nothing is left to free then).
inline void* OpenV7MemoryFile(krzsdk::KrzFieldFile& file, bool binary)
{
    file.SetVersion7Mode(true);
    krzsdk::KrzFileHeaderInfo info;
    info.fileVersion = 7500;
    void* block = krzsdk::KrzMalloc(1);
    if (block != nullptr && file.CreateInMemory(block, 0, nullptr, binary, false, &info)) return block;
    krzsdk::KrzFree(block);
    return nullptr;
}

// Closes a file opened by OpenV7MemoryFile and frees its memory; the bytes written, empty on failure.
inline std::string CloseV7MemoryFile(krzsdk::KrzFieldFile& file, void* block)
{
    void* out = nullptr;
    std::int64_t length = 0;
    file.CloseWithEmbeddedData(&out, &length);
    std::string bytes;
    if (out != nullptr) bytes.assign(static_cast<const char*>(out), static_cast<std::size_t>(length));
    krzsdk::KrzFree(out != nullptr ? out : block);
    return bytes;
}

} // namespace krzfuzz
