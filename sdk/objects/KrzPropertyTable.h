// KrzPropertyTable: the properties of one object, class template or data type, keyed by id. A
// table may be an instance of a template table: it then stores only what differs (value, flags,
// definition, connections) and reads the rest through its template chain. Ids are unique across a
// template family. Not thread-safe; every failure returns the neutral result (-1, 0, false, the
// empty text) and leaves the table as it was.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/KrzNamePool.h"
#include "objects/KrzPropertyFlagSet.h"
#include "objects/KrzPropertyRef.h"

#include <cstddef>
#include "foundation/KrzTypeCode.h"

#include <cstdint>

namespace krzsdk {

class KrzObject;
class KrzPropertyValue;
struct KrzPropertyDefinition;
struct KrzPropertyConnectionRecord;

// What a template-checked value write did.
enum class KrzValueWrite {
    Failed,     // nothing written: no such property, or the conversion is not supported
    Unchanged,  // the value in effect already equals the new one; nothing stored
    Written     // the value is stored (or reverted to the template's equal value)
};

class KrzPropertyTable {
public:
    // Construction: each returns the table's root handle (id 0), or {null, -1} when memory is short.
    static KrzPropertyRef CreateEmpty() noexcept;
    static KrzPropertyRef CreateInstance(const KrzPropertyRef& templateHandle) noexcept;
    // The same, built in `memory` (InstanceBytes, aligned for any type) that the caller owns:
    // Destroy then ends the table without freeing the memory.
    static KrzPropertyRef CreateInstanceIn(void* memory, const KrzPropertyRef& templateHandle) noexcept;
    static std::size_t InstanceBytes() noexcept;
    static KrzPropertyRef CreateNamed(const char* name, KrzTypeCode typeCode) noexcept;
    static KrzPropertyRef CreateNamedOfDataType(const char* name, KrzPropertyTable* dataType) noexcept;
    // Destroys the table; its instances first take over what they read through it: values, flags
    // and, for each definition, a new one of the same name and type (its label, enum texts,
    // limits, user tag and user data are not taken over).
    static void Destroy(KrzPropertyTable* table) noexcept;

    KrzPropertyTable(const KrzPropertyTable&) = delete;
    KrzPropertyTable& operator=(const KrzPropertyTable&) = delete;

    // Template family.
    KrzPropertyTable* GetTemplate() const noexcept { return mTemplate; }
    int GetInstanceCount() const noexcept { return mInstances.GetCount(); }
    KrzPropertyTable* GetInstance(int index) const noexcept;
    void SetOwner(KrzObject* owner) noexcept { mOwner = owner; }
    KrzObject* GetOwner() const noexcept { return mOwner; }
    // Set at construction and never given twice: tells this table from one made later at its
    // address.
    std::uint64_t GetSerial() const noexcept { return mSerial; }
    // Moves every property this table holds into its template (used once per class when the class
    // template is built); false without a template or when memory runs short.
    bool PushToTemplate() noexcept;

    // Ids over the whole chain.
    bool HoldsId(std::int32_t id) const noexcept;  // some table of the chain holds the id
    bool HasOwnEntry(std::int32_t id) const noexcept;
    std::int32_t GetParentId(std::int32_t id) const noexcept;
    std::int32_t GetNextId(std::int32_t id) const noexcept;
    std::int32_t GetIdLimit() const noexcept;
    std::int32_t GetFirstChild(std::int32_t id) const noexcept;
    std::int32_t GetNextSibling(std::int32_t id) const noexcept;
    std::int32_t GetNextDescendant(std::int32_t id) const noexcept;
    std::int32_t GetNextDescendantAfter(std::int32_t root, std::int32_t after) const noexcept;
    bool IsAncestor(std::int32_t ancestor, std::int32_t id) const noexcept;

    // Creation: the new id, or -1 (nothing inserted). The parent must be held by the chain. With
    // copyChildren, the members of a compound data type become children of the new property.
    std::int32_t CreateProperty(std::int32_t parentId, KrzPropertyDefinition* definition,
                                KrzPropertyValue* value, KrzPropertyConnectionRecord* connection,
                                bool copyChildren) noexcept;
    std::int32_t CreateProperty(std::int32_t parentId, const char* name, KrzPropertyTable* dataType) noexcept;
    std::int32_t CreateProperty(std::int32_t parentId, const char* name, KrzTypeCode typeCode) noexcept;
    // As above, with a name already interned (null: no name, as without a name pool).
    std::int32_t CreateProperty(std::int32_t parentId, KrzNameHandle name, KrzPropertyTable* dataType) noexcept;
    std::int32_t CreateProperty(std::int32_t parentId, KrzNameHandle name, KrzTypeCode typeCode) noexcept;
    // The first child of that interned name (matched exactly, any data type; existed := true), else
    // a new child of the data type; -1 when the parent is not held or memory is short.
    std::int32_t FindOrCreateChild(std::int32_t parentId, KrzNameHandle name, KrzPropertyTable* dataType,
                                   bool& existed) noexcept;
    // Removes the id's entry from the first table of the chain that holds one of its own.
    bool RemoveProperty(std::int32_t id) noexcept;
    // Copies, in one pass, every own entry of `source` whose id is `firstId` (at least 1) or more
    // into this table under new ids: each id moves up by one offset (the table's next id minus
    // firstId, answered in `offset`), so the copied tree keeps its shape and order; a parent below
    // firstId is kept as it is and must be held by this table's chain. The copies are deep: each
    // gets a definition of its own (name, type, data type, label, tag, limits and enum texts; the
    // user data pointer as it is, for the caller to replace), its own value and the source's flags.
    // False, the table as it was, when memory is short, an entry has no definition of its own or a
    // connection record, or a parent is not held.
    bool CopyEntriesFrom(const KrzPropertyTable& source, std::int32_t firstId, std::int32_t& offset) noexcept;
    // The id the next property created in this table's family gets (-1 without one).
    std::int32_t GetNextCreatedId() const noexcept;
    // How many own entries have ids below `id`.
    std::int32_t CountOwnEntriesBelow(std::int32_t id) const noexcept;
    // Makes room for `additional` more own entries, so that creating that many allocates nothing
    // more; false when memory is short (the table is unchanged and still usable).
    bool Reserve(std::int32_t additional) noexcept;

    // Look-up by name under a parent; -1 when absent. Case-sensitive look-ups never add to the
    // name pool.
    std::int32_t FindChild(std::int32_t parentId, const char* name, const KrzPropertyTable* dataType,
                           bool caseSensitive) const noexcept;
    std::int32_t FindPath(std::int32_t parentId, const char* path, const KrzPropertyTable* dataType,
                          bool caseSensitive, const char* separators) const noexcept;
    // The first child of that interned name, matched exactly (any data type); -1 for the null name.
    std::int32_t FindChild(std::int32_t parentId, KrzNameHandle name) const noexcept;
    // Whether the chain holds the id as a child of `parentId` whose definition has an interned
    // name equal to `name` (false for a null name).
    bool IsChildNamed(std::int32_t id, std::int32_t parentId, const char* name) const noexcept;
    // Inside this bracket every look-up matches names exactly, whatever its case flag. The name
    // index lives as long as the table, except that an instance lets go of one it built inside
    // its own bracket when the outermost bracket closes (the next look-up builds it again).
    // Opened and closed around every object's declarations: inline, the work is out of line.
    void BeginNameIndex() noexcept { ++mNameIndexUseCount; }
    void EndNameIndex() noexcept
    {
        if (mNameIndexUseCount > 0 && --mNameIndexUseCount == 0 && mTemplate && mNameIndex) EndOwnNameIndex();
    }

    // Values.
    bool GetValue(std::int32_t id, void* value, KrzTypeCode typeCode) const noexcept;
    bool GetDeepestValue(std::int32_t id, void* value, KrzTypeCode typeCode) const noexcept;
    bool SetValue(std::int32_t id, const void* value, KrzTypeCode typeCode, bool templateCheck) noexcept;
    KrzValueWrite WriteValue(std::int32_t id, const void* value, KrzTypeCode typeCode,
                             bool templateCheck) noexcept;
    int GetValueInheritance(std::int32_t id, bool deep) const noexcept;
    bool SetValueInheritance(std::int32_t id, int mode) noexcept;
    // The holder in effect (with fall-back), or null.
    const KrzPropertyValue* FindValue(std::int32_t id) const noexcept;

    // Flags.
    std::uint32_t GetEffectiveFlags(std::int32_t id) const noexcept;
    bool SetFlag(std::int32_t id, std::uint32_t mask, bool on, bool templateCheck) noexcept;
    bool GetFlagInheritance(std::int32_t id, std::uint32_t mask, bool deep) const noexcept;
    bool SetFlagInheritance(std::int32_t id, std::uint32_t mask, int mode) noexcept;

    // Definition data (shared by every table that reads the same definition).
    const char* GetName(std::int32_t id) const noexcept;
    KrzNameHandle GetNameHandle(std::int32_t id) const noexcept;
    KrzTypeCode GetType(std::int32_t id) const noexcept;
    KrzPropertyTable* GetDataTypeTable(std::int32_t id) const noexcept;
    const char* GetLabel(std::int32_t id) const noexcept;
    void SetLabel(std::int32_t id, const char* text) noexcept;
    std::int32_t GetUserTag(std::int32_t id) const noexcept;
    void SetUserTag(std::int32_t id, std::int32_t tag) noexcept;
    void* GetUserData(std::int32_t id) const noexcept;
    void SetUserData(std::int32_t id, void* data) noexcept;
    bool HasLimit(std::int32_t id, int slot) const noexcept;
    bool GetLimit(std::int32_t id, int slot, void* value, KrzTypeCode typeCode) const noexcept;
    bool SetLimit(std::int32_t id, int slot, const void* value, KrzTypeCode typeCode) noexcept;
    int AddEnumValue(std::int32_t id, const char* text) noexcept;
    bool InsertEnumValue(std::int32_t id, int index, const char* text) noexcept;
    bool SetEnumValue(std::int32_t id, int index, const char* text) noexcept;
    bool RemoveEnumValue(std::int32_t id, int index) noexcept;
    int GetEnumCount(std::int32_t id) const noexcept;
    const char* GetEnumValue(std::int32_t id, int index) const noexcept;

    // Connection records: the one this table holds itself (inherited records count as none), and
    // the one in effect through the chain.
    KrzPropertyConnectionRecord* GetOwnConnectionRecord(std::int32_t id) const noexcept;
    KrzPropertyConnectionRecord* FindConnectionRecord(std::int32_t id) const noexcept;
    // Gives the id's own entry a new, empty record when it has none; null when memory is short.
    KrzPropertyConnectionRecord* GetOrCreateOwnConnectionRecord(std::int32_t id) noexcept;
    // The smallest id above `after` whose own entry holds a connection record, or -1: walks the
    // connected properties without visiting the others.
    std::int32_t GetNextIdWithOwnConnection(std::int32_t after) const noexcept;

    // The definition in effect (with fall-back), or null.
    KrzPropertyDefinition* FindDefinition(std::int32_t id) const noexcept;

private:
    struct Entry;
    struct ChildKey;
    struct NameIndex;
    struct IdBlock;

    KrzPropertyTable() noexcept = default;
    ~KrzPropertyTable();

    static KrzPropertyTable* Allocate(KrzPropertyTable* templateTable, void* memory = nullptr) noexcept;
    bool CreateRoot(KrzPropertyDefinition* definition) noexcept;

    Entry* FindOwn(std::int32_t id) const noexcept;
    static std::uint64_t IdBit(std::int32_t id) noexcept { return std::uint64_t{1} << (std::uint32_t(id) & 63u); }
    const Entry* FindNearest(std::int32_t id, const KrzPropertyTable** holder = nullptr) const noexcept;
    Entry* GetOrCreateOwnEntry(std::int32_t id) noexcept;
    // GetOrCreateOwnEntry for an id this table holds no entry of.
    Entry* AddOwnEntry(std::int32_t id) noexcept;
    Entry* InsertEntry(const Entry& entry) noexcept;
    bool GrowEntries(std::int32_t capacity) noexcept;
    void RemoveOwnEntryAt(Entry* entry) noexcept;
    void TrimOwnEntry(std::int32_t id) noexcept;
    // RevertValue for an own entry whose value the template holds as well.
    void DropOwnValue(Entry* own) noexcept;
    static void ReleaseParts(Entry& entry) noexcept;
    bool MakeValueOwn(std::int32_t id) noexcept;
    void RevertValue(std::int32_t id) noexcept;
    void RevertFlags(std::int32_t id) noexcept;
    std::int32_t NextChildAfter(std::int32_t parentId, std::int32_t after) const noexcept;
    void MaterialiseInstance(KrzPropertyTable* instance) noexcept;
    std::int32_t FindChildBytes(std::int32_t parentId, const char* name, std::size_t length,
                                const KrzPropertyTable* dataType, bool caseSensitive) const noexcept;
    std::int32_t FindListedChild(std::int32_t parentId, const void* name) const noexcept;
    std::int32_t InsertProperty(std::int32_t parentId, KrzPropertyDefinition* definition, KrzPropertyValue* value,
                                KrzPropertyConnectionRecord* connection, bool copyChildren) noexcept;
    std::int32_t CreateNamedProperty(std::int32_t parentId, KrzNameHandle name, KrzTypeCode typeCode,
                                     KrzPropertyTable* dataType) noexcept;
    bool IsFresh(std::int32_t id) const noexcept;
    std::int32_t FindFreshChild(std::int32_t parentId, const void* name) const noexcept;
    std::int32_t ScanFreshChild(std::int32_t parentId, const void* name) const noexcept;
    std::int32_t FirstChildKey(std::int32_t parentId) const noexcept;
    void NoteFreshName(std::int32_t parentId, const void* name, std::int32_t id) noexcept;
    void ForgetFreshName(std::int32_t parentId, const void* name, std::int32_t id) noexcept;
    void RecountFreshNames() noexcept;
    bool NameIndexInsert(std::int32_t parentId, const void* name, std::int32_t id) noexcept;
    void NameIndexOnRemove(std::int32_t parentId, const void* name, std::int32_t id) noexcept;
    void DropNameIndex() noexcept;
    void EndOwnNameIndex() noexcept;  // the outermost bracket of an instance with an index closed
    void BuildNameIndex() noexcept;  // when memory is short, leaves none (look-ups scan)
    // The same for names compared without case; a folded index that cannot be kept goes.
    std::int32_t FindFreshChildFolded(std::int32_t parentId, const char* text, std::size_t length) const noexcept;
    std::int32_t ScanFreshChildFolded(std::int32_t parentId, const char* text, std::size_t length) const noexcept;
    // The folded slot of the name under the parent, -1 when none.
    std::int64_t FoldedProbe(std::int32_t parentId, const char* text, std::size_t length,
                             std::uint32_t hash) const noexcept;
    bool FoldedInsert(std::int32_t parentId, const void* name, std::int32_t id) noexcept;
    void FoldedOnRemove(std::int32_t parentId, const void* name, std::int32_t id) noexcept;
    bool BuildFoldedNames() noexcept;
    void RollBackTo(std::int32_t firstId) noexcept;

    Entry* mEntries = nullptr;  // own entries, sorted by id
    // Bit (id % 64) is set for every id an own entry was ever made for: a look-up of an id whose
    // bit is clear (most reads of an instance, which holds only what it changed) needs no search.
    std::uint64_t mOwnIdBits = 0;
    std::int32_t mEntryCount = 0;
    std::int32_t mEntryCapacity = 0;
    ChildKey* mChildren = nullptr;  // (parent id, id) of every own entry, sorted; inside mEntries' block
    KrzPropertyTable* mTemplate = nullptr;
    KrzArray<KrzPropertyTable*> mInstances;  // in creation order until one is removed
    std::int32_t mInstanceSlot = -1;          // this table's index in its template's instances
    bool mInCallerMemory = false;             // built by CreateInstanceIn: Destroy frees nothing
    KrzObject* mOwner = nullptr;
    static std::uint64_t NextSerial() noexcept;
    std::uint64_t mSerial = NextSerial();
    // Own entries with a named definition whose id the template chain does not hold: each named
    // id of a family is listed by exactly one table, the one that made it, so a class template's
    // index serves all its instances and an instance lists only what it added.
    std::int32_t mFreshNameCount = 0;
    std::int32_t mNameIndexUseCount = 0;
    NameIndex* mNameIndex = nullptr;  // of those entries; built on first look-up, kept after
    IdBlock* mIdBlock = nullptr;
};

} // namespace krzsdk
