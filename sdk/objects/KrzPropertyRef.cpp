// Raw property handle: every operation forwards to the table with the handle's id.
#include "objects/KrzPropertyRef.h"

#include "objects/KrzPropertyTable.h"

namespace krzsdk {

// Turns a handle, a table pointer plus an id, into calls on that table, and holds no property data
// of its own. Each method tests the pointer first, so a handle without a table is harmless to use:
// text comes back empty, lookups give an empty handle and setters do nothing or answer false.
// Navigation wraps the id the table answers in a new handle on the same table. Methods that write
// are const because they change the table and not the handle; Destroy is the exception, as it also
// empties the handle.
const char* KrzPropertyRef::GetName() const noexcept { return mTable ? mTable->GetName(mId) : ""; }
const char* KrzPropertyRef::GetLabel() const noexcept { return mTable ? mTable->GetLabel(mId) : ""; }
void KrzPropertyRef::SetLabel(const char* text) const noexcept
{
    if (mTable) mTable->SetLabel(mId, text);
}
KrzTypeCode KrzPropertyRef::GetType() const noexcept { return mTable ? mTable->GetType(mId) : KrzTypeCode::None; }
KrzPropertyRef KrzPropertyRef::GetDataType() const noexcept
{
    if (!mTable) return KrzPropertyRef();
    KrzPropertyTable* dataType = mTable->GetDataTypeTable(mId);
    // A data type is a table of its own, so its handle points at id 0, the root entry of that
    // table.
    return dataType ? KrzPropertyRef(dataType, 0) : KrzPropertyRef();
}

std::uint32_t KrzPropertyRef::GetFlags() const noexcept { return mTable ? mTable->GetEffectiveFlags(mId) : 0; }
bool KrzPropertyRef::GetFlagInheritance(std::uint32_t mask, bool deep) const noexcept
{
    // With no table the answer is true, unlike the other yes-or-no queries here, which answer
    // false.
    return mTable ? mTable->GetFlagInheritance(mId, mask, deep) : true;
}
bool KrzPropertyRef::SetFlag(std::uint32_t mask, bool on) const noexcept
{
    return mTable && mTable->SetFlag(mId, mask, on, true);
}
void KrzPropertyRef::SetFlagInheritance(std::uint32_t mask, int mode) const noexcept
{
    if (mTable) mTable->SetFlagInheritance(mId, mask, mode);
}

// The no-table answer is -1 because 0 would look like the index of a first text.
int KrzPropertyRef::AddEnumValue(const char* text) const noexcept { return mTable ? mTable->AddEnumValue(mId, text) : -1; }
void KrzPropertyRef::InsertEnumValue(int index, const char* text) const noexcept
{
    if (mTable) mTable->InsertEnumValue(mId, index, text);
}
void KrzPropertyRef::SetEnumValue(int index, const char* text) const noexcept
{
    if (mTable) mTable->SetEnumValue(mId, index, text);
}
int KrzPropertyRef::GetEnumCount() const noexcept { return mTable ? mTable->GetEnumCount(mId) : 0; }
const char* KrzPropertyRef::GetEnumValue(int index) const noexcept
{
    return mTable ? mTable->GetEnumValue(mId, index) : "";
}

void KrzPropertyRef::BeginNameIndex() const noexcept
{
    if (mTable) mTable->BeginNameIndex();
}
void KrzPropertyRef::EndNameIndex() const noexcept
{
    if (mTable) mTable->EndNameIndex();
}
bool KrzPropertyRef::ReserveProperties(int count) const noexcept
{
    return mTable != nullptr && mTable->Reserve(count);
}

bool KrzPropertyRef::IsChildOf(const KrzPropertyRef& other) const noexcept
{
    // Ids only have meaning within one table, so the tables must match before ids are compared.
    // HoldsId comes before the parent lookup, so a handle whose entry is gone answers false.
    return mTable && mTable == other.mTable && mTable->HoldsId(mId) && mTable->GetParentId(mId) == other.mId;
}
bool KrzPropertyRef::IsDescendantOf(const KrzPropertyRef& other) const noexcept
{
    // A property does not count as its own descendant, so equal ids end the test here.
    if (!mTable || mTable != other.mTable || !mTable->HoldsId(mId) || mId == other.mId) return false;
    // Climbs parent by parent until -1, which marks the top. If 7 lies under 3 and 3 under 0,
    // asking about 0 tests 3, then 0, and answers true; asking about 5 runs out at -1 and answers
    // false.
    for (std::int32_t parent = mTable->GetParentId(mId); parent != -1; parent = mTable->GetParentId(parent)) {
        if (parent == other.mId) return true;
    }
    return false;
}
KrzPropertyRef KrzPropertyRef::CreateChild(const char* name, const KrzPropertyRef& dataType) const noexcept
{
    if (!mTable) return KrzPropertyRef();
    // Only the data type's table is passed on, not the id in that handle.
    const std::int32_t id = mTable->CreateProperty(mId, name, dataType.GetTable());
    return KrzPropertyRef(mTable, id);
}
KrzPropertyRef KrzPropertyRef::GetParent() const noexcept
{
    // The parent id is not tested here: for a top entry the new handle is built from this table
    // and -1, not as the empty handle given when there is no table.
    return mTable ? KrzPropertyRef(mTable, mTable->GetParentId(mId)) : KrzPropertyRef();
}
KrzPropertyRef KrzPropertyRef::GetChild() const noexcept
{
    return mTable ? KrzPropertyRef(mTable, mTable->GetFirstChild(mId)) : KrzPropertyRef();
}
KrzPropertyRef KrzPropertyRef::GetSibling() const noexcept
{
    return mTable ? KrzPropertyRef(mTable, mTable->GetNextSibling(mId)) : KrzPropertyRef();
}
KrzPropertyRef KrzPropertyRef::GetNextDescendant() const noexcept
{
    return mTable ? KrzPropertyRef(mTable, mTable->GetNextDescendant(mId)) : KrzPropertyRef();
}
KrzPropertyRef KrzPropertyRef::GetNextDescendantAfter(const KrzPropertyRef& after) const noexcept
{
    // Only the id of `after` is used and its table is not compared, so it must be a handle on this
    // same table.
    return mTable ? KrzPropertyRef(mTable, mTable->GetNextDescendantAfter(mId, after.mId)) : KrzPropertyRef();
}
KrzPropertyRef KrzPropertyRef::Find(const char* name, const KrzPropertyRef* dataType, bool caseSensitive) const noexcept
{
    if (!mTable) return KrzPropertyRef();
    // A null data type, or a handle that has no table, reaches the search as a null type.
    return KrzPropertyRef(mTable, mTable->FindChild(mId, name, dataType ? dataType->mTable : nullptr, caseSensitive));
}
KrzPropertyRef KrzPropertyRef::FindPath(const char* path, const char* separators, const KrzPropertyRef* dataType,
                                        bool caseSensitive) const noexcept
{
    if (!mTable) return KrzPropertyRef();
    return KrzPropertyRef(mTable, mTable->FindPath(mId, path, dataType ? dataType->mTable : nullptr, caseSensitive,
                                                   separators));
}

bool KrzPropertyRef::HasLimit(int slot) const noexcept { return mTable && mTable->HasLimit(mId, slot); }
bool KrzPropertyRef::GetLimit(int slot, void* value, KrzTypeCode typeCode) const noexcept
{
    return mTable && mTable->GetLimit(mId, slot, value, typeCode);
}
bool KrzPropertyRef::SetLimit(int slot, const void* value, KrzTypeCode typeCode) const noexcept
{
    return mTable && mTable->SetLimit(mId, slot, value, typeCode);
}

int KrzPropertyRef::GetValueInheritance(bool deep) const noexcept
{
    return mTable ? mTable->GetValueInheritance(mId, deep) : 0;
}
bool KrzPropertyRef::GetValue(void* value, KrzTypeCode typeCode) const noexcept
{
    // The value pointer is untyped, so typeCode has to describe the memory the caller passes.
    return mTable && mTable->GetValue(mId, value, typeCode);
}
bool KrzPropertyRef::GetDeepestValue(void* value, KrzTypeCode typeCode) const noexcept
{
    return mTable && mTable->GetDeepestValue(mId, value, typeCode);
}
bool KrzPropertyRef::SetValue(const void* value, KrzTypeCode typeCode, bool templateCheck) const noexcept
{
    return mTable && mTable->SetValue(mId, value, typeCode, templateCheck);
}

void KrzPropertyRef::SetOwner(KrzObject* owner) const noexcept
{
    // The owner belongs to the whole table: setting it through one property's handle changes what
    // GetOwner answers for the others.
    if (mTable) mTable->SetOwner(owner);
}
KrzObject* KrzPropertyRef::GetOwner() const noexcept { return mTable ? mTable->GetOwner() : nullptr; }
// Pushing concerns the whole table, so it is accepted only through the root handle, id 0.
bool KrzPropertyRef::PushToTemplate() const noexcept { return mTable && mId == 0 && mTable->PushToTemplate(); }
bool KrzPropertyRef::HasReferencedTable() const noexcept
{
    return mTable && mTable->GetTemplate() && mTable->GetTemplate()->GetOwner();
}
KrzObject* KrzPropertyRef::GetReferencedOwner() const noexcept
{
    // Gives a non-null owner in the same cases where HasReferencedTable answers true; a template
    // without an owner counts as no reference.
    return (mTable && mTable->GetTemplate()) ? mTable->GetTemplate()->GetOwner() : nullptr;
}
bool KrzPropertyRef::IsReferenced() const noexcept { return mTable && mTable->GetInstanceCount() > 0; }
int KrzPropertyRef::GetInstanceCount() const noexcept { return mTable ? mTable->GetInstanceCount() : 0; }

bool KrzPropertyRef::Destroy() noexcept
{
    bool removed = false;
    if (mTable) {
        // Id 0 stands for the whole table, so destroying the root ends the table with all its
        // properties, and other handles on it must not be used afterwards. Another id removes just
        // that property through the table, which reports whether it did.
        if (mId == 0) {
            KrzPropertyTable::Destroy(mTable);
            removed = true;
        } else {
            removed = mTable->RemoveProperty(mId);
        }
    }
    // The handle is emptied even when the removal was refused, so a caller who wants to retry
    // needs another handle to the property.
    mTable = nullptr;
    mId = -1;
    return removed;
}

} // namespace krzsdk
