/*
 * Checks the global settings object through both of its faces: the properties that hold the values
 * and the accessors that resolve, clamp or refuse them. Each test gets a fresh object from SetUp
 * and mostly writes on one face and reads on the other. Time markers are text children of the
 * TimeMarker property, named by their index, and the helpers write and read that text directly.
 * The time mode and protocol also depend on process-wide globals, which the one test that sets
 * them has to leave harmless for those that follow.
 */
#include "foundation/KrzColor.h"
#include "foundation/KrzStatus.h"
#include "scene/scene/KrzGlobalSettings.h"

#include "KrzSceneTestSupport.h"

#include <cstdint>

using namespace krzsdk;

namespace {

class GlobalSettingsTest : public krztest::SceneTest {
protected:
    void SetUp() override
    {
        // The base fixture has to run first because it provides the manager; a fatal failure in
        // here keeps the test body from running on a null object.
        krztest::SceneTest::SetUp();
        settings = KrzGlobalSettings::Create(manager, "GlobalSettings");
        ASSERT_NE(settings, nullptr);
    }
    // Writes a stored marker text under child `name`, as a reader loading the properties does.
    void StoreMarkerText(const char* name, const char* text)
    {
        KrzProperty compound = settings->FindProperty("TimeMarker");
        // A fatal assertion leaves only this helper, not the calling test, which then goes on to
        // its own checks.
        ASSERT_TRUE(compound.IsValid());
        KrzProperty child = KrzProperty::CreateOnPage(compound, KrzGetBuiltInDataType(KrzBuiltInDataType::KString),
                                                      name, "", true, nullptr);
        ASSERT_TRUE(child.IsValid());
        // The table of stored texts calls this again and again for child "0", and each read has to
        // see the latest text.
        child.SetString(KrzString(text));
    }
    KrzString MarkerText(const char* name) const
    {
        // Reads the raw text without GetTimeMarker, so the storage format is checked apart from
        // the parser.
        return settings->FindProperty("TimeMarker").Find(name).GetString();
    }
    KrzGlobalSettings* settings = nullptr;
};

KrzTimeMarker Marker(const char* name, std::int64_t ticks, bool loop)
{
    KrzTimeMarker marker;
    marker.mName = name;
    marker.mTime = KrzTimeValue(ticks);
    marker.mLoop = loop;
    return marker;
}

} // namespace

TEST_F(GlobalSettingsTest, AFreshObjectHoldsTheDefaults)
{
    const KrzAxisConvention axes = settings->GetAxisConvention();
    EXPECT_EQ(axes, KrzAxisConvention());
    EXPECT_EQ(settings->GetSceneUnit().GetScaleFactor(), 1.0);
    EXPECT_EQ(settings->GetSceneUnit().GetMultiplier(), 1.0);
    EXPECT_EQ(settings->GetAmbientColor(), KrzColor(0.0, 0.0, 0.0, 1.0));
    EXPECT_STREQ(settings->GetDefaultCamera().Text(), "Producer Perspective");
    EXPECT_EQ(settings->TimeMode.GetEnum(), 0);
    EXPECT_EQ(settings->GetTimelineDefaultTimeRange().start.Get(), 0);
    EXPECT_EQ(settings->GetTimelineDefaultTimeRange().stop.Get(), 46186158000LL);
    // -1.0 is the answer whenever the mode in effect is not Custom.
    EXPECT_EQ(settings->GetCustomFrameRate(), -1.0);
    EXPECT_EQ(settings->GetTimeMarkerCount(), 0);
    // -1 stands for no current marker, as index 0 is a valid one.
    EXPECT_EQ(settings->GetCurrentTimeMarker(), -1);
    EXPECT_EQ(settings->GetOriginalUpAxis(), -1);
    EXPECT_STREQ(settings->TimeMode.GetEnumValue(14), "Custom");
    EXPECT_STREQ(settings->SnapOnFrameMode.GetEnumValue(3), "SnapAndPlayOnFrame");
}

TEST_F(GlobalSettingsTest, AxisReadsRefreshFromThePropertiesAndClampOddValues)
{
    // Writing the properties directly goes round the setter, so the getter has to read them anew.
    // Up axis 5 is out of range and reads as 0, sign 0 reads as 1 and sign -7 as -1, while front
    // axis 0 is kept although the up axis has become 0 too.
    settings->UpAxis.SetInt(5);
    settings->UpAxisSign.SetInt(0);
    settings->FrontAxis.SetInt(0);
    settings->FrontAxisSign.SetInt(-7);
    const KrzAxisConvention axes = settings->GetAxisConvention();
    EXPECT_EQ(axes.GetUpAxis(), 0);
    EXPECT_EQ(axes.GetUpSign(), 1);
    EXPECT_EQ(axes.GetFrontAxis(), 0);
    EXPECT_EQ(axes.GetFrontSign(), -1);

    settings->SetAxisConvention(KrzAxisConvention(KrzAxisPreset::ZUpRightHanded));
    EXPECT_EQ(settings->UpAxis.GetInt(), KrzAxisConvention(KrzAxisPreset::ZUpRightHanded).GetUpAxis());
    // Only the scale factor survives: the multiplier 3.0 given here reads back as 1.0.
    settings->SetSceneUnit(KrzSceneUnit(2.54, 3.0));
    EXPECT_EQ(settings->GetSceneUnit().GetScaleFactor(), 2.54);
    EXPECT_EQ(settings->GetSceneUnit().GetMultiplier(), 1.0);
    // The alpha is not kept either: 0.0 goes in and 1.0 comes out.
    settings->SetAmbientColor(KrzColor(0.1, 0.2, 0.3, 0.0));
    EXPECT_EQ(settings->GetAmbientColor(), KrzColor(0.1, 0.2, 0.3, 1.0));
    // A null name is refused and the earlier camera name stays.
    EXPECT_FALSE(settings->SetDefaultCamera(nullptr));
    EXPECT_STREQ(settings->GetDefaultCamera().Text(), "Producer Perspective");
}

TEST_F(GlobalSettingsTest, TimeModeProtocolAndCustomRateResolve)
{
    const KrzTimeProtocol savedProtocol = KrzGetGlobalTimeProtocol();
    struct Row {
        KrzTimeProtocol stored;
        KrzTimeProtocol global;
        KrzTimeProtocol expected;
    };
    // The stored protocol wins unless it is DefaultProtocol; then the global one decides, and if
    // that is DefaultProtocol too the answer is FrameCount.
    const Row rows[] = {
        {KrzTimeProtocol::SMPTE, KrzTimeProtocol::DefaultProtocol, KrzTimeProtocol::SMPTE},
        {KrzTimeProtocol::DefaultProtocol, KrzTimeProtocol::SMPTE, KrzTimeProtocol::SMPTE},
        {KrzTimeProtocol::DefaultProtocol, KrzTimeProtocol::DefaultProtocol, KrzTimeProtocol::FrameCount},
    };
    for (const Row& row : rows) {
        settings->SetTimeProtocol(row.stored);
        KrzSetGlobalTimeProtocol(row.global);
        EXPECT_EQ(settings->GetTimeProtocol(), row.expected);
    }
    // The global protocol outlives this test's object, so the saved one is put back.
    KrzSetGlobalTimeProtocol(savedProtocol);

    // The rate is stored while the mode is not yet Custom, and reading it depends on the mode:
    // 24.5 under Custom, -1.0 once the mode is Frames30.
    settings->SetCustomFrameRate(24.5);
    settings->SetTimeMode(KrzTimeMode::Custom);
    EXPECT_EQ(settings->GetCustomFrameRate(), 24.5);
    settings->SetTimeMode(KrzTimeMode::Frames30);
    EXPECT_EQ(settings->GetCustomFrameRate(), -1.0);

    settings->SetTimeMode(KrzTimeMode::Default);
    EXPECT_EQ(settings->TimeMode.GetEnum(), 0);
    // An earlier user of the global mode in the same process may have set it already, so the
    // fallback to Frames30 is checked only while it is still Default.
    if (KrzGetGlobalTimeMode() == KrzTimeMode::Default) {
        EXPECT_EQ(settings->GetTimeMode(), KrzTimeMode::Frames30);
        EXPECT_EQ(settings->GetCustomFrameRate(), -1.0);
    }
    // The global mode cannot be unset again; this is the test's last use of it.
    KrzSetGlobalTimeMode(KrzTimeMode::Custom, 12.5);
    // The stored mode is still Default, so Custom comes from the global mode here. The rate does
    // not: it is the 24.5 stored earlier, which outlived the mode changes, and not the global
    // 12.5.
    EXPECT_EQ(settings->GetTimeMode(), KrzTimeMode::Custom);
    EXPECT_EQ(settings->GetCustomFrameRate(), 24.5);
    KrzSetGlobalTimeMode(KrzTimeMode::Frames24);
    EXPECT_EQ(settings->GetTimeMode(), KrzTimeMode::Frames24);

    // A copy stores the resolved mode, not "Default".
    KrzGlobalSettings* copy = KrzGlobalSettings::Create(manager, "copy");
    copy->Copy(*settings);
    // Reads the stored number, because GetTimeMode would answer Frames24 for a stored Default as
    // well while the global mode is Frames24.
    EXPECT_EQ(copy->TimeMode.GetEnum(), static_cast<std::int32_t>(KrzTimeMode::Frames24));
    // Frames30 is also what a stored Default resolves to with no global mode set, so later tests
    // in the process read the same either way.
    KrzSetGlobalTimeMode(KrzTimeMode::Frames30);
}

TEST_F(GlobalSettingsTest, MarkersAreStoredAsTextUnderTheirIndex)
{
    KrzStatus status;
    settings->AddTimeMarker(Marker("Intro", 46186158000LL, true), &status);
    EXPECT_EQ(status.code, KrzStatusCode::Success);
    EXPECT_STREQ(MarkerText("0").Text(), "Intro|46186158000|1");
    // The name is stored without escaping, so its own bar looks like a separator. Reading has to
    // take loop and ticks from the last two bars: "A|B|-5|0" gives "A|B", -5 and false.
    settings->AddTimeMarker(Marker("A|B", -5, false), &status);
    EXPECT_STREQ(MarkerText("1").Text(), "A|B|-5|0");
    EXPECT_EQ(settings->GetTimeMarkerCount(), 2);

    const KrzTimeMarker second = settings->GetTimeMarker(1, &status);
    EXPECT_STREQ(second.mName.Text(), "A|B");
    EXPECT_EQ(second.mTime.Get(), -5);
    EXPECT_FALSE(second.mLoop);

    // Index 2 equals the count. Setting only replaces an existing marker and does not append, so
    // this is refused.
    settings->SetTimeMarker(2, Marker("x", 1, false), &status);
    EXPECT_EQ(status.code, KrzStatusCode::IndexOutOfRange);
    // The status still holds the error from the call before, so a successful call has to overwrite
    // it.
    settings->SetTimeMarker(0, Marker("Outro", 7, false), &status);
    EXPECT_EQ(status.code, KrzStatusCode::Success);
    EXPECT_STREQ(MarkerText("0").Text(), "Outro|7|0");

    // The two indices just outside the valid range 0 to 1; both give an empty marker along with
    // the error.
    for (int index : {-1, 2}) {
        const KrzTimeMarker none = settings->GetTimeMarker(index, &status);
        EXPECT_EQ(status.code, KrzStatusCode::IndexOutOfRange) << index;
        EXPECT_TRUE(none.mName.IsEmpty());
    }

    EXPECT_TRUE(settings->SetCurrentTimeMarker(1, &status));
    // A refused index leaves the current marker at 1.
    EXPECT_FALSE(settings->SetCurrentTimeMarker(2, &status));
    EXPECT_EQ(status.code, KrzStatusCode::IndexOutOfRange);
    EXPECT_EQ(settings->GetCurrentTimeMarker(), 1);
    // Removal takes the child properties away and resets the current marker, which would otherwise
    // point past the end.
    settings->RemoveAllTimeMarkers();
    EXPECT_EQ(settings->GetTimeMarkerCount(), 0);
    EXPECT_EQ(settings->GetCurrentTimeMarker(), -1);
    EXPECT_FALSE(settings->FindProperty("TimeMarker").Find("0").IsValid());
    // -1 clears the current marker and is accepted even when there are no markers.
    EXPECT_TRUE(settings->SetCurrentTimeMarker(-1, &status));
}

TEST_F(GlobalSettingsTest, StoredMarkerTextsAreReadSafely)
{
    struct Row {
        const char* text;
        KrzStatusCode code;
        const char* name;
        std::int64_t ticks;
        bool loop;
    };
    // Fractions are cut toward zero: 2.9 gives 2 and -2.9 gives -2. A loop field of 2 reads as
    // false. 9007199254740993 is 2 to the 53rd plus 1, which a double cannot hold, so whole
    // numbers must not be parsed through one. Too few bars, ticks beyond 64 bits and nan are
    // errors.
    const Row rows[] = {
        {"A|100|1", KrzStatusCode::Success, "A", 100, true},
        {"A|B|100|0", KrzStatusCode::Success, "A|B", 100, false},
        {"Long|9007199254740993|1", KrzStatusCode::Success, "Long", 9007199254740993LL, true},
        {"F|2.9|2", KrzStatusCode::Success, "F", 2, false},
        {"N|-2.9|1", KrzStatusCode::Success, "N", -2, true},
        {"abc", KrzStatusCode::UnknownError, "", 0, false},
        {"A|100", KrzStatusCode::UnknownError, "", 0, false},
        {"A|99999999999999999999|1", KrzStatusCode::UnknownError, "", 0, false},
        {"A|1e300|1", KrzStatusCode::UnknownError, "", 0, false},
        {"A|nan|1", KrzStatusCode::UnknownError, "", 0, false},
    };
    for (const Row& row : rows) {
        StoreMarkerText("0", row.text);
        KrzStatus status;
        // A text that fails to parse yields a blank marker, with no half-read name or ticks.
        const KrzTimeMarker marker = settings->GetTimeMarker(0, &status);
        EXPECT_EQ(status.code, row.code) << row.text;
        EXPECT_STREQ(marker.mName.Text(), row.name) << row.text;
        EXPECT_EQ(marker.mTime.Get(), row.ticks) << row.text;
        EXPECT_EQ(marker.mLoop, row.loop) << row.text;
    }
}

TEST_F(GlobalSettingsTest, MarkersLoadedAsPropertiesAreCountedAndKept)
{
    StoreMarkerText("0", "Loaded|10|0");
    StoreMarkerText("1", "Also|20|1");
    EXPECT_EQ(settings->GetTimeMarkerCount(), 2);
    EXPECT_TRUE(settings->SetCurrentTimeMarker(1));
    // The count comes from the loaded children, so the new marker takes index 2; starting from 0
    // would overwrite "Loaded".
    settings->AddTimeMarker(Marker("New", 30, false));
    EXPECT_STREQ(MarkerText("0").Text(), "Loaded|10|0");
    EXPECT_STREQ(MarkerText("2").Text(), "New|30|0");
    EXPECT_EQ(settings->GetTimeMarkerCount(), 3);
}

TEST_F(GlobalSettingsTest, CopiesAndClonesGetExactlyTheSourceMarkers)
{
    settings->AddTimeMarker(Marker("One", 1, false));
    settings->AddTimeMarker(Marker("Two", 2, true));
    settings->SetCurrentTimeMarker(1);
    settings->SetTimeMode(KrzTimeMode::PAL);

    KrzGlobalSettings* copy = KrzGlobalSettings::Create(manager, "copy");
    // The target starts with three markers against the source's two, so a copy that only overwrote
    // by index would leave "Oldest" behind as child "2".
    copy->AddTimeMarker(Marker("Old", 9, false));
    copy->AddTimeMarker(Marker("Older", 8, false));
    copy->AddTimeMarker(Marker("Oldest", 7, false));
    copy->Copy(*settings);

    KrzObject* clone = settings->Clone(1);
    ASSERT_NE(clone, nullptr);
    // Clone answers the base type, so the class is checked before the cast.
    ASSERT_TRUE(clone->IsA(KrzGlobalSettings::ClassId));
    KrzGlobalSettings* cloned = static_cast<KrzGlobalSettings*>(clone);
    for (KrzGlobalSettings* target : {copy, cloned}) {
        ASSERT_EQ(target->GetTimeMarkerCount(), 2);
        EXPECT_STREQ(target->GetTimeMarker(0).mName.Text(), "One");
        EXPECT_STREQ(target->GetTimeMarker(1).mName.Text(), "Two");
        EXPECT_TRUE(target->GetTimeMarker(1).mLoop);
        EXPECT_EQ(target->GetCurrentTimeMarker(), 1);
        EXPECT_EQ(target->GetTimeMode(), KrzTimeMode::PAL);
    }
    EXPECT_FALSE(copy->FindProperty("TimeMarker").Find("2").IsValid());
}

// Restoring the defaults writes the class defaults over whatever the object reads otherwise: its
// own values, or a source's values read through its table (an object made from a source).
TEST_F(GlobalSettingsTest, RestoringTheDefaultsOverridesOwnAndSourceValues)
{
    settings->UnitScaleFactor.SetDouble(2.5);
    settings->SetDefaultCamera("custom");
    settings->SetTimeMode(KrzTimeMode::PAL);
    KrzObject* made = manager->CreateObject(KrzGlobalSettings::ClassId, "reader", nullptr, settings);
    ASSERT_NE(made, nullptr);
    KrzGlobalSettings* reader = static_cast<KrzGlobalSettings*>(made);
    // Confirms that the reader really sees the source's values; without that the restore below
    // would prove nothing.
    ASSERT_EQ(reader->UnitScaleFactor.GetDouble(), 2.5);
    ASSERT_STREQ(reader->GetDefaultCamera().Text(), "custom");

    KrzGlobalSettings* fresh = KrzGlobalSettings::Create(manager, "fresh");
    ASSERT_NE(fresh, nullptr);
    // The order matters: the reader is restored while its source still holds 2.5 and "custom".
    // With the source restored first, the reader could show the defaults merely by reading through
    // it.
    for (KrzGlobalSettings* target : {reader, settings}) {
        target->RestoreDefaultSettings();
        EXPECT_EQ(target->UnitScaleFactor.GetDouble(), 1.0);
        EXPECT_STREQ(target->GetDefaultCamera().Text(), "Producer Perspective");
        EXPECT_EQ(target->TimeMode.GetEnum(), 0);
        krztest::ExpectSameValues(*target, *fresh);
    }
    // A fresh object restored reads the same as before.
    fresh->RestoreDefaultSettings();
    krztest::ExpectSameValues(*fresh, *settings);
    reader->Destroy();
    fresh->Destroy();
}
