/*
 * Checks the mesh as an object: its fresh settings, its answers to out-of-range queries, and what
 * copying and discarding keep or drop. The meshes are described by topology alone, so results are
 * compared through corner lists, edge counts and settings. The last test repeats a copy with a
 * different allocation failing each time and accepts only a full copy or an untouched target.
 */
#include "geometry/KrzLayer.h"
#include "geometry/KrzMesh.h"

#include "KrzGeometryTestSupport.h"
#include "KrzTestAllocHooks.h"

#include <vector>

using namespace krzsdk;
using MeshObjectTest = krztest::GeometryTest;

namespace {

using krztest::Corners;


// Only the number of points is set, not their positions, because these tests look at topology. The
// same group is given to every polygon.
KrzMesh* BuildMesh(KrzManager* manager, const char* name, int points, const std::vector<std::vector<int>>& polygons,
                   int group = -1)
{
    KrzMesh* mesh = KrzMesh::Create(manager, name);
    if (points > 0) mesh->ResetControlPoints(points);
    for (const auto& polygon : polygons) {
        mesh->OpenPolygon(-1, -1, group, false);
        for (int point : polygon) mesh->AppendPolygonCorner(point);
        mesh->ClosePolygon();
    }
    return mesh;
}

} // namespace

// Goes through the defaults first, then lookups on a polygon, then setters given negative values.
TEST_F(MeshObjectTest, FreshMeshSettingsAndPolygonVertices)
{
    KrzMesh* mesh = KrzMesh::Create(manager, "m");
    EXPECT_EQ(mesh->GetPolygonCount(), 0);
    EXPECT_EQ(mesh->CornerCount(), 0);
    EXPECT_EQ(mesh->EdgeCount(), 0);
    EXPECT_EQ(mesh->GetSmoothness(), 0);
    EXPECT_FALSE(mesh->GetDisplaySubdivisions() || mesh->GetPreserveBorders() || mesh->GetPreserveHardEdges() ||
                 mesh->GetPropagateEdgeHardness());
    EXPECT_EQ(mesh->SourcePolygons(), nullptr);
    EXPECT_EQ(mesh->SourceCornerIndices(), nullptr);
    EXPECT_EQ(mesh->SourceControlPointCount(), 0);
    EXPECT_EQ(mesh->GetAttributeKind(), KrzNodeAttributeKind::Mesh);
    // Fixes the number behind the kind, so renumbering the enum fails here even though the named
    // comparison above still passes.
    EXPECT_EQ(static_cast<int>(mesh->GetAttributeKind()), 4);
    KrzMesh* inside = KrzMesh::CreateIn(mesh, "inside");
    ASSERT_NE(inside, nullptr);
    EXPECT_EQ(KrzMesh::CreateIn(nullptr, "none"), nullptr);
    KrzGeometry* plain = KrzGeometry::Create(manager, "g");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(static_cast<int>(plain->GetAttributeKind()), 0);

    // The mesh has no control points, yet corners 4, 5 and 6 are accepted and can be read back
    // while the polygon is still open. A polygon or corner position out of range answers -1.
    mesh->OpenPolygon();
    for (int point : {4, 5, 6}) mesh->AppendPolygonCorner(point);
    EXPECT_EQ(mesh->PolygonSize(0), 3);
    EXPECT_EQ(mesh->PolygonSize(1), -1);
    EXPECT_EQ(mesh->PolygonVertex(0, 2), 6);
    EXPECT_EQ(mesh->PolygonVertex(0, 3), -1);
    EXPECT_EQ(mesh->PolygonVertex(0, -1), -1);

    // Division levels are raised to 0 when negative, whereas smoothness keeps the negative value.
    mesh->SetPreviewDivisionLevels(-3);
    mesh->SetRenderDivisionLevels(-1);
    mesh->SetSmoothness(-3);
    EXPECT_EQ(mesh->GetPreviewDivisionLevels(), 0);
    EXPECT_EQ(mesh->GetRenderDivisionLevels(), 0);
    EXPECT_EQ(mesh->GetSmoothness(), -3);
}

TEST_F(MeshObjectTest, CopyTakesTopologyAndSettingsButNeverTheSourceTopology)
{
    // Has five points and one polygon against the source's four and two, so the source topology
    // cannot be mistaken for the mesh's own.
    KrzMesh* original = BuildMesh(manager, "original", 5, {{0, 1, 2, 3, 4}});
    KrzMesh* source = BuildMesh(manager, "source", 4, {{0, 1, 2}, {2, 1, 3}}, 7);
    source->GenerateEdges();
    source->SetBoundaryRule(2);
    source->SetPreserveHardEdges(true);
    ASSERT_TRUE(source->SetSourceTopology(*original));
    EXPECT_EQ(source->SourceControlPointCount(), 5);
    ASSERT_NE(source->SourcePolygons(), nullptr);
    EXPECT_EQ(source->SourcePolygons()->GetCount(), 1);

    KrzMesh* target = BuildMesh(manager, "target", 3, {{0, 1, 2}});
    // This table describes the target's old triangle. Copy has to drop it, or it would be applied
    // to the new polygons.
    target->BuildCornerSuccessors();
    target->Copy(*source);
    EXPECT_FALSE(target->HasCornerSuccessors());
    EXPECT_EQ(Corners(target), Corners(source));
    EXPECT_EQ(target->PolygonGroupOf(1), 7);
    // Two triangles have six sides, and side 1-2 is shared, which leaves five edges.
    EXPECT_EQ(target->EdgeCount(), 5);
    EXPECT_EQ(target->GetBoundaryRule(), 2);
    EXPECT_TRUE(target->GetPreserveHardEdges());
    EXPECT_EQ(target->SourcePolygons(), nullptr);
    EXPECT_EQ(target->SourceControlPointCount(), 0);

    // Discarding content frees points, layers' elements and the source topology; the polygons,
    // edges and settings stay.
    source->LayerAt(0)->CreateElement(KrzLayerElementKind::Normal);
    source->DiscardContent();
    EXPECT_EQ(source->ControlPointCount(), 0);
    EXPECT_EQ(source->NormalElementCount(), 0);
    EXPECT_EQ(source->SourcePolygons(), nullptr);
    EXPECT_EQ(source->GetPolygonCount(), 2);
    EXPECT_EQ(source->EdgeCount(), 5);
    EXPECT_EQ(source->GetBoundaryRule(), 2);
    // Compacting must not lose polygons, even though their corners now name points that have been
    // discarded.
    source->Compact();
    EXPECT_EQ(Corners(source), (std::vector<int>{0, 1, 2, 2, 1, 3}));
}

// Each pass makes a new target and fails the allocation chosen by index during Copy. The loop ends
// at the first pass in which no failure was injected, meaning that the copy finished before
// reaching that allocation.
TEST_F(MeshObjectTest, CopyUnderFailingAllocationsIsAllOrNothing)
{
    KrzMesh* source = BuildMesh(manager, "source", 4, {{0, 1, 2}, {2, 1, 3}});
    source->GenerateEdges();
    KrzMesh* target = BuildMesh(manager, "target", 5, {{0, 1, 2, 3, 4}});
    target->Copy(*source);  // warm lazily made tables outside the counted runs
    krztest::KrzTestAllocGuard guard(krztest::KrzTestAllocGuard::LeakCheck::Off);
    bool completed = false;
    for (int index = 0; index < 1000 && !completed; ++index) {
        // Built before the counts are reset, so that only allocations made by Copy itself are
        // numbered.
        KrzMesh* fresh = BuildMesh(manager, "fresh", 5, {{0, 1, 2, 3, 4}});
        krztest::KrzTestAllocHooks::ResetCounts();
        krztest::KrzTestAllocHooks::FailNth(index);
        fresh->Copy(*source);
        // Failing must stop before the checks below, which allocate vectors of their own.
        krztest::KrzTestAllocHooks::StopFailing();
        completed = krztest::KrzTestAllocHooks::Counts().injectedFailures == 0;
        // The polygon count shows which state the mesh is in: 2 for the source's, 1 for its own.
        // Corners and edges must then belong to that same state, since a mixture would be a
        // half-made copy.
        const bool copied = fresh->GetPolygonCount() == 2;
        EXPECT_EQ(Corners(fresh), copied ? Corners(source) : (std::vector<int>{0, 1, 2, 3, 4}));
        EXPECT_EQ(fresh->EdgeCount(), copied ? 5 : 0);
        fresh->Destroy();
    }
    // Fails if the limit of 1000 passes ran out before a copy got through without an injected
    // failure.
    EXPECT_TRUE(completed);
}
