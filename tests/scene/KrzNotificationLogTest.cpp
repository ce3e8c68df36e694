// The notification log: categories and occurrences, written lines, output through the display
// hooks, views, the log file and the manager's log.
#include "KrzSceneTestSupport.h"
#include "KrzTestAllocHooks.h"

#include "foundation/KrzMessageEmitter.h"
#include "scene/deformation/KrzNotificationLog.h"
#include "scene/scene/KrzNode.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace krztest {
namespace {

using namespace krzsdk;
namespace fs = std::filesystem;

// A log that records what its hooks are asked to show and keeps its file in a folder of its own.
class RecordingLog : public KrzNotificationLog {
public:
    // The folder parameter decides where the file goes: left empty, GetLogFolder() falls back to
    // the base class, as in the fixture below. The file tests pass a temporary folder instead.
    RecordingLog(KrzManager* manager, const char* name = "", std::string folder = "")
        : KrzNotificationLog(manager, name, "Header of the log"), mFolder(std::move(folder))
    {
    }
    void GetLogFolder(KrzString& folder) noexcept override
    {
        if (mFolder.empty()) return KrzNotificationLog::GetLogFolder(folder);
        folder = KrzString(mFolder.c_str());
    }
    // Records the title, and adds ":" and the detail text when detailIndex is 0 or more, so detail
    // 1 of an entry "T" holding "a" and "b" is kept as "T:b". A null entry is recorded as "(null)"
    // and answered with false, which is the result that Output() is expected to hand back.
    bool ShowEntry(bool, const KrzNotificationEntry* entry, int detailIndex) noexcept override
    {
        std::string text = entry ? entry->GetTitle().Text() : "(null)";
        if (entry && detailIndex >= 0) text += std::string(":") + entry->GetDetail(detailIndex)->Text();
        shown.push_back(text);
        return entry != nullptr;
    }
    void OpenHook1() noexcept override { ++opens; }
    void CloseHook1() noexcept override { ++closes; }
    std::vector<std::string> shown;
    int opens = 0;
    int closes = 0;

private:
    std::string mFolder;
};

// Each test starts with an open log of the fixture's manager, given no name and no folder. The log
// is a raw pointer owned by the fixture, so a test may close and reopen it but must not delete it.
class NotificationLogTest : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        log = new RecordingLog(manager);
        log->Open();
    }
    void TearDown() override
    {
        // The log was built on the manager pointer, so it goes before the base class tears its own
        // state down.
        delete log;
        SceneTest::TearDown();
    }
    // A closed log answers a null text while an open one with nothing written answers "". The
    // marker keeps the two apart in comparisons and keeps a null pointer out of std::string.
    std::string Text() const { return log->GetLogText() ? log->GetLogText() : "(closed)"; }
    RecordingLog* log = nullptr;
};

TEST_F(NotificationLogTest, OpenRegistersTheStandardCategoriesInactive)
{
    ASSERT_EQ(log->GetCategoryCount(), 8);
    // Position and id are different keys: position 6 holds id 7 and position 7 holds id 6.
    // GetCategoryAt() takes the position and GetCategory() the id, and both must lead to the same
    // entry object.
    const std::int32_t order[] = {0, 1, 2, 3, 4, 5, 7, 6};
    for (int i = 0; i < 8; ++i) {
        const KrzNotificationEntry* category = log->GetCategoryAt(i);
        ASSERT_NE(category, nullptr);
        EXPECT_EQ(category, log->GetCategory(order[i]));
        EXPECT_TRUE(category->IsInactive());
        EXPECT_EQ(category->GetDetailCount(), 0);
    }
    EXPECT_STREQ(log->GetCategory(0)->GetTitle().Text(), "BindPose - Invalid BindPose");
    EXPECT_STREQ(log->GetCategory(1)->GetDescription().Text(), "The pRoot pointer is NULL.");
    EXPECT_EQ(log->GetCategory(1)->GetLevel(), 1);
    EXPECT_STREQ(log->GetCategory(5)->GetTitle().Text(), "BindPose - Mismatched Matrices");
    EXPECT_EQ(log->GetCategory(5)->GetLevel(), 2);
    EXPECT_STREQ(log->GetCategory(6)->GetTitle().Text(), "Embed Media:");
    EXPECT_STREQ(log->GetCategory(7)->GetTitle().Text(), "Reading or writing file.");
    EXPECT_EQ(log->GetOccurrenceCount(), 0);
    EXPECT_EQ(log->opens, 1);

    // Inactive categories write nothing.
    log->WriteToLog(0, -1);
    EXPECT_EQ(Text(), "");

    // A category registered again keeps its texts; a new one is added inactive.
    EXPECT_EQ(log->AddCategory(7, "Other", "Other text", 1), 7);
    EXPECT_STREQ(log->GetCategory(7)->GetTitle().Text(), "Reading or writing file.");
    // The level 1 passed with the repeated id is dropped just like the texts.
    EXPECT_EQ(log->GetCategory(7)->GetLevel(), 2);
    // Ids may leave gaps: 9 is accepted although no 8 exists, and it lands at position 8, the next
    // free one.
    EXPECT_EQ(log->AddCategory(9, "Unsupported NURBS", "d", 2), 9);
    EXPECT_EQ(log->GetCategoryCount(), 9);
    EXPECT_EQ(log->GetCategoryAt(8), log->GetCategory(9));
    EXPECT_EQ(log->GetCategoryAt(9), nullptr);
}

TEST_F(NotificationLogTest, DetailsAreKeptOnceAndEveryReportIsAnOccurrence)
{
    EXPECT_EQ(log->AddDetail(2, "Hips"), 0);
    // The return value is the index of the new occurrence, not of the detail. A repeated text
    // therefore still answers 1, while the category goes on holding a single "Hips".
    EXPECT_EQ(log->AddDetail(2, "Hips"), 1);
    const KrzNotificationEntry* category = log->GetCategory(2);
    EXPECT_FALSE(category->IsInactive());
    ASSERT_EQ(category->GetDetailCount(), 1);
    EXPECT_STREQ(category->GetDetail(0)->Text(), "Hips");
    KrzNotificationEntry* entry = nullptr;
    // The result is the index of the detail that the occurrence added. It is -1 when the
    // occurrence added no text, and -2 when there is no such occurrence, in which case the entry
    // is set to null.
    EXPECT_EQ(log->GetOccurrence(0, entry), 0);
    EXPECT_EQ(entry, category);
    EXPECT_EQ(log->GetOccurrence(1, entry), -1);  // the text was already there

    // Unknown or negative ids and a null object report nothing.
    const int before = log->GetOccurrenceCount();
    EXPECT_EQ(log->AddDetail(42, "x"), -1);
    EXPECT_EQ(log->AddDetail(-1, "x"), -1);
    EXPECT_EQ(log->AddDetail(3, static_cast<const KrzObject*>(nullptr)), -1);
    EXPECT_EQ(log->GetOccurrenceCount(), before);
    EXPECT_TRUE(log->GetCategory(3)->IsInactive());

    // The category as a whole, and an object's current name.
    EXPECT_EQ(log->AddDetail(3), 2);
    // A report without text makes the category active and counts as an occurrence, but stores no
    // empty detail. The next text therefore still becomes detail 0.
    EXPECT_EQ(log->GetCategory(3)->GetDetailCount(), 0);
    KrzNode* node = KrzNode::Create(manager, "Spine");
    EXPECT_EQ(log->AddDetail(3, node), 3);
    EXPECT_STREQ(log->GetDetail(3, 0), "Spine");
    EXPECT_EQ(log->GetOccurrence(3, entry), 0);
    // Occurrences 0 and 1 came from "Hips", 2 from the whole category and 3 from the node, so 4 is
    // the first index past the end.
    EXPECT_EQ(log->GetOccurrence(4, entry), -2);
    EXPECT_EQ(log->GetOccurrence(-1, entry), -2);
    EXPECT_EQ(entry, nullptr);

    // Many distinct texts: each once, in their order.
    for (int i = 0; i < 2000; ++i) log->AddDetail(4, std::to_string(i % 1000).c_str());
    // The 2000 calls repeat the texts "0" to "999" twice. The second round finds them stored, so
    // 1000 details remain and text 999 keeps index 999.
    ASSERT_EQ(log->GetDetailCount(4), 1000);
    EXPECT_STREQ(log->GetDetail(4, 999), "999");
}

TEST_F(NotificationLogTest, LinesOfCategoriesAndOccurrences)
{
    // Short texts and a category of its own let the whole written line be compared, not just
    // searched for.
    ASSERT_EQ(log->AddCategory(20, "T", "D", 2), 20);
    log->AddDetail(20, "a");
    log->AddDetail(20, "b");
    // Kind 1 selects occurrences and kind 0 categories. Occurrence 1 is the report of "b", so its
    // line carries that detail and leaves out "a".
    log->WriteToLog(1, 1);
    EXPECT_EQ(Text(), "[WARNING] T - D b");
    // The new category sits at the last position, 8, which is what kind 0 expects here rather than
    // the id 20. Its line gathers both details, and it is appended to the earlier line with no
    // separator.
    log->WriteToLog(0, log->GetCategoryCount() - 1);
    EXPECT_EQ(Text(), "[WARNING] T - D b[WARNING] T - D a b");

    const struct {
        std::int32_t level;
        const char* line;
    } levels[] = {{1, "[ERROR  ] E - d"}, {4, "[INFO   ] E - d"}, {8, "[ERROR  ] E - d"}, {6, "[WARNING] E - d"}};
    // Level 6 is 2 and 4 together and is written as a warning, so 2 wins over 4. Level 8 has none
    // of the bits 1, 2 and 4 and is written as an error.
    for (const auto& row : levels) {
        // Reopening empties both the text and the categories. Without it, category 30 would keep
        // the level of the first row and the lines would pile up in Text().
        log->Close();
        log->Open();
        ASSERT_EQ(log->AddCategory(30, "E", "d", row.level), 30);
        log->AddDetail(30);
        // Index -1 stands for the whole list. Only category 30 is active, so the eight standard
        // ones add nothing and the text is exactly one line.
        log->WriteToLog(0, -1);
        EXPECT_EQ(Text(), row.line);
    }
    // Out of range or a bad kind write nothing.
    log->WriteToLog(1, 5);
    log->WriteToLog(0, 99);
    log->WriteToLog(2, 0);
    // -1 is the one negative index with a meaning; -2 is treated as out of range.
    log->WriteToLog(0, -2);
    log->WriteEntryToLog(nullptr, -1);
    EXPECT_EQ(Text(), levels[3].line);
}

TEST_F(NotificationLogTest, OutputShowsThroughTheHooksAndWritesUnlessShowOnly)
{
    log->AddDetail(3, "Arm");
    log->AddDetail(3, "Leg");
    // The list is emptied so that the comparison below covers nothing but the Output() calls.
    log->shown.clear();
    // The last argument asks for showing only: the hook receives occurrence 1 with its detail
    // "Leg", and the log text stays empty.
    EXPECT_TRUE(log->Output(1, 1, true));
    EXPECT_EQ(log->shown, (std::vector<std::string>{"BindPose - Incomplete BindPose [link nodes]:Leg"}));
    EXPECT_EQ(Text(), "");
    EXPECT_FALSE(log->Output(1, 7, false));  // no such occurrence: nothing shown
    EXPECT_EQ(log->shown.size(), 1u);
    EXPECT_FALSE(log->Output(0, 50, true));  // a null category is shown; the hook answers false
    EXPECT_FALSE(log->Output(0, -2, true));
    // Kinds other than 0 and 1 are refused, even with the index -1 that otherwise means the whole
    // list.
    EXPECT_FALSE(log->Output(3, -1, true));

    log->shown.clear();
    // Here the category is named by its id, not by its position. The hook is called twice, yet the
    // text holds "Arm Leg" side by side, so both details were written on one line.
    EXPECT_TRUE(log->OutputCategory(3, 1, false));
    EXPECT_EQ(log->shown.size(), 2u);
    EXPECT_NE(Text().find("[WARNING] BindPose - Incomplete BindPose [link nodes]"), std::string::npos);
    EXPECT_NE(Text().find("Arm Leg"), std::string::npos);
    EXPECT_FALSE(log->OutputCategory(3, 2, false));
    EXPECT_FALSE(log->OutputCategory(77, 0, false));

    log->shown.clear();
    EXPECT_TRUE(log->OutputMessage("Once", "just this", 4, true));
    // The recorded text has no ":" part, which means the hook received the entry with a negative
    // detail index.
    EXPECT_EQ(log->shown, (std::vector<std::string>{"Once"}));
    EXPECT_EQ(log->GetCategoryCount(), 8);  // the message is not kept
}

TEST_F(NotificationLogTest, ViewsFilterByLevelAndKind)
{
    log->AddDetail(1);              // an error
    log->AddDetail(2, "Hips");      // warnings from here
    log->AddDetail(2, "Hips");
    log->AddDetail(2, "Spine");
    log->AddDetail(6, "tex.png");

    // The arguments after the log are a mask of levels, the kind (1 for occurrences, 0 for
    // categories) and whether to leave the details out. Five reports were made; mask 2 drops the
    // error of category 1 and leaves four.
    KrzNotificationView occurrences(log, 2, 1, false);
    ASSERT_EQ(occurrences.GetCount(), 4);
    // The second report of "Hips" added no text, so the view gives it an empty detail. It is still
    // listed, which keeps the view in the order of the reports.
    const char* details[] = {"Hips", "", "Spine", "tex.png"};
    for (int i = 0; i < 4; ++i) {
        const KrzNotificationEntry* entry = occurrences.GetEntry(i);
        ASSERT_EQ(entry->GetDetailCount(), 1);
        EXPECT_STREQ(entry->GetDetail(0)->Text(), details[i]);
        EXPECT_EQ(entry->GetLevel(), 2);
        EXPECT_FALSE(entry->IsInactive());
    }

    // Mask 3 is 1 and 2 together, so errors and warnings both pass. Inactive categories are left
    // out even though their level matches.
    KrzNotificationView categories(log, 3, 0, false);
    ASSERT_EQ(categories.GetCount(), 3);  // the error and the two active warnings
    // Entry 1 is category 2, reported three times but holding only "Hips" and "Spine".
    EXPECT_EQ(categories.GetEntry(1)->GetDetailCount(), 2);
    KrzNotificationView bare(log, 2, 0, true);
    ASSERT_EQ(bare.GetCount(), 2);
    EXPECT_EQ(bare.GetEntry(0)->GetDetailCount(), 0);

    // The cursor: before the first, then through and past both ends.
    EXPECT_EQ(bare.GetCursor(), -1);
    // Next() does not start the walk: until First() is called the cursor stays before the list,
    // and both directions answer null.
    EXPECT_EQ(bare.Next(), nullptr);
    EXPECT_EQ(bare.Previous(), nullptr);
    EXPECT_EQ(bare.First(), bare.GetEntry(0));
    EXPECT_EQ(bare.Next(), bare.GetEntry(1));
    EXPECT_EQ(bare.Next(), nullptr);
    // Going past the end again does not move the cursor further, so a single Previous() afterwards
    // is enough to reach the last entry.
    EXPECT_EQ(bare.Next(), nullptr);
    EXPECT_EQ(bare.Previous(), bare.GetEntry(1));
    EXPECT_EQ(bare.Previous(), bare.GetEntry(0));
    EXPECT_EQ(bare.Previous(), nullptr);
    EXPECT_EQ(bare.GetCursor(), -1);
    // A mask of 0 matches no level, so this view is empty, and OutputView() answers false for it
    // just as it does for a null view.
    KrzNotificationView none(log, 0, 1, false);
    EXPECT_EQ(none.First(), nullptr);
    EXPECT_FALSE(log->OutputView(&none, true));
    EXPECT_FALSE(log->OutputView(nullptr, true));

    log->shown.clear();
    // The cursor is moved off its start on purpose: OutputView() must still show all four entries,
    // not just those after the cursor, and leave the cursor at -1.
    occurrences.First();
    EXPECT_TRUE(log->OutputView(&occurrences, false));
    EXPECT_EQ(log->shown.size(), 4u);
    EXPECT_EQ(occurrences.GetCursor(), -1);
    EXPECT_NE(Text().find("[WARNING] BindPose - Incomplete BindPose [nodes parents] - The following parent and/or "
                          "ancestor node(s) is/are not part of the BindPose definition. Spine"),
              std::string::npos);
}

TEST_F(NotificationLogTest, ClosedLogAnswersNeutrally)
{
    log->AddDetail(2, "Hips");
    log->Close();
    EXPECT_EQ(log->closes, 1);
    EXPECT_EQ(log->GetCloseResult(), 1);
    log->Close();  // already closed: nothing
    EXPECT_EQ(log->closes, 1);
    // The counts answer -1 when closed, so a caller can tell a closed log from an open one with no
    // occurrences, which answers 0.
    EXPECT_EQ(log->GetCategoryCount(), -1);
    EXPECT_EQ(log->GetOccurrenceCount(), -1);
    EXPECT_EQ(log->GetCategory(2), nullptr);
    EXPECT_EQ(log->GetCategoryAt(0), nullptr);
    // On a closed log GetOccurrence() answers 0, the same number as a valid first detail. The null
    // entry is what tells a caller that there is nothing to read.
    KrzNotificationEntry* entry = log->GetCategoryAt(0);
    EXPECT_EQ(log->GetOccurrence(0, entry), 0);
    EXPECT_EQ(entry, nullptr);
    EXPECT_FALSE(log->Output(0, -1, false));
    EXPECT_FALSE(log->OutputMessage("t", "d", 1, false));
    EXPECT_EQ(log->GetLogText(), nullptr);
    KrzNotificationView view(log, 7, 0, false);
    EXPECT_EQ(view.GetCount(), 0);

    // Opening again starts afresh; opening an open log closes it first.
    log->Open();
    EXPECT_EQ(log->GetOccurrenceCount(), 0);
    log->AddDetail(2, "Hips");
    // No Close() is called in between, so the second closing counted below comes from Open()
    // itself, and the report of "Hips" is gone.
    log->Open();
    EXPECT_EQ(log->closes, 2);
    EXPECT_EQ(log->GetOccurrenceCount(), 0);
    EXPECT_TRUE(log->GetCategory(2)->IsInactive());
}

// A file that cannot be opened yields an empty string, so a missing log shows up as a failed
// search in the caller. Binary mode keeps the bytes as they were written.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(KrzNotificationLogFile, WrittenThroughTheDispatcherAndClosedWithOrWithoutIt)
{
    // The process id keeps test processes running at the same time out of each other's folder. The
    // removal that follows clears what an earlier run with the same id may have left.
    const fs::path folder = fs::temp_directory_path() / ("krz-log-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    KrzManager* manager = KrzManager::Create();
    ASSERT_NE(manager, nullptr);
    // The dispatcher and its listener list exist before the guard counts.
    KrzConsoleLogListener warmUp;
    manager->GetMessageEmitter()->AddListener(&warmUp);
    manager->GetMessageEmitter()->RemoveListener(&warmUp);
    {
        KrzTestAllocGuard guard;
        // Declared after the guard, so the log is destroyed before the guard ends and its memory
        // is back by then. The "logs" part of the name does not exist yet, so opening the log has
        // to make the folder.
        RecordingLog log(manager, "logs/scene.log", folder.string());
        log.Open();
        KrzMessageEmitter* dispatcher = manager->GetMessageEmitter();
        ASSERT_EQ(log.GetMessageDispatcher(), dispatcher);
        EXPECT_EQ(dispatcher->GetListenerCount(), 1);
        log.AddDetail(3, "Forearm");
        log.WriteToLog(1, -1);
        log.Close();
        EXPECT_EQ(dispatcher->GetListenerCount(), 0);
        EXPECT_EQ(log.GetMessageDispatcher(), nullptr);
    }
    const std::string written = ReadFile(folder / "logs" / "scene.log");
    EXPECT_NE(written.find("Header of the log"), std::string::npos);
    EXPECT_NE(written.find("[WARNING] BindPose - Incomplete BindPose [link nodes] - The following Link node(s) "
                           "is/are not part of the BindPose definition. Forearm"),
              std::string::npos);

    // A dispatcher taken away or replaced after the open leaves the file attached to the manager's
    // emitter: the close takes it off there, so later messages and opens reach no freed output.
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "another dispatcher" : "no dispatcher");
        // Declared before the log, so that it outlives the log that is pointed at it.
        KrzMessageEmitter other;
        RecordingLog log(manager, "logs/again.log", folder.string());
        log.Open();
        KrzMessageEmitter* dispatcher = manager->GetMessageEmitter();
        ASSERT_EQ(dispatcher->GetListenerCount(), 1);
        log.SetMessageDispatcher(replaced ? &other : nullptr);
        log.Close();
        EXPECT_EQ(dispatcher->GetListenerCount(), 0);
        dispatcher->Emit(KrzLogMsg::CreateInfo("after the close", nullptr));
        // Whatever dispatcher was set before the close, a new Open() goes back to the manager's
        // emitter and attaches exactly one listener there.
        log.Open();
        EXPECT_EQ(dispatcher->GetListenerCount(), 1);
        log.Close();
        EXPECT_EQ(dispatcher->GetListenerCount(), 0);
    }

    // Without a dispatcher (a log of no manager) the file is still made and its output freed.
    {
        KrzTestAllocGuard guard;
        RecordingLog log(nullptr, "alone.log", folder.string());
        log.Open();
        EXPECT_EQ(log.GetMessageDispatcher(), nullptr);
        // The file exists as soon as the log is open, before a line is written.
        EXPECT_TRUE(fs::exists(folder / "alone.log"));
        log.AddDetail(2, "x");
        log.WriteToLog(1, -1);
        EXPECT_STREQ(log.GetLogText(), "[WARNING] BindPose - Incomplete BindPose [nodes parents] - The following "
                                       "parent and/or ancestor node(s) is/are not part of the BindPose definition. x");
        log.Close();
    }
    manager->Destroy();
    fs::remove_all(folder);
}

TEST(KrzNotificationLogManager, OneOpenLogPerManager)
{
    KrzManager* manager = KrzManager::Create();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->GetNotificationLog(), nullptr);
    KrzNotificationLog* log = manager->CreateNotificationLog(nullptr, nullptr);
    ASSERT_NE(log, nullptr);
    // A log made through the manager comes back already open, and null is accepted for both the
    // name and the header.
    EXPECT_TRUE(log->IsOpen());
    EXPECT_EQ(log->GetCategoryCount(), 8);
    // While a log exists, a second request returns it and does not take over the new name or
    // header, so a caller cannot count on the file name it passed.
    EXPECT_EQ(manager->CreateNotificationLog("other.log", "other"), log);
    EXPECT_EQ(KrzNotificationLog::Create(manager), log);
    // The call succeeds although id 7 is registered already. As with AddCategory(), the title and
    // text passed are dropped.
    EXPECT_TRUE(log->AddEntry(7, "Missing KRZ Plug-in Extension", "ignored", 2));
    EXPECT_STREQ(log->GetCategory(7)->GetTitle().Text(), "Reading or writing file.");

    // A new dispatcher of the manager reaches the log.
    manager->SetMessageEmitter(nullptr);
    EXPECT_EQ(log->GetMessageDispatcher(), manager->GetMessageEmitter());

    manager->DestroyNotificationLog();
    EXPECT_EQ(manager->GetNotificationLog(), nullptr);
    // With no log left, a second call does nothing.
    manager->DestroyNotificationLog();
    // The manager's end closes and deletes a log it still has.
    ASSERT_NE(manager->CreateNotificationLog("", ""), nullptr);
    manager->Destroy();
}

} // namespace
} // namespace krztest
