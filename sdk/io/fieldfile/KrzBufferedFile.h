// KrzBufferedFile: a KrzFile with a read or write buffer between its caller and the file on disk,
// so that many small record reads and writes reach the disk in large pieces. Requests of a whole
// buffer or more bypass it; a seek inside the buffered range (or to the end of a file read) moves
// no file position. Modes 1 (read, mode 2 is opened as 1), 3 and 4 (create). A failed write of
// the file latches: Write returns short counts from then on and Close returns false. Opened on a
// caller stream it has no buffer and passes everything straight through.
#pragma once

#include "foundation/KrzFile.h"

#include <cstddef>
#include <cstdint>

namespace krzsdk {

class KrzBufferedFile : public KrzFile {
public:
    static constexpr std::int64_t kDefaultCapacity = 8192;
    static constexpr std::int64_t kLargeCapacity = 33554432;

    KrzBufferedFile() noexcept = default;
    // Writes pending bytes and closes.
    ~KrzBufferedFile() override;

    // Buffer size in bytes, taken at the next Open: 0 becomes 8192, above 32768 becomes 33554432.
    void SetCapacity(std::int64_t capacity) noexcept { mCapacity = capacity; }
    std::int64_t GetCapacity() const noexcept { return mCapacity; }

    // Always opens in binary form.
    bool Open(const char* path, int mode, bool binaryMode) override;
    // Writes pending bytes, frees the buffer and closes the file; false when a write failed since
    // the open, or the final write or the close itself fails.
    bool Close() override;
    void Seek(std::int64_t offset, int origin) override;
    std::int64_t Tell() override;
    std::size_t Read(void* buffer, std::size_t size) override;
    char* ReadString(char* buffer, int size, bool stopAtWhitespace) override;
    // The bytes taken; fewer than asked once a write of the file has failed.
    std::size_t Write(const void* data, std::size_t size) override;
    bool Truncate(std::int64_t size) override;
    bool AtEnd() override;
    std::int64_t GetSize() override;

    // A write of the file failed since the open.
    bool HasWriteFailed() const noexcept { return mWriteFailed; }

private:
    enum class LastTransfer { None, Read, Write };

    bool WriteMode() const noexcept { return GetMode() == CreateWriteOnly || GetMode() == CreateReadWrite; }
    // Transfers of the file itself. C requires a seek between a write and a following read (and
    // back), so each direction change repositions the handle at mFileOffset first.
    std::size_t FileWrite(const void* data, std::size_t size);
    std::size_t FileRead(void* buffer, std::size_t size);
    void FileSeek(std::int64_t offset);
    // Write mode: pending bytes go to the file, which is left at the logical position.
    void FlushPending();
    // Read mode: forgets the buffered bytes.
    void DropReadBuffer() noexcept;

    std::int64_t mCapacity = kDefaultCapacity;
    unsigned char* mBuffer = nullptr;
    bool mActive = false;
    std::int64_t mBufferPosition = 0;
    std::int64_t mFill = 0;
    // Read mode: the buffer holds the bytes from mFileOffset - mFill to mFileOffset; write modes:
    // from mFileOffset to mFileOffset + mFill, not yet written. The file itself is at mFileOffset.
    std::int64_t mFileOffset = 0;
    LastTransfer mLastTransfer = LastTransfer::None;
    bool mWriteFailed = false;
};

} // namespace krzsdk
