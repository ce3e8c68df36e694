// Filtered views of long lists: built a block of ends at a time, built past the entries of a view
// whose filter excludes theirs, and read by index with the ends ahead requested early. Each must
// hold exactly the ends that pass, in list order, whatever views existed before and however the
// list changed since.
#include "objects/KrzObjectFilter.h"
#include "objects/KrzProperty.h"
#include "objects/detail/KrzObjectQueries.h"

#include "KrzTestOwner.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace krzsdk;
using krztest::GetTestClasses;
using krztest::TestOwner;

namespace {

struct LongListFixture : ::testing::Test {
    krztest::TestOwnerLinks links;
    const krztest::TestClasses& classes = GetTestClasses();
    TestOwner hub{"hub", GetTestClasses().object, nullptr};
    std::vector<std::unique_ptr<TestOwner>> owners;

    void TearDown() override
    {
        hub.DestroyTable();
        owners.clear();
        KrzQueryRegistry::Destroy();
    }

    // `count` ends of the four classes in turn, every fifth a property instead of a root, and
    // every seventh connected twice; more than one block of ends.
    void ConnectEnds(int count)
    {
        const KrzClassInfo kinds[] = {classes.node, classes.scene, classes.mesh, classes.object};
        for (int i = 0; i < count; ++i) {
            const std::string name = "end" + std::to_string(owners.size());
            owners.push_back(std::make_unique<TestOwner>(name.c_str(), kinds[i % 4], nullptr));
            const KrzProperty end = i % 5 == 4 ? owners.back()->AddProperty("p") : owners.back()->Root();
            ASSERT_TRUE(hub.Root().ConnectSourceProperty(end));
            if (i % 7 == 6) {
                ASSERT_TRUE(hub.Root().ConnectSourceProperty(end));
            }
        }
    }

    // The view's list against every plain source tested on its own.
    void ExpectViewHoldsWhatPasses(const KrzObjectFilter& filter, const char* what) const
    {
        SCOPED_TRACE(what);
        const KrzProperty root = hub.Root();
        std::vector<KrzPropertyRef> expected;
        for (int i = 0; i < root.GetSourceCount(); ++i) {
            const KrzPropertyRef end = root.GetSource(i).GetHandle();
            if (filter.Evaluate(end)) expected.push_back(end);
        }
        ASSERT_EQ(root.GetSourceCount(filter), static_cast<int>(expected.size()));
        for (std::size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(root.GetSource(filter, static_cast<int>(i)).GetHandle(), expected[i]) << i;
    }
};

TEST_F(LongListFixture, EveryViewHoldsWhatPassesWhateverViewsCameBefore)
{
    ConnectEnds(150);
    const KrzObjectFilter objects = KrzObjectFilter::ObjectClass(classes.object);
    const KrzObjectFilter nodes = KrzObjectFilter::ObjectClass(classes.node);
    const KrzObjectFilter scenes = KrzObjectFilter::ObjectClass(classes.scene);
    // Built first and kept in step below: the later views of classes apart from the node class
    // are built past its entries.
    ExpectViewHoldsWhatPasses(objects.And(nodes), "object nodes");
    ConnectEnds(70);
    for (int i = 0; i < 60; i += 3) hub.Root().DisconnectSourceProperty(owners[i]->Root());
    ExpectViewHoldsWhatPasses(objects.And(nodes), "object nodes kept in step");

    struct Case {
        const char* name;
        KrzObjectFilter filter;
    };
    const Case cases[] = {
        {"object scenes (apart from nodes)", objects.And(scenes)},
        {"exact scene (apart from nodes)", KrzObjectFilter::ExactClass(classes.scene)},
        {"meshes (derived from nodes)", objects.And(KrzObjectFilter::ObjectClass(classes.mesh))},
        {"exact node", KrzObjectFilter::ExactClass(classes.node)},
        {"objects (the base of both)", objects},
        {"properties", KrzObjectFilter::IsProperty()},
        {"not nodes", nodes.Not()},
        {"nodes or scenes", nodes.Or(scenes)},
        {"scenes and nodes (nothing)", scenes.And(nodes)},
    };
    for (const Case& c : cases) ExpectViewHoldsWhatPasses(c.filter, c.name);

    // Every view stays in step as ends come and go after all were built.
    ConnectEnds(30);
    for (int i = 1; i < 200; i += 4) hub.Root().DisconnectSourceProperty(owners[i]->Root());
    ExpectViewHoldsWhatPasses(objects.And(nodes), "object nodes at the end");
    for (const Case& c : cases) ExpectViewHoldsWhatPasses(c.filter, c.name);
}

// Reading by index requests the ends a few indices ahead: every index, in order, backwards and
// past either end, answers what the view holds, also after the list shrank under a walk.
TEST_F(LongListFixture, ObjectsOfAClassByIndexAgreeWithTheView)
{
    ConnectEnds(180);
    const KrzProperty root = hub.Root();
    const KrzObjectFilter nodes = KrzObjectFilter::ObjectClass(classes.node);
    const auto expectSameObjects = [&](const char* when) {
        SCOPED_TRACE(when);
        const int count = root.GetSourceObjectCount(nodes);
        ASSERT_EQ(detail::KrzSourceObjectCountOfClass(root, classes.node), count);
        for (int i = -2; i <= count + 2; ++i)
            ASSERT_EQ(detail::KrzSourceObjectOfClass(root, classes.node, i), root.GetSourceObject(nodes, i)) << i;
        for (int i = count; i >= 0; --i)
            ASSERT_EQ(detail::KrzSourceObjectOfClass(root, classes.node, i), root.GetSourceObject(nodes, i)) << i;
    };
    expectSameObjects("built");
    for (int i = 0; i < static_cast<int>(owners.size()); i += 2) root.DisconnectSourceProperty(owners[i]->Root());
    expectSameObjects("shrunk");
    EXPECT_EQ(detail::KrzSourceObjectCountOfClass(root, KrzClassInfo()), 0);
    EXPECT_EQ(detail::KrzSourceObjectOfClass(root, KrzClassInfo(), 0), nullptr);
}

} // namespace
