// The importer front end over a scripted reader registered over "krz" (the native entry).
#include "KrzFieldFileFixture.h"
#include "KrzFrontEndTestSupport.h"
#include "KrzIOTestUtil.h"
#include "KrzTestAllocHooks.h"
#include "KrzTestLocale.h"

#include "foundation/KrzFile.h"
#include "foundation/KrzPath.h"
#include "io/KrzIOSettings.h"
#include "io/fieldfile/KrzFileHeader.h"
#include "io/fieldfile/detail/KrzIOAlloc.h"

#include <climits>
#include <clocale>
#include <cstdio>
#include <fstream>
#include <string>

using namespace krzsdk;
using krztest::Script;

using ImporterTest = krztest::FrontEndTest;

// The scripted reader logs each call made on it. After Setup the whole log is compared with one
// expected vector, so an added, dropped or reordered query fails the test just as a wrong answer
// would.
TEST_F(ImporterTest, SetUpQueriesTheReaderInOrder)
{
    // Has to come before Setup, because the reader calls compared below, the axis, unit and time
    // mode queries among them, are made while Setup runs.
    importer->ParseForGlobalSettings(true);
    ASSERT_TRUE(importer->Setup("scene.unknownext", -1, nullptr)) << importer->GetStatus().Message();
    // With -1 as the format and an extension nobody knows, Setup still settles on format 0. The
    // two native checks therefore disagree here: one goes by the chosen format, the other by the
    // file name.
    EXPECT_EQ(importer->GetFileFormat(), 0);
    EXPECT_TRUE(importer->IsNativeFormat());
    EXPECT_FALSE(importer->IsNativeExtension());
    EXPECT_EQ(Script().Calls(),
              (std::vector<std::string>{"create reader 0 0", "OpenByNameWithFlags 3", "OpenFile scene.unknownext",
                                        "QueryAxisAndUnit", "QueryTimeMode", "QueryObjectCounts", "QueryFileVersion",
                                        "QueryCameraResolution"}));
    KrzAxisConvention axis;
    KrzSceneUnit unit;
    // A null output pointer is answered with false, even though the reader is open and the values
    // are known.
    EXPECT_FALSE(importer->GetAxisInfo(nullptr, &unit));
    ASSERT_TRUE(importer->GetAxisInfo(&axis, &unit));
    EXPECT_EQ(axis, Script().axis);
    EXPECT_EQ(unit.GetScaleFactor(), 2.54);
    // Starts at a value other than the expected 6, so the check passes only if GetFrameRate writes
    // its argument.
    std::int32_t timeMode = 0;
    EXPECT_TRUE(importer->GetFrameRate(timeMode));
    EXPECT_EQ(timeMode, 6);

    // A failing set-up closes the reader: axis and unit are the defaults again.
    EXPECT_FALSE(importer->Setup("", -1, nullptr));
    EXPECT_STREQ(importer->GetStatus().Message(), "Uninitialized filename");
    // After the failed set-up GetAxisInfo still answers true and fills in defaults, while
    // GetFrameRate below answers false. A caller can't use GetAxisInfo to tell whether a file is
    // open.
    ASSERT_TRUE(importer->GetAxisInfo(&axis, &unit));
    EXPECT_EQ(axis, KrzAxisConvention(2, 2, 0));
    EXPECT_EQ(unit.GetScaleFactor(), 1.0);
    EXPECT_EQ(unit.GetMultiplier(), 1.0);
    EXPECT_FALSE(importer->GetFrameRate(timeMode));

    // The upper-case extension counts as native, so the match ignores case.
    ASSERT_TRUE(importer->Setup("a.KRZ", -1, nullptr));
    EXPECT_TRUE(importer->IsNativeExtension());
}

// A file version below 5 is reported as 5.0, versions from 5 up to the 7.5 tried here are reported
// as they stand, and major version 8 is refused at set-up.
TEST_F(ImporterTest, VersionsAsReported)
{
    struct Case {
        std::int32_t major, minor, revision;
        bool opens;
        std::int32_t reportedMajor, reportedMinor;
    };
    // For example, 1.2.3 opens and reports 5.0, whereas 5.8.0 keeps its minor number and reports
    // 5.8. In the refused case the reported numbers are placeholders that the loop doesn't
    // compare.
    const Case cases[] = {{3, 0, 0, true, 5, 0}, {1, 2, 3, true, 5, 0}, {7, 5, 0, true, 7, 5},
                          {5, 8, 0, true, 5, 8}, {8, 0, 0, false, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.major);
        Script().major = c.major;
        Script().minor = c.minor;
        Script().revision = c.revision;
        EXPECT_EQ(importer->Setup("v.krz", -1, nullptr), c.opens);
        // The -1 values can't be mistaken for a reported version, so a call that leaves its
        // arguments alone is caught.
        std::int32_t major = -1, minor = -1, revision = -1;
        importer->GetFileVersion(major, minor, revision);
        if (c.opens) {
            EXPECT_EQ(major, c.reportedMajor);
            EXPECT_EQ(minor, c.reportedMinor);
            EXPECT_NE(importer->GetReader(), nullptr);
        } else {
            // A refused version also closes the reader, so GetReader answers null. The message
            // carries the major number the script reported, here 8.
            EXPECT_EQ(importer->GetStatus().code, KrzStatusCode::UnsupportedFileVersion);
            EXPECT_STREQ(importer->GetStatus().Message(), "KRZ File version 8 is not supported in this product");
            EXPECT_EQ(importer->GetReader(), nullptr);
        }
    }
}

TEST_F(ImporterTest, BadIdsNamesAndStreams)
{
    for (int id : {15, INT_MAX}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(importer->Setup("a.krz", id, nullptr));
        EXPECT_STREQ(importer->GetStatus().Message(), "Unexpected file type");
        // The path is stored even though the id is refused, so it can still be read after the
        // failure.
        EXPECT_STREQ(importer->GetPath().Text(), "a.krz");
    }
    // A null stream and a null file object end in the same message as an empty file name.
    EXPECT_FALSE(importer->SetupStream(nullptr, nullptr, 0, nullptr));
    EXPECT_STREQ(importer->GetStatus().Message(), "Uninitialized filename");
    EXPECT_FALSE(importer->SetupFromFile(nullptr, nullptr));
    EXPECT_STREQ(importer->GetStatus().Message(), "Uninitialized filename");

    krztest::KrzVectorStream stream;
    Script().readerStreams = false;
    EXPECT_FALSE(importer->SetupStream(&stream, nullptr, 0, nullptr));
    EXPECT_STREQ(importer->GetStatus().Message(), "Reader doesn't support streams");
    // Unlike a refused version, a reader that can't take streams stays in place after the failed
    // set-up.
    EXPECT_NE(importer->GetReader(), nullptr);
    Script().readerStreams = true;
    EXPECT_TRUE(importer->SetupStream(&stream, nullptr, 0, nullptr));
    // The importer holds the caller's stream itself and not a copy, hence the comparison of
    // addresses.
    EXPECT_EQ(importer->GetStream(), &stream);
}

TEST_F(ImporterTest, StatisticsSumIsTheProgressTotal)
{
    struct Case {
        std::vector<std::pair<std::string, int>> items;
        float percentBeforeImport;  // 100 when the total is 0
    };
    // The sums are 3 + 4 = 7, 2 - 10 = -8 and 0 for the empty list. Only the positive sum gives a
    // total to work through, so progress starts at 0; a negative sum is treated like zero and
    // reads as 100.
    const Case cases[] = {{{{"Model", 3}, {"Geometry", 4}}, 0.0f}, {{{"Model", 2}, {"Bad", -10}}, 100.0f}, {{}, 100.0f}};
    for (const Case& c : cases) {
        Script().statistics = c.items;
        ASSERT_TRUE(importer->Setup("s.krz", -1, nullptr));
        EXPECT_FLOAT_EQ(importer->GetProgress(), c.percentBeforeImport);
        KrzStatistics statistics;
        EXPECT_FALSE(importer->GetStatistics(nullptr));
        ASSERT_TRUE(importer->GetStatistics(&statistics));
        // The items are passed on unfiltered: the negative one still counts, although it spoils
        // the total.
        EXPECT_EQ(statistics.GetItemCount(), static_cast<int>(c.items.size()));
    }
}

TEST_F(ImporterTest, ImportOrderAndDocumentUrls)
{
    KrzDocumentInfo* fileInfo = KrzDocumentInfo::Create(manager, "file info");
    fileInfo->mTitle = "From the file";
    fileInfo->EmbeddedUrl.SetString(KrzString("file/embedded"));
    Script().documentInfo = fileInfo;
    // The document gets its own information before the import, to show what survives: the title is
    // replaced by the file's, while the embedded URL stays the document's.
    KrzDocumentInfo* own = KrzDocumentInfo::Create(manager, "own");
    own->EmbeddedUrl.SetString(KrzString("kept/embedded"));
    scene->SetDocumentInfo(own);

    importer->SetEmbeddingExtractionFolder("media");
    ASSERT_TRUE(importer->Setup("dir/./x/../scene.krz", -1, nullptr));
    // Marks the end of the calls made by Setup, so that the comparison below covers only those
    // made by Import.
    const std::size_t before = Script().Calls().size();
    ASSERT_TRUE(importer->Import(scene)) << importer->GetStatus().Message();
    const std::vector<std::string> calls = Script().Calls();
    EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<long>(before), calls.end()),
              (std::vector<std::string>{"AttachProgress", "SetMediaFolder media", "GetOptions 1", "QueryTakeList",
                                        "QueryDocumentInfo", "ReadDocument"}));
    KrzDocumentInfo* info = scene->GetDocumentInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->mTitle.Text(), "From the file");
    EXPECT_STREQ(info->EmbeddedUrl.GetString().Text(), "kept/embedded");
    // The source URL is the cleaned path and not the text given to Setup.
    EXPECT_STREQ(info->SrcDocumentUrl.GetString().Text(), KrzPathClean("dir/./x/../scene.krz").Text());
    EXPECT_NE(importer->GetSceneInfo(), nullptr);
    // The importer hands out an object other than the one the reader supplied.
    EXPECT_NE(importer->GetSceneInfo(), fileInfo);
    EXPECT_NE(importer->GetReader(), nullptr);  // stays open after the import

    // A document without information gets one.
    KrzScene* bare = KrzScene::Create(manager, "bare");
    // A second import runs with no Setup in between, and the source URL still comes from the
    // earlier one.
    ASSERT_TRUE(importer->Import(bare));
    ASSERT_NE(bare->GetDocumentInfo(), nullptr);
    EXPECT_STREQ(bare->GetDocumentInfo()->SrcDocumentUrl.GetString().Text(), KrzPathClean("dir/./x/../scene.krz").Text());
}

TEST_F(ImporterTest, SettingsTreeHandOver)
{
    KrzIOSettings* callers = KrzIOSettings::Create(manager, "callers");
    struct Step {
        const char* what;
        bool useCallers;  // else null
        int flag;         // -1: Setup with null settings instead
        bool expectCallers;
        bool expectOwn;   // a tree of the importer's own
        bool expectNone;
    };
    // The steps build on each other and can't be reordered: each starts from the tree the previous
    // one left. With a null tree the flag decides the outcome, 0 giving a new own tree and 1
    // leaving none.
    const Step steps[] = {
        {"setup makes an own tree", false, -1, false, true, false},
        {"caller's over own", true, 1, true, false, false},
        {"(null, 0) over the caller's", false, 0, false, true, false},
        {"(null, 1) on own", false, 1, false, false, true},
        {"setup with null", false, -1, false, true, false},
    };
    // Only tested for null, never dereferenced, since the tree it points to may already be
    // destroyed.
    KrzIOSettings* lastOwn = nullptr;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const int objectsBefore = manager->GetObjectCount();
        if (step.flag < 0) importer->Setup("x.krz", -1, nullptr);
        else importer->UseSettingsTree(step.useCallers ? callers : nullptr, static_cast<std::uint8_t>(step.flag));
        KrzIOSettings* held = importer->GetIOSettings();
        if (step.expectCallers) {
            EXPECT_EQ(held, callers);
        }
        if (step.expectOwn) {
            ASSERT_NE(held, nullptr);
            EXPECT_NE(held, callers);
            EXPECT_TRUE(importer->OwnsIOSettings());
            EXPECT_STREQ(held->GetName(), "IOSRoot");
        }
        if (step.expectNone) {
            EXPECT_EQ(held, nullptr);
            EXPECT_EQ(manager->GetObjectCount(), objectsBefore - 1);  // the own tree was destroyed
        }
        if (step.useCallers) {
            // Taking the caller's tree destroys an own tree held until then. In the second step
            // lastOwn is the tree made by the first, so the object count must drop by exactly 1.
            EXPECT_EQ(manager->GetObjectCount(), objectsBefore - (lastOwn ? 1 : 0));
        }
        lastOwn = importer->OwnsIOSettings() ? held : nullptr;
    }
    // The caller's tree survives everything.
    EXPECT_STREQ(callers->GetName(), "callers");
}

// No Setup has run here, so neither call has a field file to work on, and both fail with the same
// message.
TEST_F(ImporterTest, LegacyCallsWithoutAFieldFile)
{
    EXPECT_FALSE(importer->ImportLegacyScene(scene, nullptr));
    EXPECT_STREQ(importer->GetStatus().Message(), "File not created");
    EXPECT_FALSE(importer->ReadLegacyOptions(nullptr));
    EXPECT_STREQ(importer->GetStatus().Message(), "File not created");
}

TEST_F(ImporterTest, NonBlockingImportIsPolledToItsResult)
{
    ASSERT_TRUE(importer->Setup("t.krz", -1, nullptr));
    // Holds the reader inside its read until released is set, so the checks in between meet an
    // import that is certainly still running.
    Script().waitInBody = true;
    ASSERT_TRUE(importer->Import(scene, true));
    EXPECT_EQ(importer->GetStatus().code, KrzStatusCode::Success);
    while (!Script().inBody.load()) std::this_thread::yield();
    bool result = false;
    // True here means still running. The result counts only once the import has ended.
    EXPECT_TRUE(importer->IsImporting(result));
    Script().released.store(true);
    ASSERT_TRUE(WaitUntilDone([this](bool& r) { return importer->IsImporting(r); }, result));
    EXPECT_TRUE(result);

    // Without a reader the worker opens the file itself; a set-up meanwhile waits for it.
    importer->Setup("t.krz", -1, nullptr);
    // Both flags are left over from the first run. Unless they are cleared before the next Import,
    // the read would not be held and the loop below could end before it began.
    Script().released.store(false);
    Script().inBody.store(false);
    Script().readResult = false;
    ASSERT_TRUE(importer->Import(scene, true));
    while (!Script().inBody.load()) std::this_thread::yield();
    // Setup blocks this thread until the worker is done, so another thread has to release the
    // read. The delay gives Setup time to start waiting first.
    std::thread releaser([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Script().released.store(true);
    });
    // The set-up succeeds although the import it waited for was scripted to fail.
    EXPECT_TRUE(importer->Setup("t.krz", -1, nullptr));
    releaser.join();
    EXPECT_FALSE(importer->IsImporting(result));
}

// A non-blocking import keeps the callback it started with: a swap meanwhile is refused, and the
// worker reports to the first callback only.
TEST_F(ImporterTest, ProgressCallbackIsFixedWhileAnImportRuns)
{
    struct Calls {
        // Atomic because the worker thread raises the count while the test thread may read it.
        std::atomic<int> count{0};
    };
    Calls first;
    Calls second;
    // The lambda captures nothing, so it converts to a plain function pointer. The data pointer
    // alone decides which counter is raised.
    const KrzProgressCallback count = [](void* data, float, const char*) {
        ++static_cast<Calls*>(data)->count;
        return true;
    };
    ASSERT_TRUE(importer->SetProgressCallback(count, &first));
    ASSERT_TRUE(importer->Setup("t.krz", -1, nullptr));
    Script().waitInBody = true;
    ASSERT_TRUE(importer->Import(scene, true));
    while (!Script().inBody.load()) std::this_thread::yield();
    EXPECT_FALSE(importer->SetProgressCallback(count, &second));
    // Clearing the callback is refused like a swap while the worker runs.
    EXPECT_FALSE(importer->SetProgressCallback(nullptr, nullptr));
    Script().released.store(true);
    bool result = false;
    ASSERT_TRUE(WaitUntilDone([this](bool& r) { return importer->IsImporting(r); }, result));
    EXPECT_TRUE(result);
    EXPECT_GT(first.count.load(), 0);
    EXPECT_EQ(second.count.load(), 0);

    // Between runs the swap is taken.
    EXPECT_TRUE(importer->SetProgressCallback(count, &second));
    Script().waitInBody = false;
    ASSERT_TRUE(importer->Setup("t.krz", -1, nullptr));
    EXPECT_TRUE(importer->Import(scene));
    // This count was still 0 after the first import, so whatever it holds now comes from the
    // second.
    EXPECT_GT(second.count.load(), 0);
}

TEST_F(ImporterTest, DestructionWaitsForARunningImport)
{
    ASSERT_TRUE(importer->Setup("t.krz", -1, nullptr));
    Script().waitInBody = true;
    ASSERT_TRUE(importer->Import(scene, true));
    while (!Script().inBody.load()) std::this_thread::yield();
    std::thread releaser([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Script().released.store(true);
    });
    // Returns only after the worker has ended, which is why the release has to come from another
    // thread.
    importer->Destroy();
    importer = nullptr;
    releaser.join();
}

// A set-up that loses any allocation, its own settings tree's included, fails with "Insufficient
// memory": a read without that tree would use other settings than the caller asked for. So for
// the set-ups by name, by caller stream and by file object.
TEST_F(ImporterTest, SetUpThatLosesAnAllocationFailsForMemory)
{
    const std::string path = krztest::TempPath("setup.krz");
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the file is opened below.
    std::ofstream(path) << "scene";
    krztest::KrzVectorStream stream;
    enum Form { ByName, ByStream, ByFile };
    for (const Form form : {ByName, ByStream, ByFile}) {
        SCOPED_TRACE(form);
        krztest::KrzTestAllocGuard guard(krztest::KrzTestAllocGuard::LeakCheck::Off);
        // Fails allocation 0, then 1, and so on, until a set-up finishes without reaching the
        // chosen one. If a set-up made 12 allocations, indexes 0 to 11 would each inject a failure
        // and index 12 would end the loop.
        for (std::int64_t index = 0;; ++index) {
            SCOPED_TRACE(index);
            KrzImporter* fresh = nullptr;
            KrzFile* file = nullptr;
            {
                // Keeps the test's own allocations out of the failure injection, so that the index
                // counts only those of the set-up.
                krztest::KrzAllocFailurePause pause;
                fresh = KrzImporter::Create(manager, "fresh");
                file = detail::KrzIONew<KrzFile>();
                ASSERT_TRUE(file != nullptr && file->Open(path.c_str(), KrzFile::ReadOnly, true));
            }
            ASSERT_NE(fresh, nullptr);
            const std::int64_t injectedBefore = guard.Counts().injectedFailures;
            krztest::KrzTestAllocHooks::FailNth(index);
            bool ok = false;
            switch (form) {
            case ByName: ok = fresh->Setup("x.krz", -1, nullptr); break;
            case ByStream: ok = fresh->SetupStream(&stream, nullptr, 0, nullptr); break;
            // The importer owns the file from here on, even if the set-up fails, so the test
            // deletes the file only for the other forms.
            case ByFile: ok = fresh->SetupFromFile(file, nullptr); break;
            }
            krztest::KrzTestAllocHooks::StopFailing();
            const bool injected = guard.Counts().injectedFailures != injectedBefore;
            // Status and settings are read now because the importer is destroyed before the
            // checks.
            const KrzStatusCode code = fresh->GetStatus().code;
            const bool hasSettings = fresh->GetIOSettings() != nullptr;
            {
                krztest::KrzAllocFailurePause pause;
                // The importer destroys a file it was given; one it was not given is the test's.
                if (form != ByFile) detail::KrzIODelete(file);
                fresh->Destroy();
            }
            // No failure was injected, so the index lies past the last allocation and the set-up
            // must have worked in full, settings tree included.
            if (!injected) {
                EXPECT_TRUE(ok);
                EXPECT_TRUE(hasSettings);
                break;
            }
            EXPECT_FALSE(ok) << "set-up answered true with a failed allocation";
            if (!ok) {
                EXPECT_EQ(code, KrzStatusCode::InsufficientMemory);
            }
        }
    }
    std::remove(path.c_str());
}
