// AOA and MCD files: the header, its rejections, the positions, the writer's text, the registry.
#include "KrzMotionTestSupport.h"

#include "formats/motion/KrzAoaEngine.h"

namespace {

using namespace krzsdk;
using krztest::MarkerKey;
using krztest::MotionTest;

// Checks reading and writing of optical marker positions as text, for the AOA and MCD formats,
// which share one reader and one writer. The import tests write a small file, read it into the
// fixture's scene and look at the marker nodes and their keys; the export tests build markers in
// the scene and compare the text that comes out. Scene, settings and status belong to the fixture
// and carry over from step to step, so a test that needs a second, independent import runs
// TearDown and SetUp in between.
class AoaMcdTest : public MotionTest {};

TEST_F(AoaMcdTest, TheHeaderInAnyCaseGivesCountsAndRate)
{
    // The header need not be the first line: the text before it is passed over. Two frames of one
    // marker call for 2 x 1 = 2 position lines.
    const std::string path = WriteText("upper.aoa", "comment line\nFRAMES = 2 MARKERS = 1 HZ = 60\n1 2 3\n4 5 6 7\n");
    ASSERT_TRUE(ReadAoa(path));
    EXPECT_EQ(settings->GetIntProp(KrzMotionOptions::ImportFrameCount, -1), 2);
    EXPECT_EQ(settings->GetDoubleProp(KrzMotionOptions::ImportFrameRate, 0), 60.0);
    const std::vector<MarkerKey> keys = Keys(Node("Marker1"), "upper");
    ASSERT_EQ(keys.size(), 2u);
    // Neighbouring keys lie one period of the header's rate apart, 1/60 second here. The
    // difference is compared, so the time of the first key stays open.
    EXPECT_NEAR(keys[1].time - keys[0].time, 1.0 / 60, 1e-9);
    EXPECT_EQ(keys[1].z, 6.0);  // numbers after the third are ignored

    // A plain import reads the whole file too; a count set to 0 makes the curves empty.
    TearDown();
    // Starts over, so that nothing the first import left in the scene or settings can answer for
    // the second one.
    SetUp();
    const std::string again = WriteText("upper.aoa", "FRAMES = 2 MARKERS = 1 HZ = 60\n1 2 3\n4 5 6\n");
    ASSERT_TRUE(ReadAoa(again, false));
    EXPECT_EQ(Keys(Node("Marker1"), "upper").size(), 2u);
    TearDown();
    SetUp();
    SetImportCount(0);
    ASSERT_TRUE(ReadAoa(WriteText("upper.aoa", "FRAMES = 2 MARKERS = 1 HZ = 60\n1 2 3\n4 5 6\n"), false));
    // With a count of 0 the marker node is still made; it just has no keys.
    ASSERT_NE(Node("Marker1"), nullptr);
    EXPECT_TRUE(Keys(Node("Marker1"), "upper").empty());
}

TEST_F(AoaMcdTest, BadHeadersAndShortFilesAreRejected)
{
    // In order: a missing space before the equals sign, rates that are zero, negative or not
    // finite, negative counts, a wrong keyword, a count beyond 32 bits, headers cut off early, and
    // no header. In the last entry frames x markers is 0, so a check of the product alone would
    // let its two billion markers through.
    const char* const kFiles[] = {
        "frames=2 markers = 1 Hz = 60\n1 2 3\n1 2 3\n",
        "frames = 2 markers = 1 Hz = 0\n1 2 3\n1 2 3\n",
        "frames = 2 markers = 1 Hz = -30\n1 2 3\n1 2 3\n",
        "frames = 2 markers = 1 Hz = nan\n1 2 3\n1 2 3\n",
        "frames = 2 markers = 1 Hz = inf\n1 2 3\n1 2 3\n",
        "frames = -1 markers = 1 Hz = 30\n",
        "frames = 2 markers = -1 Hz = 30\n",
        "frames = 2 markers = 1 Hertz = 30\n1 2 3\n1 2 3\n",
        "frames = 99999999999 markers = 1 Hz = 30\n",
        "frames = 2 markers = 1 Hz =\n",
        "frames = 2 markers =",
        "no header here\n1 2 3\n",
        // Counts the rest of the file cannot hold.
        "frames = 2000000000 markers = 2000000000 Hz = 30\n1 2 3\n",
        "frames = 0 markers = 2000000000 Hz = 30\n",
    };
    for (const char* text : kFiles) {
        SCOPED_TRACE(text);
        const std::string path = WriteText("bad.aoa", text);
        // The reader is driven by hand here so that the options step and the document step can be
        // seen to fail separately.
        KrzAoaMcdReader reader(manager, 0, &status, false);
        reader.SetSettingsTree(settings);
        ASSERT_TRUE(reader.OpenFile(path.c_str()));
        EXPECT_FALSE(reader.GetOptions(true));
        EXPECT_STREQ(status.Message(), "File is corrupted (or invalid)");
        // Without this the second message check could pass on the text left by GetOptions.
        status.Clear();
        EXPECT_FALSE(reader.ReadDocument(scene));
        EXPECT_STREQ(status.Message(), "File is corrupted (or invalid)");
        EXPECT_EQ(scene->GetRootNode()->GetChildCount(), 0);
    }
    // Fewer position lines than F x M: the read fails and the scene stays as it was.
    const std::string shortFile = WriteText("short.aoa", "frames = 2 markers = 2 Hz = 30\n1 2 3\n1 2 3\n1 2 3\n");
    // 2 frames x 2 markers need four position lines and the file has three.
    EXPECT_FALSE(ReadAoa(shortFile));
    EXPECT_STREQ(status.Message(), "File is corrupted (or invalid)");
    EXPECT_EQ(scene->GetRootNode()->GetChildCount(), 0);
    // The line count is right this time, but the last line has two numbers. Extra numbers are
    // dropped, while missing ones fail the read.
    const std::string missingNumber = WriteText("short.aoa", "frames = 1 markers = 2 Hz = 30\n1 2 3\n1 2\n");
    EXPECT_FALSE(ReadAoa(missingNumber));
}

TEST_F(AoaMcdTest, TheOptionsStepCarriesOccludedZeros)
{
    // A position of 0 0 0 means the marker was not seen. It takes the last position before it, so
    // z stays 3 in frames 2 and 3, and the key is flagged with occlusion 1. Two such frames in a
    // row show that the carry goes on past the first.
    ASSERT_TRUE(ReadAoa(WriteText("carry.aoa", "frames = 3 markers = 1 Hz = 30\n1 2 3\n0 0 0\n0 0 0\n")));
    const std::vector<MarkerKey> keys = Keys(Node("Marker1"), "carry");
    ASSERT_EQ(keys.size(), 3u);
    for (const MarkerKey& key : keys) EXPECT_EQ(key.z, 3.0);
    EXPECT_EQ(keys[1].occlusion, 1.0);
    EXPECT_EQ(keys[2].occlusion, 1.0);
    EXPECT_EQ(keys[0].occlusion, 0.0);
}

TEST_F(AoaMcdTest, McdReadsAsAoaWithItsOwnReferenceNode)
{
    const std::string text = "frames = 1 markers = 2 Hz = 25\n1 2 3\n4 5 6\n";
    ASSERT_TRUE(ReadMcd(WriteText("take.mcd", text)));
    KrzNode* reference = Node("MCD:optical");
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(ChildNames(reference), (std::vector<std::string>{"Marker1", "Marker2"}));
    // Lines within a frame run through the markers in turn, so 4 5 6 belongs to Marker2.
    EXPECT_EQ(Keys(Node("Marker2"), "take")[0].y, 5.0);
    // The last constructor argument picks the format: false for AOA, true for MCD.
    KrzAoaMcdReader aoa(manager, 0, &status, false);
    KrzAoaMcdReader mcd(manager, 0, &status, true);
    EXPECT_EQ(aoa.GetDescription(), "Adaptive Optics AOA File Importer");
    EXPECT_EQ(mcd.GetDescription(), "Superfluo MCD File Importer");
    EXPECT_EQ(mcd.GetFormatName(), "MCD");
    KrzAoaMcdWriter mcdWriter(manager, 0, &status, true);
    EXPECT_EQ(mcdWriter.GetDescription(), "Superfluo MCD File Exporter");
}

TEST_F(AoaMcdTest, ExportWritesTheHeaderAndOneLinePerMarker)
{
    SetExportCount(3);
    SetExportRate(30.0);
    const std::vector<double> times = {0.0, 1.0 / 30, 2.0 / 30};
    AddMarker(scene->GetRootNode(), "A", times, {KrzVector4(1.5, 0, -2, 0), KrzVector4(2, 0, -2, 0), KrzVector4(2.5, 0, -2, 0)});
    // The very small and very large values pin the number format: 1e-7 is written as 1e-07 and 1e7
    // as 1e+07.
    AddMarker(scene->GetRootNode(), "B", times, {KrzVector4(1e-7, 1e7, 3, 0), KrzVector4(0, 0, 0, 0), KrzVector4(0, 0, 0, 0)});
    SetTake(0.0, 2.0 / 30);
    const std::string path = Path("out.aoa");
    ASSERT_TRUE(WriteAoa(path, true));
    // Lines go frame by frame, and within a frame marker by marker: A then B at time 0, then A
    // then B at 1/30.
    EXPECT_EQ(ReadText(path), "frames = 3 markers = 2 Hz = 30\n1.5 0 -2\n1e-07 1e+07 3\n2 0 -2\n0 0 0\n2.5 0 -2\n0 0 0\n");
    // The write-options step answers the global-position option with its own default.
    KrzAoaMcdWriter writer(manager, 0, &status, false);
    writer.SetSettingsTree(settings);
    EXPECT_TRUE(writer.GetWriteOptions());
    // The return value of GetWriteOptions follows this option, so false here is an answer and not
    // a failure.
    SetBool(KrzMotionOptions::ExportFromGlobalPosition, false);
    EXPECT_FALSE(writer.GetWriteOptions());
}

TEST_F(AoaMcdTest, TheRegistryImportsAndExportsAoaAndMcd)
{
    AddMarker(scene->GetRootNode(), "A", {0.0, 1.0 / 30}, {KrzVector4(1, 2, 3, 0), KrzVector4(4, 5, 6, 0)});
    SetTake(0.0, 1.0 / 30);
    for (const char* extension : {"aoa", "mcd"}) {
        SCOPED_TRACE(extension);
        // The extension is what differs between the two passes. Setup gets -1 as the format, so
        // the format has to come from the path.
        const std::string path = Path(std::string("registry.") + extension);
        KrzExporter* exporter = KrzExporter::Create(manager, "");
        ASSERT_NE(exporter, nullptr);
        ASSERT_TRUE(exporter->Setup(path.c_str(), -1, settings)) << exporter->GetStatus().Message();
        EXPECT_TRUE(exporter->Export(scene)) << exporter->GetStatus().Message();
        exporter->Destroy();
        // A prefix test: rfind from position 0 can match at the start alone. The rate is left out
        // of the comparison because the test does not set one.
        EXPECT_EQ(ReadText(path).rfind("frames = 2 markers = 1", 0), 0u);

        // A scene of its own, so that the lookups below cannot meet the marker that was exported.
        KrzScene* imported = KrzScene::Create(manager, "imported");
        KrzImporter* importer = KrzImporter::Create(manager, "");
        ASSERT_TRUE(importer->Setup(path.c_str(), -1, settings)) << importer->GetStatus().Message();
        EXPECT_TRUE(importer->Import(imported)) << importer->GetStatus().Message();
        importer->Destroy();
        const std::string reference = std::string(extension) == "aoa" ? "AOA:optical" : "MCD:optical";
        // The file holds no marker names, so the exported "A" comes back as "Marker1".
        KrzNode* marker = Node("Marker1", imported);
        ASSERT_NE(marker, nullptr);
        EXPECT_EQ(std::string(marker->GetParent()->GetName()), reference);
        const std::vector<MarkerKey> keys = Keys(marker, "registry", imported);
        ASSERT_EQ(keys.size(), 2u);
        EXPECT_EQ(keys[1].z, 6.0);
    }
}

} // namespace
