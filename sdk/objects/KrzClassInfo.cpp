// Class records.
#include "objects/KrzClassInfo.h"

#include "foundation/KrzMemory.h"
#include "objects/KrzManager.h"
#include "objects/detail/KrzDeclarationTrace.h"

#include <new>

namespace krzsdk {

// Builds, reads and frees the records that class handles point to. A record links to its parent's
// record without owning it, so a parent must outlive its children; the look-ups of file type and
// prefix climb that link. A setter changes the shared record, so each copy of the handle sees the
// new value.
KrzClassInfo::KrzClassInfo(const char* name, const KrzClassInfo& parent, KrzAllocateFunction allocate,
                           const char* fileTypeName, const char* fileSubTypeName) noexcept
{
    void* memory = KrzMalloc(sizeof(KrzClassRecord));
    if (!memory) return;
    mRecord = new (memory) KrzClassRecord{KrzString(name), parent.mRecord, allocate, KrzString(fileTypeName),
                                          KrzString(fileSubTypeName), KrzString(), KrzPropertyRef(), 0, nullptr};
}

// Take the class out of the name map first, or the call does nothing. A record refused as a
// duplicate name is still freed, as the look-up finds the other record. Only this handle is
// cleared; other copies dangle.
void KrzClassInfo::Destroy() noexcept
{
    if (!mRecord) return;
    // A record the class registry holds goes only when the registry lets it go.
    if (KrzManager::FindClass(mRecord->name.Text()) == *this) return;
    detail::KrzFreeDeclarationTrace(*mRecord);
    // Placement new built the record in KrzMalloc memory, so destruction and release are separate
    // steps.
    mRecord->~KrzClassRecord();
    KrzFree(mRecord);
    mRecord = nullptr;
}

const char* KrzClassInfo::GetName() const noexcept
{
    return mRecord ? mRecord->name.Text() : "";
}

KrzClassInfo KrzClassInfo::GetParent() const noexcept
{
    return KrzClassInfo(mRecord ? mRecord->parent : nullptr);
}

bool KrzClassInfo::SetAllocator(KrzAllocateFunction allocate) noexcept
{
    if (!mRecord) return false;
    mRecord->allocate = allocate;
    return true;
}

const char* KrzClassInfo::GetFileTypeName(bool inherit) const noexcept
{
    if (!mRecord) return "";
    const KrzClassRecord* record = mRecord;
    // The nearest non-empty name wins: with "" here and "A" in the parent, the result is "A", or
    // "" without `inherit`.
    if (inherit) {
        while (record->fileTypeName.IsEmpty() && record->parent) record = record->parent;
    }
    return record->fileTypeName.Text();
}

const char* KrzClassInfo::GetFileSubTypeName() const noexcept
{
    return mRecord ? mRecord->fileSubTypeName.Text() : "";
}

// The file-type maps are ordered by this text and are not re-sorted here, so set it before the
// class is inserted.
bool KrzClassInfo::SetFileTypeName(const char* text) noexcept
{
    if (!mRecord) return false;
    mRecord->fileTypeName = text;
    return true;
}

bool KrzClassInfo::SetFileSubTypeName(const char* text) noexcept
{
    if (!mRecord) return false;
    mRecord->fileSubTypeName = text;
    return true;
}

const char* KrzClassInfo::GetObjectTypePrefix() const noexcept
{
    if (!mRecord) return "";
    const KrzClassRecord* record = mRecord;
    while (record->objectTypePrefix.IsEmpty() && record->parent) record = record->parent;
    return record->objectTypePrefix.Text();
}

void KrzClassInfo::SetObjectTypePrefix(const char* text) noexcept
{
    if (mRecord) mRecord->objectTypePrefix = text;
}

} // namespace krzsdk
