// The C3D engine, reader and writer: header outputs and the structure checks, axis placement,
// units, labels and prefixes, analog skipping, cut files, the start time code, what the writer
// writes (labels, descriptions, the section's block count) and what it refuses.
#include "KrzC3dTestSupport.h"
#include "KrzMotionTestSupport.h"

#include "formats/motion/KrzC3dEngine.h"
#include "formats/motion/KrzC3dFormat.h"

#include <cmath>
#include <cstdio>
#include <map>

namespace {

using namespace krzsdk;
using krztest::C3dBytes;
using krztest::MarkerKey;

// Receives what ReadHeader passes out through its reference parameters. The defaults stay in place
// when the file cannot even be opened.
struct Header {
    std::int32_t markers = 0;
    KrzTimeValue start;
    std::int32_t frames = 0;
    double rate = 0.0;
    double scale = 0.0;
};

// Most tests describe a file in a C3dBytes, let Save build it, and read it either at the engine,
// to see names and raw frames, or through the reader, to see the scene. The file's stem becomes
// the take's name, hence "made" wherever keys are fetched from a file saved under the default
// name.
class C3dTest : public krztest::MotionTest {
protected:
    std::string Save(const C3dBytes& bytes, const std::string& name = "made.c3d")
    {
        return WriteText(name, bytes.Build());
    }
    // An engine over the file with its header read (false when it fails).
    bool OpenEngine(KrzC3dEngine& engine, const std::string& path, Header& header)
    {
        // The engine must have its header read before names or frames, because the marker count
        // passed to those calls comes from it.
        return engine.Open(path.c_str(), "rb") &&
               engine.ReadHeader(header.markers, header.start, header.frames, header.rate, header.scale);
    }
    // The names and first frame of a file.
    bool ReadFirstFrame(const std::string& path, std::vector<std::string>& names, KrzArray<KrzVector4>& frame,
                        bool actorPrefix = true, KrzC3dEngine** kept = nullptr)
    {
        auto* engine = new KrzC3dEngine(settings);
        Header header;
        KrzMotionNameList list;
        KrzTimeValue time;
        std::int32_t number = 0;
        // The order is fixed: header, names, then frames. Each step uses the marker count from the
        // first one, and a failure ends the chain.
        const bool read = OpenEngine(*engine, path, header) && engine->ReadMarkerNames(list, header.markers, actorPrefix) &&
                          engine->ReadFrame(frame, header.markers, time, number, KrzTimeValue(1), false);
        // Names are copied out even when the read failed; callers check the result first.
        for (std::int32_t i = 0; i < list.GetCount(); ++i) names.push_back(list.At(i).Text());
        // With kept given the engine goes to the caller, who must delete it, also when the read
        // failed. Without it the engine ends here and lets go of the file.
        if (kept != nullptr) {
            *kept = engine;
        } else {
            delete engine;
        }
        return read;
    }
    bool ReadC3d(const std::string& path, bool withOptions = true, KrzScene* into = nullptr)
    {
        return Read<KrzC3dReader>(path, withOptions, into);
    }
    // One real point (1, 2, 3) in centimetres with the records given.
    static C3dBytes OnePoint(const std::string& records)
    {
        C3dBytes bytes;
        // The records given follow the POINT group and its UNITS, so those of a test belong to
        // group 1 when they carry that id.
        bytes.records = C3dBytes::Group("POINT", 1) + C3dBytes::Text("UNITS", 1, "cm") + records;
        bytes.data = C3dBytes::RealPoint(1, 2, 3);
        return bytes;
    }
};

TEST_F(C3dTest, TheHeaderGivesStartFramesAndRate)
{
    C3dBytes bytes = OnePoint("");
    bytes.firstFrame = 1;
    bytes.lastFrame = 500;
    bytes.rate = 100.0f;
    KrzC3dEngine engine(settings);
    Header header;
    ASSERT_TRUE(OpenEngine(engine, Save(bytes), header));
    EXPECT_EQ(header.markers, 1);
    // The start is the first frame over the rate: 1 / 100 = 0.01 s.
    EXPECT_NEAR(header.start.GetSecondDouble(), 0.01, 1e-9);
    // The count includes both ends, 500 - 1 + 1. It comes from the header alone, as the data given
    // is a single point.
    EXPECT_EQ(header.frames, 500);
    EXPECT_EQ(header.rate, 100.0);
    EXPECT_EQ(header.scale, 1.0);
    // Blocks are counted from 0 here but from 1 in the file, so block 1 is the parameter section
    // at byte 512, ready for reading the names.
    EXPECT_EQ(engine.CurrentBlock(), 1);
    // Again from the start: the header is read twice per import.
    ASSERT_TRUE(engine.ReadHeader(header.markers, header.start, header.frames, header.rate, header.scale));
    EXPECT_EQ(header.frames, 500);
}

// Each case breaks one relation between the header's fields or with the file's length. Both the
// engine and the whole reader must refuse it, and since the scene is shared by all cases it must
// still be empty after the last one.
TEST_F(C3dTest, BrokenHeadersAreCorrupted)
{
    struct Case {
        const char* what;
        int parameterBlock;
        int dataStart;
        int points;
        int first;
        int last;
        std::size_t cut;  // bytes kept (0: all)
    };
    // Block n starts at byte (n - 1) * 512. Data start 9 means byte 4096 in a file of 1536 bytes,
    // and parameter block 7 means byte 3072 in a file of 600.
    const Case kCases[] = {
        {"parameter block 0", 0, 3, 1, 1, 1, 0},
        {"data start 0", 2, -1, 1, 1, 1, 0},
        {"data start in the parameter block", 2, 2, 1, 1, 1, 0},
        {"data before the parameters", 3, 2, 1, 1, 1, 0},
        {"no points", 2, 0, 0, 1, 1, 0},
        {"last frame before the first", 2, 0, 1, 5, 4, 0},
        {"data past the end", 2, 9, 1, 1, 1, 1536},
        {"65535 points in a short file", 2, 0, 65535, 1, 1, 0},
        {"parameter block past the end", 7, 8, 1, 1, 1, 600},
    };
    for (const Case& entry : kCases) {
        SCOPED_TRACE(entry.what);
        C3dBytes bytes = OnePoint("");
        // A zero block cannot be asked of the builder: the file is built with a valid value and
        // the byte is cleared afterwards.
        bytes.parameterBlock = entry.parameterBlock == 0 ? 2 : entry.parameterBlock;
        // In the table 0 leaves the data start to the builder, while -1 asks for a real zero,
        // written into bytes 16 and 17 below.
        bytes.dataStart = entry.dataStart < 0 ? 0 : entry.dataStart;
        bytes.points = entry.points;
        bytes.firstFrame = entry.first;
        bytes.lastFrame = entry.last;
        std::string file = bytes.Build();
        if (entry.parameterBlock == 0) file[0] = 0;
        if (entry.dataStart < 0) file[16] = file[17] = 0;
        // The cut comes last, so the header still describes the longer file.
        if (entry.cut != 0) file.resize(entry.cut);
        const std::string path = WriteText("broken.c3d", file);
        KrzC3dEngine engine(settings);
        Header header;
        EXPECT_FALSE(OpenEngine(engine, path, header));
        EXPECT_FALSE(ReadC3d(path));
        EXPECT_STREQ(status.Message(), KrzMotionStatus::Corrupted);
        EXPECT_EQ(scene->GetRootNode()->GetChildCount(), 0);
    }
}

// The file point is always (1, 2, 3), three different values, so each expected coordinate shows
// which file axis it came from and with which sign. Without screen axes the file's z becomes the
// scene's y, its y becomes z, and its x is negated.
TEST_F(C3dTest, ScreenAxesPlaceTheFilePoint)
{
    struct Case {
        std::string records;
        KrzVector4 marker;
    };
    // Only the second row spells out the axes that apply by default. The last one, with a
    // lower-case letter and an odd sign, must give that same placement.
    const Case kCases[] = {
        {"", KrzVector4(-1, 3, 2, 0)},
        {C3dBytes::Text("X_SCREEN", 1, "+X") + C3dBytes::Text("Y_SCREEN", 1, "+Z"), KrzVector4(-1, 3, 2, 0)},
        {C3dBytes::Text("X_SCREEN", 1, "+Y") + C3dBytes::Text("Y_SCREEN", 1, "+Z"), KrzVector4(3, -1, 2, 0)},
        {C3dBytes::Text("X_SCREEN", 1, "-Y"), KrzVector4(-3, 1, 2, 0)},
        {C3dBytes::Text("X_SCREEN", 1, "x") + C3dBytes::Text("Y_SCREEN", 1, "?Z"), KrzVector4(-1, 3, 2, 0)},
    };
    for (const Case& entry : kCases) {
        SCOPED_TRACE(entry.records);
        std::vector<std::string> names;
        KrzArray<KrzVector4> frame;
        KrzC3dEngine* engine = nullptr;
        ASSERT_TRUE(ReadFirstFrame(Save(OnePoint(entry.records)), names, frame, true, &engine));
        ASSERT_EQ(frame.GetCount(), 1);
        EXPECT_DOUBLE_EQ(frame[0].x, entry.marker.x);
        EXPECT_DOUBLE_EQ(frame[0].y, entry.marker.y);
        EXPECT_DOUBLE_EQ(frame[0].z, entry.marker.z);
        EXPECT_EQ(frame[0].w, 0.0);
        // An entry's size tells, counted from 1, which scene axis the file coordinate goes to, and
        // its sign whether it is turned over. With -2, 3, -1 the file's z = 3 lands in x as -3 and
        // y = 2 in z. The file's x is negated in addition, so its two signs cancel and 1 lands in
        // y.
        if (entry.records.find("-Y") != std::string::npos) {
            EXPECT_EQ(engine->axisMap[0], -2);
            EXPECT_EQ(engine->axisMap[1], 3);
            EXPECT_EQ(engine->axisMap[2], -1);
        }
        delete engine;
    }
}

// A point at x = 10 comes back as -10 times the factor, the sign being that of the default axes.
TEST_F(C3dTest, UnitsScaleToCentimetres)
{
    struct Case {
        const char* units;
        double factor;
    };
    // Case does not matter, and a unit that is not known, such as yd, counts as millimetres.
    const Case kCases[] = {{"m", 100.0}, {"mm", 0.1}, {"MM", 0.1}, {"cm", 1.0}, {"in", 2.54},
                           {"ft", 30.48}, {"mM", 0.1}, {"yd", 0.1}};
    for (const Case& entry : kCases) {
        SCOPED_TRACE(entry.units);
        C3dBytes bytes;
        bytes.records = C3dBytes::Group("POINT", 1) + C3dBytes::Text("UNITS", 1, entry.units);
        bytes.data = C3dBytes::RealPoint(10, 0, 0);
        std::vector<std::string> names;
        KrzArray<KrzVector4> frame;
        ASSERT_TRUE(ReadFirstFrame(Save(bytes), names, frame));
        EXPECT_NEAR(frame[0].x, -10.0 * entry.factor, 1e-9);
    }
    // Units that are no text change nothing.
    C3dBytes numeric;
    numeric.records = C3dBytes::Integers("UNITS", 1, {109});
    numeric.data = C3dBytes::RealPoint(10, 0, 0);
    std::vector<std::string> names;
    KrzArray<KrzVector4> frame;
    ASSERT_TRUE(ReadFirstFrame(Save(numeric), names, frame));
    // The result is the millimetre factor again: -10 * 0.1.
    EXPECT_NEAR(frame[0].x, -1.0, 1e-9);
}

// Three unusable LABELS come before the good one: one in another group, one of integers and one
// whose texts have no width. The search must pass over each of them instead of stopping at the
// first matching name.
TEST_F(C3dTest, LabelsGiveAtMost255NamesEachAndTheRestAreNumbered)
{
    // 256 texts need two dimensions besides the width (a size is one byte).
    const auto LabelBlock = [](const std::vector<std::string>& texts) {
        std::string data;
        for (const std::string& text : texts) data += (text + "     ").substr(0, 5);
        // The width comes first: 5 characters, then 128 * 2 = 256 texts.
        return C3dBytes::Parameter("LABELS", 1, -1, {5, 128, 2}, data);
    };
    std::vector<std::string> first;
    std::vector<std::string> second;
    for (int i = 0; i < 256; ++i) first.push_back('A' + std::to_string(i));
    for (int i = 0; i < 44; ++i) second.push_back('B' + std::to_string(i));
    C3dBytes bytes;
    bytes.points = 300;
    bytes.records = C3dBytes::Group("POINT", 1) + C3dBytes::Texts("LABELS", 2, {"WRONG"}, 5) +
                    C3dBytes::Integers("LABELS", 1, {1, 2}) + C3dBytes::Parameter("LABELS", 1, -1, {0, 3}, "") +
                    LabelBlock(first) + C3dBytes::Texts("LABELS2", 1, second, 4);
    for (int i = 0; i < 300; ++i) bytes.data += C3dBytes::RealPoint(float(i), 0, 0);
    std::vector<std::string> names;
    KrzArray<KrzVector4> frame;
    ASSERT_TRUE(ReadFirstFrame(Save(bytes), names, frame));
    ASSERT_EQ(names.size(), 300u);
    EXPECT_EQ(names[0], "A0");
    EXPECT_EQ(names[254], "A254");
    // The 256th text of the first block, A255, is dropped, so LABELS2 continues at index 255.
    EXPECT_EQ(names[255], "B0");
    EXPECT_EQ(names[298], "B43");
    // 255 + 44 names cover the indices 0 to 298. The last marker has no label and gets its own
    // index with four digits.
    EXPECT_EQ(names[299], "0299");
    EXPECT_EQ(frame.GetCount(), 300);
    // The file names no units, so the millimetre factor applies: -299 * 0.1.
    EXPECT_DOUBLE_EQ(frame[299].x, -29.9);
}

// When prefixes are dropped, only the part up to the first colon goes; colons that remain become
// underscores. So a:b:c gives b_c, or a_b_c when the prefix is kept.
TEST_F(C3dTest, ActorPrefixesAreDroppedUnlessTheFileUsesThem)
{
    const std::string labels = C3dBytes::Texts("LABELS", 1, {"Actor:LFHD", "a:b:c", "plain"}, 10);
    struct Case {
        bool usesPrefixes;
        bool actorPrefix;
        std::vector<std::string> names;
    };
    // The prefix stays only if the file has the parameter and the caller asks for prefixes.
    const Case kCases[] = {
        {false, true, {"LFHD", "b_c", "plain"}},
        {true, true, {"Actor_LFHD", "a_b_c", "plain"}},
        {true, false, {"LFHD", "b_c", "plain"}},
    };
    for (const Case& entry : kCases) {
        C3dBytes bytes;
        bytes.points = 3;
        // The value stored is 0 and still counts: the parameter's presence decides, not what it
        // holds.
        bytes.records = C3dBytes::Group("POINT", 1) + labels +
                        (entry.usesPrefixes ? C3dBytes::Integers("USES_PREFIXES", 1, {0}) : "");
        for (int i = 0; i < 3; ++i) bytes.data += C3dBytes::RealPoint(1, 1, 1);
        std::vector<std::string> names;
        KrzArray<KrzVector4> frame;
        ASSERT_TRUE(ReadFirstFrame(Save(bytes), names, frame, entry.actorPrefix));
        EXPECT_EQ(names, entry.names);
    }
}

TEST_F(C3dTest, AnalogDataIsSkippedAfterEachFrame)
{
    for (bool real : {false, true}) {
        SCOPED_TRACE(real);
        C3dBytes bytes;
        bytes.points = 1;
        bytes.analog = 8;
        bytes.lastFrame = 2;
        // A negative scale marks real data, a positive one integer data.
        bytes.scale = real ? -1.0f : 1.0f;
        bytes.records = C3dBytes::Group("POINT", 1) + C3dBytes::Text("UNITS", 1, "cm");
        for (int f = 1; f <= 2; ++f) {
            bytes.data += real ? C3dBytes::RealPoint(float(f), 0, 0) : C3dBytes::IntegerPoint(f, 0, 0);
            // Eight samples take 4 bytes each in the real format and 2 in the integer one. The
            // filler is not zero, so a skip of the wrong length would put it into the second
            // frame's point and spoil the x checked below.
            bytes.data += std::string(real ? 32 : 16, '\x7F');
        }
        ASSERT_TRUE(ReadC3d(Save(bytes))) << status.Message();
        const std::vector<MarkerKey> keys = Keys(Node("0000"), "made");
        ASSERT_EQ(keys.size(), 2u);
        EXPECT_DOUBLE_EQ(keys[1].x, -2.0);
    }
}

// Two markers in three frames need six points and the file has five. The first two frames are
// complete, but they must not reach the scene either.
TEST_F(C3dTest, ACutDataSectionFailsTheRead)
{
    C3dBytes bytes = OnePoint("");
    bytes.points = 2;
    bytes.lastFrame = 3;
    bytes.data = C3dBytes::RealPoint(1, 1, 1) + C3dBytes::RealPoint(2, 2, 2) + C3dBytes::RealPoint(3, 3, 3) +
                 C3dBytes::RealPoint(4, 4, 4) + C3dBytes::RealPoint(5, 5, 5);
    const std::string path = Save(bytes);
    EXPECT_FALSE(ReadC3d(path));
    EXPECT_STREQ(status.Message(), KrzMotionStatus::Corrupted);
    EXPECT_EQ(scene->GetRootNode()->GetChildCount(), 0);
    // The whole file reads.
    bytes.data += C3dBytes::RealPoint(6, 6, 6);
    EXPECT_TRUE(ReadC3d(Save(bytes, "whole.c3d"))) << status.Message();
}

// Every point is present here and only samples that nobody keeps are missing. Moving the file
// position past the end does not fail by itself, so the reader has to notice the short file in
// another way.
TEST_F(C3dTest, AFileCutBeforeTheLastFramesAnalogSamplesFailsTheRead)
{
    // One real point and 124 analog reals: each frame fills one block, so the last frame's
    // analog samples end on a block edge.
    C3dBytes bytes = OnePoint("");
    bytes.analog = 124;
    bytes.lastFrame = 2;
    // A point takes 16 bytes and the samples 124 * 4 = 496, together 512. The second frame has its
    // point but none of its samples.
    bytes.data = C3dBytes::RealPoint(1, 1, 1) + std::string(496, '\0') + C3dBytes::RealPoint(2, 2, 2);
    EXPECT_FALSE(ReadC3d(Save(bytes)));
    EXPECT_STREQ(status.Message(), KrzMotionStatus::Corrupted);
    EXPECT_EQ(scene->GetRootNode()->GetChildCount(), 0);
    // The whole file reads.
    bytes.data += std::string(496, '\0');
    EXPECT_TRUE(ReadC3d(Save(bytes, "whole.c3d"))) << status.Message();
}

TEST_F(C3dTest, ARecordChainIntoACutLastBlockEndsThere)
{
    // The last parameter links to the first byte of the data block, whose point reads as a record
    // (name length 1, id 1, name "A", next 200) reaching past the file's end.
    C3dBytes bytes;
    bytes.scale = 1.0f;
    bytes.records = C3dBytes::Group("POINT", 1) + C3dBytes::Text("UNITS", 1, "cm");
    // Offset of PAD's link field: the section at 512, its 4-byte head, the records so far, then
    // PAD's length and id bytes and its three letters. A link counts from its own field, so 1024 -
    // nextAt leads exactly to byte 1024.
    const int nextAt = 512 + 4 + int(bytes.records.size()) + 2 + 3;
    bytes.records += C3dBytes::Parameter("PAD", 1, 0, {}, "", 1024 - nextAt);
    // Block 3 starts at byte 1024, where the link points.
    bytes.dataStart = 3;
    bytes.data = C3dBytes::IntegerPoint(0x0101, 0xC841, 0);
    const std::string path = Save(bytes);
    // 1024 bytes and one integer point of 8. The false record's link field is at 1027, so its
    // target of 1227 lies beyond the end and the chain has to stop without failing the read.
    ASSERT_EQ(bytes.Build().size(), 1032u);
    // The options step looks for the time code along the same chain.
    ASSERT_TRUE(ReadC3d(path)) << status.Message();
    const std::vector<MarkerKey> keys = Keys(Node("0000"), "made");
    ASSERT_EQ(keys.size(), 1u);
    // The same bytes are still read as a point: 0x0101 is 257, negated by the default axes.
    EXPECT_DOUBLE_EQ(keys[0].x, -257.0);
}

TEST_F(C3dTest, TheTimeCodeAddsToTheStart)
{
    struct Case {
        std::vector<int> parts;
        double added;
    };
    KrzTimeValue code;
    code.SetTime(0, 1, 2, 3, 0, KrzTimeMode::Default);
    // Four parts are needed, so three add nothing. A fifth is ignored: the 9 is absent from the
    // expected time, which holds 1 minute, 2 seconds and 3 frames.
    const Case kCases[] = {{{1, 0, 0, 0}, 3600.0}, {{0, 1, 2, 3, 9}, code.GetSecondDouble()}, {{1, 0, 0}, 0.0}};
    for (const Case& entry : kCases) {
        SCOPED_TRACE(entry.parts.size());
        // New settings for each case, so an import start left by the one before cannot pass for
        // this one's.
        TearDown();
        SetUp();
        C3dBytes bytes = OnePoint(C3dBytes::Group("TIMECODE", 2) + C3dBytes::Integers("TIMECODES", 2, entry.parts));
        bytes.firstFrame = 50;
        bytes.lastFrame = 50;
        bytes.rate = 100.0f;
        KrzStatus local;
        KrzC3dReader reader(manager, 0, &local);
        reader.SetSettingsTree(settings);
        ASSERT_TRUE(reader.OpenFile(Save(bytes).c_str()));
        // The options step puts start and prefix choice into the settings, so they can be checked
        // before anything is imported.
        ASSERT_TRUE(reader.GetOptions(true));
        const double start = settings->GetTimeProp(KrzMotionOptions::ImportStart, KrzTimeValue(0)).GetSecondDouble();
        // Frame 50 at 100 per second gives 0.5 s, and the time code comes on top: 3600.5 s in the
        // first case.
        EXPECT_NEAR(start, 0.5 + entry.added, 1e-6);
        EXPECT_TRUE(settings->GetBoolProp(KrzMotionOptions::ImportActorPrefix, false));
        // The read that follows is not disturbed.
        ASSERT_TRUE(reader.ReadDocument(scene)) << local.Message();
        EXPECT_NE(Node("0000"), nullptr);
    }
}

// Looks at written files from outside the reader: Parameters walks the record chain with the
// low-level file class, so a test can see ids, padding and block counts that an import hides.
class C3dWriterTest : public C3dTest {
protected:
    // The records of a written file's parameter section, by name: group id and texts.
    struct Parameter {
        int id = 0;
        std::vector<std::string> texts;
        double number = 0.0;
    };
    // The caller supplies the file object and can check its header fields after the walk. A
    // section that cannot be reached gives an empty map.
    std::map<std::string, Parameter> Parameters(const std::string& path, KrzC3dFile& file)
    {
        std::map<std::string, Parameter> found;
        file.Attach(std::fopen(path.c_str(), "rb"));
        // Set by hand before the header is read, because it decides how the numbers in it are
        // decoded.
        file.fileType = KrzC3dDec;
        // The parameter block is numbered from 1 and SeekBlock from 0. The 4 bytes skipped are the
        // section's own head, before the first record.
        if (!file.ReadHeader(nullptr) || !file.SeekBlock(file.parameterBlock - 1) || !file.SkipBytes(4)) return found;
        KrzC3dRecord record;
        while (file.NextRecord(record)) {
            // Records are stored by name alone, so a name used in two groups would share one
            // entry.
            Parameter& parameter = found[record.name];
            parameter.id = record.id;
            parameter.number = record.value.GetDouble();
            // Only a two-dimensional text parameter is a list of texts; its outer dimension is the
            // number of texts.
            if (record.value.GetType() != KrzC3dValue::Char || record.value.GetDimensionCount() != 2) continue;
            for (int i = 0; i < record.value.DimensionSize(0); ++i) {
                const KrzC3dValue text = record.value.Element(i);
                // The texts have a fixed width, so the length is passed along and padding blanks
                // stay visible to the tests.
                parameter.texts.emplace_back(text.Text(), text.ByteCount());
            }
        }
        return found;
    }
};

// 300 names exceed the 255 that one parameter can list, so the writer has to split them into 255
// and 45, and the descriptions likewise.
TEST_F(C3dWriterTest, ThreeHundredMarkersGiveTwoLabelAndDescriptionParameters)
{
    const std::string path = Path("written.c3d");
    KrzMotionNameList names;
    std::vector<KrzVector4> frame;
    for (int i = 0; i < 300; ++i) {
        names.Add(('M' + std::to_string(i)).c_str());
        // Every seventh marker is occluded, starting with the first, so both states pass through
        // the file.
        frame.push_back(KrzVector4(i, -i, 0.5 * i, i % 7 == 0 ? 1.0 : 0.0));
    }
    {
        KrzC3dEngine engine(settings);
        ASSERT_TRUE(engine.Open(path.c_str(), "wb"));
        KrzTimeValue start;
        start.SetSecondDouble(1.0);
        ASSERT_TRUE(engine.WriteHeader(300, start, 2, 30.0, 1.0));
        ASSERT_TRUE(engine.WriteMarkerNames(names));
        ASSERT_TRUE(engine.WriteFrame(frame.data(), 300, start, 1));
        ASSERT_TRUE(engine.WriteFrame(frame.data(), 300, start, 2));
        ASSERT_TRUE(engine.WriteEnd());
        // The file must be closed before its bytes are read back below.
        ASSERT_TRUE(engine.Close());
    }
    const std::string bytes = ReadText(path);
    ASSERT_GT(bytes.size(), 1024u);
    EXPECT_EQ(bytes.substr(0, 2), std::string("\x02\x50", 2));
    EXPECT_EQ(bytes.substr(512, 4).substr(0, 2), std::string("\x01\x50", 2));
    EXPECT_EQ(bytes[515], char(85));
    KrzC3dFile file;
    const auto parameters = Parameters(path, file);
    // A start of 1 s at 30 frames per second is frame 30, and two frames end at 31.
    EXPECT_EQ(file.firstFrame, 30);
    EXPECT_EQ(file.lastFrame, 31);
    EXPECT_FLOAT_EQ(file.scale, KrzC3dEngine::kIntegerScale);
    // The section's block count covers the blocks between the header and the data. It is a single
    // byte, read as unsigned because char may be signed.
    EXPECT_EQ(std::uint8_t(bytes[514]), file.dataStart - 2);
    // Nothing follows the last frame: two frames of 300 integer points at 8 bytes end the file.
    EXPECT_EQ(bytes.size(), std::size_t(file.dataStart - 1) * 512 + 2 * 300 * 8);
    ASSERT_EQ(parameters.count("LABELS"), 1u);
    ASSERT_EQ(parameters.count("LABELS2"), 1u);
    EXPECT_EQ(parameters.at("LABELS").texts.size(), 255u);
    EXPECT_EQ(parameters.at("LABELS2").texts.size(), 45u);
    EXPECT_EQ(parameters.at("LABELS").texts[0], "M0   ");  // the longest name plus one
    EXPECT_EQ(parameters.at("LABELS2").texts[44], "M299 ");
    EXPECT_EQ(parameters.at("DESCRIPTIONS").texts.size(), 255u);
    EXPECT_EQ(parameters.at("DESCRIPTIONS2").texts.size(), 45u);
    EXPECT_EQ(parameters.at("DESCRIPTIONS").texts[3], std::string(32, ' '));
    EXPECT_EQ(parameters.at("DATA_START").number, file.dataStart);
    EXPECT_EQ(parameters.at("USED").number, 300);
    EXPECT_EQ(parameters.at("FRAMES").number, 2);
    // A group's record carries its id negated, its parameters the positive one.
    EXPECT_EQ(parameters.at("POINT").id, -1);
    EXPECT_EQ(parameters.at("UNITS").id, 1);

    // Our reader finds every name and point again.
    std::vector<std::string> read;
    KrzArray<KrzVector4> first;
    ASSERT_TRUE(ReadFirstFrame(path, read, first));
    ASSERT_EQ(read.size(), 300u);
    EXPECT_EQ(read[299], "M299");
    for (int i = 0; i < 300; ++i) {
        // Occluded markers are checked as well: their positions survive along with the flag.
        EXPECT_NEAR(first[i].x, frame[std::size_t(i)].x, 0.0145);
        EXPECT_NEAR(first[i].y, frame[std::size_t(i)].y, 0.0145);
        EXPECT_NEAR(first[i].z, frame[std::size_t(i)].z, 0.0145);
        EXPECT_EQ(first[i].w, frame[std::size_t(i)].w);
    }
}

// The last frame number, first + count - 1, must not pass 65535, and the first is the start times
// the rate, rounded. An empty range and a start before zero are refused too.
TEST_F(C3dWriterTest, TheFrameRangeMustFitTheHeader)
{
    struct Case {
        double start;
        double rate;
        int count;
        bool accepted;
    };
    // From frame 30, 65506 frames end at exactly 65535 and one more does not fit. 1.49 rounds to
    // frame 1, where 65535 frames still fit; 1.51 rounds to 2 and they end at 65536. From zero the
    // limit is 65535 frames as well.
    const Case kCases[] = {
        {1.0, 30.0, 65506, true}, {1.0, 30.0, 65507, false}, {0.0, 30.0, 65535, true},
        {0.0, 30.0, 65536, false}, {0.0, 30.0, 0, false},    {-1.0, 30.0, 10, false},
        {1.49 / 30.0, 30.0, 65535, true}, {1.51 / 30.0, 30.0, 65535, false},
    };
    for (const Case& entry : kCases) {
        SCOPED_TRACE(entry.count);
        KrzTimeValue start;
        start.SetSecondDouble(entry.start);
        settings->SetTimeProp(KrzMotionOptions::ExportStart, start);
        SetExportCount(entry.count);
        SetExportRate(entry.rate);
        settings->GetExportInfo().SetTimeModeOrRate(KrzTimeMode::Default, entry.rate);
        KrzStatus local;
        KrzC3dWriter writer(manager, 0, &local);
        writer.SetSettingsTree(settings);
        EXPECT_EQ(writer.CheckFrameRange(scene), entry.accepted);
        if (!entry.accepted) {
            EXPECT_EQ(local.code, KrzStatusCode::UnknownError);
            EXPECT_STREQ(local.Message(), "Vicon C3D only support frame range [0, 65536]");
        }
    }
}

// The failure comes from a single value in the second frame, after other data has been accepted,
// and still must leave the old file as it was.
TEST_F(C3dWriterTest, WhatTheFormatCannotHoldFailsNamingTheMarker)
{
    const std::string path = WriteText("kept.c3d", "old contents");
    AddMarker(scene->GetRootNode(), "Near", {0.0, 1.0 / 30}, {KrzVector4(1, 2, 3, 0), KrzVector4(1, 2, 3, 0)});
    // Only x in the second frame is too large for the integer format; all other values fit.
    AddMarker(scene->GetRootNode(), "Far", {0.0, 1.0 / 30}, {KrzVector4(1, 2, 3, 0), KrzVector4(1e4, 2, 3, 0)});
    SetTake(0.0, 1.0 / 30);
    SetExportCount(2);
    SetExportRate(30.0);
    ASSERT_FALSE(Write<KrzC3dWriter>(path, false, scene));
    EXPECT_EQ(status.code, KrzStatusCode::UnknownError);
    EXPECT_NE(std::string(status.Message()).find("\"Far\""), std::string::npos) << status.Message();
    EXPECT_EQ(ReadText(path), "old contents");
    // The real format holds it.
    SetBool(KrzMotionOptions::ExportC3DRealFormat, true);
    ASSERT_TRUE(Write<KrzC3dWriter>(path, false, scene)) << status.Message();
    KrzScene* back = KrzScene::Create(manager, "back");
    ASSERT_TRUE(ReadC3d(path, true, back)) << status.Message();
    const std::vector<MarkerKey> keys = Keys(Node("Far", back), "kept", back);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_NEAR(keys[1].x, 1e4, 1e-2);
    // The replaced file is the only entry, so neither the failed nor the successful write left
    // another one behind.
    EXPECT_EQ(FolderEntries().size(), 1u);

    // Too many markers and too long a name, at the engine.
    KrzString failure;
    KrzC3dEngine engine(settings, &failure);
    ASSERT_TRUE(engine.Open(Path("engine.c3d").c_str(), "wb"));
    // One marker more than a 16-bit count can hold.
    EXPECT_FALSE(engine.WriteHeader(65536, KrzTimeValue(0), 1, 30.0, 1.0));
    EXPECT_NE(std::string(failure.Text()).find("65535"), std::string::npos);
    KrzC3dEngine named(settings, &failure);
    ASSERT_TRUE(named.Open(Path("named.c3d").c_str(), "wb"));
    ASSERT_TRUE(named.WriteHeader(1, KrzTimeValue(0), 1, 30.0, 1.0));
    KrzMotionNameList names;
    // A label is stored one character wider than the longest name, and a width is one byte, so 254
    // letters are the most that fit.
    names.Add(std::string(255, 'n').c_str());
    EXPECT_FALSE(named.WriteMarkerNames(names));
    EXPECT_NE(std::string(failure.Text()).find("254"), std::string::npos);
    // After a failed step closing must report failure too and leave no file under the final name.
    EXPECT_FALSE(named.Close());
    EXPECT_FALSE(std::filesystem::exists(Path("named.c3d")));
}

TEST_F(C3dWriterTest, WriteOptionsForceTheRealFormatAndTheRegistryMakesBoth)
{
    KrzC3dWriter writer(manager, 0, &status);
    writer.SetSettingsTree(settings);
    writer.SetDefaultOptions();
    // Each query passes the opposite of the expected value as its fallback, so a property that was
    // never set would fail the check.
    EXPECT_TRUE(settings->GetBoolProp(KrzMotionOptions::ExportC3DRealFormat, false));
    EXPECT_FALSE(settings->GetBoolProp(KrzMotionOptions::ExportFromGlobalPosition, true));
    EXPECT_FALSE(settings->GetBoolProp(KrzMotionOptions::ExportGapsAsValidData, true));

    AddMarker(scene->GetRootNode(), "LFHD", {0.0, 1.0 / 30}, {KrzVector4(1, 2, 3, 0), KrzVector4(4, 5, 6, 0)});
    SetTake(0.0, 1.0 / 30);
    const std::string path = Path("registry.c3d");
    KrzExporter* exporter = KrzExporter::Create(manager, "");
    // The format is given as -1 here and in the import below, so no writer or reader is named by
    // the test.
    ASSERT_TRUE(exporter->Setup(path.c_str(), -1, settings)) << exporter->GetStatus().Message();
    EXPECT_TRUE(exporter->Export(scene)) << exporter->GetStatus().Message();
    exporter->Destroy();
    KrzScene* imported = KrzScene::Create(manager, "imported");
    KrzImporter* importer = KrzImporter::Create(manager, "");
    ASSERT_TRUE(importer->Setup(path.c_str(), -1, settings)) << importer->GetStatus().Message();
    EXPECT_TRUE(importer->Import(imported)) << importer->GetStatus().Message();
    importer->Destroy();
    KrzNode* marker = Node("LFHD", imported);
    ASSERT_NE(marker, nullptr);
    // The imported marker hangs under the reference node the reader makes, not directly under the
    // root.
    EXPECT_STREQ(marker->GetParent()->GetName(), "C3D:optical");
    const std::vector<MarkerKey> keys = Keys(marker, "registry", imported);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_NEAR(keys[1].y, 5.0, 0.0145);
}

} // namespace
