// The version 6 takes: stacks with layers and time warps written and read back in both encodings,
// the take list with its offsets, spans and file names, and hand-built take blocks that name
// missing warps, properties and companion files.
#include "KrzV6FixtureSupport.h"

#include "formats/native6/KrzV6ReaderImpl.h"
#include "objects/KrzDataType.h"
#include "objects/KrzProperty.h"
#include "objects/KrzTakeInfo.h"
#include "scene/animation/core/TzCurve.h"
#include "scene/animation/core/TzCurveNode.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzNode.h"

#include <cstdint>
#include <fstream>
#include <iterator>

using namespace krzsdk;

namespace {

// The cast drops any fraction of a tick. Written and expected times both go through this function,
// so they can be compared exactly.
KrzTimeValue Seconds(double s)
{
    return KrzTimeValue(static_cast<std::int64_t>(s * KrzTimeValue::TicksPerSecond));
}

// Binary mode matters twice: the text is searched for exact sequences, and it is also edited and
// written out again, which must leave all other bytes unchanged.
std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Holds builders for stacks, keys and properties, lookups for the imported side, and a read that
// is split into steps so that a test can change the take list in between.
class V6TakesTest : public krztest::V6FileTest {
protected:
    static KrzAnimStack* Stack(KrzScene* scene, const char* name, int layers)
    {
        KrzAnimStack* stack = KrzAnimStack::Create(scene, name);
        for (int i = 0; i < layers; ++i) {
            // Only the first layer is "Base"; later ones are all "Extra". Neither name looks like
            // the "Layer0" and "Layer1" expected after import.
            KrzAnimLayer* layer = KrzAnimLayer::Create(scene, i == 0 ? "Base" : "Extra");
            stack->AddMember(layer);
        }
        return stack;
    }

    // Keys (seconds, value) on channel `channel` of the property in the stack's layer.
    static KrzAnimCurve* Animate(KrzScene* scene, KrzAnimLayer* layer, const KrzProperty& property, int channel,
                                 const std::vector<std::pair<double, float>>& keys)
    {
        // Passing true asks for the curve node to be made if the property has none in this layer,
        // whereas the lookups in ValueAt pass false. A null result means nothing was keyed.
        KrzAnimCurveNode* curveNode = property.GetCurveNode(layer, true);
        if (curveNode == nullptr) return nullptr;
        KrzAnimCurve* curve = KrzAnimCurve::Create(scene, "curve");
        curve->KeyModifyBegin();
        // KeyAdd returns the index of the new key, which KeySetValue then uses. All the additions
        // stay between KeyModifyBegin and KeyModifyEnd.
        for (const auto& [time, value] : keys) curve->KeySetValue(curve->KeyAdd(Seconds(time)), value);
        curve->KeyModifyEnd();
        curveNode->ConnectToChannel(curve, channel);
        return curve;
    }

    // Adds a number property that the node does not have by itself, so the tests can see whether
    // user properties and their keys survive a round trip.
    static KrzProperty UserNumber(KrzObject* object, const char* name)
    {
        KrzProperty property = KrzProperty::Create(object, KrzGetDataTypeFromName("Number"), name);
        property.ModifyFlag(0x2 | 0x10, true);
        return property;
    }

    // The first stack with the name wins, and null means that no such take was read. Names are
    // compared as whole strings, control characters included.
    static KrzAnimStack* FindStack(KrzScene* scene, const char* name)
    {
        for (int i = 0; i < scene->GetSrcObjectCount(KrzAnimStack::ClassId); ++i) {
            KrzObject* stack = scene->GetSrcObject(KrzAnimStack::ClassId, i);
            if (std::string(stack->GetName()) == name) return static_cast<KrzAnimStack*>(stack);
        }
        return nullptr;
    }

    static float ValueAt(const KrzProperty& property, KrzAnimLayer* layer, int channel, double seconds)
    {
        KrzAnimCurveNode* curveNode = property.GetCurveNode(layer, false);
        KrzAnimCurve* curve = curveNode != nullptr ? curveNode->GetCurve(channel, 0) : nullptr;
        // -1000 lies outside the values the tests key, which range from -2 to 20, so a curve lost
        // in reading can't pass for a real value. The lookup does not create a curve node.
        return curve != nullptr ? curve->Evaluate(Seconds(seconds)) : -1000.0f;
    }

    // The reader with its take list read; `edit` may change the list before the read.
    bool ReadTakes(KrzScene* scene, const std::string& path, const std::function<void(KrzArray<KrzTakeInfo*>&)>& edit = {})
    {
        // The status is a fixture member shared by successive reads, so an error from an earlier
        // file must not stay in it.
        status.Clear();
        KrzFormatReaderV6 reader(manager, importer, 0, &status);
        if (!reader.OpenFile(path.c_str())) return false;
        // The take list has to be filled by GetOptions before `edit` can change it, and
        // ReadDocument must come after the edit for the change to count. A failure here is
        // recorded without ending the call.
        EXPECT_TRUE(reader.GetOptions(true)) << status.Message();
        // The default argument is an empty function, which tests as false, so the list is then
        // left as it was read.
        if (edit) edit(*reader.QueryTakeList());
        // The result is kept in a variable so that the file is closed whether or not the read
        // succeeded.
        const bool read = reader.ReadDocument(scene);
        reader.CloseFile();
        return read;
    }
};

} // namespace

// One scene is written in both encodings, and each copy is compared with the source by sampling
// curves. The scene has two layers, two takes, a user property and a time warp.
TEST_F(V6TakesTest, TakesWithLayersAndTimeWarpsReadBackInBothEncodings)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* mover = KrzNode::Create(scene, "mover");
    scene->GetRootNode()->AddChild(mover);
    const KrzProperty translation = mover->FindProperty("Lcl Translation");
    const KrzProperty weight = UserNumber(mover, "Weight");
    KrzAnimStack* walk = Stack(scene, "Walk", 2);
    // Channels 0 and 2 have keys and channel 1 has none, so curves must come back on the right
    // channel and not just in order.
    Animate(scene, walk->AnimLayerAt(0), translation, 0, {{2.0, 1.0f}, {4.0, 3.0f}, {6.0, -2.0f}});
    Animate(scene, walk->AnimLayerAt(0), translation, 2, {{1.0, 5.0f}, {3.0, 7.0f}});
    Animate(scene, walk->AnimLayerAt(1), translation, 0, {{2.0, 0.5f}, {5.0, 1.5f}});
    KrzAnimStack* run = Stack(scene, "Run", 1);
    Animate(scene, run->AnimLayerAt(0), weight, 0, {{0.0, 10.0f}, {1.0, 20.0f}});
    // A time warp of the walk, used by the translation's base layer.
    KrzTimeWarpSet* warps = scene->AddTakeTimeWarpSet("Walk");
    ASSERT_NE(warps, nullptr);
    // The warp maps 10 s to a value of 5, and both its name and that end value are checked after
    // import.
    KrzAnimCurve* warp = KrzAnimCurve::Create(scene, "Slow");
    warp->KeyModifyBegin();
    warp->KeySetValue(warp->KeyAdd(Seconds(0)), 0.0f);
    warp->KeySetValue(warp->KeyAdd(Seconds(10)), 5.0f);
    warp->KeyModifyEnd();
    // The map is keyed by a pointer type, but the key here is just the number 7, and the curve
    // pointer is stored as a 64-bit integer. Reading an entry back needs the reverse casts.
    warps->mCurves.Add(reinterpret_cast<const void*>(std::uintptr_t{7}), static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(warp)));
    // Adding the curve to the set does not tie it to any channel. This connection is what makes
    // the base layer of the translation use it.
    translation.GetCurveNode(walk->AnimLayerAt(0), false)->GetRootProperty().ConnectSourceObject(warp);

    for (const bool binary : {true, false}) {
        SCOPED_TRACE(binary);
        const std::string path = Path(binary ? "takes.krz" : "takes_a.krz");
        ASSERT_TRUE(Write(scene, path, binary ? 1 : 0)) << writeStatus.Message();
        if (!binary) {
            const std::string text = FileText(path);
            // The map key is what appears in the file as the warp ID, so 7 must be found here and
            // again as the key after import.
            EXPECT_NE(text.find("TimeWarpID: 7"), std::string::npos);
            EXPECT_NE(text.find("Channel: \"Transform\""), std::string::npos);
            EXPECT_NE(text.find("FileName: \"Walk.tak\""), std::string::npos);
            EXPECT_NE(text.find("KeyVer: 4005"), std::string::npos);
        }
        KrzScene* copy = KrzScene::Create(manager, "copy");
        ASSERT_TRUE(ReadTakes(copy, path)) << status.Message();
        KrzNode* readMover = copy->GetRootNode()->FindChild("mover", false);
        ASSERT_NE(readMover, nullptr);
        KrzAnimStack* readWalk = FindStack(copy, "Walk");
        KrzAnimStack* readRun = FindStack(copy, "Run");
        ASSERT_NE(readWalk, nullptr);
        ASSERT_NE(readRun, nullptr);
        ASSERT_EQ(readWalk->GetAnimLayerCount(), 2);
        // The layers were called "Base" and "Extra". The names are not carried over; imported
        // layers are named by their index.
        EXPECT_STREQ(readWalk->AnimLayerAt(0)->GetName(), "Layer0");
        EXPECT_STREQ(readWalk->AnimLayerAt(1)->GetName(), "Layer1");
        const KrzProperty readTranslation = readMover->FindProperty("Lcl Translation");
        const KrzProperty readWeight = readMover->FindProperty("Weight");
        ASSERT_TRUE(readWeight.IsValid());
        // The samples run from 0 to 6.3 s. They fall before the first key at 2 s, between keys and
        // past the last key at 6 s, so behaviour outside the keys is compared too.
        for (int i = 0; i < 10; ++i) {
            const double t = 0.7 * i;
            EXPECT_FLOAT_EQ(ValueAt(readTranslation, readWalk->AnimLayerAt(0), 0, t), ValueAt(translation, walk->AnimLayerAt(0), 0, t)) << t;
            EXPECT_FLOAT_EQ(ValueAt(readTranslation, readWalk->AnimLayerAt(0), 2, t), ValueAt(translation, walk->AnimLayerAt(0), 2, t)) << t;
            EXPECT_FLOAT_EQ(ValueAt(readTranslation, readWalk->AnimLayerAt(1), 0, t), ValueAt(translation, walk->AnimLayerAt(1), 0, t)) << t;
            EXPECT_FLOAT_EQ(ValueAt(readWeight, readRun->AnimLayerAt(0), 0, t), ValueAt(weight, run->AnimLayerAt(0), 0, t)) << t;
        }
        // The warp came back as a curve of the take's set, connected to the curve node.
        KrzTimeWarpSet* readWarps = copy->GetTakeTimeWarpSet("Walk");
        ASSERT_NE(readWarps, nullptr);
        ASSERT_EQ(readWarps->mCurves.GetCount(), 1);
        const void* key = nullptr;
        // GetAt returns the stored integer, which is cast back to a curve pointer, and hands out
        // the key through its second argument.
        auto* readWarp = reinterpret_cast<KrzAnimCurve*>(static_cast<std::uintptr_t>(readWarps->mCurves.GetAt(0, &key)));
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(key), 7u);
        ASSERT_NE(readWarp, nullptr);
        EXPECT_STREQ(readWarp->GetName(), "Slow");
        EXPECT_EQ(readWarp->KeyGetCount(), 2);
        EXPECT_FLOAT_EQ(readWarp->Evaluate(Seconds(10)), 5.0f);
        KrzAnimCurveNode* readNode = readTranslation.GetCurveNode(readWalk->AnimLayerAt(0), false);
        ASSERT_NE(readNode, nullptr);
        // The base layer has curves on channels 0 and 2, yet the count is 1: channel curves are
        // not counted here, only the warp connected to the node itself.
        EXPECT_EQ(readNode->GetSrcObjectCount(KrzAnimCurve::ClassId), 1);
        copy->Destroy();
    }
    scene->Destroy();
}

TEST_F(V6TakesTest, SpansFileNamesAndTheImportOffset)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* mover = KrzNode::Create(scene, "mover");
    scene->GetRootNode()->AddChild(mover);
    // The tab and the space test two things: the companion file name replaces both with
    // underscores, while the take's own name has to keep them.
    KrzAnimStack* walk = Stack(scene, "My\tTake 2", 1);
    Animate(scene, walk->AnimLayerAt(0), mover->FindProperty("Lcl Translation"), 1, {{2.0, 1.0f}, {4.0, 3.0f}});
    // This take has a layer but no keys, so it has no span of its own to write.
    Stack(scene, "Still", 1);
    const std::string path = Path("spans.krz");
    ASSERT_TRUE(Write(scene, path, 0)) << writeStatus.Message();
    const std::string text = FileText(path);
    EXPECT_NE(text.find("FileName: \"My_Take_2.tak\""), std::string::npos);
    // A take without keys is written as 0 to 1 s, and its record keeps that span.
    const KrzTakeInfo* still = scene->GetTakeInfo("Still");
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(still->localTimeSpan.start.Get(), 0);
    EXPECT_EQ(still->localTimeSpan.stop.Get(), KrzTimeValue::TicksPerSecond);
    // The record is looked up in the written scene, not in a copy. Its span runs from the first
    // key at 2 s to the last at 4 s.
    const KrzTakeInfo* moving = scene->GetTakeInfo("My\tTake 2");
    ASSERT_NE(moving, nullptr);
    EXPECT_EQ(moving->localTimeSpan.start, Seconds(2));
    EXPECT_EQ(moving->localTimeSpan.stop, Seconds(4));

    // Offset kind 0: the take's earliest key lands on the offset.
    KrzScene* copy = KrzScene::Create(manager, "copy");
    ASSERT_TRUE(ReadTakes(copy, path, [](KrzArray<KrzTakeInfo*>& takes) {
        ASSERT_EQ(takes.GetCount(), 2);
        for (KrzTakeInfo* take : takes) {
            // Only one of the two takes gets the offset; the other stays as it was read.
            if (take->name != "My\tTake 2") continue;
            take->extra32 = 0;
            take->extra64 = Seconds(10).Get();
        }
    })) << status.Message();
    KrzAnimStack* readWalk = FindStack(copy, "My\tTake 2");
    ASSERT_NE(readWalk, nullptr);
    const KrzProperty translation = copy->GetRootNode()->FindChild("mover", false)->FindProperty("Lcl Translation");
    KrzAnimCurve* curve = translation.GetCurveNode(readWalk->AnimLayerAt(0), false)->GetCurve(1, 0);
    ASSERT_NE(curve, nullptr);
    // The earliest key moves from 2 s to 10 s. The second key moves by the same 8 s, from 4 s to
    // 12 s, so the spacing is kept.
    EXPECT_EQ(curve->KeyGetTime(0), Seconds(10));
    EXPECT_EQ(curve->KeyGetTime(1), Seconds(12));
    // The local range of the stack has to move along with the keys, or it would still cover 2 to 4
    // s.
    EXPECT_EQ(readWalk->GetLocalRange().start, Seconds(10));
    EXPECT_EQ(readWalk->GetLocalRange().stop, Seconds(12));
    copy->Destroy();
    scene->Destroy();
}

// A valid ASCII file is written once, and each case changes one spot in its text. This way a
// failure can be traced to a single kind of damage.
TEST_F(V6TakesTest, DamagedTakeBlocksReadWithoutHarm)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* mover = KrzNode::Create(scene, "mover");
    scene->GetRootNode()->AddChild(mover);
    const KrzProperty weight = UserNumber(mover, "Weight");
    KrzAnimStack* walk = Stack(scene, "Walk", 1);
    Animate(scene, walk->AnimLayerAt(0), weight, 0, {{1.0, 1.0f}, {2.0, 2.0f}, {3.0, 3.0f}});
    KrzTimeWarpSet* warps = scene->AddTakeTimeWarpSet("Walk");
    // The empty name is on purpose: the writer then has to make one up.
    KrzAnimCurve* warp = KrzAnimCurve::Create(scene, "");
    warp->KeyModifyBegin();
    warp->KeySetValue(warp->KeyAdd(Seconds(0)), 0.0f);
    warp->KeyModifyEnd();
    warps->mCurves.Add(reinterpret_cast<const void*>(std::uintptr_t{7}), static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(warp)));
    weight.GetCurveNode(walk->AnimLayerAt(0), false)->GetRootProperty().ConnectSourceObject(warp);
    const std::string path = Path("damaged.krz");
    ASSERT_TRUE(Write(scene, path, 0)) << writeStatus.Message();
    const std::string written = FileText(path);
    // A warp without a name is named after its index.
    EXPECT_NE(written.find("\"TimeWarp0\""), std::string::npos);

    // Each variant starts from a fresh copy of the written text, so the edits do not add up from
    // case to case.
    auto variant = [&](const char* name, const std::function<void(std::string&)>& edit) {
        std::string text = written;
        edit(text);
        const std::string changed = Path(name);
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the reader opens the file.
        std::ofstream(changed, std::ios::binary) << text;
        return changed;
    };
    auto replace = [](std::string& text, const std::string& from, const std::string& to) {
        const std::size_t at = text.find(from);
        // Failing here means the expected text was not in the file, so the case would have tested
        // undamaged input. Only the first match is replaced.
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    struct Case {
        const char* name;
        std::function<void(std::string&)> edit;
    };
    std::string nested;
    // The blocks are opened without being closed, so each lies inside the one before. The next
    // loop adds the 80 closing braces, which gives 80 levels of layers.
    for (int k = 1; k <= 80; ++k) nested += "LayerChannel: \"Weight\" {\nLayerID: " + std::to_string(k) + "\n";
    for (int k = 1; k <= 80; ++k) nested += "}\n";
    // The cases are a warp ID that no warp has, a count of 3000000 where three keys are stored, a
    // take with an empty name ahead of the real one, a companion file name with "../" steps, and
    // deeply nested layers.
    const Case cases[] = {
        {"warp.krz", [&](std::string& t) { replace(t, "TimeWarpID: 7", "TimeWarpID: 99"); }},
        {"keys.krz", [&](std::string& t) { replace(t, "KeyCount: 3", "KeyCount: 3000000"); }},
        {"names.krz", [&](std::string& t) { replace(t, "\tTake: \"Walk\" {", "\tTake: \"\" {\n}\n\tTake: \"Walk\" {"); }},
        {"unsafe.krz", [&](std::string& t) { replace(t, "FileName: \"Walk.tak\"", "FileName: \"../../etc/Walk.tak\""); }},
        {"layers.krz", [&](std::string& t) {
             const std::string channel = "Channel: \"Weight\" {\n";
             // The text goes in right after the opening brace of the last "Weight" channel, so the
             // nested layers become part of that block.
             const std::size_t at = t.rfind(channel);
             ASSERT_NE(at, std::string::npos);
             t.insert(at + channel.size(), nested);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string changed = variant(c.name, c.edit);
        KrzScene* copy = KrzScene::Create(manager, "copy");
        const bool read = ReadTakes(copy, changed);
        // The key count and the nesting may be refused or read, so either result is accepted for
        // them. The other three cases must still import the take with its curve.
        if (std::string(c.name) != "keys.krz" && std::string(c.name) != "layers.krz") {
            EXPECT_TRUE(read) << status.Message();
            KrzAnimStack* readWalk = FindStack(copy, "Walk");
            ASSERT_NE(readWalk, nullptr);
            const KrzProperty readWeight = copy->GetRootNode()->FindChild("mover", false)->FindProperty("Weight");
            // The key at 2 s has the value 2, so this shows that the curve itself was not affected
            // by the damage.
            EXPECT_FLOAT_EQ(ValueAt(readWeight, readWalk->AnimLayerAt(0), 0, 2.0), 2.0f);
            if (std::string(c.name) == "warp.krz") {
                // Warp 99 is not in the file, so nothing may be connected to the curve node, while
                // the channel keeps its keys.
                EXPECT_EQ(readWeight.GetCurveNode(readWalk->AnimLayerAt(0), false)->GetSrcObjectCount(KrzAnimCurve::ClassId), 0);
            }
        } else if (read) {
            KrzAnimStack* readWalk = FindStack(copy, "Walk");
            ASSERT_NE(readWalk, nullptr);
            // If the read succeeds, the number of layers must be capped by the stored depth and
            // not follow the 80 levels in the file.
            EXPECT_LE(readWalk->GetAnimLayerCount(), TzCurveNode::MaxStoredDepth + 1);
        }
        copy->Destroy();
    }
    scene->Destroy();
}

// Calls the hand-over step directly, without a file, on a curve node with four channels and a
// hand-built tree with three. It checks which curves move and which stay.
TEST_F(V6TakesTest, ChannelTreesHandOverToTheChannelsTheyHave)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* node = KrzNode::Create(scene, "node");
    KrzProperty colour = KrzProperty::Create(node, KrzGetDataTypeFromName("Vector4"), "Tint");
    colour.ModifyFlag(0x2 | 0x10, true);
    KrzAnimStack* stack = Stack(scene, "Take", 1);
    KrzAnimCurveNode* curveNode = colour.GetCurveNode(stack->AnimLayerAt(0), true);
    ASSERT_NE(curveNode, nullptr);
    ASSERT_EQ(curveNode->GetChannelsCount(), 4);
    // Channel 3 already has a curve; channels 0 and 1 get keys, channel 2 only a value.
    KrzAnimCurve* existing = curveNode->CreateCurve(3);
    ASSERT_NE(existing, nullptr);

    TzCurveNode* tree = TzCurveNode::Create("Tint", static_cast<const KrzDataTypeTraits*>(nullptr), 0, 0);
    for (int i = 0; i < 3; ++i) {
        TzCurveNode* child = TzCurveNode::Create(i == 0 ? "X" : i == 1 ? "Y" : "Z", static_cast<const KrzDataTypeTraits*>(nullptr), 0, 0);
        TzCurve* core = TzCurve::Create();
        // The defaults are 1, 2 and 3, so each channel can be told apart by its value.
        core->SetDefaultValue(static_cast<float>(i + 1));
        // Channels 0 and 1 get one key each. Channel 2 keeps only its default value, the case in
        // which no curve should be made.
        if (i < 2) core->KeyAdd(Seconds(1), TzCurveKey{});
        core->SetPostExtrapolation(TzCurve::ExtrapolationRepeat);
        child->SetCurve(core, true);
        tree->AddChannel(child);
    }
    KrzFormatReaderV6 reader(manager, importer, 0, &status);
    // The map stays empty, so no warp can be found in it.
    KrzSortedPointerMap map(20);
    // A warp that is not in the map connects nothing.
    TzCurveNode* stray = TzCurveNode::Create("Stray", static_cast<const KrzDataTypeTraits*>(nullptr), 0, 0);
    tree->SetTimeWarp(stray);
    TzCurve* cores[4] = {};
    // Four channels are asked for although the tree has three, so the call has to cope with a
    // channel that has no tree node.
    reader.TakeOverChannelCurves(cores, tree, 4, curveNode, nullptr, &map);
    EXPECT_EQ(curveNode->GetSrcObjectCount(KrzAnimCurve::ClassId), 0);
    // The default values reach all three channels, including the two that also receive a curve.
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(curveNode->GetChannelValue(i), static_cast<float>(i + 1)) << i;
    ASSERT_NE(curveNode->GetCurve(0, 0), nullptr);
    ASSERT_NE(curveNode->GetCurve(1, 0), nullptr);
    // A core without keys passes on its value but does not lead to a curve.
    EXPECT_EQ(curveNode->GetCurve(2, 0), nullptr);
    EXPECT_EQ(curveNode->GetCurve(0, 0)->KeyGetCount(), 1);
    // The extrapolation was set on the core, so finding it here shows that it came over with the
    // keys.
    EXPECT_EQ(curveNode->GetCurve(0, 0)->GetPostExtrapolation(), TzCurve::ExtrapolationRepeat);
    // The fourth channel had no tree node: its curve stays as it was.
    EXPECT_EQ(curveNode->GetCurve(3, 0), existing);
    EXPECT_EQ(existing->KeyGetCount(), 0);
    // The handed-over cores left the tree; the value-only one stays with it.
    EXPECT_EQ(tree->GetChannel(0)->GetCurve(), nullptr);
    // The tree still holds this core, which is why the tree can be destroyed only after these
    // checks.
    EXPECT_NE(tree->GetChannel(2)->GetCurve(), nullptr);
    // The tree lets go of the stray warp, its last holder.
    TzCurveNode::Destroy(tree);
    scene->Destroy();
}
