/*
 * Checks KrzMesh as a store of polygons over one flat corner array, with the layer elements, edges
 * and edge lookup built on it. A polygon is a first corner and a size, and an edge is the number
 * of the corner that starts its side, so many expected values are positions in that array. Tests
 * fill a mesh corner by corner, from taken arrays or through BuildMesh, and call GenerateEdges
 * before asking about edges. The lookup is a working table started and ended around a batch of
 * queries. Bad indexes give -1, null or false.
 */
#include "geometry/KrzLayer.h"
#include "geometry/KrzMesh.h"

#include "KrzGeometryTestSupport.h"
#include "KrzTestAllocHooks.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

using namespace krzsdk;
using MeshTest = krztest::GeometryTest;

using krztest::BuildMesh;
using krztest::Edges;

// Polygon records follow one another without gaps: the triangle takes corners 0 to 2, so the quad
// opened next starts at corner 3 and ends at corner 6.
TEST_F(MeshTest, BuildingPolygonsKeepsRecordsContiguousAndLayerZeroReady)
{
    KrzMesh* mesh = KrzMesh::Create(manager, "m");
    // Without an open polygon nothing is stored.
    EXPECT_FALSE(mesh->AppendPolygonCorner(0));
    EXPECT_EQ(mesh->CornerCount(), 0);
    // A mesh with no polygons counts as all triangles, because nothing in it breaks the rule.
    EXPECT_TRUE(mesh->AllTriangles());

    // Material and texture are -1 and the last argument is false, so layer 0 has to exist
    // afterwards but without a material element.
    mesh->OpenPolygon(-1, -1, -1, false);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(mesh->AppendPolygonCorner(i));
    mesh->ClosePolygon();
    EXPECT_EQ(mesh->GetPolygonCount(), 1);
    EXPECT_EQ(mesh->PolygonSize(0), 3);
    EXPECT_EQ(mesh->PolygonFirstCorner(0), 0);
    EXPECT_EQ(mesh->PolygonGroupOf(0), -1);
    ASSERT_EQ(mesh->LayerCount(), 1);
    EXPECT_EQ(mesh->LayerAt(0)->GetMaterialElement(), nullptr);
    EXPECT_TRUE(mesh->AllTriangles());

    // This polygon is never closed: the size, group and corner queries below must already work
    // while it is open.
    mesh->OpenPolygon(-1, -1, 4, false);
    for (int i : {3, 4, 5, 6}) mesh->AppendPolygonCorner(i);
    EXPECT_FALSE(mesh->AllTriangles());
    EXPECT_EQ(mesh->PolygonFirstCorner(1), 3);
    EXPECT_EQ(mesh->PolygonGroupOf(1), 4);
    EXPECT_EQ(mesh->PolygonCornerPoint(1, 3), 6);
    EXPECT_EQ(mesh->PolygonVertex(1, 0), 3);
    ASSERT_NE(mesh->PolygonCornerIndices(), nullptr);
    EXPECT_EQ(mesh->PolygonCornerIndices()[6], 6);

    struct Case {
        int polygon, corner, first, size, group, point;
    };
    // A bad polygon gives -1 for everything, while a bad corner spoils just the point. The last
    // two rows guard the flat array: corner 3 of the triangle would land on the quad's first
    // point, and corner -1 of the quad on the triangle's last one, if the corner were not checked
    // against the polygon's own size.
    const Case cases[] = {
        {-1, 0, -1, -1, -1, -1}, {2, 0, -1, -1, -1, -1}, {0, 3, 0, 3, -1, -1}, {1, -1, 3, 4, 4, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.polygon * 10 + c.corner);
        EXPECT_EQ(mesh->PolygonFirstCorner(c.polygon), c.first);
        EXPECT_EQ(mesh->PolygonSize(c.polygon), c.size);
        EXPECT_EQ(mesh->PolygonGroupOf(c.polygon), c.group);
        EXPECT_EQ(mesh->PolygonCornerPoint(c.polygon, c.corner), c.point);
    }
}

// An index is stored only once its element has the mapping that fits it, by polygon for material
// and texture and by polygon vertex for UVs. Opening a polygon or adding a corner can create the
// element, but the Prepare calls set the mapping.
TEST_F(MeshTest, MaterialTextureAndUVIndexesAreWrittenOnlyInTheFittingForm)
{
    KrzMesh* mesh = KrzMesh::Create(manager, "m");
    mesh->OpenPolygon(2, 5, 7, true);
    KrzLayer* layer = mesh->LayerAt(0);
    ASSERT_NE(layer, nullptr);
    KrzLayerElementMaterial* material = layer->GetMaterialElement();
    ASSERT_NE(material, nullptr);
    ASSERT_NE(layer->GetTextureElement(14), nullptr);
    // A fresh element has no mapping: nothing was written.
    EXPECT_EQ(material->GetIndexArray()->Count(), 0);
    EXPECT_EQ(mesh->PolygonGroupOf(0), 7);

    // Mode 3 maps by polygon through an index array. From here on, OpenPolygon has a place to put
    // its material and texture numbers.
    mesh->PrepareMaterialMapping(3);
    mesh->PrepareTextureMapping(3, 14);
    EXPECT_EQ(material->GetMappingMode(), KrzMappingMode::ByPolygon);
    EXPECT_EQ(material->GetReferenceMode(), KrzReferenceMode::IndexToDirect);
    mesh->OpenPolygon(9, 4, -1, true);
    KrzLayerElementArrayInt* indexes = nullptr;
    ASSERT_TRUE(mesh->MaterialIndexArray(&indexes));
    // The count is 2 although polygon 0 was opened before the mapping was set: it still takes a
    // slot, so that entry 1 belongs to polygon 1.
    ASSERT_EQ(indexes->Count(), 2);
    EXPECT_EQ(indexes->GetAt(1), 9);
    ASSERT_TRUE(mesh->TextureIndexArray(&indexes, 14));
    ASSERT_EQ(indexes->Count(), 2);
    EXPECT_EQ(indexes->GetAt(1), 4);

    // Per-corner UV index: the element is made on first use, filled only by polygon vertex.
    EXPECT_TRUE(mesh->AppendPolygonCorner(5, 3));
    KrzLayerElementUV* uv = layer->GetUVElement(14);
    ASSERT_NE(uv, nullptr);
    EXPECT_EQ(uv->GetIndexArray()->Count(), 0);
    // Mode 2 maps by polygon vertex, so the next corner's UV index is stored.
    mesh->PrepareUVMapping(2, 14);
    EXPECT_TRUE(mesh->AppendPolygonCorner(6, 3));
    // Polygon 0 has no corners, so polygon 1 owns flat corners 0 and 1. Corner 0 was added before
    // the mapping and gets the filler 0, which keeps the value 3 at entry 1.
    EXPECT_EQ(uv->GetIndexArray()->Count(), 2);
    EXPECT_EQ(mesh->CornerUVIndex(1, 1), 3);
    EXPECT_EQ(mesh->CornerUVIndex(1, 0), 0);
    EXPECT_EQ(mesh->CornerUVIndex(1, 2), -1);
    EXPECT_TRUE(mesh->SetCornerUVIndex(1, 0, 8));
    EXPECT_EQ(mesh->PolygonCornerUVIndex(1, 0), 8);
    // Polygon 0 is empty. Without the size check this write would go to flat corner 0, which is
    // the first corner of polygon 1.
    EXPECT_FALSE(mesh->SetCornerUVIndex(0, 0, 8));

    // Mode 0 uses a single index for the whole mesh, so the array shrinks from one entry per
    // polygon to one.
    mesh->PrepareMaterialMapping(0);
    EXPECT_EQ(material->GetMappingMode(), KrzMappingMode::AllSame);
    EXPECT_EQ(material->GetIndexArray()->Count(), 1);
    mesh->PrepareMaterialMapping(1);  // no control points: emptied, mapping kept
    EXPECT_EQ(material->GetMappingMode(), KrzMappingMode::AllSame);
    EXPECT_EQ(material->GetIndexArray()->Count(), 0);
    // Mode 3 is accepted for materials and textures but not for UVs. The call returns null and
    // also clears the mapping that was there, so a refusal here is not without effect.
    EXPECT_EQ(mesh->PrepareUVMapping(3, 14), nullptr);
    EXPECT_EQ(uv->GetMappingMode(), KrzMappingMode::None);
}

TEST_F(MeshTest, PolygonsOpenedOneAtATimeKeepEveryMaterialAndTextureIndex)
{
    // Per-polygon material and texture indexes grow one entry per polygon: every index is kept and
    // the index arrays move a logarithmic number of times, not once every four polygons.
    KrzMesh* mesh = KrzMesh::Create(manager, "m");
    // The first polygon creates the material and texture elements and the Prepare calls then map
    // them. Its indexes are 0 and 0, which is what the check at the end expects for p = 0.
    mesh->OpenPolygon(0, 0, -1, true);
    mesh->PrepareMaterialMapping(3);
    mesh->PrepareTextureMapping(3, 14);
    const int polygons = 20000;
    std::int64_t requests = 0;
    {
        // The guard covers just the loop, so setup does not count. The mesh still holds the arrays
        // grown here when the guard ends, which is why its leak check is off.
        krztest::KrzTestAllocGuard guard(krztest::KrzTestAllocGuard::LeakCheck::Off);
        for (int p = 1; p < polygons; ++p) mesh->OpenPolygon(p % 7, p % 5, -1, true);
        requests = guard.Counts().attempts;
    }
    // Doubling reaches 20000 entries in about 15 steps per array, while growing by four entries at
    // a time would take 5000. The limit of 150 leaves room for the few arrays involved and still
    // catches fixed-step growth.
    EXPECT_LT(requests, 150);
    KrzLayerElementArrayInt* materials = nullptr;
    KrzLayerElementArrayInt* textures = nullptr;
    ASSERT_TRUE(mesh->MaterialIndexArray(&materials));
    ASSERT_TRUE(mesh->TextureIndexArray(&textures, 14));
    ASSERT_EQ(materials->Count(), polygons);
    ASSERT_EQ(textures->Count(), polygons);
    // One flag is checked after the loop instead of 20000 separate expectations, and the loop
    // stops at the first mismatch.
    bool same = true;
    for (int p = 0; p < polygons && same; ++p) same = materials->GetAt(p) == p % 7 && textures->GetAt(p) == p % 5;
    EXPECT_TRUE(same);
}

// A mesh built over corners it took is the mesh built corner by corner: the same polygons,
// corners, material and texture indexes, and taken control points are the points copied in.
TEST_F(MeshTest, PolygonsOverTakenCornersBuildTheMeshCornerByCornerBuilds)
{
    // The sizes add up to 18, the number of corners added below, so the five polygons use up the
    // taken array exactly.
    const int sizes[] = {3, 4, 3, 5, 3};
    KrzArray<std::int32_t> corners;
    KrzArray<KrzVector4> points;
    // Since 7 and 9 share no factor, this runs 0, 7, 5, 3, 1, 8, 6, 4, 2 and then repeats. All
    // nine points are used twice and no polygon holds the same point twice.
    for (int i = 0; i < 18; ++i) corners.Add((i * 7) % 9);
    for (int i = 0; i < 9; ++i) points.Add(KrzVector4(i, i * 0.5, -i, 1.0));
    KrzMesh* byCorner = KrzMesh::Create(manager, "byCorner");
    KrzMesh* overTaken = KrzMesh::Create(manager, "overTaken");
    // Both meshes are mapped before their first polygon, so the material and texture index of
    // polygon 0 is stored too.
    for (KrzMesh* mesh : {byCorner, overTaken}) {
        mesh->PrepareMaterialMapping(3);
        mesh->PrepareTextureMapping(3, KrzTextureChannelFirst);
    }
    byCorner->InitControlPoints(points.GetCount());
    for (int i = 0; i < points.GetCount(); ++i) byCorner->SetControlPointAt(points[i], i);
    int next = 0;
    for (int p = 0; p < 5; ++p) {
        byCorner->OpenPolygon(p % 2, p % 3, -1, true);
        for (int k = 0; k < sizes[p]; ++k) byCorner->AppendPolygonCorner(corners[next++]);
        byCorner->ClosePolygon();
    }
    // Taking empties the array it is given. The corners are copied first because they are needed
    // again below, while the points can be given up now that byCorner holds its own.
    KrzArray<std::int32_t> taken(corners);
    ASSERT_TRUE(detail::KrzTakeControlPoints(*overTaken, points));
    EXPECT_EQ(points.GetCount(), 0);
    ASSERT_TRUE(detail::KrzMeshTakeCorners(*overTaken, taken));
    EXPECT_EQ(taken.GetCount(), 0);
    // Each call claims the next sizes[p] corners, so the polygons have to be added in the order of
    // the corner array.
    for (int p = 0; p < 5; ++p) ASSERT_TRUE(detail::KrzMeshAddPolygonOverTakenCorners(*overTaken, p % 2, p % 3, true, sizes[p]));
    // No corners are left for another polygon, and a mesh with polygons takes no corners.
    EXPECT_FALSE(detail::KrzMeshAddPolygonOverTakenCorners(*overTaken, 0, 0, true, 1));
    KrzArray<std::int32_t> more(corners);
    // A refused take must leave the caller's array intact, which the count check after it
    // confirms.
    EXPECT_FALSE(detail::KrzMeshTakeCorners(*overTaken, more));
    EXPECT_EQ(more.GetCount(), corners.GetCount());

    ASSERT_EQ(overTaken->GetPolygonCount(), byCorner->GetPolygonCount());
    ASSERT_EQ(overTaken->CornerCount(), byCorner->CornerCount());
    ASSERT_EQ(overTaken->ControlPointCount(), byCorner->ControlPointCount());
    for (int p = 0; p < byCorner->GetPolygonCount(); ++p) {
        EXPECT_EQ(overTaken->PolygonSize(p), byCorner->PolygonSize(p)) << p;
        EXPECT_EQ(overTaken->PolygonFirstCorner(p), byCorner->PolygonFirstCorner(p)) << p;
        EXPECT_EQ(overTaken->PolygonGroupOf(p), byCorner->PolygonGroupOf(p)) << p;
        for (int k = 0; k < byCorner->PolygonSize(p); ++k)
            EXPECT_EQ(overTaken->PolygonCornerPoint(p, k), byCorner->PolygonCornerPoint(p, k)) << p << " " << k;
    }
    for (int i = 0; i < byCorner->ControlPointCount(); ++i)
        EXPECT_EQ(overTaken->GetControlPointAt(i), byCorner->GetControlPointAt(i)) << i;
    // Entry 0 belongs to byCorner and entry 1 to overTaken.
    KrzLayerElementArrayInt* materials[2] = {nullptr, nullptr};
    KrzLayerElementArrayInt* textures[2] = {nullptr, nullptr};
    ASSERT_TRUE(byCorner->MaterialIndexArray(&materials[0]));
    ASSERT_TRUE(overTaken->MaterialIndexArray(&materials[1]));
    ASSERT_TRUE(byCorner->TextureIndexArray(&textures[0], KrzTextureChannelFirst));
    ASSERT_TRUE(overTaken->TextureIndexArray(&textures[1], KrzTextureChannelFirst));
    EXPECT_TRUE(materials[1]->Equals(*materials[0]));
    EXPECT_TRUE(textures[1]->Equals(*textures[0]));
    byCorner->Destroy();
    overTaken->Destroy();
}

// The mapping mode picks a slot from the polygon and corner, and the reference mode decides
// whether that slot is the result or is looked up in the index array first.
TEST_F(MeshTest, CornerElementIndexFollowsMappingAndReferenceModes)
{
    KrzMesh* mesh = BuildMesh(manager, 4, {{0, 1, 2}, {2, 1, 3}});
    KrzLayerElementNormal* normals = mesh->LayerAt(0)->GetNormalElement();
    ASSERT_EQ(normals, nullptr);
    normals = static_cast<KrzLayerElementNormal*>(mesh->LayerAt(0)->CreateElement(KrzLayerElementKind::Normal));
    ASSERT_NE(normals, nullptr);
    // The x of each normal is its own position, so the value read back tells which entry was used.
    for (int i = 0; i < 6; ++i) normals->GetDirectArray()->Add(KrzVector4(i, 0, 0, 1));
    normals->GetIndexArray()->Add(5);
    normals->GetIndexArray()->Add(4);

    struct Case {
        KrzMappingMode mapping;
        KrzReferenceMode reference;
        int polygon, corner;
        bool ok;
        int index;
    };
    // Polygon 1 is {2, 1, 3} and starts at corner 3. Its corner 2 is therefore slot 3 by control
    // point and slot 3 + 2 = 5 by polygon vertex. By polygon the slot is 1, which the index array
    // {5, 4} turns into 4. The last two rows show that the corner is checked even when the mapping
    // needs only the polygon.
    const Case cases[] = {
        {KrzMappingMode::AllSame, KrzReferenceMode::Direct, 0, 0, false, -1},
        {KrzMappingMode::ByControlPoint, KrzReferenceMode::Direct, 1, 2, true, 3},
        {KrzMappingMode::ByPolygonVertex, KrzReferenceMode::Direct, 1, 2, true, 5},
        {KrzMappingMode::ByPolygon, KrzReferenceMode::Direct, 1, 0, true, 1},
        {KrzMappingMode::ByPolygon, KrzReferenceMode::IndexToDirect, 1, 0, true, 4},
        {KrzMappingMode::ByPolygonVertex, KrzReferenceMode::IndexToDirect, 1, 0, false, -1},  // outside the index array
        {KrzMappingMode::ByPolygon, KrzReferenceMode::Direct, 2, 0, false, -1},
        {KrzMappingMode::ByPolygon, KrzReferenceMode::Direct, 0, 3, false, -1},
        {KrzMappingMode::ByPolygon, KrzReferenceMode::Direct, 0, -1, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(&c - cases));
        normals->SetMappingMode(c.mapping);
        normals->SetReferenceMode(c.reference);
        // The start value 77 proves that a failed call writes -1 and does not leave the caller's
        // number in place.
        std::int32_t index = 77;
        EXPECT_EQ(mesh->CornerElementIndex(normals, c.polygon, c.corner, index), c.ok);
        EXPECT_EQ(index, c.index);
        KrzVector4 normal;
        EXPECT_EQ(mesh->CornerNormal(c.polygon, c.corner, normal), c.ok);
        if (c.ok) {
            EXPECT_EQ(normal.x, c.index);
        }
    }
    normals->SetMappingMode(KrzMappingMode::ByPolygonVertex);
    normals->SetReferenceMode(KrzReferenceMode::Direct);
    KrzArray<KrzVector4> all;
    ASSERT_TRUE(mesh->CornerNormals(all));
    ASSERT_EQ(all.GetCount(), 6);
    EXPECT_EQ(all[4].x, 4);
    // Five normals are left for six corners. The call for the whole mesh then fails and clears the
    // six values still in the output from the call before.
    normals->GetDirectArray()->RemoveAt(5);
    EXPECT_FALSE(mesh->CornerNormals(all));
    EXPECT_EQ(all.GetCount(), 0);
}

TEST_F(MeshTest, UnmappedUVCornersAreReportedNotFailed)
{
    KrzMesh* mesh = BuildMesh(manager, 3, {{0, 1, 2}});
    mesh->PrepareUVMapping(2, 14);
    mesh->ResetUVs(2, 14);
    KrzLayerElementUV* uv = mesh->LayerAt(0)->GetUVElement(14);
    uv->GetDirectArray()->SetAt(1, KrzVector2(0.5, 0.25));
    // Corner 0 reads UV 1, corner 1 has no UV and corner 2 reads UV 0.
    uv->GetIndexArray()->Add(1);
    uv->GetIndexArray()->Add(-1);
    uv->GetIndexArray()->Add(0);
    // This counts the UV values, not the three indexes that refer to them.
    EXPECT_EQ(mesh->UVCount(14), 2);

    KrzVector2 value(9, 9);
    bool unmapped = false;
    // An unmapped corner is a successful call with the flag set, and the caller's value stays
    // untouched at 9. Callers must test the flag before using the value.
    EXPECT_TRUE(mesh->CornerUV(0, 1, "", value, unmapped));
    EXPECT_TRUE(unmapped);
    EXPECT_EQ(value.x, 9);
    EXPECT_TRUE(mesh->CornerUV(0, 0, "", value, unmapped));
    EXPECT_FALSE(unmapped);
    EXPECT_EQ(value.x, 0.5);
    EXPECT_FALSE(mesh->CornerUV(0, 0, "other", value, unmapped));

    KrzArray<KrzVector2> values;
    KrzArray<std::int32_t> missing;
    ASSERT_TRUE(mesh->CornerUVs("", values, &missing));
    ASSERT_EQ(values.GetCount(), 3);
    // In the whole-mesh form an unmapped corner gets a zero value, so values keep one entry per
    // corner. The missing list is what tells it apart from a real UV at zero.
    EXPECT_EQ(values[1].x, 0);
    ASSERT_EQ(missing.GetCount(), 1);
    EXPECT_EQ(missing[0], 1);
    // An index past the direct array ends the call.
    uv->GetIndexArray()->SetAt(2, 5);
    EXPECT_FALSE(mesh->CornerUVs("", values, &missing));
    EXPECT_EQ(values.GetCount(), 0);
}

TEST_F(MeshTest, SubdivisionCreasesAndHoles)
{
    KrzMesh* mesh = BuildMesh(manager, 4, {{0, 1, 2}, {2, 1, 3}});
    // Negative division levels are accepted but stored as 0, whereas Smoothness keeps -3 as given.
    // A name that matches no field is refused.
    EXPECT_TRUE(mesh->SetSubdivisionField("PreviewDivisionLevels", -3));
    EXPECT_TRUE(mesh->SetSubdivisionField("Smoothness", -3));
    EXPECT_TRUE(mesh->SetSubdivisionField("PreserveHardEdges", 1));
    EXPECT_FALSE(mesh->SetSubdivisionField("Smooth", 1));
    EXPECT_EQ(mesh->Subdivision().previewDivisionLevels, 0);
    EXPECT_EQ(mesh->Subdivision().smoothness, -3);
    EXPECT_TRUE(mesh->Subdivision().preserveHardEdges);

    mesh->GenerateEdges();
    // The two triangles have six sides and share 1-2, which leaves five edges.
    ASSERT_EQ(mesh->EdgeCount(), 5);
    EXPECT_EQ(mesh->EdgeCrease(0), 0.0);
    EXPECT_FALSE(mesh->SetEdgeCrease(0, 1.0));  // no element
    auto* crease = static_cast<KrzLayerElementCrease*>(mesh->LayerAt(0)->CreateElement(KrzLayerElementKind::EdgeCrease));
    crease->SetMappingMode(KrzMappingMode::ByEdge);
    // The element is deliberately shorter than the five edges. Writes are limited by its size:
    // edge 3 exists but is refused, and the array does not grow to fit it.
    crease->GetDirectArray()->SetCount(3);
    EXPECT_TRUE(mesh->SetEdgeCrease(2, 0.5));
    EXPECT_EQ(mesh->EdgeCrease(2), 0.5);
    EXPECT_FALSE(mesh->SetEdgeCrease(3, 1.0));  // beyond the element's size
    EXPECT_EQ(crease->GetDirectArray()->Count(), 3);
    KrzArray<double> values;
    values.Add(1);
    values.Add(2);
    // The list must have as many values as the element, so two values are refused and three are
    // stored.
    EXPECT_FALSE(mesh->SetEdgeCreases(&values));
    values.Add(3);
    EXPECT_TRUE(mesh->SetEdgeCreases(&values));
    EXPECT_EQ(mesh->EdgeCrease(1), 2.0);
    crease->SetMappingMode(KrzMappingMode::ByPolygon);
    // Creases are read only from an element mapped by edge. Edge 1 gave 2.0 a moment ago and now
    // reads as no crease.
    EXPECT_EQ(mesh->EdgeCrease(1), 0.0);

    auto* holes = static_cast<KrzLayerElementHole*>(mesh->LayerAt(0)->CreateElement(KrzLayerElementKind::Hole));
    holes->SetMappingMode(KrzMappingMode::ByPolygon);
    holes->GetDirectArray()->SetCount(2);
    EXPECT_TRUE(mesh->SetHolePolygon(1, true));
    EXPECT_TRUE(mesh->IsHolePolygon(1));
    EXPECT_FALSE(mesh->IsHolePolygon(0));
    EXPECT_FALSE(mesh->SetHolePolygon(2, true));
}

TEST_F(MeshTest, EdgeGenerationOrderAndQueries)
{
    KrzMesh* mesh = BuildMesh(manager, 4, {{0, 1, 2}, {2, 1, 3}});
    mesh->GenerateEdges();
    // The corner array is 0, 1, 2, 2, 1, 3. Corner 3 starts side 2-1, which is edge 1 in the other
    // direction, so it adds nothing. Edges 3 and 4 are therefore stored as corners 4 and 5.
    EXPECT_EQ(Edges(mesh), (std::vector<int>{0, 1, 2, 4, 5}));

    struct Find {
        int a, b, edge, reversed;
    };
    // The reversed flag is 1 when the ends are asked for against the stored direction: edge 1 runs
    // from 1 to 2, so asking for 2, 1 sets it. When no edge is found it reads -1.
    const Find finds[] = {{1, 0, 0, 1}, {0, 1, 0, 0}, {2, 1, 1, 1}, {3, 2, 4, 0}, {0, 3, -1, -1}, {0, 4, -1, -1}, {-1, 0, -1, -1}};
    for (const Find& f : finds) {
        SCOPED_TRACE(f.a * 10 + f.b);
        int reversed = -1;
        EXPECT_EQ(mesh->FindEdge(f.a, f.b, reversed, -1), f.edge);
        EXPECT_EQ(reversed, f.reversed);
    }
    int reversed = -1;
    // The last argument limits the search to that many leading edges, and -1 searches them all.
    EXPECT_EQ(mesh->FindEdge(2, 0, reversed, 2), -1);  // edge 2 lies past the limit
    EXPECT_EQ(mesh->FindEdge(2, 0, reversed, 6), -1);  // limit past the count

    int a = 0;
    int b = 0;
    // The side that starts at a polygon's last corner wraps to its first corner, not to the next
    // corner in the flat array, which belongs to polygon 1.
    mesh->EdgeEnds(2, a, b);  // stored at the first polygon's last corner
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 0);
    mesh->EdgeEnds(5, a, b);
    EXPECT_EQ(a, -1);
    EXPECT_EQ(b, -1);
    EXPECT_EQ(mesh->PolygonOfEdge(3), 1);
    EXPECT_EQ(mesh->PolygonOfEdge(5), -1);
    EXPECT_EQ(mesh->EdgeOfCorner(1, 0), 1);  // side 2-1 is the existing edge 1
    EXPECT_EQ(mesh->EdgeOfCorner(1, 3), -1);

    // Appending and assigning.
    EXPECT_EQ(mesh->AppendEdge(1, 2, true), -1);
    EXPECT_EQ(mesh->EdgeCount(), 5);
    EXPECT_EQ(mesh->AppendEdge(1, 2, false), 5);
    EXPECT_EQ(mesh->EdgeCorner(5), 1);
    EXPECT_EQ(mesh->AssignEdge(5, 0, 3, false), -1);  // no polygon joins 0 and 3
    EXPECT_EQ(mesh->EdgeCorner(5), 1);
    // With the check, an existing edge gives -2, which callers can tell from the -1 for a side no
    // polygon has or an edge number out of range.
    EXPECT_EQ(mesh->AssignEdge(5, 0, 2, true), -2);
    EXPECT_EQ(mesh->AssignEdge(6, 0, 2, false), -1);
    EXPECT_EQ(mesh->AppendEdge(0, 3, false), -1);
    EXPECT_EQ(mesh->EdgeCount(), 6);
    EXPECT_FALSE(mesh->AssignPolygonEdge(5, 0, 0));  // 0-1 exists
    EXPECT_EQ(mesh->AppendPolygonEdge(1, 2), -1);
    EXPECT_EQ(mesh->AppendPolygonEdge(2, 0), -1);

    // With the lookup the existence check reads the neighbour sets.
    mesh->SetEdgeCount(4);
    mesh->BuildEdgeLookup();
    ASSERT_TRUE(mesh->HasEdgeLookup());
    EXPECT_EQ(mesh->AssignEdge(3, 1, 3, true), -2);
    EXPECT_EQ(mesh->AppendEdge(3, 2, false), 4);
    EXPECT_EQ(mesh->EdgeCorner(4), 5);
    // This edge was appended after the lookup was built, so appending has to update the neighbour
    // sets, and the check has to work in both directions.
    EXPECT_EQ(mesh->AssignEdge(4, 2, 3, true), -2);
    mesh->EndEdgeLookup();
    EXPECT_FALSE(mesh->HasEdgeLookup());
}

TEST_F(MeshTest, EdgeOfCornerAgreesWithAndWithoutTheLookup)
{
    // The seed is fixed, so a failing round can be run again with the same library.
    std::mt19937 random(25);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const int points = 6 + static_cast<int>(random() % 10);
        std::vector<std::vector<int>> polygons;
        const int count = 1 + static_cast<int>(random() % 12);
        for (int p = 0; p < count; ++p) {
            // Distinct points per polygon.
            std::vector<int> all(static_cast<std::size_t>(points));
            for (int i = 0; i < points; ++i) all[static_cast<std::size_t>(i)] = i;
            std::shuffle(all.begin(), all.end(), random);
            // Polygons get three to five corners. There are at least six points, so the resize
            // only ever shortens the list.
            all.resize(3 + random() % 3);
            polygons.push_back(all);
        }
        KrzMesh* mesh = BuildMesh(manager, points, polygons);
        mesh->GenerateEdges();
        // The plain scan has to run before the lookup begins, or both passes would use the same
        // path.
        std::vector<int> scanned;
        for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
            for (int k = 0; k < mesh->PolygonSize(p); ++k) scanned.push_back(mesh->EdgeOfCorner(p, k));
        }
        mesh->BeginEdgeLookup();
        ASSERT_TRUE(mesh->HasEdgeLookup());
        std::vector<int> looked;
        for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
            for (int k = 0; k < mesh->PolygonSize(p); ++k) looked.push_back(mesh->EdgeOfCorner(p, k));
        }
        EXPECT_EQ(scanned, looked);
        // GenerateEdges covers each side of each polygon, so no corner may be left without an
        // edge.
        for (int e : scanned) EXPECT_GE(e, 0);
        mesh->EndEdgeLookup();
        mesh->Destroy();
    }
}

TEST_F(MeshTest, EdgeAdjacencyAndRemoval)
{
    KrzMesh* mesh = BuildMesh(manager, 4, {{0, 1, 2}, {2, 1, 3}});
    mesh->GenerateEdges();
    KrzArray<std::int32_t> edgePolygons, edgeOffsets, polygonEdges, polygonOffsets;
    ASSERT_TRUE(mesh->BuildEdgeAdjacency(edgePolygons, edgeOffsets, polygonEdges, polygonOffsets));
    // Offsets have one more entry than there are edges, so the polygons of edge e lie between
    // offsets e and e + 1. The polygon side works the same way, with 3 offsets for 2 polygons.
    ASSERT_EQ(edgeOffsets.GetCount(), 6);
    // Edge 1 (1-2) is shared by both triangles.
    EXPECT_EQ(edgeOffsets[2] - edgeOffsets[1], 2);
    EXPECT_EQ(edgePolygons[edgeOffsets[1]], 0);
    EXPECT_EQ(edgePolygons[edgeOffsets[1] + 1], 1);
    ASSERT_EQ(polygonOffsets.GetCount(), 3);
    EXPECT_EQ(polygonOffsets[2], 6);
    // Polygon 1 starts at entry 3. Its edges are sorted because the test does not depend on their
    // order within the polygon.
    std::vector<int> second(polygonEdges.begin() + 3, polygonEdges.end());
    std::sort(second.begin(), second.end());
    EXPECT_EQ(second, (std::vector<int>{1, 3, 4}));
    EXPECT_FALSE(mesh->HasEdgeLookup());

    auto* smoothing = static_cast<KrzLayerElementSmoothing*>(mesh->LayerAt(0)->CreateElement(KrzLayerElementKind::Smoothing));
    smoothing->SetMappingMode(KrzMappingMode::ByEdge);
    // The values 10 to 14 name the edge they start on, so it shows afterwards which ones survived.
    for (int i = 0; i < 5; ++i) smoothing->GetDirectArray()->Add(10 + i);

    KrzArray<std::int32_t> list;
    EXPECT_EQ(mesh->RemoveEdges(list), 0);
    // The list must be strictly ascending and in range. Unsorted, repeated, negative and too large
    // numbers are each refused before any edge is removed.
    for (const std::vector<int>& bad : {std::vector<int>{3, 1}, {1, 1}, {-1, 2}, {5}}) {
        list.Free();
        for (int e : bad) list.Add(e);
        EXPECT_EQ(mesh->RemoveEdges(list), -1);
        EXPECT_EQ(mesh->EdgeCount(), 5);
    }
    list.Free();
    list.Add(1);
    list.Add(3);
    EXPECT_EQ(mesh->RemoveEdges(list), 2);
    // Dropping edges 1 and 3 from 0, 1, 2, 4, 5 leaves 0, 2, 5. The smoothing values by edge have
    // to close up in the same way, to 10, 12, 14.
    EXPECT_EQ(Edges(mesh), (std::vector<int>{0, 2, 5}));
    ASSERT_EQ(smoothing->GetDirectArray()->Count(), 3);
    EXPECT_EQ(smoothing->GetDirectArray()->GetAt(1), 12);
    EXPECT_EQ(smoothing->GetDirectArray()->GetAt(2), 14);
}

// Points 7 and -4 do not exist in a mesh of three points. Their corners and sides are kept and
// counted, but the lookup must not use them as positions in a table by point.
TEST_F(MeshTest, CornersOutsideTheControlPointsAddNothingButStay)
{
    KrzMesh* mesh = BuildMesh(manager, 3, {{0, 1, 7}, {-4, 2, 1}, {2, 2}});
    EXPECT_EQ(mesh->CornerCount(), 8);
    mesh->GenerateEdges();
    EXPECT_EQ(mesh->EdgeCount(), 7);  // the second 2-2 side is the first one
    mesh->BeginEdgeLookup();
    for (int p = 0; p < 3; ++p) {
        // The results are discarded: the queries just have to cope with such corners while the
        // lookup is active.
        for (int k = 0; k < mesh->PolygonSize(p); ++k) (void)mesh->EdgeOfCorner(p, k);
    }
    EXPECT_EQ(mesh->FindEdge(0, 7), -1);
    EXPECT_EQ(mesh->AppendEdge(0, 7, false), -1);
    mesh->EndEdgeLookup();
    KrzArray<std::int32_t> a, b, c, d;
    EXPECT_TRUE(mesh->BuildEdgeAdjacency(a, b, c, d));
    int x = 0;
    int y = 0;
    mesh->EdgeEnds(0, x, y);
    EXPECT_EQ(y, 1);
}

TEST_F(MeshTest, CopyReplacesPolygonsCornersAndEdgesAndDropsWorkingTables)
{
    KrzMesh* source = BuildMesh(manager, 4, {{0, 1, 2}, {2, 1, 3}});
    source->GenerateEdges();
    source->SetSubdivisionField("BoundaryRule", 2);
    KrzMesh* target = BuildMesh(manager, 5, {{0, 1, 2, 3, 4}});
    target->GenerateEdges();
    // The lookup is left open on purpose. It describes the old pentagon's edges, so Copy has to
    // drop it or later queries would answer for the wrong mesh.
    target->BeginEdgeLookup();
    target->Copy(*source);
    EXPECT_FALSE(target->HasEdgeLookup());
    EXPECT_EQ(target->GetPolygonCount(), 2);
    EXPECT_EQ(target->CornerCount(), 6);
    EXPECT_EQ(Edges(target), Edges(source));
    EXPECT_EQ(target->ControlPointCount(), 4);
    EXPECT_EQ(target->Subdivision().boundaryRule, 2);
    EXPECT_EQ(target->EdgeOfCorner(1, 2), 4);

    // Resetting also removes the layers and puts the subdivision settings back to their defaults.
    target->ResetMesh();
    EXPECT_EQ(target->GetPolygonCount(), 0);
    EXPECT_EQ(target->EdgeCount(), 0);
    EXPECT_EQ(target->LayerCount(), 0);
    EXPECT_EQ(target->Subdivision().boundaryRule, 0);
}
