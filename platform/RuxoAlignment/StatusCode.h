// RuxoAlignmentCDG::StatusCode: the result of every solve, edit and query of the
// alignment library stand-in. 0 is success, 1..99 a warning that still counts
// as success, 100 and above a failure. This stand-in's queries answer only 0 or
// a failure; warnings come only from solvers that moved an input point.
#pragma once

namespace RuxoAlignmentCDG {

// A plain integer so that callers may pass and compare literal codes.
using StatusCode = int;

inline constexpr StatusCode kSuccess = 0;
inline constexpr StatusCode kWarning = 1;
inline constexpr StatusCode kWarningInputPointWasChanged = 2;
// The first failure code: everything from here on is an error.
inline constexpr StatusCode kFailureThreshold = 100;
inline constexpr StatusCode kCannotSolve = 100;            // a solver found no solution
inline constexpr StatusCode kCannotSolveShown = 101;       // as 100, shown on request
inline constexpr StatusCode kUnsolvableGeometry = 102;     // the request contradicts the geometry
inline constexpr StatusCode kCurveAngleLimit = 103;        // an arc would reach 180 degrees or more
inline constexpr StatusCode kInvalidInput = 104;           // NaN, infinite, <= 0 radius or length, invalid curve
inline constexpr StatusCode kDuplicateGuid = 105;          // addCurve with a guid already in the chain
inline constexpr StatusCode kUnknownGuid = 106;            // a guid that is not in the chain
inline constexpr StatusCode kNotConnected = 107;           // the curve does not join the chain, or a record breaks it
inline constexpr StatusCode kOutOfRange = 108;             // station NaN, negative or beyond the length
inline constexpr StatusCode kNotOnCurve = 109;             // the foot of a point lies on no element
inline constexpr StatusCode kNoConvergence = 110;          // a bounded iteration did not reach its tolerance
inline constexpr StatusCode kRadiusTooLarge = 111;         // the tangents leave no room for the radius
inline constexpr StatusCode kParallelLines = 112;          // parallel or coincident tangents
inline constexpr StatusCode kEmptyAlignment = 113;         // the alignment holds no curve
inline constexpr StatusCode kTransformFailed = 115;        // the transformer refused a point
inline constexpr StatusCode kWrongCurveType = 116;         // the element is not of the kind the operation needs

constexpr bool isSuccess(StatusCode code) { return code < kFailureThreshold; }
constexpr bool isFailure(StatusCode code) { return code >= kFailureThreshold; }

} // namespace RuxoAlignmentCDG
