// Shapes, inline "Shape" records, per-geometry "Link" records, geometry weighted maps and the
// deformer records of version 7 files: written through the writer and inspected field by field,
// and hand-made files read through the reader, in binary and text form.
#include "KrzV7SceneFileFixture.h"

#include "formats/native7/KrzFormatReaderV7.h"
#include "formats/native7/KrzFormatWriterV7.h"
#include "foundation/math/KrzMatrix.h"
#include "geometry/KrzLayerContainer.h"
#include "io/KrzIOBase.h"
#include "io/KrzIOSettings.h"
#include "io/KrzStandardOptions.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "io/fieldfile/KrzFileHeader.h"
#include "objects/KrzManager.h"
#include "scene/attributes/KrzIndexMapping.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzConstraints.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

// The fields of one record block, as written.
struct Record {
    // Stays false until ReadRecordFields runs, so it tells a missing record from one whose fields
    // are empty.
    bool found = false;
    std::vector<std::int32_t> indexes;
    std::vector<double> vertices;
    std::vector<double> normals;
    // Kept apart from the array, so that a missing "Normals" field differs from an empty one.
    bool hasNormals = false;
    std::int32_t version = -1;
    // Inline "Shape" fields: their names.
    std::vector<std::string> shapes;
    // "IndexMapping" fields: all their values as doubles.
    std::vector<std::vector<double>> mappings;
    // Like the version, -1 means the field is missing. An empty weighted map writes 0, which the
    // tests must be able to tell apart.
    std::int32_t sourceCount = -1;
    std::int32_t destinationCount = -1;
    bool hasProperties = false;
    // Other fields by name: their values as doubles (texts as their count of characters), or
    // the values of their array.
    std::vector<std::string> names;
    // Runs parallel to names: entry i holds the values of the field names[i], so both must grow
    // together.
    std::vector<std::vector<double>> values;
    bool Has(const std::string& name) const
    {
        for (const std::string& n : names)
            if (n == name) return true;
        return false;
    }
    // Returns the first entry of that name. An empty result can mean a missing field, an empty
    // array or a field that is not stored as numbers here, so use Has to check for presence.
    std::vector<double> Values(const std::string& name) const
    {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return values[i];
        return {};
    }
};

// Expects the file to be inside the record's block. The known fields are read by name first, then
// the block is walked a second time to list every field by name, and last the weighted map fields
// are read. A field such as "Indexes" therefore appears both in its own member and in names.
void ReadRecordFields(KrzFieldFile& file, Record& record)
{
    record.found = true;
    record.hasProperties = file.CountFieldInstances("Properties70") > 0;
    record.version = file.ReadIntField("Version", -1);
    // Returns false and leaves the output as it was when the field is missing. The values are
    // copied out before the field is released, because the pointer comes from the file object.
    auto ints = [&](const char* name, std::vector<std::int32_t>& out) {
        if (!file.FindField(name)) return false;
        std::int64_t count = 0;
        const std::int32_t* values = file.NextIntArray(count);
        out.assign(values, values + count);
        file.ReleaseField();
        return true;
    };
    auto doubles = [&](const char* name, std::vector<double>& out) {
        if (!file.FindField(name)) return false;
        std::int64_t count = 0;
        const double* values = file.NextDoubleArray(count);
        out.assign(values, values + count);
        file.ReleaseField();
        return true;
    };
    ints("Indexes", record.indexes);
    doubles("Vertices", record.vertices);
    record.hasNormals = doubles("Normals", record.normals);
    // Releasing a field lets the next search go on behind it, so the names are collected in file
    // order until no further "Shape" is found.
    while (file.FindField("Shape")) {
        record.shapes.emplace_back(file.NextString());
        file.ReleaseField();
    }
    // The loop above has moved the position through the block; the walk below starts again from
    // its beginning.
    file.RewindBlock();
    for (int i = 0; i < file.GetFieldCount(); ++i) {
        const std::string name = file.GetFieldName(i);
        if (!file.FindField(name.c_str())) continue;
        std::vector<double> values;
        // The type of the first value decides how the field is read. Types other than 'd', 'a' and
        // 'i' are recorded with an empty list, so Has works for them but Values gives nothing.
        const char type = file.PeekValueType();
        if (type == 'd' || type == 'a') {
            std::int64_t count = 0;
            const double* data = file.NextDoubleArray(count);
            values.assign(data, data + count);
        } else if (type == 'i') {
            std::int64_t count = 0;
            const std::int32_t* data = file.NextIntArray(count);
            values.assign(data, data + count);
        }
        record.names.push_back(name);
        record.values.push_back(values);
        // Goes back to the start instead of releasing the field, so the next name is found
        // wherever it lies in the block.
        file.RewindBlock();
    }
    record.sourceCount = file.ReadIntField("SourceCount", -1);
    record.destinationCount = file.ReadIntField("DestinationCount", -1);
    while (file.FindField("IndexMapping")) {
        std::vector<double> values;
        const int count = file.GetValueCount();
        // This field mixes integers and doubles, so the type is looked up before each value and
        // both kinds are stored as doubles.
        for (int i = 0; i < count; ++i) values.push_back(file.PeekValueType() == 'I' ? file.NextInt() : file.NextDouble());
        record.mappings.push_back(values);
        file.ReleaseField();
    }
}

// The record of the object `typeWord` whose subtype and (namespace-free) name match, from the
// Objects section of a written file.
// Files before 7500 have 32-bit record headers.
Record FindRecord(const std::string& path, const char* typeWord, const char* subtype, const char* name, bool wide = true)
{
    Record record;
    KrzStatus status;
    // The header width is fixed when the file object is made, so a caller that writes an older
    // version has to pass false for wide.
    KrzFieldFile file(wide, &status);
    file.SetVersion7Mode(true);
    KrzFileHeaderInfo info;
    // The three steps depend on each other and stop at the first that fails. The failure is
    // reported here, and the caller gets a record with found still false.
    if (!file.OpenFile(path.c_str(), nullptr, false, true, &info) || !file.FindField("Objects") || !file.EnterFieldBlock()) {
        ADD_FAILURE() << "cannot open " << path << ": " << status.Message();
        return record;
    }
    const int count = file.CountFieldInstances(typeWord);
    for (int n = 0; n < count && !record.found; ++n) {
        if (!file.FindFieldInstance(typeWord, n)) break;
        // The values in front of the block come in a fixed order, id, name, subtype, so the id has
        // to be read although it is not used.
        file.NextInt64();
        // Removes the prefix, so that "Geometry::target" in the file matches the plain name
        // "target" the tests pass.
        const std::string objectName = KrzObject::StripNameSpaceText(file.NextString()).Text();
        const std::string objectSubtype = file.NextString();
        // The block is entered only after subtype and name have matched, so a skipped record needs
        // no LeaveFieldBlock. A matching record without a block is passed over as well.
        if (objectSubtype != subtype || objectName != name || !file.EnterFieldBlock()) continue;
        ReadRecordFields(file, record);
        file.LeaveFieldBlock();
    }
    file.CloseWithEmbeddedData(nullptr, nullptr);
    return record;
}

// Supports two kinds of test. One builds a scene with AddBase and AddTarget, writes it and looks
// at the result with FindRecord; the other writes a file by hand with WriteFile and checks what
// Read makes of it. The manager, status and settings the tests use come from the base fixture.
class V7ShapeLinkTest : public krztest::V7SceneFileTest {
protected:
    // A scene file whose Objects section holds what `objects` writes (every record type word
    // listed in the definitions).
    std::string WriteFile(bool binary, const std::vector<const char*>& typeWords,
                          const std::function<void(KrzFieldFile&)>& objects)
    {
        // The name depends on the form alone, so a second call with the same form in one test
        // writes to the same name. Read a file before making the next one.
        const std::string path = Path(binary ? "made.krz" : "made-text.krz");
        KrzStatus fileStatus;
        KrzFieldFile file(true, &fileStatus);
        file.SetVersion7Mode(true);
        KrzFileHeaderInfo info;
        // Goes with the wide headers chosen above: files from version 7500 on have them, earlier
        // ones do not.
        info.fileVersion = 7500;
        EXPECT_TRUE(file.CreateFile(path.c_str(), nullptr, binary, false, &info)) << fileStatus.Message();
        krztest::WriteV7Definitions(file, typeWords);
        file.BeginWriteField("Objects");
        file.BeginWriteBlock();
        objects(file);
        file.EndWriteBlockAndField();
        // The section is present but empty, so no hand-made object is connected to another. The
        // tests look the objects up by class instead.
        file.BeginWriteField("Connections");
        file.BeginWriteBlock();
        file.EndWriteBlockAndField();
        EXPECT_TRUE(file.CloseWithEmbeddedData(nullptr, nullptr)) << fileStatus.Message();
        return path;
    }

    static std::string Load(const std::string& path)
    {
        // Opened in binary mode, so that the text arrives with its line ends unchanged.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    template <typename T>
    static std::vector<T*> All(KrzDocument* document)
    {
        std::vector<T*> objects;
        const int count = document->GetSrcObjectCount(T::ClassId);
        // The cast relies on the query by T::ClassId, which asks the document for objects of that
        // class alone.
        for (int i = 0; i < count; ++i) objects.push_back(static_cast<T*>(document->GetSrcObject(T::ClassId, i)));
        return objects;
    }

    // A mesh of `points` points (i, 0, 0) on a node of the scene, with one blend shape.
    KrzMesh* AddBase(KrzScene* scene, int points, KrzBlendShape** blendShape)
    {
        KrzMesh* mesh = KrzMesh::Create(scene, "base");
        // Point i lies at x = i with y and z at 0, so a changed coordinate is easy to trace to its
        // point in the expected values.
        for (int i = 0; i < points; ++i) mesh->SetControlPoint(KrzVector4(i, 0, 0, 1), i);
        KrzNode* node = KrzNode::Create(scene, "holder");
        scene->GetRootNode()->AddChild(node);
        node->SetNodeAttribute(mesh);
        *blendShape = KrzBlendShape::Create(scene, "blend");
        // An EXPECT and not an ASSERT, because the fatal gtest macros can only be used in
        // functions that return void.
        EXPECT_GE(mesh->AttachDeformer(*blendShape), 0);
        return mesh;
    }

    // A channel of the blend shape with one target shape copying the base's points.
    KrzShape* AddTarget(KrzScene* scene, KrzBlendShape* blendShape, KrzGeometryBase* base, const char* name)
    {
        // The channel and its shape get the same name. In the file they are told apart by type
        // word and subtype: "Deformer" with "BlendShapeChannel", and "Geometry" with "Shape".
        KrzBlendShapeChannel* channel = KrzBlendShapeChannel::Create(scene, name);
        EXPECT_TRUE(blendShape->AttachChannel(channel));
        KrzShape* shape = KrzShape::Create(scene, name);
        // Starts as an exact copy of the base, so the differences are zero until a test moves a
        // point of the returned shape.
        for (int i = 0; i < base->ControlPointCount(); ++i) shape->SetControlPoint(base->GetControlPoint(i), i);
        EXPECT_TRUE(channel->AttachTarget(shape, 100.0));
        return shape;
    }

    // Writes the values as one array. Some link tests write single values with PutInt instead,
    // which gives the field a different layout in the file.
    static void PutInts(KrzFieldFile& file, const char* name, const std::vector<std::int32_t>& values)
    {
        file.BeginWriteField(name);
        file.PutIntArray(static_cast<std::int32_t>(values.size()), values.data());
        file.EndWriteField();
    }
    static void PutDoubles(KrzFieldFile& file, const char* name, const std::vector<double>& values)
    {
        file.BeginWriteField(name);
        file.PutDoubleArray(static_cast<std::int32_t>(values.size()), values.data());
        file.EndWriteField();
    }
    // Leaves the field and its block open. The caller adds the fields of the object and must
    // finish with EndWriteBlockAndField.
    static void BeginObject(KrzFieldFile& file, const char* typeWord, std::int64_t id, const char* name, const char* subtype)
    {
        file.BeginWriteField(typeWord);
        file.PutInt64(id);
        file.PutString(name);
        file.PutString(subtype);
        file.BeginWriteBlock();
    }

};

// ---- Writing shapes ----

TEST_F(V7ShapeLinkTest, ShapeObjectStoresTheMovedPointsRelativeToItsBase)
{
    // Each row gives a change to the target and the "Indexes" and "Vertices" it should lead to.
    // Only moved points are stored, each with its difference from the base.
    struct Row {
        const char* label;
        int shapePoints;  // points of the shape (the base has 4)
        int moved;        // index moved by (1, 0, 0), -1 for none
        bool scaledPivot;
        std::vector<std::int32_t> indexes;
        std::vector<double> vertices;
    };
    // The first two rows show the fallback of a single zero difference for point 0. It is used
    // when nothing moved and also when the point counts differ; in the second row the move of
    // point 1 is then ignored. In the last row the base pivot scales the move of 1 to 2.
    const Row rows[] = {
        {"identical to its base", 4, -1, false, {0}, {0, 0, 0}},
        {"fewer points than its base", 3, 1, false, {0}, {0, 0, 0}},
        {"one moved point", 4, 2, false, {2}, {1, 0, 0}},
        {"base pivot scaling by 2", 4, 1, true, {1}, {2, 0, 0}},
    };
    for (const Form form : {Binary, Text}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.label) + (form == Binary ? " binary" : " text"));
            KrzScene* scene = KrzScene::Create(manager, "scene");
            KrzBlendShape* blendShape = nullptr;
            KrzMesh* base = AddBase(scene, 4, &blendShape);
            if (row.scaledPivot) {
                ASSERT_TRUE(base->SetPivot(KrzMatrix(KrzVector4(0, 0, 0, 0), KrzVector4(0, 0, 0, 0), KrzVector4(2, 2, 2, 0))));
            }
            KrzShape* shape = AddTarget(scene, blendShape, base, "target");
            // Shortened before the move below, so the second row moves a point that still exists
            // among the remaining three.
            shape->SetControlPointCount(row.shapePoints);
            if (row.moved >= 0) {
                KrzVector4 p = shape->GetControlPoint(row.moved);
                p.x += 1.0;
                shape->SetControlPoint(p, row.moved);
            }
            const Record record = FindRecord(Write(scene, form), "Geometry", "Shape", "target");
            ASSERT_TRUE(record.found);
            EXPECT_EQ(record.version, 100);
            EXPECT_EQ(record.indexes, row.indexes);
            EXPECT_EQ(record.vertices, row.vertices);
            EXPECT_FALSE(record.hasNormals);  // the base has no normals
            scene->Destroy();
        }
    }
}

// The writer stores one normal difference per moved point, while the normals are kept per corner.
// The polygons number the corners 0 to 8, and the expected value for point 5 comes from corner 4,
// the first that uses it.
TEST_F(V7ShapeLinkTest, ShapeNormalsFollowTheFirstCornerOfEachPoint)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzBlendShape* blendShape = nullptr;
    KrzMesh* base = AddBase(scene, 7, &blendShape);
    // Point 5 is used first by corner 4 (and again by corner 6); point 6 by no corner.
    for (const std::vector<int>& polygon : {std::vector<int>{0, 1, 2}, {3, 5, 4}, {5, 1, 3}}) {
        base->OpenPolygon();
        for (const int c : polygon) base->AppendPolygonCorner(c);
        base->ClosePolygon();
    }
    // Adds nine normals, one for each corner of the three triangles. Corner c gets x = step * c,
    // so the x of a stored difference tells which corner it was taken from.
    auto addNormals = [](KrzGeometryBase* geometry, double step) {
        auto* normals = KrzLayerElementNormal::Create(geometry, "");
        normals->SetMappingMode(KrzMappingMode::ByPolygonVertex);
        normals->SetReferenceMode(KrzReferenceMode::Direct);
        for (int c = 0; c < 9; ++c) normals->GetDirectArray()->Add(KrzVector4(step * c, 0, 1, 0));
        // The element needs a layer to sit on, so the first one is added if the geometry has none
        // yet.
        if (geometry->LayerAt(0) == nullptr) geometry->AppendLayer();
        geometry->LayerAt(0)->SetNormalElement(normals);
    };
    addNormals(base, 0.0);
    KrzShape* shape = AddTarget(scene, blendShape, base, "target");
    addNormals(shape, 0.01);
    // The base points are (5, 0, 0) and (6, 0, 0), so the differences are (0, 1, 0) for point 5
    // and (0, 0, 1) for point 6.
    shape->SetControlPoint(KrzVector4(5, 1, 0, 1), 5);
    shape->SetControlPoint(KrzVector4(6, 0, 1, 1), 6);
    for (const Form form : {Binary, Text}) {
        SCOPED_TRACE(form);
        const Record record = FindRecord(Write(scene, form), "Geometry", "Shape", "target");
        EXPECT_EQ(record.indexes, (std::vector<std::int32_t>{5, 6}));
        EXPECT_EQ(record.vertices, (std::vector<double>{0, 1, 0, 0, 0, 1}));
        ASSERT_TRUE(record.hasNormals);
        ASSERT_EQ(record.normals.size(), 6u);
        // Corner 4 has x = 0.01 * 4 = 0.04 in the shape and 0 in the base. The z values are 1 in
        // both and cancel out, and point 6, which no corner uses, gets a zero difference.
        EXPECT_DOUBLE_EQ(record.normals[0], 0.04);
        EXPECT_EQ((std::vector<double>(record.normals.begin() + 1, record.normals.end())), (std::vector<double>{0, 0, 0, 0, 0}));
    }
    // A shape whose normals are laid out otherwise gets zero normal deltas.
    shape->LayerAt(0)->GetNormalElement()->SetMappingMode(KrzMappingMode::ByPolygon);
    // The field is still written, with three zeros for each of the two moved points.
    const Record other = FindRecord(Write(scene, Text), "Geometry", "Shape", "target");
    EXPECT_EQ(other.normals, (std::vector<double>(6, 0.0)));
}

// Without a base there is nothing to take differences from, so the shape's own points do not reach
// the file either.
TEST_F(V7ShapeLinkTest, ShapeWithoutBaseIsWrittenWithHeaderAndPropertiesOnly)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzShape* shape = KrzShape::Create(scene, "loose");
    shape->SetControlPoint(KrzVector4(1, 2, 3, 1), 0);
    const Record record = FindRecord(Write(scene, Text), "Geometry", "Shape", "loose");
    ASSERT_TRUE(record.found);
    // This is the default for a missing field: not even "Version" is written.
    EXPECT_EQ(record.version, -1);
    EXPECT_TRUE(record.indexes.empty());
    EXPECT_TRUE(record.vertices.empty());
}

// The version name passed to Write selects the layout. The older one nests the shapes inside the
// mesh record, and the test follows them from the written fields back to a blend shape in a scene
// that was read. The newer one leaves the mesh record without them.
TEST_F(V7ShapeLinkTest, OlderLayoutEndsTheMeshBlockWithItsShapes)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzBlendShape* blendShape = nullptr;
    KrzMesh* base = AddBase(scene, 3, &blendShape);
    base->OpenPolygon();
    for (const int c : {0, 1, 2}) base->AppendPolygonCorner(c);
    base->ClosePolygon();
    base->ComputeNormals(true);
    KrzShape* left = AddTarget(scene, blendShape, base, "Smile.Left");
    AddTarget(scene, blendShape, base, "Smile.Right");
    // Raises point 1 from (1, 0, 0) to (1, 0.5, 0). It is the only difference, so this shape is
    // stored with the single index 1.
    left->SetControlPoint(KrzVector4(1, 0.5, 0, 1), 1);
    // A second target of a channel is not written inline.
    KrzShape* second = KrzShape::Create(scene, "Smile.Left.Second");
    ASSERT_TRUE(blendShape->ChannelAt(0)->AttachTarget(second, 50.0));

    for (const Form form : {Binary, Text}) {
        SCOPED_TRACE(form);
        const std::string path = Write(scene, form, "KRZ201100");
        // This layout has 32-bit record headers, hence the false for wide.
        const Record mesh = FindRecord(path, "Geometry", "Mesh", "base", false);
        EXPECT_EQ(mesh.shapes, (std::vector<std::string>{"Smile.Left", "Smile.Right"}));
        // The order of the fields is checked in the text form, where it can be read off the
        // positions in the file. The searches start at the mesh block, so an earlier match
        // elsewhere in the file does not count.
        if (form == Text) {
            const std::string text = Load(path);
            const std::size_t block = text.find("\"Mesh\" {");
            ASSERT_NE(block, std::string::npos);
            const std::size_t layer = text.find("Layer: 0", block);
            const std::size_t shape = text.find("Shape: \"Smile.Left\"", block);
            ASSERT_NE(layer, std::string::npos);
            ASSERT_NE(shape, std::string::npos);
            EXPECT_LT(layer, shape);
        }
        // The inline records read back as a blend shape of two channels.
        KrzScene* back = Read(path);
        KrzMesh* read = nullptr;
        // Picks the mesh by name instead of relying on its place among the meshes of the scene.
        for (KrzMesh* mesh : All<KrzMesh>(back))
            if (std::string(mesh->GetName()) == "base") read = mesh;
        ASSERT_NE(read, nullptr);
        // Only the inline records: the blend shape's own objects are left out of this layout.
        ASSERT_EQ(read->DeformerCount(KrzDeformer::TypeBlendShape), 1);
        auto* inlineBlend = static_cast<KrzBlendShape*>(read->DeformerAt(0, KrzDeformer::TypeBlendShape));
        // Both shape names share the part in front of the dot, and that part becomes the name of
        // the blend shape.
        EXPECT_STREQ(inlineBlend->GetName(), "Smile");
        ASSERT_EQ(inlineBlend->ChannelCount(), 2);
        const KrzShape* target = inlineBlend->ChannelAt(0)->TargetAt(0);
        ASSERT_NE(target, nullptr);
        ASSERT_EQ(target->ControlPointIndexCount(), 1);
        EXPECT_EQ(target->ControlPointIndices()[0], 1);
        // Expanded after the read: the base's points with the moved one.
        ASSERT_EQ(target->ControlPointCount(), 3);
        EXPECT_EQ(target->GetControlPoint(0).x, 0.0);
        EXPECT_EQ(target->GetControlPoint(1).x, 1.0);
        EXPECT_EQ(target->GetControlPoint(1).y, 0.5);
        EXPECT_EQ(target->GetControlPoint(2).x, 2.0);
    }
    // The same scene written under a newer version name: the mesh record exists but holds no
    // inline shapes.
    const Record current = FindRecord(Write(scene, Text, "KRZ201600"), "Geometry", "Mesh", "base");
    ASSERT_TRUE(current.found);
    EXPECT_TRUE(current.shapes.empty());
}

// ---- Weighted maps ----

TEST_F(V7ShapeLinkTest, WeightedMapWritesOneIndexMappingPerSourceWithRelations)
{
    // A map with relations and an empty one are written side by side, so that missing relations
    // can be told from missing fields.
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzGeometryWeightedMap* map = KrzGeometryWeightedMap::Create(scene, "map");
    // Four source and three destination points. Source 2 gets no relation below, so no field is
    // expected for it.
    KrzIndexMapping mapping(4, 3);
    ASSERT_TRUE(mapping.AddRelation(0, 2, 0.5));
    ASSERT_TRUE(mapping.AddRelation(0, 1, 0.25));
    ASSERT_TRUE(mapping.AddRelation(1, 0, 1.0));
    ASSERT_TRUE(mapping.AddRelation(3, 2, 0.75));
    ASSERT_TRUE(map->ReplaceMapping(&mapping));
    KrzGeometryWeightedMap::Create(scene, "empty");
    for (const Form form : {Binary, Text}) {
        SCOPED_TRACE(form);
        const std::string path = Write(scene, form);
        const Record record = FindRecord(path, "GeometryWeightedMap", "", "map");
        ASSERT_TRUE(record.found);
        EXPECT_EQ(record.version, 100);
        EXPECT_FALSE(record.hasProperties);
        EXPECT_EQ(record.sourceCount, 4);
        EXPECT_EQ(record.destinationCount, 3);
        // Each list holds the source index, the number of relations, and then pairs of destination
        // and weight. Source 0 gives 0, 2, then (2, 0.5) and (1, 0.25), in the order the relations
        // were added and not sorted by destination.
        EXPECT_EQ(record.mappings,
                  (std::vector<std::vector<double>>{{0, 2, 2, 0.5, 1, 0.25}, {1, 1, 0, 1.0}, {3, 1, 2, 0.75}}));
        const Record empty = FindRecord(path, "GeometryWeightedMap", "", "empty");
        // An empty map still writes both counts as 0; a missing field would give -1 here.
        EXPECT_EQ(empty.sourceCount, 0);
        EXPECT_EQ(empty.destinationCount, 0);
        EXPECT_TRUE(empty.mappings.empty());
    }
}

// ---- Reading shapes ----

class V7ShapeReadTest : public V7ShapeLinkTest, public ::testing::WithParamInterface<bool> {
protected:
    // Writes a file with a single mesh, lets body add fields at the end of its record, and reads
    // it back. The result is null if the scene holds no mesh, so callers check it before use. Each
    // call reads a new file, so pointers taken from an earlier mesh should not be carried over.
    KrzMesh* ReadMesh(const std::function<void(KrzFieldFile&)>& body)
    {
        const std::string path = WriteFile(GetParam(), {"Geometry"}, [&](KrzFieldFile& file) {
            BeginObject(file, "Geometry", 2, "Geometry::face", "Mesh");
            // These three points, (0, 0, 0), (1, 0, 0) and (1, 1, 0), are the base for the
            // expected shape points in the tests below.
            PutDoubles(file, "Vertices", {0, 0, 0, 1, 0, 0, 1, 1, 0});
            // The negative number ends the polygon and stands for point 2, since -2 - 1 = -3. The
            // mesh is one triangle.
            PutInts(file, "PolygonVertexIndex", {0, 1, -3});
            file.WriteIntField("GeometryVersion", 124);
            body(file);
            file.EndWriteBlockAndField();
        });
        KrzScene* scene = Read(path);
        const std::vector<KrzMesh*> meshes = All<KrzMesh>(scene);
        return meshes.empty() ? nullptr : meshes[0];
    }

    // The lengths of the two lists are not compared here, so tests can pass more vertex triples
    // than indexes on purpose.
    static void PutInlineShape(KrzFieldFile& file, const char* name, const std::vector<std::int32_t>& indexes,
                               const std::vector<double>& vertices)
    {
        file.BeginWriteField("Shape");
        file.PutString(name);
        file.BeginWriteBlock();
        PutInts(file, "Indexes", indexes);
        PutDoubles(file, "Vertices", vertices);
        file.EndWriteBlockAndField();
    }
};

// Inline shapes carry no record for the blend shape or its channels, so the reader has to derive
// both from the shape names. The part before the dot names the shared blend shape and the part
// after it the channel.
TEST_P(V7ShapeReadTest, InlineShapesBecomeOneBlendShapeWithAChannelEach)
{
    KrzMesh* mesh = ReadMesh([](KrzFieldFile& file) {
        // One name has the "Shape::" prefix and the other has none; both have to end up as plain
        // shape names.
        PutInlineShape(file, "Shape::Smile.Left", {1}, {0.5, 5e-7, 0});
        PutInlineShape(file, "Smile.Right", {0, 2}, {1, 0, 0, 0, 0, 2});
    });
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(status.code, KrzStatusCode::Success) << status.Message();
    ASSERT_EQ(mesh->DeformerCount(KrzDeformer::TypeBlendShape), 1);
    auto* blendShape = static_cast<KrzBlendShape*>(mesh->DeformerAt(0, KrzDeformer::TypeBlendShape));
    EXPECT_STREQ(blendShape->GetName(), "Smile");
    ASSERT_EQ(blendShape->ChannelCount(), 2);
    const char* channels[] = {"Left", "Right"};
    const char* shapes[] = {"Smile.Left", "Smile.Right"};
    for (int c = 0; c < 2; ++c) {
        const KrzBlendShapeChannel* channel = blendShape->ChannelAt(c);
        EXPECT_STREQ(channel->GetName(), channels[c]);
        ASSERT_EQ(channel->TargetCount(), 1);
        EXPECT_STREQ(channel->TargetAt(0)->GetName(), shapes[c]);
        ASSERT_EQ(channel->TargetFullWeightCount(), 1);
        EXPECT_EQ(channel->TargetFullWeightAt(0), 100.0);
    }
    // After the read each shape is the mesh's points moved by its differences.
    const KrzShape* left = blendShape->ChannelAt(0)->TargetAt(0);
    ASSERT_EQ(left->ControlPointCount(), 3);
    EXPECT_EQ(left->GetControlPoint(0).x, 0.0);
    // Point 1 of the mesh has x = 1, and the stored difference adds 0.5.
    EXPECT_EQ(left->GetControlPoint(1).x, 1.5);
    EXPECT_EQ(left->GetControlPoint(1).y, 5e-7);  // inline data is not flushed
    const KrzShape* right = blendShape->ChannelAt(1)->TargetAt(0);
    ASSERT_EQ(right->ControlPointIndexCount(), 2);
    EXPECT_EQ(right->ControlPointIndices()[1], 2);
    ASSERT_EQ(right->ControlPointCount(), 3);
    // Point 0 moves from x = 0 to 1. Point 2 starts at (1, 1, 0) and gets (0, 0, 2), so its y
    // stays 1 and its z becomes 2.
    EXPECT_EQ(right->GetControlPoint(0).x, 1.0);
    EXPECT_EQ(right->GetControlPoint(2).y, 1.0);
    EXPECT_EQ(right->GetControlPoint(2).z, 2.0);
}

// Runs four files through the reader, one after the other. The mesh, blend shape and status
// checked each time belong to the latest read.
TEST_P(V7ShapeReadTest, InlineShapeEdgeCases)
{
    // Without a block: an empty shape that still gets its channel and target. A name without
    // "." names the channel and leaves the blend shape unnamed.
    KrzMesh* mesh = ReadMesh([](KrzFieldFile& file) {
        file.BeginWriteField("Shape");
        file.PutString("Blink");
        file.EndWriteField();
    });
    ASSERT_NE(mesh, nullptr);
    auto* blendShape = static_cast<KrzBlendShape*>(mesh->DeformerAt(0, KrzDeformer::TypeBlendShape));
    ASSERT_NE(blendShape, nullptr);
    EXPECT_STREQ(blendShape->GetName(), "");
    ASSERT_EQ(blendShape->ChannelCount(), 1);
    EXPECT_STREQ(blendShape->ChannelAt(0)->GetName(), "Blink");
    ASSERT_NE(blendShape->ChannelAt(0)->TargetAt(0), nullptr);
    // No differences: after the read it holds the mesh's own points.
    EXPECT_EQ(blendShape->ChannelAt(0)->TargetAt(0)->ControlPointCount(), 3);

    // More vertex triples than indexes: that shape is dropped with code 3, the next one kept.
    mesh = ReadMesh([](KrzFieldFile& file) {
        // Two triples for a single index.
        PutInlineShape(file, "Face.Bad", {0}, {1, 1, 1, 2, 2, 2});
        PutInlineShape(file, "Face.Good", {0}, {1, 1, 1});
    });
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(status.code, KrzStatusCode::InvalidParameter);
    EXPECT_STREQ(status.Message(), "Invalid parameter while reading shape vertices");
    blendShape = static_cast<KrzBlendShape*>(mesh->DeformerAt(0, KrzDeformer::TypeBlendShape));
    ASSERT_NE(blendShape, nullptr);
    EXPECT_STREQ(blendShape->GetName(), "Face");
    ASSERT_EQ(blendShape->ChannelCount(), 1);
    EXPECT_STREQ(blendShape->ChannelAt(0)->GetName(), "Good");
    KrzScene* scene = static_cast<KrzScene*>(mesh->GetDocument());
    // The refused shape must be gone from the scene as well, not just missing from the blend
    // shape.
    for (KrzShape* shape : All<KrzShape>(scene)) EXPECT_STRNE(shape->GetName(), "Face.Bad");

    // Only bad shapes: no blend shape is left behind.
    mesh = ReadMesh([](KrzFieldFile& file) { PutInlineShape(file, "Face.Bad", {}, {1, 1, 1}); });
    ASSERT_NE(mesh, nullptr);
    // Counts deformers of every type, so an empty blend shape left on the mesh would be noticed.
    EXPECT_EQ(mesh->DeformerCount(), 0);

    // With the shape option off the records are not read.
    ASSERT_TRUE(settings->SetBoolProp("Import|AdvOptGrp|FileFormat|Krz|Shape", false));
    mesh = ReadMesh([](KrzFieldFile& file) { PutInlineShape(file, "Face.Good", {0}, {1, 1, 1}); });
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->DeformerCount(), 0);
}

// Covers shapes stored as objects of their own. Unlike inline shapes, small values are set to zero
// here, and a shape with too many vertices stays in the scene without taking any of them.
TEST_P(V7ShapeReadTest, ShapeObjectFlushesNoiseAndRefusesExtraVertices)
{
    // Writes and reads a single shape that is connected to no mesh. It is therefore not expanded
    // to full points, and its control points are the stored differences, one per index.
    auto readShape = [&](const std::vector<double>& vertices, const std::vector<double>& normals) -> KrzShape* {
        const std::string path = WriteFile(GetParam(), {"Geometry"}, [&](KrzFieldFile& file) {
            BeginObject(file, "Geometry", 3, "Geometry::target", "Shape");
            file.WriteIntField("Version", 100);
            PutInts(file, "Indexes", {4, 7});
            PutDoubles(file, "Vertices", vertices);
            if (!normals.empty()) PutDoubles(file, "Normals", normals);
            file.EndWriteBlockAndField();
        });
        const std::vector<KrzShape*> shapes = All<KrzShape>(Read(path));
        return shapes.empty() ? nullptr : shapes[0];
    };
    // The values 5e-7 and -1e-6 come back as 0, while 1 and 2 are kept. The normals have three
    // triples for two indexes, so the last one, 9, 9, 9, has to be ignored.
    KrzShape* shape = readShape({1, 5e-7, -1e-6, 2, 2, 2}, {0, 0, 1, 1e-7, 1, 0, 9, 9, 9});
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(status.code, KrzStatusCode::Success) << status.Message();
    ASSERT_EQ(shape->ControlPointIndexCount(), 2);
    EXPECT_EQ(shape->ControlPointIndices()[0], 4);
    // The indexes 4 and 7 are kept as they stand, although the shape has just two control points:
    // entry 1 belongs to point 7 of a base.
    EXPECT_EQ(shape->ControlPointIndices()[1], 7);
    ASSERT_EQ(shape->ControlPointCount(), 2);
    const KrzVector4 first = shape->GetControlPoint(0);
    EXPECT_EQ(first.x, 1.0);
    EXPECT_EQ(first.y, 0.0);
    EXPECT_EQ(first.z, 0.0);
    // The point holds a difference and not a position, so w is 0.
    EXPECT_EQ(first.w, 0.0);
    const KrzLayerElementNormal* normals = shape->LayerAt(0) != nullptr ? shape->LayerAt(0)->GetNormalElement() : nullptr;
    ASSERT_NE(normals, nullptr);
    EXPECT_EQ(normals->GetMappingMode(), KrzMappingMode::ByControlPoint);
    EXPECT_EQ(normals->GetReferenceMode(), KrzReferenceMode::Direct);
    ASSERT_EQ(normals->GetDirectArray()->Count(), 2);  // the third triple has no entry
    EXPECT_EQ(normals->GetDirectArray()->GetAt(1).x, 0.0);
    EXPECT_EQ(normals->GetDirectArray()->GetAt(1).y, 1.0);

    // Nine values make three triples for two indexes.
    shape = readShape({1, 1, 1, 2, 2, 2, 3, 3, 3}, {});
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(status.code, KrzStatusCode::InvalidParameter);
    EXPECT_STREQ(status.Message(), "Invalid parameter while reading shape vertices");
    EXPECT_EQ(shape->GetControlPoint(0).x, 0.0);  // nothing of "Vertices" was taken
}

// ---- Reading links ----

TEST_P(V7ShapeReadTest, LinkRecordsBecomeClustersOfOneSkin)
{
    // The matrices are listed as 16 values with the translation in the last four. This one moves
    // by 3 in z, the link scales by 2 and moves by 1 in x, and the parent moves by 5 in y.
    const std::vector<double> transform = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 3, 1};
    const std::vector<double> link = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 0, 0, 1};
    const std::vector<double> parent = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 5, 0, 1};
    // Writes each number as a value of its own and not as one array as PutDoubles does, so the
    // reader has to accept this layout in link records.
    auto putValues = [](KrzFieldFile& file, const char* name, const std::vector<double>& values) {
        file.BeginWriteField(name);
        for (const double v : values) file.PutDouble(v);
        file.EndWriteField();
    };
    KrzMesh* mesh = ReadMesh([&](KrzFieldFile& file) {
        file.BeginWriteField("Link");
        file.PutString("Model::Bone");
        file.BeginWriteBlock();
        file.WriteStringField("Mode", "additive");
        file.BeginWriteField("UserData");
        file.PutString("id");
        file.PutString("data");
        file.EndWriteField();
        file.BeginWriteField("Indexes");
        // Three indexes against two weights below: the weight of the last index has to come out as
        // 0.
        for (const int i : {0, 2, 1}) file.PutInt(i);
        file.EndWriteField();
        putValues(file, "Weights", {0.25, 0.75});
        putValues(file, "Transform", transform);
        putValues(file, "TransformLink", link);
        // This field has a "Transform" of its own inside its block. The reader must not mix it up
        // with the one of the link, and must go on with "TransformParent" after leaving the inner
        // block.
        file.BeginWriteField("AssociateModel");
        file.PutString("Model::Root");
        file.BeginWriteBlock();
        putValues(file, "Transform", transform);
        file.EndWriteBlockAndField();
        putValues(file, "TransformParent", parent);
        file.EndWriteBlockAndField();
        // A link without block keeps its link name only; the next one is still read.
        file.BeginWriteField("Link");
        file.PutString("Model::Lost");
        file.EndWriteField();
        file.BeginWriteField("Link");
        file.PutString("Model::Tip");
        file.BeginWriteBlock();
        file.WriteStringField("Mode", "Total1");
        file.EndWriteBlockAndField();
    });
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->DeformerCount(), 1);
    auto* skin = static_cast<KrzSkin*>(mesh->DeformerAt(0, KrzDeformer::TypeSkin));
    ASSERT_NE(skin, nullptr);
    // One cluster for each link record in file order: Bone, Lost and Tip.
    ASSERT_EQ(skin->GetClusterCount(), 3);
    const KrzCluster* bone = skin->GetCluster(0);
    EXPECT_STREQ(bone->GetLinkName().Text(), "Model::Bone");
    EXPECT_EQ(bone->GetLinkMode(), KrzCluster::LinkAdditive);
    EXPECT_STREQ(bone->GetUserDataID().Text(), "id");
    EXPECT_STREQ(bone->GetUserData().Text(), "data");
    ASSERT_EQ(bone->GetControlPointIndicesCount(), 3);
    EXPECT_EQ(std::vector<std::int32_t>(bone->GetControlPointIndices(), bone->GetControlPointIndices() + 3),
              (std::vector<std::int32_t>{0, 2, 1}));
    EXPECT_EQ(std::vector<double>(bone->GetControlPointWeights(), bone->GetControlPointWeights() + 3),
              (std::vector<double>{0.25, 0.75, 0.0}));
    KrzMatrix t;
    KrzMatrix l;
    KrzMatrix p;
    for (int i = 0; i < 16; ++i) {
        // The buffer takes the values in file order, so the expected matrices are built without
        // any conversion.
        t.Buffer()[i] = transform[i];
        l.Buffer()[i] = link[i];
        p.Buffer()[i] = parent[i];
    }
    EXPECT_TRUE(bone->GetTransformLinkMatrix() == l);
    // The file stores the transform relative to the link, so the reader multiplies it by the link
    // matrix. The translation of 3 in z is scaled by 2, which gives the 6 checked below.
    EXPECT_TRUE(bone->GetTransformMatrix() == l * t);
    EXPECT_EQ(bone->GetTransformMatrix().GetTranslation().z, 6.0);
    EXPECT_STREQ(bone->GetAssociateModelName().Text(), "Model::Root");
    EXPECT_TRUE(bone->GetTransformAssociateModelMatrix() == l * t);
    EXPECT_TRUE(bone->IsTransformParentSet());
    EXPECT_TRUE(bone->GetTransformParentMatrix() == p);

    const KrzCluster* lost = skin->GetCluster(1);
    EXPECT_STREQ(lost->GetLinkName().Text(), "Model::Lost");
    EXPECT_EQ(lost->GetControlPointIndicesCount(), 0);
    const KrzCluster* tip = skin->GetCluster(2);
    EXPECT_STREQ(tip->GetLinkName().Text(), "Model::Tip");
    EXPECT_EQ(tip->GetLinkMode(), KrzCluster::LinkTotalOne);
    EXPECT_EQ(tip->GetControlPointIndicesCount(), 0);
    // No matrix field was in the record, so the matrix stays at the identity and is not filled
    // with zeros.
    EXPECT_TRUE(tip->GetTransformMatrix().IsIdentity());
    EXPECT_FALSE(tip->IsTransformParentSet());
    EXPECT_EQ(All<KrzCluster>(mesh->GetDocument()).size(), 3u);

    // With the link option off no skin is made.
    ASSERT_TRUE(settings->SetBoolProp("Import|AdvOptGrp|FileFormat|Krz|Link", false));
    mesh = ReadMesh([](KrzFieldFile& file) {
        file.BeginWriteField("Link");
        file.PutString("Model::Bone");
        file.BeginWriteBlock();
        file.EndWriteBlockAndField();
    });
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->DeformerCount(), 0);
}

// The number of values in a field may be smaller than the reader expects. It must go by the count
// that is present and fill up the rest.
TEST_P(V7ShapeReadTest, LinkCountsAndMatricesFromTheFileAreBounded)
{
    // Fewer matrix values than 16 fill with 0; weights beyond the values present stay 0.
    KrzMesh* mesh = ReadMesh([](KrzFieldFile& file) {
        file.BeginWriteField("Link");
        file.PutString("Model::Short");
        file.BeginWriteBlock();
        file.BeginWriteField("Indexes");
        file.PutInt(4);
        file.EndWriteField();
        file.BeginWriteField("Weights");
        // The field exists but has no values, so the one index gets weight 0.
        file.EndWriteField();
        file.BeginWriteField("TransformLink");
        // Three values fill the first three places of the first row; the other 13 entries become
        // 0.
        for (int i = 0; i < 3; ++i) file.PutDouble(7.0);
        file.EndWriteField();
        file.EndWriteBlockAndField();
    });
    ASSERT_NE(mesh, nullptr);
    auto* skin = static_cast<KrzSkin*>(mesh->DeformerAt(0, KrzDeformer::TypeSkin));
    ASSERT_NE(skin, nullptr);
    const KrzCluster* cluster = skin->GetCluster(0);
    ASSERT_EQ(cluster->GetControlPointIndicesCount(), 1);
    EXPECT_EQ(cluster->GetControlPointIndices()[0], 4);
    EXPECT_EQ(cluster->GetControlPointWeights()[0], 0.0);
    // The getter answers the matrix rebuilt from its translation, rotation and scaling.
    const KrzMatrix link = cluster->GetTransformLinkMatrix();
    EXPECT_NEAR(link.Get(0, 2), 7.0, 1e-9);
    EXPECT_EQ(link.Get(0, 3), 0.0);
    EXPECT_EQ(link.GetTranslation().Length(), 0.0);
}

// ---- Deformer records ----

TEST_F(V7ShapeLinkTest, SkinningFieldsOnlyForNewerVersionNames)
{
    // Saves the same skin under an older and a newer version name. The older layout keeps the
    // accuracy but drops the skinning type and both blend lists.
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzSkin* skin = KrzSkin::Create(scene, "skin");
    skin->SetDeformAccuracy(25.0);
    ASSERT_TRUE(skin->SetSkinningType(KrzSkin::SkinBlend));
    // Sets the length of both blend arrays, so it has to come before the writes to their elements.
    ASSERT_TRUE(skin->SetBlendCount(2));
    skin->BlendIndices()[0] = 3;
    skin->BlendIndices()[1] = 5;
    skin->BlendWeights()[0] = 0.5;
    skin->BlendWeights()[1] = 0.125;
    for (const Form form : {Binary, Text}) {
        SCOPED_TRACE(form);
        const Record old = FindRecord(Write(scene, form, "KRZ201100"), "Deformer", "Skin", "skin", false);
        ASSERT_TRUE(old.found);
        EXPECT_EQ(old.version, 101);
        // The field name is looked up exactly as it is spelled in the file.
        EXPECT_TRUE(old.Has("Link_DeformAcuracy"));
        EXPECT_FALSE(old.Has("SkinningType"));
        EXPECT_FALSE(old.Has("Indexes"));
        EXPECT_FALSE(old.Has("BlendWeights"));

        const std::string path = Write(scene, form, "KRZ201600");
        const Record current = FindRecord(path, "Deformer", "Skin", "skin");
        EXPECT_TRUE(current.Has("SkinningType"));
        EXPECT_EQ(current.indexes, (std::vector<std::int32_t>{3, 5}));
        EXPECT_EQ(current.Values("BlendWeights"), (std::vector<double>{0.5, 0.125}));

        // Only the file of the newer version is read back, since the older one no longer holds the
        // blend data.
        const std::vector<KrzSkin*> skins = All<KrzSkin>(Read(path));
        ASSERT_EQ(skins.size(), 1u);
        EXPECT_EQ(skins[0]->GetDeformAccuracy(), 25.0);
        EXPECT_EQ(skins[0]->GetSkinningType(), KrzSkin::SkinBlend);
        ASSERT_EQ(skins[0]->BlendIndexCount(), 2);
        EXPECT_EQ(skins[0]->BlendIndices()[1], 5);
        EXPECT_EQ(skins[0]->BlendWeights()[1], 0.125);
    }
}

// The matrices in the file are not the ones set on the cluster, because the transform is stored
// relative to the link. The test checks the stored form first and then that the read restores all
// four matrices.
TEST_F(V7ShapeLinkTest, ClusterKeepsItsMatricesThroughAFile)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* root = KrzNode::Create(scene, "rootModel");
    scene->GetRootNode()->AddChild(root);
    KrzSkin* skin = KrzSkin::Create(scene, "skin");
    KrzCluster* cluster = KrzCluster::Create(scene, "cluster");
    ASSERT_TRUE(skin->AddCluster(cluster));
    ASSERT_TRUE(cluster->SetLinkMode(KrzCluster::LinkTotalOne));
    cluster->SetUserData("uid", "payload");
    ASSERT_TRUE(cluster->AddControlPointIndex(2, 0.5));
    ASSERT_TRUE(cluster->AddControlPointIndex(7, 1.0));
    // The arguments are translation, rotation and scaling. Each of the four matrices differs from
    // the others, so a mix-up between them would be noticed.
    const KrzMatrix transform(KrzVector4(1, 2, 3, 0), KrzVector4(0, 0, 30, 0), KrzVector4(1, 1, 1, 0));
    const KrzMatrix link(KrzVector4(0, 1, 0, 0), KrzVector4(45, 0, 0, 0), KrzVector4(2, 2, 2, 0));
    const KrzMatrix associate(KrzVector4(4, 0, 0, 0), KrzVector4(0, 10, 0, 0), KrzVector4(1, 1, 1, 0));
    const KrzMatrix parent(KrzVector4(0, 0, 9, 0), KrzVector4(0, 0, 0, 0), KrzVector4(1, 1, 1, 0));
    cluster->SetTransformMatrix(transform);
    cluster->SetTransformLinkMatrix(link);
    cluster->SetTransformAssociateModelMatrix(associate);
    cluster->SetTransformParentMatrix(parent);
    ASSERT_TRUE(cluster->SetAssociateModel(root));
    for (const Form form : {Binary, Text}) {
        SCOPED_TRACE(form);
        const std::string path = Write(scene, form);
        const Record record = FindRecord(path, "Deformer", "Cluster", "cluster");
        ASSERT_TRUE(record.found);
        EXPECT_EQ(record.version, 100);
        EXPECT_EQ(record.indexes, (std::vector<std::int32_t>{2, 7}));
        EXPECT_EQ(record.Values("Weights"), (std::vector<double>{0.5, 1.0}));
        // The file's "Transform" is relative to the link.
        const std::vector<double> stored = record.Values("Transform");
        ASSERT_EQ(stored.size(), 16u);
        KrzMatrix relative;
        for (int i = 0; i < 16; ++i) relative.Buffer()[i] = stored[i];
        // The writer stores the inverse of the link times the transform. On reading, link times
        // this value gives the transform again.
        EXPECT_TRUE(relative == link.Inverse() * transform);
        EXPECT_TRUE(record.Has("AssociateModel"));
        EXPECT_TRUE(record.Has("TransformParent"));

        const std::vector<KrzCluster*> clusters = All<KrzCluster>(Read(path));
        ASSERT_EQ(clusters.size(), 1u);
        const KrzCluster* back = clusters[0];
        EXPECT_EQ(back->GetLinkMode(), KrzCluster::LinkTotalOne);
        EXPECT_STREQ(back->GetUserDataID().Text(), "uid");
        EXPECT_STREQ(back->GetUserData().Text(), "payload");
        ASSERT_EQ(back->GetControlPointIndicesCount(), 2);
        EXPECT_EQ(back->GetControlPointIndices()[1], 7);
        EXPECT_EQ(back->GetControlPointWeights()[0], 0.5);
        EXPECT_TRUE(back->GetTransformMatrix() == transform);
        EXPECT_TRUE(back->GetTransformLinkMatrix() == link);
        EXPECT_TRUE(back->GetTransformAssociateModelMatrix() == associate);
        EXPECT_TRUE(back->IsTransformParentSet());
        EXPECT_TRUE(back->GetTransformParentMatrix() == parent);
    }
    // Without an associate model and a parent matrix neither field is written.
    KrzCluster* plain = KrzCluster::Create(scene, "plain");
    // The plain cluster is made after the loop, since the reads there expect exactly one cluster
    // in the scene.
    const Record record = FindRecord(Write(scene, Text), "Deformer", "Cluster", "plain");
    ASSERT_TRUE(record.found);
    EXPECT_FALSE(record.Has("AssociateModel"));
    EXPECT_FALSE(record.Has("TransformParent"));
    EXPECT_TRUE(record.Has("Mode"));  // a new cluster is additive
    EXPECT_FALSE(record.Has("Indexes"));
    EXPECT_TRUE(record.Has("UserData"));
    plain->Destroy();
}

// Checks the weights of a channel with two targets and of one without any, in the written record
// and after reading.
TEST_F(V7ShapeLinkTest, ChannelWritesItsPercentAndFullWeights)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzBlendShape* blendShape = nullptr;
    KrzMesh* base = AddBase(scene, 3, &blendShape);
    AddTarget(scene, blendShape, base, "smile");
    KrzBlendShapeChannel* channel = blendShape->ChannelAt(0);
    // The second target has a smaller full weight than the first. The expected list 100, 60 shows
    // that the order of attachment is kept and the weights are not sorted.
    ASSERT_TRUE(channel->AttachTarget(KrzShape::Create(scene, "grin"), 60.0));
    ASSERT_TRUE(channel->SetDeformPercent(42.0));
    KrzBlendShapeChannel::Create(scene, "unused");
    for (const Form form : {Binary, Text}) {
        SCOPED_TRACE(form);
        const std::string path = Write(scene, form);
        const Record record = FindRecord(path, "Deformer", "BlendShapeChannel", "smile");
        ASSERT_TRUE(record.found);
        EXPECT_EQ(record.version, 100);
        EXPECT_TRUE(record.Has("DeformPercent"));
        EXPECT_EQ(record.Values("FullWeights"), (std::vector<double>{100.0, 60.0}));
        // Without a target there are no weights, and the field is left out instead of being
        // written empty.
        EXPECT_FALSE(FindRecord(path, "Deformer", "BlendShapeChannel", "unused").Has("FullWeights"));
        EXPECT_EQ(FindRecord(path, "Deformer", "BlendShape", "blend").version, 100);

        KrzBlendShapeChannel* back = nullptr;
        // The unused channel may be read as well, so the channel is looked up by name.
        for (KrzBlendShapeChannel* c : All<KrzBlendShapeChannel>(Read(path)))
            if (std::string(c->GetName()) == "smile") back = c;
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->GetDeformPercent(), 42.0);
        ASSERT_EQ(back->TargetFullWeightCount(), 2);
        EXPECT_EQ(back->TargetFullWeightAt(1), 60.0);
    }
}

// The records are made by hand, so they can hold combinations the writer tests do not produce:
// skinning fields under an older version, blend indexes without blend skinning, and lists that are
// too short.
TEST_P(V7ShapeReadTest, DeformerRecordsReadAsTheirFieldsSay)
{
    const std::string path = WriteFile(GetParam(), {"Deformer"}, [&](KrzFieldFile& file) {
        // "Version" 100: the skinning fields are not read.
        BeginObject(file, "Deformer", 4, "Deformer::old", "Skin");
        file.WriteIntField("Version", 100);
        file.WriteStringField("SkinningType", "Blend");
        file.EndWriteBlockAndField();
        BeginObject(file, "Deformer", 5, "Deformer::blend", "Skin");
        file.WriteIntField("Version", 101);
        // Written in lower case and still expected to be recognised, so the comparison has to
        // ignore case.
        file.WriteStringField("SkinningType", "dualquaternion");
        PutInts(file, "Indexes", {1, 2});
        file.EndWriteBlockAndField();
        struct ClusterRow {
            std::int64_t id;
            const char* name;
            const char* mode;
        };
        // The first mode is the lower-case form of a known one. The second is a skinning type and
        // no cluster mode, so that cluster falls back to the normalising mode.
        for (const ClusterRow& row : {ClusterRow{6, "SubDeformer::lower", "additive"}, ClusterRow{7, "SubDeformer::other", "Blend"}}) {
            BeginObject(file, "Deformer", row.id, row.name, "Cluster");
            file.WriteIntField("Version", 100);
            file.WriteStringField("Mode", row.mode);
            PutInts(file, "Indexes", {0, 1, 2});
            PutDoubles(file, "Weights", {0.25, 0.5});
            // Three of the 16 values: the first place becomes 2, the others 0.
            PutDoubles(file, "TransformLink", {2, 0, 0});
            file.EndWriteBlockAndField();
        }
        BeginObject(file, "Deformer", 8, "SubDeformer::channel", "BlendShapeChannel");
        // The channel has no target in this file, and its three weights must be kept all the same.
        PutDoubles(file, "FullWeights", {100, 50, 25});
        file.EndWriteBlockAndField();
    });
    KrzScene* scene = Read(path);
    std::vector<KrzSkin*> skins = All<KrzSkin>(scene);
    ASSERT_EQ(skins.size(), 2u);
    // The skins come in file order, so index 0 is the record with version 100. Its skinning type
    // was in the file but was not taken over.
    EXPECT_EQ(skins[0]->GetSkinningType(), KrzSkin::SkinDefault);
    EXPECT_EQ(skins[1]->GetSkinningType(), KrzSkin::SkinDualQuaternion);
    EXPECT_EQ(skins[1]->BlendIndexCount(), 0);  // blend lists only for type "Blend"
    std::vector<KrzCluster*> clusters = All<KrzCluster>(scene);
    ASSERT_EQ(clusters.size(), 2u);
    EXPECT_EQ(clusters[0]->GetLinkMode(), KrzCluster::LinkAdditive);
    EXPECT_EQ(clusters[1]->GetLinkMode(), KrzCluster::LinkNormalize);
    ASSERT_EQ(clusters[0]->GetControlPointIndicesCount(), 3);
    EXPECT_EQ(std::vector<double>(clusters[0]->GetControlPointWeights(), clusters[0]->GetControlPointWeights() + 3),
              (std::vector<double>{0.25, 0.5, 0.0}));
    // A short matrix is filled with 0.
    EXPECT_EQ(clusters[0]->GetTransformLinkMatrix().Get(0, 0), 2.0);
    EXPECT_EQ(clusters[0]->GetTransformLinkMatrix().Get(1, 1), 0.0);
    EXPECT_FALSE(clusters[0]->IsTransformParentSet());
    const std::vector<KrzBlendShapeChannel*> channels = All<KrzBlendShapeChannel>(scene);
    ASSERT_EQ(channels.size(), 1u);
    ASSERT_EQ(channels[0]->TargetFullWeightCount(), 3);
    EXPECT_EQ(channels[0]->TargetFullWeightAt(2), 25.0);
}

// ---- Constraint records ----

TEST_P(V7ShapeReadTest, ParentOffsetsOnlyFromVersion101AndOnlyForTheFirstSource)
{
    // The two passes differ in nothing but the version number, so a change in the result can only
    // come from the version check.
    for (const std::int32_t version : {100, 101}) {
        SCOPED_TRACE(version);
        const std::string path = WriteFile(GetParam(), {"Constraint"}, [&](KrzFieldFile& file) {
            BeginObject(file, "Constraint", 9, "Constraint::follow", "Parent-Child");
            file.WriteStringField("Type", "Parent-Child");
            file.WriteIntField("MultiLayer", 0);
            file.WriteIntField("Version", version);
            file.BeginWriteField("Properties70");
            file.BeginWriteBlock();
            // Two sources, A and B, each with a rotation and a translation offset. They start at
            // zero, so a value other than 0 after the read must come from the "Offset" field.
            for (const char* name : {"A.Offset R", "A.Offset T", "B.Offset R", "B.Offset T"}) {
                file.BeginWriteField("P");
                file.PutString(name);
                file.PutString("Vector3D");
                file.PutString("Vector");
                file.PutString("");
                for (int i = 0; i < 3; ++i) file.PutDouble(0.0);
                file.EndWriteField();
            }
            file.EndWriteBlockAndField();
            file.BeginWriteField("Offset");
            // Writes 1 to 6: the first three are the rotation and the last three the translation
            // of the first source.
            for (int i = 1; i <= 6; ++i) file.PutDouble(i);
            file.EndWriteField();
            file.EndWriteBlockAndField();
        });
        const std::vector<KrzConstraint*> constraints = All<KrzConstraint>(Read(path));
        ASSERT_EQ(constraints.size(), 1u);
        KrzConstraint* constraint = constraints[0];
        EXPECT_EQ(constraint->GetConstraintType(), KrzConstraint::TypeParent);
        // Serves as a factor: with version 100 the expected values become 0, with 101 they are 1
        // and 3 for the rotation and 4 for the translation.
        const double first = version == 101 ? 1.0 : 0.0;
        EXPECT_EQ(constraint->FindProperty("A.Offset R").GetVector()[0], first);
        EXPECT_EQ(constraint->FindProperty("A.Offset R").GetVector()[2], 3.0 * first);
        EXPECT_EQ(constraint->FindProperty("A.Offset T").GetVector()[0], 4.0 * first);
        EXPECT_EQ(constraint->FindProperty("B.Offset R").GetVector()[0], 0.0);
        EXPECT_EQ(constraint->FindProperty("B.Offset T").GetVector()[0], 0.0);
    }
    // With the constraint option off none survives the read.
    ASSERT_TRUE(settings->SetBoolProp("Import|AdvOptGrp|FileFormat|Krz|Constraint", false));
    const std::string path = WriteFile(GetParam(), {"Constraint"}, [&](KrzFieldFile& file) {
        BeginObject(file, "Constraint", 9, "Constraint::aim", "Aim");
        file.EndWriteBlockAndField();
    });
    EXPECT_TRUE(All<KrzConstraint>(Read(path)).empty());
}

// Two kinds of constraint are written with their type name as subtype and must come back as the
// same two kinds.
TEST_F(V7ShapeLinkTest, ConstraintRecordOpensWithItsTypeAndMultiLayer)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzConstraintParent::Create(scene, "follow");
    KrzConstraintSingleChainIK::Create(scene, "chain");
    for (const Form form : {Binary, Text}) {
        SCOPED_TRACE(form);
        const std::string path = Write(scene, form);
        const Record record = FindRecord(path, "Constraint", "Parent-Child", "follow");
        ASSERT_TRUE(record.found);
        EXPECT_TRUE(record.Has("Type"));
        EXPECT_TRUE(record.Has("MultiLayer"));
        EXPECT_TRUE(FindRecord(path, "Constraint", "Single Chain IK", "chain").found);
        const std::vector<KrzConstraint*> back = All<KrzConstraint>(Read(path));
        ASSERT_EQ(back.size(), 2u);
        // Compares the sum of the two types, so the order in which the constraints are read does
        // not matter.
        EXPECT_EQ(back[0]->GetConstraintType() + back[1]->GetConstraintType(),
                  KrzConstraint::TypeParent + KrzConstraint::TypeSingleChainIK);
    }
    // With the export option off the record must be missing from the file itself, so FindRecord is
    // used and not a read.
    ASSERT_TRUE(settings->SetBoolProp("Export|AdvOptGrp|Krz|Constraint", false));
    EXPECT_FALSE(FindRecord(Write(scene, Text), "Constraint", "Parent-Child", "follow").found);
}

// Runs the V7ShapeReadTest cases twice. The parameter goes to WriteFile as its binary flag, so
// true gives the binary file and false the text one. Tests on V7ShapeLinkTest itself are not
// affected; where they need both forms, they loop over them.
INSTANTIATE_TEST_SUITE_P(Encodings, V7ShapeReadTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Binary" : "Ascii"; });

} // namespace
