// The version 6 "Version5" settings block: fog, shadow planes, time settings with markers and the
// default camera written and read back, and hand-built blocks for the limits and counts a file may
// get wrong.
#include "KrzV6FixtureSupport.h"

#include "foundation/KrzColor.h"
#include "foundation/KrzTime.h"
#include "scene/scene/KrzGlobalSettings.h"
#include "scene/scene/KrzSceneCameraSettings.h"
#include "scene/scene/KrzSceneLightSettings.h"

using namespace krzsdk;

namespace {

// Fixture for the settings tests. The round-trip test fills a scene, writes it and reads a copy;
// the others write a block by hand, so that counts, codes and prefixes no writer call here would
// produce can reach the reader. ReadVersion5 lays down the outer block and reads the file, and
// Block nests the named sections inside it. The expectations are then made on the light, global
// and camera settings of the scene that comes back.
class V6SettingsTest : public krztest::V6FileTest {
protected:
    // Reads a file whose only record is a "Version5" block filled by `body`.
    KrzScene* ReadVersion5(const char* name, const std::function<void(KrzFieldFile&)>& body)
    {
        const std::string path = HandFile(name, true, [&](KrzFieldFile& file) {
            file.BeginWriteField("Version5");
            file.BeginWriteBlock();
            body(file);
            file.EndWriteBlockAndField();
        });
        KrzScene* scene = KrzScene::Create(manager, "scene");
        // A non-fatal check, because gtest's ASSERT macros only work in functions returning void.
        // After a failed read the caller still gets the scene and goes on, and it is the caller
        // that destroys it.
        EXPECT_TRUE(Read(scene, path)) << status.Message();
        return scene;
    }

    // Static, so that a lambda that captures nothing can call it, as the one in the default camera
    // test does. The end call closes both the block and the field, so `body` must close whatever
    // it opens itself.
    static void Block(KrzFieldFile& file, const char* name, const std::function<void()>& body)
    {
        file.BeginWriteField(name);
        file.BeginWriteBlock();
        body();
        file.EndWriteBlockAndField();
    }
};

TEST_F(V6SettingsTest, LightTimeAndCameraSettingsRoundTripInBothEncodings)
{
    // Kind 1 and kind 0 are the two encodings; each pass writes to its own file name.
    for (std::int32_t kind : {1, 0}) {
        SCOPED_TRACE(kind);
        KrzScene* scene = KrzScene::Create(manager, "scene");
        KrzSceneLightSettings& light = *scene->GetSceneLightSettings();
        light.SetFogEnable(true);
        light.SetFogMode(2);
        light.SetFogDensity(0.25);
        light.SetFogEnd(3000.0);
        light.SetFogStart(2000.0);
        // The colour parts and the density are exact binary fractions and differ from each other,
        // so the checks can use EXPECT_EQ and a mixed-up component would show.
        light.SetFogColor(KrzColor(0.5, 0.25, 0.125, 0.0));
        KrzShadowPlane plane;
        plane.mOrigin = KrzVector4(1.0, 2.0, 3.0, 0.0);
        plane.mNormal = KrzVector4(0.0, 0.0, 1.0, 0.0);
        plane.mEnable = false;
        light.AddShadowPlane(plane);
        // The second plane keeps its defaults. It is there for the count; only the first plane's
        // values are compared.
        light.AddShadowPlane(KrzShadowPlane());
        // These two come back only because planes were added above: with a plane count of zero the
        // reader skips both, as the limits test shows. The intensity 42 lies inside the 0 to 300
        // range that the reader enforces.
        light.SetUseShadow(true);
        light.SetShadowIntensity(42.0);
        KrzGlobalSettings& global = *scene->GetGlobalSettings();
        global.SetTimeMode(KrzTimeMode::PAL);
        global.SetSnapOnFrameMode(3);
        KrzTimeRange span;
        span.start = KrzTimeValue(100);
        // The stop time is 230930790000, more than 32 bits can hold, so the LL suffix and a 64-bit
        // path through both encodings are needed.
        span.stop = KrzTimeValue(5 * 46186158000LL);
        global.SetTimelineDefaultTimeRange(span);
        // Gives markers "start", "middle" and "end" at 1000, 2000 and 3000. Only the middle one
        // loops, so a loop flag attached to the wrong marker would be noticed.
        for (int i = 0; i < 3; ++i) {
            KrzTimeMarker marker;
            marker.mName = KrzString(i == 0 ? "start" : i == 1 ? "middle" : "end");
            marker.mTime = KrzTimeValue(1000 * (i + 1));
            marker.mLoop = i == 1;
            global.AddTimeMarker(marker);
        }
        global.SetCurrentTimeMarker(1);
        const std::string path = Path(kind == 1 ? "settings.krz" : "settings-ascii.krz");
        ASSERT_TRUE(Write(scene, path, kind)) << writeStatus.Message();

        KrzScene* copy = KrzScene::Create(manager, "copy");
        ASSERT_TRUE(Read(copy, path)) << status.Message();
        const KrzSceneLightSettings& read = *copy->GetSceneLightSettings();
        EXPECT_TRUE(read.GetFogEnable());
        EXPECT_EQ(read.GetFogMode(), 2);
        EXPECT_EQ(read.GetFogDensity(), 0.25);
        EXPECT_EQ(read.GetFogStart(), 2000.0);
        EXPECT_EQ(read.GetFogEnd(), 3000.0);
        EXPECT_EQ(read.GetFogColor()[1], 0.25);
        ASSERT_EQ(read.GetShadowPlaneCount(), 2);
        // The reference is const while this getter is called on a non-const object, hence the
        // cast; the plane is only looked at.
        const KrzShadowPlane* first = const_cast<KrzSceneLightSettings&>(read).GetShadowPlane(0);
        EXPECT_FALSE(first->mEnable);
        EXPECT_EQ(first->mOrigin[2], 3.0);
        EXPECT_EQ(first->mNormal[2], 1.0);
        EXPECT_TRUE(read.GetUseShadow());
        EXPECT_EQ(read.GetShadowIntensity(), 42.0);
        KrzGlobalSettings& readGlobal = *copy->GetGlobalSettings();
        EXPECT_EQ(readGlobal.GetTimeMode(), KrzTimeMode::PAL);
        EXPECT_EQ(readGlobal.GetSnapOnFrameMode(), 3);
        EXPECT_EQ(readGlobal.GetTimelineDefaultTimeRange().start.Get(), 100);
        EXPECT_EQ(readGlobal.GetTimelineDefaultTimeRange().stop.Get(), 5 * 46186158000LL);
        ASSERT_EQ(readGlobal.GetTimeMarkerCount(), 3);
        EXPECT_STREQ(readGlobal.GetTimeMarker(1).mName.Text(), "middle");
        EXPECT_EQ(readGlobal.GetTimeMarker(2).mTime.Get(), 3000);
        EXPECT_TRUE(readGlobal.GetTimeMarker(1).mLoop);
        EXPECT_EQ(readGlobal.GetCurrentTimeMarker(), 1);
        copy->Destroy(true);
        scene->Destroy(true);
    }
}

TEST_F(V6SettingsTest, FrameRateDecidesAndTheLegacyCodeStandsInForZero)
{
    // The rate wins when it is not zero: "24" gives Frames24 although code 2 stands for PAL. With
    // rate "0.0" the code decides, so 2 gives PAL, and the unknown code 77 falls back to Frames30.
    const struct {
        const char* rate;
        std::int32_t code;
        KrzTimeMode expected;
    } cases[] = {{"24", 2, KrzTimeMode::Frames24}, {"0.0", 2, KrzTimeMode::PAL}, {"0.0", 77, KrzTimeMode::Frames30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.rate) + " " + std::to_string(c.code));
        KrzScene* scene = ReadVersion5("rate.krz", [&](KrzFieldFile& file) {
            Block(file, "Settings", [&] {
                file.WriteStringField("FrameRate", c.rate);
                file.WriteIntField("TimeMode", c.code);
            });
        });
        EXPECT_EQ(scene->GetGlobalSettings()->GetTimeMode(), c.expected);
        // Without markers there is no current marker.
        EXPECT_EQ(scene->GetGlobalSettings()->GetTimeMarkerCount(), 0);
        scene->Destroy(true);
    }
}

TEST_F(V6SettingsTest, ShadowPlaneCountsAndIntensityLimits)
{
    // `count` is what the file claims and `planes` is how many records it really holds. The result
    // follows the records present, so even a claim of 2147483647 yields two planes; the count must
    // not be used as a size to allocate or fill. Intensities are clamped, 500 to 300 and -1 to 0.
    const struct {
        std::int32_t count;
        int planes;
        double intensity;
        int expectedPlanes;
        bool expectedShadow;
        double expectedIntensity;
    } cases[] = {
        {0, 0, 50.0, 0, false, 0.0},     // no planes: "UseShadow" and the intensity are not read
        {3, 2, 500.0, 2, true, 300.0},   // more counted than present; the intensity is limited
        {2, 2, -1.0, 2, true, 0.0},
        {2147483647, 2, 10.0, 2, true, 10.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        KrzScene* scene = ReadVersion5("planes.krz", [&](KrzFieldFile& file) {
            Block(file, "ShadowPlanes", [&] {
                file.WriteIntField("Version", 108);
                file.WriteIntField("Count", c.count);
                for (int i = 0; i < c.planes; ++i) {
                    file.BeginWriteField("Plane");
                    // Each plane is six doubles followed by an int; only the fifth double is 1.
                    for (int v = 0; v < 6; ++v) file.PutDouble(v == 4 ? 1.0 : 0.0);
                    file.PutInt(1);
                    file.EndWriteField();
                }
                // Written in every case, also when there are no planes. The first case therefore
                // proves that the reader skips fields that are present, since 50 is in the file
                // and 0 is expected.
                file.WriteIntField("UseShadow", 1);
                file.WriteDoubleField("ShadowIntensity", c.intensity);
            });
        });
        const KrzSceneLightSettings& light = *scene->GetSceneLightSettings();
        EXPECT_EQ(light.GetShadowPlaneCount(), c.expectedPlanes);
        EXPECT_EQ(light.GetUseShadow(), c.expectedShadow);
        EXPECT_EQ(light.GetShadowIntensity(), c.expectedIntensity);
        scene->Destroy(true);
    }
}

TEST_F(V6SettingsTest, DefaultCameraLosesItsPrefixAndMarkerIndexOutsideIsIgnored)
{
    KrzScene* scene = ReadVersion5("camera.krz", [](KrzFieldFile& file) {
        Block(file, "Settings", [&] {
            file.WriteStringField("FrameRate", "30");
            // Only one marker follows, so index 5 points at nothing and the current marker is
            // expected to stay -1.
            file.WriteIntField("ReferenceTimeIndex", 5);
            file.BeginWriteField("TimeMarker");
            // The name carries a "Marker::" prefix that the reader must strip, leaving "first".
            file.PutString("Marker::first");
            file.BeginWriteBlock();
            file.WriteTimeField("Time", KrzTimeValue(77));
            file.WriteIntField("Loop", 1);
            file.EndWriteBlockAndField();
        });
        Block(file, "RendererSetting", [&] {
            file.WriteStringField("DefaultCamera", "Model::Producer Top");
            file.WriteIntField("DefaultViewingMode", 2);
        });
    });
    KrzGlobalSettings& global = *scene->GetGlobalSettings();
    // One "DefaultCamera" field feeds two places, the global settings and the scene camera
    // settings, and both must hold the name without "Model::".
    EXPECT_STREQ(global.GetDefaultCamera().Text(), "Producer Top");
    EXPECT_STREQ(scene->GetSceneCameraSettings()->GetDefaultCamera(), "Producer Top");
    EXPECT_EQ(scene->GetSceneCameraSettings()->GetDefaultViewingMode(), 2);
    ASSERT_EQ(global.GetTimeMarkerCount(), 1);
    EXPECT_STREQ(global.GetTimeMarker(0).mName.Text(), "first");
    EXPECT_EQ(global.GetTimeMarker(0).mTime.Get(), 77);
    EXPECT_EQ(global.GetCurrentTimeMarker(), -1);
}

} // namespace
