// IO option presets: a settings tree saved to and loaded from XML. Preset files are untrusted:
// a file that does not parse changes nothing, values that do not read as their type are skipped,
// and numbers are read and written without regard to the process locale.
#include "io/KrzIOSettings.h"

#include "foundation/KrzFile.h"
#include "foundation/KrzFileUtils.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzPath.h"
#include "foundation/KrzSystem.h"
#include "foundation/KrzXml.h"
#include "objects/KrzManager.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace krzsdk {

namespace {

// libxml2 types its text as unsigned char, so these two only recast the pointer. The bytes stay
// the same UTF-8 and nothing is copied or owned.
const char* Text(const xmlChar* text) noexcept { return reinterpret_cast<const char*>(text); }
const xmlChar* Xml(const char* text) noexcept { return reinterpret_cast<const xmlChar*>(text); }

// Refuses a null name, an empty one and one holding a space; other characters are not checked.
bool IsUsableAttributeName(const char* name) noexcept
{
    return name && name[0] && !std::strchr(name, ' ');
}

// Data type names as a preset writes and reads them.
bool NameIs(const KrzDataType& dataType, const char* name) noexcept
{
    const char* own = dataType.GetName();
    return own && std::strcmp(own, name) == 0;
}

// --- Locale-free number texts ---------------------------------------------------------------

// The shortest text that reads back as exactly the same double.
void FormatDouble(double value, char (&buffer)[64]) noexcept
{
    // std::to_chars writes no terminator, so the last byte of the buffer is kept back for it. On
    // failure the terminator goes to the front and the caller gets an empty text, not a partial
    // number.
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer) - 1, value);
    *(result.ec == std::errc() ? result.ptr : buffer) = '\0';
}

void FormatInteger(std::int64_t value, char (&buffer)[64]) noexcept
{
    // An int64 takes at most 20 characters with its sign, so the 64-byte buffer has room to spare.
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer) - 1, value);
    *(result.ec == std::errc() ? result.ptr : buffer) = '\0';
}

// A limit truncated toward zero; limits too large for 64 bits keep their shortest double text.
void FormatTruncated(double value, char (&buffer)[64]) noexcept
{
    const double truncated = std::trunc(value);
    // 9.0e18 lies a little under 2^63 (about 9.22e18), so the cast is in range on both signs. -2.7
    // truncates to -2 and gives "-2"; infinity, NaN and larger limits take the double path, since
    // casting them would be undefined.
    if (std::isfinite(truncated) && std::fabs(truncated) < 9.0e18) {
        FormatInteger(static_cast<std::int64_t>(truncated), buffer);
        return;
    }
    FormatDouble(truncated, buffer);
}

// Leading blanks and a "+" are accepted, as the C conversions do; anything left over is not.
const char* NumberStart(const char* text) noexcept
{
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') ++text;
    // std::from_chars refuses a leading "+", so it is stepped over here. In "+-5" the plus stays,
    // which makes the parse fail instead of reading -5.
    if (*text == '+' && text[1] != '-') ++text;
    return text;
}

// Reads the whole text as a 32-bit integer, or answers false and leaves the value untouched.
bool ParseInteger(const char* text, std::int32_t& value) noexcept
{
    if (!text) return false;
    text = NumberStart(text);
    const char* end = text + std::strlen(text);
    std::int32_t parsed = 0;
    const auto result = std::from_chars(text, end, parsed);
    // The end check refuses trailing text: "12.5" stops at the point and "12 " at the blank. An
    // empty text fails as well, and "3000000000" fails as out of range instead of wrapping.
    if (result.ec != std::errc() || result.ptr != end) return false;
    value = parsed;
    return true;
}

// Works as ParseInteger does, for a double. The point is the decimal sign under any process
// locale, so "1,5" is refused.
bool ParseDouble(const char* text, double& value) noexcept
{
    if (!text) return false;
    text = NumberStart(text);
    const char* end = text + std::strlen(text);
    double parsed = 0.0;
    const auto result = std::from_chars(text, end, parsed);
    // std::from_chars accepts "nan" and "inf". NaN is refused because it compares unequal to
    // everything, itself included; infinity passes, which lets an infinite value written by
    // FormatDouble read back.
    if (result.ec != std::errc() || result.ptr != end || std::isnan(parsed)) return false;
    value = parsed;
    return true;
}

// --- Writing --------------------------------------------------------------------------------

void SetBit(KrzXmlWriter& writer, const char* name, const KrzProperty& property, std::uint32_t bit) noexcept
{
    writer.SetAttribute(name, property.GetFlag(bit) ? "1" : "0");
}

// Writes the attributes that ApplyElement reads for the same type name, so the two must change
// together. A type not named here gets no "v", and without "v" the loader sets no value, limits or
// items.
void WriteValueAttributes(KrzXmlWriter& writer, const KrzProperty& property, const KrzDataType& dataType) noexcept
{
    // One buffer serves the value and both limits, so each text goes to the writer before the next
    // is formatted.
    char number[64];
    if (NameIs(dataType, "Bool")) {
        writer.SetAttribute("v", property.GetBool() ? "1" : "0");
        return;
    }
    if (NameIs(dataType, "Integer") || NameIs(dataType, "Number")) {
        const bool integer = NameIs(dataType, "Integer");
        if (integer) FormatInteger(property.GetInt(), number);
        else FormatDouble(property.GetDouble(), number);
        writer.SetAttribute("v", number);
        // A limit is written only when the option has one. A missing "min" or "max" makes the
        // loader leave that limit as it is.
        if (property.HasLowerLimit()) {
            if (integer) FormatTruncated(property.GetLowerLimit(), number);
            else FormatDouble(property.GetLowerLimit(), number);
            writer.SetAttribute("min", number);
        }
        if (property.HasUpperLimit()) {
            if (integer) FormatTruncated(property.GetUpperLimit(), number);
            else FormatDouble(property.GetUpperLimit(), number);
            writer.SetAttribute("max", number);
        }
        return;
    }
    if (NameIs(dataType, "Time")) {
        char text[101];
        std::uint16_t size = sizeof(text);
        property.GetTime().FormatTimeText(text, size, 5);
        writer.SetAttribute("v", text);
        return;
    }
    if (NameIs(dataType, "KString") || NameIs(dataType, "Warning")) {
        writer.SetAttribute("v", property.GetString().Text());
        return;
    }
    if (NameIs(dataType, "Enum") || NameIs(dataType, "Alias")) {
        // Starting at -1 means that no selection is written if Get does not fill it in. The items
        // still follow, but the loader ignores them when there is no "v".
        std::int32_t selected = -1;
        property.Get(&selected, KrzTypeCode::Integer);
        if (selected >= 0) {
            // The selection is saved both as text and as index. The text lets the loader find the
            // item again when the list has another order; the index serves when the text is not
            // found.
            const char* item = property.GetEnumValue(selected);
            writer.SetAttribute("enumSelected", item ? item : "");
            FormatInteger(selected, number);
            writer.SetAttribute("v", number);
        }
        // Items are numbered from 0 without a gap, because the loader stops at the first missing
        // number. An item without a text is written as an empty one to hold its place.
        const int count = property.GetEnumCount();
        for (int index = 0; index < count; ++index) {
            char name[32];
            std::snprintf(name, sizeof(name), "enumItem_%d", index);
            const char* item = property.GetEnumValue(index);
            writer.SetAttribute(name, item ? item : "");
        }
    }
}

// An element name the XML grammar accepts; a property named otherwise cannot be written as an
// element that reads back, so it is left out like a property that is not savable.
bool IsElementName(const char* name) noexcept
{
    // xmlValidateName answers 0 for a valid name, and its second argument of 0 refuses blanks
    // around it. A name such as "3D" fails because an XML name cannot start with a digit.
    return name && name[0] && xmlValidateName(Xml(name), 0) == 0;
}

// Writes one option as an element with its children nested inside, depth first. An option that is
// left out takes its whole subtree with it, even children that are savable themselves.
void WriteProperty(KrzXmlWriter& writer, const KrzProperty& property) noexcept
{
    if (!property.IsValid() || property.GetFlag(KrzIOSettings::FlagNotSavable)) return;
    const KrzString name = property.GetName();
    if (!IsElementName(name.Text())) return;
    // The returns up to this point come before an element is open, so BeginElement and EndElement
    // stay paired.
    if (!writer.BeginElement(name.Text())) return;

    const KrzDataType dataType(property.GetPropertyDataType());
    const bool group = property.GetFlag(KrzIOSettings::FlagUIGroup);
    const bool boolGroup = property.GetFlag(KrzIOSettings::FlagUIBoolGroup);
    SetBit(writer, "UIH", property, KrzIOSettings::FlagUIHidden);
    SetBit(writer, "UID", property, KrzIOSettings::FlagUIDisabled);
    SetBit(writer, "UIG", property, KrzIOSettings::FlagUIGroup);
    if (NameIs(dataType, "Bool")) SetBit(writer, "UIBG", property, KrzIOSettings::FlagUIBoolGroup);
    // The expanded state is written for plain groups and bool groups alone. For other options the
    // attribute is absent, and the loader then leaves the flag unchanged.
    if (group || boolGroup) SetBit(writer, "UIX", property, KrzIOSettings::FlagUIExpanded);
    if (group) SetBit(writer, "UIP", property, KrzIOSettings::FlagUIPanel);
    writer.SetAttribute("lbENU", property.GetLabel(true).Text());
    // A group carries no "dt" and no "v", so loading it changes its flags and label but writes no
    // value.
    if (!group) {
        writer.SetAttribute("dt", dataType.GetName() ? dataType.GetName() : "");
        WriteValueAttributes(writer, property, dataType);
    }
    for (KrzProperty child = property.GetChild(); child.IsValid(); child = child.GetSibling())
        WriteProperty(writer, child);
    writer.EndElement();
}

// --- Reading --------------------------------------------------------------------------------

// The whole file as one NUL-terminated text in a block from the SDK hooks (the caller frees it);
// null when it cannot be read or holds a NUL byte, which no XML text does.
char* ReadWholeFile(const char* path) noexcept
{
    // Binary mode keeps the byte count of the read equal to the size from ftell; text mode on
    // Windows would shorten line ends and make the comparison below fail.
    std::FILE* file = KrzFileOpenUtf8(path, "rb");
    if (!file) return nullptr;
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(file) : -1;
    // The upper bound leaves room for the terminator added to the size. An empty file passes here
    // with size 0 and gives an empty text.
    ok = ok && size >= 0 && size < INT_MAX && std::fseek(file, 0, SEEK_SET) == 0;
    char* buffer = ok ? static_cast<char*>(KrzMalloc(static_cast<std::size_t>(size) + 1)) : nullptr;
    ok = buffer && std::fread(buffer, 1, static_cast<std::size_t>(size), file) == static_cast<std::size_t>(size);
    std::fclose(file);
    if (ok) {
        buffer[size] = '\0';
        // strlen stops at the first NUL, so a shorter length than the size shows one inside the
        // file.
        ok = std::strlen(buffer) == static_cast<std::size_t>(size);
    }
    if (ok) return buffer;
    KrzFreeIfSet(buffer);
    return nullptr;
}

// Item texts of one element beyond this many are ignored: each added item is compared with
// every item before it, so an unbounded list would cost the square of the file's size.
constexpr int kMaxPresetEnumItems = 4096;

// The "enumItem_<n>" attributes of an element by n, found in one pass over its attributes;
// a name with a sign, leading zeros or trailing text is not an item.
class EnumItemAttributes {
public:
    // Sorts the item attributes into slots by number, so that At can be walked upward from 0
    // whatever their order in the file.
    explicit EnumItemAttributes(xmlNodePtr element) noexcept
    {
        // Items 0 to n-1 need n attributes, so the attribute count bounds the slots an unbroken
        // run can use. An element with "dt", "v", "enumItem_0" and "enumItem_1" gets 4 slots, and
        // "enumItem_7" on it would be dropped. The count stops at the item limit.
        int attributes = 0;
        for (xmlAttrPtr attribute = element->properties; attribute; attribute = attribute->next)
            if (attributes < kMaxPresetEnumItems) ++attributes;
        if (attributes == 0) return;
        mSlots = static_cast<xmlAttrPtr*>(KrzMalloc(sizeof(xmlAttrPtr) * static_cast<std::size_t>(attributes)));
        // mCount is still 0 here, so when memory is short At answers null for every index and the
        // element simply adds no items.
        if (!mSlots) return;
        mCount = attributes;
        // A slot left null marks a gap, which is where the caller's loop ends.
        for (int index = 0; index < mCount; ++index) mSlots[index] = nullptr;
        static constexpr char kPrefix[] = "enumItem_";
        constexpr std::size_t kPrefixLength = sizeof(kPrefix) - 1;
        for (xmlAttrPtr attribute = element->properties; attribute; attribute = attribute->next) {
            const char* name = Text(attribute->name);
            if (attribute->ns || !name || std::strncmp(name, kPrefix, kPrefixLength) != 0) continue;
            const char* digits = name + kPrefixLength;
            // "enumItem_0" passes, while "enumItem_", "enumItem_-1" and "enumItem_01" do not. Each
            // number thus has one spelling, and two different names cannot claim one slot.
            if (digits[0] < '0' || digits[0] > '9' || (digits[0] == '0' && digits[1] != '\0')) continue;
            const char* end = digits + std::strlen(digits);
            int index = 0;
            const auto parsed = std::from_chars(digits, end, index);
            // A number too large for int is refused by the error code, and one past the slots by
            // the range test, before it is used as an index.
            if (parsed.ec != std::errc() || parsed.ptr != end || index >= mCount) continue;
            if (!mSlots[index]) mSlots[index] = attribute;
        }
    }
    // Frees the array alone. The attributes in it belong to the XML document, which must outlive
    // this object.
    ~EnumItemAttributes() { KrzFreeIfSet(mSlots); }
    // A copy would free the same array a second time.
    EnumItemAttributes(const EnumItemAttributes&) = delete;
    EnumItemAttributes& operator=(const EnumItemAttributes&) = delete;

    // The attribute of item n, null past the last consecutive one.
    xmlAttrPtr At(int index) const noexcept { return index >= 0 && index < mCount ? mSlots[index] : nullptr; }

private:
    xmlAttrPtr* mSlots = nullptr;
    int mCount = 0;
};

// The attribute's text nodes joined; entity references, which the parser leaves unexpanded, add
// nothing.
bool AttributeValue(xmlNodePtr, xmlAttrPtr attribute, KrzString& value) noexcept
{
    // An ordinary value is a single text node and is taken directly. An empty attribute has no
    // child at all; it falls through to the join, gives an empty text and still counts as present.
    const xmlNode* only = attribute->children;
    if (only && !only->next && only->type == XML_TEXT_NODE) {
        value = only->content ? Text(only->content) : "";
        return true;
    }
    KrzString joined;
    for (const xmlNode* child = attribute->children; child; child = child->next)
        if (child->type == XML_TEXT_NODE && child->content) joined += Text(child->content);
    value = joined;
    return true;
}

// The data type a preset names: the built-in ones by their exact names, "Alias" as "Enum", the
// four named option types from the registry, anything else as text.
KrzDataType DataTypeOf(const KrzString& name, bool present) noexcept
{
    using Built = KrzBuiltInDataType;
    // Elements without "dt", such as groups, are treated as text.
    if (!present) return KrzGetBuiltInDataType(Built::KString);
    static const struct {
        const char* name;
        Built type;
    } kDirect[] = {
        {"Bool", Built::Bool}, {"Number", Built::Number},   {"KString", Built::KString}, {"Enum", Built::Enum},
        {"Integer", Built::Integer}, {"Time", Built::Time}, {"Alias", Built::Enum},
    };
    for (const auto& entry : kDirect)
        if (name.Compare(entry.name) == 0) return KrzGetBuiltInDataType(entry.type);
    static const char* const kNamed[] = {"Presets", "Statistics", "Units", "Warning"};
    for (const char* named : kNamed) {
        if (name.Compare(named) != 0) continue;
        // If the registry does not know the name, the loop goes on and the result is the text
        // type. ApplyElement therefore tests for "Warning" by the name in the file as well.
        const KrzDataType found = KrzManager::GetDataTypeFromName(named);
        if (found.IsValid()) return found;
    }
    return KrzGetBuiltInDataType(Built::KString);
}

// Changes the English entry of the label list but, unlike SetLabel, not the property's own label.
// GetLabelList first replaces a list that another tree holds, so that tree keeps its labels.
// Without a list nothing happens.
void SetEnglishLabel(const KrzProperty& property, const KrzString& label) noexcept
{
    if (KrzTextList* list = KrzIOSettings::GetLabelList(property))
        list->SetTextAt(KrzIOSettings::LanguageEnglish, label.Text());
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Element helpers

void* KrzIOSettings::FindXMLAttribute(_xmlNode* element, const char* name) noexcept
{
    // An attribute with a namespace prefix never matches, even when its local name is the same.
    // The result is an xmlAttrPtr behind void*, which the caller casts back and does not free.
    if (!element || element->type != XML_ELEMENT_NODE || !IsUsableAttributeName(name)) return nullptr;
    for (xmlAttrPtr attribute = element->properties; attribute; attribute = attribute->next)
        if (!attribute->ns && attribute->name && std::strcmp(Text(attribute->name), name) == 0) return attribute;
    return nullptr;
}

bool KrzIOSettings::GetXMLAttribute(_xmlNode* element, const char* name, KrzString& value) noexcept
{
    xmlAttrPtr attribute = static_cast<xmlAttrPtr>(FindXMLAttribute(element, name));
    return attribute && AttributeValue(element, attribute, value);
}

// A null value is written as an empty one. xmlNewProp appends without looking for an attribute of
// that name, so use SetXMLAttribute when the element may already have it.
bool KrzIOSettings::AddXMLAttribute(_xmlNode* element, const char* name, const char* value) noexcept
{
    if (!element || element->type != XML_ELEMENT_NODE || !IsUsableAttributeName(name)) return false;
    return xmlNewProp(element, Xml(name), Xml(value ? value : "")) != nullptr;
}

bool KrzIOSettings::SetXMLAttribute(_xmlNode* element, const char* name, const char* value) noexcept
{
    if (!element || element->type != XML_ELEMENT_NODE || !IsUsableAttributeName(name)) return false;
    return KrzXmlSetAttribute(element, name, value);
}

bool KrzIOSettings::GetXMLNodeText(_xmlNode* node, KrzString& text) noexcept
{
    // Only plain text nodes qualify; an element or a CDATA section answers false, even if it
    // contains text.
    if (!node || node->type != XML_TEXT_NODE) return false;
    text = node->content ? Text(node->content) : "";
    return true;
}

// ---------------------------------------------------------------------------------------------
// Saving

bool KrzIOSettings::WritePreset(const char* path, const KrzProperty& start) noexcept
{
    if (!path || !path[0] || !start.IsValid()) return false;
    // The document is built completely in memory first, so a failure while walking the tree ends
    // the save before any file is created.
    KrzXmlWriter writer;
    WriteProperty(writer, start);
    if (!writer.IsOk()) return false;

    // Written beside the target under a private name, then renamed over it: a failed save leaves
    // the previous preset as it was.
    KrzString folder = KrzPathGetFolderName(path);
    // A bare file name has no folder part. The current folder stands in for it, which keeps the
    // temporary file next to the target and the rename within one file system.
    if (folder.IsEmpty()) folder = ".";
    const KrzString temporary = KrzGetTempFileName(folder.Text(), "krzpreset");
    if (temporary.IsEmpty()) return false;
    // The order matters: content first, then the target's file mode, then the rename. The chain
    // stops at the first failure, so the old preset is replaced only after both earlier steps
    // succeeded.
    const bool saved = writer.Save(temporary.Text()) && KrzFileAdoptModeOf(temporary.Text(), path) &&
                       KrzFileRenameReplacing(temporary.Text(), path);
    if (!saved) KrzFileRemove(temporary.Text());
    return saved;
}

bool KrzIOSettings::WriteXMLFile(const char* path) noexcept
{
    return WritePreset(path, GetRootProperty());
}

bool KrzIOSettings::WriteXMLFileFromProperty(const char* path, const char* optionPath) noexcept
{
    // A path without an option gives an invalid property, which WritePreset refuses before it
    // touches the disk.
    return WritePreset(path, GetProperty(optionPath));
}

namespace {

// Documents folder + sub-folder + "//" + file name; empty while the documents folder is unknown,
// so that a preset never lands beside the process instead.
KrzString PresetFolderPath(const char* subFolder, const char* fileName) noexcept
{
    KrzString path = KrzIOSettings::GetPersonalFolder();
    if (path.IsEmpty()) return path;
    // The sub-folder is appended as given, with no separator in front of it, so one must come from
    // the sub-folder or from the end of the documents folder.
    path += subFolder ? subFolder : "";
    path += "//";
    path += fileName ? fileName : "";
    return path;
}

} // namespace

bool KrzIOSettings::WriteToPresetFolder(const char* subFolder, const char* fileName, const char* optionPath) noexcept
{
    const KrzString path = PresetFolderPath(subFolder, fileName);
    return !path.IsEmpty() && WriteXMLFileFromProperty(path.Text(), optionPath);
}

bool KrzIOSettings::ReadFromPresetFolder(const char* subFolder, const char* fileName) noexcept
{
    const KrzString path = PresetFolderPath(subFolder, fileName);
    return !path.IsEmpty() && ReadXMLFile(path.Text());
}

// ---------------------------------------------------------------------------------------------
// Loading

bool KrzIOSettings::ReadXMLFile(const char* path) noexcept
{
    if (!path || !KrzFileExists(path)) return false;
    char* text = ReadWholeFile(path);
    if (!text) return false;
    xmlNodePtr root = KrzXmlLoadText(text, 0, nullptr);
    // The text is released as soon as parsing ends, whether it succeeded or not; from here on just
    // the document has to be freed.
    KrzFree(text);
    if (!root) return false;

    KrzProperty start;
    if (root->name) {
        // The name of the top element decides where loading starts: "Import" starts at that option
        // below the root, "IOSRoot" at the root itself.
        start = GetProperty(Text(root->name));
        // A whole tree saved from a settings object of another name carries that name.
        if (!start.IsValid() && std::strcmp(Text(root->name), GetName()) == 0) start = GetRootProperty();
    }
    if (!start.IsValid()) {
        // From here on each exit has to free the document, which frees all its nodes with it.
        KrzXmlFreeDocument(root->doc);
        return false;
    }
    KrzString label;
    // Of the top element only the label is applied. Its flags and value are not read; the options
    // below it go through ApplyElement in full.
    if (GetXMLAttribute(root, "lbENU", label)) SetEnglishLabel(start, label);
    for (xmlNodePtr child = root->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE) ApplyElement(child, start);
    KrzXmlFreeDocument(root->doc);
    // True means that the file parsed and its top element matched an option. Single elements or
    // values may still have been skipped.
    return true;
}

// Applies one element to the option of its name below the parent, then its child elements to that
// option. An element without a matching option is dropped together with everything inside it.
void KrzIOSettings::ApplyElement(_xmlNode* element, const KrzProperty& parent) noexcept
{
    if (!element || element->type != XML_ELEMENT_NODE || !element->name) return;
    KrzProperty property = parent.Find(Text(element->name), true);
    if (!property.IsValid()) return;

    KrzString text;
    if (GetXMLAttribute(element, "lbENU", text)) SetEnglishLabel(property, text);

    KrzString typeName;
    const bool typed = GetXMLAttribute(element, "dt", typeName);
    // The type named in the file, not the option's own, selects how "v" is read below.
    const KrzDataType dataType = DataTypeOf(typeName, typed);

    static const struct {
        const char* name;
        std::uint32_t bit;
    } kFlags[] = {
        {"UIG", FlagUIGroup},   {"UIBG", FlagUIBoolGroup}, {"UID", FlagUIDisabled},
        {"UIH", FlagUIHidden},  {"UIX", FlagUIExpanded},   {"UIP", FlagUIPanel},
    };
    // A missing attribute leaves its flag as it is; a present one sets the flag for exactly "1"
    // and clears it for any other text.
    for (const auto& flag : kFlags)
        if (GetXMLAttribute(element, flag.name, text)) property.ModifyFlag(flag.bit, text.Compare("1") == 0);

    KrzString value;
    // Limits and enum items are read inside this branch too, so an element without "v" changes
    // none of them.
    if (GetXMLAttribute(element, "v", value)) {
        if (NameIs(dataType, "KString") || typeName.Compare("Warning") == 0) {
            property.Set(&value, KrzTypeCode::KString);
        } else if (NameIs(dataType, "Integer") || NameIs(dataType, "Number")) {
            const bool integer = NameIs(dataType, "Integer");
            std::int32_t whole = 0;
            double real = 0.0;
            // A value that does not parse leaves the option's value alone, but the limits after it
            // are still tried, each on its own.
            if (integer ? ParseInteger(value.Text(), whole) : ParseDouble(value.Text(), real)) {
                if (integer) property.Set(&whole, KrzTypeCode::Integer);
                else property.Set(&real, KrzTypeCode::Number);
            }
            for (int slot = 0; slot < 2; ++slot) {
                if (!GetXMLAttribute(element, slot == 0 ? "min" : "max", text)) continue;
                double limit = 0.0;
                if (integer) {
                    // An integer limit has to be a whole 32-bit number. "10.5" is skipped and the
                    // option keeps the limit it had.
                    if (!ParseInteger(text.Text(), whole)) continue;
                    limit = whole;
                } else if (!ParseDouble(text.Text(), limit)) {
                    continue;
                }
                if (slot == 0) property.SetLowerLimit(limit);
                else property.SetUpperLimit(limit);
            }
        } else if (NameIs(dataType, "Bool")) {
            const bool on = value.Compare("1") == 0;
            property.Set(&on, KrzTypeCode::Bool);
        } else if (NameIs(dataType, "Time")) {
            KrzTimeValue time(0);
            // The time is set only after a successful parse, so an unreadable text does not reset
            // the option to 0.
            if (time.ParseTimeText(value.Text())) property.Set(&time, KrzTypeCode::Time);
        } else if (NameIs(dataType, "Enum")) {
            const EnumItemAttributes items(element);
            // The loop ends at the first gap: with items 0, 1 and 3 in the file, 0 and 1 are used
            // and 3 is not.
            for (int index = 0; xmlAttrPtr item = items.At(index); ++index) {
                AttributeValue(element, item, text);
                // Items are merged, not replaced. The option keeps those it has, in their order,
                // and texts it lacks are added at the end.
                if (!EnumContains(property, text.Text())) property.AddEnumValue(text.Text());
            }
            // Item 0 is selected first, as the result when neither the index nor the text below
            // fits.
            const std::int32_t first = 0;
            property.Set(&first, KrzTypeCode::Integer);
            std::int32_t index = 0;
            // The index is checked against the merged list, whose order can differ from the
            // file's. With A, B in the option and B, C in the file, the list becomes A, B, C, so a
            // saved index of 1 selects B here although C was meant.
            if (ParseInteger(value.Text(), index) && index >= 0 && index < property.GetEnumCount())
                property.Set(&index, KrzTypeCode::Integer);
            if (GetXMLAttribute(element, "enumSelected", text)) {
                const std::int32_t named = EnumIndexOf(property, text, false);
                // The text has the last word: in that example "enumSelected" is C, found at 2,
                // which corrects the selection. The match is case-sensitive, and a text that is
                // not found keeps the index chosen above.
                if (named >= 0) property.Set(&named, KrzTypeCode::Integer);
            }
        }
    }

    // Text and comment nodes between the elements, such as the line breaks of an indented file,
    // are passed over.
    for (xmlNodePtr child = element->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE) ApplyElement(child, property);
}

} // namespace krzsdk
