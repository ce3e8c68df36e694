// KrzC3dFile: the structures of C3D files (binary motion capture in 512-byte blocks): the header
// block, the parameter section with its group and parameter records and their typed values, and
// the 3D points of each frame, in the number formats of the three processor types a file can
// declare (1 Intel, 2 DEC, 3 MIPS). It knows nothing of scenes; the C3D engine derives from it.
//
// Reading goes through one block buffer with a small carry area in front of it, so a word or real
// that straddles two blocks is joined in place. Every read answers false once the file runs out;
// nothing reads outside the file. Writing always declares DEC: words little-endian, reals in DEC
// F-floating; a value DEC cannot hold (NaN, infinities, magnitudes of 2^127 or more) is refused,
// never written with a flipped sign. Every stream write is checked (WriteFailed).
//
// Block numbers in the file are 1-based (block 1 is the header); SeekBlock takes 0-based ones.
#pragma once

#include "foundation/KrzArray.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace krzsdk {

class KrzC3dFile;

// The processor types: the parameter section's fourth byte holds 83 plus the type.
enum KrzC3dProcessor : std::int32_t {
    KrzC3dIntel = 1,
    KrzC3dDec = 2,
    KrzC3dMips = 3,
};

// A typed value of a parameter record: data (owned or borrowed), its dimensions in reverse file
// order (entry 0 the slowest-varying; a scalar has the one entry 1; an extra last entry 1), the
// type code and the dimension count.
class KrzC3dValue {
public:
    // Type codes; the element size is a code's low four bits.
    static constexpr std::uint32_t UInt8 = 1;
    static constexpr std::uint32_t UInt16 = 2;
    static constexpr std::uint32_t UInt32 = 4;
    static constexpr std::uint32_t UInt64 = 8;
    static constexpr std::uint32_t Int8 = 0x80000001u;
    static constexpr std::uint32_t Int16 = 0x80000002u;
    static constexpr std::uint32_t Int32 = 0x80000004u;
    static constexpr std::uint32_t Int64 = 0x80000008u;
    static constexpr std::uint32_t Char = 0x40000001u;
    static constexpr std::uint32_t Real32 = 0xA0000004u;
    static constexpr std::uint32_t Real64 = 0xA0000008u;
    // The most bytes a value may take: more than any record (its size is one word) can hold.
    static constexpr std::uint64_t kMaxBytes = 65535;

    KrzC3dValue() noexcept = default;
    ~KrzC3dValue() { Free(); }
    KrzC3dValue(const KrzC3dValue&) = delete;
    KrzC3dValue& operator=(const KrzC3dValue&) = delete;
    KrzC3dValue(KrzC3dValue&& other) noexcept;
    KrzC3dValue& operator=(KrzC3dValue&& other) noexcept;

    // Over the caller's data (borrowed, not freed), or with fresh zero-filled storage. Sizes are in
    // file order (the first the fastest-varying), 0-255 of them; false (the value empty) for an
    // unknown type, a negative size, more than kMaxBytes or, for fresh storage, memory running out.
    bool Init(void* data, std::uint32_t type, std::int32_t dimensionCount, const std::int32_t* fileSizes) noexcept;
    bool Init(std::uint32_t type, std::int32_t dimensionCount, const std::int32_t* fileSizes) noexcept;
    // Back to empty; owned data is freed.
    void Free() noexcept;

    bool IsEmpty() const noexcept { return mType == 0; }
    std::uint32_t GetType() const noexcept { return mType; }
    std::int32_t GetDimensionCount() const noexcept { return mDimensionCount; }
    // Entry i of the in-memory dimensions (0 the slowest-varying); 1 past the last and out of range.
    std::int32_t DimensionSize(std::int32_t index) const noexcept;
    std::size_t ElementSize() const noexcept { return mType & 0x0Fu; }
    // Elements and bytes of the whole value.
    std::uint64_t ElementCount() const noexcept;
    std::uint64_t ByteCount() const noexcept { return ElementCount() * ElementSize(); }
    const std::uint8_t* Data() const noexcept { return mData; }
    std::uint8_t* Data() noexcept { return mData; }

    // The sub-value of index i of the slowest-varying dimension: borrowed data, one dimension
    // less. Empty for an index out of range; a scalar's element 0 is itself.
    KrzC3dValue Element(std::int32_t index) const noexcept;
    // The data as characters (ByteCount of them), null for other types.
    const char* Text() const noexcept;
    // Copies the text into a character value; from the first character below 2 (NUL or 1) the rest
    // is blanks. False for other types.
    bool SetText(const char* text, std::size_t length) noexcept;

    // The first element converted (0 for an empty value): integers by value, reals toward zero;
    // the 8-bit getters keep the low byte.
    std::int8_t GetInt8() const noexcept;
    std::uint8_t GetUInt8() const noexcept;
    std::int16_t GetInt16() const noexcept;
    std::uint16_t GetUInt16() const noexcept;
    std::int32_t GetInt32() const noexcept;
    std::uint32_t GetUInt32() const noexcept;
    std::int64_t GetInt64() const noexcept;
    std::uint64_t GetUInt64() const noexcept;
    float GetFloat() const noexcept;
    double GetDouble() const noexcept;
    // Element i converted as above (0 out of range).
    std::int64_t GetInt64At(std::uint64_t index) const noexcept;
    double GetDoubleAt(std::uint64_t index) const noexcept;
    // Store into the first element, converted to its type; false for an empty value.
    bool SetInt8(std::int8_t value) noexcept { return SetInteger(value); }
    bool SetUInt8(std::uint8_t value) noexcept { return SetInteger(value); }
    bool SetInt16(std::int16_t value) noexcept { return SetInteger(value); }
    bool SetUInt16(std::uint16_t value) noexcept { return SetInteger(value); }
    bool SetInt32(std::int32_t value) noexcept { return SetInteger(value); }
    bool SetUInt32(std::uint32_t value) noexcept { return SetInteger(std::int64_t(value)); }
    bool SetInt64(std::int64_t value) noexcept { return SetInteger(value); }
    bool SetUInt64(std::uint64_t value) noexcept;
    bool SetFloat(float value) noexcept { return SetReal(value); }
    bool SetDouble(double value) noexcept { return SetReal(value); }

    // The value record from the file through a record reader: the type byte (0 or an unknown type
    // gives an empty value), the dimensions, then the elements; elements past the record's end are
    // zero. False when memory ran out.
    bool Read(class KrzC3dRecordReader& reader) noexcept;
    // The value record in DEC; false for a type the format has no byte for or a failed write.
    bool Write(KrzC3dFile& file) const noexcept;

private:
    static constexpr std::int32_t kMaxDimensions = 255;
    bool SetInteger(std::int64_t value) noexcept;
    bool SetReal(double value) noexcept;
    bool Setup(std::uint32_t type, std::int32_t dimensionCount, const std::int32_t* fileSizes) noexcept;

    std::uint8_t* mData = nullptr;
    std::int32_t mDimensions[kMaxDimensions + 1] = {1};
    std::uint32_t mType = 0;
    std::int32_t mDimensionCount = 0;
    bool mOwnsData = false;
};

// The rest of one record after its "next" word: at most `limit` bytes; what the record does not
// consume is skipped when the reader goes away, so the next record starts at its place.
class KrzC3dRecordReader {
public:
    KrzC3dRecordReader(KrzC3dFile& file, std::int64_t limit) noexcept;
    ~KrzC3dRecordReader();
    KrzC3dRecordReader(const KrzC3dRecordReader&) = delete;
    KrzC3dRecordReader& operator=(const KrzC3dRecordReader&) = delete;

    bool ReadByte(std::uint8_t& value) noexcept;
    bool ReadWord(std::uint16_t& value) noexcept;
    bool ReadFloat(float& value) noexcept;
    // Up to `count` bytes into `data` (null skips them); the number read.
    std::size_t ReadBytes(std::uint8_t* data, std::size_t count) noexcept;
    std::int64_t Remaining() const noexcept { return mRemaining; }

private:
    KrzC3dFile& mFile;
    std::int64_t mRemaining;
};

// A group (id < 0, its id the absolute value) or a parameter of group `id`.
class KrzC3dRecord {
public:
    static constexpr std::size_t kMaxName = 31;

    KrzC3dRecord() noexcept = default;
    KrzC3dRecord(const KrzC3dRecord&) = delete;
    KrzC3dRecord& operator=(const KrzC3dRecord&) = delete;

    bool IsGroup() const noexcept { return id < 0; }
    std::int32_t GroupId() const noexcept { return id < 0 ? -id : id; }
    bool HasValue() const noexcept { return !value.IsEmpty(); }
    // Empties every field.
    void Clear() noexcept;
    // Name (cut to 31 characters), lock, id and description; false for a name over 255
    // characters.
    bool Set(const char* recordName, std::int8_t recordId, bool isLocked = false, const char* text = nullptr) noexcept;
    // The record at the file position: nameLength and id (0 in either: false, `ended` set), the
    // name, "next", then the rest through a reader limited to next - 2 bytes. False, not ended, when
    // the file ran out or memory did.
    // A filter that refuses the record leaves its value empty.
    bool Read(KrzC3dFile& file, bool& ended, bool (*wanted)(const KrzC3dRecord&) = nullptr) noexcept;
    // The record at the stream position; its size is written over its "next" word at the end.
    bool Write(KrzC3dFile& file) const noexcept;

    char name[kMaxName + 1] = {};
    bool locked = false;
    std::int8_t id = 0;
    KrzC3dValue value;
    char description[256] = {};
    std::uint8_t descriptionLength = 0;
};

// One 3D point sample; coordinates in the unit given to Read.
struct KrzC3dPoint {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double residual = 0.0;
    std::int32_t cameraMask = 0;
    bool valid = false;

    // Integer data (scale >= 0): three signed words times scale x unit, then the fourth word in
    // the file's byte order: residual its low byte x unit, camera mask bits 0-5 of its high byte,
    // invalid when the high byte's top bit is set. Real data (scale < 0): three reals times unit
    // and a fourth whose integer part with bit 15 set marks the point invalid (as does a fourth
    // that is no number). Then `skip` bytes are skipped. False when the file runs out.
    bool Read(KrzC3dFile& file, double scale, std::int64_t skip, double unit) noexcept;
    // Real data: x / unit, y / unit, z / unit and 0.0 (valid) or -1.0, as DEC reals. Integer data:
    // words of x / (scale x unit) truncated toward zero, a zero byte, then 0 or 128. False when a
    // coordinate of a valid point does not fit (a word, or a DEC real) or the write failed;
    // coordinates of an invalid point that do not fit are written as 0.
    bool Write(KrzC3dFile& file, double scale, double unit) const noexcept;
};

// Where a word was written, so that it can be written again.
struct KrzC3dPatchWord {
    std::int64_t offset = -1;
    std::uint16_t value = 0;

    bool IsSet() const noexcept { return offset >= 0; }
    // Writes the word at its offset; the stream stays after it.
    bool Rewrite(KrzC3dFile& file) const noexcept;
};

// One header event: label, time and display flag.
struct KrzC3dEvent {
    char label[5] = {};
    float time = 0.0f;
    bool display = false;
};

class KrzC3dFile {
public:
    static constexpr std::int32_t kBlockSize = 512;

    KrzC3dFile() noexcept = default;
    // Closes a stream still held.
    virtual ~KrzC3dFile();
    KrzC3dFile(const KrzC3dFile&) = delete;
    KrzC3dFile& operator=(const KrzC3dFile&) = delete;

    // --- The stream: the file object holds it and closes it.
    // Takes a stream (the one held before is closed) and resets the buffer.
    void Attach(std::FILE* stream) noexcept;
    // Flushes pending writes and closes; true when a stream was held and closed without error
    // (and no write failed).
    bool CloseStream() noexcept;
    std::FILE* GetStream() const noexcept { return mFile; }
    // The stream position (pending writes flushed); -1 without a stream.
    std::int64_t Tell() noexcept;
    // Positions the stream (origin 0 start, 1 current, 2 end); the read buffer is emptied.
    bool Seek(std::int64_t offset, int origin) noexcept;
    // The stream's size in bytes (position kept); -1 when it cannot be had.
    std::int64_t FileSize() noexcept;

    // --- Reading through the block buffer.
    bool ReadByte(std::uint8_t& value) noexcept;
    // n bytes and a terminator into `text` (n + 1 bytes).
    bool ReadBytes(char* text, std::size_t count) noexcept;
    bool ReadWord(std::uint16_t& value) noexcept;
    bool ReadFloat(float& value) noexcept;
    bool SkipBytes(std::int64_t count) noexcept;
    bool SkipByte() noexcept { return SkipBytes(1); }
    bool SkipWord() noexcept { return SkipBytes(2); }
    bool SkipFloat() noexcept { return SkipBytes(4); }
    // Makes 0-based block n current at position 0.
    bool SeekBlock(std::int32_t block) noexcept;
    // The block buffer's place: 0-based block and position in it.
    std::int32_t CurrentBlock() const noexcept { return mBlock; }
    std::int32_t BufferPosition() const noexcept { return mPosition; }
    // Back to a place CurrentBlock and BufferPosition gave.
    bool SeekPlace(std::int32_t block, std::int32_t position) noexcept;
    bool AtEnd() const noexcept { return mAtEnd; }
    // The processor byte of the parameter section that header byte 0 names, minus 83; block 0 is
    // current afterwards. -83 (no valid type) when it cannot be read.
    std::int32_t DetectProcessor() noexcept;
    // The header block from the start of the stream (a null stream keeps the one held). False on
    // a short file, a wrong key (the high four bits of the first word must be 5) or lastFrame below
    // firstFrame.
    bool ReadHeader(std::FILE* stream) noexcept;
    // Which records have their values decoded (by name, id and lock); the others are skipped.
    using KrzC3dRecordFilter = bool (*)(const KrzC3dRecord& record);
    // The next record of the parameter section; false at the section's end or the file's.
    bool NextRecord(KrzC3dRecord& record, KrzC3dRecordFilter wanted = nullptr) noexcept;

    // --- Writing, at the stream position; false once any write failed.
    bool WriteByte(std::uint8_t value) noexcept;
    bool WriteBytes(const void* data, std::size_t count) noexcept;
    bool WriteFill(std::uint8_t value, std::size_t count) noexcept;
    // Eight bytes given as the little-endian form of a 64-bit value: the path of every point.
    bool WritePacked(std::uint64_t value) noexcept
    {
        std::uint8_t bytes[8];
        for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
        if (mFile == nullptr || mWriteFailed || mPending > kWriteSize - 8) return WriteBytes(bytes, 8);
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(mWriteBuffer + mPending, &value, 8);
        } else {
            std::memcpy(mWriteBuffer + mPending, bytes, 8);
        }
        mPending += 8;
        return true;
    }
    bool WriteWord(std::uint16_t value) noexcept;
    // The IEEE value in DEC F-floating; false (nothing written, the write failed) for NaN,
    // infinities and magnitudes of 2^127 or more.
    bool WriteDecFloat(float value) noexcept;
    // A word whose place is kept for a later rewrite.
    KrzC3dPatchWord WritePatchableWord(std::uint16_t value) noexcept;
    // The header from byte 0 to byte 301 at the start of the stream (a null stream keeps the one
    // held); header word 1 and the data-start word become patch words.
    bool WriteHeader(std::FILE* stream) noexcept;
    // The parameter-section prefix (1, 0x50, 8, 85) and the "POINT" group with its scalar and
    // screen parameters; "DATA_START" holds dataStart (DataStartValuePatch rewrites it).
    bool WritePointParameters() noexcept;
    bool WriteFailed() const noexcept { return mWriteFailed; }
    void FailWrite() noexcept { mWriteFailed = true; }

    // The 4 bytes of a DEC real for an IEEE value (as WriteDecFloat); false for what DEC cannot
    // hold.
    static bool EncodeDecFloat(float value, std::uint8_t bytes[4]) noexcept;
    // The same four bytes as the little-endian form of a 32-bit value.
    static bool EncodeDecBits(float value, std::uint32_t& bytes) noexcept;
    // Four bytes of a real in a processor type to the host's value.
    static float DecodeFloat(const std::uint8_t bytes[4], std::int32_t fileType, std::int32_t hostType) noexcept;

    // --- Header fields.
    std::int32_t parameterBlock = 0;
    std::int32_t pointCount = 0;
    std::int32_t analogPerFrame = 0;
    std::int32_t firstFrame = 0;
    std::int32_t lastFrame = 0;
    std::int32_t interpolationGap = 0;
    float scale = 0.0f;
    std::int32_t dataStart = 0;
    std::int32_t samplesPerFrame = 0;
    float frameRate = 0.0f;
    std::int32_t eventCount = 0;
    KrzArray<KrzC3dEvent> events;
    // --- Set by the engine.
    std::int32_t pointGroup = 1;
    bool keepPrefixes = false;
    double unitFactor = 0.1;
    std::int32_t axisMap[3] = {1, 3, 2};
    std::int32_t fileType = KrzC3dIntel;
    std::int32_t hostType = KrzC3dIntel;
    KrzC3dPatchWord headerWordPatch;
    KrzC3dPatchWord dataStartPatch;
    KrzC3dPatchWord dataStartValuePatch;

protected:
    bool ReadBlock(std::int32_t block, bool sequential) noexcept;
    bool Flush() noexcept;

private:
    friend class KrzC3dRecordReader;
    // n (1-4) bytes at the read position, joined across a block edge in the carry area.
    const std::uint8_t* Take(std::int32_t count) noexcept;
    bool WriteParameter(const char* name, std::uint32_t type, std::int32_t dimensionCount,
                        const std::int32_t* sizes, const void* data, KrzC3dPatchWord* valueWord) noexcept;

    std::FILE* mFile = nullptr;
    // The carry area (4 bytes) in front of the block buffer.
    std::uint8_t mStorage[4 + kBlockSize] = {};
    std::uint8_t* const mBuffer = mStorage + 4;
    std::int32_t mPosition = 0;
    std::int32_t mFilled = 0;
    std::int32_t mBlock = -1;
    bool mAtEnd = false;
    // Bytes written and not yet in the stream (the stream of a written file is unbuffered).
    static constexpr std::int32_t kWriteSize = 1 << 16;
    std::uint8_t mWriteBuffer[kWriteSize];
    std::int32_t mPending = 0;
    bool mWriteFailed = false;
};

} // namespace krzsdk
