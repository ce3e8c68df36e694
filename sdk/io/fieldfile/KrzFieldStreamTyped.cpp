// Array reads of the open field on the field stream.
#include "io/fieldfile/KrzFieldStream.h"

#include "io/fieldfile/KrzFieldTree.h"
#include "io/fieldfile/KrzTokenStream.h"

namespace krzsdk {

namespace {

// Hands out one zero-initialised element per type T from static storage, so a caller with nothing
// to read still gets a non-null pointer that stays valid. The element is filler, not file data;
// only the count tells the two apart.
template <typename T>
const T* EmptyArea()
{
    static const T kEmpty[1] = {};
    return kEmpty;
}

} // namespace

// Shared body of the typed readers below. Each passes its default type code and the field getter
// that decodes the elements; count is zero on each path that returns the filler element.
template <typename T, typename Getter>
const T* KrzFieldStream::NextArray(std::int32_t& count, char code, char defaultCode, Getter getter)
{
    count = 0;
    KrzFieldInstance* field = mReadField;
    if (field == nullptr || field->valueCursor < 0 || field->valueCursor >= field->GetValueCount())
        return EmptyArea<T>();
    // With no tree attached the field is treated as binary, which keeps the type check strict.
    const bool binary = mReadTree == nullptr || mReadTree->IsBinary();
    const char stored = field->PeekType(field->valueCursor);
    const char expected = code != 0 ? code : defaultCode;
    // Outside binary trees a stored 'a' satisfies any requested array type. A mismatch returns
    // before the cursor moves, so the same value can still be read with another type.
    if (stored != expected && (binary || stored != 'a')) return EmptyArea<T>();
    // Advancing before decoding means a malformed array is stepped over too: with the cursor at 2,
    // index 2 is decoded and the next read starts at 3, whatever the outcome.
    const std::int32_t index = field->valueCursor++;
    const bool byteSwap = mReadTree != nullptr && mReadTree->GetByteSwap();
    KrzFieldArray<T> array = (field->*getter)(index, byteSwap, mReadTree);
    if (array.malformed) {
        mReadDamage = true;
        // An error already held in the status is kept, while the damage flag is set regardless.
        if (mStatus != nullptr && mStatus->code == KrzStatusCode::Success) {
            const char* name = mChannel != nullptr ? mChannel->GetName() : "";
            mStatus->SetCode(KrzStatusCode::InvalidFile, "File is corrupted %s", name);
        }
        return EmptyArea<T>();
    }
    // An empty array is not damage: its value is consumed and the status stays untouched.
    if (array.count <= 0 || array.elements == nullptr) return EmptyArea<T>();
    count = array.count;
    // The getter's pointer is passed on without a copy here.
    return array.elements;
}

const std::int8_t* KrzFieldStream::NextInt8Array(std::int32_t& count, char code)
{
    return NextArray<std::int8_t>(count, code, kKrzTypeInt8Array, &KrzFieldInstance::GetInt8Array);
}

// Shares the signed reader's default type code; only the getter differs.
const std::uint8_t* KrzFieldStream::NextByteArray(std::int32_t& count, char code)
{
    return NextArray<std::uint8_t>(count, code, kKrzTypeInt8Array, &KrzFieldInstance::GetUInt8Array);
}

const std::int16_t* KrzFieldStream::NextInt16Array(std::int32_t& count, char code)
{
    return NextArray<std::int16_t>(count, code, kKrzTypeInt16Array, &KrzFieldInstance::GetInt16Array);
}

const std::uint16_t* KrzFieldStream::NextUInt16Array(std::int32_t& count, char code)
{
    return NextArray<std::uint16_t>(count, code, kKrzTypeInt16Array, &KrzFieldInstance::GetUInt16Array);
}

const std::int32_t* KrzFieldStream::NextIntArray(std::int32_t& count, char code)
{
    return NextArray<std::int32_t>(count, code, kKrzTypeInt32Array, &KrzFieldInstance::GetInt32Array);
}

const std::uint32_t* KrzFieldStream::NextUInt32Array(std::int32_t& count, char code)
{
    return NextArray<std::uint32_t>(count, code, kKrzTypeInt32Array, &KrzFieldInstance::GetUInt32Array);
}

const float* KrzFieldStream::NextFloatArray(std::int32_t& count, char code)
{
    return NextArray<float>(count, code, kKrzTypeFloatArray, &KrzFieldInstance::GetFloatArray);
}

const double* KrzFieldStream::NextDoubleArray(std::int32_t& count, char code)
{
    return NextArray<double>(count, code, kKrzTypeDoubleArray, &KrzFieldInstance::GetDoubleArray);
}

const std::int64_t* KrzFieldStream::NextInt64Array(std::int32_t& count, char code)
{
    return NextArray<std::int64_t>(count, code, kKrzTypeInt64Array, &KrzFieldInstance::GetInt64Array);
}

const std::uint64_t* KrzFieldStream::NextUInt64Array(std::int32_t& count, char code)
{
    return NextArray<std::uint64_t>(count, code, kKrzTypeInt64Array, &KrzFieldInstance::GetUInt64Array);
}

// A nonzero code replaces the default in the type check only; decoding still goes through the bool
// getter.
const bool* KrzFieldStream::NextBoolArray(std::int32_t& count, char code)
{
    return NextArray<bool>(count, code, kKrzTypeBoolArray, &KrzFieldInstance::GetBoolArray);
}

} // namespace krzsdk
