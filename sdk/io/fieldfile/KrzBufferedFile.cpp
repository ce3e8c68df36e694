/*
 * Puts one buffer between the caller and a KrzFile, used for read-ahead or for bytes waiting to be
 * written. The meaning of mFileOffset depends on the mode: when reading it is where the file
 * handle stands, just past the buffered bytes; when writing it is the file offset of the buffer's
 * first byte. FileRead and FileWrite carry the buffer's transfers and seek when the direction
 * changes, relying on mFileOffset being right. A failed write is latched and reported by Close.
 */
#include "io/fieldfile/KrzBufferedFile.h"

#include "foundation/KrzFileUtils.h"
#include "foundation/KrzMemory.h"

#include <cstring>

namespace krzsdk {

KrzBufferedFile::~KrzBufferedFile()
{
    // The result is lost here, so a caller that must know whether the pending bytes arrived has to
    // call Close itself first.
    KrzBufferedFile::Close();
}

bool KrzBufferedFile::Open(const char* path, int mode, bool)
{
    if (mode <= 0 || mode >= Append) return false;
    if (path == nullptr || (mode == ReadOnly && !KrzFileExists(path))) return false;
    if (IsOpen()) Close();
    const int openMode = mode == ReadWrite ? ReadOnly : mode;
    if (!KrzFile::Open(path, openMode, true)) return false;
    if (mCapacity <= 0) mCapacity = kDefaultCapacity;
    else if (mCapacity > 32768) mCapacity = kLargeCapacity;
    mBuffer = static_cast<unsigned char*>(KrzCalloc(1, static_cast<std::size_t>(mCapacity)));
    if (mBuffer == nullptr) {
        KrzFile::Close();
        return false;
    }
    mBufferPosition = 0;
    mFill = 0;
    mFileOffset = 0;
    mActive = openMode != ReadOnly;
    mLastTransfer = LastTransfer::None;
    mWriteFailed = false;
    return true;
}

void KrzBufferedFile::FileSeek(std::int64_t offset)
{
    // Leaves mFileOffset to the caller. After a seek the C library allows either direction next,
    // so no last transfer is remembered.
    KrzFile::Seek(offset, 0);
    mLastTransfer = LastTransfer::None;
}

std::size_t KrzBufferedFile::FileWrite(const void* data, std::size_t size)
{
    if (size == 0) return 0;
    if (mWriteFailed) return 0;
    // The C library needs a seek between a read and a write on the same file; mFileOffset must
    // already be where these bytes belong.
    if (mLastTransfer == LastTransfer::Read) KrzFile::Seek(mFileOffset, 0);
    mLastTransfer = LastTransfer::Write;
    const std::size_t written = KrzFile::Write(data, size);
    if (written != size) mWriteFailed = true;
    return written;
}

std::size_t KrzBufferedFile::FileRead(void* buffer, std::size_t size)
{
    if (mLastTransfer == LastTransfer::Write) KrzFile::Seek(mFileOffset, 0);
    mLastTransfer = LastTransfer::Read;
    return KrzFile::Read(buffer, size);
}

void KrzBufferedFile::FlushPending()
{
    // All mFill bytes are written, even those after the position. With mFileOffset 100, mFill 10
    // and position 4, bytes 100 to 109 go out and the handle returns from 110 to 104.
    if (mFill > 0) FileWrite(mBuffer, static_cast<std::size_t>(mFill));
    const std::int64_t logical = mFileOffset + mBufferPosition;
    if (mBufferPosition != mFill) {
        mFileOffset = logical;
        FileSeek(logical);
    }
    mFileOffset = logical;
    mFill = 0;
    mBufferPosition = 0;
}

void KrzBufferedFile::DropReadBuffer() noexcept
{
    // mFileOffset stays past any unread bytes; a caller that still wants those has to move it
    // back, as ReadString does.
    mActive = false;
    mFill = 0;
    mBufferPosition = 0;
}

bool KrzBufferedFile::Close()
{
    if (mBuffer == nullptr) return KrzFile::Close();
    bool ok = true;
    // Counts up to mFill, not to the position, since a seek back may have left later bytes
    // pending. A failure does not stop the clean-up below.
    if (WriteMode() && mFill > 0) FileWrite(mBuffer, static_cast<std::size_t>(mFill));
    if (WriteMode() && mWriteFailed) ok = false;
    KrzFree(mBuffer);
    mBuffer = nullptr;
    mActive = false;
    mBufferPosition = 0;
    mFill = 0;
    mFileOffset = 0;
    mLastTransfer = LastTransfer::None;
    // The close writes what the C library still holds: its failure is a lost write too.
    if (!KrzFile::Close()) ok = false;
    return ok;
}

std::int64_t KrzBufferedFile::Tell()
{
    if (mBuffer == nullptr) return KrzFile::Tell();
    if (WriteMode()) return mFileOffset + mBufferPosition;
    // With mFileOffset 4096, mFill 4096 and position 100 the reader stands at 100, although the
    // handle is at 4096.
    return mActive ? mFileOffset - mFill + mBufferPosition : mFileOffset;
}

void KrzBufferedFile::Seek(std::int64_t offset, int origin)
{
    if (mBuffer == nullptr) {
        KrzFile::Seek(offset, origin);
        return;
    }
    if (origin == 1) {
        offset += Tell();
        origin = 0;
    }
    if (origin == 2) {
        if (WriteMode()) {
            // Pending bytes may lengthen the file, so they go out before the end is looked up.
            if (mFill > 0) FileWrite(mBuffer, static_cast<std::size_t>(mFill));
            mFill = 0;
            mBufferPosition = 0;
            KrzFile::Seek(offset, 2);
            mLastTransfer = LastTransfer::None;
            mFileOffset = KrzFile::Tell();
            return;
        }
        // Reading: the end is found without giving up the buffer, so that asking for the size of
        // the file between two reads costs no re-read. The handle goes back to mFileOffset.
        KrzFile::Seek(offset, 2);
        const std::int64_t target = KrzFile::Tell();
        FileSeek(mFileOffset);
        if (target < 0) return;
        offset = target;
    }
    if (!WriteMode()) {
        // The buffer's end counts as inside it: positioned there, the next read refills as usual.
        if (mActive && offset >= mFileOffset - mFill && offset <= mFileOffset) {
            mBufferPosition = offset - (mFileOffset - mFill);
            return;
        }
        DropReadBuffer();
        FileSeek(offset);
        mFileOffset = offset;
        return;
    }
    // Moving back inside the pending bytes keeps mFill, so a later small write changes bytes in
    // the buffer without dropping those after it.
    if (offset >= mFileOffset && offset <= mFileOffset + mFill) {
        mBufferPosition = offset - mFileOffset;
        return;
    }
    if (mFill > 0) FileWrite(mBuffer, static_cast<std::size_t>(mFill));
    FileSeek(offset);
    mFileOffset = offset;
    mFill = 0;
    mBufferPosition = 0;
}

std::size_t KrzBufferedFile::Read(void* buffer, std::size_t size)
{
    if (mBuffer == nullptr) return KrzFile::Read(buffer, size);
    if (buffer == nullptr || !IsOpen()) return 0;
    if (WriteMode()) {
        // Reading back what was written: pending bytes reach the file first, so none is lost.
        FlushPending();
        const std::size_t got = FileRead(buffer, size);
        mFileOffset += static_cast<std::int64_t>(got);
        return got;
    }
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t total = 0;
    std::size_t want = size;
    while (true) {
        if (mActive && mBufferPosition < mFill) {
            const std::size_t left = static_cast<std::size_t>(mFill - mBufferPosition);
            if (left >= want) {
                std::memcpy(out, mBuffer + mBufferPosition, want);
                mBufferPosition += static_cast<std::int64_t>(want);
                return total + want;
            }
            std::memcpy(out, mBuffer + mBufferPosition, left);
            mBufferPosition = mFill;
            mActive = false;
            out += left;
            total += left;
            want -= left;
        }
        if (want == 0 || KrzFile::AtEnd()) return total;
        // A request at least as large as the buffer goes straight into the caller's memory, which
        // saves a copy.
        if (want >= static_cast<std::size_t>(mCapacity)) {
            // The buffer no longer describes the bytes before mFileOffset once this read moves it.
            DropReadBuffer();
            const std::size_t got = FileRead(out, want);
            mFileOffset += static_cast<std::int64_t>(got);
            return total + got;
        }
        // With 100 bytes left and 300 wanted, 100 were copied above, the buffer is filled again
        // here and the next pass copies 200. A short fill hands out what it has; the end check or
        // an empty fill then stops the loop.
        const std::size_t got = FileRead(mBuffer, static_cast<std::size_t>(mCapacity));
        if (got == 0) {
            DropReadBuffer();
            return total;
        }
        mFileOffset += static_cast<std::int64_t>(got);
        mFill = static_cast<std::int64_t>(got);
        mBufferPosition = 0;
        mActive = true;
    }
}

char* KrzBufferedFile::ReadString(char* buffer, int size, bool stopAtWhitespace)
{
    if (mBuffer == nullptr) return KrzFile::ReadString(buffer, size, stopAtWhitespace);
    // The base class reads straight from the handle without going through FileRead, so the handle
    // must first stand at the logical position, and the direction is noted afterwards.
    if (WriteMode()) {
        FlushPending();
        FileSeek(mFileOffset);
    } else if (mActive) {
        mFileOffset = mFileOffset - mFill + mBufferPosition;
        DropReadBuffer();
        FileSeek(mFileOffset);
    }
    char* result = KrzFile::ReadString(buffer, size, stopAtWhitespace);
    mLastTransfer = LastTransfer::Read;
    mFileOffset = KrzFile::Tell();
    return result;
}

std::size_t KrzBufferedFile::Write(const void* data, std::size_t size)
{
    if (mBuffer == nullptr) return KrzFile::Write(data, size);
    if (data == nullptr || !IsOpen() || !WriteMode()) return 0;
    if (mWriteFailed) return 0;
    const auto* in = static_cast<const unsigned char*>(data);
    const std::int64_t length = static_cast<std::int64_t>(size);
    std::int64_t k = 0;
    // Data at least as large as an empty buffer skips it and is written directly below. Otherwise
    // the buffer is filled up first, which keeps the bytes in order.
    if (length < mCapacity || mFill > 0) {
        const std::int64_t room = mCapacity - mBufferPosition;
        k = length < room ? length : room;
        std::memcpy(mBuffer + mBufferPosition, in, static_cast<std::size_t>(k));
        mBufferPosition += k;
        if (mBufferPosition > mFill) mFill = mBufferPosition;
        if (k == length) return size;
    }
    std::int64_t taken = k;
    // With a capacity of 4096, position 4000 and 300 bytes to write, 96 fill the buffer, 4096 are
    // flushed and the last 204 start the buffer anew.
    if (mBufferPosition == mCapacity) {
        const std::size_t flushed = FileWrite(mBuffer, static_cast<std::size_t>(mFill));
        mFileOffset += static_cast<std::int64_t>(flushed);
        mBufferPosition = 0;
        mFill = 0;
        // The bytes of this call that were in the failed flush are not written either.
        if (mWriteFailed) return 0;
    }
    const std::int64_t rest = length - k;
    if (rest < mCapacity) {
        std::memcpy(mBuffer, in + k, static_cast<std::size_t>(rest));
        mBufferPosition = rest;
        mFill = rest;
        taken += rest;
    } else {
        const std::size_t written = FileWrite(in + k, static_cast<std::size_t>(rest));
        mFileOffset += static_cast<std::int64_t>(written);
        taken += static_cast<std::int64_t>(written);
    }
    return static_cast<std::size_t>(taken);
}

bool KrzBufferedFile::Truncate(std::int64_t)
{
    return false;
}

bool KrzBufferedFile::AtEnd()
{
    if (mBuffer == nullptr || !mActive) return KrzFile::AtEnd();
    // The handle can reach the end as soon as the last bytes are buffered, so the buffer must be
    // used up too.
    return mBufferPosition == mFill && KrzFile::AtEnd();
}

std::int64_t KrzBufferedFile::GetSize()
{
    return 0;
}

} // namespace krzsdk
