/*
 * These tests build filters for property handles and check three things: which nodes they share,
 * what they answer, and how long the nodes live. Requests go through a registry that hands out one
 * reference-counted node for equal requests, so much of the checking compares node pointers.
 * Combined filters keep their operands alive, which lets a held filter outlast the registry. The
 * registry is shared state, so it is destroyed between tests and inside those that need a fresh
 * start.
 */
#include "objects/KrzConnectionPoint.h"
#include "objects/KrzObjectFilter.h"
#include "objects/KrzPropertyTable.h"

#include "KrzTestAllocHooks.h"
#include "KrzTestOwner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace krzsdk;
using krztest::GetTestClasses;
using krztest::TestOwner;

namespace {

struct FilterFixture : ::testing::Test {
    krztest::TestOwnerLinks links;
    const krztest::TestClasses& classes = GetTestClasses();
    // Runs after the test body's locals are gone, so reference counts in the next test start from
    // an empty registry. Some tests have already destroyed the registry by then, so Destroy must
    // also accept that there is none.
    void TearDown() override { KrzQueryRegistry::Destroy(); }
};

} // namespace

TEST_F(FilterFixture, EqualRequestsShareOneCachedNode)
{
    KrzObjectFilter first = KrzObjectFilter::ObjectClass(classes.node);
    KrzObjectFilter second = KrzObjectFilter::ObjectClass(classes.node);
    ASSERT_FALSE(first.IsNull());
    EXPECT_EQ(first.GetNode(), second.GetNode());
    EXPECT_EQ(first.GetNode()->GetRefCount(), 3);  // the registry and two handles
    EXPECT_NE(KrzObjectFilter::ExactClass(classes.node).GetNode(), first.GetNode());
    EXPECT_EQ(KrzObjectFilter::IsProperty().GetNode(), KrzObjectFilter::IsProperty().GetNode());
    // The operand is part of the key: both handles name one node, so their negations are one node
    // too.
    EXPECT_EQ(first.Not().GetNode(), second.Not().GetNode());

    // Measured here rather than written as a number, because the combination made above has added
    // to the 3 references counted earlier.
    const int held = first.GetNode()->GetRefCount();  // the NOT node and its map key hold one each
    KrzObjectFilter copy = first;
    auto& alias = copy;
    copy = alias;  // self-assignment keeps the reference
    EXPECT_EQ(first.GetNode()->GetRefCount(), held + 1);
    // Assigning a null filter gives up the reference that the copy held.
    copy = KrzObjectFilter();
    EXPECT_EQ(first.GetNode()->GetRefCount(), held);
}

TEST_F(FilterFixture, CombinationsAreOrdered)
{
    const KrzObjectFilter nodes = KrzObjectFilter::ObjectClass(classes.node);
    const KrzObjectFilter properties = KrzObjectFilter::IsProperty();
    const KrzObjectFilter ab = nodes.And(properties.Not());
    const KrzObjectFilter ba = properties.Not().And(nodes);
    EXPECT_NE(ab.GetNode(), ba.GetNode());
    EXPECT_FALSE(ab.GetNode()->IsEqual(ba.GetNode()));
    EXPECT_EQ(ab.GetNode(), nodes.And(properties.Not()).GetNode());
    // The connection filters follow the same rule as the nodes: equal only with the same operands
    // in the same order.
    EXPECT_FALSE(ab.GetConnectionFilter()->IsEqual(ba.GetConnectionFilter()));
    EXPECT_TRUE(ab.GetConnectionFilter()->IsEqual(nodes.And(properties.Not()).GetConnectionFilter()));
    EXPECT_FALSE(nodes.And(properties).GetNode()->IsEqual(nodes.Or(properties).GetNode()));
    // A null operand makes the whole combination null instead of being ignored, so a failed filter
    // cannot widen what passes.
    EXPECT_TRUE(nodes.And(KrzObjectFilter()).IsNull());

    TestOwner mesh("mesh", classes.mesh, nullptr);
    const KrzPropertyRef handles[] = {mesh.Root().GetHandle(), mesh.AddProperty("p").GetHandle(), KrzPropertyRef()};
    // Order matters for identity but not for the answer. The mesh root passes both ways round,
    // while the property and the default handle fail both, since each counts as a property.
    for (const KrzPropertyRef& handle : handles) EXPECT_EQ(ab.Evaluate(handle), ba.Evaluate(handle));
}

TEST_F(FilterFixture, Evaluation)
{
    TestOwner node("node", classes.node, nullptr);
    TestOwner mesh("mesh", classes.mesh, nullptr);
    const KrzPropertyRef template_ = KrzPropertyTable::CreateEmpty();  // a table without owner
    const KrzPropertyRef nodeRoot = node.Root().GetHandle();
    const KrzPropertyRef meshRoot = mesh.Root().GetHandle();
    const KrzPropertyRef meshProperty = mesh.AddProperty("p").GetHandle();
    const KrzPropertyRef invalid;

    const KrzObjectFilter isNode = KrzObjectFilter::ObjectClass(classes.node);
    const KrzObjectFilter exactNode = KrzObjectFilter::ExactClass(classes.node);
    const KrzObjectFilter isProperty = KrzObjectFilter::IsProperty();
    const KrzObjectFilter scenes = KrzObjectFilter::ObjectClass(classes.scene);
    // The five flags are the expected answers for the five handles, in the order in which the loop
    // evaluates them.
    struct Case {
        const char* name;
        KrzObjectFilter filter;
        bool nodeRoot, meshRoot, meshProperty, invalid, ownerless;
    };
    // Take "node AND NOT exact node": the node root gives true AND NOT true, so false; the mesh
    // root gives true AND NOT false, so true, because a mesh is a node but not exactly one. An
    // invalid handle counts as a property, while a table without owner fails in every row.
    const Case cases[] = {
        {"node IsA", isNode, true, true, false, false, false},
        {"node exact", exactNode, true, false, false, false, false},
        {"is property", isProperty, false, false, true, true, false},
        {"NOT NOT is property", isProperty.Not().Not(), false, false, true, true, false},
        {"node OR property", isNode.Or(isProperty), true, true, true, true, false},
        {"node AND NOT exact node", isNode.And(exactNode.Not()), false, true, false, false, false},
        {"scene IsA", scenes, false, false, false, false, false},
        {"object IsA", KrzObjectFilter::ObjectClass(classes.object), true, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.filter.IsNull());
        EXPECT_EQ(c.filter.Evaluate(nodeRoot), c.nodeRoot);
        EXPECT_EQ(c.filter.Evaluate(meshRoot), c.meshRoot);
        EXPECT_EQ(c.filter.Evaluate(meshProperty), c.meshProperty);
        EXPECT_EQ(c.filter.Evaluate(invalid), c.invalid);
        EXPECT_EQ(c.filter.Evaluate(template_), c.ownerless);
    }
    // A double negation answers like its operand but is not simplified to it, so it has its own
    // node.
    const KrzObjectFilter notNot = isProperty.Not().Not();
    EXPECT_NE(notNot.GetNode(), isProperty.GetNode());

    // Through the interface: a point without an owner record never passes.
    KrzConnectionPoint loose;
    EXPECT_FALSE(isProperty.GetConnectionFilter()->Evaluate(&loose));
    EXPECT_FALSE(isProperty.GetConnectionFilter()->IsEqual(isNode.GetConnectionFilter()));
    // A plain base filter is of another kind, so comparing with it must give false.
    KrzConnectionFilter base;
    EXPECT_FALSE(isProperty.GetConnectionFilter()->IsEqual(&base));
    KrzPropertyRef(template_).Destroy();
}

// Repeated requests are answered from a small cache of the last answers: whatever other requests
// came between (sharing cache slots or not), each request keeps its own node, and the kind of
// combination and the order of the operands stay apart.
TEST_F(FilterFixture, RepeatedRequestsKeepTheirNodesWhateverCameBetween)
{
    // Four classes give two filters each, and the property filter makes nine operands: 81 ordered
    // pairs, or 162 nodes for And and Or together.
    const KrzClassInfo all[] = {classes.object, classes.node, classes.mesh, classes.scene};
    std::vector<KrzObjectFilter> operands;
    for (const KrzClassInfo& classInfo : all) {
        operands.push_back(KrzObjectFilter::ObjectClass(classInfo));
        operands.push_back(KrzObjectFilter::ExactClass(classInfo));
    }
    operands.push_back(KrzObjectFilter::IsProperty());
    // These raw pointers hold no reference. They stay valid across rounds because the registry
    // keeps the nodes and is not destroyed within this test.
    std::vector<KrzObjectFilterNode*> first;
    for (int round = 0; round < 3; ++round) {
        std::size_t at = 0;
        for (const KrzObjectFilter& a : operands) {
            for (const KrzObjectFilter& b : operands) {
                const KrzObjectFilterNode* both = a.And(b).GetNode();
                const KrzObjectFilterNode* either = a.Or(b).GetNode();
                ASSERT_NE(both, nullptr);
                ASSERT_NE(both, either);
                if (round == 0) {
                    first.push_back(a.And(b).GetNode());
                    first.push_back(a.Or(b).GetNode());
                } else {
                    EXPECT_EQ(both, first[at]);
                    EXPECT_EQ(either, first[at + 1]);
                }
                // Steps in the order of the pushes: And at the even index, Or right after it.
                // Operands 1 and 2 meet at (1 * 9 + 2) * 2 = 22.
                at += 2;
            }
        }
        // Class i was pushed as the pair 2i and 2i + 1, so these requests, coming between rounds,
        // must still find the operands' own nodes.
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(KrzObjectFilter::ObjectClass(all[i]).GetNode(), operands[2 * i].GetNode());
            EXPECT_EQ(KrzObjectFilter::ExactClass(all[i]).GetNode(), operands[2 * i + 1].GetNode());
        }
    }
    // Every pair, ordered, of each kind is a node of its own.
    std::vector<KrzObjectFilterNode*> sorted = first;
    // std::unique only drops neighbouring duplicates, so equal pointers must first be brought
    // together.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
}

TEST_F(FilterFixture, TeardownKeepsHeldNodesAndStartsAFreshRegistry)
{
    // Declared first so that it is destroyed last, after every filter and owner below has let go.
    krztest::KrzTestAllocGuard guard;
    KrzObjectFilter held = KrzObjectFilter::ObjectClass(classes.node).And(KrzObjectFilter::IsProperty().Not());
    KrzObjectFilterNode* old = held.GetNode();
    KrzQueryRegistry::Destroy();
    EXPECT_FALSE(KrzQueryRegistry::Exists());
    // Only the handle is left; the registry has dropped its own references.
    EXPECT_EQ(old->GetRefCount(), 1);
    TestOwner node("node", classes.node, nullptr);
    EXPECT_TRUE(held.Evaluate(node.Root().GetHandle()));  // its operands live on through it

    const KrzObjectFilter fresh = KrzObjectFilter::ObjectClass(classes.node).And(KrzObjectFilter::IsProperty().Not());
    EXPECT_TRUE(KrzQueryRegistry::Exists());
    // The old node is still held here, so its address cannot have been reused and the comparison
    // means something.
    EXPECT_NE(fresh.GetNode(), old);
    EXPECT_TRUE(fresh.GetNode()->IsEqual(old));
    // Drops the last reference to the old node, so the raw pointer must not be used from here on.
    held = KrzObjectFilter();
    node.DestroyTable();
    KrzQueryRegistry::Destroy();
}

TEST_F(FilterFixture, ShortMemoryGivesNullFiltersAndCachesNothingHalfMade)
{
    // Starts without a registry, so that creating it falls within the allocations under test.
    KrzQueryRegistry::Destroy();
    krztest::KrzFailEachAllocation([&](int) {
        const KrzObjectFilter nodes = KrzObjectFilter::ObjectClass(classes.node);
        const KrzObjectFilter combined = nodes.And(KrzObjectFilter::IsProperty().Not());
        // A null result is accepted, as a failed step carries through to the combination. A filter
        // that did come out must be found again by the same request.
        if (!combined.IsNull()) {
            EXPECT_EQ(combined.GetNode(), nodes.And(KrzObjectFilter::IsProperty().Not()).GetNode());
        }
        // Leaves no nodes behind, so another run of the lambda has to allocate everything anew.
        KrzQueryRegistry::Destroy();
    });
}
