// Internal: a growable byte buffer over KrzMalloc that remembers an allocation failure, so a text
// built piece by piece is either complete or reported as failed (never silently shortened).
#pragma once

#include "foundation/KrzMemory.h"
#include "foundation/KrzString.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace krzsdk::detail {

template <typename CharT>
class KrzBasicTextBuilder {
public:
    KrzBasicTextBuilder() noexcept = default;
    ~KrzBasicTextBuilder() { KrzFreeIfSet(mData); }
    KrzBasicTextBuilder(const KrzBasicTextBuilder&) = delete;
    KrzBasicTextBuilder& operator=(const KrzBasicTextBuilder&) = delete;

    bool Append(const CharT* text, std::size_t count) noexcept
    {
        if (mFailed) return false;
        if (count == 0) return true;
        // No text may outgrow what an object can hold (this also keeps the sum below from wrapping).
        constexpr std::size_t kMaxLength = static_cast<std::size_t>(PTRDIFF_MAX) / sizeof(CharT) - 1;
        if (count > kMaxLength - mLength) {
            mFailed = true;
            return false;
        }
        if (!Reserve(mLength + count)) return false;
        std::memcpy(mData + mLength, text, count * sizeof(CharT));
        mLength += count;
        mData[mLength] = 0;
        return true;
    }
    bool Append(const CharT* text) noexcept
    {
        if (!text) return !mFailed;
        std::size_t n = 0;
        while (text[n]) ++n;
        return Append(text, n);
    }
    bool Append(CharT character) noexcept { return Append(&character, 1); }
    // Drops the last `count` characters (all of them when fewer are held).
    void Chop(std::size_t count) noexcept
    {
        mLength = count >= mLength ? 0 : mLength - count;
        if (mData) mData[mLength] = 0;
    }
    void Clear() noexcept { Chop(mLength); }

    bool Failed() const noexcept { return mFailed; }
    std::size_t Length() const noexcept { return mLength; }
    // Never null: an empty text while nothing is held.
    const CharT* Text() const noexcept
    {
        static const CharT empty[1] = {0};
        return mData ? mData : empty;
    }
    CharT* Data() noexcept { return mData; }

private:
    bool Reserve(std::size_t length) noexcept
    {
        if (length + 1 <= mCapacity) return true;
        std::size_t capacity = mCapacity ? mCapacity : 64;
        while (capacity < length + 1) {
            if (capacity > (static_cast<std::size_t>(-1) / sizeof(CharT)) / 2) {
                mFailed = true;
                return false;
            }
            capacity *= 2;
        }
        void* grown = KrzRealloc(mData, capacity * sizeof(CharT));
        if (!grown) {
            mFailed = true;
            return false;
        }
        mData = static_cast<CharT*>(grown);
        mCapacity = capacity;
        return true;
    }

    CharT* mData = nullptr;
    std::size_t mLength = 0;
    std::size_t mCapacity = 0;
    bool mFailed = false;
};

using KrzTextBuilder = KrzBasicTextBuilder<char>;

// The built text as a KrzString; `ok` is false when building or the copy failed.
inline KrzString KrzBuiltString(const KrzTextBuilder& builder, bool* ok = nullptr) noexcept
{
    if (builder.Failed()) {
        if (ok) *ok = false;
        return KrzString();
    }
    KrzString result(builder.Text(), builder.Length());
    if (ok) *ok = result.Length() == builder.Length();
    return result;
}

} // namespace krzsdk::detail
