// Creation and release functions of the curve-core and curve-node records, for callers that make
// them by function (the file code and the filters): each allocates with KrzMalloc or KrzCalloc and
// answers null when memory is short; each release accepts null.
#pragma once

#include "scene/animation/core/TzCurve.h"
#include "scene/animation/core/TzCurveNode.h"
#include "scene/animation/core/TzKeyPools.h"

#include "foundation/KrzMemory.h"

#include <cstdint>

namespace krzsdk {

class KrzDataTypeTraits;

TzCurve* TzNewCurve() noexcept;
TzCurve* TzNewCurveCore() noexcept;

// A key-block cache filled to its reserve count.
TzKeyBlockCache* TzNewKeyBlockCache(std::int32_t blockLength, std::int32_t reserveCount) noexcept;
void TzReleaseKeyBlockCache(TzKeyBlockCache* cache) noexcept;
// An attribute pool with its shared default record.
TzKeyAttributePool* TzNewKeyAttributePool() noexcept;
void TzReleaseKeyAttributePool(TzKeyAttributePool* pool) noexcept;
TzFreeListPool* TzNewFreeListPool(std::int64_t elementSize, std::int64_t initialCount, bool unbounded,
                                  bool locked) noexcept;
void TzReleaseFreeListPool(TzFreeListPool* pool) noexcept;

// A holder of one key block (the form in which blocks are passed around whole).
struct TzKeyBlockEntry {
    void* block = nullptr;
    std::int64_t length = 0;
};
TzKeyBlockEntry* TzNewKeyBlockEntry() noexcept;
// With a zero-filled block of that length (null when either cannot be made).
TzKeyBlockEntry* TzNewKeyBlockEntry(std::int64_t blockLength) noexcept;
// Frees the entry and its block.
void TzReleaseKeyBlockEntry(TzKeyBlockEntry* entry) noexcept;

// Destroys an object made in KrzMalloc memory through its (virtual) destructor, then frees it.
template <typename T>
void TzReleaseObject(T* object) noexcept
{
    if (!object) return;
    object->~T();
    KrzFree(object);
}

// Curve nodes: layer type and layer id 0 unless given; derived nodes share the source's identity.
TzCurveNode* TzNewCurveNode(const char* name, const char* userName, const KrzDataTypeTraits* dataType) noexcept;
TzCurveNode* TzNewCurveNode(const char* name, const char* userName, const KrzDataTypeTraits* dataType,
                            std::int32_t layerType, std::int32_t layerId) noexcept;
TzCurveNode* TzNewDerivedCurveNode(TzCurveNode* source) noexcept;
// Two empty texts, no data type, count 0.
TzCurveNodeIdentity* TzNewCurveNodeIdentity() noexcept;
void TzReleaseCurveNodeIdentity(TzCurveNodeIdentity* identity) noexcept;
// Pending mask 0x200, everything else 0 (delivery not enabled).
TzCurveNodeNotifier* TzNewCurveNodeNotifier() noexcept;
void TzReleaseCurveNodeNotifier(TzCurveNodeNotifier* notifier) noexcept;
// All zero.
TzCurveNodeCandidateRecord* TzNewCandidateRecord() noexcept;

} // namespace krzsdk
