// kiv::TriangleMesh and kiv::MeshFormat: the host's indexed triangle mesh and the record of which
// of its arrays are present. Stand-in for the Quv_VisAPI mesh types: plain arrays and flags only;
// no bounding-box upkeep, no rendering buffers, no validation of indices against the vertices.
#pragma once

#include "Quv_Platform/Vec.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace kiv {

// Which arrays a mesh has. Compared as one bit set, so formats order totally.
class MeshFormat {
public:
    static constexpr int kTexCoordSets = 8;

    void hasPositions(bool value) { set(kPositions, value); }
    void hasIndices(bool value) { set(kIndices, value); }
    void hasNormals(bool value) { set(kNormals, value); }
    void hasColors(bool value) { set(kColors, value); }
    void hasIDs(bool value) { set(kIds, value); }
    // Sets outside 0-7 are ignored.
    void hasTexCoords(int set, bool value)
    {
        if (set >= 0 && set < kTexCoordSets) this->set(kFirstTexCoords << set, value);
    }

    bool hasPositions() const { return (m_bits & kPositions) != 0; }
    bool hasIndices() const { return (m_bits & kIndices) != 0; }
    bool hasNormals() const { return (m_bits & kNormals) != 0; }
    bool hasColors() const { return (m_bits & kColors) != 0; }
    bool hasIDs() const { return (m_bits & kIds) != 0; }
    bool hasTexCoords(int set) const
    {
        return set >= 0 && set < kTexCoordSets && (m_bits & (kFirstTexCoords << set)) != 0;
    }

    friend bool operator==(const MeshFormat& a, const MeshFormat& b) { return a.m_bits == b.m_bits; }
    friend bool operator!=(const MeshFormat& a, const MeshFormat& b) { return a.m_bits != b.m_bits; }
    friend bool operator<(const MeshFormat& a, const MeshFormat& b) { return a.m_bits < b.m_bits; }

private:
    static constexpr std::uint32_t kPositions = 1u << 0;
    static constexpr std::uint32_t kIndices = 1u << 1;
    static constexpr std::uint32_t kNormals = 1u << 2;
    static constexpr std::uint32_t kColors = 1u << 3;
    static constexpr std::uint32_t kIds = 1u << 4;
    static constexpr std::uint32_t kFirstTexCoords = 1u << 5;

    void set(std::uint32_t bit, bool value) { m_bits = value ? (m_bits | bit) : (m_bits & ~bit); }

    std::uint32_t m_bits = 0;
};

// A triangle mesh: three indices per triangle, or none for a non-indexed mesh. Every per-vertex
// array is either empty or as long as `positions`. A colour holds its red, green, blue and alpha
// bytes in that order in memory.
struct TriangleMesh {
    using Position = Vec<3, double>;
    using Normal = Vec<3, float>;
    using TexCoord = Vec<2, double>;
    static constexpr int kTexCoordSets = MeshFormat::kTexCoordSets;

    std::int32_t kind = 0;
    std::vector<Position> positions;
    std::vector<Normal> normals;
    std::vector<std::uint32_t> colors;
    std::vector<TexCoord> texCoords[kTexCoordSets];
    std::vector<std::uint32_t> indices;
    std::vector<std::uint32_t> ids;
    Position boundsMin{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::infinity()};
    Position boundsMax{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()};

    std::size_t vertexCount() const { return positions.size(); }

    // Empties every array and resets the bounds to the empty box.
    void clear()
    {
        positions.clear();
        normals.clear();
        colors.clear();
        for (auto& set : texCoords) set.clear();
        indices.clear();
        ids.clear();
        boundsMin = Position{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::infinity()};
        boundsMax = Position{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()};
    }
};

} // namespace kiv
