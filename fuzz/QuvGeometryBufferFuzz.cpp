// Two parts from one input. First a host geometry buffer from bytes (a type that may be none of
// the known ones, points that may be NaN, contour and geometry tables that may point anywhere),
// published by the geometry-buffer provider through its three passes twice, the buffer changed
// by the host between the runs and the selection read from bytes. After each run: one grip list
// per vertex of the contours whose bounds lie within the points, each with its own vertex id,
// and no "Length" list but for a segment that is selected and still there. Then simple geometry
// elements (lines, arcs, other kinds) from bytes and their operations; a successful shorten
// removes exactly the length asked, within 1e-9 of the element's length, wherever the arc and the
// part left are not so thin that three points on them no longer fix the circle to that precision
// (points a millionth of their coordinates' size apart, an arc of at least 0.05 rad, a part left
// of at least a tenth of the length).
#include "KrzFuzzSeeds.h"

#include "ActionBindingHandlers/ElementCreation/Base/SimpleGeomElement.h"
#include "FeaturePropertyProviders/GeometryBufferFeaturePropertyProvider.h"
#include "FeaturePropertyProviders/Journal.h"
#include "Quv_Data/GeometryUtils.h"
#include "Quv_Platform/GeometryBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using kiv::Dom;
using kiv::GeometryBuffer;
using kiv::DesignGeometry::PropertyListContainers;
using kiv::DesignGeometry::PropertyListVectorPtr;
using kiv::DesignGeometry::SimpleGeomElement;
using Point = SimpleGeomElement::Point;

class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool empty() const { return m_next >= m_size; }
    std::uint8_t byte() { return m_next < m_size ? m_data[m_next++] : 0; }
    double unit() { return byte() / 255.0; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_next = 0;
};

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "QuvGeometryBufferFuzz: %s\n", what);
    std::abort();
}

// A coordinate on a small grid; 255 is NaN.
double coordinate(Bytes& bytes) {
    const std::uint8_t b = bytes.byte();
    if (b == 255) return std::numeric_limits<double>::quiet_NaN();
    return (b % 64) * 1.5 - 20.0;
}

// A table entry near the point count: from -1 to count + 1.
int tableIndex(Bytes& bytes, int count) { return static_cast<int>(bytes.byte() % (count + 3)) - 1; }

void fillBuffer(Bytes& bytes, GeometryBuffer& buffer) {
    static const int types[] = {2, 3, 5, 6, 0, 1, 9};
    buffer.SetGeometryType(types[bytes.byte() % 7]);
    const int points = bytes.byte() % 40;
    std::vector<kiv::Vec<3, double>> table;
    for (int i = 0; i < points; ++i) {
        const double x = coordinate(bytes);
        const double y = coordinate(bytes);
        table.emplace_back(x, y, bytes.byte() % 4);
    }
    std::vector<GeometryBuffer::Contour> contours;
    const int contourCount = bytes.byte() % 6;
    // Mostly well-formed runs of points, sometimes any pair of table entries.
    int next = 0;
    for (int c = 0; c < contourCount; ++c) {
        if (bytes.byte() % 4 == 0) {
            contours.push_back({tableIndex(bytes, points), tableIndex(bytes, points)});
            continue;
        }
        const int length = 1 + bytes.byte() % 8;
        contours.push_back({next, next + length - 1});
        next += length;
    }
    std::vector<int> geomSizes;
    const int geometries = bytes.byte() % 4;
    for (int g = 0; g < geometries; ++g) geomSizes.push_back(static_cast<int>(bytes.byte() % 5) - 1);
    buffer.SetTables(std::move(table), std::move(contours), std::move(geomSizes));
}

std::int64_t validVertices(const GeometryBuffer& buffer) {
    std::int64_t count = 0;
    for (int c = 0; c < buffer.cntr_count(); ++c) {
        const std::int64_t first = buffer.contour_start_point(c), last = buffer.contour_end_point(c);
        if (first < 0 || last < first || last >= buffer.point_count()) continue;
        count += last - first;
    }
    return count;
}

Dom itemId(int k, int sub) {
    Dom id = Dom::Object();
    id["BaseId"] = k;
    id["SubId"] = sub;
    return id;
}

std::vector<Dom> selection(Bytes& bytes, std::set<int>& segments) {
    std::vector<Dom> ids;
    segments.clear();
    const int count = bytes.byte() % 6;
    for (int i = 0; i < count; ++i) {
        const int k = bytes.byte() % 48;
        switch (bytes.byte() % 5) {
        case 0: ids.push_back(itemId(k, 1)); break;
        case 1: ids.push_back(Dom(std::to_string(k))); break;
        case 2: {
            Dom odd = itemId(k, 0);
            odd["BaseId"] = static_cast<double>(k);
            ids.push_back(odd);
            break;
        }
        default:
            ids.push_back(itemId(k, 0));
            segments.insert(k);
        }
    }
    return ids;
}

void checkRun(const GeometryBuffer& buffer, PropertyListContainers& containers, const std::set<int>& segments) {
    const PropertyListVectorPtr grips = containers["GripLevel"].second;
    const std::int64_t vertices = validVertices(buffer);
    if (grips) {
        if (static_cast<std::int64_t>(grips->size()) != vertices) fail("not one grip list per vertex");
        for (std::size_t k = 0; k < grips->size(); ++k) {
            if (!(*grips)[k] || (*grips)[k]->getPropertyValue("_elemId") != itemId(static_cast<int>(k), 1))
                fail("a grip list without its vertex id");
        }
    }
    const PropertyListVectorPtr contextual = containers["ContextualElementLevel"].second;
    if (!contextual) return;
    for (const auto& list : *contextual) {
        if (!list) continue;
        if (list->getPropertyValue("ElemType").asString().rfind("Length", 0) != 0) continue;
        const std::int64_t k = list->getPropertyValue("_elemId")["BaseId"].asInt(-1);
        if (!grips) fail("a length list without grip lists");
        if (k < 0 || k >= vertices || !segments.count(static_cast<int>(k))) fail("a stale length list");
        if (!std::isfinite(list->getPropertyValue("_length").asDouble())) fail("a length that is no number");
    }
}

void runProvider(Bytes& bytes) {
    auto buffer = std::make_shared<GeometryBuffer>(3, bytes.byte() % 2 == 0, GeometryBuffer::Undefined);
    fillBuffer(bytes, *buffer);
    const auto corner = static_cast<GeometryBuffer::CornerCurveType>(bytes.byte() % 3);
    const double parameter = (bytes.byte() % 8) * 0.5;
    kiv::DesignGeometry::GeometryBufferFeaturePropertyProvider provider(buffer, corner, parameter, nullptr);
    std::shared_ptr<kiv::DesignGeometry::Journal> journal;
    if (bytes.byte() % 2) journal = std::make_shared<kiv::DesignGeometry::Journal>();
    provider.setJournal(journal);
    PropertyListContainers containers;
    provider.initializePropertyListContainer(containers, bytes.byte() % 5 != 0);
    for (int run = 0; run < 2; ++run) {
        if (run == 1 && bytes.byte() % 2) fillBuffer(bytes, *buffer);
        std::set<int> segments;
        const std::vector<Dom> ids = selection(bytes, segments);
        provider.updateAssetLayer(Dom(), containers);
        provider.updateContextualElementLayer(ids, containers["ContextualElementLevel"].second);
        checkRun(*buffer, containers, segments);
    }
}

Point point(Bytes& bytes) { return Point(bytes.byte() * 0.75 - 90.0, bytes.byte() * 0.75 - 90.0); }

// The arc's sweep in radians from its three points; 0 without a circle.
double sweepOf(const SimpleGeomElement& element) {
    double radius = 0, s = 0, e = 0, length = 0;
    kiv::Vec<3, double> centre;
    bool large = false, clockwise = false;
    if (!kiv::GeomUtils::GeometryUtils::curveThreePts(element.getStartPoint(), element.getMidPoint(),
                                                      element.getEndPoint(), radius, centre, s, e, length, large,
                                                      clockwise))
        return 0.0;
    return length / radius;
}

// Whether the element's points lie far enough apart for their coordinates to fix its shape to
// 1e-9: a millionth of the coordinates' size (their rounding is some 1e-16 of it).
bool representable(const SimpleGeomElement& element) {
    const Point points[] = {element.getStartPoint(), element.getMidPoint(), element.getEndPoint()};
    double size = 1.0;
    for (const Point& p : points) size = std::max({size, std::abs(p.x()), std::abs(p.y())});
    const bool arc = element.getType() == kiv::DesignGeom::eDesignGeomElemArc;
    if ((points[2] - points[0]).length() < 1e-6 * size) return false;
    return !arc || ((points[1] - points[0]).length() >= 1e-6 * size && (points[2] - points[1]).length() >= 1e-6 * size);
}

void runElements(Bytes& bytes) {
    while (!bytes.empty()) {
        static const kiv::DesignGeom::DesignGeomElemType kinds[] = {
            kiv::DesignGeom::eDesignGeomElemLine, kiv::DesignGeom::eDesignGeomElemArc,
            kiv::DesignGeom::eDesignGeomElemArc, kiv::DesignGeom::eDesignGeomElemSpiral};
        const auto kind = kinds[bytes.byte() % 4];
        const Point start = point(bytes), mid = point(bytes), end = point(bytes);
        SimpleGeomElement element(kind, start, mid, end, kiv::DesignGeom::DesignGeomElementID(bytes.byte(), 1));
        const int steps = 1 + bytes.byte() % 6;
        for (int i = 0; i < steps && !bytes.empty(); ++i) {
            switch (bytes.byte() % 6) {
            case 0: {
                const double length = element.getLength();
                const double distance = (bytes.unit() * 1.2 - 0.1) * length;
                const bool atStart = bytes.byte() % 2;
                const bool wellShaped = representable(element) &&
                                        (kind == kiv::DesignGeom::eDesignGeomElemLine || sweepOf(element) >= 0.05);
                if (element.shorten(distance, atStart) && wellShaped && length - distance >= 0.1 * length) {
                    if (!(std::abs(length - element.getLength() - distance) <= 1e-9 * length))
                        fail("shorten removed another length");
                }
                break;
            }
            case 1: {
                SimpleGeomElement rest = element;
                const auto hit = element.getNearIntersectionFrom(point(bytes), point(bytes) - Point(0, 0));
                element.splitAt(hit.first ? hit.second : point(bytes), rest);
                break;
            }
            case 2: element.isPointOnElement(point(bytes)); break;
            case 3: element.reverse(); break;
            case 4: {
                SimpleGeomElement::adjustArcPoints(element, point(bytes), bytes.byte() % 2);
                break;
            }
            default: element.getDir(); break;
            }
        }
    }
}

// A seed of bytes written as a literal, its terminating zero left out.
template <std::size_t N>
std::string seed(const char (&bytes)[N]) {
    return std::string(bytes, N - 1);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Buffer: 3-D flag, type, point count, three bytes per point, contour count with a form byte
    // and a length each, geometry count and sizes, corner type and parameter, journal, grips;
    // then per run the buffer-change byte and the selection. The rest are elements.
    krzfuzz::WriteTextSeedsIfAsked({
        // A closed square polygon, its second side selected twice.
        seed("\x01\x01\x05\x00\x00\x00\x0a\x00\x00\x0a\x0a\x00\x00\x0a\x00\x00\x00\x00"
                    "\x01\x01\x05\x01\x01\x00\x00\x01\x01"
                    "\x02\x01\x03\x01\x00\x02\x01\x03"),
        // An open polyline with a loose contour, the buffer redrawn in the second run.
        seed("\x00\x00\x04\x00\x00\x00\x08\x00\x00\x08\x08\x00\x10\x08\x00"
                    "\x02\x01\x03\x00\x05\x01\x01\x02\x01\x01\x01\x03\x01\x00\x03"
                    "\x01\x00\x03\x00\x00\x00\x05\x05\x00\x01\x01\x04\x01\x01\x01\x02\x00\x03"),
        // A polygon with a hole and rounded corners, then a few arcs and lines.
        seed("\x01\x03\x0a\x00\x00\x00\x14\x00\x00\x14\x14\x00\x00\x14\x00\x00\x00\x00"
                    "\x06\x06\x00\x06\x0c\x00\x0c\x0c\x00\x0c\x06\x00\x06\x06\x00"
                    "\x02\x01\x05\x01\x05\x01\x02\x02\x02\x00\x01\x00\x02\x03\x00\x04\x01"
                    "\x01\x20\x20\x40\x60\x60\x20\x03\x00\x80\x01\x02\x10\x10\x01\x00\x05\x06"
                    "\x00\x00\x00\x30\x30\x60\x60\x07\x02\x00\x40\x00"),
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes bytes(data, size);
    runProvider(bytes);
    runElements(bytes);
    return 0;
}
