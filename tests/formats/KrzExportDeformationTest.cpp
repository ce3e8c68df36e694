// The deformed control points the OBJ and DXF writers write: blend shapes, then the first skin.
#include "formats/polymodel/KrzExportDeformation.h"
#include "krzsdk.h"

#include <gtest/gtest.h>

#include <vector>

using namespace krzsdk;

namespace {

// Checks how blend shapes and skin clusters move a mesh's control points, on a mesh of four points
// in a row along x. The helpers hang channels, bones and clusters on that mesh; a test then copies
// the rest points, has KrzExportDeformation change the copy in place and compares it with expected
// coordinates. Deformers gather on the shared mesh, so the table-driven tests rebuild the fixture
// for every row. The last tests cover the global matrices and a mesh that has no deformers.
class ExportDeformationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Channel and Cluster create these on first use and test them for null. The table tests
        // run SetUp again on the same fixture object, so a pointer left from the previous scene
        // would attach new channels or clusters to the old deformer.
        blendShape = nullptr;
        skin = nullptr;
        manager = KrzManager::Create();
        scene = KrzScene::Create(manager, "scene");
        mesh = KrzMesh::Create(scene, "mesh");
        mesh->InitControlPoints(4);
        // Point i rests at x = i and y = 0, so an index doubles as the expected x: blend shapes
        // are made to show in y, skins in x.
        for (int i = 0; i < 4; ++i) mesh->SetControlPointAt(KrzVector4(i, 0, 0), i);
        node = KrzNode::Create(scene, "node");
        scene->GetRootNode()->AddChild(node);
        node->SetNodeAttribute(mesh);
    }
    void TearDown() override { manager->Destroy(); }

    std::vector<KrzVector4> Points() const
    {
        return std::vector<KrzVector4>(mesh->GetControlPoints(), mesh->GetControlPoints() + 4);
    }

    // A channel of targets: each target moves the points by its offset in y.
    KrzBlendShapeChannel* Channel(const std::vector<std::pair<double, double>>& targets, double percent,
                                  const std::vector<int>& moved = {0, 1, 2, 3})
    {
        // Later calls reuse the one blend shape, which puts the channels of a test side by side in
        // the same deformer.
        if (!blendShape) {
            blendShape = KrzBlendShape::Create(scene, "");
            mesh->AttachDeformer(blendShape);
        }
        KrzBlendShapeChannel* channel = KrzBlendShapeChannel::Create(scene, "");
        blendShape->AttachChannel(channel);
        for (const auto& [fullWeight, offset] : targets) {
            KrzShape* shape = KrzShape::Create(scene, "");
            shape->InitControlPoints(4);
            // Targets hold positions, not offsets. Starting from the rest positions leaves the
            // points missing from moved with no difference to the mesh, so the channel does not
            // shift them.
            for (int i = 0; i < 4; ++i) shape->SetControlPointAt(KrzVector4(i, 0, 0), i);
            for (int i : moved) shape->SetControlPointAt(KrzVector4(i, offset, 0), i);
            channel->AttachTarget(shape, fullWeight);
        }
        channel->SetDeformPercent(percent);
        return channel;
    }

    // Binds the weighted points to link. The bind matrices are left to the caller, which sets them
    // on the returned cluster.
    KrzCluster* Cluster(KrzNode* link, const std::vector<std::pair<int, double>>& weights, int mode)
    {
        if (!skin) {
            skin = KrzSkin::Create(scene, "");
            mesh->AttachDeformer(skin);
        }
        KrzCluster* cluster = KrzCluster::Create(scene, "");
        cluster->SetLinkMode(mode);
        cluster->SetLink(link);
        for (const auto& [index, weight] : weights) cluster->AddControlPointIndex(index, weight);
        skin->AddCluster(cluster);
        return cluster;
    }

    // The bone sits directly under the root, so its translation is also its global position.
    KrzNode* Bone(const char* name, const KrzVector4& translation)
    {
        KrzNode* bone = KrzNode::Create(scene, name);
        scene->GetRootNode()->AddChild(bone);
        bone->LclTranslation.SetVector({translation.x, translation.y, translation.z});
        return bone;
    }

    KrzManager* manager = nullptr;
    KrzScene* scene = nullptr;
    KrzMesh* mesh = nullptr;
    KrzNode* node = nullptr;
    KrzBlendShape* blendShape = nullptr;
    KrzSkin* skin = nullptr;
};

// Checks x against the index as well, so a deformation that drifts sideways fails too. The points
// must be at least as many as ys.
void ExpectY(const std::vector<KrzVector4>& points, const std::vector<double>& ys)
{
    for (std::size_t i = 0; i < ys.size(); ++i) {
        EXPECT_NEAR(points[i].x, static_cast<double>(i), 1e-9) << i;
        EXPECT_NEAR(points[i].y, ys[i], 1e-9) << i;
    }
}

TEST_F(ExportDeformationTest, BlendShapeChannels)
{
    struct Case {
        const char* what;
        std::vector<std::pair<double, double>> targets;
        double percent;
        std::vector<double> ys;
    };
    // A percent is blended between the neighbouring full weights, with the rest shape standing at
    // 0. With targets 2 at 50 and 6 at 100, 25 gives half of 2, which is 1, and 75 lies halfway
    // from 2 to 6, which is 4.
    const Case cases[] = {
        {"half of one target", {{100, 2}}, 50, {1, 1, 1, 1}},
        {"none", {{100, 2}}, 0, {0, 0, 0, 0}},
        {"a percent at the full weight gives the target", {{100, 2}}, 100, {2, 2, 2, 2}},
        {"below the first of two", {{50, 2}, {100, 6}}, 25, {1, 1, 1, 1}},
        {"at the first of two", {{50, 2}, {100, 6}}, 50, {2, 2, 2, 2}},
        {"between two", {{50, 2}, {100, 6}}, 75, {4, 4, 4, 4}},
        {"at the last of two", {{50, 2}, {100, 6}}, 100, {6, 6, 6, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The framework has already run SetUp, so that manager is destroyed before a new one
        // replaces it; without the rebuild, the channels of earlier rows would add to this one.
        TearDown();
        SetUp();
        Channel(c.targets, c.percent);
        std::vector<KrzVector4> points = Points();
        KrzExportDeformation(KrzExportDeformation::GlobalMatrixSource::Chain).ApplyBlendShapes(mesh, points.data());
        ExpectY(points, c.ys);
    }
}

TEST_F(ExportDeformationTest, ChannelOffsetsAddUp)
{
    // Only point 1 is in both channels: half of 2 plus half of 4 gives 3.
    Channel({{100, 2}}, 50, {0, 1});
    Channel({{100, 4}}, 50, {1, 2});
    std::vector<KrzVector4> points = Points();
    KrzExportDeformation(KrzExportDeformation::GlobalMatrixSource::Chain).ApplyBlendShapes(mesh, points.data());
    ExpectY(points, {1, 3, 2, 0});
}

struct SkinCase {
    const char* what;
    int mode;
    // Cluster links moved from their bind pose (at the origin) by x, with the weights of points.
    std::vector<std::pair<double, std::vector<std::pair<int, double>>>> clusters;
    std::vector<double> xs;
};

TEST_F(ExportDeformationTest, SkinInEachLinkMode)
{
    // One cluster moved by 4 with weight 0.25 on point 2 tells the modes apart. Normalize divides
    // by the weight sum, 0.25 * 6 / 0.25 = 6; total one leaves 0.75 at rest, 0.25 * 6 + 0.75 * 2 =
    // 3.
    const SkinCase cases[] = {
        {"normalize at the bind pose", 0, {{0, {{0, 0.5}}}, {0, {{0, 0.5}}}}, {0, 1, 2, 3}},
        {"normalize, half moved", 0, {{2, {{1, 0.5}}}, {0, {{1, 0.5}}}}, {0, 2, 2, 3}},
        {"normalize divides by the weight sum", 0, {{4, {{2, 0.25}}}}, {0, 1, 6, 3}},
        {"total one keeps the rest of the weight", 2, {{4, {{2, 0.25}}}}, {0, 1, 3, 3}},
        {"additive, weight 0 keeps", 1, {{4, {{0, 0.0}}}}, {0, 1, 2, 3}},
        {"additive at the bind pose", 1, {{0, {{3, 1.0}}}}, {0, 1, 2, 3}},
        {"additive, moved", 1, {{4, {{3, 1.0}}}}, {0, 1, 2, 7}},
        {"indices outside the points are ignored", 0, {{4, {{9, 1.0}, {-1, 1.0}}}}, {0, 1, 2, 3}},
    };
    for (const SkinCase& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        int n = 0;
        for (const auto& [moved, weights] : c.clusters) {
            KrzNode* bone = Bone(("bone" + std::to_string(n++)).c_str(), KrzVector4(moved, 0, 0));
            KrzCluster* cluster = Cluster(bone, weights, c.mode);
            // Bound with the bone at the origin and the mesh where it is (identity).
            cluster->SetTransformLinkMatrix(KrzMatrix());
            cluster->SetTransformMatrix(KrzMatrix());
        }
        std::vector<KrzVector4> points = Points();
        KrzExportDeformation deformation(KrzExportDeformation::GlobalMatrixSource::Chain);
        deformation.ApplySkin(KrzMatrix(), mesh, points.data());
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(points[i].x, c.xs[i], 1e-9) << i;
            EXPECT_NEAR(points[i].y, 0.0, 1e-9) << i;
        }
    }
}

TEST_F(ExportDeformationTest, GlobalMatricesByChainOrEvaluator)
{
    KrzNode* parent = Bone("parent", KrzVector4(1, 0, 0));
    KrzNode* child = KrzNode::Create(scene, "child");
    parent->AddChild(child);
    child->LclTranslation.SetVector({0, 2, 0});
    child->SetPreRotation(0, KrzVector4(0, 0, 90));
    child->SetRotationActive(true);
    const KrzVector4 origin(0, 0, 0);
    const KrzVector4 chained = KrzExportDeformation::NodeGlobalMatrix(child).TransformPoint(origin);
    EXPECT_NEAR(chained.x, 1.0, 1e-9);
    EXPECT_NEAR(chained.y, 2.0, 1e-9);
    // The chain looks at no pre-rotation: a point off the origin stays unturned.
    const KrzVector4 along = KrzExportDeformation::NodeGlobalMatrix(child).TransformPoint(KrzVector4(1, 0, 0));
    // This is the parent's 1 plus the point's own 1. A turn of 90 degrees about z would have sent
    // that unit into y and left x at 1.
    EXPECT_NEAR(along.x, 2.0, 1e-9);
    const KrzMatrix evaluated =
        KrzExportDeformation(KrzExportDeformation::GlobalMatrixSource::Evaluated).GlobalMatrix(child);
    EXPECT_EQ(evaluated, child->EvaluateGlobalTransform());
    // A null node counts as identity.
    EXPECT_EQ(KrzExportDeformation::NodeLocalMatrix(nullptr), KrzMatrix());
}

TEST_F(ExportDeformationTest, AMeshWithoutDeformersKeepsItsPoints)
{
    std::vector<KrzVector4> points = Points();
    KrzExportDeformation deformation(KrzExportDeformation::GlobalMatrixSource::Evaluated);
    deformation.ApplyBlendShapes(mesh, points.data());
    deformation.ApplySkin(KrzMatrix(), mesh, points.data());
    // A null mesh must leave the points as they are.
    deformation.ApplySkin(KrzMatrix(), nullptr, points.data());
    ExpectY(points, {0, 0, 0, 0});
}

} // namespace
