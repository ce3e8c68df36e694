// The scene-file object: every create read back by every open, header and version rules,
// sections, the field cursor, typed access, node ids, integrity checks and the by-path safety.
#include "KrzFieldFileFixture.h"
#include "KrzIOTestUtil.h"
#include "KrzTestAllocHooks.h"
#include "KrzTestFormatHandlers.h"

#include "foundation/KrzFile.h"
#include "foundation/KrzFileUtils.h"
#include "foundation/KrzSystem.h"
#include "io/KrzFormatReader.h"
#include "io/KrzFormatRegistry.h"
#include "io/fieldfile/KrzFieldStream.h"
#include "io/fieldfile/KrzTokenStream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace krzsdk;
using krztest::Bytes;

namespace {

namespace fs = std::filesystem;

class TempFolder {
public:
    TempFolder() : mPath(krztest::TempPath("fieldfile")) { fs::create_directories(mPath); }
    // Objects declared after the folder in a test are destroyed before it, so their files are
    // closed by the time the folder goes.
    ~TempFolder()
    {
        // The overload with an error code reports a failed removal without throwing, because an
        // exception leaving a destructor would end the test program.
        std::error_code ignored;
        fs::remove_all(mPath, ignored);
    }
    std::string File(const std::string& name) const { return mPath + "/" + name; }

private:
    std::string mPath;
};

// A file that cannot be opened gives an empty vector, so callers see a wrong size or content
// instead of an exception.
Bytes ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const Bytes& bytes)
{
    // Truncating matters where one path is written again and again: a shorter file must not keep
    // the tail of a longer one.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A block from the SDK hooks holding a copy of the bytes, freed at the end of its scope.
class MemoryBlock {
public:
    explicit MemoryBlock(const Bytes& bytes)
    {
        // An empty input still gets a one-byte block, so Get() has a real address to give while
        // Size() says 0.
        mBlock = KrzMalloc(bytes.empty() ? 1 : bytes.size());
        if (mBlock != nullptr && !bytes.empty()) std::memcpy(mBlock, bytes.data(), bytes.size());
        mSize = static_cast<std::int64_t>(bytes.size());
    }
    ~MemoryBlock() { KrzFree(mBlock); }
    void* Get() { return mBlock; }
    std::int64_t Size() const { return mSize; }
    // After a file appended to the block: it may have moved.
    void Replace(void* block) { mBlock = block; }

private:
    void* mBlock = nullptr;
    std::int64_t mSize = 0;
};

// FileAsIs differs from File in two ways the tests rely on: it is given the name with its
// extension, and it leaves the creation time as the caller set it.
enum class Create { File, OnStream, InMemory, FileAsIs };
enum class Open { File, Project, Stream, KrzFileObject, Memory };

// Writes the fixture with one of the creates and returns the file's bytes.
Bytes CreateWith(Create create, int version, bool encrypted, const TempFolder& folder, KrzStatus& status,
                 KrzFileHeaderInfo& info)
{
    // The first argument chooses the wide record headers that version 7500 uses. It is fixed for
    // the object's life, so the version must be known before the object is made.
    KrzFieldFile file(version >= 7500, &status);
    krztest::ConfigureForVersion(file, version);
    info.fileVersion = version;
    info.cameraResolution.cameraName = KrzString("Producer Perspective");
    info.cameraResolution.resolutionMode = KrzString("Window");
    info.cameraResolution.width = 640;
    info.cameraResolution.height = 480;
    bool created = false;
    // Declared after `file` and so destroyed before it; the explicit close below has to finish
    // with the stream while it still exists.
    krztest::KrzVectorStream stream;
    // Allocated for every kind of create so that one free at the end serves them all; just the
    // in-memory create hands it to the file.
    void* block = KrzMalloc(1);
    switch (create) {
    // The name has no extension here and the create adds ".krz", so both by-path creates leave
    // their result in scene.krz, where it is read below.
    case Create::File: created = file.CreateFile(folder.File("scene").c_str(), nullptr, true, encrypted, &info); break;
    case Create::OnStream: created = file.CreateOnStream(&stream, nullptr, nullptr, true, encrypted, &info); break;
    case Create::InMemory: created = file.CreateInMemory(block, 0, nullptr, true, encrypted, &info); break;
    case Create::FileAsIs:
        created = file.CreateFileAsIs(folder.File("scene.krz").c_str(), nullptr, true, encrypted, &info);
        break;
    }
    EXPECT_TRUE(created) << status.Message();
    krztest::WriteFixtureFields(file, version);
    void* out = nullptr;
    std::int64_t length = 0;
    // The bytes are complete, and a file created by path is at its target, after this close, so it
    // must come before they are collected. The block is asked for just where a block was given.
    EXPECT_TRUE(file.CloseWithEmbeddedData(create == Create::InMemory ? &out : nullptr, &length));
    Bytes bytes;
    if (create == Create::InMemory && out != nullptr) {
        bytes.assign(static_cast<unsigned char*>(out), static_cast<unsigned char*>(out) + length);
        // The returned block replaces the one-byte one, which the file may have moved; freeing the
        // old pointer as well would free memory twice.
        block = out;
    } else if (create == Create::OnStream) {
        bytes = stream.Bytes();
    } else {
        bytes = ReadAll(folder.File("scene.krz"));
    }
    KrzFree(block);
    return bytes;
}

// Opens the bytes with one of the opens, reads section 0 and checks the fixture.
std::string OpenAndCheck(Open open, const Bytes& bytes, int version, const TempFolder& folder,
                         KrzFileHeaderInfo& info)
{
    // The result is empty when everything matched. Otherwise it starts with the stage that failed,
    // "open: " or "section: ", or names the first field that differs.
    KrzStatus status;
    KrzFieldFile file(version >= 7500, &status);
    krztest::ConfigureForVersion(file, version);
    const std::string path = folder.File("read.krz");
    // The same bytes are laid out on disk, in a block and in a stream whichever open is used, so
    // the switch below differs in nothing but the call.
    WriteAll(path, bytes);
    MemoryBlock block(bytes);
    krztest::KrzVectorStream stream(bytes);
    KrzFile krzFile;
    bool opened = false;
    switch (open) {
    case Open::File: opened = file.OpenFile(path.c_str(), nullptr, false, false, &info); break;
    case Open::Project: opened = file.OpenProject(path.c_str(), nullptr, false, false, &info); break;
    case Open::Stream: opened = file.OpenStream(&stream, nullptr, nullptr, false, false, &info); break;
    case Open::KrzFileObject:
        krzFile.Open(path.c_str(), KrzFile::ReadOnly, true);
        opened = file.OpenKrzFile(&krzFile, nullptr, false, false, &info);
        break;
    case Open::Memory: opened = file.OpenMemory(block.Get(), block.Size(), nullptr, false, false, &info); break;
    }
    if (!opened) return std::string("open: ") + status.Message();
    // The opens above pass false as the argument that would read section 0 at once, so it has to
    // be read here before any field can be found.
    if (!file.ReadFirstSection()) return std::string("section: ") + status.Message();
    std::string mismatch = krztest::CheckFixtureFields(file, version);
    file.EndSection();
    file.CloseWithEmbeddedData(nullptr, nullptr);
    return mismatch;
}

} // namespace

TEST(KrzFieldFileRoundTrip, EveryCreateReadsBackThroughEveryOpen)
{
    TempFolder folder;
    // The versions cover the different forms: 5800 hides its number from the magic, 6100 has no
    // arrays, 7400 has arrays with narrow record headers and 7500 has wide ones. With 4 creates, 2
    // encryptions and 5 opens this makes 160 reads.
    for (int version : {5800, 6100, 7400, 7500})
        for (Create create : {Create::File, Create::OnStream, Create::InMemory, Create::FileAsIs})
            for (bool encrypted : {false, true}) {
                SCOPED_TRACE(testing::Message() << "version " << version << " create " << static_cast<int>(create)
                                                << (encrypted ? " encrypted" : ""));
                KrzStatus status;
                KrzFileHeaderInfo written;
                const Bytes bytes = CreateWith(create, version, encrypted, folder, status, written);
                // The magic takes 27 bytes and its version word sits in bytes 23 to 26, so a
                // shorter file must stop the test before they are indexed.
                ASSERT_GT(bytes.size(), 27u);
                // Versions below 6000 carry 3000 in the magic.
                const std::uint32_t magicVersion = bytes[23] | bytes[24] << 8 | bytes[25] << 16 | bytes[26] << 24;
                EXPECT_EQ(magicVersion, version < 6000 ? 3000u : static_cast<std::uint32_t>(version));
                for (Open open : {Open::File, Open::Project, Open::Stream, Open::KrzFileObject, Open::Memory}) {
                    SCOPED_TRACE(static_cast<int>(open));
                    KrzFileHeaderInfo info;
                    EXPECT_EQ(OpenAndCheck(open, bytes, version, folder, info), "");
                    // For 5800 the magic says 3000, so this number can only have come from the
                    // header extension.
                    EXPECT_EQ(info.fileVersion, version);
                    EXPECT_TRUE(info.cameraResolution.present);
                    EXPECT_STREQ(info.cameraResolution.resolutionMode.Text(), "Window");
                    EXPECT_EQ(info.cameraResolution.height, 480);
                    EXPECT_TRUE(info.timeStampPresent);
                    // A create "as is" keeps the creation time it was given (none here).
                    if (create != Create::FileAsIs) {
                        EXPECT_GT(info.year, 2000);
                    }
                    EXPECT_STREQ(info.creator.Text(), "KRZ SDK/KRZ Plugins version 2017.1");
                    // No writer was given to the create, which does not count as a plug-in; a
                    // writer that is not built in sets this flag.
                    EXPECT_FALSE(info.pluginFlag);
                }
            }
}

TEST(KrzFieldFileRoundTrip, CreateFileWritesSceneKrzWithWideHeaders)
{
    TempFolder folder;
    KrzStatus status;
    {
        KrzFieldFile file(true, &status);
        krztest::ConfigureForVersion(file, 7500);
        // The name is given without an extension, and the file is expected as scene.krz.
        ASSERT_TRUE(file.CreateFile(folder.File("scene").c_str(), nullptr, true, false, nullptr));
        EXPECT_EQ(file.GetFileVersion(), 7500);
        EXPECT_STREQ(file.GetShortName(), "scene");
        // There is no explicit close: the destructor at the end of this scope finishes the file
        // and moves it to its target, which is why the name is absent here and present just after.
        krztest::WriteFixtureFields(file, 7500);
        // Nothing replaces the target before the close.
        EXPECT_FALSE(KrzFileExists(folder.File("scene.krz").c_str()));
    }
    ASSERT_TRUE(KrzFileExists(folder.File("scene.krz").c_str()));
    KrzFieldFile narrow(false, &status);
    narrow.SetVersion7Mode(true);
    // An object with narrow headers refuses a 7500 file but leaves the status at Success. That
    // pair tells the caller to try again with a wide object and not to report a damaged file.
    EXPECT_FALSE(narrow.OpenFile(folder.File("scene.krz").c_str(), nullptr, false, true, nullptr));
    EXPECT_EQ(status.code, KrzStatusCode::Success);
    KrzFieldFile wide(true, &status);
    wide.SetVersion7Mode(true);
    ASSERT_TRUE(wide.OpenFile(folder.File("scene.krz").c_str(), nullptr, false, true, nullptr));
    EXPECT_EQ(krztest::CheckFixtureFields(wide, 7500), "");
    // Only the temporary file's target is left in the folder.
    int entries = 0;
    // A temporary file left behind would make this count 2.
    for (const auto& entry : fs::directory_iterator(folder.File(""))) entries += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(entries, 1);
}

// Scene files are written under a private temporary name; the file that replaces the target
// must still carry the permissions of an ordinary new file, or of the file it replaces.
TEST(KrzFieldFileRoundTrip, WrittenFilesGetTheModeTheyReplace)
{
    TempFolder folder;
    // The mask belongs to the whole process, so it is fixed for a known result and put back at the
    // end. With 022 an ordinary new file of mode 0666 becomes 0644.
    const mode_t oldMask = umask(022);
    // A failing ASSERT inside the lambda returns from the lambda alone, so the test still reaches
    // the line that restores the mask. The file is closed by its destructor when the lambda ends.
    const auto writeScene = [&] {
        KrzStatus status;
        KrzFieldFile file(true, &status);
        krztest::ConfigureForVersion(file, 7500);
        ASSERT_TRUE(file.CreateFile(folder.File("scene").c_str(), nullptr, true, false, nullptr));
        krztest::WriteFixtureFields(file, 7500);
    };
    const auto modeOf = [&] {
        return fs::status(folder.File("scene.krz")).permissions() & fs::perms::all;
    };
    writeScene();
    EXPECT_EQ(modeOf(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read);
    // 0664 is a mode that a new file cannot get under mask 022, so finding it after the second
    // write shows that it was taken from the replaced file.
    fs::permissions(folder.File("scene.krz"), fs::perms::owner_read | fs::perms::owner_write |
                                                  fs::perms::group_read | fs::perms::group_write);
    writeScene();
    EXPECT_EQ(modeOf(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::group_write);
    umask(oldMask);
}

TEST(KrzFieldFileRoundTrip, VersionsAreNormalisedAndNamesFixed)
{
    struct Case {
        int given;
        int written;
    };
    // 7000 and 7099 rise to 7100, and 6000, 8000 and 0 become 7500, while 5800 and 7300 are kept
    // as given.
    for (const Case& c : {Case{7000, 7100}, Case{7099, 7100}, Case{6000, 7500}, Case{8000, 7500}, Case{5800, 5800},
                          Case{7300, 7300}, Case{0, 7500}}) {
        KrzStatus status;
        // The width follows the version that will be written, not the one asked for: 6000 ends up
        // as 7500 and so needs wide headers.
        KrzFieldFile file(c.written >= 7500, &status);
        KrzFileHeaderInfo info;
        info.fileVersion = c.given;
        void* block = KrzMalloc(1);
        ASSERT_TRUE(file.CreateInMemory(block, 0, nullptr, true, false, &info));
        EXPECT_EQ(file.GetFileVersion(), c.written);
        // The create also stores the corrected version in the caller's info, so the caller's value
        // changes from, say, 7099 to 7100.
        EXPECT_EQ(info.fileVersion, c.written);
        void* out = nullptr;
        std::int64_t length = 0;
        file.CloseWithEmbeddedData(&out, &length);
        KrzFree(out != nullptr ? out : block);
    }
    // A ".krz" ending is replaced in either case; another ending is kept and ".tmp" added after
    // it, so scene.abc and scene.krz do not share a temporary name.
    EXPECT_STREQ(KrzFieldFile::GetTemporaryName("scene.krz").Text(), "scene.tmp");
    EXPECT_STREQ(KrzFieldFile::GetTemporaryName("scene.KRZ").Text(), "scene.tmp");
    EXPECT_STREQ(KrzFieldFile::GetTemporaryName("scene.abc").Text(), "scene.abc.tmp");
    TempFolder folder;
    // Both names must survive as given: neither ending gets a further ".krz", and the temporary
    // file of "kept.tmp" must not take the place of the result.
    for (const char* name : {"kept.tmp", "kept.KRZ"}) {
        KrzStatus status;
        {
            KrzFieldFile file(true, &status);
            ASSERT_TRUE(file.CreateFile(folder.File(name).c_str(), nullptr, true, false, nullptr));
        }
        EXPECT_TRUE(KrzFileExists(folder.File(name).c_str())) << name;
    }
}

TEST(KrzFieldFileRoundTrip, AsciiFileInMemoryReadsBack)
{
    for (int version : {5800, 7400, 7500}) {
        SCOPED_TRACE(version);
        // The last argument selects the text encoding, which holds a single section.
        const Bytes bytes = krztest::FixtureFileBytes(version, false, false, 1, false);
        ASSERT_FALSE(bytes.empty());
        // The 24 characters are the header line without its line end. 7500 gives "7.5.0" from 7500
        // / 1000, 500 / 100 and 7500 % 100.
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 24), "; KRZ " + std::to_string(version / 1000) + "." +
                                                                       std::to_string(version % 1000 / 100) + "." +
                                                                       std::to_string(version % 100) + " project file");
        KrzStatus status;
        KrzFieldFile file(version >= 7500, &status);
        krztest::ConfigureForVersion(file, version);
        MemoryBlock block(bytes);
        KrzFileHeaderInfo info;
        ASSERT_TRUE(file.OpenMemory(block.Get(), block.Size(), nullptr, false, true, &info)) << status.Message();
        EXPECT_FALSE(file.UsesBinaryEncoding());
        EXPECT_EQ(info.fileVersion, version);
        EXPECT_EQ(krztest::CheckFixtureFields(file, version), "");
        // The checker compares values alone, so the status is tested as well for an error that was
        // reported while the defaults happened to match.
        EXPECT_EQ(status.code, KrzStatusCode::Success) << status.Message();
    }
}

// --- Header and versions ----------------------------------------------------------------------

namespace {

// A hand-made binary file: magic with the given text, byte-order flag and version, then `rest`.
Bytes Magic(const char* text, unsigned char byteOrder, std::uint32_t version)
{
    // Layout of the 27 bytes: 20 of text, a zero, 0x7F, the byte-order flag and four version
    // bytes. The text must have at least 20 characters because that many are copied.
    Bytes bytes(27, 0);
    std::memcpy(bytes.data(), text, 20);
    bytes[21] = 0x7F;
    bytes[22] = byteOrder;
    for (int i = 0; i < 4; ++i) {
        // 7500 is 0x1D4C, so flag 0 stores 4C 1D 00 00 and flag 1 stores 00 00 1D 4C.
        const int shift = byteOrder != 0 ? 8 * (3 - i) : 8 * i;
        bytes[static_cast<std::size_t>(23 + i)] = static_cast<unsigned char>(version >> shift);
    }
    return bytes;
}

bool OpenBytes(KrzFieldFile& file, MemoryBlock& block)
{
    // Neither checks a checksum nor reads section 0. A file that is just a magic can therefore
    // open, and callers read the sections themselves.
    return file.OpenMemory(block.Get(), block.Size(), nullptr, false, false, nullptr);
}

} // namespace

TEST(KrzFieldFileHeader, MagicVersionsAndWidths)
{
    struct Case {
        const char* text;
        unsigned char order;
        std::uint32_t version;
        bool wide;
        bool opens;
        KrzStatusCode code;
    };
    // A row that does not open has one of two meanings. With Success the file is of the other
    // record width, as 7400 for a wide object or 7500 for a narrow one; with another code it is
    // refused for good. 7450 opens with both widths.
    const Case cases[] = {
        {"Brunvale KRZ Binary ", 0, 7450, true, true, KrzStatusCode::Success},
        {"Morvell KRZ Binary  ", 0, 7450, false, true, KrzStatusCode::Success},
        {"Morvell KRZ Binary  ", 1, 7500, true, true, KrzStatusCode::Success},
        {"Morvell KRZ Binary  ", 0, 7400, true, false, KrzStatusCode::Success},
        {"Morvell KRZ Binary  ", 0, 7500, false, false, KrzStatusCode::Success},
        {"Morvell KRZ Binary  ", 0, 8000, true, false, KrzStatusCode::UnsupportedFileVersion},
        {"Morvell KRZ Binary  ", 0, 7300, false, false, KrzStatusCode::UnsupportedFileVersion},
        {"Morvell KRZ Binary x", 0, 7500, true, false, KrzStatusCode::UnknownError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " " << c.version);
        KrzStatus status;
        KrzFieldFile file(c.wide, &status);
        // Version-7 mode is left off for the 7300 row alone, and that is what makes its version
        // unsupported.
        file.SetVersion7Mode(c.version != 7300);
        MemoryBlock block(Magic(c.text, c.order, c.version));
        EXPECT_EQ(OpenBytes(file, block), c.opens);
        EXPECT_EQ(status.code, c.code) << status.Message();
        if (c.opens) {
            EXPECT_EQ(file.GetFileVersion(), static_cast<int>(c.version));  // no extension to replace it
            EXPECT_EQ(file.UsesByteSwap(), c.order != 0);
        }
    }
    KrzStatus status;
    KrzFieldFile file(true, &status);
    file.SetVersion7Mode(true);
    MemoryBlock eight(Magic("Morvell KRZ Binary  ", 0, 8000));
    // The object is used again after this failed open and the status is not cleared, so the next
    // failure also has to replace the earlier code and message.
    OpenBytes(file, eight);
    EXPECT_STREQ(status.Message(), "KRZ file version 8.0.0 is not supported in this product");
    // Shorter than the magic: strict opens fail as corrupted.
    Bytes shortMagic = Magic("Morvell KRZ Binary  ", 0, 7500);
    // Leaves 26 bytes, one less than a whole magic.
    shortMagic.pop_back();
    MemoryBlock cut(shortMagic);
    EXPECT_FALSE(OpenBytes(file, cut));
    EXPECT_EQ(status.code, KrzStatusCode::UnknownError);
    EXPECT_STREQ(status.Message(), "File is corrupted ");
}

TEST(KrzFieldFileHeader, AsciiHeaderLines)
{
    struct Case {
        const char* line;
        int version;  // -1: no header line
    };
    // The number after "Stalwin" does not follow one formula: 4.5 gives 4050, 4.7 gives 4700 and
    // 4.1 gives 4001. For that reason such lines are listed one by one with their results.
    const Case cases[] = {{"; KRZ 7.5.0 project file\n", 7500}, {"; KRZ 6.1 project file\n", 6100},
                          {"; Stalwin 4.5 project file\n", 4050}, {"; Stalwin 4.7 project file\n", 4700},
                          {"; KRZ 7.5.0 scene file\n", -1},       {"KRZ 7.5.0 project file\n", -1},
                          {"; Stalwin 1.5 project file\n", 1000}, {"; Stalwin 2.7 project file\n", 2001},
                          {"; Stalwin 3.0 project file\n", 3000}, {"; Stalwin 4.0 project file\n", 4000},
                          {"; Stalwin 4.1 project file\r\n", 4001},
                          // Only the first 63 characters of the line are looked at.
                          {"; KRZ 7.5.0 project                                                  file\n", -1}};
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string path = folder.File("ascii.krz");
        // The range stops before the terminating zero, so the file holds the line and nothing
        // else.
        WriteAll(path, Bytes(c.line, c.line + std::strlen(c.line)));
        KrzStatus status;
        KrzFieldFile file(c.version >= 7500, &status);
        file.SetVersion7Mode(true);
        // OpenFile accepts a text without a header line, while OpenProject below refuses the same
        // file, so both are tried on one path.
        const bool lenient = file.OpenFile(path.c_str(), nullptr, false, false, nullptr);
        if (c.version >= 0) {
            EXPECT_TRUE(lenient);
            EXPECT_EQ(file.GetFileVersion(), c.version);
        } else {
            // Lenient: a text file of version 1000. Strict: corrupted.
            EXPECT_TRUE(lenient);
            EXPECT_EQ(file.GetFileVersion(), 1000);
            EXPECT_FALSE(file.OpenProject(path.c_str(), nullptr, false, false, nullptr));
            EXPECT_EQ(status.code, KrzStatusCode::UnknownError);
            // An open by path puts the path after the message; opens from memory in these tests
            // end with the blank alone.
            EXPECT_EQ(std::string(status.Message()), "File is corrupted " + path);
        }
        EXPECT_FALSE(file.UsesBinaryEncoding());
    }
}

namespace {

// A file whose header extension the test shapes: fields written by `extension` inside the block.
Bytes FileWithExtension(const std::function<void(KrzFieldFile&)>& extension, int version = 7500)
{
    // The pieces are written one at a time in file order, first the header, then the extension,
    // then section 0. A single create call would fill in the extension itself and leave no place
    // for the test's fields.
    KrzStatus status;
    KrzFieldFile writer(version >= 7500, &status);
    writer.SetVersion7Mode(true);
    krztest::KrzVectorStream stream;
    // An empty result stands for a failed open, which the callers then see when they try to read
    // it.
    if (!writer.OpenStreamForWriting(&stream, nullptr, nullptr, version, true, false)) return Bytes();
    writer.WriteFileHeader();
    writer.BeginHeaderExtension();
    extension(writer);
    writer.EndHeaderExtension();
    writer.StartFirstSection();
    // Gives section 0 one known field, so a test can show that reading found the section behind an
    // unusual extension.
    writer.WriteIntField("Payload", 1);
    // The stream is destroyed before the writer, and its bytes are complete just after the close,
    // so the close comes before the copy.
    writer.CloseWithEmbeddedData(nullptr, nullptr);
    return stream.Bytes();
}

} // namespace

TEST(KrzFieldFileHeader, ExtensionFields)
{
    // Encryption type 2 is refused after the extension was read.
    {
        const Bytes bytes = FileWithExtension([](KrzFieldFile& f) {
            f.WriteIntField("KRZHeaderVersion", 1003);
            f.WriteIntField("KRZVersion", 7500);
            f.WriteIntField("EncryptionType", 2);
        });
        KrzStatus status;
        KrzFieldFile file(true, &status);
        file.SetVersion7Mode(true);
        MemoryBlock block(bytes);
        // The stream itself is written without encryption, so nothing but the type number in the
        // extension can cause the refusal.
        EXPECT_FALSE(OpenBytes(file, block));
        EXPECT_STREQ(status.Message(), "Encryption type is not supported");
    }
    // A time stamp of version 999 is not taken; a plug-in flag is.
    {
        const Bytes bytes = FileWithExtension([](KrzFieldFile& f) {
            f.WriteIntField("KRZHeaderVersion", 1003);
            f.WriteIntField("KRZVersion", 7500);
            f.BeginWriteField("CreationTimeStamp");
            f.BeginWriteBlock();
            // The year that follows is a usable one, so the version alone decides that the stamp
            // is ignored.
            f.WriteIntField("Version", 999);
            f.WriteIntField("Year", 2020);
            f.EndWriteBlockAndField();
            f.BeginWriteField("OtherFlags");
            f.BeginWriteBlock();
            f.WriteIntField("FlagIOPlugin", 1);
            f.WriteIntField("FlagPLE", 1);
            f.EndWriteBlockAndField();
        });
        KrzStatus status;
        KrzFieldFile file(true, &status);
        file.SetVersion7Mode(true);
        MemoryBlock block(bytes);
        KrzFileHeaderInfo info;
        ASSERT_TRUE(file.OpenMemory(block.Get(), block.Size(), nullptr, false, true, &info)) << status.Message();
        EXPECT_FALSE(info.timeStampPresent);
        EXPECT_TRUE(info.pluginFlag);
        EXPECT_TRUE(info.pleFlag);
        // Shows that the ignored stamp did not upset the position: section 0 behind the extension
        // still reads.
        EXPECT_EQ(file.ReadIntField("Payload", 0), 1);
    }
    // A file version from the extension: 5800 behind a magic of 3000.
    {
        // WriteHeaderExtension fills the block with the standard fields, among them the real
        // version that the magic cannot show.
        const Bytes bytes = FileWithExtension([](KrzFieldFile& f) { f.WriteHeaderExtension(nullptr); }, 5800);
        // 3000 fits in 16 bits, so the two low bytes of the version word are enough.
        EXPECT_EQ(bytes[23] | bytes[24] << 8, 3000);
        KrzStatus status;
        KrzFieldFile file(false, &status);
        // Version-7 mode stays off here, since 5800 has to open without it.
        MemoryBlock block(bytes);
        ASSERT_TRUE(OpenBytes(file, block)) << status.Message();
        EXPECT_EQ(file.GetFileVersion(), 5800);
        EXPECT_TRUE(file.IsVersionAtLeast2000());
    }
}

TEST(KrzFieldFileHeader, WriterOutsideTheRegistryIsMarkedAsPlugIn)
{
    KrzStatus status;
    krztest::KrzTestWriter writer(nullptr, 3, &status);
    EXPECT_FALSE(writer.IsBuiltInFormat());
    Bytes bytes;
    {
        KrzFieldFile file(true, &status);
        krztest::KrzVectorStream stream;
        // The writer is passed as the owner of the file, and the file asks it whether it is a
        // built-in format when the header is written.
        ASSERT_TRUE(file.CreateOnStream(&stream, nullptr, &writer, true, false, nullptr));
        EXPECT_EQ(file.GetOwnerWriter(), &writer);
        ASSERT_TRUE(file.CloseWithEmbeddedData(nullptr, nullptr));
        // Copied while the stream still exists; the vector it refers to ends with this scope.
        bytes = stream.Bytes();
    }
    KrzFieldFile file(true, &status);
    file.SetVersion7Mode(true);
    MemoryBlock block(bytes);
    KrzFileHeaderInfo info;
    ASSERT_TRUE(file.OpenMemory(block.Get(), block.Size(), nullptr, false, false, &info));
    EXPECT_TRUE(info.pluginFlag);
    EXPECT_FALSE(info.pleFlag);
}

TEST(KrzFieldFileHeader, VersionNamesAndSplit)
{
    // The names are looked up, not calculated: "KRZ60_WP60" gives 6000, but "KRZ200508_WP70" gives
    // 2005. Case counts, and an unknown, empty or null name gives -1.
    EXPECT_EQ(KrzFileVersionFromName("KRZ201600"), 201600);
    EXPECT_EQ(KrzFileVersionFromName("KRZ200602_WP75"), 200602);
    EXPECT_EQ(KrzFileVersionFromName("KRZ60_WP60"), 6000);
    EXPECT_EQ(KrzFileVersionFromName("KRZ200508_WP70"), 2005);
    EXPECT_EQ(KrzFileVersionFromName("krz201600"), -1);
    EXPECT_EQ(KrzFileVersionFromName(""), -1);
    EXPECT_EQ(KrzFileVersionFromName(nullptr), -1);
    std::int32_t a = 0, b = 0, c = 0;
    // 7512 splits into 7 thousands, 5 hundreds and the remaining 12, so the last part has two
    // digits and is not split again.
    KrzSplitMilliseconds(7512, a, b, c);
    EXPECT_EQ(a, 7);
    EXPECT_EQ(b, 5);
    EXPECT_EQ(c, 12);
    EXPECT_STREQ(KrzGetVersionString(false), "KRZ SDK/KRZ Plugins version 2017.1");
    EXPECT_STREQ(KrzGetVersionString(true), "KRZ SDK/KRZ Plugins version 2017.1 build=20161007");
}

TEST(KrzFieldFileHeader, IdentityAndMixing)
{
    const unsigned char x[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const unsigned char key[16] = {'2', '0', '1', '6', '1', '0', '0', '7', '1', '2', '3', '0', '4', '5', '9', '9'};
    unsigned char y[16], back[16];
    KrzMixForward(x, key, y);
    // Going backward with the same key has to undo the forward step for all 16 bytes.
    KrzMixBackward(y, key, back);
    EXPECT_EQ(0, std::memcmp(back, x, 16));
    const char* id = "secret-id";
    unsigned char scrambled[9], plain[9];
    // The length of 9 covers the letters without the terminating zero, so the results are compared
    // as bytes and not as text.
    KrzScrambleNodeId(reinterpret_cast<const unsigned char*>(id), 9, scrambled);
    KrzUnscrambleNodeId(scrambled, 9, plain);
    EXPECT_EQ(0, std::memcmp(plain, id, 9));
    // A scramble that merely copied its input would pass the round trip above; this rules it out.
    EXPECT_NE(0, std::memcmp(scrambled, id, 9));

    KrzStatus status;
    KrzFieldFile file(true, &status);
    // The order is year, month, day, hour, minute, second, millisecond; parsing and formatting
    // below use the same seven places.
    const std::int32_t time[7] = {2016, 10, 7, 12, 30, 45, 990};
    file.SetCreationTime(time);
    EXPECT_STREQ(file.FormatCreationTime().Text(), "2016-10-07 12:30:45:990");
    unsigned char fileId[16], code[16];
    file.MakeFileId(fileId);
    file.MakeFooterCode(code);
    // The file id and the footer code are both made after the creation time is set and are
    // accepted as a pair. Changing one bit of the code must break the match.
    EXPECT_TRUE(file.CheckFileIdentity(code, fileId));
    code[7] ^= 1;
    EXPECT_FALSE(file.CheckFileIdentity(code, fileId));
    // Out-of-range fields still give a bounded text and a 16-digit key.
    const std::int32_t wild[7] = {-2147483647, 123456, -1, 99999, 0, 0, 2147483647};
    file.SetCreationTime(wild);
    // 23 is the length of the regular form, such as "2016-10-07 12:30:45:990", so even ten-digit
    // or negative fields must not make the text longer.
    EXPECT_LE(file.FormatCreationTime().Length(), 23);
    unsigned char timeKey[16];
    file.MakeTimeKey(timeKey);
    for (unsigned char digit : timeKey) EXPECT_TRUE(digit >= '0' && digit <= '9');
    // Parsing accepts fields without the leading zeros that the formatted text has.
    EXPECT_TRUE(file.ParseCreationTime("2001-2-3 4:5:6:7"));
    std::int32_t parsed[7];
    file.GetCreationTime(parsed);
    EXPECT_EQ(parsed[0], 2001);
    EXPECT_EQ(parsed[6], 7);
}

// --- Sections ---------------------------------------------------------------------------------

TEST(KrzFieldFileSections, ThreeSectionsScanBackInOrder)
{
    for (bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted);
        const Bytes bytes = krztest::FixtureFileBytes(7500, encrypted, false, 3);
        KrzStatus status;
        KrzFieldFile file(true, &status);
        file.SetVersion7Mode(true);
        MemoryBlock block(bytes);
        ASSERT_TRUE(OpenBytes(file, block)) << status.Message();
        ASSERT_EQ(file.GetSectionCount(), 3);
        // Section 0 is not counted as appended, so appended section 0 is section 1 of the file.
        EXPECT_EQ(file.GetAppendedSectionCount(), 2);
        for (int s = 0; s < 3; ++s) {
            EXPECT_EQ(file.GetSectionVersion(s), 7500);
            ASSERT_TRUE(file.ReadSection(s)) << status.Message();
            // The index written into the section shows that the right one was read, since the
            // other fields are the same in all three.
            EXPECT_EQ(file.ReadIntField("Section", -1), s);
            EXPECT_EQ(krztest::CheckFixtureFields(file, 7500), "");
            EXPECT_FALSE(file.ReadSection(s));  // one at a time
            // Without this release the next round's read would be refused as well.
            file.ReleaseSection();
        }
        // Section 0 comes again from its cached tree.
        ASSERT_TRUE(file.ReadFirstSection());
        EXPECT_EQ(krztest::CheckFixtureFields(file, 7500), "");
        file.ReleaseSection();
        // Asking for the version of a section that does not exist gives 0, while reading one sets
        // an error.
        EXPECT_EQ(file.GetSectionVersion(-1), 0);
        EXPECT_EQ(file.GetSectionVersion(3), 0);
        EXPECT_FALSE(file.ReadSection(-1));
        EXPECT_EQ(status.code, KrzStatusCode::UnknownError);
        // Both bad indexes give the same code, so the first error is cleared to show that the
        // second read reports its own.
        status.Clear();
        EXPECT_FALSE(file.ReadSection(3));
        EXPECT_EQ(status.code, KrzStatusCode::UnknownError);
    }
}

TEST(KrzFieldFileSections, FooterVersionZeroAndChangedFooterCode)
{
    Bytes bytes = krztest::FixtureFileBytes(7500, false, false, 2);
    // The last footer: version word at end - 144 + 4.
    const std::size_t versionAt = bytes.size() - 144 + 4;
    // Four zero bytes replace the version of section 1 alone; the file header and the other footer
    // keep 7500.
    for (int i = 0; i < 4; ++i) bytes[versionAt + static_cast<std::size_t>(i)] = 0;
    {
        KrzStatus status;
        KrzFieldFile file(true, &status);
        file.SetVersion7Mode(true);
        MemoryBlock block(bytes);
        ASSERT_TRUE(OpenBytes(file, block));
        // A zero in the footer is read as version 4000 and not as the version of the file.
        EXPECT_EQ(file.GetSectionVersion(1), 4000);
    }
    // The footer code of section 0 follows its null record; one changed byte is a corrupted file.
    Bytes changed = krztest::FixtureFileBytes(7500, false);
    KrzStatus status;
    KrzFieldFile probe(true, &status);
    probe.SetVersion7Mode(true);
    // The block is a copy, so changing `changed` below does not touch what the probe has open.
    MemoryBlock original(changed);
    ASSERT_TRUE(OpenBytes(probe, original));
    // The code has 16 bytes, so with p bytes of padding this place is p bytes into it: its end
    // when p is 16, or 5 bytes in when p is 5. The byte before it therefore belongs to the code in
    // every case.
    const std::size_t codeAt = changed.size() - 144 - 16;  // padding is 1 to 16 bytes before the block
    std::size_t flip = codeAt;
    while (flip > 0 && changed[flip - 1] == 0) --flip;  // last byte of the footer code
    // Exclusive-or with a nonzero mask changes the byte whatever its value was.
    changed[flip - 1] ^= 0x40;
    probe.CloseWithEmbeddedData(nullptr, nullptr);
    KrzFieldFile file(true, &status);
    file.SetVersion7Mode(true);
    MemoryBlock block(changed);
    // The open still succeeds because the footer code is compared when the section is read, not
    // when the sections are located.
    ASSERT_TRUE(OpenBytes(file, block));
    EXPECT_FALSE(file.ReadFirstSection());
    EXPECT_EQ(status.code, KrzStatusCode::InvalidFile);
    EXPECT_STREQ(status.Message(), "File is corrupted ");
}

namespace {

// Opens the bytes and returns the text of "Summary" in the last section ("" when absent).
std::string LastSummary(const Bytes& bytes, int expectedSections)
{
    // Problems come back as text in place of the summary, so the one comparison in the caller also
    // shows which step went wrong.
    KrzStatus status;
    KrzFieldFile file(true, &status);
    file.SetVersion7Mode(true);
    MemoryBlock block(bytes);
    if (!OpenBytes(file, block)) return std::string("open: ") + status.Message();
    if (file.GetSectionCount() != expectedSections) return "section count " + std::to_string(file.GetSectionCount());
    if (!file.ReadSection(expectedSections - 1)) return std::string("read: ") + status.Message();
    // Stored in a string of its own, so the text outlives the release of the section on the next
    // line.
    std::string summary = file.ReadStringField("Summary", "");
    file.ReleaseSection();
    // Section 0 is read after the last one to show that adding or replacing a section left the
    // earlier data as it was.
    if (!file.ReadFirstSection()) return "first";
    const std::string mismatch = krztest::CheckFixtureFields(file, 7500);
    return mismatch.empty() ? summary : "fixture " + mismatch;
}

} // namespace

TEST(KrzFieldFileSections, AppendToAReadWriteFileInBothByteOrders)
{
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian);
        KrzStatus status;
        krztest::KrzVectorStream stream;
        {
            KrzFieldFile writer(true, &status);
            writer.SetVersion7Mode(true);
            // Opened without a header so that the byte order can still be set; a create would have
            // written the magic already.
            ASSERT_TRUE(writer.OpenStreamForWriting(&stream, nullptr, nullptr, 7500, true, false));
            // A stream set to swap writes the whole file most significant byte first.
            writer.GetFieldStream()->SetByteSwap(bigEndian);
            ASSERT_TRUE(writer.WriteHeader(nullptr));
            krztest::WriteFixtureFields(writer, 7500);
            ASSERT_TRUE(writer.CloseWithEmbeddedData(nullptr, nullptr));
        }
        // Byte 22 of the magic is the byte-order flag, from which the later open learns to swap.
        EXPECT_EQ(stream.Bytes()[22], bigEndian ? 1 : 0);
        void* appended = nullptr;
        std::int64_t length = 0;
        {
            KrzFieldFile file(true, &status);
            file.SetVersion7Mode(true);
            // A plain block is used because the file appends to it and may move it; the pointer
            // returned by the close is then the one to free.
            void* block = KrzMalloc(stream.Bytes().size());
            std::memcpy(block, stream.Bytes().data(), stream.Bytes().size());
            ASSERT_TRUE(file.OpenMemory(block, static_cast<std::int64_t>(stream.Bytes().size()), nullptr, false, true,
                                        nullptr))
                << status.Message();
            EXPECT_EQ(file.UsesByteSwap(), bigEndian);
            EXPECT_EQ(krztest::CheckFixtureFields(file, 7500), "");
            // The section that was open for reading has to be released before another can be begun
            // for writing.
            file.ReleaseSection();
            // False adds a section after the last one, which turns the one-section file into one
            // of two.
            ASSERT_TRUE(file.BeginWriteSection(false));
            file.WriteStringField("Summary", "first");
            ASSERT_TRUE(file.CloseWithEmbeddedData(&appended, &length));
        }
        const Bytes result(static_cast<unsigned char*>(appended), static_cast<unsigned char*>(appended) + length);
        KrzFree(appended);
        EXPECT_EQ(LastSummary(result, 2), "first");
    }
}

TEST(KrzFieldFileSections, ReplaceTheLastSectionOfAFile)
{
    TempFolder folder;
    const std::string path = folder.File("two.krz");
    const Bytes two = krztest::FixtureFileBytes(7500, false, false, 2);
    KrzStatus status;
    {
        KrzFile disk;
        ASSERT_TRUE(disk.Open(path.c_str(), KrzFile::CreateReadWrite, true));
        ASSERT_EQ(disk.Write(two.data(), two.size()), two.size());
        // Writing left the position at the end; the open has to find the magic at the start.
        disk.Seek(0, 0);
        KrzFieldFile file(true, &status);
        file.SetVersion7Mode(true);
        // The object is declared after `disk` and destroyed before it, so the disk file stays open
        // for as long as the scene file uses it.
        ASSERT_TRUE(file.OpenKrzFile(&disk, nullptr, false, false, nullptr)) << status.Message();
        ASSERT_EQ(file.GetSectionCount(), 2);
        // True writes over the last section, so the index stays 1 and the file still has two
        // sections. False would have made a third.
        ASSERT_TRUE(file.BeginWriteSection(true));
        EXPECT_EQ(file.GetSectionIndex(), 1);
        file.WriteStringField("Summary", "second");
        ASSERT_TRUE(file.CloseWithEmbeddedData(nullptr, nullptr));
    }
    // Read back through a separate path after both objects are gone, so this sees what really
    // reached the disk.
    EXPECT_EQ(LastSummary(ReadAll(path), 2), "second");
}

// --- Field cursor and typed access ------------------------------------------------------------

namespace {

// A section written by `fields` and opened again for reading, in version 7500 or 2000 form.
class SectionFixture {
public:
    SectionFixture(const std::function<void(KrzFieldFile&)>& fields, int version = 7500)
        : mFile(version >= 7500, &mStatus)
    {
        // The writer is local and is closed before the reading object opens the result, but both
        // report to the same status, so an error from writing remains visible to the test.
        KrzFieldFile writer(version >= 7500, &mStatus);
        writer.SetVersion7Mode(true);
        void* block = KrzMalloc(1);
        KrzFileHeaderInfo info;
        info.fileVersion = version;
        writer.CreateInMemory(block, 0, nullptr, true, false, &info);
        fields(writer);
        void* out = nullptr;
        std::int64_t length = 0;
        writer.CloseWithEmbeddedData(&out, &length);
        // Keeps whichever block is valid after the close, so that the destructor has a single
        // pointer to free.
        mBlock = out != nullptr ? out : block;
        mFile.SetVersion7Mode(true);
        // The fifth argument reads section 0 at once, so a test can look for fields straight away.
        // It should assert Opened() first.
        mOpened = mFile.OpenMemory(mBlock, length, nullptr, false, true, nullptr);
    }
    ~SectionFixture()
    {
        // The body of a destructor runs before the members are destroyed, so without this close
        // mFile would still be open on the block when it is freed.
        mFile.CloseWithEmbeddedData(nullptr, nullptr);
        KrzFree(mBlock);
    }
    KrzFieldFile& File() { return mFile; }
    bool Opened() const { return mOpened; }
    KrzStatus& Status() { return mStatus; }

private:
    // Must stay before mFile: members are constructed in this order, and the file is given the
    // address of the status.
    KrzStatus mStatus;
    KrzFieldFile mFile;
    void* mBlock = nullptr;
    bool mOpened = false;
};

} // namespace

TEST(KrzFieldFileCursor, InstancesDefaultsAndBlocks)
{
    SectionFixture fixture([](KrzFieldFile& f) {
        f.WriteIntField("Version", 7);
        // A field with neither a value nor a block, to tell "present but empty" from "missing".
        f.BeginWriteField("Empty");
        f.EndWriteField();
        f.BeginWriteField("Pair");
        f.PutInt(10);
        f.PutInt(20);
        f.EndWriteField();
        f.WriteTypedNameField("Model", "A::Model", nullptr);
        f.EndWriteBlockAndField();
        f.WriteTypedNameField("Model", "B::Model", "Null");
        f.EndWriteBlockAndField();
    });
    ASSERT_TRUE(fixture.Opened()) << fixture.Status().Message();
    KrzFieldFile& file = fixture.File();
    EXPECT_EQ(file.ReadIntField("Version", 100), 7);
    EXPECT_EQ(file.ReadIntField("Version", 100), 100);  // the one instance is used up
    // The default of 100 is for a missing field; here the field exists, so the read gives 0.
    EXPECT_EQ(file.ReadIntField("Empty", 100), 0);      // present without a value
    EXPECT_EQ(file.ReadIntField("Missing", 100), 100);
    ASSERT_TRUE(file.FindField("Pair"));
    EXPECT_EQ(file.NextInt(), 10);
    EXPECT_EQ(file.NextInt(), 20);
    // A read past the two values gives 0 without an error, and the remaining count then shows -1,
    // not 0.
    EXPECT_EQ(file.NextInt(), 0);
    EXPECT_EQ(file.GetRemainingValueCount(), -1);
    file.ReleaseField();
    // Two fields of one name: first, second, then none until the block is rewound.
    ASSERT_TRUE(file.FindField("Model"));
    EXPECT_STREQ(file.NextString(), "A::Model");
    EXPECT_TRUE(file.EnterFieldBlock());
    EXPECT_EQ(file.GetFieldCount(), 0);  // no "Type" for a null type text
    EXPECT_TRUE(file.LeaveFieldBlock());
    file.ReleaseField();
    ASSERT_TRUE(file.FindField("Model"));
    EXPECT_STREQ(file.NextString(), "B::Model");
    ASSERT_TRUE(file.EnterFieldBlock());
    EXPECT_STREQ(file.ReadStringField("Type", ""), "Null");
    // ReadStringField closed the field it read, so there is none whose block could be entered.
    EXPECT_FALSE(file.EnterFieldBlock());  // no open field
    file.LeaveFieldBlock();
    file.ReleaseField();
    EXPECT_FALSE(file.FindField("Model"));
    file.RewindBlock();
    // Chooses by an index from 0, whatever was read before, so it reaches the second model
    // directly. Indexes 2 and -1 lie outside the two models.
    EXPECT_TRUE(file.FindFieldInstance("Model", 1));
    EXPECT_STREQ(file.NextString(), "B::Model");
    EXPECT_FALSE(file.FindFieldInstance("Model", 2));
    EXPECT_FALSE(file.FindFieldInstance("Model", -1));
    // The count covers the whole block and does not depend on which instances the cursor has
    // passed.
    EXPECT_EQ(file.CountFieldInstances("Model"), 2);
    // The section's top level has no parent block.
    EXPECT_FALSE(file.LeaveFieldBlock());
    ASSERT_TRUE(file.FindField("Version"));
    EXPECT_FALSE(file.EnterFieldBlock());
    // All the failed searches and block moves above are ordinary answers, so none of them may
    // leave an error behind.
    EXPECT_EQ(fixture.Status().code, KrzStatusCode::Success);
    double untouched[3] = {9, 9, 9};
    // With neither a field nor defaults the caller's values stay as they are; with defaults, as
    // below, they are copied in.
    file.ReadDouble3Field("Absent", untouched, nullptr);
    EXPECT_EQ(untouched[0], 9);
    const double defaults[3] = {1, 2, 3};
    file.ReadDouble3Field("Absent", untouched, defaults);
    EXPECT_EQ(untouched[2], 3);
}

TEST(KrzFieldFileTyped, TimesFollowTheSectionVersion)
{
    KrzTimeValue time;
    time.SetSecondDouble(1.5);
    for (int version : {7400, 7500}) {
        SectionFixture fixture([&](KrzFieldFile& f) {
            f.WriteTimeField("Time", time);
            f.WriteTimeRangeField("Span", time, KrzTimeValue(5));
        }, version);
        ASSERT_TRUE(fixture.Opened());
        KrzFieldFile& file = fixture.File();
        ASSERT_TRUE(file.FindField("Time"));
        // Peeking leaves the value in place for the read that follows.
        EXPECT_EQ(file.PeekValueType(), 'L');  // sections after 2000 store ticks
        // The stored number is the tick count itself: 1.5 * 46186158000.
        EXPECT_EQ(file.NextInt64(), 69279237000ll);
        file.ReleaseField();
        KrzTimeValue start, stop;
        file.ReadTimeRangeField("Span", start, stop);
        EXPECT_EQ(start.Get(), 69279237000ll);
        EXPECT_EQ(stop.Get(), 5);
    }
    // Outside any section (the header extension) a time is a double of seconds.
    const Bytes bytes = FileWithExtension([&](KrzFieldFile& f) {
        f.WriteIntField("KRZVersion", 7500);
        f.WriteTimeField("Stamp", time);
    });
    // The header extension can be read while the file is being opened, so the check hooks into the
    // open through ReadExtra and keeps what it saw for the tests below.
    struct StampReader : KrzFileHeaderInfo {
        char code = 0;
        std::int64_t ticks = 0;
        bool ReadExtra(KrzFieldFile* file) override
        {
            if (!file->FindField("Stamp")) return false;
            // The type must be looked at before NextTime, which moves past the value.
            code = file->PeekValueType();
            ticks = file->NextTime().Get();
            file->ReleaseField();
            return true;
        }
    } info;
    KrzStatus status;
    KrzFieldFile file(true, &status);
    file.SetVersion7Mode(true);
    MemoryBlock block(bytes);
    ASSERT_TRUE(file.OpenMemory(block.Get(), block.Size(), nullptr, false, false, &info)) << status.Message();
    EXPECT_EQ(info.code, 'D');
    // The seconds are converted back on reading, so the caller gets the same ticks from either
    // stored form.
    EXPECT_EQ(info.ticks, 69279237000ll);
}

TEST(KrzFieldFileTyped, ArraysTryTypesAndMalformedValuesReport)
{
    const double values[4] = {1, 2, 3, 4};
    SectionFixture fixture([&](KrzFieldFile& f) {
        f.BeginWriteField("Data");
        f.PutDoubleArray(4, values);
        // An array of no elements may come with a null pointer; it still counts as a value of the
        // field.
        f.PutIntArray(0, nullptr);
        f.EndWriteField();
    });
    ASSERT_TRUE(fixture.Opened());
    KrzFieldFile& file = fixture.File();
    ASSERT_TRUE(file.FindField("Data"));
    std::int32_t count = -1;
    // The current value is an array of doubles, so asking for integers gives a count of 0 and a
    // pointer that is not null. The value is not used up, and the call for doubles below still
    // gets it.
    const std::int32_t* ints = file.NextIntArray(count);
    EXPECT_EQ(count, 0);
    EXPECT_NE(ints, nullptr);
    EXPECT_EQ(fixture.Status().code, KrzStatusCode::Success);  // a code mismatch stays silent
    std::int64_t wideCount = 0;
    // This overload takes a 64-bit count; the 32-bit one is used for the integers.
    const double* doubles = file.NextDoubleArray(wideCount);
    ASSERT_EQ(wideCount, 4);
    EXPECT_EQ(doubles[3], 4);
    EXPECT_EQ(file.NextIntArray(count), file.NextIntArray(count));  // empty array, then nothing
    EXPECT_EQ(count, 0);
    file.ReleaseField();
    EXPECT_EQ(fixture.Status().code, KrzStatusCode::Success);
}

TEST(KrzFieldFileTyped, MalformedArrayIsAFileCorruption)
{
    const double values[4] = {1, 2, 3, 4};
    Bytes bytes;
    {
        KrzStatus status;
        KrzFieldFile writer(true, &status);
        writer.SetVersion7Mode(true);
        krztest::KrzVectorStream stream;
        ASSERT_TRUE(writer.CreateOnStream(&stream, nullptr, nullptr, true, false, nullptr));
        writer.BeginWriteField("Data");
        writer.PutDoubleArray(4, values);
        writer.EndWriteField();
        writer.CloseWithEmbeddedData(nullptr, nullptr);
        bytes = stream.Bytes();
    }
    // The array header's encoding word (after 'd' and the element count) made unknown.
    const std::size_t at = std::search(bytes.begin(), bytes.end(), std::begin("Data") , std::end("Data") - 1) - bytes.begin();
    // Starts after the four letters of the field name, so the search for the type letter cannot
    // stop inside the name.
    std::size_t code = at + 4;
    while (bytes[code] != 'd') ++code;
    // One byte for 'd' and four for the element count put the encoding word at offset 5.
    bytes[code + 5] = 9;
    KrzStatus status;
    KrzFieldFile file(true, &status);
    file.SetVersion7Mode(true);
    MemoryBlock block(bytes);
    // The section itself still reads, because the damage is inside one value.
    ASSERT_TRUE(file.OpenMemory(block.Get(), block.Size(), nullptr, false, true, nullptr));
    ASSERT_TRUE(file.FindField("Data"));
    std::int32_t count = 0;
    // The encoding is examined when the array is asked for. The caller gets a count of 0, and the
    // status, unlike after a mere type mismatch, reports the damage.
    file.NextDoubleArray(count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(status.code, KrzStatusCode::InvalidFile);
}

TEST(KrzFieldFileTyped, RawDataLimitsAndEveryScalarWidth)
{
    SectionFixture fixture([](KrzFieldFile& f) {
        // The values lie outside a neighbouring type: 4000000000 is above the signed 32-bit limit,
        // -300 needs more than 8 bits and 200 is above 127. The fractions are exact in binary, so
        // they can be compared for equality.
        f.WriteUInt32Field("U32", 4000000000u);
        f.WriteInt16Field("I16", -300);
        f.WriteUInt8Field("U8", 200);
        f.WriteDoubleField("D", -0.125);
        const float floats[4] = {1, 2, 3, 4};
        f.WriteFloat4Field("F4", floats);
        f.WriteKrzStringField("Text", KrzString("Cube::Model"));
    });
    ASSERT_TRUE(fixture.Opened());
    KrzFieldFile& file = fixture.File();
    EXPECT_EQ(file.ReadUInt32Field("U32", 0), 4000000000u);
    EXPECT_EQ(file.ReadInt16Field("I16", 0), -300);
    EXPECT_EQ(file.ReadUInt8Field("U8", 0), 200);
    EXPECT_EQ(file.ReadDoubleField("D", 0), -0.125);
    float floats[4] = {};
    file.ReadFloat4Field("F4", floats, nullptr);
    EXPECT_EQ(floats[3], 4);
    EXPECT_STREQ(file.ReadTextField("Text", ""), "Cube::Model");
    // The limit is the largest signed 32-bit value.
    EXPECT_EQ(file.GetRawDataLimit(), 2147483647);
}

TEST(KrzFieldFileNodeId, WriteCheckAndOncePerSection)
{
    SectionFixture fixture([](KrzFieldFile& f) {
        EXPECT_TRUE(f.WriteNodeId("opensesame"));
        // A section takes one node id, so the second call is refused and the first id stays. A new
        // section accepts its own again.
        EXPECT_FALSE(f.WriteNodeId("again"));
        EXPECT_TRUE(f.EndSection());
        ASSERT_TRUE(f.BeginWriteSection(false));
        EXPECT_TRUE(f.WriteNodeId("other"));
    });
    ASSERT_TRUE(fixture.Opened());
    KrzFieldFile& file = fixture.File();
    // An id found in the section stays pending until the right text is given. A wrong guess
    // changes nothing, so the caller may try again.
    EXPECT_TRUE(file.IsNodeIdPending());
    EXPECT_FALSE(file.CheckNodeId("wrong"));
    EXPECT_TRUE(file.IsNodeIdPending());
    EXPECT_TRUE(file.CheckNodeId("opensesame"));
    EXPECT_FALSE(file.IsNodeIdPending());
    // The stored text is not the plain one.
    EXPECT_STRNE(file.ReadStringField("NodeId", ""), "opensesame");
    file.ReleaseSection();
    // Index 0 among the appended sections is the second section of the file, the one with the id
    // "other".
    ASSERT_TRUE(file.ReadAppendedSection(0));
    EXPECT_TRUE(file.CheckNodeId("other"));
}

// --- Integrity --------------------------------------------------------------------------------

TEST(KrzFieldFileIntegrity, ChecksumOfEncipheredFiles)
{
    Bytes bytes = krztest::FixtureFileBytes(7500, true);
    ASSERT_FALSE(bytes.empty());
    // Append the complement of the CRC-32/BZIP2 register, most significant byte first.
    {
        krztest::KrzMemoryChannel channel(bytes);
        KrzTokenStreamDerived crc(0, channel.get(), KrzTokenStream::ReadMode, false);
        // Calculated before the first byte is added, so the sum covers the file without its own
        // checksum.
        const std::uint32_t complement = ~crc.ComputeRegister();
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<unsigned char>(complement >> shift));
    }
    {
        KrzStatus status;
        KrzFieldFile file(true, &status);
        file.SetVersion7Mode(true);
        MemoryBlock block(bytes);
        // The first true asks for the checksum test and the second reads section 0, so one call
        // covers both.
        ASSERT_TRUE(file.OpenMemory(block.Get(), block.Size(), nullptr, true, true, nullptr)) << status.Message();
        EXPECT_TRUE(file.UsesEncryption());
        EXPECT_EQ(krztest::CheckFixtureFields(file, 7500), "");
    }
    // A CRC detects every change of a single bit, so it does not matter which byte lies in the
    // middle of the file.
    bytes[bytes.size() / 2] ^= 0x01;
    KrzStatus status;
    KrzFieldFile file(true, &status);
    file.SetVersion7Mode(true);
    MemoryBlock block(bytes);
    // Section 0 is not asked for here, so the failure comes from the open itself before any field
    // is read.
    EXPECT_FALSE(file.OpenMemory(block.Get(), block.Size(), nullptr, true, false, nullptr));
    EXPECT_STREQ(status.Message(), "CRC check failed");
}

TEST(KrzFieldFileIntegrity, EncipheredBodyIsNotPlain)
{
    const Bytes plain = krztest::FixtureFileBytes(7500, false);
    const Bytes enciphered = krztest::FixtureFileBytes(7500, true);
    const std::string name = "Sphere";
    // Finding the name in the plain file proves that the search works; without it, the missing
    // name in the enciphered file would show nothing.
    EXPECT_NE(std::search(plain.begin(), plain.end(), name.begin(), name.end()), plain.end());
    EXPECT_EQ(std::search(enciphered.begin(), enciphered.end(), name.begin(), name.end()), enciphered.end());
}

// --- Failures while writing and the by-path safety ---------------------------------------------

// A caller stream that stops taking bytes fails the close in every encoding, the text one included,
// also when the stream's own close claims success and only its short writes tell.
TEST(KrzFieldFileFailures, CallerStreamFailingAfterNBytes)
{
    struct Encoding {
        bool binary;
        bool encrypted;
        const char* name;
    };
    const Encoding encodings[] = {{true, false, "binary"}, {true, true, "enciphered"}, {false, false, "text"}};
    // The limits stop the stream at different stages: at the first byte, inside the 27-byte magic,
    // right after it, and twice further on. With three encodings and two kinds of close this gives
    // 30 runs.
    for (std::int64_t limit : {0, 10, 27, 100, 400}) {
        for (const Encoding& encoding : encodings) {
            for (const bool closeTells : {true, false}) {
                SCOPED_TRACE(testing::Message() << limit << " " << encoding.name << (closeTells ? "" : ", close succeeds"));
                KrzStatus status;
                KrzFieldFile file(true, &status);
                file.SetVersion7Mode(true);
                krztest::KrzVectorStream stream({}, limit, closeTells);
                // The result is not checked because it depends on the limit: a small one may fail
                // the create, a larger one a later write. What counts is that the close reports
                // it.
                file.CreateOnStream(&stream, nullptr, nullptr, encoding.binary, encoding.encrypted, nullptr);
                // The fields are written even when the create failed, so each write call has to
                // cope with a file in that state.
                krztest::WriteFixtureFields(file, 7500);
                EXPECT_FALSE(file.CloseWithEmbeddedData(nullptr, nullptr));
                EXPECT_EQ(status.code, KrzStatusCode::UnknownError);
            }
        }
    }
}

TEST(KrzFieldFileFailures, AbortedCreateKeepsTheOldFileAndFolder)
{
    TempFolder folder;
    const std::string scene = folder.File("scene.krz");
    WriteAll(scene, Bytes{'o', 'l', 'd'});
    // The ".krd" folder is the companion of scene.krz. It is there to show that it goes together
    // with the old file and not before.
    ASSERT_TRUE(KrzCreateDirectoryTree(folder.File("scene.krd").c_str()));
    KrzStatus status;
    {
        KrzFieldFile file(true, &status);
        ASSERT_TRUE(file.CreateFile(scene.c_str(), nullptr, true, false, nullptr));
        // Nothing is wrong with the file itself, so the error set in the status below is the one
        // reason for the close to fail.
        file.WriteIntField("Value", 1);
        // A writer that fails: the status holds an error when the file closes.
        status.SetCode(KrzStatusCode::UnknownError, "writer failed");
        EXPECT_FALSE(file.CloseWithEmbeddedData(nullptr, nullptr));
    }
    EXPECT_EQ(ReadAll(scene), (Bytes{'o', 'l', 'd'}));
    EXPECT_TRUE(KrzDirectoryExists(folder.File("scene.krd").c_str()));
    // A successful create replaces both.
    status.Clear();
    {
        KrzFieldFile file(true, &status);
        ASSERT_TRUE(file.CreateFile(scene.c_str(), nullptr, true, false, nullptr));
        EXPECT_TRUE(file.CloseWithEmbeddedData(nullptr, nullptr));
    }
    // More than the 27 bytes of a magic, so this cannot be the old three-byte file.
    EXPECT_GT(ReadAll(scene).size(), 27u);
    EXPECT_FALSE(KrzDirectoryExists(folder.File("scene.krd").c_str()));
    // The companion folder comes from the last path component only.
    ASSERT_TRUE(KrzCreateDirectoryTree(folder.File("x.krz_old/x.krz").c_str()));
    // The call above made the inner x.krz a folder too; it is removed so that a file of that name
    // can take its place.
    fs::remove_all(folder.File("x.krz_old/x.krz"));
    // This is the name that would come out if ".krz" were replaced at its first place in the whole
    // path, in x.krz_old, so the folder must still exist at the end.
    ASSERT_TRUE(KrzCreateDirectoryTree(folder.File("x.krd_old").c_str()));
    {
        KrzFieldFile file(true, &status);
        ASSERT_TRUE(file.CreateFile(folder.File("x.krz_old/x").c_str(), nullptr, true, false, nullptr));
        EXPECT_TRUE(file.CloseWithEmbeddedData(nullptr, nullptr));
    }
    EXPECT_TRUE(KrzFileExists(folder.File("x.krz_old/x.krz").c_str()));
    EXPECT_TRUE(KrzDirectoryExists(folder.File("x.krd_old").c_str()));
}

TEST(KrzFieldFileFailures, OpenErrors)
{
    KrzStatus status;
    KrzFieldFile file(true, &status);
    EXPECT_FALSE(file.OpenFile("/nonexistent/folder/a.krz", nullptr, false, false, nullptr));
    EXPECT_STREQ(status.Message(), "Unable to open file /nonexistent/folder/a.krz");
    EXPECT_FALSE(file.CreateFile("/nonexistent/folder/a", nullptr, true, false, nullptr));
    // The message names the path with the added ".krz", not the text that was passed in.
    EXPECT_STREQ(status.Message(), "Unable to create file /nonexistent/folder/a.krz");
    TempFolder folder;
    WriteAll(folder.File("rw.krz"), krztest::FixtureFileBytes(7500, false));
    KrzFile readWrite;
    ASSERT_TRUE(readWrite.Open(folder.File("rw.krz").c_str(), KrzFile::ReadWrite, true));
    status.Clear();
    // The mode of the KrzFile decides: ReadOnly and CreateReadWrite are accepted in other tests,
    // but ReadWrite is refused, with a general message that names no path.
    EXPECT_FALSE(file.OpenKrzFile(&readWrite, nullptr, false, false, nullptr));
    EXPECT_EQ(status.code, KrzStatusCode::UnknownError);
    EXPECT_STREQ(status.Message(), "Unknown error");
}

TEST(KrzFieldFilePaths, ProjectFolderAndReplacement)
{
    TempFolder folder;
    const Bytes bytes = krztest::FixtureFileBytes(7500, false);
    // One byte that is no scene file, so a successful open shows that Project.bin in the companion
    // folder was taken instead.
    WriteAll(folder.File("scene.krz"), Bytes{'x'});
    ASSERT_TRUE(KrzCreateDirectoryTree(folder.File("scene.krd").c_str()));
    WriteAll(folder.File("scene.krd/Project.bin"), bytes);
    KrzStatus status;
    KrzFieldFile file(true, &status);
    file.SetVersion7Mode(true);
    ASSERT_TRUE(file.OpenProject(folder.File("scene.krz").c_str(), nullptr, false, true, nullptr)) << status.Message();
    EXPECT_STREQ(file.GetShortName(), "Project");
    EXPECT_EQ(krztest::CheckFixtureFields(file, 7500), "");
    file.CloseWithEmbeddedData(nullptr, nullptr);

    char message[300] = {};
    const std::string target = folder.File("out");
    // Neither out.krz nor out.tmp exists yet, so the rename has nothing to move and the message
    // tells where the data would be.
    EXPECT_FALSE(KrzFieldFile::ReplaceWithTemporaryFile(target.c_str(), message, sizeof message));
    EXPECT_EQ(std::string(message), "Failed at renaming the new saved " + target + ".tmp file to " + target +
                                        ".krz   Current saved file will be named " + target + ".tmp");
    WriteAll(target + ".krz", Bytes{'o'});
    WriteAll(target + ".tmp", Bytes{'n'});
    ASSERT_TRUE(KrzCreateDirectoryTree((target + ".krd").c_str()));
    // A caller that wants no message may pass a null buffer with size 0.
    EXPECT_TRUE(KrzFieldFile::ReplaceWithTemporaryFile(target.c_str(), nullptr, 0));
    // The content tells the two apart: 'n' was in the temporary file and 'o' in the old target.
    // The companion folder of the old file is removed as well.
    EXPECT_EQ(ReadAll(target + ".krz"), Bytes{'n'});
    EXPECT_FALSE(KrzFileExists((target + ".tmp").c_str()));
    EXPECT_FALSE(KrzDirectoryExists((target + ".krd").c_str()));
}

TEST(KrzFieldFileSettings, SurviveReuseAndReset)
{
    KrzStatus status;
    KrzFieldFile file(true, &status);
    EXPECT_EQ(file.GetStreamCacheSize(), 8);
    EXPECT_EQ(file.GetCompressionLevel(), 3);
    EXPECT_EQ(file.GetCompressionMinimumSize(), 1024);
    EXPECT_FALSE(file.UsesArrayCompression());
    file.SetArrayCompression(true);
    EXPECT_FALSE(file.UsesArrayCompression());  // only in version-7 mode
    // The request made before the mode was set is remembered, so the order of the two calls does
    // not matter.
    file.SetVersion7Mode(true);
    EXPECT_TRUE(file.UsesArrayCompression());
    EXPECT_EQ(file.GetAsciiLineWidth(), 256);
    // 16 differs from the default of 8, so finding it after the close shows that the setting was
    // kept and not set back.
    file.SetStreamCacheSize(16);
    file.SetSkipEmbeddedMedia(true);
    MemoryBlock block(krztest::FixtureFileBytes(7500, false));
    ASSERT_TRUE(OpenBytes(file, block));
    EXPECT_EQ(file.GetSectionCount(), 1);
    file.CloseWithEmbeddedData(nullptr, nullptr);
    // The close forgets the sections but keeps the file version and the caller's settings, so the
    // same object can open another file without being set up again.
    EXPECT_EQ(file.GetSectionCount(), 0);
    EXPECT_EQ(file.GetFileVersion(), 7500);
    EXPECT_EQ(file.GetStreamCacheSize(), 16);
    EXPECT_TRUE(file.IsVersion7Mode());
    EXPECT_TRUE(file.GetSkipEmbeddedMedia());
}
