// Geometric queries of the geometry kit: projections, distances, angles, rotations of
// directions, intersections of lines, planes, segments, boxes and cylinders, clipping and
// overlap tests, and the quadratic solver. Radians; tolerances from KrzGeomTolerance unless
// passed. Outputs go to reference arguments and may alias the inputs.
#pragma once

#include "foundation/math/KrzGeomPrimitives.h"

namespace krzsdk {

// --- projections and distances ---------------------------------------------------------------

// (a . b) / |b|^2; 0 when |b| < 1e-12.
double VectorParameter(const KrzPoint3D& a, const KrzPoint3D& b);
double VectorParameter(const KrzPoint2D& a, const KrzPoint2D& b);
// ((p - start) . delta) / |delta|^2; 0 when |delta| < 1e-12.
double SegmentParameter(const KrzPoint3D& p, const KrzSegment3D& segment);
double SegmentParameter(const KrzPoint2D& p, const KrzSegment2D& segment);
double SignedDistanceAlong(const KrzPoint3D& p, const KrzLine3D& line);
KrzPoint3D ProjectOntoDirection(const KrzPoint3D& v, const KrzUnitVector3D& direction);
KrzPoint3D RejectFromDirection(const KrzPoint3D& v, const KrzLine3D& line);
KrzPoint3D RejectFromDirection(const KrzPoint3D& v, const KrzPlane3D& plane);
KrzPoint3D ClosestPointOnLine(const KrzPoint3D& p, const KrzLine3D& line);
KrzPoint3D ClosestPointOnLine(const KrzPoint3D& p, const KrzLine3D& line, double& parameter);
// The parameter is not clamped to [0, 1].
KrzPoint3D ClosestPointOnSegment(const KrzPoint3D& p, const KrzSegment3D& segment, double& parameter);
KrzPoint2D ClosestPointOnSegment(const KrzPoint2D& p, const KrzSegment2D& segment, double& parameter);
KrzPoint3D ProjectOntoPlane(const KrzPoint3D& p, const KrzPlane3D& plane);
// Each axis treated on its own (exact for perpendicular axes); 0 for an axis shorter than 1e-12.
void PlaneFrameCoordinates(const KrzPoint3D& p, const KrzPlaneFrame3D& frame, double& u, double& v);
KrzPoint3D ProjectOntoPlaneFrame(const KrzPoint3D& p, const KrzPlaneFrame3D& frame, double& u, double& v);
// False when the line is perpendicular to the plane (the projected direction is invalid).
bool ProjectLineOntoPlane(const KrzLine3D& line, const KrzPlane3D& plane, KrzLine3D& projected);
double DistanceToLine(const KrzPoint3D& p, const KrzLine3D& line);
double DistanceToPlane(const KrzPoint3D& p, const KrzPlane3D& plane);
bool IsAbovePlane(const KrzPoint3D& p, const KrzPlane3D& plane, double tolerance);

// --- angles and directions -------------------------------------------------------------------

// acos of the clamped dot product.
double AngleBetween(const KrzUnitVector3D& a, const KrzUnitVector3D& b);
// False and pi/2 when either vector is invalid.
bool AngleBetween(const KrzUnitVector3D& a, const KrzUnitVector3D& b, double& angle);
// atan2(d . v, d . u); with `positive` a negative angle gets 2 pi added; 0 for an invalid d.
double PolarAngle(const KrzUnitVector3D& d, const KrzPoint3D& u, const KrzPoint3D& v, bool positive);
bool AreParallel(const KrzUnitVector3D& a, const KrzUnitVector3D& b, double cosineThreshold);
bool ArePerpendicular(const KrzUnitVector3D& a, const KrzUnitVector3D& b, double cosineThreshold);
bool AreSameLine(const KrzLine3D& a, const KrzLine3D& b);
bool AreSamePlane(const KrzPlane3D& a, const KrzPlane3D& b);
// Right-handed rotation of v about k through the origin; v when k is invalid.
KrzPoint3D RotateAboutAxis(const KrzPoint3D& v, const KrzUnitVector3D& k, double angle);
KrzUnitVector3D RotateTowards(const KrzUnitVector3D& a, const KrzUnitVector3D& b, double fraction);
KrzPoint3D InterpolateVectors(const KrzPoint3D& a, const KrzPoint3D& b, double fraction);

// --- intersections and clipping --------------------------------------------------------------

// False (and the line's origin) when |direction . normal| < threshold.
bool IntersectLinePlane(const KrzLine3D& line, const KrzPlane3D& plane, double threshold, KrzPoint3D& point);
// The point of line b nearest to line a; false (and a's origin) for parallel lines.
bool NearestPointBetweenLines(const KrzLine3D& a, const KrzLine3D& b, double threshold, KrzPoint3D& point);
// False for parallel planes; the line then holds the first plane's origin and normal.
bool IntersectPlanes(const KrzPlane3D& first, const KrzPlane3D& second, KrzLine3D& line);
// False when the first two planes are parallel (the point is not written) or the line misses the third.
bool IntersectThreePlanes(const KrzPlane3D& first, const KrzPlane3D& second, const KrzPlane3D& third,
                          KrzPoint3D& point);
// Parameters of the line inside the box; the empty interval when it misses.
KrzInterval1D ClipLineToBox(const KrzLine3D& line, const KrzBox3D& box);
// Number of hits (0, 1 or 2) of a line with a unit direction and an infinite cylinder; the
// parameters are written only for the hits.
int IntersectLineCylinder(const KrzLine3D& line, const KrzLine3D& axis, double radius, double& first,
                          double& second);
// Parameters of the crossing on both lines; `inside` tells whether it lies on both segments.
bool IntersectLines2D(const KrzSegment2D& a, const KrzSegment2D& b, double& s, double& t, bool& inside);
// Ray start and direction against the segment a-b: s on the ray, t on the segment (0 at a).
bool IntersectRaySegment2D(const KrzPoint2D& rayStart, const KrzPoint2D& rayDirection, const KrzPoint2D& a,
                           const KrzPoint2D& b, double& s, double& t, bool& singlePoint);
bool IntersectSegments2D(const KrzPoint2D& p0, const KrzPoint2D& p1, const KrzPoint2D& q0, const KrzPoint2D& q1,
                         double tolerance, double& parameter, KrzPoint2D& point, bool& pointFound);
KrzInterval1D IntersectIntervals(const KrzInterval1D& a, const KrzInterval1D& b, double tolerance);
KrzRect2D IntersectRects(const KrzRect2D& a, const KrzRect2D& b, double tolerance);
KrzBox3D IntersectBoxes(const KrzBox3D& a, const KrzBox3D& b, double tolerance);
// 0 both ends outside on one side, 1 inside, 2 one end inside, 3 crossing, 4 undecided.
int ClassifySegmentRect(const KrzRect2D& rect, const KrzPoint2D& p1, const KrzPoint2D& p2);
bool LineOverlapsRect2D(const KrzPoint2D& origin, const KrzPoint2D& direction, const KrzRect2D& rect, double t0,
                        double t1);
// Box given by its centre and half sizes; touching counts as overlap.
bool TriangleOverlapsBox2D(const KrzPoint2F& center, const KrzPoint2F& halfSize, const KrzPoint2F& p0,
                           const KrzPoint2F& p1, const KrzPoint2F& p2);
// The line origin + t direction (t unbounded, may be negative) against the triangle a, b, c:
// hit when the determinant is outside +-1e-6 and the point lies in the triangle; u weighs b, v
// weighs c. Outputs are written only on a hit.
bool KrzRayHitsTriangle(const KrzPoint3D& origin, const KrzPoint3D& direction, const KrzPoint3D& a,
                        const KrzPoint3D& b, const KrzPoint3D& c, double& t, double& u, double& v);
// The same test giving the barycentric weights of a, c and b in that order (1 - u - v, v, u).
bool KrzRayTriangleBarycentric(const KrzPoint3D& origin, const KrzPoint3D& direction, const KrzPoint3D& a,
                               const KrzPoint3D& b, const KrzPoint3D& c, double& wa, double& wc, double& wb);
bool IsDegenerateTriangle(const KrzPoint3D& a, const KrzPoint3D& b, const KrzPoint3D& c, double tolerance);
// Real roots of a t^2 + b t + c = 0 in ascending order; returns their number (0, 1 or 2).
int SolveQuadratic(double a, double b, double c, double& first, double& second);

}  // namespace krzsdk
