// The TRC files of other tools (KRZ_SAMPLES_DIR, Mocap/TRC): each imports with its marker and frame
// counts and gaps, and what our writer makes of it reads back equal within float rounding.
#include "KrzMotionTestSupport.h"
#include "KrzTestCi.h"

#include <cmath>

namespace {

using namespace krzsdk;
using krztest::MarkerKey;
using krztest::MotionTest;

// These tests import sample TRC files from other tools and check what lands in the scene, then
// write the scene out and compare the second import with the first. Sample turns a file name into
// a path, and KRZ_REQUIRE_SAMPLE ends the test when that path is empty. Where a test reads several
// files, it calls TearDown and SetUp itself, so that each import meets a new manager, scene and
// settings; node pointers taken before that must not be used after it. The import also leaves its
// frame rate and start in the shared settings, and the round trip feeds them to the export.
class MotionSamplesTest : public MotionTest {
protected:
    // The sample's path, or "" (the test then skips, or fails on CI).
    std::string Sample(const char* name)
    {
        const std::filesystem::path path = krztest::MotionSamplesFolder() / "Mocap" / "TRC" / name;
        if (std::filesystem::exists(path)) return path.string();
        return "";
    }
    KrzNode* Reference(KrzScene* in = nullptr) const { return Node("TRC:optical", in); }
};

// A macro and not a function, because FAIL and GTEST_SKIP return from the function they stand in;
// inside a helper they would leave only the helper. On CI the FAIL returns first, so the skip is
// not reached. In a loop over files, one missing file ends the whole test.
#define KRZ_REQUIRE_SAMPLE(path)                                                              \
    do {                                                                                      \
        if ((path).empty()) {                                                                 \
            if (::krztest::KrzRunningOnCi()) FAIL() << "motion sample missing (KRZ_SAMPLES_DIR)"; \
            GTEST_SKIP() << "motion sample missing (KRZ_SAMPLES_DIR)";                        \
        }                                                                                     \
    } while (false)

TEST_F(MotionSamplesTest, TheSamplesImportWithTheirCountsAndGaps)
{
    struct Case {
        const char* file;
        int markers;
        std::size_t frames;
        double rate;
    };
    const Case kCases[] = {
        {"exampleFormat.trc", 3, 5, 100},
        {"dataWithBlanksForMissingMarkers.trc", 40, 464, 250},
        {"dataWithEformat.trc", 14, 5, 119.88012},
        {"dataWithNaNsOfDifferentCases.trc", 14, 5, 250},
        {"gait10dof18musc_walk_CRLF_line_ending.trc", 41, 10, 60},
    };
    for (const Case& entry : kCases) {
        SCOPED_TRACE(entry.file);
        const std::string path = Sample(entry.file);
        KRZ_REQUIRE_SAMPLE(path);
        // The framework has already run SetUp once and will run TearDown once after the body, so
        // the pair is called in this order: the first round drops the unused set-up, and the last
        // one leaves a set-up for the framework to take down.
        TearDown();
        SetUp();
        ASSERT_TRUE(ReadTrc(path)) << status.Message();
        // The options step of ReadTrc stores the file's rate here. The fallback 0 equals no rate
        // in the table, so an unset option fails.
        EXPECT_DOUBLE_EQ(settings->GetDoubleProp(KrzMotionOptions::ImportFrameRate, 0), entry.rate);
        KrzNode* reference = Reference();
        ASSERT_NE(reference, nullptr);
        ASSERT_EQ(reference->GetChildCount(), entry.markers);
        // The import names its take after the file, "exampleFormat" for exampleFormat.trc. Keys
        // looks the take up by this name and returns nothing for a wrong one.
        const std::string take = KrzMotionTakeName(path.c_str()).Text();
        for (int k = 0; k < entry.markers; ++k) {
            KrzNode* marker = reference->GetChild(k);
            EXPECT_EQ(std::string(marker->GetName()).find("*Unnamed_"), std::string::npos);
            // A gap is still a key, with its occlusion set, so the key count is the frame count
            // even for markers with missing samples.
            EXPECT_EQ(Keys(marker, take.c_str()).size(), entry.frames) << marker->GetName();
        }
    }
}

TEST_F(MotionSamplesTest, TheExampleFileInMetres)
{
    const std::string path = Sample("exampleFormat.trc");
    KRZ_REQUIRE_SAMPLE(path);
    ASSERT_TRUE(ReadTrc(path));
    EXPECT_EQ(ChildNames(Reference()), (std::vector<std::string>{"marker1", "marker2", "marker3"}));
    const std::vector<MarkerKey> first = Keys(Node("marker1"), "exampleFormat");
    const std::vector<MarkerKey> second = Keys(Node("marker2"), "exampleFormat");
    ASSERT_EQ(first.size(), 5u);
    ASSERT_EQ(second.size(), 5u);
    // marker1 has no sample in frame 1; marker2's frame 3 is NaN and keeps frame 2's place.
    EXPECT_EQ(first[0].occlusion, 1.0);
    EXPECT_EQ(first[1].occlusion, 0.0);
    EXPECT_NEAR(first[1].x, -27.3, 1e-4);
    EXPECT_EQ(second[2].occlusion, 1.0);
    EXPECT_NEAR(second[2].x, -15.2, 1e-4);
    EXPECT_NEAR(second[2].z, -171.0, 1e-3);
    for (int j : {0, 1, 3, 4}) EXPECT_EQ(second[j].occlusion, 0.0);
    // Five frames at 100 per second: the key at index 4 lies at 4 / 100 = 0.04 s.
    EXPECT_NEAR(first[4].time, 0.04, 1e-9);

    // The exponent and NaN files: values in metres and millimetres, NaNs as gaps.
    TearDown();
    SetUp();
    ASSERT_TRUE(ReadTrc(Sample("dataWithEformat.trc")));
    EXPECT_NEAR(Keys(Node("RFAsuperior"), "dataWithEformat")[0].x, -27.3, 1e-4);
    TearDown();
    SetUp();
    ASSERT_TRUE(ReadTrc(Sample("dataWithNaNsOfDifferentCases.trc")));
    const std::vector<MarkerKey> thigh = Keys(Node("thigh"), "dataWithNaNsOfDifferentCases");
    // Asserted before the loop, which would pass without a single check on an empty vector.
    ASSERT_EQ(thigh.size(), 5u);
    for (const MarkerKey& key : thigh) EXPECT_EQ(key.occlusion, 1.0);
    EXPECT_NEAR(Keys(Node("toe"), "dataWithNaNsOfDifferentCases")[0].x, 17.5798014, 1e-4);
}

TEST_F(MotionSamplesTest, EachSampleWrittenByUsReadsBackEqual)
{
    for (const char* file : {"exampleFormat.trc", "dataWithBlanksForMissingMarkers.trc", "dataWithEformat.trc",
                             "dataWithNaNsOfDifferentCases.trc", "gait10dof18musc_walk_CRLF_line_ending.trc"}) {
        SCOPED_TRACE(file);
        const std::string path = Sample(file);
        KRZ_REQUIRE_SAMPLE(path);
        TearDown();
        SetUp();
        ASSERT_TRUE(ReadTrc(path));
        const std::string take = KrzMotionTakeName(path.c_str()).Text();
        KrzNode* reference = Reference();
        ASSERT_NE(reference, nullptr);
        for (int k = 0; k < reference->GetChildCount(); ++k) reference->GetChild(k)->SetMarked(true);
        // The export samples at the file's own rate from its own start, through the take.
        SetExportRate(settings->GetDoubleProp(KrzMotionOptions::ImportFrameRate, 0));
        // The start joins the rate taken over from the import options above. With another start or
        // rate the export would sample between the original keys, and the comparison by index
        // below would not hold.
        ASSERT_TRUE(settings->SetTimeProp(KrzMotionOptions::ExportStart,
                                          settings->GetTimeProp(KrzMotionOptions::ImportStart, KrzTimeValue(0))));
        const std::string written = Path("roundtrip.trc");
        ASSERT_TRUE(WriteTrc(written)) << status.Message();

        // A second scene under the same manager, so that the original stays alive for the
        // comparison.
        KrzScene* back = KrzScene::Create(manager, "back");
        ASSERT_TRUE(ReadTrc(written, true, back)) << status.Message();
        KrzNode* readReference = Reference(back);
        ASSERT_NE(readReference, nullptr);
        // Equal name lists also mean equal child counts, which lets the loop pair the markers of
        // both scenes by index.
        ASSERT_EQ(ChildNames(readReference), ChildNames(reference));
        for (int k = 0; k < reference->GetChildCount(); ++k) {
            const std::vector<MarkerKey> before = Keys(reference->GetChild(k), take.c_str());
            const std::vector<MarkerKey> after = Keys(readReference->GetChild(k), "roundtrip", back);
            ASSERT_EQ(after.size(), before.size()) << reference->GetChild(k)->GetName();
            for (std::size_t j = 0; j < before.size(); ++j) {
                SCOPED_TRACE(j);
                // The writer prints the rate with two decimals, so 119.88012 comes back as 119.88.
                // At frame 4 that moves a key by about 3e-8 s, well inside this limit.
                EXPECT_NEAR(after[j].time, before[j].time, 1e-5);
                EXPECT_EQ(after[j].occlusion, before[j].occlusion);
                // The limit grows with the size of the position, as float rounding does: (10, 20,
                // 30) allows 1e-4 * 61 = 0.0061. The added 1.0 keeps it at 1e-4 for a marker at
                // the origin.
                const double tolerance = 1e-4 * (1.0 + std::fabs(before[j].x) + std::fabs(before[j].y) + std::fabs(before[j].z));
                EXPECT_NEAR(after[j].x, before[j].x, tolerance);
                EXPECT_NEAR(after[j].y, before[j].y, tolerance);
                EXPECT_NEAR(after[j].z, before[j].z, tolerance);
            }
        }
    }
}

} // namespace
