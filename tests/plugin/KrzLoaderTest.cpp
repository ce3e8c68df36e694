// The scene-file loader and its factories: the factory slots and the registration order, the load
// flags and their texts, converters and the embedded-media folders, failed loads, scene units and
// loads from two threads.
#include "KrzImportTestSupport.h"

#include "KrzLoader.h"
#include "PointCloudFactory.h"
#include "QuvKrzLibrary.h"
#include "Skelder/SkelderLoader.h"

#include "Quv_Visualization/TpxGraphicsShare.h"

#include <fstream>
#include <iterator>

#include <thread>

namespace {

using namespace importtest;

// These texts are compared in full, down to the closing blank lines. Since each ends in its own
// blank line, the loader can join several of them without a separator.
const std::wstring kMaterialText =
    L"Could not load glimmet materials successfully.\n\nYou may not have the correct Brunvale Material Library "
    L"installed.\n\nThe Material Library required is packaged with an installation of Brickwell, 3DS Qox or some "
    L"Suites of the same year as your Terralune 360.\n\n";
const std::wstring kImagePathsText =
    L"Could not resolve all image paths from Glimmet asset property.\n\nPossibly, some components of the Brunvale "
    L"Material Library, needed to load this model, are not yet installed.\n\n";
const std::wstring kIncompleteText =
    L"Not all materials could be loaded successfully.\n\nYou may not have all needed components of the Brunvale "
    L"Material Library installed.\n\n";
const std::wstring kFailedText = L"Could not load KRZ model successfully.\n\n";

class KrzLoaderTest : public ImportTest {
protected:
    // A fresh scratch folder for scene files, so that media folders made beside a scene file show
    // up here and can be checked.
    TempFolder folder{"loader"};
};

TEST_F(KrzLoaderTest, FactoriesAnswerTheirSlotsAndRegisterPointCloudFirst)
{
    // The two factories answer the same three questions under different method names, GetName here
    // and name below, yet both end up in one cache.
    KrzFactory factory;
    EXPECT_EQ(factory.GetName(), L"KRZ Loader");
    EXPECT_EQ(factory.GetValue(), 0.0);
    EXPECT_EQ(factory.GetExtensions(), (std::vector<std::wstring>{L".krz", L".dxf"}));
    PointCloudFactory points;
    EXPECT_EQ(points.name(), L"Point Cloud Loader");
    EXPECT_EQ(points.value(), 0.0);
    EXPECT_TRUE(points.extensions().empty());

    // Registration has to report success again on a repeated call, so callers need not keep track
    // of whether it already ran.
    EXPECT_TRUE(kiv::registerQuvKrzFactories());
    EXPECT_TRUE(kiv::registerQuvKrzFactories());  // once per process
    // The library's registrations come first (other tests may add factories of their own later).
    const auto factories = kiv::ModelConverterCache::Instance().Factories();
    ASSERT_GE(factories.size(), 2u);
    EXPECT_EQ(factories[0]->GetName(), L"Point Cloud Loader");
    EXPECT_EQ(factories[1]->GetName(), L"KRZ Loader");
    // The cache holds the only reference.
    EXPECT_EQ(factories[0].use_count(), 2);
    // The count is two, not one, because the local `factories` vector holds a second reference
    // beside the one in the cache.
    EXPECT_EQ(factories[1].use_count(), 2);
}

TEST_F(KrzLoaderTest, ErrorMessagesListTheMaterialTextsBeforeTheFailure)
{
    // The flags add up as bits, and the text order does not follow the bit values: 9 is 8 + 1 and
    // gives the incomplete text first, with the failure text of bit 1 last. Bit 16 has no text, so
    // an unknown flag yields an empty string.
    const struct {
        int flags;
        std::wstring text;
    } cases[] = {
        {0, L""},
        {1, kFailedText},
        {2, kMaterialText},
        {4, kImagePathsText},
        {9, kIncompleteText + kFailedText},
        {15, kMaterialText + kImagePathsText + kIncompleteText + kFailedText},
        {16, L""},
    };
    for (const auto& c : cases) EXPECT_EQ(kiv::KRZLoader::GetErrorMessage(c.flags), c.text) << c.flags;
}

TEST_F(KrzLoaderTest, ConvertersComeWithAndWithoutAMessage)
{
    const fs::path file = folder / "road.krz";
    ASSERT_TRUE(WriteRoadScene(file, folder / "image.png"));
    KrzFactory factory;
    std::shared_ptr<kiv::ModelConverter> converter = factory.CreateConverter(W(file), nullptr);
    ASSERT_TRUE(converter);
    EXPECT_EQ(converter->upAxis(), kiv::ModelConverter::Y);  // the SDK's default convention
    EXPECT_EQ(converter->upSign(), 1);
    EXPECT_FALSE(converter->leftHanded());
    EXPECT_EQ(converter->sceneGraph().root->children.size(), 2u);
    converter.reset();

    // The preset shows that a load without flags leaves the caller's string untouched. Callers
    // must not expect it to be cleared.
    std::wstring message = L"kept";
    converter = factory.CreateConverter(W(file), &message);
    EXPECT_TRUE(converter);
    EXPECT_EQ(message, L"kept");

    // A mesh node without materials: flag 8, and its text.
    {
        SceneBuilder builder;
        builder.Node("bare", TriangleAndQuad(builder.scene));
        ASSERT_TRUE(builder.Write(folder / "bare.krz"));
    }
    // Preset once more, now to show that a raised flag replaces the old text instead of appending
    // to it.
    message = L"kept";
    converter = factory.CreateConverter(W(folder / "bare.krz"), &message);
    EXPECT_TRUE(converter);
    EXPECT_EQ(message, kIncompleteText);
    // -1 is not a sum of flag bits, so the 8 checked below must have been written by Load.
    int flags = -1;
    EXPECT_TRUE(kiv::KRZLoader::Load(W(folder / "bare.krz"), flags));
    EXPECT_EQ(flags, 8);
}

TEST_F(KrzLoaderTest, AFailedLoadWritesNoOutValueAndLogsThePath)
{
    // The out values start as X, -7 and true, unlike the Y, 1 and false that a successful load
    // gives, so a stray write on the failure path would show.
    const std::wstring missing = W(folder / "missing.krz");
    kiv::SceneGraph graph;
    KRZUpAxis up = KRZUpAxisX;
    int sign = -7;
    bool left = true;
    // This overload returns the flags themselves. 1 is the failure bit, the same value the
    // converter overload hands back through its `flags` argument.
    EXPECT_EQ(kiv::KRZLoader::Load(graph, up, sign, left, missing), 1);
    EXPECT_EQ(up, KRZUpAxisX);
    EXPECT_EQ(sign, -7);
    EXPECT_TRUE(left);
    EXPECT_TRUE(graph.root->children.empty());
    EXPECT_TRUE(Logged(5, L"Could not successfully load KRZ file: " + missing + L"."));

    // On failure the old text is replaced, and the returned converter is null. A caller has to
    // test the pointer, because the message is only an explanation.
    std::wstring message = L"old";
    EXPECT_FALSE(KrzFactory().CreateConverter(missing, &message));
    EXPECT_EQ(message, kFailedText);
    int flags = 0;
    EXPECT_FALSE(kiv::KRZLoader::Load(missing, flags));
    EXPECT_EQ(flags, 1);

    // A damaged file fails the same way and leaves no media folder behind.
    { std::ofstream(folder / "damaged.krz", std::ios::binary) << "Krz Binary  \0\x1a\0 garbage"; }
    EXPECT_FALSE(kiv::KRZLoader::Load(W(folder / "damaged.krz"), flags));
    EXPECT_EQ(flags, 1);
    // Two folder names are checked: the scene file's stem with .krm, and a fixed name that does
    // not depend on the file.
    EXPECT_FALSE(fs::exists(folder / "damaged.krm"));
    EXPECT_FALSE(fs::exists(folder / "embededresource.krm"));
}

TEST_F(KrzLoaderTest, MediaFoldersTheLoadMadeGoWithTheConverter)
{
    const fs::path file = folder / "road.krz";
    ASSERT_TRUE(WriteRoadScene(file, folder / "image.png"));
    fs::remove(folder / "image.png");  // the texture now lives only inside the file
    int flags = -1;
    std::shared_ptr<kiv::ModelConverter> converter = kiv::KRZLoader::Load(W(file), flags);
    ASSERT_TRUE(converter);
    EXPECT_EQ(flags, 0);
    ASSERT_TRUE(fs::is_directory(folder / "road.krm"));  // the reader extracted the texture there
    // The folder's lifetime is tied to the converter. This was the last reference the test held,
    // so the folder must be gone on the next line, not at some later cleanup.
    converter.reset();
    EXPECT_FALSE(fs::exists(folder / "road.krm"));

    // A folder that was there before stays, with what it holds.
    fs::create_directories(folder / "road.krm");
    { std::ofstream(folder / "road.krm" / "mine.txt") << "mine"; }
    // This load reads into a folder that already exists. Afterwards a found folder looks just like
    // a made one, so the loader has to know which case it is before the reader runs.
    converter = kiv::KRZLoader::Load(W(file), flags);
    ASSERT_TRUE(converter);
    converter.reset();
    EXPECT_TRUE(fs::exists(folder / "road.krm" / "mine.txt"));
}

TEST_F(KrzLoaderTest, AFailedLoadTakesTheMediaFoldersItMadeAlong)
{
    const fs::path whole = folder / "whole.krz";
    ASSERT_TRUE(WriteRoadScene(whole, folder / "image.png"));
    std::ifstream in(whole, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Damage behind the embedded texture (past the PNG's end chunk): where the reader extracts the
    // texture and then fails, the walker alone leaves the folder behind; the load does not.
    const std::size_t end = bytes.find("IEND");
    // Without the marker `end` would be npos, and the offsets computed from it below would wrap
    // around.
    ASSERT_NE(end, std::string::npos);
    const fs::path cut = folder / "cut.krz";
    int extractedThenFailed = 0;
    // Each pass damages one spot of 32 bytes in a fresh copy, 400 bytes further on than the last.
    // If 1000 bytes follow the marker, the offsets tried are 400 and 800. Starting at 400 rather
    // than 0 spares the end of the picture.
    for (std::size_t offset = 400; end + offset < bytes.size(); offset += 400) {
        std::string damaged = bytes;
        for (std::size_t i = end + offset; i < damaged.size() && i < end + offset + 32; ++i) damaged[i] = '\xff';
        // The temporary stream closes at the end of this statement, so the damaged file is
        // complete on disk before the walker opens it. Opening it also truncates the copy from the
        // pass before.
        std::ofstream(cut, std::ios::binary).write(damaged.data(), static_cast<std::streamsize>(damaged.size()));
        int walked = 0;
        {
            // The bare walker shows what the reader does without the loader's cleanup. The block
            // destroys it before the folder is looked at.
            SkelderLoader walker(kiv::TpxGraphicsShare::Instance().device(), kiv::EffectDefinition(), 0, 0, false);
            walker.Setup(nullptr, nullptr, nullptr);
            kiv::SceneGraph graph;
            walked = walker.Read(W(cut), graph);
        }
        // Damage in some places does not make the read fail. Such a copy says nothing about failed
        // loads and is passed over.
        if (walked != 1) continue;
        if (fs::exists(folder / "cut.krm")) ++extractedThenFailed;
        // The walker's leftover must go first. Load keeps a media folder that was there before it
        // ran, so the check after it would fail for the wrong reason.
        fs::remove_all(folder / "cut.krm");
        int flags = 0;
        EXPECT_FALSE(kiv::KRZLoader::Load(W(cut), flags)) << offset;
        EXPECT_EQ(flags, 1);
        EXPECT_FALSE(fs::exists(folder / "cut.krm")) << offset;
    }
    // Keeps the test from passing emptily: if no failed walk had found a folder, the checks in the
    // loop would prove nothing about removing one.
    EXPECT_GT(extractedThenFailed, 0);
}

TEST_F(KrzLoaderTest, UnitsOfFilesAndOfScaleFactors)
{
    // The unit is the centimetres together with the multiplier: 100 alone is code 3, but 100 with
    // multiplier 2 falls to 49, the code for no match. Matching needs a tolerance, and a narrow
    // one: 100.0000005 still counts as 100, while 30.48 (code 7) and 30.48006096 (code 12) must
    // stay apart. Code 12 is also reached as 39.37 with 1200, and 1200 / 39.37 is that same
    // 30.48006096.
    const struct {
        double centimetres;
        double multiplier;
        int code;
    } cases[] = {
        {0.1, 1, 0},   {1, 1, 1},        {10, 1, 2},     {100, 1, 3},      {100000, 1, 6},
        {30.48, 1, 7}, {160934.4, 1, 8}, {2.54, 1, 9},   {91.44, 1, 10},   {39.37, 1200, 12},
        {30.48006096012192, 1, 12},      {5, 1, 49},     {100, 2, 49},     {100.0000005, 1, 3},
    };
    for (const auto& c : cases) EXPECT_EQ(kiv::KRZLoader::unitOf(c.centimetres, c.multiplier), c.code) << c.centimetres;

    // The code is part of the file name, so the codes in this list have to differ or one file
    // would overwrite another.
    for (const auto& [centimetres, code] : {std::pair{100.0, 3}, std::pair{30.48006096012192, 12}, std::pair{5.0, 49}}) {
        const fs::path file = folder / ("unit" + std::to_string(code) + ".krz");
        {
            SceneBuilder builder;
            builder.Unit(centimetres);
            builder.Node("n", TriangleAndQuad(builder.scene));
            ASSERT_TRUE(builder.Write(file));
        }
        EXPECT_EQ(kiv::KRZLoader::getUnit(W(file)), code) << centimetres;
    }
    // An unreadable file gives the same 49 as an unknown unit, so the code alone cannot tell a
    // caller which of the two happened.
    EXPECT_EQ(kiv::KRZLoader::getUnit(W(folder / "missing.krz")), 49);
}

TEST_F(KrzLoaderTest, LoadsFromTwoThreadsRunOneAfterTheOther)
{
    const fs::path file = folder / "road.krz";
    ASSERT_TRUE(WriteRoadScene(file, folder / "image.png"));
    // The working directory belongs to the whole process, not to a thread. If loads change it and
    // overlap, one could restore the other's value, so it is compared once both are done.
    const fs::path before = fs::current_path();
    std::shared_ptr<kiv::ModelConverter> converters[2];
    // Each thread writes its own slots, and they are read only after both joins, so the test
    // itself needs no lock.
    int flags[2] = {-1, -1};
    std::thread first([&] { converters[0] = kiv::KRZLoader::Load(W(file), flags[0]); });
    std::thread second([&] { converters[1] = kiv::KRZLoader::Load(W(file), flags[1]); });
    first.join();
    second.join();
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(converters[i]) << i;
        EXPECT_EQ(flags[i], 0) << i;
        EXPECT_EQ(converters[i]->sceneGraph().root->children.size(), 2u) << i;
    }
    EXPECT_EQ(fs::current_path(), before);
    // Both converters come from the same file, so the second release has to cope with media the
    // first may already have removed.
    converters[0].reset();
    converters[1].reset();
}

} // namespace
