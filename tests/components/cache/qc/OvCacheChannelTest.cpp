// Cache channels: the sampling rules (regular grids, the turn to irregular, previous and next
// times), guarded grids without a positive rate, and the store of samples with its ownership.
#include "components/cache/qc/OvCacheChannel.h"

#include "KrzTestAllocHooks.h"

#include <gtest/gtest.h>

#include <vector>

using namespace krzsdk;

namespace {

OvCacheChannel MakeChannel(std::int32_t type = OvCacheDoubleArray) { return OvCacheChannel(u"pts", u"Points", type); }

// Reads the times by index until GetSampleTime refuses one, so the same helper lists both a
// regular grid and an irregular list.
std::vector<std::int32_t> Times(const OvCacheChannel& channel)
{
    std::vector<std::int32_t> out;
    for (std::int32_t k = 0, t = 0; channel.GetSampleTime(k, t); ++k) out.push_back(t);
    return out;
}

TEST(OvCacheChannelTest, NewChannelIsEmptyRegularWithTypeDefaults)
{
    OvCacheChannel channel = MakeChannel();
    EXPECT_TRUE(channel.IsEmpty());
    EXPECT_EQ(channel.GetSampleCount(), 0);
    std::int32_t t = 0;
    // An empty channel still answers both queries with true, giving 0 as the next time and -1 as
    // the previous one. A caller that needs a real sample has to ask IsEmpty first.
    ASSERT_TRUE(channel.GetNextTime(-5, t));
    EXPECT_EQ(t, 0);
    ASSERT_TRUE(channel.GetPreviousTime(10, t));
    EXPECT_EQ(t, -1);
    EXPECT_EQ(channel.interpolation, InterpolationLinear);
    // The default interpolation follows the data type: the integer array holds its previous value,
    // while the double and float vector arrays blend linearly.
    EXPECT_EQ(MakeChannel(OvCacheInt32Array).interpolation, InterpolationPrevious);
    EXPECT_EQ(MakeChannel(OvCacheFloatVectorArray).interpolation, InterpolationLinear);
}

TEST(OvCacheChannelTest, TimesBuildAGridAndATimeOffItTurnsIrregular)
{
    OvCacheChannel channel = MakeChannel();
    channel.AddSampleTime(100);
    // The second time fixes the grid whichever order the two arrive in: the earlier becomes the
    // start, the later the end, and their distance of 50 the rate.
    channel.AddSampleTime(50);
    EXPECT_EQ(channel.samplingType, OvCacheRegular);
    EXPECT_EQ(channel.startTime, 50);
    EXPECT_EQ(channel.endTime, 100);
    EXPECT_EQ(channel.samplingRate, 50);
    channel.AddSampleTime(100);  // on the grid: nothing changes
    EXPECT_EQ(channel.samplingType, OvCacheRegular);
    // 75 lies 25 after the start, which is no multiple of 50. The grid times must be written out
    // as a list before 75 joins them, or 50 and 100 would be lost.
    channel.AddSampleTime(75);
    EXPECT_EQ(channel.samplingType, OvCacheIrregular);
    EXPECT_EQ(Times(channel), (std::vector<std::int32_t>{50, 75, 100}));
    // The irregular list also holds each time once, so adding 75 again changes nothing.
    channel.AddSampleTime(75);
    EXPECT_EQ(Times(channel), (std::vector<std::int32_t>{50, 75, 100}));

    OvCacheChannel grid = MakeChannel();
    for (std::int32_t t : {0, 250, 500}) grid.AddSampleTime(t);
    // A time beyond the end extends the grid only if it fits the rate. 600 is 100 after the last
    // sample with a rate of 250, so the channel turns irregular and keeps all three earlier times.
    grid.AddSampleTime(600);
    EXPECT_EQ(Times(grid), (std::vector<std::int32_t>{0, 250, 500, 600}));
}

TEST(OvCacheChannelTest, PreviousAndNextTimesOnGridAndList)
{
    OvCacheChannel grid = MakeChannel();
    // Setting the three fields directly describes the grid 0, 250, 500, 750, 1000 without adding
    // any times.
    grid.startTime = 0;
    grid.endTime = 1000;
    grid.samplingRate = 250;
    struct Case {
        std::int32_t time;
        bool hasPrevious;
        std::int32_t previous;
        bool hasNext;
        std::int32_t next;
    };
    // Neighbours are strictly earlier or later: 500 gives 250 and 750, while 501 gives 500 and
    // 750. Outside the grid the nearest end is the only neighbour, so -3 has just the next time 0
    // and 1200 just the previous time 1000.
    const Case cases[] = {{500, true, 250, true, 750}, {501, true, 500, true, 750}, {1000, true, 750, false, 0},
                          {0, false, 0, true, 250},    {-3, false, 0, true, 0},     {1200, true, 1000, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        // -99 is no time of the grid, so a call that returns true without setting t fails the
        // comparison.
        std::int32_t t = -99;
        EXPECT_EQ(grid.GetPreviousTime(c.time, t), c.hasPrevious);
        if (c.hasPrevious) {
            EXPECT_EQ(t, c.previous);
        }
        t = -99;
        EXPECT_EQ(grid.GetNextTime(c.time, t), c.hasNext);
        if (c.hasNext) {
            EXPECT_EQ(t, c.next);
        }
    }
    EXPECT_TRUE(grid.HasSampleAt(750));
    EXPECT_FALSE(grid.HasSampleAt(751));

    OvCacheChannel list = MakeChannel();
    // The type is set before any time is added. Otherwise 0 and 500 would form a regular grid
    // first, and the list would only come about when 750 missed it.
    list.SetSamplingType(OvCacheIrregular);
    for (std::int32_t t : {0, 500, 750}) list.AddSampleTime(t);
    std::int32_t t = 0;
    ASSERT_TRUE(list.GetPreviousTime(300, t));
    EXPECT_EQ(t, 0);
    ASSERT_TRUE(list.GetNextTime(300, t));
    EXPECT_EQ(t, 500);
    EXPECT_FALSE(list.GetPreviousTime(0, t));
}

TEST(OvCacheChannelTest, RegularChannelWithoutPositiveRateHasNoNeighboursAndTurnsIrregular)
{
    OvCacheChannel channel = MakeChannel();
    channel.startTime = 0;
    channel.endTime = 500;
    // A rate of 0 cannot be divided by and a negative one would step away from the end, so such a
    // grid counts no samples and has no neighbours, although its start and end are set.
    channel.samplingRate = 0;
    std::int32_t t = 0;
    EXPECT_EQ(channel.GetSampleCount(), 0);
    EXPECT_FALSE(channel.GetPreviousTime(250, t));
    EXPECT_FALSE(channel.GetNextTime(250, t));
    EXPECT_FALSE(channel.HasSampleAt(250));
    channel.samplingRate = -250;
    EXPECT_FALSE(channel.GetNextTime(250, t));
    // Without a usable rate there are no grid times to write out, but the start and end are kept:
    // the list becomes 0, 100, 500.
    channel.AddSampleTime(100);
    EXPECT_EQ(channel.samplingType, OvCacheIrregular);
    EXPECT_EQ(Times(channel), (std::vector<std::int32_t>{0, 100, 500}));
}

TEST(OvCacheChannelTest, TimesNearThe32BitLimitsStayInRange)
{
    OvCacheChannel channel = MakeChannel();
    // The distance between the two limits is 4294967295, about twice the largest 32-bit rate, so
    // it has to be computed in a wider type.
    channel.AddSampleTime(INT32_MIN);
    channel.AddSampleTime(INT32_MAX);  // the distance does not fit a rate
    EXPECT_EQ(channel.samplingType, OvCacheIrregular);
    EXPECT_EQ(Times(channel), (std::vector<std::int32_t>{INT32_MIN, INT32_MAX}));

    OvCacheChannel grid = MakeChannel();
    // Counted from the start, the grid times are 0 and 6. The next would be 12, past both the end
    // at 9 and the 32-bit limit at 10, so the step must not wrap round to a negative time.
    grid.startTime = INT32_MAX - 10;
    grid.endTime = INT32_MAX - 1;
    grid.samplingRate = 6;
    std::int32_t t = 0;
    EXPECT_FALSE(grid.GetNextTime(INT32_MAX - 4, t));  // the next grid time lies beyond 32 bits
    EXPECT_EQ(grid.GetSampleCount(), 2);
}

TEST(OvCacheChannelTest, StoreKeepsOneSamplePerTimeAndReleasesOwnedData)
{
    // The guard is declared outside the inner block, so the channel is destroyed, and its samples
    // released, before the guard itself ends.
    krztest::KrzTestAllocGuard guard;
    {
        OvCacheChannel channel = MakeChannel();
        double first[2] = {1.0, 2.0};
        double second[2] = {3.0, 4.0};
        // Both arrays live on the stack, so the channel can only release copies of them. The
        // second store at 250 replaces the first sample, which is why 4.0 is read back and the
        // count is 2 rather than 3.
        ASSERT_TRUE(channel.StoreArray(first, 2, true, 250, true));
        ASSERT_TRUE(channel.StoreArray(second, 2, true, 250, true));
        double borrowed[1] = {9.0};
        ASSERT_TRUE(channel.StoreArray(borrowed, 1, false, 0, false));  // borrowed beside owned
        EXPECT_EQ(channel.GetStoredCount(), 2);
        double out[2] = {};
        ASSERT_TRUE(channel.CopyStoredArray(out, 2, 250));
        EXPECT_EQ(out[1], 4.0);
        // Asking for more values than the sample holds is refused instead of partly filling the
        // output.
        EXPECT_FALSE(channel.CopyStoredArray(out, 3, 250));
        std::int32_t index = -1;
        // The sample at time 0 was stored last but is found at index 0, so the store is ordered by
        // time and not by insertion.
        ASSERT_TRUE(channel.FindStoredSample(0, index));
        EXPECT_EQ(index, 0);

        // An empty keep list protects no time, so every stored sample may be evicted.
        KrzArray<std::int32_t> keep;
        channel.EvictOneOutside(keep);  // the earliest goes: the borrowed one, whose buffer stays ours
        EXPECT_EQ(channel.GetStoredCount(), 1);
        EXPECT_EQ(borrowed[0], 9.0);
    }
}

} // namespace
