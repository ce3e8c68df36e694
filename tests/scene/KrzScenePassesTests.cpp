// The scene-wide passes: texture and material layer elements against the nodes' connections,
// asset-material replacement, skeleton-root inheritance and instanced visibility.
#include "KrzSceneTestSupport.h"

#include "geometry/KrzLayer.h"
#include "geometry/KrzLayerElement.h"
#include "geometry/KrzMesh.h"
#include "objects/KrzDataType.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"

#include <vector>

using namespace krzsdk;

namespace {

// Gives each test a scene with one mesh and one layer. The passes compare the elements on that
// layer with the textures and materials connected to the nodes that hold the mesh.
class ScenePassesTest : public krztest::SceneTest {
protected:
    void SetUp() override
    {
        krztest::SceneTest::SetUp();
        scene = KrzScene::Create(manager, "scene");
        mesh = KrzMesh::Create(scene, "mesh");
        layer = mesh->LayerAt(mesh->AppendLayer());
    }
    // Attaches the one shared mesh, so two calls make two nodes that are instances of the same
    // geometry.
    KrzNode* Holder(const char* name)
    {
        KrzNode* node = KrzNode::Create(scene, name);
        scene->GetRootNode()->AddChild(node);
        node->SetNodeAttribute(mesh);
        return node;
    }
    // Creates a texture element on the shared layer and fills both arrays as given. The entries
    // are not matched to the mode or to each other, which lets a test set up incomplete or
    // out-of-range content.
    KrzLayerElementTexture* Textures(KrzReferenceMode mode, std::vector<KrzTexture*> direct, std::vector<int> indices)
    {
        auto* element = static_cast<KrzLayerElementTexture*>(layer->CreateElement(KrzTextureChannelFirst));
        element->SetReferenceMode(mode);
        for (KrzTexture* texture : direct) element->GetDirectArray()->Add(texture);
        for (int index : indices) element->GetIndexArray()->Add(index);
        return element;
    }
    // Leaves the direct array to the element and the passes; a test gives only the indices.
    KrzLayerElementMaterial* Materials(KrzReferenceMode mode, std::vector<int> indices)
    {
        auto* element = static_cast<KrzLayerElementMaterial*>(layer->CreateElement(KrzLayerElementKind::Material));
        element->SetReferenceMode(mode);
        for (int index : indices) element->GetIndexArray()->Add(index);
        return element;
    }
    static std::vector<int> Indices(const KrzLayerElement* element)
    {
        std::vector<int> out;
        for (int i = 0; i < element->GetIndexArray()->Count(); ++i) out.push_back(element->GetIndexArray()->GetAt(i));
        return out;
    }
    KrzTexture* Texture(const char* name) { return KrzFileTexture::Create(scene, name); }
    // With an asset name the material gets the reference property that ReplaceAssetMaterials acts
    // on; without one it stays a plain material.
    KrzSurfaceMaterial* Material(const char* name, const char* asset = nullptr)
    {
        KrzSurfaceMaterial* material = KrzSurfacePhong::Create(scene, name);
        if (asset != nullptr)
            KrzProperty::Create(material, KrzGetBuiltInDataType(KrzBuiltInDataType::KString), "YmraAssetReferenceID")
                .SetString(asset);
        return material;
    }

    KrzScene* scene = nullptr;
    KrzMesh* mesh = nullptr;
    KrzLayer* layer = nullptr;
};

using Ints = std::vector<int>;

} // namespace

// No node holds the mesh here, so there is nothing the elements could be matched with.
TEST_F(ScenePassesTest, GeometriesWithoutNodesLoseTheirTextureAndMaterialElements)
{
    Textures(KrzReferenceMode::Direct, {Texture("t")}, {});
    Materials(KrzReferenceMode::IndexToDirect, {0});
    scene->ConnectTextureElementsToNodes();
    EXPECT_EQ(layer->GetTextureElement(KrzTextureChannelFirst), nullptr);
    // The texture pass leaves the material element alone; it goes only with the material pass
    // below. The layer itself remains after both.
    EXPECT_NE(layer->GetMaterialElement(), nullptr);
    scene->ReplaceAssetMaterials();
    EXPECT_EQ(layer->GetMaterialElement(), nullptr);
    EXPECT_EQ(mesh->GetLayerCount(), 1);
}

TEST_F(ScenePassesTest, TextureElementsAndTheNodesTexturesFollowEachOther)
{
    KrzNode* first = Holder("first");
    KrzNode* second = Holder("second");
    KrzTexture* t0 = Texture("t0");
    KrzTexture* t1 = Texture("t1");
    KrzTexture* t2 = Texture("t2");
    KrzLayerElementTexture* element = Textures(KrzReferenceMode::Direct, {t0, t1, t2}, {});
    scene->ConnectTextureElementsToNodes();
    EXPECT_EQ(element->GetReferenceMode(), KrzReferenceMode::IndexToDirect);
    // A direct element has one texture per entry, so its index array becomes the plain sequence 0,
    // 1, 2.
    EXPECT_EQ(Indices(element), (Ints{0, 1, 2}));
    for (KrzNode* node : {first, second}) {
        // The element sits on the shared mesh, so each node that holds it must receive all three
        // textures.
        EXPECT_EQ(node->GetSrcObjectCount(KrzTexture::ClassId), 3) << node->GetName();
        for (KrzTexture* texture : {t0, t1, t2}) EXPECT_TRUE(node->GetRootProperty().IsConnectedSourceObject(texture));
    }
    // Entries past the direct array, or below -1, name nothing.
    element->GetIndexArray()->Add(3);
    element->GetIndexArray()->Add(-7);
    scene->ConnectTextureElementsToNodes();
    // The three valid entries keep their values, while 3 and -7 both become -1, the index that
    // names no texture.
    EXPECT_EQ(Indices(element), (Ints{0, 1, 2, -1, -1}));

    // Back from the first node's textures: index entries are positions in its texture list.
    element->SetReferenceMode(KrzReferenceMode::Index);
    element->GetDirectArray()->Empty();
    element->GetIndexArray()->Empty();
    // The nodes list their textures as t0, t1, t2. Entries 1 and 0 therefore mean t1 and t0, while
    // 9 and -3 lie outside the list.
    for (int index : {1, 0, 9, -3}) element->GetIndexArray()->Add(index);
    scene->BuildTextureElementsFromNodes();
    EXPECT_EQ(element->GetReferenceMode(), KrzReferenceMode::IndexToDirect);
    // The direct array is built in the order of first use: t1 gets slot 0 and t0 slot 1, so the
    // entries 1, 0 turn into 0, 1. No entry names t2, so it is left out.
    EXPECT_EQ(Indices(element), (Ints{0, 1, -1, -1}));
    ASSERT_EQ(element->GetDirectArray()->Count(), 2);
    EXPECT_EQ(element->GetDirectArray()->GetAt(0), t1);
    EXPECT_EQ(element->GetDirectArray()->GetAt(1), t0);
}

TEST_F(ScenePassesTest, MaterialIndicesBeyondTheNodesMaterialsReuseThePreviousOne)
{
    KrzNode* node = Holder("node");
    KrzSurfaceMaterial* only = Material("only");
    node->AddMaterial(only);
    struct Case {
        KrzReferenceMode mode;
        // Selects the pass: true runs ConvertIndexMaterialElements, false
        // BuildMaterialElementsFromNodes.
        bool indexOnly;
        Ints before;
        Ints after;
        KrzReferenceMode modeAfter;
    };
    // The node has one material, so 0 is the only valid index. In the first row 5 repeats the 0
    // before it. In the second, 3 repeats the -1 before it, so the reused value may itself name no
    // material. In the third, -9 becomes -1.
    const Case cases[] = {
        {KrzReferenceMode::Index, false, {0, 5}, {0, 0}, KrzReferenceMode::IndexToDirect},
        {KrzReferenceMode::Index, true, {-1, 3, 0}, {-1, -1, 0}, KrzReferenceMode::IndexToDirect},
        {KrzReferenceMode::IndexToDirect, false, {-9, 0}, {-1, 0}, KrzReferenceMode::IndexToDirect},
        // Only the index mode is converted by the second form.
        {KrzReferenceMode::IndexToDirect, true, {7}, {7}, KrzReferenceMode::IndexToDirect},
    };
    for (const Case& c : cases) {
        KrzLayerElementMaterial* element = Materials(c.mode, c.before);
        if (c.indexOnly) scene->ConvertIndexMaterialElements();
        else scene->BuildMaterialElementsFromNodes();
        EXPECT_EQ(Indices(element), c.after);
        EXPECT_EQ(element->GetReferenceMode(), c.modeAfter);
        // Holds in each row, also in the last, where the pass leaves the index 7 as it is.
        ASSERT_EQ(element->GetDirectArray()->Count(), 1);
        EXPECT_EQ(element->GetDirectArray()->GetAt(0), only);
        // The element is taken off the layer before it is destroyed, so the layer keeps no pointer
        // to it and the next row starts without an element.
        layer->SetMaterialElement(nullptr);
        element->Destroy();
    }
}

TEST_F(ScenePassesTest, AssetMaterialsGiveWayToOnePlainObjectEach)
{
    KrzNode* first = Holder("first");
    KrzNode* second = Holder("second");
    KrzSurfaceMaterial* asset = Material("asset", "lib/brick");
    KrzSurfaceMaterial* plain = Material("plain");
    // On both nodes the plain material is number 0 and the asset material number 1, matching the
    // indices 0 and 1 of the element below.
    for (KrzNode* node : {first, second}) {
        node->AddMaterial(plain);
        node->AddMaterial(asset);
    }
    KrzLayerElementMaterial* element = Materials(KrzReferenceMode::IndexToDirect, {0, 1});
    const int before = scene->GetMaterialCount();
    scene->ReplaceAssetMaterials();

    // The asset material hangs on two nodes but is one object, so the count drops by one.
    EXPECT_EQ(scene->GetMaterialCount(), before - 1);
    EXPECT_EQ(scene->FindMaterial("asset"), nullptr);
    EXPECT_EQ(scene->FindMaterial("plain"), plain);
    KrzObject* standIn = nullptr;
    for (KrzNode* node : {first, second}) {
        EXPECT_EQ(node->GetMaterialCount(), 1);
        EXPECT_EQ(node->GetMaterial(0), plain);
        const int count = node->GetSrcObjectCount(KrzObject::ClassId);
        KrzObject* found = nullptr;
        for (int i = 0; i < count; ++i) {
            KrzObject* source = node->GetSrcObject(KrzObject::ClassId, i);
            // Asking for KrzObject sources also returns derived classes such as the plain
            // material. Comparing the exact class singles out the object that replaced the asset
            // material.
            if (source->GetClassInfo() == KrzObject::ClassId) found = source;
        }
        // Stops the test before the checks after the loop read through a null pointer.
        ASSERT_NE(found, nullptr);
        if (standIn == nullptr) standIn = found;
        EXPECT_EQ(found, standIn);  // one object for both nodes
    }
    EXPECT_STREQ(standIn->GetName(), "asset");
    const KrzProperty reference = standIn->FindProperty("YmraAssetReferenceID");
    EXPECT_STREQ(reference.GetString().Text(), "lib/brick");
    EXPECT_TRUE(reference.GetFlag(0x1));
    EXPECT_TRUE(scene->GetRootProperty().IsConnectedSourceObject(standIn));
    // The element stays bound to the first node and names no destroyed material.
    ASSERT_NE(layer->GetMaterialElement(), nullptr);
    for (int i = 0; i < element->GetDirectArray()->Count(); ++i) {
        KrzSurfaceMaterial* material = element->GetDirectArray()->GetAt(i);
        // Pointers are only compared, not followed, so an entry left pointing at the destroyed
        // material fails the check instead of being read.
        EXPECT_TRUE(material == nullptr || material == plain);
    }
}

// The pass changes inherit type 2 to 1 where a node has a skeleton attribute, carries the mark and
// has a parent that is not a skeleton. Each node below except root and deep lacks one of these
// conditions.
TEST_F(ScenePassesTest, MarkedSkeletonRootsUnderPlainParentsStopInheritingScale)
{
    KrzNode* parent = KrzNode::Create(scene, "parent");
    scene->GetRootNode()->AddChild(parent);
    auto skeletonNode = [&](const char* name, KrzNode* above, bool marked) {
        KrzNode* node = KrzNode::Create(scene, name);
        node->SetNodeAttribute(KrzSkeleton::Create(scene, name));
        node->SetInheritType(2);
        // This flag is the mark that the pass looks for; a node with 0 keeps its inherit type.
        node->SetLegacyFileFlag(marked ? 1 : 0);
        above->AddChild(node);
        return node;
    };
    KrzNode* root = skeletonNode("root", parent, true);
    KrzNode* limb = skeletonNode("limb", root, true);          // its parent is a skeleton
    KrzNode* unmarked = skeletonNode("unmarked", parent, false);
    KrzNode* deep = skeletonNode("deep", KrzNode::Create(scene, "plain"), true);
    // Hangs the plain node, with deep already below it, under limb. Until then neither is
    // reachable from the scene's root node, where the pass starts.
    limb->AddChild(deep->GetParent());
    scene->FixSkeletonRootInheritType(scene->GetRootNode());
    // The parent of root is a node without an attribute, so root counts as the top of a skeleton.
    EXPECT_EQ(root->GetInheritType(), 1);
    EXPECT_EQ(limb->GetInheritType(), 2);
    EXPECT_EQ(unmarked->GetInheritType(), 2);
    EXPECT_EQ(deep->GetInheritType(), 1);  // found below a skeleton chain
}

// Nodes that share one attribute get a common Show value: true and false give false for both. The
// third node has an attribute to itself and keeps its true.
TEST_F(ScenePassesTest, InstancesShareTheAndOfTheirShowValues)
{
    KrzNode* shown = Holder("shown");
    KrzNode* hidden = Holder("hidden");
    KrzNode* alone = KrzNode::Create(scene, "alone");
    alone->SetNodeAttribute(KrzSkeleton::Create(scene, "own"));
    shown->Show.SetBool(true);
    hidden->Show.SetBool(false);
    alone->Show.SetBool(true);
    scene->SyncInstancedShow();
    EXPECT_FALSE(shown->Show.GetBool());
    EXPECT_FALSE(hidden->Show.GetBool());
    EXPECT_TRUE(alone->Show.GetBool());
}

// Only the link between node and curve is cut: the node still exists and can be asked for its
// attribute. A node that holds a mesh is left as it is.
TEST_F(ScenePassesTest, NurbsCurvesAreDetachedFromTheirNodes)
{
    KrzNode* curveNode = KrzNode::Create(scene, "curve");
    curveNode->SetNodeAttribute(KrzNurbsCurve::Create(scene, "nurbs"));
    KrzNode* meshNode = Holder("mesh");
    scene->DetachNurbsCurves();
    EXPECT_EQ(curveNode->GetNodeAttribute(), nullptr);
    EXPECT_EQ(meshNode->GetNodeAttribute(), mesh);
}
