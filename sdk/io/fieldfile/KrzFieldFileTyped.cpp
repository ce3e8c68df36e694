// Typed reads and writes of field values through the scene-file object.
#include "io/fieldfile/KrzFieldFile.h"

#include "io/fieldfile/KrzFieldStream.h"
#include "io/fieldfile/KrzFieldTree.h"

namespace krzsdk {

namespace {

// Sections of this version and later store times as tick counts.
constexpr std::int32_t kTickTimeVersion = 2001;

} // namespace

// --- Value cursor -----------------------------------------------------------------------------

std::int32_t KrzFieldFile::GetValueCount() const
{
    return mOpenField != nullptr ? mOpenField->GetValueCount() : 0;
}

// Falls by one with each value taken. The Next methods also advance past the end, so the result
// can turn negative: after four reads from a field of three values it is -1. A read loop should
// therefore test for more than zero, not for non-zero.
std::int32_t KrzFieldFile::GetRemainingValueCount() const
{
    return mOpenField != nullptr ? mOpenField->GetValueCount() - mOpenField->valueCursor : 0;
}

// Looks at the value under the cursor without moving it. 'S' is also the answer when no field is
// open or the cursor is out of range, so it does not prove that a value is there;
// GetRemainingValueCount tells the cases apart.
char KrzFieldFile::PeekValueType() const
{
    if (mOpenField == nullptr || mOpenField->valueCursor < 0 || mOpenField->valueCursor >= mOpenField->GetValueCount())
        return 'S';
    // Outside binary fields only 'a' is told apart. Any other value, numbers included, is reported
    // as 'S'.
    if (!mOpenField->IsBinary()) return mOpenField->PeekType(mOpenField->valueCursor) == 'a' ? 'a' : 'S';
    return mOpenField->PeekType(mOpenField->valueCursor);
}

// Reads value `cursor` and moves the cursor on, also past the end.
#define KRZ_NEXT_VALUE(zero, expression)             \
    if (mOpenField == nullptr) return zero;          \
    const std::int32_t index = mOpenField->valueCursor++; \
    return expression;

// The single-value readers share one contract: with no open field they return zero and move
// nothing, otherwise they move the cursor by exactly one, whichever type is asked for. An index
// past the end is still handed to the field's getter, which decides the result.
char KrzFieldFile::NextChar()
{
    KRZ_NEXT_VALUE(0, mOpenField->GetChar(index))
}

const char* KrzFieldFile::NextString()
{
    KRZ_NEXT_VALUE("", mOpenField->GetText(index, mByteSwap))
}

// Tries to view the text where it lies and falls back to GetText if that fails. Both attempts use
// the same saved index, so the cursor moves once. With no open field the view is empty and its
// data() is null, whereas NextString gives "" there.
std::string_view KrzFieldFile::NextStringView()
{
    if (mOpenField == nullptr) return std::string_view();
    const std::int32_t index = mOpenField->valueCursor++;
    std::string_view text;
    if (mOpenField->GetTextInPlace(index, mByteSwap, text)) return text;
    // The view is measured up to the terminating zero, so GetText must return a non-null,
    // zero-terminated string.
    return std::string_view(mOpenField->GetText(index, mByteSwap));
}

bool KrzFieldFile::NextBool()
{
    // Goes through the 32-bit getter, so any non-zero number counts as true: 2 reads as true just
    // like 1.
    KRZ_NEXT_VALUE(false, mOpenField->GetInt32(index, mByteSwap) != 0)
}

std::int32_t KrzFieldFile::NextInt()
{
    KRZ_NEXT_VALUE(0, mOpenField->GetInt32(index, mByteSwap))
}

std::uint32_t KrzFieldFile::NextUInt32()
{
    // Read as signed and then converted, so a getter result of -1 comes out as 4294967295.
    KRZ_NEXT_VALUE(0u, static_cast<std::uint32_t>(mOpenField->GetInt32(index, mByteSwap)))
}

std::int64_t KrzFieldFile::NextInt64()
{
    KRZ_NEXT_VALUE(0, mOpenField->GetInt64(index, mByteSwap))
}

std::uint64_t KrzFieldFile::NextUInt64()
{
    // The unsigned conversion: a text value above INT64_MAX must not saturate (the bytes of a
    // binary value are the same either way).
    KRZ_NEXT_VALUE(0u, mOpenField->GetUInt64(index, mByteSwap))
}

std::int8_t KrzFieldFile::NextInt8()
{
    // One byte has no byte order, which is why no swap flag is passed here.
    KRZ_NEXT_VALUE(0, static_cast<std::int8_t>(mOpenField->GetInt8(index)))
}

std::uint8_t KrzFieldFile::NextUInt8()
{
    KRZ_NEXT_VALUE(0, mOpenField->GetInt8(index))
}

std::int16_t KrzFieldFile::NextInt16()
{
    KRZ_NEXT_VALUE(0, mOpenField->GetInt16(index, mByteSwap))
}

std::uint16_t KrzFieldFile::NextUInt16()
{
    KRZ_NEXT_VALUE(0, static_cast<std::uint16_t>(mOpenField->GetInt16(index, mByteSwap)))
}

float KrzFieldFile::NextFloat()
{
    KRZ_NEXT_VALUE(0.0f, mOpenField->GetFloat(index, mByteSwap))
}

double KrzFieldFile::NextDouble()
{
    KRZ_NEXT_VALUE(0.0, mOpenField->GetDouble(index, mByteSwap))
}

#undef KRZ_NEXT_VALUE

// Decides between tick counts and seconds before consuming anything: the type is only peeked at,
// and the NextInt64 or NextDouble call below moves the cursor, once in either case.
KrzTimeValue KrzFieldFile::NextTime()
{
    if (mOpenField == nullptr) return KrzTimeValue();
    const std::int32_t index = mOpenField->valueCursor;
    // Binary files go by the type code of the value itself, text files by the section version. In
    // a text file a section of version 2000 is read as seconds and one of version 2001 as ticks.
    const bool ticks = mBinary ? mOpenField->PeekType(index) == 'L' : GetCurrentSectionVersion() >= kTickTimeVersion;
    if (ticks) return KrzTimeValue(NextInt64());
    KrzTimeValue value;
    value.SetSecondDouble(NextDouble());
    return value;
}

void KrzFieldFile::NextTimeRange(KrzTimeValue& start, KrzTimeValue& stop)
{
    // The file holds start before stop, and both reads advance the same cursor, so these two lines
    // must keep their order.
    start = NextTime();
    stop = NextTime();
}

void KrzFieldFile::NextFloats(float* out, int n)
{
    for (int i = 0; i < n; ++i) {
        // The value is taken before the null test, so a null out skips n values instead of doing
        // nothing. With n = 3 the cursor moves by three either way.
        const float value = NextFloat();
        if (out != nullptr) out[i] = value;
    }
}

void KrzFieldFile::NextDoubles(double* out, int n)
{
    for (int i = 0; i < n; ++i) {
        const double value = NextDouble();
        if (out != nullptr) out[i] = value;
    }
}

const void* KrzFieldFile::NextBytes(std::int32_t& size)
{
    size = 0;
    if (mOpenField == nullptr) return nullptr;
    const std::int32_t index = mOpenField->valueCursor++;
    const void* raw = mOpenField->GetRaw(index, mByteSwap, size);
    // Whatever GetRaw left in size, a null result is paired with 0, so callers may rely on either
    // one.
    if (raw == nullptr) size = 0;
    return raw;
}

// --- Reads by name ----------------------------------------------------------------------------

#define KRZ_READ_FIELD(next)              \
    if (!FindField(name)) return defaultValue; \
    const auto value = next();            \
    ReleaseField();                       \
    return value;

// The readers by name use defaultValue only when FindField fails. A field that exists but holds no
// values gives whatever the Next method returns for it, not the default. ReleaseField is paired
// with a successful FindField and comes after the value is taken, because the Next methods read
// through the open field.
char KrzFieldFile::ReadCharField(const char* name, char defaultValue) { KRZ_READ_FIELD(NextChar) }
// The pointer is fetched before ReleaseField and returned after it, so the text has to outlive the
// open field. If the field is missing, the caller's own defaultValue pointer comes back, even when
// it is null.
const char* KrzFieldFile::ReadStringField(const char* name, const char* defaultValue) { KRZ_READ_FIELD(NextString) }
bool KrzFieldFile::ReadBoolField(const char* name, bool defaultValue) { KRZ_READ_FIELD(NextBool) }
std::int32_t KrzFieldFile::ReadIntField(const char* name, std::int32_t defaultValue) { KRZ_READ_FIELD(NextInt) }
std::uint32_t KrzFieldFile::ReadUInt32Field(const char* name, std::uint32_t defaultValue) { KRZ_READ_FIELD(NextUInt32) }
std::int64_t KrzFieldFile::ReadInt64Field(const char* name, std::int64_t defaultValue) { KRZ_READ_FIELD(NextInt64) }
std::uint64_t KrzFieldFile::ReadUInt64Field(const char* name, std::uint64_t defaultValue) { KRZ_READ_FIELD(NextUInt64) }
std::int8_t KrzFieldFile::ReadInt8Field(const char* name, std::int8_t defaultValue) { KRZ_READ_FIELD(NextInt8) }
std::uint8_t KrzFieldFile::ReadUInt8Field(const char* name, std::uint8_t defaultValue) { KRZ_READ_FIELD(NextUInt8) }
std::int16_t KrzFieldFile::ReadInt16Field(const char* name, std::int16_t defaultValue) { KRZ_READ_FIELD(NextInt16) }
std::uint16_t KrzFieldFile::ReadUInt16Field(const char* name, std::uint16_t defaultValue) { KRZ_READ_FIELD(NextUInt16) }
float KrzFieldFile::ReadFloatField(const char* name, float defaultValue) { KRZ_READ_FIELD(NextFloat) }
double KrzFieldFile::ReadDoubleField(const char* name, double defaultValue) { KRZ_READ_FIELD(NextDouble) }

#undef KRZ_READ_FIELD

KrzTimeValue KrzFieldFile::ReadTimeField(const char* name)
{
    if (!FindField(name)) return KrzTimeValue();
    const KrzTimeValue value = NextTime();
    ReleaseField();
    return value;
}

void KrzFieldFile::ReadTimeRangeField(const char* name, KrzTimeValue& start, KrzTimeValue& stop)
{
    if (!FindField(name)) {
        // Both outputs are overwritten when the field is missing, so values the caller set
        // beforehand do not survive.
        start = KrzTimeValue();
        stop = KrzTimeValue();
        return;
    }
    NextTimeRange(start, stop);
    ReleaseField();
}

void KrzFieldFile::ReadFloatsField(const char* name, float* out, const float* defaults, int n)
{
    if (!FindField(name)) {
        // With null defaults a missing field leaves out untouched, so a caller can preset the
        // array and pass no defaults.
        if (defaults != nullptr && out != nullptr)
            for (int i = 0; i < n; ++i) out[i] = defaults[i];
        return;
    }
    // Defaults do not fill up a field that is too short. With n = 3 and two stored values, the
    // third element comes from a read past the end, not from defaults[2].
    NextFloats(out, n);
    ReleaseField();
}

void KrzFieldFile::ReadDoublesField(const char* name, double* out, const double* defaults, int n)
{
    if (!FindField(name)) {
        if (defaults != nullptr && out != nullptr)
            for (int i = 0; i < n; ++i) out[i] = defaults[i];
        return;
    }
    NextDoubles(out, n);
    ReleaseField();
}

// A null result with size 0 stands both for a missing field and for a value without raw data. The
// pointer is used after ReleaseField, so the bytes must outlive the open field.
const void* KrzFieldFile::ReadBytesField(const char* name, std::int32_t& size)
{
    size = 0;
    if (!FindField(name)) return nullptr;
    const void* raw = NextBytes(size);
    ReleaseField();
    return raw;
}

// --- Arrays -----------------------------------------------------------------------------------

namespace {

// Gives the array readers a non-null pointer to return when there is no stream. The count is 0 in
// that case, and the elements must not be read, since this is storage for a single bool only.
const bool kNoElements[1] = {};

} // namespace

// Defines two overloads per element type. The 64-bit one calls the 32-bit one by passing a
// std::int32_t variable; if narrow were 64 bits wide, the call would pick itself and recurse. The
// arrays come from the stream, so the cursor of the open field is not used here.
#define KRZ_ARRAY_READER(Name, Type)                                                   \
    const Type* KrzFieldFile::Name(std::int32_t& count)                                \
    {                                                                                  \
        count = 0;                                                                     \
        if (mStream == nullptr) return reinterpret_cast<const Type*>(kNoElements);     \
        return mStream->Name(count);                                                   \
    }                                                                                  \
    const Type* KrzFieldFile::Name(std::int64_t& count)                                \
    {                                                                                  \
        std::int32_t narrow = 0;                                                       \
        const Type* elements = Name(narrow);                                           \
        count = narrow;                                                                \
        return elements;                                                               \
    }

// The first argument names both the method here and the stream method it calls, so the two names
// have to match.
KRZ_ARRAY_READER(NextInt8Array, std::int8_t)
KRZ_ARRAY_READER(NextByteArray, std::uint8_t)
KRZ_ARRAY_READER(NextInt16Array, std::int16_t)
KRZ_ARRAY_READER(NextUInt16Array, std::uint16_t)
KRZ_ARRAY_READER(NextIntArray, std::int32_t)
KRZ_ARRAY_READER(NextUInt32Array, std::uint32_t)
KRZ_ARRAY_READER(NextFloatArray, float)
KRZ_ARRAY_READER(NextDoubleArray, double)
KRZ_ARRAY_READER(NextInt64Array, std::int64_t)
KRZ_ARRAY_READER(NextUInt64Array, std::uint64_t)
KRZ_ARRAY_READER(NextBoolArray, bool)

#undef KRZ_ARRAY_READER

// --- Writing ----------------------------------------------------------------------------------

void KrzFieldFile::BeginWriteField(const char* name)
{
    // Without a stream the Begin, Put and End methods do nothing, so callers can run a whole write
    // sequence without checking first.
    if (mStream != nullptr) mStream->BeginField(name);
}

void KrzFieldFile::EndWriteField()
{
    if (mStream != nullptr) mStream->EndField();
}

void KrzFieldFile::BeginWriteBlock()
{
    if (mStream != nullptr) mStream->BeginBlock();
}

void KrzFieldFile::EndWriteBlock()
{
    if (mStream != nullptr) mStream->EndBlock();
}

void KrzFieldFile::EndWriteBlockAndField()
{
    // The block lies inside the field, so it has to be closed first.
    EndWriteBlock();
    EndWriteField();
}

// Leaves both the field and its block open, so that the caller can add nested fields. Each call
// must be matched by EndWriteBlockAndField. A null type still opens the block but writes no "Type"
// field.
void KrzFieldFile::WriteTypedNameField(const char* name, const char* value, const char* type)
{
    BeginWriteField(name);
    PutString(value);
    BeginWriteBlock();
    if (type != nullptr) WriteStringField("Type", type);
}

void KrzFieldFile::PutChar(char value)
{
    if (mStream != nullptr) mStream->PutChar(value);
}

void KrzFieldFile::PutString(const char* text)
{
    if (mStream != nullptr) mStream->PutString(text);
}

void KrzFieldFile::PutBool(bool value)
{
    // Stored as a 32-bit 0 or 1, the width NextBool reads back.
    PutInt(value ? 1 : 0);
}

void KrzFieldFile::PutInt(std::int32_t value)
{
    if (mStream != nullptr) mStream->PutInt32(value, kKrzTypeInt32);
}

void KrzFieldFile::PutUInt32(std::uint32_t value)
{
    // Unsigned values carry the same type code as signed ones of that width, so the file does not
    // record signedness; the reader settles it by choosing NextInt or NextUInt32.
    if (mStream != nullptr) mStream->PutUInt32(value, kKrzTypeInt32);
}

void KrzFieldFile::PutInt64(std::int64_t value)
{
    if (mStream != nullptr) mStream->PutInt64(value, kKrzTypeInt64);
}

void KrzFieldFile::PutUInt64(std::uint64_t value)
{
    if (mStream != nullptr) mStream->PutUInt64(value, kKrzTypeInt64);
}

void KrzFieldFile::PutInt8(std::int8_t value)
{
    if (mStream != nullptr) mStream->PutInt8(value, kKrzTypeInt8);
}

void KrzFieldFile::PutUInt8(std::uint8_t value)
{
    if (mStream != nullptr) mStream->PutUInt8(value, kKrzTypeInt8);
}

void KrzFieldFile::PutInt16(std::int16_t value)
{
    if (mStream != nullptr) mStream->PutInt16(value, kKrzTypeInt16);
}

void KrzFieldFile::PutUInt16(std::uint16_t value)
{
    if (mStream != nullptr) mStream->PutUInt16(value, kKrzTypeInt16);
}

void KrzFieldFile::PutFloat(float value)
{
    if (mStream != nullptr) mStream->PutFloat(value);
}

void KrzFieldFile::PutDouble(double value)
{
    if (mStream != nullptr) mStream->PutDouble(value);
}

void KrzFieldFile::PutTime(KrzTimeValue value)
{
    // The version is asked for on each call, so the section being written must already be the
    // current one. This test applies to binary files too, while NextTime looks at the value's type
    // code there.
    if (GetCurrentSectionVersion() >= kTickTimeVersion) {
        PutInt64(value.Get());
    } else {
        PutDouble(value.GetSecondDouble());
    }
}

void KrzFieldFile::PutTimeRange(KrzTimeValue start, KrzTimeValue stop)
{
    PutTime(start);
    PutTime(stop);
}

void KrzFieldFile::PutFloats(const float* values, int n)
{
    // A null array writes no values at all, not n zeros.
    if (values == nullptr) return;
    for (int i = 0; i < n; ++i) PutFloat(values[i]);
}

void KrzFieldFile::PutDoubles(const double* values, int n)
{
    if (values == nullptr) return;
    for (int i = 0; i < n; ++i) PutDouble(values[i]);
}

// The limit applies to the bytes before encoding. Base64 turns three bytes into four characters,
// so 762 bytes become 1016 characters and 2688 become 3584. The binary limit is the largest
// std::int32_t, the type in which NextBytes reports a size.
std::int64_t KrzFieldFile::GetRawDataLimit() const
{
    if (mBinary) return 2147483647;
    return IsVersion7Mode() ? 2688 : 762;
}

void KrzFieldFile::PutBytes(const void* data, std::int64_t size)
{
    if (mStream == nullptr) return;
    // A size equal to the limit still passes: in a text file outside version 7 mode 762 is written
    // and 763 is refused. A refused value writes nothing, and the error is recorded only if there
    // is a status object.
    if (size < 0 || size > GetRawDataLimit()) {
        if (mStatus != nullptr)
            mStatus->SetCode(KrzStatusCode::UnknownError, "Raw data size too large for current file mode");
        return;
    }
    // Text files store raw bytes as base64.
    if (!mBinary) {
        mStream->PutBase64(data, size);
        return;
    }
    // The range check above keeps size within 32 bits, so the casts lose nothing. The bytes follow
    // only if BeginRawValue succeeded.
    if (mStream->BeginRawValue(static_cast<std::uint32_t>(size))) mStream->PutRawBytes(data, static_cast<std::uint32_t>(size));
}

// Each generated method writes a complete field with one value. WriteTypedNameField also uses one
// inside its open block, so these Begin and End calls can be nested in an outer field.
#define KRZ_WRITE_FIELD(Name, Put, Type)                    \
    void KrzFieldFile::Name(const char* name, Type value)   \
    {                                                       \
        BeginWriteField(name);                              \
        Put(value);                                         \
        EndWriteField();                                    \
    }

KRZ_WRITE_FIELD(WriteCharField, PutChar, char)
KRZ_WRITE_FIELD(WriteStringField, PutString, const char*)
KRZ_WRITE_FIELD(WriteBoolField, PutBool, bool)
KRZ_WRITE_FIELD(WriteIntField, PutInt, std::int32_t)
KRZ_WRITE_FIELD(WriteUInt32Field, PutUInt32, std::uint32_t)
KRZ_WRITE_FIELD(WriteInt64Field, PutInt64, std::int64_t)
KRZ_WRITE_FIELD(WriteUInt64Field, PutUInt64, std::uint64_t)
KRZ_WRITE_FIELD(WriteInt8Field, PutInt8, std::int8_t)
KRZ_WRITE_FIELD(WriteUInt8Field, PutUInt8, std::uint8_t)
KRZ_WRITE_FIELD(WriteInt16Field, PutInt16, std::int16_t)
KRZ_WRITE_FIELD(WriteUInt16Field, PutUInt16, std::uint16_t)
KRZ_WRITE_FIELD(WriteFloatField, PutFloat, float)
KRZ_WRITE_FIELD(WriteDoubleField, PutDouble, double)
KRZ_WRITE_FIELD(WriteTimeField, PutTime, KrzTimeValue)

#undef KRZ_WRITE_FIELD

void KrzFieldFile::WriteTimeRangeField(const char* name, KrzTimeValue start, KrzTimeValue stop)
{
    BeginWriteField(name);
    // Both times go into one field, which lets ReadTimeRangeField fetch them with a single
    // FindField.
    PutTimeRange(start, stop);
    EndWriteField();
}

void KrzFieldFile::WriteFloatsField(const char* name, const float* values, int n)
{
    // The field is opened and closed even if values is null or n is 0, which leaves a name without
    // values.
    BeginWriteField(name);
    PutFloats(values, n);
    EndWriteField();
}

void KrzFieldFile::WriteDoublesField(const char* name, const double* values, int n)
{
    BeginWriteField(name);
    PutDoubles(values, n);
    EndWriteField();
}

void KrzFieldFile::WriteBytesField(const char* name, const void* data, std::int64_t size)
{
    BeginWriteField(name);
    // PutBytes returns nothing, so a refused size shows only in the status object; the field is
    // still closed properly.
    PutBytes(data, size);
    EndWriteField();
}

// Takes two names because some differ from the stream's: PutByteArray calls PutUInt8Array and
// PutIntArray calls PutInt32Array. Unlike the single-value writers, these report a missing stream,
// by returning false; otherwise the stream's own result is passed on. The counts and stride go
// through unchanged.
#define KRZ_ARRAY_WRITER(Name, StreamName, Type)                                                       \
    bool KrzFieldFile::Name(std::int32_t tupleCount, const Type* data, std::int32_t tupleSize, std::int32_t stride) \
    {                                                                                                  \
        return mStream != nullptr && mStream->StreamName(tupleCount, data, tupleSize, stride);         \
    }

KRZ_ARRAY_WRITER(PutInt8Array, PutInt8Array, std::int8_t)
KRZ_ARRAY_WRITER(PutByteArray, PutUInt8Array, std::uint8_t)
KRZ_ARRAY_WRITER(PutInt16Array, PutInt16Array, std::int16_t)
KRZ_ARRAY_WRITER(PutUInt16Array, PutUInt16Array, std::uint16_t)
KRZ_ARRAY_WRITER(PutIntArray, PutInt32Array, std::int32_t)
KRZ_ARRAY_WRITER(PutUInt32Array, PutUInt32Array, std::uint32_t)
KRZ_ARRAY_WRITER(PutFloatArray, PutFloatArray, float)
KRZ_ARRAY_WRITER(PutDoubleArray, PutDoubleArray, double)
KRZ_ARRAY_WRITER(PutInt64Array, PutInt64Array, std::int64_t)
KRZ_ARRAY_WRITER(PutUInt64Array, PutUInt64Array, std::uint64_t)
KRZ_ARRAY_WRITER(PutBoolArray, PutBoolArray, bool)

#undef KRZ_ARRAY_WRITER

} // namespace krzsdk
