// Take records: deep copies of the layer list through the SDK allocator.
#include "objects/KrzTakeInfo.h"

#include "foundation/KrzMemory.h"

#include <new>

namespace krzsdk {

// Copies a take deeply: CopyFields assigns the plain members and rebuilds each layer through
// AddLayer as a heap record this take owns. ClearLayers frees those records on assignment and
// destruction. A layer that cannot be stored is left out of the copy without a report.
KrzTakeInfo::KrzTakeInfo(const KrzTakeInfo& other) noexcept { CopyFields(other); }

KrzTakeInfo& KrzTakeInfo::operator=(const KrzTakeInfo& other) noexcept
{
    // On self-assignment, clearing would destroy the very layers about to be copied.
    if (this != &other) {
        // CopyFields only appends layers, so the old ones must go first.
        ClearLayers();
        CopyFields(other);
    }
    return *this;
}

KrzTakeInfo::~KrzTakeInfo() { ClearLayers(); }

void KrzTakeInfo::CopyFields(const KrzTakeInfo& other) noexcept
{
    name = other.name;
    importName = other.importName;
    description = other.description;
    selected = other.selected;
    localTimeSpan = other.localTimeSpan;
    referenceTimeSpan = other.referenceTimeSpan;
    extra64 = other.extra64;
    extra32 = other.extra32;
    currentLayer = other.currentLayer;
    for (const KrzTakeLayerInfo* layer : other.layers) {
        if (layer)
            AddLayer(layer->name.Text(), layer->id);
    }
}

KrzTakeLayerInfo* KrzTakeInfo::AddLayer(const char* layerName, int32_t id) noexcept
{
    void* memory = KrzMalloc(sizeof(KrzTakeLayerInfo));
    if (!memory)
        return nullptr;
    auto* layer = new (memory) KrzTakeLayerInfo{KrzString(layerName), id};
    // A name that could not be copied comes back empty.
    const bool nameLost = layerName && *layerName && layer->name.IsEmpty();
    // A null or empty name does not count as lost; such a layer is still added.
    if (nameLost || layers.Add(layer) < 0) {
        layer->~KrzTakeLayerInfo();
        KrzFree(memory);
        return nullptr;
    }
    return layer;
}

void KrzTakeInfo::ClearLayers() noexcept
{
    for (KrzTakeLayerInfo* layer : layers) {
        if (!layer)
            continue;
        // Placement new in KrzMalloc memory needs the destructor called by hand before the free.
        layer->~KrzTakeLayerInfo();
        KrzFree(layer);
    }
    layers.Free();
}

} // namespace krzsdk
