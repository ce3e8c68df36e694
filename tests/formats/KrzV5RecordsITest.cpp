// Version 5 Model records on hand-built and written blocks of both layouts: the attribute bodies
// written by the version 5 writer and read back, the visibility and culling fields, the layer
// layout's record subset, the "Nurb" forms and the shapes of version 5.
#include "formats/native5/KrzFormatReaderV5.h"
#include "formats/native5/KrzFormatWriterV5.h"
#include "formats/native7/KrzValueLists.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzStatus.h"
#include "geometry/KrzLayer.h"
#include "geometry/KrzLayerContainer.h"
#include "geometry/KrzMesh.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "io/fieldfile/KrzFileHeader.h"
#include "objects/KrzDataType.h"
#include "objects/KrzManager.h"
#include "objects/KrzProperty.h"
#include "scene/animation/KrzNodeRangeLimits.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzNodeAttribute.h"
#include "scene/scene/KrzSceneClass.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

using namespace krzsdk;

namespace {

// Builds version 5 "Model" records in memory, reads them into new nodes and checks the result or
// the written text. Block supplies the bytes, either from fields laid down by hand or, through
// WriteModelOf, from the version 5 writer; ReadModelOf opens those bytes and runs the version 5
// reader on the first "Model" it finds. Reader and writer are lent an open field file and never
// open one themselves. The manager is made anew for each test, and the status of the latest read
// stays in the fixture for tests that expect an error.
class V5RecordsTest : public ::testing::Test {
protected:
    void SetUp() override { manager = KrzManager::Create(); }
    void TearDown() override { manager->Destroy(); }

    // The bytes of a version 5800 file whose records `body` writes.
    std::string Block(bool binary, const std::function<void(KrzFieldFile&)>& body)
    {
        KrzStatus fileStatus;
        KrzFieldFile file(false, &fileStatus);
        KrzFileHeaderInfo info;
        info.fileVersion = 5800;
        // The file starts on a one-byte block with length 0; the finished contents and their real
        // length come out when the file is closed.
        void* block = KrzMalloc(1);
        EXPECT_TRUE(file.CreateInMemory(block, 0, nullptr, binary, false, &info)) << fileStatus.Message();
        body(file);
        void* out = nullptr;
        std::int64_t length = 0;
        // Closing has to come before the copy below, because it is what sets `out` and `length`.
        file.CloseWithEmbeddedData(&out, &length);
        std::string bytes(static_cast<const char*>(out), static_cast<std::size_t>(length));
        // One block is freed here: the one handed out at closing if there is one, otherwise the
        // starting block. The bytes are already copied into the string by then.
        KrzFree(out != nullptr ? out : block);
        return bytes;
    }

    // The "Model" record of the bytes read into a new node of `scene` ("" when there is none).
    KrzNode* ReadModelOf(const std::string& bytes, bool legacy, KrzScene* scene)
    {
        // The status belongs to the fixture and keeps its value between calls, so an error from an
        // earlier record must be wiped before this one is read.
        status.Clear();
        KrzFieldFile file(false, &status);
        // The constant string is copied to a separate block for the file to open. The block is
        // released at the end, after the file that reads from it has been closed.
        void* block = KrzMalloc(bytes.size());
        std::memcpy(block, bytes.data(), bytes.size());
        KrzNode* node = nullptr;
        if (file.OpenMemory(block, static_cast<std::int64_t>(bytes.size()), nullptr, false, true, nullptr) &&
            file.FindField("Model")) {
            // The caller chooses the layout, and it has to be set before the block is entered and
            // the model is read.
            file.SetLegacyLayout(legacy);
            node = KrzNode::Create(scene, "read");
            if (file.EnterFieldBlock()) {
                KrzFormatReaderV5 reader(manager, nullptr, 0, &status);
                // The reader gets no importer and opens nothing; it works on the file lent to it
                // here, at the position inside the "Model" block.
                reader.SetRecordFile(&file);
                reader.ReadModel(node);
                file.LeaveFieldBlock();
            }
            // This pairs with FindField and also runs when the record has no block. In that case
            // the caller gets the new node back as it was created, not null.
            file.ReleaseField();
        }
        file.CloseWithEmbeddedData(nullptr, nullptr);
        KrzFree(block);
        return node;
    }

    // A model record of the node written by the version 5 writer.
    std::string WriteModelOf(KrzNode* node, bool binary)
    {
        return Block(binary, [&](KrzFieldFile& file) {
            KrzStatus writeStatus;
            KrzFormatWriterV5 writer(manager, nullptr, 0, &writeStatus);
            writer.SetRecordFile(&file);
            // BeginModel leaves the field and its block open so that body and children go inside;
            // the two closing calls below match it.
            writer.BeginModel(node);
            writer.WriteModelBody(node);
            writer.WriteModelChildren(node);
            file.EndWriteBlock();
            file.EndWriteField();
        });
    }

    KrzManager* manager = nullptr;
    KrzStatus status;
};

TEST_F(V5RecordsTest, AttributeBodiesWrittenAndReadBack)
{
    KrzScene* scene = KrzScene::Create(manager, "v5");
    // `attribute` is null for a node without one, `kind` is what must come back, and `subtype` is
    // the expected marker or joint type, with -1 where there is none.
    struct Row {
        const char* name;
        KrzNodeAttribute* attribute;
        KrzNodeAttributeKind kind;
        std::int32_t subtype;
    };
    std::vector<Row> rows;
    KrzNull* null = KrzNull::Create(scene, "");
    null->Size.SetDouble(12.0);
    rows.push_back({"Null", null, KrzNodeAttributeKind::Null, -1});
    // A node without an attribute comes back with a Null attribute of size 100. The "Null" row
    // uses 12 so that the two cases can be told apart.
    rows.push_back({"Bare", nullptr, KrzNodeAttributeKind::Null, -1});
    for (std::int32_t type = 0; type < 4; ++type) {
        KrzMarker* marker = KrzMarker::Create(scene, "");
        marker->ChangeMarkerType(type);
        // The first colour component follows the type (0, 0.25, 0.5, 0.75), so a colour taken from
        // the wrong marker would show.
        marker->Color.SetVector(KrzVectorTemplate3<double>(0.25 * type, 0.5, 0.75));
        // The reach rotation is set, and later checked, for marker type 3 alone.
        if (type == 3) marker->SetReachRotation(30.0);
        rows.push_back({"Marker", marker, KrzNodeAttributeKind::Marker, type});
        KrzSkeleton* joint = KrzSkeleton::Create(scene, "");
        joint->ChangeSkeletonType(type);
        joint->Size.SetDouble(3.0 + type);
        // Joint types 0 to 2 keep their value, while type 3 is expected back as 0.
        rows.push_back({"Joint", joint, KrzNodeAttributeKind::Skeleton, type == 3 ? 0 : type});
    }
    KrzLight* light = KrzLight::Create(scene, "");
    light->Intensity.SetDouble(44.0);
    light->OuterAngle.SetDouble(35.0);
    light->CastLightOnObject.SetBool(false);
    rows.push_back({"Lamp", light, KrzNodeAttributeKind::Light, -1});
    rows.push_back({"Optical", KrzOpticalReference::Create(scene, ""), KrzNodeAttributeKind::OpticalReference, -1});
    KrzMesh* mesh = KrzMesh::Create(scene, "");
    mesh->InitControlPoints(3);
    // The points are (0,0,0), (1,2,0) and (2,4,0), which gives the y of 4 expected for the last
    // one.
    for (int i = 0; i < 3; ++i) mesh->ControlPoints()[i] = KrzVector4(i, 2.0 * i, 0.0, 1.0);
    mesh->OpenPolygon();
    for (int c : {0, 1, 2}) mesh->AppendPolygonCorner(c);
    rows.push_back({"Mesh", mesh, KrzNodeAttributeKind::Mesh, -1});
    KrzNurbs* nurbs = KrzNurbs::Create(scene, "");
    // A grid of 2 by 2 has four points, which is why the loop below fills indexes 0 to 3. The U
    // and V forms differ, so mixing up the directions would be noticed.
    nurbs->SetOrders(2, 2);
    ASSERT_TRUE(nurbs->SizeGrid(2, KrzNurbsGrid::Open, 2, KrzNurbsGrid::Closed));
    for (int i = 0; i < 4; ++i) nurbs->ControlPoints()[i] = KrzVector4(i, 0.0, 0.0, 1.0);
    rows.push_back({"Nurb", nurbs, KrzNodeAttributeKind::Nurbs, -1});
    KrzPatch* patch = KrzPatch::Create(scene, "");
    ASSERT_TRUE(patch->SizeGrid(2, KrzPatch::BSpline, 2, KrzPatch::Bezier));
    rows.push_back({"Patch", patch, KrzNodeAttributeKind::Patch, -1});

    // The attribute objects are shared by the binary and the text pass; each pass puts them on a
    // new node, so nothing read back is written again.
    for (const bool binary : {true, false}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + " " + std::to_string(row.subtype) + (binary ? " binary" : " ascii"));
            KrzNode* node = KrzNode::Create(scene, row.name);
            if (row.attribute != nullptr) node->SetNodeAttribute(row.attribute);
            // Culling belongs to the node and not to its attribute, so it has to survive for every
            // row, the bare one included.
            node->SetCullingMode(2);
            KrzNode* back = ReadModelOf(WriteModelOf(node, binary), true, scene);
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(back->GetCullingMode(), 2);
            KrzNodeAttribute* attribute = back->GetNodeAttribute();
            ASSERT_NE(attribute, nullptr);
            // The casts in the switch depend on this check, which ends the test before an
            // attribute of another class could be cast.
            ASSERT_EQ(attribute->GetAttributeKind(), row.kind);
            switch (row.kind) {
            case KrzNodeAttributeKind::Null:
                EXPECT_EQ(static_cast<KrzNull*>(attribute)->Size.GetDouble(), row.attribute != nullptr ? 12.0 : 100.0);
                break;
            case KrzNodeAttributeKind::Marker: {
                auto* marker = static_cast<KrzMarker*>(attribute);
                EXPECT_EQ(marker->MarkerType(), row.subtype);
                EXPECT_EQ(marker->Color.GetVector()[0], 0.25 * row.subtype);
                if (row.subtype == 3) {
                    EXPECT_EQ(marker->GetReachRotation(), 30.0);
                }
                break;
            }
            case KrzNodeAttributeKind::Skeleton:
                EXPECT_EQ(static_cast<KrzSkeleton*>(attribute)->SkeletonType(), row.subtype);
                // The expected size is taken from the joint that was written, because it varies
                // with the type as 3 plus the type.
                EXPECT_EQ(static_cast<KrzSkeleton*>(attribute)->Size.GetDouble(),
                          static_cast<KrzSkeleton*>(row.attribute)->Size.GetDouble());
                break;
            case KrzNodeAttributeKind::Light:
                EXPECT_EQ(static_cast<KrzLight*>(attribute)->Intensity.GetDouble(), 44.0);
                EXPECT_EQ(static_cast<KrzLight*>(attribute)->OuterAngle.GetDouble(), 35.0);
                EXPECT_FALSE(static_cast<KrzLight*>(attribute)->CastLightOnObject.GetBool());
                break;
            case KrzNodeAttributeKind::Mesh: {
                auto* read = static_cast<KrzMesh*>(attribute);
                EXPECT_EQ(read->ControlPointCount(), 3);
                EXPECT_EQ(read->ControlPoints()[2].y, 4.0);
                EXPECT_EQ(read->GetPolygonCount(), 1);
                break;
            }
            case KrzNodeAttributeKind::Nurbs:
                // Written as "NurbVersion" 100: "Closed" reads back as periodic.
                EXPECT_EQ(static_cast<KrzNurbs*>(attribute)->GetUType(), KrzNurbsGrid::Open);
                EXPECT_EQ(static_cast<KrzNurbs*>(attribute)->GetVType(), KrzNurbsGrid::Periodic);
                EXPECT_EQ(static_cast<KrzNurbs*>(attribute)->ControlPoints()[3].x, 3.0);
                break;
            case KrzNodeAttributeKind::Patch:
                EXPECT_EQ(static_cast<KrzPatch*>(attribute)->GetUType(), KrzPatch::BSpline);
                EXPECT_EQ(static_cast<KrzPatch*>(attribute)->ControlPointCount(), 4);
                break;
            default: break;
            }
        }
    }
    scene->Destroy(true);
}

TEST_F(V5RecordsTest, HiddenShadingAndTypeWords)
{
    KrzScene* scene = KrzScene::Create(manager, "v5");
    struct Case {
        const char* hidden;  // null: no field
        bool visible;
        const char* type;
        bool attribute;
    };
    // "Hidden" is compared without regard to case, so "tRUe" hides the node, and a missing field
    // leaves it visible. The type word does depend on case: "Null" gives an attribute and "null"
    // does not, and neither do "LodGroup" and "NurbsSurface".
    const Case cases[] = {{"tRUe", false, "Null", true}, {"False", true, "Light", true}, {nullptr, true, "LodGroup", false},
                          {nullptr, true, "NurbsSurface", false}, {nullptr, true, "null", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const std::string bytes = Block(true, [&](KrzFieldFile& file) {
            file.BeginWriteField("Model");
            file.PutString("Model::Thing");
            file.BeginWriteBlock();
            if (c.hidden != nullptr) file.WriteStringField("Hidden", c.hidden);
            // The letter 'W' has to come back as shading mode 1, whatever the type word is.
            file.WriteCharField("Shading", 'W');
            file.WriteStringField("Type", c.type);
            file.BeginWriteField("UserProperty");
            file.BeginWriteBlock();
            // The reader joins name and type into one property name, so "Speed" of type "Number"
            // is looked up below as "Speed (Number)".
            file.WriteStringField("Name", "Speed");
            file.WriteStringField("Type", "Number");
            file.WriteDoubleField("Value", 3.0);
            file.EndWriteBlockAndField();
            file.EndWriteBlockAndField();
        });
        KrzNode* node = ReadModelOf(bytes, true, scene);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->GetVisibility(), c.visible);
        // One field drives two things, the node's visibility and its Show property, and they must
        // agree.
        EXPECT_EQ(node->Show.GetBool(), c.visible);
        EXPECT_EQ(node->GetShadingMode(), 1);
        EXPECT_EQ(node->GetNodeAttribute() != nullptr, c.attribute);
        // User properties follow a recognised attribute only.
        EXPECT_EQ(node->FindProperty("Speed (Number)").IsValid(), c.attribute);
    }
    scene->Destroy(true);
}

TEST_F(V5RecordsTest, LayerLayoutReadsItsSubsetAndVersionFiveShapes)
{
    KrzScene* scene = KrzScene::Create(manager, "v5");
    // Opens a layer element record with index 0 and its common fields, and leaves the block open.
    // The caller adds its own values and must end the block and field itself.
    auto head = [](KrzFieldFile& file, const char* record, const char* mapping, const char* reference) {
        file.BeginWriteField(record);
        file.PutInt(0);
        file.BeginWriteBlock();
        file.WriteIntField("Version", 101);
        file.WriteStringField("Name", "");
        file.WriteStringField("MappingInformationType", mapping);
        file.WriteStringField("ReferenceInformationType", reference);
    };
    // Writes one field that holds the same number `count` times, for instance nine values for
    // three points.
    auto values = [](KrzFieldFile& file, const char* name, int count, double value) {
        file.BeginWriteField(name);
        for (int i = 0; i < count; ++i) file.PutDouble(value);
        file.EndWriteField();
    };
    const std::string bytes = Block(false, [&](KrzFieldFile& file) {
        file.BeginWriteField("Model");
        file.PutString("Model::Body");
        file.BeginWriteBlock();
        values(file, "Vertices", 9, 1.0);
        file.BeginWriteField("PolygonVertexIndex");
        // The last corner of a polygon is stored as minus its index minus one, so 0, 1, -3 is one
        // triangle on points 0, 1 and 2.
        for (std::int32_t v : {0, 1, -3}) file.PutInt(v);
        file.EndWriteField();
        head(file, "LayerElementNormal", "ByVertice", "Direct");
        values(file, "Normals", 9, 0.5);
        file.BeginWriteField("NormalsIndex");
        file.PutInt(0);
        file.EndWriteField();
        file.EndWriteBlockAndField();
        // The colour element is still made although its mapping word is not known here; it ends
        // with the mapping mode None.
        head(file, "LayerElementColor", "ByEdge", "Direct");
        values(file, "Colors", 4, 1.0);
        file.EndWriteBlockAndField();
        // The smoothing record is complete and also named in the "Layer" block, yet this layout
        // does not take it over, so the layer has no such element.
        head(file, "LayerElementSmoothing", "ByPolygon", "Direct");
        file.EndWriteBlockAndField();
        head(file, "LayerElementTexture", "AllSame", "IndexToDirect");
        // The blend mode is stored as a word, and "Modulate2" has to become the number 3.
        file.WriteStringField("BlendMode", "Modulate2");
        file.BeginWriteField("TextureId");
        file.PutInt(0);
        file.EndWriteField();
        file.EndWriteBlockAndField();
        file.BeginWriteField("Layer");
        file.PutInt(0);
        file.BeginWriteBlock();
        // The layer refers to its elements by type and index. The 0 written here has to equal the
        // index that `head` put on the records above.
        for (const char* type : {"LayerElementNormal", "LayerElementColor", "LayerElementSmoothing", "LayerElementTexture"}) {
            file.BeginWriteField("LayerElement");
            file.BeginWriteBlock();
            file.WriteStringField("Type", type);
            file.WriteIntField("TypedIndex", 0);
            file.EndWriteBlockAndField();
        }
        file.EndWriteBlockAndField();
        file.BeginWriteField("Shape");
        // The part before "::" is dropped, so the shape is called "Up".
        file.PutString("Ns::Up");
        file.BeginWriteBlock();
        file.BeginWriteField("Indexes");
        file.PutInt(1);
        file.EndWriteField();
        values(file, "Vertices", 3, 2.0);
        values(file, "Normals", 3, 1.0);
        file.EndWriteBlockAndField();
        file.EndWriteBlockAndField();
    });
    // This is the one read in these tests that uses the layer layout; the others pass true for the
    // older one.
    KrzNode* node = ReadModelOf(bytes, false, scene);
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->GetNodeAttribute(), nullptr);
    auto* mesh = static_cast<KrzMesh*>(node->GetNodeAttribute());
    ASSERT_EQ(mesh->LayerCount(), 1);
    const KrzLayer* layer = mesh->LayerAt(0);
    ASSERT_NE(layer->GetNormalElement(), nullptr);
    EXPECT_EQ(layer->GetNormalElement()->GetIndexArray()->Count(), 0);  // no index field in version 5
    ASSERT_NE(layer->GetVertexColorElement(), nullptr);
    EXPECT_EQ(layer->GetVertexColorElement()->GetMappingMode(), KrzMappingMode::None);  // "ByEdge" unknown
    EXPECT_EQ(layer->GetSmoothingElement(), nullptr);
    ASSERT_NE(layer->GetTextureElement(KrzTextureChannelFirst), nullptr);
    EXPECT_EQ(layer->GetTextureElement(KrzTextureChannelFirst)->GetBlendMode(), 3);

    ASSERT_EQ(mesh->DeformerCount(KrzDeformer::TypeBlendShape), 1);
    auto* blendShape = static_cast<KrzBlendShape*>(mesh->DeformerAt(0, KrzDeformer::TypeBlendShape));
    // The blend shape and its channel are made by the reader to hold the shape, and both have
    // empty names.
    EXPECT_STREQ(blendShape->GetName(), "");
    ASSERT_EQ(blendShape->ChannelCount(), 1);
    EXPECT_STREQ(blendShape->ChannelAt(0)->GetName(), "");
    KrzShape* shape = blendShape->ChannelAt(0)->TargetAt(0);
    ASSERT_NE(shape, nullptr);
    EXPECT_STREQ(shape->GetName(), "Up");
    // The shape stores offsets for the listed points. Point 1 has x = 1 in the mesh and an offset
    // of 2, so its x in the shape is 3.
    EXPECT_EQ(shape->ControlPoints()[1].x, 3.0);
    // A shape made by the reader holds no normals, so its normal deltas are not read.
    EXPECT_TRUE(shape->LayerCount() == 0 || shape->LayerAt(0)->GetNormalElement() == nullptr);
    scene->Destroy(true);
}

TEST_F(V5RecordsTest, NurbFormsFollowTheirVersion)
{
    KrzScene* scene = KrzScene::Create(manager, "v5");
    struct Case {
        std::int32_t version;
        const char* form;
        std::int32_t type;
    };
    // "Closed" depends on the version: with 100 it becomes type 0, the periodic form, and with 101
    // it becomes type 1. "Open" is type 2, and an unknown word falls back to type 0.
    for (const Case& c : {Case{100, "Closed", 0}, Case{100, "Open", 2}, Case{101, "Closed", 1}, Case{101, "Twisted", 0}}) {
        SCOPED_TRACE(std::to_string(c.version) + c.form);
        const std::string bytes = Block(true, [&](KrzFieldFile& file) {
            file.BeginWriteField("Model");
            file.PutString("Model::Sheet");
            file.BeginWriteBlock();
            file.WriteStringField("Type", "Nurb");
            file.WriteIntField("NurbVersion", c.version);
            file.BeginWriteField("Form");
            // The form is written twice, once for U and once for V, and both directions are
            // checked.
            file.PutString(c.form);
            file.PutString(c.form);
            file.EndWriteField();
            // Order and dimensions are pairs as well. Dimensions of 1 by 1 mean a single point,
            // which is why "Points" has just four numbers: x, y, z and weight.
            for (const char* pair : {"NurbOrder", "Dimensions"}) {
                file.BeginWriteField(pair);
                file.PutInt(1);
                file.PutInt(1);
                file.EndWriteField();
            }
            file.BeginWriteField("Points");
            for (double v : {0.0, 0.0, 0.0, 1.0}) file.PutDouble(v);
            file.EndWriteField();
            file.EndWriteBlockAndField();
        });
        KrzNode* node = ReadModelOf(bytes, true, scene);
        ASSERT_NE(node, nullptr);
        ASSERT_NE(node->GetNodeAttribute(), nullptr);
        ASSERT_EQ(node->GetNodeAttribute()->GetAttributeKind(), KrzNodeAttributeKind::Nurbs);
        auto* nurbs = static_cast<KrzNurbs*>(node->GetNodeAttribute());
        EXPECT_EQ(nurbs->GetUType(), c.type);
        EXPECT_EQ(nurbs->GetVType(), c.type);
        // An unknown form is reported through the status but does not stop the record: the checks
        // above have already found a node with a Nurbs attribute.
        if (std::strcmp(c.form, "Twisted") == 0) {
            EXPECT_EQ(status.code, KrzStatusCode::InvalidParameter);
            EXPECT_STREQ(status.Message(), "Type of nurb unknown");
        }
    }
    scene->Destroy(true);
}

TEST_F(V5RecordsTest, OlderLayoutCarriesNormalsAndColoursAsModelFields)
{
    KrzScene* scene = KrzScene::Create(manager, "v5");
    // The mesh has three points, so three colours cover it and two do not.
    for (const int colourCount : {3, 2}) {
        SCOPED_TRACE(colourCount);
        KrzMesh* mesh = KrzMesh::Create(scene, "");
        mesh->InitControlPoints(3);
        mesh->OpenPolygon();
        for (int c : {0, 1, 2}) mesh->AppendPolygonCorner(c);
        // A new mesh needs its layer appended before LayerAt(0) can take the elements further
        // down.
        mesh->AppendLayer();
        auto* normals = KrzLayerElementNormal::Create(mesh, "");
        normals->SetMappingMode(KrzMappingMode::ByControlPoint);
        auto* colours = KrzLayerElementVertexColor::Create(mesh, "");
        colours->SetMappingMode(KrzMappingMode::ByControlPoint);
        for (int i = 0; i < 3; ++i) {
            // The y component counts up with the point, so entry 2 must read back with y = 2. This
            // catches normals that are shifted or out of order.
            const KrzVector4 normal(0.0, i, 1.0, 0.0);
            normals->GetDirectArrayBase()->Append(&normal);
        }
        for (int i = 0; i < colourCount; ++i) {
            const KrzColor colour(0.5 * i, 0.0, 1.0, 1.0);
            colours->GetDirectArrayBase()->Append(&colour);
        }
        mesh->LayerAt(0)->SetNormalElement(normals);
        mesh->LayerAt(0)->SetVertexColorElement(colours);
        KrzNode* node = KrzNode::Create(scene, "Body");
        node->SetNodeAttribute(mesh);
        KrzNode* back = ReadModelOf(WriteModelOf(node, false), true, scene);
        ASSERT_NE(back, nullptr);
        ASSERT_NE(back->GetNodeAttribute(), nullptr);
        auto* read = static_cast<KrzMesh*>(back->GetNodeAttribute());
        // The older layout has no layer records, so the reader has to build a layer itself from
        // the normals found in the model's own fields.
        ASSERT_GE(read->LayerCount(), 1);
        const KrzLayerElementNormal* readNormals = read->LayerAt(0)->GetNormalElement();
        ASSERT_NE(readNormals, nullptr);
        EXPECT_EQ(readNormals->GetMappingMode(), KrzMappingMode::ByControlPoint);
        KrzVector4 normal;
        readNormals->GetDirectArrayBase()->CopyOut(2, &normal);
        EXPECT_EQ(normal.y, 2.0);
        // Colours that do not cover every point are not written at all.
        const KrzLayerElementVertexColor* readColours = read->LayerAt(0)->GetVertexColorElement();
        if (colourCount == 3) {
            ASSERT_NE(readColours, nullptr);
            EXPECT_EQ(readColours->GetDirectArrayBase()->Count(), 3);
        } else {
            EXPECT_EQ(readColours, nullptr);
        }
    }
    scene->Destroy(true);
}

TEST_F(V5RecordsTest, ChildNamesAndLookAtFields)
{
    KrzScene* scene = KrzScene::Create(manager, "v5");
    KrzNode* parent = KrzNode::Create(scene, "Parent");
    KrzNode* aim = KrzNode::Create(scene, "Aim");
    for (const char* name : {"A", "B"}) parent->AddChild(KrzNode::Create(scene, name));
    // The target is set together with an extra rotation of 0.5 around Z, and the record has to
    // carry that rotation back to the new node.
    parent->SetTarget(aim);
    parent->SetPostTargetRotation(KrzVector4(0.0, 0.0, 0.5, 0.0));
    KrzNode* back = ReadModelOf(WriteModelOf(parent, false), true, scene);
    ASSERT_NE(back, nullptr);
    // The record stores children by name only. The node that was read holds a list of two names in
    // their written order, and the test looks at that list and not at child nodes.
    ASSERT_EQ(back->GetChildNameCount(), 2);
    EXPECT_STREQ(back->GetChildName(1), "B");
    EXPECT_EQ(back->GetPostTargetRotation().z, 0.5);

    // An empty name ends the list.
    const std::string bytes = Block(true, [](KrzFieldFile& file) {
        file.BeginWriteField("Model");
        file.PutString("Model::Holder");
        file.BeginWriteBlock();
        file.BeginWriteField("Children");
        // The prefix "Ns::" is dropped from the first name, the empty second name stops the
        // reading, and "Third" is therefore not taken, which leaves a count of 1.
        for (const char* name : {"Ns::First", "", "Third"}) file.PutString(name);
        file.EndWriteField();
        file.EndWriteBlockAndField();
    });
    KrzNode* holder = ReadModelOf(bytes, true, scene);
    ASSERT_NE(holder, nullptr);
    ASSERT_EQ(holder->GetChildNameCount(), 1);
    EXPECT_STREQ(holder->GetChildName(0), "First");
    scene->Destroy(true);
}

TEST_F(V5RecordsTest, LimitsWrittenAndReadBack)
{
    KrzScene* scene = KrzScene::Create(manager, "v5");
    KrzNode* node = KrzNode::Create(scene, "Limited");
    {
        KrzNodeRangeLimits limits(node);
        // Index 0 is the translation group. Automatic limits are switched off for it alone, and
        // scaling, index 2, is left as it was.
        limits.SetAuto(0, false);
        limits.SetEnable(0, true);
        limits.SetDefault(0, KrzVector4(1.0, 2.0, 0.0, 0.0));
    }
    // The text form is used here so that single fields can be searched for in the bytes.
    const std::string bytes = WriteModelOf(node, false);
    EXPECT_NE(bytes.find("TAuto: 0"), std::string::npos);
    EXPECT_NE(bytes.find("TXDefault: 1"), std::string::npos);
    // The default is (1, 2, 0): its X part is written, while the zero Z part gets no field.
    // Scaling was never touched, so its defaults are missing as well.
    EXPECT_EQ(bytes.find("TZDefault"), std::string::npos);
    EXPECT_EQ(bytes.find("SXDefault"), std::string::npos);
    KrzNode* back = ReadModelOf(bytes, true, scene);
    ASSERT_NE(back, nullptr);
    KrzNodeRangeLimits limits(back);
    EXPECT_FALSE(limits.GetAuto(0));
    EXPECT_TRUE(limits.GetEnable(0));
    EXPECT_EQ(limits.GetDefault(0).y, 2.0);
    // With no scaling fields in the record, the node keeps what a new node has: automatic limits
    // and a maximum of 1.
    EXPECT_TRUE(limits.GetAuto(2));
    EXPECT_EQ(limits.GetMax(2).x, 1.0);
    scene->Destroy(true);
}

TEST_F(V5RecordsTest, PivotsOfTheOlderLayout)
{
    KrzScene* scene = KrzScene::Create(manager, "v5");
    const std::string bytes = Block(false, [](KrzFieldFile& file) {
        file.BeginWriteField("Model");
        file.PutString("Model::Pivoted");
        file.BeginWriteBlock();
        file.BeginWriteField("Pivots");
        file.BeginWriteBlock();
        file.WriteIntField("Version", 100);
        // The two sets are told apart by name: "Package" fills pivot set 0 and "File" fills set 1.
        // Their X values of 1 and 2 show whether they were swapped.
        for (const char* set : {"Package", "File"}) {
            file.BeginWriteField(set);
            file.BeginWriteBlock();
            file.WriteIntField("PivotEnabled", 1);
            const double pivot[3] = {std::strcmp(set, "File") == 0 ? 2.0 : 1.0, 0.0, 0.0};
            file.WriteDouble3Field("RotationPivot", pivot);
            file.EndWriteBlockAndField();
        }
        file.EndWriteBlockAndField();
        file.EndWriteBlockAndField();
    });
    KrzNode* node = ReadModelOf(bytes, true, scene);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetRotationPivot(0).x, 1.0);
    EXPECT_EQ(node->GetRotationPivot(1).x, 2.0);
    scene->Destroy(true);
}

TEST_F(V5RecordsTest, UserPropertiesAreListedWithoutTheirTypeSuffix)
{
    KrzScene* scene = KrzScene::Create(manager, "v5");
    KrzNode* node = KrzNode::Create(scene, "Listed");
    // Only the last bracketed part counts as the type suffix, so "Odd (Number) (Bool)" is listed
    // as "Odd (Number)" and keeps its inner brackets.
    for (const char* name : {"Weight (Number)", "Odd (Number) (Bool)"}) {
        KrzProperty property = KrzProperty::Create(node, KrzGetBuiltInDataType(KrzBuiltInDataType::Number), name, "", true);
        property.ModifyFlag(0x10, true);
        // Only one property gets a lower limit and neither gets an upper one, so the text must
        // have "Min: -2" and no "Max: " at all.
        if (std::strcmp(name, "Weight (Number)") == 0) property.SetLowerLimit(-2.0);
    }
    const std::string bytes = WriteModelOf(node, false);
    // The three transform properties lead the list, and the user properties follow in the order in
    // which they were created.
    EXPECT_NE(bytes.find("AnimatedProperty: \"mTranslationProperty\", \"mRotationProperty\", \"mScalingProperty\", \"Weight\", \"Odd (Number)\""),
              std::string::npos);
    // The match includes line breaks and tabs, so a change to the field order or the indentation
    // breaks it. The label keeps the full name with its suffix.
    EXPECT_NE(bytes.find("Name: \"Weight\"\n\t\tType: \"Number\"\n\t\tLabel: \"Weight (Number)\""), std::string::npos);
    EXPECT_NE(bytes.find("Min: -2"), std::string::npos);
    EXPECT_EQ(bytes.find("Max: "), std::string::npos);
    scene->Destroy(true);
}

TEST_F(V5RecordsTest, PolygonGroupsOfTheOlderLayout)
{
    KrzScene* scene = KrzScene::Create(manager, "v5");
    // Groups 3 and 7 differ and are written. When both polygons are in group 3 the field is left
    // out, so the group is lost and reads back as -1.
    for (const bool differ : {true, false}) {
        SCOPED_TRACE(differ);
        KrzMesh* mesh = KrzMesh::Create(scene, "");
        mesh->InitControlPoints(4);
        mesh->OpenPolygon(-1, -1, 3);
        for (int c : {0, 1, 2}) mesh->AppendPolygonCorner(c);
        mesh->OpenPolygon(-1, -1, differ ? 7 : 3);
        for (int c : {2, 3, 0}) mesh->AppendPolygonCorner(c);
        KrzNode* node = KrzNode::Create(scene, "Grouped");
        node->SetNodeAttribute(mesh);
        const std::string bytes = WriteModelOf(node, false);
        // Comparing two booleans covers both passes: the text must be there when the groups differ
        // and must be missing when they do not.
        EXPECT_EQ(bytes.find("PolygonGroup: 3,7") != std::string::npos, differ);
        KrzNode* back = ReadModelOf(bytes, true, scene);
        ASSERT_NE(back, nullptr);
        auto* read = static_cast<KrzMesh*>(back->GetNodeAttribute());
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->PolygonGroupOf(1), differ ? 7 : -1);
    }
    // A count other than the polygons' sets every group to 0.
    const std::string bytes = Block(true, [](KrzFieldFile& file) {
        file.BeginWriteField("Model");
        file.PutString("Model::Groups");
        file.BeginWriteBlock();
        file.BeginWriteField("Vertices");
        // Nine numbers make three points, and the index list below makes one polygon of them,
        // while the group field further down has two entries for it.
        for (int i = 0; i < 9; ++i) file.PutDouble(i);
        file.EndWriteField();
        file.BeginWriteField("PolygonVertexIndex");
        for (std::int32_t v : {0, 1, -3}) file.PutInt(v);
        file.EndWriteField();
        file.BeginWriteField("PolygonGroup");
        for (std::int32_t v : {4, 5}) file.PutInt(v);
        file.EndWriteField();
        file.EndWriteBlockAndField();
    });
    KrzNode* node = ReadModelOf(bytes, true, scene);
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->GetNodeAttribute(), nullptr);
    EXPECT_EQ(static_cast<KrzMesh*>(node->GetNodeAttribute())->PolygonGroupOf(0), 0);
    scene->Destroy(true);
}

TEST_F(V5RecordsTest, WriterPutsMaterialTextureAndUVModelFields)
{
    KrzScene* scene = KrzScene::Create(manager, "v5");
    KrzMesh* mesh = KrzMesh::Create(scene, "");
    mesh->InitControlPoints(3);
    mesh->OpenPolygon();
    for (int c : {0, 1, 2}) mesh->AppendPolygonCorner(c);
    mesh->AppendLayer();
    auto* uv = KrzLayerElementUV::Create(mesh, "");
    uv->SetMappingMode(KrzMappingMode::ByPolygonVertex);
    uv->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    // The direct array holds (0, 0.5) and (1, 0.5), and the indexes 0, 1, 0 give corners 0 and 2
    // the same coordinate.
    for (int i = 0; i < 2; ++i) {
        const KrzVector2 value(i, 0.5);
        uv->GetDirectArrayBase()->Append(&value);
    }
    for (std::int32_t i : {0, 1, 0}) uv->GetIndexArray()->Append(&i);
    mesh->LayerAt(0)->SetUVElement(uv);
    auto* texture = KrzLayerElementTexture::Create(mesh, "");
    texture->SetMappingMode(KrzMappingMode::AllSame);
    mesh->LayerAt(0)->SetTextureElement(KrzTextureChannelFirst, texture);
    KrzNode* node = KrzNode::Create(scene, "Mapped");
    node->SetNodeAttribute(mesh);
    // The record is not read back here; the test compares the written text itself.
    const std::string bytes = WriteModelOf(node, false);
    // The mesh has no material element, yet the writer still puts an assignment of "AllSame" with
    // index 0.
    EXPECT_NE(bytes.find("MaterialAssignation: \"AllSame\""), std::string::npos);
    EXPECT_NE(bytes.find("Materials: 0"), std::string::npos);
    // The mapping words differ from the layer terms: a texture mapped AllSame is written as
    // "ByModel", and in the check below the ByPolygonVertex mapping of the UV element is written
    // as "ByPolygon".
    EXPECT_NE(bytes.find("TextureMode: \"ByModel\""), std::string::npos);
    // The coordinates are written as one flat list of pairs, so two entries give 0,0.5,1,0.5, and
    // the index list follows unchanged.
    EXPECT_NE(bytes.find("GeometryUVInfo:  {\n\t\tVersion: 240\n\t\tMappingInformationType: \"ByPolygon\"\n\t\tTextureUV: 0,0.5,1,0.5\n\t\tTextureUVVerticeIndex: 0,1,0"),
              std::string::npos);
    scene->Destroy(true);
}

} // namespace
