// KrzColor: red, green, blue and alpha as doubles. Constructors, Set and assignment clamp every
// component into [0, 1] (a NaN is kept as it is); indexed access reaches the stored component
// without clamping. Default: opaque white.
#pragma once

#include "foundation/math/KrzVector.h"

namespace krzsdk {

class KrzColor {
public:
    KrzColor() noexcept = default;
    KrzColor(double red, double green, double blue, double alpha) noexcept;
    KrzColor(const KrzVectorTemplate3<double>& rgb, double alpha) noexcept;
    KrzColor(const KrzColor& other) noexcept;

    void Set(double red, double green, double blue, double alpha) noexcept;

    KrzColor& operator=(const KrzColor& other) noexcept;
    KrzColor& operator=(const KrzVectorTemplate4<double>& rgba) noexcept;
    KrzColor& operator=(const KrzVectorTemplate3<double>& rgb) noexcept;  // keeps alpha

    // All four components in [0, 1]; a NaN component makes the colour invalid.
    bool IsValid() const noexcept;

    // Component 0 red ... 3 alpha. An index outside 0-3 reaches alpha.
    double& operator[](int index) noexcept { return mComponents[Slot(index)]; }
    const double& operator[](int index) const noexcept { return mComponents[Slot(index)]; }

    // Equal when no component differs by more than 1e-6.
    bool operator==(const KrzColor& other) const noexcept;
    bool operator!=(const KrzColor& other) const noexcept { return !(*this == other); }

private:
    static int Slot(int index) noexcept { return index >= 0 && index < 4 ? index : 3; }

    double mComponents[4] = {1.0, 1.0, 1.0, 1.0};
};

} // namespace krzsdk
