/*
 * Builds the lookup data over a chain of curves and answers three lookups from it: id to position,
 * station to curve, and point to nearest curve. ChainIndex::build and ChainIndex::reversed fill
 * the stations and the id map, which position and curveAtStation read. The box tree comes from a
 * separate buildTree call, and nearest finds nothing until that has run. Nodes and stations hold
 * positions in the curve vector, so the same unchanged vector must be passed to buildTree and
 * nearest. orderChain uses none of this data; it sorts loose curves into travel order by matching
 * ends to starts.
 */
#include "RuxoAlignment/detail/ChainIndex.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>

namespace RuxoAlignmentCDG::detail {
namespace {

constexpr int kLeafSize = 4;

// Adds the node for order[begin, end) and then its subtrees, and returns its index. Parents are
// pushed before their children, so the root is node 0, where nearest starts its search.
int buildNode(ChainIndex& index, const std::vector<Box2>& boxes, int begin, int end) {
    ChainIndex::Node node;
    for (int i = begin; i < end; ++i) node.box.add(boxes[static_cast<std::size_t>(index.order[i])]);
    node.begin = begin;
    node.end = end;
    // The node is remembered by index, not by reference, because the recursive calls push to the
    // same vector and may reallocate it.
    const int self = static_cast<int>(index.nodes.size());
    index.nodes.push_back(node);
    if (end - begin <= kLeafSize) return self;
    // Median split along the wider side of the box of centres.
    Box2 centres;
    for (int i = begin; i < end; ++i) centres.add(boxes[static_cast<std::size_t>(index.order[i])].centre());
    const int axis = (centres.upper.x() - centres.lower.x()) >= (centres.upper.y() - centres.lower.y()) ? 0 : 1;
    // A split range holds at least five curves, so both halves are non-empty even when all centres
    // coincide, and the recursion ends. Nine curves split into 4 and 5, and the 5 again into 2 and
    // 3.
    const int mid = begin + (end - begin) / 2;
    std::nth_element(index.order.begin() + begin, index.order.begin() + mid, index.order.begin() + end,
                     [&](int a, int b) {
                         return boxes[static_cast<std::size_t>(a)].centre()[axis] <
                                boxes[static_cast<std::size_t>(b)].centre()[axis];
                     });
    const int left = buildNode(index, boxes, begin, mid);
    const int right = buildNode(index, boxes, mid, end);
    index.nodes[static_cast<std::size_t>(self)].left = left;
    index.nodes[static_cast<std::size_t>(self)].right = right;
    return self;
}

// Running sums with one extra entry for the total: lengths 10, 5 and 20 give 0, 10, 15, 35.
std::vector<double> sumStations(const std::vector<HCurve>& curves) {
    std::vector<double> stations(curves.size() + 1);
    double station = 0;
    for (std::size_t i = 0; i < curves.size(); ++i) {
        stations[i] = station;
        station += curves[i].getLength();
    }
    stations[curves.size()] = station;
    return stations;
}

} // namespace

ChainIndex ChainIndex::build(const std::vector<HCurve>& curves) {
    ChainIndex index;
    index.stations = sumStations(curves);
    auto positions = std::make_shared<PositionMap>();
    positions->reserve(curves.size());
    // emplace keeps the first entry, so a repeated id would resolve to its earliest position.
    for (std::size_t i = 0; i < curves.size(); ++i) positions->emplace(curves[i].getGuid(), i);
    index.positions = std::move(positions);
    return index;
}

ChainIndex ChainIndex::reversed(const ChainIndex& forward, const std::vector<HCurve>& curves) {
    ChainIndex index;
    index.stations = sumStations(curves);
    index.positions = forward.positions;
    // Toggling rather than setting the flag lets a chain be reversed repeatedly on one shared map:
    // after two reversals positions count from the front again.
    index.positionsFromEnd = !forward.positionsFromEnd;
    return index;
}

void ChainIndex::buildTree(const std::vector<HCurve>& curves) {
    const std::size_t n = curves.size();
    std::vector<Box2> boxes(n);
    for (std::size_t i = 0; i < n; ++i) boxes[i] = curves[i].geometry().bounds();
    // Old nodes and the old order are discarded first, so the tree can be rebuilt on an index that
    // already had one.
    nodes.clear();
    order.resize(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<int>(i);
    nodes.reserve(n / 2 + 2);
    if (n > 0) buildNode(*this, boxes, 0, static_cast<int>(n));
    hasTree = true;
}

long long ChainIndex::position(const std::string& id) const {
    if (!positions) return -1;
    const auto it = positions->find(id);
    if (it == positions->end()) return -1;
    const std::size_t last = stations.size() - 1;  // one past the last curve
    // With three curves, a stored position 0 read from the far end becomes 3 - 1 - 0 = 2.
    return static_cast<long long>(positionsFromEnd ? last - 1 - it->second : it->second);
}

std::size_t ChainIndex::curveAtStation(double station) const {
    const std::size_t n = stations.size() - 1;
    // Searches the curve ends for the first one not below the station. With stations 0, 10, 15,
    // 35, station 10 gives curve 0 and station 12 gives curve 1. A station past the total would
    // land one beyond the last curve, which the min below pulls back.
    auto it = std::lower_bound(stations.begin() + 1, stations.end(), station);
    std::size_t position = static_cast<std::size_t>(it - stations.begin()) - 1;
    return std::min(position, n - 1);
}

// Depth-first search that skips subtrees whose box lies farther away than the best point so far.
// The output arguments are written only when a candidate wins, so they keep their old values when
// the result is false.
bool ChainIndex::nearest(const std::vector<HCurve>& curves, const Point2& q, std::size_t& position,
                         double& localStation, Point2& foot) const {
    if (nodes.empty()) return false;
    double best = std::numeric_limits<double>::infinity();
    double bestStation = best;
    bool found = false;
    std::vector<int> stack;
    stack.reserve(64);
    stack.push_back(0);
    while (!stack.empty()) {
        const Node& node = nodes[static_cast<std::size_t>(stack.back())];
        stack.pop_back();
        // The comparison is strict: a box exactly at the best distance may still hold an equally
        // near point with a smaller station.
        if (node.box.distanceTo(q) > best) continue;
        if (node.left < 0) {
            for (int i = node.begin; i < node.end; ++i) {
                const std::size_t c = static_cast<std::size_t>(order[static_cast<std::size_t>(i)]);
                Point2 f;
                const double s = curves[c].geometry().nearest(q, f);
                const double d = (f - q).length();
                const double global = stations[c] + s;
                // When distance and station both tie, the curve visited first stays.
                if (d < best || (d == best && global < bestStation)) {
                    best = d;
                    bestStation = global;
                    position = c;
                    localStation = s;
                    foot = f;
                    found = true;
                }
            }
            continue;
        }
        const Node& l = nodes[static_cast<std::size_t>(node.left)];
        const Node& r = nodes[static_cast<std::size_t>(node.right)];
        // The nearer child is searched first, so it is pushed last.
        if (l.box.distanceTo(q) <= r.box.distanceTo(q)) {
            stack.push_back(node.right);
            stack.push_back(node.left);
        } else {
            stack.push_back(node.left);
            stack.push_back(node.right);
        }
    }
    return found;
}

// Links each curve to the one starting at its end, finds the head, then walks the links. On false
// the vector is left as it was. Zero or one curve counts as a chain without further checks.
bool orderChain(std::vector<HCurve>& curves, const std::string& preferredFirst, double tolerance) {
    const std::size_t n = curves.size();
    if (n <= 1) return true;
    // Hash the start points on a grid of cells twice the tolerance wide: a
    // matching start lies in one of the 3 x 3 cells around an end.
    const double cell = 2.0 * tolerance;
    // Different cells may share a key. That costs only extra candidates, since the real distance
    // is tested before two curves are linked.
    const auto key = [cell](double x, double y) {
        const auto ix = static_cast<std::int64_t>(std::floor(x / cell));
        const auto iy = static_cast<std::int64_t>(std::floor(y / cell));
        return static_cast<std::uint64_t>(ix) * 0x9E3779B97F4A7C15ULL ^ static_cast<std::uint64_t>(iy);
    };
    std::unordered_multimap<std::uint64_t, std::size_t> starts;
    starts.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Point2 p = curves[i].getStartPoint();
        if (!p.isFinite() || std::abs(p.x()) > 1e15 || std::abs(p.y()) > 1e15) return false;
        starts.emplace(key(p.x(), p.y()), i);
    }
    std::vector<long long> next(n, -1), previous(n, -1);
    for (std::size_t i = 0; i < n; ++i) {
        const Point2 e = curves[i].getEndPoint();
        if (!e.isFinite() || std::abs(e.x()) > 1e15 || std::abs(e.y()) > 1e15) return false;
        for (int dx = -1; dx <= 1; ++dx) {
            for (int dy = -1; dy <= 1; ++dy) {
                auto range = starts.equal_range(key(e.x() + dx * cell, e.y() + dy * cell));
                for (auto it = range.first; it != range.second; ++it) {
                    const std::size_t j = it->second;
                    // A curve whose own end meets its start is not linked to itself. The same
                    // successor can turn up twice when neighbouring cells share a key, and that
                    // must not count as a branch.
                    if (j == i || next[i] == static_cast<long long>(j)) continue;
                    if ((curves[j].getStartPoint() - e).length() > tolerance) continue;
                    if (next[i] >= 0 || previous[j] >= 0) return false;  // a branch
                    next[i] = static_cast<long long>(j);
                    previous[j] = static_cast<long long>(i);
                }
            }
        }
    }
    // An open chain has exactly one curve without a predecessor, its head. If there is none, the
    // curves form closed loops only, and the head is the preferred id or else the first curve
    // given.
    long long head = -1;
    for (std::size_t i = 0; i < n; ++i) {
        if (previous[i] >= 0) continue;
        if (head >= 0) return false;  // two open ends: a gap
        head = static_cast<long long>(i);
    }
    if (head < 0) {
        head = 0;
        for (std::size_t i = 0; i < n; ++i)
            if (curves[i].getGuid() == preferredFirst) head = static_cast<long long>(i);
    }
    // The order first, by index: the curves move only once it is complete.
    std::vector<std::size_t> order;
    order.reserve(n);
    // The walk ends at an open end or on returning to the head. An open pair beside a closed pair
    // passes the head test, but the walk collects only 2 of 4 curves and the size check rejects
    // it.
    for (long long at = head; at >= 0 && order.size() < n; at = next[static_cast<std::size_t>(at)]) {
        order.push_back(static_cast<std::size_t>(at));
        if (next[static_cast<std::size_t>(at)] == head) break;
    }
    if (order.size() != n) return false;  // a separate loop
    std::vector<HCurve> ordered;
    ordered.reserve(n);
    for (const std::size_t at : order) ordered.push_back(std::move(curves[at]));
    curves.swap(ordered);
    return true;
}

} // namespace RuxoAlignmentCDG::detail
