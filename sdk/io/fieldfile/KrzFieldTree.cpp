#include "io/fieldfile/KrzFieldTree.h"

#include "foundation/KrzMemory.h"
#include "io/fieldfile/KrzFieldRecord.h"
#include "io/fieldfile/KrzTokenStream.h"
#include "io/fieldfile/detail/KrzByteOrder.h"
#include "io/fieldfile/detail/KrzFieldNameIndex.h"
#include "io/fieldfile/detail/KrzIOAlloc.h"
#include "io/fieldfile/detail/KrzLargeBlock.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace krzsdk {

// --- KrzFieldList -----------------------------------------------------------------------------

struct KrzFieldList::Chunk {
    Chunk* next;
    std::int32_t capacity;
    std::int32_t used;
    // Chunks past the first few are large blocks of the record layer (see detail/KrzLargeBlock.h):
    // their bytes, 0 for a plain KrzMalloc chunk, and whether the runtime library made them.
    std::uint64_t blockBytes;
    bool runtime;
    // The instances follow, suitably aligned.
    static constexpr std::size_t InstancesAt()
    {
        return (sizeof(Chunk) + alignof(KrzFieldInstance) - 1) / alignof(KrzFieldInstance) * alignof(KrzFieldInstance);
    }
    KrzFieldInstance* At(std::int32_t i)
    {
        return reinterpret_cast<KrzFieldInstance*>(reinterpret_cast<unsigned char*>(this) + InstancesAt()) + i;
    }
};

namespace {

// Chunk sizes double up to this many instances; larger chunks are large blocks that double up
// to kMaxChunkBytes: a list of many instances takes huge pages, which the layer keeps warm for
// the next read, instead of new small pages one fault at a time.
constexpr std::int32_t kMaxChunkInstances = 4096;
constexpr std::uint64_t kMaxChunkBytes = std::uint64_t{32} << 20;

void FreeChunkMemory(void* block, std::uint64_t blockBytes, bool runtime)
{
    if (blockBytes == 0) {
        KrzFree(block);
        return;
    }
    detail::KrzLargeBlock large{block, blockBytes, runtime};
    detail::KrzReleaseLargeBlock(large);
}

} // namespace

KrzFieldList::~KrzFieldList()
{
    // Instances never made hold nothing to free.
    for (std::int32_t i = 0; i < mInstanceCount; ++i)
        if ((mInstances[i] & kPending) == 0) reinterpret_cast<KrzFieldInstance*>(mInstances[i])->~KrzFieldInstance();
    while (mChunks != nullptr) {
        Chunk* next = mChunks->next;
        FreeChunkMemory(mChunks, mChunks->blockBytes, mChunks->runtime);
        mChunks = next;
    }
    if (mInstances != &mFirstPointer) KrzFree(mInstances);
}

void* KrzFieldList::TakeRoom()
{
    if (mInstanceCount == 0) {
        mInstances = &mFirstPointer;
        mCapacity = 1;
        return mFirst;
    }
    if (mInstanceCount == mCapacity) {
        if (mCapacity > INT32_MAX / 2) return nullptr;
        const std::int32_t capacity = mCapacity * 2;
        const std::size_t bytes = sizeof(std::uintptr_t) * static_cast<std::size_t>(capacity);
        void* grown = mInstances == &mFirstPointer ? KrzMalloc(bytes) : KrzRealloc(mInstances, bytes);
        if (grown == nullptr) return nullptr;
        if (mInstances == &mFirstPointer) static_cast<std::uintptr_t*>(grown)[0] = mFirstPointer;
        mInstances = static_cast<std::uintptr_t*>(grown);
        mCapacity = capacity;
    }
    if (mChunks == nullptr || mChunks->used == mChunks->capacity) {
        const std::int32_t last = mChunks != nullptr ? mChunks->capacity : 1;
        std::int32_t size = last < kMaxChunkInstances ? last * 2 : kMaxChunkInstances;
        void* block = nullptr;
        std::uint64_t blockBytes = 0;
        bool runtime = false;
        if (last >= kMaxChunkInstances) {
            const std::uint64_t lastBytes = Chunk::InstancesAt() + sizeof(KrzFieldInstance) * static_cast<std::uint64_t>(last);
            std::uint64_t want = lastBytes * 2;
            if (want < detail::kKrzLargeBlockSize) want = detail::kKrzLargeBlockSize;
            if (want > kMaxChunkBytes) want = kMaxChunkBytes;
            const detail::KrzLargeBlock large = detail::KrzTakeLargeBlock(want);
            if (large.data != nullptr) {
                const std::uint64_t fits = (large.capacity - Chunk::InstancesAt()) / sizeof(KrzFieldInstance);
                block = large.data;
                blockBytes = large.capacity;
                runtime = large.runtime;
                size = fits > static_cast<std::uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<std::int32_t>(fits);
            }
        }
        if (block == nullptr) {
            block = KrzMalloc(Chunk::InstancesAt() + sizeof(KrzFieldInstance) * static_cast<std::size_t>(size));
            if (block == nullptr) return nullptr;
        }
        Chunk* chunk = static_cast<Chunk*>(block);
        chunk->next = mChunks;
        chunk->capacity = size;
        chunk->used = 0;
        chunk->blockBytes = blockBytes;
        chunk->runtime = runtime;
        mChunks = chunk;
    }
    // Instance and values in one place: a parse allocates nothing of its own per record.
    return mChunks->At(mChunks->used++);
}

KrzFieldInstance* KrzFieldList::AddInstanceAt(void* room)
{
    auto* instance = new (room) KrzFieldInstance();
    instance->values = &instance->embeddedValues;
    mInstances[mInstanceCount] = reinterpret_cast<std::uintptr_t>(instance);
    mNewestInstance = mInstanceCount++;
    return instance;
}

std::int32_t KrzFieldList::AddInstance()
{
    void* room = TakeRoom();
    if (room == nullptr) return -1;
    AddInstanceAt(room);
    return mNewestInstance;
}

void KrzFieldList::AddPendingAt(void* room)
{
    static_assert(sizeof(PendingRecord) <= sizeof(KrzFieldInstance) &&
                  alignof(PendingRecord) <= alignof(KrzFieldInstance));
    mInstances[mInstanceCount] = reinterpret_cast<std::uintptr_t>(room) | kPending;
    mNewestInstance = mInstanceCount++;
}

KrzFieldInstance* KrzFieldList::MakePending(std::int32_t index) const
{
    void* room = reinterpret_cast<void*>(mInstances[index] & ~kPending);
    PendingRecord record;
    std::memcpy(&record, room, sizeof record);
    // As the parse left an instance it made at once. Every member has its initializer, so
    // default-initialisation leaves the same instance without zero-filling all of it first.
    auto* instance = new (room) KrzFieldInstance;
    instance->values = &instance->embeddedValues;
    instance->embeddedValues.recordEnd = record.recordEnd;
    instance->embeddedValues.tree = record.tree;
    if (record.valueCount != 0)
        instance->AdoptIndexedValues(record.valueCount, record.length, record.bytes, record.offsets, record.stride);
    if (record.childOffset != 0) instance->SetChildOffset(record.childOffset);
    mInstances[index] = reinterpret_cast<std::uintptr_t>(instance);
    return instance;
}

KrzFieldInstance* KrzFieldList::GetNewestInstance() const
{
    return GetInstance(mNewestInstance);
}

void KrzFieldList::ResetInstances()
{
    mNewestInstance = 0;
    mReadInstance = 0;
}

// --- KrzFieldTree -----------------------------------------------------------------------------

KrzFieldTree::KrzFieldTree(KrzTokenStream* channel, std::int64_t startOffset, bool binary, bool byteSwap,
                           int headerWidth, unsigned char* carveMemory) noexcept
    : mChannel(channel), mStartOffset(startOffset), mBinary(binary), mByteSwap(byteSwap), mHeaderWidth(headerWidth)
{
    if (binary && carveMemory != nullptr) {
        mBuffer = carveMemory;
        mOwnsBuffer = false;
    }
}

struct KrzFieldTree::DecodeChunk {
    DecodeChunk* next;
    std::uint64_t size;
    std::uint64_t used;
    bool runtime;  // made by the runtime library (see detail::KrzLargeBlock)
    static constexpr std::uint64_t kHeader = 64;  // keeps the blocks 64-byte aligned
    unsigned char* Data() { return reinterpret_cast<unsigned char*>(this) + kHeader; }
};

namespace {

void ReleaseBlock(void* data, std::uint64_t capacity, bool runtime)
{
    detail::KrzLargeBlock block{data, capacity, runtime};
    detail::KrzReleaseLargeBlock(block);
}

} // namespace

void KrzFieldTree::ReleaseCachedBlocks()
{
    detail::KrzDropLargeBlockCache();
}

void KrzFieldTree::ReleaseBuffer()
{
    if (mOwnsBuffer) {
        if (mBufferBytes > 0) ReleaseBlock(mBuffer, mBufferBytes, mBufferFromRuntime);
        else KrzFree(mBuffer);
    }
    mBuffer = nullptr;
    mBufferBytes = 0;
    mBufferFromRuntime = false;
}

namespace {

constexpr std::size_t kFirstTokenChunk = 256;
// A spent child keeps its first token block up to this size for the next child.
constexpr std::size_t kKeptTokenChunk = 4096;

} // namespace

struct KrzFieldTree::TokenChunk {
    TokenChunk* next;
    std::size_t size;
    std::size_t used;
    static constexpr std::size_t kHeader = 32;  // keeps the room 16-byte aligned
    unsigned char* Data() { return reinterpret_cast<unsigned char*>(this) + kHeader; }
};

KrzFieldTree::~KrzFieldTree()
{
    detail::KrzIODelete(mChild);
    detail::KrzIODelete(mSpentChild);
    detail::KrzIODelete(mNameIndex);  // the lists
    // After the lists: their values may point into these.
    while (mDecodeChunks != nullptr) {
        DecodeChunk* next = mDecodeChunks->next;
        ReleaseBlock(mDecodeChunks, DecodeChunk::kHeader + mDecodeChunks->size, mDecodeChunks->runtime);
        mDecodeChunks = next;
    }
    while (mTokenChunks != nullptr) {
        TokenChunk* next = mTokenChunks->next;
        KrzFree(mTokenChunks);
        mTokenChunks = next;
    }
    ReleaseBuffer();
}

void* KrzFieldTree::TakeTokenRoom(std::size_t bytes, std::size_t alignment)
{
    // Blocks double from a size that suits the small blocks most trees read, up to a size where
    // one more allocation per block no longer counts; a request too large for that gets a block of
    // its own, kept behind the one in use.
    constexpr std::size_t kFirst = kFirstTokenChunk, kLargest = 65536;
    static_assert(sizeof(TokenChunk) <= TokenChunk::kHeader);
    if (alignment == 0 || alignment > 16 || bytes > SIZE_MAX / 2) return nullptr;
    TokenChunk* chunk = mTokenChunks;
    if (chunk != nullptr) {
        const std::size_t at = (chunk->used + alignment - 1) & ~(alignment - 1);
        if (at <= chunk->size && bytes <= chunk->size - at) {
            chunk->used = at + bytes;
            return chunk->Data() + at;
        }
    }
    std::size_t size = chunk == nullptr ? kFirst : (chunk->size < kLargest ? chunk->size * 2 : kLargest);
    const bool own = bytes > size / 2;
    if (own) size = bytes;
    auto* fresh = static_cast<TokenChunk*>(KrzMalloc(TokenChunk::kHeader + size));
    if (fresh == nullptr) return nullptr;
    fresh->size = size;
    fresh->used = bytes;
    if (own && chunk != nullptr) {
        fresh->next = chunk->next;
        chunk->next = fresh;
    } else {
        fresh->next = chunk;
        mTokenChunks = fresh;
    }
    return fresh->Data();
}

bool KrzFieldTree::Parse()
{
    if (!mBinary) return ParseAscii();
    if (mHeaderWidth == KrzFieldRecordLayout::kHeaderWidth32) return ParseBinary(4);
    if (mHeaderWidth == KrzFieldRecordLayout::kHeaderWidth64) return ParseBinary(8);
    return false;
}

bool KrzFieldTree::FindSection(const char* name, std::int64_t& nextOffset)
{
    if (!mBinary) return FindSectionAscii(name);
    if (mHeaderWidth == KrzFieldRecordLayout::kHeaderWidth32) return FindSectionBinary(name, nextOffset, 4);
    if (mHeaderWidth == KrzFieldRecordLayout::kHeaderWidth64) return FindSectionBinary(name, nextOffset, 8);
    return false;
}

std::int64_t KrzFieldTree::Limit()
{
    // Finding the end seeks the channel: once per section, not once per child block.
    if (mChannelEnd < 0) mChannelEnd = mChannel->GetEndPosition();
    const std::int64_t end = mChannelEnd;
    if (end < 0) return -1;
    return mEndLimit >= 0 && mEndLimit < end ? mEndLimit : end;
}

bool KrzFieldTree::ReadExact(void* buffer, std::int64_t count)
{
    if (count <= 0) return true;
    return mChannel->Read(buffer, count) == count;
}

bool KrzFieldTree::ReadWord(int wordSize, std::uint64_t& value)
{
    unsigned char bytes[8];
    if (!ReadExact(bytes, wordSize)) return false;
    value = detail::KrzLoadUInt(bytes, wordSize, mByteSwap);
    return true;
}

namespace {

// The bytes a binary parse reads: through the channel, or straight from a file held in memory.
struct ChannelSource {
    KrzTokenStream* channel;
    bool Seek(std::int64_t position) { return channel->Seek(position, 0) == 0; }
    bool Read(void* buffer, std::int64_t count) { return count <= 0 || channel->Read(buffer, count) == count; }
    // The next `count` bytes where they lie, the position past them; null, nothing moved, when
    // they can only be read (always for a channel).
    const unsigned char* Take(std::int64_t) { return nullptr; }
    bool ReadWord(int wordSize, bool byteSwap, std::uint64_t& value)
    {
        unsigned char bytes[8];
        if (!Read(bytes, wordSize)) return false;
        value = detail::KrzLoadUInt(bytes, wordSize, byteSwap);
        return true;
    }
};

// `bytes` holds the channel's bytes from offset `base` to its end. Reads and seeks behave as the
// channel's would: a read past the end takes what is there and fails, a seek stops at the end.
struct AreaSource {
    const unsigned char* bytes;
    std::int64_t base;
    std::int64_t size;
    std::int64_t at = 0;  // relative to base
    bool Seek(std::int64_t position)
    {
        // As the memory file, which takes the offset unsigned: below the start is past the end.
        const std::int64_t relative = position - base;
        at = relative < 0 || relative > size ? size : relative;
        return true;
    }
    bool Read(void* buffer, std::int64_t count)
    {
        if (count <= 0) return true;
        const std::int64_t n = count < size - at ? count : size - at;
        if (n > 0) std::memcpy(buffer, bytes + at, static_cast<std::size_t>(n));
        at += n;
        return n == count;
    }
    const unsigned char* Take(std::int64_t count)
    {
        if (count < 0 || count > size - at) return nullptr;
        const unsigned char* taken = bytes + at;
        at += count;
        return taken;
    }
    bool ReadWord(int wordSize, bool byteSwap, std::uint64_t& value)
    {
        if (wordSize > size - at) {
            at = size;
            return false;
        }
        value = detail::KrzLoadUInt(bytes + at, wordSize, byteSwap);
        at += wordSize;
        return true;
    }
};

} // namespace

bool KrzFieldTree::ParseBinary(int wordSize)
{
    if (mChannel == nullptr || !mChannel->IsOpen()) return true;
    const std::int64_t headerSize = 3 * wordSize + 1;
    const std::int64_t limit = Limit();
    const std::int64_t start = mStartOffset;
    if (limit < 0 || start < 0 || start > limit - headerSize) return false;
    // A file in memory is read where it lies: no channel call per header, name and value list.
    // The channel is left where the reads through it would have left it.
    if (mChannel->Seek(start, 0) == 0) {
        std::int64_t here = 0, available = 0;
        const unsigned char* area = mChannel->ReadInPlace(here, available);
        if (area != nullptr && here == start) {
            AreaSource source{area, start, available};
            const bool parsed = ParseBinaryFrom(source, wordSize, limit);
            mChannel->Seek(start + source.at, 0);
            return parsed;
        }
    }
    ChannelSource source{mChannel};
    return ParseBinaryFrom(source, wordSize, limit);
}

template <typename Source>
bool KrzFieldTree::ParseBinaryFrom(Source& source, int wordSize, std::int64_t limit)
{
    const std::int64_t headerSize = 3 * wordSize + 1;
    const std::int64_t start = mStartOffset;

    // The block's extent: follow the end offsets to the null record. Each record must at least
    // hold its header, end beyond the previous one and leave room for the null record that closes
    // the block inside the limit, so the walk ends and never leaves the block's bytes.
    std::int64_t position = start;
    while (true) {
        std::uint64_t endOffset = 0;
        if (!source.Seek(position) || !source.ReadWord(wordSize, mByteSwap, endOffset)) return false;
        if (endOffset == 0) break;
        if (endOffset > static_cast<std::uint64_t>(limit - headerSize) ||
            static_cast<std::int64_t>(endOffset) < position + headerSize) {
            return false;
        }
        position = static_cast<std::int64_t>(endOffset);
    }
    const std::int64_t extent = position - start + 1;
    bool separate = false;
    if (extent <= kMaxBlockBuffer) {
        if (mCapacity > 0 && mCapacity < extent) return false;
        mCapacity = extent;
        mPosition = 0;
        if (mOwnsBuffer) {
            // A block this size read before is likely still warm in the layer's cache.
            ReleaseBuffer();
            const detail::KrzLargeBlock block = detail::KrzTakeLargeBlock(static_cast<std::uint64_t>(extent));
            mBuffer = static_cast<unsigned char*>(block.data);
            mBufferBytes = block.capacity;
            mBufferFromRuntime = block.runtime;
        }
        separate = mBuffer == nullptr;
    } else {
        separate = true;
    }

    if (!source.Seek(start)) return false;
    position = start;
    std::uint64_t previousEnd = 0;
    // The list of the previous record's name: runs of records of one name skip the look-up.
    KrzFieldList* lastList = nullptr;
    char lastName[KrzFieldRecordLayout::kMaxNameLength + 1];
    unsigned char lastNameLength = 0;
    while (true) {
        // The three header words and the name length in one read.
        unsigned char headerBytes[KrzFieldRecordLayout::HeaderSize(KrzFieldRecordLayout::kHeaderWidth64)];
        char name[KrzFieldRecordLayout::kMaxNameLength + 1];
        const unsigned char* header = source.Take(headerSize);
        if (header == nullptr) {
            if (!source.Read(headerBytes, headerSize)) return false;
            header = headerBytes;
        }
        const std::uint64_t endOffset = detail::KrzLoadUInt(header, wordSize, mByteSwap);
        const std::uint64_t valueCount = detail::KrzLoadUInt(header + wordSize, wordSize, mByteSwap);
        const std::uint64_t valueListLength = detail::KrzLoadUInt(header + 2 * wordSize, wordSize, mByteSwap);
        const unsigned char nameLength = header[3 * wordSize];
        if (endOffset == 0) return true;
        if (endOffset <= previousEnd || endOffset > static_cast<std::uint64_t>(limit)) return false;
        const std::int64_t recordEnd = static_cast<std::int64_t>(endOffset);
        const std::int64_t valueStart = position + headerSize + nameLength;
        if (valueStart > recordEnd) return false;
        const unsigned char* stored = source.Take(nameLength);
        if (stored == nullptr) {
            if (!source.Read(name, nameLength)) return false;
            stored = reinterpret_cast<const unsigned char*>(name);
        }
        // The value list lies inside its record.
        if (valueListLength > static_cast<std::uint64_t>(recordEnd - valueStart)) return false;

        KrzFieldList* list = nullptr;
        if (lastList != nullptr && nameLength == lastNameLength && std::memcmp(stored, lastName, nameLength) == 0) {
            list = lastList;
        } else {
            if (stored != reinterpret_cast<const unsigned char*>(name)) std::memcpy(name, stored, nameLength);
            name[nameLength] = '\0';
            if (mNameIndex == nullptr) {
                mNameIndex = detail::KrzIONew<detail::KrzFieldNameIndex>();
                if (mNameIndex == nullptr) return false;
            }
            list = mNameIndex->FindOrAdd(name);
            if (list == nullptr) return false;
            lastList = list;
            lastNameLength = nameLength;
            std::memcpy(lastName, name, nameLength);
        }
        const std::int64_t valueEnd = valueStart + static_cast<std::int64_t>(valueListLength);
        const std::int64_t childOffset = valueEnd < recordEnd ? valueEnd : 0;
        // The instance's room is taken where the parse has always made the instance. A record
        // without values, or one whose list lies in the buffer and indexes without allocating,
        // leaves its PendingRecord there and gets its instance when it is first asked for; any
        // other record, and one that fails the parse, gets it at once (with its end and no
        // values until they are indexed, as before).
        void* room = list->TakeRoom();
        if (room == nullptr) return false;
        KrzFieldInstance* instance = nullptr;
        auto makeInstance = [&]() {
            instance = list->AddInstanceAt(room);
            instance->SetRecordEnd(recordEnd);
            if (instance->values != nullptr) instance->values->tree = this;
        };
        auto* pending = static_cast<KrzFieldList::PendingRecord*>(room);
        bool pendingReady = valueCount == 0;

        if (valueCount != 0) {
            // Every value takes at least two bytes: a count the list cannot hold is refused
            // before anything is sized by it.
            if (valueListLength > static_cast<std::uint64_t>(KrzFieldRecordLayout::kMaxValueListLength) ||
                valueCount > valueListLength / 2) {
                makeInstance();
                return false;
            }
            const std::int64_t length = static_cast<std::int64_t>(valueListLength);
            unsigned char* bytes = nullptr;
            bool owned = false;
            if (!separate) {
                if (length > mCapacity - mPosition) {
                    makeInstance();
                    return false;
                }
                // An array opening the list gets its elements 8-byte aligned, so that it can be
                // read in place. The pad is less than a record header, so the lists still fit;
                // where it would not, the list goes unpadded.
                const std::uintptr_t dataAt = reinterpret_cast<std::uintptr_t>(mBuffer + mPosition) +
                                              1 + KrzFieldRecordLayout::kArrayHeaderSize;
                const std::int64_t pad = static_cast<std::int64_t>((8 - dataAt % 8) % 8);
                if (length + pad <= mCapacity - mPosition) mPosition += pad;
                bytes = mBuffer + mPosition;
                mPosition += length;
            } else {
                makeInstance();
                bytes = static_cast<unsigned char*>(KrzMalloc(static_cast<std::size_t>(length)));
                if (bytes == nullptr) return false;
                detail::KrzAdviseLargeBlock(bytes, static_cast<std::uint64_t>(length));
                owned = true;
            }
            // Where the list lies in a file held in memory, the walk below reads it there: loads
            // from the copy just stored would wait for the copy's stores.
            const unsigned char* listed = source.Take(length);
            if (listed != nullptr) {
                std::memcpy(bytes, listed, static_cast<std::size_t>(length));
            } else if (!source.Read(bytes, length)) {
                if (owned) KrzFree(bytes);
                else makeInstance();
                return false;
            }
            const auto count = static_cast<std::int32_t>(valueCount);
            if (!owned && KrzFieldInstance::IndexesInPlace(count, static_cast<std::int32_t>(length),
                                                           listed != nullptr ? listed : bytes, mByteSwap,
                                                           pending->offsets, pending->stride)) {
                pending->bytes = bytes;
                pending->valueCount = count;
                pending->length = static_cast<std::int32_t>(length);
                pendingReady = true;
            } else {
                if (!owned) makeInstance();
                if (!instance->IndexBinaryValues(count, static_cast<std::int32_t>(length), bytes, mByteSwap, owned))
                    return false;
            }
        }
        if (pendingReady) {
            if (valueCount == 0) {
                pending->bytes = nullptr;
                pending->valueCount = 0;
            }
            pending->recordEnd = recordEnd;
            pending->childOffset = childOffset;
            pending->tree = this;
            list->AddPendingAt(room);
        } else if (childOffset != 0) {
            instance->SetChildOffset(childOffset);
        }
        if (!source.Seek(recordEnd)) return false;
        previousEnd = endOffset;
        position = recordEnd;
    }
}

bool KrzFieldTree::FindSectionBinary(const char* name, std::int64_t& nextOffset, int wordSize)
{
    if (mChannel == nullptr || !mChannel->IsOpen() || name == nullptr) return false;
    const std::int64_t headerSize = 3 * wordSize + 1;
    const std::int64_t limit = Limit();
    const std::int64_t start = mStartOffset;
    if (limit < 0 || start < 0 || start > limit - headerSize) return false;
    std::uint64_t endOffset = 0, valueCount = 0, valueListLength = 0;
    unsigned char nameLength = 0;
    char stored[KrzFieldRecordLayout::kMaxNameLength + 1];
    if (mChannel->Seek(start, 0) != 0 || !ReadWord(wordSize, endOffset) || !ReadWord(wordSize, valueCount) ||
        !ReadWord(wordSize, valueListLength) || !ReadExact(&nameLength, 1) || !ReadExact(stored, nameLength)) {
        return false;
    }
    if (endOffset == 0 || endOffset > static_cast<std::uint64_t>(limit)) return false;
    if (std::strlen(name) != nameLength || std::memcmp(stored, name, nameLength) != 0) return false;
    const std::int64_t afterName = start + headerSize + nameLength;
    const std::int64_t recordEnd = static_cast<std::int64_t>(endOffset);
    if (afterName > recordEnd || valueListLength >= static_cast<std::uint64_t>(recordEnd - afterName)) return false;
    mStartOffset = afterName + static_cast<std::int64_t>(valueListLength);
    nextOffset = recordEnd;
    std::uint64_t followingEnd = 1;
    if (mChannel->Seek(recordEnd, 0) == 0 && ReadWord(wordSize, followingEnd)) {
        std::uint64_t ignored = 0;
        unsigned char followingNameLength = 0;
        if (followingEnd == 0 && ReadWord(wordSize, ignored) && ReadWord(wordSize, ignored) &&
            ReadExact(&followingNameLength, 1)) {
            nextOffset = recordEnd + headerSize;
        }
    }
    return true;
}

std::int32_t KrzFieldTree::GetFieldCount() const
{
    return mNameIndex != nullptr ? mNameIndex->Count() : 0;
}

const char* KrzFieldTree::GetFieldName(std::int32_t index) const
{
    return mNameIndex != nullptr ? mNameIndex->NameAt(index) : nullptr;
}

KrzFieldList* KrzFieldTree::GetFieldList(std::int32_t index) const
{
    return mNameIndex != nullptr ? mNameIndex->ListAt(index) : nullptr;
}

KrzFieldList* KrzFieldTree::FindFieldList(const char* name, std::int32_t& index) const
{
    index = -1;
    return mNameIndex != nullptr ? mNameIndex->FindInOrder(name, index) : nullptr;
}

KrzFieldList* KrzFieldTree::AddFieldInstance(const char* name)
{
    if (mNameIndex == nullptr) {
        mNameIndex = detail::KrzIONew<detail::KrzFieldNameIndex>();
        if (mNameIndex == nullptr) return nullptr;
    }
    KrzFieldList* list = mNameIndex->FindOrAdd(name);
    if (list == nullptr) return nullptr;
    return list->AddInstance() < 0 ? nullptr : list;
}

void* KrzFieldTree::TakeDecodeBlock(const KrzFieldValues& values, std::int64_t size)
{
    if (size < kMinDecodeBlock || mBuffer == nullptr || values.binaryValues == nullptr) return nullptr;
    // Value lists of this tree and of its children lie in this buffer; children end before it does.
    const auto at = reinterpret_cast<std::uintptr_t>(values.binaryValues);
    const auto begin = reinterpret_cast<std::uintptr_t>(mBuffer);
    if (at < begin || at - begin >= static_cast<std::uint64_t>(mCapacity)) return nullptr;
    const std::uint64_t bytes = (static_cast<std::uint64_t>(size) + 63) & ~std::uint64_t{63};
    DecodeChunk* chunk = mDecodeChunks;
    if (chunk == nullptr || chunk->size - chunk->used < bytes) {
        // Chunks double from 4 MiB up to 32 MiB, and hold at least the request. The smaller last
        // step leaves less of the newest chunk unused, so that a tree of 100 MB of decoded arrays
        // and its buffer still fit in the layer's cache together (212 MB; 258 MB with 64 MiB).
        constexpr std::uint64_t kFirst = std::uint64_t{4} << 20, kLargest = std::uint64_t{32} << 20;
        std::uint64_t next = chunk == nullptr ? kFirst : (chunk->size < kLargest ? chunk->size * 2 : kLargest);
        if (next < bytes) next = bytes;
        const detail::KrzLargeBlock block = detail::KrzTakeLargeBlock(DecodeChunk::kHeader + next);
        if (block.data == nullptr) return nullptr;
        chunk = static_cast<DecodeChunk*>(block.data);
        chunk->next = mDecodeChunks;
        chunk->size = block.capacity - DecodeChunk::kHeader;
        chunk->used = 0;
        chunk->runtime = block.runtime;
        mDecodeChunks = chunk;
    }
    void* result = chunk->Data() + chunk->used;
    chunk->used += bytes;
    return result;
}

void KrzFieldTree::Rewind()
{
    LeaveChild();
    mCursor = 0;
    for (std::int32_t i = 0; i < GetFieldCount(); ++i) mNameIndex->ListInAddOrder(i)->ResetInstances();
}

KrzFieldTree* KrzFieldTree::EnterChild(std::int64_t childOffset, std::int64_t recordEnd)
{
    LeaveChild();
    if (mDepth + 1 >= KrzFieldRecordLayout::kMaxLevels) return nullptr;
    unsigned char* carve = nullptr;
    std::int64_t room = 0;
    if (mBinary && mBuffer != nullptr && mCapacity - mPosition > 0) {
        carve = mBuffer + mPosition;
        room = mCapacity - mPosition;
    }
    KrzFieldTree* child = mSpentChild;
    if (child != nullptr) {
        mSpentChild = nullptr;
        child->Reinitialise(mChannel, childOffset, mBinary, mByteSwap, mHeaderWidth, carve);
    } else {
        child = detail::KrzIONew<KrzFieldTree>(mChannel, childOffset, mBinary, mByteSwap, mHeaderWidth, carve);
        if (child == nullptr) return nullptr;
    }
    child->mCapacity = room;
    std::int64_t limit = mEndLimit;
    if (recordEnd >= 0 && (limit < 0 || recordEnd < limit)) limit = recordEnd;
    child->mEndLimit = limit;
    child->mParent = this;
    child->mDepth = mDepth + 1;
    child->mChannelEnd = mChannelEnd;
    child->mSpare = mSpare;
    mChild = child;
    return child;
}

void KrzFieldTree::LeaveChild()
{
    KrzFieldTree* child = mChild;
    if (child == nullptr) return;
    mChild = nullptr;
    if (mSpentChild != nullptr) {
        detail::KrzIODelete(child);
        return;
    }
    // Emptied now, so that what the child read is freed when it ends, as before.
    child->Reinitialise(nullptr, 0, false, false, 0, nullptr);
    mSpentChild = child;
}

void KrzFieldTree::Reinitialise(KrzTokenStream* channel, std::int64_t startOffset, bool binary, bool byteSwap,
                                int headerWidth, unsigned char* carveMemory) noexcept
{
    // The child's own child becomes its spent child first, kept with it.
    LeaveChild();
    // The lists first: their values may point into the blocks the tree frees.
    if (mNameIndex != nullptr) mNameIndex->Clear();
    detail::KrzFieldNameIndex* index = mNameIndex;
    KrzFieldTree* spent = mSpentChild;
    // The oldest token block is the first one made; kept when it is small.
    TokenChunk* tokens = nullptr;
    if (mTokenChunks != nullptr) {
        TokenChunk** oldest = &mTokenChunks;
        while ((*oldest)->next != nullptr) oldest = &(*oldest)->next;
        if ((*oldest)->size <= kKeptTokenChunk) {
            tokens = *oldest;
            *oldest = nullptr;
            tokens->used = 0;
        }
    }
    mNameIndex = nullptr;
    mSpentChild = nullptr;
    ClearMarkers();
    KrzArray<BlockMarker> markers(std::move(mMarkers));
    this->~KrzFieldTree();
    new (this) KrzFieldTree(channel, startOffset, binary, byteSwap, headerWidth, carveMemory);
    mNameIndex = index;
    mSpentChild = spent;
    mTokenChunks = tokens;
    mMarkers = std::move(markers);
}

} // namespace krzsdk
