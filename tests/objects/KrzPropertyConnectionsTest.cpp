/*
 * Connects and disconnects the property ends of small test owners, then checks both the resulting
 * link lists and the notes that the owners wrote while being asked and told. Most tests share a
 * fixture whose four owners append to one log, so the log's order is the order of the calls across
 * owners. Tests clear the log before the step they measure, and set or clear an owner's
 * refusedKinds to steer whether that step may go through. The later tests cover inherited records,
 * destruction, short memory, raw handles and a filtered removal on a long list.
 */
#include "objects/KrzConnectionPoint.h"
#include "objects/KrzObjectFilter.h"
#include "objects/KrzProperty.h"
#include "objects/KrzPropertyTable.h"
#include "objects/detail/KrzPropertyDefinition.h"

#include "KrzTestAllocHooks.h"
#include "KrzTestOwner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace krzsdk;
using krztest::ConnectionNote;
using krztest::GetTestClasses;
using krztest::TestOwner;

namespace {

using Notes = std::vector<ConnectionNote>;
// Tells which end the call was made on, not which owner hears it: one call puts the same direction
// in the notes of both owners.
constexpr int Dst = KrzConnectNotification::CalledOnDestination;
constexpr int Src = KrzConnectNotification::CalledOnSource;

// Members are destroyed in reverse order, so the owners go before the log they hold a pointer to.
// Keep log declared above them.
struct ConnectionFixture : ::testing::Test {
    krztest::TestOwnerLinks links;
    const krztest::TestClasses& classes = GetTestClasses();
    Notes log;
    TestOwner scene{"scene", classes.scene, &log};
    TestOwner a{"A", classes.node, &log};
    TestOwner b{"B", classes.mesh, &log};
    TestOwner c{"C", classes.node, &log};

    // Runs while the fixture's owners still exist, because gtest calls TearDown before it destroys
    // the fixture object.
    void TearDown() override { KrzQueryRegistry::Destroy(); }

    // Reads the stored connection type straight from the table's own record. It returns 0 when
    // there is no record or no point, which no expected value in the type test equals, so a
    // missing link cannot pass there.
    static std::uint32_t SourceType(const KrzProperty& property, int index)
    {
        const KrzPropertyRef& handle = property.GetHandle();
        const KrzPropertyConnectionRecord* record = handle.GetTable()->GetOwnConnectionRecord(handle.GetId());
        return record && record->point ? record->point->GetSourceType(index) : 0;
    }
    // Lists the names of the object sources in index order. Ends that are plain properties are not
    // counted, so an index here can differ from one among all sources.
    std::vector<std::string> SourceObjects(const KrzProperty& property) const
    {
        std::vector<std::string> names;
        for (int i = 0; i < property.GetSourceObjectCountAny(); ++i)
            names.push_back(TestOwner::From(property.GetSourceObjectAt(i))->name);
        return names;
    }
};

// Kinds 0, 1 and 2 belong to connecting and 3, 4 and 5 to disconnecting: first the request, which
// an owner can refuse, then the announcement, then the result. The success flag comes last here so
// that it can default to true, but it is the fourth field of the note.
ConnectionNote Note(const char* owner, int kind, int direction, const char* source, const char* destination,
                    bool succeeded = true)
{
    return {owner, kind, direction, succeeded, source, destination};
}

} // namespace

TEST_F(ConnectionFixture, ConnectionTypeIsCompleted)
{
    // The given type gains bits it lacks: 0x1 gains 0x4, 0x8 gains 0x2, and 0x0 or 0x100 gains
    // both. 0x13 is stored as given.
    const struct {
        std::uint32_t given, stored;
    } cases[] = {{0x0, 0x6}, {0x1, 0x5}, {0x8, 0xa}, {0x2, 0x6}, {0x13, 0x13}, {0x100, 0x106}};
    for (const auto& t : cases) {
        SCOPED_TRACE(t.given);
        ASSERT_TRUE(scene.Root().ConnectSourceObject(a.Object(), t.given));
        EXPECT_EQ(SourceType(scene.Root(), 0), t.stored);
        // Unlinking before the next case keeps the link under test at index 0.
        ASSERT_TRUE(scene.Root().DisconnectSourceObject(a.Object()));
    }
}

// Within each kind the source's owner comes before the destination's. Disconnecting from the other
// end changes the direction in the notes from Dst to Src but leaves that order alone.
TEST_F(ConnectionFixture, SourceOwnerIsAskedAndToldFirst)
{
    ASSERT_TRUE(scene.Root().ConnectSourceObject(a.Object()));
    EXPECT_EQ(log, (Notes{Note("A", 0, Dst, "A", "scene"), Note("scene", 0, Dst, "A", "scene"),
                          Note("A", 1, Dst, "A", "scene"), Note("scene", 1, Dst, "A", "scene"),
                          Note("A", 2, Dst, "A", "scene"), Note("scene", 2, Dst, "A", "scene")}));
    log.clear();
    ASSERT_TRUE(a.Root().DisconnectDestinationObject(scene.Object()));
    EXPECT_EQ(log, (Notes{Note("A", 3, Src, "A", "scene"), Note("scene", 3, Src, "A", "scene"),
                          Note("A", 4, Src, "A", "scene"), Note("scene", 4, Src, "A", "scene"),
                          Note("A", 5, Src, "A", "scene"), Note("scene", 5, Src, "A", "scene")}));
}

TEST_F(ConnectionFixture, RefusalsStopTheOperation)
{
    a.refusedKinds = {0};
    EXPECT_FALSE(scene.Root().ConnectSourceObject(a.Object()));
    EXPECT_EQ(log, (Notes{Note("A", 0, Dst, "A", "scene")}));  // the destination's owner was never asked
    a.refusedKinds.clear();

    // Here the source's owner has already agreed when the destination's owner refuses. No kind 1
    // or 2 note follows, so an owner that agrees to a request must not take the link as made.
    log.clear();
    scene.refusedKinds = {0};
    EXPECT_FALSE(a.Root().ConnectDestinationObject(scene.Object()));
    EXPECT_EQ(log, (Notes{Note("A", 0, Src, "A", "scene"), Note("scene", 0, Src, "A", "scene")}));
    EXPECT_FALSE(scene.Root().IsConnectedSourceObject(a.Object()));
    scene.refusedKinds.clear();

    ASSERT_TRUE(scene.Root().ConnectSourceObject(a.Object()));
    log.clear();
    // A refused disconnection stops at the first request as well, and the link stays in place.
    a.refusedKinds = {3};
    EXPECT_FALSE(scene.Root().DisconnectSourceObject(a.Object()));
    EXPECT_EQ(log, (Notes{Note("A", 3, Dst, "A", "scene")}));
    EXPECT_TRUE(scene.Root().IsConnectedSourceObject(a.Object()));
    a.refusedKinds.clear();
}

// The result note goes out even when the link fails after both owners agreed, and its success flag
// carries the real outcome.
TEST_F(ConnectionFixture, AFailedLinkIsNotAnnouncedAsMade)
{
    EXPECT_FALSE(scene.Root().ConnectSourceProperty(scene.Root()));  // a point cannot link to itself
    ASSERT_EQ(log.size(), 6u);  // the one owner hears each kind twice, as source and destination
    EXPECT_EQ(log.back(), Note("scene", 2, Dst, "scene", "scene", false));
    log.clear();
    // The request is still put to the owners although A was never linked; the failure shows in the
    // return value and in the last note.
    EXPECT_FALSE(scene.Root().DisconnectSourceObject(a.Object()));  // nothing to remove
    EXPECT_EQ(log.back(), Note("scene", 5, Dst, "A", "scene", false));

    // Ends without an owner, and null objects, are refused without a word.
    log.clear();
    EXPECT_FALSE(scene.Root().ConnectSourceProperty(KrzProperty()));
    EXPECT_FALSE(scene.Root().ConnectSourceObject(nullptr));
    EXPECT_TRUE(log.empty());
}

// Indexes follow the order of connecting. Removing B closes the gap, so C moves from index 2 to
// index 1, and an index past the end gives null.
TEST_F(ConnectionFixture, ObjectEndsKeepConnectionOrder)
{
    KrzProperty root = scene.Root();
    ASSERT_TRUE(root.ConnectSourceObject(a.Object()));
    ASSERT_TRUE(root.ConnectSourceObject(b.Object()));
    ASSERT_TRUE(root.ConnectSourceObject(c.Object()));
    EXPECT_EQ(SourceObjects(root), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(root.GetSourceObjectAt(3), nullptr);
    EXPECT_TRUE(c.Root().IsConnectedDestinationObject(scene.Object()));
    ASSERT_TRUE(root.DisconnectSourceObject(b.Object()));
    EXPECT_EQ(SourceObjects(root), (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(TestOwner::From(root.GetSourceObjectAt(1)), &c);

    EXPECT_EQ(root.FindSourceObject("C"), c.Object());
    EXPECT_EQ(root.FindSourceObject("C", 2), nullptr);  // the start index is past the match
    EXPECT_EQ(root.FindSourceObject("c"), nullptr);     // case-sensitive
    EXPECT_EQ(TestOwner::From(a.Root().GetDestinationObjectAt(0)), &scene);
    EXPECT_EQ(a.Root().FindDestinationObject("scene"), scene.Object());
}

// Mixes object ends with a plain property end to show how the counts differ: the sources are A's
// root, Weight and B's root, so there are three sources, two objects and one property.
TEST_F(ConnectionFixture, TypedQueriesFollowChanges)
{
    KrzProperty root = scene.Root();
    KrzProperty weight = a.AddProperty("Weight");
    // ObjectClass also accepts B, whose class is mesh, while ExactClass accepts A and C but not B.
    const KrzObjectFilter nodes = KrzObjectFilter::ObjectClass(classes.node);
    const KrzObjectFilter exactNodes = KrzObjectFilter::ExactClass(classes.node);
    ASSERT_TRUE(root.ConnectSourceObject(a.Object()));
    ASSERT_TRUE(root.ConnectSourceProperty(weight));
    ASSERT_TRUE(root.ConnectSourceObject(b.Object()));
    EXPECT_EQ(root.GetSourceCount(), 3);
    EXPECT_EQ(root.GetSourceObjectCountAny(), 2);
    EXPECT_EQ(root.GetSourceObjectCount(exactNodes), 1);
    EXPECT_EQ(root.GetSourcePropertyCount(), 1);
    EXPECT_EQ(root.GetSourceProperty(0), weight);
    EXPECT_STREQ(root.GetSourceProperty(0).GetNameText(), "Weight");
    EXPECT_EQ(root.FindSourceProperty("Weight"), weight);
    // The index counts matching ends, so Weight, which lies between A and B, is skipped and B's
    // root is at index 1.
    EXPECT_EQ(root.GetSource(nodes, 1), b.Root());
    EXPECT_EQ(weight.GetDestinationObjectAt(0), scene.Object());

    // The cached views take later links and unlinks.
    ASSERT_TRUE(root.ConnectSourceObject(c.Object()));
    // The same filter was queried before C was linked, so a view that did not follow the change
    // would still answer 1.
    EXPECT_EQ(root.GetSourceObjectCount(exactNodes), 2);
    EXPECT_EQ(root.GetSourceObject(exactNodes, 1), c.Object());
    ASSERT_TRUE(root.DisconnectSourceObject(a.Object()));
    EXPECT_EQ(root.GetSourceObject(exactNodes, 0), c.Object());
    EXPECT_EQ(root.GetSourceObjectCount(nodes), 2);
    root.ClearConnectCache();
    EXPECT_EQ(root.GetSourceObjectCount(nodes), 2);  // rebuilt on demand
    // A default filter matches nothing, although Weight, B and C are still connected.
    EXPECT_EQ(root.GetSourceCount(KrzObjectFilter()), 0);
}

TEST_F(ConnectionFixture, DisconnectAllKeepsRefusedEndsAndReportsFalse)
{
    KrzProperty root = scene.Root();
    for (TestOwner* owner : {&a, &b, &c}) ASSERT_TRUE(root.ConnectSourceObject(owner->Object()));
    // B sits in the middle, so this shows that a refusal does not end the loop: C goes, B stays,
    // and A is still removed after it.
    b.refusedKinds = {3};
    log.clear();
    EXPECT_FALSE(root.DisconnectAllSources());
    EXPECT_EQ(SourceObjects(root), (std::vector<std::string>{"B"}));
    // From the last end to the first.
    EXPECT_EQ(log.front(), Note("C", 3, Dst, "C", "scene"));
    EXPECT_EQ(log.back(), Note("scene", 5, Dst, "A", "scene"));
    b.refusedKinds.clear();
    EXPECT_TRUE(root.DisconnectAllSources());
    EXPECT_EQ(root.GetSourceCount(), 0);
    EXPECT_TRUE(root.DisconnectAllSources());  // nothing left: every (zero) disconnection succeeded

    // Matching forms touch only the matching ends; destination forms work from the source.
    for (TestOwner* owner : {&a, &b, &c}) ASSERT_TRUE(root.ConnectSourceObject(owner->Object()));
    // A and C are exactly of the node class and go; B is a mesh and stays.
    EXPECT_TRUE(root.DisconnectAllSourceObjectsMatching(KrzObjectFilter::ExactClass(classes.node)));
    EXPECT_EQ(SourceObjects(root), (std::vector<std::string>{"B"}));
    // B now has two destinations, scene and A, and clearing them from B's side must empty the
    // source list of scene too.
    ASSERT_TRUE(b.Root().ConnectDestinationObject(a.Object()));
    EXPECT_TRUE(b.Root().DisconnectAllDestinationObjects());
    EXPECT_EQ(b.Root().GetDestinationCount(), 0);
    EXPECT_EQ(root.GetSourceCount(), 0);
}

// A repeated connection is not merged with the first. It makes a second link between the same
// ends, so one disconnection leaves them still connected.
TEST_F(ConnectionFixture, DuplicateRequestsGoThroughTheProtocolAgain)
{
    ASSERT_TRUE(scene.Root().ConnectSourceObject(a.Object()));
    log.clear();
    EXPECT_TRUE(scene.Root().ConnectSourceObject(a.Object()));
    EXPECT_EQ(log.size(), 6u);
    EXPECT_EQ(scene.Root().GetSourceCount(), 2);
    EXPECT_TRUE(scene.Root().DisconnectSourceObject(a.Object()));
    EXPECT_TRUE(scene.Root().IsConnectedSourceObject(a.Object()));
}

// An instance can see its template's connection record, but the link queries count just the record
// held by the table itself. Otherwise the instance would claim A as a source without A having a
// link to it.
TEST_F(ConnectionFixture, InheritedConnectionRecordCountsAsNone)
{
    TestOwner base("base", classes.node, &log);
    ASSERT_TRUE(base.Root().ConnectSourceObject(a.Object()));
    const KrzPropertyRef instanceRoot = KrzPropertyTable::CreateInstance(base.Root().GetHandle());
    ASSERT_TRUE(instanceRoot.IsValid());
    TestOwner instanceOwner("instance", classes.node, &log);
    // An end without an owner is refused, so the instance's table needs one before it can be
    // linked below.
    instanceRoot.GetTable()->SetOwner(instanceOwner.Object());
    KrzProperty instance(instanceRoot);
    // The lookup along the template chain does find base's record, which proves that the zero
    // count below is not due to a missing record.
    EXPECT_NE(instance.GetHandle().GetTable()->FindConnectionRecord(0), nullptr);
    EXPECT_EQ(instance.GetSourceCount(), 0);
    EXPECT_FALSE(instance.IsConnectedSourceObject(a.Object()));

    // The first link gives the instance an empty record of its own.
    ASSERT_TRUE(instance.ConnectSourceObject(c.Object()));
    EXPECT_EQ(SourceObjects(instance), (std::vector<std::string>{"C"}));
    EXPECT_EQ(SourceObjects(base.Root()), (std::vector<std::string>{"A"}));
    // This table was created by hand, so the test destroys it too. That must also take away the
    // link seen from C.
    KrzPropertyRef(instanceRoot).Destroy();
    EXPECT_EQ(c.Root().GetDestinationCount(), 0);
}

TEST_F(ConnectionFixture, DestroyingATableTakesItsLinksAlong)
{
    ASSERT_TRUE(scene.Root().ConnectSourceObject(a.Object()));
    ASSERT_TRUE(scene.Root().ConnectSourceObject(b.Object()));
    // Asking before the destruction gives the mesh query an answer of 1, so the check after it
    // shows that the answer changes along with the links.
    EXPECT_EQ(scene.Root().GetSourceObjectCount(KrzObjectFilter::ExactClass(classes.mesh)), 1);
    b.DestroyTable();
    EXPECT_EQ(SourceObjects(scene.Root()), (std::vector<std::string>{"A"}));
    EXPECT_EQ(scene.Root().GetSourceObjectCount(KrzObjectFilter::ExactClass(classes.mesh)), 0);
}

// Weight has one link on each side. The source link goes first, noted as Dst because Weight is its
// destination, and the destination link follows, noted as Src.
TEST_F(ConnectionFixture, DestroyingAPropertyDisconnectsWithTheProtocol)
{
    KrzProperty weight = a.AddProperty("Weight");
    ASSERT_TRUE(weight.ConnectSourceObject(b.Object()));
    ASSERT_TRUE(weight.ConnectDestinationObject(scene.Object()));
    log.clear();
    b.refusedKinds = {3};  // refused, yet the link cannot outlive the property
    EXPECT_TRUE(weight.Destroy());
    // B's refusal leaves a single note for its link, with no kind 4 or 5 after it, although the
    // link is removed. The other link gets its full six notes, which makes seven.
    EXPECT_EQ(log, (Notes{Note("B", 3, Dst, "B", "A.Weight"), Note("A", 3, Src, "A.Weight", "scene"),
                          Note("scene", 3, Src, "A.Weight", "scene"), Note("A", 4, Src, "A.Weight", "scene"),
                          Note("scene", 4, Src, "A.Weight", "scene"), Note("A", 5, Src, "A.Weight", "scene"),
                          Note("scene", 5, Src, "A.Weight", "scene")}));
    EXPECT_EQ(b.Root().GetDestinationCount(), 0);
    EXPECT_EQ(scene.Root().GetSourceCount(), 0);
}

// The link must exist at both ends or at neither, whichever it is, and the result note must agree
// with the return value.
TEST(KrzPropertyConnectionsTest, ShortMemoryGivesConsistentLinksAndTruthfulNotes)
{
    krztest::TestOwnerLinks links;
    const krztest::TestClasses& classes = GetTestClasses();
    // The owners, the filter and the log are built inside the callback, so no run starts with
    // links or notes from the one before.
    krztest::KrzFailEachAllocation([&](int) {
        Notes log;
        {
            TestOwner destination("scene", classes.scene, &log);
            TestOwner source("A", classes.node, &log);
            const KrzObjectFilter nodes = KrzObjectFilter::ObjectClass(classes.node);
            const int before = destination.Root().GetSourceObjectCount(nodes);
            const bool linked = destination.Root().ConnectSourceObject(source.Object());
            EXPECT_EQ(destination.Root().IsConnectedSourceObject(source.Object()), linked);
            EXPECT_EQ(source.Root().GetDestinationCount(), linked ? 1 : 0);
            // A run may stop before the result is announced, so the flag is checked just when the
            // last note is a ConnectEnd.
            if (!log.empty() && log.back().kind == KrzConnectNotification::ConnectEnd) {
                EXPECT_EQ(log.back().succeeded, linked);
            }
            const int after = destination.Root().GetSourceObjectCount(nodes);
            // A null filter or a count of 0 is tolerated even when the link was made. Any other
            // count must show exactly the one new source.
            if (linked && !nodes.IsNull() && after != 0) {
                EXPECT_EQ(after, before + 1);
            }
        }
        // Comes after the inner block, so the owners are already gone, and the next run starts
        // without the registry.
        KrzQueryRegistry::Destroy();
    });
}

TEST_F(ConnectionFixture, RawHandlesConnectThroughTheSameProtocol)
{
    const KrzPropertyRef sceneRoot = scene.Root().GetHandle();
    const KrzPropertyRef aRoot = a.Root().GetHandle();
    ASSERT_TRUE(sceneRoot.ConnectSource(aRoot));
    EXPECT_EQ(sceneRoot.GetSourceCount(), 1);
    EXPECT_EQ(sceneRoot.GetSource(0), aRoot);
    EXPECT_EQ(aRoot.GetDestinationCount(), 1);
    EXPECT_EQ(aRoot.GetDestination(0), sceneRoot);
    EXPECT_FALSE(log.empty());  // the owners were asked and told

    b.refusedKinds = {0};
    EXPECT_FALSE(b.Root().GetHandle().ConnectDestination(sceneRoot));
    b.refusedKinds.clear();
    EXPECT_EQ(sceneRoot.GetSourceCount(), 1);

    // Dropping and resetting the caches must leave the links alone: the disconnection that follows
    // still finds its link, and a second attempt finds none.
    sceneRoot.DropConnectionCaches();
    sceneRoot.ResetConnectionCaches();
    EXPECT_TRUE(aRoot.DisconnectDestination(sceneRoot));
    EXPECT_EQ(sceneRoot.GetSourceCount(), 0);
    EXPECT_FALSE(sceneRoot.DisconnectSource(aRoot));

    // A default handle can be called without a table: connecting fails, counts are 0, and the end
    // it returns equals a null table with id -1.
    const KrzPropertyRef none;
    EXPECT_FALSE(none.ConnectSource(aRoot));
    EXPECT_EQ(none.GetSourceCount(), 0);
    EXPECT_EQ(none.GetDestination(0), KrzPropertyRef(nullptr, -1));
    none.DropConnectionCaches();
}

// A disconnect-all through a filter on a long destination list: the matching ends go from the last
// to the first, each through the whole protocol; a refused end stays where it was; the typed
// queries, a later connection in the middle and a second disconnect-all then see the list as it is.
TEST_F(ConnectionFixture, DisconnectAllMatchingDestinationsOfALongList)
{
    const auto endName = [](int i) {
        char name[16];
        std::snprintf(name, sizeof name, "E%d", i);
        return std::string(name);
    };
    // Owners are held by pointer so that they stay at the same address while the vector grows.
    std::vector<std::unique_ptr<TestOwner>> ends;
    KrzProperty hub = b.Root();
    for (int i = 0; i < 120; ++i) {
        ends.push_back(std::make_unique<TestOwner>(endName(i).c_str(), i % 3 == 0 ? classes.mesh : classes.node, &log));
        ASSERT_TRUE(hub.ConnectDestinationObject(ends.back()->Object()));
    }
    ASSERT_EQ(hub.GetDestinationObjectCountAny(), 120);  // a view of any object, kept by the removals
    ends[61]->refusedKinds = {3};
    log.clear();
    const KrzObjectFilter nodes = KrzObjectFilter::ExactClass(classes.node);
    EXPECT_FALSE(hub.DisconnectAllDestinationObjectsMatching(nodes));
    std::vector<std::string> removed;
    // Both owners note each removal, so counting B's notes alone lists an end once. E61 refuses at
    // kind 3 and never reaches kind 5.
    for (const ConnectionNote& note : log)
        if (note.owner == "B" && note.kind == 5) removed.push_back(note.destination);
    std::vector<std::string> expectedRemoved, kept;
    for (int i = 119; i >= 0; --i)
        if (i % 3 != 0 && i != 61) expectedRemoved.push_back(endName(i));
    for (int i = 0; i < 120; ++i)
        if (i % 3 == 0 || i == 61) kept.push_back(endName(i));
    EXPECT_EQ(removed, expectedRemoved);
    auto destinations = [&hub]() {
        std::vector<std::string> names;
        for (int i = 0; i < hub.GetDestinationObjectCountAny(); ++i)
            names.push_back(TestOwner::From(hub.GetDestinationObjectAt(i))->name);
        return names;
    };
    EXPECT_EQ(destinations(), kept);
    EXPECT_EQ(hub.GetDestinationCount(), static_cast<int>(kept.size()));
    EXPECT_EQ(hub.GetDestinationObjectCount(nodes), 1);
    EXPECT_EQ(TestOwner::From(hub.GetDestinationObject(nodes, 0))->name, "E61");
    // E60 is a mesh, since 60 is divisible by 3, and stays; E59 was a node and is gone.
    EXPECT_EQ(hub.FindDestinationObject("E60"), ends[60]->Object());
    EXPECT_EQ(hub.FindDestinationObject("E59"), nullptr);
    for (int i = 0; i < 120; ++i) {
        const bool linked = ends[static_cast<std::size_t>(i)]->Root().IsConnectedSourceObject(b.Object());
        EXPECT_EQ(linked, i % 3 == 0 || i == 61) << i;
    }

    ends[61]->refusedKinds.clear();
    // Connecting from the far end adds E5 at the end of the hub's list, not at its former place
    // between E3 and E6.
    ASSERT_TRUE(ends[5]->Root().ConnectSourceObject(b.Object()));
    kept.push_back("E5");
    EXPECT_EQ(destinations(), kept);
    EXPECT_TRUE(hub.DisconnectAllDestinationObjectsMatching(KrzObjectFilter::ExactClass(classes.mesh)));
    EXPECT_EQ(destinations(), (std::vector<std::string>{"E61", "E5"}));
    EXPECT_TRUE(hub.DisconnectAllDestinationObjects());
    EXPECT_EQ(hub.GetDestinationCount(), 0);
}
