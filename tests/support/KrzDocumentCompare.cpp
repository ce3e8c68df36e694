/*
 * Walks two documents side by side and gathers their differences as text lines in one stream that
 * is passed down through the helpers. CompareDocuments flattens each document into a list, pairs
 * objects by the key from KeyOf and hands each pair to CompareObject, which checks clone source,
 * connections and properties, and for documents also their information object. The two sides hold
 * different objects, so links are compared by key and not by pointer. DescribeProperties stands
 * apart: it turns the properties of a single object into text.
 */
#include "KrzDocumentCompare.h"

#include "objects/KrzDataType.h"
#include "objects/KrzObject.h"
#include "objects/KrzProperty.h"
#include "objects/KrzPropertyTable.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzSceneObjects.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>
#include <vector>

using namespace krzsdk;

namespace krztest {

namespace {

// Saved property flags: animatable, animated, user-defined, hidden, locked and muted members.
constexpr std::uint32_t kSavedFlags = 0x2 | 0x4 | 0x10 | 0x20 | 0x780 | 0x7800;
// A property with this bit is passed over when its object's properties are walked.
constexpr std::uint32_t kNotSavable = 0x40;

// Builds the identity used for matching, for example "Model|Cube" for type word Model and name
// Cube. It is not unique: objects of the same type and name share a key, so callers have to cope
// with duplicates. Null gives "(null)", which lets optional links be compared without a separate
// check.
std::string KeyOf(const KrzObject* object)
{
    if (object == nullptr) return "(null)";
    std::string key = object->GetRuntimeClassInfo().GetFileTypeName(true);
    key += "|";
    key += object->GetNameWithNameSpace().Text();
    return key;
}

// The document's objects and those of its sub-documents, depth first, each once.
void Collect(KrzDocument* document, std::vector<KrzObject*>& out)
{
    const KrzProperty members = document->GetRootProperty();
    for (int i = 0; i < members.GetSourceObjectCountAny(); ++i) {
        KrzObject* object = members.GetSourceObjectAt(i);
        // The search keeps an object reached by two paths from being listed twice. Since an object
        // is added before the descent into it, documents that contain each other cannot recurse
        // forever.
        if (object == nullptr || std::find(out.begin(), out.end(), object) != out.end()) continue;
        out.push_back(object);
        if (object->IsA(KrzDocument::ClassId)) Collect(static_cast<KrzDocument*>(object), out);
    }
}

bool Skipped(const KrzProperty& p)
{
    return p.GetFlag(kNotSavable) || std::string(p.GetNameText()) == "DocumentEmbeddedUrl";
}

// Lists what is connected into the property: objects by key, properties as key, dot and
// hierarchical name. Sorting makes the order of connections irrelevant, while duplicates still
// count because the vectors are compared whole.
std::vector<std::string> SourceKeys(const KrzProperty& p)
{
    std::vector<std::string> keys;
    for (int i = 0; i < p.GetSourceObjectCountAny(); ++i) keys.push_back(KeyOf(p.GetSourceObjectAt(i)));
    for (int i = 0; i < p.GetSourcePropertyCount(); ++i) {
        const KrzProperty q = p.GetSourceProperty(i);
        keys.push_back(KeyOf(q.GetObject()) + "." + q.GetHierarchicalName().Text());
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

void CompareProperty(const std::string& where, const KrzProperty& a, const KrzProperty& b, std::ostringstream& out)
{
    const std::string name = where + "." + a.GetHierarchicalName().Text();
    // A failed lookup by name arrives here as an invalid b, and nothing further can be compared.
    if (!b.IsValid()) {
        out << name << ": missing\n";
        return;
    }
    // Values of different types cannot be compared, so this difference ends the comparison. The
    // later checks each add their own line and carry on.
    if (a.GetType() != b.GetType()) {
        out << name << ": type code " << static_cast<int>(a.GetType()) << " vs " << static_cast<int>(b.GetType()) << "\n";
        return;
    }
    // Only the masked bits count: 0x3 against 0x2 is equal, while 0x22 against 0x2 prints "flags
    // 22 vs 2". The stream is shared, so without std::dec later numbers would come out in hex.
    if ((a.GetFlags() & kSavedFlags) != (b.GetFlags() & kSavedFlags))
        out << name << ": flags " << std::hex << (a.GetFlags() & kSavedFlags) << " vs " << (b.GetFlags() & kSavedFlags)
            << std::dec << "\n";
    // Kinds without comparable values (references, events) do not even equal themselves.
    if (a.CompareValue(a) && !a.CompareValue(b)) out << name << ": value differs\n";
    if (a.GetFlag(0x10)) {
        if (a.HasLowerLimit() && (!b.HasLowerLimit() || a.GetLowerLimit() != b.GetLowerLimit()))
            out << name << ": lower limit\n";
        if (a.HasUpperLimit() && (!b.HasUpperLimit() || a.GetUpperLimit() != b.GetUpperLimit()))
            out << name << ": upper limit\n";
    }
    // The counts are checked first so that the item loop stays within both lists.
    if (a.GetEnumCount() != b.GetEnumCount()) {
        out << name << ": enum count " << a.GetEnumCount() << " vs " << b.GetEnumCount() << "\n";
    } else {
        for (int i = 0; i < a.GetEnumCount(); ++i)
            if (std::string(a.GetEnumValue(i)) != b.GetEnumValue(i)) out << name << ": enum item " << i << "\n";
    }
    if (SourceKeys(a) != SourceKeys(b)) out << name << ": connections differ\n";
}

// Declared ahead because it and CompareDocumentInfo call each other.
void CompareObject(KrzObject* a, KrzObject* b, std::ostringstream& out);

// The information of two documents: texts, thumbnail and properties.
void CompareDocumentInfo(const std::string& where, KrzDocument* a, KrzDocument* b, std::ostringstream& out)
{
    KrzDocumentInfo* x = a->GetDocumentInfo();
    KrzDocumentInfo* y = b->GetDocumentInfo();
    if (x == nullptr) return;
    if (y == nullptr) {
        out << where << ": document information missing\n";
        return;
    }
    // The two arrays pair the texts by position, and the message prints that index, from 0 for the
    // title to 5 for the comment. A further text needs an entry at the same place in both arrays
    // and a higher loop bound.
    const KrzString* left[] = {&x->mTitle, &x->mSubject, &x->mAuthor, &x->mKeywords, &x->mRevision, &x->mComment};
    const KrzString* right[] = {&y->mTitle, &y->mSubject, &y->mAuthor, &y->mKeywords, &y->mRevision, &y->mComment};
    for (int i = 0; i < 6; ++i)
        if (*left[i] != right[i]->Text()) out << where << ": document information text " << i << " differs\n";
    const KrzThumbnail* s = x->GetSceneThumbnail();
    const KrzThumbnail* t = y->GetSceneThumbnail();
    // True when just one side has a thumbnail. Past this test a non-null s implies a non-null t.
    if ((s == nullptr) != (t == nullptr)) {
        out << where << ": scene thumbnail " << (s != nullptr ? "missing" : "unexpected") << "\n";
    } else if (s != nullptr) {
        // The sizes have to agree before any pixels are read, because memcmp takes its length from
        // s alone.
        if (s->GetDataFormat() != t->GetDataFormat() || s->GetSize() != t->GetSize() ||
            s->GetSizeInBytes() != t->GetSizeInBytes())
            out << where << ": scene thumbnail format or size differs\n";
        else if (s->GetSizeInBytes() > 0 &&
                 std::memcmp(s->GetThumbnailImage(), t->GetThumbnailImage(), static_cast<std::size_t>(s->GetSizeInBytes())) != 0)
            out << where << ": scene thumbnail pixels differ\n";
    }
    CompareObject(x, y, out);
}

void CompareObject(KrzObject* a, KrzObject* b, std::ostringstream& out)
{
    const std::string where = KeyOf(a);
    if (KeyOf(a->GetReferencedObject()) != KeyOf(b->GetReferencedObject()))
        out << where << ": clone of " << KeyOf(a->GetReferencedObject()) << " vs " << KeyOf(b->GetReferencedObject()) << "\n";
    if (a->IsA(KrzDocument::ClassId) && b->IsA(KrzDocument::ClassId))
        CompareDocumentInfo(where, static_cast<KrzDocument*>(a), static_cast<KrzDocument*>(b), out);
    if (SourceKeys(a->GetRootProperty()) != SourceKeys(b->GetRootProperty())) {
        // Documents list their members; those are compared object by object.
        if (!a->IsA(KrzDocument::ClassId)) out << where << ": source objects differ\n";
    }
    // Each property of a is looked up in b by hierarchical name, so a different order of
    // properties is no difference.
    for (KrzProperty p = a->GetFirstProperty(); p.IsValid(); p = a->GetNextProperty(p)) {
        if (Skipped(p)) continue;
        CompareProperty(where, p, b->FindPropertyHierarchical(p.GetHierarchicalName().Text(), true), out);
    }
    // The reverse walk only looks for names that a lacks, as shared ones were compared above.
    for (KrzProperty p = b->GetFirstProperty(); p.IsValid(); p = b->GetNextProperty(p)) {
        if (Skipped(p)) continue;
        if (!a->FindPropertyHierarchical(p.GetHierarchicalName().Text(), true).IsValid())
            out << where << "." << p.GetHierarchicalName().Text() << ": unexpected\n";
    }
}

} // namespace

std::string CompareDocuments(KrzDocument* expected, KrzDocument* actual)
{
    std::ostringstream out;
    if (expected == nullptr || actual == nullptr) return "null document\n";
    std::vector<KrzObject*> left;
    std::vector<KrzObject*> right;
    Collect(expected, left);
    Collect(actual, right);
    std::map<std::string, std::vector<KrzObject*>> byKey;
    // Objects sharing a key keep their document order, so the first on one side is paired with the
    // first on the other, and so on.
    for (KrzObject* object : right) byKey[KeyOf(object)].push_back(object);
    std::map<std::string, size_t> used;
    // The two roots are paired directly, whatever their names, since Collect starts with their
    // members.
    CompareObject(expected, actual, out);
    for (KrzObject* object : left) {
        const std::string key = KeyOf(object);
        // Looking up an absent key inserts an empty list, and the size test below then reports the
        // object as missing. With two expected objects of one key and one actual object, the first
        // takes index 0 and the second finds next at 1, equal to the size.
        std::vector<KrzObject*>& candidates = byKey[key];
        size_t& next = used[key];
        if (next >= candidates.size()) {
            out << key << ": missing object\n";
            continue;
        }
        CompareObject(object, candidates[next++], out);
    }
    // What was not consumed is extra on the actual side. A key gets one line however many of its
    // objects are left over.
    for (auto& [key, candidates] : byKey)
        if (used[key] < candidates.size()) out << key << ": unexpected object\n";
    return out.str();
}

// Unlike the comparison, this passes over no property and prints the flags unmasked, in decimal.
// The two limit digits stand for lower and upper, so "10" means a lower limit only. Numbers go
// through std::to_string with six decimals, so smaller differences do not show.
std::vector<std::string> DescribeProperties(const KrzObject& object)
{
    std::vector<std::string> lines;
    const KrzPropertyTable* table = object.GetRootProperty().GetHandle().GetTable();
    for (KrzProperty p = object.GetFirstProperty(); p.IsValid(); p = object.GetNextProperty(p)) {
        const std::int32_t id = p.GetHandle().GetId();
        std::string line = std::string(p.GetNameText()) + " id " + std::to_string(id) + " type " +
                           std::to_string(static_cast<int>(p.GetType())) + " flags " + std::to_string(p.GetFlags()) +
                           " inherit " + std::to_string(p.GetValueInheritType()) + " own " +
                           std::to_string(table && table->HasOwnEntry(id)) + " limits " +
                           std::to_string(p.HasLowerLimit()) + std::to_string(p.HasUpperLimit()) + " texts " +
                           std::to_string(p.GetEnumCount()) + " = ";
        switch (p.GetType()) {
        case KrzTypeCode::Number: line += std::to_string(p.GetDouble()); break;
        case KrzTypeCode::Bool: line += std::to_string(p.GetBool()); break;
        case KrzTypeCode::KString: line += p.GetString().Text(); break;
        case KrzTypeCode::Vector: {
            const KrzVectorTemplate3<double> v = p.GetVector();
            line += std::to_string(v[0]) + " " + std::to_string(v[1]) + " " + std::to_string(v[2]);
            break;
        }
        // Other types keep their line, with nothing after the equals sign.
        default: break;
        }
        lines.push_back(line);
    }
    lines.push_back("root flags " + std::to_string(object.GetRootProperty().GetFlags()));
    return lines;
}

} // namespace krztest
