// KrzEventCallback (the interface of event handlers) and KrzEventHandlerList (the handlers of one
// object, called in attachment order for the events they handle). Handlers are allocated with
// KrzMalloc; the list destroys and frees them. Emission is safe against handlers that add or remove
// handlers (themselves included) or clear the list: each emission calls exactly the handlers that
// were attached when it began and are still attached when their turn comes.
#pragma once

#include "objects/KrzEvent.h"

#include <cstdint>

namespace krzsdk {

class KrzEventHandlerList;
class KrzEventCallback;

namespace detail {
struct KrzEventListHead;
struct KrzEventListNode {
    KrzEventListNode* next = nullptr;
    KrzEventListNode* previous = nullptr;
    KrzEventCallback* owner = nullptr;
    KrzEventListHead* head = nullptr;   // the list the node is in, null when unlinked
    std::uint64_t serial = 0;           // attachment order within the list
};
} // namespace detail

class KrzEventCallback {
public:
    virtual std::int32_t HandledEventType() const noexcept = 0;
    virtual void HandleEvent(const KrzEventBase& event) noexcept = 0;
    // Unlinks the handler from the list it is in; does not free its memory.
    virtual ~KrzEventCallback();

    bool IsAttached() const noexcept { return mNode.head != nullptr; }

private:
    friend class KrzEventHandlerList;
    detail::KrzEventListNode mNode;
};

// Creates a handler of class H with KrzMalloc (null when memory is short); hand it to AddHandler.
template <typename H, typename... Args>
H* KrzNewEventHandler(Args&&... args) noexcept;

class KrzEventHandlerList {
public:
    KrzEventHandlerList() noexcept = default;
    ~KrzEventHandlerList() { Clear(); }
    KrzEventHandlerList(const KrzEventHandlerList&) = delete;
    KrzEventHandlerList& operator=(const KrzEventHandlerList&) = delete;

    // Attaches the handler at the end; the list takes ownership. False (nothing attached, the
    // caller keeps the handler) for null, for a handler already in a list, or when the head cannot
    // be allocated.
    bool AddHandler(KrzEventCallback* handler) noexcept;
    // Destroys and frees the handler when it is in this list; anything else changes nothing.
    void RemoveHandler(KrzEventCallback* handler) noexcept;
    // Calls HandleEvent of every handler whose HandledEventType equals the event's type id.
    void Emit(const KrzEventBase& event) noexcept;
    // Destroys and frees every handler and releases the head. Every object ends its list this way,
    // most of them never having had a handler: inline, the work is out of line.
    void Clear() noexcept
    {
        if (mHead) ReleaseHead();
    }

    bool IsEmpty() const noexcept;
    bool HasHead() const noexcept { return mHead != nullptr; }

private:
    void ReleaseHead() noexcept;

    detail::KrzEventListHead* mHead = nullptr;
};

} // namespace krzsdk

#include <new>
#include <utility>
#include "foundation/KrzMemory.h"

namespace krzsdk {
template <typename H, typename... Args>
H* KrzNewEventHandler(Args&&... args) noexcept
{
    void* memory = KrzMalloc(sizeof(H));
    if (!memory) return nullptr;
    return ::new (memory) H(std::forward<Args>(args)...);
}
} // namespace krzsdk
