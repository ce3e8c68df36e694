#include "objects/KrzObjectNameRecord.h"

#include <cstring>
#include <new>

#include "foundation/KrzMemory.h"

namespace krzsdk {

namespace {

KrzString* NewPart(const char* bytes, std::size_t length)
{
    void* memory = KrzMalloc(sizeof(KrzString));
    if (memory == nullptr) return nullptr;
    auto* part = ::new (memory) KrzString(bytes, length);
    if (part->Length() != length) {  // the text could not be allocated
        part->~KrzString();
        KrzFree(memory);
        return nullptr;
    }
    return part;
}

} // namespace

KrzObjectNameRecord::KrzObjectNameRecord(const char* text) noexcept : mInitialName(text), mName(text) {}

void KrzObjectNameRecord::SetInitialName(const char* text) noexcept
{
    mInitialName = text;
    mName = text;
}

bool KrzObjectNameRecord::SplitNameSpacePrefix(char separator, KrzArray<KrzString*>& parts) const noexcept
{
    parts.RemoveRange(0, parts.GetCount());
    const char* prefix = mNameSpacePrefix.Text();
    std::size_t end = std::strlen(prefix);
    if (end == 0) return true;

    for (;;) {
        std::size_t start = end;
        while (start > 0 && prefix[start - 1] != separator) --start;
        KrzString* part = NewPart(prefix + start, end - start);
        if (part == nullptr || parts.Add(part) < 0) {
            if (part != nullptr) {
                part->~KrzString();
                KrzFree(part);
            }
            ReleaseSplitParts(parts);
            return false;
        }
        if (start == 0) return true;
        end = start - 1;  // the part before the separator
    }
}

void KrzObjectNameRecord::ReleaseSplitParts(KrzArray<KrzString*>& parts) noexcept
{
    for (KrzString* part : parts) {
        if (part == nullptr) continue;
        part->~KrzString();
        KrzFree(part);
    }
    parts.Free();
}

} // namespace krzsdk
