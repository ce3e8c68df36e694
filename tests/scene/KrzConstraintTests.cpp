// Constraint base and kinds: declared properties, per-source weights and offsets, references.
#include "KrzSceneTestSupport.h"

#include "scene/deformation/KrzConstraints.h"
#include "scene/scene/KrzNode.h"

#include <string>

namespace krztest {
namespace {

using namespace krzsdk;
using Vector3 = KrzVectorTemplate3<double>;
using Vector4 = KrzVectorTemplate4<double>;

using ConstraintTest = SceneTest;

// The check on Get is non-fatal, so a missing property is reported by name and the function still
// returns. The start value -1.0 differs from the 0.0, 35.0, 50.0 and 100.0 that callers compare
// with, so their own check fails too unless Get wrote something.
double ReadDouble(const KrzObject* object, const char* name)
{
    double value = -1.0;
    EXPECT_TRUE(object->FindProperty(name).Get(&value, KrzTypeCode::Number)) << name;
    return value;
}

// The fallback false is also what several callers expect, as with "Lock". For those, only the
// check on Get reveals a missing property.
bool ReadBool(const KrzObject* object, const char* name)
{
    bool value = false;
    EXPECT_TRUE(object->FindProperty(name).Get(&value, KrzTypeCode::Bool)) << name;
    return value;
}

// The start value (-1, -1, -1) matches no vector expected in these tests, so a failed read cannot
// pass for a default such as (0, 0, 0).
Vector3 ReadVector(const KrzObject* object, const char* name)
{
    Vector3 value(-1, -1, -1);
    EXPECT_TRUE(object->FindProperty(name).Get(&value, KrzTypeCode::Vector)) << name;
    return value;
}

// Components are compared exactly, with no tolerance. That holds because the expected values are
// small whole numbers which a double represents exactly.
void ExpectVector(const Vector3& v, double x, double y, double z, const char* what)
{
    EXPECT_EQ(v[0], x) << what;
    EXPECT_EQ(v[1], y) << what;
    EXPECT_EQ(v[2], z) << what;
}

TEST_F(ConstraintTest, BaseDeclaresItsThreePropertiesAndAnswersNothing)
{
    // The base class can be created on its own. Its queries then give neutral answers: no
    // constrained object, zero sources, and null for an index at or below the empty range.
    KrzConstraint* constraint = KrzConstraint::Create(manager, "C");
    ASSERT_NE(constraint, nullptr);
    EXPECT_EQ(constraint->GetConstraintType(), KrzConstraintType::Undefined);
    EXPECT_EQ(constraint->GetConstraintType(), KrzConstraint::TypeUnknown);
    EXPECT_EQ(constraint->GetConstrainedObject(), nullptr);
    EXPECT_EQ(constraint->GetConstraintSourceCount(), 0);
    EXPECT_EQ(constraint->GetConstraintSource(0), nullptr);
    EXPECT_EQ(constraint->GetConstraintSource(-1), nullptr);
    EXPECT_TRUE(ReadBool(constraint, "Active"));
    EXPECT_FALSE(ReadBool(constraint, "Lock"));
    EXPECT_EQ(ReadDouble(constraint, "Weight"), 100.0);
    // The raw flag bits are pinned per property, so a change to the flags set at declaration fails
    // here even when the default values stay the same.
    EXPECT_TRUE(constraint->Weight.GetFlag(0x2));
    EXPECT_FALSE(constraint->Active.GetFlag(0x2));
    EXPECT_TRUE(constraint->Lock.GetFlag(0x1));
    EXPECT_STREQ(constraint->GetObjectTypePrefix().Text(), "Constraint::");
    // The cast gives the null the type KrzObject*, which selects the Create overload that takes an
    // object. With no object to create in, the result is null rather than a detached constraint.
    EXPECT_EQ(KrzConstraint::Create(static_cast<KrzObject*>(nullptr), "C"), nullptr);
}

TEST_F(ConstraintTest, SourceWeightsLiveUnderTheSourcesCurrentName)
{
    KrzConstraint* constraint = KrzConstraint::Create(manager, "C");
    KrzNode* hips = KrzNode::Create(manager, "Hips");
    ASSERT_NE(hips, nullptr);
    // Until a weight is stored the getter answers 100.0, for a null source as well as for a real
    // one. A result of 100.0 therefore does not prove that a weight was set.
    EXPECT_EQ(constraint->GetSourceWeight(nullptr), 100.0);
    EXPECT_EQ(constraint->GetSourceWeight(hips), 100.0);
    constraint->SetSourceWeight(nullptr, 5.0);  // nothing happens

    constraint->SetSourceWeight(hips, 20.0);
    constraint->SetSourceWeight(hips, 35.0);  // the one property, second value wins
    EXPECT_EQ(constraint->GetSourceWeight(hips), 35.0);
    // The property name is the node's name followed by ".Weight", so the source "Hips" gives
    // "Hips.Weight".
    const KrzProperty weight = constraint->FindProperty("Hips.Weight");
    ASSERT_TRUE(weight.IsValid());
    EXPECT_TRUE(weight.GetFlag(0x2));
    // FindProperty yields a single property and could not show a duplicate. Walking the whole list
    // proves that the second SetSourceWeight reused the property made by the first.
    int count = 0;
    for (KrzProperty p = constraint->GetFirstProperty(); p.IsValid(); p = constraint->GetNextProperty(p)) {
        if (std::string(p.GetNameText()) == "Hips.Weight") ++count;
    }
    EXPECT_EQ(count, 1);

    // A renamed source is looked up by its new name; the old property keeps its value.
    hips->SetName("Pelvis");
    // The lookup now asks for "Pelvis.Weight", which was not set, and falls back to 100.0 instead
    // of 35.0. Code that renames a source has to set its weight again.
    EXPECT_EQ(constraint->GetSourceWeight(hips), 100.0);
    EXPECT_EQ(ReadDouble(constraint, "Hips.Weight"), 35.0);
}

TEST_F(ConstraintTest, KindsReportTheirTypesAndDefaults)
{
    // The order of the rows matters: the checks after the loop pick kinds by index (0 position, 1
    // rotation, 2 scale, 3 parent, 4 IK, 5 aim, 6 custom) and downcast two of them without a
    // runtime check. Add new kinds at the end, or adjust those indices.
    struct Row {
        KrzConstraint* constraint;
        KrzConstraintType type;
        const char* subtype;
    } rows[] = {
        {KrzConstraintPosition::Create(manager, "P"), KrzConstraintType::Position, "Position From Positions"},
        {KrzConstraintRotation::Create(manager, "R"), KrzConstraintType::Rotation, "Rotation From Rotations"},
        {KrzConstraintScale::Create(manager, "S"), KrzConstraintType::Scale, "Scale From Scales"},
        {KrzConstraintParent::Create(manager, "PC"), KrzConstraintType::Parent, "Parent-Child"},
        {KrzConstraintSingleChainIK::Create(manager, "IK"), KrzConstraintType::SingleChainIK, "Single Chain IK"},
        {KrzConstraintAim::Create(manager, "A"), KrzConstraintType::Aim, "Aim"},
        {KrzConstraintCustom::Create(manager, "Cu"), KrzConstraintType::Custom, "Custom"},
    };
    for (const Row& row : rows) {
        // A fatal check is used because the next lines dereference the pointer. Once the loop has
        // finished, all the rows are known to be non-null, which the code below relies on.
        ASSERT_NE(row.constraint, nullptr) << row.subtype;
        EXPECT_EQ(row.constraint->GetConstraintType(), row.type) << row.subtype;
        EXPECT_STREQ(row.constraint->GetFileSubType(), row.subtype);
        EXPECT_STREQ(row.constraint->GetObjectTypePrefix().Text(), "Constraint::") << row.subtype;
        EXPECT_EQ(ReadDouble(row.constraint, "Weight"), 100.0) << row.subtype;
    }

    // static_cast does not verify the type, so this is valid only while row 3 holds the parent
    // constraint.
    auto* parent = static_cast<KrzConstraintParent*>(rows[3].constraint);
    for (const char* name : {"AffectTranslationX", "AffectTranslationY", "AffectTranslationZ", "AffectRotationX",
                             "AffectRotationY", "AffectRotationZ"})
        EXPECT_TRUE(ReadBool(parent, name)) << name;
    // Scaling starts switched off for a parent constraint, unlike translation and rotation, so the
    // three names need a loop with the opposite expectation.
    for (const char* name : {"AffectScalingX", "AffectScalingY", "AffectScalingZ"}) EXPECT_FALSE(ReadBool(parent, name)) << name;

    ExpectVector(ReadVector(rows[0].constraint, "Translation"), 0, 0, 0, "Translation");
    ExpectVector(ReadVector(rows[1].constraint, "Rotation"), 0, 0, 0, "Rotation");
    ExpectVector(ReadVector(rows[2].constraint, "Scaling"), 0, 0, 0, "Scaling");
    // The row stores a base pointer, and Scaling is reached through the derived class, hence the
    // cast. Row 2 must stay the scale constraint.
    EXPECT_TRUE(static_cast<KrzConstraintScale*>(rows[2].constraint)->Scaling.GetFlag(0x2));
    EXPECT_TRUE(ReadBool(rows[2].constraint, "AffectZ"));

    KrzConstraint* aim = rows[5].constraint;
    ExpectVector(ReadVector(aim, "WorldUpVector"), 0, 1, 0, "WorldUpVector");
    ExpectVector(ReadVector(aim, "UpVector"), 0, 1, 0, "UpVector");
    ExpectVector(ReadVector(aim, "AimVector"), 1, 0, 0, "AimVector");
    ExpectVector(ReadVector(aim, "RotationOffset"), 0, 0, 0, "RotationOffset");
    const KrzProperty worldUpType = aim->FindProperty("WorldUpType");
    // The property has no enum entries, yet it stores the number 4. It is therefore read as an
    // Integer, and the start value -1 keeps an unwritten result from matching.
    EXPECT_EQ(worldUpType.GetEnumCount(), 0);
    std::int32_t value = -1;
    ASSERT_TRUE(worldUpType.Get(&value, KrzTypeCode::Integer));
    EXPECT_EQ(value, 4);

    KrzConstraint* ik = rows[4].constraint;
    ExpectVector(ReadVector(ik, "PoleVector"), 0, 1, 0, "PoleVector");
    EXPECT_EQ(ReadDouble(ik, "Twist"), 0.0);
    // Only the presence of these properties is checked, not their values. Three of the names
    // contain spaces, which are part of the lookup key.
    for (const char* name : {"First Joint", "End Joint", "Effector", "Pole Vector Object", "SolverType"})
        EXPECT_TRUE(ik->FindProperty(name).IsValid()) << name;
    // The custom kind has nothing beyond the base.
    EXPECT_FALSE(rows[6].constraint->FindProperty("AffectX").IsValid());
}

TEST_F(ConstraintTest, ParentSourceGetsWeightAndOffsets)
{
    KrzConstraintParent* constraint = KrzConstraintParent::Create(manager, "PC");
    KrzNode* arm = KrzNode::Create(manager, "Arm");
    KrzNode* stranger = KrzNode::Create(manager, "Stranger");
    constraint->AddConstraintSource(nullptr, 1.0);  // nothing
    // One call does two jobs: it connects the node as a source and creates "Arm.Weight",
    // "Arm.Offset T" and "Arm.Offset R". The offsets start at zero and the weight takes the given
    // 50.0.
    constraint->AddConstraintSource(arm, 50.0);
    EXPECT_EQ(ReadDouble(constraint, "Arm.Weight"), 50.0);
    for (const char* name : {"Arm.Offset T", "Arm.Offset R"}) {
        const KrzProperty offset = constraint->FindProperty(name);
        ASSERT_TRUE(offset.IsValid()) << name;
        EXPECT_TRUE(offset.GetFlag(0x2)) << name;
        ExpectVector(ReadVector(constraint, name), 0, 0, 0, name);
    }
    // A count of 1 also shows that the null source added above left no empty slot behind.
    EXPECT_EQ(constraint->GetConstraintSourceCount(), 1);
    EXPECT_EQ(constraint->GetConstraintSource(0), arm);
    EXPECT_EQ(constraint->GetConstraintSource(1), nullptr);
    // The offset property holds three components, and the getter supplies 1.0 as the fourth.
    const Vector4 zero = constraint->GetTranslationOffset(arm);
    EXPECT_EQ(zero[0], 0.0);
    EXPECT_EQ(zero[3], 1.0);

    // The fourth component is not kept. Setting (1, 2, 3, 9) stores (1, 2, 3), and reading it back
    // gives (1, 2, 3, 1), so the 9 must not reappear.
    constraint->SetTranslationOffset(arm, Vector4(1, 2, 3, 9));
    constraint->SetRotationOffset(arm, Vector4(0, 90, 0, 9));
    const Vector4 t = constraint->GetTranslationOffset(arm);
    const Vector4 r = constraint->GetRotationOffset(arm);
    EXPECT_EQ(t[0], 1.0);
    EXPECT_EQ(t[2], 3.0);
    EXPECT_EQ(t[3], 1.0);
    EXPECT_EQ(r[1], 90.0);

    // An object never added: no property is created, the getter answers (0, 0, 0, 1).
    constraint->SetTranslationOffset(stranger, Vector4(5, 5, 5, 1));
    // The property has to be looked up directly. The getter's (0, 0, 0, 1) is the same for a
    // source with zero offsets and for a node that was not added.
    EXPECT_FALSE(constraint->FindProperty("Stranger.Offset T").IsValid());
    const Vector4 none = constraint->GetRotationOffset(stranger);
    EXPECT_EQ(none[0], 0.0);
    EXPECT_EQ(none[3], 1.0);
    EXPECT_EQ(constraint->GetTranslationOffset(nullptr)[3], 1.0);
}

TEST_F(ConstraintTest, SingleReferencesReplaceTheirConnection)
{
    KrzConstraintPosition* position = KrzConstraintPosition::Create(manager, "P");
    KrzNode* first = KrzNode::Create(manager, "First");
    KrzNode* second = KrzNode::Create(manager, "Second");
    EXPECT_TRUE(position->SetConstrainedObject(first));
    EXPECT_TRUE(position->SetConstrainedObject(second));
    EXPECT_EQ(position->GetConstrainedObject(), second);
    // The count shows that the first node was disconnected, not merely hidden behind the second
    // one.
    EXPECT_EQ(position->ConstrainedObject.GetSourceObjectCountAny(), 1);
    // Null clears the reference and answers false.
    EXPECT_FALSE(position->SetConstrainedObject(nullptr));
    // The false returned for null does not mean that nothing changed: the reference was cleared.
    // Callers must not read that result as "left as it was".
    EXPECT_EQ(position->GetConstrainedObject(), nullptr);

    KrzConstraintAim* aim = KrzConstraintAim::Create(manager, "A");
    EXPECT_TRUE(aim->SetWorldUpObject(first));
    EXPECT_EQ(aim->GetWorldUpObject(), first);
    // The world up object and the sources are separate references. With one of each set, the
    // source count is 1 and index 0 is the source, not the up object.
    aim->AddConstraintSource(second, 70.0);
    EXPECT_EQ(aim->GetConstraintSourceCount(), 1);
    EXPECT_EQ(aim->GetConstraintSource(0), second);
    EXPECT_EQ(aim->GetSourceWeight(second), 70.0);
}

TEST_F(ConstraintTest, IkAndCustomReportNoSourcesThroughTheBase)
{
    KrzConstraintSingleChainIK* ik = KrzConstraintSingleChainIK::Create(manager, "IK");
    KrzNode* a = KrzNode::Create(manager, "A");
    KrzNode* b = KrzNode::Create(manager, "B");
    KrzNode* c = KrzNode::Create(manager, "C");
    EXPECT_TRUE(ik->SetFirstJoint(a));
    EXPECT_TRUE(ik->SetEndJoint(b));
    EXPECT_TRUE(ik->SetEffector(c));
    // Pole vector objects form a list with weights, whereas the first joint, end joint and
    // effector are single references.
    ik->AddPoleVectorObject(a, 10.0);
    ik->AddPoleVectorObject(b, 20.0);
    EXPECT_EQ(ik->GetFirstJoint(), a);
    EXPECT_EQ(ik->GetEndJoint(), b);
    EXPECT_EQ(ik->GetEffector(), c);
    EXPECT_EQ(ik->GetPoleVectorObjectCount(), 2);
    EXPECT_EQ(ik->GetPoleVectorObject(1), b);
    EXPECT_EQ(ik->GetPoleVectorObject(2), nullptr);
    // Pole vector weights go through the same per-source storage as ordinary source weights, so
    // the base getter finds them by node.
    EXPECT_EQ(ik->GetSourceWeight(b), 20.0);
    // Three references and two pole vector objects are set by now, yet the generic queries report
    // nothing. Code that walks constraints through the base class has to use the IK class itself
    // to reach these nodes.
    KrzConstraint* base = ik;
    EXPECT_EQ(base->GetConstrainedObject(), nullptr);
    EXPECT_EQ(base->GetConstraintSourceCount(), 0);
    EXPECT_EQ(base->GetConstraintSource(0), nullptr);

    KrzConstraintCustom* custom = KrzConstraintCustom::Create(manager, "Cu");
    EXPECT_EQ(custom->GetConstrainedObject(), nullptr);
    EXPECT_EQ(custom->GetConstraintSourceCount(), 0);
}

TEST_F(ConstraintTest, PositionRemovesSourcesButKeepsWeights)
{
    KrzConstraintPosition* position = KrzConstraintPosition::Create(manager, "P");
    KrzNode* source = KrzNode::Create(manager, "Src");
    KrzNode* stranger = KrzNode::Create(manager, "Stranger");
    position->AddConstraintSource(source, 40.0);
    EXPECT_EQ(position->GetConstraintSourceCount(), 1);
    EXPECT_FALSE(position->RemoveConstraintSource(nullptr));
    // Removing a node that is not a source still answers true and leaves the count at 1; false is
    // the answer for null. The result therefore cannot tell whether a source was really removed.
    EXPECT_TRUE(position->RemoveConstraintSource(stranger));
    EXPECT_EQ(position->GetConstraintSourceCount(), 1);
    EXPECT_TRUE(position->RemoveConstraintSource(source));
    EXPECT_EQ(position->GetConstraintSourceCount(), 0);
    // Removal cuts the connection but leaves the weight property. The getter returns the stored
    // 40.0 here, not the default 100.0.
    EXPECT_EQ(position->GetSourceWeight(source), 40.0);
}

} // namespace
} // namespace krztest

namespace krztest {
namespace {

using namespace krzsdk;
using CharacterLinkTest = SceneTest;

// A link record is a plain value that needs no manager, so this test runs without the scene
// fixture. A fresh record is not all zeros: the fourth component of these vectors is 1, and
// offsetS is 1 throughout.
TEST(KrzCharacterLinkRecord, ResetValuesAndCopiesWithoutHandles)
{
    KrzCharacterLink link;
    EXPECT_EQ(link.node, nullptr);
    EXPECT_TRUE(link.templateName.IsEmpty());
    for (const KrzVector4* v : {&link.offsetT, &link.offsetR, &link.parentROffset, &link.preRotation, &link.postRotation}) {
        EXPECT_EQ(v->x, 0.0);
        EXPECT_EQ(v->z, 0.0);
        EXPECT_EQ(v->w, 1.0);
    }
    EXPECT_EQ(link.offsetS.x, 1.0);
    EXPECT_EQ(link.offsetS.y, 1.0);
    EXPECT_EQ(link.offsetS.z, 1.0);
    EXPECT_EQ(link.offsetS.w, 1.0);
    EXPECT_EQ(link.axisLength, 1.0);
    EXPECT_EQ(link.rotationOrder, 0);
    EXPECT_FALSE(link.hasRotationSpace);
    EXPECT_FALSE(link.rotationLimits.GetAnyAxisActive());
}

TEST_F(CharacterLinkTest, SlotsBindNodesAndNodeDestructionClearsThem)
{
    KrzCharacter* character = KrzCharacter::Create(manager, "c");
    KrzNode* foot = KrzNode::Create(manager, "foot");
    KrzNode* other = KrzNode::Create(manager, "other");
    ASSERT_NE(character, nullptr);
    // Valid ids run from 0 to 240. The cases are the neighbours on either side, then 1 << 30 and
    // the most negative int, which would wrap if an index were scaled in 32 bits before the range
    // check.
    for (int id : {-1, 241, 1 << 30, static_cast<int>(0x80000000u)}) {
        EXPECT_FALSE(character->GetCharacterLink(id, nullptr)) << id;
        EXPECT_FALSE(character->SetCharacterLink(id, KrzCharacterLink(), true)) << id;
        EXPECT_EQ(character->GetCharacterLinkPtr(id), nullptr) << id;
    }
    // An empty slot reads as absent.
    EXPECT_FALSE(character->GetCharacterLink(3, nullptr));
    // The two accessors differ on an empty slot: the pointer form returns the slot as long as the
    // id is in range, while GetCharacterLink answers false until the slot holds something.
    ASSERT_NE(character->GetCharacterLinkPtr(240), nullptr);

    KrzCharacterLink link;
    link.node = foot;
    link.offsetT = KrzVector4(1, 2, 3, 1);
    ASSERT_TRUE(character->SetCharacterLink(3, link, true));
    // The result is an index into the node's entries, so 0 means "found, first entry" and not
    // failure. The second argument is the kind of slot: 0 for a character link here, and 1, 2 and
    // 3 for control set links, effectors and auxiliaries in the control set test below.
    EXPECT_EQ(foot->FindCharacterLink(character, 0, 3, 0), 0);
    KrzCharacterLink read;
    ASSERT_TRUE(character->GetCharacterLink(3, &read));
    EXPECT_EQ(read.node, foot);
    EXPECT_EQ(read.offsetT.y, 2.0);
    EXPECT_EQ(character->GetNodeReference(0, 3, 0), foot);

    // Rebinding moves the entry from the old node to the new one.
    link.node = other;
    ASSERT_TRUE(character->SetCharacterLink(3, link, true));
    EXPECT_EQ(foot->GetCharacterLinkCount(), 0);
    EXPECT_EQ(other->FindCharacterLink(character, 0, 3, 0), 0);

    // A template-only link is present without a node.
    KrzCharacterLink templateOnly;
    // Either a node or a template name is enough for a slot to count as present, so a reader must
    // still check the node for null after a successful Get.
    templateOnly.templateName = KrzString("TemplateHips");
    ASSERT_TRUE(character->SetCharacterLink(0, templateOnly, true));
    ASSERT_TRUE(character->GetCharacterLink(0, &read));
    EXPECT_EQ(read.node, nullptr);
    EXPECT_STREQ(read.templateName.Text(), "TemplateHips");

    other->Destroy();
    // The slot still exists, but its node pointer has been nulled rather than left dangling. The
    // offset (1, 2, 3, 1) stored earlier does not keep the slot present, since neither a node nor
    // a template name remains.
    EXPECT_EQ(character->GetCharacterLinkPtr(3)->node, nullptr);
    EXPECT_FALSE(character->GetCharacterLink(3, nullptr));

    // The character going first leaves no entry on its nodes.
    ASSERT_TRUE(character->SetNodeReference(0, 5, 0, foot));
    EXPECT_EQ(character->GetCharacterLinkPtr(5)->node, foot);
    EXPECT_FALSE(character->SetNodeReference(0, 241, 0, foot));
    character->Destroy();
    EXPECT_EQ(foot->GetCharacterLinkCount(), 0);
}

} // namespace
} // namespace krztest

namespace krztest {
namespace {

using namespace krzsdk;
using ControlSetTest = SceneTest;

// The expected flags are filled by position, in the order show, translation, rotation, then the
// two candidates. All are bool, so swapped values would compile without a warning and simply test
// the wrong thing.
struct Flags {
    bool show, t, r, ct, cr;
};

void ExpectFlags(const KrzControlSetEffector& e, const Flags& f, int id)
{
    EXPECT_EQ(e.show, f.show) << id;
    EXPECT_EQ(e.tActive, f.t) << id;
    EXPECT_EQ(e.rActive, f.r) << id;
    EXPECT_EQ(e.candidateTActive, f.ct) << id;
    EXPECT_EQ(e.candidateRActive, f.cr) << id;
}

TEST_F(ControlSetTest, EffectorsLinksAndAuxiliariesWithTheirNodeEntries)
{
    KrzCharacter* character = KrzCharacter::Create(manager, "c");
    KrzNode* n = KrzNode::Create(manager, "n");
    // This is a reference to the character's own set, not a copy. Bindings made below through the
    // character are therefore visible through it.
    KrzControlSet& set = *character->GetControlSet();
    EXPECT_EQ(set.GetOwner(), character);
    EXPECT_EQ(set.GetType(), 0);
    EXPECT_TRUE(set.GetUseAxis());
    EXPECT_FALSE(set.GetLockTransform());
    EXPECT_FALSE(set.GetLock3DPick());
    // An effector without a node reads as absent, so a new set answers false for each id.
    for (int id = 0; id < KrzControlSet::EffectorCount; ++id) EXPECT_FALSE(set.GetEffector(id, nullptr)) << id;

    KrzControlSetEffector effector;
    effector.node = n;
    effector.show = false;
    ASSERT_TRUE(set.SetEffector(1, effector));
    KrzControlSetEffector read;
    ASSERT_TRUE(set.GetEffector(1, &read));
    EXPECT_EQ(read.node, n);
    // Only show was changed on the record, so the other four flags are false in a new
    // KrzControlSetEffector. That differs from the defaults which Reset gives to a slot.
    ExpectFlags(read, {false, false, false, false, false}, 1);
    EXPECT_EQ(n->FindCharacterLink(character, 2, 1, 0), 0);
    // Clearing returns the slot to shown-only and drops the entry.
    ASSERT_TRUE(set.SetEffector(1, KrzControlSetEffector()));
    EXPECT_EQ(n->GetCharacterLinkCount(), 0);
    set.SetEffector(2, effector);
    set.Reset();
    EXPECT_EQ(n->GetCharacterLinkCount(), 0);
    // The defaults Reset restores, read through a bound node so Get answers.
    const Flags defaults[] = {{true, true, true, false, false}, {true, true, true, true, true}, {true, true, true, true, true},
                              {true, true, false, true, false}, {true, true, false, true, false}, {true, false, false, false, false}};
    // SetEffector would overwrite the flags with those of its record, while SetNodeReference binds
    // the node and leaves them alone. That makes the stored defaults readable: effector 0 has both
    // active flags but no candidates, and effector 5 is shown with everything else off.
    for (int id = 0; id < 6; ++id) {
        // Bind the node keeping the stored flags through the reference router.
        ASSERT_TRUE(character->SetNodeReference(2, id, 0, n));
        ASSERT_TRUE(set.GetEffector(id, &read));
        ExpectFlags(read, defaults[id], id);
    }
    // This drops the six bindings, so the node starts again with no entries. The entry indices 0
    // and 1 expected further down depend on it.
    set.Reset();

    KrzControlSetLink link{nullptr, KrzString("Hips")};
    ASSERT_TRUE(set.SetControlSetLink(5, link));
    EXPECT_TRUE(set.GetControlSetLink(5, nullptr));
    set.Reset();
    // Reset clears effectors but leaves control set links in place, so the template name survives.
    // A link is removed by storing an empty one.
    KrzControlSetLink kept;
    ASSERT_TRUE(set.GetControlSetLink(5, &kept));
    EXPECT_STREQ(kept.templateName.Text(), "Hips");
    ASSERT_TRUE(set.SetControlSetLink(5, KrzControlSetLink{}));
    EXPECT_FALSE(set.GetControlSetLink(5, nullptr));
    ASSERT_TRUE(set.SetControlSetLink(7, KrzControlSetLink{n, KrzString()}));
    EXPECT_EQ(n->FindCharacterLink(character, 1, 7, 0), 0);

    // Auxiliary numbers run from 1 to 14, so 0 and 15 are the nearest invalid values. Effector ids
    // end at 43 and link ids at 240.
    for (int aux : {0, 15}) EXPECT_FALSE(set.SetEffectorAux(0, n, aux)) << aux;
    EXPECT_FALSE(set.SetEffectorAux(44, n, 1));
    EXPECT_FALSE(set.SetEffector(44, effector));
    EXPECT_FALSE(set.SetEffector(-1, effector));
    EXPECT_FALSE(set.SetControlSetLink(241, link));
    ASSERT_TRUE(set.SetEffectorAux(0, n, 14));
    // The public auxiliary number is one-based but is recorded zero-based, so 14 becomes 13. The
    // result is 1 because the entry for link 7 already occupies index 0.
    EXPECT_EQ(n->FindCharacterLink(character, 3, 0, 13), 1);
    KrzNode* aux = nullptr;
    ASSERT_TRUE(set.GetEffectorAux(0, &aux, 14));
    EXPECT_EQ(aux, n);
    EXPECT_FALSE(set.GetEffectorAux(0, &aux, 13));

    // The node going first empties every slot it held.
    n->Destroy();
    // The node was held by two kinds of slot, an auxiliary and a link, and destroying it has to
    // clear both.
    EXPECT_FALSE(set.GetEffectorAux(0, nullptr, 14));
    EXPECT_FALSE(set.GetControlSetLink(7, nullptr));

    EXPECT_EQ(KrzControlSet::GetEffectorIdByName("RightFootExtraFingerEffector"), 43);
    EXPECT_EQ(KrzControlSet::GetEffectorName(44), nullptr);
}

TEST_F(ControlSetTest, PlugRoundTripSkipsNonNodes)
{
    KrzCharacter* character = KrzCharacter::Create(manager, "c");
    KrzControlSetPlug* plug = KrzControlSetPlug::Create(manager, "plug");
    KrzNode* hips = KrzNode::Create(manager, "hips");
    KrzNode* hand = KrzNode::Create(manager, "hand");
    KrzNode* helper = KrzNode::Create(manager, "helper");
    // A constraint is an object but not a node. It is connected before hips so that it takes the
    // first position, which means that simply reading source 0 would pick the wrong object.
    KrzConstraint* notANode = KrzConstraint::Create(manager, "x");
    ASSERT_NE(plug, nullptr);
    plug->ControlSetType.SetEnum(1);
    plug->UseAxis.SetBool(false);
    const int hipsProperty = 0;  // node id 0, "Hips"
    // The tag is the node id plus 1000, so id 0 gives 1000. The check confirms that property index
    // 0 really stands for that id.
    ASSERT_EQ(plug->GetNodeProperty(hipsProperty).GetUserTag(), 1000);
    plug->GetNodeProperty(hipsProperty).ConnectSourceObject(notANode);
    plug->GetNodeProperty(hipsProperty).ConnectSourceObject(hips);
    const KrzProperty leftHand = plug->GetEffectorProperty(18);
    ASSERT_EQ(leftHand.GetUserTag(), 1018);
    // The order of connection carries meaning: the first node becomes the effector's node and the
    // second becomes auxiliary 1.
    leftHand.ConnectSourceObject(hand);
    leftHand.ConnectSourceObject(helper);

    KrzControlSet& set = *character->GetControlSet();
    set.FromPlug(*plug);
    EXPECT_EQ(set.GetType(), 1);
    EXPECT_FALSE(set.GetUseAxis());
    KrzControlSetLink link;
    ASSERT_TRUE(set.GetControlSetLink(0, &link));
    EXPECT_EQ(link.node, hips);
    KrzControlSetEffector effector;
    ASSERT_TRUE(set.GetEffector(18, &effector));
    EXPECT_EQ(effector.node, hand);
    // An effector filled from a plug is shown, with its other four flags off.
    ExpectFlags(effector, {true, false, false, false, false}, 18);
    KrzNode* aux = nullptr;
    ASSERT_TRUE(set.GetEffectorAux(18, &aux, 1));
    EXPECT_EQ(aux, helper);

    KrzControlSetPlug* out = KrzControlSetPlug::Create(manager, "out");
    out->GetNodeProperty(1).ConnectSourceObject(helper);  // stale: cleared by ToPlug
    set.ToPlug(*out);
    EXPECT_EQ(out->ControlSetType.GetEnum(), 1);
    EXPECT_FALSE(out->UseAxis.GetBool());
    EXPECT_EQ(out->GetNodeProperty(0).GetSourceObjectAt(0), hips);
    // The original plug had two connections here. Only the node was taken into the set, so one
    // comes back out.
    EXPECT_EQ(out->GetNodeProperty(0).GetSourceObjectCountAny(), 1);
    EXPECT_EQ(out->GetNodeProperty(1).GetSourceObjectCountAny(), 0);
    const KrzProperty outHand = out->GetEffectorProperty(18);
    // The effector node is written first and the auxiliary after it, which is the order that
    // FromPlug reads. The count is a fatal check because both positions are read next.
    ASSERT_EQ(outHand.GetSourceObjectCountAny(), 2);
    EXPECT_EQ(outHand.GetSourceObjectAt(0), hand);
    EXPECT_EQ(outHand.GetSourceObjectAt(1), helper);
}

} // namespace
} // namespace krztest
