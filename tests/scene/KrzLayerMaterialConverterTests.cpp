// The material and texture conversion between layer elements and connections.
#include "KrzSceneTestSupport.h"

#include "KrzTestAllocHooks.h"

#include "geometry/KrzLayerContainer.h"
#include "geometry/KrzMesh.h"
#include "objects/KrzObjectFilter.h"
#include "scene/scene/KrzLayerMaterialConverter.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"

#include <cstring>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

// The texture channel that answers to DiffuseColor in these tests, and the lowest of the channels
// 14 to 30 that HasTextureElements scans.
constexpr int kDiffuse = 14;

// The builders below create everything in the scene that `scene` points to at the time, so a test
// can switch scenes by changing that pointer. Material entries count through the node's materials
// and texture entries through the element's own direct array.
class ConverterTest : public krztest::SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        scene = KrzScene::Create(manager, "scene");
        ASSERT_NE(scene, nullptr);
    }

    // A node of the scene holding a mesh of `polygons` triangles and `layers` empty layers.
    KrzMesh* AddMesh(const char* name, int polygons, int layers = 1)
    {
        KrzNode* node = KrzNode::Create(static_cast<KrzObject*>(scene), name);
        KrzMesh* mesh = KrzMesh::Create(static_cast<KrzObject*>(scene), name);
        node->SetNodeAttribute(mesh);
        // Every triangle uses the same three points, since only the number of polygons matters to
        // the conversion.
        mesh->ResetControlPoints(3);
        for (int p = 0; p < polygons; ++p) {
            mesh->OpenPolygon();
            for (int c = 0; c < 3; ++c) mesh->AppendPolygonCorner(c);
            mesh->ClosePolygon();
        }
        while (mesh->LayerCount() < layers) mesh->AppendLayer();
        return mesh;
    }

    static KrzNode* NodeOf(KrzMesh* mesh) { return mesh->GetNode(); }

    static void SetEntries(KrzLayerElement* element, const std::vector<int>& entries)
    {
        // Clearing first makes this a replacement, so a test can call it again on an element that
        // already has entries.
        element->GetIndexArray()->Empty();
        for (int entry : entries) element->GetIndexArray()->Add(entry);
    }

    static KrzLayerElementMaterial* MaterialElement(KrzMesh* mesh, int layer, const std::vector<int>& entries,
                                                     KrzMappingMode mode = KrzMappingMode::ByPolygon)
    {
        auto* element = KrzLayerElementMaterial::Create(mesh, "");
        element->SetMappingMode(mode);
        // Each entry is an index into the node's list of materials, in the order AddMaterial was
        // called, and not a material itself.
        element->SetReferenceMode(KrzReferenceMode::IndexToDirect);
        SetEntries(element, entries);
        mesh->LayerAt(layer)->SetMaterialElement(element);
        return element;
    }

    static KrzLayerElementTexture* TextureElement(KrzMesh* mesh, int layer, int channel,
                                                   const std::vector<KrzTexture*>& textures,
                                                   const std::vector<int>& entries,
                                                   KrzMappingMode mode = KrzMappingMode::ByPolygon)
    {
        auto* element = KrzLayerElementTexture::Create(mesh, "");
        element->SetMappingMode(mode);
        element->SetReferenceMode(KrzReferenceMode::IndexToDirect);
        // A plain starting mode; a test that wants to see a blend mode carried over sets a
        // different one afterwards.
        element->SetBlendMode(5);
        // The order of the textures fixes what the entries mean: entry 0 picks the first one, and
        // -1 means that the polygon has no texture.
        for (KrzTexture* texture : textures) element->GetDirectArray()->Add(texture);
        SetEntries(element, entries);
        mesh->LayerAt(layer)->SetTextureElement(channel, element);
        return element;
    }

    KrzFileTexture* Texture(const char* name) { return KrzFileTexture::Create(static_cast<KrzObject*>(scene), name); }
    KrzSurfacePhong* Material(const char* name) { return KrzSurfacePhong::Create(static_cast<KrzObject*>(scene), name); }

    static std::vector<int> Entries(const KrzLayerElement* element)
    {
        std::vector<int> out;
        for (int i = 0; i < element->GetIndexArray()->Count(); ++i) out.push_back(element->GetIndexArray()->GetAt(i));
        return out;
    }

    static KrzObject* Diffuse(const KrzSurfaceMaterial* material)
    {
        // The class filter also lets a layered texture through, so the answer is a single texture,
        // a whole stack, or null when nothing is connected.
        return material->FindProperty("DiffuseColor").GetSourceObject(KrzObjectFilter::ObjectClass(KrzTexture::ClassId), 0);
    }

    static bool HasTextureElements(const KrzMesh* mesh)
    {
        for (int l = 0; l < mesh->LayerCount(); ++l) {
            // Scans the full channel range of each layer, so an element left behind on a channel
            // other than diffuse is found too.
            for (int c = 14; c <= 30; ++c) {
                if (mesh->LayerAt(l)->GetTextureElement(c)) return true;
            }
        }
        return false;
    }

    bool ToConnections()
    {
        // A new converter for each call, so nothing can carry over from one conversion to the
        // next.
        KrzLayerMaterialConverter converter(manager);
        return converter.LayerElementsToConnections(scene);
    }

    bool ToLayers()
    {
        KrzLayerMaterialConverter converter(manager);
        return converter.ConnectionsToLayerElements(scene);
    }

    int CountObjectsNamed(const char* name) const
    {
        int count = 0;
        // Walks all of the manager's objects and not just the scene's, so an original that was
        // disconnected but not destroyed is still counted.
        for (int i = 0; i < manager->GetObjectCount(); ++i) {
            KrzObject* object = manager->GetObject(i);
            if (object && std::strcmp(object->GetName(), name) == 0) ++count;
        }
        return count;
    }

    // The four-triangle mesh of two materials over two diffuse textures.
    KrzMesh* TwoByTwo()
    {
        KrzMesh* mesh = AddMesh("n", 4);
        m0 = Material("M0");
        m1 = Material("M1");
        NodeOf(mesh)->AddMaterial(m0);
        NodeOf(mesh)->AddMaterial(m1);
        a = Texture("A");
        b = Texture("B");
        // Polygons 0 and 1 take M0 with A, polygons 2 and 3 take M1 with B, which makes two
        // distinct combinations.
        MaterialElement(mesh, 0, {0, 0, 1, 1});
        TextureElement(mesh, 0, kDiffuse, {a, b}, {0, 0, 1, 1});
        return mesh;
    }

    // Where the builders put new objects; SetUp fills it and some tests point it at another scene
    // for a while.
    KrzScene* scene = nullptr;
    KrzSurfacePhong* m0 = nullptr;
    KrzSurfacePhong* m1 = nullptr;
    KrzFileTexture* a = nullptr;
    KrzFileTexture* b = nullptr;
};

TEST(KrzPolygonShading, BlendModesAndHashing)
{
    for (int mode : {0, 5, 17, 30}) EXPECT_EQ(KrzConvertBlendMode(mode), mode);
    // 31 and above and negative modes fall back to 5; the stack test below relies on this for its
    // mode 31.
    for (int mode : {31, 32, -1, 1000}) EXPECT_EQ(KrzConvertBlendMode(mode), 5);

    KrzPolygonShading x;
    KrzPolygonShading y;
    EXPECT_EQ(x.mMaterialIndex, 0);
    EXPECT_EQ(x.mBlendModes[16], 5);
    EXPECT_TRUE(x == y);
    // Equal values must hash equally, or a lookup by hash would miss a combination that is already
    // there.
    EXPECT_EQ(x.Hash(), y.Hash());
    // One differing slot is enough to make two combinations distinct, so blend modes count as much
    // as materials do.
    y.mBlendModes[3] = 6;
    EXPECT_FALSE(x == y);
    EXPECT_NE(x.Hash(), y.Hash());
}

TEST_F(ConverterTest, TwoMaterialsOverTwoTexturesBecomeTwoTexturedClones)
{
    KrzMesh* mesh = TwoByTwo();
    ASSERT_TRUE(ToConnections());
    KrzNode* node = NodeOf(mesh);
    ASSERT_EQ(node->GetMaterialCount(), 2);
    KrzSurfaceMaterial* first = node->GetMaterial(0);
    KrzSurfaceMaterial* second = node->GetMaterial(1);
    EXPECT_STREQ(first->GetName(), "M0");
    EXPECT_STREQ(second->GetName(), "M1");
    // Only the addresses are compared. The count of "M0" below shows that the original is gone by
    // now, so m0 must not be dereferenced here.
    EXPECT_NE(first, m0);
    EXPECT_EQ(Diffuse(first), a);
    EXPECT_EQ(Diffuse(second), b);
    EXPECT_FALSE(HasTextureElements(mesh));
    // The entries index the node's new material list. The numbers match the old ones only because
    // the two combinations come out in the same order as M0 and M1.
    EXPECT_EQ(Entries(mesh->LayerAt(0)->GetMaterialElement()), (std::vector<int>{0, 0, 1, 1}));
    // The originals no node holds any more are gone; the textures left the node.
    EXPECT_EQ(CountObjectsNamed("M0"), 1);
    EXPECT_EQ(node->GetSrcObjectCount(KrzTexture::ClassId), 0);
}

TEST_F(ConverterTest, AFurtherLayerStacksIntoOneMergedLayeredTexture)
{
    KrzMesh* mesh = AddMesh("n", 4, 2);
    m0 = Material("M0");
    m1 = Material("M1");
    NodeOf(mesh)->AddMaterial(m0);
    NodeOf(mesh)->AddMaterial(m1);
    a = Texture("A");
    b = Texture("B");
    KrzFileTexture* c = Texture("C");
    MaterialElement(mesh, 0, {0, 0, 1, 1});
    TextureElement(mesh, 0, kDiffuse, {a, b}, {0, 0, 1, 1});
    // With -1 for polygons 0 and 1, the upper layer adds C only to polygons 2 and 3. The
    // combinations are M0 with A alone, and M1 with B below C.
    KrzLayerElementTexture* upper = TextureElement(mesh, 1, kDiffuse, {c}, {-1, -1, 0, 0});
    // Differs from the 5 that the builder sets, so finding 12 in the stack proves that the layer's
    // own mode was carried over.
    upper->SetBlendMode(12);
    ASSERT_TRUE(ToConnections());

    KrzNode* node = NodeOf(mesh);
    ASSERT_EQ(node->GetMaterialCount(), 2);
    // One texture alone is connected directly, without a stack around it.
    EXPECT_EQ(Diffuse(node->GetMaterial(0)), a);
    KrzObject* stack = Diffuse(node->GetMaterial(1));
    ASSERT_NE(stack, nullptr);
    ASSERT_TRUE(stack->IsA(KrzLayeredTexture::ClassId));
    EXPECT_STREQ(stack->GetName(), "NewLayeredTexture0");
    auto* layered = static_cast<KrzLayeredTexture*>(stack);
    ASSERT_EQ(layered->GetLayerCount(), 2);
    // Stack order follows layer order, with the texture of the lower layer first.
    EXPECT_EQ(layered->GetSrcObject(KrzTexture::ClassId, 0), b);
    EXPECT_EQ(layered->GetSrcObject(KrzTexture::ClassId, 1), c);
    std::int32_t mode = -1;
    ASSERT_TRUE(layered->GetTextureBlendMode(1, mode));
    EXPECT_EQ(mode, 12);
    // Polygons 2 and 3 need the same stack, so it is made once; a second number would mean one
    // stack per polygon.
    EXPECT_EQ(CountObjectsNamed("NewLayeredTexture1"), 0);
    EXPECT_FALSE(HasTextureElements(mesh));
}

TEST_F(ConverterTest, EqualCombinationsOnTwoNodesShareOneClone)
{
    KrzSurfacePhong* material = Material("Shared");
    KrzFileTexture* texture = Texture("T");
    KrzMesh* meshes[2] = {AddMesh("first", 2), AddMesh("second", 3)};
    for (KrzMesh* mesh : meshes) {
        NodeOf(mesh)->AddMaterial(material);
        // One entry per polygon, two for the first mesh and three for the second, all pointing at
        // the single material.
        MaterialElement(mesh, 0, std::vector<int>(mesh->GetPolygonCount(), 0));
        TextureElement(mesh, 0, kDiffuse, {texture}, std::vector<int>(mesh->GetPolygonCount(), 0));
    }
    ASSERT_TRUE(ToConnections());
    ASSERT_EQ(NodeOf(meshes[0])->GetMaterialCount(), 1);
    ASSERT_EQ(NodeOf(meshes[1])->GetMaterialCount(), 1);
    // Combinations are matched across the whole scene and not per node, so both nodes hold the
    // very same clone.
    EXPECT_EQ(NodeOf(meshes[0])->GetMaterial(0), NodeOf(meshes[1])->GetMaterial(0));
    EXPECT_NE(NodeOf(meshes[0])->GetMaterial(0), material);
    EXPECT_EQ(Diffuse(NodeOf(meshes[0])->GetMaterial(0)), texture);
}

TEST_F(ConverterTest, TexturesWithoutMaterialsGetADefaultPhong)
{
    KrzMesh* mesh = AddMesh("plain", 1);
    KrzFileTexture* texture = Texture("T");
    // AllSame needs just one entry whatever the number of polygons.
    TextureElement(mesh, 0, kDiffuse, {texture}, {0}, KrzMappingMode::AllSame);
    ASSERT_TRUE(ToConnections());
    KrzNode* node = NodeOf(mesh);
    ASSERT_EQ(node->GetMaterialCount(), 1);
    KrzSurfaceMaterial* material = node->GetMaterial(0);
    EXPECT_TRUE(material->IsA(KrzSurfacePhong::ClassId));
    // The name is the node's name with "Mat" added.
    EXPECT_STREQ(material->GetName(), "plainMat");
    EXPECT_EQ(Diffuse(material), texture);
    // The mesh had no material element, so the conversion has to add one; it is AllSame like the
    // texture element it stands in for.
    const KrzLayerElementMaterial* element = mesh->LayerAt(0)->GetMaterialElement();
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->GetMappingMode(), KrzMappingMode::AllSame);
    EXPECT_EQ(Entries(element), (std::vector<int>{0}));
    // The Phong made for the node is cloned; the unused original does not stay behind.
    EXPECT_EQ(CountObjectsNamed("plainMat"), 1);
}

TEST_F(ConverterTest, GeometriesThatFailValidationMakeTheSceneResultFalse)
{
    struct Case {
        const char* what;
        std::vector<int> materialEntries;
        std::vector<int> textureEntries;
        bool materialInLayer1;
    };
    // Two materials and one texture are given, so 0 and 1 are valid material entries, 0 is the
    // only valid texture entry, and -1 is allowed for none. Each row breaks one rule, the first by
    // having a material element outside layer 0.
    const Case cases[] = {
        {"material element in layer 1", {0, 0}, {0, 0}, true},
        {"material entry past the materials", {0, 2}, {0, 0}, false},
        {"material entry below -1", {0, -2}, {0, 0}, false},
        {"material entries shorter than the polygons", {0}, {0, 0}, false},
        {"texture entry past the direct array", {0, 0}, {0, 1}, false},
        {"texture entry below -1", {0, 0}, {-5, 0}, false},
    };
    for (const Case& c : cases) {
        KrzScene* own = KrzScene::Create(manager, c.what);
        // The builders and ToConnections work on `scene`, so the swap gives each case a scene of
        // its own and a mesh rejected earlier cannot cause the false. The fixture's scene waits in
        // `own` until the swap back.
        std::swap(own, scene);
        KrzMesh* mesh = AddMesh("n", 2, 2);
        NodeOf(mesh)->AddMaterial(Material("M0"));
        NodeOf(mesh)->AddMaterial(Material("M1"));
        if (c.materialInLayer1) {
            MaterialElement(mesh, 0, c.materialEntries);
            MaterialElement(mesh, 1, c.materialEntries);
        } else {
            MaterialElement(mesh, 0, c.materialEntries);
        }
        TextureElement(mesh, 0, kDiffuse, {Texture("T")}, c.textureEntries);
        EXPECT_FALSE(ToConnections()) << c.what;
        // A rejected geometry keeps its texture elements, so its assignments are not lost.
        EXPECT_TRUE(HasTextureElements(mesh)) << c.what;
        std::swap(own, scene);
    }
}

TEST_F(ConverterTest, ShortTextureElementsArePaddedAndEmptyMeshesConvert)
{
    KrzMesh* mesh = TwoByTwo();
    // Only polygon 0 has an entry now, and the missing ones are filled up as no texture. Material
    // entries that are too short make the geometry fail instead.
    SetEntries(mesh->LayerAt(0)->GetTextureElement(kDiffuse), {1});
    ASSERT_TRUE(ToConnections());
    KrzNode* node = NodeOf(mesh);
    // Polygon 0 takes B with M0; polygons 1-3 have no texture: three combinations.
    ASSERT_EQ(node->GetMaterialCount(), 3);
    const std::vector<int> entries = Entries(mesh->LayerAt(0)->GetMaterialElement());
    ASSERT_EQ(entries.size(), 4u);
    // Materials are reached through the polygon's entry, so the check does not depend on the order
    // in which the combinations were made.
    EXPECT_EQ(Diffuse(node->GetMaterial(entries[0])), b);
    EXPECT_EQ(Diffuse(node->GetMaterial(entries[1])), nullptr);
    EXPECT_STREQ(node->GetMaterial(entries[1])->GetName(), "M0");
    EXPECT_STREQ(node->GetMaterial(entries[2])->GetName(), "M1");
    // Polygons 2 and 3 are both M1 without a texture, so they share one combination.
    EXPECT_EQ(entries[2], entries[3]);

    KrzMesh* empty = AddMesh("empty", 0);
    NodeOf(empty)->AddMaterial(Material("E"));
    MaterialElement(empty, 0, {});
    TextureElement(empty, 0, kDiffuse, {Texture("T")}, {});
    // The first mesh is still in the scene, already converted and without texture elements, and it
    // has to pass a second time along with the empty one.
    EXPECT_TRUE(ToConnections());
    EXPECT_FALSE(HasTextureElements(empty));

    // A geometry without a material element fails validation.
    AddMesh("bare", 2, 0);
    // The other two meshes passed just before, so the false comes from the bare one alone: one bad
    // geometry is enough for the scene's result.
    EXPECT_FALSE(ToConnections());
}

TEST_F(ConverterTest, CombinationsSharingAMaterialIndexKeepTheirOwnTextures)
{
    KrzMesh* mesh = AddMesh("n", 3);
    m0 = Material("M0");
    NodeOf(mesh)->AddMaterial(m0);
    a = Texture("A");
    b = Texture("B");
    MaterialElement(mesh, 0, {0, 0, 0});
    // All three polygons use M0, and only the texture tells them apart: polygons 0 and 2 take A,
    // polygon 1 takes B. Matching by material index alone would merge them and lose B.
    TextureElement(mesh, 0, kDiffuse, {a, b}, {0, 1, 0});
    ASSERT_TRUE(ToConnections());
    KrzNode* node = NodeOf(mesh);
    ASSERT_EQ(node->GetMaterialCount(), 2);
    const std::vector<int> entries = Entries(mesh->LayerAt(0)->GetMaterialElement());
    EXPECT_EQ(Diffuse(node->GetMaterial(entries[0])), a);
    EXPECT_EQ(Diffuse(node->GetMaterial(entries[1])), b);
    // Polygon 2 has to find the combination made for polygon 0 again instead of adding a third.
    EXPECT_EQ(entries[0], entries[2]);
}

TEST_F(ConverterTest, ManyCombinationsKeepEveryPolygonsMaterialAndTexture)
{
    // More materials and textures than index tuples can be looked up by position.
    constexpr int kMaterialCount = 101, kTextureCount = 201, kPolygons = 400;
    KrzMesh* mesh = AddMesh("n", kPolygons);
    std::vector<KrzTexture*> textures;
    for (int t = 0; t < kTextureCount; ++t) textures.push_back(Texture(('T' + std::to_string(t)).c_str()));
    for (int m = 0; m < kMaterialCount; ++m) NodeOf(mesh)->AddMaterial(Material(('M' + std::to_string(m)).c_str()));
    std::vector<int> materialEntries, textureEntries;
    for (int p = 0; p < kPolygons; ++p) {
        // The strides make every pair distinct: 101 and 201 share no factor, so pairs repeat only
        // after 20301 polygons. Polygon 15 takes material 4 and texture 195; polygons 0 and 101
        // both take material 0, but textures 0 and 107.
        materialEntries.push_back((p * 7) % kMaterialCount);
        textureEntries.push_back((p * 13) % kTextureCount);
    }
    MaterialElement(mesh, 0, materialEntries);
    TextureElement(mesh, 0, kDiffuse, textures, textureEntries);
    ASSERT_TRUE(ToConnections());
    const std::vector<int> entries = Entries(mesh->LayerAt(0)->GetMaterialElement());
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(kPolygons));
    for (int p = 0; p < kPolygons; ++p) {
        const KrzSurfaceMaterial* material = NodeOf(mesh)->GetMaterial(entries[p]);
        ASSERT_NE(material, nullptr) << p;
        // Clones keep the name of their original, so the name tells which material a polygon had
        // before.
        EXPECT_STREQ(material->GetName(), ('M' + std::to_string(materialEntries[p])).c_str()) << p;
        EXPECT_EQ(Diffuse(material), textures[textureEntries[p]]) << p;
    }
}

TEST_F(ConverterTest, EmptyUVNamesAreNumberedAndHandedToTheTextures)
{
    KrzMesh* mesh = TwoByTwo();
    mesh->AppendLayer();
    KrzLayerElementUV* first = KrzLayerElementUV::Create(mesh, "");
    KrzLayerElementUV* second = KrzLayerElementUV::Create(mesh, "");
    mesh->LayerAt(0)->SetUVElement(first, kDiffuse);
    // A channel other than the diffuse one, in the second layer, shows that numbering runs on
    // across layers and that the UV set is moved.
    mesh->LayerAt(1)->SetUVElement(second, 16);
    ASSERT_TRUE(ToConnections());
    EXPECT_STREQ(first->GetName(), "UVSet0");
    EXPECT_STREQ(second->GetName(), "UVSet1");
    // Both textures lie in layer 0 on the diffuse channel and so take the name of the UV set
    // there. Once the texture element is gone, that name is what still links a texture to its UV
    // set.
    EXPECT_STREQ(a->UVSet.GetString(), "UVSet0");
    EXPECT_STREQ(b->UVSet.GetString(), "UVSet0");
    // The channel-16 UV set moved to channel 14 of its layer.
    EXPECT_EQ(mesh->LayerAt(1)->GetUVElement(16), nullptr);
    EXPECT_EQ(mesh->LayerAt(1)->GetUVElement(kDiffuse), second);
}

TEST_F(ConverterTest, StacksBecomeOneLayerPerTextureWithTheirBlendModes)
{
    KrzMesh* mesh = AddMesh("n", 2);
    KrzSurfacePhong* material = Material("M");
    NodeOf(mesh)->AddMaterial(material);
    MaterialElement(mesh, 0, {0, 0});
    KrzLayerElementUV* uv = KrzLayerElementUV::Create(mesh, "map");
    mesh->LayerAt(0)->SetUVElement(uv, kDiffuse);
    KrzLayeredTexture* stack = KrzLayeredTexture::Create(static_cast<KrzObject*>(scene), "stack");
    a = Texture("A");
    b = Texture("B");
    // The UV set is matched by name, so this has to equal the name given to `uv`.
    a->UVSet.SetString(KrzString("map"));
    b->UVSet.SetString(KrzString("map"));
    stack->GetRootProperty().ConnectSourceObject(a);
    stack->GetRootProperty().ConnectSourceObject(b);
    // 31 is above the modes that a layer element takes over and ends up as 5 on the lower layer;
    // 12 passes through unchanged.
    stack->SetTextureBlendMode(0, 31);  // MaxBlend
    stack->SetTextureBlendMode(1, 12);
    material->FindProperty("DiffuseColor").ConnectSourceObject(stack);

    ASSERT_TRUE(ToLayers());
    // Only one layer existed before; the second texture of the stack needs another.
    ASSERT_GE(mesh->LayerCount(), 2);
    const KrzLayerElementTexture* lower = mesh->LayerAt(0)->GetTextureElement(kDiffuse);
    const KrzLayerElementTexture* upper = mesh->LayerAt(1)->GetTextureElement(kDiffuse);
    ASSERT_NE(lower, nullptr);
    ASSERT_NE(upper, nullptr);
    EXPECT_EQ(lower->GetBlendMode(), 5);
    EXPECT_EQ(upper->GetBlendMode(), 12);
    ASSERT_EQ(lower->GetDirectArray()->Count(), 1);
    // The first texture of the stack goes to the lower layer, the same order in which the way back
    // builds its stacks.
    EXPECT_EQ(lower->GetDirectArray()->GetAt(0), a);
    EXPECT_EQ(upper->GetDirectArray()->GetAt(0), b);
    EXPECT_EQ(lower->GetMappingMode(), KrzMappingMode::ByPolygon);
    EXPECT_EQ(Entries(lower), (std::vector<int>{0, 0}));
    // The UV set went to the first layer; the second got a copy of it.
    EXPECT_EQ(mesh->LayerAt(0)->GetUVElement(kDiffuse), uv);
    ASSERT_NE(mesh->LayerAt(1)->GetUVElement(kDiffuse), nullptr);
    EXPECT_STREQ(mesh->LayerAt(1)->GetUVElement(kDiffuse)->GetName(), "map");
    // The material no longer carries its textures.
    EXPECT_EQ(Diffuse(material), nullptr);
}

TEST_F(ConverterTest, ShortMemoryLeavesEveryUVSetInTheMesh)
{
    // Each allocation of the conversion to layers fails in turn: the UV sets it takes out of
    // their layers while it builds come back, used or not.
    int failed = 0;
    // Pass number `failing` lets that many allocations through and fails the next. The loop ends
    // at the first pass that finishes without reaching its failure, so the number of allocations
    // need not be known here.
    for (int failing = 0;; ++failing) {
        SCOPED_TRACE(failing);
        // Each pass builds its own scene, because a conversion that broke off halfway cannot serve
        // as the start of the next.
        scene = KrzScene::Create(manager, "scene");
        KrzMesh* mesh = AddMesh("n", 2, 2);
        KrzSurfacePhong* material = Material("M");
        NodeOf(mesh)->AddMaterial(material);
        MaterialElement(mesh, 0, {0, 0});
        KrzLayerElementUV* map = KrzLayerElementUV::Create(mesh, "map");
        KrzLayerElementUV* other = KrzLayerElementUV::Create(mesh, "other");
        mesh->LayerAt(0)->SetUVElement(map, kDiffuse);
        // No texture names "other", so it covers the UV set that the conversion takes out and has
        // no use for.
        mesh->LayerAt(1)->SetUVElement(other, kDiffuse);
        a = Texture("A");
        a->UVSet.SetString(KrzString("map"));
        material->FindProperty("DiffuseColor").ConnectSourceObject(a);
        bool converted = false;
        bool injected = false;
        {
            // Leak checking is off because what the conversion builds stays in the scene after
            // this block ends.
            krztest::KrzTestAllocGuard guard(krztest::KrzTestAllocGuard::LeakCheck::Off);
            krztest::KrzTestAllocHooks::FailNth(failing);
            converted = ToLayers();
            // Failing stops before anything else runs, so the checks and the destruction below get
            // their memory. The guard's counts have to be read while it is still in scope.
            krztest::KrzTestAllocHooks::StopFailing();
            injected = guard.Counts().injectedFailures > 0;
        }
        failed += converted ? 0 : 1;
        for (KrzLayerElementUV* uv : {map, other}) {
            bool held = false;
            for (int l = 0; l < mesh->LayerCount() && !held; ++l) {
                // Any layer and channel will do: the rule is that the mesh still holds the UV set,
                // not that it sits where it was.
                for (int c = kDiffuse; c <= 30 && !held; ++c) held = mesh->LayerAt(l)->GetUVElement(c) == uv;
            }
            EXPECT_TRUE(held) << uv->GetName();
        }
        scene->Destroy(true);
        // The scene is gone, so the pointer is cleared until the next pass sets it.
        scene = nullptr;
        // A failed check ends the loop too, instead of repeating the same message for each further
        // allocation.
        if (!injected || HasFailure()) break;
    }
    // Without at least one failed conversion, the loop would have passed without testing the
    // recovery at all.
    EXPECT_GT(failed, 0);
}

TEST_F(ConverterTest, MaterialsThatShareLayersKeepTheirOwnEntries)
{
    KrzMesh* mesh = AddMesh("n", 4);
    KrzSurfacePhong* stacked = Material("A");
    KrzSurfacePhong* plain = Material("B");
    NodeOf(mesh)->AddMaterial(stacked);
    NodeOf(mesh)->AddMaterial(plain);
    // Material A, which carries a stack of two textures, covers polygons 0 and 2; B, with a single
    // texture, covers 1 and 3.
    MaterialElement(mesh, 0, {0, 1, 0, 1});
    KrzLayeredTexture* stack = KrzLayeredTexture::Create(static_cast<KrzObject*>(scene), "stack");
    KrzFileTexture* t1 = Texture("T1");
    KrzFileTexture* t2 = Texture("T2");
    KrzFileTexture* t3 = Texture("T3");
    stack->GetRootProperty().ConnectSourceObject(t1);
    stack->GetRootProperty().ConnectSourceObject(t2);
    stack->SetTextureBlendMode(1, 12);
    stacked->FindProperty("DiffuseColor").ConnectSourceObject(stack);
    plain->FindProperty("DiffuseColor").ConnectSourceObject(t3);

    ASSERT_TRUE(ToLayers());
    // Two and not three layers: the single texture T3 shares the lower layer with T1, the bottom
    // of the stack.
    ASSERT_EQ(mesh->LayerCount(), 2);
    const KrzLayerElementTexture* lower = mesh->LayerAt(0)->GetTextureElement(kDiffuse);
    const KrzLayerElementTexture* upper = mesh->LayerAt(1)->GetTextureElement(kDiffuse);
    ASSERT_NE(lower, nullptr);
    ASSERT_NE(upper, nullptr);
    EXPECT_EQ(lower->GetBlendMode(), 5);
    EXPECT_EQ(upper->GetBlendMode(), 12);
    EXPECT_EQ(lower->GetDirectArray()->GetAt(0), t1);
    // T3 comes second in the shared direct array, so the polygons of B must use entry 1; with
    // entry 0 they would show T1.
    EXPECT_EQ(lower->GetDirectArray()->GetAt(1), t3);
    EXPECT_EQ(upper->GetDirectArray()->GetAt(0), t2);
    EXPECT_EQ(Entries(lower), (std::vector<int>{0, 1, 0, 1}));
    // B has nothing at this height, so its polygons get -1 and not an entry that would lay T2 over
    // them.
    EXPECT_EQ(Entries(upper), (std::vector<int>{0, -1, 0, -1}));
}

TEST_F(ConverterTest, ConnectionsToLayersAndBackKeepEveryPolygonsTextures)
{
    KrzMesh* mesh = AddMesh("n", 6);
    KrzSurfacePhong* materials[3] = {Material("M0"), Material("M1"), Material("M2")};
    KrzFileTexture* textures[3] = {Texture("T0"), Texture("T1"), Texture("T2")};
    // Two materials share the diffuse channel and one uses Bump, so the way back has to bring
    // together textures from different channels.
    const char* channels[3] = {"DiffuseColor", "DiffuseColor", "Bump"};
    for (int i = 0; i < 3; ++i) {
        NodeOf(mesh)->AddMaterial(materials[i]);
        materials[i]->FindProperty(channels[i]).ConnectSourceObject(textures[i]);
    }
    // Neither sorted nor grouped, so materials that came back in another order without matching
    // entries would be noticed.
    const std::vector<int> assignment{2, 0, 1, 1, 0, 2};
    MaterialElement(mesh, 0, assignment);

    ASSERT_TRUE(ToLayers());
    EXPECT_TRUE(HasTextureElements(mesh));
    ASSERT_TRUE(ToConnections());
    EXPECT_FALSE(HasTextureElements(mesh));
    KrzNode* node = NodeOf(mesh);
    const std::vector<int> entries = Entries(mesh->LayerAt(0)->GetMaterialElement());
    ASSERT_EQ(entries.size(), assignment.size());
    for (std::size_t p = 0; p < assignment.size(); ++p) {
        // The clones may be numbered differently from the originals, so each polygon is followed
        // through its new entry and then compared by name and texture. Polygon 0 was given
        // material 2, so it must lead to an "M2" with T2 on Bump.
        KrzSurfaceMaterial* material = node->GetMaterial(entries[p]);
        ASSERT_NE(material, nullptr) << p;
        const int original = assignment[p];
        EXPECT_STREQ(material->GetName(), (KrzString("M") + KrzString(original)).Text()) << p;
        EXPECT_EQ(material->FindProperty(channels[original]).GetSourceObject(
                      KrzObjectFilter::ObjectClass(KrzTexture::ClassId), 0),
                  textures[original])
            << p;
    }
}

} // namespace
