/*
 * Holds the shared tools for reading and writing COLLADA XML through libxml2. Reading goes from
 * element and attribute lookup to number and token parsers that ignore the locale and return an
 * end pointer, so calls can be chained along one text. Writing collects values in a growable text
 * buffer, then adds a source element with its array and an accessor that refers to the array by
 * id. Text on its way into the tree passes NewChild or SetAttribute, which replace what XML cannot
 * hold. Number output follows the thread's numeric locale, so a writer needs a
 * KrzColladaNumericLocale alive to be sure of a decimal point.
 */
#include "formats/collada/KrzColladaUtils.h"

#include "foundation/KrzColor.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzTextEncoding.h"
#include "objects/KrzDataType.h"
#include "objects/KrzManager.h"
#include "objects/KrzObject.h"
#include "objects/KrzProperty.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/deformation/KrzNotificationLog.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <new>

namespace krzsdk {

namespace {

const char* Text(const xmlChar* text) noexcept
{
    return reinterpret_cast<const char*>(text);
}

const xmlChar* Xml(const char* text) noexcept
{
    return reinterpret_cast<const xmlChar*>(text);
}

// The C classification of white space, without the locale.
bool IsSpace(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

bool IsHexDigit(char c) noexcept
{
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The terminating NUL is not white space, so the loop stops at the end of the text; the pointer
// itself must not be null.
const char* SkipSpace(const char* text) noexcept
{
    while (IsSpace(*text)) ++text;
    return text;
}

// Gives KrzColladaNameList::At something to refer to for a bad index. The static outlives the
// call, where a reference to a local string would dangle.
const KrzString& EmptyString() noexcept
{
    static const KrzString empty;
    return empty;
}

using TextBuilder = KrzColladaTextBuilder;

// Room for one "%f" number and a separator, as the arrays are sized up front.
constexpr std::size_t kNumberWidth = 12;

// Whether a character may stand in an XML 1.0 document.
bool IsXmlCharacter(char32_t c) noexcept
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Content is taken as plain text (the serializer escapes "&", "<" and quotes) and made valid
// UTF-8 first; an empty text gives an element without content.
xmlNodePtr NewChild(xmlNodePtr parent, const char* name, const char* content = nullptr) noexcept
{
    // A null parent gives null, so writers can chain calls without a test after each one: if an
    // element could not be made, its children are skipped too.
    if (!parent || !name) return nullptr;
    if (!content || !*content) return xmlNewChild(parent, nullptr, Xml(name), nullptr);
    if (KrzColladaUtils::IsXmlText(content)) return xmlNewTextChild(parent, nullptr, Xml(name), Xml(content));
    // The repaired string is a temporary that lives until the end of this statement, which is long
    // enough because libxml2 copies the content into the new node.
    return xmlNewTextChild(parent, nullptr, Xml(name), Xml(KrzColladaUtils::XmlText(content).Text()));
}

// Null is written as an empty value. xmlNewProp adds an attribute without looking for one of the
// same name, so set each name once per element.
void SetAttribute(xmlNodePtr element, const char* name, const char* value) noexcept
{
    if (!element) return;
    if (!value) value = "";
    if (KrzColladaUtils::IsXmlText(value)) xmlNewProp(element, Xml(name), Xml(value));
    else xmlNewProp(element, Xml(name), Xml(KrzColladaUtils::XmlText(value).Text()));
}

void SetIntAttribute(xmlNodePtr element, const char* name, std::int32_t value) noexcept
{
    // The longest value, -2147483648, takes 11 characters and the terminator.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%d", static_cast<int>(value));
    SetAttribute(element, name, buffer);
}

// Derives the array's id from the source's: "skin" gives "skin-array". KrzColladaIdTable reserves
// this second id only if the caller passes "-array" among the derived suffixes.
KrzString ArrayIdOf(const char* sourceId) noexcept
{
    return KrzString(sourceId) + "-array";
}

// Returns null for a null parent; the source writers test this and stop before they format any
// values.
xmlNodePtr NewSource(xmlNodePtr parent, const char* id) noexcept
{
    xmlNodePtr source = NewChild(parent, "source");
    SetAttribute(source, "id", id);
    return source;
}

// <accessor source count stride> holding one <param> per name (every name has the type).
xmlNodePtr WriteNamedAccessor(xmlNodePtr source, const char* arrayId, std::int32_t count, std::int32_t stride,
                              const char* const* names, int nameCount, const char* type) noexcept
{
    xmlNodePtr technique = NewChild(source, "technique_common");
    xmlNodePtr accessor = NewChild(technique, "accessor");
    SetAttribute(accessor, "source", KrzColladaUtils::MakeIdReference(arrayId).Text());
    SetIntAttribute(accessor, "count", count);
    SetIntAttribute(accessor, "stride", stride);
    for (int i = 0; i < nameCount; ++i) {
        xmlNodePtr param = NewChild(accessor, "param");
        SetAttribute(param, "name", names[i]);
        SetAttribute(param, "type", type);
    }
    return accessor;
}

// The 16 values of a matrix column by column of the SDK matrix, each followed by `separator`
// except the last, followed by `last`.
KrzString FormatColumns(const KrzMatrix& matrix, const char* last) noexcept
{
    TextBuilder text(16 * kNumberWidth);
    for (int k = 0; k < 16; ++k) {
        // The first index runs fastest: k = 1 reads Get(1, 0) and k = 4 reads Get(0, 1).
        text.AppendDouble(matrix.Get(k % 4, k / 4));
        text.Append(k == 15 ? last : " ");
    }
    return KrzString(text.Get());
}

} // namespace

// ---------------------------------------------------------------------------------------------
// KrzColladaNumericLocale

int KrzColladaIdTable::Key::Compare(const Key& other) const noexcept
{
    // Orders by kind, then owner, then unnamed before named, then the wanted text. Wanted counts
    // only for named keys, which is how an object keeps its one id even if it is asked for again
    // with another text. Owners are compared as integers because < on unrelated pointers has no
    // defined order; the order depends on addresses, so output must not be made to follow it.
    if (const int order = std::strcmp(kind, other.kind)) return order;
    if (owner != other.owner) return reinterpret_cast<std::uintptr_t>(owner) < reinterpret_cast<std::uintptr_t>(other.owner) ? -1 : 1;
    if (named != other.named) return named ? 1 : -1;
    return named ? wanted.Compare(other.wanted) : 0;
}

// Keyed by kind and object alone: the wanted text and the derived suffixes matter on the first
// call, and later calls return the id made then.
KrzString KrzColladaIdTable::ForObject(const char* kind, const void* object, const char* wanted,
                                       const char* const* derived, int derivedCount) noexcept
{
    return Make(Key{kind ? kind : "", object, false, KrzString()}, wanted, derived, derivedCount);
}

// Looks up without creating an id. The result points into the table, so it must not be used after
// Clear.
const KrzString* KrzColladaIdTable::FindObject(const char* kind, const void* object) const noexcept
{
    auto* known = mIds.Find(Key{kind ? kind : "", object, false, KrzString()});
    return known ? &known->element.value : nullptr;
}

// The wanted text is part of the key, so one owner can have several ids of a kind, while the same
// text asked for again gives the same id.
KrzString KrzColladaIdTable::ForName(const char* kind, const void* owner, const char* wanted,
                                     const char* const* derived, int derivedCount) noexcept
{
    return Make(Key{kind ? kind : "", owner, true, KrzString(wanted ? wanted : "")}, wanted, derived, derivedCount);
}

KrzString KrzColladaIdTable::Make(const Key& key, const char* wanted, const char* const* derived,
                                  int derivedCount) noexcept
{
    // Known keys are answered before anything is reserved; otherwise a repeated request would find
    // its own id taken and get a numbered one.
    if (auto* known = mIds.Find(key)) return known->element.value;
    const KrzString base = KrzColladaUtils::XmlName(wanted);
    // An id is free only if its derived forms are free as well: with the suffix "-array", a taken
    // "box-array" rules out "box", and "box_1" is tried next.
    auto available = [&](const KrzString& id) {
        if (mTaken.Find(id)) return false;
        for (int i = 0; i < derivedCount; ++i) {
            if (derived && derived[i] && mTaken.Find(id + derived[i])) return false;
        }
        return true;
    };
    KrzString id = base;
    // Numbers are added to the base, not to the last attempt: "my box" becomes "my_box", then
    // "my_box_1", then "my_box_2".
    for (std::int64_t n = 1; !available(id); ++n) id = base + "_" + KrzColladaUtils::FormatInt(n);
    // The id and its derived forms are reserved together, so that a later request for "box-array"
    // cannot collide with the array of "box".
    mTaken.Insert(id);
    for (int i = 0; i < derivedCount; ++i) {
        if (derived && derived[i]) mTaken.Insert(id + derived[i]);
    }
    mIds.Insert(key, id);
    return id;
}

// Both tables have to be emptied together: ids left in mTaken would stay blocked, and keys left in
// mIds would return ids that are no longer reserved.
void KrzColladaIdTable::Clear() noexcept
{
    mIds.Clear();
    mTaken.Clear();
}

// Changes only the numeric category, and only for the calling thread. The object must therefore be
// destroyed on the thread that made it, and nested objects in reverse order, or the wrong locale
// is put back.
KrzColladaNumericLocale::KrzColladaNumericLocale() noexcept
{
    locale_t locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    // Without a new locale the thread keeps the one it has, and there is nothing to undo later.
    if (locale == static_cast<locale_t>(0)) return;
    mLocale = locale;
    mPrevious = uselocale(locale);
}

KrzColladaNumericLocale::~KrzColladaNumericLocale()
{
    if (!mLocale) return;
    // The previous locale goes back first, because freeing a locale that is still in use is
    // undefined.
    uselocale(static_cast<locale_t>(mPrevious));
    freelocale(static_cast<locale_t>(mLocale));
}

// ---------------------------------------------------------------------------------------------
// KrzColladaTextBuilder

KrzColladaTextBuilder::KrzColladaTextBuilder(std::size_t expected) noexcept
{
    // The extra byte is for the terminator. It also means that an expected length of 0 allocates
    // and leaves an empty string, not a null buffer.
    Reserve(expected + 1);
}

KrzColladaTextBuilder::~KrzColladaTextBuilder()
{
    KrzFree(mData);
}

// Once an allocation has failed, mOk stays false and later text is dropped, so the buffer cannot
// end up with a gap in the middle. The text must not point into this builder's own buffer, which
// Reserve may move.
void KrzColladaTextBuilder::Append(const char* text, std::size_t length) noexcept
{
    if (!mOk || length == 0) return;
    // Asks for twice the need so that many small appends cause few reallocations: 10 bytes held, 5
    // added and a capacity of 12 lead to a request for (10 + 5 + 1) * 2 = 32.
    if (mLength + length + 1 > mCapacity && !Reserve((mLength + length + 1) * 2)) return;
    std::memcpy(mData + mLength, text, length);
    mLength += length;
    mData[mLength] = '\0';
}

void KrzColladaTextBuilder::Append(const char* text) noexcept
{
    if (text) Append(text, std::strlen(text));
}

void KrzColladaTextBuilder::AppendDouble(double value) noexcept
{
    // "%f" of the largest double needs 316 characters.
    char buffer[400];
    // "%f" writes six decimals and no exponent: 1.5 becomes "1.500000", and 0.0000001 becomes
    // "0.000000".
    const int written = std::snprintf(buffer, sizeof buffer, "%f", value);
    // snprintf returns the length it wanted to write, which may exceed the buffer, so the length
    // is held to what the buffer really contains.
    if (written > 0) Append(buffer, static_cast<std::size_t>(written) < sizeof buffer ? written : sizeof buffer - 1);
}

void KrzColladaTextBuilder::AppendInt(std::int64_t value) noexcept
{
    char buffer[24];
    char* end = buffer + sizeof buffer;
    char* p = end;
    // Digits of the magnitude in unsigned arithmetic, which also holds the smallest value.
    std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    // Digits are written backwards from the end of the buffer: -42 puts down '2', '4' and then
    // '-'. Testing after the first digit makes zero come out as "0". The 24 bytes exceed the 20
    // characters that the longest 64-bit value needs.
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) *--p = '-';
    Append(p, static_cast<std::size_t>(end - p));
}

// Keeps the allocated memory for reuse. It does not reset mOk, so a builder that ran out of memory
// goes on dropping text.
void KrzColladaTextBuilder::Clear() noexcept
{
    mLength = 0;
    if (mData) mData[0] = '\0';
}

bool KrzColladaTextBuilder::Reserve(std::size_t capacity) noexcept
{
    if (capacity <= mCapacity) return true;
    void* grown = KrzRealloc(mData, capacity);
    // mData changes only after success, so a failed call does not lose the old block, which the
    // destructor still has to free.
    if (!grown) {
        mOk = false;
        return false;
    }
    mData = static_cast<char*>(grown);
    // A first block comes uninitialized, so it is terminated here; when text is already held, its
    // terminator has moved with it.
    if (mLength == 0) mData[0] = '\0';
    mCapacity = capacity;
    return true;
}

// ---------------------------------------------------------------------------------------------
// KrzColladaNameList

bool KrzColladaNameList::Add(const char* text) noexcept
{
    // Each string is built in memory from KrzMalloc, so running out of memory shows up as false.
    // The list owns the strings, and Clear has to undo both steps.
    void* memory = KrzMalloc(sizeof(KrzString));
    if (!memory) return false;
    auto* item = ::new (memory) KrzString(text);
    // If the array cannot take the pointer, nobody owns the string, so it is destroyed and freed
    // on the spot.
    if (mItems.Add(item) < 0) {
        item->~KrzString();
        KrzFree(memory);
        return false;
    }
    return true;
}

// An index out of range gives the shared empty string, which lets writers ask for more names than
// the list has.
const KrzString& KrzColladaNameList::At(int index) const noexcept
{
    return index >= 0 && index < mItems.GetCount() ? *mItems[index] : EmptyString();
}

void KrzColladaNameList::Clear() noexcept
{
    for (KrzString* item : mItems) {
        // The destructor is called by hand because the object was made by placement new; KrzFree
        // releases only the memory.
        item->~KrzString();
        KrzFree(item);
    }
    mItems.Free();
}

// ---------------------------------------------------------------------------------------------
// KrzColladaText

KrzColladaText::KrzColladaText(xmlNodePtr element) noexcept
{
    TakeContent(element);
}

KrzColladaText::~KrzColladaText()
{
    if (mText) xmlFree(mText);
}

// Can be called again for another element: the old text is freed and the fields are reset first,
// so a null element or one without content leaves no text, position or length behind.
void KrzColladaText::TakeContent(xmlNodePtr element) noexcept
{
    if (mText) xmlFree(mText);
    mText = nullptr;
    mPosition = nullptr;
    mLength = 0;
    if (!element) return;
    // Returns a new string that this object must release with xmlFree. It joins the text of all
    // descendants, not just the element's direct text.
    xmlChar* content = xmlNodeGetContent(element);
    if (!content) return;
    mText = reinterpret_cast<char*>(content);
    mPosition = mText;
    mLength = static_cast<std::int64_t>(std::strlen(mText));
}

// ---------------------------------------------------------------------------------------------
// KrzColladaParamScope

void KrzColladaParamScope::Push(xmlNodePtr element) noexcept
{
    // The sizes before the scan give the scope's share: going from 3 to 5 newparams stores 2, and
    // Pop later removes the last 2.
    const int newBefore = mNewParams.GetCount();
    const int setBefore = mSetParams.GetCount();
    for (xmlNodePtr child = KrzColladaUtils::FirstChildElement(element); child;
         child = KrzColladaUtils::NextSiblingElement(child)) {
        if (KrzColladaUtils::ElementNameIs(child, "newparam")) mNewParams.Add(child);
        else if (KrzColladaUtils::ElementNameIs(child, "setparam")) mSetParams.Add(child);
    }
    if (mNewParamCounts.Add(mNewParams.GetCount() - newBefore) < 0 ||
        mSetParamCounts.Add(mSetParams.GetCount() - setBefore) < 0) {
        // Without its counts the scope could not be closed again: take it back out.
        mNewParams.RemoveRange(newBefore, mNewParams.GetCount() - newBefore);
        mSetParams.RemoveRange(setBefore, mSetParams.GetCount() - setBefore);
        // The first Add may have succeeded and the second failed, which leaves one count too many.
        // If the first failed, the second was not tried and the lists are still equal in length.
        if (mNewParamCounts.GetCount() > mSetParamCounts.GetCount()) mNewParamCounts.RemoveLast();
        // An empty scope stands in, so that the caller's Pop stays balanced.
        mNewParamCounts.Add(0);
        mSetParamCounts.Add(0);
    }
}

// Removes the newest scope from the end of both lists, so scopes must be closed in the reverse
// order of Push. With no open scope it does nothing.
void KrzColladaParamScope::Pop() noexcept
{
    if (mNewParamCounts.GetCount() > 0) {
        const int n = mNewParamCounts.RemoveLast();
        mNewParams.RemoveRange(mNewParams.GetCount() - n, n);
    }
    if (mSetParamCounts.GetCount() > 0) {
        const int n = mSetParamCounts.RemoveLast();
        mSetParams.RemoveRange(mSetParams.GetCount() - n, n);
    }
}

// Searches from the newest entry, so an inner scope hides an outer one with the same sid, and
// within one scope the later element wins. The node still belongs to the document.
xmlNodePtr KrzColladaParamScope::FindNewParam(const char* sid) const noexcept
{
    for (int i = mNewParams.GetCount() - 1; i >= 0; --i) {
        if (KrzColladaUtils::AttributeEquals(mNewParams[i], "sid", sid)) return mNewParams[i];
    }
    return nullptr;
}

// Same newest-first search as FindNewParam, but on the "ref" attribute, which names the parameter
// being set.
xmlNodePtr KrzColladaParamScope::FindSetParam(const char* ref) const noexcept
{
    for (int i = mSetParams.GetCount() - 1; i >= 0; --i) {
        if (KrzColladaUtils::AttributeEquals(mSetParams[i], "ref", ref)) return mSetParams[i];
    }
    return nullptr;
}

// The index runs over all open scopes together, the outermost first.
xmlNodePtr KrzColladaParamScope::SetParamAt(int index) const noexcept
{
    return index >= 0 && index < mSetParams.GetCount() ? mSetParams[index] : nullptr;
}

namespace KrzColladaUtils {

// ---------------------------------------------------------------------------------------------
// Navigation and attributes

bool ElementNameIs(xmlNodePtr element, const char* name) noexcept
{
    // libxml2 keeps the name without its prefix, so elements match whatever their namespace.
    return element && element->type == XML_ELEMENT_NODE && name && element->name &&
           std::strcmp(Text(element->name), name) == 0;
}

// Skips text and comment nodes, such as the white space between elements in an indented document.
xmlNodePtr FirstChildElement(xmlNodePtr parent) noexcept
{
    if (!parent) return nullptr;
    for (xmlNodePtr child = parent->children; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE) return child;
    }
    return nullptr;
}

xmlNodePtr NextSiblingElement(xmlNodePtr element) noexcept
{
    if (!element) return nullptr;
    for (xmlNodePtr next = element->next; next; next = next->next) {
        if (next->type == XML_ELEMENT_NODE) return next;
    }
    return nullptr;
}

// Pass the last result as previous to go on to the next match, as CollectChildren does. Previous
// must be a child of parent, since the search simply follows its siblings. A null name matches
// nothing.
xmlNodePtr FindChildElement(xmlNodePtr parent, const char* name, xmlNodePtr previous) noexcept
{
    if (!parent) return nullptr;
    xmlNodePtr child = previous ? NextSiblingElement(previous) : FirstChildElement(parent);
    for (; child; child = NextSiblingElement(child)) {
        if (ElementNameIs(child, name)) return child;
    }
    return nullptr;
}

xmlNodePtr FindChildByAttribute(xmlNodePtr parent, const char* attribute, const char* value,
                                const char* defaultValue) noexcept
{
    for (xmlNodePtr child = FirstChildElement(parent); child; child = NextSiblingElement(child)) {
        xmlChar* text = xmlGetProp(child, Xml(attribute));
        // A child without the attribute is compared by its default: looking for "set" equal to "0"
        // with the default "0" also finds a child that has no "set".
        const char* compared = text ? Text(text) : (defaultValue ? defaultValue : "");
        const bool equal = std::strcmp(compared, value ? value : "") == 0;
        if (text) xmlFree(text);
        if (equal) return child;
    }
    return nullptr;
}

// A technique without a profile attribute does not match, not even an empty profile, because
// AttributeEquals is false for a missing attribute.
xmlNodePtr FindTechnique(xmlNodePtr parent, const char* profile) noexcept
{
    for (xmlNodePtr child = FindChildElement(parent, "technique"); child;
         child = FindChildElement(parent, "technique", child)) {
        if (AttributeEquals(child, "profile", profile)) return child;
    }
    return nullptr;
}

// Appends in document order and does not clear out, so results of several calls can be gathered in
// one array.
void CollectChildren(xmlNodePtr parent, const char* name, KrzArray<xmlNodePtr>& out) noexcept
{
    for (xmlNodePtr child = FindChildElement(parent, name); child; child = FindChildElement(parent, name, child)) {
        out.Add(child);
    }
}

void CollectChildrenInSet(xmlNodePtr parent, const char* const* names, int nameCount,
                          KrzArray<xmlNodePtr>& out) noexcept
{
    for (xmlNodePtr child = FirstChildElement(parent); child; child = NextSiblingElement(child)) {
        for (int i = 0; i < nameCount; ++i) {
            if (ElementNameIs(child, names[i])) {
                out.Add(child);
                // One match is enough; without the break, a name listed twice would add the child
                // twice.
                break;
            }
        }
    }
}

void CollectDescendants(xmlNodePtr parent, const char* name, KrzArray<xmlNodePtr>& out) noexcept
{
    if (!parent) return;
    // Pre-order walk through the sibling and parent links: no recursion, so depth costs nothing.
    xmlNodePtr node = parent->children;
    while (node) {
        // The walk goes on below a match, so elements of the same name nested in each other are
        // all collected.
        if (node->type == XML_ELEMENT_NODE && ElementNameIs(node, name)) out.Add(node);
        // Goes down only from elements. The children link of an entity reference leads to the
        // entity's declaration, which lies outside this subtree.
        if (node->type == XML_ELEMENT_NODE && node->children) {
            node = node->children;
            continue;
        }
        while (node && node != parent && !node->next) node = node->parent;
        // Climbing back to parent means that no sibling is left at any level, so the subtree is
        // done; going on would walk into parent's own siblings.
        if (!node || node == parent) break;
        node = node->next;
    }
}

// Leaves name as it was when there is no element or no name.
void GetElementName(xmlNodePtr element, KrzString& name) noexcept
{
    if (element && element->name) name = Text(element->name);
}

namespace {

// The value of the element's first attribute named `name`, whatever its namespace (the one
// xmlGetProp answers), where the parser keeps it as one text node, read in place without a copy;
// null otherwise (no such attribute, or a value xmlGetProp has to put together).
const char* AttributeInPlace(xmlNodePtr element, const char* name) noexcept
{
    for (xmlAttrPtr attribute = element->properties; attribute; attribute = attribute->next) {
        if (!attribute->name || std::strcmp(Text(attribute->name), name) != 0) continue;
        const xmlNodePtr value = attribute->children;
        if (value && !value->next && (value->type == XML_TEXT_NODE || value->type == XML_CDATA_SECTION_NODE) &&
            value->content) {
            return Text(value->content);
        }
        // The first attribute of that name decides. An empty value has no text node and ends here
        // too; null then sends the caller to xmlGetProp, which tells empty from missing.
        return nullptr;
    }
    return nullptr;
}

} // namespace

// A missing attribute and an empty one both give an empty string; use AttributeEquals where the
// difference matters.
KrzString GetAttribute(xmlNodePtr element, const char* name) noexcept
{
    if (!element || !name || element->type != XML_ELEMENT_NODE) return KrzString();
    if (const char* value = AttributeInPlace(element, name)) return KrzString(value);
    // A value held in several nodes, a default the document type declares, or none.
    xmlChar* text = xmlGetProp(element, Xml(name));
    if (!text) return KrzString();
    KrzString result(Text(text));
    xmlFree(text);
    return result;
}

// A missing attribute equals nothing, while a present but empty one equals both "" and a null
// text.
bool AttributeEquals(xmlNodePtr element, const char* name, const char* text) noexcept
{
    if (!element || !name || element->type != XML_ELEMENT_NODE) return false;
    if (const char* value = AttributeInPlace(element, name)) return std::strcmp(value, text ? text : "") == 0;
    xmlChar* value = xmlGetProp(element, Xml(name));
    if (!value) return false;
    const bool equal = std::strcmp(Text(value), text ? text : "") == 0;
    xmlFree(value);
    return equal;
}

// Only what follows the first '#' counts: "#a" and "file.dae#a" both give "a", and a plain "a"
// gives an empty string.
KrzString IdAfterHash(const char* reference) noexcept
{
    if (!reference) return KrzString();
    const char* hash = std::strchr(reference, '#');
    return hash ? KrzString(hash + 1) : KrzString();
}

// Differs from IdAfterHash when there is no '#': the whole text is kept, so "node/translate.X"
// comes back unchanged.
KrzString PathAfterHash(const char* reference) noexcept
{
    if (!reference) return KrzString();
    const char* hash = std::strchr(reference, '#');
    return KrzString(hash ? hash + 1 : reference);
}

KrzString GetUrlId(xmlNodePtr element) noexcept
{
    // The attribute's string is a temporary that lasts until IdAfterHash has made its own copy.
    return IdAfterHash(GetAttribute(element, "url").Text());
}

KrzString GetSourceId(xmlNodePtr element) noexcept
{
    return IdAfterHash(GetAttribute(element, "source").Text());
}

KrzString GetTargetPath(xmlNodePtr element) noexcept
{
    return PathAfterHash(GetAttribute(element, "target").Text());
}

xmlNodePtr FindInputSource(xmlNodePtr element, const char* semantic, const KrzColladaSourceIndex& index) noexcept
{
    for (xmlNodePtr child = FirstChildElement(element); child; child = NextSiblingElement(child)) {
        // A child without "semantic" matches only the empty semantic.
        xmlChar* text = xmlGetProp(child, Xml("semantic"));
        const bool matches = std::strcmp(text ? Text(text) : "", semantic ? semantic : "") == 0;
        if (text) xmlFree(text);
        if (!matches) continue;
        const KrzString id = GetSourceId(child);
        auto* entry = index.Find(id);
        // The first child with the semantic decides: if its source is not in the index, the result
        // is null and later children are not tried.
        return entry ? entry->element.value : nullptr;
    }
    return nullptr;
}

void ReportFileNotification(KrzManager* manager, const char* prefix, const char* text) noexcept
{
    KrzNotificationLog* log = manager ? manager->GetNotificationLog() : nullptr;
    // Without a manager or a log the text is dropped, so callers can report without checking for
    // either.
    if (!log) return;
    log->AddEntry(KrzNotificationLog::ReadingOrWritingFile, "Reading or writing file.",
                  "While reading or writing a file the following notifications have been raised.", 2);
    log->AddDetail(KrzNotificationLog::ReadingOrWritingFile, (KrzString(prefix) + (text ? text : "")).Text());
}

void SetObjectNameAndId(KrzObject* object, const char* name, const char* id) noexcept
{
    if (!object) return;
    // An empty name falls back to the id, and to an empty name when there is no id either.
    object->SetName(name && *name ? name : (id ? id : ""));
    // The name is set before this test, so an object without an id still gets its name but no
    // COLLADA_ID property.
    if (!id || !*id) return;
    KrzProperty property = KrzProperty::Create(object, KrzGetBuiltInDataType(KrzBuiltInDataType::KString),
                                               "COLLADA_ID", nullptr, true);
    if (!property.IsValid()) return;
    property.ModifyFlag(0x1, true);
    property.SetString(KrzString(id));
}

KrzSceneUnit ReadUnit(xmlNodePtr unit) noexcept
{
    double meter = 1.0;
    if (unit) {
        xmlChar* text = xmlGetProp(unit, Xml("meter"));
        if (text) {
            // ParseDouble leaves an infinity behind for a number out of range, so a failed parse
            // is forced to 0 here.
            if (!ParseDouble(Text(text), meter)) meter = 0.0;
            xmlFree(text);
        }
    }
    // Turns metres into centimetres: 0.0254 gives 2.54. With no unit element or no meter
    // attribute, the 1.0 above gives 100.
    return KrzSceneUnit(meter * 100.0, 1.0);
}

void OffsetTranslationCurves(KrzNode* node, double x, double y, double z) noexcept
{
    KrzScene* scene = node ? node->GetScene() : nullptr;
    if (!scene) return;
    // Offsets beyond the float range saturate instead of converting out of range.
    auto single = [](double value) {
        // This is the largest finite float; converting a double beyond the float range is
        // undefined in C++.
        constexpr double kLargest = 3.4028234663852886e38;
        return static_cast<float>(value > kLargest ? kLargest : value < -kLargest ? -kLargest : value);
    };
    const float offsets[3] = {single(x), single(y), single(z)};
    const char* const channels[3] = {"X", "Y", "Z"};
    // Visits the node's curves in every layer of every animation stack in the scene, not just the
    // current one.
    const int stacks = scene->GetSrcObjectCount(KrzAnimStack::ClassId);
    for (int s = 0; s < stacks; ++s) {
        auto* stack = static_cast<KrzAnimStack*>(scene->GetSrcObject(KrzAnimStack::ClassId, s));
        const int layers = stack ? stack->GetAnimLayerCount() : 0;
        for (int l = 0; l < layers; ++l) {
            KrzAnimLayer* layer = stack->AnimLayerAt(l);
            if (!layer) continue;
            for (int c = 0; c < 3; ++c) {
                KrzAnimCurve* curve = node->LclTranslation.GetCurve(layer, channels[c], nullptr, false);
                // A channel may have no curve in a layer; it is skipped, and the other axes are
                // still moved.
                if (!curve) continue;
                const int keys = curve->KeyGetCount();
                for (int k = 0; k < keys; ++k) curve->KeyIncValue(k, offsets[c]);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Parsing

bool ParseInt(const char* text, std::int32_t& value, const char** end) noexcept
{
    // Cleared before anything is read, so a failed parse also overwrites a default the caller had
    // put there.
    value = 0;
    if (!text) {
        if (end) *end = text;
        return false;
    }
    const char* p = SkipSpace(text);
    bool negative = false;
    // Either sign is consumed, but only '-' is remembered.
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // 32-bit arithmetic that wraps, as the format's readers have always read counts: no range
    // check, and no undefined overflow.
    std::uint32_t accumulated = 0;
    bool digits = false;
    while (IsDigit(*p)) {
        accumulated = accumulated * 10u + static_cast<std::uint32_t>(*p - '0');
        digits = true;
        ++p;
    }
    // Set on failure as well: for " -x" it points at the x, past the space and the sign. Reading
    // stops at the first non-digit, so "3.5" gives 3 and an end at ".5".
    if (end) *end = p;
    if (!digits) return false;
    if (negative) accumulated = 0u - accumulated;
    // Large input wraps modulo 2 to the 32nd: "4294967297" gives 1 and "4294967295" gives -1.
    value = static_cast<std::int32_t>(accumulated);
    return true;
}

bool ParseDouble(const char* text, double& value, const char** end) noexcept
{
    value = 0.0;
    if (!text) {
        if (end) *end = text;
        return false;
    }
    const char* p = SkipSpace(text);
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    double accumulated = 0.0;
    bool digits = false;
    // Kept in 64 bits and held within a bound: only whether it lies in -1021..1024 matters.
    std::int64_t exponent = 0;
    constexpr std::int64_t kExponentBound = 1000000000;
    while (IsDigit(*p)) {
        // All digits are gathered as one whole number, and the exponent records where the point
        // was: "12.5e1" collects 125 with exponent -1, the written 1 brings that to 0, and the
        // result is 125.
        accumulated = accumulated * 10.0 + (*p - '0');
        digits = true;
        ++p;
    }
    if (*p == '.') {
        ++p;
        while (IsDigit(*p)) {
            accumulated = accumulated * 10.0 + (*p - '0');
            if (exponent > -kExponentBound) --exponent;
            digits = true;
            ++p;
        }
    }
    if (!digits) {
        // The end may have moved although no number was found, past white space, a sign or a
        // point. Loops that stop on an unchanged end therefore pass over trailing white space
        // first.
        if (end) *end = p;
        return false;
    }
    if (negative) accumulated = -accumulated;
    // The letter is consumed even when no digits follow, so "2e" reads as 2.
    if (*p == 'e' || *p == 'E') {
        ++p;
        bool negativeExponent = false;
        if (*p == '+' || *p == '-') negativeExponent = *p++ == '-';
        std::int64_t written = 0;
        while (IsDigit(*p)) {
            // Digits past the bound are still skipped but no longer added, so a very long exponent
            // cannot overflow the 64 bits.
            if (written < kExponentBound) written = written * 10 + (*p - '0');
            ++p;
        }
        exponent += negativeExponent ? -written : written;
    }
    // Set before the range test, so a caller can step over a number whose exponent is out of
    // range.
    if (end) *end = p;
    if (exponent < -1021 || exponent > 1024) {
        // The sign of an overflow is kept.
        value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return false;
    }
    double factor = 10.0;
    std::int64_t magnitude = exponent < 0 ? -exponent : exponent;
    while (magnitude != 0) {
        // Multiplies in the powers of ten given by the exponent's binary digits: 5 is 101 in
        // binary, so 10 and 10000 are used. Negative exponents divide, because 10 is exact in a
        // double while 0.1 is not: "12.5" is 125 / 10.
        if (magnitude & 1) accumulated = exponent < 0 ? accumulated / factor : accumulated * factor;
        factor *= factor;
        magnitude >>= 1;
    }
    value = accumulated;
    // A value that overflowed while scaling is no number either (its sign is kept).
    return !std::isinf(accumulated);
}

// On failure token keeps its old value, while the end still moves past white space, so loops over
// the text go forward.
bool ParseToken(const char* text, KrzString& token, const char** end) noexcept
{
    if (!text) {
        if (end) *end = text;
        return false;
    }
    const char* p = SkipSpace(text);
    const char* start = p;
    while (*p && !IsSpace(*p)) ++p;
    if (end) *end = p;
    if (p == start) return false;
    token = KrzString(start, static_cast<std::size_t>(p - start));
    return true;
}

namespace {

bool ParseDoubles(const char* text, double* values, int count, const char** end) noexcept
{
    const char* p = text;
    for (int i = 0; i < count; ++i) {
        // Each number starts where the last one ended. The one that fails has already been set by
        // ParseDouble, and the ones after it keep what the caller put there.
        if (!ParseDouble(p, values[i], &p)) {
            if (end) *end = p;
            return false;
        }
    }
    if (end) *end = p;
    return true;
}

} // namespace

// Needs three numbers, but stores what it got even on failure: reading "1" into (7, 8, 9) gives
// (1, 0, 9) and false. The w component is left alone.
bool ParseVector3(const char* text, KrzVector4& value, const char** end) noexcept
{
    double values[3] = {value.x, value.y, value.z};
    const bool ok = ParseDoubles(text, values, 3, end);
    value.x = values[0];
    value.y = values[1];
    value.z = values[2];
    return ok;
}

bool ParseVector4(const char* text, KrzVector4& value, const char** end) noexcept
{
    double values[4] = {value.x, value.y, value.z, value.w};
    const bool ok = ParseDoubles(text, values, 4, end);
    value.Set(values[0], values[1], values[2], values[3]);
    return ok;
}

// Sets w to 1 only when all three coordinates were read, so after a failure w still has its former
// value.
bool ParsePoint(const char* text, KrzVector4& value, const char** end) noexcept
{
    const bool ok = ParseVector3(text, value, end);
    if (ok) value.w = 1.0;
    return ok;
}

bool ParseMatrix(const char* text, KrzMatrix& value, const char** end) noexcept
{
    const char* p = text;
    double* buffer = value.Buffer();
    for (int k = 0; k < 16; ++k) {
        double number = 0.0;
        const bool ok = ParseDouble(p, number, &p);
        // COLLADA writes a matrix row by row, and the buffer gets it transposed: number 1 goes to
        // place 4 and number 4 to place 1. The translation, numbers 3, 7 and 11, lands in 12, 13
        // and 14.
        buffer[(k % 4) * 4 + k / 4] = number;
        // The failed number has already been stored, and the places after it keep their old
        // values, so the matrix is only partly new when this returns false.
        if (!ok) {
            if (end) *end = p;
            return false;
        }
    }
    if (end) *end = p;
    return true;
}

// Does for tokens what KrzColladaExtractComponents does for numbers, but appends to a list. "a b
// c" with stride 1, take 1, group 1, width 2, no lead and a large enough limit adds a, fill, b,
// fill, c, fill and returns 3.
std::int32_t ReadNameList(const char* text, KrzColladaNameList& names, std::int32_t limit, std::int32_t first,
                          std::int32_t take, std::int32_t stride, std::int32_t lead, std::int32_t group,
                          std::int32_t width, const char* fill) noexcept
{
    if (!text || stride < 1) return 0;
    std::int32_t taken = 0;
    std::int32_t position = 0;
    std::int32_t inGroup = 0;
    const std::int32_t trail = width - lead - group;
    const char* p = text;
    while (*p) {
        KrzString token;
        const char* after = p;
        const bool ok = ParseToken(p, token, &after);
        if (ok && position >= first && position - first < take) {
            // Names added so far stay in the list although 0 is returned, so the caller has to
            // discard them itself.
            if (taken >= limit) return 0;
            if (inGroup == 0) {
                for (std::int32_t i = 0; i < lead; ++i) names.Add(fill);
            }
            names.Add(token);
            ++taken;
            if (++inGroup == group) {
                inGroup = 0;
                for (std::int32_t i = 0; i < trail; ++i) names.Add(fill);
            }
        } else if (after == p) {
            break;
        }
        // Position counts tokens within one accessor element and starts again at 0 after stride
        // tokens, whether or not they were taken.
        position = position + 1 == stride ? 0 : position + 1;
        p = after;
    }
    return taken;
}

KrzString DecodeUriEscapes(const char* text) noexcept
{
    if (!text) return KrzString();
    // Decoding cannot lengthen the text, so the input's length is room enough.
    TextBuilder out(std::strlen(text));
    const char* p = text;
    while (*p) {
        const char* percent = std::strchr(p, '%');
        if (!percent) {
            out.Append(p);
            break;
        }
        out.Append(p, static_cast<std::size_t>(percent - p));
        // The second digit is looked at only if the first is a hexadecimal digit, so a '%' at the
        // end does not lead to a read past the terminator.
        const bool hexadecimal = IsHexDigit(percent[1]) && IsHexDigit(percent[2]);
        // A malformed escape, and one of the NUL byte, which would cut the path, stay as written.
        if (!hexadecimal || (percent[1] == '0' && percent[2] == '0')) {
            out.Append('%');
            // Only the '%' itself is passed over, so an escape right after it is still decoded:
            // "%%41" gives "%A".
            p = percent + 1;
            continue;
        }
        const char digits[3] = {percent[1], percent[2], '\0'};
        // Works byte by byte, so a character written as several escapes, such as "%C3%A9", comes
        // out as its complete UTF-8 sequence.
        out.Append(static_cast<char>(std::strtol(digits, nullptr, 16)));
        p = percent + 3;
    }
    return KrzString(out.Get());
}

// Comparison is by exact case. An unknown or null semantic returns 0 and sets components to 0, so
// a caller can test either result.
int SemanticToLayerElement(const char* semantic, int* components) noexcept
{
    struct Row {
        const char* semantic;
        int kind;
        int components;
    };
    static const Row kRows[] = {
        {"NORMAL", 1, 3}, {"COLOR", 7, 3}, {"UV", 6, 2}, {"TEXCOORD", 6, 2}, {"TEXTANGENT", 3, 3}, {"TEXBINORMAL", 2, 3},
    };
    if (components) *components = 0;
    if (!semantic) return 0;
    for (const Row& row : kRows) {
        if (std::strcmp(row.semantic, semantic) != 0) continue;
        if (components) *components = row.components;
        return row.kind;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Writers

const char* ArrayElementName(const char* type) noexcept
{
    if (!type) return "";
    if (std::strcmp(type, "float") == 0) return "float_array";
    if (std::strcmp(type, "name") == 0) return "Name_array";
    if (std::strcmp(type, "int") == 0) return "int_array";
    if (std::strcmp(type, "bool") == 0) return "bool_array";
    if (std::strcmp(type, "IDREF") == 0) return "IDREF_array";
    // The empty name tells WriteArray to use a general array element that carries the type as an
    // attribute.
    return "";
}

bool IsXmlText(const char* text) noexcept
{
    if (!text) return true;
    for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p;) {
        // Printable ASCII needs no decoding, which makes the common text fast. Control characters
        // go the long way, because only tab, line feed and carriage return are valid.
        if (*p >= 0x20 && *p < 0x80) {
            ++p;
            continue;
        }
        char32_t c = 0;
        const std::size_t length = KrzDecodeUtf8(p, c);
        // A U+FFFD read from its own three bytes is valid; one that stands for bad bytes is not.
        if (!IsXmlCharacter(c) || (c == 0xFFFD && length != 3)) return false;
        p += length;
    }
    return true;
}

KrzString XmlText(const char* text) noexcept
{
    if (!text) return KrzString();
    // The result can outgrow the input, since an invalid byte is replaced by three; the 8 spare
    // bytes cover a few of these, and the builder grows for more.
    KrzColladaTextBuilder repaired(std::strlen(text) + 8);
    for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p;) {
        char32_t c = *p;
        const std::size_t length = *p < 0x80 ? 1 : KrzDecodeUtf8(p, c);
        if (IsXmlCharacter(c) && !(c == 0xFFFD && length != 3)) repaired.Append(reinterpret_cast<const char*>(p), length);
        else repaired.Append("\xEF\xBF\xBD", 3);
        p += length;
    }
    return KrzString(repaired.Get() ? repaired.Get() : "");
}

namespace {

// The letters of the Latin, Greek and Cyrillic blocks that every edition of XML takes in names;
// other characters beyond ASCII are left out of names, so that every reader accepts them.
bool IsNameLetter(char32_t c) noexcept
{
    static const char32_t kRanges[][2] = {
        {0xC0, 0xD6},   {0xD8, 0xF6},   {0xF8, 0x131},  {0x134, 0x13E}, {0x141, 0x148}, {0x14A, 0x17E},
        {0x180, 0x1C3}, {0x1CD, 0x1F0}, {0x1F4, 0x1F5}, {0x1FA, 0x217}, {0x386, 0x386}, {0x388, 0x38A},
        {0x38C, 0x38C}, {0x38E, 0x3A1}, {0x3A3, 0x3CE}, {0x401, 0x40C}, {0x40E, 0x44F}, {0x451, 0x45C},
        {0x45E, 0x481},
    };
    for (const auto& range : kRanges) {
        if (c >= range[0] && c <= range[1]) return true;
    }
    return false;
}

} // namespace

// Different texts can give the same name, such as "a b" and "a_b"; KrzColladaIdTable::Make is what
// keeps ids apart. A colon is replaced as well, so the result cannot be taken for a prefixed name.
KrzString XmlName(const char* text) noexcept
{
    // Most texts are names already: ASCII letters, digits, "_", "-" and ".", not led by a digit,
    // "-" or ".".
    const char* plain = text ? text : "";
    bool name = *plain != '\0' && !(*plain >= '0' && *plain <= '9') && *plain != '-' && *plain != '.';
    for (const char* c = plain; name && *c; ++c) {
        name = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '_' ||
               *c == '-' || *c == '.';
    }
    if (name) return KrzString(plain);
    // After this the text is valid UTF-8, so the loop below decodes whole characters. The
    // replacement character is not a name letter and turns into "_".
    const KrzString valid = XmlText(plain);
    KrzColladaTextBuilder built(valid.Length() + 2);
    for (const auto* p = reinterpret_cast<const unsigned char*>(valid.Text()); *p;) {
        char32_t c = *p;
        const std::size_t length = *p < 0x80 ? 1 : KrzDecodeUtf8(p, c);
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || IsNameLetter(c);
        const bool inner = (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (letter || inner) {
            // A name may not start with a digit, "-" or ".", so "_" goes before it and the
            // character is kept: "2nd box" becomes "_2nd_box".
            if (built.Length() == 0 && !letter) built.Append('_');
            built.Append(reinterpret_cast<const char*>(p), length);
        } else {
            built.Append('_');
        }
        p += length;
    }
    // An empty text still has to give a usable name, because the id table builds its numbered ids
    // on it.
    if (built.Length() == 0) built.Append('_');
    return KrzString(built.Get() ? built.Get() : "_");
}

KrzString UriPath(const char* path) noexcept
{
    static const char kHex[] = "0123456789ABCDEF";
    const char* text = path ? path : "";
    KrzColladaTextBuilder uri(std::strlen(text) + 8);
    for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        const unsigned char c = *p;
        // '%' and '#' are not in the list, so both are escaped: "a b#1" becomes "a%20b%231". An
        // escaped '#' cannot be mistaken for the start of a fragment, and DecodeUriEscapes brings
        // the path back.
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           std::strchr("-._~/:!$&'()*+,;=@", c) != nullptr;
        if (plain) {
            uri.Append(static_cast<char>(c));
        } else {
            uri.Append('%');
            // The high four bits give the first digit and the low four the second: a space, 0x20,
            // becomes "20".
            uri.Append(kHex[c >> 4]);
            uri.Append(kHex[c & 15]);
        }
    }
    return KrzString(uri.Get() ? uri.Get() : "");
}

xmlNodePtr AddElement(xmlNodePtr parent, const char* name, const char* text) noexcept
{
    return NewChild(parent, name, text);
}

void SetElementAttribute(xmlNodePtr element, const char* name, const char* value) noexcept
{
    SetAttribute(element, name, value);
}

void SetElementIntAttribute(xmlNodePtr element, const char* name, std::int32_t value) noexcept
{
    SetIntAttribute(element, name, value);
}

KrzString FormatDouble(double value) noexcept
{
    TextBuilder text(kNumberWidth);
    text.AppendDouble(value);
    return KrzString(text.Get());
}

KrzString FormatInt(std::int64_t value) noexcept
{
    TextBuilder text(24);
    text.AppendInt(value);
    return KrzString(text.Get());
}

// Null values or a count of 0 or less give an empty string.
KrzString FormatDoubles(const double* values, int count) noexcept
{
    TextBuilder text(static_cast<std::size_t>(count > 0 ? count : 0) * kNumberWidth);
    for (int i = 0; values && i < count; ++i) {
        if (i > 0) text.Append(' ');
        text.AppendDouble(values[i]);
    }
    return KrzString(text.Get());
}

// Writes count as it is given, so the caller must keep it equal to the number of values in text.
xmlNodePtr WriteArray(xmlNodePtr parent, const char* type, const char* text, const char* id,
                      std::int32_t count) noexcept
{
    if (!parent) return nullptr;
    const char* name = ArrayElementName(type);
    xmlNodePtr array = *name ? NewChild(parent, name, text) : NewChild(parent, "array", text);
    if (!array) return nullptr;
    // Only the general array element needs the type spelled out; the others say it in their
    // element name.
    if (!*name) SetAttribute(array, "type", type);
    SetAttribute(array, "id", id);
    SetIntAttribute(array, "count", count);
    return array;
}

xmlNodePtr WriteDoubleArray(xmlNodePtr parent, const char* id, const KrzArray<double>& values) noexcept
{
    if (!parent) return nullptr;
    const int n = values.GetCount();
    TextBuilder text(static_cast<std::size_t>(n) * kNumberWidth + 2);
    text.Append('\n');
    for (int i = 0; i < n; ++i) {
        // Starts a new line before every sixteenth value, the first included, so one 4x4 matrix
        // fills one line.
        text.Append(i % 16 == 0 ? '\n' : ' ');
        text.AppendDouble(values[i]);
    }
    // With no buffer to take the text from, the call ends before it adds an array element.
    if (!text.Get()) return nullptr;
    return WriteArray(parent, "float", text.Get(), id, n);
}

namespace {

template <typename T, typename Each>
xmlNodePtr WriteLinesArray(xmlNodePtr parent, const char* id, const T* values, int n, int components,
                           Each each) noexcept
{
    if (!parent) return nullptr;
    // Null values count as no values, so the loop cannot read through a null pointer and the array
    // says count 0.
    if (!values || n < 0) n = 0;
    TextBuilder text(static_cast<std::size_t>(n) * components * kNumberWidth + 2);
    text.Append('\n');
    for (int i = 0; i < n; ++i) {
        for (int c = 0; c < components; ++c) {
            if (c > 0) text.Append(' ');
            text.AppendDouble(each(values[i], c));
        }
        text.Append('\n');
    }
    if (!text.Get()) return nullptr;
    // The array counts single numbers, not tuples: 5 vectors of 3 components give 15.
    return WriteArray(parent, "float", text.Get(), id, static_cast<std::int32_t>(std::int64_t(n) * components));
}

template <typename T>
const T* FirstOf(const KrzArray<T>& values) noexcept
{
    // An empty array has no first element to point to; WriteLinesArray takes the null as zero
    // entries.
    return values.GetCount() > 0 ? values.GetAddressAt(0) : nullptr;
}

// With 3 components asked for, the index runs from 0 to 2 and w is not written.
double Vector3Component(const KrzVector4& v, int c) noexcept
{
    return v[c];
}

double Vector2Component(const KrzVector2& v, int c) noexcept
{
    return c == 0 ? v.x : v.y;
}

double ColorComponent(const KrzColor& v, int c) noexcept
{
    return v[c];
}

} // namespace

// Adds only the array element, one vector to a line, with no source or accessor around it;
// WriteVector3Source adds those.
xmlNodePtr WriteVector3Array(xmlNodePtr parent, const char* id, const KrzArray<KrzVector4>& values) noexcept
{
    return WriteLinesArray(parent, id, FirstOf(values), values.GetCount(), 3, Vector3Component);
}

xmlNodePtr WriteVector2Array(xmlNodePtr parent, const char* id, const KrzArray<KrzVector2>& values) noexcept
{
    return WriteLinesArray(parent, id, FirstOf(values), values.GetCount(), 2, Vector2Component);
}

xmlNodePtr WriteVector4Array(xmlNodePtr parent, const char* id, const KrzArray<KrzColor>& values) noexcept
{
    return WriteLinesArray(parent, id, FirstOf(values), values.GetCount(), 4, ColorComponent);
}

xmlNodePtr WriteNameArray(xmlNodePtr parent, const char* id, const KrzColladaNameList& names) noexcept
{
    if (!parent) return nullptr;
    const int n = names.GetCount();
    std::size_t expected = 2;
    // One more byte per name for the space or line break before it.
    for (int i = 0; i < n; ++i) expected += names.At(i).Length() + 1;
    TextBuilder text(expected);
    text.Append('\n');
    std::size_t total = 0;
    for (int i = 0; i < n; ++i) {
        const KrzString& name = names.At(i);
        total += name.Length();
        // Breaks lines by the length of the names alone. With names of ten letters the first seven
        // reach 70 and stay on a line, and the eighth starts a new one. It is not counted itself,
        // so later lines hold eight.
        if (total > 70) {
            text.Append('\n');
            total = 0;
        } else {
            text.Append(' ');
        }
        text.Append(name.Text(), name.Length());
    }
    if (!text.Get()) return nullptr;
    return WriteArray(parent, "name", text.Get(), id, n);
}

xmlNodePtr WriteFloatSource(xmlNodePtr parent, const char* id, const KrzColladaNameList& parameterNames,
                            const KrzArray<double>& values) noexcept
{
    xmlNodePtr source = NewSource(parent, id);
    if (!source) return nullptr;
    const KrzString arrayId = ArrayIdOf(id);
    WriteDoubleArray(source, arrayId.Text(), values);
    xmlNodePtr technique = NewChild(source, "technique_common");
    const int k = parameterNames.GetCount();
    const std::int32_t n = values.GetCount();
    // Without parameter names the values are treated as single numbers: count n, stride 1 and one
    // parameter without a name.
    if (k == 0) {
        WriteAccessor(technique, MakeIdReference(arrayId.Text()).Text(), n, 1, "", "float");
        return source;
    }
    xmlNodePtr accessor = NewChild(technique, "accessor");
    SetAttribute(accessor, "source", MakeIdReference(arrayId.Text()).Text());
    // One accessor element takes a value for each name: 12 values with 3 names give a count of 4.
    // Division drops an incomplete last element from the count, though its values stay in the
    // array.
    SetIntAttribute(accessor, "count", n / k);
    // COLLADA takes a missing stride as 1, so it is written only when it differs.
    if (k != 1) SetIntAttribute(accessor, "stride", k);
    for (int i = 0; i < k; ++i) {
        xmlNodePtr param = NewChild(accessor, "param");
        // An empty entry in the list still gets its parameter, just without a name, so the number
        // of parameters matches the stride.
        if (!parameterNames.At(i).IsEmpty()) SetAttribute(param, "name", parameterNames.At(i).Text());
        SetAttribute(param, "type", "float");
    }
    return source;
}

// One name per accessor element, so the count is the length of the list and the stride is left to
// its default of 1.
xmlNodePtr WriteNameSource(xmlNodePtr parent, const char* id, const KrzColladaNameList& names,
                           const char* parameterType) noexcept
{
    xmlNodePtr source = NewSource(parent, id);
    if (!source) return nullptr;
    const KrzString arrayId = ArrayIdOf(id);
    WriteNameArray(source, arrayId.Text(), names);
    xmlNodePtr technique = NewChild(source, "technique_common");
    xmlNodePtr accessor = NewChild(technique, "accessor");
    SetAttribute(accessor, "source", MakeIdReference(arrayId.Text()).Text());
    SetIntAttribute(accessor, "count", names.GetCount());
    xmlNodePtr param = NewChild(accessor, "param");
    SetAttribute(param, "type", parameterType);
    return source;
}

namespace {

// The stride also serves as the number of names, so names must hold at least that many entries.
xmlNodePtr FinishVectorSource(xmlNodePtr source, const char* arrayId, std::int32_t count, std::int32_t stride,
                              const char* const* names, const char* type) noexcept
{
    WriteNamedAccessor(source, arrayId, count, stride, names, stride, type);
    return source;
}

} // namespace

xmlNodePtr WriteVector3Source(xmlNodePtr parent, const char* id, const KrzVector4* values, int count) noexcept
{
    xmlNodePtr source = NewSource(parent, id);
    if (!source) return nullptr;
    // Corrected here as well as in WriteLinesArray, which changes only its own copy; otherwise the
    // accessor would claim elements that the array does not have.
    if (!values || count < 0) count = 0;
    const KrzString arrayId = ArrayIdOf(id);
    WriteLinesArray(source, arrayId.Text(), values, count, 3, Vector3Component);
    static const char* const kNames[] = {"X", "Y", "Z"};
    return FinishVectorSource(source, arrayId.Text(), count, 3, kNames, "float");
}

xmlNodePtr WriteVector2Source(xmlNodePtr parent, const char* id, const KrzVector2* values, int count) noexcept
{
    xmlNodePtr source = NewSource(parent, id);
    if (!source) return nullptr;
    if (!values || count < 0) count = 0;
    const KrzString arrayId = ArrayIdOf(id);
    WriteLinesArray(source, arrayId.Text(), values, count, 2, Vector2Component);
    static const char* const kNames[] = {"S", "T"};
    return FinishVectorSource(source, arrayId.Text(), count, 2, kNames, "float");
}

// Each color writes four numbers, so 3 colors give an array count of 12 and an accessor count of
// 3.
xmlNodePtr WriteColorSource(xmlNodePtr parent, const char* id, const KrzColor* values, int count) noexcept
{
    xmlNodePtr source = NewSource(parent, id);
    if (!source) return nullptr;
    if (!values || count < 0) count = 0;
    const KrzString arrayId = ArrayIdOf(id);
    WriteLinesArray(source, arrayId.Text(), values, count, 4, ColorComponent);
    static const char* const kNames[] = {"R", "G", "B", "A"};
    return FinishVectorSource(source, arrayId.Text(), count, 4, kNames, "double");
}

// An empty array still produces a complete source, with an array of count 0 and an accessor of
// count 0.
xmlNodePtr WriteVector3Source(xmlNodePtr parent, const char* id, const KrzArray<KrzVector4>& values) noexcept
{
    return WriteVector3Source(parent, id, FirstOf(values), values.GetCount());
}

xmlNodePtr WriteVector2Source(xmlNodePtr parent, const char* id, const KrzArray<KrzVector2>& values) noexcept
{
    return WriteVector2Source(parent, id, FirstOf(values), values.GetCount());
}

xmlNodePtr WriteColorSource(xmlNodePtr parent, const char* id, const KrzArray<KrzColor>& values) noexcept
{
    return WriteColorSource(parent, id, FirstOf(values), values.GetCount());
}

namespace {

// A float source of 16 values per matrix, one <param> "float4x4".
template <typename Matrix, typename ValueAt>
xmlNodePtr WriteMatrices(xmlNodePtr parent, const char* id, const KrzArray<Matrix>& values, ValueAt valueAt) noexcept
{
    xmlNodePtr source = NewSource(parent, id);
    if (!source) return nullptr;
    KrzArray<double> flat;
    // Room for all values is reserved first. If that fails, the source, which is already in the
    // tree, is returned without an array or accessor.
    if (!flat.Reserve(values.GetCount() * 16) && values.GetCount() > 0) return source;
    for (const Matrix& matrix : values) {
        for (int k = 0; k < 16; ++k) flat.Add(valueAt(matrix, k));
    }
    const KrzString arrayId = ArrayIdOf(id);
    WriteDoubleArray(source, arrayId.Text(), flat);
    xmlNodePtr technique = NewChild(source, "technique_common");
    xmlNodePtr accessor = NewChild(technique, "accessor");
    SetAttribute(accessor, "source", MakeIdReference(arrayId.Text()).Text());
    // Counts matrices, while the array counts numbers: 2 matrices give 2 here and 32 there.
    SetIntAttribute(accessor, "count", values.GetCount());
    SetIntAttribute(accessor, "stride", 16);
    xmlNodePtr param = NewChild(accessor, "param");
    SetAttribute(param, "type", "float4x4");
    return source;
}

} // namespace

// The first index runs fastest, as in FormatColumns, so a matrix comes out in the same order in a
// source and as element text.
xmlNodePtr WriteMatrixSource(xmlNodePtr parent, const char* id, const KrzArray<KrzMatrix>& values) noexcept
{
    return WriteMatrices(parent, id, values, [](const KrzMatrix& m, int k) { return m.Get(k % 4, k / 4); });
}

xmlNodePtr WriteGeneralMatrixSource(xmlNodePtr parent, const char* id,
                                    const KrzArray<KrzGeneralMatrix>& values) noexcept
{
    // The indices are swapped compared with WriteMatrixSource: k = 1 reads Get(0, 1), so the
    // second index runs fastest.
    return WriteMatrices(parent, id, values, [](const KrzGeneralMatrix& m, int k) { return m.Get(k / 4, k % 4); });
}

namespace {

template <typename AppendValue>
xmlNodePtr WriteFlatSource(xmlNodePtr parent, const char* id, std::int32_t keyCount, std::int32_t stride,
                           const char* arrayType, const char* paramType, std::size_t expected,
                           AppendValue appendValue) noexcept
{
    const std::int64_t total = std::int64_t(keyCount) * stride;
    // Checked before the source is created, so refused sizes leave nothing in the parent. The
    // product is taken in 64 bits: 1000000000 keys with stride 3 are seen as too many, not
    // wrapped. The limit also keeps the index given to appendValue within an int.
    if (keyCount < 0 || stride < 1 || total > INT32_MAX) return nullptr;
    xmlNodePtr source = NewSource(parent, id);
    if (!source) return nullptr;
    TextBuilder text(expected);
    for (std::int64_t i = 0; i < total; ++i) {
        if (i > 0) text.Append(' ');
        appendValue(text, static_cast<int>(i));
    }
    const KrzString arrayId = ArrayIdOf(id);
    if (text.Get()) WriteArray(source, arrayType, text.Get(), arrayId.Text(), static_cast<std::int32_t>(total));
    xmlNodePtr technique = NewChild(source, "technique_common");
    xmlNodePtr accessor = NewChild(technique, "accessor");
    SetAttribute(accessor, "source", MakeIdReference(arrayId.Text()).Text());
    SetIntAttribute(accessor, "count", keyCount);
    SetIntAttribute(accessor, "stride", stride);
    // One parameter without a name for each value of a key, all of the same type.
    for (std::int32_t i = 0; i < stride; ++i) {
        xmlNodePtr param = NewChild(accessor, "param");
        SetAttribute(param, "type", paramType);
    }
    return source;
}

} // namespace

// There is no length to check against: values must point to at least keyCount * stride doubles.
xmlNodePtr WriteFlatFloatSource(xmlNodePtr parent, const char* id, const double* values, std::int32_t keyCount,
                                std::int32_t stride) noexcept
{
    if (!parent || !values) return nullptr;
    // Negative sizes are set to 0 for the estimate, because as unsigned numbers they would ask for
    // a huge buffer. WriteFlatSource then refuses the original values.
    const std::size_t expected = static_cast<std::size_t>(keyCount > 0 ? keyCount : 0) *
                                 static_cast<std::size_t>(stride > 0 ? stride : 0) * kNumberWidth;
    return WriteFlatSource(parent, id, keyCount, stride, "float", "float", expected,
                           [values](TextBuilder& text, int i) { text.AppendDouble(values[i]); });
}

xmlNodePtr WriteFlatNameSource(xmlNodePtr parent, const char* id, const KrzColladaNameList* names,
                               std::int32_t keyCount, std::int32_t stride) noexcept
{
    if (!parent || !names) return nullptr;
    std::size_t expected = 1;
    for (int i = 0; i < names->GetCount(); ++i) expected += names->At(i).Length() + 1;
    return WriteFlatSource(parent, id, keyCount, stride, "name", "name", expected, [names](TextBuilder& text, int i) {
        // If the list is shorter than keyCount * stride, At returns the empty string for the rest,
        // so only separators are added.
        const KrzString& name = names->At(i);
        text.Append(name.Text(), name.Length());
    });
}

// Takes the reference with its '#' already in place, unlike WriteInput, which is given the bare id
// and adds the '#' itself.
xmlNodePtr WriteAccessor(xmlNodePtr technique, const char* sourceReference, std::int32_t count, std::int32_t stride,
                         const char* parameterName, const char* parameterType) noexcept
{
    xmlNodePtr accessor = NewChild(technique, "accessor");
    if (!accessor) return nullptr;
    SetAttribute(accessor, "source", sourceReference);
    SetIntAttribute(accessor, "count", count);
    if (stride != 1) SetIntAttribute(accessor, "stride", stride);
    xmlNodePtr param = NewChild(accessor, "param");
    if (parameterName && *parameterName) SetAttribute(param, "name", parameterName);
    SetAttribute(param, "type", parameterType);
    return accessor;
}

xmlNodePtr WriteInput(xmlNodePtr parent, const char* semantic, const char* sourceId, std::int32_t offset,
                      std::int32_t set) noexcept
{
    xmlNodePtr input = NewChild(parent, "input");
    if (!input) return nullptr;
    SetAttribute(input, "semantic", semantic);
    // -1 stands for no attribute, for offset and for set alike; 0 is a real value and is written.
    if (offset != -1) SetIntAttribute(input, "offset", offset);
    if (set != -1) SetIntAttribute(input, "set", set);
    if (sourceId) SetAttribute(input, "source", MakeIdReference(sourceId).Text());
    return input;
}

xmlNodePtr WriteColorParameter(xmlNodePtr parent, const char* name, double red, double green, double blue) noexcept
{
    xmlNodePtr element = NewChild(parent, name);
    if (!element) return nullptr;
    TextBuilder text(4 * kNumberWidth);
    // The alpha value is fixed at 1, since the caller gives only red, green and blue.
    const double values[4] = {red, green, blue, 1.0};
    for (int i = 0; i < 4; ++i) {
        if (i > 0) text.Append(' ');
        text.AppendDouble(values[i]);
    }
    xmlNodePtr color = NewChild(element, "color", text.Get());
    // The sid sits on the value element, not on its parent, and repeats the parameter's name, so a
    // COLLADA target path can address the value.
    SetAttribute(color, "sid", name);
    return element;
}

// Built like WriteColorParameter: an element with the given name holds one float element, which
// carries the name again as its sid.
xmlNodePtr WriteFloatParameter(xmlNodePtr parent, const char* name, double value) noexcept
{
    xmlNodePtr element = NewChild(parent, name);
    if (!element) return nullptr;
    TextBuilder text(kNumberWidth);
    text.AppendDouble(value);
    xmlNodePtr number = NewChild(element, "float", text.Get());
    SetAttribute(number, "sid", name);
    return element;
}

KrzString FormatMatrix(const KrzMatrix& matrix) noexcept
{
    return FormatColumns(matrix, "");
}

// Ends with a line break where FormatMatrix ends with nothing, so that matrices put one after
// another stay on separate lines.
KrzString FormatMatrixLine(const KrzMatrix& matrix) noexcept
{
    return FormatColumns(matrix, "\n");
}

// The reverse of IdAfterHash for an id without '#': "box" becomes "#box", and reading that gives
// "box" again.
KrzString MakeIdReference(const char* id) noexcept
{
    return KrzString("#") + (id ? id : "");
}

} // namespace KrzColladaUtils

} // namespace krzsdk
