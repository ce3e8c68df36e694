// Helpers shared by the 3DS reader's sources: arrays from the SDK heap and the per-mesh state the
// mesh conversion leaves for the node creation. Not part of the reader's public header.
#pragma once

#include "formats/polymodel/3ds/Krz3dsInternal.h"
#include "formats/polymodel/3ds/Krz3dsReader.h"
#include "foundation/KrzArray.h"
#include "foundation/KrzMemory.h"

#include <cstdint>

namespace krzsdk {

class KrzSurfaceMaterial;

struct Krz3dsReader::MeshState {
    // The materials the face groups named, in the order of their first use: the node material
    // order the polygons' material indexes refer to.
    KrzArray<KrzSurfaceMaterial*> materials;
    // The pivot the control points were shifted by (file coordinates), once a node took the mesh.
    bool shifted = false;
    float pivot[3] = {0.0f, 0.0f, 0.0f};
};

namespace detail3ds {

// `count` zeroed entries from the SDK heap; null for 0 entries or when memory is short.
template <typename T>
T* NewZeroed(std::uint64_t count) noexcept
{
    if (count == 0 || count > (std::uint64_t(1) << 40) / sizeof(T)) return nullptr;
    return static_cast<T*>(KrzCalloc(static_cast<std::size_t>(count), sizeof(T)));
}

// The three-channel tracks: how a key's values become the property's (axes, scale factor) and
// what a track without keys sets.
enum TrackKind : int { PositionTrack = 0, ScaleTrack = 1, ColourTrack = 2 };

} // namespace detail3ds
} // namespace krzsdk
