// Deformers and sub-deformers: kinds and flags, skins and their blend lists, clusters with their
// links, matrices and user data, blend shapes and channels with their full weights, copies and
// clones (with the clone map), and arrays sized from files.
#include "KrzSceneTestSupport.h"
#include "KrzTestAllocHooks.h"

#include "geometry/KrzMesh.h"
#include "objects/KrzConnectNotification.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/attributes/KrzVertexCacheDeformer.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzCloneMap.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <cmath>
#include <limits>
#include <vector>

namespace krztest {

// A shape that refuses to be connected or disconnected while told to.
class DeformersRefusingShape : public krzsdk::KrzShape {
    // Goes together with KRZ_IMPLEMENT_OBJECT_CLASS after the class. The test that uses the class
    // also registers it with its manager before creating an instance.
    KRZ_OBJECT_CLASS(DeformersRefusingShape, krzsdk::KrzShape)

public:

    // Returning false to a request refuses the connection or disconnection. Everything else goes
    // on to KrzShape, so the shape behaves normally apart from the refused requests.
    bool ConnectionNotify(krzsdk::KrzConnectNotification* notification) noexcept override
    {
        if (notification->kind == krzsdk::KrzConnectNotification::ConnectRequest && refuseConnect) return false;
        if (notification->kind == krzsdk::KrzConnectNotification::DisconnectRequest && refuseDisconnect) return false;
        return krzsdk::KrzShape::ConnectionNotify(notification);
    }
    // Both flags start false, so the shape can be attached like any other until a test raises one.
    // They are separate so that a connection can be allowed and its removal refused afterwards.
    bool refuseConnect = false;
    bool refuseDisconnect = false;
};
KRZ_IMPLEMENT_OBJECT_CLASS(DeformersRefusingShape)

namespace {

using namespace krzsdk;

// The two helpers are counterparts: one builds a channel from a list of full weights, the other
// reads the weights back as a list. Comparing whole lists catches wrong counts and wrong order as
// well as wrong values.
class DeformersTest : public SceneTest {
protected:
    // A channel with one target per full weight, in order.
    KrzBlendShapeChannel* ChannelWith(const std::vector<double>& weights)
    {
        KrzBlendShapeChannel* channel = KrzBlendShapeChannel::Create(manager, "channel");
        for (double weight : weights) {
            // The full weight is also stored as the x of the shape's single point. A copied or
            // cloned shape can thus be matched with its source by position. The point count is set
            // first so that index 0 exists.
            KrzShape* shape = KrzShape::Create(manager, "target");
            shape->SetControlPointCount(1);
            shape->SetControlPoint(0, KrzVector4(weight, 0.0, 0.0, 1.0));
            // EXPECT is used because the fatal ASSERT macros return without a value and cannot
            // stand in a function that returns a pointer.
            EXPECT_TRUE(channel->AttachTarget(shape, weight));
        }
        return channel;
    }
    static std::vector<double> Weights(const KrzBlendShapeChannel& channel)
    {
        std::vector<double> out;
        // Loops over the number of weights, not of targets, so surplus or leftover weights show up
        // in the list.
        for (int i = 0; i < channel.TargetFullWeightCount(); ++i) out.push_back(channel.TargetFullWeightAt(i));
        return out;
    }
};

TEST_F(DeformersTest, KindsTypeWordsAndTheMultiLayerFlag)
{
    // One list serves all rows. GetTypeFlags has to replace its contents, otherwise the second row
    // with a word would already count 2.
    KrzTextList words;
    // The expected types are written as plain numbers, so a renumbered constant is noticed. The
    // plain deformer has type 0 and no type word, while the three concrete kinds share one word.
    const struct {
        KrzDeformer* deformer;
        std::int32_t type;
        const char* word;
    } deformers[] = {
        {KrzDeformer::Create(manager, "d"), 0, nullptr},
        {KrzSkin::Create(manager, "s"), 1, "Deformer"},
        {KrzBlendShape::Create(manager, "b"), 2, "Deformer"},
        {KrzVertexCacheDeformer::Create(manager, "v"), 3, "Deformer"},
    };
    for (const auto& row : deformers) {
        ASSERT_NE(row.deformer, nullptr);
        EXPECT_EQ(row.deformer->GetDeformerType(), row.type);
        EXPECT_FALSE(row.deformer->GetMultiLayer());
        row.deformer->GetTypeFlags(words);
        EXPECT_EQ(words.GetCount(), row.word ? 1 : 0);
        if (row.word) {
            EXPECT_STREQ(words.GetTextAt(0), row.word);
        }
    }
    // The same pattern holds for sub-deformers: type 0 without a word for the plain one, then the
    // cluster and the channel with a common word.
    const struct {
        KrzSubDeformer* part;
        std::int32_t type;
        const char* word;
    } parts[] = {
        {KrzSubDeformer::Create(manager, "p"), 0, nullptr},
        {KrzCluster::Create(manager, "c"), 1, "SubDeformer"},
        {KrzBlendShapeChannel::Create(manager, "ch"), 2, "SubDeformer"},
    };
    for (const auto& row : parts) {
        ASSERT_NE(row.part, nullptr);
        EXPECT_EQ(row.part->GetSubDeformerType(), row.type);
        EXPECT_FALSE(row.part->GetMultiLayer());
        // The flag starts false in each kind and is raised here to show that it is stored.
        row.part->SetMultiLayer(true);
        EXPECT_TRUE(row.part->GetMultiLayer());
        row.part->GetTypeFlags(words);
        EXPECT_EQ(words.GetCount(), row.word ? 1 : 0);
    }

    // Creating in a null container must return null and leave no half-made object behind, hence
    // the object count taken before and after. The cast gives the null the type of a container.
    const int before = manager->GetObjectCount();
    EXPECT_EQ(KrzSkin::Create(static_cast<KrzObject*>(nullptr), "none"), nullptr);
    EXPECT_EQ(KrzCluster::Create(static_cast<KrzObject*>(nullptr), "none"), nullptr);
    EXPECT_EQ(manager->GetObjectCount(), before);
}

TEST_F(DeformersTest, GeometryLinksAndCountsByType)
{
    KrzMesh* mesh = KrzMesh::Create(manager, "mesh");
    KrzMesh* other = KrzMesh::Create(manager, "other");
    KrzSkin* skin = KrzSkin::Create(manager, "skin");
    KrzBlendShape* blendShape = KrzBlendShape::Create(manager, "blend");
    EXPECT_EQ(skin->GetGeometry(), nullptr);
    EXPECT_TRUE(skin->SetGeometry(mesh));
    EXPECT_TRUE(skin->SetGeometry(mesh));  // already there: nothing changes
    // Setting the same geometry twice must not connect the skin a second time.
    EXPECT_EQ(mesh->GetSrcObjectCount(KrzSkin::ClassId), 1);
    EXPECT_TRUE(blendShape->SetGeometry(mesh));
    EXPECT_EQ(mesh->DeformerCount(KrzDeformer::TypeSkin), 1);
    // TypeAny counts the skin and the blend shape together, while a specific type counts only its
    // own kind.
    EXPECT_EQ(mesh->DeformerCount(KrzDeformer::TypeAny), 2);
    EXPECT_EQ(mesh->DeformerCount(KrzDeformer::TypeVertexCache), 0);

    EXPECT_TRUE(skin->SetGeometry(other));  // moves
    EXPECT_EQ(skin->GetGeometry(), other);
    // The skin now sits on the other mesh and no longer counts here. Once the blend shape is
    // unlinked with null, the first mesh has no deformer left.
    EXPECT_EQ(mesh->DeformerCount(KrzDeformer::TypeSkin), 0);
    EXPECT_TRUE(blendShape->SetGeometry(nullptr));
    EXPECT_EQ(blendShape->GetGeometry(), nullptr);
    EXPECT_EQ(mesh->DeformerCount(KrzDeformer::TypeAny), 0);

    KrzBlendShapeChannel* channel = KrzBlendShapeChannel::Create(manager, "channel");
    EXPECT_TRUE(channel->SetBlendShapeDeformer(blendShape));
    EXPECT_EQ(channel->GetBlendShapeDeformer(), blendShape);
    EXPECT_EQ(blendShape->ChannelCount(), 1);
    // Setting null from the channel's side must also shorten the blend shape's list, as both read
    // the same connection.
    EXPECT_TRUE(channel->SetBlendShapeDeformer(nullptr));
    EXPECT_EQ(blendShape->ChannelCount(), 0);
}

TEST_F(DeformersTest, SkinDefaultsBlendListAndArraysFromFiles)
{
    KrzSkin* skin = KrzSkin::Create(manager, "skin");
    EXPECT_EQ(skin->GetDeformAccuracy(), 50.0);
    EXPECT_EQ(skin->GetSkinningType(), KrzSkin::SkinDefault);
    EXPECT_EQ(skin->GetBlendedControlPointCount(), 0);
    // With no entries the weight pointer is null, so callers have to look at the count before
    // reading through it.
    EXPECT_EQ(skin->GetBlendWeights(), nullptr);
    EXPECT_TRUE(skin->SetSkinningType(7));  // kept as given
    EXPECT_EQ(skin->GetSkinningType(), 7);

    // NaN compares false with every number, so a clamp needs care to catch it. The expected result
    // for it is a stored 0.0.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Weights are clamped to 0 to 1: 1.7 becomes 1.0 and -0.2 becomes 0.0. A negative index stores
    // nothing, and index 5 may appear twice. Five of the six rows are stored.
    const struct {
        std::int32_t index;
        double weight;
        bool stored;
        double expected;
    } cases[] = {
        {5, 1.7, true, 1.0}, {5, -0.2, true, 0.0}, {-1, 0.5, false, 0.0},
        {2, 0.25, true, 0.25}, {3, nan, true, 0.0}, {4, 1.0, true, 1.0},
    };
    for (const auto& row : cases) {
        // The count before the call is the slot a new entry gets, so it serves as the index for
        // both arrays afterwards. A refused row must leave it unchanged.
        const int count = skin->GetBlendedControlPointCount();
        EXPECT_EQ(skin->AddBlendedControlPoint(row.index, row.weight), row.stored);
        ASSERT_EQ(skin->GetBlendedControlPointCount(), count + (row.stored ? 1 : 0));
        if (!row.stored) continue;
        EXPECT_EQ(skin->GetBlendedControlPointIndices()[count], row.index);
        EXPECT_EQ(skin->GetBlendWeights()[count], row.expected);
    }

    // Sized by a reader, then filled through the pointers; a negative count changes nothing.
    EXPECT_FALSE(skin->SetBlendedControlPointCount(-3));
    EXPECT_EQ(skin->GetBlendedControlPointCount(), 5);
    // Growing from 5 to 7 keeps the old entries, so index 5 is still first, and the added weights
    // read 0.0.
    ASSERT_TRUE(skin->SetBlendedControlPointCount(7));
    EXPECT_EQ(skin->GetBlendWeights()[6], 0.0);
    EXPECT_EQ(skin->GetBlendedControlPointIndices()[0], 5);
    // Trimming memory may not change how many entries there are.
    skin->CompactMemory();
    EXPECT_EQ(skin->GetBlendedControlPointCount(), 7);
    // Resizing to zero brings back the null pointer of a new skin.
    ASSERT_TRUE(skin->SetBlendedControlPointCount(0));
    EXPECT_EQ(skin->GetBlendedControlPointIndices(), nullptr);
    EXPECT_TRUE(skin->SetBlendCount(2));  // the earlier name
    EXPECT_EQ(skin->BlendIndexCount(), 2);
}

TEST_F(DeformersTest, ClusterDefaultsAndResetAndStoredValues)
{
    KrzCluster* cluster = KrzCluster::Create(manager, "cluster");
    // The same checks run on a new cluster and on one that was reset, so Reset has to restore the
    // state of a new object. The user data text is not among them and is checked separately at the
    // end.
    const auto expectEmpty = [](const KrzCluster& c) {
        EXPECT_EQ(c.GetLinkMode(), KrzCluster::LinkAdditive);
        EXPECT_TRUE(c.GetTransformMatrix().IsIdentity());
        EXPECT_TRUE(c.GetTransformLinkMatrix().IsIdentity());
        EXPECT_TRUE(c.GetTransformAssociateModelMatrix().IsIdentity());
        EXPECT_TRUE(c.GetTransformParentMatrix().IsIdentity());
        // An unset parent matrix also reads as identity, so only this query can tell an unset
        // matrix from one set to identity.
        EXPECT_FALSE(c.IsTransformParentSet());
        EXPECT_EQ(c.GetControlPointIndicesCount(), 0);
        EXPECT_EQ(c.GetLink(), nullptr);
        EXPECT_EQ(c.GetAssociateModel(), nullptr);
        EXPECT_TRUE(c.GetLinkName().IsEmpty());
        EXPECT_TRUE(c.GetUserDataID().IsEmpty());
    };
    expectEmpty(*cluster);
    EXPECT_TRUE(cluster->SrcModelReference.IsValid());
    EXPECT_STREQ(cluster->SrcModelReference.GetName().Text(), "SrcModelReference");

    // Indices and weights are kept as given: no clamping, no duplicate check, indices beyond
    // any geometry are data.
    EXPECT_TRUE(cluster->AddControlPointIndex(3, 2.5));
    EXPECT_TRUE(cluster->AddControlPointIndex(3, 2.5));
    EXPECT_TRUE(cluster->AddControlPointIndex(1 << 30, -4.0));
    // A negative index is the one case that is refused; the repeated index and the very large one
    // above are both kept.
    EXPECT_FALSE(cluster->AddControlPointIndex(-1, 1.0));
    ASSERT_EQ(cluster->GetControlPointIndicesCount(), 3);
    EXPECT_EQ(cluster->GetControlPointWeights()[1], 2.5);
    EXPECT_EQ(cluster->GetControlPointIndices()[2], 1 << 30);
    EXPECT_FALSE(cluster->SetControlPointCount(-1));
    EXPECT_EQ(cluster->GetControlPointIndicesCount(), 3);

    cluster->SetUserData("ABC", "payload");
    // The user data is returned only if the given ID matches, ignoring case. "abd" and null match
    // nothing and give an empty text.
    EXPECT_STREQ(cluster->GetUserDataForId("abc").Text(), "payload");
    EXPECT_STREQ(cluster->GetUserDataForId("ABC").Text(), "payload");
    EXPECT_STREQ(cluster->GetUserDataForId("abd").Text(), "");
    EXPECT_STREQ(cluster->GetUserDataForId(nullptr).Text(), "");

    // A sheared matrix comes back recomposed from its translation, rotation and scaling.
    KrzMatrix sheared(KrzVector4(1.0, 2.0, 3.0, 0.0), KrzVector4(10.0, 20.0, 30.0, 0.0), KrzVector4(2.0, 3.0, 4.0, 0.0));
    // Adding half of row 0 to row 1 tilts the two axes towards each other. Translation, rotation
    // and scaling cannot express this shear together.
    sheared.SetRow(1, sheared.GetRow(1) + sheared.GetRow(0) * 0.5);
    cluster->SetTransformMatrix(sheared);
    const KrzMatrix back = cluster->GetTransformMatrix();
    KrzMatrix expected;
    expected.SetTranslationRotationScaling(sheared.GetTranslation(), sheared.GetRotation(), sheared.GetScaling());
    // Compare returns 0 when the matrices agree within the tolerance. The second comparison
    // differs even at the much looser 1e-3, so the shear is really gone and the difference is not
    // just rounding.
    EXPECT_EQ(back.Compare(expected, 1e-12), 0);
    EXPECT_NE(back.Compare(sheared, 1e-3), 0);
    KrzMatrix out;
    // This overload fills the caller's matrix and returns a reference to that same object, hence
    // the comparison of addresses.
    EXPECT_EQ(&cluster->GetTransformMatrix(out), &out);
    EXPECT_EQ(out.Compare(expected, 1e-12), 0);

    // Links, parent matrix and link mode are set on top of the pairs, user data and transform from
    // above. Reset therefore has something to clear in each of the fields checked after it.
    KrzScene* scene = KrzScene::Create(manager, "scene");
    cluster->SetLink(KrzNode::Create(scene, "bone"));
    cluster->SetAssociateModel(KrzNode::Create(scene, "model"));
    cluster->SetTransformParentMatrix(sheared);
    cluster->SetLinkMode(KrzCluster::LinkTotalOne);
    cluster->Reset();
    expectEmpty(*cluster);
    EXPECT_TRUE(cluster->GetUserData().IsEmpty());
}

TEST_F(DeformersTest, ClusterLinkAndAssociateModel)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* bone = KrzNode::Create(scene, "bone");
    KrzNode* other = KrzNode::Create(scene, "other");
    KrzCluster* cluster = KrzCluster::Create(manager, "cluster");
    // Null is refused even when the cluster has no link yet.
    EXPECT_FALSE(cluster->SetLink(nullptr));
    EXPECT_EQ(cluster->GetLink(), nullptr);
    EXPECT_TRUE(cluster->SetLink(bone));
    // The link name was never set here, so it has to come from the linked node.
    EXPECT_STREQ(cluster->GetLinkName().Text(), "bone");
    // A second link replaces the first, so the name and the link agree.
    EXPECT_TRUE(cluster->SetLink(other));
    EXPECT_EQ(cluster->GetLink(), other);
    EXPECT_EQ(cluster->GetSrcObjectCount(KrzNode::ClassId), 1);
    EXPECT_STREQ(cluster->GetLinkName().Text(), "other");
    EXPECT_FALSE(cluster->SetLink(nullptr));
    EXPECT_EQ(cluster->GetLink(), other);
    // Linking the same node again succeeds but must not add a second connection.
    EXPECT_TRUE(cluster->SetLink(other));
    EXPECT_EQ(cluster->GetSrcObjectCount(KrzNode::ClassId), 1);

    // The associate model lives on its property, apart from the link.
    EXPECT_TRUE(cluster->SetAssociateModel(bone));
    // The bone is only the associate model now, and the link still has to be the other node.
    EXPECT_EQ(cluster->GetAssociateModel(), bone);
    EXPECT_EQ(cluster->SrcModelReference.GetSourceObjectCountAny(), 1);
    EXPECT_STREQ(cluster->GetAssociateModelName().Text(), "bone");
    EXPECT_EQ(cluster->GetLink(), other);
    // Another object on the property reads as no associate model.
    ASSERT_TRUE(cluster->SrcModelReference.DisconnectAllSourceObjects());
    ASSERT_TRUE(cluster->SrcModelReference.ConnectSourceObject(KrzSkin::Create(manager, "skin")));
    EXPECT_EQ(cluster->GetAssociateModel(), nullptr);
    // Unlike SetLink, null is accepted here and clears the property, even of an object the getter
    // would not return.
    EXPECT_TRUE(cluster->SetAssociateModel(nullptr));
    EXPECT_EQ(cluster->SrcModelReference.GetSourceObjectCountAny(), 0);
    EXPECT_STREQ(cluster->GetAssociateModelName().Text(), "");
}

TEST_F(DeformersTest, ClusterCopyReplacesEverythingIncludingTheLink)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* bone = KrzNode::Create(scene, "bone");
    KrzNode* model = KrzNode::Create(scene, "model");
    KrzNode* old = KrzNode::Create(scene, "old");
    KrzCluster* source = KrzCluster::Create(manager, "source");
    source->SetLink(bone);
    source->SetAssociateModel(model);
    source->SetLinkMode(KrzCluster::LinkTotalOne);
    source->SetUserData("id", "data");
    source->AddControlPointIndex(4, 0.5);
    source->SetTransformLinkMatrix(KrzMatrix(KrzVector4(1, 2, 3, 0), KrzVector4(0, 45, 0, 0), KrzVector4(1, 1, 1, 0)));
    // The value set is the identity, which equals the default. What the copy has to carry over is
    // the fact that it was set.
    source->SetTransformParentMatrix(KrzMatrix());

    KrzCluster* target = KrzCluster::Create(manager, "target");
    // The target starts with a link and two pairs of its own, so anything Copy adds to instead of
    // replacing would show: two linked nodes instead of one, or three pairs instead of one.
    target->SetLink(old);
    target->AddControlPointIndex(1, 1.0);
    target->AddControlPointIndex(2, 1.0);
    target->Copy(*source);
    // The clusters share the bone: the copy links to the same node and does not create another.
    EXPECT_EQ(target->GetLink(), bone);
    EXPECT_EQ(target->GetSrcObjectCount(KrzNode::ClassId), 1);
    EXPECT_EQ(target->GetAssociateModel(), model);
    EXPECT_EQ(target->GetLinkMode(), KrzCluster::LinkTotalOne);
    EXPECT_STREQ(target->GetUserDataForId("ID").Text(), "data");
    ASSERT_EQ(target->GetControlPointIndicesCount(), 1);
    EXPECT_EQ(target->GetControlPointIndices()[0], 4);
    EXPECT_TRUE(target->GetTransformLinkMatrix() == source->GetTransformLinkMatrix());
    EXPECT_TRUE(target->IsTransformParentSet());
    target->Copy(*target);  // onto itself: nothing
    EXPECT_EQ(target->GetControlPointIndicesCount(), 1);

    // A link known by name only (an older file's) survives the copy.
    KrzCluster* named = KrzCluster::Create(manager, "named");
    named->SetLinkName("Model::Lost");
    named->SetAssociateModelName("Model::Root");
    // The target still links to the bone from the copy above. Copying a source without a link must
    // remove it, while the two stored names come across.
    target->Copy(*named);
    EXPECT_EQ(target->GetLink(), nullptr);
    EXPECT_STREQ(target->GetLinkName().Text(), "Model::Lost");
    EXPECT_STREQ(target->GetAssociateModelName().Text(), "Model::Root");
}

TEST_F(DeformersTest, SkinCopyAndCloneKeepClustersAndBlendList)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzSkin* source = KrzSkin::Create(manager, "source");
    source->SetDeformAccuracy(80.0);
    source->SetSkinningType(KrzSkin::SkinBlend);
    ASSERT_TRUE(source->AddBlendedControlPoint(0, 0.25));
    ASSERT_TRUE(source->AddBlendedControlPoint(2, 0.75));
    // Each cluster gets its own bone and its own index i. All bones have the same name, so the
    // copies are told apart by index and by link pointer.
    for (int i = 0; i < 3; ++i) {
        KrzCluster* cluster = KrzCluster::Create(source, "cluster");
        cluster->SetLink(KrzNode::Create(scene, "bone"));
        cluster->AddControlPointIndex(i, 1.0);
    }
    KrzSkin* target = KrzSkin::Create(manager, "target");
    // The target has two clusters of its own, to show that Copy appends to a skin's clusters.
    KrzCluster* kept = KrzCluster::Create(target, "kept");
    KrzCluster::Create(target, "kept2");

    target->Copy(*source);
    // Two of its own plus three copied make 5. The copies follow in order, so index 4 corresponds
    // to index 2 of the source.
    EXPECT_EQ(target->GetClusterCount(), 5);  // its own two stay
    EXPECT_EQ(target->GetCluster(0), kept);
    EXPECT_EQ(target->GetCluster(4)->GetControlPointIndices()[0], 2);
    // The copied cluster is a new object, but it links to the same bone as its source.
    EXPECT_EQ(target->GetCluster(4)->GetLink(), source->GetCluster(2)->GetLink());
    EXPECT_NE(target->GetCluster(4), source->GetCluster(2));
    EXPECT_EQ(target->GetDeformAccuracy(), 80.0);
    ASSERT_EQ(target->GetBlendedControlPointCount(), 2);
    EXPECT_EQ(target->GetBlendWeights()[1], 0.75);
    EXPECT_EQ(source->GetClusterCount(), 3);

    // A cloned "Blend" skin deforms as the original: the blend list comes along.
    KrzCopySet set;
    // The set records which clone belongs to which original, and the scene becomes the container
    // of the clone.
    KrzObject* clone = source->Clone(0, scene, &set);
    ASSERT_NE(clone, nullptr);
    ASSERT_TRUE(clone->IsA(KrzSkin::ClassId));
    auto* skin = static_cast<KrzSkin*>(clone);
    // The cloning flag may only be set while Clone runs, so it has to be cleared by the time the
    // caller sees the object.
    EXPECT_FALSE(skin->TestFlags(KrzObject::FlagCloning));
    EXPECT_STREQ(skin->GetName(), "source");
    EXPECT_EQ(skin->GetSkinningType(), KrzSkin::SkinBlend);
    ASSERT_EQ(skin->GetBlendedControlPointCount(), 2);
    EXPECT_EQ(skin->GetBlendedControlPointIndices()[1], 2);
    EXPECT_EQ(skin->GetBlendWeights()[0], 0.25);
    ASSERT_EQ(skin->GetClusterCount(), 3);  // cloned once each, not also copied
    for (int i = 0; i < 3; ++i) {
        // Looks up the clone recorded for each source cluster. It must be the very cluster at the
        // same index in the new skin, which also shows that the order was kept.
        const KrzCopyEntry* entry = KrzCopySetFind(set, source->GetCluster(i));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->clone, skin->GetCluster(i));
        // The bones are not cloned along with the skin; both clusters link to the same node.
        EXPECT_EQ(skin->GetCluster(i)->GetLink(), source->GetCluster(i)->GetLink());
    }
    // A clone made into a scene has to be connected to the scene's root property as well.
    EXPECT_TRUE(scene->GetRootProperty().IsConnectedSourceObject(skin));
}

TEST_F(DeformersTest, ChannelTargetsKeepTheirFullWeights)
{
    KrzBlendShapeChannel* channel = KrzBlendShapeChannel::Create(manager, "channel");
    EXPECT_EQ(channel->GetDeformPercent(), 0.0);
    EXPECT_EQ(channel->TargetCount(), 0);
    EXPECT_EQ(channel->TargetFullWeightCount(), 0);
    KrzShape* a = KrzShape::Create(manager, "a");
    KrzShape* b = KrzShape::Create(manager, "b");
    KrzShape* stranger = KrzShape::Create(manager, "stranger");
    EXPECT_TRUE(channel->AttachTarget(a, 50.0));
    EXPECT_TRUE(channel->AttachTarget(b, 100.0));
    EXPECT_EQ(Weights(*channel), (std::vector<double>{50.0, 100.0}));
    EXPECT_EQ(channel->GetTargetIndex(b), 1);
    EXPECT_EQ(channel->GetTargetIndex(stranger), -1);

    // A shape already attached gets no second weight.
    EXPECT_FALSE(channel->AttachTarget(a, 30.0));
    EXPECT_EQ(Weights(*channel), (std::vector<double>{50.0, 100.0}));

    // Neither a shape that is not a target nor null may cost the channel a weight, so the list is
    // compared again afterwards.
    EXPECT_EQ(channel->DetachTarget(stranger), nullptr);
    EXPECT_EQ(channel->DetachTarget(nullptr), nullptr);
    EXPECT_EQ(Weights(*channel), (std::vector<double>{50.0, 100.0}));
    // Index 0 goes from both lists: the 50 disappears, and b keeps its 100 while moving to index
    // 0.
    EXPECT_EQ(channel->DetachTarget(a), a);
    ASSERT_EQ(channel->TargetCount(), 1);
    EXPECT_EQ(channel->TargetAt(0), b);
    EXPECT_EQ(Weights(*channel), (std::vector<double>{100.0}));

    KrzBlendShapeChannel* five = ChannelWith({1, 2, 3, 4, 5});
    five->SetDeformPercent(40.0);
    // Reset detaches the five targets and empties their weights. The shape attached next must get
    // index 0, with no old weight in front of its 25.
    five->Reset();
    EXPECT_EQ(five->TargetCount(), 0);
    EXPECT_EQ(five->TargetFullWeightCount(), 0);
    EXPECT_EQ(five->GetDeformPercent(), 0.0);
    EXPECT_TRUE(five->AttachTarget(a, 25.0));
    EXPECT_EQ(Weights(*five), (std::vector<double>{25.0}));
}

TEST_F(DeformersTest, FullWeightsSizedByAFileStayReadable)
{
    KrzBlendShapeChannel* channel = ChannelWith({10.0, 20.0});
    EXPECT_FALSE(channel->SetFullWeightCount(-1));
    EXPECT_EQ(channel->TargetFullWeightCount(), 2);
    // Fewer weights than targets: the missing ones read 0.0.
    ASSERT_TRUE(channel->SetFullWeightCount(1));
    EXPECT_EQ(channel->TargetFullWeightAt(0), 10.0);
    EXPECT_EQ(channel->TargetFullWeightAt(1), 0.0);
    EXPECT_EQ(channel->TargetFullWeightAt(-1), 0.0);
    // More weights than targets are kept and detaching still drops the right one.
    ASSERT_TRUE(channel->SetTargetFullWeightCount(4));
    // The list now reads 10, 20, 0, 40 for only two targets. Detaching target 0 removes entry 0,
    // leaving 20, 0, 40, so the surplus entries just move down by one.
    channel->TargetFullWeights()[1] = 20.0;
    channel->TargetFullWeights()[3] = 40.0;
    KrzShape* first = channel->TargetAt(0);
    EXPECT_EQ(channel->DetachTarget(first), first);
    EXPECT_EQ(Weights(*channel), (std::vector<double>{20.0, 0.0, 40.0}));
    ASSERT_TRUE(channel->SetFullWeightCount(0));
    EXPECT_EQ(channel->TargetFullWeights(), nullptr);
}

TEST_F(DeformersTest, ChannelCopyAndCloneGiveNewTargetsWithTheSameWeights)
{
    KrzBlendShapeChannel* source = ChannelWith({30.0, 60.0, 100.0});
    source->SetDeformPercent(45.0);
    KrzBlendShapeChannel* target = ChannelWith({5.0, 7.0});
    // Kept so that the copy can be shown to have detached the target's former shapes, which must
    // no longer be found in it.
    KrzShape* formerTarget = target->TargetAt(0);

    target->Copy(*source);
    ASSERT_EQ(target->TargetCount(), 3);
    EXPECT_EQ(Weights(*target), (std::vector<double>{30.0, 60.0, 100.0}));
    EXPECT_EQ(target->GetDeformPercent(), 45.0);
    EXPECT_EQ(target->GetTargetIndex(formerTarget), -1);
    for (int i = 0; i < 3; ++i) {
        // The copied targets are new shapes. Their x still equals the source's, so shape i belongs
        // with weight i, and each one names the copy as its channel.
        EXPECT_NE(target->TargetAt(i), source->TargetAt(i));
        EXPECT_EQ(target->TargetAt(i)->GetControlPoint(0).x, source->TargetAt(i)->GetControlPoint(0).x);
        EXPECT_EQ(target->TargetAt(i)->BlendShapeChannel(), target);
    }
    // The source keeps exactly its own targets and weights.
    EXPECT_EQ(source->TargetCount(), 3);
    EXPECT_EQ(Weights(*source), (std::vector<double>{30.0, 60.0, 100.0}));

    KrzCopySet set;
    KrzObject* object = source->Clone(0, nullptr, &set);
    ASSERT_NE(object, nullptr);
    ASSERT_TRUE(object->IsA(KrzBlendShapeChannel::ClassId));
    auto* clone = static_cast<KrzBlendShapeChannel*>(object);
    ASSERT_EQ(clone->TargetCount(), 3);
    EXPECT_EQ(Weights(*clone), (std::vector<double>{30.0, 60.0, 100.0}));
    EXPECT_EQ(clone->GetDeformPercent(), 45.0);
    for (int i = 0; i < 3; ++i) {
        // The set must lead from each source target to the clone's target at the same index, so
        // targets are cloned once and in order.
        const KrzCopyEntry* entry = KrzCopySetFind(set, source->TargetAt(i));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->clone, clone->TargetAt(i));
    }
    EXPECT_EQ(source->TargetCount(), 3);
}

TEST_F(DeformersTest, BlendShapeChannelsDetachCopyAndClone)
{
    KrzBlendShape* blendShape = KrzBlendShape::Create(manager, "blend");
    std::vector<KrzBlendShapeChannel*> channels;
    for (int i = 0; i < 4; ++i) {
        // The channels get the weights 10, 20, 30 and 40, which identify them after the order
        // changes.
        channels.push_back(ChannelWith({10.0 * (i + 1)}));
        ASSERT_TRUE(blendShape->AttachChannel(channels.back()));
    }
    EXPECT_EQ(blendShape->DetachChannel(channels[1]), channels[1]);
    EXPECT_EQ(blendShape->DetachChannel(channels[1]), nullptr);
    // A channel attached again goes to the end. The order by weight is now 10, 30, 40, 20, so the
    // copy below must have 20 at index 3.
    ASSERT_TRUE(blendShape->AttachChannel(channels[1]));

    KrzBlendShape* copy = KrzBlendShape::Create(manager, "copy");
    // The channel attached here has to disappear. Copying a blend shape replaces the target's
    // channels, unlike a skin's clusters, which are added to.
    copy->AttachChannel(ChannelWith({1.0}));
    copy->Copy(*blendShape);
    ASSERT_EQ(copy->ChannelCount(), 4);  // its former channel is detached
    EXPECT_EQ(Weights(*copy->ChannelAt(3)), (std::vector<double>{20.0}));
    EXPECT_NE(copy->ChannelAt(0), channels[0]);

    KrzCopySet set;
    KrzObject* object = blendShape->Clone(0, nullptr, &set);
    ASSERT_NE(object, nullptr);
    auto* clone = static_cast<KrzBlendShape*>(object);
    ASSERT_EQ(clone->ChannelCount(), 4);
    for (int i = 0; i < 4; ++i) {
        const KrzCopyEntry* entry = KrzCopySetFind(set, blendShape->ChannelAt(i));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->clone, clone->ChannelAt(i));
        // The weights are compared by position, which covers the changed order as well as the
        // values.
        EXPECT_EQ(Weights(*clone->ChannelAt(i)), Weights(*blendShape->ChannelAt(i)));
    }

    blendShape->DetachAllChannels();
    EXPECT_EQ(blendShape->ChannelCount(), 0);
    // Detaching all at once must also clear the link seen from the channel's side.
    EXPECT_EQ(channels[2]->GetBlendShapeDeformer(), nullptr);
    EXPECT_EQ(channels[2]->TargetCount(), 1);  // detached, not destroyed
}

TEST_F(DeformersTest, RefusedConnectionsLeaveWeightIWithTargetI)
{
    // The class has to be registered before the first Create, and the returned ID is stored in the
    // class because later calls read it from there.
    DeformersRefusingShape::ClassId = manager->RegisterRuntimeClass(
        "DeformersRefusingShape", KrzShape::ClassId, &DeformersRefusingShape::Allocate, "Geometry", "Refusing");
    KrzBlendShapeChannel* channel = ChannelWith({10.0, 20.0});
    DeformersRefusingShape* shape = DeformersRefusingShape::Create(manager, "refusing");
    ASSERT_NE(shape, nullptr);
    shape->refuseConnect = true;
    // The connection is refused, so the 99 may not remain in the weight list. It would otherwise
    // have no target and push later weights out of step.
    EXPECT_FALSE(channel->AttachTarget(shape, 99.0));
    EXPECT_EQ(channel->TargetCount(), 2);
    EXPECT_EQ(Weights(*channel), (std::vector<double>{10.0, 20.0}));

    shape->refuseConnect = false;
    ASSERT_TRUE(channel->AttachTarget(shape, 30.0));
    // The reverse case: the shape stays connected, so its weight of 30 has to stay too, and
    // DetachTarget reports the refusal with null.
    shape->refuseDisconnect = true;
    EXPECT_EQ(channel->DetachTarget(shape), nullptr);
    EXPECT_EQ(channel->TargetAt(2), shape);
    EXPECT_EQ(Weights(*channel), (std::vector<double>{10.0, 20.0, 30.0}));
    shape->refuseDisconnect = false;
    // After the refusals an ordinary detach must still hit the right entry: 10 goes, and the
    // refusing shape moves to index 1 with its 30.
    KrzShape* first = channel->TargetAt(0);
    EXPECT_EQ(channel->DetachTarget(first), first);
    EXPECT_EQ(Weights(*channel), (std::vector<double>{20.0, 30.0}));
    EXPECT_EQ(channel->TargetAt(1), shape);
    // The instance is destroyed before its class is unregistered, so no object is left whose class
    // is gone.
    shape->Destroy();
    manager->UnregisterClass(DeformersRefusingShape::ClassId);
    EXPECT_EQ(DeformersRefusingShape::Create(static_cast<KrzObject*>(nullptr), "none"), nullptr);
}

TEST(KrzDeformersAllocation, FailedResizesAndAppendsKeepTheArraysInStep)
{
    // This test has no fixture and owns its manager. The objects are created before the failing
    // runs begin, so only the resizes and appends inside the body meet failing allocations.
    KrzManager* manager = KrzManager::Create();
    ASSERT_NE(manager, nullptr);
    KrzSkin* skin = KrzSkin::Create(manager, "skin");
    KrzCluster* cluster = KrzCluster::Create(manager, "cluster");
    KrzBlendShapeChannel* channel = KrzBlendShapeChannel::Create(manager, "channel");
    const auto result = KrzFailEachAllocation([&](int) {
        // Each run starts from empty arrays, whatever an earlier run managed to store.
        skin->SetBlendedControlPointCount(0);
        cluster->SetControlPointCount(0);
        // Growing in single steps leads through several sizes, so a failure can hit one array of a
        // pair after the other has already grown. The results are ignored because any call may
        // fail.
        for (int i = 0; i < 20; ++i) {
            skin->AddBlendedControlPoint(i, 0.5);
            cluster->AddControlPointIndex(i, 0.5);
            channel->SetFullWeightCount(i);
        }
        skin->SetBlendedControlPointCount(40);
        cluster->SetControlPointCount(40);
        // An upper limit is enough here, as the resize to 40 may have failed and left the number
        // reached by the appends.
        EXPECT_LE(skin->GetBlendedControlPointCount(), 40);
        // The pair of arrays must exist together or not at all: a positive count without weights
        // would let a caller read through null.
        EXPECT_EQ(cluster->GetControlPointIndicesCount() > 0, cluster->GetControlPointWeights() != nullptr);
        // Empties the arrays again before the body ends, so storage grown in one run is not
        // carried into the next.
        skin->SetBlendedControlPointCount(0);
        cluster->SetControlPointCount(0);
        channel->SetFullWeightCount(0);
    });
    EXPECT_TRUE(result.completed);
    EXPECT_TRUE(result.balanced);
    // Destroyed only after the runs are over, since the body uses the manager's objects each time.
    manager->Destroy();
}

} // namespace
} // namespace krztest
