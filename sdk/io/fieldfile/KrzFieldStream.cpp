#include "io/fieldfile/KrzFieldStream.h"

#include "io/fieldfile/KrzTokenStream.h"
#include "io/fieldfile/KrzZlibContext.h"
#include "io/fieldfile/detail/KrzByteOrder.h"

#include <bit>
#include <cstring>

namespace krzsdk {

static_assert(std::endian::native == std::endian::little, "the record writer assumes a little-endian host");

namespace {

constexpr char kFieldNotOpened[] = "Write field error : Field not opened";
constexpr char kNullValue[] = "Write field error : NULL value";
constexpr char kFileTooLarge[] = "Write field error : File too large for its record headers";
// How many elements of a big-endian array are swapped into the staging buffer at a time.
constexpr std::int64_t kSwapStagingElements = 1024;

} // namespace

KrzFieldStream::KrzFieldStream(int headerWidth, KrzStatus* status) noexcept
    : mStatus(status), mHeaderWidth(headerWidth)
{}

void KrzFieldStream::ResetRecordState() noexcept
{
    mValueCounter = 0;
    mRecordDepth = 0;
    mBlockDepth = 0;
    SetRecordStart(0, 0);
}

bool KrzFieldStream::Failed() const
{
    return mStatus != nullptr && mStatus->code != KrzStatusCode::Success;
}

bool KrzFieldStream::Ready() const
{
    return !Failed() && mChannel != nullptr && mChannel->IsOpen();
}

void KrzFieldStream::Report(KrzStatusCode code, const char* message)
{
    if (mStatus != nullptr) mStatus->SetCode(code, "%s", message);
}

// A short write counts as a write error too: a memory file whose growth fails writes nothing
// without raising the file's error state.
void KrzFieldStream::CheckWriteError(bool integerWriter)
{
    if (mChannel == nullptr) return;
    if (mChannel->GetError() == 0 && !mShortWrite) return;
    mShortWrite = false;
    if (Failed()) return;
    if (integerWriter) {
        Report(KrzStatusCode::UnknownError, "Write error");
    } else if (mStatus != nullptr) {
        mStatus->Set(KrzStatusCode::UnknownError);
    }
}

bool KrzFieldStream::WriteBytes(const void* data, std::int64_t count)
{
    if (count <= 0) return true;
    std::int64_t written = mChannel->Write(data, count);
    if (written != count) mShortWrite = true;
    return written == count;
}

void KrzFieldStream::CountValue(std::uint64_t storedSize)
{
    const int row = static_cast<int>(mRecordDepth);
    SetValueCount(row, GetValueCount(row) + 1);
    SetValueListLength(row, GetValueListLength(row) + storedSize);
    ++mValueCounter;
}

int KrzFieldStream::StoreHeaderWords(int row, unsigned char* bytes)
{
    int size = 0;
    detail::KrzStoreUInt(bytes, GetEndOffset(row), EndOffsetWidth(), mByteSwap);
    size += EndOffsetWidth();
    detail::KrzStoreUInt(bytes + size, GetValueCount(row), ValueCountWidth(), mByteSwap);
    size += ValueCountWidth();
    detail::KrzStoreUInt(bytes + size, GetValueListLength(row), ValueListLengthWidth(), mByteSwap);
    return size + ValueListLengthWidth();
}

void KrzFieldStream::WriteHeaderWords(int row)
{
    unsigned char bytes[3 * 8];
    WriteBytes(bytes, StoreHeaderWords(row, bytes));
}

bool KrzFieldStream::PositionFits(std::int64_t position)
{
    if (position >= 0 && static_cast<std::uint64_t>(position) <= KrzFieldRecordLayout::MaxPosition(mHeaderWidth))
        return true;
    Report(KrzStatusCode::UnknownError, kFileTooLarge);
    return false;
}

bool KrzFieldStream::ValueFits(std::int64_t storedSize, bool checkPosition)
{
    const std::int64_t listLength = static_cast<std::int64_t>(GetValueListLength(static_cast<int>(mRecordDepth)));
    if (storedSize > KrzFieldRecordLayout::kMaxValueListLength - listLength) {
        Report(KrzStatusCode::InvalidParameter, "Write field error : Value list too long");
        return false;
    }
    if (!checkPosition || mHeaderWidth == KrzFieldRecordLayout::kHeaderWidth64) return true;
    // The record's end offset lies at least past this value.
    const std::int64_t here = mChannel->Tell();
    return PositionFits(here < 0 ? here : here + storedSize);
}

void KrzFieldStream::BeginField(const char* name)
{
    if (!Ready()) return;
    const char* stored = name != nullptr ? name : "";
    std::size_t length = std::strlen(stored);
    if (length > 0 && stored[0] == '"') {
        ++stored;
        length = length >= 2 ? length - 2 : 0;
    }
    if (length > static_cast<std::size_t>(KrzFieldRecordLayout::kMaxNameLength)) {
        Report(KrzStatusCode::InvalidParameter, "Write field error : Field name too long");
        return;
    }
    if (mValueCounter != 0) Report(KrzStatusCode::UnknownError, "Begin Field error: last field not closed");
    mValueCounter = 1;

    const std::int64_t position = mChannel->Tell();
    if (!PositionFits(position)) return;
    PatchRecordHeader(static_cast<std::uint64_t>(position));
    const int row = static_cast<int>(mRecordDepth);
    SetRecordStart(row, static_cast<std::uint64_t>(position));
    SetEndOffset(row, 0);
    SetValueCount(row, 0);
    SetValueListLength(row, 0);
    // Header words, name length and name in one write.
    unsigned char record[3 * 8 + 1 + KrzFieldRecordLayout::kMaxNameLength];
    int size = StoreHeaderWords(row, record);
    record[size++] = static_cast<unsigned char>(length);
    std::memcpy(record + size, stored, length);
    WriteBytes(record, size + static_cast<std::int64_t>(length));
    CheckWriteError(false);
}

void KrzFieldStream::EndField()
{
    if (Failed()) return;
    mValueCounter = 0;
}

void KrzFieldStream::BeginBlock()
{
    if (!Ready()) return;
    if (mRecordDepth + 1 >= static_cast<std::uint32_t>(kLevelCount)) {
        Report(KrzStatusCode::InvalidParameter, "Write field error : Too many nested blocks");
        return;
    }
    if (mValueCounter == 0) Report(KrzStatusCode::InvalidParameter, kFieldNotOpened);
    mValueCounter = 0;
    ++mRecordDepth;
    SetRecordStart(static_cast<int>(mRecordDepth), 0);
    ++mBlockDepth;
}

void KrzFieldStream::EndBlock()
{
    if (!Ready()) return;
    if (mRecordDepth == 0) {
        // Nothing to close: the top level ends with the section, not with a block.
        Report(KrzStatusCode::InvalidParameter, "Write field error : No block opened");
        return;
    }
    WriteNullRecord();
    --mRecordDepth;
    --mBlockDepth;
}

void KrzFieldStream::WriteNullRecord()
{
    if (mChannel == nullptr) return;
    const std::int64_t position = mChannel->Tell();
    if (!PositionFits(position)) return;
    PatchRecordHeader(static_cast<std::uint64_t>(position));
    const int row = static_cast<int>(mRecordDepth);
    SetRecordStart(row, static_cast<std::uint64_t>(position));
    SetEndOffset(row, 0);
    SetValueCount(row, 0);
    SetValueListLength(row, 0);
    unsigned char zeros[KrzFieldRecordLayout::HeaderSize(KrzFieldRecordLayout::kHeaderWidth64)] = {};
    WriteBytes(zeros, KrzFieldRecordLayout::HeaderSize(mHeaderWidth));
    CheckWriteError(false);
}

void KrzFieldStream::PatchRecordHeader(std::uint64_t position)
{
    if (mChannel == nullptr) return;
    const int row = static_cast<int>(mRecordDepth);
    const std::uint64_t start = GetRecordStart(row);
    if (start == 0) return;
    // An end the header word cannot hold would be cut and point elsewhere.
    if (position > KrzFieldRecordLayout::MaxPosition(mHeaderWidth)) {
        Report(KrzStatusCode::UnknownError, kFileTooLarge);
        return;
    }
    const std::int64_t here = mChannel->Tell();
    mChannel->Seek(static_cast<std::int64_t>(start), 0);
    SetEndOffset(row, position);
    WriteHeaderWords(row);
    mChannel->Seek(here, 0);
}

void KrzFieldStream::PutScalar(char code, std::uint64_t bits, int width, bool integerWriter)
{
    if (!Ready()) return;
    if (mValueCounter == 0) Report(KrzStatusCode::InvalidParameter, kFieldNotOpened);
    if (!ValueFits(1 + width, false)) return;
    unsigned char bytes[9];
    bytes[0] = static_cast<unsigned char>(code);
    detail::KrzStoreUInt(bytes + 1, bits, width, mByteSwap);
    WriteBytes(bytes, 1 + width);
    CountValue(static_cast<std::uint64_t>(1 + width));
    CheckWriteError(integerWriter);
}

void KrzFieldStream::PutDouble(double value)
{
    PutScalar(kKrzTypeDouble, std::bit_cast<std::uint64_t>(value), 8, false);
}

void KrzFieldStream::PutFloat(float value)
{
    PutScalar(kKrzTypeFloat, std::bit_cast<std::uint32_t>(value), 4, false);
}

void KrzFieldStream::PutChar(char value)
{
    PutScalar(kKrzTypeChar, static_cast<unsigned char>(value), 1, false);
}

void KrzFieldStream::PutInt8(std::int8_t value, char code)
{
    PutScalar(code, static_cast<std::uint8_t>(value), 1, true);
}

void KrzFieldStream::PutUInt8(std::uint8_t value, char code)
{
    PutScalar(code, value, 1, true);
}

void KrzFieldStream::PutInt16(std::int16_t value, char code)
{
    PutScalar(code, static_cast<std::uint16_t>(value), 2, true);
}

void KrzFieldStream::PutUInt16(std::uint16_t value, char code)
{
    PutScalar(code, value, 2, true);
}

void KrzFieldStream::PutInt32(std::int32_t value, char code)
{
    PutScalar(code, static_cast<std::uint32_t>(value), 4, true);
}

void KrzFieldStream::PutUInt32(std::uint32_t value, char code)
{
    PutScalar(code, value, 4, true);
}

void KrzFieldStream::PutInt64(std::int64_t value, char code)
{
    PutScalar(code, static_cast<std::uint64_t>(value), 8, true);
}

void KrzFieldStream::PutUInt64(std::uint64_t value, char code)
{
    PutScalar(code, value, 8, true);
}

void KrzFieldStream::PutString(const char* text)
{
    if (!Ready()) return;
    if (mValueCounter == 0) Report(KrzStatusCode::InvalidParameter, kFieldNotOpened);
    if (text == nullptr) {
        Report(KrzStatusCode::InvalidParameter, kNullValue);
        return;
    }
    const std::size_t length = std::strlen(text);
    if (length > static_cast<std::size_t>(KrzFieldRecordLayout::kMaxValueListLength - 5)) {
        Report(KrzStatusCode::InvalidParameter, "Write field error : Text too long");
        return;
    }
    if (!ValueFits(static_cast<std::int64_t>(length) + 5, true)) return;
    unsigned char header[5];
    header[0] = static_cast<unsigned char>(kKrzTypeString);
    detail::KrzStoreUInt(header + 1, length, 4, mByteSwap);
    WriteBytes(header, 5);
    const char* separator = std::strstr(text, "::");
    if (separator == nullptr) {
        WriteBytes(text, static_cast<std::int64_t>(length));
    } else {
        // Name and class are stored swapped around 0x00 0x01; the stored length stays the text's.
        const char* after = separator + 2;
        static const unsigned char kClassSeparator[2] = {0x00, 0x01};
        WriteBytes(after, static_cast<std::int64_t>(std::strlen(after)));
        WriteBytes(kClassSeparator, 2);
        WriteBytes(text, separator - text);
    }
    CountValue(static_cast<std::uint64_t>(length) + 5);
    CheckWriteError(false);
}

bool KrzFieldStream::BeginRawValue(std::uint32_t byteCount)
{
    if (!Ready()) return false;
    if (mValueCounter == 0) {
        Report(KrzStatusCode::InvalidParameter, kFieldNotOpened);
        return false;
    }
    if (!ValueFits(static_cast<std::int64_t>(byteCount) + 5, true)) return false;
    unsigned char header[5];
    header[0] = static_cast<unsigned char>(kKrzTypeRaw);
    detail::KrzStoreUInt(header + 1, byteCount, 4, mByteSwap);
    WriteBytes(header, 5);
    CountValue(static_cast<std::uint64_t>(byteCount) + 5);
    CheckWriteError(false);
    return !Failed();
}

bool KrzFieldStream::PutRawBytes(const void* data, std::uint32_t byteCount)
{
    if (mChannel == nullptr) return false;
    if (data == nullptr) {
        Report(KrzStatusCode::InvalidParameter, kNullValue);
        return false;
    }
    WriteBytes(data, byteCount);
    CheckWriteError(false);
    return !Failed();
}

bool KrzFieldStream::CheckArrayArguments(std::int64_t tupleCount, const void* data, std::int32_t tupleSize,
                                         int elementSize)
{
    if (!Ready()) return false;
    const char* refusal = nullptr;
    if (mValueCounter == 0) {
        refusal = kFieldNotOpened;
    } else if (tupleCount < 0) {
        refusal = "Write Array Count : negative count";
    } else if (tupleCount != 0 && data == nullptr) {
        refusal = "Write Field Error : NULL pointer received";
    } else if (!mVersion7Mode) {
        refusal = "Write field error : Arrays are not supported in KRZ files versions prior to 7.0";
    } else if (tupleSize < 1) {
        refusal = "Write Array Error : Size must be at least one";
    } else {
        // Both limits in 64 bits: the element count of the format, and the longest value list the
        // reader takes.
        const std::int64_t elements = tupleCount * tupleSize;
        if (elements > KrzFieldRecordLayout::kMaxArrayElements ||
            1 + KrzFieldRecordLayout::kArrayHeaderSize + elements * elementSize >
                KrzFieldRecordLayout::kMaxValueListLength) {
            refusal = "Write Array Error : Attempt to write too many entries in the array";
        }
    }
    if (refusal != nullptr) {
        Report(KrzStatusCode::InvalidParameter, refusal);
        return false;
    }
    // Compressed arrays are no larger than their raw form plus zlib's small overhead per block.
    const std::int64_t raw = tupleCount * tupleSize * elementSize;
    return ValueFits(1 + KrzFieldRecordLayout::kArrayHeaderSize + raw + raw / 1000 + 64, true);
}

std::int64_t KrzFieldStream::WriteArrayBytes(const void* data, std::int64_t byteCount, bool compress)
{
    if (byteCount <= 0) return 0;
    if (!compress) return mChannel->Write(data, byteCount);
    return DeflateToChannel(data, byteCount, 1, 0);
}

std::int64_t KrzFieldStream::DeflateToChannel(const void* data, std::int64_t itemCount, std::int64_t itemSize,
                                              std::int64_t stride)
{
    KrzZlibContext* handle = nullptr;
    KrzZlibContext::SetLevel(handle, mCompressionLevel);
    KrzArrayDeflater sink(mChannel);
    const std::int64_t written = KrzZlibContext::DeflateAll(handle, &sink, data, itemCount, itemSize, stride, 1);
    // Any refusal fails the array, also one that took no byte (the result is then 0 or positive).
    const bool failed = written <= 0 || KrzZlibContext::DeflateFailed(handle);
    KrzZlibContext::Release(handle);
    if (!failed) return written;
    Report(KrzStatusCode::UnknownError, "Error writing compressed array data");
    return written < 0 ? -written : written;
}

std::int64_t KrzFieldStream::WriteArrayPayload(std::int32_t tupleCount, const unsigned char* data,
                                               std::int32_t tupleSize, std::int64_t stride, int elementSize,
                                               bool compress)
{
    const std::int64_t tupleBytes = static_cast<std::int64_t>(tupleSize) * elementSize;
    if (!compress) {
        std::int64_t written = 0;
        for (std::int32_t i = 0; i < tupleCount; ++i) written += mChannel->Write(data + i * stride, tupleBytes);
        return written;
    }
    return DeflateToChannel(data, tupleCount, tupleBytes, stride);
}

std::int64_t KrzFieldStream::WriteSwappedArrayPayload(std::int32_t tupleCount, const unsigned char* data,
                                                      std::int32_t tupleSize, std::int64_t stride,
                                                      int elementSize, bool compress)
{
    unsigned char staging[kSwapStagingElements * 8];
    std::int64_t staged = 0;
    std::int64_t written = 0;
    KrzZlibContext* handle = nullptr;
    KrzZlibContext::Stream* stream = nullptr;
    KrzArrayDeflater sink(mChannel);
    if (compress) {
        KrzZlibContext::SetLevel(handle, mCompressionLevel);
        stream = KrzZlibContext::BeginDeflate(handle);
        if (stream == nullptr) {
            KrzZlibContext::Release(handle);
            Report(KrzStatusCode::UnknownError, "Unable to initialize array compressor");
            return 0;
        }
    }
    bool ok = true;
    // Hands the staged elements on: raw to the channel, or into the one zlib stream.
    auto flush = [&]() {
        if (staged == 0 || !ok) return;
        if (compress) {
            std::int64_t r = KrzZlibContext::DeflateItems(handle, stream, &sink, staging, staged, elementSize, 0, 1);
            if (r < 0 || KrzZlibContext::DeflateFailed(handle)) {
                ok = false;
                written += -r;
            } else {
                written += r;
            }
        } else {
            written += mChannel->Write(staging, staged * elementSize);
        }
        staged = 0;
    };
    for (std::int32_t i = 0; i < tupleCount && ok; ++i) {
        const unsigned char* tuple = data + i * stride;
        for (std::int32_t j = 0; j < tupleSize; ++j) {
            unsigned char* target = staging + staged * elementSize;
            std::memcpy(target, tuple + static_cast<std::int64_t>(j) * elementSize, static_cast<std::size_t>(elementSize));
            detail::KrzSwapElements(target, 1, elementSize);
            if (++staged == kSwapStagingElements) flush();
        }
    }
    flush();
    if (!compress) return written;
    if (ok) {
        std::int64_t r = KrzZlibContext::EndDeflate(handle, stream, &sink);
        if (r < 0 || KrzZlibContext::DeflateFailed(handle)) {
            ok = false;
            written += -r;
        } else {
            written += r;
        }
    }
    KrzZlibContext::Release(handle);
    if (!ok || written == 0) Report(KrzStatusCode::UnknownError, "Error writing compressed array data");
    return written;
}

bool KrzFieldStream::PutArray(std::int32_t tupleCount, const void* data, std::int32_t tupleSize,
                              std::int32_t stride, char code, char defaultCode, int elementSize)
{
    if (!CheckArrayArguments(tupleCount, data, tupleSize, elementSize)) return false;
    const std::int64_t tupleBytes = static_cast<std::int64_t>(tupleSize) * elementSize;
    const std::int64_t step = stride == 0 ? tupleBytes : stride;
    const std::int64_t elements = static_cast<std::int64_t>(tupleCount) * tupleSize;
    const std::int64_t byteLength = elements * elementSize;
    const bool compress = mArrayCompression && byteLength >= mCompressionMinimumSize &&
                          byteLength >= KrzFieldRecordLayout::kMinCompressedArrayBytes;

    const char typeCode = code != 0 ? code : defaultCode;
    WriteBytes(&typeCode, 1);
    const std::int64_t headerPosition = mChannel->Tell();
    auto writeHeader = [&](std::int64_t length) {
        unsigned char header[KrzFieldRecordLayout::kArrayHeaderSize];
        detail::KrzStoreUInt(header, static_cast<std::uint64_t>(elements), 4, mByteSwap);
        // The encoding word is little-endian in either byte order.
        detail::KrzStoreUInt(header + 4, compress ? 1 : 0, 4, false);
        detail::KrzStoreUInt(header + 8, static_cast<std::uint64_t>(length), 4, mByteSwap);
        WriteBytes(header, sizeof header);
    };
    writeHeader(byteLength);

    const auto* source = static_cast<const unsigned char*>(data);
    std::int64_t written = 0;
    if (tupleCount > 0) {
        if (mByteSwap && elementSize > 1) {
            written = WriteSwappedArrayPayload(tupleCount, source, tupleSize, step, elementSize, compress);
        } else if (step == tupleBytes) {
            written = WriteArrayBytes(source, byteLength, compress);
        } else {
            written = WriteArrayPayload(tupleCount, source, tupleSize, step, elementSize, compress);
        }
    }
    if (written != byteLength) {
        const std::int64_t end = mChannel->Tell();
        mChannel->Seek(headerPosition, 0);
        writeHeader(written);
        mChannel->Seek(end, 0);
        if (!compress) mShortWrite = true;
    }
    CountValue(static_cast<std::uint64_t>(1 + KrzFieldRecordLayout::kArrayHeaderSize + written));
    CheckWriteError(false);
    return !Failed();
}

bool KrzFieldStream::PutInt8Array(std::int32_t n, const std::int8_t* data, std::int32_t t, std::int32_t g, char code)
{
    return PutArray(n, data, t, g, code, kKrzTypeInt8Array, 1);
}

bool KrzFieldStream::PutUInt8Array(std::int32_t n, const std::uint8_t* data, std::int32_t t, std::int32_t g,
                                   char code)
{
    return PutArray(n, data, t, g, code, kKrzTypeInt8Array, 1);
}

bool KrzFieldStream::PutInt16Array(std::int32_t n, const std::int16_t* data, std::int32_t t, std::int32_t g,
                                   char code)
{
    return PutArray(n, data, t, g, code, kKrzTypeInt16Array, 2);
}

bool KrzFieldStream::PutUInt16Array(std::int32_t n, const std::uint16_t* data, std::int32_t t, std::int32_t g,
                                    char code)
{
    return PutArray(n, data, t, g, code, kKrzTypeInt16Array, 2);
}

bool KrzFieldStream::PutInt32Array(std::int32_t n, const std::int32_t* data, std::int32_t t, std::int32_t g,
                                   char code)
{
    return PutArray(n, data, t, g, code, kKrzTypeInt32Array, 4);
}

bool KrzFieldStream::PutUInt32Array(std::int32_t n, const std::uint32_t* data, std::int32_t t, std::int32_t g,
                                    char code)
{
    return PutArray(n, data, t, g, code, kKrzTypeInt32Array, 4);
}

bool KrzFieldStream::PutFloatArray(std::int32_t n, const float* data, std::int32_t t, std::int32_t g, char code)
{
    return PutArray(n, data, t, g, code, kKrzTypeFloatArray, 4);
}

bool KrzFieldStream::PutDoubleArray(std::int32_t n, const double* data, std::int32_t t, std::int32_t g, char code)
{
    return PutArray(n, data, t, g, code, kKrzTypeDoubleArray, 8);
}

bool KrzFieldStream::PutInt64Array(std::int32_t n, const std::int64_t* data, std::int32_t t, std::int32_t g,
                                   char code)
{
    return PutArray(n, data, t, g, code, kKrzTypeInt64Array, 8);
}

bool KrzFieldStream::PutUInt64Array(std::int32_t n, const std::uint64_t* data, std::int32_t t, std::int32_t g,
                                    char code)
{
    return PutArray(n, data, t, g, code, kKrzTypeInt64Array, 8);
}

bool KrzFieldStream::PutBoolArray(std::int32_t n, const bool* data, std::int32_t t, std::int32_t g, char code)
{
    static_assert(sizeof(bool) == 1, "boolean arrays are stored one byte per element");
    return PutArray(n, data, t, g, code, kKrzTypeBoolArray, 1);
}

} // namespace krzsdk
