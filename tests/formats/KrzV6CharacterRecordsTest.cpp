// The version 6 character and constraint records written and read back (binary and ASCII), and
// hand-built character blocks: groups read by name across groups and by position, the rotation
// space without "MAX", and parent-constraint offsets of the older "Offset" field.
#include "KrzV6FixtureSupport.h"

#include "objects/KrzDataType.h"
#include "objects/KrzProperty.h"
#include "scene/deformation/KrzCharacter.h"
#include "scene/deformation/KrzConstraints.h"
#include "scene/scene/KrzNode.h"

#include <cstring>

using namespace krzsdk;

namespace {

// Tests character links and parent-constraint offsets in the version 6 format. The round trip
// sends a whole scene through the fixture's Write and Read, while the other tests write a small
// field file by hand and call the record reader on it directly. For those direct calls the order
// is fixed: open the file, read its first section, enter the "Constraint" block, then read the
// record into an object that exists already. Results are compared link by link through a node id,
// or through the constraint's properties.
class V6CharacterTest : public krztest::V6FileTest {
protected:
    // Reads a "Constraint" "Character" record whose block `body` fills into a new character.
    KrzCharacter* ReadHandCharacter(KrzScene* scene, const std::function<void(KrzFieldFile&)>& body)
    {
        // The body runs inside the open "Constraint" block, so it must close every field and block
        // it opens; otherwise the closing call here would end the wrong level.
        const std::string path = HandFile("character.krz", true, [&](KrzFieldFile& file) {
            file.BeginWriteField("Constraint");
            file.BeginWriteBlock();
            body(file);
            file.EndWriteBlockAndField();
        });
        KrzCharacter* character = scene->GetCharacter(scene->CreateCharacter("hand"));
        KrzFormatReaderV6 reader(manager, importer, 0, &status);
        EXPECT_TRUE(reader.OpenFile(path.c_str()));
        KrzFieldFile* file = reader.GetFieldFile();
        EXPECT_TRUE(file->ReadFirstSection());
        // The && matters: the block is entered only once the field is found, and ReadCharacter
        // starts from inside that block.
        EXPECT_TRUE(file->FindField("Constraint") && file->EnterFieldBlock());
        EXPECT_TRUE(reader.ReadCharacter(character));
        reader.CloseFile();
        return character;
    }
    static void Link(KrzFieldFile& file, const char* name, double x, const std::function<void()>& more = {})
    {
        // The name is put before the block opens, which makes it a value of the "LINK" field
        // itself, apart from the "NAME" field inside. An empty name selects reading by position.
        file.BeginWriteField("LINK");
        file.PutString(name);
        file.BeginWriteBlock();
        // A link without node or name counts as unset.
        file.WriteStringField("NAME", "template");
        file.WriteDoubleField("TOFFSETX", x);
        if (more) more();
        file.EndWriteBlockAndField();
    }
    static KrzCharacterLink LinkOf(const KrzCharacter* character, int nodeId)
    {
        // The caller gets its own copy. To change a character, edit the copy and hand it back
        // through SetCharacterLink.
        KrzCharacterLink link;
        character->GetCharacterLink(nodeId, &link);
        return link;
    }
};

TEST_F(V6CharacterTest, CharacterLinksAndParentOffsetsRoundTrip)
{
    // Kind 1 writes the binary file and kind 0 the ASCII one; both must pass the same checks.
    for (std::int32_t kind : {1, 0}) {
        SCOPED_TRACE(kind);
        KrzScene* scene = KrzScene::Create(manager, "scene");
        KrzNode* hips = KrzNode::Create(scene, "hipsNode");
        scene->GetRootNode()->AddChild(hips);
        KrzCharacter* character = scene->GetCharacter(scene->CreateCharacter("hero"));
        ASSERT_NE(character, nullptr);
        character->FindProperty("LockPick").SetBool(true);
        // Starting from the character's current link keeps the fields that are not set below at
        // their existing values.
        KrzCharacterLink link = LinkOf(character, 0);
        link.node = hips;
        link.templateName = KrzString("HipsTemplate");
        link.offsetT = KrzVector4(1.0, 2.0, 3.0, 0.0);
        link.offsetS = KrzVector4(2.0, 2.0, 2.0, 0.0);
        link.hasRotationSpace = true;
        link.preRotation = KrzVector4(10.0, 20.0, 30.0, 0.0);
        link.rotationOrder = 3;
        // Just the lower X limit is switched on, although both bounds get values on three axes.
        // Reading back can then tell a lost flag from a lost value: max X is 5 but must still come
        // back inactive.
        link.rotationLimits.SetMinXActive(true);
        link.rotationLimits.SetMin(KrzVector4(-5.0, -6.0, -7.0, 0.0));
        link.rotationLimits.SetMax(KrzVector4(5.0, 6.0, 7.0, 0.0));
        ASSERT_TRUE(character->SetCharacterLink(0, link));
        // A named link of a Leaf roll node is never written.
        KrzCharacterLink leaf = LinkOf(character, 201);
        leaf.templateName = KrzString("leaf");
        ASSERT_TRUE(character->SetCharacterLink(201, leaf));

        KrzNode* child = KrzNode::Create(scene, "child");
        KrzNode* parentNode = KrzNode::Create(scene, "parent");
        scene->GetRootNode()->AddChild(child);
        scene->GetRootNode()->AddChild(parentNode);
        KrzConstraintParent* constraint = KrzConstraintParent::Create(scene, "parentConstraint");
        constraint->SetConstrainedObject(child);
        constraint->AddConstraintSource(parentNode);
        // Offsets belong to a source, so the source is added first. Its node name "parent" becomes
        // the prefix of the property looked up after reading, "parent.Offset R".
        constraint->SetRotationOffset(parentNode, KrzVectorTemplate4<double>(15.0, 25.0, 35.0, 0.0));
        constraint->SetTranslationOffset(parentNode, KrzVectorTemplate4<double>(4.0, 5.0, 6.0, 0.0));
        const std::string path = Path(kind == 1 ? "character.krz" : "character-ascii.krz");
        ASSERT_TRUE(Write(scene, path, kind)) << writeStatus.Message();

        KrzScene* copy = KrzScene::Create(manager, "copy");
        ASSERT_TRUE(Read(copy, path)) << status.Message();
        ASSERT_EQ(copy->GetCharacterCount(), 1);
        const KrzCharacter* read = copy->GetCharacter(0);
        EXPECT_TRUE(read->FindProperty("LockPick").GetBool());
        // Different components are sampled from vectors with unequal values, such as offsetT[1] =
        // 2 out of (1, 2, 3), so swapped axes would show up.
        const KrzCharacterLink back = LinkOf(read, 0);
        EXPECT_STREQ(back.templateName.Text(), "HipsTemplate");
        EXPECT_EQ(back.offsetT[1], 2.0);
        EXPECT_EQ(back.offsetS[0], 2.0);
        ASSERT_TRUE(back.hasRotationSpace);
        EXPECT_EQ(back.preRotation[2], 30.0);
        EXPECT_EQ(back.rotationOrder, 3);
        EXPECT_TRUE(back.rotationLimits.GetMinXActive());
        EXPECT_FALSE(back.rotationLimits.GetMaxXActive());
        EXPECT_EQ(back.rotationLimits.GetMin()[1], -6.0);
        EXPECT_EQ(back.rotationLimits.GetMax()[2], 7.0);
        EXPECT_TRUE(LinkOf(read, 201).templateName.IsEmpty());

        KrzConstraintParent* readConstraint = nullptr;
        // The scene holds one parent constraint, so keeping the last match is enough; the
        // assertion below stops the test if none was read.
        for (int i = 0; i < copy->GetSrcObjectCount(KrzConstraintParent::ClassId); ++i)
            readConstraint = static_cast<KrzConstraintParent*>(copy->GetSrcObject(KrzConstraintParent::ClassId, i));
        ASSERT_NE(readConstraint, nullptr);
        const KrzProperty rotation = readConstraint->FindProperty("parent.Offset R");
        ASSERT_TRUE(rotation.IsValid());
        EXPECT_EQ(rotation.GetVector()[1], 25.0);
        EXPECT_EQ(readConstraint->FindProperty("parent.Offset T").GetVector()[2], 6.0);
        copy->Destroy(true);
        scene->Destroy(true);
    }
}

// Named "LINK" fields are found in the block's group or an earlier one; an empty first name reads
// the fields by position, and fields beyond the group are skipped.
TEST_F(V6CharacterTest, GroupsByNameAndByPosition)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzCharacter* named = ReadHandCharacter(scene, [](KrzFieldFile& file) {
        file.BeginWriteField("SPINE");
        file.BeginWriteBlock();
        // Hips is found although it is written in the "SPINE" block and carries a "Character::"
        // prefix.
        Link(file, "Character::Hips", 1.0);
        Link(file, "Spine1", 2.0);
        Link(file, "LeftHandThumb1", 9.0);  // a later group: not searched
        file.EndWriteBlockAndField();
    });
    EXPECT_EQ(LinkOf(named, 0).offsetT[0], 1.0);
    EXPECT_EQ(LinkOf(named, 10).offsetT[0], 2.0);
    // The thumb's 9.0 must not arrive, so the offset stays at zero.
    EXPECT_EQ(LinkOf(named, 37).offsetT[0], 0.0);

    KrzCharacter* positional = ReadHandCharacter(scene, [](KrzFieldFile& file) {
        file.BeginWriteField("AUXILIARY");
        file.BeginWriteBlock();
        // Ten unnamed links are written for a group of nine, so the tenth, with offset 19, has no
        // node to go to and must not make the read fail.
        for (int i = 0; i < 10; ++i) Link(file, "", 10.0 + i);
        file.EndWriteBlockAndField();
    });
    // Node ids in the group's positional order: the first link (10) goes to node 4, the fourth
    // (13) to node 15 and the ninth (18) to node 200.
    const int auxiliary[] = {4, 8, 11, 15, 19, 98, 99, 199, 200};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(LinkOf(positional, auxiliary[i]).offsetT[0], 10.0 + i) << i;
}

TEST_F(V6CharacterTest, RotationSpaceWithoutMaxRepeatsMin)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzCharacter* character = ReadHandCharacter(scene, [](KrzFieldFile& file) {
        // This group holds the link's fields directly in its block, without a "LINK" field around
        // them.
        file.BeginWriteField("REFERENCE");
        file.BeginWriteBlock();
        file.WriteStringField("NAME", "reference");
        file.BeginWriteField("ROTATIONSPACE");
        file.BeginWriteBlock();
        const double min[3] = {1.0, 2.0, 3.0};
        file.WriteDoublesField("MIN", min, 3);
        file.EndWriteBlockAndField();
        file.EndWriteBlockAndField();
    });
    const KrzCharacterLink link = LinkOf(character, 67);
    ASSERT_TRUE(link.hasRotationSpace);
    EXPECT_EQ(link.rotationLimits.GetMin()[2], 3.0);
    // The maximum repeats the minimum axis by axis: Z gives 3 and X gives 1, so one value spread
    // over the axes would fail.
    EXPECT_EQ(link.rotationLimits.GetMax()[2], 3.0);
    EXPECT_EQ(link.rotationLimits.GetMax()[0], 1.0);
}

// Version 6 takes only a property whose name ends with ".Offset R".
TEST_F(V6CharacterTest, OlderParentOffsetsNeedTheExactSuffix)
{
    for (const char* name : {"src.Offset R", "src.Offset R extra"}) {
        SCOPED_TRACE(name);
        const std::string path = HandFile("offset.krz", true, [](KrzFieldFile& file) {
            file.BeginWriteField("Constraint");
            file.BeginWriteBlock();
            file.WriteIntField("Version", 101);
            file.BeginWriteField("Offset");
            // The field carries the numbers 1 to 9 in a row. Rotation takes 1, 2, 3 and
            // translation 4, 5, 6, which is why translation[2] is expected to be 6.
            for (int i = 1; i <= 9; ++i) file.PutDouble(i);
            file.EndWriteField();
            file.EndWriteBlockAndField();
        });
        KrzScene* scene = KrzScene::Create(manager, "scene");
        KrzConstraintParent* constraint = KrzConstraintParent::Create(scene, "c");
        const KrzDataType vector = KrzGetBuiltInDataType(KrzBuiltInDataType::Vector);
        // Both properties are created by hand because the constraint has no source here; the
        // reader can find them by name only.
        KrzProperty rotation = KrzProperty::Create(constraint, vector, name);
        KrzProperty translation = KrzProperty::Create(constraint, vector, "src.Offset T");
        KrzFormatReaderV6 reader(manager, importer, 0, &status);
        ASSERT_TRUE(reader.OpenFile(path.c_str()));
        KrzFieldFile* file = reader.GetFieldFile();
        ASSERT_TRUE(file->ReadFirstSection());
        ASSERT_TRUE(file->FindField("Constraint") && file->EnterFieldBlock());
        // A name that does not match is no error: the record still reads successfully and the
        // offsets stay zero.
        EXPECT_TRUE(reader.ReadConstraint(constraint));
        reader.CloseFile();
        const bool exact = std::strcmp(name, "src.Offset R") == 0;
        EXPECT_EQ(rotation.GetVector()[0], exact ? 1.0 : 0.0);
        // Translation depends on the rotation name too. With "src.Offset R extra" it stays zero,
        // although "src.Offset T" itself is spelled correctly.
        EXPECT_EQ(translation.GetVector()[2], exact ? 6.0 : 0.0);
        scene->Destroy(true);
    }
    // With the constraint option off the record is refused.
    settings->SetBoolProp("Import|AdvOptGrp|FileFormat|Krz|Constraint", false);
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzFormatReaderV6 reader(manager, importer, 0, &status);
    EXPECT_FALSE(reader.ReadConstraint(KrzConstraintParent::Create(scene, "c")));
}

} // namespace
