// The ASF skeleton model and text engine: sections, units, bones, limits, hierarchy, base frames,
// bad input, and the written text.
#include "KrzAcclaimTestSupport.h"

#include <cmath>
#include <limits>

namespace {

using namespace krzsdk;
using krztest::AcclaimTest;
using krztest::AsfBone;
using krztest::AsfText;

// Checks the ASF skeleton in both directions: text parsed into a tree of bones, and a tree written
// as text. The reading tests compose a file with AsfText and AsfBone, pass it to ParseAsf, and
// take a null result as a refused read; the writing tests build the bones by hand and give them to
// an engine. Warnings and errors gather in one shared list, so a test that checks messages case by
// case clears it first, or an earlier case could satisfy a later check. Models created by hand are
// added to the fixture's list of models.
class AsfEngineTest : public AcclaimTest {
protected:
    // A bone with one rx channel and its vector, appended under `parent`.
    static KrzAsfBone* AddBone(KrzAsfBone* parent, const char* name, const KrzVector4& direction, double length)
    {
        KrzAsfBone* bone = KrzAsfBone::Create();
        bone->SetName(name);
        // dofCount is also the index of the next free slot, so the entry and the count are set in
        // one step.
        bone->dofs[bone->dofCount++] = KrzAsfRx;
        bone->direction = direction;
        bone->length = length;
        parent->AddChild(bone);
        return bone;
    }
};

TEST_F(AsfEngineTest, UnitsScaleLengthsAndSetTheAngleFactor)
{
    KrzAsfScene* model = ParseAsf(AsfText(AsfBone("a", "dof rx", "", "0 1 0", "4.5"), "",
                                          "  mass 2.0\n  length 0.45\n  angle rad\n"));
    ASSERT_NE(model, nullptr);
    EXPECT_STREQ(model->GetName(), "test");
    EXPECT_DOUBLE_EQ(model->massUnit, 2.0);
    EXPECT_DOUBLE_EQ(model->lengthUnit, 0.45);
    // 180 / pi, the factor from radians to degrees.
    EXPECT_DOUBLE_EQ(model->angleFactor, 57.29577951308232);
    ASSERT_EQ(model->root->GetChildCount(), 1);
    // A file length is divided by the unit and taken from inches to centimetres: 4.5 / 0.45 = 10,
    // and 10 x 2.54 = 25.4.
    EXPECT_NEAR(model->root->ChildAt(0)->length, 25.4, 1e-12);

    // Another angle word keeps degrees; a length unit that is 0, negative or not finite is unusable.
    const char* kBadUnits[] = {"  length 0\n  angle grad\n", "  length -2\n  angle grad\n",
                               "  length inf\n  angle grad\n", "  length abc\n  angle grad\n"};
    // A bad unit does not fail the read. Both fall back, the length unit to 1 and the angle factor
    // to 1 for degrees, and each fallback leaves its own message.
    for (const char* units : kBadUnits) {
        SCOPED_TRACE(units);
        krztest::AcclaimMessages().clear();
        model = ParseAsf(AsfText(AsfBone("a", "dof rx", "", "0 1 0", "4.5"), "", units));
        ASSERT_NE(model, nullptr);
        EXPECT_DOUBLE_EQ(model->lengthUnit, 1.0);
        EXPECT_DOUBLE_EQ(model->angleFactor, 1.0);
        EXPECT_TRUE(HasMessage("Can't read length unit, using 1.000000\n"));
        EXPECT_TRUE(HasMessage("Unknown angle unit, using default (deg)\n"));
    }
}

TEST_F(AsfEngineTest, VersionAndNameWarnings)
{
    struct Case {
        const char* version;
        const char* message;
    };
    // A null message means the read must be silent. Versions are compared as numbers, which is why
    // 1.1 passes as 1.10; the other two warn and the read still goes on.
    const Case kCases[] = {
        {":version 1.1", nullptr},
        {":version 1.10", nullptr},
        {":version 2.0", "ASF read warning (line 1): Bad File format version (2.000000), trying 1.10\n"},
        {":version x", "Can't read file format version (x), trying version 1.10\n"},
    };
    for (const Case& entry : kCases) {
        SCOPED_TRACE(entry.version);
        krztest::AcclaimMessages().clear();
        std::string text = AsfText(AsfBone("a"));
        // Swaps the first line up to its line break, which stays, so the rest of the text keeps
        // its line numbers.
        text.replace(0, text.find('\n'), entry.version);
        ASSERT_NE(ParseAsf(text), nullptr);
        if (entry.message == nullptr) {
            EXPECT_TRUE(krztest::AcclaimMessages().empty());
        } else {
            EXPECT_TRUE(HasMessage(entry.message)) << (krztest::AcclaimMessages().empty() ? "" : krztest::AcclaimMessages()[0]);
        }
    }
    // An empty name becomes "Untitled"; a long one is cut to 50 characters.
    std::string text = AsfText(AsfBone("a"));
    // 10 is the length of ":name test", so the keyword is left with no word after it.
    text.replace(text.find(":name test"), 10, ":name");
    KrzAsfScene* model = ParseAsf(text);
    ASSERT_NE(model, nullptr);
    EXPECT_STREQ(model->GetName(), "Untitled");
    EXPECT_TRUE(HasMessage("Can't read skeleton name, using \"Untitled\"\n"));
    // The text now has the bare keyword, 5 characters, which is replaced by the keyword and a name
    // of 60 letters.
    text.replace(text.find(":name"), 5, ":name " + std::string(60, 'n'));
    model = ParseAsf(text);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(std::string(model->GetName()), std::string(50, 'n'));
}

TEST_F(AsfEngineTest, ChannelsAndLimits)
{
    // The "l" is no known channel: it is reported once and dropped, leaving three channels for the
    // three pairs of limits. The pairs go to rx, ry and rz in the order of the dof line, may stand
    // on lines of their own, and take a comma or a space between the numbers.
    KrzAsfScene* model = ParseAsf(AsfText(AsfBone("a", "dof rx ry rz l", "limits (-inf, 90)\n    (-180, 180)\n    (0 inf)")));
    ASSERT_NE(model, nullptr);
    const KrzAsfBone* bone = model->root->ChildAt(0);
    ASSERT_NE(bone, nullptr);
    ASSERT_EQ(bone->dofCount, 3);
    EXPECT_EQ(bone->dofs[0], KrzAsfRx);
    EXPECT_EQ(bone->dofs[1], KrzAsfRy);
    EXPECT_EQ(bone->dofs[2], KrzAsfRz);
    EXPECT_EQ(CountMessages("Unknown degree of freedom ("), 1);
    // Index 0 is the lower limit and index 1 the upper. An infinite side is stored as inactive, so
    // (-inf, 90) leaves just the upper one in force.
    EXPECT_FALSE(bone->limitActive[KrzAsfRx][0]);
    EXPECT_TRUE(bone->limitActive[KrzAsfRx][1]);
    EXPECT_EQ(bone->limits[KrzAsfRx][1], 90.0);
    EXPECT_TRUE(bone->limitActive[KrzAsfRy][0] && bone->limitActive[KrzAsfRy][1]);
    EXPECT_EQ(bone->limits[KrzAsfRy][0], -180.0);
    EXPECT_EQ(bone->limits[KrzAsfRy][1], 180.0);
    EXPECT_TRUE(bone->limitActive[KrzAsfRz][0]);
    EXPECT_EQ(bone->limits[KrzAsfRz][0], 0.0);
    EXPECT_FALSE(bone->limitActive[KrzAsfRz][1]);

    // Axis orders: the keyword's order, the values taken in its sequence.
    model = ParseAsf(AsfText(AsfBone("a", "dof rx", "", "0 1 0", "1", "10 20 30 xzy") + AsfBone("b", "dof rx", "", "0 1 0", "1", "0 0 0 yxz")));
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->root->ChildAt(0)->axisOrder, 3);
    EXPECT_EQ(model->root->ChildAt(1)->axisOrder, 1);
    // The expected matrix is made from the same three numbers under order 3, so the parsed axis
    // must have used both the numbers and the order word.
    KrzMatrix expected;
    expected.SetRotationOrdered(KrzVector4(10, 20, 30, 0), 3);
    const KrzVector4 row = model->root->ChildAt(0)->axisMatrix.GetRow(1);
    EXPECT_NEAR(row.x, expected.GetRow(1).x, 1e-12);
    EXPECT_NEAR(row.z, expected.GetRow(1).z, 1e-12);
}

TEST_F(AsfEngineTest, RotationOrderOfAChannelList)
{
    struct Case {
        std::vector<std::int32_t> dofs;
        std::int32_t order;
    };
    // Translation channels do not count towards the order: the last list is judged by rz rx ry and
    // gives 4. A list without rotations gives 0. These codes are not the axisOrder codes for the
    // same letters: the axis word yxz gives 1, while the channels ry rx rz give 3.
    const Case kCases[] = {
        {{KrzAsfRx, KrzAsfRy, KrzAsfRz}, 0},
        {{KrzAsfRz, KrzAsfRy, KrzAsfRx}, 5},
        {{KrzAsfRy, KrzAsfRx, KrzAsfRz}, 3},
        {{}, 0},
        {{KrzAsfTx, KrzAsfTy, KrzAsfTz, KrzAsfRz, KrzAsfRx, KrzAsfRy}, 4},
    };
    for (const Case& entry : kCases) {
        // The method needs nothing but the channel list, so a bare bone outside any skeleton will
        // do.
        KrzAsfBone bone;
        bone.dofCount = static_cast<std::int32_t>(entry.dofs.size());
        for (std::size_t i = 0; i < entry.dofs.size(); ++i) bone.dofs[i] = entry.dofs[i];
        EXPECT_EQ(bone.RotationOrderFromDofs(), entry.order);
    }
}

TEST_F(AsfEngineTest, ErrorsFailTheRead)
{
    struct Case {
        std::string text;
        const char* message;
    };
    // A null message means that just the failure is checked. Some cases hang on a count: "limits
    // (1 2)" gives one pair for two channels, and the seventh channel is one more than a bone can
    // hold. The hierarchy cases differ in which side is unknown: in "a b" the child b does not
    // exist, in "b a" the parent b does not.
    const Case kCases[] = {
        {AsfText("  begin\n    name a\n    direction 0 1 0\n    axis 0 0 0 XYZ\n  end\n"), "Bone has no length\n"},
        {AsfText("  begin\n    direction 0 1 0\n    length 1\n  end\n"), "Bone has no name\n"},
        {AsfText("  begin\n    name a\n    length 1\n  end\n"), "Bone has no direction\n"},
        {AsfText(AsfBone("root")), "Forbidden bone name\n"},
        {AsfText(AsfBone("a", "dof rx ry", "limits (1 2)\n  end")), "Can't read dof limits\n"},
        {AsfText(AsfBone("a", "dof rx", "", "0 1 0", "1", "0 0 0 abc")), "Unknown rotation order\n"},
        {AsfText(AsfBone("a"), "    a b\n"), "Unknown child bone name (b)\n"},
        {AsfText(AsfBone("a"), "    b a\n"), "Unknown parent bone name (b)\n"},
        // A cycle: a under b, then b under a.
        {AsfText(AsfBone("a") + AsfBone("b"), "    b a\n    a b\n"), "cycle"},
        {AsfText(AsfBone("a") + AsfBone("b"), "    a a\n"), "cycle"},
        {AsfText(AsfBone("a", "dof rx ry rz tx ty tz rx")), "Too many degrees of freedom\n"},
        {":bonedata\n" + AsfBone("a"), "root"},
        {AsfText(AsfBone("a")) + ":root\n  order TX\n", "Second root"},
        {":version 1.10\n:name x\n:documentation\n", nullptr},
        {":version 1.10\n:bonedata\n", "root"},
        // Cut inside a bone.
        {AsfText("  begin\n    name a\n"), nullptr},
    };
    for (const Case& entry : kCases) {
        SCOPED_TRACE(entry.text);
        // Messages of the case before would otherwise be found by the check below.
        krztest::AcclaimMessages().clear();
        EXPECT_EQ(ParseAsf(entry.text), nullptr);
        if (entry.message != nullptr) {
            EXPECT_TRUE(HasMessage(entry.message));
        }
    }
}

TEST_F(AsfEngineTest, DirectionsAreUnitVectorsEvenWhenTheirLengthOverflows)
{
    // Squaring 4.48e205 gives about 2e411, past the largest double of about 1.8e308, so a plain
    // length would be infinite and the division would give a zero vector. Squaring 3e-200 gives
    // 9e-400, which rounds to 0, so a plain length would make that direction look empty.
    struct Case {
        const char* direction;
        KrzVector4 unit;
    };
    // Huge or tiny components square beyond a double; the direction is still normalised. A zero
    // vector stays zero.
    const Case kCases[] = {
        {"3 4 0", KrzVector4(0.6, 0.8, 0, 0)},
        {"1 -4.48e205 -911", KrzVector4(0, -1, 0, 0)},
        {"1e300 0 -1e300", KrzVector4(std::sqrt(0.5), 0, -std::sqrt(0.5), 0)},
        {"0 3e-200 -4e-200", KrzVector4(0, 0.6, -0.8, 0)},
        {"0 0 0", KrzVector4()},
    };
    for (const Case& entry : kCases) {
        SCOPED_TRACE(entry.direction);
        KrzAsfScene* model = ParseAsf(AsfText(AsfBone("a", "dof rx", "", entry.direction, "2")));
        ASSERT_NE(model, nullptr);
        const KrzAsfBone* bone = model->root->ChildAt(0);
        EXPECT_NEAR(bone->direction.x, entry.unit.x, 1e-12);
        EXPECT_NEAR(bone->direction.y, entry.unit.y, 1e-12);
        EXPECT_NEAR(bone->direction.z, entry.unit.z, 1e-12);
        // The bone vector stays finite: it is what the writer turns back into a length.
        EXPECT_NEAR(bone->offset.Length(), entry.unit.Length() * 2 * 2.54, 1e-9);
    }
}

TEST_F(AsfEngineTest, HierarchyMovesOnlyBonesStillUnderTheRoot)
{
    // The first parent to claim a bone keeps it. "a b c" moves b and c under a, so the later "d b"
    // finds b no longer under the root and leaves it there.
    KrzAsfScene* model = ParseAsf(AsfText(AsfBone("a") + AsfBone("b") + AsfBone("c") + AsfBone("d"),
                                          "    root a d\n    a b c\n    d b\n"));
    ASSERT_NE(model, nullptr);
    KrzAsfBone* a = model->root->FindByName("a");
    KrzAsfBone* b = model->root->FindByName("b");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->GetChildCount(), 2);
    // Children keep the order in which the line lists them, b before c.
    EXPECT_EQ(a->ChildAt(0), b);
    // The child list and the parent pointer are separate records of the same link, so both are
    // checked.
    EXPECT_EQ(b->parent, a);
    // a and d remain: "root a d" names bones that are under the root already.
    EXPECT_EQ(model->root->GetChildCount(), 2);
    EXPECT_EQ(model->root->FindByName("d")->GetChildCount(), 0);
    // Without a hierarchy every bone stays under the root.
    model = ParseAsf(AsfText(AsfBone("a") + AsfBone("b")));
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->root->GetChildCount(), 2);
}

TEST_F(AsfEngineTest, NamesOfFiftyCharactersAreWholeWordsAndLongerOnesAreCut)
{
    // A name of exactly 50 characters leaves the word after it; a longer one loses its tail,
    // which does not become a word of its own.
    const std::string fifty(50, 'f');
    // 54 characters, of which the first 50 are kept.
    const std::string longer = std::string(50, 'g') + "tail";
    // The hierarchy has to cut the long name just as the bone section did, or it would not be
    // found. Were "tail" read as a word, it would be an unknown child and fail the read; were the
    // word after the 50-letter name lost, a would stay under the root.
    KrzAsfScene* model = ParseAsf(AsfText(AsfBone(fifty) + AsfBone(longer) + AsfBone("a") + AsfBone("b"),
                                          "    " + fifty + " a\n    a " + longer + " b\n"));
    ASSERT_NE(model, nullptr);
    KrzAsfBone* named = model->root->FindByName(fifty.c_str());
    // The bone is stored under the cut name, so the lookup uses the first 50 characters.
    KrzAsfBone* cut = model->root->FindByName(longer.substr(0, 50).c_str());
    ASSERT_NE(named, nullptr);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(model->root->FindByName("a")->parent, named);
    EXPECT_EQ(cut->parent, model->root->FindByName("a"));
    EXPECT_EQ(model->root->FindByName("b")->parent, model->root->FindByName("a"));
}

TEST_F(AsfEngineTest, DeepChainsAreRefusedWithoutRecursion)
{
    // 100,000 bones nested one under the other, listed top down and bottom up.
    const int count = 100000;
    // Two texts are built: the bones themselves, and the parent and child lines from the top down,
    // "b0 b1" first.
    std::string bones;
    std::string down;
    // A bone takes at most 63 characters here, so 80 for each avoids regrowing the string.
    bones.reserve(count * 80);
    for (int i = 0; i < count; ++i) {
        bones += "  begin\n    name b" + std::to_string(i) + "\n    direction 0 1 0\n    length 1\n  end\n";
        // The last bone has no child, which makes 99,999 lines for 100,000 bones.
        if (i + 1 < count) {
            down += "    b" + std::to_string(i) + " b" + std::to_string(i + 1) + "\n";
        }
    }
    krztest::AcclaimMessages().clear();
    // Going down, the parent already hangs at the end of the chain when its child is moved, so the
    // depth grows by one with each line. A recursive walk over a chain this long could use up the
    // call stack.
    EXPECT_EQ(ParseAsf(AsfText(bones, down)), nullptr);
    EXPECT_TRUE(HasMessage("nested too deep"));
    // Bottom up: every parent is still under the root when named; the depth check after the read
    // refuses the chain.
    std::string reversed;
    // The first line is "b99998 b99999", the deepest pair. Each further line hangs the whole chain
    // built so far under a new parent.
    for (int i = count - 2; i >= 0; --i) reversed += "    b" + std::to_string(i) + " b" + std::to_string(i + 1) + "\n";
    krztest::AcclaimMessages().clear();
    EXPECT_EQ(ParseAsf(AsfText(bones, reversed)), nullptr);
    EXPECT_TRUE(HasMessage("nested too deep"));
}

TEST_F(AsfEngineTest, BaseFramesFollowTheOptions)
{
    // a along y (length 2) with its axis turned 90 degrees about z; b under a.
    const std::string text = AsfText(AsfBone("a", "dof rx ry rz", "", "0 1 0", "2", "0 0 90 XYZ") +
                                         AsfBone("b", "dof rx ry rz", "", "1 0 0", "3", "0 0 90 XYZ"),
                                     "    a b\n");
    // With the last two flags set, the base translation and rotation stay zero and the parent's
    // bone vector is found in parentOffset alone.
    KrzAsfScene* both = ParseAsf(text, false, true, true);
    ASSERT_NE(both, nullptr);
    KrzAsfBone* b = both->root->FindByName("b");
    // b starts where a ends, so its offset is a's vector: length 2 along y, 2 x 2.54 = 5.08.
    EXPECT_NEAR(b->parentOffset.y, 2.0 * 2.54, 1e-9);
    EXPECT_EQ(b->baseTranslation.y, 0.0);
    EXPECT_EQ(b->baseRotation.z, 0.0);

    KrzAsfScene* neither = ParseAsf(text, false, false, false);
    ASSERT_NE(neither, nullptr);
    // Each parse makes its own bones, so b has to be looked up again in the new model.
    b = neither->root->FindByName("b");
    // The parent's bone vector in the parent's axis frame: (0, 5.08) turned by -90 about z.
    EXPECT_NEAR(std::fabs(b->baseTranslation.x), 2.0 * 2.54, 1e-9);
    // The quarter turn moves the whole length from y to x, which leaves nothing here.
    EXPECT_NEAR(b->baseTranslation.y, 0.0, 1e-9);
    // Same axis as the parent: no relative rotation.
    EXPECT_NEAR(b->baseRotation.z, 0.0, 1e-9);
    KrzAsfBone* a = neither->root->FindByName("a");
    // Nothing above a is turned, so its 90 degrees show in full, whereas b, with the same axis as
    // its parent, came out at 0.
    EXPECT_NEAR(a->baseRotation.z, 90.0, 1e-9);
}

TEST_F(AsfEngineTest, BonesWithoutChannelsAreLifted)
{
    // hip has no dof line, which makes it the bone to be removed; leg and foot are its children.
    const std::string text = AsfText(AsfBone("hip", "", "", "1 0 0", "1") + AsfBone("leg", "dof rx", "", "0 -1 0", "2") +
                                         AsfBone("foot", "dof rx"),
                                     "    root hip\n    hip leg foot\n");
    // The first flag asks for the lifting. The tests that pass false keep such bones in the tree.
    KrzAsfScene* model = ParseAsf(text, true, false, false);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->root->FindByName("hip"), nullptr);
    ASSERT_EQ(model->root->GetChildCount(), 2);
    // Appended from the last to the first.
    EXPECT_STREQ(model->root->ChildAt(0)->name, "foot");
    EXPECT_STREQ(model->root->ChildAt(1)->name, "leg");
    KrzAsfBone* leg = model->root->ChildAt(1);
    // The parent pointer must move along with the child list, or it would still lead to the
    // removed hip.
    EXPECT_EQ(leg->parent, model->root);
    // leg started at the end of hip, so hip's vector, 1 x 2.54 along x, passes into leg's own
    // offset and the joint stays in place.
    EXPECT_NEAR(leg->parentOffset.x, 2.54, 1e-9);
    EXPECT_NEAR(leg->baseTranslation.x, 2.54, 1e-9);
}

TEST_F(AsfEngineTest, WrittenText)
{
    KrzAsfScene* model = KrzAsfScene::Create();
    models.push_back(model);
    model->SetName("ASF");
    model->root = KrzAsfBone::Create();
    model->root->SetName("root");
    // The order of this list is the order of the words in the written "order" line.
    const std::int32_t rootDofs[6] = {KrzAsfTx, KrzAsfTy, KrzAsfTz, KrzAsfRx, KrzAsfRy, KrzAsfRz};
    for (int i = 0; i < 6; ++i) model->root->dofs[i] = rootDofs[i];
    model->root->dofCount = 6;
    KrzAsfBone* a = KrzAsfBone::Create();
    a->SetName("a");
    a->dofCount = 1;
    a->dofs[0] = KrzAsfRx;
    // These limits are active and finite, but unbounded is set as well, and that wins: a is
    // written with infinite limits.
    a->limitActive[KrzAsfRx][0] = a->limitActive[KrzAsfRx][1] = true;
    a->limits[KrzAsfRx][0] = -10;
    a->limits[KrzAsfRx][1] = 20;
    a->unbounded = true;
    a->direction = KrzVector4(0, 1, 0, 0);
    a->length = 2;
    model->root->AddChild(a);
    KrzAsfBone* b = KrzAsfBone::Create();
    b->SetName("b");
    b->dofCount = 2;
    b->dofs[0] = KrzAsfRz;
    b->dofs[1] = KrzAsfTx;
    // b has a lower limit on rz and none on tx, so the writer has to fill in "inf" for three of
    // its four values.
    b->limitActive[KrzAsfRz][0] = true;
    b->limits[KrzAsfRz][0] = -45;
    a->AddChild(b);

    const std::string path = Path("written.asf");
    {
        KrzAsfEngine engine(false);
        ASSERT_TRUE(engine.Open(path.c_str(), "w"));
        EXPECT_TRUE(engine.WriteScene(model));
        ASSERT_TRUE(engine.Close());
    }
    const std::string text = ReadText(path);
    // A prefix test that fixes the sections from the version line to the start of the bone data.
    EXPECT_EQ(text.rfind(":version 1.10\n:name ASF\n:units\n  mass 1\n  length 1\n  angle deg\n:documentation\n"
                         "  ASF file generated by Morvell\n:root\n  axis xyz\n  order  tx ty tz rx ry rz\n"
                         "  position 0 0 0\n  orientation 0 0 0\n:bonedata\n",
                         0),
              0u)
        << text;
    // The -10 and 20 set above do not appear, since the bone is unbounded.
    EXPECT_NE(text.find("  begin\n    id 1\n    name a\n    direction 0 1 0\n    length 2\n    axis 0 0 0 xyz\n"
                        "    dof rx\n    limits ( -inf , inf )\n\n  end\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("    id 2\n    name b\n"), std::string::npos);
    // There is one pair per channel in channel order, with a line break between pairs. Finite
    // limits are written with six decimals, unlike the lengths and directions.
    EXPECT_NE(text.find("    dof rz tx\n    limits ( -45.000000 , inf )\n( -inf , inf )\n\n  end\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find(":hierarchy\n  begin\n    root a\n    a b\n  end\n"), std::string::npos) << text;

    // What we write reads back with its bones, channels and limits.
    krzsdk::KrzAsfEngine engine(false);
    ASSERT_TRUE(engine.Open(path.c_str(), "r"));
    KrzAsfScene* back = KrzAsfScene::Create();
    models.push_back(back);
    // The first flag is false, so no bone is lifted out of the tree and the hierarchy can be
    // compared as it was written.
    ASSERT_TRUE(engine.ReadScene(back, false, true, true));
    KrzAsfBone* readB = back->root->FindByName("b");
    ASSERT_NE(readB, nullptr);
    EXPECT_EQ(readB->parent, back->root->FindByName("a"));
    EXPECT_EQ(readB->dofCount, 2);
    EXPECT_TRUE(readB->limitActive[KrzAsfRz][0]);
    EXPECT_EQ(readB->limits[KrzAsfRz][0], -45.0);
    // a was written with infinite limits, which read back as inactive; its -10 does not survive
    // the round trip.
    EXPECT_FALSE(back->root->FindByName("a")->limitActive[KrzAsfRx][0]);
}

TEST_F(AsfEngineTest, NumbersThatWouldNotReadBackAreNotWritten)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    using Spoil = void (*)(KrzAsfScene*, KrzAsfBone*, double);
    // None of these lambdas captures anything, so they convert to plain function pointers. That
    // lets the table hold them, and lets the loop tell the limit case by comparing pointers.
    const Spoil length = [](KrzAsfScene*, KrzAsfBone* bone, double bad) { bone->length = bad; };
    const Spoil direction = [](KrzAsfScene*, KrzAsfBone* bone, double bad) { bone->direction.y = bad; };
    const Spoil axis = [](KrzAsfScene*, KrzAsfBone* bone, double bad) { bone->axis.z = bad; };
    const Spoil unit = [](KrzAsfScene* model, KrzAsfBone*, double bad) { model->lengthUnit = bad; };
    // The limit is switched on as well, because an inactive one is written as infinite and its bad
    // value would not matter.
    const Spoil limit = [](KrzAsfScene*, KrzAsfBone* bone, double bad) {
        bone->limitActive[KrzAsfRx][1] = true;
        bone->limits[KrzAsfRx][1] = bad;
    };
    struct Case {
        const char* what;
        Spoil spoil;
        double bad;
    };
    // Zero and negative units are refused along with the values that are not finite, matching the
    // reader, which takes none of them as a length unit. There is no "limit inf" case, because inf
    // is a word that limits can hold.
    const Case kCases[] = {
        {"length inf", length, inf},       {"length nan", length, nan}, {"direction inf", direction, -inf},
        {"direction nan", direction, nan}, {"axis inf", axis, inf},     {"axis nan", axis, nan},
        {"unit inf", unit, inf},           {"unit nan", unit, nan},     {"unit 0", unit, 0.0},
        {"unit negative", unit, -1.0},     {"limit nan", limit, nan},
    };
    for (const Case& entry : kCases) {
        SCOPED_TRACE(entry.what);
        KrzAsfScene* model = KrzAsfScene::Create();
        models.push_back(model);
        model->root = KrzAsfBone::Create();
        // The spoilt bone is a grandchild: every bone is looked at.
        KrzAsfBone* bone = AddBone(AddBone(model->root, "a", KrzVector4(0, 1, 0, 0), 1), "b", KrzVector4(1, 0, 0, 0), 2);
        // The rest of the skeleton is sound, so a refusal can come from this one value alone.
        entry.spoil(model, bone, entry.bad);
        const std::string path = Path("spoilt.asf");
        KrzAsfEngine engine(false);
        ASSERT_TRUE(engine.Open(path.c_str(), "w"));
        EXPECT_FALSE(engine.WriteScene(model));
        // A limit of an unbounded bone is written as infinite whatever its value.
        if (entry.spoil == limit) {
            // The same model now passes on the same open engine, although the nan is still stored
            // in the bone.
            bone->unbounded = true;
            EXPECT_TRUE(engine.WriteScene(model));
        } else {
            // Refused before the first line.
            ASSERT_TRUE(engine.Close());
            // Opening for writing has already made the file, so a refusal shows as an empty file
            // and not as half a skeleton.
            EXPECT_EQ(ReadText(path), "");
        }
    }
}

} // namespace
