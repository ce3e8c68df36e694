// The C3D file layer: block buffer, number formats, header, records, values and points.
#include "formats/motion/KrzC3dFile.h"

#include "foundation/KrzMemory.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace krzsdk {

namespace {

// DetectProcessor subtracts this base from the fourth byte of the parameter section to get the
// file type, and WritePointParameters adds it to KrzC3dDec for the same byte, so both sides must
// use one value.
constexpr std::int32_t kProcessorBase = 83;
// WriteHeader puts the whole key in the high byte of the first word. ReadHeader compares just its
// upper four bits, because the lower four hold the top of the parameter block number.
constexpr std::uint16_t kKey = 0x50;

// Two different types still share one word order unless one of them is KrzC3dMips, so a DEC file
// on a host of another non-MIPS type is read without a swap. Reals need their own conversion,
// which DecodeFloat does.
bool SwapsWords(std::int32_t fileType, std::int32_t hostType) noexcept
{
    return fileType != hostType && (fileType == KrzC3dMips || hostType == KrzC3dMips);
}

// A real truncated toward zero into 64 bits; NaN is 0 and out-of-range values saturate.
std::int64_t TruncateReal(double value) noexcept
{
    // NaN must go first: it fails both comparisons below and would reach the cast, which is
    // undefined for it.
    if (std::isnan(value)) return 0;
    // The literal rounds to 2^63 as a double, so the comparison also stops 2^63 itself, the first
    // value the cast cannot hold.
    if (value >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

// The file type byte of a value type; 0 when the format has none.
std::int32_t FileTypeOf(std::uint32_t type) noexcept
{
    // Both 16-bit types share the byte 2, and KrzC3dValue::Read turns that byte into Int16. A
    // UInt16 of 40000 therefore comes back as -25536, and GetUInt16 restores 40000 from it.
    switch (type) {
    case KrzC3dValue::UInt16:
    case KrzC3dValue::Int16: return 2;
    case KrzC3dValue::Char: return -1;
    case KrzC3dValue::Real32: return 4;
    case KrzC3dValue::UInt8: return 1;
    default: return 0;
    }
}

// Setup relies on this list before it takes the element size out of the type's low bits: a number
// that is not one of these types must not define a layout.
bool KnownType(std::uint32_t type) noexcept
{
    switch (type) {
    case KrzC3dValue::UInt8:
    case KrzC3dValue::UInt16:
    case KrzC3dValue::UInt32:
    case KrzC3dValue::UInt64:
    case KrzC3dValue::Int8:
    case KrzC3dValue::Int16:
    case KrzC3dValue::Int32:
    case KrzC3dValue::Int64:
    case KrzC3dValue::Char:
    case KrzC3dValue::Real32:
    case KrzC3dValue::Real64: return true;
    default: return false;
    }
}

bool IsReal(std::uint32_t type) noexcept
{
    return type == KrzC3dValue::Real32 || type == KrzC3dValue::Real64;
}

} // namespace

// --- KrzC3dValue

KrzC3dValue::KrzC3dValue(KrzC3dValue&& other) noexcept
{
    *this = static_cast<KrzC3dValue&&>(other);
}

// Takes over the bytes and the shape. A view stays a view, since the ownership flag moves along
// with the pointer.
KrzC3dValue& KrzC3dValue::operator=(KrzC3dValue&& other) noexcept
{
    if (this == &other) return *this;
    Free();
    mData = other.mData;
    // One entry more than the dimension count is copied, because the sizes are closed by a 1 at
    // index mDimensionCount.
    std::memcpy(mDimensions, other.mDimensions, sizeof(std::int32_t) * std::size_t(other.mDimensionCount + 1));
    mType = other.mType;
    mDimensionCount = other.mDimensionCount;
    mOwnsData = other.mOwnsData;
    // The source has to let go of the pointer before its Free, which would otherwise release the
    // bytes that now belong here.
    other.mData = nullptr;
    other.mOwnsData = false;
    other.Free();
    return *this;
}

// Returns the value to its empty state: type 0, no dimensions, and the closing 1 at index 0. Bytes
// of a view are left to their owner.
void KrzC3dValue::Free() noexcept
{
    if (mOwnsData) KrzFree(mData);
    mData = nullptr;
    mOwnsData = false;
    mType = 0;
    mDimensionCount = 0;
    mDimensions[0] = 1;
}

// Checks and stores the shape but no data; both Init methods start here. Sizes arrive in file
// order, fastest first, and are stored reversed: ten texts of four characters come as {4, 10} and
// are kept as {10, 4, 1}, so that index 0 selects a text.
bool KrzC3dValue::Setup(std::uint32_t type, std::int32_t dimensionCount, const std::int32_t* fileSizes) noexcept
{
    Free();
    if (!KnownType(type) || dimensionCount < 0 || dimensionCount > kMaxDimensions) return false;
    if (dimensionCount > 0 && fileSizes == nullptr) return false;
    // The low four bits of a type are its element size in bytes.
    std::uint64_t bytes = type & 0x0Fu;
    for (std::int32_t i = 0; i < dimensionCount; ++i) {
        if (fileSizes[i] < 0) return false;
        bytes *= static_cast<std::uint64_t>(fileSizes[i]);
        // Each size is below 2^31 and the product is checked at every step: no overflow.
        if (bytes > kMaxBytes) return false;
        // Index 0 is written in the last round, after the last check. A refused shape therefore
        // leaves the 1 that Free put there, and the value stays a valid empty one.
        mDimensions[dimensionCount - 1 - i] = fileSizes[i];
    }
    mDimensions[dimensionCount] = 1;
    mDimensionCount = dimensionCount;
    mType = type;
    return true;
}

// Makes a view: the bytes remain the caller's and must outlive the value. A null pointer is
// accepted only for a shape of zero bytes, such as one with a dimension of 0.
bool KrzC3dValue::Init(void* data, std::uint32_t type, std::int32_t dimensionCount, const std::int32_t* fileSizes) noexcept
{
    if (!Setup(type, dimensionCount, fileSizes)) return false;
    mData = static_cast<std::uint8_t*>(data);
    if (mData == nullptr && ByteCount() > 0) {
        Free();
        return false;
    }
    return true;
}

// Makes a value that owns zeroed bytes. Read depends on the zeros: elements that a short record
// does not supply stay 0.
bool KrzC3dValue::Init(std::uint32_t type, std::int32_t dimensionCount, const std::int32_t* fileSizes) noexcept
{
    if (!Setup(type, dimensionCount, fileSizes)) return false;
    // One byte more: a whole text is always terminated.
    mData = static_cast<std::uint8_t*>(KrzCalloc(static_cast<std::size_t>(ByteCount()) + 1, 1));
    if (mData == nullptr) {
        Free();
        return false;
    }
    mOwnsData = true;
    return true;
}

// Index mDimensionCount is allowed and reads the closing 1; an index outside the sizes also counts
// as 1.
std::int32_t KrzC3dValue::DimensionSize(std::int32_t index) const noexcept
{
    if (index < 0 || index > mDimensionCount) return 1;
    return mDimensions[index];
}

// A scalar has no dimensions and counts as one element, while the empty value (type 0) counts
// none. The accessors use the count as their bounds check.
std::uint64_t KrzC3dValue::ElementCount() const noexcept
{
    if (mType == 0) return 0;
    std::uint64_t count = 1;
    for (std::int32_t i = 0; i < mDimensionCount; ++i) count *= static_cast<std::uint64_t>(mDimensions[i]);
    return count;
}

// Returns a view of one entry of the first stored dimension, with that dimension removed. The view
// points into this value's bytes, so it must not be used after they are freed or reassigned. An
// index out of range gives an empty value.
KrzC3dValue KrzC3dValue::Element(std::int32_t index) const noexcept
{
    KrzC3dValue element;
    if (mType == 0) return element;
    if (mDimensionCount == 0) {
        // A scalar is its own single element, at index 0.
        if (index != 0) return element;
        element.Init(mData, mType, 0, nullptr);
        return element;
    }
    if (index < 0 || index >= mDimensions[0]) return element;
    // The sizes of the remaining dimensions in file order.
    std::int32_t sizes[kMaxDimensions];
    const std::int32_t rest = mDimensionCount - 1;
    // The stride grows from the element size by the remaining sizes. For Char data stored as {10,
    // 4, 1} it is 1 x 4, so Element(2) starts at byte 8.
    std::uint64_t stride = ElementSize();
    for (std::int32_t i = 0; i < rest; ++i) {
        sizes[i] = mDimensions[mDimensionCount - 1 - i];
        stride *= static_cast<std::uint64_t>(sizes[i]);
    }
    element.Init(mData + stride * static_cast<std::uint64_t>(index), mType, rest, sizes);
    return element;
}

// Points into the value. The closing zero belongs to the whole owned text; a text taken with
// Element runs straight on into the next one, so its length has to come from ByteCount.
const char* KrzC3dValue::Text() const noexcept
{
    return mType == Char ? reinterpret_cast<const char*>(mData) : nullptr;
}

// Fills the whole field: longer text is cut, shorter text is padded with spaces. A null text
// blanks the field.
bool KrzC3dValue::SetText(const char* text, std::size_t length) noexcept
{
    if (mType != Char || mData == nullptr) return false;
    const std::size_t size = static_cast<std::size_t>(ByteCount());
    const std::size_t copied = text != nullptr ? (length < size ? length : size) : 0;
    if (copied > 0) std::memcpy(mData, text, copied);
    // Text ends at the first byte below 2, and everything from there on is blanked, including
    // bytes already copied. The five bytes "ab", 0, "cd" in a field of eight become "ab" and six
    // spaces.
    std::size_t first = 0;
    while (first < copied && mData[first] >= 2) ++first;
    std::memset(mData + first, ' ', size - first);
    return true;
}

// The index counts elements in storage order, whatever the dimensions. Elements are copied out
// with memcpy because a view may start at an address not aligned for its type. An empty value or
// an index past the end reads as 0.
std::int64_t KrzC3dValue::GetInt64At(std::uint64_t index) const noexcept
{
    if (mData == nullptr || index >= ElementCount()) return 0;
    const std::uint8_t* at = mData + index * ElementSize();
    switch (mType) {
    case UInt8:
    // Characters count as unsigned here, so the byte 0xFF gives 255 and not -1.
    case Char: return *at;
    case Int8: return static_cast<std::int8_t>(*at);
    case UInt16: { std::uint16_t v; std::memcpy(&v, at, 2); return v; }
    case Int16: { std::int16_t v; std::memcpy(&v, at, 2); return v; }
    case UInt32: { std::uint32_t v; std::memcpy(&v, at, 4); return v; }
    case Int32: { std::int32_t v; std::memcpy(&v, at, 4); return v; }
    case UInt64: { std::uint64_t v; std::memcpy(&v, at, 8); return static_cast<std::int64_t>(v); }
    case Int64: { std::int64_t v; std::memcpy(&v, at, 8); return v; }
    // Reals lose their fraction toward zero: -2.7 gives -2.
    case Real32: { float v; std::memcpy(&v, at, 4); return TruncateReal(v); }
    case Real64: { double v; std::memcpy(&v, at, 8); return TruncateReal(v); }
    default: return 0;
    }
}

// Reads reals directly to keep their fraction. The other types go through GetInt64At, apart from
// UInt64.
double KrzC3dValue::GetDoubleAt(std::uint64_t index) const noexcept
{
    if (mData == nullptr || index >= ElementCount()) return 0.0;
    const std::uint8_t* at = mData + index * ElementSize();
    if (mType == Real32) {
        float v;
        std::memcpy(&v, at, 4);
        return v;
    }
    if (mType == Real64) {
        double v;
        std::memcpy(&v, at, 8);
        return v;
    }
    // Through GetInt64At a value of 2^63 or more would turn negative, so it is converted from its
    // unsigned form.
    if (mType == UInt64) {
        std::uint64_t v;
        std::memcpy(&v, at, 8);
        return static_cast<double>(v);
    }
    return static_cast<double>(GetInt64At(index));
}

// The narrow getters read the first element and keep its low bits instead of saturating: a stored
// 300 gives 44 in eight bits.
std::int8_t KrzC3dValue::GetInt8() const noexcept { return static_cast<std::int8_t>(GetInt64At(0) & 0xFF); }
std::uint8_t KrzC3dValue::GetUInt8() const noexcept { return static_cast<std::uint8_t>(GetInt64At(0) & 0xFF); }
std::int16_t KrzC3dValue::GetInt16() const noexcept { return static_cast<std::int16_t>(GetInt64At(0)); }
std::uint16_t KrzC3dValue::GetUInt16() const noexcept { return static_cast<std::uint16_t>(GetInt64At(0)); }
std::int32_t KrzC3dValue::GetInt32() const noexcept { return static_cast<std::int32_t>(GetInt64At(0)); }
std::uint32_t KrzC3dValue::GetUInt32() const noexcept { return static_cast<std::uint32_t>(GetInt64At(0)); }
std::int64_t KrzC3dValue::GetInt64() const noexcept { return GetInt64At(0); }
std::uint64_t KrzC3dValue::GetUInt64() const noexcept
{
    if (mType == UInt64 && mData != nullptr) {
        std::uint64_t v;
        std::memcpy(&v, mData, 8);
        return v;
    }
    return static_cast<std::uint64_t>(GetInt64At(0));
}
float KrzC3dValue::GetFloat() const noexcept { return static_cast<float>(GetDoubleAt(0)); }
double KrzC3dValue::GetDouble() const noexcept { return GetDoubleAt(0); }

// Sets the first element; another element is set through the view that Element returns. Fails on
// an empty value or one without elements.
bool KrzC3dValue::SetInteger(std::int64_t value) noexcept
{
    if (mData == nullptr || ElementCount() == 0) return false;
    // SetReal hands integer types back to this method and this method hands real types to SetReal.
    // The two sets of types do not overlap, so the calls end after one hand-over.
    if (IsReal(mType)) return SetReal(static_cast<double>(value));
    // Integers of every width take the low bytes of the value (two's complement).
    const std::uint64_t bits = static_cast<std::uint64_t>(value);
    switch (ElementSize()) {
    case 1: { const std::uint8_t v = static_cast<std::uint8_t>(bits); std::memcpy(mData, &v, 1); break; }
    case 2: { const std::uint16_t v = static_cast<std::uint16_t>(bits); std::memcpy(mData, &v, 2); break; }
    case 4: { const std::uint32_t v = static_cast<std::uint32_t>(bits); std::memcpy(mData, &v, 4); break; }
    case 8: std::memcpy(mData, &bits, 8); break;
    default: return false;
    }
    return true;
}

bool KrzC3dValue::SetUInt64(std::uint64_t value) noexcept
{
    // Reals must be converted while the value is still unsigned: as a signed number 2^63 would be
    // stored as -2^63. For integer types the signed form has the same bits.
    if (IsReal(mType)) return SetReal(static_cast<double>(value));
    return SetInteger(static_cast<std::int64_t>(value));
}

bool KrzC3dValue::SetReal(double value) noexcept
{
    if (mData == nullptr || ElementCount() == 0) return false;
    if (mType == Real32) {
        const float v = static_cast<float>(value);
        std::memcpy(mData, &v, 4);
        return true;
    }
    if (mType == Real64) {
        std::memcpy(mData, &value, 8);
        return true;
    }
    // An integer element takes the truncated value, so 2.9 is stored as 2.
    return SetInteger(TruncateReal(value));
}

// Reads type, dimension count, sizes and elements from the record's budget. Short or unknown data
// is not a failure: the value stays empty or partly zero and the result is true, so the caller can
// go on to the next record. False means that Init refused.
bool KrzC3dValue::Read(KrzC3dRecordReader& reader) noexcept
{
    Free();
    std::uint8_t typeByte = 0;
    if (!reader.ReadByte(typeByte)) return true;
    std::uint32_t type = 0;
    switch (static_cast<std::int8_t>(typeByte)) {
    case -1: type = Char; break;
    case 1: type = UInt8; break;
    // Words are taken as signed. A count above 32767 is recovered with GetUInt16: the word 0xFFFF
    // is -1 as Int16 and 65535 there.
    case 2: type = Int16; break;
    case 4: type = Real32; break;
    default: return true;  // 0 or unknown: an empty value
    }
    std::uint8_t count = 0;
    if (!reader.ReadByte(count)) return true;
    std::int32_t sizes[kMaxDimensions];
    for (std::int32_t i = 0; i < count; ++i) {
        std::uint8_t size = 0;
        if (!reader.ReadByte(size)) return true;
        sizes[i] = size;
    }
    std::uint64_t bytes = type & 0x0Fu;
    for (std::int32_t i = 0; i < count; ++i) bytes *= static_cast<std::uint64_t>(sizes[i]);
    // More than any record can hold: nothing is allocated for it.
    if (bytes > kMaxBytes) return true;
    if (!Init(type, count, sizes)) return false;
    const std::uint64_t elements = ElementCount();
    if (type == Char || type == UInt8) {
        // The count returned is not needed: bytes the record lacks are still the zeros from Init.
        reader.ReadBytes(mData, static_cast<std::size_t>(elements));
        // One-byte numbers are treated as flags, and whatever is not 0 becomes 1.
        if (type == UInt8)
            for (std::uint64_t i = 0; i < elements; ++i) mData[i] = mData[i] != 0 ? 1 : 0;
        return true;
    }
    // Words and reals go through the reader one at a time, because each may need its bytes
    // reordered for the file type.
    for (std::uint64_t i = 0; i < elements; ++i) {
        if (type == Int16) {
            std::uint16_t word = 0;
            // A record that ends early keeps the elements read so far.
            if (!reader.ReadWord(word)) break;
            std::memcpy(mData + i * 2, &word, 2);
        } else {
            float real = 0.0f;
            if (!reader.ReadFloat(real)) break;
            std::memcpy(mData + i * 4, &real, 4);
        }
    }
    return true;
}

// Writes the layout that Read expects. Types without a file type byte are turned down before the
// first byte goes out.
bool KrzC3dValue::Write(KrzC3dFile& file) const noexcept
{
    const std::int32_t typeByte = FileTypeOf(mType);
    if (typeByte == 0) return false;
    file.WriteByte(static_cast<std::uint8_t>(static_cast<std::int8_t>(typeByte)));
    file.WriteByte(static_cast<std::uint8_t>(mDimensionCount));
    // Going from the last stored size to the first restores file order: {10, 4, 1} is written as
    // 4, then 10.
    for (std::int32_t i = mDimensionCount - 1; i >= 0; --i) {
        // A size has a single byte in the file.
        if (mDimensions[i] > 255) {
            file.FailWrite();
            return false;
        }
        file.WriteByte(static_cast<std::uint8_t>(mDimensions[i]));
    }
    const std::uint64_t elements = ElementCount();
    if (mType == Char || mType == UInt8) return file.WriteBytes(mData, static_cast<std::size_t>(elements));
    for (std::uint64_t i = 0; i < elements; ++i) {
        if (mType == Real32) {
            float real;
            std::memcpy(&real, mData + i * 4, 4);
            if (!file.WriteDecFloat(real)) return false;
        } else {
            std::uint16_t word;
            std::memcpy(&word, mData + i * 2, 2);
            file.WriteWord(word);
        }
    }
    // Word writes are not checked one by one, since the file remembers a failure and reports it
    // here.
    return !file.WriteFailed();
}

// --- KrzC3dRecordReader

KrzC3dRecordReader::KrzC3dRecordReader(KrzC3dFile& file, std::int64_t limit) noexcept
    : mFile(file), mRemaining(limit > 0 ? limit : 0)
{}

// Moves the file past whatever the record still holds. Unwanted, short or unknown values thus
// leave the file at the next record, and for that the reader has to go out of scope before the
// next one is read.
KrzC3dRecordReader::~KrzC3dRecordReader()
{
    if (mRemaining > 0) mFile.SkipBytes(mRemaining);
}

bool KrzC3dRecordReader::ReadByte(std::uint8_t& value) noexcept
{
    // The budget is checked before the file is touched, so a damaged record cannot eat into the
    // next one. It goes down only after a successful read.
    if (mRemaining < 1 || !mFile.ReadByte(value)) return false;
    --mRemaining;
    return true;
}

bool KrzC3dRecordReader::ReadWord(std::uint16_t& value) noexcept
{
    // With one byte left nothing is consumed; the destructor skips that byte.
    if (mRemaining < 2 || !mFile.ReadWord(value)) return false;
    mRemaining -= 2;
    return true;
}

bool KrzC3dRecordReader::ReadFloat(float& value) noexcept
{
    if (mRemaining < 4 || !mFile.ReadFloat(value)) return false;
    mRemaining -= 4;
    return true;
}

// Copies up to `count` bytes and returns how many there were, which is fewer when the record or
// the file ends. A null `data` passes over the bytes.
std::size_t KrzC3dRecordReader::ReadBytes(std::uint8_t* data, std::size_t count) noexcept
{
    std::size_t read = 0;
    while (read < count && mRemaining > 0) {
        // Whole runs out of the block buffer.
        if (mFile.mPosition >= mFile.mFilled) {
            // With the buffer used up, reading a single byte makes the file load its next block;
            // the following rounds copy from it in bulk.
            std::uint8_t byte = 0;
            if (!mFile.ReadByte(byte)) break;
            if (data != nullptr) data[read] = byte;
            ++read;
            --mRemaining;
            continue;
        }
        // The run is the smallest of three amounts: what is buffered, what is still asked for and
        // what the record has left.
        std::size_t run = static_cast<std::size_t>(mFile.mFilled - mFile.mPosition);
        if (run > count - read) run = count - read;
        if (static_cast<std::int64_t>(run) > mRemaining) run = static_cast<std::size_t>(mRemaining);
        if (data != nullptr) std::memcpy(data + read, mFile.mBuffer + mFile.mPosition, run);
        mFile.mPosition += static_cast<std::int32_t>(run);
        read += run;
        mRemaining -= static_cast<std::int64_t>(run);
    }
    return read;
}

// --- KrzC3dRecord

void KrzC3dRecord::Clear() noexcept
{
    name[0] = '\0';
    locked = false;
    id = 0;
    value.Free();
    description[0] = '\0';
    descriptionLength = 0;
}

// Clears the whole record first, the value included, so the value must be set up after this call,
// as WriteParameter does. A name over kMaxName or a text over 255 bytes, the most its length byte
// can express, leaves the record cleared.
bool KrzC3dRecord::Set(const char* recordName, std::int8_t recordId, bool isLocked, const char* text) noexcept
{
    Clear();
    const std::size_t length = recordName != nullptr ? std::strlen(recordName) : 0;
    const std::size_t textLength = text != nullptr ? std::strlen(text) : 0;
    if (length > kMaxName || textLength > 255) return false;
    if (length > 0) std::memcpy(name, recordName, length);
    name[length] = '\0';
    id = recordId;
    locked = isLocked;
    if (textLength > 0) std::memcpy(description, text, textLength);
    description[textLength] = '\0';
    descriptionLength = static_cast<std::uint8_t>(textLength);
    return true;
}

// False has two meanings: with `ended` true the end mark was met, with `ended` false the record
// could not be read. `wanted` sees the name, id and lock before the value is read, which lets a
// caller avoid allocating values it does not use.
bool KrzC3dRecord::Read(KrzC3dFile& file, bool& ended, bool (*wanted)(const KrzC3dRecord&)) noexcept
{
    Clear();
    ended = false;
    std::uint8_t nameLength = 0;
    std::uint8_t idByte = 0;
    if (!file.ReadByte(nameLength) || !file.ReadByte(idByte)) return false;
    if (nameLength == 0 || idByte == 0) {
        ended = true;
        return false;
    }
    // The sign of the length byte is the lock flag: 0xFB is -5, a locked record with a five-letter
    // name. The largest magnitude is 128, which with the terminator fills the 129 bytes of `full`.
    const std::int32_t signedLength = static_cast<std::int8_t>(nameLength);
    const std::int32_t length = signedLength < 0 ? -signedLength : signedLength;
    locked = signedLength < 0;
    id = static_cast<std::int8_t>(idByte);
    // The name field holds 31 characters: a longer name is cut.
    char full[129];
    // All the bytes of the name are consumed even if it is cut, otherwise the next word would be
    // read from the middle of the name.
    if (!file.ReadBytes(full, static_cast<std::size_t>(length))) return false;
    const std::size_t kept = static_cast<std::size_t>(length) < kMaxName ? static_cast<std::size_t>(length) : kMaxName;
    std::memcpy(name, full, kept);
    name[kept] = '\0';
    std::uint16_t nextWord = 0;
    if (!file.ReadWord(nextWord)) return false;
    // A "next" of 2 or less (or negative) leaves nothing after the word.
    const std::int32_t next = static_cast<std::int16_t>(nextWord);
    // The distance counts from the start of its own word, so the two bytes just read come off: 20
    // leaves 18 for the value and description.
    KrzC3dRecordReader reader(file, next > 2 ? next - 2 : 0);
    if (!IsGroup()) {
        // An unwanted parameter still counts as read; the reader's destructor skips its value and
        // description.
        if (wanted != nullptr && !wanted(*this)) return true;
        if (!value.Read(reader)) return false;
    }
    std::uint8_t textLength = 0;
    // A record may stop before its description, which then stays empty.
    if (reader.ReadByte(textLength)) {
        const std::size_t got = reader.ReadBytes(reinterpret_cast<std::uint8_t*>(description), textLength);
        description[got] = '\0';
        descriptionLength = static_cast<std::uint8_t>(got);
    }
    return true;
}

// Writes the record with a distance of 0, then goes back to fill in the real one, because the size
// of the value is known only once it is written.
bool KrzC3dRecord::Write(KrzC3dFile& file) const noexcept
{
    const std::size_t length = std::strlen(name);
    const std::int32_t signedLength = locked ? -static_cast<std::int32_t>(length) : static_cast<std::int32_t>(length);
    file.WriteByte(static_cast<std::uint8_t>(static_cast<std::int8_t>(signedLength)));
    file.WriteByte(static_cast<std::uint8_t>(id));
    file.WriteBytes(name, length);
    const KrzC3dPatchWord next = file.WritePatchableWord(0);
    if (!IsGroup() && !value.Write(file)) return false;
    file.WriteByte(descriptionLength);
    file.WriteBytes(description, descriptionLength);
    const std::int64_t end = file.Tell();
    // The size includes the distance word itself, matching what Read subtracts. An Int16 scalar
    // without description gives 2 + 1 + 1 + 2 + 1 = 7: the word, type, dimension count, data and
    // text length.
    const std::int64_t size = end - next.offset;
    // Readers take "next" as a signed word.
    if (!next.IsSet() || end < 0 || size > 32767) {
        file.FailWrite();
        return false;
    }
    KrzC3dPatchWord patched = next;
    patched.value = static_cast<std::uint16_t>(size);
    // Rewriting leaves the file just behind the patched word, so it must return to the end or the
    // next record would overwrite this one.
    return patched.Rewrite(file) && file.Seek(end, SEEK_SET);
}

// --- KrzC3dPoint

bool KrzC3dPoint::Read(KrzC3dFile& file, double pointScale, std::int64_t skip, double unit) noexcept
{
    // The sign of the scale chooses the format: four words for zero or more, four reals for a
    // negative scale.
    if (pointScale >= 0.0) {
        std::uint16_t words[4];
        for (std::uint16_t& word : words)
            if (!file.ReadWord(word)) return false;
        // With a scale of 0.5 and a unit of 0.1 the word -200 becomes -200 x 0.05 = -10.
        const double factor = pointScale * unit;
        x = static_cast<std::int16_t>(words[0]) * factor;
        y = static_cast<std::int16_t>(words[1]) * factor;
        z = static_cast<std::int16_t>(words[2]) * factor;
        // The fourth word in the file's byte order: residual low, camera mask high.
        const std::uint32_t high = words[3] >> 8;
        residual = double(words[3] & 0xFF) * unit;
        cameraMask = static_cast<std::int32_t>(high & 0x3F);
        // The top bit of the fourth word marks an invalid point; Write sets the same bit.
        valid = (high & 0x80) == 0;
    } else {
        float reals[4];
        for (float& real : reals)
            if (!file.ReadFloat(real)) return false;
        x = double(reals[0]) * unit;
        y = double(reals[1]) * unit;
        z = double(reals[2]) * unit;
        residual = 0.0;
        cameraMask = 0;
        const double fourth = reals[3];
        // The range test has to come before the cast, which is undefined outside 32 bits; NaN
        // fails the test and makes the point invalid. A fourth real of 0.0 is valid, while -1.0
        // has all bits set as an integer and so is not.
        valid = fourth > -2147483648.0 && fourth < 2147483648.0 &&
                (static_cast<std::int32_t>(fourth) & 0x8000) == 0;
    }
    // The skip takes the file over the data behind the point; if it runs past the end, the read
    // fails although the coordinates are set.
    return skip <= 0 || file.SkipBytes(skip);
}

// Undoes the unit and scale of Read. A valid point that does not fit returns false before any of
// its bytes go out, and it does not mark the file as failed, so the caller must act on the result.
bool KrzC3dPoint::Write(KrzC3dFile& file, double pointScale, double unit) const noexcept
{
    const double coordinates[3] = {x, y, z};
    if (pointScale < 0.0) {
        std::uint32_t reals[3] = {0, 0, 0};
        bool fits = true;
        for (int i = 0; i < 3; ++i)
            fits = KrzC3dFile::EncodeDecBits(static_cast<float>(coordinates[i] / unit), reals[i]) && fits;
        // The coordinates of an invalid point carry no meaning, so values that cannot be encoded
        // become zeros instead of stopping the write.
        if (!fits) {
            if (valid) return false;
            reals[0] = reals[1] = reals[2] = 0;
        }
        // 0.0 or -1.0 in DEC.
        const std::uint64_t fourth = valid ? 0 : 0xC080u;
        return file.WritePacked(reals[0] | (std::uint64_t(reals[1]) << 32)) &&
               file.WritePacked(reals[2] | (fourth << 32));
    }
    // The size of one integer step. At a scale of 0.1449 and a unit of 0.1 it is 0.01449, and a
    // coordinate of 10 becomes 690 steps.
    const double quantum = pointScale * unit;
    std::int16_t words[3];
    bool fits = true;
    for (int i = 0; i < 3; ++i) {
        const double steps = coordinates[i] / quantum;
        // Truncation toward zero gives a word for every value inside (-32769, 32768).
        if (!(steps > -32769.0 && steps < 32768.0)) {
            fits = false;
            words[i] = 0;
        } else {
            words[i] = static_cast<std::int16_t>(steps);
        }
    }
    if (!fits) {
        if (valid) return false;
        words[0] = words[1] = words[2] = 0;
    }
    // The words are packed with x lowest. 128 shifted by 56 lands in the top bit of the fourth
    // word, the invalid mark that Read tests.
    const std::uint64_t packed = std::uint64_t(static_cast<std::uint16_t>(words[0])) |
                                 (std::uint64_t(static_cast<std::uint16_t>(words[1])) << 16) |
                                 (std::uint64_t(static_cast<std::uint16_t>(words[2])) << 32) |
                                 (std::uint64_t(valid ? 0 : 128) << 56);
    return file.WritePacked(packed);
}

// --- KrzC3dPatchWord

bool KrzC3dPatchWord::Rewrite(KrzC3dFile& file) const noexcept
{
    // Moves the file to the stored offset and leaves it behind the word, so a caller that wants to
    // append must seek to the end itself. A word whose offset was not recorded counts as a failed
    // write.
    if (!IsSet() || !file.Seek(offset, SEEK_SET)) {
        file.FailWrite();
        return false;
    }
    return file.WriteWord(value) && file.Tell() >= 0;
}

// --- KrzC3dFile: the stream

KrzC3dFile::~KrzC3dFile()
{
    // Bytes still waiting in the write buffer are dropped here; CloseStream is the call that puts
    // them out and tells whether that worked.
    if (mFile != nullptr) std::fclose(mFile);
}

// Takes ownership of the stream and closes a different one held before. Buffer places, waiting
// bytes and the failure mark all start afresh, so results of an earlier file must be collected
// first.
void KrzC3dFile::Attach(std::FILE* stream) noexcept
{
    if (mFile != nullptr && mFile != stream) std::fclose(mFile);
    mFile = stream;
    mPosition = 0;
    mFilled = 0;
    mBlock = -1;
    mAtEnd = false;
    mPending = 0;
    mWriteFailed = false;
}

bool KrzC3dFile::CloseStream() noexcept
{
    if (mFile == nullptr) return false;
    Flush();
    // The C library may hold back data until it closes the stream, so a failure of fclose counts
    // as a failed write too.
    const bool closed = std::fclose(mFile) == 0;
    mFile = nullptr;
    mPosition = 0;
    mFilled = 0;
    mBlock = -1;
    return closed && !mWriteFailed;
}

// A failed write sets a lasting mark and the waiting bytes are dropped. Later writes then do
// nothing, which lets callers check once after a series of writes.
bool KrzC3dFile::Flush() noexcept
{
    if (mPending == 0) return !mWriteFailed;
    if (mFile == nullptr || std::fwrite(mWriteBuffer, 1, static_cast<std::size_t>(mPending), mFile) !=
                                static_cast<std::size_t>(mPending))
        mWriteFailed = true;
    mPending = 0;
    return !mWriteFailed;
}

// Waiting bytes are flushed first so that the offset includes them. While reading, the stream
// already stands behind the loaded block, so the result is not the reader's place.
std::int64_t KrzC3dFile::Tell() noexcept
{
    if (mFile == nullptr) return -1;
    Flush();
    return static_cast<std::int64_t>(ftello(mFile));
}

// Serves writing. It forgets the loaded block, so a read after it starts at block 0 whatever the
// offset; readers use SeekBlock or SeekPlace.
bool KrzC3dFile::Seek(std::int64_t offset, int origin) noexcept
{
    if (mFile == nullptr) return false;
    Flush();
    mPosition = 0;
    mFilled = 0;
    mBlock = -1;
    mAtEnd = false;
    return fseeko(mFile, static_cast<off_t>(offset), origin) == 0;
}

std::int64_t KrzC3dFile::FileSize() noexcept
{
    if (mFile == nullptr) return -1;
    Flush();
    const off_t here = ftello(mFile);
    if (here < 0 || fseeko(mFile, 0, SEEK_END) != 0) return -1;
    const off_t size = ftello(mFile);
    // The stream must go back to where it was, because a following sequential block read does not
    // seek.
    if (fseeko(mFile, here, SEEK_SET) != 0) return -1;
    return static_cast<std::int64_t>(size);
}

// --- Reading

bool KrzC3dFile::ReadBlock(std::int32_t block, bool sequential) noexcept
{
    mPosition = 0;
    mFilled = 0;
    // The number is kept even when the read fails, so that later reads go on from this block.
    mBlock = block;
    if (mFile == nullptr || block < 0) return false;
    // A sequential read relies on the stream standing at the block's start, which holds only after
    // the block before it was loaded in full; callers check that.
    if (!sequential && fseeko(mFile, static_cast<off_t>(block) * kBlockSize, SEEK_SET) != 0) return false;
    const std::size_t got = std::fread(mBuffer, 1, kBlockSize, mFile);
    mFilled = static_cast<std::int32_t>(got);
    if (got == 0) mAtEnd = true;
    return got > 0;
}

// Returns `count` bytes in one piece, at most 4 because of the carry. The pointer leads into the
// block buffer and is good until the next read. Null means that the file ends first.
const std::uint8_t* KrzC3dFile::Take(std::int32_t count) noexcept
{
    if (mFilled - mPosition >= count) {
        const std::uint8_t* at = mBuffer + mPosition;
        mPosition += count;
        return at;
    }
    // With one byte left of a four-byte real, that byte goes right in front of the newly loaded
    // block, the place becomes 3 and the result starts one byte before the buffer.
    const std::int32_t have = mFilled - mPosition;
    std::uint8_t tail[4];
    if (have > 0) std::memcpy(tail, mBuffer + mPosition, static_cast<std::size_t>(have));
    if (mBlock == INT32_MAX || !ReadBlock(mBlock + 1, mBlock >= 0 && mFilled == kBlockSize)) return nullptr;
    if (mFilled < count - have) return nullptr;
    // The carry area in front of the buffer joins the two parts.
    if (have > 0) std::memcpy(mBuffer - have, tail, static_cast<std::size_t>(have));
    mPosition = count - have;
    return mBuffer - have;
}

bool KrzC3dFile::ReadByte(std::uint8_t& value) noexcept
{
    const std::uint8_t* at = Take(1);
    if (at == nullptr) return false;
    value = *at;
    return true;
}

// `text` needs room for `count` + 1 characters: it is terminated after a full read and also where
// a read breaks off.
bool KrzC3dFile::ReadBytes(char* text, std::size_t count) noexcept
{
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t byte = 0;
        if (!ReadByte(byte)) {
            text[i] = '\0';
            return false;
        }
        text[i] = static_cast<char>(byte);
    }
    text[count] = '\0';
    return true;
}

bool KrzC3dFile::ReadWord(std::uint16_t& value) noexcept
{
    const std::uint8_t* at = Take(2);
    if (at == nullptr) return false;
    // The bytes 0x12 0x34 give 0x1234 when swapped and 0x3412 otherwise.
    if (SwapsWords(fileType, hostType)) {
        value = static_cast<std::uint16_t>((at[0] << 8) | at[1]);
    } else {
        value = static_cast<std::uint16_t>(at[0] | (at[1] << 8));
    }
    return true;
}

// Brings the four bytes into little-endian IEEE order and then builds the bits by shifts. Bytes of
// the host's own type are taken as they stand.
float KrzC3dFile::DecodeFloat(const std::uint8_t source[4], std::int32_t type, std::int32_t host) noexcept
{
    std::uint8_t bytes[4] = {source[0], source[1], source[2], source[3]};
    if (type != host) {
        if (type == KrzC3dDec) {
            // The DEC exponent is two above IEEE's: below 2 there is no IEEE value of that form.
            const std::int32_t exponent = ((source[1] & 0x7F) << 1) | (source[0] >> 7);
            // An exponent below 2 means that the low seven bits of source[1] are 0. Subtracting 1
            // there would borrow from the sign bit, so the value counts as zero.
            if (exponent < 2) return 0.0f;
            // DEC swaps the two halves. The bytes 80 40 00 00 become 00 00 80 3F, which is 1.0.
            bytes[2] = source[0];
            bytes[3] = static_cast<std::uint8_t>(source[1] - 1);
            bytes[0] = source[2];
            bytes[1] = source[3];
        } else if (type == KrzC3dMips) {
            bytes[3] = source[0];
            bytes[2] = source[1];
            bytes[1] = source[2];
            bytes[0] = source[3];
        }
    }
    const std::uint32_t bits = std::uint32_t(bytes[0]) | (std::uint32_t(bytes[1]) << 8) |
                               (std::uint32_t(bytes[2]) << 16) | (std::uint32_t(bytes[3]) << 24);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

bool KrzC3dFile::ReadFloat(float& value) noexcept
{
    const std::uint8_t* at = Take(4);
    if (at == nullptr) return false;
    value = DecodeFloat(at, fileType, hostType);
    return true;
}

// Moves ahead from the current place, loading a block only when the target lies beyond the loaded
// bytes. A negative count is refused and zero succeeds.
bool KrzC3dFile::SkipBytes(std::int64_t count) noexcept
{
    if (count <= 0) return count == 0;
    // Before the first read there is no block, and the place counts as the start of the file.
    const std::int64_t base = mBlock < 0 ? 0 : std::int64_t(mBlock) * kBlockSize;
    const std::int64_t target = base + mPosition + count;
    if (target <= base + mFilled) {
        mPosition = static_cast<std::int32_t>(target - base);
        return true;
    }
    const std::int64_t block = target / kBlockSize;
    const std::int32_t position = static_cast<std::int32_t>(target % kBlockSize);
    if (block > INT32_MAX) return false;
    const bool sequential = mBlock >= 0 && block == std::int64_t(mBlock) + 1 && mFilled == kBlockSize;
    ReadBlock(static_cast<std::int32_t>(block), sequential);
    // Exactly at the end of the file is still inside it. Past it, the file stays exhausted at its
    // end: left at the start of the block read again, the next record would read the same bytes.
    // An empty block is the end only when the file ends where it starts; a block further on
    // reads empty too.
    if (position > mFilled || (mFilled == 0 && !sequential && FileSize() != target)) {
        mPosition = mFilled;
        return false;
    }
    mPosition = position;
    return true;
}

bool KrzC3dFile::SeekBlock(std::int32_t block) noexcept
{
    if (block < 0 || mFile == nullptr) return false;
    mAtEnd = false;
    // A block that is already loaded is rewound without reading it again.
    if (block == mBlock && mFilled > 0) {
        mPosition = 0;
        return true;
    }
    return ReadBlock(block, mBlock >= 0 && block == mBlock + 1 && mFilled == kBlockSize);
}

// Returns to a place saved earlier. A negative block stands for a file not read yet, which is
// restored by forgetting the block so that the next read loads block 0.
bool KrzC3dFile::SeekPlace(std::int32_t block, std::int32_t position) noexcept
{
    if (block < 0) {
        mBlock = -1;
        mFilled = 0;
        mPosition = 0;
        mAtEnd = false;
        return true;
    }
    if (!SeekBlock(block)) return false;
    mPosition = position < mFilled ? position : mFilled;
    return true;
}

// Finds the type without knowing any word order, by reading single bytes. It returns the type
// without storing it in fileType, which ReadHeader needs set beforehand. If nothing can be read
// the result is -83.
std::int32_t KrzC3dFile::DetectProcessor() noexcept
{
    std::int32_t processor = -kProcessorBase;
    std::uint8_t low = 0;
    std::uint8_t high = 0;
    if (SeekBlock(0) && ReadByte(low) && ReadByte(high)) {
        // Block numbers in the header count from 1: the bytes 02 50 give 2, which is block 1 of
        // SeekBlock.
        const std::int32_t block = low | ((high & 0x0F) << 8);
        std::uint8_t type = 0;
        if (block > 0 && SeekBlock(block - 1) && SkipBytes(3) && ReadByte(type)) processor = type - kProcessorBase;
    }
    // The header can be read from the start afterwards.
    SeekBlock(0);
    return processor;
}

// Reads the fields in the order WriteHeader writes them. Words and reals are decoded by fileType,
// so it has to be right before the call. False can leave some fields already changed.
bool KrzC3dFile::ReadHeader(std::FILE* stream) noexcept
{
    if (stream != nullptr && stream != mFile) Attach(stream);
    events.Free();
    eventCount = 0;
    if (!SeekBlock(0)) return false;
    const std::int32_t type = fileType;
    fileType = KrzC3dDec;  // never swapped
    std::uint16_t first = 0;
    // The result is kept until fileType is restored, so that a failed read does not leave the
    // wrong type behind.
    const bool readFirst = ReadWord(first);
    fileType = type;
    if (!readFirst || (first >> 12) != (kKey >> 4)) return false;
    parameterBlock = first & 0xFFF;
    std::uint16_t words[5];
    for (std::uint16_t& word : words)
        if (!ReadWord(word)) return false;
    pointCount = words[0];
    analogPerFrame = words[1];
    firstFrame = words[2];
    lastFrame = words[3];
    interpolationGap = words[4];
    std::uint16_t start = 0;
    std::uint16_t samples = 0;
    if (!ReadFloat(scale) || !ReadWord(start) || !ReadWord(samples) || !ReadFloat(frameRate)) return false;
    dataStart = start;
    samplesPerFrame = samples;
    // A negative scale marks real data and is kept as it is. Zero, NaN or a positive value outside
    // the range would spoil the coordinates, and a default takes its place; the frame rate is
    // treated likewise.
    if (!(scale < 0.0f) && !(scale > 0.001f && scale < 1000.0f)) scale = 0.1449f;
    if (!(frameRate > 0.001f && frameRate < 1000.0f)) frameRate = 30.0f;
    // Equal numbers mean one frame; the frame count is last - first + 1.
    if (lastFrame < firstFrame) return false;
    std::uint16_t count = 0;
    if (!SkipBytes(274) || !SkipWord() || !ReadWord(count)) return false;
    eventCount = count;
    // Events take memory only as their bytes are there.
    for (std::int32_t i = 0; i < eventCount; ++i) {
        KrzC3dEvent event;
        if (!ReadFloat(event.time) || events.Add(event) < 0) return false;
    }
    // Times, flags and labels lie in three separate runs, so three passes are needed. The events
    // exist after the first.
    for (std::int32_t i = 0; i < eventCount; ++i) {
        std::uint8_t flag = 0;
        if (!ReadByte(flag)) return false;
        events[i].display = flag == 0;
    }
    for (std::int32_t i = 0; i < eventCount; ++i)
        if (!ReadBytes(events[i].label, 4)) return false;
    return true;
}

// The end mark and an unreadable record both give false, so a loop over the records simply stops
// at either.
bool KrzC3dFile::NextRecord(KrzC3dRecord& record, KrzC3dRecordFilter wanted) noexcept
{
    bool ended = false;
    return record.Read(*this, ended, wanted);
}

// --- Writing

bool KrzC3dFile::WriteBytes(const void* data, std::size_t count) noexcept
{
    // After one failure all further writes are refused. True means that the bytes were buffered;
    // Flush or CloseStream tells whether they were written.
    if (mFile == nullptr) mWriteFailed = true;
    if (mWriteFailed) return false;
    const std::uint8_t* bytes = static_cast<const std::uint8_t*>(data);
    if (count <= static_cast<std::size_t>(kWriteSize - mPending)) {
        std::memcpy(mWriteBuffer + mPending, bytes, count);
        mPending += static_cast<std::int32_t>(count);
        return true;
    }
    while (count > 0) {
        // A full buffer is flushed only when more bytes follow, so it can stay full on return;
        // WriteByte checks for that.
        if (mPending == kWriteSize && !Flush()) return false;
        std::size_t run = static_cast<std::size_t>(kWriteSize - mPending);
        if (run > count) run = count;
        std::memcpy(mWriteBuffer + mPending, bytes, run);
        mPending += static_cast<std::int32_t>(run);
        bytes += run;
        count -= run;
    }
    return true;
}

bool KrzC3dFile::WriteByte(std::uint8_t value) noexcept
{
    if (mFile != nullptr && !mWriteFailed && mPending < kWriteSize) {
        mWriteBuffer[mPending++] = value;
        return true;
    }
    return WriteBytes(&value, 1);
}

// Goes out in pieces of up to 64 bytes: 274 takes four full pieces and one of 18.
bool KrzC3dFile::WriteFill(std::uint8_t value, std::size_t count) noexcept
{
    std::uint8_t block[64];
    std::memset(block, value, sizeof block);
    while (count > 0) {
        const std::size_t run = count < sizeof block ? count : sizeof block;
        if (!WriteBytes(block, run)) return false;
        count -= run;
    }
    return !mWriteFailed;
}

// The low byte goes first on any host, the order that DEC files use.
bool KrzC3dFile::WriteWord(std::uint16_t value) noexcept
{
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>(value >> 8)};
    return WriteBytes(bytes, 2);
}

bool KrzC3dFile::EncodeDecBits(float value, std::uint32_t& out) noexcept
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    // DEC's exponent is two above IEEE's: the two highest IEEE exponents (and NaN, infinity)
    // have no DEC form.
    if (((bits >> 23) & 0xFF) >= 254) return false;
    // The IEEE bytes b0 b1 b2 b3 (little-endian) become b2, b3 + 1, b0, b1; a top byte of 0x80
    // (negative zero, tiny negatives) counts as 0, and zero stays zero.
    if ((bits >> 24) == 0x80) bits &= 0x00FFFFFFu;
    const std::uint32_t top = bits >> 24;
    // Exponents of 254 and more were refused above, so the top byte is at most 0x7E or 0xFE and
    // adding 1 cannot carry into the sign. For 1.0 it goes from 0x3F to 0x40, and the file bytes
    // are 80 40 00 00.
    const std::uint32_t raised = bits == 0 ? 0 : ((top + 1) & 0xFF);
    out = ((bits >> 16) & 0xFF) | (raised << 8) | ((bits & 0xFFFF) << 16);
    return true;
}

bool KrzC3dFile::EncodeDecFloat(float value, std::uint8_t out[4]) noexcept
{
    std::uint32_t bytes = 0;
    if (!EncodeDecBits(value, bytes)) return false;
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(bytes >> (8 * i));
    return true;
}

bool KrzC3dFile::WriteDecFloat(float value) noexcept
{
    std::uint8_t bytes[4];
    // EncodeDecBits leaves the decision to its caller; here a number without a DEC form fails the
    // whole file.
    if (!EncodeDecFloat(value, bytes)) {
        mWriteFailed = true;
        return false;
    }
    return WriteBytes(bytes, 4);
}

KrzC3dPatchWord KrzC3dFile::WritePatchableWord(std::uint16_t value) noexcept
{
    KrzC3dPatchWord patch;
    patch.value = value;
    // The offset must be taken before the word is written, since Rewrite goes back to the word's
    // first byte.
    patch.offset = Tell();
    if (patch.offset < 0) mWriteFailed = true;
    WriteWord(value);
    return patch;
}

// Starts at offset 0 and writes what ReadHeader reads. Single results are ignored because the
// failure mark is checked at the end. Nothing pads the header, so the caller sets the place where
// the parameter section begins.
bool KrzC3dFile::WriteHeader(std::FILE* stream) noexcept
{
    if (stream != nullptr && stream != mFile) Attach(stream);
    if (!Seek(0, SEEK_SET)) {
        mWriteFailed = true;
        return false;
    }
    // The word 0x5002 is stored as 02 50: parameter block 2 and the key. Its place is kept so that
    // it can be rewritten later.
    headerWordPatch = WritePatchableWord(static_cast<std::uint16_t>((kKey << 8) | 2));
    const std::int32_t words[5] = {pointCount, analogPerFrame, firstFrame, lastFrame, interpolationGap};
    for (std::int32_t word : words) WriteWord(static_cast<std::uint16_t>(word));
    WriteDecFloat(scale);
    dataStartPatch = WritePatchableWord(static_cast<std::uint16_t>(dataStart));
    WriteWord(static_cast<std::uint16_t>(samplesPerFrame));
    WriteDecFloat(frameRate);
    WriteFill(0, 274);
    WriteWord(12345);
    const std::int32_t count = events.GetCount();
    WriteWord(static_cast<std::uint16_t>(count));
    for (std::int32_t i = 0; i < count; ++i) WriteDecFloat(events[i].time);
    for (std::int32_t i = 0; i < count; ++i) WriteByte(events[i].display ? 0 : 1);
    for (std::int32_t i = 0; i < count; ++i) WriteBytes(events[i].label, 4);
    return !mWriteFailed;
}

// Writes one parameter of the "POINT" group. `data` must hold as many bytes as type and sizes
// demand, in host order; the value converts them when written.
bool KrzC3dFile::WriteParameter(const char* name, std::uint32_t type, std::int32_t dimensionCount,
                                const std::int32_t* sizes, const void* data, KrzC3dPatchWord* valueWord) noexcept
{
    KrzC3dRecord record;
    if (!record.Set(name, static_cast<std::int8_t>(pointGroup)) || !record.value.Init(type, dimensionCount, sizes)) {
        mWriteFailed = true;
        return false;
    }
    std::memcpy(record.value.Data(), data, static_cast<std::size_t>(record.value.ByteCount()));
    const std::int64_t start = Tell();
    if (valueWord != nullptr) {
        // nameLength, id, name, next, type, dimension count: then the data word.
        valueWord->offset = start + 2 + static_cast<std::int64_t>(std::strlen(name)) + 2 + 2;
        std::memcpy(&valueWord->value, data, 2);
    }
    return record.Write(*this);
}

bool KrzC3dFile::WritePointParameters() noexcept
{
    // DetectProcessor gets KrzC3dDec back from the fourth byte, matching the DEC order in which
    // the rest is written.
    const std::uint8_t prefix[4] = {1, kKey, 8, kProcessorBase + KrzC3dDec};
    WriteBytes(prefix, 4);
    KrzC3dRecord group;
    // The group carries the negative of the id its parameters carry; that shared number ties them
    // together.
    group.Set("POINT", static_cast<std::int8_t>(-pointGroup));
    group.Write(*this);
    // Counts above 32767 are stored as negative words with the same bits: 40000 becomes -25536,
    // which GetUInt16 turns back into 40000.
    const std::int16_t used = static_cast<std::int16_t>(pointCount);
    const std::int16_t frames = static_cast<std::int16_t>(lastFrame - firstFrame + 1);
    const std::int16_t start = static_cast<std::int16_t>(dataStart);
    WriteParameter("USED", KrzC3dValue::Int16, 0, nullptr, &used, nullptr);
    WriteParameter("FRAMES", KrzC3dValue::Int16, 0, nullptr, &frames, nullptr);
    // The start of the data appears here and in the header. The place of this copy is kept too, so
    // that both can be corrected together.
    WriteParameter("DATA_START", KrzC3dValue::Int16, 0, nullptr, &start, &dataStartValuePatch);
    WriteParameter("SCALE", KrzC3dValue::Real32, 0, nullptr, &scale, nullptr);
    WriteParameter("RATE", KrzC3dValue::Real32, 0, nullptr, &frameRate, nullptr);
    const std::int32_t two = 2;
    const std::int32_t four = 4;
    WriteParameter("X_SCREEN", KrzC3dValue::Char, 1, &two, "+X", nullptr);
    // Points are written as (-x, z, y), which puts a marker's y into the file's Z, and so Z is
    // named as the screen's vertical axis.
    WriteParameter("Y_SCREEN", KrzC3dValue::Char, 1, &two, "+Z", nullptr);
    WriteParameter("UNITS", KrzC3dValue::Char, 1, &four, "mm  ", nullptr);
    return !mWriteFailed;
}

} // namespace krzsdk
