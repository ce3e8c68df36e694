// Property blocks of versions 5 and 6: the "Properties60" and "Properties70" blocks with their
// "Property" records, the "PropertyTemplate" records, the application of a template to a new
// object, and the version 5 "Properties" block and "UserProperty" records. Values go through the
// native value codec the version 7 records use (same encodings per type code).
#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzFormatWriterV6.h"
#include "formats/native6/KrzV6PropertyBlocks.h"

#include "formats/native6/KrzV6ReaderImpl.h"
#include "formats/native6/KrzV6WriterImpl.h"
#include "formats/native7/KrzV7ObjectRecords.h"
#include "formats/native7/KrzV7PropertyRecords.h"
#include "foundation/KrzBlob.h"
#include "foundation/KrzDistance.h"
#include "foundation/KrzStatus.h"
#include "foundation/KrzString.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "objects/KrzDataType.h"
#include "objects/KrzObject.h"
#include "objects/KrzProperty.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzNodeAttribute.h"
#include "scene/scene/KrzSceneClass.h"

#include <cstring>
#include <limits>
#include <string_view>
#include <strings.h>

namespace krzsdk {

namespace {

// Each flag is a single bit, so several can be joined for one call: kUserDefined | kAnimatable |
// kCreated is 0x10 + 0x2 + 0x8 = 0x1a. In a record, kAnimatable is the letter A, kAnimated is +,
// kUserDefined is U and kHidden is H. The other two have no letter.
constexpr std::uint32_t kAnimatable = 0x2;
constexpr std::uint32_t kAnimated = 0x4;
constexpr std::uint32_t kCreated = 0x8;
constexpr std::uint32_t kUserDefined = 0x10;
constexpr std::uint32_t kHidden = 0x20;
constexpr std::uint32_t kNotSaved = 0x40;

const char kBadChunk[] = "Error decoding binary data chunk. The file may be corrupted.";

std::int32_t CodeOf(KrzTypeCode code) noexcept { return static_cast<std::int32_t>(code); }

// WriteProperty writes limits for codes 1 to 8, 10 and 12, and for no others. The test uses the
// numeric values of KrzTypeCode, so renumbering that enumeration would change which properties get
// limits.
bool IsLimitCode(KrzTypeCode code) noexcept
{
    const std::int32_t value = CodeOf(code);
    return (value >= 1 && value <= 8) || value == 10 || value == 12;
}

// For these two types the values after the property's own are a list of item names, where number
// types have limits.
bool IsEnumCode(KrzTypeCode code) noexcept { return code == KrzTypeCode::Enum || code == KrzTypeCode::StringList; }

// A text of the open record kept past the next value read: in place when short.
class HeldText {
public:
    explicit HeldText(std::string_view text) noexcept
    {
        // Up to 79 bytes fit in mShort with the terminator, so short names need no allocation; a
        // text of 80 bytes or more goes to mLong.
        if (text.size() < sizeof mShort) {
            // An empty view may have a null data pointer, which must not reach memcpy.
            // ParsePropertyBlock passes such a view as the label of a "Properties60" record.
            if (!text.empty()) std::memcpy(mShort, text.data(), text.size());
            mShort[text.size()] = '\0';
            mText = mShort;
        } else {
            mLong = KrzString(text.data(), text.size());
            mText = mLong.Text();
        }
        mLength = text.size();
    }
    // A copy would keep mText pointing into the mShort of the other object, which may be gone by
    // then.
    HeldText(const HeldText&) = delete;
    HeldText& operator=(const HeldText&) = delete;

    const char* Text() const noexcept { return mText; }
    std::string_view View() const noexcept { return std::string_view(mText, mLength); }
    bool IsEmpty() const noexcept { return mLength == 0; }

private:
    char mShort[80];
    KrzString mLong;
    const char* mText;
    std::size_t mLength;
};

// The data type of the last (type name, label) pair of a block: records of one block repeat a
// few pairs, and the registry's look-up by name costs far more than a comparison.
class LastDataType {
public:
    // One pair is remembered. A record that repeats the pair before it gets the stored type, and
    // any other pair replaces it.
    KrzDataType Find(const HeldText& typeName, const HeldText& label) noexcept
    {
        if (mUsed && typeName.View() == mType.View() && label.View() == mLabel.View()) return mDataType;
        KrzDataType found;
        // The label is tried before the type name, so it decides when both name a registered type.
        if (!label.IsEmpty()) found = KrzGetDataTypeFromName(label.Text());
        if (!found.IsValid()) found = KrzGetDataTypeFromName(typeName.Text());
        mType = KrzString(typeName.Text());
        mLabel = KrzString(label.Text());
        // A failed look-up is stored as well, so a run of records with the same unknown type
        // searches the registry once.
        mDataType = found;
        mUsed = true;
        return found;
    }

private:
    struct Held {
        KrzString text;
        Held& operator=(const KrzString& other) noexcept
        {
            text = other;
            return *this;
        }
        std::string_view View() const noexcept { return std::string_view(text.Text(), static_cast<std::size_t>(text.Length())); }
    };
    Held mType;
    Held mLabel;
    KrzDataType mDataType;
    // Without this flag, a first record with two empty texts would match the empty initial members
    // and skip its look-up.
    bool mUsed = false;
};

// ParsePropertyBlock reads no value for these three types and goes straight on to the limits or
// items.
bool CarriesNoValue(const KrzDataType& dataType) noexcept
{
    return dataType == KrzGetBuiltInDataType(KrzBuiltInDataType::Action) ||
           dataType == KrzGetBuiltInDataType(KrzBuiltInDataType::Event) ||
           dataType == KrzGetBuiltInDataType(KrzBuiltInDataType::Compound);
}

// ModifyFlag is called only for a real change, so a property that already has the wanted state is
// not touched.
void SetFlagTo(KrzProperty& property, std::uint32_t bit, bool on) noexcept
{
    if (property.GetFlag(bit) != on) property.ModifyFlag(bit, on);
}

// A blob is stored only whole: chunks that hold fewer bytes than its count store nothing.
void ReadBlobValue(KrzFieldFile& file, KrzProperty& property, KrzStatus* status) noexcept
{
    // The count is a value in front of the block. Below 1 the property keeps what it has, and the
    // caller releases the record's field in every case.
    const std::int32_t count = file.NextInt();
    if (count < 1 || !file.EnterFieldBlock()) return;
    // The buffer grows with the chunks present, so a huge count in a damaged file allocates
    // nothing beyond the bytes the file holds.
    KrzV7MemorySink sink;
    // When Begin fails the loop is skipped, but the block is still left below.
    bool ok = sink.Begin(count);
    std::int64_t remaining = count;
    while (ok && remaining > 0 && file.FindField("BinaryData")) {
        const std::int32_t values = file.GetValueCount();
        for (std::int32_t i = 0; i < values && remaining > 0 && ok; ++i) {
            std::int32_t length = 0;
            const void* bytes = file.NextBytes(length);
            if (bytes == nullptr || length <= 0) {
                if (status != nullptr) status->SetCode(KrzStatusCode::UnknownError, kBadChunk);
                ok = false;
                break;
            }
            // Bytes past the count are ignored. With a count of 10 and chunks of 6 and 8 bytes,
            // the first gives 6 and leaves 4, the second gives 4 of its 8, and both loops end at
            // 0.
            const std::int64_t take = length < remaining ? length : remaining;
            ok = sink.Write(bytes, take);
            remaining -= take;
        }
        // The break above leaves the inner loop only, so the chunk's field is released after a
        // failure too.
        file.ReleaseField();
    }
    file.LeaveFieldBlock();
    if (!ok) return;
    if (remaining > 0) {
        if (status != nullptr)
            status->SetCode(KrzStatusCode::InvalidParameter, "Blob property \"%s\" holds fewer bytes than its count",
                            property.GetHierarchicalName().Text());
        return;
    }
    // The cast cannot overflow: the bytes taken add up to exactly the count, which was itself a
    // 32-bit value.
    property.SetBlob(KrzBlob(sink.Data(), static_cast<std::int32_t>(sink.Size())));
}

double NextLimit(KrzFieldFile& file, KrzTypeCode code) noexcept
{
    // A 64-bit limit is read as an integer and then turned into a double, so a magnitude above
    // 2^53 may be rounded.
    if (code == KrzTypeCode::LongLong) return static_cast<double>(file.NextInt64());
    return KrzV7NextLimitValue(file, code);
}

// Limits are taken only from values the record holds: a record that ends after its value sets none.
void ReadLimitsOrItems(KrzFieldFile& file, KrzProperty& property) noexcept
{
    // The property's own type decides, not the one named in the record, since a property that
    // existed before keeps its type.
    const KrzTypeCode code = property.GetType();
    if (IsEnumCode(code)) {
        if (file.GetRemainingValueCount() <= 0) return;
        const HeldText items(file.NextStringView());
        if (!items.IsEmpty()) {
            // The value was read before the items, so the selection is held here and set again
            // once the list is complete.
            const std::int32_t selected = property.GetEnum();
            // The list is split at each "~": "Red~Green~Blue" adds three items. A trailing "~"
            // adds nothing more, while two in a row add an empty item, which keeps the positions
            // of those after it.
            for (const char* start = items.Text();;) {
                const char* end = std::strchr(start, '~');
                if (end == nullptr) {
                    if (*start != '\0') property.AddEnumValue(start);
                    break;
                }
                const KrzString item(start, static_cast<std::size_t>(end - start));
                property.AddEnumValue(item.Text());
                start = end + 1;
            }
            property.SetEnum(selected);
        }
        return;
    }
    const std::int32_t value = CodeOf(code);
    if (value < 1 || value > 12) return;
    // The lower limit comes first. A record with one value left sets that one alone, as the second
    // test then finds nothing.
    if (file.GetRemainingValueCount() > 0) property.SetLowerLimit(NextLimit(file, code));
    if (file.GetRemainingValueCount() > 0) property.SetUpperLimit(NextLimit(file, code));
}

// The target property of a record: found on the object (or its default attribute), else created.
KrzProperty TargetProperty(KrzObject* object, const char* name, bool nodeAttribute, const KrzDataType& dataType) noexcept
{
    // An N record goes to the node's default attribute, or to the object itself when there is no
    // attribute.
    KrzObject* target = object;
    KrzNodeAttribute* attribute = object->IsA(KrzNode::ClassId) ? static_cast<KrzNode*>(object)->GetNodeAttribute() : nullptr;
    if (nodeAttribute && attribute != nullptr) target = attribute;
    KrzProperty property = target->FindPropertyHierarchical(name, true);
    // A record without N is looked for on the node first, then on its attribute. If neither has
    // it, it is created on the node.
    if (!property.IsValid() && !nodeAttribute && attribute != nullptr) {
        property = attribute->FindPropertyHierarchical(name, true);
        if (property.IsValid()) return property;
    }
    if (property.IsValid()) return property;
    // The last "|" separates parent and child: "A|B|C" looks for the parent "A|B" and creates "C"
    // under it.
    const char* bar = std::strrchr(name, '|');
    if (bar != nullptr) {
        const KrzString parentPath(name, static_cast<std::size_t>(bar - name));
        const KrzProperty parent = target->FindPropertyHierarchical(parentPath.Text(), true);
        if (parent.IsValid()) property = KrzProperty::CreateOnPage(parent, dataType, bar + 1, "", false);
    }
    // A name whose parent is missing becomes a property of the root, "|" and all.
    if (!property.IsValid()) property = KrzProperty::Create(target, dataType, name, "", false);
    // The returns above skip this, so kCreated marks only properties made here and not those the
    // class already had.
    if (property.IsValid()) property.ModifyFlag(kCreated, true);
    return property;
}

} // namespace

// --- Version 6 reader ---------------------------------------------------------------------------------

bool KrzFormatReaderV6::ParsePropertyBlock(KrzObject* object, KrzFieldFile* file, bool nodeAttributeProperties)
{
    // False means there was nothing to read: no object, no file or no property block. A block that
    // is there gives true even when it cannot be entered. ReadDefinitions depends on this to drop
    // templates without properties.
    if (object == nullptr || file == nullptr) return false;
    bool version7 = true;
    // One block is read, and "Properties70" is preferred when both are present. Which one it is
    // decides the layout of each record below.
    if (!file->FindField("Properties70")) {
        version7 = false;
        if (!file->FindField("Properties60")) return false;
    }
    if (!file->EnterFieldBlock()) {
        file->ReleaseField();
        return true;
    }
    KrzStatus* status = GetStatus();
    const std::int32_t count = file->CountFieldInstances("Property");
    const KrzPropertyRef root = object->GetRootProperty().GetHandle();
    // BeginNameIndex and EndNameIndex must enclose the loop as a pair, so a record that is skipped
    // uses continue and nothing returns from inside.
    root.BeginNameIndex();
    LastDataType dataTypes;
    for (std::int32_t i = 0; i < count && file->FindField("Property"); ++i) {
        const HeldText name(file->NextStringView());
        const HeldText typeName(file->NextStringView());
        // A "Properties70" record has name, type, label and flags; a "Properties60" record has no
        // label. Reading one there would take the flags for the label and shift every later value.
        const HeldText label(version7 ? file->NextStringView() : std::string_view());
        // The flags can stay a view because their letters are picked out before the next value is
        // read. The name and type are needed longer and are held as copies.
        const std::string_view flags = file->NextStringView();
        const bool animatable = flags.find('A') != std::string_view::npos;
        const bool user = flags.find('U') != std::string_view::npos;
        const bool animated = flags.find('+') != std::string_view::npos;
        const bool hidden = flags.find('H') != std::string_view::npos;
        const bool nodeAttribute = flags.find('N') != std::string_view::npos;
        const KrzDataType dataType = dataTypes.Find(typeName, label);
        // A record is skipped when it is for an attribute and the caller does not want those, when
        // its type is unknown, or when it has no name.
        if ((nodeAttribute && !nodeAttributeProperties) || !dataType.IsValid() || name.IsEmpty()) {
            file->ReleaseField();
            continue;
        }
        KrzProperty property = TargetProperty(object, name.Text(), nodeAttribute, dataType);
        if (property.IsValid()) {
            // Each flag is set both ways, so a missing letter clears a flag that the class or a
            // template had turned on.
            SetFlagTo(property, kAnimatable, animatable);
            SetFlagTo(property, kUserDefined, user);
            SetFlagTo(property, kAnimated, animated);
            SetFlagTo(property, kHidden, hidden);
            if (!CarriesNoValue(dataType)) {
                if (property.GetType() == KrzTypeCode::Blob) ReadBlobValue(*file, property, status);
                else KrzV7ReadPropertyValue(*file, property, status);
            }
            // Limits and items stand after the value, so this has to follow the value read. They
            // are looked for in user-defined properties alone.
            if (user) ReadLimitsOrItems(*file, property);
        }
        file->ReleaseField();
    }
    root.EndNameIndex();
    file->LeaveFieldBlock();
    file->ReleaseField();
    return true;
}

bool KrzFormatReaderV6::ReadObjectProperties(KrzObject* object, KrzFieldFile* file, bool nodeAttributeProperties)
{
    ReportObjectProgress(object);
    return ParsePropertyBlock(object, file, nodeAttributeProperties);
}

bool KrzFormatReaderV6::ApplyPropertyTemplate(KrzTemplateObjectMap* templates, KrzObject* object)
{
    if (templates == nullptr || object == nullptr) return false;
    // The look-up uses the object's runtime class, which for a clone may be more derived than the
    // class the record asked for. Without a template the object is left as it is.
    const KrzObject* templateObject = templates->Find(object->GetRuntimeClassInfo());
    if (templateObject == nullptr) return false;
    KrzV7ApplyTemplateObject(templateObject, object);
    return true;
}

// --- Version 6 writer -----------------------------------------------------------------------------------

void KrzFormatWriterV6::WriteProperty(const KrzProperty& property, bool nodeAttribute)
{
    // The values go out in the order ParsePropertyBlock takes them in: name, type, label for
    // version 7 properties, flags, value, then limits or items. A change here needs the same
    // change there.
    KrzFieldFile* file = mImpl != nullptr ? mImpl->file : nullptr;
    if (file == nullptr || !property.IsValid()) return;
    const std::uint32_t flags = property.GetFlags();
    if ((flags & kNotSaved) != 0) return;
    const bool animatable = (flags & kAnimatable) != 0;
    const char* typeName = KrzV7TypeWord(property);
    file->BeginWriteField("Property");
    file->PutString(property.GetHierarchicalName().Text());
    file->PutString(typeName);
    if (mImpl->version7Properties) file->PutString(KrzV7DataTypeWord(property, typeName));
    // At most five letters and the terminator are stored, so 8 bytes are enough. An animated,
    // animatable user property gives "A+U"; the plus is written only after an A.
    char letters[8];
    char* at = letters;
    if (animatable) {
        *at++ = 'A';
        if ((flags & kAnimated) != 0) *at++ = '+';
    }
    if ((flags & kUserDefined) != 0) *at++ = 'U';
    if ((flags & kHidden) != 0) *at++ = 'H';
    if (nodeAttribute) *at++ = 'N';
    *at = '\0';
    file->PutString(letters);
    KrzV7PutPropertyValue(*file, property);
    const KrzTypeCode code = property.GetType();
    const bool user = (flags & kUserDefined) != 0;
    // Without finite limits the value stands for both, in the file only: the scene keeps none.
    if (animatable && user && IsLimitCode(code)) KrzV7PutPropertyLimits(*file, property);
    // Items need the user flag alone, while limits also need the property to be animatable.
    if (user && IsEnumCode(code)) KrzV7PutEnumItems(*file, property);
    file->EndWriteField();
}

bool KrzFormatWriterV6::WriteObjectProperties(KrzObject* object)
{
    KrzFieldFile* file = mImpl != nullptr ? mImpl->file : nullptr;
    if (file == nullptr || object == nullptr) return true;
    KrzObject* attribute = nullptr;
    // A node's attribute has its properties written into the node's block. They carry the N
    // letter, which sends them back to the attribute when read.
    if (object->IsA(KrzNode::ClassId)) attribute = object->GetSrcObject(KrzNodeAttribute::ClassId, 0);
    // Separate geometry is left out, and so is an attribute that is the object itself, whose
    // properties would otherwise be written twice.
    if (attribute == object || IsSeparateGeometry(attribute)) attribute = nullptr;
    const KrzObject* source = object->GetReferencedObject();
    const bool version7 = mImpl->version7Properties;
    file->BeginWriteField(version7 ? "Properties70" : "Properties60");
    file->BeginWriteBlock();
    for (KrzObject* owner : {object, attribute}) {
        if (owner == nullptr) continue;
        for (KrzProperty property = owner->GetFirstProperty(); property.IsValid(); property = owner->GetNextProperty(property)) {
            if (property.GetFlag(kNotSaved)) continue;
            // For an object with a referenced object, values equal to the source's are left out;
            // the reader clones the source and so gets them back. A property the source lacks is
            // written.
            if (source != nullptr) {
                const KrzProperty counterpart = source->FindPropertyHierarchical(property.GetHierarchicalName().Text(), true);
                if (counterpart.IsValid() && property.CompareValue(counterpart)) continue;
            }
            // The class template carries what the property does not hold itself.
            if (version7 && property.IsDefaultValue()) continue;
            WriteProperty(property, owner == attribute);
        }
    }
    file->EndWriteBlock();
    file->EndWriteField();
    return true;
}

bool KrzFormatWriterV6::WritePropertyTemplate(const KrzClassInfo& classId, KrzScene* scene, bool& nodeTemplatesDone)
{
    KrzFieldFile* file = mImpl != nullptr ? mImpl->file : nullptr;
    if (file == nullptr || classId.IsNull()) return true;
    // A class without a property page gets no template, and neither does one whose first property
    // is missing or marked as not saved.
    KrzPropertyRef* page = classId.GetRootProperty();
    if (page == nullptr || !page->IsValid()) return true;
    const KrzProperty root(*page);
    const KrzProperty first = root.GetChild();
    if (!first.IsValid() || first.GetFlag(kNotSaved)) return true;
    // Properties of an attribute class carry the N letter in their template as well.
    const bool attributeClass = classId.Is(KrzNodeAttribute::ClassId);
    file->BeginWriteField("PropertyTemplate");
    file->PutString(classId.GetName());
    file->BeginWriteBlock();
    file->BeginWriteField("Properties70");
    file->BeginWriteBlock();
    for (KrzProperty property = first; property.IsValid(); property = KrzV7NextInPage(property, root))
        WriteProperty(property, attributeClass);
    file->EndWriteBlock();
    file->EndWriteField();
    file->EndWriteBlock();
    file->EndWriteField();
    if (!classId.Is(KrzNode::ClassId) || nodeTemplatesDone || scene == nullptr) return true;
    // The flag belongs to the caller and is set before the nested calls, so those calls return
    // after their own template and do not start this loop again.
    nodeTemplatesDone = true;
    // The attribute classes of the scene's nodes follow the node template, each once.
    KrzPointerSet written;
    const int attributes = scene->GetSrcObjectCount(KrzNodeAttribute::ClassId);
    for (int i = 0; i < attributes; ++i) {
        auto* attribute = static_cast<KrzNodeAttribute*>(scene->GetSrcObject(KrzNodeAttribute::ClassId, i));
        // An attribute that no node uses gets no template, nor does separate geometry.
        if (attribute == nullptr || attribute->GetNode(0) == nullptr || IsSeparateGeometry(attribute)) continue;
        const KrzClassInfo attributeClassId = attribute->GetClassInfo();
        // InsertUnique succeeds the first time a class record is seen, so ten nodes with the same
        // attribute class give one template.
        if (written.InsertUnique(attributeClassId.GetRecord())) WritePropertyTemplate(attributeClassId, scene, nodeTemplatesDone);
    }
    return true;
}

// --- Version 5 forms -------------------------------------------------------------------------------------

namespace {

// The object's properties, then those of its first node-attribute source (not the object itself).
template <typename Visit>
void ForEachVersion5Property(KrzObject* object, const Visit& visit)
{
    KrzObject* attribute = object->GetSrcObject(KrzNodeAttribute::ClassId, 0);
    // The second owner becomes null when the attribute is the object itself, so no property is
    // visited twice.
    for (KrzObject* owner : {object, attribute == object ? nullptr : attribute}) {
        if (owner == nullptr) continue;
        for (KrzProperty property = owner->GetFirstProperty(); property.IsValid(); property = owner->GetNextProperty(property))
            visit(property);
    }
}

// The type codes whose values the version 5 block carries; other properties give empty fields.
bool CarriesVersion5Value(KrzTypeCode code) noexcept
{
    // The writer and the reader of the version 5 block both use this list. A type handled on one
    // side only would leave values unread or look for values that are not there.
    switch (code) {
    case KrzTypeCode::Bool:
    case KrzTypeCode::Integer:
    case KrzTypeCode::Enum:
    case KrzTypeCode::Float:
    case KrzTypeCode::Number:
    case KrzTypeCode::Vector:
    case KrzTypeCode::Vector4:
    case KrzTypeCode::Matrix:
    case KrzTypeCode::KString:
    case KrzTypeCode::Time:
    case KrzTypeCode::Distance: return true;
    default: return false;
    }
}

} // namespace

// Each property becomes a field under its own name, in contrast to the "Property" records of
// version 6. A null object still gives a block with its version number.
bool KrzV5WriteProperties(KrzFieldFile& file, KrzObject* object) noexcept
{
    file.BeginWriteField("Properties");
    file.BeginWriteBlock();
    file.WriteIntField("Version", 100);
    if (object != nullptr) {
        ForEachVersion5Property(object, [&](const KrzProperty& property) {
            // Animatable properties are left out of the block, and the reader skips them by the
            // same test.
            if (property.GetFlag(kAnimatable)) return;
            file.BeginWriteField(property.GetNameText());
            if (CarriesVersion5Value(property.GetType())) KrzV7PutPropertyValue(file, property);
            file.EndWriteField();
        });
    }
    file.EndWriteBlock();
    file.EndWriteField();
    return true;
}

bool KrzV5ParseProperties(KrzFieldFile& file, KrzObject* object) noexcept
{
    // With any other layout nothing is read and the call succeeds.
    if (!file.IsLegacyLayout()) return true;
    return KrzV5ReadPropertiesBlock(file, object);
}

bool KrzV5ReadPropertiesBlock(KrzFieldFile& file, KrzObject* object) noexcept
{
    if (object == nullptr || !file.FindField("Properties")) return true;
    if (file.EnterFieldBlock()) {
        // A missing version reads as 0 and leaves the object unchanged; the writer stores 100.
        if (file.ReadIntField("Version", 0) >= 100) {
            // The object's properties drive the read: each is looked up in the block by name. A
            // field with no matching property is ignored and creates nothing.
            ForEachVersion5Property(object, [&](const KrzProperty& found) {
                if (found.GetFlag(kAnimatable) || !file.FindField(found.GetNameText())) return;
                KrzProperty property = found;
                if (CarriesVersion5Value(property.GetType())) KrzV7ReadPropertyValue(file, property, nullptr);
                file.ReleaseField();
            });
        }
        file.LeaveFieldBlock();
    }
    file.ReleaseField();
    return true;
}

bool KrzV5ReadUserProperties(KrzFieldFile& file, KrzObject* object) noexcept
{
    if (object == nullptr || !file.IsLegacyLayout()) return true;
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    const std::int32_t records = file.CountFieldInstances("UserProperty");
    for (std::int32_t r = 0; r < records && file.FindField("UserProperty"); ++r) {
        if (!file.EnterFieldBlock()) {
            file.ReleaseField();
            continue;
        }
        KrzString name(file.ReadStringField("Name", "UserProp"));
        const KrzString type(file.ReadStringField("Type", ""));
        const KrzString label(file.ReadStringField("Label", ""));
        // Every type but "Vector", in any letter case, is added to the name: "Size" of type
        // "Number" becomes "Size (Number)", while a vector keeps its plain name.
        if (strcasecmp(type.Text(), "Vector") != 0) {
            name += " (";
            name += type;
            name += ")";
        }
        const KrzDataType dataType = KrzGetDataTypeFromName(type.Text());
        // With an unknown type the property stays invalid and the record is skipped, but its block
        // and field are still closed below.
        KrzProperty property = dataType.IsValid() ? KrzProperty::Create(object, dataType, name.Text(), label.Text(), true)
                                                  : KrzProperty();
        if (property.IsValid()) {
            // As these properties are animatable, the "Properties" block functions pass them over.
            property.ModifyFlag(kUserDefined | kAnimatable | kCreated, true);
            const bool color = dataType == KrzGetBuiltInDataType(KrzBuiltInDataType::Color) ||
                               dataType == KrzGetBuiltInDataType(KrzBuiltInDataType::ColorAndAlpha);
            const KrzTypeCode code = property.GetType();
            if (color) {
                if (file.FindField("Value")) {
                    // Three components are read into four slots, so the last keeps its 1.0. The
                    // value is set as a four-component vector for colors with and without alpha.
                    double values[4] = {0.0, 0.0, 0.0, 1.0};
                    file.NextDoubles(values, 3);
                    property.Set(values, KrzTypeCode::Vector4, false);
                    file.ReleaseField();
                }
            } else if (code == KrzTypeCode::Bool) {
                // For single values a missing "Value" field stores the default given here. Colors
                // and vectors differ: without the field their value is not set at all.
                const bool value = file.ReadBoolField("Value", false);
                property.Set(&value, KrzTypeCode::Bool, false);
            } else if (code == KrzTypeCode::Integer) {
                const std::int32_t value = file.ReadIntField("Value", 0);
                property.Set(&value, KrzTypeCode::Integer, false);
            } else if (code == KrzTypeCode::Float || code == KrzTypeCode::Number) {
                // Both floating types are read as a double, so the type passed to Set describes
                // this variable and not the property.
                const double value = file.ReadDoubleField("Value", 0.0);
                property.Set(&value, KrzTypeCode::Number, false);
            } else if ((code == KrzTypeCode::Vector || code == KrzTypeCode::Vector4) && file.FindField("Value")) {
                double values[3] = {};
                file.NextDoubles(values, 3);
                property.Set(values, KrzTypeCode::Vector, false);
                file.ReleaseField();
            }
            // A missing "Min" or "Max" becomes an infinite limit, which leaves that side
            // unbounded.
            property.SetLowerLimit(file.ReadDoubleField("Min", -kInfinity));
            property.SetUpperLimit(file.ReadDoubleField("Max", kInfinity));
        }
        file.LeaveFieldBlock();
        file.ReleaseField();
    }
    return true;
}

} // namespace krzsdk
