/*
 * Keeps an ordered chain of curves together with the set of their guids and a lazily built index
 * of stations. Edits check validity, guids and joints, and once a change is accepted they drop the
 * index, which the next query that needs it builds again; reversing converts the index instead.
 * Station queries go through locate, which turns a chain station into a curve position and a
 * distance along that curve, and the curve's geometry then gives the point or tangent.
 * Nearest-point queries also need the tree part of the index. The position of a curve in the
 * vector is its place in travel order.
 */
#include "RuxoAlignment/HAlignment.h"

#include "RuxoAlignment/ITransformer.h"
#include "RuxoAlignment/detail/ChainIndex.h"

#include <algorithm>
#include <cmath>

namespace RuxoAlignmentCDG {
namespace {

// In radians, compared with the angle between the two tangents at a joint.
constexpr double kTangentAngleTolerance = 1e-9;
// Curves at each end that getCurveIndex compares before it turns to the index.
constexpr std::size_t kEndCurvesScanned = 8;

bool joined(const Point2d& a, const Point2d& b) { return (a - b).length() <= kJoinTolerance; }

// The signed angle comes from atan2 of cross and dot product, so a curve that doubles straight
// back gives pi and fails; the cross product alone would be zero there and pass. An invalid curve
// gives false, which is how getCurve reports a missing neighbour as not tangent.
bool tangentAtJoint(const HCurve& first, const HCurve& second) {
    if (!first.isValid() || !second.isValid()) return false;
    if (!joined(first.getEndPoint(), second.getStartPoint())) return false;
    const Point2d a = first.geometry().tangentAt(first.geometry().length);
    const Point2d b = second.geometry().tangentAt(0);
    return std::abs(std::atan2(kiv::cross(a, b), a.dot(b))) <= kTangentAngleTolerance;
}

// Relative slack for stations at the chain's ends.
double stationSlack(double length) { return 1e-9 * std::max(1.0, length); }

} // namespace

HAlignment::HAlignment() = default;
HAlignment::HAlignment(const HAlignment&) = default;
HAlignment& HAlignment::operator=(const HAlignment&) = default;
HAlignment::HAlignment(HAlignment&&) noexcept = default;
HAlignment& HAlignment::operator=(HAlignment&&) noexcept = default;
HAlignment::~HAlignment() = default;

void HAlignment::invalidate() { m_index.reset(); }

// The pointer is mutable so that const queries can fill it. Copies of the alignment share the same
// const index, and an edit resets only the pointer of the alignment that was edited.
const detail::ChainIndex& HAlignment::index() const {
    if (!m_index) m_index = std::make_shared<const detail::ChainIndex>(detail::ChainIndex::build(m_curves));
    return *m_index;
}

// The index may be shared with other alignments, so the tree is added to a fresh copy and the
// pointer is then swung over to it. That assignment can destroy the old index, so a reference
// taken earlier from index() must not be used after this call.
const detail::ChainIndex& HAlignment::indexWithTree() const {
    const detail::ChainIndex& chain = index();
    if (chain.hasTree) return chain;
    auto full = std::make_shared<detail::ChainIndex>(chain);
    full->buildTree(m_curves);
    m_index = std::move(full);
    return *m_index;
}

void HAlignment::clear() {
    m_curves.clear();
    m_guids.clear();
    invalidate();
}

StatusCode HAlignment::addCurve(const HCurve& curve) {
    if (!curve.isValid() || curve.getGuid().empty()) return kInvalidInput;
    if (m_guids.count(curve.getGuid())) return kDuplicateGuid;
    if (m_curves.empty()) {
        m_curves.push_back(curve);
    } else {
        // This must come before the joint tests: on a closed chain a curve could still join the
        // last end, and adding it would put it between two curves that already meet.
        if (isClosedGeometry()) return kNotConnected;
        if (joined(m_curves.back().getEndPoint(), curve.getStartPoint())) {
            m_curves.push_back(curve);
        } else if (joined(curve.getEndPoint(), m_curves.front().getStartPoint())) {
            // Prepending shifts every position by one, so positions that callers got earlier no
            // longer hold.
            m_curves.insert(m_curves.begin(), curve);
        } else {
            return kNotConnected;
        }
    }
    // The guid is recorded only after the curve has found its place, so a refused curve can be
    // offered again later.
    m_guids.insert(curve.getGuid());
    invalidate();
    return kSuccess;
}

// Tests both joints of a curve as if it stood at position. On a closed chain the modulo wraps
// round: with five curves, position 0 has the previous curve (0 + 5 - 1) % 5 = 4. At an open end
// there is no neighbour, so that side is not tested. Closure is read from the stored curves:
// replaceCurve calls this before it stores the new curve, replaceCurves afterwards.
bool HAlignment::joinsNeighbours(std::size_t position, const HCurve& curve) const {
    const std::size_t n = m_curves.size();
    const bool closed = isClosedGeometry();
    if (position > 0 || closed) {
        const HCurve& previous = m_curves[(position + n - 1) % n];
        if (!joined(previous.getEndPoint(), curve.getStartPoint())) return false;
    }
    if (position + 1 < n || closed) {
        const HCurve& next = m_curves[(position + 1) % n];
        if (!joined(curve.getEndPoint(), next.getStartPoint())) return false;
    }
    return true;
}

// The guid and the position stay the same, so the guid set needs no update; only the index is
// dropped, since the length may differ.
StatusCode HAlignment::replaceCurve(const HCurve& curve) {
    if (!curve.isValid() || curve.getGuid().empty()) return kInvalidInput;
    const long long position = getCurveIndex(curve.getGuid());
    if (position < 0) return kUnknownGuid;
    const std::size_t at = static_cast<std::size_t>(position);
    // A one-curve chain has no neighbour to keep.
    if (m_curves.size() > 1 && !joinsNeighbours(at, curve)) return kNotConnected;
    m_curves[at] = curve;
    invalidate();
    return kSuccess;
}

// Works in two stages: first every curve is checked and its position found without touching the
// chain, then all are swapped in and the joints tested. A guid that occurs twice in the input is
// refused, because the second curve would overwrite the first and spoil the rollback.
StatusCode HAlignment::replaceCurves(const std::vector<HCurve>& curves) {
    std::vector<std::size_t> positions;
    positions.reserve(curves.size());
    for (const HCurve& curve : curves) {
        if (!curve.isValid() || curve.getGuid().empty()) return kInvalidInput;
        const long long position = getCurveIndex(curve.getGuid());
        if (position < 0) return kUnknownGuid;
        const std::size_t at = static_cast<std::size_t>(position);
        if (std::find(positions.begin(), positions.end(), at) != positions.end()) return kDuplicateGuid;
        positions.push_back(at);
    }
    std::vector<HCurve> replaced;
    replaced.reserve(curves.size());
    // All the new curves go in before any joint is tested. When a joint moves from (10, 0) to (10,
    // 5), the first curve's new end meets only the second curve's new start, so testing them one
    // at a time against the old chain would refuse both.
    for (std::size_t i = 0; i < curves.size(); ++i) {
        replaced.push_back(std::move(m_curves[positions[i]]));
        m_curves[positions[i]] = curves[i];
    }
    bool joinedUp = true;
    for (std::size_t i = 0; joinedUp && i < positions.size(); ++i)
        joinedUp = m_curves.size() < 2 || joinsNeighbours(positions[i], m_curves[positions[i]]);
    if (!joinedUp) {
        // Puts the old curves back. The index was not dropped, and it still matches the restored
        // chain.
        for (std::size_t i = 0; i < positions.size(); ++i) m_curves[positions[i]] = std::move(replaced[i]);
        return kNotConnected;
    }
    if (!curves.empty()) invalidate();
    return kSuccess;
}

StatusCode HAlignment::setCurves(std::vector<HCurve> curves) {
    // Curves edited in place carry the guids of the chain in its order: distinct and known, so
    // the guid set stays as it is.
    bool sameGuids = curves.size() == m_curves.size();
    for (std::size_t i = 0; sameGuids && i < curves.size(); ++i) sameGuids = curves[i].getGuid() == m_curves[i].getGuid();
    std::unordered_set<std::string> guids;
    if (sameGuids) {
        for (const HCurve& c : curves) {
            if (!c.isValid() || c.getGuid().empty()) return kInvalidInput;
        }
    } else {
        guids.reserve(curves.size());
        for (const HCurve& c : curves) {
            if (!c.isValid() || c.getGuid().empty()) return kInvalidInput;
            if (!guids.insert(c.getGuid()).second) return kDuplicateGuid;
        }
    }
    const std::string first = m_curves.empty() ? std::string() : m_curves.front().getGuid();
    // The vector was passed by value, so ordering it here cannot disturb the stored chain when the
    // curves turn out not to connect.
    if (!detail::orderChain(curves, first, kJoinTolerance)) return kNotConnected;
    m_curves.swap(curves);
    // When the guids are unchanged the local set was never filled, and swapping it in would leave
    // the chain with no known guids.
    if (!sameGuids) m_guids.swap(guids);
    invalidate();
    return kSuccess;
}

bool HAlignment::getFirstConnectedCurve(HCurve& out) const {
    if (m_curves.empty()) return false;
    out = m_curves.front();
    return true;
}

bool HAlignment::getLastConnectedCurve(HCurve& out) const {
    if (m_curves.empty()) return false;
    out = m_curves.back();
    return true;
}

bool HAlignment::getConnectedCurves(std::vector<HCurve>& out) const {
    out = m_curves;
    return !out.empty();
}

// The guid set answers unknown ids at once, so a miss never builds the index.
long long HAlignment::getCurveIndex(const std::string& guid) const {
    if (guid.empty() || !m_guids.count(guid)) return -1;
    // Drawing edits the ends of the chain: a few curves there are found without building (or
    // rebuilding, after each edit) the whole index.
    const std::size_t n = m_curves.size();
    // Looks from both ends inwards, the last curve first. Eight from each end cover a chain of up
    // to 16 curves completely, so such a chain never reaches the index here.
    for (std::size_t k = 0; k < n && k < kEndCurvesScanned; ++k) {
        if (m_curves[n - 1 - k].getGuid() == guid) return static_cast<long long>(n - 1 - k);
        if (m_curves[k].getGuid() == guid) return static_cast<long long>(k);
    }
    return index().position(guid);
}

bool HAlignment::getCurve(const std::string& guid, HCurve& curve) const {
    const long long position = getCurveIndex(guid);
    if (position < 0) return false;
    curve = m_curves[static_cast<std::size_t>(position)];
    return true;
}

bool HAlignment::getCurve(const std::string& guid, HCurve& curve, HCurve& previous, HCurve& next) const {
    bool toPrevious = false, toNext = false;
    return getCurve(guid, curve, previous, next, toPrevious, toNext);
}

// A missing neighbour is returned as a default HCurve, which is invalid and so makes its tangency
// flag false. On a closed chain of two curves, previous and next are the same curve. For an
// unknown guid the outputs are left as they were.
bool HAlignment::getCurve(const std::string& guid, HCurve& curve, HCurve& previous, HCurve& next,
                          bool& tangentToPrevious, bool& tangentToNext) const {
    const long long position = getCurveIndex(guid);
    if (position < 0) return false;
    const std::size_t at = static_cast<std::size_t>(position);
    const std::size_t n = m_curves.size();
    const bool closed = isClosedGeometry();
    curve = m_curves[at];
    previous = (at > 0 || closed) && n > 1 ? m_curves[(at + n - 1) % n] : HCurve();
    next = (at + 1 < n || closed) && n > 1 ? m_curves[(at + 1) % n] : HCurve();
    tangentToPrevious = tangentAtJoint(previous, curve);
    tangentToNext = tangentAtJoint(curve, next);
    return true;
}

// Groups the curves in two passes. The first gives each arc the unclaimed spiral directly before
// it and the one directly after it; the second collects the spirals that are left. For line,
// spiral, arc, spiral, line at 0 to 4, the arc at 2 claims 1 and 3 and makes one group that starts
// at 1. Lines enter no group.
std::vector<HPI> HAlignment::getHPIs() const {
    std::vector<HPI> pis;
    const std::size_t n = m_curves.size();
    if (n == 0) return pis;
    // A closed chain is walked from a line so that no group spans the seam.
    std::size_t origin = 0;
    if (isClosedGeometry()) {
        for (std::size_t i = 0; i < n; ++i) {
            if (m_curves[i].getHCurveType() == kHCurveLine) {
                origin = i;
                break;
            }
        }
    }
    const bool wrap = isClosedGeometry();
    const auto at = [&](std::size_t k) -> const HCurve& { return m_curves[(origin + k) % n]; };
    // Takes a signed position so that k - 1 may be -1. Positions outside the walk read as no
    // curve, so a group cannot reach across the start or end of the walk.
    const auto type = [&](long long k) {
        if (k < 0 || k >= static_cast<long long>(n)) return kHCurveNone;
        return at(static_cast<std::size_t>(k)).getHCurveType();
    };
    std::vector<char> claimed(n, 0);
    std::vector<std::pair<std::size_t, std::vector<HCurve>>> groups;
    for (std::size_t k = 0; k < n; ++k) {
        if (type(static_cast<long long>(k)) != kHCurveArc) continue;
        std::size_t first = k;
        std::vector<HCurve> group;
        const long long before = static_cast<long long>(k) - 1;
        // The claimed test matters for a spiral between two arcs: the earlier arc has already
        // taken it as its following spiral, and it must not appear in two groups.
        if (type(before) == kHCurveSpiral && !claimed[static_cast<std::size_t>(before)]) {
            claimed[static_cast<std::size_t>(before)] = 1;
            group.push_back(at(static_cast<std::size_t>(before)));
            first = static_cast<std::size_t>(before);
        }
        claimed[k] = 1;
        group.push_back(at(k));
        const long long after = static_cast<long long>(k) + 1;
        if (type(after) == kHCurveSpiral && !claimed[static_cast<std::size_t>(after)]) {
            claimed[static_cast<std::size_t>(after)] = 1;
            group.push_back(at(static_cast<std::size_t>(after)));
        }
        groups.emplace_back(first, std::move(group));
    }
    // Spirals joined to no arc: each run of them is one group.
    for (std::size_t k = 0; k < n; ++k) {
        if (type(static_cast<long long>(k)) != kHCurveSpiral || claimed[k]) continue;
        std::vector<HCurve> group;
        const std::size_t first = k;
        // The inner loop advances k itself, and the outer loop then steps over the element that
        // ended the run. Nothing is lost, since that element is either claimed or not a spiral.
        while (k < n && type(static_cast<long long>(k)) == kHCurveSpiral && !claimed[k]) {
            claimed[k] = 1;
            group.push_back(at(k));
            ++k;
        }
        groups.emplace_back(first, std::move(group));
    }
    (void)wrap;
    // The groups were found in walk order, arcs before loose spirals. The key turns a walk
    // position back into a chain position: with six curves and origin 2, walk position 5 is chain
    // position (5 + 2) % 6 = 1.
    std::sort(groups.begin(), groups.end(), [&](const auto& a, const auto& b) {
        return (a.first + origin) % n < (b.first + origin) % n;
    });
    pis.reserve(groups.size());
    for (const auto& g : groups) pis.emplace_back(g.second);
    return pis;
}

bool HAlignment::getHPIs(std::vector<HPI>& out) const {
    out = getHPIs();
    return !out.empty();
}

// Rebuilds all the groups on each call and takes the first one that contains the guid. A line's
// guid is known to the chain but belongs to no group, so it gives false.
bool HAlignment::getHPI(const std::string& guid, HPI& out) const {
    if (getCurveIndex(guid) < 0) return false;
    for (const HPI& pi : getHPIs()) {
        if (pi.contains(guid)) {
            out = pi;
            return true;
        }
    }
    return false;
}

// The map's key order gives the travel order whatever the order of the input. Unknown guids are
// skipped, and a repeated guid lands on the same key.
std::map<unsigned, std::string> HAlignment::getOrderedConnectedGuids(const std::vector<std::string>& guids) const {
    std::map<unsigned, std::string> ordered;
    for (const std::string& guid : guids) {
        const long long position = getCurveIndex(guid);
        if (position >= 0) ordered[static_cast<unsigned>(position)] = guid;
    }
    return ordered;
}

bool HAlignment::isClosedGeometry() const {
    return m_curves.size() >= 2 && joined(m_curves.back().getEndPoint(), m_curves.front().getStartPoint());
}

// Reversing the order alone would leave each curve running against the chain, so every curve is
// turned as well. The index is converted last because it is given the chain already reversed.
void HAlignment::reverse() {
    std::reverse(m_curves.begin(), m_curves.end());
    for (HCurve& c : m_curves) c.reverse();
    // Edits at the end run on the reversed chain and back: the id map is kept (positions then
    // count from the other end) rather than rebuilt by the next look-up.
    if (m_index) m_index = std::make_shared<const detail::ChainIndex>(detail::ChainIndex::reversed(*m_index, m_curves));
}

double HAlignment::getLength() const {
    if (m_curves.empty()) return 0.0;
    // The stations hold the start of each curve and then the total, one more entry than there are
    // curves: lengths 10 and 5 give 0, 10, 15.
    return index().stations.back();
}

// Adds up twice the signed area swept from the origin along each curve and halves the sum. For a
// counter-clockwise square of side 2, the two sides that touch the first point sweep nothing and
// the other two give 4 each, so the area is 8 / 2 = 4.
double HAlignment::getArea2D() const {
    if (m_curves.empty()) return 0.0;
    // Measured from the first point: large coordinates keep their precision.
    const Point2d origin = m_curves.front().getStartPoint();
    double doubled = 0;
    for (const HCurve& c : m_curves) doubled += c.geometry().doubledSweptArea(origin);
    // The closing chord from the end back to the start, from the origin, adds nothing.
    return 0.5 * doubled;
}

// Finds the nearest curve through the tree, then measures from the foot point. The offset is the
// full distance to the foot with the sign of the side, not just the part across the tangent. On a
// line from (0, 0) to (10, 0), the point (-1, 2) has its foot at the start: with onAlignment it
// fails, and without it the station is 0 and the offset about 2.236.
StatusCode HAlignment::getDistanceAtPoint(const Point2d& point, double& station, double& offset,
                                          bool onAlignment) const {
    if (m_curves.empty()) return kEmptyAlignment;
    if (!point.isFinite()) return kInvalidInput;
    const detail::ChainIndex& chain = indexWithTree();
    std::size_t position = 0;
    double local = 0;
    Point2d foot;
    if (!chain.nearest(m_curves, point, position, local, foot)) return kNotOnCurve;
    const detail::CurveGeometry& g = m_curves[position].geometry();
    const Point2d tangent = g.tangentAt(local);
    const Point2d away = point - foot;
    if (onAlignment && !isClosedGeometry()) {
        const double along = away.dot(tangent);
        const double slack = 1e-9 * std::max(1.0, away.length());
        // A foot at the very start is not enough to refuse the point, since a point square to the
        // start has the same foot. Only a component against the tangent, beyond rounding, puts it
        // behind the chain; the next test does the same ahead of the end.
        if (position == 0 && local <= 0 && along < -slack) return kNotOnCurve;
        if (position + 1 == m_curves.size() && local >= g.length && along > slack) return kNotOnCurve;
    }
    station = chain.stations[position] + local;
    const double distance = away.length();
    offset = kiv::cross(tangent, away) < 0 ? -distance : distance;
    return kSuccess;
}

StatusCode HAlignment::getPointAtDistance(double station, Point2d& out) const {
    return getPointAtDistance(station, 0.0, out);
}

// Maps a chain station to a curve and a distance along it. The slack grows with the chain, 5e-6
// for a length of 5000, and a station within it is clamped to the end.
StatusCode HAlignment::locate(double station, std::size_t& position, double& local) const {
    if (m_curves.empty()) return kEmptyAlignment;
    const detail::ChainIndex& chain = index();
    const double length = chain.stations.back();
    // Written as a negated range test so that NaN fails too.
    if (!(station >= -stationSlack(length) && station <= length + stationSlack(length))) return kOutOfRange;
    station = std::clamp(station, 0.0, length);
    position = chain.curveAtStation(station);
    // Clamped again because the subtraction can round to slightly outside the curve.
    local = std::clamp(station - chain.stations[position], 0.0, m_curves[position].geometry().length);
    return kSuccess;
}

StatusCode HAlignment::getPointAtDistance(double station, double offset, Point2d& out) const {
    // An empty chain skips this test so that locate can report kEmptyAlignment instead.
    if (!m_curves.empty() && !std::isfinite(offset)) return kInvalidInput;
    std::size_t position = 0;
    double local = 0;
    const StatusCode status = locate(station, position, local);
    if (status != kSuccess) return status;
    const detail::CurveGeometry& g = m_curves[position].geometry();
    const Point2d t = g.tangentAt(local);
    // (-t.y, t.x) is the tangent turned left: heading (1, 0) with offset 2 moves the point by (0,
    // 2).
    out = g.pointAt(local) + Point2d(-t.y(), t.x()) * offset;
    return kSuccess;
}

StatusCode HAlignment::getTangentAtDistance(double station, Point2d& out) const {
    std::size_t position = 0;
    double local = 0;
    const StatusCode status = locate(station, position, local);
    if (status != kSuccess) return status;
    out = m_curves[position].geometry().tangentAt(local);
    return kSuccess;
}

// The parts are appended as they come, so the ranges 0 to 5 and 5 to 10 give the point at 5 twice.
// The inner calls pass no ranges, which keeps the two overloads from calling each other without
// end.
std::vector<Point2d> HAlignment::getPath(int n, const std::vector<std::pair<double, double>>& ranges) const {
    if (ranges.empty()) return getPath(0.0, getLength(), n, {});
    std::vector<Point2d> points;
    for (const auto& range : ranges) {
        const std::vector<Point2d> part = getPath(range.first, range.second, n, {});
        points.insert(points.end(), part.begin(), part.end());
    }
    return points;
}

std::vector<Point2d> HAlignment::getPath(double from, double to, int n,
                                         const std::vector<std::pair<double, double>>& ranges) const {
    std::vector<Point2d> points;
    // A non-empty list of ranges takes precedence, and from and to are then ignored.
    if (!ranges.empty()) return getPath(n, ranges);
    if (m_curves.empty() || !(from <= to)) return points;
    const detail::ChainIndex& chain = index();
    const double length = chain.stations.back();
    from = std::clamp(from, 0.0, length);
    to = std::clamp(to, 0.0, length);
    const int segments = std::clamp(n, 1, kMaxSegmentsPerCurve);
    // Visits the curves that overlap the interval and cuts it to each one. With two lines of
    // lengths 10 and 5, the interval 4 to 12 takes 4 to 10 on the first and 0 to 2 on the second,
    // giving points at stations 4, 10 and 12.
    for (std::size_t i = chain.curveAtStation(from); i < m_curves.size(); ++i) {
        const double begin = chain.stations[i], end = chain.stations[i + 1];
        if (begin > to) break;
        const double s0 = std::max(from, begin) - begin, s1 = std::min(to, end) - begin;
        const detail::CurveGeometry& g = m_curves[i].geometry();
        // The interval covers no length on this curve, as when from equals to or the interval only
        // touches a joint. One point is kept if there is none yet, so an interval of zero length
        // still gives a point.
        if (s1 <= s0) {
            if (points.empty()) points.push_back(g.pointAt(s0));
            continue;
        }
        const int count = g.kind == detail::GeometryKind::Line ? 1 : segments;
        if (points.empty()) points.push_back(g.pointAt(s0));
        // Starts at 1 because the start of this piece is already there, either as the first point
        // or as the end of the curve before.
        for (int k = 1; k <= count; ++k) points.push_back(g.pointAt(s0 + (s1 - s0) * k / count));
    }
    return points;
}

bool HAlignment::transform(const ITransformer& transformer) {
    // Works on a copy, so a curve that cannot be transformed leaves the whole chain as it was.
    std::vector<HCurve> moved = m_curves;
    for (HCurve& c : moved)
        if (!c.transform(transformer)) return false;
    m_curves.swap(moved);
    invalidate();
    return true;
}

} // namespace RuxoAlignmentCDG
