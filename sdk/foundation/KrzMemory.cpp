/*
 * Sends each heap request to the installed hook, or to the C runtime when the slot is null, and
 * counts per thread the requests that came back null. The malloc, calloc and realloc wrappers pass
 * their result through one counting helper; a caller takes a mark before a piece of work and
 * compares it with the counter afterwards. The KrzRuntime functions bypass both the slots and the
 * counter.
 */
#include "foundation/KrzMemory.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace krzsdk {

namespace {
KrzMallocHookFn gMallocHook = nullptr;
KrzCallocHookFn gCallocHook = nullptr;
KrzReallocHookFn gReallocHook = nullptr;
KrzFreeHookFn gFreeHook = nullptr;

// The address of this counter differs between live threads, so a mark also uses it as the thread's
// identity.
thread_local unsigned long long tFailedRequests = 0;

// requested is false for zero-byte requests, where null is a legitimate answer and must not count
// as a failure.
inline void* Counted(void* block, bool requested) noexcept
{
    if (block == nullptr && requested) ++tFailedRequests;
    return block;
}
} // namespace

KrzAllocationMark KrzMarkAllocationFailures() noexcept
{
    return KrzAllocationMark{&tFailedRequests, tFailedRequests};
}

bool KrzAllocationFailedSince(const KrzAllocationMark& mark) noexcept
{
    return mark.thread == &tFailedRequests && tFailedRequests != mark.failures;
}

void KrzSetMallocHook(KrzMallocHookFn fn) noexcept { gMallocHook = fn; }
void KrzSetCallocHook(KrzCallocHookFn fn) noexcept { gCallocHook = fn; }
void KrzSetReallocHook(KrzReallocHookFn fn) noexcept { gReallocHook = fn; }
void KrzSetFreeHook(KrzFreeHookFn fn) noexcept { gFreeHook = fn; }

KrzMallocHookFn KrzGetMallocHook() noexcept { return gMallocHook; }
KrzCallocHookFn KrzGetCallocHook() noexcept { return gCallocHook; }
KrzReallocHookFn KrzGetReallocHook() noexcept { return gReallocHook; }
KrzFreeHookFn KrzGetFreeHook() noexcept { return gFreeHook; }

KrzMallocHookFn KrzDefaultMalloc() noexcept { return &std::malloc; }
KrzCallocHookFn KrzDefaultCalloc() noexcept { return &std::calloc; }
KrzReallocHookFn KrzDefaultRealloc() noexcept { return &std::realloc; }
KrzFreeHookFn KrzDefaultFree() noexcept { return &std::free; }

void* KrzRuntimeMalloc(std::size_t size) { return std::malloc(size); }
void* KrzRuntimeCalloc(std::size_t count, std::size_t size) { return std::calloc(count, size); }
void* KrzRuntimeRealloc(void* pointer, std::size_t size) { return std::realloc(pointer, size); }
void KrzRuntimeFree(void* pointer) { std::free(pointer); }

void* KrzMalloc(std::size_t size) noexcept
{
    // One read of the slot into a local makes the null test and the call use the same pointer.
    const KrzMallocHookFn hook = gMallocHook;
    return Counted(hook ? hook(size) : std::malloc(size), size != 0);
}

void* KrzCalloc(std::size_t count, std::size_t size) noexcept
{
    const KrzCallocHookFn hook = gCallocHook;
    return Counted(hook ? hook(count, size) : std::calloc(count, size), count != 0 && size != 0);
}

void* KrzRealloc(void* pointer, std::size_t size) noexcept
{
    const KrzReallocHookFn hook = gReallocHook;
    // With size 0 a null result may mean that the block was freed, so it is not counted.
    return Counted(hook ? hook(pointer, size) : std::realloc(pointer, size), size != 0);
}

void KrzFree(void* pointer) noexcept
{
    const KrzFreeHookFn hook = gFreeHook;
    if (hook)
        hook(pointer);
    else
        std::free(pointer);
}

void KrzFreeIfSet(void* pointer) noexcept
{
    if (pointer) KrzFree(pointer);
}

char* KrzStrDup(const char* text) noexcept
{
    if (!text) return nullptr;
    const std::size_t bytes = std::strlen(text) + 1;
    char* copy = static_cast<char*>(KrzMalloc(bytes));
    if (copy) std::memcpy(copy, text, bytes);
    return copy;
}

char16_t* KrzWideStrDup(const char16_t* text) noexcept
{
    if (!text) return nullptr;
    // The length is in code units, not bytes: two units of text need 3 units, or 6 bytes, with the
    // terminator.
    const std::size_t units = std::char_traits<char16_t>::length(text) + 1;
    char16_t* copy = static_cast<char16_t*>(KrzMalloc(units * sizeof(char16_t)));
    if (copy) std::memcpy(copy, text, units * sizeof(char16_t));
    return copy;
}

} // namespace krzsdk
