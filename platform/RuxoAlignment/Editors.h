// Element editors of the alignment library stand-in. Each reads an alignment,
// never changes it, and on success fills `result` (a copy with the edit) and
// `change` (the curves it touched, all recorded as modified); applying `change`
// to the input with CurveUtils::updateHAlignment gives `result`. On failure
// (>= 100) both are untouched.
//
// Choices (the same on every run):
// - An alignment is one chain, so constraints 0 and 1 both keep it connected:
//   the neighbour at a moved joint follows the joint. A line follows by moving
//   that end; an arc keeps its other end and the tangent there and is refitted
//   through the new joint; a spiral cannot follow (kWrongCurveType).
// - The edited element keeps its far end and far tangent when a point of it
//   moves (a line keeps its far end only).
// - Constraint 2: every joint of a touched curve that was tangent must still be
//   tangent (1e-9 rad), else kCannotSolve. A line whose far joint is tangent
//   slides: the asked point is projected onto its run and the status is
//   kWarningInputPointWasChanged.
// - PI and spiral edits refit the whole group (arc with its spirals) between
//   its two lines, which must be there (kWrongCurveType otherwise); the lines
//   keep their far ends and are re-run through the (new) meeting point.
#pragma once

#include "RuxoAlignment/ChangeInfo.h"
#include "RuxoAlignment/ContinuityConstraint.h"
#include "RuxoAlignment/HAlignment.h"
#include "RuxoAlignment/StatusCode.h"

#include <string>

namespace RuxoAlignmentCDG {

using EditorChange = ChangeInfo::CurveChangeInfo<HCurve>;

namespace LineEditor {

// Moves the line's start (and the previous element's end) to `point`.
StatusCode setCurveStartPoint(const HAlignment& alignment, const std::string& lineId, const Point2d& point,
                              const ContinuityConstraint& constraint, HAlignment& result, EditorChange& change);
// Moves the line by `offset`; its neighbours follow at both joints.
StatusCode moveByOffset(const HAlignment& alignment, const std::string& lineId, const Point2d& offset,
                        HAlignment& result, EditorChange& change, const ContinuityConstraint& constraint);

} // namespace LineEditor

namespace ArcEditor {

// Refits the arc with the new radius between its neighbouring lines (both
// re-trimmed from their meeting point); kWrongCurveType when the element is
// not an arc or a neighbour is missing or not a line.
StatusCode setRadius(const HAlignment& alignment, const std::string& arcId, double radius, HAlignment& result,
                     EditorChange& change);
// Moves the arc's start (end) to `point`, keeping its other end and tangent.
// With `slide` the point is first projected onto the neighbour at that joint
// when it is a line.
StatusCode setCurveStartPoint(const HAlignment& alignment, const std::string& arcId, const Point2d& point,
                              const ContinuityConstraint& constraint, HAlignment& result, EditorChange& change,
                              bool slide);
StatusCode setCurveEndPoint(const HAlignment& alignment, const std::string& arcId, const Point2d& point,
                            const ContinuityConstraint& constraint, HAlignment& result, EditorChange& change,
                            bool slide);
// Moves the arc by `offset`; its neighbours follow at both joints.
StatusCode moveByOffset(const HAlignment& alignment, const std::string& arcId, const Point2d& offset,
                        HAlignment& result, EditorChange& change, const ContinuityConstraint& constraint);
// Refits the PI's single arc (no spirals) between its neighbouring lines so
// that it passes through `point`: both lines are re-run to their meeting
// point, then trimmed to the new tangent points; the radius follows from the
// point. kWrongCurveType for a PI that is not one arc between two lines.
// `alternative` asks for a search this library does not offer: true answers
// kInvalidInput.
StatusCode updateArcByPassthroughPt(const HAlignment& alignment, const std::string& piId, const Point2d& point,
                                    const ContinuityConstraint& constraint, HAlignment& result,
                                    EditorChange& change, bool alternative);

} // namespace ArcEditor

namespace SpiralEditor {

// The spiral's A value (A^2 = R L) or length; the group is refitted between its
// lines with the arc's radius and the other spiral's length kept.
StatusCode setAValue(const HAlignment& alignment, const std::string& spiralId, double value, HAlignment& result,
                     EditorChange& change);
StatusCode setLength(const HAlignment& alignment, const std::string& spiralId, double value, HAlignment& result,
                     EditorChange& change);

} // namespace SpiralEditor

namespace HPIEditor {

// Moves the PI (the meeting point of the group's lines) to `point`, keeping
// the arc's radius and the spirals' lengths. Single arcs and spiral-arc-spiral
// groups only.
StatusCode move(const HAlignment& alignment, const std::string& piId, const Point2d& point,
                const ContinuityConstraint& constraint, HAlignment& result, EditorChange& change);

} // namespace HPIEditor

} // namespace RuxoAlignmentCDG
