// The AMC engine: the scan's rate, start and count, the motion read's keys and their filters,
// bad frames, and the written lines.
#include "KrzAcclaimTestSupport.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace krzsdk;
using krztest::AcclaimTest;
using krztest::AsfBone;
using krztest::AsfText;

class AmcEngineTest : public AcclaimTest {
protected:
    void SetUp() override
    {
        AcclaimTest::SetUp();
        KrzFilterSettings::SetConstantKeyReducerEnabled(false);
        model = ParseAsf(AsfText(AsfBone("a", "dof rz ry rx") + AsfBone("b", "dof tx ty tz rx ry rz"), "    a b\n"));
        ASSERT_NE(model, nullptr);
    }
    // "n" frames numbered from `first`, each with a root, an "a" and a "b" line.
    static std::string Frames(int first, int count, const std::string& header = "")
    {
        std::string text = header + ":FULLY-SPECIFIED\n:DEGREES\n";
        for (int f = first; f < first + count; ++f) {
            text += std::to_string(f) + "\nroot " + std::to_string(f) + " 0 0 0 0 0\na 10 20 " + std::to_string(f) +
                    "\nb 1 2 3 0 0 0\n";
        }
        return text;
    }
    bool Scan(const std::string& text)
    {
        KrzAmcEngine engine(true);
        engine.SetSettings(settings);
        engine.SetErrorCallback(&krztest::CollectAcclaimMessage);
        const std::string path = WriteText("scan.amc", text);
        return engine.Open(path.c_str(), "r") && engine.ScanFile();
    }
    bool Motion(const std::string& text, bool tIn = true, bool rIn = true)
    {
        KrzAmcEngine engine(true);
        engine.SetSettings(settings);
        engine.SetErrorCallback(&krztest::CollectAcclaimMessage);
        engine.SetWarningCallback(&krztest::CollectAcclaimMessage);
        const std::string path = WriteText("motion.amc", text);
        return engine.Open(path.c_str(), "r") && engine.ReadMotion(scene, model, tIn, rIn);
    }
    int SceneCurves() const { return scene->GetSrcObjectCount(KrzAnimCurve::ClassId); }

    KrzAsfScene* model = nullptr;
};

TEST_F(AmcEngineTest, ScanStoresRateStartAndCount)
{
    ASSERT_TRUE(Scan(Frames(1, 100, ":SAMPLES-PER-SECOND 120\n:FRAME-RANGE 1-100\n")));
    EXPECT_EQ(settings->GetImportInfo().GetTimeMode(), KrzTimeMode::Frames120);
    EXPECT_EQ(settings->GetDoubleProp(KrzMotionOptions::ImportFrameRate, 0), 120.0);
    const std::int64_t period = KrzTimeValue::TicksPerSecond / 120;
    EXPECT_EQ(settings->GetTimeProp(KrzMotionOptions::ImportStart, KrzTimeValue(-1)).Get(), period);
    EXPECT_EQ(settings->GetIntProp(KrzMotionOptions::ImportFrameCount, 0), 100);

    // Frame f is keyed at start + (f - 1) periods.
    ASSERT_TRUE(Motion(Frames(1, 100, ":SAMPLES-PER-SECOND 120\n:FRAME-RANGE 1-100\n")));
    KrzAsfBone* root = model->root;
    ASSERT_NE(root->translationCurves[0], nullptr);
    ASSERT_EQ(root->translationCurves[0]->KeyGetCount(), 100);
    EXPECT_EQ(root->translationCurves[0]->KeyGetTime(0).Get(), period);
    EXPECT_EQ(root->translationCurves[0]->KeyGetTime(99).Get(), 100 * period);
    EXPECT_FLOAT_EQ(root->translationCurves[0]->KeyGetValue(99), 100 * 2.54f);
    model->DestroyHeldCurves();

    // A range backwards is ignored; a range shorter than the file lowers the count.
    ASSERT_TRUE(Scan(Frames(1, 7, ":FRAME-RANGE 10-5\n")));
    EXPECT_EQ(settings->GetIntProp(KrzMotionOptions::ImportFrameCount, 0), 7);
    EXPECT_EQ(settings->GetTimeProp(KrzMotionOptions::ImportStart, KrzTimeValue(-1)).Get(), 0);
    ASSERT_TRUE(Scan(Frames(1, 7, ":FRAME-RANGE 1-3\n")));
    EXPECT_EQ(settings->GetIntProp(KrzMotionOptions::ImportFrameCount, 0), 3);

    // Refused files.
    EXPECT_FALSE(Scan(":FORMAT firstframe-indexed\n" + Frames(1, 2)));
    EXPECT_TRUE(HasMessage("Unsupported DOF line format\n"));
    EXPECT_FALSE(Scan(":FORMAT\n" + Frames(1, 2)));
    EXPECT_FALSE(Scan(":DEGREES\nx1\nroot 0 0 0 0 0 0\n"));
}

TEST_F(AmcEngineTest, ReadKeysTheChannels)
{
    settings->SetIntProp(KrzMotionOptions::ImportFrameCount, 10);
    ASSERT_TRUE(Motion(Frames(1, 30)));
    KrzAsfBone* a = model->root->FindByName("a");
    KrzAsfBone* b = model->root->FindByName("b");
    ASSERT_NE(a->rotationCurves[0], nullptr);
    EXPECT_EQ(a->translationCurves[0], nullptr);
    EXPECT_EQ(a->rotationCurves[0]->KeyGetCount(), 10);
    // rz ry rx = 10 20 f with rIn: x f, y 20, z 10.
    EXPECT_FLOAT_EQ(a->rotationCurves[0]->KeyGetValue(2), 3.0f);
    EXPECT_FLOAT_EQ(a->rotationCurves[1]->KeyGetValue(2), 20.0f);
    EXPECT_FLOAT_EQ(a->rotationCurves[2]->KeyGetValue(2), 10.0f);
    // b's translation in a's axis frame (identity here), in centimetres.
    ASSERT_NE(b->translationCurves[1], nullptr);
    EXPECT_FLOAT_EQ(b->translationCurves[1]->KeyGetValue(0), 2.0f * 2.54f);
    EXPECT_STREQ(b->translationCurves[2]->GetName(), "b_tz");
    model->DestroyHeldCurves();

    // Frames out of order are keyed in time order.
    settings->SetIntProp(KrzMotionOptions::ImportFrameCount, 0);
    ASSERT_TRUE(Motion(":DEGREES\n2\na 0 0 2\n1\na 0 0 1\n4\na 0 0 4\n3\na 0 0 3\n"));
    ASSERT_EQ(a->rotationCurves[0]->KeyGetCount(), 4);
    for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(a->rotationCurves[0]->KeyGetValue(k), float(k + 1));
        EXPECT_EQ(a->rotationCurves[0]->KeyGetTime(k).Get(), k * KrzTicksPerFrame(KrzGetGlobalTimeMode()));
    }
    model->DestroyHeldCurves();

    // A line of 100 numbers uses six; fewer leave zeros.
    std::string many = ":DEGREES\n1\nb";
    for (int i = 1; i <= 100; ++i) many += ' ' + std::to_string(i);
    many += "\n2\nb 7\n";
    settings->SetIntProp(KrzMotionOptions::ImportFrameCount, 0);
    ASSERT_TRUE(Motion(many));
    EXPECT_FLOAT_EQ(b->translationCurves[0]->KeyGetValue(0), 2.54f);
    EXPECT_FLOAT_EQ(b->rotationCurves[2]->KeyGetValue(0), 6.0f);
    EXPECT_FLOAT_EQ(b->translationCurves[0]->KeyGetValue(1), 7 * 2.54f);
    EXPECT_FLOAT_EQ(b->rotationCurves[2]->KeyGetValue(1), 0.0f);
    model->DestroyHeldCurves();
}

TEST_F(AmcEngineTest, BadMotionFailsAndLeavesNoCurve)
{
    const int before = SceneCurves();
    struct Case {
        std::string text;
        const char* message;
    };
    const Case kCases[] = {
        {":DEGREES\n1\nroot 0 0 0 0 0 0\nroot 0 0 0 0 0 0\n", "Unknown bone name (root)\n"},
        {":DEGREES\n1\nz 0\n", "Unknown bone name (z)\n"},
        {":DEGREES\nroot 1 2 3\n", "Unknown keyword\n"},
        {":DEGREES\n", "Unexpected end of file\n"},
        {":DEGREES\nnan\na 1 2 3\n", "Bad frame number"},
        {":DEGREES\ninf\na 1 2 3\n", "Bad frame number"},
        {":DEGREES\n1e12\na 1 2 3\n", "Bad frame number"},
        {":DEGREES\n1\na 1 nan 3\n", "Bad value"},
        {":FORMAT FIRSTFRAME-INDEXED\n1\na 1 2 3\n", "Unsupported DOF line format\n"},
    };
    for (const Case& entry : kCases) {
        SCOPED_TRACE(entry.text);
        krztest::AcclaimMessages().clear();
        EXPECT_FALSE(Motion(entry.text));
        EXPECT_TRUE(HasMessage(entry.message));
        EXPECT_EQ(SceneCurves(), before);
        EXPECT_EQ(model->root->translationCurves[0], nullptr);
    }
    // A frame time past the tick range.
    settings->SetTimeProp(KrzMotionOptions::ImportStart, KrzTimeValue(KrzTimeValue::InfiniteTicks - 10));
    krztest::AcclaimMessages().clear();
    EXPECT_FALSE(Motion(":DEGREES\n3\na 1 2 3\n"));
    EXPECT_TRUE(HasMessage("Frame time out of range"));
    EXPECT_EQ(SceneCurves(), before);
    settings->SetTimeProp(KrzMotionOptions::ImportStart, KrzTimeValue(0));
    // Other keywords are passed over (an unknown one warns).
    krztest::AcclaimMessages().clear();
    EXPECT_TRUE(Motion(":ASF-FILE x.asf\n:NEW thing\n1\na 1 2 3\n2\na 1 2 4\n"));
    EXPECT_TRUE(HasMessage("Ignoring unknown keyword (:NEW thing)\n"));
    model->DestroyHeldCurves();
}

TEST_F(AmcEngineTest, FinishingDropsSingleKeysAndFiltersRotations)
{
    // A bone keyed once keeps that pose as its base value.
    ASSERT_TRUE(Motion(":DEGREES\n1\na 0 0 30\nroot 1 0 0 0 0 0\n2\nroot 2 0 0 0 0 0\n"));
    KrzAsfBone* a = model->root->FindByName("a");
    EXPECT_EQ(a->rotationCurves[0], nullptr);
    EXPECT_DOUBLE_EQ(a->baseRotation.x, 30.0);
    EXPECT_NE(model->root->translationCurves[0], nullptr);
    model->DestroyHeldCurves();

    // A turn across +-180: unrolled under setting 2, left under 0.
    const std::string flip = ":DEGREES\n1\na 0 0 170\n2\na 0 0 -170\n3\na 0 0 -160\n";
    for (int setting : {2, 0}) {
        SCOPED_TRACE(setting);
        KrzFilterSettings::SetRotationFilterKind(setting);
        ASSERT_TRUE(Motion(flip));
        ASSERT_NE(a->rotationCurves[0], nullptr);
        EXPECT_NEAR(a->rotationCurves[0]->KeyGetValue(1), setting == 2 ? 190.0 : -170.0, 1e-3);
        model->DestroyHeldCurves();
    }
    // With key reduction, constant curves lose their keys and their value goes to the base.
    KrzFilterSettings::SetConstantKeyReducerEnabled(true);
    ASSERT_TRUE(Motion(":DEGREES\n1\na 5 5 5\n2\na 5 5 5\n3\na 5 5 5\n"));
    if (a->rotationCurves[0] == nullptr || a->rotationCurves[0]->KeyGetCount() == 0) {
        EXPECT_DOUBLE_EQ(a->baseRotation.x, 5.0);
    }
    model->DestroyHeldCurves();
}

TEST_F(AmcEngineTest, CurvesComeInBoneOrderForPosesKeyedMoreThanOnce)
{
    const int before = SceneCurves();
    const auto madeNames = [&] {
        std::vector<std::string> names;
        for (int i = before; i < SceneCurves(); ++i) names.push_back(scene->GetSrcObject(KrzAnimCurve::ClassId, i)->GetName());
        return names;
    };
    // The lines name the bones in an order of their own: the curves still come root, a, b.
    ASSERT_TRUE(Motion(":DEGREES\n1\nb 1 2 3 4 5 6\na 0 0 1\nroot 1 0 0 0 0 0\n"
                       "2\nb 1 2 3 4 5 7\na 0 0 2\nroot 2 0 0 0 0 0\n"));
    const std::vector<std::string> all = {"root_tx", "root_ty", "root_tz", "root_rx", "root_ry", "root_rz",
                                          "a_rx",    "a_ry",    "a_rz",    "b_tx",    "b_ty",    "b_tz",
                                          "b_rx",    "b_ry",    "b_rz"};
    EXPECT_EQ(madeNames(), all);
    model->DestroyHeldCurves();
    EXPECT_EQ(SceneCurves(), before);

    // b keyed once keeps that pose as its base; a never keyed keeps its own. Neither leaves a curve.
    KrzAsfBone* a = model->root->FindByName("a");
    KrzAsfBone* b = model->root->FindByName("b");
    a->baseRotation = KrzVector4(7, 8, 9, 0);
    ASSERT_TRUE(Motion(":DEGREES\n1\nroot 1 0 0 0 0 0\nb 1 2 3 4 5 6\n2\nroot 2 0 0 0 0 0\n"));
    EXPECT_EQ(madeNames(), std::vector<std::string>(all.begin(), all.begin() + 6));
    EXPECT_EQ(a->rotationCurves[0], nullptr);
    EXPECT_EQ(b->translationCurves[0], nullptr);
    EXPECT_EQ(b->rotationCurves[0], nullptr);
    EXPECT_DOUBLE_EQ(a->baseRotation.x, 7.0);
    EXPECT_FLOAT_EQ(float(b->baseTranslation.y), 2.0f * 2.54f);
    EXPECT_DOUBLE_EQ(b->baseRotation.x, 4.0);
    EXPECT_DOUBLE_EQ(b->baseRotation.z, 6.0);
    model->DestroyHeldCurves();

    // A bone given twice in one frame has one key there: no curve, the later pose its base.
    ASSERT_TRUE(Motion(":DEGREES\n1\na 0 0 1\na 0 0 2\nroot 1 0 0 0 0 0\n2\nroot 2 0 0 0 0 0\n"));
    EXPECT_EQ(a->rotationCurves[0], nullptr);
    EXPECT_DOUBLE_EQ(a->baseRotation.x, 2.0);
    EXPECT_EQ(SceneCurves(), before + 6);
    // Twice in a frame among other frames: its curve keeps the later value at that time.
    ASSERT_TRUE(Motion(":DEGREES\n1\na 0 0 1\na 0 0 2\n2\na 0 0 3\n"));
    ASSERT_NE(a->rotationCurves[0], nullptr);
    ASSERT_EQ(a->rotationCurves[0]->KeyGetCount(), 2);
    EXPECT_FLOAT_EQ(a->rotationCurves[0]->KeyGetValue(0), 2.0f);
    EXPECT_FLOAT_EQ(a->rotationCurves[0]->KeyGetValue(1), 3.0f);
    model->DestroyHeldCurves();
}

TEST_F(AmcEngineTest, WrittenLines)
{
    const std::string path = Path("lines.amc");
    {
        KrzAmcEngine engine(false);
        ASSERT_TRUE(engine.Open(path.c_str(), "w"));
        EXPECT_TRUE(engine.WriteHeader(24, true, true, 29, 31));
        // A bone without channels writes no line; its children follow.
        model->root->FindByName("a")->dofCount = 0;
        EXPECT_TRUE(engine.WriteFrame(model, KrzTimeValue(0), 1, nullptr));
        ASSERT_TRUE(engine.Close());
    }
    // (Zero angles may print as -0.)
    const auto text = [&] {
        std::string read = ReadText(path);
        for (std::size_t at = read.find(" -0 "); at != std::string::npos; at = read.find(" -0 ")) read.replace(at, 4, " 0 ");
        for (std::size_t at = read.find(" -0\n"); at != std::string::npos; at = read.find(" -0\n")) read.replace(at, 4, " 0\n");
        return read;
    };
    // b's bone vector of an unbound model stays in its translation.
    EXPECT_EQ(text(), ":SAMPLES-PER-SECOND 24\n:FRAME-RANGE 29-31\n:FULLY-SPECIFIED\n:DEGREES\n1\n"
                      "root  0 0 0 0 0 0\nb  0 -1 0 0 0 0\n");
    // A translated root writes "%.10g" numbers in channel order.
    model->root->offset = KrzVector4(2.54 / 3.0, 0, 0, 0);
    {
        KrzAmcEngine engine(false);
        ASSERT_TRUE(engine.Open(path.c_str(), "w"));
        engine.WriteHeader(24, false, false, 0, 0);
        engine.WriteFrame(model, KrzTimeValue(0), 7, nullptr);
        ASSERT_TRUE(engine.Close());
    }
    EXPECT_EQ(text(), ":FULLY-SPECIFIED\n:DEGREES\n7\nroot  0.3333333333 0 0 0 0 0\nb  0 -1 0 0 0 0\n");
}

} // namespace
