// The "Takes" section: one take per animation stack but "Default", with the span its curves give
// (or the timeline's), the take list read at open with the current take, separate take files
// beside the scene file only, and the selected takes applied to the stacks they name.
#include "KrzDocumentCompare.h"
#include "KrzV7HandFile.h"

#include "formats/native7/KrzV7Takes.h"
#include "objects/KrzDataType.h"
#include "objects/KrzProperty.h"
#include "objects/KrzTakeInfo.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/scene/KrzGlobalSettings.h"
#include "scene/scene/KrzNode.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

// Builds scenes with animation stacks, or files with a hand-written "Takes" section, and checks
// what comes back after reading. Written scenes go through the version 7 writer, while
// WriteTakesFile and PutTake lay down sections field by field so that odd input can be tried.
// TakeList only opens a file and copies its takes; ReadInto and the importer go on to fill a
// scene. Opening a file also stores the current take's name in the shared settings, so CurrentTake
// is meaningful only after a read. Expected times pass through the same conversion to ticks as
// written ones, which lets spans be compared exactly.
KrzTimeValue Seconds(double s) { return KrzTimeValue(static_cast<std::int64_t>(s * KrzTimeValue::TicksPerSecond)); }

// Gives each test a fresh scene with one node, "mover", whose property the stacks animate.
class V7TakesTest : public krztest::V7OptionsTest {
protected:
    void SetUp() override
    {
        // The base goes first: the scene below is created with the manager it provides.
        V7OptionsTest::SetUp();
        scene = KrzScene::Create(manager, "scene");
        node = KrzNode::Create(scene, "mover");
        scene->GetRootNode()->AddChild(node);
    }
    KrzAnimStack* Stack(const char* name)
    {
        KrzAnimStack* stack = KrzAnimStack::Create(scene, name);
        // Animate takes layer 0 without checking, so a stack needs this layer before it can be
        // animated.
        KrzAnimLayer::Create(stack, "Base");
        return stack;
    }
    // Keys at the given seconds on the node's user property "Weight" in the stack's layer.
    void Animate(KrzAnimStack* stack, const std::vector<double>& keys)
    {
        // The property is created on the first call and found again on later ones, so several
        // stacks can animate the same "Weight", each through its own layer.
        KrzProperty weight = node->FindProperty("Weight");
        if (!weight.IsValid()) {
            weight = KrzProperty::Create(node, KrzGetDataTypeFromName("Number"), "Weight");
            weight.ModifyFlag(0x2 | 0x10, true);
        }
        KrzAnimCurveNode* curveNode = stack->AnimLayerAt(0)->CreateCurveNode(weight);
        // A failing ASSERT leaves only this helper; the calling test runs on.
        ASSERT_NE(curveNode, nullptr);
        KrzAnimCurve* curve = KrzAnimCurve::Create(scene, "x");
        ASSERT_NE(curve, nullptr);
        curve->KeyModifyBegin();
        // KeyAdd's result selects the key to set, and the value equals the time in seconds: {1, 3}
        // gives 1 at 1 s and 3 at 3 s. An empty list leaves a curve without keys that is still
        // connected below.
        for (const double key : keys) curve->KeySetValue(curve->KeyAdd(Seconds(key)), static_cast<float>(key));
        curve->KeyModifyEnd();
        ASSERT_TRUE(curveNode->ConnectToChannel(curve, 0));
    }
    static void SetSpans(KrzAnimStack* stack, double start, double stop)
    {
        stack->SetLocalRange(KrzTimeRange{Seconds(start), Seconds(stop)});
        stack->SetReferenceRange(KrzTimeRange{Seconds(start), Seconds(stop)});
    }
    // The take list a reader builds at open.
    std::vector<KrzTakeInfo> TakeList(const std::string& path)
    {
        // Stops after the options step and never reads the document, so the takes are seen before
        // any is applied to a stack.
        std::vector<KrzTakeInfo> takes;
        KrzFormatReaderV7 reader(manager, importer, 0, &status);
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(reader.OpenFile(path.c_str())) << status.Message();
        EXPECT_TRUE(reader.GetOptions(true)) << status.Message();
        // Copied by value, so the result does not depend on the reader, which is closed next and
        // then destroyed.
        for (KrzTakeInfo* take : *reader.QueryTakeList()) takes.push_back(*take);
        reader.CloseFile();
        return takes;
    }
    std::string CurrentTake() const
    {
        // The fallback "(none)" keeps a missing property apart from an empty name, which is a
        // valid result for a file without takes.
        return settings->GetStringProp("Import|AdvOptGrp|FileFormat|Krz|Current_Take_Name", KrzString("(none)")).Text();
    }

    KrzScene* scene = nullptr;
    KrzNode* node = nullptr;
};

TEST_F(V7TakesTest, StacksRoundTripThroughTheirTakes)
{
    // The next two names differ only in case: "Default" gets no take, "default" does.
    KrzAnimStack* named = Stack("Default");
    KrzAnimStack* lower = Stack("default");
    KrzAnimStack* walk = Stack("Walk\tCycle 2");
    Animate(walk, {1, 3});
    // Spans of their own: a read gives every stack its take's times.
    SetSpans(named, 0, 4);
    SetSpans(lower, 2, 6);
    // The same span as the keys at 1 s and 3 s, so the take's span taken from the curves agrees
    // with the stack's own.
    SetSpans(walk, 1, 3);
    walk->Description.SetString(KrzString("two steps"));
    scene->ActiveAnimStackName.SetString(KrzString("default"));
    for (const Form form : {Binary, Text}) {
        SCOPED_TRACE(form == Binary ? "binary" : "text");
        const std::string path = Write(scene, form);
        KrzScene* read = KrzScene::Create(manager, "read");
        ASSERT_TRUE(ReadInto(path, read)) << status.Message();
        EXPECT_EQ(krztest::CompareDocuments(scene, read), "");
        EXPECT_EQ(CurrentTake(), "default");
        read->Destroy(true);
    }
}

TEST_F(V7TakesTest, WrittenTakesAndTheirSpans)
{
    // Hides the fixture's member of the same name: in this test these are the scene's global
    // settings, not the import options.
    KrzGlobalSettings* settings = scene->GetGlobalSettings();
    // No stack below has keys or a span of its own at 2 to 5 s, so a take showing these times got
    // them from the timeline.
    settings->SetTimelineDefaultTimeRange(KrzTimeRange{Seconds(2), Seconds(5)});
    Stack("Default");
    Stack("default");
    KrzAnimStack* walk = Stack("Walk\tCycle 2");
    Animate(walk, {1, 3});
    KrzAnimStack* keyless = Stack("keyless");
    // A curve without keys is a case of its own: the span becomes one second from 0, not the
    // timeline's.
    Animate(keyless, {});
    KrzAnimStack* own = Stack("own");
    // Only the local span is set, so the reference span still falls back to the timeline.
    own->SetLocalRange(KrzTimeRange{Seconds(7), Seconds(8)});
    const std::string path = Write(scene, Text);
    std::ifstream in(path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The tab and the space each become an underscore in the file name, while the take's own name
    // keeps them, as the list below shows.
    EXPECT_NE(text.find("FileName: \"Walk_Cycle_2.tak\""), std::string::npos);

    const std::vector<KrzTakeInfo> takes = TakeList(path);
    ASSERT_EQ(takes.size(), 4u);  // "Default" is no take
    const KrzTimeRange oneSecond{KrzTimeValue(0), KrzTimeValue(KrzTimeValue::TicksPerSecond)};
    struct Expected {
        const char* name;
        KrzTimeRange local;
        KrzTimeRange reference;
    };
    // Rows follow the order in which the stacks were created, since the loop pairs them with the
    // takes by index. The size check above keeps that index in range.
    const Expected expected[] = {
        {"default", {Seconds(2), Seconds(5)}, {Seconds(2), Seconds(5)}},
        {"Walk\tCycle 2", {Seconds(1), Seconds(3)}, {Seconds(1), Seconds(3)}},
        {"keyless", oneSecond, oneSecond},
        {"own", {Seconds(7), Seconds(8)}, {Seconds(2), Seconds(5)}},
    };
    for (size_t i = 0; i < takes.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(takes[i].name, expected[i].name);
        EXPECT_EQ(takes[i].importName, expected[i].name);
        EXPECT_EQ(takes[i].localTimeSpan, expected[i].local);
        EXPECT_EQ(takes[i].referenceTimeSpan, expected[i].reference);
    }
    // A timeline whose stop lies before its start gives one second from 0.
    settings->SetTimelineDefaultTimeRange(KrzTimeRange{Seconds(5), Seconds(2)});
    // Index 1 is "default", the second stack created. It has neither curves nor a span of its own,
    // so only the timeline passed in decides the result: 5 to 2 s becomes 0 to 1 s.
    EXPECT_EQ(KrzV7TakeSpan(*static_cast<KrzAnimStack*>(scene->GetSrcObject(KrzAnimStack::ClassId, 1)),
                            settings->GetTimelineDefaultTimeRange()),
              oneSecond);
    EXPECT_EQ(KrzV7TakeFileName("a b\tc"), "a_b_c.tak");
}

// A scene file with a stack "Run" (id 3) and the "Takes" section `takes` writes.
std::string WriteTakesFile(const std::string& path, const std::function<void(KrzFieldFile&)>& takes)
{
    krztest::KrzV7HandFile hand(path);
    KrzFieldFile& file = hand.File();
    hand.Definitions({"AnimationStack"});
    file.BeginWriteField("Objects");
    file.BeginWriteBlock();
    file.BeginWriteField("AnimationStack");
    file.PutInt64(3);
    file.PutString("AnimStack::Run");
    file.PutString("");
    // The stack's block stays empty, so a time or description found on the stack after a read can
    // only have come from its take.
    file.BeginWriteBlock();
    file.EndWriteBlockAndField();
    // One call closes one block together with its field: the call above ended the stack, this one
    // ends "Objects".
    file.EndWriteBlockAndField();
    file.BeginWriteField("Takes");
    file.BeginWriteBlock();
    // The callback writes inside the open "Takes" block and must close each field it begins, or
    // the call below would end the wrong one.
    takes(file);
    file.EndWriteBlockAndField();
    EXPECT_TRUE(hand.Close());
    return path;
}

// A null `fileName` leaves the field out. The times in `local` are written one by one, not as a
// range, so that a "LocalTime" with a single value can be produced.
void PutTake(KrzFieldFile& file, const char* name, const char* fileName, std::vector<KrzTimeValue> local)
{
    file.BeginWriteField("Take");
    file.PutString(name);
    file.BeginWriteBlock();
    if (fileName != nullptr) file.WriteStringField("FileName", fileName);
    file.BeginWriteField("LocalTime");
    for (const KrzTimeValue& t : local) file.PutTime(t);
    file.EndWriteField();
    file.WriteTimeRangeField("ReferenceTime", Seconds(1), Seconds(2));
    file.WriteStringField("Comments", "from the block");
    file.EndWriteBlockAndField();
}

// A separate take file holding its own times.
void WriteTakeFile(const std::string& path)
{
    KrzStatus status;
    KrzFieldFile file(true, &status);
    file.SetVersion7Mode(true);
    KrzFileHeaderInfo info;
    info.fileVersion = 7500;
    ASSERT_TRUE(file.CreateFileAsIs(path.c_str(), nullptr, false, false, &info)) << status.Message();
    // The fields stand at the top level, with no "Take" block around them. Their text and times
    // differ from those of PutTake, so a result shows which source was used.
    file.WriteStringField("Comments", "from the take file");
    file.WriteTimeRangeField("LocalTime", Seconds(10), Seconds(20));
    file.WriteTimeRangeField("ReferenceTime", Seconds(11), Seconds(21));
    ASSERT_TRUE(file.CloseWithEmbeddedData(nullptr, nullptr)) << status.Message();
}

TEST_F(V7TakesTest, TakeListAndTakeFiles)
{
    WriteTakeFile(Path("beside.tak"));
    std::filesystem::create_directories(Path("sub"));
    WriteTakeFile(Path("sub/inside.tak"));
    // A take file above the scene file's folder is never opened.
    WriteTakeFile(folder + "/../krz_v7_outside.tak");
    // Names the same existing file as the "beside.tak" case, so the refusal comes from the
    // absolute form and not from a missing file. The string must outlive the table, which keeps a
    // pointer to its text.
    const std::string absolute = folder + "/beside.tak";
    struct Case {
        const char* what;
        const char* fileName;
        std::vector<KrzTimeValue> local;
        KrzTimeRange expected;
        const char* comments;
    };
    // 10 to 20 s means the take file was read, 1 to 2 s that the block's own values stood. With a
    // single time, 4 s, the start is taken and the stop is 0.
    const Case cases[] = {
        {"no take file", nullptr, {Seconds(1), Seconds(2)}, {Seconds(1), Seconds(2)}, "from the block"},
        {"take file beside", "beside.tak", {Seconds(1), Seconds(2)}, {Seconds(10), Seconds(20)}, "from the take file"},
        {"take file in a sub-folder", "sub/inside.tak", {Seconds(1), Seconds(2)}, {Seconds(10), Seconds(20)},
         "from the take file"},
        {"missing take file", "missing.tak", {Seconds(1), Seconds(2)}, {Seconds(1), Seconds(2)}, "from the block"},
        {"take file above the folder", "../krz_v7_outside.tak", {Seconds(1), Seconds(2)}, {Seconds(1), Seconds(2)},
         "from the block"},
        {"absolute take file", absolute.c_str(), {Seconds(1), Seconds(2)}, {Seconds(1), Seconds(2)},
         "from the block"},
        {"local time with one value", nullptr, {Seconds(4)}, {Seconds(4), KrzTimeValue(0)}, "from the block"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = WriteTakesFile(Path("takes.krz"), [&](KrzFieldFile& file) {
            file.WriteStringField("Current", "Run");
            PutTake(file, "Run", c.fileName, c.local);
        });
        const std::vector<KrzTakeInfo> takes = TakeList(path);
        ASSERT_EQ(takes.size(), 1u);
        EXPECT_EQ(takes[0].localTimeSpan, c.expected);
        EXPECT_EQ(takes[0].description, c.comments);
    }
    // Removed only after the loop: were it gone earlier, the case above the folder would pass just
    // because the file is missing.
    std::filesystem::remove(folder + "/../krz_v7_outside.tak");
}

TEST_F(V7TakesTest, CurrentTakeNames)
{
    struct Case {
        const char* what;
        std::function<void(KrzFieldFile&)> takes;
        const char* current;
    };
    // The name is checked against the takes, not the stacks: "Jump" holds although the file has
    // only the stack "Run". An unknown name gives way to the first take, and without takes the
    // result is empty.
    const Case cases[] = {
        {"current named",
         [](KrzFieldFile& f) {
             f.WriteStringField("Current", "Jump");
             PutTake(f, "Run", nullptr, {Seconds(1), Seconds(2)});
             PutTake(f, "Jump", nullptr, {Seconds(1), Seconds(2)});
         },
         "Jump"},
        {"current naming no take",
         [](KrzFieldFile& f) {
             f.WriteStringField("Current", "Fly");
             PutTake(f, "Run", nullptr, {Seconds(1), Seconds(2)});
             PutTake(f, "Jump", nullptr, {Seconds(1), Seconds(2)});
         },
         "Run"},
        {"no takes", [](KrzFieldFile& f) { f.WriteStringField("Current", "Fly"); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The returned list is not needed; opening the file is what sets the current take.
        // Neighbouring cases expect different names, so a value left from the case before would
        // show.
        TakeList(WriteTakesFile(Path("current.krz"), c.takes));
        EXPECT_EQ(CurrentTake(), c.current);
    }
}

TEST_F(V7TakesTest, OnlySelectedTakesAreApplied)
{
    const std::string path = WriteTakesFile(Path("select.krz"), [](KrzFieldFile& f) {
        f.WriteStringField("Current", "Run");
        PutTake(f, "Run", nullptr, {Seconds(1), Seconds(2)});
    });
    for (const bool selected : {true, false}) {
        SCOPED_TRACE(selected ? "selected" : "deselected");
        KrzScene* read = KrzScene::Create(manager, "read");
        // The selection has to be made once the file is open, when the list exists, and before the
        // document is read, when takes are applied.
        ASSERT_TRUE(ReadInto(path, read, [&](KrzFormatReaderV7& reader) {
            ASSERT_EQ(reader.QueryTakeList()->GetCount(), 1);
            (*reader.QueryTakeList())[0]->selected = selected ? 1 : 0;
        })) << status.Message();
        auto* stack = static_cast<KrzAnimStack*>(read->GetSrcObject(KrzAnimStack::ClassId, 0));
        ASSERT_NE(stack, nullptr);
        // A deselected take does not remove its stack: the stack is still read, but its stop stays
        // 0 and its description empty.
        EXPECT_EQ(stack->GetLocalRange().stop, selected ? Seconds(2) : KrzTimeValue(0));
        EXPECT_EQ(std::string(stack->Description.GetString().Text()), selected ? "from the block" : "");
        read->Destroy(true);

        // The same through the importer: the selection made on its take list holds for the import.
        KrzImporter* front = KrzImporter::Create(manager, "front");
        // Setup must come before the selection, since it fills the take list that Import then
        // follows.
        ASSERT_TRUE(front->Setup(path.c_str(), -1, settings)) << front->GetStatus().Message();
        ASSERT_EQ(front->GetTakeCount(), 1);
        front->GetTakeInfo(0)->selected = selected ? 1 : 0;
        KrzScene* imported = KrzScene::Create(manager, "imported");
        ASSERT_TRUE(front->Import(imported)) << front->GetStatus().Message();
        auto* importedStack = static_cast<KrzAnimStack*>(imported->GetSrcObject(KrzAnimStack::ClassId, 0));
        ASSERT_NE(importedStack, nullptr);
        EXPECT_EQ(importedStack->GetLocalRange().stop, selected ? Seconds(2) : KrzTimeValue(0));
        EXPECT_EQ(std::string(importedStack->Description.GetString().Text()), selected ? "from the block" : "");
        // The imported scene holds a take info for "Run" only if that take was selected.
        EXPECT_EQ(imported->GetTakeInfo("Run") != nullptr, selected);
        imported->Destroy(true);
        // Each round makes its own importer, so a deselection cannot carry over into another
        // round.
        front->Destroy();
    }
}

} // namespace
