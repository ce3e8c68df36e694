// Allocation hooks and wrappers of the scene SDK. Every block the SDK allocates or releases goes
// through KrzMalloc / KrzCalloc / KrzRealloc / KrzFree, which call the installed hook or, when the
// slot is null, the runtime library. Failure is a null result, never an exception.
#pragma once

#include <cstddef>

namespace krzsdk {

using KrzMallocHookFn = void* (*)(std::size_t size);
using KrzCallocHookFn = void* (*)(std::size_t count, std::size_t size);
using KrzReallocHookFn = void* (*)(void* pointer, std::size_t size);
using KrzFreeHookFn = void (*)(void* pointer);

// Hook slots: process-wide, unlocked, read anew on every call. Installing hooks is a start-up step
// of the embedding application; null restores the runtime library's function.
void KrzSetMallocHook(KrzMallocHookFn fn) noexcept;
void KrzSetCallocHook(KrzCallocHookFn fn) noexcept;
void KrzSetReallocHook(KrzReallocHookFn fn) noexcept;
void KrzSetFreeHook(KrzFreeHookFn fn) noexcept;

KrzMallocHookFn KrzGetMallocHook() noexcept;
KrzCallocHookFn KrzGetCallocHook() noexcept;
KrzReallocHookFn KrzGetReallocHook() noexcept;
KrzFreeHookFn KrzGetFreeHook() noexcept;

// Addresses of the runtime library's malloc, calloc, realloc and free.
KrzMallocHookFn KrzDefaultMalloc() noexcept;
KrzCallocHookFn KrzDefaultCalloc() noexcept;
KrzReallocHookFn KrzDefaultRealloc() noexcept;
KrzFreeHookFn KrzDefaultFree() noexcept;

// A ready-made hook set that reaches the runtime library directly, never consulting the slots.
void* KrzRuntimeMalloc(std::size_t size);
void* KrzRuntimeCalloc(std::size_t count, std::size_t size);
void* KrzRuntimeRealloc(void* pointer, std::size_t size);
void KrzRuntimeFree(void* pointer);

// The allocation entry points of the whole SDK. KrzRealloc returns the hook's result unchanged: a
// null pointer asks for a fresh block, and the old block stays valid when null is returned.
void* KrzMalloc(std::size_t size) noexcept;
void* KrzCalloc(std::size_t count, std::size_t size) noexcept;
void* KrzRealloc(void* pointer, std::size_t size) noexcept;
void KrzFree(void* pointer) noexcept;
void KrzFreeIfSet(void* pointer) noexcept;

// Failed allocation requests of the calling thread (a request for zero bytes never counts). A read
// or write takes a mark at its start and asks at its end whether memory ran short anywhere inside,
// even where a failure was absorbed on the way and only some data went missing.
struct KrzAllocationMark {
    const void* thread;
    unsigned long long failures;
};
KrzAllocationMark KrzMarkAllocationFailures() noexcept;
// True when an allocation request of this thread failed after the mark was taken; false on a
// thread other than the one that took it.
bool KrzAllocationFailedSince(const KrzAllocationMark& mark) noexcept;

// Copies of a NUL-terminated text in a block from KrzMalloc (release with KrzFree); null for a null
// text or when the allocation fails.
char* KrzStrDup(const char* text) noexcept;
char16_t* KrzWideStrDup(const char16_t* text) noexcept;

// Owns one block from KrzMalloc; Release() or the end of its life frees it through KrzFree and
// nulls the pointer. Guards temporary buffers on every return path.
class KrzBufferHolder {
public:
    KrzBufferHolder() noexcept = default;
    explicit KrzBufferHolder(void* block) noexcept : mBlock(block) {}
    ~KrzBufferHolder() { Release(); }

    KrzBufferHolder(const KrzBufferHolder&) = delete;
    KrzBufferHolder& operator=(const KrzBufferHolder&) = delete;

    void* Get() const noexcept { return mBlock; }
    template <typename T>
    T* As() const noexcept { return static_cast<T*>(mBlock); }

    // Frees the held block and takes ownership of `block`.
    void Reset(void* block) noexcept
    {
        if (block == mBlock) return;
        Release();
        mBlock = block;
    }

    void Release() noexcept
    {
        KrzFreeIfSet(mBlock);
        mBlock = nullptr;
    }

private:
    void* mBlock = nullptr;
};

} // namespace krzsdk
