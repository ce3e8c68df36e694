// The zip-archive reader: the member chosen as content, extraction into the folder and nowhere
// else (hostile names, duplicates, a file and a folder of one name, damaged, cut and encrypted
// members), the reader's messages, and a zipped OBJ sample imported through the importer.
#include "components/zip/KrzZipReader.h"
#include "foundation/KrzStatus.h"
#include "foundation/KrzSystem.h"
#include "io/KrzFormatRegistry.h"
#include "io/KrzIOBase.h"
#include "objects/KrzManager.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzScene.h"
#include "geometry/KrzMesh.h"

#include "../ComponentsTestFiles.h"
#include "KrzShortMemoryReads.h"
#include "KrzTestCi.h"
#include "KrzTestFiles.h"

#include <gtest/gtest.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

using namespace krzsdk;
using krztest::ReadWholeFile;
using krztest::TemporaryFolder;
using krztest::WriteWholeFile;
namespace fs = std::filesystem;

// Builds small archives with minizip, gives them to the zip reader and checks which member it
// takes as content, which files appear on disk and what status is left on the importer. The
// fixture creates a manager and an importer that extracts into a folder inside the temporary one,
// and readers come from the manager's format registry. Readers made in one test share that
// importer and therefore its status, so tests that compare messages over several runs clear it or
// use an importer of their own. The later tests go through the whole import, comparing a zipped
// scene with the plain one and repeating a read with failing allocations.
const char kTriangle[] = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

// An archive of (name, data) members written through minizip's zip interface; a password encrypts.
void MakeArchive(const std::string& path, const std::vector<std::pair<std::string, std::string>>& members,
                 const char* password = nullptr)
{
    // Creates the file anew or replaces an existing one, which lets a test write several archives
    // to the same path in turn.
    zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    for (const auto& [name, data] : members) {
        zip_fileinfo info{};
        // The encryption needs the checksum of the plain data before the data is written, so it is
        // worked out first; without a password it has no effect.
        const unsigned long crc = crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
        // The negative window size asks for raw deflate data without a zlib header, which is what
        // a zip member holds. A fatal assertion in this helper ends only the helper, not the test
        // that called it.
        ASSERT_EQ(zipOpenNewFileInZip3(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0,
                                       -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, password, crc),
                  ZIP_OK);
        // An empty member is still opened and closed, so it gets its entry in the archive even
        // though nothing is written.
        if (!data.empty()) {
            ASSERT_EQ(zipWriteInFileInZip(zip, data.data(), static_cast<unsigned>(data.size())), ZIP_OK);
        }
        ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    // This call writes the central directory at the end of the file; until then no reader can open
    // the archive.
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

// Every regular file under the folder, relative to it.
std::vector<std::string> FilesUnder(const std::string& folder)
{
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), folder).generic_string());
    // The iteration order is unspecified, so the names are sorted to allow comparison with a fixed
    // list.
    std::sort(files.begin(), files.end());
    return files;
}

class ZipReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager = KrzManager::Create();
        ASSERT_NE(manager, nullptr);
        importer = KrzImporter::Create(manager, "zip");
        ASSERT_NE(importer, nullptr);
        fs::create_directories(out());
        importer->SetExtractionFolder(out().c_str());
        // Looks up the index that Reader() needs, and the capitals show that the case of the
        // extension does not matter. The file itself need not exist.
        ASSERT_TRUE(manager->GetFormatRegistry()->ReaderIndexForFileName("x.ZIP", zipId));
    }
    void TearDown() override
    {
        // TearDown runs even when SetUp stopped early, so the manager may still be null.
        if (manager) manager->Destroy();
    }
    std::string out() const { return folder.At("out"); }
    // Gives null when no reader was made or when it has another type. The caller destroys the
    // reader with KrzDestroyFormatHandler before the manager goes away in TearDown.
    KrzZipReader* Reader()
    {
        KrzFormatReader* made = manager->GetFormatRegistry()->InstantiateReader(manager, importer, zipId);
        return dynamic_cast<KrzZipReader*>(made);
    }

    TemporaryFolder folder;
    KrzManager* manager = nullptr;
    KrzImporter* importer = nullptr;
    int zipId = -1;
};

TEST_F(ZipReaderTest, RegistryNamesByFileName)
{
    KrzFormatRegistry* registry = manager->GetFormatRegistry();
    // An arbitrary start value, which shows that a failed lookup leaves the caller's index alone.
    int index = 77;
    EXPECT_FALSE(registry->ReaderIndexForFileName("noextension", index));
    EXPECT_FALSE(registry->ReaderIndexForFileName("a.unknownext", index));
    EXPECT_FALSE(registry->ReaderIndexForFileName(nullptr, index));
    EXPECT_EQ(index, 77);
    // The dot in the folder name must not be taken for the start of the extension, and the
    // capitals must not matter.
    ASSERT_TRUE(registry->ReaderIndexForFileName("dir.v2/Model.OBJ", index));
    EXPECT_EQ(index, registry->ReaderIndexForExtension("obj"));
    // A null folder is stored as empty text, so the getter gives a string that can be used.
    importer->SetExtractionFolder(nullptr);
    EXPECT_STREQ(importer->GetExtractionFolder(), "");
}

TEST_F(ZipReaderTest, ChoosesTheFirstMemberAReaderHandles)
{
    const std::string archive = folder.At("a.zip");
    // No reader takes the text file, so the search has to pass over it and settle on the second
    // member.
    MakeArchive(archive, {{"a.txt", "text"}, {"b.obj", kTriangle}});
    KrzZipReader* reader = Reader();
    ASSERT_NE(reader, nullptr);
    const KrzString before = KrzGetCurrentDirectory();
    ASSERT_TRUE(reader->OpenFile(archive.c_str())) << importer->GetStatus().Message();
    EXPECT_STREQ(KrzGetCurrentDirectory().Text(), before.Text()) << "the current folder is put back";
    EXPECT_EQ(std::string(reader->GetContentName()), out() + "/b.obj");
    EXPECT_TRUE(reader->IsOpen());
    // A null scene is refused with its own message, and the reader stays open for the close that
    // follows.
    EXPECT_FALSE(reader->ReadDocument(nullptr));
    EXPECT_STREQ(importer->GetStatus().Message(), "Invalid document handle");
    EXPECT_TRUE(reader->CloseFile());
    EXPECT_FALSE(reader->IsOpen());
    EXPECT_TRUE(fs::exists(out() + "/a.txt")) << "files stay after CloseFile";
    EXPECT_TRUE(fs::exists(out() + "/b.obj"));

    // c.dae comes first and decides, whatever its content: b.obj is not tried.
    importer->SetExtractionFolder(out().c_str());
    KrzZipReader* second = Reader();
    MakeArchive(archive, {{"c.dae", "not collada"}, {"b.obj", kTriangle}});
    EXPECT_FALSE(second->OpenFile(archive.c_str()));
    // After a failed open the name must be empty, not that of the member that was tried.
    EXPECT_STREQ(second->GetContentName(), "");
    KrzDestroyFormatHandler(reader);
    KrzDestroyFormatHandler(second);
}

TEST_F(ZipReaderTest, NoContentAndAFolderOfItsOwnWithoutExtractionFolder)
{
    const std::string archive = folder.At("t.zip");
    MakeArchive(archive, {{"a.txt", "text"}});
    // With no folder set the reader has to make one itself, and the test finds it through the
    // extraction record.
    importer->SetExtractionFolder("");
    KrzZipReader* reader = Reader();
    EXPECT_FALSE(reader->OpenFile(archive.c_str()));
    // The open has answered false, yet the reader counts as open: the members were extracted and
    // only a readable content is missing. Reading then gives a message about the content, while
    // after CloseFile it gives another one.
    ASSERT_TRUE(reader->IsOpen());
    const std::string made = reader->GetExtraction()->folder.Text();
    EXPECT_NE(made, "");
    EXPECT_TRUE(fs::exists(made + "/a.txt"));
    KrzScene* scene = KrzScene::Create(manager, "s");
    EXPECT_FALSE(reader->ReadDocument(scene));
    EXPECT_STREQ(importer->GetStatus().Message(), "Unsupported file content");
    KrzZipReader* other = Reader();
    EXPECT_FALSE(other->OpenFile(archive.c_str()));
    EXPECT_NE(std::string(other->GetExtraction()->folder.Text()), made) << "each open has a new folder";
    // The reader leaves its files behind, and these folders are not the one the fixture set, so
    // the test removes them itself.
    fs::remove_all(other->GetExtraction()->folder.Text());
    fs::remove_all(made);
    reader->CloseFile();
    EXPECT_FALSE(reader->ReadDocument(scene));
    EXPECT_STREQ(importer->GetStatus().Message(), "Cannot access file content");
    // The archive is valid but has no members, which is treated as an archive without content and
    // not as a damaged one.
    MakeArchive(archive, {});
    EXPECT_FALSE(reader->OpenFile(archive.c_str())) << "no entries: extracted, no content";
    fs::remove_all(reader->GetExtraction()->folder.Text());
    KrzDestroyFormatHandler(reader);
    KrzDestroyFormatHandler(other);
}

TEST_F(ZipReaderTest, HostileNamesStayInsideTheFolder)
{
    const std::string archive = folder.At("h.zip");
    // The names climb out with either kind of slash, start at the root, carry a drive letter or a
    // colon, go up after going down, or are 304 characters long. Such members are skipped without
    // failing the open. The last four cover a repeated name, where the later data wins, and a file
    // whose name is then needed as a folder.
    MakeArchive(archive, {{"../evil.obj", kTriangle},
                          {"..\\evil2.obj", kTriangle},
                          {"/abs.obj", kTriangle},
                          {"\\abs2.obj", kTriangle},
                          {"C:/evil.obj", kTriangle},
                          {"a.tx:", kTriangle},
                          {"m/b:c.obj", kTriangle},
                          {"a/../../b.obj", kTriangle},
                          {std::string(300, 'n') + ".obj", kTriangle},
                          {"models/x.obj", kTriangle},
                          {"dup.txt", "first"},
                          {"dup.txt", "second"},
                          {"same", "file"},
                          {"same/inner.txt", "x"}});
    KrzZipReader* reader = Reader();
    // From inside the folder, so that a member written relative to the working directory shows.
    char* previous = ::getcwd(nullptr, 0);
    ASSERT_NE(previous, nullptr);
    ASSERT_EQ(::chdir(folder.Path().c_str()), 0);
    // The result is kept and the working directory put back before anything is asserted, because a
    // fatal assertion would return and leave the whole process in this folder.
    const bool opened = reader->OpenFile(archive.c_str());
    EXPECT_EQ(::chdir(previous), 0);
    std::free(previous);
    ASSERT_TRUE(opened) << importer->GetStatus().Message();
    EXPECT_EQ(std::string(reader->GetContentName()), out() + "/models/x.obj") << "without a folder entry";
    // The search starts one level above the extraction folder, so "../evil.obj" would show up
    // beside the archive if it had escaped.
    EXPECT_EQ(FilesUnder(folder.Path()), (std::vector<std::string>{"h.zip", "out/dup.txt", "out/models/x.obj", "out/same"}));
    EXPECT_EQ(ReadWholeFile(out() + "/dup.txt"), "second");
    const KrzTextList& files = reader->GetExtraction()->files;
    // The three are the model, the repeated name counted once, and the plain file "same".
    EXPECT_EQ(files.GetCount(), 3) << "listed once each; the member that could not be made is not listed";
    KrzDestroyFormatHandler(reader);
}

TEST_F(ZipReaderTest, DamagedCutAndEncryptedArchivesFail)
{
    const std::string archive = folder.At("d.zip");
    const std::string big(4000, 'q');
    MakeArchive(archive, {{"a.obj", kTriangle}, {"big.txt", big}});
    std::string bytes = ReadWholeFile(archive);
    // Damage the second member's compressed data (after its local header and name).
    const std::size_t at = bytes.find("big.txt");
    ASSERT_NE(at, std::string::npos);
    std::string damaged = bytes;
    // The name has 7 letters and no extra field was given, so the compressed data starts at once
    // after it. The exclusive or with a non-zero value changes each of the bytes, twelve at most.
    for (std::size_t i = at + 7; i < at + 7 + 12 && i < damaged.size(); ++i) damaged[i] ^= 0x5a;
    WriteWholeFile(archive, damaged);
    {
        KrzZipReader* reader = Reader();
        EXPECT_FALSE(reader->OpenFile(archive.c_str()));
        EXPECT_FALSE(fs::exists(out() + "/big.txt")) << "a member whose data failed is removed";
        // The first member came out whole before the damage was met, so it stays listed while the
        // failed one does not.
        EXPECT_EQ(reader->GetExtraction()->files.GetCount(), 1);
        KrzDestroyFormatHandler(reader);
    }
    // Half the archive, ten bytes and nothing at all: none of them keeps the directory at the end
    // that a zip reader starts from.
    for (std::size_t keep : {bytes.size() / 2, std::size_t(10), std::size_t(0)}) {
        WriteWholeFile(archive, bytes.substr(0, keep));
        KrzZipReader* reader = Reader();
        EXPECT_FALSE(reader->OpenFile(archive.c_str())) << keep;
        KrzDestroyFormatHandler(reader);
    }
    // A member that declares one byte more than its stream holds: the stream ends cleanly before
    // the CRC can be checked, and the cut member must still fail.
    MakeArchive(archive, {{"long.obj", kTriangle}});
    std::string longer = ReadWholeFile(archive);
    // Finds a header by its signature and raises the size stored at the given offset by one. The
    // triangle has 32 bytes, so the stored bytes 20 00 00 00 (hex) become 21 00 00 00, which is
    // 33.
    auto declareOneMore = [&](const char* signature, std::size_t sizeAt) {
        const std::size_t header = longer.find(signature);
        ASSERT_NE(header, std::string::npos);
        ASSERT_LE(header + sizeAt + 4, longer.size());
        std::uint32_t size = 0;
        // Zip fields store the lowest byte first, so the value is put together from the last byte
        // backwards. The cast keeps bytes above 127 from turning negative.
        for (int b = 3; b >= 0; --b) size = (size << 8) | static_cast<unsigned char>(longer[header + sizeAt + b]);
        ASSERT_EQ(size, sizeof kTriangle - 1);
        ++size;
        for (int b = 0; b < 4; ++b) longer[header + sizeAt + b] = static_cast<char>((size >> (8 * b)) & 0xff);
    };
    declareOneMore("PK\x03\x04", 22);  // local header, checked against the central one
    declareOneMore("PK\x01\x02", 24);  // central directory entry
    WriteWholeFile(archive, longer);
    // Files of the earlier runs are cleared away, so that what is found below can only come from
    // this archive.
    fs::remove_all(out());
    fs::create_directories(out());
    {
        KrzZipReader* reader = Reader();
        EXPECT_FALSE(reader->OpenFile(archive.c_str()));
        EXPECT_FALSE(fs::exists(out() + "/long.obj"));
        EXPECT_EQ(reader->GetExtraction()->files.GetCount(), 0);
        KrzDestroyFormatHandler(reader);
    }
    // Read without its password, an encrypted member is noise to inflate; now and then that noise
    // is a stream that ends early, which must fail like the cut member above.
    MakeArchive(archive, {{"secret.obj", kTriangle}}, "password");
    fs::remove_all(out());
    fs::create_directories(out());
    KrzZipReader* reader = Reader();
    EXPECT_FALSE(reader->OpenFile(archive.c_str()));
    EXPECT_FALSE(fs::exists(out() + "/secret.obj"));
    KrzDestroyFormatHandler(reader);
}

// An archive the importer cannot open fails its set-up with a reason: one that is no archive or
// empty, one cut inside its directory, one without a member any reader handles, and one whose
// member's reader refuses it without a reason.
TEST_F(ZipReaderTest, AnArchiveThatDoesNotOpenFailsTheSetUpWithAReason)
{
    const std::string whole = folder.At("whole.zip");
    MakeArchive(whole, {{"a.obj", kTriangle}});
    const std::string bytes = ReadWholeFile(whole);
    const std::string unhandled = folder.At("unhandled.zip");
    MakeArchive(unhandled, {{"a.txt", "text"}});
    // A member whose own reader refuses it without saying why still gets a reason.
    const std::string refused = folder.At("refused.zip");
    // The extension leads to a reader but the data is not of that format, so the member is chosen
    // first and refused afterwards.
    MakeArchive(refused, {{"x.abc", "not an archive"}});
    struct Case {
        std::string path;
        KrzStatusCode code;
        std::string message;
    };
    const std::string cut = folder.At("cut.zip");
    const std::string empty = folder.At("empty.zip");
    const std::string noise = folder.At("noise.zip");
    // The closing record of an archive without a comment takes 22 bytes. Cutting 10 leaves its
    // first 12, signature included, so the file still looks like an archive up to that point.
    WriteWholeFile(cut, bytes.substr(0, bytes.size() - 10));
    WriteWholeFile(empty, "");
    WriteWholeFile(noise, std::string(300, '\x5a'));
    // The messages name the file or member without its folder. The cut archive is told apart from
    // files that are no archive, by both code and text.
    const Case cases[] = {
        {cut, KrzStatusCode::UnknownError, "error -103 with zipfile in unzGoToFirstFile"},
        {empty, KrzStatusCode::InvalidFile, "Cannot read empty.zip as a zip archive"},
        {noise, KrzStatusCode::InvalidFile, "Cannot read noise.zip as a zip archive"},
        {unhandled, KrzStatusCode::UnknownError, "Unsupported file content"},
        {refused, KrzStatusCode::InvalidFile, "File is corrupted x.abc"},
    };
    for (const Case& c : cases) {
        // Each case gets its own importer, so a message left by the case before cannot make this
        // one pass.
        KrzImporter* front = KrzImporter::Create(manager, "");
        front->SetExtractionFolder(out().c_str());
        EXPECT_FALSE(front->Setup(c.path.c_str(), -1, nullptr)) << c.path;
        EXPECT_EQ(front->GetStatus().code, c.code) << c.path;
        EXPECT_STREQ(front->GetStatus().Message(), c.message.c_str()) << c.path;
        front->Destroy();
    }
    // The whole archive still opens.
    KrzImporter* front = KrzImporter::Create(manager, "");
    front->SetExtractionFolder(out().c_str());
    EXPECT_TRUE(front->Setup(whole.c_str(), -1, nullptr)) << front->GetStatus().Message();
    front->Destroy();
}

// An encrypted member cannot be read without its password: the open fails and says so (the
// member's name, the status -106), before anything of it is written; a plain member before it is
// kept.
TEST_F(ZipReaderTest, EncryptedMemberFailsWithItsReason)
{
    const std::string locked = folder.At("e.zip");
    MakeArchive(locked, {{"secret.obj", kTriangle}}, "password");
    // And an archive of a plain member followed by the encrypted one.
    zipFile zip = zipOpen(folder.At("both.zip").c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    // A null password writes the member in plain form, so one loop builds the mixed archive that
    // MakeArchive, with its single password for all members, cannot make.
    for (const auto& [name, password] : {std::pair<const char*, const char*>{"a.obj", nullptr}, {"secret.obj", "password"}}) {
        zip_fileinfo info{};
        const unsigned long crc = crc32(0, reinterpret_cast<const Bytef*>(kTriangle), sizeof kTriangle - 1);
        ASSERT_EQ(zipOpenNewFileInZip3(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0,
                                       -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, password, crc),
                  ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(zip, kTriangle, sizeof kTriangle - 1), ZIP_OK);
        ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
    for (const std::string& archive : {locked, folder.At("both.zip")}) {
        fs::remove_all(out());
        fs::create_directories(out());
        // Both passes share the fixture's importer, so the reason from the first archive must be
        // cleared before the second one is judged.
        importer->GetStatus().Clear();
        KrzZipReader* reader = Reader();
        EXPECT_FALSE(reader->OpenFile(archive.c_str())) << archive;
        EXPECT_EQ(importer->GetStatus().code, KrzStatusCode::UnknownError) << archive;
        EXPECT_STREQ(importer->GetStatus().Message(),
                     "error -106 with zipfile while extracting a member: secret.obj is encrypted") << archive;
        EXPECT_FALSE(fs::exists(out() + "/secret.obj")) << archive;
        const bool both = archive != locked;
        // Only the mixed archive has a member that can be read. It comes first, so it is extracted
        // and listed before the encrypted one stops the run.
        EXPECT_EQ(reader->GetExtraction()->files.GetCount(), both ? 1 : 0) << archive;
        EXPECT_EQ(fs::exists(out() + "/a.obj"), both) << archive;
        KrzDestroyFormatHandler(reader);
    }
    KrzZipExtraction extraction;
    extraction.folder = out().c_str();
    unzFile archive = unzOpen(locked.c_str());
    ASSERT_NE(archive, nullptr);
    ASSERT_EQ(unzGoToFirstFile(archive), UNZ_OK);
    // Called without the reader around it, the extraction step gives the number itself and adds
    // nothing to the list. The archive has to stand on a member first, which is why it is moved to
    // the first one above.
    EXPECT_EQ(KrzZipExtractCurrent(extraction, archive, false, nullptr), -106);
    unzClose(archive);
    EXPECT_EQ(extraction.files.GetCount(), 0);
}

// The counts of nodes and polygons under a root.
void Count(KrzNode* node, int& nodes, int& polygons)
{
    // Adds to the caller's counters, so they must start at 0. The given node counts itself before
    // its children are visited.
    ++nodes;
    // Nodes without a mesh add nothing to the polygons but still count as nodes.
    if (KrzMesh* mesh = node->GetMesh()) polygons += mesh->GetPolygonCount();
    for (int i = 0; i < node->GetChildCount(); ++i) Count(node->GetChild(i), nodes, polygons);
}

TEST_F(ZipReaderTest, ZippedObjSampleImportsLikeTheFile)
{
    const fs::path sample = krztest::KrzSamplesFolder() / "OBJ" / "box.obj";
    if (!fs::exists(sample)) {
        // On the build server a missing sample is a failure, so the test cannot drop out
        // unnoticed; elsewhere it is skipped.
        if (krztest::KrzRunningOnCi()) FAIL() << "sample missing: " << sample;
        GTEST_SKIP() << "no samples folder";
    }
    const std::string archive = folder.At("box.zip");
    MakeArchive(archive, {{"readme.txt", "x"}, {"box.obj", ReadWholeFile(sample.string())}});
    // Both runs take the same way with a fresh scene and importer, so only the path differs. A
    // fatal assertion ends just this lambda and leaves the counters at 0.
    auto import = [&](const std::string& path, int& nodes, int& polygons) {
        KrzScene* scene = KrzScene::Create(manager, "scene");
        KrzImporter* front = KrzImporter::Create(manager, "");
        front->SetExtractionFolder(out().c_str());
        ASSERT_TRUE(front->Setup(path.c_str(), -1, nullptr)) << front->GetStatus().Message();
        ASSERT_TRUE(front->Import(scene)) << front->GetStatus().Message();
        front->Destroy();
        Count(scene->GetRootNode(), nodes, polygons);
    };
    int fileNodes = 0, filePolygons = 0, zipNodes = 0, zipPolygons = 0;
    import(sample.string(), fileNodes, filePolygons);
    import(archive, zipNodes, zipPolygons);
    // Without this, two imports that both gave nothing would count as equal.
    EXPECT_GT(filePolygons, 0);
    EXPECT_EQ(zipNodes, fileNodes);
    EXPECT_EQ(zipPolygons, filePolygons);
}

// With each allocation of an open and read failing in turn (the extraction, the nested importer,
// the member's own read), the reader gives the whole scene or fails for memory: never true with
// less, never false with an empty status.
TEST_F(ZipReaderTest, ShortMemoryFailsTheImportWithAReasonOrGivesTheWholeScene)
{
    // Six channels for the root and three for the joint make nine, so each of the two frames has
    // nine values.
    const char kMotion[] =
        "HIERARCHY\nROOT Hips\n{\n  OFFSET 0 0 0\n  CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n"
        "  JOINT Spine\n  {\n    OFFSET 0 5 0\n    CHANNELS 3 Zrotation Xrotation Yrotation\n"
        "    End Site\n    {\n      OFFSET 0 5 0\n    }\n  }\n}\nMOTION\nFrames: 2\nFrame Time: 0.04\n"
        "0 0 0 0 0 0 0 0 0\n1 2 3 10 20 30 5 6 7\n";
    const std::string archive = folder.At("motion.zip");
    MakeArchive(archive, {{"readme.txt", "x"}, {"walk.bvh", kMotion}});
    // Straight through the reader: the outer importer's own steps are not this test's.
    auto import = [&](KrzScene* scene, KrzStatus& status) {
        // Cleared for each attempt, so a reason left by an earlier one cannot hide a failure with
        // an empty status.
        importer->GetStatus().Clear();
        KrzZipReader* reader = Reader();
        // The failing allocation may be that of the reader itself. There is then nothing to ask
        // for a reason, so the lambda reports lack of memory in its place.
        if (reader == nullptr) {
            status.Set(KrzStatusCode::InsufficientMemory);
            return false;
        }
        const bool ok = reader->OpenFile(archive.c_str()) && reader->ReadDocument(scene);
        KrzDestroyFormatHandler(reader);
        // Copied after the reader is destroyed, which works because the status belongs to the
        // importer.
        status = importer->GetStatus();
        return ok;
    };
    // Read once with all the memory it wants, this scene is the measure for the later attempts.
    KrzScene* whole = KrzScene::Create(manager, "scene");
    KrzStatus status;
    ASSERT_TRUE(import(whole, status)) << status.Message();
    const krztest::KrzShortMemoryReadResult result = krztest::KrzExpectWholeOrShortMemory(manager, whole, import);
    EXPECT_TRUE(result.completed);
    // At least one attempt must really have failed, or the test would pass without having tried
    // any shortage.
    EXPECT_GT(result.failed, 0);
    whole->Destroy(true);
}

} // namespace
