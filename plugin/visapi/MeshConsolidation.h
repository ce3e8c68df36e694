// kiv::MeshConsolidation<Mesh>: merges many small host meshes into few large ones. Every mesh added
// is appended, indices rebased, to the consolidated mesh of its key (vertex format, effect, group);
// consumers walk the (key, mesh) entries in key order: by effect (null first), then group, then
// format. A consolidated mesh never holds more vertices than the vertex limit (2^31 - 1 by default,
// what a signed 32-bit index reaches): an append that would pass it starts a further mesh for the
// key, walked right after the full one. Only kiv::TriangleMesh is instantiated.
#pragma once

#include "Quv_VisAPI/EffectDefinition.h"
#include "Quv_VisAPI/TriangleMesh.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

namespace kiv {

template <typename Mesh>
class MeshConsolidation {
public:
    struct Key {
        MeshFormat format;
        const EffectDefinition* effect = nullptr;  // owned by the caller; may be null
        std::int32_t group = 0;

        // Null effect first; distinct effects by EffectDefinition::operator< (equivalent ones fall
        // through); then group; then format.
        friend bool operator<(const Key& a, const Key& b)
        {
            if (a.effect != b.effect) {
                if (a.effect == nullptr) return true;
                if (b.effect == nullptr) return false;
                if (*a.effect < *b.effect) return true;
                if (*b.effect < *a.effect) return false;
            }
            if (a.group != b.group) return a.group < b.group;
            return a.format < b.format;
        }
    };

    using MeshPointer = std::shared_ptr<Mesh>;
    // Equal keys stay in insertion order: a key's further meshes follow the full one.
    using Entries = std::multimap<Key, MeshPointer>;
    using const_iterator = typename Entries::const_iterator;

    static constexpr std::uint32_t kNoColor = 0xFFFFFFFFu;
    static constexpr std::size_t kDefaultVertexLimit = 0x7FFFFFFF;

    // Appends `mesh` to the consolidated mesh of (format, effect, group). A mesh without positions
    // is ignored. `offset` (three doubles), `id` and `color` may be null; a colour of 0xFFFFFFFF
    // means none. Merging meshes whose formats differ is logged at level 1 and done all the same.
    void addMesh(const Mesh& mesh, const EffectDefinition* effect, const double* offset, const std::uint32_t* id,
                 const std::uint32_t* color, std::int32_t group);
    // The same; a mesh that starts a consolidated mesh is moved in instead of copied.
    void addMesh(Mesh&& mesh, const EffectDefinition* effect, const double* offset, const std::uint32_t* id,
                 const std::uint32_t* color, std::int32_t group);

    const_iterator begin() const { return m_entries.begin(); }
    const_iterator end() const { return m_entries.end(); }
    std::size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }

    // Most vertices one consolidated mesh may hold (at least 1).
    void setVertexLimit(std::size_t limit) { m_vertexLimit = limit == 0 ? 1 : limit; }
    std::size_t vertexLimit() const { return m_vertexLimit; }

    // The steps of addMesh.
    // Appends source to target: indices plus target's former vertex count (32-bit arithmetic);
    // the offset moves the appended positions only; the colour fills (source without colours) or
    // modulates (source with colours) the appended vertices' colours; the id fills the new ids
    // when the source has none. Never leaves target half appended: it throws std::bad_alloc
    // before changing anything.
    static void appendMesh(const Mesh& source, Mesh& target, const double* offset, const std::uint32_t* id,
                           std::uint32_t color);
    // Whether source may join target: true when either has no arrays, else whether their formats
    // agree once source gains ids and colours for a given id and colour.
    static bool compatibleFormats(const Mesh& target, const Mesh& source, bool idGiven, bool colorGiven);
    // Adds offset to `count` positions from `first`; an offset whose components all compare equal
    // to zero does nothing (NaN components count as zero and are not added).
    static void translatePositions(typename Mesh::Position* first, std::size_t count, const double* offset);
    // The flag of each array that is non-empty.
    static MeshFormat meshFormatOf(const Mesh& mesh);

private:
    // The entry whose mesh receives `mesh` (its mesh null when it starts one).
    typename Entries::iterator entryFor(const Mesh& mesh, const EffectDefinition* effect, bool idGiven,
                                        bool colorGiven, std::int32_t group);
    // The steps of appendMesh after the arrays were appended at `base`.
    static void applyGiven(Mesh& target, std::size_t base, std::size_t sourceColors, bool sourceHasIds,
                           const double* offset, const std::uint32_t* id, std::uint32_t color);

    Entries m_entries;
    std::size_t m_vertexLimit = kDefaultVertexLimit;
};

extern template class MeshConsolidation<TriangleMesh>;

} // namespace kiv
