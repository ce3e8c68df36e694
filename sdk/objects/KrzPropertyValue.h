// KrzPropertyValue: a reference-counted holder of one value of any property type code. The value
// is owned and converted in and out of other type codes by the value conversion service; every
// operation reports failure (false or null) instead of throwing.
#pragma once

#include "foundation/KrzTypeCode.h"

#include <cstddef>
#include <cstdint>

namespace krzsdk {

namespace detail {
struct KrzPartBlock;
}

class KrzPropertyValue {
public:
    // A new holder (reference count 0) of the type; its value is the type's default, or a copy of
    // `source` (a value of that same type) when given, except for references (code 20). Null when
    // memory is short, for the holder or for the copy (a text or blob is copied whole or not at all).
    static KrzPropertyValue* Create(const void* source, KrzTypeCode typeCode) noexcept;
    // The same on an existing record (for a holder embedded elsewhere); false when the value or its
    // copy cannot be allocated (the record then holds no value).
    static bool Init(KrzPropertyValue* holder, const void* source, KrzTypeCode typeCode) noexcept;
    // A holder built in caller memory of `capacity` bytes, aligned like any allocation: a plain
    // value lives there too when InlineBytes of its size fit, any other in a block of its own.
    // Null when the holder itself does not fit or the value cannot be allocated. Released with
    // DestroyValue and the destructor, never with Destroy or Release.
    static KrzPropertyValue* CreateIn(void* memory, std::size_t capacity, const void* source,
                                      KrzTypeCode typeCode) noexcept;
    // The bytes CreateIn needs to keep a plain value of `valueSize` bytes inline.
    static constexpr std::size_t InlineBytes(std::size_t valueSize) noexcept { return kInlineOffset + valueSize; }
    // A holder made in a part block at `memory` (`bytes`: BlockBytes of the type, at a multiple of the
    // block's alignment): a plain value lives there too, any other in a block of its own. The holder holds
    // the block from here on and lets go of it when destroyed. Null, nothing held, when the value
    // or its copy cannot be allocated.
    static KrzPropertyValue* CreateInBlock(void* memory, std::size_t bytes, detail::KrzPartBlock* block, const void* source,
                                           KrzTypeCode typeCode) noexcept;
    static std::size_t BlockBytes(KrzTypeCode typeCode) noexcept;
    // A copy of `source`'s value made like CreateInBlock (`bytes`: BlockBytes of its type), except
    // that the holder counts no hold on the block: the caller adds one for every copy made, all at
    // once. A plain value is copied by its bytes. Null, nothing held, when the copy cannot be had.
    static KrzPropertyValue* CopyInBlockUncounted(void* memory, std::size_t bytes, detail::KrzPartBlock* block,
                                                  const KrzPropertyValue& source) noexcept;
    // Destroys the value and frees the holder (or lets go of its part block); nothing for null.
    static void Destroy(KrzPropertyValue* holder) noexcept;

    KrzPropertyValue* Clone() const noexcept { return Create(mValue, GetType()); }

    // Converts the held value into `destination` of `typeCode`; false without a value or when the
    // conversion is not supported (the destination is then untouched).
    bool Get(void* destination, KrzTypeCode typeCode) const noexcept;
    // Converts `source` of `typeCode` into the held value; false without a value or when the
    // conversion is not supported.
    bool Set(const void* source, KrzTypeCode typeCode) noexcept;

    KrzTypeCode GetType() const noexcept { return static_cast<KrzTypeCode>(mTypeCode); }
    const void* GetValue() const noexcept { return mValue; }
    void* GetValue() noexcept { return mValue; }
    std::int32_t GetTypeSize() const noexcept;
    std::int32_t GetComponentCount() const noexcept;

    void AddRef() noexcept { ++mRefCount; }
    // Drops one reference; the holder is destroyed when the count was 1.
    void Release() noexcept;
    // The same, except that a holder made in a part block and destroyed here does not let go of
    // the block: the block is answered (null otherwise) for the caller to drop with DropBlockHolds.
    detail::KrzPartBlock* ReleaseKeepingBlockHold() noexcept;
    // Lets go of `count` (at least 1) holds of the block at once; the last one frees it.
    static void DropBlockHolds(detail::KrzPartBlock* block, std::int32_t count) noexcept;
    std::int32_t GetRefCount() const noexcept { return mRefCount; }
    // Destroys the value only (for a record embedded elsewhere).
    void DestroyValue() noexcept;

    KrzPropertyValue() noexcept = default;
    KrzPropertyValue(const KrzPropertyValue&) = delete;
    KrzPropertyValue& operator=(const KrzPropertyValue&) = delete;

private:
    // Where a value in the holder's block starts: the holder's size rounded up so that the value is
    // aligned like any allocation (checked where the holder is complete).
    static constexpr std::size_t kInlineOffset = 16;
    static KrzPropertyValue* Build(void* memory, std::size_t size, const void* source, KrzTypeCode typeCode) noexcept;
    static KrzPropertyValue* BuildObject(void* memory, const void* source, KrzTypeCode typeCode) noexcept;
    // CreateInBlock without the holder's hold on the block.
    static KrzPropertyValue* MakeInBlock(void* memory, std::size_t bytes, detail::KrzPartBlock* block, const void* source,
                                         KrzTypeCode typeCode) noexcept;

    std::int32_t mRefCount = 0;
    std::int16_t mTypeCode = 0;  // a KrzTypeCode; every code fits
    bool mValueInline = false;   // the value shares the holder's block
    bool mInPartBlock = false;   // made by CreateInBlock: the block's address is kept just before the holder
    void* mValue = nullptr;
};

} // namespace krzsdk
