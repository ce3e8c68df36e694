/*
 * Reads and writes the property block of an object: a "Properties70" field whose block holds one
 * "P" record per property. A record is the name, type word, data-type word and flags word, then
 * the value and, for user-defined properties, limits or enum items; writer and reader must keep
 * this same order, since values are taken by position. On reading, the words give a data type, the
 * property is found or created, its flags are set, and then its value is read by the property's
 * own type. Blob values go through counted "BinaryData" chunks and a sink that collects them.
 */
#include "formats/native7/KrzV7PropertyRecords.h"

#include "foundation/KrzBlob.h"
#include "foundation/KrzDateTime.h"
#include "foundation/KrzDistance.h"
#include "foundation/KrzHalfFloat.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzStatus.h"
#include "foundation/KrzString.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "objects/KrzDataType.h"
#include "objects/KrzObject.h"
#include "objects/KrzProperty.h"

#include <cstring>
#include <limits>
#include <strings.h>

namespace krzsdk {

namespace {

using Flags = KrzV7PropertyFlags;

// The lock and mute bits together. A property with any of them set is written even when its value
// is the default, because the default says nothing about these bits.
constexpr std::uint32_t kMemberBits = Flags::LockedMembers | Flags::MutedMembers;
// The byte count of a blob is stored as a signed 32-bit integer, so both the writer and the memory
// sink refuse anything above this.
constexpr std::int64_t kLargestChunkContent = 0x7fffffff;

const char kCorruptChunk[] = "Error decoding binary data chunk. The file may be corrupted.";
const char kChunkNotWritable[] = "Error decoding binary data chunk. Cannot write data.";
const char kChunkShort[] = "Error decoding binary data chunk. The data is shorter than its byte count.";

// A double brought into an integer type without leaving its range (limits may be infinite).
template <typename T>
T ClampTo(double value) noexcept
{
    // NaN is the one value unequal to itself. It has to go first: both comparisons below are false
    // for it, and casting NaN to an integer is undefined.
    if (value != value) return T(0);
    if (value <= static_cast<double>(std::numeric_limits<T>::lowest())) return std::numeric_limits<T>::lowest();
    // The test is >= because the largest 64-bit integers round up when turned into a double: for
    // int64 the bound becomes 2^63, which no longer fits the type. With int8, 300.0 gives 127 and
    // minus infinity gives -128.
    if (value >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return static_cast<T>(value);
}

bool IsNumericLimitCode(KrzTypeCode code) noexcept
{
    // Works on the numeric values of the type codes, 1 to 8 inclusive plus 10 and 12, so
    // renumbering KrzTypeCode would silently change which records carry limits.
    const auto value = static_cast<std::int32_t>(code);
    return (value >= 1 && value <= 8) || value == 10 || value == 12;
}

// Both codes store the selected index as an int and, when user-defined, are followed by the item
// list in place of numeric limits.
bool IsEnumCode(KrzTypeCode code) noexcept { return code == KrzTypeCode::Enum || code == KrzTypeCode::StringList; }

// --- Writing values ----------------------------------------------------------------------------

void PutValue(KrzFieldFile& file, const KrzProperty& property) noexcept
{
    // Each case must put the same number and kind of values as the matching case in ReadValue
    // takes. A mismatch would shift the limits or enum items that follow in the record.
    switch (property.GetType()) {
    case KrzTypeCode::Byte: file.PutInt8(property.GetByte()); break;
    case KrzTypeCode::UByte: file.PutUInt8(property.GetUByte()); break;
    case KrzTypeCode::Short: file.PutInt16(property.GetShort()); break;
    case KrzTypeCode::UShort: file.PutUInt16(property.GetUShort()); break;
    case KrzTypeCode::UInteger: file.PutUInt32(property.GetUInt()); break;
    case KrzTypeCode::LongLong: file.PutInt64(property.GetLongLong()); break;
    case KrzTypeCode::ULongLong: file.PutUInt64(property.GetULongLong()); break;
    // Half floats travel as plain floats; ReadValue narrows them again.
    case KrzTypeCode::HalfFloat: file.PutFloat(property.GetHalfFloat().ToFloat()); break;
    case KrzTypeCode::Bool: file.PutBool(property.GetBool()); break;
    case KrzTypeCode::Integer: file.PutInt(property.GetInt()); break;
    case KrzTypeCode::Float: file.PutFloat(property.GetFloat()); break;
    case KrzTypeCode::Number: file.PutDouble(property.GetDouble()); break;
    case KrzTypeCode::Vector2: {
        const KrzVector2 value = property.GetVector2();
        const double values[2] = {value.x, value.y};
        file.PutDoubles(values, 2);
        break;
    }
    case KrzTypeCode::Vector: {
        const KrzVectorTemplate3<double> value = property.GetVector();
        const double values[3] = {value[0], value[1], value[2]};
        file.PutDoubles(values, 3);
        break;
    }
    case KrzTypeCode::Vector4: {
        const KrzVectorTemplate4<double> value = property.GetVector4();
        const double values[4] = {value[0], value[1], value[2], value[3]};
        file.PutDoubles(values, 4);
        break;
    }
    case KrzTypeCode::Matrix: {
        const KrzPropertyMatrix value = property.GetMatrix();
        double values[16];
        for (int row = 0; row < 4; ++row) {
            // Row by row: element [row][column] lands at row * 4 + column, so [3][0] is value 12.
            // ReadValue undoes the same mapping.
            for (int column = 0; column < 4; ++column) values[row * 4 + column] = value[row][column];
        }
        file.PutDoubles(values, 16);
        break;
    }
    case KrzTypeCode::Enum:
    case KrzTypeCode::StringList: file.PutInt(property.GetEnum()); break;
    case KrzTypeCode::KString: file.PutString(property.GetString().Text()); break;
    case KrzTypeCode::Time: file.PutTime(property.GetTime()); break;
    case KrzTypeCode::Blob: {
        // The local keeps the blob alive while its bytes are being written out from the pointer
        // that Access returns.
        const KrzBlob blob = property.GetBlob();
        KrzV7WriteChunks(file, blob.Access(), blob.Size());
        break;
    }
    // A distance takes two values, the number and then the name of its unit.
    case KrzTypeCode::Distance: {
        const KrzDistance distance = property.GetDistance();
        file.PutFloat(distance.GetValue());
        file.PutString(distance.GetUnitName().Text());
        break;
    }
    case KrzTypeCode::DateTime: file.PutString(property.GetDateTime().ToString().Text()); break;
    default: break;  // references, events and compounds carry no value
    }
}

void PutLimit(KrzFieldFile& file, KrzTypeCode code, double limit) noexcept
{
    // The limit is held as a double but written in the integer width of the property's own value,
    // clamped first. An infinite limit on an integer type thus becomes the end of that type's
    // range.
    switch (code) {
    case KrzTypeCode::Byte: file.PutInt8(ClampTo<std::int8_t>(limit)); break;
    case KrzTypeCode::UByte: file.PutUInt8(ClampTo<std::uint8_t>(limit)); break;
    case KrzTypeCode::Short: file.PutInt16(ClampTo<std::int16_t>(limit)); break;
    case KrzTypeCode::UShort: file.PutUInt16(ClampTo<std::uint16_t>(limit)); break;
    case KrzTypeCode::UInteger: file.PutUInt32(ClampTo<std::uint32_t>(limit)); break;
    case KrzTypeCode::LongLong: file.PutInt64(ClampTo<std::int64_t>(limit)); break;
    case KrzTypeCode::ULongLong: file.PutUInt64(ClampTo<std::uint64_t>(limit)); break;
    case KrzTypeCode::Integer: file.PutInt(ClampTo<std::int32_t>(limit)); break;
    default: {
        // Half floats and doubles: infinite limits are stored as the largest finite ones, which
        // every encoding carries.
        constexpr double kLargest = std::numeric_limits<double>::max();
        file.PutDouble(limit < -kLargest ? -kLargest : limit > kLargest ? kLargest : limit);
        break;
    }
    }
}

// Limits of an animatable user property. Without finite limits the value stands for both, but
// only in the file: writing changes nothing on the property.
void PutLimits(KrzFieldFile& file, const KrzProperty& property) noexcept
{
    const KrzTypeCode code = property.GetType();
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    // A limit that is set but infinite counts as no limit, so it does not prevent the value from
    // standing in below.
    const bool hasLower = property.HasLowerLimit() && property.GetLowerLimit() != -kInfinity;
    const bool hasUpper = property.HasUpperLimit() && property.GetUpperLimit() != kInfinity;
    double lower = -kInfinity;
    double upper = kInfinity;
    // With no finite limit on either side, a value of 7 is written as limits 7 and 7. With one
    // side set, the other stays infinite and PutLimit brings it into range: a Short with only a
    // lower limit of 5 gets 5 and 32767.
    if (!hasLower && !hasUpper) {
        double value = 0.0;
        property.Get(&value, KrzTypeCode::Number);
        lower = upper = value;
    } else {
        if (hasLower) lower = property.GetLowerLimit();
        if (hasUpper) upper = property.GetUpperLimit();
    }
    // Lower before upper: ReadLimitsOrItems tells them apart only by position.
    PutLimit(file, code, lower);
    PutLimit(file, code, upper);
}

void PutEnumItems(KrzFieldFile& file, const KrzProperty& property) noexcept
{
    // The items are joined into a single string with "~" between them, so three items A, B and C
    // become "A~B~C". An empty list still writes an empty string, which the reader takes as a list
    // without items.
    KrzString items;
    const int count = property.GetEnumCount();
    for (int i = 0; i < count; ++i) {
        if (i > 0) items += "~";
        items += property.GetEnumValue(i);
    }
    file.PutString(items.Text());
}

bool IsWritable(const KrzProperty& property) noexcept
{
    // Tested before the block is opened, so an object with nothing to save does not get an empty
    // "Properties70" field.
    return property.IsValid() && !property.GetFlag(Flags::NotSavable);
}

// --- Reading values ----------------------------------------------------------------------------

// Binary integer reads take a value's bytes whatever its type, so a text or raw value where a
// number belongs is passed over and reads as zero.
template <typename T>
T NextNumber(KrzFieldFile& file, T (KrzFieldFile::*next)()) noexcept
{
    // Only the binary encoding needs this check. NextString consumes the misplaced value, so the
    // reads after it stay in step with the record.
    if (file.UsesBinaryEncoding()) {
        const char type = file.PeekValueType();
        if (type == 'S' || type == 'R') {
            file.NextString();
            return T();
        }
    }
    return (file.*next)();
}

void ReadBlob(KrzFieldFile& file, KrzProperty& property, KrzStatus* status) noexcept
{
    // Collects the chunks in memory first, so the property is touched only after the whole read
    // has succeeded; on failure it keeps the blob it had.
    KrzV7MemorySink sink;
    std::int64_t delivered = 0;
    if (!KrzV7ReadChunks(file, sink, status, &delivered)) return;
    // The cast cannot lose anything: the sink refuses counts above 0x7fffffff and never holds more
    // than the announced count.
    const KrzBlob blob(sink.Data(), static_cast<std::int32_t>(sink.Size()));
    property.SetBlob(blob);
    // Too few bytes is reported but not treated as a failed read: the bytes that did arrive are
    // already on the property.
    if (delivered < sink.Announced() && status != nullptr) status->SetCode(KrzStatusCode::InvalidParameter, kChunkShort);
}

void ReadValue(KrzFieldFile& file, KrzProperty& property, KrzStatus* status) noexcept
{
    // Dispatches on the type of the property, not on the words of the record, so a property that
    // existed before the read keeps its type and takes the value in that form.
    const KrzTypeCode code = property.GetType();
    switch (code) {
    case KrzTypeCode::Byte: property.SetByte(NextNumber(file, &KrzFieldFile::NextInt8)); break;
    case KrzTypeCode::UByte: property.SetUByte(NextNumber(file, &KrzFieldFile::NextUInt8)); break;
    case KrzTypeCode::Short: property.SetShort(NextNumber(file, &KrzFieldFile::NextInt16)); break;
    case KrzTypeCode::UShort: property.SetUShort(NextNumber(file, &KrzFieldFile::NextUInt16)); break;
    case KrzTypeCode::UInteger: property.SetUInt(NextNumber(file, &KrzFieldFile::NextUInt32)); break;
    case KrzTypeCode::LongLong: property.SetLongLong(NextNumber(file, &KrzFieldFile::NextInt64)); break;
    case KrzTypeCode::ULongLong: property.SetULongLong(NextNumber(file, &KrzFieldFile::NextUInt64)); break;
    case KrzTypeCode::HalfFloat: property.SetHalfFloat(KrzHalfFloat(file.NextFloat())); break;
    case KrzTypeCode::Bool: property.SetBool(NextNumber(file, &KrzFieldFile::NextBool)); break;
    case KrzTypeCode::Integer: property.SetInt(NextNumber(file, &KrzFieldFile::NextInt)); break;
    case KrzTypeCode::Float: property.SetFloat(file.NextFloat()); break;
    case KrzTypeCode::Number: property.SetDouble(file.NextDouble()); break;
    case KrzTypeCode::Vector2: {
        // Zeroed beforehand, here and in the larger cases below, so that no component is ever
        // uninitialised.
        double values[2] = {};
        file.NextDoubles(values, 2);
        property.SetVector2(KrzVector2(values[0], values[1]));
        break;
    }
    case KrzTypeCode::Vector: {
        double values[3] = {};
        file.NextDoubles(values, 3);
        KrzVectorTemplate3<double> value;
        for (int i = 0; i < 3; ++i) value[i] = values[i];
        property.SetVector(value);
        break;
    }
    case KrzTypeCode::Vector4: {
        double values[4] = {};
        file.NextDoubles(values, 4);
        KrzVectorTemplate4<double> value;
        for (int i = 0; i < 4; ++i) value[i] = values[i];
        property.SetVector4(value);
        break;
    }
    case KrzTypeCode::Matrix: {
        double values[16] = {};
        file.NextDoubles(values, 16);
        KrzPropertyMatrix value;
        for (int row = 0; row < 4; ++row) {
            for (int column = 0; column < 4; ++column) value[row][column] = values[row * 4 + column];
        }
        property.SetMatrix(value);
        break;
    }
    case KrzTypeCode::Enum:
    case KrzTypeCode::StringList: property.SetEnum(NextNumber(file, &KrzFieldFile::NextInt)); break;
    case KrzTypeCode::KString: property.SetString(KrzString(file.NextString())); break;
    case KrzTypeCode::Time: property.SetTime(file.NextTime()); break;
    case KrzTypeCode::Blob: ReadBlob(file, property, status); break;
    case KrzTypeCode::Distance: {
        // Read into a local first. The order in which function arguments are evaluated is
        // unspecified, so two reads inside one call could swap the number and the unit.
        const float value = file.NextFloat();
        property.SetDistance(KrzDistance(value, file.NextString()));
        break;
    }
    case KrzTypeCode::DateTime: {
        KrzDateTime value;
        const char* text = file.NextString();
        // An empty text or one that does not parse leaves the property's present date unchanged.
        if (text != nullptr && *text != '\0' && value.FromString(text)) property.SetDateTime(value);
        break;
    }
    default: break;
    }
}

// One limit value in the encoding of the type code's value.
double NextLimit(KrzFieldFile& file, KrzTypeCode code) noexcept
{
    // Reads exactly one value and does not check that one is left, so callers with optional limits
    // must ask the file first.
    switch (code) {
    case KrzTypeCode::Byte: return NextNumber(file, &KrzFieldFile::NextInt8);
    case KrzTypeCode::UByte: return NextNumber(file, &KrzFieldFile::NextUInt8);
    case KrzTypeCode::Short: return NextNumber(file, &KrzFieldFile::NextInt16);
    case KrzTypeCode::UShort: return NextNumber(file, &KrzFieldFile::NextUInt16);
    case KrzTypeCode::UInteger: return NextNumber(file, &KrzFieldFile::NextUInt32);
    case KrzTypeCode::ULongLong: return static_cast<double>(NextNumber(file, &KrzFieldFile::NextUInt64));
    case KrzTypeCode::Integer: return NextNumber(file, &KrzFieldFile::NextInt);
    default: return file.NextDouble();
    }
}

// Limits and enum items are taken only from values the record holds: nothing is invented.
void ReadLimitsOrItems(KrzFieldFile& file, KrzProperty& property) noexcept
{
    const KrzTypeCode code = property.GetType();
    // An enum record holds its item list at this point where a numeric one would hold limits.
    if (IsEnumCode(code)) {
        // A record that ends after the value leaves the present item list alone. That differs from
        // an empty string, which clears the list.
        if (file.GetRemainingValueCount() <= 0) return;
        const KrzString items(file.NextString());
        // The selection was set by ReadValue before the list is rebuilt, so it is kept here and
        // put back once the new items are in place.
        const std::int32_t selected = property.GetEnum();
        // Removed from the end, so the indices of the items still to be removed do not move.
        for (int i = property.GetEnumCount() - 1; i >= 0; --i) property.RemoveEnumValue(i);
        const char* start = items.Text();
        // Splits at each "~" and keeps empty pieces: "A~~B" adds "A", an empty item and "B". An
        // entirely empty text adds nothing.
        if (*start != '\0') {
            for (;;) {
                const char* end = std::strchr(start, '~');
                if (end == nullptr) {
                    property.AddEnumValue(start);
                    break;
                }
                const KrzString item(start, static_cast<std::size_t>(end - start));
                property.AddEnumValue(item.Text());
                start = end + 1;
            }
        }
        property.SetEnum(selected);
        return;
    }
    auto next = [&]() noexcept -> double { return NextLimit(file, code); };
    switch (code) {
    case KrzTypeCode::Byte:
    case KrzTypeCode::UByte:
    case KrzTypeCode::Short:
    case KrzTypeCode::UShort:
    case KrzTypeCode::UInteger:
    case KrzTypeCode::ULongLong:
    case KrzTypeCode::Integer:
    case KrzTypeCode::HalfFloat:
    case KrzTypeCode::Bool:
    case KrzTypeCode::Float:
    case KrzTypeCode::Number:
        // The count is asked before each read, so a record with only one value left sets the lower
        // limit and leaves the upper one as it was.
        if (file.GetRemainingValueCount() > 0) property.SetLowerLimit(next());
        if (file.GetRemainingValueCount() > 0) property.SetUpperLimit(next());
        break;
    default: break;
    }
}

// The record's flags brought onto the property; the flags are read again only after a change.
class FlagWriter {
public:
    explicit FlagWriter(KrzProperty& property) noexcept : mProperty(property), mFlags(property.GetFlags()) {}

    void SetFlagTo(std::uint32_t bit, bool on) noexcept
    {
        // Compares with the cached flags so that an unchanged flag costs no call on the property.
        if (((mFlags & bit) != 0) == on) return;
        mProperty.ModifyFlag(bit, on);
        mFlags = mProperty.GetFlags();
    }

    void SetGroupTo(std::uint32_t mask, int shift, std::uint32_t group) noexcept
    {
        // A group is a small number stored in the bits of mask, starting at bit shift. The shift
        // must match the mask's lowest bit, or this comparison and the write below would disagree.
        if (((mFlags & mask) >> shift) == group) return;
        // Cleared as a whole first; otherwise bits of the old group would mix with the new ones,
        // and going from 2 to 1 would leave 3. Group 3 at shift 7 then sets 0x180.
        mProperty.ModifyFlag(mask, false);
        if (group != 0) mProperty.ModifyFlag((group << shift) & mask, true);
        mFlags = mProperty.GetFlags();
    }

private:
    KrzProperty& mProperty;
    // Mirror of the property's flags, refreshed after each change made here. Changing flags
    // elsewhere while a writer is in use would make its comparisons stale.
    std::uint32_t mFlags;
};

// R4: the data-type word first, then the type word; undefined when neither names a data type.
KrzDataType FindRecordDataType(const char* typeWord, const char* dataTypeWord) noexcept
{
    // An empty data-type word is normal: the writer leaves it empty when it would repeat the type
    // word, so the type word then decides.
    if (dataTypeWord != nullptr && *dataTypeWord != '\0') {
        const KrzDataType byDataTypeWord = KrzGetDataTypeFromName(dataTypeWord);
        if (byDataTypeWord.IsValid()) return byDataTypeWord;
    }
    return KrzGetDataTypeFromName(typeWord);
}

// A text value of a record kept past the next value read (a text may live in scratch space of
// the open field only until then): in place when short, as most names and type words are.
class RecordText {
public:
    explicit RecordText(std::string_view text) noexcept
    {
        // Strictly smaller, to leave room for the terminator: up to 63 characters stay in place,
        // and 64 or more go to the KrzString.
        if (text.size() < sizeof mShort) {
            // An empty view may have a null data pointer, which memcpy must not be given even for
            // zero bytes.
            if (!text.empty()) std::memcpy(mShort, text.data(), text.size());
            mShort[text.size()] = '\0';
            mText = mShort;
        } else {
            mLong = KrzString(text.data(), text.size());
            mText = mLong.Text();
        }
        mLength = text.size();
    }
    // Not copyable: mText may point into this object's own mShort, and a copied pointer would
    // still refer to the source object.
    RecordText(const RecordText&) = delete;
    RecordText& operator=(const RecordText&) = delete;

    const char* Text() const noexcept { return mText; }
    std::string_view View() const noexcept { return std::string_view(mText, mLength); }
    bool IsEmpty() const noexcept { return mLength == 0; }

private:
    // Left uninitialised on purpose of cost; only the text and its terminator are ever written,
    // and mText and mLength bound what is read.
    char mShort[64];
    KrzString mLong;
    const char* mText;
    std::size_t mLength;
};

// The data types of the word pairs met last in one property block: an object's records repeat a
// few pairs, and the registry's look-up by name costs far more than comparing two short words,
// which are compared where the record holds them.
class DataTypeCache {
public:
    // The type word must be a kept copy, while the data-type word may still lie in the record,
    // because nothing is read from the file before this returns.
    KrzDataType Find(const RecordText& typeWord, std::string_view dataTypeWord) noexcept
    {
        const std::string_view type = typeWord.View();
        for (const Entry& entry : mEntries) {
            // The comparison is exact, including case. Pairs that differ only in case take
            // separate entries, which costs a look-up but gives no wrong type.
            if (entry.used && entry.Type() == type && entry.DataType() == dataTypeWord) return entry.dataType;
        }
        // The look-up needs terminated text, which a view does not promise.
        const RecordText dataTypeText(dataTypeWord);
        const KrzDataType found = FindRecordDataType(typeWord.Text(), dataTypeText.Text());
        // Words of 32 bytes or more do not fit an entry and are looked up again each time. Pairs
        // that name no data type are kept too, so repeated unknown pairs also avoid the registry.
        if (type.size() < sizeof(Entry::typeWord) && dataTypeWord.size() < sizeof(Entry::dataTypeWord)) {
            Entry& entry = mEntries[mNext];
            // Entries are replaced in turn, the oldest first: after slots 0 to 3 are filled, the
            // fifth new pair overwrites slot 0.
            mNext = (mNext + 1) % kEntries;
            std::memcpy(entry.typeWord, type.data(), type.size());
            entry.typeLength = static_cast<std::uint8_t>(type.size());
            if (!dataTypeWord.empty()) std::memcpy(entry.dataTypeWord, dataTypeWord.data(), dataTypeWord.size());
            entry.dataTypeLength = static_cast<std::uint8_t>(dataTypeWord.size());
            entry.dataType = found;
            entry.used = true;
        }
        return found;
    }

private:
    static constexpr int kEntries = 4;
    struct Entry {
        // Not terminated; the two lengths below say how much of each word counts. They fit a byte
        // because stored words are shorter than 32.
        char typeWord[32];
        char dataTypeWord[32];
        std::uint8_t typeLength = 0;
        std::uint8_t dataTypeLength = 0;
        KrzDataType dataType;
        bool used = false;
        std::string_view Type() const noexcept { return std::string_view(typeWord, typeLength); }
        std::string_view DataType() const noexcept { return std::string_view(dataTypeWord, dataTypeLength); }
    };
    Entry mEntries[kEntries];
    int mNext = 0;
};

bool CarriesNoValue(const KrzDataType& dataType) noexcept
{
    // Properties of these types have no value in their record, so nothing is read for them after
    // the flags word.
    return dataType == KrzGetBuiltInDataType(KrzBuiltInDataType::Action) ||
           dataType == KrzGetBuiltInDataType(KrzBuiltInDataType::Event) ||
           dataType == KrzGetBuiltInDataType(KrzBuiltInDataType::Compound);
}

// R5: the record's property, created when missing (invalid when its parent is missing).
KrzProperty FindOrCreateProperty(KrzObject* object, const char* name, const KrzDataType& dataType) noexcept
{
    // A property that already exists is used as it is, with its own type, so a second record of
    // the same name overwrites the first one's flags and value.
    KrzProperty property = object->FindPropertyHierarchical(name, true);
    if (property.IsValid()) return property;
    // Just looked for and missing: created without a second look-up.
    const char* bar = std::strrchr(name, '|');
    if (bar == nullptr) {
        property = KrzProperty::Create(object, dataType, name, nullptr, false);
    } else {
        // For a name "A|B|C" the parent is looked up as "A|B" and the new property is called "C".
        // Parents are not created on the way, so a parent's record has to come before those of its
        // children.
        const KrzString parentName(name, static_cast<std::size_t>(bar - name));
        const KrzProperty parent = object->FindPropertyHierarchical(parentName.Text(), true);
        if (!parent.IsValid()) return KrzProperty();
        property = KrzProperty::CreateOnPage(parent, dataType, bar + 1, nullptr, false);
    }
    // Marks properties that exist only because the file named them; ones found above do not get
    // the mark here.
    if (property.IsValid()) property.ModifyFlag(Flags::Imported, true);
    return property;
}

void ReadPropertyRecord(KrzFieldFile& file, KrzObject* object, DataTypeCache& dataTypes, KrzStatus* status) noexcept
{
    // The words are read where the record holds them; only the name and the type word, kept
    // past the next read, are copied (onto the stack when short).
    const RecordText name(file.NextStringView());
    // The four words must be read in this order. Each is used or copied before the next read,
    // because a view may not outlive it.
    const RecordText typeWord(file.NextStringView());
    const KrzDataType dataType = dataTypes.Find(typeWord, file.NextStringView());
    const KrzV7DecodedFlags flags = KrzV7DecodeFlagsWord(file.NextStringView());
    // Leaving early is fine for the file position: the caller releases the field, whatever part of
    // the record has been read.
    if (!dataType.IsValid() || name.IsEmpty()) return;
    KrzProperty property = FindOrCreateProperty(object, name.Text(), dataType);
    if (!property.IsValid()) return;

    FlagWriter writer(property);
    writer.SetFlagTo(Flags::Animatable, flags.animatable);
    writer.SetFlagTo(Flags::UserDefined, flags.userDefined);
    writer.SetFlagTo(Flags::Animated, flags.animated);
    writer.SetFlagTo(Flags::Hidden, flags.hidden);
    writer.SetGroupTo(Flags::LockedMembers, 7, flags.lockedMembers);
    writer.SetGroupTo(Flags::MutedMembers, 11, flags.mutedMembers);

    if (!CarriesNoValue(dataType)) ReadValue(file, property, status);
    // Decided by the record's flags word, not by the property, since it tells whether the writer
    // could have added limits or items after the value.
    if (flags.userDefined) ReadLimitsOrItems(file, property);
}

} // namespace

// --- Flags word ----------------------------------------------------------------------------------

char KrzV7MemberDigit(std::uint32_t group) noexcept
{
    // Gives one character for groups 1 to 14: 3 becomes '3' and 12 becomes 'c'. Groups 0 and 15
    // give no digit: 0 is not written at all, and 15 is written as the bare letter.
    if (group >= 1 && group <= 9) return static_cast<char>('0' + group);
    if (group >= 10 && group <= 14) return static_cast<char>('a' + (group - 10));
    return '\0';
}

std::uint32_t KrzV7MemberGroupFromDigit(char digit) noexcept
{
    // The inverse of KrzV7MemberDigit. Anything outside '1' to '9' and 'a' to 'e', including '0'
    // and the terminator, means there is no digit and gives 15, the full group.
    if (digit >= '1' && digit <= '9') return static_cast<std::uint32_t>(digit - '0');
    if (digit >= 'a' && digit <= 'e') return static_cast<std::uint32_t>(digit - 'a' + 10);
    return 15;
}

char* KrzV7FlagsWord(std::uint32_t flags, char* out) noexcept
{
    // Writes up to eight characters and a terminator, so out must have room for nine. An animated,
    // animatable, user-defined property with locked group 3 and muted group 15 gives "A+UL3M".
    char* at = out;
    const bool animatable = (flags & Flags::Animatable) != 0;
    if (animatable) *at++ = 'A';
    // The animated mark is written only behind 'A'; an animated flag without the animatable one
    // does not reach the file.
    if (animatable && (flags & Flags::Animated) != 0) *at++ = '+';
    if ((flags & Flags::UserDefined) != 0) *at++ = 'U';
    if ((flags & Flags::Hidden) != 0) *at++ = 'H';
    // The shifts 7 and 11 here are the same ones the readers pass to SetGroupTo; they have to
    // change together.
    const std::uint32_t locked = (flags & Flags::LockedMembers) >> 7;
    if (locked != 0) {
        *at++ = 'L';
        if (const char digit = KrzV7MemberDigit(locked)) *at++ = digit;
    }
    const std::uint32_t muted = (flags & Flags::MutedMembers) >> 11;
    if (muted != 0) {
        *at++ = 'M';
        if (const char digit = KrzV7MemberDigit(muted)) *at++ = digit;
    }
    *at = '\0';
    return out;
}

KrzV7DecodedFlags KrzV7DecodeFlagsWord(const char* word) noexcept
{
    // A null word is read as an empty one, which leaves the decoded flags at their defaults.
    return KrzV7DecodeFlagsWord(word != nullptr ? std::string_view(word) : std::string_view());
}

KrzV7DecodedFlags KrzV7DecodeFlagsWord(std::string_view word) noexcept
{
    KrzV7DecodedFlags decoded;
    // The view need not be terminated, so the loop stops at its end and not at a zero byte.
    const char* end = word.data() + word.size();
    for (const char* at = word.data(); at != end; ++at) {
        switch (*at) {
        case 'A': decoded.animatable = true; break;
        case '+': decoded.animated = true; break;
        case 'U': decoded.userDefined = true; break;
        case 'H': decoded.hidden = true; break;
        case 'L':
        case 'M': {
            const char letter = *at;
            // The look-ahead stays inside the word. In "L3M", 'L' takes the '3' as group 3 and
            // 'M', the last letter, gets 15. In "LM", the 'M' is no digit, so 'L' gets 15 and 'M'
            // is then read as its own letter.
            const std::uint32_t group = KrzV7MemberGroupFromDigit(at + 1 != end ? at[1] : '\0');
            // A digit belongs to its letter; anything else is read on its own.
            if (group != 15) ++at;
            (letter == 'L' ? decoded.lockedMembers : decoded.mutedMembers) = group;
            break;
        }
        default: break;
        }
    }
    return decoded;
}

// --- Type words ----------------------------------------------------------------------------------

const char* KrzV7TypeWord(const KrzProperty& property) noexcept
{
    const KrzDataType dataType(property.GetPropertyDataType());
    // Animatable properties are named by their data type, others by its storage name.
    // KrzV7WriteProperty makes the same choice from flags it has already fetched.
    if (property.GetFlag(Flags::Animatable)) return dataType.GetName();
    return dataType.GetStorageName();
}

namespace {

const char* DataTypeWordOf(const KrzDataType& dataType, const char* typeWord) noexcept
{
    const char* name = dataType.GetName();
    // The empty word tells FindRecordDataType to use the type word alone. Case is ignored, so
    // names that differ only in case count as repeated.
    if (name == nullptr || typeWord == nullptr || strcasecmp(name, typeWord) == 0) return "";
    return name;
}

} // namespace

const char* KrzV7DataTypeWord(const KrzProperty& property, const char* typeWord) noexcept
{
    return DataTypeWordOf(KrzDataType(property.GetPropertyDataType()), typeWord);
}

// --- Raw-data chunks -----------------------------------------------------------------------------

KrzV7MemorySink::~KrzV7MemorySink() { KrzFree(mData); }

bool KrzV7MemorySink::Begin(std::int64_t byteCount) noexcept
{
    // Checked before the old buffer is dropped, so a refused count leaves earlier content in
    // place. Nothing is allocated for the announced count: memory grows only as bytes arrive, so a
    // large count with little data stays cheap.
    if (byteCount < 0 || byteCount > kLargestChunkContent) return false;
    KrzFree(mData);
    mData = nullptr;
    mSize = mCapacity = 0;
    mAnnounced = byteCount;
    return true;
}

bool KrzV7MemorySink::Write(const void* data, std::int64_t length) noexcept
{
    // Compared by subtraction, which cannot overflow because mSize never exceeds mAnnounced. A
    // piece that would pass the announced count is refused whole.
    if (length < 0 || data == nullptr || length > mAnnounced - mSize) return false;
    if (length == 0) return true;
    if (mSize + length > mCapacity) {
        // Doubling keeps many small chunks linear; the cap keeps a buffer within the count.
        std::int64_t capacity = mCapacity > 0 ? mCapacity * 2 : 4096;
        // With 10000 bytes announced and pieces of 1000, the capacity goes 4096, 8192, then 10000,
        // as the next doubling is capped.
        if (capacity < mSize + length) capacity = mSize + length;
        if (capacity > mAnnounced) capacity = mAnnounced;
        void* grown = KrzRealloc(mData, static_cast<std::size_t>(capacity));
        // mData is not overwritten when growing fails, so the sink still owns the old buffer and
        // frees it in its destructor.
        if (grown == nullptr) return false;
        mData = static_cast<unsigned char*>(grown);
        mCapacity = capacity;
    }
    std::memcpy(mData + mSize, data, static_cast<std::size_t>(length));
    mSize += length;
    return true;
}

bool KrzV7ReadChunks(KrzFieldFile& file, KrzV7ChunkSink& sink, KrzStatus* status, std::int64_t* delivered) noexcept
{
    // Set before anything can fail, so the caller reads 0 when the sink refuses the count.
    if (delivered != nullptr) *delivered = 0;
    const std::int64_t count = NextNumber(file, &KrzFieldFile::NextInt);
    if (!sink.Begin(count)) {
        if (status != nullptr) status->SetCode(KrzStatusCode::UnknownError, kChunkNotWritable);
        return false;
    }
    std::int64_t remaining = count;
    bool ok = true;
    // A count of zero succeeds without entering the block. A missing block also returns true, with
    // nothing delivered; callers that need all bytes must compare delivered with the count.
    if (remaining > 0 && file.EnterFieldBlock()) {
        while (ok && remaining > 0 && file.FindField("BinaryData")) {
            const std::int32_t values = file.GetValueCount();
            for (std::int32_t i = 0; i < values && remaining > 0; ++i) {
                std::int32_t length = 0;
                const void* bytes = file.NextBytes(length);
                // Bytes past the announced count are ignored: with a count of 10 and two chunks of
                // 6, the second gives only 4.
                const std::int64_t take = length < remaining ? length : remaining;
                if (bytes == nullptr || length <= 0 || !sink.Write(bytes, take)) {
                    if (status != nullptr) status->SetCode(KrzStatusCode::UnknownError, kCorruptChunk);
                    ok = false;
                    // Leaves only the inner loop, so the field is still released and the block
                    // left before the failure is returned.
                    break;
                }
                remaining -= take;
            }
            file.ReleaseField();
        }
        file.LeaveFieldBlock();
    }
    if (delivered != nullptr) *delivered = count - remaining;
    return ok;
}

void KrzV7NextMatrixValues(KrzFieldFile& file, double* out) noexcept
{
    // The matrix may be stored as a single array value or as separate numbers. Either way all 16
    // outputs are set, and missing ones become 0: an array of 12 leaves the last four at zero.
    if (const char type = file.PeekValueType(); type == 'a' || type == 'd') {
        std::int64_t count = 0;
        const double* values = file.NextDoubleArray(count);
        for (int i = 0; i < 16; ++i) out[i] = i < count ? values[i] : 0.0;
        return;
    }
    const std::int32_t count = file.GetValueCount();
    for (int i = 0; i < 16; ++i) out[i] = i < count ? file.NextDouble() : 0.0;
}

void KrzV7WriteChunks(KrzFieldFile& file, const void* data, std::int64_t size) noexcept
{
    // Content that cannot be written becomes an empty blob, so the record still has a count and a
    // block and the reader's next values stay in place.
    if (size < 0 || size > kLargestChunkContent || data == nullptr) size = 0;
    file.PutInt(static_cast<std::int32_t>(size));
    file.BeginWriteBlock();
    if (size > 0) {
        // At least 1, or the loop below would never advance.
        const std::int64_t limit = file.GetRawDataLimit() > 0 ? file.GetRawDataLimit() : 1;
        const auto* bytes = static_cast<const unsigned char*>(data);
        file.BeginWriteField("BinaryData");
        // Splits the bytes into values no longer than the limit: 10 bytes with a limit of 4 go out
        // as 4, 4 and 2. All pieces share one "BinaryData" field, and the reader joins them in
        // order.
        for (std::int64_t offset = 0; offset < size; offset += limit) {
            const std::int64_t piece = size - offset < limit ? size - offset : limit;
            file.PutBytes(bytes + offset, piece);
        }
        file.EndWriteField();
    }
    file.EndWriteBlock();
}

// --- Property records ----------------------------------------------------------------------------

void KrzV7WriteProperty(KrzFieldFile& file, const KrzProperty& property) noexcept
{
    if (!property.IsValid()) return;
    const std::uint32_t flags = property.GetFlags();
    // Checked here as well because this function can be called directly, without the filter of
    // KrzV7WriteObjectProperties.
    if ((flags & Flags::NotSavable) != 0) return;
    const KrzDataType dataType(property.GetPropertyDataType());
    const char* typeWord = (flags & Flags::Animatable) != 0 ? dataType.GetName() : dataType.GetStorageName();
    char flagsWord[16];
    file.BeginWriteField("P");
    // A property right under the root (most are) is named by its own name: no copy to build.
    const KrzProperty parent = property.GetParent();
    if (!parent.IsValid() || parent.GetHandle().GetId() == 0) file.PutString(property.GetNameText());
    else file.PutString(property.GetHierarchicalName().Text());
    file.PutString(typeWord);
    file.PutString(DataTypeWordOf(dataType, typeWord));
    file.PutString(KrzV7FlagsWord(flags, flagsWord));
    PutValue(file, property);
    const KrzTypeCode code = property.GetType();
    const bool userDefined = (flags & Flags::UserDefined) != 0;
    // Limits need both flags and a numeric code. The reader needs no such test, as it takes limits
    // only while the record still has values.
    if (userDefined && (flags & Flags::Animatable) != 0 && IsNumericLimitCode(code)) PutLimits(file, property);
    if (userDefined && IsEnumCode(code)) PutEnumItems(file, property);
    file.EndWriteField();
}

void KrzV7WriteObjectProperties(KrzFieldFile& file, KrzObject* object, bool useTemplate) noexcept
{
    if (object == nullptr) return;
    KrzObject* source = object->GetReferencedObject();
    bool opened = false;
    // Walks the properties and leaves out those a reader can get elsewhere: values equal to the
    // referenced object's, and defaults when a template is in use.
    for (KrzProperty property = object->GetFirstProperty(); property.IsValid();
         property = object->GetNextProperty(property)) {
        if (!IsWritable(property)) continue;
        if (source != nullptr) {
            // The source's property of the same place in the hierarchy, not any of the same last name.
            const KrzProperty counterpart = source->FindPropertyHierarchical(property.GetHierarchicalName().Text(), true);
            // A property without a counterpart on the source is not skipped here, since the source
            // could not supply its value.
            if (counterpart.IsValid() && property.CompareValue(counterpart)) continue;
        }
        if (useTemplate && property.IsDefaultValue() && (property.GetFlags() & kMemberBits) == 0) continue;
        // The block is opened at the first property that is really written, so an object with none
        // leaves no field behind.
        if (!opened) {
            file.BeginWriteField("Properties70");
            file.BeginWriteBlock();
            opened = true;
        }
        KrzV7WriteProperty(file, property);
    }
    if (opened) {
        file.EndWriteBlock();
        file.EndWriteField();
    }
}

bool KrzV7ReadObjectProperties(KrzFieldFile& file, KrzObject* object, KrzStatus* status) noexcept
{
    // An object without a property block is valid and keeps its present properties. The function
    // returns true on every path; trouble inside a record is reported through status alone.
    if (object == nullptr || !file.FindField("Properties70")) return true;
    if (!file.EnterFieldBlock()) {
        file.ReleaseField();
        return true;
    }
    const std::int32_t count = file.CountFieldInstances("P");
    const KrzPropertyRef root = object->GetRootProperty().GetHandle();
    // Records present in the block, so bounded by the bytes read; most make one entry of the
    // object's own, and connecting the object to its document one more. Short of memory the
    // table simply grows as records arrive.
    root.ReserveProperties(count < INT32_MAX ? count + 1 : count);
    // Brackets the record loop, which looks up each name. EndNameIndex must follow, so no early
    // return may be added between the two.
    root.BeginNameIndex();
    // Lives for one block only, so cached types are never carried over to another object's read.
    DataTypeCache dataTypes;
    for (std::int32_t i = 0; i < count && file.FindField("P"); ++i) {
        ReadPropertyRecord(file, object, dataTypes, status);
        file.ReleaseField();
    }
    root.EndNameIndex();
    file.LeaveFieldBlock();
    file.ReleaseField();
    return true;
}

} // namespace krzsdk

namespace krzsdk {

void KrzV7ReadPropertyRecordInto(KrzFieldFile& file, KrzProperty& property, KrzStatus* status) noexcept
{
    if (!property.IsValid()) return;
    // Name, type word and data-type word are passed over: the caller has already chosen the
    // property, but they must be consumed to reach the flags word.
    file.NextStringView();
    file.NextStringView();
    file.NextStringView();
    const KrzV7DecodedFlags flags = KrzV7DecodeFlagsWord(file.NextStringView());
    FlagWriter writer(property);
    // The user-defined flag is left out, and limits or enum items are not read, so the property
    // keeps those from before. Otherwise this follows ReadPropertyRecord.
    writer.SetFlagTo(Flags::Animatable, flags.animatable);
    writer.SetFlagTo(Flags::Animated, flags.animated);
    writer.SetFlagTo(Flags::Hidden, flags.hidden);
    writer.SetGroupTo(Flags::LockedMembers, 7, flags.lockedMembers);
    writer.SetGroupTo(Flags::MutedMembers, 11, flags.mutedMembers);
    ReadValue(file, property, status);
}

} // namespace krzsdk

namespace krzsdk {

// The value codec, shared with the older native versions whose records carry the same values.
void KrzV7PutPropertyValue(KrzFieldFile& file, const KrzProperty& property) noexcept { PutValue(file, property); }
// Writes two values whatever the type; the caller decides whether the record should have limits at
// all.
void KrzV7PutPropertyLimits(KrzFieldFile& file, const KrzProperty& property) noexcept { PutLimits(file, property); }
void KrzV7ReadPropertyValue(KrzFieldFile& file, KrzProperty& property, KrzStatus* status) noexcept
{
    ReadValue(file, property, status);
}
// Takes one value without checking that one remains, and leaves setting it on a property to the
// caller.
double KrzV7NextLimitValue(KrzFieldFile& file, KrzTypeCode code) noexcept { return NextLimit(file, code); }
void KrzV7PutEnumItems(KrzFieldFile& file, const KrzProperty& property) noexcept { PutEnumItems(file, property); }

} // namespace krzsdk
