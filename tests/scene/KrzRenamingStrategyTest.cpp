/*
 * Checks that object names can be rewritten so they no longer clash or hold unwanted characters,
 * and that decoding gives the old names back. The table tests call the shared static suffix and
 * escape functions through Apply, which pairs the resulting text with the returned flag. The
 * strategy tests then feed names one by one through a strategy object, whose memory of earlier
 * names decides the next suffix. The last test runs whole scenes through encoding and decoding,
 * where nodes, attributes and materials draw on one registry. Order matters throughout: the first
 * holder of a name keeps it and later ones are numbered.
 */
#include "KrzSceneTestSupport.h"

#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/scene/KrzNameClashStrategies.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"

#include <string>
#include <vector>

using namespace krzsdk;

namespace {

struct Result {
    std::string name;
    bool changed;
    bool operator==(const Result& other) const { return name == other.name && changed == other.changed; }
};

// Lets a failed EXPECT_EQ print the quoted name and the flag; it must stay in the same namespace
// as Result so that the test library finds it by argument lookup.
std::ostream& operator<<(std::ostream& out, const Result& r)
{
    return out << '"' << r.name << "\" " << (r.changed ? "changed" : "unchanged");
}

template <typename Function>
Result Apply(const std::string& in, Function&& function)
{
    // The functions edit the string in place and return whether they changed it, so the work is
    // done on a copy and the case's input stays usable for the failure message.
    KrzString name(in.c_str());
    const bool changed = function(name);
    return {name.Text(), changed};
}

// Encodes the names in order with the caller's strategy and does not call CleanUp, so names from
// an earlier call with the same strategy still count as taken. The optional prefixes receive one
// entry per name, at the same index as the results.
std::vector<std::string> EncodeAll(KrzRenamingStrategy& strategy, const std::vector<std::string>& names,
                                   std::vector<std::string>* prefixes = nullptr)
{
    std::vector<std::string> out;
    for (const std::string& name : names) {
        KrzObjectNameRecord record(name.c_str());
        strategy.EncodeName(record, false);
        out.emplace_back(record.GetName().Text());
        if (prefixes != nullptr) prefixes->emplace_back(record.GetNameSpacePrefix().Text());
    }
    return out;
}

} // namespace

// --- Shared suffix functions -------------------------------------------------------------------

TEST(KrzRenamingStrategy, RemovingTheDuplicateSuffix)
{
    struct Case {
        std::string in;
        Result out;
    };
    // Two spellings count as a duplicate suffix: brackets holding digits or nothing, and _ncl1_
    // followed by digits. One call removes one suffix only. A case-clash suffix at the end is
    // stepped over and kept, so Cube_ncl1_2_ncl2_ul1 loses its middle part and becomes
    // Cube_ncl2_ul1.
    const Case cases[] = {
        {"Name(12)", {"Name", true}},
        {"Name(1a)", {"Name(1a)", false}},
        {"Name()", {"Name", true}},
        {"(12)", {"(12)", false}},  // the whole name is never cut away
        {"Cube_ncl1_2", {"Cube", true}},
        {"Cube_ncl1_1_ncl1_1", {"Cube_ncl1_1", true}},  // what an encoding of Cube_ncl1_1 made
        {"Cube_ncl1_2_ncl2_ul1", {"Cube_ncl2_ul1", true}},
        {"Cube(3)_ncl2_ul1", {"Cube_ncl2_ul1", true}},
        {"Cube_ncl1_x", {"Cube_ncl1_x", false}},
        {"Plain", {"Plain", false}},
        {"", {"", false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Apply(c.in, [](KrzString& n) { return KrzRenamingStrategy::RemoveDuplicateSuffix(n); }), c.out) << c.in;

    KrzString name("Box");
    EXPECT_TRUE(KrzRenamingStrategy::AppendDuplicateSuffix(name, 12));
    EXPECT_STREQ(name.Text(), "Box_ncl1_12");
}

TEST(KrzRenamingStrategy, CaseClashSuffixesRoundTrip)
{
    struct Case {
        std::string name;
        std::string registered;
        Result out;
    };
    const std::string a31(31, 'a');
    // The result takes the registered spelling plus bit masks of the positions that differ, with
    // bit 0 for the first letter: ul marks upper case in the registered name and lower in the new
    // one, lu the reverse. For aBc against AbC, positions 0 and 2 give ul 1+4=5 and position 1
    // gives lu 2. For CUBE against cube, all four positions give lu 1+2+4+8=15.
    const Case cases[] = {
        {"cube", "Cube", {"Cube_ncl2_ul1", true}},
        {"CUBE", "cube", {"cube_ncl2_lu15", true}},
        {"aBc", "AbC", {"AbC_ncl2_ul5lu2", true}},
        // Bit 31 alone: written unsigned, and still a clash.
        {a31 + "a", a31 + "A", {a31 + "A_ncl2_ul2147483648", true}},
        {"Cube", "Cube", {"Cube", false}},
        {"Cube", "Cubes", {"Cube", false}},
        {"Cube", "Cone", {"Cube", false}},  // not a letter-case difference
    };
    for (const Case& c : cases) {
        const Result made = Apply(c.name, [&](KrzString& n) {
            return KrzRenamingStrategy::MakeCaseClashSuffix(n, c.registered.c_str());
        });
        EXPECT_EQ(made, c.out) << c.name;
        // An unchanged name carries no suffix, so there is nothing to decode. For the others,
        // decoding must rebuild the new name's own letter case from the registered spelling and
        // the masks.
        if (!made.changed) continue;
        EXPECT_EQ(Apply(made.name, [](KrzString& n) { return KrzRenamingStrategy::DecodeCaseClashSuffix(n); }),
                  (Result{c.name, true}));
    }
    EXPECT_EQ(Apply("Cube", [](KrzString& n) { return KrzRenamingStrategy::DecodeCaseClashSuffix(n); }),
              (Result{"Cube", false}));
}

// --- Character escapes -------------------------------------------------------------------------

TEST(KrzRenamingStrategy, EscapingCharactersAndBack)
{
    struct Case {
        std::string in;
        bool letterFirst;
        const char* allowed;
        bool byteMode;
        Result out;
    };
    // Byte mode writes each escaped byte as three decimal digits, so a space becomes 032 and the
    // two bytes of an accented e become 195 and 169. Wide mode writes five hexadecimal digits per
    // UTF-16 unit, so the same letter is a single 000E9 and a character beyond 16 bits takes two
    // escapes, D83D and DE00. ASCII letters and digits pass, except that letterFirst also escapes
    // a leading digit; allowed lists further characters to keep.
    const Case cases[] = {
        {"a b", false, nullptr, true, {"aKRZASC032b", true}},
        {"a b", false, " ", true, {"a b", false}},
        {"3D", true, nullptr, true, {"KRZASC051D", true}},
        {"3D", false, nullptr, true, {"3D", false}},
        {"_x", true, "_", true, {"_x", false}},
        {"caf\xC3\xA9", false, nullptr, true, {"cafKRZASC195KRZASC169", true}},
        // A marker that is part of the name is escaped too, so unescaping cannot misread it.
        {"KRZASC065", false, nullptr, true, {"KRZASC075RZASC065", true}},
        {"caf\xC3\xA9", false, nullptr, false, {"cafKRZCHR000E9", true}},
        {"a-b", false, "-", false, {"a-b", false}},
        {"x\xF0\x9F\x98\x80", false, nullptr, false, {"xKRZCHR0D83DKRZCHR0DE00", true}},
        {"KRZCHR", false, nullptr, false, {"KRZCHR0004BRZCHR", true}},
    };
    for (const Case& c : cases) {
        const Result escaped = Apply(c.in, [&](KrzString& n) {
            return KrzRenamingStrategy::EscapeCharacters(n, c.letterFirst, c.allowed, c.byteMode);
        });
        EXPECT_EQ(escaped, c.out) << c.in;
        if (!escaped.changed) continue;
        // Unescaping takes no mode argument: the marker in the text tells whether decimal or
        // hexadecimal digits follow.
        EXPECT_EQ(Apply(escaped.name, [](KrzString& n) { return KrzRenamingStrategy::UnescapeCharacters(n); }),
                  (Result{c.in, true}))
            << escaped.name;
    }
}

TEST(KrzRenamingStrategy, UnescapingKeepsWhatIsNoEscape)
{
    struct Case {
        std::string in;
        Result out;
    };
    // An escape counts only when its marker has the full run of digits and gives a usable value;
    // otherwise the text stays as it is and the flag is false. One valid escape is enough for
    // true, even if a broken marker follows it, as in KRZASC065KRZASC. Hexadecimal digits may be
    // lower case.
    const Case cases[] = {
        {"KRZASC", {"KRZASC", false}},
        {"aKRZASC07", {"aKRZASC07", false}},
        {"KRZASC065KRZASC", {"AKRZASC", true}},
        {"KRZASC000x", {"KRZASC000x", false}},  // no NUL inside a name
        {"KRZASC999", {"KRZASC999", false}},
        // What one escape gives back is not read again.
        {"KRZASC075RZASC065", {"KRZASC065", true}},
        {"KRZCHR0004BRZCHR00041", {"KRZCHR00041", true}},
        {"KRZCHR0D83D", {"KRZCHR0D83D", false}},  // a lone surrogate is no character
        {"KRZCHRzzzzz", {"KRZCHRzzzzz", false}},
        {"KRZCHR000e9", {"\xC3\xA9", true}},
        {"Plain", {"Plain", false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Apply(c.in, [](KrzString& n) { return KrzRenamingStrategy::UnescapeCharacters(n); }), c.out) << c.in;
}

TEST(KrzRenamingStrategy, AnyBytesEscapeInByteModeAndComeBack)
{
    std::string all;
    // Zero is left out because Apply passes the text as a C string, which would end there.
    for (int c = 1; c < 256; ++c) all.push_back(static_cast<char>(c));
    const Result escaped = Apply(all, [](KrzString& n) {
        return KrzRenamingStrategy::EscapeCharacters(n, true, "_", true);
    });
    ASSERT_TRUE(escaped.changed);
    for (const char c : escaped.name)
        EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') << int(c);
    EXPECT_EQ(Apply(escaped.name, [](KrzString& n) { return KrzRenamingStrategy::UnescapeCharacters(n); }),
              (Result{all, true}));
    // Invalid UTF-8 in wide mode is no crash; what comes out is valid text.
    KrzString broken("a\xFF\xC3");
    KrzRenamingStrategy::EscapeCharacters(broken, false, nullptr, false);
    KrzRenamingStrategy::UnescapeCharacters(broken);
}

// --- Strategies ------------------------------------------------------------------------------------

TEST(KrzClashNameStrategy, EncodingNumbersRepeatsAndSplitsTheNameSpace)
{
    KrzClashNameStrategy strategy;
    EXPECT_EQ(strategy.GetSeparator(), ':');
    // The second Cube becomes Cube_ncl1_1, and that made name is taken as well. When Cube_ncl1_1
    // then arrives as an input it is itself a repeat and gets a suffix of its own. Names compare
    // by exact letter case, so cube is free.
    EXPECT_EQ(EncodeAll(strategy, {"Cube", "Cube", "Cube_ncl1_1", "cube"}),
              (std::vector<std::string>{"Cube", "Cube_ncl1_1", "Cube_ncl1_1_ncl1_1", "cube"}));
    EXPECT_EQ(strategy.GetNameCount(), 4);
    strategy.CleanUp();
    EXPECT_EQ(strategy.GetNameCount(), 0);

    KrzObjectNameRecord spaced("A:B");
    spaced.SetNameSpacePrefix("old");
    // The return value speaks of the name alone: it is false here although the prefix changed from
    // old to A.
    EXPECT_FALSE(strategy.EncodeName(spaced, false));
    EXPECT_STREQ(spaced.GetName().Text(), "A:B");
    EXPECT_STREQ(spaced.GetNameSpacePrefix().Text(), "A");
    KrzObjectNameRecord plain("Plain");
    plain.SetNameSpacePrefix("kept");
    // A name without the separator leaves an existing prefix as it was, rather than clearing it.
    strategy.EncodeName(plain, true);
    EXPECT_STREQ(plain.GetNameSpacePrefix().Text(), "kept");

    KrzObjectNameRecord decoded("Cube_ncl1_1");
    EXPECT_TRUE(strategy.DecodeName(decoded));
    EXPECT_STREQ(decoded.GetName().Text(), "Cube");
    KrzObjectNameRecord untouched("Cube");
    EXPECT_FALSE(strategy.DecodeName(untouched));
    // The flag is not used by this strategy: "scene" is a name like any other.
    EXPECT_EQ(EncodeAll(strategy, {"scene"}), std::vector<std::string>{"scene"});
}

TEST(KrzSceneNameClashStrategy, EncodingRenamesTheReservedNameAndRepeats)
{
    KrzSceneNameClashStrategy strategy;
    std::vector<std::string> prefixes;
    EXPECT_EQ(EncodeAll(strategy, {"Box", "Box", "Box", "Lib:Box", "Box", "box"}, &prefixes),
              (std::vector<std::string>{"Box", "Box_ncl1_1", "Box_ncl1_2", "Lib:Box", "Box_ncl1_3", "box"}));
    EXPECT_EQ(prefixes[3], "Lib");

    // The counter is read through a static function and is not tied to this strategy object, so
    // its value depends on what ran before. The test therefore reads it and checks the names
    // relative to it.
    const int counter = KrzSceneNameClashStrategy::PeekReservedCounter();
    EXPECT_GE(counter, 1);
    // The reserved name matches in any letter case, and each match uses up one number: two names
    // move the counter by two. With the flag set to true, as below, the name is kept and no number
    // is spent.
    EXPECT_EQ(EncodeAll(strategy, {"scene", "SCENE"}),
              (std::vector<std::string>{"scene_ncl1_" + std::to_string(counter),
                                        "SCENE_ncl1_" + std::to_string(counter + 1)}));
    EXPECT_EQ(KrzSceneNameClashStrategy::PeekReservedCounter(), counter + 2);
    KrzObjectNameRecord kept("Scene");
    EXPECT_FALSE(strategy.EncodeName(kept, true));
    EXPECT_STREQ(kept.GetName().Text(), "Scene");
    EXPECT_EQ(KrzSceneNameClashStrategy::PeekReservedCounter(), counter + 2);

    struct Case {
        std::string in;
        std::string out;
        bool changed;
    };
    // Decoding handles both suffix kinds: for box_ncl2_lu1, bit 0 turns the first letter to upper
    // case and gives Box.
    const Case decodes[] = {
        {"Box_ncl1_2", "Box", true},
        {"Box(3)", "Box", true},
        {"Box(x)", "Box(x)", false},
        {"box_ncl2_lu1", "Box", true},
        {"Box", "Box", false},
    };
    for (const Case& c : decodes) {
        KrzObjectNameRecord record(c.in.c_str());
        EXPECT_EQ(strategy.DecodeName(record), c.changed) << c.in;
        EXPECT_EQ(std::string(record.GetName().Text()), c.out) << c.in;
    }
}

namespace {

class StrategySceneTest : public krztest::SceneTest {
protected:
    void SetUp() override
    {
        krztest::SceneTest::SetUp();
        scene = KrzScene::Create(manager, "scene");
    }
    // Lists names in the scene's object order, so comparing two lists also checks that no object
    // moved, appeared or went away.
    std::vector<std::string> NamesOf(const KrzClassInfo& classId) const
    {
        std::vector<std::string> names;
        for (int i = 0; i < scene->GetSrcObjectCount(classId); ++i)
            names.emplace_back(scene->GetSrcObject(classId, i)->GetName());
        return names;
    }
    KrzScene* scene = nullptr;
};

} // namespace

TEST_F(StrategySceneTest, ScenePassesRoundTripAndLeaveTargetShapesAlone)
{
    for (const char* name : {"Box", "Box", "Lib:Box", "scene"})
        scene->GetRootNode()->AddChild(KrzNode::Create(scene, name));
    KrzNull::Create(scene, "Body");
    KrzNull::Create(scene, "Body");
    KrzShape* target = KrzShape::Create(scene, "Body");
    KrzSurfaceMaterial::Create(scene, "Box");  // one registry for the whole pass
    // Taken before encoding, as the reference that decoding has to reach again.
    const std::vector<std::string> nodes = NamesOf(KrzNode::ClassId);
    const std::vector<std::string> attributes = NamesOf(KrzNodeAttribute::ClassId);

    KrzSceneNameClashStrategy encoder;
    EXPECT_TRUE(encoder.EncodeScene(scene));
    const std::vector<std::string> written = NamesOf(KrzNodeAttribute::ClassId);
    EXPECT_EQ(written, (std::vector<std::string>{"Body", "Body_ncl1_1", "Body"}));
    EXPECT_STREQ(target->GetName(), "Body");
    // The two Box nodes already hold Box and Box_ncl1_1, so the material gets number 2 although it
    // is the only material.
    EXPECT_EQ(NamesOf(KrzSurfaceMaterial::ClassId), std::vector<std::string>{"Box_ncl1_2"});
    // Index 0 is the root node, which puts the third added child at index 3.
    const KrzObject* spaced = scene->GetSrcObject(KrzNode::ClassId, 3);
    EXPECT_STREQ(spaced->GetName(), "Lib:Box");
    EXPECT_STREQ(spaced->GetNameSpacePrefix().Text(), "Lib");

    // A new object that has seen none of the encoding: the suffixes in the names must be enough to
    // restore them. Decoding also empties the prefix that encoding had set, and a second pass
    // finds nothing to change and returns false.
    KrzSceneNameClashStrategy decoder;
    EXPECT_TRUE(decoder.DecodeScene(scene));
    EXPECT_EQ(NamesOf(KrzNode::ClassId), nodes);
    EXPECT_EQ(NamesOf(KrzNodeAttribute::ClassId), attributes);
    EXPECT_EQ(NamesOf(KrzSurfaceMaterial::ClassId), std::vector<std::string>{"Box"});
    EXPECT_TRUE(scene->GetSrcObject(KrzNode::ClassId, 3)->GetNameSpacePrefix().IsEmpty());
    EXPECT_FALSE(decoder.DecodeScene(scene));

    // The older strategy renames target shapes like any node attribute.
    KrzClashNameStrategy older;
    EXPECT_TRUE(older.EncodeScene(scene));
    EXPECT_STREQ(target->GetName(), "Body_ncl1_2");
    EXPECT_TRUE(older.DecodeScene(scene));
    EXPECT_EQ(NamesOf(KrzNodeAttribute::ClassId), attributes);
}
