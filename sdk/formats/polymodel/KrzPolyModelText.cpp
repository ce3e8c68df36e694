// Line reading and path joining of the polygon-model formats.
#include "formats/polymodel/KrzPolyModelText.h"

#include "foundation/KrzArray.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzPath.h"

#include <cstring>

namespace krzsdk {

namespace {

constexpr std::size_t kReadBlock = 1 << 16;
// First read size after a seek. Fill doubles it, so 2048 reaches the 65536 of a whole block after
// five reads.
constexpr std::size_t kSeekFill = 1 << 11;

} // namespace

// --- Line reader ---------------------------------------------------------------------------------

KrzTextLineReader::KrzTextLineReader(KrzFile* file) noexcept : mFile(file)
{
    // The file may already be partly read, so offsets count from its current position. mBlockStart
    // is the file offset of the block's first byte.
    if (mFile != nullptr) mBlockStart = mFile->Tell();
    if (mBlockStart < 0) mBlockStart = 0;
}

KrzTextLineReader::~KrzTextLineReader()
{
    KrzFree(mBlock);
    KrzFree(mSpill);
}

// Replaces the block with the next bytes of the file, so text lent from it by NextLine is no
// longer valid afterwards. Once mFailed is set, each further call returns false without reading.
bool KrzTextLineReader::Fill() noexcept
{
    if (mFailed || mFile == nullptr || !mFile->IsOpen()) return false;
    if (mBlock == nullptr) {
        // A small file gets a block of its own size.
        const std::int64_t size = mFile->GetSize();
        const std::int64_t left = size - mBlockStart;
        // The capacity is fixed at the first fill: with 100 bytes left it is 101. A later seek
        // back to an earlier place still works, only with more reads.
        mCapacity = left > 0 && left < std::int64_t(kReadBlock) ? static_cast<std::size_t>(left) + 1 : kReadBlock;
        mBlock = static_cast<char*>(KrzMalloc(mCapacity));
        if (mBlock == nullptr) {
            mFailed = true;
            return false;
        }
    }
    // Must run before mLength changes, since the old length gives the new offset: a 2048-byte
    // block at 0 is followed by one at 2048. At the end of the file mLength becomes 0, so repeated
    // calls no longer move the offset.
    mBlockStart += static_cast<std::int64_t>(mLength);
    mPosition = 0;
    // After a seek the next bytes are often few (a block of a drawing, a material of a library):
    // the reads grow from a small one back to the whole block.
    mLength = mFile->Read(mBlock, mFillSize < mCapacity ? mFillSize : mCapacity);
    if (mFillSize < kReadBlock) mFillSize *= 2;
    if (mLength == 0) {
        mAtEnd = true;
        // An empty read means either the end or an error; only the file's error state tells them
        // apart.
        if (mFile->GetError() != 0) mFailed = true;
        return false;
    }
    // Most files end their lines with "\n" alone: their line ends are found by memchr.
    mBlockHasCarriageReturn = std::memchr(mBlock, '\r', mLength) != nullptr;
    return true;
}

// Returns the count of bytes before the line end, or `available` when there is none. Callers test
// run < available to tell the two apart: "ab\ncd" gives 2 of 5, "abcd" gives 4 of 4.
std::size_t KrzTextLineReader::LineEndIn(const char* start, std::size_t available) const noexcept
{
    if (!mBlockHasCarriageReturn) {
        const void* end = std::memchr(start, '\n', available);
        return end != nullptr ? static_cast<std::size_t>(static_cast<const char*>(end) - start) : available;
    }
    std::size_t run = 0;
    while (run < available && start[run] != '\n' && start[run] != '\r') ++run;
    return run;
}

// Lends the line without copying when it ends inside the current block, and otherwise collects it
// in mSpill through ReadLine. Use `length` to find its end: a lent line has no terminating zero.
// The pointer holds only until the next call that reads.
bool KrzTextLineReader::NextLine(const char*& text, std::size_t& length, std::size_t capacity, bool skipRest,
                                 bool* ended) noexcept
{
    if (capacity < 1) return false;
    // The line lies whole in the block already read: it is lent in place.
    if (!mPendingCarriageReturn && mPosition < mLength) {
        const char* start = mBlock + mPosition;
        const std::size_t available = mLength - mPosition;
        const std::size_t run = LineEndIn(start, available);
        // `capacity` counts a terminating zero, as in ReadLine, so both paths cut alike: capacity
        // 8 yields at most 7 bytes. A longer line is lent only if its rest may be skipped.
        if (run < available && (run < capacity || skipRest)) {
            text = start;
            length = run < capacity ? run : capacity - 1;
            mPosition += run + 1;
            if (start[run] == '\r') {
                if (mPosition < mLength) {
                    if (mBlock[mPosition] == '\n') ++mPosition;
                } else {
                    // The "\r" was the last byte of the block, so whether a "\n" follows is known
                    // only after the next fill.
                    mPendingCarriageReturn = true;
                }
            }
            if (ended != nullptr) *ended = true;
            return true;
        }
    }
    if (mSpill == nullptr || mSpillCapacity < capacity) {
        KrzFree(mSpill);
        // Cleared before the allocation, so that a failure leaves no capacity recorded for a
        // buffer that is gone.
        mSpillCapacity = 0;
        mSpill = static_cast<char*>(KrzMalloc(capacity));
        if (mSpill == nullptr) {
            mFailed = true;
            return false;
        }
        mSpillCapacity = capacity;
    }
    if (!ReadLine(mSpill, capacity, length, skipRest, ended)) return false;
    text = mSpill;
    return true;
}

// Copies one line, across as many blocks as it spans, and terminates it with a zero. With capacity
// 5 and skipRest false, "abcdefg" comes back as "abcd" with `ended` false, then as "efg" with
// `ended` true. An empty line returns true with length 0; false means that nothing was left to
// read, or a bad buffer or capacity.
bool KrzTextLineReader::ReadLine(char* buffer, std::size_t capacity, std::size_t& length, bool skipRest,
                                 bool* ended) noexcept
{
    length = 0;
    if (ended != nullptr) *ended = false;
    if (buffer == nullptr || capacity < 1) return false;
    buffer[0] = '\0';
    bool any = false;
    bool cut = false;
    for (;;) {
        if (mPosition >= mLength && !Fill()) break;
        // A "\r" that ended the previous line swallows the "\n" of a "\r\n" pair.
        if (mPendingCarriageReturn) {
            mPendingCarriageReturn = false;
            if (mBlock[mPosition] == '\n') {
                ++mPosition;
                continue;
            }
        }
        // Set only after the "\n" of a split pair is swallowed, so a file ending in "\r\n" across
        // two blocks does not yield an extra empty line.
        any = true;
        const char* start = mBlock + mPosition;
        const std::size_t available = mLength - mPosition;
        const std::size_t run = LineEndIn(start, available);
        // After a cut with skipRest, the loop goes on only to find the line end; nothing more is
        // copied.
        if (!cut) {
            const std::size_t room = capacity - 1 - length;
            const std::size_t take = run < room ? run : room;
            std::memcpy(buffer + length, start, take);
            length += take;
            if (take < run) {
                cut = true;
                if (!skipRest) {
                    // The rest stays for the next read.
                    mPosition += take;
                    buffer[length] = '\0';
                    return true;
                }
            }
        }
        mPosition += run;
        if (run < available) {
            ++mPosition;
            if (start[run] == '\r') {
                if (mPosition < mLength) {
                    if (mBlock[mPosition] == '\n') ++mPosition;
                } else {
                    mPendingCarriageReturn = true;
                }
            }
            if (ended != nullptr) *ended = true;
            break;
        }
    }
    buffer[length] = '\0';
    return any;
}

// Scans from the current position to the end of the file, then returns to where it began. A line
// whose last non-blank byte is a backslash is counted together with the next: "ab \" and "cd" give
// 4 + 2 = 6. Line ends are not counted, backslashes are. The result is -1 if reading or seeking
// back fails.
std::int64_t KrzTextLineReader::MeasureLongestStatement() noexcept
{
    // Tell also settles a pending "\r", so the scan does not start on the second half of a "\r\n"
    // pair.
    const std::int64_t start = Tell();
    std::int64_t longest = 0;
    std::int64_t joined = 0;  // lines before this one that continue into it
    std::int64_t line = 0;    // bytes of the current line so far
    char last = '\0';         // the last byte of the current line that is no blank
    bool carriageReturn = false;
    const auto endLine = [&]() {
        const std::int64_t total = joined + line;
        if (total > longest) longest = total;
        joined = last == '\\' ? total : 0;
        line = 0;
        last = '\0';
    };
    const auto addBytes = [&](const char* bytes, std::size_t count) {
        line += static_cast<std::int64_t>(count);
        // Searches backwards for the last non-blank byte. A piece made of blanks alone leaves
        // `last` as it was, so a backslash at the end of the previous block still counts.
        for (std::size_t i = count; i > 0; --i) {
            const char c = bytes[i - 1];
            if (c != ' ' && c != '\t' && c != '\v' && c != '\f') {
                last = c;
                break;
            }
        }
    };
    for (;;) {
        if (mPosition >= mLength && !Fill()) break;
        const char* start = mBlock + mPosition;
        const std::size_t available = mLength - mPosition;
        // "\r\n" ends one line, as ReadLine takes it.
        if (carriageReturn && start[0] == '\n') {
            carriageReturn = false;
            ++mPosition;
            continue;
        }
        carriageReturn = false;
        const std::size_t run = LineEndIn(start, available);
        addBytes(start, run);
        mPosition += run;
        if (run < available) {
            carriageReturn = start[run] == '\r';
            ++mPosition;
            endLine();
        }
    }
    // Counts a last line that has no line end; after a complete line it changes nothing.
    endLine();
    const bool failed = mFailed;
    // Fill refuses to work while mFailed is set, so it is cleared to leave the reader usable; the
    // failure is reported by the return value instead.
    mFailed = false;
    if (!Seek(start)) return -1;
    return failed ? -1 : longest;
}

// May read a block: after a "\r" at a block's end, the next byte must be seen before the position
// is known. If the "\r" was at offset 2047 and a "\n" follows, the answer is 2049, not 2048.
std::int64_t KrzTextLineReader::Tell() noexcept
{
    if (mPendingCarriageReturn && (mPosition < mLength || Fill())) {
        mPendingCarriageReturn = false;
        if (mBlock[mPosition] == '\n') ++mPosition;
    }
    return mBlockStart + static_cast<std::int64_t>(mPosition);
}

bool KrzTextLineReader::Seek(std::int64_t position) noexcept
{
    if (position < 0 || mFile == nullptr) return false;
    // Inside the block already read: no file access.
    if (mBlock != nullptr && position >= mBlockStart && position < mBlockStart + static_cast<std::int64_t>(mLength)) {
        // The file itself stays at the end of the block, which is where the next Fill has to
        // continue.
        mPosition = static_cast<std::size_t>(position - mBlockStart);
        mAtEnd = false;
        mPendingCarriageReturn = false;
        return true;
    }
    // Fill checks the error state after an empty read, so an old error would turn a plain end of
    // file into a failure.
    mFile->ClearError();
    mFile->Seek(position, 0);
    mFillSize = kSeekFill;
    mBlockStart = position;
    // An empty block makes the next read call Fill, and the zero length keeps Fill from moving
    // mBlockStart off `position`.
    mLength = 0;
    mPosition = 0;
    mAtEnd = false;
    mPendingCarriageReturn = false;
    return true;
}

// --- Paths -----------------------------------------------------------------------------------------

KrzString KrzJoinModelPath(const char* folder, const char* name) noexcept
{
    KrzString text(name != nullptr ? name : "");
    text.ReplaceChar('\\', '/');
    const bool absolute = !KrzPathIsRelative(text.Text());
    KrzString joined;
    if (absolute || folder == nullptr || folder[0] == '\0') {
        joined = text;
    } else {
        KrzString base(folder);
        base.ReplaceChar('\\', '/');
        joined = base;
        if (!base.IsEmpty() && base.CharValueAt(static_cast<int>(base.Length()) - 1) != '/') joined += '/';
        joined += text;
    }
    // Parts between "/": "." dropped, ".." takes back the part before it (kept when there is none,
    // or when that part is a ".." itself).
    const std::size_t length = joined.Length();
    // Tidying never lengthens the path, so this is enough; the extra byte keeps the size above
    // zero for an empty path.
    char* parts = static_cast<char*>(KrzMalloc(length + 1));
    if (parts == nullptr) return joined;
    std::size_t written = 0;
    const char* source = joined.Text();
    std::size_t i = 0;
    const bool rooted = length > 0 && source[0] == '/';
    // Offsets in `parts` where each kept part begins, used as a stack so that ".." can cut back to
    // the start of the last one.
    KrzArray<std::size_t> starts;
    if (rooted) {
        parts[written++] = '/';
        while (i < length && source[i] == '/') ++i;
    }
    // Length of the fixed beginning, 1 for a leading "/" and otherwise 0. Separators are added or
    // removed only beyond it, so the leading "/" is never taken back.
    const std::size_t root = written;
    bool failed = false;
    while (i < length) {
        std::size_t j = i;
        while (j < length && source[j] != '/') ++j;
        const std::size_t partLength = j - i;
        const char* part = source + i;
        if (partLength == 0 || (partLength == 1 && part[0] == '.')) {
            // dropped
        } else if (partLength == 2 && part[0] == '.' && part[1] == '.' && starts.GetCount() > 0 &&
                   !(written - starts.GetLast() == 2 && parts[starts.GetLast()] == '.' &&
                     parts[starts.GetLast() + 1] == '.')) {
            // For "a/b/../c" the stack holds 0 and 2 when ".." arrives. Writing goes back to 2,
            // then to 1 for the separator, and "c" follows as "a/c". In "../../x" both ".." parts
            // stay.
            written = starts.GetLast();
            starts.RemoveLast();
            if (written > root) --written;  // the "/" before the part
        } else {
            if (written > root) parts[written++] = '/';
            if (starts.Add(written) < 0) failed = true;
            std::memcpy(parts + written, part, partLength);
            written += partLength;
        }
        // Steps over the "/"; after the last part this passes `length` and ends the loop.
        i = j + 1;
    }
    if (failed) {
        KrzFree(parts);
        return joined;
    }
    KrzString result(parts, written);
    KrzFree(parts);
    return result;
}

} // namespace krzsdk
