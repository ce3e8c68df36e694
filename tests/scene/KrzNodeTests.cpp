/*
 * Checks how scene nodes behave through their public calls: the property table, parent and child
 * links, attributes, targets, materials, copying, cloning and clean-up on destruction. The node
 * tests share a fixture that builds nodes in one manager, and expected results are exact return
 * values, indexes and status codes. Many tests run as a sequence in which each step relies on the
 * links left by the step before, so reordering calls changes the expected numbers. The last two
 * tests cover node attributes on their own and create and destroy their own manager.
 */
#include "geometry/KrzLayerContainer.h"
#include "objects/KrzTextList.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzConstraints.h"
#include "scene/deformation/KrzPose.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzShading.h"

#include "KrzSceneTestSupport.h"

#include <cstring>
#include <string>
#include <vector>

using namespace krzsdk;
using krztest::ExpectXYZ;

namespace {

// Fixture for the node tests. Objects made through it belong to the inherited manager, which is
// also the list that Alive searches.
class NodeTest : public krztest::SceneTest {
protected:
    KrzNode* NewNode(const char* name) { return KrzNode::Create(manager, name); }
    // Compares addresses only and never reads through the argument, so a pointer to an already
    // destroyed object can be passed. Ask before creating more objects, because a new one could be
    // given the same address.
    bool Alive(const KrzObject* object) const
    {
        for (int i = 0; i < manager->GetObjectCount(); ++i) {
            if (manager->GetObject(i) == object) return true;
        }
        return false;
    }
};

} // namespace

// Pins the property order by position, so adding, removing or moving a declaration shifts the
// indexes checked here, even when each property still works by itself.
TEST_F(NodeTest, PropertyTableInOrderWithTypesDefaultsAndFlags)
{
    KrzNode* node = NewNode("n");
    ASSERT_NE(node, nullptr);
    std::vector<std::string> names;
    for (KrzProperty p = node->GetFirstProperty(); p.IsValid(); p = node->GetNextProperty(p)) names.push_back(p.GetNameText());
    // This has to be an ASSERT: it stops the test before the fixed indexes below, up to 70, could
    // read past the end of the vector.
    ASSERT_EQ(names.size(), 71u);
    const char* expectedOrder[] = {"QuaternionInterpolate", "RotationOffset", "RotationPivot", "ScalingOffset",
                                   "ScalingPivot", "TranslationActive"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(names[i], expectedOrder[i]);
    EXPECT_EQ(names[14], "RotationOrder");
    EXPECT_EQ(names[56], "PreferedAngleX");
    EXPECT_EQ(names[59], "LookAtProperty");
    EXPECT_EQ(names[66], "Lcl Translation");
    EXPECT_EQ(names[70], "Visibility Inheritance");

    // Holds pointers to the node's own property members, so the node must outlive the table. The
    // type names are compared as exact text, including the case: "object" is lower case while the
    // others are capitalised.
    struct TypeCase {
        const KrzProperty* property;
        const char* type;
    } types[] = {{&node->QuaternionInterpolate, "Enum"}, {&node->RotationPivot, "Vector"},
                 {&node->TranslationMinX, "Bool"},       {&node->AxisLen, "Number"},
                 {&node->LookAtProperty, "object"},     {&node->DefaultAttributeIndex, "Integer"},
                 {&node->LclRotation, "Lcl Rotation"},  {&node->Visibility, "Visibility"},
                 {&node->VisibilityInheritance, "Visibility Inheritance"}};
    for (const TypeCase& c : types) {
        EXPECT_STREQ(c.property->GetPropertyDataType().GetName(), c.type) << c.property->GetNameText();
        EXPECT_TRUE(c.property->GetFlag(0x1));
    }
    // Flag 0x2 is set on the three local transform properties and on Visibility, while flag 0x1 is
    // set on every property in the table above. The two negative checks that follow show that 0x2
    // is not simply on everywhere.
    for (const KrzProperty* animatable : {&node->LclTranslation, &node->LclRotation, &node->LclScaling, &node->Visibility})
        EXPECT_TRUE(animatable->GetFlag(0x2));
    EXPECT_FALSE(node->VisibilityInheritance.GetFlag(0x2));
    EXPECT_FALSE(node->AxisLen.GetFlag(0x2));

    EXPECT_DOUBLE_EQ(node->AxisLen.GetDouble(), 10.0);
    ExpectXYZ(KrzVector4(node->ScalingMax.GetVector()), 1.0, 1.0, 1.0);
    ExpectXYZ(KrzVector4(node->GeometricScaling.GetVector()), 1.0, 1.0, 1.0);
    ExpectXYZ(KrzVector4(node->LclScaling.GetVector()), 1.0, 1.0, 1.0);
    EXPECT_TRUE(node->Show.GetBool());
    EXPECT_TRUE(node->NegativePercentShapeSupport.GetBool());
    // -1 is the value before an attribute has been added; adding the first one moves the default
    // index to 0.
    EXPECT_EQ(node->DefaultAttributeIndex.GetInt(), -1);
    EXPECT_DOUBLE_EQ(node->Visibility.GetDouble(), 1.0);
    // Seven entries give valid indexes 0 to 6, so the next check reads the last one.
    EXPECT_EQ(node->RotationOrder.GetEnumCount(), 7);
    EXPECT_STREQ(node->RotationOrder.GetEnumValue(6), "Spheric XYZ");
    EXPECT_STREQ(node->QuaternionInterpolate.GetEnumValue(4), "Squad");
    EXPECT_STREQ(node->InheritType.GetEnumValue(1), "RSrs");

    // A second node reads the same table from the class template.
    KrzNode* second = NewNode("m");
    // Enum entries and default values must be present on later nodes too, not just on the first
    // node created in the manager.
    EXPECT_EQ(second->GetPropertyCount(), node->GetPropertyCount());
    EXPECT_EQ(second->RotationOrder.GetEnumCount(), 7);
    EXPECT_DOUBLE_EQ(second->AxisLen.GetDouble(), 10.0);
}

// Fixes the answers for a node with no attribute, parent or children. Lookups that find nothing
// return null, and the type name falls back to "Null" instead of an empty text.
TEST_F(NodeTest, AFreshNode)
{
    KrzNode* node = NewNode("n");
    EXPECT_EQ(node->GetNodeAttribute(), nullptr);
    EXPECT_STREQ(node->GetTypeName(), "Null");
    KrzTextList words;
    node->GetTypeWords(words);
    ASSERT_EQ(words.GetCount(), 1);
    KrzString text;
    words.GetText(text);
    EXPECT_STREQ(text.Text(), "Null");
    EXPECT_EQ(node->GetShadingMode(), 3);
    EXPECT_EQ(node->GetCullingMode(), KrzNode::CullingOff);
    EXPECT_TRUE(node->GetVisibility());
    EXPECT_EQ(node->GetChildName(0), nullptr);
    // A negative index is answered with null, so callers may pass an unchecked index.
    EXPECT_EQ(node->GetChild(-1), nullptr);
    EXPECT_EQ(node->GetParent(), nullptr);
}

// AddChild refuses null, the node itself and its ancestors, and a refusal must leave the tree as
// it was. With the chain a, b, c, both a and b are ancestors of c, so c still has no children
// afterwards.
TEST_F(NodeTest, ChildrenMoveAndLoopsAreRefused)
{
    KrzNode* a = NewNode("a");
    KrzNode* b = NewNode("b");
    KrzNode* c = NewNode("c");
    EXPECT_FALSE(a->AddChild(nullptr));
    EXPECT_FALSE(a->AddChild(a));
    ASSERT_TRUE(a->AddChild(b));
    ASSERT_TRUE(b->AddChild(c));
    EXPECT_FALSE(c->AddChild(a));  // an ancestor
    EXPECT_FALSE(c->AddChild(b));
    EXPECT_EQ(c->GetChildCount(), 0);
    // Passing true counts the whole subtree: b and, below it, c give 2.
    EXPECT_EQ(a->GetChildCount(true), 2);

    // A node has one parent at a time, so adding c to a takes it away from b without a separate
    // RemoveChild.
    ASSERT_TRUE(a->AddChild(c));  // moves from b
    EXPECT_EQ(b->GetChildCount(), 0);
    EXPECT_EQ(c->GetParent(), a);
    EXPECT_EQ(a->RemoveChild(c), c);
    EXPECT_EQ(c->GetParent(), nullptr);
    // The return value is the argument itself, so it doesn't tell whether anything was removed.
    // Check GetParent for that.
    EXPECT_EQ(a->RemoveChild(c), c);  // also when not a child

    // Raw links can still loop; walks end.
    KrzNode* x = NewNode("x");
    KrzNode* y = NewNode("y");
    // Connecting the root properties directly bypasses the check in AddChild, which is how the
    // cycle x, y, x can be built at all.
    x->GetRootProperty().ConnectSourceObject(y);
    y->GetRootProperty().ConnectSourceObject(x);
    // The walk counts y and then meets x again, which it doesn't count, so the result is 1.
    // Without protection against revisits, this call and the search below would never return.
    EXPECT_EQ(x->GetChildCount(true), 1);
    EXPECT_EQ(x->FindChild("none"), nullptr);
}

// The loop check walks up from the new parent and down from the child in turn and stops at the
// shorter answer: deep chains and wide subtrees on either side must give the same verdicts.
TEST_F(NodeTest, LoopsAreRefusedWhicheverSideIsLonger)
{
    KrzNode* root = NewNode("root");
    KrzNode* tip = root;
    std::vector<KrzNode*> chain;
    // Builds a line of 50 nodes under root. All share one name, so the test tracks them by
    // pointer; tip ends as the deepest node.
    for (int i = 0; i < 50; ++i) {
        KrzNode* next = NewNode("c");
        ASSERT_TRUE(tip->AddChild(next));
        chain.push_back(next);
        tip = next;
    }
    KrzNode* wide = NewNode("wide");
    KrzNode* last = nullptr;
    // These 50 nodes are siblings, which makes the subtree wide but shallow. The last one is kept
    // as the place to grow the deep branch.
    for (int i = 0; i < 50; ++i) {
        last = NewNode("w");
        ASSERT_TRUE(wide->AddChild(last));
    }
    KrzNode* deep = last;
    // Adds three levels below the last sibling, so deep ends four steps under wide, which now has
    // 50 + 3 = 53 descendants.
    for (int i = 0; i < 3; ++i) {
        KrzNode* next = NewNode("g");
        ASSERT_TRUE(deep->AddChild(next));
        deep = next;
    }
    struct Case {
        const char* what;
        KrzNode* parent;
        KrzNode* child;
        bool accepted;
    };
    // The cases run in order against one tree. The third puts wide under the chain's tip, and only
    // that makes the chain's head and the root ancestors of deep, so the two refusals after it
    // depend on it.
    const Case cases[] = {
        {"chain tip takes its root", tip, root, false},
        {"deep leaf takes its wide ancestor", deep, wide, false},
        {"wide subtree under the chain tip", tip, wide, true},
        {"deep leaf takes the chain's head", deep, chain.front(), false},
        {"deep leaf takes the root", deep, root, false},
        {"a fresh leaf under the deep leaf", deep, NewNode("leaf"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KrzNode* child = c.child;
        // Read before the call, because a refused AddChild must leave the child with the parent it
        // had, including no parent at all.
        KrzNode* parentBefore = child->GetParent();
        EXPECT_EQ(c.parent->AddChild(child), c.accepted);
        EXPECT_EQ(child->GetParent(), c.accepted ? c.parent : parentBefore);
    }
    // The final tree under root is the chain of 50, wide itself, its 50 children, the 3 deep nodes
    // and the fresh leaf, 105 in all. A refused case that still changed a link would upset this
    // total.
    EXPECT_EQ(root->GetChildCount(true), 50 + 1 + 50 + 3 + 1);
}

// Two nodes are named "a": one below first and one directly under root. Their depths and order let
// the result show which way the search walks.
TEST_F(NodeTest, FindChildIsPreOrderAndCanUseInitialNames)
{
    KrzNode* root = NewNode("root");
    KrzNode* first = NewNode("first");
    KrzNode* grandchild = NewNode("a");
    KrzNode* later = NewNode("a");
    root->AddChild(first);
    first->AddChild(grandchild);
    root->AddChild(later);
    // The walk goes first, grandchild, later, so the deeper "a" is found before the one nearer to
    // root. A breadth-first search would return later instead.
    EXPECT_EQ(root->FindChild("a", true), grandchild);
    // Without recursion only direct children are compared, so grandchild is out of reach.
    EXPECT_EQ(root->FindChild("a", false), later);
    // Names are compared with case.
    EXPECT_EQ(root->FindChild("A", true), nullptr);
    first->SetInitialName("original");
    first->SetName("renamed");
    // The third argument selects the initial name for the comparison. The current name is
    // "renamed", so the same search without it finds nothing.
    EXPECT_EQ(root->FindChild("original", true, true), first);
    EXPECT_EQ(root->FindChild("original", true, false), nullptr);
}

// Follows one node through adding, replacing and detaching attributes, and checks the default
// index at each stage. Later expectations depend on the attachments left by earlier lines.
TEST_F(NodeTest, AttributesDefaultIndexAndSetNodeAttribute)
{
    KrzNode* node = NewNode("n");
    KrzNodeAttribute* a = KrzNull::Create(manager, "a");
    KrzNodeAttribute* b = KrzNull::Create(manager, "b");
    KrzNodeAttribute* c = KrzNull::Create(manager, "c");
    KrzStatus status;
    ASSERT_TRUE(node->AddNodeAttribute(a, &status));
    EXPECT_EQ(node->GetDefaultNodeAttributeIndex(), 0);
    // Adding an attribute twice is refused and the count stays at 1.
    EXPECT_FALSE(node->AddNodeAttribute(a));
    EXPECT_EQ(node->GetNodeAttributeCount(), 1);
    // Only the first attribute added becomes the default; c goes in at index 1 and a stays the
    // default.
    ASSERT_TRUE(node->AddNodeAttribute(c));
    EXPECT_EQ(node->GetNodeAttribute(), a);
    EXPECT_STREQ(node->GetTypeName(), "Null");

    // Two attributes are attached, so the valid indexes are 0 and 1, and 2 is the first one out of
    // range.
    EXPECT_FALSE(node->SetDefaultNodeAttributeIndex(2, &status));
    EXPECT_EQ(status.code, KrzStatusCode::IndexOutOfRange);
    EXPECT_STREQ(status.Message(), "Index out of range");
    // Both failures return -1, so the status is what separates a null argument from an attribute
    // that exists but isn't attached to this node.
    EXPECT_EQ(node->GetNodeAttributeIndex(nullptr, &status), -1);
    EXPECT_EQ(status.code, KrzStatusCode::InvalidParameter);
    EXPECT_EQ(node->GetNodeAttributeIndex(b, &status), -1);
    EXPECT_EQ(status.code, KrzStatusCode::UnknownError);
    EXPECT_STREQ(status.Message(), "Cannot find node attribute");

    // b replaces both: c destroyed, a detached and returned.
    EXPECT_EQ(node->SetNodeAttribute(b), a);
    // The old default is handed back alive and the caller has to deal with it, while other
    // attached attributes are destroyed. A caller holding a pointer to such an attribute must drop
    // it before this call.
    EXPECT_TRUE(Alive(a));
    EXPECT_FALSE(Alive(c));
    EXPECT_EQ(node->GetNodeAttributeCount(), 1);
    EXPECT_EQ(node->GetNodeAttribute(), b);
    EXPECT_EQ(node->GetDefaultNodeAttributeIndex(), 0);
    EXPECT_EQ(node->SetNodeAttribute(b), nullptr);  // already attached: made default only

    // Null detaches everything; the next attribute added becomes the default again.
    EXPECT_EQ(node->SetNodeAttribute(nullptr), b);
    EXPECT_EQ(node->GetNodeAttribute(), nullptr);
    // Detaching through SetNodeAttribute resets the index to -1, which is what lets the next
    // attribute added become the default.
    EXPECT_EQ(node->GetDefaultNodeAttributeIndex(), -1);
    ASSERT_TRUE(node->AddNodeAttribute(a));
    EXPECT_EQ(node->GetNodeAttribute(), a);
}

// The default is kept as an index, not as a pointer, so removing an attribute can change which one
// it refers to.
TEST_F(NodeTest, RemovingAttributesShiftsTheDefault)
{
    KrzNode* node = NewNode("n");
    KrzNodeAttribute* a = KrzNull::Create(manager, "a");
    KrzNodeAttribute* b = KrzNull::Create(manager, "b");
    node->AddNodeAttribute(a);
    node->AddNodeAttribute(b);
    EXPECT_EQ(node->RemoveNodeAttributeByIndex(0), a);
    // Removing a moves b from index 1 to 0; the index stays 0 and now selects b.
    EXPECT_EQ(node->GetDefaultNodeAttributeIndex(), 0);
    EXPECT_EQ(node->GetNodeAttribute(), b);
    EXPECT_EQ(node->RemoveNodeAttributeByIndex(5), nullptr);
    // Removing an attribute that is not attached returns null, unlike RemoveChild, which returns
    // its argument in that case.
    EXPECT_EQ(node->RemoveNodeAttribute(a), nullptr);
    EXPECT_EQ(node->RemoveNodeAttribute(b), b);
    EXPECT_EQ(node->GetDefaultNodeAttributeIndex(), 0);  // -1 is refused by the setter
    // The index still says 0 here with nothing attached, so the getter has to cope with an index
    // that has no attribute behind it.
    EXPECT_EQ(node->GetNodeAttribute(), nullptr);
}

// The camera is added first and so is the default, with the mesh behind it. This separates getters
// that look only at the default from those that search all attributes.
TEST_F(NodeTest, TypedGettersAndTheGeometrySearch)
{
    KrzNode* node = NewNode("n");
    KrzCamera* camera = KrzCamera::Create(manager, "camera");
    KrzMesh* mesh = KrzMesh::Create(manager, "mesh");
    node->AddNodeAttribute(camera);
    node->AddNodeAttribute(mesh);
    EXPECT_EQ(node->GetCamera(), camera);
    EXPECT_EQ(node->GetLight(), nullptr);
    // A mesh is attached, yet the result is null, because the default attribute is a camera. On
    // meshNode below, where the mesh is the default, the same call returns it.
    EXPECT_EQ(node->GetGeometry(), nullptr);
    EXPECT_EQ(node->GetMesh(), mesh);  // past the default attribute
    EXPECT_EQ(node->GetNurbs(), nullptr);

    KrzNode* stereo = NewNode("s");
    stereo->AddNodeAttribute(KrzCameraStereo::Create(manager, "stereo"));
    EXPECT_EQ(stereo->GetCamera(), nullptr);  // kinds are compared exactly
    EXPECT_NE(stereo->GetCameraStereo(), nullptr);

    KrzNode* meshNode = NewNode("m");
    // One attribute can be attached to several nodes at once. The mesh lists its nodes in the
    // order they were attached and answers null past the end.
    meshNode->AddNodeAttribute(mesh);
    EXPECT_EQ(meshNode->GetGeometry(), mesh);
    EXPECT_EQ(meshNode->GetMesh(), mesh);
    EXPECT_EQ(mesh->GetNodeCount(), 2);
    EXPECT_EQ(mesh->GetNode(0), node);
    EXPECT_EQ(mesh->GetNode(1), meshNode);
    EXPECT_EQ(mesh->GetNode(2), nullptr);
}

TEST_F(NodeTest, TargetsMaterialsAndVisibility)
{
    KrzNode* node = NewNode("n");
    KrzNode* target = NewNode("t");
    EXPECT_TRUE(node->SetTarget(target));
    EXPECT_EQ(node->GetTarget(), target);
    // Passing null does clear the target but returns false, so false here doesn't mean that
    // nothing changed.
    EXPECT_FALSE(node->SetTarget(nullptr));
    EXPECT_EQ(node->GetTarget(), nullptr);
    EXPECT_TRUE(node->SetTargetUp(target));
    EXPECT_EQ(node->GetTargetUp(), target);

    const char* names[] = {"m0", "m1", "m2"};
    // AddMaterial returns the index of the new material, hence 0, 1, 2 in step with the loop.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(node->AddMaterial(KrzSurfacePhong::Create(manager, names[i])), i);
    EXPECT_EQ(node->AddMaterial(nullptr), -1);
    EXPECT_EQ(node->GetMaterialIndex("m1"), 1);
    EXPECT_EQ(node->GetMaterialIndex("unknown"), -1);
    EXPECT_EQ(node->GetMaterialIndex(nullptr), -1);
    EXPECT_TRUE(node->RemoveMaterial(node->GetMaterial(0)));
    // Removing the first material moves the rest down, so m1 goes from index 1 to 0 and stored
    // material indexes go stale.
    EXPECT_EQ(node->GetMaterialIndex("m1"), 0);
    node->RemoveAllMaterials();
    EXPECT_EQ(node->GetMaterialCount(), 0);
    EXPECT_EQ(node->GetTarget(), nullptr);
    EXPECT_EQ(node->GetTargetUp(), target);  // other sources stay

    EXPECT_TRUE(node->SetVisibility(false));
    EXPECT_DOUBLE_EQ(node->Visibility.GetDouble(), 0.0);
    EXPECT_FALSE(node->GetVisibility());
    // Visibility is stored as a number, and the boolean getter treats this partial value as
    // visible; false was written as 0.0 above.
    node->Visibility.SetDouble(0.35);
    EXPECT_TRUE(node->GetVisibility());
}

// Each value set on the source differs from that of a fresh node, for example shading mode 2
// against 3, so a field left out of the copy shows up.
TEST_F(NodeTest, CopyTakesVisibilityPivotsAndFields)
{
    KrzNode* source = NewNode("source");
    source->Visibility.SetDouble(0.35);
    source->SetShadingMode(2);
    source->SetCullingMode(KrzNode::CullingOnCW);
    source->SetRotationPivot(0, KrzVector4(1.0, 2.0, 3.0, 0.0));
    source->SetGeometricScaling(1, KrzVector4(2.0, 2.0, 2.0, 0.0));
    source->SetPostTargetRotation(KrzVector4(5.0, 0.0, 0.0, 0.0));
    source->LclTranslation.SetVector({7.0, 8.0, 9.0});

    KrzNode* copy = NewNode("copy");
    copy->Copy(*source);
    EXPECT_DOUBLE_EQ(copy->Visibility.GetDouble(), 0.35);  // the object copy runs last
    EXPECT_EQ(copy->GetShadingMode(), 2);
    EXPECT_EQ(copy->GetCullingMode(), KrzNode::CullingOnCW);
    ExpectXYZ(copy->GetRotationPivot(0), 1.0, 2.0, 3.0);
    // The pivot must arrive in two places: the node's own pivot set and the transform data.
    // Reading only one would miss a copy that leaves the other behind.
    ExpectXYZ(copy->GetTransformData().GetRotationPivot(), 1.0, 2.0, 3.0);
    ExpectXYZ(copy->GetGeometricScaling(1), 2.0, 2.0, 2.0);
    ExpectXYZ(copy->GetPostTargetRotation(), 5.0, 0.0, 0.0);
    ExpectXYZ(KrzVector4(copy->LclTranslation.GetVector()), 7.0, 8.0, 9.0);

    KrzCamera* camera = KrzCamera::Create(manager, "other");
    copy->Copy(*camera);  // another class: nothing
    // Copying from an object of a different class leaves the earlier values as they were, so mode
    // 2 from the first copy remains.
    EXPECT_EQ(copy->GetShadingMode(), 2);
}

// The clone gets its own target and attribute objects with the same names or counts, and shares
// neither with the original.
TEST_F(NodeTest, CloneWithAttributesClonesTargetAndAttributes)
{
    KrzNode* node = NewNode("n");
    KrzNode* target = NewNode("t");
    KrzNull* attribute = KrzNull::Create(manager, "a");
    node->SetTarget(target);
    node->AddNodeAttribute(attribute);
    KrzNode* clone = node->CloneWithAttributes();
    ASSERT_NE(clone, nullptr);
    ASSERT_NE(clone->GetTarget(), nullptr);
    EXPECT_NE(clone->GetTarget(), target);
    EXPECT_STREQ(clone->GetTarget()->GetName(), "t");
    ASSERT_EQ(clone->GetNodeAttributeCount(), 1);
    EXPECT_NE(clone->GetNodeAttribute(), attribute);
    // Still 1, so the original attribute was not attached to the clone as well.
    EXPECT_EQ(attribute->GetNodeCount(), 1);
}

// A character link is identified by the character together with three integers, so one character
// can have several links to the same node.
TEST_F(NodeTest, CharacterLinksAndChildNames)
{
    KrzNode* node = NewNode("n");
    KrzCharacter* character = KrzCharacter::Create(manager, "c");
    EXPECT_EQ(node->AddCharacterLink(character, 1, 2, 3), 0);
    EXPECT_EQ(node->AddCharacterLink(character, 0, 5, 0), 1);
    EXPECT_EQ(node->FindCharacterLink(character, 0, 5, 0), 1);
    EXPECT_EQ(node->FindCharacterLink(nullptr, 0, 5, 0), -1);
    // Returns the index the link had. The second link then moves from 1 to 0, as the next search
    // shows.
    EXPECT_EQ(node->RemoveCharacterLink(character, 1, 2, 3), 0);
    EXPECT_EQ(node->FindCharacterLink(character, 0, 5, 0), 0);
    KrzCharacter* out = nullptr;
    int type = 0, id = 0, extra = 0;
    EXPECT_TRUE(node->GetCharacterLink(0, &out, &type, &id, &extra));
    EXPECT_EQ(id, 5);
    EXPECT_FALSE(node->GetCharacterLink(1, &out, &type, &id, &extra));
    // The output pointer for the character is required: null makes the call fail even though link
    // 0 exists.
    EXPECT_FALSE(node->GetCharacterLink(0, nullptr, &type, &id, &extra));

    EXPECT_EQ(node->AddChildName("first"), 0);
    // A null name still takes up an entry, stored as empty text, so indexes stay in step with the
    // calls. Null from the getter therefore means out of range, not an empty name.
    EXPECT_EQ(node->AddChildName(nullptr), 1);
    EXPECT_STREQ(node->GetChildName(0), "first");
    EXPECT_STREQ(node->GetChildName(1), "");
    EXPECT_EQ(node->GetChildName(2), nullptr);
    EXPECT_EQ(node->GetChildNameCount(), 2);
}

// Destroying a node has to remove it from its parent, from characters that refer to it and from
// poses that list it, or those would keep dangling pointers.
TEST_F(NodeTest, DestructionClearsCharacterReferencesPoseEntriesAndLinks)
{
    KrzNode* node = NewNode("n");
    KrzNode* other = NewNode("o");
    KrzNode* parent = NewNode("p");
    parent->AddChild(node);
    KrzCharacter* character = KrzCharacter::Create(manager, "c");
    // Setting the reference on the character also records a link on the node, as the count below
    // confirms. The two sides must be kept together.
    ASSERT_TRUE(character->SetNodeReference(1, 7, 0, node));
    EXPECT_EQ(node->GetCharacterLinkCount(), 1);
    KrzPose* pose = KrzPose::Create(manager, "bind");
    // The other node goes in first, so the node under test sits at index 1, which is the index the
    // collection reports.
    pose->Add(other, KrzMatrix());
    pose->Add(node, KrzMatrix());
    KrzArray<KrzPose*> poses;
    KrzArray<int> indices;
    EXPECT_EQ(KrzPose::CollectPosesWithNode(manager, node, poses, indices), 1);
    EXPECT_EQ(indices[0], 1);

    node->Destroy();
    EXPECT_EQ(character->GetNodeReference(1, 7, 0), nullptr);
    // Only the destroyed node's entry goes; the entry for other stays at index 0.
    EXPECT_EQ(pose->GetCount(), 1);
    EXPECT_EQ(pose->Find(other), 0);
    EXPECT_EQ(parent->GetChildCount(), 0);
    EXPECT_EQ(KrzPose::CollectPosesWithNode(manager, other, poses, indices), 1);
    poses.Free();
    indices.Free();

    // The character going first leaves no link behind on the node.
    ASSERT_TRUE(character->SetNodeReference(3, 1, 1, other));
    character->Destroy();
    EXPECT_EQ(other->GetCharacterLinkCount(), 0);
}

// Uses no fixture, so the manager is created here and destroyed at the end.
TEST(KrzNodeAttribute, KindsClassesAndColor)
{
    KrzManager* manager = KrzManager::Create();
    KrzNodeAttribute* attribute = KrzNodeAttribute::Create(manager, "a");
    ASSERT_NE(attribute, nullptr);
    EXPECT_EQ(attribute->GetAttributeKind(), KrzNodeAttributeKind::Unknown);
    ExpectXYZ(KrzVector4(attribute->Color.GetVector()), 0.8, 0.8, 0.8);
    EXPECT_STREQ(attribute->Color.GetPropertyDataType().GetName(), "Color");
    EXPECT_EQ(attribute->GetNodeCount(), 0);
    EXPECT_EQ(attribute->GetNode(0), nullptr);
    // The cast gives the null pointer a definite type. Creating without a container returns null
    // instead of an object.
    EXPECT_EQ(KrzNodeAttribute::Create(static_cast<KrzObject*>(nullptr), "x"), nullptr);

    struct Case {
        KrzClassInfo classId;
        KrzNodeAttributeKind kind;
    } cases[] = {
        {KrzNull::ClassId, KrzNodeAttributeKind::Null},         {KrzMarker::ClassId, KrzNodeAttributeKind::Marker},
        {KrzSkeleton::ClassId, KrzNodeAttributeKind::Skeleton}, {KrzMesh::ClassId, KrzNodeAttributeKind::Mesh},
        {KrzNurbs::ClassId, KrzNodeAttributeKind::Nurbs},       {KrzPatch::ClassId, KrzNodeAttributeKind::Patch},
        {KrzCamera::ClassId, KrzNodeAttributeKind::Camera},     {KrzCameraStereo::ClassId, KrzNodeAttributeKind::CameraStereo},
        {KrzCameraSwitcher::ClassId, KrzNodeAttributeKind::CameraSwitcher},
        {KrzLight::ClassId, KrzNodeAttributeKind::Light},
        {KrzOpticalReference::ClassId, KrzNodeAttributeKind::OpticalReference},
        {KrzNurbsCurve::ClassId, KrzNodeAttributeKind::NurbsCurve},
        {KrzTrimNurbsSurface::ClassId, KrzNodeAttributeKind::TrimNurbsSurface},
        {KrzBoundary::ClassId, KrzNodeAttributeKind::Boundary},
        {KrzNurbsSurface::ClassId, KrzNodeAttributeKind::NurbsSurface},
        {KrzShape::ClassId, KrzNodeAttributeKind::Shape},       {KrzLODGroup::ClassId, KrzNodeAttributeKind::LODGroup},
        {KrzSubDiv::ClassId, KrzNodeAttributeKind::SubDiv},     {KrzCachedEffect::ClassId, KrzNodeAttributeKind::CachedEffect},
        {KrzLine::ClassId, KrzNodeAttributeKind::Line},
        {KrzGeometry::ClassId, KrzNodeAttributeKind::Unknown},  {KrzProceduralGeometry::ClassId, KrzNodeAttributeKind::Unknown},
        {KrzGeometryBase::ClassId, KrzNodeAttributeKind::Unknown},
        {KrzLayerContainer::ClassId, KrzNodeAttributeKind::Unknown},
    };
    // Each object is cast without a run-time check, so a class may be added to the table only if
    // it derives from KrzNodeAttribute.
    for (const Case& c : cases) {
        KrzObject* object = manager->CreateObject(c.classId, "x");
        ASSERT_NE(object, nullptr) << c.classId.GetName();
        EXPECT_EQ(static_cast<KrzNodeAttribute*>(object)->GetAttributeKind(), c.kind) << c.classId.GetName();
        EXPECT_TRUE(static_cast<KrzNodeAttribute*>(object)->Color.IsValid());
        // Several classes report Unknown, so that kind can't lead back to one of them; the reverse
        // lookup is checked only where the pairing is one to one.
        if (c.kind != KrzNodeAttributeKind::Unknown) {
            EXPECT_EQ(KrzNodeAttribute::GetClassForKind(c.kind), c.classId) << c.classId.GetName();
        }
    }
    EXPECT_EQ(KrzNodeAttribute::GetClassForKind(12), KrzMarker::ClassId);
    // Numbers that match no specific class, whether 0, negative or as high as 22, give the base
    // attribute class instead of an invalid one.
    EXPECT_EQ(KrzNodeAttribute::GetClassForKind(0), KrzNodeAttribute::ClassId);
    EXPECT_EQ(KrzNodeAttribute::GetClassForKind(-1), KrzNodeAttribute::ClassId);
    EXPECT_EQ(KrzNodeAttribute::GetClassForKind(22), KrzNodeAttribute::ClassId);
    manager->Destroy();
}

TEST(KrzNodeAttribute, RedeclaringKeepsAChangedColor)
{
    KrzManager* manager = KrzManager::Create();
    KrzNodeAttribute* attribute = KrzNodeAttribute::Create(manager, "a");
    attribute->Color.SetVector({0.1, 0.2, 0.3});
    // Declaring the properties a second time must find the existing Color and leave its value
    // alone, not put back the default of 0.8.
    attribute->DeclareProperties(false);
    ExpectXYZ(KrzVector4(attribute->Color.GetVector()), 0.1, 0.2, 0.3);
    manager->Destroy();
}
