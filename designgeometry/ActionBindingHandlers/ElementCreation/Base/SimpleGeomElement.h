// kiv::DesignGeometry::SimpleGeomElement: a plain value record of one plan alignment element, a
// line or a circular arc, given by its kind, its id and three points (start, mid, end). An arc
// is always three points on its circle; centre, radius and angles are recomputed from them by
// the host's curveThreePts. Geometry operations: direction, length, intersection with a line,
// point test, reversal, shortening and splitting. Operations on an arc whose three points give
// no circle (collinear or coincident points) refuse: length 0, no intersection, no point on it,
// shorten and splitAt false. A kind other than line and arc has length 0, no intersection and
// no shortening, while every point counts as on it and splitAt leaves it unchanged (true).
#pragma once

#include "Quv_Data/DesignGeomElemType.h"
#include "Quv_Data/DesignGeomElement.h"
#include "Quv_Platform/Vec.h"

#include <utility>

namespace kiv::DesignGeometry {

class SimpleGeomElement {
public:
    using Point = kiv::Vec<2, double>;

    // Note the order start, mid, end here; the fields hold start, end, mid.
    SimpleGeomElement(kiv::DesignGeom::DesignGeomElemType kind, const Point& start, const Point& mid,
                      const Point& end, const kiv::DesignGeom::DesignGeomElementID& id);

    kiv::DesignGeom::DesignGeomElemType getType() const { return kind; }
    kiv::DesignGeom::DesignGeomElementID getElementId() const { return elementId; }
    Point getStartPoint() const { return startPoint; }
    Point getEndPoint() const { return endPoint; }
    Point getMidPoint() const { return midPoint; }

    // The unit vector from start to end, any kind; (0, 0) when they coincide.
    Point getDir() const;
    // A line's distance from start to end, an arc's length along it; 0 for any other kind.
    double getLength() const;
    // Where the line through `origin` along `direction` meets the element. A line: the crossing
    // of the two infinite lines, with the flag telling whether it lies on the segment ((false,
    // (0, 0)) when they are parallel or the segment has no length). An arc: the meeting point
    // nearest to `origin`, the flag telling whether there is one. (false, (0, 0)) otherwise.
    std::pair<bool, Point> getNearIntersectionFrom(const Point& origin, const Point& direction) const;
    // A line: within 1e-12 of the segment (scaled by the coordinates' size beyond 1). An arc:
    // within 1e-9 of its circle (scaled the same way) and between its ends. False otherwise.
    bool isPointOnElement(const Point& p) const;
    // Swaps start and end; the mid point stays.
    void reverse();
    // Cuts `distance`, measured along the element, off its start (`atStart`) or its end. False,
    // unchanged, when the distance lies outside [0, length] or the element has no length.
    bool shorten(double distance, bool atStart);
    // This element keeps the part from its start to `p`, `rest` (a copy of this element
    // beforehand) gets the part from `p` to the end. False, both unchanged, when `p` is not on
    // the element.
    bool splitAt(const Point& p, SimpleGeomElement& rest);
    // Moves one end of `arc` to `p` (expected on its circle): the end with `atEnd`, else the
    // start, and recomputes its mid point. Nothing changes for an element that is not an arc, an
    // arc without a circle, or a point that is not finite.
    static void adjustArcPoints(SimpleGeomElement& arc, const Point& p, bool atEnd);

private:
    kiv::DesignGeom::DesignGeomElemType kind;
    kiv::DesignGeom::DesignGeomElementID elementId;
    Point startPoint;
    Point endPoint;
    Point midPoint;
};

} // namespace kiv::DesignGeometry
