/*
 * Checks how clashing object names are made unique and later given their old form back. A name
 * goes into a record, a resolver rewrites it against the names it has met so far, and the test
 * reads the record again. For single names, a renamer made with 0 encodes and one made with 1
 * decodes; pass 2 marks differences in letter case and pass 1 marks repeats, so encoding tests set
 * a pass first. Later tests treat name-space parts along node trees and whole scenes by mode
 * number, and the last two run the work while allocations fail.
 */
#include "KrzSceneTestSupport.h"
#include "KrzTestAllocHooks.h"

#include "scene/scene/KrzNameClash.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

using namespace krzsdk;

namespace {

// Pairs a full name with its name-space prefix, so that one comparison covers both. A rewrite that
// fixed the name but left an old prefix would still fail.
struct Named {
    std::string name;
    std::string prefix;
    bool operator==(const Named& other) const { return name == other.name && prefix == other.prefix; }
};

// GoogleTest uses this operator to print the values of a failed comparison. It is found through
// the namespace of Named, so the two have to stay together.
std::ostream& operator<<(std::ostream& out, const Named& named)
{
    return out << '"' << named.name << "\" prefix \"" << named.prefix << '"';
}

// Each name through the resolver in turn; the names it gives back.
std::vector<std::string> ResolveAll(KrzNameResolver& resolver, const std::vector<std::string>& names)
{
    std::vector<std::string> out;
    for (const std::string& name : names) {
        // A fresh record for each name means that whatever carries over from one name to the next
        // lives in the resolver. A second call with the same resolver therefore goes on from the
        // names already registered.
        KrzObjectNameRecord record(name.c_str());
        resolver.ResolveName(record);
        out.emplace_back(record.GetName().Text());
    }
    return out;
}

// Drops the answer whether anything changed; the table test of decoding calls DecodeName itself to
// check that.
Named DecodeOne(KrzNameClashRenamer& renamer, const std::string& name)
{
    KrzObjectNameRecord record(name.c_str());
    renamer.DecodeName(record);
    return {record.GetName().Text(), record.GetNameSpacePrefix().Text()};
}

std::string Repeat(char c, int n)
{
    return std::string(static_cast<std::size_t>(n), c);
}

} // namespace

// --- Repeat counter --------------------------------------------------------------------------

TEST(KrzNumberingResolver, RepeatsGetTheirCountAndNoNameIsHandedOutTwice)
{
    struct Case {
        std::vector<std::string> in;
        std::vector<std::string> out;
    };
    // In the POLYLINE row the 3DFACE in between uses up no number: counts belong to one name, not
    // to the whole list.
    const Case cases[] = {
        {{"Box", "Box", "Box"}, {"Box", "Box1", "Box2"}},
        // Made names are entered: a real Box1 after them is a repeat of the made one.
        {{"Box", "Box", "Box1"}, {"Box", "Box1", "Box11"}},
        // A real Box1 before them: the count that would repeat it is passed over.
        {{"Box", "Box1", "Box"}, {"Box", "Box1", "Box2"}},
        {{"POLYLINE", "3DFACE", "POLYLINE", "POLYLINE"}, {"POLYLINE", "3DFACE", "POLYLINE1", "POLYLINE2"}},
        // Exact comparison: letter case makes another name.
        {{"box", "Box", "box"}, {"box", "Box", "box1"}},
    };
    for (const Case& c : cases) {
        // A new counter for each row, since names left from the row before would change the
        // numbers.
        KrzNameCounterUniquifier uniquifier;
        EXPECT_EQ(ResolveAll(uniquifier, c.in), c.out) << c.in.back();
    }
}

TEST(KrzNumberingResolver, AnswersWhetherItRenamedAndForgetsOnReset)
{
    KrzUniqueNameList list;
    KrzObjectNameRecord first("Box");
    KrzObjectNameRecord second("Box");
    EXPECT_FALSE(list.MakeUnique(first));
    EXPECT_TRUE(list.MakeUnique(second));
    EXPECT_STREQ(second.GetName().Text(), "Box1");
    // Both the name as it came and the made Box1 are registered, which gives two entries for two
    // calls.
    EXPECT_EQ(list.GetNameCount(), 2);
    list.Reset();
    EXPECT_EQ(list.GetNameCount(), 0);
    KrzObjectNameRecord again("Box");
    EXPECT_FALSE(list.MakeUnique(again));

    // The new instance belongs to the caller, which deletes it below.
    KrzNameResolver* fresh = list.CreateNew();
    ASSERT_NE(fresh, nullptr);
    KrzObjectNameRecord other("Box");
    EXPECT_FALSE(fresh->ResolveName(other));  // a new instance starts empty
    delete fresh;
    // A renamer gives no new instance of itself, so code that asks a resolver for one has to allow
    // for null.
    EXPECT_EQ(KrzNameClashRenamer(0).NewInstance(), nullptr);
}

// --- Encoding and decoding single names ------------------------------------------------------

TEST(KrzNameClashRenamer, ConstructionDefaults)
{
    KrzNameClashRenamer renamer(1, true);
    // The first constructor argument is the mode and the second the parenthesis flag. The pass
    // starts at 0, neither of the two passes that the encoding tests select.
    EXPECT_EQ(renamer.GetMode(), 1);
    EXPECT_EQ(renamer.GetPass(), 0);
    EXPECT_TRUE(renamer.GetParenthesisFlag());
    EXPECT_FALSE(renamer.GetSkipCaseCheck());
    EXPECT_TRUE(renamer.GetReplaceInvalidCharacters());
    EXPECT_FALSE(renamer.GetPrefixLeadingDigit());
    EXPECT_STREQ(renamer.GetFindSeparator().Text(), ":");
    EXPECT_STREQ(renamer.GetSeparator().Text(), ":");
    EXPECT_TRUE(renamer.GetSplitNameSpace().IsEmpty());
}

TEST(KrzNameClashRenamer, DuplicatePassNumbersRepeatsAndDecodingRemovesTheSuffix)
{
    KrzNameClashRenamer encoder(0);
    encoder.SetPass(1);
    // The first Cube keeps its name and the numbering starts with the first repeat: the second
    // becomes Cube_ncl1_1 and the third Cube_ncl1_2.
    EXPECT_EQ(ResolveAll(encoder, {"Cube", "Cube", "Cube"}), (std::vector<std::string>{"Cube", "Cube_ncl1_1", "Cube_ncl1_2"}));
    // The case test is off in this pass.
    EXPECT_EQ(ResolveAll(encoder, {"cube"}), std::vector<std::string>{"cube"});

    KrzNameClashRenamer decoder(1);
    EXPECT_EQ(DecodeOne(decoder, "Cube_ncl1_2"), (Named{"Cube", ""}));

    // A real name that looks like a made one is not handed out twice.
    KrzNameClashRenamer other(0);
    other.SetPass(1);
    // The last Cube is the first repeat and would become Cube_ncl1_1. That name is already
    // registered, so the count moves on to 2.
    EXPECT_EQ(ResolveAll(other, {"Cube", "Cube_ncl1_1", "Cube"}),
              (std::vector<std::string>{"Cube", "Cube_ncl1_1", "Cube_ncl1_2"}));
}

TEST(KrzNameClashRenamer, CasePassRecordsTheLetterCaseOfEveryPosition)
{
    // The suffix describes how to get from the registered spelling back to the name. In a mask,
    // bit i stands for position i: ul holds positions that are upper case in the registered name
    // and lower case in the other, lu the reverse. From Cube to CUBE positions 1, 2 and 3 go up,
    // giving 2 + 4 + 8 = 14. From aBc to AbC position 1 goes down (ul2) and positions 0 and 2 go
    // up, 1 + 4 = 5 (lu5).
    struct Case {
        std::string registered;
        std::string name;
        std::string encoded;
    };
    // With 32 characters the last one sits at bit 31, whose value is 2147483648. With 40
    // characters a second group is needed: position 33 is bit 1 of that group, so its mask is 2
    // after an empty first one, written ul0_2.
    const std::string a32 = Repeat('a', 32);
    const std::string a40 = Repeat('a', 40);
    const Case cases[] = {
        {"Cube", "cube", "Cube_ncl2_ul1"},
        {"Cube", "CUBE", "Cube_ncl2_lu14"},
        {"aBc", "AbC", "aBc_ncl2_ul2lu5"},
        // Bit 31 is a mask of its own, written unsigned.
        {a32.substr(0, 31) + "A", a32, a32.substr(0, 31) + "A_ncl2_ul2147483648"},
        // Beyond 32 characters each further 32 positions add a group: nothing folds onto bit 0.
        {'A' + a40.substr(1), a40, 'A' + a40.substr(1) + "_ncl2_ul1"},
        {a40.substr(0, 33) + "A" + a40.substr(34), a40, a40.substr(0, 33) + "A" + a40.substr(34) + "_ncl2_ul0_2"},
    };
    for (const Case& c : cases) {
        KrzNameClashRenamer encoder(0);
        encoder.SetPass(2);
        // The registered name goes first and keeps its spelling; the second is then expressed
        // through it.
        const std::vector<std::string> out = ResolveAll(encoder, {c.registered, c.name});
        EXPECT_EQ(out[1], c.encoded) << c.name;
        // The decoder is a new object that has never met the registered name. The suffix alone
        // must be enough to restore the letter case, as it is for names read from a file.
        KrzNameClashRenamer decoder(1);
        EXPECT_EQ(DecodeOne(decoder, out[1]).name, c.name) << c.encoded;
    }

    // Pass 2 leaves exact repeats for the duplicate pass; skipping the case test leaves cube.
    KrzNameClashRenamer encoder(0);
    encoder.SetPass(2);
    EXPECT_EQ(ResolveAll(encoder, {"Cube", "Cube"}), (std::vector<std::string>{"Cube", "Cube"}));
    KrzNameClashRenamer skipping(0);
    skipping.SetSkipCaseCheck(true);
    skipping.SetPass(2);
    EXPECT_EQ(ResolveAll(skipping, {"Cube", "cube"}), (std::vector<std::string>{"Cube", "cube"}));
}

TEST(KrzNameClashRenamer, ANewPassStartsWithAnEmptyRegistry)
{
    KrzNameClashRenamer encoder(0);
    encoder.SetPass(1);
    ResolveAll(encoder, {"Cube", "Sphere"});
    EXPECT_EQ(encoder.GetNameCount(), 2);
    // Setting the pass that is already active keeps the registered names; only the change to pass
    // 2 below empties them.
    encoder.SetPass(1);
    EXPECT_EQ(encoder.GetNameCount(), 2);
    encoder.SetPass(2);
    EXPECT_EQ(encoder.GetNameCount(), 0);
    EXPECT_EQ(encoder.GetPass(), 2);
}

TEST(KrzNameClashRenamer, EncodingPreparesTheNameForTheTarget)
{
    // Each row sets the separator to look for, the one to write, and the two switches for invalid
    // characters and a leading digit. The prefix in the result is the part before the last
    // separator of the finished name.
    struct Case {
        const char* what;
        const char* find;
        const char* separator;
        bool replace;
        bool digit;
        std::string name;
        Named out;
    };
    // In "a:b:3" the last part starts with a digit but gets no lead, because the whole name starts
    // with a letter. "a:b" becomes "a::b" in one sweep, without replacing the new colons again,
    // and the cut at the last colon leaves "a:". The accented letter is two bytes in UTF-8 and
    // each byte becomes "_", hence "my_box__"; the colon is not treated as invalid.
    const Case cases[] = {
        {"digit prefix", ":", ":", true, true, "3D", {"_3D", ""}},
        {"empty name", ":", ":", true, true, "", {"", ""}},
        {"colons to underscores", ":", "_", false, true, "a:b:3", {"a_b_3", "a_b"}},
        {"separator holding its source", ":", "::", false, false, "a:b", {"a::b", "a:"}},
        {"dots to colons", ".", ":", true, false, "Lib.Box", {"Lib:Box", "Lib"}},
        {"invalid characters", ":", ":", true, false, "my box\xC3\xA9:x-y", {"my_box__:x_y", "my_box__"}},
        {"invalid characters kept", ":", ":", false, false, "my box", {"my box", ""}},
        {"name space prefix", ":", ":", true, false, "A:B:Cube", {"A:B:Cube", "A:B"}},
    };
    for (const Case& c : cases) {
        KrzNameClashRenamer encoder(0);
        encoder.SetSourceSeparator(KrzString(c.find));
        encoder.SetTargetSeparator(KrzString(c.separator));
        encoder.SetReplaceInvalidCharacters(c.replace);
        encoder.SetPrefixLeadingDigit(c.digit);
        encoder.SetPass(1);
        KrzObjectNameRecord record(c.name.c_str());
        // EncodeName is called directly on one record, so an empty registry is certain and no row
        // can pick up a suffix from a repeat.
        encoder.EncodeName(record);
        EXPECT_EQ((Named{record.GetName().Text(), record.GetNameSpacePrefix().Text()}), c.out) << c.what;
    }
}

TEST(KrzNameClashRenamer, DecodingTakesOffOnlyWhatEncodingAdds)
{
    struct Case {
        std::string in;
        bool replace;  // the character replacement of the decoding (it also splits the name space)
        Named out;
        bool changed;
    };
    // Marks come off from the end. In "Cube_ncl2_ul1_ncl1_3" the repeat mark goes first, and the
    // case mark it uncovers then lowers the C. In "X_ncl2_Y_ncl2_ul1" the last mark counts and the
    // earlier one stays as part of the name. The mask 17 is 16 + 1: bit 0 lowers the C, while bit
    // 4 lies past the four letters of Cube.
    const Case cases[] = {
        {"Cube_ncl1_2", false, {"Cube", ""}, true},
        {"Cube_ncl1_", false, {"Cube", ""}, true},
        // Only a trailing mark and its digits go: what stands before it was part of the name.
        {"Cube(2)_ncl1_1", false, {"Cube(2)", ""}, true},
        {"Cube(a)_ncl1_1", false, {"Cube(a)", ""}, true},
        {"Cube(2)", false, {"Cube(2)", ""}, false},
        {"Cube_ncl1_1_ncl1_1", false, {"Cube_ncl1_1", ""}, true},
        {"Cube_ncl1_x", false, {"Cube_ncl1_x", ""}, false},
        {"_ncl1_1", false, {"_ncl1_1", ""}, false},  // the whole name is never cut away
        {"Cube_ncl2_ul1", false, {"cube", ""}, true},
        {"Cube_ncl2_", false, {"Cube", ""}, true},
        {"Cube_ncl2_ul1_ncl1_3", false, {"cube", ""}, true},
        {"X_ncl2_Y_ncl2_ul1", false, {"x_ncl2_Y", ""}, true},
        {"Cube_ncl2_ul17", false, {"cube", ""}, true},  // positions past the name are ignored
        // Not a mask this encoding writes: the name stays.
        {"Cube_ncl2_ul99999999999999999999", false, {"Cube_ncl2_ul99999999999999999999", ""}, false},
        {"Cube_ncl2_xyz", false, {"Cube_ncl2_xyz", ""}, false},
        {"A:B:Cube_ncl1_1", true, {"A:B:Cube", "A:B"}, true},
        {"A b:C d", true, {"A_b:C_d", "A_b"}, false},
        {"Plain", true, {"Plain", ""}, false},
    };
    for (const Case& c : cases) {
        KrzNameClashRenamer decoder(1);
        decoder.SetReplaceInvalidCharacters(c.replace);
        KrzObjectNameRecord record(c.in.c_str());
        // The answer tells whether a mark was removed, not whether the text differs: "A b:C d"
        // comes back as "A_b:C_d" and is still answered with false.
        EXPECT_EQ(decoder.DecodeName(record), c.changed) << c.in;
        EXPECT_EQ((Named{record.GetName().Text(), record.GetNameSpacePrefix().Text()}), c.out) << c.in;
    }

    // Without character replacement nothing is split off, not even what an earlier name left.
    KrzNameClashRenamer decoder(1);
    // Replacement is on by default, so this first name leaves the prefix A in the renamer. The two
    // calls after the switch must not hand that A on.
    EXPECT_EQ(DecodeOne(decoder, "A:Cube"), (Named{"A:Cube", "A"}));
    decoder.SetReplaceInvalidCharacters(false);
    EXPECT_EQ(DecodeOne(decoder, "Cube_ncl1_1"), (Named{"Cube", ""}));
    EXPECT_EQ(DecodeOne(decoder, "a b"), (Named{"a b", ""}));
}

TEST(KrzNameClashRenamer, SanitiseSplitsTheNameSpaceOnlyWhenDecoding)
{
    // The last argument of Sanitise selects encoding (true) or decoding (false). Encoding returns
    // the whole name and leaves the stored prefix empty. Decoding returns the last part and keeps
    // the rest in the renamer: "x y:z:c" plus one invalid byte gives "c-" with the prefix "x-y:z".
    KrzNameClashRenamer renamer(1);
    EXPECT_STREQ(renamer.Sanitise(KrzString("a b:c\xFF"), KrzString("_"), true).Text(), "a_b:c_");
    EXPECT_TRUE(renamer.GetNameSpacePrefix().IsEmpty());
    EXPECT_STREQ(renamer.Sanitise(KrzString("x y:z:c\xFF"), KrzString("-"), false).Text(), "c-");
    EXPECT_STREQ(renamer.GetNameSpacePrefix().Text(), "x-y:z");
    EXPECT_STREQ(renamer.Sanitise(KrzString("plain"), KrzString(), false).Text(), "plain");
    // A name without a separator clears the prefix that the call before had stored.
    EXPECT_TRUE(renamer.GetNameSpacePrefix().IsEmpty());
}

// --- Name spaces along the node tree ---------------------------------------------------------

namespace {

using NameSpaceTest = krztest::SceneTest;

// Name and prefix are set separately and nothing here checks that they agree, so a caller has to
// pass a prefix that matches the start of the name. A null parent leaves the node as the root of
// its own tree.
KrzNode* MakeNode(KrzManager* manager, KrzNode* parent, const char* name, const char* prefix)
{
    KrzNode* node = KrzNode::Create(manager, name);
    node->SetNameSpacePrefix(KrzString(prefix));
    if (parent != nullptr) parent->AddChild(node);
    return node;
}

Named NamesOf(const KrzNode* node)
{
    return {node->GetName(), node->GetNameSpacePrefix().Text()};
}

} // namespace

// The outer part A is met three times in separate branches. The first node keeps it, the second
// gets A_NSclash1 and the third, inside BAR:A:Z, gets A_NSclash2. The child of the second node has
// inherited its A, so it follows its parent's new name instead of counting as another clash.
TEST_F(NameSpaceTest, ClashingOuterPartsAreMarkedAndRestored)
{
    KrzNode* root = MakeNode(manager, nullptr, "root", "");
    KrzNode* first = MakeNode(manager, root, "A:X:Cube", "A:X");
    KrzNode* second = MakeNode(manager, root, "A:Y:Sphere", "A:Y");
    KrzNode* child = MakeNode(manager, second, "A:Y:Child", "A:Y");
    // "A" is a whole part: the "A" inside "BAR" is left alone.
    KrzNode* third = MakeNode(manager, root, "BAR:A:Z:Cone", "BAR:A:Z");
    // Innermost parts never clash.
    KrzNode* fourth = MakeNode(manager, root, "Q:X:Torus", "Q:X");

    KrzNameClashRenamer renamer(0);
    EXPECT_TRUE(renamer.ResolveNameSpaceClashes(root, true));
    EXPECT_EQ(NamesOf(first), (Named{"A:X:Cube", "A:X"}));
    EXPECT_EQ(NamesOf(second), (Named{"A_NSclash1:Y:Sphere", "A_NSclash1:Y"}));
    EXPECT_EQ(NamesOf(child), (Named{"A_NSclash1:Y:Child", "A_NSclash1:Y"}));
    EXPECT_EQ(NamesOf(third), (Named{"BAR:A_NSclash2:Z:Cone", "BAR:A_NSclash2:Z"}));
    EXPECT_EQ(NamesOf(fourth), (Named{"Q:X:Torus", "Q:X"}));
    EXPECT_EQ(renamer.GetNameSpaceCount(), 0);  // emptied again by the reset

    KrzNameClashRenamer restorer(1);
    EXPECT_TRUE(restorer.RemoveNameSpaceClashMarks(root));
    EXPECT_EQ(NamesOf(second), (Named{"A:Y:Sphere", "A:Y"}));
    EXPECT_EQ(NamesOf(child), (Named{"A:Y:Child", "A:Y"}));
    EXPECT_EQ(NamesOf(third), (Named{"BAR:A:Z:Cone", "BAR:A:Z"}));
    // The marks are already gone, so a further restore finds nothing to change and answers false.
    EXPECT_FALSE(restorer.RestoreNameSpaceClashes(root));
}

TEST_F(NameSpaceTest, RestoringKeepsMarksWithoutASeparatorAndStillVisitsTheChildren)
{
    // The three nodes form one chain. The root has a single mark to lose, the middle node has a
    // mark with no separator after it, which stays, and the node below has two marks in one
    // prefix, which both go. The unchanged middle node must not end the walk.
    KrzNode* root = MakeNode(manager, nullptr, "A_NSclash1:B:Cube", "A_NSclash1:B");
    KrzNode* odd = MakeNode(manager, root, "Name_NSclash3", "");
    KrzNode* below = MakeNode(manager, odd, "C_NSclash2:D_NSclash1:Leaf", "C_NSclash2:D_NSclash1");

    KrzNameClashRenamer renamer(1);
    EXPECT_TRUE(renamer.RestoreNameSpaceClashes(root));
    EXPECT_EQ(NamesOf(root), (Named{"A:B:Cube", "A:B"}));
    EXPECT_EQ(NamesOf(odd), (Named{"Name_NSclash3", ""}));
    EXPECT_EQ(NamesOf(below), (Named{"C:D:Leaf", "C:D"}));

    // With "_" as the separator the mark's own "_" is not the one that ends it.
    KrzNode* underscored = MakeNode(manager, nullptr, "Box_NSclash1_Cube", "Box_NSclash1");
    KrzNameClashRenamer collada(1);
    collada.SetSeparator(KrzString("_"));
    // In "Box_NSclash1_Cube" the mark begins with "_" itself. The separator that ends it is the
    // "_" after the digit, so the result is "Box_Cube" and not a name cut at the first "_".
    EXPECT_TRUE(collada.RestoreNameSpaceClashes(underscored));
    EXPECT_EQ(NamesOf(underscored), (Named{"Box_Cube", "Box"}));
}

TEST_F(NameSpaceTest, AncestorPartsAreCollectedOnceParentFirst)
{
    KrzNode* top = MakeNode(manager, nullptr, "P:Q:top", "P:Q");
    KrzNode* middle = MakeNode(manager, top, "R:Q:mid", "R:Q");
    KrzNode* leaf = MakeNode(manager, middle, "leaf", "");

    KrzNameClashRenamer renamer(0);
    KrzArray<KrzString*> list;
    // Starts at the leaf's parent and goes up; inside a prefix the innermost part comes first. The
    // middle node gives Q and R, then the top node gives P, its own Q being in the list already.
    renamer.CollectInheritedNameSpaces(leaf, list);
    std::vector<std::string> parts;
    for (const KrzString* part : list) parts.emplace_back(part->Text());
    EXPECT_EQ(parts, (std::vector<std::string>{"Q", "R", "P"}));
    // The collected strings belong to the caller and are released here. This also empties the
    // list, as the count of 0 after the next collection shows: the top node has no ancestors, and
    // its own prefix is not taken.
    KrzObjectNameRecord::ReleaseSplitParts(list);
    renamer.CollectAncestorNameSpaces(top, list);
    EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(NameSpaceTest, RenamingAPartReachesEveryNodeBelow)
{
    KrzNode* top = MakeNode(manager, nullptr, "N:top", "N");
    KrzNode* child = MakeNode(manager, top, "M:N:child", "M:N");
    KrzNode* plain = MakeNode(manager, child, "N", "");  // no name-space part: left alone

    KrzNameClashRenamer renamer(0);
    // The replacement goes by whole parts at any depth of a prefix: N becomes N_NSclash4 both as
    // the only part of the top node and as the inner part of M:N.
    EXPECT_TRUE(renamer.ReplaceNameSpace(top, KrzString("N"), KrzString("N_NSclash4")));
    EXPECT_EQ(NamesOf(top), (Named{"N_NSclash4:top", "N_NSclash4"}));
    EXPECT_EQ(NamesOf(child), (Named{"M:N_NSclash4:child", "M:N_NSclash4"}));
    EXPECT_EQ(NamesOf(plain), (Named{"N", ""}));
    // Z occurs nowhere in the tree, so nothing is renamed and the answer is false.
    EXPECT_FALSE(renamer.RenameNameSpace(top, KrzString("Z"), KrzString("Z_NSclash1")));
}

TEST_F(NameSpaceTest, DeepTreesAreWalkedWithoutRecursion)
{
    // The nodes form a single chain of this depth. A walk that called itself for each level would
    // need that many stack frames, so the renamer has to keep its own record of where it is.
    constexpr int kDepth = 100000;
    KrzNode* root = MakeNode(manager, nullptr, "root", "");
    KrzNode* parent = root;
    // Every node brings an outer part that was seen before: each one clashes.
    for (int i = 0; i < kDepth; ++i) {
        // Gives L0:Shared, L1:Shared and so on: the outer part differs from node to node and the
        // inner one repeats.
        const std::string prefix = 'L' + std::to_string(i) + ":Shared";
        parent = MakeNode(manager, parent, (prefix + ":n").c_str(), prefix.c_str());
    }
    KrzNode* last = parent;
    KrzNameClashRenamer renamer(0);
    EXPECT_FALSE(renamer.ResolveNameSpaceClashes(root, true));  // Shared is inherited, never clashes
    EXPECT_EQ(NamesOf(last).name, 'L' + std::to_string(kDepth - 1) + ":Shared:n");

    // The mark is planted on the deepest node alone, so the restore can answer true only by
    // reaching the end of the chain.
    last->SetName("X_NSclash1:n");
    last->SetNameSpacePrefix(KrzString("X_NSclash1"));
    EXPECT_TRUE(renamer.RestoreNameSpaceClashes(root));
    EXPECT_EQ(NamesOf(last), (Named{"X:n", "X"}));
}

// --- Scenes ----------------------------------------------------------------------------------

namespace {

// Gives each test a scene of its own, since the renamer works on the members of a scene and not on
// a loose tree of nodes.
class SceneRenamerTest : public krztest::SceneTest {
protected:
    void SetUp() override
    {
        krztest::SceneTest::SetUp();
        scene = KrzScene::Create(manager, "scene");
    }
    // The node becomes a member of the scene through Create and takes its place in the tree
    // through AddChild. Without a parent it goes below the scene's root node.
    KrzNode* AddNode(const char* name, KrzNode* parent = nullptr)
    {
        KrzNode* node = KrzNode::Create(scene, name);
        (parent != nullptr ? parent : scene->GetRootNode())->AddChild(node);
        return node;
    }
    // Goes through the scene's connected objects instead of the tree, so nodes at any depth are
    // listed in the scene's order. The root node is in the list too, which is why one test expects
    // "RootNode".
    std::vector<Named> NodeNames() const
    {
        std::vector<Named> names;
        for (int i = 0; i < scene->GetSrcObjectCount(KrzNode::ClassId); ++i) {
            const KrzObject* node = scene->GetSrcObject(KrzNode::ClassId, i);
            names.push_back({node->GetName(), node->GetNameSpacePrefix().Text()});
        }
        return names;
    }
    KrzScene* scene = nullptr;
};

std::vector<std::string> JustNames(const std::vector<Named>& named)
{
    std::vector<std::string> names;
    for (const Named& n : named) names.push_back(n.name);
    return names;
}

} // namespace

TEST_F(SceneRenamerTest, ModesPrepareNamesForTheirTargets)
{
    struct Case {
        int mode;
        std::vector<std::string> in;
        std::vector<std::string> out;
    };
    // Names are prepared first and compared afterwards. In mode 10 "Lib.Box" turns into "Lib:Box",
    // so the real "Lib:Box" that follows becomes a repeat. Modes 11 and 13 go the other way:
    // "A:B_ncl1_1" loses its mark and has its colon turned into a dot, and in "x_ncl2_lu1" bit 0
    // raises the x.
    const Case cases[] = {
        // Writers of 3DS, OBJ and DXF: unique, case-unique, letters and digits.
        {3, {"Cube", "cube", "Cube", "my box"}, {"Cube", "Cube_ncl2_ul1", "Cube_ncl1_1", "my_box"}},
        {2, {"a b", "a b"}, {"a_b", "a_b_ncl1_1"}},
        // The COLLADA writer: colons become underscores, digits get a lead, no case folding.
        {17, {"a:b", "3D", "x", "x", "X", "a b"}, {"a_b", "_3D", "x", "x_ncl1_1", "X", "a b"}},
        {12, {"a b", "A b", "a b"}, {"a b", "A b", "a b_ncl1_1"}},
        {10, {"Lib.Box", "Lib:Box"}, {"Lib:Box", "Lib:Box_ncl1_1"}},
        {11, {"A:B_ncl1_1", "x_ncl2_lu1"}, {"A.B", "X"}},
        {13, {"a b_ncl1_1", "Cube_ncl2_ul1"}, {"a b", "cube"}},
    };
    for (const Case& c : cases) {
        // A manager for each row keeps the names of one mode out of the next, and destroying it
        // ends the row's scene as well.
        KrzManager* own = KrzManager::Create();
        KrzScene* target = KrzScene::Create(own, "scene");
        for (const std::string& name : c.in) target->GetRootNode()->AddChild(KrzNode::Create(target, name.c_str()));
        KrzSceneRenamer renamer(target);
        EXPECT_TRUE(renamer.RenameFor(c.mode));
        std::vector<std::string> names;
        for (int i = 0; i < target->GetSrcObjectCount(KrzNode::ClassId); ++i) {
            const KrzObject* node = target->GetSrcObject(KrzNode::ClassId, i);
            // The root node is a scene member like the others but does not belong to the row's
            // input, so it is left out.
            if (node != target->GetRootNode()) names.emplace_back(node->GetName());
        }
        EXPECT_EQ(names, c.out) << "mode " << c.mode;
        own->Destroy();
    }
}

TEST_F(SceneRenamerTest, UnknownModesRenameNothing)
{
    AddNode("Cube");
    AddNode("Cube");
    // The two equal names make the comparison below meaningful: a mode that ran even the duplicate
    // pass would change the second Cube.
    const std::vector<Named> before = NodeNames();
    KrzSceneRenamer renamer(scene);
    for (int mode : {0, 5, 8, 9, 14, 15, 18, -1}) EXPECT_FALSE(renamer.Rename(mode)) << mode;
    EXPECT_EQ(NodeNames(), before);
    KrzSceneRenameSettings settings;
    // The settings can be asked for without a scene. An unknown mode answers false here just as it
    // does in Rename.
    EXPECT_FALSE(KrzSceneRenamer::GetModeSettings(5, settings));
    EXPECT_TRUE(KrzSceneRenamer::GetModeSettings(16, settings));
    EXPECT_TRUE(settings.skipCaseCheck);
    EXPECT_FALSE(settings.replaceInvalidCharacters);
}

TEST_F(SceneRenamerTest, NamesAreMadeUniqueWithinEachClassGroup)
{
    AddNode("Cube");
    KrzSurfaceMaterial* material = KrzSurfaceMaterial::Create(scene, "Cube");
    KrzSurfaceMaterial* other = KrzSurfaceMaterial::Create(scene, "Cube");
    // The renamer is a temporary; the new names stay on the objects after it has gone. The node
    // and the first material both keep "Cube", because only names within the same group are
    // compared.
    KrzSceneRenamer(scene).RenameFor(1);
    EXPECT_EQ(JustNames(NodeNames()), (std::vector<std::string>{"RootNode", "Cube"}));
    EXPECT_STREQ(material->GetName(), "Cube");
    EXPECT_STREQ(other->GetName(), "Cube_ncl1_1");
}

// Mixes the kinds of clash in one scene: exact repeats, other letter case, name-space parts met in
// separate branches, a leading digit and materials with names of their own. Decoding must undo all
// of them together.
TEST_F(SceneRenamerTest, ARenamedSceneGetsItsNamesBack)
{
    KrzNode* a = AddNode("Cube");
    AddNode("Cube");
    AddNode("cube");
    AddNode("CUBE");
    AddNode("cube");
    KrzNode* x = AddNode("A:X:Cube");
    AddNode("A:X:Child", x);
    KrzNode* y = AddNode("A:Y:Sphere");
    AddNode("A:Y:Child", y);
    // This node hangs below the first Cube, which comes before the x and y trees, so its A is met
    // first. The A of the x tree then gets mark 1 and the A of the y tree mark 2.
    AddNode("A:Y:Sphere", a);
    AddNode("3D");
    KrzSurfaceMaterial::Create(scene, "Steel");
    KrzSurfaceMaterial::Create(scene, "steel");
    KrzSurfaceMaterial::Create(scene, "Steel");
    // Prefixes as a reader sets them: the text before the last separator.
    for (int i = 0; i < scene->GetSrcObjectCount(KrzNode::ClassId); ++i) {
        KrzObject* node = scene->GetSrcObject(KrzNode::ClassId, i);
        const std::string name = node->GetName();
        const std::size_t colon = name.rfind(':');
        // For "A:X:Cube" this sets "A:X", and for a name without a colon an empty prefix. The text
        // from substr lives until the end of the statement, long enough for the KrzString to be
        // built from it.
        node->SetNameSpacePrefix(KrzString(colon == std::string::npos ? "" : name.substr(0, colon).c_str()));
    }
    auto materialNames = [this] {
        std::vector<std::string> names;
        for (int i = 0; i < scene->GetSrcObjectCount(KrzSurfaceMaterial::ClassId); ++i)
            names.emplace_back(scene->GetSrcObject(KrzSurfaceMaterial::ClassId, i)->GetName());
        return names;
    };
    const std::vector<Named> nodesBefore = NodeNames();
    const std::vector<std::string> materialsBefore = materialNames();

    KrzSceneRenamer renamer(scene);
    ASSERT_TRUE(renamer.RenameFor(1));
    std::vector<std::string> written = JustNames(NodeNames());
    // Sorting puts equal names next to each other for the search below. It works on a copy, so the
    // written order is left as it was.
    const std::vector<std::string> sorted = [&] {
        std::vector<std::string> s = written;
        std::sort(s.begin(), s.end());
        return s;
    }();
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "names written twice";
    // Guards against an empty success: if mode 1 had renamed nothing, the round trip below would
    // hold without testing anything.
    EXPECT_NE(written, JustNames(nodesBefore));
    // The outer part A, met first below the first Cube, clashes in both later trees.
    EXPECT_NE(std::find(written.begin(), written.end(), "A_NSclash1:X:Child"), written.end());
    EXPECT_NE(std::find(written.begin(), written.end(), "A_NSclash2:Y:Sphere"), written.end());

    ASSERT_TRUE(renamer.RenameFor(7));
    // Compares prefixes as well as names, so both must return to what they were before mode 1.
    EXPECT_EQ(NodeNames(), nodesBefore);
    EXPECT_EQ(materialNames(), materialsBefore);
}

TEST(KrzStripNameSpace, KeepsEverythingAfterTheFirstDoubleColon)
{
    // The cut is made at the first "::" and nowhere else, so "a::b::c" keeps its second one. Text
    // without it comes back whole, and null gives an empty string.
    EXPECT_STREQ(KrzStripNameSpace("Model::Cube").Text(), "Cube");
    EXPECT_STREQ(KrzStripNameSpace("a::b::c").Text(), "b::c");
    EXPECT_STREQ(KrzStripNameSpace("plain").Text(), "plain");
    EXPECT_STREQ(KrzStripNameSpace(static_cast<const char*>(nullptr)).Text(), "");
    // No buffer of its own: long results come back whole, and earlier results stay valid.
    const std::string tail = Repeat('x', 300);
    const KrzString first = KrzStripNameSpace(KrzString(("Model::" + tail).c_str()));
    const KrzString second = KrzStripNameSpace("Model::Other");
    EXPECT_EQ(std::string(first.Text()), tail);
    EXPECT_STREQ(second.Text(), "Other");
}

// --- Memory running out --------------------------------------------------------------------

TEST(KrzNameClashAllocation, FailedAllocationsNeitherCrashNorLeak)
{
    // The two 40-letter names differ in case at all 40 positions, so the case suffix has to be
    // built from two groups. The last entry looks like a made name and forces the count past 1.
    const std::vector<std::string> names = {"Cube", "Cube", "cube", "A:B:Cube", "3D x", Repeat('a', 40),
                                            Repeat('A', 40), "Cube_ncl1_1"};
    const krztest::KrzFailEachResult result = krztest::KrzFailEachAllocation([&](int) {
        KrzNameClashRenamer encoder(0);
        // The case pass goes first and the duplicate pass works on its results, so a repeat mark
        // ends up outside a case mark, the order in which decoding takes them off.
        encoder.SetPass(2);
        std::vector<std::string> encoded = ResolveAll(encoder, names);
        encoder.SetPass(1);
        encoded = ResolveAll(encoder, encoded);
        KrzNameClashRenamer decoder(1);
        // The names are not compared, since a failed allocation may leave any of them different.
        // What counts is that each run gets to its end.
        ResolveAll(decoder, encoded);
        KrzNumberingResolver counter;
        ResolveAll(counter, names);
    });
    EXPECT_TRUE(result.completed);
    // More than one run shows that the body was repeated and did not merely pass once without a
    // failure.
    EXPECT_GT(result.runs, 1);
}

TEST(KrzNameClashAllocation, AScenePassWithFailingAllocationsFreesAll)
{
    const krztest::KrzFailEachResult result = krztest::KrzFailEachAllocation([](int) {
        KrzManager* manager = nullptr;
        KrzScene* scene = nullptr;
        {
            // The scene is built with failures switched off, so both pointers are usable
            // afterwards. The inner block ends the pause, which leaves the two renaming calls
            // exposed.
            krztest::KrzAllocFailurePause pause;
            manager = KrzManager::Create();
            scene = KrzScene::Create(manager, "scene");
            KrzNode* parent = scene->GetRootNode();
            for (const char* name : {"Cube", "cube", "Cube", "A:X:Cube", "A:Y:Cube"}) {
                KrzNode* node = KrzNode::Create(scene, name);
                const std::string text = name;
                const std::size_t colon = text.rfind(':');
                if (colon != std::string::npos) node->SetNameSpacePrefix(KrzString(text.substr(0, colon).c_str()));
                parent->AddChild(node);
            }
        }
        KrzSceneRenamer renamer(scene);
        // The answers are ignored on purpose: with allocations failing, either call may do its
        // work or give up.
        renamer.RenameFor(1);
        renamer.RenameFor(7);
        // Failures are paused again so that the manager can be taken down undisturbed; whatever
        // the renaming left in the scene has to be freed with it.
        krztest::KrzAllocFailurePause pause;
        manager->Destroy();
    });
    EXPECT_TRUE(result.completed);
}
