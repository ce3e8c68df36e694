// Value lists of the open field as array values or runs of single values.
#include "formats/native7/KrzValueLists.h"

#include "foundation/KrzMemory.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "io/fieldfile/KrzFieldStream.h"
#include "io/fieldfile/KrzFieldTree.h"

#include <type_traits>

namespace krzsdk {

// Moves lists of numbers and flags between a caller and the open field, as one array value or as a
// row of single values. A read asks for an array first; when the field holds single values, it
// gathers those left into the caller's KrzValueRun, which owns that buffer and frees it here. A
// write makes an array in version 7 mode and otherwise hands the data to the field stream. The
// functions for each element type pass their own member functions to two shared templates.
KrzValueRun::~KrzValueRun()
{
    KrzFree(mBuffer);
}

// Grows but does not shrink, and does not carry old values over: a caller fills the room afresh.
// After 10 doubles (80 bytes), a request for 20 floats (80 bytes) gets the same buffer back. The
// new block is taken before the old one is freed, so a failed request leaves the run as it was.
void* KrzValueRun::Reserve(std::int64_t n, std::int64_t size) noexcept
{
    const std::int64_t bytes = n * size;
    if (bytes <= mBytes) return mBuffer;
    void* grown = KrzMalloc(static_cast<std::size_t>(bytes));
    if (grown == nullptr) return nullptr;
    KrzFree(mBuffer);
    mBuffer = grown;
    mBytes = bytes;
    return mBuffer;
}

namespace {

// The single values left in the open field, read in one call on its instance (the values the
// single reads would give, the cursor moved past them).
void ReadRun(KrzFieldInstance& field, std::int32_t n, bool byteSwap, double* out)
{
    field.GetDoubles(field.valueCursor, n, byteSwap, out);
}

void ReadRun(KrzFieldInstance& field, std::int32_t n, bool byteSwap, float* out)
{
    field.GetFloats(field.valueCursor, n, byteSwap, out);
}

void ReadRun(KrzFieldInstance& field, std::int32_t n, bool byteSwap, std::int32_t* out)
{
    field.GetInt32s(field.valueCursor, n, byteSwap, out);
}

// Tries the array read, then falls back to gathering single values. The result points either at
// what the array read returned or into `run`, so a second read through the same run overwrites the
// first one's gathered values.
template <typename T, typename ArrayRead, typename ValueRead>
const T* NextRun(KrzFieldFile& file, std::int64_t& count, KrzValueRun& run, ArrayRead arrayRead, ValueRead valueRead)
{
    const T* values = (file.*arrayRead)(count);
    // Array values are the lower-case type codes (and 'a' in text files).
    const char type = file.PeekValueType();
    // An empty array gives count 0 just as a field of single values does; the type code tells them
    // apart, so an empty array is returned as it is.
    if (count > 0 || (type >= 'a' && type <= 'z')) return values;
    const std::int32_t remaining = file.GetRemainingValueCount();
    if (remaining <= 0) return values;
    auto* out = static_cast<T*>(run.Reserve(remaining, static_cast<std::int64_t>(sizeof(T))));
    if (out == nullptr) return values;
    KrzFieldStream* stream = file.GetFieldStream();
    KrzFieldInstance* field = stream != nullptr ? stream->GetReadField() : nullptr;
    // ReadRun has no overload for bool. The constant condition drops the bulk branch for that
    // type, and the null field sends it to the single reads below.
    if constexpr (std::is_same_v<T, bool>) {
        field = nullptr;
    } else if (field != nullptr) {
        ReadRun(*field, remaining, file.UsesByteSwap(), out);
        // The bulk read starts at the cursor; moving it on makes the next read begin behind the
        // run.
        field->valueCursor += remaining;
    }
    if (field == nullptr)
        for (std::int32_t i = 0; i < remaining; ++i) out[i] = (file.*valueRead)();
    count = remaining;
    return out;
}

// Zero tuples succeed even without data, since an empty list is valid. A negative count, or tuples
// with null data or a tuple size below 1, fails before the stream is touched.
template <typename T, typename RunWrite>
bool PutRun(KrzFieldFile& file, std::int32_t tuples, const T* data, std::int32_t tupleSize, std::int32_t stride,
            RunWrite write)
{
    if (tuples <= 0 || data == nullptr || tupleSize < 1) return tuples == 0;
    if (KrzFieldStream* stream = file.GetFieldStream()) (stream->*write)(tuples, data, tupleSize, stride);
    return true;
}

} // namespace

// The last parameter has no name because its type alone selects the overload. The cast picks the
// one-argument form of the array read, which a template parameter could not choose by itself.
const double* KrzNextValues(KrzFieldFile& file, std::int64_t& count, KrzValueRun& run, const double*)
{
    return NextRun<double>(file, count, run, static_cast<const double* (KrzFieldFile::*)(std::int64_t&)>(&KrzFieldFile::NextDoubleArray),
                           &KrzFieldFile::NextDouble);
}

const float* KrzNextValues(KrzFieldFile& file, std::int64_t& count, KrzValueRun& run, const float*)
{
    return NextRun<float>(file, count, run, static_cast<const float* (KrzFieldFile::*)(std::int64_t&)>(&KrzFieldFile::NextFloatArray),
                          &KrzFieldFile::NextFloat);
}

const std::int32_t* KrzNextValues(KrzFieldFile& file, std::int64_t& count, KrzValueRun& run, const std::int32_t*)
{
    return NextRun<std::int32_t>(
        file, count, run, static_cast<const std::int32_t* (KrzFieldFile::*)(std::int64_t&)>(&KrzFieldFile::NextIntArray),
        &KrzFieldFile::NextInt);
}

const bool* KrzNextValues(KrzFieldFile& file, std::int64_t& count, KrzValueRun& run, const bool*)
{
    return NextRun<bool>(file, count, run, static_cast<const bool* (KrzFieldFile::*)(std::int64_t&)>(&KrzFieldFile::NextBoolArray),
                         &KrzFieldFile::NextBool);
}

bool KrzPutValues(KrzFieldFile& file, std::int32_t tuples, const double* data, std::int32_t tupleSize, std::int32_t stride)
{
    if (file.IsVersion7Mode()) return file.PutDoubleArray(tuples, data, tupleSize, stride);
    return PutRun(file, tuples, data, tupleSize, stride, &KrzFieldStream::PutDoubleRun);
}

bool KrzPutValues(KrzFieldFile& file, std::int32_t tuples, const float* data, std::int32_t tupleSize, std::int32_t stride)
{
    if (file.IsVersion7Mode()) return file.PutFloatArray(tuples, data, tupleSize, stride);
    return PutRun(file, tuples, data, tupleSize, stride, &KrzFieldStream::PutFloatRun);
}

bool KrzPutValues(KrzFieldFile& file, std::int32_t tuples, const std::int32_t* data, std::int32_t tupleSize, std::int32_t stride)
{
    if (file.IsVersion7Mode()) return file.PutIntArray(tuples, data, tupleSize, stride);
    return PutRun(file, tuples, data, tupleSize, stride, &KrzFieldStream::PutInt32Run);
}

bool KrzPutValues(KrzFieldFile& file, std::int32_t tuples, const bool* data, std::int32_t tupleSize, std::int32_t stride)
{
    if (file.IsVersion7Mode()) return file.PutBoolArray(tuples, data, tupleSize, stride);
    return PutRun(file, tuples, data, tupleSize, stride, &KrzFieldStream::PutBoolRun);
}

} // namespace krzsdk
