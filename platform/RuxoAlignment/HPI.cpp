/*
 * Sorts a group of consecutive curves by kind and derives its ends, its middle and the meeting
 * point of its outer tangents. The constructor settles `valid` and the type once, and the queries
 * that fill an output return false without touching it while `valid` is false. getId and contains
 * do not look at that flag and read the stored curves as they are.
 */
#include "RuxoAlignment/HPI.h"

#include "RuxoAlignment/HAlignment.h"

#include <algorithm>
#include <cmath>

namespace RuxoAlignmentCDG {

HPI::HPI(const std::vector<HCurve>& curves) : m_curves(curves) {
    valid = !curves.empty();
    for (std::size_t i = 0; i < curves.size() && valid; ++i) {
        if (!curves[i].isValid() || curves[i].getHCurveType() == kHCurveLine) valid = false;
        if (i > 0 && (curves[i - 1].getEndPoint() - curves[i].getStartPoint()).length() > kJoinTolerance) valid = false;
    }
    // The type comes from the curve kinds alone, so an invalid group can still report type 0 or 1.
    if (curves.size() == 1 && curves[0].getHCurveType() == kHCurveArc) {
        m_type = SingleArc;
    } else if (curves.size() == 3 && curves[0].getHCurveType() == kHCurveSpiral &&
               curves[1].getHCurveType() == kHCurveArc && curves[2].getHCurveType() == kHCurveSpiral) {
        m_type = SpiralArcSpiral;
    } else {
        m_type = Other;
    }
}

std::string HPI::getId() const {
    for (const HCurve& c : m_curves)
        if (c.getHCurveType() == kHCurveArc) return c.getGuid();
    return m_curves.empty() ? std::string() : m_curves.front().getGuid();
}

bool HPI::getGuids(std::vector<std::string>& out) const {
    if (!valid) return false;
    out.clear();
    for (const HCurve& c : m_curves) out.push_back(c.getGuid());
    return true;
}

bool HPI::getHPIPoint(Point2d& out) const {
    if (!valid) return false;
    const HCurve& first = m_curves.front();
    const HCurve& last = m_curves.back();
    double turn = 0;
    for (const HCurve& c : m_curves) turn += c.geometry().turn();
    // At 180 degrees or more the tangents meet behind the curves, if at all.
    if (!(std::abs(turn) < 3.14159265358979323846 - 1e-9)) return false;
    const Point2d p = first.getStartPoint(), d = first.geometry().tangentAt(0);
    const Point2d q = last.getEndPoint(), e = last.geometry().tangentAt(last.geometry().length);
    const double denominator = kiv::cross(d, e);
    if (std::abs(denominator) < 1e-12) return false;
    // Crossing p + d t = q + e s with e removes s. With p (0,0), d (1,0), q (10,10), e (0,1) the
    // denominator is 1 and t is 10, which puts the PI at (10,0).
    const double t = kiv::cross(q - p, e) / denominator;
    out = p + d * t;
    return out.isFinite();
}

bool HPI::getStartPoint(Point2d& out) const {
    if (!valid) return false;
    out = m_curves.front().getStartPoint();
    return true;
}

bool HPI::getEndPoint(Point2d& out) const {
    if (!valid) return false;
    out = m_curves.back().getEndPoint();
    return true;
}

bool HPI::getMidPoint(Point2d& out) const {
    if (!valid) return false;
    for (const HCurve& c : m_curves) {
        if (c.getHCurveType() == kHCurveArc) {
            out = c.getMidPoint();
            return true;
        }
    }
    double total = 0;
    for (const HCurve& c : m_curves) total += c.getLength();
    // Two spirals of 30 and 50 give 40 here: the first is too short, 10 remain, and the point is
    // at station 10 of the second.
    double remaining = 0.5 * total;
    for (const HCurve& c : m_curves) {
        if (remaining <= c.getLength()) {
            out = c.geometry().pointAt(remaining);
            return true;
        }
        remaining -= c.getLength();
    }
    out = m_curves.back().getEndPoint();
    return true;
}

bool HPI::contains(const std::string& guid) const {
    return std::any_of(m_curves.begin(), m_curves.end(), [&](const HCurve& c) { return c.getGuid() == guid; });
}

} // namespace RuxoAlignmentCDG
