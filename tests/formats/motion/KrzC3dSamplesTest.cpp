// The C3D files of other tools (KRZ_SAMPLES_DIR, Mocap/C3D): one trial stored in the three
// processor types with integer and real points. Each imports with the same names, frames,
// positions and occlusion, and what our writer makes of it reads back alike in both formats.
#include "KrzMotionTestSupport.h"
#include "KrzTestCi.h"

#include "formats/motion/KrzC3dEngine.h"
#include "formats/motion/KrzC3dFormat.h"

#include <cmath>
#include <map>

namespace {

using namespace krzsdk;
using krztest::MarkerKey;
using krztest::MotionTest;

// Each entry is a file's stem and also the name of the take its import makes, which is why the
// tests pass it to Markers as the take.
const char* const kSamples[] = {"dec_int", "dec_real", "pc_int", "pc_real", "sgi_int", "sgi_real"};

// The file's first 36 labels, in order.
const char* const kNames[] = {
    "RFT1", "RFT2", "RFT3", "RSK1", "RSK2", "RSK3", "RTH1", "RTH2", "RTH3",
    "RPV1", "RPV2", "RPV3", "LTH1", "LTH2", "LTH3", "LSK1", "LSK2", "LSK3",
    "LFT1", "LFT2", "LFT3", "RTA1", "RTA2", "RTA3", "RAR1", "RAR2", "RAR3",
    "RFA1", "RFA2", "RFA3", "LAR1", "LAR2", "LAR3", "LFA1", "LFA2", "LFA3",
};

// Every marker's keys by name.
using Trial = std::map<std::string, std::vector<MarkerKey>>;

// A sample goes through the real reader into a scene, and Markers then flattens that scene into
// plain keys by marker name. Such a Trial no longer depends on the scene, so it can be compared
// after the fixture has been reset for the next sample.
class C3dSamplesTest : public MotionTest {
protected:
    static std::string Sample(const char* name)
    {
        // A missing file gives an empty string, which KRZ_REQUIRE_C3D_SAMPLE tests for.
        const std::filesystem::path path = krztest::MotionSamplesFolder() / "Mocap" / "C3D" / (std::string(name) + ".c3d");
        return std::filesystem::exists(path) ? path.string() : "";
    }
    // With no scene given the file goes into the fixture's own scene.
    bool ReadC3d(const std::string& path, KrzScene* into = nullptr) { return Read<KrzC3dReader>(path, true, into); }
    bool WriteC3d(const std::string& path, KrzScene* from) { return Write<KrzC3dWriter>(path, false, from); }
    KrzNode* Reference(KrzScene* in = nullptr) const { return Node("C3D:optical", in); }
    Trial Markers(KrzScene* in, const std::string& take) const
    {
        Trial trial;
        KrzNode* reference = Reference(in);
        // No reference node gives an empty trial, so a caller sees a wrong size instead of a crash
        // here.
        if (reference == nullptr) return trial;
        for (int i = 0; i < reference->GetChildCount(); ++i)
            trial[reference->GetChild(i)->GetName()] = Keys(reference->GetChild(i), take.c_str(), in);
        return trial;
    }
    // Export of an imported trial: its own start, count and rate.
    void ExportLike(int frames, double start, double rate)
    {
        KrzTimeValue from;
        from.SetSecondDouble(start);
        // Start, count and rate must all match the imported trial, otherwise the writer samples
        // between the original keys and the times and values drift.
        settings->SetTimeProp(KrzMotionOptions::ExportStart, from);
        SetExportCount(frames);
        SetExportRate(rate);
        settings->GetExportInfo().SetTimeModeOrRate(KrzTimeMode::Default, rate);
    }
};

// This is a macro because FAIL and GTEST_SKIP return from the function they stand in; in a helper
// they would leave only the helper. It therefore fits only functions returning void. On CI a
// missing sample fails the test, elsewhere it skips the test with all samples still to come.
#define KRZ_REQUIRE_C3D_SAMPLE(path)                                                          \
    do {                                                                                      \
        if ((path).empty()) {                                                                 \
            if (::krztest::KrzRunningOnCi()) FAIL() << "C3D sample missing (KRZ_SAMPLES_DIR)"; \
            GTEST_SKIP() << "C3D sample missing (KRZ_SAMPLES_DIR)";                           \
        }                                                                                     \
    } while (false)

TEST_F(C3dSamplesTest, EverySampleImportsTheSameTrial)
{
    Trial first;
    for (const char* sample : kSamples) {
        SCOPED_TRACE(sample);
        const std::string path = Sample(sample);
        KRZ_REQUIRE_C3D_SAMPLE(path);
        // A new fixture for each sample keeps markers and import options of the previous one from
        // satisfying the checks. The pair stays balanced with the SetUp and TearDown that gtest
        // itself calls around the test.
        TearDown();
        SetUp();
        ASSERT_TRUE(ReadC3d(path)) << status.Message();
        EXPECT_DOUBLE_EQ(settings->GetDoubleProp(KrzMotionOptions::ImportFrameRate, 0), 50.0);
        EXPECT_EQ(ChildNames(Reference()), std::vector<std::string>(std::begin(kNames), std::end(kNames)));
        const Trial trial = Markers(scene, sample);
        ASSERT_EQ(trial.size(), 36u);
        for (const auto& [name, keys] : trial) {
            ASSERT_EQ(keys.size(), 89u) << name;
            // The first frame is number 1, so at 50 frames per second it stands at 1 / 50 = 0.02
            // s. The 89th is 88 steps later, at 1.78 s.
            EXPECT_NEAR(keys.front().time, 0.02, 1e-9);
            EXPECT_NEAR(keys.back().time, 0.02 + 88 / 50.0, 1e-9);
        }
        const MarkerKey& rth1 = trial.at("RTH1").front();
        // Fixed values for one marker catch an error in axes or units that all six files would
        // share and that comparing them with each other would miss.
        EXPECT_NEAR(rth1.x, 63.21, 0.02);
        EXPECT_NEAR(rth1.y, -41.14, 0.02);
        EXPECT_NEAR(rth1.z, -14.34, 0.02);
        EXPECT_EQ(rth1.occlusion, 0.0);
        // An occlusion of 1 marks a gap: LFT3 is not seen in the first frame, while RTH1 is.
        EXPECT_EQ(trial.at("LFT3").front().occlusion, 1.0);
        // The first sample becomes the measure for the five others.
        if (first.empty()) {
            first = trial;
            continue;
        }
        // Every file holds the same trial: within the integer files' scale step.
        for (const auto& [name, keys] : trial) {
            const std::vector<MarkerKey>& expected = first.at(name);
            for (std::size_t f = 0; f < keys.size(); ++f) {
                // Occlusion is compared exactly, since a gap is a flag and has no rounding, unlike
                // the positions below.
                ASSERT_EQ(keys[f].occlusion, expected[f].occlusion) << name << " frame " << f;
                EXPECT_NEAR(keys[f].x, expected[f].x, 0.03) << name << " frame " << f;
                EXPECT_NEAR(keys[f].y, expected[f].y, 0.03) << name << " frame " << f;
                EXPECT_NEAR(keys[f].z, expected[f].z, 0.03) << name << " frame " << f;
            }
        }
    }
}

// Goes below the reader to the raw points, where residual and camera mask are still visible. The
// same integers in the two byte orders must decode to equal values, so even x is compared without
// a tolerance.
TEST_F(C3dSamplesTest, TheIntegerFilesAgreeOnResidualsMasksAndValidity)
{
    struct Sampled {
        std::vector<KrzC3dPoint> points;
        std::int64_t analog = 0;
    };
    // The lambda returns a value, so it can use EXPECT but not ASSERT. A header or name failure
    // returns no points, which the size check on the result then reports.
    const auto readPoints = [](const std::string& path) {
        Sampled sampled;
        KrzC3dEngine engine(nullptr);
        EXPECT_TRUE(engine.Open(path.c_str(), "rb"));
        std::int32_t markers = 0;
        std::int32_t frames = 0;
        KrzTimeValue start;
        double rate = 0.0;
        double scale = 0.0;
        KrzMotionNameList names;
        if (!engine.ReadHeader(markers, start, frames, rate, scale) || !engine.ReadMarkerNames(names, markers, true))
            return sampled;
        EXPECT_EQ(frames, 89);
        EXPECT_EQ(engine.analogPerFrame, 64);
        for (int f = 0; f < frames; ++f) {
            for (int k = 0; k < markers; ++k) {
                KrzC3dPoint point;
                // The third argument is the number of bytes to skip after the point. Only the
                // frame's last marker skips the analog block, 64 samples of 2 bytes = 128 bytes;
                // skipping it earlier or not at all would shift every later point.
                EXPECT_TRUE(point.Read(engine, engine.scale, k + 1 == markers ? engine.analogPerFrame * 2 : 0, 1.0));
                sampled.points.push_back(point);
            }
        }
        return sampled;
    };
    const std::string sgi = Sample("sgi_int");
    const std::string pc = Sample("pc_int");
    KRZ_REQUIRE_C3D_SAMPLE(sgi);
    KRZ_REQUIRE_C3D_SAMPLE(pc);
    const Sampled big = readPoints(sgi);
    const Sampled little = readPoints(pc);
    // 36 markers in 89 frames make 3204 points, stored frame by frame, so equal indices mean the
    // same marker and frame in both files.
    ASSERT_EQ(big.points.size(), 36u * 89u);
    ASSERT_EQ(little.points.size(), big.points.size());
    int invalid = 0;
    int masked = 0;
    for (std::size_t i = 0; i < big.points.size(); ++i) {
        EXPECT_EQ(big.points[i].valid, little.points[i].valid) << i;
        EXPECT_EQ(big.points[i].cameraMask, little.points[i].cameraMask) << i;
        EXPECT_EQ(big.points[i].residual, little.points[i].residual) << i;
        EXPECT_EQ(big.points[i].x, little.points[i].x) << i;
        invalid += big.points[i].valid ? 0 : 1;
        masked += big.points[i].cameraMask != 0 ? 1 : 0;
    }
    // The trial has gaps and points seen by cameras: the comparison is not of zeros alone.
    EXPECT_GT(invalid, 0);
    EXPECT_GT(masked, 0);
}

// Twelve rounds, six samples in two formats: import, export with the trial's own timing, import
// again into a second scene, and compare the keys.
TEST_F(C3dSamplesTest, EverySampleRoundTripsInBothFormats)
{
    for (const char* sample : kSamples) {
        const std::string path = Sample(sample);
        KRZ_REQUIRE_C3D_SAMPLE(path);
        for (bool real : {false, true}) {
            SCOPED_TRACE(std::string(sample) + (real ? " real" : " integer"));
            TearDown();
            SetUp();
            ASSERT_TRUE(ReadC3d(path)) << status.Message();
            // Taken before the export, so the comparison rests on what was imported and not on a
            // scene the writer has worked on.
            const Trial original = Markers(scene, sample);
            KrzNode* reference = Reference();
            // The imported markers are marked before the export; the name comparison further down
            // requires all of them to come back.
            for (int i = 0; i < reference->GetChildCount(); ++i) reference->GetChild(i)->SetMarked(true);
            // At 50 frames per second a start of 0.02 s is frame 1 again, and 89 frames end at
            // frame 89.
            ExportLike(89, 0.02, 50.0);
            SetBool(KrzMotionOptions::ExportC3DRealFormat, real);
            const std::string written = Path("back.c3d");
            ASSERT_TRUE(WriteC3d(written, scene)) << status.Message();
            // A second scene in the same manager keeps the original nodes alive, so their names
            // can still be compared through reference.
            KrzScene* back = KrzScene::Create(manager, "back");
            ASSERT_TRUE(ReadC3d(written, back)) << status.Message();
            const Trial read = Markers(back, "back");
            // The lists are compared in order, so the writer must keep the order of the markers as
            // well as their names.
            ASSERT_EQ(ChildNames(Reference(back)), ChildNames(reference));
            // One step of the written integer scale, or float rounding of the real format.
            const double tolerance = real ? 1e-3 : KrzC3dEngine::kIntegerScale * KrzC3dEngine::kWriteUnit + 1e-6;
            for (const auto& [name, keys] : original) {
                const std::vector<MarkerKey>& again = read.at(name);
                ASSERT_EQ(again.size(), keys.size()) << name;
                for (std::size_t f = 0; f < keys.size(); ++f) {
                    EXPECT_NEAR(again[f].time, keys[f].time, 1e-9);
                    // A gap has to return as a gap in both formats, exactly at its frame.
                    ASSERT_EQ(again[f].occlusion, keys[f].occlusion) << name << " frame " << f;
                    EXPECT_NEAR(again[f].x, keys[f].x, tolerance) << name << " frame " << f;
                    EXPECT_NEAR(again[f].y, keys[f].y, tolerance) << name << " frame " << f;
                    EXPECT_NEAR(again[f].z, keys[f].z, tolerance) << name << " frame " << f;
                }
            }
        }
    }
}

} // namespace
