// Byte channels of native scene files. A KrzTokenStream forwards the file operations either to a
// file object it holds (KrzFile, KrzBufferedFile or KrzMemoryFile) or to the channel it is stacked
// on; KrzTokenStreamDerived adds the CRC-32/BZIP2 register over the whole file. Offsets are 64-bit.
// Nothing here throws; failures are false, 0 or null results.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace krzsdk {

class KrzFile;
class KrzMemoryFile;
class KrzStream;

class KrzTokenStream {
public:
    // Channel modes.
    enum Mode { Closed = 0, ReadMode = 1, StreamWriteMode = 2, WriteMode = 3 };

    // The channel starts without a file and owns whatever file it creates. An owned parent is
    // destroyed with the channel and must have been made by detail::KrzIONew.
    explicit KrzTokenStream(std::int64_t baseOffset = 0, KrzTokenStream* parent = nullptr, int mode = Closed,
                            bool ownsParent = false) noexcept;
    // Destroys an owned parent and an owned file, without closing them first.
    virtual ~KrzTokenStream();

    KrzTokenStream(const KrzTokenStream&) = delete;
    KrzTokenStream& operator=(const KrzTokenStream&) = delete;

    // Opens a KrzFile on a caller stream; mode 1 when modeText holds "r", else 2.
    virtual bool OpenStream(KrzStream* stream, void* streamData, const char* modeText);
    // Opens a path (open modes of KrzFile); through a KrzBufferedFile of cacheSizeKiB x 1024 bytes
    // when cacheSizeKiB is not 0, else a plain KrzFile. Mode 1 for open mode 1, else 3.
    virtual bool Open(const char* path, int openMode, bool binary, int cacheSizeKiB);
    // Reads or writes a memory block through a KrzMemoryFile (the block stays the caller's and must
    // come from the SDK allocation hooks). Mode 1 on success.
    bool OpenMemory(void* block, std::int64_t size);
    // Holds an open file without owning it.
    bool Attach(KrzFile* file);

    // Closes the parent or the file; false when that close reports a failure (a write that did not
    // reach the file). The channel is closed either way.
    virtual bool Close();
    // origin: 0 start, 1 current, 2 end. 0 on success.
    virtual int Seek(std::int64_t offset, int origin);
    virtual std::int64_t Tell();
    virtual std::int64_t Read(void* buffer, std::int64_t count);
    virtual char* ReadFormatted(char* buffer, int size, bool word);
    virtual std::int64_t Write(const void* data, std::int64_t count);
    // Formats into a 16384-byte area and writes it; false when not open, when the text does not
    // fit, or when not every byte was written.
    bool Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    virtual bool PrintV(const char* format, va_list arguments);
    virtual bool Truncate(std::int64_t size);
    virtual bool AtEnd();
    virtual std::int64_t GetSize();
    // Hands out the block of an in-memory file (nothing for other files); `extra` is passed on.
    virtual void TakeMemoryBlock(void** block, void* extra = nullptr);

    // State of the bottom channel's file.
    bool IsOpen() const;
    const char* GetName() const;
    int GetError() const;
    void ClearError();

    int GetMode() const noexcept { return mMode; }
    std::int64_t GetBaseOffset() const noexcept { return mBaseOffset; }
    KrzTokenStream* GetParent() const noexcept { return mParent; }
    KrzFile* GetFile() const noexcept { return mFile; }

    // The end position of the channel's data, found by seeking (the position is kept); -1 when
    // it cannot be told. Unlike GetSize it works for every kind of file.
    std::int64_t GetEndPosition();

    // Writing in place into a file in memory: room for at least `wanted` bytes at the position
    // and in `room` all there is. Null for every other channel, also a derived channel or file
    // (either may act on each write), and when the block cannot grow. CommitWrite then takes the
    // first `count` bytes written there, as Write of them would. `ahead` as for the memory file:
    // room the block already has is handed out without growing it.
    unsigned char* ReserveWrite(std::int64_t wanted, std::int64_t& room, bool ahead = false);
    void CommitWrite(std::int64_t count);
    // Writing back into bytes already written, in a file in memory (the same channels as
    // ReserveWrite): `count` bytes at `position`, the position kept. False, nothing written, for
    // every other channel and when the bytes do not all lie in the file; the caller then seeks.
    bool OverwriteInPlace(std::int64_t position, const void* data, std::int64_t count);
    // Reading in place from a file in memory (the same channels as ReserveWrite): the bytes from
    // the position to the end (`available` of them, maybe 0) and the position, valid until the
    // next write. Null for every other channel; the position does not move (Seek moves it).
    const unsigned char* ReadInPlace(std::int64_t& position, std::int64_t& available);
    // The memory file of a plain channel on a plain memory file of its own (the channels of
    // ReserveWrite), which a writer may write into directly; null for every other channel.
    KrzMemoryFile* InPlaceFile() const { return PlainMemoryFile(); }
    // Changes whenever the channel's file object does (opened, attached, destroyed), so that a
    // writer may keep what InPlaceFile answered until then.
    std::uint32_t FileChanges() const noexcept { return mFileChanges; }

protected:
    const KrzTokenStream* Bottom() const;
    // The file when this is a plain channel on a plain memory file of its own, else null.
    KrzMemoryFile* PlainMemoryFile() const;
    void DestroyOwnedFile();

    std::int64_t mBaseOffset;
    KrzTokenStream* mParent;
    int mMode;
    KrzFile* mFile = nullptr;
    bool mOwnsParent;
    bool mOwnsFile = true;
    std::uint32_t mFileChanges = 0;
};

// A channel that also computes the CRC-32/BZIP2 register (polynomial 0x04C11DB7, no reflection,
// initial 0xFFFFFFFF) over the whole file.
class KrzTokenStreamDerived : public KrzTokenStream {
public:
    static constexpr std::uint32_t kResidue = 0xC704DD7Bu;

    explicit KrzTokenStreamDerived(std::int64_t baseOffset = 0, KrzTokenStream* parent = nullptr,
                                   int mode = Closed, bool ownsParent = false) noexcept;

    // True in mode 1 when the register over the whole file equals the residue, that is when the
    // file ends with the complement of the register over the rest, most significant byte first.
    bool VerifyChecksum();
    // The register over the whole file; the position is kept.
    std::uint32_t ComputeRegister();
    // In mode 3 first appends the complement of the register, most significant byte first; false
    // when that append or the close fails.
    bool Close() override;

    // One step of the register over `count` bytes.
    std::uint32_t Update(std::uint32_t reg, const void* bytes, std::int64_t count) const;
};

} // namespace krzsdk
