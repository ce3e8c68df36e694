/*
 * Checks mesh clean-up edits: finding and removing bad polygons, mapping and merging coincident
 * points, and giving each polygon corner a point of its own. The helpers build small meshes and
 * fill layer elements, skin clusters and shape targets with values derived from the index they sit
 * at, so a value read back after an edit tells which edge, corner or point it came from. Data goes
 * on before the edit, since the tests ask whether the edit carries it along. Results are compared
 * with hand-worked lists, with a second mesh edited step by step, or with a copy of the corners
 * taken beforehand.
 */
#include "geometry/KrzLayer.h"
#include "geometry/KrzMesh.h"

#include "KrzGeometryTestSupport.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzDeformers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <limits>
#include <random>
#include <vector>

using namespace krzsdk;
using MeshCleanupTest = krztest::GeometryTest;

namespace {

using krztest::BuildMesh;
using krztest::Corners;
using krztest::Edges;


// Copies into a vector because the expected lists are vectors, which EXPECT_EQ compares element by
// element and prints on a mismatch.
std::vector<int> List(const KrzArray<std::int32_t>& list)
{
    return std::vector<int>(list.begin(), list.end());
}

// Widens each element to double so that integer, boolean and floating arrays can be compared with
// one kind of expected list. A null array gives an empty vector, so a lost array fails the
// comparison against a non-empty list instead of crashing the test.
template <typename Array>
std::vector<double> Values(const Array* array)
{
    std::vector<double> values;
    for (int i = 0; array && i < array->Count(); ++i) values.push_back(static_cast<double>(array->GetAt(i)));
    return values;
}

// A by-edge smoothing, by-corner UV index, by-polygon hole and Direct material set on layer 0.
struct Tagged {
    // The pointers come from the layer's CreateElement, and these tests never delete them.
    KrzLayerElementSmoothing* smoothing;
    KrzLayerElementUV* uv;
    KrzLayerElementHole* hole;
};

// A blend-shape target on the mesh whose points are the mesh's shifted by (0, 0, 10).
KrzShape* AttachTarget(KrzManager* manager, KrzMesh* mesh)
{
    // Links mesh, blend shape, channel and shape through their root properties, each as a source
    // of the one before. The checks are EXPECT and not ASSERT because the function returns a
    // value, and ASSERT needs a void function.
    KrzBlendShape* blend = KrzBlendShape::Create(manager, "blend");
    KrzBlendShapeChannel* channel = KrzBlendShapeChannel::Create(manager, "channel");
    KrzShape* shape = KrzShape::Create(manager, "shape");
    EXPECT_TRUE(mesh->GetRootProperty().ConnectSourceObject(blend));
    EXPECT_TRUE(blend->GetRootProperty().ConnectSourceObject(channel));
    EXPECT_TRUE(channel->GetRootProperty().ConnectSourceObject(shape));
    // Gives the target one point per mesh point under the same number, in contrast to the sparse
    // target below. Call this once the mesh has its points, because the loop copies the positions
    // as they are now.
    for (int i = 0; i < mesh->ControlPointCount(); ++i) {
        const KrzVector4 p = mesh->GetControlPoint(i);
        shape->SetControlPoint(KrzVector4(p.x, p.y, p.z + 10), i);
    }
    return shape;
}

// Needs a mesh that has layer 0, its polygons and its generated edges, since the arrays are sized
// from the current edge, corner and polygon counts. Calling it before GenerateEdges would leave
// the smoothing array empty.
Tagged TagElements(KrzMesh* mesh)
{
    KrzLayer* layer = mesh->LayerAt(0);
    Tagged tagged{};
    tagged.smoothing = static_cast<KrzLayerElementSmoothing*>(layer->CreateElement(KrzLayerElementKind::Smoothing));
    tagged.smoothing->SetMappingMode(KrzMappingMode::ByEdge);
    // The value 10 + e names the edge it was written for. After a deletion, the list 11, 13, 14
    // says that old edges 1, 3 and 4 are left, in their old order.
    for (int e = 0; e < mesh->EdgeCount(); ++e) tagged.smoothing->GetDirectArray()->Add(10 + e);
    tagged.uv = static_cast<KrzLayerElementUV*>(layer->CreateElement(KrzTextureChannelFirst, true));
    tagged.uv->SetMappingMode(KrzMappingMode::ByPolygonVertex);
    tagged.uv->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    // Each index equals its corner number, so the surviving indexes show directly which corners
    // were dropped. No direct values are added, as the tests read the index array alone.
    for (int c = 0; c < mesh->CornerCount(); ++c) tagged.uv->GetIndexArray()->Add(c);
    tagged.hole = static_cast<KrzLayerElementHole*>(layer->CreateElement(KrzLayerElementKind::Hole));
    tagged.hole->SetMappingMode(KrzMappingMode::ByPolygon);
    // Even polygons get true and odd ones false, read back by Values as 1 and 0.
    for (int p = 0; p < mesh->GetPolygonCount(); ++p) tagged.hole->GetDirectArray()->Add(p % 2 == 0);
    return tagged;
}

// Two triangles of an unshared quad: points 3 and 4 lie on 2 and 1; FindCoincidentPoints gives
// the map 0, 1, 2, 2, 1, 5.
KrzMesh* BuildSplitQuad(KrzManager* manager)
{
    KrzMesh* mesh = KrzMesh::Create(manager, "m");
    // Points 2 and 3 are 0.00001 apart in y, inside the 0.0001 tolerance, while points 1 and 4 are
    // exactly equal. Both ways of being coincident are thus covered.
    const double xy[6][2] = {{0, 0}, {1, 0}, {0, 1}, {0, 1.00001}, {1, 0}, {1, 1}};
    for (int i = 0; i < 6; ++i) mesh->SetControlPoint(KrzVector4(xy[i][0], xy[i][1], 0), i);
    for (const auto& triangle : {std::vector<int>{0, 1, 2}, std::vector<int>{3, 4, 5}}) {
        mesh->OpenPolygon();
        for (int point : triangle) mesh->AppendPolygonCorner(point);
    }
    // Edges are generated while the triangles still share no point number, so there are six of
    // them, one per corner. The diagonal is held twice, at corners 1 and 3, and merging has to
    // drop the second.
    mesh->GenerateEdges();
    return mesh;
}

// The sample cube with its points on the unit cube's corners.
KrzMesh* UnitCube(KrzManager* manager)
{
    KrzMesh* cube = KrzMesh::CreateSampleCube(manager);
    // The bits of the point number are its coordinates: bit 0 is x, bit 1 is y and bit 2 is z, so
    // point 5 is (1, 0, 1). The corners are a full unit apart, which keeps distinct corners from
    // being taken as coincident.
    for (int i = 0; i < 8; ++i) cube->SetControlPoint(KrzVector4(i & 1, (i >> 1) & 1, (i >> 2) & 1), i);
    return cube;
}

// Adds the pairs in the order given. The merge test compares entry order as well as content, so
// don't sort them here.
KrzCluster* AddCluster(KrzManager* manager, KrzSkin* skin, const std::vector<std::pair<int, double>>& pairs)
{
    KrzCluster* cluster = KrzCluster::Create(manager, "cluster");
    for (const auto& [index, weight] : pairs) EXPECT_TRUE(cluster->AddControlPointIndex(index, weight));
    EXPECT_TRUE(skin->AddCluster(cluster));
    return cluster;
}

// Reads indices and weights slot by slot in stored order, so a comparison also catches a weight
// that has moved away from its index.
std::vector<std::pair<int, double>> Pairs(const KrzCluster* cluster)
{
    std::vector<std::pair<int, double>> pairs;
    for (int k = 0; k < cluster->GetControlPointIndicesCount(); ++k) {
        pairs.emplace_back(cluster->GetControlPointIndices()[k], cluster->GetControlPointWeights()[k]);
    }
    return pairs;
}

// A sparse target: entry k moves mesh point indexes[k] by (0, 0, 10 + point), with a normal
// (point, 0, 0) per entry.
KrzShape* AttachSparseTarget(KrzManager* manager, KrzMesh* mesh, const std::vector<int>& indexes)
{
    KrzBlendShape* blend = KrzBlendShape::Create(manager, "sparse");
    KrzBlendShapeChannel* channel = KrzBlendShapeChannel::Create(manager, "channel");
    KrzShape* shape = KrzShape::Create(manager, "shape");
    EXPECT_GE(mesh->AttachDeformer(blend), 0);
    EXPECT_TRUE(blend->AttachChannel(channel));
    EXPECT_TRUE(channel->AttachTarget(shape));
    // The normals need a layer to live on, and a shape may come without one.
    if (shape->LayerCount() == 0) shape->AppendLayer();
    auto* normals = static_cast<KrzLayerElementNormal*>(shape->LayerAt(0)->CreateElement(KrzLayerElementKind::Normal));
    normals->SetMappingMode(KrzMappingMode::ByControlPoint);
    // Slot k is shared by three arrays: the mesh point index, the target position and the normal.
    // For indexes {3, 5, 2, 0}, slot 1 holds point 5, z 15 and normal x 5. An edit that drops or
    // moves a slot in one array must do so in the others.
    for (int k = 0; k < static_cast<int>(indexes.size()); ++k) {
        EXPECT_TRUE(shape->AddControlPointIndex(indexes[k]));
        shape->SetControlPoint(KrzVector4(0, 0, 10 + indexes[k]), k);
        normals->GetDirectArray()->Add(KrzVector4(indexes[k], 0, 0, 1));
    }
    return shape;
}

// (mesh point, z of the entry, x of the entry's normal) for each entry of a sparse target.
std::vector<std::vector<double>> SparseEntries(const KrzShape* shape)
{
    std::vector<std::vector<double>> entries;
    const KrzLayerElementNormal* normals = shape->LayerAt(0)->GetNormalElement();
    // The counts are compared before the slots are read, because the loop below takes its length
    // from the index list and uses it for the positions and normals too.
    EXPECT_EQ(shape->ControlPointCount(), shape->ControlPointIndexCount());
    EXPECT_EQ(normals->GetDirectArray()->Count(), shape->ControlPointIndexCount());
    for (int k = 0; k < shape->ControlPointIndexCount(); ++k) {
        entries.push_back({static_cast<double>(shape->ControlPointIndices()[k]), shape->GetControlPoint(k).z,
                           normals->GetDirectArray()->GetAt(k).x});
    }
    return entries;
}

} // namespace

TEST_F(MeshCleanupTest, DegenerateAndInvalidPolygons)
{
    // Polygon 1 repeats point 3 and polygon 2 has two corners, the two ways of being degenerate
    // met here.
    KrzMesh* mesh = BuildMesh(manager, 7, {{0, 1, 2}, {3, 3, 4}, {5, 6}});
    KrzArray<std::int32_t> found;
    EXPECT_TRUE(mesh->FindDegeneratePolygons(found));
    EXPECT_EQ(List(found), (std::vector<int>{1, 2}));
    // Stopping at the repeat leaves it unlisted; the short polygon after it is never reached.
    EXPECT_TRUE(mesh->FindDegeneratePolygons(found, true));
    EXPECT_TRUE(found.GetCount() == 0);
    EXPECT_TRUE(mesh->HasDegeneratePolygons());
    EXPECT_EQ(mesh->RemoveDegeneratePolygons(), 2);
    EXPECT_EQ(mesh->GetPolygonCount(), 1);
    EXPECT_EQ(Corners(mesh), (std::vector<int>{0, 1, 2}));
    EXPECT_FALSE(mesh->HasDegeneratePolygons());
    // A second pass finds nothing and reports 0, so the removal left no degenerate polygon behind.
    EXPECT_EQ(mesh->RemoveDegeneratePolygons(), 0);

    // Invalid adds corners outside [0, control-point count); a large polygon's repeat is found too.
    std::vector<int> large;
    for (int i = 0; i < 40; ++i) large.push_back(i);
    // The 41 corners are 0 to 39 followed by 17 again, which puts the repeat far from its first
    // use.
    large.push_back(17);
    // With 41 points the valid numbers are 0 to 40, so corner 41 in polygon 0 is just past the end
    // and -1 in polygon 1 is just before the start.
    KrzMesh* other = BuildMesh(manager, 41, {{0, 1, 41}, {-1, 2, 3}, {4, 5, 6}, large, {7, 8, 9}});
    EXPECT_TRUE(other->FindDegeneratePolygons(found));
    // An out-of-range corner alone does not make a polygon degenerate, so polygons 0 and 1 are
    // absent here and appear in the invalid list below.
    EXPECT_EQ(List(found), (std::vector<int>{3}));
    EXPECT_TRUE(other->HasInvalidPolygons());
    EXPECT_TRUE(other->FindInvalidPolygons(found));
    // The array still held {3} from the search before; the result shows that a search replaces the
    // contents and does not append to them.
    EXPECT_EQ(List(found), (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(other->RemoveInvalidPolygons(), 3);
    EXPECT_EQ(Corners(other), (std::vector<int>{4, 5, 6, 7, 8, 9}));
    // Polygons 2 and 4 are left and become 0 and 1, so the second one starts at corner 3, right
    // after the first.
    EXPECT_EQ(other->PolygonFirstCorner(1), 3);
    EXPECT_FALSE(other->HasInvalidPolygons());
}

TEST_F(MeshCleanupTest, DeletingATriangleKeepsTheSharedEdgeAndShiftsWhatFollows)
{
    KrzMesh* mesh = BuildMesh(manager, 4, {{0, 1, 2}, {2, 1, 3}});
    mesh->GenerateEdges();
    // Corner 3 is missing because its side 2-1 is the side 1-2 already held by the edge at corner
    // 1. Two triangles with one common side give five edges, not six.
    ASSERT_EQ(Edges(mesh), (std::vector<int>{0, 1, 2, 4, 5}));
    Tagged tagged = TagElements(mesh);
    KrzLayerElement* material = mesh->LayerAt(0)->CreateElement(KrzLayerElementKind::Material);
    material->SetMappingMode(KrzMappingMode::ByPolygon);

    // An index outside the polygon range returns -1 and leaves the mesh alone, whereas a
    // successful call returns the index it deleted, as the call for polygon 0 does.
    EXPECT_EQ(mesh->DeletePolygon(2), -1);
    EXPECT_EQ(mesh->DeletePolygon(-1), -1);
    EXPECT_EQ(mesh->GetPolygonCount(), 2);

    EXPECT_EQ(mesh->DeletePolygon(0), 0);
    EXPECT_EQ(mesh->GetPolygonCount(), 1);
    EXPECT_EQ(mesh->PolygonFirstCorner(0), 0);
    EXPECT_EQ(Corners(mesh), (std::vector<int>{2, 1, 3}));
    // The shared side 1-2 now starts at the second triangle's corner 3, shifted to 0.
    EXPECT_EQ(Edges(mesh), (std::vector<int>{0, 1, 2}));
    // Edges 0 and 2 belonged to the deleted triangle alone and take the values 10 and 12 with
    // them. Edge 1 is shared, so it stays with its value 11 even though its corner had to move.
    EXPECT_EQ(Values(tagged.smoothing->GetDirectArray()), (std::vector<double>{11, 13, 14}));
    EXPECT_EQ(Values(tagged.uv->GetIndexArray()), (std::vector<double>{3, 4, 5}));
    EXPECT_EQ(Values(tagged.hole->GetDirectArray()), (std::vector<double>{0}));
    EXPECT_EQ(material->GetReferenceMode(), KrzReferenceMode::IndexToDirect);
}

TEST_F(MeshCleanupTest, RemovingSeveralPolygonsAtOnceMatchesDeletingThemOneByOne)
{
    // A fixed seed and plain remainders give the same polygons on each run, so a failing round can
    // be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        const int points = 6 + static_cast<int>(random() % 6);
        std::vector<std::vector<int>> polygons;
        const int count = 3 + static_cast<int>(random() % 8);
        for (int p = 0; p < count; ++p) {
            std::vector<int> polygon;
            // Sizes run from 2 to 5 and points are drawn with repetition, so both too-short
            // polygons and polygons with a repeated point turn up among the good ones.
            const int size = 2 + static_cast<int>(random() % 4);
            for (int k = 0; k < size; ++k) polygon.push_back(static_cast<int>(random() % points));
            polygons.push_back(polygon);
        }
        KrzMesh* batch = BuildMesh(manager, points, polygons);
        KrzMesh* single = BuildMesh(manager, points, polygons);
        batch->GenerateEdges();
        single->GenerateEdges();
        Tagged a = TagElements(batch);
        Tagged b = TagElements(single);
        KrzArray<std::int32_t> degenerate;
        single->FindDegeneratePolygons(degenerate);
        EXPECT_EQ(batch->RemoveDegeneratePolygons(), degenerate.GetCount());
        // Walks from the highest index down. Deleting a polygon shifts the ones after it, so going
        // upwards would make the remaining indexes in the list point at the wrong polygons.
        for (int i = degenerate.GetCount() - 1; i >= 0; --i) single->DeletePolygon(degenerate[i]);
        EXPECT_EQ(Corners(batch), Corners(single));
        EXPECT_EQ(Edges(batch), Edges(single));
        // Fatal on purpose: the loop below uses the batch count to index the other mesh.
        ASSERT_EQ(batch->GetPolygonCount(), single->GetPolygonCount());
        for (int p = 0; p < batch->GetPolygonCount(); ++p) EXPECT_EQ(batch->PolygonFirstCorner(p), single->PolygonFirstCorner(p));
        EXPECT_EQ(Values(a.smoothing->GetDirectArray()), Values(b.smoothing->GetDirectArray()));
        EXPECT_EQ(Values(a.uv->GetIndexArray()), Values(b.uv->GetIndexArray()));
        EXPECT_EQ(Values(a.hole->GetDirectArray()), Values(b.hole->GetDirectArray()));
        batch->Destroy();
        single->Destroy();
    }
}

TEST_F(MeshCleanupTest, CoincidentPointMaps)
{
    // Points lie along x only. The field map is the expected result, one entry per point, and any
    // is the expected return value, true when at least one pair lies within the tolerance.
    struct Case {
        std::vector<double> x;
        std::vector<int> map;
        bool any;
    };
    // In the case with NaN and infinity, distances to those points are NaN or infinite and never
    // compare below the tolerance, so each of the two maps to itself while the two points at 5
    // still join.
    const Case cases[] = {
        {{0, 0.00005, 1}, {0, 0, 2}, true},
        {{0, 0.001, 0.002}, {0, 1, 2}, false},
        // 0 and 1 are both near 2 but not near each other: the later point overwrites.
        {{0, 0.00012, 0.00006}, {0, 1, 1}, true},
        {{5, std::numeric_limits<double>::quiet_NaN(), 5, std::numeric_limits<double>::infinity()}, {0, 1, 0, 3}, true},
        // Points thousands of units apart, beyond what one packed cell key can span.
        {{0, 5000, 0.00005, 5000.00005, -4000}, {0, 1, 0, 1, 4}, true},
    };
    for (const Case& c : cases) {
        KrzMesh* mesh = KrzMesh::Create(manager, "m");
        for (int i = 0; i < static_cast<int>(c.x.size()); ++i) mesh->SetControlPoint(KrzVector4(c.x[i], 0, 0), i);
        KrzArray<std::int32_t> map;
        EXPECT_EQ(mesh->FindCoincidentPoints(map), c.any);
        EXPECT_EQ(List(map), c.map);
    }

    // Clustered random points against the pairwise walk written out; also far from the origin,
    // and pairs a hair under and over the tolerance apart, one at a multiple of twice it.
    std::mt19937 random(3);
    // Cells are one tolerance wide and the jitter is almost as large, so neighbours fall on both
    // sides of the limit and chains of near points are common.
    std::uniform_int_distribution<int> cell(0, 5);
    std::uniform_real_distribution<double> jitter(-0.00008, 0.00008);
    std::uniform_real_distribution<double> hair(-1e-12, 1e-12);
    for (int round = 0; round < 30; ++round) {
        std::vector<KrzVector4> points;
        // The three kinds of round take turns: near the origin, far from it in x and z, and at the
        // edge of the tolerance. Doubles near 123456.75 are about 1.5e-11 apart, so the jitter is
        // still well resolved there.
        const double offset = round % 3 == 1 ? 123456.75 : 0;
        for (int i = 0; i < 60; ++i) {
            if (round % 3 == 2) {
                // Two points on the same boundary, one even and one odd, end up 0.0001 apart give
                // or take 2e-12, so the strict comparison with the tolerance decides each pair.
                const double boundary = cell(random) * 0.0002;
                // A point at a cell's middle and one at its edge, the tolerance apart give or take.
                const double x = boundary + (i % 2 ? 0.0001 : 0) + hair(random);
                points.emplace_back(x, cell(random) % 2 * 0.0001, 0);
                continue;
            }
            points.emplace_back(offset + cell(random) * 0.0001 + jitter(random), cell(random) * 0.0001 + jitter(random),
                                offset + jitter(random));
        }
        std::vector<int> expected(points.size(), -1);
        bool any = false;
        for (std::size_t i = 0; i < points.size(); ++i) {
            // Only later points are written to, so the entry of i is final once the walk reaches
            // it. An entry still at -1 becomes the point itself, which means that each value in
            // the finished map maps to itself.
            if (expected[i] == -1) expected[i] = static_cast<int>(i);
            for (std::size_t j = i + 1; j < points.size(); ++j) {
                const double dx = points[i].x - points[j].x, dy = points[i].y - points[j].y, dz = points[i].z - points[j].z;
                if (std::sqrt(dx * dx + dy * dy + dz * dz) < 0.0001) {
                    // Copies the entry of i and not i, so near points chain. For x = 0, 0.00009,
                    // 0.00018 the map is 0, 0, 0, although the first and last are further apart
                    // than the tolerance. An earlier entry for j is overwritten, so the last near
                    // point before j decides.
                    expected[j] = expected[i];
                    any = true;
                }
            }
        }
        KrzMesh* mesh = KrzMesh::Create(manager, "m");
        for (int i = 0; i < static_cast<int>(points.size()); ++i) mesh->SetControlPoint(points[i], i);
        KrzArray<std::int32_t> map;
        EXPECT_EQ(mesh->FindCoincidentPoints(map), any);
        EXPECT_EQ(List(map), expected);
        mesh->Destroy();
    }
}

TEST_F(MeshCleanupTest, MergingKeepsEdgesNormalsAndPointElementsInStep)
{
    KrzMesh* mesh = BuildSplitQuad(manager);
    KrzLayer* layer = mesh->LayerAt(0);
    auto* normals = static_cast<KrzLayerElementNormal*>(layer->CreateElement(KrzLayerElementKind::Normal));
    normals->SetMappingMode(KrzMappingMode::ByControlPoint);
    auto* crease = static_cast<KrzLayerElementCrease*>(layer->CreateElement(KrzLayerElementKind::VertexCrease));
    crease->SetMappingMode(KrzMappingMode::ByControlPoint);
    for (int i = 0; i < 6; ++i) {
        // Each normal carries its point number in x and each crease is half its point number, so
        // both can be traced back after renumbering.
        normals->GetDirectArray()->Add(KrzVector4(i, 0, 0, 1));
        crease->GetDirectArray()->Add(i * 0.5);
    }

    KrzShape* target = AttachTarget(manager, mesh);
    KrzArray<std::int32_t> map;
    ASSERT_TRUE(mesh->FindCoincidentPoints(map));
    ASSERT_EQ(List(map), (std::vector<int>{0, 1, 2, 2, 1, 5}));

    // Refused maps change nothing.
    KrzArray<std::int32_t> shortMap;
    // One entry for six points: a map must have an entry for each point.
    shortMap.Add(0);
    KrzArray<std::int32_t> outside(map);
    // The points are 0 to 5, so 6 is the first number that names none.
    outside[5] = 6;
    KrzArray<std::int32_t> chained(map);
    chained[2] = 4;  // 4 itself maps to 1
    for (const KrzArray<std::int32_t>* bad : {&shortMap, &outside, &chained}) {
        // The point count and corners are looked at after each refusal, so a map has to be checked
        // in full before anything is changed.
        EXPECT_FALSE(mesh->MergeCoincidentPoints(*bad));
        EXPECT_EQ(mesh->ControlPointCount(), 6);
        EXPECT_EQ(Corners(mesh), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    }

    ASSERT_TRUE(mesh->MergeCoincidentPoints(map));
    EXPECT_EQ(mesh->ControlPointCount(), 4);
    // Points 0, 1, 2 and 5 remain and are numbered 0 to 3 in that order. Corners 3 and 4 now name
    // the points they merged into, and old point 5 is point 3.
    EXPECT_EQ(Corners(mesh), (std::vector<int>{0, 1, 2, 2, 1, 3}));
    EXPECT_EQ(mesh->GetControlPoint(3).x, 1);
    EXPECT_EQ(mesh->GetControlPoint(3).y, 1);
    // The side 2-1 of the second triangle was a second edge of the first one's side 1-2.
    EXPECT_EQ(Edges(mesh), (std::vector<int>{0, 1, 2, 4, 5}));
    // Normals follow their corners; the crease keeps one entry per remaining point.
    EXPECT_EQ(normals->GetMappingMode(), KrzMappingMode::ByPolygonVertex);
    ASSERT_EQ(normals->GetDirectArray()->Count(), 6);
    // Before the merge corner c used point c, so normal c must now sit at corner c. Kept per
    // point, the normals of 3 and 4 would have been lost; per corner, the two triangles keep
    // different normals at the points they now share.
    for (int c = 0; c < 6; ++c) EXPECT_EQ(normals->GetDirectArray()->GetAt(c).x, c);
    // Values 1.5 and 2, those of points 3 and 4, are gone; 2.5 from old point 5 is now last.
    EXPECT_EQ(Values(crease->GetDirectArray()), (std::vector<double>{0, 0.5, 1, 2.5}));
    // The target keeps the positions of the remaining points.
    ASSERT_EQ(target->ControlPointCount(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(target->GetControlPoint(i).x, mesh->GetControlPoint(i).x);
        EXPECT_EQ(target->GetControlPoint(i).y, mesh->GetControlPoint(i).y);
        EXPECT_EQ(target->GetControlPoint(i).z, 10);
    }
}

TEST_F(MeshCleanupTest, MergingKeepsSkinWeightsSparseTargetsAndEdgeValuesInStep)
{
    KrzMesh* mesh = BuildSplitQuad(manager);
    ASSERT_EQ(Edges(mesh), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    auto* crease = static_cast<KrzLayerElementCrease*>(mesh->LayerAt(0)->CreateElement(KrzLayerElementKind::EdgeCrease));
    crease->SetMappingMode(KrzMappingMode::ByEdge);
    for (int e = 0; e < 6; ++e) crease->GetDirectArray()->Add(10 + e);

    // Point 4 merges into 1 and 3 into 2; 7 names no point. A point's own entry outlives those
    // merged into it; without one, the first merged entry stands for it.
    KrzSkin* skin = KrzSkin::Create(manager, "skin");
    ASSERT_GE(mesh->AttachDeformer(skin), 0);
    // The entries are out of order on purpose. Point 4 comes before point 1, so its weight 0.4
    // must still give way to 0.1, the own weight of 1; point 2 has no entry, so 0.3 from point 3
    // becomes its weight.
    KrzCluster* first = AddCluster(manager, skin, {{4, 0.4}, {1, 0.1}, {3, 0.3}, {5, 0.5}, {7, 0.9}});
    // The link mode and bind matrix are set to values that can be recognised later, as rewriting
    // the entries must leave the rest of the cluster untouched.
    first->SetLinkMode(KrzCluster::LinkAdditive);
    KrzMatrix bind;
    bind.SetTranslation(KrzVector4(1, 2, 3));
    first->SetTransformMatrix(bind);
    KrzSkin* second = KrzSkin::Create(manager, "second skin");
    // A second skin on the same mesh shows that the merge goes through more than the first one.
    ASSERT_GE(mesh->AttachDeformer(second), 0);
    KrzCluster* other = AddCluster(manager, second, {{3, 0.7}, {2, 0.2}, {4, 0.6}});
    ASSERT_TRUE(skin->SetBlendCount(3));
    const int blendPoints[3] = {0, 1, 4};
    // The blend list gets weights 1, 1/2 and 1/3 for points 0, 1 and 4. After the merge point 4
    // would be a second entry for 1, so its 1/3 is dropped and 1/2 stays.
    for (int k = 0; k < 3; ++k) {
        skin->BlendIndices()[k] = blendPoints[k];
        skin->BlendWeights()[k] = 1.0 / (k + 1);
    }
    KrzShape* sparse = AttachSparseTarget(manager, mesh, {3, 5, 2, 0});

    KrzArray<std::int32_t> map;
    ASSERT_TRUE(mesh->FindCoincidentPoints(map));
    ASSERT_TRUE(mesh->MergeCoincidentPoints(map));
    ASSERT_EQ(mesh->ControlPointCount(), 4);

    // Surviving entries keep their relative order: 1 stays 1, 3 becomes 2 and 5 becomes 3. The
    // entry for 7 disappears.
    EXPECT_EQ(Pairs(first), (std::vector<std::pair<int, double>>{{1, 0.1}, {2, 0.3}, {3, 0.5}}));
    EXPECT_EQ(first->GetLinkMode(), KrzCluster::LinkAdditive);
    EXPECT_EQ(first->GetTransformMatrix().GetTranslation().y, 2);
    // Here 2 has an entry of its own, so 0.7 from point 3 is dropped. Point 1 has none, so 0.6
    // from point 4 stands for it.
    EXPECT_EQ(Pairs(other), (std::vector<std::pair<int, double>>{{2, 0.2}, {1, 0.6}}));
    ASSERT_EQ(skin->BlendIndexCount(), 2);
    EXPECT_EQ(skin->BlendIndices()[1], 1);
    EXPECT_EQ(skin->BlendWeights()[1], 0.5);
    // The sparse target's entry of 3 gives way to that of 2; 5 is now point 3.
    EXPECT_EQ(SparseEntries(sparse), (std::vector<std::vector<double>>{{3, 15, 5}, {2, 12, 2}, {0, 10, 0}}));
    // The second triangle's side 2-1 went with its edge, and so did that edge's crease.
    EXPECT_EQ(Edges(mesh), (std::vector<int>{0, 1, 2, 4, 5}));
    EXPECT_EQ(Values(crease->GetDirectArray()), (std::vector<double>{10, 11, 12, 14, 15}));
}

TEST_F(MeshCleanupTest, UnsharingGivesEveryNewPointItsOriginalsData)
{
    // The cube with colours and a crease per point, a second UV set per point through indexes, a
    // crease per edge, a skin cluster, a blend list and a sparse target.
    KrzMesh* cube = UnitCube(manager);
    cube->GenerateEdges();
    ASSERT_EQ(cube->EdgeCount(), 12);
    KrzLayer* layer = cube->LayerAt(0);
    auto* colours = static_cast<KrzLayerElementVertexColor*>(layer->CreateElement(KrzLayerElementKind::VertexColor));
    colours->SetMappingMode(KrzMappingMode::ByControlPoint);
    auto* vertexCrease = static_cast<KrzLayerElementCrease*>(layer->CreateElement(KrzLayerElementKind::VertexCrease));
    vertexCrease->SetMappingMode(KrzMappingMode::ByControlPoint);
    auto* diffuse = static_cast<KrzLayerElementUV*>(layer->CreateElement(KrzTextureChannelFirst, true));
    diffuse->SetMappingMode(KrzMappingMode::ByPolygonVertex);
    for (int c = 0; c < 24; ++c) diffuse->GetDirectArray()->Add(KrzVector2(c, 0));
    auto* second = static_cast<KrzLayerElementUV*>(layer->CreateElement(KrzTextureChannelFirst + 1, true));
    second->SetMappingMode(KrzMappingMode::ByControlPoint);
    second->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    for (int i = 0; i < 8; ++i) {
        // Eighths are exact in binary, so the colours can be compared for equality later.
        colours->GetDirectArray()->Add(KrzColor(i / 8.0, 0, 0, 1));
        vertexCrease->GetDirectArray()->Add(i + 0.5);
        second->GetDirectArray()->Add(KrzVector2(i, 2 * i));
        // The index runs against the point number, so a result that confuses the two, or copies
        // the direct value in place of the index, does not pass.
        second->GetIndexArray()->Add(7 - i);
    }
    auto* edgeCrease = static_cast<KrzLayerElementCrease*>(layer->CreateElement(KrzLayerElementKind::EdgeCrease));
    edgeCrease->SetMappingMode(KrzMappingMode::ByEdge);
    const std::vector<int> before = Corners(cube);
    std::map<std::pair<int, int>, double> creaseOfSide;
    // Gives the unordered pair of points at the ends of the side starting at a corner, wrapping
    // from the last corner of a polygon to its first. For corner 3 of the first quad the next
    // corner is 0. std::minmax returns references into the vector passed in, so that vector must
    // outlive the result.
    auto side = [&](const std::vector<int>& points, int corner) {
        const int polygon = cube->PolygonOfCorner(corner);
        const int start = cube->PolygonFirstCorner(polygon);
        const int next = corner + 1 < start + cube->PolygonSize(polygon) ? corner + 1 : start;
        return std::minmax(points[corner], points[next]);
    };
    for (int e = 0; e < 12; ++e) {
        edgeCrease->GetDirectArray()->Add(100 + e);
        // Keyed by old point numbers, because edge numbers change when the mesh is unshared. The
        // twelve cube edges have twelve different pairs, so no entry is overwritten.
        creaseOfSide[side(before, cube->EdgeCorner(e))] = 100 + e;
    }
    KrzSkin* skin = KrzSkin::Create(manager, "skin");
    ASSERT_GE(cube->AttachDeformer(skin), 0);
    const std::map<int, double> weights{{0, 0.25}, {3, 0.5}, {5, 0.75}};
    KrzCluster* cluster = AddCluster(manager, skin, {{0, 0.25}, {3, 0.5}, {5, 0.75}});
    ASSERT_TRUE(skin->SetBlendCount(1));
    skin->BlendIndices()[0] = 6;
    skin->BlendWeights()[0] = 0.125;
    KrzShape* sparse = AttachSparseTarget(manager, cube, {1, 7});

    ASSERT_TRUE(cube->UnshareControlPoints(KrzTextureChannelFirst));
    ASSERT_EQ(cube->ControlPointCount(), 24);
    const std::vector<int> after = Corners(cube);
    std::map<int, double> clusterWeights;
    // emplace reports false for a point already present, so this also checks that the cluster
    // lists no point twice.
    for (const auto& [point, weight] : Pairs(cluster)) EXPECT_TRUE(clusterWeights.emplace(point, weight).second);
    std::map<int, std::vector<double>> sparseEntries;
    for (const auto& entry : SparseEntries(sparse)) sparseEntries[static_cast<int>(entry[0])] = entry;
    ASSERT_EQ(colours->GetDirectArray()->Count(), 24);
    ASSERT_EQ(vertexCrease->GetDirectArray()->Count(), 24);
    ASSERT_EQ(second->GetIndexArray()->Count(), 24);
    // Only the indexes grow to one per new point; the eight direct values stay shared.
    EXPECT_EQ(second->GetDirectArray()->Count(), 8);
    for (int c = 0; c < 24; ++c) {
        // Corner numbers are what links the two states: the corner c that used point was now uses
        // point now, so data found at now must be the data was had.
        const int now = after[c];
        const int was = before[c];
        EXPECT_EQ(colours->GetDirectArray()->GetAt(now)[0], was / 8.0) << c;
        EXPECT_EQ(vertexCrease->GetDirectArray()->GetAt(now), was + 0.5) << c;
        EXPECT_EQ(second->GetIndexArray()->GetAt(now), 7 - was) << c;
        EXPECT_EQ(diffuse->GetDirectArray()->GetAt(now).x, c) << c;
        const auto weight = weights.find(was);
        // New points made from 0, 3 and 5 have a weight and the others must have none, so a weight
        // that spreads too far fails as well.
        EXPECT_EQ(clusterWeights.count(now), weight != weights.end() ? 1u : 0u) << c;
        if (weight != weights.end()) {
            EXPECT_EQ(clusterWeights[now], weight->second) << c;
        }
        const bool moved = was == 1 || was == 7;
        ASSERT_EQ(sparseEntries.count(now), moved ? 1u : 0u) << c;
        if (moved) {
            EXPECT_EQ(sparseEntries[now], (std::vector<double>{double(now), 10.0 + was, double(was)})) << c;
        }
    }
    // Each cube corner is used by three polygons, so three weighted points become nine entries
    // and, below, two moved points become six.
    EXPECT_EQ(clusterWeights.size(), 9u);
    EXPECT_EQ(sparseEntries.size(), 6u);
    ASSERT_EQ(skin->BlendIndexCount(), 3);
    for (int k = 0; k < 3; ++k) {
        // Works back from a new point to its old one: its position in after is a corner number,
        // and before at that corner names the old point, which must be 6 for each of the three
        // entries.
        EXPECT_EQ(before[static_cast<std::size_t>(std::find(after.begin(), after.end(), skin->BlendIndices()[k]) - after.begin())], 6);
        EXPECT_EQ(skin->BlendWeights()[k], 0.125);
    }
    // Each new edge keeps the crease of the side it came from.
    ASSERT_EQ(cube->EdgeCount(), 24);
    ASSERT_EQ(edgeCrease->GetDirectArray()->Count(), 24);
    for (int e = 0; e < 24; ++e) {
        const int corner = cube->EdgeCorner(e);
        // Unsharing renumbers points but keeps corner numbers, so the old corner list still tells
        // which side the edge was.
        EXPECT_EQ(edgeCrease->GetDirectArray()->GetAt(e), creaseOfSide[side(before, corner)]) << e;
    }
}

TEST_F(MeshCleanupTest, SampleCubeUnsharesToOnePointPerCorner)
{
    KrzMesh* cube = KrzMesh::CreateSampleCube(manager);
    ASSERT_NE(cube, nullptr);
    EXPECT_STREQ(cube->GetName(), "TestMesh");
    EXPECT_EQ(cube->ControlPointCount(), 8);
    EXPECT_EQ(cube->GetPolygonCount(), 6);
    EXPECT_EQ(Corners(cube), (std::vector<int>{0, 1, 3, 2, 2, 3, 5, 4, 4, 5, 7, 6, 6, 7, 1, 0, 1, 7, 5, 3, 6, 0, 2, 4}));
    // The sample comes with one layer that holds no UV set, material or texture, so whatever is
    // checked later was added here.
    ASSERT_EQ(cube->LayerCount(), 1);
    EXPECT_EQ(cube->LayerAt(0)->GetUVSetCount(), 0);
    EXPECT_EQ(cube->LayerAt(0)->GetMaterialElement(), nullptr);
    EXPECT_EQ(cube->LayerAt(0)->GetTextureElement(KrzTextureChannelFirst), nullptr);

    for (int i = 0; i < 8; ++i) cube->SetControlPoint(KrzVector4(i & 1, (i >> 1) & 1, (i >> 2) & 1), i);
    cube->GenerateEdges();
    EXPECT_EQ(cube->EdgeCount(), 12);
    KrzLayer* layer = cube->LayerAt(0);
    auto* normals = static_cast<KrzLayerElementNormal*>(layer->CreateElement(KrzLayerElementKind::Normal));
    normals->SetMappingMode(KrzMappingMode::ByPolygonVertex);
    auto* uv = static_cast<KrzLayerElementUV*>(layer->CreateElement(KrzTextureChannelFirst, true));
    uv->SetMappingMode(KrzMappingMode::ByPolygonVertex);
    uv->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    auto* smoothing = static_cast<KrzLayerElementSmoothing*>(layer->CreateElement(KrzLayerElementKind::Smoothing));
    smoothing->SetMappingMode(KrzMappingMode::ByEdge);
    for (int c = 0; c < 24; ++c) {
        normals->GetDirectArray()->Add(KrzVector4(c, 0, 0, 1));
        uv->GetDirectArray()->Add(KrzVector2(c, -c));
        // The index runs backwards, so corner c resolves to the direct value with x = 23 - c. Once
        // the set is Direct and by point, that is the value expected at the new point of corner c.
        uv->GetIndexArray()->Add(23 - c);
    }
    const std::vector<int> before = Corners(cube);
    KrzShape* target = AttachTarget(manager, cube);

    ASSERT_TRUE(cube->UnshareControlPoints(KrzTextureChannelFirst));
    ASSERT_EQ(target->ControlPointCount(), 24);
    EXPECT_EQ(cube->ControlPointCount(), 24);
    const std::vector<int> after = Corners(cube);
    // 24 corners, numbers within 0 to 23 and no repeats together prove that each point is used by
    // exactly one corner.
    std::vector<bool> used(24, false);
    for (int c = 0; c < 24; ++c) {
        ASSERT_GE(after[c], 0);
        ASSERT_LT(after[c], 24);
        EXPECT_FALSE(used[after[c]]);
        used[after[c]] = true;
        // The position, normal and UV of each corner came with it.
        EXPECT_EQ(cube->GetControlPoint(after[c]).x, cube->GetControlPoint(before[c]).x);
        EXPECT_EQ(cube->GetControlPoint(after[c]).z, cube->GetControlPoint(before[c]).z);
        EXPECT_EQ(normals->GetDirectArray()->GetAt(after[c]).x, c);
        EXPECT_EQ(uv->GetDirectArray()->GetAt(after[c]).x, 23 - c);
        EXPECT_EQ(target->GetControlPoint(after[c]).x, cube->GetControlPoint(before[c]).x);
        EXPECT_EQ(target->GetControlPoint(after[c]).z, cube->GetControlPoint(before[c]).z + 10);
    }
    EXPECT_EQ(normals->GetMappingMode(), KrzMappingMode::ByControlPoint);
    EXPECT_EQ(uv->GetMappingMode(), KrzMappingMode::ByControlPoint);
    EXPECT_EQ(uv->GetReferenceMode(), KrzReferenceMode::Direct);
    EXPECT_EQ(cube->EdgeCount(), 24);
    // The smoothing element was set by edge but given no values, and the layer no longer has it,
    // unlike the filled edge crease in the test above.
    EXPECT_EQ(layer->GetSmoothingElement(), nullptr);
    // Generating again gives the same count, so the edges left by the unsharing were already one
    // per side.
    cube->GenerateEdges();
    EXPECT_EQ(cube->EdgeCount(), 24);

    // A cube with nothing attached unshares, and merging its coincident points gives it back.
    KrzMesh* plain = UnitCube(manager);
    ASSERT_TRUE(plain->UnshareControlPoints());
    EXPECT_EQ(plain->ControlPointCount(), 24);
    KrzArray<std::int32_t> map;
    ASSERT_TRUE(plain->FindCoincidentPoints(map));
    ASSERT_TRUE(plain->MergeCoincidentPoints(map));
    EXPECT_EQ(plain->ControlPointCount(), 8);
    // The corners match those of the untouched cube, numbers included, so the merge keeps the
    // lowest-numbered point of each group.
    EXPECT_EQ(Corners(plain), before);

    // Without layer 0 there is nothing to unshare.
    KrzMesh* bare = KrzMesh::Create(manager, "bare");
    EXPECT_FALSE(bare->UnshareControlPoints());
}
