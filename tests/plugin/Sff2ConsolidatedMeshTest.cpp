/*
 * Feeds sff files built in memory to the reader and checks the meshes and effects that come out. A
 * test composes blocks and records with SffBytes; the fixture's Read runs them through sff_reader
 * into a kiv::Sff2ConsolidatedMesh, which fills the fixture's consolidation and effects. Entries
 * then copies out the keyed meshes, and Messages the log texts. Both containers keep their content
 * from one Read to the next, so a test that reads twice empties the consolidation in between. The
 * log is shared by the whole process and is therefore reset around each test.
 */
#include "SffTestBytes.h"

#include "Quv_Platform/Log.h"
#include "Quv_TileCache/EffectSet.h"
#include "sff/Sff2ConsolidatedMesh.h"
#include "sff/sff_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace {

using kiv::EffectDefinition;
using kiv::TriangleMesh;
using sfftest::Bytes;
using sfftest::MemoryInput;
using sfftest::SffBytes;
using Consolidation = kiv::MeshConsolidation<TriangleMesh>;
using Position = TriangleMesh::Position;
using Normal = TriangleMesh::Normal;

// The values are the channels of the tag 0 records that begin a block, so 67 reaches the receiver
// as begin_mesh. Changing one would send a test's blocks to another operation.
enum Kind : std::uint32_t { kGroup = 64, kDefinitions = 65, kNode = 66, kMesh = 67, kMaterial = 68, kInstance = 69, kTexture = 70 };

// Points are row vectors, so the offsets stand in the last row, elements 12 to 14, and the last
// column belongs to W. Laid out for column vectors, the same offsets would alter W instead of
// moving the point.
std::vector<double> Translation(double x, double y, double z)
{
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}

// Unequal factors tell normals from positions: under Scale(2, 1, 1) a position's x doubles, while
// a normal's x is halved before the normal is brought back to unit length.
std::vector<double> Scale(double x, double y, double z)
{
    return {x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1};
}

// A mesh block: three vertices at x0, x0 + 1, x0 + 2 with normals (0, 0, 1) and one triangle.
SffBytes& Triangle(SffBytes& bytes, std::uint64_t id = 1, float x0 = 0.0f, const std::vector<double>* matrix = nullptr)
{
    bytes.begin(kMesh, id);
    // Inside the mesh block the matrix applies to this mesh alone. A null pointer leaves the
    // record out, and the mesh gets just the matrices of the blocks around it.
    if (matrix) bytes.matrix(*matrix);
    // The mesh is closed here, so an end() chained to the call, as in Triangle(body).end(), closes
    // the block around the mesh.
    return bytes.vertices({x0, 0, 0, x0 + 1, 0, 0, x0 + 2, 1, 0}).normals({0, 0, 1, 0, 0, 1, 0, 0, 1}).faces({0, 1, 2}).end();
}

// Holds a copy of the mesh, so a list taken earlier survives a reset of the consolidation. The
// key's effect is still a pointer into the effect set and is valid just as long as that set's
// element.
struct Entry {
    Consolidation::Key key;
    TriangleMesh mesh;
};

// GoogleTest builds a new fixture object for each test, so both containers start empty; the log is
// what tests could pass on to each other.
class Sff2ConsolidatedMeshTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kiv::Log::clear();
        // MisplacedRecordsAreLoggedAndIgnored leaves the threshold at 6, and TearDown clears only
        // the records. Without this line a later test in the same process would miss its level 4
        // and 5 messages.
        kiv::Log::setThreshold(0);
    }
    void TearDown() override { kiv::Log::clear(); }

    // The receiver lives for this one call, so no open block or matrix carries over to the next
    // Read. What remains is what it put into the two members.
    bool Read(const Bytes& file, bool merge = false, std::wstring base = L"/models/city")
    {
        kiv::Sff2ConsolidatedMesh receiver(&consolidation, &effects, std::move(base), merge);
        MemoryInput source(file);
        sff_reader reader;
        // True means that the reader got through the file. Records that the receiver refuses are
        // logged and leave the result true, so tests of such records check Messages as well.
        return reader.read(&source, &receiver);
    }
    bool Read(const SffBytes& body, bool merge = false) { return Read(body.sff0(), merge); }

    // The order is the consolidation's own. Tests with a single effect index the list by group
    // number; where effects differ, the effect takes part in the order and key.group is the surer
    // guide.
    std::vector<Entry> Entries() const
    {
        std::vector<Entry> entries;
        for (const auto& [key, mesh] : consolidation) entries.push_back({key, *mesh});
        return entries;
    }
    // Level 0 stands for every level. Another value must match exactly, so Messages(5) leaves out
    // the level 4 texts. The log's order is kept, and tests compare it.
    static std::vector<std::wstring> Messages(int level = 0)
    {
        std::vector<std::wstring> texts;
        for (const auto& record : kiv::Log::records())
            if (level == 0 || record.level == level) texts.push_back(record.text);
        return texts;
    }

    Consolidation consolidation;
    // Keys point to the elements of this set, so it is not emptied between two Reads, and its size
    // covers all effects that the test has registered in it so far.
    kiv::EffectSet effects;
};

TEST_F(Sff2ConsolidatedMeshTest, MaterialInAGroupGivesOneMeshAndItsEffect)
{
    SffBytes body;
    body.begin(kGroup, 99).begin(kMaterial, 1).color(1, 1.0f, 0.5f, 0.0f, 1.0f).end();
    Triangle(body).end();
    ASSERT_TRUE(Read(body));
    const std::vector<Entry> entries = Entries();
    ASSERT_EQ(entries.size(), 1u);
    // Placed meshes are numbered from 0; the group block's own id, 99, does not show up in the
    // key.
    EXPECT_EQ(entries[0].key.group, 0);
    EXPECT_EQ(entries[0].mesh.positions, (std::vector<Position>{{0, 0, 0}, {1, 0, 0}, {2, 1, 0}}));
    EXPECT_EQ(entries[0].mesh.indices, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_TRUE(entries[0].mesh.ids.empty());
    ASSERT_NE(entries[0].key.effect, nullptr);
    // 0.5 * 255 is 127.5, and the fraction is cut off, not rounded.
    EXPECT_EQ(entries[0].key.effect->diffuse, (EffectDefinition::Color{255, 127, 0, 255}));
    EXPECT_EQ(effects.size(), 1u);
    // The addresses must agree: the key refers to the element held by the set, not to an equal
    // copy.
    EXPECT_EQ(&*effects.begin(), entries[0].key.effect);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(Sff2ConsolidatedMeshTest, TransformsFollowTheBlocksFromTheInsideOut)
{
    // Group translation (10, 0, 0): positions move, normals stay.
    SffBytes moved;
    moved.begin(kGroup).matrix(Translation(10, 0, 0));
    Triangle(moved).end();
    ASSERT_TRUE(Read(moved));
    std::vector<Entry> entries = Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].mesh.positions, (std::vector<Position>{{10, 0, 0}, {11, 0, 0}, {12, 1, 0}}));
    // A direction has no place in space, so the offset must not enter: with it, the normal (0, 0,
    // 1) would tilt towards x.
    EXPECT_EQ(entries[0].mesh.normals, (std::vector<Normal>(3, Normal{0, 0, 1})));

    // The mesh's own scale first, then the node's translation, then the file-level matrix.
    consolidation = Consolidation();
    const std::vector<double> scale = Scale(2, 1, 1);
    SffBytes nested;
    // With no block open yet, the first matrix counts for the whole file.
    nested.matrix(Translation(0, 0, 100)).begin(kNode, 5).matrix(Translation(1, 0, 0));
    Triangle(nested, 1, 1.0f, &scale).end();
    Triangle(nested, 2, 0.0f).end();  // after the node: the file-level matrix only (identity inside)
    ASSERT_TRUE(Read(nested));
    entries = Entries();
    ASSERT_EQ(entries.size(), 2u);
    // First vertex: (1, 0, 0) scaled is (2, 0, 0), moved by the node (3, 0, 0), then by the file
    // (3, 0, 100). With the node's matrix before the scale, x would be (1 + 1) * 2 = 4.
    EXPECT_EQ(entries[0].mesh.positions, (std::vector<Position>{{3, 0, 100}, {5, 0, 100}, {7, 1, 100}}));
    // The node's end has to take its matrix back; still in force, it would make x 1 here.
    EXPECT_EQ(entries[1].mesh.positions[0], (Position{0, 0, 100}));
}

// Under Scale(2, 1, 1) a normal of (1, 1, 0) treated as a position would become (2, 1, 0) and no
// longer stand at a right angle to the stretched surface. Hence the inverse transpose, followed by
// scaling to unit length.
TEST_F(Sff2ConsolidatedMeshTest, NormalsFollowTheInverseTranspose)
{
    SffBytes body;
    body.begin(kGroup).matrix(Scale(2, 1, 1)).begin(kMesh, 1);
    const float r = 1.0f / std::sqrt(2.0f);
    body.vertices({0, 0, 0, 1, 0, 0, 0, 1, 0}).normals({r, r, 0, 1, 0, 0, 0, 0, 0}).faces({0, 1, 2}).end().end();
    ASSERT_TRUE(Read(body));
    const std::vector<Entry> entries = Entries();
    ASSERT_EQ(entries.size(), 1u);
    const std::vector<Normal>& normals = entries[0].mesh.normals;
    // (1, 1, 0) through diag(1/2, 1, 1) is (0.5, 1, 0), then unit length.
    EXPECT_NEAR(normals[0][0], 0.5 / std::sqrt(1.25), 1e-6);
    EXPECT_NEAR(normals[0][1], 1.0 / std::sqrt(1.25), 1e-6);
    // (1, 0, 0) shrinks to (0.5, 0, 0) and is then made unit length again.
    EXPECT_EQ(normals[1], (Normal{1, 0, 0}));
    // Dividing this one by its length of 0 would give NaN.
    EXPECT_EQ(normals[2], (Normal{0, 0, 0}));  // a zero normal stays zero
    EXPECT_EQ(entries[0].mesh.positions[1], (Position{2, 0, 0}));
}

TEST_F(Sff2ConsolidatedMeshTest, SingularAndProjectiveMatricesMakeNoNaN)
{
    // Flattened onto z = 0 with a zero W column: the cofactors take the normals, W = 0 is not divided.
    SffBytes body;
    // The vertex (1, 2, 3, 1) gives x = 1, y = 2, z = 3 * 0 + 5 = 5 and W = 0. The linear part
    // diag(1, 1, 0) has determinant 0, so there is no inverse for the normals.
    body.begin(kGroup).matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0}).begin(kMesh, 1);
    body.vertices({1, 2, 3, 4, 5, 6, 7, 8, 9}).normals({0, 0, 1, 1, 0, 0, 0, 1, 1}).faces({0, 1, 2}).end().end();
    ASSERT_TRUE(Read(body));
    const std::vector<Entry> entries = Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].mesh.positions[0], (Position{1, 2, 5}));
    EXPECT_EQ(entries[0].mesh.normals[0], (Normal{0, 0, 1}));  // cofactors of diag(1, 1, 0): diag(0, 0, 1)
    // (1, 0, 0) through diag(0, 0, 1) leaves a zero vector, which has no length to divide by and
    // is kept as it is.
    EXPECT_EQ(entries[0].mesh.normals[1], (Normal{0, 0, 0}));
    EXPECT_EQ(entries[0].mesh.normals[2], (Normal{0, 0, 1}));
    for (const Normal& n : entries[0].mesh.normals) EXPECT_FALSE(std::isnan(n[0]) || std::isnan(n[1]) || std::isnan(n[2]));
}

// Without the flag each placed mesh gets a group number of its own. With it, two meshes of one
// effect share group 0 and are joined into one TriangleMesh.
TEST_F(Sff2ConsolidatedMeshTest, GroupNumbersAndTheMergeFlag)
{
    SffBytes body;
    Triangle(body, 1);
    Triangle(body, 2, 5.0f);
    ASSERT_TRUE(Read(body));
    std::vector<Entry> entries = Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].key.group, 0);
    EXPECT_EQ(entries[1].key.group, 1);
    // Neither mesh has a material. Both keys hold the same pointer, which also lets the merge
    // below put the two into one entry.
    EXPECT_EQ(entries[0].key.effect, entries[1].key.effect);  // one registered default effect

    consolidation = Consolidation();
    ASSERT_TRUE(Read(body, true));
    entries = Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].key.group, 0);
    // The second mesh's indices 0, 1, 2 are shifted by the three vertices already there and become
    // 3, 4, 5.
    EXPECT_EQ(entries[0].mesh.indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
}

// A mesh inside a definitions block is stored under its id and yields no entry of its own. Each
// instance that names a stored id adds one, so the two good instances below account for both
// entries.
TEST_F(Sff2ConsolidatedMeshTest, DefinitionsAreKeptAndPlacedByInstances)
{
    SffBytes body;
    body.begin(kDefinitions);
    Triangle(body, 5, 100.0f);  // replaced below: the second definition of 5 is kept
    // The blue material stands between the two definitions of 5, so the colour tells which one was
    // kept. The instances lie outside the definitions block and still get it: the effect belongs
    // to the stored mesh.
    body.begin(kMaterial).color(1, 0, 0, 1, 1).end();
    Triangle(body, 5, 0.0f);
    body.end();
    // The matrix follows the reference here, so the mesh cannot be placed correctly before the
    // instance block ends. The failures below are logged from end_object accordingly.
    body.begin(kInstance, 1).uintRecord(7, 5).matrix(Translation(10, 0, 0)).end();
    body.begin(kInstance, 2).uintRecord(7, 5).matrix(Translation(0, 20, 0)).end();
    // No mesh has the id 6. The instance is skipped, and the read goes on and stays true.
    body.begin(kInstance, 3).uintRecord(7, 6).end();
    body.begin(kInstance, 4).end();  // no reference at all
    ASSERT_TRUE(Read(body));
    const std::vector<Entry> entries = Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].key.group, 0);
    EXPECT_EQ(entries[1].key.group, 1);
    EXPECT_EQ(entries[0].mesh.positions, (std::vector<Position>{{10, 0, 0}, {11, 0, 0}, {12, 1, 0}}));
    EXPECT_EQ(entries[1].mesh.positions, (std::vector<Position>{{0, 20, 0}, {1, 20, 0}, {2, 21, 0}}));
    EXPECT_EQ(entries[0].key.effect->diffuse, (EffectDefinition::Color{0, 0, 255, 255}));
    // Unresolved references are level 4, misplaced records level 5. An unknown id and a missing
    // reference give the same text.
    EXPECT_EQ(Messages(4), (std::vector<std::wstring>{L"Can't resolve reference if sff file",
                                                       L"Can't resolve reference if sff file"}));
    const auto records = kiv::Log::records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].function, "kiv::Sff2ConsolidatedMesh::end_object");
}

// The receiver's operations are called directly here, without a reader, so that each can be tried
// alone, once with nothing open and once inside a group.
TEST_F(Sff2ConsolidatedMeshTest, MisplacedRecordsAreLoggedAndIgnored)
{
    const float four[4] = {1, 1, 1, 1};
    const float xyz[3] = {1, 2, 3};
    const std::uint32_t indices[3] = {0, 0, 0};
    const std::uint8_t rgba[4] = {1, 2, 3, 4};
    using Receiver = kiv::Sff2ConsolidatedMesh;
    const struct {
        // Lambdas without captures convert to this one pointer type, hence the full parameter list
        // even where a case uses none of it.
        void (*call)(Receiver&, const float*, const float*, const std::uint32_t*, const std::uint8_t*);
        const char* function;
        const wchar_t* text;
    } cases[] = {
        {[](Receiver& r, const float*, const float* p, const std::uint32_t*, const std::uint8_t*) { r.vertices_3f(p, 1); },
         "vertices_3f", L"vertices_3f must be inside of a mesh"},
        {[](Receiver& r, const float*, const float* p, const std::uint32_t*, const std::uint8_t*) { r.normals_3f(p, 1); },
         "normals_3f", L"normals_3f must be inside of a mesh"},
        {[](Receiver& r, const float*, const float* p, const std::uint32_t*, const std::uint8_t*) { r.texcoords_2f(p, 1, 0); },
         "texcoords_2f", L"texcoords_2f must be inside of a mesh"},
        {[](Receiver& r, const float*, const float*, const std::uint32_t*, const std::uint8_t* c) { r.colors_4ub(c, 1); },
         "colors_4ub", L"colors_4ub must be inside of a mesh"},
        {[](Receiver& r, const float*, const float*, const std::uint32_t* i, const std::uint8_t*) { r.faces(i, 3); },
         "faces", L"faces must be inside of a mesh"},
        {[](Receiver& r, const float* f, const float*, const std::uint32_t*, const std::uint8_t*) { r.diffuse_color(f); },
         "diffuse_color", L"diffuse_color is only allowed in material"},
        {[](Receiver& r, const float* f, const float*, const std::uint32_t*, const std::uint8_t*) { r.ambient_color(f); },
         "ambient_color", L"ambient_color is only allowed in material"},
        {[](Receiver& r, const float* f, const float*, const std::uint32_t*, const std::uint8_t*) { r.specular_color(f); },
         "specular_color", L"specular_color is only allowed in material"},
        {[](Receiver& r, const float* f, const float*, const std::uint32_t*, const std::uint8_t*) { r.emissive_color(f); },
         "emissive_color", L"emissive_color is only allowed in material"},
        {[](Receiver& r, const float*, const float*, const std::uint32_t*, const std::uint8_t*) { r.shininess(2); },
         "shininess", L"shininess is only allowed in material"},
        {[](Receiver& r, const float*, const float*, const std::uint32_t*, const std::uint8_t*) { r.effect_ref("e"); },
         "effect_ref", L"effect_ref is only allowed inside of a material"},
        {[](Receiver& r, const float*, const float*, const std::uint32_t*, const std::uint8_t*) { r.texture_ref("t"); },
         "texture_ref", L"texture_ref must be inside of a texture"},
        {[](Receiver& r, const float*, const float*, const std::uint32_t*, const std::uint8_t*) { r.texture_addressModeU(1); },
         "texture_addressModeU", L"texture_addressModeU is only allowed inside of a texture"},
        {[](Receiver& r, const float*, const float*, const std::uint32_t*, const std::uint8_t*) { r.texture_addressModeV(1); },
         "texture_addressModeV", L"texture_addressModeV is only allowed inside of a texture"},
        {[](Receiver& r, const float*, const float*, const std::uint32_t*, const std::uint8_t*) { r.begin_texture(0); },
         "begin_texture", L"texture is only allowed inside of a material"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        // At file level, and inside a block of another kind (a group).
        for (const bool inGroup : {false, true}) {
            kiv::Log::clear();
            Consolidation target;
            kiv::EffectSet set;
            Receiver receiver(&target, &set, L"/base", false);
            // The group stays open during the call: a block is open, but not one that takes the
            // record.
            if (inGroup) receiver.begin_group(0);
            c.call(receiver, four, xyz, indices, rgba);
            const auto records = kiv::Log::records();
            // Exactly one record: a refused call must not log twice, and begin_group adds nothing.
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].level, 5);
            EXPECT_EQ(records[0].text, c.text);
            EXPECT_EQ(records[0].function, std::string("kiv::Sff2ConsolidatedMesh::") + c.function);
        }
    }
    // Below the log's threshold nothing is composed or kept.
    kiv::Log::clear();
    // Misplaced records carry level 5, one below this threshold, so the faces call that logged in
    // the table above now leaves no trace.
    kiv::Log::setThreshold(6);
    Consolidation target;
    Receiver quiet(&target, nullptr, L"/base", false);
    quiet.faces(indices, 3);
    EXPECT_TRUE(kiv::Log::records().empty());
}

TEST_F(Sff2ConsolidatedMeshTest, TexCoordSetsAndFaceCounts)
{
    SffBytes body;
    body.begin(kMesh, 1).vertices({0, 0, 0, 1, 0, 0, 0, 1, 0});
    // Sets count from 0, so 7 is the last of the eight and 8 the first one over. 0xFFFFFFFF checks
    // that the largest number is refused too and does not wrap round to a valid index.
    body.texcoords(7, {0, 0, 1, 0, 0, 1}).texcoords(8, {0, 0, 1, 0, 0, 1}).texcoords(0xFFFFFFFFu, {0, 0, 1, 0, 0, 1});
    // Four indices do not divide into triangles, and the whole record is dropped, its complete
    // first triangle included. The next faces record still counts.
    body.faces({0, 1, 2, 0}).faces({2, 1, 0}).end();
    ASSERT_TRUE(Read(body));
    const std::vector<Entry> entries = Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].mesh.texCoords[7].size(), 3u);
    EXPECT_EQ(entries[0].mesh.texCoords[7][2], (TriangleMesh::TexCoord{0, 1}));
    EXPECT_EQ(entries[0].mesh.indices, (std::vector<std::uint32_t>{2, 1, 0}));
    const std::wstring many = L"only 8 tex-coord arrays supported yet. SFF contains more. Ignoring the rest...";
    EXPECT_EQ(Messages(5), (std::vector<std::wstring>{many, many, L"faces: num_inds is no multiplier of three"}));
}

TEST_F(Sff2ConsolidatedMeshTest, TexturesAndTheirPaths)
{
    // Starting from the temporary folder makes the base absolute on the platform that runs the
    // test.
    const std::filesystem::path base = std::filesystem::temp_directory_path() / "sff-base";
    SffBytes body;
    body.begin(kGroup).matrix(Translation(0, 0, 7));
    // A texture block outside a material: logged, its records logged, its end closes only it.
    body.begin(kTexture).text(32, "lost.png").uintRecord(26, 1).uintRecord(27, 1).end();
    // Text record 34 becomes the effect's name; its UTF-8 bytes C3 A4 are the one character
    // U+00E4.
    body.begin(kMaterial).text(34, "Stone \xC3\xA4").floatRecord(1, 5, {12.5f});
    // Three kinds of path follow: one relative to the base, an absolute one that is kept as it is,
    // and one whose backslash is read as a folder separator.
    body.begin(kTexture, 3).text(32, "tex/a.png").uintRecord(26, 2).uintRecord(27, 3).end();
    body.begin(kTexture).text(32, "/abs/b.png").end();
    body.begin(kTexture).text(32, "sub\\c.png").end();
    body.end();  // material
    Triangle(body);
    body.end();  // group
    ASSERT_TRUE(Read(body.sff0(), false, base.wstring()));
    const std::vector<Entry> entries = Entries();
    ASSERT_EQ(entries.size(), 1u);
    // Had the stray texture's end closed the group as well, its matrix would be gone and z would
    // be 0.
    EXPECT_EQ(entries[0].mesh.positions[0], (Position{0, 0, 7}));  // the group stayed open
    const EffectDefinition& effect = *entries[0].key.effect;
    EXPECT_EQ(effect.name, L"Stone \u00E4");
    EXPECT_EQ(effect.shininess, 12.5f);
    ASSERT_EQ(effect.textures.size(), 3u);
    EXPECT_EQ(effect.textures[0].path, (base / "tex/a.png").wstring());
    EXPECT_EQ(effect.textures[0].addressModeU, 2u);
    EXPECT_EQ(effect.textures[0].addressModeV, 3u);
    EXPECT_EQ(effect.textures[1].path, L"/abs/b.png");
    EXPECT_EQ(effect.textures[2].path, (base / "sub/c.png").wstring());
    EXPECT_EQ(Messages(5), (std::vector<std::wstring>{L"texture is only allowed inside of a material",
                                                       L"texture_ref must be inside of a texture",
                                                       L"texture_addressModeU is only allowed inside of a texture",
                                                       L"texture_addressModeV is only allowed inside of a texture"}));

    // A relative base folder is made absolute against the current folder; dots fold away.
    consolidation = Consolidation();
    SffBytes relative;
    // "./x/../a.png" folds to a.png, which lands in models under the current folder.
    relative.begin(kMaterial).begin(kTexture).text(32, "./x/../a.png").end().end();
    Triangle(relative);
    ASSERT_TRUE(Read(relative.sff0(), false, L"models"));
    EXPECT_EQ(Entries()[0].key.effect->textures[0].path, (std::filesystem::current_path() / "models/a.png").wstring());
}

TEST_F(Sff2ConsolidatedMeshTest, MaterialInAGroupIsScopedToIt)
{
    SffBytes body;
    body.begin(kMaterial).color(1, 1, 0, 0, 1).end();
    body.begin(kGroup).begin(kMaterial).color(1, 0, 1, 0, 1).end();
    Triangle(body, 1);
    body.end();
    Triangle(body, 2);
    ASSERT_TRUE(Read(body));
    std::vector<EffectDefinition::Color> diffuse(2);
    // Entries need not come in group order when effects differ, so the colours are filed by group
    // number. The two meshes get 0 and 1, which the vector's size of 2 relies on.
    for (const Entry& entry : Entries()) diffuse[entry.key.group] = entry.key.effect->diffuse;
    EXPECT_EQ(diffuse[0], (EffectDefinition::Color{0, 255, 0, 255}));
    // The group's end brings back the red of the file-level material.
    EXPECT_EQ(diffuse[1], (EffectDefinition::Color{255, 0, 0, 255}));
    EXPECT_EQ(effects.size(), 2u);
}

TEST_F(Sff2ConsolidatedMeshTest, ColourComponentsAreClampedBeforeScaling)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    SffBytes body;
    // The clamp has to come first, because converting a float outside the integer's range is
    // undefined in C++. 1.5 and 1e30 become 255, -0.5 and NaN become 0. In range, 0.999 * 255 =
    // 254.745 gives 254 and 0.002 * 255 = 0.51 gives 0.
    body.begin(kMaterial).color(1, 1.5f, -0.5f, nan, 1e30f).color(2, 0.999f, 0.002f, 0.0f, 1.0f).end();
    Triangle(body);
    ASSERT_TRUE(Read(body));
    // The entry list ends with this statement; the reference stays valid because it names the
    // element held by effects.
    const EffectDefinition& effect = *Entries()[0].key.effect;
    EXPECT_EQ(effect.diffuse, (EffectDefinition::Color{255, 0, 0, 255}));
    EXPECT_EQ(effect.ambient, (EffectDefinition::Color{254, 0, 0, 255}));
}

TEST_F(Sff2ConsolidatedMeshTest, InconsistentMeshArraysAreDroppedAndLogged)
{
    SffBytes body;
    body.begin(kMesh, 1).vertices({0, 0, 0, 1, 0, 0, 0, 1, 0});
    body.normals({0, 0, 1, 0, 0, 1});                       // two for three vertices
    body.colors({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});   // three: kept
    body.texcoords(1, {0, 0, 1, 0, 0, 1, 1, 1});            // four for three
    body.texcoords(2, {0, 0, 1, 0, 0, 1});
    // Bad triangles go one by one: (0, 3, 1) and (7, 7, 7) are dropped, while (0, 1, 2) and (2, 1,
    // 0) stay. An index count that is no multiple of three costs the whole record instead.
    body.faces({0, 1, 2, 0, 3, 1, 2, 1, 0, 7, 7, 7});       // two triangles reach past vertex 2
    body.end();
    ASSERT_TRUE(Read(body));
    const std::vector<Entry> entries = Entries();
    ASSERT_EQ(entries.size(), 1u);
    const TriangleMesh& mesh = entries[0].mesh;
    EXPECT_TRUE(mesh.normals.empty());
    EXPECT_EQ(mesh.colors.size(), 3u);
    EXPECT_TRUE(mesh.texCoords[1].empty());
    EXPECT_EQ(mesh.texCoords[2].size(), 3u);
    EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{0, 1, 2, 2, 1, 0}));
    // Two arrays and two triangles are dropped, yet three messages are expected, so messages and
    // dropped items do not match one to one.
    EXPECT_EQ(Messages(5).size(), 3u);
    for (const auto& record : kiv::Log::records()) EXPECT_EQ(record.level, 5);
}

TEST_F(Sff2ConsolidatedMeshTest, StrayEndsAndTexturesWithoutATexture)
{
    SffBytes body;
    body.end().end();  // nothing open: nothing changes
    body.begin(kMaterial).begin(kTexture);
    body.begin(kMaterial).end();  // resets the effect: no texture left
    // The open block is a texture, but the effect's list is empty, so these records have no last
    // texture to write to and must leave the effect alone.
    body.text(32, "a.png").uintRecord(26, 1).uintRecord(27, 1);
    body.end().end();
    Triangle(body);
    ASSERT_TRUE(Read(body));
    const std::vector<Entry> entries = Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].key.effect->textures.empty());
    EXPECT_EQ(entries[0].mesh.positions[0], (Position{0, 0, 0}));
    EXPECT_EQ(Messages(5).size(), 5u);
}

TEST_F(Sff2ConsolidatedMeshTest, DeepNestingIsRead)
{
    // Deep enough that a reader or receiver recursing once per block would risk running out of
    // stack.
    const int depth = 100000;
    SffBytes body;
    for (int i = 0; i < depth; ++i) body.begin(kGroup).matrix(Translation(1, 0, 0));
    Triangle(body);
    for (int i = 0; i < depth; ++i) body.end();
    Triangle(body, 2, 0.0f);
    ASSERT_TRUE(Read(body.sfz0()));
    const std::vector<Entry> entries = Entries();
    ASSERT_EQ(entries.size(), 2u);
    // Each group adds 1 to x. Whole numbers of this size are exact in a float, so comparing for
    // equality is sound.
    EXPECT_EQ(entries[0].mesh.positions[0], (Position{depth, 0, 0}));
    EXPECT_EQ(entries[1].mesh.positions[0], (Position{0, 0, 0}));
}

// The hand-built compressed model: a definitions block, two instances, two textured materials and
// matrices.
TEST_F(Sff2ConsolidatedMeshTest, CompressedModelWithDefinitionsInstancesAndTexturedMaterials)
{
    SffBytes body;
    body.matrix(Scale(1, 1, 2));  // file level: applies to everything
    body.begin(kDefinitions);
    body.begin(kMaterial).text(34, "Brick").color(1, 0.5f, 0.25f, 0, 1).begin(kTexture).text(32, "tex/brick.png").end().end();
    // Mesh 10 is stored together with the Brick material that precedes it, and both instances take
    // that effect along.
    Triangle(body, 10);
    body.end();
    body.begin(kGroup).matrix(Translation(100, 0, 0));
    body.begin(kInstance, 1).uintRecord(7, 10).matrix(Translation(0, 0, 1)).end();
    body.begin(kInstance, 2).uintRecord(7, 10).matrix(Scale(3, 3, 3)).end();
    body.end();
    body.begin(kNode, 7).begin(kMaterial).text(34, "Glass").color(1, 0, 0, 1, 0.5f);
    body.begin(kTexture).text(32, "glass.jpg").uintRecord(26, 1).uintRecord(27, 2).end().end();
    Triangle(body, 11, 5.0f);
    body.end();
    const Bytes file = body.sfz0();

    ASSERT_TRUE(Read(file, false, L"/data/model"));
    EXPECT_TRUE(Messages().empty());
    const std::vector<Entry> entries = Entries();
    ASSERT_EQ(entries.size(), 3u);
    // Effects order by name: Brick (groups 0 and 1), then Glass (group 2).
    EXPECT_EQ(entries[0].key.effect, entries[1].key.effect);
    EXPECT_EQ(entries[0].key.effect->name, L"Brick");
    EXPECT_EQ(entries[0].key.effect->diffuse, (EffectDefinition::Color{127, 63, 0, 255}));
    ASSERT_EQ(entries[0].key.effect->textures.size(), 1u);
    EXPECT_EQ(entries[0].key.effect->textures[0].path, L"/data/model/tex/brick.png");
    EXPECT_EQ(entries[2].key.effect->name, L"Glass");
    EXPECT_EQ(entries[2].key.effect->textures[0].path, L"/data/model/glass.jpg");
    EXPECT_EQ(entries[2].key.effect->textures[0].addressModeU, 1u);
    EXPECT_EQ(entries[2].key.effect->textures[0].addressModeV, 2u);
    EXPECT_EQ(effects.size(), 2u);

    EXPECT_EQ(entries[0].key.group, 0);
    EXPECT_EQ(entries[1].key.group, 1);
    EXPECT_EQ(entries[2].key.group, 2);
    // Kept when defined with the file-level matrix (z x 2) and placed with the instance's own,
    // the group's and the file-level matrices again.
    EXPECT_EQ(entries[0].mesh.positions, (std::vector<Position>{{100, 0, 2}, {101, 0, 2}, {102, 1, 2}}));
    // Third vertex: (2, 1, 0) times 3 is (6, 3, 0), and the group's offset makes it (106, 3, 0).
    // The first instance's z above is 0 * 2 + 1 = 1, doubled by the file-level matrix to 2.
    EXPECT_EQ(entries[1].mesh.positions, (std::vector<Position>{{100, 0, 0}, {103, 0, 0}, {106, 3, 0}}));
    // The node has no matrix, so mesh 11 meets just the file-level one, which leaves its z of 0
    // alone.
    EXPECT_EQ(entries[2].mesh.positions, (std::vector<Position>{{5, 0, 0}, {6, 0, 0}, {7, 1, 0}}));
    for (const Entry& entry : entries) {
        EXPECT_EQ(entry.mesh.indices, (std::vector<std::uint32_t>{0, 1, 2}));
        // The scales do change the length of (0, 0, 1) on the way; the normals come out at unit
        // length again.
        EXPECT_EQ(entry.mesh.normals, (std::vector<Normal>(3, Normal{0, 0, 1})));
    }

    // A damaged copy fails the read.
    for (const std::size_t at : {std::size_t{6}, file.size() / 2, file.size() - 2}) {
        // The file is the four-byte magic and a zlib stream. Offset 6 is the first byte after the
        // two-byte zlib header, the second offset lies in the middle, and the last falls into the
        // four-byte checksum at the end. The XOR below changes the byte whatever its value.
        Bytes damaged = file;
        damaged[at] ^= 0x5A;
        // The receiver may have placed meshes before the damage is noticed, so each round starts
        // with empty containers.
        consolidation = Consolidation();
        kiv::EffectSet fresh;
        kiv::Sff2ConsolidatedMesh receiver(&consolidation, &fresh, L"/data/model", false);
        MemoryInput source(damaged, false);
        sff_reader reader;
        EXPECT_FALSE(reader.read(&source, &receiver)) << at;
    }
}

} // namespace
