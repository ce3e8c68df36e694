// Path access, enumeration texts, labels and the frame-rate record of the IO settings.
#include "KrzIOSettingsFixture.h"
#include "KrzTestAllocHooks.h"

#include "io/KrzIOSettings.h"
#include "objects/KrzManager.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzGlobalSettings.h"
#include "scene/scene/KrzSceneClass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace krzsdk;

// The tests share mManager and mSettings from the base fixture. Many reads pass a default that
// differs from the expected value, so a path that failed to resolve would show up as that default
// instead of passing unnoticed.
class KrzIOSettingsTest : public krztest::KrzIOSettingsFixture {
protected:
    // An enumeration "Import|Test" with the given items and selection.
    KrzProperty MakeEnum(const std::vector<const char*>& items, int selected)
    {
        KrzProperty property = mSettings->AddProperty(mSettings->GetProperty("Import"), "Test",
                                                      KrzGetBuiltInDataType(KrzBuiltInDataType::Enum), "Test",
                                                      nullptr);
        for (const char* item : items) property.AddEnumValue(item);
        // The value goes in by address together with its type code, so the code has to match the
        // int behind the pointer. The items are added first, so the index refers to a list that is
        // already filled.
        property.Set(&selected, KrzTypeCode::Integer);
        return property;
    }
};

TEST_F(KrzIOSettingsTest, PathsResolveFromTheRootOnly)
{
    // A top-level group whose name starts with the root's own letters.
    const KrzProperty lookalike =
        mSettings->AddRootPropertyGroup("IOSRootX", KrzGetBuiltInDataType(KrzBuiltInDataType::KString), "X");
    ASSERT_TRUE(lookalike.IsValid());
    const KrzProperty root = mSettings->GetRootProperty();
    const KrzProperty import = root.Find("Import");
    ASSERT_TRUE(import.IsValid());

    struct Case {
        const char* path;
        KrzProperty expected;  // invalid: no property
    };
    // IOSRootX guards against stripping the root's name as a bare prefix, which would leave "X" to
    // look up instead of the full name. The rows after the resolving ones cover wrong case, the
    // empty path and empty segments at the start, middle or end; none of them may fall back to the
    // nearest existing group.
    const Case kCases[] = {
        {"IOSRoot", root},
        {"IOSRoot|Import", import},
        {"Import", import},
        {"IOSRootX", lookalike},
        {"IOSRoot|IOSRootX", lookalike},
        {"import", KrzProperty()},
        {"IOSROOT|Import", KrzProperty()},
        {"", KrzProperty()},
        {"|", KrzProperty()},
        {"IOSRoot|", KrzProperty()},
        {"Import||AdvOptGrp", KrzProperty()},
        {"Import|", KrzProperty()},
        {"Import|AdvOptGrp|", KrzProperty()},
        {"|Import", KrzProperty()},
    };
    for (const Case& entry : kCases) {
        SCOPED_TRACE(entry.path);
        const KrzProperty found = mSettings->GetProperty(entry.path);
        EXPECT_EQ(found.IsValid(), entry.expected.IsValid());
        if (entry.expected.IsValid()) {
            EXPECT_TRUE(found == entry.expected);
        }
    }
    EXPECT_FALSE(mSettings->GetProperty(nullptr).IsValid());
    EXPECT_TRUE(mSettings->GetPropertyUnder(import, "AdvOptGrp|UnitsGrp").IsValid());
    EXPECT_FALSE(mSettings->GetPropertyUnder(import, "advoptgrp").IsValid());
}

// Getters hand back the caller's default and setters report false. A getter that runs after a
// failed setter still returns its default, so the setter has not created the option on the way.
// The second half repeats the access on options that exist.
TEST_F(KrzIOSettingsTest, MissingPathsGiveDefaultsAndSettersFail)
{
    const char* missing = "Import|NoSuchOption";
    EXPECT_EQ(mSettings->GetIntProp(missing, 42), 42);
    EXPECT_FALSE(mSettings->SetIntProp(missing, 1));
    EXPECT_TRUE(mSettings->GetBoolProp(missing, true));
    EXPECT_FALSE(mSettings->SetBoolProp(missing, false));
    EXPECT_EQ(mSettings->GetDoubleProp(missing, 2.5), 2.5);
    EXPECT_FALSE(mSettings->SetDoubleProp(missing, 1.0));
    EXPECT_EQ(mSettings->GetTimeProp(missing, KrzTimeValue(77)).Get(), 77);
    EXPECT_FALSE(mSettings->SetTimeProp(missing, KrzTimeValue(1)));
    EXPECT_STREQ(mSettings->GetStringProp(missing, "d").Text(), "d");
    EXPECT_FALSE(mSettings->SetStringProp(missing, "x"));
    EXPECT_EQ(mSettings->GetEnumProp(missing, 3), 3);
    EXPECT_STREQ(mSettings->GetEnumString(missing, "none").Text(), "none");
    EXPECT_EQ(mSettings->GetEnumIndex(missing, "A"), -1);
    EXPECT_FALSE(mSettings->ClearEnum(missing));
    EXPECT_FALSE(mSettings->SetFlag(missing, KrzIOSettings::FlagUIHidden, true));
    KrzIOSettings::SetVisibleRecursive(KrzProperty(), true, false);

    // Present options read and write through the typed accessors.
    const char* scale = "Import|AdvOptGrp|UnitsGrp|UnitsScale";
    EXPECT_TRUE(mSettings->SetDoubleProp(scale, 2.54));
    // The comparison is exact, so the value must be kept in double precision; 2.54 narrowed to
    // float and back would differ. The option starts at 1.0 and the default here is 0.0, so
    // neither can pass for the stored value.
    EXPECT_EQ(mSettings->GetDoubleProp(scale, 0.0), 2.54);
    const char* start = "Import|AdvOptGrp|FileFormat|Motion_Base|MotionStart";
    EXPECT_TRUE(mSettings->SetTimeProp(start, KrzTimeValue(123456)));
    EXPECT_EQ(mSettings->GetTimeProp(start, KrzTimeValue(0)).Get(), 123456);
    const char* folder = "Import|IncludeGrp|EmbedTexture|ExtractFolder";
    EXPECT_TRUE(mSettings->SetStringProp(folder, "media/"));
    EXPECT_STREQ(mSettings->GetStringProp(folder, "").Text(), "media/");
}

TEST_F(KrzIOSettingsTest, EnumTextsSelectionAndRemoval)
{
    MakeEnum({"A", "B"}, 1);
    EXPECT_STREQ(mSettings->GetEnumString("Import|Test", "d").Text(), "B");
    // An index of -1 is accepted and means that no item is selected, so the text lookup below
    // returns its default "d" although both items are still there.
    EXPECT_TRUE(mSettings->SetEnumProp("Import|Test", -1));
    EXPECT_STREQ(mSettings->GetEnumString("Import|Test", "d").Text(), "d");
    EXPECT_EQ(mSettings->GetEnumIndex("Import|Test", "B"), 1);
    // GetEnumIndex compares case exactly, while SetEnumByText accepts "b" for "B" and selects
    // index 1. A text that matches no item makes SetEnumByText fail and leaves that selection at
    // 1.
    EXPECT_EQ(mSettings->GetEnumIndex("Import|Test", "b"), -1);
    EXPECT_TRUE(mSettings->SetEnumByText("Import|Test", "b"));
    EXPECT_EQ(mSettings->GetEnumProp("Import|Test", -5), 1);
    EXPECT_FALSE(mSettings->SetEnumByText("Import|Test", "Z"));
    EXPECT_EQ(mSettings->GetEnumProp("Import|Test", -5), 1);
    const KrzProperty property = mSettings->GetProperty("Import|Test");
    EXPECT_TRUE(KrzIOSettings::EnumContains(property, "a"));
    EXPECT_EQ(KrzIOSettings::EnumIndexOf(property, "a", true), 0);
    EXPECT_EQ(KrzIOSettings::EnumIndexOf(property, "a", false), -1);
    EXPECT_TRUE(mSettings->ClearEnum("Import|Test"));
    EXPECT_EQ(property.GetEnumCount(), 0);
    // Clearing removes the items and also takes the stored index from 1 to 0. The option itself
    // remains, which is why the result is 0 and not the default -5.
    EXPECT_EQ(mSettings->GetEnumProp("Import|Test", -5), 0);
}

// The stored index counts positions, so removal has to adjust it: in the second row C is selected
// at 2, removing A moves C to 1, and the index must follow. Matching ignores case, as "b" removes
// "B".
TEST_F(KrzIOSettingsTest, RemovingAnItemKeepsTheSameItemSelected)
{
    struct Case {
        int selected;
        const char* removed;
        bool result;
        int selectedAfter;
        const char* selectedText;  // the item selected afterwards
        int countAfter;
    };
    const Case kCases[] = {
        {1, "b", true, 0, "A", 2},   // the selected item: the selection becomes 0
        {2, "A", true, 1, "C", 2},   // an item before the selected one
        {0, "C", true, 0, "A", 2},   // an item after it
        {1, "Z", false, 1, "B", 3},  // no such item
    };
    for (const Case& entry : kCases) {
        SCOPED_TRACE(entry.removed);
        const KrzProperty property = MakeEnum({"A", "B", "C"}, entry.selected);
        EXPECT_EQ(mSettings->RemoveEnumItem("Import|Test", entry.removed), entry.result);
        EXPECT_EQ(mSettings->GetEnumProp("Import|Test", -5), entry.selectedAfter);
        EXPECT_STREQ(mSettings->GetEnumString("Import|Test", "").Text(), entry.selectedText);
        EXPECT_EQ(property.GetEnumCount(), entry.countAfter);
        // A property removed by hand gives its label list back first.
        mSettings->DetachLabelList(property);
        // Each round adds its own "Import|Test", so the old one has to go before the next is
        // created. Destroy is called on a copy of the handle because the handle itself is const.
        KrzProperty(property).Destroy();
    }
}

TEST_F(KrzIOSettingsTest, LabelsFallBackToEnglish)
{
    const KrzProperty scale = mSettings->GetProperty("Import|AdvOptGrp|UnitsGrp|UnitsScale");
    mSettings->SetUILanguage(KrzIOSettings::LanguageGerman);
    EXPECT_STREQ(mSettings->GetLocalizedLabel(scale).Text(), "Units Conversion Factor");
    KrzIOSettings::GetLabelList(scale)->SetTextAt(KrzIOSettings::LanguageGerman, "Umrechnungsfaktor");
    EXPECT_STREQ(mSettings->GetLocalizedLabel(scale).Text(), "Umrechnungsfaktor");
    mSettings->SetUILanguage(KrzIOSettings::LanguageFrench);
    EXPECT_STREQ(mSettings->GetLocalizedLabel(scale).Text(), "Units Conversion Factor");
    // 99 lies outside the six entries a label list starts with, and the lookup still has to give
    // the English text instead of reading past the end.
    mSettings->SetUILanguage(99);
    EXPECT_STREQ(mSettings->GetLocalizedLabel(scale).Text(), "Units Conversion Factor");

    mSettings->SetLabel(scale, "Scale");
    EXPECT_STREQ(scale.GetLabel(false).Text(), "Scale");
    EXPECT_STREQ(KrzIOSettings::GetLabelList(scale)->GetTextAt(0), "Scale");
    // Attaching again starts a fresh list from the property's label.
    mSettings->AttachLabelList(scale);
    EXPECT_STREQ(KrzIOSettings::GetLabelList(scale)->GetTextAt(KrzIOSettings::LanguageGerman), "");
    mSettings->DetachLabelList(scale);
    EXPECT_EQ(KrzIOSettings::GetLabelList(scale), nullptr);
    EXPECT_STREQ(mSettings->GetLocalizedLabel(scale).Text(), "Scale");

    EXPECT_STREQ(KrzIOSettings::GetImportModeDescription(0), "Adds content to the scene.");
    EXPECT_STREQ(KrzIOSettings::GetImportModeDescription(2),
                 "Updates only animation on matching objects in the scene.");
    EXPECT_STREQ(KrzIOSettings::GetImportModeDescription(3), "");
    EXPECT_STREQ(KrzIOSettings::GetImportModeDescription(-1), "");
}

TEST_F(KrzIOSettingsTest, FlagsAndVisibility)
{
    const KrzProperty include = mSettings->GetProperty("Import|IncludeGrp");
    // The second argument sets or clears the hidden flag on the property. In this call the change
    // also reaches Camera, two levels below; with true as the third argument, further down, the
    // group is shown again while Camera stays hidden.
    KrzIOSettings::SetVisibleRecursive(include, true, false);
    EXPECT_TRUE(include.GetFlag(KrzIOSettings::FlagUIHidden));
    EXPECT_TRUE(mSettings->GetProperty("Import|IncludeGrp|CameraGrp|Camera").GetFlag(KrzIOSettings::FlagUIHidden));
    KrzIOSettings::SetVisibleRecursive(include, false, true);
    EXPECT_FALSE(include.GetFlag(KrzIOSettings::FlagUIHidden));
    EXPECT_TRUE(mSettings->GetProperty("Import|IncludeGrp|CameraGrp|Camera").GetFlag(KrzIOSettings::FlagUIHidden));
    EXPECT_TRUE(mSettings->SetFlag("Import|IncludeGrp", KrzIOSettings::FlagUIPanel, true));
    EXPECT_TRUE(include.GetFlag(KrzIOSettings::FlagUIPanel));
}

TEST_F(KrzIOSettingsTest, InfoRecordsTheirSideAndTimeMode)
{
    const KrzTimeMode previous = KrzGetGlobalTimeMode();
    // The global mode is shared by the whole process. It is fixed at 30 frames so that the
    // fallbacks have a known result, and the saved mode is put back at the end.
    KrzSetGlobalTimeMode(KrzTimeMode::Frames30);
    KrzIOInfo& import = mSettings->GetImportInfo();
    KrzIOInfo& exported = mSettings->GetExportInfo();
    EXPECT_EQ(import.GetSettings(), mSettings);
    EXPECT_EQ(import.GetExportFlag(), 0);
    EXPECT_EQ(exported.GetExportFlag(), 1);
    const char* importRate = "Import|AdvOptGrp|FileFormat|Motion_Base|MotionFrameRate";
    const char* exportRate = "Export|AdvOptGrp|FileFormat|Motion_Base|MotionFrameRate";

    import.SetTimeMode(KrzTimeMode::Default, 0.0);
    EXPECT_EQ(import.GetTimeMode(), KrzTimeMode::Frames30);
    EXPECT_EQ(mSettings->GetDoubleProp(importRate, 0.0), 30.0);
    import.SetTimeMode(KrzTimeMode::Default, 25.0004);
    // 25.0004 is close enough to 25 to select PAL, yet the option keeps the rate exactly as it was
    // passed, not rounded to 25.0.
    EXPECT_EQ(import.GetTimeMode(), KrzTimeMode::PAL);
    EXPECT_EQ(mSettings->GetDoubleProp(importRate, 0.0), 25.0004);
    exported.SetTimeMode(KrzTimeMode::Frames60, 0.0);
    EXPECT_EQ(mSettings->GetDoubleProp(exportRate, 0.0), 60.0);
    EXPECT_EQ(mSettings->GetDoubleProp(importRate, 0.0), 25.0004);

    KrzTimeValue period(99);
    exported.GetFramePeriod(period);
    EXPECT_EQ(period.Get(), KrzTimeValue::TicksPerSecond / 60);

    // With mode 0 the frame-rate option decides; a zero or non-finite rate gives no period, and
    // one frame of the global mode (30 here) stands in so that frames never share one time.
    struct Rate {
        double rate;
        std::int64_t ticks;
    };
    const Rate kRates[] = {
        {0.0, KrzTimeValue::TicksPerSecond / 30},
        {std::numeric_limits<double>::quiet_NaN(), KrzTimeValue::TicksPerSecond / 30},
        {std::numeric_limits<double>::infinity(), KrzTimeValue::TicksPerSecond / 30},
        {-25.0, KrzTimeValue::TicksPerSecond / 30},
        {50.0, KrzTimeValue::TicksPerSecond / 50},
    };
    KrzIOInfo& info = mSettings->GetImportInfo();
    info.SetTimeMode(KrzTimeMode::Default, 0.0);
    for (const Rate& entry : kRates) {
        SCOPED_TRACE(entry.rate);
        // A new record for each rate has no time mode set, so the option is what counts. It is
        // written after Attach, so the period must come from the option's current value: 50.0
        // gives one fiftieth of a second, and -25.0 falls back just as zero does.
        KrzIOInfo fresh;
        fresh.Attach(mSettings, 0);
        ASSERT_TRUE(mSettings->SetDoubleProp(importRate, entry.rate));
        period = KrzTimeValue(99);
        fresh.GetFramePeriod(period);
        EXPECT_EQ(period.Get(), entry.ticks);
    }

    // Reset takes the global mode and writes its rate.
    KrzSetGlobalTimeMode(KrzTimeMode::Frames24);
    info.Reset(0);
    EXPECT_EQ(info.GetTimeMode(), KrzTimeMode::Frames24);
    EXPECT_EQ(mSettings->GetDoubleProp(importRate, 0.0), 24.0);
    KrzSetGlobalTimeMode(previous);
}

TEST_F(KrzIOSettingsTest, FramePeriodFallsBackToTheScenesModeAndCountsAreUnsetUntilWritten)
{
    KrzIOInfo& import = mSettings->GetImportInfo();
    KrzIOInfo& exported = mSettings->GetExportInfo();
    const char* importRate = "Import|AdvOptGrp|FileFormat|Motion_Base|MotionFrameRate";
    const char* importCount = "Import|AdvOptGrp|FileFormat|Motion_Base|MotionFrameCount";
    const char* exportCount = "Export|AdvOptGrp|FileFormat|Motion_Base|MotionFrameCount";
    KrzScene* scene = KrzScene::Create(mManager, "scene");
    ASSERT_NE(scene, nullptr);
    // With a scene as argument the fallback is the scene's own mode, 60 frames here, in place of
    // the global mode used in the previous test.
    scene->GetGlobalSettings()->SetTimeMode(KrzTimeMode::Frames60);
    KrzIOInfo fresh;
    fresh.Attach(mSettings, 0);
    ASSERT_TRUE(mSettings->SetDoubleProp(importRate, 0.0));
    EXPECT_EQ(fresh.GetFramePeriod(scene).Get(), KrzTimeValue::TicksPerSecond / 60);

    // The counts read 0 and stand for the whole motion until something writes them.
    EXPECT_EQ(mSettings->GetIntProp(importCount, -1), 0);
    EXPECT_EQ(mSettings->GetIntProp(exportCount, -1), 0);
    // The stored 0 alone cannot tell an untouched count from one written as 0; IsFrameCountSet
    // tells them apart. While the count is unset, GetFrameCount returns the caller's 17. After 0
    // is written through the plain option path it returns 0.
    EXPECT_FALSE(import.IsFrameCountSet());
    EXPECT_FALSE(exported.IsFrameCountSet());
    EXPECT_EQ(import.GetFrameCount(17), 17);
    ASSERT_TRUE(mSettings->SetIntProp(importCount, 0));
    EXPECT_TRUE(import.IsFrameCountSet());
    EXPECT_EQ(import.GetFrameCount(17), 0);
    EXPECT_FALSE(exported.IsFrameCountSet());
    EXPECT_TRUE(exported.SetFrameCount(5));
    EXPECT_EQ(exported.GetFrameCount(17), 5);
    // Building the groups again keeps what was set.
    mManager->FillIOSettings(mSettings, true);
    // A result of 17 would mean that rebuilding had lost the fact that the count was written, even
    // if the value 0 were still there.
    EXPECT_EQ(import.GetFrameCount(17), 0);
}

// The held ASF model is opaque here: a counting release function stands in for the motion layer's.
std::vector<const void*> gReleasedScenes;
// Records the pointer and frees nothing, which the test needs because its scenes are not real
// objects.
void CountRelease(KrzAsfScene* scene) { gReleasedScenes.push_back(scene); }

TEST_F(KrzIOSettingsTest, ResetReleasesTheAsfSceneOnlyWhenOwned)
{
    // The release function is static and shared by the records, so the earlier one is saved and
    // put back after the last scene has been released.
    const KrzAsfSceneRelease previous = KrzIOInfo::GetAsfSceneRelease();
    KrzIOInfo::SetAsfSceneRelease(&CountRelease);
    gReleasedScenes.clear();
    int storage[3] = {};
    KrzAsfScene* kept = reinterpret_cast<KrzAsfScene*>(&storage[0]);
    KrzAsfScene* ownedScene = reinterpret_cast<KrzAsfScene*>(&storage[1]);
    KrzAsfScene* third = reinterpret_cast<KrzAsfScene*>(&storage[2]);
    KrzIOInfo& info = mSettings->GetImportInfo();
    const char* owned = "Import|AdvOptGrp|FileFormat|Motion_Base|MotionASFSceneOwned";

    // Passing false also writes the ownership option as false, and Reset then neither releases nor
    // forgets the scene.
    info.SetASFScene(kept, false);
    EXPECT_FALSE(mSettings->GetBoolProp(owned, true));
    info.Reset(0);
    EXPECT_EQ(info.GetASFScene(), kept);
    EXPECT_TRUE(gReleasedScenes.empty());

    // A new scene in place of one not owned only forgets the old one.
    info.SetASFScene(ownedScene, true);
    EXPECT_TRUE(mSettings->GetBoolProp(owned, false));
    EXPECT_TRUE(gReleasedScenes.empty());
    // The same scene again is not released; another one releases the owned scene once.
    info.SetASFScene(ownedScene, true);
    EXPECT_TRUE(gReleasedScenes.empty());
    info.SetASFScene(third, true);
    ASSERT_EQ(gReleasedScenes.size(), 1u);
    EXPECT_EQ(gReleasedScenes[0], ownedScene);
    info.Reset(0);
    EXPECT_EQ(info.GetASFScene(), nullptr);
    ASSERT_EQ(gReleasedScenes.size(), 2u);
    EXPECT_EQ(gReleasedScenes[1], third);
    info.Reset(0);
    EXPECT_EQ(gReleasedScenes.size(), 2u);

    // Without the option, the flag given with the scene decides.
    KrzIOInfo bare;
    // Attached to no settings, the record has no ownership option to read. Setting the same scene
    // again with true turns a borrowed scene into an owned one, so the next Reset releases it and
    // the count rises from 2 to 3.
    bare.Attach(nullptr, 0);
    bare.SetASFScene(kept, false);
    bare.Reset(0);
    EXPECT_EQ(bare.GetASFScene(), kept);
    bare.SetASFScene(kept, true);
    bare.Reset(0);
    EXPECT_EQ(bare.GetASFScene(), nullptr);
    EXPECT_EQ(gReleasedScenes.size(), 3u);

    // Settings destroyed with an owned scene release it.
    KrzIOSettings* other = KrzIOSettings::Create(mManager, "Other");
    ASSERT_NE(other, nullptr);
    other->GetExportInfo().SetASFScene(ownedScene, true);
    other->Destroy();
    ASSERT_EQ(gReleasedScenes.size(), 4u);
    EXPECT_EQ(gReleasedScenes[3], ownedScene);
    KrzIOInfo::SetAsfSceneRelease(previous);
}

TEST_F(KrzIOSettingsTest, EachSettingsObjectOwnsItsTree)
{
    // Two objects never share labels or items, and one's destruction leaves the other whole.
    KrzIOSettings* second = KrzIOSettings::Create(mManager, "Second");
    ASSERT_NE(second, nullptr);
    const KrzProperty mine = mSettings->GetProperty("Import|IncludeGrp|MergeMode");
    const KrzProperty theirs = second->GetProperty("Import|IncludeGrp|MergeMode");
    ASSERT_TRUE(theirs.IsValid());
    EXPECT_NE(KrzIOSettings::GetLabelList(mine), KrzIOSettings::GetLabelList(theirs));
    mSettings->SetLabel(mine, "Mine");
    KrzProperty(mine).AddEnumValue("Extra");
    EXPECT_STREQ(theirs.GetLabel(false).Text(), "File content");
    EXPECT_EQ(theirs.GetEnumCount(), 3);
    second->Destroy();
    // Reading the list after the second object is gone would expose a label list shared between
    // the two.
    EXPECT_STREQ(KrzIOSettings::GetLabelList(mine)->GetTextAt(0), "Mine");
}

} // namespace

namespace {

using namespace krzsdk;

// A failed allocation anywhere while a settings tree is built, saved or loaded leaves a smaller
// tree or a false result, never a crash or a leaked block. Every 53rd allocation of a whole run
// is failed in turn, which reaches each step of the builders without a run per allocation.
TEST(KrzIOSettingsAllocation, FailuresWhileBuildingSavingOrLoadingLeakNothing)
{
    const std::string file = ::testing::TempDir() + "krz-alloc-preset-" + std::to_string(::getpid()) + ".xml";
    krztest::KrzTestAllocGuard guard;
    KrzManager* manager = KrzManager::Create();
    ASSERT_NE(manager, nullptr);
    // One cycle builds, saves, loads and destroys a tree. With expectAll false the results are
    // ignored, since a failed allocation may turn either of them false; what counts then is the
    // number of live blocks afterwards.
    auto cycle = [&](bool expectAll) {
        KrzIOSettings* settings = KrzIOSettings::Create(manager, "IOSRoot");
        if (!settings) return;
        const bool written = settings->WriteXMLFile(file.c_str());
        const bool read = settings->ReadXMLFile(file.c_str());
        if (expectAll) {
            EXPECT_TRUE(written);
            EXPECT_TRUE(read);
        }
        settings->Destroy();
    };
    cycle(true);  // names are interned once, by the first tree
    // The baseline is taken with the manager alive and after the first cycle, so what that cycle
    // leaves behind for later trees is not counted as a leak.
    const std::int64_t baseline = guard.LiveBlocks();
    const std::int64_t before = guard.Counts().attempts;
    cycle(true);
    const std::int64_t attempts = guard.Counts().attempts - before;
    // The lower bound keeps the sweep below from becoming nearly empty: with 1001 attempts the
    // step of 53 gives 19 failing runs, at 0, 53 and so on up to 954.
    ASSERT_GT(attempts, 1000);
    EXPECT_EQ(guard.LiveBlocks(), baseline);
    for (std::int64_t index = 0; index < attempts; index += 53) {
        SCOPED_TRACE(index);
        krztest::KrzTestAllocHooks::FailNth(index);
        cycle(false);
        // Failing is switched off before the check, so that an allocation made by the check or by
        // the next round's setup is not hit.
        krztest::KrzTestAllocHooks::StopFailing();
        EXPECT_EQ(guard.LiveBlocks(), baseline);
    }
    manager->Destroy();
    std::remove(file.c_str());
}

} // namespace
