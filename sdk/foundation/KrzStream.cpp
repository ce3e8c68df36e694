/*
 * Provides the shared byte-by-byte text read on top of the virtual Read, and a stream kept in a
 * temporary stdio file. Open creates the file, Close ends access but keeps the path, and Release
 * closes and then deletes. Transfers and positioning do nothing useful until Open has succeeded. C
 * stdio asks for a flush or a seek between writing and then reading the same file, which is left
 * to the caller.
 */
#include "foundation/KrzStream.h"

#include "foundation/KrzFileUtils.h"
#include "foundation/KrzSystem.h"
#include "foundation/detail/KrzNativePath.h"

#include <sys/types.h>

namespace krzsdk {

char* KrzStream::ReadString(char* buffer, int bufferSize, bool stopAtWhitespace)
{
    if (!buffer || bufferSize <= 0) return nullptr;
    int stored = 0;
    bool gotAny = false;
    // One byte stays free for the NUL. With bufferSize 1 nothing is read and the result is an
    // empty string, not null.
    while (stored < bufferSize - 1) {
        char c = 0;
        if (Read(&c, 1) <= 0) {
            if (!gotAny) {
                buffer[0] = '\0';
                return nullptr;
            }
            break;
        }
        gotAny = true;
        if (stopAtWhitespace) {
            // Codes 9 to 13 are tab, LF, VT, FF and CR. A delimiter met first gives an empty word,
            // since leading whitespace is not skipped.
            if (c == ' ' || (c >= 9 && c <= 13)) break;
            buffer[stored++] = c;
            continue;
        }
        buffer[stored++] = c;
        // CR and LF each end a line, so "a\r\nb" is read as "a\r", then "\n", then "b".
        if (c == '\r' || c == '\n') break;
    }
    buffer[stored] = '\0';
    return buffer;
}

KrzStdioStream::~KrzStdioStream()
{
    // A stream that was closed but not released still has its path, and its file must be deleted
    // too.
    if (mOpen || !mFilePath.IsEmpty()) Release();
}

int KrzStdioStream::GetState()
{
    if (mOpen) return Opened;
    return mClosed ? Closed : NeverOpened;
}

bool KrzStdioStream::Open(void* /*streamData*/)
{
    if (mOpen) return true;
    const KrzString folder = KrzGetTempPath();
    if (folder.IsEmpty()) return false;
    // A previous file of this stream that was closed but not released goes away first.
    if (!mFilePath.IsEmpty()) {
        KrzFileRemove(mFilePath);
        mFilePath.Clear();
    }
    mFile = detail::KrzCreateUniqueStdioFile(folder, "tolp", ".tmp", mFilePath);
    mOpen = mFile != nullptr;
    return mOpen;
}

bool KrzStdioStream::Close()
{
    if (mOpen && mFile) std::fclose(mFile);
    mFile = nullptr;
    mOpen = false;
    return true;
}

bool KrzStdioStream::Release()
{
    Close();
    if (!mFilePath.IsEmpty()) KrzFileRemove(mFilePath);
    mFilePath.Clear();
    mOpen = false;
    mClosed = true;
    return true;
}

int KrzStdioStream::Write(const void* data, int size)
{
    if (!mOpen || !data || size <= 0) return 0;
    return static_cast<int>(std::fwrite(data, 1, static_cast<std::size_t>(size), mFile));
}

int KrzStdioStream::Read(void* buffer, int size)
{
    if (!mOpen || !buffer || size <= 0) return 0;
    return static_cast<int>(std::fread(buffer, 1, static_cast<std::size_t>(size), mFile));
}

void KrzStdioStream::Seek(const std::int64_t& offset, const int& origin)
{
    if (!mOpen) return;
    int whence;
    switch (origin) {
    case 0: whence = SEEK_SET; break;
    case 1: whence = SEEK_CUR; break;
    case 2: whence = SEEK_END; break;
    // An unknown origin returns before the seek, leaving the position as it was.
    default: return;
    }
    fseeko(mFile, static_cast<off_t>(offset), whence);
}

std::int64_t KrzStdioStream::GetPosition()
{
    if (!mOpen) return -1;
    return static_cast<std::int64_t>(ftello(mFile));
}

void KrzStdioStream::SetPosition(std::int64_t position)
{
    if (!mOpen) return;
    fseeko(mFile, static_cast<off_t>(position), SEEK_SET);
}

bool KrzStdioStream::Flush()
{
    return mOpen && std::fflush(mFile) == 0;
}

} // namespace krzsdk
