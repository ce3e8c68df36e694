#include "Quv_Data/GeometryUtils.h"

#include <cmath>
#include <limits>

namespace kiv::GeomUtils {

namespace {
constexpr double kTwoPi = 6.283185307179586;
// Distance from the tangent line, as a share of the chord, below which a point counts as on it.
constexpr double kOnTangentLine = 1e-6;
} // namespace

bool GeometryUtils::curvePt1DirPt2(const kiv::Vec<2, double>& pt1, const kiv::Vec<2, double>& direction,
                                   const kiv::Vec<2, double>& pt2, double& radius, kiv::Vec<2, double>& centre,
                                   bool& largeArc, bool& clockwise) {
    if (!pt1.isFinite() || !pt2.isFinite() || !direction.isFinite()) return false;
    const double length = direction.length();
    if (!(length > 0) || !std::isfinite(length)) return false;
    const kiv::Vec<2, double> d = direction / length;
    const kiv::Vec<2, double> chord = pt2 - pt1;
    // Signed distance of pt2 from the tangent line, left positive.
    const double side = kiv::cross(d, chord);
    const double chordSquared = chord.lengthSquared();
    if (!(chordSquared > 0) || !std::isfinite(chordSquared)) return false;
    // Nearer the tangent line than this the circle is over 500,000 chords wide: a line to any
    // precision the centre could still be placed with.
    if (!(std::abs(side) > kOnTangentLine * std::sqrt(chordSquared))) return false;
    // The centre lies on the normal through pt1, equally far from pt1 and pt2.
    const double offset = chordSquared / (2.0 * side);
    const kiv::Vec<2, double> found = pt1 + kiv::Vec<2, double>(-d.y(), d.x()) * offset;
    const double r = std::abs(offset);
    if (!found.isFinite() || !std::isfinite(r) || !(r > 0)) return false;
    radius = r;
    centre = found;
    clockwise = side < 0;
    // Behind the start (against the direction) the arc has passed half a circle.
    largeArc = d.dot(chord) < 0;
    return true;
}

double GeometryUtils::angleBetweenVec(const kiv::Vec<2, double>& from, const kiv::Vec<2, double>& to) {
    if (!from.isFinite() || !to.isFinite()) return std::numeric_limits<double>::quiet_NaN();
    if (!(from.lengthSquared() > 0) || !(to.lengthSquared() > 0)) return 0.0;
    double angle = -std::atan2(kiv::cross(from, to), from.dot(to));
    if (angle < 0) angle += kTwoPi;
    // -tiny + 2 pi rounds to 2 pi: that is no turn at all.
    if (angle >= kTwoPi) angle = 0.0;
    return angle;
}

bool GeometryUtils::curveThreePts(const kiv::Vec<2, double>& start, const kiv::Vec<2, double>& mid,
                                  const kiv::Vec<2, double>& end, double& radius, kiv::Vec<3, double>& center,
                                  double& startAngle, double& endAngle, double& arcLength, bool& largeArc,
                                  bool& clockwise) {
    if (!start.isFinite() || !mid.isFinite() || !end.isFinite()) return false;
    // Relative to the start, so far-off coordinates keep their precision.
    const kiv::Vec<2, double> b = mid - start;
    const kiv::Vec<2, double> c = end - start;
    const double bb = b.lengthSquared(), cc = c.lengthSquared();
    if (!(bb > 0) || !(cc > 0) || !((end - mid).lengthSquared() > 0)) return false;
    const double twiceArea = kiv::cross(b, c);
    if (!(std::abs(twiceArea) > kOnTangentLine * std::sqrt(bb) * std::sqrt(cc))) return false;
    const double d = 2.0 * twiceArea;
    const kiv::Vec<2, double> local((c.y() * bb - b.y() * cc) / d, (b.x() * cc - c.x() * bb) / d);
    const kiv::Vec<2, double> centre = start + local;
    const double r = local.length();
    if (!centre.isFinite() || !std::isfinite(r) || !(r > 0)) return false;
    auto angleOf = [&](const kiv::Vec<2, double>& p) {
        double angle = std::atan2(p.y() - centre.y(), p.x() - centre.x());
        if (angle < 0) angle += kTwoPi;
        if (angle >= kTwoPi) angle = 0.0;
        return angle;
    };
    const double s = angleOf(start), e = angleOf(end);
    // The mid point lies to the right of the chord from start to end on a clockwise arc.
    const bool cw = twiceArea < 0;
    double sweep = cw ? s - e : e - s;
    if (sweep < 0) sweep += kTwoPi;
    radius = r;
    center = kiv::Vec<3, double>(centre.x(), centre.y(), 0.0);
    startAngle = s;
    endAngle = e;
    arcLength = r * sweep;
    largeArc = sweep > kTwoPi * 0.5;
    clockwise = cw;
    return true;
}

} // namespace kiv::GeomUtils
