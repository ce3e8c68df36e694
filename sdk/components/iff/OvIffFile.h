// The IFF file classes: OvIffBuffer (the interface of both, with the Parse callbacks and the
// process-wide buffered group mode), OvIffBufferImpl (a handler object for Parse), OvIffFile4 (the
// 4-byte form on the 32-bit stream build) and OvIffFile8 (the 8-byte form on the 64-bit build).
// Sizes and positions cross the interface as 64-bit values in both classes; OvIffFile4 refuses what
// its form cannot hold. Calls out of order in buffered group mode answer error 37 and change nothing.
#pragma once

#include "components/iff/OvIffEngine.h"

#include <cstdint>

namespace krzsdk {

class OvIffBuffer;

using OvIffGroupCallback = int (*)(OvIffBuffer* file, OvIffId group, OvIffId type);
using OvIffChunkCallback = int (*)(OvIffBuffer* file, OvIffId chunk, std::int64_t size);

// Four handler sets (1-4) of three operations each; every operation answers 0 unless overridden.
class OvIffBufferImpl {
public:
    virtual ~OvIffBufferImpl() = default;
    virtual int ListGroup1(OvIffBuffer*, OvIffId, OvIffId) { return 0; }
    virtual int FormGroup1(OvIffBuffer*, OvIffId, OvIffId) { return 0; }
    virtual int Chunk1(OvIffBuffer*, OvIffId, std::int64_t) { return 0; }
    virtual int ListGroup2(OvIffBuffer*, OvIffId, OvIffId) { return 0; }
    virtual int FormGroup2(OvIffBuffer*, OvIffId, OvIffId) { return 0; }
    virtual int Chunk2(OvIffBuffer*, OvIffId, std::int64_t) { return 0; }
    virtual int ListGroup3(OvIffBuffer*, OvIffId, OvIffId) { return 0; }
    virtual int FormGroup3(OvIffBuffer*, OvIffId, OvIffId) { return 0; }
    virtual int Chunk3(OvIffBuffer*, OvIffId, std::int64_t) { return 0; }
    virtual int ListGroup4(OvIffBuffer*, OvIffId, OvIffId) { return 0; }
    virtual int FormGroup4(OvIffBuffer*, OvIffId, OvIffId) { return 0; }
    virtual int Chunk4(OvIffBuffer*, OvIffId, std::int64_t) { return 0; }

    // Selects set 1-4 and answers the number minus 1; another number answers -1 and changes nothing.
    int SetSelector(int set) noexcept;
    int Selector() const noexcept { return selector; }

    // The selected set's operations (0 with a selector outside 1-4).
    int CallListGroup(OvIffBuffer* file, OvIffId group, OvIffId type);
    int CallFormGroup(OvIffBuffer* file, OvIffId group, OvIffId type);
    int CallChunk(OvIffBuffer* file, OvIffId chunk, std::int64_t size);

private:
    int selector = 1;
};

class OvIffBuffer {
public:
    OvIffBuffer() noexcept = default;
    virtual ~OvIffBuffer() = default;
    OvIffBuffer(const OvIffBuffer&) = delete;
    OvIffBuffer& operator=(const OvIffBuffer&) = delete;

    virtual bool Open(const char* name, const char* mode, unsigned long word1 = 0, unsigned long word2 = 0) noexcept = 0;
    virtual bool Reopen(const char* name, const char* mode) noexcept = 0;
    virtual bool IsOpen() const noexcept = 0;
    virtual bool HasError() noexcept = 0;
    virtual int Close() noexcept = 0;
    virtual int CloseWithoutFinishing() noexcept = 0;
    virtual int Flush() noexcept = 0;
    virtual unsigned Seek(std::int64_t offset, int whence) noexcept = 0;
    virtual std::int64_t Tell() noexcept = 0;
    virtual std::int64_t Size() noexcept = 0;
    virtual void SetRemoveOnClose(bool remove) noexcept = 0;
    virtual bool IsCompressionTestOff() noexcept = 0;
    virtual std::int64_t ReadRaw(void* buffer, std::int64_t n) noexcept = 0;
    virtual std::int64_t Read(void* buffer, std::int64_t n) noexcept = 0;
    virtual void* ReadAsPointer(std::int64_t n) noexcept = 0;
    virtual std::int64_t PushBackRaw(const void* bytes, std::int64_t n) noexcept = 0;
    virtual std::int64_t PushBack(const void* bytes, std::int64_t n) noexcept = 0;
    virtual std::int64_t WriteRaw(const void* bytes, std::int64_t n) noexcept = 0;
    virtual std::int64_t Write(const void* bytes, std::int64_t n) noexcept = 0;
    virtual void* ReserveRaw(std::int64_t n) noexcept = 0;
    virtual unsigned CommitRaw(std::int64_t n) noexcept = 0;
    // Error 24 and null on every stream of this library.
    virtual void* InsertBytes(std::int64_t n) noexcept = 0;
    virtual unsigned ReadChunkHeader(OvIffId& id, std::int64_t& size) noexcept = 0;
    virtual unsigned SkipChunk() noexcept = 0;
    virtual void* ReadChunkData(std::int64_t n) noexcept = 0;
    virtual unsigned BeginChunkUnsized(OvIffId id) noexcept = 0;
    virtual unsigned BeginChunk(OvIffId id, std::int64_t size) noexcept = 0;
    virtual unsigned EndChunk() noexcept = 0;
    virtual void* ReadChunk(OvIffId& id, std::int64_t& size) noexcept = 0;
    virtual void* ReadChunkAlloc(OvIffId& id, std::int64_t& size) noexcept = 0;
    virtual unsigned WriteChunk(OvIffId id, std::int64_t size, const void* data) noexcept = 0;
    virtual void* ReadChunkWithWord(OvIffId& id, std::int64_t& size, std::uint32_t& word) noexcept = 0;
    virtual void* ReadChunkWithWordAlloc(OvIffId& id, std::int64_t& size, std::uint32_t& word) noexcept = 0;
    virtual unsigned WriteChunkWithWord(OvIffId id, std::int64_t size, const void* data, std::uint32_t word) noexcept = 0;
    virtual void* ReserveChunk(OvIffId id, std::int64_t size) noexcept = 0;
    virtual unsigned CommitChunk(std::int64_t size) noexcept = 0;
    virtual unsigned EnterGroup(OvIffId& id, OvIffId& type) noexcept = 0;
    virtual unsigned LeaveGroup() noexcept = 0;
    virtual unsigned BeginGroup(OvIffId id, OvIffId type) noexcept = 0;
    virtual unsigned EndGroup() noexcept = 0;
    virtual unsigned SkipGroup() noexcept = 0;
    virtual char* ReadLine(char* buffer, int capacity) noexcept = 0;
    virtual unsigned WriteText(const char* text, std::int64_t length) noexcept = 0;
    virtual unsigned WriteString(const char* text) noexcept = 0;
    virtual long long MemoryUse(long long* bytes) noexcept = 0;
    virtual const OvIffId& GroupId(int kind) noexcept = 0;
    virtual void SetUserFlags(int flags) noexcept = 0;
    virtual int UserFlags() noexcept = 0;
    virtual unsigned Parse() noexcept = 0;
    virtual std::int64_t BufferWrite(const void* bytes, std::int64_t n) noexcept = 0;
    virtual unsigned FlushBufferedChunk(int index, bool leaveOpen) noexcept = 0;
    virtual unsigned FlushBufferedGroup(bool overflow) noexcept = 0;

    // The process-wide buffered group mode (off at start): a group and its chunks are collected in
    // memory, up to 65,536 bytes, and written with their exact sizes. Writing a group out turns it off.
    static void SetBufferedGroupMode(bool on) noexcept;
    static bool BufferedGroupMode() noexcept;
    // Frees every buffered chunk and the array.
    static void FreeBufferedChunks() noexcept;

    // Parse's callbacks; the handler, when set, is used instead.
    OvIffGroupCallback formGroupCallback = nullptr;
    OvIffGroupCallback listGroupCallback = nullptr;
    OvIffChunkCallback chunkCallback = nullptr;
    OvIffBufferImpl* handler = nullptr;
};

// Both file classes: the chunk engine of one build on a kept stream.
template <typename Offset>
class OvIffFileOf : public OvIffBuffer {
public:
    using Stream = VfilStream<Offset>;

    OvIffFileOf() noexcept = default;
    OvIffFileOf(const char* name, const char* mode, unsigned long word1 = 0, unsigned long word2 = 0) noexcept
    {
        Open(name, mode, word1, word2);
    }
    ~OvIffFileOf() override;

    bool Open(const char* name, const char* mode, unsigned long word1 = 0, unsigned long word2 = 0) noexcept override;
    bool Reopen(const char* name, const char* mode) noexcept override;
    bool IsOpen() const noexcept override { return stream != nullptr; }
    bool HasError() noexcept override;
    int Close() noexcept override;
    int CloseWithoutFinishing() noexcept override;
    int Flush() noexcept override;
    unsigned Seek(std::int64_t offset, int whence) noexcept override;
    std::int64_t Tell() noexcept override;
    std::int64_t Size() noexcept override;
    void SetRemoveOnClose(bool remove) noexcept override;
    bool IsCompressionTestOff() noexcept override;
    std::int64_t ReadRaw(void* buffer, std::int64_t n) noexcept override;
    std::int64_t Read(void* buffer, std::int64_t n) noexcept override;
    void* ReadAsPointer(std::int64_t n) noexcept override;
    std::int64_t PushBackRaw(const void* bytes, std::int64_t n) noexcept override;
    std::int64_t PushBack(const void* bytes, std::int64_t n) noexcept override;
    std::int64_t WriteRaw(const void* bytes, std::int64_t n) noexcept override;
    std::int64_t Write(const void* bytes, std::int64_t n) noexcept override;
    void* ReserveRaw(std::int64_t n) noexcept override;
    unsigned CommitRaw(std::int64_t n) noexcept override;
    void* InsertBytes(std::int64_t n) noexcept override;
    unsigned ReadChunkHeader(OvIffId& id, std::int64_t& size) noexcept override;
    unsigned SkipChunk() noexcept override;
    void* ReadChunkData(std::int64_t n) noexcept override;
    unsigned BeginChunkUnsized(OvIffId id) noexcept override;
    unsigned BeginChunk(OvIffId id, std::int64_t size) noexcept override;
    unsigned EndChunk() noexcept override;
    void* ReadChunk(OvIffId& id, std::int64_t& size) noexcept override;
    void* ReadChunkAlloc(OvIffId& id, std::int64_t& size) noexcept override;
    unsigned WriteChunk(OvIffId id, std::int64_t size, const void* data) noexcept override;
    void* ReadChunkWithWord(OvIffId& id, std::int64_t& size, std::uint32_t& word) noexcept override;
    void* ReadChunkWithWordAlloc(OvIffId& id, std::int64_t& size, std::uint32_t& word) noexcept override;
    unsigned WriteChunkWithWord(OvIffId id, std::int64_t size, const void* data, std::uint32_t word) noexcept override;
    void* ReserveChunk(OvIffId id, std::int64_t size) noexcept override;
    unsigned CommitChunk(std::int64_t size) noexcept override;
    unsigned EnterGroup(OvIffId& id, OvIffId& type) noexcept override;
    unsigned LeaveGroup() noexcept override;
    unsigned BeginGroup(OvIffId id, OvIffId type) noexcept override;
    unsigned EndGroup() noexcept override;
    unsigned SkipGroup() noexcept override;
    char* ReadLine(char* buffer, int capacity) noexcept override;
    unsigned WriteText(const char* text, std::int64_t length) noexcept override;
    unsigned WriteString(const char* text) noexcept override;
    long long MemoryUse(long long* bytes) noexcept override;
    const OvIffId& GroupId(int kind) noexcept override { return OvIffGroupId<Offset>(kind); }
    void SetUserFlags(int flags) noexcept override { userFlags = flags; }
    int UserFlags() noexcept override { return userFlags; }
    unsigned Parse() noexcept override;
    std::int64_t BufferWrite(const void* bytes, std::int64_t n) noexcept override;
    unsigned FlushBufferedChunk(int index, bool leaveOpen) noexcept override;
    unsigned FlushBufferedGroup(bool overflow) noexcept override;

    Stream* GetStream() const noexcept { return stream; }

protected:
    Stream* stream = nullptr;
    int userFlags = 0;
    bool fInGroup = false;
    OvIffId bufferedGroupId;
    OvIffId bufferedGroupType;
};

extern template class OvIffFileOf<std::int32_t>;
extern template class OvIffFileOf<std::int64_t>;

class OvIffFile4 : public OvIffFileOf<std::int32_t> {
public:
    using OvIffFileOf::OvIffFileOf;
    // Replaces the kept stream without closing the old one.
    virtual void AttachStream(VfilStream4* replacement) noexcept { stream = replacement; }
    // Copies the next item of the source's current level (a data chunk whole, a group with all its
    // members) to this file: 0 after an item, 1 when the source level has none left, else the error.
    unsigned CopyFrom(OvIffFile4& source) noexcept;
};

class OvIffFile8 : public OvIffFileOf<std::int64_t> {
public:
    using OvIffFileOf::OvIffFileOf;
};

// Cursor readers over a memory block with a remaining-byte counter: a flag byte (true when 1), a
// byte, a big-endian 32-bit integer. False (cursor unchanged) when too few bytes remain.
bool OvIffCursorReadFlag(const unsigned char*& cursor, std::int64_t& remaining, bool& value) noexcept;
bool OvIffCursorReadByte(const unsigned char*& cursor, std::int64_t& remaining, std::uint8_t& value) noexcept;
bool OvIffCursorReadInt32(const unsigned char*& cursor, std::int64_t& remaining, std::int32_t& value) noexcept;

} // namespace krzsdk
