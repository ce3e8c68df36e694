// KrzMemoryFile: a KrzFile whose whole content is one memory block that grows as the file is
// written. The block stays the caller's: it must come from the SDK allocation hooks, since writing
// may move it with KrzRealloc, and the caller takes the final block back with GetBuffer before
// closing; that block is exactly the file's size. While writing, the block grows geometrically so
// that n writes cost linear time even where realloc cannot grow in place. The position never
// passes the size.
#pragma once

#include "foundation/KrzFile.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace krzsdk {

class KrzMemoryFile : public KrzFile {
public:
    KrzMemoryFile() noexcept = default;
    // Forgets the block (it is not freed).
    ~KrzMemoryFile() override;

    // False for a null block; else the file is open on `size` bytes of it, at position 0.
    bool Attach(void* block, std::int64_t size);

    // A memory file is only opened by Attach.
    bool OpenStream(KrzStream* stream, void* streamData) override;
    bool Open(const char* path, int mode, bool binaryMode) override;
    // Forgets block, size and position; always true.
    bool Close() override;
    // A position past the size becomes the size.
    void Seek(std::int64_t offset, int origin) override;
    std::int64_t Tell() override;
    std::size_t Read(void* buffer, std::size_t size) override;
    // Copies up to size - 1 bytes, ending after a line feed or (word mode) before a blank.
    char* ReadString(char* buffer, int size, bool stopAtWhitespace) override;
    // Grows the block when the write passes the size; 0 and nothing changed when growing fails.
    std::size_t Write(const void* data, std::size_t size) override;
    bool Truncate(std::int64_t size) override;
    bool AtEnd() override;
    std::int64_t GetSize() override;
    // The current block (it may have moved since Attach), cut to exactly the file's size.
    void GetBuffer(void** buffer) override;

    // The open mode given by Attach (4, create read-write), 0 when closed; the same as GetMode.
    int GetMemoryMode() const noexcept { return GetMode(); }

    // Writing in place: room for at least `wanted` bytes at the position (the block grows as a
    // write of that size would make it), and in `room` all the bytes there are up to the block's
    // end; null, nothing changed, when not open or growing fails. The size is unchanged until
    // CommitWrite. With `ahead` the caller may write less than it asks for (a deflate output area):
    // when the block has room at the position, that room is handed out as it is and the block
    // never moves for a write that would have fitted.
    unsigned char* ReserveWrite(std::size_t wanted, std::size_t& room, bool ahead = false);
    // The next `count` bytes at the position were written (at most the room reserved): the
    // position moves past them, the size grows to the position.
    void CommitWrite(std::size_t count);
    // Overwrites `size` bytes at `position` (all before the size) without moving the position;
    // false, nothing written, when they do not all lie in the file.
    bool OverwriteAt(std::uint64_t position, const void* data, std::size_t size) noexcept
    {
        if (!IsOpen() || data == nullptr || position > mSize || size > mSize - position) return false;
        std::memcpy(mBlock + position, data, size);
        return true;
    }
    // Where OverwriteAt would write `size` bytes at `position`, for a caller that stores them
    // there itself; null when they do not all lie in the file.
    unsigned char* BytesAt(std::uint64_t position, std::size_t size) const noexcept
    {
        return IsOpen() && position <= mSize && size <= mSize - position ? mBlock + position : nullptr;
    }
    // Reading in place: the bytes from the position to the size (`available` of them), valid
    // until the next write; null when not open. The position does not move.
    const unsigned char* ReadArea(std::uint64_t& available) const noexcept;

    // A writer's inline path for what Write does without growing the block: where `size` bytes
    // at the position go when the block holds them already, else null (Write then grows it).
    unsigned char* RoomAt(std::uint64_t size) const noexcept
    {
        return IsOpen() && mCapacity - mPosition >= size ? mBlock + mPosition : nullptr;
    }
    // The `size` bytes at RoomAt were written: as Write of them would, the position moves past
    // them and the size grows to the position.
    void Advance(std::uint64_t size) noexcept
    {
        mPosition += size;
        if (mPosition > mSize) mSize = mPosition;
    }
    // Tell without the call: the position, 0 when closed.
    std::uint64_t Position() const noexcept { return IsOpen() ? mPosition : 0; }

private:
    // Makes the block hold at least `end` bytes; false, nothing changed, when it cannot.
    bool Reserve(std::uint64_t end);

    unsigned char* mBlock = nullptr;
    std::uint64_t mSize = 0;
    std::uint64_t mPosition = 0;
    // Bytes of the block: the size, or more after growth until GetBuffer cuts it back.
    std::uint64_t mCapacity = 0;
};

} // namespace krzsdk
