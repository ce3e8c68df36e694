// The version 6 writer's working lists, the flattening of sub-documents for a write, the order of
// reference clones, and the small shared services its record writers use (geometry test, animated
// test, name tables, counts, the shape-animation hand-over).
#include "formats/native6/KrzFormatWriterV6.h"

#include "formats/native6/KrzV6WriterImpl.h"
#include "foundation/KrzMemory.h"
#include "geometry/KrzGeometry.h"
#include "geometry/KrzLayerElement.h"
#include "geometry/KrzLayerElementArray.h"
#include "geometry/KrzMesh.h"
#include "io/fieldfile/detail/KrzIOAlloc.h"
#include "objects/KrzProperty.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzNodeAttribute.h"
#include "scene/scene/KrzSceneClass.h"

#include <algorithm>
#include <cstring>

namespace krzsdk {

// --- Type counts --------------------------------------------------------------------------------------

KrzObjectTypeCountList::~KrzObjectTypeCountList() { Clear(); }

// The first object of a type makes the entry, and its class info and compiled flag stay as given
// then; later calls with the same name raise just the counts. Adding "Model" three times and
// "Video" once gives two entries, with counts 3 and 1, and a total of 4. A null or empty name is
// refused.
bool KrzObjectTypeCountList::Add(const char* typeName, const KrzClassInfo& classId, bool compiledClass) noexcept
{
    if (typeName == nullptr || *typeName == '\0') return false;
    if (KrzObjectTypeCount* entry = Find(typeName)) {
        ++entry->count;
        ++mTotal;
        return true;
    }
    auto* entry = detail::KrzIONew<KrzObjectTypeCount>();
    if (entry == nullptr) return false;
    entry->typeName = KrzString(typeName);
    entry->classId = classId;
    entry->count = 1;
    entry->compiledClass = compiledClass;
    // The name was checked to be non-empty above, so an empty copy means its text could not be
    // stored. The entry is not in the list at this point and has to be freed here.
    if (entry->typeName.IsEmpty() || mEntries.Add(entry) < 0) {
        detail::KrzIODelete(entry);
        return false;
    }
    ++mTotal;
    return true;
}

// The compiled flag is true when the runtime class equals the object's GetClassInfo, the same test
// that CountObjectTypes makes for itself.
bool KrzObjectTypeCountList::AddObject(const KrzObject* object) noexcept
{
    if (object == nullptr) return false;
    const KrzClassInfo runtime = object->GetRuntimeClassInfo();
    return Add(runtime.GetFileTypeName(true), runtime, runtime == object->GetClassInfo());
}

// Names are compared exactly, case included. The entry returned still belongs to the list and is
// valid until Clear.
KrzObjectTypeCount* KrzObjectTypeCountList::Find(const char* typeName) const noexcept
{
    if (typeName == nullptr) return nullptr;
    // Type names are few (one per kind of object), so a walk costs less than an index.
    for (int i = 0; i < mEntries.GetCount(); ++i) {
        if (std::strcmp(mEntries[i]->typeName.Text(), typeName) == 0) return mEntries[i];
    }
    return nullptr;
}

// The position is an index into the list after the entry has been taken out, and a name that is
// not present changes nothing. With five entries and position -1, the index becomes 5 + 1 - 1 = 5,
// which is cut to 4 after the removal, the last place.
void KrzObjectTypeCountList::MoveTo(const char* typeName, int position) noexcept
{
    if (typeName == nullptr) return;
    const int count = mEntries.GetCount();
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(mEntries[i]->typeName.Text(), typeName) != 0) continue;
        KrzObjectTypeCount* entry = mEntries[i];
        mEntries.RemoveAt(i);
        // A negative position lies past the end: the entry goes last, as for one past the end.
        int at = position < 0 ? count - position - 1 : position;
        if (at > mEntries.GetCount()) at = mEntries.GetCount();
        // Taken out of an array that does not shrink, so the insertion has room.
        mEntries.InsertAt(at, entry);
        return;
    }
}

KrzObjectTypeCount* KrzObjectTypeCountList::GetAt(int index) const noexcept
{
    return index >= 0 && index < mEntries.GetCount() ? mEntries[index] : nullptr;
}

// The array holds plain pointers, so the entries are deleted one by one before it is released. The
// total goes back to 0 with them, which lets the list be filled again.
void KrzObjectTypeCountList::Clear() noexcept
{
    for (int i = 0; i < mEntries.GetCount(); ++i) detail::KrzIODelete(mEntries[i]);
    mEntries.Free();
    mTotal = 0;
}

// --- Reference names -------------------------------------------------------------------------------------

KrzReferenceNameList::~KrzReferenceNameList() { Clear(); }

// Duplicates are not looked for, and the object is pointed to, not owned. A null name is stored as
// an empty one.
bool KrzReferenceNameList::Add(const KrzObject* object, const char* name) noexcept
{
    auto* entry = detail::KrzIONew<Entry>();
    if (entry == nullptr) return false;
    entry->object = object;
    entry->name = KrzString(name != nullptr ? name : "");
    if (mEntries.Add(entry) < 0) {
        detail::KrzIODelete(entry);
        return false;
    }
    return true;
}

// Objects are matched by address, and the first entry wins if one was added twice. A null result
// tells BeginObjectRecord that the source has no reference name. The text belongs to the entry and
// lasts until Clear.
const char* KrzReferenceNameList::FindName(const KrzObject* object) const noexcept
{
    for (int i = 0; i < mEntries.GetCount(); ++i) {
        if (mEntries[i]->object == object) return mEntries[i]->name.Text();
    }
    return nullptr;
}

void KrzReferenceNameList::Clear() noexcept
{
    for (int i = 0; i < mEntries.GetCount(); ++i) detail::KrzIODelete(mEntries[i]);
    mEntries.Free();
}

// --- Sub-document renames --------------------------------------------------------------------------------

KrzSubDocumentRenameList::~KrzSubDocumentRenameList() { Clear(); }

// Both names are kept so that RestoreSubDocuments can undo the rename without working it out
// again. The order of the entries matters, since the restore walks them backwards.
bool KrzSubDocumentRenameList::Add(KrzObject* object, KrzDocument* subDocument, const char* previousName,
                                   const char* newName) noexcept
{
    auto* entry = detail::KrzIONew<Entry>();
    if (entry == nullptr) return false;
    entry->object = object;
    entry->subDocument = subDocument;
    entry->previousName = KrzString(previousName != nullptr ? previousName : "");
    entry->newName = KrzString(newName != nullptr ? newName : "");
    if (mEntries.Add(entry) < 0) {
        detail::KrzIODelete(entry);
        return false;
    }
    return true;
}

KrzObject* KrzSubDocumentRenameList::GetObject(int index) const noexcept
{
    return index >= 0 && index < mEntries.GetCount() ? mEntries[index]->object : nullptr;
}

KrzDocument* KrzSubDocumentRenameList::GetSubDocument(int index) const noexcept
{
    return index >= 0 && index < mEntries.GetCount() ? mEntries[index]->subDocument : nullptr;
}

const char* KrzSubDocumentRenameList::GetPreviousName(int index) const noexcept
{
    return index >= 0 && index < mEntries.GetCount() ? mEntries[index]->previousName.Text() : "";
}

const char* KrzSubDocumentRenameList::GetNewName(int index) const noexcept
{
    return index >= 0 && index < mEntries.GetCount() ? mEntries[index]->newName.Text() : "";
}

// Hands over the entries themselves, not copies. Freeing the other array without deleting its
// entries leaves that list empty, so its destructor does not delete what this list now owns. Room
// is reserved first, so a shortage shows before an entry has moved and none ends up in both lists.
bool KrzSubDocumentRenameList::AppendAll(KrzSubDocumentRenameList& other) noexcept
{
    if (&other == this || other.mEntries.GetCount() == 0) return true;
    if (!mEntries.Reserve(mEntries.GetCount() + other.mEntries.GetCount())) return false;
    for (int i = 0; i < other.mEntries.GetCount(); ++i) mEntries.Add(other.mEntries[i]);
    other.mEntries.Free();
    return true;
}

void KrzSubDocumentRenameList::Clear() noexcept
{
    for (int i = 0; i < mEntries.GetCount(); ++i) detail::KrzIODelete(mEntries[i]);
    mEntries.Free();
}

// --- Flattening of sub-documents -----------------------------------------------------------------------

namespace {

// Sub-documents nest as deep as the scene builds them; a loop in a damaged graph stops here.
constexpr int kMaxDocumentDepth = 256;

// Sub-documents are emptied before the document that holds them, and their members are gathered in
// one list with old and new names. The top call alone applies the new names and adopts the
// objects. Putting this off keeps the original names in place while the paths are built, since a
// nested document can itself be a member that gets renamed.
bool Flatten(KrzDocument* document, KrzSubDocumentRenameList& list, bool top, int depth)
{
    if (depth > kMaxDocumentDepth) return false;
    const int documents = document->GetSrcObjectCount(KrzDocument::ClassId);
    if (top) list.Clear();
    bool ok = true;
    for (int i = 0; i < documents; ++i) {
        auto* sub = static_cast<KrzDocument*>(document->GetSrcObject(KrzDocument::ClassId, i));
        // A document connected to itself is passed over here; longer loops run into the depth
        // limit.
        if (sub == nullptr || sub == document) continue;
        KrzSubDocumentRenameList fresh;
        // The call stands before "&& ok" so that it still runs after an earlier sub-document has
        // failed.
        ok = Flatten(sub, fresh, false, depth + 1) && ok;
        ok = list.AppendAll(fresh) && ok;
    }
    if (top) {
        for (int i = 0; i < list.GetCount(); ++i) {
            KrzObject* object = list.GetObject(i);
            object->SetInitialName(list.GetNewName(i));
            object->SetName(list.GetNewName(i));
            document->AddMember(object);
        }
        return ok;
    }
    // The path of the document's chain, each level's name without prefix, joined by "::"; the
    // top document's name is dropped.
    KrzArray<KrzDocument*> chain;
    for (KrzDocument* at = document; at != nullptr && chain.GetCount() <= kMaxDocumentDepth; at = at->GetDocument())
        chain.Add(at);
    KrzString path;
    for (int i = chain.GetCount() - 1; i >= 0; --i) {
        const KrzString level = chain[i]->GetNameWithoutNameSpacePrefix();
        if (!path.IsEmpty()) path += "::";
        path += level;
    }
    // For "Shot" holding "Set" holding "Props", the path is "Shot::Set::Props". The first
    // separator is at 4, so the prefix starts at 6 and reads "Set::Props", and a member "Chair"
    // becomes "Set::Props::Chair".
    const int separator = path.FindText("::", 0);
    const KrzString prefix = separator >= 0 ? path.Substring(separator + 2, path.Length()) : path;
    const KrzProperty members = document->GetRootProperty();
    // Backwards, because RemoveMember shortens the list during the walk while the lower indices
    // stay valid.
    for (int i = members.GetSourceObjectCountAny() - 1; i >= 0; --i) {
        KrzObject* object = members.GetSourceObjectAt(i);
        if (object == nullptr) continue;
        const KrzString previous = object->GetNameWithoutNameSpacePrefix();
        KrzString renamed(prefix);
        renamed += "::";
        renamed += previous;
        // A member that could not be recorded stays in its document: once taken out, it would have
        // no entry to bring it back.
        if (!list.Add(object, document, previous.Text(), renamed.Text())) {
            ok = false;
            continue;
        }
        document->RemoveMember(object);
    }
    return ok;
}

} // namespace

// The list must reach RestoreSubDocuments unchanged, since it holds the old names and the
// documents the objects came from. WriteBody keeps it in renameList meanwhile and also reads it
// for the connections.
bool KrzFormatWriterV6::FlattenSubDocuments(KrzDocument* document, KrzSubDocumentRenameList& list, bool top)
{
    return document != nullptr && Flatten(document, list, top, 0);
}

// Needs the same top document and list as the flattening. The list is not emptied here; WriteBody
// clears it before it flattens again.
bool KrzFormatWriterV6::RestoreSubDocuments(KrzDocument* document, KrzSubDocumentRenameList& list)
{
    if (document == nullptr) return false;
    // Backwards: the flattening took each document's members last to first, so this puts them
    // back in their order.
    for (int i = list.GetCount() - 1; i >= 0; --i) {
        KrzObject* object = list.GetObject(i);
        object->SetInitialName(list.GetPreviousName(i));
        object->SetName(list.GetPreviousName(i));
        document->RemoveMember(object);
        if (KrzDocument* sub = list.GetSubDocument(i)) sub->AddMember(object);
    }
    return true;
}

// --- Shared services -----------------------------------------------------------------------------------

bool KrzFormatWriterV6::IsSeparateGeometry(const KrzObject* object)
{
    // What remains is a node attribute that is a geometry but neither mesh, patch nor NURBS. Null
    // gives false.
    return object != nullptr && object->IsA(KrzNodeAttribute::ClassId) && object->IsA(KrzGeometry::ClassId) &&
           !object->IsA(KrzMesh::ClassId) && !object->IsA(KrzPatch::ClassId) && !object->IsA(KrzNurbs::ClassId);
}

// An attribute held by a node is left out of the type counts, unless it is a separate geometry. An
// attribute without a node counts, and so does an object that is no attribute.
bool KrzFormatWriterV6::IsCountedInDefinitions(const KrzObject* object)
{
    if (object == nullptr || !object->IsA(KrzNodeAttribute::ClassId)) return true;
    const auto* attribute = static_cast<const KrzNodeAttribute*>(object);
    return attribute->GetNode(0) == nullptr || IsSeparateGeometry(object);
}

// An object that is no clone has depth 0; a clone of a clone of it has depth 2.
std::int32_t KrzFormatWriterV6::ReferenceDepth(const KrzObject* object)
{
    std::int32_t depth = 0;
    // Bounded: a damaged chain that loops must not hang the write.
    for (const KrzObject* at = object != nullptr ? object->GetReferencedObject() : nullptr; at != nullptr && depth < (1 << 20);
         at = at->GetReferencedObject())
        ++depth;
    return depth;
}

// A curve node alone does not make an object animated: one curve with at least one key is needed,
// on whichever property and channel. The first such curve ends the search.
bool KrzFormatWriterV6::IsAnimatedInLayer(KrzObject* object, KrzAnimLayer* layer)
{
    if (object == nullptr || layer == nullptr) return false;
    for (KrzProperty property = object->GetFirstProperty(); property.IsValid(); property = object->GetNextProperty(property)) {
        const KrzAnimCurveNode* node = property.GetCurveNode(layer, false);
        if (node == nullptr) continue;
        for (int c = 0; c < node->GetChannelsCount(); ++c) {
            for (int k = 0; k < node->GetCurveCount(c); ++k) {
                const KrzAnimCurve* curve = node->GetCurve(c, k);
                if (curve != nullptr && curve->KeyGetCount() > 0) return true;
            }
        }
    }
    return false;
}

// The mode is an index into the table, so the order of the names decides what is written: 5 gives
// "Normal", 12 gives "Screen" with its tab. A mode below 0 or above 31 gives "Normal" as well.
const char* KrzFormatWriterV6::BlendModeName(std::int32_t mode)
{
    // Two names end in a tab, which is part of the name as written and read.
    static const char* const kNames[] = {
        "Translucent", "Add",        "Modulate",   "Modulate2",   "Over",        "Normal",      "Dissolve",
        "Darken",      "Colorburn",  "Linearburn", "Darkercolor", "Lighten",     "Screen\t",    "Colordodge",
        "Lineardodge", "Lightercolor", "Softlight", "Hardlight\t", "Vividlight", "Linearlight", "Pinlight",
        "Hardmix",     "Difference", "Exclusion",  "Subtract",    "Divide",      "Hue",         "Saturation",
        "Color",       "Luminosity", "Overlay",    "MaxBlend",
    };
    return mode >= 0 && mode < static_cast<std::int32_t>(std::size(kNames)) ? kNames[mode] : "Normal";
}

// Indexed like the blend modes: 2 gives "ByPolygonVertex", and a mode outside 0 to 5 gives the
// same name as 0.
const char* KrzFormatWriterV6::MappingModeName(std::int32_t mode)
{
    static const char* const kNames[] = {"NoMappingInformation", "ByVertice", "ByPolygonVertex",
                                         "ByPolygon",            "ByEdge",    "AllSame"};
    return mode >= 0 && mode < static_cast<std::int32_t>(std::size(kNames)) ? kNames[mode] : "NoMappingInformation";
}

// Callers must tell -1 from 0. The first means that the column does not exist or its type code
// lies outside 9 to 12, the second that the column is valid but has no values or no array.
std::int32_t KrzFormatWriterV6::UserDataColumnValueCount(const KrzLayerElementUserData* element, std::int32_t column)
{
    if (element == nullptr || column < 0 || column >= element->GetFieldCount()) return -1;
    const std::int32_t code = static_cast<std::int32_t>(element->GetFieldType(column).GetType());
    if (code < 9 || code > 12) return -1;
    const KrzLayerElementArray* array = element->GetFieldArray(column);
    return array != nullptr ? array->Count() : 0;
}

KrzProperty KrzFormatWriterV6::GetSourceProperty(KrzObject* object, std::int32_t index)
{
    return object != nullptr ? object->GetRootProperty().GetSourceProperty(index) : KrzProperty();
}

KrzNode* KrzFormatWriterV6::GetHoldingNode(KrzNodeAttribute* attribute, std::int32_t index)
{
    return attribute != nullptr ? static_cast<KrzNode*>(attribute->GetDstObject(KrzNode::ClassId, index)) : nullptr;
}

std::int32_t KrzFormatWriterV6::CountBlendShapes(KrzObject* object)
{
    return object != nullptr ? object->GetSrcObjectCount(KrzBlendShape::ClassId) : 0;
}

std::int32_t KrzFormatWriterV6::CountNodeAttributes(KrzObject* object)
{
    return object != nullptr ? object->GetSrcObjectCount(KrzNodeAttribute::ClassId) : 0;
}

// Appends the savable objects of the class to whatever the caller's array already holds. On
// failure that array keeps its contents, because the gathering and sorting happen in a local list.
bool KrzFormatWriterV6::CollectByReferenceDepth(KrzDocument* document, const KrzClassInfo& classId,
                                                KrzArray<KrzObject*>& objects)
{
    if (document == nullptr) return false;
    struct Listed {
        KrzObject* object;
        std::int32_t depth;
    };
    KrzArray<Listed> listed;
    const int count = document->GetSrcObjectCount(classId);
    // Stays true while the depths do not fall from one object to the next, which spares the sort
    // when there are no clones. Depths 0, 2, 1, 0 clear it, and the sort then gives 0, 0, 1, 2.
    bool sorted = true;
    for (int i = 0; i < count; ++i) {
        KrzObject* object = document->GetSrcObject(classId, i);
        if (object == nullptr || !object->TestFlags(KrzObject::FlagSavable)) continue;
        const Listed entry{object, ReferenceDepth(object)};
        if (listed.GetCount() > 0 && listed[listed.GetCount() - 1].depth > entry.depth) sorted = false;
        if (listed.Add(entry) < 0) return false;
    }
    // A source before its clones; equal depths keep their connection order.
    if (!sorted)
        std::stable_sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) { return a.depth < b.depth; });
    if (!objects.Reserve(objects.GetCount() + listed.GetCount())) return false;
    for (const Listed& entry : listed) objects.Add(entry.object);
    return true;
}

// Changes the scene for the time of the write, so it has to be paired with TakeBackShapeAnimation.
void KrzFormatWriterV6::HandOverShapeAnimation(KrzScene* scene)
{
    if (mImpl != nullptr && scene != nullptr) mImpl->sceneChanges.MoveChannelWeightsToShapeProperties(scene, false);
}

// The scene is not needed, because the undo works from what sceneChanges has kept itself.
void KrzFormatWriterV6::TakeBackShapeAnimation(KrzScene* /*scene*/)
{
    if (mImpl != nullptr) mImpl->sceneChanges.RestoreShapeProperties();
}

} // namespace krzsdk
