// Text-file plumbing shared by the OBJ, MTL and DXF readers and writers: a bounded line reader
// over a KrzFile (every line lands in a caller buffer of a stated capacity, positions are 64-bit)
// and path joining that takes "\" as a separator. The number scanning and the replacing text
// writer they use live in the foundation (KrzTextScan.h, KrzTextFileWriter.h), shared with the
// motion formats. Safe for untrusted input: nothing here reads past the bytes it was given.
#pragma once

#include "foundation/KrzFile.h"
#include "foundation/KrzString.h"
#include "foundation/KrzTextFileWriter.h"
#include "foundation/KrzTextScan.h"

#include <cstddef>
#include <cstdint>

namespace krzsdk {

// Reads a file line by line through one block buffer. A line ends at "\n", "\r" or "\r\n"; the
// end is not stored. Nothing is allocated beyond the fixed block.
class KrzTextLineReader {
public:
    explicit KrzTextLineReader(KrzFile* file) noexcept;
    ~KrzTextLineReader();
    KrzTextLineReader(const KrzTextLineReader&) = delete;
    KrzTextLineReader& operator=(const KrzTextLineReader&) = delete;

    // Copies the next line into `buffer` (at most capacity - 1 bytes, then a NUL) and its length
    // into `length`. A longer line is cut: with skipRest its remainder is read past, otherwise the
    // remainder is the next line. `ended` (optional) tells whether a line end followed. False when
    // the file had no byte left (or could not be read, or capacity is below 1).
    bool ReadLine(char* buffer, std::size_t capacity, std::size_t& length, bool skipRest, bool* ended = nullptr) noexcept;
    // As ReadLine, but the line is lent: `text` points into the reader's block (or into a buffer
    // of its own for a line that crosses blocks) and is valid until the next call; it is not
    // NUL-terminated. At most capacity - 1 bytes are given.
    bool NextLine(const char*& text, std::size_t& length, std::size_t capacity, bool skipRest, bool* ended = nullptr) noexcept;
    // The length of the longest run of lines joined by a trailing "\" (white space after it
    // allowed), from the current position to the end; the position is restored. -1 when the file
    // could not be read.
    std::int64_t MeasureLongestStatement() noexcept;
    // The bytes of the block read but not yet given, for a caller that splits short lines itself
    // (ending each at "\n", "\r" or "\r\n", as ReadLine does); none while a "\r" that ended the
    // last line may still swallow a "\n". SkipBuffered then takes `count` of them as given.
    bool PeekBuffered(const char*& begin, const char*& end) const noexcept
    {
        if (mPendingCarriageReturn || mPosition >= mLength) return false;
        begin = mBlock + mPosition;
        end = mBlock + mLength;
        return true;
    }
    void SkipBuffered(std::size_t count) noexcept { mPosition += count; }
    // True once a read met the end of the file.
    bool AtEnd() const noexcept { return mAtEnd; }
    bool Failed() const noexcept { return mFailed; }
    // The file position of the next byte ReadLine would give (past the "\n" of a "\r\n" pair
    // whose "\r" ended the last line).
    std::int64_t Tell() noexcept;
    // Moves to an absolute position; false (nothing read afterwards) for a negative one.
    bool Seek(std::int64_t position) noexcept;

private:
    bool Fill() noexcept;
    // The length of the bytes before the first line end in [start, start + available).
    std::size_t LineEndIn(const char* start, std::size_t available) const noexcept;

    KrzFile* mFile;
    char* mBlock = nullptr;
    std::size_t mLength = 0;
    std::size_t mPosition = 0;
    std::size_t mFillSize = std::size_t(1) << 16;
    std::size_t mCapacity = 0;
    std::int64_t mBlockStart = 0;
    bool mAtEnd = false;
    bool mFailed = false;
    bool mPendingCarriageReturn = false;
    bool mBlockHasCarriageReturn = false;
    char* mSpill = nullptr;
    std::size_t mSpillCapacity = 0;
};

// Joins a folder and a file name read from a file: "\" counts as "/", an absolute name is kept,
// "." parts are dropped and ".." parts resolved against earlier ones; "/" separates the result.
KrzString KrzJoinModelPath(const char* folder, const char* name) noexcept;

} // namespace krzsdk
