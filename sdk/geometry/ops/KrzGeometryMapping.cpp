// Relating a converted geometry to its source: index mappings built by normal rays (mesh to mesh)
// or by UV parameters (surfaces to meshes), skin clusters and blend-shape targets carried through
// such a mapping, and converted geometries attached beside their sources with a weighted map.
#include "geometry/ops/KrzGeometryOps.h"

#include "foundation/math/KrzGeomQueries.h"
#include "geometry/KrzLayer.h"
#include "geometry/KrzMesh.h"
#include "geometry/ops/KrzGeometrySupport.h"
#include "scene/attributes/KrzIndexMapping.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzNode.h"

#include <algorithm>
#include <cmath>

namespace krzsdk {

namespace {

KrzPoint3D Point(const KrzVector4& v) noexcept { return KrzPoint3D(v.x, v.y, v.z); }

// Adds the barycentric weights of a hit as relations; tiny weights are dropped, near-ones become 1.
void AddHitRelations(KrzIndexMapping& mapping, const int (&corners)[3], const double (&weights)[3], int k) noexcept
{
    for (int c = 0; c < 3; ++c) {
        double w = weights[c];
        // Written as a negated comparison so that a NaN weight is dropped as well; `w <= 1e-6`
        // would let it through.
        if (!(w > 1e-6)) continue;
        // For example weights 0.9999995, 0.0000005 and 0 leave a single relation of exactly 1, so
        // a point lying on an old corner depends on that corner alone.
        if (w > 0.999999) w = 1.0;
        mapping.AddRelation(corners[c], k, w);
    }
}

// Boxes over the old triangles for the nearest crossing of an unbounded line: a subtree whose box
// the line enters only farther away than the best hit so far is skipped, so a point costs about
// the triangles near its line instead of all of them.
class TriangleTree {
public:
    // corners: three control points per triangle (all inside `points`). False when memory is short.
    bool Build(const KrzVector4* points, const KrzArray<std::int32_t>& corners) noexcept
    {
        // Only pointers are kept, so the points and the corner list must outlive the tree and stay
        // unchanged while it is queried.
        mPoints = points;
        mCorners = &corners;
        const int count = corners.GetCount() / 3;
        for (int t = 0; t < count; ++t) {
            bool finite = true;
            for (int c = 0; c < 3; ++c) {
                const KrzVector4& p = points[corners[3 * t + c]];
                finite = finite && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
            }
            // A triangle with a non-finite corner can never be hit.
            if (finite && mOrder.Add(t) < 0) return false;
        }
        // Having no usable triangle is not a failure: the node list stays empty and Nearest
        // answers -1 for each query.
        if (mOrder.GetCount() == 0) return true;
        struct Range {
            int node, first, last;
        };
        KrzArray<Range> work;
        // Node 0 is the root, where Nearest starts. The ranges still to split wait in a list
        // instead of on the call stack, and running out of memory shows as a false return.
        if (mNodes.Add(Node{}) < 0 || work.Add({0, 0, mOrder.GetCount()}) < 0) return false;
        while (work.GetCount() > 0) {
            const Range range = work[work.GetCount() - 1];
            work.Resize(work.GetCount() - 1);
            Node node;
            double low[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, high[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
            // Two boxes are measured: low and high enclose the corners and become the node's box,
            // while centreLow and centreHigh enclose only the centres and serve to choose the
            // split axis.
            double centreLow[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, centreHigh[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
            for (int i = range.first; i < range.last; ++i) {
                for (int a = 0; a < 3; ++a) {
                    const double centre = Centre(mOrder[i], a);
                    centreLow[a] = std::min(centreLow[a], centre);
                    centreHigh[a] = std::max(centreHigh[a], centre);
                    for (int c = 0; c < 3; ++c) {
                        const double v = Coordinate(mOrder[i], c, a);
                        low[a] = std::min(low[a], v);
                        high[a] = std::max(high[a], v);
                    }
                }
            }
            for (int a = 0; a < 3; ++a) {
                // Padded so that rounding of the slab parameters never loses a hit on the border.
                const double pad = 1e-9 * (high[a] - low[a] + std::fabs(low[a]) + std::fabs(high[a])) + 1e-300;
                node.low[a] = low[a] - pad;
                node.high[a] = high[a] + pad;
            }
            // Up to four triangles make a leaf. No range is ever empty, so a leaf's count is at
            // least 1 and a count of 0 can mark an inner node.
            if (range.last - range.first <= 4) {
                node.first = range.first;
                node.count = range.last - range.first;
                mNodes[range.node] = node;
                continue;
            }
            int axis = 0;
            for (int a = 1; a < 3; ++a) {
                // Splits along the axis where the centres spread widest; on equal spreads the
                // earlier axis stays.
                if (centreHigh[a] - centreLow[a] > centreHigh[axis] - centreLow[axis]) axis = a;
            }
            // Splits by number, not by position: five triangles become two and three even if all
            // their centres coincide. Both halves are therefore never empty and always smaller
            // than the range, which is what makes the loop end.
            const int middle = range.first + (range.last - range.first) / 2;
            std::nth_element(mOrder.begin() + range.first, mOrder.begin() + middle, mOrder.begin() + range.last,
                             [&](std::int32_t x, std::int32_t y) { return Centre(x, axis) < Centre(y, axis); });
            // The children take the next two places, side by side, so one index is enough to find
            // both. The node is filled in a local copy and stored by index after the two Add
            // calls, since growing the array may move its elements.
            node.first = mNodes.GetCount();
            node.count = 0;
            if (mNodes.Add(Node{}) < 0 || mNodes.Add(Node{}) < 0) return false;
            mNodes[range.node] = node;
            if (work.Add({node.first, range.first, middle}) < 0 || work.Add({node.first + 1, middle, range.last}) < 0)
                return false;
        }
        return true;
    }

    // The triangle crossed nearest the origin (smallest |t|, ties to the lowest triangle index),
    // -1 when none is crossed or memory is short.
    int Nearest(const KrzPoint3D& origin, const KrzPoint3D& direction, double& u, double& v) noexcept
    {
        int best = -1;
        double bestDistance = HUGE_VAL;
        if (mNodes.GetCount() == 0) return -1;
        // The stack is a member used as scratch by each query, so a tree can serve only one call
        // at a time.
        mStack.Free();
        if (mStack.Add(0) < 0) return -1;
        const double o[3] = {origin.x, origin.y, origin.z}, d[3] = {direction.x, direction.y, direction.z};
        while (mStack.GetCount() > 0) {
            const Node node = mNodes[mStack[mStack.GetCount() - 1]];
            mStack.Resize(mStack.GetCount() - 1);
            double enter = -HUGE_VAL, leave = HUGE_VAL;
            bool crosses = true;
            // Narrows the stretch [enter, leave] of the line that lies inside the box, one axis
            // after the other; once it is empty the line misses the box.
            for (int a = 0; a < 3 && crosses; ++a) {
                // A line parallel to this pair of planes never crosses them, and dividing by zero
                // could give NaN when the origin lies on a plane. It is enough to ask whether the
                // origin lies between them.
                if (d[a] == 0.0) {
                    crosses = o[a] >= node.low[a] && o[a] <= node.high[a];
                    continue;
                }
                double t0 = (node.low[a] - o[a]) / d[a], t1 = (node.high[a] - o[a]) / d[a];
                if (t0 > t1) std::swap(t0, t1);
                enter = std::max(enter, t0);
                leave = std::min(leave, t1);
                crosses = enter <= leave;
            }
            if (!crosses) continue;
            // The smallest |t| that any hit in this box can have. A stretch of 2 to 5 gives 2, -5
            // to -2 also gives 2, and -1 to 3 contains the origin and gives 0.
            const double nearest = enter <= 0.0 && leave >= 0.0 ? 0.0 : std::min(std::fabs(enter), std::fabs(leave));
            // A box at exactly the best distance is still opened, because it may hold a triangle
            // of lower index that wins the tie.
            if (nearest > bestDistance) continue;
            if (node.count == 0) {
                // The children are pushed without sorting by distance. That affects only how much
                // gets skipped, not the answer, since the test at the leaves does not depend on
                // the order of visits.
                if (mStack.Add(node.first) < 0 || mStack.Add(node.first + 1) < 0) return -1;
                continue;
            }
            for (int i = node.first; i < node.first + node.count; ++i) {
                const int t = mOrder[i];
                double hitT = 0.0, hitU = 0.0, hitV = 0.0;
                if (!KrzRayHitsTriangle(origin, direction, Corner(t, 0), Corner(t, 1), Corner(t, 2), hitT, hitU, hitV))
                    continue;
                const double distance = std::fabs(hitT);
                // The build has shuffled mOrder, so triangles are not met in index order and the
                // tie must be settled here. A point on the edge shared by triangles 4 and 7 gets 4
                // whichever is tested first.
                if (distance < bestDistance || (distance == bestDistance && t < best)) {
                    best = t;
                    bestDistance = distance;
                    // u and v are set only by a hit, so a caller may read them only when the
                    // returned index is not negative.
                    u = hitU;
                    v = hitV;
                }
            }
        }
        return best;
    }

private:
    // In a leaf, first and count describe a run of mOrder, not of the triangles themselves.
    struct Node {
        double low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
        // Inner nodes (count 0): first is the left child, first + 1 the right one.
        std::int32_t first = 0, count = 0;
    };
    double Coordinate(int t, int c, int axis) const noexcept
    {
        const KrzVector4& p = mPoints[(*mCorners)[3 * t + c]];
        return axis == 0 ? p.x : axis == 1 ? p.y : p.z;
    }
    double Centre(int t, int axis) const noexcept
    {
        // The sum of the three corners, three times the true centre. It is only compared with
        // other such sums, so the division can be left out.
        return Coordinate(t, 0, axis) + Coordinate(t, 1, axis) + Coordinate(t, 2, axis);
    }
    KrzPoint3D Corner(int t, int c) const noexcept { return Point(mPoints[(*mCorners)[3 * t + c]]); }

    const KrzVector4* mPoints = nullptr;
    const KrzArray<std::int32_t>* mCorners = nullptr;
    // Numbers of the finite triangles, rearranged by Build until each leaf owns one unbroken run.
    KrzArray<std::int32_t> mOrder;
    KrzArray<Node> mNodes;
    KrzArray<std::int32_t> mStack;
};

bool Holds(KrzNode* node, KrzNodeAttribute* attribute) noexcept
{
    // The node must not be null; both callers test it before they ask.
    return node->GetNodeAttributeIndex(attribute) >= 0;
}

// Destroys the mapping on any way out of the scope that made it. It must not be copied, since both
// copies would destroy the same mapping.
struct MappingHolder {
    KrzIndexMapping* mapping = nullptr;
    ~MappingHolder() { KrzIndexMapping::Destroy(mapping); }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Mapping builders

bool KrzGeometryOps::MapByNormalRays(const KrzMesh* from, const KrzMesh* to, KrzIndexMapping* mapping) noexcept
{
    // Works in two passes. First a line through each new point along its normal looks for the
    // nearest old triangle, whose corners become the point's relations. Points that hit nothing
    // then borrow the relations of their neighbours in the new mesh. Side 0 of the mapping holds
    // old points and side 1 new ones.
    if (!from || !to || !mapping) return false;
    const int oldPoints = from->ControlPointCount(), newPoints = to->ControlPointCount();
    if (oldPoints <= 0 || newPoints <= 0) return false;
    const KrzLayer* layer0 = to->LayerCount() > 0 ? to->LayerAt(0) : nullptr;
    const KrzLayerElementNormal* normals = layer0 ? layer0->GetNormalElement() : nullptr;
    const KrzLayerElementArrayVector4* normalValues = normals ? normals->GetDirectArray() : nullptr;
    if (!normalValues) return false;
    const KrzLayerElementArrayInt* normalIndices = normals->GetIndexArray();
    // The index array counts only if it has one entry per new point; otherwise the normal with the
    // point's own number is taken directly.
    const bool indexed = normalIndices && normalIndices->Count() == newPoints;
    const KrzVector4* oldPositions = from->ControlPoints();
    const KrzVector4* newPositions = to->ControlPoints();
    if (!oldPositions || !newPositions) return false;

    // The old mesh's triangles (polygons of exactly three valid corners), gathered once.
    KrzArray<std::int32_t> triangles;
    for (int p = 0; p < from->PolygonCount(); ++p) {
        // Only triangles can be hit. Old polygons with more corners add no surface here, so points
        // over them depend on another triangle along the line or on the second pass.
        if (from->PolygonSize(p) != 3) continue;
        bool valid = true;
        for (int c = 0; c < 3; ++c) {
            const int point = from->PolygonCornerPoint(p, c);
            valid = valid && point >= 0 && point < oldPoints;
        }
        if (!valid) continue;
        for (int c = 0; c < 3; ++c) {
            if (triangles.Add(from->PolygonCornerPoint(p, c)) < 0) return false;
        }
    }

    // Built only after the list is complete, because the tree reads the corners through a pointer
    // to it.
    TriangleTree tree;
    if (!tree.Build(oldPositions, triangles)) return false;
    KrzArray<std::int32_t> unmapped;
    for (int k = 0; k < newPoints; ++k) {
        int normalIndex = k;
        if (indexed) normalIndex = normalIndices->GetAt(k);
        KrzPoint3D direction;
        if (normalIndex >= 0 && normalIndex < normalValues->Count()) direction = Point(normalValues->GetAt(normalIndex));
        const KrzPoint3D origin = Point(newPositions[k]);
        // The line is unbounded both ways: of all the triangles it crosses, the one nearest the
        // point is the surface the point was made from.
        double bestU = 0.0, bestV = 0.0;
        const int best = tree.Nearest(origin, direction, bestU, bestV);
        if (best < 0) {
            if (unmapped.Add(k) < 0) return false;
            continue;
        }
        const std::int32_t* corner = triangles.GetAddressAt(3 * best);
        const int corners[3] = {corner[0], corner[1], corner[2]};
        // u belongs to the second corner and v to the third, the first takes the rest: u = 0.25
        // and v = 0.5 give 0.25, 0.25 and 0.5. The order must match that of `corners`.
        const double weights[3] = {1.0 - bestU - bestV, bestU, bestV};
        AddHitRelations(*mapping, corners, weights, k);
    }

    if (unmapped.GetCount() > 0) {
        // Point -> polygons of the new mesh, as offsets into one list.
        KrzArray<std::int32_t> offsets, polygons, stamp;
        // `offsets` and `stamp` are read without being set first, so they rely on starting at
        // zero, as does `fill` below.
        if (!offsets.Resize(newPoints + 1) || !stamp.Resize(newPoints)) return false;
        for (int p = 0; p < to->PolygonCount(); ++p) {
            for (int c = 0; c < to->PolygonSize(p); ++c) {
                const int point = to->PolygonCornerPoint(p, c);
                // Counted one place ahead so that the running sum turns counts into starts. Points
                // with 2, 1 and 3 corners give 0, 2, 1, 3 and then 0, 2, 3, 6: the polygons of
                // point 1 are the entries from 2 up to, not including, 3.
                if (point >= 0 && point < newPoints) ++offsets[point + 1];
            }
        }
        for (int i = 0; i < newPoints; ++i) offsets[i + 1] += offsets[i];
        if (offsets[newPoints] > 0 && !polygons.Resize(offsets[newPoints])) return false;
        KrzArray<std::int32_t> fill;
        if (!fill.Resize(newPoints)) return false;
        for (int p = 0; p < to->PolygonCount(); ++p) {
            for (int c = 0; c < to->PolygonSize(p); ++c) {
                const int point = to->PolygonCornerPoint(p, c);
                // `fill` tells how many entries of the point are already written, so each one
                // lands after the last inside the point's own stretch.
                if (point >= 0 && point < newPoints) polygons[offsets[point] + fill[point]++] = p;
            }
        }
        KrzArray<std::int32_t> neighbours;
        KrzArray<double> distances;
        int mark = 0;
        // Relations are added as the loop goes, so a point filled here can lend to a later one. A
        // gap several points wide can thus be closed from its edge, and the result depends on the
        // order of the points.
        for (int d : unmapped) {
            // A new number for each point spares clearing `stamp`. The first is 1, so an untouched
            // 0 never counts as seen.
            ++mark;
            // The point stamps itself, or it would turn up as its own neighbour through the
            // polygons it belongs to.
            stamp[d] = mark;
            neighbours.Free();
            distances.Free();
            const KrzPoint3D at = Point(newPositions[d]);
            for (int n = offsets[d]; n < offsets[d + 1]; ++n) {
                const int p = polygons[n];
                for (int c = 0; c < to->PolygonSize(p); ++c) {
                    const int point = to->PolygonCornerPoint(p, c);
                    // Two polygons sharing an edge both list its points; the stamp lets a
                    // neighbour in only once, so that its share is not doubled.
                    if (point < 0 || point >= newPoints || stamp[point] == mark) continue;
                    stamp[point] = mark;
                    // Only neighbours that carry relations can lend them.
                    if (mapping->RelationCount(1, point) == 0) continue;
                    if (neighbours.Add(point) < 0 || distances.Add(at.Distance(Point(newPositions[point]))) < 0)
                        return false;
                }
            }
            // Normalised inverse distance: the nearest neighbours count most, the weights sum to
            // 1; coincident neighbours share all of it.
            int coincident = 0;
            double inverseSum = 0.0;
            for (double o : distances) {
                if (o == 0.0) ++coincident;
                else if (std::isfinite(o)) inverseSum += 1.0 / o;
            }
            // Distances 1 and 3 give an inverse sum of 4/3 and so shares of 0.75 and 0.25. With
            // two coincident neighbours each gets 0.5 and the others nothing, which also avoids
            // dividing by zero.
            for (int i = 0; i < neighbours.GetCount(); ++i) {
                const double o = distances[i];
                double share = 0.0;
                if (coincident > 0) share = o == 0.0 ? 1.0 / coincident : 0.0;
                else if (inverseSum > 0.0 && std::isfinite(o)) share = (1.0 / o) / inverseSum;
                if (share == 0.0) continue;
                const int u = neighbours[i];
                // Reads the relations of `u` while adding to those of `d`. The two always differ,
                // since `d` was stamped first, so the list being walked does not grow. Each weight
                // is scaled by the neighbour's share.
                for (int r = 0; r < mapping->RelationCount(1, u); ++r) {
                    int old = -1;
                    double w = 0.0;
                    if (mapping->RelationAt(1, u, r, &old, &w)) mapping->AddRelation(old, d, w * share);
                }
            }
        }
    }
    // A false result does not mean an untouched mapping: the relations added so far remain in it.
    return mapping->ElementCount(1) == newPoints;
}

bool KrzGeometryOps::MapNurbsSurfaceByUV(const KrzNurbsSurface* from, const KrzMesh* to, KrzIndexMapping* mapping,
                                         bool knotRange, bool swapUV) noexcept
{
    // Takes the UV of each mesh point as a position on the surface, evaluates the basis there and
    // records each non-zero basis value as the weight of its grid point. The UVs must therefore be
    // parameters of this surface, either directly or, with `knotRange`, as fractions of its range.
    if (!from || !to || !mapping) return false;
    const int newPoints = to->ControlPointCount();
    if (from->ControlPointCount() <= 0 || newPoints <= 0) return false;
    // The const is cast away only to reach the layer and lock its UV array; the lock is for
    // reading and nothing on the mesh is written.
    auto* mesh = const_cast<KrzMesh*>(to);
    KrzLayer* layer0 = mesh->LayerCount() > 0 ? mesh->LayerAt(0) : nullptr;
    KrzLayerElementUV* uvElement = layer0 ? layer0->GetUVElement(KrzTextureChannelFirst) : nullptr;
    KrzLayerElementArrayVector2* uvValues = uvElement ? uvElement->GetDirectArray() : nullptr;
    if (!uvValues) return false;
    const int uvCount = uvValues->Count();
    const void* locked = uvCount > 0 ? uvValues->GetLocked(KrzLayerElementArray::ReadAccess, KrzTypeCode::Vector2) : nullptr;
    if (uvCount > 0 && !locked) return false;
    // Releases the lock on each of the returns below, so it has to be set up straight after the
    // lock succeeds.
    struct Unlock {
        KrzLayerElementArrayVector2* array;
        void* buffer;
        ~Unlock()
        {
            if (buffer) array->Release(buffer, KrzTypeCode::Vector2);
        }
    } unlock{uvValues, const_cast<void*>(locked)};
    const auto* uvs = static_cast<const KrzVector2*>(locked);

    const int nU = from->GetUCount(), nV = from->GetVCount();
    const int pU = from->GetUOrder(), pV = from->GetVOrder();
    const int tU = from->UKnotTotal(), tV = from->VKnotTotal();
    // The basis runs over the knot vector's own span of points: past the grid on a closed or
    // periodic direction, which wraps.
    const int spanU = tU - pU, spanV = tV - pV;
    // Multiplied in 64 bits, because the product of two large counts could overflow an int and
    // slip past the test below.
    const std::int64_t grid = std::int64_t(nU) * nV;
    // Checks all that the later indexing relies on: a grid within the control points, as many
    // knots as the totals promise, and at least one full order of points in each direction. The
    // bound on the orders keeps pU * pV, the size of `products`, inside an int.
    if (nU <= 0 || nV <= 0 || pU < 1 || pV < 1 || spanU < pU || spanV < pV || grid > from->ControlPointCount() ||
        from->UKnotCount() < tU || from->VKnotCount() < tV || std::int64_t(pU) * pV > INT32_MAX / 2)
        return false;
    const double* knotsU = from->UKnots();
    const double* knotsV = from->VKnots();
    // The curve is defined between these two knots, not over the whole vector. For order 4 and
    // knots 0 0 0 0 1 2 2 2 2 they are entries 3 and 5, giving the range 0 to 2.
    const double lowU = knotsU[pU - 1], highU = knotsU[tU - pU];
    const double lowV = knotsV[pV - 1], highV = knotsV[tV - pV];
    KrzArray<double> scratchU, scratchV, products;
    KrzArray<std::uint8_t> seenUV, seenPoint;
    if (!scratchU.Resize(pU) || !scratchV.Resize(pV) || !products.Resize(pU * pV) || !seenPoint.Resize(newPoints) ||
        (uvCount > 0 && !seenUV.Resize(uvCount)))
        return false;

    for (int p = 0; p < to->PolygonCount(); ++p) {
        for (int c = 0; c < to->PolygonSize(p); ++c) {
            const int uvIndex = to->PolygonCornerUVIndex(p, c);
            const int m = to->PolygonCornerPoint(p, c);
            if (uvIndex < 0 || uvIndex >= uvCount || seenUV[uvIndex]) continue;
            seenUV[uvIndex] = 1;
            // A point on a texture seam has several UV indices. Only the first one met is used,
            // since another would add a second full set of weights to the same point.
            if (m < 0 || m >= newPoints || seenPoint[m]) continue;
            seenPoint[m] = 1;
            double u = uvs[uvIndex].x, v = uvs[uvIndex].y;
            // Swapped before the scaling, so that each value is stretched over the range of the
            // direction it ends up in.
            if (swapUV) std::swap(u, v);
            if (knotRange) {
                // Over a range of 0 to 2, a UV of 0.25 becomes parameter 0.5.
                u = lowU + u * (highU - lowU);
                v = lowV + v * (highV - lowV);
            }
            int firstU = 0, firstV = 0;
            // On success `products` holds pV rows of pU values for the block of points starting at
            // (firstU, firstV), the layout the loops below read. A parameter it turns down adds no
            // relation.
            if (!KrzSurfaceBasis(u, v, spanU, spanV, pU, pV, knotsU, knotsV, scratchU.GetAddressAt(0),
                                 scratchV.GetAddressAt(0), products.GetAddressAt(0), firstU, firstV))
                continue;
            for (int jj = 0; jj < pV; ++jj) {
                int j = firstV + jj;
                if (j >= nV) {
                    // An open direction has no points past its grid, so such an index is dropped;
                    // the other types continue at the start of the grid.
                    if (from->GetVType() == KrzNurbsGrid::Open) continue;
                    j %= nV;
                }
                for (int ii = 0; ii < pU; ++ii) {
                    const double b = products[jj * pU + ii];
                    if (b == 0.0) continue;
                    int i = firstU + ii;
                    if (i >= nU) {
                        if (from->GetUType() == KrzNurbsGrid::Open) continue;
                        i %= nU;
                    }
                    // Grid points are numbered with U running fastest: with nU = 5, i = 2 and j =
                    // 3 mean control point 17.
                    mapping->AddRelation(i + nU * j, m, b);
                }
            }
        }
    }
    return mapping->ElementCount(1) == newPoints;
}

bool KrzGeometryOps::MapPatchByUV(const KrzPatch* from, const KrzMesh* to, KrzIndexMapping* mapping,
                                  bool knotRange) noexcept
{
    if (!from || !to || !mapping || from->ControlPointCount() <= 0 || to->ControlPointCount() <= 0) return false;
    // The relations name control points of this temporary surface, and MapConvertedGeometry then
    // uses them for the patch's own skins and shapes. That holds only as long as the conversion
    // keeps the order of the control points.
    KrzNurbsSurface* surface = PatchToNurbsSurface(from);
    if (!surface) return false;
    const bool mapped = MapNurbsSurfaceByUV(surface, to, mapping, knotRange, false);
    DestroyTemporary(surface);
    return mapped;
}

bool KrzGeometryOps::MapConvertedGeometry(KrzNodeAttribute* source, KrzNodeAttribute* converted,
                                          KrzIndexMapping* mapping, bool knotRange) noexcept
{
    // Picks the mapping builder by the kind of the source, then carries skins and shapes through
    // the finished mapping. Only a mesh is accepted as the converted geometry, and a source of any
    // other kind than the four below gives false.
    if (!source || !converted || !mapping || converted->GetAttributeType() != KrzNodeAttributeKind::Mesh) return false;
    KrzMesh* mesh = KrzCastToMesh(converted);
    if (!mesh) return false;
    KrzGeometry* from = nullptr;
    KrzNurbsSurface* temporary = nullptr;
    bool mapped = false;
    switch (source->GetAttributeType()) {
    case KrzNodeAttributeKind::Mesh: {
        KrzMesh* old = KrzCastToMesh(source);
        from = old;
        mapped = MapByNormalRays(old, mesh, mapping);
        break;
    }
    case KrzNodeAttributeKind::Nurbs:
        // The intermediate surface stands for the NURBS and is destroyed after use.
        temporary = ConvertNurbsToNurbsSurface(AsNurbs(source));
        // Skins and shapes are read from this surface, not from the NURBS it came from, so it has
        // to live until both have been carried. If the conversion gave nothing, the builder
        // refuses the null pointer and nothing is carried.
        from = temporary;
        mapped = MapNurbsSurfaceByUV(temporary, mesh, mapping, knotRange, false);
        break;
    case KrzNodeAttributeKind::Patch:
        from = AsPatch(source);
        mapped = MapPatchByUV(AsPatch(source), mesh, mapping, knotRange);
        break;
    case KrzNodeAttributeKind::NurbsSurface:
        from = AsNurbsSurface(source);
        mapped = MapNurbsSurfaceByUV(AsNurbsSurface(source), mesh, mapping, knotRange, false);
        break;
    default: return false;
    }
    // Deformers are carried only when the builder reports success, so an incomplete mapping never
    // reaches a skin or a shape.
    if (mapped && from) {
        MapSkins(from, mesh, mapping);
        MapShapes(from, mesh, mapping);
    }
    if (temporary) DestroyTemporary(temporary);
    return mapped;
}

// ---------------------------------------------------------------------------------------------
// Clusters and shapes through a mapping

void KrzGeometryOps::FillClusterMapping(const KrzArray<KrzCluster*>& clusters, KrzIndexMapping& clusterMapping) noexcept
{
    // Fills side 0 with positions in `clusters` and side 1 with old control points. A null entry
    // is skipped but keeps its number, so that index i still means clusters[i] to the caller.
    for (int i = 0; i < clusters.GetCount(); ++i) {
        const KrzCluster* cluster = clusters[i];
        if (!cluster) continue;
        const std::int32_t* indices = cluster->GetControlPointIndices();
        const double* weights = cluster->GetControlPointWeights();
        for (int k = 0; indices && weights && k < cluster->GetControlPointIndicesCount(); ++k)
            clusterMapping.AddRelation(i, indices[k], weights[k]);
    }
}

void KrzGeometryOps::MapClusterWeights(int cluster, const KrzIndexMapping& clusterMapping,
                                       const KrzIndexMapping& mapping, KrzCluster* made) noexcept
{
    // Follows two steps, from cluster to old point and from old point to new point, and multiplies
    // the weights on the way. Old points weighted 0.5 and 1 that reach one new point with 0.4 and
    // 0.6 give it 0.2 + 0.6 = 0.8.
    if (!made) return;
    // (new point, contribution) pairs, summed per point after sorting: no per-point table, so a
    // cluster costs what it touches.
    struct Contribution {
        std::int32_t point;
        double value;
    };
    KrzArray<Contribution> contributions;
    for (int r = 0; r < clusterMapping.RelationCount(0, cluster); ++r) {
        int p = -1;
        double w = 0.0;
        if (!clusterMapping.RelationAt(0, cluster, r, &p, &w)) continue;
        for (int n = 0; n < mapping.RelationCount(0, p); ++n) {
            int q = -1;
            double x = 0.0;
            // Products count by their size, so a negative one adds instead of cancelling. If
            // memory runs out the method returns before any weight is written, leaving `made`
            // without points rather than with half its weights.
            if (mapping.RelationAt(0, p, n, &q, &x) && contributions.Add({q, std::fabs(w * x)}) < 0) return;
        }
    }
    // Brings equal points together for the single pass below. Being stable, it also keeps each
    // point's values in the order found, so the floating-point sums come out the same on each run.
    std::stable_sort(contributions.begin(), contributions.end(),
                     [](const Contribution& a, const Contribution& b) { return a.point < b.point; });
    // The inner loop moves `i` past all entries of one point. It always takes at least one, since
    // `q` was read from the entry at `i`.
    for (int i = 0; i < contributions.GetCount();) {
        const int q = contributions[i].point;
        double sum = 0.0;
        for (; i < contributions.GetCount() && contributions[i].point == q; ++i) sum += contributions[i].value;
        if (sum != 0.0) made->AddControlPointIndex(q, sum);
    }
}

void KrzGeometryOps::MapClusters(const KrzArray<KrzCluster*>& clusters, int controlPointCount,
                                 KrzArray<KrzCluster*>& made, KrzIndexMapping* mapping) noexcept
{
    // Builds one new cluster for each non-null source cluster and hands them over in `made`;
    // attaching them to a skin is left to the caller.
    if (!mapping || clusters.GetCount() == 0 || !mManager) return;
    // The first cluster's mode decides for the whole set, so all clusters passed in should share
    // one mode.
    const int mode = clusters[0] ? clusters[0]->GetLinkMode() : KrzCluster::LinkNormalize;
    // This works on the caller's own mapping, not on a copy, so the mapping stays changed after
    // the call.
    mapping->NormalizeSide(1, true);
    MappingHolder clusterMapping{KrzIndexMapping::Create(clusters.GetCount(), controlPointCount)};
    if (!clusterMapping.mapping) return;
    FillClusterMapping(clusters, *clusterMapping.mapping);
    // Has to come before the weights are carried, since MapClusterWeights reads them from this
    // mapping. The new clusters are then marked LinkTotalOne instead of LinkNormalize, because
    // their weights start from normalised ones; other modes keep both weights and mode.
    if (mode == KrzCluster::LinkNormalize) clusterMapping.mapping->NormalizeSide(1, true);
    for (int i = 0; i < clusters.GetCount(); ++i) {
        const KrzCluster* cluster = clusters[i];
        if (!cluster) continue;
        KrzCluster* target = KrzCluster::Create(mManager, "");
        if (!target) continue;
        target->SetLink(cluster->GetLink());
        target->SetAssociateModel(cluster->GetAssociateModel());
        target->SetUserData(cluster->GetUserDataID().Text(), cluster->GetUserData().Text());
        target->SetLinkMode(mode == KrzCluster::LinkNormalize ? KrzCluster::LinkTotalOne : mode);
        target->SetTransformMatrix(cluster->GetTransformMatrix());
        target->SetTransformLinkMatrix(cluster->GetTransformLinkMatrix());
        target->SetTransformAssociateModelMatrix(cluster->GetTransformAssociateModelMatrix());
        MapClusterWeights(i, *clusterMapping.mapping, *mapping, target);
        // Only the array keeps track of the new cluster, so one that cannot be stored is destroyed
        // at once.
        if (made.Add(target) < 0) target->Destroy();
    }
}

KrzBlendShapeChannel* KrzGeometryOps::EnsureShapeChannel(KrzGeometry* to, int i, const KrzGeometry* from, int j) noexcept
{
    // Returns channel `j` of blend shape `i` on `to`, first making what is missing up to those
    // places. If `to` has no blend shape, i = 0 and j = 2 make one blend shape and three channels.
    // What was made before a failure stays.
    if (!to || !from) return nullptr;
    auto* source = static_cast<KrzBlendShape*>(from->DeformerAt(i, KrzDeformer::TypeBlendShape));
    if (!source || !source->IsA(KrzBlendShape::ClassId)) return nullptr;
    KrzBlendShapeChannel* channel = source->ChannelAt(j);
    if (!channel) return nullptr;
    KrzManager* manager = to->GetManager();
    // The missing blend shapes are made in order, each named after the source's at the same place,
    // so that one index pair means the same channel on both geometries.
    while (to->DeformerCount(KrzDeformer::TypeBlendShape) <= i) {
        const int have = to->DeformerCount(KrzDeformer::TypeBlendShape);
        auto* named = static_cast<KrzBlendShape*>(from->DeformerAt(have, KrzDeformer::TypeBlendShape));
        KrzBlendShape* blendShape = KrzBlendShape::Create(manager, named ? named->GetName() : "");
        if (!blendShape) return nullptr;
        // The count is checked too: an attach that reports success without raising it would keep
        // this loop running forever.
        if (to->AttachDeformer(blendShape) < 0 || to->DeformerCount(KrzDeformer::TypeBlendShape) == have) {
            blendShape->Destroy();
            return nullptr;
        }
    }
    auto* target = static_cast<KrzBlendShape*>(to->DeformerAt(i, KrzDeformer::TypeBlendShape));
    if (!target || !target->IsA(KrzBlendShape::ClassId)) return nullptr;
    while (target->ChannelCount() <= j) {
        // The current count is the index of the channel about to be made, so name and percent come
        // from the source channel at the same place.
        KrzBlendShapeChannel* named = source->ChannelAt(target->ChannelCount());
        KrzBlendShapeChannel* made = KrzBlendShapeChannel::Create(manager, named ? named->GetName() : "");
        if (!made) return nullptr;
        if (!target->AttachChannel(made)) {
            made->Destroy();
            return nullptr;
        }
        // Only channels made here take over the percent; those already on `to` keep their own.
        if (named) made->SetDeformPercent(named->GetDeformPercent());
    }
    return target->ChannelAt(j);
}

void KrzGeometryOps::MapShapes(KrzGeometry* from, KrzGeometry* to, KrzIndexMapping* mapping) noexcept
{
    // Rebuilds each target of `from` for the points of `to` and adds it at the same blend shape
    // and channel index. The two must differ, or the loop would add targets to the very channel it
    // is walking and never reach its end.
    if (!from || !to || !mapping || from == to) return;
    const int newPoints = to->ControlPointCount();
    const int blendShapes = from->DeformerCount(KrzDeformer::TypeBlendShape);
    for (int i = 0; i < blendShapes; ++i) {
        auto* blendShape = static_cast<KrzBlendShape*>(from->DeformerAt(i, KrzDeformer::TypeBlendShape));
        if (!blendShape || !blendShape->IsA(KrzBlendShape::ClassId)) continue;
        for (int j = 0; j < blendShape->ChannelCount(); ++j) {
            KrzBlendShapeChannel* channel = blendShape->ChannelAt(j);
            // The returned channel serves only as a check that the place exists; the finished
            // shape is added by index further down.
            if (!channel || !EnsureShapeChannel(to, i, from, j)) continue;
            for (int k = 0; k < channel->TargetCount(); ++k) {
                KrzShape* target = channel->TargetAt(k);
                KrzObject* copy = target ? target->Clone(0, nullptr, nullptr) : nullptr;
                if (!copy) continue;
                if (!copy->IsA(KrzShape::ClassId)) {
                    copy->Destroy();
                    continue;
                }
                auto* shape = static_cast<KrzShape*>(copy);
                // The clone still has the old number of points, so it is set up again for the new
                // mesh before anything is written to it.
                if (!shape->InitControlPoints(newPoints) || !shape->PrepareNormalElement(newPoints)) {
                    shape->Destroy();
                    continue;
                }
                SetControlPointWeightsToOne(shape);
                SetNormalWeightsToOne(shape);
                // The old positions come from the original target, because the clone's points have
                // just been set up anew.
                const KrzVector4* oldPoints = target->ControlPoints();
                const int oldCount = target->ControlPointCount();
                KrzVector4* points = shape->ControlPoints();
                // Each point is the weighted sum of old ones: 0.25 of x = 4 and 0.75 of x = 8 give
                // 7. The sums are not divided by the total weight, so weights adding up to 0.5
                // would pull the point halfway to the origin, and a point without relations lands
                // on it.
                for (int q = 0; points && q < newPoints; ++q) {
                    double x = 0.0, y = 0.0, z = 0.0;
                    for (int r = 0; r < mapping->RelationCount(1, q); ++r) {
                        int p = -1;
                        double w = 0.0;
                        // Target points the target does not hold read as zero.
                        if (!mapping->RelationAt(1, q, r, &p, &w) || p < 0 || p >= oldCount || !oldPoints) continue;
                        x += w * oldPoints[p].x;
                        y += w * oldPoints[p].y;
                        z += w * oldPoints[p].z;
                    }
                    points[q].x = x;
                    points[q].y = y;
                    points[q].z = z;
                }
                // The target keeps its full weight from the source channel, so it takes full
                // effect at the same percent as before.
                if (!to->AddShape(i, j, shape, channel->TargetFullWeightAt(k))) shape->Destroy();
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Converted geometry on its node

bool KrzGeometryOps::AttachConvertedGeometry(KrzNode* node, KrzGeometry* from, KrzGeometry* to,
                                             const KrzIndexMapping* mapping, bool followDeformers) noexcept
{
    // `from` has to be on the node already and `to` must not be; otherwise nothing is changed.
    if (!node || !from || !to || from == to || !Holds(node, from) || Holds(node, to))
        return false;
    if (!node->AddNodeAttribute(to)) return false;
    // Without a mapping the geometry is only put beside its source, and `followDeformers` has no
    // effect.
    if (!mapping) return true;
    KrzGeometryWeightedMap* map = KrzGeometryWeightedMap::Create(mManager, "");
    // Links the three in a chain, `from` into the map and the map into `to`.
    // FollowDeformersThroughMap later finds the map from `to` and its source from the map, so both
    // links are needed.
    const bool connected = map && map->ReplaceMapping(mapping) && map->GetRootProperty().ConnectSourceObject(from) &&
                           to->GetRootProperty().ConnectSourceObject(map);
    if (!connected) {
        // Nothing half-made stays: the node goes back to what it held.
        if (map) map->Destroy();
        // `to` is only taken off the node, not destroyed here, so the caller still has it to deal
        // with.
        node->RemoveNodeAttribute(to);
        return false;
    }
    // A false from this last step does not undo the attachment: geometry and map stay on the node,
    // unlike after the failure above.
    return !followDeformers || FollowDeformersThroughMap(node, from, to);
}

bool KrzGeometryOps::FollowDeformersThroughMap(KrzNode* node, KrzGeometry* from, KrzGeometry* to) noexcept
{
    if (!node || !from || !to || !Holds(node, from) || !Holds(node, to)) return false;
    KrzGeometryWeightedMap* map = to->SourceGeometryWeightedMap();
    // The mapping's indices are control points of the map's own source, so a map fed by another
    // geometry would pair the wrong points.
    if (!map || map->SourceGeometry() != from || !map->Mapping()) return false;
    MapSkins(from, to, map->Mapping());
    MapShapes(from, to, map->Mapping());
    // Comes after MapShapes, which makes the channels on `to` that this animation belongs to.
    CopyBlendShapeAnimation(node->GetScene(), from, to);
    return true;
}

} // namespace krzsdk
