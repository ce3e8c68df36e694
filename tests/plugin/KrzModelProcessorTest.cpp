/*
 * Follows an export from constructing the processor to the destruction that writes the file.
 * Construction makes the texture folder and, on request, the offset file; the Begin, Add and End
 * calls fill the scene; destroying the last copy writes it or skips it and then cleans up. Tests
 * that look at the written file therefore end the processor's life first, mostly by closing a
 * block, and then reload the file through ReadBack. The SDK's default manager is shared by the
 * whole process, so several tests check that it is gone at the end.
 */
#include "KrzExportTestSupport.h"

#include "KrzModelProcessorImpl.h"

#include "Quv_VisAPI/GeoOffset.h"

#include "foundation/math/KrzAxisConvention.h"
#include "scene/scene/KrzGlobalSettings.h"

#include <fstream>
#include <sstream>

namespace {

using namespace exporttest;

// One object with one triangle.
void AddOneObject(kiv::IModelProcessor& processor, const kiv::EffectDefinition& effect, long long id = 1)
{
    // The mesh dies when this function returns, while the file is written later at the processor's
    // destruction. The processor must have taken over the mesh data by then.
    const kiv::TriangleMesh mesh = Triangles(1);
    processor.BeginModel();
    processor.BeginObject(id);
    processor.AddMesh(&mesh, &effect);
    processor.EndObject();
    processor.EndModel();
}

class ModelProcessorTest : public ExportTest {
protected:
    TempFolder folder{"processor"};
    kiv::EffectDefinition red = Effect(L"red");
};

TEST_F(ModelProcessorTest, OfTwoCopiesOnlyTheLastDestroyedWrites)
{
    const fs::path file = folder / "copies.krz";
    // Held by pointer so that the test decides when this copy goes, after the others.
    auto first = std::make_unique<kiv::KrzModelProcessor>(Config(folder, "copies.krz"));
    {
        // The copy shares the scene with `first`: the object is added through `second`, yet it
        // appears in the file that `first` writes.
        kiv::KrzModelProcessor second(*first);
        AddOneObject(second, red);
        kiv::KrzModelProcessor moved(std::move(second));
        EXPECT_EQ(second.impl(), nullptr);
        second.BeginObject(2);  // an empty processor does nothing
        second.EndObject();
    }
    // Both processors of the block are gone by now, one of them emptied by the move. Neither may
    // have written the file or released the manager while `first` still uses them.
    EXPECT_FALSE(fs::exists(file));
    EXPECT_NE(krzsdk::KrzManager::GetDefaultManager(), nullptr);
    first.reset();
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(krzsdk::KrzManager::GetDefaultManager(), nullptr);
    ReadBack back(file);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(ReadBack::ChildNames(back.Root()), std::vector<std::string>{"Object 1"});
    int sign = 0;
    EXPECT_EQ(back.scene->GetGlobalSettings()->GetAxisConvention().GetUpVector(sign), 3);
    EXPECT_EQ(sign, 1);
    // Pins the file format version at 7.5, which decides what programs can open the result.
    EXPECT_EQ(back.major, 7);
    EXPECT_EQ(back.minor, 5);
}

TEST_F(ModelProcessorTest, AnEmptyModelIsSkippedAndItsTextureFolderRemoved)
{
    const fs::path file = folder / "empty.krz";
    std::wstring textureFolder;
    {
        kiv::KrzModelProcessor processor(Config(folder, "empty.krz"));
        textureFolder = processor.impl()->textureFolder;
        // The folder name is the output file's stem plus _tex, and the folder is already there
        // before a texture has been added.
        EXPECT_EQ(textureFolder, W(folder / "empty_tex/"));
        EXPECT_TRUE(fs::is_directory(folder / "empty_tex"));
        processor.BeginModel();
        processor.BeginObject(7);  // an object without meshes leaves no node
        processor.EndObject();
        processor.EndModel();
    }
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(folder / "empty_tex"));
    EXPECT_TRUE(Logged(4, L"Krz Export: Skipping empty scene ('" + W(file) + L")."));
    // The skipped write must still release the manager, just as a completed one does.
    EXPECT_EQ(krzsdk::KrzManager::GetDefaultManager(), nullptr);
}

TEST_F(ModelProcessorTest, AnUnknownExtensionGetsTheNativeWriter)
{
    {
        kiv::KrzModelProcessor processor(Config(folder, "model.xyz"));
        AddOneObject(processor, red);
    }
    // The native file object gives a name without ".krz" that extension.
    ReadBack back(folder / "model.xyz.krz");
    ASSERT_TRUE(back.ok) << back.status;
    EXPECT_EQ(back.Root()->GetChildCount(), 1);
}

TEST_F(ModelProcessorTest, TheTargetTypeFollowsTheExtensionExactly)
{
    // The comparison is case-sensitive and includes the dot, so "a.KRZ" and a bare "krz" both
    // count as other.
    const std::pair<const wchar_t*, kiv::KRZTargetType> cases[] = {
        {L"a.krz", kiv::KRZTargetKrz}, {L"a.dxf", kiv::KRZTargetDxf}, {L"a.3ds", kiv::KRZTarget3ds},
        {L"a.obj", kiv::KRZTargetObj}, {L"a.dae", kiv::KRZTargetDae}, {L"a.KRZ", kiv::KRZTargetOther},
        {L"a.xyz", kiv::KRZTargetOther}, {L"krz", kiv::KRZTargetOther}};
    for (const auto& [path, target] : cases) EXPECT_EQ(kiv::targetTypeOfPath(path), target) << path;
}

TEST_F(ModelProcessorTest, TheSceneUnitFollowsTheCoordinateSystem)
{
    struct Case {
        int code;
        double metresPerUnit;
        double centimetres;
        double scale;
    };
    // The metres decide, not the code: the file gets metres times 100 as centimetres, and the
    // geometry is scaled by 1 / metres. With 0.3048 that is 30.48 and about 3.281, and the
    // unlisted code 42 with 2.0 gives 200 and 0.5. Zero or negative metres fall back to 1 and 1,
    // which also avoids a division by zero.
    const Case cases[] = {{0, 0.001, 0.1, 1000.0},   {3, 1.0, 100.0, 1.0},      {4, 0.3048, 30.48, 1 / 0.3048},
                          {7, 0.3048, 30.48, 1 / 0.3048}, {9, 0.0254, 2.54, 1 / 0.0254}, {8, 1609.344, 160934.4, 1 / 1609.344},
                          {42, 2.0, 200.0, 0.5},      {4, 0.0, 1.0, 1.0},        {4, -1.0, 1.0, 1.0}};
    for (const Case& c : cases) {
        kiv::KrzExportConfig config = Config(folder, "unit.krz");
        config.coordSys = std::make_shared<kiv::SRSCoordSys>(kiv::SRSCoordSys::Kind::Unlinked, "test", c.code, c.metresPerUnit);
        {
            kiv::KrzModelProcessor processor(config);
            EXPECT_DOUBLE_EQ(processor.impl()->unitScale, c.scale) << c.code;
            AddOneObject(processor, red);
        }
        ReadBack back(folder / "unit.krz");
        ASSERT_TRUE(back.ok);
        EXPECT_NEAR(back.scene->GetGlobalSettings()->GetSceneUnit().GetScaleFactor(), c.centimetres, 1e-9) << c.code;
    }
}

TEST_F(ModelProcessorTest, TheGeoOffsetFileNeedsACoordinateSystem)
{
    kiv::KrzExportConfig config = Config(folder, "geo.krz");
    config.writeGeoOffset = true;
    config.offset = kiv::Vec<3, double>(1000.5, -20.25, 3.0);
    { kiv::KrzModelProcessor processor(config); }
    const fs::path geo = folder / "geo.krz.geo";
    // The request alone is not enough. Without a coordinate system the offset would have nothing
    // to refer to, and no file is made.
    EXPECT_FALSE(fs::exists(geo));

    config.coordSys = std::make_shared<kiv::SRSCoordSys>(kiv::SRSCoordSys::Kind::Unlinked, "LOCAL.test", 3, 1.0);
    {
        // Written at construction, also for a scene that is then skipped as empty.
        kiv::KrzModelProcessor processor(config);
        EXPECT_TRUE(fs::exists(geo));
    }
    std::ifstream in(geo);
    std::stringstream text;
    text << in.rdbuf();
    // The unit line holds the code and the metres per unit, the last line the three offset
    // components.
    EXPECT_EQ(text.str(), "GEOOFFSET 1\ncoordsys LOCAL.test\nunit 3 1\noffset 1000.5 -20.25 3\n");
    // The suffix is added to the whole file name and does not replace .krz, so geo.krz becomes
    // geo.krz.geo.
    EXPECT_EQ(kiv::geoOffsetFilePath(config.path), W(geo));
}

TEST_F(ModelProcessorTest, AFailingExportStillCleansUp)
{
    kiv::KrzExportConfig config = Config(folder, "model.krz");
    // The parent folder does not exist, so the failure comes at the write, after the scene has
    // been built.
    config.path = W(folder / "missing" / "model.krz");
    std::wstring textureFolder;
    {
        kiv::KrzModelProcessor processor(config);
        textureFolder = processor.impl()->textureFolder;
        AddOneObject(processor, red);
    }
    EXPECT_FALSE(fs::exists(folder / "missing" / "model.krz"));
    EXPECT_FALSE(fs::exists(fs::path(kiv::ToUtf8(textureFolder))));
    const std::vector<std::wstring> failures = LogTexts(5);
    ASSERT_EQ(failures.size(), 1u);
    // rfind with position 0 tests for a prefix. The rest of the message is left open.
    EXPECT_EQ(failures[0].rfind(L"Failed to export to krz file. ", 0), 0u) << failures[0];
    EXPECT_EQ(krzsdk::KrzManager::GetDefaultManager(), nullptr);
}

TEST_F(ModelProcessorTest, AnExistingTextureFolderIsNeitherUsedNorRemoved)
{
    // The first two candidate names are both taken, one by a folder and one by a plain file, so
    // the search has to go on to busy_tex2.
    fs::create_directories(folder / "busy_tex");
    std::ofstream(folder / "busy_tex" / "keep.txt") << "user data";
    std::ofstream(folder / "busy_tex1") << "a file, not a folder";
    {
        kiv::KrzModelProcessor processor(Config(folder, "busy.krz"));
        EXPECT_EQ(processor.impl()->textureFolder, W(folder / "busy_tex2/"));
        EXPECT_EQ(processor.impl()->pathResolver.paths().back(), W(folder / "busy_tex2/"));
        AddOneObject(processor, red);
    }
    EXPECT_TRUE(fs::exists(folder / "busy_tex" / "keep.txt"));
    EXPECT_TRUE(fs::is_regular_file(folder / "busy_tex1"));
    EXPECT_FALSE(fs::exists(folder / "busy_tex2"));
    EXPECT_TRUE(fs::exists(folder / "busy.krz"));
}

TEST_F(ModelProcessorTest, TheConfigurationIsCopied)
{
    auto config = std::make_unique<kiv::KrzExportConfig>(Config(folder, "copied.krz"));
    config->searchPaths = {L"/nowhere"};
    kiv::KrzModelProcessor processor(*config);
    // The structure is destroyed before the first mesh arrives, so a processor that kept a
    // reference to it would read freed memory from here on.
    config.reset();  // the host's structure goes first
    AddOneObject(processor, red);
    // The order is the search order: the host's paths first, then the output folder, then the
    // texture folder.
    EXPECT_EQ(processor.impl()->pathResolver.paths(),
              (std::vector<std::wstring>{L"/nowhere", W(folder.path), W(folder / "copied_tex/")}));
}

} // namespace
