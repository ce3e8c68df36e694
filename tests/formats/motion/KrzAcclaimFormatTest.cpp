// The ASF and AMC reader and writer classes with the skeleton nodes: base-frame options, end
// nodes, reference nodes and takes, merging, the model the writer builds (Dummy bones), the
// frame range written, refusals, and every allocation failing in turn.
#include "KrzAcclaimTestSupport.h"
#include "KrzTestAllocHooks.h"
#include "formats/motion/KrzBvhWriter.h"
#include "formats/motion/KrzC3dFormat.h"
#include "formats/motion/KrzHtrWriter.h"
#include "objects/detail/KrzSdkGlobals.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <vector>

namespace {

using namespace krzsdk;
using krztest::AcclaimTest;
using krztest::AsfBone;
using krztest::AsfText;

class AcclaimFormatTest : public AcclaimTest {
protected:
    // A caller may close the file after a refused write: the half-made text must not replace the
    // old file.
    template <class Writer, class... Extra>
    void CloseAfterARefusedWrite(const char* name, KrzDocument* document, Extra... extra)
    {
        SCOPED_TRACE(name);
        const std::string path = WriteText(name, "old");
        Writer writer(manager, 0, &status, extra...);
        writer.SetSettingsTree(settings);
        ASSERT_TRUE(writer.CreateFile(path.c_str())) << status.Message();
        EXPECT_FALSE(writer.WriteDocument(document));
        EXPECT_NE(status.Message()[0], '\0');
        const std::size_t entries = FolderEntries().size();
        writer.CloseFile();
        EXPECT_EQ(ReadText(path), "old");
        // Nothing of the refused write is left beside it.
        EXPECT_LE(FolderEntries().size(), entries);
    }
    // root -> a (along y, axis turned 90 about z) -> b (leaf of length 2), and c (leaf of length 0).
    std::string SmallAsf(const std::string& name = "test")
    {
        std::string text = AsfText(AsfBone("a", "dof rx ry rz", "limits (-10 10)\n    (-20 20)\n    (-30 30)", "0 1 0", "1",
                                           "0 0 90 XYZ") +
                                       AsfBone("b", "dof rx", "", "1 0 0", "2") + AsfBone("c", "dof rz", "", "1 0 0", "0"),
                                   "    root a c\n    a b\n");
        text.replace(text.find(":name test"), 10, name.empty() ? ":name" : ":name " + name);
        return WriteText("small.asf", text);
    }
    std::string SmallAmc(const std::string& file = "small.amc")
    {
        return WriteText(file, ":FULLY-SPECIFIED\n:DEGREES\n1\nroot 1 2 3 0 0 0\na 1 2 3\nb 10\nc 5\n"
                               "2\nroot 2 2 3 0 0 0\na 2 2 3\nb 20\nc 6\n3\nroot 3 2 3 0 0 0\na 3 2 3\nb 30\nc 7\n");
    }
    // A skeleton node under `parent` at a rotation offset.
    KrzNode* Joint(KrzNode* parent, const char* name, const KrzVector4& offset = KrzVector4())
    {
        KrzNode* node = KrzNode::Create(scene, name);
        node->SetNodeAttribute(KrzSkeleton::Create(scene, ""));
        node->SetRotationOffset(0, offset);
        parent->AddChild(node);
        return node;
    }
    // The model an ASF export of the scene leaves in the export settings.
    KrzAsfScene* ExportedModel(KrzNode* marked)
    {
        marked->SetMarked(true);
        if (!WriteAsf(Path("model.asf"))) return nullptr;
        return ExportModel();
    }
};

TEST_F(AcclaimFormatTest, BaseFramesGoIntoOffsetsOrLocalValues)
{
    ASSERT_TRUE(ReadAsf(SmallAsf())) << status.Message();
    KrzNode* a = Node("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(KrzVector4(a->LclRotation.GetVector()), KrzVector4(0, 0, 0, 0));
    EXPECT_NEAR(a->GetPreRotation(0).z, 90.0, 1e-9);
    EXPECT_TRUE(a->GetRotationActive());
    // a's bone vector in a's turned frame.
    EXPECT_NEAR(std::fabs(Node("b")->GetRotationOffset(0).x), 2.54, 1e-9);
    // Limits on (the tree's default): the channel limits of the rotation.
    KrzRangeLimits& limits = a->GetRotationLimits();
    EXPECT_TRUE(limits.GetMinXActive() && limits.GetMaxZActive());
    EXPECT_EQ(limits.GetMin().x, -10.0);
    EXPECT_EQ(limits.GetMax().z, 30.0);
    EXPECT_FALSE(a->GetTranslationLimits().GetActive());

    TearDown();
    SetUp();
    SetBool(KrzAcclaimOptions::AsfImportBaseR, false);
    SetBool(KrzAcclaimOptions::AsfImportLimits, true);
    ASSERT_TRUE(ReadAsf(SmallAsf()));
    a = Node("a");
    EXPECT_NEAR(a->LclRotation.GetVector()[2], 90.0, 1e-9);
    EXPECT_EQ(a->GetPreRotation(0), KrzVector4(0, 0, 0, 0));
    // Limits with rIn clear: none for rotation.
    EXPECT_FALSE(a->GetRotationLimits().GetMinXActive());
}

TEST_F(AcclaimFormatTest, LeavesOfPositiveLengthGetEndNodes)
{
    ASSERT_TRUE(ReadAsf(SmallAsf()));
    EXPECT_EQ(ChildNames(Node("b")), (std::vector<std::string>{"b_End"}));
    EXPECT_TRUE(ChildNames(Node("c")).empty());
    // The bone vector in the bone's own frame: 2 inches along x.
    EXPECT_NEAR(Node("b_End")->GetRotationOffset(0).x, 2 * 2.54, 1e-9);
    EXPECT_EQ(Node("b_End")->GetSkeleton()->SkeletonType(), KrzSkeleton::LimbNode);
    TearDown();
    SetUp();
    SetBool(KrzAcclaimOptions::AsfImportBaseT, false);
    ASSERT_TRUE(ReadAsf(SmallAsf()));
    EXPECT_NEAR(Node("b_End")->LclTranslation.GetVector()[0], 2 * 2.54, 1e-9);
    EXPECT_EQ(Node("b_End")->GetRotationOffset(0), KrzVector4(0, 0, 0, 0));
}

TEST_F(AcclaimFormatTest, ReferenceNodesTakesAndMerging)
{
    // A ":name" line without a name names the skeleton "Untitled"; a file without the line
    // leaves the name empty, and the reference node takes "ASF".
    ASSERT_TRUE(ReadAsf(SmallAsf("")));
    EXPECT_NE(Node("Untitled:reference"), nullptr);
    TearDown();
    SetUp();
    std::string unnamed = ReadText(SmallAsf());
    unnamed.erase(unnamed.find(":name test\n"), 11);
    ASSERT_TRUE(ReadAsf(WriteText("unnamed.asf", unnamed)));
    KrzNode* reference = Node("ASF:reference");
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(reference->GetParent(), scene->GetRootNode());
    const int nodes = scene->GetRootNode()->GetChildCount(true);
    const std::string amc = SmallAmc();
    ASSERT_TRUE(ReadAmc(amc, false)) << status.Message();
    ASSERT_TRUE(ReadAmc(amc, false)) << status.Message();
    // The second import merges into the same nodes, in a take of its own.
    EXPECT_EQ(scene->GetRootNode()->GetChildCount(true), nodes);
    EXPECT_NE(scene->FindAnimStack("small"), nullptr);
    EXPECT_NE(scene->FindAnimStack("small 1"), nullptr);
    EXPECT_STREQ(scene->ActiveAnimStackName.GetString().Text(), "small 1");
    KrzAnimCurve* b = Curve(Node("b"), 1, "X", "small 1");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->KeyGetCount(), 3);
    EXPECT_FLOAT_EQ(b->KeyGetValue(2), 30.0f);
    EXPECT_NE(Curve(Node("b"), 1, "X", "small"), nullptr);
    // root translation in centimetres.
    KrzAnimCurve* x = Curve(Node("root"), 0, "X", "small");
    ASSERT_NE(x, nullptr);
    EXPECT_FLOAT_EQ(x->KeyGetValue(2), 3 * 2.54f);
    KrzTakeInfo* take = scene->GetTakeInfo("small");
    ASSERT_NE(take, nullptr);
    EXPECT_EQ(take->localTimeSpan.stop.Get(), 2 * KrzTicksPerFrame(KrzGetGlobalTimeMode()));
}

TEST_F(AcclaimFormatTest, ACopyOfTheModelServesAMotionReadAsTheModelDoes)
{
    // Base frames in local values: the keys go through the bones' axis frames.
    for (const char* option : {KrzAcclaimOptions::AsfImportBaseT, KrzAcclaimOptions::AsfImportBaseR,
                               KrzAcclaimOptions::AmcImportBaseT, KrzAcclaimOptions::AmcImportBaseR})
        SetBool(option, false);
    ASSERT_TRUE(ReadAsf(SmallAsf()));
    ASSERT_NE(ImportModel(), nullptr);
    KrzAsfScene* copy = ImportModel()->Copy();
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->GetName(), "test");
    ASSERT_NE(copy->root, nullptr);
    const KrzAsfBone* b = copy->root->FindByName("b");
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->parent, nullptr);
    EXPECT_STREQ(b->parent->name, "a");
    EXPECT_EQ(b->parent->parent, copy->root);
    const std::string amc = SmallAmc();
    ASSERT_TRUE(ReadAmc(amc, false)) << status.Message();
    // The static values the read gave the nodes (a channel without motion keeps its value there).
    const char* kNames[] = {"root", "a", "b", "c"};
    std::vector<KrzVector4> values;
    for (const char* name : kNames) {
        values.push_back(KrzVector4(Node(name)->LclTranslation.GetVector()));
        values.push_back(KrzVector4(Node(name)->LclRotation.GetVector()));
    }
    // The read changed the model it used; the copy was taken before.
    ASSERT_TRUE(settings->GetImportInfo().SetAsfScene(copy, true));
    ASSERT_TRUE(ReadAmc(amc, false)) << status.Message();
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
        const char* name = kNames[i];
        SCOPED_TRACE(name);
        EXPECT_EQ(KrzVector4(Node(name)->LclTranslation.GetVector()), values[2 * i]);
        EXPECT_EQ(KrzVector4(Node(name)->LclRotation.GetVector()), values[2 * i + 1]);
        for (int property = 0; property < 2; ++property)
            for (const char* axis : {"X", "Y", "Z"}) {
                const KrzAnimCurve* first = Curve(Node(name), property, axis, "small");
                const KrzAnimCurve* second = Curve(Node(name), property, axis, "small 1");
                ASSERT_EQ(first == nullptr, second == nullptr) << property << axis;
                if (first == nullptr) continue;
                ASSERT_EQ(first->KeyGetCount(), second->KeyGetCount());
                for (int k = 0; k < first->KeyGetCount(); ++k) {
                    EXPECT_EQ(first->KeyGetTime(k), second->KeyGetTime(k));
                    EXPECT_EQ(first->KeyGetValue(k), second->KeyGetValue(k));
                }
            }
    }
}

TEST_F(AcclaimFormatTest, TheAmcReaderNeedsTheAsfModel)
{
    const std::string amc = SmallAmc();
    EXPECT_FALSE(ReadAmc(amc, false));
    EXPECT_EQ(status.code, KrzStatusCode::UnknownError);
    EXPECT_STREQ(status.Message(), "");
    // The options step after the ASF import releases the model.
    ASSERT_TRUE(ReadAsf(SmallAsf()));
    ASSERT_NE(ImportModel(), nullptr);
    status.Clear();
    EXPECT_FALSE(ReadAmc(amc, true));
    EXPECT_EQ(ImportModel(), nullptr);
    EXPECT_EQ(status.code, KrzStatusCode::UnknownError);
    EXPECT_STREQ(status.Message(), "");
    // A broken file fails with 7 and leaves no curve.
    ASSERT_TRUE(ReadAsf(SmallAsf()));
    const int curves = scene->GetSrcObjectCount(KrzAnimCurve::ClassId);
    EXPECT_FALSE(ReadAmc(WriteText("bad.amc", ":DEGREES\n1\na 1 2 3\nzz 1\n"), false));
    EXPECT_EQ(status.code, KrzStatusCode::InvalidFile);
    EXPECT_STREQ(status.Message(), "File is corrupted (or invalid)");
    EXPECT_EQ(scene->GetSrcObjectCount(KrzAnimCurve::ClassId), curves);
    EXPECT_EQ(scene->FindAnimStack("bad"), nullptr);
}

TEST_F(AcclaimFormatTest, CancelledAmcReadsAndWritesChangeNothing)
{
    ASSERT_TRUE(ReadAsf(SmallAsf()));
    const std::string amc = SmallAmc();
    const int curves = scene->GetSrcObjectCount(KrzAnimCurve::ClassId);
    KrzProgress progress;
    progress.Cancel();
    {
        KrzAmcReader reader(manager, 0, &status);
        reader.SetSettingsTree(settings);
        reader.AttachProgress(&progress);
        ASSERT_TRUE(reader.OpenFile(amc.c_str()));
        EXPECT_FALSE(reader.ReadDocument(scene));
        EXPECT_EQ(status.code, KrzStatusCode::Cancelled);
    }
    EXPECT_EQ(scene->GetSrcObjectCount(KrzAnimCurve::ClassId), curves);
    EXPECT_EQ(scene->FindAnimStack("small"), nullptr);

    ASSERT_TRUE(ReadAmc(amc, false));
    Node("root")->SetMarked(true);
    ASSERT_TRUE(WriteAsf(Path("cancel.asf")));
    const std::string kept = WriteText("cancel.amc", "old");
    {
        KrzAmcWriter writer(manager, 0, &status);
        writer.SetSettingsTree(settings);
        writer.AttachProgress(&progress);
        ASSERT_TRUE(writer.CreateFile(kept.c_str()));
        EXPECT_FALSE(writer.WriteDocument(scene));
        EXPECT_EQ(status.code, KrzStatusCode::Cancelled);
    }
    EXPECT_EQ(ReadText(kept), "old");
}

TEST_F(AcclaimFormatTest, TheReadersRefuseWhatTheyCannotRead)
{
    KrzAsfReader reader(manager, 0, &status);
    reader.SetSettingsTree(settings);
    EXPECT_FALSE(reader.ReadDocument(nullptr));
    EXPECT_STREQ(status.Message(), "Invalid document handle");
    EXPECT_FALSE(reader.ReadDocument(scene));
    EXPECT_STREQ(status.Message(), "File not opened");
    EXPECT_FALSE(reader.OpenFile(Path("missing.asf").c_str()));
    EXPECT_STREQ(status.Message(), "File not opened");
    EXPECT_FALSE(reader.CloseFile());
    // A file that does not parse, and one whose bones clash with each other: nothing stays.
    const int nodes = scene->GetRootNode()->GetChildCount(true);
    EXPECT_FALSE(ReadAsf(WriteText("bad.asf", AsfText(AsfBone("a", "dof rx", "limits (1)")))));
    EXPECT_EQ(status.code, KrzStatusCode::InvalidFile);
    EXPECT_STREQ(status.Message(), "File is corrupted (or invalid)");
    EXPECT_FALSE(ReadAsf(WriteText("twice.asf", AsfText(AsfBone("a") + AsfBone("a")))));
    EXPECT_EQ(status.code, KrzStatusCode::UnknownError);
    EXPECT_STREQ(status.Message(), "File is corrupted (or invalid)");
    EXPECT_EQ(scene->GetRootNode()->GetChildCount(true), nodes);
    EXPECT_EQ(ImportModel(), nullptr);
}

TEST_F(AcclaimFormatTest, TheWriterInsertsDummyBones)
{
    // A root whose single child sits away from it gets a Dummy bone; one at the origin none.
    KrzNode* root = Joint(scene->GetRootNode(), "hips");
    Joint(Joint(root, "spine", KrzVector4(0, 5, 0, 0)), "head", KrzVector4(0, 3, 0, 0));
    KrzAsfScene* model = ExportedModel(root);
    ASSERT_NE(model, nullptr) << status.Message();
    ASSERT_EQ(model->root->GetChildCount(), 1);
    EXPECT_STREQ(model->root->ChildAt(0)->name, "spineDummy");
    EXPECT_NEAR(model->root->ChildAt(0)->length, 5 / 2.54, 1e-9);
    EXPECT_STREQ(model->root->ChildAt(0)->ChildAt(0)->name, "spine");
    EXPECT_EQ(model->root->ChildAt(0)->ChildAt(0)->dofCount, 6);

    TearDown();
    SetUp();
    root = Joint(scene->GetRootNode(), "hips");
    KrzNode* spine = Joint(root, "spine");
    // Siblings at the same offset share their parent's bone vector ...
    Joint(Joint(spine, "left", KrzVector4(3, 0, 0, 0)), "lhand", KrzVector4(1, 0, 0, 0));
    Joint(Joint(spine, "right", KrzVector4(3, 0, 0, 0)), "rhand", KrzVector4(1, 0, 0, 0));
    model = ExportedModel(root);
    ASSERT_NE(model, nullptr);
    KrzAsfBone* bone = model->root->FindByName("spine");
    ASSERT_NE(bone, nullptr);
    EXPECT_EQ(model->root->FindByName("spineDummy"), nullptr);
    EXPECT_NEAR(bone->length, 3 / 2.54, 1e-9);
    EXPECT_EQ(bone->GetChildCount(), 2);

    TearDown();
    SetUp();
    root = Joint(scene->GetRootNode(), "hips");
    spine = Joint(root, "spine");
    // ... at different offsets each gets a Dummy bone and the parent bone has length 0.
    KrzNode* left = Joint(spine, "left", KrzVector4(3, 0, 0, 0));
    Joint(spine, "right", KrzVector4(-3, 0, 0, 0));
    Joint(left, "hand", KrzVector4(0, 2, 0, 0));
    model = ExportedModel(root);
    ASSERT_NE(model, nullptr);
    bone = model->root->FindByName("spine");
    EXPECT_EQ(bone->length, 0.0);
    ASSERT_EQ(bone->GetChildCount(), 2);
    EXPECT_STREQ(bone->ChildAt(0)->name, "leftDummy");
    EXPECT_STREQ(bone->ChildAt(1)->name, "rightDummy");
    EXPECT_EQ(bone->ChildAt(0)->dofCount, 0);
    // A leaf of length 0 without animation is pruned; the written file names the Dummy bones
    // and reads back.
    EXPECT_EQ(model->root->FindByName("right"), nullptr);
    const std::string text = ReadText(Path("model.asf"));
    EXPECT_NE(text.find("    spine leftDummy rightDummy\n"), std::string::npos) << text;
    EXPECT_NE(text.find("    leftDummy left\n"), std::string::npos) << text;
    KrzScene* back = KrzScene::Create(manager, "back");
    ASSERT_TRUE(ReadAsf(Path("model.asf"), false, back)) << status.Message();
    EXPECT_NE(Node("left", back), nullptr);
    EXPECT_EQ(Node("hand", back), nullptr);
}

TEST_F(AcclaimFormatTest, TheWritersRefuse)
{
    struct Case {
        const char* child;
        const char* message;
    };
    const std::string longName(256, 'n');
    const std::string dummyLong = std::string(252, 'd');
    const Case kCases[] = {
        {"root", "Model name \"root\" is only allowed for the ASF root node"},
        {"has blank", "Spaces are not allowed in ASF node names"},
        {longName.c_str(), "is longer than the 255 characters"},
        {dummyLong.c_str(), "is longer than the 255 characters"},
    };
    for (const Case& entry : kCases) {
        SCOPED_TRACE(entry.message);
        TearDown();
        SetUp();
        const std::string kept = WriteText("kept.asf", "old");
        KrzNode* root = Joint(scene->GetRootNode(), "hips");
        root->SetMarked(true);
        Joint(root, entry.child, KrzVector4(1, 0, 0, 0));
        EXPECT_FALSE(WriteAsf(kept));
        EXPECT_EQ(status.code, KrzStatusCode::UnknownError);
        EXPECT_NE(std::string(status.Message()).find(entry.message), std::string::npos) << status.Message();
        EXPECT_EQ(ReadText(kept), "old");
    }
    // No marked single root; no model for the AMC writer.
    TearDown();
    SetUp();
    Joint(scene->GetRootNode(), "hips");
    EXPECT_FALSE(WriteAsf(Path("x.asf")));
    EXPECT_STREQ(status.Message(), "Scene must have a single root node");
    Node("hips")->SetMarked(true);
    EXPECT_FALSE(WriteAmc(Path("x.amc")));
    EXPECT_EQ(status.code, KrzStatusCode::UnknownError);
    EXPECT_STREQ(status.Message(), "");
    KrzAmcWriter writer(manager, 0, &status);
    EXPECT_FALSE(writer.WriteDocument(nullptr));
    EXPECT_STREQ(status.Message(), "Invalid document handle");
    EXPECT_FALSE(writer.WriteDocument(scene));
    EXPECT_STREQ(status.Message(), "File not opened");
    EXPECT_FALSE(writer.CreateFile((Path("no/such/folder") + "/x.amc").c_str()));
    EXPECT_NE(std::string(status.Message()).find("for writing"), std::string::npos);
}

TEST_F(AcclaimFormatTest, TheWriterRefusesNamesItsReaderWouldNotGiveBack)
{
    // Each name as the child of the skeleton root, with a child of its own: it and the Dummy
    // bone above it have children, and both are written.
    struct Case {
        std::string child;
        const char* message;
    };
    const std::string fifty(50, 'n');
    const Case kCases[] = {
        {"", "Empty node names are not allowed"},
        {"a,b", "holds a tab, line break"},
        {"a(b", "holds a tab, line break"},
        {"a)b", "holds a tab, line break"},
        {fifty + "n", "longer than the 50 characters"},
        // Its Dummy form is 51 characters.
        {std::string(46, 'n'), "longer than the 50 characters"},
        {"Beginning", "has children and starts with"},
        {"END_hand", "has children and starts with"},
        {":hand", "has children and starts with"},
        {"#hand", "has children and starts with"},
    };
    const std::string kept = WriteText("kept.asf", "old");
    KrzNode* hips = Joint(scene->GetRootNode(), "hips");
    hips->SetMarked(true);
    for (const Case& entry : kCases) {
        SCOPED_TRACE(entry.child);
        KrzNode* child = Joint(hips, entry.child.c_str(), KrzVector4(1, 0, 0, 0));
        KrzNode* tip = Joint(child, "tip", KrzVector4(0, 1, 0, 0));
        status.Clear();
        const bool wrote = WriteAsf(kept);
        const std::string message = status.Message();
        EXPECT_TRUE(!wrote && status.code == KrzStatusCode::UnknownError) << message;
        EXPECT_NE(message.find(entry.message), std::string::npos) << message;
        EXPECT_EQ(ReadText(kept), "old");
        // The next case's child is the skeleton root's only one again.
        for (KrzNode* made : {tip, child}) {
            made->SetNodeAttribute(nullptr)->Destroy();
            made->Destroy();
        }
    }
    // What does read back: a name of 50 characters starting a hierarchy line, and leaves (whose
    // names start no line) that start like a keyword, a section or a comment. A leaf node is
    // written as its Dummy bone; the read keeps the Dummy bones.
    TearDown();
    SetUp();
    KrzNode* root = Joint(scene->GetRootNode(), "hips");
    root->SetMarked(true);
    KrzNode* arm = Joint(root, "arm", KrzVector4(1, 0, 0, 0));
    const std::string longest(45, 'l');
    Joint(Joint(arm, longest.c_str(), KrzVector4(0, 1, 0, 0)), "tip", KrzVector4(0, 0, 1, 0));
    for (const char* leaf : {"endEffector", "Begin", ":tip", "#tip"}) Joint(arm, leaf, KrzVector4(0, 0, 1, 0));
    const std::string path = Path("names.asf");
    ASSERT_TRUE(WriteAsf(path)) << status.Message();
    KrzScene* back = KrzScene::Create(manager, "back");
    settings->SetBoolProp(KrzAcclaimOptions::AsfImportDummyNodes, true);
    ASSERT_TRUE(ReadAsf(path, false, back)) << status.Message() << ReadText(path);
    KrzAsfBone* read = ImportModel()->root;
    const std::pair<std::string, std::string> kBones[] = {
        {"arm", "armDummy"},        {longest + "Dummy", "arm"},   {longest, longest + "Dummy"},
        {"endEffectorDummy", "arm"}, {"BeginDummy", "arm"},        {":tipDummy", "arm"},
        {"#tipDummy", "arm"},
    };
    for (const auto& [name, parent] : kBones) {
        SCOPED_TRACE(name);
        const KrzAsfBone* bone = read->FindByName(name.c_str());
        ASSERT_NE(bone, nullptr) << ReadText(path);
        ASSERT_NE(bone->parent, nullptr);
        EXPECT_EQ(bone->parent->name, parent) << ReadText(path);
    }
}

TEST_F(AcclaimFormatTest, TheAmcWriterRefusesNamesItsBoneLinesWouldNotGiveBack)
{
    // Each name as an animated leaf at the skeleton root's place: it starts no ASF hierarchy line
    // (the ASF file takes it), and it starts every AMC bone line of its bone.
    const auto animate = [this](KrzNode* node, double degrees) {
        KrzAnimLayer* layer = KrzMotionTakeLayer(scene, "take");
        KrzAnimCurve* curve = node->LclRotation.GetCurve(layer, "X", nullptr, true);
        KrzTimeValue one;
        one.SetSecondDouble(1.0);
        KrzMotionSetKey(curve, 0, KrzTimeValue(0), 0.0);
        KrzMotionSetKey(curve, 1, one, degrees);
    };
    struct Case {
        std::string node;
        const char* message;
    };
    const Case kCases[] = {
        {"#hand", "starts with \"#\", which makes its AMC bone lines comments"},
        {"1", "reads as a number"},
        {"2abc", "reads as a number"},
        {"-7", "reads as a number"},
        {"+.5x", "reads as a number"},
        {"1e", "reads as a number"},
        {"0x1g", "reads as a number"},
        {"inf", "reads as a number"},
        {"-INF", "reads as a number"},
        {"Infinity", "reads as a number"},
        {"info", "reads as a number"},
        {"nan", "reads as a number"},
        {"NaNa", "reads as a number"},
        // Skipped as white space by the number test, not by the word reader.
        {"\v3", "reads as a number"},
    };
    for (const Case& entry : kCases) {
        SCOPED_TRACE(entry.node);
        TearDown();
        SetUp();
        KrzNode* hips = Joint(scene->GetRootNode(), "hips");
        KrzNode* leaf = Joint(hips, entry.node.c_str());
        animate(leaf, 30.0);
        leaf->SetPostRotation(KrzNode::eSourcePivot, KrzVector4(0, 0, 10, 0));
        ASSERT_NE(ExportedModel(hips), nullptr) << status.Message();
        const std::string kept = WriteText("kept.amc", "old");
        status.Clear();
        EXPECT_FALSE(WriteAmc(kept));
        const std::string message = status.Message();
        EXPECT_EQ(status.code, KrzStatusCode::UnknownError) << message;
        EXPECT_NE(message.find("Node name \"" + entry.node + "\" " + entry.message), std::string::npos) << message;
        EXPECT_EQ(ReadText(kept), "old");
        // Refused before the write baked the pivots into the animation.
        EXPECT_EQ(leaf->GetPostRotation(KrzNode::eSourcePivot), KrzVector4(0, 0, 10, 0));
    }

    // What does read back: a ":" (keywords come only between frames), words that start like a
    // number or like a block keyword without being one, and a case-only difference. Each bone's
    // last key is its own.
    TearDown();
    SetUp();
    const char* const kNames[] = {":hand", "-", ".", "+x", "e5", "in", "na", "x1", "begin", "end", "Root", "root_1"};
    KrzNode* hips = Joint(scene->GetRootNode(), "hips");
    for (std::size_t i = 0; i < std::size(kNames); ++i) animate(Joint(hips, kNames[i]), 10.0 * double(i + 1));
    SetExportRate(24);
    settings->GetExportInfo().SetTimeModeOrRate(KrzTimeMode::Default, 24);
    SetExportCount(25);
    ASSERT_NE(ExportedModel(hips), nullptr) << status.Message();
    const std::string amc = Path("names.amc");
    ASSERT_TRUE(WriteAmc(amc)) << status.Message();
    KrzScene* back = KrzScene::Create(manager, "back");
    ASSERT_TRUE(ReadAsf(Path("model.asf"), false, back)) << status.Message();
    ASSERT_TRUE(ReadAmc(amc, false, back)) << status.Message() << ReadText(amc);
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
        SCOPED_TRACE(kNames[i]);
        EXPECT_NE(ReadText(amc).find(std::string("\n") + kNames[i] + "  "), std::string::npos);
        KrzAnimCurve* curve = Curve(Node(kNames[i], back), 1, "X", "names", back);
        ASSERT_NE(curve, nullptr);
        ASSERT_GT(curve->KeyGetCount(), 1);
        EXPECT_NEAR(curve->KeyGetValue(curve->KeyGetCount() - 1), 10.0 * double(i + 1), 1e-4);
    }

    // A model that reached the export settings otherwise may hold names the ASF writer refuses:
    // the AMC writer refuses them as well.
    const std::pair<std::string, const char*> kWords[] = {
        {"", "Empty node names are not allowed in AMC files"},
        {"a b", "holds a blank, tab, line break"},
        {"a,b", "holds a blank, tab, line break"},
        {std::string(51, 'n'), "longer than the 50 characters an AMC bone name is read with"},
    };
    KrzAsfBone* bone = ExportModel()->root->FindByName("x1");
    ASSERT_NE(bone, nullptr);
    const std::string kept = WriteText("kept.amc", "old");
    for (const auto& [name, message] : kWords) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(bone->SetName(name.c_str()));
        EXPECT_FALSE(WriteAmc(kept));
        EXPECT_EQ(status.code, KrzStatusCode::UnknownError);
        EXPECT_NE(std::string(status.Message()).find(message), std::string::npos) << status.Message();
        EXPECT_EQ(ReadText(kept), "old");
    }
}

TEST_F(AcclaimFormatTest, TheWritersRefuseTwoBonesOfOneName)
{
    // The bone met second, depth first, names the clash.
    struct Case {
        const char* clash;
        std::function<void(KrzNode* hips)> build;
        const char* message = "would name two bones";
    };
    const Case kCases[] = {
        // Siblings at one offset (no Dummy bones).
        {"arm",
         [this](KrzNode* hips) {
             Joint(Joint(hips, "arm", KrzVector4(1, 0, 0, 0)), "hand1", KrzVector4(0, 1, 0, 0));
             Joint(Joint(hips, "arm", KrzVector4(1, 0, 0, 0)), "hand2", KrzVector4(0, 1, 0, 0));
         }},
        // The Dummy bone of "a" meets the node "aDummy".
        {"aDummy",
         [this](KrzNode* hips) {
             Joint(Joint(hips, "a", KrzVector4(1, 0, 0, 0)), "tip1", KrzVector4(0, 1, 0, 0));
             Joint(Joint(hips, "aDummy", KrzVector4(0, 0, 1, 0)), "tip2", KrzVector4(0, 1, 0, 0));
         }},
        // A child named like its parent.
        {"leg",
         [this](KrzNode* hips) {
             Joint(Joint(Joint(hips, "leg", KrzVector4(1, 0, 0, 0)), "leg", KrzVector4(0, 1, 0, 0)), "toe",
                   KrzVector4(0, 0, 1, 0));
         }},
        // "a" loses its unanimated leaf and becomes a leaf of positive length: a read gives it the
        // end node "a_End", which the node "a_End" would meet.
        {"a_End",
         [this](KrzNode* hips) {
             Joint(Joint(hips, "a", KrzVector4(1, 0, 0, 0)), "tip1", KrzVector4(0, 1, 0, 0));
             Joint(Joint(hips, "a_End", KrzVector4(0, 0, 1, 0)), "tip2", KrzVector4(0, 1, 0, 0));
         },
         "would also name the end node an ASF read makes below a leaf bone"},
    };
    for (const Case& entry : kCases) {
        SCOPED_TRACE(entry.clash);
        TearDown();
        SetUp();
        KrzNode* hips = Joint(scene->GetRootNode(), "hips");
        hips->SetMarked(true);
        entry.build(hips);
        const std::string kept = WriteText("kept.asf", "old");
        status.Clear();
        EXPECT_FALSE(WriteAsf(kept));
        const std::string message = status.Message();
        EXPECT_EQ(status.code, KrzStatusCode::UnknownError) << message;
        EXPECT_NE(message.find(std::string("Node name \"") + entry.clash + "\" " + entry.message), std::string::npos)
            << message;
        EXPECT_EQ(ReadText(kept), "old");
        EXPECT_EQ(ExportModel(), nullptr);
    }

    // Names that differ in case only are two bones; the file reads back with both.
    TearDown();
    SetUp();
    KrzNode* hips = Joint(scene->GetRootNode(), "hips");
    Joint(Joint(hips, "arm", KrzVector4(1, 0, 0, 0)), "hand", KrzVector4(1, 0, 0, 0));
    Joint(Joint(hips, "Arm", KrzVector4(-1, 0, 0, 0)), "Hand", KrzVector4(-1, 0, 0, 0));
    KrzAsfScene* model = ExportedModel(hips);
    ASSERT_NE(model, nullptr) << status.Message();
    KrzScene* back = KrzScene::Create(manager, "back");
    ASSERT_TRUE(ReadAsf(Path("model.asf"), false, back)) << status.Message();
    for (const char* name : {"arm", "Arm"}) EXPECT_NE(Node(name, back), nullptr) << name;

    // A model that reached the export settings otherwise is checked by the AMC writer too.
    model->root->FindByName("Arm")->SetName("arm");
    const std::string kept = WriteText("kept.amc", "old");
    EXPECT_FALSE(WriteAmc(kept));
    EXPECT_EQ(status.code, KrzStatusCode::UnknownError);
    EXPECT_NE(std::string(status.Message()).find("Node name \"arm\" would name two bones"), std::string::npos)
        << status.Message();
    EXPECT_EQ(ReadText(kept), "old");
}

TEST_F(AcclaimFormatTest, WhatTheWriterWritesFromAReadSkeletonReadsBack)
{
    // A direction whose length overflows a double, under a turned axis: the bone still has a finite
    // vector, and the file written from it states a finite length.
    const std::string asf = WriteText("huge.asf", AsfText(AsfBone("a", "dof rx", "", "1 -4.48e205 -911", "1.5",
                                                                  "-2.2e-14 90 90 XYZ") +
                                                              AsfBone("b", "dof ry", "", "0 0 1", "2"),
                                                          "    a b\n"));
    ASSERT_TRUE(ReadAsf(asf)) << status.Message();
    const KrzAsfBone* read = ImportModel()->root->FindByName("a");
    ASSERT_NE(read, nullptr);
    const double length = read->length;
    Node("root")->SetMarked(true);
    ASSERT_TRUE(WriteAsf(Path("back.asf"))) << status.Message();
    const std::string text = ReadText(Path("back.asf"));
    EXPECT_EQ(text.find("length inf"), std::string::npos) << text;
    KrzScene* back = KrzScene::Create(manager, "back");
    ASSERT_TRUE(ReadAsf(Path("back.asf"), false, back)) << status.Message() << text;
    const KrzAsfBone* again = ImportModel()->root->FindByName("a");
    ASSERT_NE(again, nullptr);
    EXPECT_NEAR(again->length, length, 1e-4);
    ASSERT_NE(ImportModel()->root->FindByName("b"), nullptr);
    EXPECT_EQ(ImportModel()->root->FindByName("b")->parent, again);
}

TEST_F(AcclaimFormatTest, TheWriterRefusesABoneLongerThanADouble)
{
    // Each offset is finite, the distance between the joints is not: nothing is written.
    const std::string kept = WriteText("kept.asf", "old");
    KrzNode* root = Joint(scene->GetRootNode(), "hips");
    root->SetMarked(true);
    Joint(root, "far", KrzVector4(1.5e308, -1.5e308, 0, 0));
    EXPECT_FALSE(WriteAsf(kept));
    EXPECT_STREQ(status.Message(), "File not written");
    EXPECT_EQ(ReadText(kept), "old");
}

TEST_F(AcclaimFormatTest, TheAmcWriterSamplesTheTake)
{
    KrzNode* root = Joint(scene->GetRootNode(), "hips");
    KrzNode* spine = Joint(root, "spine", KrzVector4(0, 2.54, 0, 0));
    KrzAnimLayer* layer = KrzMotionTakeLayer(scene, "take");
    KrzAnimCurve* curve = spine->LclRotation.GetCurve(layer, "X", nullptr, true);
    KrzTimeValue one;
    one.SetSecondDouble(1.0);
    KrzMotionSetKey(curve, 0, KrzTimeValue(0), 0.0);
    KrzMotionSetKey(curve, 1, one, 90.0);
    SetTake(0, 2);
    ASSERT_NE(ExportedModel(root), nullptr) << status.Message();

    // From 1.2 seconds at 24 frames per second: the range starts at 29, frames count from 1.
    KrzTimeValue start;
    start.SetSecondDouble(1.2);
    ASSERT_TRUE(settings->SetTimeProp(KrzMotionOptions::ExportStart, start));
    SetExportRate(24);
    settings->GetExportInfo().SetTimeModeOrRate(KrzTimeMode::Default, 24);
    SetExportCount(3);
    const std::string path = Path("take.amc");
    ASSERT_TRUE(WriteAmc(path)) << status.Message();
    const std::string text = ReadText(path);
    EXPECT_EQ(text.rfind(":SAMPLES-PER-SECOND 24\n:FRAME-RANGE 29-31\n:FULLY-SPECIFIED\n:DEGREES\n1\n", 0), 0u) << text;
    EXPECT_NE(text.find("\n3\n"), std::string::npos);
    EXPECT_EQ(text.find("\n4\n"), std::string::npos);
    // The frame at 1.2 s holds spine's rotation of 90 degrees (held after the last key).
    const std::size_t line = text.find("\nspine  ", text.find("\n1\n"));
    ASSERT_NE(line, std::string::npos) << text;
    double values[6] = {};
    ASSERT_EQ(std::sscanf(text.c_str() + line, "\nspine %lf %lf %lf %lf %lf %lf", &values[0], &values[1], &values[2],
                          &values[3], &values[4], &values[5]),
              6);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(values[i], i == 3 ? 90.0 : 0.0, 1e-6) << i;
    // The options step writes the range off and the rate on.
    KrzAmcWriter writer(manager, 0, &status);
    writer.SetSettingsTree(settings);
    EXPECT_TRUE(writer.GetWriteOptions());
    EXPECT_FALSE(settings->GetBoolProp(KrzAcclaimOptions::AmcExportFrameRange, true));
    EXPECT_FALSE(settings->GetBoolProp(KrzMotionOptions::ExportFromGlobalPosition, true));
    EXPECT_EQ(ExportModel(), nullptr);
}

TEST_F(AcclaimFormatTest, TheRegistryRunsThePairByExtension)
{
    KrzNode* root = Joint(scene->GetRootNode(), "hips");
    Joint(Joint(root, "spine", KrzVector4(0, 0, 0, 0)), "head", KrzVector4(0, 3, 0, 0));
    root->SetMarked(true);
    SetTake(0, 1);
    for (const char* name : {"pair.asf", "pair.amc"}) {
        KrzExporter* exporter = KrzExporter::Create(manager, "");
        ASSERT_TRUE(exporter->Setup(Path(name).c_str(), -1, settings)) << exporter->GetStatus().Message();
        EXPECT_TRUE(exporter->Export(scene)) << exporter->GetStatus().Message();
        exporter->Destroy();
    }
    EXPECT_EQ(ReadText(Path("pair.asf")).rfind(":version 1.10\n:name ASF\n", 0), 0u);
    KrzScene* imported = KrzScene::Create(manager, "imported");
    for (const char* name : {"pair.asf", "pair.amc"}) {
        KrzImporter* importer = KrzImporter::Create(manager, "");
        ASSERT_TRUE(importer->Setup(Path(name).c_str(), -1, settings)) << importer->GetStatus().Message();
        EXPECT_TRUE(importer->Import(imported)) << importer->GetStatus().Message();
        importer->Destroy();
    }
    // head is a leaf of length 0 without motion: pruned.
    ASSERT_NE(Node("spine", imported), nullptr);
    EXPECT_EQ(Node("head", imported), nullptr);
    EXPECT_STREQ(Node("root", imported)->GetParent()->GetName(), "ASF:reference");
    EXPECT_NE(imported->FindAnimStack("pair"), nullptr);
}

TEST_F(AcclaimFormatTest, EveryAllocationFailingInTurn)
{
    const std::string asf = SmallAsf();
    const std::string amc = SmallAmc();
    // Each run sets up and tears down the SDK's global state with a manager of its own.
    manager->Destroy();
    manager = nullptr;
    const krztest::KrzFailEachResult result = krztest::KrzFailEachAllocation([&](int) {
        KrzManager* local = nullptr;
        KrzScene* target = nullptr;
        KrzIOSettings* options = nullptr;
        {
            krztest::KrzAllocFailurePause pause;
            local = KrzManager::Create();
            target = KrzScene::Create(local, "scene");
            options = KrzIOSettings::Create(local, "IOSRoot");
            local->FillIOSettings(options, true);
            local->FillIOSettings(options, false);
        }
        KrzStatus readStatus;
        bool asfRead = false;
        {
            KrzAsfReader reader(local, 0, &readStatus);
            reader.SetSettingsTree(options);
            asfRead = reader.OpenFile(asf.c_str()) && reader.ReadDocument(target);
            reader.CloseFile();
        }
        krztest::KrzAllocFailurePause pause;
        const int nodes = target->GetRootNode()->GetChildCount(true);
        if (asfRead) {
            EXPECT_EQ(nodes, 6);
            EXPECT_NE(options->GetImportInfo().GetAsfScene(), nullptr);
        } else {
            EXPECT_EQ(nodes, 0);
            EXPECT_NE(readStatus.code, KrzStatusCode::Success);
        }
        local->Destroy();
        EXPECT_TRUE(KrzSdkGlobalStateIsClear());
    });
    EXPECT_TRUE(result.completed);

    const krztest::KrzFailEachResult motion = krztest::KrzFailEachAllocation([&](int) {
        KrzManager* local = nullptr;
        KrzScene* target = nullptr;
        KrzIOSettings* options = nullptr;
        {
            krztest::KrzAllocFailurePause pause;
            local = KrzManager::Create();
            target = KrzScene::Create(local, "scene");
            options = KrzIOSettings::Create(local, "IOSRoot");
            local->FillIOSettings(options, true);
            local->FillIOSettings(options, false);
            KrzStatus setup;
            KrzAsfReader reader(local, 0, &setup);
            reader.SetSettingsTree(options);
            reader.OpenFile(asf.c_str());
            reader.ReadDocument(target);
        }
        const int curves = target->GetSrcObjectCount(KrzAnimCurve::ClassId);
        KrzStatus readStatus;
        bool read = false;
        {
            KrzAmcReader reader(local, 0, &readStatus);
            reader.SetSettingsTree(options);
            read = reader.OpenFile(amc.c_str()) && reader.ReadDocument(target);
        }
        krztest::KrzAllocFailurePause pause;
        if (read) {
            EXPECT_NE(target->FindAnimStack("small"), nullptr);
        } else {
            EXPECT_NE(readStatus.code, KrzStatusCode::Success);
            EXPECT_LE(target->GetSrcObjectCount(KrzAnimCurve::ClassId), curves + 0);
        }
        local->Destroy();
        EXPECT_TRUE(KrzSdkGlobalStateIsClear());
    });
    EXPECT_TRUE(motion.completed);

    // Writes: the whole file, or a status and the old file.
    const std::string asfOut = WriteText("out.asf", "old asf");
    const std::string amcOut = WriteText("out.amc", "old amc");
    const krztest::KrzFailEachResult writes = krztest::KrzFailEachAllocation([&](int) {
        KrzManager* local = nullptr;
        KrzScene* source = nullptr;
        KrzIOSettings* options = nullptr;
        {
            krztest::KrzAllocFailurePause pause;
            local = KrzManager::Create();
            source = KrzScene::Create(local, "scene");
            options = KrzIOSettings::Create(local, "IOSRoot");
            local->FillIOSettings(options, true);
            local->FillIOSettings(options, false);
            KrzStatus setup;
            {
                KrzAsfReader reader(local, 0, &setup);
                reader.SetSettingsTree(options);
                reader.OpenFile(asf.c_str());
                reader.ReadDocument(source);
            }
            KrzAmcReader reader(local, 0, &setup);
            reader.SetSettingsTree(options);
            reader.OpenFile(amc.c_str());
            reader.ReadDocument(source);
            source->GetRootNode()->FindChild("root", true)->SetMarked(true);
            options->SetIntProp(KrzMotionOptions::ExportFrameCount, 3);
        }
        KrzStatus asfStatus;
        KrzStatus amcStatus;
        bool asfWritten = false;
        bool amcWritten = false;
        {
            KrzAsfWriter writer(local, 0, &asfStatus);
            writer.SetSettingsTree(options);
            asfWritten = writer.CreateFile(asfOut.c_str()) && writer.WriteDocument(source) && writer.CloseFile();
        }
        if (asfWritten) {
            KrzAmcWriter writer(local, 0, &amcStatus);
            writer.SetSettingsTree(options);
            amcWritten = writer.CreateFile(amcOut.c_str()) && writer.WriteDocument(source) && writer.CloseFile();
        }
        krztest::KrzAllocFailurePause pause;
        const std::string asfText = ReadText(asfOut);
        const std::string amcText = ReadText(amcOut);
        if (asfWritten) {
            EXPECT_NE(asfText.find(":hierarchy\n  begin\n"), std::string::npos);
            krztest::KrzWriteTextFile(asfOut, "old asf");
        } else {
            EXPECT_EQ(asfText, "old asf");
            EXPECT_NE(asfStatus.code, KrzStatusCode::Success);
        }
        if (amcWritten) {
            EXPECT_NE(amcText.find("\n3\nroot  "), std::string::npos);
            krztest::KrzWriteTextFile(amcOut, "old amc");
        } else {
            EXPECT_EQ(amcText, "old amc");
            if (asfWritten) {
                EXPECT_NE(amcStatus.code, KrzStatusCode::Success);
            }
        }
        local->Destroy();
        EXPECT_TRUE(KrzSdkGlobalStateIsClear());
    });
    EXPECT_TRUE(writes.completed);
}

TEST_F(AcclaimFormatTest, AFileClosedAfterARefusedWriteKeepsItsOldContents)
{
    // No marked skeleton root and no export model: every writer refuses this scene.
    Joint(scene->GetRootNode(), "first");
    Joint(scene->GetRootNode(), "second");
    CloseAfterARefusedWrite<KrzAsfWriter>("refused.asf", scene);
    CloseAfterARefusedWrite<KrzAmcWriter>("refused.amc", scene);
    CloseAfterARefusedWrite<KrzBvhWriter>("refused.bvh", scene);
    CloseAfterARefusedWrite<KrzHtrWriter>("refused.htr", scene);
    KrzLibrary* library = KrzLibrary::Create(manager, "library");
    CloseAfterARefusedWrite<KrzC3dWriter>("refused.c3d", library);
    CloseAfterARefusedWrite<KrzTrcWriter>("refused.trc", library);
    CloseAfterARefusedWrite<KrzAoaMcdWriter>("refused.aoa", library, false);
}

} // namespace
