// kiv::BuiltInStyles: the host's built-in effect styles that exporters treat apart. Stand-in for the
// Quv_TileCache styles with the water style only: an effect is water when its name is "Water" or
// begins with "Water/"; the dummy water colour is a fixed translucent blue.
#pragma once

#include "Quv_VisAPI/Color.h"

#include <string>

namespace kiv {

class BuiltInStyles {
public:
    static bool IsWaterEffect(const std::wstring& effectName)
    {
        return effectName == L"Water" || effectName.rfind(L"Water/", 0) == 0;
    }
    // Red, green, blue and alpha of water where no water shader exists.
    static Color DummyWaterColor() { return Color(51, 102, 153, 178); }
};

} // namespace kiv
