/*
 * Hands out event type ids by name: a name found in the one process-wide map keeps its number, a
 * new one is inserted with the counter's value.
 */
#include "objects/KrzEvent.h"

#include "foundation/KrzRedBlackTree.h"
#include "foundation/KrzString.h"
#include "foundation/detail/KrzNoDestroy.h"

namespace krzsdk {

namespace {

struct EventTypeRegistry {
    KrzMap<KrzString, std::int32_t> ids;
    std::int32_t nextId = 2;
};

EventTypeRegistry& Registry() noexcept
{
    // One-time initialisation is thread-safe; never destroyed, so ids stay valid during exit.
    static KrzNoDestroy<EventTypeRegistry> registry;
    return registry.Get();
}

} // namespace

std::int32_t KrzEventTypeRegistry::GetEventTypeId(const char* name) noexcept
{
    if (name == nullptr) return 0;
    EventTypeRegistry& registry = Registry();
    if (auto* node = registry.ids.Find(name)) return node->element.value;
    const auto result = registry.ids.Insert(KrzString(name), registry.nextId);
    if (result.node == nullptr) return 0;
    // Counts on only after the insertion succeeded: the first name returns 2 and leaves 3 for the
    // next.
    return registry.nextId++;
}

} // namespace krzsdk
