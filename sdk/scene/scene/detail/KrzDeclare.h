// Property declaration for the scene classes: find or create a property by name and data type,
// write its default only when the class template is being built or the property is new, and mark
// it class-declared (flag 0x1). Private to the scene classes.
#pragma once

#include "objects/KrzDataType.h"
#include "objects/KrzObject.h"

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

// Clears a reference property the way an object-reference write does: asks the owner,
// disconnects every source, keeps the property's own value and reports the write.
bool KrzClearObjectProperty(const KrzProperty& property) noexcept;
// The same, then connects `object` when not null; false when refused or when `object` is null.
bool KrzSetObjectProperty(const KrzProperty& property, KrzObject* object) noexcept;

} // namespace krzsdk::detail
