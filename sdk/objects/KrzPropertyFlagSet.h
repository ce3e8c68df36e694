// KrzPropertyFlagSet: a property entry's flag bits with the mask of bits this entry decides itself;
// the bits outside the mask are taken from the table the entry's table was instanced from.
#pragma once

#include <cstdint>

namespace krzsdk {

class KrzPropertyFlagSet {
public:
    // The 23 flag bits a property may carry.
    static constexpr std::uint32_t kAllFlags = 0x7fffffu;

    constexpr KrzPropertyFlagSet() noexcept = default;
    constexpr KrzPropertyFlagSet(std::uint32_t values, std::uint32_t mask) noexcept
        : mValues(values), mMask(mask) {}

    void Clear() noexcept { mValues = mMask = 0; }
    void InitBoth(std::uint32_t bits) noexcept { mValues = mMask = bits; }

    bool SetFlags(std::uint32_t bits, std::uint32_t values) noexcept
    {
        mMask |= bits;
        mValues = (mValues & ~bits) | values;
        return true;
    }
    bool SetFlag(std::uint32_t bits, bool on) noexcept
    {
        mMask |= bits;
        mValues = on ? (mValues | bits) : (mValues & ~bits);
        return true;
    }

    std::uint32_t GetValues() const noexcept { return mValues; }
    std::uint32_t GetMask() const noexcept { return mMask; }

    // The effective flags given the flags inherited from further up.
    std::uint32_t Merge(std::uint32_t inherited) const noexcept { return (inherited & ~mMask) | mValues; }

    bool IsInherited(std::uint32_t bits) const noexcept { return (mMask & bits) == 0; }
    bool MarkSet(std::uint32_t bits) noexcept
    {
        mMask |= bits;
        return true;
    }
    bool MarkInherited(std::uint32_t bits) noexcept
    {
        mMask &= ~bits;
        return true;
    }
    bool EqualUnder(const KrzPropertyFlagSet& other, std::uint32_t bits) const noexcept
    {
        return ((mValues ^ other.mValues) & bits) == 0;
    }

    // The property tables ask for a link where a flag set carries none.
    static constexpr const void* EmptyLink() noexcept { return nullptr; }

private:
    std::uint32_t mValues = 0;
    std::uint32_t mMask = 0;
};

} // namespace krzsdk
