// Version 6 geometry bodies: meshes with their layer elements, subdivisions and weighted maps
// written and imported back in both encodings, the polygon and edge arrays as written and as
// refused, the layer numbering and the element choices of the writer, and the hand-built element
// records the reader keeps or drops.
#include "KrzV6RecordsIFixture.h"

#include "formats/native7/KrzValueLists.h"

#include "geometry/KrzLayer.h"
#include "geometry/KrzLayerContainer.h"
#include "geometry/KrzMesh.h"
#include "objects/KrzDataType.h"
#include "scene/attributes/KrzIndexMapping.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzNodeAttribute.h"
#include "scene/scene/KrzSceneClass.h"

#include <cmath>
#include <fstream>
#include <iterator>

using namespace krzsdk;

namespace {

// Appends one value to a layer element array through an untyped pointer, so T has to be the
// array's own element type: std::int32_t for index arrays, KrzVector4 for normals, bool for holes.
// The compiler cannot catch a mismatch.
template <typename T>
void AppendTo(KrzLayerElementArray* array, const T& value)
{
    // A fatal assertion needs a void function and leaves only this helper. The calling test runs
    // on, so a null array is reported without being dereferenced here.
    ASSERT_NE(array, nullptr);
    array->Append(&value);
}

// Copies one entry out of an array. A null array yields a value-initialised T, so a missing array
// shows up as a failed comparison instead of a crash. That works only when the expected value
// differs from zero or false, so new checks should pick an entry that does.
template <typename T>
T ValueAt(const KrzLayerElementArray* array, int index)
{
    T value{};
    if (array != nullptr) array->CopyOut(index, &value);
    return value;
}

// Reads the whole file in binary mode, which keeps line ends and tabs exactly as written for the
// searches that span several lines. A file that cannot be opened gives an empty string, in which
// every search for absent text would succeed; the tests therefore assert the write first.
std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Adds mesh building and hand-written records to the base fixture, which supplies the manager, the
// statuses and the read and write helpers. The tests work from two sides: Quad builds a mesh
// through the API for the writer, while ReadMeshRecord takes a body put together from Points,
// Ints, LayerRecord and ElementHead and gives it to the reader alone, so that records the writer
// would not produce can be tried.
class V6GeometryRecordsTest : public krztest::V6RecordsTest {
protected:
    // Four points, polygons (0, 1, 2) and (2, 3, 0, 1).
    static KrzMesh* Quad(KrzScene* scene, const char* name)
    {
        KrzMesh* mesh = KrzMesh::Create(scene, name);
        mesh->InitControlPoints(4);
        KrzVector4* points = mesh->ControlPoints();
        // The coordinates differ from point to point: point 3 is (3, 6, -3), and its y of 6 is
        // what the round trip looks for.
        for (int i = 0; i < 4; ++i) points[i] = KrzVector4(i, i * 2.0, -i, 1.0);
        // The polygons have three and four corners, seven together. Arrays mapped by polygon
        // corner therefore need seven entries, those by polygon two and those by control point
        // four.
        for (const std::vector<int>& polygon : {std::vector<int>{0, 1, 2}, std::vector<int>{2, 3, 0, 1}}) {
            mesh->OpenPolygon();
            for (int corner : polygon) mesh->AppendPolygonCorner(corner);
            mesh->ClosePolygon();
        }
        return mesh;
    }

    // Flattens the polygons into one list, each as its size followed by its corners. Quad's mesh
    // gives 3, 0, 1, 2, 4, 2, 3, 0, 1. With the sizes included, two meshes with the same corners
    // but different polygon boundaries do not compare equal.
    static std::vector<int> Corners(const KrzMesh* mesh)
    {
        std::vector<int> out;
        for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
            out.push_back(mesh->PolygonSize(p));
            const KrzMeshPolygon* polygon = mesh->PolygonRecord(p);
            // Goes through the record's firstCorner into the shared index array, so a wrong start
            // offset is noticed as well as a wrong corner.
            for (int c = 0; c < polygon->size; ++c) out.push_back(mesh->PolygonCornerIndices()[polygon->firstCorner + c]);
        }
        return out;
    }

    // One "Geometry" "Mesh" object record read back; its body written by `body`.
    // Read into a plain document: the record as read, before the scene fix-ups turn layer
    // elements into connections.
    KrzMesh* ReadMeshRecord(KrzDocument*& scene, bool binary, const std::function<void(KrzFieldFile&)>& body)
    {
        const std::string path = ObjectsFile("mesh.krz", binary, {"Geometry"}, [&](KrzFieldFile& file) {
            Record(file, "Geometry", "Hand", "Mesh", body);
        });
        // The document goes back through the reference parameter, and the caller destroys it once
        // it is done with the mesh.
        scene = KrzDocument::Create(manager, "read");
        // A non-fatal check, since the fatal form cannot be used in a function that returns a
        // value. It also means that every body passed in has to leave the read as a whole
        // successful, even when one of its arrays is refused.
        EXPECT_TRUE(Read(scene, path)) << status.Message();
        for (int i = 0; i < scene->GetSrcObjectCount(KrzMesh::ClassId); ++i) {
            auto* mesh = static_cast<KrzMesh*>(scene->GetSrcObject(KrzMesh::ClassId, i));
            if (std::strcmp(mesh->GetName(), "Hand") == 0) return mesh;
        }
        // Reached when no mesh named "Hand" came out of the file; the callers assert on the
        // pointer before using it.
        return nullptr;
    }

    // Writes count points as consecutive numbers, three to a point: point i is (3i, 3i+1, 3i+2).
    // The length handed to KrzPutValues is the number of doubles, so three points make nine.
    static void Points(KrzFieldFile& file, int count)
    {
        std::vector<double> values;
        for (int i = 0; i < count * 3; ++i) values.push_back(i);
        file.BeginWriteField("Vertices");
        KrzPutValues(file, static_cast<std::int32_t>(values.size()), values.data());
        file.EndWriteField();
    }

    // Writes a complete integer array field under the given name. The values go out unchecked,
    // which lets the tests write corners and edges that are out of range.
    static void Ints(KrzFieldFile& file, const char* name, const std::vector<std::int32_t>& values)
    {
        file.BeginWriteField(name);
        KrzPutValues(file, static_cast<std::int32_t>(values.size()), values.data());
        file.EndWriteField();
    }

    // Writes a complete layer record: its number ahead of the block, then one entry per pair of
    // element type and typed index. Nothing checks that the element named exists, so entries can
    // point at records that were dropped or never written.
    static void LayerRecord(KrzFieldFile& file, std::int32_t number, const std::vector<std::pair<const char*, std::int32_t>>& entries)
    {
        file.BeginWriteField("Layer");
        file.PutInt(number);
        file.BeginWriteBlock();
        file.WriteIntField("Version", 100);
        for (const auto& [type, typed] : entries) {
            file.BeginWriteField("LayerElement");
            file.BeginWriteBlock();
            file.WriteStringField("Type", type);
            file.WriteIntField("TypedIndex", typed);
            file.EndWriteBlockAndField();
        }
        file.EndWriteBlockAndField();
    }

    // Opens an element record and leaves its block open. The caller adds the value fields and must
    // then call EndWriteBlockAndField, or whatever it writes next ends up inside this element.
    static void ElementHead(KrzFieldFile& file, const char* record, std::int32_t number, const char* mapping,
                            const char* reference, std::int32_t version = 101)
    {
        file.BeginWriteField(record);
        file.PutInt(number);
        file.BeginWriteBlock();
        file.WriteIntField("Version", version);
        file.WriteStringField("Name", "");
        file.WriteStringField("MappingInformationType", mapping);
        file.WriteStringField("ReferenceInformationType", reference);
    }
};

// Fills two layers with one element of nearly each kind, adds a subdivision surface, and compares
// the copy read back with what was set. The values vary with their index, so that a shifted,
// shortened or swapped array does not pass.
TEST_F(V6GeometryRecordsTest, MeshWithItsElementsReadsBackFromBothEncodings)
{
    for (const bool ascii : {false, true}) {
        SCOPED_TRACE(ascii ? "ascii" : "binary");
        KrzScene* scene = KrzScene::Create(manager, "meshes");
        KrzMesh* mesh = Quad(scene, "Body");
        mesh->SetSmoothness(2);
        mesh->SetRenderDivisionLevels(3);
        // The edges have to exist before the smoothing and crease elements are filled, because
        // their loops take their length from EdgeCount().
        mesh->BuildEdgeArray();
        mesh->AppendLayer();
        mesh->AppendLayer();
        KrzLayer* base = mesh->LayerAt(0);
        KrzLayer* second = mesh->LayerAt(1);

        KrzLayerElementNormal* normals = KrzLayerElementNormal::Create(mesh, "normals");
        normals->SetMappingMode(KrzMappingMode::ByPolygonVertex);
        normals->SetReferenceMode(KrzReferenceMode::Direct);
        // One normal per polygon corner, with the corner number in z: entry 6, the last one, must
        // read back as 6.
        for (int c = 0; c < 7; ++c) AppendTo(normals->GetDirectArrayBase(), KrzVector4(0.0, 0.0, c, 0.0));
        base->SetNormalElement(normals);
        // One UV set per layer, told apart by name and by the second direct value, whose y is 0.75
        // on layer 0 and 1.75 on layer 1. Sets bound to the wrong layer would fail both checks.
        for (int l = 0; l < 2; ++l) {
            KrzLayerElementUV* uv = KrzLayerElementUV::Create(mesh, l == 0 ? "map1" : "map2");
            uv->SetMappingMode(KrzMappingMode::ByPolygonVertex);
            uv->SetReferenceMode(KrzReferenceMode::IndexToDirect);
            AppendTo(uv->GetDirectArrayBase(), KrzVector2(0.5 * l, 0.25));
            AppendTo(uv->GetDirectArrayBase(), KrzVector2(1.0, 0.75 + l));
            for (int c = 0; c < 7; ++c) AppendTo<std::int32_t>(uv->GetIndexArray(), c % 2);
            mesh->LayerAt(l)->SetUVElement(uv);
        }
        KrzLayerElementVertexColor* colours = KrzLayerElementVertexColor::Create(mesh, "paint");
        colours->SetMappingMode(KrzMappingMode::ByControlPoint);
        colours->SetReferenceMode(KrzReferenceMode::Direct);
        for (int p = 0; p < 4; ++p) AppendTo(colours->GetDirectArrayBase(), KrzColor(0.1 * p, 0.2, 0.3, 1.0));
        second->SetVertexColorElement(colours);
        KrzLayerElementMaterial* materials = KrzLayerElementMaterial::Create(mesh, "");
        materials->SetMappingMode(KrzMappingMode::ByPolygon);
        materials->SetReferenceMode(KrzReferenceMode::IndexToDirect);
        // One index per polygon, 1 and then 0, with nothing in the direct array.
        AppendTo<std::int32_t>(materials->GetIndexArray(), 1);
        AppendTo<std::int32_t>(materials->GetIndexArray(), 0);
        base->SetMaterialElement(materials);
        KrzLayerElementSmoothing* smoothing = KrzLayerElementSmoothing::Create(mesh, "");
        smoothing->SetMappingMode(KrzMappingMode::ByEdge);
        smoothing->SetReferenceMode(KrzReferenceMode::Direct);
        for (int e = 0; e < mesh->EdgeCount(); ++e) AppendTo<std::int32_t>(smoothing->GetDirectArrayBase(), e % 2);
        base->SetSmoothingElement(smoothing);
        KrzLayerElementCrease* creases = KrzLayerElementCrease::Create(mesh, "creases");
        creases->SetMappingMode(KrzMappingMode::ByEdge);
        // Multiples of 0.125 are exact in binary, so edge 2 can be compared with 0.25 without a
        // tolerance.
        for (int e = 0; e < mesh->EdgeCount(); ++e) AppendTo(creases->GetDirectArrayBase(), 0.125 * e);
        base->SetEdgeCreaseElement(creases);
        KrzLayerElementHole* holes = KrzLayerElementHole::Create(mesh, "holes");
        holes->SetMappingMode(KrzMappingMode::ByPolygon);
        AppendTo(holes->GetDirectArrayBase(), false);
        AppendTo(holes->GetDirectArrayBase(), true);
        base->SetHoleElement(holes);
        // The types and names run in parallel: column 0 is the number "weight", column 1 the bool
        // "flag". The 7 passed to Create is the id that GetId must return after the read.
        KrzArray<KrzDataType> types;
        types.Add(KrzGetBuiltInDataType(KrzBuiltInDataType::Number));
        types.Add(KrzGetBuiltInDataType(KrzBuiltInDataType::Bool));
        KrzArray<const char*> names;
        names.Add("weight");
        names.Add("flag");
        KrzLayerElementUserData* data = KrzLayerElementUserData::Create(mesh, "data", 7, types, names);
        data->SetMappingMode(KrzMappingMode::ByControlPoint);
        // Gives both columns their four entries, one per control point, before the loop overwrites
        // them in place.
        data->ResizeAllFieldArrays(4);
        for (int p = 0; p < 4; ++p) {
            // The locals have the type of their column, double and bool, because Overwrite
            // receives only an address.
            const double weight = 0.5 * p;
            const bool flag = p == 2;
            data->GetFieldArray(0)->Overwrite(p, &weight);
            data->GetFieldArray(1)->Overwrite(p, &flag);
        }
        base->SetUserDataElement(data);
        AddNode(scene, "Body", mesh);

        KrzSubDiv* subdivision = KrzSubDiv::Create(scene, "Smooth");
        subdivision->InitSubdivLevel(2, 0, 3);
        subdivision->SetSmoothness(4);
        // Level count 2, current level 1 and smoothness 4 all differ, so two fields exchanged on
        // the way would be noticed.
        subdivision->SetCurrentLevel(1);
        AddNode(scene, "Smooth", subdivision);

        KrzScene* copy = RoundTrip(scene, ascii);
        KrzNode* node = copy->FindNode("Body");
        ASSERT_NE(node, nullptr);
        ASSERT_NE(node->GetNodeAttribute(), nullptr);
        // The kind is asserted before the static_cast below, which does no check of its own at run
        // time.
        ASSERT_EQ(node->GetNodeAttribute()->GetAttributeKind(), KrzNodeAttributeKind::Mesh);
        auto* back = static_cast<KrzMesh*>(node->GetNodeAttribute());
        EXPECT_EQ(Corners(back), Corners(mesh));
        ASSERT_EQ(back->ControlPointCount(), 4);
        EXPECT_EQ(back->ControlPoints()[3].y, 6.0);
        EXPECT_EQ(back->EdgeCount(), mesh->EdgeCount());
        EXPECT_EQ(back->GetSmoothness(), 2);
        EXPECT_EQ(back->GetRenderDivisionLevels(), 3);
        ASSERT_EQ(back->LayerCount(), 2);

        const KrzLayer* base2 = back->LayerAt(0);
        const KrzLayer* second2 = back->LayerAt(1);
        ASSERT_NE(base2->GetNormalElement(), nullptr);
        EXPECT_EQ(base2->GetNormalElement()->GetMappingMode(), KrzMappingMode::ByPolygonVertex);
        EXPECT_EQ(ValueAt<KrzVector4>(base2->GetNormalElement()->GetDirectArrayBase(), 6).z, 6.0);
        for (int l = 0; l < 2; ++l) {
            const KrzLayerElementUV* uv = back->LayerAt(l)->GetUVElement();
            ASSERT_NE(uv, nullptr);
            EXPECT_STREQ(uv->GetName(), l == 0 ? "map1" : "map2");
            EXPECT_EQ(ValueAt<KrzVector2>(uv->GetDirectArrayBase(), 1).y, 0.75 + l);
            EXPECT_EQ(uv->GetIndexArray()->Count(), 7);
        }
        ASSERT_NE(second2->GetVertexColorElement(), nullptr);
        // The expected value is computed as 0.1 * 3, just as it was stored, since that product is
        // not exactly 0.3 in binary.
        EXPECT_DOUBLE_EQ(ValueAt<KrzColor>(second2->GetVertexColorElement()->GetDirectArrayBase(), 3)[0], 0.1 * 3);
        // The node's materials arrive through connections; the element keeps one entry per polygon.
        ASSERT_NE(base2->GetMaterialElement(), nullptr);
        EXPECT_EQ(base2->GetMaterialElement()->GetMappingMode(), KrzMappingMode::ByPolygon);
        EXPECT_EQ(base2->GetMaterialElement()->GetIndexArray()->Count(), 2);
        ASSERT_NE(base2->GetSmoothingElement(), nullptr);
        EXPECT_EQ(base2->GetSmoothingElement()->GetMappingMode(), KrzMappingMode::ByEdge);
        EXPECT_EQ(ValueAt<std::int32_t>(base2->GetSmoothingElement()->GetDirectArrayBase(), 1), 1);
        ASSERT_NE(base2->GetEdgeCreaseElement(), nullptr);
        EXPECT_STREQ(base2->GetEdgeCreaseElement()->GetName(), "creases");
        EXPECT_EQ(ValueAt<double>(base2->GetEdgeCreaseElement()->GetDirectArrayBase(), 2), 0.25);
        ASSERT_NE(base2->GetHoleElement(), nullptr);
        EXPECT_TRUE(ValueAt<bool>(base2->GetHoleElement()->GetDirectArrayBase(), 1));
        const auto* userData = static_cast<const KrzLayerElementUserData*>(base2->GetUserDataElement());
        ASSERT_NE(userData, nullptr);
        EXPECT_EQ(userData->GetId(), 7);
        ASSERT_EQ(userData->GetFieldCount(), 2);
        // Point 3 carries the weight 0.5 * 3 = 1.5, and point 2 is the only one whose flag is set.
        EXPECT_EQ(ValueAt<double>(userData->GetFieldArray(0), 3), 1.5);
        EXPECT_TRUE(ValueAt<bool>(userData->GetFieldArray(1), 2));

        // Without this flag the test would pass when no subdivision came back, as the loop would
        // then check nothing.
        bool foundSubdivision = false;
        for (int i = 0; i < copy->GetSrcObjectCount(KrzSubDiv::ClassId); ++i) {
            auto* read = static_cast<KrzSubDiv*>(copy->GetSrcObject(KrzSubDiv::ClassId, i));
            foundSubdivision = true;
            EXPECT_EQ(read->LevelCount(), 2);
            EXPECT_EQ(read->CurrentLevel(), 1);
            EXPECT_EQ(read->Smoothness(), 4);
        }
        EXPECT_TRUE(foundSubdivision);
        copy->Destroy(true);
        scene->Destroy(true);
    }
}

// In the file a polygon ends at its first negative entry, which is the last corner c stored as -c
// - 1. Corners 0, 1, 2 become 0, 1, -3. Plain negation would not do, since a last corner 0 would
// stay 0 and end nothing; as a complement it is -1.
TEST_F(V6GeometryRecordsTest, PolygonsAreWrittenWithTheirLastCornerComplemented)
{
    KrzScene* scene = KrzScene::Create(manager, "polygons");
    KrzMesh* mesh = Quad(scene, "Body");
    // An empty polygon between two others leaves nothing behind and merges nothing.
    mesh->OpenPolygon();
    mesh->ClosePolygon();
    mesh->OpenPolygon();
    for (int corner : {3, 2, 1}) mesh->AppendPolygonCorner(corner);
    AddNode(scene, "Body", mesh);
    const std::string path = Path("polygons.krz");
    ASSERT_TRUE(Write(scene, path, 0)) << writeStatus.Message();
    const std::string text = FileText(path);
    // Three runs, one per polygon with corners: 0,1,-3 then 2,3,0,-2 then 3,2,-2. Corner 1 ends
    // both the second and the third, hence -2 twice.
    EXPECT_NE(text.find("0,1,-3,2,3,0,-2,3,2,-2"), std::string::npos);
    // No smoothness was set on this mesh, and the field is expected to be left out altogether.
    EXPECT_EQ(text.find("Smoothness"), std::string::npos);
    KrzScene* copy = ReadScene(path);
    auto* back = static_cast<KrzMesh*>(copy->FindNode("Body")->GetNodeAttribute());
    ASSERT_NE(back, nullptr);
    // Sizes 3, 4 and 3, each followed by its corners; the empty polygon does not come back as a
    // size of 0.
    EXPECT_EQ(Corners(back), (std::vector<int>{3, 0, 1, 2, 4, 2, 3, 0, 1, 3, 3, 2, 1}));
    copy->Destroy(true);
    scene->Destroy(true);
}

// Reads hand-written corner and edge arrays over three points. A refused array is reported and
// left empty, while the mesh itself, its points and the arrays that were accepted remain.
TEST_F(V6GeometryRecordsTest, BadPolygonAndEdgeArraysAreRefusedAndReadingGoesOn)
{
    // One pair of arrays with the outcome expected of it. The polygons are given in the layout
    // that Corners returns.
    struct Case {
        const char* name;
        std::vector<std::int32_t> corners;
        std::vector<std::int32_t> edges;
        std::vector<int> polygons;  // sizes and corners read
        int edgeCount;
        const char* reported;       // field named by the code-3 report, or null
    };
    // With three points the valid corners are 0 to 2, and -4 decodes to 3, one too far. INT32_MIN
    // decodes to INT32_MAX, where plain negation would overflow. In "open tail" the corners 2, 1
    // have no closing negative and still form a polygon of two, making five corners, so edge 4 is
    // the last valid one. With three corners edge 3 is already past the end, and that one bad
    // entry costs the good edge 0 as well: the count is 0.
    const Case cases[] = {
        {"corner past the points", {0, 1, -4}, {}, {}, 0, "PolygonVertexIndex"},
        {"lowest value", {0, 1, INT32_MIN}, {}, {}, 0, "PolygonVertexIndex"},
        {"open tail", {0, 1, -3, 2, 1}, {0, 4}, {3, 0, 1, 2, 2, 2, 1}, 2, nullptr},
        {"edge past the corners", {0, 1, -3}, {0, 3}, {3, 0, 1, 2}, 0, "Edges"},
        {"negative edge", {0, 1, -3}, {-1}, {3, 0, 1, 2}, 0, "Edges"},
    };
    for (const bool binary : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (binary ? " binary" : " ascii"));
            KrzDocument* scene = nullptr;
            KrzMesh* mesh = ReadMeshRecord(scene, binary, [&](KrzFieldFile& file) {
                Points(file, 3);
                Ints(file, "PolygonVertexIndex", c.corners);
                // Cases without edges leave the field out instead of writing an empty one.
                if (!c.edges.empty()) Ints(file, "Edges", c.edges);
            });
            ASSERT_NE(mesh, nullptr);
            EXPECT_EQ(mesh->ControlPointCount(), 3);
            EXPECT_EQ(Corners(mesh), c.polygons);
            EXPECT_EQ(mesh->EdgeCount(), c.edgeCount);
            // Cases with a null field name expect no report, and for them only the success of the
            // read is checked, inside ReadMeshRecord.
            if (c.reported != nullptr) {
                EXPECT_EQ(status.code, KrzStatusCode::InvalidParameter);
                EXPECT_NE(std::string(status.Message()).find(c.reported), std::string::npos) << status.Message();
            }
            scene->Destroy(true);
        }
    }
}

// Layer entries refer to element records by type and number. This test gives them good, dropped
// and absent records and checks which of them end up on a layer.
TEST_F(V6GeometryRecordsTest, LayerRecordsBindOnlyWhatFits)
{
    KrzDocument* scene = nullptr;
    KrzMesh* mesh = ReadMeshRecord(scene, true, [&](KrzFieldFile& file) {
        Points(file, 3);
        Ints(file, "PolygonVertexIndex", {0, 1, -3});
        // A normal per corner, and one too few for its mapping.
        for (int n = 0; n < 2; ++n) {
            ElementHead(file, "LayerElementNormal", n, "ByPolygonVertex", "Direct");
            std::vector<double> values(static_cast<std::size_t>(n == 0 ? 9 : 6), 1.0);
            file.BeginWriteField("Normals");
            for (double v : values) file.PutDouble(v);
            file.EndWriteField();
            file.EndWriteBlockAndField();
        }
        // Index to direct with an index past the direct values.
        ElementHead(file, "LayerElementUV", 0, "ByPolygonVertex", "IndexToDirect");
        file.BeginWriteField("UV");
        // Two UV pairs, so only indices 0 and 1 are valid and the 2 in the index array below costs
        // the whole element.
        for (double v : {0.0, 0.0, 1.0, 1.0}) file.PutDouble(v);
        file.EndWriteField();
        Ints(file, "UVIndex", {0, 1, 2});
        file.EndWriteBlockAndField();
        // Normal 0 is complete and is bound. UV 0 was dropped for its index, so this layer ends up
        // without a UV set.
        LayerRecord(file, 0, {{"LayerElementNormal", 0}, {"LayerElementUV", 0}});
        // Normal 1 is one value short and normal 5 was never written, so neither binds. The
        // material entry has no record behind it either, yet it gets an element.
        LayerRecord(file, 1, {{"LayerElementNormal", 1}, {"LayerElementNormal", 5}, {"LayerElementMaterial", 0}});
        // The entry names a normal that does exist, but the layer made for this far number is
        // still expected to have none.
        LayerRecord(file, 1000000, {{"LayerElementNormal", 0}});
    });
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->LayerCount(), 3);  // the far number appends one layer, not a million
    EXPECT_NE(mesh->LayerAt(0)->GetNormalElement(), nullptr);
    EXPECT_EQ(mesh->LayerAt(0)->GetUVElement(), nullptr);
    EXPECT_EQ(mesh->LayerAt(1)->GetNormalElement(), nullptr);
    // No material record: index 0 stands for a fresh element of one material.
    ASSERT_NE(mesh->LayerAt(1)->GetMaterialElement(), nullptr);
    EXPECT_EQ(mesh->LayerAt(1)->GetMaterialElement()->GetMappingMode(), KrzMappingMode::AllSame);
    EXPECT_EQ(mesh->LayerAt(2)->GetNormalElement(), nullptr);
    scene->Destroy(true);
}

TEST_F(V6GeometryRecordsTest, TextureRecordsAndUserDataAsTheReaderTakesThem)
{
    // Writes one whole texture element, closing included. An empty id list still writes the
    // "TextureId" field, only without values.
    auto texture = [&](KrzFieldFile& file, std::int32_t number, const char* reference, const char* blend,
                       const std::vector<std::int32_t>& ids, double alpha) {
        ElementHead(file, "LayerElementTexture", number, "AllSame", reference);
        file.WriteStringField("BlendMode", blend);
        file.WriteDoubleField("TextureAlpha", alpha);
        file.BeginWriteField("TextureId");
        for (std::int32_t id : ids) file.PutInt(id);
        file.EndWriteField();
        file.EndWriteBlockAndField();
    };
    // Writes one whole user data element. Each column is given by its type and its number of
    // values; the type string also serves as the column name. The mapping is by control point, so
    // three values are needed to match the three points.
    auto userData = [&](KrzFieldFile& file, std::int32_t number, const std::vector<std::pair<const char*, int>>& columns) {
        ElementHead(file, "LayerElementUserData", number, "ByVertice", "Direct");
        file.WriteIntField("UserDataId", 4);
        for (const auto& [type, values] : columns) {
            file.BeginWriteField("UserDataArray");
            file.BeginWriteBlock();
            file.WriteStringField("UserDataType", type);
            file.WriteStringField("UserDataName", type);
            file.BeginWriteField("UserData");
            for (int v = 0; v < values; ++v) {
                // Text columns get strings and the others integers, including those typed
                // "double"; the "double" column of the third record is still expected to read back
                // with three values.
                if (std::strcmp(type, "KString") == 0) file.PutString("x");
                else file.PutInt(v);
            }
            file.EndWriteField();
            file.EndWriteBlockAndField();
        }
        file.EndWriteBlockAndField();
    };
    KrzDocument* scene = nullptr;
    KrzMesh* mesh = ReadMeshRecord(scene, false, [&](KrzFieldFile& file) {
        Points(file, 3);
        Ints(file, "PolygonVertexIndex", {0, 1, -3});
        userData(file, 0, {{"Integer", 3}, {"KString", 3}});
        userData(file, 1, {{"Integer", 3}, {"double", 2}});
        userData(file, 2, {{"Integer", 3}, {"double", 3}});
        texture(file, 0, "IndexToDirect", "Translucent", {}, 0.5);
        texture(file, 1, "Direct", "Add", {0}, 0.5);
        texture(file, 2, "IndexToDirect", "Hardlight\t", {0}, 7.0);
        texture(file, 3, "IndexToDirect", "Hardlight", {0}, -1.0);
        texture(file, 4, "IndexToDirect", "Translucent", {0}, 0.25);
        // The typed indices count the elements the reader kept, not the numbers written in the
        // records. User data record 2 is the only one kept and so answers to 0; texture records 2,
        // 3 and 4 answer to 0, 1 and 2.
        LayerRecord(file, 0, {{"LayerElementUserData", 0}, {"LayerElementTexture", 0}});
        LayerRecord(file, 1, {{"LayerElementTexture", 1}});
        LayerRecord(file, 2, {{"LayerElementTexture", 2}});
    });
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->LayerCount(), 3);
    // The text column and the short second column drop their elements; the third one is read.
    const auto* data = static_cast<const KrzLayerElementUserData*>(mesh->LayerAt(0)->GetUserDataElement());
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->GetFieldCount(), 2);
    EXPECT_EQ(data->GetFieldArray(1)->Count(), 3);
    // Records without ids ("Direct" or an empty "TextureId") are not kept: the first kept one is
    // the tab-ended "Hardlight", alpha clamped to 1.
    const KrzLayerElementTexture* first = mesh->LayerAt(0)->GetTextureElement(KrzTextureChannelFirst);
    ASSERT_NE(first, nullptr);
    // The tab belongs to the name as the reader knows it: with it the mode is 17, without it the
    // record falls back to the default 5.
    EXPECT_EQ(first->GetBlendMode(), 17);
    EXPECT_EQ(first->GetAlpha(), 1.0);
    const KrzLayerElementTexture* second = mesh->LayerAt(1)->GetTextureElement(KrzTextureChannelFirst);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetBlendMode(), 5);  // "Hardlight" without its tab is no name
    // Alpha is limited at both ends: -1 becomes 0 here, as 7 became 1 in the record before.
    EXPECT_EQ(second->GetAlpha(), 0.0);
    const KrzLayerElementTexture* third = mesh->LayerAt(2)->GetTextureElement(KrzTextureChannelFirst);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->GetBlendMode(), 5);  // "Translucent" reads as the default
    scene->Destroy(true);
}

// Some elements are not written as records, so the numbers in the layer entries cannot simply
// follow the layers. The test looks at the text first and then checks that the file read back puts
// each element on its own layer.
TEST_F(V6GeometryRecordsTest, WriterNumbersLayerEntriesByTheRecordsWritten)
{
    KrzScene* scene = KrzScene::Create(manager, "layers");
    KrzMesh* mesh = Quad(scene, "Body");
    mesh->AppendLayer();
    mesh->AppendLayer();
    mesh->AppendLayer();
    for (int l = 0; l < 2; ++l) {
        KrzLayerElementVertexColor* colours = KrzLayerElementVertexColor::Create(mesh, "");
        colours->SetMappingMode(KrzMappingMode::ByControlPoint);
        // Layer 0 gets the "Index" colour, which is not written, and layer 1 the indexed one. The
        // colour of layer 1 is therefore the first record and carries number 0, not 1.
        colours->SetReferenceMode(l == 0 ? KrzReferenceMode::Index : KrzReferenceMode::IndexToDirect);
        for (int p = 0; p < 4; ++p) AppendTo(colours->GetDirectArrayBase(), KrzColor(0.5, 0.5, 0.5, 1.0));
        for (int p = 0; p < 4; ++p) AppendTo<std::int32_t>(colours->GetIndexArray(), p);
        mesh->LayerAt(l)->SetVertexColorElement(colours);
    }
    KrzLayerElementMaterial* direct = KrzLayerElementMaterial::Create(mesh, "");
    direct->SetMappingMode(KrzMappingMode::AllSame);
    direct->SetReferenceMode(KrzReferenceMode::Direct);
    mesh->LayerAt(0)->SetMaterialElement(direct);
    KrzLayerElementUV* emissive = KrzLayerElementUV::Create(mesh, "glow");
    emissive->SetMappingMode(KrzMappingMode::ByControlPoint);
    emissive->SetReferenceMode(KrzReferenceMode::Direct);
    for (int p = 0; p < 4; ++p) AppendTo(emissive->GetDirectArrayBase(), KrzVector2(p, 0.0));
    // The second argument makes this set go out as "LayerElementEmissiveUV" instead of an ordinary
    // UV record.
    mesh->LayerAt(2)->SetUVElement(emissive, 16);
    KrzLayerElementTexture* texture = KrzLayerElementTexture::Create(mesh, "");
    texture->SetMappingMode(KrzMappingMode::AllSame);
    texture->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    // Blend mode 40 is expected in the file as "Normal", while the texture index -1 added below is
    // written as it is.
    texture->SetBlendMode(40);
    AppendTo<std::int32_t>(texture->GetIndexArray(), -1);
    mesh->LayerAt(1)->SetTextureElement(KrzTextureChannelFirst, texture);
    AddNode(scene, "Body", mesh);
    const std::string path = Path("layers.krz");
    ASSERT_TRUE(Write(scene, path, 0)) << writeStatus.Message();
    const std::string text = FileText(path);
    // Counts how often a string occurs in the file. Records are found by the colon after their
    // name and layer entries by the quoted type, so the two do not get counted together.
    auto count = [&](const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    // One colour record, numbered 0; the layer of the "Index" colour lists no colour.
    EXPECT_EQ(count("LayerElementColor: 0 {"), 1u);
    EXPECT_EQ(count("LayerElementColor: 1"), 0u);
    EXPECT_EQ(count("Type: \"LayerElementColor\""), 1u);
    // The "Direct" material is left out but listed with number 0.
    EXPECT_EQ(count("LayerElementMaterial: "), 0u);
    EXPECT_EQ(count("Type: \"LayerElementMaterial\""), 1u);
    EXPECT_NE(text.find("BlendMode: \"Normal\""), std::string::npos);
    EXPECT_NE(text.find("TextureId: -1"), std::string::npos);
    // The third layer holds only the emissive UV set.
    EXPECT_NE(text.find("Layer: 2 {\n\t\t\tVersion: 100\n\t\t\tLayerElement:  {\n\t\t\t\tType: \"LayerElementEmissiveUV\""),
              std::string::npos);

    KrzScene* copy = ReadScene(path);
    auto* back = static_cast<KrzMesh*>(copy->FindNode("Body")->GetNodeAttribute());
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->LayerCount(), 3);
    // The layer whose colour was not written stays empty; the colour of layer 1 does not move up
    // into its place.
    EXPECT_EQ(back->LayerAt(0)->GetVertexColorElement(), nullptr);
    ASSERT_NE(back->LayerAt(1)->GetVertexColorElement(), nullptr);
    EXPECT_EQ(back->LayerAt(1)->GetVertexColorElement()->GetReferenceMode(), KrzReferenceMode::IndexToDirect);
    // The scene read turns the emissive set into a plain UV set of its layer.
    ASSERT_NE(back->LayerAt(2)->GetUVElement(), nullptr);
    EXPECT_STREQ(back->LayerAt(2)->GetUVElement()->GetName(), "glow");
    copy->Destroy(true);
    scene->Destroy(true);
}

// Writes the same smoothing by polygon for two targets. For "KRZ200611" the file holds it by edge
// together with an edge array; for "KRZ201000" it keeps the two polygon values 1 and 6.
TEST_F(V6GeometryRecordsTest, PolygonSmoothingGoesByEdgeOnlyForTheOlderTargets)
{
    for (const char* target : {"KRZ200611", "KRZ201000"}) {
        SCOPED_TRACE(target);
        KrzScene* scene = KrzScene::Create(manager, "smoothing");
        KrzMesh* mesh = Quad(scene, "Body");
        mesh->AppendLayer();
        KrzLayerElementSmoothing* smoothing = KrzLayerElementSmoothing::Create(mesh, "");
        smoothing->SetMappingMode(KrzMappingMode::ByPolygon);
        smoothing->SetReferenceMode(KrzReferenceMode::Direct);
        AppendTo<std::int32_t>(smoothing->GetDirectArrayBase(), 1);
        AppendTo<std::int32_t>(smoothing->GetDirectArrayBase(), 6);
        mesh->LayerAt(0)->SetSmoothingElement(smoothing);
        AddNode(scene, "Body", mesh);
        const std::string path = Path("smoothing.krz");
        ASSERT_TRUE(Write(scene, path, 0, target)) << writeStatus.Message();
        const std::string text = FileText(path);
        const bool older = std::strcmp(target, "KRZ200611") == 0;
        // Comparing the search result with `older` covers both directions in one line: the text
        // must be there for one target and must be missing for the other.
        EXPECT_EQ(text.find("MappingInformationType: \"ByEdge\"") != std::string::npos, older);
        EXPECT_EQ(text.find("Smoothing: 1,6") != std::string::npos, !older);
        EXPECT_EQ(text.find("Edges: ") != std::string::npos, older);
        // The scene's own element and mesh stay as they were.
        EXPECT_EQ(mesh->LayerAt(0)->GetSmoothingElement(), smoothing);
        EXPECT_EQ(smoothing->GetMappingMode(), KrzMappingMode::ByPolygon);
        // The edges needed by the older target appear in the file only. Writing must not leave an
        // edge array behind on the scene's mesh.
        EXPECT_EQ(mesh->EdgeCount(), 0);
        KrzScene* copy = ReadScene(path);
        auto* back = static_cast<KrzMesh*>(copy->FindNode("Body")->GetNodeAttribute());
        ASSERT_NE(back, nullptr);
        const KrzLayerElement* read = back->LayerAt(0)->GetSmoothingElement();
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->GetMappingMode(), older ? KrzMappingMode::ByEdge : KrzMappingMode::ByPolygon);
        if (!older) {
            EXPECT_EQ(ValueAt<std::int32_t>(read->GetDirectArrayBase(), 1), 6);
        }
        copy->Destroy(true);
        scene->Destroy(true);
    }
}

// The body has division levels and border settings but no "Smoothness" field, and without that
// field the reader is expected to pass over the levels.
TEST_F(V6GeometryRecordsTest, SubdivisionSettingsNeedTheirSmoothnessField)
{
    KrzDocument* scene = nullptr;
    KrzMesh* mesh = ReadMeshRecord(scene, true, [&](KrzFieldFile& file) {
        file.WriteIntField("RenderDivisionLevels", 5);
        file.WriteIntField("PreserveBorders", 1);
        Points(file, 3);
    });
    ASSERT_NE(mesh, nullptr);
    // The expected value is taken from a newly created mesh, so the test holds whatever the
    // default is, provided it is not the 5 in the record.
    EXPECT_EQ(mesh->GetRenderDivisionLevels(), KrzMesh::Create(manager, "fresh")->GetRenderDivisionLevels());
    scene->Destroy(true);
}

// Each source with relations gets one line: the source index, the number of relations, then pairs
// of destination and weight in the order they were added.
TEST_F(V6GeometryRecordsTest, WeightedMapWritesItsRelations)
{
    KrzScene* scene = KrzScene::Create(manager, "maps");
    KrzGeometryWeightedMap* map = KrzGeometryWeightedMap::Create(scene, "Map");
    // Three sources and two destinations. The mapping is a local object, and it outlives both the
    // write and the destruction of the scene.
    KrzIndexMapping mapping(3, 2);
    mapping.AddRelation(0, 1, 0.5);
    mapping.AddRelation(0, 0, 0.25);
    mapping.AddRelation(2, 1, 1.0);
    map->ReplaceMapping(&mapping);
    const std::string path = Path("maps.krz");
    ASSERT_TRUE(Write(scene, path, 0)) << writeStatus.Message();
    const std::string text = FileText(path);
    EXPECT_NE(text.find("SourceCount: 3"), std::string::npos);
    EXPECT_NE(text.find("DestinationCount: 2"), std::string::npos);
    // Source 0 has two relations, to 1 with 0.5 and to 0 with 0.25. They are not sorted by
    // destination.
    EXPECT_NE(text.find("IndexMapping: 0,2,1,0.5,0,0.25"), std::string::npos);
    EXPECT_NE(text.find("IndexMapping: 2,1,1,1"), std::string::npos);
    // Source 1 has no relations and gets no line, not even one with a count of 0.
    EXPECT_EQ(text.find("IndexMapping: 1,"), std::string::npos);
    scene->Destroy(true);
}

} // namespace
