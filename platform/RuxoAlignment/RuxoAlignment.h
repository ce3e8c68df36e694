// RuxoAlignment: stand-in for the outside alignment geometry library
// (namespace RuxoAlignmentCDG): plane elements, chains, points of
// intersection, change records, station/offset queries and solvers.
// It does not do vertical alignments (VAlignment is empty), offsets of whole
// alignments, or any file format.
//
// Conventions a caller may rely on:
// - Status: kSuccess (0) or a failure >= 100 (StatusCode.h lists each code);
//   queries never answer a warning. Failures change nothing.
// - Ids: "C" and fifteen digits (Guid.h): fixed width, unique in the
//   process, so a substring test never mistakes "C..01" for "C..12"; tests
//   get the same ids on every run after reserveGuidsFrom(a fixed number).
// - Chain: curves in travel order; consecutive ends closer than
//   kJoinTolerance (1e-6) are joined. addCurve appends a curve whose start
//   joins the chain's end, else prepends one whose end joins its start, else
//   refuses it (kNotConnected); a closed chain (last end joins first start)
//   takes no further curve and its seam is station 0.
// - Invalid curves: a non-finite point or direction, radius <= 0 or NaN,
//   length <= 0 or non-finite, a spiral with equal end curvatures (A <= 0 or
//   infinite), an arc of 360 degrees or more. addCurve refuses them
//   (kInvalidInput).
// - Offsets: left of travel positive, so a counter-clockwise loop has
//   positive area and positive offsets inside.
// - Paths: n is the number of segments per arc or spiral (clamped to
//   [1, 4096]); a line always gives its two ends. Ends are exact.
// - getDistanceAtPoint flag: true, the point must project onto the chain (a
//   point beyond an open end fails, kNotOnCurve); false, the nearest point,
//   possibly an end. Among equally near points the smaller station wins.
// - Stations: [0, L] with 1e-9 relative slack; NaN, negative or longer
//   stations fail (kOutOfRange), with no wrap on closed chains.
// - PIs: each arc with the spiral just before and just after it (a spiral
//   between two arcs goes with the earlier arc): type 0 a lone arc, 1
//   spiral-arc-spiral, 2 anything else (an arc with one spiral, runs of
//   spirals with no arc). Lines are never part of a PI. The PI point is where
//   the entry and exit tangents meet: none when they are parallel or the
//   group turns 180 degrees or more. A PI's id is its arc's id.
// - Spirals: clothoids, positions by Gauss-Legendre quadrature of the
//   tangent to better than 1e-12 of the length; never a polyline.
#pragma once

#include "RuxoAlignment/Alignment3d.h"
#include "RuxoAlignment/ChangeInfo.h"
#include "RuxoAlignment/ContinuityConstraint.h"
#include "RuxoAlignment/CurveUtils.h"
#include "RuxoAlignment/Editors.h"
#include "RuxoAlignment/Guid.h"
#include "RuxoAlignment/HAlignment.h"
#include "RuxoAlignment/HCurve.h"
#include "RuxoAlignment/HPI.h"
#include "RuxoAlignment/HSolver.h"
#include "RuxoAlignment/ITransformer.h"
#include "RuxoAlignment/MathUtils.h"
#include "RuxoAlignment/StatusCode.h"
