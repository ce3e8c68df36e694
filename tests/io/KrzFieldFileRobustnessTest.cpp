// Untrusted and failing input to the scene-file object: cut files, forged footers, and allocation
// failure at every step of an open and a create.
#include "KrzFieldFileFixture.h"
#include "KrzIOTestUtil.h"
#include "KrzTestAllocHooks.h"

#include "foundation/KrzMemory.h"
#include "io/fieldfile/KrzFieldFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

using Bytes = std::vector<unsigned char>;

// Opens a copy of the first `length` bytes and reads section 0; the status code of the failure, or
// Success when the section read.
KrzStatusCode OpenCut(const Bytes& bytes, std::size_t length, bool& read)
{
    void* block = KrzMalloc(length > 0 ? length : 1);
    if (length > 0) std::memcpy(block, bytes.data(), length);
    KrzStatus status;
    {
        KrzFieldFile file(true, &status);
        file.SetVersion7Mode(true);
        read = file.OpenMemory(block, static_cast<std::int64_t>(length), nullptr, false, true, nullptr);
        if (read) read = krztest::CheckFixtureFields(file, 7500).empty();
    }
    KrzFree(block);
    return status.code;
}

// What an open tells of a file: its version, encoding and header fields.
std::string DescribeOpen(const KrzFieldFile& file, const KrzFileHeaderInfo& info)
{
    const KrzCameraResolution& camera = info.cameraResolution;
    char text[512];
    std::snprintf(text, sizeof text, "version %d binary %d encrypted %d sections %d info %d stamp %d %d-%d-%d %d:%d:%d.%d "
                  "creator '%s' camera %d '%s' '%s' %g x %g",
                  static_cast<int>(file.GetFileVersion()), file.UsesBinaryEncoding(), file.UsesEncryption(),
                  static_cast<int>(file.GetSectionCount()), static_cast<int>(info.fileVersion), info.timeStampPresent,
                  static_cast<int>(info.year), static_cast<int>(info.month), static_cast<int>(info.day),
                  static_cast<int>(info.hour), static_cast<int>(info.minute), static_cast<int>(info.second),
                  static_cast<int>(info.millisecond), info.creator.Text(), camera.present, camera.cameraName.Text(),
                  camera.resolutionMode.Text(), camera.width, camera.height);
    return text;
}

} // namespace

// The open of a file by its path with each allocation in turn failing: it opens with every header
// field the normal open gives, or fails with "Insufficient memory" (never a damaged file, never
// success with a field missing).
TEST(KrzFieldFileRobustness, AnOpenShortOfMemoryFailsForMemoryOrReadsTheWholeHeader)
{
    struct Case {
        const char* name;
        std::int32_t version;
        bool binary;
        bool encrypted;
    };
    const Case cases[] = {
        {"binary", 7500, true, false},
        {"text", 7500, false, false},
        {"encrypted", 7500, true, true},
        {"32-bit record headers", 7400, true, false},
    };
    const std::string path = krztest::TempPath("memoryopen") + ".krz";
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const bool wide = row.version >= 7500;
        {
            KrzStatus status;
            KrzFieldFile file(wide, &status);
            krztest::ConfigureForVersion(file, row.version);
            KrzFileHeaderInfo info;
            info.fileVersion = row.version;
            info.cameraResolution.cameraName = KrzString("Producer Perspective");
            info.cameraResolution.resolutionMode = KrzString("Fixed Resolution");
            info.cameraResolution.width = 640.0;
            info.cameraResolution.height = 480.0;
            ASSERT_TRUE(file.CreateFile(path.c_str(), nullptr, row.binary, row.encrypted, &info)) << status.Message();
            krztest::WriteFixtureFields(file, row.version);
            ASSERT_TRUE(file.CloseWithEmbeddedData(nullptr, nullptr)) << status.Message();
        }
        const auto open = [&](KrzFieldFile& file, KrzFileHeaderInfo& info) {
            file.SetVersion7Mode(true);
            return file.OpenFile(path.c_str(), nullptr, false, true, &info);
        };
        std::string expected;
        {
            KrzStatus status;
            KrzFieldFile file(wide, &status);
            KrzFileHeaderInfo info;
            ASSERT_TRUE(open(file, info)) << status.Message();
            ASSERT_TRUE(info.cameraResolution.present);
            expected = DescribeOpen(file, info);
        }
        int failed = 0;
        const krztest::KrzFailEachResult result = krztest::KrzFailEachAllocation([&](int index) {
            KrzStatus status;
            KrzFieldFile file(wide, &status);
            KrzFileHeaderInfo info;
            const bool opened = open(file, info);
            const bool memoryFailed = krztest::KrzTestAllocHooks::Counts().injectedFailures > 0;
            krztest::KrzAllocFailurePause pause;
            if (opened) {
                EXPECT_FALSE(memoryFailed) << index;
                EXPECT_EQ(DescribeOpen(file, info), expected) << index;
            } else {
                ++failed;
                EXPECT_EQ(status.code, KrzStatusCode::InsufficientMemory) << index << " " << status.Message();
                EXPECT_STREQ(status.Message(), "Insufficient memory") << index;
            }
        });
        EXPECT_TRUE(result.completed);
        EXPECT_GT(failed, 0);
    }
    std::remove(path.c_str());
}

TEST(KrzFieldFileRobustness, CutFilesFailUntilSectionZeroIsWhole)
{
    for (bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted);
        const Bytes bytes = krztest::FixtureFileBytes(7500, encrypted, false, 2);
        ASSERT_FALSE(bytes.empty());
        // Where section 0's footer code ends: its null record is followed by 16 code bytes, then
        // padding to 16 and the 144-byte rest of the footer. The cut that first reads is after it.
        std::size_t firstReading = bytes.size();
        std::vector<std::size_t> cuts;
        for (std::size_t cut = 0; cut < 160 && cut < bytes.size(); ++cut) cuts.push_back(cut);
        for (std::size_t cut = 160; cut < bytes.size(); cut += 64) cuts.push_back(cut);
        cuts.push_back(bytes.size());
        bool sawFailure = false;
        for (std::size_t cut : cuts) {
            SCOPED_TRACE(cut);
            bool read = false;
            const KrzStatusCode code = OpenCut(bytes, cut, read);
            if (read) {
                if (cut < firstReading) firstReading = cut;
                continue;
            }
            sawFailure = true;
            // Every cut that does not read fails with a status, except a cut inside the magic
            // that still holds a whole one, which a 32-bit object would be asked to retry.
            EXPECT_TRUE(code == KrzStatusCode::UnknownError || code == KrzStatusCode::InvalidFile ||
                        code == KrzStatusCode::Success)
                << static_cast<int>(code);
            // Once a cut read, every longer one reads.
            EXPECT_LT(cut, firstReading);
        }
        EXPECT_TRUE(sawFailure);
        EXPECT_LT(firstReading, bytes.size());
    }
}

TEST(KrzFieldFileRobustness, AMillionForgedFootersScanInLinearTime)
{
    Bytes bytes = krztest::FixtureFileBytes(7500, false);
    ASSERT_FALSE(bytes.empty());
    // Footers claiming a section start one footer below each other, down to the first section.
    const std::size_t footer = 160;
    const std::size_t count = 1000000;
    const std::size_t base = bytes.size();
    bytes.resize(base + footer * count, 0);
    static const unsigned char kTrailer[16] = {0xf8, 0x5a, 0x8c, 0x6a, 0xde, 0xf5, 0xd9, 0x7e,
                                               0xec, 0xe9, 0x0c, 0xe3, 0x75, 0x8f, 0x29, 0x0b};
    for (std::size_t i = 0; i < count; ++i) {
        unsigned char* f = bytes.data() + base + i * footer;
        // Version block at f + 16: distance 16 back to the previous footer's end, version 7500.
        f[16] = 16;
        f[20] = 0x4C;
        f[21] = 0x1D;
        std::memcpy(f + 144, kTrailer, 16);
    }
    void* block = KrzMalloc(bytes.size());
    std::memcpy(block, bytes.data(), bytes.size());
    KrzStatus status;
    {
        KrzFieldFile file(true, &status);
        file.SetVersion7Mode(true);
        ASSERT_TRUE(file.OpenMemory(block, static_cast<std::int64_t>(bytes.size()), nullptr, false, false, nullptr));
        EXPECT_EQ(file.GetSectionCount(), static_cast<std::int32_t>(count + 1));
        // A forged section of zero bytes reads as an empty one.
        if (file.ReadSection(5)) {
            EXPECT_EQ(file.GetFieldCount(), 0);
        }
    }
    KrzFree(block);
}

TEST(KrzFieldFileRobustness, AllocationFailureAtEveryStep)
{
    Bytes bytes;
    {
        krztest::KrzAllocFailurePause pause;
        bytes = krztest::FixtureFileBytes(7500, true, true, 2);
    }
    const krztest::KrzFailEachResult opened = krztest::KrzFailEachAllocation([&](int) {
        void* block = nullptr;
        {
            krztest::KrzAllocFailurePause pause;
            block = KrzMalloc(bytes.size());
            std::memcpy(block, bytes.data(), bytes.size());
        }
        KrzStatus status;
        {
            KrzFieldFile file(true, &status);
            file.SetVersion7Mode(true);
            if (file.OpenMemory(block, static_cast<std::int64_t>(bytes.size()), nullptr, false, true, nullptr)) {
                krztest::CheckFixtureFields(file, 7500);
                file.ReleaseSection();
                file.ReadAppendedSection(0);
            } else {
                EXPECT_NE(status.code, KrzStatusCode::Success);
            }
        }
        KrzFree(block);
    });
    EXPECT_TRUE(opened.completed);
    const krztest::KrzFailEachResult created = krztest::KrzFailEachAllocation([&](int) {
        KrzStatus status;
        void* block = KrzMalloc(1);
        if (block == nullptr) return;
        void* out = nullptr;
        std::int64_t length = 0;
        {
            KrzFieldFile file(true, &status);
            krztest::ConfigureForVersion(file, 7500, true);
            if (file.CreateInMemory(block, 0, nullptr, true, true, nullptr)) krztest::WriteFixtureFields(file, 7500);
            file.CloseWithEmbeddedData(&out, &length);
        }
        KrzFree(out != nullptr ? out : block);
    });
    EXPECT_TRUE(created.completed);
}
