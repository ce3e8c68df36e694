// The shared marker reader and writer, on AOA files and on an engine of the test's own: frame
// counts and times, occlusion, extra and duplicate markers, the stack and take, keys, untrusted
// counts, and the writer's node choice, frame count and replacing write.
#include "KrzMotionTestSupport.h"
#include "KrzTestAllocHooks.h"

#include "formats/motion/KrzAoaEngine.h"
#include "scene/animation/core/TzCurveTypes.h"
#include "foundation/KrzProgress.h"
#include "objects/detail/KrzSdkGlobals.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzGlobalSettings.h"

#include <algorithm>

#include <cmath>

namespace {

using namespace krzsdk;
using krztest::MarkerKey;
using krztest::MotionTest;

// An engine that serves a header, names and frames from memory.
struct FakeFile {
    // The header's counts are set apart from the names and frames vectors, so a test can make the
    // header promise more or less than the body holds.
    std::int32_t markerCount = 0;
    std::int32_t frameCount = 0;
    double rate = 30.0;
    double scale = 1.0;
    std::vector<std::string> names;
    std::vector<std::vector<KrzVector4>> frames;
    bool endAccepted = true;
    // The default of -1 matches no frame, because FakeEngine counts frames up from 0.
    int failFrame = -1;  // ReadFrame fails at this frame
};

// Reading runs in sequence over mNext: ReadHeader rewinds it and each successful ReadFrame moves
// it one on. The write half accepts its calls and drops the data, as the tests here use this
// engine for reading.
class FakeEngine : public KrzMarkerFileEngine {
public:
    // The engine keeps its own copy of the file, so it doesn't depend on how long the caller's
    // FakeFile lives.
    explicit FakeEngine(const FakeFile& file) : mFile(file) {}
    bool Open(const char*, const char*) override { return true; }
    bool Close() override { return true; }
    // The start time is left as the caller passed it. The counts are handed over without being
    // checked against the vectors, which leaves it to the reader to notice a mismatch.
    bool ReadHeader(std::int32_t& markerCount, KrzTimeValue&, std::int32_t& frameCount, double& rate,
                    double& scale) override
    {
        mNext = 0;
        markerCount = mFile.markerCount;
        frameCount = mFile.frameCount;
        rate = mFile.rate;
        scale = mFile.scale;
        return true;
    }
    // Stops at the shorter of the header's count and the names held, and still returns true. With
    // a count of 2 and one name, the reader gets one name and a success, so it must compare the
    // counts itself. False comes back only when the list refuses a name.
    bool ReadMarkerNames(KrzMotionNameList& names, std::int32_t markerCount, bool) override
    {
        for (std::int32_t i = 0; i < markerCount && i < static_cast<int>(mFile.names.size()); ++i)
            if (!names.Add(mFile.names[i].c_str())) return false;
        return true;
    }
    // Appends the next frame's entries and ignores the index and times it is given. A frame may
    // hold more or fewer entries than the header's marker count; they are passed on as they are.
    bool ReadFrame(KrzArray<KrzVector4>& markers, std::int32_t, KrzTimeValue&, std::int32_t&, const KrzTimeValue&,
                   bool) override
    {
        // Running past the stored frames fails in the same way as failFrame, so a header that
        // claims too many frames shows up here. The counter isn't advanced on failure, so a
        // repeated call fails again.
        if (mNext == mFile.failFrame || mNext >= static_cast<int>(mFile.frames.size())) return false;
        for (const KrzVector4& marker : mFile.frames[mNext]) markers.Add(marker);
        ++mNext;
        return true;
    }
    bool ReadEnd() override { return mFile.endAccepted; }
    bool WriteHeader(std::int32_t, const KrzTimeValue&, std::int32_t, double, double) override { return true; }
    bool WriteMarkerNames(const KrzMotionNameList&) override { return true; }
    bool WriteFrame(const KrzVector4*, std::int32_t, const KrzTimeValue&, std::int32_t) override { return true; }
    bool WriteEnd() override { return true; }

private:
    FakeFile mFile;
    int mNext = 0;
};

// Puts FakeEngine under the shared reader. The "FAKE" label becomes the prefix of the reference
// node, which the tests look up as "FAKE:optical".
class FakeReader : public KrzMotionReader {
public:
    // Only the pointer is stored, so the FakeFile must outlive the last CreateEngine call.
    FakeReader(KrzManager* manager, int formatId, KrzStatus* status, const FakeFile* file)
        : KrzMotionReader(manager, formatId, status, "Fake File Importer", "FAKE"), mFile(file)
    {}
    // This class keeps no pointer to the new engine, so releasing it falls to the caller.
    KrzMarkerFileEngine* CreateEngine(const char*) override { return new FakeEngine(*mFile); }
    void ApplyFormatOptions() override {}

private:
    const FakeFile* mFile;
};

// The w component defaults to 0, and AoaFile doesn't write it.
KrzVector4 At(double x, double y, double z, double w = 0.0)
{
    return KrzVector4(x, y, z, w);
}

class MotionFrameworkTest : public MotionTest {
protected:
    // No file is created at the path, since FakeEngine::Open ignores it. Its base name still
    // matters: the take is named after it, so "extra.mkr" gives keys under "extra".
    bool ReadFake(const FakeFile& file, const char* path = "fake.mkr")
    {
        return Read<FakeReader>(Path(path), false, nullptr, &file);
    }
    // An AOA file of one marker per position in `frames` x `markers` order.
    std::string AoaFile(const char* name, int frames, int markers, double rate, const std::vector<KrzVector4>& positions)
    {
        // std::to_string writes six decimals, so 60 becomes "60.000000". The counts are written as
        // given, without comparing them to the number of positions, so callers must pass frames
        // times markers entries.
        std::string text = "frames = " + std::to_string(frames) + " markers = " + std::to_string(markers) +
                           " Hz = " + std::to_string(rate) + "\n";
        // One line per marker, with a frame's markers next to each other. The whole numbers used
        // by these tests survive the six decimals unchanged, which is why they can compare
        // positions exactly.
        for (const KrzVector4& p : positions)
            text += std::to_string(p.x) + " " + std::to_string(p.y) + " " + std::to_string(p.z) + "\n";
        return WriteText(name, text);
    }
    int RootChildren() const { return scene->GetRootNode()->GetChildCount(); }
};

// A marker count of 0 is a successful read, not an error, but it must add neither a reference node
// nor a stack.
TEST_F(MotionFrameworkTest, AHeaderWithoutMarkersReadsNothing)
{
    ASSERT_TRUE(ReadAoa(WriteText("none.aoa", "frames = 3 markers = 0 Hz = 30\n")));
    EXPECT_EQ(RootChildren(), 0);
    EXPECT_EQ(scene->FindAnimStack("none"), nullptr);
}

TEST_F(MotionFrameworkTest, TheFrameCountOptionAndThePlainImport)
{
    const std::vector<KrzVector4> positions = {At(1, 2, 3), At(4, 5, 6), At(7, 8, 9)};
    struct Case {
        const char* what;
        // 0 can't stand for "not set", because a count of 0 is a valid choice with its own case
        // below.
        int setCount;  // -1: not set
        bool withOptions;
        std::size_t keys;
        int countAfter;  // the option afterwards, -1: not looked at
    };
    // The setting is an upper limit on the frames read: 2 of 3 gives 2 keys, while 10 gives 3 and
    // the setting itself is corrected to 3. With 0 the marker node is still made, just without
    // keys.
    const Case kCases[] = {
        {"a plain import reads the whole file", -1, false, 3, -1},
        {"after the options step", -1, true, 3, 3},
        {"a lowered count", 2, false, 2, 2},
        {"a count above the file's is lowered", 10, false, 3, 3},
        {"0 keys nothing", 0, false, 0, 0},
    };
    for (const Case& entry : kCases) {
        SCOPED_TRACE(entry.what);
        // The fixture is already set up when the body starts and is torn down after it ends, so
        // tearing down first keeps the calls paired. Each case thereby gets a fresh scene and
        // fresh settings.
        TearDown();
        SetUp();
        const std::string path = AoaFile("walk.aoa", 3, 1, 60, positions);
        if (entry.setCount >= 0) SetImportCount(entry.setCount);
        // Key times follow the import rate, so it is set to the file's 60 Hz to make key j fall at
        // j/60 seconds.
        SetImportRate(60.0);
        ASSERT_TRUE(ReadAoa(path, entry.withOptions)) << status.Message();
        KrzNode* marker = Node("Marker1");
        ASSERT_NE(marker, nullptr);
        const std::vector<MarkerKey> keys = Keys(marker, "walk");
        // The size check doesn't stop the case, so the loop below runs over the keys actually
        // found rather than the number expected.
        EXPECT_EQ(keys.size(), entry.keys);
        for (std::size_t j = 0; j < keys.size(); ++j) {
            EXPECT_NEAR(keys[j].time, j / 60.0, 1e-9);
            EXPECT_EQ(keys[j].x, positions[j].x);
        }
        if (entry.countAfter >= 0) {
            EXPECT_EQ(settings->GetIntProp(KrzMotionOptions::ImportFrameCount, -1), entry.countAfter);
        }
        // The take spans the frames read, [start, start] for none.
        const KrzTakeInfo* take = scene->GetTakeInfo("walk");
        ASSERT_NE(take, nullptr);
        EXPECT_EQ(take->localTimeSpan.start.Get(), 0);
        // The last key sits one period before the frame count: 3 keys end at 2/60 and 2 keys at
        // 1/60. The test for 0 is needed because keys is unsigned, and 0 - 1 would wrap to a huge
        // value.
        const double stop = entry.keys > 0 ? (entry.keys - 1) / 60.0 : 0.0;
        EXPECT_NEAR(take->localTimeSpan.stop.GetSecondDouble(), stop, 1e-9);
        EXPECT_EQ(take->referenceTimeSpan.stop.Get(), take->localTimeSpan.stop.Get());
    }
}

// The file says 60 Hz but the import rate of 50 wins. Starting at 2 seconds, the three keys fall
// at 2.00, 2.02 and 2.04, and the take covers exactly that span.
TEST_F(MotionFrameworkTest, StartAndRatePlaceTheKeys)
{
    std::string path = AoaFile("timed.aoa", 3, 1, 60, {At(1, 1, 1), At(2, 2, 2), At(3, 3, 3)});
    KrzTimeValue start;
    start.SetSecondDouble(2.0);
    ASSERT_TRUE(settings->SetTimeProp(KrzMotionOptions::ImportStart, start));
    SetImportRate(50.0);
    ASSERT_TRUE(ReadAoa(path, false));
    const std::vector<MarkerKey> keys = Keys(Node("Marker1"), "timed");
    ASSERT_EQ(keys.size(), 3u);
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(keys[j].time, 2.0 + j / 50.0, 1e-9);
    const KrzTakeInfo* take = scene->GetTakeInfo("timed");
    ASSERT_NE(take, nullptr);
    EXPECT_NEAR(take->localTimeSpan.start.GetSecondDouble(), 2.0, 1e-9);
    EXPECT_NEAR(take->localTimeSpan.stop.GetSecondDouble(), 2.04, 1e-9);

    // No time mode and no rate: one frame of the scene's mode, so keys never share one time.
    TearDown();
    SetUp();
    path = AoaFile("timed.aoa", 3, 1, 60, {At(1, 1, 1), At(2, 2, 2), At(3, 3, 3)});
    // PAL runs at 25 frames a second, so with the rate at 0 the third key lands at 2/25 = 0.08
    // seconds. The file's own 60 Hz would give 2/60, so the check tells the two apart.
    scene->GetGlobalSettings()->SetTimeMode(KrzTimeMode::PAL);
    SetImportRate(0.0);
    ASSERT_TRUE(ReadAoa(path, false));
    const std::vector<MarkerKey> fallback = Keys(Node("Marker1"), "timed");
    ASSERT_EQ(fallback.size(), 3u);
    EXPECT_NEAR(fallback[2].time, 2.0 / 25.0, 1e-9);
}

TEST_F(MotionFrameworkTest, ExactZerosAndCarriedPositions)
{
    // Frame 1 and frame 5 hold exact zeros.
    const std::vector<KrzVector4> positions = {At(0, 0, 0), At(2, 2, 2), At(3, 3, 3), At(4, 4, 4), At(0, 0, 0), At(6, 6, 6)};
    struct Case {
        bool exactZero;
        bool carry;
        double x5;
        double occlusion5;
    };
    // Carrying acts only on a marker that counts as occluded. With both options on, the fifth
    // frame takes x = 4 from the fourth and is occluded; without carrying it stays at 0 but is
    // still occluded. With the zero rule off, the origin is an ordinary position and carrying has
    // nothing to act on.
    const Case kCases[] = {{true, true, 4, 1}, {true, false, 0, 1}, {false, true, 0, 0}, {false, false, 0, 0}};
    for (const Case& entry : kCases) {
        // The trace shows the two flags as digits, so "10" means exact zeros are occluded and
        // positions are not carried.
        SCOPED_TRACE(std::to_string(entry.exactZero) + std::to_string(entry.carry));
        TearDown();
        SetUp();
        const std::string path = AoaFile("zero.aoa", 6, 1, 30, positions);
        SetBool(KrzMotionOptions::ImportExactZeroAsOccluded, entry.exactZero);
        SetBool(KrzMotionOptions::ImportSetOccludedToLastValidPos, entry.carry);
        ASSERT_TRUE(ReadAoa(path, false));
        const std::vector<MarkerKey> keys = Keys(Node("Marker1"), "zero");
        ASSERT_EQ(keys.size(), 6u);
        EXPECT_EQ(keys[4].x, entry.x5);
        EXPECT_EQ(keys[4].occlusion, entry.occlusion5);
        // An occluded first frame keeps the file's values.
        EXPECT_EQ(keys[0].x, 0.0);
        // There is no earlier valid position to carry into the first frame, so x stays 0 even when
        // the frame is marked occluded.
        EXPECT_EQ(keys[0].occlusion, entry.exactZero ? 1.0 : 0.0);
        // Occlusion is keyed per frame and ends as soon as a valid position returns.
        EXPECT_EQ(keys[5].occlusion, 0.0);
    }
}

// A frame may hold more entries than the header announces. The surplus gets markers of its own,
// numbered by position from 1, so the third entry becomes "*Unnamed_3".
TEST_F(MotionFrameworkTest, ExtraEntriesBecomeUnnamedMarkers)
{
    FakeFile file;
    file.markerCount = 2;
    file.frameCount = 2;
    file.names = {"A", "B"};
    // The second frame drops back to the two announced markers. It isn't short of the header, so
    // the read succeeds, but markers three and four have no data there and need a filler key.
    file.frames = {{At(1, 1, 1), At(2, 2, 2), At(3, 3, 3), At(4, 4, 4)}, {At(5, 5, 5), At(6, 6, 6)}};
    SetImportRate(30.0);
    ASSERT_TRUE(ReadFake(file, "extra.mkr"));
    KrzNode* reference = Node("FAKE:optical");
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(ChildNames(reference), (std::vector<std::string>{"A", "B", "*Unnamed_3", "*Unnamed_4"}));
    const std::vector<MarkerKey> third = Keys(Node("*Unnamed_3"), "extra");
    // The extra marker must have a key on both frames, including the one it is missing from.
    ASSERT_EQ(third.size(), 2u);
    EXPECT_EQ(third[0].x, 3.0);
    EXPECT_EQ(third[0].occlusion, 0.0);
    // Absent from the second frame: at the origin and occluded.
    EXPECT_EQ(third[1].x, 0.0);
    EXPECT_EQ(third[1].occlusion, 1.0);
}

TEST_F(MotionFrameworkTest, DuplicateNamesAreRenamedOrFailTheRead)
{
    FakeFile file;
    file.markerCount = 3;
    file.frameCount = 1;
    // The third name differs from the others only in case and must still be renamed, so names are
    // compared without regard to case. It keeps its own lower-case letter and becomes "n 2".
    file.names = {"N", "N", "n"};
    file.frames = {{At(1, 1, 1), At(2, 2, 2), At(3, 3, 3)}};
    ASSERT_TRUE(ReadFake(file));
    EXPECT_EQ(ChildNames(Node("FAKE:optical")), (std::vector<std::string>{"N", "N 1", "n 2"}));

    TearDown();
    SetUp();
    SetBool(KrzMotionOptions::ImportRenameDuplicateNames, false);
    // With renaming off, one exact clash is enough to refuse the whole file. The third name is
    // made distinct so that the repeated "N" is the cause.
    file.names = {"N", "N", "M"};
    // The count is taken after the setup and before the read, so an equal count afterwards shows
    // that the failed read left no object behind in the manager, not even one outside the scene.
    const int objects = manager->GetObjectCount();
    EXPECT_FALSE(ReadFake(file));
    EXPECT_STREQ(status.Message(), "File is corrupted (or invalid)");
    EXPECT_EQ(RootChildren(), 0);
    EXPECT_EQ(manager->GetObjectCount(), objects);
}

TEST_F(MotionFrameworkTest, FilesShortOfTheirHeaderFailAndLeaveTheSceneUntouched)
{
    FakeFile good;
    good.markerCount = 2;
    good.frameCount = 2;
    good.names = {"A", "B"};
    good.frames = {{At(1, 1, 1), At(2, 2, 2)}, {At(1, 1, 1), At(2, 2, 2)}};
    struct Case {
        const char* what;
        FakeFile file;
    };
    // Each case copies the good file and then breaks one thing in the copy, so a failure points at
    // that one defect.
    std::vector<Case> cases;
    cases.push_back({"fewer names", good});
    cases.back().file.names = {"A"};
    cases.push_back({"a frame with fewer markers", good});
    cases.back().file.frames[1] = {At(1, 1, 1)};
    cases.push_back({"fewer frames", good});
    // The header still promises 2 frames while one is left, so the second ReadFrame call finds
    // nothing to serve.
    cases.back().file.frames.pop_back();
    cases.push_back({"a frame that cannot be read", good});
    // Frame 0 is served first, so the failure comes when part of the data has already been read.
    cases.back().file.failFrame = 1;
    cases.push_back({"a rejected end", good});
    // Here the names and both frames are read successfully and only the closing check fails, the
    // latest point at which the engine can reject a file.
    cases.back().file.endAccepted = false;
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.what);
        TearDown();
        SetUp();
        const int objects = manager->GetObjectCount();
        EXPECT_FALSE(ReadFake(entry.file));
        EXPECT_STREQ(status.Message(), "File is corrupted (or invalid)");
        EXPECT_EQ(RootChildren(), 0);
        EXPECT_EQ(manager->GetObjectCount(), objects);
    }
}

TEST_F(MotionFrameworkTest, AnImportMakesItsStackTakeAndReferenceNode)
{
    // Positions run frame by frame: Marker1 gets (1,2,3) then (7,8,9), and Marker2 gets (4,5,6)
    // then (1,1,1). A reader that mixed up the two orders would fail the check of Marker2's second
    // key, whose x must be 1.
    const std::string path = AoaFile("walk_01.aoa", 2, 2, 30, {At(1, 2, 3), At(4, 5, 6), At(7, 8, 9), At(1, 1, 1)});
    ASSERT_TRUE(ReadAoa(path));
    KrzAnimStack* stack = scene->FindAnimStack("walk_01");
    ASSERT_NE(stack, nullptr);
    ASSERT_EQ(stack->GetAnimLayerCount(), 1);
    EXPECT_STREQ(stack->AnimLayerAt(0)->GetName(), "Layer0");
    EXPECT_EQ(scene->ActiveAnimStackName.GetString(), "walk_01");
    ASSERT_EQ(RootChildren(), 1);
    KrzNode* reference = scene->GetRootNode()->GetChild(0);
    EXPECT_STREQ(reference->GetName(), "AOA:optical");
    EXPECT_NE(reference->GetOpticalReference(), nullptr);
    // The AOA text made here carries no names, so the markers are numbered from 1.
    ASSERT_EQ(ChildNames(reference), (std::vector<std::string>{"Marker1", "Marker2"}));
    KrzMarker* marker = reference->GetChild(1)->GetMarker();
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->MarkerType(), KrzMarker::Optical);
    const std::vector<MarkerKey> keys = Keys(reference->GetChild(1), "walk_01");
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[1].x, 1.0);

    // Keys: cubic with automatic tangents; occlusion constant.
    KrzAnimLayer* layer = stack->AnimLayerAt(0);
    KrzAnimCurve* x = reference->GetChild(0)->LclTranslation.GetCurve(layer, "X");
    KrzAnimCurve* occlusion = marker->GetOcclusionProperty().GetCurve(layer);
    ASSERT_NE(x, nullptr);
    ASSERT_NE(occlusion, nullptr);
    EXPECT_EQ(x->KeyGetInterpolation(0), TzKeyFlags::Cubic);
    EXPECT_EQ(x->KeyGetTangentMode(0), TzKeyFlags::TangeantAuto);
    EXPECT_EQ(occlusion->KeyGetInterpolation(1), TzKeyFlags::Constant);

    // A second import adds a second reference node, keyed in the same stack's first layer.
    ASSERT_TRUE(ReadAoa(path));
    EXPECT_EQ(RootChildren(), 2);
    // Both reference nodes have the same name, so the second has to be reached by its index rather
    // than looked up by name.
    EXPECT_STREQ(scene->GetRootNode()->GetChild(1)->GetName(), "AOA:optical");
    EXPECT_EQ(scene->FindAnimStack("walk_01"), stack);
    EXPECT_EQ(stack->GetAnimLayerCount(), 1);
    EXPECT_EQ(Keys(scene->GetRootNode()->GetChild(1)->GetChild(0), "walk_01").size(), 2u);

    // Without the options step the reference takes the "optical" choice as it stands.
    TearDown();
    SetUp();
    SetBool(KrzMotionOptions::ImportAsOpticalSegments, false);
    ASSERT_TRUE(ReadAoa(AoaFile("walk_01.aoa", 2, 2, 30, {At(1, 2, 3), At(4, 5, 6), At(7, 8, 9), At(1, 1, 1)}), false));
    EXPECT_NE(Node("AOA:reference"), nullptr);
}

// --- The writer ---------------------------------------------------------------------------------

TEST_F(MotionFrameworkTest, TheWriterWritesTheMarkedNodesOfTheStartTree)
{
    // root -> Actor (one child, unmarked) -> Hips (marked) -> two markers and an optical reference.
    KrzNode* actor = KrzNode::Create(manager, "Actor");
    // Actor is the root's only child and is not marked. The expected header starts at Hips, which
    // shows that the writer passes through an unmarked node to reach the marked ones beneath it.
    scene->GetRootNode()->AddChild(actor);
    KrzNode* hips = KrzNode::Create(manager, "Hips");
    actor->AddChild(hips);
    hips->SetMarked(true);
    // The part up to the colon is dropped in the file: "Actor1:LFHD" must appear as "LFHD".
    AddMarker(hips, "Actor1:LFHD", {0.0}, {At(1, 2, 3)});
    AddMarker(hips, "RFHD", {0.0}, {At(4, 5, 6)});
    KrzNode* optical = KrzNode::Create(manager, "optical");
    optical->SetNodeAttribute(KrzOpticalReference::Create(manager, ""));
    // The optical reference is marked as well, yet must get no column. Being marked is therefore
    // not enough for a node to be written.
    optical->SetMarked(true);
    hips->AddChild(optical);
    SetTake(0.0, 0.0);
    for (bool global : {true, false}) {
        SCOPED_TRACE(global);
        SetBool(KrzMotionOptions::ExportFromGlobalPosition, global);
        const std::string path = Path("chain.trc");
        ASSERT_TRUE(WriteTrc(path));
        const std::string text = ReadText(path);
        // Each name is followed by three tabs, one for each of its X, Y and Z columns. Matching
        // through the line end proves that no further node follows RFHD.
        EXPECT_NE(text.find("Frame#\tTime\tHips\t\t\tLFHD\t\t\tRFHD\t\t\t\n"), std::string::npos) << text;
    }
}

TEST_F(MotionFrameworkTest, APlainExportWritesTheTakeAndASetCountWins)
{
    SetExportRate(30.0);
    const std::vector<double> times = {0.0, 1.0 / 30, 2.0 / 30, 0.1};
    AddMarker(scene->GetRootNode(), "A", times, {At(0, 0, 0), At(1, 0, 0), At(2, 0, 0), At(3, 0, 0)});
    AddMarker(scene->GetRootNode(), "B", times, {At(1, 1, 1), At(1, 1, 1), At(1, 1, 1), At(1, 1, 1)});
    // Both ends of the take are written: 0.1 seconds at 30 Hz is 3 periods, hence 4 frames.
    SetTake(0.0, 0.1);
    const std::string path = Path("take.aoa");
    ASSERT_TRUE(WriteAoa(path));
    std::string text = ReadText(path);
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test.
    EXPECT_EQ(text.rfind("frames = 4 markers = 2 Hz = 30\n", 0), 0u) << text;
    // One header line plus a line per marker per frame gives 1 + 4 * 2 = 9 lines.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 4 * 2);

    SetExportCount(3);
    ASSERT_TRUE(WriteAoa(path));
    text = ReadText(path);
    // The count of 3 overrides the take's 4 frames. The whole text is compared, which also fixes
    // the order: A then B within each frame, with whole numbers written without decimals.
    EXPECT_EQ(text, "frames = 3 markers = 2 Hz = 30\n0 0 0\n1 1 1\n1 0 0\n1 1 1\n2 0 0\n1 1 1\n");

    // 0 is an explicit count here, not a request for the default, so the file is a header with no
    // frames.
    SetExportCount(0);
    ASSERT_TRUE(WriteAoa(path));
    EXPECT_EQ(ReadText(path), "frames = 0 markers = 2 Hz = 30\n");

    // A rate the option cannot give is that of the period written.
    SetExportRate(0.0);
    ASSERT_TRUE(WriteAoa(path));
    EXPECT_EQ(ReadText(path).rfind("frames = 0 markers = 2 Hz = 30\n", 0), 0u);
}

TEST_F(MotionFrameworkTest, TheWriterRefusesWhatItCannotWrite)
{
    // One writer goes through the refusals in order, without a file open. The document is checked
    // before the file: null and library get their own messages, and only the valid scene gets as
    // far as "File not opened".
    KrzAoaMcdWriter writer(manager, 0, &status, false);
    writer.SetSettingsTree(settings);
    EXPECT_FALSE(writer.WriteDocument(nullptr));
    EXPECT_STREQ(status.Message(), "Invalid document handle");
    KrzLibrary* library = KrzLibrary::Create(manager, "library");
    EXPECT_FALSE(writer.WriteDocument(library));
    EXPECT_STREQ(status.Message(), "Document not supported");
    EXPECT_FALSE(writer.WriteDocument(scene));
    EXPECT_STREQ(status.Message(), "File not opened");
    EXPECT_FALSE(writer.CloseFile());
    EXPECT_STREQ(status.Message(), "File not opened");
    // The writer doesn't create missing folders, so the failure is reported by CreateFile, before
    // a document is involved.
    const std::string missing = Path("no/such/folder/x.aoa");
    EXPECT_FALSE(writer.CreateFile(missing.c_str()));
    EXPECT_EQ(std::string(status.Message()), "Cannot open file \"" + missing + "\" for writing");

    KrzAoaMcdReader reader(manager, 0, &status, false);
    EXPECT_FALSE(reader.OpenFile(Path("none.aoa").c_str()));
    EXPECT_STREQ(status.Message(), "File not opened");
    // After a failed OpenFile the later calls must fail too, rather than work on a half-opened
    // reader.
    EXPECT_FALSE(reader.GetOptions(true));
    EXPECT_FALSE(reader.CloseFile());
    EXPECT_FALSE(reader.ReadDocument(scene));
    EXPECT_STREQ(status.Message(), "File not opened");
}

TEST_F(MotionFrameworkTest, ACancelledReadOrWriteChangesNothing)
{
    AddMarker(scene->GetRootNode(), "A", {0.0, 1.0 / 30}, {At(1, 2, 3), At(4, 5, 6)});
    SetTake(0.0, 1.0 / 30);
    const std::string path = WriteText("cancel.aoa", "old contents");
    KrzProgress progress;
    // The progress object is cancelled before either operation starts and stays so, which lets the
    // reader below use the same object.
    progress.Cancel();
    {
        KrzAoaMcdWriter writer(manager, 0, &status, false);
        writer.SetSettingsTree(settings);
        writer.AttachProgress(&progress);
        ASSERT_TRUE(writer.CreateFile(path.c_str()));
        // CreateFile has succeeded by now, so this shows that opening alone doesn't destroy the
        // existing file. The failed write also closes the writer without a call to CloseFile.
        EXPECT_FALSE(writer.WriteDocument(scene));
        EXPECT_EQ(status.code, KrzStatusCode::Cancelled);
        EXPECT_FALSE(writer.IsOpen());
    }
    EXPECT_EQ(ReadText(path), "old contents");
    // The old file must be the folder's only entry, so a partly written file under another name
    // would be caught.
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"cancel.aoa"});

    const std::string file = AoaFile("read.aoa", 2, 1, 30, {At(1, 2, 3), At(4, 5, 6)});
    KrzAoaMcdReader reader(manager, 0, &status, false);
    reader.SetSettingsTree(settings);
    reader.AttachProgress(&progress);
    ASSERT_TRUE(reader.OpenFile(file.c_str()));
    // The root already holds marker A from the write above, so the count is compared with its
    // value before the read and not with 0.
    const int children = RootChildren();
    EXPECT_FALSE(reader.ReadDocument(scene));
    EXPECT_EQ(status.code, KrzStatusCode::Cancelled);
    EXPECT_EQ(RootChildren(), children);
}

// Allocation failures in a process with no other manager, so that every run starts and ends with
// the SDK's global state clear.
class MotionMemoryTest : public ::testing::Test {
protected:
    std::string WriteText(const std::string& name, const std::string& text) const
    {
        krztest::KrzWriteTextFile(folder.Path(name), text);
        return folder.Path(name);
    }
    // A manager of its own with a scene and IO settings, made where no allocation fails.
    void MakeManager()
    {
        // While this object is in scope allocations succeed, so a run's failure falls in the read
        // or write being tested and not in its preparation.
        krztest::KrzAllocFailurePause pause;
        manager = KrzManager::Create();
        scene = KrzScene::Create(manager, "s");
        settings = KrzIOSettings::Create(manager, "IOSRoot");
    }
    // Readers and writers must be gone before this call, which is why the tests keep them in an
    // inner block. The check of the global state then catches anything that survives the manager.
    void DestroyManager()
    {
        krztest::KrzAllocFailurePause pause;
        manager->Destroy();
        EXPECT_TRUE(KrzSdkGlobalStateIsClear());
    }

    krztest::KrzTestFolder folder{"krz_motion_memory"};
    // These are valid only between MakeManager and DestroyManager, and each run sets them anew.
    KrzManager* manager = nullptr;
    KrzScene* scene = nullptr;
    KrzIOSettings* settings = nullptr;
};

TEST_F(MotionMemoryTest, AReadFailingForMemoryFailsWithItsStatus)
{
    const std::string path = WriteText("memory.aoa", "frames = 3 markers = 2 Hz = 30\n1 2 3\n4 5 6\n7 8 9\n1 1 1\n0 0 0\n3 2 1\n");
    // The body runs again for each allocation that is made to fail, so it builds and destroys
    // everything itself. Nothing from one run may carry over into the next.
    const krztest::KrzFailEachResult result = krztest::KrzFailEachAllocation([&](int) {
        MakeManager();
        {
            KrzStatus status;
            KrzAoaMcdReader reader(manager, 0, &status, false);
            reader.SetSettingsTree(settings);
            // Either call may be the one that runs out of memory. The checks are then skipped, but
            // closing and destroying still happen and must leave the global state clear.
            if (reader.OpenFile(path.c_str()) && reader.GetOptions(true)) {
                const bool read = reader.ReadDocument(scene);
                // The test framework allocates too when it checks and reports, so failures are
                // paused before the first expectation.
                krztest::KrzAllocFailurePause pause;
                if (read) {
                    EXPECT_EQ(scene->GetRootNode()->GetChildCount(), 1);
                    EXPECT_EQ(status.code, KrzStatusCode::Success);
                } else {
                    EXPECT_NE(status.code, KrzStatusCode::Success);
                }
            }
            reader.CloseFile();
        }
        DestroyManager();
    });
    EXPECT_TRUE(result.completed);
}

// Whatever allocation fails, a read either succeeds whole (under the file's take name) or fails
// with the memory status and the scene as it was: no node, curve, stack, layer or take left, on a
// fresh scene and on a scene that already holds the take's stack from an earlier import.
TEST_F(MotionMemoryTest, AReadFailingForMemoryLeavesTheSceneAsItWas)
{
    const std::string path = WriteText("memory.aoa", "frames = 3 markers = 2 Hz = 30\n1 2 3\n4 5 6\n7 8 9\n1 1 1\n0 0 0\n3 2 1\n");
    for (const bool earlierImport : {false, true}) {
        SCOPED_TRACE(earlierImport ? "second import" : "first import");
        const krztest::KrzFailEachResult result = krztest::KrzFailEachAllocation([&](int) {
            MakeManager();
            {
                KrzStatus status;
                KrzAoaMcdReader reader(manager, 0, &status, false);
                reader.SetSettingsTree(settings);
                // The baseline is taken in each run, because each run has a new scene.
                int members = 0;
                int children = 0;
                {
                    // The earlier import runs with failures paused, so the second read starts from
                    // a complete stack and take.
                    krztest::KrzAllocFailurePause pause;
                    if (earlierImport) {
                        KrzAoaMcdReader first(manager, 0, &status, false);
                        first.SetSettingsTree(settings);
                        EXPECT_TRUE(first.OpenFile(path.c_str()) && first.ReadDocument(scene));
                    }
                    // The member count covers what the child count misses, such as curves, stacks
                    // and layers that belong to the scene without being nodes.
                    members = scene->GetMemberCount();
                    children = scene->GetRootNode()->GetChildCount();
                }
                if (reader.OpenFile(path.c_str())) {
                    const bool read = reader.ReadDocument(scene);
                    krztest::KrzAllocFailurePause pause;
                    if (read) {
                        // Also after an earlier import a successful read adds exactly one
                        // reference node to the root.
                        EXPECT_EQ(scene->GetRootNode()->GetChildCount(), children + 1);
                        EXPECT_NE(scene->FindAnimStack("memory"), nullptr);
                        EXPECT_NE(scene->GetTakeInfo("memory"), nullptr);
                        EXPECT_EQ(scene->ActiveAnimStackName.GetString(), "memory");
                    } else {
                        // A failed read must name memory as the cause here; some other error code
                        // is not enough.
                        EXPECT_EQ(status.code, KrzStatusCode::InsufficientMemory);
                        EXPECT_EQ(scene->GetRootNode()->GetChildCount(), children);
                        EXPECT_EQ(scene->GetMemberCount(), members);
                        // (A record whose name copy failed inside the document's SetTakeInfo is
                        // stored under another name; only the take's own name is checked.)
                        EXPECT_EQ(scene->GetTakeInfo("memory") != nullptr, earlierImport);
                        // The active stack name must be rolled back as well: empty on a fresh
                        // scene, and still "memory" where the earlier import had set it.
                        EXPECT_EQ(scene->ActiveAnimStackName.GetString(), earlierImport ? "memory" : "");
                    }
                } else {
                    krztest::KrzAllocFailurePause pause;
                    // A failed OpenFile must not have touched the scene at all.
                    EXPECT_EQ(scene->GetMemberCount(), members);
                }
                reader.CloseFile();
            }
            DestroyManager();
        });
        EXPECT_TRUE(result.completed);
    }
}

TEST_F(MotionMemoryTest, AFailedWriteLeavesTheOldFile)
{
    const std::string path = WriteText("kept.aoa", "old contents");
    const krztest::KrzFailEachResult result = krztest::KrzFailEachAllocation([&](int) {
        MakeManager();
        {
            // The scene to export is built with failures paused, so the failing allocations belong
            // to the writer.
            krztest::KrzAllocFailurePause pause;
            KrzNode* node = KrzNode::Create(manager, "A");
            // The writer picks its nodes by this mark, so without it the file would have no
            // marker.
            node->SetMarked(true);
            scene->GetRootNode()->AddChild(node);
            KrzAnimLayer* layer = KrzMotionTakeLayer(scene, "take");
            // The final true asks for the curve to be created, as the new node has none on this
            // layer yet.
            KrzAnimCurve* x = node->LclTranslation.GetCurve(layer, "X", nullptr, true);
            KrzMotionSetKey(x, 0, KrzTimeValue(0), 0.0);
            KrzMotionSetKey(x, 1, KrzTimeValue(KrzTimeValue::TicksPerSecond), 30.0);
            KrzMotionRecordTake(scene, "take", KrzTimeValue(0), KrzTimeValue(KrzTimeValue::TicksPerSecond));
        }
        {
            KrzStatus status;
            KrzAoaMcdWriter writer(manager, 0, &status, false);
            writer.SetSettingsTree(settings);
            // The write counts as done only when CloseFile succeeds too. A failure in any of the
            // three steps must leave the old contents in place.
            const bool written = writer.CreateFile(path.c_str()) && writer.WriteDocument(scene) && writer.CloseFile();
            krztest::KrzAllocFailurePause pause;
            const std::string text = krztest::KrzReadTextFile(path);
            if (written) {
                // The take lasts one second, which at 30 frames a second is 30 periods and, with
                // both ends written, 31 frames.
                EXPECT_EQ(text.rfind("frames = 31 markers = 1", 0), 0u);
                // A run that succeeds has replaced the file, so the old contents are put back for
                // the next run to compare against.
                krztest::KrzWriteTextFile(path, "old contents");
            } else {
                EXPECT_EQ(text, "old contents");
                EXPECT_NE(status.code, KrzStatusCode::Success);
            }
        }
        DestroyManager();
    });
    EXPECT_TRUE(result.completed);
    // After all the runs only kept.aoa may remain, so neither failed nor successful writes leave a
    // working file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Get()), std::filesystem::directory_iterator()), 1);
}

} // namespace
