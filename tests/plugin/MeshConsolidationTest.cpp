/*
 * Checks how MeshConsolidation gathers triangle meshes under a key of effect, group and format and
 * appends those with equal keys into one mesh. The tests pass small strips to addMesh, with or
 * without an offset, id or colour, and then walk the container to compare keys, vertices and
 * renumbered indices. An id or colour passed along counts towards the format, so it also decides
 * which meshes end up together. Other tests cover the format helpers, the vertex limit and moved
 * against copied input.
 */
#include "visapi/MeshConsolidation.h"

#include "Quv_Platform/Log.h"
#include "Quv_VisAPI/EffectDefinition.h"
#include "Quv_VisAPI/TriangleMesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using kiv::EffectDefinition;
using kiv::MeshFormat;
using kiv::TriangleMesh;
using Consolidation = kiv::MeshConsolidation<TriangleMesh>;

// A mesh of `vertices` vertices along x starting at `first`, with one triangle per three vertices.
TriangleMesh Strip(int vertices, double first = 0.0, bool normals = false)
{
    TriangleMesh mesh;
    for (int i = 0; i < vertices; ++i) {
        mesh.positions.emplace_back(first + i, 0.0, 0.0);
        if (normals) mesh.normals.emplace_back(0.0f, 0.0f, 1.0f);
    }
    // Triangles share no vertices, and a remainder of one or two vertices gets none: five vertices
    // give just 0 1 2.
    for (int i = 0; i + 2 < vertices; i += 3) mesh.indices.insert(mesh.indices.end(), {std::uint32_t(i), std::uint32_t(i + 1), std::uint32_t(i + 2)});
    return mesh;
}

// Lays the channels out in memory as r, g, b, a. The integer value thus depends on the byte order
// of the machine, while the bytes do not; memcpy makes the conversion without breaking the
// aliasing rules.
std::uint32_t Rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
{
    const std::uint8_t bytes[4] = {r, g, b, a};
    std::uint32_t value;
    std::memcpy(&value, bytes, 4);
    return value;
}

// Lists the meshes in walking order. The pointers are borrowed: the consolidation owns the meshes
// and has to outlive the list.
std::vector<const TriangleMesh*> Meshes(const Consolidation& consolidation)
{
    std::vector<const TriangleMesh*> meshes;
    for (const auto& [key, mesh] : consolidation) meshes.push_back(mesh.get());
    return meshes;
}

class MeshConsolidationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The log is static, so records left by an earlier test have to go before a test can
        // expect it to be empty.
        kiv::Log::clear();
        kiv::Log::setThreshold(0);
    }
    void TearDown() override { kiv::Log::clear(); }
    Consolidation consolidation;
};

TEST_F(MeshConsolidationTest, SameKeyAppendsWithShiftedIndices)
{
    const TriangleMesh a = Strip(3);
    const TriangleMesh b = Strip(6, 10.0);
    consolidation.addMesh(a, nullptr, nullptr, nullptr, nullptr, 0);
    consolidation.addMesh(b, nullptr, nullptr, nullptr, nullptr, 0);
    ASSERT_EQ(consolidation.size(), 1u);
    const TriangleMesh& merged = *consolidation.begin()->second;
    ASSERT_EQ(merged.positions.size(), 9u);
    EXPECT_EQ(merged.positions[3], (TriangleMesh::Position{10.0, 0.0, 0.0}));
    // The second strip starts at vertex 3, so its indices 0 to 5 are stored as 3 to 8.
    EXPECT_EQ(merged.indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_TRUE(kiv::Log::records().empty());
}

TEST_F(MeshConsolidationTest, KeysOrderByEffectThenGroupThenFormat)
{
    EffectDefinition red;
    red.name = L"red";
    EffectDefinition blue;
    blue.name = L"blue";
    EffectDefinition blueAgain = blue;  // equivalent, another object
    const TriangleMesh plain = Strip(3);
    const TriangleMesh withNormals = Strip(3, 0.0, true);

    consolidation.addMesh(withNormals, &red, nullptr, nullptr, nullptr, 0);
    consolidation.addMesh(plain, &red, nullptr, nullptr, nullptr, 0);
    consolidation.addMesh(plain, &blue, nullptr, nullptr, nullptr, 1);
    consolidation.addMesh(plain, &blueAgain, nullptr, nullptr, nullptr, 1);
    consolidation.addMesh(plain, &blue, nullptr, nullptr, nullptr, 0);
    // Added last and with the highest group, yet expected first: the effect outranks the group.
    consolidation.addMesh(plain, nullptr, nullptr, nullptr, nullptr, 7);

    std::vector<Consolidation::Key> keys;
    std::vector<std::size_t> counts;
    for (const auto& [key, mesh] : consolidation) {
        keys.push_back(key);
        counts.push_back(mesh->positions.size());
    }
    // Six meshes give five keys, because blue and blueAgain are compared by content and share
    // group 1. Their 3 + 3 vertices are the 6 counted below.
    ASSERT_EQ(keys.size(), 5u);
    EXPECT_EQ(keys[0].effect, nullptr);   // null first
    EXPECT_EQ(keys[1].effect, &blue);     // "blue" < "red"; group 0 before group 1
    EXPECT_EQ(keys[1].group, 0);
    EXPECT_EQ(keys[2].effect, &blue);     // the first pointer stays for the equivalent effect
    EXPECT_EQ(keys[2].group, 1);
    EXPECT_EQ(counts[2], 6u);
    EXPECT_EQ(keys[3].effect, &red);
    EXPECT_EQ(keys[4].effect, &red);
    // With effect and group equal, the format decides, and the one without normals comes first
    // although it was added second.
    EXPECT_TRUE(keys[3].format < keys[4].format);
    EXPECT_FALSE(keys[3].format.hasNormals());
    EXPECT_TRUE(keys[4].format.hasNormals());
}

TEST_F(MeshConsolidationTest, ColourFillsOrModulatesOnlyTheNewVertices)
{
    const std::uint32_t given = Rgba(128, 128, 255, 255);
    TriangleMesh coloured = Strip(3);
    coloured.colors.assign(3, Rgba(255, 128, 128, 0));
    // Without colours: filled; a second mesh with colours: its own modulated, the first kept.
    consolidation.addMesh(Strip(3), nullptr, nullptr, nullptr, &given, 0);
    consolidation.addMesh(coloured, nullptr, nullptr, nullptr, &given, 0);
    // The colour given makes the plain strip count as coloured, so both meshes have the same
    // format and merge.
    ASSERT_EQ(consolidation.size(), 1u);
    const TriangleMesh& merged = *consolidation.begin()->second;
    ASSERT_EQ(merged.colors.size(), 6u);
    EXPECT_EQ(merged.colors[0], given);
    EXPECT_EQ(merged.colors[2], given);
    // Each channel is the product divided by 255 and rounded: 128 * 128 / 255 = 64.25 gives 64.
    // Alpha is treated the same way, so 0 stays 0. Vertices already merged must not be multiplied
    // a second time.
    EXPECT_EQ(merged.colors[3], Rgba(128, 64, 128, 0));  // 255*128 -> 128, 128*128 -> 64, 128*255 -> 128
    EXPECT_TRUE(consolidation.begin()->first.format.hasColors());

    // Given no colour (-1) leaves colours as they come.
    Consolidation none;
    // The pointer passed on is not null; it is the value behind it that says no colour is given.
    const std::uint32_t noColour = Consolidation::kNoColor;
    none.addMesh(coloured, nullptr, nullptr, nullptr, &noColour, 0);
    EXPECT_EQ(none.begin()->second->colors, coloured.colors);
}

TEST_F(MeshConsolidationTest, OffsetIdAndIgnoredMeshes)
{
    const double zero[3] = {0.0, -0.0, 0.0};
    const double offset[3] = {1.0, 2.0, 3.0};
    const double nan[3] = {std::nan(""), 5.0, 0.0};
    const std::uint32_t id = 42;
    consolidation.addMesh(Strip(3), nullptr, zero, nullptr, nullptr, 0);
    consolidation.addMesh(Strip(3), nullptr, offset, nullptr, nullptr, 0);
    consolidation.addMesh(Strip(3), nullptr, nan, nullptr, nullptr, 0);
    TriangleMesh onlyIndices;
    onlyIndices.indices = {0, 1, 2};
    consolidation.addMesh(onlyIndices, nullptr, nullptr, nullptr, nullptr, 0);  // ignored: no positions
    // The offset is no part of the key, so the three strips share one mesh, and the mesh holding
    // only indices leaves no trace.
    ASSERT_EQ(consolidation.size(), 1u);
    const TriangleMesh& merged = *consolidation.begin()->second;
    ASSERT_EQ(merged.positions.size(), 9u);
    EXPECT_EQ(merged.positions[1], (TriangleMesh::Position{1.0, 0.0, 0.0}));
    // Vertex 4 is the second vertex of the second strip: (1, 0, 0) plus (1, 2, 3).
    EXPECT_EQ(merged.positions[4], (TriangleMesh::Position{2.0, 2.0, 3.0}));
    EXPECT_EQ(merged.positions[7], (TriangleMesh::Position{1.0, 5.0, 0.0}));  // NaN counts as zero

    // An id fills the ids of the new vertices and joins the format.
    Consolidation withIds;
    withIds.addMesh(Strip(3), nullptr, nullptr, &id, nullptr, 0);
    TriangleMesh ownIds = Strip(3);
    ownIds.ids = {7, 8, 9};
    withIds.addMesh(ownIds, nullptr, nullptr, &id, nullptr, 0);
    ASSERT_EQ(withIds.size(), 1u);
    // Ids a mesh brings along win over the id given, unlike colours, which are combined with the
    // colour given.
    EXPECT_EQ(withIds.begin()->second->ids, (std::vector<std::uint32_t>{42, 42, 42, 7, 8, 9}));
}

TEST_F(MeshConsolidationTest, MovedMeshesGiveWhatCopiedMeshesGive)
{
    const std::uint32_t colour = Rgba(128, 255, 0, 255);
    const std::uint32_t id = 5;
    const double offset[3] = {0.5, 0.0, -1.0};
    TriangleMesh coloured = Strip(3, 0.0, true);
    coloured.colors.assign(3, Rgba(255, 255, 255, 128));
    coloured.texCoords[1].assign(3, TriangleMesh::TexCoord{0.25, 0.75});
    TriangleMesh withIds = Strip(6, 2.0);
    withIds.ids.assign(6, 9);
    // The reference member binds to the temporary strips in the list below. Brace initialisation
    // of an aggregate extends their life to that of the array; giving the struct a constructor
    // would leave the references dangling.
    const struct {
        const TriangleMesh& mesh;
        const double* offset;
        const std::uint32_t* id;
        const std::uint32_t* colour;
    } cases[] = {{Strip(3), nullptr, nullptr, nullptr}, {Strip(3), offset, nullptr, &colour},
                 {coloured, offset, nullptr, &colour}, {coloured, nullptr, &id, nullptr},
                 {withIds, nullptr, &id, nullptr}, {Strip(6), offset, &id, &colour}};
    for (const auto& c : cases) {
        Consolidation copied;
        Consolidation moved;
        // The first round meets no mesh under the key, the second appends to one that exists, so
        // moving is compared in both situations.
        for (int round = 0; round < 2; ++round) {
            copied.addMesh(c.mesh, nullptr, c.offset, c.id, c.colour, 0);
            // Moving may empty its source, and the case's mesh is needed again, so each round
            // gives away a fresh copy.
            TriangleMesh own = c.mesh;
            moved.addMesh(std::move(own), nullptr, c.offset, c.id, c.colour, 0);
        }
        ASSERT_EQ(moved.size(), 1u);
        ASSERT_EQ(copied.size(), 1u);
        const TriangleMesh& a = *copied.begin()->second;
        const TriangleMesh& b = *moved.begin()->second;
        EXPECT_EQ(a.positions, b.positions);
        EXPECT_EQ(a.normals, b.normals);
        EXPECT_EQ(a.colors, b.colors);
        EXPECT_EQ(a.texCoords[1], b.texCoords[1]);
        EXPECT_EQ(a.indices, b.indices);
        EXPECT_EQ(a.ids, b.ids);
        // Two results that had both lost their vertices would also be equal; the doubled count
        // rules that out.
        EXPECT_EQ(a.positions.size(), 2 * c.mesh.positions.size());
    }
}

TEST(MeshConsolidationSteps, CompatibleFormats)
{
    TriangleMesh withIds = Strip(3);
    withIds.ids = {1, 2, 3};
    TriangleMesh withColours = Strip(3);
    withColours.colors.assign(3, 0);
    const TriangleMesh plain = Strip(3);
    const TriangleMesh empty;
    // The target is compared with the source as it would be once the id and colour given have
    // filled its missing arrays. In the fifth row the colours match, but the id would bring ids
    // that the target does not have, so the answer is false.
    const struct {
        const TriangleMesh& target;
        const TriangleMesh& source;
        bool idGiven;
        bool colourGiven;
        bool compatible;
    } cases[] = {
        {plain, plain, false, false, true},
        {withIds, plain, false, false, false},
        {withIds, plain, true, false, true},         // the id given supplies the ids
        {withColours, plain, false, true, true},     // the colour given supplies the colours
        {withColours, plain, true, true, false},
        {plain, withIds, false, false, false},
        {empty, withIds, false, true, true},         // a mesh without arrays takes anything
        {withIds, empty, false, false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Consolidation::compatibleFormats(c.target, c.source, c.idGiven, c.colourGiven), c.compatible)
            << c.idGiven << c.colourGiven;
    }
}

TEST_F(MeshConsolidationTest, VertexLimitStartsAFurtherMeshWalkedAfterTheFull)
{
    consolidation.setVertexLimit(10);
    consolidation.addMesh(Strip(6), nullptr, nullptr, nullptr, nullptr, 0);
    consolidation.addMesh(Strip(3, 100.0), nullptr, nullptr, nullptr, nullptr, 1);
    consolidation.addMesh(Strip(3, 10.0), nullptr, nullptr, nullptr, nullptr, 0);  // 9: fits
    consolidation.addMesh(Strip(3, 20.0), nullptr, nullptr, nullptr, nullptr, 0);  // 12: a second mesh
    consolidation.addMesh(Strip(6, 30.0), nullptr, nullptr, nullptr, nullptr, 0);  // 9 in the second
    // Twelve vertices exceed the limit of 10 even alone. The mesh is neither split nor refused but
    // takes a mesh of its own.
    consolidation.addMesh(Strip(12, 40.0), nullptr, nullptr, nullptr, nullptr, 0); // alone: a third
    const std::vector<const TriangleMesh*> meshes = Meshes(consolidation);
    // Group 0 needs three meshes, with 9, 9 and 12 vertices, and group 1 needs one.
    ASSERT_EQ(meshes.size(), 4u);
    EXPECT_EQ(meshes[0]->positions.size(), 9u);
    EXPECT_EQ(meshes[1]->positions.size(), 9u);
    EXPECT_EQ(meshes[1]->positions[0][0], 20.0);
    // Indices are shifted by the vertices of the mesh being filled, not by all those under the
    // key: the second mesh starts again at 0, and the strip of six is moved up by 3.
    EXPECT_EQ(meshes[1]->indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(meshes[2]->positions.size(), 12u);
    EXPECT_EQ(meshes[3]->positions[0][0], 100.0);  // group 1 after every mesh of group 0
    // The default is 2^31 - 1, the largest signed 32-bit number.
    EXPECT_EQ(Consolidation::kDefaultVertexLimit, 2147483647u);
}

TEST(MeshFormatTest, SettersComparisonAndFormatOf)
{
    MeshFormat a;
    MeshFormat b;
    EXPECT_TRUE(a == b);
    a.hasNormals(true);
    EXPECT_FALSE(a == b);
    // Checked in both directions, since a map needs a strict order: exactly one of two different
    // formats may be the smaller.
    EXPECT_TRUE(b < a);
    EXPECT_FALSE(a < b);
    // Clearing the flag must restore equality, so a setter may leave nothing else behind in the
    // format.
    a.hasNormals(false);
    EXPECT_TRUE(a == b);
    b.hasTexCoords(7, true);
    b.hasTexCoords(8, true);  // no such set
    EXPECT_TRUE(b.hasTexCoords(7));
    // Set 7 is the last one. Setting number 8 is ignored, and asking for it answers false.
    EXPECT_FALSE(b.hasTexCoords(8));

    TriangleMesh mesh = Strip(3);
    mesh.colors.assign(3, 0);
    mesh.texCoords[5].assign(3, TriangleMesh::TexCoord{});
    // The format goes by which arrays are filled, not by their content: colours that are all 0 and
    // default texture coordinates still count.
    const MeshFormat format = Consolidation::meshFormatOf(mesh);
    EXPECT_TRUE(format.hasPositions());
    EXPECT_TRUE(format.hasIndices());
    EXPECT_TRUE(format.hasColors());
    EXPECT_TRUE(format.hasTexCoords(5));
    EXPECT_FALSE(format.hasNormals());
    EXPECT_FALSE(format.hasIDs());
    EXPECT_FALSE(format.hasTexCoords(0));
}

} // namespace
