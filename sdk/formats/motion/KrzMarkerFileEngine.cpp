// Engine allocation and the marker name list.
#include "formats/motion/KrzMarkerFileEngine.h"

#include "foundation/KrzMemory.h"

#include <cstring>
#include <new>

namespace krzsdk {

// Being noexcept, a null from here makes the new-expression skip the constructor and yield null,
// which KrzOpenMarkerEngine tests for.
void* KrzMarkerFileEngine::operator new(std::size_t size) noexcept
{
    return KrzMalloc(size);
}

void KrzMarkerFileEngine::operator delete(void* block) noexcept
{
    KrzFree(block);
}

bool KrzMotionNameList::Add(const char* text, std::size_t length) noexcept
{
    // The given length is only an upper bound, so a zero-padded field ends at its first NUL:
    // "LFHD" in a field of 8 bytes gives 4.
    length = text != nullptr ? strnlen(text, length) : 0;
    void* block = KrzMalloc(sizeof(KrzString));
    if (block == nullptr) return false;
    KrzString* name = ::new (block) KrzString(text != nullptr ? text : "", length);
    // A copy that could not take its text is memory running out.
    if (name->Length() != length || mNames.Add(name) < 0) {
        name->~KrzString();
        KrzFree(block);
        return false;
    }
    return true;
}

bool KrzMotionNameList::Add(const char* text) noexcept
{
    return Add(text, text != nullptr ? std::strlen(text) : 0);
}

// The new text is built and measured before the stored name is touched, so a copy cut short
// returns false with the old name intact.
bool KrzMotionNameList::Set(std::int32_t index, const char* text) noexcept
{
    if (index < 0 || index >= mNames.GetCount()) return false;
    KrzString replacement(text != nullptr ? text : "");
    if (text != nullptr && replacement.Length() != std::strlen(text)) return false;
    *mNames[index] = replacement;
    return true;
}

void KrzMotionNameList::Clear() noexcept
{
    // Each name was constructed in place on a KrzMalloc block, so its destructor runs by hand
    // before KrzFree.
    for (KrzString* name : mNames) {
        name->~KrzString();
        KrzFree(name);
    }
    mNames.Free();
}

} // namespace krzsdk
