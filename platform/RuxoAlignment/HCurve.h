// Plane elements of the alignment library stand-in: RuxoLine, RuxoArc and
// RuxoSpiral (geometry only), HLine, HArc and HSpiral (the same with an id) and
// HCurve, the by-value element that holds one of them. Invalid input gives an
// invalid element, never an exception; only taking out the wrong kind throws
// std::bad_cast. Directions are unit vectors; angles are radians.
#pragma once

#include "Quv_Platform/Vec.h"
#include "RuxoAlignment/detail/CurveGeometry.h"

#include <string>
#include <variant>
#include <vector>

namespace RuxoAlignmentCDG {

class ITransformer;
using Point2d = kiv::Vec<2, double>;

enum HCurveType { kHCurveNone = 0, kHCurveLine = 1, kHCurveArc = 2, kHCurveSpiral = 3 };

// What the three element kinds share: ends, length, evaluation by station
// along the element (0 at its start).
class RuxoCurve {
public:
    bool isValid() const { return m_geometry.valid; }
    double getLength() const { return m_geometry.valid ? m_geometry.length : 0.0; }
    Point2d getStartPoint() const { return m_geometry.start; }
    Point2d getEndPoint() const { return m_geometry.end; }
    Point2d getMidPoint() const { return m_geometry.pointAt(0.5 * m_geometry.length); }
    Point2d getStartDirection() const { return m_geometry.tangentAt(0); }
    Point2d getEndDirection() const { return m_geometry.tangentAt(m_geometry.length); }
    // Whether the point lies within tol of the element (ends included).
    bool isOn(const Point2d& point, double tol) const;

    const detail::CurveGeometry& geometry() const { return m_geometry; }

protected:
    RuxoCurve() = default;
    explicit RuxoCurve(const detail::CurveGeometry& geometry) : m_geometry(geometry) {}
    detail::CurveGeometry m_geometry;
};

class RuxoLine : public RuxoCurve {
public:
    RuxoLine() { m_geometry = detail::CurveGeometry::line(Point2d(), Point2d()); }
    RuxoLine(const Point2d& start, const Point2d& end) { m_geometry = detail::CurveGeometry::line(start, end); }
    explicit RuxoLine(const detail::CurveGeometry& geometry) : RuxoCurve(geometry) {}
    Point2d getDirection() const { return getStartDirection(); }
};

class RuxoArc : public RuxoCurve {
public:
    RuxoArc() = default;
    // From the start point and direction, the radius, the length along the
    // arc and the sense of travel.
    RuxoArc(const Point2d& start, const Point2d& startDirection, double radius, double length, bool clockwise);
    explicit RuxoArc(const detail::CurveGeometry& geometry) : RuxoCurve(geometry) {}
    // From the centre, the start and end points (the end is moved radially
    // onto the circle through the start) and the sense of travel.
    static RuxoArc fromCenter(const Point2d& center, const Point2d& start, const Point2d& end, bool clockwise);

    double getRadius() const;
    // Swept angle, 0 < angle < 2 pi, in radians.
    double getAngle() const;
    Point2d getCenterPt() const;
    bool isClockwise() const { return m_geometry.k0 < 0; }
};

class RuxoSpiral : public RuxoCurve {
public:
    RuxoSpiral() = default;
    // A clothoid: curvature changes linearly from 1/radiusStart to
    // 1/radiusEnd; either radius may be infinite (a tangent end). Both radii
    // turn the same way (clockwise or not).
    RuxoSpiral(const Point2d& start, const Point2d& startDirection, double radiusStart, double radiusEnd,
               double length, bool clockwise);
    explicit RuxoSpiral(const detail::CurveGeometry& geometry) : RuxoCurve(geometry) {}

    double getRadiusStart() const;
    double getRadiusEnd() const;
    // A with A^2 = L / |1/R_end - 1/R_start| (A^2 = R L from a tangent).
    double getAValue() const;
    bool isClockwise() const { return m_geometry.k0 + m_geometry.k1 < 0; }
};

// The elements with the id that the alignment knows them by. Every new
// element, an empty (invalid) one included, gets a new id; copies keep it, so
// an empty element filled by a solver can be added to an alignment.
class HLine : public RuxoLine {
public:
    HLine() : m_guid(newId()) {}
    HLine(const Point2d& start, const Point2d& end) : RuxoLine(start, end), m_guid(newId()) {}
    HLine(const Point2d& start, const Point2d& end, const std::string& guid) : RuxoLine(start, end), m_guid(guid) {}
    explicit HLine(const RuxoLine& line) : RuxoLine(line), m_guid(newId()) {}
    HLine(const RuxoLine& line, const std::string& guid) : RuxoLine(line), m_guid(guid) {}
    const std::string& getGuid() const { return m_guid; }
    void setGuid(const std::string& guid) { m_guid = guid; }
    // Replaces the geometry, keeping the id.
    void setLine(const RuxoLine& line) { static_cast<RuxoLine&>(*this) = line; }

private:
    static std::string newId();
    std::string m_guid;
};

class HArc : public RuxoArc {
public:
    HArc() : m_guid(newId()) {}
    HArc(const Point2d& start, const Point2d& startDirection, double radius, double length, bool clockwise)
        : RuxoArc(start, startDirection, radius, length, clockwise), m_guid(newId()) {}
    explicit HArc(const RuxoArc& arc) : RuxoArc(arc), m_guid(newId()) {}
    HArc(const RuxoArc& arc, const std::string& guid) : RuxoArc(arc), m_guid(guid) {}
    const std::string& getGuid() const { return m_guid; }
    void setGuid(const std::string& guid) { m_guid = guid; }
    void setArc(const RuxoArc& arc) { static_cast<RuxoArc&>(*this) = arc; }

private:
    static std::string newId();
    std::string m_guid;
};

class HSpiral : public RuxoSpiral {
public:
    HSpiral() : m_guid(newId()) {}
    HSpiral(const Point2d& start, const Point2d& startDirection, double radiusStart, double radiusEnd, double length,
            bool clockwise)
        : RuxoSpiral(start, startDirection, radiusStart, radiusEnd, length, clockwise), m_guid(newId()) {}
    explicit HSpiral(const RuxoSpiral& spiral) : RuxoSpiral(spiral), m_guid(newId()) {}
    HSpiral(const RuxoSpiral& spiral, const std::string& guid) : RuxoSpiral(spiral), m_guid(guid) {}
    const std::string& getGuid() const { return m_guid; }
    void setGuid(const std::string& guid) { m_guid = guid; }
    void setSpiral(const RuxoSpiral& spiral) { static_cast<RuxoSpiral&>(*this) = spiral; }

private:
    static std::string newId();
    std::string m_guid;
};

// One element by value. Parameters t run from 0 (start) to 1 (end) in
// proportion to the length.
class HCurve {
public:
    HCurve() = default;
    HCurve(const HLine& line) : m_curve(line) {}
    HCurve(const HArc& arc) : m_curve(arc) {}
    HCurve(const HSpiral& spiral) : m_curve(spiral) {}

    bool isValid() const;
    HCurveType getHCurveType() const;
    const std::string& getGuid() const;
    void setGuid(const std::string& guid);
    double getLength() const;

    Point2d getStartPoint() const;
    Point2d getEndPoint() const;
    Point2d getMidPoint() const;
    bool getStartPoint(Point2d& out) const;
    bool getEndPoint(Point2d& out) const;
    bool getMidPoint(Point2d& out) const;

    // Point and unit tangent (along travel) at parameter t in [0, 1].
    bool getPointAtParam(double t, Point2d& out) const;
    bool getTangent(double t, Point2d& out) const;
    // Tangent at the point of the element nearest to `point`.
    bool getTangent(const Point2d& point, Point2d& out) const;
    // Signed curvature (left turn positive) at parameter t.
    bool getCurvature(double t, double& out) const;
    // Station along the element of the point nearest to `point`, and that point.
    bool getNearestPoint(const Point2d& point, double& station, Point2d& foot) const;
    bool isOn(const Point2d& point, double tol) const;

    // Runs the element the other way; the id stays.
    void reverse();
    // Polyline from start to end: a line gives its two ends, an arc or spiral
    // n segments (n clamped to [1, 4096]) of equal length; both ends exact.
    std::vector<Point2d> path(int n) const;
    // Moves the element through the transformer (start, direction and side for
    // lines and spirals, three points for arcs). False leaves it unchanged.
    bool transform(const ITransformer& transformer);

    // Exact comparison of kind, id and geometry.
    bool operator==(const HCurve& other) const;

    // The held element; the wrong kind throws std::bad_cast.
    HLine& getHLine();
    const HLine& getHLine() const;
    HArc& getHArc();
    const HArc& getHArc() const;
    HSpiral& getHSpiral();
    const HSpiral& getHSpiral() const;
    RuxoLine& getLine() { return getHLine(); }
    const RuxoLine& getLine() const { return getHLine(); }
    RuxoArc& getArc() { return getHArc(); }
    const RuxoArc& getArc() const { return getHArc(); }
    RuxoSpiral& getSpiral() { return getHSpiral(); }
    const RuxoSpiral& getSpiral() const { return getHSpiral(); }

    // Internal: the geometry of any kind (an invalid line for an empty curve).
    const detail::CurveGeometry& geometry() const;
    // Internal: replaces the geometry, keeping id and kind's class.
    void setGeometry(const detail::CurveGeometry& geometry);

private:
    std::variant<std::monostate, HLine, HArc, HSpiral> m_curve;
};

} // namespace RuxoAlignmentCDG
