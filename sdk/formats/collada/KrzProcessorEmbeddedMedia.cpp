// Collection of the media files that objects refer to, for the embedded-files section.
#include "formats/collada/KrzProcessorEmbeddedMedia.h"

#include "foundation/KrzMemory.h"
#include "foundation/KrzPath.h"
#include "foundation/detail/KrzPointerSet.h"
#include "io/KrzXRefManager.h"
#include "objects/KrzDataType.h"
#include "objects/KrzManager.h"
#include "objects/KrzTextList.h"
#include "scene/scene/KrzCollection.h"

#include <cstring>
#include <new>

namespace krzsdk {

// Filled in by Create, so it cannot be used to identify the class before that.
KrzClassInfo KrzProcessorEmbeddedMedia::ClassId;

namespace {

// The record lives in KrzMalloc memory and must end in DeleteRecord, not in a delete expression.
template <typename T>
T* NewRecord() noexcept
{
    void* memory = KrzMalloc(sizeof(T));
    return memory != nullptr ? ::new (memory) T() : nullptr;
}

template <typename T>
void DeleteRecord(T* record) noexcept
{
    if (record == nullptr) return;
    record->~T();
    KrzFree(record);
}

// The map's record for the key, made (and owned by the map) when missing; null when memory is short.
template <typename Key, typename Record>
Record* FindOrAddRecord(KrzMap<Key, Record*>& map, const Key& key) noexcept
{
    // An existing record is returned as it is, so repeated calls with one key share it.
    if (auto* node = map.Find(key)) return node->element.value;
    Record* record = NewRecord<Record>();
    if (record == nullptr) return nullptr;
    // When the map cannot take the entry nobody would own the record, so it is deleted before null
    // is returned.
    if (map.Insert(key, record).node == nullptr) {
        DeleteRecord(record);
        return nullptr;
    }
    return record;
}

// Accepts the built-in type itself, and otherwise a type whose name is exactly "XRefUrl", case
// included. The second test lets in a type that is not equal to the built-in one but carries its
// name.
bool IsFileReference(const KrzProperty& property) noexcept
{
    const KrzPropertyRef type = property.GetPropertyDataType();
    if (!type.IsValid()) return false;
    const KrzDataType& builtIn = KrzGetBuiltInDataType(KrzBuiltInDataType::XRefUrl);
    if (builtIn.IsValid() && type == builtIn) return true;
    const char* name = KrzDataType(type).GetName();
    return name != nullptr && std::strcmp(name, "XRefUrl") == 0;
}

} // namespace

// Orders by property name, then by entry index as a number. For one property, index 2 against 10
// gives 0 - 1 = -1. Comparing instead of subtracting the indices rules out overflow.
int KrzEmbeddedMediaUse::Compare(const KrzEmbeddedMediaUse& other) const noexcept
{
    const int byName = property.Compare(other.property.Text());
    if (byName != 0) return byName;
    return (urlIndex > other.urlIndex) - (urlIndex < other.urlIndex);
}

// The map stores bare pointers, so the values are deleted one by one. Only the value is freed, not
// the map node, so the step to the next node still works.
KrzEmbeddedMediaFile::~KrzEmbeddedMediaFile()
{
    for (auto* node = users.GetFirst(); node != nullptr; node = users.GetNext(node)) DeleteRecord(node->element.value);
}

KrzEmbeddedMediaUses* KrzEmbeddedMediaFile::UsesOf(KrzObject* object) noexcept
{
    return FindOrAddRecord(users, object);
}

// Deleting a file record runs its destructor, which in turn deletes the use sets of that file.
KrzProcessorEmbeddedMedia::Files::~Files()
{
    for (auto* node = map.GetFirst(); node != nullptr; node = map.GetNext(node)) DeleteRecord(node->element.value);
}

KrzEmbeddedMediaFile* KrzProcessorEmbeddedMedia::Files::FindOrAdd(const KrzString& path) noexcept
{
    return FindOrAddRecord(map, path);
}

KrzObject* KrzProcessorEmbeddedMedia::Allocate(KrzManager* manager, const char* name, KrzObject* source) noexcept
{
    return detail::KrzObjectAllocator<KrzProcessorEmbeddedMedia>::Allocate(manager, name, source);
}

// Registration comes first because the object is created from the resulting class id. A null
// manager, a failed registration or a failed creation gives null.
KrzProcessorEmbeddedMedia* KrzProcessorEmbeddedMedia::Create(KrzManager* manager, const char* name,
                                                             const KrzTextList* skipped) noexcept
{
    if (manager == nullptr) return nullptr;
    // Not in the built-in class table: the writer that needs it registers it.
    ClassId = manager->RegisterRuntimeClass("KrzProcessorEmbeddedMedia", KrzProcessor::ClassId, &Allocate, nullptr, nullptr);
    if (ClassId.IsNull()) return nullptr;
    auto* processor = static_cast<KrzProcessorEmbeddedMedia*>(CreateOfClass(manager, ClassId, name));
    // Without a skip list the processor is returned with an empty skipped set.
    if (processor == nullptr || skipped == nullptr) return processor;
    for (int i = 0; i < skipped->GetCount(); ++i) processor->AddSkipped(skipped->GetTextAt(i));
    return processor;
}

void KrzProcessorEmbeddedMedia::AddSkipped(const char* propertyName) noexcept
{
    if (propertyName != nullptr) mSkipped.Insert(KrzString(propertyName));
}

// The text is looked up as given, without being turned into a full path, so it has to match the
// form under which CollectReferences filed it.
const KrzEmbeddedMediaFile* KrzProcessorEmbeddedMedia::FindFile(const char* fullPath) const noexcept
{
    const auto* node = mFiles.map.Find(KrzString(fullPath));
    return node != nullptr ? node->element.value : nullptr;
}

void KrzProcessorEmbeddedMedia::CollectReferences(KrzObject* object) noexcept
{
    KrzManager* manager = GetManager();
    const KrzXRefManager* xref = manager != nullptr ? manager->GetXRefManager() : nullptr;
    // Without a reference manager no URL can be resolved, and the object adds nothing.
    if (xref == nullptr) return;
    for (KrzProperty property = object->GetFirstProperty(); property.IsValid(); property = object->GetNextProperty(property)) {
        if (!IsFileReference(property)) continue;
        const KrzString name = property.GetHierarchicalName();
        // The whole hierarchical name has to match an entry of the skipped set.
        if (mSkipped.Find(name) != nullptr) continue;
        const int count = KrzXRefUrlCount(property);
        for (int i = 0; i < count; ++i) {
            KrzString resolved;
            if (!xref->GetResolvedUrl(property, i, resolved)) continue;
            // Files are keyed by full path, so two URLs that resolve to the same path share one
            // record.
            KrzEmbeddedMediaFile* file = mFiles.FindOrAdd(KrzPathGetFullPath(resolved.Text()));
            if (file == nullptr) continue;
            file->url = KrzXRefUrlTextAt(property, i);  // as stored, not cleaned
            KrzObject* owner = property.GetObject() != nullptr ? property.GetObject() : object;
            // Each resolved entry is a use of its own: a property with three resolved URLs adds
            // indices 0, 1 and 2 under its owner.
            if (KrzEmbeddedMediaUses* uses = file->UsesOf(owner)) uses->Insert(KrzEmbeddedMediaUse{name, i});
        }
    }
}

// Collects from the object itself, then, for a collection, from its members. It returns true on
// every path; if the stack cannot grow, the walk just ends with what was found.
bool KrzProcessorEmbeddedMedia::HandleObject(KrzObject* object) noexcept
{
    if (object == nullptr) return true;
    CollectReferences(object);
    if (!object->IsA(KrzCollection::ClassId)) return true;
    // The members as the base walk takes them (counted once, up to the first missing one), depth
    // first with a stack of our own; a collection met again in this walk is not walked again.
    struct Frame {
        KrzObject* collection;
        int count;
        int next;
    };
    KrzArray<Frame> stack;
    detail::KrzPointerSet walked;
    // The starting collection is marked too, so a loop leading back to it is not followed.
    walked.Insert(object);
    if (stack.Add(Frame{object, object->GetSrcObjectCount(KrzObject::ClassId), 0}) < 0) return true;
    while (stack.GetCount() > 0) {
        // Fetched anew on each turn, since adding a frame may move the others in memory.
        Frame& top = stack.GetLast();
        KrzObject* member = top.next < top.count ? top.collection->GetSrcObject(KrzObject::ClassId, top.next++) : nullptr;
        if (member == nullptr) {
            stack.RemoveLast();
            continue;
        }
        CollectReferences(member);
        // The member's own references were collected just above, before this test, so only the
        // walk through its members is limited to once.
        if (!member->IsA(KrzCollection::ClassId) || !walked.Insert(member)) continue;
        if (stack.Add(Frame{member, member->GetSrcObjectCount(KrzObject::ClassId), 0}) < 0) break;
    }
    return true;
}

} // namespace krzsdk
