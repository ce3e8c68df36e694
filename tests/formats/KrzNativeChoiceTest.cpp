// The native reader choice over probe readers, the stand-in readers chosen for real files, and
// the native writer callbacks.
#include "../io/KrzFieldFileFixture.h"
#include "../io/KrzIOTestUtil.h"
#include "KrzTestFormatHandlers.h"

#include "formats/native5/KrzFormatReaderV5.h"
#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzFormatWriterV6.h"
#include "formats/native7/KrzFormatReaderV7.h"
#include "formats/native7/KrzFormatWriterV7.h"
#include "foundation/KrzStatus.h"
#include "io/KrzFormatRegistry.h"
#include "io/KrzIOBase.h"
#include "io/KrzNativeFormatTable.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "io/fieldfile/KrzFileHeader.h"
#include "io/fieldfile/KrzMemoryFile.h"
#include "io/fieldfile/detail/KrzIOAlloc.h"
#include "objects/KrzManager.h"
#include "setup/KrzNativeFormats.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

std::vector<std::string> gLog;
// SetUp leaves this value alone, so a test whose probes are asked for a version sets it first.
std::int32_t gMajor = 7;

template <int Version>
class ProbeReader : public krztest::KrzTestReader {
public:
    ProbeReader(KrzManager* manager, int formatId, KrzStatus* status) : KrzTestReader(manager, formatId, status)
    {
        Log("construct");
    }
    ~ProbeReader() override { Log("destroy"); }
    // The three ways to open succeed without looking at the source, so the choice can depend only
    // on the version reported afterwards.
    bool OpenFile(const char*) override { return Opened("OpenFile"); }
    bool OpenKrzFile(KrzFile*) override { return Opened("OpenKrzFile"); }
    bool OpenCallerStream(KrzStream*, void*) override { return Opened("OpenCallerStream"); }
    bool CanReadCallerStreams() override { return true; }
    bool QueryFileVersion(std::int32_t& major, std::int32_t& minor, std::int32_t& revision) override
    {
        Log("version");
        // Every probe reports the same major whatever its own Version: the version 5 probe also
        // answers 7 when gMajor is 7, and has to be passed over.
        major = gMajor;
        minor = revision = 0;
        return true;
    }
    bool CloseFile() override
    {
        Log("close");
        return true;
    }

private:
    // std::to_string makes this a string concatenation, giving entries such as "V5 close"; 'V'
    // plus the bare number would be integer addition.
    void Log(const char* what) { gLog.push_back('V' + std::to_string(Version) + " " + what); }
    bool Opened(const char* what)
    {
        Log(what);
        return true;
    }
};

// Each instantiation is a plain function that fits a reader slot of the table. The probe comes
// from KrzNewFormatHandler, so KrzDestroyFormatHandler can release it.
template <int Version>
KrzFormatReader* MakeProbe(KrzManager* manager, KrzImporter*, int formatId, KrzStatus* status)
{
    return KrzNewFormatHandler<ProbeReader<Version>>(manager, formatId, status);
}

// Counts its destructions; made in SDK memory as the importer expects of a file it owns.
int gFileDestructions = 0;
class CountedFile : public KrzMemoryFile {
public:
    // The tests give the file away and never delete it, so this count is how they see that its new
    // owner did, and did so once.
    ~CountedFile() override { ++gFileDestructions; }
};

class NativeChoiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager = KrzManager::Create();
        // Taken before a test can change the table: UseProbes starts from this copy and TearDown
        // writes it back.
        saved = KrzGetNativeFormatTable();
        importer = KrzImporter::Create(manager, "importer");
        gLog.clear();
        gFileDestructions = 0;
    }
    void TearDown() override
    {
        // Without this the probes would stay in the table for the tests that follow.
        KrzSetNativeFormatTable(saved);
        // Removing the files here also covers a test that a failed ASSERT left early.
        for (const std::string& path : paths) std::remove(path.c_str());
        if (manager) manager->Destroy();
    }
    void UseProbes()
    {
        // Starts from the saved table so that its entries other than the three reader slots keep
        // their values.
        KrzNativeFormatTable table = saved;
        table.readers[0] = &MakeProbe<5>;
        table.readers[1] = &MakeProbe<6>;
        table.readers[2] = &MakeProbe<7>;
        KrzSetNativeFormatTable(table);
    }
    // A null reader fails every cast and gives 0, the value the cases use for "none"; a reader
    // that is no probe gives 0 too.
    int VersionOf(KrzFormatReader* reader)
    {
        if (dynamic_cast<ProbeReader<5>*>(reader)) return 5;
        if (dynamic_cast<ProbeReader<6>*>(reader)) return 6;
        if (dynamic_cast<ProbeReader<7>*>(reader)) return 7;
        return 0;
    }
    KrzManager* manager = nullptr;
    KrzImporter* importer = nullptr;
    KrzNativeFormatTable saved;
    std::vector<std::string> paths;
};

} // namespace

TEST_F(NativeChoiceTest, MajorPicksTheReaderOnEveryRoad)
{
    UseProbes();
    struct Case {
        std::int32_t major;
        int version;  // 0: none
    };
    // Major 3, older than any probe, still goes to version 5, while 8, newer than any, gets no
    // reader and must fail the set-up.
    const Case cases[] = {{3, 5}, {5, 5}, {6, 6}, {7, 7}, {8, 0}};
    for (const char* road : {"path", "file", "stream"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(road) + " major " + std::to_string(c.major));
            gMajor = c.major;
            // Log and count start afresh for each case, or entries of the case before would upset
            // the balance taken below.
            gLog.clear();
            gFileDestructions = 0;
            // Declared outside the branch so that it outlives the Reset at the end of the case;
            // the importer is given only its address.
            krztest::KrzVectorStream stream;
            bool set = false;
            // The road is compared as a std::string because == on two char pointers would compare
            // addresses.
            if (std::string(road) == "path") {
                set = importer->Setup("scene.krz", -1, nullptr);
            } else if (std::string(road) == "file") {
                // The importer takes the file over even when the set-up fails: for major 8 too,
                // one destruction is expected after Reset.
                set = importer->SetupFromFile(detail::KrzIONew<CountedFile>(), nullptr);
            } else {
                set = importer->SetupStream(&stream, nullptr, 0, nullptr);
            }
            EXPECT_EQ(set, c.version != 0);
            EXPECT_EQ(VersionOf(importer->GetReader()), c.version);
            if (c.version == 0) {
                EXPECT_STREQ(importer->GetStatus().Message(), "Unexpected file type");
            }
            // Every probe was destroyed: constructions exceed destructions by the reader kept.
            int constructed = 0, destroyed = 0;
            for (const std::string& entry : gLog) {
                constructed += entry.find("construct") != std::string::npos;
                destroyed += entry.find("destroy") != std::string::npos;
            }
            // For major 7 the probing builds three readers and destroys three, then builds the one
            // that is kept: 4 - 3 = 1.
            EXPECT_EQ(constructed - destroyed, c.version != 0 ? 1 : 0);
            importer->Reset();
            if (std::string(road) == "file") {
                EXPECT_EQ(gFileDestructions, 1);
            }
        }
    }
}

TEST_F(NativeChoiceTest, ProbesRunInVersionOrder)
{
    UseProbes();
    // The highest version makes the choice go through all three probes.
    gMajor = 7;
    ASSERT_TRUE(importer->Setup("scene.krz", -1, nullptr));
    // Each probe is closed and destroyed before the next is built. The version 7 probe that
    // matched is not kept either: a second one is built for the import.
    const std::vector<std::string> expected = {
        "V5 construct", "V5 OpenFile", "V5 version", "V5 close", "V5 destroy",
        "V6 construct", "V6 OpenFile", "V6 version", "V6 close", "V6 destroy",
        "V7 construct", "V7 OpenFile", "V7 version", "V7 close", "V7 destroy",
        "V7 construct",
    };
    // Must stop the test when the log is too short, since the next line would then read past its
    // end. Entries after the expected ones are not checked.
    ASSERT_GE(gLog.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(gLog.begin(), gLog.begin() + static_cast<long>(expected.size())), expected);
}

TEST_F(NativeChoiceTest, NoSourceGivesVersionSevenUnprobed)
{
    UseProbes();
    KrzFormatReader* reader = KrzChooseNativeReader(manager, importer, 0, 0);
    EXPECT_EQ(VersionOf(reader), 7);
    EXPECT_EQ(gLog, std::vector<std::string>{"V7 construct"});
    // Called directly, the choice hands the reader to the caller, who has to destroy it.
    KrzDestroyFormatHandler(reader);
    EXPECT_EQ(KrzChooseNativeReader(manager, nullptr, 0, 0), nullptr);
}

TEST_F(NativeChoiceTest, StandInsPickedForRealFiles)
{
    struct Case {
        std::int32_t version;
        int expected;
    };
    for (const Case& c : {Case{5800, 5}, Case{6100, 6}, Case{7500, 7}}) {
        SCOPED_TRACE(c.version);
        paths.push_back(krztest::TempPath("choice") + ".krz");
        {
            // The inner scope ends the writing file object before the importer opens the same
            // path.
            KrzStatus status;
            KrzFieldFile out(c.version >= 7500, &status);
            KrzFileHeaderInfo info;
            info.fileVersion = c.version;
            ASSERT_TRUE(out.CreateFile(paths.back().c_str(), nullptr, true, false, &info)) << status.Message();
            ASSERT_TRUE(out.CloseWithEmbeddedData(nullptr, nullptr));
        }
        ASSERT_TRUE(importer->Setup(paths.back().c_str(), -1, nullptr)) << importer->GetStatus().Message();
        KrzFormatReader* reader = importer->GetReader();
        const int version = dynamic_cast<KrzFormatReaderV5*>(reader)   ? 5
                            : dynamic_cast<KrzFormatReaderV6*>(reader) ? 6
                            : dynamic_cast<KrzFormatReaderV7*>(reader) ? 7
                                                                        : 0;
        EXPECT_EQ(version, c.expected);
        std::int32_t major = 0, minor = 0, revision = 0;
        importer->GetFileVersion(major, minor, revision);
        // Puts the version together again from its parts: 5800 comes back as 5, 8 and 0, so 5 *
        // 1000 + 8 * 100 + 0.
        EXPECT_EQ(major * 1000 + minor * 100 + revision, c.version);
        // The same file as a memory file, through the importer that owns it.
        std::FILE* f = std::fopen(paths.back().c_str(), "rb");
        ASSERT_NE(f, nullptr);
        std::vector<unsigned char> bytes;
        // The character stays an int until it is compared, so that a 0xFF byte is not taken for
        // EOF.
        for (int ch; (ch = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<unsigned char>(ch));
        std::fclose(f);
        void* block = KrzMalloc(bytes.size());
        std::memcpy(block, bytes.data(), bytes.size());
        auto* file = detail::KrzIONew<CountedFile>();
        file->Attach(block, static_cast<std::int64_t>(bytes.size()));
        // Set up again without a Reset, so this also replaces the reader left from the path.
        ASSERT_TRUE(importer->SetupFromFile(file, nullptr)) << importer->GetStatus().Message();
        importer->GetFileVersion(major, minor, revision);
        EXPECT_EQ(major * 1000 + minor * 100 + revision, c.version);
        importer->Reset();
        EXPECT_EQ(gFileDestructions, 1);
        // SetUp runs once for the whole test, so the count is cleared by hand for the next row.
        gFileDestructions = 0;
        // The block stays the test's own and is freed only after Reset has destroyed the file
        // attached to it.
        KrzFree(block);
    }
}

// Sources that are no scene file (empty, plain text, a binary file cut inside its magic) are
// refused by every native reader: the set-up fails with "File is corrupted" (code 7), by path and
// as a file object, instead of opening an empty old scene.
TEST_F(NativeChoiceTest, SourcesThatAreNoSceneFileAreCorrupted)
{
    std::vector<unsigned char> binary;
    {
        paths.push_back(krztest::TempPath("choice") + ".krz");
        KrzStatus status;
        KrzFieldFile out(true, &status);
        KrzFileHeaderInfo info;
        info.fileVersion = 7500;
        ASSERT_TRUE(out.CreateFile(paths.back().c_str(), nullptr, true, false, &info)) << status.Message();
        ASSERT_TRUE(out.CloseWithEmbeddedData(nullptr, nullptr));
        std::FILE* f = std::fopen(paths.back().c_str(), "rb");
        ASSERT_NE(f, nullptr);
        for (int ch; (ch = std::fgetc(f)) != EOF;) binary.push_back(static_cast<unsigned char>(ch));
        std::fclose(f);
    }
    std::vector<std::vector<unsigned char>> sources = {{}, {'g', 'a', 'r', 'b', 'a', 'g', 'e'}};
    // Adds the first 1 to 26 bytes of the valid file, which must therefore be at least 26 bytes
    // long.
    for (std::size_t size = 1; size <= 26; ++size) sources.emplace_back(binary.begin(), binary.begin() + static_cast<long>(size));
    for (const auto& bytes : sources) {
        SCOPED_TRACE(bytes.size());
        paths.push_back(krztest::TempPath("choice") + ".krz");
        std::FILE* f = std::fopen(paths.back().c_str(), "wb");
        ASSERT_NE(f, nullptr);
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        EXPECT_FALSE(importer->Setup(paths.back().c_str(), -1, nullptr));
        EXPECT_EQ(importer->GetStatus().code, KrzStatusCode::InvalidFile);
        // rfind from position 0 tests the start only, so the message may go on after these words.
        EXPECT_EQ(std::string(importer->GetStatus().Message()).rfind("File is corrupted", 0), 0u)
            << importer->GetStatus().Message();
        EXPECT_EQ(importer->GetReader(), nullptr);

        // An empty source still gets a one-byte block, but is attached with size 0.
        void* block = KrzMalloc(bytes.empty() ? 1 : bytes.size());
        if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
        auto* file = detail::KrzIONew<CountedFile>();
        file->Attach(block, static_cast<std::int64_t>(bytes.size()));
        EXPECT_FALSE(importer->SetupFromFile(file, nullptr));
        EXPECT_NE(importer->GetStatus().code, KrzStatusCode::Success);
        EXPECT_EQ(importer->GetReader(), nullptr);
        importer->Reset();
        KrzFree(block);
    }
}

TEST_F(NativeChoiceTest, NativeWriterCallbacksGiveTheKindOfTheSubIndex)
{
    KrzExporter* exporter = KrzExporter::Create(manager, "exporter");
    struct Case {
        int subIndex;
        int kind;  // -1: no writer
    };
    // The sub-index is not the kind itself: 0 gives kind 1 and 1 gives kind 0, while 2 stays 2.
    // Values outside 0 to 2 give no writer.
    for (const Case& c : {Case{0, 1}, Case{1, 0}, Case{2, 2}, Case{3, -1}, Case{-1, -1}}) {
        SCOPED_TRACE(c.subIndex);
        KrzFormatWriter* v7 = KrzCreateNativeWriterV7(manager, exporter, c.subIndex, 9);
        KrzFormatWriter* v6 = KrzCreateNativeWriterV6(manager, exporter, c.subIndex, 9);
        if (c.kind < 0) {
            EXPECT_EQ(v7, nullptr);
            EXPECT_EQ(v6, nullptr);
            continue;
        }
        // These casts have to stop the test on failure, because the static_casts below rely on the
        // types.
        ASSERT_NE(dynamic_cast<KrzFormatWriterV7*>(v7), nullptr);
        ASSERT_NE(dynamic_cast<KrzFormatWriterV6*>(v6), nullptr);
        EXPECT_EQ(static_cast<KrzFormatWriterV7*>(v7)->GetFileKind(), c.kind);
        EXPECT_EQ(static_cast<KrzFormatWriterV6*>(v6)->GetFileKind(), c.kind);
        EXPECT_EQ(v7->GetFormatId(), 9);
        // The writer reports into the exporter's own status object, not into a copy.
        EXPECT_EQ(v7->GetStatus(), &exporter->GetStatus());
        KrzDestroyFormatHandler(v7);
        KrzDestroyFormatHandler(v6);
    }
    EXPECT_EQ(KrzCreateNativeWriterV7(manager, nullptr, 0, 0), nullptr);
    // Through the registry: ids 0-2 version 7, 3-5 version 6.
    KrzFormatRegistry* registry = manager->GetFormatRegistry();
    for (int id = 0; id < 6; ++id) {
        SCOPED_TRACE(id);
        KrzFormatWriter* writer = registry->InstantiateWriter(manager, exporter, id);
        ASSERT_NE(writer, nullptr);
        EXPECT_EQ(dynamic_cast<KrzFormatWriterV7*>(writer) != nullptr, id < 3);
        KrzDestroyFormatHandler(writer);
    }
}
