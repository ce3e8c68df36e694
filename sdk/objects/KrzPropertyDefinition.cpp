// Property definitions and connection records: the reference-counted parts of a table entry.
#include "objects/detail/KrzPropertyDefinition.h"

#include "foundation/KrzMemory.h"
#include "objects/KrzPropertyTable.h"
#include "objects/KrzTextList.h"

#include <new>

namespace krzsdk {

KrzPropertyDefinition* KrzPropertyDefinition::Create(KrzNameHandle name, KrzTypeCode typeCode,
                                                     KrzPropertyTable* dataType) noexcept
{
    auto* definition = static_cast<KrzPropertyDefinition*>(KrzMalloc(sizeof(KrzPropertyDefinition)));
    if (!definition) return nullptr;
    // A data type's code never changes, so it is taken once here; the definition then answers
    // its type without reaching into the data type's table (which may go first at shutdown).
    if (dataType) typeCode = dataType->GetType(0);
    new (definition) KrzPropertyDefinition{0, typeCode, name, dataType, nullptr};
    return definition;
}

KrzPropertyDefinitionExtras* KrzPropertyDefinition::GetOrCreateExtras() noexcept
{
    if (extras) return extras;
    void* memory = KrzMalloc(sizeof(KrzPropertyDefinitionExtras));
    if (!memory) return nullptr;
    extras = new (memory) KrzPropertyDefinitionExtras{KrzNameHandle(), 0, {nullptr, nullptr, nullptr, nullptr},
                                                      nullptr, nullptr};
    return extras;
}

KrzPropertyDefinition* KrzPropertyDefinition::CreateFrom(const KrzPropertyDefinition& other) noexcept
{
    return Create(other.name, other.typeCode, other.dataType);
}

void KrzPropertyDefinition::Release() noexcept
{
    if (--refCount > 0) return;
    if (extras) {
        const KrzTypeCode type = GetType();
        for (void*& limit : extras->limits) {
            if (limit && !KrzTypeDeallocate(type, limit)) KrzFree(limit);
            limit = nullptr;
        }
        if (extras->enumList) {
            extras->enumList->~KrzTextList();
            KrzFree(extras->enumList);
        }
        extras->~KrzPropertyDefinitionExtras();
        KrzFree(extras);
        extras = nullptr;
    }
    this->~KrzPropertyDefinition();
    KrzFree(this);
}

KrzTypeCode KrzPropertyDefinition::GetType() const noexcept
{
    return typeCode;
}

namespace {
KrzPropertyConnectionRecord::CreatePointFunction gCreatePoint = nullptr;
KrzPropertyConnectionRecord::DestroyPointFunction gDestroyPoint = nullptr;
} // namespace

void KrzPropertyConnectionRecord::SetPointFunctions(CreatePointFunction create,
                                                    DestroyPointFunction destroy) noexcept
{
    gCreatePoint = create;
    gDestroyPoint = destroy;
}

KrzPropertyConnectionRecord* KrzPropertyConnectionRecord::Create(KrzPropertyTable* table,
                                                                 std::int32_t id) noexcept
{
    auto* record = static_cast<KrzPropertyConnectionRecord*>(KrzMalloc(sizeof(KrzPropertyConnectionRecord)));
    if (!record) return nullptr;
    record->refCount = 0;
    record->point = nullptr;
    record->table = table;
    record->id = id;
    if (gCreatePoint) {
        record->point = gCreatePoint(table, id);
        if (!record->point) {
            KrzFree(record);
            return nullptr;
        }
    }
    return record;
}

void KrzPropertyConnectionRecord::Release() noexcept
{
    if (--refCount > 0) return;
    if (point && gDestroyPoint) gDestroyPoint(point);
    KrzFree(this);
}

} // namespace krzsdk
