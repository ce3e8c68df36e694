/*
 * Checks how a local coordinate system is set up at a reference point of a database and how plan
 * points are carried from one such system to another. The transformer is given raw pointers and
 * hands the same ones back, so the shared pointers made by systemAt have to outlive it. Both
 * directions change the point in place and report success; on a refusal the point keeps its value.
 */
#include "Alignment/LocalCSTransform.h"
#include "Alignment/LocalToLocalTransformer.h"

#include "Quv_Data/Database.h"
#include "Quv_Platform/LocalCSTransforms.h"
#include "Quv_SharedPlatform/GlobeMath.h"
#include "Quv_SharedPlatform/SRSCoordSys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using kiv::Vec;
using kiv::OskAlignment::InitializeLocalCSTransform;
using kiv::OskAlignment::LocalToLocalTransformer;

namespace {

std::shared_ptr<kiv::LocalCSTransforms> systemAt(const kiv::Database& db, double x, double y, double z = 0.0) {
    Vec<3, double> reference(x, y, z);
    auto system = InitializeLocalCSTransform(&db, reference);
    // EXPECT is used because a fatal assertion cannot stand in a function that returns a value.
    // The callers check the returned pointer themselves.
    EXPECT_EQ(reference, (Vec<3, double>(x, y, z)));  // read, not changed
    return system;
}

TEST(LocalTransforms, SystemsApartEastCarryTheOrigin) {
    const kiv::Database db(kiv::SRSCoordSys::WebMercator());
    const auto west = systemAt(db, 0.0, 0.0);
    const auto east = systemAt(db, 1000.0, 0.0);
    ASSERT_TRUE(west && east);
    const LocalToLocalTransformer transformer(west.get(), east.get());
    Vec<2, double> point(0.0, 0.0);
    ASSERT_TRUE(transformer.transform(point));
    // The origin of the western system lies 1000 to the west of the eastern one, hence x = -1000.
    // Both sit on the equator, where Web Mercator lengths match those on the ground.
    EXPECT_NEAR(point[0], -1000.0, 0.01);
    EXPECT_NEAR(point[1], 0.0, 0.01);
    ASSERT_TRUE(transformer.reverseTransform(point));
    EXPECT_NEAR(point[0], 0.0, 1e-6);
    EXPECT_NEAR(point[1], 0.0, 1e-6);
    EXPECT_EQ(transformer.getFromLocalEditCS(), west.get());
    EXPECT_EQ(transformer.getToLocalEditCS(), east.get());
}

TEST(LocalTransforms, RoundTripsAndSameSystem) {
    for (const auto& coordSys : {kiv::SRSCoordSys::WebMercator(), kiv::SRSCoordSys::LL84()}) {
        SCOPED_TRACE(coordSys->name());
        const kiv::Database db(coordSys);
        const bool projected = coordSys->kind() == kiv::SRSCoordSys::Kind::Mercator;
        // The reference is in the units of the database: metres for the projected system, degrees
        // of longitude and latitude for the other. Either way the two origins are a few kilometres
        // apart.
        const auto a = projected ? systemAt(db, 1.2e6, 5.5e6) : systemAt(db, 11.5, 47.25);
        const auto b = projected ? systemAt(db, 1.2035e6, 5.498e6) : systemAt(db, 11.53, 47.24);
        ASSERT_TRUE(a && b);
        const Vec<2, double> start(250.0, -1375.5);
        Vec<2, double> point = start;
        const LocalToLocalTransformer there(a.get(), b.get());
        ASSERT_TRUE(there.transform(point));
        // A transform that did nothing would also pass the round trip, so the point must first
        // have moved noticeably.
        EXPECT_GT(point.distance(start), 100.0);
        ASSERT_TRUE(there.reverseTransform(point));
        EXPECT_NEAR(point.distance(start), 0.0, 1e-6);

        const LocalToLocalTransformer same(a.get(), a.get());
        point = start;
        ASSERT_TRUE(same.transform(point));
        EXPECT_NEAR(point.distance(start), 0.0, 1e-6);
    }
}

TEST(LocalTransforms, RefusalsLeaveThePoint) {
    const kiv::Database db(kiv::SRSCoordSys::LL84());
    const auto system = systemAt(db, 8.0, 46.0);
    ASSERT_TRUE(system);
    const Vec<2, double> start(3.0, 4.0);
    // One missing system at either end is enough to refuse both directions, even the one that
    // would start from the system that is present.
    for (const LocalToLocalTransformer& transformer :
         {LocalToLocalTransformer(nullptr, system.get()), LocalToLocalTransformer(system.get(), nullptr),
          LocalToLocalTransformer(nullptr, nullptr)}) {
        Vec<2, double> point = start;
        EXPECT_FALSE(transformer.transform(point));
        EXPECT_FALSE(transformer.reverseTransform(point));
        EXPECT_EQ(point, start);
    }
    // Steps that give no finite value.
    const LocalToLocalTransformer transformer(system.get(), system.get());
    Vec<2, double> nan(std::numeric_limits<double>::quiet_NaN(), 0.0);
    EXPECT_FALSE(transformer.transform(nan));
    // NaN cannot be compared for equality, so the unchanged point is checked with isnan here; the
    // infinite point below can be compared directly.
    EXPECT_TRUE(std::isnan(nan[0]));
    const Vec<2, double> infinite(std::numeric_limits<double>::infinity(), 1.0);
    Vec<2, double> point = infinite;
    EXPECT_FALSE(transformer.reverseTransform(point));
    EXPECT_EQ(point, infinite);

    // The copy starts without systems and takes over both by assignment, so a transformer can be
    // reassigned after construction.
    LocalToLocalTransformer copy(nullptr, nullptr);
    copy = transformer;
    EXPECT_EQ(copy.getFromLocalEditCS(), system.get());
}

TEST(LocalTransforms, InitializeEdgeCases) {
    Vec<3, double> reference(1.0, 2.0, 3.0);
    EXPECT_FALSE(InitializeLocalCSTransform(nullptr, reference));
    // This database has no coordinate system, so no local one can be derived from it; the result
    // is empty, just as for a null database.
    const kiv::Database noSystem;
    EXPECT_FALSE(InitializeLocalCSTransform(&noSystem, reference));
    const kiv::Database db(kiv::SRSCoordSys::WebMercator());
    // A reference that is not finite is refused with an empty pointer, not with a system at an
    // invalid origin.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        Vec<3, double> point(bad, 0.0, 0.0);
        EXPECT_FALSE(InitializeLocalCSTransform(&db, point));
    }
    // Only x and y make the origin.
    const auto low = systemAt(db, 5000.0, 7000.0, 0.0);
    const auto high = systemAt(db, 5000.0, 7000.0, 850.0);
    ASSERT_TRUE(low && high);
    EXPECT_EQ(low->getOrigin(), high->getOrigin());
    EXPECT_EQ(low->getCoordSys(), db.GetCoordinateSystem());

    // A system without a WGS 84 link: its coordinates are taken as longitude and latitude.
    const kiv::Database local(kiv::SRSCoordSys::LocalEngineering());
    const auto unlinked = systemAt(local, 10.0, 20.0);
    ASSERT_TRUE(unlinked);
    // The point is read as longitude 10 and latitude 20 at height 0 and converted in place,
    // because the origin it is compared with is geocentric.
    Vec<3, double> expected(10.0, 20.0, 0.0);
    kiv::GlobeMath::LL2Geocentric(expected);
    EXPECT_NEAR(unlinked->getOrigin().distance(expected), 0.0, 1e-6);
}

} // namespace
