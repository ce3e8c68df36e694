// KrzPropertyRef: the raw handle of one property, a property table and a signed 32-bit id (-1 no
// property, 0 the table's root). It owns nothing; every operation forwards to the table and, with
// no table, returns its neutral result (invalid handle, false, 0 or the empty text).
#pragma once

#include "foundation/KrzTypeCode.h"

#include <cstdint>

namespace krzsdk {

class KrzObject;
class KrzPropertyTable;

class KrzPropertyRef {
public:
    constexpr KrzPropertyRef() noexcept = default;
    constexpr KrzPropertyRef(KrzPropertyTable* table, std::int32_t id) noexcept : mTable(table), mId(id) {}

    KrzPropertyTable* GetTable() const noexcept { return mTable; }
    std::int32_t GetId() const noexcept { return mId; }
    bool IsValid() const noexcept { return mTable != nullptr && mId != -1; }

    bool operator==(const KrzPropertyRef& other) const noexcept
    {
        return mTable == other.mTable && mId == other.mId;
    }
    bool operator!=(const KrzPropertyRef& other) const noexcept { return !(*this == other); }
    bool operator<(const KrzPropertyRef& other) const noexcept
    {
        return mTable != other.mTable ? mTable < other.mTable : mId < other.mId;
    }
    bool operator>(const KrzPropertyRef& other) const noexcept { return other < *this; }

    // Definition data.
    const char* GetName() const noexcept;
    const char* GetLabel() const noexcept;
    void SetLabel(const char* text) const noexcept;
    KrzTypeCode GetType() const noexcept;
    KrzPropertyRef GetDataType() const noexcept;  // {data type table, 0}, or invalid

    // Connections on raw handles: the property-to-property forms of KrzProperty, with the same
    // owner protocol (defined beside them). Failures give false, 0 or {null, -1}.
    bool ConnectSource(const KrzPropertyRef& source, std::uint32_t type = 0) const noexcept;
    bool DisconnectSource(const KrzPropertyRef& source) const noexcept;
    int GetSourceCount() const noexcept;
    KrzPropertyRef GetSource(int index) const noexcept;
    bool ConnectDestination(const KrzPropertyRef& destination, std::uint32_t type = 0) const noexcept;
    bool DisconnectDestination(const KrzPropertyRef& destination) const noexcept;
    int GetDestinationCount() const noexcept;
    KrzPropertyRef GetDestination(int index) const noexcept;
    // Drop the filtered views of the property's connection point (rebuilt on the next typed
    // query); nothing when the property has no point.
    void DropConnectionCaches() const noexcept;
    void ResetConnectionCaches() const noexcept;

    // Flags.
    std::uint32_t GetFlags() const noexcept;
    bool GetFlagInheritance(std::uint32_t mask, bool deep) const noexcept;
    bool SetFlag(std::uint32_t mask, bool on) const noexcept;  // always with the template check
    void SetFlagInheritance(std::uint32_t mask, int mode) const noexcept;

    // Enum texts.
    int AddEnumValue(const char* text) const noexcept;
    void InsertEnumValue(int index, const char* text) const noexcept;
    void SetEnumValue(int index, const char* text) const noexcept;
    int GetEnumCount() const noexcept;
    const char* GetEnumValue(int index) const noexcept;  // the empty text without a table

    // Name index of the table.
    void BeginNameIndex() const noexcept;
    void EndNameIndex() const noexcept;
    // Room in the table for `count` more properties of its own (see KrzPropertyTable::Reserve).
    bool ReserveProperties(int count) const noexcept;

    // Structure.
    bool IsChildOf(const KrzPropertyRef& other) const noexcept;
    bool IsDescendantOf(const KrzPropertyRef& other) const noexcept;
    KrzPropertyRef CreateChild(const char* name, const KrzPropertyRef& dataType) const noexcept;
    KrzPropertyRef GetParent() const noexcept;
    KrzPropertyRef GetChild() const noexcept;
    KrzPropertyRef GetSibling() const noexcept;
    KrzPropertyRef GetNextDescendant() const noexcept;
    KrzPropertyRef GetNextDescendantAfter(const KrzPropertyRef& after) const noexcept;
    KrzPropertyRef Find(const char* name, const KrzPropertyRef* dataType, bool caseSensitive) const noexcept;
    KrzPropertyRef FindPath(const char* path, const char* separators, const KrzPropertyRef* dataType,
                            bool caseSensitive) const noexcept;

    // Limits (slots 0-3; slot 0 the lower, slot 2 the upper limit).
    bool HasLimit(int slot) const noexcept;
    bool GetLimit(int slot, void* value, KrzTypeCode typeCode) const noexcept;
    bool SetLimit(int slot, const void* value, KrzTypeCode typeCode) const noexcept;

    // Values.
    int GetValueInheritance(bool deep) const noexcept;
    bool GetValue(void* value, KrzTypeCode typeCode) const noexcept;
    bool GetDeepestValue(void* value, KrzTypeCode typeCode) const noexcept;
    bool SetValue(const void* value, KrzTypeCode typeCode, bool templateCheck) const noexcept;

    // Owner and instancing.
    void SetOwner(KrzObject* owner) const noexcept;
    KrzObject* GetOwner() const noexcept;
    bool PushToTemplate() const noexcept;  // id 0 only
    bool HasReferencedTable() const noexcept;
    KrzObject* GetReferencedOwner() const noexcept;
    bool IsReferenced() const noexcept;
    int GetInstanceCount() const noexcept;

    // Id 0 destroys the whole table; another id removes that property's nearest own entry. The
    // handle becomes invalid; true when something was removed.
    bool Destroy() noexcept;

private:
    KrzPropertyTable* mTable = nullptr;
    std::int32_t mId = -1;
};

} // namespace krzsdk
