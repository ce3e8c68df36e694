// kiv::ConstraintManager: the host's constraint manager of one horizontal alignment, with what the
// alignment wrapper and the station labels ask of it: the parallel (offset) alignment and the
// location and direction of the geometry near a point. Stand-in for the Quv_Data class: it keeps a
// copy of the alignment; its name, identifier and origin are stored, not used. Offsets are exact
// for lines and arcs (a positive offset lies to the left of travel, as the alignment library's
// offsets do); spirals have no exact offset among the library's kinds and are refused, and so are
// arcs whose radius the offset would bring to 0 or below and joints that are not tangential.
#pragma once

#include "Quv_Platform/GeometryBuffer.h"
#include "Quv_Platform/Vec.h"
#include "RuxoAlignment/ContinuityConstraint.h"
#include "RuxoAlignment/HAlignment.h"

#include <limits>
#include <memory>
#include <string>

namespace kiv {

// One element of a definition with its geometry.
struct ConstraintElement {
    std::string guid;
    std::shared_ptr<GeometryBuffer> geometryBuffer;
};

// What the host caches between near-point queries. This stand-in keeps nothing in it.
struct GeomCacheData {};

class ConstraintManager {
public:
    using ConstraintElem = ConstraintElement;

    enum GeomStatus : int {
        GeomStatusSuccess = 0,
        GeomStatusInvalidInput = 1,
        // Nothing lies within the tolerance, or the point lies beyond an open end.
        GeomStatusNotOnGeometry = 2,
    };

    // Where a point meets the geometry: station, signed offset (left positive), the nearest
    // point and the unit direction of travel there.
    struct GeomLocationData {
        double station = std::numeric_limits<double>::quiet_NaN();
        double offset = std::numeric_limits<double>::quiet_NaN();
        Vec<2, double> point;
        Vec<2, double> direction;
    };

    // `ok` tells whether the manager could take the alignment: it holds curves, all valid, and
    // with continuity KeepTangential every joint is tangential (within 1e-9 rad).
    ConstraintManager(const std::wstring& name, const std::wstring& identifier, const Vec<3, double>& origin,
                      const RuxoAlignmentCDG::HAlignment& alignment,
                      RuxoAlignmentCDG::ContinuityConstraint::ContinuityType continuity, bool& ok);

    const RuxoAlignmentCDG::HAlignment& getAlignment() const { return m_alignment; }
    const std::wstring& getName() const { return m_name; }
    const std::wstring& getIdentifier() const { return m_identifier; }
    const Vec<3, double>& getOrigin() const { return m_origin; }
    RuxoAlignmentCDG::ContinuityConstraint::ContinuityType getContinuity() const { return m_continuity; }

    // The alignment parallel to this one at `offset`, its curves under new ids. False, with
    // `result` empty, for a non-finite offset, a spiral, a non-tangential joint, or an arc whose
    // radius would not stay positive.
    bool getOffsetGeometry(double offset, RuxoAlignmentCDG::HAlignment& result) const;

    // The nearest point of the geometry to (x, y) of `point` and the direction there. With
    // `onGeometry` the point must lie within `tolerance` of the geometry and not beyond an open
    // end. Status 0 fills `location`; any other status leaves it as it was.
    GeomStatus getGeomDataNearPoint(const Vec<3, double>& point, GeomLocationData& location, GeomCacheData& cache,
                                    bool onGeometry, double tolerance) const;

    // The solved geometry between two stations (clamped to the alignment) as one contour of
    // 3-D points (z 0), arcs and spirals in `segments` segments each; false, `out` unchanged,
    // when that stretch has fewer than two points.
    bool get3DGeomBuffForSolvedGeom(double from, double to, GeometryBuffer& out, int segments) const;

private:
    std::wstring m_name;
    std::wstring m_identifier;
    Vec<3, double> m_origin;
    RuxoAlignmentCDG::HAlignment m_alignment;
    RuxoAlignmentCDG::ContinuityConstraint::ContinuityType m_continuity;
};

} // namespace kiv
