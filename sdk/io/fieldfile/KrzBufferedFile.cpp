#include "io/fieldfile/KrzBufferedFile.h"

#include "foundation/KrzFileUtils.h"
#include "foundation/KrzMemory.h"

#include <cstring>

namespace krzsdk {

KrzBufferedFile::~KrzBufferedFile()
{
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
    return true;
}

void KrzBufferedFile::FlushPending()
{
    if (mFill > 0) KrzFile::Write(mBuffer, static_cast<std::size_t>(mFill));
    const std::int64_t logical = mFileOffset + mBufferPosition;
    if (mBufferPosition != mFill) KrzFile::Seek(logical, 0);
    mFileOffset = logical;
    mFill = 0;
    mBufferPosition = 0;
}

bool KrzBufferedFile::Close()
{
    if (mBuffer == nullptr) return KrzFile::Close();
    // Pending bytes that do not reach the file make the close a failure: the file is incomplete.
    bool flushed = true;
    if (WriteMode() && mFill > 0)
        flushed = KrzFile::Write(mBuffer, static_cast<std::size_t>(mFill)) == static_cast<std::size_t>(mFill);
    if (WriteMode() && GetError() != 0) flushed = false;
    KrzFree(mBuffer);
    mBuffer = nullptr;
    mActive = false;
    mBufferPosition = 0;
    mFill = 0;
    mFileOffset = 0;
    const bool closed = KrzFile::Close();
    return flushed && closed;
}

std::int64_t KrzBufferedFile::Tell()
{
    if (mBuffer == nullptr) return KrzFile::Tell();
    if (WriteMode()) return mFileOffset + mBufferPosition;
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
            if (mFill > 0) KrzFile::Write(mBuffer, static_cast<std::size_t>(mFill));
        } else {
            mActive = false;
        }
        mFill = 0;
        mBufferPosition = 0;
        KrzFile::Seek(offset, 2);
        mFileOffset = KrzFile::Tell();
        return;
    }
    if (!WriteMode()) {
        if (mActive && offset >= mFileOffset - mFill && offset < mFileOffset) {
            mBufferPosition = offset - (mFileOffset - mFill);
            return;
        }
        mActive = false;
        mFill = 0;
        mBufferPosition = 0;
        KrzFile::Seek(offset, 0);
        mFileOffset = offset;
        return;
    }
    if (offset >= mFileOffset && offset <= mFileOffset + mFill) {
        mBufferPosition = offset - mFileOffset;
        return;
    }
    if (mFill > 0) KrzFile::Write(mBuffer, static_cast<std::size_t>(mFill));
    KrzFile::Seek(offset, 0);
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
        const std::size_t got = KrzFile::Read(buffer, size);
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
        if (want >= static_cast<std::size_t>(mCapacity)) {
            const std::size_t got = KrzFile::Read(out, want);
            mFileOffset += static_cast<std::int64_t>(got);
            return total + got;
        }
        const std::size_t got = KrzFile::Read(mBuffer, static_cast<std::size_t>(mCapacity));
        if (got == 0) return total;
        mFileOffset += static_cast<std::int64_t>(got);
        mFill = static_cast<std::int64_t>(got);
        mBufferPosition = 0;
        mActive = true;
    }
}

char* KrzBufferedFile::ReadString(char* buffer, int size, bool stopAtWhitespace)
{
    if (mBuffer == nullptr) return KrzFile::ReadString(buffer, size, stopAtWhitespace);
    if (WriteMode()) {
        FlushPending();
    } else if (mActive) {
        KrzFile::Seek(mFileOffset - mFill + mBufferPosition, 0);
        mActive = false;
        mFill = 0;
        mBufferPosition = 0;
    }
    char* result = KrzFile::ReadString(buffer, size, stopAtWhitespace);
    mFileOffset = KrzFile::Tell();
    return result;
}

std::size_t KrzBufferedFile::Write(const void* data, std::size_t size)
{
    if (mBuffer == nullptr) return KrzFile::Write(data, size);
    if (data == nullptr || !IsOpen() || !WriteMode()) return 0;
    const auto* in = static_cast<const unsigned char*>(data);
    const std::int64_t length = static_cast<std::int64_t>(size);
    std::int64_t k = 0;
    if (length < mCapacity || mFill > 0) {
        const std::int64_t room = mCapacity - mBufferPosition;
        k = length < room ? length : room;
        std::memcpy(mBuffer + mBufferPosition, in, static_cast<std::size_t>(k));
        mBufferPosition += k;
        if (mBufferPosition > mFill) mFill = mBufferPosition;
        if (k == length) return size;
    }
    if (mBufferPosition == mCapacity) {
        KrzFile::Write(mBuffer, static_cast<std::size_t>(mFill));
        mFileOffset += mFill;
        mBufferPosition = 0;
        mFill = 0;
    }
    const std::int64_t rest = length - k;
    if (rest < mCapacity) {
        std::memcpy(mBuffer, in + k, static_cast<std::size_t>(rest));
        mBufferPosition = rest;
        mFill = rest;
    } else {
        KrzFile::Write(in + k, static_cast<std::size_t>(rest));
        mFileOffset += rest;
    }
    return size;
}

bool KrzBufferedFile::Truncate(std::int64_t)
{
    return false;
}

bool KrzBufferedFile::AtEnd()
{
    if (mBuffer == nullptr || !mActive) return KrzFile::AtEnd();
    return mBufferPosition == mFill && KrzFile::AtEnd();
}

std::int64_t KrzBufferedFile::GetSize()
{
    return 0;
}

} // namespace krzsdk
