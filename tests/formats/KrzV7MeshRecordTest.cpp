// Mesh bodies of version 7 files: polygon-vertex encoding both ways, subdivision settings,
// points with and without a pivot, edges, and the checks that keep bad indices out of a mesh.
#include "../io/KrzIOTestUtil.h"
#include "KrzV7GeometryFixture.h"
#include "KrzV7SceneFileFixture.h"

#include "formats/native7/KrzFormatReaderV7.h"
#include "io/KrzIOBase.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include "formats/native7/KrzV7GeometryRecords.h"
#include "geometry/KrzLayerContainer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

using namespace krzsdk;
using krztest::V7Bytes;
using krztest::V7OpenedBlock;

namespace {

using MeshRecordTest = krztest::V7EncodingTest;
using MeshReadTest = krztest::V7RecordTest;

// Point i is (i, 2i, 3i) with w 1, so a coordinate tells which point it came from: of 5 points the
// last is (4, 8, 12). Tests that spell out expected coordinates depend on this pattern.
void AddPoints(KrzMesh* mesh, int count)
{
    for (int i = 0; i < count; ++i) mesh->SetControlPoint(KrzVector4(i, 2.0 * i, 3.0 * i, 1.0), i);
}

// Corners can be appended only between OpenPolygon and ClosePolygon. An empty list still opens and
// closes a polygon, which gives the mesh one without corners.
void AddPolygon(KrzMesh* mesh, std::vector<int> corners)
{
    mesh->OpenPolygon();
    for (const int c : corners) mesh->AppendPolygonCorner(c);
    mesh->ClosePolygon();
}

// Collects control point indices polygon by polygon, in corner order, so one EXPECT_EQ compares
// polygon count, sizes and corners together. A polygon without corners would show up as an empty
// inner vector.
std::vector<std::vector<int>> PolygonsOf(const KrzMesh* mesh)
{
    std::vector<std::vector<int>> polygons;
    for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
        std::vector<int> corners;
        for (int c = 0; c < mesh->PolygonSize(p); ++c) corners.push_back(mesh->PolygonCornerPoint(p, c));
        polygons.push_back(corners);
    }
    return polygons;
}

// Runs just the mesh body writer inside a block that the fixture opens and closes. A null pivot
// goes to the writer as it is. The body has to report success in each test that uses this helper,
// including the one for a mesh without points.
V7Bytes WriteMesh(KrzMesh* mesh, bool binary, const KrzMatrix* pivot = nullptr)
{
    return krztest::WriteV7GeometryBlock(binary, [&](KrzFieldFile& file, KrzStatus& status) {
        KrzV7GeometryWriter writer(file, kKrzV7DefaultVersionNumber, &status);
        EXPECT_TRUE(writer.WriteMeshBody(*mesh, pivot));
    });
}

// A body of raw fields written by the test itself.
V7Bytes WriteFields(const std::function<void(KrzFieldFile&)>& fields)
{
    // The encoding is fixed to binary, since these tests are about what the reader makes of the
    // values. The callback runs during this call, so lambdas passed in may capture locals by
    // reference.
    return krztest::WriteV7GeometryBlock(true, [&](KrzFieldFile& file, KrzStatus&) { fields(file); });
}

// Writes one array field. An empty vector still produces the field, with a count of 0, and that
// differs from leaving the field out; the decoding cases use both.
void PutInts(KrzFieldFile& file, const char* name, std::vector<std::int32_t> values)
{
    file.BeginWriteField(name);
    file.PutIntArray(static_cast<std::int32_t>(values.size()), values.data());
    file.EndWriteField();
}

// The count is the number of doubles, not of points, so a caller can write an array that ends in
// the middle of a triple.
void PutDoubles(KrzFieldFile& file, const char* name, std::vector<double> values)
{
    file.BeginWriteField(name);
    file.PutDoubleArray(static_cast<std::int32_t>(values.size()), values.data());
    file.EndWriteField();
}

} // namespace

// A polygon has no stored length. Its last corner c is written as -c - 1, and the negative sign
// ends the polygon: {0, 1, 2} becomes 0, 1, -3 and {2, 1, 3, 4} becomes 2, 1, 3, -5.
TEST_P(MeshRecordTest, TriangleAndQuadKeepTheirCornersBothWays)
{
    KrzMesh* mesh = KrzMesh::Create(manager, "m");
    AddPoints(mesh, 5);
    AddPolygon(mesh, {0, 1, 2});
    AddPolygon(mesh, {2, 1, 3, 4});
    V7OpenedBlock opened(WriteMesh(mesh, GetParam()));
    ASSERT_TRUE(opened.entered);
    EXPECT_EQ(opened.Ints("PolygonVertexIndex"), (std::vector<std::int32_t>{0, 1, -3, 2, 1, 3, -5}));
    // Five points give 15 values because x, y and z are stored and w is not.
    EXPECT_EQ(opened.Doubles("Vertices").size(), 15u);

    KrzMesh* read = KrzMesh::Create(manager, "r");
    KrzV7GeometryReader reader(opened.file, &opened.status);
    EXPECT_TRUE(reader.ReadMeshBody(*read));
    EXPECT_EQ(opened.status.code, KrzStatusCode::Success) << opened.status.Message();
    // Comparing against the source mesh checks corner order and polygon boundaries, not just the
    // number of corners.
    EXPECT_EQ(PolygonsOf(read), PolygonsOf(mesh));
    ASSERT_EQ(read->ControlPointCount(), 5);
    EXPECT_EQ(read->GetControlPoint(4).x, 4.0);
    EXPECT_EQ(read->GetControlPoint(4).z, 12.0);
}

// The end of a polygon is marked on its last corner, so a polygon with no corners has nothing to
// carry the mark and cannot be expressed in the array.
TEST_P(MeshRecordTest, EmptyPolygonIsLeftOutAndTheOthersStayApart)
{
    KrzMesh* mesh = KrzMesh::Create(manager, "m");
    AddPoints(mesh, 5);
    AddPolygon(mesh, {0, 1, 2});
    AddPolygon(mesh, {});
    AddPolygon(mesh, {2, 1, 3, 4});
    AddPolygon(mesh, {4, 3, 0});
    V7OpenedBlock opened(WriteMesh(mesh, GetParam()));
    // The last polygon ends in corner 0, stored as -0 - 1 = -1. A plain sign change would leave 0,
    // which could not be told from an ordinary corner.
    EXPECT_EQ(opened.Ints("PolygonVertexIndex"), (std::vector<std::int32_t>{0, 1, -3, 2, 1, 3, -5, 4, 3, -1}));
    KrzMesh* read = KrzMesh::Create(manager, "r");
    KrzV7GeometryReader(opened.file, &opened.status).ReadMeshBody(*read);
    // Four polygons went in and three come back, so polygon indices after the empty one drop by
    // one: {4, 3, 0} moves from index 3 to index 2. Anything that refers to polygons by index has
    // to allow for that.
    EXPECT_EQ(PolygonsOf(read), (std::vector<std::vector<int>>{{0, 1, 2}, {2, 1, 3, 4}, {4, 3, 0}}));
}

// Both passes set the same values and differ in smoothness alone, so whether the fields appear
// depends on smoothness and not on the other settings being non-default.
TEST_P(MeshRecordTest, SubdivisionSettingsOnlyAboveSmoothnessOne)
{
    for (const int smoothness : {1, 2}) {
        KrzMesh* mesh = KrzMesh::Create(manager, "m");
        AddPoints(mesh, 1);
        mesh->SetSmoothness(smoothness);
        mesh->SetPreviewDivisionLevels(3);
        mesh->SetRenderDivisionLevels(4);
        mesh->SetDisplaySubdivisions(true);
        mesh->SetBoundaryRule(2);
        mesh->SetPreserveBorders(true);
        // One flag is false between two true ones, so a reader or writer that mixed up
        // neighbouring flags would fail the checks below.
        mesh->SetPreserveHardEdges(false);
        mesh->SetPropagateEdgeHardness(true);
        V7OpenedBlock opened(WriteMesh(mesh, GetParam()));
        EXPECT_EQ(opened.file.CountFieldInstances("Smoothness"), smoothness > 1 ? 1 : 0);
        EXPECT_EQ(opened.file.CountFieldInstances("PropagateEdgeHardness"), smoothness > 1 ? 1 : 0);
        // The -1 is the default handed back when the field is absent, which keeps a missing field
        // apart from a stored 0 or 1.
        EXPECT_EQ(opened.file.ReadIntField("DisplaySubdivisions", -1), smoothness > 1 ? 1 : -1);
        // The lookup above has already read from the block, so reading the body starts again from
        // its top.
        opened.file.RewindBlock();
        KrzMesh* read = KrzMesh::Create(manager, "r");
        KrzV7GeometryReader(opened.file, &opened.status).ReadMeshBody(*read);
        const KrzMeshSubdivision& s = read->Subdivision();
        // Smoothness 1 is not stored, so the new mesh keeps its initial 0 and does not get the 1
        // back. The division levels set to 3 and 4 are lost in the same way.
        if (smoothness == 1) {
            EXPECT_EQ(s.smoothness, 0);
            EXPECT_EQ(s.previewDivisionLevels, 0);
            continue;
        }
        EXPECT_EQ(s.smoothness, 2);
        EXPECT_EQ(s.previewDivisionLevels, 3);
        EXPECT_EQ(s.renderDivisionLevels, 4);
        EXPECT_TRUE(s.displaySubdivisions);
        EXPECT_EQ(s.boundaryRule, 2);
        EXPECT_TRUE(s.preserveBorders);
        EXPECT_FALSE(s.preserveHardEdges);
        EXPECT_TRUE(s.propagateEdgeHardness);
    }
}

// A pivot that differs from identity by no more than the tolerance must leave the written points
// bit for bit the same. The comparison is exact, so even a tiny multiplication error would show.
TEST_P(MeshRecordTest, PivotWithinTheToleranceLeavesPointsAndAMoveShiftsThem)
{
    KrzMesh* mesh = KrzMesh::Create(manager, "m");
    AddPoints(mesh, 3);
    KrzMatrix nearIdentity;
    // Entries 1 and 14 of the 16 lie off the diagonal, where identity has 0. One deviation is
    // positive and one negative, so the check has to look at the size of the difference and not at
    // its sign.
    nearIdentity.Buffer()[1] = 1e-6;
    nearIdentity.Buffer()[14] = -1e-6;
    KrzMatrix moved;
    moved.SetTranslationOnly(KrzVector4(1.0, 0.0, 0.0, 0.0));
    const std::vector<double> original = {0, 0, 0, 1, 2, 3, 2, 4, 6};
    // The translation by 1 in x turns the x values 0, 1, 2 into 1, 2, 3 and leaves y and z as they
    // were.
    const std::vector<double> shifted = {1, 0, 0, 2, 2, 3, 3, 4, 6};
    EXPECT_EQ(V7OpenedBlock(WriteMesh(mesh, GetParam(), &nearIdentity)).Doubles("Vertices"), original);
    EXPECT_EQ(V7OpenedBlock(WriteMesh(mesh, GetParam(), &moved)).Doubles("Vertices"), shifted);
}

// A mesh without points is not an error: WriteMesh expects the writer to return true, and the
// block itself exists and can be entered. It holds no field at all, not even the GeometryVersion
// that a mesh with points gets.
TEST_P(MeshRecordTest, MeshWithoutPointsWritesNoBody)
{
    KrzMesh* mesh = KrzMesh::Create(manager, "m");
    V7OpenedBlock opened(WriteMesh(mesh, GetParam()));
    ASSERT_TRUE(opened.entered);
    EXPECT_EQ(opened.file.GetFieldCount(), 0);
}

TEST_P(MeshRecordTest, EdgesRoundTrip)
{
    KrzMesh* mesh = KrzMesh::Create(manager, "m");
    AddPoints(mesh, 4);
    AddPolygon(mesh, {0, 1, 2, 3});
    // Edges are derived from the polygons, so this has to follow AddPolygon. A single quad has
    // four sides and therefore four edges.
    mesh->GenerateEdges();
    ASSERT_EQ(mesh->EdgeCount(), 4);
    V7OpenedBlock opened(WriteMesh(mesh, GetParam()));
    // An edge takes one int, the corner at which it starts, rather than a pair of points. The four
    // edges of the quad are thus 0, 1, 2, 3.
    EXPECT_EQ(opened.Ints("Edges"), (std::vector<std::int32_t>{0, 1, 2, 3}));
    KrzMesh* read = KrzMesh::Create(manager, "r");
    KrzV7GeometryReader(opened.file, &opened.status).ReadMeshBody(*read);
    ASSERT_EQ(read->EdgeCount(), 4);
    for (int e = 0; e < 4; ++e) EXPECT_EQ(read->EdgeCorner(e), mesh->EdgeCorner(e));
}

// Each MeshRecordTest runs twice, with GetParam() true for binary and false for text. The name
// generator puts the encoding into the test name, so a failure shows which one broke.
INSTANTIATE_TEST_SUITE_P(Encodings, MeshRecordTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Binary" : "Ascii"; });

// Feeds hand-written index arrays to the reader. A refused array leaves the mesh without polygons
// but keeps its points, and the refusal is reported through the status.
TEST_F(MeshReadTest, PolygonVertexIndexDecoding)
{
    struct Case {
        const char* label;
        int points;  // 0: no "Vertices" field at all
        std::vector<std::int32_t> values;
        std::vector<std::vector<int>> polygons;
        bool refused;
    };
    // In 0, 1, -3, 3, 2 the -3 decodes to corner 2 and closes the first polygon; the end of the
    // array closes {3, 2}. With three points the valid corners are 0 to 2, so -4, which decodes to
    // 3, is one too far and takes the whole array with it.
    const Case cases[] = {
        {"no negative value", 3, {0, 1, 2}, {{0, 1, 2}}, false},
        {"open last polygon", 4, {0, 1, -3, 3, 2}, {{0, 1, 2}, {3, 2}}, false},
        {"empty array", 3, {}, {}, false},
        {"corner past the points", 3, {0, 1, -4}, {}, true},
        {"smallest int", 3, {INT32_MIN}, {}, true},
        {"corners without vertices", 0, {0, 1, -3}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        V7OpenedBlock opened(WriteFields([&](KrzFieldFile& file) {
            // Only the number of points matters to the index check, so all coordinates share one
            // value. With 0 points the field is left out altogether instead of being written
            // empty.
            if (c.points > 0) PutDoubles(file, "Vertices", std::vector<double>(static_cast<std::size_t>(3 * c.points), 0.5));
            PutInts(file, "PolygonVertexIndex", c.values);
        }));
        KrzMesh* mesh = KrzMesh::Create(manager, "m");
        // The return value stays true for a refused array as well, so a caller that wants to know
        // about bad indices has to look at the status.
        EXPECT_TRUE(KrzV7GeometryReader(opened.file, &opened.status).ReadMeshBody(*mesh));
        EXPECT_EQ(PolygonsOf(mesh), c.polygons);
        // Points are kept whether or not the index array was accepted.
        EXPECT_EQ(mesh->ControlPointCount(), c.points);
        if (c.refused) {
            EXPECT_EQ(opened.status.code, KrzStatusCode::InvalidParameter);
            EXPECT_EQ(std::string(opened.status.Message()), "Index out of range (PolygonVertexIndex)");
        } else {
            EXPECT_EQ(opened.status.code, KrzStatusCode::Success);
        }
        mesh->Destroy();
    }
}

// INT32_MIN decodes to 2147483647. Negating it first would overflow a 32-bit int, so the decoding
// has to add one before it negates, or flip the bits.
TEST_F(MeshReadTest, SmallestIntDecodesToTheLargestCornerBelowIt)
{
    // Only a mesh with that many points could hold it; the decoding is what matters here.
    V7OpenedBlock opened(WriteFields([](KrzFieldFile& file) { PutInts(file, "PolygonVertexIndex", {INT32_MIN}); }));
    KrzMesh* mesh = KrzMesh::Create(manager, "m");
    KrzV7GeometryReader(opened.file, &opened.status).ReadMeshBody(*mesh);
    EXPECT_EQ(mesh->GetPolygonCount(), 0);
    EXPECT_EQ(std::string(opened.status.Message()), "Index out of range (PolygonVertexIndex)");
}

// Seven doubles make two whole points; the seventh is left over and is dropped without creating a
// third.
TEST_F(MeshReadTest, VerticesAreReadInWholeTriples)
{
    V7OpenedBlock opened(WriteFields([](KrzFieldFile& file) { PutDoubles(file, "Vertices", {1, 2, 3, 4, 5, 6, 7}); }));
    KrzMesh* mesh = KrzMesh::Create(manager, "m");
    KrzV7GeometryReader(opened.file, &opened.status).ReadMeshBody(*mesh);
    ASSERT_EQ(mesh->ControlPointCount(), 2);
    const KrzVector4 second = mesh->GetControlPoint(1);
    EXPECT_EQ(second.x, 4.0);
    EXPECT_EQ(second.z, 6.0);
    // The file holds no w, and a point read from it has w 0 even where the written mesh had 1.
    EXPECT_EQ(second.w, 0.0);
}

// Smoothness is the field that switches the whole group on. Here the other seven are present with
// value 1, and without it none of the values checked below takes effect.
TEST_F(MeshReadTest, SubdivisionFieldsWithoutSmoothnessLeaveTheMeshAlone)
{
    V7OpenedBlock opened(WriteFields([](KrzFieldFile& file) {
        for (const char* name : {"PreviewDivisionLevels", "RenderDivisionLevels", "DisplaySubdivisions", "BoundaryRule",
                                 "PreserveBorders", "PreserveHardEdges", "PropagateEdgeHardness"}) {
            file.WriteIntField(name, 1);
        }
    }));
    KrzMesh* mesh = KrzMesh::Create(manager, "m");
    // The 5 differs from the 1 in the file and from a fresh mesh's value, so it reveals both an
    // overwrite and a reset.
    mesh->SetBoundaryRule(5);
    KrzV7GeometryReader(opened.file, &opened.status).ReadMeshBody(*mesh);
    EXPECT_EQ(mesh->Subdivision().boundaryRule, 5);
    EXPECT_EQ(mesh->Subdivision().previewDivisionLevels, 0);
    EXPECT_FALSE(mesh->Subdivision().preserveBorders);
}

// Three corners allow edges 0 to 2. The value 3 is one past the end and -1 lies below the start.
// One bad entry drops the whole list, even the valid 0 beside the 3, while the polygon stays.
TEST_F(MeshReadTest, EdgesOutsideTheCornersAreRefused)
{
    for (const std::vector<std::int32_t>& edges : {std::vector<std::int32_t>{0, 3}, std::vector<std::int32_t>{-1}}) {
        V7OpenedBlock opened(WriteFields([&](KrzFieldFile& file) {
            PutDoubles(file, "Vertices", std::vector<double>(9, 0.0));
            PutInts(file, "PolygonVertexIndex", {0, 1, -3});
            PutInts(file, "Edges", edges);
        }));
        KrzMesh* mesh = KrzMesh::Create(manager, "m");
        KrzV7GeometryReader(opened.file, &opened.status).ReadMeshBody(*mesh);
        EXPECT_EQ(mesh->EdgeCount(), 0);
        EXPECT_EQ(mesh->GetPolygonCount(), 1);
        EXPECT_EQ(std::string(opened.status.Message()), "Index out of range (Edges)");
        mesh->Destroy();
    }
}

// Pins the text form byte for byte: field order, tabs, number format and the space after the brace
// that closes an array. Any change in the writer's layout has to be made here as well.
TEST_F(MeshReadTest, GoldenAsciiMeshBody)
{
    KrzMesh* mesh = KrzMesh::Create(manager, "m");
    // The low bit of i gives x and the next bit gives y: (0,0), (1,0), (0,1), (1,1).
    for (int i = 0; i < 4; ++i) mesh->SetControlPoint(KrzVector4(i & 1, i >> 1, 0, 1), i);
    AddPolygon(mesh, {0, 1, 3});
    AddPolygon(mesh, {0, 3, 2});
    auto* normals = KrzLayerElementNormal::Create(mesh, "");
    normals->SetMappingMode(KrzMappingMode::ByPolygonVertex);
    // ByPolygonVertex needs one normal per corner, and two triangles have six. That gives the 18
    // values of Normals and the 6 of NormalsW in the expected text.
    for (int i = 0; i < 6; ++i) normals->GetDirectArray()->Add(KrzVector4(0, 0, 1, 1));
    mesh->LayerAt(0)->SetNormalElement(normals);
    const V7Bytes bytes = WriteMesh(mesh, false);
    const std::string text(bytes.begin(), bytes.end());
    // The comparison starts at the geometry block, so the header text in front of it does not
    // matter here.
    const std::size_t begin = text.find("Geometry: 1 {");
    ASSERT_NE(begin, std::string::npos);
    EXPECT_EQ(text.substr(begin), "Geometry: 1 {\n"
                                  "\tVertices: *12 {\n"
                                  "\t\ta: 0,0,0,1,0,0,0,1,0,1,1,0\n"
                                  "\t} \n"
                                  "\tPolygonVertexIndex: *6 {\n"
                                  "\t\ta: 0,1,-4,0,3,-3\n"
                                  "\t} \n"
                                  "\tGeometryVersion: 124\n"
                                  "\tLayerElementNormal: 0 {\n"
                                  "\t\tVersion: 102\n"
                                  "\t\tName: \"\"\n"
                                  "\t\tMappingInformationType: \"ByPolygonVertex\"\n"
                                  "\t\tReferenceInformationType: \"Direct\"\n"
                                  "\t\tNormals: *18 {\n"
                                  "\t\t\ta: 0,0,1,0,0,1,0,0,1,0,0,1,0,0,1,0,0,1\n"
                                  "\t\t} \n"
                                  "\t\tNormalsW: *6 {\n"
                                  "\t\t\ta: 1,1,1,1,1,1\n"
                                  "\t\t} \n"
                                  "\t}\n"
                                  "\tLayer: 0 {\n"
                                  "\t\tVersion: 100\n"
                                  "\t\tLayerElement:  {\n"
                                  "\t\t\tType: \"LayerElementNormal\"\n"
                                  "\t\t\tTypedIndex: 0\n"
                                  "\t\t}\n"
                                  "\t}\n"
                                  "}\n");
}

namespace {

// A whole file: a model holding a mesh whose body is a quad with normals by control point.
std::string WriteMeshSceneFile(const std::string& path)
{
    // Returns an empty string on success and the status message otherwise, so the caller's
    // comparison with "" prints the reason when the file could not be written.
    KrzStatus status;
    KrzFieldFile file(true, &status);
    if (!krztest::CreateV7File(file, path, true)) return status.Message();
    krztest::WriteV7Definitions(file, {"Model", "Geometry"});
    file.BeginWriteField("Objects");
    file.BeginWriteBlock();
    // The numbers 1 for the model and 2 for the geometry are the ids that the Connections section
    // refers to below.
    file.BeginWriteField("Model");
    file.PutInt64(1);
    file.PutString("Model::Holder");
    file.PutString("Mesh");
    file.BeginWriteBlock();
    file.EndWriteBlockAndField();
    file.BeginWriteField("Geometry");
    file.PutInt64(2);
    file.PutString("Geometry::Quad");
    file.PutString("Mesh");
    file.BeginWriteBlock();
    // Four points and one quad; the -4 decodes to corner 3 and closes it.
    PutDoubles(file, "Vertices", {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0});
    PutInts(file, "PolygonVertexIndex", {0, 1, 2, -4});
    file.WriteIntField("GeometryVersion", 124);
    file.BeginWriteField("LayerElementNormal");
    file.PutInt(0);
    file.BeginWriteBlock();
    file.WriteIntField("Version", 101);
    file.WriteStringField("Name", "");
    // This mapping takes one normal per control point, so the four points need four normals, 12
    // doubles. The golden test above uses six, one per corner.
    file.WriteStringField("MappingInformationType", "ByVertice");
    file.WriteStringField("ReferenceInformationType", "Direct");
    PutDoubles(file, "Normals", {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1});
    file.EndWriteBlockAndField();
    file.BeginWriteField("Layer");
    file.PutInt(0);
    file.BeginWriteBlock();
    file.WriteIntField("Version", 100);
    file.BeginWriteField("LayerElement");
    file.BeginWriteBlock();
    file.WriteStringField("Type", "LayerElementNormal");
    file.WriteIntField("TypedIndex", 0);
    // The four closing calls end LayerElement, Layer, Geometry and Objects, in that order.
    file.EndWriteBlockAndField();
    file.EndWriteBlockAndField();
    file.EndWriteBlockAndField();
    file.EndWriteBlockAndField();
    file.BeginWriteField("Connections");
    file.BeginWriteBlock();
    // Each pair runs from child to parent: model 1 goes under 0, the scene root, and geometry 2
    // goes under model 1. The test below follows these links to reach the mesh.
    for (const auto& [source, destination] : {std::pair<int, int>{1, 0}, std::pair<int, int>{2, 1}}) {
        file.BeginWriteField("C");
        file.PutString("OO");
        file.PutInt64(source);
        file.PutInt64(destination);
        file.EndWriteField();
    }
    file.EndWriteBlockAndField();
    return file.CloseWithEmbeddedData(nullptr, nullptr) ? std::string() : std::string(status.Message());
}

} // namespace

TEST_F(MeshReadTest, WholeFileReadsTheMeshBodyOfItsModel)
{
    const std::string path = krztest::TempPath("v7mesh") + ".krz";
    ASSERT_EQ(WriteMeshSceneFile(path), "");
    KrzImporter* importer = KrzImporter::Create(manager, "importer");
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzStatus status;
    {
        // The inner scope destroys the reader before the file is removed; some platforms, Windows
        // among them, refuse to delete a file that is still open.
        KrzFormatReaderV7 reader(manager, importer, 0, &status);
        ASSERT_TRUE(reader.OpenFile(path.c_str())) << status.Message();
        EXPECT_TRUE(reader.ReadDocument(scene)) << status.Message();
    }
    std::remove(path.c_str());
    // The child count is checked first, so an empty scene ends in the assertion below and not in a
    // request for a child that does not exist.
    KrzNode* holder = scene->GetRootNode()->GetChildCount() > 0 ? scene->GetRootNode()->GetChild(0) : nullptr;
    ASSERT_NE(holder, nullptr);
    // The geometry arrives as the first attribute of its model's node, which is how the connection
    // from 2 to 1 shows in the scene.
    KrzMesh* mesh = KrzCastToMesh(holder->GetNodeAttributeByIndex(0));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(PolygonsOf(mesh), (std::vector<std::vector<int>>{{0, 1, 2, 3}}));
    ASSERT_NE(mesh->LayerAt(0), nullptr);
    const KrzLayerElementNormal* normals = mesh->LayerAt(0)->GetNormalElement();
    ASSERT_NE(normals, nullptr);
    // One normal per control point, which also shows that the reader accepted the layer element's
    // older version number.
    EXPECT_EQ(normals->GetDirectArray()->Count(), 4);
}
