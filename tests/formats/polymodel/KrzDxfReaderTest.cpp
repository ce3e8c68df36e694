// The DXF reader on small drawings written by the tests: the three derivation modes, welding,
// layer colours, polyface records, 3DFACE corners, block references and their transforms, colour
// numbers, and drawings that must not nest, overrun or crash.
#include "KrzPolyModelTestSupport.h"
#include "KrzTestLocale.h"

#include <clocale>

#include <cmath>
#include <utility>

namespace krztest {
namespace {

using namespace krzsdk;

// A drawing as group pairs.
class Drawing {
public:
    // Appends one pair, the code on one line and the value on the next, and returns the drawing so
    // that calls chain. The text grows strictly in call order, so a section must be opened before
    // its entities and closed after them.
    Drawing& Group(int code, const std::string& value)
    {
        mText += std::to_string(code) + "\n" + value + "\n";
        return *this;
    }
    // A group with its code line as given.
    Drawing& Group(const std::string& code, const std::string& value)
    {
        // Nothing is converted here, so a test can write codes such as "  8", "+62" or "0022" that
        // the int overload cannot produce.
        mText += code + "\n" + value + "\n";
        return *this;
    }
    Drawing& Section(const char* name) { return Group(0, "SECTION").Group(2, name); }
    Drawing& End() { return Group(0, "ENDSEC"); }
    Drawing& Layer(const char* name, int colour)
    {
        // The colour keeps its sign, which is how a test makes a hidden layer: -5 is colour 5 on a
        // layer that is switched off.
        return Group(0, "LAYER").Group(2, name).Group(70, "0").Group(62, std::to_string(colour)).Group(6, "CONTINUOUS");
    }
    // A 3DFACE of four corners (the fourth repeats the third for a triangle).
    Drawing& Face(const char* layer, std::vector<std::vector<double>> corners, int colour = 0)
    {
        // Needs three or four corners of three numbers each, since the loops below index them
        // unchecked. The vector is taken by value because a triangle gets a fourth corner added.
        Group(0, "3DFACE").Group(8, layer);
        // Colour 0 stands for "write no colour group", which leaves the face to the colour of its
        // layer.
        if (colour != 0) Group(62, std::to_string(colour));
        if (corners.size() == 3) corners.push_back(corners[2]);
        for (int i = 0; i < 4; ++i) {
            // The tens of the code give the axis and the units the corner: axis 1 of corner 2 goes
            // out as group 22.
            for (int axis = 0; axis < 3; ++axis) Group(10 * (axis + 1) + i, Number(corners[i][axis]));
        }
        return *this;
    }
    Drawing& Polyline(const char* layer, const std::vector<std::vector<double>>& points,
                      const std::vector<std::vector<int>>& faces, int colour = 0)
    {
        // Flag 64 in group 70 marks a polyface mesh, and 66 announces that vertex records follow.
        // Points have to come before faces, because the faces refer to them by position.
        Group(0, "POLYLINE").Group(8, layer).Group(66, "1").Group(70, "64");
        if (colour != 0) Group(62, std::to_string(colour));
        for (const auto& p : points) {
            Group(0, "VERTEX").Group(8, layer).Group(10, Number(p[0])).Group(20, Number(p[1])).Group(30, Number(p[2]));
            Group(70, "192");
        }
        for (const auto& f : faces) {
            // Flag 128 without 64 makes this vertex a face record; the point records above carry
            // 192, which is both bits.
            Group(0, "VERTEX").Group(8, layer).Group(70, "128");
            // Corner numbers go to groups 71 to 74, so a face has at most four. They count from 1,
            // and a negative number still names the point of its absolute value: -4 is the fourth
            // point.
            for (std::size_t k = 0; k < f.size(); ++k) Group(71 + static_cast<int>(k), std::to_string(f[k]));
        }
        return Group(0, "SEQEND");
    }
    Drawing& Insert(const char* block, std::vector<double> at = {0, 0, 0}, std::vector<double> scale = {1, 1, 1},
                    double rotation = 0)
    {
        // The defaults place the block at the origin, unscaled and unturned. The position goes to
        // groups 10, 20 and 30, but the scale to the neighbouring codes 41, 42 and 43.
        Group(0, "INSERT").Group(8, "0").Group(2, block);
        for (int axis = 0; axis < 3; ++axis) Group(10 * (axis + 1), Number(at[axis]));
        for (int axis = 0; axis < 3; ++axis) Group(41 + axis, Number(scale[axis]));
        return Group(50, Number(rotation));
    }
    // The base point is written as the origin, so the position given to Insert is the whole
    // translation of the instance.
    Drawing& Block(const char* name) { return Group(0, "BLOCK").Group(8, "0").Group(2, name).Group(70, "0").Group(10, "0").Group(20, "0").Group(30, "0"); }
    Drawing& EndBlock() { return Group(0, "ENDBLK"); }
    // The end mark is added to the returned copy and not to mText, so a drawing can be extended
    // after its text was taken. The mark is six characters long, which BlockReferences relies on
    // when it joins two drawings.
    std::string Text() const { return mText + "0\nEOF\n"; }

private:
    static std::string Number(double value)
    {
        char text[64];
        // Seventeen significant digits bring a double back unchanged, which the offsets of 0.9e-6
        // in the welding test need. The decimal sign follows the current locale, so drawings have
        // to be built while a point is in force.
        std::snprintf(text, sizeof text, "%.17g", value);
        return text;
    }
    std::string mText;
};

// Together with kSquareB this is the unit square split along the diagonal from (0, 0) to (1, 1):
// six corners at four places, two of them shared.
const std::vector<std::vector<double>> kSquareA = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
const std::vector<std::vector<double>> kSquareB = {{0, 0, 0}, {1, 1, 0}, {0, 1, 0}};

class DxfReader : public PolyModelTest {
protected:
    // Mode 0 gathers faces by layer, 1 makes a node for each entity, and 2 puts them under a node
    // named after the section, as PolyfaceRecordsInTheDerivationModes shows. It has to be set
    // before the read it is meant for.
    void Derivation(int mode) { settings->SetEnumProp("Import|AdvOptGrp|Dxf|ObjectDerivation", mode); }
    bool Read(const Drawing& drawing, KrzScene* into = nullptr)
    {
        return ReadDxf(WriteText("drawing.dxf", drawing.Text()), into);
    }
};

TEST_F(DxfReader, OneFaceOnLayerZero)
{
    ASSERT_TRUE(Read(Drawing().Section("ENTITIES").Face("0", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}).End()));
    KrzNode* root = Node("Krz_Root");
    ASSERT_NE(root, nullptr);
    // A turn of 90 degrees about x takes the stored (x, z, -y) back to the drawing's (x, y, z), so
    // the reference node restores the original axes.
    EXPECT_EQ(root->LclRotation.GetVector()[0], 90.0);
    KrzNode* node = Node("0");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetParent(), root);
    KrzMesh* mesh = node->GetMesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->ControlPointCount(), 4);
    // (x, y, z) is stored as (x, z, -y), the corners from the last to the first.
    EXPECT_EQ(mesh->GetControlPointAt(0), KrzVector4(0, 0, -1));
    // The order is reversed, so index 2 of four is the second corner given, (1, 0, 0).
    EXPECT_EQ(mesh->GetControlPointAt(2), KrzVector4(1, 0, 0));
    // Neither the face nor a layer table gives a colour here; a material is made all the same,
    // with no red in it.
    ASSERT_EQ(node->GetMaterialCount(), 1);
    EXPECT_STREQ(node->GetMaterial(0)->GetName(), "Material0");
    EXPECT_EQ(KrzPolyModelCast<KrzSurfaceLambert>(node->GetMaterial(0))->DiffuseColor.GetVector()[0], 0.0);
}

TEST_F(DxfReader, WeldingSharesCoincidentCornersOfALayer)
{
    // The chain returns a reference into a temporary, so the result must be copied into an object.
    // A reference bound to it would dangle after this statement.
    const Drawing drawing = Drawing().Section("ENTITIES").Face("0", kSquareA).Face("0", kSquareB).End();
    ASSERT_TRUE(Read(drawing));
    ASSERT_NE(Mesh("0"), nullptr);
    EXPECT_EQ(Mesh("0")->ControlPointCount(), 4);
    EXPECT_EQ(Mesh("0")->GetPolygonCount(), 2);
    // The same drawing goes into a second scene, so its mesh can be counted apart from the welded
    // one. Without welding each triangle keeps its own three points.
    settings->SetBoolProp("Import|AdvOptGrp|Dxf|WeldVertices", false);
    KrzScene* unwelded = KrzScene::Create(manager, "unwelded");
    ASSERT_TRUE(Read(drawing, unwelded));
    EXPECT_EQ(Mesh("0", unwelded)->ControlPointCount(), 6);
}

// The weld looks corners up by cells: a corner within the tolerance (1e-6 on each axis) joins
// wherever the two fall, on round values, on either side of a cell edge, far from the origin.
TEST_F(DxfReader, WeldingJoinsCornersWithinTheToleranceWhereverTheyFall)
{
    // Whole multiples of the tolerance probe round values, the negative ones the rounding below
    // zero. At 65536 neighbouring doubles lie about 1.5e-11 apart, so the offsets are still well
    // resolved.
    const double bases[] = {0.0, 1.0, 1e-6, 2e-6, 3e-6, -2e-6, 123.456, -7.25, 65536.0};
    // The tolerance holds for each axis by itself and not for the distance: (0.9e-6, -0.9e-6,
    // 0.9e-6) is about 1.56e-6 long and still joins, while one axis beyond 1e-6 is enough to keep
    // the corners apart.
    const struct {
        double dx, dy, dz;
        bool joined;
    } offsets[] = {
        {0.9e-6, 0.0, 0.0, true},   {-0.9e-6, 0.0, 0.0, true}, {0.0, 0.9e-6, 0.0, true},
        {0.0, 0.0, -0.9e-6, true},  {0.9e-6, -0.9e-6, 0.9e-6, true},
        {1.5e-6, 0.0, 0.0, false},  {0.0, -1.5e-6, 0.0, false}, {0.9e-6, 0.0, 2.5e-6, false},
    };
    int read = 0;
    for (const double base : bases) {
        for (const auto& offset : offsets) {
            const std::vector<std::vector<double>> first = {{base, base, base}, {base + 1, base, base}, {base + 1, base + 1, base}};
            // Only the first corner comes near the other triangle. The remaining two lie several
            // units away, so the point count tells the outcome directly: 5 if joined, 6 if not.
            const std::vector<std::vector<double>> second = {
                {base + offset.dx, base + offset.dy, base + offset.dz}, {base + 5, base + 5, base}, {base + 6, base + 5, base}};
            KrzScene* scene = KrzScene::Create(manager, ('s' + std::to_string(read++)).c_str());
            ASSERT_TRUE(Read(Drawing().Section("ENTITIES").Face("0", first).Face("0", second).End(), scene));
            ASSERT_NE(Mesh("0", scene), nullptr);
            EXPECT_EQ(Mesh("0", scene)->ControlPointCount(), offset.joined ? 5 : 6)
                << "base " << base << ", offset " << offset.dx << " " << offset.dy << " " << offset.dz;
        }
    }
}

TEST_F(DxfReader, FaceCorners)
{
    struct Case {
        std::vector<std::vector<double>> corners;
        int points;  // 0: no mesh
    };
    // Equal neighbours are merged first, and the face survives if three or more corners remain.
    // Equal corners that are not neighbours, as in the third case, drop the face altogether.
    const Case cases[] = {
        {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 0}}, 3},  // fourth = third: a triangle
        {{{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, 3},  // first = second: merged, kept
        {{{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {1, 1, 0}}, 0},  // first = third: dropped
        {{{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 0, 0}}, 0},  // two corners left
        {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.points);
        KrzScene* read = KrzScene::Create(manager, "read");
        ASSERT_TRUE(Read(Drawing().Section("ENTITIES").Face("0", c.corners).End(), read));
        KrzMesh* mesh = Mesh("0", read);
        // A dropped face is no error: the read has succeeded, and the layer just has no mesh.
        if (c.points == 0) {
            EXPECT_EQ(mesh, nullptr);
            continue;
        }
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->ControlPointCount(), c.points);
        EXPECT_EQ(mesh->PolygonSize(0), c.points);
    }
}

TEST_F(DxfReader, LayerColoursAndHiddenLayers)
{
    // A line type table stands before the layer table, so the reader has to get past a table of
    // another kind to reach the colours.
    const Drawing drawing = Drawing()
                                .Section("TABLES")
                                .Group(0, "TABLE").Group(2, "LTYPE").Group(0, "LTYPE").Group(2, "CONTINUOUS").Group(0, "ENDTAB")
                                .Group(0, "TABLE").Group(2, "LAYER").Group(70, "2")
                                .Layer("Off", -5)
                                .Layer("Wall", 1)
                                .Group(0, "ENDTAB")
                                .End()
                                .Section("ENTITIES")
                                .Face("Off", kSquareA)
                                .Face("Wall", kSquareA)
                                .Face("WALL", kSquareB)
                                .End();
    ASSERT_TRUE(Read(drawing));
    KrzNode* off = Node("Off");
    ASSERT_NE(off, nullptr);
    // The negative colour hides the node in both its visibility and its Show property. The
    // absolute value, 5, still gives the material its blue.
    EXPECT_FALSE(off->GetVisibility());
    EXPECT_FALSE(off->Show.GetBool());
    const KrzVectorTemplate3<double> blue =
        KrzPolyModelCast<KrzSurfaceLambert>(off->GetMaterial(0))->DiffuseColor.GetVector();
    EXPECT_EQ(blue[2], 1.0);
    EXPECT_EQ(blue[0], 0.0);
    // One layer whatever the case of its name: the node has the name first met.
    KrzNode* wall = Node("Wall");
    ASSERT_NE(wall, nullptr);
    EXPECT_TRUE(wall->GetVisibility());
    // "Wall" and "WALL" each bring one triangle, and both land in this mesh.
    EXPECT_EQ(wall->GetMesh()->GetPolygonCount(), 2);
    EXPECT_EQ(Node("Krz_Root")->GetChildCount(false), 2);
}

TEST_F(DxfReader, PolyfaceRecordsInTheDerivationModes)
{
    const std::vector<std::vector<double>> points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    // The face {1, 2, 2} has two distinct corners and is dropped in each mode; what remains is the
    // quad, whose -4 is read as point 4. Its corners count from 0 in the mesh.
    const Drawing drawing = Drawing().Section("ENTITIES").Polyline("0", points, {{1, 2, 2}, {1, 2, 3, -4}}).End();
    struct Case {
        int mode;
        const char* node;
        const char* corners;
    };
    const Case cases[] = {
        {0, "0", "0 1 2 3"},
        {1, "POLYLINE", "3 2 1 0"},
        {2, "ENTITIES", "0 1 2 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Derivation(c.mode);
        KrzScene* read = KrzScene::Create(manager, "read");
        ASSERT_TRUE(Read(drawing, read));
        EXPECT_EQ(Corners(Mesh(c.node, read)), c.corners);
    }
}

TEST_F(DxfReader, ByEntityNamesAreMadeUnique)
{
    Derivation(1);
    const std::vector<std::vector<double>> points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    Drawing drawing;
    drawing.Section("ENTITIES");
    // All three polylines want the same name. The first keeps it and the later ones get a number
    // with no blank before it: POLYLINE1, POLYLINE2.
    for (int i = 0; i < 3; ++i) drawing.Polyline("0", points, {{1, 2, 3}}, 3);
    drawing.Face("0", kSquareA, 1).Group(0, "LINE").Group(8, "0").Group(10, "0").Group(11, "1").End();
    ASSERT_TRUE(Read(drawing));
    for (const char* name : {"POLYLINE", "POLYLINE1", "POLYLINE2", "3DFACE"}) EXPECT_NE(Mesh(name), nullptr) << name;
    // Three polylines and one face make four nodes; the LINE entity leaves none.
    EXPECT_EQ(Node("Krz_Root")->GetChildCount(false), 4);
    KrzNode* face = Node("3DFACE");
    EXPECT_EQ(Corners(face->GetMesh()), "0 1 2");
    EXPECT_EQ(KrzPolyModelCast<KrzSurfaceLambert>(face->GetMaterial(0))->DiffuseColor.GetVector()[0], 1.0);
}

TEST_F(DxfReader, BlockReferences)
{
    // The blocks are kept as a drawing of their own, so they can be put before the entities here
    // and after them further down.
    const Drawing blocks = Drawing().Section("BLOCKS").Block("A").Face("0", kSquareA).EndBlock().End();
    Drawing drawing = blocks;
    drawing.Section("ENTITIES")
        .Insert("A", {1, 2, 3}, {2, 3, 4}, 30)
        .Insert("A")
        .Insert("Missing")
        .Face("0", kSquareA)
        .End();
    ASSERT_TRUE(Read(drawing));
    KrzNode* first = Node("A");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetParent(), Node("Krz_Root"));
    const KrzVectorTemplate3<double> scaling = first->LclScaling.GetVector();
    const KrzVectorTemplate3<double> rotation = first->LclRotation.GetVector();
    const KrzVectorTemplate3<double> translation = first->LclTranslation.GetVector();
    // Scales follow the change of axes without its sign: (2, 3, 4) becomes (2, 4, 3).
    EXPECT_EQ(scaling[0], 2.0);
    EXPECT_EQ(scaling[1], 4.0);
    EXPECT_EQ(scaling[2], 3.0);
    // The drawing's turn about z becomes a turn about y, since z is stored as y.
    EXPECT_EQ(rotation[1], 30.0);
    // A position changes axes like a point, sign included: (1, 2, 3) becomes (1, 3, -2).
    EXPECT_EQ(translation[0], 1.0);
    EXPECT_EQ(translation[1], 3.0);
    EXPECT_EQ(translation[2], -2.0);
    // A second reference to the same block gets its own node, with a numbered name and its own
    // transform.
    KrzNode* second = Node("A1");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->LclScaling.GetVector()[1], 1.0);
    EXPECT_EQ(second->LclTranslation.GetVector()[2], 0.0);
    ASSERT_NE(second->GetMesh(), nullptr);
    // The missing block leaves no node; the face after it is read.
    EXPECT_EQ(Node("Missing"), nullptr);
    EXPECT_NE(Mesh("0"), nullptr);
    EXPECT_EQ(Node("Krz_Root")->GetChildCount(false), 3);

    // A block section after the entities is found all the same.
    Drawing later;
    later.Section("ENTITIES").Insert("A").End();
    KrzScene* read = KrzScene::Create(manager, "later");
    // Cutting six characters removes the end mark of the first drawing. Without that the reader
    // would meet EOF before the block section; the mark of the second drawing closes the joined
    // text.
    ASSERT_TRUE(ReadDxf(WriteText("later.dxf", later.Text().substr(0, later.Text().size() - 6) + blocks.Text()), read));
    EXPECT_NE(Mesh("A", read), nullptr);
}

TEST_F(DxfReader, BlocksNeitherEnterThemselvesNorNestWithoutEnd)
{
    Drawing drawing;
    // Self holds a reference to itself. The instance made from the entities is kept, and the inner
    // reference is dropped, so the node has no child.
    drawing.Section("BLOCKS").Block("Self").Face("0", kSquareA).Insert("Self").EndBlock();
    // A chain B0 -> B1 -> ... -> B69 deeper than the nesting limit.
    for (int i = 0; i < 70; ++i) {
        const std::string name = 'B' + std::to_string(i);
        drawing.Block(name.c_str()).Face("0", kSquareA);
        // The last block, B69, refers to nothing, so the chain ends by itself and any shorter
        // depth comes from the limit.
        if (i + 1 < 70) drawing.Insert(('B' + std::to_string(i + 1)).c_str());
        drawing.EndBlock();
    }
    drawing.End().Section("ENTITIES").Insert("Self").Insert("B0").End();
    ASSERT_TRUE(Read(drawing));
    KrzNode* self = Node("Self");
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->GetChildCount(false), 0);
    int depth = 0;
    // Walks down the first child at each level, so depth counts the nested instances with B0 as
    // the first.
    for (KrzNode* node = Node("B0"); node != nullptr; node = node->GetChildCount(false) > 0 ? node->GetChild(0) : nullptr)
        ++depth;
    EXPECT_EQ(depth, KrzDxfReader::kMaximumBlockNesting);
    const std::vector<std::string> details = Details();
    // Each of the two cut references reports once, in the order of the inserts: first the block
    // that enters itself, then the chain that goes too deep.
    ASSERT_EQ(details.size(), 2u);
    EXPECT_NE(details[0].find("Self"), std::string::npos);
    EXPECT_NE(details[1].find("64"), std::string::npos);
}

TEST_F(DxfReader, CornersOutsideThePointsNeverReachAMesh)
{
    const std::vector<std::vector<double>> points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    const Drawing drawing = Drawing().Section("ENTITIES").Polyline("0", points, {{1, 2, 3}, {1, 2, 9}}).End();
    // By entity the face is dropped; by layer the layer's mesh is.
    Derivation(1);
    ASSERT_TRUE(Read(drawing));
    ASSERT_NE(Mesh("POLYLINE"), nullptr);
    EXPECT_EQ(Corners(Mesh("POLYLINE")), "2 1 0");
    // The read succeeds and yet leaves a code in the status, so a caller has to look at both.
    EXPECT_EQ(status.code, KrzStatusCode::IndexOutOfRange);
    Derivation(0);
    // Cleared so that the check after the second read cannot pass on the code left by the first.
    status.Clear();
    KrzScene* byLayer = KrzScene::Create(manager, "byLayer");
    ASSERT_TRUE(Read(drawing, byLayer));
    EXPECT_EQ(Node("0", byLayer), nullptr);
    EXPECT_EQ(status.code, KrzStatusCode::IndexOutOfRange);
}

// The drawing with "\r\n" (or a lone "\r") after every line.
std::string WithLineEnds(const std::string& text, const char* end)
{
    std::string out;
    // Lines are written with a plain "\n" by Drawing, so replacing that one character converts the
    // whole text.
    for (char c : text) {
        if (c == '\n') out += end;
        else out += c;
    }
    return out;
}

TEST_F(DxfReader, LineEndsOfOtherSystems)
{
    Drawing drawing = Drawing().Section("BLOCKS").Block("A").Face("0", kSquareA).EndBlock().End();
    drawing.Section("ENTITIES").Face("0", kSquareA).Face("0", kSquareB).Insert("A", {1, 0, 0}).End();
    for (const char* end : {"\r\n", "\r"}) {
        // For the lone "\r", end[1] is the terminating zero, so this look stays within the string.
        SCOPED_TRACE(end[1] == '\n' ? "CR LF" : "CR");
        KrzScene* read = KrzScene::Create(manager, "read");
        ASSERT_TRUE(ReadDxf(WriteText("ends.dxf", WithLineEnds(drawing.Text(), end)), read));
        ASSERT_NE(Mesh("0", read), nullptr);
        EXPECT_EQ(Mesh("0", read)->ControlPointCount(), 4);
        EXPECT_EQ(Mesh("0", read)->GetPolygonCount(), 2);
        ASSERT_NE(Node("A", read), nullptr);
        EXPECT_EQ(Node("A", read)->LclTranslation.GetVector()[0], 1.0);
        EXPECT_NE(Node("A", read)->GetMesh(), nullptr);
    }
}

// Groups are split where they lie in the block read and handed to the line reader when they run
// past it: a drawing larger than a block, its first block ending at each byte of a group in turn
// (a "\r" among them, which may pair with a "\n" in the next block), reads every face at its place.
TEST_F(DxfReader, GroupsAcrossTheReadBlocks)
{
    constexpr int kFaces = 60;
    for (const char* end : {"\r\n", "\r"}) {
        // Each step moves the faces one byte further against the block's end. Eleven steps are
        // more than a short group takes: "10" and "2" with their "\r\n" make seven bytes.
        for (int pad = 0; pad < 11; ++pad) {
            SCOPED_TRACE(std::string(end[1] == '\n' ? "CR LF" : "CR") + " pad " + std::to_string(pad));
            // Comments fill the block up to the faces, the block's end some 2 KiB into them.
            Drawing drawing;
            drawing.Section("ENTITIES");
            // With "\r\n" a comment group takes 1007 bytes, so 63 of them and the section head
            // make 63466. The next comment adds 8 + pad, which leaves a block of 65536 bytes to
            // end 2062 - pad bytes into the faces.
            for (int i = 0; i < 63; ++i) drawing.Group(999, std::string(1000, 'p'));
            drawing.Group(999, std::string(1 + pad, 'p'));
            // Face i spans x from 2i to 2i + 1 and the next starts at 2i + 2, so no two faces
            // share a corner and welding leaves all 180 points.
            for (int i = 0; i < kFaces; ++i) drawing.Face("0", {{2.0 * i, 0, 0}, {2.0 * i + 1, 0, 0}, {2.0 * i + 1, 1, 0}});
            const std::string text = WithLineEnds(drawing.End().Text(), end);
            ASSERT_GT(text.size(), std::size_t(1) << 16);
            KrzScene* read = KrzScene::Create(manager, "read");
            ASSERT_TRUE(ReadDxf(WriteText("blocks.dxf", text), read));
            KrzMesh* mesh = Mesh("0", read);
            ASSERT_NE(mesh, nullptr);
            ASSERT_EQ(mesh->ControlPointCount(), 3 * kFaces);
            EXPECT_EQ(mesh->GetPolygonCount(), kFaces);
            double x = 0.0, z = 0.0;
            for (int k = 0; k < mesh->ControlPointCount(); ++k) {
                x += mesh->ControlPoints()[k].x;
                z += mesh->ControlPoints()[k].z;
            }
            // Sums do not depend on the order of the points, and whole numbers this small are
            // exact in a double, so plain equality works. For 60 faces x comes to 10740; z gets -1
            // from the one raised corner of each face.
            EXPECT_EQ(x, 3.0 * kFaces * kFaces - kFaces);  // the sum of 6i + 2
            EXPECT_EQ(z, -double(kFaces));
        }
    }
}

TEST_F(DxfReader, LongLinesAndShortFiles)
{
    // A value line far over the buffer: its rest is read past, the pairs stay in step.
    Drawing drawing;
    drawing.Section("ENTITIES").Group(999, std::string(5000, 'x')).Face("0", kSquareA).End();
    ASSERT_TRUE(Read(drawing));
    EXPECT_NE(Mesh("0"), nullptr);

    KrzScene* onlyEof = KrzScene::Create(manager, "eof");
    ASSERT_TRUE(ReadDxf(WriteText("eof.dxf", "0\nEOF\n"), onlyEof));
    // An empty drawing is valid. The one node is the reference node, which the next read switches
    // off to get none.
    EXPECT_EQ(onlyEof->GetRootNode()->GetChildCount(true), 1);
    settings->SetBoolProp("Import|AdvOptGrp|Dxf|ReferenceNode", false);
    KrzScene* bare = KrzScene::Create(manager, "bare");
    ASSERT_TRUE(ReadDxf(WriteText("eof.dxf", "0\nEOF\n"), bare));
    EXPECT_EQ(bare->GetRootNode()->GetChildCount(true), 0);

    // A file cut inside its entities fails, and so does a file that is no drawing; each says why,
    // read directly or through the importer.
    const std::string text = Drawing().Section("ENTITIES").Face("0", kSquareA).Text();
    for (const std::string& bad : {text.substr(0, text.size() / 2), std::string("garbage")}) {
        SCOPED_TRACE(bad.size());
        const std::string path = WriteText("bad.dxf", bad);
        KrzScene* cut = KrzScene::Create(manager, "cut");
        // The status is shared by the reads of this test, so it is cleared to make sure the reason
        // comes from this file.
        status.Clear();
        EXPECT_FALSE(ReadDxf(path, cut));
        EXPECT_EQ(status.code, KrzStatusCode::InvalidFile);
        // The message names the file without its directory.
        EXPECT_STREQ(status.Message(), "File is corrupted bad.dxf");
        ExpectImportFailsWithAReason(path);
    }
}

TEST_F(DxfReader, NumbersReadInTheCFormWhateverTheLocale)
{
    // Built before the locale changes, because Number would otherwise write "0,5" and the file
    // itself would be wrong.
    const Drawing drawing = Drawing().Section("ENTITIES").Face("0", {{0.5, 0, 0}, {1.25, 0, 0}, {1, 1, 0}}).End();
    KRZ_REQUIRE_DECIMAL_COMMA_LOCALE();
    const bool read = Read(drawing);
    // Restored before the first assertion: a failing ASSERT leaves the function at once and would
    // pass the comma locale on to later tests.
    std::setlocale(LC_NUMERIC, "C");
    ASSERT_TRUE(read);
    ASSERT_NE(Mesh("0"), nullptr);
    // A reader that followed the locale would stop at the point and get 1 here and 0 for the next.
    EXPECT_EQ(Mesh("0")->GetControlPointAt(1), KrzVector4(1.25, 0, 0));
    EXPECT_EQ(Mesh("0")->GetControlPointAt(2), KrzVector4(0.5, 0, 0));
}

// Codes and values in the forms a drawing may hold: the short forms are converted where they lie,
// every other form by the full scan, with the same results.
TEST_F(DxfReader, CodesAndValuesInEveryForm)
{
    Drawing drawing;
    drawing.Section("ENTITIES").Group(0, "3DFACE").Group("  8", "0").Group("+62", "+3");
    // Leading zeros do not make a code octal: "0022" is group 22. Values may be hexadecimal
    // ("0x10" is 16) or end in other text ("7abc" is 7). The last row repeats the third corner,
    // (3.25, 0.1, 5), in other spellings.
    const std::pair<const char*, const char*> groups[] = {
        {"10", "1.5e1"},  {" 20", "+2"},   {"030", "-0.000"},
        {"11", "0x10"},   {"21", "7abc"},  {"31", "12345678901234567890"},
        {"12", "  3.25  "}, {"0022", "0.1"}, {"32", "5."},
        {"13", "3.25"},   {"23", ".1"},    {"33", "5"},
    };
    for (const auto& [code, value] : groups) drawing.Group(code, value);
    drawing.End();
    ASSERT_TRUE(Read(drawing));
    KrzMesh* mesh = Mesh("0");
    ASSERT_NE(mesh, nullptr);
    // Three points and not four: the last two corners must convert to equal numbers, or the face
    // would stay a quad.
    ASSERT_EQ(mesh->ControlPointCount(), 3);
    // (x, y, z) stored as (x, z, -y), the corners from the last to the first.
    EXPECT_EQ(mesh->GetControlPointAt(0), KrzVector4(3.25, 5, -0.1));
    EXPECT_EQ(mesh->GetControlPointAt(1), KrzVector4(16, 12345678901234567890.0, -7));
    EXPECT_EQ(mesh->GetControlPointAt(2), KrzVector4(15, -0.0, -2));
    ASSERT_EQ(Node("0")->GetMaterialCount(), 1);
    // The "+3" under "+62" was read as colour 3, whose green is full.
    EXPECT_EQ(KrzPolyModelCast<KrzSurfaceLambert>(Node("0")->GetMaterial(0))->DiffuseColor.GetVector()[1], 1.0);
}

// Faces on alternating layers, one named by more bytes than a look-up remembers, and one layer
// spelt in two cases: each layer gathers its own faces.
TEST_F(DxfReader, FacesOnAlternatingLayers)
{
    const std::string longName(200, 'L');
    Drawing drawing;
    drawing.Section("ENTITIES");
    // Each round gives the long name two faces and "Short" one, with the layer changing in
    // between. Three rounds make six and three, and the "short" face below brings the second layer
    // to four.
    for (int i = 0; i < 3; ++i) drawing.Face(longName.c_str(), kSquareA).Face("Short", kSquareB).Face(longName.c_str(), kSquareB);
    drawing.Face("short", kSquareA).End();
    ASSERT_TRUE(Read(drawing));
    ASSERT_NE(Mesh(longName.c_str()), nullptr);
    ASSERT_NE(Mesh("Short"), nullptr);
    EXPECT_EQ(Mesh(longName.c_str())->GetPolygonCount(), 6);
    EXPECT_EQ(Mesh("Short")->GetPolygonCount(), 4);
    // The four faces repeat two triangles of one square, so welding leaves its four places.
    EXPECT_EQ(Mesh("Short")->ControlPointCount(), 4);
}

TEST_F(DxfReader, ColourNumbers)
{
    struct Case {
        int colour;
        double r, g, b;
    };
    // In the coloured cases from 10 to 200 an odd number raises the weaker channels to half the
    // strongest: 12 is (0.65, 0, 0) and 13 is (0.65, 0.325, 0.325). Zero, negative numbers and 256
    // give black.
    const Case cases[] = {
        {1, 1, 0, 0},        {7, 1, 1, 1},         {8, 0.502, 0.502, 0.502}, {10, 1, 0, 0},
        {11, 1, 0.5, 0.5},   {12, 0.65, 0, 0},     {13, 0.65, 0.325, 0.325}, {30, 1, 0.5, 0},
        {95, 0.25, 0.5, 0.25}, {171, 0.5, 0.5, 1}, {200, 0.75, 0, 1},        {250, 0.33, 0.33, 0.33},
        {254, 0.866, 0.866, 0.866}, {255, 1, 1, 1}, {0, 0, 0, 0},            {256, 0, 0, 0},
        {-3, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour);
        // Starts from a value no colour has, so a channel left unwritten fails the comparison,
        // even where black is expected.
        double rgb[3] = {9, 9, 9};
        KrzDxfReader::ColorFromIndex(c.colour, rgb);
        EXPECT_NEAR(rgb[0], c.r, 1e-9);
        EXPECT_NEAR(rgb[1], c.g, 1e-9);
        EXPECT_NEAR(rgb[2], c.b, 1e-9);
    }
}

} // namespace
} // namespace krztest
