// Property tables. Each table keeps its own entries in an array sorted by id and, beside it, the
// (parent id, id) pairs of those entries sorted by parent, so that child and sibling walks are a
// binary search per table of the template chain instead of a scan over every id. An instance
// holds entries only for what it changes; everything else is read through the chain.
#include "objects/KrzPropertyTable.h"

#include "foundation/KrzMemory.h"
#include "objects/KrzPropertyValue.h"
#include "objects/KrzTextList.h"
#include "objects/detail/KrzPartBlock.h"
#include "objects/detail/KrzPropertyDefinition.h"
#include "objects/detail/KrzValueOps.h"
#include "foundation/detail/KrzKeyedHash.h"
#include "foundation/detail/KrzOpenAddressing.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace krzsdk {

struct KrzPropertyTable::Entry {
    std::int32_t id;
    std::int32_t parentId;
    KrzPropertyDefinition* definition;
    KrzPropertyValue* value;
    KrzPropertyConnectionRecord* connection;
    KrzPropertyFlagSet flags;
};

struct KrzPropertyTable::ChildKey {
    std::int32_t parentId;
    std::int32_t id;
};

struct KrzPropertyTable::IdBlock {
    std::int32_t shareCount;
    std::int32_t nextId;
};

// Open-addressing hash index from (parent id, interned name) to id. Interned names are unique per
// text, so pointer equality is byte-wise equality.
struct KrzPropertyTable::NameIndex {
    struct Slot {
        const void* name;  // null: empty slot
        std::int32_t parentId;
        std::int32_t id;
    };
    Slot* slots;
    std::uint32_t capacity;  // a power of two
    std::uint32_t count;
    bool builtInBracket;     // built while a bracket of this very table was open
    // The same names folded to lower case (ASCII), for look-ups that ignore case: the lowest id
    // under each parent of the names equal but for case. Built by the first such look-up, kept
    // with the slots above after; null when absent.
    struct FoldedSlot {
        std::int32_t parentId;
        std::int32_t id;  // 0 (the root, never a child): empty slot
        std::uint32_t hash;
    };
    FoldedSlot* folded;
    std::uint32_t foldedCapacity;
    std::uint32_t foldedCount;
};

namespace {

// The place of the first element of the sorted [first, first + count) for which `before` is false.
template <typename T, typename Before>
std::int32_t FirstPlace(const T* first, std::int32_t count, Before before) noexcept
{
    return static_cast<std::int32_t>(std::partition_point(first, first + count, before) - first);
}

constexpr std::uint32_t kAllFlags = KrzPropertyFlagSet::kAllFlags;
constexpr std::int32_t kMaxEntryCapacity = 0x3fffffff;

bool ChildLess(std::int32_t parentA, std::int32_t idA, std::int32_t parentB, std::int32_t idB) noexcept
{
    return parentA != parentB ? parentA < parentB : idA < idB;
}

std::uint32_t HashKey(std::int32_t parentId, const void* name) noexcept
{
    std::uint64_t key = reinterpret_cast<std::uintptr_t>(name) ^ (std::uint64_t(std::uint32_t(parentId)) << 40);
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdull;
    key ^= key >> 33;
    return static_cast<std::uint32_t>(key);
}

std::uint32_t FoldedKey(std::int32_t parentId, const char* text, std::size_t length) noexcept
{
    std::uint64_t key = detail::KrzKeyedHashFolded(text, length) ^ (std::uint64_t(std::uint32_t(parentId)) * 0x9e3779b97f4a7c15ull);
    key ^= key >> 33;
    return static_cast<std::uint32_t>(key);
}

bool AsciiEqualNoCase(const char* a, const char* b, std::size_t length) noexcept
{
    for (std::size_t i = 0; i < length; ++i) {
        unsigned char ca = static_cast<unsigned char>(a[i]);
        unsigned char cb = static_cast<unsigned char>(b[i]);
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca + 32);
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb + 32);
        if (ca != cb) return false;
    }
    return true;
}

// A name for a new definition; false when the pool exists but cannot store the text (memory
// short), so that no property is made without its name.
bool InternName(const char* name, KrzNameHandle& handle) noexcept
{
    handle = KrzNamePool::Intern(name);
    return !handle.IsNull() || !KrzNamePool::Exists();
}

KrzTextList* EnsureEnumList(KrzPropertyDefinition* definition) noexcept
{
    return definition->GetEnumListToChange(true);
}

// The enum texts of a definition, or null when it has none.
KrzTextList* EnumListOf(const KrzPropertyDefinition* definition) noexcept
{
    return definition && definition->extras ? definition->extras->enumList : nullptr;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Own entries by id: every read through a template chain asks each table, so the common answers
// (none, or the slot a run of consecutive ids puts the id in) are given inline and only a search
// among scattered ids is a call.

namespace {

// The entry of `id` among sorted entries whose first id is below it and whose last is above it,
// or null. The first entry whose id is not below `id`, halving without branches: an instance's few
// own entries are searched on every read of a property it takes from its template.
template <typename Entry>
[[gnu::noinline]] const Entry* SearchSortedEntries(const Entry* entries, std::int32_t count, std::int32_t id) noexcept
{
    const Entry* base = entries;
    for (std::int32_t length = count; length > 1;) {
        const std::int32_t half = length / 2;
        base = base[half - 1].id < id ? base + half : base;
        length -= half;
    }
    return base->id == id ? base : nullptr;
}

} // namespace

inline KrzPropertyTable::Entry* KrzPropertyTable::FindOwn(std::int32_t id) const noexcept
{
    if (mEntryCount == 0 || (mOwnIdBits & IdBit(id)) == 0 || id < mEntries[0].id) return nullptr;
    // Templates hold runs of consecutive ids: try the slot the id would have in such a run first
    // (the root, looked up on every connection change, is found without reading the last entry).
    const std::int64_t guess = std::int64_t(id) - mEntries[0].id;
    if (guess < mEntryCount && mEntries[guess].id == id) return &mEntries[guess];
    if (id > mEntries[mEntryCount - 1].id) return nullptr;
    return const_cast<Entry*>(SearchSortedEntries(mEntries, mEntryCount, id));
}

inline const KrzPropertyTable::Entry* KrzPropertyTable::FindNearest(std::int32_t id,
                                                             const KrzPropertyTable** holder) const noexcept
{
    if (id < 0) return nullptr;
    for (const KrzPropertyTable* table = this; table; table = table->mTemplate) {
        if (Entry* entry = table->FindOwn(id)) {
            if (holder) *holder = table;
            return entry;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Serials

std::uint64_t KrzPropertyTable::NextSerial() noexcept
{
    static std::uint64_t last = 0;
    return ++last;
}

// ---------------------------------------------------------------------------------------------
// Construction and destruction

KrzPropertyTable* KrzPropertyTable::Allocate(KrzPropertyTable* templateTable, void* given) noexcept
{
    void* memory = given ? given : KrzMalloc(sizeof(KrzPropertyTable));
    if (!memory) return nullptr;
    // Default-initialised: every member has its initialiser, so the block needs no zeroing first.
    auto* table = new (memory) KrzPropertyTable;
    table->mInCallerMemory = given != nullptr;
    if (templateTable) {
        table->mInstanceSlot = templateTable->mInstances.Add(table);
        if (table->mInstanceSlot < 0) {
            table->~KrzPropertyTable();
            if (!given) KrzFree(memory);
            return nullptr;
        }
        table->mTemplate = templateTable;
        table->mIdBlock = templateTable->mIdBlock;
        ++table->mIdBlock->shareCount;
        return table;
    }
    table->mIdBlock = static_cast<IdBlock*>(KrzMalloc(sizeof(IdBlock)));
    if (!table->mIdBlock) {
        table->~KrzPropertyTable();
        if (!given) KrzFree(memory);
        return nullptr;
    }
    table->mIdBlock->shareCount = 1;
    table->mIdBlock->nextId = 0;
    return table;
}

bool KrzPropertyTable::CreateRoot(KrzPropertyDefinition* definition) noexcept
{
    if (!definition) return false;
    KrzPropertyValue* value = KrzPropertyValue::Create(nullptr, definition->GetType());
    if (!value) {
        definition->AddRef();
        definition->Release();
        return false;
    }
    if (CreateProperty(-1, definition, value, nullptr, true) != 0) {
        definition->AddRef();
        definition->Release();
        value->AddRef();
        value->Release();
        return false;
    }
    return true;
}

KrzPropertyRef KrzPropertyTable::CreateEmpty() noexcept
{
    return CreateNamed("", KrzTypeCode::None);
}

KrzPropertyRef KrzPropertyTable::CreateNamed(const char* name, KrzTypeCode typeCode) noexcept
{
    KrzNameHandle interned;
    if (!InternName(name, interned)) return KrzPropertyRef();
    KrzPropertyTable* table = Allocate(nullptr);
    if (!table) return KrzPropertyRef();
    if (!table->CreateRoot(KrzPropertyDefinition::Create(interned, typeCode, nullptr))) {
        Destroy(table);
        return KrzPropertyRef();
    }
    return KrzPropertyRef(table, 0);
}

KrzPropertyRef KrzPropertyTable::CreateNamedOfDataType(const char* name, KrzPropertyTable* dataType) noexcept
{
    KrzNameHandle interned;
    if (!InternName(name, interned)) return KrzPropertyRef();
    KrzPropertyTable* table = Allocate(nullptr);
    if (!table) return KrzPropertyRef();
    if (!table->CreateRoot(KrzPropertyDefinition::Create(interned, KrzTypeCode::None, dataType))) {
        Destroy(table);
        return KrzPropertyRef();
    }
    return KrzPropertyRef(table, 0);
}

KrzPropertyRef KrzPropertyTable::CreateInstance(const KrzPropertyRef& templateHandle) noexcept
{
    KrzPropertyTable* templateTable = templateHandle.GetTable();
    if (!templateTable) return KrzPropertyRef();
    KrzPropertyTable* table = Allocate(templateTable);
    return table ? KrzPropertyRef(table, 0) : KrzPropertyRef();
}

KrzPropertyRef KrzPropertyTable::CreateInstanceIn(void* memory, const KrzPropertyRef& templateHandle) noexcept
{
    KrzPropertyTable* templateTable = templateHandle.GetTable();
    if (!templateTable || !memory) return KrzPropertyRef();
    KrzPropertyTable* table = Allocate(templateTable, memory);
    return table ? KrzPropertyRef(table, 0) : KrzPropertyRef();
}

std::size_t KrzPropertyTable::InstanceBytes() noexcept
{
    return sizeof(KrzPropertyTable);
}

void KrzPropertyTable::Destroy(KrzPropertyTable* table) noexcept
{
    if (!table) return;
    const bool inCallerMemory = table->mInCallerMemory;
    table->~KrzPropertyTable();
    if (!inCallerMemory) KrzFree(table);
}

// Gives an instance, for every id it reads through this table, its own copy of what it reads, so
// that it stays usable with its template link cleared. Flags keep the instance's effective value
// on every bit, its own decisions included.
void KrzPropertyTable::MaterialiseInstance(KrzPropertyTable* instance) noexcept
{
    const std::int32_t limit = GetIdLimit();
    for (std::int32_t id = 0; id < limit; ++id) {
        const Entry* nearest = instance->FindNearest(id);
        if (!nearest) continue;
        const std::uint32_t effective = instance->GetEffectiveFlags(id);
        KrzPropertyDefinition* definition = instance->FindDefinition(id);
        const KrzPropertyValue* value = instance->FindValue(id);
        Entry* own = instance->GetOrCreateOwnEntry(id);
        if (!own) continue;  // memory short: this id is lost to the instance
        if (!own->definition && definition) {
            own->definition = KrzPropertyDefinition::CreateFrom(*definition);
            if (own->definition) own->definition->AddRef();
        }
        if (!own->value && value) {
            own->value = value->Clone();
            if (own->value) own->value->AddRef();
        }
        own->flags = KrzPropertyFlagSet(effective, kAllFlags);
    }
    instance->mTemplate = nullptr;
    instance->mInstanceSlot = -1;
    instance->RecountFreshNames();
}

KrzPropertyTable::~KrzPropertyTable()
{
    for (int i = 0; i < mInstances.GetCount(); ++i) MaterialiseInstance(mInstances[i]);
    mInstances.Free();

    // Definitions and values of a copied tree sit side by side in one part block: their holds on
    // it go one run at a time instead of one atomic drop each.
    detail::KrzPartBlock* run = nullptr;
    std::int32_t runHolds = 0;
    const auto keep = [&run, &runHolds](detail::KrzPartBlock* block) noexcept {
        if (!block) return;
        if (block != run) {
            if (run) KrzPropertyValue::DropBlockHolds(run, runHolds);
            run = block;
            runHolds = 0;
        }
        ++runHolds;
    };
    for (std::int32_t i = 0; i < mEntryCount; ++i) {
        Entry& entry = mEntries[i];
        if (entry.definition) keep(entry.definition->ReleaseKeepingBlockHold());
        if (entry.value) keep(entry.value->ReleaseKeepingBlockHold());
        if (entry.connection) entry.connection->Release();
        entry.definition = nullptr;
        entry.value = nullptr;
        entry.connection = nullptr;
    }
    if (run) KrzPropertyValue::DropBlockHolds(run, runHolds);
    mEntryCount = 0;

    if (mTemplate) {
        // The last instance takes this one's place; each table knows its slot, so removal costs
        // the same however many instances the template has.
        KrzArray<KrzPropertyTable*>& siblings = mTemplate->mInstances;
        const int index = mInstanceSlot;
        if (index >= 0 && index < siblings.GetCount() && siblings[index] == this) {
            KrzPropertyTable* last = siblings.GetLast();
            siblings[index] = last;
            last->mInstanceSlot = index;
            siblings.RemoveLast();
        }
        mTemplate = nullptr;
    }
    if (mIdBlock && --mIdBlock->shareCount <= 0) KrzFree(mIdBlock);
    mIdBlock = nullptr;
    if (mNameIndex) DropNameIndex();
    if (mEntries) KrzFree(mEntries);  // mChildren lives in the same block
}

// ---------------------------------------------------------------------------------------------
// Copying a prepared tree

std::int32_t KrzPropertyTable::GetNextCreatedId() const noexcept
{
    return mIdBlock ? mIdBlock->nextId : -1;
}

std::int32_t KrzPropertyTable::CountOwnEntriesBelow(std::int32_t id) const noexcept
{
    const std::int32_t low = FirstPlace(mEntries, mEntryCount, [&](const Entry& e) { return e.id < id; });
    return low;
}

bool KrzPropertyTable::CopyEntriesFrom(const KrzPropertyTable& source, std::int32_t firstId,
                                       std::int32_t& offset) noexcept
{
    offset = 0;
    if (!mIdBlock || &source == this || firstId < 1) return false;
    const std::int32_t begin = source.CountOwnEntriesBelow(firstId);
    const std::int32_t count = source.mEntryCount - begin;
    if (count == 0) return true;
    const std::int64_t shift = std::int64_t(mIdBlock->nextId) - firstId;
    const std::int64_t lastId = std::int64_t(source.mEntries[source.mEntryCount - 1].id) + shift;
    if (lastId >= INT32_MAX || count > kMaxEntryCapacity - mEntryCount) return false;
    // The slot bytes of a value of each known type code, asked once per code and copy.
    constexpr std::int32_t kLowestCode = -17, kHighestCode = 23;
    std::size_t slotBytes[kHighestCode - kLowestCode + 1] = {};
    const auto valueBytes = [&slotBytes](KrzTypeCode type) noexcept {
        const std::int32_t code = static_cast<std::int32_t>(type);
        if (code < kLowestCode || code > kHighestCode) return KrzPropertyValue::BlockBytes(type);
        std::size_t& known = slotBytes[code - kLowestCode];
        if (known == 0) known = KrzPropertyValue::BlockBytes(type);
        return known;
    };

    // Everything is checked before anything is made: a parent below firstId must be held here,
    // one from firstId on must be copied with its child; every entry brings its own definition.
    // Most parents below firstId are one (the root): each is looked up once per run of it. The same
    // pass sizes the part block: every definition and value of the copy lives in it, one
    // allocation for the lot and one free when the last of them goes (they may move to other
    // tables meanwhile).
    std::int64_t heldParent = INT64_MIN;  // no id
    std::size_t bytes = detail::KrzPartBlock::kHeaderBytes;
    for (std::int32_t i = begin; i < source.mEntryCount; ++i) {
        const Entry& entry = source.mEntries[i];
        if (!entry.definition || entry.connection) return false;
        if (entry.parentId < firstId) {
            if (entry.parentId != heldParent && !HoldsId(entry.parentId)) return false;
            heldParent = entry.parentId;
        } else if (!source.FindOwn(entry.parentId)) {
            return false;
        }
        bytes += KrzPropertyDefinition::BlockBytes(*entry.definition);
        if (entry.value) bytes += valueBytes(entry.value->GetType());
    }
    void* memory = KrzMalloc(bytes);
    if (!memory) return false;
    // This copy's own hold, dropped once every part holds the block.
    auto* block = ::new (memory) detail::KrzPartBlock{1};
    if (!GrowEntries(mEntryCount + count)) {
        block->Drop();
        return false;
    }

    // The parts, into the free room after the entries; the table takes them only when all are made.
    Entry* copies = mEntries + mEntryCount;
    const auto mapped = [shift, firstId](std::int32_t id) noexcept {
        return id < firstId ? id : static_cast<std::int32_t>(id + shift);
    };
    // The parts count their holds on the block here, all at once, instead of one atomic add each.
    std::int32_t partsMade = 0;
    std::int32_t named = 0;
    unsigned char* place = reinterpret_cast<unsigned char*>(block) + detail::KrzPartBlock::kHeaderBytes;
    for (std::int32_t i = 0; i < count; ++i) {
        const Entry& entry = source.mEntries[begin + i];
        KrzPropertyDefinition* definition = KrzPropertyDefinition::CopyInBlockUncounted(place, block, *entry.definition);
        place += KrzPropertyDefinition::BlockBytes(*entry.definition);
        if (definition) ++partsMade;
        KrzPropertyValue* value = nullptr;
        if (definition && entry.value) {
            const std::size_t slot = valueBytes(entry.value->GetType());
            value = KrzPropertyValue::CopyInBlockUncounted(place, slot, block, *entry.value);
            place += slot;
        }
        if (value) ++partsMade;
        if (!definition || (entry.value && !value)) {
            // Every hold counted before the first part goes.
            if (partsMade > 0) block->holders.fetch_add(partsMade, std::memory_order_relaxed);
            if (definition) {
                definition->AddRef();
                definition->Release();
            }
            for (std::int32_t made = 0; made < i; ++made) ReleaseParts(copies[made]);
            block->Drop();
            return false;
        }
        definition->AddRef();
        if (value) value->AddRef();
        copies[i] = Entry{mapped(entry.id), mapped(entry.parentId), definition, value, nullptr, entry.flags};
        mOwnIdBits |= IdBit(copies[i].id);
        if (!definition->name.IsNull()) ++named;
    }
    if (partsMade > 0) block->holders.fetch_add(partsMade, std::memory_order_relaxed);
    block->Drop();

    // The child keys: both runs are sorted by (parent, id) and the mapping keeps the order, so one
    // merge from the back places the new keys among the old ones.
    std::int32_t oldKey = mEntryCount - 1;
    std::int32_t newKey = source.mEntryCount - 1;
    for (std::int32_t place = mEntryCount + count - 1; place >= 0 && newKey >= 0;) {
        const ChildKey& candidate = source.mChildren[newKey];
        if (candidate.id < firstId) {
            --newKey;
            continue;
        }
        const ChildKey key{mapped(candidate.parentId), mapped(candidate.id)};
        if (oldKey >= 0 && ChildLess(key.parentId, key.id, mChildren[oldKey].parentId, mChildren[oldKey].id)) {
            mChildren[place--] = mChildren[oldKey--];
        } else {
            mChildren[place--] = key;
            --newKey;
        }
    }
    mEntryCount += count;
    mIdBlock->nextId = static_cast<std::int32_t>(lastId + 1);
    // Every copied id is new to the whole family (at or above its next id before the copy), so no
    // table of the chain holds it: each named copy is fresh. Without a name index to add them to,
    // they are only counted.
    if (!mNameIndex) {
        mFreshNameCount += named;
    } else {
        for (std::int32_t i = 0; i < count; ++i) {
            const Entry& copy = copies[i];
            if (!copy.definition->name.IsNull()) NoteFreshName(copy.parentId, copy.definition->name.GetNode(), copy.id);
        }
    }
    offset = static_cast<std::int32_t>(shift);
    return true;
}

KrzPropertyTable* KrzPropertyTable::GetInstance(int index) const noexcept
{
    if (index < 0 || index >= mInstances.GetCount()) return nullptr;
    return mInstances[index];
}

// ---------------------------------------------------------------------------------------------
// Entries

bool KrzPropertyTable::HoldsId(std::int32_t id) const noexcept
{
    return FindNearest(id) != nullptr;
}

bool KrzPropertyTable::HasOwnEntry(std::int32_t id) const noexcept
{
    return FindOwn(id) != nullptr;
}

// Entries and child keys share one block (entries first): one allocation per table instead of two,
// and one block less to free when the table goes.
bool KrzPropertyTable::GrowEntries(std::int32_t capacity) noexcept
{
    if (capacity <= mEntryCapacity) return true;
    if (capacity > kMaxEntryCapacity) return false;
    static_assert(sizeof(Entry) % alignof(ChildKey) == 0, "child keys follow the entries unpadded");
    const std::size_t entryBytes = sizeof(Entry) * std::size_t(capacity);
    void* block = KrzRealloc(mEntries, entryBytes + sizeof(ChildKey) * std::size_t(capacity));
    if (!block) return false;
    auto* entries = static_cast<Entry*>(block);
    auto* children = reinterpret_cast<ChildKey*>(static_cast<unsigned char*>(block) + entryBytes);
    // The keys moved with the block at their old offset; shift them up to the new one.
    if (mEntryCount > 0) {
        std::memmove(static_cast<void*>(children),
                     static_cast<unsigned char*>(block) + sizeof(Entry) * std::size_t(mEntryCapacity),
                     sizeof(ChildKey) * std::size_t(mEntryCount));
    }
    mEntries = entries;
    mChildren = children;
    mEntryCapacity = capacity;
    return true;
}

bool KrzPropertyTable::Reserve(std::int32_t additional) noexcept
{
    if (additional <= 0) return true;
    if (additional > kMaxEntryCapacity - mEntryCount) return false;
    return GrowEntries(mEntryCount + additional);
}

KrzPropertyTable::Entry* KrzPropertyTable::InsertEntry(const Entry& entry) noexcept
{
    if (mEntryCount == mEntryCapacity) {
        if (mEntryCapacity >= kMaxEntryCapacity) return nullptr;
        // Small tables grow by half, so that an object's few own entries waste little; large ones
        // double, so that a table filled one property at a time copies its block half as often.
        // Always by one at least: a table reserved to exactly one entry has a half of 0.
        const std::int32_t half = mEntryCapacity / 2 > 0 ? mEntryCapacity / 2 : 1;
        const std::int32_t step = mEntryCapacity >= 64 ? mEntryCapacity : half;
        const std::int32_t capacity = mEntryCapacity ? mEntryCapacity + step : 4;
        if (!GrowEntries(capacity < kMaxEntryCapacity ? capacity : kMaxEntryCapacity)) return nullptr;
    }
    std::int32_t position = mEntryCount;
    if (position > 0 && mEntries[position - 1].id > entry.id) {
        const std::int32_t low = FirstPlace(mEntries, mEntryCount, [&](const Entry& e) { return e.id < entry.id; });
        position = low;
        std::memmove(static_cast<void*>(mEntries + position + 1), static_cast<const void*>(mEntries + position),
                     sizeof(Entry) * std::size_t(mEntryCount - position));
    }
    mEntries[position] = entry;
    mOwnIdBits |= IdBit(entry.id);

    // Most insertions land at the end of the pair array; search only when they do not.
    std::int32_t childPosition = mEntryCount;
    if (childPosition > 0 &&
        ChildLess(entry.parentId, entry.id, mChildren[childPosition - 1].parentId, mChildren[childPosition - 1].id)) {
        const std::int32_t low = FirstPlace(mChildren, mEntryCount, [&](const ChildKey& e) {
            return ChildLess(e.parentId, e.id, entry.parentId, entry.id);
        });
        childPosition = low;
    }
    if (childPosition < mEntryCount) {
        std::memmove(static_cast<void*>(mChildren + childPosition + 1), static_cast<const void*>(mChildren + childPosition),
                     sizeof(ChildKey) * std::size_t(mEntryCount - childPosition));
    }
    mChildren[childPosition] = ChildKey{entry.parentId, entry.id};
    ++mEntryCount;
    return mEntries + position;
}

KrzPropertyTable::Entry* KrzPropertyTable::GetOrCreateOwnEntry(std::int32_t id) noexcept
{
    if (Entry* own = FindOwn(id)) return own;
    return AddOwnEntry(id);
}

KrzPropertyTable::Entry* KrzPropertyTable::AddOwnEntry(std::int32_t id) noexcept
{
    const Entry* nearest = mTemplate ? mTemplate->FindNearest(id) : nullptr;
    if (!nearest) return nullptr;
    return InsertEntry(Entry{id, nearest->parentId, nullptr, nullptr, nullptr, KrzPropertyFlagSet()});
}

void KrzPropertyTable::ReleaseParts(Entry& entry) noexcept
{
    if (entry.definition) entry.definition->Release();
    if (entry.value) entry.value->Release();
    if (entry.connection) entry.connection->Release();
    entry.definition = nullptr;
    entry.value = nullptr;
    entry.connection = nullptr;
}

void KrzPropertyTable::RemoveOwnEntryAt(Entry* entry) noexcept
{
    const std::int32_t id = entry->id;
    const std::int32_t parentId = entry->parentId;
    const void* name =
        entry->definition && !entry->definition->name.IsNull() ? entry->definition->name.GetNode() : nullptr;
    const bool fresh = name && IsFresh(id);
    ReleaseParts(*entry);
    const std::int32_t position = static_cast<std::int32_t>(entry - mEntries);
    std::memmove(static_cast<void*>(mEntries + position), static_cast<const void*>(mEntries + position + 1),
                 sizeof(Entry) * std::size_t(mEntryCount - position - 1));
    const std::int32_t low =
        FirstPlace(mChildren, mEntryCount, [&](const ChildKey& e) { return ChildLess(e.parentId, e.id, parentId, id); });
    if (low < mEntryCount && mChildren[low].id == id) {
        std::memmove(static_cast<void*>(mChildren + low), static_cast<const void*>(mChildren + low + 1),
                     sizeof(ChildKey) * std::size_t(mEntryCount - low - 1));
    }
    --mEntryCount;
    if (fresh) ForgetFreshName(parentId, name, id);
    if (!name) return;
    // An instance that holds its own definition of the id now holds the id itself.
    for (int i = 0; i < mInstances.GetCount(); ++i) {
        const Entry* own = mInstances[i]->FindOwn(id);
        if (own && own->definition) mInstances[i]->RecountFreshNames();
    }
}

void KrzPropertyTable::TrimOwnEntry(std::int32_t id) noexcept
{
    Entry* own = FindOwn(id);
    if (own && !own->definition && !own->value && !own->connection && own->flags.GetMask() == 0) {
        RemoveOwnEntryAt(own);
    }
}

void KrzPropertyTable::DropOwnValue(Entry* own) noexcept
{
    own->value->Release();
    own->value = nullptr;
    if (!own->definition && !own->connection && own->flags.GetMask() == 0) RemoveOwnEntryAt(own);
}

KrzPropertyDefinition* KrzPropertyTable::FindDefinition(std::int32_t id) const noexcept
{
    if (id < 0) return nullptr;
    for (const KrzPropertyTable* table = this; table; table = table->mTemplate) {
        const Entry* entry = table->FindOwn(id);
        if (entry && entry->definition) return entry->definition;
    }
    return nullptr;
}

const KrzPropertyValue* KrzPropertyTable::FindValue(std::int32_t id) const noexcept
{
    if (id < 0) return nullptr;
    for (const KrzPropertyTable* table = this; table; table = table->mTemplate) {
        const Entry* entry = table->FindOwn(id);
        if (entry && entry->value) return entry->value;
    }
    return nullptr;
}

KrzPropertyConnectionRecord* KrzPropertyTable::FindConnectionRecord(std::int32_t id) const noexcept
{
    if (id < 0) return nullptr;
    for (const KrzPropertyTable* table = this; table; table = table->mTemplate) {
        const Entry* entry = table->FindOwn(id);
        if (entry && entry->connection) return entry->connection;
    }
    return nullptr;
}

KrzPropertyConnectionRecord* KrzPropertyTable::GetOwnConnectionRecord(std::int32_t id) const noexcept
{
    const Entry* own = FindOwn(id);
    return own ? own->connection : nullptr;
}

std::int32_t KrzPropertyTable::GetNextIdWithOwnConnection(std::int32_t after) const noexcept
{
    const std::int32_t low = FirstPlace(mEntries, mEntryCount, [&](const Entry& e) { return e.id <= after; });
    for (std::int32_t i = low; i < mEntryCount; ++i) {
        if (mEntries[i].connection) return mEntries[i].id;
    }
    return -1;
}

KrzPropertyConnectionRecord* KrzPropertyTable::GetOrCreateOwnConnectionRecord(std::int32_t id) noexcept
{
    if (KrzPropertyConnectionRecord* record = GetOwnConnectionRecord(id)) return record;
    if (!HoldsId(id)) return nullptr;
    KrzPropertyConnectionRecord* record = KrzPropertyConnectionRecord::Create(this, id);
    if (!record) return nullptr;
    Entry* own = GetOrCreateOwnEntry(id);
    if (!own) {
        record->AddRef();
        record->Release();
        return nullptr;
    }
    own->connection = record;
    record->AddRef();
    return record;
}

// ---------------------------------------------------------------------------------------------
// Making parts own and reverting them

bool KrzPropertyTable::MakeValueOwn(std::int32_t id) noexcept
{
    const Entry* own = FindOwn(id);
    if (own && own->value) return true;
    const KrzPropertyValue* inherited = mTemplate ? mTemplate->FindValue(id) : nullptr;
    if (!inherited) return false;
    KrzPropertyValue* copy = inherited->Clone();
    if (!copy) return false;
    Entry* entry = GetOrCreateOwnEntry(id);
    if (!entry) {
        KrzPropertyValue::Destroy(copy);
        return false;
    }
    entry->value = copy;
    copy->AddRef();
    return true;
}

void KrzPropertyTable::RevertValue(std::int32_t id) noexcept
{
    Entry* own = FindOwn(id);
    if (!own || !own->value || !mTemplate || !mTemplate->FindValue(id)) return;
    DropOwnValue(own);
}

void KrzPropertyTable::RevertFlags(std::int32_t id) noexcept
{
    Entry* own = FindOwn(id);
    if (!own || !mTemplate || !mTemplate->HoldsId(id)) return;
    own->flags.Clear();
    TrimOwnEntry(id);
}

// ---------------------------------------------------------------------------------------------
// Creation and removal

std::int32_t KrzPropertyTable::CreateProperty(std::int32_t parentId, KrzPropertyDefinition* definition,
                                              KrzPropertyValue* value, KrzPropertyConnectionRecord* connection,
                                              bool copyChildren) noexcept
{
    if (parentId != -1 && !HoldsId(parentId)) return -1;
    return InsertProperty(parentId, definition, value, connection, copyChildren);
}

// CreateProperty once the parent is known to be held.
std::int32_t KrzPropertyTable::InsertProperty(std::int32_t parentId, KrzPropertyDefinition* definition,
                                              KrzPropertyValue* value, KrzPropertyConnectionRecord* connection,
                                              bool copyChildren) noexcept
{
    if (!mIdBlock || mIdBlock->nextId == INT32_MAX) return -1;
    if (parentId == -1 && mIdBlock->nextId != 0) return -1;  // only the root has no parent

    const std::int32_t id = mIdBlock->nextId;
    Entry* entry = InsertEntry(Entry{id, parentId, definition, value, connection,
                                     KrzPropertyFlagSet(0, kAllFlags)});
    if (!entry) return -1;
    ++mIdBlock->nextId;

    if (copyChildren && definition && definition->dataType) {
        const KrzPropertyTable* dataType = definition->dataType;
        for (std::int32_t member = dataType->GetFirstChild(0); member != -1;
             member = dataType->GetNextSibling(member)) {
            const KrzPropertyDefinition* memberDefinition = dataType->FindDefinition(member);
            const KrzPropertyValue* memberValue = dataType->FindValue(member);
            const KrzPropertyConnectionRecord* memberConnection = dataType->FindConnectionRecord(member);
            KrzPropertyDefinition* childDefinition =
                memberDefinition ? KrzPropertyDefinition::CreateFrom(*memberDefinition) : nullptr;
            KrzPropertyValue* childValue = memberValue ? memberValue->Clone() : nullptr;
            KrzPropertyConnectionRecord* childConnection = nullptr;
            bool failed = (memberDefinition && !childDefinition) || (memberValue && !childValue);
            if (!failed && memberConnection) {
                // The new record belongs to the new property (the member's id means nothing here).
                childConnection = KrzPropertyConnectionRecord::Create(this, mIdBlock->nextId);
                failed = childConnection == nullptr;
            }
            if (!failed && CreateProperty(id, childDefinition, childValue, childConnection, true) == -1) {
                failed = true;
            }
            if (failed) {
                if (childDefinition && childDefinition->refCount == 0) { childDefinition->AddRef(); childDefinition->Release(); }
                if (childValue && childValue->GetRefCount() == 0) KrzPropertyValue::Destroy(childValue);
                if (childConnection && childConnection->refCount == 0) { childConnection->AddRef(); childConnection->Release(); }
                // A failed creation takes no reference: detach the caller's parts before the
                // members already made are rolled back.
                if (Entry* created = FindOwn(id)) {
                    created->definition = nullptr;
                    created->value = nullptr;
                    created->connection = nullptr;
                }
                RollBackTo(id);
                return -1;
            }
        }
    }
    if (definition && !definition->name.IsNull()) NoteFreshName(parentId, definition->name.GetNode(), id);
    if (definition) definition->AddRef();
    if (value) value->AddRef();
    if (connection) connection->AddRef();
    return id;
}

// Removes the own entries with ids from firstId on (all created by one failed creation; they are
// the table's last entries), taking back the references the creation took.
void KrzPropertyTable::RollBackTo(std::int32_t firstId) noexcept
{
    while (mEntryCount > 0 && mEntries[mEntryCount - 1].id >= firstId) {
        Entry* last = &mEntries[mEntryCount - 1];
        RemoveOwnEntryAt(last);
    }
}

std::int32_t KrzPropertyTable::CreateProperty(std::int32_t parentId, const char* name,
                                              KrzPropertyTable* dataType) noexcept
{
    if (!HoldsId(parentId)) return -1;
    KrzNameHandle interned;
    if (!InternName(name, interned)) return -1;
    return CreateNamedProperty(parentId, interned, KrzTypeCode::None, dataType);
}

std::int32_t KrzPropertyTable::CreateProperty(std::int32_t parentId, const char* name, KrzTypeCode typeCode) noexcept
{
    if (!HoldsId(parentId)) return -1;
    KrzNameHandle interned;
    if (!InternName(name, interned)) return -1;
    return CreateNamedProperty(parentId, interned, typeCode, nullptr);
}

std::int32_t KrzPropertyTable::CreateProperty(std::int32_t parentId, KrzNameHandle name,
                                              KrzPropertyTable* dataType) noexcept
{
    if (!HoldsId(parentId)) return -1;
    return CreateNamedProperty(parentId, name, KrzTypeCode::None, dataType);
}

std::int32_t KrzPropertyTable::CreateProperty(std::int32_t parentId, KrzNameHandle name, KrzTypeCode typeCode) noexcept
{
    if (!HoldsId(parentId)) return -1;
    return CreateNamedProperty(parentId, name, typeCode, nullptr);
}

std::int32_t KrzPropertyTable::CreateNamedProperty(std::int32_t parentId, KrzNameHandle name, KrzTypeCode typeCode,
                                                   KrzPropertyTable* dataType) noexcept
{
    KrzPropertyDefinition* definition = KrzPropertyDefinition::Create(name, typeCode, dataType);
    if (!definition) return -1;
    KrzPropertyValue* value = KrzPropertyValue::Create(nullptr, definition->GetType());
    std::int32_t id = -1;
    if (value) id = InsertProperty(parentId, definition, value, nullptr, true);
    if (id == -1) {
        definition->AddRef();
        definition->Release();
        if (value) KrzPropertyValue::Destroy(value);
    }
    return id;
}

std::int32_t KrzPropertyTable::FindOrCreateChild(std::int32_t parentId, KrzNameHandle name, KrzPropertyTable* dataType,
                                                 bool& existed) noexcept
{
    existed = false;
    if (!HoldsId(parentId)) return -1;
    if (!name.IsNull()) {
        const std::int32_t found = FindListedChild(parentId, name.GetNode());
        if (found != -1) {
            existed = true;
            return found;
        }
    }
    return CreateNamedProperty(parentId, name, KrzTypeCode::None, dataType);
}

bool KrzPropertyTable::RemoveProperty(std::int32_t id) noexcept
{
    if (id <= 0) return false;
    for (KrzPropertyTable* table = this; table; table = table->mTemplate) {
        if (Entry* own = table->FindOwn(id)) {
            table->RemoveOwnEntryAt(own);
            return true;
        }
    }
    return false;
}

bool KrzPropertyTable::IsChildNamed(std::int32_t id, std::int32_t parentId, const char* name) const noexcept
{
    const KrzPropertyTable* holder = nullptr;
    const Entry* nearest = FindNearest(id, &holder);
    if (!nearest || nearest->parentId != parentId || !name) return false;
    // No table before the holder has an entry of the id: the search goes on below it.
    const KrzPropertyDefinition* definition = nearest->definition ? nearest->definition
                                              : holder->mTemplate  ? holder->mTemplate->FindDefinition(id)
                                                                   : nullptr;
    return definition && !definition->name.IsNull() && std::strcmp(definition->name.GetText(), name) == 0;
}

// ---------------------------------------------------------------------------------------------
// Traversal

std::int32_t KrzPropertyTable::GetParentId(std::int32_t id) const noexcept
{
    const Entry* nearest = FindNearest(id);
    return nearest ? nearest->parentId : -1;
}

std::int32_t KrzPropertyTable::GetNextId(std::int32_t id) const noexcept
{
    if (id < 0) id = 0;
    std::int32_t best = -1;
    for (const KrzPropertyTable* table = this; table; table = table->mTemplate) {
        const std::int32_t low =
            FirstPlace(table->mEntries, table->mEntryCount, [&](const Entry& e) { return e.id <= id; });
        if (low < table->mEntryCount && (best == -1 || table->mEntries[low].id < best)) best = table->mEntries[low].id;
    }
    return best;
}

std::int32_t KrzPropertyTable::GetIdLimit() const noexcept
{
    std::int32_t limit = 0;
    for (const KrzPropertyTable* table = this; table; table = table->mTemplate) {
        if (table->mEntryCount > 0 && table->mEntries[table->mEntryCount - 1].id + 1 > limit) {
            limit = table->mEntries[table->mEntryCount - 1].id + 1;
        }
    }
    return limit;
}

// The smallest id above `after` whose parent is `parentId`, over the chain.
std::int32_t KrzPropertyTable::NextChildAfter(std::int32_t parentId, std::int32_t after) const noexcept
{
    std::int32_t best = -1;
    for (const KrzPropertyTable* table = this; table; table = table->mTemplate) {
        const std::int32_t low = FirstPlace(table->mChildren, table->mEntryCount, [&](const ChildKey& key) {
            return key.parentId < parentId || (key.parentId == parentId && key.id <= after);
        });
        if (low < table->mEntryCount && table->mChildren[low].parentId == parentId) {
            const std::int32_t candidate = table->mChildren[low].id;
            if (best == -1 || candidate < best) best = candidate;
        }
    }
    return best;
}

std::int32_t KrzPropertyTable::GetFirstChild(std::int32_t id) const noexcept
{
    if (id < 0 || !HoldsId(id)) return -1;
    return NextChildAfter(id, id);
}

std::int32_t KrzPropertyTable::GetNextSibling(std::int32_t id) const noexcept
{
    const Entry* nearest = FindNearest(id);
    if (!nearest || nearest->parentId == -1) return -1;
    return NextChildAfter(nearest->parentId, id);
}

bool KrzPropertyTable::IsAncestor(std::int32_t ancestor, std::int32_t id) const noexcept
{
    if (ancestor < 1) return true;
    std::int32_t current = GetParentId(id);
    while (current != -1) {
        if (current == ancestor) return true;
        current = GetParentId(current);
    }
    return false;
}

std::int32_t KrzPropertyTable::GetNextDescendant(std::int32_t id) const noexcept
{
    return GetNextDescendantAfter(id, id);
}

std::int32_t KrzPropertyTable::GetNextDescendantAfter(std::int32_t root, std::int32_t after) const noexcept
{
    if (root < 0 || !HoldsId(root)) return -1;
    // Every id but the root's own has a parent, so below the root the next descendant is simply
    // the next id the chain holds (the walk over all of an object's properties).
    if (root == 0) return GetNextId(after < 0 ? 0 : after);
    const auto isDescendant = [this, root](std::int32_t id) {
        const Entry* nearest = FindNearest(id);
        return nearest && nearest->parentId != -1 && IsAncestor(root, id);
    };
    // The answer is the first descendant in id order. Scanning ids forward finds it in as many
    // steps as ids lie between; walking the subtree finds it in as many steps as the subtree has
    // members. Both advance in turn, so a call costs the lesser, never the rest of the table.
    std::int32_t scan = GetNextId(after < root ? root : after);
    std::int32_t walk = root;
    std::int32_t best = -1;
    for (;;) {
        if (scan == -1) return -1;
        if (isDescendant(scan)) return scan;
        scan = GetNextId(scan);
        // Next member in pre-order: first child, else the next sibling of the nearest ancestor
        // below the root that has one.
        std::int32_t next = NextChildAfter(walk, -1);
        while (next == -1 && walk != root) {
            const std::int32_t parent = GetParentId(walk);
            if (parent == -1) break;
            next = NextChildAfter(parent, walk);
            walk = parent;
        }
        if (next == -1) return best;
        walk = next;
        if (walk > after && (best == -1 || walk < best) && isDescendant(walk)) best = walk;
    }
}

// ---------------------------------------------------------------------------------------------
// Name index

bool KrzPropertyTable::NameIndexInsert(std::int32_t parentId, const void* name, std::int32_t id) noexcept
{
    NameIndex& index = *mNameIndex;
    if ((index.count + 1) * 4 > index.capacity * 3) {
        const std::uint32_t capacity = index.capacity ? index.capacity * 2 : 64;
        auto* slots = static_cast<NameIndex::Slot*>(KrzCalloc(capacity, sizeof(NameIndex::Slot)));
        if (!slots) return false;
        for (std::uint32_t i = 0; i < index.capacity; ++i) {
            const NameIndex::Slot& slot = index.slots[i];
            if (!slot.name) continue;
            std::uint32_t position = HashKey(slot.parentId, slot.name) & (capacity - 1);
            while (slots[position].name) position = (position + 1) & (capacity - 1);
            slots[position] = slot;
        }
        KrzFreeIfSet(index.slots);
        index.slots = slots;
        index.capacity = capacity;
    }
    std::uint32_t position = HashKey(parentId, name) & (index.capacity - 1);
    while (index.slots[position].name) {
        const NameIndex::Slot& slot = index.slots[position];
        // A name already listed keeps its first (lowest) id, the one a scan would find.
        if (slot.name == name && slot.parentId == parentId) return true;
        position = (position + 1) & (index.capacity - 1);
    }
    index.slots[position] = NameIndex::Slot{name, parentId, id};
    ++index.count;
    return !index.folded || FoldedInsert(parentId, name, id);
}

// ---------------------------------------------------------------------------------------------
// Folded names

std::int64_t KrzPropertyTable::FoldedProbe(std::int32_t parentId, const char* text, std::size_t length,
                                           std::uint32_t hash) const noexcept
{
    const NameIndex& index = *mNameIndex;
    if (!index.foldedCapacity) return -1;
    const std::uint32_t mask = index.foldedCapacity - 1;
    for (std::uint32_t position = hash & mask; index.folded[position].id; position = (position + 1) & mask) {
        const NameIndex::FoldedSlot& slot = index.folded[position];
        if (slot.hash != hash || slot.parentId != parentId) continue;
        const Entry* entry = FindOwn(slot.id);
        const KrzNameHandle name = entry && entry->definition ? entry->definition->name : KrzNameHandle();
        if (name.GetLength() == length && AsciiEqualNoCase(name.GetText(), text, length)) return position;
    }
    return -1;
}

bool KrzPropertyTable::FoldedInsert(std::int32_t parentId, const void* name, std::int32_t id) noexcept
{
    NameIndex& index = *mNameIndex;
    const KrzNameHandle handle(static_cast<const KrzNamePoolNode*>(name));
    const std::uint32_t hash = FoldedKey(parentId, handle.GetText(), handle.GetLength());
    const std::int64_t found = FoldedProbe(parentId, handle.GetText(), handle.GetLength(), hash);
    if (found >= 0) {
        // The lowest id answers, as a scan in id order would.
        if (id < index.folded[found].id) index.folded[found].id = id;
        return true;
    }
    if ((index.foldedCount + 1) * 4 > index.foldedCapacity * 3) {
        const std::uint32_t capacity = index.foldedCapacity ? index.foldedCapacity * 2 : 64;
        NameIndex::FoldedSlot* slots = detail::KrzRehashSlots(
            index.folded, index.foldedCapacity, capacity, [](const NameIndex::FoldedSlot& slot) { return slot.hash; },
            [](const NameIndex::FoldedSlot& slot) { return slot.id != 0; });
        if (!slots) return false;
        KrzFreeIfSet(index.folded);
        index.folded = slots;
        index.foldedCapacity = capacity;
    }
    std::uint32_t position = hash & (index.foldedCapacity - 1);
    while (index.folded[position].id) position = (position + 1) & (index.foldedCapacity - 1);
    index.folded[position] = NameIndex::FoldedSlot{parentId, id, hash};
    ++index.foldedCount;
    return true;
}

// The folded key of a name that left moves to the next fresh sibling equal to it but for case,
// or disappears.
void KrzPropertyTable::FoldedOnRemove(std::int32_t parentId, const void* name, std::int32_t id) noexcept
{
    NameIndex& index = *mNameIndex;
    if (!index.foldedCapacity) return;
    const KrzNameHandle handle(static_cast<const KrzNamePoolNode*>(name));
    const char* text = handle.GetText();
    const std::size_t length = handle.GetLength();
    const std::uint32_t hash = FoldedKey(parentId, text, length);
    const std::uint32_t mask = index.foldedCapacity - 1;
    std::uint32_t position = hash & mask;
    // The removed entry is gone from the table: its slot is the one holding its id.
    for (; index.folded[position].id; position = (position + 1) & mask) {
        const NameIndex::FoldedSlot& slot = index.folded[position];
        if (slot.id == id && slot.parentId == parentId && slot.hash == hash) break;
    }
    if (!index.folded[position].id) return;
    const std::int32_t successor = ScanFreshChildFolded(parentId, text, length);
    if (successor != -1) {
        index.folded[position].id = successor;
        return;
    }
    detail::KrzEraseSlot(
        index.folded, index.foldedCapacity, position, [](const NameIndex::FoldedSlot& slot) { return slot.hash; },
        [](const NameIndex::FoldedSlot& slot) { return slot.id != 0; });
    --index.foldedCount;
}

// The lowest fresh id under the parent whose name equals `text` but for case, from the own
// entries alone.
std::int32_t KrzPropertyTable::ScanFreshChildFolded(std::int32_t parentId, const char* text,
                                                    std::size_t length) const noexcept
{
    for (std::int32_t i = FirstChildKey(parentId); i < mEntryCount && mChildren[i].parentId == parentId; ++i) {
        const Entry* entry = FindOwn(mChildren[i].id);
        if (!entry || !entry->definition || !IsFresh(entry->id)) continue;
        const KrzNameHandle name = entry->definition->name;
        if (!name.IsNull() && name.GetLength() == length && AsciiEqualNoCase(name.GetText(), text, length))
            return entry->id;
    }
    return -1;
}

bool KrzPropertyTable::BuildFoldedNames() noexcept
{
    NameIndex& index = *mNameIndex;
    // In id order, so that equal names keep their lowest id.
    for (std::int32_t i = 0; i < mEntryCount; ++i) {
        const Entry& entry = mEntries[i];
        if (!entry.definition || entry.definition->name.IsNull() || !IsFresh(entry.id)) continue;
        if (!FoldedInsert(entry.parentId, entry.definition->name.GetNode(), entry.id)) {
            KrzFreeIfSet(index.folded);
            index.folded = nullptr;
            index.foldedCapacity = index.foldedCount = 0;
            return false;
        }
    }
    return true;
}

std::int32_t KrzPropertyTable::FindFreshChildFolded(std::int32_t parentId, const char* text,
                                                    std::size_t length) const noexcept
{
    if (mFreshNameCount <= 0) return -1;
    auto* self = const_cast<KrzPropertyTable*>(this);
    if (!mNameIndex && mEntryCount >= 16) self->BuildNameIndex();
    // The folded keys start out as a table of one slot block, so that an empty folded index is
    // told apart from none.
    if (mNameIndex && !mNameIndex->folded) {
        mNameIndex->folded = static_cast<NameIndex::FoldedSlot*>(KrzCalloc(64, sizeof(NameIndex::FoldedSlot)));
        if (mNameIndex->folded) mNameIndex->foldedCapacity = 64;
        if (!mNameIndex->folded || !self->BuildFoldedNames()) return ScanFreshChildFolded(parentId, text, length);
    }
    if (!mNameIndex) return ScanFreshChildFolded(parentId, text, length);
    const std::int64_t slot = FoldedProbe(parentId, text, length, FoldedKey(parentId, text, length));
    return slot >= 0 ? mNameIndex->folded[slot].id : -1;
}

// Keeps the index exact when a property leaves the chain: the key moves to the next sibling of
// the same name, or disappears.
void KrzPropertyTable::NameIndexOnRemove(std::int32_t parentId, const void* name, std::int32_t id) noexcept
{
    NameIndex& index = *mNameIndex;
    if (index.folded) FoldedOnRemove(parentId, name, id);
    if (!index.capacity) return;
    const std::uint32_t mask = index.capacity - 1;
    std::uint32_t position = HashKey(parentId, name) & mask;
    while (index.slots[position].name) {
        NameIndex::Slot& slot = index.slots[position];
        if (slot.name == name && slot.parentId == parentId) break;
        position = (position + 1) & mask;
    }
    NameIndex::Slot& found = index.slots[position];
    if (!found.name || found.id != id) return;

    const std::int32_t successor = ScanFreshChild(parentId, name);
    if (successor != -1) {
        found.id = successor;
        return;
    }
    // Backward-shift deletion keeps every probe sequence unbroken.
    std::uint32_t hole = position;
    std::uint32_t next = (hole + 1) & mask;
    while (index.slots[next].name) {
        const std::uint32_t home = HashKey(index.slots[next].parentId, index.slots[next].name) & mask;
        const bool movable = (next > hole) ? (home <= hole || home > next) : (home <= hole && home > next);
        if (movable) {
            index.slots[hole] = index.slots[next];
            hole = next;
        }
        next = (next + 1) & mask;
    }
    index.slots[hole] = NameIndex::Slot{nullptr, 0, 0};
    --index.count;
}

void KrzPropertyTable::DropNameIndex() noexcept
{
    if (!mNameIndex) return;
    KrzFreeIfSet(mNameIndex->slots);
    KrzFreeIfSet(mNameIndex->folded);
    KrzFree(mNameIndex);
    mNameIndex = nullptr;
}

void KrzPropertyTable::EndOwnNameIndex() noexcept
{
    // An instance lets go of the index of its own names that its bulk work needed: read back
    // from a file, every object would otherwise keep one. A later look-up builds it again; a
    // template's index, which serves the whole family, and one built outside a bracket stay.
    if (mNameIndex->builtInBracket) DropNameIndex();
}

bool KrzPropertyTable::IsFresh(std::int32_t id) const noexcept
{
    return !mTemplate || !mTemplate->HoldsId(id);
}

// The place in mChildren of the parent's first child (the keys sort by parent, then id).
std::int32_t KrzPropertyTable::FirstChildKey(std::int32_t parentId) const noexcept
{
    const std::int32_t low = FirstPlace(mChildren, mEntryCount, [&](const ChildKey& e) { return e.parentId < parentId; });
    return low;
}

// The lowest fresh id named `name` under the parent, from the own entries alone.
std::int32_t KrzPropertyTable::ScanFreshChild(std::int32_t parentId, const void* name) const noexcept
{
    for (std::int32_t i = FirstChildKey(parentId); i < mEntryCount && mChildren[i].parentId == parentId; ++i) {
        const Entry* entry = FindOwn(mChildren[i].id);
        if (entry && entry->definition && entry->definition->name.GetNode() == name && IsFresh(entry->id))
            return entry->id;
    }
    return -1;
}

std::int32_t KrzPropertyTable::FindFreshChild(std::int32_t parentId, const void* name) const noexcept
{
    if (mFreshNameCount <= 0) return -1;
    // A small table is scanned: an index would cost more than it saves.
    if (!mNameIndex && mEntryCount >= 16) const_cast<KrzPropertyTable*>(this)->BuildNameIndex();
    if (!mNameIndex) return ScanFreshChild(parentId, name);
    const NameIndex& index = *mNameIndex;
    if (!index.capacity) return -1;
    for (std::uint32_t position = HashKey(parentId, name) & (index.capacity - 1); index.slots[position].name;
         position = (position + 1) & (index.capacity - 1)) {
        const NameIndex::Slot& slot = index.slots[position];
        if (slot.name == name && slot.parentId == parentId) return slot.id;
    }
    return -1;
}

void KrzPropertyTable::NoteFreshName(std::int32_t parentId, const void* name, std::int32_t id) noexcept
{
    ++mFreshNameCount;
    // An index that misses a name would let a look-up miss it and a declaration duplicate it;
    // without the index look-ups scan, which is slower but correct.
    if (mNameIndex && !NameIndexInsert(parentId, name, id)) DropNameIndex();
}

void KrzPropertyTable::ForgetFreshName(std::int32_t parentId, const void* name, std::int32_t id) noexcept
{
    if (mFreshNameCount > 0) --mFreshNameCount;
    if (mNameIndex) NameIndexOnRemove(parentId, name, id);
}

// After entries moved between tables of the family: counted again, the index rebuilt when next
// needed.
void KrzPropertyTable::RecountFreshNames() noexcept
{
    DropNameIndex();
    mFreshNameCount = 0;
    for (std::int32_t i = 0; i < mEntryCount; ++i) {
        const Entry& entry = mEntries[i];
        if (entry.definition && !entry.definition->name.IsNull() && IsFresh(entry.id)) ++mFreshNameCount;
    }
}

void KrzPropertyTable::BuildNameIndex() noexcept
{
    mNameIndex = static_cast<NameIndex*>(KrzCalloc(1, sizeof(NameIndex)));
    if (!mNameIndex) return;
    mNameIndex->builtInBracket = mNameIndexUseCount > 0;
    // Sized for the entries the table has room for (a reserve announces those to come), so that
    // filling it does not rehash; when that cannot be had, it grows as names arrive.
    std::uint32_t capacity = 64;
    while (capacity < (1u << 30) && std::uint64_t(mEntryCapacity) * 4 > std::uint64_t(capacity) * 3) capacity *= 2;
    mNameIndex->slots = static_cast<NameIndex::Slot*>(KrzCalloc(capacity, sizeof(NameIndex::Slot)));
    if (mNameIndex->slots) mNameIndex->capacity = capacity;
    // In id order, so that a repeated name keeps its lowest id, the one a scan would find.
    for (std::int32_t i = 0; mNameIndex && i < mEntryCount; ++i) {
        const Entry& entry = mEntries[i];
        if (!entry.definition || entry.definition->name.IsNull() || !IsFresh(entry.id)) continue;
        if (!NameIndexInsert(entry.parentId, entry.definition->name.GetNode(), entry.id)) DropNameIndex();
    }
}

// ---------------------------------------------------------------------------------------------
// Look-up by name

std::int32_t KrzPropertyTable::FindChildBytes(std::int32_t parentId, const char* name, std::size_t length,
                                              const KrzPropertyTable* dataType, bool caseSensitive) const noexcept
{
    if (!name || !HoldsId(parentId)) return -1;
    const KrzNameHandle interned = KrzNamePool::Find(name, length);
    if (caseSensitive || mNameIndexUseCount > 0) {
        if (interned.IsNull()) return -1;
        const std::int32_t best = FindListedChild(parentId, interned.GetNode());
        if (best == -1 || !dataType) return best;
        const KrzPropertyDefinition* definition = FindDefinition(best);
        if (definition && definition->dataType == dataType) return best;
        // Listed, but of another data type: scan the siblings.
    }
    if (!caseSensitive) {
        // The first child equal but for case, from each table's folded names; a scan of the
        // siblings only when that one is of another data type.
        std::int32_t best = -1;
        for (const KrzPropertyTable* table = this; table; table = table->mTemplate) {
            const std::int32_t found = table->FindFreshChildFolded(parentId, name, length);
            if (found != -1 && (best == -1 || found < best)) best = found;
        }
        if (best == -1 || !dataType) return best;
        const KrzPropertyDefinition* definition = FindDefinition(best);
        if (definition && definition->dataType == dataType) return best;
    }
    for (std::int32_t child = GetFirstChild(parentId); child != -1; child = GetNextSibling(child)) {
        const KrzPropertyDefinition* definition = FindDefinition(child);
        if (!definition) continue;
        if (dataType && definition->dataType != dataType) continue;
        if (caseSensitive) {
            if (definition->name == interned) return child;
        } else if (definition->name.GetLength() == length &&
                   AsciiEqualNoCase(definition->name.GetText(), name, length)) {
            return child;
        }
    }
    return -1;
}

// Each table of the chain lists the names it made; the lowest id of them is the first child a scan
// would meet.
std::int32_t KrzPropertyTable::FindListedChild(std::int32_t parentId, const void* name) const noexcept
{
    std::int32_t best = -1;
    for (const KrzPropertyTable* table = this; table; table = table->mTemplate) {
        const std::int32_t found = table->FindFreshChild(parentId, name);
        if (found != -1 && (best == -1 || found < best)) best = found;
    }
    return best;
}

std::int32_t KrzPropertyTable::FindChild(std::int32_t parentId, KrzNameHandle name) const noexcept
{
    if (name.IsNull() || !HoldsId(parentId)) return -1;
    return FindListedChild(parentId, name.GetNode());
}

std::int32_t KrzPropertyTable::FindChild(std::int32_t parentId, const char* name, const KrzPropertyTable* dataType,
                                         bool caseSensitive) const noexcept
{
    if (!name) return -1;
    return FindChildBytes(parentId, name, std::strlen(name), dataType, caseSensitive);
}

std::int32_t KrzPropertyTable::FindPath(std::int32_t parentId, const char* path, const KrzPropertyTable* dataType,
                                        bool caseSensitive, const char* separators) const noexcept
{
    if (!path) return -1;
    std::int32_t current = parentId;
    const char* part = path;
    for (;;) {
        const std::size_t partLength = (separators && *separators) ? std::strcspn(part, separators) : std::strlen(part);
        if (part[partLength] == '\0') {
            return FindChildBytes(current, part, partLength, dataType, caseSensitive);
        }
        current = FindChildBytes(current, part, partLength, nullptr, caseSensitive);
        if (current == -1) return -1;
        part += partLength + 1;
    }
}

// ---------------------------------------------------------------------------------------------
// Pushing into the template

bool KrzPropertyTable::PushToTemplate() noexcept
{
    if (!mTemplate) return false;
    KrzPropertyTable* target = mTemplate;
    // The entries the template lacks are gathered in its free room and merged in at the end, and
    // the entries left empty here go in one compaction: moved one at a time, each shifted the
    // tails of both arrays, which made a class template of many properties quadratic to build.
    std::int32_t missing = 0;
    for (std::int32_t i = 0; i < mEntryCount; ++i) {
        if (!target->FindOwn(mEntries[i].id)) ++missing;
    }
    const bool room = missing <= kMaxEntryCapacity - target->mEntryCount &&
                      target->GrowEntries(target->mEntryCount + missing);
    const std::int32_t held = target->mEntryCount;
    std::int32_t added = 0;
    bool complete = true;
    std::int32_t kept = 0;
    for (std::int32_t i = 0; i < mEntryCount; ++i) {
        Entry own = mEntries[i];
        const std::int32_t id = own.id;
        KrzPropertyDefinition* definition = own.definition ? own.definition : FindDefinition(id);
        KrzPropertyValue* value = own.value ? own.value : const_cast<KrzPropertyValue*>(FindValue(id));
        Entry* templateEntry = target->FindOwn(id);
        if (!templateEntry && room) {
            templateEntry = target->mEntries + held + added++;
            *templateEntry = Entry{id, own.parentId, nullptr, nullptr, nullptr, KrzPropertyFlagSet()};
            target->mOwnIdBits |= IdBit(id);
        }
        if (!templateEntry) {
            complete = false;
            mEntries[kept++] = own;
            continue;
        }
        // The template takes this table's references; one it already holds to the same part is
        // kept and this table's given back.
        if (definition && templateEntry->definition != definition) {
            if (!own.definition) definition->AddRef();
            if (templateEntry->definition) templateEntry->definition->Release();
            templateEntry->definition = definition;
        } else if (own.definition) {
            own.definition->Release();
        }
        if (value && templateEntry->value != value) {
            if (!own.value) value->AddRef();
            if (templateEntry->value) templateEntry->value->Release();
            templateEntry->value = value;
        } else if (own.value) {
            own.value->Release();
        }
        templateEntry->flags = own.flags;
        // What stays here is only a connection record.
        if (own.connection) mEntries[kept++] = Entry{id, own.parentId, nullptr, nullptr, own.connection, KrzPropertyFlagSet()};
    }

    if (added > 0) {
        Entry* entries = target->mEntries;
        ChildKey* keys = target->mChildren;
        for (std::int32_t i = held; i < held + added; ++i) keys[i] = ChildKey{entries[i].parentId, entries[i].id};
        const auto idLess = [](const Entry& a, const Entry& b) { return a.id < b.id; };
        const auto keyLess = [](const ChildKey& a, const ChildKey& b) {
            return ChildLess(a.parentId, a.id, b.parentId, b.id);
        };
        if (held > 0 && entries[held - 1].id > entries[held].id)
            std::inplace_merge(entries, entries + held, entries + held + added, idLess);
        std::sort(keys + held, keys + held + added, keyLess);
        if (held > 0 && keyLess(keys[held], keys[held - 1]))
            std::inplace_merge(keys, keys + held, keys + held + added, keyLess);
        target->mEntryCount = held + added;
    }

    if (kept < mEntryCount) {
        const std::int32_t before = mEntryCount;
        mEntryCount = kept;
        std::int32_t keptKeys = 0;
        for (std::int32_t i = 0; i < before; ++i) {
            if (FindOwn(mChildren[i].id)) mChildren[keptKeys++] = mChildren[i];
        }
    }
    target->RecountFreshNames();
    RecountFreshNames();
    return complete;
}

// ---------------------------------------------------------------------------------------------
// Values

bool KrzPropertyTable::GetValue(std::int32_t id, void* value, KrzTypeCode typeCode) const noexcept
{
    // FindValue and the holder's Get in one: every read of a property lands here.
    if (id < 0) return false;
    for (const KrzPropertyTable* table = this; table; table = table->mTemplate) {
        const Entry* entry = table->FindOwn(id);
        if (entry && entry->value) {
            const KrzPropertyValue* holder = entry->value;
            return holder->GetValue() && detail::ConvertValue(value, typeCode, holder->GetValue(), holder->GetType());
        }
    }
    return false;
}

bool KrzPropertyTable::GetDeepestValue(std::int32_t id, void* value, KrzTypeCode typeCode) const noexcept
{
    if (id < 0) return false;
    const KrzPropertyValue* deepest = nullptr;
    for (const KrzPropertyTable* table = this; table; table = table->mTemplate) {
        const Entry* entry = table->FindOwn(id);
        if (entry && entry->value) deepest = entry->value;
    }
    return deepest && deepest->Get(value, typeCode);
}

bool KrzPropertyTable::SetValue(std::int32_t id, const void* value, KrzTypeCode typeCode, bool templateCheck) noexcept
{
    return WriteValue(id, value, typeCode, templateCheck) != KrzValueWrite::Failed;
}

KrzValueWrite KrzPropertyTable::WriteValue(std::int32_t id, const void* value, KrzTypeCode typeCode,
                                           bool templateCheck) noexcept
{
    if (!value || id < 0) return KrzValueWrite::Failed;
    Entry* own = FindOwn(id);
    const bool ownValue = own && own->value;
    const KrzPropertyValue* inherited = mTemplate ? mTemplate->FindValue(id) : nullptr;
    const KrzPropertyValue* effective = ownValue ? own->value : inherited;
    if (!effective) return KrzValueWrite::Failed;

    // The new value is converted into the property's own type first, so the comparison with the
    // template sees exactly what would be stored (a lossy request type cannot fake equality). A
    // plain value of the property's own type is that already and is stored as it is.
    const KrzTypeCode propertyType = effective->GetType();
    // `scratch`: the converted value when the caller's was not stored as it is; an own value takes
    // it over, so that a write short of memory fails before the old value is touched.
    auto store = [&](const void* converted, void* scratch) noexcept {
        if (templateCheck && inherited && inherited->GetValue() &&
            KrzTypeCompare(converted, inherited->GetValue(), propertyType)) {
            if (!ownValue) return KrzValueWrite::Unchanged;
            DropOwnValue(own);  // RevertValue, with the entry and the template's value known
            return KrzValueWrite::Written;
        }
        if (ownValue) {
            if (converted == own->value->GetValue()) return KrzValueWrite::Written;
            const bool stored = scratch ? detail::TakeConvertedValue(own->value->GetValue(), propertyType, scratch)
                                        : detail::ConvertValue(own->value->GetValue(), propertyType, converted,
                                                               propertyType);
            return stored ? KrzValueWrite::Written : KrzValueWrite::Failed;
        }
        KrzPropertyValue* holder = KrzPropertyValue::Create(converted, propertyType);
        if (!holder) return KrzValueWrite::Failed;
        Entry* entry = own ? own : AddOwnEntry(id);
        if (!entry) {
            KrzPropertyValue::Destroy(holder);
            return KrzValueWrite::Failed;
        }
        entry->value = holder;
        holder->AddRef();
        return KrzValueWrite::Written;
    };
    if (typeCode == propertyType && detail::PlainSize(propertyType) != 0) return store(value, nullptr);
    detail::ScratchValue converted(propertyType);
    if (!converted.Get() || !detail::ConvertValue(converted.Get(), propertyType, value, typeCode)) {
        return KrzValueWrite::Failed;
    }
    return store(converted.Get(), converted.Get());
}

int KrzPropertyTable::GetValueInheritance(std::int32_t id, bool deep) const noexcept
{
    if (!HoldsId(id)) return 0;
    const Entry* own = FindOwn(id);
    if (own && own->value) return 0;
    if (!deep) return 1;
    const KrzPropertyTable* first = nullptr;
    const KrzPropertyTable* last = nullptr;
    for (const KrzPropertyTable* table = mTemplate; table; table = table->mTemplate) {
        const Entry* entry = table->FindOwn(id);
        if (!entry || !entry->value) continue;
        if (!first) first = table;
        last = table;
    }
    return (first && first == last) ? 1 : 0;
}

bool KrzPropertyTable::SetValueInheritance(std::int32_t id, int mode) noexcept
{
    if (mode != 0 && mode != 1) return false;
    if (!HoldsId(id)) return false;
    if (mode == 0) MakeValueOwn(id);
    else RevertValue(id);
    const Entry* own = FindOwn(id);
    const bool inherited = !(own && own->value);
    return inherited == (mode == 1);
}

// ---------------------------------------------------------------------------------------------
// Flags

std::uint32_t KrzPropertyTable::GetEffectiveFlags(std::int32_t id) const noexcept
{
    const KrzPropertyTable* holder = nullptr;
    const Entry* nearest = FindNearest(id, &holder);
    if (!nearest) return 0;
    const KrzPropertyFlagSet& flags = nearest->flags;
    if (!holder->mTemplate) return flags.GetValues() & kAllFlags;
    // Bits outside the entry's mask are not decided here, whatever its values word still holds.
    const std::uint32_t inherited = holder->mTemplate->GetEffectiveFlags(id);
    return ((inherited & ~flags.GetMask()) | (flags.GetValues() & flags.GetMask())) & kAllFlags;
}

bool KrzPropertyTable::SetFlag(std::int32_t id, std::uint32_t mask, bool on, bool templateCheck) noexcept
{
    mask &= kAllFlags;
    const KrzPropertyTable* holder = nullptr;
    const Entry* nearest = FindNearest(id, &holder);
    if (!nearest) return false;
    // The nearest entry is this table's own when this table holds one, and only then.
    Entry* own = holder == this ? const_cast<Entry*>(nearest) : nullptr;
    if (templateCheck && own) {
        own->flags.SetFlag(mask, on);
        if (mTemplate && mTemplate->HoldsId(id)) {
            const std::uint32_t templateFlags = mTemplate->GetEffectiveFlags(id);
            if (((templateFlags ^ own->flags.GetValues()) & mask) == 0) {
                own->flags.MarkInherited(mask);
                if (own->flags.GetMask() == 0) RevertFlags(id);
            }
        }
        return true;
    }
    if (templateCheck) {
        // What this table reads is what its nearest holder reads: no second walk down the chain.
        const std::uint32_t current = holder->GetEffectiveFlags(id);
        if ((current & mask) == (on ? mask : 0u)) return true;
    }
    if (!own) own = GetOrCreateOwnEntry(id);
    if (!own) return false;
    own->flags.SetFlag(mask, on);
    return true;
}

bool KrzPropertyTable::GetFlagInheritance(std::int32_t id, std::uint32_t mask, bool deep) const noexcept
{
    const KrzPropertyTable* holder = nullptr;
    const Entry* nearest = FindNearest(id, &holder);
    if (!nearest) return true;
    if (!deep) return holder != this || (nearest->flags.GetMask() & mask) == 0;
    bool decidedBefore = false;
    for (const KrzPropertyTable* table = holder; table;) {
        const KrzPropertyTable* at = nullptr;
        const Entry* entry = table->FindNearest(id, &at);
        if (!entry) break;
        if (entry->flags.GetMask() & mask) {
            if (at == this || decidedBefore) return false;
            decidedBefore = true;
        }
        table = at->mTemplate;
    }
    return true;
}

bool KrzPropertyTable::SetFlagInheritance(std::int32_t id, std::uint32_t mask, int mode) noexcept
{
    mask &= kAllFlags;
    const KrzPropertyTable* holder = nullptr;
    if (!FindNearest(id, &holder)) return false;
    if (mode == 0) {
        if (!mTemplate || !mTemplate->HoldsId(id)) return false;
        Entry* own = GetOrCreateOwnEntry(id);
        if (!own) return false;
        own->flags.SetFlags(mask, mTemplate->GetEffectiveFlags(id) & mask);
        return true;
    }
    if (mode == 1) {
        if (Entry* own = FindOwn(id)) {
            own->flags.MarkInherited(mask);
            if (own->flags.GetMask() == 0) RevertFlags(id);
        }
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Definition data

const char* KrzPropertyTable::GetName(std::int32_t id) const noexcept
{
    const KrzPropertyDefinition* definition = FindDefinition(id);
    return definition ? definition->name.GetText() : "";
}

KrzNameHandle KrzPropertyTable::GetNameHandle(std::int32_t id) const noexcept
{
    const KrzPropertyDefinition* definition = FindDefinition(id);
    return definition ? definition->name : KrzNameHandle();
}

KrzTypeCode KrzPropertyTable::GetType(std::int32_t id) const noexcept
{
    const KrzPropertyDefinition* definition = FindDefinition(id);
    return definition ? definition->GetType() : KrzTypeCode::None;
}

KrzPropertyTable* KrzPropertyTable::GetDataTypeTable(std::int32_t id) const noexcept
{
    const KrzPropertyDefinition* definition = FindDefinition(id);
    return definition ? definition->dataType : nullptr;
}

const char* KrzPropertyTable::GetLabel(std::int32_t id) const noexcept
{
    const KrzPropertyDefinition* definition = FindDefinition(id);
    return definition && definition->extras ? definition->extras->label.GetText() : "";
}

void KrzPropertyTable::SetLabel(std::int32_t id, const char* text) noexcept
{
    KrzPropertyDefinition* definition = FindDefinition(id);
    if (!definition) return;
    // No label and the empty one read alike: neither needs the extras.
    if ((!text || !*text) && !definition->extras) return;
    const KrzNameHandle label = KrzNamePool::InternText(text);
    if (KrzPropertyDefinitionExtras* extras = definition->GetOrCreateExtras()) extras->label = label;
}

std::int32_t KrzPropertyTable::GetUserTag(std::int32_t id) const noexcept
{
    const KrzPropertyDefinition* definition = FindDefinition(id);
    return definition && definition->extras ? definition->extras->userTag : 0;
}

void KrzPropertyTable::SetUserTag(std::int32_t id, std::int32_t tag) noexcept
{
    KrzPropertyDefinition* definition = FindDefinition(id);
    if (!definition || (tag == 0 && !definition->extras)) return;
    if (KrzPropertyDefinitionExtras* extras = definition->GetOrCreateExtras()) extras->userTag = tag;
}

void* KrzPropertyTable::GetUserData(std::int32_t id) const noexcept
{
    const KrzPropertyDefinition* definition = FindDefinition(id);
    return definition && definition->extras ? definition->extras->userData : nullptr;
}

void KrzPropertyTable::SetUserData(std::int32_t id, void* data) noexcept
{
    KrzPropertyDefinition* definition = FindDefinition(id);
    if (!definition || (!data && !definition->extras)) return;
    if (KrzPropertyDefinitionExtras* extras = definition->GetOrCreateExtras()) extras->userData = data;
}

bool KrzPropertyTable::HasLimit(std::int32_t id, int slot) const noexcept
{
    if (slot < 0 || slot > 3) return false;
    const KrzPropertyDefinition* definition = FindDefinition(id);
    return definition && definition->extras && definition->extras->limits[slot];
}

bool KrzPropertyTable::GetLimit(std::int32_t id, int slot, void* value, KrzTypeCode typeCode) const noexcept
{
    if (slot < 0 || slot > 3) return false;
    const KrzPropertyDefinition* definition = FindDefinition(id);
    if (!definition || !definition->extras || !definition->extras->limits[slot]) return false;
    return detail::ConvertValue(value, typeCode, definition->extras->limits[slot], definition->GetType());
}

bool KrzPropertyTable::SetLimit(std::int32_t id, int slot, const void* value, KrzTypeCode typeCode) noexcept
{
    if (slot < 0 || slot > 3 || !value) return false;
    KrzPropertyDefinition* definition = FindDefinition(id);
    if (!definition) return false;
    const KrzTypeCode type = definition->GetType();
    KrzPropertyDefinitionExtras* extras = definition->GetOrCreateExtras();
    if (!extras) return false;
    if (void* existing = extras->limits[slot]) {
        // A plain value of the property's own type is stored as it is; anything else is converted
        // aside and handed over, so that a write short of memory leaves the old limit whole.
        if (typeCode == type && detail::PlainSize(type) != 0) return detail::ConvertValue(existing, type, value, type);
        detail::ScratchValue converted(type);
        if (!converted.Get() || !detail::ConvertValue(converted.Get(), type, value, typeCode)) return false;
        return detail::TakeConvertedValue(existing, type, converted.Get());
    }
    void* limit = KrzTypeAllocate(type);
    if (!limit) return false;
    if (!detail::ConvertValue(limit, type, value, typeCode)) {
        KrzTypeDeallocate(type, limit);
        return false;
    }
    extras->limits[slot] = limit;
    return true;
}

int KrzPropertyTable::AddEnumValue(std::int32_t id, const char* text) noexcept
{
    KrzPropertyDefinition* definition = FindDefinition(id);
    if (!definition || !detail::IsEnumType(definition->GetType())) return -1;
    KrzTextList* list = EnsureEnumList(definition);
    if (!list) return -1;
    if (definition->GetType() == KrzTypeCode::Enum && list->FindText(text) >= 0) return -1;
    return list->Add(text, nullptr);
}

bool KrzPropertyTable::InsertEnumValue(std::int32_t id, int index, const char* text) noexcept
{
    KrzPropertyDefinition* definition = FindDefinition(id);
    if (!definition || !detail::IsEnumType(definition->GetType()) || index < 0) return false;
    KrzTextList* list = EnsureEnumList(definition);
    if (!list) return false;
    if (definition->GetType() == KrzTypeCode::Enum && list->FindText(text) >= 0) return false;
    return list->InsertAt(index, text, nullptr) >= 0;
}

bool KrzPropertyTable::SetEnumValue(std::int32_t id, int index, const char* text) noexcept
{
    KrzPropertyDefinition* definition = FindDefinition(id);
    if (!definition || !detail::IsEnumType(definition->GetType())) return false;
    KrzTextList* list = EnsureEnumList(definition);
    if (!list) return false;
    if (definition->GetType() == KrzTypeCode::Enum && list->FindText(text) >= 0) return false;
    return list->SetTextAt(index, text);
}

bool KrzPropertyTable::RemoveEnumValue(std::int32_t id, int index) noexcept
{
    KrzPropertyDefinition* definition = FindDefinition(id);
    const KrzTextList* list = EnumListOf(definition);
    if (!list) return false;
    if (index < 0 || index >= list->GetCount()) return false;
    KrzTextList* own = definition->GetEnumListToChange(false);
    if (!own) return false;
    own->RemoveAt(index);
    return true;
}

int KrzPropertyTable::GetEnumCount(std::int32_t id) const noexcept
{
    const KrzTextList* list = EnumListOf(FindDefinition(id));
    return list ? list->GetCount() : 0;
}

const char* KrzPropertyTable::GetEnumValue(std::int32_t id, int index) const noexcept
{
    const KrzPropertyDefinition* definition = FindDefinition(id);
    if (!definition) return "";
    const KrzTextList* list = EnumListOf(definition);
    if (!detail::IsEnumType(definition->GetType()) || !list) return nullptr;
    return list->GetTextAt(index);
}

} // namespace krzsdk
