// The motion text file: content lines, the cursor readers, indented printing and messages.
#include "formats/motion/KrzMotionTextFile.h"

#include "foundation/KrzMemory.h"
#include "foundation/KrzPortableText.h"
#include "foundation/KrzTextScan.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace krzsdk {

namespace {

// Up to 65536 bytes are read at a time into mBlock. ReadPhysicalLine copies one line from there
// into mBuffer, where the cursor readers work, so a line may run across two or more blocks.
constexpr std::size_t kReadBlock = std::size_t(1) << 16;
// Stands in for a missing set or buffer, so sets and cursors point at an empty text instead of
// null.
constexpr char kNoText[] = "";
constexpr char kIndent[] = "                                                                ";

// Accepts the kind alone or with one 'b' or 't' after it: "r", "rb" and "rt" pass for 'r', while
// "r+", "rb+" and null do not.
bool ModeIs(const char* mode, char kind) noexcept
{
    if (mode == nullptr || mode[0] != kind) return false;
    if (mode[1] == '\0') return true;
    return (mode[1] == 'b' || mode[1] == 't') && mode[2] == '\0';
}

} // namespace

int KrzMotionVFormat(char* buffer, std::size_t size, const char* format, va_list args) noexcept
{
    if (buffer == nullptr || size == 0 || format == nullptr) return -1;
    const int length = KrzFormatTextV(buffer, size, format, args);
    // A text that does not fit counts as a failure: with a size of 8, seven characters return 7
    // and eight return -1, because the terminator needs the last byte.
    if (length < 0 || static_cast<std::size_t>(length) >= size) return -1;
    return length;
}

// The separators serve at first as both the skip set and the delimiters; SetSkipChars and
// SetDelimiters change them apart. A null set becomes the empty set, which matches nothing.
KrzMotionTextFile::KrzMotionTextFile(const char* formatName, const char* separators, const char* commentChars,
                                     bool exactInfinity, bool messagesEnabled) noexcept
    : mMessagesEnabled(messagesEnabled),
      mExactInfinity(exactInfinity),
      mSkipChars(separators != nullptr ? separators : kNoText),
      mDelimiters(separators != nullptr ? separators : kNoText),
      mCommentChars(commentChars != nullptr ? commentChars : kNoText),
      mFormatName(formatName != nullptr ? formatName : kNoText)
{
    // A failed allocation is not reported here: EmptyLine falls back to kNoText, and
    // ReadPhysicalLine tries again when the first line is read.
    mBuffer = static_cast<char*>(KrzMalloc(kInitialBufferSize));
    if (mBuffer != nullptr) mBufferSize = kInitialBufferSize;
    EmptyLine();
}

KrzMotionTextFile::~KrzMotionTextFile()
{
    // An unclosed write is abandoned by the writer: the old file stays.
    if (mReading) mFile.Close();
    KrzFree(mBuffer);
    KrzFree(mBlock);
}

// --- File control ------------------------------------------------------------------------------

void KrzMotionTextFile::EmptyLine() noexcept
{
    // Cursor and line end meet on a terminator in both cases, so the readers find an empty line
    // and never a null pointer.
    if (mBuffer != nullptr) {
        mBuffer[0] = '\0';
        mLineEnd = mCursor = mBuffer;
    } else {
        mLineEnd = mCursor = kNoText;
    }
}

void KrzMotionTextFile::ResetReadState() noexcept
{
    // Forgets the buffered bytes and both end flags but keeps the block's memory for reuse. This
    // must go with each change of file or file position, or bytes from the old place would be read
    // as the next line.
    mBlockLength = 0;
    mBlockPosition = 0;
    mFileEnded = false;
    mReadFailed = false;
}

bool KrzMotionTextFile::Open(const char* path, const char* mode) noexcept
{
    // Opening over an unfinished write goes through Close and therefore commits that write, unlike
    // the destructor.
    if (IsOpen()) Close();
    mLineNumber = 0;
    mAtEnd = true;
    ResetReadState();
    EmptyLine();
    if (path == nullptr || path[0] == '\0') return false;
    if (ModeIs(mode, 'r')) {
        if (!mFile.Open(path, KrzFile::ReadOnly, true)) return false;
        // Must be set before NextLine, which gives up at once when mReading is false.
        mReading = true;
        mAtEnd = false;
        // The result is ignored on purpose of the contract: a file without a content line still
        // opens, and mAtEnd then tells that there is nothing to read.
        NextLine();
        return true;
    }
    if (ModeIs(mode, 'w')) return mWriter.Open(path);
    return false;
}

bool KrzMotionTextFile::Close() noexcept
{
    // Stays false when nothing was open. Otherwise it carries the result of closing the file or,
    // for a write, of the commit that puts the new file in place.
    bool closed = false;
    if (mReading) {
        closed = mFile.Close();
        mReading = false;
    } else if (mWriter.IsOpen()) {
        closed = mWriter.Commit();
    }
    mAtEnd = true;
    mLineNumber = 0;
    ResetReadState();
    EmptyLine();
    return closed;
}

bool KrzMotionTextFile::Rewind() noexcept
{
    if (!mReading) return false;
    // Old errors are cleared first, so that the check after the seek sees only what the seek
    // caused.
    mFile.ClearError();
    mFile.Seek(0, 0);
    ResetReadState();
    mLineNumber = 0;
    mAtEnd = false;
    // The seek is judged by the position it reached. On failure the reader is left at its end with
    // an empty line, not on stale text.
    if (mFile.Tell() != 0 || mFile.GetError() != 0) {
        mAtEnd = true;
        EmptyLine();
        return false;
    }
    // Also false when the file has no content line, so a false result does not by itself mean that
    // the seek failed.
    return NextLine();
}

std::int64_t KrzMotionTextFile::GetRemainingBytes() noexcept
{
    if (!mReading) return 0;
    const std::int64_t size = mFile.GetSize();
    const std::int64_t position = mFile.Tell();
    if (size < 0 || position < 0) return 0;
    // The file position runs ahead of the reader by the unread part of the block. With a size of
    // 100000, a position of 65536 and 500 bytes of the block used, 65536 - 65036 = 500 bytes are
    // consumed and 99500 remain. The current line counts as consumed.
    const std::int64_t consumed = position - static_cast<std::int64_t>(mBlockLength - mBlockPosition);
    return size > consumed ? size - consumed : 0;
}

bool KrzMotionTextFile::FillBlock() noexcept
{
    // Call this only when the block is used up, since it overwrites it. Once the end was met, no
    // further read is tried until ResetReadState.
    if (mFileEnded || !mReading) return false;
    if (mBlock == nullptr) {
        mBlock = static_cast<char*>(KrzMalloc(kReadBlock));
        if (mBlock == nullptr) {
            // Marked as a failed read, so that short memory can be told from a normal end of file.
            mReadFailed = true;
            return false;
        }
    }
    mBlockPosition = 0;
    mBlockLength = mFile.Read(mBlock, kReadBlock);
    if (mBlockLength == 0) {
        mFileEnded = true;
        // A read of zero bytes means either the end or an error; only the file's error state
        // separates them.
        if (mFile.GetError() != 0) mReadFailed = true;
        return false;
    }
    return true;
}

bool KrzMotionTextFile::GrowBuffer(std::size_t needed) noexcept
{
    if (needed <= mBufferSize) return true;
    std::size_t size = mBufferSize > 0 ? mBufferSize : kInitialBufferSize;
    // Doubling keeps the number of copies low for long lines: a buffer of 1000 asked for 3500
    // grows to 4000. Where doubling would overflow, the exact need is taken.
    while (size < needed) {
        if (size > std::numeric_limits<std::size_t>::max() / 2) {
            size = needed;
            break;
        }
        size *= 2;
    }
    void* grown = KrzRealloc(mBuffer, size);
    if (grown == nullptr) return false;
    // The buffer may have moved, so mCursor and mLineEnd are stale from here until
    // ReadPhysicalLine or EmptyLine sets them again.
    mBuffer = static_cast<char*>(grown);
    mBufferSize = size;
    return true;
}

bool KrzMotionTextFile::ReadPhysicalLine() noexcept
{
    if (mBuffer == nullptr && !GrowBuffer(kInitialBufferSize)) {
        mReadFailed = true;
        return false;
    }
    std::size_t length = 0;
    // Tells an empty line from the end of the file. A last line without '\n' is still delivered,
    // and a final '\n' does not produce an extra empty line.
    bool any = false;
    for (;;) {
        if (mBlockPosition >= mBlockLength && !FillBlock()) break;
        const char* start = mBlock + mBlockPosition;
        const std::size_t available = mBlockLength - mBlockPosition;
        const void* feed = std::memchr(start, '\n', available);
        const std::size_t take = feed != nullptr ? static_cast<std::size_t>(static_cast<const char*>(feed) - start)
                                                 : available;
        any = true;
        // The first test keeps length + take + 1 from wrapping around; the extra byte is for the
        // terminator.
        if (take > std::numeric_limits<std::size_t>::max() - length - 1 || !GrowBuffer(length + take + 1)) {
            mReadFailed = true;
            return false;
        }
        std::memcpy(mBuffer + length, start, take);
        length += take;
        mBlockPosition += take;
        if (feed != nullptr) {
            // Steps over the '\n', which is not stored in the line.
            ++mBlockPosition;
            break;
        }
    }
    // A line cut short by a read error is dropped, not handed out as if it were complete.
    if (mReadFailed || !any) return false;
    mBuffer[length] = '\0';
    // As with the C library's lines, a NUL byte ends the text.
    mLineEnd = mBuffer + std::strlen(mBuffer);
    mCursor = mBuffer;
    return true;
}

bool KrzMotionTextFile::NextLine() noexcept
{
    for (;;) {
        if (!mReading || !ReadPhysicalLine()) {
            mAtEnd = true;
            EmptyLine();
            return false;
        }
        // Blank and comment lines count too, so the number in messages is the line's place in the
        // file. It stops at INT32_MAX instead of overflowing.
        if (mLineNumber < INT32_MAX) ++mLineNumber;
        const char* position = mBuffer;
        bool comment = false;
        while (*position != '\0') {
            // Comment characters are tested before skip characters, so one that is in both sets
            // starts a comment. Only the first character that is not skipped can do so: with blank
            // skipped and '#' as comment, "  # a" is passed over, but "1 # a" is kept whole.
            if (IsCharInSet(mCommentChars, *position)) {
                comment = true;
                break;
            }
            if (!IsCharInSet(mSkipChars, *position)) break;
            ++position;
        }
        if (comment || *position == '\0') continue;
        mCursor = position;
        mAtEnd = false;
        return true;
    }
}

const char* KrzMotionTextFile::SetSkipChars(const char* set) noexcept
{
    // The previous set is returned so that a caller can switch sets for a while and put the old
    // one back.
    const char* previous = mSkipChars;
    mSkipChars = set != nullptr ? set : kNoText;
    return previous;
}

const char* KrzMotionTextFile::SetDelimiters(const char* set) noexcept
{
    const char* previous = mDelimiters;
    mDelimiters = set != nullptr ? set : kNoText;
    return previous;
}

void KrzMotionTextFile::SetCursor(const char* position) noexcept
{
    const char* start = mBuffer != nullptr ? mBuffer : kNoText;
    // Keeps the cursor inside the current line: null or a position outside it goes to the line
    // end, where the readers fail.
    mCursor = position != nullptr && position >= start && position <= mLineEnd ? position : mLineEnd;
}

// --- Reading at the cursor -----------------------------------------------------------------------

bool KrzMotionTextFile::IsCharInSet(const char* set, char character) noexcept
{
    if (set == nullptr) return false;
    const int wanted = static_cast<unsigned char>(character);
    // The loop stops at the set's terminator, so '\0' is never found in a set. Loops that run
    // until a delimiter must therefore test for the end of the line themselves.
    for (; *set != '\0'; ++set)
        if (KrzAsciiToLower(static_cast<unsigned char>(*set)) == wanted) return true;
    return false;
}

const char* KrzMotionTextFile::MatchPrefix(const char* text, const char* prefix) noexcept
{
    if (text == nullptr || prefix == nullptr) return nullptr;
    const std::size_t length = std::strlen(prefix);
    // Returns the position just after the prefix, with no check for a word end: "frames" matches
    // "Frames 20" and leaves " 20", but it also matches "FramesPerSecond".
    return KrzStrNICmp(text, prefix, length) == 0 ? text + length : nullptr;
}

bool KrzMotionTextFile::IsWhiteSpace(char character) noexcept
{
    return KrzAsciiIsSpace(static_cast<unsigned char>(character));
}

bool KrzMotionTextFile::PeekChar(char& character) const noexcept
{
    if (AtLineEnd()) return false;
    character = *mCursor;
    return true;
}

bool KrzMotionTextFile::GetChar(char& character) noexcept
{
    if (AtLineEnd()) return false;
    // Moves by exactly one character and does not pass over skip characters, unlike the word and
    // number readers.
    character = *mCursor++;
    return true;
}

const char* KrzMotionTextFile::SkipChars(const char* position) const noexcept
{
    if (position == nullptr) return mLineEnd;
    while (*position != '\0' && IsCharInSet(mSkipChars, *position)) ++position;
    return position;
}

bool KrzMotionTextFile::ReadWord(KrzString& word) noexcept
{
    if (AtLineEnd()) return false;
    std::size_t length = 0;
    // Starts right at the cursor, relying on the previous read having skipped the separators. A
    // word longer than kMaxWordLength is split, and its rest is the next word.
    while (mCursor[length] != '\0' && !IsCharInSet(mDelimiters, mCursor[length]) && length < kMaxWordLength)
        ++length;
    if (length == 0) return false;
    word = KrzString(mCursor, length);
    mCursor = SkipChars(mCursor + length);
    return true;
}

bool KrzMotionTextFile::ReadWord(char* buffer, std::size_t length) noexcept
{
    // `length` does not count the terminator, so the buffer needs length + 1 bytes. With a length
    // of 4, "Marker" gives "Mark", writes five bytes and leaves the cursor on "er".
    if (buffer == nullptr || AtLineEnd()) return false;
    std::size_t copied = 0;
    while (mCursor[copied] != '\0' && !IsCharInSet(mDelimiters, mCursor[copied]) && copied < length) ++copied;
    if (copied == 0) return false;
    std::memcpy(buffer, mCursor, copied);
    buffer[copied] = '\0';
    mCursor = SkipChars(mCursor + copied);
    return true;
}

bool KrzMotionTextFile::ReadInt(std::int32_t& value) noexcept
{
    if (AtLineEnd()) return false;
    KrzTextCursor cursor(mCursor, mLineEnd);
    std::int32_t read = 0;
    // On failure neither the value nor the cursor changes, so the caller can try to read the same
    // text another way.
    if (!KrzScanInt(cursor, read, false)) return false;
    value = read;
    mCursor = SkipChars(cursor.position);
    return true;
}

bool KrzMotionTextFile::ScanNumber(const char* position, Infinity infinity, double scale, double& value,
                                   const char*& next) const noexcept
{
    const char* start = position;
    while (IsWhiteSpace(*start)) ++start;
    // Only a minus sign is looked for before "inf"; other text goes to KrzScanDouble as it stands.
    const char* word = *start == '-' ? start + 1 : start;
    if (infinity != Infinity::None && (*word == 'i' || *word == 'I')) {
        const bool negative = word != start;
        const bool anyCase = infinity == Infinity::AnyCase;
        // AnyCase takes all up to the next delimiter, so "-Infinity" gives minus infinity. Exact
        // wants lower-case "inf" with a delimiter or the line end right after it; anything else
        // falls through to KrzScanDouble.
        if (anyCase ? KrzStrNICmp(word, "inf", 3) == 0 : std::strncmp(word, "inf", 3) == 0) {
            const char* end = word + 3;
            bool whole = true;
            if (anyCase) {
                while (*end != '\0' && !IsCharInSet(mDelimiters, *end)) ++end;
            } else {
                whole = *end == '\0' || IsCharInSet(mDelimiters, *end);
            }
            if (whole) {
                value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
                next = SkipChars(end);
                return true;
            }
        }
    }
    KrzTextCursor cursor(start, mLineEnd);
    double read = 0.0;
    if (!KrzScanDouble(cursor, read)) return false;
    // Infinity is left unscaled, here and above, since a scale of zero would turn it into NaN.
    value = std::isfinite(read) ? read * scale : read;
    next = SkipChars(cursor.position);
    return true;
}

bool KrzMotionTextFile::ReadDouble(double& value, double scale) noexcept
{
    if (AtLineEnd()) return false;
    const char* next = mCursor;
    if (!ScanNumber(mCursor, mExactInfinity ? Infinity::Exact : Infinity::AnyCase, scale, value, next)) return false;
    mCursor = next;
    return true;
}

bool KrzMotionTextFile::ReadDouble2(double& first, double& second, double scale) noexcept
{
    if (AtLineEnd()) return false;
    double values[2];
    const char* next = mCursor;
    // The test for '\0' refuses a line that ends after the first number. The results are stored
    // only when both were read: "1 2" with a scale of 10 gives 10 and 20.
    if (!ScanNumber(next, Infinity::AnyCase, scale, values[0], next) || *next == '\0' ||
        !ScanNumber(next, Infinity::AnyCase, scale, values[1], next))
        return false;
    first = values[0];
    second = values[1];
    mCursor = next;
    return true;
}

bool KrzMotionTextFile::ReadDouble3(double& x, double& y, double& z, double scale) noexcept
{
    if (AtLineEnd()) return false;
    const Infinity infinity = mExactInfinity ? Infinity::Exact : Infinity::AnyCase;
    double values[3];
    const char* next = mCursor;
    // All three or nothing: "1.5 2" fails on the third turn and leaves x, y, z and the cursor as
    // they were.
    for (double& value : values) {
        if (*next == '\0' || !ScanNumber(next, infinity, scale, value, next)) return false;
    }
    x = values[0];
    y = values[1];
    z = values[2];
    mCursor = next;
    return true;
}

std::int32_t KrzMotionTextFile::FindKeyword(const KrzMotionKeyword* table) const noexcept
{
    if (table == nullptr || AtLineEnd()) return -1;
    // The table ends at a null or empty text. The first prefix match wins, so a longer keyword
    // must stand before a shorter one that begins it: with "Marker" first, "MarkerCount" would
    // never be found.
    for (std::int32_t index = 0; table[index].text != nullptr && table[index].text[0] != '\0'; ++index)
        if (MatchPrefix(mCursor, table[index].text) != nullptr) return index;
    return -1;
}

std::int32_t KrzMotionTextFile::MatchKeyword(KrzMotionKeyword* table) noexcept
{
    const std::int32_t index = FindKeyword(table);
    if (index < 0) return -1;
    // Leaves the cursor on whatever follows the keyword, ready for the next reader.
    mCursor = SkipChars(MatchPrefix(mCursor, table[index].text));
    // The count shows a caller which keywords were absent or repeated. It lives in the table, so
    // ResetKeywordCounts must run before the table serves another file.
    if (table[index].count < INT32_MAX) ++table[index].count;
    return index;
}

void KrzMotionTextFile::ResetKeywordCounts(KrzMotionKeyword* table) noexcept
{
    if (table == nullptr) return;
    for (; table->text != nullptr && table->text[0] != '\0'; ++table) table->count = 0;
}

// --- Writing -----------------------------------------------------------------------------------

bool KrzMotionTextFile::Write(const char* text, std::size_t length) noexcept
{
    if (!mWriter.IsOpen()) return false;
    mWriter.Write(text, length);
    return !mWriter.Failed();
}

bool KrzMotionTextFile::Print(std::int32_t level, const char* format, ...) noexcept
{
    if (!mWriter.IsOpen()) return false;
    // Two blanks per level, counted in 64 bits because doubling a large level would overflow 32. A
    // negative level gives none.
    for (std::int64_t blanks = level > 0 ? std::int64_t(level) * 2 : 0; blanks > 0;) {
        // Deep indents go out in pieces of at most the length of kIndent, without its terminator.
        // Level 3 is one piece of 6 blanks.
        const std::size_t chunk = blanks < std::int64_t(sizeof kIndent - 1) ? static_cast<std::size_t>(blanks)
                                                                            : sizeof kIndent - 1;
        mWriter.Write(kIndent, chunk);
        blanks -= static_cast<std::int64_t>(chunk);
    }
    va_list args;
    va_start(args, format);
    mWriter.PrintV(format, args);
    va_end(args);
    return !mWriter.Failed();
}

// --- Messages ----------------------------------------------------------------------------------

bool KrzMotionTextFile::Message(KrzMotionMessageCallback callback, const char* kind, const char* format,
                                va_list args) noexcept
{
    if (!mMessagesEnabled || callback == nullptr || format == nullptr) return false;
    char text[kMessageSize];
    int length = KrzFormatText(text, sizeof text, "%s read %s (line %d): ", mFormatName, kind, mLineNumber);
    if (length < 0) length = 0;
    if (static_cast<std::size_t>(length) >= sizeof text - 1) length = static_cast<int>(std::strlen(text));
    // A longer message is cut to fit.
    KrzMotionVFormat(text + length, sizeof text - static_cast<std::size_t>(length), format, args);
    // The text is on this function's stack, so a callback must copy what it wants to keep after it
    // returns.
    callback(text);
    return true;
}

bool KrzMotionTextFile::Debug(const char* format, ...) noexcept
{
    va_list args;
    va_start(args, format);
    Message(mDebugCallback, "debug", format, args);
    va_end(args);
    // The result is fixed and does not tell whether a callback got the message; the same goes for
    // Warning.
    return false;
}

bool KrzMotionTextFile::Warning(const char* format, ...) noexcept
{
    va_list args;
    va_start(args, format);
    Message(mWarningCallback, "warning", format, args);
    va_end(args);
    return false;
}

bool KrzMotionTextFile::Error(const char* format, ...) noexcept
{
    va_list args;
    va_start(args, format);
    Message(mErrorCallback, "error", format, args);
    // True even when messages are off or no callback is set, unlike Debug and Warning, so a caller
    // can use the result as its error flag.
    va_end(args);
    return true;
}

} // namespace krzsdk
