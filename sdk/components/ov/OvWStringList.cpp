/*
 * Keeps strings as individually allocated copies behind owning pointers, which Clear deletes.
 */
#include "components/ov/OvWStringList.h"

namespace krzsdk {

bool OvWStringList::Append(const OvWString& value) noexcept
{
    void* block = KrzMalloc(sizeof(OvWString));
    if (!block) return false;
    auto* copy = new (block) OvWString(value);
    // A copy of differing length is incomplete, so it is deleted, not listed.
    if (copy->Length() != value.Length() || mItems.Add(copy) < 0) {
        OvStringDelete(copy);
        return false;
    }
    return true;
}

const OvWString& OvWStringList::At(int index) const noexcept
{
    // Static, so the returned reference outlives the call.
    static const OvWString empty;
    if (index < 0 || index >= mItems.GetCount()) return empty;
    return *mItems[index];
}

void OvWStringList::Clear() noexcept
{
    for (OvWString* item : mItems) OvStringDelete(item);
    // The destructor runs Clear again, so no deleted pointer may remain.
    mItems.Free();
}

} // namespace krzsdk
