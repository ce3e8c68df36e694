/*
 * Changes one line, arc, spiral or intersection point of a horizontal alignment and refits the
 * curves beside it so the chain stays joined. Joint and offset moves refit the neighbours at the
 * shifted point, each keeping its far end. Radius, spiral and intersection edits instead run the
 * two enclosing lines to a common vertex and have HSolver fit the arc, with its spirals, between
 * them again. Both routes gather the changed curves under their old ids in a record and hand it to
 * finish, which alone writes `result` and `change`. The source alignment is const, and a failing
 * edit leaves both outputs as they were.
 */
#include "RuxoAlignment/Editors.h"

#include "RuxoAlignment/CurveUtils.h"
#include "RuxoAlignment/HPI.h"
#include "RuxoAlignment/HSolver.h"
#include "RuxoAlignment/MathUtils.h"

#include <cmath>
#include <limits>
#include <vector>

namespace RuxoAlignmentCDG {
namespace {

// Treats both lines as unbounded, so the point may lie past either one's ends. For a line from
// (0,0) along (1,0) and one from (10,-5) along (0,1), the cross products are 10 and 1, which gives
// (10,0).
bool intersection(const RuxoLine& a, const RuxoLine& b, Point2d& out) {
    const Point2d d1 = a.getDirection(), d2 = b.getDirection();
    const double denominator = kiv::cross(d1, d2);
    // Parallel or nearly parallel directions would divide by almost zero and throw the vertex far
    // away.
    if (std::abs(denominator) < 1e-12) return false;
    out = a.getStartPoint() + d1 * (kiv::cross(b.getStartPoint() - a.getStartPoint(), d2) / denominator);
    return out.isFinite();
}

// The curve with its end at `point`, its start and start tangent kept.
bool refitEnd(const HCurve& curve, const Point2d& point, HCurve& out) {
    switch (curve.getHCurveType()) {
    case kHCurveLine: {
        const HLine line(curve.getStartPoint(), point, curve.getGuid());
        // A line may turn but not run back over itself.
        if (!line.isValid() || line.getDirection().dot(curve.getLine().getDirection()) <= 0) return false;
        out = line;
        return true;
    }
    case kHCurveArc: {
        const RuxoArc& arc = curve.getArc();
        // Start, start tangent and new end fix the arc completely, so its radius and length change
        // as the point moves.
        HArc fitted = HSolver::makeArc_ByPt1DirAndPt2(arc.getStartPoint(), arc.getStartDirection(), point);
        if (!fitted.isValid()) return false;
        // The record is keyed by id and updateHAlignment looks the curve up by it, so the fitted
        // arc has to carry the old one.
        fitted.setGuid(curve.getGuid());
        out = fitted;
        return true;
    }
    // Spirals end up here; callers test for them first in order to answer kWrongCurveType rather
    // than kCannotSolve.
    default:
        return false;
    }
}

// The curve with its start at `point`, its end and end tangent kept.
bool refitStart(const HCurve& curve, const Point2d& point, HCurve& out) {
    // Reversed, the curve's end becomes its start, so refitEnd holds the right end fixed. The
    // second reversal restores the direction of travel; without it the curve would run against the
    // chain.
    HCurve reversed = curve;
    reversed.reverse();
    if (!refitEnd(reversed, point, out)) return false;
    out.reverse();
    return true;
}

// Applies the record to a copy; under keep-tangential every joint of a
// touched curve that was tangent must stay so. Commits on success only.
StatusCode finish(const HAlignment& alignment, const EditorChange& record, const ContinuityConstraint& constraint,
                  StatusCode status, HAlignment& result, EditorChange& change) {
    // Working on a copy keeps `result` untouched when the record does not fit or a tangent joint
    // breaks.
    HAlignment edited = alignment;
    const StatusCode applied = CurveUtils::updateHAlignment(record, edited);
    if (applied != kSuccess) return applied;
    if (constraint.getType() == ContinuityConstraint::KeepTangential) {
        // The look-ups need no check of their own, because updateHAlignment has already failed if
        // a modified id is not in the alignment.
        for (const auto& entry : record.getModified()) {
            HCurve c, p, n, c2, p2, n2;
            bool tp = false, tn = false, tp2 = false, tn2 = false;
            alignment.getCurve(entry.first, c, p, n, tp, tn);
            edited.getCurve(entry.first, c2, p2, n2, tp2, tn2);
            // Only the loss of tangency counts: a joint that already had a kink may keep it or
            // change it.
            if ((tp && !tp2) || (tn && !tn2)) return kCannotSolve;
        }
    }
    // From here on nothing can refuse the edit. `status` is passed through, so a caller's warning
    // can accompany a committed result.
    result = std::move(edited);
    change = record;
    return status;
}

// Moves the joint where `before` ends and `after` starts (either may be empty
// at an open end) to `point`.
StatusCode moveJoint(const HAlignment& alignment, const HCurve& before, const HCurve& after, const Point2d& point,
                     const ContinuityConstraint& constraint, StatusCode status, HAlignment& result,
                     EditorChange& change) {
    if (!point.isFinite()) return kInvalidInput;
    EditorChange record;
    // The address tells the two sides apart: `before` gets a new end and `after` a new start.
    // Their far ends stay put, so the edit does not spread past these two curves.
    for (const auto* curve : {&before, &after}) {
        if (!curve->isValid()) continue;
        if (curve->getHCurveType() == kHCurveSpiral) return kWrongCurveType;
        HCurve fitted;
        const bool ok = curve == &before ? refitEnd(*curve, point, fitted) : refitStart(*curve, point, fitted);
        if (!ok) return kCannotSolve;
        record.addModified(fitted);
    }
    // Both sides were empty, so there is no joint to move.
    if (record.isEmpty()) return kCannotSolve;
    return finish(alignment, record, constraint, status, result, change);
}

// Projects the point onto the line's run.
Point2d project(const RuxoLine& line, const Point2d& point) {
    // The dot product is the distance along the line, and it is not clamped to the line's ends. On
    // a line from (0,0) to (10,0), the point (4,3) becomes (4,0) and (12,3) becomes (12,0).
    const Point2d d = line.getDirection();
    return line.getStartPoint() + d * (point - line.getStartPoint()).dot(d);
}

// Shifts the curve without turning or resizing it, then stretches its neighbours to the new ends.
// Moving a line (0,0)-(10,0) by (0,2) makes the previous curve end at (0,2) and the next one start
// at (10,2).
StatusCode moveCurve(const HAlignment& alignment, const std::string& id, HCurveType kind, const Point2d& offset,
                     const ContinuityConstraint& constraint, HAlignment& result, EditorChange& change) {
    if (!offset.isFinite()) return kInvalidInput;
    HCurve curve, previous, next;
    if (!alignment.getCurve(id, curve, previous, next)) return kUnknownGuid;
    if (curve.getHCurveType() != kind) return kWrongCurveType;
    // In a closed chain of two curves the previous and next are the same curve. Its two refits
    // would share one id, and the second would replace the first in the record.
    if (alignment.isClosedGeometry() && alignment.getCurveCount() < 3) return kCannotSolve;
    HCurve moved;
    if (kind == kHCurveLine) {
        moved = HLine(curve.getStartPoint() + offset, curve.getEndPoint() + offset, id);
    } else {
        const RuxoArc& arc = curve.getArc();
        // Only the start point is shifted; direction, radius, length and turning sense are copied,
        // so the end moves by the same offset.
        moved = HArc(RuxoArc(arc.getStartPoint() + offset, arc.getStartDirection(), arc.getRadius(), arc.getLength(),
                             arc.isClockwise()),
                     id);
    }
    if (!moved.isValid()) return kCannotSolve;
    EditorChange record;
    record.addModified(moved);
    // An invalid neighbour means an open end, where there is nothing to refit.
    if (previous.isValid()) {
        HCurve fitted;
        if (previous.getHCurveType() == kHCurveSpiral) return kWrongCurveType;
        if (!refitEnd(previous, moved.getStartPoint(), fitted)) return kCannotSolve;
        record.addModified(fitted);
    }
    if (next.isValid()) {
        HCurve fitted;
        if (next.getHCurveType() == kHCurveSpiral) return kWrongCurveType;
        if (!refitStart(next, moved.getEndPoint(), fitted)) return kCannotSolve;
        record.addModified(fitted);
    }
    return finish(alignment, record, constraint, kSuccess, result, change);
}

// The group of an arc (with its spirals) between two lines, ready to refit.
struct Group {
    // A spiral the group does not have stays a default HCurve, and isValid() on it is how the
    // other functions tell.
    HCurve lineIn, spiralIn, arc, spiralOut, lineOut;
};

// Accepts exactly one arc with at most one spiral on each side, standing between two different
// lines. Other shapes answer kWrongCurveType.
StatusCode findGroup(const HAlignment& alignment, const std::string& id, Group& group) {
    HPI pi;
    if (!alignment.getHPI(id, pi) || !pi.isValid()) return kUnknownGuid;
    const std::vector<HCurve>& curves = pi.getCurves();
    std::size_t at = 0;
    // `at` steps over each piece as it is recognised: spiral, arc, spiral takes it from 0 to 3, a
    // lone arc from 0 to 1. If it falls short of the size afterwards, the group holds further
    // curves that this refit cannot handle.
    if (at < curves.size() && curves[at].getHCurveType() == kHCurveSpiral) group.spiralIn = curves[at++];
    if (at >= curves.size() || curves[at].getHCurveType() != kHCurveArc) return kWrongCurveType;
    group.arc = curves[at++];
    if (at < curves.size() && curves[at].getHCurveType() == kHCurveSpiral) group.spiralOut = curves[at++];
    if (at != curves.size()) return kWrongCurveType;
    HCurve c, unused;
    // The curve before the group's first and the one after its last are the enclosing lines.
    alignment.getCurve(curves.front().getGuid(), c, group.lineIn, unused);
    alignment.getCurve(curves.back().getGuid(), c, unused, group.lineOut);
    if (group.lineIn.getHCurveType() != kHCurveLine || group.lineOut.getHCurveType() != kHCurveLine)
        return kWrongCurveType;
    // A closed chain can have one line on both sides. It would need two refits under a single id,
    // and the record holds one per id.
    if (group.lineIn.getGuid() == group.lineOut.getGuid()) return kWrongCurveType;
    return kSuccess;
}

// The group's two lines run from their far ends to `vertex`.
bool rerunLines(const Group& group, const Point2d& vertex, HLine& first, HLine& second) {
    // Closes the gap the arc and spirals took up: each line keeps its far end and its id, and the
    // solver starts from the full run up to the vertex.
    first = HLine(RuxoLine(group.lineIn.getStartPoint(), vertex), group.lineIn.getGuid());
    second = HLine(RuxoLine(vertex, group.lineOut.getEndPoint()), group.lineOut.getGuid());
    return first.isValid() && second.isValid();
}

// Refits the group between its lines run through `vertex`, with the radius and
// spiral lengths given (a length of 0 only where the group has no spiral).
StatusCode refitGroup(const HAlignment& alignment, const Group& group, const Point2d& vertex, double radius,
                      double lengthIn, double lengthOut, const ContinuityConstraint& constraint, HAlignment& result,
                      EditorChange& change) {
    if (!vertex.isFinite()) return kInvalidInput;
    HLine first, second;
    if (!rerunLines(group, vertex, first, second)) return kCannotSolve;
    // The arc gets its id before solving, so the solved arc is recorded as a change of the
    // existing one.
    HArc arc(RuxoArc(), group.arc.getGuid());
    EditorChange record;
    if (!group.spiralIn.isValid() && !group.spiralOut.isValid()) {
        const StatusCode status = HSolver::solveArc_BetweenLinesByRadius(first, second, radius, false, arc);
        if (status != kSuccess) return status;
    } else {
        RuxoSpiral in, out;
        const StatusCode status = HSolver::solveSCS_BetweenLinesByRadiusSpLen(first, second, radius, lengthIn,
                                                                             lengthOut, in, arc, out, false);
        if (status != kSuccess) return status;
        // The solver fills both spirals, but a side without one in the group has no id to record
        // under and is left out.
        if (group.spiralIn.isValid()) record.addModified(HSpiral(in, group.spiralIn.getGuid()));
        if (group.spiralOut.isValid()) record.addModified(HSpiral(out, group.spiralOut.getGuid()));
    }
    // The lines are recorded only after the solver has run, since it adjusts them to the new
    // tangent points; recorded earlier, they would still reach the vertex.
    record.addModified(first);
    record.addModified(arc);
    record.addModified(second);
    return finish(alignment, record, constraint, kSuccess, result, change);
}

// Refits the whole group with one spiral's length changed, holding the radius, the other spiral's
// length and the vertex.
StatusCode setSpiralLength(const HAlignment& alignment, const std::string& spiralId, double length,
                           HAlignment& result, EditorChange& change) {
    HCurve spiral;
    if (!alignment.getCurve(spiralId, spiral)) return kUnknownGuid;
    // This has to come before the length is chosen below, where any id other than the incoming
    // spiral's is taken for the outgoing one.
    if (spiral.getHCurveType() != kHCurveSpiral) return kWrongCurveType;
    Group group;
    if (const StatusCode status = findGroup(alignment, spiralId, group); status != kSuccess) return status;
    const double radius = group.arc.getArc().getRadius();
    // A missing spiral counts as length 0. With spirals of 40 and 60, setting the first to 50
    // refits the group with 50 and 60.
    double lengthIn = group.spiralIn.isValid() ? group.spiralIn.getLength() : 0.0;
    double lengthOut = group.spiralOut.isValid() ? group.spiralOut.getLength() : 0.0;
    (group.spiralIn.isValid() && group.spiralIn.getGuid() == spiralId ? lengthIn : lengthOut) = length;
    Point2d vertex;
    if (!intersection(group.lineIn.getLine(), group.lineOut.getLine(), vertex)) return kParallelLines;
    // A default constraint has type None, so finish skips its tangency test.
    return refitGroup(alignment, group, vertex, radius, lengthIn, lengthOut, ContinuityConstraint(), result,
                      change);
}

} // namespace

namespace LineEditor {

StatusCode setCurveStartPoint(const HAlignment& alignment, const std::string& lineId, const Point2d& point,
                              const ContinuityConstraint& constraint, HAlignment& result, EditorChange& change) {
    HCurve line, previous, next;
    bool tangentToPrevious = false, tangentToNext = false;
    if (!alignment.getCurve(lineId, line, previous, next, tangentToPrevious, tangentToNext)) return kUnknownGuid;
    if (line.getHCurveType() != kHCurveLine) return kWrongCurveType;
    if (!point.isFinite()) return kInvalidInput;
    Point2d target = point;
    StatusCode status = kSuccess;
    // The line's end is fixed and tangent to the next curve, so its start may only slide along the
    // present direction. On a line (0,0)-(10,0), the point (2,1) becomes (2,0) and the caller gets
    // the warning along with the result.
    if (constraint.getType() == ContinuityConstraint::KeepTangential && tangentToNext) {
        target = project(line.getLine(), point);
        if (!MathUtils::fuzzyEqual(target, point)) status = kWarningInputPointWasChanged;
    }
    return moveJoint(alignment, previous, line, target, constraint, status, result, change);
}

StatusCode moveByOffset(const HAlignment& alignment, const std::string& lineId, const Point2d& offset,
                        HAlignment& result, EditorChange& change, const ContinuityConstraint& constraint) {
    return moveCurve(alignment, lineId, kHCurveLine, offset, constraint, result, change);
}

} // namespace LineEditor

namespace ArcEditor {

StatusCode setRadius(const HAlignment& alignment, const std::string& arcId, double radius, HAlignment& result,
                     EditorChange& change) {
    // Written as a negation so that NaN is refused too.
    if (!(radius > 0) || !std::isfinite(radius)) return kInvalidInput;
    HCurve arc, previous, next;
    if (!alignment.getCurve(arcId, arc, previous, next)) return kUnknownGuid;
    if (arc.getHCurveType() != kHCurveArc || previous.getHCurveType() != kHCurveLine ||
        next.getHCurveType() != kHCurveLine)
        return kWrongCurveType;
    // Both lines run to their meeting point again before the new fit.
    Group group;
    // The spirals stay empty, which sends refitGroup down its plain arc branch and leaves the two
    // zero lengths unused.
    group.lineIn = previous;
    group.arc = arc;
    group.lineOut = next;
    Point2d vertex;
    if (!intersection(previous.getLine(), next.getLine(), vertex)) return kParallelLines;
    // With lines at a right angle whose far ends lie 100 from the vertex, a radius of 30 puts the
    // tangent points 30 from it and leaves 70 of each line.
    return refitGroup(alignment, group, vertex, radius, 0, 0, ContinuityConstraint(), result, change);
}

StatusCode setCurveStartPoint(const HAlignment& alignment, const std::string& arcId, const Point2d& point,
                              const ContinuityConstraint& constraint, HAlignment& result, EditorChange& change,
                              bool slide) {
    HCurve arc, previous, next;
    if (!alignment.getCurve(arcId, arc, previous, next)) return kUnknownGuid;
    if (arc.getHCurveType() != kHCurveArc) return kWrongCurveType;
    if (!point.isFinite()) return kInvalidInput;
    // Sliding keeps the previous line's direction and changes only its length; otherwise the line
    // turns about its start. A point that slides back to or past that start is still refused by
    // refitEnd.
    const Point2d target =
        slide && previous.getHCurveType() == kHCurveLine ? project(previous.getLine(), point) : point;
    return moveJoint(alignment, previous, arc, target, constraint, kSuccess, result, change);
}

StatusCode setCurveEndPoint(const HAlignment& alignment, const std::string& arcId, const Point2d& point,
                            const ContinuityConstraint& constraint, HAlignment& result, EditorChange& change,
                            bool slide) {
    HCurve arc, previous, next;
    if (!alignment.getCurve(arcId, arc, previous, next)) return kUnknownGuid;
    if (arc.getHCurveType() != kHCurveArc) return kWrongCurveType;
    if (!point.isFinite()) return kInvalidInput;
    const Point2d target = slide && next.getHCurveType() == kHCurveLine ? project(next.getLine(), point) : point;
    // Here the arc is the curve before the joint, so it keeps its start and start tangent, and the
    // next curve keeps its end.
    return moveJoint(alignment, arc, next, target, constraint, kSuccess, result, change);
}

StatusCode moveByOffset(const HAlignment& alignment, const std::string& arcId, const Point2d& offset,
                        HAlignment& result, EditorChange& change, const ContinuityConstraint& constraint) {
    return moveCurve(alignment, arcId, kHCurveArc, offset, constraint, result, change);
}

StatusCode updateArcByPassthroughPt(const HAlignment& alignment, const std::string& piId, const Point2d& point,
                                    const ContinuityConstraint& constraint, HAlignment& result,
                                    EditorChange& change, bool alternative) {
    if (alternative || !point.isFinite()) return kInvalidInput;
    Group group;
    if (const StatusCode status = findGroup(alignment, piId, group); status != kSuccess) return status;
    // The solver used below fits an arc alone, so a group with spirals cannot take this path.
    if (group.spiralIn.isValid() || group.spiralOut.isValid()) return kWrongCurveType;
    Point2d vertex;
    if (!intersection(group.lineIn.getLine(), group.lineOut.getLine(), vertex)) return kParallelLines;
    HLine first, second;
    if (!rerunLines(group, vertex, first, second)) return kCannotSolve;
    HArc arc(RuxoArc(), group.arc.getGuid());
    // The radius is not given but follows from the point the arc must pass through; the lines keep
    // their directions.
    const StatusCode status = HSolver::solveArc_BetweenLinesByPoint(first, second, point, false, arc);
    if (status != kSuccess) return status;
    EditorChange record;
    record.addModified(first);
    record.addModified(arc);
    record.addModified(second);
    return finish(alignment, record, constraint, kSuccess, result, change);
}

} // namespace ArcEditor

namespace SpiralEditor {

StatusCode setAValue(const HAlignment& alignment, const std::string& spiralId, double value, HAlignment& result,
                     EditorChange& change) {
    if (!(value > 0) || !std::isfinite(value)) return kInvalidInput;
    HCurve spiral;
    if (!alignment.getCurve(spiralId, spiral)) return kUnknownGuid;
    if (spiral.getHCurveType() != kHCurveSpiral) return kWrongCurveType;
    Group group;
    if (const StatusCode status = findGroup(alignment, spiralId, group); status != kSuccess) return status;
    // Spirals of a group run from a tangent to the arc: A^2 = R L.
    const double length = value * value / group.arc.getArc().getRadius();
    return setSpiralLength(alignment, spiralId, length, result, change);
}

StatusCode setLength(const HAlignment& alignment, const std::string& spiralId, double value, HAlignment& result,
                     EditorChange& change) {
    // Zero is refused as well, so a spiral cannot be removed by giving it no length.
    if (!(value > 0) || !std::isfinite(value)) return kInvalidInput;
    return setSpiralLength(alignment, spiralId, value, result, change);
}

} // namespace SpiralEditor

namespace HPIEditor {

StatusCode move(const HAlignment& alignment, const std::string& piId, const Point2d& point,
                const ContinuityConstraint& constraint, HAlignment& result, EditorChange& change) {
    if (!point.isFinite()) return kInvalidInput;
    Group group;
    if (const StatusCode status = findGroup(alignment, piId, group); status != kSuccess) return status;
    // Either both spirals or neither: a group with a spiral on one side only is not moved.
    if (group.spiralIn.isValid() != group.spiralOut.isValid()) return kWrongCurveType;
    const double radius = group.arc.getArc().getRadius();
    const double lengthIn = group.spiralIn.isValid() ? group.spiralIn.getLength() : 0.0;
    const double lengthOut = group.spiralOut.isValid() ? group.spiralOut.getLength() : 0.0;
    // The given point takes the place of the lines' old meeting point. Radius and spiral lengths
    // are kept, while both lines turn about their far ends; under keep-tangential, finish refuses
    // the move if that breaks a tangent joint there.
    return refitGroup(alignment, group, point, radius, lengthIn, lengthOut, constraint, result, change);
}

} // namespace HPIEditor

} // namespace RuxoAlignmentCDG
