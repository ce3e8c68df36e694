// kiv::GeomUtils::GeometryUtils: plane circle helpers of the host's data module (stand-in for the
// Quv_Data geometry utilities the creation actions call). Only what the actions use: the circle
// through a point with a given tangent there and through a second point, and the angle between
// two vectors, and the circle through three points. Conventions shared with the alignment library stand-in: a turn flag is true for a
// clockwise turn, and angleBetweenVec measures clockwise, so that with the turn flag T the angle
// from (start - centre) to (end - centre) (T true) or back (T false) times the radius is the
// length along the turn. Non-finite input fails or answers NaN; nothing throws.
#pragma once

#include "Quv_Platform/Vec.h"

namespace kiv::GeomUtils {

class GeometryUtils {
public:
    // The circle through pt1, tangent to `direction` there (any non-zero length), and through
    // pt2: its radius, its centre, whether the arc from pt1 to pt2 along the direction turns
    // through more than half a circle (largeArc), and whether it turns clockwise. False, outputs
    // unchanged, when pt2 lies on pt1 or on the tangent line (nearer it than 1e-6 of the chord:
    // a circle of more than 500,000 chords), or any input is not finite.
    static bool curvePt1DirPt2(const kiv::Vec<2, double>& pt1, const kiv::Vec<2, double>& direction,
                               const kiv::Vec<2, double>& pt2, double& radius, kiv::Vec<2, double>& centre,
                               bool& largeArc, bool& clockwise);

    // The angle, in radians in [0, 2 pi), by which `from` turns clockwise to reach `to`; 0 when
    // either is a zero vector, NaN when either is not finite.
    static double angleBetweenVec(const kiv::Vec<2, double>& from, const kiv::Vec<2, double>& to);

    // The arc from `start` through `mid` to `end`: the circle's radius and centre (z 0), the
    // angles of start and end seen from the centre (radians in [0, 2 pi), counter-clockwise from
    // +x), the length along the arc, whether it sweeps more than half a circle, and whether it
    // runs clockwise. False, outputs unchanged, when a point is not finite, two points coincide,
    // or the three lie on one line (the sine of the angle at `start` within 1e-6, as for
    // curvePt1DirPt2: a circle of some 250,000 chords or more is a line to any precision its
    // centre could be placed with).
    static bool curveThreePts(const kiv::Vec<2, double>& start, const kiv::Vec<2, double>& mid,
                              const kiv::Vec<2, double>& end, double& radius, kiv::Vec<3, double>& center,
                              double& startAngle, double& endAngle, double& arcLength, bool& largeArc,
                              bool& clockwise);
};

} // namespace kiv::GeomUtils
