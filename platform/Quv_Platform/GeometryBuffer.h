// kiv::GeometryBuffer: a host geometry of one type (points, a polyline or a polygon) as a list of
// vertices in contours. Stand-in for the Quv_Platform class: vertices only (no arcs, rings or
// attributes), so tessellating copies them; no spatial queries. Figures are drawn with MoveTo,
// LineTo and CloseFigure; the only centroid is the area centroid of the closed contours.
#pragma once

#include "Quv_Platform/Vec.h"

#include <cstddef>
#include <vector>

namespace kiv {

class GeometryBuffer {
public:
    enum GeometryType : int { Undefined = 0, Points = 1, LineString = 2, Polygon = 3 };
    // How many coordinates count: 1 plan (z kept but not read), 2 three-dimensional.
    enum Dimensionality : int { Dimensionality2D = 1, Dimensionality3D = 2 };
    // The host's figure code of a filled polygon, the one figure code this stand-in knows.
    static constexpr int kPolygonFigure = 8;
    // Centroid operation: the area centroid of the closed contours.
    static constexpr int kAreaCentroid = 2;

    GeometryBuffer() = default;
    GeometryBuffer(int dimension, bool ignoreZ, GeometryType type)
        : m_dimension(dimension), m_ignoreZ(ignoreZ), m_type(type) {}
    // A figure buffer: kPolygonFigure makes a polygon, any other code an undefined geometry. The
    // flag is the host's and not read here.
    GeometryBuffer(int figure, Dimensionality dimensionality, bool flag);

    int getDimension() const { return m_dimension; }
    bool getIgnoreZ() const { return m_ignoreZ; }
    GeometryType getGeometryType() const { return m_type; }

    void addPoint(const Vec<3, double>& point);
    const std::vector<Vec<3, double>>& getPoints() const { return m_points; }
    std::size_t getPointCount() const { return m_points.size(); }
    std::size_t getContourCount() const { return m_contourStarts.size(); }

    // Starts a new contour at the point.
    void MoveTo(double x, double y, double z);
    // Extends the current contour (the first LineTo of a buffer starts one).
    void LineTo(double x, double y, double z);
    // Ends the current contour at its first point (adding it unless the contour ends there).
    void CloseFigure();

    // The centroid of operation `operation`: for kAreaCentroid the area centroid in plan of every
    // contour taken as closed (signed areas add up, so holes wound the other way subtract). True
    // with the centroid when it is finite; otherwise false with x, y and z NaN (no contour, no
    // area, another operation). z is 0 for a plan buffer, else the mean z of the vertices.
    // `flag` is the host's and not read here.
    bool Centroid(int operation, double& x, double& y, double& z, bool flag = false) const;

    // Writes this geometry's vertices into `out` (z as 0 when z is ignored), replacing what `out`
    // held. False, with `out` unchanged, when the tolerance is not a positive finite number, this
    // buffer holds no vertex or a non-finite one, or `out` differs in dimension or type.
    bool Tessellate(GeometryBuffer& out, double tolerance) const;

private:
    int m_dimension = 3;
    bool m_ignoreZ = false;
    GeometryType m_type = Undefined;
    std::vector<Vec<3, double>> m_points;
    // Index of each contour's first point; addPoint extends the last contour.
    std::vector<std::size_t> m_contourStarts;
};

} // namespace kiv
