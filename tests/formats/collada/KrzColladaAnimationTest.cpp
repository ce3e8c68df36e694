// Animation channels read from samplers and applied to curves.
#include "KrzColladaTestSupport.h"

#include "formats/collada/KrzColladaAnimationChannel.h"
#include "scene/animation/core/TzCurveTypes.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/animation/objects/KrzAnimObjects.h"

#include <libxml/parser.h>

using namespace krzsdk;
using namespace krzsdk::KrzColladaUtils;

namespace {

// A parsed <animation> with its sources indexed.
class Sampler {
public:
    // Wraps the fragment in one animation element with the id "anim", parses it and records its
    // source elements by id. The index holds node pointers into the parsed document, so a Sampler
    // has to live for as long as a channel is being read from its Element and Index.
    explicit Sampler(const std::string& inner)
    {
        const std::string text = "<animation id=\"anim\">" + inner + "</animation>";
        // The text comes from memory, so "a.xml" only names it in parser messages, and
        // XML_PARSE_NONET keeps libxml2 from fetching anything over the network.
        mDocument = xmlReadMemory(text.data(), static_cast<int>(text.size()), "a.xml", nullptr, XML_PARSE_NONET);
        KrzArray<xmlNodePtr> sources;
        CollectDescendants(Element(), "source", sources);
        for (xmlNodePtr source : sources) mIndex.Insert(GetAttribute(source, "id"), source);
    }
    ~Sampler() { xmlFreeDoc(mDocument); }
    // The destructor frees the document, so a copy would free it a second time and would leave its
    // index pointing at released nodes.
    Sampler(const Sampler&) = delete;
    Sampler& operator=(const Sampler&) = delete;
    xmlNodePtr Element() const { return xmlDocGetRootElement(mDocument); }
    const KrzColladaSourceIndex& Index() const { return mIndex; }

private:
    xmlDocPtr mDocument;
    KrzColladaSourceIndex mIndex;
};

// Count and stride go into the accessor as given and are not derived from the values, so a test
// can make the two disagree. Values "0 1 2" with count 2 and stride 2, for example, announce four
// numbers and hold three. Interpolation names need "Name_array" as the last argument.
std::string Source(const char* id, const std::string& values, int count, int stride, const char* array = "float_array")
{
    return std::string("<source id=\"") + id + "\"><" + array + ">" + values + "</" + array + "><technique_common><accessor count=\"" +
           std::to_string(count) + "\" stride=\"" + std::to_string(stride) + "\"/></technique_common></source>";
}

// Each pair is a semantic and a bare source id; the "#" is added here. The sampler is always "s"
// and its channel always targets "n/t", so a test that needs a second sampler has to spell it out
// under another id.
std::string SamplerOf(std::initializer_list<std::pair<const char*, const char*>> inputs)
{
    std::string text = "<sampler id=\"s\">";
    for (const auto& input : inputs) text += std::string("<input semantic=\"") + input.first + "\" source=\"#" + input.second + "\"/>";
    return text + "</sampler><channel source=\"#s\" target=\"n/t\"/>";
}

class ColladaAnimationTest : public krztest::ColladaTest {
protected:
    // The base set-up has to run first, because the stack, layer and node are created in the
    // fixture's scene.
    void SetUp() override
    {
        ColladaTest::SetUp();
        stack = KrzAnimStack::Create(scene, "take");
        layer = KrzAnimLayer::Create(scene, "base");
        stack->AddMember(layer);
        node = KrzNode::Create(scene, "n");
    }
    // The final true asks for the curve to be created if it is absent. Later calls with the same
    // channel name give the same curve, which lets the tests convert into Curve("X") and then
    // inspect Curve("X").
    KrzAnimCurve* Curve(const char* channel) { return node->LclTranslation.GetCurve(layer, channel, nullptr, true); }

    KrzAnimStack* stack = nullptr;
    KrzAnimLayer* layer = nullptr;
    KrzNode* node = nullptr;
};

TEST_F(ColladaAnimationTest, ReadChecksEveryArrayAgainstItsAccessor)
{
    struct Case {
        const char* name;
        std::string inner;
        bool ok;
        // Compared only when ok is true, so the 0 in the failing rows has no meaning. In "no
        // output" it does count: Read succeeds there but leaves no keys.
        int keys;
    };
    // An array must hold exactly count times stride values. "extra time" has 4 values for 3,
    // "short output" 3 for 2 x 2 = 4, and "names" a single name for 2. "huge count" announces
    // 2000000000 values over two.
    const Case cases[] = {
        {"fits", Source("i", "0 1 2", 3, 1) + Source("o", "0 1 2", 3, 1) + SamplerOf({{"INPUT", "i"}, {"OUTPUT", "o"}}), true, 3},
        {"extra time", Source("i", "0 1 2 3", 3, 1) + Source("o", "0 1 2", 3, 1) + SamplerOf({{"INPUT", "i"}, {"OUTPUT", "o"}}),
         false, 0},
        {"short output", Source("i", "0 1", 2, 1) + Source("o", "0 1 2", 2, 2) + SamplerOf({{"INPUT", "i"}, {"OUTPUT", "o"}}),
         false, 0},
        {"names", Source("i", "0 1", 2, 1) + Source("o", "0 1", 2, 1) + Source("p", "LINEAR", 2, 1, "Name_array") +
                      SamplerOf({{"INPUT", "i"}, {"OUTPUT", "o"}, {"INTERPOLATION", "p"}}),
         false, 0},
        {"no output", Source("i", "0 1", 2, 1) + SamplerOf({{"INPUT", "i"}}), true, 0},
        {"huge count", Source("i", "0 1", 2000000000, 1) + Source("o", "0 1", 2, 1) + SamplerOf({{"INPUT", "i"}, {"OUTPUT", "o"}}),
         false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sampler sampler(c.inner);
        KrzColladaAnimationChannel channel;
        EXPECT_EQ(channel.Read(sampler.Element(), sampler.Index()), c.ok);
        if (c.ok) {
            EXPECT_EQ(channel.keyCount, c.keys);
        }
    }
}

TEST_F(ColladaAnimationTest, OnlyTheFirstChannelIsRead)
{
    // Sampler s2 stands first in the text, but the first channel element refers to "s". The
    // channel order decides, so the stride is 1 and not the 3 of source o3.
    Sampler sampler(Source("i", "0 1", 2, 1) + Source("o", "5 6", 2, 1) + Source("o3", "0 0 0 1 1 1", 2, 3) +
                    "<sampler id=\"s2\"><input semantic=\"INPUT\" source=\"#i\"/><input semantic=\"OUTPUT\" source=\"#o3\"/>"
                    "</sampler>" + SamplerOf({{"INPUT", "i"}, {"OUTPUT", "o"}}) + "<channel source=\"#s2\" target=\"n/u\"/>");
    KrzColladaAnimationChannel channel;
    ASSERT_TRUE(channel.Read(sampler.Element(), sampler.Index()));
    EXPECT_EQ(channel.OutputStride(), 1);
    EXPECT_EQ(channel.GetId(), "anim");
    EXPECT_EQ(channel.GetUnit(), nullptr);
    // The last argument scales the values: key 1 holds 6, and 6 x 2.0 gives the 12 expected below.
    ASSERT_TRUE(channel.ToCurve(Curve("X"), 0, 2.0));
    EXPECT_FLOAT_EQ(Curve("X")->KeyGetValue(1), 12.0f);
    EXPECT_FALSE(channel.ToTransformCurves(node, layer, 1.0));
}

TEST_F(ColladaAnimationTest, InterpolationsAndTangents)
{
    // Times 0 to 3 and values 0, 3, 6, 9 give every segment a slope of 3. The tangents have stride
    // 2, so each is a time and value pair.
    Sampler sampler(Source("i", "0 1 2 3", 4, 1) + Source("o", "0 3 6 9", 4, 1) +
                    Source("p", "BEZIER LINEAR STEP CARDINAL", 4, 1, "Name_array") + Source("in", "0 0 0 0 0 0 0 0", 4, 2) +
                    Source("out", "0 0 1 9 0 0 0 0", 4, 2) +
                    SamplerOf({{"INPUT", "i"}, {"OUTPUT", "o"}, {"INTERPOLATION", "p"}, {"IN_TANGENT", "in"}, {"OUT_TANGENT", "out"}}));
    KrzColladaAnimationChannel channel;
    ASSERT_TRUE(channel.Read(sampler.Element(), sampler.Index()));
    KrzAnimCurve* curve = Curve("X");
    // The result is false because of CARDINAL, yet all four keys are still written, so false does
    // not mean an untouched curve.
    EXPECT_FALSE(channel.ToCurve(curve, 0, 1.0, reader));
    ASSERT_EQ(curve->KeyGetCount(), 4);
    EXPECT_EQ(curve->KeyGetInterpolation(0), TzKeyFlags::Cubic);
    EXPECT_EQ(curve->KeyGetInterpolation(1), TzKeyFlags::Linear);
    EXPECT_EQ(curve->KeyGetInterpolation(2), TzKeyFlags::Constant);
    EXPECT_EQ(curve->KeyGetInterpolation(3), TzKeyFlags::Cubic);
    // A Bezier key before a linear one: the chord, unweighted.
    EXPECT_FLOAT_EQ(curve->KeyGetLeftDerivative(1), 3.0f);
    // The stored in-tangent (0, 0) would also give (3 - 0) / (1 - 0) = 3, so it is the missing
    // weight that shows the chord was used.
    EXPECT_FALSE(curve->KeyIsLeftTangentWeighted(1));
    // The 2-D out-tangent of key 0 lies at its own time: slope and weight 0.
    EXPECT_FLOAT_EQ(curve->KeyGetRightDerivative(0), 0.0f);
    EXPECT_TRUE(curve->KeyIsRightTangentWeighted(0));

    Sampler oneDimensional(Source("i", "0 1", 2, 1) + Source("o", "0 1", 2, 1) + Source("p", "BEZIER BEZIER", 2, 1, "Name_array") +
                           Source("in", "0 0.5", 2, 1) + Source("out", "0.25 0", 2, 1) +
                           SamplerOf({{"INPUT", "i"}, {"OUTPUT", "o"}, {"INTERPOLATION", "p"}, {"IN_TANGENT", "in"},
                                      {"OUT_TANGENT", "out"}}));
    KrzColladaAnimationChannel bezier;
    ASSERT_TRUE(bezier.Read(oneDimensional.Element(), oneDimensional.Index()));
    KrzAnimCurve* y = Curve("Y");
    EXPECT_TRUE(bezier.ToCurve(y, 0, 1.0));
    // A one-value tangent carries no time and is taken to lie a third of the segment away from its
    // key: (0.25 - 0) / (1/3) = 0.75. On the left of key 1 the same rule gives (1 - 0.5) / (1/3) =
    // 1.5.
    EXPECT_FLOAT_EQ(y->KeyGetRightDerivative(0), 0.75f);
    EXPECT_FLOAT_EQ(y->KeyGetLeftDerivative(1), 1.5f);
    EXPECT_TRUE(y->KeyIsRightTangentWeighted(0));
}

TEST_F(ColladaAnimationTest, UnsupportedInterpolationIsReported)
{
    Sampler sampler(Source("i", "0 1", 2, 1) + Source("o", "0 1", 2, 1) + Source("p", "CARDINAL LINEAR", 2, 1, "Name_array") +
                    SamplerOf({{"INPUT", "i"}, {"OUTPUT", "o"}, {"INTERPOLATION", "p"}}));
    // The fixture has no reader until a document has been read, and ToCurve needs one here for the
    // warning to reach the log.
    ASSERT_TRUE(Read(krztest::ColladaDocument("", "")));
    KrzColladaAnimationChannel channel;
    ASSERT_TRUE(channel.Read(sampler.Element(), sampler.Index()));
    EXPECT_FALSE(channel.ToCurve(Curve("Z"), 0, 1.0, reader));
    EXPECT_TRUE(Logged("Warning: This interpolation type is not supported: CARDINAL It will be interpreted as BEZIER."));
    EXPECT_EQ(Curve("Z")->KeyGetInterpolation(0), TzKeyFlags::Cubic);

    Sampler hermite(Source("i", "0 1", 2, 1) + Source("o", "0 0 1 1", 2, 2) + Source("p", "HERMITE HERMITE", 2, 1, "Name_array") +
                    Source("in", "1 1", 2, 1) + SamplerOf({{"INPUT", "i"}, {"OUTPUT", "o"}, {"INTERPOLATION", "p"}, {"IN_TANGENT", "in"}}));
    KrzColladaAnimationChannel mismatch;
    // Read succeeds because each array fits its own accessor. That the output has two values per
    // key and the in-tangent only one shows up later, in ToCurve, which returns false but still
    // writes both keys.
    ASSERT_TRUE(mismatch.Read(hermite.Element(), hermite.Index()));
    EXPECT_FALSE(mismatch.ToCurve(Curve("X"), 0, 1.0));
    EXPECT_EQ(Curve("X")->KeyGetCount(), 2);
    EXPECT_FALSE(mismatch.ToCurve(nullptr, 0, 1.0));
    // With an output stride of 2 the valid components are 0 and 1, so 2 is refused.
    EXPECT_FALSE(mismatch.ToCurve(Curve("X"), 2, 1.0));
}

TEST_F(ColladaAnimationTest, MatrixChannelsFeedTheNineCurves)
{
    // Matrices are written row by row with the translation in the fourth column. The second one
    // scales by 2 and moves by (3, 4, 5), hence the Y translation of 4 and the Z scaling of 2 at
    // key 1.
    Sampler sampler(Source("i", "0 1", 2, 1) +
                    Source("o", "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 2 0 0 3 0 2 0 4 0 0 2 5 0 0 0 1", 2, 16) +
                    SamplerOf({{"INPUT", "i"}, {"OUTPUT", "o"}}));
    KrzColladaAnimationChannel channel;
    ASSERT_TRUE(channel.Read(sampler.Element(), sampler.Index()));
    // A sixteen-value output is refused as a single curve, even for component 0; only
    // ToTransformCurves takes it.
    EXPECT_FALSE(channel.ToCurve(Curve("X"), 0, 1.0));
    ASSERT_TRUE(channel.ToTransformCurves(node, layer, 1.0));
    // These lookups pass false where Curve passes true, so they depend on ToTransformCurves having
    // created the curves.
    EXPECT_FLOAT_EQ(node->LclTranslation.GetCurve(layer, "Y", nullptr, false)->KeyGetValue(1), 4.0f);
    EXPECT_FLOAT_EQ(node->LclScaling.GetCurve(layer, "Z", nullptr, false)->KeyGetValue(1), 2.0f);
    // The sampler has no INTERPOLATION input, and its keys come out linear.
    EXPECT_EQ(node->LclRotation.GetCurve(layer, "X", nullptr, false)->KeyGetInterpolation(0), TzKeyFlags::Linear);
}

} // namespace
