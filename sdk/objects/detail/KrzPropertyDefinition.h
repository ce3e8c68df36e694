// Internal: the reference-counted definition shared by every entry of a property (name, label,
// type, limits, enum texts, user tag and user data) and the connection record seam.
#pragma once

#include "foundation/KrzNamePool.h"

#include "foundation/KrzTypeCode.h"
#include "objects/KrzTextList.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace krzsdk {

class KrzPropertyTable;
class KrzTextList;
class KrzConnectionPoint;
namespace detail {
struct KrzSmallBlockChunk;
struct KrzPartBlock;
}

// Enum texts shared by the copies of one definition (a copied option tree): each reads them, and
// one that changes them first takes a list of its own unless it is the only holder. Counted
// atomically: importers on other threads copy the manager's prepared tree, and hold its texts.
struct KrzSharedEnumTexts {
    std::atomic<std::int32_t> holders;
    KrzTextListDerived list;
};

// What few properties carry: kept apart so that a plain definition stays small.
struct KrzPropertyDefinitionExtras {
    KrzNameHandle label;
    std::int32_t userTag;
    bool inDefinitionBlock;  // made with its definition in one block (freed with it)
    void* limits[4];        // each null or a value of the property's own type code
    void* userData;         // not owned
    KrzTextList* enumList;  // owned (or the shared texts' list); created on first use
    KrzSharedEnumTexts* sharedEnum = nullptr;  // held when enumList is its list
};

struct KrzPropertyDefinition {
    std::int32_t refCount;
    KrzTypeCode typeCode;        // the data type's code when a data type is given
    KrzNameHandle name;
    KrzPropertyTable* dataType;  // not owned
    KrzPropertyDefinitionExtras* extras;  // owned; null until a label, tag, limit, user data or enum text is set
    detail::KrzPartBlock* block = nullptr;  // the part block it lives in (held), or null: an allocation of its own

    // A new definition (reference count 0); null when memory is short.
    static KrzPropertyDefinition* Create(KrzNameHandle name, KrzTypeCode typeCode,
                                         KrzPropertyTable* dataType) noexcept;
    // A definition with the same name and type and nothing else.
    static KrzPropertyDefinition* CreateFrom(const KrzPropertyDefinition& other) noexcept;
    // A definition of its own with everything the other carries: its label, tag and user data
    // pointer (not owned, so the same pointer), copies of its limits, its enum texts shared; made in
    // a part block at `memory` (BlockBytes of the other, at a multiple of the block's alignment),
    // with the extras beside it. The copy holds the block until it goes. Null, nothing held, when
    // memory is short.
    static KrzPropertyDefinition* CreateDeepCopyInBlock(void* memory, detail::KrzPartBlock* block,
                                                        const KrzPropertyDefinition& other) noexcept;
    // The same without taking its hold on the block: the caller counts the holds of all it made
    // at once, before anything made can go.
    static KrzPropertyDefinition* CopyInBlockUncounted(void* memory, detail::KrzPartBlock* block,
                                                       const KrzPropertyDefinition& other) noexcept;
    static std::size_t BlockBytes(const KrzPropertyDefinition& other) noexcept;

    void AddRef() noexcept { ++refCount; }
    // Destroys the definition (limits and enum list freed) when the last reference goes.
    void Release() noexcept;
    // The same, but a definition in a part block keeps its hold there when it goes: the block is
    // answered (null otherwise) for the caller to drop with the value holders' DropBlockHolds.
    detail::KrzPartBlock* ReleaseKeepingBlockHold() noexcept;

    KrzTypeCode GetType() const noexcept;
    // The extras, made (all empty) on first need; null when memory is short.
    KrzPropertyDefinitionExtras* GetOrCreateExtras() noexcept;
    // The enum texts to change: a list of this definition's own (made when `create` and there is
    // none; shared texts copied unless held by it alone). Null without one or when memory is short.
    KrzTextList* GetEnumListToChange(bool create) noexcept;
};

// Seam towards the connection layer: a table keeps one record per property that has connections.
// The connection point itself belongs to the connection layer, which installs the two functions
// below; until it does, records carry no point.
struct KrzPropertyConnectionRecord {
    std::int32_t refCount;
    KrzConnectionPoint* point;
    KrzPropertyTable* table;
    std::int32_t id;
    detail::KrzSmallBlockChunk* chunk;  // the pool chunk of a record of an object's table; else null

    using CreatePointFunction = KrzConnectionPoint* (*)(KrzPropertyTable* table, std::int32_t id);
    using DestroyPointFunction = void (*)(KrzConnectionPoint* point);
    static void SetPointFunctions(CreatePointFunction create, DestroyPointFunction destroy) noexcept;

    // A new, empty record (reference count 0); null when memory is short.
    static KrzPropertyConnectionRecord* Create(KrzPropertyTable* table, std::int32_t id) noexcept;
    void AddRef() noexcept { ++refCount; }
    void Release() noexcept;
};

} // namespace krzsdk
