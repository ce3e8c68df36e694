// Property declaration helpers of the scene classes.
#include "scene/scene/detail/KrzDeclare.h"

#include "objects/KrzPropertyTable.h"
#include "objects/detail/KrzDeclarationTrace.h"

#include <limits>

namespace krzsdk::detail {

bool KrzDeclarer::Replayed(const KrzProperty& parent, const char* name, KrzProperty& found) noexcept
{
    const KrzPropertyRef& handle = parent.GetHandle();
    std::int32_t id = -1;
    if (!parent.IsValid() || !name || !KrzDeclarationSession::Replayed(handle.GetTable(), handle.GetId(), name, id))
        return false;
    found = KrzProperty(KrzPropertyRef(handle.GetTable(), id));
    return true;
}

void KrzDeclarer::MarkDeclared(KrzProperty& property) noexcept
{
    // The write would find the flag set on the template that holds the property and stop there;
    // an entry of the instance's own may still take the write (it then follows its template).
    // Without an own entry the instance reads what its template reads.
    const KrzPropertyRef& handle = property.GetHandle();
    const KrzPropertyTable* table = handle.GetTable();
    const KrzPropertyTable* from = table ? table->GetTemplate() : nullptr;
    const std::int32_t id = handle.GetId();
    if (from && !table->HasOwnEntry(id) && (from->GetEffectiveFlags(id) & KrzPropertyDeclared) != 0) return;
    property.ModifyFlag(KrzPropertyDeclared, true);
}

KrzProperty KrzDeclarer::AddEnum(const char* name, std::int32_t value, const char* const* texts, int count) noexcept
{
    bool fresh = false;
    KrzProperty property = Find(name, KrzBuiltInDataType::Enum, fresh);
    if (fresh) property.SetEnum(value);
    MarkDeclared(property);
    // A property reused from the template page already carries its texts.
    if (property.IsValid() && property.GetEnumCount() == 0) {
        for (int i = 0; i < count; ++i) property.AddEnumValue(texts[i]);
    }
    return property;
}

KrzProperty KrzDeclarer::AddObject(const char* name, std::uint32_t flags) noexcept
{
    bool fresh = false;
    KrzProperty property = Find(name, KrzBuiltInDataType::Object, fresh);
    if (fresh) {
        if (flags) property.ModifyFlag(flags, true);
        KrzClearObjectProperty(property);
    }
    MarkDeclared(property);
    return property;
}

KrzProperty KrzDeclarer::AddCompound(const char* name) noexcept
{
    bool fresh = false;
    return Find(name, KrzBuiltInDataType::Compound, fresh);
}

bool KrzHasOwnEntriesPastRoot(const KrzObject& object) noexcept
{
    const KrzPropertyTable* table = object.GetRootProperty().GetHandle().GetTable();
    constexpr std::int32_t kAnyId = std::numeric_limits<std::int32_t>::max();
    return table != nullptr && table->CountOwnEntriesBelow(kAnyId) > table->CountOwnEntriesBelow(1);
}

namespace {

struct TemplateCopy {
    const KrzPropertyTable* copy;
    std::uint64_t copySerial;
    const KrzPropertyTable* original;
    std::uint64_t originalSerial;
    std::int32_t entries;  // the copy's when made
    std::int32_t limit;
};

// A scene installs a handful of class templates from their blueprints.
constexpr int kTemplateCopies = 8;
thread_local TemplateCopy tTemplateCopies[kTemplateCopies];
thread_local int tNextTemplateCopy;

std::int32_t OwnEntries(const KrzPropertyTable& table) noexcept
{
    return table.CountOwnEntriesBelow(std::numeric_limits<std::int32_t>::max());
}

} // namespace

void KrzNoteTemplateCopy(const KrzPropertyTable& original, const KrzPropertyTable& copy) noexcept
{
    TemplateCopy& slot = tTemplateCopies[tNextTemplateCopy];
    tNextTemplateCopy = (tNextTemplateCopy + 1) % kTemplateCopies;
    slot = TemplateCopy{&copy, copy.GetSerial(), &original, original.GetSerial(), OwnEntries(copy), copy.GetIdLimit()};
}

KrzTemplateMark KrzFreshInstanceMark(const KrzObject& object) noexcept
{
    const KrzPropertyTable* table = object.GetRootProperty().GetHandle().GetTable();
    const KrzPropertyTable* from = table ? table->GetTemplate() : nullptr;
    // A template with one of its own below would make the answers depend on two tables.
    if (!from || from->GetTemplate() || object.GetClassTemplateProperty().GetHandle().GetTable() != from)
        return KrzTemplateMark();
    // The replay the creation opens on an instance of the class template: the build's trace.
    const KrzClassRecord* record = object.GetClassInfo().GetRecord();
    const KrzDeclarationTrace* trace = record ? record->declarations : nullptr;
    if (!trace || trace->table != from || trace->serial != from->GetSerial() || KrzHasOwnEntriesPastRoot(object))
        return KrzTemplateMark();
    KrzTemplateMark mark;
    mark.table = from;
    mark.lineage = from;
    mark.serial = from->GetSerial();
    mark.entries = OwnEntries(*from);
    mark.limit = from->GetIdLimit();
    for (const TemplateCopy& copy : tTemplateCopies) {
        if (copy.copy != from || copy.copySerial != mark.serial) continue;
        // Changed since it was made: a mark of its own.
        if (copy.entries == mark.entries && copy.limit == mark.limit) {
            mark.lineage = copy.original;
            mark.serial = copy.originalSerial;
        }
        break;
    }
    return mark;
}

bool KrzReadsClassDefaults(const KrzObject& object) noexcept
{
    const KrzPropertyTable* table = object.GetRootProperty().GetHandle().GetTable();
    const KrzProperty classRoot = object.GetClassTemplateProperty();
    return table != nullptr && classRoot.IsValid() && table->GetTemplate() == classRoot.GetHandle().GetTable() &&
           !KrzHasOwnEntriesPastRoot(object);
}

bool KrzClearObjectProperty(const KrzProperty& property) noexcept
{
    if (!property.IsValid() || !property.NotifySetRequest()) return false;
    property.DisconnectAllSourceObjects();
    KrzProperty(property).SetValueInheritType(0);
    return property.NotifySetDone();
}

bool KrzSetObjectProperty(const KrzProperty& property, KrzObject* object) noexcept
{
    if (!property.IsValid() || !property.NotifySetRequest()) return false;
    property.DisconnectAllSourceObjects();
    if (!object || !property.ConnectSourceObject(object)) return false;
    KrzProperty(property).SetValueInheritType(0);
    return property.NotifySetDone();
}

} // namespace krzsdk::detail
