// KrzBinaryTokenStream: a channel stacked on another that enciphers everything it writes and
// deciphers everything it reads from its base offset on, in 16-byte blocks (block i covers the
// bytes base + 16 i to base + 16 i + 15) with the file variant of KrzTwofish. It keeps one
// deciphered block and moves its parent only when blocks are not visited one after another. The
// last partly written block reaches the parent when the channel is closed. This keeps old files
// readable; it is a legacy scrambling, not a protection.
#pragma once

#include "io/fieldfile/KrzTokenStream.h"
#include "io/fieldfile/KrzTwofish.h"

namespace krzsdk {

class KrzBinaryTokenStream : public KrzTokenStream {
public:
    static constexpr int kBlockSize = 16;

    // mode 1 reads, mode 3 writes (and reads back what it wrote). An owned parent must have been
    // made by detail::KrzIONew.
    KrzBinaryTokenStream(const unsigned char key[16], std::int64_t baseOffset, KrzTokenStream* parent, int mode,
                         bool ownsParent) noexcept;
    ~KrzBinaryTokenStream() override = default;

    bool Open(const char* path, int openMode, bool binary, int cacheSizeKiB) override;
    // In write mode the cached block goes to the parent first; false when it could not be written
    // or the parent's close fails.
    bool Close() override;
    int Seek(std::int64_t offset, int origin) override;
    std::int64_t Tell() override;
    std::int64_t Read(void* buffer, std::int64_t count) override;
    char* ReadFormatted(char* buffer, int size, bool word) override;
    // Reports every byte taken; a block the parent refused shows as a pending write failure that
    // Close returns.
    std::int64_t Write(const void* data, std::int64_t count) override;
    bool PrintV(const char* format, va_list arguments) override;
    bool Truncate(std::int64_t size) override;
    bool AtEnd() override;
    std::int64_t GetSize() override;
    void TakeMemoryBlock(void** block, void* extra = nullptr) override;

    // Writes a modified cached block to the parent now (it stays cached); false when it could not be.
    bool FlushCached();
    std::int64_t GetLastBlock() const noexcept { return mLastBlock; }
    // A block could not be written through the parent since the channel was opened.
    bool HasWriteFailure() const noexcept { return mWriteFailed; }

private:
    enum Transfer { kNone = 0, kRead = 1, kWrite = 3 };

    void ComputeLastBlock();
    void LoadBlock(std::int64_t block);
    bool FlushBlock(std::int64_t block);
    bool ParentOpen() const { return mParent != nullptr && mParent->IsOpen(); }
    // The parent stands right after block - 1 by the same kind of transfer. A parent block of -1
    // means its position is unknown, never "before block 0".
    bool FollowsParent(std::int64_t block, int transfer) const
    {
        return mParentBlock >= 0 && mParentBlock == block - 1 && mLastTransfer == transfer;
    }

    int mLastTransfer = kNone;
    std::int64_t mPosition;
    std::int64_t mCachedBlock = -1;
    std::int64_t mParentBlock = -1;
    std::int64_t mLastBlock = -1;
    unsigned char mPlain[kBlockSize] = {};
    unsigned char mCipher[kBlockSize] = {};
    KrzTwofish mCipherState{KrzTwofish::BlockOrder::BigEndian, KrzTwofish::ByteOrder::MostSignificantFirst};
    bool mWriteFailed = false;
    // The cached block holds bytes not yet given to the parent.
    bool mDirty = false;
};

} // namespace krzsdk
