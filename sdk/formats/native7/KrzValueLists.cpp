// Value lists of the open field as array values or runs of single values.
#include "formats/native7/KrzValueLists.h"

#include "foundation/KrzMemory.h"
#include "io/fieldfile/KrzFieldFile.h"

namespace krzsdk {

KrzValueRun::~KrzValueRun()
{
    KrzFree(mBuffer);
}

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

template <typename T, typename ArrayRead, typename ValueRead>
const T* NextRun(KrzFieldFile& file, std::int64_t& count, KrzValueRun& run, ArrayRead arrayRead, ValueRead valueRead)
{
    const T* values = (file.*arrayRead)(count);
    // Array values are the lower-case type codes (and 'a' in text files).
    const char type = file.PeekValueType();
    if (count > 0 || (type >= 'a' && type <= 'z')) return values;
    const std::int32_t remaining = file.GetRemainingValueCount();
    if (remaining <= 0) return values;
    auto* out = static_cast<T*>(run.Reserve(remaining, static_cast<std::int64_t>(sizeof(T))));
    if (out == nullptr) return values;
    for (std::int32_t i = 0; i < remaining; ++i) out[i] = (file.*valueRead)();
    count = remaining;
    return out;
}

template <typename T, typename ValueWrite>
bool PutRun(KrzFieldFile& file, std::int32_t tuples, const T* data, std::int32_t tupleSize, std::int32_t stride,
            ValueWrite write)
{
    if (tuples <= 0 || data == nullptr || tupleSize < 1) return tuples == 0;
    const std::int64_t step = stride > 0 ? stride : static_cast<std::int64_t>(tupleSize) * static_cast<std::int64_t>(sizeof(T));
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    for (std::int32_t t = 0; t < tuples; ++t) {
        const T* tuple = reinterpret_cast<const T*>(bytes + t * step);
        for (std::int32_t k = 0; k < tupleSize; ++k) (file.*write)(tuple[k]);
    }
    return true;
}

} // namespace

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
    return PutRun(file, tuples, data, tupleSize, stride, &KrzFieldFile::PutDouble);
}

bool KrzPutValues(KrzFieldFile& file, std::int32_t tuples, const float* data, std::int32_t tupleSize, std::int32_t stride)
{
    if (file.IsVersion7Mode()) return file.PutFloatArray(tuples, data, tupleSize, stride);
    return PutRun(file, tuples, data, tupleSize, stride, &KrzFieldFile::PutFloat);
}

bool KrzPutValues(KrzFieldFile& file, std::int32_t tuples, const std::int32_t* data, std::int32_t tupleSize, std::int32_t stride)
{
    if (file.IsVersion7Mode()) return file.PutIntArray(tuples, data, tupleSize, stride);
    return PutRun(file, tuples, data, tupleSize, stride, &KrzFieldFile::PutInt);
}

bool KrzPutValues(KrzFieldFile& file, std::int32_t tuples, const bool* data, std::int32_t tupleSize, std::int32_t stride)
{
    if (file.IsVersion7Mode()) return file.PutBoolArray(tuples, data, tupleSize, stride);
    return PutRun(file, tuples, data, tupleSize, stride, &KrzFieldFile::PutBool);
}

} // namespace krzsdk
