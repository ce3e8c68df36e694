// Construction and destruction of objects of the record layer in blocks from the SDK allocation
// hooks. KrzIONew returns null when the allocation fails; KrzIODelete accepts null.
#pragma once

#include "foundation/KrzMemory.h"

#include <new>
#include <utility>

namespace krzsdk::detail {

template <typename T, typename... Args>
T* KrzIONew(Args&&... args) noexcept
{
    void* block = KrzMalloc(sizeof(T));
    if (block == nullptr) return nullptr;
    return new (block) T(std::forward<Args>(args)...);
}

// Destroys through the (possibly virtual) destructor, then frees the block. Only for objects made
// by KrzIONew whose most derived type starts at the same address (single inheritance).
template <typename T>
void KrzIODelete(T* object) noexcept
{
    if (object == nullptr) return;
    object->~T();
    KrzFree(object);
}

} // namespace krzsdk::detail
