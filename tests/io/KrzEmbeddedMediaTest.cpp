// Media files carried in scene files (embedding, extraction, the media and template folders) and
// the external-reference manager's URL resolution. Works in a private temporary folder.
#include "KrzIOTestUtil.h"

#include "foundation/KrzSystem.h"
#include "io/KrzXRefManager.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "io/fieldfile/KrzFieldStream.h"
#include "io/fieldfile/KrzFileHeader.h"
#include "objects/KrzManager.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzSceneObjects.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace krzsdk;
namespace fs = std::filesystem;

namespace {

// The fixture tests embed, extract and resolve against real files below a temporary folder, then
// check both the answers and what is on disk. A test puts its inputs in place with Path and Write,
// runs KrzFieldFile or KrzXRefManager over them, and reads extracted bytes back with Read. Scene
// data is either written to disk and reopened, or supplied as text in a memory block which the
// test releases after closing the file. SetUp and TearDown bracket each fixture test, so numbered
// folders and media from one do not affect the next. The URL list test needs no files and runs
// without the fixture.
class MediaFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = krztest::TempPath("media");
        fs::create_directories(root);
    }
    void TearDown() override
    {
        std::error_code ignored;
        // The error_code overload reports a failed removal through its argument instead of
        // throwing, so cleanup trouble does not turn a passing test into a failure.
        fs::remove_all(root, ignored);
    }
    std::string Path(const std::string& name) const { return root + "/" + name; }
    void Write(const std::string& name, const std::vector<char>& bytes) const
    {
        // An output stream does not create missing folders, so for "tex/wood.png" the folder "tex"
        // has to be there first.
        fs::create_directories(fs::path(Path(name)).parent_path());
        // The stream is a temporary that closes at the end of the statement, so the bytes are in
        // the file before the caller opens it again.
        std::ofstream(Path(name), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<char> Read(const std::string& path) const
    {
        // A file that cannot be opened yields an empty vector, so comparing the result with
        // non-empty expected bytes also catches a missing file.
        std::ifstream in(path, std::ios::binary);
        return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    std::string root;
};

std::vector<char> Texture(std::size_t size, int seed)
{
    std::vector<char> bytes(size);
    // The bytes depend only on position and seed, so a test can compare against the vector it
    // wrote. With seed 1 they start 0, 16, 32, 49, from 1, 132, 263 and 394 shifted right by
    // three.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + static_cast<std::size_t>(seed)) >> 3);
    return bytes;
}

} // namespace

TEST_F(MediaFolder, EmbeddedTextureIsExtractedIntoTheKrmFolderBesideTheScene)
{
    // The size is chosen to need several text pieces: 1200000 bytes split into 524288, 524288 and
    // 151424, which gives the three values expected of the text case.
    const std::vector<char> texture = Texture(1200000, 1);
    Write("tex/wood.png", texture);
    struct Case {
        bool binary;
        std::int32_t values;  // binary: one raw value; text: base64 pieces of at most 524288 bytes
    };
    for (const Case c : {Case{true, 1}, Case{false, 3}}) {
        SCOPED_TRACE(c.binary);
        const std::string scene = Path(c.binary ? "binary.krz" : "text.krz");
        {
            KrzStatus status;
            // The file is handed the address of status, so status is declared first and is
            // therefore destroyed last. The enclosing braces end the writer's life before the same
            // scene is opened for reading.
            KrzFieldFile file(true, &status);
            file.SetVersion7Mode(true);
            KrzFileHeaderInfo info;
            info.fileVersion = 7500;
            ASSERT_TRUE(file.CreateFile(scene.c_str(), nullptr, c.binary, false, &info));
            file.BeginWriteField("Media");
            EXPECT_TRUE(file.EmbedFile(Path("tex/wood.png").c_str(), nullptr));
            file.EndWriteField();
            // Once per path: the second call writes no value.
            file.BeginWriteField("Again");
            EXPECT_TRUE(file.EmbedFile(Path("tex/wood.png").c_str(), nullptr));
            file.EndWriteField();
            ASSERT_TRUE(file.CloseWithEmbeddedData(nullptr, nullptr)) << status.Message();
        }
        KrzStatus status;
        KrzFieldFile file(true, &status);
        file.SetVersion7Mode(true);
        ASSERT_TRUE(file.OpenFile(scene.c_str(), nullptr, false, true, nullptr)) << status.Message();
        // "Again" was written after "Media" but is looked up first, so the lookup must work by
        // name rather than by position. Its count of zero shows that the repeated embed answered
        // true without storing the data twice.
        ASSERT_TRUE(file.FindField("Again"));
        EXPECT_EQ(file.GetValueCount(), 0);
        file.ReleaseField();
        ASSERT_TRUE(file.FindField("Media"));
        EXPECT_EQ(file.GetValueCount(), c.values);
        // The path is both input and output: it goes in as the place the media came from and comes
        // back as the place it was extracted to. Only its file name survives here.
        KrzString path("C:/elsewhere/wood.png");
        KrzString relative;
        bool written = false;
        ASSERT_TRUE(file.ExtractEmbeddedFile(path, relative, "", written));
        EXPECT_TRUE(written);
        EXPECT_TRUE(file.HasExtractedEmbeddedMedia());
        // With no folder passed in, the target derives from the scene name, so "text.krz" gives
        // "text.krm". The binary and text cases thus have separate folders and both can expect an
        // unnumbered "wood.png".
        const std::string folder = fs::path(scene).replace_extension(".krm").string();
        EXPECT_EQ(std::string(path.Text()), folder + "/wood.png");
        EXPECT_EQ(Read(path.Text()), texture);
        EXPECT_EQ(status.code, KrzStatusCode::Success) << status.Message();
        // A second media file of the same name goes into the "1/" folder.
        KrzString other("D:/other/wood.png");
        ASSERT_TRUE(file.ExtractEmbeddedFile(other, relative, "", written));
        EXPECT_EQ(std::string(other.Text()), folder + "/1/wood.png");
    }
}

TEST_F(MediaFolder, EmptyLastRawValueLeavesNoFile)
{
    // M has two values and N only the first of them. N extracts to the bytes 0, 1, 2, so the
    // refusal of M comes from its second value and not from the one they share.
    const std::string text = "; KRZ 7.5.0 project file\nM: ,\n \"AAEC\",\n \"\"\nN: \"AAEC\"\n";
    // The test keeps ownership of this block: it is released with KrzFree only after the file
    // reading from it has been closed.
    void* block = KrzMalloc(text.size());
    std::memcpy(block, text.data(), text.size());
    KrzStatus status;
    KrzFieldFile file(true, &status);
    file.SetVersion7Mode(true);
    ASSERT_TRUE(file.OpenMemory(block, static_cast<std::int64_t>(text.size()), nullptr, false, true, nullptr));
    ASSERT_TRUE(file.FindField("M"));
    KrzString path("x/empty.bin");
    KrzString relative;
    // Starting from true makes the later check meaningful, since the failing call itself has to
    // set the flag to false.
    bool written = true;
    EXPECT_FALSE(file.ExtractEmbeddedFile(path, relative, root.c_str(), written));
    EXPECT_FALSE(written);
    EXPECT_FALSE(fs::exists(Path("empty.bin")));
    file.ReleaseField();
    ASSERT_TRUE(file.FindField("N"));
    KrzString good("x/good.bin");
    ASSERT_TRUE(file.ExtractEmbeddedFile(good, relative, root.c_str(), written));
    EXPECT_EQ(Read(good.Text()), (std::vector<char>{0, 1, 2}));
    // No path: no media folder, and none made in the current folder.
    EXPECT_STREQ(file.GetEmbeddedMediaFolder(true, nullptr), "");
    EXPECT_FALSE(fs::exists(".krm"));
    file.CloseWithEmbeddedData(nullptr, nullptr);
    KrzFree(block);
}

TEST_F(MediaFolder, MediaOfOneNameTakeTheNumberedFoldersInTurn)
{
    // Eight media all named "wood.png" (one spelled in capitals, one coming from the "4/" folder
    // the numbering would reach), each extracted into the same folder.
    std::string text = "; KRZ 7.5.0 project file\n";
    for (int i = 0; i < 8; ++i) text += 'M' + std::to_string(i) + ": \"AAEC\"\n";
    void* block = KrzMalloc(text.size());
    std::memcpy(block, text.data(), text.size());
    KrzStatus status;
    KrzFieldFile file(true, &status);
    file.SetVersion7Mode(true);
    ASSERT_TRUE(file.OpenMemory(block, static_cast<std::int64_t>(text.size()), nullptr, false, true, nullptr));
    const std::string folder = root + "/";
    const std::vector<std::string> sources = {"a/wood.png", "b/wood.png", "c/WOOD.png", folder + "4/wood.png",
                                              "d/wood.png", "e/wood.png", "f/wood.png", "g/wood.png"};
    const std::vector<std::string> targets = {"wood.png",   "1/wood.png", "2/WOOD.png", "3/wood.png",
                                              "5/wood.png", "6/wood.png", "7/wood.png", "8/wood.png"};
    // The first medium takes the plain name and the later ones take numbers. "WOOD.png" gets "2/",
    // so names differing only in case collide. The fourth comes in as "4/wood.png" and goes out as
    // "3/wood.png"; the fifth then gets "5/", because the path the fourth came from is not handed
    // out to another medium.
    for (std::size_t i = 0; i < sources.size(); ++i) {
        ASSERT_TRUE(file.FindField(('M' + std::to_string(i)).c_str()));
        KrzString path(sources[i].c_str());
        KrzString relative;
        bool written = false;
        ASSERT_TRUE(file.ExtractEmbeddedFile(path, relative, folder.c_str(), written)) << i;
        EXPECT_TRUE(written);
        EXPECT_EQ(std::string(path.Text()), folder + targets[i]);
        EXPECT_EQ(Read(path.Text()), (std::vector<char>{0, 1, 2}));
        file.ReleaseField();
    }
    KrzString out;
    for (int again = 0; again < 2; ++again) {  // a path handed out but not used is handed out again
        // The numbers go on from "8/wood.png", so the next free folder is "9/", and the requested
        // spelling "Wood.PNG" is kept in the result.
        ASSERT_TRUE(file.UniqueEmbeddedPath(folder.c_str(), "Wood.PNG", out, false));
        EXPECT_EQ(std::string(out.Text()), folder + "9/Wood.PNG");
    }
    // Numbering applies per name: a name that has not been taken stays directly in the folder,
    // even though "wood.png" has already reached 9.
    ASSERT_TRUE(file.UniqueEmbeddedPath(folder.c_str(), "other.png", out, false));
    EXPECT_EQ(std::string(out.Text()), folder + "other.png");
    file.CloseWithEmbeddedData(nullptr, nullptr);
    KrzFree(block);
}

TEST_F(MediaFolder, NamesThatWouldLeaveTheMediaFolderAreRefused)
{
    KrzStatus status;
    KrzFieldFile file(true, &status);
    const std::string media = root + "/";
    // No scene has been opened, so there is no scene name to derive a folder from and the media
    // folder is set explicitly.
    file.SetEmbeddedMediaFolder(media.c_str());
    for (const char* name : {"..", ".", "", "a/b", "a\\b", "/x", "C:x", "../x"}) {
        SCOPED_TRACE(name);
        KrzString out;
        EXPECT_FALSE(file.UniqueEmbeddedPath(media.c_str(), name, out, true));
    }
    // The file name of a media path must be plain as well.
    for (const char* name : {"..", ".", "", "x/..", "C:x", "dir/"}) {
        SCOPED_TRACE(name);
        // Nothing is written; a source that exists (".." does) is only used where it is.
        KrzString path(name);
        KrzString relative;
        bool written = true;
        // The expected answer is computed because it depends on the disk. For ".." it is true, as
        // the source itself exists and is used in place; for a name that is not there it is false.
        // Both outcomes leave the path unchanged.
        EXPECT_EQ(file.ExtractEmbeddedFile(path, relative, media.c_str(), written), KrzFileOrFolderExists(name));
        EXPECT_FALSE(written);
        EXPECT_STREQ(path.Text(), name);
    }
    // Dots separate the parts of a template name. Each of these has an empty part, as between the
    // dots of "a..b", or a part containing a slash or backslash, and is answered with an empty
    // folder.
    for (const char* dotted : {"a..b", "x/../../y.t", ".t", "a.\\.t"}) {
        EXPECT_STREQ(file.GetTemplateFolder(dotted, true), "") << dotted;
    }
    // This scan has to stay ahead of the valid template request below, which creates folders under
    // the same root.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
        ADD_FAILURE() << it->path();  // nothing was created
    // The last part of the dotted name does not become a folder: "a.b.c" yields "templates/a/b".
    const std::string templates = file.GetTemplateFolder("a.b.c", true);
    EXPECT_TRUE(fs::is_directory(media + "templates/a/b"));
    EXPECT_EQ(fs::path(templates), fs::path(media + "templates/a/b"));
    EXPECT_EQ(std::string(KrzFieldFile::PathChecksumText("ABC").Text()), "24D0127");
}

TEST_F(MediaFolder, EmbeddingChecksItsField)
{
    Write("a.bin", Texture(10, 2));
    KrzStatus status;
    KrzFieldFile file(true, &status);
    void* block = KrzMalloc(1);
    ASSERT_TRUE(file.CreateInMemory(block, 0, nullptr, true, false, nullptr));
    // No field has been begun yet, so there is nowhere to put a value, and the call must report
    // that through the status.
    EXPECT_FALSE(file.EmbedFile(Path("a.bin").c_str(), nullptr));
    EXPECT_EQ(status.code, KrzStatusCode::InvalidParameter);
    EXPECT_STREQ(status.Message(), "Write field error : Field not opened");
    status.Clear();
    EXPECT_FALSE(file.EmbedFile(Path("missing.bin").c_str(), Path("missing too.bin").c_str()));
    EXPECT_FALSE(file.EmbedFile(root.c_str(), nullptr));
    // 2 GiB (a sparse file): refused before anything is written.
    {
        std::ofstream(Path("huge.bin")).put('x');
    }
    std::error_code error;
    // The size is 2147483648, one more than a signed 32-bit integer can hold. The wide type
    // matters, because shifting a plain int by 31 would not give that positive value. A file
    // system that cannot make such a file sets the error, and the check is then skipped.
    fs::resize_file(Path("huge.bin"), std::uintmax_t{1} << 31, error);
    if (!error) {
        file.BeginWriteField("Huge");
        EXPECT_FALSE(file.EmbedFile(Path("huge.bin").c_str(), nullptr));
        EXPECT_EQ(file.GetFieldStream()->GetValueCounter(), 1);
        file.EndWriteField();
    }
    void* out = nullptr;
    std::int64_t size = 0;
    file.CloseWithEmbeddedData(&out, &size);
    // If closing hands back a buffer, that one is freed in place of the block the test allocated;
    // the two are never both freed.
    KrzFree(out != nullptr ? out : block);
}

TEST(KrzXRefUrls, ListsCountEveryNonEmptyUrl)
{
    struct Case {
        const char* text;
        int count;
        const char* second;
    };
    // Empty parts are neither counted nor indexed: in "a.png||b.png" index 1 is "b.png", not the
    // gap between the bars. "|a.png|" has one URL, so index 1 is past the end and gives an empty
    // string, as a negative index does.
    const Case cases[] = {{"a.png||b.png", 2, "b.png"}, {"|a.png|", 1, ""}, {"", 0, ""}, {"a|b|c", 3, "b"}};
    for (const Case& c : cases) {
        EXPECT_EQ(KrzXRefUrlCountInText(c.text), c.count) << c.text;
        EXPECT_STREQ(KrzXRefUrlAtInText(c.text, 1).Text(), c.second) << c.text;
    }
    EXPECT_STREQ(KrzXRefUrlAtInText("a|b", -1).Text(), "");
}

TEST_F(MediaFolder, LocationsResolveUrlsAndFindFiles)
{
    Write("loc1/a.png", Texture(4, 3));
    Write("loc2/Name-de.XLF", Texture(4, 4));
    Write("scene/tex/b.png", Texture(4, 5));
    KrzXRefManager xref;
    EXPECT_TRUE(xref.SetEntry("One", Path("loc1").c_str()));
    EXPECT_TRUE(xref.SetEntry("Two", "text", Path("nowhere").c_str()));
    EXPECT_TRUE(xref.SetEntry("One", Path("loc1/./").c_str()));  // replaced in place
    EXPECT_TRUE(xref.SetEntry("Three", Path("loc2").c_str()));
    // Four successful calls leave three entries, because setting "One" again keeps its place at
    // index 0. Removing "Two" later moves "Three" from index 2 to 1.
    ASSERT_EQ(xref.GetEntryCount(), 3);
    EXPECT_STREQ(xref.GetEntryName(0), "One");
    EXPECT_EQ(xref.GetEntryName(3), nullptr);
    EXPECT_TRUE(xref.RemoveEntry("Two"));
    EXPECT_FALSE(xref.RemoveEntry("Two"));
    EXPECT_STREQ(xref.GetEntryName(1), "Three");

    KrzString out;
    // A relative URL with no match as it stands is found by its file name in a location.
    EXPECT_TRUE(xref.FindInEntries("tex/a.png", out));
    EXPECT_EQ(fs::path(out.Text()), fs::path(Path("loc1/a.png")));
    EXPECT_FALSE(xref.FindInEntries("tex/none.png", out));
    EXPECT_FALSE(xref.ResolveUrl("", nullptr, out));
    EXPECT_TRUE(out.IsEmpty());
    // Without a document this absolute path stays unresolved, although "loc1" holds an "a.png".
    // The same kind of URL succeeds further down once a document supplies a folder to make it
    // relative to.
    EXPECT_FALSE(xref.ResolveUrl(Path("gone/a.png").c_str(), nullptr, out));
    // The match ignores case in both name and extension and lets the file name continue after the
    // given text, so "name" with ".xlf" finds "Name-de.XLF".
    EXPECT_TRUE(xref.FindFile("name", ".xlf", nullptr, out));
    EXPECT_EQ(fs::path(out.Text()).filename(), "Name-de.XLF");
    EXPECT_FALSE(xref.FindFile("name", "png", nullptr, out));

    // A document's folders come first.
    KrzManager* manager = KrzManager::Create();
    KrzDocument* document = KrzDocument::Create(manager, "Doc");
    ASSERT_NE(document->GetDocumentInfo(), nullptr);
    // The scene file itself is never written; its URL serves only to give the folders beside it.
    document->GetDocumentInfo()->DocumentUrl.SetString(Path("scene/scene.krz").c_str());
    EXPECT_TRUE(xref.ResolveUrl("tex/b.png", document, out));
    EXPECT_EQ(fs::path(out.Text()), fs::path(Path("scene/tex/b.png")));
    EXPECT_EQ(fs::path(KrzDocumentUrlFolder(document, true).Text()), fs::path(Path("scene/scene.krm/")));
    // An absolute URL that is gone resolves through its path relative to the document's folders.
    EXPECT_TRUE(xref.ResolveUrl(Path("scene/a.png").c_str(), document, out));
    EXPECT_EQ(fs::path(out.Text()), fs::path(Path("loc1/a.png")));
    EXPECT_TRUE(xref.AddDocument(nullptr) == false);
    manager->Destroy();
}
