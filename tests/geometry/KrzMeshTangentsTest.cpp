/*
 * Checks the tangents and binormals a mesh derives from its positions, normals and UVs. Most tests
 * lay a flat mesh in the x-y plane, where the normal is +z and the frames can be worked out by
 * hand, then compute frames through one of several entry points: a given UV element, a UV set
 * name, a layer, or all sets. The results are read from the tangent and binormal elements of a
 * layer. Normals have to be present first, which is why the mesh helper computes them itself.
 */
#include "geometry/KrzLayer.h"
#include "geometry/KrzMesh.h"

#include "KrzGeometryTestSupport.h"

#include <cmath>
#include <vector>

using namespace krzsdk;
using MeshTangentsTest = krztest::GeometryTest;

namespace {

struct XY {
    double x, y;
};

// A flat mesh in the x-y plane with per-corner UVs (by polygon vertex, IndexToDirect) and flat
// normals; uvIndexes give each corner's entry in `uvs`.
KrzMesh* FlatMesh(KrzManager* manager, const std::vector<XY>& points, const std::vector<std::vector<int>>& polygons,
                  const std::vector<XY>& uvs, const std::vector<int>& uvIndexes, int channel = KrzTextureChannelFirst)
{
    KrzMesh* mesh = KrzMesh::Create(manager, "flat");
    for (int i = 0; i < static_cast<int>(points.size()); ++i) mesh->SetControlPoint(KrzVector4(points[i].x, points[i].y, 0), i);
    for (const auto& polygon : polygons) {
        mesh->OpenPolygon();
        for (int point : polygon) mesh->AppendPolygonCorner(point);
    }
    // Tangent frames are refused on a mesh without normals, so they are made before the UV element
    // is added.
    EXPECT_TRUE(mesh->ComputeNormals(true));
    auto* uv = static_cast<KrzLayerElementUV*>(mesh->LayerAt(0)->CreateElement(channel, true));
    uv->SetMappingMode(KrzMappingMode::ByPolygonVertex);
    uv->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    for (const XY& value : uvs) uv->GetDirectArray()->Add(KrzVector2(value.x, value.y));
    for (int index : uvIndexes) uv->GetIndexArray()->Add(index);
    return mesh;
}

// The direction may be off by rounding, but w is compared exactly because it carries a sign, 1 or
// -1, and not a measured length.
void ExpectVector(const KrzVector4& actual, double x, double y, double z, double w)
{
    EXPECT_NEAR(actual.x, x, 1e-9);
    EXPECT_NEAR(actual.y, y, 1e-9);
    EXPECT_NEAR(actual.z, z, 1e-9);
    EXPECT_EQ(actual.w, w);
}

// Listed counter-clockwise. Used as UVs as well, it makes u follow x and v follow y, so the plain
// frame is tangent (1, 0, 0) and binormal (0, 1, 0).
const std::vector<XY> kSquare = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

} // namespace

// Mirroring sets u to -x, which turns the tangent to (-1, 0, 0) and its w to -1. Normal cross
// tangent is then (0, -1, 0), and multiplying by w brings the binormal back to (0, 1, 0), so it is
// the same in both runs.
TEST_F(MeshTangentsTest, UnitQuadAndMirroredUVs)
{
    for (double mirror : {1.0, -1.0}) {
        SCOPED_TRACE(mirror);
        std::vector<XY> uvs;
        for (const XY& p : kSquare) uvs.push_back({mirror * p.x, p.y});
        KrzMesh* mesh = FlatMesh(manager, kSquare, {{0, 1, 2, 3}}, uvs, {0, 1, 2, 3});
        const KrzLayerElementUV* uv = mesh->LayerAt(0)->GetUVElement();
        ASSERT_TRUE(mesh->ComputeTangentFrames(uv, 0, false));
        const KrzLayerElementTangent* tangents = mesh->LayerAt(0)->GetTangentElement();
        const KrzLayerElementBinormal* binormals = mesh->LayerAt(0)->GetBinormalElement();
        ASSERT_NE(tangents, nullptr);
        ASSERT_NE(binormals, nullptr);
        // Corner i holds point i: one frame per control point.
        EXPECT_EQ(tangents->GetMappingMode(), KrzMappingMode::ByControlPoint);
        EXPECT_EQ(tangents->GetReferenceMode(), KrzReferenceMode::Direct);
        ASSERT_EQ(tangents->GetDirectArray()->Count(), 4);
        for (int c = 0; c < 4; ++c) {
            ExpectVector(tangents->GetDirectArray()->GetAt(c), mirror, 0, 0, mirror);
            ExpectVector(binormals->GetDirectArray()->GetAt(c), 0, 1, 0, 1);
        }
    }
}

// Three equal UVs give no direction in which u grows. The frame must still have unit length, with
// the tangent at right angles to the normal; which direction is picked is deliberately left open.
TEST_F(MeshTangentsTest, TriangleFrameWithoutUVVariationIsStillUnit)
{
    KrzVector4 tangents[3], binormals[3];
    const KrzVector4 positions[3] = {KrzVector4(0, 0, 0), KrzVector4(1, 0, 0), KrzVector4(0, 1, 0)};
    const KrzVector4 normals[3] = {KrzVector4(0, 0, 1, 1), KrzVector4(0, 0, 1, 1), KrzVector4(0, 0, 1, 1)};
    const KrzVector2 uvs[3] = {KrzVector2(0.5, 0.5), KrzVector2(0.5, 0.5), KrzVector2(0.5, 0.5)};
    KrzMesh::TriangleTangentFrame(tangents, binormals, positions, normals, uvs);
    for (int k = 0; k < 3; ++k) {
        const KrzVector4& t = tangents[k];
        EXPECT_NEAR(std::sqrt(t.x * t.x + t.y * t.y + t.z * t.z), 1.0, 1e-12);
        EXPECT_NEAR(t.z, 0.0, 1e-12);  // across the normal
        EXPECT_TRUE(t.w == 1.0 || t.w == -1.0);
        const KrzVector4& b = binormals[k];
        EXPECT_NEAR(std::sqrt(b.x * b.x + b.y * b.y + b.z * b.z), 1.0, 1e-12);
    }
}

// Both triangles use points 0 and 2. Their tangents are averaged there only if the corners also
// use the same UV entry.
TEST_F(MeshTangentsTest, SharedCornersAverageUnlessAUVSeamSplitsThem)
{
    // Two triangles over the square with a UV stretch on the second, so their tangents differ.
    const std::vector<XY> uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 2}, {0, 0}, {1, 1}};
    struct Case {
        std::vector<int> indexes;
        bool shared;
    };
    // Entries 4 and 5 hold the same values as 0 and 2, so the two cases have identical UVs at
    // every corner. Only the indices differ, which shows that the seam is found by index and not
    // by value.
    for (const Case& c : {Case{{0, 1, 2, 0, 2, 3}, true}, Case{{0, 1, 2, 4, 5, 3}, false}}) {
        SCOPED_TRACE(c.shared);
        KrzMesh* mesh = FlatMesh(manager, kSquare, {{0, 1, 2}, {0, 2, 3}}, uvs, c.indexes);
        ASSERT_TRUE(mesh->ComputeTangentFramesForLayer(0, true));
        const KrzLayerElementTangent* tangents = mesh->LayerAt(0)->GetTangentElement();
        EXPECT_EQ(tangents->GetMappingMode(), KrzMappingMode::ByPolygonVertex);
        ASSERT_EQ(tangents->GetDirectArray()->Count(), 6);
        const KrzVector4 first = tangents->GetDirectArray()->GetAt(0);   // point 0, triangle 1
        const KrzVector4 second = tangents->GetDirectArray()->GetAt(3);  // point 0, triangle 2
        const KrzVector4 lone = tangents->GetDirectArray()->GetAt(1);    // point 1, triangle 1 only
        // Point 1 belongs to the first triangle alone, so its tangent is the same with or without
        // the seam.
        ExpectVector(lone, 1, 0, 0, 1);
        if (c.shared) {
            ExpectVector(second, first.x, first.y, first.z, first.w);
            // The sum of (1, 0, 0) and the unit (1, 0.5, 0), normalised.
            const double x = 1 + 1 / std::sqrt(1.25);
            const double y = 0.5 / std::sqrt(1.25);
            const double length = std::sqrt(x * x + y * y);
            ExpectVector(first, x / length, y / length, 0, 1);
        } else {
            ExpectVector(first, 1, 0, 0, 1);
            const double length = std::sqrt(1.25);
            ExpectVector(second, 1 / length, 0.5 / length, 0, 1);
        }
    }
}

// Two UV sets that give opposite tangents show which one was read: x and w are 1 for the plain set
// and -1 for the mirrored one.
TEST_F(MeshTangentsTest, UVsComeFromTheGivenElementEvenWhenNamesAgree)
{
    // Channel 14 is mirrored, channel 15 is not; both bear the empty name.
    std::vector<XY> mirrored;
    for (const XY& p : kSquare) mirrored.push_back({-p.x, p.y});
    KrzMesh* mesh = FlatMesh(manager, kSquare, {{0, 1, 2, 3}}, mirrored, {0, 1, 2, 3});
    // Mapped by control point, so four values in point order are enough and no index list is
    // needed.
    auto* plain = static_cast<KrzLayerElementUV*>(mesh->LayerAt(0)->CreateElement(KrzTextureChannelFirst + 1, true));
    plain->SetMappingMode(KrzMappingMode::ByControlPoint);
    for (const XY& p : kSquare) plain->GetDirectArray()->Add(KrzVector2(p.x, p.y));
    ASSERT_TRUE(mesh->ComputeTangentFrames(plain, 0, true));
    ExpectVector(mesh->LayerAt(0)->GetTangentElement()->GetDirectArray()->GetAt(2), 1, 0, 0, 1);
    // The lookup by name ends at the set on the first channel, the mirrored one, and overwrites
    // the frames just made from the other.
    ASSERT_TRUE(mesh->ComputeTangentFramesForUVSet("", true));
    ExpectVector(mesh->LayerAt(0)->GetTangentElement()->GetDirectArray()->GetAt(2), -1, 0, 0, -1);
}

// Works through the refusals first, then the form of the output, then when existing frames are
// kept on one layer or across two.
TEST_F(MeshTangentsTest, PreconditionsOverwriteAndOutputForm)
{
    KrzMesh* mesh = FlatMesh(manager, kSquare, {{1, 2, 3, 0}, {0, 1}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}},
                             {1, 2, 3, 0, 0, 1});
    mesh->LayerAt(0)->GetUVElement()->SetName("map1");
    // A null element, an unknown set name and a layer that does not exist are each refused.
    EXPECT_FALSE(mesh->ComputeTangentFrames(nullptr, 0, true));
    EXPECT_FALSE(mesh->ComputeTangentFramesForUVSet("map2", true));
    EXPECT_FALSE(mesh->ComputeTangentFramesForLayer(3, true));
    ASSERT_TRUE(mesh->GenerateTangents(true));
    KrzLayerElementTangent* tangents = mesh->LayerAt(0)->GetTangentElement();
    ASSERT_NE(tangents, nullptr);
    // Tangents and binormals take the name of the UV set they were made from, which ties them to
    // it.
    EXPECT_STREQ(tangents->GetName(), "map1");
    EXPECT_STREQ(mesh->LayerAt(0)->GetBinormalElement()->GetName(), "map1");
    // Counts agree but corner 0 holds point 1: per corner, and the two-corner polygon keeps zeros.
    EXPECT_EQ(tangents->GetMappingMode(), KrzMappingMode::ByPolygonVertex);
    ASSERT_EQ(tangents->GetDirectArray()->Count(), 6);
    ExpectVector(tangents->GetDirectArray()->GetAt(0), 1, 0, 0, 1);
    // Two corners span no triangle, so nothing is written for them and even w stays 0.
    ExpectVector(tangents->GetDirectArray()->GetAt(4), 0, 0, 0, 0);

    // An existing tangent element stays without the overwrite flag.
    tangents->GetDirectArray()->SetAt(0, KrzVector4(7, 7, 7, 7));
    EXPECT_TRUE(mesh->ComputeTangentFramesForAllUVSets(false));
    EXPECT_EQ(tangents->GetDirectArray()->GetAt(0).x, 7);

    // Frames already on the UV set's own layer stay too; layer 0's keep the other layers' away.
    KrzMesh* layered = FlatMesh(manager, kSquare, {{0, 1, 2, 3}}, kSquare, {0, 1, 2, 3});
    ASSERT_EQ(layered->AppendLayer(), 1);
    KrzLayer* second = layered->LayerAt(1);
    auto* secondUVs = static_cast<KrzLayerElementUV*>(second->CreateElement(KrzTextureChannelFirst, true));
    secondUVs->SetMappingMode(KrzMappingMode::ByControlPoint);
    for (const XY& p : kSquare) secondUVs->GetDirectArray()->Add(KrzVector2(p.x, p.y));
    auto* kept = static_cast<KrzLayerElementTangent*>(second->CreateElement(KrzLayerElementKind::Tangent));
    // A single value where a full set would have four, so the count shows whether the element was
    // refilled.
    kept->GetDirectArray()->Add(KrzVector4(7, 7, 7, 7));
    EXPECT_TRUE(layered->ComputeTangentFrames(secondUVs, 1, false));
    EXPECT_EQ(kept->GetDirectArray()->Count(), 1);
    EXPECT_EQ(layered->LayerAt(0)->GetTangentElement(), nullptr);
    ASSERT_TRUE(layered->ComputeTangentFrames(secondUVs, 1, true));
    // Overwriting fills the element already on the layer instead of replacing it, so the pointer
    // taken earlier sees the new values.
    ASSERT_EQ(kept->GetDirectArray()->Count(), 4);
    ExpectVector(kept->GetDirectArray()->GetAt(0), 1, 0, 0, 1);
    ASSERT_TRUE(layered->ComputeTangentFramesForLayer(0, true));
    // The layer lets go of the element before it is released, so it is not left pointing at one
    // that is gone. From here on only layer 0 has frames.
    second->SetTangentElement(nullptr);
    kept->Release();
    // Without overwriting, the frames on layer 0 are enough: the call succeeds but puts nothing on
    // the second layer.
    EXPECT_TRUE(layered->ComputeTangentFrames(secondUVs, 1, false));
    EXPECT_EQ(second->GetTangentElement(), nullptr);

    // Without normals nothing is computed.
    KrzMesh* bare = KrzMesh::Create(manager, "bare");
    bare->OpenPolygon();
    auto* uv = static_cast<KrzLayerElementUV*>(bare->LayerAt(0)->CreateElement(KrzTextureChannelFirst, true));
    EXPECT_FALSE(bare->ComputeTangentFrames(uv, 0, true));
    EXPECT_FALSE(bare->ComputeTangentFramesForAllUVSets(true));
    KrzMesh* empty = KrzMesh::Create(manager, "empty");
    EXPECT_FALSE(empty->ComputeTangentFramesForAllUVSets(true));
}
