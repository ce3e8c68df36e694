// RuxoAlignmentCDG::HSolver: elements built from points, directions and radii,
// and elements fitted between neighbours. make... functions answer an element
// that is invalid when nothing fits; solve... functions fill their outputs,
// trim the neighbours passed by reference to the tangent points, and answer
// kSuccess or a failure (>= 100) that leaves every argument untouched.
//
// Choices where several solutions exist (the same on every run):
// - Turning flags are "clockwise"; an arc's larger-arc flag picks the arc of
//   more than 180 degrees.
// - Arcs between two lines lie inside the turn from the first line's
//   direction to the second's; turns of 0 or 180 degrees (parallel lines)
//   fail with kParallelLines. Through a point, of the two tangent circles the
//   one whose arc between the tangent points holds the point.
// - After a line (radius and point): the circle on the point's side, with
//   the tangent point before the point (an arc of less than 180 degrees).
// - Line after an arc through a point: the tangent leaving the circle in the
//   arc's sense of travel; the point must lie outside the circle.
// - Arc after an arc (radius and point): the new arc turns to the side of the
//   point seen from the old arc's end tangent (same side: compound curve,
//   other side: reverse curve); of the two tangent points the one nearest the
//   old arc's end along it. Equal radii of a compound curve fail.
// - Spiral after a line (point and radius): from a tangent on the line's run,
//   turning to the point's side, the total turn below 180 degrees.
// - Spiral then arc from a point and direction to a point: turning to the
//   point's side, the shortest spiral (below a 180-degree turn) after which
//   the arc of the radius reaches the point.
// - Arc of a radius between an arc and a line (or a line and an arc): of
//   every tangent circle (either sense, compound or reverse with the arc) the
//   fit whose arc turns less than 180 degrees and keeps both trimmed
//   neighbours, with the tangent point on the arc nearest its old end, then
//   the shorter new arc.
// - Through a point between an arc and a line (or a line and an arc): the
//   arc turns to the point's side of the line; of the tangent circles through
//   the point the fit chosen as for a radius.
// - Spiral after an arc through a point: from the arc's radius to a tangent,
//   turning with the arc (the sense flag must match it), the shortest such
//   spiral; the arc's end moves along its circle to where the spiral starts.
// - Spiral, arc and spiral from a point and direction to a point: two spirals
//   of one length (from and to a tangent) around the arc of the radius,
//   turning to the point's side, the shortest spirals that reach it with the
//   two together turning less than 180 degrees; the end direction is free.
// - Spirals from a point and direction to a point: the clothoid whose polar
//   angle matches, turning to the point's side, with a total turn below 180
//   degrees (from a tangent, or to a tangent when the flag is false).
// - The boolean arguments the callers pass as false select nothing here.
#pragma once

#include "RuxoAlignment/HCurve.h"
#include "RuxoAlignment/StatusCode.h"

namespace RuxoAlignmentCDG::HSolver {

// The arc from p1 through p2 to p3.
HArc makeArc(const Point2d& p1, const Point2d& p2, const Point2d& p3);
// The arc of the given radius from p1 to p2, turning clockwise or not, the
// arc above 180 degrees when largerArc is set.
HArc makeArc_By2PtAndRadius(const Point2d& p1, const Point2d& p2, double radius, bool clockwise, bool largerArc);
// The arc leaving p1 along direction and ending at p2.
HArc makeArc_ByPt1DirAndPt2(const Point2d& p1, const Point2d& direction, const Point2d& p2);
HArc makeArc_ByPt1DirRadiusAndLength(const Point2d& p1, const Point2d& direction, double radius, double length,
                                     bool clockwise);
// The clothoid leaving p1 along direction and ending at p2: from a tangent
// (infinite start radius) when fromTangent is set, else ending on a tangent.
HSpiral makeSpiral_ByPt1DirAndPt2(const Point2d& p1, const Point2d& direction, const Point2d& p2, bool fromTangent);

// The arc of `radius` tangent to both lines; both lines trimmed to it.
StatusCode solveArc_BetweenLinesByRadius(RuxoLine& first, RuxoLine& second, double radius, bool unused,
                                         RuxoArc& arc);
// The arc tangent to both lines through `point`.
StatusCode solveArc_BetweenLinesByPoint(RuxoLine& first, RuxoLine& second, const Point2d& point, bool unused,
                                        RuxoArc& arc);
// The arc of `radius` tangent to the line's run and ending at `point`; the
// line's end moves to the tangent point.
StatusCode solveArc_PostLineByRadiusAndPt(RuxoLine& line, double radius, const Point2d& point, bool unused,
                                          RuxoArc& arc);
// The line from the arc through `point`, tangent to it; the arc's end moves
// to the tangent point.
StatusCode solveLine_PostArcByPt(RuxoArc& arc, const Point2d& point, RuxoLine& line);
// The arc of `radius` leaving the arc's circle tangentially and ending at
// `point`; the first arc's end moves to the tangent point.
StatusCode solveArc_PostArcByRadiusAndPt(RuxoArc& arc, double radius, const Point2d& point, bool unused,
                                         RuxoArc& out);
// The clothoid from a tangent on the line's run to `point`, ending with
// `radius`; the line's end moves to where the spiral leaves it.
StatusCode solveSpiral_PostLineByPtAndRadius(RuxoLine& line, const Point2d& point, double radius,
                                             RuxoSpiral& spiral);
// A clothoid from a tangent at p1 along `direction` to `radius`, then the arc
// of that radius ending at `point`.
StatusCode solveSpiralArc_ByPt1DirPt2AndRadius(const Point2d& p1, const Point2d& direction, const Point2d& point,
                                               double radius, RuxoSpiral& spiral, RuxoArc& arc);
// The arc of `radius` tangent to the first arc's circle and to the line's
// run; the arc's end and the line's start move to the tangent points.
StatusCode solveArc_BetweenArcAndLineByRadius(RuxoArc& first, RuxoLine& second, double radius, bool unused,
                                              RuxoArc& arc);
// The same from a line to an arc: the line's end and the arc's start move.
StatusCode solveArc_BetweenLineAndArcByRadius(RuxoLine& first, RuxoArc& second, double radius, bool unused,
                                              RuxoArc& arc);
// The clothoid leaving the arc's circle with its radius and ending on a
// tangent at `point`; the arc's end moves to the spiral's start.
StatusCode solveSpiral_PostArcByPt(RuxoArc& arc, const Point2d& point, bool clockwise, RuxoSpiral& spiral);
// The arc tangent to the first arc's circle and the line's run through
// `point`; trims as the radius forms do.
StatusCode solveArc_BetweenArcAndLineByPoint(RuxoArc& first, RuxoLine& second, const Point2d& point, bool unused,
                                             RuxoArc& arc);
StatusCode solveArc_BetweenLineAndArcByPoint(RuxoLine& first, RuxoArc& second, const Point2d& point, bool unused,
                                             RuxoArc& arc);
StatusCode solveSCS_ByPt1DirPt2AndRadius(const Point2d& p1, const Point2d& direction, const Point2d& point,
                                         double radius, RuxoSpiral& spiralIn, RuxoArc& arc, RuxoSpiral& spiralOut);
// Spiral, arc and spiral between two lines with the given radius and spiral
// lengths (0: no spiral on that side); both lines trimmed.
StatusCode solveSCS_BetweenLinesByRadiusSpLen(RuxoLine& first, RuxoLine& second, double radius, double lengthIn,
                                              double lengthOut, RuxoSpiral& spiralIn, RuxoArc& arc,
                                              RuxoSpiral& spiralOut, bool unused);

} // namespace RuxoAlignmentCDG::HSolver
