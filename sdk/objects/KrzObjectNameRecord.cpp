#include "objects/KrzObjectNameRecord.h"

#include <cstring>
#include <new>
#include <type_traits>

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

// Sharing sets the current name's text pointer directly: a KrzString is exactly that pointer, and a
// standard-layout object may be addressed as its first member.
static_assert(std::is_standard_layout_v<KrzString> && sizeof(KrzString) == sizeof(char*),
              "a KrzString is its text pointer");

KrzObjectNameRecord::KrzObjectNameRecord(const char* text) noexcept : mInitialName(text) { ShareInitialName(); }

KrzObjectNameRecord::KrzObjectNameRecord(const KrzObjectNameRecord& other) noexcept
    : mReservedText(other.mReservedText), mInitialName(other.mInitialName),
      mNameSpacePrefix(other.mNameSpacePrefix)
{
    if (other.SharesText()) ShareInitialName();
    else *mName = *other.mName;
}

KrzObjectNameRecord& KrzObjectNameRecord::operator=(const KrzObjectNameRecord& other) noexcept
{
    if (this == &other) return *this;
    Unshare();
    *mReservedText = *other.mReservedText;
    DropPlacedText();
    *mInitialName = *other.mInitialName;
    if (other.SharesText()) {
        mName->ReleaseBuffer();
        ShareInitialName();
    } else {
        *mName = *other.mName;
    }
    *mNameSpacePrefix = *other.mNameSpacePrefix;
    return *this;
}

void KrzObjectNameRecord::SetName(const char* text) noexcept
{
    // The text may lie in either name's buffer: it is read before any buffer is released.
    if (*mInitialName == text) {
        if (!SharesText()) {
            mName->ReleaseBuffer();
            ShareInitialName();
        }
        return;
    }
    Unshare();
    *mName = text;
}

void KrzObjectNameRecord::SetInitialName(const char* text) noexcept
{
    Unshare();
    // A placed text stays readable after it is dropped, so `text` may lie in it too.
    DropPlacedText();
    *mInitialName = text;  // before the current name goes: the text may be in its buffer
    mName->ReleaseBuffer();
    ShareInitialName();
}

bool KrzObjectNameRecord::SplitNameSpacePrefix(char separator, KrzArray<KrzString*>& parts) const noexcept
{
    parts.RemoveRange(0, parts.GetCount());
    const char* prefix = mNameSpacePrefix->Text();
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
