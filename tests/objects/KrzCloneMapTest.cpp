// Object-graph copy: dependents collected and re-targeted to their clones, the source and
// destination policies, properties paired by name path, bound deformers left out, animation
// layers brought along into another document, characters that drive a copied object, repeated
// runs and failed allocations.
#include "KrzTestAllocHooks.h"

#include "scene/scene/KrzCloneMap.h"
#include "objects/KrzDataType.h"
#include "objects/KrzManager.h"
#include "objects/KrzObject.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/deformation/KrzConstraints.h"
#include "scene/deformation/KrzDeformers.h"
#include "geometry/KrzLayer.h"
#include "geometry/KrzLayerContainer.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzShading.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace krzsdk;

namespace {

// Gives each test a manager of its own. The tests leave the objects they make undestroyed and rely
// on TearDown destroying the manager, so an object pointer must not be used after the test body
// ends.
class CloneMapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager = KrzManager::Create();
        ASSERT_NE(manager, nullptr);
    }
    void TearDown() override { manager->Destroy(); }

    // Links at the root property, which stands for the object as a whole. The destination gains
    // the source, so Connect(parent, child) makes the child a source of the parent.
    static bool Connect(KrzObject* destination, KrzObject* source)
    {
        return destination->GetRootProperty().ConnectSourceObject(source);
    }
    // Collects the objects linked to the root property of the given object. An end counts when its
    // property id is 0 and it has an owner, so a link coming from a named property of another
    // object is skipped. The result is a set: order is lost and a double link shows up once, which
    // is why some tests check link counts as well.
    static std::set<KrzObject*> Sources(const KrzObject* object)
    {
        std::set<KrzObject*> sources;
        const KrzProperty root = object->GetRootProperty();
        // Read end by end, unfiltered, so that what is checked does not depend on cached views.
        for (int index = 0; index < root.GetSourceCount(); ++index) {
            const KrzPropertyRef end = root.GetSource(index).GetHandle();
            if (end.GetId() == 0 && end.GetOwner()) sources.insert(end.GetOwner());
        }
        return sources;
    }
    // Answers null in two cases: the object has no entry in the set, or its entry has no clone
    // yet. Tests that need to tell these apart call KrzCopySetFind directly.
    static KrzObject* CloneOf(const KrzCopySet& set, const KrzObject* object)
    {
        const KrzCopyEntry* entry = KrzCopySetFind(set, object);
        return entry ? entry->clone : nullptr;
    }

    KrzManager* manager = nullptr;
};

TEST_F(CloneMapTest, AnObjectWithoutConnectionsIsCopiedAlone)
{
    KrzNode* node = KrzNode::Create(manager, "Lonely");
    ASSERT_NE(node, nullptr);
    // Taken just before the copy, so that the later check for one more object proves that nothing
    // besides the clone was created and kept.
    const int before = manager->GetObjectCount();
    KrzObject* clone = KrzCloneObject(node, nullptr);
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone, node);
    EXPECT_TRUE(clone->IsA(KrzNode::ClassId));
    EXPECT_STREQ(clone->GetName(), "Lonely");
    EXPECT_EQ(manager->GetObjectCount(), before + 1);
    // A null source is a valid call that yields null, not a failure the caller has to guard
    // against.
    EXPECT_EQ(KrzCloneObject(nullptr, nullptr), nullptr);
}

TEST_F(CloneMapTest, DependentsAreClonedAndConnectedToEachOthersClones)
{
    KrzNode* parent = KrzNode::Create(manager, "Parent");
    KrzNode* child = KrzNode::Create(manager, "Child");
    KrzNull* attribute = KrzNull::Create(manager, "Attribute");
    ASSERT_TRUE(parent && child && attribute);
    ASSERT_TRUE(Connect(parent, child));
    ASSERT_TRUE(Connect(child, attribute));

    KrzCopySet set;
    KrzCloneMap engine;
    // The set starts empty and only the parent is handed in. CloneObject has to find the child as
    // a source of the parent and the attribute as a source of the child, then leave all three
    // entries in the set for the caller to look up.
    KrzObject* parentClone = engine.CloneObject(parent, &set, nullptr);
    ASSERT_NE(parentClone, nullptr);
    ASSERT_EQ(set.GetCount(), 3);
    KrzObject* childClone = CloneOf(set, child);
    KrzObject* attributeClone = CloneOf(set, attribute);
    ASSERT_TRUE(childClone && attributeClone);
    EXPECT_EQ(CloneOf(set, parent), parentClone);

    // Exact sets are compared, so a clone that also kept a link to an original would fail here,
    // not just one that lacks its clone link.
    EXPECT_EQ(Sources(parentClone), std::set<KrzObject*>{childClone});
    EXPECT_EQ(Sources(childClone), std::set<KrzObject*>{attributeClone});
    // The originals keep exactly their own links.
    EXPECT_EQ(Sources(parent), std::set<KrzObject*>{child});
    // Looks at the link from the other end: the original child still feeds one object, its
    // original parent. A second destination would mean that a clone had been wired to it.
    EXPECT_EQ(child->GetRootProperty().GetDestinationObjectCountAny(), 1);

    // A second run finds every entry cloned and wired: nothing is made or linked twice.
    const int objects = manager->GetObjectCount();
    EXPECT_TRUE(engine.CloneSet(set, nullptr));
    EXPECT_EQ(manager->GetObjectCount(), objects);
    EXPECT_EQ(Sources(parentClone), std::set<KrzObject*>{childClone});
}

TEST_F(CloneMapTest, SourcePoliciesChooseBetweenOriginalsAndClones)
{
    // A copied source is always replaced by its clone: the copy never stays wired to an original
    // that is copied too. The policy decides only about the source outside the set.
    struct Row {
        // Source policy of the entry for Object. Reading the rows: with 0x0 the clone gets neither
        // source, with 0x2 it gets the clone of Inside alone, and with 0x1 or 0x3 it gets Outside
        // itself plus the clone of Inside.
        std::int32_t policy;
        bool outside;        // the source outside the set stays a source of the clone
        bool insideClone;    // the copied source's clone becomes a source of the clone
    };
    const Row rows[] = {
        {0x0, false, false},
        {0x1, true, true},
        {0x2, false, true},
        {0x3, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.policy);
        // New objects are made for each row, because the links that an earlier row added to
        // Outside or Inside would otherwise disturb the counts of the next one.
        KrzNode* object = KrzNode::Create(manager, "Object");
        KrzNull* outside = KrzNull::Create(manager, "Outside");
        KrzNull* inside = KrzNull::Create(manager, "Inside");
        ASSERT_TRUE(Connect(object, outside));
        ASSERT_TRUE(Connect(object, inside));

        KrzCopySet set;
        // The entries are inserted by hand instead of going through CloneObject, so that Outside
        // stays out of the set and Object alone carries the policy under test. Inside has policy 0
        // throughout, which shows that the link between the two clones follows the policy of the
        // destination's entry.
        ASSERT_TRUE(KrzCopySetInsert(set, object, KrzCopyEntry(row.policy, 0, KrzCopyEntry::CopyIndependent)));
        ASSERT_TRUE(KrzCopySetInsert(set, inside, KrzCopyEntry(0, 0, KrzCopyEntry::CopyIndependent)));
        KrzCloneMap engine;
        ASSERT_TRUE(engine.CloneSet(set, nullptr));
        const std::set<KrzObject*> sources = Sources(CloneOf(set, object));
        EXPECT_EQ(sources.count(outside) == 1, row.outside);
        EXPECT_EQ(sources.count(inside), 0u);
        EXPECT_EQ(sources.count(CloneOf(set, inside)) == 1, row.insideClone);
        // The original Inside still has its one link to the original Object, whichever policy ran.
        EXPECT_EQ(inside->GetRootProperty().GetDestinationCount(), 1);
    }
}

TEST_F(CloneMapTest, PropertyLinksInsideTheSetJoinTheClonesProperties)
{
    const KrzDataType& number = KrzGetBuiltInDataType(KrzBuiltInDataType::Number);
    KrzNode* object = KrzNode::Create(manager, "Object");
    KrzNull* inside = KrzNull::Create(manager, "Inside");
    KrzNull* outside = KrzNull::Create(manager, "Outside");
    ASSERT_TRUE(object && inside && outside);
    // Three links meet at this one property: a property inside the set, a property outside it and
    // an object inside it. Both outer properties are named "Value", so a match on the name alone,
    // without the owner, would confuse them.
    KrzProperty target = KrzProperty::Create(object, number, "Target");
    KrzProperty insideValue = KrzProperty::Create(inside, number, "Value");
    KrzProperty outsideValue = KrzProperty::Create(outside, number, "Value");
    ASSERT_TRUE(target.ConnectSourceProperty(insideValue));
    ASSERT_TRUE(target.ConnectSourceProperty(outsideValue));
    ASSERT_TRUE(target.ConnectSourceObject(inside));

    KrzCopySet set;
    for (KrzObject* member : {static_cast<KrzObject*>(object), static_cast<KrzObject*>(inside)}) {
        // Both members get the same entry. Source policy 0x3 keeps the outside property as a
        // source of the copy and also brings in the clones of the inside ones.
        ASSERT_TRUE(KrzCopySetInsert(set, member, KrzCopyEntry(0x3, 0x1, KrzCopyEntry::CopyIndependent)));
    }
    KrzCloneMap engine;
    ASSERT_TRUE(engine.CloneSet(set, nullptr));
    const KrzProperty copiedTarget = CloneOf(set, object)->FindProperty("Target");
    const KrzProperty copiedValue = CloneOf(set, inside)->FindProperty("Value");
    ASSERT_TRUE(copiedTarget.IsValid() && copiedValue.IsValid());
    EXPECT_TRUE(copiedTarget.IsConnectedSourceProperty(copiedValue));
    EXPECT_TRUE(copiedTarget.IsConnectedSourceProperty(outsideValue));
    EXPECT_FALSE(copiedTarget.IsConnectedSourceProperty(insideValue));
    EXPECT_TRUE(copiedTarget.IsConnectedSourceObject(CloneOf(set, inside)));
    EXPECT_FALSE(copiedTarget.IsConnectedSourceObject(inside));
    // The three sources are the copied Value, the original outside Value and the clone of Inside.
    // That equals the number of links on the original Target, so nothing was dropped or doubled.
    EXPECT_EQ(copiedTarget.GetSourceCount(), 3);
    // The originals gain nothing.
    EXPECT_EQ(insideValue.GetDestinationCount(), 1);
    // Checked from the source side: the Value of Inside and its root each still feed one
    // destination, the original Target.
    EXPECT_EQ(inside->GetRootProperty().GetDestinationCount(), 1);
}

TEST_F(CloneMapTest, PropertiesTheCopyLeavesOutShiftNoConnectionOrFlag)
{
    // A reference-type property is not copied; the properties after it keep their own links and flags.
    constexpr std::uint32_t kFlag = 0x8;
    KrzNode* object = KrzNode::Create(manager, "Object");
    KrzNull* outside = KrzNull::Create(manager, "Outside");
    ASSERT_TRUE(object && outside);
    // Created before Target on purpose. The source has Link and then Target, but the clone has no
    // Link, so pairing the two lists by position would match the source's Link with the clone's
    // Target. Pairing by name keeps them apart.
    KrzProperty reference =
        KrzProperty::Create(object, KrzGetBuiltInDataType(KrzBuiltInDataType::Reference), "Link");
    KrzProperty target = KrzProperty::Create(object, KrzGetBuiltInDataType(KrzBuiltInDataType::Number), "Target");
    ASSERT_TRUE(reference.IsValid() && target.IsValid());
    // Set on Link alone. If the pairing slipped by one property, this flag would turn up on the
    // copied Target, which the last check rules out.
    ASSERT_TRUE(reference.ModifyFlag(kFlag, true));
    ASSERT_FALSE(target.GetFlag(kFlag));
    ASSERT_TRUE(target.ConnectSourceObject(outside));

    KrzCopySet set;
    // Source policy 0x1 keeps links to objects outside the set, so the copied Target must end up
    // connected to the original Outside.
    ASSERT_TRUE(KrzCopySetInsert(set, object, KrzCopyEntry(0x1, 0, KrzCopyEntry::CopyIndependent)));
    KrzCloneMap engine;
    ASSERT_TRUE(engine.CloneSet(set, nullptr));
    KrzObject* clone = CloneOf(set, object);
    EXPECT_FALSE(clone->FindProperty("Link").IsValid());
    const KrzProperty copiedTarget = clone->FindProperty("Target");
    ASSERT_TRUE(copiedTarget.IsValid());
    EXPECT_TRUE(copiedTarget.IsConnectedSourceObject(outside));
    EXPECT_FALSE(copiedTarget.GetFlag(kFlag));
}

TEST_F(CloneMapTest, ObjectsConnectedBothWaysStayConnectedThroughTheirClones)
{
    KrzNull* first = KrzNull::Create(manager, "First");
    KrzNull* second = KrzNull::Create(manager, "Second");
    // Each object is a source of the other, so no order of processing puts a source before its
    // destination in both cases. The result must not depend on which of the two entries is handled
    // first.
    ASSERT_TRUE(Connect(first, second));
    ASSERT_TRUE(Connect(second, first));

    KrzCopySet set;
    const KrzCopyEntry entry(KrzCopyEntry::SourceUseClones, 0, KrzCopyEntry::CopyIndependent);
    ASSERT_TRUE(KrzCopySetInsert(set, first, entry));
    ASSERT_TRUE(KrzCopySetInsert(set, second, entry));
    KrzCloneMap engine;
    ASSERT_TRUE(engine.CloneSet(set, nullptr));
    KrzObject* firstClone = CloneOf(set, first);
    KrzObject* secondClone = CloneOf(set, second);
    // The sets hold one element each: a clone is linked to its partner's clone and not to the
    // original as well.
    EXPECT_EQ(Sources(firstClone), std::set<KrzObject*>{secondClone});
    EXPECT_EQ(Sources(secondClone), std::set<KrzObject*>{firstClone});
}

TEST_F(CloneMapTest, DestinationsOutsideTheSetAreRepeatedOnlyByPolicy)
{
    // These are destination policies: they decide whether users of the original that are not
    // copied themselves also become users of the clone. With 0x0 User keeps its old link alone,
    // with 0x1 it gains the clone as a further source.
    for (const std::int32_t policy : {0x0, 0x1}) {
        SCOPED_TRACE(policy);
        KrzNull* object = KrzNull::Create(manager, "Object");
        KrzNode* outside = KrzNode::Create(manager, "User");
        KrzNode* inside = KrzNode::Create(manager, "CopiedUser");
        ASSERT_TRUE(Connect(outside, object));
        ASSERT_TRUE(Connect(inside, object));

        KrzCopySet set;
        // The set holds Object and CopiedUser but not User. Both entries use the same destination
        // policy, so the loop changes just that one value between its two passes.
        ASSERT_TRUE(KrzCopySetInsert(set, object, KrzCopyEntry(KrzCopyEntry::SourceUseClones, policy, 0)));
        ASSERT_TRUE(KrzCopySetInsert(set, inside, KrzCopyEntry(KrzCopyEntry::SourceUseClones, policy, 0)));
        KrzCloneMap engine;
        ASSERT_TRUE(engine.CloneSet(set, nullptr));
        KrzObject* clone = CloneOf(set, object);
        EXPECT_EQ(outside->GetRootProperty().IsConnectedSourceObject(clone), policy == 0x1);
        // The copied user is re-targeted through its own clone, never to the original.
        EXPECT_FALSE(inside->GetRootProperty().IsConnectedSourceObject(clone));
        EXPECT_TRUE(CloneOf(set, inside)->GetRootProperty().IsConnectedSourceObject(clone));
    }
}

// Outside destination properties are repeated once per name: a second user property of a name
// the copy already feeds is left out, a new name is connected.
TEST_F(CloneMapTest, OutsideDestinationPropertiesAreRepeatedOncePerName)
{
    const KrzDataType& number = KrzGetBuiltInDataType(KrzBuiltInDataType::Number);
    KrzNull* object = KrzNull::Create(manager, "Object");
    KrzNull* first = KrzNull::Create(manager, "First");
    KrzNull* second = KrzNull::Create(manager, "Second");
    KrzNull* third = KrzNull::Create(manager, "Third");
    ASSERT_TRUE(object && first && second && third);
    KrzProperty value = KrzProperty::Create(object, number, "Value");
    KrzProperty firstInput = KrzProperty::Create(first, number, "Input");
    KrzProperty secondInput = KrzProperty::Create(second, number, "Input");
    KrzProperty thirdOther = KrzProperty::Create(third, number, "Other");
    // The order of this list is the order in which the destinations of Value are recorded:
    // First.Input, Second.Input, Third.Other. It decides which of the two properties named Input
    // is repeated for the copy.
    for (KrzProperty* user : {&firstInput, &secondInput, &thirdOther}) ASSERT_TRUE(user->ConnectSourceProperty(value));

    KrzCopySet set;
    ASSERT_TRUE(KrzCopySetInsert(set, object, KrzCopyEntry(KrzCopyEntry::SourceUseClones, 0x1, 0)));
    KrzCloneMap engine;
    ASSERT_TRUE(engine.CloneSet(set, nullptr));
    const KrzProperty copied = CloneOf(set, object)->FindProperty("Value");
    ASSERT_TRUE(copied.IsValid());
    // Of the three users two remain: First.Input takes the name Input, Second.Input is left out
    // because that name is used already, and Third.Other is connected as a new name.
    EXPECT_EQ(copied.GetDestinationCount(), 2);
    EXPECT_TRUE(firstInput.IsConnectedSourceProperty(copied));
    EXPECT_FALSE(secondInput.IsConnectedSourceProperty(copied));
    EXPECT_TRUE(thirdOther.IsConnectedSourceProperty(copied));
}

TEST_F(CloneMapTest, DeformersBoundToAGeometryAreNeitherClonedNorConnected)
{
    KrzNode* node = KrzNode::Create(manager, "Node");
    KrzMesh* mesh = KrzMesh::Create(manager, "Mesh");
    KrzSkin* skin = KrzSkin::Create(manager, "Skin");
    KrzCluster* cluster = KrzCluster::Create(manager, "Cluster");
    ASSERT_TRUE(node && mesh && skin && cluster);
    // Builds the chain node, mesh, skin, cluster, each one a source of the one before. The cluster
    // has no direct link to the mesh and has to be recognised as bound through its skin.
    ASSERT_TRUE(Connect(node, mesh));
    ASSERT_TRUE(Connect(mesh, skin));
    ASSERT_TRUE(Connect(skin, cluster));

    KrzCloneMap engine;
    EXPECT_TRUE(engine.IsBoundDeformerPart(skin));
    EXPECT_TRUE(engine.IsBoundDeformerPart(cluster));
    EXPECT_FALSE(engine.IsBoundDeformerPart(mesh));
    // The same class without a mesh to feed. It shows that the answer depends on the connections
    // and not on the type of the object.
    KrzSkin* looseSkin = KrzSkin::Create(manager, "LooseSkin");
    EXPECT_FALSE(engine.IsBoundDeformerPart(looseSkin));

    KrzCopySet set;
    ASSERT_NE(engine.CloneObject(node, &set, nullptr), nullptr);
    // The walk from the node passes through the mesh but must stop at the skin, so neither
    // deformer gets an entry. Both are looked up in the set itself, because CloneOf would also
    // give null for an entry without a clone.
    EXPECT_EQ(KrzCopySetFind(set, skin), nullptr);
    EXPECT_EQ(KrzCopySetFind(set, cluster), nullptr);
    KrzObject* meshClone = CloneOf(set, mesh);
    ASSERT_NE(meshClone, nullptr);
    // The skin was the only source object of the mesh, so leaving it out leaves the clone with
    // none. A link from the original skin to the cloned mesh would show up here.
    EXPECT_TRUE(Sources(meshClone).empty());
    // The original binding is untouched: the skin still feeds one object, the original mesh.
    EXPECT_EQ(skin->GetRootProperty().GetDestinationObjectCountAny(), 1);
}

// A mesh cloned in one set with its material and texture: the clone's layer elements refer to
// the clones, an entry whose object has no clone in the set becomes null, the original keeps its
// own references.
TEST_F(CloneMapTest, ClonedLayerElementsReferToTheClonesInTheSet)
{
    KrzMesh* mesh = KrzMesh::Create(manager, "Mesh");
    KrzSurfaceMaterial* red = KrzSurfacePhong::Create(manager, "Red");
    KrzSurfaceMaterial* outside = KrzSurfacePhong::Create(manager, "Outside");
    KrzTexture* wood = KrzFileTexture::Create(manager, "Wood");
    ASSERT_TRUE(mesh && red && outside && wood);
    // The value returned is the position of the material in the layer's array: Red gets 0 and
    // Outside gets 1. The checks on the clone rely on these positions.
    ASSERT_EQ(mesh->AttachMaterial(red, 0, nullptr, true), 0);
    ASSERT_EQ(mesh->AttachMaterial(outside, 0, nullptr, true), 1);
    ASSERT_EQ(mesh->AttachTexture(wood, 0, KrzTextureChannelFirst + 3), 0);

    KrzCopySet set;
    // One entry is shared by the mesh, Red and Wood. Outside is deliberately given none, so the
    // clone's reference to it has no counterpart to switch to.
    const KrzCopyEntry entry(KrzCopyEntry::SourceUseClones, KrzCopyEntry::DestinationKeepOutside,
                             KrzCopyEntry::CopyIndependent);
    for (KrzObject* object : {static_cast<KrzObject*>(mesh), static_cast<KrzObject*>(red), static_cast<KrzObject*>(wood)}) {
        ASSERT_TRUE(KrzCopySetInsert(set, object, entry));
    }
    KrzCloneMap engine;
    ASSERT_TRUE(engine.CloneSet(set, nullptr));
    auto* meshClone = static_cast<KrzMesh*>(CloneOf(set, mesh));
    ASSERT_NE(meshClone, nullptr);
    ASSERT_NE(CloneOf(set, red), nullptr);
    ASSERT_EQ(meshClone->GetLayerCount(), 1);

    const KrzMaterialElementArray* materials = meshClone->GetLayer(0)->GetMaterialElement()->GetDirectArray();
    // The array keeps its length of 2 although Outside has no clone. Its slot becomes null instead
    // of being removed, so indices that refer to later materials would still be right.
    ASSERT_EQ(materials->Count(), 2);
    EXPECT_EQ(materials->GetAt(0), CloneOf(set, red));
    EXPECT_EQ(materials->GetAt(1), nullptr);
    const KrzLayerElementArrayTexture* textures =
        meshClone->GetLayer(0)->GetTextureElement(KrzTextureChannelFirst + 3)->GetDirectArray();
    ASSERT_EQ(textures->Count(), 1);
    EXPECT_EQ(textures->GetAt(0), CloneOf(set, wood));

    // Reads the source mesh after the run, because replacing references in an array shared with
    // the original would change both meshes.
    const KrzMaterialElementArray* own = mesh->GetLayer(0)->GetMaterialElement()->GetDirectArray();
    EXPECT_EQ(own->GetAt(0), red);
    EXPECT_EQ(own->GetAt(1), outside);
    // A second run fixes nothing twice.
    EXPECT_TRUE(engine.CloneSet(set, nullptr));
    // Reads through the array pointer fetched before the second run, so that run must neither
    // replace the array nor map a clone a second time.
    EXPECT_EQ(materials->GetAt(0), CloneOf(set, red));
}

TEST_F(CloneMapTest, CurveNodesBringTheirLayerAndStackOnlyIntoAnotherDocument)
{
    KrzDocument* home = KrzDocument::Create(manager, "Home");
    KrzDocument* elsewhere = KrzDocument::Create(manager, "Elsewhere");
    ASSERT_TRUE(home && elsewhere);
    // The stack is made in the home document, the layer in the stack and the curve node in the
    // layer. The layer and the stack are thus reached upwards from the curve node, not by
    // following the sources of the node being copied.
    KrzAnimStack* stack = KrzAnimStack::Create(home, "Stack");
    KrzAnimLayer* layer = KrzAnimLayer::Create(stack, "Layer");
    KrzAnimCurveNode* curveNode = KrzAnimCurveNode::Create(layer, "CurveNode");
    KrzNode* node = KrzNode::Create(home, "Animated");
    ASSERT_TRUE(stack && layer && curveNode && node);
    KrzProperty animated =
        KrzProperty::Create(node, KrzGetBuiltInDataType(KrzBuiltInDataType::Number), "Weight");
    ASSERT_TRUE(animated.IsValid());
    // The curve node drives a named property, not the node itself, so the copy must find it by
    // looking at the sources of properties as well as those of the root.
    ASSERT_TRUE(animated.ConnectSourceObject(curveNode));

    struct Row {
        KrzObject* container;
        bool bringsAnimation;
    };
    // Copying into home brings the curve node alone, as its layer and stack are already in that
    // document. Copying into elsewhere must bring all three.
    const Row rows[] = {{home, false}, {elsewhere, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.container->GetName());
        // A new set and engine for each row, so that entries from the copy into home cannot be
        // found during the copy into elsewhere.
        KrzCopySet set;
        KrzCloneMap engine;
        KrzObject* clone = engine.CloneObject(node, &set, row.container);
        ASSERT_NE(clone, nullptr);
        EXPECT_EQ(engine.IsSameDocument(), !row.bringsAnimation);
        // The curve node is copied in both rows. Just its layer and stack depend on the target
        // document.
        ASSERT_NE(KrzCopySetFind(set, curveNode), nullptr);
        EXPECT_EQ(KrzCopySetFind(set, layer) != nullptr, row.bringsAnimation);
        EXPECT_EQ(KrzCopySetFind(set, stack) != nullptr, row.bringsAnimation);
        // The clone's property is driven by the curve node's clone.
        const KrzProperty copied = clone->FindProperty("Weight");
        ASSERT_TRUE(copied.IsValid());
        EXPECT_TRUE(copied.IsConnectedSourceObject(CloneOf(set, curveNode)));
        EXPECT_FALSE(copied.IsConnectedSourceObject(curveNode));
        // The container passed to CloneObject gains the clone as a source object, which places the
        // clone in that document.
        EXPECT_TRUE(row.container->GetRootProperty().IsConnectedSourceObject(clone));
    }
}

TEST_F(CloneMapTest, CharactersDrivingACopiedObjectAreCopiedWithTheirInput)
{
    KrzNode* hand = KrzNode::Create(manager, "Hand");
    KrzCharacter* character = KrzCharacter::Create(manager, "Character");
    KrzControlSetPlug* plug = KrzControlSetPlug::Create(manager, "Plug");
    ASSERT_TRUE(hand && character && plug);
    // The character refers to the hand through this property, so the hand is a source of the
    // character. Following the sources of the hand would never reach the character, hence the
    // separate lookup for characters.
    KrzProperty link =
        KrzProperty::Create(character, KrzGetBuiltInDataType(KrzBuiltInDataType::Number), "LeftHandLink");
    // Holds the input of the character. The plug is two steps away from the hand: hand to
    // character through LeftHandLink, then character to plug through SourceObject.
    KrzProperty input =
        KrzProperty::Create(character, KrzGetBuiltInDataType(KrzBuiltInDataType::Object), "SourceObject");
    ASSERT_TRUE(link.IsValid() && input.IsValid());
    ASSERT_TRUE(link.ConnectSourceObject(hand));
    ASSERT_TRUE(input.ConnectSourceObject(plug));

    KrzCloneMap engine;
    KrzArray<KrzObject*> extras;
    KrzCopySet empty;
    // Called directly first, with an empty set, to check the lookup without the copying around it.
    // It returns the input before the character that uses it.
    engine.CollectReferencingCharacters(hand, empty, extras);
    ASSERT_EQ(extras.GetCount(), 2);
    EXPECT_EQ(extras[0], plug);
    EXPECT_EQ(extras[1], character);
    extras.Free();

    KrzCopySet set;
    // Starts over with a new set and just the hand. CloneObject must find the character and the
    // plug by itself, as nothing from the direct call is passed on.
    KrzObject* handClone = engine.CloneObject(hand, &set, nullptr);
    ASSERT_NE(handClone, nullptr);
    KrzObject* characterClone = CloneOf(set, character);
    ASSERT_NE(characterClone, nullptr);
    EXPECT_NE(CloneOf(set, plug), nullptr);
    // The cloned character drives the cloned hand. A link left on the original hand would make two
    // characters act on it, so the next check excludes that.
    EXPECT_TRUE(characterClone->FindProperty("LeftHandLink").IsConnectedSourceObject(handClone));
    EXPECT_FALSE(characterClone->FindProperty("LeftHandLink").IsConnectedSourceObject(hand));
}

TEST_F(CloneMapTest, ACopyThatRanOutOfMemoryIsNeverReportedAsComplete)
{
    KrzNode* parent = KrzNode::Create(manager, "Parent");
    KrzNode* child = KrzNode::Create(manager, "Child");
    KrzNull* attribute = KrzNull::Create(manager, "Attribute");
    ASSERT_TRUE(Connect(parent, child));
    ASSERT_TRUE(Connect(child, attribute));

    // The leak check is off because clones from the repeated runs stay with the manager until
    // TearDown, which comes after this guard is gone.
    krztest::KrzTestAllocGuard guard(krztest::KrzTestAllocGuard::LeakCheck::Off);
    // Run 0 fails the first allocation, run 1 the second, and so on until a run ends before its
    // chosen allocation is reached. The loop stops there. The limit of 100000 just keeps it from
    // running endlessly.
    for (int failIndex = 0; failIndex < 100000; ++failIndex) {
        SCOPED_TRACE(failIndex);
        krztest::KrzTestAllocHooks::ResetCounts();
        krztest::KrzTestAllocHooks::FailNth(failIndex);
        // Set and engine are made anew while the failure is armed, so a half-filled set from one
        // run cannot help the next one to succeed.
        KrzCopySet set;
        KrzCloneMap engine;
        KrzObject* clone = engine.CloneObject(parent, &set, nullptr);
        // Tells whether the chosen allocation was reached at all. A run can return a clone
        // although a failure was injected, so this is kept apart from the result of the copy.
        const bool injected = krztest::KrzTestAllocHooks::Counts().injectedFailures > 0;
        // Turned off before the checks, which read connections and must not fail for lack of
        // memory themselves.
        krztest::KrzTestAllocHooks::StopFailing();
        if (clone) {
            // Success means every collected object has its clone and the clones link only to
            // clones. (A filtered connection query that cannot build its view answers no
            // connections, so a dependent may be missed without the copy noticing.)
            std::set<KrzObject*> clones;
            for (auto* node = set.GetFirst(); node; node = KrzCopySet::GetNext(node)) {
                ASSERT_NE(node->element.value.clone, nullptr);
                clones.insert(node->element.value.clone);
            }
            for (KrzObject* each : clones) {
                // A source that is not among the clones would be an original, meaning that the
                // copy was wired only in part but still reported as done.
                for (KrzObject* source : Sources(each)) EXPECT_EQ(clones.count(source), 1u);
            }
            for (auto* node = set.GetFirst(); node; node = KrzCopySet::GetNext(node)) {
                // Compares the number of sources of a clone with that of its original. The check
                // above would accept a clone with missing links, this one does not.
                EXPECT_EQ(Sources(node->element.value.clone).size(), Sources(node->element.key).size());
            }
        }
        // Nothing failed in this run, so the full result is required: a clone and all three
        // entries, Parent, Child and Attribute. A missed dependent is tolerated only in runs with
        // an injected failure.
        if (!injected) {
            ASSERT_NE(clone, nullptr);
            EXPECT_EQ(set.GetCount(), 3);
            break;
        }
    }
}

} // namespace

namespace {

// Reduces a copy set to its member objects, leaving out order, policies and clones. Two sets
// filled in a different order compare equal when they hold the same objects.
std::set<KrzObject*> Keys(const KrzCopySet& set)
{
    std::set<KrzObject*> keys;
    for (auto* node = set.GetFirst(); node; node = KrzCopySet::GetNext(node)) keys.insert(node->element.key);
    return keys;
}

} // namespace

// Adding members one by one inside a batch skips the walks whose closure is already in the set;
// the set must come out as without the batch, also where walks are cut short: a chain longer
// than the depth, a loop, an object reached along two paths and a property source.
TEST_F(CloneMapTest, ABatchOfDependentsFillsTheSetAsSeparateCallsDo)
{
    std::vector<KrzObject*> chain;
    for (int i = 0; i < 300; ++i) {
        chain.push_back(KrzObject::Create(manager, "link"));
        if (i > 0) {
            // Each link is a source of the one before it, so a walk from chain[0] goes down the
            // list. With 300 links it is longer than the depth of 255 passed below.
            ASSERT_TRUE(Connect(chain[static_cast<std::size_t>(i) - 1], chain.back()));
        }
    }
    KrzObject* loopA = KrzObject::Create(manager, "loopA");
    KrzObject* loopB = KrzObject::Create(manager, "loopB");
    ASSERT_TRUE(Connect(loopA, loopB));
    ASSERT_TRUE(Connect(loopB, loopA));
    // Hangs the loop below the chain. A walk from chain[10] goes to loopA, loopB and back to
    // loopA, so it ends only if members already seen are not followed again.
    ASSERT_TRUE(Connect(chain[10], loopA));
    KrzObject* shared = KrzObject::Create(manager, "shared");
    ASSERT_TRUE(Connect(chain[5], shared));
    // Gives shared two ways in: directly from chain[5], and from chain[10] through loopA and
    // loopB. It must still be entered once.
    ASSERT_TRUE(Connect(loopB, shared));
    KrzObject* owner = KrzObject::Create(manager, "owner");
    KrzProperty value = KrzProperty::Create(owner, KrzManager::GetDataTypeFromName("Number"), "Value");
    KrzProperty input = KrzProperty::Create(chain[280], KrzManager::GetDataTypeFromName("Number"), "Input");
    // Links two properties instead of two objects. The owner can be reached from chain[280] only
    // if the walk also follows sources of properties.
    ASSERT_TRUE(input.ConnectSourceProperty(value));

    // The members handed in turn: the chain's top, one in the middle, the loop, the deep end.
    const std::vector<KrzObject*> members{chain[0], chain[40], loopB, chain[200], chain[290], owner};
    const KrzCopyEntry entry(KrzCopyEntry::SourceUseClones, KrzCopyEntry::DestinationKeepOutside,
                             KrzCopyEntry::CopyIndependent);
    const KrzObjectFilter anyObject = KrzObjectFilter::ObjectClass(KrzObject::ClassId);
    KrzCopySet separate;
    KrzCopySet batched;
    KrzCloneMap one;
    KrzCloneMap other;
    // This is the one difference between the two engines. Both get the same members, entry, filter
    // and depth, so a difference in the sets can come only from the walks that the batch skips.
    other.BeginDependencyBatch();
    for (KrzObject* member : members) {
        one.AddDependents(separate, member, entry, anyObject, 255);
        // The member itself is inserted after its dependents, in the same order for both sets. The
        // insert must report success, so a member that an earlier walk had already collected may
        // be inserted again.
        ASSERT_TRUE(KrzCopySetInsert(separate, member, entry));
        other.AddDependents(batched, member, entry, anyObject, 255);
        ASSERT_TRUE(KrzCopySetInsert(batched, member, entry));
        // Compared after each member and not just at the end, so that a failure points to the
        // first member whose walk was wrongly skipped.
        EXPECT_EQ(Keys(batched), Keys(separate));
    }
    other.EndDependencyBatch();
    // chain[299] lies 299 links below chain[0] and 259 below chain[40], both beyond the depth of
    // 255. From chain[200] it is 99 links away. A batch that treated chain[200] as finished
    // because it was already in the set would miss it.
    EXPECT_EQ(Keys(batched).count(chain[299]), 1u);  // from the member at 200
    EXPECT_EQ(Keys(batched).count(owner), 1u);
}
