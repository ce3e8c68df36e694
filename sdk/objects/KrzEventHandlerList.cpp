#include "objects/KrzEventHandlerList.h"

#include "foundation/KrzMemory.h"

#include <new>

namespace krzsdk {

namespace detail {

// One running emission. It keeps the next node to visit; unlinking that node moves the cursor on,
// so handlers may change the list while it is being walked.
struct KrzEventEmission {
    KrzEventListNode* next;
    std::uint64_t lastSerial;   // nodes attached later are not part of this emission
    KrzEventEmission* outer;    // emissions nest when a handler emits to the same list
};

// The circular list's anchor: the head node links to the first and last handler nodes.
struct KrzEventListHead {
    KrzEventListNode anchor;
    KrzEventEmission* emissions = nullptr;
    std::uint64_t nextSerial = 1;
    bool released = false;  // the list let go of the head while an emission still walked it
};

} // namespace detail

using detail::KrzEventEmission;
using detail::KrzEventListHead;
using detail::KrzEventListNode;

namespace {

void UnlinkNode(KrzEventListNode& node) noexcept
{
    KrzEventListHead* head = node.head;
    if (head == nullptr) return;
    for (KrzEventEmission* emission = head->emissions; emission; emission = emission->outer) {
        if (emission->next == &node) emission->next = node.next;
    }
    node.previous->next = node.next;
    node.next->previous = node.previous;
    node.next = node.previous = nullptr;
    node.head = nullptr;
}

void DestroyHandler(KrzEventCallback* handler) noexcept
{
    // The handler's class may have other bases before this interface: free the whole object.
    void* memory = dynamic_cast<void*>(handler);
    handler->~KrzEventCallback();
    KrzFree(memory);
}

} // namespace

KrzEventCallback::~KrzEventCallback() { UnlinkNode(mNode); }

bool KrzEventHandlerList::AddHandler(KrzEventCallback* handler) noexcept
{
    if (handler == nullptr || handler->IsAttached()) return false;
    if (mHead == nullptr) {
        void* memory = KrzMalloc(sizeof(KrzEventListHead));
        if (memory == nullptr) return false;
        mHead = ::new (memory) KrzEventListHead();
        mHead->anchor.next = mHead->anchor.previous = &mHead->anchor;
    }
    KrzEventListNode& node = handler->mNode;
    KrzEventListNode& anchor = mHead->anchor;
    node.owner = handler;
    node.head = mHead;
    node.serial = mHead->nextSerial++;
    node.next = &anchor;
    node.previous = anchor.previous;
    anchor.previous->next = &node;
    anchor.previous = &node;
    return true;
}

void KrzEventHandlerList::RemoveHandler(KrzEventCallback* handler) noexcept
{
    if (mHead == nullptr || handler == nullptr) return;
    // A handler's node names the list it is in, so membership needs no walk.
    if (handler->mNode.head == mHead) DestroyHandler(handler);
}

void KrzEventHandlerList::Emit(const KrzEventBase& event) noexcept
{
    if (mHead == nullptr) return;
    KrzEventListHead* head = mHead;
    const std::int32_t type = event.GetTypeId();
    KrzEventEmission emission{head->anchor.next, head->nextSerial - 1, head->emissions};
    head->emissions = &emission;
    // The head stays alive while emissions run (Clear keeps it), so the anchor is a safe end mark.
    while (emission.next != &head->anchor) {
        KrzEventListNode* node = emission.next;
        emission.next = node->next;
        if (node->serial > emission.lastSerial) break;  // attached during this emission
        KrzEventCallback* handler = node->owner;
        if (handler->HandledEventType() == type) handler->HandleEvent(event);
    }
    // Nothing of `this` is touched after the walk: a handler may have destroyed the list's owner.
    head->emissions = emission.outer;
    if (head->emissions == nullptr && head->released) KrzFree(head);
}

void KrzEventHandlerList::ReleaseHead() noexcept
{
    KrzEventListHead* head = mHead;
    while (head->anchor.next != &head->anchor) DestroyHandler(head->anchor.next->owner);
    mHead = nullptr;
    // A running emission still ends its walk at this head; it frees the head when it is done.
    if (head->emissions == nullptr) KrzFree(head);
    else head->released = true;
}

bool KrzEventHandlerList::IsEmpty() const noexcept
{
    return mHead == nullptr || mHead->anchor.next == &mHead->anchor;
}

} // namespace krzsdk
