// The class registry: registration of the built-in class table (setup/KrzBuiltInClasses.cpp),
// the process-wide class map by name and each manager's file-type map, with look-up, iteration,
// run-time registration and unregistration.
#include "objects/KrzManager.h"

#include "objects/KrzObject.h"
#include "objects/detail/KrzManagerRegistry.h"
#include "objects/detail/KrzSdkGlobals.h"
#include "objects/detail/KrzSdkSetup.h"

#include <cstring>

namespace krzsdk {

namespace {

int CompareTexts(const char* a, const char* b) noexcept
{
    const int order = std::strcmp(a ? a : "", b ? b : "");
    return (order > 0) - (order < 0);
}

} // namespace

int KrzClassNameOrder::Compare(const KrzClassInfo& a, const KrzClassInfo& b) noexcept
{
    return CompareTexts(a.GetName(), b.GetName());
}

int KrzClassNameOrder::Compare(const KrzClassInfo& a, const char* name) noexcept
{
    return CompareTexts(a.GetName(), name);
}

int KrzFileTypeOrder::Compare(const KrzClassInfo& a, const KrzClassInfo& b) noexcept
{
    const int order = CompareTexts(a.GetFileTypeName(false), b.GetFileTypeName(false));
    return order != 0 ? order : CompareTexts(a.GetFileSubTypeName(), b.GetFileSubTypeName());
}

int KrzFileTypeOrder::Compare(const KrzClassInfo& a, const KrzFileTypeKey& b) noexcept
{
    const int order = CompareTexts(a.GetFileTypeName(false), b.fileTypeName);
    return order != 0 ? order : CompareTexts(a.GetFileSubTypeName(), b.fileSubTypeName);
}

bool KrzManager::InsertFileType(const KrzClassInfo& classId) noexcept
{
    if (!mRegistry || classId.IsNull() || *classId.GetFileTypeName(false) == '\0') return false;
    return mRegistry->fileTypeMap.Insert(classId).node != nullptr;
}

void KrzManager::RegisterClasses() noexcept
{
    KrzClassNameMap& classMap = KrzGetSdkGlobals().classMap;
    for (const KrzBuiltInClass& row : KrzGetBuiltInClasses()) {
        *row.id = KrzClassInfo();
        // A class whose parent could not be registered is left out rather than cut from its tree.
        if (row.parent && row.parent->IsNull()) continue;
        KrzClassInfo record(row.name, row.parent ? *row.parent : KrzClassInfo(), row.allocate, row.fileTypeName,
                            row.fileSubTypeName);
        if (record.IsNull()) continue;
        if (row.objectTypePrefix) record.SetObjectTypePrefix(row.objectTypePrefix);
        auto inserted = classMap.Insert(record);
        if (!inserted.node || !inserted.inserted) {
            record.Destroy();
            continue;
        }
        *row.id = record;
        if (row.fileTypeName) InsertFileType(record);
        if (row.afterRegistration) row.afterRegistration(row);
    }
}

void KrzManager::FillFileTypeMapFromTable() noexcept
{
    for (const KrzBuiltInClass& row : KrzGetBuiltInClasses()) {
        if (!row.fileTypeName || row.id->IsNull()) continue;
        // A row's id may name another record (the curve implementation's names the curve record);
        // the record registered under the row's own name holds the row's pair.
        const bool ownRecord = std::strcmp(row.id->GetName(), row.name) == 0;
        InsertFileType(ownRecord ? *row.id : FindClass(row.name));
    }
}

void KrzManager::UnregisterClasses() noexcept
{
    KrzUnregisterBuiltInClassServices();
    KrzClassNameMap& classMap = KrzGetSdkGlobals().classMap;
    while (KrzClassNameMap::Node* first = classMap.GetFirst()) {
        KrzClassInfo record = first->element;
        classMap.RemoveNode(first);
        record.Destroy();
    }
    // Ids of a torn-down registry must not point at freed records.
    for (const KrzBuiltInClass& row : KrzGetBuiltInClasses()) *row.id = KrzClassInfo();
}

KrzClassInfo KrzManager::FindClass(const char* name) noexcept
{
    if (!name) return KrzClassInfo();
    KrzClassNameMap::Node* node = KrzGetSdkGlobals().classMap.Find(name);
    return node ? node->element : KrzClassInfo();
}

KrzClassInfo KrzManager::FindClassByFileType(const char* fileTypeName, const char* fileSubTypeName) const noexcept
{
    if (!mRegistry || !fileTypeName) return KrzClassInfo();
    KrzFileTypeClassMap::Node* node = mRegistry->fileTypeMap.Find(KrzFileTypeKey{fileTypeName, fileSubTypeName});
    return node ? node->element : KrzClassInfo();
}

KrzClassInfo KrzManager::RegisterRuntimeClass(const char* name, const KrzClassInfo& parent, KrzAllocateFunction allocate,
                                              const char* fileTypeName, const char* fileSubTypeName) noexcept
{
    if (!name) return KrzClassInfo();
    // A second registration of a name hands back the record that lookups find.
    KrzClassInfo present = FindClass(name);
    if (!present.IsNull()) return present;
    KrzClassInfo record(name, parent, allocate, fileTypeName, fileSubTypeName);
    if (record.IsNull()) return record;
    auto inserted = KrzGetSdkGlobals().classMap.Insert(record);
    if (!inserted.node) {
        record.Destroy();
        return KrzClassInfo();
    }
    if (fileTypeName && *fileTypeName) InsertFileType(record);
    return record;
}

bool KrzManager::RegisterClassRecord(const KrzClassInfo& classId) noexcept
{
    if (classId.IsNull()) return false;
    KrzGetSdkGlobals().classMap.Insert(classId);
    return true;
}

KrzClassInfo KrzManager::SetClassAllocator(const KrzClassInfo& classId, KrzAllocateFunction allocate) noexcept
{
    KrzClassInfo id = classId;
    id.SetAllocator(allocate);
    return id;
}

void KrzManager::UnregisterClass(const KrzClassInfo& classId) noexcept
{
    if (classId.IsNull()) return;
    FlushDeferredRemovals();

    // Documents of the class die too, or their records would outlive the class record. The lists
    // are walked by slot, as they stood: an object destroyed on the way (an owned source) leaves an
    // empty slot behind instead of closing the gap, and one created on the way is not visited.
    const bool tearingDown = mTearingDown;
    mTearingDown = true;
    for (int which = 0; which < 2; ++which) {
        KrzArray<KrzObject*>& list = ListOf(which);
        const int count = list.GetCount();
        for (int slot = 0; slot < count; ++slot) {
            KrzObject* object = list[slot];
            if (object && object->IsA(classId)) object->Destroy(false);
        }
    }
    mTearingDown = tearingDown;
    if (!tearingDown) {
        CompactList(0);
        CompactList(1);
    }

    KrzClassNameMap& classMap = KrzGetSdkGlobals().classMap;
    KrzClassNameMap::Node* node = classMap.Find(classId.GetName());
    if (node && node->element == classId) classMap.RemoveNode(node);
    // Every live manager forgets the record, but only where the entry really holds it.
    for (KrzManager* manager : KrzGetSdkGlobals().managers) {
        if (!manager->mRegistry) continue;
        KrzFileTypeClassMap& map = manager->mRegistry->fileTypeMap;
        KrzFileTypeClassMap::Node* entry = map.Find(classId);
        if (entry && entry->element == classId) map.RemoveNode(entry);
    }
    for (const KrzBuiltInClass& row : KrzGetBuiltInClasses()) {
        if (*row.id == classId) *row.id = KrzClassInfo();
    }
    KrzClassInfo record = classId;
    record.Destroy();
}

int KrzManager::GetClassCount() noexcept
{
    return KrzGetSdkGlobals().classMap.GetCount();
}

KrzClassInfo KrzManager::GetNextClass(const KrzClassInfo& classId) noexcept
{
    KrzClassNameMap& classMap = KrzGetSdkGlobals().classMap;
    if (classId.IsNull()) {
        KrzClassNameMap::Node* first = classMap.GetFirst();
        return first ? first->element : KrzClassInfo();
    }
    KrzClassNameMap::Node* node = classMap.Find(classId.GetName());
    if (!node || node->element != classId) return KrzClassInfo();
    KrzClassNameMap::Node* next = KrzClassNameMap::GetNext(node);
    return next ? next->element : KrzClassInfo();
}

} // namespace krzsdk
