// The replacing text writer: a temporary file beside the target, renamed over it on commit.
#include "foundation/KrzTextFileWriter.h"

#include "foundation/KrzFileUtils.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzPath.h"
#include "foundation/KrzPortableText.h"
#include "foundation/KrzSystem.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace krzsdk {

namespace {

// 65,536 bytes: smaller texts gather in the block, and a longer one bypasses it.
constexpr std::size_t kWriteBlock = 1 << 16;

// Removal of a temporary file must not depend on memory: the plain C call needs none.
void RemoveTemporary(const KrzString& path) noexcept
{
    // Empty whenever no temporary file is owned, as after Commit or Abandon.
    if (path.IsEmpty()) return;
    if (!KrzFileRemove(path.Text())) std::remove(path.Text());
}

} // namespace

KrzTextFileWriter::~KrzTextFileWriter()
{
    Abandon();
}

bool KrzTextFileWriter::Open(const char* path) noexcept
{
    // Reopening drops an uncommitted file, its temporary included.
    Abandon();
    if (path == nullptr || path[0] == '\0') return false;
    if (mBuffer == nullptr) {
        mBuffer = static_cast<char*>(KrzMalloc(kWriteBlock));
        if (mBuffer == nullptr) return false;
    }
    KrzString folder = KrzPathGetFolderName(path);
    const bool hasFolder = std::strchr(path, '/') != nullptr || std::strchr(path, '\\') != nullptr;
    // An empty folder for a path that has one means its copy failed: never write elsewhere. Only
    // a name right below the root has an empty folder of its own.
    const bool belowRoot = std::strrchr(path, '/') == path;
    if (folder.IsEmpty() && hasFolder && !belowRoot) return false;
    // A bare "a.txt" is written through ".", and "/a.txt" with an empty folder through "/".
    if (folder.IsEmpty()) folder = belowRoot ? "/" : ".";
    if (folder.IsEmpty()) return false;
    const KrzString temporary = KrzGetTempFileName(folder.Text(), ".krzwrite-");
    if (temporary.IsEmpty()) return false;
    if (!mFile.Open(temporary.Text(), KrzFile::CreateWriteOnly, false)) {
        // KrzGetTempFileName has already created the file, so a failed open must still remove it.
        RemoveTemporary(temporary);
        return false;
    }
    mPath = path;
    mTemporaryPath = temporary;
    if (mPath != path || mTemporaryPath != temporary) {
        // A name that could not be kept would commit to the wrong place.
        mFile.Close();
        RemoveTemporary(temporary);
        // The member may hold a wrong name here, so the file is removed by its local name and the
        // member cleared before Abandon could remove anything by it.
        mTemporaryPath.Clear();
        Abandon();
        return false;
    }
    mUsed = 0;
    mFailed = false;
    return true;
}

void KrzTextFileWriter::Flush() noexcept
{
    if (mUsed == 0) return;
    if (!mFile.IsOpen() || mFile.Write(mBuffer, mUsed) != mUsed) mFailed = true;
    // The block is emptied even after a failed write; mFailed stays set until the next Open and
    // keeps Commit from renaming.
    mUsed = 0;
}

void KrzTextFileWriter::Write(const char* text, std::size_t length) noexcept
{
    if (text == nullptr || length == 0) return;
    if (mBuffer == nullptr || !mFile.IsOpen()) {
        mFailed = true;
        return;
    }
    // mUsed never exceeds the block, so the subtraction cannot wrap. With 65,000 bytes held, 1,000
    // more exceed the 536 left: the block is flushed and the text starts a new one. A text of
    // 70,000 bytes is written directly, after the flush so that the order holds.
    if (length > kWriteBlock - mUsed) {
        Flush();
        if (length >= kWriteBlock) {
            if (mFile.Write(text, length) != length) mFailed = true;
            return;
        }
    }
    std::memcpy(mBuffer + mUsed, text, length);
    mUsed += length;
}

void KrzTextFileWriter::Write(const char* text) noexcept
{
    if (text != nullptr) Write(text, std::strlen(text));
}

void KrzTextFileWriter::WriteChar(char character) noexcept
{
    if (mBuffer != nullptr && mUsed < kWriteBlock) {
        mBuffer[mUsed++] = character;
        return;
    }
    // A full block is flushed by Write; a missing buffer is marked there as a failure.
    Write(&character, 1);
}

void KrzTextFileWriter::WriteInt(std::int64_t value) noexcept
{
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run
    // out of room. to_chars adds no terminator; the length comes from its end pointer.
    char text[24];
    const std::to_chars_result result = std::to_chars(text, text + sizeof text, value);
    Write(text, static_cast<std::size_t>(result.ptr - text));
}

void KrzTextFileWriter::Print(const char* format, ...) noexcept
{
    va_list args;
    va_start(args, format);
    PrintV(format, args);
    va_end(args);
}

void KrzTextFileWriter::PrintV(const char* format, va_list args) noexcept
{
    if (mBuffer == nullptr || !mFile.IsOpen()) {
        mFailed = true;
        return;
    }
    char text[512];
    va_list again;
    // The first formatting uses up args, so a second pass needs its own copy, ended on every path.
    va_copy(again, args);
    const int length = KrzFormatTextV(text, sizeof text, format, args);
    if (length < 0) {
        va_end(again);
        mFailed = true;
        return;
    }
    // The length leaves out the terminator: 511 characters still fit, 512 take the heap path.
    if (static_cast<std::size_t>(length) < sizeof text) {
        va_end(again);
        Write(text, static_cast<std::size_t>(length));
        return;
    }
    // Longer than the stack buffer: formatted once more at its full length.
    const std::size_t size = static_cast<std::size_t>(length) + 1;
    char* big = static_cast<char*>(KrzMalloc(size));
    if (big == nullptr) {
        va_end(again);
        mFailed = true;
        return;
    }
    KrzFormatTextV(big, size, format, again);
    va_end(again);
    Write(big, static_cast<std::size_t>(length));
    KrzFree(big);
}

bool KrzTextFileWriter::Finish() noexcept
{
    if (mFile.IsOpen()) {
        Flush();
        // A failing close counts as a failed write.
        if (!mFile.Close()) mFailed = true;
        // Tells Commit that a closed file is waiting, not that none was opened; a repeated Finish
        // just returns the same result.
        mFinished = true;
    }
    return mFinished && !mFailed;
}

bool KrzTextFileWriter::Commit() noexcept
{
    if (!mFile.IsOpen() && !mFinished) {
        Abandon();
        return false;
    }
    Finish();
    mFinished = false;
    bool committed = false;
    if (!mFailed) {
        // Done before the rename, so the target does not appear under its name with the temporary
        // file's owner-only mode.
        KrzFileAdoptModeOf(mTemporaryPath.Text(), mPath.Text());
        committed = KrzFileRenameReplacing(mTemporaryPath.Text(), mPath.Text());
    }
    if (!committed) RemoveTemporary(mTemporaryPath);
    mTemporaryPath.Clear();
    mPath.Clear();
    mUsed = 0;
    KrzFree(mBuffer);
    mBuffer = nullptr;
    return committed;
}

void KrzTextFileWriter::Abandon() noexcept
{
    // Closed without a flush, since text still in the block is discarded with the file.
    if (mFile.IsOpen()) mFile.Close();
    mFinished = false;
    RemoveTemporary(mTemporaryPath);
    mTemporaryPath.Clear();
    mPath.Clear();
    mUsed = 0;
    KrzFree(mBuffer);
    mBuffer = nullptr;
}

} // namespace krzsdk
