// TRC files: header, names, frame lines with gaps and extra fields, the writer's text, and the
// time-code companion file with its two switches.
#include "KrzMotionTestSupport.h"

#include "formats/motion/KrzTimeCode.h"
#include "formats/motion/KrzTrcEngine.h"

#include <cmath>

namespace {

using namespace krzsdk;
using krztest::MarkerKey;
using krztest::MotionTest;

// The tests build small TRC texts and check them at three levels: the engine that parses header,
// names and frames, the reader and writer that link it to a scene, and the registry that picks
// them for an importer or exporter. The engine's calls build on each other: the header gives the
// marker and frame counts that the name and frame reads need, and ReadEnd comes last. TrcFile
// writes the input and EngineFrames runs that sequence. The time-code tests parse the companion
// file's text, then switch its use on and off through settings shared by the whole process.
const char kLine1[] = "PathFileType\t4\t(X/Y/Z)\ttest.trc\n";
// The long form with eight columns, which a type 4 file must have. A type 3 file may also stop
// after Units.
const char kLine2[] = "DataRate\tCameraRate\tNumFrames\tNumMarkers\tUnits\tOrigDataRate\tOrigDataStartFrame\tOrigNumFrames\n";

class TrcTest : public MotionTest {
protected:
    // A type-4 file in millimetres at 60 Hz with the names, frames and name lines given.
    std::string TrcFile(const std::string& names, int markers, const std::vector<std::string>& frames,
                        const std::string& axes = "")
    {
        // Both frame counts come from the frames given, but the marker count is taken as passed,
        // so a test can declare more markers than it names. The original start frame 1 puts the
        // start at 0 s.
        std::string text = std::string(kLine1) + kLine2 + "60\t60\t" + std::to_string(frames.size()) + "\t" +
                           std::to_string(markers) + "\tmm\t60\t1\t" + std::to_string(frames.size()) + "\n" +
                           "Frame#\tTime\t" + names + "\n";
        // The default line has two empty fields under Frame# and Time, then one triple for each
        // marker: two markers give "\t\tX1\tY1\tZ1\tX2\tY2\tZ2".
        if (axes.empty()) {
            text += "\t";
            for (int i = 1; i <= markers; ++i) {
                const std::string n = std::to_string(i);
                text += "\tX" + n + "\tY" + n + "\tZ" + n;
            }
            text += "\n";
        } else {
            text += axes;
        }
        for (const std::string& frame : frames) text += frame + "\n";
        // The name is fixed, so an import makes the take "test" and the companion file is test.tc.
        // Tests that ignore the return value reach the file through Path("test.trc").
        return WriteText("test.trc", text);
    }
    // The markers of every frame as the engine reads them.
    std::vector<std::vector<KrzVector4>> EngineFrames(const std::string& path, bool* read, std::vector<std::string>* names = nullptr)
    {
        std::vector<std::vector<KrzVector4>> frames;
        KrzTrcEngine engine;
        *read = false;
        std::int32_t markers = 0;
        std::int32_t count = 0;
        KrzTimeValue start(0);
        double rate = 0;
        double scale = 0;
        KrzMotionNameList list;
        // The order matters, since the names need the marker count from the header. When any step
        // fails, `read` stays false.
        if (!engine.Open(path.c_str(), "r") || !engine.ReadHeader(markers, start, count, rate, scale) ||
            !engine.ReadMarkerNames(list, markers, true))
            return frames;
        // The names are handed over before the first frame is read, so they are there even when a
        // frame fails.
        if (names != nullptr)
            for (int i = 0; i < list.GetCount(); ++i) names->push_back(list.At(i).Text());
        for (int f = 0; f < count; ++f) {
            KrzArray<KrzVector4> frame;
            KrzTimeValue time(0);
            std::int32_t number = 0;
            // The frame can come back with more markers than the header declares, because extra
            // triples at the line's end are added to it.
            if (!engine.ReadFrame(frame, markers, time, number, KrzTimeValue(1), true)) return frames;
            frames.emplace_back(frame.begin(), frame.end());
        }
        *read = engine.ReadEnd();
        return frames;
    }
};

TEST_F(TrcTest, TheHeaderGivesCountsUnitsAndTheStart)
{
    const std::string type3 = "PathFileType\t3\t(X/Y/Z)\tf.trc\nDataRate\tCameraRate\tNumFrames\tNumMarkers\tUnits\n";
    const std::string type3Extra = "PathFileType\t3\t(X/Y/Z)\tf.trc\n" + std::string(kLine2);
    const std::string type4 = std::string(kLine1) + kLine2;
    const struct {
        std::string text;
        bool valid;
        // The factor to centimetres: 100 for m, 1 for cm and 0.1 for mm. Invalid rows have 0,
        // which is not compared.
        double scale;
        // Seconds from the original start frame, counted from 1: frame 61 at 60 Hz gives (61 - 1)
        // / 60 = 1. The value -1 marks type 3 files, for which the start must not be touched.
        double start;
    } kFiles[] = {
        {type3 + "100\t100\t5\t3\tm\n", true, 100, -1},
        {type3Extra + "100\t100\t5\t3\tcm\t100\t61\t5\n", true, 1, -1},
        {type4 + "60\t60\t5\t3\tMM\t60\t1\t5\n", true, 0.1, 0},
        {type4 + "60\t60\t5\t3\tmm\t60\t61\t5\n", true, 0.1, 1},
        {type4 + "60.00\t60.00\t       10\t3\tmm\t60.00\t1\t       10\n", true, 0.1, 0},
        {type4 + "60\t60\t5\t3\tin\t60\t1\t5\n", false, 0, 0},
        {type4 + "60\t60\t5\t3\tmm\n", false, 0, 0},
        {type3 + "0\t100\t5\t3\tm\n", false, 0, 0},
        {type3 + "nan\t100\t5\t3\tm\n", false, 0, 0},
        {type3 + "inf\t100\t5\t3\tm\n", false, 0, 0},
        {type3 + "100\t100\t-5\t3\tm\n", false, 0, 0},
        {type3 + "100\t100\t5\t-3\tm\n", false, 0, 0},
        {"PathFileType\t5\t(X/Y/Z)\tf.trc\n" + std::string(kLine2) + "60\t60\t5\t3\tmm\t60\t1\t5\n", false, 0, 0},
        {"PathFileType\t4\t(X/Y/Z)\tf.trc\nDataRate\tCameraRate\tNumFrames\tNumMarkers\tUnits\n60\t60\t5\t3\tmm\t60\t1\t5\n", false, 0, 0},
        {"Path\t4\t(X/Y/Z)\tf.trc\n" + std::string(kLine2) + "60\t60\t5\t3\tmm\t60\t1\t5\n", false, 0, 0},
        {"", false, 0, 0},
        {"PathFileType\t4\t(X/Y/Z)\n", false, 0, 0},
    };
    for (const auto& entry : kFiles) {
        SCOPED_TRACE(entry.text);
        KrzTrcEngine engine;
        // Opening succeeds even for an empty text, so it is ReadHeader that has to refuse the bad
        // files.
        ASSERT_TRUE(engine.Open(WriteText("h.trc", entry.text).c_str(), "r"));
        std::int32_t markers = -1;
        std::int32_t frames = -1;
        // An arbitrary value that must still be there after a type 3 header, even one with a start
        // frame in its extra columns.
        KrzTimeValue start(7);
        double rate = 0;
        double scale = 0;
        ASSERT_EQ(engine.ReadHeader(markers, start, frames, rate, scale), entry.valid);
        if (!entry.valid) continue;
        EXPECT_EQ(markers, 3);
        EXPECT_EQ(scale, entry.scale);
        if (entry.start < 0) {
            EXPECT_EQ(start.Get(), 7);
        } else {
            EXPECT_NEAR(start.GetSecondDouble(), entry.start, 1e-9);
        }
    }
}

TEST_F(TrcTest, NamesTakeUnderscoresAndUnnamedMarkersTheirNumber)
{
    // The accented letter takes bytes 1023 and 1024. A cut at the longest word length of 1023
    // would split it, so the name has to end before it, at 1022.
    const std::string longName = std::string(1022, 'n') + "\xC3\xA9" + "x";
    bool read = false;
    std::vector<std::string> names;
    EngineFrames(TrcFile("Left Knee\t\t\tRKNE\t\t\tUnnamed\t\t\t" + longName + "\t\t", 4,
                         {"1\t0\t1\t2\t3\t4\t5\t6\t7\t8\t9\t1\t1\t1"}),
                 &read, &names);
    EXPECT_TRUE(read);
    EXPECT_EQ(names, (std::vector<std::string>{"Left_Knee", "RKNE", "*Unnamed_3", std::string(1022, 'n')}));

    // Coordinate labels must start with X, Y and Z in turn; fewer names than markers fail.
    TrcFile("A\t\t\t", 1, {"1\t0\t1\t2\t3"}, "\t\tX1\tZ1\tY1\n");
    // The labels come as X, Z, Y, so the names step fails before any frame is read.
    EngineFrames(Path("test.trc"), &read);
    EXPECT_FALSE(read);
    TrcFile("A\t\t\t", 2, {"1\t0\t1\t2\t3\t4\t5\t6"});
    EngineFrames(Path("test.trc"), &read);
    EXPECT_FALSE(read);
}

TEST_F(TrcTest, FrameLinesWithGapsNaNsAndTrailingFields)
{
    // A fourth component of 1 marks a gap and 0 a valid marker.
    const KrzVector4 gap(0, 0, 0, 1);
    struct Case {
        const char* line;
        std::vector<KrzVector4> markers;  // empty: the frame fails
    };
    // One missing coordinate makes the whole marker a gap: with Y empty, (1, 0, 3) keeps its other
    // values but gets the mark. At the line's end the tabs decide: three after the 6 are a third
    // marker of empty fields, while two leave it one field short and the frame fails. The lone 10
    // after nine coordinates fails too, as it does not fill a triple.
    const Case kCases[] = {
        {"5\t0.083\t1\t2\t3\t\t\t\t4\t5\t6", {KrzVector4(1, 2, 3, 0), gap, KrzVector4(4, 5, 6, 0)}},
        {"5\t0.083\t1\t\t3\t\t\t\t4\t5\t6", {KrzVector4(1, 0, 3, 1), gap, KrzVector4(4, 5, 6, 0)}},
        {"5\t0.083\tNaN\tnan\tNAN\t1\t2\tnAn\t4\t5\t6", {gap, KrzVector4(1, 2, 0, 1), KrzVector4(4, 5, 6, 0)}},
        // Empty fields past the header's count at the line's end add nothing.
        {"5\t0.083\t1\t2\t3\t4\t5\t6\t7\t8\t9\t\t\t\t ", {KrzVector4(1, 2, 3, 0), KrzVector4(4, 5, 6, 0), KrzVector4(7, 8, 9, 0)}},
        {"5\t0.083\t1\t2\t3\t4\t5\t6\t7\t8\t9\t\r", {KrzVector4(1, 2, 3, 0), KrzVector4(4, 5, 6, 0), KrzVector4(7, 8, 9, 0)}},
        // A last marker written as empty fields up to the line's end.
        {"5\t0.083\t1\t2\t3\t4\t5\t6\t\t\t", {KrzVector4(1, 2, 3, 0), KrzVector4(4, 5, 6, 0), gap}},
        {"5\t0.083\t1\t2\t3\t4\t5\t6\t\t", {}},
        // Fields past the count that hold numbers are extra markers.
        {"5\t0.083\t1\t2\t3\t4\t5\t6\t7\t8\t9\t1e1\t2E-1\t-3",
         {KrzVector4(1, 2, 3, 0), KrzVector4(4, 5, 6, 0), KrzVector4(7, 8, 9, 0), KrzVector4(10, 0.2, -3, 0)}},
        {"5\t0.083\t1\t2\t3\t4\t5\t6", {}},
        {"5\t0.083\t1\t2\t3\t4\t5\t6\t7\t8", {}},
        {"5\t0.083\t1\t2\t3\t4\t5x\t6\t7\t8\t9", {}},
        {"5\t\t1\t2\t3\t4\t5\t6\t7\t8\t9", {}},
        {"5 0.083 1 2 3 4 5 6 7 8 9", {KrzVector4(1, 2, 3, 0), KrzVector4(4, 5, 6, 0), KrzVector4(7, 8, 9, 0)}},
        {"5\t0.083\t1\t2\t3\t4\t5\t6\t7\t8\t9\t10", {}},
    };
    for (const Case& entry : kCases) {
        SCOPED_TRACE(entry.line);
        bool read = false;
        const auto frames = EngineFrames(TrcFile("A\t\t\tB\t\t\tC\t\t", 3, {entry.line}), &read);
        // An empty list stands for a frame that must be refused, so the expected result follows
        // from it.
        ASSERT_EQ(read, !entry.markers.empty());
        if (!read) continue;
        ASSERT_EQ(frames.size(), 1u);
        // Checked before the loop, since the extra markers make the size differ from the three
        // named ones.
        ASSERT_EQ(frames[0].size(), entry.markers.size());
        for (std::size_t i = 0; i < entry.markers.size(); ++i) {
            EXPECT_DOUBLE_EQ(frames[0][i].x, entry.markers[i].x) << i;
            EXPECT_DOUBLE_EQ(frames[0][i].y, entry.markers[i].y) << i;
            EXPECT_DOUBLE_EQ(frames[0][i].z, entry.markers[i].z) << i;
            EXPECT_EQ(frames[0][i].w, entry.markers[i].w) << i;
        }
    }
}

TEST_F(TrcTest, AnImportScalesToCentimetresAndCarriesGaps)
{
    // Millimetres, so 10, 20, 30 become 1, 2, 3 centimetres. Marker A has three empty fields in
    // frame 2.
    const std::string path = TrcFile("A\t\t\tB\t\t", 2, {"1\t0.000\t10\t20\t30\t1\t1\t1", "2\t0.017\t\t\t\t2\t2\t2"});
    ASSERT_TRUE(ReadTrc(path));
    KrzNode* reference = Node("TRC:optical");
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(ChildNames(reference), (std::vector<std::string>{"A", "B"}));
    const std::vector<MarkerKey> a = Keys(Node("A"), "test");
    ASSERT_EQ(a.size(), 2u);
    EXPECT_FLOAT_EQ(a[0].x, 1.0f);
    EXPECT_FLOAT_EQ(a[1].z, 3.0f);  // the gap keeps the last position
    EXPECT_EQ(a[1].occlusion, 1.0);
    // The time follows from the frame rate, not from the Time column: 1 / 60 is 0.01667, while the
    // file says 0.017.
    EXPECT_NEAR(a[1].time, 1.0 / 60, 1e-9);
}

TEST_F(TrcTest, TheWriterWritesMillimetresEmptyGapsAndWholeColumns)
{
    SetExportCount(2);
    SetExportRate(60.0);
    KrzTimeValue start;
    start.SetSecondDouble(1.0);
    // One second at 60 Hz makes the original start frame 1 * 60 + 1 = 61 in the header below.
    ASSERT_TRUE(settings->SetTimeProp(KrzMotionOptions::ExportStart, start));
    const std::vector<double> times = {1.0, 1.0 + 1.0 / 60};
    // The occlusion values lie on both sides of the limit: 0.6 is written as a gap, while the 0.5
    // of the next marker still counts as valid. The names are chosen for their rewriting: the part
    // up to the colon is dropped, a tab becomes an underscore, and a name with nothing left
    // becomes "Unnamed".
    AddMarker(scene->GetRootNode(), "Actor1:LFHD", times, {KrzVector4(1, 2, 3, 0), KrzVector4(1.5, 2, 3, 0)}, {0.0, 0.6});
    AddMarker(scene->GetRootNode(), "tab\there", times, {KrzVector4(0.5, 0, -1, 0), KrzVector4(0.5, 0, -1, 0)}, {0.5, 0.0});
    AddMarker(scene->GetRootNode(), "Actor1:", times, {KrzVector4(0, 0, 0, 0), KrzVector4(0, 0, 0, 0)});
    const std::string path = Path("out.trc");
    ASSERT_TRUE(WriteTrc(path));
    // Positions are turned from centimetres to millimetres with five decimals, so 1 gives
    // 10.00000. The second time is 1 + 1/60, printed as 1.017. A gap keeps its three tabs, so the
    // columns after it stay in place.
    const std::string expected =
        "PathFileType\t4\t(X/Y/Z)\tMorvell\t\n"
        "DataRate\tCameraRate\tNumFrames\tNumMarkers\tUnits\tOrigDataRate\tOrigDataStartFrame\tOrigNumFrames\t\n"
        "60.00\t60.00\t2\t3\tmm\t60.00\t61\t2\t\n"
        "Frame#\tTime\tLFHD\t\t\ttab_here\t\t\tUnnamed\t\t\t\n"
        "\t\tX1\tY1\tZ1\tX2\tY2\tZ2\tX3\tY3\tZ3\t\n"
        "\n"
        "1\t1.000\t10.00000\t20.00000\t30.00000\t5.00000\t0.00000\t-10.00000\t0.00000\t0.00000\t0.00000 \n"
        "2\t1.017\t\t\t\t5.00000\t0.00000\t-10.00000\t0.00000\t0.00000\t0.00000 \n";
    EXPECT_EQ(ReadText(path), expected);

    // Gaps as valid data write every marker; the options step forces both options off.
    SetBool(KrzMotionOptions::ExportGapsAsValidData, true);
    ASSERT_TRUE(WriteTrc(path));
    // The occluded key now writes its own position, 1.5 cm as 15.00000.
    EXPECT_NE(ReadText(path).find("2\t1.017\t15.00000\t20.00000\t30.00000"), std::string::npos);
    ASSERT_TRUE(WriteTrc(path, true));
    // The fallback is the opposite of the expected value, so an option that is not there fails the
    // check as well.
    EXPECT_FALSE(settings->GetBoolProp(KrzMotionOptions::ExportGapsAsValidData, true));
    EXPECT_FALSE(settings->GetBoolProp(KrzMotionOptions::ExportFromGlobalPosition, true));

    // What the writer wrote reads back: names, millimetres to centimetres, gaps.
    ASSERT_TRUE(ReadTrc(path));
    // The file says "Unnamed", and the import adds the marker's number to it, counted from 1.
    EXPECT_EQ(ChildNames(Node("TRC:optical")), (std::vector<std::string>{"LFHD", "tab_here", "*Unnamed_3"}));
    const std::vector<MarkerKey> keys = Keys(Node("LFHD"), "out");
    ASSERT_EQ(keys.size(), 2u);
    // The second key was at 1.5, but the last write left it out as a gap, so the import repeats
    // the 1.0 of the frame before.
    EXPECT_FLOAT_EQ(keys[1].x, 1.0f);
    EXPECT_EQ(keys[1].occlusion, 1.0);
    EXPECT_EQ(KrzTrcEngine::FirstFrameNumber(KrzTimeValue(0), 60.0), 1);
}

TEST_F(TrcTest, TheRegistryExportsAndImportsTrc)
{
    AddMarker(scene->GetRootNode(), "LFHD", {0.0, 1.0 / 30}, {KrzVector4(1, 2, 3, 0), KrzVector4(4, 5, 6, 0)});
    // No frame count is set here. The take runs from the first key to the second, and two keys are
    // expected back.
    SetTake(0.0, 1.0 / 30);
    const std::string path = Path("registry.trc");
    KrzExporter* exporter = KrzExporter::Create(manager, "");
    // The -1 names no format, so the registry has to find one for the file itself.
    ASSERT_TRUE(exporter->Setup(path.c_str(), -1, settings)) << exporter->GetStatus().Message();
    EXPECT_TRUE(exporter->Export(scene)) << exporter->GetStatus().Message();
    exporter->Destroy();
    // rfind with position 0 tests only the start of the text, which leaves the rest of the file
    // open.
    EXPECT_EQ(ReadText(path).rfind("PathFileType\t4\t(X/Y/Z)\tMorvell\t\n", 0), 0u);

    KrzScene* imported = KrzScene::Create(manager, "imported");
    KrzImporter* importer = KrzImporter::Create(manager, "");
    ASSERT_TRUE(importer->Setup(path.c_str(), -1, settings)) << importer->GetStatus().Message();
    EXPECT_TRUE(importer->Import(imported)) << importer->GetStatus().Message();
    importer->Destroy();
    KrzNode* marker = Node("LFHD", imported);
    ASSERT_NE(marker, nullptr);
    EXPECT_STREQ(marker->GetParent()->GetName(), "TRC:optical");
    const std::vector<MarkerKey> keys = Keys(marker, "registry", imported);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_FLOAT_EQ(keys[1].y, 5.0f);
}

// Parsing needs no manager or scene, so this test does without the fixture. It has a suite name of
// its own because googletest does not allow TEST and TEST_F in one suite.
TEST(TrcTimeCodeTest, TimeCodeFilesParseIntoATimeOrAreInvalid)
{
    struct Case {
        std::string text;
        bool valid;
        double seconds;
    };
    const Case kCases[] = {
        {"1:0:0:12\nEBU\n25\n", true, 3600 + 12.0 / 25},
        {"1:0:0:12\nSMPTE\n10\n", false, 0},
        {"0:0:1:5\nSMPTE 30 drop\n30.0\n", true, 1 + 5.0 / 30},
        {"0:0:1:24\nsystem clock\n24\n", true, 2},
        {"0:0:1:5\nSystem Clock\n23\n", false, 0},
        {"0:0:1:5\nsmpte\n30\n", false, 0},
        {"0:0:1:25\nEBU\n25\n", false, 0},
        {"0:0:1:-1\nEBU\n25\n", false, 0},
        {"0:0:1\nEBU\n25\n", false, 0},
        {"99999999999:0:0:0\nEBU\n25\n", false, 0},
        {"0:0:1:5\nEBU\n", false, 0},
        {"0:0:1:5\nEBU\nfast\n", false, 0},
        {"0:0:1:5\nEBU\nnan\n", false, 0},
        {"0:0:1:5\r\nEBU\r\n25\r\n", true, 1 + 5.0 / 25},
        {std::string(300, ' ') + "0:0:1:5\nEBU\n25\n", false, 0},
    };
    for (const Case& entry : kCases) {
        SCOPED_TRACE(entry.text.substr(0, 40));
        // An arbitrary value, there to show that an invalid text leaves the caller's time as it
        // was.
        KrzTimeValue time(77);
        ASSERT_EQ(KrzParseTimeCodeText(entry.text.data(), entry.text.size(), time), entry.valid);
        if (entry.valid) {
            EXPECT_NEAR(time.GetSecondDouble(), entry.seconds, 1e-6);
        } else {
            EXPECT_EQ(time.Get(), 77);
        }
    }
}

TEST_F(TrcTest, TheTimeCodeFileSetsTheStartOnlyWhenLoadingIsOn)
{
    const std::string path = TrcFile("A\t\t", 1, {"1\t0\t1\t2\t3"});
    // The companion has the name of the TRC file with the extension .tc and lies in the same
    // folder.
    WriteText("test.tc", "1:0:0:12\nEBU\n25\n");
    // Both switches outlive the test, so their values are kept here and put back after the loop.
    // The two checks that follow also pin the defaults: lookup on, loading off.
    const bool lookup = KrzGetTimeCodeLookup();
    const bool loading = KrzGetTimeCodeLoading();
    EXPECT_TRUE(lookup);
    EXPECT_FALSE(loading);
    struct Case {
        bool lookup;
        bool loading;
        double start;
    };
    // The file's own start is 0, from original frame 1. Only with both switches on does the time
    // code replace it, giving 3600.48 s; loading without lookup changes nothing.
    const Case kCases[] = {{true, false, 0.0}, {true, true, 3600 + 12.0 / 25}, {false, true, 0.0}};
    for (const Case& entry : kCases) {
        SCOPED_TRACE(std::to_string(entry.lookup) + std::to_string(entry.loading));
        KrzSetTimeCodeLookup(entry.lookup);
        KrzSetTimeCodeLoading(entry.loading);
        // The reader is driven by hand because the test needs only the options step, which is
        // where the start reaches the settings; no scene is read.
        KrzTrcReader reader(manager, 0, &status);
        reader.SetSettingsTree(settings);
        ASSERT_TRUE(reader.OpenFile(path.c_str()));
        ASSERT_TRUE(reader.GetOptions(true));
        EXPECT_NEAR(settings->GetTimeProp(KrzMotionOptions::ImportStart, KrzTimeValue(0)).GetSecondDouble(), entry.start, 1e-6);
    }
    KrzSetTimeCodeLookup(lookup);
    KrzSetTimeCodeLoading(loading);
}

} // namespace
