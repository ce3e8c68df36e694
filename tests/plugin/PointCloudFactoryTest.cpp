// The point-cloud factory: which paths give a converter, the graphics nodes around the cloud, its
// centring, and that the converter lets every graphics object go.
#include "KrzImportTestSupport.h"

#include "PointCloudFactory.h"

#include "Quv_Visualization/PointCloudWorld.h"
#include "Quv_Visualization/TpxCustomNode.h"

namespace {

using namespace importtest;

// SetTestBoundingBox is static, so a box set by one test would still be in force in the next. The
// fixture puts the unit box back after each test.
class PointCloudFactoryTest : public ImportTest {
protected:
    void TearDown() override
    {
        kiv::PointCloudWorld::SetTestBoundingBox(kiv::BBox<3, double>(kiv::Vec<3, double>(0, 0, 0), kiv::Vec<3, double>(1, 1, 1)));
        ImportTest::TearDown();
    }
};

TEST_F(PointCloudFactoryTest, OnlyScansAndProjectsGiveConverters)
{
    PointCloudFactory factory;
    // The ending is matched case-sensitively and on the file's own name: ".PZS" gives no
    // converter, and neither does a folder called "scans.pzs" above a file without an ending.
    const struct {
        const wchar_t* path;
        bool converter;
    } cases[] = {
        {L"/scans/site.pzs", true}, {L"/scans/site.pzp", true}, {L"/scans/site.krz", false},
        {L"/scans/site", false},    {L"/scans/site.PZS", false}, {L"/scans.pzs/site", false},
    };
    for (const auto& c : cases) {
        // Filled beforehand so that any write by the factory shows, whether it returns a converter
        // or refuses the path.
        std::wstring message = L"untouched";
        const std::shared_ptr<kiv::ModelConverter> converter = factory.CreateConverter(c.path, &message);
        EXPECT_EQ(static_cast<bool>(converter), c.converter) << c.path;
        EXPECT_EQ(message, L"untouched");
        if (converter) {
            EXPECT_EQ(converter->sceneGraph().customNodes.size(), 1u);
            EXPECT_TRUE(converter->sceneGraph().root->children.empty());
            EXPECT_EQ(converter->upAxis(), kiv::ModelConverter::Z);
            EXPECT_EQ(converter->upSign(), 1);
            EXPECT_FALSE(converter->leftHanded());
        }
    }
}

TEST_F(PointCloudFactoryTest, TheCloudIsCentredAndItsNodesGoWithTheConverter)
{
    // Taken before the converter exists, so that the last check counts only the objects made here,
    // whatever else is alive.
    const std::int64_t before = Tpx::Objects::ARefCounted::LiveCount();
    kiv::PointCloudWorld::SetTestBoundingBox(kiv::BBox<3, double>(kiv::Vec<3, double>(10, 20, 5), kiv::Vec<3, double>(30, 60, 9)));
    std::shared_ptr<kiv::ModelConverter> converter = PointCloudFactory().CreateConverter(L"/scans/site.pzs", nullptr);
    ASSERT_TRUE(converter);
    // This pointer, and the group and cloud reached through it, are borrowed from the converter.
    // None of them may be used after the reset below.
    auto* custom = dynamic_cast<kiv::TpxCustomNode*>(converter->sceneGraph().customNodes.at(0).get());
    ASSERT_NE(custom, nullptr);
    Tpx::Graphics::GroupNode* group = custom->groupNode();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->RefCount(), 1);  // the custom node's
    ASSERT_NE(group->World(), nullptr);
    EXPECT_EQ(group->World()->Owner(), nullptr);
    EXPECT_EQ(group->World()->AccelerationType(), 0);
    ASSERT_NE(group->WorldMatrix(), nullptr);
    EXPECT_TRUE(group->WorldMatrixFlag());
    ASSERT_EQ(group->ChildCount(), 1u);
    EXPECT_FALSE(group->ChildFlag(0));
    auto* cloud = dynamic_cast<kiv::PointCloudNode*>(group->Child(0));
    ASSERT_NE(cloud, nullptr);
    EXPECT_EQ(cloud->RefCount(), 1);  // the world is gone, the group holds it
    EXPECT_EQ(cloud->path, L"/scans/site.pzs");
    EXPECT_EQ(cloud->tile, (kiv::Vec<3, std::int32_t>(-1, 0, 0)));
    EXPECT_EQ(cloud->matrix, (kiv::Mat<4, double>()));
    // The box runs over 10 to 30, 20 to 60 and 5 to 9. In x and y the middle, 20 and 40, moves to
    // zero; in z it is the lowest point, 5, and not the middle, 7.
    EXPECT_EQ(cloud->localOrigin, (kiv::Vec<3, double>(-20, -40, -5)));
    converter.reset();
    EXPECT_EQ(Tpx::Objects::ARefCounted::LiveCount(), before);
}

} // namespace
