// Internal: the lazily built indexes of an HAlignment: cumulative stations
// (station -> element by binary search), id -> position, and a bounding-box
// tree of the elements (point -> nearest element in O(log n) for chains whose
// elements are spread out, as alignments are). The tree is built only for
// nearest-point queries; reversing a chain keeps its id map (positions then
// count from the other end) and drops only the tree.
#pragma once

#include "RuxoAlignment/HCurve.h"

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace RuxoAlignmentCDG::detail {

struct ChainIndex {
    struct Node {
        Box2 box;
        int left = -1;  // children, or -1 for a leaf over order[begin, end)
        int right = -1;
        int begin = 0;
        int end = 0;
    };

    using PositionMap = std::unordered_map<std::string, std::size_t>;

    std::vector<double> stations;  // size n + 1; stations[i] = start of curve i
    std::shared_ptr<const PositionMap> positions;
    bool positionsFromEnd = false;  // the map came from the chain run the other way
    std::vector<Node> nodes;
    std::vector<int> order;
    bool hasTree = false;

    // Stations and the id map; buildTree() adds the tree.
    static ChainIndex build(const std::vector<HCurve>& curves);
    // The index of `forward`'s chain run the other way (`curves`, already
    // reversed): stations summed afresh, exactly as build() sums them, the id
    // map shared, no tree.
    static ChainIndex reversed(const ChainIndex& forward, const std::vector<HCurve>& curves);
    void buildTree(const std::vector<HCurve>& curves);
    // Position of the curve with this id, or -1.
    long long position(const std::string& id) const;
    // Curve position holding a station (the earlier curve at a joint).
    std::size_t curveAtStation(double station) const;
    // Nearest point over all curves: false for an empty chain. Among equally
    // near points the one with the smaller station wins.
    bool nearest(const std::vector<HCurve>& curves, const Point2& q, std::size_t& position, double& localStation,
                 Point2& foot) const;
};

// Orders curves into one chain by their joins; false when they do not form
// exactly one chain (a gap, a branch, a separate loop). `preferredFirst` is
// the id a closed chain starts at when present.
bool orderChain(std::vector<HCurve>& curves, const std::string& preferredFirst, double tolerance);

} // namespace RuxoAlignmentCDG::detail
