// Text-file plumbing shared by the OBJ, MTL and DXF readers and writers: a bounded line reader
// over a KrzFile (every line lands in a caller buffer of a stated capacity, positions are 64-bit),
// number scanning in the "C" form whatever the process locale, a buffered text writer that
// replaces its target only when the whole text was written, and path joining that takes "\" as a
// separator. Safe for untrusted input: nothing here reads past the bytes it was given.
#pragma once

#include "foundation/KrzFile.h"
#include "foundation/KrzString.h"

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

// A cursor over a text span for number scanning; never reads at or past `end`.
struct KrzTextCursor {
    const char* position;
    const char* end;

    KrzTextCursor(const char* text, const char* textEnd) noexcept : position(text), end(textEnd) {}
    explicit KrzTextCursor(const char* text) noexcept;
    void SkipBlanks() noexcept
    {
        while (position < end && (*position == ' ' || (*position >= '\t' && *position <= '\r'))) ++position;
    }
    bool AtEnd() const noexcept { return position >= end; }
};

// As "%lf": skips white space and reads the longest number in the "C" form (sign, digits, ".",
// exponent, "inf", "nan", hexadecimal); false, cursor unchanged, when no number starts there.
bool KrzScanDouble(KrzTextCursor& cursor, double& value) noexcept;
// As "%d": skips white space, reads a sign and decimal digits; values beyond the 32-bit range are
// clamped. False, cursor unchanged, when no digit follows.
bool KrzScanInt(KrzTextCursor& cursor, std::int32_t& value) noexcept;
// The next word (bytes up to white space) after skipping white space; false when none is left.
bool KrzScanWord(KrzTextCursor& cursor, const char*& word, std::size_t& length) noexcept;

// Writes a text file through a block buffer into a temporary file beside its target; Commit
// renames it over the target only when every write succeeded, so a failed or abandoned write
// leaves the old file as it was. Numbers go through the "C" locale.
class KrzTextFileWriter {
public:
    KrzTextFileWriter() noexcept = default;
    ~KrzTextFileWriter();  // abandons an uncommitted file
    KrzTextFileWriter(const KrzTextFileWriter&) = delete;
    KrzTextFileWriter& operator=(const KrzTextFileWriter&) = delete;

    // Opens a new temporary file in the target's folder (text mode); false when it cannot be made.
    bool Open(const char* path) noexcept;
    bool IsOpen() const noexcept { return mFile.IsOpen(); }
    const KrzString& GetPath() const noexcept { return mPath; }
    bool Failed() const noexcept { return mFailed; }
    // Marks the write as failed: Commit then abandons it.
    void Fail() noexcept { mFailed = true; }

    void Write(const char* text, std::size_t length) noexcept;
    void Write(const char* text) noexcept;
    void Write(const KrzString& text) noexcept { Write(text.Text(), text.Length()); }
    void WriteChar(char character) noexcept;
    // "%d".
    void WriteInt(std::int64_t value) noexcept;
    // printf formatting in the "C" locale; a text longer than the block is written whole as well.
    void Print(const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));

    // Flushes and closes the temporary file, the target not yet taken: false when any write
    // failed. Commit or Abandon follows (a pair of files is committed only when both finished).
    bool Finish() noexcept;
    // Finishes when not done yet; the target takes the text when nothing failed (true), else the
    // temporary file is removed (false). Closed afterwards either way.
    bool Commit() noexcept;
    // Closes and removes the temporary file.
    void Abandon() noexcept;

private:
    void Flush() noexcept;

    KrzFile mFile;
    KrzString mPath;
    KrzString mTemporaryPath;
    char* mBuffer = nullptr;
    std::size_t mUsed = 0;
    bool mFailed = false;
    bool mFinished = false;
};

// Joins a folder and a file name read from a file: "\" counts as "/", an absolute name is kept,
// "." parts are dropped and ".." parts resolved against earlier ones; "/" separates the result.
KrzString KrzJoinModelPath(const char* folder, const char* name) noexcept;

} // namespace krzsdk
