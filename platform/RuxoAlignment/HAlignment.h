// RuxoAlignmentCDG::HAlignment: a horizontal alignment, one connected chain of
// elements in travel order (see RuxoAlignment.h for the conventions). Copies
// are independent; the station and nearest-element indexes are rebuilt lazily
// after an edit and shared, read-only, between copies. Not for concurrent use.
#pragma once

#include "RuxoAlignment/HCurve.h"
#include "RuxoAlignment/HPI.h"
#include "RuxoAlignment/StatusCode.h"

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace RuxoAlignmentCDG {

namespace detail {
struct ChainIndex;
}

class ITransformer;

// Ends of consecutive elements closer than this count as joined.
inline constexpr double kJoinTolerance = 1e-6;
// Largest number of segments per element in path() and getPath().
inline constexpr int kMaxSegmentsPerCurve = 4096;

class HAlignment {
public:
    HAlignment();
    HAlignment(const HAlignment&);
    HAlignment& operator=(const HAlignment&);
    HAlignment(HAlignment&&) noexcept;
    HAlignment& operator=(HAlignment&&) noexcept;
    ~HAlignment();

    // Appends a curve whose start joins the chain's end, or prepends one whose
    // end joins the chain's start (appending wins when both hold; the chain is
    // then closed). Refuses invalid curves, empty or duplicate ids, curves
    // that join neither end and any addition to a closed chain.
    StatusCode addCurve(const HCurve& curve);
    // Replaces the curve with the same id; it must still join its neighbours.
    StatusCode replaceCurve(const HCurve& curve);
    // Replaces the curves with the same ids at once (a moved joint changes the two curves that
    // meet there): each must then join its neighbours. All or nothing; the positions stay, and
    // the work is that of the curves given.
    StatusCode replaceCurves(const std::vector<HCurve>& curves);
    // Removes everything.
    void clear();

    bool isEmpty() const { return m_curves.empty(); }
    std::size_t getCurveCount() const { return m_curves.size(); }
    const std::vector<HCurve>& curves() const { return m_curves; }

    bool getFirstConnectedCurve(HCurve& out) const;
    bool getLastConnectedCurve(HCurve& out) const;
    // All curves in travel order; false (and out empty) when there are none.
    bool getConnectedCurves(std::vector<HCurve>& out) const;
    // By id; previous and next are the neighbours in travel order (wrapping on
    // a closed chain), left invalid at the open ends. The tangency flags tell
    // whether the curve meets each neighbour with one tangent (within 1e-9
    // rad); false where there is no neighbour.
    bool getCurve(const std::string& guid, HCurve& curve) const;
    bool getCurve(const std::string& guid, HCurve& curve, HCurve& previous, HCurve& next) const;
    bool getCurve(const std::string& guid, HCurve& curve, HCurve& previous, HCurve& next,
                  bool& tangentToPrevious, bool& tangentToNext) const;
    // Position of the curve in travel order, or -1.
    long long getCurveIndex(const std::string& guid) const;

    // The PI whose group holds the curve with this id.
    bool getHPI(const std::string& guid, HPI& out) const;
    std::vector<HPI> getHPIs() const;
    bool getHPIs(std::vector<HPI>& out) const;
    // The known ids among `guids`, keyed by their position in travel order.
    std::map<unsigned, std::string> getOrderedConnectedGuids(const std::vector<std::string>& guids) const;

    // The last curve's end joins the first curve's start (two curves or more).
    bool isClosedGeometry() const;
    // Runs the chain the other way: station s becomes L - s, offsets flip sign.
    void reverse();
    double getLength() const;
    // Signed area (counter-clockwise positive), exact for arcs and spirals; an
    // open chain counts as closed by the chord from its end to its start.
    double getArea2D() const;

    // Station and signed offset (left of travel positive) of a point's nearest
    // point on the chain. With onAlignment true a point beyond an open end
    // (whose nearest point is that end, behind or ahead of it) fails with
    // kNotOnCurve; with false the end is taken.
    StatusCode getDistanceAtPoint(const Point2d& point, double& station, double& offset, bool onAlignment) const;
    // Point at a station in [0, getLength()] (1e-9 relative slack); NaN,
    // negative or longer stations fail with kOutOfRange, no wrap on closed chains.
    StatusCode getPointAtDistance(double station, Point2d& out) const;
    // The point at a station and a signed offset (left positive).
    StatusCode getPointAtDistance(double station, double offset, Point2d& out) const;
    // Unit tangent along travel at a station.
    StatusCode getTangentAtDistance(double station, Point2d& out) const;

    // Polyline of the whole chain: each line its two ends, each arc or spiral
    // n segments (n clamped to [1, 4096]); shared joint points appear once.
    // When `ranges` is not empty only the station intervals (from, to) it
    // lists are sampled, one after another.
    std::vector<Point2d> getPath(int n, const std::vector<std::pair<double, double>>& ranges) const;
    // The part between two stations (clamped to the chain; empty when
    // from > to or either is NaN), sampled as above.
    std::vector<Point2d> getPath(double from, double to, int n,
                                 const std::vector<std::pair<double, double>>& ranges) const;

    // Moves every curve; all or nothing.
    bool transform(const ITransformer& transformer);

    // Replaces the whole chain by these curves, ordered by their joins;
    // nothing changes unless they form one chain with unique ids.
    StatusCode setCurves(std::vector<HCurve> curves);

private:
    const detail::ChainIndex& index() const;
    // The index with its nearest-element tree, built on the first nearest-point query.
    const detail::ChainIndex& indexWithTree() const;
    // The curve and the station along it for a chain station, or a failure.
    StatusCode locate(double station, std::size_t& position, double& local) const;
    void invalidate();
    bool joinsNeighbours(std::size_t position, const HCurve& curve) const;

    std::vector<HCurve> m_curves;
    std::unordered_set<std::string> m_guids;
    mutable std::shared_ptr<const detail::ChainIndex> m_index;
};

} // namespace RuxoAlignmentCDG
