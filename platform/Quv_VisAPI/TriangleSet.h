// kiv::TriangleSet: a shape of the host's scene graph, a triangle set in single precision with its
// effect. Stand-in for the Quv_VisAPI shape type: plain arrays; per-vertex arrays are empty or as
// long as `positions` (a host may break that, readers check); `indices` hold three corners per
// triangle, or are empty when consecutive vertices form the triangles. kiv::Shape is the same type
// under the name the import road uses; it also carries the bounds of its positions and the material
// index of the list it was made from.
#pragma once

#include "Quv_Platform/Vec.h"
#include "Quv_VisAPI/Color.h"
#include "Quv_VisAPI/EffectDefinition.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace kiv {

struct TriangleSet {
    std::vector<Vec<3, float>> positions;
    std::vector<Vec<3, float>> normals;
    std::vector<Color> colors;
    std::vector<Vec<2, float>> texCoords;  // set 0
    std::vector<std::uint32_t> indices;
    EffectDefinition effect;
    // The smallest and largest corner of the positions (an empty box until set).
    Vec<3, float> boundsMin{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::infinity()};
    Vec<3, float> boundsMax{-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()};
    std::int32_t materialIndex = 0;

    std::size_t vertexCount() const { return positions.size(); }
    // index count / 3, or vertex count / 3 without indices.
    std::size_t triangleCount() const { return (indices.empty() ? positions.size() : indices.size()) / 3; }
};

using Shape = TriangleSet;

} // namespace kiv
