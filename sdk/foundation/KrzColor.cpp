// Colour value with clamped components.
#include "foundation/KrzColor.h"

#include <cmath>

namespace krzsdk {

namespace {

double Clamp01(double value) noexcept
{
    if (value < 0.0) return 0.0;
    if (value > 1.0) return 1.0;
    return value;  // NaN falls through unchanged
}

} // namespace

KrzColor::KrzColor(double red, double green, double blue, double alpha) noexcept
{
    Set(red, green, blue, alpha);
}

KrzColor::KrzColor(const KrzVectorTemplate3<double>& rgb, double alpha) noexcept
{
    Set(rgb[0], rgb[1], rgb[2], alpha);
}

KrzColor::KrzColor(const KrzColor& other) noexcept
{
    Set(other.mComponents[0], other.mComponents[1], other.mComponents[2], other.mComponents[3]);
}

void KrzColor::Set(double red, double green, double blue, double alpha) noexcept
{
    mComponents[0] = Clamp01(red);
    mComponents[1] = Clamp01(green);
    mComponents[2] = Clamp01(blue);
    mComponents[3] = Clamp01(alpha);
}

KrzColor& KrzColor::operator=(const KrzColor& other) noexcept
{
    Set(other.mComponents[0], other.mComponents[1], other.mComponents[2], other.mComponents[3]);
    return *this;
}

KrzColor& KrzColor::operator=(const KrzVectorTemplate4<double>& rgba) noexcept
{
    Set(rgba[0], rgba[1], rgba[2], rgba[3]);
    return *this;
}

// The stored alpha passes through the clamp again, so an out-of-range alpha is corrected as well.
KrzColor& KrzColor::operator=(const KrzVectorTemplate3<double>& rgb) noexcept
{
    Set(rgb[0], rgb[1], rgb[2], mComponents[3]);
    return *this;
}

bool KrzColor::IsValid() const noexcept
{
    for (double component : mComponents) {
        // Written as a negated range test because comparisons with NaN are false; testing for
        // below 0 or above 1 would let NaN pass.
        if (!(component >= 0.0 && component <= 1.0)) return false;
    }
    return true;
}

bool KrzColor::operator==(const KrzColor& other) const noexcept
{
    for (int i = 0; i < 4; ++i) {
        // The tolerance makes equality non-transitive: 0 equals 0.0000008 and that equals
        // 0.0000016, yet the first and the last differ.
        if (std::fabs(mComponents[i] - other.mComponents[i]) > 1e-6) return false;
    }
    return true;
}

} // namespace krzsdk
