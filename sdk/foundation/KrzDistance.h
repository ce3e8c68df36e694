// KrzDistance: a single-precision length paired with its KrzSceneUnit. Default 0 centimetres.
// A unit word that names no known unit gives centimetres.
#pragma once

#include "foundation/KrzSceneUnit.h"
#include "foundation/KrzString.h"

namespace krzsdk {

class KrzDistance {
public:
    KrzDistance() noexcept = default;
    KrzDistance(float value, const KrzSceneUnit& unit) noexcept : mValue(value), mUnit(unit) {}
    // Unit word compared whole and without regard to case: "mm", "centimetres", "ft", "'",
    // "\"", "miles" ...; null or unknown gives centimetres.
    KrzDistance(float value, const char* unitName) noexcept;
    KrzDistance(const KrzDistance&) noexcept = default;
    KrzDistance& operator=(const KrzDistance&) noexcept = default;

    // Floating equality of the values and tolerant equality of the units.
    bool operator==(const KrzDistance& other) const noexcept;
    bool operator!=(const KrzDistance& other) const noexcept { return !(*this == other); }

    float GetValue() const noexcept { return mValue; }
    KrzSceneUnit GetUnit() const noexcept { return mUnit; }
    KrzString GetUnitName() const noexcept { return mUnit.GetScaleFactorAsString(true); }
    float GetValueInInches() const noexcept { return GetValueIn(KrzSceneUnit::Inch); }
    float GetValueIn(const KrzSceneUnit& target) const noexcept;

private:
    float mValue = 0.0f;
    KrzSceneUnit mUnit;
};

static_assert(sizeof(KrzDistance) == 24);

} // namespace krzsdk
