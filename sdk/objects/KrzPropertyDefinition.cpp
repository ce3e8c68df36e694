// Property definitions and connection records: the reference-counted parts of a table entry.
#include "objects/detail/KrzPropertyDefinition.h"

#include "foundation/KrzMemory.h"
#include "objects/KrzPropertyTable.h"
#include "objects/KrzTextList.h"
#include "objects/detail/KrzConnectionOwnerLink.h"
#include "objects/detail/KrzSmallBlockPool.h"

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

namespace {

// Records of an object's table come from the pool its manager keeps for them; others from the heap.
detail::KrzSmallBlockPool* RecordPoolOf(const KrzPropertyTable* table) noexcept
{
    KrzObject* owner = table ? table->GetOwner() : nullptr;
    const KrzConnectionOwnerLink* link = KrzGetConnectionOwnerLink();
    return owner && link && link->getRecordPool ? link->getRecordPool(owner) : nullptr;
}

void FreeRecord(KrzPropertyConnectionRecord* record) noexcept
{
    if (record->chunk) detail::KrzSmallBlockPool::Free(record->chunk, record);
    else KrzFree(record);
}

} // namespace

KrzPropertyConnectionRecord* KrzPropertyConnectionRecord::Create(KrzPropertyTable* table,
                                                                 std::int32_t id) noexcept
{
    detail::KrzSmallBlockChunk* chunk = nullptr;
    detail::KrzSmallBlockPool* pool = RecordPoolOf(table);
    void* memory = pool && pool->GetBlockSize() >= sizeof(KrzPropertyConnectionRecord)
                       ? pool->Allocate(chunk)
                       : KrzMalloc(sizeof(KrzPropertyConnectionRecord));
    auto* record = static_cast<KrzPropertyConnectionRecord*>(memory);
    if (!record) return nullptr;
    record->refCount = 0;
    record->point = nullptr;
    record->table = table;
    record->id = id;
    record->chunk = chunk;
    if (gCreatePoint) {
        record->point = gCreatePoint(table, id);
        if (!record->point) {
            FreeRecord(record);
            return nullptr;
        }
    }
    return record;
}

void KrzPropertyConnectionRecord::Release() noexcept
{
    if (--refCount > 0) return;
    if (point && gDestroyPoint) gDestroyPoint(point);
    FreeRecord(this);
}

} // namespace krzsdk
