// Mesh edges: generation order, queries, assignment, the corner-successor table, the edge lookup
// and its corner edges, edge adjacency and edge removal.
#include "geometry/KrzMesh.h"

#include "geometry/KrzLayer.h"

#include <algorithm>
#include <cstring>

namespace krzsdk {

namespace {

using detail::KrzEdgePairIndex;

// Argument order counts here. WalkEdges passes the smaller point first so that both directions of
// a side give one key, while the neighbour set stores pairs as directed and has to be asked both
// ways round.
std::uint64_t PackPair(int a, int b) noexcept
{
    return detail::KrzPackPointPair(a, b);
}

// Meshes with fewer corners are searched by a scan: an index would cost more than it saves.
constexpr int kEdgePairThreshold = 32;

// A side keyed by its pair of control points, with the corner it starts at (or the edge it
// belongs to).
struct SideKey {
    std::uint64_t pair;
    std::int32_t corner;
    // Ties on the pair fall back to the corner, so after sorting the first key of each run of
    // equal pairs holds the smallest corner or edge.
    bool operator<(const SideKey& other) const noexcept
    {
        return pair != other.pair ? pair < other.pair : corner < other.corner;
    }
};

// Used by GenerateEdges. The counter is read back from the array, so it stays equal to the number
// of edges really stored.
void AppendCallback(KrzArray<std::int32_t>& target, int corner, int& counter) noexcept
{
    target.Add(corner);
    counter = target.GetCount();
}

// Stores the running edge number at the slot of the corner the edge starts at. The target must
// have its capacity reserved beforehand, since a corner beyond it is not recorded.
void RecordAtCornerCallback(KrzArray<std::int32_t>& target, int corner, int& counter) noexcept
{
    // SetAt raises the count to corner + 1 and zeroes the slots it exposes.
    if (corner >= 0 && corner < target.GetCapacity()) target.SetAt(corner, counter);
    // Counted even when the corner was not stored, so the edges after it keep their numbers.
    ++counter;
}

// Closes up `count` values of `Size` bytes over the ones at the ascending indexes `drop` (those
// at or past the end are ignored), in one pass; the new count.
template <std::size_t Size>
int CloseUpValues(unsigned char* values, int count, std::size_t size, const std::int32_t* drop, int dropCount) noexcept
{
    // A Size of 0 selects the size given at run time; the fixed sizes let memcpy work with a
    // constant length.
    const std::size_t step = Size ? Size : size;
    std::int64_t kept = 0;
    int next = 0;
    for (std::int64_t at = 0; at < count; ++at) {
        // One cursor is enough because the indexes ascend strictly and are not negative; a
        // repeated or negative one would never match and would hold up all those behind it. With 5
        // values and drop {1, 3}, values 0, 2 and 4 move to slots 0, 1 and 2 and the result is 3.
        if (next < dropCount && drop[next] == at) {
            ++next;
            continue;
        }
        // kept is below at here, so source and destination are different whole values and cannot
        // overlap.
        if (kept != at) std::memcpy(values + kept * step, values + at * step, Size ? Size : size);
        ++kept;
    }
    return static_cast<int>(kept);
}

int CloseUp(unsigned char* values, int count, std::size_t size, const std::int32_t* drop, int dropCount) noexcept
{
    switch (size) {
    case 1: return CloseUpValues<1>(values, count, size, drop, dropCount);
    case 4: return CloseUpValues<4>(values, count, size, drop, dropCount);
    case 8: return CloseUpValues<8>(values, count, size, drop, dropCount);
    default: return CloseUpValues<0>(values, count, size, drop, dropCount);
    }
}

// Removes the entries at the ascending indexes from a layer element array in one pass; nothing
// when the array cannot be written.
void DropEntries(KrzLayerElementArray* array, const KrzArray<std::int32_t>& indexes) noexcept
{
    // An empty array is turned away before its first element is asked for.
    if (!array || array->Count() == 0 || array->GetElementSize() <= 0) return;
    auto* values = static_cast<unsigned char*>(array->GetWritablePointer(0));
    if (!values) return;
    const int count = array->Count();
    const int kept = CloseUp(values, count, static_cast<std::size_t>(array->GetElementSize()), indexes.begin(),
                             indexes.GetCount());
    if (kept < count) array->SetCount(kept);
}

} // namespace

// The pair index records edge numbers and the edge count, so it is dropped before the array
// changes.
bool KrzMesh::SetEdgeCount(int count) noexcept
{
    DropEdgePairs();
    return mEdges.Resize(count);
}

// Replaces all existing edges with one edge for each unordered pair of neighbouring points, in the
// order the polygons meet them. If WalkEdges runs short of memory the mesh is left without edges.
void KrzMesh::GenerateEdges() noexcept
{
    DropEdgePairs();
    mEdges.Free();
    int counter = 0;
    WalkEdges(mEdges, counter, &AppendCallback);
}

// Hands the callback the first corner of each distinct side, in polygon order. Triangles (0,1,2)
// and (2,1,3) occupy corners 0 to 5; corner 3 starts 2-1, which corner 1 already gave as 1-2, so
// corners 0, 1, 2, 4 and 5 are reported. When memory is short nothing is reported and the counter
// stays as it was.
void KrzMesh::WalkEdges(KrzArray<std::int32_t>& target, int& counter, EdgeCallback callback) const noexcept
{
    if (!callback) return;
    // One flat sort in place of a multimap: for each unordered pair the smallest starting corner is
    // the side the walk meets first; the walk then reports exactly those corners in order.
    const int corners = mCorners.GetCount();
    KrzArray<SideKey> sides;
    if (corners == 0 || !sides.Reserve(corners)) return;
    for (const KrzMeshPolygon& polygon : mPolygons) {
        for (int k = 0; k < polygon.size; ++k) {
            // Summed in 64 bits so that a large firstCorner cannot overflow before the range test.
            const std::int64_t global = std::int64_t(polygon.firstCorner) + k;
            if (global < 0 || global >= corners) continue;
            const int a = mCorners[static_cast<int>(global)];
            // The polygon is known here: no search for the corner's successor.
            const std::int64_t following = k + 1 < polygon.size ? global + 1 : polygon.firstCorner;
            // A successor outside the corner array counts as point -1, so the side still gets a
            // key and is still reported.
            const int b = following >= 0 && following < corners ? mCorners[static_cast<int>(following)] : -1;
            SideKey key{PackPair(std::min(a, b), std::max(a, b)), static_cast<std::int32_t>(global)};
            sides.Add(key);
        }
    }
    if (sides.GetCount() == 0) return;
    std::sort(sides.begin(), sides.end());
    KrzArray<std::uint8_t> first;
    if (!first.Resize(corners)) return;
    for (int i = 0; i < sides.GetCount(); ++i) {
        // The sort put the smallest corner at the head of each run of equal pairs, so only that
        // one is flagged.
        if (i == 0 || sides[i].pair != sides[i - 1].pair) first[sides[i].corner] = 1;
    }
    // A second walk over the polygons is needed because the sorted keys are in order of points,
    // while edges are numbered in order of polygons.
    for (const KrzMeshPolygon& polygon : mPolygons) {
        for (int k = 0; k < polygon.size; ++k) {
            const std::int64_t global = std::int64_t(polygon.firstCorner) + k;
            if (global < 0 || global >= corners || !first[static_cast<int>(global)]) continue;
            // A corner listed by two polygon records is reported once.
            first[static_cast<int>(global)] = 0;
            callback(target, static_cast<int>(global), counter);
        }
    }
}

// The control point after the corner within its own polygon, wrapping at the end: for a polygon of
// 4 corners starting at 8, corner 11 is followed by corner 8. Gives -1 for a corner in no polygon,
// unlike EdgeEnds, which then takes the next corner of the array.
int KrzMesh::NextCornerPoint(int corner) const noexcept
{
    const int polygon = PolygonOfCorner(corner);
    if (polygon < 0) return -1;
    const KrzMeshPolygon& record = mPolygons[polygon];
    const std::int64_t next = std::int64_t(corner) + 1 < std::int64_t(record.firstCorner) + record.size
                                  ? std::int64_t(corner) + 1
                                  : record.firstCorner;
    return CornerPoint(static_cast<int>(next));
}

// Binary search over the polygon records, which must therefore be ordered by firstCorner and must
// not overlap. With corners 0-2 and 3-6 in two polygons, corner 5 is past the first and inside the
// second, so the result is 1. An empty polygon contains no corner and sends the search onward.
int KrzMesh::PolygonOfCorner(int corner) const noexcept
{
    if (corner < 0) return -1;
    int low = 0;
    int high = mPolygons.GetCount() - 1;
    while (low <= high) {
        const int mid = low + (high - low) / 2;
        const KrzMeshPolygon& record = mPolygons[mid];
        if (corner < record.firstCorner) {
            high = mid - 1;
        } else if (std::int64_t(corner) >= std::int64_t(record.firstCorner) + record.size) {
            low = mid + 1;
        } else {
            return mid;
        }
    }
    return -1;
}

int KrzMesh::PolygonOfEdge(int edge) const noexcept
{
    if (edge < 0 || edge >= mEdges.GetCount()) return -1;
    return PolygonOfCorner(mEdges[edge]);
}

// Finds the lowest edge joining a and b in either direction among the first `limit` edges, -1
// meaning all of them. `reversed` is written only on a hit: 0 when the edge runs from a to b, 1
// when it runs from b to a. The index and the scan must give the same answer, since which one runs
// depends on the size and state of the mesh.
int KrzMesh::FindEdge(int a, int b, int& reversed, int limit) const noexcept
{
    const int points = ControlPointCount();
    if (a < 0 || b < 0 || a >= points || b >= points) return -1;
    if (limit == -1) limit = mEdges.GetCount();
    if (limit < 0 || limit > mEdges.GetCount()) return -1;
    if (KrzEdgePairIndex* index = EdgePairs()) {
        KrzEdgePairIndex::Entry* entry = index->Find(detail::KrzPackUnorderedPair(a, b));
        if (!entry || entry->edgeCount <= 0) return -1;
        // Removing the lowest edge of a pair leaves its successor unknown. It is searched for here
        // once and kept in the entry, which stores its key plus one.
        if (entry->firstEdge == KrzEdgePairIndex::kUnknown) entry->firstEdge = FirstEdgeOfPair(entry->keyPlusOne - 1);
        const int first = entry->firstEdge;
        // firstEdge is the lowest edge of the pair, so if it is not below the limit no other edge
        // of the pair is either.
        if (first < 0 || first >= limit) return -1;
        // The edge joins a and b: it runs from a unless it starts at b.
        reversed = a == b || CornerPoint(mEdges[first]) == a ? 0 : 1;
        return first;
    }
    for (int e = 0; e < limit; ++e) {
        const int corner = mEdges[e];
        const int g = CornerPoint(corner);
        // A cheap test on the starting point, which spares most edges the binary search for their
        // polygon.
        if (g != a && g != b) continue;
        if (PolygonOfCorner(corner) < 0) continue;
        const int h = NextCornerPoint(corner);
        if (g == a && h == b) {
            reversed = 0;
            return e;
        }
        if (g == b && h == a) {
            reversed = 1;
            return e;
        }
    }
    return -1;
}

// Gives the points in the direction the edge is stored; both are -1 when the edge or its corner is
// out of range. The successor table, when present, replaces the binary search for the polygon,
// which pays off in loops over all edges.
void KrzMesh::EdgeEnds(int edge, int& a, int& b) const noexcept
{
    a = -1;
    b = -1;
    if (edge < 0 || edge >= mEdges.GetCount()) return;
    const int corner = mEdges[edge];
    if (corner < 0 || corner >= mCorners.GetCount()) return;
    a = mCorners[corner];
    if (mCornerSuccessorsPresent && corner < mCornerSuccessors.GetCount()) {
        // The table marks only last corners; any other corner is followed by the next one.
        b = mCornerSuccessors[corner] != -1 ? mCornerSuccessors[corner]
                                            : (corner + 1 < mCorners.GetCount() ? mCorners[corner + 1] : -1);
        return;
    }
    const int polygon = PolygonOfCorner(corner);
    if (polygon >= 0) {
        b = NextCornerPoint(corner);
        return;
    }
    // A corner in no polygon has no wrap-around, so the next corner of the array stands in, or -1
    // at its end.
    b = corner + 1 < mCorners.GetCount() ? mCorners[corner + 1] : -1;
}

// Looks through the polygon corners that use point a for a side leading to b, and returns the
// corner where that side starts. fromB tells that the side runs from b to a, so it starts at the
// corner before a. The early return leaves fromB unwritten, so callers set it beforehand.
int KrzMesh::SideAtPoint(int a, int b, bool& fromB) const noexcept
{
    if (!mEdgeLookupPresent || a < 0 || a >= mPointCornerCounts.GetCount()) return -1;
    const int begin = mPointCornerOffsets[a];
    const int end = begin + mPointCornerCounts[a];
    for (int i = begin; i < end && i < mPointCorners.GetCount(); ++i) {
        const KrzMeshPolygonCorner entry = mPointCorners[i];
        const KrzMeshPolygon& record = mPolygons[entry.polygon];
        // Adding size - 1 before the remainder steps back without going negative: in a polygon of
        // 4, corner 0 gives (0 + 3) % 4 = 3.
        const int previous = record.firstCorner + (entry.corner + record.size - 1) % record.size;
        const int next = record.firstCorner + (entry.corner + 1) % record.size;
        fromB = CornerPoint(previous) == b;
        if (fromB) return previous;
        if (CornerPoint(next) == b) return record.firstCorner + entry.corner;
    }
    return -1;
}

// The edge on the side starting at this corner of the polygon. It is read from the corner edges
// after BeginEdgeLookup and searched for otherwise.
int KrzMesh::EdgeOfCorner(int polygon, int corner) const noexcept
{
    const int global = GlobalCorner(polygon, corner);
    if (global < 0) return -1;
    const int a = mCorners[global];
    const KrzMeshPolygon& record = mPolygons[polygon];
    const int b = CornerPoint(corner + 1 < record.size ? global + 1 : record.firstCorner);
    // BuildEdgeLookup alone only reserves mCornerEdges, so its count stays short until
    // BeginEdgeLookup has filled it; until then the search answers.
    if (!mEdgeLookupPresent || mCornerEdges.GetCount() < mCorners.GetCount()) return FindEdge(a, b);
    bool fromB = false;
    const int start = SideAtPoint(a, b, fromB);
    if (start >= 0) return mCornerEdges[start];
    return -1;
}

// Directed: a stored a-b does not answer for b-a, so AssignEdgeCorner asks for both.
bool KrzMesh::HasNeighbour(int a, int b) const noexcept
{
    return mPointNeighbours.Contains(PackPair(a, b));
}

bool KrzMesh::AddNeighbour(int a, int b) noexcept
{
    return mPointNeighbours.Insert(PackPair(a, b));
}

// Adds an edge between a and b and returns its index, or -1 when it cannot be added. With `check`,
// an edge that already joins the points in either direction also gives -1.
int KrzMesh::AppendEdge(int a, int b, bool check) noexcept
{
    if (check && FindEdge(a, b) >= 0) return -1;
    const int index = mEdges.GetCount();
    // An index current before the new entry follows it from its assignment on; one built during
    // the assignment counted the entry's placeholder corner like any other.
    const bool indexed = EdgePairs() != nullptr;
    // The new slot has to exist before AssignEdgeCorner accepts its index; corner 0 is only a
    // placeholder until then.
    if (mEdges.Add(0) < 0) return -1;
    // Growing mEdges changed the shape, and without this update the next EdgePairs call would
    // discard an index that is still right.
    if (indexed) mEdgePairs.SetShape(TopologyShape());
    // The duplicate test was done above, so it is not repeated. `indexed` goes in as `fresh`,
    // because the index never listed the placeholder and must not have it taken off.
    const int result = AssignEdgeCorner(index, a, b, false, -1, indexed);
    if (result < 0) {
        mEdges.RemoveLast();
        // The index is current again once the placeholder is gone. An index built during the
        // assignment did count the placeholder, so its shape is left unmatched and it will be
        // discarded.
        if (indexed && mEdgePairs.IsBuilt()) mEdgePairs.SetShape(TopologyShape());
    }
    return result;
}

int KrzMesh::AssignEdge(int edge, int a, int b, bool check, int limit) noexcept
{
    return AssignEdgeCorner(edge, a, b, check, limit, false);
}

// Points an existing edge at a corner whose side joins a and b. Returns the edge, -1 for bad
// arguments or when no polygon has such a side, and -2 when `check` finds the pair taken. `limit`
// bears only on the FindEdge test. A failed call leaves mEdges[edge] as it was.
int KrzMesh::AssignEdgeCorner(int edge, int a, int b, bool check, int limit, bool fresh) noexcept
{
    const int points = ControlPointCount();
    if (a < 0 || b < 0 || a >= points || b >= points || edge < 0 || edge >= mEdges.GetCount()) return -1;
    if (check) {
        if (mEdgeLookupPresent) {
            if (HasNeighbour(a, b) || HasNeighbour(b, a)) return -2;
        } else {
            int reversed = 0;
            if (FindEdge(a, b, reversed, limit) >= 0) return -2;
        }
    }
    // Kept because the index must take the edge off its old pair after the slot has been
    // overwritten.
    const int old = mEdges[edge];
    if (mEdgeLookupPresent) {
        bool fromB = false;
        const int start = SideAtPoint(a, b, fromB);
        if (start < 0) return -1;
        mEdges[edge] = start;
        NoteEdgeCorner(edge, old, fresh, nullptr);
        // The pair is stored in the direction of the side found, which may be the opposite of the
        // one asked for.
        if (fromB) AddNeighbour(b, a);
        else AddNeighbour(a, b);
        return edge;
    }
    if (const KrzEdgePairIndex* index = EdgePairs()) {
        const std::uint64_t key = detail::KrzPackUnorderedPair(a, b);
        const KrzEdgePairIndex::Entry* entry = index->Find(key);
        if (!entry || entry->firstCorner < 0) return -1;
        mEdges[edge] = entry->firstCorner;
        NoteEdgeCorner(edge, old, fresh, &key);  // the corner was listed under this pair
        return edge;
    }
    // Reached only when EdgePairs gave no index, so there is none to update after the write. The
    // first match in polygon order wins, the same corner the index keeps as firstCorner.
    for (const KrzMeshPolygon& polygon : mPolygons) {
        for (int k = 0; k < polygon.size; ++k) {
            const std::int64_t global = std::int64_t(polygon.firstCorner) + k;
            if (global < 0 || global >= mCorners.GetCount()) continue;
            const int g = mCorners[static_cast<int>(global)];
            const int h = NextCornerPoint(static_cast<int>(global));
            if ((g == a && h == b) || (g == b && h == a)) {
                mEdges[edge] = static_cast<std::int32_t>(global);
                return edge;
            }
        }
    }
    return -1;
}

// Goes through the pair of points, so the edge may end up at a corner of another polygon sharing
// the side. Gives -1 if the side already has an edge.
int KrzMesh::AppendPolygonEdge(int polygon, int corner) noexcept
{
    const int global = GlobalCorner(polygon, corner);
    if (global < 0) return -1;
    return AppendEdge(mCorners[global], NextCornerPoint(global), true);
}

// Stores exactly the corner given, unlike AppendPolygonEdge. It refuses when any edge already
// joins the two points, including this edge itself.
bool KrzMesh::AssignPolygonEdge(int edge, int polygon, int corner) noexcept
{
    const int global = GlobalCorner(polygon, corner);
    if (global < 0 || edge < 0 || edge >= mEdges.GetCount()) return false;
    if (FindEdge(mCorners[global], NextCornerPoint(global)) >= 0) return false;
    const int old = mEdges[edge];
    mEdges[edge] = global;
    NoteEdgeCorner(edge, old, false, nullptr);
    return true;
}

// ---------------------------------------------------------------------------------------------
// The edge pair index

std::int32_t* KrzMesh::PolygonCornerIndices() noexcept
{
    if (mCorners.GetCount() == 0) return nullptr;
    // The caller may write through the pointer, after which the sides in the index could no longer
    // be relied on.
    DropEdgePairs();
    std::int32_t* corners = mCorners.GetAddressAt(0);
    // While the corners stay at this address EdgePairs builds no index, and searches fall back to
    // scanning.
    mLentCorners = corners;
    return corners;
}

// Addresses and counts only. It reveals a reallocated or resized array but not a value changed in
// place, so code that writes to mEdges directly must report it through NoteEdgeCorner or drop the
// index.
detail::KrzEdgePairIndex::Shape KrzMesh::TopologyShape() const noexcept
{
    KrzEdgePairIndex::Shape shape;
    shape.polygons = mPolygons.begin();
    shape.corners = mCorners.begin();
    shape.edges = mEdges.begin();
    shape.polygonCount = mPolygons.GetCount();
    shape.cornerCount = mCorners.GetCount();
    shape.edgeCount = mEdges.GetCount();
    return shape;
}

// FindEdge and the scan of AssignEdge match a side only when both its ends are control points
// (a query's a and b never are negative); a corner in no polygon has no next corner, so no side.
bool KrzMesh::SideKeyOfCorner(int corner, std::uint64_t& key) const noexcept
{
    const int g = CornerPoint(corner);
    if (g < 0) return false;
    const int h = NextCornerPoint(corner);
    if (h < 0) return false;
    key = detail::KrzPackUnorderedPair(g, h);
    return true;
}

// Returns an index matching the present arrays, building it when needed, or null, in which case
// the caller has to scan. It may clear and rebuild the index even though the method is const.
detail::KrzEdgePairIndex* KrzMesh::EdgePairs() const noexcept
{
    if (mEdgePairs.IsBuilt()) {
        // A mismatch means the arrays were moved or resized since the index was built, so it is
        // cleared and the tests below decide whether to build anew.
        if (mEdgePairs.GetShape() == TopologyShape()) return &mEdgePairs;
        mEdgePairs.Clear();
    }
    if (mCorners.GetCount() < kEdgePairThreshold) return nullptr;
    // Corners lent out for writing may change under the index without the mesh knowing.
    if (mLentCorners != nullptr && mLentCorners == mCorners.begin()) return nullptr;
    if (!BuildEdgePairs()) {
        mEdgePairs.Clear();
        return nullptr;
    }
    return &mEdgePairs;
}

bool KrzMesh::BuildEdgePairs() const noexcept
{
    mEdgePairs.Clear();
    // Every pair is the side of a corner.
    if (!mEdgePairs.Reserve(static_cast<std::uint32_t>(mCorners.GetCount()))) return false;
    // The first corner of each pair in the order AssignEdge's scan meets them.
    for (const KrzMeshPolygon& polygon : mPolygons) {
        for (int k = 0; k < polygon.size; ++k) {
            const std::int64_t global = std::int64_t(polygon.firstCorner) + k;
            if (global < 0 || global >= mCorners.GetCount()) continue;
            std::uint64_t key = 0;
            if (!SideKeyOfCorner(static_cast<int>(global), key)) continue;
            KrzEdgePairIndex::Entry* entry = mEdgePairs.FindOrAdd(key);
            if (!entry) return false;
            // Only the first corner met is kept; later sides of the same pair leave it alone.
            if (entry->firstCorner == KrzEdgePairIndex::kNone) entry->firstCorner = static_cast<std::int32_t>(global);
        }
    }
    mEdgePairs.SetShape(TopologyShape());
    // Marked before the edges go in, because IndexEdgeCorner does nothing on an unbuilt index. If
    // memory runs out the index is cleared, which ends the loop and makes the result false.
    mEdgePairs.MarkBuilt();
    for (int e = 0; e < mEdges.GetCount() && mEdgePairs.IsBuilt(); ++e) IndexEdgeCorner(e, mEdges[e], +1);
    return mEdgePairs.IsBuilt();
}

// An edge whose corner starts no side is left out, just as the scan in FindEdge passes it over.
void KrzMesh::IndexEdgeCorner(int edge, int corner, int change) const noexcept
{
    std::uint64_t key = 0;
    if (mEdgePairs.IsBuilt() && SideKeyOfCorner(corner, key)) IndexEdgeKey(edge, key, change);
}

// Adds the edge to its pair for a positive change and takes it off otherwise, keeping firstEdge
// the lowest edge of the pair or marked unknown.
void KrzMesh::IndexEdgeKey(int edge, std::uint64_t key, int change) const noexcept
{
    KrzEdgePairIndex::Entry* entry = change > 0 ? mEdgePairs.FindOrAdd(key) : mEdgePairs.Find(key);
    if (!entry) {
        // Memory short: without the entry the index would misanswer.
        if (change > 0) mEdgePairs.Clear();
        return;
    }
    if (change > 0) {
        ++entry->edgeCount;
        // An unknown first edge stays unknown, since one lower than this edge may still be listed.
        if (entry->firstEdge == KrzEdgePairIndex::kNone || (entry->firstEdge >= 0 && edge < entry->firstEdge))
            entry->firstEdge = edge;
        return;
    }
    // The entry outlives its last edge because its firstCorner still serves AssignEdgeCorner. With
    // edges 2 and 7 on a pair, removing 7 leaves 2 as the first, while removing 2 leaves it
    // unknown.
    if (--entry->edgeCount <= 0) {
        entry->edgeCount = 0;
        entry->firstEdge = KrzEdgePairIndex::kNone;
    } else if (entry->firstEdge == edge) {
        entry->firstEdge = KrzEdgePairIndex::kUnknown;  // found again by the next search of the pair
    }
}

// Call after mEdges[edge] has its new corner: the old one comes from the argument, the new one
// from the array. A given key saves working out the pair again, and `fresh` skips the removal for
// an edge that was never listed.
void KrzMesh::NoteEdgeCorner(int edge, int oldCorner, bool fresh, const std::uint64_t* key) noexcept
{
    if (!mEdgePairs.IsBuilt()) return;
    if (!(mEdgePairs.GetShape() == TopologyShape())) {
        mEdgePairs.Clear();
        return;
    }
    if (!fresh) IndexEdgeCorner(edge, oldCorner, -1);
    if (!mEdgePairs.IsBuilt()) return;
    if (key) IndexEdgeKey(edge, *key, +1);
    else IndexEdgeCorner(edge, mEdges[edge], +1);
}

// A scan over all edges that repairs an unknown firstEdge; FindEdge stores the result so it is not
// repeated for each query.
int KrzMesh::FirstEdgeOfPair(std::uint64_t key) const noexcept
{
    for (int e = 0; e < mEdges.GetCount(); ++e) {
        std::uint64_t side = 0;
        if (SideKeyOfCorner(mEdges[e], side) && side == key) return e;
    }
    return KrzEdgePairIndex::kNone;
}

// Holds, for the last corner of each polygon, the point it wraps round to, and -1 elsewhere. A
// triangle with points 5, 6, 7 gives -1, -1, 5. If the table cannot be allocated it is not marked
// present and EdgeEnds searches for the polygon instead.
void KrzMesh::BuildCornerSuccessors() noexcept
{
    if (mCornerSuccessorsPresent) return;
    if (!mCornerSuccessors.Resize(mCorners.GetCount())) return;
    for (std::int32_t& entry : mCornerSuccessors) entry = -1;
    for (const KrzMeshPolygon& polygon : mPolygons) {
        if (polygon.size < 1) continue;
        const std::int64_t last = std::int64_t(polygon.firstCorner) + polygon.size - 1;
        // A polygon reaching outside the corner array gets no entry.
        if (polygon.firstCorner < 0 || last >= mCorners.GetCount()) continue;
        mCornerSuccessors[static_cast<int>(last)] = mCorners[polygon.firstCorner];
    }
    mCornerSuccessorsPresent = true;
}

void KrzMesh::DropCornerSuccessors() noexcept
{
    mCornerSuccessors.Free();
    mCornerSuccessorsPresent = false;
}

void KrzMesh::DropEdgeLookup() noexcept
{
    mPointCorners.Free();
    mPointCornerOffsets.Free();
    mPointCornerCounts.Free();
    mPointNeighbours.Clear();
    mCornerEdges.Free();
    mEdgeLookupPresent = false;
}

// Groups the polygon corners by control point in a counting sort: count per point, turn the counts
// into offsets, then place the corners. Corners with points 0,1,2,2,1,3 give counts 1,2,2,1 and
// offsets 0,1,3,5,6. It also records the directed neighbours of the existing edges. On failure of
// the corner tables everything is dropped and mEdgeLookupPresent stays false.
void KrzMesh::BuildEdgeLookup() noexcept
{
    if (mEdgeLookupPresent) return;
    DropEdgeLookup();
    const int n = ControlPointCount();
    // One offset more than there are points, so the last holds the total; BeginEdgeLookup compares
    // it with the corner count.
    bool ok = mPointCornerCounts.Resize(n) && mPointCornerOffsets.Resize(n + 1);
    if (ok) {
        for (const std::int32_t point : mCorners) {
            if (point >= 0 && point < n) ++mPointCornerCounts[point];
        }
        std::int64_t running = 0;
        for (int p = 0; p < n; ++p) {
            mPointCornerOffsets[p] = static_cast<std::int32_t>(running);
            running += mPointCornerCounts[p];
        }
        mPointCornerOffsets[n] = static_cast<std::int32_t>(running);
        ok = mPointCorners.Resize(static_cast<int>(running));
    }
    if (ok && n > 0) {
        // How many corners each point has had placed so far, which is the next free slot within
        // its run.
        KrzArray<std::int32_t> fill;
        ok = fill.Resize(n);
        for (int p = 0; ok && p < mPolygons.GetCount(); ++p) {
            const KrzMeshPolygon& polygon = mPolygons[p];
            for (int k = 0; k < polygon.size; ++k) {
                const std::int64_t global = std::int64_t(polygon.firstCorner) + k;
                if (global < 0 || global >= mCorners.GetCount()) continue;
                const int point = mCorners[static_cast<int>(global)];
                if (point < 0 || point >= n) continue;
                const int slot = mPointCornerOffsets[point] + fill[point];
                // A corner listed by two records would overrun its point's run.
                if (fill[point] >= mPointCornerCounts[point]) continue;
                ++fill[point];
                mPointCorners[slot] = KrzMeshPolygonCorner{p, k};
            }
        }
    }
    if (!ok) {
        DropEdgeLookup();
        return;
    }
    // Needed only for the EdgeEnds calls in the loop below, and dropped straight after it.
    BuildCornerSuccessors();
    if (mEdges.GetCount() > 0 && mPointNeighbours.Reserve(static_cast<std::uint32_t>(mEdges.GetCount()))) {
        for (int e = 0; e < mEdges.GetCount(); ++e) {
            int a = -1;
            int b = -1;
            EdgeEnds(e, a, b);
            if (a >= 0 && b >= 0 && a < n) mPointNeighbours.Insert(PackPair(a, b));  // room reserved
        }
    }
    DropCornerSuccessors();
    // Reserved but not filled: RecordAtCornerCallback stores only within the capacity, and the
    // zero count tells EdgeOfCorner that the table is not ready.
    if (mCorners.GetCount() > 0 && !mCornerEdges.Reserve(mCorners.GetCount())) {
        DropEdgeLookup();
        return;
    }
    mEdgeLookupPresent = true;
}

// Builds the lookup and then numbers the edges by starting corner, so that EdgeOfCorner can read
// them. The numbers are counted along the polygon walk, as GenerateEdges does, and not read from
// mEdges.
void KrzMesh::BeginEdgeLookup() noexcept
{
    BuildEdgeLookup();
    if (!mEdgeLookupPresent) return;
    int counter = 0;
    const int n = ControlPointCount();
    const int corners = mCorners.GetCount();
    // With every corner in a point's run and the polygons end to end, the first side of each
    // pair of points is found in the run of its point, without sorting every side.
    bool direct = mPointCornerOffsets.GetCount() == n + 1 && mPointCornerOffsets[n] == corners;
    std::int64_t expected = 0;
    for (int p = 0; direct && p < mPolygons.GetCount(); ++p) {
        // Each polygon must start where the previous one ended; only then can the loops below
        // index the corners without range checks.
        direct = mPolygons[p].firstCorner == expected && mPolygons[p].size >= 0;
        expected += mPolygons[p].size;
    }
    // The smallest corner starting a side between a and b, from a's run.
    auto firstSideStart = [this](int a, int b) noexcept {
        int first = INT32_MAX;
        const int begin = mPointCornerOffsets[a];
        const int end = begin + mPointCornerCounts[a];
        for (int i = begin; i < end; ++i) {
            const KrzMeshPolygonCorner entry = mPointCorners[i];
            const KrzMeshPolygon& record = mPolygons[entry.polygon];
            const int here = record.firstCorner + entry.corner;
            const int previous = record.firstCorner + (entry.corner + record.size - 1) % record.size;
            const int next = record.firstCorner + (entry.corner + 1) % record.size;
            // a can begin the side, with b next, or end it, with b before it; the smaller starting
            // corner of the two is kept.
            if (mCorners[next] == b && here < first) first = here;
            if (mCorners[previous] == b && previous < first) first = previous;
        }
        return first;
    };
    // Gaps, overlaps or corners outside every polygon go to the general walk, which checks its
    // ranges. Both ways number the edges alike.
    if (!direct || expected != corners) {
        WalkEdges(mCornerEdges, counter, &RecordAtCornerCallback);
    } else {
        for (const KrzMeshPolygon& polygon : mPolygons) {
            for (int k = 0; k < polygon.size; ++k) {
                const int global = polygon.firstCorner + k;
                const int b = mCorners[k + 1 < polygon.size ? global + 1 : polygon.firstCorner];
                // Records the corner only if no smaller one starts the same pair. For triangles
                // (0,1,2) and (2,1,3), corner 3 finds corner 1 and is passed over, so corners 0 to
                // 5 end up with 0, 1, 2, 0, 3, 4.
                if (firstSideStart(mCorners[global], b) == global) RecordAtCornerCallback(mCornerEdges, global, counter);
            }
        }
    }
    // Every corner gets an entry (0 where no edge starts) so that lookups may read any corner.
    if (mCorners.GetCount() > mCornerEdges.GetCount()) mCornerEdges.SetAt(mCorners.GetCount() - 1, 0);
}

void KrzMesh::EndEdgeLookup() noexcept
{
    mCornerEdges.Free();
    DropEdgeLookup();
}

// Fills two tables with offsets: the polygons at each edge and the edges of each polygon, entry i
// running from offset i up to offset i + 1. Triangles (0,1,2) and (2,1,3) with generated edges
// give edge offsets 0,1,3,4,5,6 and polygon edges 0,1,2 and 1,3,4. It uses the edge lookup and
// drops it at the end, even one that was present before the call.
bool KrzMesh::BuildEdgeAdjacency(KrzArray<std::int32_t>& edgePolygons, KrzArray<std::int32_t>& edgePolygonOffsets,
                                 KrzArray<std::int32_t>& polygonEdges, KrzArray<std::int32_t>& polygonEdgeOffsets) noexcept
{
    edgePolygons.Free();
    edgePolygonOffsets.Free();
    polygonEdges.Free();
    polygonEdgeOffsets.Free();
    BuildEdgeLookup();
    const int polygons = mPolygons.GetCount();
    const int edges = mEdges.GetCount();
    bool ok = mEdgeLookupPresent && polygonEdgeOffsets.Resize(polygons + 1) && edgePolygonOffsets.Resize(edges + 1) &&
              (mCorners.GetCount() == 0 || polygonEdges.Resize(mCorners.GetCount())) &&
              (edges == 0 || edgePolygons.Reserve(edges * 3 > 0 ? edges * 3 : edges));
    KrzArray<std::int32_t> used;
    ok = ok && (polygons == 0 || used.Resize(polygons));
    // Which edges repeat the ordered pair of an earlier one: one sort of (pair, edge) keys.
    KrzArray<std::uint8_t> repeated;
    ok = ok && (edges == 0 || repeated.Resize(edges));
    if (ok && edges > 0) {
        KrzArray<SideKey> pairs;
        ok = pairs.Reserve(edges);
        const int n = ControlPointCount();
        for (int e = 0; ok && e < edges; ++e) {
            const int a = CornerPoint(mEdges[e]);
            if (a < 0 || a >= n) continue;
            int ea = -1;
            int b = -1;
            EdgeEnds(e, ea, b);
            // The corner field carries the edge number here. The pair keeps its direction, so
            // edges running opposite ways between two points are not taken as repeats.
            pairs.Add(SideKey{PackPair(a, b), e});
        }
        std::sort(pairs.begin(), pairs.end());
        for (int i = 1; ok && i < pairs.GetCount(); ++i) {
            if (pairs[i].pair == pairs[i - 1].pair) repeated[pairs[i].corner] = 1;
        }
    }
    if (ok) {
        std::int64_t running = 0;
        for (int p = 0; p < polygons; ++p) {
            polygonEdgeOffsets[p] = static_cast<std::int32_t>(running);
            running += mPolygons[p].size > 0 ? mPolygons[p].size : 0;
        }
        polygonEdgeOffsets[polygons] = static_cast<std::int32_t>(running);
        // Slots that no edge fills stay at -1.
        for (std::int32_t& entry : polygonEdges) entry = -1;
        const int n = ControlPointCount();
        for (int e = 0; e < edges && ok; ++e) {
            // Written before any skip, so an edge with no valid start or a repeated pair still
            // gets an empty run.
            edgePolygonOffsets[e] = edgePolygons.GetCount();
            const int corner = mEdges[e];
            const int a = CornerPoint(corner);
            if (a < 0 || a >= n) continue;
            int ea = -1;
            int b = -1;
            EdgeEnds(e, ea, b);
            if (repeated[e]) continue;
            const int begin = mPointCornerOffsets[a];
            const int end = begin + mPointCornerCounts[a];
            for (int i = begin; i < end && ok; ++i) {
                const KrzMeshPolygonCorner entry = mPointCorners[i];
                const KrzMeshPolygon& record = mPolygons[entry.polygon];
                const int previous = record.firstCorner + (entry.corner + record.size - 1) % record.size;
                const int next = record.firstCorner + (entry.corner + 1) % record.size;
                // The polygon counts if b lies on either side of a, whichever way the polygon runs
                // along the edge.
                if (CornerPoint(previous) != b && CornerPoint(next) != b) continue;
                if (edgePolygons.Add(entry.polygon) < 0) ok = false;
                // Never more entries for a polygon than it has corners.
                if (used[entry.polygon] < record.size) {
                    // Filled in order of edge number, so a slot's position does not tell which
                    // corner of the polygon the edge starts at.
                    polygonEdges[polygonEdgeOffsets[entry.polygon] + used[entry.polygon]] = e;
                    ++used[entry.polygon];
                }
            }
        }
        if (edges >= 0) edgePolygonOffsets[edges] = edgePolygons.GetCount();
    }
    DropEdgeLookup();
    // Either all four arrays are complete or all four are empty.
    if (!ok) {
        edgePolygons.Free();
        edgePolygonOffsets.Free();
        polygonEdges.Free();
        polygonEdgeOffsets.Free();
    }
    return ok;
}

// Removes the listed edges and their entries in the per-edge elements of layer 0. The list must
// ascend strictly and lie in range. Returns the number removed, 0 for an empty list, or -1 with
// nothing changed when the list is invalid or there is no layer.
int KrzMesh::RemoveEdges(const KrzArray<std::int32_t>& edges) noexcept
{
    const int n = edges.GetCount();
    if (n == 0) return 0;
    KrzLayer* layer = LayerCount() > 0 ? LayerAt(0) : nullptr;
    // Testing the last index covers the upper bound for all of them, given the ascending order
    // confirmed by the loop below.
    if (!layer || edges.GetLast() >= mEdges.GetCount()) return -1;
    for (int i = 0; i < n; ++i) {
        if (edges[i] < 0 || (i > 0 && edges[i] <= edges[i - 1])) return -1;
    }
    DropEdgePairs();
    const int kept = CloseUp(reinterpret_cast<unsigned char*>(mEdges.begin()), mEdges.GetCount(), sizeof(std::int32_t),
                             edges.begin(), n);
    // CloseUp has moved the surviving edges to the front; this cuts off the leftover tail.
    mEdges.RemoveRange(kept, mEdges.GetCount() - kept);
    auto removeEntries = [&](KrzLayerElement* element, bool userData) noexcept {
        if (!element || element->GetMappingMode() != KrzMappingMode::ByEdge) return;
        KrzLayerElementArray* array = nullptr;
        // With indexed values only the index array has one entry per edge; the direct array is
        // left alone, as other edges may refer to its values.
        if (element->GetReferenceMode() == KrzReferenceMode::IndexToDirect) array = element->GetIndexArray();
        else if (element->GetReferenceMode() == KrzReferenceMode::Direct) array = element->GetDirectArrayBase();
        // Direct user data keeps a separate array for each field, and each must lose the same
        // entries to stay in step with the edges.
        if (userData && element->GetReferenceMode() == KrzReferenceMode::Direct) {
            auto* data = static_cast<KrzLayerElementUserData*>(element);
            for (int f = 0; f < data->GetFieldCount(); ++f) DropEntries(data->GetFieldArray(f), edges);
            return;
        }
        DropEntries(array, edges);
    };
    removeEntries(layer->GetSmoothingElement(), false);
    removeEntries(layer->GetUserDataElement(), true);
    removeEntries(layer->GetVisibilityElement(), false);
    removeEntries(layer->GetEdgeCreaseElement(), false);
    return n;
}

} // namespace krzsdk
