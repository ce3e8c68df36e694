// The words and value rules of model, node-attribute and shading records, without a file.
#include "../io/KrzFieldFileFixture.h"
#include "formats/native7/KrzV7ModelRecords.h"
#include "formats/native7/KrzV7ShadingRecords.h"
#include "objects/KrzManager.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneObjects.h"
#include "scene/scene/KrzShading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace krzsdk;

namespace {

// Checks the conversions between what records store and what the object model holds: letters and
// words for modes, numbers brought into range, material values of the older layout, and camera
// names turned into indices. The plain tests call free functions with literal input. Tests that
// need objects use the fixture, whose manager is made before and destroyed after each test, so
// pointers created in a test must not outlive it. The thumbnail test at the end does need a field
// file, which it writes to a memory stream and opens again.
class RecordWordsTest : public ::testing::Test {
protected:
    void SetUp() override { manager = KrzManager::Create(); }
    void TearDown() override { manager->Destroy(); }
    KrzManager* manager = nullptr;
};

TEST(RecordWords, ShadingAndCullingWordsBothWays)
{
    // The index is the mode, so 'W' stands for 1 and 'U' for 5. Modes 0 and 6 have no letter and
    // give the null character, as does -1 below.
    const char written[] = {'\0', 'W', 'F', 'Y', 'T', 'U', '\0'};
    for (int mode = 0; mode <= 6; ++mode) EXPECT_EQ(KrzV7ShadingModeChar(mode), written[mode]) << mode;
    EXPECT_EQ(KrzV7ShadingModeChar(-1), '\0');
    // Reading back matches case. 'Y' gives 3, its index in the table above, while 'y' and the
    // unused 'X' both fall back to 0.
    EXPECT_EQ(KrzV7ShadingModeFromChar('Y'), 3);
    EXPECT_EQ(KrzV7ShadingModeFromChar('y'), 0);
    EXPECT_EQ(KrzV7ShadingModeFromChar('X'), 0);

    EXPECT_STREQ(KrzV7CullingWord(1), "CullingOnCCW");
    EXPECT_STREQ(KrzV7CullingWord(2), "CullingOnCW");
    // A value without a word of its own, here 7, still gives a word. In the other direction wrong
    // case and a null pointer both give 0.
    EXPECT_STREQ(KrzV7CullingWord(7), "CullingOff");
    EXPECT_EQ(KrzV7CullingFromWord("CullingOnCW"), 2);
    EXPECT_EQ(KrzV7CullingFromWord("cullingoncw"), 0);
    EXPECT_EQ(KrzV7CullingFromWord(nullptr), 0);
}

TEST(RecordWords, AlphaSourcesBlendModesAndLayerAlphas)
{
    EXPECT_EQ(KrzV7AlphaSourceFromWord("Alpha_Black"), KrzTextureAlphaSource::Alpha_Black);
    EXPECT_EQ(KrzV7AlphaSourceFromWord("alpha_black"), KrzTextureAlphaSource::None);
    EXPECT_EQ(KrzV7AlphaSourceFromWord("RGB_Intensity"), KrzTextureAlphaSource::RGB_Intensity);
    // The cast makes a value that none of the enumerators tested here has. It must be written as
    // "None", the same source that an unknown word is read as.
    EXPECT_STREQ(KrzV7AlphaSourceWord(static_cast<KrzTextureAlphaSource>(9)), "None");
    EXPECT_STREQ(KrzV7AlphaSourceWord(KrzTextureAlphaSource::Alpha_Black), "Alpha_Black");

    // Modes 0 to 30 pass unchanged, and the neighbours just outside, -1 and 31, become 5.
    struct {
        std::int32_t in, out;
    } const modes[] = {{31, 5}, {-1, 5}, {0, 0}, {30, 30}, {12, 12}};
    for (const auto& row : modes) EXPECT_EQ(KrzV7ReadBlendMode(row.in), row.out) << row.in;

    struct {
        double in, out;
    } const alphas[] = {{1.5, 1.0}, {-0.2, 0.0}, {0.0, 0.0}, {1.0, 1.0}, {0.25, 0.25}};
    for (const auto& row : alphas) EXPECT_DOUBLE_EQ(KrzV7ReadLayerAlpha(row.in), row.out) << row.in;
    // NaN compares false with every number, so a clamp made of plain comparisons could let it
    // through. It has to come out as 0.
    EXPECT_DOUBLE_EQ(KrzV7ReadLayerAlpha(std::numeric_limits<double>::quiet_NaN()), 0.0);
}

TEST_F(RecordWordsTest, LegacyMaterialValuesCountTheReflectionFactorTwice)
{
    KrzSurfacePhong* phong = KrzSurfacePhong::Create(manager, "phong");
    // Colour times factor is 0.5 * 0.5 = 0.25, and the factor applied once more gives the 0.125
    // expected below. Opacity is 1 - 1.0 * 0.25 = 0.75, and the green diffuse value is 0.4 * 0.5 =
    // 0.2.
    phong->ReflectionColor.SetVector({0.5, 0.5, 0.5});
    phong->ReflectionFactor.SetDouble(0.5);
    phong->TransparentColor.SetVector({1.0, 1.0, 1.0});
    phong->TransparencyFactor.SetDouble(0.25);
    phong->DiffuseColor.SetVector({0.2, 0.4, 0.6});
    phong->DiffuseFactor.SetDouble(0.5);
    KrzV7LegacyMaterialValues values;
    ASSERT_TRUE(KrzV7ComputeLegacyMaterialValues(*phong, values));
    EXPECT_TRUE(values.phong);
    EXPECT_DOUBLE_EQ(values.reflectivity, 0.125);
    EXPECT_DOUBLE_EQ(values.opacity, 0.75);
    EXPECT_DOUBLE_EQ(values.diffuse[1], 0.2);

    // The same values object is used again, so the phong flag set by the first call has to be
    // cleared. A material that is neither Lambert nor Phong is refused.
    KrzSurfaceLambert* lambert = KrzSurfaceLambert::Create(manager, "lambert");
    ASSERT_TRUE(KrzV7ComputeLegacyMaterialValues(*lambert, values));
    EXPECT_FALSE(values.phong);
    EXPECT_FALSE(KrzV7ComputeLegacyMaterialValues(*KrzSurfaceMaterial::Create(manager, "plain"), values));
}

TEST_F(RecordWordsTest, LegacyValuesFoldBackIntoColourAndFactor)
{
    KrzSurfacePhong* phong = KrzSurfacePhong::Create(manager, "old");
    KrzProperty::Create(phong, KrzGetBuiltInDataType(KrzBuiltInDataType::Vector), "Diffuse", "", true)
        .SetVector({0.2, 0.4, 0.6});
    KrzProperty::Create(phong, KrzGetBuiltInDataType(KrzBuiltInDataType::Number), "Opacity", "", true).SetDouble(0.75);
    KrzProperty::Create(phong, KrzGetBuiltInDataType(KrzBuiltInDataType::Number), "Reflectivity", "", true)
        .SetDouble(0.3);
    // The legacy "Diffuse" becomes the whole colour, so this factor must be set to 1. Left at 0.5,
    // it would halve the blue value 0.6 to 0.3. Opacity 0.75 turns into transparency 1 - 0.75 =
    // 0.25.
    phong->DiffuseFactor.SetDouble(0.5);
    const double emissiveBefore = phong->EmissiveFactor.GetDouble();
    KrzV7FoldLegacyMaterialValues(*phong);
    EXPECT_DOUBLE_EQ(phong->DiffuseColor.GetVector()[2], 0.6);
    EXPECT_DOUBLE_EQ(phong->DiffuseFactor.GetDouble(), 1.0);
    EXPECT_DOUBLE_EQ(phong->TransparencyFactor.GetDouble(), 0.25);
    EXPECT_DOUBLE_EQ(phong->ReflectionFactor.GetDouble(), 0.3);
    EXPECT_DOUBLE_EQ(phong->EmissiveFactor.GetDouble(), emissiveBefore);  // no "Emissive": untouched
    EXPECT_TRUE(phong->FindProperty("Diffuse").IsValid());                 // legacy values stay
}

TEST_F(RecordWordsTest, CameraMapFollowsNamesAndUnnamedCamerasGoByTheirNode)
{
    KrzCamera* a = KrzCamera::Create(manager, "A");
    KrzCamera* b = KrzCamera::Create(manager, "");
    KrzCamera* c = KrzCamera::Create(manager, "C");
    KrzNode* node = KrzNode::Create(manager, "B");
    node->SetNodeAttribute(b);
    KrzArray<KrzCamera*> cameras;
    cameras.Add(a);
    cameras.Add(b);
    cameras.Add(c);
    KrzCameraSwitcher* switcher = KrzCameraSwitcher::Create(manager, "switch");
    // The map has one entry for each switcher name, in this order, holding the camera's position
    // counted from 1. "B" matches the unnamed second camera through its node and gives 2; a name
    // without a camera gives -1.
    for (const char* name : {"B", "A", "missing", "C"}) switcher->AppendCameraName(name);
    KrzArray<std::int32_t> map;
    ASSERT_TRUE(KrzV7BuildCameraIndexMap(*switcher, cameras, map));
    ASSERT_EQ(map.GetCount(), 4);
    EXPECT_EQ(map[0], 2);
    EXPECT_EQ(map[1], 1);
    EXPECT_EQ(map[2], -1);
    EXPECT_EQ(map[3], 3);
}

} // namespace

// ---- Thumbnail image step over a small record written in the test ----

namespace {

// Writes a record with an optional "ImageData" field and then "Version". A negative size leaves
// the field out, which differs from writing an empty array. "Version" stands last so that the test
// can tell whether reading still finds what follows the image.
std::vector<unsigned char> RecordWithImageData(std::int64_t bytes)
{
    KrzStatus status;
    KrzFieldFile file(true, &status);
    krztest::ConfigureForVersion(file, 7500);
    KrzFileHeaderInfo info;
    info.fileVersion = 7500;
    krztest::KrzVectorStream stream;
    EXPECT_TRUE(file.CreateOnStream(&stream, nullptr, nullptr, true, false, &info));
    if (bytes >= 0) {
        std::vector<std::uint8_t> data(static_cast<std::size_t>(bytes));
        // Byte 1 becomes 1 * 7 + 1 = 8, which tells copied data from zero fill.
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 1);
        file.BeginWriteField("ImageData");
        file.PutByteArray(static_cast<std::int32_t>(bytes), data.data());
        file.EndWriteField();
    }
    file.WriteIntField("Version", 100);
    EXPECT_TRUE(file.CloseWithEmbeddedData(nullptr, nullptr));
    return stream.Bytes();
}

TEST_F(RecordWordsTest, ThumbnailImagesAreNeverSizedBeyondTheirRecord)
{
    struct Case {
        const char* what;
        std::int32_t size, width, height, format;
        std::int64_t dataBytes;  // -1: no "ImageData"
        bool image;
        bool error;
    };
    // Size -1 takes the sides from the custom properties, and then the data must cover the image:
    // 64 * 64 * 4 = 16384 bytes are needed where 100 are given. 65536 * 65536 * 4 is 2^34, too
    // large for a 32-bit size. The fixed size 64 accepts short data, and size 0 gives no image but
    // no error either.
    const Case cases[] = {
        {"custom 64 x 32", -1, 64, 32, KrzThumbnail::RGB_24, 64 * 32 * 3, true, false},
        {"custom side 0", -1, 0, 32, KrzThumbnail::RGB_24, 16, false, true},
        {"custom negative side", -1, 8, -4, KrzThumbnail::RGB_24, 16, false, true},
        {"custom over 2^31 - 1 bytes", -1, 65536, 65536, KrzThumbnail::RGBA_32, 16, false, true},
        {"custom with too few bytes", -1, 64, 64, KrzThumbnail::RGBA_32, 100, false, true},
        {"custom without bytes", -1, 4, 4, KrzThumbnail::RGB_24, -1, false, true},
        {"64 with short data", 64, 0, 0, KrzThumbnail::RGB_24, 10, true, false},
        {"size 0", 0, 0, 0, KrzThumbnail::RGB_24, 10, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<unsigned char> bytes = RecordWithImageData(c.dataBytes);
        KrzStatus status;
        KrzFieldFile file(true, &status);
        krztest::ConfigureForVersion(file, 7500);
        krztest::KrzVectorStream stream(bytes);
        KrzFileHeaderInfo info;
        ASSERT_TRUE(file.OpenStream(&stream, nullptr, nullptr, false, false, &info)) << status.Message();
        ASSERT_TRUE(file.ReadFirstSection());
        KrzThumbnail* thumbnail = KrzThumbnail::Create(manager, "thumb");
        thumbnail->CustomWidth.SetInt(c.width);
        thumbnail->CustomHeight.SetInt(c.height);
        thumbnail->SetDataFormat(c.format);
        KrzStatus readStatus;
        const bool ok = KrzV7ApplyThumbnailImage(file, *thumbnail, c.size, &readStatus);
        EXPECT_EQ(ok, !c.error);
        EXPECT_EQ(thumbnail->GetThumbnailImage() != nullptr, c.image);
        EXPECT_EQ(readStatus.code, c.error ? KrzStatusCode::InvalidParameter : KrzStatusCode::Success)
            << readStatus.Message();
        if (c.image) {
            const std::uint8_t* pixels = thumbnail->GetThumbnailImage();
            EXPECT_EQ(pixels[1], 8);
            const std::int64_t total = thumbnail->GetSizeInBytes();
            if (c.dataBytes < total) {
                EXPECT_EQ(pixels[total - 1], 0);  // the rest zero-filled
            }
        }
        // Reading goes on: the next field is still there.
        EXPECT_EQ(file.ReadIntField("Version", 0), 100);
        file.EndSection();
        file.CloseWithEmbeddedData(nullptr, nullptr);
    }
}

} // namespace
