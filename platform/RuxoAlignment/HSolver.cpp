/*
 * Fits arcs and spirals to points, lines and arcs in closed form where there is one, otherwise by
 * bisection on a length or station. The make functions return an element, which is invalid when
 * the input allows none. The solve functions return a status, build trimmed neighbours and new
 * pieces in local variables and assign them to the caller's references only just before kSuccess,
 * so a failed solve leaves the input as it was. Line-then-arc fits run the arc-then-line solver on
 * reversed elements, and ArcLineFit picks among several solutions.
 */
#include "RuxoAlignment/HSolver.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace RuxoAlignmentCDG::HSolver {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Upper limit on halvings. The loops normally end on bracket width, but a bracket between
// neighbouring doubles cannot shrink further, and then this count ends them.
constexpr int kBisections = 200;
// Pieces shorter than this are no pieces: a fit whose tangent points (nearly)
// coincide is refused rather than answered as an arc of length 1e-16.
constexpr double kShortestPiece = 1e-6;

bool substantial(const RuxoArc& arc) { return arc.isValid() && arc.getLength() > kShortestPiece; }

Point2d rotate(const Point2d& v, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    return Point2d(c * v.x() - s * v.y(), s * v.x() + c * v.y());
}

// Positive for a left turn, between -pi and pi. The vectors need not be unit length, since both
// arguments of atan2 scale alike.
double signedAngle(const Point2d& from, const Point2d& to) { return std::atan2(kiv::cross(from, to), from.dot(to)); }

// NaN fails the first comparison and infinity the second, so the solvers below can divide by the
// radius or multiply with it.
bool usableRadius(double radius) { return radius > 0 && std::isfinite(radius); }

// Where the infinite runs of two lines meet; false when parallel.
bool intersection(const RuxoLine& a, const RuxoLine& b, Point2d& out) {
    const Point2d d1 = a.getDirection(), d2 = b.getDirection();
    const double denominator = kiv::cross(d1, d2);
    if (std::abs(denominator) < 1e-12) return false;
    // Crossing a + d1 t = b + d2 s with d2 removes s and leaves t as the quotient used here.
    out = a.getStartPoint() + d1 * (kiv::cross(b.getStartPoint() - a.getStartPoint(), d2) / denominator);
    return out.isFinite();
}

// Turn from the first line's direction to the second's, refused when 0 or 180 degrees.
StatusCode turnBetween(const RuxoLine& first, const RuxoLine& second, Point2d& vertex, double& turn) {
    if (!first.isValid() || !second.isValid()) return kInvalidInput;
    turn = signedAngle(first.getDirection(), second.getDirection());
    // Written as a negated range so that a NaN turn is refused as well. Callers rely on both
    // limits: tan(turn / 2) stays finite and the cross product of the directions is not zero.
    if (!(std::abs(turn) > 1e-9 && std::abs(turn) < kPi - 1e-9)) return kParallelLines;
    if (!intersection(first, second, vertex)) return kParallelLines;
    return kSuccess;
}

// The line trimmed or extended to a new end (or start) along its run; false
// when nothing of it would remain.
bool lineTo(const RuxoLine& line, const Point2d& start, const Point2d& end, RuxoLine& out) {
    const RuxoLine candidate(start, end);
    // A new end that has passed the start turns the candidate round. For a line from (0,0) to
    // (100,0) with the new end at (-5,0) the direction becomes (-1,0), the dot product is -1 and
    // the trim is refused.
    if (!candidate.isValid() || candidate.getDirection().dot(line.getDirection()) <= 0) return false;
    out = candidate;
    return true;
}

// The first root of f on (from, to] where f starts positive: a scan, then
// bisection until the bracket is below 1e-13 of `scale`; kCannotSolve when f
// stays positive, kNoConvergence when the bracket stays above 1e-9 of it.
template <typename F>
StatusCode firstRoot(const F& f, double from, double to, double scale, double& root) {
    // The scan stops at the first sample where f is not positive and leaves lo on the sample
    // before it. f(from) is not evaluated here; that it is positive is the caller's duty.
    constexpr int kSamples = 64;
    double lo = from, hi = from;
    bool bracketed = false;
    for (int k = 1; k <= kSamples && !bracketed; ++k) {
        const double at = from + (to - from) * k / kSamples;
        if (f(at) <= 0) {
            hi = at;
            bracketed = true;
        } else {
            lo = at;
        }
    }
    if (!bracketed) return kCannotSolve;
    // Each halving keeps f(lo) > 0 and f(hi) <= 0, so the sign change stays inside the bracket.
    // `scale` makes the width limit relative to the size of the problem; the callers pass a
    // radius.
    for (int i = 0; i < kBisections && hi - lo > 1e-13 * scale; ++i) {
        const double mid = 0.5 * (lo + hi);
        if (f(mid) > 0) lo = mid; else hi = mid;
    }
    if (hi - lo > 1e-9 * scale) return kNoConvergence;
    root = 0.5 * (lo + hi);
    return kSuccess;
}

// Solves a line-then-arc fit as the arc-then-line fit of the reversed pair.
template <typename Solve>
StatusCode lineThenArc(RuxoLine& first, RuxoArc& second, RuxoArc& arc, const Solve& solve) {
    if (!first.isValid() || !second.isValid()) return kInvalidInput;
    // Reversing both elements swaps their order in travel, so the arc comes first. The solver
    // works on these copies, and the caller's elements stay untouched if it fails.
    RuxoArc reversedArc(second.geometry().reversed());
    RuxoLine reversedLine(first.geometry().reversed());
    RuxoArc fitted;
    const StatusCode status = solve(reversedArc, reversedLine, fitted);
    if (status != kSuccess) return status;
    // A second reversal of all three results restores the original direction of travel.
    first = RuxoLine(reversedLine.geometry().reversed());
    second = RuxoArc(reversedArc.geometry().reversed());
    arc = RuxoArc(fitted.geometry().reversed());
    return kSuccess;
}

} // namespace

HArc makeArc(const Point2d& p1, const Point2d& p2, const Point2d& p3) {
    const Point2d u = p2 - p1, v = p3 - p1;
    // Twice the cross product, so its sign tells the sense of travel and zero means that the
    // points are collinear or coincide, which gives an invalid arc.
    const double d = 2.0 * kiv::cross(u, v);
    if (!(std::abs(d) > 0) || !std::isfinite(d)) return HArc();
    // Circumcentre, computed relative to p1. For (0,0), (1,1), (2,0): u is (1,1), v is (2,0), d is
    // -4, the centre is (1,0), and the negative d makes the arc clockwise.
    const Point2d centre = p1 + Point2d(v.y() * u.lengthSquared() - u.y() * v.lengthSquared(),
                                        u.x() * v.lengthSquared() - v.x() * u.lengthSquared()) / d;
    return HArc(RuxoArc::fromCenter(centre, p1, p3, d < 0));
}

HArc makeArc_By2PtAndRadius(const Point2d& p1, const Point2d& p2, double radius, bool clockwise, bool largerArc) {
    const Point2d chord = p2 - p1;
    const double c = chord.length();
    if (!usableRadius(radius) || !(c > 0) || !std::isfinite(c)) return HArc();
    double ratio = c / (2.0 * radius);
    // The small slack accepts a chord that equals the diameter up to rounding; the min below then
    // keeps the argument of asin within its domain.
    if (ratio > 1.0 + 1e-12) return HArc();  // the radius cannot span the chord
    ratio = std::min(ratio, 1.0);
    // A chord is 2 R sin(sweep / 2). Radius 10 and chord 10 give a ratio of 0.5 and a sweep of
    // pi/3, or 5 pi/3 when the larger arc is asked for.
    double sweep = 2.0 * std::asin(ratio);
    if (largerArc) sweep = 2.0 * kPi - sweep;
    // The start tangent deviates from the chord by half the sweep: to the left of it for a
    // clockwise arc, to the right for the other sense.
    const Point2d direction = rotate(chord / c, clockwise ? 0.5 * sweep : -0.5 * sweep);
    return HArc(p1, direction, radius, radius * sweep, clockwise);
}

HArc makeArc_ByPt1DirAndPt2(const Point2d& p1, const Point2d& direction, const Point2d& p2) {
    const Point2d chord = p2 - p1;
    // The angle from tangent to chord is half the swept angle, and its sign gives the sense of
    // travel. A point straight ahead has beta 0 and gives an invalid arc.
    const double beta = signedAngle(direction, chord);
    const double c = chord.length();
    if (!(std::abs(beta) > 1e-12) || !(c > 0) || !std::isfinite(beta)) return HArc();
    // With direction (1,0) and p2 at (10,10) from p1, beta is pi/4 and the chord 14.142, so the
    // radius is 10 and the length 10 * pi/2 = 15.708.
    const double radius = c / (2.0 * std::sin(std::abs(beta)));
    return HArc(p1, direction, radius, radius * 2.0 * std::abs(beta), beta < 0);
}

HArc makeArc_ByPt1DirRadiusAndLength(const Point2d& p1, const Point2d& direction, double radius, double length,
                                     bool clockwise) {
    return HArc(p1, direction, radius, length, clockwise);
}

HSpiral makeSpiral_ByPt1DirAndPt2(const Point2d& p1, const Point2d& direction, const Point2d& p2, bool fromTangent) {
    const double len = direction.length();
    if (!(len > 0) || !direction.isFinite() || !p1.isFinite() || !p2.isFinite()) return HSpiral();
    // Local frame with x along the start direction and y to its left. The direction may have any
    // positive length, as it is normalised here.
    const Point2d x = direction / len, y(-x.y(), x.x());
    const Point2d w = p2 - p1;
    const double px = w.dot(x), py = w.dot(y);
    if (!(std::abs(py) > 0)) return HSpiral();
    // The absolute value of py mirrors a right-hand target to the left, so the search handles one
    // sense only; the sign of py comes back in as `clockwise` at the end.
    const double target = std::atan2(std::abs(py), px);
    // Unit-length shape with total turn tau, and its polar angle.
    const auto shape = [fromTangent](double tau) {
        // Curvature runs from 0 to 2 tau, or from 2 tau to 0, over unit length. Its mean is tau,
        // and so is the total turn.
        return fromTangent ? detail::clothoidDisplacement(0, 0, 2 * tau, 1) : detail::clothoidDisplacement(0, 2 * tau, -2 * tau, 1);
    };
    const auto polar = [&](double tau) {
        const Point2d d = shape(tau);
        return std::atan2(d.y(), d.x());
    };
    // Spirals with equal turn are scaled copies of each other, so the direction of the chord
    // depends on tau alone. The bisection needs polar(tau) to grow across this range and to reach
    // the target at its upper end, which the next check ensures.
    double lo = 0, hi = kPi - 1e-9;
    if (!(polar(hi) >= target)) return HSpiral();  // turns of 180 degrees or more would be needed
    for (int i = 0; i < kBisections && hi - lo > 1e-15; ++i) {
        const double mid = 0.5 * (lo + hi);
        if (polar(mid) < target) lo = mid; else hi = mid;
    }
    const double tau = 0.5 * (lo + hi);
    // The ratio of the real chord to the unit shape's chord is the scale. The sharp end then has
    // curvature 2 tau / length: tau 0.25 and length 100 give a radius of 200.
    const double length = w.length() / shape(tau).length();
    const double radius = length / (2 * tau);
    const bool clockwise = py < 0;
    return fromTangent ? HSpiral(p1, x, kInfinity, radius, length, clockwise)
                       : HSpiral(p1, x, radius, kInfinity, length, clockwise);
}

StatusCode solveArc_BetweenLinesByRadius(RuxoLine& first, RuxoLine& second, double radius, bool, RuxoArc& arc) {
    if (!usableRadius(radius)) return kInvalidInput;
    Point2d vertex;
    double turn = 0;
    if (const StatusCode status = turnBetween(first, second, vertex, turn); status != kSuccess) return status;
    // Distance from the vertex to each tangent point. A turn of pi/2 with radius 50 gives 50, and
    // the arc is 50 * pi/2 = 78.54 long.
    const double tangent = radius * std::tan(0.5 * std::abs(turn));
    const Point2d d1 = first.getDirection(), d2 = second.getDirection();
    const Point2d p1 = vertex - d1 * tangent, p2 = vertex + d2 * tangent;
    RuxoLine trimmedFirst, trimmedSecond;
    // The first line keeps its start and the second its end, while the ends facing the vertex
    // move. Either line may grow as well as shrink; the fit fails when a tangent point passes the
    // end that is kept.
    if (!lineTo(first, first.getStartPoint(), p1, trimmedFirst) || !lineTo(second, p2, second.getEndPoint(), trimmedSecond))
        return kRadiusTooLarge;
    const RuxoArc fitted(p1, d1, radius, radius * std::abs(turn), turn < 0);
    if (!fitted.isValid()) return kCannotSolve;
    first = trimmedFirst;
    second = trimmedSecond;
    arc = fitted;
    return kSuccess;
}

StatusCode solveArc_BetweenLinesByPoint(RuxoLine& first, RuxoLine& second, const Point2d& point, bool unused,
                                        RuxoArc& arc) {
    if (!point.isFinite()) return kInvalidInput;
    Point2d vertex;
    double turn = 0;
    if (const StatusCode status = turnBetween(first, second, vertex, turn); status != kSuccess) return status;
    // The difference of the unit directions points from the vertex into the corner, where the
    // centre lies at distance k R.
    const Point2d bisector = (second.getDirection() - first.getDirection()).normalized();
    const double h = 0.5 * std::abs(turn);
    const double k = 1.0 / std::cos(h), t2 = std::tan(h) * std::tan(h);
    const Point2d w = point - vertex;
    const double wb = w.dot(bisector);
    // |w - b k R| = R: (k^2 - 1) R^2 - 2 k (w.b) R + |w|^2 = 0.
    const double discriminant = k * k * wb * wb - t2 * w.lengthSquared();
    // wb must be positive because a point on the outer side of the corner, or at the vertex, is on
    // no such arc.
    if (!(wb > 0) || discriminant < 0) return kCannotSolve;
    const double root = std::sqrt(discriminant);
    // The larger radius goes first; its arc can pass the point on the side facing the vertex. For
    // a right-angle turn and a point 10 along the bisector the discriminant is 100 and the radii
    // are 24.142 and 4.142. The larger centre is 34.142 from the vertex, so the point lies on the
    // near side of that circle.
    for (double radius : {(k * wb + root) / t2, (k * wb - root) / t2}) {
        if (!usableRadius(radius)) continue;
        // Copies, so that a radius rejected further down does not leave the caller's lines
        // trimmed.
        RuxoLine a = first, b = second;
        RuxoArc candidate;
        if (solveArc_BetweenLinesByRadius(a, b, radius, unused, candidate) != kSuccess) continue;
        // The quadratic only puts the point on the full circle. This test drops a radius whose arc
        // between the tangent points misses it.
        if (!candidate.isOn(point, 1e-9 * std::max(1.0, radius))) continue;
        first = a;
        second = b;
        arc = candidate;
        return kSuccess;
    }
    return kRadiusTooLarge;
}

StatusCode solveArc_PostLineByRadiusAndPt(RuxoLine& line, double radius, const Point2d& point, bool, RuxoArc& arc) {
    if (!usableRadius(radius) || !point.isFinite()) return kInvalidInput;
    if (!line.isValid()) return kInvalidInput;
    const Point2d d = line.getDirection(), end = line.getEndPoint();
    const double side = kiv::cross(d, point - end);
    if (side == 0) return kCannotSolve;
    // Unit normal towards the point, so the arc's centre lies on that side of the line.
    const Point2d n = side > 0 ? Point2d(-d.y(), d.x()) : Point2d(d.y(), -d.x());
    const Point2d w = point - end - n * radius;
    const double across = w.dot(n);
    // `across` is the point's distance from the line less the radius, so this refuses points more
    // than two radii away, which a circle touching the line cannot reach.
    if (std::abs(across) > radius) return kRadiusTooLarge;
    // Of the two circles the minus sign takes the one whose centre is not ahead of the point,
    // which keeps the sweep within 180 degrees. With the line ending at (0,0) along (1,0), radius
    // 10 and point (10,10), w is (10,0), t is 0 and the centre is (0,10).
    const double t = w.dot(d) - std::sqrt(radius * radius - across * across);
    const Point2d tangentPoint = end + d * t;
    RuxoLine trimmed;
    if (!lineTo(line, line.getStartPoint(), tangentPoint, trimmed)) return kRadiusTooLarge;
    const RuxoArc fitted = RuxoArc::fromCenter(tangentPoint + n * radius, tangentPoint, point, side < 0);
    if (!fitted.isValid()) return kCannotSolve;
    line = trimmed;
    arc = fitted;
    return kSuccess;
}

StatusCode solveLine_PostArcByPt(RuxoArc& arc, const Point2d& point, RuxoLine& line) {
    if (!arc.isValid() || !point.isFinite()) return kInvalidInput;
    const Point2d centre = arc.getCenterPt();
    const double radius = arc.getRadius();
    const Point2d w = point - centre;
    const double distance = w.length();
    if (!(distance > radius * (1 + 1e-12))) return kUnsolvableGeometry;  // inside the circle: no tangent
    // Angle at the centre between the point and the tangent point, from the right angle at the
    // latter. Radius 3 and distance 5 give a cosine of 0.6 and a tangent length of 4.
    const double alpha = std::acos(radius / distance);
    const double phi = std::atan2(w.y(), w.x());
    const bool clockwise = arc.isClockwise();
    // The tangent point whose tangent, in the arc's sense, heads to the point.
    const double angle = clockwise ? phi + alpha : phi - alpha;
    const Point2d tangentPoint = centre + Point2d(std::cos(angle), std::sin(angle)) * radius;
    // The arc keeps its centre, start and sense; only its end moves, so it may become shorter or
    // longer.
    const RuxoArc adjusted = RuxoArc::fromCenter(centre, arc.getStartPoint(), tangentPoint, clockwise);
    const RuxoLine fitted(tangentPoint, point);
    if (!adjusted.isValid() || !fitted.isValid()) return kCannotSolve;
    arc = adjusted;
    line = fitted;
    return kSuccess;
}

StatusCode solveSCS_BetweenLinesByRadiusSpLen(RuxoLine& first, RuxoLine& second, double radius, double lengthIn,
                                              double lengthOut, RuxoSpiral& spiralIn, RuxoArc& arc,
                                              RuxoSpiral& spiralOut, bool) {
    if (!usableRadius(radius) || !(lengthIn >= 0) || !(lengthOut >= 0) || !std::isfinite(lengthIn) ||
        !std::isfinite(lengthOut))
        return kInvalidInput;
    Point2d vertex;
    double turn = 0;
    if (const StatusCode status = turnBetween(first, second, vertex, turn); status != kSuccess) return status;
    const bool clockwise = turn < 0;
    // A spiral between a tangent and radius R turns length / (2 R). For a turn of 1 rad, radius
    // 100 and two spirals of 40 the arc is left with 0.6 rad, a length of 60.
    const double sweep = std::abs(turn) - 0.5 * (lengthIn + lengthOut) / radius;
    if (!(sweep > 0)) return kRadiusTooLarge;  // the spirals alone turn further than the lines
    // Build the group from the vertex; the end must then lie on the second
    // line, which fixes how far back (linearly) the group starts.
    const Point2d d1 = first.getDirection(), d2 = second.getDirection();
    // Chains the pieces, each starting at the end point and end direction of the one before, and
    // returns the group's end. A spiral of length zero is skipped and left as a default element.
    // The start only shifts the group; its shape stays the same.
    const auto build = [&](const Point2d& start, RuxoSpiral& in, RuxoArc& middle, RuxoSpiral& out) {
        Point2d at = start, dir = d1;
        in = lengthIn > 0 ? RuxoSpiral(at, dir, kInfinity, radius, lengthIn, clockwise) : RuxoSpiral();
        if (lengthIn > 0) {
            at = in.getEndPoint();
            dir = in.getEndDirection();
        }
        middle = RuxoArc(at, dir, radius, radius * sweep, clockwise);
        at = middle.getEndPoint();
        dir = middle.getEndDirection();
        out = lengthOut > 0 ? RuxoSpiral(at, dir, radius, kInfinity, lengthOut, clockwise) : RuxoSpiral();
        return lengthOut > 0 ? out.getEndPoint() : at;
    };
    RuxoSpiral in, out;
    RuxoArc middle;
    const Point2d end0 = build(vertex, in, middle, out);
    // Moving the start back along d1 moves the end by the same vector. This is the amount that
    // brings the end onto the second line; turnBetween has already refused the parallel case that
    // would make the divisor zero.
    const double back = kiv::cross(d2, end0 - vertex) / kiv::cross(d2, d1);
    const Point2d start = vertex - d1 * back;
    const Point2d end = build(start, in, middle, out);
    RuxoLine trimmedFirst, trimmedSecond;
    if (!lineTo(first, first.getStartPoint(), start, trimmedFirst) || !lineTo(second, end, second.getEndPoint(), trimmedSecond))
        return kRadiusTooLarge;
    // A spiral of zero length is invalid by design and must not fail the solve, so each is tested
    // only where one was asked for.
    if (!middle.isValid() || (lengthIn > 0 && !in.isValid()) || (lengthOut > 0 && !out.isValid())) return kCannotSolve;
    first = trimmedFirst;
    second = trimmedSecond;
    spiralIn = in;
    arc = middle;
    spiralOut = out;
    return kSuccess;
}

StatusCode solveArc_PostArcByRadiusAndPt(RuxoArc& arc, double radius, const Point2d& point, bool, RuxoArc& out) {
    if (!usableRadius(radius) || !point.isFinite() || !arc.isValid()) return kInvalidInput;
    const Point2d c1 = arc.getCenterPt(), end = arc.getEndPoint(), t = arc.getEndDirection();
    const double r1 = arc.getRadius();
    // The side of the old end tangent on which the point lies decides the new arc's sense.
    const double side = kiv::cross(t, point - end);
    if (side == 0) return kCannotSolve;
    const bool clockwise = side < 0;
    const bool compound = clockwise == arc.isClockwise();
    // Circles turning the same way touch from inside, opposite ones from outside. Radii 100 and 40
    // need centres 60 apart in the first case and 140 in the second.
    const double d = compound ? std::abs(r1 - radius) : r1 + radius;
    if (!(d > 1e-12 * r1)) return kCannotSolve;  // the same circle: no single tangent point
    // Centre on circle(c1, d) and circle(point, radius).
    const Point2d w = point - c1;
    const double e = w.length();
    if (!(e > 0)) return kUnsolvableGeometry;
    // Intersection of two circles: `along` is measured from c1 towards the point, and h2 is the
    // squared offset to either side. A negative h2 means that the circles do not meet.
    const double along = (d * d - radius * radius + e * e) / (2 * e);
    const double h2 = d * d - along * along;
    if (h2 < 0) return kRadiusTooLarge;
    const Point2d ew = w / e, en(-ew.y(), ew.x());
    bool found = false;
    double best = kInfinity;
    RuxoArc bestTrim, bestArc;
    for (double sign : {1.0, -1.0}) {
        const Point2d c2 = c1 + ew * along + en * (sign * std::sqrt(h2));
        const Point2d u = (c2 - c1) / d;
        // A larger circle with the same sense encloses the old one, so the touching point lies on
        // the far side of c1 from c2. With r1 40 and radius 100 the centres are 60 apart, and the
        // point is 40 beyond c1, thus 100 from c2.
        const Point2d tangentPoint = compound && radius > r1 ? c1 - u * r1 : c1 + u * r1;
        const RuxoArc trimmed = RuxoArc::fromCenter(c1, arc.getStartPoint(), tangentPoint, arc.isClockwise());
        const RuxoArc fitted = RuxoArc::fromCenter(c2, tangentPoint, point, clockwise);
        if (!trimmed.isValid() || !fitted.isValid()) continue;
        const Point2d a = trimmed.getEndDirection(), b = fitted.getStartDirection();
        // Touching circles are not enough: position and direction of travel must also agree at the
        // joint.
        if (std::abs(signedAngle(a, b)) > 1e-9 || (trimmed.getEndPoint() - fitted.getStartPoint()).length() > 1e-9)
            continue;
        // Of the two mirrored solutions, the one that changes the old arc's length least wins.
        const double shift = std::abs(trimmed.getLength() - arc.getLength());
        if (shift < best) {
            best = shift;
            bestTrim = trimmed;
            bestArc = fitted;
            found = true;
        }
    }
    if (!found) return kCannotSolve;
    arc = bestTrim;
    out = bestArc;
    return kSuccess;
}

StatusCode solveSpiral_PostLineByPtAndRadius(RuxoLine& line, const Point2d& point, double radius,
                                             RuxoSpiral& spiral) {
    if (!usableRadius(radius) || !point.isFinite() || !line.isValid()) return kInvalidInput;
    const Point2d d = line.getDirection(), n(-d.y(), d.x());
    // The spiral starts somewhere on the line's run, so its lateral reach must equal this offset.
    // That fixes the length first; the position along the line follows from it.
    const double h = (point - line.getStartPoint()).dot(n);
    if (h == 0) return kCannotSolve;
    const bool clockwise = h < 0;
    // The lateral reach of the spiral grows with its length while it turns
    // less than 180 degrees (length below 2 pi R).
    const auto reach = [&](double length) {
        const RuxoSpiral s(Point2d(), Point2d(1, 0), kInfinity, radius, length, clockwise);
        return s.getEndPoint();
    };
    // A spiral of length 2 pi R turns by pi, so the bracket ends just short of that. If even this
    // length does not reach the offset, no length in the range does.
    double lo = 0, hi = 2 * kPi * radius * (1 - 1e-9);
    if (!(std::abs(reach(hi).y()) >= std::abs(h))) return kRadiusTooLarge;
    int i = 0;
    for (; i < kBisections && hi - lo > 1e-13 * radius; ++i) {
        const double mid = 0.5 * (lo + hi);
        if (std::abs(reach(mid).y()) < std::abs(h)) lo = mid; else hi = mid;
    }
    if (hi - lo > 1e-9 * radius) return kNoConvergence;
    const double length = 0.5 * (lo + hi);
    const Point2d local = reach(length);
    // Steps back from the point by the spiral's own displacement. local.y is already negative for
    // a clockwise spiral, so one formula serves both sides.
    const Point2d start = point - d * local.x() - n * local.y();
    RuxoLine trimmed;
    if (!lineTo(line, line.getStartPoint(), start, trimmed)) return kRadiusTooLarge;
    const RuxoSpiral fitted(start, d, kInfinity, radius, length, clockwise);
    // The end is checked against the point itself, because the bracket width above only bounds the
    // error in length.
    if (!fitted.isValid() || (fitted.getEndPoint() - point).length() > 1e-9 * std::max(1.0, radius)) return kNoConvergence;
    line = trimmed;
    spiral = fitted;
    return kSuccess;
}

StatusCode solveSpiralArc_ByPt1DirPt2AndRadius(const Point2d& p1, const Point2d& direction, const Point2d& point,
                                               double radius, RuxoSpiral& spiral, RuxoArc& arc) {
    if (!usableRadius(radius) || !p1.isFinite() || !point.isFinite() || !direction.isFinite() ||
        !(direction.length() > 0))
        return kInvalidInput;
    const Point2d d = direction.normalized();
    const double side = kiv::cross(d, point - p1);
    if (side == 0) return kCannotSolve;
    const bool clockwise = side < 0;
    // Distance of the point from the spiral end's centre of curvature, less
    // the radius: zero where the arc through the point closes the piece.
    const auto miss = [&](double length) {
        const RuxoSpiral s(p1, d, kInfinity, radius, length, clockwise);
        const Point2d t = s.getEndDirection();
        const Point2d n = clockwise ? Point2d(t.y(), -t.x()) : Point2d(-t.y(), t.x());
        return (point - (s.getEndPoint() + n * radius)).length() - radius;
    };
    const double longest = 2 * kPi * radius * (1 - 1e-9);
    // The search starts at a tiny length instead of zero, so that there is a spiral to evaluate.
    // firstRoot needs a positive value at this end, which is tested next.
    const double from = longest * 1e-9;
    if (!(miss(from) > 0)) return kUnsolvableGeometry;  // the point lies inside the arc's circle from the start
    double length = 0;
    if (const StatusCode status = firstRoot(miss, from, longest, radius, length); status != kSuccess) return status;
    // firstRoot limits the error in length only, so the remaining distance is checked separately.
    // It matters because fromCenter moves the end radially onto the circle: a larger miss would
    // end the arc beside the point.
    if (std::abs(miss(length)) > 1e-9 * std::max(1.0, radius)) return kNoConvergence;
    const RuxoSpiral fitted(p1, d, kInfinity, radius, length, clockwise);
    const Point2d t = fitted.getEndDirection();
    const Point2d n = clockwise ? Point2d(t.y(), -t.x()) : Point2d(-t.y(), t.x());
    const RuxoArc closing = RuxoArc::fromCenter(fitted.getEndPoint() + n * radius, fitted.getEndPoint(), point, clockwise);
    if (!fitted.isValid() || !closing.isValid()) return kCannotSolve;
    spiral = fitted;
    arc = closing;
    return kSuccess;
}

// The best fit between an arc and a line seen so far: of the candidates that
// keep both trimmed neighbours and join them tangentially, the one whose
// tangent point on the arc is nearest its old end, then the shorter new arc.
class ArcLineFit {
public:
    // The old length is the yardstick for how far a candidate moves the arc's end; the radius only
    // scales the tolerance for the gap at the joint.
    explicit ArcLineFit(const RuxoArc& first) : m_oldLength(first.getLength()), m_r1(first.getRadius()) {}

    // Takes candidates in any order and ignores unsuitable ones, so callers may pass every
    // geometric solution unfiltered. The new arc must turn less than 180 degrees.
    void consider(const RuxoArc& trimmed, const RuxoArc& fitted, const RuxoLine& second, const Point2d& t2) {
        RuxoLine line;
        if (!substantial(trimmed) || !substantial(fitted) || !(fitted.getAngle() < kPi) ||
            !lineTo(second, t2, second.getEndPoint(), line) || !(line.getLength() > kShortestPiece))
            return;
        // Checks the gap and the direction where the arcs meet and the direction at the line.
        // Circles that touch but are travelled the opposite way drop out here.
        if ((trimmed.getEndPoint() - fitted.getStartPoint()).length() > 1e-9 * std::max(1.0, m_r1) ||
            std::abs(signedAngle(trimmed.getEndDirection(), fitted.getStartDirection())) > 1e-9 ||
            std::abs(signedAngle(fitted.getEndDirection(), second.getDirection())) > 1e-9)
            return;
        const double shift = std::abs(trimmed.getLength() - m_oldLength);
        // Shifts within 1e-9 count as equal, and the shorter arc decides. Of two candidates with a
        // shift of 5 and arcs of 80 and 30, the one of 30 is kept.
        if (shift < m_bestShift - 1e-9 || (shift <= m_bestShift + 1e-9 && fitted.getLength() < m_bestLength)) {
            m_bestShift = shift;
            m_bestLength = fitted.getLength();
            m_trim = trimmed;
            m_arc = fitted;
            m_line = line;
            m_found = true;
        }
    }

    // Without an accepted candidate the caller's own failure code is returned and nothing is
    // assigned.
    StatusCode commit(RuxoArc& first, RuxoLine& second, RuxoArc& arc, StatusCode failure) const {
        if (!m_found) return failure;
        first = m_trim;
        second = m_line;
        arc = m_arc;
        return kSuccess;
    }

private:
    double m_oldLength, m_r1;
    bool m_found = false;
    double m_bestShift = kInfinity, m_bestLength = kInfinity;
    RuxoArc m_trim, m_arc;
    RuxoLine m_line;
};

StatusCode solveArc_BetweenArcAndLineByRadius(RuxoArc& first, RuxoLine& second, double radius, bool,
                                              RuxoArc& arc) {
    if (!usableRadius(radius) || !first.isValid() || !second.isValid()) return kInvalidInput;
    const Point2d c1 = first.getCenterPt(), d2 = second.getDirection(), q = second.getStartPoint();
    const double r1 = first.getRadius();
    const bool sense1 = first.isClockwise();
    ArcLineFit best(first);
    // Both senses are tried, each with up to two centres, so at most four candidates reach `best`.
    for (bool clockwise : {false, true}) {
        const Point2d n = clockwise ? Point2d(d2.y(), -d2.x()) : Point2d(-d2.y(), d2.x());
        const bool compound = clockwise == sense1;
        const double distance = compound ? std::abs(r1 - radius) : r1 + radius;
        if (!(distance > 1e-12 * r1)) continue;
        // Centre on the line's run shifted by the radius, at `distance` from c1.
        const Point2d w = q + n * radius - c1;
        // With d2 a unit vector, |w + d2 t| = distance becomes t^2 + 2 b t + |w|^2 - distance^2 =
        // 0. A negative `disc` means that the shifted line misses the circle of possible centres.
        const double b = w.dot(d2), disc = b * b - (w.lengthSquared() - distance * distance);
        if (disc < 0) continue;
        for (double sign : {1.0, -1.0}) {
            const double t = -b + sign * std::sqrt(disc);
            const Point2d centre = q + n * radius + d2 * t;
            const Point2d u = (centre - c1) / distance;
            const Point2d t1 = compound && radius > r1 ? c1 - u * r1 : c1 + u * r1;
            // The foot of the centre on the line is where the new arc ends and the trimmed line
            // begins.
            const Point2d t2 = centre - n * radius;
            best.consider(RuxoArc::fromCenter(c1, first.getStartPoint(), t1, sense1),
                          RuxoArc::fromCenter(centre, t1, t2, clockwise), second, t2);
        }
    }
    return best.commit(first, second, arc, kRadiusTooLarge);
}

StatusCode solveArc_BetweenLineAndArcByRadius(RuxoLine& first, RuxoArc& second, double radius, bool unused,
                                              RuxoArc& arc) {
    // After the reversal the end that gets trimmed is the second arc's start, so the preference
    // for the smallest shift applies to that start.
    return lineThenArc(first, second, arc, [&](RuxoArc& a, RuxoLine& l, RuxoArc& out) {
        return solveArc_BetweenArcAndLineByRadius(a, l, radius, unused, out);
    });
}

StatusCode solveSpiral_PostArcByPt(RuxoArc& arc, const Point2d& point, bool clockwise, RuxoSpiral& spiral) {
    if (!arc.isValid() || !point.isFinite()) return kInvalidInput;
    // The spiral begins with the arc's curvature, so it can only turn the same way as the arc.
    if (clockwise != arc.isClockwise()) return kUnsolvableGeometry;
    const Point2d centre = arc.getCenterPt(), start = arc.getEndPoint();
    const double radius = arc.getRadius();
    const double target = (point - centre).length();
    if (!(target > radius * (1 + 1e-12))) return kUnsolvableGeometry;  // inside the circle
    // The spiral's end lies at a distance from the centre that depends on its
    // length only; the start on the circle then follows by rotation.
    const Point2d direction = arc.getEndDirection();
    const auto reach = [&](double length) {
        return RuxoSpiral(start, direction, radius, kInfinity, length, clockwise).getEndPoint();
    };
    const double longest = 2 * kPi * radius * (1 - 1e-9);
    // At length 0 the end lies on the circle and the shortfall is target - radius, positive after
    // the check above. That is the condition firstRoot needs at its lower end.
    const auto shortfall = [&](double length) { return target - (reach(length) - centre).length(); };
    double length = 0;
    if (const StatusCode status = firstRoot(shortfall, 0.0, longest, radius, length); status != kSuccess)
        return status;
    // The spiral found has the right distance from the centre but the wrong bearing. Rotating
    // about the centre by this angle brings its end to the point and slides its start along the
    // circle.
    const double turn = signedAngle(reach(length) - centre, point - centre);
    const Point2d newStart = centre + rotate(start - centre, turn);
    const RuxoArc adjusted = RuxoArc::fromCenter(centre, arc.getStartPoint(), newStart, clockwise);
    if (!adjusted.isValid()) return kCannotSolve;
    const RuxoSpiral fitted(adjusted.getEndPoint(), adjusted.getEndDirection(), radius, kInfinity, length, clockwise);
    if (!fitted.isValid() || (fitted.getEndPoint() - point).length() > 1e-9 * std::max(1.0, target))
        return kNoConvergence;
    arc = adjusted;
    spiral = fitted;
    return kSuccess;
}

StatusCode solveArc_BetweenArcAndLineByPoint(RuxoArc& first, RuxoLine& second, const Point2d& point, bool,
                                             RuxoArc& arc) {
    if (!point.isFinite() || !first.isValid() || !second.isValid()) return kInvalidInput;
    const Point2d c1 = first.getCenterPt(), d2 = second.getDirection(), q = second.getStartPoint();
    const double r1 = first.getRadius();
    const double side = kiv::cross(d2, point - q);
    if (side == 0) return kCannotSolve;
    const bool clockwise = side < 0;
    const Point2d n = clockwise ? Point2d(d2.y(), -d2.x()) : Point2d(-d2.y(), d2.x());
    const bool compound = clockwise == first.isClockwise();
    // With the tangent point on the line at station t the circle through the
    // point is fixed; it must also touch the first arc's circle.
    const auto radiusAt = [&](double t) {
        // From |w|^2 = 2 r |side|, where |side| is the point's distance from the line. A point 20
        // along and 10 off gives 500 / 20 = 25, which cannot divide by zero since side 0 was
        // refused.
        const Point2d w = point - (q + d2 * t);
        return w.lengthSquared() / (2 * std::abs(side));
    };
    const auto miss = [&](double t) {
        const double r = radiusAt(t);
        const double distance = (q + d2 * t + n * r - c1).length();
        return distance - (compound ? std::abs(r1 - r) : r1 + r);
    };
    constexpr int kSamples = 512;
    // Stations are measured from the line's start. The scan begins far behind it, because the line
    // may be extended backwards, and stops at the line's end, because the tangent point has to lie
    // before it.
    const double span = 4 * ((point - q).length() + (c1 - q).length() + r1);
    const double from = -span, to = second.getLength();
    ArcLineFit best(first);
    double previousT = from, previousMiss = miss(from);
    for (int k = 1; k <= kSamples; ++k) {
        const double t = from + (to - from) * k / kSamples;
        const double m = miss(t);
        // Every sign change found is refined and offered to `best`, not just the first, since an
        // early crossing can fail the tangency checks.
        if ((previousMiss > 0) != (m > 0)) {
            double lo = previousT, hi = t;
            // The function may cross in either direction, so the sign at lo is remembered and each
            // midpoint replaces the end whose sign it shares.
            const bool loPositive = previousMiss > 0;
            for (int i = 0; i < kBisections && hi - lo > 1e-13 * span; ++i) {
                const double mid = 0.5 * (lo + hi);
                ((miss(mid) > 0) == loPositive ? lo : hi) = mid;
            }
            const double root = 0.5 * (lo + hi);
            const double r = radiusAt(root);
            const Point2d t2 = q + d2 * root, centre = t2 + n * r;
            const double distance = (centre - c1).length();
            if (distance > 1e-12 * r1 && usableRadius(r)) {
                const Point2d u = (centre - c1) / distance;
                const Point2d t1 = compound && r > r1 ? c1 - u * r1 : c1 + u * r1;
                const RuxoArc fitted = RuxoArc::fromCenter(centre, t1, t2, clockwise);
                // The circle passes through the point by construction, but the arc from t1 to t2
                // may not include it.
                if (fitted.isOn(point, 1e-9 * std::max(1.0, r)))
                    best.consider(RuxoArc::fromCenter(c1, first.getStartPoint(), t1, first.isClockwise()), fitted,
                                  second, t2);
            }
        }
        previousT = t;
        previousMiss = m;
    }
    return best.commit(first, second, arc, kCannotSolve);
}

StatusCode solveArc_BetweenLineAndArcByPoint(RuxoLine& first, RuxoArc& second, const Point2d& point, bool unused,
                                             RuxoArc& arc) {
    // Same reversal as for the radius variant; the point needs no change, as reversing leaves
    // positions alone.
    return lineThenArc(first, second, arc, [&](RuxoArc& a, RuxoLine& l, RuxoArc& out) {
        return solveArc_BetweenArcAndLineByPoint(a, l, point, unused, out);
    });
}

StatusCode solveSCS_ByPt1DirPt2AndRadius(const Point2d& p1, const Point2d& direction, const Point2d& point,
                                         double radius, RuxoSpiral& spiralIn, RuxoArc& arc, RuxoSpiral& spiralOut) {
    if (!usableRadius(radius) || !p1.isFinite() || !point.isFinite() || !direction.isFinite() ||
        !(direction.length() > 0))
        return kInvalidInput;
    const Point2d d = direction.normalized();
    const double side = kiv::cross(d, point - p1);
    if (side == 0) return kCannotSolve;
    const bool clockwise = side < 0;
    const auto normal = [clockwise](const Point2d& t) {
        return clockwise ? Point2d(t.y(), -t.x()) : Point2d(-t.y(), t.x());
    };
    // For spirals of length L the arc's centre is fixed, and so is the
    // distance from it to the exit spiral's end whatever the arc's sweep.
    struct Shape {
        RuxoSpiral in;
        Point2d centre, reference;
    };
    const auto shape = [&](double length) {
        Shape s{RuxoSpiral(p1, d, kInfinity, radius, length, clockwise), Point2d(), Point2d()};
        s.centre = s.in.getEndPoint() + normal(s.in.getEndDirection()) * radius;
        // End of the exit spiral if it followed the entry spiral with no arc between. An arc only
        // rotates this end about the centre, so the distance used in `miss` holds for any sweep.
        s.reference =
            RuxoSpiral(s.in.getEndPoint(), s.in.getEndDirection(), radius, kInfinity, length, clockwise).getEndPoint();
        return s;
    };
    const auto miss = [&](double length) {
        const Shape s = shape(length);
        return (point - s.centre).length() - (s.reference - s.centre).length();
    };
    // Both spirals have the same length and turn length / (2 R) each, so pi R limits the two
    // together to just under 180 degrees.
    const double longest = kPi * radius * (1 - 1e-9);
    const double from = longest * 1e-9;
    if (!(miss(from) > 0)) return kUnsolvableGeometry;  // inside the arc's circle from the start
    double length = 0;
    if (const StatusCode status = firstRoot(miss, from, longest, radius, length); status != kSuccess) return status;
    const Shape s = shape(length);
    // The sweep is the rotation that carries the reference end to the point, measured in the sense
    // of travel and brought into the range above 0 up to 2 pi. A clockwise group with a signed
    // angle of 0.5 gets -0.5 and then 5.783.
    double sweep = signedAngle(s.reference - s.centre, point - s.centre);
    if (clockwise) sweep = -sweep;
    if (sweep <= 0) sweep += 2 * kPi;
    const RuxoArc middle(s.in.getEndPoint(), s.in.getEndDirection(), radius, radius * sweep, clockwise);
    if (!middle.isValid()) return kCannotSolve;
    const RuxoSpiral out(middle.getEndPoint(), middle.getEndDirection(), radius, kInfinity, length, clockwise);
    // The finished chain is compared with the point, with a tolerance that grows with the distance
    // from p1, before any output is written.
    if (!s.in.isValid() || !out.isValid() ||
        (out.getEndPoint() - point).length() > 1e-9 * std::max(1.0, (point - p1).length()))
        return kNoConvergence;
    spiralIn = s.in;
    arc = middle;
    spiralOut = out;
    return kSuccess;
}

} // namespace RuxoAlignmentCDG::HSolver
