// Version 5 Model records of the older layout: the per-model geometry fields (materials, textures
// and UVs of layer 0, "GeometryLayer" blocks for further texture layers), the model's own
// material and texture records, the texture-index completion, the node's animation channels and
// the animated-property lists.
#include "formats/native5/KrzFormatReaderV5.h"
#include "formats/native5/KrzFormatWriterV5.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzStatus.h"
#include "KrzTestAllocHooks.h"
#include "foundation/math/KrzMatrix.h"
#include "geometry/KrzLayer.h"
#include "geometry/KrzLayerContainer.h"
#include "geometry/KrzMesh.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "io/fieldfile/KrzFileHeader.h"
#include "objects/KrzManager.h"
#include "objects/KrzProperty.h"
#include "scene/animation/KrzNodeRangeLimits.h"
#include "scene/animation/core/TzCurveNode.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzNodeAttribute.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

// The single texture channel these tests use. The same value goes to AttachTexture,
// GetTextureElement, GetUVElement and SetUVElement, so a texture and the UVs that belong to it are
// found under one key.
constexpr int kDiffuse = KrzTextureChannelFirst;

// Each test goes through bytes in memory. Block, ModelRecord and WriteModelOf produce a file,
// InModel opens such a file at its "Model" block to check the raw fields, and ReadModelOf uses
// InModel to load the record into a node. Strip and TexturedStrip build the source geometry.
// Scenes are created from the fixture's manager, and the tests destroy nothing but managers
// themselves.
class KrzV5ModelBlocksTest : public ::testing::Test {
protected:
    void SetUp() override { manager = KrzManager::Create(); }
    void TearDown() override { manager->Destroy(); }

    // The bytes of a version 5800 file (older layout) whose records `body` writes.
    std::string Block(const std::function<void(KrzFieldFile&)>& body)
    {
        KrzStatus fileStatus;
        KrzFieldFile file(false, &fileStatus);
        KrzFileHeaderInfo info;
        info.fileVersion = 5800;
        // The file starts on a one-byte block announced with size 0, so the test has a valid
        // pointer to hand over while the writer decides on the real buffer.
        void* block = KrzMalloc(1);
        EXPECT_TRUE(file.CreateInMemory(block, 0, nullptr, true, false, &info)) << fileStatus.Message();
        // The layout flag has to be set before the body runs, because the records are written
        // during that call. InModel sets the same flag again when the bytes are read.
        file.SetLegacyLayout(true);
        body(file);
        // Closing hands back the finished buffer and its length. The bytes are copied into the
        // string before the buffer is freed, so callers own the result. When no buffer comes back,
        // the starting block is the one to free, so exactly one of the two pointers is released
        // here.
        void* out = nullptr;
        std::int64_t length = 0;
        file.CloseWithEmbeddedData(&out, &length);
        std::string bytes(static_cast<const char*>(out), static_cast<std::size_t>(length));
        KrzFree(out != nullptr ? out : block);
        return bytes;
    }

    // A "Model" record whose block `body` writes.
    std::string ModelRecord(const std::function<void(KrzFieldFile&)>& body)
    {
        // The name and the opening of the block come before the body and the closing call after
        // it, so a body writes just the fields inside the block. A nested record that the body
        // opens must be closed by the body itself, or the last call would close the wrong block.
        return Block([&](KrzFieldFile& file) {
            file.BeginWriteField("Model");
            file.PutString("Model::m");
            file.BeginWriteBlock();
            body(file);
            file.EndWriteBlockAndField();
        });
    }

    // The record of the node as the version 5 writer's walk writes it.
    std::string WriteModelOf(KrzNode* node)
    {
        return Block([&](KrzFieldFile& file) {
            KrzStatus writeStatus;
            // The writer works on the file opened by Block rather than on one of its own, so
            // SetRecordFile has to come before the first write. BeginModel opens the record, the
            // following calls fill it with body, channels and children, and EndWriteBlockAndField
            // closes it directly on the file.
            KrzFormatWriterV5 writer(manager, nullptr, 0, &writeStatus);
            writer.SetRecordFile(&file);
            writer.BeginModel(node);
            writer.WriteModelBody(node);
            writer.WriteModelChannels(node);
            writer.WriteModelChildren(node);
            file.EndWriteBlockAndField();
        });
    }

    // Runs `visit` inside the first "Model" block of the bytes, with the layout flag set.
    void InModel(const std::string& bytes, const std::function<void(KrzFieldFile&)>& visit)
    {
        // The status is shared by the whole fixture and a test may call InModel several times, so
        // an error from an earlier pass must not be carried into this one.
        status.Clear();
        KrzFieldFile file(false, &status);
        // OpenMemory takes a writable block while the string is const, so the file reads from a
        // private copy. The same bytes can therefore be opened again later, as
        // GeometryFieldsRoundTrip does when it inspects them first and then reads them into a
        // node.
        void* block = KrzMalloc(bytes.size());
        std::memcpy(block, bytes.data(), bytes.size());
        ASSERT_TRUE(file.OpenMemory(block, static_cast<std::int64_t>(bytes.size()), nullptr, false, true, nullptr));
        file.SetLegacyLayout(true);
        // An ASSERT macro returns from the function it stands in, which is why this helper and the
        // visitors return void. A failed ASSERT inside a visitor ends that visitor alone; the test
        // that called InModel goes on.
        ASSERT_TRUE(file.FindField("Model"));
        ASSERT_TRUE(file.EnterFieldBlock());
        visit(file);
        // Leaving mirrors entering: first the block, then the field, then the file. The memory
        // goes last because the file was opened on it.
        file.LeaveFieldBlock();
        file.ReleaseField();
        file.CloseWithEmbeddedData(nullptr, nullptr);
        KrzFree(block);
    }

    // The record read into a new node of the scene.
    KrzNode* ReadModelOf(const std::string& bytes, KrzScene* scene)
    {
        // The node is created in the scene but not put under the root. It is returned even when
        // the record could not be opened, in which case it is still as empty as it was created, so
        // tests check its attribute for null before using it.
        KrzNode* node = KrzNode::Create(scene, "read");
        InModel(bytes, [&](KrzFieldFile& file) {
            // The reader gets its file the way the writer does, through SetRecordFile, and it
            // starts inside the "Model" block that InModel has already entered. Its errors go to
            // the fixture's status.
            KrzFormatReaderV5 reader(manager, nullptr, 0, &status);
            reader.SetRecordFile(&file);
            reader.ReadModel(node);
        });
        return node;
    }

    // Copies the index array into a plain vector so that one comparison covers both length and
    // content. A missing element and a missing index array both give an empty vector, so tests
    // that care about the difference check the element for null first.
    static std::vector<std::int32_t> Indexes(const KrzLayerElement* element)
    {
        std::vector<std::int32_t> values;
        const KrzLayerElementArrayInt* index = element != nullptr ? element->GetIndexArray() : nullptr;
        for (int i = 0; index != nullptr && i < index->Count(); ++i) values.push_back(index->GetAt(i));
        return values;
    }

    // Lists the textures of the direct array by name, in array order. A slot without a texture
    // shows as "-", which keeps it apart from a slot that does not exist: one empty slot gives
    // {"-"}, an empty array or a missing element gives {}.
    static std::vector<std::string> TextureNames(const KrzLayerElementTexture* element)
    {
        std::vector<std::string> names;
        const KrzLayerElementArrayTexture* direct = element != nullptr ? element->GetDirectArray() : nullptr;
        for (int i = 0; direct != nullptr && i < direct->Count(); ++i) names.push_back(direct->GetAt(i) ? direct->GetAt(i)->GetName() : "-");
        return names;
    }

    // A quad strip of three quads on eight points in a node of the scene.
    KrzMesh* Strip(KrzScene* scene, KrzNode*& node)
    {
        KrzMesh* mesh = KrzMesh::Create(scene, "");
        mesh->InitControlPoints(8);
        // Integer division pairs the points into columns: points 0 and 1 stand at x = 0, points 6
        // and 7 at x = 3, with y alternating between 0 and 1. Point 5, for example, is (2, 1, 0).
        for (int i = 0; i < 8; ++i) mesh->ControlPoints()[i] = KrzVector4(i / 2, i % 2, 0.0, 1.0);
        for (int q = 0; q < 3; ++q) {
            mesh->OpenPolygon();
            // The corners run around the quad instead of following the point numbers. For q = 1
            // they are 2, 4, 5, 3, that is (1,0), (2,0), (2,1), (1,1); in the order 2, 3, 4, 5 the
            // outline would cross itself.
            for (int c : {2 * q, 2 * q + 2, 2 * q + 3, 2 * q + 1}) mesh->AppendPolygonCorner(c);
        }
        node = KrzNode::Create(scene, "strip");
        scene->GetRootNode()->AddChild(node);
        node->SetNodeAttribute(mesh);
        return mesh;
    }

    // Appends layers until the requested index exists, so asking for layer 1 on a mesh with one
    // layer adds one more. The textures are attached in the order given, which becomes their order
    // in the direct array. Mapping mode and indexes are left to the caller through the returned
    // element.
    static KrzLayerElementTexture* AddTextures(KrzMesh* mesh, int layer, std::vector<KrzTexture*> textures)
    {
        while (mesh->LayerCount() <= layer) mesh->AppendLayer();
        for (KrzTexture* texture : textures) mesh->AttachTexture(texture, layer, kDiffuse);
        return mesh->LayerAt(layer)->GetTextureElement(kDiffuse);
    }

    // Two materials and two textures by polygon, UVs by polygon vertex, and a second texture layer
    // with UVs by point, on the strip.
    KrzNode* TexturedStrip(KrzScene* scene)
    {
        KrzNode* node = nullptr;
        KrzMesh* mesh = Strip(scene, node);
        KrzSurfacePhong* red = KrzSurfacePhong::Create(scene, "red");
        KrzSurfacePhong* blue = KrzSurfacePhong::Create(scene, "blue");
        node->AddMaterial(red);
        node->AddMaterial(blue);
        // The mapping is prepared for three polygons before the indexes are set, because SetAt
        // fills slots that must already exist, unlike the Add calls used for the textures below.
        mesh->PrepareMaterialMapping(3);
        KrzLayerElementArrayInt* materialIndex = mesh->LayerAt(0)->GetMaterialElement()->GetIndexArray();
        // Polygon 1 gets blue and polygons 0 and 2 get red, so the index array is {0, 1, 0}.
        for (int p = 0; p < 3; ++p) materialIndex->SetAt(p, p == 1 ? 1 : 0);

        KrzFileTexture* wood = KrzFileTexture::Create(scene, "wood");
        KrzFileTexture* rust = KrzFileTexture::Create(scene, "rust");
        KrzFileTexture* dirt = KrzFileTexture::Create(scene, "dirt");
        KrzLayerElementTexture* base = AddTextures(mesh, 0, {wood, rust});
        base->SetMappingMode(KrzMappingMode::ByPolygon);
        // The texture indexes {1, 0, 1} are the opposite of the material indexes {0, 1, 0}, so a
        // reader or writer that mixed up the two lists would be noticed.
        for (int p : {1, 0, 1}) base->GetIndexArray()->Add(p);
        mesh->PrepareUVMapping(2);
        KrzLayerElementUV* uv = mesh->LayerAt(0)->GetUVElement(kDiffuse);
        // The four UVs run from (0, 1) to (0.75, 0.25), and both components differ from entry to
        // entry. Twelve corner indexes follow, four for each of the three quads, cycling through
        // the UVs: corner 5 uses UV 5 % 4 = 1.
        for (int i = 0; i < 4; ++i) uv->GetDirectArray()->Add(KrzVector2(0.25 * i, 1.0 - 0.25 * i));
        for (int c = 0; c < 12; ++c) uv->GetIndexArray()->Add(c % 4);

        // The second layer differs from the first in every respect that is checked later: one
        // texture for the whole mesh instead of one by polygon, a blend mode set explicitly, and
        // UVs stored directly by point instead of through corner indexes.
        KrzLayerElementTexture* over = AddTextures(mesh, 1, {dirt});
        over->SetMappingMode(KrzMappingMode::AllSame);
        over->SetBlendMode(3);
        over->GetIndexArray()->Add(0);
        KrzLayerElementUV* overUV = KrzLayerElementUV::Create(mesh, "");
        overUV->SetMappingMode(KrzMappingMode::ByControlPoint);
        overUV->SetReferenceMode(KrzReferenceMode::Direct);
        // One UV for each of the eight points, as direct mapping by point has no index to share
        // values. The negative second component tells the two coordinates apart: point 7 carries
        // (7, -7).
        for (int i = 0; i < 8; ++i) overUV->GetDirectArray()->Add(KrzVector2(i, -i));
        mesh->LayerAt(1)->SetUVElement(overUV, kDiffuse);

        return node;
    }

    KrzManager* manager = nullptr;
    // Holds the outcome of the latest InModel call, which clears it on entry. The writing helpers
    // report into local status objects instead.
    KrzStatus status;
};

// Materials and textures by polygon, UVs by polygon vertex and a second texture layer with its
// own UVs travel in the per-model fields and come back as the same layer elements.
TEST_F(KrzV5ModelBlocksTest, GeometryFieldsRoundTrip)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* node = TexturedStrip(scene);
    const std::string bytes = WriteModelOf(node);
    InModel(bytes, [](KrzFieldFile& file) {
        EXPECT_EQ(file.CountFieldInstances("Material"), 2);
        EXPECT_EQ(file.CountFieldInstances("Texture"), 3);
        // Of the two texture layers just the second becomes a block, since the first travels in
        // the model's own fields. The blocks are numbered on their own, which is why mesh layer 1
        // appears below with "LayerIndex" 0.
        EXPECT_EQ(file.CountFieldInstances("GeometryLayer"), 1);
        EXPECT_STREQ(file.ReadStringField("MaterialAssignation", ""), "ByPolygon");
        EXPECT_STREQ(file.ReadStringField("TextureMode", ""), "ByPolygon");
        ASSERT_TRUE(file.FindField("GeometryLayer"));
        ASSERT_TRUE(file.EnterFieldBlock());
        EXPECT_EQ(file.ReadIntField("LayerIndex", -1), 0);
        ASSERT_TRUE(file.FindField("LayerTextureInfo"));
        ASSERT_TRUE(file.EnterFieldBlock());
        // The layer's modes are stored as numbers, not as names like the model's own
        // "TextureMode". Here 2 stands for the AllSame mapping of the texture and, further down, 3
        // for the ByControlPoint mapping of the UVs.
        EXPECT_EQ(file.ReadIntField("TextureMode", -1), 2);
        // The second layer's texture is the third "Texture" record of the model.
        EXPECT_EQ(file.ReadIntField("TextureId", -1), 2);
        EXPECT_EQ(file.ReadIntField("UVMode", -1), 3);
        file.LeaveFieldBlock();
        file.ReleaseField();
        file.LeaveFieldBlock();
        file.ReleaseField();
    });

    // Reading goes into a second scene, so the materials and textures that are checked below are
    // not looked up among the source objects.
    KrzScene* target = KrzScene::Create(manager, "target");
    KrzNode* read = ReadModelOf(bytes, target);
    auto* back = static_cast<KrzMesh*>(read->GetNodeAttribute());
    ASSERT_NE(back, nullptr);
    // The block numbered 0 must land on layer 1, because layer 0 is taken by the model's own
    // fields.
    ASSERT_EQ(back->LayerCount(), 2);
    KrzLayer* layer0 = back->LayerAt(0);
    const KrzLayerElementMaterial* materials = layer0->GetMaterialElement();
    ASSERT_NE(materials, nullptr);
    EXPECT_EQ(materials->GetMappingMode(), KrzMappingMode::ByPolygon);
    EXPECT_EQ(materials->GetReferenceMode(), KrzReferenceMode::IndexToDirect);
    EXPECT_EQ(Indexes(materials), (std::vector<std::int32_t>{0, 1, 0}));
    ASSERT_EQ(materials->GetDirectArray()->Count(), 2);
    EXPECT_STREQ(materials->GetDirectArray()->GetAt(1)->GetName(), "blue");

    const KrzLayerElementTexture* textures = layer0->GetTextureElement(kDiffuse);
    ASSERT_NE(textures, nullptr);
    EXPECT_EQ(textures->GetMappingMode(), KrzMappingMode::ByPolygon);
    EXPECT_EQ(Indexes(textures), (std::vector<std::int32_t>{1, 0, 1}));
    EXPECT_EQ(TextureNames(textures), (std::vector<std::string>{"wood", "rust"}));
    const KrzLayerElementUV* uvs = layer0->GetUVElement(kDiffuse);
    ASSERT_NE(uvs, nullptr);
    EXPECT_EQ(uvs->GetMappingMode(), KrzMappingMode::ByPolygonVertex);
    EXPECT_EQ(uvs->GetReferenceMode(), KrzReferenceMode::IndexToDirect);
    ASSERT_EQ(uvs->GetDirectArray()->Count(), 4);
    // Entry 3 was written as 1 - 0.25 * 3 = 0.25. The index check below uses corner 5, which
    // refers to UV 1.
    EXPECT_EQ(uvs->GetDirectArray()->GetAt(3).y, 0.25);
    EXPECT_EQ(Indexes(uvs).size(), 12u);
    EXPECT_EQ(Indexes(uvs)[5], 1);

    KrzLayer* layer1 = back->LayerAt(1);
    const KrzLayerElementTexture* second = layer1->GetTextureElement(kDiffuse);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetMappingMode(), KrzMappingMode::AllSame);
    EXPECT_EQ(second->GetBlendMode(), 3);
    EXPECT_EQ(TextureNames(second), (std::vector<std::string>{"dirt"}));
    // The file stores id 2, a position in the model's list of three textures. The layer's own
    // direct array holds dirt alone, so after reading the index must have been translated to 0.
    EXPECT_EQ(Indexes(second), (std::vector<std::int32_t>{0}));
    const KrzLayerElementUV* secondUV = layer1->GetUVElement(kDiffuse);
    ASSERT_NE(secondUV, nullptr);
    EXPECT_EQ(secondUV->GetMappingMode(), KrzMappingMode::ByControlPoint);
    ASSERT_EQ(secondUV->GetDirectArray()->Count(), 8);
    EXPECT_EQ(secondUV->GetDirectArray()->GetAt(7).y, -7.0);
}

// A mesh keeps its first texture layer in the model fields; a patch writes every texture layer as
// a "GeometryLayer", numbered from 0. A texture element addressed by "Index" has no such form.
TEST_F(KrzV5ModelBlocksTest, GeometryLayerBlocksByGeometryKind)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* node = nullptr;
    KrzMesh* mesh = Strip(scene, node);
    KrzFileTexture* wood = KrzFileTexture::Create(scene, "wood");
    // With one texture for the whole mesh on layer 0, the model fields are enough: no layer block
    // is expected, and the AllSame mapping is written under the name "ByModel".
    AddTextures(mesh, 0, {wood})->SetMappingMode(KrzMappingMode::AllSame);
    InModel(WriteModelOf(node), [](KrzFieldFile& file) {
        EXPECT_EQ(file.CountFieldInstances("GeometryLayer"), 0);
        EXPECT_STREQ(file.ReadStringField("TextureMode", ""), "ByModel");
    });

    // The patch carries the same texture with the same mapping as the mesh above, so the kind of
    // geometry is what makes the difference in the output. Its layer 0 is expected as the block
    // with "LayerIndex" 0.
    KrzPatch* patch = KrzPatch::Create(scene, "");
    patch->InitControlPoints(4);
    KrzNode* patchNode = KrzNode::Create(scene, "patch");
    scene->GetRootNode()->AddChild(patchNode);
    patchNode->SetNodeAttribute(patch);
    patch->AppendLayer();
    patch->AttachTexture(wood, 0, kDiffuse);
    KrzLayerElementTexture* element = patch->LayerAt(0)->GetTextureElement(kDiffuse);
    element->SetMappingMode(KrzMappingMode::AllSame);
    element->GetIndexArray()->Add(0);
    InModel(WriteModelOf(patchNode), [](KrzFieldFile& file) {
        ASSERT_EQ(file.CountFieldInstances("GeometryLayer"), 1);
        ASSERT_TRUE(file.FindField("GeometryLayer"));
        ASSERT_TRUE(file.EnterFieldBlock());
        EXPECT_EQ(file.ReadIntField("LayerIndex", -1), 0);
        EXPECT_EQ(file.CountFieldInstances("LayerTextureInfo"), 1);
        file.LeaveFieldBlock();
        file.ReleaseField();
    });

    // Only the reference mode changes between the two writes of the patch. The "GeometryLayer"
    // block is still expected, but without a "LayerTextureInfo" inside it.
    element->SetReferenceMode(KrzReferenceMode::Index);
    InModel(WriteModelOf(patchNode), [](KrzFieldFile& file) {
        ASSERT_TRUE(file.FindField("GeometryLayer"));
        ASSERT_TRUE(file.EnterFieldBlock());
        EXPECT_EQ(file.CountFieldInstances("LayerTextureInfo"), 0);
        file.LeaveFieldBlock();
        file.ReleaseField();
    });
}

// Hand-built older-layout records: the fields that do not fit leave elements empty or absent.
TEST_F(KrzV5ModelBlocksTest, PerModelFieldsOfHandBuiltRecords)
{
    // Writes the same eight-point strip that Strip builds, as raw fields. Its version number is
    // 124, which the completion test below shows to be past the point where short texture arrays
    // are filled up.
    auto corners = [](KrzFieldFile& file) {
        file.WriteIntField("GeometryVersion", 124);
        file.BeginWriteField("Vertices");
        for (int i = 0; i < 8; ++i) {
            file.PutDouble(i / 2);
            file.PutDouble(i % 2);
            file.PutDouble(0.0);
        }
        file.EndWriteField();
        file.BeginWriteField("PolygonVertexIndex");
        for (int q = 0; q < 3; ++q) {
            file.PutInt(2 * q);
            file.PutInt(2 * q + 2);
            file.PutInt(2 * q + 3);
            // The last corner of a polygon is stored as its bitwise complement, which is negative
            // and so marks the end. For q = 0 the values are 0, 2, 3, -2. The complement works for
            // point 0 too, which a plain minus sign could not mark.
            file.PutInt(~(2 * q + 1));
        }
        file.EndWriteField();
    };
    // A texture record with a name and an empty block is enough to take a place in the model's
    // texture list. The "Texture::" prefix belongs to the record: "Texture::wood" is expected back
    // as a texture named "wood".
    auto texture = [](KrzFieldFile& file, const char* name) {
        file.BeginWriteField("Texture");
        file.PutString(name);
        file.BeginWriteBlock();
        file.EndWriteBlockAndField();
    };
    auto ints = [](KrzFieldFile& file, const char* name, std::vector<int> values) {
        file.BeginWriteField(name);
        for (int v : values) file.PutInt(v);
        file.EndWriteField();
    };
    KrzScene* scene = KrzScene::Create(manager, "scene");

    // "Materials" without "Material" records: nothing to index, so no element.
    KrzNode* node = ReadModelOf(ModelRecord([&](KrzFieldFile& file) {
                                    corners(file);
                                    file.WriteStringField("MaterialAssignation", "ByPolygon");
                                    ints(file, "Materials", {0, 1, 0});
                                }),
                                scene);
    auto* mesh = static_cast<KrzMesh*>(node->GetNodeAttribute());
    ASSERT_NE(mesh, nullptr);
    // Two outcomes are accepted, no layer at all or a layer without a material element. The layer
    // count is tested first so that LayerAt is not asked for a layer that does not exist.
    EXPECT_TRUE(mesh->LayerCount() == 0 || mesh->LayerAt(0)->GetMaterialElement() == nullptr);

    // By-polygon UVs with their corner indexes; a model without texture records reads no UVs.
    for (const bool withTexture : {true, false}) {
        node = ReadModelOf(ModelRecord([&](KrzFieldFile& file) {
                               if (withTexture) texture(file, "Texture::wood");
                               corners(file);
                               file.BeginWriteField("GeometryUVInfo");
                               file.BeginWriteBlock();
                               // In the model fields "ByPolygon" for UVs means one index per
                               // polygon corner, so the element is expected with ByPolygonVertex
                               // mapping. The four doubles make two UVs, (0, 0) and (1, 0.5), and
                               // the twelve indexes cover three quads of four corners.
                               file.WriteStringField("MappingInformationType", "ByPolygon");
                               file.BeginWriteField("TextureUV");
                               for (double v : {0.0, 0.0, 1.0, 0.5}) file.PutDouble(v);
                               file.EndWriteField();
                               ints(file, "TextureUVVerticeIndex", {0, 1, 1, 0, 1, 0, 0, 1, 0, 0, 1, 1});
                               file.EndWriteBlockAndField();
                           }),
                           scene);
        mesh = static_cast<KrzMesh*>(node->GetNodeAttribute());
        ASSERT_NE(mesh, nullptr);
        // The record without a texture may leave the mesh without layers, so the lookup is guarded
        // and gives null in that case. Both reasons for a missing element then meet in the same
        // check.
        const KrzLayerElementUV* uv = mesh->LayerCount() > 0 ? mesh->LayerAt(0)->GetUVElement(kDiffuse) : nullptr;
        if (!withTexture) {
            EXPECT_EQ(uv, nullptr);
            continue;
        }
        ASSERT_NE(uv, nullptr);
        EXPECT_EQ(uv->GetMappingMode(), KrzMappingMode::ByPolygonVertex);
        EXPECT_EQ(uv->GetReferenceMode(), KrzReferenceMode::IndexToDirect);
        EXPECT_EQ(uv->GetDirectArray()->Count(), 2);
        EXPECT_EQ(Indexes(uv), (std::vector<std::int32_t>{0, 1, 1, 0, 1, 0, 0, 1, 0, 0, 1, 1}));
        // Without "GeometryLayer" the mesh gets its model texture on layer 0.
        EXPECT_EQ(TextureNames(mesh->LayerAt(0)->GetTextureElement(kDiffuse)), (std::vector<std::string>{"wood"}));
    }

    // "GeometryLayer" blocks: ids outside the texture list add no texture and index -1; UV ids
    // past the UVs or below 0 become 0; an unknown UV mode leaves the UV element without mapping.
    node = ReadModelOf(ModelRecord([&](KrzFieldFile& file) {
                           texture(file, "Texture::wood");
                           texture(file, "Texture::rust");
                           corners(file);
                           file.BeginWriteField("GeometryLayer");
                           file.BeginWriteBlock();
                           file.WriteIntField("LayerIndex", 0);
                           file.BeginWriteField("LayerTextureInfo");
                           file.BeginWriteBlock();
                           file.WriteIntField("TextureMode", 6);
                           // The list holds two textures. Id 1 is rust and becomes slot 0 of the
                           // layer's own array, id 7 is past the list and becomes -1, and the
                           // second id 1 uses slot 0 again. The result is one texture and the
                           // indexes {0, -1, 0}.
                           ints(file, "TextureId", {1, 7, 1});
                           file.WriteIntField("UVMode", 4);
                           // The count claims a million UVs while the field below holds four
                           // doubles. The expected array has two entries, so its size follows the
                           // values that are present and not the number announced.
                           file.WriteIntField("UVCount", 1000000);
                           file.BeginWriteField("UV");
                           for (double v : {0.5, 0.5, 0.25, 0.75}) file.PutDouble(v);
                           file.EndWriteField();
                           // With two UVs the valid ids are 0 and 1. The 2 is just past the end
                           // and the -3 is negative; both turn into 0, which gives {0, 1, 0, 0, 1,
                           // 1, 0, 0}. The number of indexes stays at eight.
                           ints(file, "UVId", {0, 1, 2, -3, 1, 1, 0, 0});
                           file.EndWriteBlockAndField();
                           file.EndWriteBlockAndField();
                           file.BeginWriteField("GeometryLayer");
                           file.BeginWriteBlock();
                           // This block has no "LayerIndex" and still gets a layer of its own, so
                           // the mesh ends up with three: layer 0 for the model fields and one for
                           // each block. Neither mode number is one that the reader maps, so
                           // texture and UV elements are expected with mapping None.
                           file.BeginWriteField("LayerTextureInfo");
                           file.BeginWriteBlock();
                           file.WriteIntField("TextureMode", 5);
                           file.WriteIntField("UVMode", 9);
                           file.EndWriteBlockAndField();
                           file.EndWriteBlockAndField();
                       }),
                       scene);
    mesh = static_cast<KrzMesh*>(node->GetNodeAttribute());
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->LayerCount(), 3);
    const KrzLayerElementTexture* byPolygon = mesh->LayerAt(1)->GetTextureElement(kDiffuse);
    ASSERT_NE(byPolygon, nullptr);
    EXPECT_EQ(byPolygon->GetMappingMode(), KrzMappingMode::ByPolygon);
    // The block contains no field for the blend mode, so 2 is what the element has by default.
    EXPECT_EQ(byPolygon->GetBlendMode(), 2);
    EXPECT_EQ(TextureNames(byPolygon), (std::vector<std::string>{"rust"}));
    EXPECT_EQ(Indexes(byPolygon), (std::vector<std::int32_t>{0, -1, 0}));
    const KrzLayerElementUV* uv = mesh->LayerAt(1)->GetUVElement(kDiffuse);
    ASSERT_NE(uv, nullptr);
    EXPECT_EQ(uv->GetReferenceMode(), KrzReferenceMode::IndexToDirect);
    EXPECT_EQ(uv->GetDirectArray()->Count(), 2);
    EXPECT_EQ(Indexes(uv), (std::vector<std::int32_t>{0, 1, 0, 0, 1, 1, 0, 0}));
    EXPECT_EQ(mesh->LayerAt(2)->GetTextureElement(kDiffuse)->GetMappingMode(), KrzMappingMode::None);
    ASSERT_NE(mesh->LayerAt(2)->GetUVElement(kDiffuse), nullptr);
    EXPECT_EQ(mesh->LayerAt(2)->GetUVElement(kDiffuse)->GetMappingMode(), KrzMappingMode::None);
    // Layer 0 gets no textures when the model has "GeometryLayer" blocks.
    EXPECT_TRUE(TextureNames(mesh->LayerAt(0)->GetTextureElement(kDiffuse)).empty());
}

// Older files leave the direct arrays of texture layers short: they are completed from the model's
// texture list, the first entry standing in past its end; indexes far past anything are left.
TEST_F(KrzV5ModelBlocksTest, TextureLayersAreCompletedFromTheModelTextures)
{
    // A layer block with one texture id for the whole mesh. It has no "LayerIndex", and the test
    // expects its texture on layer 1.
    auto layerOf = [](KrzFieldFile& file, int id) {
        file.BeginWriteField("GeometryLayer");
        file.BeginWriteBlock();
        file.BeginWriteField("LayerTextureInfo");
        file.BeginWriteBlock();
        file.WriteIntField("TextureMode", 2);
        file.WriteIntField("TextureId", id);
        file.EndWriteBlockAndField();
        file.EndWriteBlockAndField();
    };
    // One case of the table: the geometry version, the texture ids written by polygon, and the
    // texture names expected on layer 0 afterwards.
    struct Row {
        std::int32_t version;
        std::vector<int> ids;
        std::vector<std::string> expected;
    };
    // Ids {0, 2} need slots up to 2, so a, b and c are filled in. Id 3 needs a fourth slot, one
    // past the model's list, and that one takes the first texture, a. The huge id must not make
    // the array grow to its size, so it stays empty. Version 124 repeats the first ids without any
    // completion, which places the limit between 123 and 124.
    const Row rows[] = {
        {123, {0, 2}, {"a", "b", "c"}},
        {123, {3}, {"a", "b", "c", "a"}},
        {123, {2000000000}, {}},
        {124, {0, 2}, {}},
    };
    for (const Row& row : rows) {
        KrzScene* scene = KrzScene::Create(manager, "scene");
        KrzNode* node = ReadModelOf(ModelRecord([&](KrzFieldFile& file) {
                                        for (const char* name : {"Texture::a", "Texture::b", "Texture::c"}) {
                                            file.BeginWriteField("Texture");
                                            file.PutString(name);
                                            file.BeginWriteBlock();
                                            file.EndWriteBlockAndField();
                                        }
                                        layerOf(file, 1);
                                        file.WriteIntField("GeometryVersion", row.version);
                                        file.BeginWriteField("Vertices");
                                        // Nine doubles make three points, and the corner list
                                        // below forms a single triangle, with ~2 closing it.
                                        for (int i = 0; i < 9; ++i) file.PutDouble(i);
                                        file.EndWriteField();
                                        file.BeginWriteField("PolygonVertexIndex");
                                        for (int c : {0, 1, ~2}) file.PutInt(c);
                                        file.EndWriteField();
                                        file.WriteStringField("TextureMode", "ByPolygon");
                                        file.BeginWriteField("TextureId");
                                        for (int id : row.ids) file.PutInt(id);
                                        file.EndWriteField();
                                    }),
                                    scene);
        auto* mesh = static_cast<KrzMesh*>(node->GetNodeAttribute());
        ASSERT_NE(mesh, nullptr);
        ASSERT_GE(mesh->LayerCount(), 2);
        EXPECT_EQ(TextureNames(mesh->LayerAt(0)->GetTextureElement(kDiffuse)), row.expected) << row.version << " " << row.ids[0];
        // The extra layer names texture b by id 1 and is expected to hold just that in every row,
        // whatever the version and whatever happens to layer 0.
        EXPECT_EQ(TextureNames(mesh->LayerAt(1)->GetTextureElement(kDiffuse)), (std::vector<std::string>{"b"}));
    }
}

// Normals turn with the pivot's rotation as directions (its translation and scaling leave them
// alone); UVs by point through an index are written one per point, as the field has no index.
TEST_F(KrzV5ModelBlocksTest, NormalsFollowThePivotAndIndexedPointUVsResolve)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* node = nullptr;
    KrzMesh* mesh = Strip(scene, node);
    ASSERT_TRUE(mesh->PrepareNormalElement(8));
    KrzLayerElementArray* normals = mesh->LayerAt(0)->GetNormalElement()->GetDirectArrayBase();
    for (int i = 0; i < 8; ++i) {
        const KrzVector4 normal(1.0, 0.0, 0.0, 0.0);
        normals->Overwrite(i, &normal);
    }
    // The pivot combines a translation, a turn of 90 degrees about z and a scaling by 2. The
    // normal (1, 0, 0) must come out as (0, 1, 0). Had the translation been applied, 5, 6 and 7
    // would show up in it, and the scaling would have given it length 2.
    ASSERT_TRUE(mesh->SetPivot(KrzMatrix(KrzVector4(5.0, 6.0, 7.0, 0.0), KrzVector4(0.0, 0.0, 90.0, 0.0), KrzVector4(2.0, 2.0, 2.0, 0.0))));
    mesh->AttachTexture(KrzFileTexture::Create(scene, "wood"), 0, kDiffuse);
    KrzLayerElementUV* uv = KrzLayerElementUV::Create(mesh, "");
    uv->SetMappingMode(KrzMappingMode::ByControlPoint);
    uv->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    uv->GetDirectArray()->Add(KrzVector2(0.5, 0.25));
    uv->GetDirectArray()->Add(KrzVector2(1.0, 0.75));
    // Points 0 to 6 alternate between the two UVs, while point 7 gets index 9, far past the end of
    // the two-entry array.
    for (int i = 0; i < 8; ++i) uv->GetIndexArray()->Add(i == 7 ? 9 : i % 2);
    mesh->LayerAt(0)->SetUVElement(uv, kDiffuse);

    InModel(WriteModelOf(node), [](KrzFieldFile& file) {
        ASSERT_TRUE(file.FindField("Normals"));
        ASSERT_EQ(file.GetValueCount(), 24);
        // Each call moves on to the next value of the field, so the three components are read in
        // separate statements. As arguments of a single call they could be evaluated in another
        // order.
        const double x = file.NextDouble();
        const double y = file.NextDouble();
        const double z = file.NextDouble();
        file.ReleaseField();
        EXPECT_NEAR(x, 0.0, 1e-9);
        EXPECT_NEAR(y, 1.0, 1e-9);
        EXPECT_NEAR(z, 0.0, 1e-9);
        ASSERT_TRUE(file.FindField("GeometryUVInfo"));
        ASSERT_TRUE(file.EnterFieldBlock());
        EXPECT_STREQ(file.ReadStringField("MappingInformationType", ""), "ByVertice");
        ASSERT_TRUE(file.FindField("TextureUV"));
        std::vector<double> values;
        for (int i = 0; i < file.GetValueCount(); ++i) values.push_back(file.NextDouble());
        file.ReleaseField();
        file.LeaveFieldBlock();
        file.ReleaseField();
        // Eight points with two components give 16 values. Point 1 uses UV 1, so values 2 and 3
        // are (1.0, 0.75).
        ASSERT_EQ(values.size(), 16u);
        EXPECT_EQ(values[2], 1.0);
        EXPECT_EQ(values[3], 0.75);
        // An index past the UVs gives the first one.
        EXPECT_EQ(values[14], 0.5);
        EXPECT_EQ(values[15], 0.25);
    });
}

// Hand-built "Limits" blocks: defaults apply whatever the auto flags, minimums and maximums are
// not read, "RType" decides between spheric and XYZ, "AxisLen" stays with the view.
TEST_F(KrzV5ModelBlocksTest, LimitsBlocksAsRead)
{
    struct Field {
        const char* name;
        double value;
        // Chooses the kind of field to write: true converts the value to an integer field, false
        // writes it as a double. The flags and "RType" are integers, the limits and lengths are
        // doubles.
        bool integer;
    };
    struct Row {
        std::vector<Field> fields;
        std::function<void(KrzNodeRangeLimits&)> check;
    };
    // A default of 4 sets both minimum and maximum, even with the auto flag on, while explicit
    // "TXMin" and "TXMax" values leave both at 0. An empty block gives 1 for the limits at index 2
    // and rotation type 1. "RType" 0 gives type 0 and 2 gives type 1. "AxisLen" 3 does not change
    // the axis length of 1.
    const Row rows[] = {
        {{{"TAuto", 1, true}, {"TXDefault", 4.0, false}},
         [](KrzNodeRangeLimits& limits) {
             EXPECT_TRUE(limits.GetAuto(0));
             EXPECT_EQ(limits.GetMin(0).x, 4.0);
             EXPECT_EQ(limits.GetMax(0).x, 4.0);
             EXPECT_EQ(limits.GetMin(0).y, 0.0);
         }},
        {{{"TAuto", 0, true}, {"TXMin", 5.0, false}, {"TXMax", 6.0, false}},
         [](KrzNodeRangeLimits& limits) {
             EXPECT_FALSE(limits.GetAuto(0));
             EXPECT_EQ(limits.GetMin(0).x, 0.0);
             EXPECT_EQ(limits.GetMax(0).x, 0.0);
         }},
        {{}, [](KrzNodeRangeLimits& limits) {
             EXPECT_EQ(limits.GetMin(2).x, 1.0);
             EXPECT_EQ(limits.GetMax(2).z, 1.0);
             EXPECT_EQ(limits.GetRotationType(), 1);
         }},
        {{{"RType", 0, true}}, [](KrzNodeRangeLimits& limits) { EXPECT_EQ(limits.GetRotationType(), 0); }},
        {{{"RType", 2, true}}, [](KrzNodeRangeLimits& limits) { EXPECT_EQ(limits.GetRotationType(), 1); }},
        {{{"AxisLen", 3.0, false}}, [](KrzNodeRangeLimits& limits) { EXPECT_EQ(limits.GetAxisLength(), 1.0); }},
    };
    KrzScene* scene = KrzScene::Create(manager, "scene");
    for (const Row& row : rows) {
        KrzNode* node = ReadModelOf(ModelRecord([&](KrzFieldFile& file) {
                                        file.BeginWriteField("Limits");
                                        file.BeginWriteBlock();
                                        for (const Field& field : row.fields) {
                                            if (field.integer) file.WriteIntField(field.name, static_cast<std::int32_t>(field.value));
                                            else file.WriteDoubleField(field.name, field.value);
                                        }
                                        file.EndWriteBlockAndField();
                                    }),
                                    scene);
        // The limits are looked at through a helper built on the node after the read, and every
        // row uses a fresh node so that no value is left over from the row before.
        KrzNodeRangeLimits limits(node);
        row.check(limits);
    }

    // A zero post-target rotation is not written; look-at and up-vector names wait for the links.
    KrzNode* node = KrzNode::Create(scene, "aimer");
    KrzNode* aim = KrzNode::Create(scene, "aim");
    node->SetTarget(aim);
    node->SetTargetUp(aim);
    const std::string bytes = WriteModelOf(node);
    InModel(bytes, [](KrzFieldFile& file) {
        EXPECT_EQ(file.CountFieldInstances("PostTargetRotation"), 0);
        EXPECT_STREQ(file.ReadStringField("LookAtModel", ""), "Model::aim");
        EXPECT_STREQ(file.ReadStringField("UpVectorModel", ""), "Model::aim");
    });
}

// Every allocation of a model read failing in turn: no crash, nothing left behind, and the run
// without a failure reads the whole record.
TEST_F(KrzV5ModelBlocksTest, ReadSurvivesEachAllocationFailing)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* node = TexturedStrip(scene);
    node->LclTranslation.SetVector(KrzVectorTemplate3<double>(1.0, 2.0, 3.0));
    const std::string bytes = WriteModelOf(node);
    // Written by every run, so after the sweep it holds the result of the last one. The value -1
    // stands for a run that left no mesh, which is different from a mesh without layers.
    int layers = -1;
    // One complete read with its own status, file and manager, so that a run which failed halfway
    // cannot influence the next. The run number passed in is not needed.
    const auto readOnce = [&](int) {
        KrzStatus readStatus;
        std::unique_ptr<KrzFieldFile> file;
        KrzManager* local = nullptr;
        KrzNode* read = nullptr;
        void* block = nullptr;
        bool open = false;
        {
            // The scene and the open record are the sweep's ground, not its subject.
            krztest::KrzAllocFailurePause pause;
            file = std::make_unique<KrzFieldFile>(false, &readStatus);
            local = KrzManager::Create();
            read = KrzNode::Create(KrzScene::Create(local, "target"), "read");
            block = KrzMalloc(bytes.size());
            std::memcpy(block, bytes.data(), bytes.size());
            // The steps are chained, so the first one that fails stops the rest and leaves the
            // flag false; the read is then skipped. The pause ends with this scope, which puts the
            // reader's allocations under the sweep again.
            open = file->OpenMemory(block, static_cast<std::int64_t>(bytes.size()), nullptr, false, true, nullptr) &&
                   file->FindField("Model") && file->EnterFieldBlock();
            file->SetLegacyLayout(true);
        }
        if (open) {
            KrzFormatReaderV5 reader(local, nullptr, 0, &readStatus);
            reader.SetRecordFile(file.get());
            reader.ReadModel(read);
        }
        // From here to the end of the run failures are paused again, so the cleanup and the lookup
        // of the mesh are not part of the test. The file is destroyed before its memory is freed,
        // and the manager goes last because the mesh is still asked for its layers.
        krztest::KrzAllocFailurePause pause;
        file->LeaveFieldBlock();
        file->CloseWithEmbeddedData(nullptr, nullptr);
        file.reset();
        KrzFree(block);
        auto* mesh = read != nullptr ? KrzCastToMesh(read->GetNodeAttribute()) : nullptr;
        layers = mesh != nullptr ? mesh->LayerCount() : -1;
        local->Destroy();
    };
    // Once untouched first: what the first read builds for good is no run's leak.
    readOnce(-1);
    const krztest::KrzFailEachResult result = krztest::KrzFailEachAllocation(readOnce);
    // Completed and balanced cover the sweep itself and the memory it used. The lower bound on the
    // runs makes sure that the sweep really reached into the read, as a read that gave up early
    // would need few runs and could pass the other checks.
    EXPECT_TRUE(result.completed);
    EXPECT_TRUE(result.balanced);
    EXPECT_EQ(layers, 2);
    EXPECT_GT(result.runs, 50);
}

// An index outside the attributes, a node without an attribute and a null node all give null. The
// valid case, index 0 on a node with one attribute, returns the very object that was set.
TEST_F(KrzV5ModelBlocksTest, NodeAttributeAtIndex)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* node = KrzNode::Create(scene, "n");
    EXPECT_EQ(KrzGetNodeAttributeAt(node, 0), nullptr);
    KrzNull* null = KrzNull::Create(scene, "");
    node->SetNodeAttribute(null);
    EXPECT_EQ(KrzGetNodeAttributeAt(node, 0), null);
    EXPECT_EQ(KrzGetNodeAttributeAt(node, 1), nullptr);
    EXPECT_EQ(KrzGetNodeAttributeAt(node, -1), nullptr);
    EXPECT_EQ(KrzGetNodeAttributeAt(nullptr, 0), nullptr);
}

// The record's channels carry the node's transform and visibility values; keyed channels become
// curves of the current layer, value-only ones leave no curve node behind.
TEST_F(KrzV5ModelBlocksTest, ChannelsCarryValuesAndKeys)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* node = KrzNode::Create(scene, "n");
    scene->GetRootNode()->AddChild(node);
    node->LclTranslation.SetVector(KrzVectorTemplate3<double>(1.0, 2.0, 3.0));
    node->LclRotation.SetVector(KrzVectorTemplate3<double>(10.0, 0.0, -45.0));
    node->LclScaling.SetVector(KrzVectorTemplate3<double>(2.0, 2.0, 0.5));
    node->Visibility.SetDouble(0.25);
    const std::string bytes = WriteModelOf(node);
    InModel(bytes, [](KrzFieldFile& file) {
        ASSERT_TRUE(file.FindField("Channel"));
        EXPECT_STREQ(file.NextString(), "Transform");
        file.ReleaseField();
    });

    KrzScene* target = KrzScene::Create(manager, "target");
    // The target needs a current stack with a layer before the record is read, since that layer is
    // where curves from keyed channels go. The later checks ask for curve nodes on exactly this
    // layer.
    KrzAnimStack* stack = KrzAnimStack::Create(target, "Take");
    KrzAnimLayer* layer = KrzAnimLayer::Create(target, "Base");
    stack->AddMember(layer);
    target->SetCurrentAnimationStack(stack);
    KrzNode* read = ReadModelOf(bytes, target);
    EXPECT_EQ(read->LclTranslation.GetVector()[1], 2.0);
    EXPECT_EQ(read->LclRotation.GetVector()[2], -45.0);
    EXPECT_EQ(read->LclScaling.GetVector()[2], 0.5);
    EXPECT_EQ(read->Visibility.GetDouble(), 0.25);
    // The second argument says whether a missing curve node may be created. With false the call
    // just looks, so null shows that the read left none behind; with true, as below, the test
    // makes one.
    EXPECT_EQ(read->LclTranslation.GetCurveNode(layer, false), nullptr);

    // A flat keyed tree as older producers write it.
    KrzAnimCurveNode* curveNode = node->LclTranslation.GetCurveNode(KrzAnimLayer::Create(scene, "Base"), true);
    ASSERT_NE(curveNode, nullptr);
    KrzAnimCurve* curve = KrzAnimCurve::Create(scene, "");
    // Keys are added and changed between the begin and end calls. KeyAdd returns the position of
    // the new key, which KeySetValue needs to know where the value goes.
    curve->KeyModifyBegin();
    curve->KeySetValue(curve->KeyAdd(KrzTimeValue(0)), 4.0f);
    curve->KeySetValue(curve->KeyAdd(KrzTimeValue(46186158000LL)), 8.0f);
    curve->KeyModifyEnd();
    ASSERT_TRUE(curveNode->ConnectToChannel(curve, 0));
    const std::string keyed = ModelRecord([&](KrzFieldFile& file) {
        file.WriteIntField("Version", 194);
        file.WriteStringField("Type", "Null");
        TzCurveNode* core = curveNode->GetCore();
        ASSERT_NE(core, nullptr);
        // The channel tree is stored straight from the curve node's core instead of through the
        // writer, which produces the flat form. The core is released once it has been stored.
        EXPECT_TRUE(core->Store(&file, false, true, true, "Channel", false, 4004));
        curveNode->ReleaseCore();
    });
    // The second read goes into the same target scene, whose current layer is still the one set
    // above, so this time the translation must have a curve node there with both keys.
    read = ReadModelOf(keyed, target);
    KrzAnimCurveNode* readNode = read->LclTranslation.GetCurveNode(layer, false);
    ASSERT_NE(readNode, nullptr);
    const KrzAnimCurve* readCurve = readNode->GetCurve(0, 0);
    ASSERT_NE(readCurve, nullptr);
    EXPECT_EQ(readCurve->KeyGetCount(), 2);
    EXPECT_EQ(readCurve->KeyGetValue(1), 8.0f);
}

// The lists name the transform always and the other properties only when they have curves.
TEST_F(KrzV5ModelBlocksTest, AnimatedPropertyListsFollowTheCurves)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzAnimStack* stack = KrzAnimStack::Create(scene, "Take");
    KrzAnimLayer* layer = KrzAnimLayer::Create(scene, "Base");
    stack->AddMember(layer);
    scene->SetCurrentAnimationStack(stack);
    KrzNode* node = KrzNode::Create(scene, "lamp");
    scene->GetRootNode()->AddChild(node);
    KrzLight* light = KrzLight::Create(scene, "");
    node->SetNodeAttribute(light);
    // Writes the node anew on every call, so calling it before and after keying shows the effect
    // of the curves. The first list comes from the "AnimatedProperty" field and the second from
    // "Animated".
    auto lists = [&] {
        std::vector<std::string> members;
        std::vector<std::string> names;
        InModel(WriteModelOf(node), [&](KrzFieldFile& file) {
            for (auto* out : {&members, &names}) {
                ASSERT_TRUE(file.FindField(out == &members ? "AnimatedProperty" : "Animated"));
                for (int i = 0; i < file.GetValueCount(); ++i) out->push_back(file.NextString());
                file.ReleaseField();
            }
        });
        return std::make_pair(members, names);
    };
    EXPECT_EQ(lists().first, (std::vector<std::string>{"mTranslationProperty", "mRotationProperty", "mScalingProperty"}));

    // Gives a property one curve with a single key on the chosen channel. The curve node is
    // created on the layer of the scene's current stack.
    auto key = [&](KrzProperty property, int channel) {
        KrzAnimCurveNode* curveNode = property.GetCurveNode(layer, true);
        ASSERT_NE(curveNode, nullptr);
        KrzAnimCurve* curve = KrzAnimCurve::Create(scene, "");
        curve->KeyModifyBegin();
        curve->KeySetValue(curve->KeyAdd(KrzTimeValue(0)), 1.0f);
        curve->KeyModifyEnd();
        ASSERT_TRUE(curveNode->ConnectToChannel(curve, channel));
    };
    // A curve on one channel of the color is enough to list the whole property. The color is keyed
    // before the visibility but expected after it, so the lists do not follow the order in which
    // the curves were made.
    key(light->Color, 1);
    key(node->Visibility, 0);
    const auto [members, names] = lists();
    EXPECT_EQ(members, (std::vector<std::string>{"mTranslationProperty", "mRotationProperty", "mScalingProperty",
                                                 "mVisibilityProperty", "mLightColor"}));
    // The two lists run in parallel: position 4, for example, is "mLightColor" in one and "Color"
    // in the other.
    EXPECT_EQ(names, (std::vector<std::string>{"Lcl Translation", "Lcl Rotation", "Lcl Scaling", "Visibility", "Color"}));
}

} // namespace
