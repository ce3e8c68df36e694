// Property declaration for the scene classes: find or create a property by name and data type,
// write its default only when the class template is being built or the property is new, and mark
// it class-declared (flag 0x1). Private to the scene classes.
#pragma once

#include "objects/KrzDataType.h"
#include "objects/KrzObject.h"
#include "objects/KrzPropertyTable.h"

#include <cstddef>
#include <cstdint>

namespace krzsdk::detail {

enum : std::uint32_t { KrzPropertyDeclared = 0x1, KrzPropertyAnimatable = 0x2, KrzPropertyNotSaved = 0x40 };

class KrzDeclarer {
public:
    // Flag 0x1 on the property, written only when it changes something: an instance that reads
    // the flag through its template (no entry of its own for the property) keeps reading it.
    static void MarkDeclared(KrzProperty& property) noexcept;

    KrzDeclarer(KrzObject* object, bool force) noexcept : mObject(object), mForce(force) {}

    // `flags` are set before the default is written (only when it is); flag 0x1 always after.
    template <typename T>
    KrzProperty Add(const char* name, KrzBuiltInDataType type, const T& value, std::uint32_t flags = 0) noexcept
    {
        bool fresh = false;
        KrzProperty property = Find(name, type, fresh);
        if (fresh) {
            if (flags) property.ModifyFlag(flags, true);
            property.Set(&value, KrzPropertyTypeOf<T>::code, true);
        }
        MarkDeclared(property);
        return property;
    }
    // An enumeration: index default, then its texts (appended when missing).
    KrzProperty AddEnum(const char* name, std::int32_t value, const char* const* texts, int count) noexcept;
    // A reference property: its default is "no source object".
    KrzProperty AddObject(const char* name, std::uint32_t flags = 0) noexcept;
    // A compound and its children; `parent` invalid declares on the root.
    KrzProperty AddCompound(const char* name) noexcept;
    template <typename T>
    KrzProperty AddChild(const KrzProperty& parent, const char* name, KrzBuiltInDataType type, const T& value,
                         std::uint32_t flags = 0) noexcept
    {
        bool existed = false;
        KrzProperty property;
        if (!Replayed(parent, name, property))
            property = KrzProperty::CreateOnPage(parent, KrzGetBuiltInDataType(type), name, "", true, &existed);
        else
            existed = true;
        if (mForce || !existed) {
            if (flags) property.ModifyFlag(flags, true);
            property.Set(&value, KrzPropertyTypeOf<T>::code, true);
        }
        MarkDeclared(property);
        return property;
    }

    KrzProperty Find(const char* name, KrzBuiltInDataType type, bool& writeDefault) noexcept
    {
        bool existed = false;
        KrzProperty property;
        if (!mObject || !Replayed(mObject->GetRootProperty(), name, property))
            property = KrzProperty::Create(mObject, KrzGetBuiltInDataType(type), name, "", true, &existed);
        else
            existed = true;
        writeDefault = mForce || !existed;
        return property;
    }

private:
    // The answer of the declaration replay that the find-or-create by name asks first, asked
    // straight away: an instance of its class template declares most properties this way. False
    // (the replay ended) when the step does not match; the look-up then goes by name.
    static bool Replayed(const KrzProperty& parent, const char* name, KrzProperty& found) noexcept;

    KrzObject* mObject;
    bool mForce;
};

// Whether the object's table holds an entry of its own past the root (a value, flag or definition
// that does not read through its template). An object just made from its class template holds
// none.
bool KrzHasOwnEntriesPastRoot(const KrzObject& object) noexcept;
// Whether the object reads every class default as it stands: its table is a direct instance of
// the class template and holds nothing of its own past the root, so that copying the class
// defaults over it would write nothing.
bool KrzReadsClassDefaults(const KrzObject& object) noexcept;

// What a declaration's look-ups on an instance of a class template depend on: the properties of
// the template, by id, with their names and parents. Ids only grow and a property keeps its name
// and parent, so the template's own entries and id limit show any removal or addition: the same
// table (or a copy of the same original, as made) with the same count and limit answers every
// look-up by name alike. Equal marks, equal answers.
struct KrzTemplateMark {
    const KrzPropertyTable* table = nullptr;   // the template itself, not compared
    const KrzPropertyTable* lineage = nullptr;  // it, or the original it is an unchanged copy of
    std::uint64_t serial = 0;                   // the lineage's
    std::int32_t entries = 0;
    std::int32_t limit = 0;
    bool operator==(const KrzTemplateMark& other) const noexcept
    {
        return lineage == other.lineage && serial == other.serial && entries == other.entries && limit == other.limit;
    }
};

// The mark of `object`'s class template while `object` is an instance of it made as its creation
// makes one (the template's declaration replay open on it) that holds nothing of its own past the
// root; the null mark (no table) otherwise.
KrzTemplateMark KrzFreshInstanceMark(const KrzObject& object) noexcept;

// `copy` holds every property of `original` past the root under the same ids, and nothing else:
// while it holds as many entries up to the same limit, it marks as `original` does. Kept per
// thread, for the last few copies.
void KrzNoteTemplateCopy(const KrzPropertyTable& original, const KrzPropertyTable& copy) noexcept;

// Whether the declaration of the property `id` on a fresh instance of `from`, found as it exists,
// writes nothing: the template holds the declared flag and, for an enumeration, its texts.
inline bool KrzDeclaresNothing(const KrzPropertyTable& from, std::int32_t id, bool enumeration) noexcept
{
    return (from.GetEffectiveFlags(id) & KrzPropertyDeclared) != 0 && (!enumeration || from.GetEnumCount(id) > 0);
}

// The ids a class's declaration found on the last fresh instance of a template that declared
// without writing anything: a later fresh instance with the same template mark, each property
// declaring nothing, finds the same ids again and writes nothing either. Kept per thread by the
// class (as the declaration sessions are), `Count` ids in the order of the class's declaration.
template <std::size_t Count>
struct KrzDeclaredIds {
    KrzTemplateMark mark;
    std::int32_t ids[Count] = {};
};

// Sets the `Count` handles (handleAt(i, enumeration) names the i-th and whether it is an
// enumeration) to the kept ids when `mark` (of `object`, taken before declaring) is the kept one
// and each property declares nothing; false otherwise, the handles then partly set, for the
// declaration to set again.
template <std::size_t Count, typename HandleAt>
bool KrzTakeDeclaredIds(const KrzObject& object, const KrzTemplateMark& mark, const KrzDeclaredIds<Count>& kept,
                        HandleAt handleAt) noexcept
{
    if (!mark.table || !(mark == kept.mark)) return false;
    KrzPropertyTable* table = object.GetRootProperty().GetHandle().GetTable();
    for (std::size_t i = 0; i < Count; ++i) {
        bool enumeration = false;
        KrzProperty& handle = handleAt(i, enumeration);
        if (!KrzDeclaresNothing(*mark.table, kept.ids[i], enumeration)) return false;
        handle = KrzProperty(KrzPropertyRef(table, kept.ids[i]));
    }
    return true;
}

// Keeps the ids the declaration just found, when it found every property as it was and wrote
// nothing: `object`'s mark is still `mark`, taken before declaring.
template <std::size_t Count, typename HandleAt>
void KrzKeepDeclaredIds(const KrzObject& object, const KrzTemplateMark& mark, KrzDeclaredIds<Count>& kept,
                        HandleAt handleAt) noexcept
{
    if (!mark.table || !(KrzFreshInstanceMark(object) == mark)) return;
    const KrzPropertyTable* table = object.GetRootProperty().GetHandle().GetTable();
    std::int32_t ids[Count];
    for (std::size_t i = 0; i < Count; ++i) {
        bool enumeration = false;
        const KrzPropertyRef& handle = handleAt(i, enumeration).GetHandle();
        if (handle.GetTable() != table || handle.GetId() < 1) return;
        ids[i] = handle.GetId();
    }
    kept.mark = mark;
    for (std::size_t i = 0; i < Count; ++i) kept.ids[i] = ids[i];
}

// Clears a reference property the way an object-reference write does: asks the owner,
// disconnects every source, keeps the property's own value and reports the write.
bool KrzClearObjectProperty(const KrzProperty& property) noexcept;
// The same, then connects `object` when not null; false when refused or when `object` is null.
bool KrzSetObjectProperty(const KrzProperty& property, KrzObject* object) noexcept;

} // namespace krzsdk::detail
