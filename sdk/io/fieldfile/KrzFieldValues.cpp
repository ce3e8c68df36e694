/*
 * Stores the values of one field instance, either as text tokens or as a binary list of type-coded
 * values, and converts them to scalars, texts, raw bytes and arrays on request. A binary list is
 * indexed first, by IndexBinaryValues or by IndexesInPlace followed by AdoptIndexedValues; getters
 * then find a payload through its offset or the list's stride. Text tokens are appended one by one
 * and parsed at each read. Decoded results share a single scratch buffer per KrzFieldValues, so
 * the next decode into it ends the life of the previous result. Results that point into the list
 * or at a token do not depend on that buffer.
 */
#include "foundation/KrzBase64.h"
#include "foundation/KrzMemory.h"
#include "io/fieldfile/KrzFieldRecord.h"
#include "io/fieldfile/KrzFieldTree.h"
#include "io/fieldfile/KrzZlibContext.h"
#include "io/fieldfile/detail/KrzAsciiNumbers.h"
#include "io/fieldfile/detail/KrzByteOrder.h"
#include "io/fieldfile/detail/KrzIOAlloc.h"
#include "io/fieldfile/detail/KrzLargeBlock.h"
#include "io/fieldfile/detail/KrzShortCopy.h"

#include <bit>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace krzsdk {

namespace {

// zlib cannot expand a deflate stream by more than 1032 to 1 (a 258-byte match in two bits);
// a compressed array declaring more than that of its bytes cannot be genuine.
constexpr std::int64_t kMaxInflationRatio = 1032;
// Added to the ratio limit so that very short streams are not refused over rounding: 10 stored
// bytes may declare up to 10 * 1032 + 1024 = 11344 decoded bytes.
constexpr std::int64_t kInflationSlack = 1024;

// Element conversions of text tokens, one per array getter.
enum Conversion { kConvInt, kConvLong, kConvULong, kConvInt64, kConvUInt64, kConvFloat, kConvDouble, kConvBool };

// The parser is picked by the conversion and its result is then cast to T, so a T narrower than
// the parser's result keeps just the low bits. The array getters choose the pair of T and
// conversion.
template <typename T>
T ConvertToken(const char* token, int conversion)
{
    switch (conversion) {
    case kConvInt: return static_cast<T>(detail::KrzAsciiToLong32(token));
    case kConvLong: return static_cast<T>(detail::KrzAsciiToLong32(token));
    case kConvULong: return static_cast<T>(detail::KrzAsciiToULong32(token));
    case kConvInt64: return static_cast<T>(detail::KrzAsciiToInt64(token));
    case kConvUInt64: return static_cast<T>(detail::KrzAsciiToUInt64(token));
    // Narrowed to float before KrzFlushSmall, so the flush judges the float that is returned and
    // not the double it came from. TokenFloat uses the same order.
    case kConvFloat: return static_cast<T>(detail::KrzFlushSmall(static_cast<float>(detail::KrzAsciiToDouble(token))));
    case kConvDouble: return static_cast<T>(detail::KrzFlushSmall(detail::KrzAsciiToDouble(token)));
    // Compared with 0 before the cast, so a token of 2 gives true just as 1 does.
    case kConvBool: return static_cast<T>(detail::KrzAsciiToULong32(token) != 0);
    default: return T{};
    }
}

} // namespace

// --- KrzFieldValues ---------------------------------------------------------------------------

KrzFieldValues::~KrzFieldValues()
{
    // A tree ends with one of these per record: what was never allocated is not handed to the
    // free hook.
    if (!tokensInTree && tokens != nullptr) {
        // Heap tokens are separate allocations and go before the list that points to them. Tokens
        // in the tree's memory are released with the tree, not here.
        for (std::int32_t i = 0; i < tokenCount; ++i) KrzFree(tokens[i]);
        KrzFree(tokens);
    }
    // The offsets come from the heap even when the tokens lie in the tree, hence the separate
    // test.
    if (tokenOffsets != nullptr) KrzFree(tokenOffsets);
    if (ownsBinaryValues) KrzFree(binaryValues);
    // Short lists point valueOffsets at the array inside this object, which must not reach
    // KrzFree.
    if (valueOffsets != inlineOffsets && valueOffsets != nullptr) KrzFree(valueOffsets);
    if (scratch != nullptr) FreeScratch();
}

// A block from the tree is merely forgotten, since the tree owns it. The treeScratchTaken flag
// stays set, so freeing the scratch does not entitle these values to a second block from the tree.
void KrzFieldValues::FreeScratch()
{
    if (!scratchInTree && scratch != nullptr) KrzFree(scratch);
    scratch = nullptr;
    scratchInTree = false;
}

// Replaces the scratch buffer, which ends the life of any text, raw value or array handed out from
// the old one. The content is undefined unless zeroed is set, so callers must write every byte
// they expose. Returns null for a negative size or when memory runs out.
void* KrzFieldValues::NewScratch(std::int64_t size, bool zeroed, KrzFieldTree* tree)
{
    FreeScratch();
    if (size < 0) return nullptr;
    // Only the first large decode goes to the tree, so that decoding one value again and again
    // cannot pile blocks up there.
    if (!zeroed && tree != nullptr && !treeScratchTaken && size >= KrzFieldTree::kMinDecodeBlock) {
        // Set before the attempt, so a refusal by the tree also counts: this decode and all later
        // ones then use the heap.
        treeScratchTaken = true;
        if (void* block = tree->TakeDecodeBlock(*this, size)) {
            scratch = block;
            scratchInTree = true;
            return scratch;
        }
    }
    // At least one byte is requested, because an allocator may answer a size of 0 with null, which
    // callers would take for a lack of memory.
    const std::size_t bytes = static_cast<std::size_t>(size > 0 ? size : 1);
    scratch = zeroed ? KrzCalloc(1, bytes) : KrzMalloc(bytes);
    if (!zeroed) detail::KrzAdviseLargeBlock(scratch, bytes);
    return scratch;
}

// Here the tree is the member, not a parameter as in NewScratch. Both functions share
// treeScratchTaken, so either the first text or the first large decode gets the tree's memory, not
// both.
void* KrzFieldValues::NewTextScratch(std::int64_t size)
{
    // The first text of values a tree parsed goes to the tree's memory: reading one text of each
    // of many records then allocates nothing per record. Later ones get buffers of their own, so
    // that decoding texts again and again cannot pile memory up in the tree.
    if (tree == nullptr || treeScratchTaken || size <= 0) return NewScratch(size);
    FreeScratch();
    treeScratchTaken = true;
    scratch = tree->TakeTokenRoom(static_cast<std::size_t>(size), 1);
    // If the tree has no room, null goes back to the caller at once. The flag is already set, so
    // the next call tries the heap.
    scratchInTree = scratch != nullptr;
    return scratch;
}

// Decodes a compressed payload into the scratch buffer and returns it, or null on failure. A
// swapElementSize of 0 asks for no byte swapping; otherwise it is the width of the elements to
// reverse.
void* KrzFieldValues::InflateArray(const void* data, std::int64_t length, std::int64_t decodedSize, KrzFieldTree* tree,
                                   int swapElementSize)
{
    if (data == nullptr || length <= 0 || decodedSize <= 0) return nullptr;
    // Inflated in place; only what the stream leaves unwritten is cleared afterwards.
    void* target = NewScratch(decodedSize, false, tree);
    if (target == nullptr) return nullptr;
    // The sink writes straight into the scratch block and is given its size as the limit, so no
    // second buffer is needed.
    KrzArrayInflater sink(target, decodedSize);
    sink.SetSwap(swapElementSize);
    KrzZlibContext* handle = nullptr;
    const std::int64_t consumed = KrzZlibContext::InflateAll(handle, &sink, data, length);
    // Released before the result is examined, so the failure path below has just the scratch to
    // give back.
    KrzZlibContext::Release(handle);
    // A stream that ends early is accepted (the rest stays zero); one that is cut short, leaves
    // bytes over or would overrun the buffer is not.
    if (consumed != length) {
        FreeScratch();
        return nullptr;
    }
    // With 4000 bytes declared and 3998 filled, the last 2 are cleared. They belong to a 4-byte
    // element that is half written, so the swap of that element has to wait until after the
    // clearing.
    const std::int64_t filled = sink.GetFilled();
    if (filled < decodedSize)
        std::memset(static_cast<unsigned char*>(target) + filled, 0, static_cast<std::size_t>(decodedSize - filled));
    // The element the stream ended inside, completed with zeros, is swapped like the others.
    sink.SwapThrough(decodedSize);
    return target;
}

// Reads an array header and yields its elements, either borrowed from the list or decoded into the
// scratch. Returning false has two meanings: with malformed cleared the array is validly empty,
// with malformed set it could not be decoded, which includes running out of memory. Borrowed
// elements live as long as the value list, decoded ones until the next use of the scratch.
bool KrzFieldValues::DecodeBinaryArray(std::int32_t index, int elementSize, bool byteSwap, std::int32_t& count,
                                       void*& elements, bool& malformed, bool borrow, KrzFieldTree* tree)
{
    count = 0;
    elements = nullptr;
    // Assumed until proven otherwise, so each early return below reports a malformed array without
    // saying so itself.
    malformed = true;
    if (binaryValues == nullptr || index < 0 || index >= binaryValueCount) return false;
    const std::int64_t offset = ValueOffset(index);
    // Counts up to the end of the whole list, not of this value, so the byte length in the header
    // still needs its own check.
    const std::int64_t available = valueListLength - offset;
    if (available < KrzFieldRecordLayout::kArrayHeaderSize) return false;
    const unsigned char* payload = binaryValues + offset;
    // The header holds the element count at byte 0, the encoding at byte 4 and the payload's byte
    // length at byte 8. The encoding is read as a single byte and so needs no swapping.
    const unsigned encoding = payload[4];
    if (encoding > 1) return false;
    // Loaded unsigned into 64 bits: a stored count with its top bit set becomes a large number
    // that the limit below catches, not a negative one.
    const std::int64_t elementCount = static_cast<std::int64_t>(detail::KrzLoadUInt(payload, 4, byteSwap));
    const std::int64_t byteLength = static_cast<std::int64_t>(detail::KrzLoadUInt(payload + 8, 4, byteSwap));
    if (byteLength > available - KrzFieldRecordLayout::kArrayHeaderSize) return false;
    if (elementCount == 0) {
        // An array stored with no elements; any payload it carries is ignored.
        malformed = false;
        return false;
    }
    // Checked before any block is requested, and it keeps the count within the int32 that callers
    // receive.
    if (elementCount > KrzFieldRecordLayout::kMaxArrayElements) return false;
    const unsigned char* data = payload + KrzFieldRecordLayout::kArrayHeaderSize;
    const std::int64_t decodedSize = elementCount * elementSize;
    void* buffer = nullptr;
    if (encoding == KrzFieldRecordLayout::kArrayEncodingRaw) {
        // A raw payload must match exactly: 3 elements of 4 bytes need a byte length of 12, and 11
        // or 13 is refused.
        if (decodedSize != byteLength) return false;
        // Elements already in host order and aligned for their type are handed out where they lie.
        const bool hostOrder = !byteSwap || elementSize == 1;
        // The address itself is tested because the payload follows values of arbitrary length.
        // 4-byte elements at an address ending in 6 are not divisible by 4 and take the copy
        // below.
        if (borrow && hostOrder && reinterpret_cast<std::uintptr_t>(data) % static_cast<std::uintptr_t>(elementSize) == 0) {
            count = static_cast<std::int32_t>(elementCount);
            elements = const_cast<unsigned char*>(data);
            malformed = false;
            return true;
        }
        // Every byte is copied over: no need to clear the block first. Swapped elements are
        // reversed on the way, in the same pass.
        buffer = NewScratch(decodedSize, false, tree);
        if (buffer == nullptr) return false;
        if (hostOrder)
            std::memcpy(buffer, data, static_cast<std::size_t>(decodedSize));
        else
            detail::KrzCopySwapped(buffer, data, static_cast<std::uint64_t>(elementCount), elementSize);
    } else {
        // Refused before memory is requested, so a tiny payload cannot claim a huge block. 100
        // bytes may yield 100 * 1032 + 1024 = 104224, so 26056 elements of 4 bytes pass and 26057
        // do not.
        if (decodedSize > byteLength * kMaxInflationRatio + kInflationSlack) return false;
        // Swapped piece by piece as it is inflated, while each piece is still in the cache.
        buffer = InflateArray(data, byteLength, decodedSize, tree, byteSwap ? elementSize : 0);
        if (buffer == nullptr) return false;
    }
    count = static_cast<std::int32_t>(elementCount);
    elements = buffer;
    malformed = false;
    return true;
}

// --- KrzFieldInstance -------------------------------------------------------------------------

KrzFieldInstance::~KrzFieldInstance()
{
    // The values object is either the one embedded in this instance, which goes with it, or a
    // separate allocation that must be deleted.
    if (values != &embeddedValues) detail::KrzIODelete(values);
}

// A binary list whose indexing failed counts as 0 values, so loops over this count never touch it.
std::int32_t KrzFieldInstance::GetValueCount() const
{
    if (values == nullptr) return 0;
    return IsBinary() ? values->binaryValueCount : values->tokenCount;
}

// Without a values object the offset is dropped silently. The same holds for SetRecordEnd.
void KrzFieldInstance::SetChildOffset(std::int64_t offset)
{
    if (values != nullptr) values->childOffset = offset;
}

void KrzFieldInstance::SetRecordEnd(std::int64_t offset)
{
    if (values != nullptr) values->recordEnd = offset;
}

// Takes the text up to its terminator and stores it as it stands, with no escapes decoded.
bool KrzFieldInstance::AppendToken(const char* token)
{
    if (token == nullptr) return false;
    return AppendToken(token, static_cast<std::int64_t>(std::strlen(token)), false);
}

// Stores a terminated copy of the token, so the caller's buffer may be reused at once. On failure
// the token count is unchanged and earlier tokens stay readable. Binary instances refuse tokens.
bool KrzFieldInstance::AppendToken(const char* token, std::int64_t length, bool unescape, KrzFieldTree* tree)
{
    if (values == nullptr || IsBinary() || token == nullptr || length < 0) return false;
    // One owner for all tokens of an instance: the tree's memory once it holds the first.
    if (values->tokenCount == 0 && tree != nullptr && !values->tokensInTree) {
        // A heap list can exist without a token in it, when an earlier append grew the list but
        // failed to copy the text. It is given back before the tree takes over, since the
        // destructor skips the list from then on.
        KrzFree(values->tokens);
        values->tokens = nullptr;
        values->tokenCapacity = 0;
        values->tokensInTree = true;
    }
    // Once the tokens are in the tree, each further append needs the tree too. In the opposite
    // case, when heap tokens came first, a tree passed later is ignored.
    if (values->tokensInTree && tree == nullptr) return false;
    if (values->tokenCount == values->tokenCapacity) {
        // Doubling beyond this point would overflow the int32 capacity. Capacities run 4, 8, 16
        // and so on.
        if (values->tokenCapacity > INT32_MAX / 2) return false;
        const std::int32_t capacity = values->tokenCapacity == 0 ? 4 : values->tokenCapacity * 2;
        const std::size_t bytes = sizeof(char*) * static_cast<std::size_t>(capacity);
        void* grown = nullptr;
        if (values->tokensInTree) {
            // The old list stays in the tree's memory unused: lists double, so that is less
            // than the list's own size in all.
            grown = tree->TakeTokenRoom(bytes, alignof(char*));
            if (grown != nullptr && values->tokenCount > 0)
                std::memcpy(grown, values->tokens, sizeof(char*) * static_cast<std::size_t>(values->tokenCount));
        } else {
            grown = KrzRealloc(values->tokens, bytes);
        }
        if (grown == nullptr) return false;
        values->tokens = static_cast<char**>(grown);
        // The child offsets run parallel to the tokens and must keep the same capacity, or
        // SetTokenChildOffset could write past their end.
        if (values->tokenOffsets != nullptr) {
            void* offsets = KrzRealloc(values->tokenOffsets, sizeof(std::int64_t) * static_cast<std::size_t>(capacity));
            // The larger token list is already in place, but the recorded capacity is still the
            // old one, so the next append simply repeats the growth of both lists.
            if (offsets == nullptr) return false;
            values->tokenOffsets = static_cast<std::int64_t*>(offsets);
            // The new part is cleared because realloc leaves it undefined, and 0 is what readers
            // take for no offset.
            for (std::int32_t i = values->tokenCapacity; i < capacity; ++i) values->tokenOffsets[i] = 0;
        }
        // Recorded last, when both lists really have this many entries.
        values->tokenCapacity = capacity;
    }
    char* copy = static_cast<char*>(values->tokensInTree ? tree->TakeTokenRoom(static_cast<std::size_t>(length) + 1, 1)
                                                         : KrzMalloc(static_cast<std::size_t>(length) + 1));
    // The list may have grown by now, which does no harm: the count has not moved, so no reader
    // sees the empty slot.
    if (copy == nullptr) return false;
    std::memcpy(copy, token, static_cast<std::size_t>(length));
    copy[length] = '\0';
    // Every escape begins with '&': tokens without one are left as they are.
    if (unescape && std::memchr(copy, '&', static_cast<std::size_t>(length)) != nullptr)
        for (const KrzAsciiEscape& entry : KrzAsciiEscapeTable) KrzDecodeEscape(copy, entry);
    values->tokens[values->tokenCount++] = copy;
    return true;
}

// Records where the child block of an appended token begins, which GetArray later uses to find an
// array's elements. The token must exist already, so AppendToken comes first.
bool KrzFieldInstance::SetTokenChildOffset(std::int32_t index, std::int64_t offset)
{
    if (values == nullptr || IsBinary() || index < 0 || index >= values->tokenCount) return false;
    if (values->tokenOffsets == nullptr) {
        // Allocated at the first offset set, since instances without arrays need none. It is sized
        // by capacity and not by count, so appends can go on until the token list itself grows.
        values->tokenOffsets = static_cast<std::int64_t*>(
            KrzCalloc(static_cast<std::size_t>(values->tokenCapacity), sizeof(std::int64_t)));
        if (values->tokenOffsets == nullptr) return false;
    }
    values->tokenOffsets[index] = offset;
    return true;
}

// A result of 0 stands for no offset recorded as well as for a bad index; GetArray then uses the
// offset of the whole field.
std::int64_t KrzFieldInstance::GetTokenChildOffset(std::int32_t index) const
{
    if (values == nullptr || values->tokenOffsets == nullptr || index < 0 || index >= values->tokenCount) return 0;
    return values->tokenOffsets[index];
}

namespace {

// The stride of a list of more values than the inline offsets hold, all of one fixed-size type
// (how older files store lists), checked in one pass; 0 for any other list.
std::int64_t UniformStride(std::int32_t count, std::int32_t length, const unsigned char* bytes)
{
    if (count <= KrzFieldValues::kInlineOffsets) return 0;
    // Reading the first byte relies on the caller having checked that count is at most length / 2,
    // which makes a list with this many values non-empty.
    const char code = static_cast<char>(bytes[0]);
    // The stride includes the type code in front of each value: a double takes 1 + 8 = 9 bytes.
    const std::int64_t stride = KrzFixedValueSize(code);
    // The bound is checked before the loop, so the loop can read a code at each stride without
    // testing the length again.
    if (stride == 0 || static_cast<std::int64_t>(count) * stride > length) return 0;
    std::int64_t at = 0;
    const std::int64_t end = static_cast<std::int64_t>(count) * stride;
    while (at < end && static_cast<char>(bytes[at]) == code) at += stride;
    // For 100 doubles the loop looks at bytes 0, 9, 18 and on to 891 and stops at 900, the end. A
    // different code at byte 450 stops it there, and the list is treated as mixed.
    return at == end ? stride : 0;
}

// KrzFixedValueSize of every byte, one load a value.
struct FixedSizeTable {
    // A 0 marks codes without a fixed size: texts, raw values and arrays, whose length is stored
    // with them, and also unknown codes.
    unsigned char size[256];
    constexpr FixedSizeTable() : size()
    {
        // The cast turns bytes above 127 into the same char values that the list walk compares,
        // while lookups go by the unsigned byte and so cannot use a negative index.
        for (int c = 0; c < 256; ++c) size[c] = static_cast<unsigned char>(KrzFixedValueSize(static_cast<char>(c)));
    }
};
constexpr FixedSizeTable kFixedSizes;

// Walks `count` values of the list: true when each has a known code and lies in the list. Where
// each payload starts goes to `offsets` as the walk reaches it.
bool WalkValues(std::int32_t count, std::int32_t length, const unsigned char* bytes, bool byteSwap,
                std::int32_t* offsets)
{
    // Kept in 64 bits because a stored 32-bit length added to it could exceed int32 before the
    // bounds check rejects it.
    std::int64_t offset = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        // Must come before the code is read: a list that ends before its declared count of values
        // has no byte here.
        if (offset >= length) return false;
        const char code = static_cast<char>(bytes[offset]);
        std::int64_t size = kFixedSizes.size[bytes[offset]];
        if (size == 0) {
            if (code == kKrzTypeRaw || code == kKrzTypeString) {
                if (offset + 5 > length) return false;
                // A value is its code byte, 4 length bytes and the content, so a 3-byte text takes
                // 5 + 3 = 8 bytes.
                size = 5 + static_cast<std::int64_t>(detail::KrzLoadUInt(bytes + offset + 1, 4, byteSwap));
            } else if (KrzIsArrayCode(code)) {
                // The whole header must be present before its length is read. That length sits at
                // byte 8 of the header, hence 9 bytes after the type code.
                if (offset + 1 + KrzFieldRecordLayout::kArrayHeaderSize > length) return false;
                size = 1 + KrzFieldRecordLayout::kArrayHeaderSize +
                       static_cast<std::int64_t>(detail::KrzLoadUInt(bytes + offset + 9, 4, byteSwap));
            } else {
                // Without knowing the size of an unknown code the walk cannot find the next value,
                // so the whole list is refused.
                return false;
            }
        }
        if (size > length - offset) return false;
        // The offset skips the type code, so getters find the payload here and the code one byte
        // before it. The cast cannot lose bits, as the offset is below the int32 length.
        offsets[i] = static_cast<std::int32_t>(offset + 1);
        offset += size;
    }
    // Bytes left over after the last value are accepted; just the declared values have to fit.
    return true;
}

} // namespace

// Tests whether a list can be kept without allocating an offsets array, and does the indexing on
// the way. Nothing in the instance changes: offsets and stride go to the caller, who passes them
// to AdoptIndexedValues on success. After false, the offsets may be partly written and must not be
// used.
bool KrzFieldInstance::IndexesInPlace(std::int32_t count, std::int32_t length, const unsigned char* bytes,
                                      bool byteSwap, std::int32_t (&offsets)[KrzFieldValues::kInlineOffsets],
                                      std::int32_t& stride)
{
    stride = 0;
    // A value takes at least a code and one more byte, so 10 bytes can hold no more than 5 values.
    if (bytes == nullptr || count < 0 || length < 0 || count > length / 2) return false;
    // More values than fit the inline array are accepted when one stride describes them all. A
    // long mixed list fails here and needs IndexBinaryValues, which can allocate.
    if (count > KrzFieldValues::kInlineOffsets) {
        stride = static_cast<std::int32_t>(UniformStride(count, length, bytes));
        return stride != 0;
    }
    return WalkValues(count, length, bytes, byteSwap, offsets);
}

// Takes over what a successful IndexesInPlace produced and repeats none of its checks. The
// instance must have a values object and no earlier list, since nothing old is freed or reset
// here. Ownership of the bytes is not touched either.
void KrzFieldInstance::AdoptIndexedValues(std::int32_t count, std::int32_t length, unsigned char* bytes,
                                          const std::int32_t (&offsets)[KrzFieldValues::kInlineOffsets],
                                          std::int32_t stride)
{
    KrzFieldValues& v = *values;
    v.binaryValues = bytes;
    v.valueListLength = length;
    v.valueStride = stride;
    // With a stride the offsets pointer stays as it was. It has to be null then, because
    // UniformRun takes a set pointer to mean a mixed list.
    if (stride == 0) {
        v.valueOffsets = v.inlineOffsets;
        // A stride of 0 implies that count fits the inline array, as longer lists pass
        // IndexesInPlace just with a stride.
        std::memcpy(v.inlineOffsets, offsets, sizeof(std::int32_t) * static_cast<std::size_t>(count));
    }
    v.binaryValueCount = count;
}

// Replaces the instance's value list. With owned set, the bytes belong to this object from the
// call on, even if indexing fails, so the caller must not free them afterwards. They must not be
// the list already owned here, as that one is freed first.
bool KrzFieldInstance::IndexBinaryValues(std::int32_t count, std::int32_t length, unsigned char* bytes, bool byteSwap,
                                         bool owned)
{
    if (values == nullptr) {
        // There is no object to hold the bytes, so the ownership passed in is settled at once.
        if (owned) KrzFree(bytes);
        return false;
    }
    KrzFieldValues& v = *values;
    if (v.ownsBinaryValues) KrzFree(v.binaryValues);
    if (v.valueOffsets != v.inlineOffsets) KrzFree(v.valueOffsets);
    v.valueOffsets = nullptr;
    v.valueStride = 0;
    v.binaryValues = bytes;
    v.ownsBinaryValues = owned;
    v.valueListLength = length;
    // Stays 0 on each failing path below, which hides the values of a list that was indexed in
    // part.
    v.binaryValueCount = 0;
    if (bytes == nullptr || count < 0 || length < 0) return false;
    // Each value takes at least two bytes, so the offsets array is never larger than the list.
    if (count > length / 2) return false;
    // A long list of one fixed-size type keeps no offsets: value i starts i strides in.
    if (const std::int64_t stride = UniformStride(count, length, bytes); stride != 0) {
        v.valueStride = static_cast<std::int32_t>(stride);
        v.binaryValueCount = count;
        return true;
    }
    if (count <= KrzFieldValues::kInlineOffsets) {
        v.valueOffsets = v.inlineOffsets;
    } else {
        v.valueOffsets = static_cast<std::int32_t*>(KrzCalloc(static_cast<std::size_t>(count), sizeof(std::int32_t)));
        if (v.valueOffsets == nullptr) return false;
    }
    // The offsets array is kept on failure; the next call or the destructor frees it.
    if (!WalkValues(count, length, bytes, byteSwap, v.valueOffsets)) return false;
    // Only a fully indexed list exposes values.
    v.binaryValueCount = count;
    return true;
}

// Returns the address just after the type code, so payload[-1] is the code of the value. The
// available count runs to the end of the list and not of the value, so getters of variable-length
// values must check the stored length against it. Null means a bad index or a text instance.
[[gnu::always_inline]] inline const unsigned char* KrzFieldInstance::Payload(std::int32_t index,
                                                                              std::int64_t& available) const
{
    available = 0;
    if (!IsBinary() || index < 0 || index >= values->binaryValueCount) return nullptr;
    const std::int64_t offset = values->ValueOffset(index);
    available = values->valueListLength - offset;
    return values->binaryValues + offset;
}

// The counterpart of Payload for text instances. Getters try Payload first and then this, and
// return their zero or empty result when both give null.
const char* KrzFieldInstance::Token(std::int32_t index) const
{
    if (values == nullptr || IsBinary() || index < 0 || index >= values->tokenCount) return nullptr;
    return values->tokens[index];
}

// Text carries no type codes, so a token such as *3 is reported as an array and anything else,
// numbers included, as a string. A bad index also gives 'S', so check the value count first.
char KrzFieldInstance::PeekType(std::int32_t index) const
{
    std::int64_t available = 0;
    if (const unsigned char* payload = Payload(index, available)) return static_cast<char>(payload[-1]);
    if (const char* token = Token(index)) return token[0] == '*' ? 'a' : 'S';
    return 'S';
}

// A binary value of another type gives 0. For text the first character is returned, which is 0 for
// an empty token.
char KrzFieldInstance::GetChar(std::int32_t index) const
{
    std::int64_t available = 0;
    if (const unsigned char* payload = Payload(index, available))
        return payload[-1] == kKrzTypeChar ? static_cast<char>(payload[0]) : 0;
    if (const char* token = Token(index)) return token[0];
    return 0;
}

// A binary text is copied to the scratch and lasts until the next decode, while a text token is
// returned as it lies. The result is never null: a wrong type, a bad length and a bad index all
// give an empty text. The outOfMemory flag tells a failed allocation from these.
const char* KrzFieldInstance::GetText(std::int32_t index, bool byteSwap, bool* outOfMemory)
{
    if (outOfMemory != nullptr) *outOfMemory = false;
    std::int64_t available = 0;
    if (const unsigned char* payload = Payload(index, available)) {
        if (payload[-1] != kKrzTypeString || available < 4) return "";
        const std::int64_t length = static_cast<std::int64_t>(detail::KrzLoadUInt(payload, 4, byteSwap));
        if (length == 0 || length > available - 4) return "";
        const char* stored = reinterpret_cast<const char*>(payload + 4);
        // One byte more than stored, for the terminator. The rebuilt form below fits as well,
        // since it replaces the two separator bytes with two colons.
        char* text = static_cast<char*>(values->NewTextScratch(length + 1));
        if (text == nullptr) {
            if (outOfMemory != nullptr) *outOfMemory = true;
            return "";
        }
        // A short text without a 0 byte (most are) is copied without the two library calls.
        if (detail::KrzCopyShortText(text, stored, static_cast<std::size_t>(length))) {
            text[length] = '\0';
            return text;
        }
        const char* nul = static_cast<const char*>(std::memchr(stored, 0, static_cast<std::size_t>(length)));
        if (nul == nullptr) {
            std::memcpy(text, stored, static_cast<std::size_t>(length));
            text[length] = '\0';
            return text;
        }
        const std::int64_t before = nul - stored;
        // The first test keeps the look at the next byte inside the stored text when the 0 is its
        // last byte.
        if (before + 1 < length && static_cast<unsigned char>(stored[before + 1]) == 0x01) {
            // Stored as class, 0x00 0x01, name: rebuilt as name::class.
            const char* after = stored + before + 2;
            const std::int64_t rest = length - before - 2;
            const char* afterEnd = static_cast<const char*>(std::memchr(after, 0, static_cast<std::size_t>(rest)));
            // A second 0 byte cuts the part after the separator. For ab, 0x00 0x01, xyz the length
            // is 7, before is 2 and rest is 3, so the result is xyz::ab with its terminator at
            // index 3 + 2 + 2 = 7, the last byte of the buffer.
            const std::int64_t afterLength = afterEnd != nullptr ? afterEnd - after : rest;
            std::memcpy(text, after, static_cast<std::size_t>(afterLength));
            std::memcpy(text + afterLength, "::", 2);
            std::memcpy(text + afterLength + 2, stored, static_cast<std::size_t>(before));
            text[afterLength + 2 + before] = '\0';
            return text;
        }
        // A 0 byte not followed by 0x01 ends the text, and whatever is stored behind it is
        // dropped.
        std::memcpy(text, stored, static_cast<std::size_t>(before));
        text[before] = '\0';
        return text;
    }
    if (const char* token = Token(index)) return token;
    return "";
}

// Gives the text without copying, by the same rules as GetText. False means that the text has to
// be rebuilt around its separator, which takes a buffer, so the caller must turn to GetText. True
// with an empty view covers empty, mistyped and missing values alike.
bool KrzFieldInstance::GetTextInPlace(std::int32_t index, bool byteSwap, std::string_view& text) const
{
    text = std::string_view();
    std::int64_t available = 0;
    if (const unsigned char* payload = Payload(index, available)) {
        if (payload[-1] != kKrzTypeString || available < 4) return true;
        const std::int64_t length = static_cast<std::int64_t>(detail::KrzLoadUInt(payload, 4, byteSwap));
        if (length == 0 || length > available - 4) return true;
        const char* stored = reinterpret_cast<const char*>(payload + 4);
        const char* nul = static_cast<const char*>(std::memchr(stored, 0, static_cast<std::size_t>(length)));
        if (nul == nullptr) {
            // The view points into the value list and has no terminator, so it must not be used as
            // a C string.
            text = std::string_view(stored, static_cast<std::size_t>(length));
            return true;
        }
        const std::int64_t before = nul - stored;
        if (before + 1 < length && static_cast<unsigned char>(stored[before + 1]) == 0x01) return false;
        text = std::string_view(stored, static_cast<std::size_t>(before));
        return true;
    }
    if (const char* token = Token(index)) text = std::string_view(token);
    return true;
}

namespace {

// Reads an unsigned integer of T's width, or 0 when fewer bytes remain in the list. The type code
// is not looked at, so the caller has to know that the value has this width.
template <typename T>
T LoadScalar(const unsigned char* payload, std::int64_t available, bool byteSwap)
{
    if (payload == nullptr || available < static_cast<std::int64_t>(sizeof(T))) return T{};
    return static_cast<T>(detail::KrzLoadUInt(payload, sizeof(T), byteSwap));
}

} // namespace

// A single byte has no order, so no byteSwap parameter is needed.
std::uint8_t KrzFieldInstance::GetInt8(std::int32_t index) const
{
    std::int64_t available = 0;
    if (const unsigned char* payload = Payload(index, available)) return LoadScalar<std::uint8_t>(payload, available, false);
    if (const char* token = Token(index)) return static_cast<std::uint8_t>(detail::KrzAsciiToLong32(token));
    return 0;
}

// Loaded unsigned and then cast, which keeps the bit pattern. A token is parsed at 32 bits and cut
// to 16, so 70000 becomes 70000 - 65536 = 4464.
std::int16_t KrzFieldInstance::GetInt16(std::int32_t index, bool byteSwap) const
{
    std::int64_t available = 0;
    if (const unsigned char* payload = Payload(index, available))
        return static_cast<std::int16_t>(LoadScalar<std::uint16_t>(payload, available, byteSwap));
    if (const char* token = Token(index)) return static_cast<std::int16_t>(detail::KrzAsciiToLong32(token));
    return 0;
}

std::uint16_t KrzFieldInstance::GetUInt16(std::int32_t index, bool byteSwap) const
{
    std::int64_t available = 0;
    if (const unsigned char* payload = Payload(index, available)) return LoadScalar<std::uint16_t>(payload, available, byteSwap);
    if (const char* token = Token(index)) return static_cast<std::uint16_t>(detail::KrzAsciiToULong32(token));
    return 0;
}

// Handles text alone and gives 0 for a binary list. The unsigned parser's 32 bits are taken as
// signed, so a result of 4294967295 becomes -1.
std::int32_t KrzFieldInstance::TokenInt32(std::int32_t index) const
{
    if (const char* token = Token(index)) return static_cast<std::int32_t>(detail::KrzAsciiToULong32(token));
    return 0;
}

std::uint32_t KrzFieldInstance::GetUInt32(std::int32_t index, bool byteSwap) const
{
    std::int64_t available = 0;
    if (const unsigned char* payload = Payload(index, available)) return LoadScalar<std::uint32_t>(payload, available, byteSwap);
    if (const char* token = Token(index)) return static_cast<std::uint32_t>(detail::KrzAsciiToULong32(token));
    return 0;
}

std::int64_t KrzFieldInstance::TokenInt64(std::int32_t index) const
{
    if (const char* token = Token(index)) return detail::KrzAsciiToInt64(token);
    return 0;
}

std::uint64_t KrzFieldInstance::GetUInt64(std::int32_t index, bool byteSwap) const
{
    std::int64_t available = 0;
    if (const unsigned char* payload = Payload(index, available)) return LoadScalar<std::uint64_t>(payload, available, byteSwap);
    if (const char* token = Token(index)) return detail::KrzAsciiToUInt64(token);
    return 0;
}

// Handles text alone. The parsed double is narrowed first, so the flush applies to the float.
float KrzFieldInstance::TokenFloat(std::int32_t index) const
{
    if (const char* token = Token(index))
        return detail::KrzFlushSmall(static_cast<float>(detail::KrzAsciiToDouble(token)));
    return 0.0f;
}

double KrzFieldInstance::TokenDouble(std::int32_t index) const
{
    if (const char* token = Token(index)) return detail::KrzFlushSmall(detail::KrzAsciiToDouble(token));
    return 0.0;
}

namespace {

// Value `index` of a binary list as a scalar of the given code and width; false when the index is
// out of range, the code is another or the payload is cut.
template <int Width>
bool LoadRunValue(const KrzFieldValues& v, std::int32_t index, char code, bool byteSwap, std::uint64_t& bits)
{
    // Leaves bits unwritten when it returns false, so callers look at them on success alone.
    if (index < 0 || index >= v.binaryValueCount) return false;
    const std::int64_t offset = v.ValueOffset(index);
    // The code lies one byte before the payload. Both tests must pass before the load, which reads
    // Width bytes.
    if (static_cast<char>(v.binaryValues[offset - 1]) != code || v.valueListLength - offset < Width) return false;
    bits = detail::KrzLoadUInt(v.binaryValues + offset, Width, byteSwap);
    return true;
}

// The payload of values first .. first + n - 1 when they all lie in a list of `code` values
// alone (kept by stride), else null: such a run is read straight through.
template <int Width>
const unsigned char* UniformRun(const KrzFieldValues& v, std::int32_t first, std::int32_t n, char code)
{
    // The stride is the width plus the code byte, 9 for 8-byte values. Checking the first code is
    // enough because UniformStride has already compared all of them. Subtracting n from the count
    // avoids the overflow that first + n could cause.
    if (v.valueOffsets != nullptr || v.valueStride != Width + 1 || v.binaryValues == nullptr ||
        static_cast<char>(v.binaryValues[0]) != code || first < 0 || n < 0 || first > v.binaryValueCount - n) {
        return nullptr;
    }
    return v.binaryValues + v.ValueOffset(first);
}

} // namespace

// Reads n values in a row into out, which must have room for all of them. A uniform list is read
// at a fixed step, a mixed one value by value, and whatever is not a stored double goes through
// GetDouble, as do indexes out of range.
void KrzFieldInstance::GetDoubles(std::int32_t first, std::int32_t n, bool byteSwap, double* out) const
{
    if (out == nullptr) return;
    if (!IsBinary()) {
        for (std::int32_t i = 0; i < n; ++i) out[i] = GetDouble(first + i, byteSwap);
        return;
    }
    if (const unsigned char* run = UniformRun<8>(*values, first, n, kKrzTypeDouble)) {
        // Each step of 9 passes the 8 payload bytes and the code of the next value, so value i
        // lies at run + 9 * i.
        for (std::int32_t i = 0; i < n; ++i, run += 9)
            out[i] = detail::KrzFlushSmall(std::bit_cast<double>(detail::KrzLoadUInt(run, 8, byteSwap)));
        return;
    }
    for (std::int32_t i = 0; i < n; ++i) {
        std::uint64_t bits = 0;
        // Doubles take the direct path; a float or anything else the single getter's.
        out[i] = LoadRunValue<8>(*values, first + i, kKrzTypeDouble, byteSwap, bits)
                     ? detail::KrzFlushSmall(std::bit_cast<double>(bits))
                     : GetDouble(first + i, byteSwap);
    }
}

// Works like GetDoubles for 4-byte floats, with GetFloat for values of other types.
void KrzFieldInstance::GetFloats(std::int32_t first, std::int32_t n, bool byteSwap, float* out) const
{
    if (out == nullptr) return;
    if (!IsBinary()) {
        for (std::int32_t i = 0; i < n; ++i) out[i] = GetFloat(first + i, byteSwap);
        return;
    }
    if (const unsigned char* run = UniformRun<4>(*values, first, n, kKrzTypeFloat)) {
        // The step is 4 payload bytes plus one code byte.
        for (std::int32_t i = 0; i < n; ++i, run += 5)
            out[i] = detail::KrzFlushSmall(
                std::bit_cast<float>(static_cast<std::uint32_t>(detail::KrzLoadUInt(run, 4, byteSwap))));
        return;
    }
    for (std::int32_t i = 0; i < n; ++i) {
        std::uint64_t bits = 0;
        out[i] = LoadRunValue<4>(*values, first + i, kKrzTypeFloat, byteSwap, bits)
                     ? detail::KrzFlushSmall(std::bit_cast<float>(static_cast<std::uint32_t>(bits)))
                     : GetFloat(first + i, byteSwap);
    }
}

// Follows the same three paths as GetFloats, but integers need no flushing of small values.
void KrzFieldInstance::GetInt32s(std::int32_t first, std::int32_t n, bool byteSwap, std::int32_t* out) const
{
    if (out == nullptr) return;
    if (!IsBinary()) {
        for (std::int32_t i = 0; i < n; ++i) out[i] = GetInt32(first + i, byteSwap);
        return;
    }
    if (const unsigned char* run = UniformRun<4>(*values, first, n, kKrzTypeInt32)) {
        for (std::int32_t i = 0; i < n; ++i, run += 5)
            out[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(detail::KrzLoadUInt(run, 4, byteSwap)));
        return;
    }
    // Reached for mixed or short lists and for a range that leaves the list; each value is checked
    // on its own, so one odd value does not spoil the rest.
    for (std::int32_t i = 0; i < n; ++i) {
        std::uint64_t bits = 0;
        out[i] = LoadRunValue<4>(*values, first + i, kKrzTypeInt32, byteSwap, bits)
                     ? static_cast<std::int32_t>(static_cast<std::uint32_t>(bits))
                     : GetInt32(first + i, byteSwap);
    }
}

// Binary data is returned where it lies in the list, without a copy, while a base64 token is
// decoded into the scratch and lasts until the next decode. Null with length 0 means nothing
// usable; outOfMemory is set just when the scratch could not be allocated.
const void* KrzFieldInstance::GetRaw(std::int32_t index, bool byteSwap, std::int32_t& length, bool* outOfMemory)
{
    length = 0;
    if (outOfMemory != nullptr) *outOfMemory = false;
    std::int64_t available = 0;
    if (const unsigned char* payload = Payload(index, available)) {
        if (available < 4) return nullptr;
        const std::int64_t stored = static_cast<std::int64_t>(detail::KrzLoadUInt(payload, 4, byteSwap));
        // Anything that passes is no longer than the list, so the cast to int32 below keeps its
        // value.
        if (stored <= 0 || stored > available - 4) return nullptr;
        length = static_cast<std::int32_t>(stored);
        return payload + 4;
    }
    // The text encoding holds raw values as base64 tokens.
    const char* token = Token(index);
    if (token == nullptr) return nullptr;
    const std::size_t textLength = std::strlen(token);
    // The upper limit keeps textLength * 3 within int32, so the capacity below can be an int.
    if (textLength == 0 || textLength > static_cast<std::size_t>(INT32_MAX / 3)) return nullptr;
    // Four base64 characters carry three bytes, and 3 more leave room for a rounded-down quotient:
    // 8 characters give 6 + 3 = 9.
    const int capacity = static_cast<int>(textLength * 3 / 4 + 3);
    void* bytes = values->NewScratch(capacity);
    if (bytes == nullptr) {
        if (outOfMemory != nullptr) *outOfMemory = true;
        return nullptr;
    }
    const int decoded = KrzBase64().DecodeString(token, bytes, capacity);
    if (decoded <= 0) {
        // Nothing is returned from this buffer, so it is given back now and not held until the
        // next decode.
        values->FreeScratch();
        return nullptr;
    }
    length = decoded;
    return bytes;
}

// Returns an array from either encoding; conversion matters for text alone. T must match the
// stored elements, as the array's type code is not compared. The result starts as empty and
// malformed, and malformed is cleared just for a decoded array or one that validly holds no
// elements.
template <typename T>
KrzFieldArray<T> KrzFieldInstance::GetArray(std::int32_t index, bool byteSwap, KrzFieldTree* tree, int conversion)
{
    // Gives failed and empty results a real address, so elements is never null even when count is
    // 0.
    static const T kEmpty[1] = {};
    KrzFieldArray<T> result{0, kEmpty, true};
    if (values == nullptr) return result;
    if (IsBinary()) {
        std::int32_t count = 0;
        void* elements = nullptr;
        // Bool elements are normalised in place, so they always take a copy.
        constexpr bool borrow = !std::is_same_v<T, bool>;
        // The malformed flag is written straight into the result, so an empty array returns here
        // with count 0 and the flag cleared.
        if (!values->DecodeBinaryArray(index, sizeof(T), byteSwap, count, elements, result.malformed, borrow, tree))
            return result;
        if constexpr (std::is_same_v<T, bool>) {
            // Any stored byte other than 0 reads as true; a bool never holds another value.
            auto* bytes = static_cast<unsigned char*>(elements);
            for (std::int32_t i = 0; i < count; ++i) bytes[i] = bytes[i] != 0 ? 1 : 0;
        }
        result.count = count;
        result.elements = static_cast<const T*>(elements);
        return result;
    }
    // Text encoding: "*N" and a child block of one field holding exactly N values.
    const char* token = Token(index);
    // The elements of a text array are not in the token but in a child block, which can be read
    // just through the tree's channel.
    if (token == nullptr || token[0] != '*' || tree == nullptr) return result;
    char* end = nullptr;
    const long declared = std::strtol(token + 1, &end, 10);
    // A token of *0 is complete by itself, and no child block is looked for. The test of end tells
    // it from a token without digits, for which strtol also returns 0.
    if (end != token + 1 && declared == 0) {
        result.malformed = false;
        return result;
    }
    if (end == token + 1 || declared < 0 || declared > KrzFieldRecordLayout::kMaxArrayElements) return result;
    // The block right after this array token; a file read without one falls back to the field's.
    const std::int64_t tokenBlock = GetTokenChildOffset(index);
    // A local tree parses just the child block. Its tokens vanish when this function returns, so
    // they have to be converted before that.
    KrzFieldTree arrayTree(tree->GetChannel(), tokenBlock != 0 ? tokenBlock : GetChildOffset(), false, false,
                           tree->GetHeaderWidth());
    arrayTree.UseLineBufferSpare(tree->GetLineBufferSpare());
    if (!arrayTree.Parse() || arrayTree.GetFieldCount() != 1) return result;
    KrzFieldList* list = arrayTree.GetFieldList(0);
    if (list == nullptr || list->GetInstanceCount() != 1) return result;
    KrzFieldInstance* elementsInstance = list->GetInstance(0);
    // A block with more or fewer values than declared is refused as a whole, not cut or padded.
    if (elementsInstance->GetValueCount() != declared) return result;
    // Every element is converted into place: no need to clear the block first.
    T* elements = static_cast<T*>(
        values->NewScratch(static_cast<std::int64_t>(declared) * static_cast<std::int64_t>(sizeof(T)), false));
    // The block is scratch of this instance and not of the local tree, so the elements outlive the
    // parsing.
    if (elements == nullptr) return result;
    for (long i = 0; i < declared; ++i)
        elements[i] = ConvertToken<T>(elementsInstance->Token(static_cast<std::int32_t>(i)), conversion);
    result.count = static_cast<std::int32_t>(declared);
    result.elements = elements;
    result.malformed = false;
    return result;
}

// The text conversion parses at 32 bits and keeps the low 8. As with the other array getters, the
// elements may lie in the scratch, so copy them before decoding another value of this instance.
KrzFieldArray<std::int8_t> KrzFieldInstance::GetInt8Array(std::int32_t index, bool byteSwap, KrzFieldTree* tree)
{
    return GetArray<std::int8_t>(index, byteSwap, tree, kConvInt);
}

// Uses the signed parser like GetInt8, so a token of -1 reads as 255.
KrzFieldArray<std::uint8_t> KrzFieldInstance::GetUInt8Array(std::int32_t index, bool byteSwap, KrzFieldTree* tree)
{
    return GetArray<std::uint8_t>(index, byteSwap, tree, kConvInt);
}

KrzFieldArray<std::int16_t> KrzFieldInstance::GetInt16Array(std::int32_t index, bool byteSwap, KrzFieldTree* tree)
{
    return GetArray<std::int16_t>(index, byteSwap, tree, kConvLong);
}

KrzFieldArray<std::uint16_t> KrzFieldInstance::GetUInt16Array(std::int32_t index, bool byteSwap, KrzFieldTree* tree)
{
    return GetArray<std::uint16_t>(index, byteSwap, tree, kConvULong);
}

// Uses the unsigned parser and takes its bits as signed, which matches what TokenInt32 does for a
// single value.
KrzFieldArray<std::int32_t> KrzFieldInstance::GetInt32Array(std::int32_t index, bool byteSwap, KrzFieldTree* tree)
{
    return GetArray<std::int32_t>(index, byteSwap, tree, kConvULong);
}

KrzFieldArray<std::uint32_t> KrzFieldInstance::GetUInt32Array(std::int32_t index, bool byteSwap, KrzFieldTree* tree)
{
    return GetArray<std::uint32_t>(index, byteSwap, tree, kConvULong);
}

KrzFieldArray<std::int64_t> KrzFieldInstance::GetInt64Array(std::int32_t index, bool byteSwap, KrzFieldTree* tree)
{
    return GetArray<std::int64_t>(index, byteSwap, tree, kConvInt64);
}

KrzFieldArray<std::uint64_t> KrzFieldInstance::GetUInt64Array(std::int32_t index, bool byteSwap, KrzFieldTree* tree)
{
    return GetArray<std::uint64_t>(index, byteSwap, tree, kConvUInt64);
}

KrzFieldArray<float> KrzFieldInstance::GetFloatArray(std::int32_t index, bool byteSwap, KrzFieldTree* tree)
{
    return GetArray<float>(index, byteSwap, tree, kConvFloat);
}

KrzFieldArray<double> KrzFieldInstance::GetDoubleArray(std::int32_t index, bool byteSwap, KrzFieldTree* tree)
{
    return GetArray<double>(index, byteSwap, tree, kConvDouble);
}

// Both encodings end in clean booleans: a text element is compared with 0, and binary bytes are
// rewritten to 0 or 1 in a copy.
KrzFieldArray<bool> KrzFieldInstance::GetBoolArray(std::int32_t index, bool byteSwap, KrzFieldTree* tree)
{
    return GetArray<bool>(index, byteSwap, tree, kConvBool);
}

} // namespace krzsdk
