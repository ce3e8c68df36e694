// Walks over a curve-node tree (key counts and times, keys at a time, adding, appending with
// unrolling, pasting spans with rotation continuity) and the curve splicing they rest on.
#include "TzCurveNodeTestSupport.h"

#include <cmath>

using namespace krzsdk;
using namespace krztest;

namespace {

using TzCurveNodeWalkTest = TzNodeFixture;
using TzCurveSpliceTest = TzNodeFixture;

// An empty key list still gives its channel a curve, one without keys, so the tree has three
// curves in each case. The caller owns the node and passes it to Keep.
TzCurveNode* Translation(KeyList x, KeyList y, KeyList z)
{
    return Vector("T", "Lcl Translation", 0, {MakeCurve(x), MakeCurve(y), MakeCurve(z)});
}

} // namespace

TEST_F(TzCurveNodeWalkTest, KeyTimesOfTheTree)
{
    TzCurveNode* empty = Keep(Translation({}, {}, {}));
    // Without keys the two single-time queries answer with the whole time line, minus infinity for
    // the first and plus infinity for the last. GetKeyRange below does the opposite: it returns
    // false and leaves an inverted range.
    EXPECT_EQ(empty->GetFirstKeyTime(nullptr, true).Get(), KrzTimeValue::MinusInfiniteTicks);
    EXPECT_EQ(empty->GetLastKeyTime(nullptr, true).Get(), KrzTimeValue::InfiniteTicks);
    // The seeds 5 and 6 show that GetKeyRange overwrites both outputs even when it returns false.
    KrzTimeValue first(5), last(6);
    EXPECT_FALSE(empty->GetKeyRange(&first, &last));
    EXPECT_EQ(first.Get(), KrzTimeValue::InfiniteTicks);
    EXPECT_EQ(last.Get(), KrzTimeValue::MinusInfiniteTicks);
    EXPECT_EQ(empty->GetNextKeyTime(Sec(1), nullptr, true), Sec(1));

    TzCurveNode* node = Keep(Translation({{1, 0}, {3, 0}}, {{2, 0}}, {{5, 0}}));
    TzCurveNode* layer = node->CreateLayer(1, true);
    // This key exists only in the layer's X curve, so the answers below tell whether a query
    // followed the layer chain: 1 s without it, -2 s with it.
    layer->GetChannel(0)->GetCurve()->KeyAdd(Sec(-2), LinearKey(0));
    EXPECT_EQ(node->GetFirstKeyTime(nullptr, false), Sec(1));
    EXPECT_EQ(node->GetFirstKeyTime(nullptr, true), Sec(-2));
    // A mask holds one byte per channel, and a zero byte leaves that channel out. With Y alone the
    // last key is at 2 s instead of Z's 5 s.
    const std::uint8_t onlyY[3] = {0, 1, 0};
    EXPECT_EQ(node->GetLastKeyTime(onlyY, false), Sec(2));
    EXPECT_TRUE(node->GetKeyRange(&first, &last));
    EXPECT_EQ(first, Sec(-2));
    EXPECT_EQ(last, Sec(5));
    KrzTimeValue start = Sec(0), stop = Sec(10);
    // The range is only ever widened here: keys from -2 to 5 s pull the start from 0 to -2, while
    // the stop stays at 10 because 5 lies inside.
    node->WidenTimeRange(start, stop);
    EXPECT_EQ(start, Sec(-2));
    EXPECT_EQ(stop, Sec(10));

    // At a key: the next and the previous one.
    EXPECT_EQ(node->GetNextKeyTime(Sec(2), nullptr, false), Sec(3));
    EXPECT_EQ(node->GetPreviousKeyTime(Sec(2), nullptr), Sec(1));
    EXPECT_EQ(node->GetNextKeyTime(Sec(2), onlyY, false), Sec(2)) << "none after: the time itself";
    // The layer's key at -2 s is earlier, yet the time itself comes back, so the backward search
    // stays out of the layer chain.
    EXPECT_EQ(node->GetPreviousKeyTime(Sec(1), nullptr), Sec(1));
    EXPECT_EQ(node->GetNextKeyTime(Sec(-5), nullptr, true), Sec(-2)) << "the layer chain too";
    EXPECT_EQ(node->GetNextKeyTime(Sec(-5), nullptr, false), Sec(1));
}

// Over many channels the walk reads ahead of the channel it is at: the earliest and latest keys
// are still found wherever they sit, in leaves, below a channel, in the layer chain or masked out.
TEST_F(TzCurveNodeWalkTest, KeyTimesOverManyChannels)
{
    constexpr int kChannels = 150;
    TzCurveNode* node = Keep(TzCurveNode::Create("many", nullptr, 0, 0));
    for (int i = 0; i < kChannels; ++i) {
        // The curve stays null for channels 7, 17, 27 and so on, and has no keys for 3, 13, 23 and
        // so on, so the walk must pass over both kinds without losing its best time so far.
        TzCurve* curve = nullptr;
        if (i == 90) curve = MakeCurve({{-3, 0}, {5, 0}});
        else if (i % 10 == 3) curve = MakeCurve({});
        else if (i % 10 != 7) curve = MakeCurve({{i + 1.0, 0}, {i + 20.0, 0}, {i + 500.0, 0}});
        TzCurveNode* channel = Leaf("c", curve);
        if (i == 60) channel->AddChannel(Leaf("below", MakeCurve({{-7, 0}})));
        node->AddChannel(channel);
    }
    // The key at -7 s sits in a child of channel 60 and beats channel 90's key at -3 s. The last
    // time comes from channel 149: 149 + 500 = 649.
    EXPECT_EQ(node->GetFirstKeyTime(nullptr, false), Sec(-7));
    EXPECT_EQ(node->GetLastKeyTime(nullptr, false), Sec(649));
    std::uint8_t mask[kChannels];
    for (std::uint8_t& selected : mask) selected = 1;
    // Masking out channel 60 drops its child's key at -7 s as well. With 90 and 149 gone too,
    // channel 0 supplies the first time, 0 + 1 = 1, and channel 148 the last, 148 + 500 = 648.
    mask[60] = mask[90] = mask[149] = 0;
    EXPECT_EQ(node->GetFirstKeyTime(mask, false), Sec(1));
    EXPECT_EQ(node->GetLastKeyTime(mask, false), Sec(648));

    TzCurveNode* layer = node->CreateLayer(1, true);
    ASSERT_NE(layer, nullptr);
    ASSERT_EQ(layer->GetChannelCount(), kChannels);
    TzCurve* layered = layer->GetChannel(130)->GetCurve();
    ASSERT_NE(layered, nullptr);
    layered->KeyAdd(Sec(900), LinearKey(0));
    KrzTimeValue first, last;
    EXPECT_TRUE(node->GetKeyRange(&first, &last));
    EXPECT_EQ(first, Sec(-7));
    EXPECT_EQ(last, Sec(900));
    EXPECT_EQ(node->GetLastKeyTime(nullptr, false), Sec(649)) << "without the layers";
    // The mask applies by channel index in the layers too: clearing 130 hides the layer's key at
    // 900 s, although the call asks for the layer chain.
    mask[130] = 0;
    EXPECT_EQ(node->GetLastKeyTime(mask, true), Sec(648));
}

TEST_F(TzCurveNodeWalkTest, KeyCountsAndStamps)
{
    TzCurveNode* node = Keep(Translation({{1, 0}, {3, 0}}, {{2, 0}}, {}));
    TzCurveNode* layer = node->CreateLayer(1, true);
    layer->GetChannel(1)->GetCurve()->KeyAdd(Sec(0), LinearKey(0));
    EXPECT_EQ(node->GetKeyCount(false), 3);
    EXPECT_EQ(node->GetKeyCount(true), 4);
    // The count for one channel includes its layers: Y has one key of its own and one in the
    // layer. The index 9, past the three channels, gives 0.
    EXPECT_EQ(node->GetChannelKeyCount(1), 2);
    EXPECT_EQ(node->GetChannelKeyCount(2), 0);
    EXPECT_EQ(node->GetChannelKeyCount(9), 0);
    std::int32_t curves, keys, smallest, largest;
    // The statistics leave the layer out: X, Y and Z hold 2, 1 and 0 keys, hence three curves,
    // three keys, and 0 and 2 as the extremes.
    node->GetKeyCountStats(&curves, &keys, &smallest, &largest);
    EXPECT_EQ(curves, 3);
    EXPECT_EQ(keys, 3);
    EXPECT_EQ(smallest, 0);
    EXPECT_EQ(largest, 2);
    const std::int32_t stamp = node->GetModificationStamp();
    const std::int32_t values = node->GetValueModificationCount();
    layer->GetChannel(1)->GetCurve()->KeyWriteValue(0, 5.0f);
    EXPECT_EQ(node->GetModificationStamp(), stamp) << "the layer is not in the tree";
    EXPECT_EQ(node->GetValueModificationCount(), values + 1) << "but in the chain";
    // Selecting keys alters no value, but it still moves the stamp, by one step of its upper 16
    // bits. Code that compares stamps therefore sees selection changes as well.
    node->GetChannel(0)->GetCurve()->KeySelectAll();
    EXPECT_EQ(node->GetModificationStamp() - stamp, 0x10000);
}

TEST_F(TzCurveNodeWalkTest, KeysAtATime)
{
    TzCurveNode* node = Keep(Translation({{0, 1}, {10, 2}}, {{0, 3}, {10, 4}}, {{0, 5}, {20, 6}}));
    // The result is a state and not a number of keys: 0 when no visited curve has a matching key,
    // 1 when some have one, 2 when all do.
    EXPECT_EQ(node->CountKeysAt(Sec(10), nullptr, nullptr, 0.0, -1e9, 1e9), 1) << "X and Y, not Z";
    EXPECT_EQ(node->CountKeysAt(Sec(0), nullptr, nullptr, 0.0, -1e9, 1e9), 2);
    EXPECT_EQ(node->CountKeysAt(Sec(0), nullptr, nullptr, 0.0, 2.0, 4.0), 1) << "only Y's value is in the range";
    // The tolerance is a fraction of the interval between keys. Half a second is 0.05 of the 10 s
    // interval in X and Y and 0.025 of Z's 20 s, both below 0.1.
    EXPECT_EQ(node->CountKeysAt(Sec(0.5), nullptr, nullptr, 0.1, -1e9, 1e9), 2) << "5% of a key interval away";
    EXPECT_EQ(node->CountKeysAt(Sec(0.5), nullptr, nullptr, 0.0, -1e9, 1e9), 0);
    const std::uint8_t none[3] = {0, 0, 0};
    // With every channel masked out, "all visited curves have a key" holds trivially, so a result
    // of 2 alone does not prove that a key exists.
    EXPECT_EQ(node->CountKeysAt(Sec(5), nullptr, none, 0.0, 0.0, 0.0), 2) << "nothing visited";

    // The candidate serves as a marker here: its state must stay 2 after a removal that finds no
    // key and drop to 1 after one that does. The temporary vector lives until the end of this
    // statement, so its pointer is valid for the call only.
    node->SetCandidate(Sec(3), std::vector<double>{1, 2, 3}.data(), 0);
    EXPECT_FALSE(node->RemoveKeysAt(Sec(5), nullptr, 0.0));
    EXPECT_EQ(node->GetCandidateState(), 2);
    const std::uint8_t onlyZ[3] = {0, 0, 1};
    EXPECT_TRUE(node->RemoveKeysAt(Sec(0), onlyZ, 0.0));
    EXPECT_EQ(node->GetChannel(2)->GetCurve()->KeyGetCount(), 1);
    EXPECT_EQ(node->GetChannel(0)->GetCurve()->KeyGetCount(), 2);
    EXPECT_EQ(node->GetCandidateState(), 1) << "removing a key clears the candidate";
}

TEST_F(TzCurveNodeWalkTest, AddingAppendingAndDefaults)
{
    TzCurveNode* node = Keep(Translation({}, {}, {}));
    const double values[3] = {1, 2, 3};
    // Each channel consumes one value, and the returned pointer stands just past the last one
    // used, so a caller can go on from there with the next node. EvaluateCurves below returns its
    // output pointer in the same way.
    EXPECT_EQ(node->AddKeys(Sec(1), values), values + 3);
    for (int i = 0; i < 3; ++i) {
        const TzCurve* curve = node->GetChannel(i)->GetCurve();
        ASSERT_EQ(curve->KeyGetCount(), 1);
        EXPECT_EQ(curve->KeyGetValue(0), values[i]);
        EXPECT_EQ(curve->KeyGetFlags(0), 0x2108u);
        EXPECT_EQ(curve->KeyGetAttribute(0)->data[2], 0x0D050D05u);
    }
    double read[3] = {};
    EXPECT_EQ(node->EvaluateCurves(read, Sec(1), nullptr), read + 3);
    EXPECT_EQ(read[2], 3.0);
    const double defaults[3] = {7, 8, 9};
    node->SetDefaultValues(defaults);
    node->GetDefaultValues(read);
    EXPECT_EQ(read[1], 8.0);

    TzCurveNode* rotation = Keep(Vector("R", "Lcl Rotation", 2, {MakeCurve({}), MakeCurve({}), MakeCurve({})}));
    const double start[3] = {0, 0, 0}, turned[3] = {0, 0, 350};
    rotation->AppendKeys(Sec(0), start, true);
    rotation->AppendKeys(Sec(1), turned, true);
    // Unrolling picks the angle nearest to the previous key: after 0, the value 350 is stored as
    // 350 - 360 = -10.
    EXPECT_NEAR(rotation->GetChannel(2)->GetCurve()->KeyGetValue(1), -10.0f, 1e-4);
    // Without unrolling the value is stored as given, even though the key before it holds -10 and
    // the curve now jumps by a full turn.
    rotation->AppendKeys(Sec(2), turned, false);
    EXPECT_EQ(rotation->GetChannel(2)->GetCurve()->KeyGetValue(2), 350.0f);

    node->RemoveKeysInTimeSpan(Sec(0), Sec(2));
    EXPECT_EQ(node->GetKeyCount(false), 0);
}

TEST_F(TzCurveNodeWalkTest, PastingARotationSpanKeepsItsAnglesContinuous)
{
    // The target turns 0 -> 30 over 0..2 s; the source's span starts 360 above the target's angle.
    TzCurveNode* target = Keep(Vector("R", "Lcl Rotation", 2, {MakeCurve({{0, 0}, {4, 0}}), MakeCurve({{0, 0}, {4, 0}}),
                                                              MakeCurve({{0, 0}, {2, 30}, {4, 40}})}));
    TzCurveNode* source = Keep(Vector("R", "Lcl Rotation", 2, {MakeCurve({{0, 0}, {1, 0}}), MakeCurve({{0, 0}, {1, 0}}),
                                                              MakeCurve({{0, 375}, {1, 385}})}));
    // The 1 s offset moves the source's keys to 1 and 2 s. There the target's Z stands at 15,
    // halfway from 0 to 30, and 375 is one whole turn above it, so 360 comes off both pasted
    // values and the source's own rise of 10 is kept.
    target->CopyKeySpan(source, Sec(0), Sec(1), true, false, Sec(1));
    const TzCurve* z = target->GetChannel(2)->GetCurve();
    double pasted[2] = {};
    int found = 0;
    // The pasted keys are looked up by time and not by index, so the check does not depend on how
    // many keys the paste leaves around the span.
    for (int i = 0; i < z->KeyGetCount(); ++i) {
        if (z->KeyGetTime(i) == Sec(1)) pasted[0] = z->KeyGetValue(i), ++found;
        if (z->KeyGetTime(i) == Sec(2)) pasted[1] = z->KeyGetValue(i), ++found;
    }
    ASSERT_EQ(found, 2);
    EXPECT_NEAR(pasted[0], 15.0, 1e-4) << "375 - 360";
    EXPECT_NEAR(pasted[1], 25.0, 1e-4);
    EXPECT_NEAR(z->KeyGetValue(z->KeyGetCount() - 1), 40.0, 1e-4) << "keys after the span keep their turn";

    // Other nodes paste curve by curve.
    TzCurveNode* plain = Keep(Translation({{0, 0}, {10, 0}}, {}, {}));
    TzCurveNode* from = Keep(Translation({{2, 5}}, {}, {}));
    // The key at 0 goes because the span includes its ends, the one at 10 s lies outside and
    // stays, and the source's key at 2 s comes in: two keys in all.
    plain->CopyKeySpan(from, Sec(0), Sec(5), false, false, KrzTimeValue(0));
    const TzCurve* x = plain->GetChannel(0)->GetCurve();
    ASSERT_EQ(x->KeyGetCount(), 2) << "the key at 0 lay in the span";
    EXPECT_EQ(x->KeyGetTime(0), Sec(2));
    EXPECT_EQ(x->KeyGetValue(0), 5.0f);
}

TEST_F(TzCurveNodeWalkTest, RotationOffsetsAndFlatAutoKeys)
{
    TzCurveNode* node = Keep(Vector("R", "Lcl Rotation", 2, {MakeCurve({}), MakeCurve({}), MakeCurve({})}));
    double offsets[3];
    // The offset is the whole number of turns to add to the first set of angles to bring it close
    // to the second: 365 - 360 = 5 is nearest to 0. The false result does not mean that the
    // offsets are zero.
    const double a[3] = {0, 0, 365}, b[3] = {0, 0, 0};
    EXPECT_FALSE(node->RotationOffsets(offsets, a, b));
    EXPECT_EQ(offsets[2], -360.0);
    // A NaN angle must give an offset of 0 instead of spreading. The huge third angle just has to
    // be survived, as no result is expected for it.
    const double nan[3] = {std::nan(""), 0, 1e300}, zero[3] = {0, 0, 0};
    node->RotationOffsets(offsets, nan, zero);
    EXPECT_EQ(offsets[0], 0.0);

    TzCurveNode* even = Keep(Leaf("v", MakeCurve({{0, 0}, {1, 1}, {2, 0}}, true)));
    EXPECT_TRUE(even->HasEvenlySpacedFlatAutoKeys(Sec(1)));
    EXPECT_FALSE(even->HasEvenlySpacedFlatAutoKeys(Sec(0.5))) << "a span shorter than the spacing";
    // The gaps of 1 s and 2 s both fit within the 5 s limit, so the unequal spacing is what fails
    // here.
    TzCurveNode* uneven = Keep(Leaf("v", MakeCurve({{0, 0}, {1, 1}, {3, 0}}, true)));
    EXPECT_FALSE(uneven->HasEvenlySpacedFlatAutoKeys(Sec(5)));
}

// ---------------------------------------------------------------------------------------------
// Splicing

TEST_F(TzCurveSpliceTest, ReplaceKeepsTheSlopesAtTheSeams)
{
    TzCurve* target = MakeCurve({{0, 0}, {10, 10}, {15, 30}, {20, 5}, {30, 0}}, true);
    TzCurve* source = MakeCurve({{12, 1}, {18, 2}}, true);
    // Both slopes must be read before the paste, because Replace removes the keys at 10 and 20 s
    // that define them.
    const float left = target->EvaluateLeftDerivative(Sec(10));
    const float right = target->EvaluateRightDerivative(Sec(20));
    target->Replace(source, Sec(10), Sec(20), true, false, KrzTimeValue(0));
    // The span includes both ends, so the keys at 10, 15 and 20 s go and those at 0, 12, 18 and 30
    // s remain. The pasted keys at 12 and 18 s then carry the old outer slopes from 10 and 20 s.
    ASSERT_EQ(target->KeyGetCount(), 4);
    EXPECT_EQ(target->KeyGetTime(1), Sec(12));
    EXPECT_EQ(target->KeyGetTime(2), Sec(18));
    EXPECT_EQ(target->KeyGetValue(2), 2.0f);
    EXPECT_NEAR(target->KeyGetLeftDerivative(1), left, 1e-3);
    EXPECT_NEAR(target->KeyGetRightDerivative(2), right, 1e-3);

    // With a time offset, and without an exact span (the span snaps to the source's keys).
    TzCurve* shifted = MakeCurve({{0, 0}, {40, 0}});
    // Snapping turns the infinite span into 12 to 18 s, which the offset moves to 17 and 23 s.
    // Taken literally, the span would also have removed the target's keys at 0 and 40 s.
    shifted->Replace(source, KrzTimeValue(KrzTimeValue::MinusInfiniteTicks), KrzTimeValue(KrzTimeValue::InfiniteTicks),
                     false, false, Sec(5));
    ASSERT_EQ(shifted->KeyGetCount(), 4);
    EXPECT_EQ(shifted->KeyGetTime(1), Sec(17));
    EXPECT_EQ(shifted->KeyGetTime(2), Sec(23));

    target->Replace(nullptr, Sec(0), Sec(1), true, true, KrzTimeValue(0));
    // Neither a null source nor the curve itself clears anything, though the span from 0 to 1 s
    // holds the target's first key.
    target->Replace(target, Sec(0), Sec(1), true, true, KrzTimeValue(0));
    EXPECT_EQ(target->KeyGetCount(), 4);
    // These curves belong to no node, so the fixture's cleanup does not reach them and they must
    // be destroyed here, while the pools still exist.
    for (TzCurve* curve : {target, source, shifted}) TzCurve::Destroy(curve);
}

TEST_F(TzCurveSpliceTest, AnEmptySpanBecomesAFlatStep)
{
    TzCurve* target = MakeCurve({{0, 0}, {30, 30}});
    TzCurve* source = MakeCurve({{100, 1}}, false, 7.0f);
    // The source has no key between 10 and 20 s, so its default value 7 fills the span, not the 1
    // of its key at 100 s. Two keys hold the step, and one key a tick outside each end keeps the
    // old line from bending: the left one stays near 10.
    target->Replace(source, Sec(10), Sec(20), true, true, KrzTimeValue(0));
    ASSERT_EQ(target->KeyGetCount(), 6);
    const KrzTimeValue tick(1);
    EXPECT_EQ(target->KeyGetTime(1), KrzTimeValue(Sec(10).Get() - tick.Get()));
    EXPECT_NEAR(target->KeyGetValue(1), 10.0f, 1e-3);
    EXPECT_EQ(target->KeyGetTime(2), Sec(10));
    EXPECT_EQ(target->KeyGetTime(3), Sec(20));
    EXPECT_EQ(target->KeyGetTime(4), KrzTimeValue(Sec(20).Get() + 1));
    for (double t : {10.0, 12.5, 15.0, 20.0}) EXPECT_NEAR(target->Evaluate(Sec(t)), 7.0f, 1e-4) << t;
    TzCurve::Destroy(target);
    TzCurve::Destroy(source);
}

TEST_F(TzCurveSpliceTest, ScaledAndOffsetPastes)
{
    TzCurve* source = MakeCurve({{1, 10}, {2, 10}, {3, 10}});
    TzCurve* scaled = MakeCurve({{0, 0}, {9, 0}});
    // The factor runs from 1 at the first pasted key to 0 at the last, so three values of 10
    // become 10, 5 and 0. Five keys remain because the span snaps to the source's 1 to 3 s and
    // spares the target's key at 0.
    scaled->ReplaceScaled(source, Sec(0), Sec(5), 1.0f, 0.0f, false, false, KrzTimeValue(0));
    ASSERT_EQ(scaled->KeyGetCount(), 5);
    EXPECT_EQ(scaled->KeyGetValue(1), 10.0f) << "the first pasted key keeps its value";
    EXPECT_FLOAT_EQ(scaled->KeyGetValue(2), 5.0f);
    EXPECT_EQ(scaled->KeyGetValue(3), 0.0f) << "the last pasted key becomes 0";

    struct Case {
        float valueOffset;
        float followingOffset;
        bool mirror;
        float pasted;   // the key at 2 s
        float after;    // the key at 9 s
    };
    // Plain offset: 10 + 360 = 370, and the key after the span becomes 4 + 360 = 364. Mirrored:
    // 360 - 10 = 350, with the following key left at 4. With a value offset of 0 the mirror has no
    // effect and 10 stays 10.
    for (const Case& c : {Case{360, 360, false, 370, 364}, Case{360, 0, true, 350, 4}, Case{0, 0, true, 10, 4}}) {
        TzCurve* target = MakeCurve({{0, 0}, {9, 4}});
        TzCurve* user = MakeCurve({{1, 10}, {2, 10}, {3, 10}});
        // The slopes 2 and 3 are stored as float bits in the record's integer words, so a mirrored
        // paste has to flip the sign of the float and not negate the integer.
        for (int i = 0; i < 3; ++i) user->KeySetAttributes(i, TzKeyAttribute{TzKeyFlags::Cubic | TzKeyFlags::TangeantUser,
                                                                              {Bits(2.0f), Bits(3.0f), TzKeyData::DefaultWeightWord, 0}, 0});
        // The result holds keys at 0, 1, 2, 3 and 9 s, so index 2 is the pasted key at 2 s and
        // index 4 the target's key after the span.
        target->ReplaceOffset(user, Sec(1), Sec(3), c.valueOffset, c.followingOffset, c.mirror, false, true, false,
                              KrzTimeValue(0));
        ASSERT_EQ(target->KeyGetCount(), 5) << c.valueOffset;
        EXPECT_FLOAT_EQ(target->KeyGetValue(2), c.pasted) << c.valueOffset << " " << c.mirror;
        EXPECT_FLOAT_EQ(target->KeyGetValue(4), c.after) << c.valueOffset << " " << c.mirror;
        const float slope = Float(target->KeyGetAttribute(2)->data[0]);
        EXPECT_EQ(slope, c.mirror && c.valueOffset != 0 ? -2.0f : 2.0f) << "user tangents follow the mirror";
        EXPECT_EQ(user->KeyGetAttribute(2)->data[0], Bits(2.0f)) << "the source is not touched";
        TzCurve::Destroy(target);
        TzCurve::Destroy(user);
    }
    TzCurve::Destroy(source);
    TzCurve::Destroy(scaled);
}
