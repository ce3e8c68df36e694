#include "objects/KrzConnectionFilter.h"
#include "objects/KrzConnectionPoint.h"

#include "KrzTestAllocHooks.h"
#include "KrzTestOwner.h"
#include "objects/KrzConnectNotification.h"
#include "objects/KrzObjectFilter.h"
#include "objects/KrzProperty.h"
#include "objects/detail/KrzConnectionOwnerLink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

// Accepts the points of a set (or, as a complement, every other point); filters with the same set
// compare equal.
class SetFilter : public KrzConnectionFilter {
public:
    explicit SetFilter(std::set<const KrzConnectionPoint*> accepted, bool complement = false)
        : mAccepted(std::move(accepted)), mComplement(complement)
    {
    }
    std::uint32_t GetKind() const noexcept override { return 0x7e570001; }
    bool Evaluate(const KrzConnectionPoint* point) const noexcept override
    {
        return (mAccepted.count(point) != 0) != mComplement;
    }
    bool IsEqual(const KrzConnectionFilter* other) const noexcept override
    {
        const auto* set = static_cast<const SetFilter*>(other);
        return other->GetKind() == GetKind() && set->mAccepted == mAccepted && set->mComplement == mComplement;
    }

private:
    std::set<const KrzConnectionPoint*> mAccepted;
    bool mComplement;
};

// Logs every notification as "<name>:<code>@<index>" and refuses additions on demand.
class RecordingPoint : public KrzConnectionPoint {
public:
    RecordingPoint(std::string name, std::vector<std::string>* log) : mName(std::move(name)), mLog(log) {}
    bool ConnectionNotify(int code, KrzConnectionPoint* point, int index, KrzConnectionPoint* other,
                          std::uint32_t type, KrzConnectionPoint* replacement) noexcept override
    {
        if (mLog) mLog->push_back(mName + ":" + std::to_string(code) + "@" + std::to_string(index));
        if ((code == MaySourceBeAdded || code == MayDestinationBeAdded) && refuseAdditions) return false;
        return KrzConnectionPoint::ConnectionNotify(code, point, index, other, type, replacement);
    }
    bool refuseAdditions = false;

private:
    std::string mName;
    std::vector<std::string>* mLog;
};

std::vector<const KrzConnectionPoint*> Sources(const KrzConnectionPoint& point)
{
    std::vector<const KrzConnectionPoint*> result;
    for (int i = 0; i < point.GetSourceCount(); ++i) result.push_back(point.GetSource(i));
    return result;
}

std::vector<const KrzConnectionPoint*> Destinations(const KrzConnectionPoint& point)
{
    std::vector<const KrzConnectionPoint*> result;
    for (int i = 0; i < point.GetDestinationCount(); ++i) result.push_back(point.GetDestination(i));
    return result;
}

using Points = std::vector<const KrzConnectionPoint*>;

// Filters must outlive the views that use them, so the fixture keeps them and builds them first.
struct PointFixture : ::testing::Test {
    std::vector<std::unique_ptr<SetFilter>> filters;
    SetFilter& Filter(std::set<const KrzConnectionPoint*> accepted, bool complement = false)
    {
        filters.push_back(std::make_unique<SetFilter>(std::move(accepted), complement));
        return *filters.back();
    }
    std::vector<std::string> log;
    RecordingPoint a{"a", nullptr}, b{"b", nullptr}, c{"c", nullptr}, d{"d", nullptr}, n{"n", nullptr};
};

} // namespace

TEST_F(PointFixture, ConnectRecordsBothEndsInOrderAndRefusesSelfAndNull)
{
    EXPECT_FALSE(d.ConnectSource(&d, 0));
    EXPECT_FALSE(d.ConnectSource(nullptr, 0));
    EXPECT_TRUE(d.ConnectSource(&a, 1));
    EXPECT_TRUE(d.ConnectSource(&c, 2));
    EXPECT_TRUE(d.ConnectSourceAt(1, &b, 3));
    EXPECT_TRUE(d.ConnectSourceAt(99, &n, 4));  // out of range appends
    EXPECT_EQ(Sources(d), (Points{&a, &b, &c, &n}));
    EXPECT_EQ(d.GetSourceType(1), 3u);
    EXPECT_EQ(d.GetSourceType(9), 0u);
    EXPECT_EQ(d.GetSource(-1), nullptr);
    EXPECT_EQ(Destinations(b), (Points{&d}));
    EXPECT_TRUE(d.IsConnectedSource(&b));
    EXPECT_TRUE(b.IsConnectedDestination(&d));
    EXPECT_FALSE(a.IsConnectedSource(&d));

    EXPECT_TRUE(d.DisconnectSource(&b));
    EXPECT_EQ(Sources(d), (Points{&a, &c, &n}));
    EXPECT_EQ(b.GetDestinationCount(), 0);
    EXPECT_FALSE(d.DisconnectSource(&b));
    EXPECT_FALSE(d.DisconnectSourceAt(3));
    EXPECT_TRUE(a.DisconnectDestinationAt(0));
    EXPECT_EQ(Sources(d), (Points{&c, &n}));
}

TEST_F(PointFixture, DuplicatesAreRecordedAndRemovedFirstOneFirst)
{
    ASSERT_TRUE(d.ConnectSource(&a, 1));
    ASSERT_TRUE(d.ConnectSource(&a, 2));
    EXPECT_EQ(d.GetSourceCount(), 2);
    EXPECT_EQ(a.GetDestinationCount(), 2);
    EXPECT_TRUE(d.DisconnectSource(&a));
    ASSERT_EQ(d.GetSourceCount(), 1);
    EXPECT_EQ(d.GetSourceType(0), 2u);
    EXPECT_EQ(a.GetDestinationType(0), 2u);
}

TEST_F(PointFixture, OneWayLinksAreRecordedAtTheDestinationOnly)
{
    d.SetFlags(d.GetFlags() | KrzConnectionPoint::OneWaySources);
    a.SetFlags(a.GetFlags() & ~KrzConnectionPoint::AcceptsDestinations);  // not asked for one-way links
    ASSERT_TRUE(d.ConnectSource(&a, 0x6));
    EXPECT_EQ(d.GetSourceType(0), 0x86u);
    EXPECT_EQ(a.GetDestinationCount(), 0);
    EXPECT_TRUE(d.IsConnectedSource(&a));
    EXPECT_FALSE(a.IsConnectedDestination(&d));
    a.SetFlags(a.GetFlags() | KrzConnectionPoint::AcceptsDestinations);
    EXPECT_TRUE(d.DisconnectSource(&a));
    EXPECT_EQ(d.GetSourceCount(), 0);
}

TEST_F(PointFixture, AcceptanceFlagsAndRefusalsLeaveListsUnchanged)
{
    d.SetFlags(d.GetFlags() & ~KrzConnectionPoint::AcceptsSources);
    EXPECT_FALSE(d.ConnectSource(&a, 0));
    d.SetFlags(d.GetFlags() | KrzConnectionPoint::AcceptsSources);
    a.refuseAdditions = true;
    EXPECT_FALSE(d.ConnectSource(&a, 0));
    EXPECT_EQ(d.GetSourceCount(), 0);
    EXPECT_EQ(a.GetDestinationCount(), 0);
}

TEST(KrzConnectionPointTest, NotificationOrder)
{
    std::vector<std::string> log;
    RecordingPoint source("s", &log), destination("d", &log), other("o", nullptr);
    ASSERT_TRUE(destination.ConnectSource(&other, 0));
    log.clear();
    ASSERT_TRUE(destination.ConnectSource(&source, 0));
    EXPECT_EQ(log, (std::vector<std::string>{"d:0@-1", "s:1@-1", "d:2@1", "s:3@0", "d:4@1", "s:5@0"}));
    log.clear();
    ASSERT_TRUE(destination.DisconnectSource(&source));
    EXPECT_EQ(log, (std::vector<std::string>{"d:6@1", "s:7@0", "d:8@1", "s:9@0"}));

    // A refusal by the destination means the source is never asked.
    log.clear();
    destination.refuseAdditions = true;
    EXPECT_FALSE(destination.ConnectSource(&source, 0));
    EXPECT_EQ(log, (std::vector<std::string>{"d:0@-1"}));
}

TEST_F(PointFixture, ViewsFollowInsertionsRemovalsAndMoves)
{
    SetFilter& filter = Filter({&a, &c, &n});
    ASSERT_TRUE(d.ConnectSource(&a, 0));
    ASSERT_TRUE(d.ConnectSource(&b, 0));
    ASSERT_TRUE(d.ConnectSource(&c, 0));
    KrzConnectionPoint* view = d.GetView(&filter);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(Sources(*view), (Points{&a, &c}));
    SetFilter& equal = Filter({&a, &c, &n});
    EXPECT_EQ(d.GetView(&equal), view);
    EXPECT_EQ(d.GetView(nullptr), &d);

    // A matching entry inserted before the parent's second entry lands between a and c.
    ASSERT_TRUE(d.ConnectSourceAt(1, &n, 0));
    EXPECT_EQ(Sources(d), (Points{&a, &n, &b, &c}));
    EXPECT_EQ(Sources(*view), (Points{&a, &n, &c}));

    ASSERT_TRUE(d.DisconnectSource(&n));
    EXPECT_EQ(Sources(*view), (Points{&a, &c}));
    ASSERT_TRUE(d.MoveSource(2, 0));  // c first
    EXPECT_EQ(Sources(d), (Points{&c, &a, &b}));
    EXPECT_EQ(Sources(*view), (Points{&c, &a}));
    ASSERT_TRUE(view->MoveSource(1, 0));  // moves the parent's entries
    EXPECT_EQ(Sources(d), (Points{&a, &c, &b}));
    EXPECT_EQ(Sources(*view), (Points{&a, &c}));
    ASSERT_TRUE(view->DisconnectSourceAt(1));
    EXPECT_EQ(Sources(d), (Points{&a, &b}));

    // Connecting through a view connects its parent, after the view's filter agrees.
    EXPECT_FALSE(view->ConnectSource(&b, 0));
    EXPECT_TRUE(view->ConnectSource(&n, 0));
    EXPECT_EQ(Sources(d), (Points{&a, &b, &n}));
    EXPECT_EQ(Sources(*view), (Points{&a, &n}));
}

TEST_F(PointFixture, MoveAndSwap)
{
    struct Case {
        const char* name;
        bool swap;
        int first, second;
        bool result;
        Points expected;
    };
    const Case cases[] = {
        {"move to own index", false, 0, 0, false, {&a, &b, &c}},
        {"move first to 1", false, 0, 1, true, {&b, &a, &c}},
        {"move first to 2", false, 0, 2, true, {&b, &c, &a}},
        {"move last to 0", false, 2, 0, true, {&c, &a, &b}},
        {"move out of range", false, 0, 3, false, {&a, &b, &c}},
        {"swap ends", true, 0, 2, true, {&c, &b, &a}},
        {"swap neighbours", true, 2, 1, true, {&a, &c, &b}},
    };
    SetFilter& filter = Filter({&a, &c});
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        d.ConnectSource(&a, 0);
        d.ConnectSource(&b, 0);
        d.ConnectSource(&c, 0);
        KrzConnectionPoint* view = d.GetView(&filter);
        const bool result = t.swap ? d.SwapSources(t.first, t.second) : d.MoveSource(t.first, t.second);
        EXPECT_EQ(result, t.result);
        EXPECT_EQ(Sources(d), t.expected);
        Points filtered;
        for (const KrzConnectionPoint* p : t.expected)
            if (p != &b) filtered.push_back(p);
        EXPECT_EQ(Sources(*view), filtered);
        while (d.GetSourceCount() > 0) d.DisconnectSourceAt(0);
    }
    d.ConnectSource(&a, 0);
    d.ConnectSource(&b, 0);
    EXPECT_TRUE(d.MoveSourceTo(&b, &a));
    EXPECT_EQ(Sources(d), (Points{&b, &a}));
}

TEST_F(PointFixture, ReplaceKeepsPositionAndARefusedReplacementKeepsTheOldLink)
{
    ASSERT_TRUE(d.ConnectSource(&a, 0));
    ASSERT_TRUE(d.ConnectSource(&b, 0));
    ASSERT_TRUE(d.ConnectSource(&c, 0));

    n.refuseAdditions = true;
    EXPECT_FALSE(d.ReplaceSource(&b, &n, -1));
    EXPECT_EQ(Sources(d), (Points{&a, &b, &c}));
    EXPECT_EQ(Destinations(b), (Points{&d}));

    n.refuseAdditions = false;
    EXPECT_TRUE(d.ReplaceSource(&b, &n, -1));
    EXPECT_EQ(Sources(d), (Points{&a, &n, &c}));
    EXPECT_EQ(b.GetDestinationCount(), 0);
    EXPECT_EQ(Destinations(n), (Points{&d}));
    EXPECT_FALSE(d.ReplaceSource(&b, &n, -1));  // b is gone

    EXPECT_TRUE(d.ReplaceSourceAt(0, &b));
    EXPECT_EQ(Sources(d), (Points{&b, &n, &c}));
    EXPECT_TRUE(d.ReplaceSourceAt(5, &a));  // past the end: appended
    EXPECT_EQ(Sources(d), (Points{&b, &n, &c, &a}));

    RecordingPoint e("e", nullptr);
    ASSERT_TRUE(a.ConnectDestination(&e, 0));
    EXPECT_TRUE(a.ReplaceDestination(&e, &n, -1));
    EXPECT_EQ(Destinations(a), (Points{&d, &n}));
    EXPECT_EQ(e.GetSourceCount(), 0);
    EXPECT_EQ(Sources(n), (Points{&a}));
}

TEST(KrzConnectionPointTest, DestroyingAPointRemovesItFromBothEndsAndTheirViews)
{
    krztest::KrzTestAllocGuard guard;
    KrzConnectionPoint* upstream = KrzConnectionPoint::Create();
    KrzConnectionPoint* middle = KrzConnectionPoint::Create();
    KrzConnectionPoint* downstream = KrzConnectionPoint::Create();
    ASSERT_TRUE(upstream && middle && downstream);
    ASSERT_TRUE(middle->ConnectSource(upstream, 0));
    ASSERT_TRUE(downstream->ConnectSource(middle, 0));
    ASSERT_TRUE(downstream->ConnectSource(upstream, 0));
    SetFilter filter({middle});
    KrzConnectionPoint* view = downstream->GetView(&filter);
    ASSERT_EQ(view->GetSourceCount(), 1);

    middle->Destroy();
    EXPECT_EQ(upstream->GetDestinationCount(), 1);
    EXPECT_EQ(Sources(*downstream), (Points{upstream}));
    EXPECT_EQ(view->GetSourceCount(), 0);
    downstream->Destroy();
    EXPECT_EQ(upstream->GetDestinationCount(), 0);
    upstream->Destroy();
}

TEST_F(PointFixture, QueriesAnswerFromTheirOwnListsOnly)
{
    // a lists b as its source and b lists a as its destination; clearing a leaves b's lists.
    ASSERT_TRUE(a.ConnectSource(&b, 0));
    ASSERT_TRUE(c.ConnectSource(&a, 0));
    a.ClearConnections();
    EXPECT_TRUE(b.IsConnectedDestination(&a));
    EXPECT_TRUE(c.IsConnectedSource(&a));
    EXPECT_FALSE(a.IsConnectedSource(&b));
    EXPECT_FALSE(a.IsConnectedDestination(&c));
    b.ClearConnections();
    c.ClearConnections();

    // A point that is gone is still named by the lists that held it, and is never read.
    KrzConnectionPoint* gone = KrzConnectionPoint::Create();
    ASSERT_NE(gone, nullptr);
    ASSERT_TRUE(d.ConnectSource(gone, 0));
    ASSERT_TRUE(gone->ConnectSource(&n, 0));
    gone->ClearConnections();
    gone->Destroy();
    EXPECT_TRUE(d.IsConnectedSource(gone));
    EXPECT_TRUE(n.IsConnectedDestination(gone));
    d.ClearConnections();
    n.ClearConnections();
}

TEST(KrzConnectionPointTest, DestroyingEitherEndOfAOneWayLinkLeavesNoEntryNamingIt)
{
    krztest::KrzTestAllocGuard guard;
    for (bool sourceGoesFirst : {true, false}) {
        SCOPED_TRACE(sourceGoesFirst ? "source first" : "destination first");
        KrzConnectionPoint* source = KrzConnectionPoint::Create();
        KrzConnectionPoint* destination = KrzConnectionPoint::Create();
        KrzConnectionPoint* other = KrzConnectionPoint::Create();
        ASSERT_TRUE(source && destination && other);
        destination->SetFlags(destination->GetFlags() | KrzConnectionPoint::OneWaySources);
        ASSERT_TRUE(destination->ConnectSource(source, 0));
        ASSERT_TRUE(destination->ConnectSource(other, 0));
        ASSERT_TRUE(destination->ConnectSource(source, 0));
        ASSERT_TRUE(destination->ConnectDestination(source, 0));  // a two-way link the other way
        SetFilter filter({source});
        KrzConnectionPoint* view = destination->GetView(&filter);
        ASSERT_EQ(view->GetSourceCount(), 2);
        if (sourceGoesFirst) {
            source->Destroy();
            EXPECT_EQ(Sources(*destination), (Points{other}));
            EXPECT_EQ(destination->GetDestinationCount(), 0);
            EXPECT_EQ(view->GetSourceCount(), 0);
            destination->Destroy();
        } else {
            destination->Destroy();
            EXPECT_EQ(source->GetSourceCount(), 0);
            source->Destroy();  // ASan reports a walk to the destination that is gone
        }
        other->Destroy();
    }
}

TEST(KrzConnectionPointTest, ShortMemoryLeavesEveryListConsistent)
{
    krztest::KrzFailEachAllocation([](int) {
        KrzConnectionPoint* destination = KrzConnectionPoint::Create();
        KrzConnectionPoint* sources[3] = {KrzConnectionPoint::Create(), KrzConnectionPoint::Create(),
                                          KrzConnectionPoint::Create()};
        SetFilter filter({sources[0], sources[2]});  // outlives the points and their views
        if (destination && sources[0] && sources[1] && sources[2]) {
            KrzConnectionPoint* view = destination->GetView(&filter);
            for (KrzConnectionPoint* source : sources) destination->ConnectSourceAt(0, source, 0);
            // Every link is recorded at both ends, and the view is the filtered parent list.
            Points filtered;
            for (int i = 0; i < destination->GetSourceCount(); ++i) {
                KrzConnectionPoint* source = destination->GetSource(i);
                EXPECT_EQ(Destinations(*source), (Points{destination}));
                if (filter.Evaluate(source)) filtered.push_back(source);
            }
            for (KrzConnectionPoint* source : sources) {
                if (!destination->IsConnectedSource(source)) {
                    EXPECT_EQ(source->GetDestinationCount(), 0);
                }
            }
            if (view) {
                EXPECT_EQ(Sources(*view), filtered);
            }
        }
        for (KrzConnectionPoint* source : sources)
            if (source) source->Destroy();
        if (destination) destination->Destroy();
    });
}

// Removals near the front leave free slots before the first source instead of shifting the rest;
// later insertions, moves and growth reuse or close them. A long list and its view follow a
// model through removals at both ends and in the middle, re-insertions at any index and moves.
TEST_F(PointFixture, ASourceListTakenFromTheFrontStaysInStepWithItsView)
{
    std::vector<std::unique_ptr<KrzConnectionPoint>> pool;
    std::set<const KrzConnectionPoint*> even;
    for (int i = 0; i < 48; ++i) {
        pool.push_back(std::make_unique<KrzConnectionPoint>());
        if (i % 2 == 0) even.insert(pool.back().get());
    }
    SetFilter& filter = Filter(even);
    KrzConnectionPoint* view = d.GetView(&filter);
    ASSERT_NE(view, nullptr);
    Points model;
    auto expectInStep = [&](const char* step) {
        SCOPED_TRACE(step);
        ASSERT_EQ(Sources(d), model);
        Points filtered;
        for (const KrzConnectionPoint* point : model) {
            if (even.count(point)) filtered.push_back(point);
        }
        EXPECT_EQ(Sources(*view), filtered);
        for (const KrzConnectionPoint* point : model) EXPECT_EQ(Destinations(*point), (Points{&d}));
    };
    for (auto& point : pool) {
        ASSERT_TRUE(d.ConnectSource(point.get(), 0));
        model.push_back(point.get());
    }
    expectInStep("connected");
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(d.DisconnectSource(const_cast<KrzConnectionPoint*>(model.front())));
        model.erase(model.begin());
    }
    expectInStep("twenty off the front");
    ASSERT_TRUE(d.DisconnectSourceAt(3));
    model.erase(model.begin() + 3);
    ASSERT_TRUE(d.DisconnectSource(const_cast<KrzConnectionPoint*>(model.back())));
    model.pop_back();
    expectInStep("near the front and the back");
    // Back in, at the front, at an index and at the end: the free slots are reused or closed.
    for (int i = 0; i < 22; ++i) {
        KrzConnectionPoint* point = pool[static_cast<std::size_t>(i)].get();
        if (i == 20) point = pool[23].get();
        if (i == 21) point = pool[47].get();
        const int index = i % 3 == 0 ? 0 : i % 3 == 1 ? 2 : -1;
        ASSERT_TRUE(d.ConnectSourceAt(index, point, 0));
        model.insert(index < 0 ? model.end() : model.begin() + index, point);
    }
    expectInStep("re-inserted");
    ASSERT_TRUE(d.MoveSource(0, static_cast<int>(model.size()) - 1));
    std::rotate(model.begin(), model.begin() + 1, model.end());
    ASSERT_TRUE(view->DisconnectSourceAt(0));
    model.erase(std::find_if(model.begin(), model.end(),
                             [&](const KrzConnectionPoint* point) { return even.count(point) != 0; }));
    expectInStep("moved and removed through the view");
    while (d.GetSourceCount() > 0) ASSERT_TRUE(d.DisconnectSourceAt(0));
    model.clear();
    expectInStep("all gone");
}

// Membership of a long source list is answered from an index built on the first query; it must
// follow every change after that, duplicate links included, in the point and in its view.
TEST_F(PointFixture, MembershipOfALongSourceListFollowsRemovalsReplacementsAndReconnects)
{
    std::vector<std::unique_ptr<KrzConnectionPoint>> pool;
    std::set<const KrzConnectionPoint*> even;
    for (int i = 0; i < 40; ++i) {
        pool.push_back(std::make_unique<KrzConnectionPoint>());
        if (i % 2 == 0) even.insert(pool.back().get());
    }
    SetFilter& filter = Filter(even);
    KrzConnectionPoint* view = d.GetView(&filter);
    ASSERT_NE(view, nullptr);
    Points model;
    auto expectInStep = [&](const char* step) {
        SCOPED_TRACE(step);
        ASSERT_EQ(Sources(d), model);
        for (auto& owned : pool) {
            const KrzConnectionPoint* point = owned.get();
            if (!point) continue;
            const auto at = std::find(model.begin(), model.end(), point);
            const int expected = at == model.end() ? -1 : static_cast<int>(at - model.begin());
            EXPECT_EQ(d.FindSource(point), expected);
            EXPECT_EQ(d.IsConnectedSource(point), expected >= 0);
            EXPECT_EQ(view->IsConnectedSource(point), expected >= 0 && even.count(point) != 0);
        }
    };
    auto at = [&](int i) { return pool[static_cast<std::size_t>(i)].get(); };
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(d.ConnectSource(at(i), 0));
        model.push_back(at(i));
    }
    for (int i = 0; i < 40; i += 5) {
        ASSERT_TRUE(d.ConnectSourceAt(1, at(i), 0));  // a second link from the same source
        model.insert(model.begin() + 1, at(i));
    }
    expectInStep("connected, some twice");
    for (int i = 0; i < 40; i += 5) {
        ASSERT_TRUE(d.DisconnectSource(at(i)));
        model.erase(std::find(model.begin(), model.end(), at(i)));
    }
    expectInStep("first of each pair removed");
    for (int i = 0; i < 40; i += 5) {
        ASSERT_TRUE(d.DisconnectSource(at(i)));
        model.erase(std::find(model.begin(), model.end(), at(i)));
    }
    expectInStep("both of each pair removed");
    ASSERT_TRUE(d.ReplaceSource(at(1), at(0), -1));
    *std::find(model.begin(), model.end(), at(1)) = at(0);
    ASSERT_TRUE(d.DisconnectSourceAt(2));
    model.erase(model.begin() + 2);
    ASSERT_TRUE(d.ConnectSourceAt(0, at(5), 0));
    model.insert(model.begin(), at(5));
    expectInStep("replaced, removed by index, reconnected");
    model.erase(std::remove(model.begin(), model.end(), at(7)), model.end());
    pool[7].reset();  // a destroyed source leaves no entry behind
    expectInStep("one source destroyed");
    while (d.GetSourceCount() > 0) ASSERT_TRUE(d.DisconnectSourceAt(d.GetSourceCount() - 1));
    model.clear();
    expectInStep("all gone");
}

// Dropping the cached views also drops the membership index; the next query builds it again from
// the list as it then stands, and removals in between need none.
TEST_F(PointFixture, MembershipAfterTheCachesAreDroppedAnswersFromTheCurrentList)
{
    std::vector<std::unique_ptr<KrzConnectionPoint>> pool;
    for (int i = 0; i < 40; ++i) {
        pool.push_back(std::make_unique<KrzConnectionPoint>());
        ASSERT_TRUE(d.ConnectSource(pool.back().get(), 0));
    }
    auto at = [&](int i) { return pool[static_cast<std::size_t>(i)].get(); };
    ASSERT_TRUE(d.IsConnectedSource(at(39)));  // builds the index
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        d.DestroyViews();
        for (int i = 0; i < 10; ++i) ASSERT_TRUE(d.DisconnectSourceAt(0));
        ASSERT_TRUE(d.ConnectSource(at(round), 0));  // removed above, back at the end
        const Points now = Sources(d);
        for (int i = 0; i < 40; ++i) {
            const auto found = std::find(now.begin(), now.end(), at(i));
            EXPECT_EQ(d.FindSource(at(i)), found == now.end() ? -1 : static_cast<int>(found - now.begin()));
            EXPECT_EQ(d.IsConnectedSource(at(i)), found != now.end());
        }
    }
}

// The first two links of each list and the first view live inside the point; growth moves them to
// the heap (a front removal leaves a free slot there first) and ClearConnections brings the lists
// back inside. Orders and views stay in step across every move, with and without memory to grow.
TEST_F(PointFixture, ListsMoveOutOfThePointAndBackInOrder)
{
    SetFilter& evenFilter = Filter({&a, &c});
    SetFilter& oddFilter = Filter({&b, &n});
    KrzConnectionPoint* even = d.GetView(&evenFilter);
    ASSERT_NE(even, nullptr);
    ASSERT_TRUE(d.ConnectSource(&a, 0));
    ASSERT_TRUE(d.ConnectSource(&b, 0));
    ASSERT_TRUE(d.DisconnectSource(&a));  // leaves a free slot before b
    {
        // No memory: the third source has nowhere to go and nothing changes.
        krztest::KrzTestAllocGuard guard;
        krztest::KrzTestAllocHooks::FailFrom(0);
        EXPECT_TRUE(d.ConnectSource(&a, 0));  // the free slot in front is reused
        EXPECT_FALSE(d.ConnectSource(&c, 0));
        EXPECT_EQ(d.GetView(&oddFilter), nullptr);
        krztest::KrzTestAllocHooks::StopFailing();
    }
    EXPECT_EQ(Sources(d), (Points{&b, &a}));
    EXPECT_EQ(Sources(*even), (Points{&a}));
    ASSERT_TRUE(d.ConnectSourceAt(1, &c, 0));
    ASSERT_TRUE(d.ConnectSourceAt(0, &n, 0));
    EXPECT_EQ(Sources(d), (Points{&n, &b, &c, &a}));
    EXPECT_EQ(Sources(*even), (Points{&c, &a}));
    KrzConnectionPoint* odd = d.GetView(&oddFilter);
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(d.GetView(&evenFilter), even);
    EXPECT_EQ(Sources(*odd), (Points{&n, &b}));
    ASSERT_TRUE(d.ConnectDestination(&a, 0));
    ASSERT_TRUE(d.ConnectDestination(&b, 0));
    ASSERT_TRUE(d.ConnectDestination(&c, 0));
    EXPECT_EQ(Destinations(d), (Points{&a, &b, &c}));
    EXPECT_EQ(Destinations(*odd), (Points{&b}));
    for (KrzConnectionPoint* point : {&a, &b, &c, &n}) point->ClearConnections();
    d.ClearConnections();
    EXPECT_EQ(d.GetViewCount(), 0);
    EXPECT_EQ(d.GetSourceCount(), 0);
    EXPECT_EQ(d.GetDestinationCount(), 0);
    ASSERT_TRUE(d.ConnectSource(&c, 0));
    ASSERT_TRUE(d.ConnectSource(&a, 0));
    ASSERT_TRUE(d.ConnectSource(&b, 0));
    EXPECT_EQ(Sources(d), (Points{&c, &a, &b}));
    EXPECT_EQ(Sources(*d.GetView(&evenFilter)), (Points{&c, &a}));
}

// Removals from the middle of a long list of a plain point may leave cleared entries behind, in
// its views too, until the list is next read by position. Every operation must still see the list
// in order, with first-link semantics for duplicates: a long list with two views follows a model
// through random removals (by source, from the source side, by index, through a view, by
// destroying the source), insertions at any index, moves and replacements, checked only every few
// steps so that the operations in between meet lists with cleared entries.
TEST_F(PointFixture, RemovalsFromTheMiddleOfALongPlainListKeepOrderAndViewsInStep)
{
    std::mt19937 random(76);
    auto pick = [&](std::size_t count) { return static_cast<int>(random() % count); };
    std::vector<std::unique_ptr<KrzConnectionPoint>> pool;
    std::set<const KrzConnectionPoint*> even, third;
    for (int i = 0; i < 400; ++i) {
        pool.push_back(std::make_unique<KrzConnectionPoint>());
        if (i % 2 == 0) even.insert(pool.back().get());
        if (i % 3 == 0) third.insert(pool.back().get());
    }
    SetFilter& evenFilter = Filter(even);
    SetFilter& allButThirdFilter = Filter(third, true);
    auto hub = std::make_unique<KrzConnectionPoint>();
    KrzConnectionPoint* evenView = hub->GetView(&evenFilter);
    ASSERT_NE(evenView, nullptr);
    Points model;
    auto filtered = [&](const std::set<const KrzConnectionPoint*>& accepted, bool complement = false) {
        Points result;
        for (const KrzConnectionPoint* point : model)
            if ((accepted.count(point) != 0) != complement) result.push_back(point);
        return result;
    };
    auto expectInStep = [&](int step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(hub->GetSourceCount(), static_cast<int>(model.size()));
        ASSERT_EQ(Sources(*hub), model);
        EXPECT_EQ(Sources(*evenView), filtered(even));
        if (hub->GetViewCount() > 1) {
            EXPECT_EQ(Sources(*hub->GetView(&allButThirdFilter)), filtered(third, true));
        }
        for (auto& owned : pool) {
            const KrzConnectionPoint* point = owned.get();
            const auto at = std::find(model.begin(), model.end(), point);
            EXPECT_EQ(hub->FindSource(point), at == model.end() ? -1 : static_cast<int>(at - model.begin()));
            EXPECT_EQ(hub->IsConnectedSource(point), at != model.end());
            const auto links = std::count(model.begin(), model.end(), point);
            EXPECT_EQ(point->GetDestinationCount(), links);
        }
    };
    auto source = [&](int i) { return pool[static_cast<std::size_t>(i)].get(); };
    auto present = [&]() { return const_cast<KrzConnectionPoint*>(model[static_cast<std::size_t>(pick(model.size()))]); };
    for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(hub->ConnectSource(source(i), 0));
        model.push_back(source(i));
    }
    expectInStep(-1);
    for (int step = 0; step < 1500; ++step) {
        const int op = model.size() < 100 ? 0 : pick(12);
        if (op <= 1) {
            // In at an index, sometimes a second link from a source already there.
            KrzConnectionPoint* point = source(pick(pool.size()));
            const int index = pick(3) == 0 ? -1 : pick(model.size() + 1);
            ASSERT_TRUE(hub->ConnectSourceAt(index, point, 0));
            model.insert(index < 0 ? model.end() : model.begin() + index, point);
        } else if (op <= 4) {
            KrzConnectionPoint* point = present();
            ASSERT_TRUE(hub->DisconnectSource(point));
            model.erase(std::find(model.begin(), model.end(), point));
        } else if (op <= 6) {
            KrzConnectionPoint* point = present();
            ASSERT_TRUE(point->DisconnectDestination(hub.get()));
            model.erase(std::find(model.begin(), model.end(), point));
        } else if (op == 7) {
            const int index = pick(model.size());
            ASSERT_TRUE(hub->DisconnectSourceAt(index));
            model.erase(model.begin() + index);
        } else if (op == 8) {
            const Points inView = filtered(even);
            if (inView.empty()) continue;
            const int index = pick(inView.size());
            ASSERT_TRUE(evenView->DisconnectSourceAt(index));
            int seen = -1;
            model.erase(std::find_if(model.begin(), model.end(), [&](const KrzConnectionPoint* point) {
                return even.count(point) && ++seen == index;
            }));
        } else if (op == 9) {
            const int from = pick(model.size());
            const int to = pick(model.size());
            if (from == to) continue;
            ASSERT_TRUE(hub->MoveSource(from, to));
            const KrzConnectionPoint* moved = model[static_cast<std::size_t>(from)];
            model.erase(model.begin() + from);
            model.insert(model.begin() + to, moved);
        } else if (op == 10) {
            KrzConnectionPoint* old = present();
            KrzConnectionPoint* replacement = source(pick(pool.size()));
            if (replacement == old) continue;
            ASSERT_TRUE(hub->ReplaceSource(old, replacement, -1));
            *std::find(model.begin(), model.end(), old) = replacement;
        } else {
            // A destroyed source leaves no entry behind; a new point takes its place in the pool.
            const int index = pick(pool.size());
            model.erase(std::remove(model.begin(), model.end(), source(index)), model.end());
            pool[static_cast<std::size_t>(index)] = std::make_unique<KrzConnectionPoint>();
        }
        if (step == 700) {
            // A new view is filled from a list that has just lost entries from its middle.
            for (int i = 0; i < 5; ++i) {
                KrzConnectionPoint* point = const_cast<KrzConnectionPoint*>(model[model.size() / 2]);
                ASSERT_TRUE(hub->DisconnectSource(point));
                model.erase(std::find(model.begin(), model.end(), point));
            }
            ASSERT_NE(hub->GetView(&allButThirdFilter), nullptr);
        }
        if (step % 9 == 0) expectInStep(step);
    }
    expectInStep(1500);

    // Without memory a removal from the middle still succeeds: it needs no index.
    hub->DestroyViews();
    {
        krztest::KrzTestAllocGuard guard;
        krztest::KrzTestAllocHooks::FailFrom(0);
        KrzConnectionPoint* middle = const_cast<KrzConnectionPoint*>(model[model.size() / 2]);
        EXPECT_TRUE(hub->DisconnectSource(middle));
        krztest::KrzTestAllocHooks::StopFailing();
        model.erase(std::find(model.begin(), model.end(), middle));
    }
    EXPECT_EQ(Sources(*hub), model);
    // A hub destroyed with cleared entries in its list leaves none of its sources naming it.
    for (int i = 0; i < 40; ++i) {
        KrzConnectionPoint* point = present();
        ASSERT_TRUE(hub->DisconnectSource(point));
        model.erase(std::find(model.begin(), model.end(), point));
    }
    hub.reset();
    for (auto& owned : pool) EXPECT_EQ(owned->GetDestinationCount(), 0);
}

// The version of a long source list changes with every removal, in place or not, and not when
// a read squeezes out what removals left.
TEST(KrzConnectionPointTest, SourceListVersionCountsRemovalsFromTheMiddle)
{
    std::vector<std::unique_ptr<KrzConnectionPoint>> pool;
    KrzConnectionPoint hub;
    for (int i = 0; i < 200; ++i) {
        pool.push_back(std::make_unique<KrzConnectionPoint>());
        ASSERT_TRUE(hub.ConnectSource(pool.back().get(), 0));
    }
    std::uint64_t generation = 0, changes = 0;
    ASSERT_TRUE(hub.GetSourceListVersion(generation, changes));
    for (int i = 60; i < 140; i += 4) {
        std::uint64_t nowGeneration = 0, nowChanges = 0;
        ASSERT_TRUE(hub.DisconnectSource(pool[static_cast<std::size_t>(i)].get()));
        ASSERT_TRUE(hub.GetSourceListVersion(nowGeneration, nowChanges));
        EXPECT_FALSE(nowGeneration == generation && nowChanges == changes) << i;
        generation = nowGeneration;
        changes = nowChanges;
    }
    EXPECT_EQ(hub.GetSource(60), pool[61].get());
    std::uint64_t afterRead = 0, changesAfterRead = 0;
    ASSERT_TRUE(hub.GetSourceListVersion(afterRead, changesAfterRead));
    EXPECT_EQ(afterRead, generation);
    EXPECT_EQ(changesAfterRead, changes);
    EXPECT_EQ(hub.GetSourceCount(), 180);
}

// Disconnecting a view's entries one by one from its end, as a disconnect-all through a filter
// does, removes from the long list exactly the entries the view held, the only link of a source
// and a second link alike, and leaves the list, every view and the membership answers in step.
TEST_F(PointFixture, DisconnectingAViewFromItsEndKeepsTheListAndTheOtherViewsInStep)
{
    std::vector<std::unique_ptr<KrzConnectionPoint>> pool(300);
    // A second view holds the even sources and the odd ones of every fifth, some of the first's.
    std::set<const KrzConnectionPoint*> odd, mixed;
    auto hub = std::make_unique<KrzConnectionPoint>();
    Points model;
    for (std::size_t i = 0; i < pool.size(); ++i) {
        pool[i] = std::make_unique<KrzConnectionPoint>();
        KrzConnectionPoint* point = pool[i].get();
        if (i % 2 == 1) odd.insert(point);
        if (i % 2 == 0 || i % 5 == 0) mixed.insert(point);
        ASSERT_TRUE(hub->ConnectSource(point, 0));
        model.push_back(point);
        // Every 25th source links twice, the second link in the middle of those before.
        if (i % 25 == 24) {
            const int middle = static_cast<int>(i / 2);
            ASSERT_TRUE(hub->ConnectSourceAt(middle, point, 0));
            model.insert(model.begin() + middle, point);
        }
    }
    SetFilter& oddFilter = Filter(odd);
    SetFilter& mixedFilter = Filter(mixed);
    KrzConnectionPoint* oddView = hub->GetView(&oddFilter);
    KrzConnectionPoint* mixedView = hub->GetView(&mixedFilter);
    ASSERT_NE(oddView, nullptr);
    ASSERT_NE(mixedView, nullptr);
    // The membership queries build the indexes the removals then find entries through.
    ASSERT_TRUE(hub->IsConnectedSource(pool[0].get()));
    auto only = [&](const std::set<const KrzConnectionPoint*>& accepted) {
        Points result;
        for (const KrzConnectionPoint* point : model)
            if (accepted.count(point) != 0) result.push_back(point);
        return result;
    };
    for (int step = 0; oddView->GetSourceCount() > 0; ++step) {
        SCOPED_TRACE(step);
        const int last = oddView->GetSourceCount() - 1;
        ASSERT_EQ(oddView->GetSource(last), only(odd).back());
        ASSERT_TRUE(oddView->DisconnectSourceAt(last));
        // The view's last entry is the last odd entry of the list.
        model.erase(std::find_if(model.rbegin(), model.rend(), [&](const KrzConnectionPoint* point) {
                        return odd.count(point) != 0;
                    }).base() - 1);
        if (step % 10 == 0 || oddView->GetSourceCount() < 5) {
            ASSERT_EQ(Sources(*hub), model);
            ASSERT_EQ(Sources(*oddView), only(odd));
            ASSERT_EQ(Sources(*mixedView), only(mixed));
            for (auto& owned : pool) {
                const auto links = std::count(model.begin(), model.end(), owned.get());
                ASSERT_EQ(owned->GetDestinationCount(), links);
                ASSERT_EQ(hub->IsConnectedSource(owned.get()), links != 0);
            }
        }
    }
    EXPECT_EQ(hub->GetSourceCount(), 156);  // the even sources and the six even second links
    EXPECT_EQ(Sources(*hub), model);
    EXPECT_EQ(oddView->DisconnectSourceAt(0), false);
}

namespace {

// Accepts the points whose number passes a test; a point keeps its number until it is gone.
class NumberFilter : public KrzConnectionFilter {
public:
    NumberFilter(const std::map<const KrzConnectionPoint*, int>& numbers, bool (*test)(int)) : mNumbers(numbers), mTest(test) {}
    std::uint32_t GetKind() const noexcept override { return 0x7e570002; }
    bool Evaluate(const KrzConnectionPoint* point) const noexcept override
    {
        const auto found = mNumbers.find(point);
        return found != mNumbers.end() && mTest(found->second);
    }
    bool IsEqual(const KrzConnectionFilter* other) const noexcept override
    {
        const auto* numbers = static_cast<const NumberFilter*>(other);
        return other->GetKind() == GetKind() && &numbers->mNumbers == &mNumbers && numbers->mTest == mTest;
    }

private:
    const std::map<const KrzConnectionPoint*, int>& mNumbers;
    bool (*mTest)(int);
};

// One side of the destination-list comparison below: a hub with a long destination list, its
// destinations (recording what they are told) and views of the hub.
struct DestinationWorld {
    std::vector<std::string> log;
    std::vector<std::string> hubLog;  // what a hooked hub is told
    std::map<const KrzConnectionPoint*, int> numbers;
    std::vector<std::unique_ptr<NumberFilter>> filters;
    std::vector<std::unique_ptr<RecordingPoint>> pool;
    std::vector<std::unique_ptr<KrzConnectionPoint>> feeders;  // long source lists at a few destinations
    std::unique_ptr<KrzConnectionPoint> hub;
    std::vector<KrzConnectionPoint*> views;

    DestinationWorld(bool hooked, int points)
    {
        hub = hooked ? std::unique_ptr<KrzConnectionPoint>(std::make_unique<RecordingPoint>("hub", &hubLog))
                     : std::make_unique<KrzConnectionPoint>();
        for (int i = 0; i < points; ++i) Renew(i);
    }
    // A new point takes number i; the one before it is destroyed first (still numbered meanwhile).
    void Renew(int i)
    {
        if (static_cast<std::size_t>(i) < pool.size()) {
            const KrzConnectionPoint* old = pool[static_cast<std::size_t>(i)].get();
            delete pool[static_cast<std::size_t>(i)].release();
            numbers.erase(old);
        } else {
            pool.emplace_back();
        }
        pool[static_cast<std::size_t>(i)] = std::make_unique<RecordingPoint>(std::to_string(i), &log);
        numbers[pool[static_cast<std::size_t>(i)].get()] = i;
    }
    KrzConnectionPoint* At(int i) const { return pool[static_cast<std::size_t>(i)].get(); }
    int IndexOf(const KrzConnectionPoint* point) const
    {
        const auto found = numbers.find(point);
        return found == numbers.end() ? -1 : found->second;
    }
    // A view of the hub over the destinations whose number passes `test`.
    KrzConnectionPoint* AddView(bool (*test)(int))
    {
        filters.push_back(std::make_unique<NumberFilter>(numbers, test));
        views.push_back(hub->GetView(filters.back().get()));
        return views.back();
    }
    // A list as pool indices and types.
    std::vector<std::pair<int, std::uint32_t>> Read(const KrzConnectionPoint& point) const
    {
        std::vector<std::pair<int, std::uint32_t>> result;
        for (int i = 0; i < point.GetDestinationCount(); ++i)
            result.emplace_back(IndexOf(point.GetDestination(i)), point.GetDestinationType(i));
        return result;
    }
};

bool EvenIndex(int i) { return i % 2 == 0; }
bool MixedIndex(int i) { return i % 3 == 0 || i % 7 == 1; }
bool NotFifth(int i) { return i % 5 != 0; }
// The filters of the views a script adds, in order.
bool (*const kViewTests[])(int) = {EvenIndex, MixedIndex, NotFifth};

// A plain hub and a hooked one that a script changes alike, the model both must follow and the
// script's random numbers.
struct HubPair {
    using Model = std::vector<std::pair<int, std::uint32_t>>;
    HubPair(int count, unsigned seed) : points(count), plain(false, count), hooked(true, count), random(seed) {}
    int Pick(std::size_t count) { return static_cast<int>(random() % count); }
    Model Filtered(bool (*test)(int)) const
    {
        Model result;
        for (const auto& entry : model)
            if (test(entry.first)) result.push_back(entry);
        return result;
    }
    // The model's entry at `index` of the view of `test`.
    Model::iterator InView(bool (*test)(int), int index)
    {
        int seen = -1;
        return std::find_if(model.begin(), model.end(), [&](const auto& entry) { return test(entry.first) && ++seen == index; });
    }
    // Both hubs, their views and the other ends agree with the model, and the other ends were told
    // the same since the last check; the first `fed` points hold `feeds` more sources each.
    void ExpectInStep(int step, int fed, int feeds)
    {
        SCOPED_TRACE(step);
        ASSERT_EQ(plain.log, hooked.log);
        plain.log.clear();
        hooked.log.clear();
        std::vector<int> first(static_cast<std::size_t>(points), -1);
        std::vector<int> links(static_cast<std::size_t>(points), 0);
        for (std::size_t k = 0; k < model.size(); ++k) {
            const auto i = static_cast<std::size_t>(model[k].first);
            if (first[i] < 0) first[i] = static_cast<int>(k);
            ++links[i];
        }
        for (DestinationWorld* world : worlds) {
            SCOPED_TRACE(world == &plain ? "plain" : "hooked");
            EXPECT_EQ(world->hub->GetDestinationCount(), static_cast<int>(model.size()));
            ASSERT_EQ(world->Read(*world->hub), model);
            for (std::size_t v = 0; v < world->views.size(); ++v) ASSERT_EQ(world->Read(*world->views[v]), Filtered(kViewTests[v]));
            for (int i = 0; i < points; ++i) {
                KrzConnectionPoint* point = world->At(i);
                const int count = links[static_cast<std::size_t>(i)];
                EXPECT_EQ(world->hub->FindDestination(point), first[static_cast<std::size_t>(i)]);
                EXPECT_EQ(world->hub->IsConnectedDestination(point), count != 0);
                EXPECT_EQ(point->IsConnectedSource(world->hub.get()), count != 0);
                EXPECT_EQ(point->GetSourceCount() - (i < fed ? feeds : 0), count);
            }
        }
    }

    int points;
    DestinationWorld plain;
    DestinationWorld hooked;
    DestinationWorld* worlds[2] = {&plain, &hooked};
    Model model;
    std::mt19937 random;
};

} // namespace

// A plain hub, whose removals through a view clear entries in place, and a hooked one, whose hooks
// read every position so that its lists are always shifted, run one script of changes to their
// destination lists: every read of the lists and views, every answer at the other ends and every
// notification those are sent agree between the two and with a model, through insertions in the
// middle (some crowding one slot), second links, removals by point, by index and through views
// (from the end, as a disconnect-all does, and anywhere), replacements, destroyed destinations, a
// view built from a list with cleared entries and long source lists at the other end.
TEST(KrzConnectionPointTest, DestinationRemovalsThroughViewsAgreeWithAHookedHub)
{
    constexpr int kPoints = 260;
    HubPair hubs(kPoints, 1511);
    for (DestinationWorld* world : hubs.worlds) {
        // A few destinations hold long source lists; one of them with a membership index.
        for (int i = 0; i < 4; ++i) {
            for (int k = 0; k < 20; ++k) {
                world->feeders.push_back(std::make_unique<KrzConnectionPoint>());
                ASSERT_TRUE(world->At(i)->ConnectSource(world->feeders.back().get(), 0));
            }
        }
        EXPECT_TRUE(world->At(0)->IsConnectedSource(world->feeders[0].get()));
    }
    for (int i = 0; i < 200; ++i) {
        const std::uint32_t type = static_cast<std::uint32_t>(i % 3);
        for (DestinationWorld* world : hubs.worlds) ASSERT_TRUE(world->hub->ConnectDestination(world->At(i), type));
        hubs.model.emplace_back(i, type);
    }
    for (DestinationWorld* world : hubs.worlds) {
        ASSERT_NE(world->AddView(EvenIndex), nullptr);
        ASSERT_NE(world->AddView(MixedIndex), nullptr);
    }
    hubs.ExpectInStep(-1, 4, 20);
    for (int step = 0; step < 1200; ++step) {
        const int op = hubs.model.size() < 90 ? 0 : hubs.Pick(13);
        if (op <= 1) {
            // In at an index, sometimes a second link to a destination already there.
            const int point = hubs.Pick(kPoints);
            const int index = hubs.Pick(3) == 0 ? -1 : hubs.Pick(hubs.model.size() + 1);
            const std::uint32_t type = static_cast<std::uint32_t>(hubs.Pick(3));
            for (DestinationWorld* world : hubs.worlds) ASSERT_TRUE(world->hub->ConnectDestinationAt(index, world->At(point), type));
            hubs.model.insert(index < 0 ? hubs.model.end() : hubs.model.begin() + index, {point, type});
        } else if (op == 2) {
            const int point = hubs.model[static_cast<std::size_t>(hubs.Pick(hubs.model.size()))].first;
            const bool fromHub = hubs.Pick(2) == 0;
            for (DestinationWorld* world : hubs.worlds) {
                ASSERT_TRUE(fromHub ? world->hub->DisconnectDestination(world->At(point))
                                    : world->At(point)->DisconnectSource(world->hub.get()));
            }
            hubs.model.erase(std::find_if(hubs.model.begin(), hubs.model.end(), [point](const auto& entry) { return entry.first == point; }));
        } else if (op == 3) {
            const int index = hubs.Pick(hubs.model.size());
            for (DestinationWorld* world : hubs.worlds) ASSERT_TRUE(world->hub->DisconnectDestinationAt(index));
            hubs.model.erase(hubs.model.begin() + index);
        } else if (op <= 6) {
            const std::size_t v = static_cast<std::size_t>(hubs.Pick(2));
            const int count = static_cast<int>(hubs.Filtered(kViewTests[v]).size());
            if (count == 0) continue;
            const int index = hubs.Pick(count);
            for (DestinationWorld* world : hubs.worlds) ASSERT_TRUE(world->views[v]->DisconnectDestinationAt(index));
            hubs.model.erase(hubs.InView(kViewTests[v], index));
        } else if (op <= 8) {
            // From the end of a view, as a disconnect-all through it walks.
            const std::size_t v = static_cast<std::size_t>(hubs.Pick(2));
            for (int k = hubs.Pick(25); k > 0; --k) {
                const int count = static_cast<int>(hubs.Filtered(kViewTests[v]).size());
                if (count == 0) break;
                for (DestinationWorld* world : hubs.worlds) {
                    ASSERT_EQ(world->views[v]->GetDestinationCount(), count);
                    ASSERT_TRUE(world->views[v]->DisconnectDestinationAt(count - 1));
                }
                hubs.model.erase(hubs.InView(kViewTests[v], count - 1));
            }
        } else if (op == 9) {
            const std::size_t at = static_cast<std::size_t>(hubs.Pick(hubs.model.size()));
            const int old = hubs.model[at].first;
            const int replacement = hubs.Pick(kPoints);
            if (replacement == old) continue;
            for (DestinationWorld* world : hubs.worlds)
                ASSERT_TRUE(world->hub->ReplaceDestination(world->At(old), world->At(replacement), -1));
            const auto first = std::find_if(hubs.model.begin(), hubs.model.end(), [old](const auto& entry) { return entry.first == old; });
            *first = {replacement, 0};
        } else if (op == 10) {
            const int index = hubs.Pick(hubs.model.size());
            const int replacement = hubs.Pick(kPoints);
            if (replacement == hubs.model[static_cast<std::size_t>(index)].first) continue;
            for (DestinationWorld* world : hubs.worlds) ASSERT_TRUE(world->hub->ReplaceDestinationAt(index, world->At(replacement)));
            hubs.model[static_cast<std::size_t>(index)] = {replacement, 0};
        } else if (op == 11) {
            // A destroyed destination leaves no entry behind; a new point takes its number.
            const int point = 4 + hubs.Pick(kPoints - 4);
            for (DestinationWorld* world : hubs.worlds) world->Renew(point);
            hubs.model.erase(std::remove_if(hubs.model.begin(), hubs.model.end(), [point](const auto& entry) { return entry.first == point; }),
                        hubs.model.end());
        } else {
            // A read in between squeezes what the removals left.
            const int index = hubs.Pick(hubs.model.size());
            for (DestinationWorld* world : hubs.worlds)
                ASSERT_EQ(world->IndexOf(world->hub->GetDestination(index)), hubs.model[static_cast<std::size_t>(index)].first);
        }
        if (step == 400) {
            // Crowding one slot: the orders between two neighbours run out.
            for (int k = 0; k < 40; ++k) {
                const int point = hubs.Pick(kPoints);
                for (DestinationWorld* world : hubs.worlds) ASSERT_TRUE(world->hub->ConnectDestinationAt(50, world->At(point), 1));
                hubs.model.insert(hubs.model.begin() + 50, {point, 1});
            }
        }
        if (step == 600) {
            // A new view is filled from a list that has just lost entries through a view.
            for (DestinationWorld* world : hubs.worlds) ASSERT_NE(world->AddView(NotFifth), nullptr);
        }
        if (step % 7 == 0) hubs.ExpectInStep(step, 4, 20);
    }
    hubs.ExpectInStep(1200, 4, 20);
}

namespace {

// A hub and `count` points made with each allocation failing in turn (any of them may be null),
// filters of every second and every third point, and the hub's destination list as read.
struct ShortMemoryHub {
    explicit ShortMemoryHub(int count) : hub(KrzConnectionPoint::Create())
    {
        for (int i = 0; i < count; ++i) points.push_back(KrzConnectionPoint::Create());
        for (std::size_t i = 0; i < points.size(); ++i) {
            if (i % 2 == 0) even.insert(points[i]);
            if (i % 3 == 0) third.insert(points[i]);
        }
        evenFilter = std::make_unique<SetFilter>(even);
        thirdFilter = std::make_unique<SetFilter>(third);
    }
    ~ShortMemoryHub()
    {
        for (KrzConnectionPoint* point : points)
            if (point) point->Destroy();
        if (hub) hub->Destroy();
    }
    Points Only(const std::set<const KrzConnectionPoint*>& accepted) const
    {
        Points result;
        for (const KrzConnectionPoint* point : model)
            if (accepted.count(point) != 0) result.push_back(point);
        return result;
    }
    // The hub, the view of every second point (when there is one) and the other ends agree with
    // the model.
    void ExpectAsModel(const KrzConnectionPoint* view) const
    {
        EXPECT_EQ(Destinations(*hub), model);
        if (view) {
            EXPECT_EQ(Destinations(*view), Only(even));
        }
        for (KrzConnectionPoint* point : points) {
            if (point) {
                EXPECT_EQ(point->GetSourceCount(), std::count(model.begin(), model.end(), point));
            }
        }
    }

    KrzConnectionPoint* hub;
    std::vector<KrzConnectionPoint*> points;
    std::set<const KrzConnectionPoint*> even, third;
    // Made last and freed after the points: they outlive the views.
    std::unique_ptr<SetFilter> evenFilter, thirdFilter;
    Points model;
};

} // namespace

// With each allocation failing in turn: removals through a view clear entries without memory, and
// a connection or a new view that finds no memory afterwards leaves the list (cleared entries
// squeezed out) as every read saw it before.
TEST(KrzConnectionPointTest, ShortMemoryAroundRemovalsThroughAViewLeavesTheListsAsRead)
{
    krztest::KrzFailEachAllocation([](int) {
        ShortMemoryHub world(100);
        KrzConnectionPoint* hub = world.hub;
        Points& model = world.model;
        if (hub) {
            for (KrzConnectionPoint* point : world.points)
                if (point) hub->ConnectDestination(point, 0);
            KrzConnectionPoint* view = hub->GetView(world.evenFilter.get());
            model = Destinations(*hub);
            if (view) {
                const std::size_t inView = world.Only(world.even).size();
                for (std::size_t k = 0; k < 6 && k < inView; ++k) {
                    // From the end, then from the middle of what is left.
                    const int index = k < 3 ? static_cast<int>(inView - 1 - k) : static_cast<int>((inView - k) / 2);
                    const KrzConnectionPoint* gone = world.Only(world.even)[static_cast<std::size_t>(index)];
                    EXPECT_TRUE(view->DisconnectDestinationAt(index));
                    model.erase(std::find(model.begin(), model.end(), gone));
                }
            }
            world.ExpectAsModel(view);
            KrzConnectionPoint* again = world.points[50];
            if (again && hub->ConnectDestinationAt(static_cast<int>(model.size() / 2), again, 0))
                model.insert(model.begin() + static_cast<std::ptrdiff_t>(model.size() / 2), again);
            KrzConnectionPoint* second = hub->GetView(world.thirdFilter.get());
            world.ExpectAsModel(view);
            if (second) {
                EXPECT_EQ(Destinations(*second), world.Only(world.third));
            }
        }
    });
}

// A plain hub and a hooked one run a script that takes their destinations mostly off the front
// (destroyed oldest first, disconnected from either end, by index, through a view), mixed with
// insertions at the front, runs of appends that grow the list past the slots freed in front,
// replacements, removals near the end and a view built midway: the lists, the views, the other
// ends and every notification agree between the two and with a model, and the hooked hub is told
// each removal at the entry's position in the model.
TEST(KrzConnectionPointTest, DestinationsTakenFromTheFrontAgreeWithAHookedHub)
{
    constexpr int kPoints = 300;
    HubPair hubs(kPoints, 2207);
    int next = 0;  // the next point a run of appends links
    auto append = [&](int count) {
        for (int k = 0; k < count; ++k, next = (next + 1) % kPoints) {
            const std::uint32_t type = static_cast<std::uint32_t>(next % 3);
            for (DestinationWorld* world : hubs.worlds) ASSERT_TRUE(world->hub->ConnectDestination(world->At(next), type));
            hubs.model.emplace_back(next, type);
        }
    };
    append(220);
    for (DestinationWorld* world : hubs.worlds) {
        ASSERT_NE(world->AddView(EvenIndex), nullptr);
        ASSERT_NE(world->AddView(MixedIndex), nullptr);
    }
    // In this step the hooked hub was told of one removal, at `position`.
    auto expectRemovalAt = [&](int position) {
        const auto told = [position](int code) {
            char text[32];
            std::snprintf(text, sizeof text, "hub:%d@%d", code, position);
            return std::string(text);
        };
        EXPECT_EQ(hubs.hooked.hubLog, (std::vector<std::string>{told(KrzConnectionPoint::DestinationAboutToBeRemoved),
                                                                told(KrzConnectionPoint::DestinationRemoved)}));
    };
    hubs.ExpectInStep(-1, 0, 0);
    for (int step = 0; step < 1500; ++step) {
        hubs.hooked.hubLog.clear();
        const int op = hubs.model.size() < 40 ? 6 : hubs.Pick(12);
        if (op <= 3) {
            // The oldest link goes: its point destroyed, disconnected at either end, or by index.
            const int point = hubs.model.front().first;
            const bool single = std::count_if(hubs.model.begin(), hubs.model.end(), [point](const auto& e) { return e.first == point; }) == 1;
            if (op == 0 && single) {
                for (DestinationWorld* world : hubs.worlds) world->Renew(point);
            } else if (op <= 1) {
                for (DestinationWorld* world : hubs.worlds) ASSERT_TRUE(world->hub->DisconnectDestination(world->At(point)));
            } else if (op == 2) {
                for (DestinationWorld* world : hubs.worlds) ASSERT_TRUE(world->At(point)->DisconnectSource(world->hub.get()));
            } else {
                for (DestinationWorld* world : hubs.worlds) ASSERT_TRUE(world->hub->DisconnectDestinationAt(0));
            }
            hubs.model.erase(hubs.model.begin());
            expectRemovalAt(0);
        } else if (op == 4) {
            // Near the front, by index.
            const int index = hubs.Pick(6);
            for (DestinationWorld* world : hubs.worlds) ASSERT_TRUE(world->hub->DisconnectDestinationAt(index));
            hubs.model.erase(hubs.model.begin() + index);
            expectRemovalAt(index);
        } else if (op == 5) {
            // The front of a view.
            const std::size_t v = static_cast<std::size_t>(hubs.Pick(hubs.plain.views.size()));
            const int count = static_cast<int>(hubs.Filtered(kViewTests[v]).size());
            if (count == 0) continue;
            const int index = hubs.Pick(count < 3 ? count : 3);
            const int position = static_cast<int>(hubs.InView(kViewTests[v], index) - hubs.model.begin());
            for (DestinationWorld* world : hubs.worlds) ASSERT_TRUE(world->views[v]->DisconnectDestinationAt(index));
            hubs.model.erase(hubs.InView(kViewTests[v], index));
            expectRemovalAt(position);
        } else if (op == 6) {
            append(1 + hubs.Pick(40));
        } else if (op == 7) {
            // In at the front or close to it.
            const int point = hubs.Pick(kPoints);
            const int index = hubs.Pick(2) == 0 ? 0 : hubs.Pick(5);
            const std::uint32_t type = static_cast<std::uint32_t>(hubs.Pick(3));
            for (DestinationWorld* world : hubs.worlds) ASSERT_TRUE(world->hub->ConnectDestinationAt(index, world->At(point), type));
            hubs.model.insert(hubs.model.begin() + index, {point, type});
        } else if (op == 8) {
            const int index = hubs.Pick(3);
            const int replacement = hubs.Pick(kPoints);
            if (replacement == hubs.model[static_cast<std::size_t>(index)].first) continue;
            for (DestinationWorld* world : hubs.worlds) ASSERT_TRUE(world->hub->ReplaceDestinationAt(index, world->At(replacement)));
            hubs.model[static_cast<std::size_t>(index)] = {replacement, 0};
        } else if (op == 9) {
            // Anywhere else, the end included.
            const int index = hubs.Pick(2) == 0 ? static_cast<int>(hubs.model.size()) - 1 - hubs.Pick(3) : hubs.Pick(hubs.model.size());
            for (DestinationWorld* world : hubs.worlds) ASSERT_TRUE(world->hub->DisconnectDestinationAt(index));
            hubs.model.erase(hubs.model.begin() + index);
            expectRemovalAt(index);
        } else {
            const int index = hubs.Pick(hubs.model.size());
            for (DestinationWorld* world : hubs.worlds)
                ASSERT_EQ(world->IndexOf(world->hub->GetDestination(index)), hubs.model[static_cast<std::size_t>(index)].first);
        }
        if (step == 700) {
            // A new view is filled from a list with free slots in front.
            for (DestinationWorld* world : hubs.worlds) ASSERT_NE(world->AddView(NotFifth), nullptr);
        }
        if (step % 10 == 0) hubs.ExpectInStep(step, 0, 0);
    }
    hubs.ExpectInStep(1500, 0, 0);
}

// With each allocation failing in turn: a long destination list and its view lose entries off the
// front (from either end of the link and through the view), then take appends past the slots
// freed in front (with more and with fewer freed slots than entries left) and a new view. A
// refused connection or view leaves every list as read.
TEST(KrzConnectionPointTest, ShortMemoryAfterRemovalsFromTheFrontLeavesTheListsAsRead)
{
    krztest::KrzFailEachAllocation([](int) {
        ShortMemoryHub world(120);
        if (KrzConnectionPoint* hub = world.hub) {
            for (std::size_t i = 0; i < 40; ++i)
                if (world.points[i]) hub->ConnectDestination(world.points[i], 0);
            KrzConnectionPoint* view = hub->GetView(world.evenFilter.get());
            world.model = Destinations(*hub);
            auto takeFront = [&](std::size_t count) {
                for (std::size_t k = 0; k < count && !world.model.empty(); ++k) {
                    auto* front = const_cast<KrzConnectionPoint*>(world.model.front());
                    EXPECT_TRUE(k % 2 == 0 ? hub->DisconnectDestination(front) : front->DisconnectSource(hub));
                    world.model.erase(world.model.begin());
                }
            };
            auto appendFrom = [&](std::size_t first, std::size_t count) {
                for (std::size_t i = first; i < first + count; ++i) {
                    if (world.points[i] && hub->ConnectDestination(world.points[i], 0)) world.model.push_back(world.points[i]);
                }
            };
            // More slots freed in front than entries left, then fewer.
            takeFront(28);
            world.ExpectAsModel(view);
            appendFrom(40, 30);
            world.ExpectAsModel(view);
            takeFront(10);
            appendFrom(70, 50);
            world.ExpectAsModel(view);
            // Off the front of the view too (a long plain list clears those entries in place).
            for (int k = 0; view && k < 4 && !world.Only(world.even).empty(); ++k) {
                const KrzConnectionPoint* gone = world.Only(world.even).front();
                EXPECT_TRUE(view->DisconnectDestinationAt(0));
                world.model.erase(std::find(world.model.begin(), world.model.end(), gone));
            }
            world.ExpectAsModel(view);
            KrzConnectionPoint* second = hub->GetView(world.thirdFilter.get());
            if (second) {
                EXPECT_EQ(Destinations(*second), world.Only(world.third));
            }
            takeFront(5);
            world.ExpectAsModel(view);
        }
    });
}

// Free slots left in front of a destination list by removals are reused before the list asks for
// memory: with every allocation failing, appends succeed as long as the buffer has room (as they
// did before those removals), in the hub and in its view, and the first one that needs a larger
// buffer fails and leaves both lists as they were.
TEST_F(PointFixture, AppendsAfterRemovalsFromTheFrontAskForMemoryOnlyWhenTheBufferIsFull)
{
    krztest::KrzTestAllocGuard guard;
    {
        std::vector<std::unique_ptr<KrzConnectionPoint>> points;
        std::set<const KrzConnectionPoint*> even;
        for (int i = 0; i < 65; ++i) {
            points.push_back(std::make_unique<KrzConnectionPoint>());
            if (i % 2 == 0) even.insert(points.back().get());
        }
        KrzConnectionPoint hub;
        Points model;
        for (int i = 0; i < 64; ++i) {  // a full buffer of 64 entries
            ASSERT_TRUE(hub.ConnectDestination(points[static_cast<std::size_t>(i)].get(), 0));
            model.push_back(points[static_cast<std::size_t>(i)].get());
        }
        KrzConnectionPoint* view = hub.GetView(&Filter(even));
        ASSERT_NE(view, nullptr);
        auto evenOnly = [&]() {
            Points result;
            for (const KrzConnectionPoint* point : model)
                if (even.count(point) != 0) result.push_back(point);
            return result;
        };
        for (int i = 0; i < 10; ++i) {
            ASSERT_TRUE(i % 2 == 0 ? hub.DisconnectDestination(points[static_cast<std::size_t>(i)].get())
                                   : points[static_cast<std::size_t>(i)]->DisconnectSource(&hub));
            model.erase(model.begin());
        }
        krztest::KrzTestAllocHooks::FailFrom(0);
        for (int i = 0; i < 10; ++i) {
            ASSERT_TRUE(hub.ConnectDestination(points[static_cast<std::size_t>(i)].get(), 0)) << i;
            model.push_back(points[static_cast<std::size_t>(i)].get());
        }
        EXPECT_FALSE(hub.ConnectDestination(points[64].get(), 0));
        krztest::KrzTestAllocHooks::StopFailing();
        EXPECT_EQ(Destinations(hub), model);
        EXPECT_EQ(Destinations(*view), evenOnly());
        EXPECT_EQ(points[64]->GetSourceCount(), 0);
        ASSERT_TRUE(hub.ConnectDestination(points[64].get(), 0));
        model.push_back(points[64].get());
        EXPECT_EQ(Destinations(hub), model);
        EXPECT_EQ(Destinations(*view), evenOnly());
    }
}

// Room reserved ahead takes that many links with every allocation failing: short lists in the
// point, grown lists, lists with free slots in front, and the views that take the links too.
TEST_F(PointFixture, ReservedRoomTakesThatManyLinksWithoutMemory)
{
    constexpr int kMore = 5;
    krztest::KrzTestAllocGuard guard;
    for (const int existing : {0, 1, 2, 5, 64}) {
        for (const int removedFromFront : {0, 20}) {
            if (removedFromFront > existing) continue;
            std::vector<std::unique_ptr<KrzConnectionPoint>> sources;
            std::vector<std::unique_ptr<KrzConnectionPoint>> destinations;
            std::set<const KrzConnectionPoint*> even;
            for (int i = 0; i < existing + kMore; ++i) {
                sources.push_back(std::make_unique<KrzConnectionPoint>());
                destinations.push_back(std::make_unique<KrzConnectionPoint>());
                if (i % 2 == 0) even.insert({sources.back().get(), destinations.back().get()});
            }
            KrzConnectionPoint hub;
            for (int i = 0; i < existing; ++i) {
                ASSERT_TRUE(hub.ConnectSource(sources[static_cast<std::size_t>(i)].get(), 0));
                ASSERT_TRUE(hub.ConnectDestination(destinations[static_cast<std::size_t>(i)].get(), 0));
            }
            KrzConnectionPoint* view = hub.GetView(&Filter(even));
            ASSERT_NE(view, nullptr);
            for (int i = 0; i < removedFromFront; ++i) {
                ASSERT_TRUE(hub.DisconnectSource(sources[static_cast<std::size_t>(i)].get()));
                ASSERT_TRUE(hub.DisconnectDestination(destinations[static_cast<std::size_t>(i)].get()));
            }
            ASSERT_TRUE(hub.ReserveLinks(kMore, kMore));
            krztest::KrzTestAllocHooks::FailFrom(0);
            for (int i = existing; i < existing + kMore; ++i) {
                EXPECT_TRUE(hub.ConnectSource(sources[static_cast<std::size_t>(i)].get(), 0)) << existing << " " << i;
                EXPECT_TRUE(hub.ConnectDestination(destinations[static_cast<std::size_t>(i)].get(), 0)) << existing << " " << i;
            }
            krztest::KrzTestAllocHooks::StopFailing();
            Points sourceModel, destinationModel, sourceView, destinationView;
            for (int i = removedFromFront; i < existing + kMore; ++i) {
                sourceModel.push_back(sources[static_cast<std::size_t>(i)].get());
                destinationModel.push_back(destinations[static_cast<std::size_t>(i)].get());
                if (i % 2 == 0) {
                    sourceView.push_back(sourceModel.back());
                    destinationView.push_back(destinationModel.back());
                }
            }
            EXPECT_EQ(Sources(hub), sourceModel) << existing;
            EXPECT_EQ(Destinations(hub), destinationModel) << existing;
            EXPECT_EQ(Sources(*view), sourceView) << existing;
            EXPECT_EQ(Destinations(*view), destinationView) << existing;
        }
    }
}

namespace {

// Owners whose notification, once the link with an end is gone, destroys the tables that end names
// (ends further along a disconnect-all walk), so that the list shrinks under the walk.
std::map<const KrzObject*, std::vector<krztest::TestOwner*>>* gTakenAlong = nullptr;

bool TakeAlong(KrzObject* object, KrzConnectNotification* notification)
{
    if (notification->kind != KrzConnectNotification::DisconnectEnd || !notification->succeeded) return true;
    const auto found = gTakenAlong->find(object);
    if (found == gTakenAlong->end()) return true;
    const std::vector<krztest::TestOwner*> owners = found->second;
    gTakenAlong->erase(found);
    for (krztest::TestOwner* owner : owners) owner->DestroyTable();
    return true;
}
KrzClassInfo TestClassOf(const KrzObject* object) { return krztest::TestOwner::From(object)->classInfo; }
KrzClassInfo TestObjectBase() { return krztest::GetTestClasses().object; }

} // namespace

TEST(KrzConnectionPointTest, DisconnectAllOfALongListFollowsEndsDestroyedDuringTheWalk)
{
    for (const bool sources : {false, true}) {
        SCOPED_TRACE(sources ? "sources" : "destinations");
        krztest::TestOwnerLinks links;
        const KrzConnectionOwnerLink takeAlong{TakeAlong, TestClassOf, TestObjectBase, nullptr, nullptr};
        KrzSetConnectionOwnerLink(&takeAlong);
        std::map<const KrzObject*, std::vector<krztest::TestOwner*>> takenAlong;
        gTakenAlong = &takenAlong;
        const krztest::TestClasses& classes = krztest::GetTestClasses();
        krztest::TestOwner hub("hub", classes.scene, nullptr);
        std::vector<std::unique_ptr<krztest::TestOwner>> ends;
        constexpr int kEnds = 300;
        for (int i = 0; i < kEnds; ++i) {
            ends.push_back(std::make_unique<krztest::TestOwner>("end", i % 2 == 0 ? classes.mesh : classes.node, nullptr));
            KrzObject* end = ends.back()->Object();
            ASSERT_TRUE(sources ? hub.Root().ConnectSourceObject(end) : hub.Root().ConnectDestinationObject(end));
        }
        ASSERT_EQ(sources ? hub.Root().GetSourceObjectCountAny() : hub.Root().GetDestinationObjectCountAny(), kEnds);
        // The walk goes from the end of the list: each tenth mesh takes a mesh a few turns ahead and
        // a node along, and the last removals take the ends at the front of the list.
        std::set<int> destroyed;
        for (int i = 20; i < kEnds; i += 20) {
            takenAlong[ends[static_cast<std::size_t>(i)]->Object()] = {ends[static_cast<std::size_t>(i - 6)].get(),
                                                                         ends[static_cast<std::size_t>(i - 3)].get()};
            destroyed.insert({i - 6, i - 3});
        }
        takenAlong[ends[4]->Object()] = {ends[0].get(), ends[1].get(), ends[2].get(), ends[3].get()};
        destroyed.insert({0, 1, 2, 3});
        const KrzObjectFilter meshes = KrzObjectFilter::ObjectClass(classes.mesh);
        EXPECT_TRUE(sources ? hub.Root().DisconnectAllSourceObjectsMatching(meshes)
                            : hub.Root().DisconnectAllDestinationObjectsMatching(meshes));
        std::vector<KrzObject*> expected;
        for (int i = 0; i < kEnds; ++i)
            if (i % 2 != 0 && destroyed.count(i) == 0) expected.push_back(ends[static_cast<std::size_t>(i)]->Object());
        std::vector<KrzObject*> left;
        const int count = sources ? hub.Root().GetSourceObjectCountAny() : hub.Root().GetDestinationObjectCountAny();
        for (int i = 0; i < count; ++i)
            left.push_back(sources ? hub.Root().GetSourceObjectAt(i) : hub.Root().GetDestinationObjectAt(i));
        EXPECT_EQ(left, expected);
        EXPECT_EQ(sources ? hub.Root().GetSourceCount() : hub.Root().GetDestinationCount(),
                  static_cast<int>(expected.size()));
        for (int i = 0; i < kEnds; i += 2) {
            const KrzProperty end = ends[static_cast<std::size_t>(i)]->Root();
            EXPECT_FALSE(sources ? end.IsConnectedDestinationObject(hub.Object()) : end.IsConnectedSourceObject(hub.Object()))
                << i;
        }
        EXPECT_TRUE(takenAlong.empty());
        gTakenAlong = nullptr;
        hub.DestroyTable();
        ends.clear();
        KrzQueryRegistry::Destroy();
    }
}
