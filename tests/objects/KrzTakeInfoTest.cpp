// Take and statistics records: deep copies that own their parts, and allocation failures that leave
// single elements out without breaking the rest.
#include "objects/KrzStatistics.h"
#include "objects/KrzTakeInfo.h"

#include "KrzTestAllocHooks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace krzsdk;
using krztest::KrzAllocFailurePause;
using krztest::KrzFailEachAllocation;
using krztest::KrzTestAllocGuard;

namespace {

// Checks take and statistics records by filling a source, copying it by construction or
// assignment, and reading the copies back as plain Layer values. Layer serves both kinds of
// record: for statistics its id holds the item's count. Two tests run with memory available and
// look at ownership, defaults and bounds. The other two repeat the copy with allocations failing,
// where elements may be missing but those left must match the source in order, which
// IsOrderedSubset decides.
struct Layer {
    std::string name;
    int32_t id;
    bool operator==(const Layer&) const = default;
};

// The names are copied into std::string, so the result stays usable after the take is deleted.
std::vector<Layer> LayersOf(const KrzTakeInfo& take)
{
    std::vector<Layer> result;
    for (const KrzTakeLayerInfo* layer : take.layers)
        result.push_back({layer->name.Text(), layer->id});
    return result;
}

// No two entries are equal, so one layer cannot pass for another in IsOrderedSubset. The empty
// name and the negative id are there as edge values.
const std::vector<Layer> kLayers = {{"Base", 1}, {"Walk cycle", 7}, {"", 9}, {"Blend", -2}};

// The selection and the plain numbers differ from their defaults, so a field that a copy forgets
// shows up. A failed ASSERT_NE leaves only this function, not the calling test, and needs it to
// return void.
void FillTake(KrzTakeInfo& take)
{
    take.name = "Take 001";
    take.importName = "Take 001 (file)";
    take.description = "first pass";
    take.selected = 0;
    take.localTimeSpan = {KrzTimeValue(10), KrzTimeValue(20)};
    take.referenceTimeSpan = {KrzTimeValue(-5), KrzTimeValue(50)};
    take.extra64 = 1234567890123;
    take.extra32 = 42;
    take.currentLayer = 2;
    for (const Layer& layer : kLayers)
        ASSERT_NE(take.AddLayer(layer.name.c_str(), layer.id), nullptr);
}

// The layers are left out because copies hold them at other addresses; LayersOf compares their
// contents instead.
void ExpectSameFields(const KrzTakeInfo& a, const KrzTakeInfo& b)
{
    EXPECT_STREQ(a.name.Text(), b.name.Text());
    EXPECT_STREQ(a.importName.Text(), b.importName.Text());
    EXPECT_STREQ(a.description.Text(), b.description.Text());
    EXPECT_EQ(a.selected, b.selected);
    EXPECT_EQ(a.localTimeSpan, b.localTimeSpan);
    EXPECT_EQ(a.referenceTimeSpan, b.referenceTimeSpan);
    EXPECT_EQ(a.extra64, b.extra64);
    EXPECT_EQ(a.extra32, b.extra32);
    EXPECT_EQ(a.currentLayer, b.currentLayer);
}

// `part` keeps the order of `whole` and leaves elements out only.
template <typename T>
bool IsOrderedSubset(const std::vector<T>& part, const std::vector<T>& whole)
{
    // One pass over both lists. For part {1, 3} and whole {1, 2, 3}, 1 matches at index 0, 2 is
    // skipped and 3 matches at index 2.
    size_t next = 0;
    for (const T& element : part) {
        while (next < whole.size() && !(whole[next] == element))
            ++next;
        if (next == whole.size())
            return false;
        // Stepping past the match keeps one element from serving twice: {1, 1} is not a subset of
        // {1, 2}.
        ++next;
    }
    // An empty part also ends here, which is the right answer when no element could be allocated.
    return true;
}

} // namespace

TEST(KrzTakeInfoTest, DefaultsAndDeepCopy)
{
    KrzTestAllocGuard guard;
    const KrzTakeInfo empty;
    EXPECT_EQ(empty.selected, 1);
    EXPECT_EQ(empty.localTimeSpan, KrzTimeRange{});
    EXPECT_EQ(empty.extra64, 0);
    EXPECT_EQ(empty.extra32, 1);
    EXPECT_EQ(empty.currentLayer, -1);
    EXPECT_EQ(empty.layers.GetCount(), 0);

    auto* source = new KrzTakeInfo;
    FillTake(*source);
    KrzTakeInfo copy(*source);
    KrzTakeInfo assigned;
    // The target starts with a layer of its own; an assignment that only appended would leave five
    // layers instead of four.
    assigned.AddLayer("to be replaced", 3);
    assigned = *source;
    ExpectSameFields(copy, *source);
    ExpectSameFields(assigned, *source);
    // An equal pointer would mean a shared record, which both takes would then free.
    for (int i = 0; i < copy.layers.GetCount(); ++i)
        EXPECT_NE(copy.layers[i], source->layers[i]);
    // The copies own their records: destroying the source leaves them intact.
    delete source;
    EXPECT_EQ(LayersOf(copy), kLayers);
    EXPECT_EQ(LayersOf(assigned), kLayers);

    // Going through a reference reaches self-assignment without a compiler warning. An assignment
    // that cleared its target first would lose the layers here.
    KrzTakeInfo& self = assigned;
    assigned = self;
    EXPECT_EQ(LayersOf(assigned), kLayers);
}

TEST(KrzTakeInfoTest, FailedAllocationsLeaveSingleLayersOut)
{
    KrzTakeInfo source;
    FillTake(source);
    for (bool assign : {false, true}) {
        SCOPED_TRACE(assign);
        const auto result = KrzFailEachAllocation([&](int) {
            KrzTakeInfo* target = nullptr;
            {
                // With failures paused, the target and its old layer exist in each run, and the
                // failures are left for the copy.
                KrzAllocFailurePause pause;
                target = new KrzTakeInfo;
                target->AddLayer("old", 5);
            }
            // Assignment has to replace an existing layer, while the constructor starts from
            // nothing, so the prepared take is deleted first in that case.
            if (assign) {
                *target = source;
            } else {
                delete target;
                target = new KrzTakeInfo(source);
            }
            const std::vector<Layer> layers = LayersOf(*target);
            // The layer "old" with id 5 is not in kLayers, so this also fails if an assignment
            // that ran short of memory kept it.
            EXPECT_TRUE(IsOrderedSubset(layers, kLayers));
            // Plain numbers need no memory and must arrive in each run. currentLayer stays 2 even
            // when fewer than three layers were copied, so it may lie past the end of the list.
            EXPECT_EQ(target->currentLayer, 2);
            EXPECT_EQ(target->extra64, 1234567890123);
            KrzAllocFailurePause pause;
            delete target;
        });
        EXPECT_TRUE(result.completed);
        EXPECT_TRUE(result.balanced);
    }
}

TEST(KrzStatisticsTest, ItemsAssignmentAndBounds)
{
    KrzTestAllocGuard guard;
    KrzStatistics stats;
    EXPECT_FALSE(stats.Refresh());
    ASSERT_TRUE(stats.AddItem("Model", 12));
    ASSERT_TRUE(stats.AddItem("Material", 3));
    // A null name is stored as an empty text and the item still counts; index 2 is read back as ""
    // below.
    ASSERT_TRUE(stats.AddItem(nullptr, 0));
    EXPECT_EQ(stats.GetItemCount(), 3);

    KrzString name("unchanged");
    int32_t count = -7;
    // With three items, 3 is the first index past the end. A refused read must leave both outputs
    // as they were.
    for (int32_t index : {3, -1, 1000}) {
        EXPECT_FALSE(stats.GetItemAt(index, name, count));
        EXPECT_STREQ(name.Text(), "unchanged");
        EXPECT_EQ(count, -7);
    }
    ASSERT_TRUE(stats.GetItemAt(1, name, count));
    EXPECT_STREQ(name.Text(), "Material");
    EXPECT_EQ(count, 3);

    KrzStatistics copy;
    copy.AddItem("stale", 1);
    copy = stats;
    KrzStatistics constructed(stats);
    // The source is emptied before the copies are read, so they pass only if they hold items of
    // their own.
    stats.Reset();
    EXPECT_EQ(stats.GetItemCount(), 0);
    for (const KrzStatistics* record : {&copy, &constructed}) {
        ASSERT_EQ(record->GetItemCount(), 3);
        ASSERT_TRUE(record->GetItemAt(0, name, count));
        EXPECT_STREQ(name.Text(), "Model");
        EXPECT_EQ(count, 12);
        ASSERT_TRUE(record->GetItemAt(2, name, count));
        EXPECT_STREQ(name.Text(), "");
    }
    KrzStatistics& self = copy;
    copy = self;
    EXPECT_EQ(copy.GetItemCount(), 3);
}

TEST(KrzStatisticsTest, FailedAllocationsKeepNamesAndCountsInStep)
{
    KrzStatistics source;
    const std::vector<Layer> items = {{"Model", 1}, {"Geometry", 2}, {"Material", 3}, {"Texture", 4}, {"Video", 5}};
    for (const Layer& item : items)
        ASSERT_TRUE(source.AddItem(item.name.c_str(), item.id));
    const auto result = KrzFailEachAllocation([&](int) {
        KrzStatistics copy;
        copy = source;
        KrzAllocFailurePause pause; // reading the items out copies names too
        std::vector<Layer> copied;
        KrzString name;
        int32_t count = 0;
        for (int32_t i = 0; copy.GetItemAt(i, name, count); ++i)
            copied.push_back({name.Text(), count});
        // The loop stops at the first refused index, so equal numbers mean that each counted item
        // can really be read. The subset check then shows that names and counts were not shifted
        // against each other.
        EXPECT_EQ(static_cast<int32_t>(copied.size()), copy.GetItemCount());
        EXPECT_TRUE(IsOrderedSubset(copied, items));
        copy.Reset();
    });
    EXPECT_TRUE(result.completed);
    EXPECT_TRUE(result.balanced);
}
