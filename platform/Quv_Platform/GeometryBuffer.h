// kiv::GeometryBuffer: a host geometry of one type (points, polylines or polygons) as a list of
// vertices in contours, the contours grouped into geometries (a polygon's outer contour, then its
// holes). Stand-in for the Quv_Platform class: vertices only (no arcs, rings or attributes), so
// tessellating copies them; no spatial queries. Figures are drawn with MoveTo, LineTo and
// CloseFigure; SetTables takes tables as a host hands them, unchecked, and every reader checks
// them: a contour whose start lies after its end or whose end lies at or past point_count() has no
// points, an index out of range reads a NaN point, and nothing reads outside the tables.
#pragma once

#include "Quv_Platform/BBox.h"
#include "Quv_Platform/Vec.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace kiv {

class GeometryBuffer {
public:
    // 2 and 5 are the line kinds, 3 and 6 the polygon kinds; a buffer may hold any other value.
    enum GeometryType : int {
        Undefined = 0,
        Points = 1,
        LineString = 2,
        Polygon = 3,
        MultiLineString = 5,
        MultiPolygon = 6,
    };
    // How many coordinates count: 1 plan (z kept but not read), 2 three-dimensional.
    enum Dimensionality : int { Dimensionality2D = 1, Dimensionality3D = 2 };
    // How SmoothPolygon treats corners: 0 keeps them; every other value rounds them.
    enum CornerCurveType : int { CornerNone = 0, CornerRound = 1 };
    // Centroid operations: 1 the length centroid of a line geometry, 2 the area centroid.
    enum GeomOperationType : int { LineCentroid = 1, AreaCentroid = 2 };
    // The host's figure code of a filled polygon: a buffer made with it is a polygon.
    static constexpr int kPolygonFigure = 8;
    static constexpr int kAreaCentroid = AreaCentroid;

    // A contour's first and last point index (both included), as stored.
    struct Contour {
        int start = 0;
        int end = -1;
    };

    GeometryBuffer() = default;
    GeometryBuffer(int dimension, bool ignoreZ, GeometryType type)
        : m_dimension(dimension), m_ignoreZ(ignoreZ), m_type(type) {}
    // The host's sized constructor: room for `initialSize` points (at most 4096 reserved). A size
    // of kPolygonFigure makes a polygon, as the host's filled-polygon figure does; any other an
    // undefined geometry until SmoothPolygon or SetGeometryType gives it a type. The flag is the
    // host's and not read here.
    GeometryBuffer(int initialSize, Dimensionality dimensionality, bool flag);

    int getDimension() const { return m_dimension; }
    bool getIgnoreZ() const { return m_ignoreZ; }
    GeometryType getGeometryType() const { return m_type; }
    void SetGeometryType(int type) { m_type = static_cast<GeometryType>(type); }

    void addPoint(const Vec<3, double>& point);
    // The host's form: a point that starts a new contour (`startOfPart`) or extends the current one.
    void AddPoint(bool startOfPart, const Vec<3, double>& point);
    // Replaces point `index`; false (nothing changes) for an index out of range.
    bool SetPoint(int index, const Vec<3, double>& point);
    const std::vector<Vec<3, double>>& getPoints() const { return m_points; }
    std::size_t getPointCount() const { return m_points.size(); }
    std::size_t getContourCount() const { return m_contours.size(); }

    // Starts a new contour at the point, in the current geometry (the first one opens it).
    void MoveTo(double x, double y, double z);
    // Extends the current contour (the first LineTo of a buffer starts one).
    void LineTo(double x, double y, double z);
    // Ends the current contour at its first point (adding it unless the contour ends there).
    void CloseFigure();
    // The next MoveTo opens the outer contour of a new geometry.
    void NewGeometry();

    // Replaces points, contours and geometry sizes (contours per geometry) by tables as a host
    // hands them; nothing is checked here.
    void SetTables(std::vector<Vec<3, double>> points, std::vector<Contour> contours, std::vector<int> geomSizes);

    // The host's accessors. Counts are clamped to int; an index out of range answers 0 for sizes,
    // -1 for contour bounds and a NaN point for GetPoint.
    int point_count() const;
    int cntr_count() const;
    // end - start + 1 of a contour whose bounds lie within the points, else 0.
    int cntr_size(int contour) const;
    int geom_count() const;
    int geom_size(int geometry) const;
    GeometryType geom_type() const { return m_type; }
    int contour_start_point(int contour) const;
    int contour_end_point(int contour) const;
    Vec<3, double> GetPoint(int index) const;
    bool Is3D() const { return m_dimension >= 3 && !m_ignoreZ; }
    // Whether a contour's bounds lie within the points (start <= end < point_count()).
    bool isContourValid(int contour) const;

    // Length of a contour along its points; 0 for a contour without valid bounds.
    double PolylineLength(int contour) const;
    // Unsigned plan area of a contour taken as closed; 0 for a contour without valid bounds.
    double PolygonArea(int contour) const;
    // The same signed: positive for a contour wound counter-clockwise in plan.
    double PolygonSignedArea(int contour) const;
    // The plan box of the finite points; an empty box when there is none.
    BBox<2, double> GetBBox2d() const;

    // The centroid of operation `operation`: AreaCentroid, the area centroid in plan of every
    // valid contour taken as closed (signed areas add up, so holes wound the other way subtract);
    // LineCentroid, for a line geometry (types 2 and 5) only, the length-weighted mid points of
    // the segments of every valid contour. True with the centroid when it is finite; otherwise
    // false with x, y and z NaN (no contour, no area or length, another operation or type). z is
    // 0 for a plan buffer, else the mean z of the vertices. `flag` is the host's and not read.
    bool Centroid(int operation, double& x, double& y, double& z, bool flag = false) const;
    // The same with outputs by pointer; a null pointer skips that output.
    bool Centroid(int operation, double* x, double* y, double* z, bool flag) const;

    // Writes this geometry's vertices into `out` (z as 0 when z is ignored), replacing what `out`
    // held. False, with `out` unchanged, when the tolerance is not a positive finite number, this
    // buffer holds no vertex or a non-finite one, or `out` differs in dimension or type.
    bool Tessellate(GeometryBuffer& out, double tolerance) const;

    // Fills `destination` with `source`'s contours, type and dimensions: corner type 0 copies the
    // points; any other type rounds each corner by a circular arc of radius `parameter` (smaller
    // where a leg is too short for it; the open ends of a line stay), each arc segment turning at
    // most `stepDegrees` (3 when outside (0, 90]). A contour without valid bounds, with a
    // non-finite point, or left with fewer distinct points than its kind needs (three for a
    // polygon kind, two otherwise) is dropped; geometry sizes count the contours kept. Contours no
    // geometry covers are copied but belong to no geometry.
    static void SmoothPolygon(GeometryBuffer& destination, const GeometryBuffer& source, CornerCurveType type,
                              double parameter, double stepDegrees);

private:
    bool contourRange(int contour, std::size_t& first, std::size_t& last) const;

    int m_dimension = 3;
    bool m_ignoreZ = false;
    GeometryType m_type = Undefined;
    std::vector<Vec<3, double>> m_points;
    std::vector<Contour> m_contours;
    std::vector<int> m_geomSizes;
};

} // namespace kiv
