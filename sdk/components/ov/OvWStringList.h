// A growable list of OvWString values (directory listings, path parts). Each entry is a heap string
// of its own (KrzMalloc); the list frees them with itself. Nothing throws: an entry that cannot be
// allocated is not added and Append answers false.
#pragma once

#include "components/ov/OvString.h"
#include "foundation/KrzArray.h"

namespace krzsdk {

class OvWStringList {
public:
    OvWStringList() noexcept = default;
    ~OvWStringList() { Clear(); }
    OvWStringList(const OvWStringList&) = delete;
    OvWStringList& operator=(const OvWStringList&) = delete;
    OvWStringList(OvWStringList&& other) noexcept : mItems(static_cast<KrzArray<OvWString*>&&>(other.mItems)) {}

    bool Append(const OvWString& value) noexcept;
    int Count() const noexcept { return mItems.GetCount(); }
    // The entry at `index`; an empty string outside [0, Count()).
    const OvWString& At(int index) const noexcept;
    void Clear() noexcept;

private:
    KrzArray<OvWString*> mItems;
};

} // namespace krzsdk
