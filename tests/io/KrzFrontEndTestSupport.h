// Test formats for the importer and exporter: a scripted reader and writer registered with override
// over existing extensions, a shared call log, and a latch a test writer or reader can wait on
// while a non-blocking run is polled.
#pragma once

#include "KrzTestFormatHandlers.h"

#include "foundation/KrzSceneUnit.h"
#include "foundation/math/KrzAxisConvention.h"
#include "io/KrzFormatRegistry.h"
#include "io/KrzIOBase.h"
#include "objects/KrzManager.h"
#include "objects/KrzStatistics.h"
#include "objects/KrzTakeInfo.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzSceneObjects.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace krztest {

// Process-wide script of the test formats (tests run one at a time in a binary).
struct FrontEndScript {
    // The lock covers the log in Log and Calls. The handlers read the plain fields without it, so
    // a test sets them before it starts a run and reads seenRate and seenMode once the run has
    // ended or inBody has turned true.
    std::mutex lock;
    std::vector<std::string> calls;
    std::int32_t major = 7, minor = 5, revision = 0;
    // Pairs of item name and count, which QueryObjectCounts adds to the caller's statistics in
    // this order.
    std::vector<std::pair<std::string, int>> statistics;
    bool readerStreams = true;
    bool writerStreams = false;
    bool readResult = true;
    bool writeResult = true;
    bool waitInBody = false;
    // The test stores true here to open the latch. It is atomic because the body polls it from the
    // thread of the run.
    std::atomic<bool> released{false};
    // Turns true when a body reaches the latch and stays true until Reset, so a test can wait on
    // it to know that the run is inside ReadDocument or WriteDocument.
    std::atomic<bool> inBody{false};
    // -1 in both seen fields means that no WriteDocument has stored its values since the last
    // Reset.
    double seenRate = -1;
    std::int32_t seenMode = -1;
    krzsdk::KrzDocumentInfo* documentInfo = nullptr;  // what the reader answers, not owned
    krzsdk::KrzAxisConvention axis{3, 1, 0};
    krzsdk::KrzSceneUnit unit{2.54, 1.0};

    void Log(const std::string& call)
    {
        std::lock_guard<std::mutex> hold(lock);
        calls.push_back(call);
    }
    // Returns a copy made under the lock, so the caller can walk through it while a run on another
    // thread goes on logging.
    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> hold(lock);
        return calls;
    }
    void WaitIfAsked()
    {
        // The latch is off by default, and the body then goes straight on without touching inBody.
        if (!waitInBody) return;
        inBody.store(true);
        // The wait is bounded: if nobody opens the latch within 20 seconds, the body goes on and
        // returns its scripted result, so a failed test does not hang the binary.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!released.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void Reset()
    {
        std::lock_guard<std::mutex> hold(lock);
        calls.clear();
        major = 7, minor = 5, revision = 0;
        statistics.clear();
        readerStreams = true;
        writerStreams = false;
        readResult = writeResult = true;
        waitInBody = false;
        // TearDown leaves the latch open. Without closing it here, the next test's body would pass
        // straight through.
        released.store(false);
        inBody.store(false);
        seenRate = -1;
        seenMode = -1;
        documentInfo = nullptr;
    }
};

inline FrontEndScript& Script()
{
    // An inline function's local static is one object for every source file that includes this
    // header, built on first use, so handlers and tests see the same script.
    static FrontEndScript script;
    return script;
}

class ScriptedReader : public KrzTestReader {
public:
    using KrzTestReader::KrzTestReader;
    bool OpenFile(const char* name) override
    {
        // No file is touched: the reader only notes that it is open, so the name need not exist.
        // It must not be null, since it is appended to a std::string.
        Script().Log(std::string("OpenFile ") + name);
        open = true;
        return true;
    }
    bool OpenByNameWithFlags(const char* name, std::int32_t flags) override
    {
        Script().Log("OpenByNameWithFlags " + std::to_string(flags));
        // The qualified call runs the KrzFormatReader version directly, so the test logs the flags
        // and still gets the base class behaviour.
        return KrzFormatReader::OpenByNameWithFlags(name, flags);
    }
    bool OpenCallerStream(krzsdk::KrzStream*, void*) override
    {
        Script().Log("OpenCallerStream");
        open = true;
        return true;
    }
    bool CanReadCallerStreams() override { return Script().readerStreams; }
    bool QueryFileVersion(std::int32_t& major, std::int32_t& minor, std::int32_t& revision) override
    {
        Script().Log("QueryFileVersion");
        major = Script().major;
        minor = Script().minor;
        revision = Script().revision;
        return true;
    }
    bool QueryAxisAndUnit(krzsdk::KrzAxisConvention& axis, krzsdk::KrzSceneUnit& unit) override
    {
        Script().Log("QueryAxisAndUnit");
        axis = Script().axis;
        unit = Script().unit;
        return true;
    }
    bool QueryTimeMode(std::int32_t& timeMode) override
    {
        Script().Log("QueryTimeMode");
        timeMode = 6;
        return true;
    }
    bool QueryObjectCounts(krzsdk::KrzStatistics& statistics) override
    {
        Script().Log("QueryObjectCounts");
        for (const auto& item : Script().statistics) statistics.AddItem(item.first.c_str(), item.second);
        return true;
    }
    bool QueryCameraResolution(krzsdk::KrzString& camera, krzsdk::KrzString& mode, double& width,
                               double& height) override
    {
        Script().Log("QueryCameraResolution");
        return KrzFormatReader::QueryCameraResolution(camera, mode, width, height);
    }
    void AttachProgress(krzsdk::KrzProgress*) override { Script().Log("AttachProgress"); }
    void SetMediaFolder(const char* folder) override { Script().Log(std::string("SetMediaFolder ") + folder); }
    bool GetOptions(bool parse) override
    {
        // The answer is the argument itself: GetOptions(true) logs "GetOptions 1" and returns
        // true, GetOptions(false) logs "GetOptions 0" and returns false.
        Script().Log(parse ? "GetOptions 1" : "GetOptions 0");
        return parse;
    }
    krzsdk::KrzArray<krzsdk::KrzTakeInfo*>* QueryTakeList() override
    {
        Script().Log("QueryTakeList");
        return nullptr;
    }
    krzsdk::KrzDocumentInfo* QueryDocumentInfo() override
    {
        Script().Log("QueryDocumentInfo");
        return Script().documentInfo;
    }
    bool ReadDocument(krzsdk::KrzDocument*) override
    {
        Script().Log("ReadDocument");
        Script().WaitIfAsked();
        // Read after the latch, so a test can still choose the outcome while the body waits, as
        // long as it sets the field before it stores released.
        return Script().readResult;
    }
};

class ScriptedWriter : public KrzTestWriter {
public:
    using KrzTestWriter::KrzTestWriter;
    bool CreateFile(const char* name) override
    {
        Script().Log(std::string("CreateFile ") + name);
        open = true;
        return true;
    }
    bool CreateOnCallerStream(krzsdk::KrzStream*, void*) override
    {
        Script().Log("CreateOnCallerStream");
        open = true;
        return true;
    }
    bool CanWriteCallerStreams() override { return Script().writerStreams; }
    void SetDefaultOptions() override { Script().Log("SetDefaultOptions"); }
    void AttachProgress(krzsdk::KrzProgress*) override { Script().Log("AttachProgress"); }
    bool WriteDocument(krzsdk::KrzDocument*) override
    {
        // The version text is part of the entry, so a test can check which file version the writer
        // held at the moment of writing.
        Script().Log("WriteDocument " + std::string(GetFileVersion().Text()));
        // Rate and mode are stored before the latch, so they can be read as soon as inBody is
        // true.
        Script().seenRate = GetSamplingRate();
        Script().seenMode = GetMode();
        Script().WaitIfAsked();
        return Script().writeResult;
    }
    // Logged so that a test can check when the writer is destroyed relative to the other calls.
    ~ScriptedWriter() override { Script().Log("~Writer"); }
};

inline krzsdk::KrzFormatReader* CreateScriptedReader(krzsdk::KrzManager* manager, krzsdk::KrzImporter* importer,
                                                     std::int32_t subIndex, std::int32_t formatId)
{
    // Logged before the allocation, so the request shows even when no reader comes of it. Sub
    // index 0 and format id 4 give "create reader 0 4".
    Script().Log("create reader " + std::to_string(subIndex) + " " + std::to_string(formatId));
    auto* reader = krzsdk::KrzNewFormatHandler<ScriptedReader>(manager, formatId, &importer->GetStatus());
    if (reader == nullptr) return nullptr;  // out of memory: the front end reports it
    reader->SetSettingsTree(importer->GetIOSettings());
    return reader;
}

inline krzsdk::KrzFormatWriter* CreateScriptedWriter(krzsdk::KrzManager* manager, krzsdk::KrzExporter* exporter,
                                                     std::int32_t subIndex, std::int32_t formatId)
{
    // The entry holds the format id alone, such as "create writer 3"; unlike the reader's entry it
    // leaves out the sub index.
    Script().Log("create writer " + std::to_string(formatId));
    (void)subIndex;
    auto* writer = krzsdk::KrzNewFormatHandler<ScriptedWriter>(manager, formatId, &exporter->GetStatus());
    if (writer == nullptr) return nullptr;  // out of memory: the front end reports it
    writer->SetSettingsTree(exporter->GetIOSettings());
    return writer;
}

inline void* ScriptedNativeInfo(std::int32_t request, std::uint32_t)
{
    // Both lists end with a null pointer and match by position. They are static because the
    // returned pointers are used after this function has returned.
    static const char* extensions[] = {"krz", nullptr};
    static const char* descriptions[] = {"Scripted (*.krz)", nullptr};
    static unsigned char native = 1;
    switch (request) {
    case krzsdk::InfoExtensions: return extensions;
    case krzsdk::InfoDescriptions: return descriptions;
    case krzsdk::InfoNativeFlag: return &native;
    default: return nullptr;
    }
}

inline void* ScriptedWriterInfo(std::int32_t request, std::uint32_t)
{
    // Two extensions make two writer formats, which is the count of 2 that SetUp asserts. There is
    // no native flag here, so that request gets null.
    static const char* extensions[] = {"krz", "obj", nullptr};
    static const char* descriptions[] = {"Scripted (*.krz)", "Scripted (*.obj)", nullptr};
    switch (request) {
    case krzsdk::InfoExtensions: return extensions;
    case krzsdk::InfoDescriptions: return descriptions;
    default: return nullptr;
    }
}

class FrontEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first, so that the log is empty and the latch closed before any handler can exist.
        Script().Reset();
        manager = krzsdk::KrzManager::Create();
        ASSERT_NE(manager, nullptr);
        registry = manager->GetFormatRegistry();
        // Starting from -1 makes the check for 0 below fail if the registry leaves the value
        // untouched.
        int first = -1, count = 0;
        registry->AddReaderFormats(&CreateScriptedReader, &ScriptedNativeInfo, first, count, nullptr, true);
        ASSERT_EQ(first, 0);
        registry->AddWriterFormats(&CreateScriptedWriter, &ScriptedWriterInfo, first, count, nullptr, true);
        ASSERT_EQ(count, 2);
        // The id is looked up instead of computed, so tests can pick the second of the two writer
        // formats without knowing how the registry numbers them.
        objWriterId = registry->WriterIndexForExtension("obj");
        importer = krzsdk::KrzImporter::Create(manager, "importer");
        exporter = krzsdk::KrzExporter::Create(manager, "exporter");
        scene = krzsdk::KrzScene::Create(manager, "scene");
    }
    void TearDown() override
    {
        // Opens the latch before anything is destroyed, so a body still waiting there does not sit
        // out its 20 seconds.
        Script().released.store(true);
        // GoogleTest runs TearDown even after a failed ASSERT in SetUp, so the manager can be null
        // here.
        if (manager) manager->Destroy();
    }
    // Polls a non-blocking run until it ends, failing after a time limit.
    template <typename Poll>
    static bool WaitUntilDone(Poll poll, bool& result)
    {
        // The poll returns true while the run goes on and fills in the result. It is called before
        // the deadline is checked, so a finished run returns true at once. When this returns
        // false, the result must not be used.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (poll(result)) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    krzsdk::KrzManager* manager = nullptr;
    krzsdk::KrzFormatRegistry* registry = nullptr;
    krzsdk::KrzImporter* importer = nullptr;
    krzsdk::KrzExporter* exporter = nullptr;
    krzsdk::KrzScene* scene = nullptr;
    int objWriterId = -1;
};

} // namespace krztest
