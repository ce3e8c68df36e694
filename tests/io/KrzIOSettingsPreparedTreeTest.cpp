// Settings objects of one manager after its first: each holds the same tree as a first build
// would give, owns it (no edit of one shows in another, label lists included, which the trees
// share until one is handed out), and follows what the tree depends on (the global time mode, the
// versions server, the formats' option builders).
#include "KrzTestAllocHooks.h"
#include "KrzTestFiles.h"

#include "io/KrzFormatRegistry.h"
#include "io/KrzIOSettings.h"
#include "io/KrzStandardOptions.h"
#include "objects/KrzManager.h"
#include "objects/KrzTextList.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using namespace krzsdk;

// Every property of both trees, in order: name, data type, label, flags, label list, items,
// limits and value.
void ExpectSameTree(const KrzProperty& a, const KrzProperty& b, const std::string& path)
{
    // The path grows with the recursion, so a failure names the option it belongs to. A failed
    // ASSERT leaves this call only; the caller goes on with the next sibling.
    SCOPED_TRACE(path);
    ASSERT_EQ(a.IsValid(), b.IsValid());
    // Two invalid properties count as equal, and nothing below could be read from them.
    if (!a.IsValid()) return;
    EXPECT_STREQ(a.GetNameText(), b.GetNameText());
    EXPECT_STREQ(KrzDataType(a.GetPropertyDataType()).GetName(), KrzDataType(b.GetPropertyDataType()).GetName());
    EXPECT_STREQ(a.GetLabel(false).Text(), b.GetLabel(false).Text());
    EXPECT_EQ(a.GetFlags(), b.GetFlags());
    // Asking for a list hands it out, and a handed-out list is no longer shared. After this
    // comparison both trees hold label lists of their own, so a test about shared lists must not
    // run its trees through here first.
    const KrzTextList* labelsA = KrzIOSettings::GetLabelList(a);
    const KrzTextList* labelsB = KrzIOSettings::GetLabelList(b);
    // Once presence is known to match, testing one of the two pointers is enough.
    ASSERT_EQ(labelsA == nullptr, labelsB == nullptr);
    if (labelsA) {
        // Equal texts in the same list object would mean that an edit of one tree shows in the
        // other. This also means the function cannot compare a tree with itself.
        EXPECT_NE(labelsA, labelsB);
        ASSERT_EQ(labelsA->GetCount(), labelsB->GetCount());
        for (int i = 0; i < labelsA->GetCount(); ++i) EXPECT_STREQ(labelsA->GetTextAt(i), labelsB->GetTextAt(i));
    }
    ASSERT_EQ(a.GetEnumCount(), b.GetEnumCount());
    for (int i = 0; i < a.GetEnumCount(); ++i) EXPECT_STREQ(a.GetEnumValue(i), b.GetEnumValue(i));
    EXPECT_EQ(a.HasLowerLimit(), b.HasLowerLimit());
    EXPECT_EQ(a.HasUpperLimit(), b.HasUpperLimit());
    if (a.HasLowerLimit()) {
        EXPECT_EQ(a.GetLowerLimit(), b.GetLowerLimit());
    }
    if (a.HasUpperLimit()) {
        EXPECT_EQ(a.GetUpperLimit(), b.GetUpperLimit());
    }
    // The value is read as all four types whatever the property's own type is. Both sides go
    // through the same conversion, so no switch on the type is needed.
    EXPECT_EQ(a.GetBool(), b.GetBool());
    EXPECT_EQ(a.GetInt(), b.GetInt());
    EXPECT_EQ(a.GetDouble(), b.GetDouble());
    EXPECT_STREQ(a.GetString().Text(), b.GetString().Text());
    KrzProperty childA = a.GetChild();
    KrzProperty childB = b.GetChild();
    // The loop goes on while either side has a child. With 3 children against 4, the fourth round
    // has one invalid side and the ASSERT reports it; a loop that needed both would end quietly
    // after the third.
    for (; childA.IsValid() || childB.IsValid(); childA = childA.GetSibling(), childB = childB.GetSibling()) {
        ASSERT_EQ(childA.IsValid(), childB.IsValid()) << "one tree has more children";
        ExpectSameTree(childA, childB, path + "|" + childA.GetNameText());
    }
}

class KrzIOSettingsPreparedTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The time mode is global to the process and feeds the tree's motion frame rate, so it is
        // saved and set to a known value before any settings object is made.
        mPreviousMode = KrzGetGlobalTimeMode();
        KrzSetGlobalTimeMode(KrzTimeMode::Frames30);
        // A new manager for each test: its first settings object is built row by row, and later
        // ones can be copied from the tree the manager keeps.
        mManager = KrzManager::Create();
        ASSERT_NE(mManager, nullptr);
    }
    void TearDown() override
    {
        if (mManager) mManager->Destroy();
        // The time mode and the versions server outlive the manager, so both are put back here,
        // where it also happens after a test stopped at a failed ASSERT.
        KrzSetGlobalTimeMode(mPreviousMode);
        KrzSetPluginVersionsServer(nullptr);
    }
    // A tree built row by row: the first settings object of a manager of its own.
    static void ExpectAsFirstBuilt(KrzIOSettings* settings)
    {
        // A manager without a kept tree has to build, which gives the reference. The build follows
        // the globals in force now, so call this before changing the time mode or the server the
        // checked settings were made under.
        KrzManager* fresh = KrzManager::Create();
        ASSERT_NE(fresh, nullptr);
        KrzIOSettings* built = KrzIOSettings::Create(fresh, "IOSRoot");
        ASSERT_NE(built, nullptr);
        ExpectSameTree(built->GetRootProperty(), settings->GetRootProperty(), "IOSRoot");
        fresh->Destroy();
    }

    KrzManager* mManager = nullptr;
    KrzTimeMode mPreviousMode = KrzTimeMode::Frames30;
};

TEST_F(KrzIOSettingsPreparedTreeTest, LaterSettingsHoldTheSameTreeAndOwnIt)
{
    // The first object is built and the second copied, so the comparison below sets one way of
    // making a tree against the other.
    KrzIOSettings* first = KrzIOSettings::Create(mManager, "IOSRoot");
    KrzIOSettings* second = KrzIOSettings::Create(mManager, "IOSRoot");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ExpectSameTree(first->GetRootProperty(), second->GetRootProperty(), "IOSRoot");

    // Edits of every shared-looking part of the second tree: label, label list, items, limits,
    // value, flags; a new option under a copied group.
    const char* const kLimited = "Export|IncludeGrp|Animation|CurveFilter|CurveFilterApplyCstKeyRed|CurveFilterCstKeyRedTPrec";
    // This property has a label, a label list and items, and the limited one a lower limit and a
    // value, so two options cover most of the edits below.
    KrzProperty merge = second->GetProperty("Import|IncludeGrp|MergeMode");
    KrzProperty limited = second->GetProperty(kLimited);
    ASSERT_TRUE(merge.IsValid() && limited.IsValid());
    second->SetLabel(merge, KrzString("Changed"));
    ASSERT_TRUE(KrzIOSettings::GetLabelList(merge)->SetTextAt(KrzIOSettings::LanguageGerman, "Inhalt"));
    // Shortens the second tree's list from 6 entries to 5; the others must still count 6.
    KrzIOSettings::GetLabelList(merge)->RemoveAt(5);
    EXPECT_GE(merge.AddEnumValue("Replace"), 0);
    ASSERT_TRUE(second->RemoveEnumItem("Import|PlugInGrp|UILIndex", KrzString("DEU")));
    // Moves the limit from 0.0 to 0.5, then the value from 0.00009 to 0.75. Both old numbers are
    // checked in the other trees.
    ASSERT_TRUE(limited.SetLowerLimit(0.5));
    ASSERT_TRUE(second->SetDoubleProp(kLimited, 0.75));
    ASSERT_TRUE(second->SetFlag("Import|AdvOptGrp|UnitsGrp|UnitsScale", KrzIOSettings::FlagUIHidden, false));
    const KrzProperty group = second->GetProperty("Import|AdvOptGrp|UI");
    ASSERT_TRUE(second->AddProperty(group, "Extra", KrzGetBuiltInDataType(KrzBuiltInDataType::Bool), "Extra", nullptr)
                    .IsValid());

    // Made after the edits, so it shows whether one of them reached the tree the manager copies
    // from, while the first object shows whether one reached a neighbour.
    KrzIOSettings* third = KrzIOSettings::Create(mManager, "IOSRoot");
    ASSERT_NE(third, nullptr);
    for (KrzIOSettings* untouched : {first, third}) {
        SCOPED_TRACE(untouched == first ? "first" : "third");
        const KrzProperty item = untouched->GetProperty("Import|IncludeGrp|MergeMode");
        EXPECT_STREQ(item.GetLabel(false).Text(), "File content");
        const KrzTextList* labels = KrzIOSettings::GetLabelList(item);
        ASSERT_NE(labels, nullptr);
        ASSERT_EQ(labels->GetCount(), 6);
        EXPECT_STREQ(labels->GetTextAt(0), "File content");
        // The list has a place for German but no text in it. "Inhalt" here would mean that the
        // edit was written through a shared list.
        EXPECT_STREQ(labels->GetTextAt(KrzIOSettings::LanguageGerman), "");
        EXPECT_EQ(item.GetEnumCount(), 3);
        EXPECT_EQ(untouched->GetProperty("Import|PlugInGrp|UILIndex").GetEnumCount(), 6);
        const KrzProperty limit = untouched->GetProperty(kLimited);
        EXPECT_EQ(limit.GetLowerLimit(), 0.0);
        EXPECT_EQ(limit.GetDouble(), 0.00009);
        EXPECT_TRUE(untouched->GetProperty("Import|AdvOptGrp|UnitsGrp|UnitsScale").GetFlag(KrzIOSettings::FlagUIHidden));
        EXPECT_FALSE(untouched->GetProperty("Import|AdvOptGrp|UI|Extra").IsValid());
    }
    // The edits must still be there in the tree they were made in; otherwise the checks above
    // would pass for edits that did nothing.
    EXPECT_EQ(second->GetLocalizedLabel(merge), KrzString("Changed"));
    EXPECT_TRUE(second->GetProperty("Import|AdvOptGrp|UI|Extra").IsValid());
    ExpectAsFirstBuilt(third);

    // Settings go in any order; the manager's copy stays usable for the next one.
    first->Destroy();
    second->Destroy();
    // The objects made before are partly gone by now, the built one among them, so this copy
    // cannot depend on their trees.
    KrzIOSettings* fourth = KrzIOSettings::Create(mManager, "IOSRoot");
    ASSERT_NE(fourth, nullptr);
    ExpectSameTree(third->GetRootProperty(), fourth->GetRootProperty(), "IOSRoot");
}

TEST_F(KrzIOSettingsPreparedTreeTest, LaterSettingsFollowTheTimeModeAndTheVersionsServer)
{
    const char* const kRate = "Export|AdvOptGrp|FileFormat|Motion_Base|MotionFrameRate";
    const char* const kUrl = "Import|AdvOptGrp|UI|PluginVersionsURL";
    KrzIOSettings* first = KrzIOSettings::Create(mManager, "IOSRoot");
    ASSERT_NE(first, nullptr);
    // Frames30 gives a rate of 30.0, and the tree the manager keeps from here on holds that
    // number.
    EXPECT_EQ(first->GetDoubleProp(kRate, 0.0), 30.0);

    KrzSetGlobalTimeMode(KrzTimeMode::PAL);
    // The kept tree was made for 30 frames, so replaying it would give 30.0. The 25.0 expected
    // next shows that the change of mode was noticed.
    KrzIOSettings* pal = KrzIOSettings::Create(mManager, "IOSRoot");
    ASSERT_NE(pal, nullptr);
    EXPECT_EQ(pal->GetDoubleProp(kRate, 0.0), 25.0);
    ExpectAsFirstBuilt(pal);
    // A second object under the same mode checks the tree kept after the change, not just the one
    // built because of it.
    KrzIOSettings* palAgain = KrzIOSettings::Create(mManager, "IOSRoot");
    ASSERT_NE(palAgain, nullptr);
    ExpectAsFirstBuilt(palAgain);

    ASSERT_TRUE(KrzSetPluginVersionsServer("versions.example"));
    KrzIOSettings* moved = KrzIOSettings::Create(mManager, "IOSRoot");
    ASSERT_NE(moved, nullptr);
    // The server name fills in the host and the rest of the address stays fixed, so a tree kept
    // from before the call would show another host.
    EXPECT_EQ(moved->GetStringProp(kUrl, KrzString()), KrzString("https://versions.example/us/krz/versions/krzversion.xml"));
    // The rate must still be the PAL one: following the server must not bring back an older time
    // mode.
    EXPECT_EQ(moved->GetDoubleProp(kRate, 0.0), 25.0);
    ExpectAsFirstBuilt(moved);
}

TEST_F(KrzIOSettingsPreparedTreeTest, AHandedOutLabelListIsThePropertysOwn)
{
    const char* const kPath = "Import|IncludeGrp|MergeMode";
    KrzIOSettings* first = KrzIOSettings::Create(mManager, "IOSRoot");
    KrzIOSettings* second = KrzIOSettings::Create(mManager, "IOSRoot");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Nothing has asked for this property's list yet, so it is still shared. Comparing the trees
    // first would have handed it out and left nothing to test.
    const KrzProperty merge = second->GetProperty(kPath);
    ASSERT_TRUE(merge.IsValid());
    {
        // No list of its own can be made: none is handed out, and the shared one stays as it was.
        krztest::KrzTestAllocGuard guard;
        krztest::KrzTestAllocHooks::FailFrom(0);
        EXPECT_EQ(KrzIOSettings::GetLabelList(merge), nullptr);
        // Memory has to be back before the next line, which builds a KrzString for the comparison.
        krztest::KrzTestAllocHooks::StopFailing();
        // Reading a localized label works from the shared list and does not hand it out, so this
        // shows that the failed request changed nothing.
        EXPECT_EQ(second->GetLocalizedLabel(merge), KrzString("File content"));
        KrzTextList* own = KrzIOSettings::GetLabelList(merge);
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(KrzIOSettings::GetLabelList(merge), own);  // handed out once, then kept
        ASSERT_TRUE(own->SetTextAt(KrzIOSettings::LanguageGerman, "Inhalt"));
        // Destroyed inside the guard's scope, because the list handed out above has to be freed
        // before the guard checks for leaks.
        second->Destroy();
    }
    second = nullptr;

    // A preset's English label lands in the loading tree only.
    krztest::KrzTestFolder folder("krz-prepared-labels");
    const std::string file = folder.Path("label.xml");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before ReadXMLFile opens it.
    std::ofstream(file) << R"(<IOSRoot><Import><IncludeGrp><MergeMode lbENU="Loaded"/></IncludeGrp></Import></IOSRoot>)";
    KrzIOSettings* loading = KrzIOSettings::Create(mManager, "IOSRoot");
    ASSERT_NE(loading, nullptr);
    ASSERT_TRUE(loading->ReadXMLFile(file.c_str()));
    EXPECT_EQ(loading->GetLocalizedLabel(loading->GetProperty(kPath)), KrzString("Loaded"));
    // One tree from before the load and one made after it: the first shows a label written to a
    // neighbour, the second one written to the manager's tree.
    for (KrzIOSettings* other : {first, KrzIOSettings::Create(mManager, "IOSRoot")}) {
        ASSERT_NE(other, nullptr);
        const KrzProperty item = other->GetProperty(kPath);
        // German has no text in these lists, so the look-up falls back to the English label. Had
        // "Loaded" reached the shared list, it would appear here.
        other->SetUILanguage(KrzIOSettings::LanguageGerman);
        EXPECT_EQ(other->GetLocalizedLabel(item), KrzString("File content"));
        EXPECT_STREQ(KrzIOSettings::GetLabelList(item)->GetTextAt(0), "File content");
    }
}

TEST_F(KrzIOSettingsPreparedTreeTest, EveryLabelListGoesWithItsSettings)
{
    KrzIOSettings* first = KrzIOSettings::Create(mManager, "IOSRoot");
    ASSERT_NE(first, nullptr);
    // Run before the guard starts, because what the manager allocates once and keeps would
    // otherwise count as a leak of the guarded block.
    KrzIOSettings::Create(mManager, "IOSRoot")->Destroy();  // the manager's own lists grown
    {
        // Shared lists, one handed out, and the lists below a group destroyed without its
        // children (no longer reachable from the root): none outlives the settings.
        krztest::KrzTestAllocGuard guard;
        KrzIOSettings* settings = KrzIOSettings::Create(mManager, "IOSRoot");
        ASSERT_NE(settings, nullptr);
        ASSERT_NE(KrzIOSettings::GetLabelList(settings->GetProperty("Import|IncludeGrp|MergeMode")), nullptr);
        KrzProperty group = settings->GetProperty("Import|AdvOptGrp|UnitsGrp");
        ASSERT_TRUE(group.GetChild().IsValid());
        // The group's own list is let go while the property still exists. Its children keep
        // theirs, and after the group is destroyed no path from the root leads to them.
        settings->DetachLabelList(group);
        ASSERT_TRUE(group.Destroy());
        // Has to free the lists of the unreachable children too, so it cannot find them by walking
        // the tree from the root.
        settings->Destroy();
    }
    KrzIOSettings* next = KrzIOSettings::Create(mManager, "IOSRoot");
    ASSERT_NE(next, nullptr);
    ExpectSameTree(first->GetRootProperty(), next->GetRootProperty(), "IOSRoot");
}

TEST_F(KrzIOSettingsPreparedTreeTest, ATreeBuiltWhileMemoryRanShortIsNotCopied)
{
    // The n-th allocation request of the first build fails: the settings made next, with memory
    // back, hold the whole tree.
    for (const std::int64_t failing : {40, 400, 1500}) {
        SCOPED_TRACE(failing);
        // Each round needs a new manager, because only a manager's first object goes through the
        // full build that the failure is meant to hit.
        KrzManager* manager = KrzManager::Create();
        ASSERT_NE(manager, nullptr);
        {
            // The manager may keep what it allocates during this build and is still alive when the
            // guard ends, so leaks are not checked here.
            krztest::KrzTestAllocGuard guard(krztest::KrzTestAllocGuard::LeakCheck::Off);
            krztest::KrzTestAllocHooks::FailNth(failing);
            // Either outcome is accepted: null, or an object whose tree may be incomplete. What
            // counts is what the manager hands to the next one.
            if (KrzIOSettings* settings = KrzIOSettings::Create(manager, "IOSRoot")) settings->Destroy();
            krztest::KrzTestAllocHooks::StopFailing();
            // Shows that the failure really happened. If the build made fewer requests than the
            // number asked for, this would be 0 and the round would prove nothing.
            EXPECT_EQ(guard.Counts().injectedFailures, 1);
        }
        KrzIOSettings* next = KrzIOSettings::Create(manager, "IOSRoot");
        ASSERT_NE(next, nullptr);
        ExpectAsFirstBuilt(next);
        manager->Destroy();
    }

    // A copy that runs short builds its tree row by row and leaves the manager's tree in place:
    // nothing made inside the run outlives it.
    KrzIOSettings::Create(mManager, "IOSRoot")->Destroy();
    // The first object left a tree to copy from, and this one makes the first copy, so that the
    // rounds below start with a manager that has done both.
    KrzIOSettings::Create(mManager, "IOSRoot")->Destroy();
    for (const std::int64_t failing : {2, 5, 50}) {
        SCOPED_TRACE(failing);
        // The leak check stays on here: the manager is already set up, so a run that fails part
        // way must give back what it allocated.
        krztest::KrzTestAllocGuard guard;
        krztest::KrzTestAllocHooks::FailNth(failing);
        if (KrzIOSettings* settings = KrzIOSettings::Create(mManager, "IOSRoot")) settings->Destroy();
        krztest::KrzTestAllocHooks::StopFailing();
    }
}

TEST_F(KrzIOSettingsPreparedTreeTest, ACopiedTreeKeepsItsLabelsWhenTheManagersTreeIsReplaced)
{
    const char* const kMerge = "Import|IncludeGrp|MergeMode";
    const char* const kScale = "Import|AdvOptGrp|UnitsGrp|UnitsScale";
    KrzIOSettings::Create(mManager, "IOSRoot")->Destroy();
    KrzIOSettings* copied = KrzIOSettings::Create(mManager, "IOSRoot");
    // Nothing asks for this tree's lists before the replacement, so it stays dependent on those it
    // shares with the tree it was copied from.
    KrzIOSettings* untouched = KrzIOSettings::Create(mManager, "IOSRoot");
    ASSERT_NE(copied, nullptr);
    ASSERT_NE(untouched, nullptr);
    // Another time mode: the next settings are built and their tree replaces the manager's.
    KrzSetGlobalTimeMode(KrzTimeMode::PAL);
    // This object is built for PAL and its tree takes the place of the manager's, so the older
    // lists now have to live on for the two copies alone.
    KrzIOSettings::Create(mManager, "IOSRoot")->Destroy();
    // Copied from the new tree, so the block below runs with copies of both the replaced and the
    // current tree alive.
    KrzIOSettings* later = KrzIOSettings::Create(mManager, "IOSRoot");
    ASSERT_NE(later, nullptr);
    const KrzProperty laterGroup = later->GetProperty("Import|AdvOptGrp|UI");
    // Done before the guard starts: adding the same option name to the other tree inside the block
    // then allocates nothing that stays behind.
    ASSERT_TRUE(later->AddProperty(laterGroup, "Extra", KrzGetBuiltInDataType(KrzBuiltInDataType::Bool), "Extra", nullptr)
                    .IsValid());  // the name is kept for the process from here on

    {
        // Labels read, one list handed out and changed, one let go, options added: nothing made
        // here outlives the settings, and no other tree sees a change.
        krztest::KrzTestAllocGuard guard;
        copied->SetUILanguage(KrzIOSettings::LanguageGerman);
        // Falls back to English without handing the list out. After the edit below, the same call
        // returns "Inhalt", so the look-up reads the property's own list once there is one.
        EXPECT_EQ(copied->GetLocalizedLabel(copied->GetProperty(kMerge)), KrzString("File content"));
        KrzTextList* own = KrzIOSettings::GetLabelList(copied->GetProperty(kMerge));
        ASSERT_NE(own, nullptr);
        ASSERT_TRUE(own->SetTextAt(KrzIOSettings::LanguageGerman, "Inhalt"));
        EXPECT_EQ(copied->GetLocalizedLabel(copied->GetProperty(kMerge)), KrzString("Inhalt"));
        // Letting a list go must work while it is still shared. This property then has none, and
        // the same property in the other trees keeps its own, as the loop below checks.
        copied->DetachLabelList(copied->GetProperty(kScale));
        EXPECT_EQ(KrzIOSettings::GetLabelList(copied->GetProperty(kScale)), nullptr);
        copied->SetLabel(copied->GetProperty("Import|IncludeGrp"), KrzString("Renamed"));
        const KrzProperty group = copied->GetProperty("Import|AdvOptGrp|UI");
        ASSERT_TRUE(copied->AddProperty(group, "Extra", KrzGetBuiltInDataType(KrzBuiltInDataType::Bool), "Extra", nullptr)
                        .IsValid());
        // An option added to a copied tree gets a label list as well, beside the shared ones of
        // its neighbours.
        ASSERT_NE(KrzIOSettings::GetLabelList(copied->GetProperty("Import|AdvOptGrp|UI|Extra")), nullptr);
        copied->Destroy();
    }
    // One tree shares lists with the replaced tree and the other with the current one; neither may
    // show "Inhalt", the missing list or "Renamed".
    for (KrzIOSettings* other : {untouched, later}) {
        SCOPED_TRACE(other == untouched ? "copied before" : "copied after");
        other->SetUILanguage(KrzIOSettings::LanguageGerman);
        EXPECT_EQ(other->GetLocalizedLabel(other->GetProperty(kMerge)), KrzString("File content"));
        EXPECT_NE(KrzIOSettings::GetLabelList(other->GetProperty(kScale)), nullptr);
        EXPECT_STREQ(KrzIOSettings::GetLabelList(other->GetProperty("Import|IncludeGrp"))->GetTextAt(0), "Include");
    }
    // The tree copied before the replacement still holds the replaced tree's lists; it goes last.
    later->Destroy();
    EXPECT_FALSE(untouched->GetProperty("Import|AdvOptGrp|UI|Extra").IsValid());
    // The last user of the replaced tree's lists, so they must have lasted until here even though
    // the manager gave up that tree long before.
    untouched->Destroy();
}

TEST_F(KrzIOSettingsPreparedTreeTest, PathLookUpsOfACopiedTreeFollowItsOwnChanges)
{
    KrzIOSettings::Create(mManager, "IOSRoot")->Destroy();
    // The second object is the one under test, since look-ups in a copy start from what was known
    // about the tree it came from.
    KrzIOSettings* settings = KrzIOSettings::Create(mManager, "IOSRoot");
    ASSERT_NE(settings, nullptr);
    const KrzDataType boolType = KrzGetBuiltInDataType(KrzBuiltInDataType::Bool);
    const bool on = true;

    // An option removed and one of its name made again; a group removed without its children;
    // a new option beside copied ones, and a second one of a copied option's name.
    KrzProperty removed = settings->GetProperty("Import|AdvOptGrp|UnitsGrp|UnitsScale");
    ASSERT_TRUE(removed.Destroy());
    // The path now names another property than the one in the copy. A remembered answer would give
    // the destroyed one; the label "Again" tells them apart.
    ASSERT_TRUE(settings->AddProperty(settings->GetProperty("Import|AdvOptGrp|UnitsGrp"), "UnitsScale", boolType,
                                      "Again", &on)
                    .IsValid());
    KrzProperty group = settings->GetProperty("Import|AdvOptGrp|Dxf");
    ASSERT_TRUE(group.GetChild().IsValid());
    settings->DetachLabelList(group);
    // The children are not destroyed with the group, so WeldVertices still exists but its path
    // must no longer find it.
    ASSERT_TRUE(group.Destroy());
    const KrzProperty ui = settings->GetProperty("Import|AdvOptGrp|UI");
    ASSERT_TRUE(settings->AddProperty(ui, "Extra", boolType, "Extra", &on).IsValid());
    // Taken before the twin is added, so it refers to the first of the two properties that will
    // share this name.
    const KrzProperty merge = settings->GetProperty("Import|IncludeGrp|MergeMode");
    ASSERT_TRUE(settings->AddProperty(settings->GetProperty("Import|IncludeGrp"), "MergeMode", boolType, "Twin", &on)
                    .IsValid());

    const KrzProperty root = settings->GetRootProperty();
    for (const char* path : {"Import|AdvOptGrp|UnitsGrp|UnitsScale", "Import|AdvOptGrp|UnitsGrp", "Import|AdvOptGrp|Dxf",
                             "Import|AdvOptGrp|Dxf|WeldVertices", "Import|AdvOptGrp|UI|Extra",
                             "Import|IncludeGrp|MergeMode", "Import|AdvOptGrp|UI", "Export|IncludeGrp|MergeMode",
                             "Import|Missing", "Import||UI", ""}) {
        SCOPED_TRACE(path);
        // FindHierarchical, called on the root, serves as the reference for GetProperty. Removed,
        // re-made, doubled, untouched, missing and malformed paths must give the same property
        // both ways.
        EXPECT_TRUE(settings->GetProperty(path) == root.FindHierarchical(path, true));
    }
    EXPECT_EQ(settings->GetProperty("Import|AdvOptGrp|UnitsGrp|UnitsScale").GetLabel(false), KrzString("Again"));
    EXPECT_FALSE(settings->GetProperty("Import|AdvOptGrp|Dxf|WeldVertices").IsValid());
    EXPECT_TRUE(settings->GetProperty("Import|AdvOptGrp|UI|Extra").IsValid());
    // Of two siblings with one name, the path leads to the one that was there first, not to the
    // newly added twin.
    EXPECT_TRUE(settings->GetProperty("Import|IncludeGrp|MergeMode") == merge);

    // The next copy has every option again.
    KrzIOSettings* next = KrzIOSettings::Create(mManager, "IOSRoot");
    // The removals and additions above belong to one copy; this one must come out as if they had
    // not been made.
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(next->GetProperty("Import|AdvOptGrp|Dxf|WeldVertices").IsValid());
    EXPECT_EQ(next->GetProperty("Import|AdvOptGrp|UnitsGrp|UnitsScale").GetLabel(false),
              KrzString("Units Conversion Factor"));
    EXPECT_FALSE(next->GetProperty("Import|AdvOptGrp|UI|Extra").IsValid());
}

int gBuilderCalls = 0;

bool AddExtraOption(KrzIOSettings* settings, void*)
{
    // Counted before the value is taken, so the first tree built after a reset to 0 gets 1 and the
    // second gets 2.
    ++gBuilderCalls;
    const KrzProperty group = settings->GetProperty("Import|AdvOptGrp|FileFormat");
    const std::int32_t value = gBuilderCalls;
    // The result tells the caller whether the option was added; it is false if the group was
    // missing and no valid property came back.
    return settings->AddProperty(group, "ExtraFormat", KrzGetBuiltInDataType(KrzBuiltInDataType::Integer), "Extra",
                                 &value)
        .IsValid();
}

void* ExtraReader(std::int32_t request, std::uint32_t)
{
    static const char* const extensions[] = {"xtra", nullptr};
    static const char* const descriptions[] = {"Extra", nullptr};
    // The arrays are const throughout, so the cast is needed to return them as void*. Requests
    // other than these two get null.
    if (request == InfoExtensions) return const_cast<char**>(extensions);
    if (request == InfoDescriptions) return const_cast<char**>(descriptions);
    return nullptr;
}

TEST_F(KrzIOSettingsPreparedTreeTest, AnOptionsBuilderOfTheHostRunsForEverySettingsObject)
{
    // Made before the builder is registered, so the manager already keeps a tree without the extra
    // option when the rounds start.
    KrzIOSettings* before = KrzIOSettings::Create(mManager, "IOSRoot");
    ASSERT_NE(before, nullptr);
    EXPECT_FALSE(before->GetProperty("Import|AdvOptGrp|FileFormat|ExtraFormat").IsValid());

    // The builder may give each tree something else (here its call count), so it is never
    // replayed from a copy.
    gBuilderCalls = 0;
    int first = -1, count = 0;
    // The creation function is null because the test does not open this format; it is registered
    // for its options builder. One extension gives the count of 1 checked next.
    mManager->GetFormatRegistry()->AddReaderFormats(nullptr, &ExtraReader, first, count, &AddExtraOption);
    ASSERT_EQ(count, 1);
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        KrzIOSettings* settings = KrzIOSettings::Create(mManager, "IOSRoot");
        ASSERT_NE(settings, nullptr);
        // One call for each object: fewer would mean a replayed tree, more a builder run twice for
        // the same settings.
        EXPECT_EQ(gBuilderCalls, round);
        // A tree replayed from round 1 would show 1 in round 2, where 2 is expected.
        EXPECT_EQ(settings->GetIntProp("Import|AdvOptGrp|FileFormat|ExtraFormat", 0), round);
        // The standard options must be there beside the builder's, whichever way they were made.
        EXPECT_TRUE(settings->GetProperty("Import|AdvOptGrp|Dxf|WeldVertices").IsValid());
    }
}

} // namespace
