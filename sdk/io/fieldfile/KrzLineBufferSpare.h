// KrzLineBufferSpare: the line buffer of the text parse, kept between the parses of one file's
// blocks. A tree takes it for its parse and hands it back when the parse ends, so that a block
// costs no buffer of its own; the holder (a file, or a tree read on its own) frees it with itself.
// Beside it the brace spans of the file (see KrzBraceSpan). One holder serves one thread.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/KrzMemory.h"

#include <cstdint>

namespace krzsdk {

// A '{' a text parse of a file read in place met and the '}' that closes it, each in the line
// piece that held it: a piece's bytes alone decide which of its braces count (quotes pair inside
// a piece, and a piece that starts with ';' is a comment), and the pieces after it follow from
// where it starts. So a parse whose piece starts where the recorded one did passes over the
// nested block in one step, whichever block it reads.
struct KrzBraceSpan {
    std::int64_t open;          // file offset of the '{'
    std::int64_t close;         // of the '}' that closes it; < 0 while open or when it runs to the end
    std::uint16_t openBack;     // open - start of its piece
    std::uint16_t openAhead;    // end of its piece - open
    std::uint16_t closeBack;    // close - start of its piece
    std::uint16_t closeLength;  // length of the piece holding the close, with a flag bit
};

// A brace of the current fill not closed yet.
struct KrzOpenBrace {
    std::int32_t span;     // -1 when the brace is not recorded
    std::int64_t skipped;  // comment or blank pieces of the fill before it
};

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
        spans.Free();
        openBraces.Free();
        spanFile = 0;
        spanFileSize = -1;
        spansFull = false;
    }

    // A block from KrzMalloc of `capacity` bytes, or null while a tree holds it (or none was made).
    unsigned char* buffer = nullptr;
    std::int64_t capacity = 0;
    // The brace spans, in order of their '{', of the file in memory at spanFile of spanFileSize
    // bytes; spansFull once no more are recorded.
    KrzArray<KrzBraceSpan> spans;
    KrzArray<KrzOpenBrace> openBraces;
    std::uintptr_t spanFile = 0;
    std::int64_t spanFileSize = -1;
    bool spansFull = false;
};

} // namespace krzsdk
