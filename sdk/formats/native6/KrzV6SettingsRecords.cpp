// The scene settings blocks of versions 5 and 6: the "GlobalSettings" record and the "Version5"
// block that repeats the older files' ambient light, fog, shadow planes, time settings and default
// camera.
#include "formats/native6/KrzV6RecordsIII.h"
#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzFormatWriterV6.h"

#include "formats/native6/KrzV6ReaderImpl.h"
#include "formats/native6/KrzV6WriterImpl.h"
#include "foundation/KrzColor.h"
#include "foundation/KrzTime.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "scene/scene/KrzGlobalSettings.h"
#include "scene/scene/KrzSceneCameraSettings.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzSceneLightSettings.h"

#include <cstring>

namespace krzsdk {

namespace {

// Stop time assumed when "TimeLineStopTime" is missing. With the start's default of 0, a
// "Settings" block holding neither field yields a span from 0 to this value.
constexpr std::int64_t kOneSecond = 46186158000LL;

// The text after the first "::" of a value (all of it without one).
const char* AfterFirstScope(const char* text)
{
    // Null becomes an empty text, so callers can build a KrzString from the result directly. Only
    // the first "::" counts: "A::B::C" gives "B::C". The result points into the argument, so it
    // lives no longer than that text.
    if (text == nullptr) return "";
    const char* scope = std::strstr(text, "::");
    return scope != nullptr ? scope + 2 : text;
}

// Enters the block of the named field of the current block; false (nothing entered) without it.
bool EnterBlock(KrzFieldFile& file, const char* name)
{
    // FindField makes the field current, so a field that turns out to have no block must be
    // released here. A true result leaves both field and block open, and the caller owes one
    // LeaveBlock.
    if (!file.FindField(name)) return false;
    if (file.EnterFieldBlock()) return true;
    file.ReleaseField();
    return false;
}

// Undoes EnterBlock in reverse order, block first and then field. Call it only after EnterBlock
// returned true, since a false result has left nothing open.
void LeaveBlock(KrzFieldFile& file)
{
    file.LeaveFieldBlock();
    file.ReleaseField();
}

} // namespace

// Four doubles of a field, zeros when it is missing (or short).
KrzColor KrzV6ReadColorField(KrzFieldFile& file, const char* name)
{
    double values[4] = {0.0, 0.0, 0.0, 0.0};
    const double zeros[4] = {0.0, 0.0, 0.0, 0.0};
    // The zeros serve as the defaults for the field, so a missing color comes back as black with
    // alpha 0, not as the value the settings held before.
    file.ReadDoublesField(name, values, zeros, 4);
    return KrzColor(values[0], values[1], values[2], values[3]);
}

// Fills the light settings from the blocks found in the current block. `global` may be null; it
// only receives a second copy of the ambient color.
void KrzV6ReadLightSettings(KrzFieldFile& file, KrzSceneLightSettings& light, KrzGlobalSettings* global)
{
    // Starting from the defaults decides what a missing block means: its settings keep their
    // default values. Inside a block that is present, a missing field takes the fallback given at
    // its read instead, such as 0.0 for the fog density.
    light.RestoreDefaults();
    if (EnterBlock(file, "AmbientRenderSettings")) {
        file.ReadIntField("Version", 0);
        const KrzColor ambient = KrzV6ReadColorField(file, "AmbientLightColor");
        light.SetAmbientColor(ambient);
        if (global != nullptr) global->SetAmbientColor(ambient);
        LeaveBlock(file);
    }
    if (EnterBlock(file, "FogOptions")) {
        // The field name is spelled the same way in KrzV6WriteLightSettings. Both sides must keep
        // this spelling, or the fog switch would no longer be found in files already written.
        light.SetFogEnable(file.ReadBoolField("FlogEnable", false));
        light.SetFogMode(file.ReadIntField("FogMode", 0));
        light.SetFogDensity(file.ReadDoubleField("FogDensity", 0.0));
        // Start and end are one pair: the end goes first when the start lies beyond the end held
        // so far, so that a start the file pairs with a larger end is not cut to the old end.
        const double start = file.ReadDoubleField("FogStart", 0.0);
        const double end = file.ReadDoubleField("FogEnd", 0.0);
        // With a held end of 1000, a file pair of 2000 and 5000 sets the end to 5000 first and
        // then the start to 2000. A pair of 200 and 500 takes the other branch, because 200
        // already fits below the held end.
        if (start > light.GetFogEnd()) {
            light.SetFogEnd(end);
            light.SetFogStart(start);
        } else {
            light.SetFogStart(start);
            light.SetFogEnd(end);
        }
        light.SetFogColor(KrzV6ReadColorField(file, "FogColor"));
        LeaveBlock(file);
    }
    // Done outside the block test, so planes held before the read go away even when the file has
    // no "ShadowPlanes" block.
    light.RemoveAllShadowPlanes();
    if (EnterBlock(file, "ShadowPlanes")) {
        file.ReadIntField("Version", 0);
        const std::int32_t count = file.ReadIntField("Count", 0);
        if (count > 0) {
            // The count only bounds the planes; the fields present decide how many there are.
            const std::int32_t present = file.CountFieldInstances("Plane");
            // A count of 5 with three "Plane" fields reads three planes, and a count of 2 with
            // three fields reads the first two.
            const std::int32_t planes = count < present ? count : present;
            for (std::int32_t i = 0; i < planes; ++i) {
                if (!file.FindFieldInstance("Plane", i)) continue;
                KrzShadowPlane plane;
                // Values 0 to 2 are the origin and 3 to 5 the normal, so a short field falls back
                // to a plane through the origin facing along Y. A field with only 1, 2, 3 gives
                // origin (1, 2, 3) and normal (0, 1, 0).
                double values[6] = {0.0, 0.0, 0.0, 0.0, 1.0, 0.0};
                for (int v = 0; v < 6 && file.GetRemainingValueCount() > 0; ++v) values[v] = file.NextDouble();
                plane.mOrigin = KrzVector4(values[0], values[1], values[2], 0.0);
                plane.mNormal = KrzVector4(values[3], values[4], values[5], 0.0);
                // The enable flag is the seventh value; a plane without it counts as enabled.
                plane.mEnable = file.GetRemainingValueCount() > 0 ? file.NextInt() != 0 : true;
                file.ReleaseField();
                light.AddShadowPlane(plane);
            }
            // Read only when the count is above zero, which matches the writer: it leaves out the
            // whole block when there are no planes. Otherwise both settings stay at their
            // defaults.
            light.SetUseShadow(file.ReadBoolField("UseShadow", false));
            light.SetShadowIntensity(file.ReadDoubleField("ShadowIntensity", 0.0));
        }
        LeaveBlock(file);
    }
}

namespace {

// The time fields of "Settings"; `timeline` adds the timeline's span.
void ReadTimeSettings(KrzFieldFile& file, KrzGlobalSettings& global, bool timeline)
{
    // "0.0" doubles as the marker for a missing field, so a missing rate and a written "0.0" both
    // fall back to the numeric "TimeMode" field. Any other text is looked up as a rate name.
    const KrzString rate(file.ReadStringField("FrameRate", "0.0"));
    KrzTimeMode mode;
    if (rate == "0.0") {
        // The current mode is turned into its legacy code first, because the default must be in
        // the same coding as the field it stands in for.
        const std::int32_t current = KrzGetLegacyTimeModeCode(global.GetTimeMode());
        mode = KrzTimeModeFromLegacyCode(file.ReadIntField("TimeMode", current));
    } else {
        mode = KrzTimeModeFromName(rate.Text());
    }
    global.SetTimeMode(mode);
    global.SetTimeProtocol(static_cast<KrzTimeProtocol>(file.ReadIntField("TimeFormat", global.TimeProtocol.GetInt())));
    global.SetSnapOnFrameMode(file.ReadIntField("SnapOnFrames", global.GetSnapOnFrameMode()));
    if (timeline) {
        KrzTimeRange span;
        span.start = KrzTimeValue(file.ReadInt64Field("TimeLineStartTime", 0));
        span.stop = KrzTimeValue(file.ReadInt64Field("TimeLineStopTime", kOneSecond));
        global.SetTimelineDefaultTimeRange(span);
    }
    // A field is read once: the index is applied after each marker, while there is one.
    const bool hasIndex = file.CountFieldInstances("ReferenceTimeIndex") > 0;
    // Must be read before the markers are removed, as the default comes from the marker list still
    // held. That default is never applied, though: without the field, `hasIndex` is false.
    const std::int32_t index = file.ReadIntField("ReferenceTimeIndex", global.GetCurrentTimeMarker());
    global.RemoveAllTimeMarkers();
    const std::int32_t markers = file.CountFieldInstances("TimeMarker");
    for (std::int32_t i = 0; i < markers; ++i) {
        if (!file.FindFieldInstance("TimeMarker", i)) continue;
        KrzTimeMarker marker;
        marker.mName = KrzString(AfterFirstScope(file.GetValueCount() > 0 ? file.NextString() : ""));
        // A marker without a block is still added, with its name and the time and loop state a new
        // KrzTimeMarker starts with.
        if (file.EnterFieldBlock()) {
            marker.mTime = file.ReadTimeField("Time");
            marker.mLoop = file.ReadIntField("Loop", 0) != 0;
            file.LeaveFieldBlock();
        }
        file.ReleaseField();
        global.AddTimeMarker(marker);
        // For an index of 2 and three markers, the call after the third marker is the first one
        // made while marker 2 exists, so the call has to be repeated as the list grows.
        if (hasIndex && global.GetTimeMarkerCount() > 0) global.SetCurrentTimeMarker(index);
    }
}

// Stores the camera name in both the global and the camera settings, so the two agree after a
// read. A missing field falls back to the current name, which also loses any text up to its first
// "::".
void ReadRendererSetting(KrzFieldFile& file, KrzGlobalSettings& global, KrzSceneCameraSettings* camera)
{
    const KrzString current = global.GetDefaultCamera();
    const KrzString name(AfterFirstScope(file.ReadStringField("DefaultCamera", current.Text())));
    global.SetDefaultCamera(name.Text());
    if (camera != nullptr) {
        camera->SetDefaultCamera(name.Text());
        camera->SetDefaultViewingMode(file.ReadIntField("DefaultViewingMode", camera->GetDefaultViewingMode()));
    }
}

// Writes four doubles in one field, the layout KrzV6ReadColorField reads back.
void PutColor(KrzFieldFile& file, const char* name, double r, double g, double b, double a)
{
    const double values[4] = {r, g, b, a};
    file.WriteDoublesField(name, values, 4);
}

} // namespace

bool KrzFormatReaderV6::ReadGlobalSettings(KrzGlobalSettings* settings)
{
    // Nothing to read into or from counts as success, so the caller goes on with the rest of the
    // file.
    if (settings == nullptr || GetFieldFile() == nullptr) return true;
    // The version is read but its value is not used; the properties are read the same way for
    // every version.
    GetFieldFile()->ReadIntField("Version", 1000);
    return ReadObjectProperties(settings, GetFieldFile(), true);
}

bool KrzFormatReaderV6::ReadVersion5Settings(KrzScene* scene)
{
    KrzFieldFile* file = GetFieldFile();
    if (scene == nullptr || file == nullptr) return true;
    KrzGlobalSettings* global = scene->GetGlobalSettings();
    // The light settings come before the test on `global`, since they can be read without it. The
    // ambient color reaches the global settings only through this call.
    if (KrzSceneLightSettings* light = scene->GetSceneLightSettings()) KrzV6ReadLightSettings(*file, *light, global);
    if (global == nullptr) return true;
    if (EnterBlock(*file, "Settings")) {
        ReadTimeSettings(*file, *global, true);
        LeaveBlock(*file);
    }
    if (EnterBlock(*file, "RendererSetting")) {
        ReadRendererSetting(*file, *global, scene->GetSceneCameraSettings());
        LeaveBlock(*file);
    }
    return true;
}

// "AmbientRenderSettings", then with light settings "FogOptions" and (when there are planes)
// "ShadowPlanes".
void KrzV6WriteLightSettings(KrzFieldFile& file, KrzGlobalSettings* global, KrzSceneLightSettings* light)
{
    file.BeginWriteField("AmbientRenderSettings");
    file.BeginWriteBlock();
    file.WriteIntField("Version", 101);
    // The ambient block is written even without global settings, then as black with alpha 0.
    const KrzColor ambient = global != nullptr ? global->GetAmbientColor() : KrzColor(0.0, 0.0, 0.0, 0.0);
    PutColor(file, "AmbientLightColor", ambient[0], ambient[1], ambient[2], ambient[3]);
    file.EndWriteBlockAndField();

    if (light != nullptr) {
        file.BeginWriteField("FogOptions");
        file.BeginWriteBlock();
        file.WriteIntField("FlogEnable", light->GetFogEnable() ? 1 : 0);
        file.WriteIntField("FogMode", light->GetFogMode());
        file.WriteDoubleField("FogDensity", light->GetFogDensity());
        file.WriteDoubleField("FogStart", light->GetFogStart());
        file.WriteDoubleField("FogEnd", light->GetFogEnd());
        const KrzColor fog = light->GetFogColor();
        // The fog color's own alpha is not written; the file gets 1.0 in its place.
        PutColor(file, "FogColor", fog[0], fog[1], fog[2], 1.0);
        file.EndWriteBlockAndField();

        const int planes = light->GetShadowPlaneCount();
        if (planes > 0) {
            file.PutCommentLine("Shadow Planes Section ");
            file.PutCommentLine("----------------------------------------------------");
            file.BeginWriteField("ShadowPlanes");
            file.BeginWriteBlock();
            file.WriteIntField("Version", 108);
            // This is the full plane count, although a null plane is skipped below. The reader
            // copes with the difference because it takes the smaller of this count and the number
            // of "Plane" fields.
            file.WriteIntField("Count", planes);
            for (int i = 0; i < planes; ++i) {
                const KrzShadowPlane* plane = light->GetShadowPlane(i);
                if (plane == nullptr) continue;
                file.BeginWriteField("Plane");
                for (int v = 0; v < 3; ++v) file.PutDouble(plane->mOrigin[v]);
                for (int v = 0; v < 3; ++v) file.PutDouble(plane->mNormal[v]);
                file.PutInt(plane->mEnable ? 1 : 0);
                file.EndWriteField();
            }
            file.WriteIntField("UseShadow", light->GetUseShadow() ? 1 : 0);
            file.WriteDoubleField("ShadowIntensity", light->GetShadowIntensity());
            file.EndWriteBlockAndField();
        }
    }
}

bool KrzFormatWriterV6::WriteGlobalSettings(KrzGlobalSettings* settings)
{
    // Settings marked unsavable are left out without failing the write.
    if (settings == nullptr || !settings->TestFlags(KrzObject::FlagSavable)) return true;
    // The axis convention the record carries is the one its properties say.
    settings->GetAxisConvention();
    return WritePropertyRecord(settings, "GlobalSettings");
}

bool KrzFormatWriterV6::WriteVersion5Settings(KrzScene* scene)
{
    KrzFieldFile* file = GetFieldFile();
    if (scene == nullptr || file == nullptr) return true;
    KrzGlobalSettings* global = scene->GetGlobalSettings();
    KrzSceneLightSettings* light = scene->GetSceneLightSettings();

    // Called before the test on `global` because the light blocks do not depend on it; both
    // pointers may be null there.
    KrzV6WriteLightSettings(*file, global, light);

    if (global != nullptr) {
        file->BeginWriteField("Settings");
        file->BeginWriteBlock();
        const char* rate = KrzGetTimeModeShortName(global->GetTimeMode());
        file->WriteStringField("FrameRate", rate != nullptr ? rate : "");
        file->WriteIntField("TimeFormat", static_cast<std::int32_t>(global->GetTimeProtocol()));
        file->WriteIntField("SnapOnFrames", global->GetSnapOnFrameMode());
        // Written ahead of the markers it refers to; the reader holds the index back until markers
        // have been added.
        file->WriteIntField("ReferenceTimeIndex", global->GetCurrentTimeMarker());
        const int markers = global->GetTimeMarkerCount();
        for (int i = 0; i < markers; ++i) {
            const KrzTimeMarker marker = global->GetTimeMarker(i);
            file->BeginWriteField("TimeMarker");
            file->PutString(marker.mName.Text());
            file->BeginWriteBlock();
            file->WriteTimeField("Time", marker.mTime);
            file->WriteIntField("Loop", marker.mLoop ? 1 : 0);
            file->EndWriteBlockAndField();
        }
        const KrzTimeRange span = global->GetTimelineDefaultTimeRange();
        // The span goes out as raw 64-bit time values, the form ReadTimeSettings reads back with
        // ReadInt64Field.
        file->WriteInt64Field("TimeLineStartTime", span.start.Get());
        file->WriteInt64Field("TimeLineStopTime", span.stop.Get());
        file->EndWriteBlockAndField();

        file->BeginWriteField("RendererSetting");
        file->BeginWriteBlock();
        file->WriteStringField("DefaultCamera", global->GetDefaultCamera().Text());
        KrzSceneCameraSettings* camera = scene->GetSceneCameraSettings();
        // The field is written even without camera settings, then with mode 0.
        file->WriteIntField("DefaultViewingMode", camera != nullptr ? camera->GetDefaultViewingMode() : 0);
        file->EndWriteBlockAndField();
    }
    return true;
}

} // namespace krzsdk
