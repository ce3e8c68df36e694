/*
 * Stores points in one flat list, marks runs of them as contours by start and end index, and
 * counts how many consecutive contours belong to each geometry. Drawing calls append to the ends
 * of these three tables, so points have to arrive contour by contour and geometry by geometry. The
 * tables can also be replaced whole without a check, so the measuring and smoothing code passes a
 * contour's bounds through contourRange before it reads points by them. Lengths, areas and
 * centroids are summed from the vertices on request and not cached. Smoothing rebuilds the tables
 * in a destination buffer, dropping contours that do not hold up.
 */
#include "Quv_Platform/GeometryBuffer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

namespace kiv {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = 3.14159265358979323846;
// Bounds only the memory taken up front; the point list still grows past it as points are added.
constexpr std::size_t kMostReserved = 4096;

// Saturates at INT_MAX, since a plain cast of a larger count could turn negative and be taken for
// a bad index.
int clampedCount(std::size_t count) { return count > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(count); }

bool isLineKind(int type) { return type == GeometryBuffer::LineString || type == GeometryBuffer::MultiLineString; }
bool isPolygonKind(int type) { return type == GeometryBuffer::Polygon || type == GeometryBuffer::MultiPolygon; }

// Exact comparison in plan: points that differ only in z count as one place, while a NaN
// coordinate matches nothing, itself included.
bool samePlace(const Vec<3, double>& a, const Vec<3, double>& b) { return a.x() == b.x() && a.y() == b.y(); }

// Consecutive points at one place in plan count once; so does a closing point on the first.
std::size_t distinctPoints(const std::vector<Vec<3, double>>& points, bool closed) {
    // For a closed square stored as five points, the loop counts 5 and the closing repeat takes it
    // to 4. A contour whose points all coincide stays at 1.
    std::size_t count = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i > 0 && samePlace(points[i], points[i - 1])) continue;
        ++count;
    }
    if (closed && count > 1 && samePlace(points.front(), points.back())) --count;
    return count;
}

// The points of one contour with its corners rounded. `closed`: every vertex is a corner and the
// result ends on its first point; otherwise the two ends stay.
std::vector<Vec<3, double>> roundCorners(const std::vector<Vec<3, double>>& source, bool closed, double radius,
                                         double stepDegrees) {
    // Work on the distinct points; a closed contour without its closing repeat.
    std::vector<Vec<3, double>> points;
    // Dropping repeats first means neighbours differ in plan, so neither leg of a corner is the
    // zero vector when it is divided by its length.
    points.reserve(source.size());
    for (const Vec<3, double>& point : source) {
        if (!points.empty() && samePlace(point, points.back())) continue;
        points.push_back(point);
    }
    if (closed && points.size() > 1 && samePlace(points.front(), points.back())) points.pop_back();
    const std::size_t count = points.size();
    // Two distinct points or fewer have no corner to round, so the input goes back as it came,
    // repeats included.
    if (count < 3) return source;

    const double step = stepDegrees * kPi / 180.0;
    std::vector<Vec<3, double>> out;
    out.reserve(count * 4);
    // Appends the arc that replaces vertex i, or the vertex itself. The modulo wraps a closed
    // contour round its ends; an open one is called only for inner vertices, where nothing wraps.
    auto corner = [&](std::size_t i) {
        const Vec<3, double>& previous = points[(i + count - 1) % count];
        const Vec<3, double>& vertex = points[i];
        const Vec<3, double>& next = points[(i + 1) % count];
        const Vec<2, double> v(vertex.x(), vertex.y());
        const Vec<2, double> in = v - Vec<2, double>(previous.x(), previous.y());
        const Vec<2, double> outLeg = Vec<2, double>(next.x(), next.y()) - v;
        const double inLength = in.length(), outLength = outLeg.length();
        const Vec<2, double> a = in / inLength, b = outLeg / outLength;
        // The angle between the two directions of travel, from 0 (straight on) to pi (turning
        // back). The sign is dropped here and comes back through `left`.
        const double turn = std::atan2(std::abs(cross(a, b)), a.dot(b));
        // Straight on, or turning back on itself: no arc fits.
        if (!(turn > 1e-9) || !(turn < kPi - 1e-9)) {
            out.push_back(vertex);
            return;
        }
        // An arc of radius r touches both legs at r * tan(turn / 2) from the vertex. Each corner
        // may use at most half of a leg, so the arcs at its two ends cannot overlap. With radius
        // 1, a 90 degree turn and a shorter leg of length 1, the tangent is cut from 1 to 0.5 and
        // the radius used becomes 0.5.
        const double half = std::tan(turn * 0.5);
        double tangent = radius * half;
        tangent = std::min({tangent, inLength * 0.5, outLength * 0.5});
        const double r = tangent / half;
        const Vec<2, double> t1 = v - a * tangent;
        // The centre lies on the side the path turns to: left of the incoming direction for a
        // positive cross product, right otherwise.
        const bool left = cross(a, b) > 0;
        const Vec<2, double> normal = left ? Vec<2, double>(-a.y(), a.x()) : Vec<2, double>(a.y(), -a.x());
        const Vec<2, double> centre = t1 + normal * r;
        const Vec<2, double> from = t1 - centre;
        // Rounding up keeps a segment's turn within the step: 90 degrees with a step of 40 gives
        // 2.25, so 3 segments of 30 degrees.
        const int segments = std::max(1, static_cast<int>(std::ceil(turn / step)));
        const double sign = left ? 1.0 : -1.0;
        // Runs from 0 to `segments` inclusive, so both tangent points are written, rotating the
        // first one about the centre. The whole arc takes the vertex's z.
        for (int s = 0; s <= segments; ++s) {
            const double angle = sign * turn * static_cast<double>(s) / segments;
            const double c = std::cos(angle), sn = std::sin(angle);
            const Vec<2, double> p = centre + Vec<2, double>(from.x() * c - from.y() * sn, from.x() * sn + from.y() * c);
            out.emplace_back(p.x(), p.y(), vertex.z());
        }
    };
    if (closed) {
        for (std::size_t i = 0; i < count; ++i) corner(i);
        out.push_back(out.front());
    } else {
        out.push_back(points.front());
        for (std::size_t i = 1; i + 1 < count; ++i) corner(i);
        out.push_back(points.back());
    }
    return out;
}

} // namespace

// The size does double duty: kPolygonFigure selects the polygon type and also reserves that many
// points. Zero or a negative size reserves nothing.
GeometryBuffer::GeometryBuffer(int initialSize, Dimensionality dimensionality, bool)
    : m_dimension(dimensionality == Dimensionality3D ? 3 : 2), m_ignoreZ(dimensionality != Dimensionality3D),
      m_type(initialSize == kPolygonFigure ? Polygon : Undefined) {
    if (initialSize > 0) m_points.reserve(std::min(static_cast<std::size_t>(initialSize), kMostReserved));
}

// Without a contour the point opens one through MoveTo, so points added by drawing always belong
// to a contour. Otherwise the last contour's end moves to the new last point, which relies on that
// contour's points lying at the end of the list.
void GeometryBuffer::addPoint(const Vec<3, double>& point) {
    if (m_contours.empty()) {
        MoveTo(point.x(), point.y(), point.z());
        return;
    }
    m_points.push_back(point);
    m_contours.back().end = clampedCount(m_points.size() - 1);
}

void GeometryBuffer::AddPoint(bool startOfPart, const Vec<3, double>& point) {
    if (startOfPart) MoveTo(point.x(), point.y(), point.z());
    else addPoint(point);
}

bool GeometryBuffer::SetPoint(int index, const Vec<3, double>& point) {
    if (index < 0 || static_cast<std::size_t>(index) >= m_points.size()) return false;
    m_points[static_cast<std::size_t>(index)] = point;
    return true;
}

// Opens a geometry if there is none yet and counts the contour in the latest one. The contour
// starts as a single point, with start and end on the same index, and addPoint then moves the end.
void GeometryBuffer::MoveTo(double x, double y, double z) {
    if (m_geomSizes.empty()) m_geomSizes.push_back(0);
    ++m_geomSizes.back();
    m_points.emplace_back(x, y, z);
    const int index = clampedCount(m_points.size() - 1);
    m_contours.push_back(Contour{index, index});
}

void GeometryBuffer::LineTo(double x, double y, double z) { addPoint(Vec<3, double>(x, y, z)); }

void GeometryBuffer::CloseFigure() {
    if (m_contours.empty()) return;
    std::size_t first = 0, last = 0;
    if (!contourRange(static_cast<int>(m_contours.size() - 1), first, last)) return;
    // Taken by value because addPoint grows the vector this point lives in. With finite
    // coordinates, a second call finds the contour already ending on its start and adds nothing.
    const Vec<3, double> start = m_points[first];
    if (!(m_points.back() == start)) addPoint(start);
}

// Appends a size of 0 for MoveTo to count up. Two calls in a row leave an empty geometry between
// them.
void GeometryBuffer::NewGeometry() { m_geomSizes.push_back(0); }

// Type and dimension stay as they were; only the three tables change.
void GeometryBuffer::SetTables(std::vector<Vec<3, double>> points, std::vector<Contour> contours,
                               std::vector<int> geomSizes) {
    m_points = std::move(points);
    m_contours = std::move(contours);
    m_geomSizes = std::move(geomSizes);
}

int GeometryBuffer::point_count() const { return clampedCount(m_points.size()); }
int GeometryBuffer::cntr_count() const { return clampedCount(m_contours.size()); }
int GeometryBuffer::geom_count() const { return clampedCount(m_geomSizes.size()); }

// Gives the stored size, which after SetTables may be negative or exceed the number of contours,
// so callers must bound their own loops.
int GeometryBuffer::geom_size(int geometry) const {
    if (geometry < 0 || static_cast<std::size_t>(geometry) >= m_geomSizes.size()) return 0;
    return m_geomSizes[static_cast<std::size_t>(geometry)];
}

// Gives the stored bound even when the contour is not valid; use isContourValid or cntr_size
// before indexing points with it.
int GeometryBuffer::contour_start_point(int contour) const {
    if (contour < 0 || static_cast<std::size_t>(contour) >= m_contours.size()) return -1;
    return m_contours[static_cast<std::size_t>(contour)].start;
}

int GeometryBuffer::contour_end_point(int contour) const {
    if (contour < 0 || static_cast<std::size_t>(contour) >= m_contours.size()) return -1;
    return m_contours[static_cast<std::size_t>(contour)].end;
}

// `first` and `last` are set only on success. Negative starts and reversed bounds are refused
// before the end is cast to unsigned, so a negative end cannot pass as a huge index. With 5
// points, bounds 2 to 4 pass and 2 to 5 fail; a default Contour (0 to -1) fails too.
bool GeometryBuffer::contourRange(int contour, std::size_t& first, std::size_t& last) const {
    if (contour < 0 || static_cast<std::size_t>(contour) >= m_contours.size()) return false;
    const Contour& bounds = m_contours[static_cast<std::size_t>(contour)];
    if (bounds.start < 0 || bounds.end < bounds.start) return false;
    if (static_cast<std::size_t>(bounds.end) >= m_points.size()) return false;
    first = static_cast<std::size_t>(bounds.start);
    last = static_cast<std::size_t>(bounds.end);
    return true;
}

bool GeometryBuffer::isContourValid(int contour) const {
    std::size_t first = 0, last = 0;
    return contourRange(contour, first, last);
}

int GeometryBuffer::cntr_size(int contour) const {
    std::size_t first = 0, last = 0;
    if (!contourRange(contour, first, last)) return 0;
    return clampedCount(last - first + 1);
}

Vec<3, double> GeometryBuffer::GetPoint(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= m_points.size()) return Vec<3, double>(kNaN, kNaN, kNaN);
    return m_points[static_cast<std::size_t>(index)];
}

// Sums the stored segments only, without a closing one from last to first. From (0,0,0) to
// (3,4,12) the length is 13 in 3D and 5 when z does not count.
double GeometryBuffer::PolylineLength(int contour) const {
    std::size_t first = 0, last = 0;
    if (!contourRange(contour, first, last)) return 0.0;
    double length = 0.0;
    for (std::size_t i = first + 1; i <= last; ++i) {
        const double dx = m_points[i].x() - m_points[i - 1].x();
        const double dy = m_points[i].y() - m_points[i - 1].y();
        const double dz = Is3D() ? m_points[i].z() - m_points[i - 1].z() : 0.0;
        length += std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    return length;
}

double GeometryBuffer::PolygonArea(int contour) const { return std::abs(PolygonSignedArea(contour)); }

// Sums the cross products of consecutive vertices, which gives twice the area. For (10,10),
// (12,10), (12,11), (10,11) the terms are 0, 2, 2 and 0, so the area is 2; the reverse order gives
// -2. The last vertex pairs with the first, and a stored closing repeat adds only zero terms.
double GeometryBuffer::PolygonSignedArea(int contour) const {
    std::size_t first = 0, last = 0;
    if (!contourRange(contour, first, last)) return 0.0;
    // Relative to the first vertex, so far-off coordinates keep their precision.
    const Vec<3, double>& origin = m_points[first];
    double twice = 0.0;
    for (std::size_t i = first; i <= last; ++i) {
        const std::size_t j = i < last ? i + 1 : first;
        const double x0 = m_points[i].x() - origin.x(), y0 = m_points[i].y() - origin.y();
        const double x1 = m_points[j].x() - origin.x(), y1 = m_points[j].y() - origin.y();
        twice += x0 * y1 - x1 * y0;
    }
    return twice * 0.5;
}

// Looks at the whole point list, so points outside any contour count as well. A non-finite z does
// not exclude a point, as only x and y are tested.
BBox<2, double> GeometryBuffer::GetBBox2d() const {
    BBox<2, double> box;
    for (const Vec<3, double>& point : m_points) {
        if (!std::isfinite(point.x()) || !std::isfinite(point.y())) continue;
        const Vec<2, double> plan(point.x(), point.y());
        box.extend(BBox<2, double>(plan, plan));
    }
    return box;
}

bool GeometryBuffer::Centroid(int operation, double& x, double& y, double& z, bool) const {
    x = y = z = kNaN;
    if (m_points.empty()) return false;
    if (operation == LineCentroid && !isLineKind(m_type)) return false;
    if (operation != LineCentroid && operation != AreaCentroid) return false;
    // One origin shared by all contours lets their sums be added together, while small relative
    // coordinates limit rounding.
    const Vec<3, double> origin = m_points.front();
    double weight = 0.0, cx = 0.0, cy = 0.0, zSum = 0.0;
    std::size_t vertices = 0;
    for (int c = 0; c < cntr_count(); ++c) {
        std::size_t first = 0, last = 0;
        if (!contourRange(c, first, last)) continue;
        for (std::size_t i = first; i <= last; ++i) {
            zSum += m_points[i].z();
            ++vertices;
            const double x0 = m_points[i].x() - origin.x(), y0 = m_points[i].y() - origin.y();
            if (operation == AreaCentroid) {
                const std::size_t j = i < last ? i + 1 : first;
                const double x1 = m_points[j].x() - origin.x(), y1 = m_points[j].y() - origin.y();
                const double cross = x0 * y1 - x1 * y0;
                weight += cross;
                cx += (x0 + x1) * cross;
                cy += (y0 + y1) * cross;
            } else if (i > first) {
                const double xp = m_points[i - 1].x() - origin.x(), yp = m_points[i - 1].y() - origin.y();
                const double length = std::hypot(x0 - xp, y0 - yp);
                weight += length;
                cx += (x0 + xp) * 0.5 * length;
                cy += (y0 + yp) * 0.5 * length;
            }
        }
    }
    // Areas of opposite winding can cancel to exactly zero, and the division below would then have
    // no meaning. A NaN weight passes the first test and is caught by the second.
    if (!(weight != 0.0) || !std::isfinite(weight)) return false;
    // For areas, `weight` is twice the area and the sums are six times area times centroid, hence
    // the factor 3. The 2 by 1 rectangle from (10,10) to (12,11) has weight 4 and cx 12, so x is
    // 10 + 12 / 12 = 11.
    const double scale = operation == AreaCentroid ? 3.0 * weight : weight;
    const double gx = origin.x() + cx / scale;
    const double gy = origin.y() + cy / scale;
    if (!std::isfinite(gx) || !std::isfinite(gy)) return false;
    x = gx;
    y = gy;
    z = m_ignoreZ || m_dimension < 3 ? 0.0 : zSum / static_cast<double>(vertices);
    return true;
}

// Works on locals so that null outputs can be skipped; on failure the outputs given receive NaN.
bool GeometryBuffer::Centroid(int operation, double* x, double* y, double* z, bool flag) const {
    double cx = kNaN, cy = kNaN, cz = kNaN;
    const bool found = Centroid(operation, cx, cy, cz, flag);
    if (x) *x = cx;
    if (y) *y = cy;
    if (z) *z = cz;
    return found;
}

// The tolerance is checked but does not affect the result. Points are gathered in a local list
// first, so a failure half way leaves `out` alone and `out` may be this same buffer.
bool GeometryBuffer::Tessellate(GeometryBuffer& out, double tolerance) const {
    if (!(tolerance > 0.0) || !std::isfinite(tolerance)) return false;
    if (m_points.empty() || out.m_dimension != m_dimension || out.m_type != m_type) return false;
    std::vector<Vec<3, double>> points;
    points.reserve(m_points.size());
    for (Vec<3, double> point : m_points) {
        // Cleared before the finite test, so a NaN z does not fail a buffer whose z is ignored.
        if (m_ignoreZ || m_dimension < 3) point.z() = 0.0;
        if (!point.isFinite()) return false;
        points.push_back(point);
    }
    out.m_points = std::move(points);
    out.m_contours = m_contours;
    out.m_geomSizes = m_geomSizes;
    return true;
}

void GeometryBuffer::SmoothPolygon(GeometryBuffer& destination, const GeometryBuffer& source, CornerCurveType type,
                                   double parameter, double stepDegrees) {
    // The destination is cleared before the source is read, so smoothing a buffer into itself has
    // to work from a copy.
    if (&destination == &source) {
        const GeometryBuffer copy = source;
        SmoothPolygon(destination, copy, type, parameter, stepDegrees);
        return;
    }
    destination.m_dimension = source.m_dimension;
    destination.m_ignoreZ = source.m_ignoreZ;
    destination.m_type = source.m_type;
    destination.m_points.clear();
    destination.m_contours.clear();
    destination.m_geomSizes.clear();
    // The negated range test sends NaN to the default as well.
    if (!(stepDegrees > 0.0 && stepDegrees <= 90.0)) stepDegrees = 3.0;
    const bool round = type != CornerNone && parameter > 0.0 && std::isfinite(parameter);
    const bool polygon = isPolygonKind(source.m_type);
    const std::size_t needed = polygon ? 3 : 2;

    std::vector<Vec<3, double>> points;
    // Copies contour c when it holds up; true when it was kept.
    auto copyContour = [&](int c) {
        std::size_t first = 0, last = 0;
        if (!source.contourRange(c, first, last)) return false;
        points.assign(source.m_points.begin() + static_cast<std::ptrdiff_t>(first),
                      source.m_points.begin() + static_cast<std::ptrdiff_t>(last) + 1);
        for (const Vec<3, double>& point : points) {
            if (!point.isFinite()) return false;
        }
        if (round) points = roundCorners(points, polygon, parameter, stepDegrees);
        // Counted after rounding, on the points that would be stored. A polygon given as A, B, A
        // has two distinct points and is dropped.
        if (distinctPoints(points, polygon) < needed) return false;
        // Contour bounds are ints, so a contour that would push the indices past that range is
        // left out.
        if (destination.m_points.size() + points.size() > static_cast<std::size_t>(INT_MAX)) return false;
        const int start = clampedCount(destination.m_points.size());
        destination.m_points.insert(destination.m_points.end(), points.begin(), points.end());
        destination.m_contours.push_back(Contour{start, clampedCount(destination.m_points.size() - 1)});
        return true;
    };

    const int contours = source.cntr_count();
    int next = 0;
    // `next` runs on across geometries because contours are stored in geometry order. Sizes may
    // promise more contours than exist, hence the second bound in both loops. With sizes 2 and 1
    // and contour 1 dropped, the result has sizes 1 and 1; a geometry that loses all its contours
    // stays, with size 0.
    for (int g = 0; g < source.geom_count() && next < contours; ++g) {
        const int size = source.geom_size(g);
        int kept = 0;
        for (int i = 0; i < size && next < contours; ++i, ++next) {
            if (copyContour(next)) ++kept;
        }
        destination.m_geomSizes.push_back(kept);
    }
    for (; next < contours; ++next) copyContour(next);
}

} // namespace kiv
