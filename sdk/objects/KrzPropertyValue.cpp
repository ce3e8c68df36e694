// Property value holder: one value, converted in and out; plain values share the holder's block.
#include "objects/KrzPropertyValue.h"

#include "foundation/KrzBlob.h"
#include "foundation/KrzDateTime.h"
#include "foundation/KrzDistance.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzString.h"
#include "objects/detail/KrzPartBlock.h"
#include "objects/detail/KrzValueOps.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

namespace krzsdk {

namespace {

// Values without a constructor of their own can live in the holder's block: one allocation
// instead of two for most properties.
bool IsPlainValue(KrzTypeCode typeCode) noexcept
{
    switch (typeCode) {
    case KrzTypeCode::KString:
    case KrzTypeCode::Blob:
    case KrzTypeCode::Distance:
    case KrzTypeCode::DateTime: return false;
    default: return KrzTypeSize(typeCode) > 0;
    }
}

// Values with a constructor of their own; they too are built in the holder's block, which then
// ends them in place.
bool IsObjectValue(KrzTypeCode typeCode) noexcept
{
    switch (typeCode) {
    case KrzTypeCode::KString:
    case KrzTypeCode::Blob:
    case KrzTypeCode::Distance:
    case KrzTypeCode::DateTime: return true;
    default: return false;
    }
}

void* ConstructObjectValue(void* place, KrzTypeCode typeCode) noexcept
{
    switch (typeCode) {
    case KrzTypeCode::KString: return new (place) KrzString();
    case KrzTypeCode::Blob: return new (place) KrzBlob();
    case KrzTypeCode::Distance: return new (place) KrzDistance();
    default: return new (place) KrzDateTime();
    }
}

// Distances and dates hold plain fields: only texts and blobs have something to end.
static_assert(std::is_trivially_destructible_v<KrzDistance> && std::is_trivially_destructible_v<KrzDateTime>,
              "distances and dates end with nothing to free");

void EndObjectValue(void* value, KrzTypeCode typeCode) noexcept
{
    if (typeCode == KrzTypeCode::KString) static_cast<KrzString*>(value)->~KrzString();
    else if (typeCode == KrzTypeCode::Blob) static_cast<KrzBlob*>(value)->~KrzBlob();
}

// Every code the type layer knows fits the holder's 16-bit field; anything else holds no value
// and reads as None.
std::int16_t StoredCode(KrzTypeCode typeCode) noexcept
{
    const auto value = static_cast<std::int32_t>(typeCode);
    return value >= INT16_MIN && value <= INT16_MAX ? static_cast<std::int16_t>(value) : std::int16_t(0);
}

} // namespace

static_assert(KrzPropertyValue::InlineBytes(0) == (sizeof(KrzPropertyValue) + alignof(std::max_align_t) - 1) /
                                                       alignof(std::max_align_t) * alignof(std::max_align_t),
              "a plain value starts after the holder, aligned like any allocation");

static_assert(alignof(KrzString) <= 16 && alignof(KrzBlob) <= 16 && alignof(KrzDistance) <= 16 &&
                  alignof(KrzDateTime) <= 16,
              "a value object fits the aligned place after the holder");

// A holder with its plain value right after it in `memory`.
KrzPropertyValue* KrzPropertyValue::Build(void* memory, std::size_t size, const void* source,
                                          KrzTypeCode typeCode) noexcept
{
    auto* holder = new (memory) KrzPropertyValue();
    holder->mTypeCode = StoredCode(typeCode);
    holder->mValue = static_cast<unsigned char*>(memory) + kInlineOffset;
    holder->mValueInline = true;
    std::memset(holder->mValue, 0, size);
    if (source && typeCode != KrzTypeCode::Reference) {
        detail::ConvertValue(holder->mValue, typeCode, source, typeCode);
    }
    return holder;
}

// A holder with its value object right after it in `memory`. Null, the object ended, when the copy
// of `source` fails (a text or blob whose bytes cannot be had): a copy is whole or none.
KrzPropertyValue* KrzPropertyValue::BuildObject(void* memory, const void* source, KrzTypeCode typeCode) noexcept
{
    auto* holder = new (memory) KrzPropertyValue();
    holder->mTypeCode = StoredCode(typeCode);
    holder->mValue = ConstructObjectValue(static_cast<unsigned char*>(memory) + kInlineOffset, typeCode);
    holder->mValueInline = true;
    if (source && !detail::ConvertValue(holder->mValue, typeCode, source, typeCode)) {
        holder->DestroyValue();
        holder->~KrzPropertyValue();
        return nullptr;
    }
    return holder;
}

KrzPropertyValue* KrzPropertyValue::Create(const void* source, KrzTypeCode typeCode) noexcept
{
    if (IsPlainValue(typeCode)) {
        const auto size = static_cast<std::size_t>(KrzTypeSize(typeCode));
        void* memory = KrzMalloc(kInlineOffset + size);
        if (!memory) return nullptr;
        return Build(memory, size, source, typeCode);
    }
    if (IsObjectValue(typeCode)) {
        void* memory = KrzMalloc(kInlineOffset + static_cast<std::size_t>(KrzTypeSize(typeCode)));
        if (!memory) return nullptr;
        KrzPropertyValue* holder = BuildObject(memory, source, typeCode);
        if (!holder) KrzFree(memory);
        return holder;
    }
    void* memory = KrzMalloc(sizeof(KrzPropertyValue));
    if (!memory) return nullptr;
    auto* holder = new (memory) KrzPropertyValue();
    if (!Init(holder, source, typeCode)) {
        holder->~KrzPropertyValue();
        KrzFree(memory);
        return nullptr;
    }
    return holder;
}

KrzPropertyValue* KrzPropertyValue::CreateIn(void* memory, std::size_t capacity, const void* source,
                                             KrzTypeCode typeCode) noexcept
{
    if (!memory || capacity < sizeof(KrzPropertyValue)) return nullptr;
    if (IsPlainValue(typeCode)) {
        const auto size = static_cast<std::size_t>(KrzTypeSize(typeCode));
        if (capacity >= kInlineOffset + size) return Build(memory, size, source, typeCode);
    }
    auto* holder = new (memory) KrzPropertyValue();
    if (!Init(holder, source, typeCode)) {
        holder->~KrzPropertyValue();
        return nullptr;
    }
    return holder;
}

std::size_t KrzPropertyValue::BlockBytes(KrzTypeCode typeCode) noexcept
{
    const std::size_t holder = IsPlainValue(typeCode) || IsObjectValue(typeCode)
                                   ? kInlineOffset + static_cast<std::size_t>(KrzTypeSize(typeCode))
                                   : sizeof(KrzPropertyValue);
    return detail::KrzPartBlock::kAlign + detail::KrzPartBlock::Round(holder);
}

KrzPropertyValue* KrzPropertyValue::CreateInBlock(void* memory, std::size_t bytes, detail::KrzPartBlock* block, const void* source,
                                                  KrzTypeCode typeCode) noexcept
{
    KrzPropertyValue* holder = MakeInBlock(memory, bytes, block, source, typeCode);
    if (holder) block->Hold();
    return holder;
}

KrzPropertyValue* KrzPropertyValue::MakeInBlock(void* memory, std::size_t bytes, detail::KrzPartBlock* block, const void* source,
                                                KrzTypeCode typeCode) noexcept
{
    if (!memory || !block || bytes < detail::KrzPartBlock::kAlign) return nullptr;
    // The slot's first bytes name the block, so that the holder finds it again when it goes.
    static_assert(sizeof(detail::KrzPartBlock*) <= detail::KrzPartBlock::kAlign, "the block's address fits before the holder");
    std::memcpy(memory, &block, sizeof(block));
    void* place = static_cast<unsigned char*>(memory) + detail::KrzPartBlock::kAlign;
    if (IsObjectValue(typeCode) &&
        bytes >= detail::KrzPartBlock::kAlign + kInlineOffset + static_cast<std::size_t>(KrzTypeSize(typeCode))) {
        // Texts, blobs, distances and dates share the slot too: their object follows the holder.
        KrzPropertyValue* holder = BuildObject(place, source, typeCode);
        if (holder) holder->mInPartBlock = true;
        return holder;
    }
    KrzPropertyValue* holder = CreateIn(place, bytes - detail::KrzPartBlock::kAlign, source, typeCode);
    if (holder) holder->mInPartBlock = true;
    return holder;
}

KrzPropertyValue* KrzPropertyValue::CopyInBlockUncounted(void* memory, std::size_t bytes, detail::KrzPartBlock* block,
                                                         const KrzPropertyValue& source) noexcept
{
    const KrzTypeCode typeCode = source.GetType();
    const bool text = typeCode == KrzTypeCode::KString && source.mValue;
    const std::size_t size = text ? sizeof(KrzString) : detail::PlainSize(typeCode);
    if (size == 0 || !memory || !block || bytes < detail::KrzPartBlock::kAlign + kInlineOffset + size)
        return MakeInBlock(memory, bytes, block, source.mValue, typeCode);
    // What BuildObject and Build make of a value of the same type, without the conversion
    // service's dispatch: a text's bytes assigned, a plain value's copied.
    std::memcpy(memory, &block, sizeof(block));
    auto* holder = new (static_cast<unsigned char*>(memory) + detail::KrzPartBlock::kAlign) KrzPropertyValue();
    holder->mTypeCode = source.mTypeCode;
    void* place = reinterpret_cast<unsigned char*>(holder) + kInlineOffset;
    holder->mValueInline = true;
    holder->mInPartBlock = true;
    if (text) {
        auto* copy = new (place) KrzString();
        holder->mValue = copy;
        const auto& from = *static_cast<const KrzString*>(source.mValue);
        if (!copy->AssignBuffer(from.Length(), from.Text())) {
            copy->~KrzString();
            holder->~KrzPropertyValue();
            return nullptr;
        }
    } else {
        holder->mValue = place;
        if (source.mValue) detail::ConvertValue(place, typeCode, source.mValue, typeCode);
        else std::memset(place, 0, size);
    }
    return holder;
}

bool KrzPropertyValue::Init(KrzPropertyValue* holder, const void* source, KrzTypeCode typeCode) noexcept
{
    if (!holder) return false;
    holder->mRefCount = 0;
    holder->mTypeCode = StoredCode(typeCode);
    holder->mValue = nullptr;
    holder->mValueInline = false;
    typeCode = holder->GetType();
    if (KrzTypeSize(typeCode) == 0) return true;
    holder->mValue = KrzTypeAllocate(typeCode);
    if (!holder->mValue) return false;
    if (source && typeCode != KrzTypeCode::Reference &&
        !detail::ConvertValue(holder->mValue, typeCode, source, typeCode)) {
        KrzTypeDeallocate(typeCode, holder->mValue);
        holder->mValue = nullptr;
        return false;
    }
    return true;
}

void KrzPropertyValue::Destroy(KrzPropertyValue* holder) noexcept
{
    if (!holder) return;
    holder->DestroyValue();
    if (holder->mInPartBlock) {
        detail::KrzPartBlock* block = nullptr;
        std::memcpy(&block, reinterpret_cast<unsigned char*>(holder) - detail::KrzPartBlock::kAlign, sizeof(block));
        holder->~KrzPropertyValue();
        block->Drop();
        return;
    }
    holder->~KrzPropertyValue();
    KrzFree(holder);
}

bool KrzPropertyValue::Get(void* destination, KrzTypeCode typeCode) const noexcept
{
    if (!mValue) return false;
    return detail::ConvertValue(destination, typeCode, mValue, GetType());
}

bool KrzPropertyValue::Set(const void* source, KrzTypeCode typeCode) noexcept
{
    if (!mValue) return false;
    // A text or blob is converted aside and then taken over: a conversion short of memory leaves
    // the held value as it was instead of empty.
    if (GetType() == KrzTypeCode::KString) {
        KrzString converted;
        return KrzTypeConvert(&converted, KrzTypeCode::KString, source, typeCode) &&
               detail::TakeConvertedValue(mValue, KrzTypeCode::KString, &converted);
    }
    if (GetType() == KrzTypeCode::Blob) {
        KrzBlob converted;
        return KrzTypeConvert(&converted, KrzTypeCode::Blob, source, typeCode) &&
               detail::TakeConvertedValue(mValue, KrzTypeCode::Blob, &converted);
    }
    return detail::ConvertValue(mValue, GetType(), source, typeCode);
}

std::int32_t KrzPropertyValue::GetTypeSize() const noexcept
{
    return KrzTypeSize(GetType());
}

std::int32_t KrzPropertyValue::GetComponentCount() const noexcept
{
    return KrzTypeComponentCount(GetType());
}

void KrzPropertyValue::Release() noexcept
{
    if (--mRefCount == 0) Destroy(this);
}

detail::KrzPartBlock* KrzPropertyValue::ReleaseKeepingBlockHold() noexcept
{
    if (--mRefCount != 0) return nullptr;
    if (!mInPartBlock) {
        Destroy(this);
        return nullptr;
    }
    // A value in the slot has something to end only when it is a text or a blob.
    const KrzTypeCode type = GetType();
    if (!mValueInline || type == KrzTypeCode::KString || type == KrzTypeCode::Blob) DestroyValue();
    detail::KrzPartBlock* block = nullptr;
    std::memcpy(&block, reinterpret_cast<unsigned char*>(this) - detail::KrzPartBlock::kAlign, sizeof(block));
    this->~KrzPropertyValue();
    return block;
}

void KrzPropertyValue::DropBlockHolds(detail::KrzPartBlock* block, std::int32_t count) noexcept
{
    if (block->holders.fetch_sub(count, std::memory_order_acq_rel) == count) KrzFree(block);
}

void KrzPropertyValue::DestroyValue() noexcept
{
    // A plain value in the holder's block has nothing to destroy and goes with the holder; a value
    // object there is ended in place.
    if (mValue && !mValueInline) KrzTypeDeallocate(GetType(), mValue);
    else if (mValue) EndObjectValue(mValue, GetType());
    mValue = nullptr;
    mValueInline = false;
}

} // namespace krzsdk
