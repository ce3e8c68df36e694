// The featurizer base: starting and reading geometries, the commit protocol, the default asset of
// a constrained definition and the points for scaling.
#include "Alignment/DesignGeometryFeaturizerBase.h"
#include "DrawToolTestSupport.h"
#include "Quv_Data/DatabaseTable.h"

#include <gtest/gtest.h>

using namespace dgtest;

namespace {

using kiv::BBox;
using kiv::ClassFeatureID;
using Box = BBox<2, double>;

// Takes the lower corner first and then the upper one.
Box box(double x0, double y0, double x1, double y1) { return Box(kiv::Vec<2, double>(x0, y0), kiv::Vec<2, double>(x1, y1)); }

// Reports fixed areas for two classes (one with none) and gives a new feature its id.
class ReportingFeaturizer : public kiv::DesignGeometryFeaturizerBase {
public:
    using kiv::DesignGeometryFeaturizerBase::DesignGeometryFeaturizerBase;
    // The answer both commit hooks give, so a test can switch from success to failure between two
    // commits.
    bool succeed = true;
    int newCommits = 0;
    int updates = 0;

protected:
    // Reports class 3 with a box and class 4 without one, then lets processRegenAreas complete the
    // map with the area passed in. The id is set only on success, and from then on a commit takes
    // the update path.
    bool commitNew(RegenAreas& regenAreas, const Box& area) override {
        ++newCommits;
        regenAreas[3].push_back(box(5, 5, 20, 8));
        // The subscript alone creates the entry, which puts class 4 in the map with an empty list
        // of areas.
        regenAreas[4];
        processRegenAreas(regenAreas, area);
        if (succeed) m_id.setFeatureID(77);
        return succeed;
    }
    // Adds its area before it returns, so the area is reported even when the update is made to
    // fail.
    bool commitUpdate(RegenAreas& regenAreas, const Box&, kiv::DesignGeometry::eSourceOfChangeKey) override {
        ++updates;
        regenAreas[3].push_back(box(-1, -2, 1, 2));
        return succeed;
    }
};

TEST(Featurizer, CommitMergesTheReportedAreasIntoTheCallersExtent) {
    kiv::Database db;
    ReportingFeaturizer featurizer(&db);
    std::vector<ClassFeatureID> committed;
    // The signal is the only sign of a finished commit that reaches outside listeners, so the ids
    // it sends are collected and compared with the return values.
    featurizer.assetCommitted.connect([&](const ClassFeatureID& id) { committed.push_back(id); });
    std::set<short> classes{9};
    Box extent = box(0, 0, 10, 10);
    // Never initialised: nothing happens.
    EXPECT_EQ(featurizer.commitAsset(classes, extent, kiv::DesignGeometry::eSourceOfChangeKey(0)), ClassFeatureID());
    EXPECT_EQ(featurizer.newCommits, 0);
    EXPECT_EQ(classes, (std::set<short>{9}));
    EXPECT_EQ(extent, box(0, 0, 10, 10));

    ASSERT_TRUE(featurizer.initializeDesignGeometry(kiv::Vec<3, double>(1, 2, 3), 3, nullptr));
    const ClassFeatureID result = featurizer.commitAsset(classes, extent, kiv::DesignGeometry::eSourceOfChangeKey(0));
    EXPECT_EQ(result, ClassFeatureID(3, 77));
    // Class 9 was the caller's own and stays; 3 and 4 come from the map. For the extent, 0..10 by
    // 0..10 joined with the reported 5..20 by 5..8 gives 0..20 by 0..10.
    EXPECT_EQ(classes, (std::set<short>{3, 4, 9}));
    // Class 4 got the empty area handed to commitNew: it moves nothing.
    EXPECT_EQ(extent, box(0, 0, 20, 10));
    EXPECT_EQ(committed, (std::vector<ClassFeatureID>{ClassFeatureID(3, 77)}));

    // A stored feature is updated; a failed update emits nothing.
    featurizer.succeed = false;
    std::set<short> again;
    Box fresh;
    // The failed update still returns the stored id and still hands its area to the caller. The
    // box starts empty, so after the merge it equals the reported area exactly.
    EXPECT_EQ(featurizer.commitAsset(again, fresh, kiv::DesignGeometry::eSourceOfChangeKey(0)), ClassFeatureID(3, 77));
    EXPECT_EQ(featurizer.updates, 1);
    EXPECT_EQ(fresh, box(-1, -2, 1, 2));
    EXPECT_EQ(committed.size(), 1u);
}

// The plain base can't store anything. Its commit returns the id it already had, with a class but
// no valid feature, and the caller's classes and extent come back as they went in.
TEST(Featurizer, BaseCommitReportsFailureAndLeavesTheCallersValues) {
    kiv::Database db;
    kiv::DesignGeometryFeaturizerBase featurizer(&db);
    ASSERT_TRUE(featurizer.initializeDesignGeometry(kiv::Vec<3, double>(1, 2, 3), 5, nullptr));
    EXPECT_EQ(featurizer.id().getClassID(), 5);
    EXPECT_FALSE(featurizer.id().isValid());
    std::set<short> classes{1};
    Box extent = box(0, 0, 1, 1);
    EXPECT_EQ(featurizer.commitAsset(classes, extent, kiv::DesignGeometry::eSourceOfChangeKey(0)), featurizer.id());
    EXPECT_EQ(classes, (std::set<short>{1}));
    EXPECT_EQ(extent, box(0, 0, 1, 1));
    EXPECT_FALSE(featurizer.updateObjectModel());
    EXPECT_FALSE(featurizer.revertObjectModel());
    EXPECT_EQ(featurizer.getRefPoint(), (kiv::Vec<3, double>(1, 2, 3)));
    EXPECT_TRUE(featurizer.designGeometry()->hAlignment.isEmpty());
    EXPECT_EQ(featurizer.getLocalEditCS(), nullptr);

    // Without a database both ways of initialising refuse, and what depends on them answers with a
    // null geometry and no points.
    kiv::DesignGeometryFeaturizerBase withoutDb(nullptr);
    EXPECT_FALSE(withoutDb.initializeDesignGeometry(kiv::Vec<3, double>(), 5, nullptr));
    EXPECT_FALSE(withoutDb.initializeDesignGeometry(ClassFeatureID(5, 1)));
    EXPECT_FALSE(withoutDb.designGeometry());
    EXPECT_TRUE(withoutDb.tessellateGeomPointsForScaling().empty());
}

// The feature is not read directly: its associated definition is looked up first, and the geometry
// is stored under that definition's id. The steps add one link of this path at a time and
// initialise again after each, so it is clear which link is required and which may be absent.
TEST(Featurizer, StoredFeaturesAreReadThroughTheirConstrainedDefinition) {
    kiv::Database db;
    const ClassFeatureID feature(2, 10);
    const ClassFeatureID definition(6, 40);
    kiv::DesignGeometryFeaturizerBase featurizer(&db);
    EXPECT_FALSE(featurizer.initializeDesignGeometry(feature));  // not associated

    db.AssociateWithConstrainedDefinition(feature, definition);
    EXPECT_FALSE(featurizer.initializeDesignGeometry(feature));  // no definition stored

    db.SetDesignGeometry(definition, kiv::DesignGeometryRecord{L"Road", nullptr});
    ASSERT_TRUE(featurizer.initializeDesignGeometry(feature));  // no horizontal alignment: still true
    EXPECT_EQ(featurizer.id(), feature);
    ASSERT_TRUE(featurizer.designGeometry());
    EXPECT_TRUE(featurizer.designGeometry()->hAlignment.isEmpty());
    EXPECT_TRUE(featurizer.tessellateGeomPointsForScaling().empty());

    const RuxoAlignmentCDG::HAlignment stored = lineThenArc();
    db.SetDesignGeometry(definition,
                         kiv::DesignGeometryRecord{L"Road", std::make_shared<RuxoAlignmentCDG::HAlignment>(stored)});
    // Initialising again on the same featurizer replaces the empty geometry read before with the
    // stored one.
    ASSERT_TRUE(featurizer.initializeDesignGeometry(feature));
    EXPECT_EQ(featurizer.designGeometry()->hAlignment.curves(), stored.curves());
    const auto points = featurizer.tessellateGeomPointsForScaling();
    ASSERT_EQ(points.size(), 2u + 17u);  // the line's two ends, the arc's sixteen segments
    EXPECT_EQ(points.front(), (kiv::Vec<3, double>(0, 0, 0)));
}

// Tessellate reports refusal by its return value: for a buffer without points, a coordinate that
// is NaN, a zero second argument, or an output buffer of another type.
TEST(Featurizer, TessellationSkipsElementsThatFail) {
    kiv::GeometryBuffer empty(3, false, kiv::GeometryBuffer::LineString);
    kiv::GeometryBuffer out(3, false, kiv::GeometryBuffer::LineString);
    EXPECT_FALSE(empty.Tessellate(out, 25.0));
    kiv::GeometryBuffer broken(3, false, kiv::GeometryBuffer::LineString);
    broken.addPoint(kiv::Vec<3, double>(kNaN, 0, 0));
    EXPECT_FALSE(broken.Tessellate(out, 25.0));
    kiv::GeometryBuffer flat(3, true, kiv::GeometryBuffer::LineString);
    flat.addPoint(kiv::Vec<3, double>(1, 2, 3));
    EXPECT_FALSE(flat.Tessellate(out, 0.0));
    kiv::GeometryBuffer otherType(3, true, kiv::GeometryBuffer::Polygon);
    EXPECT_FALSE(flat.Tessellate(otherType, 25.0));
    // The output buffer has already been through the refused calls above, so the exact comparison
    // also shows that none of them left a point behind. The elevation 3 comes out as 0.
    ASSERT_TRUE(flat.Tessellate(out, 25.0));
    EXPECT_EQ(out.getPoints(), (std::vector<kiv::Vec<3, double>>{kiv::Vec<3, double>(1, 2, 0)}));
}

// Every lookup that can't be completed gives back the definition's own id, so a caller recognises
// failure by getting its input returned.
TEST(Featurizer, DefaultAssetOfAConstrainedDefinition) {
    kiv::Database db;
    db.RegisterClass(L"Roadway", 12);
    db.AddConstrainedDefinition({40, L"def-guid", L"asset-b", L"Roadway"});
    db.AddConstrainedDefinition({41, L"other-def", L"", L"Roadway"});
    db.AddConstrainedDefinition({42, L"odd-def", L"asset-a", L"Unknown type"});
    db.AddFeature(12, {1, L"asset-a", L"other-def"});
    db.AddFeature(12, {2, L"asset-b", L""});
    db.AddFeature(12, {3, L"asset-c", L"other-def"});
    using F = kiv::DesignGeometryFeaturizerBase;
    // Definition 40 names asset-b of type Roadway, which is class 12, and asset-b is feature 2
    // there. That asset has no definition of its own, so it is found by its name alone.
    EXPECT_EQ(F::GetDefaultAssetForConstrainedDefinition(&db, ClassFeatureID(6, 40)), ClassFeatureID(12, 2));
    // No default asset named: the first asset under the definition.
    EXPECT_EQ(F::GetDefaultAssetForConstrainedDefinition(&db, ClassFeatureID(6, 41)), ClassFeatureID(12, 1));
    // An asset type the database does not know, a definition it lacks, no database.
    EXPECT_EQ(F::GetDefaultAssetForConstrainedDefinition(&db, ClassFeatureID(6, 42)), ClassFeatureID(6, 42));
    EXPECT_EQ(F::GetDefaultAssetForConstrainedDefinition(&db, ClassFeatureID(6, 99)), ClassFeatureID(6, 99));
    EXPECT_EQ(F::GetDefaultAssetForConstrainedDefinition(nullptr, ClassFeatureID(6, 40)), ClassFeatureID(6, 40));
    // This definition names an asset that class 12 does not have, and no asset lies under the
    // definition either, so its own id comes back.
    db.AddConstrainedDefinition({43, L"lonely", L"missing", L"Roadway"});
    EXPECT_EQ(F::GetDefaultAssetForConstrainedDefinition(&db, ClassFeatureID(6, 43)), ClassFeatureID(6, 43));
}

TEST(Featurizer, WritingBackSharesTheDefinition) {
    // The local struct re-exports the constructor and writeToDgDef, which makes the latter
    // callable from the test body.
    struct Writer : MemoryFeaturizer {
        using MemoryFeaturizer::MemoryFeaturizer;
        using MemoryFeaturizer::writeToDgDef;
    };
    kiv::Database db;
    Writer featurizer(&db);
    std::shared_ptr<kiv::IDesignGeometryDef> out;
    // Before initialisation there is no geometry to write, and the output pointer stays null.
    EXPECT_FALSE(featurizer.writeToDgDef(out));
    EXPECT_FALSE(out);
    ASSERT_TRUE(featurizer.initializeDesignGeometry(kiv::Vec<3, double>(), 1, nullptr));
    const RuxoAlignmentCDG::HAlignment drawn = lineThenSpiral();
    // The curves are replaced inside the geometry the featurizer holds, so the write below must
    // pick them up without any further call.
    featurizer.designGeometry()->hAlignment = drawn;
    ASSERT_TRUE(featurizer.writeToDgDef(out));
    ASSERT_TRUE(out);
    RuxoAlignmentCDG::HAlignment stored;
    ASSERT_TRUE(out->getHorizontalAlignment(stored));
    EXPECT_EQ(stored.curves(), drawn.curves());
}

} // namespace
