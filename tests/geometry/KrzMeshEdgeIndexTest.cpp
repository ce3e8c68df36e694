// The hashed edge searches (FindEdge, AssignEdge, AppendEdge, AssignPolygonEdge) against a plain
// scan of the mesh as it stands, after every kind of edit, with and without the edge lookup and
// with allocations failing; RemoveEdges and BuildEdgeAdjacency against their one-at-a-time forms.
#include "geometry/KrzLayer.h"
#include "geometry/KrzMesh.h"

#include "KrzGeometryTestSupport.h"
#include "KrzTestAllocHooks.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace krzsdk;
using MeshEdgeIndexTest = krztest::GeometryTest;

namespace {

// The mesh read through its public queries only.
struct Plain {
    // Nothing is cached: each query reads the mesh as it is at that moment. A prediction must
    // therefore be worked out before the edit it is meant for.
    const KrzMesh* mesh;

    int Point(int corner) const
    {
        const std::int32_t* corners = mesh->PolygonCornerIndices();
        // Answers -1 for a corner outside the list, which matches no point number that Find lets
        // through.
        return corner >= 0 && corner < mesh->CornerCount() ? corners[corner] : -1;
    }
    // Walks the polygons one by one, slow but independent of any index the mesh keeps. The result
    // is -1 for a corner that no polygon covers.
    int PolygonOf(int corner) const
    {
        for (int p = 0; p < mesh->PolygonCount(); ++p) {
            const int first = mesh->PolygonFirstCorner(p);
            if (corner >= first && corner < first + mesh->PolygonSize(p)) return p;
        }
        return -1;
    }
    // Returns the point, not the corner, at the far end of the side, wrapping from a polygon's
    // last corner to its first.
    int Next(int corner) const
    {
        const int p = PolygonOf(corner);
        if (p < 0) return -1;
        const int first = mesh->PolygonFirstCorner(p);
        return Point(corner + 1 < first + mesh->PolygonSize(p) ? corner + 1 : first);
    }
    // FindEdge as a scan: the edge index and the reversed flag, or (-1, untouched).
    std::pair<int, int> Find(int a, int b, int limit) const
    {
        // The -7 stands for a reversed flag that was left alone. ExpectSearchesMatchScan puts the
        // same value in before the call, so a search that writes the flag without finding an edge
        // is noticed.
        if (a < 0 || b < 0 || a >= mesh->GetControlPointsCount() || b >= mesh->GetControlPointsCount()) return {-1, -7};
        // -1 means all edges, and a limit equal to the edge count means the same. Other negative
        // limits and larger ones find nothing.
        if (limit == -1) limit = mesh->EdgeCount();
        if (limit < 0 || limit > mesh->EdgeCount()) return {-1, -7};
        for (int e = 0; e < limit; ++e) {
            const int corner = mesh->EdgeCorner(e);
            const int g = Point(corner);
            if ((g != a && g != b) || PolygonOf(corner) < 0) continue;
            const int h = Next(corner);
            // The forward match is tested first, so for a side whose two ends are the same point
            // the flag is 0.
            if (g == a && h == b) return {e, 0};
            if (g == b && h == a) return {e, 1};
        }
        return {-1, -7};
    }
    // The corner AssignEdge stores without the lookup: the first side a-b in polygon order.
    int FirstSide(int a, int b) const
    {
        for (int p = 0; p < mesh->PolygonCount(); ++p) {
            for (int k = 0; k < mesh->PolygonSize(p); ++k) {
                const int corner = mesh->PolygonFirstCorner(p) + k;
                const int g = Point(corner);
                const int h = Next(corner);
                if ((g == a && h == b) || (g == b && h == a)) return corner;
            }
        }
        return -1;
    }
};

// A grid of quads and triangles over shuffled point numbers: 80 corners, so the searches index.
KrzMesh* BuildGrid(KrzManager* manager, unsigned seed)
{
    // Five points a side make 25 points and 16 cells. Six cells are split, which gives 12
    // triangles and 10 quads, with 46 distinct sides.
    constexpr int kSide = 5;
    std::vector<int> number(kSide * kSide);
    for (int i = 0; i < kSide * kSide; ++i) number[static_cast<std::size_t>(i)] = i;
    // Shuffled numbers keep the point order from following the polygon order, so an edge found by
    // luck of numbering is unlikely.
    std::shuffle(number.begin(), number.end(), std::mt19937(seed));
    auto at = [&](int x, int y) { return number[static_cast<std::size_t>(y * kSide + x)]; };
    std::vector<std::vector<int>> polygons;
    for (int y = 0; y + 1 < kSide; ++y) {
        for (int x = 0; x + 1 < kSide; ++x) {
            if ((x + y) % 3 == 0) {
                polygons.push_back({at(x, y), at(x + 1, y), at(x + 1, y + 1)});
                polygons.push_back({at(x, y), at(x + 1, y + 1), at(x, y + 1)});
            } else {
                // Cells are wound the same way, so neighbours walk their common side in opposite
                // directions. That is what makes searches hit edges in reverse.
                polygons.push_back({at(x, y), at(x + 1, y), at(x + 1, y + 1), at(x, y + 1)});
            }
        }
    }
    return krztest::BuildMesh(manager, kSide * kSide, polygons);
}

// Every pair of points (and a few out of range) at every limit that matters, searched both ways.
void ExpectSearchesMatchScan(const KrzMesh* mesh, const std::string& step)
{
    SCOPED_TRACE(step);
    const Plain plain{mesh};
    const int points = mesh->GetControlPointsCount();
    // No limit, nothing, half the edges, exactly all and one too many. The half matters for an
    // index: the first edge of a pair may lie past the limit and must then not be reported.
    const int limits[] = {-1, 0, mesh->EdgeCount() / 2, mesh->EdgeCount(), mesh->EdgeCount() + 1};
    // Stops the outer loops after five mismatches, as one broken index could otherwise print
    // thousands of lines.
    int mismatches = 0;
    for (int a = -1; a <= points && mismatches < 5; ++a) {
        for (int b = -1; b <= points && mismatches < 5; ++b) {
            for (int limit : limits) {
                int reversed = -7;
                const int found = mesh->FindEdge(a, b, reversed, limit);
                const std::pair<int, int> expected = plain.Find(a, b, limit);
                if (found != expected.first || reversed != expected.second) {
                    ADD_FAILURE() << "FindEdge(" << a << ", " << b << ", limit " << limit << ") = " << found << "/"
                                  << reversed << ", a scan finds " << expected.first << "/" << expected.second;
                    ++mismatches;
                }
            }
        }
    }
}

// One edit through the mesh's calls, each call's result checked against the scan's prediction.
struct Editor {
    KrzMesh* mesh;

    void Append(int a, int b, bool check)
    {
        // The prediction is complete before the call below, because Plain would see the new edge
        // afterwards.
        const Plain plain{mesh};
        const int count = mesh->EdgeCount();
        // A checked append is refused when the pair is held in either direction; an unchecked one
        // may add a duplicate.
        const bool refused = check && plain.Find(a, b, -1).first >= 0;
        const bool valid = a >= 0 && b >= 0 && a < mesh->GetControlPointsCount() && b < mesh->GetControlPointsCount();
        const int corner = valid ? plain.FirstSide(a, b) : -1;
        const int expected = refused || corner < 0 ? -1 : count;
        EXPECT_EQ(mesh->AppendEdge(a, b, check), expected) << a << "-" << b;
        // ASSERT leaves only this function, so the test looks at HasFatalFailure after each step.
        ASSERT_EQ(mesh->EdgeCount(), expected < 0 ? count : count + 1);
        if (expected >= 0) {
            EXPECT_EQ(mesh->EdgeCorner(expected), corner);
        }
    }
    void Assign(int edge, int a, int b, bool check)
    {
        const Plain plain{mesh};
        const int before = mesh->EdgeCorner(edge);
        const int corner = plain.FirstSide(a, b);
        int expected = corner < 0 ? -1 : edge;
        // An existing pair outranks a missing side, so -2 replaces -1. The scan covers the edge
        // being assigned too: giving an edge its own pair again with the check is also refused.
        if (check && plain.Find(a, b, -1).first >= 0) expected = -2;
        EXPECT_EQ(mesh->AssignEdge(edge, a, b, check), expected) << edge << ": " << a << "-" << b;
        // A refused call must leave the old corner in place, whichever code it returns.
        EXPECT_EQ(mesh->EdgeCorner(edge), expected == edge ? corner : before);
    }
    void AssignPolygonSide(int edge, int polygon, int corner)
    {
        const Plain plain{mesh};
        const int global = mesh->PolygonFirstCorner(polygon) + corner;
        const bool exists = plain.Find(plain.Point(global), plain.Next(global), -1).first >= 0;
        const int before = mesh->EdgeCorner(edge);
        EXPECT_EQ(mesh->AssignPolygonEdge(edge, polygon, corner), !exists);
        // The corner stored is the very one named, not the first side joining the pair as with
        // Assign. On a side shared by two polygons the two can differ.
        EXPECT_EQ(mesh->EdgeCorner(edge), exists ? before : global);
    }
    // Every side of every polygon, last polygon first, then pairs no polygon joins.
    void AppendAllSides(bool check)
    {
        for (int p = mesh->PolygonCount() - 1; p >= 0; --p) {
            const int first = mesh->PolygonFirstCorner(p);
            const int size = mesh->PolygonSize(p);
            for (int k = 0; k < size; ++k) {
                const Plain plain{mesh};
                // The ends are passed in reverse and the polygons run backwards, so the corner the
                // mesh stores is often in another polygon than the one being walked.
                Append(plain.Point(first + (k + 1) % size), plain.Point(first + k), check);
            }
        }
        Append(0, 0, check);
        // The second point is one past the last, which must be refused before any corner is looked
        // up.
        Append(1, mesh->GetControlPointsCount(), check);
    }
};

} // namespace

TEST_F(MeshEdgeIndexTest, SearchesAnswerAsAScanAfterEveryEdit)
{
    KrzMesh* other = BuildGrid(manager, 99);
    other->GenerateEdges();
    struct Step {
        const char* name;
        std::function<void(KrzMesh*, Editor&)> edit;
    };
    // The steps run in order on one mesh, each starting from what the last one left, so their
    // order is part of the test. The second and third steps leave 46 checked edges followed by 76
    // unchecked duplicates, one per corner, 122 in all.
    const std::vector<Step> steps = {
        {"generated", [](KrzMesh* m, Editor&) { m->GenerateEdges(); }},
        {"every side appended, checked", [](KrzMesh* m, Editor& e) { m->SetEdgeCount(0); e.AppendAllSides(true); }},
        {"duplicates appended unchecked", [](KrzMesh*, Editor& e) { e.AppendAllSides(false); }},
        {"first edges moved", [](KrzMesh* m, Editor& e) {
             const Plain plain{m};
             // Plain reads the mesh live, so the pairs looked up in later lines reflect the moves
             // made in earlier ones.
             const int last = m->EdgeCount() - 1;
             // Edge 0 and a middle edge leave the pairs they were first of; the last moves to a
             // pair an earlier edge already holds.
             e.Assign(0, plain.Point(m->EdgeCorner(last)), plain.Next(m->EdgeCorner(last)), false);
             e.Assign(last / 2, plain.Point(5), plain.Next(5), false);
             e.Assign(last, plain.Point(0), plain.Next(0), false);
             e.Assign(1, 0, 1, true);
             // Corner 7's side is already held by an edge, so this is the refused case.
             e.Assign(2, plain.Point(7), plain.Next(7), true);
         }},
        {"polygon sides assigned", [](KrzMesh* m, Editor& e) {
             e.AssignPolygonSide(3, 0, 1);
             m->SetEdgeCount(m->EdgeCount() + 3);  // new edges start at corner 0
             e.AssignPolygonSide(m->EdgeCount() - 1, 2, 0);
             e.Assign(m->EdgeCount() - 2, 3, 4, false);
         }},
        {"edges removed", [](KrzMesh* m, Editor&) {
             KrzArray<std::int32_t> remove;
             // Removes edges 0, 3, 6 and so on, so edges between them change number and an index
             // by old numbers would be wrong.
             for (int e = 0; e < m->EdgeCount(); e += 3) remove.Add(e);
             EXPECT_EQ(m->RemoveEdges(remove), remove.GetCount());
         }},
        {"corners written through the lent pointer", [](KrzMesh* m, Editor&) {
             std::int32_t* corners = m->PolygonCornerIndices();
             int reversed = 0;
             m->FindEdge(0, 1, reversed);  // a search between lending and writing
             // These writes go through a plain pointer and make no call on the mesh. An index
             // built by the search just above must still not answer for the old corners.
             std::swap(corners[0], corners[9]);
             // Corners 14 and 15 follow each other in one triangle, so this makes a side that
             // joins a point to itself.
             corners[14] = corners[15];
         }},
        {"polygon deleted", [](KrzMesh* m, Editor&) { EXPECT_EQ(m->DeletePolygon(1), 1); }},
        {"coincident points merged", [](KrzMesh* m, Editor&) {
             KrzArray<std::int32_t> map;
             // The map is written by hand, so no positions need to coincide. Point 7 becomes 3 and
             // the points above 7 move down by one, leaving 24.
             for (int i = 0; i < m->GetControlPointsCount(); ++i) map.Add(i == 7 ? 3 : i);
             EXPECT_TRUE(m->MergeCoincidentPoints(map));
         }},
        {"polygon appended", [](KrzMesh* m, Editor& e) {
             m->OpenPolygon();
             for (int point : {2, 11, 17}) m->AppendPolygonCorner(point);
             m->ClosePolygon();
             e.Append(11, 17, true);
             e.Append(17, 2, true);
         }},
        {"sides appended with the lookup", [](KrzMesh* m, Editor& e) {
             m->BuildEdgeLookup();
             ASSERT_TRUE(m->HasEdgeLookup());
             const int count = m->EdgeCount();
             e.Append(2, 11, true);
             // Asks for the pair the other way round, with the lookup on. It is refused, as the
             // line above made sure that an edge holds it.
             EXPECT_EQ(m->AssignEdge(count - 1, 11, 2, true), -2);
             m->EndEdgeLookup();
         }},
        {"copied from another mesh", [other](KrzMesh* m, Editor& e) {
             m->Copy(*other);
             e.Append(3, 4, true);
         }},
        {"reset and rebuilt", [](KrzMesh* m, Editor& e) {
             m->ResetMesh();
             KrzMesh* grid = BuildGrid(m->GetManager(), 5);
             m->Copy(*grid);
             // The source goes away straight after the copy, so later searches may not lean on
             // anything it owned.
             grid->Destroy();
             e.AppendAllSides(true);
         }},
    };
    for (unsigned seed : {1u, 2u}) {
        KrzMesh* mesh = BuildGrid(manager, seed);
        Editor editor{mesh};
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(step.name) + " (seed " + std::to_string(seed) + ")");
            step.edit(mesh, editor);
            // A failed ASSERT inside an edit ends just that edit. Going on would check later steps
            // against a mesh in an unplanned state.
            if (HasFatalFailure()) return;
            ExpectSearchesMatchScan(mesh, step.name);
        }
    }
}

TEST_F(MeshEdgeIndexTest, SearchesAnswerAsAScanWhileAllocationsFail)
{
    // The same seed gives the same grid as the mesh under test. This one is filled without
    // failures and supplies the expected edges.
    KrzMesh* reference = BuildGrid(manager, 3);
    std::vector<int> expected;
    {
        Editor editor{reference};
        editor.AppendAllSides(true);
        expected = krztest::Edges(reference);
    }
    KrzMesh* mesh = BuildGrid(manager, 3);
    mesh->ShrinkToFit();
    const auto result = krztest::KrzFailEachAllocation([&](int) {
        // Each side appended with the check: a failed index build or growth falls back to the scan.
        const Plain plain{reference};
        bool grew = true;
        // Same order as AppendAllSides, which the expected list depends on. The two extra pairs
        // tried there add no edge and can be left out.
        for (int p = mesh->PolygonCount() - 1; p >= 0 && grew; --p) {
            const int first = mesh->PolygonFirstCorner(p);
            const int size = mesh->PolygonSize(p);
            for (int k = 0; k < size; ++k) {
                const int before = mesh->EdgeCount();
                const int a = plain.Point(first + (k + 1) % size);
                const int b = plain.Point(first + k);
                const int appended = mesh->AppendEdge(a, b, true);
                // A return of -1 has two causes. If a scan finds the pair, it was a plain refusal;
                // if not, and the count is unchanged, the append itself failed.
                if (appended == -1 && mesh->EdgeCount() == before && Plain{mesh}.Find(a, b, -1).first < 0) {
                    grew = false;  // the edge list itself could not grow: the rest would differ
                    break;
                }
            }
        }
        if (grew) {
            EXPECT_EQ(krztest::Edges(mesh), expected);
        }
        // Runs after a cut-short pass too: whatever edges did get in must be found just as a scan
        // finds them.
        ExpectSearchesMatchScan(mesh, "after failures");
        mesh->SetEdgeCount(0);  // frees the edges and the index made in this run
    });
    EXPECT_TRUE(result.completed);
}

TEST_F(MeshEdgeIndexTest, RemoveEdgesClosesUpEveryEdgeArrayInOrder)
{
    // Runs at the start, in the middle and at the end; the crease index array is shorter than
    // the edge list, so the indexes past its end remove nothing from it.
    KrzMesh* mesh = BuildGrid(manager, 8);
    mesh->GenerateEdges();
    const int edges = mesh->EdgeCount();
    KrzLayer* layer = mesh->LayerAt(0);
    ASSERT_NE(layer, nullptr);
    auto* smoothing = static_cast<KrzLayerElementSmoothing*>(layer->CreateElement(KrzLayerElementKind::Smoothing));
    auto* crease = static_cast<KrzLayerElementCrease*>(layer->CreateElement(KrzLayerElementKind::EdgeCrease));
    KrzArray<KrzDataType> types;
    // The two fields have elements of different size, so closing up has to move each array by its
    // own element width.
    types.Add(KrzGetBuiltInDataType(KrzBuiltInDataType::Number));
    types.Add(KrzGetBuiltInDataType(KrzBuiltInDataType::Bool));
    KrzArray<const char*> names;
    names.Add("weight");
    names.Add("on");
    KrzLayerElementUserData* data = KrzLayerElementUserData::Create(mesh, "data", 1, types, names);
    ASSERT_TRUE(smoothing && crease && data);
    layer->SetUserDataElement(data);
    smoothing->SetMappingMode(KrzMappingMode::ByEdge);
    smoothing->SetReferenceMode(KrzReferenceMode::Direct);
    crease->SetMappingMode(KrzMappingMode::ByEdge);
    crease->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    data->SetMappingMode(KrzMappingMode::ByEdge);
    data->SetReferenceMode(KrzReferenceMode::Direct);
    ASSERT_EQ(data->ResizeAllDirectArrays(edges), 2);
    // The crease indexes stop at edge 41. Removing 43 to 45 must not touch that array, and edge 42
    // is kept without having a crease.
    const int creaseCount = edges - 4;
    for (int e = 0; e < edges; ++e) {
        smoothing->GetDirectArray()->Add(e);
        if (e < creaseCount) crease->GetIndexArray()->Add(1000 + e);
        const double weight = 0.5 * e;
        const bool on = e % 3 == 0;
        // The values are passed by address, so the variable's type has to match the field: double
        // for Number, bool for Bool.
        data->GetFieldArray(0)->Overwrite(e, &weight);
        data->GetFieldArray(1)->Overwrite(e, &on);
    }
    const std::vector<int> before = krztest::Edges(mesh);
    std::set<int> removed = {0, 1, 2, edges - 3, edges - 2, edges - 1};
    for (int e = 5; e < edges - 5; e += 2) removed.insert(e);
    KrzArray<std::int32_t> remove;
    // A std::set iterates in ascending order without duplicates, so that is the form in which
    // RemoveEdges gets its list.
    for (int e : removed) remove.Add(e);
    ASSERT_EQ(mesh->RemoveEdges(remove), remove.GetCount());

    std::vector<int> kept;
    for (int e = 0; e < edges; ++e) {
        if (!removed.count(e)) kept.push_back(e);
    }
    std::vector<int> corners, smoothingValues, creaseValues, expectedCrease;
    std::vector<double> weights;
    std::vector<bool> flags;
    for (int e : kept) corners.push_back(before[static_cast<std::size_t>(e)]);
    EXPECT_EQ(krztest::Edges(mesh), corners);
    for (int i = 0; i < smoothing->GetDirectArray()->Count(); ++i) smoothingValues.push_back(smoothing->GetDirectArray()->GetAt(i));
    // Each smoothing value was its own edge number, so the remaining values must equal the list of
    // kept edges.
    EXPECT_EQ(smoothingValues, kept);
    for (int i = 0; i < crease->GetIndexArray()->Count(); ++i) creaseValues.push_back(crease->GetIndexArray()->GetAt(i));
    for (int e : kept) {
        if (e < creaseCount) expectedCrease.push_back(1000 + e);
    }
    EXPECT_EQ(creaseValues, expectedCrease);
    ASSERT_EQ(data->GetFieldArray(0)->Count(), static_cast<int>(kept.size()));
    ASSERT_EQ(data->GetFieldArray(1)->Count(), static_cast<int>(kept.size()));
    for (std::size_t i = 0; i < kept.size(); ++i) {
        // No stored weight is negative, so a CopyOut that writes nothing is noticed.
        double weight = -1.0;
        bool on = false;
        data->GetFieldArray(0)->CopyOut(static_cast<int>(i), &weight);
        data->GetFieldArray(1)->CopyOut(static_cast<int>(i), &on);
        EXPECT_EQ(weight, 0.5 * kept[i]);
        EXPECT_EQ(on, kept[i] % 3 == 0);
    }
}

TEST_F(MeshEdgeIndexTest, EdgeAdjacencySkipsRepeatedPairsAsTheWalkDoes)
{
    // Duplicates of generated edges, some reversed, appended after them: only the first edge of
    // each ordered pair gets polygons.
    for (unsigned seed : {4u, 6u}) {
        SCOPED_TRACE(seed);
        KrzMesh* mesh = BuildGrid(manager, seed);
        mesh->GenerateEdges();
        const int generated = mesh->EdgeCount();
        // Goes over every third edge from the last down and alternates the order of the ends. The
        // order passed does not fix the ends of the new edge, as AppendEdge stores the first side
        // that joins the pair in either direction.
        for (int e = generated - 1; e >= 0; e -= 3) {
            int a = 0;
            int b = 0;
            mesh->EdgeEnds(e, a, b);
            mesh->AppendEdge(e % 2 ? a : b, e % 2 ? b : a, false);
        }
        // The adjacency as the one-at-a-time walk gives it, from the public queries.
        const Plain plain{mesh};
        std::vector<std::vector<int>> polygonsOfEdge(static_cast<std::size_t>(mesh->EdgeCount()));
        std::vector<std::vector<int>> edgesOfPolygon(static_cast<std::size_t>(mesh->PolygonCount()));
        std::set<std::pair<int, int>> seen;
        for (int e = 0; e < mesh->EdgeCount(); ++e) {
            int a = 0;
            int b = 0;
            mesh->EdgeEnds(e, a, b);
            // The pair is ordered, so a-b and b-a count as different here. An edge whose pair was
            // seen before keeps an empty list.
            if (!seen.insert({a, b}).second) continue;
            for (int p = 0; p < mesh->PolygonCount(); ++p) {
                const int first = mesh->PolygonFirstCorner(p);
                const int size = mesh->PolygonSize(p);
                for (int k = 0; k < size; ++k) {
                    if (plain.Point(first + k) != a) continue;
                    // The point before or after a may be b, so a polygon counts whichever way it
                    // walks the side.
                    if (plain.Point(first + (k + 1) % size) != b && plain.Point(first + (k + size - 1) % size) != b) continue;
                    polygonsOfEdge[static_cast<std::size_t>(e)].push_back(p);
                    // Polygons are added in ascending order per edge and edges in ascending order
                    // per polygon; the comparisons below expect that order as well.
                    edgesOfPolygon[static_cast<std::size_t>(p)].push_back(e);
                }
            }
        }
        KrzArray<std::int32_t> edgePolygons, edgeOffsets, polygonEdges, polygonOffsets;
        ASSERT_TRUE(mesh->BuildEdgeAdjacency(edgePolygons, edgeOffsets, polygonEdges, polygonOffsets));
        for (int e = 0; e < mesh->EdgeCount(); ++e) {
            // The polygons of edge e fill the range from edgeOffsets[e] up to edgeOffsets[e + 1],
            // so the offsets need one entry more than there are edges. A repeated pair has an
            // empty range.
            std::vector<int> listed(edgePolygons.begin() + edgeOffsets[e], edgePolygons.begin() + edgeOffsets[e + 1]);
            EXPECT_EQ(listed, polygonsOfEdge[static_cast<std::size_t>(e)]) << "edge " << e;
        }
        for (int p = 0; p < mesh->PolygonCount(); ++p) {
            std::vector<int> listed;
            // A polygon's range may be longer than its list of edges; -1 marks the first unused
            // place, and reading stops there.
            for (int i = polygonOffsets[p]; i < polygonOffsets[p + 1] && polygonEdges[i] != -1; ++i) listed.push_back(polygonEdges[i]);
            EXPECT_EQ(listed, edgesOfPolygon[static_cast<std::size_t>(p)]) << "polygon " << p;
        }
    }
}
