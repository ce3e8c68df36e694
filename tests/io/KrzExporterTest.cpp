// The exporter front end over scripted writers registered over "krz" and "obj".
#include "KrzFieldFileFixture.h"
#include "KrzFrontEndTestSupport.h"
#include "KrzIOTestUtil.h"
#include "KrzTestAllocHooks.h"
#include "KrzTestLocale.h"

#include "foundation/KrzPath.h"
#include "io/fieldfile/KrzFileHeader.h"

#include <climits>
#include <clocale>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

using namespace krzsdk;
using krztest::Script;

using ExporterTest = krztest::FrontEndTest;

// The tests set an exporter up, run it, and compare its status with the calls its writer received.
// Setup settles the writer and resets per-export data; Export then builds the writer, creates the
// output, attaches progress, writes the document and destroys the writer. The shared Script object
// records those calls in order and also steers the write, by holding it until released or by
// choosing its result. Non-blocking exports are polled through IsExporting. Where the effect on a
// real file or on the process matters, a second exporter on its own manager uses the native writer
// instead.
TEST_F(ExporterTest, WriterChosenByExtension)
{
    struct Case {
        const char* name;
        int expected;  // -2: the obj entry
    };
    const Case cases[] = {{"scene.obj", -2}, {"scene.OBJ", -2}, {"scene.krz", 0}, {"scene.xyz", 0}, {"noextension", 0},
                          {"scene.dae", -3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An id of -1 leaves the choice to the extension, which is matched without regard to case.
        // An unknown or missing extension falls back to writer 0.
        EXPECT_TRUE(exporter->Setup(c.name, -1, nullptr));
        // The table marks ids known only at run time with negative numbers: -2 becomes the
        // registered obj writer and -3 whatever the registry holds for "dae".
        const int expected = c.expected == -2 ? objWriterId : c.expected == -3 ? registry->WriterIndexForExtension("dae")
                                                                               : c.expected;
        EXPECT_EQ(exporter->GetWriterId(), expected);
    }
    EXPECT_TRUE(exporter->Setup("scene.obj", -1, nullptr));
    EXPECT_TRUE(exporter->SetFileVersion(KrzString("KRZ201400"), 3));
    ASSERT_TRUE(exporter->Export(scene)) << exporter->GetStatus().Message();
    // The whole list is compared, so it also shows that the set-ups before it built no writer: the
    // single creation comes from Export.
    EXPECT_EQ(Script().Calls(), (std::vector<std::string>{"create writer " + std::to_string(objWriterId),
                                                          "CreateFile scene.obj", "AttachProgress",
                                                          "WriteDocument KRZ201400", "~Writer"}));
    EXPECT_EQ(Script().seenMode, 3);
    EXPECT_EQ(exporter->GetWriter(), nullptr);
    EXPECT_FLOAT_EQ(exporter->GetProgress(), 100.0f);
}

TEST_F(ExporterTest, FailuresBeforeOutput)
{
    // Empty name: accepted at set-up, refused at export.
    EXPECT_TRUE(exporter->Setup("", 0, nullptr));
    EXPECT_FALSE(exporter->Export(scene));
    EXPECT_EQ(exporter->GetStatus().code, KrzStatusCode::UnknownError);
    EXPECT_STREQ(exporter->GetStatus().Message(), "File not created");

    // Ids outside the table build no writer.
    for (int id : {18, INT_MAX}) {
        SCOPED_TRACE(id);
        // Set-up accepts an id it cannot serve; the failure appears only when Export tries to
        // build the writer.
        EXPECT_TRUE(exporter->Setup("out.krz", id, nullptr));
        EXPECT_FALSE(exporter->Export(scene));
        EXPECT_STREQ(exporter->GetStatus().Message(), "File not created");
    }

    // A stream and a writer that cannot write streams.
    krztest::KrzVectorStream stream;
    EXPECT_TRUE(exporter->SetupStream(&stream, nullptr, 0, nullptr));
    EXPECT_FALSE(exporter->Export(scene));
    EXPECT_STREQ(exporter->GetStatus().Message(), "File not created");
    EXPECT_EQ(exporter->GetWriter(), nullptr);
    // The search is for a capital "Create", as in "CreateFile". A recorded "create writer" is
    // allowed, because the writer may be built before its lack of stream support is noticed, but
    // no output may be opened.
    for (const std::string& call : Script().Calls()) EXPECT_EQ(call.find("Create"), std::string::npos) << call;
}

TEST_F(ExporterTest, NullDocumentFailsBeforeAnOldFileIsReplaced)
{
    EXPECT_TRUE(exporter->Setup("x.krz", 0, nullptr));
    EXPECT_FALSE(exporter->Export(nullptr));
    EXPECT_EQ(exporter->GetStatus().code, KrzStatusCode::InvalidParameter);
    // The list is empty, so the null document was refused even before a writer was built.
    EXPECT_TRUE(Script().Calls().empty());

    // The real native writer would replace the file as soon as it created its output.
    const std::string path = krztest::TempPath("keep") + ".krz";
    { std::ofstream(path, std::ios::binary) << "old contents"; }
    KrzManager* plain = KrzManager::Create();
    KrzExporter* native = KrzExporter::Create(plain, "native");
    EXPECT_TRUE(native->Setup(path.c_str(), -1, nullptr));
    // This confirms that the extension led to the native writer; with another writer the untouched
    // file would prove nothing about it.
    EXPECT_TRUE(native->IsNativeFormat());
    EXPECT_FALSE(native->Export(nullptr));
    EXPECT_EQ(native->GetStatus().code, KrzStatusCode::InvalidParameter);
    plain->Destroy();
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "old contents");
    std::remove(path.c_str());
}

TEST_F(ExporterTest, CameraResolutionNeedsAModeAndBothSizes)
{
    struct Case {
        const char* mode;
        double width, height;
        bool stored;
    };
    // The first four rows each break one condition: no mode, zero width, zero height, negative
    // width. The record is then left out as a whole rather than stored in part.
    const Case cases[] = {{"", 640, 480, false}, {"Custom", 0, 480, false}, {"Custom", 640, 0, false},
                          {"Custom", -1, 480, false}, {"Custom", 640, 480, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        exporter->Setup("x.krz", 0, nullptr);  // resets the record
        exporter->SetCameraResolution(KrzString("Cam"), KrzString(c.mode), c.width, c.height);
        const KrzCameraResolution& record = exporter->GetHeaderInfo()->cameraResolution;
        EXPECT_EQ(record.present, c.stored);
        if (c.stored) {
            EXPECT_STREQ(record.cameraName.Text(), "Cam");
            EXPECT_STREQ(record.resolutionMode.Text(), "Custom");
            EXPECT_EQ(record.width, 640);
            EXPECT_EQ(record.height, 480);
        }
    }
}

TEST_F(ExporterTest, SamplingRateCopiedOnlyAboveEpsilon)
{
    // This is the double-precision machine epsilon, 2 to the power -52. A rate exactly at it is
    // not copied, while 3e-16, just above, is. Magnitude decides, so -30 is copied too.
    const double epsilon = 2.220446049250313e-16;
    struct Case {
        double rate;
        double seen;
    };
    const Case cases[] = {{epsilon, 0.0}, {-epsilon, 0.0}, {3e-16, 3e-16}, {-30.0, -30.0}, {24.0, 24.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        exporter->Setup("x.krz", 0, nullptr);
        exporter->SetSamplingRate(c.rate);
        ASSERT_TRUE(exporter->Export(scene));
        // Exact comparison is right here, because the rate is either passed on unchanged or left
        // at zero.
        EXPECT_EQ(Script().seenRate, c.seen);
    }
}

TEST_F(ExporterTest, DocumentUrlsAreTheCleanedName)
{
    KrzDocumentInfo* info = KrzDocumentInfo::Create(manager, "info");
    // The exporter writes the URLs into the scene's document info, so one has to be attached
    // before the export.
    scene->SetDocumentInfo(info);
    exporter->Setup("folder/./sub/../out.krz", 0, nullptr);
    ASSERT_TRUE(exporter->Export(scene));
    const KrzString cleaned = KrzPathClean("folder/./sub/../out.krz");
    // Without this check the test would still pass if cleaning did nothing, since both sides would
    // hold the raw name. "sub/.." has to cancel out, so "sub" must be gone.
    EXPECT_EQ(cleaned.FindText("sub"), -1);
    EXPECT_STREQ(info->DocumentUrl.GetString().Text(), cleaned.Text());
    EXPECT_STREQ(info->SrcDocumentUrl.GetString().Text(), cleaned.Text());
}

TEST_F(ExporterTest, DefaultWriterOptionsAndNestedFiles)
{
    exporter->Setup("x.krz", 0, nullptr);
    EXPECT_TRUE(exporter->SetDefaultWriterOptions());
    // The last recorded call is the options call itself, so the writer had not been destroyed by
    // the time the call returned.
    EXPECT_EQ(Script().Calls().back(), "SetDefaultOptions");
    exporter->Setup("x.krz", 99, nullptr);
    EXPECT_FALSE(exporter->SetDefaultWriterOptions());
    EXPECT_STREQ(exporter->GetStatus().Message(), "File not created");

    EXPECT_FALSE(exporter->CheckEmbeddedFile(nullptr));
    EXPECT_STREQ(exporter->GetStatus().Message(), "File not created");
    EXPECT_FALSE(exporter->WriteEmbeddedScene(scene, nullptr));
    EXPECT_STREQ(exporter->GetStatus().Message(), "File not created");
}

TEST_F(ExporterTest, NonBlockingExportIsPolledToItsResult)
{
    // The flag is set before the export starts, so the worker stops inside its write and the
    // running state can be observed without a race.
    Script().waitInBody = true;
    exporter->Setup("x.krz", 0, nullptr);
    ASSERT_TRUE(exporter->Export(scene, true));
    bool result = false;
    EXPECT_TRUE(exporter->IsExporting(result));
    while (!Script().inBody.load()) std::this_thread::yield();
    // The wait above guarantees that the worker is now inside the write, so this answer cannot
    // come from an export that has already ended. The result stays false until there is one.
    EXPECT_TRUE(exporter->IsExporting(result));
    EXPECT_FALSE(result);
    Script().released.store(true);
    ASSERT_TRUE(WaitUntilDone([this](bool& r) { return exporter->IsExporting(r); }, result));
    EXPECT_TRUE(result);
    // Without a worker the output is left alone.
    bool untouched = false;
    EXPECT_FALSE(exporter->IsExporting(untouched));
    EXPECT_FALSE(untouched);

    // A failing write reports false; a set-up while the worker runs waits for it.
    Script().released.store(false);
    // Both flags still hold their values from the first export. Left set, the write would not be
    // held and the wait for it to begin would end at once.
    Script().inBody.store(false);
    Script().writeResult = false;
    ASSERT_TRUE(exporter->Export(scene, true));
    while (!Script().inBody.load()) std::this_thread::yield();
    // Setup blocks this thread until the worker ends, so the release has to come from another
    // thread; otherwise neither could go on.
    std::thread releaser([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Script().released.store(true);
    });
    EXPECT_TRUE(exporter->Setup("y.krz", 0, nullptr));
    releaser.join();
    EXPECT_FALSE(exporter->IsExporting(result));
}

TEST_F(ExporterTest, DestructionWaitsForARunningExport)
{
    Script().waitInBody = true;
    exporter->Setup("x.krz", 0, nullptr);
    ASSERT_TRUE(exporter->Export(scene, true));
    while (!Script().inBody.load()) std::this_thread::yield();
    std::thread releaser([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Script().released.store(true);
    });
    exporter->Destroy();
    // Clearing the fixture's pointer keeps anything that runs later from using the destroyed
    // exporter.
    exporter = nullptr;
    // The thread must be joined before its object goes out of scope, since destroying a joinable
    // std::thread terminates the program.
    releaser.join();
    // The writer's destruction is already recorded when Destroy returns, so the worker had
    // finished with it by then.
    EXPECT_EQ(Script().Calls().back(), "~Writer");
}

TEST_F(ExporterTest, NumericLocaleIsLeftAlone)
{
    KRZ_REQUIRE_DECIMAL_COMMA_LOCALE();
    // Passing a null name only queries the locale. The answer is copied into a string because a
    // later setlocale call may overwrite the buffer it points to.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    const std::string path = krztest::TempPath("locale") + ".krz";
    // The real native writer, blocking and non-blocking.
    KrzManager* plain = KrzManager::Create();
    KrzExporter* native = KrzExporter::Create(plain, "native");
    KrzScene* nativeScene = KrzScene::Create(plain, "scene");
    native->Setup(path.c_str(), -1, nullptr);
    EXPECT_TRUE(native->Export(nativeScene)) << native->GetStatus().Message();
    EXPECT_EQ(std::setlocale(LC_NUMERIC, nullptr), before);
    native->Setup(path.c_str(), -1, nullptr);
    ASSERT_TRUE(native->Export(nativeScene, true));
    bool result = false;
    // The locale belongs to the whole process, so it is compared only after the worker has
    // finished, when a change it had left behind would show.
    ASSERT_TRUE(WaitUntilDone([native](bool& r) { return native->IsExporting(r); }, result));
    EXPECT_TRUE(result);
    EXPECT_EQ(std::setlocale(LC_NUMERIC, nullptr), before);
    plain->Destroy();
    std::remove(path.c_str());
    // The numeric locale is put to "C" so that tests running later in this process format and
    // parse numbers with a decimal point.
    std::setlocale(LC_NUMERIC, "C");
}

// A set-up by name or by caller stream that loses any allocation, its own settings tree's
// included, fails with "Insufficient memory": an export without that tree would use other
// settings than the caller asked for. So does the default-options call that lost one.
TEST_F(ExporterTest, SetUpThatLosesAnAllocationFailsForMemory)
{
    krztest::KrzVectorStream stream;
    enum Call { ByName, ByStream, DefaultOptions };
    for (const Call call : {ByName, ByStream, DefaultOptions}) {
        SCOPED_TRACE(call);
        krztest::KrzTestAllocGuard guard(krztest::KrzTestAllocGuard::LeakCheck::Off);
        // Each round makes one allocation fail, the next one every time, until a round ends with
        // no failure injected. A call making three allocations fails for indexes 0, 1 and 2 and
        // must succeed at index 3, which ends the loop.
        for (std::int64_t index = 0;; ++index) {
            SCOPED_TRACE(index);
            KrzExporter* fresh = nullptr;
            {
                // Failures are paused while the exporter is prepared, so the index counts only
                // allocations of the call under test. For the default-options case, the set-up
                // belongs to that preparation.
                krztest::KrzAllocFailurePause pause;
                fresh = KrzExporter::Create(manager, "fresh");
                if (call == DefaultOptions) fresh->Setup("x.krz", 0, nullptr);
            }
            ASSERT_NE(fresh, nullptr);
            const std::int64_t injectedBefore = guard.Counts().injectedFailures;
            krztest::KrzTestAllocHooks::FailNth(index);
            bool ok = false;
            switch (call) {
            case ByName: ok = fresh->Setup("x.krz", -1, nullptr); break;
            case ByStream: ok = fresh->SetupStream(&stream, nullptr, 0, nullptr); break;
            case DefaultOptions: ok = fresh->SetDefaultWriterOptions(); break;
            }
            // Injection stops before anything is inspected, as the checks and their messages may
            // allocate as well.
            krztest::KrzTestAllocHooks::StopFailing();
            const bool injected = guard.Counts().injectedFailures != injectedBefore;
            // The status and the settings answer are copied out here because the exporter is
            // destroyed before they are checked.
            const KrzStatusCode code = fresh->GetStatus().code;
            const bool hasSettings = fresh->GetIOSettings() != nullptr;
            {
                krztest::KrzAllocFailurePause pause;
                fresh->Destroy();
            }
            // With no failure injected the call ran undisturbed, so it must succeed and leave a
            // settings tree, even though the caller supplied none.
            if (!injected) {
                EXPECT_TRUE(ok);
                EXPECT_TRUE(hasSettings);
                break;
            }
            EXPECT_FALSE(ok) << "answered true with a failed allocation";
            if (!ok) {
                EXPECT_EQ(code, KrzStatusCode::InsufficientMemory);
            }
        }
    }
}
