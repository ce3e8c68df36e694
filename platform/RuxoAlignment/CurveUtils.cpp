#include "RuxoAlignment/CurveUtils.h"

#include "RuxoAlignment/HSolver.h"

#include <cmath>
#include <set>
#include <typeinfo>

namespace RuxoAlignmentCDG::CurveUtils {

StatusCode updateHAlignment(const CurveChangeInfo& change, HAlignment& alignment) {
    if (change.getAdded().empty() && change.getDeleted().empty()) {
        std::vector<HCurve> modified;
        modified.reserve(change.getModified().size());
        for (const auto& [id, curve] : change.getModified()) {
            if (alignment.getCurveIndex(id) < 0) return kUnknownGuid;
            if (!curve.isValid() || curve.getGuid() != id) return kInvalidInput;
            modified.push_back(curve);
        }
        // Curves that join their neighbours in their places leave the chain in its order: it
        // need not be copied and ordered again (a drag step modifies two curves of hundreds).
        if (alignment.replaceCurves(modified) == kSuccess) return kSuccess;
    }
    // Positions through the alignment's own look-up: records name curves at the ends, which it
    // finds without indexing the whole chain.
    std::vector<HCurve> curves = alignment.curves();
    std::vector<char> removed(curves.size(), 0);
    for (const auto& [id, curve] : change.getDeleted()) {
        const long long position = alignment.getCurveIndex(id);
        if (position < 0) return kUnknownGuid;
        removed[static_cast<std::size_t>(position)] = 1;
    }
    for (const auto& [id, curve] : change.getModified()) {
        const long long position = alignment.getCurveIndex(id);
        if (position < 0) return kUnknownGuid;
        if (!curve.isValid() || curve.getGuid() != id) return kInvalidInput;
        curves[static_cast<std::size_t>(position)] = curve;
    }
    for (const auto& [id, curve] : change.getAdded()) {
        if (alignment.getCurveIndex(id) >= 0) return kDuplicateGuid;
        if (!curve.isValid() || curve.getGuid() != id) return kInvalidInput;
    }
    std::vector<HCurve> result;
    result.reserve(curves.size() + change.getAdded().size());
    for (std::size_t i = 0; i < curves.size(); ++i)
        if (!removed[i]) result.push_back(std::move(curves[i]));
    for (const auto& entry : change.getAdded()) result.push_back(entry.second);
    // setCurves is all or nothing itself: no copy of the alignment to fall back on.
    return alignment.setCurves(std::move(result));
}

StatusCode updateHAlignmentByChangeInfoDelta(const CurveChangeInfo& change, const HAlignment& target,
                                             const CurveChangeInfo& shownChange, HAlignment& shown,
                                             CurveChangeInfo& delta) {
    // Only curves one of the two records touched can differ between the
    // two alignments; everything else is shared history.
    std::set<std::string> ids;
    for (const CurveChangeInfo* record : {&change, &shownChange}) {
        for (const auto& entry : record->getAdded()) ids.insert(entry.first);
        for (const auto& entry : record->getDeleted()) ids.insert(entry.first);
        for (const auto& entry : record->getModified()) ids.insert(entry.first);
    }
    const auto differenceOver = [&](const std::set<std::string>& candidates) {
        CurveChangeInfo difference;
        for (const std::string& id : candidates) {
            HCurve inTarget, inShown;
            const bool hasTarget = target.getCurve(id, inTarget);
            const bool hasShown = shown.getCurve(id, inShown);
            if (hasTarget && !hasShown) difference.addNew(inTarget);
            else if (!hasTarget && hasShown) difference.addDeleted(inShown);
            else if (hasTarget && hasShown && !(inTarget == inShown)) difference.addModified(inTarget);
        }
        return difference;
    };
    CurveChangeInfo difference = differenceOver(ids);
    HAlignment updated = shown;
    StatusCode status = updateHAlignment(difference, updated);
    if (status != kSuccess || updated.curves() != target.curves()) {
        // The records did not tell the whole story: compare every curve.
        std::set<std::string> all;
        for (const HCurve& c : target.curves()) all.insert(c.getGuid());
        for (const HCurve& c : shown.curves()) all.insert(c.getGuid());
        difference = differenceOver(all);
        updated = shown;
        status = updateHAlignment(difference, updated);
        if (status != kSuccess) return status;
    }
    shown = std::move(updated);
    delta = std::move(difference);
    return kSuccess;
}

bool areCurvesTangential(const HCurve& first, const HCurve& second, double tol) {
    if (!first.isValid() || !second.isValid() || !(tol >= 0)) return false;
    if ((first.getEndPoint() - second.getStartPoint()).length() > std::max(tol, kJoinTolerance)) return false;
    const Point2d a = first.geometry().tangentAt(first.geometry().length);
    const Point2d b = second.geometry().tangentAt(0);
    return std::abs(std::atan2(kiv::cross(a, b), a.dot(b))) <= tol;
}

bool areLinesPerpendicular(const RuxoLine& a, const RuxoLine& b, double tol) {
    if (!a.isValid() || !b.isValid() || !(tol >= 0)) return false;
    return std::abs(a.getDirection().dot(b.getDirection())) <= tol;
}

bool areLinesPerpendicular(const HCurve& a, const HCurve& b, double tol) {
    if (a.getHCurveType() != kHCurveLine || b.getHCurveType() != kHCurveLine) return false;
    return areLinesPerpendicular(a.getLine(), b.getLine(), tol);
}

namespace {

// Whether the solver fits an arc of `radius` between a line and an arc (either
// order) with both trimmed neighbours kept.
bool fitsLineAndArc(const HCurve& first, const HCurve& second, double radius) {
    RuxoArc arc;
    if (first.getHCurveType() == kHCurveLine) {
        RuxoLine line = first.getLine();
        RuxoArc next = second.getArc();
        return HSolver::solveArc_BetweenLineAndArcByRadius(line, next, radius, false, arc) == kSuccess;
    }
    RuxoArc previous = first.getArc();
    RuxoLine line = second.getLine();
    return HSolver::solveArc_BetweenArcAndLineByRadius(previous, line, radius, false, arc) == kSuccess;
}

// No closed form once an arc is involved: the radii that fit are found on a
// log grid over the pair's size, then the largest fitting grid radius is
// bisected against the next one up. Bounded work, the same on every run.
double maxRadiusLineAndArc(const HCurve& first, const HCurve& second) {
    const double size = first.getLength() + second.getLength() + (second.getStartPoint() - first.getEndPoint()).length();
    if (!(size > 0) || !std::isfinite(size)) return -1.0;
    constexpr int kSteps = 240;                 // 1e-6 .. 1e4 times the size, 24 steps a decade
    const double step = std::pow(10.0, 10.0 / kSteps);
    double radius = size * 1e-6, best = -1.0, above = 0.0;
    for (int i = 0; i <= kSteps; ++i, radius *= step) {
        if (fitsLineAndArc(first, second, radius)) {
            best = radius;
            above = radius * step;
        }
    }
    if (best <= 0) return -1.0;
    double lo = best, hi = above;
    for (int i = 0; i < 80 && hi - lo > lo * 1e-13; ++i) {
        const double mid = 0.5 * (lo + hi);
        (fitsLineAndArc(first, second, mid) ? lo : hi) = mid;
    }
    return lo;
}

} // namespace

double getMaxRadiusOfArcBetweenCurves(const HCurve& first, const HCurve& second) {
    if (!first.isValid() || !second.isValid()) return -1.0;
    const HCurveType firstType = first.getHCurveType(), secondType = second.getHCurveType();
    if ((firstType == kHCurveLine && secondType == kHCurveArc) || (firstType == kHCurveArc && secondType == kHCurveLine))
        return maxRadiusLineAndArc(first, second);
    if (firstType != kHCurveLine || secondType != kHCurveLine) return -1.0;
    const RuxoLine& a = first.getLine();
    const RuxoLine& b = second.getLine();
    const Point2d d1 = a.getDirection(), d2 = b.getDirection();
    const double turn = std::atan2(kiv::cross(d1, d2), d1.dot(d2));
    const double denominator = kiv::cross(d1, d2);
    if (!(std::abs(turn) > 1e-9 && std::abs(turn) < 3.14159265358979323846 - 1e-9) || std::abs(denominator) < 1e-12)
        return -1.0;
    const Point2d vertex =
        a.getStartPoint() + d1 * (kiv::cross(b.getStartPoint() - a.getStartPoint(), d2) / denominator);
    // Room for the tangent points on each line, measured from the vertex.
    const double room = std::min((vertex - a.getStartPoint()).dot(d1), (b.getEndPoint() - vertex).dot(d2));
    if (!(room > 0)) return -1.0;
    // Just short of the full room: a line trimmed to nothing would be invalid.
    return room / std::tan(0.5 * std::abs(turn)) * (1.0 - 1e-9);
}

} // namespace RuxoAlignmentCDG::CurveUtils
