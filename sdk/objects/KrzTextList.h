// KrzTextList: an ordered list of texts, each with an untyped user pointer (not owned). The list
// owns its items (allocated with KrzMalloc) and their texts; it converts to and from one text with
// "~" between the entries. KrzTextListDerived is the kind the object model creates. No operation throws.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/KrzString.h"

namespace krzsdk {

struct KrzTextListItem {
    KrzString text;
    void* pointer;
};

class KrzTextList {
public:
    KrzTextList() noexcept = default;
    // Copies add every item of the other at the end (through InsertAt); an item that cannot be
    // allocated is skipped.
    KrzTextList(const KrzTextList& other) noexcept;
    KrzTextList& operator=(const KrzTextList& other) noexcept;

    virtual ~KrzTextList();
    // False when the index is outside [0, count) or the text could not be copied.
    virtual bool SetTextAt(int index, const char* text) noexcept;
    // Creates an item (null text: the empty text) and inserts it before `index`, clipped to the
    // count. Returns the index used, or -1 for a negative index or a failed allocation.
    virtual int InsertAt(int index, const char* text, void* pointer) noexcept;
    // Unchecked: the index must be valid.
    virtual void RemoveAt(int index) noexcept;
    virtual void Clear() noexcept;
    // Appends the texts to `out` (not cleared first) with "~" between two texts.
    virtual void GetText(KrzString& out) const noexcept;
    // Clear, then one item per "~"-separated part, each with a null pointer; a trailing "~" adds no
    // empty item. Returns the index of the last item added, 0 when none was added.
    virtual int SetText(const char* text) noexcept;

    int Add(const char* text, void* pointer = nullptr) noexcept { return InsertAt(GetCount(), text, pointer); }
    // Room for at least n items in the item array; false when memory is short.
    bool Reserve(int n) noexcept { return n <= mItems.GetCapacity() || mItems.Reserve(n); }
    int GetCount() const noexcept { return mItems.GetCount(); }

    // Unchecked: the index must be valid.
    KrzTextListItem* GetItemAt(int index) const noexcept { return mItems.GetAt(index); }
    void* GetPointerAt(int index) const noexcept { return mItems.GetAt(index)->pointer; }
    void SetPointerAt(int index, void* pointer) noexcept { mItems.GetAt(index)->pointer = pointer; }
    void RemoveLast() noexcept { RemoveAt(GetCount() - 1); }

    // The item's text; null when the index is outside [0, count).
    const char* GetTextAt(int index) const noexcept;

    // Byte-wise equal text (null counts as the empty text); -1 or null when none.
    int FindText(const char* text) const noexcept;
    void* GetPointerByText(const char* text) const noexcept;
    int FindItem(const KrzTextListItem* item) const noexcept;
    int FindPointer(const void* pointer) const noexcept;
    bool RemoveByText(const char* text) noexcept;
    bool RemoveItem(KrzTextListItem* item) noexcept;

    // Item-array operations; once added the list owns the item (on -1 the caller still does).
    int AddItem(KrzTextListItem* item) noexcept { return mItems.Add(item); }
    int AddItemGrowByOne(KrzTextListItem* item) noexcept { return mItems.AddGrowByOne(item); }
    int AddItemIfAbsent(KrzTextListItem* item) noexcept { return mItems.AddIfAbsent(item); }
    int InsertItemAt(int index, KrzTextListItem* item) noexcept { return mItems.InsertAt(index, item); }

    // Sorts by text, ignoring ASCII case.
    void Sort() noexcept;
    // Binary search of a list sorted in the same order (byte-wise, or ignoring ASCII case): the
    // address of the matching item slot, or null.
    KrzTextListItem** FindSorted(const char* text) const noexcept;
    KrzTextListItem** FindSortedNoCase(const char* text) const noexcept;

    // An item in KrzMalloc memory, and its release; null when it cannot be allocated.
    static KrzTextListItem* CreateItem(const char* text, void* pointer) noexcept;
    static void DestroyItem(KrzTextListItem* item) noexcept;

protected:
    void FreeItems() noexcept;
    // For a list that keeps some items in memory of its own: it frees those itself.
    KrzArray<KrzTextListItem*>& ItemArray() noexcept { return mItems; }

private:
    KrzArray<KrzTextListItem*> mItems;
};

class KrzTextListDerived : public KrzTextList {
public:
    KrzTextListDerived() noexcept = default;
    KrzTextListDerived(const KrzTextListDerived& other) noexcept = default;
    KrzTextListDerived& operator=(const KrzTextListDerived& other) noexcept = default;
    ~KrzTextListDerived() override;
};

} // namespace krzsdk
