// Material records of the 3DS toolkit: Krz3dsMaterial with its colours, amounts, flags and 16 map
// slots (Krz3dsTextureMap), read from and written as MAT_ENTRY chunks of a database.
#pragma once

#include "formats/polymodel/3ds/Krz3dsChunk.h"
#include "formats/polymodel/3ds/Krz3dsDatabase.h"
#include "formats/polymodel/3ds/Krz3dsMeshRecords.h"

#include <cstdint>

namespace krzsdk {

inline constexpr int kKrz3dsMapNameField = 13;  // 12 characters and NUL

struct Krz3dsTextureMap {
    char name[kKrz3dsMapNameField];
    float amount;
    std::int32_t tiling;      // 1, 2 or 3
    std::uint8_t flagBit8;
    std::int32_t flagBit5;
    float blur;
    std::uint8_t flagBit1;
    std::uint8_t flagBit3;
    float uScale, vScale;     // 1
    float uOffset, vOffset;
    float rotation;
    std::int32_t colourMode;  // 0-4
    float colour1[3];         // black
    float colour2[3];         // white
    float redColour[3];       // (1, 0, 0)
    float greenColour[3];     // (0, 1, 0)
    float blueColour[3];      // (0, 0, 1)
    std::uint32_t procDataSize;
    std::uint8_t* procData;   // owned
};

struct Krz3dsMaterial {
    char name[kKrz3dsMaterialNameField];
    float ambient[3];
    float diffuse[3];
    float specular[3];
    float shininess;
    float shininessStrength;
    float reflectionBlur;
    float transparency;
    float transparencyFalloff;  // negative: falloff inward
    float selfIllumination;
    float wireSize;             // 1
    std::int32_t shading;       // 3
    std::uint8_t useReflectionBlur;
    std::uint8_t useFalloff;
    std::uint8_t twoSided;
    std::uint8_t selfIlluminated;
    std::uint8_t additive;
    std::uint8_t wire;
    std::uint8_t wireAbsolute;
    std::uint8_t faceMap;
    std::uint8_t phongSoft;
    Krz3dsTextureMap textureMap;
    Krz3dsTextureMap textureMask;
    Krz3dsTextureMap texture2Map;
    Krz3dsTextureMap texture2Mask;
    Krz3dsTextureMap opacityMap;
    Krz3dsTextureMap opacityMask;
    Krz3dsTextureMap bumpMap;
    Krz3dsTextureMap bumpMask;
    Krz3dsTextureMap specularMap;
    Krz3dsTextureMap specularMask;
    Krz3dsTextureMap shininessMap;
    Krz3dsTextureMap shininessMask;
    Krz3dsTextureMap selfIllumMap;
    Krz3dsTextureMap selfIllumMask;
    Krz3dsTextureMap reflectionMap;
    std::uint8_t useAcubic;
    std::uint8_t acubicFlagA;
    std::uint8_t acubicFlagB;
    std::int32_t acubicValue1;  // 100
    std::int32_t acubicValue2;  // 1
    Krz3dsTextureMap reflectionMask;
};

void Krz3dsInitMaterial(Krz3dsMaterial** material) noexcept;
void Krz3dsInitTextureMap(Krz3dsTextureMap* map) noexcept;
void Krz3dsReleaseMaterial(Krz3dsMaterial** material) noexcept;
// A missing material leaves the record as it was.
void Krz3dsGetMaterialByIndex(Krz3dsDatabase* database, std::uint32_t index, Krz3dsMaterial** material) noexcept;
void Krz3dsGetMaterialByName(Krz3dsDatabase* database, const char* name, Krz3dsMaterial** material) noexcept;
// Reads a MAT_ENTRY; children the record has no field for are skipped.
void Krz3dsReadMaterial(Krz3dsChunk* entry, Krz3dsMaterial** material) noexcept;
void Krz3dsReadTextureMap(Krz3dsChunk* mapChunk, Krz3dsTextureMap* map) noexcept;
// Writes the material, replacing a material of the same name.
void Krz3dsPutMaterial(Krz3dsDatabase* database, const Krz3dsMaterial* material) noexcept;
// The sub-chunks of one map slot, added to its map chunk.
void Krz3dsWriteTextureMap(Krz3dsChunk* mapChunk, const Krz3dsTextureMap* map) noexcept;

// MAT_MAP_TILING flag word to and from the map fields.
void Krz3dsTilingToMap(std::uint16_t flags, Krz3dsTextureMap* map) noexcept;
std::uint16_t Krz3dsTilingOfMap(const Krz3dsTextureMap* map) noexcept;

} // namespace krzsdk
