// Scene records of the 3DS toolkit: the scene settings (Krz3dsMeshSettings) and the background
// (Krz3dsBackground) kept in a database's MDATA. Records belong to the caller between init and
// release; get fills a record from a database, put writes one into it, copy moves the chunks
// from one database into another.
#pragma once

#include "formats/polymodel/3ds/Krz3dsDatabase.h"

#include <cstdint>

namespace krzsdk {

struct Krz3dsMeshSettings {
    float masterScale;        // 1
    float loShadowBias;       // 1
    float rayBias;            // 1
    std::int16_t shadowMapSize;  // 512
    float shadowFilter;       // 3
    float ambientLight[3];    // 0.39216 each
    float oConsts[3];         // 0
};

enum Krz3dsActiveBackground : std::int32_t {
    Krz3dsNoBackground = 0,
    Krz3dsSolidBackground = 1,
    Krz3dsGradientBackground = 2,
    Krz3dsBitmapBackground = 3
};

struct Krz3dsBackground {
    char* bitmapName;  // owned, null for none
    float solidColour[3];
    float gradientMidpoint;  // 0.5
    float gradientTop[3];
    float gradientMiddle[3];
    float gradientBottom[3];
    std::int32_t activeBackground;
};

void Krz3dsInitMeshSettings(Krz3dsMeshSettings** settings) noexcept;
void Krz3dsReleaseMeshSettings(Krz3dsMeshSettings** settings) noexcept;
void Krz3dsGetMeshSettings(Krz3dsDatabase* database, Krz3dsMeshSettings** settings) noexcept;
void Krz3dsPutMeshSettings(Krz3dsDatabase* database, const Krz3dsMeshSettings* settings) noexcept;
void Krz3dsCopyMeshSettings(Krz3dsDatabase* target, Krz3dsDatabase* source) noexcept;

void Krz3dsInitBackground(Krz3dsBackground** background) noexcept;
void Krz3dsReleaseBackground(Krz3dsBackground** background) noexcept;
void Krz3dsGetBackground(Krz3dsDatabase* database, Krz3dsBackground** background) noexcept;
void Krz3dsPutBackground(Krz3dsDatabase* database, const Krz3dsBackground* background) noexcept;
void Krz3dsCopyBackground(Krz3dsDatabase* target, Krz3dsDatabase* source) noexcept;

// A byte colour chunk (COLOR_24, LIN_COLOR_24, ...) as floats: each byte divided by 255.
void Krz3dsColourFromBytes(const std::uint8_t bytes[3], float colour[3]) noexcept;

} // namespace krzsdk
