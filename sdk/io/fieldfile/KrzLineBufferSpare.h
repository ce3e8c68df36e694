// KrzLineBufferSpare: the line buffer of the text parse, kept between the parses of one file's
// blocks. A tree takes it for its parse and hands it back when the parse ends, so that a block
// costs no buffer of its own; the holder (a file, or a tree read on its own) frees it with itself.
// One holder serves one thread.
#pragma once

#include "foundation/KrzMemory.h"

#include <cstdint>

namespace krzsdk {

struct KrzLineBufferSpare {
    KrzLineBufferSpare() noexcept = default;
    ~KrzLineBufferSpare() { Free(); }
    KrzLineBufferSpare(const KrzLineBufferSpare&) = delete;
    KrzLineBufferSpare& operator=(const KrzLineBufferSpare&) = delete;

    void Free() noexcept
    {
        KrzFree(buffer);
        buffer = nullptr;
        capacity = 0;
    }

    // A block from KrzMalloc of `capacity` bytes, or null while a tree holds it (or none was made).
    unsigned char* buffer = nullptr;
    std::int64_t capacity = 0;
};

} // namespace krzsdk
