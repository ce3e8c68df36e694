/*
 * Gives the chunk engine an object form in which each method either forwards to the engine on the
 * object's stream or, in buffered group mode, gathers written chunks in memory first. A buffered
 * group is written at EndGroup with its exact size. When it outgrows the memory limit it goes out
 * early, and the rest of it is written straight through the engine. The buffered state is one
 * static object used by the 4-byte and 8-byte classes alike, so one group or single chunk is in
 * progress at a time. Parse walks a file and hands chunks and groups to a handler or callbacks.
 */
#include "components/iff/OvIffFile.h"

#include "foundation/KrzMemory.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace krzsdk {

namespace {

// Compared with the payload bytes of the whole group, or of the single chunk outside a group;
// chunk headers and padding do not count.
constexpr std::int64_t kBufferedLimit = 65536;
constexpr std::int64_t kBlockStart = 1024;

// Has no destructor on purpose: the array of these is moved by KrzRealloc, so an entry must
// survive a plain byte copy. The data block belongs to the entry and is released by FreeAll.
struct BufferedChunk {
    OvIffId id;
    unsigned char* data = nullptr;
    std::int64_t used = 0;
    std::int64_t capacity = 0;
};

// The buffered group mode's state, shared by both file classes.
struct BufferedState {
    // Turned on by SetBufferedGroupMode and turned off again by each group flush and each overflow
    // in Write, so the mode has to be set anew for every group that is to be buffered.
    bool on = false;
    // Index of the chunk being filled, or of the last one begun in a group; -1 means none.
    int fsIndex = -1;
    BufferedChunk* chunks = nullptr;
    // Counts the initialised entries, not the ones in use. Entries beyond fsIndex keep their data
    // blocks for later chunks, and FreeAll relies on every entry below this count holding a valid
    // or null pointer.
    int length = 0;
    std::int64_t total = 0;

    // Drops buffered bytes without writing them and leaves the mode switch as it is. The state is
    // reset fully, so a second call, such as the destructor's, finds nothing left to free.
    void FreeAll() noexcept
    {
        for (int i = 0; i < length; ++i) KrzFreeIfSet(chunks[i].data);
        KrzFreeIfSet(chunks);
        chunks = nullptr;
        length = 0;
        fsIndex = -1;
        total = 0;
    }
    ~BufferedState() { FreeAll(); }
};

// Not a template, so both file classes reach the same object. Its members have no lock, so
// buffered writing must stay on one thread at a time.
BufferedState& Buffered()
{
    static BufferedState state;
    return state;
}

// Records the code as the stream layer's last error and returns it, so a failing method can do
// both in one return statement.
unsigned Fail(unsigned code) noexcept { return VfilSetLastError(code); }

// Must be asked before a 64-bit count is cast to Offset. In the 4-byte build 4294967296 would be
// cut to 0 and pass for an empty request; in the 8-byte build every value fits.
template <typename Offset>
bool Fits(std::int64_t value) noexcept
{
    return value >= std::numeric_limits<Offset>::min() && value <= std::numeric_limits<Offset>::max();
}

} // namespace

// --- handler ----------------------------------------------------------------------------------

int OvIffBufferImpl::SetSelector(int set) noexcept
{
    // Accepts 1 to 4 and answers the value less one: 3 gives 2. A refused value gives -1 and
    // leaves the earlier selector in force.
    if (set <= 0 || set >= 5) return -1;
    selector = set;
    return set - 1;
}

int OvIffBufferImpl::CallListGroup(OvIffBuffer* file, OvIffId group, OvIffId type)
{
    switch (selector) {
    case 1: return ListGroup1(file, group, type);
    case 2: return ListGroup2(file, group, type);
    case 3: return ListGroup3(file, group, type);
    case 4: return ListGroup4(file, group, type);
    default: return 0;
    }
}

int OvIffBufferImpl::CallFormGroup(OvIffBuffer* file, OvIffId group, OvIffId type)
{
    switch (selector) {
    case 1: return FormGroup1(file, group, type);
    case 2: return FormGroup2(file, group, type);
    case 3: return FormGroup3(file, group, type);
    case 4: return FormGroup4(file, group, type);
    default: return 0;
    }
}

// The answer steers Parse: 0 lets it skip the chunk and go on, anything else ends the walk at this
// level. With a selector outside 1 to 4 the answer is 0, so chunks are passed over.
int OvIffBufferImpl::CallChunk(OvIffBuffer* file, OvIffId chunk, std::int64_t size)
{
    switch (selector) {
    case 1: return Chunk1(file, chunk, size);
    case 2: return Chunk2(file, chunk, size);
    case 3: return Chunk3(file, chunk, size);
    case 4: return Chunk4(file, chunk, size);
    default: return 0;
    }
}

void OvIffBuffer::SetBufferedGroupMode(bool on) noexcept { Buffered().on = on; }
bool OvIffBuffer::BufferedGroupMode() noexcept { return Buffered().on; }
void OvIffBuffer::FreeBufferedChunks() noexcept { Buffered().FreeAll(); }

// --- the file classes ---------------------------------------------------------------------------

template <typename Offset>
OvIffFileOf<Offset>::~OvIffFileOf()
{
    if (stream) Close();
}

// The new stream is opened before the old one is closed, so a failed open leaves the object on its
// present stream.
template <typename Offset>
bool OvIffFileOf<Offset>::Open(const char* name, const char* mode, unsigned long word1, unsigned long word2) noexcept
{
    // The finish of open chunks at close belongs to the engine.
    VfilSetFinishChunks<Offset>(&OvIffFinishChunks<Offset>);
    Stream* opened = VfilOpen<Offset>(name, mode, word1, word2);
    if (!opened) return false;
    // A stream kept before would otherwise stay open with nothing left to close it.
    if (stream) Close();
    stream = opened;
    return true;
}

// The stream member takes whatever VfilReopen returns, so after a failure the object holds no
// stream and its other methods take their no-stream path.
template <typename Offset>
bool OvIffFileOf<Offset>::Reopen(const char* name, const char* mode) noexcept
{
    VfilSetFinishChunks<Offset>(&OvIffFinishChunks<Offset>);
    stream = VfilReopen<Offset>(name, mode, stream);
    return stream != nullptr;
}

template <typename Offset>
bool OvIffFileOf<Offset>::HasError() noexcept
{
    return stream && VfilHasError(stream);
}

// Answers -1 without a stream or when the buffered group could not be written, even if the stream
// itself closed well.
template <typename Offset>
int OvIffFileOf<Offset>::Close() noexcept
{
    if (!stream) return -1;
    // A group this file is still buffering is finished like every other open group.
    unsigned flushed = 0;
    // Must come before the stream member is cleared, because FlushBufferedGroup writes through it.
    // Only the object that began the group has fInGroup set, so closing another file does not
    // write this group.
    if (fInGroup && Buffered().on) {
        fInGroup = false;
        flushed = FlushBufferedGroup(false);
    }
    Stream* closing = stream;
    stream = nullptr;
    const int closed = VfilClose(closing);
    return flushed != 0 ? -1 : closed;
}

// Unlike Close, this does not write a group still held in memory.
template <typename Offset>
int OvIffFileOf<Offset>::CloseWithoutFinishing() noexcept
{
    if (!stream) return -1;
    Stream* closing = stream;
    stream = nullptr;
    return VfilCloseWithoutFinishing(closing);
}

template <typename Offset>
int OvIffFileOf<Offset>::Flush() noexcept
{
    if (stream) krzsdk::Flush(stream);
    return errno;
}

// Without a stream the result is 24, the code most methods here use for that case. An offset too
// large for the build is refused before the cast could change it.
template <typename Offset>
unsigned OvIffFileOf<Offset>::Seek(std::int64_t offset, int whence) noexcept
{
    if (!stream) return Fail(24);
    if (!Fits<Offset>(offset)) return Fail(OvIffErrorBadSize);
    return krzsdk::Seek(stream, static_cast<Offset>(offset), whence);
}

template <typename Offset>
std::int64_t OvIffFileOf<Offset>::Tell() noexcept
{
    return stream ? VfilTell(stream) : 0;
}

template <typename Offset>
std::int64_t OvIffFileOf<Offset>::Size() noexcept
{
    return stream ? stream->size : 0;
}

template <typename Offset>
void OvIffFileOf<Offset>::SetRemoveOnClose(bool remove) noexcept
{
    if (stream) VfilSetRemoveOnClose(stream, remove);
}

template <typename Offset>
bool OvIffFileOf<Offset>::IsCompressionTestOff() noexcept
{
    return stream && VfilIsCompressionTestOff(stream);
}

template <typename Offset>
std::int64_t OvIffFileOf<Offset>::ReadRaw(void* buffer, std::int64_t n) noexcept
{
    if (!stream || !Fits<Offset>(n)) return 0;
    return krzsdk::ReadRaw(stream, buffer, static_cast<Offset>(n));
}

template <typename Offset>
std::int64_t OvIffFileOf<Offset>::Read(void* buffer, std::int64_t n) noexcept
{
    return stream ? OvIffRead(stream, buffer, n) : 0;
}

template <typename Offset>
void* OvIffFileOf<Offset>::ReadAsPointer(std::int64_t n) noexcept
{
    if (!stream || !Fits<Offset>(n)) return nullptr;
    return krzsdk::ReadAsPointer(stream, static_cast<Offset>(n));
}

template <typename Offset>
std::int64_t OvIffFileOf<Offset>::PushBackRaw(const void* bytes, std::int64_t n) noexcept
{
    if (!stream || !Fits<Offset>(n)) return 0;
    return krzsdk::PushBackRaw(stream, bytes, static_cast<Offset>(n));
}

template <typename Offset>
std::int64_t OvIffFileOf<Offset>::PushBack(const void* bytes, std::int64_t n) noexcept
{
    return stream ? OvIffPushBack(stream, bytes, n) : 0;
}

template <typename Offset>
std::int64_t OvIffFileOf<Offset>::WriteRaw(const void* bytes, std::int64_t n) noexcept
{
    if (!stream || !Fits<Offset>(n)) return 0;
    return krzsdk::WriteRaw(stream, bytes, static_cast<Offset>(n));
}

// Answers the count taken. In buffered mode a chunk must have been begun, otherwise the result is
// 0 with the call order error.
template <typename Offset>
std::int64_t OvIffFileOf<Offset>::Write(const void* bytes, std::int64_t n) noexcept
{
    BufferedState& state = Buffered();
    if (!state.on) return stream ? OvIffWrite(stream, bytes, n) : 0;
    if (state.fsIndex < 0 || n < 0) {
        Fail(OvIffErrorCallOrder);
        return 0;
    }
    // The limit itself still fits: with 65000 bytes held, a write of 536 stays in memory, while
    // one of 600 makes 65600 and sends everything to the stream.
    if (state.total + n <= kBufferedLimit) return BufferWrite(bytes, n);
    // Too much for memory: what is buffered goes out now, the chunk stays open for these bytes.
    state.on = false;
    unsigned result = 0;
    // With the mode off and fInGroup cleared, the caller's later EndChunk and EndGroup go to the
    // engine, where they close the chunk and group that this flush leaves open.
    if (fInGroup) {
        fInGroup = false;
        result = FlushBufferedGroup(true);
    } else {
        result = FlushBufferedChunk(state.fsIndex, true);
        state.fsIndex = -1;
        state.total = 0;
    }
    if (result != 0 || !stream) return 0;
    const std::int64_t written = OvIffWrite(stream, bytes, n);
    return written == n ? written : static_cast<std::int64_t>(VfilLastError());
}

template <typename Offset>
void* OvIffFileOf<Offset>::ReserveRaw(std::int64_t n) noexcept
{
    if (!stream || !Fits<Offset>(n)) return nullptr;
    return krzsdk::ReserveRaw(stream, static_cast<Offset>(n));
}

template <typename Offset>
unsigned OvIffFileOf<Offset>::CommitRaw(std::int64_t n) noexcept
{
    if (!stream) return Fail(24);
    if (!Fits<Offset>(n)) return Fail(OvIffErrorBadSize);
    return krzsdk::CommitRaw(stream, static_cast<Offset>(n));
}

template <typename Offset>
void* OvIffFileOf<Offset>::InsertBytes(std::int64_t) noexcept
{
    Fail(OvIffErrorInsertBytes);
    return nullptr;
}

template <typename Offset>
unsigned OvIffFileOf<Offset>::ReadChunkHeader(OvIffId& id, std::int64_t& size) noexcept
{
    return stream ? OvIffReadChunkHeader(stream, &id, &size) : Fail(24);
}

template <typename Offset>
unsigned OvIffFileOf<Offset>::SkipChunk() noexcept
{
    return stream ? OvIffSkipChunk(stream) : Fail(24);
}

template <typename Offset>
void* OvIffFileOf<Offset>::ReadChunkData(std::int64_t n) noexcept
{
    return stream ? OvIffReadChunkData(stream, n) : nullptr;
}

template <typename Offset>
unsigned OvIffFileOf<Offset>::BeginChunkUnsized(OvIffId id) noexcept
{
    return BeginChunk(id, -1);
}

// In buffered mode the size is not used: the chunk takes the length of what is actually written to
// it. A negative size asks the engine for a chunk of unknown size.
template <typename Offset>
unsigned OvIffFileOf<Offset>::BeginChunk(OvIffId id, std::int64_t size) noexcept
{
    BufferedState& state = Buffered();
    if (!state.on) return stream ? OvIffBeginChunk(stream, id, size) : Fail(24);
    // One chunk at a time outside a buffered group.
    if (!fInGroup && state.fsIndex != -1) return Fail(OvIffErrorCallOrder);
    const int index = state.fsIndex + 1;
    if (index >= state.length) {
        // Realloc keeps the old array when it fails, so the pointer is replaced only after the
        // check. The new entry is then cleared, since its raw memory would otherwise be taken for
        // a data pointer.
        void* grown = KrzRealloc(state.chunks, sizeof(BufferedChunk) * static_cast<std::size_t>(index + 1));
        if (!grown) return Fail(OvIffErrorOutOfMemory);
        state.chunks = static_cast<BufferedChunk*>(grown);
        state.chunks[index] = BufferedChunk{};
        state.length = index + 1;
    }
    state.fsIndex = index;
    state.chunks[index].id = id;
    // Only the fill count is reset: a reused entry keeps its block and capacity, which spares an
    // allocation for each chunk.
    state.chunks[index].used = 0;
    return 0;
}

template <typename Offset>
unsigned OvIffFileOf<Offset>::EndChunk() noexcept
{
    BufferedState& state = Buffered();
    if (!state.on) return stream ? OvIffEndChunk(stream) : Fail(24);
    if (state.fsIndex < 0) return Fail(OvIffErrorCallOrder);
    // Inside a group the chunk stays in memory, since the group header needs the sizes of all
    // members. The next BeginChunk moves on to the following entry.
    if (fInGroup) return 0;
    const unsigned result = FlushBufferedChunk(state.fsIndex, false);
    state.fsIndex -= 1;
    state.total = 0;
    return result;
}

template <typename Offset>
void* OvIffFileOf<Offset>::ReadChunk(OvIffId& id, std::int64_t& size) noexcept
{
    return stream ? OvIffReadChunk(stream, &id, &size) : nullptr;
}

template <typename Offset>
void* OvIffFileOf<Offset>::ReadChunkAlloc(OvIffId& id, std::int64_t& size) noexcept
{
    return stream ? OvIffReadChunkAlloc(stream, &id, &size) : nullptr;
}

// In buffered mode this is built from BeginChunk, Write and EndChunk. If Write overflows the limit
// and turns the mode off, EndChunk sees that and ends the chunk in the engine, so data of any
// length takes the same path.
template <typename Offset>
unsigned OvIffFileOf<Offset>::WriteChunk(OvIffId id, std::int64_t size, const void* data) noexcept
{
    if (!Buffered().on) return stream ? OvIffWriteChunk(stream, id, size, data) : Fail(24);
    if (size < 0) return Fail(OvIffErrorBadSize);
    if (const unsigned error = BeginChunk(id, size)) return error;
    if (size > 0 && Write(data, size) != size) return VfilLastError() ? VfilLastError() : Fail(40);
    return EndChunk();
}

// Splits a leading 4-byte word from the chunk's data: a chunk of 12 bytes gives the word and a
// size of 8. The returned pointer lies 4 bytes into the stream's reusable buffer, so the caller
// must not free it. The outputs are untouched on failure.
template <typename Offset>
void* OvIffFileOf<Offset>::ReadChunkWithWord(OvIffId& id, std::int64_t& size, std::uint32_t& word) noexcept
{
    OvIffId chunk;
    std::int64_t chunkSize = 0;
    auto* data = static_cast<unsigned char*>(ReadChunk(chunk, chunkSize));
    if (!data) return nullptr;
    if (chunkSize < 4) {
        Fail(OvIffErrorBadSize);
        return nullptr;
    }
    // Copied rather than read through a cast pointer, which avoids alignment trouble; the bytes
    // keep their stored order and are not swapped.
    std::memcpy(&word, data, 4);
    id = chunk;
    size = chunkSize - 4;
    return data + 4;
}

// Same split as ReadChunkWithWord, but the caller owns the block.
template <typename Offset>
void* OvIffFileOf<Offset>::ReadChunkWithWordAlloc(OvIffId& id, std::int64_t& size, std::uint32_t& word) noexcept
{
    OvIffId chunk;
    std::int64_t chunkSize = 0;
    auto* data = static_cast<unsigned char*>(ReadChunkAlloc(chunk, chunkSize));
    if (!data) return nullptr;
    if (chunkSize < 4) {
        KrzFree(data);
        Fail(OvIffErrorBadSize);
        return nullptr;
    }
    std::memcpy(&word, data, 4);
    // The data is moved down over the word so that the returned pointer is the start of the block,
    // the only address that can be freed. The ranges overlap, hence memmove.
    std::memmove(data, data + 4, static_cast<std::size_t>(chunkSize - 4));
    id = chunk;
    size = chunkSize - 4;
    return data;
}

template <typename Offset>
unsigned OvIffFileOf<Offset>::WriteChunkWithWord(OvIffId id, std::int64_t size, const void* data, std::uint32_t word) noexcept
{
    if (!Buffered().on) return stream ? OvIffWriteChunkWithWord(stream, id, size, data, word) : Fail(24);
    if (size < 0) return Fail(OvIffErrorBadSize);
    // The word counts as chunk data, so the size grows by 4.
    if (const unsigned error = BeginChunk(id, size + 4)) return error;
    if (Write(&word, 4) != 4 || (size > 0 && Write(data, size) != size)) return VfilLastError() ? VfilLastError() : Fail(40);
    return EndChunk();
}

template <typename Offset>
void* OvIffFileOf<Offset>::ReserveChunk(OvIffId id, std::int64_t size) noexcept
{
    return stream ? OvIffReserveChunk(stream, id, size) : nullptr;
}

template <typename Offset>
unsigned OvIffFileOf<Offset>::CommitChunk(std::int64_t size) noexcept
{
    return stream ? OvIffCommitChunk(stream, size) : Fail(24);
}

template <typename Offset>
unsigned OvIffFileOf<Offset>::EnterGroup(OvIffId& id, OvIffId& type) noexcept
{
    return stream ? OvIffEnterGroup(stream, &id, &type) : Fail(24);
}

template <typename Offset>
unsigned OvIffFileOf<Offset>::LeaveGroup() noexcept
{
    return stream ? OvIffLeaveGroup(stream) : Fail(24);
}

template <typename Offset>
unsigned OvIffFileOf<Offset>::BeginGroup(OvIffId id, OvIffId type) noexcept
{
    BufferedState& state = Buffered();
    if (!state.on) return stream ? OvIffBeginGroup(stream, id, type) : Fail(24);
    // Buffered groups do not nest, and a group cannot start while a single chunk is open: there is
    // one list of members and one stored identifier and type.
    if (fInGroup || state.fsIndex != -1) return Fail(OvIffErrorCallOrder);
    // Refuses a type whose first character is above 127, before anything is stored.
    if (type.value & 0x80000000u) return Fail(OvIffErrorGroupType);
    fInGroup = true;
    bufferedGroupId = id;
    bufferedGroupType = type;
    state.total = 0;
    return 0;
}

template <typename Offset>
unsigned OvIffFileOf<Offset>::EndGroup() noexcept
{
    if (!Buffered().on) return stream ? OvIffEndGroup(stream) : Fail(24);
    if (!fInGroup) return Fail(OvIffErrorCallOrder);
    // Cleared before the flush so that a failed write does not leave the object inside a group;
    // FlushBufferedGroup forgets the members in either case.
    fInGroup = false;
    return FlushBufferedGroup(false);
}

// EnterGroup's result is passed on unchanged, so meeting a data chunk gives 32 and not a skipped
// group.
template <typename Offset>
unsigned OvIffFileOf<Offset>::SkipGroup() noexcept
{
    OvIffId id;
    OvIffId type;
    if (const unsigned result = EnterGroup(id, type)) return result;
    return LeaveGroup();
}

template <typename Offset>
char* OvIffFileOf<Offset>::ReadLine(char* buffer, int capacity) noexcept
{
    return stream ? OvIffReadLine(stream, buffer, capacity) : nullptr;
}

// In buffered mode the terminator is added in a copy, so text and NUL go through one Write: "abc"
// with length 3 adds 4 bytes, and length 0 adds the NUL alone. Outside a chunk that Write fails
// with the call order error, where the engine would write raw text.
template <typename Offset>
unsigned OvIffFileOf<Offset>::WriteText(const char* text, std::int64_t length) noexcept
{
    if (!Buffered().on) return stream ? OvIffWriteText(stream, text, length) : Fail(24);
    if (!text || length < 0) return Fail(24);
    // The text and its terminator.
    unsigned char* copy = static_cast<unsigned char*>(KrzMalloc(static_cast<std::size_t>(length) + 1));
    if (!copy) return Fail(OvIffErrorOutOfMemory);
    std::memcpy(copy, text, static_cast<std::size_t>(length));
    copy[length] = 0;
    const std::int64_t written = Write(copy, length + 1);
    KrzFree(copy);
    return written == length + 1 ? 0 : (VfilLastError() ? VfilLastError() : Fail(40));
}

template <typename Offset>
unsigned OvIffFileOf<Offset>::WriteString(const char* text) noexcept
{
    if (!text) return Fail(24);
    return WriteText(text, static_cast<std::int64_t>(std::strlen(text)));
}

template <typename Offset>
long long OvIffFileOf<Offset>::MemoryUse(long long* bytes) noexcept
{
    if (!stream) {
        if (bytes) *bytes = 0;
        return 0;
    }
    return krzsdk::MemoryUse(stream, bytes);
}

// Walks one level and calls itself for each group inside it. OvIffEnd tells the calling level that
// its group is used up; any other result ends every level above it as well. A handler, when set,
// takes precedence over the callbacks.
template <typename Offset>
unsigned OvIffFileOf<Offset>::Parse() noexcept
{
    if (!stream) return Fail(24);
    unsigned r = 0;
    for (;;) {
        OvIffId id;
        std::int64_t size = 0;
        r = OvIffReadChunkHeader(stream, &id, &size);
        if (r == OvIffOk) {
            const int answer = handler ? handler->CallChunk(this, id, size) : chunkCallback ? chunkCallback(this, id, size) : 0;
            if (answer == 0) {
                r = OvIffSkipChunk(stream);
                if (r != 0) break;
                continue;
            }
            // The answer becomes Parse's result. OvIffStopped ends the whole walk without being
            // recorded as an error, while an answer of 1 reads as OvIffEnd, so the level above
            // leaves the group and carries on.
            r = static_cast<unsigned>(answer);
            break;
        }
        // The end of a group level is reported as "GEND"; the end of the file is not a group's.
        if (r == OvIffEnd && stream->current == &stream->bottom) break;
        if (r == OvIffEnd) {
            if (handler)
                handler->CallChunk(this, OvIffIdGEND, 0);
            else if (chunkCallback)
                chunkCallback(this, OvIffIdGEND, 0);
            break;
        }
        // At top level, finding no further header is the normal end of the file, so the error is
        // cleared. The same result inside a group stays an error.
        if (stream->current == &stream->bottom && r == OvIffErrorNothingRead) {
            VfilSetLastError(0);
            return OvIffEnd;
        }
        if (r != OvIffGroup) break;
        OvIffId group;
        OvIffId type;
        r = OvIffEnterGroup(stream, &group, &type);
        if (r != 0) break;
        // EnterGroup has moved to the members' level, so the class flags of the group itself are
        // found on the parent. Catalogues and lists go to the list call, all other groups to the
        // form call.
        const VfilIffContext<Offset>* parent = stream->current->parent;
        const bool listKind = (parent->flags & (OvIffClassCatalogue | OvIffClassList)) != 0;
        if (handler) {
            if (listKind)
                handler->CallListGroup(this, group, type);
            else
                handler->CallFormGroup(this, group, type);
        } else {
            const OvIffGroupCallback callback = listKind ? listGroupCallback : formGroupCallback;
            // A nonzero answer from a group callback ends the walk with that answer; the handler's
            // group answers above are not looked at.
            const int answer = callback ? callback(this, group, type) : 0;
            if (answer != 0) {
                r = static_cast<unsigned>(answer);
                break;
            }
        }
        r = Parse();
        // Only a level that ended normally may be left; errors and stops travel up from here.
        if (r != OvIffEnd) break;
        r = OvIffLeaveGroup(stream);
        if (r != 0) break;
    }
    if (r != OvIffEnd && r != OvIffStopped) VfilSetLastError(r);
    return r;
}

// Appends to the chunk at fsIndex and answers n, or 0 with an error. Write checks the limit before
// calling, so this method only has to find memory.
template <typename Offset>
std::int64_t OvIffFileOf<Offset>::BufferWrite(const void* bytes, std::int64_t n) noexcept
{
    BufferedState& state = Buffered();
    if (state.fsIndex < 0 || state.fsIndex >= state.length || n < 0 || (n > 0 && !bytes)) {
        Fail(OvIffErrorCallOrder);
        return 0;
    }
    BufferedChunk& chunk = state.chunks[state.fsIndex];
    if (chunk.used + n > chunk.capacity) {
        // Growing by at least n + 4 guarantees room, since used never exceeds capacity. A first
        // write of 10 bytes allocates 1024; a following 2000 needs 2010 and raises the capacity to
        // 1024 + 2004 = 3028.
        const std::int64_t capacity = chunk.capacity + std::max<std::int64_t>(n + 4, kBlockStart);
        void* grown = KrzRealloc(chunk.data, static_cast<std::size_t>(capacity));
        if (!grown) {
            Fail(OvIffErrorOutOfMemory);
            return 0;
        }
        chunk.data = static_cast<unsigned char*>(grown);
        chunk.capacity = capacity;
    }
    if (n > 0) std::memcpy(chunk.data + chunk.used, bytes, static_cast<std::size_t>(n));
    chunk.used += n;
    state.total += n;
    return n;
}

// Writes one buffered chunk to the stream. With leaveOpen it is begun with unknown size and not
// ended, because more bytes follow; otherwise its length is final and goes into the header at
// once. The data block is kept for reuse.
template <typename Offset>
unsigned OvIffFileOf<Offset>::FlushBufferedChunk(int index, bool leaveOpen) noexcept
{
    BufferedState& state = Buffered();
    if (!stream) return Fail(24);
    if (index < 0 || index >= state.length) return Fail(OvIffErrorCallOrder);
    BufferedChunk& chunk = state.chunks[index];
    if (const unsigned error = OvIffBeginChunk(stream, chunk.id, leaveOpen ? -1 : chunk.used)) return error;
    if (chunk.used > 0 && OvIffWrite(stream, chunk.data, chunk.used) != chunk.used)
        return VfilLastError() ? VfilLastError() : Fail(40);
    chunk.used = 0;
    return leaveOpen ? 0 : OvIffEndChunk(stream);
}

// Writes the gathered group in one of two ways. On overflow the group is begun through the engine
// and its last chunk stays open; otherwise the total is computed first and the group is written
// complete. Either way, once there is a stream, the mode goes off and the member list is emptied,
// also after an error.
template <typename Offset>
unsigned OvIffFileOf<Offset>::FlushBufferedGroup(bool overflow) noexcept
{
    BufferedState& state = Buffered();
    if (!stream) return Fail(24);
    state.on = false;
    unsigned result = 0;
    const int last = state.fsIndex;
    if (overflow) {
        result = OvIffBeginGroup(stream, bufferedGroupId, bufferedGroupType);
        // Members before the last were completed by the caller and are written closed; the last
        // one is still being filled.
        for (int i = 0; result == 0 && i < last; ++i) result = FlushBufferedChunk(i, false);
        if (result == 0 && last >= 0) result = FlushBufferedChunk(last, true);
    } else {
        const std::int64_t align = sizeof(Offset) == 4 ? 3 : 7;
        std::int64_t size = 4;
        // Each member counts its header and its data rounded up to the build's alignment, on top
        // of the 4 type bytes. In the 4-byte build one member of 5 bytes gives 4 + 8 + 8 = 20.
        // This must agree with what the engine writes, or the group's size would be wrong.
        for (int i = 0; i <= last; ++i) size += OvIffHeaderSize<Offset> + ((state.chunks[i].used + align) & ~align);
        // The members sit one level down, as in a group written without buffering, so that they
        // take the group's alignment.
        result = OvIffBeginChunk(stream, bufferedGroupId, size);
        // Most significant byte first, the order identifiers have in the file, whatever the host's
        // byte order.
        const unsigned char type[4] = {static_cast<unsigned char>(bufferedGroupType.value >> 24),
                                       static_cast<unsigned char>(bufferedGroupType.value >> 16),
                                       static_cast<unsigned char>(bufferedGroupType.value >> 8),
                                       static_cast<unsigned char>(bufferedGroupType.value)};
        if (result == 0 && OvIffWrite(stream, type, 4) != 4) result = VfilLastError() ? VfilLastError() : Fail(40);
        if (result == 0) {
            // The chunk was begun from its identifier alone, so the type has to be set on the
            // level by hand.
            stream->current->groupType = bufferedGroupType.value;
            if (!OvIffPushLevel(stream)) result = VfilLastError();
            for (int i = 0; result == 0 && i <= last; ++i) result = FlushBufferedChunk(i, false);
            if (stream->current->parent) VfilPopLevel(stream);
            const unsigned ended = OvIffEndChunk(stream);
            // The group chunk is ended even after a member failed, but the first error is the one
            // reported.
            if (result == 0) result = ended;
        }
    }
    state.fsIndex = -1;
    state.total = 0;
    return result;
}

// The member definitions live in this source file, so these two instantiations supply the code for
// other sources; a further Offset type would need its own line.
template class OvIffFileOf<std::int32_t>;
template class OvIffFileOf<std::int64_t>;

// Copies one element, a data chunk or a whole group, and answers 0, or OvIffEnd when the source
// level has no more. For a group it calls itself until that answer comes, then ends the copy and
// leaves the source group. With buffering on, a group inside a group is refused by BeginGroup.
unsigned OvIffFile4::CopyFrom(OvIffFile4& source) noexcept
{
    OvIffId id;
    std::int64_t size = 0;
    const unsigned r = source.ReadChunkHeader(id, size);
    if (r == OvIffEnd) return OvIffEnd;
    if (r == OvIffOk) {
        // The data sits in the source stream's reusable buffer, so it has to be written before the
        // source is read again.
        const void* data = source.ReadChunk(id, size);
        if (!data) return VfilLastError() ? VfilLastError() : Fail(OvIffErrorBadSize);
        return WriteChunk(id, size, data);
    }
    if (r != OvIffGroup) return r;
    OvIffId type;
    if (const unsigned entered = source.EnterGroup(id, type)) return entered;
    if (const unsigned begun = BeginGroup(id, type)) return begun;
    for (;;) {
        const unsigned copied = CopyFrom(source);
        // OvIffEnd finishes only this group. Any other nonzero result returns at once, leaving the
        // groups begun so far open.
        if (copied == OvIffEnd) break;
        if (copied != 0) return copied;
    }
    if (const unsigned ended = EndGroup()) return ended;
    return source.LeaveGroup();
}

// --- cursors ----------------------------------------------------------------------------------

bool OvIffCursorReadFlag(const unsigned char*& cursor, std::int64_t& remaining, bool& value) noexcept
{
    std::uint8_t byte = 0;
    if (!OvIffCursorReadByte(cursor, remaining, byte)) return false;
    value = byte == 1;
    return true;
}

// Like the other cursor readers, it moves the cursor and lowers the remaining count only on
// success; when the bytes run out, cursor, count and value stay as they were.
bool OvIffCursorReadByte(const unsigned char*& cursor, std::int64_t& remaining, std::uint8_t& value) noexcept
{
    if (!cursor || remaining < 1) return false;
    value = *cursor++;
    remaining -= 1;
    return true;
}

bool OvIffCursorReadInt32(const unsigned char*& cursor, std::int64_t& remaining, std::int32_t& value) noexcept
{
    if (!cursor || remaining < 4) return false;
    // Assembled most significant byte first and unsigned, so a high first byte is not shifted into
    // a sign bit: 00 00 01 02 gives 258 and FF FF FF FF gives -1.
    value = static_cast<std::int32_t>((std::uint32_t(cursor[0]) << 24) | (std::uint32_t(cursor[1]) << 16) |
                                      (std::uint32_t(cursor[2]) << 8) | cursor[3]);
    cursor += 4;
    remaining -= 4;
    return true;
}

} // namespace krzsdk
