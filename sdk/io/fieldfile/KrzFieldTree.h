// One block of a native scene file while it is read. KrzFieldTree groups the block's fields by name
// (case-insensitive, sorted), each name with its instances in file order; a KrzFieldInstance holds
// its value list, indexed but not decoded, and the offset of its child block. A binary parse
// checks each record in full but makes most instances only when they are first asked for. Parsing checks every
// end offset, count and length against the bytes that hold it: a malformed block fails the parse
// and never reads or allocates past what the file holds. Values are decoded on request (the
// getters of KrzFieldInstance); a failed decode gives the neutral result.
#pragma once

#include "foundation/KrzArray.h"
#include "io/fieldfile/KrzFieldRecord.h"
#include "io/fieldfile/KrzLineBufferSpare.h"
#include "io/fieldfile/detail/KrzByteOrder.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace krzsdk {

namespace detail {

// A binary exponent below -125 (-1021): magnitudes under 2^-125 (2^-1021), compared directly
// (logb costs a call per value); zero keeps its sign, NaN and infinities stay.
inline float KrzFlushSmall(float value)
{
    if (value != 0.0f && std::fabs(value) < 0x1p-125f) return 0.0f;
    return value;
}

inline double KrzFlushSmall(double value)
{
    if (value != 0.0 && std::fabs(value) < 0x1p-1021) return 0.0;
    return value;
}

} // namespace detail

class KrzString;
class KrzTokenStream;
class KrzFieldTree;
namespace detail {
class KrzFieldNameIndex;
}

// Result of an array getter: the element count and the elements. On failure the count is 0 and the
// pointer is a static empty area (never null); `malformed` then tells a value that cannot be
// decoded (a corrupted file) from an array stored with no elements. The elements live in the
// instance's scratch buffer or (raw, host order, aligned) in its value list, at least until its
// next decode or the end of the tree; they are never to be written.
template <typename T>
struct KrzFieldArray {
    std::int32_t count;
    const T* elements;
    bool malformed;
};

// The values of one field instance: ASCII tokens, or the binary value list with its value offsets.
class KrzFieldValues {
public:
    KrzFieldValues() noexcept = default;
    ~KrzFieldValues();
    KrzFieldValues(const KrzFieldValues&) = delete;
    KrzFieldValues& operator=(const KrzFieldValues&) = delete;

    // Decodes binary array value `index` into the scratch buffer (elements of elementSize bytes, in
    // host order); false with count 0 when there are no elements, `malformed` set when the value
    // cannot be decoded. With `borrow`, raw elements already in host order and aligned are not
    // copied: `elements` then points into the value list.
    // `tree`, when given, may hold a large decoded array in its own memory (see
    // KrzFieldTree::TakeDecodeBlock).
    bool DecodeBinaryArray(std::int32_t index, int elementSize, bool byteSwap, std::int32_t& count, void*& elements,
                           bool& malformed, bool borrow = false, KrzFieldTree* tree = nullptr);
    // Inflates `length` bytes into a new scratch buffer of decodedSize bytes; null unless the stream
    // ends, every compressed byte is consumed and the output fits. With swapElementSize 2, 4 or 8 the
    // bytes of each element of that size are reversed as they arrive (decodedSize a multiple of it).
    void* InflateArray(const void* data, std::int64_t length, std::int64_t decodedSize, KrzFieldTree* tree = nullptr,
                       int swapElementSize = 0);

    // Frees the previous scratch buffer and allocates a new one of `size` bytes, zero-filled unless
    // the caller overwrites all of it; a block the caller overwrites may come from `tree`.
    void* NewScratch(std::int64_t size, bool zeroed = true, KrzFieldTree* tree = nullptr);
    // A scratch buffer of `size` bytes for a decoded text (not zero-filled), from the tree's
    // memory the first time; null when memory runs out.
    void* NewTextScratch(std::int64_t size);
    void FreeScratch();

    std::int32_t tokenCount = 0;
    std::int32_t tokenCapacity = 0;
    char** tokens = nullptr;
    // Text: the block that follows each token (an array's elements), 0 for none; null until one
    // is set.
    std::int64_t* tokenOffsets = nullptr;
    // Lists of up to this many values keep their offsets inline (most records hold a few values).
    static constexpr std::int32_t kInlineOffsets = 8;

    unsigned char* binaryValues = nullptr;
    std::int32_t binaryValueCount = 0;
    std::int32_t valueStride = 0;
    // The inline offsets or a block of their own; null for a list of one fixed-size type longer
    // than the inline offsets (the runs of single values), whose offsets follow from valueStride.
    std::int32_t* valueOffsets = nullptr;
    // Where the payload of value `index` (in range) starts in the list.
    std::int32_t ValueOffset(std::int32_t index) const
    {
        return valueOffsets != nullptr ? valueOffsets[index] : 1 + index * valueStride;
    }
    std::int32_t inlineOffsets[kInlineOffsets] = {};
    std::int32_t valueListLength = 0;
    bool ownsBinaryValues = false;
    // The scratch buffer lives in the tree's memory (not freed here); one such buffer per values.
    bool scratchInTree = false;
    bool treeScratchTaken = false;
    // The tokens and their list live in the tree's memory (not freed here).
    bool tokensInTree = false;
    std::int64_t childOffset = 0;
    // End offset of the record: a child block must end by it.
    std::int64_t recordEnd = 0;
    void* scratch = nullptr;
    // The tree that parsed the values, whose memory a decoded text may take; null for values of
    // no tree.
    KrzFieldTree* tree = nullptr;
};

// One occurrence of a field.
class KrzFieldInstance {
public:
    KrzFieldInstance() noexcept = default;
    ~KrzFieldInstance();
    KrzFieldInstance(const KrzFieldInstance&) = delete;
    KrzFieldInstance& operator=(const KrzFieldInstance&) = delete;

    // Binary instances count their indexed values, ASCII ones their tokens.
    std::int32_t GetValueCount() const;
    bool IsBinary() const { return values != nullptr && values->binaryValues != nullptr; }
    std::int64_t GetChildOffset() const { return values != nullptr ? values->childOffset : 0; }
    void SetChildOffset(std::int64_t offset);
    std::int64_t GetRecordEnd() const { return values != nullptr ? values->recordEnd : 0; }
    void SetRecordEnd(std::int64_t offset);
    // ASCII: appends a copy of the token; nothing on a binary instance. False when copying fails.
    bool AppendToken(const char* token);
    // The same for `length` bytes, which need not be NUL-terminated; the copy's text ends at its
    // first NUL. When `unescape` is set the three escapes of the text encoding are undone in it.
    // With `tree` (the tree that holds the instance) the copy and the token list live in the
    // tree's memory; an instance that took a token so takes further ones only so.
    bool AppendToken(const char* token, std::int64_t length, bool unescape, KrzFieldTree* tree = nullptr);
    // Text: the block that directly follows token `index` (each array value of a field has its
    // own); 0 when none was recorded.
    bool SetTokenChildOffset(std::int32_t index, std::int64_t offset);
    std::int64_t GetTokenChildOffset(std::int32_t index) const;
    // Takes `length` bytes of a binary value list holding `count` values and records where each
    // value's payload starts. Fails on an unknown type code or a value running past the list; the
    // bytes are kept either way (freed with the instance when `owned`).
    bool IndexBinaryValues(std::int32_t count, std::int32_t length, unsigned char* bytes, bool byteSwap, bool owned);
    // Whether IndexBinaryValues of such a list succeeds without allocating; where it would put
    // the offsets of the values, or (stride not 0) the stride of a list of one fixed-size type.
    static bool IndexesInPlace(std::int32_t count, std::int32_t length, const unsigned char* bytes, bool byteSwap,
                               std::int32_t (&offsets)[KrzFieldValues::kInlineOffsets], std::int32_t& stride);
    // What IndexBinaryValues leaves in fresh values for such a list (not owned), from what
    // IndexesInPlace found.
    void AdoptIndexedValues(std::int32_t count, std::int32_t length, unsigned char* bytes,
                            const std::int32_t (&offsets)[KrzFieldValues::kInlineOffsets], std::int32_t stride);

    // --- Value getters; an index outside the values gives the neutral result -------------------
    char PeekType(std::int32_t index) const;
    char GetChar(std::int32_t index) const;
    // Valid until the next text or array decode of this instance. When the text cannot be decoded
    // for lack of memory the result is "" and *outOfMemory (when given) is set, so that an empty
    // text is never mistaken for a stored one.
    const char* GetText(std::int32_t index, bool byteSwap, bool* outOfMemory = nullptr);
    // The text GetText gives, where it lies (no copy, not NUL-terminated): in the value list or
    // the token, valid as long as the instance. False for a text stored as class and name, which
    // only GetText rebuilds; an index outside the values or a value that is no text gives "".
    bool GetTextInPlace(std::int32_t index, bool byteSwap, std::string_view& text) const;
    std::uint8_t GetInt8(std::int32_t index) const;
    std::int16_t GetInt16(std::int32_t index, bool byteSwap) const;
    std::uint16_t GetUInt16(std::int32_t index, bool byteSwap) const;
    // The binary values of these four are read inline.
    std::int32_t GetInt32(std::int32_t index, bool byteSwap) const
    {
        return IsBinary() ? static_cast<std::int32_t>(BinaryScalar<std::uint32_t>(index, byteSwap)) : TokenInt32(index);
    }
    std::uint32_t GetUInt32(std::int32_t index, bool byteSwap) const;
    std::int64_t GetInt64(std::int32_t index, bool byteSwap) const
    {
        return IsBinary() ? static_cast<std::int64_t>(BinaryScalar<std::uint64_t>(index, byteSwap)) : TokenInt64(index);
    }
    std::uint64_t GetUInt64(std::int32_t index, bool byteSwap) const;
    // A float or double value, in either width; 0 for any other code.
    float GetFloat(std::int32_t index, bool byteSwap) const
    {
        return IsBinary() ? BinaryReal<float>(index, byteSwap) : TokenFloat(index);
    }
    double GetDouble(std::int32_t index, bool byteSwap) const
    {
        return IsBinary() ? BinaryReal<double>(index, byteSwap) : TokenDouble(index);
    }
    // Values first .. first + n - 1 into `out`, each as the single getter of its type gives it
    // (a run of single values read in one call).
    void GetDoubles(std::int32_t first, std::int32_t n, bool byteSwap, double* out) const;
    void GetFloats(std::int32_t first, std::int32_t n, bool byteSwap, float* out) const;
    void GetInt32s(std::int32_t first, std::int32_t n, bool byteSwap, std::int32_t* out) const;
    // Binary: points into the value list itself. Null when empty; *outOfMemory as for GetText.
    const void* GetRaw(std::int32_t index, bool byteSwap, std::int32_t& length, bool* outOfMemory = nullptr);

    KrzFieldArray<std::int8_t> GetInt8Array(std::int32_t index, bool byteSwap, KrzFieldTree* tree);
    KrzFieldArray<std::uint8_t> GetUInt8Array(std::int32_t index, bool byteSwap, KrzFieldTree* tree);
    KrzFieldArray<std::int16_t> GetInt16Array(std::int32_t index, bool byteSwap, KrzFieldTree* tree);
    KrzFieldArray<std::uint16_t> GetUInt16Array(std::int32_t index, bool byteSwap, KrzFieldTree* tree);
    KrzFieldArray<std::int32_t> GetInt32Array(std::int32_t index, bool byteSwap, KrzFieldTree* tree);
    KrzFieldArray<std::uint32_t> GetUInt32Array(std::int32_t index, bool byteSwap, KrzFieldTree* tree);
    KrzFieldArray<std::int64_t> GetInt64Array(std::int32_t index, bool byteSwap, KrzFieldTree* tree);
    KrzFieldArray<std::uint64_t> GetUInt64Array(std::int32_t index, bool byteSwap, KrzFieldTree* tree);
    KrzFieldArray<float> GetFloatArray(std::int32_t index, bool byteSwap, KrzFieldTree* tree);
    KrzFieldArray<double> GetDoubleArray(std::int32_t index, bool byteSwap, KrzFieldTree* tree);
    KrzFieldArray<bool> GetBoolArray(std::int32_t index, bool byteSwap, KrzFieldTree* tree);

    // Index of the next value to read, moved by the typed reads.
    std::int32_t valueCursor = 0;
    // The instance's own values (embeddedValues for instances a tree parses), or a block from
    // detail::KrzIONew that the instance destroys.
    KrzFieldValues* values = nullptr;
    KrzFieldValues embeddedValues;

private:
    // Payload of binary value `index` and the bytes from it to the end of the list; null when the
    // instance is not binary or the index is out of range.
    const unsigned char* Payload(std::int32_t index, std::int64_t& available) const;
    const char* Token(std::int32_t index) const;
    // Binary value `index` as an unsigned scalar of T's width (whatever its code); 0 when the index
    // is out of range or the payload is cut.
    template <typename T>
    T BinaryScalar(std::int32_t index, bool byteSwap) const
    {
        if (index < 0 || index >= values->binaryValueCount) return T{};
        const std::int64_t offset = values->ValueOffset(index);
        if (values->valueListLength - offset < static_cast<std::int64_t>(sizeof(T))) return T{};
        return static_cast<T>(detail::KrzLoadUInt(values->binaryValues + offset, sizeof(T), byteSwap));
    }
    // The code of binary value `index`; 0 out of range.
    char BinaryCode(std::int32_t index) const
    {
        if (index < 0 || index >= values->binaryValueCount) return 0;
        return static_cast<char>(values->binaryValues[values->ValueOffset(index) - 1]);
    }
    // Binary value `index` stored as a float or a double, as a T; 0 for any other code.
    template <typename T>
    T BinaryReal(std::int32_t index, bool byteSwap) const
    {
        const char code = BinaryCode(index);
        if (code == kKrzTypeDouble) {
            const auto bits = BinaryScalar<std::uint64_t>(index, byteSwap);
            return detail::KrzFlushSmall(static_cast<T>(std::bit_cast<double>(bits)));
        }
        if (code == kKrzTypeFloat) {
            const auto bits = BinaryScalar<std::uint32_t>(index, byteSwap);
            return detail::KrzFlushSmall(static_cast<T>(std::bit_cast<float>(bits)));
        }
        return T{};
    }
    // The getters of text instances.
    std::int32_t TokenInt32(std::int32_t index) const;
    std::int64_t TokenInt64(std::int32_t index) const;
    float TokenFloat(std::int32_t index) const;
    double TokenDouble(std::int32_t index) const;
    template <typename T>
    KrzFieldArray<T> GetArray(std::int32_t index, bool byteSwap, KrzFieldTree* tree, int conversion);
};

// All instances of one field name in a block, in file order.
class KrzFieldList {
public:
    KrzFieldList() noexcept = default;
    ~KrzFieldList();
    KrzFieldList(const KrzFieldList&) = delete;
    KrzFieldList& operator=(const KrzFieldList&) = delete;

    // Appends an instance with empty values; its index, or -1 when allocation fails.
    std::int32_t AddInstance();
    // A binary record whose value list is known to index without allocating or failing: what its
    // instance is made of when it is first asked for.
    struct PendingRecord {
        unsigned char* bytes;
        std::int64_t recordEnd;
        std::int64_t childOffset;  // 0 for none
        KrzFieldTree* tree;
        std::int32_t valueCount;   // 0: no value list
        std::int32_t length;
        std::int32_t stride;       // as IndexesInPlace found them
        std::int32_t offsets[KrzFieldValues::kInlineOffsets];
    };
    // AddInstance in two steps, for the binary parse: room for the next instance (null when
    // allocation fails, as AddInstance fails), then either an instance made there at once, or
    // the PendingRecord written there, from which the instance is made on first request and kept.
    void* TakeRoom();
    KrzFieldInstance* AddInstanceAt(void* room);
    void AddPendingAt(void* room);
    std::int32_t GetInstanceCount() const { return mInstanceCount; }
    KrzFieldInstance* GetNewestInstance() const;
    KrzFieldInstance* GetInstance(std::int32_t index) const
    {
        if (index < 0 || index >= mInstanceCount) return nullptr;
        const std::uintptr_t slot = mInstances[index];
        if ((slot & kPending) != 0) return MakePending(index);
        return reinterpret_cast<KrzFieldInstance*>(slot);
    }
    void SetReadInstance(std::int32_t index) { mReadInstance = index; }
    void NextReadInstance() { ++mReadInstance; }
    std::int32_t GetReadInstanceIndex() const { return mReadInstance; }
    // Null out of range, including past the last instance.
    KrzFieldInstance* GetReadInstance() const { return GetInstance(mReadInstance); }
    void ResetInstances();

private:
    // The first instance lives in the list itself (most names of a block occur once); the others
    // in chunks of doubling size that never move, so that a list of n instances allocates
    // O(log n) times.
    struct Chunk;
    // Marks the room of an instance not made yet, which holds its PendingRecord.
    static constexpr std::uintptr_t kPending = 1;
    KrzFieldInstance* MakePending(std::int32_t index) const;

    std::int32_t mInstanceCount = 0;
    std::int32_t mCapacity = 0;
    // The instances, or (kPending set) the room of one not made yet; &mFirstPointer while the
    // capacity is 1.
    std::uintptr_t* mInstances = nullptr;
    std::int32_t mNewestInstance = -1;
    std::int32_t mReadInstance = 0;
    Chunk* mChunks = nullptr;  // the newest first
    std::uintptr_t mFirstPointer = 0;
    alignas(KrzFieldInstance) unsigned char mFirst[sizeof(KrzFieldInstance)];
};

class KrzFieldTree {
public:
    // Extents above this are read with one allocation per value list instead of one buffer.
    static constexpr std::int64_t kMaxBlockBuffer = 262144000;
    static constexpr std::int64_t kAsciiLineBufferSize = 10240;

    // headerWidth 0: three 32-bit header words, 1: three 64-bit words. A binary tree given carve
    // memory takes its value lists from it (not owned); otherwise it owns the buffer it allocates.
    KrzFieldTree(KrzTokenStream* channel, std::int64_t startOffset, bool binary, bool byteSwap, int headerWidth,
                 unsigned char* carveMemory = nullptr) noexcept;
    ~KrzFieldTree();
    KrzFieldTree(const KrzFieldTree&) = delete;
    KrzFieldTree& operator=(const KrzFieldTree&) = delete;

    // False when the block is malformed (the fields parsed so far stay) or the encoding has no
    // parser; true with an empty tree when the channel is not open.
    bool Parse();
    // Whether the last parse stopped because memory ran short (not because the text is damaged).
    bool RanOutOfMemory() const noexcept { return mOutOfMemory; }
    // Binary: when the record at the start offset is named `name` (case matters) and has a child
    // block, the start offset moves to that block and nextOffset is where the following record (or,
    // when that is the null record, the byte after it) begins.
    bool FindSection(const char* name, std::int64_t& nextOffset);

    // --- Text encoding (lazy, one level at a time) --------------------------------------------
    // Reads the block that begins at the start offset: its fields, their value tokens and where
    // each child block begins. Never fails on malformed text; false only when memory runs out.
    // Safe for untrusted text: child-block offsets come only from the braces themselves, never
    // from the text between them.
    bool ParseAscii();
    // True when the block's first field is named `name` (case matters) and has a child block; the
    // start offset then moves to that block.
    bool FindSectionAscii(const char* name);
    // Refills the line buffer with the block's next lines when everything taken has been read.
    void FillLines();
    // The text parse takes its line buffer from `spare` and hands it back when it ends (null: the
    // tree's own), and keeps the brace spans of the file there. Child trees and array blocks use
    // their parent's. `spare` must outlive every parse of the tree, and serve one file while it
    // is open (its Free lets go of the spans).
    void UseLineBufferSpare(KrzLineBufferSpare* spare) noexcept { mSpare = spare != nullptr ? spare : &mOwnSpare; }
    KrzLineBufferSpare* GetLineBufferSpare() const noexcept { return mSpare; }
    // Text encoding: the last parse met the end of the file inside an open block (this tree's
    // own, when it is a child block, or one nested in it): the file was cut short. The fields up
    // to the end stay, but the block is not whole.
    bool EndedInsideABlock() const { return mEndedInsideABlock; }
    // Looking ahead from the byte after text[index] (a whitespace byte): the index of a ':' met
    // before NUL, LF, CR, '"', ',' or '@', else -1. Lets names contain spaces.
    static std::int64_t FindNameColon(const char* text, std::int64_t index);

    std::int32_t GetFieldCount() const;
    const char* GetFieldName(std::int32_t index) const;
    KrzFieldList* GetFieldList(std::int32_t index) const;
    KrzFieldList* FindFieldList(const char* name, std::int32_t& index) const;
    KrzFieldList* AddFieldInstance(const char* name);
    // AddFieldInstance for the text parse, with a name of `length` bytes that need not be
    // NUL-terminated and holds no NUL: a failure marks the parse out of memory.
    KrzFieldList* AddField(const char* name, std::size_t length);
    // Room for `bytes` bytes at the given alignment (a power of two up to 16) that lives as long
    // as the tree: where the text parse keeps its tokens. Null when memory runs out.
    void* TakeTokenRoom(std::size_t bytes, std::size_t alignment);

    // Large decoded arrays are kept in blocks of the tree's own, laid out for huge pages, instead
    // of one allocation each: `size` bytes that live as long as the tree. Null (the caller
    // allocates) when the request is small, memory runs out, or `values` is not held in this
    // tree's buffer or a child's (so the block never outlives the tree of the values).
    static constexpr std::int64_t kMinDecodeBlock = 262144;
    void* TakeDecodeBlock(const KrzFieldValues& values, std::int64_t size);
    // A tree's large blocks are kept by the record layer when it ends (at most 8 blocks and 256 MiB
    // in all, the oldest let go first) so that the next file read refills warm memory; this frees
    // them. Nothing is kept while allocation hooks are installed.
    static void ReleaseCachedBlocks();

    void SetCursor(std::int32_t index) { mCursor = index; }
    std::int32_t GetCursor() const { return mCursor; }
    KrzFieldList* GetCursorFieldList() const { return GetFieldList(mCursor); }
    void Rewind();

    // Creates (does not parse) the tree of the child block at childOffset. Its records must end by
    // recordEnd (the end offset of the record that holds the block); -1 keeps this tree's bound.
    // Null beyond the 199 levels of child blocks that the format holds, or when allocation fails.
    KrzFieldTree* EnterChild(std::int64_t childOffset, std::int64_t recordEnd = -1);
    // Ends the child tree; its object, emptied, serves the next child (freed with this tree).
    void LeaveChild();
    KrzFieldTree* GetParent() const { return mParent; }
    KrzFieldTree* GetChild() const { return mChild; }

    // Bytes a record may not reach past; -1 means the end of the channel.
    void SetEndLimit(std::int64_t limit) { mEndLimit = limit; }
    std::int64_t GetStartOffset() const { return mStartOffset; }
    KrzTokenStream* GetChannel() const { return mChannel; }
    bool IsBinary() const { return mBinary; }
    bool GetByteSwap() const { return mByteSwap; }
    int GetHeaderWidth() const { return mHeaderWidth; }

private:
    struct BlockMarker {
        std::int64_t bufferPosition;  // the '@' standing for the brace in the line buffer
        std::int64_t offset;          // channel offset of the byte after the brace
    };
    struct AsciiToken {
        std::int64_t begin = 0;
        std::int64_t length = 0;
        char separator = ' ';
        bool quoted = false;
        bool blockStart = false;  // the token stands for a child block at blockOffset
        std::int64_t blockOffset = 0;
        std::int64_t next = 0;    // read position after the token and its separator
    };
    // The span recorded for the '{' at `open`, in whichever piece; null when there is none.
    static const KrzBraceSpan* SpanOfBrace(const KrzLineBufferSpare& index, std::int64_t open);
    // The span of the '{' at `open` recorded in the piece that starts at pieceStart, when its
    // close is known; null otherwise.
    static const KrzBraceSpan* FindBraceSpan(const KrzLineBufferSpare& index, std::int64_t open,
                                             std::int64_t pieceStart);
    // Records the '{' at `open` (a fill met it in the piece pieceStart .. pieceEnd) on the list of
    // open braces; false when recording stopped.
    static bool OpenBraceSpan(KrzLineBufferSpare& index, std::int64_t open, std::int64_t pieceStart,
                              std::int64_t pieceEnd, std::int64_t skipped);
    bool EnsureLineBuffer();
    // Ends a text parse: the line buffer goes back to the spare (or is freed when the spare holds
    // one already).
    void HandBackLineBuffer();
    void ClearMarkers();
    bool ParseAsciiLevel();
    bool FindSectionAsciiLevel(const char* name);
    bool TakeText(const char* text, std::int64_t length, bool leadingSpace);
    bool TakeBlockMarker(std::int64_t offset, bool leadingSpace);
    // Scans the token at the read position (which holds a non-space byte).
    void ScanAsciiToken(char previousSeparator, AsciiToken& token);
    bool IsBlockMarkerAt(std::int64_t position);
    void StartAsciiRead();
    bool ParseBinary(int wordSize);
    template <typename Source>
    bool ParseBinaryFrom(Source& source, int wordSize, std::int64_t limit);
    bool FindSectionBinary(const char* name, std::int64_t& nextOffset, int wordSize);
    bool ReadExact(void* buffer, std::int64_t count);
    bool ReadWord(int wordSize, std::uint64_t& value);
    std::int64_t Limit();
    // Frees or hands back to the layer's cache the buffer the tree owns; the tree has none after.
    void ReleaseBuffer();
    // Makes this tree as new with the given arguments, keeping its emptied name index, its first
    // token block, its brace list's room and its spent child, so that reading the next block
    // allocates none of them.
    void Reinitialise(KrzTokenStream* channel, std::int64_t startOffset, bool binary, bool byteSwap, int headerWidth,
                      unsigned char* carveMemory) noexcept;

    std::int32_t mCursor = 0;
    KrzTokenStream* mChannel;
    std::int64_t mStartOffset;
    bool mBinary;
    bool mByteSwap;
    int mHeaderWidth;
    unsigned char* mBuffer = nullptr;
    bool mOwnsBuffer = true;
    // A binary tree's own buffer is a large block of the record layer (see detail/KrzLargeBlock.h):
    // its usable bytes and whether the runtime library made it; 0 bytes for any other buffer.
    bool mBufferFromRuntime = false;
    std::uint64_t mBufferBytes = 0;
    std::int64_t mCapacity = 0;
    std::int64_t mPosition = 0;
    std::int64_t mFilledLength = 0;
    bool mBlockComplete = false;
    bool mEndedInsideABlock = false;
    // The start offset is inside a block (a child tree, or a section search that moved there):
    // the block must end at its closing brace, not with the file.
    bool mStartsInsideABlock = false;
    KrzFieldTree* mChild = nullptr;
    // The last child, emptied, for the next one; null when none was left yet.
    KrzFieldTree* mSpentChild = nullptr;
    KrzFieldTree* mParent = nullptr;
    std::int64_t mEndLimit = -1;
    // Levels of child blocks above this tree (0 for a section's root).
    int mDepth = 0;
    // End of the channel, found once per section read and handed to child trees; -1 until found.
    std::int64_t mChannelEnd = -1;
    // The field names and their lists (owned), case-insensitive; null until the first field.
    detail::KrzFieldNameIndex* mNameIndex = nullptr;
    // Text encoding: the braces of the taken text, in buffer order, and the next one to meet.
    KrzArray<BlockMarker> mMarkers;
    int mNextMarker = 0;
    bool mOutOfMemory = false;
    // End of the last name look-ahead that met no ':', so that look-aheads stay linear.
    std::int64_t mLookAheadEnd = -1;
    // A section search's fill ends at the first block it meets (its start is all it needs).
    bool mStopAtFirstBlock = false;
    struct DecodeChunk;
    DecodeChunk* mDecodeChunks = nullptr;  // the newest first
    // The text parse's tokens, in blocks of doubling size (the one in use first).
    struct TokenChunk;
    TokenChunk* mTokenChunks = nullptr;
    // Where the text parse takes its line buffer from; mOwnSpare unless the tree was given one.
    KrzLineBufferSpare mOwnSpare;
    KrzLineBufferSpare* mSpare = &mOwnSpare;
};

// Replaces every occurrence of the entry's escape text in the NUL-terminated token by its
// character, in place.
void KrzDecodeEscape(char* token, const KrzAsciiEscape& entry) noexcept;

} // namespace krzsdk
