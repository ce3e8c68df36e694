// The current time-warp set: one process-wide map from time-warp id to time-warp node, installed
// by a native reader or writer for the length of one file operation and consulted by the stored
// form of curve nodes. The map and its nodes stay the installer's; nothing here copies or frees
// them. Unsynchronised: one native file operation uses time warps at a time.
#pragma once

#include <cstdint>

namespace krzsdk {

class KrzSortedPointerMap;
class TzCurveNode;

// Makes the map (keys: ids in their low 32 bits; values: TzCurveNode pointers) the current set;
// null removes it.
void InstallTimeWarpSet(KrzSortedPointerMap* map) noexcept;
// The same, under the name the file code uses.
void SetCurrentTimeWarpSet(KrzSortedPointerMap* map) noexcept;
KrzSortedPointerMap* GetCurrentTimeWarpSet() noexcept;

// The node of the first entry, in index order, whose key's low 32 bits are the id; null without
// a set or a match.
TzCurveNode* FindTimeWarpById(std::int32_t id) noexcept;
// True and the id of the first entry whose value is the node; false, out untouched, without a
// set, for a null node or when no entry holds it.
bool FindTimeWarpId(std::int32_t* id, const TzCurveNode* node) noexcept;

} // namespace krzsdk
