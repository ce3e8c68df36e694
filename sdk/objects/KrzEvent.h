// Events of the object model: the process-wide event-type registry, the event base, the typed
// event template and the property-changed event. Type ids are 2, 3, 4, ... in the order event classes first ask; 0 names no type
// (it is also the answer when the registry cannot grow).
#pragma once

#include "objects/KrzProperty.h"

#include <cstdint>

namespace krzsdk {

class KrzEventTypeRegistry {
public:
    // The id registered for the name; a new name gets the next id. 0 for a null name or when
    // memory is short (nothing is registered then and the counter stays).
    static std::int32_t GetEventTypeId(const char* name) noexcept;
};

class KrzEventBase {
public:
    virtual ~KrzEventBase() = default;
    virtual std::int32_t GetTypeId() const noexcept = 0;
    virtual const char* GetEventName() const noexcept = 0;
};

// Derived is the event class; it supplies `static const char* EventClassName() noexcept`. The id
// is asked of the registry once and cached for the whole process.
template <typename Derived>
class KrzTypedEvent : public KrzEventBase {
public:
    static std::int32_t StaticTypeId() noexcept
    {
        if (sTypeId == 0) sTypeId = KrzEventTypeRegistry::GetEventTypeId(Derived::EventClassName());
        return sTypeId;
    }
    std::int32_t GetTypeId() const noexcept override { return StaticTypeId(); }
    const char* GetEventName() const noexcept override { return Derived::EventClassName(); }

private:
    static inline std::int32_t sTypeId = 0;
};

// Emitted to an object's handlers after one of its property values was written.
class KrzObjectPropertyChanged : public KrzTypedEvent<KrzObjectPropertyChanged> {
public:
    explicit KrzObjectPropertyChanged(const KrzProperty& property) noexcept : mProperty(property) {}
    static const char* EventClassName() noexcept { return "KrzObjectPropertyChanged"; }
    const KrzProperty& GetProperty() const noexcept { return mProperty; }

private:
    KrzProperty mProperty;
};

} // namespace krzsdk
