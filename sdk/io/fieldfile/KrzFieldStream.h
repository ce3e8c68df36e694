// The field record writer: KrzFieldStream turns begin-field, value, array and block calls into
// records through a byte channel, in the binary encoding (each record header written as a
// placeholder and patched by seeking back once the record is complete) or in the text encoding
// (one field per line, values wrapped at the line width). KrzFieldStream32 and KrzFieldStream64 differ only in
// the width of the header words (files before version 7500 use 32-bit words). Every failure is
// reported on the status given at construction; once it holds an error nothing more is written.
#pragma once

#include "foundation/KrzStatus.h"
#include "foundation/KrzString.h"
#include "io/fieldfile/KrzFieldRecord.h"
#include "io/fieldfile/KrzMemoryFile.h"
#include "io/fieldfile/KrzTokenStream.h"
#include "io/fieldfile/detail/KrzByteOrder.h"
#include "io/fieldfile/detail/KrzShortCopy.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace krzsdk {

class KrzTokenStream;
class KrzMemoryFile;
class KrzFieldInstance;
class KrzFieldTree;
class KrzZlibContext;

class KrzFieldStream {
public:
    static constexpr int kLevelCount = KrzFieldRecordLayout::kMaxLevels;
    static constexpr std::int32_t kDefaultCompressionMinimumSize = 1024;
    static constexpr std::int32_t kDefaultCompressionLevel = 3;

    // headerWidth: 0 for 32-bit header words, 1 for 64-bit. The status is not owned.
    KrzFieldStream(int headerWidth, KrzStatus* status) noexcept;
    virtual ~KrzFieldStream();

    KrzFieldStream(const KrzFieldStream&) = delete;
    KrzFieldStream& operator=(const KrzFieldStream&) = delete;

    // --- Configuration, set by the owner of the file --------------------------------------------
    void SetChannel(KrzTokenStream* channel) noexcept
    {
        mChannel = channel;
        mDirectChannel = nullptr;
        mDirectFile = nullptr;
    }
    KrzTokenStream* GetChannel() const noexcept { return mChannel; }
    void SetStatus(KrzStatus* status) noexcept { mStatus = status; }
    KrzStatus* GetStatus() const noexcept { return mStatus; }
    // The open file is big-endian: every multi-byte number is written byte-swapped.
    void SetByteSwap(bool swap) noexcept { mByteSwap = swap; }
    bool GetByteSwap() const noexcept { return mByteSwap; }
    // Binary encoding (the default) or the text encoding.
    void SetBinary(bool binary) noexcept { mBinary = binary; }
    bool IsBinary() const noexcept { return mBinary; }
    // Arrays are allowed only in version-7 mode, which also widens text lines from 120 to 256.
    void SetVersion7Mode(bool on) noexcept
    {
        mVersion7Mode = on;
        mLineWidth = on ? 256 : 120;
    }
    std::int32_t GetLineWidth() const noexcept { return mLineWidth; }
    std::int32_t GetColumnCounter() const noexcept { return mColumnCounter; }
    std::int32_t GetContinuationIndent() const noexcept { return mContinuationIndent; }
    bool GetVersion7Mode() const noexcept { return mVersion7Mode; }
    void SetArrayCompression(bool on) noexcept { mArrayCompression = on; }
    bool GetArrayCompression() const noexcept { return mArrayCompression; }
    void SetCompressionMinimumSize(std::int32_t bytes) noexcept { mCompressionMinimumSize = bytes; }
    std::int32_t GetCompressionMinimumSize() const noexcept { return mCompressionMinimumSize; }
    // A level outside 0-9 leaves the codec at its own level 3.
    void SetCompressionLevel(std::int32_t level) noexcept { mCompressionLevel = level; }
    std::int32_t GetCompressionLevel() const noexcept { return mCompressionLevel; }
    // Back to the start of a section: no open field, depth 0, nothing pending at depth 0.
    void ResetRecordState() noexcept;

    int GetHeaderWidth() const noexcept { return mHeaderWidth; }
    std::uint32_t GetRecordDepth() const noexcept { return mRecordDepth; }
    std::int32_t GetBlockDepth() const noexcept { return mBlockDepth; }
    // 0: no field open; n + 1 after n values of the open field.
    std::int32_t GetValueCounter() const noexcept { return mValueCounter; }

    // --- Fields and blocks -----------------------------------------------------------------------
    // A name whose first character is a double quote is stored without its first and last
    // characters. A stored name longer than 255 bytes is refused.
    // The length is taken here, so that a name given as a literal costs no call.
    // A binary field of a memory file whose block holds its header takes the inline path.
    [[gnu::always_inline]] void BeginField(const char* name)
    {
        const std::size_t length = name != nullptr ? std::strlen(name) : 0;
        if (name == nullptr || !BeginFieldInline(name, length)) BeginFieldOfLength(name, length);
    }
    // A binary field closes without a write: inline, the text form out of line.
    void EndField()
    {
        if (!mBinary) {
            EndTextField();
            return;
        }
        if (!Failed()) mValueCounter = 0;
    }
    // Refused beyond 199 levels of child blocks.
    void BeginBlock();
    void EndBlock();

    // --- Scalar values ---------------------------------------------------------------------------
    // The fixed-width binary puts take their inline path (PutScalarInline) when they can.
    void PutDouble(double value)
    {
        if (!PutScalarInline<8>(kKrzTypeDouble, std::bit_cast<std::uint64_t>(value))) PutDoubleChecked(value);
    }
    void PutFloat(float value)
    {
        if (!PutScalarInline<4>(kKrzTypeFloat, std::bit_cast<std::uint32_t>(value))) PutFloatChecked(value);
    }
    // A text holding "::" is stored as the part after the first "::", 0x00 0x01, the part before.
    // A short binary text without a class name takes the inline path (PutValueInline).
    [[gnu::always_inline]] void PutString(const char* text)
    {
        const std::size_t length = text != nullptr ? std::strlen(text) : 0;
        if (text == nullptr || !PutTextInline(text, length)) PutStringOfLength(text, length);
    }
    void PutChar(char value);
    // Integers under the type code given ('Z', 'Y', 'I' or 'L').
    void PutInt8(std::int8_t value, char code);
    void PutUInt8(std::uint8_t value, char code);
    void PutInt16(std::int16_t value, char code);
    void PutUInt16(std::uint16_t value, char code);
    void PutInt32(std::int32_t value, char code)
    {
        if (!PutScalarInline<4>(code, static_cast<std::uint32_t>(value))) PutInt32Checked(value, code);
    }
    void PutUInt32(std::uint32_t value, char code);
    void PutInt64(std::int64_t value, char code)
    {
        if (!PutScalarInline<8>(code, static_cast<std::uint64_t>(value))) PutInt64Checked(value, code);
    }
    void PutUInt64(std::uint64_t value, char code);
    void PutInt32Value(std::int32_t value) { PutInt32(value, kKrzTypeInt32); }
    void PutInt64Value(std::int64_t value) { PutInt64(value, kKrzTypeInt64); }

    // --- Runs of single values --------------------------------------------------------------------
    // tupleCount tuples of tupleSize elements (starts `stride` bytes apart, 0 = packed), each element
    // written exactly as its own PutDouble, PutFloat or PutInt32 (kKrzTypeInt32; a bool as 0 or 1)
    // would write it: the files older versions store lists in, written in blocks.
    void PutDoubleRun(std::int32_t tupleCount, const double* data, std::int32_t tupleSize = 1, std::int32_t stride = 0);
    void PutFloatRun(std::int32_t tupleCount, const float* data, std::int32_t tupleSize = 1, std::int32_t stride = 0);
    void PutInt32Run(std::int32_t tupleCount, const std::int32_t* data, std::int32_t tupleSize = 1,
                     std::int32_t stride = 0);
    void PutBoolRun(std::int32_t tupleCount, const bool* data, std::int32_t tupleSize = 1, std::int32_t stride = 0);

    // --- Arrays ----------------------------------------------------------------------------------
    // tupleCount tuples of tupleSize elements whose starts lie `stride` bytes apart in `data`
    // (0 = packed); code 0 takes the family default. True when the value was written.
    bool PutInt8Array(std::int32_t tupleCount, const std::int8_t* data, std::int32_t tupleSize = 1,
                      std::int32_t stride = 0, char code = 0);
    bool PutUInt8Array(std::int32_t tupleCount, const std::uint8_t* data, std::int32_t tupleSize = 1,
                       std::int32_t stride = 0, char code = 0);
    bool PutInt16Array(std::int32_t tupleCount, const std::int16_t* data, std::int32_t tupleSize = 1,
                       std::int32_t stride = 0, char code = 0);
    bool PutUInt16Array(std::int32_t tupleCount, const std::uint16_t* data, std::int32_t tupleSize = 1,
                        std::int32_t stride = 0, char code = 0);
    bool PutInt32Array(std::int32_t tupleCount, const std::int32_t* data, std::int32_t tupleSize = 1,
                       std::int32_t stride = 0, char code = 0);
    bool PutUInt32Array(std::int32_t tupleCount, const std::uint32_t* data, std::int32_t tupleSize = 1,
                        std::int32_t stride = 0, char code = 0);
    bool PutFloatArray(std::int32_t tupleCount, const float* data, std::int32_t tupleSize = 1,
                       std::int32_t stride = 0, char code = 0);
    bool PutDoubleArray(std::int32_t tupleCount, const double* data, std::int32_t tupleSize = 1,
                        std::int32_t stride = 0, char code = 0);
    bool PutInt64Array(std::int32_t tupleCount, const std::int64_t* data, std::int32_t tupleSize = 1,
                       std::int32_t stride = 0, char code = 0);
    bool PutUInt64Array(std::int32_t tupleCount, const std::uint64_t* data, std::int32_t tupleSize = 1,
                        std::int32_t stride = 0, char code = 0);
    bool PutBoolArray(std::int32_t tupleCount, const bool* data, std::int32_t tupleSize = 1,
                      std::int32_t stride = 0, char code = 0);

    // --- Raw values ------------------------------------------------------------------------------
    // Binary: writes the code and the length; the caller then writes exactly byteCount bytes.
    // Text: writes nothing but counts a value, so that the base64 pieces that follow all take the
    // later-value opener.
    bool BeginRawValue(std::uint32_t byteCount);
    // Binary only.
    bool PutRawBytes(const void* data, std::uint32_t byteCount);
    // Text only: the bytes as one quoted base64 value.
    bool PutBase64(const void* data, std::int64_t byteCount);

    // --- Text encoding helpers ---------------------------------------------------------------------
    // The name as written: quoted when it holds one of "@:;, \t\n\r" or a byte of 0x80 and above,
    // or when only one end carries a double quote.
    static KrzString QuoteName(const char* name);
    // Block depth plus `extra` tab characters.
    void WriteIndent(int extra);

    // --- Record headers --------------------------------------------------------------------------
    // Closes the current level with a null record (completing the record still open there).
    void WriteNullRecord();
    // Completes the header of the record open at the current depth with `position` as end offset.
    void PatchRecordHeader(std::uint64_t position);
    // Validates an array write; reports and refuses what the format cannot hold.
    bool CheckArrayArguments(std::int64_t tupleCount, const void* data, std::int32_t tupleSize,
                             int elementSize);
    // Writes a packed payload raw or as one zlib stream; the bytes written.
    std::int64_t WriteArrayBytes(const void* data, std::int64_t byteCount, bool compress);

    // --- Reading arrays of the open field (set by the scene-file object) --------------------------
    // The instance whose value cursor the array readers use, and the tree it belongs to; null
    // when no field is open.
    void SetReadField(KrzFieldInstance* instance, KrzFieldTree* tree) noexcept
    {
        mReadField = instance;
        mReadTree = tree;
    }
    KrzFieldInstance* GetReadField() const noexcept { return mReadField; }
    // A value met since the last clear could not be decoded (its code 7 may since have given way
    // to another message in the status).
    bool HasReadDamage() const noexcept { return mReadDamage; }
    void ClearReadDamage() noexcept { mReadDamage = false; }
    // The value at the cursor when its code is the element type's (or `code` when not 0; an array
    // token in a text file): the cursor moves on and the elements are decoded. Otherwise count 0
    // and a non-null empty area, the cursor unchanged. A value that cannot be decoded reports code 7
    // "File is corrupted %s".
    const std::int8_t* NextInt8Array(std::int32_t& count, char code = 0);
    const std::uint8_t* NextByteArray(std::int32_t& count, char code = 0);
    const std::int16_t* NextInt16Array(std::int32_t& count, char code = 0);
    const std::uint16_t* NextUInt16Array(std::int32_t& count, char code = 0);
    const std::int32_t* NextIntArray(std::int32_t& count, char code = 0);
    const std::uint32_t* NextUInt32Array(std::int32_t& count, char code = 0);
    const float* NextFloatArray(std::int32_t& count, char code = 0);
    const double* NextDoubleArray(std::int32_t& count, char code = 0);
    const std::int64_t* NextInt64Array(std::int32_t& count, char code = 0);
    const std::uint64_t* NextUInt64Array(std::int32_t& count, char code = 0);
    const bool* NextBoolArray(std::int32_t& count, char code = 0);

    // --- Level table (one row per record depth, 0-199) -------------------------------------------
    virtual void SetRecordStart(int i, std::uint64_t value) = 0;
    virtual void SetEndOffset(int i, std::uint64_t value) = 0;
    virtual void SetValueCount(int i, std::uint64_t value) = 0;
    virtual void SetValueListLength(int i, std::uint64_t value) = 0;
    virtual std::uint64_t GetRecordStart(int i) const = 0;
    virtual std::uint64_t GetEndOffset(int i) const = 0;
    virtual std::uint64_t GetValueCount(int i) const = 0;
    virtual std::uint64_t GetValueListLength(int i) const = 0;
    virtual void* RecordStartPtr(int i) = 0;
    virtual void* EndOffsetPtr(int i) = 0;
    virtual void* ValueCountPtr(int i) = 0;
    virtual void* ValueListLengthPtr(int i) = 0;
    virtual int RecordStartWidth() const = 0;
    virtual int EndOffsetWidth() const = 0;
    virtual int ValueCountWidth() const = 0;
    virtual int ValueListLengthWidth() const = 0;

protected:
    struct LevelRow {
        std::uint64_t recordStart;
        std::uint64_t endOffset;
        std::uint64_t valueCount;
        std::uint64_t valueListLength;
    };
    // wordMask: the values a header word holds (all ones in its width).
    KrzFieldStream(int headerWidth, KrzStatus* status, std::uint64_t wordMask) noexcept;
    LevelRow& Row(int i) noexcept { return mRows[i]; }
    // Bytes of one header word.
    int WordSize() const noexcept { return mWordMask > 0xFFFFFFFFu ? 8 : 4; }
    const LevelRow& Row(int i) const noexcept { return mRows[i]; }

private:
    [[gnu::always_inline]] bool Failed() const noexcept
    {
        return mStatus != nullptr && mStatus->code != KrzStatusCode::Success;
    }
    // The value of an open binary field straight into the memory file that DirectFile last
    // found for the channel, when that still holds and the block has room: every check of the
    // full put passes and nothing is reported, so only the bytes and the counts are left. False,
    // nothing changed, when the value must go the checked way (which also refreshes what
    // DirectFile keeps).
    template <int Width>
    [[gnu::always_inline]] bool PutScalarInline(char code, std::uint64_t bits) noexcept
    {
        return PutValueInline(1 + Width, [&](unsigned char* at) {
            at[0] = static_cast<unsigned char>(code);
            detail::KrzStoreUInt(at + 1, bits, Width, mByteSwap);
        });
    }
    // The same for a text: code, length and bytes, when its length is short and it holds no "::"
    // (both as the checked path tells them), and (the record end then always fits) the header
    // words are 64-bit.
    [[gnu::always_inline]] bool PutTextInline(const char* text, std::size_t length) noexcept
    {
        // The channel first: one that takes no inline values costs a load, not a scan.
        KrzMemoryFile* file = InlineValueFile();
        if (file == nullptr || length > kShortText || mWordMask <= 0xFFFFFFFFu ||
            FindClassSeparator(text, length) != nullptr)
            return false;
        return PutValueInline(file, 5 + static_cast<std::int64_t>(length), [&](unsigned char* at) {
            at[0] = static_cast<unsigned char>(kKrzTypeString);
            detail::KrzStoreUInt(at + 1, length, 4, mByteSwap);
            detail::KrzCopyShort(at + 5, text, length);
        });
    }
    // BeginField of a binary field straight into the memory file DirectFile last found, when
    // that still holds, no field is open, the name is stored as given and StartRecordInPlace
    // can: every check of the full path passes and nothing is reported. False, nothing changed,
    // otherwise.
    [[gnu::always_inline]] bool BeginFieldInline(const char* name, std::size_t length) noexcept
    {
        KrzMemoryFile* file = mDirectFile;
        if (file == nullptr || !mBinary || mShortWrite || mValueCounter != 0 || mChannel == nullptr ||
            mChannel != mDirectChannel || length > static_cast<std::size_t>(KrzFieldRecordLayout::kMaxNameLength) ||
            (length > 0 && name[0] == '"') || mChannel->FileChanges() != mDirectChanges || Failed() ||
            !StartRecordInPlace(file, name, length))
            return false;
        mValueCounter = 1;
        mContinuationIndent = mBlockDepth * mBlockDepth + 4;
        mColumnCounter = mContinuationIndent;
        return true;
    }
    // At the file's position (which a header word holds): completes the header of the record
    // open at the current depth where it lies, and writes the new record's zero header words,
    // name length and name into the block. False, nothing changed, when the block does not hold
    // the new record or the open one's header.
    [[gnu::always_inline]] bool StartRecordInPlace(KrzMemoryFile* file, const char* stored, std::size_t length) noexcept
    {
        const std::uint64_t position = file->Position();
        if (position > KrzFieldRecordLayout::MaxPosition(mHeaderWidth)) return false;
        LevelRow& row = mRows[static_cast<int>(mRecordDepth)];
        const int words = 3 * WordSize();
        unsigned char* header = nullptr;
        if (row.recordStart != 0 &&
            (header = file->BytesAt(row.recordStart, static_cast<std::size_t>(words))) == nullptr)
            return false;
        const std::uint64_t recordBytes = static_cast<std::uint64_t>(words) + 1 + length;
        unsigned char* at = file->RoomAt(recordBytes);
        if (at == nullptr) return false;
        if (header != nullptr) {
            row.endOffset = position & mWordMask;
            StoreHeaderWords(row, header);
        }
        row = LevelRow{position & mWordMask, 0, 0, 0};
        if (words == 24) std::memset(at, 0, 24);
        else std::memset(at, 0, 12);
        at[words] = static_cast<unsigned char>(length);
        detail::KrzCopyShort(at + words + 1, stored, length);
        file->Advance(recordBytes);
        return true;
    }
    // The three header words of the row in the file's byte order; their total size.
    [[gnu::always_inline]] int StoreHeaderWords(const LevelRow& words, unsigned char* bytes) const noexcept
    {
        if (WordSize() == 8) {
            StoreWords<8>(bytes, words);
            return 24;
        }
        StoreWords<4>(bytes, words);
        return 12;
    }
    template <int Width>
    [[gnu::always_inline]] void StoreWords(unsigned char* bytes, const LevelRow& words) const noexcept
    {
        detail::KrzStoreUInt(bytes, words.endOffset, Width, mByteSwap);
        detail::KrzStoreUInt(bytes + Width, words.valueCount, Width, mByteSwap);
        detail::KrzStoreUInt(bytes + 2 * Width, words.valueListLength, Width, mByteSwap);
    }
    // The memory file a value of the open binary field may go into inline; null when it must go
    // the checked way.
    [[gnu::always_inline]] KrzMemoryFile* InlineValueFile() const noexcept
    {
        // A channel of no memory file is told first, by one load.
        KrzMemoryFile* file = mDirectFile;
        if (file == nullptr || !mBinary || mShortWrite || mValueCounter == 0 || mChannel == nullptr ||
            mChannel != mDirectChannel || mChannel->FileChanges() != mDirectChanges || Failed())
            return nullptr;
        return file;
    }
    // The shared part of the two: `store` writes the `stored` bytes of the value at the place in
    // the block of the file InlineValueFile found, then the counts move on.
    template <typename Store>
    [[gnu::always_inline]] bool PutValueInline(std::int64_t stored, Store store) noexcept
    {
        KrzMemoryFile* file = InlineValueFile();
        return file != nullptr && PutValueInline(file, stored, store);
    }
    template <typename Store>
    [[gnu::always_inline]] bool PutValueInline(KrzMemoryFile* file, std::int64_t stored, Store store) noexcept
    {
        LevelRow& row = mRows[static_cast<int>(mRecordDepth)];
        unsigned char* at = file->RoomAt(static_cast<std::uint64_t>(stored));
        if (at == nullptr ||
            stored > KrzFieldRecordLayout::kMaxValueListLength - static_cast<std::int64_t>(row.valueListLength))
            return false;
        store(at);
        file->Advance(static_cast<std::uint64_t>(stored));
        row.valueCount = (row.valueCount + 1) & mWordMask;
        row.valueListLength = (row.valueListLength + static_cast<std::uint64_t>(stored)) & mWordMask;
        ++mValueCounter;
        return true;
    }
    // Texts up to this length are staged with their code and length in one write.
    static constexpr std::size_t kShortText = 64;
    // strstr(text, "::") of a text of `length` bytes.
    static const char* FindClassSeparator(const char* text, std::size_t length) noexcept
    {
        for (std::size_t i = 0; i + 1 < length; ++i)
            if (text[i] == ':' && text[i + 1] == ':') return text + i;
        return nullptr;
    }
    // The out-of-line rest of the puts above and of EndField.
    void PutDoubleChecked(double value);
    void PutFloatChecked(float value);
    void PutInt32Checked(std::int32_t value, char code);
    void PutInt64Checked(std::int64_t value, char code);
    void EndTextField();
    // BeginField and PutString of a name or text of `length` bytes (0 for null).
    void BeginFieldOfLength(const char* name, std::size_t length);
    void PutStringOfLength(const char* text, std::size_t length);
    // Writes one element as text into `out`; its length.
    using ElementPrinter = int (*)(char* out, const unsigned char* element);
    bool Ready() const;
    // The memory file the channel writes into when it is a plain one (see
    // KrzTokenStream::InPlaceFile): the writes that fit its block go straight in, as its own Write
    // would put them. Kept until the channel or its file changes.
    KrzMemoryFile* DirectFile() const;
    KrzMemoryFile* RefreshDirectFile() const;
    // The channel's position (Tell).
    std::int64_t Position() const;
    void Report(KrzStatusCode code, const char* message);
    void CheckWriteError(bool integerWriter);
    bool WriteBytes(const void* data, std::int64_t count);
    void CountValue(std::uint64_t storedSize);
    // False, reported, when a header word cannot hold the position.
    bool PositionFits(std::int64_t position);
    // False, reported, when a value of storedSize bytes would make the value list longer than the
    // reader takes or (checkPosition, 32-bit headers) the record end larger than a header word.
    bool ValueFits(std::int64_t storedSize, bool checkPosition);
    void PutScalar(char code, std::uint64_t bits, int width, bool integerWriter);
    // PutScalar of a binary value straight into a memory file's block; false when it must go
    // the long way.
    template <int Width>
    bool PutScalarDirect(char code, std::uint64_t bits);
    // The rest of a scalar put: the text form `print` writes, or PutScalar.
    template <typename Print>
    void PutScalarSlow(char code, std::uint64_t bits, int width, bool integerWriter, Print print);
    // The binary form of a run of `count` scalars whose bits `load` gives by element number; false
    // when the run must go value by value (text, no open field, or a list the run would overflow).
    template <int Width, typename Load>
    bool PutScalarRun(char code, std::int64_t count, bool integerWriter, Load load);
    bool PutArray(std::int32_t tupleCount, const void* data, std::int32_t tupleSize, std::int32_t stride,
                  char code, char defaultCode, int elementSize, ElementPrinter print);
    std::int64_t WriteArrayPayload(std::int32_t tupleCount, const unsigned char* data, std::int32_t tupleSize,
                                   std::int64_t stride, int elementSize, bool compress);
    // One zlib stream of the items through the channel; reports a failure. The bytes written.
    std::int64_t DeflateToChannel(const void* data, std::int64_t itemCount, std::int64_t itemSize, std::int64_t stride);
    std::int64_t WriteSwappedArrayPayload(std::int32_t tupleCount, const unsigned char* data,
                                          std::int32_t tupleSize, std::int64_t stride, int elementSize,
                                          bool compress);
    // Text encoding: the printed value with its separator, then the line-break rule.
    void PutAsciiScalar(const char* printed, int length, bool integerWriter);
    void WrapAfterValue();
    void WriteAsciiArray(std::int32_t tupleCount, const unsigned char* data, std::int32_t tupleSize,
                         std::int64_t stride, int elementSize, ElementPrinter print);

    KrzStatus* mStatus;
    KrzTokenStream* mChannel = nullptr;
    // What DirectFile answered for mDirectChannel while its file changes counted mDirectChanges.
    mutable KrzTokenStream* mDirectChannel = nullptr;
    mutable KrzMemoryFile* mDirectFile = nullptr;
    mutable std::uint32_t mDirectChanges = 0;
    std::int32_t mValueCounter = 0;
    int mHeaderWidth;
    std::uint32_t mRecordDepth = 0;
    std::int32_t mBlockDepth = 0;
    bool mBinary = true;
    bool mByteSwap = false;
    bool mVersion7Mode = false;
    std::int32_t mContinuationIndent = 0;
    std::int32_t mColumnCounter = 0;
    std::int32_t mLineWidth = 120;
    // Double quote, LF and CR, the characters texts escape, and a terminator.
    char mEscapeSet[4] = {KrzAsciiEscapeTable[0].replacement, KrzAsciiEscapeTable[1].replacement,
                          KrzAsciiEscapeTable[2].replacement, 0};
    bool mArrayCompression = false;
    std::int32_t mCompressionMinimumSize = kDefaultCompressionMinimumSize;
    std::int32_t mCompressionLevel = kDefaultCompressionLevel;
    bool mShortWrite = false;  // a write since the last check took fewer bytes than given
    KrzFieldInstance* mReadField = nullptr;
    KrzFieldTree* mReadTree = nullptr;
    bool mReadDamage = false;
    // The codec of compressed arrays, kept from array to array (each is still a zlib stream of
    // its own); null until the first.
    KrzZlibContext* mZlib = nullptr;
    std::uint64_t mWordMask;
    // Zeroed at construction too, so that a stream used before its first record-state reset never
    // patches a stale position.
    LevelRow mRows[kLevelCount] = {};

    template <typename T, typename Getter>
    const T* NextArray(std::int32_t& count, char code, char defaultCode, Getter getter);
};

// Level table of one record depth, in the width of the header words: the rows live in the base
// (the writer's own hot paths reach them without a call), cut to the word width as they are set.
template <typename Word>
class KrzFieldStreamWidth : public KrzFieldStream {
public:
    KrzFieldStreamWidth(int headerWidth, KrzStatus* status) noexcept
        : KrzFieldStream(headerWidth, status, static_cast<Word>(~Word{0}))
    {}

    void SetRecordStart(int i, std::uint64_t value) override { Row(i).recordStart = static_cast<Word>(value); }
    void SetEndOffset(int i, std::uint64_t value) override { Row(i).endOffset = static_cast<Word>(value); }
    void SetValueCount(int i, std::uint64_t value) override { Row(i).valueCount = static_cast<Word>(value); }
    void SetValueListLength(int i, std::uint64_t value) override
    {
        Row(i).valueListLength = static_cast<Word>(value);
    }
    std::uint64_t GetRecordStart(int i) const override { return Row(i).recordStart; }
    std::uint64_t GetEndOffset(int i) const override { return Row(i).endOffset; }
    std::uint64_t GetValueCount(int i) const override { return Row(i).valueCount; }
    std::uint64_t GetValueListLength(int i) const override { return Row(i).valueListLength; }
    // Host order is little-endian: the first sizeof(Word) bytes of a row word are its value.
    void* RecordStartPtr(int i) override { return &Row(i).recordStart; }
    void* EndOffsetPtr(int i) override { return &Row(i).endOffset; }
    void* ValueCountPtr(int i) override { return &Row(i).valueCount; }
    void* ValueListLengthPtr(int i) override { return &Row(i).valueListLength; }
    int RecordStartWidth() const override { return sizeof(Word); }
    int EndOffsetWidth() const override { return sizeof(Word); }
    int ValueCountWidth() const override { return sizeof(Word); }
    int ValueListLengthWidth() const override { return sizeof(Word); }
};

// 32-bit header words: files before version 7500.
class KrzFieldStream32 : public KrzFieldStreamWidth<std::uint32_t> {
public:
    explicit KrzFieldStream32(KrzStatus* status) noexcept
        : KrzFieldStreamWidth(KrzFieldRecordLayout::kHeaderWidth32, status)
    {}
};

// 64-bit header words: version 7500 and later.
class KrzFieldStream64 : public KrzFieldStreamWidth<std::uint64_t> {
public:
    explicit KrzFieldStream64(KrzStatus* status) noexcept
        : KrzFieldStreamWidth(KrzFieldRecordLayout::kHeaderWidth64, status)
    {}
};

} // namespace krzsdk
