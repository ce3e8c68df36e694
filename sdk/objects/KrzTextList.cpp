/*
 * Each text lives in its own allocated item and the array holds only item addresses, so sorting or
 * shifting entries moves pointers, not texts. New texts enter through InsertAt, which has
 * CreateItem build the item; removal, single or whole, ends in DestroyItem. Lookups by text, item
 * or pointer scan from the front and answer the first match, while the binary searches depend on
 * the order the list is already in.
 */
#include "objects/KrzTextList.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/KrzMemory.h"
#include "foundation/KrzPortableText.h"

namespace krzsdk {

namespace {

const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

// The slot is the address of an array element that is itself a pointer, hence the double
// indirection.
const char* ItemText(const void* slot) { return (*static_cast<KrzTextListItem* const*>(slot))->text.Text(); }

int CompareItemsNoCase(const void* a, const void* b) { return KrzStrICmp(ItemText(a), ItemText(b)); }
// bsearch passes the key first and the slot second, so only the second argument goes through
// ItemText.
int CompareKeyToItem(const void* key, const void* slot) { return std::strcmp(static_cast<const char*>(key), ItemText(slot)); }
int CompareKeyToItemNoCase(const void* key, const void* slot) { return KrzStrICmp(static_cast<const char*>(key), ItemText(slot)); }

} // namespace

KrzTextListItem* KrzTextList::CreateItem(const char* text, void* pointer) noexcept
{
    text = OrEmpty(text);
    void* memory = KrzMalloc(sizeof(KrzTextListItem));
    if (memory == nullptr) return nullptr;
    auto* item = ::new (memory) KrzTextListItem{KrzString(text), pointer};
    if (item->text.IsEmpty() && text[0] != '\0') {  // the text copy could not be allocated
        DestroyItem(item);
        return nullptr;
    }
    return item;
}

void KrzTextList::DestroyItem(KrzTextListItem* item) noexcept
{
    if (item == nullptr) return;
    // The item was built by placement new, so its destructor must run explicitly before the memory
    // is returned; the user pointer is left alone.
    item->~KrzTextListItem();
    KrzFree(item);
}

KrzTextList::KrzTextList(const KrzTextList& other) noexcept
{
    for (int i = 0; i < other.GetCount(); ++i) {
        const KrzTextListItem* item = other.GetItemAt(i);
        // During construction this virtual call reaches this class's own InsertAt, not an override
        // in a derived class.
        InsertAt(GetCount(), item->text.Text(), item->pointer);
    }
}

KrzTextList& KrzTextList::operator=(const KrzTextList& other) noexcept
{
    if (this == &other) return *this;
    Clear();
    for (int i = 0; i < other.GetCount(); ++i) {
        const KrzTextListItem* item = other.GetItemAt(i);
        InsertAt(GetCount(), item->text.Text(), item->pointer);
    }
    return *this;
}

KrzTextList::~KrzTextList()
{
    FreeItems();
}

KrzTextListDerived::~KrzTextListDerived()
{
    // The base destructor calls FreeItems again afterwards and finds the array already emptied.
    FreeItems();
}

void KrzTextList::FreeItems() noexcept
{
    for (KrzTextListItem* item : mItems) DestroyItem(item);
    mItems.Free();
}

bool KrzTextList::SetTextAt(int index, const char* text) noexcept
{
    if (index < 0 || index >= GetCount()) return false;
    KrzString& target = mItems.GetAt(index)->text;
    target = text;
    // An empty result is a failure only when the source had characters; null or "" legitimately
    // empties the text.
    return !(target.IsEmpty() && text != nullptr && text[0] != '\0');
}

int KrzTextList::InsertAt(int index, const char* text, void* pointer) noexcept
{
    if (index < 0) return -1;
    KrzTextListItem* item = CreateItem(text, pointer);
    if (item == nullptr) return -1;
    const int used = mItems.InsertAt(index, item);
    // The item never entered the array, so nothing else would free it.
    if (used < 0) DestroyItem(item);
    return used;
}

void KrzTextList::RemoveAt(int index) noexcept
{
    DestroyItem(mItems.RemoveAt(index));
}

void KrzTextList::Clear() noexcept
{
    FreeItems();
}

void KrzTextList::GetText(KrzString& out) const noexcept
{
    for (int i = 0; i < GetCount(); ++i) {
        // The separator depends on position, not content: "a", "", "b" gives "a~~b". A text that
        // itself contains "~" comes back from SetText as several items.
        if (i > 0) out += '~';
        out += mItems.GetAt(i)->text;
    }
}

int KrzTextList::SetText(const char* text) noexcept
{
    Clear();
    if (text == nullptr || text[0] == '\0') return 0;
    KrzBufferHolder working(KrzStrDup(text));
    char* part = working.As<char>();
    if (part == nullptr) return 0;

    // The copy is cut in place, each "~" becoming the end of a part. "a~~b~" adds "a", "" and "b"
    // and returns 2; "~" alone adds one empty item and returns 0, the same answer as for no items,
    // so check GetCount to tell them apart.
    int lastAdded = 0;
    for (char* cursor = part; *cursor != '\0'; ++cursor) {
        if (*cursor != '~') continue;
        *cursor = '\0';
        const int index = Add(part, nullptr);
        if (index >= 0) lastAdded = index;
        part = cursor + 1;
    }
    if (*part != '\0') {
        const int index = Add(part, nullptr);
        if (index >= 0) lastAdded = index;
    }
    return lastAdded;
}

const char* KrzTextList::GetTextAt(int index) const noexcept
{
    if (index < 0 || index >= GetCount()) return nullptr;
    return mItems.GetAt(index)->text.Text();
}

int KrzTextList::FindText(const char* text) const noexcept
{
    text = OrEmpty(text);
    for (int i = 0; i < GetCount(); ++i) {
        if (std::strcmp(mItems.GetAt(i)->text.Text(), text) == 0) return i;
    }
    return -1;
}

void* KrzTextList::GetPointerByText(const char* text) const noexcept
{
    const int index = FindText(text);
    // Null can mean no match or a match whose stored pointer is null.
    return index >= 0 ? mItems.GetAt(index)->pointer : nullptr;
}

int KrzTextList::FindItem(const KrzTextListItem* item) const noexcept
{
    // Compares addresses, so another item with equal text does not match.
    return mItems.Find(const_cast<KrzTextListItem*>(item), 0);
}

int KrzTextList::FindPointer(const void* pointer) const noexcept
{
    for (int i = 0; i < GetCount(); ++i) {
        if (mItems.GetAt(i)->pointer == pointer) return i;
    }
    return -1;
}

bool KrzTextList::RemoveByText(const char* text) noexcept
{
    const int index = FindText(text);
    if (index < 0) return false;
    RemoveAt(index);
    return true;
}

bool KrzTextList::RemoveItem(KrzTextListItem* item) noexcept
{
    const int index = FindItem(item);
    if (index < 0) return false;
    RemoveAt(index);
    return true;
}

void KrzTextList::Sort() noexcept
{
    mItems.Sort(&CompareItemsNoCase);
}

KrzTextListItem** KrzTextList::FindSorted(const char* text) const noexcept
{
    if (GetCount() == 0) return nullptr;
    // Needs byte-wise order, which differs from Sort's when case is mixed: "B" precedes "a" here
    // but follows it there. Among equal texts, any one may be answered.
    return static_cast<KrzTextListItem**>(std::bsearch(OrEmpty(text), mItems.begin(), static_cast<std::size_t>(GetCount()),
                                                       sizeof(KrzTextListItem*), &CompareKeyToItem));
}

KrzTextListItem** KrzTextList::FindSortedNoCase(const char* text) const noexcept
{
    if (GetCount() == 0) return nullptr;
    // Suits the order Sort leaves; adding or changing texts afterwards can break it.
    return static_cast<KrzTextListItem**>(std::bsearch(OrEmpty(text), mItems.begin(), static_cast<std::size_t>(GetCount()),
                                                       sizeof(KrzTextListItem*), &CompareKeyToItemNoCase));
}

} // namespace krzsdk
