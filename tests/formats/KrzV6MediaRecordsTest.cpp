// The version 6 media records: video clips with embedded files (binary only, once per file, the
// same name from two folders kept apart), the names the media pass hands to textures, and the
// thumbnail block with its sizes and short or oversized images.
#include "KrzV6FixtureSupport.h"

#include "formats/native6/KrzV6RecordsII.h"
#include "formats/native6/KrzV6WriterImpl.h"
#include "objects/KrzProperty.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzSceneObjects.h"
#include "scene/scene/KrzShading.h"
#include "scene/scene/KrzVideo.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

using namespace krzsdk;

namespace {

// Binary mode keeps zero bytes and line ends as they are on disk, so the result can be compared
// byte for byte. A file that can't be opened gives an empty string, which then fails a comparison
// with non-empty content.
std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Adds a lookup by name to the version 6 file fixture, because scenes that are read back hold new
// objects and pointers into the source scene can't be used on them.
class V6MediaRecordsTest : public krztest::V6FileTest {
protected:
    // Walks the scene's video objects in order and returns the first whose name matches exactly,
    // or null. The static cast holds because both calls filter on the video class id.
    KrzVideo* FindVideo(KrzScene* scene, const char* name)
    {
        for (int i = 0; i < scene->GetSrcObjectCount(KrzVideo::ClassId); ++i) {
            KrzObject* video = scene->GetSrcObject(KrzVideo::ClassId, i);
            if (std::string(video->GetName()) == name) return static_cast<KrzVideo*>(video);
        }
        return nullptr;
    }
};

} // namespace

// One source scene is written twice, first binary and then ASCII, with the embedding option on.
// The binary pass must extract files into a media folder, and the ASCII pass must leave the clips
// pointing at the source files.
TEST_F(V6MediaRecordsTest, EmbeddedClipsAreExtractedOncePerFileAndKeptApartByFolder)
{
    std::filesystem::create_directories(Path("a"));
    std::filesystem::create_directories(Path("b"));
    // The length 13 covers the ten letters and spaces plus the bytes 0, 1 and 2. Without it the
    // string would end at the zero byte and the test would not show that binary content survives.
    std::ofstream(Path("a/wood.png"), std::ios::binary) << std::string("first wood\0\1\2", 13);
    // Same file name as in folder a but different content, so a mix-up between the two shows in
    // the extracted bytes.
    std::ofstream(Path("b/wood.png"), std::ios::binary) << "second wood";
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzVideo* one = KrzVideo::Create(scene, "One");
    // Names the same file as the first clip, which makes it the case where one extracted file must
    // serve two clips.
    KrzVideo* again = KrzVideo::Create(scene, "Again");
    KrzVideo* other = KrzVideo::Create(scene, "Other");
    KrzVideo* lost = KrzVideo::Create(scene, "Lost");
    one->SetFileName(Path("a/wood.png").c_str());
    again->SetFileName(Path("a/wood.png").c_str());
    other->SetFileName(Path("b/wood.png").c_str());
    // This file does not exist. Writing must still succeed in both passes with the option on.
    lost->SetFileName(Path("nowhere/gone.png").c_str());
    // The option stays on for the ASCII pass too, so the missing content there is due to the
    // encoding and not to the setting.
    settings->SetBoolProp("Export|AdvOptGrp|Krz|EMBEDDED", true);

    for (const bool binary : {true, false}) {
        SCOPED_TRACE(binary);
        const std::string name = binary ? "media.krz" : "media_a.krz";
        const std::string path = Path(name);
        // The last argument selects the encoding: 1 for binary, 0 for ASCII.
        ASSERT_TRUE(Write(scene, path, binary ? 1 : 0)) << writeStatus.Message();
        // The clips keep the names they were written with.
        EXPECT_EQ(std::string(one->GetRelativeFileName()), "a/wood.png");
        if (!binary) {
            const std::string text = FileText(path);
            // Neither the embedded bytes nor the original name may appear in the ASCII text.
            EXPECT_EQ(text.find("Content"), std::string::npos);
            EXPECT_EQ(text.find("OriginalFilename"), std::string::npos);
        }
        KrzScene* copy = KrzScene::Create(manager, "copy");
        ASSERT_TRUE(Read(copy, path)) << status.Message();
        KrzVideo* readOne = FindVideo(copy, "One");
        KrzVideo* readAgain = FindVideo(copy, "Again");
        KrzVideo* readOther = FindVideo(copy, "Other");
        ASSERT_NE(readOne, nullptr);
        ASSERT_NE(readAgain, nullptr);
        ASSERT_NE(readOther, nullptr);
        if (binary) {
            // The media folder sits beside the scene file and takes its stem: media.krz gives
            // media.krm.
            const std::string folder = Path("media.krm");
            EXPECT_EQ(std::filesystem::path(readOne->GetFileName().Text()), std::filesystem::path(folder + "/wood.png"));
            // Both clips were written from a/wood.png, so they must share one extracted path
            // instead of getting a second copy.
            EXPECT_EQ(readAgain->GetFileName(), readOne->GetFileName());
            // The name wood.png is already taken by the first clip's file, so this one goes into
            // the numbered subfolder 1 and keeps its own file name.
            EXPECT_EQ(std::filesystem::path(readOther->GetFileName().Text()), std::filesystem::path(folder + "/1/wood.png"));
            EXPECT_EQ(FileText(readOne->GetFileName().Text()), std::string("first wood\0\1\2", 13));
            EXPECT_EQ(FileText(readOther->GetFileName().Text()), "second wood");
            // Set here because the clip came with embedded content. The ASCII branch below expects
            // the opposite for the same source clip.
            EXPECT_TRUE(readOne->GetOriginalFileNameKnown());
        } else {
            // Nothing embedded: the clips name the files where they are.
            EXPECT_EQ(std::filesystem::path(readOne->GetFileName().Text()), std::filesystem::path(Path("a/wood.png")));
            EXPECT_FALSE(readOne->GetOriginalFileNameKnown());
        }
        copy->Destroy();
    }
    // Turns the option off again on the settings object that the test changed.
    settings->SetBoolProp("Export|AdvOptGrp|Krz|EMBEDDED", false);
    scene->Destroy();
}

// Writes and reads the thumbnail block on its own, without a whole document around it, and looks
// at the raw field between the two steps.
TEST_F(V6MediaRecordsTest, ThumbnailBlocksKeepTheirImages)
{
    // The byte count follows from the other fields. Format 1 takes four bytes per pixel and format
    // 0 takes three; a positive size is the side of a square, and -1 uses the custom width and
    // height.
    struct Case {
        std::int32_t format;
        std::int32_t size;
        std::int32_t width;
        std::int32_t height;
        std::int32_t bytes;
    };
    // Worked out: 64 * 64 * 4 = 16384, 64 * 32 * 3 = 6144 and 128 * 128 * 3 = 49152.
    for (const Case& c : {Case{1, 64, 0, 0, 16384}, Case{0, -1, 64, 32, 6144}, Case{0, 128, 0, 0, 49152}}) {
        SCOPED_TRACE(c.size);
        KrzThumbnail* thumbnail = KrzThumbnail::Create(manager, "thumb");
        thumbnail->SetDataFormat(c.format);
        thumbnail->CustomWidth.SetInt(c.width);
        thumbnail->CustomHeight.SetInt(c.height);
        thumbnail->SetSize(c.size);
        ASSERT_EQ(thumbnail->GetSizeInBytes(), c.bytes);
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(c.bytes));
        // The cast wraps at 256, so index 37 gives 259 and is stored as 3. As 7 is odd, the
        // pattern runs through all 256 byte values before it repeats, and a shifted or cut image
        // won't compare equal.
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7);
        thumbnail->SetThumbnailImage(pixels.data());

        const std::string path = HandFile("thumb.krz", true, [&](KrzFieldFile& file) {
            KrzFormatWriterV6 writer(manager, exporter, 0, &writeStatus);
            // The pointer is only lent for this one call. It is cleared again while the writer
            // still exists, so the writer is destroyed without holding a file it did not open.
            writer.GetImpl()->file = &file;
            EXPECT_TRUE(KrzV6WriteThumbnailBlock(file, thumbnail, &writer));
            writer.GetImpl()->file = nullptr;
        });
        KrzStatus fileStatus;
        KrzFieldFile file(false, &fileStatus);
        ASSERT_TRUE(file.OpenFile(path.c_str(), nullptr, false, true, nullptr));
        // Checks the stored form before the reader sees it: the image field must hold one value
        // per image byte.
        ASSERT_TRUE(file.FindField("Thumbnail"));
        ASSERT_TRUE(file.EnterFieldBlock());
        ASSERT_TRUE(file.FindField("ImageData"));
        EXPECT_EQ(file.GetValueCount(), c.bytes);
        // Unwinds in reverse order of entry, image field, block, then the thumbnail field, and
        // rewinds so that the reader below can find the block from the start.
        file.ReleaseField();
        file.LeaveFieldBlock();
        file.ReleaseField();
        file.RewindBlock();
        KrzFormatReaderV6 reader(manager, importer, 0, &status);
        KrzThumbnail* read = KrzV6ReadThumbnailBlock(file, manager, &reader, &status);
        ASSERT_NE(read, nullptr) << status.Message();
        EXPECT_EQ(read->GetDataFormat(), c.format);
        // A size of -1 must come back as -1 and not as a side computed from the custom width and
        // height.
        EXPECT_EQ(read->GetSize(), c.size);
        ASSERT_EQ(read->GetSizeInBytes(), c.bytes);
        EXPECT_EQ(std::memcmp(read->GetThumbnailImage(), pixels.data(), pixels.size()), 0);
        read->Destroy();
        thumbnail->Destroy();
    }
}

// Every case must give no thumbnail. They differ in whether that counts as an error: some set
// status code 3, the others leave the status clear.
TEST_F(V6MediaRecordsTest, ShortOrOversizedThumbnailsLeaveNoImage)
{
    struct Case {
        const char* name;
        std::int32_t size;
        std::int32_t width;
        std::int32_t height;
        std::int32_t values;
        bool refused;  // code 3
    };
    // At three bytes per pixel, "short" needs 64 * 64 * 3 = 12288 values and has 100. "huge" would
    // need 10,800,000,000 bytes, more than a 32-bit integer holds. "odd size" has exactly 32 * 32
    // * 3 = 3072 values, yet a side of 32 gives no thumbnail and no error.
    const Case cases[] = {
        {"short", 64, 0, 0, 100, true},        {"zero side", -1, 0, 10, 0, true},
        {"huge", -1, 60000, 60000, 0, true},   {"no size", 0, 0, 0, 0, false},
        {"odd size", 32, 0, 0, 3072, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = HandFile("bad.krz", false, [&](KrzFieldFile& file) {
            file.BeginWriteField("Thumbnail");
            file.BeginWriteBlock();
            file.WriteIntField("Version", 100);
            file.WriteIntField("Format", 0);
            file.WriteIntField("Size", c.size);
            file.WriteIntField("ImageEncoding", 0);
            // The custom width and height travel as property records, not as plain fields of the
            // block. A record holds the name, the type word, a flag string and then the value.
            file.BeginWriteField("Properties60");
            file.BeginWriteBlock();
            file.BeginWriteField("Property");
            file.PutString("CustomWidth");
            file.PutString("int");
            file.PutString("");
            file.PutInt(c.width);
            file.EndWriteField();
            file.BeginWriteField("Property");
            file.PutString("CustomHeight");
            file.PutString("int");
            file.PutString("");
            file.PutInt(c.height);
            file.EndWriteField();
            file.EndWriteBlockAndField();
            // The field is written even when the case has no values, so those cases test an empty
            // image field and not an absent one.
            file.BeginWriteField("ImageData");
            for (std::int32_t i = 0; i < c.values; ++i) file.PutInt(i);
            file.EndWriteField();
            file.EndWriteBlockAndField();
        });
        KrzStatus fileStatus;
        KrzFieldFile file(false, &fileStatus);
        ASSERT_TRUE(file.OpenFile(path.c_str(), nullptr, false, true, nullptr));
        KrzFormatReaderV6 reader(manager, importer, 0, &status);
        // The status object is shared by all cases. Without the clear, code 3 from "huge" could
        // still be there when "no size" expects 0.
        status.Clear();
        EXPECT_EQ(KrzV6ReadThumbnailBlock(file, manager, &reader, &status), nullptr);
        EXPECT_EQ(static_cast<int>(status.code), c.refused ? 3 : 0) << status.Message();
    }
}

// Takes the thumbnail through a complete document, attached to the document info of a scene that
// also has a take.
TEST_F(V6MediaRecordsTest, SceneThumbnailTravelsWithTheTakes)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzAnimStack* stack = KrzAnimStack::Create(scene, "Take");
    stack->AddMember(KrzAnimLayer::Create(scene, "Base"));
    KrzThumbnail* thumbnail = KrzThumbnail::Create(manager, "thumb");
    thumbnail->SetDataFormat(0);
    thumbnail->CustomWidth.SetInt(64);
    thumbnail->CustomHeight.SetInt(32);
    thumbnail->SetSize(-1);
    // Size -1 with 64 by 32 custom pixels and format 0 gives 64 * 32 * 3 = 6144 bytes, the same
    // count the reader must report.
    std::vector<std::uint8_t> pixels(64 * 32 * 3, 0x5a);
    // One byte that differs from the fill value, in the third channel of the sixth pixel (17 = 5 *
    // 3 + 2), so the comparison also depends on position.
    pixels[17] = 3;
    thumbnail->SetThumbnailImage(pixels.data());
    scene->GetDocumentInfo()->SetSceneThumbnail(thumbnail);
    const std::string path = Path("scene_thumb.krz");
    ASSERT_TRUE(Write(scene, path)) << writeStatus.Message();
    KrzScene* copy = KrzScene::Create(manager, "copy");
    // Drives the reader by hand: open, options, document, close. The thumbnail is examined after
    // the close, so it must not depend on the open file.
    KrzFormatReaderV6 reader(manager, importer, 0, &status);
    ASSERT_TRUE(reader.OpenFile(path.c_str()));
    ASSERT_TRUE(reader.GetOptions(true));
    ASSERT_TRUE(reader.ReadDocument(copy)) << status.Message();
    reader.CloseFile();
    KrzThumbnail* read = copy->GetDocumentInfo() != nullptr ? copy->GetDocumentInfo()->GetSceneThumbnail() : nullptr;
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetCustomWidth(), 64);
    EXPECT_EQ(read->GetCustomHeight(), 32);
    ASSERT_EQ(read->GetSizeInBytes(), 64 * 32 * 3);
    EXPECT_EQ(std::memcmp(read->GetThumbnailImage(), pixels.data(), pixels.size()), 0);
    copy->Destroy();
    scene->Destroy();
}

// Builds the same clip by hand in both encodings and compares the extracted files with the source
// bytes.
TEST_F(V6MediaRecordsTest, BinaryAndAsciiContentExtractTheSameBytes)
{
    std::string bytes;
    // As 31 is odd, 256 steps cover every byte value, including zero, quotes and line ends, which
    // a text encoding has to carry unharmed.
    for (int i = 0; i < 3000; ++i) bytes.push_back(static_cast<char>((i * 31) & 0xff));
    // Index 0 holds the binary result and index 1 the ASCII result.
    std::string extracted[2];
    for (const bool binary : {true, false}) {
        SCOPED_TRACE(binary);
        const std::string name = binary ? "content.krz" : "content_a.krz";
        const std::string path = HandFile(name.c_str(), binary, [&](KrzFieldFile& file) {
            krztest::WriteV6Definitions(file, {"Video", "Texture"});
            file.BeginWriteField("Objects");
            file.BeginWriteBlock();
            file.BeginWriteField("Video");
            file.PutString("Video::Clip");
            file.PutString("Clip");
            file.BeginWriteBlock();
            file.WriteStringField("Type", "Clip");
            file.BeginWriteField("Properties60");
            file.BeginWriteBlock();
            file.BeginWriteField("Property");
            file.PutString("Path");
            file.PutString("KString");
            file.PutString("");
            // The test never creates this path, so the extracted bytes have to come from the
            // content field.
            file.PutString("/elsewhere/pic.png");
            file.EndWriteField();
            file.EndWriteBlockAndField();
            file.WriteIntField("UseMipMap", 1);
            file.WriteIntField("Version", 101);
            file.WriteIntField("OriginalFormat", 1);
            file.WriteStringField("OriginalFilename", "/elsewhere/pic.png");
            file.WriteStringField("Filename", "/elsewhere/pic.png");
            file.WriteStringField("RelativeFilename", "pic.png");
            // ASCII lines carry raw values of limited size: the content comes in pieces there.
            file.BeginWriteField("Content");
            // Binary writes all 3000 bytes as one value. ASCII writes five: four of 700 and a last
            // one of 200, which the reader must join in order.
            const std::size_t piece = binary ? bytes.size() : 700;
            for (std::size_t at = 0; at < bytes.size(); at += piece)
                file.PutBytes(bytes.data() + at, static_cast<std::int32_t>(std::min(piece, bytes.size() - at)));
            file.EndWriteField();
            file.EndWriteBlockAndField();
            // A texture that names the clip by its media name.
            file.BeginWriteField("Texture");
            file.PutString("Texture::Pic");
            file.PutString("");
            file.BeginWriteBlock();
            file.WriteStringField("Media", "Video::Clip");
            file.WriteStringField("FileName", "/elsewhere/pic.png");
            file.EndWriteBlockAndField();
            file.EndWriteBlockAndField();
            // The connection list is empty, so the texture refers to the clip by its media name
            // alone.
            file.BeginWriteField("Connections");
            file.BeginWriteBlock();
            file.EndWriteBlockAndField();
        });
        KrzScene* scene = KrzScene::Create(manager, "read");
        ASSERT_TRUE(Read(scene, path)) << status.Message();
        KrzVideo* clip = FindVideo(scene, "Clip");
        ASSERT_NE(clip, nullptr);
        EXPECT_TRUE(clip->GetUseMipMap());
        // True in both encodings here, because the hand-built record carries the original name in
        // ASCII as well.
        EXPECT_TRUE(clip->GetOriginalFileNameKnown());
        EXPECT_STREQ(clip->GetOriginalFileName(), "/elsewhere/pic.png");
        // Drops the four characters of ".krz". The two names have different stems, so the passes
        // extract into separate folders, content.krm and content_a.krm.
        const std::string stem = name.substr(0, name.size() - 4);
        EXPECT_EQ(std::filesystem::path(clip->GetFileName().Text()), std::filesystem::path(Path(stem + ".krm/pic.png")));
        extracted[binary ? 0 : 1] = FileText(clip->GetFileName().Text());
        scene->Destroy();
    }
    // Each result is compared with the source and not with the other, so two equally wrong
    // extractions can't pass.
    EXPECT_EQ(extracted[0], bytes);
    EXPECT_EQ(extracted[1], bytes);
}
