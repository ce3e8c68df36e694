// Scene units: predefined values, tolerant comparison, guarded conversion factors and names.
#include "foundation/KrzSceneUnit.h"

#include <cmath>

namespace krzsdk {

// Scale factors are centimetres per unit, so Metre is 100 and Inch 2.54. Being constexpr, these
// are initialized before any dynamic initializer runs, and the tables below can hold their
// addresses.
constexpr KrzSceneUnit KrzSceneUnit::Millimetre{0.1, 1.0};
constexpr KrzSceneUnit KrzSceneUnit::Centimetre{1.0, 1.0};
constexpr KrzSceneUnit KrzSceneUnit::Decimetre{10.0, 1.0};
constexpr KrzSceneUnit KrzSceneUnit::Metre{100.0, 1.0};
constexpr KrzSceneUnit KrzSceneUnit::Kilometre{100000.0, 1.0};
constexpr KrzSceneUnit KrzSceneUnit::Inch{2.54, 1.0};
constexpr KrzSceneUnit KrzSceneUnit::Foot{30.48, 1.0};
constexpr KrzSceneUnit KrzSceneUnit::Yard{91.44, 1.0};
constexpr KrzSceneUnit KrzSceneUnit::Mile{160934.4, 1.0};
constexpr KrzSceneUnitList KrzSceneUnit::PredefinedUnits{};

namespace {

// Absolute, not relative: it is applied unchanged to scale factors and multipliers of every size.
constexpr double kTolerance = 1e-6;
constexpr double kEpsilon = 2.220446049250313e-16;  // 2^-52

// Position here is the public index of GetAt, so index 5 gives Inch. Reordering or inserting
// entries changes what stored indices mean.
const KrzSceneUnit* const kListOrder[] = {
    &KrzSceneUnit::Millimetre, &KrzSceneUnit::Centimetre, &KrzSceneUnit::Decimetre,
    &KrzSceneUnit::Metre,      &KrzSceneUnit::Kilometre,  &KrzSceneUnit::Inch,
    &KrzSceneUnit::Foot,       &KrzSceneUnit::Yard,       &KrzSceneUnit::Mile,
};

// Ties a predefined unit to its three spellings. The strings are literals, so a pointer to an
// entry stays valid for the life of the library.
struct UnitNames {
    const KrzSceneUnit* unit;
    const char* abbreviated;
    const char* singular;
    const char* plural;
};

// Name lookup order (decimetre last).
const UnitNames kNameOrder[] = {
    {&KrzSceneUnit::Millimetre, "mm", "millimeter", "Millimeters"},
    {&KrzSceneUnit::Centimetre, "cm", "centimeter", "Centimeters"},
    {&KrzSceneUnit::Metre, "m", "meter", "Meters"},
    {&KrzSceneUnit::Kilometre, "km", "kilometer", "Kilometers"},
    {&KrzSceneUnit::Inch, "in", "inch", "Inches"},
    {&KrzSceneUnit::Foot, "ft", "foot", "Feet"},
    {&KrzSceneUnit::Yard, "yd", "yard", "Yards"},
    {&KrzSceneUnit::Mile, "mi", "mile", "Miles"},
    {&KrzSceneUnit::Decimetre, "dm", "decimeter", "Decimeters"},
};

// The bound is inclusive: 2.54 and 2.5400005 differ by about 5e-7 and match. A NaN on either side
// makes the comparison false, so such a unit does not even equal itself.
bool Near(double a, double b) noexcept
{
    return std::fabs(a - b) <= kTolerance;
}

// Raises a tiny magnitude to 2^-52 while keeping the sign of a nonzero value; 1e-20 becomes about
// 2.2e-16.
double Guarded(double scale) noexcept
{
    if (std::fabs(scale) > kEpsilon) return scale;
    return scale > 0.0 ? kEpsilon : -kEpsilon;
}

bool Convertible(double scale) noexcept
{
    return std::isfinite(scale) && scale > 0.0;
}

// Computes numerator / denominator, with 1 as the neutral answer when no usable ratio exists. Inch
// to centimetre is 2.54 / 1 = 2.54, and centimetre to metre is 1 / 100 = 0.01.
double Factor(double numerator, double denominator) noexcept
{
    // A non-positive or non-finite scale would mirror, collapse or blow up the scene.
    if (!Convertible(numerator) || !Convertible(denominator)) return 1.0;
    const double factor = Guarded(numerator) / denominator;
    // Two valid scales can still overflow or underflow when divided: 1e300 / 1e-300 is infinite
    // and yields 1.
    return std::isfinite(factor) && factor > 0.0 ? factor : 1.0;
}

// Both fields must match, so {2.54, 2.0} is not an inch and gets null, which the name getters turn
// into their custom text.
const UnitNames* FindNames(const KrzSceneUnit& unit) noexcept
{
    for (const UnitNames& names : kNameOrder) {
        if (Near(names.unit->GetScaleFactor(), unit.GetScaleFactor()) &&
            Near(names.unit->GetMultiplier(), unit.GetMultiplier())) {
            return &names;
        }
    }
    return nullptr;
}

} // namespace

namespace {
// Must outlive its installation: the conversions below call through this pointer until it is
// replaced or set to null.
KrzUnitSceneConversion* gUnitConversion = nullptr;
} // namespace

void KrzSetUnitSceneConversion(KrzUnitSceneConversion* conversion) noexcept
{
    gUnitConversion = conversion;
}

KrzUnitSceneConversion* KrzGetUnitSceneConversion() noexcept
{
    return gUnitConversion;
}

void KrzSceneUnit::ApplyMultiplier(KrzNode* node, bool toChildren) const
{
    // A null node is ignored just like a missing conversion. This unit is passed first, as the
    // target.
    if (node && gUnitConversion) gUnitConversion->ApplyMultiplier(*this, node, toChildren);
}

void KrzSceneUnit::RescaleScene(KrzScene* scene, const KrzUnitRescaleOptions& options) const
{
    if (scene && gUnitConversion) gUnitConversion->RescaleScene(*this, scene, options);
}

void KrzSceneUnit::RescaleHierarchy(KrzNode* root, const KrzSceneUnit& source,
                                    const KrzUnitRescaleOptions& options) const
{
    if (root && gUnitConversion) gUnitConversion->RescaleHierarchy(*this, root, source, options);
}

void KrzSceneUnit::RescaleSceneByRootNode(KrzScene* scene, KrzNode* node, const KrzUnitRescaleOptions& options) const
{
    // Both the scene and its node are required; if either is null nothing is forwarded.
    if (scene && node && gUnitConversion) gUnitConversion->RescaleSceneByRootNode(*this, scene, node, options);
}

bool KrzSceneUnit::operator==(const KrzSceneUnit& other) const noexcept
{
    return Near(mScaleFactor, other.mScaleFactor) && Near(mMultiplier, other.mMultiplier);
}

// Only the scale factors enter the ratio; the multipliers are ignored here and in
// GetConversionFactorFrom, though equality does compare them.
double KrzSceneUnit::GetConversionFactorTo(const KrzSceneUnit& target) const noexcept
{
    return Factor(mScaleFactor, target.mScaleFactor);
}

double KrzSceneUnit::GetConversionFactorFrom(const KrzSceneUnit& source) const noexcept
{
    return Factor(source.mScaleFactor, mScaleFactor);
}

KrzString KrzSceneUnit::GetScaleFactorAsString(bool abbreviated) const noexcept
{
    const UnitNames* names = FindNames(*this);
    if (names == nullptr) return KrzString("custom unit");
    return KrzString(abbreviated ? names->abbreviated : names->singular);
}

KrzString KrzSceneUnit::GetPluralName() const noexcept
{
    const UnitNames* names = FindNames(*this);
    return KrzString(names != nullptr ? names->plural : "Custom unit");
}

int KrzSceneUnitList::GetCount() const noexcept
{
    // Derived from the table, so adding a unit there also moves the bound that GetAt checks.
    return static_cast<int>(sizeof(kListOrder) / sizeof(kListOrder[0]));
}

const KrzSceneUnit* KrzSceneUnitList::GetAt(int index) const noexcept
{
    if (index < 0 || index >= GetCount()) return nullptr;
    return kListOrder[index];
}

} // namespace krzsdk
