// kiv::Sff2ConsolidatedMesh: the SFF receiver that turns one file's records into host triangle
// meshes. Groups and nodes scope material state and transforms, materials and textures set the
// current effect, definitions keep meshes by id and instances place them again. Every finished
// mesh is checked (per-vertex arrays of the wrong length and triangles indexing past the vertices
// are dropped and logged), moved into the file's root space, its effect registered with the effect
// set, and handed to the consolidation. Misplaced records are logged (level 5) and ignored; the
// read goes on. The caller owns the consolidation and the effect set and reads them after the read.
#pragma once

#include "sff/sff_reader.h"
#include "visapi/MeshConsolidation.h"

#include "Quv_VisAPI/EffectDefinition.h"
#include "Quv_VisAPI/TriangleMesh.h"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kiv {

class EffectSet;

class Sff2ConsolidatedMesh : public sff_read_callback {
public:
    using Consolidation = MeshConsolidation<TriangleMesh>;
    // Row-major with row vectors: rows 0-2 carry the axes, row 3 the translation.
    using Matrix = std::array<double, 16>;

    // `target` and `effects` are not owned and may be null (nothing is then handed on or
    // registered); relative texture paths are resolved against `baseFolder`; with `merge` set every
    // mesh goes to consolidation group 0, otherwise each to a group of its own.
    Sff2ConsolidatedMesh(Consolidation* target, EffectSet* effects, std::wstring baseFolder, bool merge);

    void begin_group(std::uint64_t value) override;
    void begin_definitions(std::uint64_t value) override;
    void begin_node(std::uint64_t value) override;
    void begin_mesh(std::uint64_t value) override;
    void begin_material(std::uint64_t value) override;
    void begin_instance(std::uint64_t value) override;
    void begin_texture(std::uint8_t value) override;
    void begin_other(std::uint64_t value) override;
    void begin_100(std::uint64_t value) override;
    void begin_120(std::uint64_t value) override;
    void end_object() override;

    void vertices_3f(const float* points, std::uint32_t count) override;
    void normals_3f(const float* normals, std::uint32_t count) override;
    void texcoords_2f(const float* pairs, std::uint32_t count, std::uint32_t set) override;
    void colors_4ub(const std::uint8_t* colors, std::uint32_t count) override;
    void faces(const std::uint32_t* indices, std::uint32_t count) override;
    void diffuse_color(const float* rgba) override;
    void ambient_color(const float* rgba) override;
    void specular_color(const float* rgba) override;
    void emissive_color(const float* rgba) override;
    void shininess(float value) override;
    void effect_ref(const char* text) override;
    void texture_ref(const char* text) override;
    void texture_addressModeU(std::uint32_t value) override;
    void texture_addressModeV(std::uint32_t value) override;
    void instance_ref(std::uint64_t value) override;
    void matrix_4x4f(const float* rows) override;
    void matrix_4x4d(const double* rows) override;

private:
    enum BlockKind : std::int32_t {
        kGroup = 64,
        kDefinitions = 65,
        kNode = 66,
        kMesh = 67,
        kMaterial = 68,
        kInstance = 69,
        kTexture = 70,
        kOther = 127,
    };
    struct Block {
        std::int32_t kind;
        std::uint64_t value;
    };
    struct KeptMesh {
        std::shared_ptr<TriangleMesh> mesh;
        const EffectDefinition* effect = nullptr;
    };

    bool inside(BlockKind kind) const { return !m_blocks.empty() && m_blocks.back().kind == kind; }
    EffectDefinition& currentEffect() { return m_effects.back(); }
    EffectDefinition::TextureDef* lastTexture(const char* function);
    // Sets one of the current effect's colours inside a material, logs the misplaced text elsewhere.
    void setColor(EffectDefinition::Color EffectDefinition::*color, const float* rgba, const char* function,
                  const char* misplaced);
    void pushMatrix();
    void popMatrix();
    Matrix rootMatrix() const;
    void finishMesh(std::uint64_t id);
    void placeInstance();
    template <typename MeshReference>
    void handOn(MeshReference&& mesh, const EffectDefinition* effect);
    void dropInconsistentArrays(TriangleMesh& mesh);

    std::deque<EffectDefinition> m_effects;
    TriangleMesh m_mesh;
    Consolidation* m_target;
    EffectSet* m_effectSet;
    std::deque<Block> m_blocks;
    std::wstring m_baseFolder;
    bool m_inDefinitions = false;
    std::int64_t m_instanceId = -1;
    std::vector<Matrix> m_matrices;
    // m_products[k] = m_matrices[k] x ... x m_matrices[0]: the stack's part of the root matrix,
    // kept per level so that deep nesting costs no more per mesh than shallow nesting.
    std::vector<Matrix> m_products;
    Matrix m_current;
    std::map<std::int64_t, KeptMesh> m_kept;
    bool m_merge;
    std::int32_t m_group = 0;
};

} // namespace kiv
