// The current time-warp set.
#include "scene/animation/timewarp/KrzTimeWarpSet.h"

#include "foundation/KrzSortedPointerMap.h"

#include <cstdint>

namespace krzsdk {

namespace {

// Holds one map pointer for the whole process and searches it in both directions, id to node and
// node to id. Both searches walk the entries by index and stop at the first match, so a map with
// repeated ids or nodes answers with its lowest index.
KrzSortedPointerMap* gCurrentSet = nullptr;

// Reads the low 32 bits of the key as a signed number: 0x100000005 gives 5 and 0xFFFFFFFF gives
// -1.
std::int32_t LowId(const void* key) noexcept
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(key)));
}

} // namespace

void InstallTimeWarpSet(KrzSortedPointerMap* map) noexcept
{
    gCurrentSet = map;
}

void SetCurrentTimeWarpSet(KrzSortedPointerMap* map) noexcept
{
    InstallTimeWarpSet(map);
}

KrzSortedPointerMap* GetCurrentTimeWarpSet() noexcept
{
    return gCurrentSet;
}

TzCurveNode* FindTimeWarpById(std::int32_t id) noexcept
{
    KrzSortedPointerMap* set = gCurrentSet;
    if (!set) return nullptr;
    const int count = set->GetCount();
    // A scan, because ids are compared after narrowing and the bits above them in a key are
    // ignored.
    for (int i = 0; i < count; ++i) {
        const void* key = nullptr;
        const std::uint64_t value = set->GetAt(i, &key);
        if (LowId(key) == id) return reinterpret_cast<TzCurveNode*>(static_cast<std::uintptr_t>(value));
    }
    return nullptr;
}

bool FindTimeWarpId(std::int32_t* id, const TzCurveNode* node) noexcept
{
    KrzSortedPointerMap* set = gCurrentSet;
    if (!set || !node) return false;
    const int count = set->GetCount();
    for (int i = 0; i < count; ++i) {
        const void* key = nullptr;
        const std::uint64_t value = set->GetAt(i, &key);
        if (reinterpret_cast<const TzCurveNode*>(static_cast<std::uintptr_t>(value)) != node) continue;
        if (id) *id = LowId(key);
        return true;
    }
    return false;
}

} // namespace krzsdk
