// The helpers the COLLADA reader and writer share (KrzColladaUtils): navigation and attribute
// access on a parsed libxml2 tree, the number, token and matrix parsers of COLLADA text, the
// semantic table, the writers of the recurring elements (typed arrays, sources, accessors, inputs,
// parameters), object naming with the document id, and unit reading. Also KrzColladaText (the
// owned text of one element with a read position), KrzColladaNameList (an owned list of texts),
// KrzColladaParamScope (the nested <newparam>/<setparam> scopes of effect reading) and
// KrzSemanticEntry (a binding-table entry view that holds a semantic name).
// Nothing here owns tree nodes; every function accepts null where it says so and never throws.
// The parsers are safe for untrusted text: they read NUL-terminated text and stop at its end.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/KrzRedBlackTree.h"
#include "foundation/KrzSceneUnit.h"
#include "foundation/KrzString.h"
#include "foundation/math/KrzGeneralMatrix.h"
#include "foundation/math/KrzMatrix.h"
#include "foundation/math/KrzVector.h"
#include "scene/scene/KrzShading.h"

#include <libxml/tree.h>

#include <cstddef>
#include <cstdint>

namespace krzsdk {

class KrzColor;
class KrzNode;
class KrzManager;
class KrzObject;

// Source id -> <source> element, byte-wise order.
using KrzColladaSourceIndex = KrzMap<KrzString, xmlNodePtr>;

// An owned, growable list of texts.
class KrzColladaNameList {
public:
    KrzColladaNameList() noexcept = default;
    ~KrzColladaNameList() { Clear(); }
    KrzColladaNameList(const KrzColladaNameList&) = delete;
    KrzColladaNameList& operator=(const KrzColladaNameList&) = delete;

    // False when memory is short (nothing added).
    bool Add(const char* text) noexcept;
    bool Add(const KrzString& text) noexcept { return Add(text.Text()); }
    int GetCount() const noexcept { return mItems.GetCount(); }
    // The empty text outside the list.
    const KrzString& At(int index) const noexcept;
    void Clear() noexcept;

private:
    KrzArray<KrzString*> mItems;
};

// A text grown by doubling, on the SDK heap, for the writers' large element texts. Once an
// allocation fails it stays failed: Get then answers null and appends do nothing.
class KrzColladaTextBuilder {
public:
    explicit KrzColladaTextBuilder(std::size_t expected = 0) noexcept;
    ~KrzColladaTextBuilder();
    KrzColladaTextBuilder(const KrzColladaTextBuilder&) = delete;
    KrzColladaTextBuilder& operator=(const KrzColladaTextBuilder&) = delete;

    void Append(const char* text, std::size_t length) noexcept;
    // Null appends nothing.
    void Append(const char* text) noexcept;
    void Append(char c) noexcept { Append(&c, 1); }
    // "%f" in the thread's numeric locale.
    void AppendDouble(double value) noexcept;
    // Decimal digits with a leading "-" for negative values (the "%d" form).
    void AppendInt(std::int64_t value) noexcept;
    // Empties the text; the storage stays.
    void Clear() noexcept;
    // Null when an allocation failed; "" for an empty text.
    const char* Get() const noexcept { return mOk ? (mData ? mData : "") : nullptr; }
    std::size_t Length() const noexcept { return mLength; }
    bool Failed() const noexcept { return !mOk; }

private:
    bool Reserve(std::size_t capacity) noexcept;

    char* mData = nullptr;
    std::size_t mLength = 0;
    std::size_t mCapacity = 0;
    bool mOk = true;
};

// The ids of one written document. Each is made once per key, valid as an XML id (the text
// wanted in the form of XmlName) and unique in the document: "_1", "_2", ... are appended while
// it, or it followed by one of the suffixes that its element derives further ids with (a source's
// "-array"), is taken already.
class KrzColladaIdTable {
public:
    KrzColladaIdTable() noexcept = default;
    KrzColladaIdTable(const KrzColladaIdTable&) = delete;
    KrzColladaIdTable& operator=(const KrzColladaIdTable&) = delete;

    // Keyed by the kind and the object alone: the text wanted counts only the first time.
    KrzString ForObject(const char* kind, const void* object, const char* wanted, const char* const* derived = nullptr,
                        int derivedCount = 0) noexcept;
    // The id made for the kind and the object by ForObject; null when none was made yet.
    const KrzString* FindObject(const char* kind, const void* object) const noexcept;
    // Keyed by the kind, the owner (may be null) and the text wanted.
    KrzString ForName(const char* kind, const void* owner, const char* wanted, const char* const* derived = nullptr,
                      int derivedCount = 0) noexcept;
    void Clear() noexcept;

private:
    struct Key {
        const char* kind;
        const void* owner;
        bool named;
        KrzString wanted;
        int Compare(const Key& other) const noexcept;
    };
    KrzString Make(const Key& key, const char* wanted, const char* const* derived, int derivedCount) noexcept;

    KrzMap<Key, KrzString> mIds;
    KrzRedBlackTree<KrzString> mTaken;
};

// The numeric locale of the calling thread set to "C" while the object lives (other threads keep
// theirs); the previous one comes back on every path out of the scope.
class KrzColladaNumericLocale {
public:
    KrzColladaNumericLocale() noexcept;
    ~KrzColladaNumericLocale();
    KrzColladaNumericLocale(const KrzColladaNumericLocale&) = delete;
    KrzColladaNumericLocale& operator=(const KrzColladaNumericLocale&) = delete;

private:
    void* mLocale = nullptr;
    void* mPrevious = nullptr;
};

// The text content of one element (all text below it), owned, with a read position.
class KrzColladaText {
public:
    KrzColladaText() noexcept = default;
    explicit KrzColladaText(xmlNodePtr element) noexcept;
    virtual ~KrzColladaText();
    KrzColladaText(const KrzColladaText&) = delete;
    KrzColladaText& operator=(const KrzColladaText&) = delete;

    // Null without an element or content.
    const char* GetText() const noexcept { return mText; }
    // The read position; null exactly when the text is.
    const char* GetPosition() const noexcept { return mPosition; }
    void SetPosition(const char* position) noexcept { mPosition = position; }
    // Bytes of the text (0 without one).
    std::int64_t GetLength() const noexcept { return mLength; }

protected:
    void TakeContent(xmlNodePtr element) noexcept;

private:
    char* mText = nullptr;
    const char* mPosition = nullptr;
    std::int64_t mLength = 0;
};

// The <newparam> and <setparam> elements of the open scopes, innermost last.
class KrzColladaParamScope {
public:
    KrzColladaParamScope() noexcept = default;
    KrzColladaParamScope(const KrzColladaParamScope&) = delete;
    KrzColladaParamScope& operator=(const KrzColladaParamScope&) = delete;

    // Adds the element's <newparam> and <setparam> children as one scope (null: an empty one).
    void Push(xmlNodePtr element) noexcept;
    // Removes the last scope; nothing when none is open.
    void Pop() noexcept;
    // The most recently added <newparam> whose "sid" is `sid`; null when none.
    xmlNodePtr FindNewParam(const char* sid) const noexcept;
    // The most recently added <setparam> whose "ref" is `ref`; null when none.
    xmlNodePtr FindSetParam(const char* ref) const noexcept;
    int SetParamCount() const noexcept { return mSetParams.GetCount(); }
    // Null outside the list.
    xmlNodePtr SetParamAt(int index) const noexcept;
    int ScopeCount() const noexcept { return mNewParamCounts.GetCount(); }

private:
    KrzArray<xmlNodePtr> mNewParams;
    KrzArray<std::int32_t> mNewParamCounts;
    KrzArray<xmlNodePtr> mSetParams;
    KrzArray<std::int32_t> mSetParamCounts;
};

// The semantic view of the binding tables under the name the COLLADA code knows it by.
using KrzSemanticEntry = KrzSemanticEntryView;

namespace KrzColladaUtils {

// ---- Element navigation and attributes (reader side). Element children only; names byte for byte.

xmlNodePtr FindChildElement(xmlNodePtr parent, const char* name, xmlNodePtr previous = nullptr) noexcept;
// A child without the attribute compares `defaultValue` instead.
xmlNodePtr FindChildByAttribute(xmlNodePtr parent, const char* attribute, const char* value,
                                const char* defaultValue = "") noexcept;
xmlNodePtr FindTechnique(xmlNodePtr parent, const char* profile) noexcept;
void CollectChildren(xmlNodePtr parent, const char* name, KrzArray<xmlNodePtr>& out) noexcept;
void CollectChildrenInSet(xmlNodePtr parent, const char* const* names, int nameCount,
                          KrzArray<xmlNodePtr>& out) noexcept;
// Every element below `parent` named `name`, depth first, a node before its children (no recursion).
void CollectDescendants(xmlNodePtr parent, const char* name, KrzArray<xmlNodePtr>& out) noexcept;
// Unchanged for a null element.
void GetElementName(xmlNodePtr element, KrzString& name) noexcept;
bool ElementNameIs(xmlNodePtr element, const char* name) noexcept;
// The first element child; null when none.
xmlNodePtr FirstChildElement(xmlNodePtr parent) noexcept;
xmlNodePtr NextSiblingElement(xmlNodePtr element) noexcept;
KrzString GetAttribute(xmlNodePtr element, const char* name) noexcept;
bool AttributeEquals(xmlNodePtr element, const char* name, const char* text) noexcept;
// The text after the first "#" of "url" / "source"; empty without one.
KrzString GetUrlId(xmlNodePtr element) noexcept;
KrzString GetSourceId(xmlNodePtr element) noexcept;
// "target" after its first "#", or whole when it holds none.
KrzString GetTargetPath(xmlNodePtr element) noexcept;
// The text after the first "#" of a reference; empty without one.
KrzString IdAfterHash(const char* reference) noexcept;
// The text after the first "#", or the whole text without one.
KrzString PathAfterHash(const char* reference) noexcept;
// The indexed <source> of the first child whose "semantic" is `semantic`; null when that child's
// source is not indexed or no child matches.
xmlNodePtr FindInputSource(xmlNodePtr element, const char* semantic, const KrzColladaSourceIndex& index) noexcept;
// The name, or the id when the name is empty; a non-empty id goes into "COLLADA_ID".
void SetObjectNameAndId(KrzObject* object, const char* name, const char* id) noexcept;
// `prefix` and `text` as one detail of the manager's reading-or-writing-file notification (once
// per log); nothing without a manager or log.
void ReportFileNotification(KrzManager* manager, const char* prefix, const char* text) noexcept;
// (meter x 100) centimetres per unit, multiplier 1; meter 1 for a null element or no attribute.
KrzSceneUnit ReadUnit(xmlNodePtr unit) noexcept;
// Adds the offsets (single precision) to every key of the node's "Lcl Translation" X, Y, Z curves
// in every layer of every stack of its scene; no curve is created.
void OffsetTranslationCurves(KrzNode* node, double x, double y, double z) noexcept;

// ---- Text parsing. Each reads from `text` (null reads nothing) and sets `end` when given.

bool ParseInt(const char* text, std::int32_t& value, const char** end = nullptr) noexcept;
bool ParseDouble(const char* text, double& value, const char** end = nullptr) noexcept;
bool ParseToken(const char* text, KrzString& token, const char** end = nullptr) noexcept;
bool ParseVector3(const char* text, KrzVector4& value, const char** end = nullptr) noexcept;
bool ParseVector4(const char* text, KrzVector4& value, const char** end = nullptr) noexcept;
bool ParsePoint(const char* text, KrzVector4& value, const char** end = nullptr) noexcept;
bool ParseMatrix(const char* text, KrzMatrix& value, const char** end = nullptr) noexcept;
// Tokens laid out by the selection scheme of KrzColladaExtractComponents; the number taken, or 0
// when more than `limit` would be taken. Stored tokens are appended to `names`.
std::int32_t ReadNameList(const char* text, KrzColladaNameList& names, std::int32_t limit, std::int32_t first,
                          std::int32_t take, std::int32_t stride, std::int32_t lead, std::int32_t group,
                          std::int32_t width, const char* fill) noexcept;
// Every "%" with two hexadecimal digits replaced by that byte; a malformed escape is kept as
// written.
KrzString DecodeUriEscapes(const char* text) noexcept;
// The layer-element kind (1 normals, 2 binormals, 3 tangents, 6 UVs, 7 colours; 0 none) and its
// component count.
int SemanticToLayerElement(const char* semantic, int* components = nullptr) noexcept;

// ---- Writers (writer side). Each creates children of `parent` (null creates nothing and gives
// null) and returns the outermost element made, or null when it could not be made.

// Whether the text is valid UTF-8 of characters that XML documents may hold.
bool IsXmlText(const char* text) noexcept;
// The text with every byte that is not valid UTF-8, and every character that no XML document may
// hold (control characters), replaced by U+FFFD.
KrzString XmlText(const char* text) noexcept;
// The text as an XML name without colon (an NCName, as ids, names, sids and symbols must be): a
// character a name cannot hold becomes "_", and a name that cannot start as it does gets a leading
// "_" ("_" for an empty text). Beyond ASCII only Latin, Greek and Cyrillic letters are kept.
KrzString XmlName(const char* text) noexcept;
// A file path as the path of a URI: bytes outside the characters that URIs hold as they are (and
// "%") become "%" and two hexadecimal digits.
KrzString UriPath(const char* path) noexcept;
// A child element holding `text` as plain text (escaped when saved, made valid XML text first;
// null or empty: no content).
xmlNodePtr AddElement(xmlNodePtr parent, const char* name, const char* text = nullptr) noexcept;
// Attribute values are made valid XML text and escaped when saved; a null element does nothing.
void SetElementAttribute(xmlNodePtr element, const char* name, const char* value) noexcept;
void SetElementIntAttribute(xmlNodePtr element, const char* name, std::int32_t value) noexcept;
// "%f", "%d", and values in "%f" joined by single spaces.
KrzString FormatDouble(double value) noexcept;
KrzString FormatInt(std::int64_t value) noexcept;
KrzString FormatDoubles(const double* values, int count) noexcept;

// "float_array", "Name_array", "int_array", "bool_array", "IDREF_array"; "" for another type.
const char* ArrayElementName(const char* type) noexcept;
xmlNodePtr WriteArray(xmlNodePtr parent, const char* type, const char* text, const char* id,
                      std::int32_t count) noexcept;
xmlNodePtr WriteDoubleArray(xmlNodePtr parent, const char* id, const KrzArray<double>& values) noexcept;
xmlNodePtr WriteVector3Array(xmlNodePtr parent, const char* id, const KrzArray<KrzVector4>& values) noexcept;
xmlNodePtr WriteVector2Array(xmlNodePtr parent, const char* id, const KrzArray<KrzVector2>& values) noexcept;
xmlNodePtr WriteVector4Array(xmlNodePtr parent, const char* id, const KrzArray<KrzColor>& values) noexcept;
xmlNodePtr WriteNameArray(xmlNodePtr parent, const char* id, const KrzColladaNameList& names) noexcept;
xmlNodePtr WriteFloatSource(xmlNodePtr parent, const char* id, const KrzColladaNameList& parameterNames,
                            const KrzArray<double>& values) noexcept;
xmlNodePtr WriteNameSource(xmlNodePtr parent, const char* id, const KrzColladaNameList& names,
                           const char* parameterType) noexcept;
xmlNodePtr WriteVector3Source(xmlNodePtr parent, const char* id, const KrzArray<KrzVector4>& values) noexcept;
xmlNodePtr WriteVector2Source(xmlNodePtr parent, const char* id, const KrzArray<KrzVector2>& values) noexcept;
xmlNodePtr WriteColorSource(xmlNodePtr parent, const char* id, const KrzArray<KrzColor>& values) noexcept;
// The same over `count` values the caller holds (null or a negative count: none).
xmlNodePtr WriteVector3Source(xmlNodePtr parent, const char* id, const KrzVector4* values, int count) noexcept;
xmlNodePtr WriteVector2Source(xmlNodePtr parent, const char* id, const KrzVector2* values, int count) noexcept;
xmlNodePtr WriteColorSource(xmlNodePtr parent, const char* id, const KrzColor* values, int count) noexcept;
xmlNodePtr WriteMatrixSource(xmlNodePtr parent, const char* id, const KrzArray<KrzMatrix>& values) noexcept;
xmlNodePtr WriteGeneralMatrixSource(xmlNodePtr parent, const char* id,
                                    const KrzArray<KrzGeneralMatrix>& values) noexcept;
// `values` holds keyCount x stride doubles (null writes nothing).
xmlNodePtr WriteFlatFloatSource(xmlNodePtr parent, const char* id, const double* values, std::int32_t keyCount,
                                std::int32_t stride) noexcept;
xmlNodePtr WriteFlatNameSource(xmlNodePtr parent, const char* id, const KrzColladaNameList* names,
                               std::int32_t keyCount, std::int32_t stride) noexcept;
xmlNodePtr WriteAccessor(xmlNodePtr technique, const char* sourceReference, std::int32_t count, std::int32_t stride,
                         const char* parameterName, const char* parameterType) noexcept;
// Offset and set of -1 are left out; a null source id writes no "source".
xmlNodePtr WriteInput(xmlNodePtr parent, const char* semantic, const char* sourceId, std::int32_t offset,
                      std::int32_t set) noexcept;
xmlNodePtr WriteColorParameter(xmlNodePtr parent, const char* name, double red, double green, double blue) noexcept;
xmlNodePtr WriteFloatParameter(xmlNodePtr parent, const char* name, double value) noexcept;
KrzString FormatMatrix(const KrzMatrix& matrix) noexcept;
KrzString FormatMatrixLine(const KrzMatrix& matrix) noexcept;
KrzString MakeIdReference(const char* id) noexcept;

} // namespace KrzColladaUtils

} // namespace krzsdk
