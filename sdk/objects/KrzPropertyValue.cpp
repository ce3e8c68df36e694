// Property value holder: one value allocated by the value-type layer, converted in and out.
#include "objects/KrzPropertyValue.h"

#include "foundation/KrzMemory.h"
#include "objects/detail/KrzValueOps.h"

#include <new>

namespace krzsdk {

KrzPropertyValue* KrzPropertyValue::Create(const void* source, KrzTypeCode typeCode) noexcept
{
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

bool KrzPropertyValue::Init(KrzPropertyValue* holder, const void* source, KrzTypeCode typeCode) noexcept
{
    if (!holder) return false;
    holder->mRefCount = 0;
    holder->mTypeCode = typeCode;
    holder->mValue = nullptr;
    if (KrzTypeSize(typeCode) == 0) return true;
    holder->mValue = KrzTypeAllocate(typeCode);
    if (!holder->mValue) return false;
    if (source && typeCode != KrzTypeCode::Reference) {
        detail::ConvertValue(holder->mValue, typeCode, source, typeCode);
    }
    return true;
}

void KrzPropertyValue::Destroy(KrzPropertyValue* holder) noexcept
{
    if (!holder) return;
    holder->DestroyValue();
    holder->~KrzPropertyValue();
    KrzFree(holder);
}

bool KrzPropertyValue::Get(void* destination, KrzTypeCode typeCode) const noexcept
{
    if (!mValue) return false;
    return detail::ConvertValue(destination, typeCode, mValue, mTypeCode);
}

bool KrzPropertyValue::Set(const void* source, KrzTypeCode typeCode) noexcept
{
    if (!mValue) return false;
    return detail::ConvertValue(mValue, mTypeCode, source, typeCode);
}

std::int32_t KrzPropertyValue::GetTypeSize() const noexcept
{
    return KrzTypeSize(mTypeCode);
}

std::int32_t KrzPropertyValue::GetComponentCount() const noexcept
{
    return KrzTypeComponentCount(mTypeCode);
}

void KrzPropertyValue::Release() noexcept
{
    if (--mRefCount == 0) Destroy(this);
}

void KrzPropertyValue::DestroyValue() noexcept
{
    if (mValue) KrzTypeDeallocate(mTypeCode, mValue);
    mValue = nullptr;
}

} // namespace krzsdk
