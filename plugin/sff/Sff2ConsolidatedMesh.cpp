/*
 * Builds triangle meshes from the records of an SFF file, received as begin, data and end calls,
 * and hands them to a Consolidation. Open blocks sit on a stack, and further stacks hold the
 * matrices and effects that nested blocks inherit. Data calls add to the current mesh or effect;
 * end_object then cleans, transforms and hands on a finished mesh. Inside a definitions block the
 * mesh is kept under its id instead, and an instance block that closes later places it. Each begin
 * call pushes a block, even a misplaced one, so it needs its own end_object to keep the stacks in
 * step.
 */
#include "sff/Sff2ConsolidatedMesh.h"

#include "HostLog.h"

#include "Quv_Platform/StringUtils.h"
#include "Quv_TileCache/EffectSet.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

namespace kiv {
namespace {

constexpr int kMaxTexCoordSets = TriangleMesh::kTexCoordSets;

// Row-major for row vectors: a point is multiplied from the left, and elements 12 to 14 hold the
// translation.
constexpr Sff2ConsolidatedMesh::Matrix kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// With row vectors the product applies `a` first and then `b`, which is why callers pass the inner
// matrix as `a`.
Sff2ConsolidatedMesh::Matrix multiply(const Sff2ConsolidatedMesh::Matrix& a, const Sff2ConsolidatedMesh::Matrix& b)
{
    Sff2ConsolidatedMesh::Matrix product{};
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) sum += a[row * 4 + k] * b[k * 4 + column];
            product[row * 4 + column] = sum;
        }
    }
    return product;
}

// Appends `count` tuples of `N` floats, each component widened to the array's element type. Grows
// geometrically across many records of one mesh; the plain loop over the new elements vectorises.
template <int N, typename Element>
void appendWidened(std::vector<Element>& array, const float* values, std::uint32_t count)
{
    const std::size_t first = array.size();
    const std::size_t needed = first + count;
    // Reserving just `needed` for each record could reallocate on each call. With 100 elements in
    // a full array and 10 more to add, room for 200 is reserved.
    if (needed > array.capacity()) array.reserve(std::max(needed, 2 * array.capacity()));
    array.resize(needed);
    auto* out = array.data() + first;
    for (std::size_t i = 0; i < count; ++i) {
        for (int k = 0; k < N; ++k) out[i][k] = static_cast<typename Element::value_type>(values[N * i + k]);
    }
}

// 0 to 255 from a colour component: clamped to [0, 1] first (NaN as 0), then x 255 truncated.
std::uint8_t colorByte(float component)
{
    // NaN is tested first because clamp would pass it through, and converting NaN to an integer is
    // undefined.
    const float clamped = std::isnan(component) ? 0.0f : std::clamp(component, 0.0f, 1.0f);
    return static_cast<std::uint8_t>(static_cast<int>(clamped * 255.0f));
}

// The matrix that takes normals along with M's upper 3 x 3 (A): the inverse transpose of A, that is
// A's cofactor matrix over its determinant, or the cofactor matrix alone when A is singular.
std::array<double, 9> normalMatrix(const Sff2ConsolidatedMesh::Matrix& m)
{
    const auto a = [&m](int row, int column) { return m[row * 4 + column]; };
    std::array<double, 9> cofactors{};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            const int r0 = (row + 1) % 3, r1 = (row + 2) % 3;
            const int c0 = (column + 1) % 3, c1 = (column + 2) % 3;
            // Cyclic minors carry the cofactor's sign already.
            cofactors[row * 3 + column] = a(r0, c0) * a(r1, c1) - a(r0, c1) * a(r1, c0);
        }
    }
    const double determinant = a(0, 0) * cofactors[0] + a(0, 1) * cofactors[1] + a(0, 2) * cofactors[2];
    // The caller normalises the result, so the division matters for its sign: for a mirroring
    // diag(-1, 1, 1) the cofactors are diag(1, -1, -1), and dividing by -1 turns them into
    // diag(-1, 1, 1). A singular matrix keeps the cofactors, which still give directions where
    // they are not zero.
    if (determinant != 0.0 && std::isfinite(determinant)) {
        for (double& value : cofactors) value /= determinant;
    }
    return cofactors;
}

void transformMesh(TriangleMesh& mesh, const Sff2ConsolidatedMesh::Matrix& m)
{
    // An exact identity leaves the mesh untouched, so normals keep the length they had in the
    // file; with another matrix they come out normalised.
    if (m == kIdentity) return;
    for (auto& p : mesh.positions) {
        const double x = p[0], y = p[1], z = p[2];
        double tx = x * m[0] + y * m[4] + z * m[8] + m[12];
        double ty = x * m[1] + y * m[5] + z * m[9] + m[13];
        double tz = x * m[2] + y * m[6] + z * m[10] + m[14];
        const double w = x * m[3] + y * m[7] + z * m[11] + m[15];
        // With an affine matrix w is 1 and the division changes nothing. For w = 0 the undivided
        // coordinates are kept rather than becoming infinities or NaN.
        if (w != 0.0) {
            tx /= w;
            ty /= w;
            tz /= w;
        }
        p = TriangleMesh::Position{tx, ty, tz};
    }
    if (mesh.normals.empty()) return;
    const std::array<double, 9> n = normalMatrix(m);
    for (auto& normal : mesh.normals) {
        const double a = normal[0], b = normal[1], c = normal[2];
        const double x = a * n[0] + b * n[3] + c * n[6];
        const double y = a * n[1] + b * n[4] + c * n[7];
        const double z = a * n[2] + b * n[5] + c * n[8];
        const double length = std::sqrt(x * x + y * y + z * z);
        // A normal without a direction, such as one of zero length or with a NaN component, is
        // replaced by a default Normal.
        if (length > 0.0 && std::isfinite(length)) {
            normal = TriangleMesh::Normal{static_cast<float>(x / length), static_cast<float>(y / length),
                                          static_cast<float>(z / length)};
        } else {
            normal = TriangleMesh::Normal{};
        }
    }
}

std::wstring resolveTexturePath(const char* text, const std::wstring& baseFolder)
{
    // Files written on Windows separate with '\'.
    std::string path = text;
    std::replace(path.begin(), path.end(), '\\', '/');
    std::filesystem::path resolved(path);
    if (!resolved.is_absolute()) {
        // A relative path starts from the base folder: "tex/a.dds" with the base folder
        // "/models/car" becomes "/models/car/tex/a.dds".
        resolved = std::filesystem::path(ToUtf8(baseFolder)) / resolved;
        std::error_code error;
        std::filesystem::path absolute = std::filesystem::absolute(resolved, error);
        if (!error) resolved = std::move(absolute);
        // Works on the text alone, so the file need not exist; "/models/car/../a.dds" becomes
        // "/models/a.dds".
        resolved = resolved.lexically_normal();
    }
    return Utf8ToW(resolved.string());
}

} // namespace

// The effect stack starts with one default entry that is never popped, so back() on it is valid
// before any block opens. `target` and `effects` may be null: then no mesh is handed on or no
// effect is registered, respectively.
Sff2ConsolidatedMesh::Sff2ConsolidatedMesh(Consolidation* target, EffectSet* effects, std::wstring baseFolder, bool merge)
    : m_effects(1), m_target(target), m_effectSet(effects), m_baseFolder(std::move(baseFolder)), m_current(kIdentity),
      m_merge(merge)
{
}

// --- blocks ------------------------------------------------------------------------------------

void Sff2ConsolidatedMesh::pushMatrix()
{
    // Stores the product from the enclosing block up to the root, so rootMatrix needs one
    // multiplication at any depth. With a translation by 10 in a group and by 5 in a node inside
    // it, this pushes 10 when the node begins and 15 when a mesh in the node begins.
    m_products.push_back(m_products.empty() ? m_current : multiply(m_current, m_products.back()));
    m_matrices.push_back(m_current);
    // The new block starts from identity, so its matrix records are relative to the parent.
    m_current = kIdentity;
}

void Sff2ConsolidatedMesh::popMatrix()
{
    if (m_matrices.empty()) {
        m_current = kIdentity;
        return;
    }
    m_current = m_matrices.back();
    m_matrices.pop_back();
    m_products.pop_back();
}

Sff2ConsolidatedMesh::Matrix Sff2ConsolidatedMesh::rootMatrix() const
{
    return m_products.empty() ? m_current : multiply(m_current, m_products.back());
}

void Sff2ConsolidatedMesh::begin_group(std::uint64_t)
{
    m_blocks.push_back({kGroup, 0});
    // A copy of the enclosing effect: a material inside the group changes this entry, and
    // end_object drops it, so what follows the group sees the old one.
    m_effects.push_back(m_effects.back());
    pushMatrix();
}

void Sff2ConsolidatedMesh::begin_definitions(std::uint64_t)
{
    m_blocks.push_back({kDefinitions, 0});
    m_inDefinitions = true;
}

void Sff2ConsolidatedMesh::begin_node(std::uint64_t value)
{
    m_blocks.push_back({kNode, value});
    m_effects.push_back(m_effects.back());
    pushMatrix();
}

void Sff2ConsolidatedMesh::begin_mesh(std::uint64_t value)
{
    m_blocks.push_back({kMesh, value});
    // The previous mesh was either moved from or, for a definition, merely copied, so its
    // leftovers would otherwise mix with the new vertices.
    m_mesh.clear();
    pushMatrix();
}

void Sff2ConsolidatedMesh::begin_material(std::uint64_t value)
{
    m_blocks.push_back({kMaterial, value});
    // Starts from defaults so that nothing of an earlier material is inherited. No entry is
    // pushed, so the effect outlives the material block and applies to the meshes after it until
    // the enclosing group or node ends.
    currentEffect() = EffectDefinition();
}

void Sff2ConsolidatedMesh::begin_instance(std::uint64_t value)
{
    m_blocks.push_back({kInstance, value});
    m_instanceId = -1;
    pushMatrix();
}

void Sff2ConsolidatedMesh::begin_texture(std::uint8_t)
{
    if (inside(kMaterial)) {
        m_blocks.push_back({kTexture, 0});
        currentEffect().textures.emplace_back();
        return;
    }
    KIV_HOST_LOG(5, "kiv::Sff2ConsolidatedMesh::begin_texture", "texture is only allowed inside of a material");
    // A block is pushed even for a misplaced texture, because its end_object will still come and
    // would otherwise close the wrong block.
    m_blocks.push_back({kOther, 0});
}

void Sff2ConsolidatedMesh::begin_other(std::uint64_t value)
{
    m_blocks.push_back({kOther, value});
}

void Sff2ConsolidatedMesh::begin_100(std::uint64_t value)
{
    m_blocks.push_back({kOther, value});
}

void Sff2ConsolidatedMesh::begin_120(std::uint64_t value)
{
    m_blocks.push_back({kOther, value});
}

void Sff2ConsolidatedMesh::end_object()
{
    if (m_blocks.empty()) {
        KIV_HOST_LOG(5, "kiv::Sff2ConsolidatedMesh::end_object", "end_object without an open block; ignored");
        return;
    }
    const Block block = m_blocks.back();
    m_blocks.pop_back();
    switch (block.kind) {
    case kGroup:
    case kNode:
        if (m_effects.size() > 1) m_effects.pop_back();
        popMatrix();
        break;
    case kDefinitions:
        m_inDefinitions = false;
        break;
    case kMesh:
        // Must come before popMatrix, because finishMesh still needs the mesh's own matrix. The
        // same holds for placeInstance below.
        finishMesh(block.value);
        popMatrix();
        break;
    case kInstance:
        placeInstance();
        popMatrix();
        m_instanceId = -1;
        break;
    default:
        break;
    }
}

// --- mesh data ---------------------------------------------------------------------------------

void Sff2ConsolidatedMesh::vertices_3f(const float* points, std::uint32_t count)
{
    if (!inside(kMesh)) {
        KIV_HOST_LOG(5, "kiv::Sff2ConsolidatedMesh::vertices_3f", "vertices_3f must be inside of a mesh");
        return;
    }
    appendWidened<3>(m_mesh.positions, points, count);
}

void Sff2ConsolidatedMesh::normals_3f(const float* normals, std::uint32_t count)
{
    if (!inside(kMesh)) {
        KIV_HOST_LOG(5, "kiv::Sff2ConsolidatedMesh::normals_3f", "normals_3f must be inside of a mesh");
        return;
    }
    appendWidened<3>(m_mesh.normals, normals, count);
}

void Sff2ConsolidatedMesh::texcoords_2f(const float* pairs, std::uint32_t count, std::uint32_t set)
{
    if (!inside(kMesh)) {
        KIV_HOST_LOG(5, "kiv::Sff2ConsolidatedMesh::texcoords_2f", "texcoords_2f must be inside of a mesh");
        return;
    }
    if (set >= static_cast<std::uint32_t>(kMaxTexCoordSets)) {
        KIV_HOST_LOG(5, "kiv::Sff2ConsolidatedMesh::texcoords_2f", "only ", kMaxTexCoordSets,
                     " tex-coord arrays supported yet. SFF contains more. Ignoring the rest...");
        return;
    }
    appendWidened<2>(m_mesh.texCoords[set], pairs, count);
}

void Sff2ConsolidatedMesh::colors_4ub(const std::uint8_t* colors, std::uint32_t count)
{
    if (!inside(kMesh)) {
        KIV_HOST_LOG(5, "kiv::Sff2ConsolidatedMesh::colors_4ub", "colors_4ub must be inside of a mesh");
        return;
    }
    const std::size_t first = m_mesh.colors.size();
    m_mesh.colors.resize(first + count);
    if (count > 0) std::memcpy(m_mesh.colors.data() + first, colors, 4 * static_cast<std::size_t>(count));
}

void Sff2ConsolidatedMesh::faces(const std::uint32_t* indices, std::uint32_t count)
{
    if (!inside(kMesh)) {
        KIV_HOST_LOG(5, "kiv::Sff2ConsolidatedMesh::faces", "faces must be inside of a mesh");
        return;
    }
    // `count` is a number of indices, not triangles. A record of 7 is refused whole, since a
    // partial triangle would shift the later ones.
    if (count % 3 != 0) {
        KIV_HOST_LOG(5, "kiv::Sff2ConsolidatedMesh::faces", "faces: num_inds is no multiplier of three");
        return;
    }
    // Added without an offset, so the indices number the vertices of the whole mesh rather than
    // those of the latest record. Their range is not checked until the mesh ends, so vertices may
    // follow the faces.
    m_mesh.indices.insert(m_mesh.indices.end(), indices, indices + count);
}

// --- material data -----------------------------------------------------------------------------

void Sff2ConsolidatedMesh::setColor(EffectDefinition::Color EffectDefinition::*color, const float* rgba,
                                    const char* function, const char* misplaced)
{
    if (!inside(kMaterial)) {
        KIV_HOST_LOG(5, function, misplaced);
        return;
    }
    for (int i = 0; i < 4; ++i) (currentEffect().*color)[i] = colorByte(rgba[i]);
}

void Sff2ConsolidatedMesh::diffuse_color(const float* rgba)
{
    setColor(&EffectDefinition::diffuse, rgba, "kiv::Sff2ConsolidatedMesh::diffuse_color",
             "diffuse_color is only allowed in material");
}

void Sff2ConsolidatedMesh::ambient_color(const float* rgba)
{
    setColor(&EffectDefinition::ambient, rgba, "kiv::Sff2ConsolidatedMesh::ambient_color",
             "ambient_color is only allowed in material");
}

void Sff2ConsolidatedMesh::specular_color(const float* rgba)
{
    setColor(&EffectDefinition::specular, rgba, "kiv::Sff2ConsolidatedMesh::specular_color",
             "specular_color is only allowed in material");
}

void Sff2ConsolidatedMesh::emissive_color(const float* rgba)
{
    setColor(&EffectDefinition::emissive, rgba, "kiv::Sff2ConsolidatedMesh::emissive_color",
             "emissive_color is only allowed in material");
}

void Sff2ConsolidatedMesh::shininess(float value)
{
    if (!inside(kMaterial)) {
        KIV_HOST_LOG(5, "kiv::Sff2ConsolidatedMesh::shininess", "shininess is only allowed in material");
        return;
    }
    currentEffect().shininess = value;
}

void Sff2ConsolidatedMesh::effect_ref(const char* text)
{
    if (!inside(kMaterial)) {
        KIV_HOST_LOG(5, "kiv::Sff2ConsolidatedMesh::effect_ref", "effect_ref is only allowed inside of a material");
        return;
    }
    currentEffect().name = Utf8ToW(text);
}

EffectDefinition::TextureDef* Sff2ConsolidatedMesh::lastTexture(const char* function)
{
    // A material opened inside the texture block resets the effect: there is no texture to set.
    if (currentEffect().textures.empty()) {
        KIV_HOST_LOG(5, function, "the current material has no texture; record ignored");
        return nullptr;
    }
    return &currentEffect().textures.back();
}

void Sff2ConsolidatedMesh::texture_ref(const char* text)
{
    if (!inside(kTexture)) {
        KIV_HOST_LOG(5, "kiv::Sff2ConsolidatedMesh::texture_ref", "texture_ref must be inside of a texture");
        return;
    }
    if (auto* texture = lastTexture("kiv::Sff2ConsolidatedMesh::texture_ref")) {
        texture->path = resolveTexturePath(text, m_baseFolder);
    }
}

void Sff2ConsolidatedMesh::texture_addressModeU(std::uint32_t value)
{
    if (!inside(kTexture)) {
        KIV_HOST_LOG(5, "kiv::Sff2ConsolidatedMesh::texture_addressModeU",
                     "texture_addressModeU is only allowed inside of a texture");
        return;
    }
    if (auto* texture = lastTexture("kiv::Sff2ConsolidatedMesh::texture_addressModeU")) texture->addressModeU = value;
}

void Sff2ConsolidatedMesh::texture_addressModeV(std::uint32_t value)
{
    if (!inside(kTexture)) {
        KIV_HOST_LOG(5, "kiv::Sff2ConsolidatedMesh::texture_addressModeV",
                     "texture_addressModeV is only allowed inside of a texture");
        return;
    }
    if (auto* texture = lastTexture("kiv::Sff2ConsolidatedMesh::texture_addressModeV")) texture->addressModeV = value;
}

// --- anywhere ----------------------------------------------------------------------------------

void Sff2ConsolidatedMesh::instance_ref(std::uint64_t value)
{
    // Takes effect when the instance block ends. begin_instance resets the id, so a reference
    // given before it is lost, and the last of several wins.
    m_instanceId = static_cast<std::int64_t>(value);
}

void Sff2ConsolidatedMesh::matrix_4x4f(const float* rows)
{
    // Replaces the current block's matrix rather than multiplying onto it, so the last record
    // wins.
    for (int i = 0; i < 16; ++i) m_current[i] = rows[i];
}

void Sff2ConsolidatedMesh::matrix_4x4d(const double* rows)
{
    for (int i = 0; i < 16; ++i) m_current[i] = rows[i];
}

// --- finishing ---------------------------------------------------------------------------------

void Sff2ConsolidatedMesh::dropInconsistentArrays(TriangleMesh& mesh)
{
    // Later meshes of a consolidation would inherit any misalignment, and consumers read
    // positions through the indices: both are made consistent here.
    static constexpr const char* kFunction = "kiv::Sff2ConsolidatedMesh::end_object";
    const std::size_t count = mesh.positions.size();
    if (!mesh.normals.empty() && mesh.normals.size() != count) {
        KIV_HOST_LOG(5, kFunction, "mesh has ", mesh.normals.size(), " normals for ", count, " vertices; normals dropped");
        mesh.normals.clear();
    }
    if (!mesh.colors.empty() && mesh.colors.size() != count) {
        KIV_HOST_LOG(5, kFunction, "mesh has ", mesh.colors.size(), " colors for ", count, " vertices; colors dropped");
        mesh.colors.clear();
    }
    for (int set = 0; set < kMaxTexCoordSets; ++set) {
        auto& coordinates = mesh.texCoords[set];
        if (coordinates.empty() || coordinates.size() == count) continue;
        KIV_HOST_LOG(5, kFunction, "mesh has ", coordinates.size(), " tex-coords in set ", set, " for ", count,
                     " vertices; set dropped");
        coordinates.clear();
    }
    // Compacts in place: `kept` never exceeds t, so unread triangles are not overwritten. If the
    // second of three triangles is bad, the third moves to slot 1 and six indices remain.
    std::size_t kept = 0;
    const std::size_t triangles = mesh.indices.size() / 3;
    for (std::size_t t = 0; t < triangles; ++t) {
        const std::uint32_t* corner = &mesh.indices[3 * t];
        if (corner[0] >= count || corner[1] >= count || corner[2] >= count) continue;
        if (kept != t) std::copy(corner, corner + 3, &mesh.indices[3 * kept]);
        ++kept;
    }
    if (kept != triangles) {
        KIV_HOST_LOG(5, kFunction, triangles - kept, " triangles index past the ", count, " vertices; dropped");
        mesh.indices.resize(3 * kept);
    }
}

// Called with a mesh to move from or with a kept mesh as an lvalue; the forwarding passes the
// latter on without moving from it, because further instances may need it.
template <typename MeshReference>
void Sff2ConsolidatedMesh::handOn(MeshReference&& mesh, const EffectDefinition* effect)
{
    // A mesh of our own (the current or a placed copy) is moved into a new consolidated mesh.
    if (m_target != nullptr) m_target->addMesh(std::forward<MeshReference>(mesh), effect, nullptr, nullptr, nullptr, m_group);
    // Wraps instead of overflowing on files with more than 2^31 meshes.
    if (!m_merge) m_group = static_cast<std::int32_t>(static_cast<std::uint32_t>(m_group) + 1u);
}

void Sff2ConsolidatedMesh::finishMesh(std::uint64_t id)
{
    dropInconsistentArrays(m_mesh);
    transformMesh(m_mesh, rootMatrix());
    const EffectDefinition* effect = m_effectSet != nullptr ? m_effectSet->RegisterEffect(currentEffect()) : nullptr;
    if (m_inDefinitions) {
        // A repeated id replaces the earlier mesh and its effect for the instances that follow.
        KeptMesh& kept = m_kept[static_cast<std::int64_t>(id)];
        // The kept copy already contains the matrices around its definition; an instance's matrix
        // is applied on top of them.
        kept.mesh = std::make_shared<TriangleMesh>(m_mesh);
        kept.effect = effect;
        return;
    }
    handOn(std::move(m_mesh), effect);
}

void Sff2ConsolidatedMesh::placeInstance()
{
    // The definition must have been closed before the instance ends. An instance without a
    // reference looks up -1.
    const auto found = m_kept.find(m_instanceId);
    if (found == m_kept.end()) {
        KIV_HOST_LOG(4, "kiv::Sff2ConsolidatedMesh::end_object", "Can't resolve reference if sff file");
        return;
    }
    const Matrix matrix = rootMatrix();
    if (matrix == kIdentity) {
        handOn(*found->second.mesh, found->second.effect);
        return;
    }
    // Transforming the kept mesh itself would pile the matrices of successive instances onto it.
    TriangleMesh placed = *found->second.mesh;
    transformMesh(placed, matrix);
    handOn(std::move(placed), found->second.effect);
}

} // namespace kiv
