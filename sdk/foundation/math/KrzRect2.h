// KrzRect2: an axis-aligned rectangle of the plane whose inverted form (low x above high x) is the
// unbounded rectangle, the whole plane: it contains and overlaps everything, lies at distance 0,
// has size (-1, -1) and area -1, and stays unbounded when extended. The default is unbounded, so a
// bounding box starts from its first point. (KrzRect2D reads the same inversion as empty.)
#pragma once

#include "foundation/math/KrzGeomPrimitives.h"

namespace krzsdk {

struct KrzRect2 {
    double lowX = 1.0, lowY = 1.0, highX = 0.0, highY = 0.0;

    constexpr KrzRect2() = default;
    // The degenerate rectangle of one point.
    constexpr explicit KrzRect2(const KrzPoint2D& p) : lowX(p.x), lowY(p.y), highX(p.x), highY(p.y) {}
    constexpr explicit KrzRect2(const KrzPoint2F& p) : lowX(p.x), lowY(p.y), highX(p.x), highY(p.y) {}
    constexpr KrzRect2(double x, double y) : lowX(x), lowY(y), highX(x), highY(y) {}
    // The corners in the order given, not sorted.
    constexpr KrzRect2(const KrzPoint2D& low, const KrzPoint2D& high)
        : lowX(low.x), lowY(low.y), highX(high.x), highY(high.y) {}
    // A copy of the rectangle extended by the point.
    KrzRect2(const KrzRect2& rect, const KrzPoint2D& p) : KrzRect2(rect) { Extend(p); }

    // Only the x pair decides.
    bool IsUnbounded() const { return lowX > highX; }

    // Component-wise; a NaN coordinate makes the rectangles unequal.
    bool operator==(const KrzRect2& o) const {
        return lowX == o.lowX && lowY == o.lowY && highX == o.highX && highY == o.highY;
    }
    bool operator!=(const KrzRect2& o) const { return !(*this == o); }
    // Both corners within the tolerance per coordinate (strictly).
    bool EqualsWithin(const KrzRect2& o, double tolerance) const;

    KrzPoint2D LowCorner() const { return {lowX, lowY}; }
    KrzPoint2D HighCorner() const { return {highX, highY}; }
    KrzPoint2D Centre() const { return {(lowX + highX) / 2.0, (lowY + highY) / 2.0}; }
    KrzPoint2D Size() const;
    double Area() const;

    void Extend(const KrzPoint2D& p) { Extend(p.x, p.y); }
    void Extend(const KrzPoint2F& p) { Extend(double(p.x), double(p.y)); }
    void Extend(double x, double y);
    // The union with an unbounded rectangle is unbounded.
    void Union(const KrzRect2& other);
    // An unbounded other changes nothing; the result may come out inverted (then unbounded).
    void Intersect(const KrzRect2& other);

    bool Contains(const KrzPoint2D& p, double tolerance) const;
    // False for an unbounded other unless this one is unbounded too.
    bool Contains(const KrzRect2& other, double tolerance) const;
    bool Overlaps(const KrzRect2& other, double tolerance) const;
    double Distance(const KrzPoint2D& p) const;
    // From the gaps between the x ranges and between the y ranges (0 where they overlap or either
    // is inverted).
    double Distance(const KrzRect2& other) const;
};

} // namespace krzsdk
