/*
 * Gathers meshes into a multimap whose entries each hold one growing mesh, and adds each new mesh
 * to the last entry of its key. addMesh asks entryFor for that entry, then either appends array by
 * array or, when an rvalue starts the entry, takes its arrays over. Both ways end in applyGiven,
 * which treats just the newly added part: it shifts positions and applies the given colour and id.
 * Room is reserved before the arrays change, and the later steps rely on it.
 */
#include "visapi/MeshConsolidation.h"

#include "HostLog.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

namespace kiv {
namespace {

// Room for `extra` more elements, growing geometrically so that many appends stay linear.
template <typename T>
void reserveMore(std::vector<T>& array, std::size_t extra)
{
    // Reserving the exact size each time could reallocate on every append. With size and capacity
    // 100, one more element reserves 200, while 150 more reserve 250.
    const std::size_t needed = array.size() + extra;
    if (needed <= array.capacity()) return;
    array.reserve(needed > 2 * array.capacity() ? needed : 2 * array.capacity());
}

template <typename T>
void appendAll(std::vector<T>& target, const std::vector<T>& source)
{
    target.insert(target.end(), source.begin(), source.end());
}

std::uint8_t modulate(std::uint8_t given, std::uint8_t value)
{
    const float product = (static_cast<float>(given) / 255.0f) * (static_cast<float>(value) / 255.0f) * 255.0f + 0.5f;
    return static_cast<std::uint8_t>(static_cast<int>(product));
}

std::uint32_t modulateColor(std::uint32_t given, std::uint32_t value)
{
    // Byte by byte in memory order: red, green, blue, alpha alike.
    unsigned char a[4];
    unsigned char b[4];
    std::memcpy(a, &given, 4);
    std::memcpy(b, &value, 4);
    for (int i = 0; i < 4; ++i) b[i] = modulate(a[i], b[i]);
    std::uint32_t result;
    std::memcpy(&result, b, 4);
    return result;
}

// Written as a negation so that NaN, for which both comparisons are false, counts as zero.
bool countsAsZero(double value)
{
    return !(value < 0.0 || value > 0.0);
}

} // namespace

template <typename Mesh>
typename MeshConsolidation<Mesh>::Entries::iterator MeshConsolidation<Mesh>::entryFor(
    const Mesh& mesh, const EffectDefinition* effect, bool idGiven, bool colorGiven, std::int32_t group)
{
    Key key;
    key.format = meshFormatOf(mesh);
    // The key describes the mesh as it will be after the append, so a mesh without colours that is
    // given one shares an entry with meshes that bring their own.
    if (idGiven) key.format.hasIDs(true);
    if (colorGiven) key.format.hasColors(true);
    key.effect = effect;
    key.group = group;

    // The key's last mesh receives the append.
    const auto after = m_entries.upper_bound(key);
    // upper_bound gives the first entry past the key, so the key's last entry, if there is one,
    // stands just before it. That neighbour is never greater than the key; if it is not less
    // either, the keys are equal.
    auto entry = after;
    if (entry != m_entries.begin() && !(std::prev(entry)->first < key)) {
        --entry;
    } else {
        // The hint places the new entry directly before `after`, hence behind any equal keys. Its
        // mesh stays null until addMesh supplies one.
        return m_entries.emplace_hint(after, key, nullptr);
    }
    const std::size_t held = entry->second ? entry->second->positions.size() : 0;
    // The inner choice keeps the unsigned subtraction from wrapping when the limit was lowered
    // below what the mesh holds. With limit 100 and 80 held, 20 fit, so a mesh of 30 starts a new
    // entry; with the limit lowered to 50, the room is 0.
    if (held > 0 && mesh.positions.size() > m_vertexLimit - (held < m_vertexLimit ? held : m_vertexLimit)) {
        // A further mesh, under the key's first effect pointer too.
        return m_entries.emplace_hint(after, entry->first, nullptr);
    }
    if (entry->second && !compatibleFormats(*entry->second, mesh, idGiven, colorGiven)) {
        KIV_HOST_LOG(1, "kiv::MeshConsolidation::addMesh", "Tried to merge incompatible meshes.");
    }
    return entry;
}

template <typename Mesh>
void MeshConsolidation<Mesh>::addMesh(const Mesh& mesh, const EffectDefinition* effect, const double* offset,
                                      const std::uint32_t* id, const std::uint32_t* color, std::int32_t group)
{
    if (mesh.positions.empty()) return;
    // Null and 0xFFFFFFFF become one value here, so neither sets the colour flag in the key or
    // changes a colour later.
    const std::uint32_t colorValue = color != nullptr ? *color : kNoColor;
    const auto entry = entryFor(mesh, effect, id != nullptr, colorValue != kNoColor, group);
    if (!entry->second) entry->second = std::make_shared<Mesh>();
    appendMesh(mesh, *entry->second, offset, id, colorValue);
}

template <typename Mesh>
void MeshConsolidation<Mesh>::addMesh(Mesh&& mesh, const EffectDefinition* effect, const double* offset,
                                      const std::uint32_t* id, const std::uint32_t* color, std::int32_t group)
{
    if (mesh.positions.empty()) return;
    const std::uint32_t colorValue = color != nullptr ? *color : kNoColor;
    const auto entry = entryFor(mesh, effect, id != nullptr, colorValue != kNoColor, group);
    // Only a mesh that starts an entry is moved from; here the arrays are copied and the caller's
    // mesh keeps them.
    if (entry->second) {
        appendMesh(mesh, *entry->second, offset, id, colorValue);
        return;
    }
    // What appending to a new, empty mesh gives, without copying the arrays; the arrays the colour
    // or id fill grow get their room first, so nothing below can fail half done.
    auto target = std::make_shared<Mesh>();
    // Both facts are read before the moves below empty the source arrays; applyGiven needs them to
    // choose between filling and keeping.
    const std::size_t sourceColors = mesh.colors.size();
    const bool sourceHasIds = !mesh.ids.empty();
    // Reserved on the source because the move carries the buffer and its capacity along, so the
    // resize in applyGiven finds its room.
    if (colorValue != kNoColor && sourceColors == 0) mesh.colors.reserve(mesh.positions.size());
    if (id != nullptr && !sourceHasIds) mesh.ids.reserve(mesh.positions.size());
    target->positions = std::move(mesh.positions);
    target->normals = std::move(mesh.normals);
    target->colors = std::move(mesh.colors);
    for (int set = 0; set < Mesh::kTexCoordSets; ++set) target->texCoords[set] = std::move(mesh.texCoords[set]);
    target->indices = std::move(mesh.indices);
    target->ids = std::move(mesh.ids);
    entry->second = target;
    // Base 0 makes the whole mesh count as newly added.
    applyGiven(*target, 0, sourceColors, sourceHasIds, offset, id, colorValue);
}

template <typename Mesh>
void MeshConsolidation<Mesh>::appendMesh(const Mesh& source, Mesh& target, const double* offset,
                                         const std::uint32_t* id, std::uint32_t color)
{
    // Taken before any append: it is both the first new vertex and the amount added to the
    // source's indices.
    const std::size_t base = target.positions.size();
    const std::size_t count = source.positions.size();
    const bool fillColors = color != kNoColor && source.colors.empty();
    const bool fillIds = id != nullptr && source.ids.empty();

    // Every allocation first, so that a failure leaves the target as it was.
    reserveMore(target.positions, count);
    reserveMore(target.normals, source.normals.size());
    reserveMore(target.colors, source.colors.size());
    // The fill brings colours up to the position count, so room is needed for every missing one,
    // not only for the new vertices. With 10 positions and 10 colours held, 5 new vertices need 5
    // more; with no colours held they need 15.
    if (fillColors && target.colors.size() < base + count) reserveMore(target.colors, base + count - target.colors.size());
    for (int set = 0; set < Mesh::kTexCoordSets; ++set) reserveMore(target.texCoords[set], source.texCoords[set].size());
    reserveMore(target.ids, source.ids.size());
    if (fillIds && target.ids.size() < base + count) reserveMore(target.ids, base + count - target.ids.size());
    reserveMore(target.indices, source.indices.size());

    appendAll(target.positions, source.positions);
    appendAll(target.normals, source.normals);
    appendAll(target.colors, source.colors);
    for (int set = 0; set < Mesh::kTexCoordSets; ++set) appendAll(target.texCoords[set], source.texCoords[set]);
    if (!source.ids.empty()) appendAll(target.ids, source.ids);
    const auto offsetIndex = static_cast<std::uint32_t>(base);
    // With 100 vertices held, the source's indices 0, 1, 2 become 100, 101, 102. push_back cannot
    // reallocate because the room was reserved above.
    for (const std::uint32_t index : source.indices) target.indices.push_back(index + offsetIndex);
    applyGiven(target, base, source.colors.size(), !source.ids.empty(), offset, id, color);
}

// Expects the new vertices at the end of each array, from `base` in the positions. sourceColors
// and sourceHasIds describe the source, because the target's arrays no longer show what it
// brought.
template <typename Mesh>
void MeshConsolidation<Mesh>::applyGiven(Mesh& target, std::size_t base, std::size_t sourceColors, bool sourceHasIds,
                                         const double* offset, const std::uint32_t* id, std::uint32_t color)
{
    translatePositions(target.positions.data() + base, target.positions.size() - base, offset);
    if (color != kNoColor) {
        if (sourceColors == 0) {
            target.colors.resize(target.positions.size(), color);
        } else {
            // The source's colours are the tail of the array: with 15 colours of which 5 are new,
            // modulation starts at 10 and leaves the earlier ones alone.
            const std::size_t first = target.colors.size() - sourceColors;
            for (std::size_t i = first; i < target.colors.size(); ++i) target.colors[i] = modulateColor(color, target.colors[i]);
        }
    }
    // Ids the source brought take precedence over the given one.
    if (id != nullptr && !sourceHasIds) target.ids.resize(target.positions.size(), *id);
}

template <typename Mesh>
bool MeshConsolidation<Mesh>::compatibleFormats(const Mesh& target, const Mesh& source, bool idGiven, bool colorGiven)
{
    const MeshFormat none;
    const MeshFormat targetFormat = meshFormatOf(target);
    MeshFormat sourceFormat = meshFormatOf(source);
    if (targetFormat == none || sourceFormat == none) return true;
    // Flags are added to the source alone, since the target's arrays already contain what earlier
    // appends filled in.
    if (idGiven) sourceFormat.hasIDs(true);
    if (colorGiven) sourceFormat.hasColors(true);
    return targetFormat == sourceFormat;
}

template <typename Mesh>
void MeshConsolidation<Mesh>::translatePositions(typename Mesh::Position* first, std::size_t count, const double* offset)
{
    if (offset == nullptr) return;
    // Each component is handled by itself: an offset of (NaN, 0, 2) moves the positions by (0, 0,
    // 2) and no NaN reaches them.
    const double x = countsAsZero(offset[0]) ? 0.0 : offset[0];
    const double y = countsAsZero(offset[1]) ? 0.0 : offset[1];
    const double z = countsAsZero(offset[2]) ? 0.0 : offset[2];
    if (x == 0.0 && y == 0.0 && z == 0.0) return;
    for (std::size_t i = 0; i < count; ++i) {
        first[i][0] += x;
        first[i][1] += y;
        first[i][2] += z;
    }
}

template <typename Mesh>
MeshFormat MeshConsolidation<Mesh>::meshFormatOf(const Mesh& mesh)
{
    MeshFormat format;
    format.hasPositions(!mesh.positions.empty());
    format.hasIndices(!mesh.indices.empty());
    format.hasNormals(!mesh.normals.empty());
    format.hasColors(!mesh.colors.empty());
    format.hasIDs(!mesh.ids.empty());
    // Each set has its own flag, so meshes that differ in a single texture coordinate set get
    // different keys.
    for (int set = 0; set < Mesh::kTexCoordSets; ++set) format.hasTexCoords(set, !mesh.texCoords[set].empty());
    return format;
}

// The member bodies are visible only in this source, and the header declares this instantiation
// extern, so the code is generated here. Another mesh type needs its own line.
template class MeshConsolidation<TriangleMesh>;

} // namespace kiv
