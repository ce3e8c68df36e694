// KrzGlobalSettings: the scene-wide settings every reader and writer carries (axis system, scene
// unit, ambient colour, default camera, time mode, protocol and span, custom frame rate, time
// markers), all kept as properties so that they load and save with the object. Reads of the axis
// system always refresh the cache from the properties; the time-mode accessors resolve "Default".
#pragma once

#include "foundation/KrzSceneUnit.h"
#include "foundation/KrzString.h"
#include "foundation/KrzTime.h"
#include "foundation/math/KrzAxisConvention.h"
#include "objects/KrzObject.h"

#include <cstdint>

namespace krzsdk {

class KrzColor;
class KrzStatus;

// One named time marker; stored as the text "name|ticks|loop" under "TimeMarker".
class KrzTimeMarker {
public:
    KrzTimeMarker() noexcept = default;
    KrzTimeMarker(const KrzTimeMarker& other) noexcept = default;
    KrzTimeMarker& operator=(const KrzTimeMarker& other) noexcept = default;
    ~KrzTimeMarker() = default;

    KrzString mName;
    KrzTimeValue mTime;
    bool mLoop = false;
};

class KrzGlobalSettings : public KrzObject {
    KRZ_OBJECT_CLASS(KrzGlobalSettings, KrzObject)

    // Object operations.
    KrzObject& Copy(const KrzObject& other) noexcept override;
    bool InitProperties(KrzObject* source) noexcept override;
    void DeclareProperties(bool buildingTemplate) noexcept override;

    // Axis system and units.
    void SetAxisConvention(const KrzAxisConvention& convention) noexcept;
    KrzAxisConvention GetAxisConvention() noexcept;
    void SetOriginalUpAxis(const KrzAxisConvention& convention) noexcept;
    // "OriginalUpAxis" when it is 0, 1 or 2; -1 otherwise.
    int GetOriginalUpAxis() const noexcept;
    // The multiplier is not stored: reads give 1.
    void SetSceneUnit(const KrzSceneUnit& unit) noexcept;
    KrzSceneUnit GetSceneUnit() const noexcept;
    void SetOriginalSceneUnit(const KrzSceneUnit& unit) noexcept;
    KrzSceneUnit GetOriginalSceneUnit() const noexcept;

    // Colour (alpha is not stored; reads give 1) and camera.
    void SetAmbientColor(const KrzColor& color) noexcept;
    KrzColor GetAmbientColor() const noexcept;
    // False for null.
    bool SetDefaultCamera(const char* name) noexcept;
    KrzString GetDefaultCamera() const noexcept;

    // Time. GetTimeMode resolves 0 to the global mode, or 6 when that is 0 too; GetTimeProtocol
    // resolves 2 to the global protocol, or 1 when that is 2 too; GetCustomFrameRate is -1
    // unless the mode so resolved is 14.
    void SetTimeMode(KrzTimeMode mode) noexcept;
    KrzTimeMode GetTimeMode() const noexcept;
    void SetTimeProtocol(KrzTimeProtocol protocol) noexcept;
    KrzTimeProtocol GetTimeProtocol() const noexcept;
    void SetSnapOnFrameMode(std::int32_t mode) noexcept;
    std::int32_t GetSnapOnFrameMode() const noexcept;
    void SetTimelineDefaultTimeRange(const KrzTimeRange& range) noexcept;
    KrzTimeRange GetTimelineDefaultTimeRange() const noexcept;
    void SetCustomFrameRate(double rate) noexcept;
    double GetCustomFrameRate() const noexcept;

    // Time markers. The status (optional) is cleared on entry: 1 for a missing compound, a
    // malformed text or a failed child, 4 for a bad index. Markers loaded as properties count.
    int GetTimeMarkerCount() noexcept;
    KrzTimeMarker GetTimeMarker(int index, KrzStatus* status = nullptr) noexcept;
    void AddTimeMarker(const KrzTimeMarker& marker, KrzStatus* status = nullptr) noexcept;
    void SetTimeMarker(int index, const KrzTimeMarker& marker, KrzStatus* status = nullptr) noexcept;
    void RemoveAllTimeMarkers() noexcept;
    // -1 (none) up to count - 1; anything else gives status 4 and false.
    bool SetCurrentTimeMarker(int index, KrzStatus* status = nullptr) noexcept;
    int GetCurrentTimeMarker() const noexcept;

    // Template values back into every property, no markers, no current marker.
    void RestoreDefaultSettings() noexcept;

    KrzProperty UpAxis;
    KrzProperty UpAxisSign;
    KrzProperty FrontAxis;
    KrzProperty FrontAxisSign;
    KrzProperty CoordAxis;
    KrzProperty CoordAxisSign;
    KrzProperty OriginalUpAxis;
    KrzProperty OriginalUpAxisSign;
    KrzProperty UnitScaleFactor;
    KrzProperty OriginalUnitScaleFactor;
    KrzProperty AmbientColor;
    KrzProperty DefaultCamera;
    KrzProperty TimeMode;
    KrzProperty TimeProtocol;
    KrzProperty SnapOnFrameMode;
    KrzProperty TimeSpanStart;
    KrzProperty TimeSpanStop;
    KrzProperty CustomFrameRate;

private:
    void ReadAxisProperties() noexcept;
    void WriteAxisProperties() noexcept;
    void WriteTimeMarker(int index, const KrzTimeMarker& marker, bool add, KrzStatus* status) noexcept;
    // The raw "TimeMode" resolved as GetTimeMode does, but 0 when neither it nor the global
    // mode is set (the custom-rate rule needs that case apart).
    std::int32_t StoredOrGlobalTimeMode() const noexcept;
    // Replaces this object's markers and current marker by exactly those of `other`.
    void CopyMarkersFrom(KrzGlobalSettings& other) noexcept;
    bool SameMarkersAs(KrzGlobalSettings& other) noexcept;

    KrzAxisConvention mAxisSystem;
    std::int32_t mTimeMarkerCount = 0;
    KrzProperty mTimeMarker;
    KrzProperty mCurrentTimeMarker;
};

} // namespace krzsdk
