/*
 * Reads and writes through a parent channel in enciphered blocks, holding one block in the clear
 * at a time. Read and Write turn the byte position into a block number and an offset; when the
 * block changes, a modified one is flushed before its place is reused. FlushBlock is where
 * ciphertext reaches the parent, so a refused write is latched there and shows in FlushCached and
 * Close. The parent's place is remembered as the last block moved and its direction, and other
 * moves of the parent must reset it to unknown.
 */
#include "io/fieldfile/KrzBinaryTokenStream.h"

#include "foundation/KrzPortableText.h"

#include <cstring>

namespace krzsdk {

KrzBinaryTokenStream::KrzBinaryTokenStream(const unsigned char key[16], std::int64_t baseOffset,
                                           KrzTokenStream* parent, int mode, bool ownsParent) noexcept
    : KrzTokenStream(baseOffset, parent, mode, ownsParent), mPosition(baseOffset)
{
    if (mode != Closed && ParentOpen()) {
        mPosition = mParent->Tell();
        ComputeLastBlock();
    }
    mCipherState.SetKey(key);
}

void KrzBinaryTokenStream::ComputeLastBlock()
{
    // A partly filled last block counts as a block. With base 10 and end 43 the result is (43 - 1
    // - 10) / 16 = 2, for 33 bytes in blocks 0 to 2.
    const std::int64_t size = mParent != nullptr ? mParent->GetEndPosition() : -1;
    mLastBlock = size <= mBaseOffset ? -1 : (size - 1 - mBaseOffset) / kBlockSize;
}

void KrzBinaryTokenStream::LoadBlock(std::int64_t block)
{
    // A block past the end starts as zeros without touching the parent, so the unwritten rest of a
    // new block is stored as enciphered zeros.
    if (block > mLastBlock) {
        std::memset(mPlain, 0, sizeof mPlain);
        return;
    }
    if (!FollowsParent(block, kRead)) mParent->Seek(mBaseOffset + kBlockSize * block, 0);
    const std::int64_t got = mParent->Read(mCipher, kBlockSize);
    if (got != kBlockSize) {
        // A cut block ends the data: nothing from it on can be deciphered.
        mParentBlock = -1;
        mLastBlock = block - 1;
        std::memset(mPlain, 0, sizeof mPlain);
        return;
    }
    mParentBlock = block;
    mLastTransfer = kRead;
    mCipherState.DecryptBlock(mCipher, mPlain);
}

bool KrzBinaryTokenStream::FlushBlock(std::int64_t block)
{
    // All 16 bytes go out however few were written: 20 bytes written from the base of an empty
    // parent leave 32 there after Close.
    mCipherState.EncryptBlock(mPlain, mCipher);
    if (!FollowsParent(block, kWrite)) mParent->Seek(mBaseOffset + kBlockSize * block, 0);
    if (mParent->Write(mCipher, kBlockSize) != kBlockSize) {
        // Latched, not retried: a later retry could move the parent's bytes after they were handed out.
        mParentBlock = -1;
        mWriteFailed = true;
        mDirty = false;
        return false;
    }
    mParentBlock = block;
    mLastTransfer = kWrite;
    if (block > mLastBlock) mLastBlock = block;
    mDirty = false;
    return true;
}

bool KrzBinaryTokenStream::Open(const char* path, int openMode, bool binary, int cacheSizeKiB)
{
    // Nothing cached survives a new Open: a modified block not yet given to the parent is dropped,
    // so a writer has to be closed or flushed first.
    mPosition = mBaseOffset;
    mCachedBlock = -1;
    mParentBlock = -1;
    mLastTransfer = kNone;
    mDirty = false;
    mWriteFailed = false;
    const int mode = openMode == 1 ? 1 : 4;
    if (mParent == nullptr || !KrzTokenStream::Open(path, mode, binary, cacheSizeKiB)) {
        mLastBlock = -1;
        mMode = Closed;
        return false;
    }
    mMode = mode == 1 ? ReadMode : WriteMode;
    ComputeLastBlock();
    mParent->Seek(mBaseOffset, 0);
    return true;
}

bool KrzBinaryTokenStream::FlushCached()
{
    if (mCachedBlock < 0 || !mDirty || !ParentOpen()) return !mWriteFailed;
    return FlushBlock(mCachedBlock) && !mWriteFailed;
}

bool KrzBinaryTokenStream::Close()
{
    bool flushed = !mWriteFailed;
    // Has to come before the base class closes, because FlushBlock needs the open parent. The call
    // stands before flushed so that an earlier failure does not skip it.
    if (mMode == WriteMode && mCachedBlock >= 0 && mDirty && ParentOpen()) flushed = FlushBlock(mCachedBlock) && flushed;
    mCachedBlock = -1;
    mDirty = false;
    const bool closed = KrzTokenStream::Close();
    return flushed && closed;
}

int KrzBinaryTokenStream::Seek(std::int64_t offset, int origin)
{
    if (origin == 1) offset += mPosition;
    if (!ParentOpen()) return -1;
    if (origin == 2) offset += mParent->GetEndPosition();
    ClearError();
    // The parent is moved to learn whether it accepts the offset. It may then stand inside a
    // block, so its block becomes unknown and the next transfer seeks. The cached block stays and
    // may still be modified.
    mParent->Seek(offset, 0);
    mParentBlock = -1;
    const int error = GetError();
    if (error == 0) mPosition = offset;
    return error;
}

std::int64_t KrzBinaryTokenStream::Tell()
{
    if (!ParentOpen()) return 0;
    if (mParent->Tell() == -1) return -1;
    return mPosition;
}

std::int64_t KrzBinaryTokenStream::Read(void* buffer, std::int64_t count)
{
    if (buffer == nullptr || count <= 0 || !ParentOpen() || mPosition < mBaseOffset) return 0;
    auto* out = static_cast<unsigned char*>(buffer);
    std::int64_t done = 0;
    while (done < count) {
        // From position 14 with base 0, a read of 20 bytes takes pieces of 2, 16 and 2 bytes from
        // blocks 0, 1 and 2.
        const std::int64_t block = (mPosition - mBaseOffset) / kBlockSize;
        const std::int64_t offset = (mPosition - mBaseOffset) % kBlockSize;
        // The cached block may hold written bytes that have not reached the parent yet.
        if (block != mCachedBlock) {
            if (block > mLastBlock) break;
            if (mDirty && mCachedBlock >= 0) FlushBlock(mCachedBlock);
            LoadBlock(block);
            // LoadBlock lowers the last block when the parent gives fewer than 16 bytes; the zeros
            // it leaves must not count as cached data.
            if (block > mLastBlock) {
                mCachedBlock = -1;
                break;
            }
            mCachedBlock = block;
        }
        std::int64_t piece = kBlockSize - offset;
        if (piece > count - done) piece = count - done;
        std::memcpy(out + done, mPlain + offset, static_cast<std::size_t>(piece));
        done += piece;
        mPosition += piece;
    }
    return done;
}

char* KrzBinaryTokenStream::ReadFormatted(char* buffer, int size, bool)
{
    if (buffer == nullptr || size <= 0) return nullptr;
    if (size == 1) {
        buffer[0] = '\0';
        return buffer;
    }
    int length = 0;
    while (length < size - 1) {
        char byte = 0;
        if (Read(&byte, 1) != 1) return nullptr;
        buffer[length++] = byte;
        if (byte == '\n') break;
    }
    buffer[length] = '\0';
    return buffer;
}

std::int64_t KrzBinaryTokenStream::Write(const void* data, std::int64_t count)
{
    if (data == nullptr || count <= 0 || !ParentOpen() || mPosition < mBaseOffset) return 0;
    const auto* in = static_cast<const unsigned char*>(data);
    std::int64_t done = 0;
    while (done < count) {
        const std::int64_t block = (mPosition - mBaseOffset) / kBlockSize;
        const std::int64_t offset = (mPosition - mBaseOffset) % kBlockSize;
        std::int64_t piece = kBlockSize - offset;
        if (piece > count - done) piece = count - done;
        if (block != mCachedBlock) {
            if (mCachedBlock >= 0 && mDirty) FlushBlock(mCachedBlock);
            // A piece that covers the whole block needs no load. Otherwise the bytes around it
            // must be deciphered first, or the flush would overwrite them.
            if (offset != 0 || piece < kBlockSize) LoadBlock(block);
            mCachedBlock = block;
        }
        std::memcpy(mPlain + offset, in + done, static_cast<std::size_t>(piece));
        mDirty = true;
        done += piece;
        mPosition += piece;
    }
    return count;
}

bool KrzBinaryTokenStream::PrintV(const char* format, va_list arguments)
{
    if (!IsOpen() || format == nullptr) return false;
    char text[16384];
    const int length = KrzFormatTextV(text, sizeof text, format, arguments);
    // Text that does not fit is refused whole, not cut: 16383 characters are the longest that
    // pass.
    if (length < 0 || length >= static_cast<int>(sizeof text)) return false;
    return Write(text, length) == length;
}

bool KrzBinaryTokenStream::Truncate(std::int64_t)
{
    return false;
}

bool KrzBinaryTokenStream::AtEnd()
{
    return false;
}

std::int64_t KrzBinaryTokenStream::GetSize()
{
    return 0;
}

void KrzBinaryTokenStream::TakeMemoryBlock(void**, void*) {}

} // namespace krzsdk
