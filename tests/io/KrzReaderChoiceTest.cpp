// The reader a set-up by name picks with the real readers, for files whose name and content
// agree, disagree or are missing: the reader id, the outcome and its message, and the version the
// native readers found. Pins what the extension lookup and the native version probes answer together.
#include "KrzIOTestUtil.h"

#include "foundation/KrzStatus.h"
#include "io/KrzIOBase.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "io/fieldfile/KrzFileHeader.h"
#include "objects/KrzManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

using Bytes = std::vector<unsigned char>;

// The bytes of an empty native file of the given version, written by the field file.
Bytes NativeFile(std::int32_t version)
{
    const std::string path = krztest::TempPath("choicehead") + ".krz";
    Bytes bytes;
    {
        KrzStatus status;
        KrzFieldFile out(version >= 7500, &status);
        KrzFileHeaderInfo info;
        info.fileVersion = version;
        if (!out.CreateFile(path.c_str(), nullptr, true, false, &info) || !out.CloseWithEmbeddedData(nullptr, nullptr))
            ADD_FAILURE() << status.Message();
    }
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        for (int ch; (ch = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<unsigned char>(ch));
        std::fclose(f);
    }
    std::remove(path.c_str());
    return bytes;
}

Bytes Head(const Bytes& bytes, std::size_t size)
{
    return Bytes(bytes.begin(), bytes.begin() + static_cast<long>(std::min(size, bytes.size())));
}

class ReaderChoiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager = KrzManager::Create();
        importer = KrzImporter::Create(manager, "importer");
        folder = krztest::TempPath("choice");
        std::filesystem::create_directories(folder);
    }
    void TearDown() override
    {
        if (manager) manager->Destroy();
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
    std::string Write(const std::string& name, const Bytes& bytes)
    {
        const std::string path = folder + "/" + name;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f == nullptr) return path;
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return path;
    }
    KrzManager* manager = nullptr;
    KrzImporter* importer = nullptr;
    std::string folder;
};

} // namespace

// Cut heads: the probes find the version in the magic and the header line, so a head cut after
// them still opens with the version's reader; its status is what the probes left and is not pinned.
TEST_F(ReaderChoiceTest, NameAndContentTogetherPickTheReader)
{
    const Bytes v5 = NativeFile(5800);
    const Bytes v6 = NativeFile(6100);
    const Bytes v7 = NativeFile(7500);
    const std::int32_t obj = importer->ReaderIdForFile("x.obj");
    ASSERT_GT(obj, 0);
    enum Source { Content, Missing, Directory };
    constexpr int kAny = -1;
    struct Case {
        const char* name;
        Source source;
        Bytes bytes;
        std::int32_t reader;
        bool opens;
        std::int32_t version;  // what the native reader found; 0 when none opened
        int code;              // kAny: not pinned
        const char* messageStart;
    };
    const int ok = static_cast<int>(KrzStatusCode::Success);
    const int corrupt = static_cast<int>(KrzStatusCode::InvalidFile);
    const int unknown = static_cast<int>(KrzStatusCode::UnknownError);
    const std::vector<Case> cases = {
        {"a.krz", Content, v5, 0, true, 5800, ok, ""},
        {"b.krz", Content, v6, 0, true, 6100, ok, ""},
        {"c.krz", Content, v7, 0, true, 7500, ok, ""},
        {"d.KrZ", Content, v7, 0, true, 7500, ok, ""},
        {"noextension", Content, v7, 0, true, 7500, ok, ""},
        {"endsindot.", Content, v6, 0, true, 6100, ok, ""},
        {"unknown.zzq", Content, v5, 0, true, 5800, ok, ""},
        // The extension wins over the content.
        {"native.obj", Content, v7, obj, true, 0, ok, ""},
        {"emptyobj.obj", Content, {}, obj, true, 0, ok, ""},
        {"empty.krz", Content, {}, 0, false, 0, corrupt, "File is corrupted"},
        {"text.krz", Content, {'h', 'i', '\n'}, 0, false, 0, corrupt, "File is corrupted"},
        {"cut27.krz", Content, Head(v7, 27), 0, true, 7500, kAny, ""},
        {"cut64.krz", Content, Head(v7, 64), 0, true, 7500, kAny, ""},
        {"cut200.krz", Content, Head(v7, 200), 0, true, 7500, kAny, ""},
        {"cuthalf.krz", Content, Head(v7, v7.size() / 2), 0, true, 7500, kAny, ""},
        {"cutlast.krz", Content, Head(v7, v7.size() - 1), 0, true, 7500, ok, ""},
        {"cutv6.krz", Content, Head(v6, 40), 0, true, 6100, kAny, ""},
        {"cutv6half.krz", Content, Head(v6, v6.size() / 2), 0, true, 6100, kAny, ""},
        {"cutv5half.krz", Content, Head(v5, v5.size() / 2), 0, true, 5000, ok, ""},
        {"missing.krz", Missing, {}, 0, false, 0, unknown, "Unexpected file type"},
        {"folder.krz", Directory, {}, 0, false, 0, unknown, "Unexpected file type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = folder + "/" + c.name;
        if (c.source == Content) path = Write(c.name, c.bytes);
        if (c.source == Directory) std::filesystem::create_directories(path);
        EXPECT_EQ(importer->ReaderIdForFile(path.c_str()), c.reader);
        EXPECT_EQ(importer->Setup(path.c_str(), -1, nullptr), c.opens) << importer->GetStatus().Message();
        EXPECT_EQ(importer->GetFileFormat(), c.reader);
        std::int32_t major = 0, minor = 0, revision = 0;
        importer->GetFileVersion(major, minor, revision);
        EXPECT_EQ(major * 1000 + minor * 100 + revision, c.version);
        if (c.code != kAny) {
            EXPECT_EQ(static_cast<int>(importer->GetStatus().code), c.code) << importer->GetStatus().Message();
            EXPECT_EQ(std::string(importer->GetStatus().Message()).rfind(c.messageStart, 0), 0u)
                << importer->GetStatus().Message();
        }
        importer->Reset();
    }
}
