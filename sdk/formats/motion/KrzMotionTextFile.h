// KrzMotionTextFile: the text file under every text motion format (ASF, AMC, AOA/MCD, BVH, HTR,
// TRC). Reading delivers one content line at a time (blank lines and whole-line comments are
// skipped) with a cursor and word, keyword, integer and number readers over it; writing offers one
// indented printf-style output. Three character sets chosen by each format cut lines into words:
// the characters skipped between tokens, the characters that end a word, and the characters that
// start a comment line. A small message facility puts the format's name and the line number in
// front of every message and hands it to a callback.
//
// Numbers are read and written in the "C" form whatever the process locale. Lines of any length
// are read whole (the buffer grows geometrically; a line beyond memory fails the read). A file
// opened for writing goes to a temporary file beside the target that replaces the target only
// when Close finds every write succeeded; a file not closed, or closed after a failed write,
// leaves the old one as it was. Safe for untrusted files: nothing reads past the current line.
#pragma once

#include "foundation/KrzFile.h"
#include "foundation/KrzString.h"
#include "foundation/KrzTextFileWriter.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace krzsdk {

// One keyword of a table; a table ends with a record whose text is "". Counts are updated in
// place by MatchKeyword.
struct KrzMotionKeyword {
    const char* text;
    std::int32_t count;
};

// Receives a finished message text.
using KrzMotionMessageCallback = void (*)(const char* text);

// printf formatting in the "C" locale into `size` bytes (terminated when size > 0); -1 when the
// text did not fit (it is then cut) or the format failed, else its length.
int KrzMotionVFormat(char* buffer, std::size_t size, const char* format, va_list args) noexcept
    __attribute__((format(printf, 3, 0)));

class KrzMotionTextFile {
public:
    // Size of the line buffer at construction; the longest word ReadWord copies.
    static constexpr std::size_t kInitialBufferSize = 10240;
    static constexpr std::size_t kMaxWordLength = 1023;
    static constexpr std::size_t kMessageSize = 1024;

    // `separators` serves as both the skip and the delimiter set; the sets and the name are static
    // texts of the engine (not copied). Closed after construction.
    KrzMotionTextFile(const char* formatName, const char* separators, const char* commentChars, bool exactInfinity,
                      bool messagesEnabled) noexcept;
    virtual ~KrzMotionTextFile();
    KrzMotionTextFile(const KrzMotionTextFile&) = delete;
    KrzMotionTextFile& operator=(const KrzMotionTextFile&) = delete;

    // --- File control
    // "r" (also "rb", "rt") reads and makes the first content line current; "w" (also "wb",
    // "wt") writes to a temporary file beside the path. True when the file was opened, even
    // without a content line. An open file is closed first.
    bool Open(const char* path, const char* mode) noexcept;
    // Reading: closes. Writing: the target takes the text when every write succeeded. True only
    // when a file was open and this succeeded.
    bool Close() noexcept;
    // Back to the first content line, the line count restarted; false when the seek fails or no
    // content line exists.
    bool Rewind() noexcept;
    // The next content line; false at the end of the file (or when a line does not fit in memory).
    bool NextLine() noexcept;
    bool AtEnd() const noexcept { return mAtEnd; }
    bool IsOpen() const noexcept { return mReading || mWriter.IsOpen(); }
    bool IsWriting() const noexcept { return mWriter.IsOpen(); }
    // The bytes of the file after the current line (0 when not reading): a bound on what the
    // rest of the file can hold.
    std::int64_t GetRemainingBytes() noexcept;
    // True once a line could not be read (memory exhausted or a read error), until Open or Rewind.
    bool ReadFailed() const noexcept { return mReadFailed; }
    // Each returns the set it replaces.
    const char* SetSkipChars(const char* set) noexcept;
    const char* SetDelimiters(const char* set) noexcept;
    const char* GetSkipChars() const noexcept { return mSkipChars; }
    const char* GetDelimiters() const noexcept { return mDelimiters; }

    // --- Reading at the cursor. Each fails, cursor unchanged, at the end of the line.
    bool PeekChar(char& character) const noexcept;
    // Exactly one character; nothing is skipped.
    bool GetChar(char& character) noexcept;
    // The first position at or after `position` (inside the current line) not in the skip set.
    const char* SkipChars(const char* position) const noexcept;
    // Up to the first delimiter or the line's end, at most 1023 characters, then past the skip
    // characters. False (cursor unchanged) when no character is there to copy.
    bool ReadWord(KrzString& word) noexcept;
    // The same into `buffer` of `length` characters plus one byte for the terminator.
    bool ReadWord(char* buffer, std::size_t length) noexcept;
    // A decimal integer as the C library reads one (leading white space and a sign allowed);
    // false for a value beyond 32 bits.
    bool ReadInt(std::int32_t& value) noexcept;
    // Numbers as the C library reads a double; each finite value times `scale`. The words inf and
    // -inf read as infinities, unscaled. ReadDouble2 takes them in any letter case and with any
    // continuation. All outputs are written only when every number was read.
    bool ReadDouble(double& value, double scale = 1.0) noexcept;
    bool ReadDouble2(double& first, double& second, double scale = 1.0) noexcept;
    bool ReadDouble3(double& x, double& y, double& z, double scale = 1.0) noexcept;
    // The index of the first keyword that is a prefix of the cursor text ignoring letter case;
    // the cursor moves past it and the skip characters after it, and its count rises. -1 when
    // none matches.
    std::int32_t MatchKeyword(KrzMotionKeyword* table) noexcept;
    // As MatchKeyword, but nothing moves and nothing is counted.
    std::int32_t FindKeyword(const KrzMotionKeyword* table) const noexcept;
    static void ResetKeywordCounts(KrzMotionKeyword* table) noexcept;

    // --- Writing: two blanks per level (none for 0 or less), then the formatted text (C
    // locale). False once any write failed.
    bool Print(std::int32_t level, const char* format, ...) noexcept __attribute__((format(printf, 3, 4)));
    bool Write(const char* text, std::size_t length) noexcept;
    // Makes the write fail: Close then keeps the old file.
    void FailWrite() noexcept { mWriter.Fail(); }
    bool WriteFailed() const noexcept { return mWriter.Failed(); }

    // --- Messages: "<format> read debug|warning|error (line <n>): " and the text, cut to 1024
    // bytes, to the callback; nothing unless messages are on and the callback is set. Debug and
    // Warning answer false, Error true.
    bool Debug(const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));
    bool Warning(const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));
    bool Error(const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));
    void SetDebugCallback(KrzMotionMessageCallback callback) noexcept { mDebugCallback = callback; }
    void SetWarningCallback(KrzMotionMessageCallback callback) noexcept { mWarningCallback = callback; }
    void SetErrorCallback(KrzMotionMessageCallback callback) noexcept { mErrorCallback = callback; }
    void SetMessagesEnabled(bool enabled) noexcept { mMessagesEnabled = enabled; }
    bool GetMessagesEnabled() const noexcept { return mMessagesEnabled; }

    // True when the character equals a character of the set folded to lower case (a null set
    // holds nothing).
    static bool IsCharInSet(const char* set, char character) noexcept;
    // The position in `text` after `prefix`, compared ignoring letter case; null when it differs.
    static const char* MatchPrefix(const char* text, const char* prefix) noexcept;
    // True for blank, tab, line feed, vertical tab, form feed and carriage return.
    static bool IsWhiteSpace(char character) noexcept;

    // --- The current line, for engines that cut fields themselves.
    std::int32_t GetLineNumber() const noexcept { return mLineNumber; }
    const char* GetFormatName() const noexcept { return mFormatName; }
    const char* GetLine() const noexcept { return mBuffer != nullptr ? mBuffer : ""; }
    const char* GetCursor() const noexcept { return mCursor; }
    // A position inside the current line (clamped to its end).
    void SetCursor(const char* position) noexcept;
    bool AtLineEnd() const noexcept { return mCursor == nullptr || *mCursor == '\0'; }

private:
    enum class Infinity { None, Exact, AnyCase };
    bool ReadPhysicalLine() noexcept;
    bool FillBlock() noexcept;
    bool GrowBuffer(std::size_t needed) noexcept;
    void ResetReadState() noexcept;
    void EmptyLine() noexcept;
    // One number at `position`; `next` receives the position after it and its skip characters.
    bool ScanNumber(const char* position, Infinity infinity, double scale, double& value,
                    const char*& next) const noexcept;
    bool Message(KrzMotionMessageCallback callback, const char* kind, const char* format, va_list args) noexcept;

    KrzFile mFile;
    KrzTextFileWriter mWriter;
    std::int32_t mLineNumber = 0;
    std::size_t mBufferSize = 0;
    char* mBuffer = nullptr;
    const char* mLineEnd = "";
    const char* mCursor = "";
    // Bytes read from the file and not yet taken into lines.
    char* mBlock = nullptr;
    std::size_t mBlockLength = 0;
    std::size_t mBlockPosition = 0;
    bool mReading = false;
    bool mFileEnded = false;
    bool mReadFailed = false;
    bool mMessagesEnabled;
    bool mExactInfinity;
    bool mAtEnd = true;
    const char* mSkipChars;
    const char* mDelimiters;
    const char* mCommentChars;
    const char* mFormatName;
    KrzMotionMessageCallback mDebugCallback = nullptr;
    KrzMotionMessageCallback mWarningCallback = nullptr;
    KrzMotionMessageCallback mErrorCallback = nullptr;
};

} // namespace krzsdk
