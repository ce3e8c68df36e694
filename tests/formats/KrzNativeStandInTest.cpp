// The version 5 writer's file handling and the native readers' identification of a file.
#include "../io/KrzIOTestUtil.h"

#include "formats/native5/KrzFormatReaderV5.h"
#include "formats/native5/KrzFormatWriterV5.h"
#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzFormatWriterV6.h"
#include "formats/native7/KrzFormatReaderV7.h"
#include "formats/native7/KrzFormatWriterV7.h"
#include "foundation/KrzFileUtils.h"
#include "foundation/KrzStatus.h"
#include "io/KrzIOBase.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "io/fieldfile/KrzFileHeader.h"
#include "objects/KrzManager.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzSceneClass.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace krzsdk;

namespace {

// Each test gets a new manager, exporter and scene from SetUp, plus a status that nearly all its
// writers, readers and field files report into. A test writes to a path handed out by Path, then
// reopens that path with KrzFieldFile or a reader to check what reached the disk. Those objects
// are locals of the test body, so they are gone before TearDown removes the files and destroys the
// manager. Because the status is shared, its code and message have to be checked before another
// call reports into it.
class NativeStandInTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager = KrzManager::Create();
        exporter = KrzExporter::Create(manager, "exporter");
        scene = KrzScene::Create(manager, "scene");
    }
    void TearDown() override
    {
        // The result of remove is ignored, so a path whose file was never made, because an
        // assertion ended the test early, does no harm.
        for (const std::string& path : paths) std::remove(path.c_str());
        if (manager) manager->Destroy();
    }
    // Records the path before the test uses it, so that TearDown finds it even if the test stops
    // early. It returns a copy, since a later push_back may move the strings in the vector.
    std::string Path(const char* stem)
    {
        paths.push_back(krztest::TempPath(stem) + ".krz");
        return paths.back();
    }
    KrzManager* manager = nullptr;
    KrzExporter* exporter = nullptr;
    KrzScene* scene = nullptr;
    KrzStatus status;
    std::vector<std::string> paths;
};

} // namespace

TEST_F(NativeStandInTest, VersionFiveWriterCreatesAndCloses)
{
    KrzFormatWriterV5 writer(manager, exporter, 0, &status);
    EXPECT_EQ(writer.GetFileMode(), 1);
    EXPECT_TRUE(writer.CanWriteCallerStreams());
    EXPECT_FALSE(writer.IsOpen());
    // Closing with nothing open has to fail and say so in the status, not pass silently.
    EXPECT_FALSE(writer.CloseFile());
    EXPECT_EQ(status.code, KrzStatusCode::UnknownError);
    EXPECT_STREQ(status.Message(), "File not opened");

    const std::string path = Path("v5");
    // The status still holds the error of the failed close here, as the test does not clear it;
    // the create has to succeed all the same.
    ASSERT_TRUE(writer.CreateFile(path.c_str())) << status.Message();
    EXPECT_TRUE(writer.IsOpen());
    ASSERT_NE(exporter->GetHeaderInfo(), nullptr);
    EXPECT_EQ(exporter->GetHeaderInfo()->fileVersion, 5800);
    EXPECT_FALSE(exporter->GetHeaderInfo()->timeStampPresent);
    EXPECT_TRUE(writer.WriteDocument(scene)) << status.Message();
    // Closing stays the caller's step.
    EXPECT_TRUE(writer.IsOpen());
    EXPECT_TRUE(writer.CloseFile()) << status.Message();
    EXPECT_FALSE(writer.IsOpen());

    // Opened only after the close, this checks the version in the file itself, where the check
    // above saw only the exporter's header info.
    KrzFieldFile file(false, &status);
    ASSERT_TRUE(file.OpenFile(path.c_str(), nullptr, false, false, nullptr)) << status.Message();
    EXPECT_EQ(file.GetFileVersion(), 5800);
}

TEST_F(NativeStandInTest, DestructionClosesAnOpenFile)
{
    const std::string path = Path("v5open");
    {
        // Neither WriteDocument nor CloseFile is called: the end of this block alone has to leave
        // a file that opens again.
        KrzFormatWriterV5 writer(manager, exporter, 0, &status);
        ASSERT_TRUE(writer.CreateFile(path.c_str()));
    }
    KrzFieldFile file(false, &status);
    EXPECT_TRUE(file.OpenFile(path.c_str(), nullptr, false, false, nullptr)) << status.Message();
}

TEST_F(NativeStandInTest, ReadersReportTheVersionOfTheFile)
{
    struct Made {
        std::int32_t version;
        std::int32_t major, minor;
    };
    // The version holds the major number in thousands and the minor in hundreds: 5800 = 5 * 1000 +
    // 8 * 100 gives 5 and 8.
    const Made made[] = {{5800, 5, 8}, {6100, 6, 1}, {7500, 7, 5}};
    for (const Made& m : made) {
        SCOPED_TRACE(m.version);
        const std::string path = Path("version");
        {
            // The block ends this field file before a reader opens the same path.
            KrzFieldFile out(m.version >= 7500, &status);
            KrzFileHeaderInfo info;
            info.fileVersion = m.version;
            ASSERT_TRUE(out.CreateFile(path.c_str(), nullptr, true, false, &info)) << status.Message();
            ASSERT_TRUE(out.CloseWithEmbeddedData(nullptr, nullptr));
        }
        KrzFormatReaderV5 v5(manager, nullptr, 0, &status);
        KrzFormatReaderV6 v6(manager, nullptr, 0, &status);
        KrzFormatReaderV7 v7(manager, nullptr, 0, &status);
        // All three readers open each file, nine pairs in all, so a reader must report the file's
        // version even when it is not of its own generation. The casts give the list the one
        // element type it needs.
        for (KrzFormatReader* reader : {static_cast<KrzFormatReader*>(&v5), static_cast<KrzFormatReader*>(&v6),
                                        static_cast<KrzFormatReader*>(&v7)}) {
            ASSERT_TRUE(reader->OpenFile(path.c_str())) << status.Message();
            // The revision starts at -1 so that the 0 expected below can only come from the query;
            // no row expects 0 for major or minor.
            std::int32_t major = 0, minor = 0, revision = -1;
            EXPECT_TRUE(reader->QueryFileVersion(major, minor, revision));
            EXPECT_EQ(major, m.major);
            EXPECT_EQ(minor, m.minor);
            EXPECT_EQ(revision, 0);
            EXPECT_TRUE(reader->CloseFile());
            // The second close shows that the first left nothing open; it fails with the same text
            // as the writer's.
            EXPECT_FALSE(reader->CloseFile());
            EXPECT_STREQ(status.Message(), "File not opened");
        }
    }
}

// A text without header line is no scene file for any native reader: the file object's lenient
// open takes it as version 1000, but the reader refuses it as corrupted (code 7).
TEST_F(NativeStandInTest, TextWithoutHeaderIsNoSceneFile)
{
    const std::string path = Path("junk");
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("; a text without header line\n", f);
        std::fclose(f);
    }
    {
        KrzStatus fileStatus;
        // A status of its own keeps the lenient open out of the shared one, so the code checked
        // further down comes from the reader.
        KrzFieldFile file(false, &fileStatus);
        ASSERT_TRUE(file.OpenFile(path.c_str(), nullptr, false, false, nullptr)) << fileStatus.Message();
        EXPECT_EQ(file.GetFileVersion(), 1000);
        EXPECT_FALSE(file.HasFileHeader());
    }
    KrzFormatReaderV7 reader(manager, nullptr, 0, &status);
    EXPECT_FALSE(reader.OpenFile(path.c_str()));
    EXPECT_EQ(status.code, KrzStatusCode::InvalidFile);
    // rfind with position 0 yields 0 only when the message starts with this text; whatever follows
    // it is left open.
    EXPECT_EQ(std::string(status.Message()).rfind("File is corrupted", 0), 0u) << status.Message();
    EXPECT_FALSE(reader.IsOpen());

    // Without this the InvalidFile left by the first open would satisfy the check for a code other
    // than Success.
    status.Clear();
    EXPECT_FALSE(reader.OpenFile("/nonexistent/folder/x.krz"));
    EXPECT_NE(status.code, KrzStatusCode::Success);
    // A failed open keeps its file object for the next open; closing removes it.
    reader.CloseFile();
    EXPECT_FALSE(reader.IsOpen());
}

TEST_F(NativeStandInTest, NewerWritersKeepWhatTheyWereGiven)
{
    // The third argument comes back as the file kind and the fourth as the format id; 2 and 4
    // differ so that a swap would show.
    KrzFormatWriterV7 v7(manager, exporter, 2, 4, &status);
    EXPECT_EQ(v7.GetExporter(), exporter);
    EXPECT_EQ(v7.GetFileKind(), 2);
    EXPECT_EQ(v7.GetFormatId(), 4);
    EXPECT_EQ(v7.GetStatus(), &status);
    // Built with 3 and then set to 0, so the getter must follow the setter and not the
    // constructor.
    KrzFormatWriterV6 v6(manager, exporter, 3, &status);
    v6.SetFileKind(0);
    EXPECT_EQ(v6.GetFileKind(), 0);
    EXPECT_EQ(v6.GetExporter(), exporter);

    const std::string path = Path("v7");
    KrzFormatWriterV7 binary(manager, exporter, 1, 0, &status);
    ASSERT_TRUE(binary.CreateFile(path.c_str())) << status.Message();
    ASSERT_TRUE(binary.WriteDocument(scene)) << status.Message();
    // The exporter closes the file after the document.
    ASSERT_TRUE(binary.CloseFile()) << status.Message();
    KrzFieldFile file(true, &status);
    // The mode is set before the open.
    file.SetVersion7Mode(true);
    ASSERT_TRUE(file.OpenFile(path.c_str(), nullptr, false, false, nullptr)) << status.Message();
    EXPECT_EQ(file.GetFileVersion(), 7500);
}
