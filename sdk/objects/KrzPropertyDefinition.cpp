// Property definitions and connection records: the reference-counted parts of a table entry.
#include "objects/detail/KrzPropertyDefinition.h"

#include "foundation/KrzMemory.h"
#include "objects/KrzPropertyTable.h"
#include "objects/KrzTextList.h"
#include "objects/detail/KrzConnectionOwnerLink.h"
#include "objects/detail/KrzPartBlock.h"
#include "objects/detail/KrzValueOps.h"
#include "objects/detail/KrzSmallBlockPool.h"

#include <new>

namespace krzsdk {

namespace {
// Where the extras of a definition made with them in one block start.
constexpr std::size_t kExtrasOffset =
    (sizeof(KrzPropertyDefinition) + alignof(KrzPropertyDefinitionExtras) - 1) / alignof(KrzPropertyDefinitionExtras) *
    alignof(KrzPropertyDefinitionExtras);
} // namespace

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
    extras = new (memory) KrzPropertyDefinitionExtras{KrzNameHandle(), 0, false, {nullptr, nullptr, nullptr, nullptr},
                                                      nullptr, nullptr};
    return extras;
}

KrzPropertyDefinition* KrzPropertyDefinition::CreateFrom(const KrzPropertyDefinition& other) noexcept
{
    return Create(other.name, other.typeCode, other.dataType);
}

namespace {

void DropEnumTexts(KrzSharedEnumTexts* shared) noexcept;

// Frees the limits, the enum texts and the extras themselves (unless they share the definition's
// memory).
void ReleaseExtras(KrzPropertyDefinition& definition) noexcept
{
    KrzPropertyDefinitionExtras* extras = definition.extras;
    if (!extras) return;
    const KrzTypeCode type = definition.typeCode;
    for (void*& limit : extras->limits) {
        if (limit && !KrzTypeDeallocate(type, limit)) KrzFree(limit);
        limit = nullptr;
    }
    if (extras->sharedEnum) {
        DropEnumTexts(extras->sharedEnum);
    } else if (extras->enumList) {
        extras->enumList->~KrzTextList();
        KrzFree(extras->enumList);
    }
    extras->sharedEnum = nullptr;
    extras->enumList = nullptr;
    const bool inBlock = extras->inDefinitionBlock;
    extras->~KrzPropertyDefinitionExtras();
    if (!inBlock) KrzFree(extras);
    definition.extras = nullptr;
}

// Texts held once, copied from `list`; null when memory is short.
KrzSharedEnumTexts* CopyEnumTexts(const KrzTextList& list) noexcept
{
    void* memory = KrzMalloc(sizeof(KrzSharedEnumTexts));
    if (!memory) return nullptr;
    auto* shared = ::new (memory) KrzSharedEnumTexts{1, {}};
    const int count = list.GetCount();
    bool made = shared->list.Reserve(count);
    for (int index = 0; made && index < count; ++index) {
        const KrzTextListItem* item = list.GetItemAt(index);
        made = shared->list.Add(item->text.Text(), item->pointer) >= 0;
    }
    if (made) return shared;
    shared->~KrzSharedEnumTexts();
    KrzFree(memory);
    return nullptr;
}

void DropEnumTexts(KrzSharedEnumTexts* shared) noexcept
{
    if (shared->holders.fetch_sub(1, std::memory_order_acq_rel) > 1) return;
    shared->~KrzSharedEnumTexts();
    KrzFree(shared);
}

// A deep copy of `other` built in `memory` (room for it and, when the other has them, its extras);
// in a part block when one is given. Null when memory is short: what was made is released and the
// memory is not freed (nor the block held).
KrzPropertyDefinition* FillDeepCopy(void* memory, detail::KrzPartBlock* block, const KrzPropertyDefinition& other) noexcept
{
    const KrzPropertyDefinitionExtras* from = other.extras;
    auto* copy = new (memory) KrzPropertyDefinition{0, other.typeCode, other.name, other.dataType, nullptr, block};
    if (!from) return copy;
    // The extras share the definition's block: one allocation for both.
    auto* extras = new (reinterpret_cast<unsigned char*>(copy) + kExtrasOffset) KrzPropertyDefinitionExtras{
        from->label, from->userTag, true, {nullptr, nullptr, nullptr, nullptr}, from->userData, nullptr};
    copy->extras = extras;
    const KrzTypeCode type = copy->typeCode;
    bool made = true;
    for (int slot = 0; made && slot < 4; ++slot) {
        if (!from->limits[slot]) continue;
        void* limit = KrzTypeAllocate(type);
        made = limit && detail::ConvertValue(limit, type, from->limits[slot], type);
        if (!made && limit) KrzTypeDeallocate(type, limit);
        if (made) extras->limits[slot] = limit;
    }
    if (made && from->enumList) {
        // Texts of a copy are shared with every later copy of it: one more holder, nothing copied.
        KrzSharedEnumTexts* shared = from->sharedEnum;
        if (!shared) shared = CopyEnumTexts(*from->enumList);
        else shared->holders.fetch_add(1, std::memory_order_relaxed);
        made = shared != nullptr;
        if (made) {
            extras->sharedEnum = shared;
            extras->enumList = &shared->list;
        }
    }
    if (made) return copy;
    ReleaseExtras(*copy);
    copy->~KrzPropertyDefinition();
    return nullptr;
}

} // namespace

KrzTextList* KrzPropertyDefinition::GetEnumListToChange(bool create) noexcept
{
    if (!extras && !create) return nullptr;
    KrzPropertyDefinitionExtras* own = GetOrCreateExtras();
    if (!own) return nullptr;
    KrzSharedEnumTexts* shared = own->sharedEnum;
    if (shared && shared->holders.load(std::memory_order_acquire) > 1) {
        // Others read these texts: this definition changes a copy of its own.
        KrzSharedEnumTexts* copy = CopyEnumTexts(shared->list);
        if (!copy) return nullptr;
        DropEnumTexts(shared);
        own->sharedEnum = copy;
        own->enumList = &copy->list;
    }
    if (own->enumList || !create) return own->enumList;
    void* memory = KrzMalloc(sizeof(KrzTextListDerived));
    if (!memory) return nullptr;
    own->enumList = ::new (memory) KrzTextListDerived();
    return own->enumList;
}

KrzPropertyDefinition* KrzPropertyDefinition::CreateDeepCopyInBlock(void* memory, detail::KrzPartBlock* block,
                                                                    const KrzPropertyDefinition& other) noexcept
{
    if (!memory || !block) return nullptr;
    KrzPropertyDefinition* copy = FillDeepCopy(memory, block, other);
    if (copy) block->Hold();
    return copy;
}

KrzPropertyDefinition* KrzPropertyDefinition::CopyInBlockUncounted(void* memory, detail::KrzPartBlock* block,
                                                                   const KrzPropertyDefinition& other) noexcept
{
    if (!memory || !block) return nullptr;
    return FillDeepCopy(memory, block, other);
}

std::size_t KrzPropertyDefinition::BlockBytes(const KrzPropertyDefinition& other) noexcept
{
    return detail::KrzPartBlock::Round(other.extras ? kExtrasOffset + sizeof(KrzPropertyDefinitionExtras)
                                                    : sizeof(KrzPropertyDefinition));
}

namespace {

// Ends a definition whose last reference went: its part block is answered with the hold still
// on it, or, without one, its memory is freed and null answered.
detail::KrzPartBlock* EndDefinition(KrzPropertyDefinition& definition) noexcept
{
    ReleaseExtras(definition);
    detail::KrzPartBlock* partBlock = definition.block;
    definition.~KrzPropertyDefinition();
    if (!partBlock) KrzFree(&definition);
    return partBlock;
}

} // namespace

void KrzPropertyDefinition::Release() noexcept
{
    if (--refCount > 0) return;
    if (detail::KrzPartBlock* partBlock = EndDefinition(*this)) partBlock->Drop();
}

detail::KrzPartBlock* KrzPropertyDefinition::ReleaseKeepingBlockHold() noexcept
{
    if (--refCount > 0) return nullptr;
    return EndDefinition(*this);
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
