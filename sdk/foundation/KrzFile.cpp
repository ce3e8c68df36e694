/*
 * Carries reads, writes, seeks and error queries to either a stdio handle or a caller's stream,
 * chosen by a flag that Open and OpenStream set. A separate open flag guards the operations, so a
 * closed object answers with neutral values and does not touch its backend. Print hands its text
 * to the virtual Write, and GetSize works through the virtual Tell and Seek, so derived files that
 * override those are served as well.
 */
#include "foundation/KrzFile.h"

#include "foundation/KrzFileUtils.h"
#include "foundation/KrzPortableText.h"
#include "foundation/KrzSystem.h"

#include <climits>
#include <cstdarg>
#include <unistd.h>

namespace krzsdk {

namespace {

// Null marks a mode outside the enumeration, which Open turns into a refusal before it touches the
// file system for opening.
const char* BaseModeText(int mode) noexcept
{
    switch (mode) {
    case KrzFile::ReadOnly: return "r";
    case KrzFile::ReadWrite: return "r+";
    case KrzFile::CreateWriteOnly: return "w";
    case KrzFile::CreateReadWrite: return "w+";
    case KrzFile::Append: return "a";
    default: return nullptr;
    }
}

constexpr std::size_t kStreamChunk = static_cast<std::size_t>(INT_MAX);

} // namespace

KrzFile::~KrzFile()
{
    // Not virtual dispatch: derived parts are gone; close what this level holds.
    KrzFile::Close();
    mFilePath.Clear();
}

bool KrzFile::OpenStream(KrzStream* stream, void* streamData)
{
    if (!stream) return false;
    // This has to come before mIsStream is set, or Close would take the stream branch and leave
    // the handle open. The qualified call keeps a derived override from running.
    if (mFile) KrzFile::Close();
    mStream = stream;
    mIsStream = true;
    mOpen = stream->Open(streamData);
    return mOpen;
}

bool KrzFile::Open(const char* path, int mode, bool binaryMode)
{
    if (!path) return false;
    if (mode == ReadOnly && !KrzFileExists(path)) return false;
    // On POSIX systems stdio can open a folder for reading and fail only at the first read, so
    // folders are refused up front.
    if (KrzDirectoryExists(path)) return false;
    const char* base = BaseModeText(mode);
    if (!base) return false;
    // The longest mode text, such as "w+b", has three characters plus the terminator.
    char modeText[4];
    KrzFormatText(modeText, sizeof modeText, "%s%s", base, binaryMode ? "b" : "t");
    const KrzString newPath(path);
    // An empty copy of a non-empty path means the text could not be stored. Checking before the
    // open matters because the "w" modes empty an existing file.
    if (newPath.Length() == 0 && path[0]) return false;
    std::FILE* file = KrzFileOpenUtf8(path, modeText);
    if (!file) return false;
    // A file reopened while open must not lose the previous handle (nor its unwritten bytes).
    if (mFile) std::fclose(mFile);
    // The old stream is closed while mStream still points to it, and only once the new file is
    // open.
    if (mOpen && mIsStream) mStream->Close();
    mFile = file;
    mStream = nullptr;
    mIsStream = false;
    mOpen = true;
    mMode = mode;
    mFilePath = newPath;
    return true;
}

bool KrzFile::Close()
{
    if (!mOpen) return true;
    // Dropping the flag first makes a second Close return true at once, even when this one fails.
    mOpen = false;
    if (mIsStream) return mStream->Close();
    // fclose writes out buffered bytes, so false can mean that earlier writes were lost. The
    // handle is unusable either way and is therefore nulled below.
    const bool closed = mFile ? std::fclose(mFile) == 0 : true;
    mFile = nullptr;
    mMode = 0;
    mFilePath.Clear();
    return closed;
}

void KrzFile::Seek(std::int64_t offset, int origin)
{
    if (!mOpen) return;
    if (mIsStream) {
        mStream->Seek(offset, origin);
        return;
    }
    const int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
    fseeko(mFile, static_cast<off_t>(offset), whence);
}

std::int64_t KrzFile::Tell()
{
    if (!mOpen) return 0;
    if (mIsStream) return mStream->GetPosition();
    return static_cast<std::int64_t>(ftello(mFile));
}

std::size_t KrzFile::Read(void* buffer, std::size_t size)
{
    if (!mOpen || !buffer) return 0;
    if (!mIsStream) return std::fread(buffer, 1, size, mFile);
    // The stream takes int sizes: large reads go in pieces.
    std::size_t total = 0;
    // A request of 3,221,225,472 bytes goes out as pieces of 2,147,483,647 and 1,073,741,825. A
    // short piece ends the loop, and an error after earlier pieces still returns the bytes read so
    // far.
    while (total < size) {
        const std::size_t piece = size - total < kStreamChunk ? size - total : kStreamChunk;
        const int got = mStream->Read(static_cast<char*>(buffer) + total, static_cast<int>(piece));
        if (got <= 0) break;
        total += static_cast<std::size_t>(got);
        if (static_cast<std::size_t>(got) < piece) break;
    }
    return total;
}

char* KrzFile::ReadString(char* buffer, int size, bool stopAtWhitespace)
{
    if (!mOpen || !buffer) return nullptr;
    if (mIsStream) return mStream->ReadString(buffer, size, stopAtWhitespace);
    if (!stopAtWhitespace) return KrzFileReadLine(buffer, size, mFile);
    // One character and the terminator are the least that fit; a smaller size would give a scan
    // width of 0 or less.
    if (size < 2) return nullptr;
    char format[32];
    // Builds the scan format with its width, which does not count the terminator: size 64 gives
    // "%63s".
    const int length = KrzFormatText(format, sizeof format, "%%%ld%s",
                                     static_cast<long>(size - 1), "s");
    if (length <= 0 || length >= static_cast<int>(sizeof format)) return nullptr;
    buffer[0] = '\0';
    if (std::fscanf(mFile, format, buffer) != 1) return nullptr;
    return buffer;
}

std::size_t KrzFile::Write(const void* data, std::size_t size)
{
    if (!mOpen || !data) return 0;
    if (!mIsStream) return std::fwrite(data, 1, size, mFile);
    std::size_t total = 0;
    while (total < size) {
        const std::size_t piece = size - total < kStreamChunk ? size - total : kStreamChunk;
        const int put =
            mStream->Write(static_cast<const char*>(data) + total, static_cast<int>(piece));
        if (put <= 0) break;
        total += static_cast<std::size_t>(put);
        if (static_cast<std::size_t>(put) < piece) break;
    }
    return total;
}

bool KrzFile::Print(const char* format, ...)
{
    if (!mOpen || !format) return false;
    char text[16384];
    va_list args;
    va_start(args, format);
    const int length = KrzFormatTextV(text, sizeof text, format, args);
    va_end(args);
    // The longest text accepted is 16,383 characters, as the terminator needs the last byte.
    if (length < 0 || length >= static_cast<int>(sizeof text)) return false;
    const std::size_t count = static_cast<std::size_t>(length);
    if (Write(text, count) != count) return false;
    // Derived files without a stdio handle (memory, buffered) report through Write alone.
    return mIsStream || mFile == nullptr || std::ferror(mFile) == 0;
}

bool KrzFile::Truncate(std::int64_t size)
{
    if (!mOpen || mIsStream || size < 0) return false;
    // ftruncate works on the descriptor, below the stdio buffer. Bytes still pending would be
    // written after the cut and could lengthen the file again.
    if (std::fflush(mFile) != 0) return false;
    return ftruncate(fileno(mFile), static_cast<off_t>(size)) == 0;
}

bool KrzFile::AtEnd()
{
    if (!mOpen || mIsStream) return false;
    // The indicator is set only when a read runs into the end, so it is still false just after the
    // last byte has been read exactly.
    return std::feof(mFile) != 0;
}

std::int64_t KrzFile::GetSize()
{
    if (!mOpen) return 0;
    const std::int64_t position = Tell();
    Seek(0, 2);
    const std::int64_t size = Tell();
    Seek(position, 0);
    return size;
}

void KrzFile::GetBuffer(void** /*buffer*/) {}

int KrzFile::GetError()
{
    if (!mOpen) return 0;
    if (mIsStream) return mStream->GetError();
    // A derived file can be marked open without a handle, hence the null check.
    return mFile ? std::ferror(mFile) : 0;
}

void KrzFile::ClearError()
{
    if (!mOpen) return;
    if (mIsStream)
        mStream->ClearError();
    else if (mFile)
        std::clearerr(mFile);
}

} // namespace krzsdk
