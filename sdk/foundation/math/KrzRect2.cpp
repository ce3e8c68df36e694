// The planar rectangle with its unbounded form.
#include "foundation/math/KrzRect2.h"

#include <cmath>

namespace krzsdk {

// The comparison is strict, so a tolerance of 0 makes even identical rectangles unequal. Raw
// coordinates are compared, without regard to the unbounded form.
bool KrzRect2::EqualsWithin(const KrzRect2& o, double tolerance) const
{
    return std::fabs(lowX - o.lowX) < tolerance && std::fabs(lowY - o.lowY) < tolerance &&
           std::fabs(highX - o.highX) < tolerance && std::fabs(highY - o.highY) < tolerance;
}

KrzPoint2D KrzRect2::Size() const
{
    if (IsUnbounded()) return {-1.0, -1.0};
    return {highX - lowX, highY - lowY};
}

double KrzRect2::Area() const
{
    if (IsUnbounded()) return -1.0;
    return (highY - lowY) * (highX - lowX);
}

// Start a bounding box with the one-point constructor: from (2, 3), extending by (5, 1) gives x 2
// to 5 and y 1 to 3.
void KrzRect2::Extend(double x, double y)
{
    if (IsUnbounded()) return;
    if (x < lowX) lowX = x;
    if (x > highX) highX = x;
    if (y < lowY) lowY = y;
    if (y > highY) highY = y;
}

void KrzRect2::Union(const KrzRect2& other)
{
    // Resets to the default corners instead of copying the other's inverted ones.
    if (other.IsUnbounded()) {
        *this = KrzRect2();
        return;
    }
    if (IsUnbounded()) return;
    if (other.lowX < lowX) lowX = other.lowX;
    if (other.lowY < lowY) lowY = other.lowY;
    if (other.highX > highX) highX = other.highX;
    if (other.highY > highY) highY = other.highY;
}

void KrzRect2::Intersect(const KrzRect2& other)
{
    if (other.IsUnbounded()) return;
    // The whole plane is neutral here, so the result is simply the other rectangle.
    if (IsUnbounded()) {
        *this = other;
        return;
    }
    if (other.lowX > lowX) lowX = other.lowX;
    if (other.lowY > lowY) lowY = other.lowY;
    if (other.highX < highX) highX = other.highX;
    if (other.highY < highY) highY = other.highY;
}

// Borders count as inside, and the tolerance widens all four sides.
bool KrzRect2::Contains(const KrzPoint2D& p, double tolerance) const
{
    if (IsUnbounded()) return true;
    return lowX - tolerance <= p.x && p.x <= highX + tolerance && lowY - tolerance <= p.y &&
           p.y <= highY + tolerance;
}

bool KrzRect2::Contains(const KrzRect2& other, double tolerance) const
{
    // Must precede the next test, otherwise two unbounded rectangles would not contain each other.
    if (IsUnbounded()) return true;
    if (other.IsUnbounded()) return false;
    return other.lowX >= lowX - tolerance && other.highX <= highX + tolerance && other.lowY >= lowY - tolerance &&
           other.highY <= highY + tolerance;
}

bool KrzRect2::Overlaps(const KrzRect2& other, double tolerance) const
{
    if (IsUnbounded() || other.IsUnbounded()) return true;
    // Touching edges do not overlap at tolerance 0: x ranges 0 to 1 and 1 to 2 return false, while
    // a tolerance of 0.1 makes them overlap.
    if (other.highX <= lowX - tolerance || other.lowX >= highX + tolerance) return false;
    if (other.highY <= lowY - tolerance || other.lowY >= highY + tolerance) return false;
    return true;
}

double KrzRect2::Distance(const KrzPoint2D& p) const
{
    if (IsUnbounded()) return 0.0;
    // Each gap is 0 inside its range. For the unit square and point (4, 5) the gaps are 3 and 4,
    // so the distance is 5.
    const double dx = p.x < lowX ? lowX - p.x : (p.x > highX ? p.x - highX : 0.0);
    const double dy = p.y < lowY ? lowY - p.y : (p.y > highY ? p.y - highY : 0.0);
    return std::sqrt(dx * dx + dy * dy);
}

double KrzRect2::Distance(const KrzRect2& other) const
{
    // Treats the axes independently, so diagonal neighbours get the corner-to-corner distance.
    const double gx = KrzInterval1D(lowX, highX).DistanceTo(KrzInterval1D(other.lowX, other.highX));
    const double gy = KrzInterval1D(lowY, highY).DistanceTo(KrzInterval1D(other.lowY, other.highY));
    return std::sqrt(gx * gx + gy * gy);
}

} // namespace krzsdk
