/*
 * Checks that a mapping of weighted relations between two numbered sets keeps its two views in
 * agreement: a relation added once can be read from its source on side 0 and from its destination
 * on side 1. The tests build small mappings, then add, normalise, copy or clear, and read the
 * lists back from both sides. Repeated pairs get special attention, because they can be told apart
 * only by their order. Normalising and copying are also run while allocations are made to fail,
 * where the two sides must still match.
 */
#include "scene/attributes/KrzIndexMapping.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "KrzTestAllocHooks.h"

using namespace krzsdk;
using krztest::KrzAllocFailurePause;
using krztest::KrzFailEachAllocation;

namespace {

using Pairs = std::vector<std::pair<int, double>>;

// Flattens one element's list into plain pairs, so that a whole list, order included, can be
// compared with ==. RelationAt returns null past the end, so n has to stay below RelationCount
// before the pointer is dereferenced.
Pairs ListOf(const KrzIndexMapping& mapping, int side, int element)
{
    Pairs pairs;
    for (int n = 0; n < mapping.RelationCount(side, element); ++n) {
        const KrzIndexMapping::Relation* relation = mapping.RelationAt(side, element, n);
        pairs.emplace_back(relation->other, relation->weight);
    }
    return pairs;
}

} // namespace

TEST(KrzIndexMapping, RelationsSitOnBothSidesInInsertionOrder)
{
    KrzIndexMapping mapping(3, 5);
    EXPECT_EQ(mapping.ElementCount(0), 3);
    EXPECT_EQ(mapping.ElementCount(1), 5);
    for (int e = 0; e < 5; ++e) EXPECT_EQ(mapping.RelationCount(1, e), 0);
    EXPECT_EQ(mapping.FindRelation(0, 2, 4), -1);

    ASSERT_TRUE(mapping.AddRelation(2, 4, 0.5));
    ASSERT_TRUE(mapping.AddRelation(2, 4, 0.5));
    ASSERT_TRUE(mapping.AddRelation(2, 1, 2.0));
    EXPECT_EQ(mapping.RelationCount(0, 2), 3);
    EXPECT_EQ(mapping.RelationCount(1, 4), 2);
    // A repeated pair is kept as a separate relation, not merged, so destination 4 sums 0.5 + 0.5
    // = 1.0.
    EXPECT_EQ(mapping.WeightSum(1, 4, false), 1.0);
    EXPECT_EQ(mapping.FindRelation(0, 2, 4), 0);
    // The result is a position in the element's own list, and the first match wins. Source 2 lists
    // destinations 4, 4, 1, so 4 is found at 0 and 1 at 2.
    EXPECT_EQ(mapping.FindRelation(0, 2, 1), 2);
    EXPECT_EQ(mapping.FindRelation(1, 4, 2), 0);
    EXPECT_EQ(mapping.FindRelation(1, 4, 0), -1);
    EXPECT_EQ(mapping.FindRelation(1, 9, 0), -1);
    EXPECT_EQ(mapping.RelationAt(0, 2, 3), nullptr);
    EXPECT_EQ(mapping.RelationAt(2, 0, 0), nullptr);
}

TEST(KrzIndexMapping, NormaliseScalesBothSidesAndKeepsRepeatedPairsInStep)
{
    // An expected value is the weight divided by the total over its element's list on the chosen
    // side. Signed weights -1 and 3 total 2 and give -0.5 and 1.5; in absolute mode -0.25 and 0.75
    // total 1 and the negative weight comes back as 0.25. A total of zero gives zeros.
    struct Case {
        const char* name;
        int side;
        bool absolute;
        Pairs relations;  // (source, destination) pairs in order, weights below
        std::vector<double> weights;
        std::vector<double> expected;  // per relation, read on both sides
    } cases[] = {
        {"absolute destination", 1, true, {{0, 0}, {1, 0}}, {-0.25, 0.75}, {0.25, 0.75}},
        {"zero total", 0, false, {{0, 0}, {0, 1}}, {-0.5, 0.5}, {0.0, 0.0}},
        {"signed destination", 1, false, {{0, 0}, {1, 0}}, {-1.0, 3.0}, {-0.5, 1.5}},
        // Source 1 meets destination 0 twice: the second mirror gets the second pair's value.
        {"repeated pair", 1, false, {{1, 0}, {1, 0}, {0, 0}}, {1.0, 3.0, 4.0}, {0.125, 0.375, 0.5}},
        {"repeated pair, source side", 0, true, {{1, 0}, {1, 2}, {1, 0}}, {2.0, -4.0, 2.0}, {0.25, 0.5, 0.25}},
    };
    for (const Case& c : cases) {
        const auto build = [&c](KrzIndexMapping& mapping) {
            for (size_t i = 0; i < c.relations.size(); ++i) {
                // Pairs stores its second member as a double, hence the cast back to a destination
                // index.
                ASSERT_TRUE(mapping.AddRelation(c.relations[i].first, int(c.relations[i].second), c.weights[i]));
            }
        };
        const auto check = [&c](const KrzIndexMapping& mapping) {
            // The k-th relation between a and b on either side is the k-th pair added.
            for (int side = 0; side < 2; ++side) {
                std::map<std::pair<int, int>, int> seen;
                for (size_t i = 0; i < c.relations.size(); ++i) {
                    const int a = side == 0 ? c.relations[i].first : int(c.relations[i].second);
                    const int b = side == 0 ? int(c.relations[i].second) : c.relations[i].first;
                    int k = seen[{a, b}]++;
                    for (const auto& [other, weight] : ListOf(mapping, side, a)) {
                        // The counter k drops only on entries that match b, because || stops early
                        // on the others. In "repeated pair", relation 1 starts with k = 1 on
                        // destination 0: the first entry for source 1 is passed over and the
                        // second is compared with 0.375.
                        if (other != b || k-- != 0) continue;
                        EXPECT_DOUBLE_EQ(weight, c.expected[i]) << c.name << " side " << side << " relation " << i;
                        break;
                    }
                }
            }
        };
        KrzIndexMapping mapping(2, 3);
        build(mapping);
        mapping.Normalise(c.side, c.absolute);
        check(mapping);
        // The same when the totals table cannot be had (the lists are scanned instead).
        KrzFailEachAllocation([&](int) {
            KrzIndexMapping* heap = nullptr;
            {
                // Creation and filling sit inside the pause, so the forced failure is aimed at
                // Normalise and not at the setup. The pause ends with this block.
                KrzAllocFailurePause pause;
                heap = KrzIndexMapping::Create(2, 3);
                build(*heap);
            }
            heap->Normalise(c.side, c.absolute);
            check(*heap);
            KrzIndexMapping::Destroy(heap);
        });
    }
    // The tree's name forwards.
    KrzIndexMapping mapping(1, 1);
    mapping.AddRelation(0, 0, 4.0);
    mapping.NormalizeSide(0, false);
    EXPECT_EQ(ListOf(mapping, 1, 0), (Pairs{{0, 1.0}}));
}

TEST(KrzIndexMapping, CopyFromAndClearAll)
{
    KrzIndexMapping source(3, 4);
    source.AddRelation(0, 3, 0.5);
    source.AddRelation(2, 3, 0.25);
    source.AddRelation(2, 0, 1.0);
    source.AddRelation(0, 3, 0.125);

    KrzIndexMapping copy(3, 4);
    copy.AddRelation(1, 1, 9.0);  // replaced: element 1 of both sides has no relation in the source
    ASSERT_TRUE(copy.CopyFrom(source));
    for (int side = 0; side < 2; ++side) {
        for (int e = 0; e < source.ElementCount(side); ++e) EXPECT_EQ(ListOf(copy, side, e), ListOf(source, side, e));
    }
    // A larger receiver keeps its extra elements' lists.
    KrzIndexMapping larger(4, 5);
    // This relation joins source 3 and destination 4, both just beyond the 3 by 4 source mapping,
    // so the copy has no list to put in their place.
    larger.AddRelation(3, 4, 2.0);
    ASSERT_TRUE(larger.CopyFrom(source));
    EXPECT_EQ(ListOf(larger, 0, 2), ListOf(source, 0, 2));
    EXPECT_EQ(ListOf(larger, 1, 4), (Pairs{{3, 2.0}}));
    // Too small a receiver takes nothing and keeps both sides in step (all empty).
    KrzIndexMapping smaller(3, 3);
    // Destination 3 of the source does not fit here. The refused copy also drops this relation, so
    // the receiver does not go back to its earlier content.
    smaller.AddRelation(1, 1, 1.0);
    EXPECT_FALSE(smaller.CopyFrom(source));
    for (int side = 0; side < 2; ++side) {
        for (int e = 0; e < 3; ++e) EXPECT_EQ(smaller.RelationCount(side, e), 0);
    }
    // Out of memory half-way: false and empty, never one-sided.
    KrzFailEachAllocation([&](int) {
        KrzIndexMapping* target = nullptr;
        {
            KrzAllocFailurePause pause;
            target = KrzIndexMapping::Create(3, 4);
        }
        if (!target->CopyFrom(source)) {
            for (int side = 0; side < 2; ++side) {
                for (int e = 0; e < target->ElementCount(side); ++e) EXPECT_EQ(target->RelationCount(side, e), 0);
            }
        }
        KrzIndexMapping::Destroy(target);
    });

    copy.ClearAll();
    EXPECT_EQ(copy.ElementCount(0), 0);
    EXPECT_EQ(copy.ElementCount(1), 0);
    // ClearAll removes the elements along with their relations, which leaves even index 0 out of
    // range.
    EXPECT_FALSE(copy.AddRelation(0, 0, 1.0));
}
