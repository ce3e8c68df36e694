// Distance value: unit words and conversion to other units.
#include "foundation/KrzDistance.h"

namespace krzsdk {

namespace {

// One row of the lookup: a unit and its words, ended by a null pointer, so a row holds five words
// at most. The unit is kept by address and read only in UnitFromName, so building the table does
// not read the unit objects.
struct UnitWords {
    const KrzSceneUnit* unit;
    const char* words[6];
};

const UnitWords kUnitWords[] = {
    {&KrzSceneUnit::Millimetre, {"mm", "millimeter", "millimetre", "millimeters", "millimetres", nullptr}},
    {&KrzSceneUnit::Centimetre, {"cm", "centimeter", "centimetre", "centimeters", "centimetres", nullptr}},
    {&KrzSceneUnit::Decimetre, {"dm", "decimeter", "decimetre", "decimeters", "decimetres", nullptr}},
    {&KrzSceneUnit::Metre, {"m", "meter", "metre", "meters", "metres", nullptr}},
    {&KrzSceneUnit::Kilometre, {"km", "kilometer", "kilometre", "kilometers", "kilometres", nullptr}},
    {&KrzSceneUnit::Inch, {"in", "inch", "inches", "\"", nullptr, nullptr}},
    {&KrzSceneUnit::Foot, {"ft", "foot", "feet", "'", nullptr, nullptr}},
    {&KrzSceneUnit::Yard, {"yd", "yard", "yards", nullptr, nullptr, nullptr}},
    {&KrzSceneUnit::Mile, {"mi", "mile", "miles", nullptr, nullptr, nullptr}},
};

char LowerAscii(char c) noexcept
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringCase(const char* a, const char* b) noexcept
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (LowerAscii(*a) != LowerAscii(*b)) return false;
    }
    // The loop stops at the end of the shorter text; both must end there, so "m" does not match
    // "mm".
    return *a == *b;
}

KrzSceneUnit UnitFromName(const char* name) noexcept
{
    if (name == nullptr) return KrzSceneUnit::Centimetre;
    for (const UnitWords& entry : kUnitWords) {
        for (const char* word : entry.words) {
            if (word == nullptr) break;
            if (EqualsIgnoringCase(name, word)) return *entry.unit;
        }
    }
    return KrzSceneUnit::Centimetre;
}

} // namespace

KrzDistance::KrzDistance(float value, const char* unitName) noexcept
    : mValue(value), mUnit(UnitFromName(unitName))
{
}

bool KrzDistance::operator==(const KrzDistance& other) const noexcept
{
    // Nothing is converted first, so 10 millimetres and 1 centimetre compare as different because
    // their units differ.
    return mValue == other.mValue && mUnit == other.mUnit;
}

float KrzDistance::GetValueIn(const KrzSceneUnit& target) const noexcept
{
    // The product is formed in double and rounded to float once, at the end; with a factor of 0.1,
    // a value of 25 gives 2.5.
    return static_cast<float>(static_cast<double>(mValue) * mUnit.GetConversionFactorTo(target));
}

} // namespace krzsdk
