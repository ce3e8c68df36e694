// The DXF writer: the fixed layout, layers and polyface meshes of small scenes, colour numbers,
// hidden nodes, unsupported surfaces, the locale and writes that fail without touching the old
// file.
#include "KrzPolyModelTestSupport.h"
#include "KrzTestChild.h"
#include "KrzTestAllocHooks.h"
#include "KrzDocumentCompare.h"
#include "KrzTestLocale.h"

#include <clocale>
#include <cmath>
#include <limits>

namespace krztest {
namespace {

using namespace krzsdk;

// The group pairs of a written file, values as written.
std::vector<std::pair<std::string, std::string>> Pairs(const std::string& text)
{
    // A DXF file alternates a line with a group code and a line with its value. Both are kept with
    // their leading blanks, so callers compare with padded strings such as " 70" and "   192". An
    // odd last line without a value is dropped.
    std::vector<std::pair<std::string, std::string>> pairs;
    std::istringstream in(text);
    std::string code, value;
    while (std::getline(in, code) && std::getline(in, value)) pairs.emplace_back(code, value);
    return pairs;
}

// Fixture of the writer tests. The scene, status, settings, manager and file helpers come from the
// base; this class adds a small mesh to write.
class DxfWriter : public PolyModelTest {
protected:
    // Builds a unit square in the plane z = 0 as one four-cornered polygon and hangs it under the
    // root. The node is returned so that a test can add a material, hide it or move it before the
    // write.
    KrzNode* QuadNode(const char* name)
    {
        KrzNode* node = KrzNode::Create(scene, name);
        KrzMesh* mesh = KrzMesh::Create(scene, "");
        const KrzVector4 points[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        mesh->InitControlPoints(4);
        for (int i = 0; i < 4; ++i) mesh->SetControlPointAt(points[i], i);
        // The polygon is opened with -1 and the node has no material yet; a test that wants a
        // colour adds the material to the node afterwards.
        mesh->OpenPolygon(-1);
        for (int i = 0; i < 4; ++i) mesh->AppendPolygonCorner(i);
        mesh->ClosePolygon();
        node->SetNodeAttribute(mesh);
        scene->GetRootNode()->AddChild(node);
        return node;
    }
};

TEST_F(DxfWriter, EmptySceneLayout)
{
    const std::string path = Path("empty.dxf");
    ASSERT_TRUE(WriteDxf(path)) << status.Message();
    // The whole text is compared, so blanks count: group codes are padded to three columns, except
    // the leading 999, and whole-number values follow three blanks. With no meshes the TABLES,
    // BLOCKS and ENTITIES sections are still written, but empty.
    EXPECT_EQ(ReadText(path),
              "999\nKRZ Draftel (*.DXF) exporter\n  0\nSECTION\n  2\nHEADER\n  9\n$DRTLVER\n  1\nAC1008\n"
              "  9\n$UCSORG\n 10\n0.0\n 20\n0.0\n 30\n0.0\n  9\n$UCSXDIR\n 10\n1.0\n 20\n0.0\n 30\n0.0\n"
              "  9\n$TILEMODE\n 70\n   1\n  9\n$UCSYDIR\n 10\n0.0\n 20\n1.0\n 30\n0.0\n"
              "  0\nENDSEC\n  0\nSECTION\n  2\nTABLES\n  0\nENDSEC\n  0\nSECTION\n  2\nBLOCKS\n  0\nENDSEC\n"
              "  0\nSECTION\n  2\nENTITIES\n  0\nENDSEC\n  0\nEOF\n");
}

TEST_F(DxfWriter, QuadWithoutMaterial)
{
    KrzNode* node = QuadNode("quad");
    const std::string path = Path("quad.dxf");
    ASSERT_TRUE(WriteDxf(path)) << status.Message();
    // The scene keeps the triangulation.
    KrzMesh* mesh = node->GetMesh();
    ASSERT_NE(mesh, nullptr);
    // The square was built as one polygon; the write split it in place into two triangles.
    ASSERT_EQ(mesh->GetPolygonCount(), 2);
    const std::string text = ReadText(path);
    // The layer takes the name of the node. Without a material its colour number is 250, the one
    // ColorToIndex gives for black.
    EXPECT_NE(text.find("  0\nTABLE\n  2\nLTYPE\n 70\n   1\n  0\nLTYPE\n  2\nCONTINUOUS\n 70\n   64\n  3\nSolid line\n"
                        " 72\n   65\n 73\n   0\n 40\n0.0\n  0\nENDTAB\n  0\nTABLE\n  2\nLAYER\n 70\n   1\n"
                        "  0\nLAYER\n  2\nquad\n 70\n   0\n 62\n   250\n  6\nCONTINUOUS\n  0\nENDTAB\n"),
              std::string::npos);
    // Flag 64 marks the polyline as a polyface mesh; 71 and 72 give its 4 points and 2 faces. The
    // zeros after 10, 20 and 30 are fixed text, unlike the six-decimal coordinates of the
    // vertices.
    EXPECT_NE(text.find("  0\nPOLYLINE\n  8\nquad\n 66\n   1\n 10\n0.0\n 20\n0.0\n 30\n0.0\n 70\n   64\n 71\n   4\n"
                        " 72\n   2\n"),
              std::string::npos);
    // The corner (1, 1, 0). Flag 192 is 128 + 64, a vertex with a position; a vertex with 128
    // alone is a face record.
    EXPECT_NE(text.find("  0\nVERTEX\n  8\nquad\n 10\n1.000000\n 20\n1.000000\n 30\n0.000000\n 70\n   192\n"),
              std::string::npos);
    const auto pairs = Pairs(text);
    int points = 0;
    std::vector<std::vector<int>> faces;
    // Points and faces are both VERTEX records and differ by the value of group 70. The same code
    // also appears on tables, layers and the polyline with other values, hence the exact
    // comparison.
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (pairs[i].first != " 70") continue;
        if (pairs[i].second == "   192") ++points;
        if (pairs[i].second == "   128") {
            std::vector<int> face;
            // After the flag, the pairs up to the next "  0" are taken as corner numbers, so a
            // triangle gives a list of three. An extra pair here, such as a colour, would lengthen
            // the list and fail the comparison below.
            for (std::size_t k = i + 1; k < pairs.size() && pairs[k].first != "  0"; ++k) face.push_back(std::stoi(pairs[k].second));
            faces.push_back(face);
        }
    }
    EXPECT_EQ(points, 4);
    ASSERT_EQ(faces.size(), 2u);
    for (int p = 0; p < 2; ++p) {
        // Face records count points from 1 and run against the mesh's corner order: a triangle
        // over points 0, 1, 2 is expected as 3, 2, 1. The corners are read after the write because
        // the triangles exist only since then.
        const std::vector<int> reversed = {mesh->PolygonCornerPoint(p, 2) + 1, mesh->PolygonCornerPoint(p, 1) + 1,
                                           mesh->PolygonCornerPoint(p, 0) + 1};
        EXPECT_EQ(faces[p], reversed);
    }
    // Without a material the polyline has no colour pair of its own; the 250 stands on the layer.
    EXPECT_EQ(text.find(" 62\n   250\n  0\nPOLYLINE"), std::string::npos);
    EXPECT_EQ(text.find("POLYLINE\n  8\nquad\n 62"), std::string::npos);
}

TEST_F(DxfWriter, ColoursOfMaterialsAndHiddenNodes)
{
    KrzNode* dark = QuadNode("dark");
    KrzSurfaceLambert* red = KrzSurfaceLambert::Create(scene, "red");
    red->DiffuseColor.SetVector({1, 0, 0});
    // The factor scales the colour: (1, 0, 0) times 0.5 is (0.5, 0, 0), which ColourNumbers below
    // maps to 14. Without the factor the number would be 1.
    red->DiffuseFactor.SetDouble(0.5);
    dark->AddMaterial(red);
    KrzNode* hidden = QuadNode("hidden");
    hidden->SetVisibility(false);
    const std::string path = Path("colours.dxf");
    ASSERT_TRUE(WriteDxf(path)) << status.Message();
    const std::string text = ReadText(path);
    // The layer and the polyline both carry the colour of the material, and in the polyline it
    // stands between the layer name and group 66.
    EXPECT_NE(text.find("  2\ndark\n 70\n   0\n 62\n   14\n"), std::string::npos);
    EXPECT_NE(text.find("POLYLINE\n  8\ndark\n 62\n   14\n 66\n"), std::string::npos);
    // In DXF a negative layer colour means that the layer is off. The hidden node keeps its number
    // 250 with the sign turned, and its mesh is still written, as the next check shows.
    EXPECT_NE(text.find("  2\nhidden\n 70\n   0\n 62\n   -250\n"), std::string::npos);
    EXPECT_NE(text.find("POLYLINE\n  8\nhidden\n"), std::string::npos);
}

TEST_F(DxfWriter, ShortIndexArraysGiveNoColourLine)
{
    KrzNode* node = QuadNode("short");
    KrzMesh* mesh = node->GetMesh();
    // Two triangles by polygon, the index array holding only the first's entry.
    mesh->ClearPolygons();
    mesh->PrepareMaterialMapping(3);
    mesh->OpenPolygon(0);
    for (int corner : {0, 1, 2}) mesh->AppendPolygonCorner(corner);
    mesh->OpenPolygon(0);
    for (int corner : {0, 2, 3}) mesh->AppendPolygonCorner(corner);
    KrzLayerElementArrayInt* indices = nullptr;
    ASSERT_TRUE(mesh->MaterialIndexArray(&indices));
    // Both polygons were opened with material 0. After the cut polygon 0 still finds its entry,
    // while index 1 lies past the end of the array; the writer must then leave the colour out and
    // not read there.
    indices->SetCount(1);
    KrzSurfaceLambert* green = KrzSurfaceLambert::Create(scene, "green");
    green->DiffuseColor.SetVector({0, 1, 0});
    node->AddMaterial(green);
    const std::string path = Path("short.dxf");
    ASSERT_TRUE(WriteDxf(path)) << status.Message();
    const auto pairs = Pairs(ReadText(path));
    std::vector<std::string> faceColours;
    // Gathers one colour per face record. The colour and the flag are both collected up to the end
    // of the record before deciding, so their order does not matter; vertices that hold points are
    // skipped.
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (pairs[i].second != "VERTEX") continue;
        std::string colour = "none";
        bool face = false;
        for (std::size_t k = i + 1; k < pairs.size() && pairs[k].first != "  0"; ++k) {
            if (pairs[k].first == " 62") colour = pairs[k].second;
            if (pairs[k].first == " 70") face = pairs[k].second == "   128";
        }
        if (face) faceColours.push_back(colour);
    }
    // Pure green is colour number 3. The face without an index entry has no group 62, and the
    // write as a whole still succeeds.
    EXPECT_EQ(faceColours, (std::vector<std::string>{"   3", "none"}));
}

TEST_F(DxfWriter, ColourNumbers)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double r, g, b;
        int index;
    };
    // Colours without an exact number get a near one: 0.3 grey answers 250, the same as black. In
    // the clamped cases (-0.5, 0.5, 0) counts as (0, 0.5, 0) and gives 94, and three NaNs count as
    // black.
    const Case cases[] = {
        {1, 0, 0, 1},      {1, 1, 0, 2},      {0, 1, 1, 4},    {1, 1, 1, 7},  {0.502, 0.502, 0.502, 8},
        {0, 0, 0, 250},    {0.5, 0, 0, 14},   {0.8, 0.8, 0.8, 254}, {0.3, 0.3, 0.3, 250},
        {1, 0.5, 0, 30},   {0, 0.5, 1, 150},  {1, 0.9, 0, 50},  {0.2, 0.5, 0.2, 95},
        // Channels are clamped to [0, 1], NaN counting as 0.
        {2, -1, nan, 1},   {-0.5, 0.5, 0, 94}, {nan, nan, nan, 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.r << " " << c.g << " " << c.b);
        EXPECT_EQ(KrzDxfWriter::ColorToIndex(c.r, c.g, c.b), c.index);
    }
    // Every colour number the reader knows comes back to itself or to one of the same colour.
    for (int colour = 1; colour <= 255; ++colour) {
        double rgb[3];
        KrzDxfReader::ColorFromIndex(colour, rgb);
        const int back = KrzDxfWriter::ColorToIndex(rgb[0], rgb[1], rgb[2]);
        double again[3];
        KrzDxfReader::ColorFromIndex(back, again);
        EXPECT_GE(back, 1);
        EXPECT_LE(back, 255);
        // The numbers themselves may differ, so the colours are compared, by the sum of the three
        // channel differences. The bound of 0.75 leaves room for a nearby colour; white against
        // black would give 3.
        EXPECT_LT(std::fabs(again[0] - rgb[0]) + std::fabs(again[1] - rgb[1]) + std::fabs(again[2] - rgb[2]), 0.75)
            << colour << " -> " << back;
    }
}

TEST_F(DxfWriter, SurfacesThatCannotBeTriangulatedAreNoted)
{
    for (const char* name : {"surfaceA", "surfaceB"}) {
        KrzNode* node = KrzNode::Create(scene, name);
        node->SetNodeAttribute(KrzNurbsSurface::Create(scene, ""));
        scene->GetRootNode()->AddChild(node);
    }
    const std::string path = Path("surfaces.dxf");
    ASSERT_TRUE(WriteDxf(path)) << status.Message();
    KrzNotificationLog* log = manager->GetNotificationLog();
    // The write answers true although nothing could be drawn. Both surfaces share entry 9, with
    // the node names as its details in the order they were added, and no polyline is written for
    // them.
    ASSERT_TRUE(log->HasEntry(9));
    EXPECT_STREQ(log->GetEntryTitle(9), "Unsupported NURBS");
    EXPECT_EQ(Details(9), (std::vector<std::string>{"surfaceA", "surfaceB"}));
    EXPECT_EQ(ReadText(path).find("POLYLINE"), std::string::npos);
}

TEST_F(DxfWriter, NumbersInTheCFormWhateverTheLocale)
{
    // Moves the corner at the origin to x = 0.5, so the file must hold a number with a fraction;
    // under a decimal comma a locale-dependent format would print 0,500000.
    QuadNode("quad")->LclTranslation.SetVector({0.5, 0, 0});
    KRZ_REQUIRE_DECIMAL_COMMA_LOCALE();
    const std::string path = Path("locale.dxf");
    // The result is kept and checked after the locale is reset, since a failing ASSERT leaves the
    // function at once and would carry the comma into later tests.
    const bool written = WriteDxf(path);
    std::setlocale(LC_NUMERIC, "C");
    ASSERT_TRUE(written);
    EXPECT_NE(ReadText(path).find(" 10\n0.500000\n"), std::string::npos);
}

// Names the writer converts: repeats, a letter-case clash and a name-space part.
void AddClashingQuads(KrzScene* into)
{
    for (const char* name : {"quad", "quad", "Quad", "ns:part"}) {
        KrzNode* node = KrzNode::Create(into, name);
        KrzMesh* mesh = KrzMesh::Create(into, "");
        // Three points make a triangle already, so the names are what a write has to change in
        // these nodes.
        mesh->InitControlPoints(3);
        mesh->SetControlPointAt({0, 0, 0}, 0);
        mesh->SetControlPointAt({1, 0, 0}, 1);
        mesh->SetControlPointAt({0, 1, 0}, 2);
        mesh->OpenPolygon(-1);
        for (int i = 0; i < 3; ++i) mesh->AppendPolygonCorner(i);
        mesh->ClosePolygon();
        node->SetNodeAttribute(mesh);
        into->GetRootNode()->AddChild(node);
    }
}

TEST_F(DxfWriter, FailedWritesLeaveTheSceneNames)
{
    // Whatever allocation fails, a write that answers false leaves every name as it found it.
    settings->SetBoolProp("Export|AdvOptGrp|Dxf|Triangulate", false);
    // The reference scene, built the same way as the written ones but not itself written.
    KrzScene* before = KrzScene::Create(manager, "scene");
    AddClashingQuads(before);
    const std::string path = Path("names.dxf");
    int failed = 0;
    // Each round makes a later allocation fail, starting from 0. The loop ends with the first
    // round in which no failure was injected, because the number then lies past the last
    // allocation of the write.
    for (int failing = 0;; ++failing) {
        SCOPED_TRACE(failing);
        KrzScene* written = KrzScene::Create(manager, "scene");
        AddClashingQuads(written);
        // Shows that two freshly built scenes compare equal, so a difference found after the write
        // comes from the write.
        ASSERT_EQ(CompareDocuments(before, written), "");
        KrzStatus local;
        bool ok = false;
        bool injected = false;
        {
            // Log entries of failed writes stay with the manager: no leak check.
            KrzTestAllocGuard guard(KrzTestAllocGuard::LeakCheck::Off);
            KrzTestAllocHooks::FailNth(failing);
            {
                // The inner scope destroys the writer while failures are still armed and before
                // the count is read, so its clean-up is part of the test. The status is declared
                // outside because the writer holds its address.
                KrzDxfWriter writer(manager, 0, &local);
                writer.SetSettingsTree(settings);
                ok = writer.CreateFile(path.c_str()) && writer.WriteDocument(written) && writer.CloseFile();
            }
            injected = guard.Counts().injectedFailures > 0;
            KrzTestAllocHooks::StopFailing();
        }
        if (!ok) {
            ++failed;
            EXPECT_EQ(CompareDocuments(before, written), "") << local.Message();
        } else if (!injected) {
            // Checked only in the undisturbed round. It guards against a test that passes because
            // the writer had no names to convert.
            EXPECT_NE(CompareDocuments(before, written), "");  // the names were converted
        }
        written->Destroy(true);
        if (!injected) break;
    }
    // If no round had failed, the comparisons after a failure would not have run at all.
    EXPECT_GT(failed, 0);
}

// Meshes the writer triangulates in place (a quadrilateral, a pentagon under a blend shape at
// half weight, a material), named so that the writer renames them.
struct HeldMeshes {
    // The two lists run in parallel: nodes[n] was given meshes[n]. The pointers let a test check
    // after a failed write that a node still has the very same mesh, not an equal copy.
    std::vector<KrzNode*> nodes;
    std::vector<KrzMesh*> meshes;
};

HeldMeshes AddPolygonMeshes(KrzScene* into)
{
    HeldMeshes held;
    const std::vector<std::vector<KrzVector4>> shapes = {
        {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
        {{0, 0, 0}, {2, 0, 0}, {3, 1, 0}, {1, 2, 0}, {-1, 1, 0}},
    };
    KrzSurfaceLambert* red = KrzSurfaceLambert::Create(into, "red");
    red->DiffuseColor.SetVector({1.0, 0.0, 0.0});
    for (std::size_t n = 0; n < shapes.size(); ++n) {
        // Both nodes share one name, as do both meshes, so the names clash.
        KrzNode* node = KrzNode::Create(into, "poly");
        KrzMesh* mesh = KrzMesh::Create(into, "polyShape");
        const int count = static_cast<int>(shapes[n].size());
        mesh->InitControlPoints(count);
        for (int i = 0; i < count; ++i) mesh->SetControlPointAt(shapes[n][i], i);
        mesh->OpenPolygon(-1);
        for (int i = 0; i < count; ++i) mesh->AppendPolygonCorner(i);
        mesh->ClosePolygon();
        node->SetNodeAttribute(mesh);
        node->AddMaterial(red);
        into->GetRootNode()->AddChild(node);
        held.nodes.push_back(node);
        held.meshes.push_back(mesh);
    }
    KrzBlendShape* blend = KrzBlendShape::Create(into, "blend");
    KrzBlendShapeChannel* channel = KrzBlendShapeChannel::Create(into, "channel");
    KrzShape* target = KrzShape::Create(into, "target");
    // Five points to match the pentagon, which is meshes[1] and receives the deformer below. The
    // quadrilateral stays without one.
    target->InitControlPoints(5);
    for (int i = 0; i < 5; ++i) target->SetControlPointAt(KrzVector4(i, 5, 0), i);
    channel->AttachTarget(target, 100.0);
    blend->AttachChannel(channel);
    held.meshes[1]->AttachDeformer(blend);
    channel->DeformPercent.SetDouble(50.0);
    return held;
}

TEST_F(DxfWriter, FailedWritesKeepTheMeshesAndTrueWritesTheWholeFile)
{
    // Whatever allocation fails, a write that answers false leaves each node its own mesh, as
    // it was, and nothing behind that changes the next write; a write that answers true wrote
    // the normal file.
    KrzScene* before = KrzScene::Create(manager, "scene");
    AddPolygonMeshes(before);
    const std::string path = Path("meshes.dxf");
    // Writes the scene once with the given allocation failing, or undisturbed when the number is
    // negative. It reports through the reference whether a failure really occurred, and expects a
    // status code for a write that answers false.
    const auto write = [&](KrzScene* from, int failing, bool& injected) {
        // Removes the file of the previous round, so that the text read afterwards can only come
        // from this write.
        std::filesystem::remove(path);
        KrzStatus local;
        bool ok = false;
        {
            KrzTestAllocGuard guard(KrzTestAllocGuard::LeakCheck::Off);
            if (failing >= 0) KrzTestAllocHooks::FailNth(failing);
            {
                KrzDxfWriter writer(manager, 0, &local);
                writer.SetSettingsTree(settings);
                ok = writer.CreateFile(path.c_str()) && writer.WriteDocument(from) && writer.CloseFile();
            }
            injected = guard.Counts().injectedFailures > 0;
            KrzTestAllocHooks::StopFailing();
        }
        if (!ok) {
            EXPECT_NE(local.code, KrzStatusCode::Success);
        }
        return ok;
    };
    // The text of an undisturbed write of a fresh scene, against which later successful writes are
    // compared.
    std::string normal;
    {
        KrzScene* reference = KrzScene::Create(manager, "scene");
        AddPolygonMeshes(reference);
        bool injected = false;
        ASSERT_TRUE(write(reference, -1, injected));
        normal = ReadText(path);
        reference->Destroy(true);
    }
    int failed = 0;
    for (int failing = 0;; ++failing) {
        SCOPED_TRACE(failing);
        KrzScene* written = KrzScene::Create(manager, "scene");
        const HeldMeshes held = AddPolygonMeshes(written);
        bool injected = false;
        const bool ok = write(written, failing, injected);
        if (ok) {
            // A write may survive an injected failure and answer true, but then it must not have
            // lost anything: a file that is complete in form yet differs from the normal one fails
            // here.
            EXPECT_EQ(ReadText(path), normal);
        } else {
            ++failed;
            EXPECT_EQ(CompareDocuments(before, written), "");
            for (std::size_t n = 0; n < held.nodes.size(); ++n) {
                // The count catches a triangulated mesh left beside the old one, the pointer below
                // one left in its place.
                EXPECT_EQ(held.nodes[n]->GetNodeAttributeCount(), 1);
                EXPECT_EQ(held.nodes[n]->GetMesh(), held.meshes[n]);
            }
            // The pentagon is still one polygon of five corners, not split into triangles, and its
            // blend shape is still attached.
            EXPECT_EQ(Corners(held.meshes[1]), "0 1 2 3 4");
            EXPECT_EQ(held.meshes[1]->DeformerCount(), 1);
            bool again = false;
            // Writes the same scene again without failures. Equal text shows that the failed
            // attempt left nothing behind that alters the output.
            ASSERT_TRUE(write(written, -1, again));
            EXPECT_EQ(ReadText(path), normal);
        }
        written->Destroy(true);
        // Also stops at the first failed check, since the following rounds would probably repeat
        // the same report many times.
        if (!injected || HasFailure()) break;
    }
    EXPECT_GT(failed, 0);
}

// A file that takes the whole text into its buffer but cannot grow on the disk (the limit below
// the file's size) fails only at its close: the scene keeps its own meshes and names, and the
// old file stays.
TEST_F(DxfWriter, FailedClosesLeaveTheMeshesAndNames)
{
    KrzScene* before = KrzScene::Create(manager, "scene");
    AddPolygonMeshes(before);
    const std::string path = Path("close.dxf");
    // The body reports by text: an empty string means success, otherwise it names the first
    // condition that did not hold. The caller asserts on it.
    const std::string failure = KrzRunInChild([&]() -> std::string {
        KrzScene* written = KrzScene::Create(manager, "scene");
        const HeldMeshes held = AddPolygonMeshes(written);
        WriteText("close.dxf", "old contents");
        // The old contents of 12 bytes fit under 64 and are written before the limit is set. The
        // new file cannot fit, as even the layout of an empty scene is longer.
        if (!KrzSetFileSizeLimit(64)) return "no file-size limit";
        KrzStatus local;
        bool documented = false;
        bool closed = false;
        {
            KrzDxfWriter writer(manager, 0, &local);
            writer.SetSettingsTree(settings);
            // The two results are kept apart because the case needs the document to be accepted
            // and the close alone to fail; a refusal before that is reported as a separate
            // problem.
            documented = writer.CreateFile(path.c_str()) && writer.WriteDocument(written);
            closed = documented && writer.CloseFile();
        }
        // Lifts the limit again before the checks.
        KrzSetFileSizeLimit(-1);
        if (!documented) return std::string("the document was refused before its close: ") + local.Message();
        if (closed) return "a close past the limit answered true";
        if (local.code == KrzStatusCode::Success) return "failed without a reason";
        if (ReadText(path) != "old contents") return "the old file was replaced";
        const std::string difference = CompareDocuments(before, written);
        if (!difference.empty()) return "the scene changed: " + difference;
        for (std::size_t n = 0; n < held.nodes.size(); ++n) {
            if (held.nodes[n]->GetNodeAttributeCount() != 1 || held.nodes[n]->GetMesh() != held.meshes[n])
                return "node " + std::to_string(n) + " lost its mesh";
        }
        return "";
    });
    EXPECT_EQ(failure, "");
    before->Destroy(true);
}

// The file's creation with each allocation in turn failing (the folder, the temporary file's
// name): it answers true with a temporary file beside the target, or false for lack of memory,
// never with one elsewhere.
TEST_F(DxfWriter, FileCreationShortOfMemoryFailsForMemory)
{
    // Counts the entries of one folder, without its subfolders, whose names contain the mark of a
    // temporary file; each match adds 1.
    const auto temporariesIn = [](const std::filesystem::path& where) {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(where))
            count += entry.path().filename().string().find(".krzwrite-") != std::string::npos;
        return count;
    };
    const std::string path = std::filesystem::absolute(Path("created.dxf")).string();
    // The root may already hold such files, so the later counts are compared with this one and not
    // with 0.
    const int rootBefore = temporariesIn("/");
    int failed = 0;
    for (int failing = 0;; ++failing) {
        SCOPED_TRACE(failing);
        KrzStatus local;
        bool created = false;
        bool injected = false;
        int beside = 0;
        int inRoot = 0;
        {
            KrzTestAllocGuard guard(KrzTestAllocGuard::LeakCheck::Off);
            KrzTestAllocHooks::FailNth(failing);
            {
                KrzDxfWriter writer(manager, 0, &local);
                created = writer.CreateFile(path.c_str());
                // Listing the folders allocates too. Without the pause the armed failure could
                // strike the test's own code instead of the writer.
                KrzAllocFailurePause pause;
                // Counted while the writer is still open, as the temporary file is expected to
                // exist only between the creation and the end of the writer.
                beside = temporariesIn(folder);
                inRoot = temporariesIn("/");
            }
            injected = guard.Counts().injectedFailures > 0;
            KrzTestAllocHooks::StopFailing();
        }
        EXPECT_EQ(inRoot, rootBefore);
        if (created) {
            EXPECT_EQ(beside, 1);
        } else {
            ++failed;
            // The reason must be the lack of memory itself, not, for example, a path that could
            // not be opened as a result of it.
            EXPECT_EQ(local.code, KrzStatusCode::InsufficientMemory) << local.Message();
            EXPECT_STREQ(local.Message(), "Insufficient memory");
        }
        if (!injected || HasFailure()) break;
    }
    EXPECT_GT(failed, 0);
}

TEST_F(DxfWriter, FailedWritesLeaveTheOldFile)
{
    QuadNode("quad");
    const std::string path = WriteText("old.dxf", "old contents");
    // Tries every fifth allocation, not each one, until a round passes without an injected
    // failure. The same scene is written in all rounds.
    for (int failing = 0;; failing += 5) {
        SCOPED_TRACE(failing);
        KrzTestAllocGuard guard(KrzTestAllocGuard::LeakCheck::Off);
        KrzTestAllocHooks::FailNth(failing);
        bool written = false;
        {
            KrzStatus local;
            KrzDxfWriter writer(manager, 0, &local);
            if (writer.CreateFile(path.c_str()) && writer.WriteDocument(scene)) written = writer.CloseFile();
        }
        const bool injected = guard.Counts().injectedFailures > 0;
        KrzTestAllocHooks::StopFailing();
        const std::string text = ReadText(path);
        // The last 8 characters must be the closing EOF pair, which a file cut short lacks. The
        // size is tested first, as size() - 8 is unsigned and would wrap for a shorter text.
        const bool whole = text.size() >= 8 && text.compare(text.size() - 8, 8, "  0\nEOF\n") == 0;
        // The target holds either the old text or a complete new file, whatever the write
        // answered. A part of a file is not accepted.
        EXPECT_TRUE(text == "old contents" || whole);
        if (written) {
            EXPECT_TRUE(whole);
        }
        // The writer is gone by now, so no temporary file may remain in the folder, after success
        // or failure.
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            EXPECT_EQ(entry.path().filename().string().find(".krzwrite-"), std::string::npos) << entry.path();
        if (!injected) break;
        // A successful round has replaced the file, so the old text is put back for the next one.
        WriteText("old.dxf", "old contents");
    }

    // A file that cannot grow past a limit (a full disk), wherever the limit falls: the write
    // fails with a reason and the old file stays.
    ASSERT_TRUE(WriteDxf(path)) << status.Message();
    // The size of a full file bounds the limits: 0, 97, 194 and so on stay below it, so each of
    // these writes must fail.
    const std::size_t whole = ReadText(path).size();
    for (std::size_t limit = 0; limit < whole; limit += 97) {
        SCOPED_TRACE(limit);
        WriteText("old.dxf", "old contents");
        const std::string failure = KrzRunInChild([&]() -> std::string {
            KrzStatus local;
            bool limited = false;
            const bool written = WriteUnderLimit<KrzDxfWriter>(path, limit, local, limited);
            // Tested before the result, because without a limit in force the write could rightly
            // succeed.
            if (!limited) return "no file-size limit";
            if (written) return "a write past the limit answered true";
            if (local.code == KrzStatusCode::Success || local.Message()[0] == '\0') return "failed without a reason";
            if (ReadText(path) != "old contents") return "the old file was replaced";
            return "";
        });
        EXPECT_EQ(failure, "");
    }
}

} // namespace
} // namespace krztest
