// KrzSceneLightSettings: a scene's render environment outside the property system (ambient colour,
// fog options, shadow planes with their switch and intensity). Fog start stays between 0 and the
// fog end, the end never below the start, the shadow intensity within 0-300. Not an object: no
// properties, connections or events.
#pragma once

#include "foundation/KrzColor.h"
#include "foundation/math/KrzVector.h"

#include <cstdint>

namespace krzsdk {

class KrzStatus;

struct KrzShadowPlane {
    bool mEnable = true;
    KrzVector4 mOrigin{0.0, 0.0, 0.0, 0.0};
    KrzVector4 mNormal{0.0, 1.0, 0.0, 0.0};
};

class KrzSceneLightSettings {
public:
    // The defaults of RestoreDefaults.
    KrzSceneLightSettings() noexcept;
    ~KrzSceneLightSettings();
    KrzSceneLightSettings(const KrzSceneLightSettings&) = delete;
    // Copies every field as stored and the planes; when the planes cannot be allocated they stay
    // as they were.
    KrzSceneLightSettings& operator=(const KrzSceneLightSettings& other) noexcept;

    // Ambient (0.4, 0.4, 0.4, 0), fog off, fog colour (1, 1, 1, 0), mode 0, start 0.3, end 1000,
    // density 0.002, no shadows, intensity 0, no planes.
    void RestoreDefaults() noexcept;

    void SetAmbientColor(const KrzColor& color) noexcept;
    KrzColor GetAmbientColor() const noexcept;
    void SetFogEnable(bool enable) noexcept;
    bool GetFogEnable() const noexcept;
    void SetFogColor(const KrzColor& color) noexcept;
    KrzColor GetFogColor() const noexcept;
    void SetFogMode(int mode) noexcept;
    int GetFogMode() const noexcept;
    void SetFogDensity(double density) noexcept;
    double GetFogDensity() const noexcept;
    // Above the end gives the end; otherwise below 0 gives 0.
    void SetFogStart(double start) noexcept;
    double GetFogStart() const noexcept;
    // Below the start gives the start.
    void SetFogEnd(double end) noexcept;
    double GetFogEnd() const noexcept;
    void SetUseShadow(bool use) noexcept;
    bool GetUseShadow() const noexcept;
    void SetShadowIntensity(double intensity) noexcept;
    double GetShadowIntensity() const noexcept;

    int GetShadowPlaneCount() const noexcept;
    // The plane, changeable in place; null and status 4 outside 0 to count - 1.
    KrzShadowPlane* GetShadowPlane(int index, KrzStatus* status = nullptr) noexcept;
    // The new plane's index; -1 when memory runs out (the planes are then unchanged).
    int AddShadowPlane(const KrzShadowPlane& plane) noexcept;
    void RemoveAllShadowPlanes() noexcept;
    int GetShadowPlaneCapacity() const noexcept;
    // False when the settings record could not be allocated (the settings then read their
    // defaults and ignore writes).
    bool HasRecord() const noexcept { return mRecord != nullptr; }

private:
    struct Record;
    Record* mRecord;
};

} // namespace krzsdk
