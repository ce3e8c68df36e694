// Light and camera records of the 3DS toolkit: Krz3dsLight (an omni light, or a spotlight when it
// has a Krz3dsSpotlight part) and Krz3dsCamera, exchanged with a database's named objects.
#pragma once

#include "formats/polymodel/3ds/Krz3dsChunk.h"
#include "formats/polymodel/3ds/Krz3dsDatabase.h"
#include "formats/polymodel/3ds/Krz3dsMeshRecords.h"

#include <cstdint>

namespace krzsdk {

struct Krz3dsSpotlight {
    float target[3];      // 1 each
    float hotspot;        // 44 degrees
    float falloff;        // 45 degrees
    float roll;
    float aspect;         // 1
    std::uint8_t shadowed;
    std::int32_t rayShadows;
    std::uint8_t localShadow;
    float shadowBias;     // 1
    float shadowFilter;   // 3
    std::int16_t shadowMapSize;  // 512
    float rayBias;        // 1
    std::int32_t rectangular;
    std::uint8_t seeCone;
    std::uint8_t overshoot;
    std::uint8_t projector;
    char* projectorName;  // owned, null for none
};

struct Krz3dsLight {
    char name[kKrz3dsObjectNameField];
    float position[3];
    float colour[3];      // 0.70885 each
    float multiplier;     // 1
    std::uint8_t off;
    std::uint8_t attenuated;
    float innerRange;     // 10
    float outerRange;     // 100
    Krz3dsNameList* excludes;  // owned, empty by default
    Krz3dsSpotlight* spot;     // owned, null for an omni light
};

struct Krz3dsCamera {
    char name[kKrz3dsObjectNameField];
    float position[3];
    float target[3];      // 1 each
    float roll;
    float fieldOfView;    // 45 degrees; stored as the lens 2400 / fieldOfView
    std::uint8_t seeCone;
    float nearRange;      // 10
    float farRange;       // 1000
};

// Lights. Init sets the light defaults and keeps a spot part; the spotlight init also gives it a
// fresh spot part.
void Krz3dsInitOmnilight(Krz3dsLight** light) noexcept;
void Krz3dsInitSpotlight(Krz3dsLight** light) noexcept;
void Krz3dsReleaseLight(Krz3dsLight** light) noexcept;
std::uint32_t Krz3dsOmnilightCount(Krz3dsDatabase* database) noexcept;
std::uint32_t Krz3dsSpotlightCount(Krz3dsDatabase* database) noexcept;
void Krz3dsOmnilightNames(Krz3dsDatabase* database, Krz3dsNameList** list) noexcept;
void Krz3dsSpotlightNames(Krz3dsDatabase* database, Krz3dsNameList** list) noexcept;
void Krz3dsGetOmnilightByIndex(Krz3dsDatabase* database, std::uint32_t index, Krz3dsLight** light) noexcept;
void Krz3dsGetSpotlightByIndex(Krz3dsDatabase* database, std::uint32_t index, Krz3dsLight** light) noexcept;
// A name of a light of the other kind gives nothing.
void Krz3dsGetOmnilightByName(Krz3dsDatabase* database, const char* name, Krz3dsLight** light) noexcept;
void Krz3dsGetSpotlightByName(Krz3dsDatabase* database, const char* name, Krz3dsLight** light) noexcept;
void Krz3dsReadLight(Krz3dsChunk* object, Krz3dsLight** light) noexcept;
// The spot part, when present, makes the light a spotlight.
void Krz3dsPutLight(Krz3dsDatabase* database, const Krz3dsLight* light) noexcept;
void Krz3dsPutOmnilight(Krz3dsDatabase* database, const Krz3dsLight* light) noexcept;
void Krz3dsPutSpotlight(Krz3dsDatabase* database, const Krz3dsLight* light) noexcept;

// Cameras.
void Krz3dsInitCamera(Krz3dsCamera** camera) noexcept;
void Krz3dsReleaseCamera(Krz3dsCamera** camera) noexcept;
std::uint32_t Krz3dsCameraCount(Krz3dsDatabase* database) noexcept;
void Krz3dsCameraNames(Krz3dsDatabase* database, Krz3dsNameList** list) noexcept;
void Krz3dsGetCameraByIndex(Krz3dsDatabase* database, std::uint32_t index, Krz3dsCamera** camera) noexcept;
// An object of that name that is no camera: ERR_WRONG_OBJECT.
void Krz3dsGetCameraByName(Krz3dsDatabase* database, const char* name, Krz3dsCamera** camera) noexcept;
void GetCameraByName3ds(Krz3dsDatabase* database, const char* name, Krz3dsCamera** camera) noexcept;
// A lens of 0 or below (or not finite) reads as a field of view of 45.
void Krz3dsReadCamera(Krz3dsChunk* object, Krz3dsCamera** camera) noexcept;
// A field of view of 0 or below: ERR_INVALID_DATA.
void Krz3dsPutCamera(Krz3dsDatabase* database, const Krz3dsCamera* camera) noexcept;

} // namespace krzsdk
