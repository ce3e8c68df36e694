// The stored form of curve cores: what each key version writes, what reading gives back (hand-made
// blocks of older versions included), and how damaged stored curves are read.
#include "TzCurveTestSupport.h"
#include "TzStoredFormTestSupport.h"

#include "scene/animation/core/TzCurve.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace krzsdk;
using namespace krztest;

namespace {

// Checks the stored form of curves from both ends: curves are stored at a chosen key version and
// read back, and blocks written field by field stand in for older or damaged data. Bytes come from
// Store or a hand-made block, pass through ReadBack into a curve, and the test then looks at the
// curve and at the three results ReadBack leaves in the fixture. Those results belong to the
// latest read, so they must be checked before the next one. Damage shows in two ways: the per-key
// form drops bad keys and still answers true, while the array form answers false.
class TzCurveStoredForm : public TzPoolFixture {
protected:
    // The curve read from the block; the reader's status and Retrieve's answer are kept.
    void ReadBack(const std::vector<unsigned char>& bytes, TzCurve& curve, bool withColor = true)
    {
        // The reader lives only for this call, so status and message are copied into the fixture
        // before it goes. A failed ASSERT here leaves this helper but not the calling test, and
        // the three results then still hold what an earlier read left.
        StoredReader reader(bytes);
        ASSERT_TRUE(reader.IsOpen()) << reader.Message();
        result = curve.RetrieveIfPresent(&reader.File(), false, withColor);
        code = reader.Status().code;
        message = reader.Message();
    }
    // A block of fields written by hand.
    static std::vector<unsigned char> Block(const std::function<void(KrzFieldFile&)>& body, bool binary = true)
    {
        // The body writes the fields itself, so a block can hold versions, letters and value
        // counts that Store would not produce. StoredBytes turns them into binary or text.
        return StoredBytes(binary, body);
    }
    // Writes the fields that stand before "Key" in the per-key form. Version 0 stands for a block
    // with no "KeyVer" field at all, which is how the test of tangent conversion gets its input.
    // The key count is written as given and may disagree with the keys that follow.
    static void Header(KrzFieldFile& file, int keyVersion, int keyCount)
    {
        file.WriteDoubleField("Default", 0.0);
        if (keyVersion != 0) file.WriteIntField("KeyVer", keyVersion);
        file.WriteIntField("KeyCount", keyCount);
    }
    // The header of a version 4005 curve and its one key at 0 of value 1 with the given letter.
    static void OneKey(KrzFieldFile& file, char letter)
    {
        // Nothing follows the letter, so the key is complete only for a letter that needs no
        // further values, such as 'L'. With 'Q' the same block becomes the damaged case.
        Header(file, 4005, 1);
        file.BeginWriteField("Key");
        file.PutTime(KrzTimeValue(0));
        file.PutDouble(1.0);
        file.PutChar(letter);
        file.EndWriteField();
    }
    // Overwritten by each ReadBack. The starting values are what a test would see if its first
    // read never got as far as Retrieve.
    bool result = false;
    KrzStatusCode code = KrzStatusCode::Success;
    std::string message;
};

// Whatever was read: times rise strictly, each key has a record, modes are 0-5, delivery is on.
void ExpectSound(const TzCurve& curve)
{
    // Comparing neighbours is enough, since a strict rise between each pair makes the whole order
    // strict and rules out two keys at one time. A curve without keys passes the loop untouched,
    // so the checks below also serve reads that kept nothing.
    for (std::int32_t i = 0; i < curve.KeyGetCount(); ++i) {
        EXPECT_NE(curve.KeyGetAttribute(i), nullptr) << i;
        if (i > 0) {
            EXPECT_LT(curve.KeyGetTime(i - 1), curve.KeyGetTime(i)) << i;
        }
    }
    EXPECT_GE(curve.GetPreExtrapolation(), 0);
    EXPECT_LE(curve.GetPreExtrapolation(), 5);
    EXPECT_GE(curve.GetPostExtrapolation(), 0);
    EXPECT_LE(curve.GetPostExtrapolation(), 5);
    // Reading holds delivery back, so this bit would be missing if a path through the reader, a
    // failing one included, left without turning it on again.
    EXPECT_TRUE(curve.GetStatusBits() & TzCurve::StatusDeliverAtOnce);
    EXPECT_TRUE(curve.CheckStorage());
}

// A user key with its weights and velocities set.
TzCurveKey WeightedUserKey(float value, float right, float nextLeft)
{
    // CubicKey gives the key its tangents, then FillKeyRecord fills the record again with weights
    // 0.2 and 0.7 and velocities 0.5 and -0.25. The call is handed only the weight flags, so the
    // velocity flags are added by hand afterwards; the flag line expected in the text form names
    // both pairs.
    TzCurveKey key = CubicKey(value, TzKeyFlags::TangeantUser, right, nextLeft);
    TzCurve::FillKeyRecord(key, KrzTimeValue(0), value, TzKeyFlags::Cubic, TzKeyFlags::TangeantUser, right, nextLeft,
                           TzKeyFlags::WeightedMask, 0.2f, 0.7f, 0.5f, -0.25f);
    key.flags |= TzKeyFlags::VelocityMask;
    return key;
}

} // namespace

// --- What is written -------------------------------------------------------------------------------

TEST_F(TzCurveStoredForm, ExtrapolationModesAndCountsByVersion)
{
    // One store and read: the mode set on the curve, and the mode that must come back after
    // passing through the given version.
    struct Case {
        int version;
        std::int32_t mode;
        std::int32_t expected;
    };
    // Mode 5 survives only in 4009; 4005 and 4007 bring it back as 1. Modes 2, 3 and 4 are there
    // to show that the replacement touches mode 5 alone.
    const Case cases[] = {{4005, 5, 1}, {4007, 5, 1}, {4009, 5, 5}, {4005, 3, 3}, {4009, 2, 2}, {4007, 4, 4}};
    for (bool binary : {true, false}) {
        for (const Case& c : cases) {
            TzCurve curve;
            curve.KeyAdd(Sec(0), LinearKey(1.0f));
            curve.KeyAdd(Sec(1), LinearKey(2.0f));
            curve.SetPreExtrapolation(c.mode);
            // Only the count before the first key is set. The one after the last key keeps its
            // starting value, so the -1 and 0 expected below also show that the two counts are not
            // mixed up.
            curve.SetPreExtrapolationCount(-1);
            curve.SetPostExtrapolation(c.mode);
            const auto bytes = StoredBytes(binary, [&](KrzFieldFile& file) { curve.Store(&file, false, false, c.version); });
            TzCurve back;
            ReadBack(bytes, back);
            EXPECT_TRUE(result);
            EXPECT_EQ(back.GetPreExtrapolation(), c.expected) << binary << " " << c.version;
            EXPECT_EQ(back.GetPostExtrapolation(), c.expected) << binary << " " << c.version;
            EXPECT_EQ(back.GetPreExtrapolationCount(), -1);
            EXPECT_EQ(back.GetPostExtrapolationCount(), 0);
        }
    }
}

// Covers the two short forms: a curve without keys, and a store asked for the default value only.
// In both, fields that a keyed curve would have must be absent, and reading must cope without
// them.
TEST_F(TzCurveStoredForm, WhatACurveWrites)
{
    // Without keys: "Default" (and "Color" when asked), nothing else.
    TzCurve empty;
    empty.SetDefaultValue(2.5f);
    // Gives the empty curve a mode worth storing, so that the missing "Post-Extrapolation" field
    // below comes from the lack of keys and not from a mode of 0.
    empty.SetPostExtrapolation(3);
    std::vector<std::string> names;
    StoredBytes(true, [&](KrzFieldFile& file) { empty.Store(&file, false, true, 4009); });
    const auto bytes = StoredBytes(true, [&](KrzFieldFile& file) { empty.Store(&file, false, true, 4009); });
    {
        StoredReader reader(bytes);
        for (std::int32_t i = 0; i < reader->GetFieldCount(); ++i) names.push_back(reader->GetFieldName(i));
    }
    EXPECT_EQ(std::count(names.begin(), names.end(), "KeyVer"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Post-Extrapolation"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Color"), 1);
    TzCurve back;
    // A mode set before the read tells "left alone" apart from "reset to 0". The block has no
    // extrapolation field, so 4 must still be there afterwards.
    back.SetPreExtrapolation(4);
    ReadBack(bytes, back);
    EXPECT_EQ(back.GetDefaultValue(), 2.5f);
    EXPECT_EQ(back.GetPreExtrapolation(), 4);  // left as it was

    // Default-only writes "Default" alone and reads back with delivery on.
    TzCurve keyed;
    keyed.KeyAdd(Sec(0), LinearKey(1.0f));
    keyed.SetDefaultValue(7.0f);
    // Color is asked for here as well, yet the default-only request wins: the block is expected to
    // hold neither "KeyVer" nor "Color".
    const auto defaultOnly = StoredBytes(true, [&](KrzFieldFile& file) { keyed.Store(&file, true, true, 4009); });
    {
        StoredReader reader(defaultOnly);
        EXPECT_FALSE(reader->FindField("KeyVer"));
        EXPECT_FALSE(reader->FindField("Color"));
        TzCurve only;
        // The key at 3 seconds is there to be lost. A default-only read replaces the whole curve,
        // so it must clear the keys as well as set the value to 7.
        only.KeyAdd(Sec(3), LinearKey(1.0f));
        EXPECT_TRUE(only.RetrieveIfPresent(&reader.File(), true, false));
        EXPECT_EQ(only.KeyGetCount(), 0);
        EXPECT_EQ(only.GetDefaultValue(), 7.0f);
        ExpectSound(only);
    }
}

// A run is a stretch of neighbouring keys that use one record. Times and values are stored per
// key, while flags, data and counts are stored per run, so the array lengths differ by design.
TEST_F(TzCurveStoredForm, ArrayFormRunsAndTheirRecords)
{
    // Keys 0 and 1 share one record, key 2 has another: two runs.
    TzCurve curve;
    curve.KeyAdd(Sec(0), LinearKey(1.0f));
    curve.KeyAdd(Sec(1), LinearKey(2.0f));
    curve.KeyAdd(Sec(2), CubicKey(3.0f, TzKeyFlags::TangeantUser, 0.5f, 0.25f));
    // KeyAdd gives each of the two linear keys a record of its own although their contents agree.
    // Sharing needs the explicit merge that follows, and without it this curve would write three
    // runs.
    ASSERT_NE(curve.KeyGetAttribute(0), curve.KeyGetAttribute(1));
    curve.MergeAttributes(0, 1);
    ASSERT_EQ(curve.KeyGetAttribute(0), curve.KeyGetAttribute(1));
    for (bool binary : {true, false}) {
        const auto bytes = StoredBytes(binary, [&](KrzFieldFile& file) { curve.Store(&file, false, false, 4009); });
        StoredReader reader(bytes);
        std::int32_t n = 0;
        ASSERT_TRUE(reader->FindField("KeyTime"));
        // The array call sets n to the number of elements it found, and each check that follows
        // relies on that. A field is released before the next one is looked up.
        reader->NextInt64Array(n);
        EXPECT_EQ(n, 3);
        reader->ReleaseField();
        ASSERT_TRUE(reader->FindField("KeyValueFloat"));
        reader->NextFloatArray(n);
        EXPECT_EQ(n, 3);
        reader->ReleaseField();
        ASSERT_TRUE(reader->FindField("KeyAttrFlags"));
        const std::uint32_t* flags = reader->NextUIntArray(n);
        ASSERT_EQ(n, 2);
        EXPECT_EQ(flags[0], TzKeyFlags::Linear);
        reader->ReleaseField();
        ASSERT_TRUE(reader->FindField("KeyAttrDataFloat"));
        // The data words mix floats with packed 16-bit pairs. Binary stores them as floats and
        // text as integers, so the element type to ask for depends on the form.
        if (binary) reader->NextFloatArray(n); else reader->NextIntArray(n);
        // Four words for each run, so 2 runs give 8, whatever the number of keys.
        EXPECT_EQ(n, 8);
        reader->ReleaseField();
        ASSERT_TRUE(reader->FindField("KeyAttrRefCount"));
        const std::uint32_t* counts = reader->NextUIntArray(n);
        ASSERT_EQ(n, 2);
        // The counts follow the runs in key order and add up to the number of keys: 2 + 1 = 3.
        EXPECT_EQ(counts[0], 2u);
        EXPECT_EQ(counts[1], 1u);
        reader->ReleaseField();
    }

    // Equal contents in separate records: two runs written, one record after reading.
    TzCurve twins;
    twins.KeyAdd(Sec(0), LinearKey(1.0f));
    twins.KeyAdd(Sec(1), LinearKey(2.0f));
    ASSERT_NE(twins.KeyGetAttribute(0), twins.KeyGetAttribute(1));
    // The writer starts a new run when the record changes, without comparing contents, so these
    // twins give two runs of one key. The reader does compare contents, and so the round trip ends
    // with fewer records than it began with.
    const auto bytes = StoredBytes(true, [&](KrzFieldFile& file) { twins.Store(&file, false, false, 4009); });
    {
        StoredReader reader(bytes);
        ASSERT_TRUE(reader->FindField("KeyAttrRefCount"));
        std::int32_t runs = 0;
        reader->NextUIntArray(runs);
        EXPECT_EQ(runs, 2);
    }
    TzCurve back;
    ReadBack(bytes, back);
    EXPECT_EQ(back.KeyGetAttribute(0), back.KeyGetAttribute(1));
}

// Weights and velocities are packed two to a word, and such a word read as a float can be an odd
// value. The test therefore asks for the same bits, in both forms, and not for nearly equal
// numbers.
TEST_F(TzCurveStoredForm, PackedWeightsAndVelocitiesSurviveBitForBit)
{
    for (bool binary : {true, false}) {
        TzCurve curve;
        curve.KeyAdd(Sec(0), WeightedUserKey(1.0f, 0.125f, -2.5f));
        curve.KeyAdd(Sec(1), WeightedUserKey(3.0f, 0.0f, 1.0f));
        const auto bytes = StoredBytes(binary, [&](KrzFieldFile& file) { curve.Store(&file, false, false, 4009); });
        TzCurve back;
        ReadBack(bytes, back);
        ASSERT_EQ(back.KeyGetCount(), 2);
        for (std::int32_t i = 0; i < 2; ++i) {
            const TzCurveKey a = curve.KeyGet(i), b = back.KeyGet(i);
            EXPECT_EQ(a.flags, b.flags);
            // Compares bytes because a float comparison could call different bit patterns equal,
            // or the same NaN pattern unequal.
            EXPECT_EQ(std::memcmp(a.data, b.data, sizeof a.data), 0) << binary << " key " << i;
        }
    }
    // The text form of 4009 writes the words as integers and comment lines beside them.
    TzCurve curve;
    curve.KeyAdd(Sec(0), WeightedUserKey(1.0f, 0.125f, -2.5f));
    const auto text = StoredBytes(false, [&](KrzFieldFile& file) { curve.Store(&file, false, false, 4009); });
    const std::string content(text.begin(), text.end());
    EXPECT_NE(content.find(";KeyAttrFlags: Cubic|TangeantUser|WeightedRight|WeightedNextLeft|VelocityRight|VelocityNextLeft"),
              std::string::npos);
    // The printed weights and velocities are the packed values divided by 9999, with the fraction
    // lost in packing. 0.2 * 9999 = 1999.8 is kept as 1999 and prints as 0.19992; -0.25 gives
    // -2499 and prints as -0.249925. The slopes are whole floats and print unchanged.
    EXPECT_NE(content.find("RightSlope:0.125, NextLeftSlope:-2.5, RightWeight:0.19992, NextLeftWeight:0.69997, RightVelocity:0.49995, NextLeftVelocity:-0.249925"), std::string::npos);
}

TEST_F(TzCurveStoredForm, PerKeyValuesOfAutoKeys)
{
    // 4005: an auto key with both auto values 0 is "a" and its clamp letter.
    TzCurve curve;
    curve.KeyAdd(Sec(0), CubicKey(1.0f, TzKeyFlags::TangeantAuto));
    curve.KeyAdd(Sec(1), CubicKey(1.0f, TzKeyFlags::TangeantAuto | TzKeyFlags::GenericClamp));
    // Stores the curve at the given version and lists its "Key" values in order: a letter as
    // itself, anything else as "#". Times and numbers thus look alike, which leaves the grammar of
    // a key visible without its numbers. The curve is captured by reference, so a later call sees
    // what CopyFrom has put into it.
    auto keyValues = [&](int version) {
        std::vector<std::string> letters;
        const auto bytes = StoredBytes(true, [&](KrzFieldFile& file) { curve.Store(&file, false, false, version); });
        StoredReader reader(bytes);
        EXPECT_TRUE(reader->FindField("Key"));
        while (reader->GetRemainingValueCount() > 0) {
            // The type is looked at before anything is taken, because the number of values in a
            // key depends on its letters. Each branch takes one value, which is what brings the
            // remaining count down to 0.
            if (reader->PeekValueType() == 'C') letters.push_back(std::string(1, reader->NextChar()));
            else {
                reader->NextDouble();
                letters.push_back("#");
            }
        }
        return letters;
    };
    // Five entries a key: time, value, "U" for cubic, "a" for auto, then the clamp letter, "n" for
    // none or "c" for clamped. No slopes and no weight group are written for such a key.
    EXPECT_EQ(keyValues(4005), (std::vector<std::string>{"#", "#", "U", "a", "n", "#", "#", "U", "a", "c"}));

    // 4004: a flat auto key whose next key has a user tangent is "d" with one slope.
    TzCurve flat;
    flat.KeyAdd(Sec(0), CubicKey(1.0f, TzKeyFlags::TangeantAuto));
    flat.KeyAdd(Sec(1), CubicKey(1.0f, TzKeyFlags::TangeantUser, 0.0f, 0.0f));
    curve.CopyFrom(&flat, true);
    // The first key now reads time, value, "U", "d", slope, weight letter, so the letters to check
    // sit at positions 2 to 5. Only these are checked; what follows belongs to the next key.
    const auto letters = keyValues(4004);
    ASSERT_GE(letters.size(), 6u);
    EXPECT_EQ(letters[2], "U");
    EXPECT_EQ(letters[3], "d");
    EXPECT_EQ(letters[4], "#");
    EXPECT_EQ(letters[5], "n");  // the weight group
}

// --- Reading the per-key form ----------------------------------------------------------------------

TEST_F(TzCurveStoredForm, WeightGroupsAreClampedAsTheWritersClamp)
{
    // One user key with slopes 0.5 and 0.5, then the weight letter 'a' with both weights, 1.0 and
    // 0.0. Those two lie at the ends of the range, so each of them has to be moved inwards.
    const auto bytes = Block([](KrzFieldFile& file) {
        Header(file, 4005, 2);
        file.BeginWriteField("Key");
        file.PutTime(Sec(0));
        file.PutDouble(1.0);
        file.PutChar('U');
        file.PutChar('s');
        file.PutDouble(0.5);
        file.PutDouble(0.5);
        file.PutChar('a');
        file.PutDouble(1.0);
        file.PutDouble(0.0);
        file.PutTime(Sec(1));
        file.PutDouble(2.0);
        file.PutChar('L');
        file.EndWriteField();
    });
    TzCurve curve;
    ReadBack(bytes, curve);
    ASSERT_EQ(curve.KeyGetCount(), 2);
    const TzCurveKey key = curve.KeyGet(0);
    // The right weight sits in the low 16 bits of data[2] and the next-left weight in the high 16
    // bits, both in units of 1/9999. 1.0 would be 9999 and is held at 9899; 0.0 is raised to 1.
    EXPECT_EQ(static_cast<std::int16_t>(key.data[2] & 0xffff), 9899);
    EXPECT_EQ(static_cast<std::int16_t>(key.data[2] >> 16), 1);
    EXPECT_EQ(key.flags & TzKeyFlags::WeightedMask, TzKeyFlags::WeightedMask);
}

TEST_F(TzCurveStoredForm, WeightsComeBackAsTheyWereWritten)
{
    // Every 16-bit weight written as k / 9999 reads back as k.
    TzCurve curve;
    // Steps of 7 from 1 land exactly on 9899, since 1 + 7 * 1414 = 9899. The right weight climbs
    // from 1 to 9899 while the next-left weight falls from 9899 to 1, so both halves meet both
    // ends of the range. Using k as the time keeps the keys in rising order.
    for (std::int32_t k = 1; k <= 9899; k += 7) {
        TzCurveKey key = CubicKey(0.0f, TzKeyFlags::TangeantUser);
        key.flags |= TzKeyFlags::WeightedMask;
        key.data[2] = static_cast<std::uint32_t>(k) | (static_cast<std::uint32_t>(9899 - k + 1) << 16);
        curve.KeyAdd(KrzTimeValue(k), key);
    }
    for (bool binary : {true, false}) {
        // 4005 stores weights as plain numbers, so each goes through a division and a
        // multiplication by 9999. Packing drops fractions, and a product that came out a hair low
        // would turn k into k - 1; the word-for-word comparison below would catch that.
        const auto bytes = StoredBytes(binary, [&](KrzFieldFile& file) { curve.Store(&file, false, false, 4005); });
        TzCurve back;
        ReadBack(bytes, back);
        ASSERT_EQ(back.KeyGetCount(), curve.KeyGetCount());
        for (std::int32_t i = 0; i < curve.KeyGetCount(); ++i) ASSERT_EQ(back.KeyGet(i).data[2], curve.KeyGet(i).data[2]) << i;
    }
}

// Each block has one kind of damage in the per-key form. Bad keys must go while the good ones
// around them stay, and the loss is reported through the status.
TEST_F(TzCurveStoredForm, DamagedKeysAreDroppedAndReported)
{
    // The third key repeats the second key's time.
    const auto repeated = Block([](KrzFieldFile& file) {
        Header(file, 4005, 4);
        file.BeginWriteField("Key");
        for (double t : {0.0, 1.0, 1.0, 2.0}) {
            file.PutTime(Sec(t));
            file.PutDouble(t * 10.0);
            file.PutChar('L');
        }
        file.EndWriteField();
    });
    TzCurve curve;
    ReadBack(repeated, curve);
    // The read still counts as done: Retrieve answers true and the loss appears only in the status
    // code and message. A caller that looks at the answer alone would not learn that a key is
    // gone.
    EXPECT_TRUE(result);
    EXPECT_EQ(code, KrzStatusCode::UnknownError);
    EXPECT_EQ(message, "Corrupted animation data found and ignored.");
    ASSERT_EQ(curve.KeyGetCount(), 3);
    EXPECT_EQ(curve.KeyGetTime(2), Sec(2));
    ExpectSound(curve);

    // A binary key without its interpolation letter goes; the next key starts at the next time.
    const auto noLetter = Block([](KrzFieldFile& file) {
        Header(file, 4005, 3);
        file.BeginWriteField("Key");
        file.PutTime(Sec(0));
        file.PutDouble(1.0);
        file.PutChar('L');
        // The time that follows the value 2.0 is of another type than a letter, which is how the
        // reader can tell that this key ended early and pick up the next one there.
        file.PutTime(Sec(1));
        file.PutDouble(2.0);
        file.PutTime(Sec(2));
        file.PutDouble(3.0);
        file.PutChar('L');
        file.EndWriteField();
    });
    TzCurve lacking;
    ReadBack(noLetter, lacking);
    ASSERT_EQ(lacking.KeyGetCount(), 2);
    EXPECT_EQ(lacking.KeyGetTime(1), Sec(2));
    EXPECT_EQ(lacking.KeyGetValue(1), 3.0f);

    // A key that goes back in time is dropped against the kept keys, not its damaged neighbour.
    const auto backwards = Block([](KrzFieldFile& file) {
        Header(file, 4005, 3);
        file.BeginWriteField("Key");
        // 10 is kept and 0 goes, being earlier. 5 is later than its neighbour 0 but still earlier
        // than 10, so it must go too. Checking against the dropped neighbour would leave the keys
        // at 10 and 5 out of order.
        for (double t : {10.0, 0.0, 5.0}) {
            file.PutTime(Sec(t));
            file.PutDouble(t);
            file.PutChar('L');
        }
        file.EndWriteField();
    });
    TzCurve back;
    ReadBack(backwards, back);
    EXPECT_EQ(back.KeyGetCount(), 1);
    ExpectSound(back);
}

TEST_F(TzCurveStoredForm, InterpolationLettersOfOldFiles)
{
    // The first letter chooses the interpolation and the second, for cubic keys, the tangent mode.
    // The mode of a constant key is not compared, so its 0 in the table is only a filler.
    struct Case {
        const char* letters;
        std::uint32_t interpolation;
        std::uint32_t mode;
    };
    const Case cases[] = {
        {"A", TzKeyFlags::Constant, 0},        {"Z", TzKeyFlags::Constant, 0},
        {"Ha", TzKeyFlags::Cubic, TzKeyFlags::TangeantAuto},
        {"Ib", TzKeyFlags::Cubic, TzKeyFlags::TangeantUserBreak},
        {"Ox", TzKeyFlags::Cubic, TzKeyFlags::TangeantUser},
        {"Rs", TzKeyFlags::Cubic, TzKeyFlags::TangeantUser},
    };
    for (const Case& c : cases) {
        const auto bytes = Block([&](KrzFieldFile& file) {
            Header(file, 4001, 2);
            file.BeginWriteField("Key");
            file.PutTime(Sec(0));
            file.PutDouble(1.0);
            file.PutChar('L');
            file.PutTime(Sec(1));
            file.PutDouble(2.0);
            for (const char* l = c.letters; *l; ++l) file.PutChar(*l);
            const std::string letters = c.letters;
            // Constant letters end the key. Otherwise 'b' is given two numbers, 's' and 'x' one,
            // and 'a' none. The success status expected further down means that the reader finds
            // no damage in keys with these numbers of values.
            if (letters[0] != 'A' && letters[0] != 'Z') {
                const char sub = letters[1];
                if (sub == 'b') file.PutDouble(0.5);
                if (sub != 'a') file.PutDouble(0.75);
            }
            file.EndWriteField();
        });
        TzCurve curve;
        ReadBack(bytes, curve);
        ASSERT_EQ(curve.KeyGetCount(), 2) << c.letters;
        const std::uint32_t flags = curve.KeyGetFlags(1);
        EXPECT_EQ(flags & TzKeyFlags::InterpolationMask, c.interpolation) << c.letters;
        if (c.interpolation == TzKeyFlags::Cubic) {
            EXPECT_EQ(flags & TzKeyFlags::TangentModeMask, c.mode) << c.letters;
        }
        EXPECT_EQ(code, KrzStatusCode::Success) << c.letters;
    }
    // An unknown letter is damage.
    const auto unknown = Block([](KrzFieldFile& file) { OneKey(file, 'Q'); });
    TzCurve curve;
    ReadBack(unknown, curve);
    EXPECT_EQ(curve.KeyGetCount(), 0);
    EXPECT_EQ(message, "Corrupted animation data found and ignored.");
}

TEST_F(TzCurveStoredForm, AutoTangentsOfVersions4000And4001)
{
    // 4000 reads the next-left auto value after "a"; 4001 reads none.
    for (int version : {4000, 4001}) {
        const auto bytes = Block([&](KrzFieldFile& file) {
            Header(file, version, 2);
            file.BeginWriteField("Key");
            file.PutTime(Sec(0));
            file.PutDouble(1.0);
            file.PutChar('U');
            file.PutChar('a');
            // The same letters take a different number of values in the two versions. Reading by
            // the wrong rule would leave the reader one value out of step with the following key.
            if (version == 4000) file.PutDouble(40.0);
            file.PutTime(Sec(1));
            file.PutDouble(2.0);
            file.PutChar('U');
            file.PutChar('a');
            if (version == 4000) file.PutDouble(0.0);
            file.EndWriteField();
        });
        TzCurve curve;
        ReadBack(bytes, curve);
        ASSERT_EQ(curve.KeyGetCount(), 2) << version;
        // The auto value written with a key belongs to that key's own record, in the next-left
        // slot. 40.0 therefore shows up on key 0, while 4001, which stores none, leaves 0 there.
        EXPECT_EQ(Float(curve.KeyGet(0).data[TzKeyData::NextLeftAuto]), version == 4000 ? 40.0f : 0.0f);
        EXPECT_EQ(code, KrzStatusCode::Success) << message;
    }
}

TEST_F(TzCurveStoredForm, FilesWithoutKeyVersionConvertTheirTangents)
{
    // A user key then an auto key read back as two user keys.
    const auto bytes = Block([](KrzFieldFile& file) {
        // Version 0 makes Header leave out "KeyVer", and that absence is what selects the
        // conversion.
        Header(file, 0, 2);
        file.BeginWriteField("Key");
        file.PutTime(Sec(0));
        file.PutDouble(1.0);
        file.PutChar('U');
        file.PutChar('s');
        file.PutDouble(0.75);
        file.PutDouble(0.3);
        file.PutTime(Sec(1));
        file.PutDouble(2.0);
        file.PutChar('U');
        file.PutChar('a');
        file.EndWriteField();
    });
    TzCurve curve;
    ReadBack(bytes, curve);
    ASSERT_EQ(curve.KeyGetCount(), 2);
    for (std::int32_t i = 0; i < 2; ++i)
        EXPECT_EQ(curve.KeyGetFlags(i) & (TzKeyFlags::InterpolationMask | TzKeyFlags::TangentModeMask),
                  TzKeyFlags::Cubic | TzKeyFlags::TangeantUser)
            << i;
    EXPECT_EQ(Float(curve.KeyGet(0).data[0]), 0.75f);
    // The stored 0.3 does not end up here. The next-left slope of key 0 comes back as 0, the same
    // as both slopes of the auto key that was turned into a user key.
    EXPECT_EQ(Float(curve.KeyGet(0).data[1]), 0.0f);
    EXPECT_EQ(Float(curve.KeyGet(1).data[0]), 0.0f);
    EXPECT_EQ(Float(curve.KeyGet(1).data[1]), 0.0f);
}

TEST_F(TzCurveStoredForm, HandMadeBlocksOfOtherVersions)
{
    // 4002/4003: user and "d" keys carry a weight group; the "d" key clears the previous key's
    // next-left weight.
    for (int version : {4002, 4003}) {
        // Key 0 carries a next-left weight ('l') of 0.5 and key 1 a right weight ('r') of 0.4. The
        // two touch different sides, so it can be seen which one is cleared and which one stays.
        const auto bytes = Block([&](KrzFieldFile& file) {
            Header(file, version, 2);
            file.BeginWriteField("Key");
            file.PutTime(Sec(0));
            file.PutDouble(1.0);
            file.PutChar('U');
            file.PutChar('s');
            file.PutDouble(0.5);
            file.PutDouble(0.25);
            file.PutChar('l');
            file.PutDouble(0.5);
            file.PutTime(Sec(1));
            file.PutDouble(2.0);
            file.PutChar('U');
            file.PutChar('d');
            file.PutDouble(12.0);
            file.PutChar('r');
            file.PutDouble(0.4);
            file.EndWriteField();
        });
        TzCurve curve;
        ReadBack(bytes, curve);
        ASSERT_EQ(curve.KeyGetCount(), 2) << version;
        EXPECT_EQ(curve.KeyGetFlags(0) & TzKeyFlags::WeightedMask, 0u) << version;
        // Clearing takes away the flag and also puts the stored weight back to one third: 9999 / 3
        // = 3333. The 0.5 read earlier would have left 4999 here.
        EXPECT_EQ(static_cast<std::int16_t>(curve.KeyGet(0).data[2] >> 16), 3333);
        EXPECT_EQ(curve.KeyGetFlags(1) & TzKeyFlags::WeightedMask, TzKeyFlags::WeightedRight);
        // 0.4 * 9999 = 3999.6, and the fraction is dropped.
        EXPECT_EQ(static_cast<std::int16_t>(curve.KeyGet(1).data[2] & 0xffff), 3999);
        EXPECT_EQ(Float(curve.KeyGet(1).data[TzKeyData::NextLeftAuto]), 12.0f);
    }
    // 4006: clamp letters "b" and "i".
    const auto clamps = Block([](KrzFieldFile& file) {
        Header(file, 4006, 2);
        file.BeginWriteField("Key");
        file.PutTime(Sec(0));
        file.PutDouble(1.0);
        file.PutChar('U');
        file.PutChar('a');
        file.PutChar('b');
        file.PutTime(Sec(1));
        file.PutDouble(2.0);
        file.PutChar('U');
        file.PutChar('a');
        file.PutChar('i');
        file.EndWriteField();
    });
    TzCurve clamped;
    ReadBack(clamps, clamped);
    ASSERT_EQ(clamped.KeyGetCount(), 2);
    // The mask covers the bits beside the tangent mode that the clamp letters set. 'b' gives both
    // clamp and time-independent, 'i' time-independent alone. Comparing under the whole mask also
    // catches a bit set in excess.
    EXPECT_EQ(clamped.KeyGetFlags(0) & 0x7000u, TzKeyFlags::GenericClamp | TzKeyFlags::GenericTimeIndependent);
    EXPECT_EQ(clamped.KeyGetFlags(1) & 0x7000u, TzKeyFlags::GenericTimeIndependent);
    // 4008: the array form, read as 4009.
    const auto arrays = Block([](KrzFieldFile& file) {
        // No "KeyCount" is written: in the array form the number of keys comes from the length of
        // "KeyTime". One run of two keys needs one flag word, four data words and the count 2.
        file.WriteDoubleField("Default", 0.0);
        file.WriteIntField("KeyVer", 4008);
        const std::int64_t times[2] = {0, 1000};
        const float values[2] = {1.0f, 2.0f};
        const std::uint32_t flags[1] = {TzKeyFlags::Linear};
        const float data[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        const std::uint32_t counts[1] = {2};
        file.BeginWriteField("KeyTime");
        file.PutInt64Array(2, times);
        file.EndWriteField();
        file.BeginWriteField("KeyValueFloat");
        file.PutFloatArray(2, values);
        file.EndWriteField();
        file.BeginWriteField("KeyAttrFlags");
        file.PutUIntArray(1, flags);
        file.EndWriteField();
        file.BeginWriteField("KeyAttrDataFloat");
        file.PutFloatArray(4, data);
        file.EndWriteField();
        file.BeginWriteField("KeyAttrRefCount");
        file.PutUIntArray(1, counts);
        file.EndWriteField();
    });
    TzCurve fromArrays;
    ReadBack(arrays, fromArrays);
    EXPECT_TRUE(result);
    ASSERT_EQ(fromArrays.KeyGetCount(), 2);
    EXPECT_EQ(fromArrays.KeyGetValue(1), 2.0f);
    EXPECT_EQ(fromArrays.KeyGetAttribute(0), fromArrays.KeyGetAttribute(1));
}

// --- Damaged stored curves -------------------------------------------------------------------------

namespace {

// An array-form block with the given arrays (null: the field is left out).
std::vector<unsigned char> ArrayBlock(const std::vector<std::int64_t>* times, const std::vector<float>* values,
                                      const std::vector<std::uint32_t>* flags, const std::vector<float>* data,
                                      const std::vector<std::uint32_t>* counts, bool binary = true)
{
    // A null pointer and an empty vector are different cases: null leaves the field out, while an
    // empty vector writes the field with no elements in it. The damage table uses both for the
    // flags.
    return StoredBytes(binary, [&](KrzFieldFile& file) {
        file.WriteDoubleField("Default", 0.0);
        file.WriteIntField("KeyVer", 4009);
        // Opens and closes the field around the writer, so each array lands in a field of its own.
        auto put = [&](const char* name, auto writer) {
            file.BeginWriteField(name);
            writer();
            file.EndWriteField();
        };
        if (times) put("KeyTime", [&] { file.PutInt64Array(static_cast<std::int32_t>(times->size()), times->data()); });
        if (values) put("KeyValueFloat", [&] { file.PutFloatArray(static_cast<std::int32_t>(values->size()), values->data()); });
        if (flags) put("KeyAttrFlags", [&] { file.PutUIntArray(static_cast<std::int32_t>(flags->size()), flags->data()); });
        if (data) put("KeyAttrDataFloat", [&] { file.PutFloatArray(static_cast<std::int32_t>(data->size()), data->data()); });
        if (counts) put("KeyAttrRefCount", [&] { file.PutUIntArray(static_cast<std::int32_t>(counts->size()), counts->data()); });
    });
}

} // namespace

// Array damage makes the read fail, but the curve must stay usable: the keys that "KeyTime" gave
// are still there, each with a record, even when the flags or run lengths could not be used.
TEST_F(TzCurveStoredForm, DamagedArrayFormsFailWithTheirKeysSound)
{
    const std::vector<std::int64_t> times = {0, 10, 20};
    const std::vector<float> values = {1, 2, 3}, shortValues = {1, 2};
    const std::vector<std::uint32_t> oneFlag = {TzKeyFlags::Linear}, noFlags = {};
    const std::vector<float> data4 = {0, 0, 0, 0}, data3 = {0, 0, 0};
    const std::vector<std::uint32_t> three = {3}, two = {2}, four = {4}, twoRuns = {1, 2};
    // Only times later than the last one kept are taken: 0, 10 and 30 stay, while the second 10
    // and the 5 go. That is why five stored times give 3 keys in the table.
    const std::vector<std::int64_t> notRising = {0, 10, 10, 5, 30};
    const std::vector<float> fiveValues = {1, 2, 3, 4, 5};
    const std::vector<std::uint32_t> five = {5};
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        std::int32_t keys;
        bool ok;
    };
    // Each row after the first breaks one rule of the form: as many values as times, at least one
    // flag word, four data words a run, one count a run, counts adding up to the keys, and rising
    // times. "counts not per run" adds up correctly, 1 + 2 = 3, and fails only because there are
    // two counts for one flag word.
    const Case cases[] = {
        {"sound", ArrayBlock(&times, &values, &oneFlag, &data4, &three), 3, true},
        {"values n - 1", ArrayBlock(&times, &shortValues, &oneFlag, &data4, &three), 3, false},
        {"empty flags", ArrayBlock(&times, &values, &noFlags, &data4, &three), 3, false},
        {"data 4m - 1", ArrayBlock(&times, &values, &oneFlag, &data3, &three), 3, false},
        {"counts below n", ArrayBlock(&times, &values, &oneFlag, &data4, &two), 3, false},
        {"counts above n", ArrayBlock(&times, &values, &oneFlag, &data4, &four), 3, false},
        {"counts not per run", ArrayBlock(&times, &values, &oneFlag, &data4, &twoRuns), 3, false},
        {"no run lengths", ArrayBlock(&times, &values, &oneFlag, &data4, nullptr), 3, false},
        {"no flags", ArrayBlock(&times, &values, nullptr, nullptr, nullptr), 3, false},
        {"times not rising", ArrayBlock(&notRising, &fiveValues, &oneFlag, &data4, &five), 3, false},
    };
    for (const Case& c : cases) {
        TzCurve curve;
        ReadBack(c.bytes, curve);
        EXPECT_EQ(result, c.ok) << c.what;
        EXPECT_EQ(curve.KeyGetCount(), c.keys) << c.what;
        if (!c.ok) {
            EXPECT_EQ(message, "Corrupted animation data.") << c.what;
        }
        ExpectSound(curve);
    }
    // Values left out: the keys keep value 0 and the form is sound.
    TzCurve curve;
    // Too few values are damage, but no "KeyValueFloat" field at all is not. Reading must
    // therefore tell a missing field from a short one.
    ReadBack(ArrayBlock(&times, nullptr, &oneFlag, &data4, &three), curve);
    EXPECT_TRUE(result);
    EXPECT_EQ(curve.KeyGetValue(2), 0.0f);

    // A core whose storage is locked over one block takes no more keys than that block holds.
    std::vector<std::int64_t> manyTimes(100);
    std::vector<float> manyValues(100, 1.0f);
    for (int i = 0; i < 100; ++i) manyTimes[static_cast<std::size_t>(i)] = i;
    const std::vector<std::uint32_t> hundred = {100};
    TzCurve locked;
    // The block is reserved first and the storage locked after, so there is one block to fill and
    // no way to get another. A hundred keys do not fit into it; the read fails and leaves no keys
    // instead of the first few.
    ASSERT_TRUE(locked.ReserveKeys(1, false));
    locked.SetStatusBit8(true);
    ReadBack(ArrayBlock(&manyTimes, &manyValues, &oneFlag, &data4, &hundred), locked);
    EXPECT_FALSE(result);
    EXPECT_EQ(locked.KeyGetCount(), 0);
    ExpectSound(locked);
}

TEST_F(TzCurveStoredForm, ArrayRunsShareRecordsAsMergingKeyByKeyWould)
{
    // Runs: default-like 2, default-like 1, linear 2, a cubic run of no keys, default-like 1,
    // default-like 1, linear 1.
    std::uint32_t weightBits = TzKeyData::DefaultWeightWord;
    float weights = 0;
    std::memcpy(&weights, &weightBits, sizeof weights);
    const std::uint32_t like = TzKeyFlags::DefaultFlags, linear = TzKeyFlags::Linear;
    const std::vector<std::uint32_t> flags = {like, like, linear, TzKeyFlags::Cubic | TzKeyFlags::TangeantUser, like, like, linear};
    std::vector<float> data;
    // Four floats a run, with the weight word third, as in data[2] of a key. A default-like run
    // must match the default record in this word too, or it could not take the shared one.
    for (std::uint32_t f : flags) {
        const bool likeDefault = f == like;
        data.insert(data.end(), {0.0f, 0.0f, likeDefault ? weights : 0.0f, 0.0f});
    }
    // The counts add up to 8, one for each time below. Keys 0 and 1 come from the first run, 2
    // from the second, 3 and 4 from the third, none from the fourth, then 5, 6 and 7 from one run
    // each.
    const std::vector<std::uint32_t> counts = {2, 1, 2, 0, 1, 1, 1};
    std::vector<std::int64_t> times;
    std::vector<float> values;
    for (int i = 0; i < 8; ++i) {
        times.push_back(i * 100);
        values.push_back(static_cast<float>(i));
    }
    {
        TzCurve curve;
        ReadBack(ArrayBlock(&times, &values, &flags, &data, &counts), curve);
        ASSERT_TRUE(result) << message;
        ASSERT_EQ(curve.KeyGetCount(), 8);
        const TzKeyAttribute* shared = TzKeyDefaultAttribute();
        const TzKeyAttribute* first = curve.KeyGetAttribute(0);
        // The first run keeps its own record; the next equal run joins it.
        EXPECT_NE(first, shared);
        EXPECT_EQ(curve.KeyGetAttribute(1), first);
        EXPECT_EQ(curve.KeyGetAttribute(2), first);
        // Two keys of the first run and one of the second. The reference count has to follow the
        // sharing, since a record is held by more than one key.
        EXPECT_EQ(first->refCount, 3u);
        const TzKeyAttribute* line = curve.KeyGetAttribute(3);
        EXPECT_EQ(curve.KeyGetAttribute(4), line);
        EXPECT_EQ(line->refCount, 2u);
        EXPECT_EQ(line->flags, linear);
        // After another record, runs like the default take the default record.
        EXPECT_EQ(curve.KeyGetAttribute(5), shared);
        EXPECT_EQ(curve.KeyGetAttribute(6), shared);
        const TzKeyAttribute* last = curve.KeyGetAttribute(7);
        // The contents equal those of keys 3 and 4, but default-like keys stand between them.
        // Sharing looks only at the neighbouring record, so key 7 gets one of its own.
        EXPECT_NE(last, line);
        EXPECT_EQ(last->flags, linear);
        EXPECT_EQ(last->refCount, 1u);
        EXPECT_EQ(curve.KeyGetValue(7), 7.0f);
        // Merging over all keys afterwards finds nothing left to share.
        std::vector<const TzKeyAttribute*> before;
        // The records are compared by address: a merge that still found something to join would
        // change at least one of these pointers.
        for (int i = 0; i < 8; ++i) before.push_back(curve.KeyGetAttribute(i));
        curve.MergeAttributes(0, 6);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(curve.KeyGetAttribute(i), before[static_cast<std::size_t>(i)]) << i;
        ExpectSound(curve);
    }
}

TEST_F(TzCurveStoredForm, DamagedPerKeyFormsAndExtrapolation)
{
    // A key count far beyond the values: only what three values can hold is taken.
    const auto huge = Block([](KrzFieldFile& file) {
        // The stored count cannot be trusted for reserving storage. The field holds 3 values and a
        // key needs at least 3 (time, value, letter), so there is room for 1 key whatever the
        // count says.
        Header(file, 4005, 2147483647);
        file.BeginWriteField("Key");
        file.PutTime(Sec(0));
        file.PutDouble(1.0);
        file.PutChar('L');
        file.EndWriteField();
    });
    TzCurve curve;
    ReadBack(huge, curve);
    EXPECT_EQ(curve.KeyGetCount(), 1);
    EXPECT_EQ(message, "Corrupted animation data found and ignored.");
    ExpectSound(curve);

    // Keys damaged so early that each takes a single value: more keys come than three values a key
    // made room for, and the storage grows block by block as they come.
    const auto times = Block([](KrzFieldFile& file) {
        Header(file, 4005, 100);
        file.BeginWriteField("Key");
        // 100 values at three a key make room for 33 keys, yet each lone time starts a key of its
        // own, so 100 arrive. All of them are damaged and none stays, but they need storage until
        // they are dropped.
        for (int i = 0; i < 100; ++i) file.PutTime(Sec(i));
        file.EndWriteField();
    });
    TzCurve damaged;
    ReadBack(times, damaged);
    EXPECT_EQ(damaged.KeyGetCount(), 0);
    EXPECT_EQ(message, "Corrupted animation data found and ignored.");
    ExpectSound(damaged);

    // A "Key" field that stops inside a key: the cut key is not taken.
    for (bool binary : {true, false}) {
        const auto cut = Block(
            [](KrzFieldFile& file) {
                Header(file, 4005, 2);
                file.BeginWriteField("Key");
                file.PutTime(Sec(0));
                file.PutDouble(1.0);
                file.PutChar('L');
                file.PutTime(Sec(1));
                file.PutDouble(2.0);
                file.PutChar('U');
                file.PutChar('s');
                // A user key needs two slopes and a weight letter; the field ends after the first
                // slope. The key before it is complete and must survive in binary as well as in
                // text.
                file.PutDouble(0.5);
                file.EndWriteField();
            },
            binary);
        TzCurve partial;
        ReadBack(cut, partial);
        EXPECT_EQ(partial.KeyGetCount(), 1) << binary;
        EXPECT_EQ(message, "Corrupted animation data found and ignored.") << binary;
        ExpectSound(partial);
    }

    // Extrapolation letters by the table; "0", an unknown letter and a missing "Type" give mode 0.
    const struct {
        char letter;
        std::int32_t mode;
    } letterModes[] = {{'0', 0}, {'X', 0}, {'C', 1}, {'R', 2}, {'M', 3}, {'K', 4}, {'A', 5}};
    for (const auto& row : letterModes) {
        SCOPED_TRACE(row.letter);
        const char letter = row.letter;
        const auto letters = Block([letter](KrzFieldFile& file) {
            OneKey(file, 'L');
            // The mode lies in a block nested inside the field, under "Type". The field after the
            // last key gets an empty block, which covers the missing letter in each pass.
            file.BeginWriteField("Pre-Extrapolation");
            file.BeginWriteBlock();
            file.WriteCharField("Type", letter);
            file.EndWriteBlock();
            file.EndWriteField();
            file.BeginWriteField("Post-Extrapolation");
            file.BeginWriteBlock();
            file.EndWriteBlock();
            file.EndWriteField();
        });
        TzCurve modes;
        ReadBack(letters, modes);
        EXPECT_EQ(modes.GetPreExtrapolation(), row.mode);
        EXPECT_EQ(modes.GetPostExtrapolation(), 0);
        ExpectSound(modes);
    }
}

// Callbacks must stay silent while a curve is being read, and work again afterwards whether the
// read succeeded or failed. The end of the test covers sources that hold no curve.
TEST_F(TzCurveStoredForm, ReadingDeliversNothingAndTurnsDeliveryOnAgain)
{
    struct Counter {
        int calls = 0;
    } counter;
    // The lambda captures nothing, so it can serve as a plain callback function. The counter
    // reaches it through the data pointer given to CallbackAdd.
    auto callback = [](TzCurve*, const TzCurveChange*, void* data) { ++static_cast<Counter*>(data)->calls; };
    TzCurve source;
    source.KeyAdd(Sec(0), LinearKey(1.0f));
    source.KeyAdd(Sec(1), LinearKey(2.0f));
    const auto good = StoredBytes(true, [&](KrzFieldFile& file) { source.Store(&file, false, false, 4009); });
    const std::vector<std::int64_t> times = {0, 10};
    const std::vector<float> values = {1};
    // Two times but one value, and no flags: a read that fails. It still leaves keys, which the
    // write to key 0 below depends on.
    const auto bad = ArrayBlock(&times, &values, nullptr, nullptr, nullptr);
    for (const auto* bytes : {&good, &bad}) {
        TzCurve curve;
        curve.CallbackAdd(callback, &counter);
        counter.calls = 0;
        ReadBack(*bytes, curve);
        EXPECT_EQ(counter.calls, 0);
        EXPECT_TRUE(curve.GetStatusBits() & TzCurve::StatusDeliverAtOnce);
        // One edit must give exactly one call. None would mean that delivery stayed off; more than
        // one would mean that changes held back during the read were delivered late.
        curve.KeyWriteValue(0, 5.0f);
        EXPECT_EQ(counter.calls, 1);
    }
    EXPECT_EQ(TzCurve::RetrieveNew(nullptr, false, false), nullptr);
    // "KeyVer" without "Default" does not count as a stored curve. RetrieveNew then gives no
    // curve, and RetrieveInto returns null without clearing the curve it was handed.
    const auto noDefault = StoredBytes(true, [](KrzFieldFile& file) { file.WriteIntField("KeyVer", 4009); });
    StoredReader reader(noDefault);
    EXPECT_EQ(TzCurve::RetrieveNew(&reader.File(), false, false), nullptr);
    TzCurve untouched;
    untouched.KeyAdd(Sec(0), LinearKey(1.0f));
    EXPECT_EQ(TzCurve::RetrieveInto(&reader.File(), &untouched, false, false), nullptr);
    EXPECT_EQ(untouched.KeyGetCount(), 1);
}

// The same keys take two ways to one result: the reader drops the damaged ones itself, and the
// expected curve loses them through KeyRemove. Slopes depend on neighbouring keys, so a reader
// that closed the gaps differently would show up in the derivatives.
TEST_F(TzCurveStoredForm, RemovingDamagedKeysMatchesRemovingThemOneByOne)
{
    // Keys of several kinds, every third one damaged by an unknown tangent letter: the curve read
    // equals the one from which those keys are removed one by one, highest first.
    const int count = 90;
    TzCurve expected;
    std::vector<std::int32_t> damaged;
    const std::uint32_t modes[] = {TzKeyFlags::TangeantAuto, TzKeyFlags::TangeantUser, TzKeyFlags::TangeantUserBreak,
                                   TzKeyFlags::TangeantAuto | TzKeyFlags::GenericClamp};
    for (int i = 0; i < count; ++i) {
        const float value = static_cast<float>((i * 37) % 11) - 5.0f;
        // The remainders 5, 4, 7 and 3 run out of step with each other, which mixes linear keys,
        // the four tangent modes and varying slopes. Every third key is then replaced by the
        // damaged form, 30 of the 90.
        TzCurveKey key = i % 5 == 4 ? LinearKey(value) : CubicKey(value, modes[i % 4], 0.1f * (i % 7), -0.2f * (i % 3));
        if (i % 3 == 2) {
            // What the reader makes of a damaged cubic key: no tangent mode, nothing read.
            key = TzCurveKey();
            key.value = value;
            key.flags = TzKeyFlags::Cubic;
            key.data[2] = TzKeyData::DefaultWeightWord;
            damaged.push_back(i);
        }
        expected.KeyAdd(KrzTimeValue(1000 * static_cast<std::int64_t>(i)), key);
    }
    // The keys are taken from the curve through KeyGet, so the block holds them as the curve has
    // them after all the adds.
    const auto bytes = StoredBytes(true, [&](KrzFieldFile& file) {
        Header(file, 4005, count);
        file.BeginWriteField("Key");
        for (int i = 0; i < count; ++i) {
            const TzCurveKey key = expected.KeyGet(i);
            file.PutTime(key.time);
            file.PutDouble(key.value);
            if ((key.flags & TzKeyFlags::InterpolationMask) == TzKeyFlags::Linear) {
                file.PutChar('L');
                continue;
            }
            file.PutChar('U');
            const std::uint32_t mode = key.flags & TzKeyFlags::TangentModeMask;
            if (mode == 0) {
                // No tangent mode marks a damaged key. 'k' is a letter the reader does not know,
                // and no slopes follow it, so the next value is already the time of the next key.
                file.PutChar('k');
            } else if (mode == TzKeyFlags::TangeantAuto) {
                // An auto key with its slopes: letter, two slopes, weight letter 'n' for none,
                // then the clamp letter. User keys below have the same order but end at the weight
                // letter.
                file.PutChar('q');
                file.PutDouble(Float(key.data[0]));
                file.PutDouble(Float(key.data[1]));
                file.PutChar('n');
                file.PutChar((key.flags & TzKeyFlags::GenericClamp) ? 'c' : 'n');
            } else {
                file.PutChar(mode == TzKeyFlags::TangeantUser ? 's' : 'b');
                file.PutDouble(Float(key.data[0]));
                file.PutDouble(Float(key.data[1]));
                file.PutChar('n');
            }
        }
        file.EndWriteField();
    });
    // 'q' reads as auto-break.
    for (int i = 0; i < count; ++i) {
        // Brings the expected curve in line with what 'q' gives, keeping the clamp bits. This has
        // to wait until the block is written: the writer above knows only the plain auto mode and
        // would put an auto-break key out as 'b'.
        const std::uint32_t flags = expected.KeyGetFlags(i);
        if ((flags & TzKeyFlags::TangentModeMask) == TzKeyFlags::TangeantAuto)
            expected.KeySetTangentMode(i, (flags & 0x7000u) | TzKeyFlags::TangeantAutoBreak, true);
    }
    TzCurve read;
    ReadBack(bytes, read);
    EXPECT_EQ(message, "Corrupted animation data found and ignored.");
    // Going from the highest index down leaves the lower ones valid, because removing a key shifts
    // only those after it.
    for (auto it = damaged.rbegin(); it != damaged.rend(); ++it) expected.KeyRemove(*it);
    ASSERT_EQ(read.KeyGetCount(), expected.KeyGetCount());
    for (std::int32_t i = 0; i < read.KeyGetCount(); ++i) {
        EXPECT_EQ(read.KeyGetTime(i), expected.KeyGetTime(i)) << i;
        EXPECT_EQ(read.KeyGetFlags(i), expected.KeyGetFlags(i)) << i;
        // Times and flags must agree exactly. Derivatives are computed from neighbouring keys, and
        // the two ways may round differently, so a small difference is allowed.
        EXPECT_NEAR(read.KeyGetLeftDerivative(i), expected.KeyGetLeftDerivative(i), 1e-5) << i;
        EXPECT_NEAR(read.KeyGetRightDerivative(i), expected.KeyGetRightDerivative(i), 1e-5) << i;
    }
    ExpectSound(read);
}
