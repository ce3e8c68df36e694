// The version 5 takes: flat curve sets handed to properties by name, time warps kept as trees for
// the length of a take, and whole takes read back from files the version 5 writer made or from
// hand-built blocks.
#include "KrzV6FixtureSupport.h"

#include "formats/native5/KrzFormatReaderV5.h"
#include "formats/native5/KrzFormatWriterV5.h"
#include "formats/native6/KrzV6RecordsII.h"
#include "foundation/KrzSortedPointerMap.h"
#include "geometry/KrzGeometry.h"
#include "objects/KrzProperty.h"
#include "objects/KrzTakeInfo.h"
#include "scene/animation/core/TzCurve.h"
#include "scene/animation/core/TzCurveNode.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzShading.h"

#include <memory>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

using Vector3 = KrzVectorTemplate3<double>;
using KrzV5TakesTest = krztest::V6FileTest;

// Key times are checked as raw tick counts, so the tests write times as multiples of this: a key
// at 2.0 seconds must come back as 2 * kSecond.
constexpr std::int64_t kSecond = KrzTimeValue::TicksPerSecond;

// A scene curve with keys (time in seconds, value).
KrzAnimCurve* KeyedCurve(KrzScene* scene, const std::vector<std::pair<double, float>>& keys)
{
    // The curve is made in the given scene, and no test destroys it by itself. It must not be used
    // once that scene is destroyed.
    KrzAnimCurve* curve = KrzAnimCurve::Create(scene, "keys");
    curve->KeyModifyBegin();
    // KeyAdd gives the index that KeySetValue needs, so each key is added and valued in one step.
    // The product is taken in double and cut to whole ticks. Whole seconds come out exact, while a
    // fractional time could lose part of a tick.
    for (const auto& [seconds, value] : keys)
        curve->KeySetValue(curve->KeyAdd(KrzTimeValue(static_cast<std::int64_t>(seconds * kSecond))), value);
    curve->KeyModifyEnd();
    return curve;
}

// A curve-set node with a default value and, when given, the keys of a scene curve.
TzCurveNode* SetNode(const char* name, float defaultValue, KrzAnimCurve* keys)
{
    // Without keys the node still gets a core curve, which then carries nothing but the default
    // value. That is how the tests build a channel that has a value but no animation.
    TzCurveNode* node = TzCurveNode::Create(name, name, nullptr, 0, 0);
    TzCurve* core = TzCurve::Create();
    // Each node gets a core curve of its own, so several nodes can be built from the same scene
    // curve.
    if (keys != nullptr) core->CopyFrom(keys->GetTzCurve(), true);
    // The default is set after the copy, so the node ends up with defaultValue whatever the copy
    // brought along.
    core->SetDefaultValue(defaultValue);
    // The core curve is handed to the node here and not touched again. Callers destroy only the
    // node, or the parent node it was added to.
    node->SetCurve(core, true);
    return node;
}

// Walks the scene's stacks in source order and returns the first one with that name, or null when
// there is none. Where two stacks share a name, the later one can't be reached through this
// helper.
KrzAnimStack* StackNamed(KrzScene* scene, const char* name)
{
    for (int i = 0; i < scene->GetSrcObjectCount(KrzAnimStack::ClassId); ++i) {
        KrzObject* stack = scene->GetSrcObject(KrzAnimStack::ClassId, i);
        if (std::string(stack->GetName()) == name) return static_cast<KrzAnimStack*>(stack);
    }
    return nullptr;
}

// Makes a take record that the tests pass to KrzV5ReadTakes. The array gets only a raw pointer
// while the vector owns the record, so the vector has to outlive the read. Records are held by
// unique_ptr, so their addresses stay good when the vector grows.
KrzTakeInfo* NewTake(const char* name, KrzArray<KrzTakeInfo*>& takes, std::vector<std::unique_ptr<KrzTakeInfo>>& owned)
{
    owned.push_back(std::make_unique<KrzTakeInfo>());
    KrzTakeInfo* take = owned.back().get();
    take->name = KrzString(name);
    // The import name starts out equal to the take name, which lets the record match the stack
    // read from the file. A test that wants a mismatch overwrites it afterwards.
    take->importName = take->name;
    takes.Add(take);
    return take;
}

} // namespace

// --- Curve sets onto properties --------------------------------------------------------------------------

TEST_F(KrzV5TakesTest, CurveSetsGiveValuesAndKeyedCurvesByPropertyName)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzAnimStack* stack = KrzAnimStack::Create(scene, "Take");
    KrzAnimLayer* layer = KrzAnimLayer::Create(scene, "Layer0");
    stack->AddMember(layer);
    // The two keys, 4 at one second and 8 at two seconds, are used by both the X channel and the
    // visibility set below.
    KrzAnimCurve* keys = KeyedCurve(scene, {{1.0, 4.0f}, {2.0, 8.0f}});

    // "T" with three channels (X keyed), "Visibility" without channels, keyed, and a
    // two-channel set whose count matches no property type of the node.
    TzCurveNode* sets = TzCurveNode::Create("temp", "temp", nullptr, 0, 0);
    TzCurveNode* translation = TzCurveNode::Create("T", "T", nullptr, 0, 0);
    translation->AddChannel(SetNode("X", 1.0f, keys));
    translation->AddChannel(SetNode("Y", 2.0f, nullptr));
    translation->AddChannel(SetNode("Z", 3.0f, nullptr));
    sets->AddChannel(translation);
    sets->AddChannel(SetNode("Visibility", 0.5f, keys));

    struct Case {
        const char* property;
        bool valueOnly;
        bool matches;
    };
    // Translation must be served by the set called "T" and takes the keys too. Visibility is asked
    // for its value only, although its set has keys. Nothing in the sets stands for scaling, so
    // that call must return false.
    const Case cases[] = {{"Lcl Translation", false, true}, {"Visibility", true, true}, {"Lcl Scaling", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.property);
        // A new node for each case keeps a value or curve node made by one case from showing up in
        // the next.
        KrzNode* node = KrzNode::Create(scene, "node");
        KrzFormatReaderV5 reader(manager, importer, 0, &status);
        // Keys are put on the reader's current layer, so this has to be set before the curve set
        // is applied. The checks below ask for curve nodes on the same layer.
        reader.SetCurrentAnimLayer(layer);
        const KrzProperty property = node->FindProperty(c.property);
        ASSERT_TRUE(property.IsValid());
        EXPECT_EQ(reader.ApplyCurveSetToProperty(sets, property, c.valueOnly), c.matches);
        // False asks for the curve node without making one. With true the lookup itself would
        // create it, and the null checks below could not hold.
        KrzAnimCurveNode* curveNode = property.GetCurveNode(layer, false);
        if (!c.matches) {
            // A property without a matching set must be left alone: the scaling still has the 1,
            // 1, 1 of a new node.
            EXPECT_EQ(property.GetVector(), Vector3(1, 1, 1));
            EXPECT_EQ(curveNode, nullptr);
        } else if (std::string(c.property) == "Lcl Translation") {
            EXPECT_EQ(property.GetVector(), Vector3(1, 2, 3));
            ASSERT_NE(curveNode, nullptr);
            // The first index is the channel and the second the curve on it, so this is X, the one
            // channel that was given keys.
            KrzAnimCurve* x = curveNode->GetCurve(0, 0);
            ASSERT_NE(x, nullptr);
            ASSERT_EQ(x->KeyGetCount(), 2);
            EXPECT_EQ(x->KeyGetTime(1).Get(), 2 * kSecond);
            EXPECT_FLOAT_EQ(x->KeyGetValue(1), 8.0f);
            // Channels without keys get no curve, only their value.
            EXPECT_EQ(curveNode->GetCurve(1, 0), nullptr);
            EXPECT_FLOAT_EQ(curveNode->GetChannelValue(2), 3.0f);
        } else {
            // Value only: the value, and no curve node for the keys.
            EXPECT_DOUBLE_EQ(property.GetDouble(), 0.5);
            EXPECT_EQ(curveNode, nullptr);
        }
        node->Destroy();
    }
    // The sets are applied once per case and remain the test's own, so they are released only
    // after the last case.
    TzCurveNode::Destroy(sets);
    scene->Destroy();
}

// Reads stored curve sets for a node where the property concerned belongs to the light attached to
// it. The node alone is passed to ReadTempCurveSets, so the value and keys can reach the light
// only by way of the node's attribute.
TEST_F(KrzV5TakesTest, TempCurveSetsReachTheAttributeForChannelsTheNodeLacks)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzAnimStack* stack = KrzAnimStack::Create(scene, "Take");
    KrzAnimLayer* layer = KrzAnimLayer::Create(scene, "Layer0");
    stack->AddMember(layer);
    KrzAnimCurve* keys = KeyedCurve(scene, {{0.0, 10.0f}, {1.0, 20.0f}});
    const std::string path = HandFile("sets5.krz", true, [&](KrzFieldFile& file) {
        file.BeginWriteField("Entry");
        file.BeginWriteBlock();
        // Both nodes are built before the loop starts, and each is destroyed as soon as it has
        // been stored. The "Unknown" set is there to show that a set without a taker does not make
        // the read return false.
        for (TzCurveNode* node : {SetNode("Intensity", 75.0f, keys), SetNode("Unknown", 1.0f, keys)}) {
            node->Store(&file, false, false, true, "Channel", false, 4004);
            TzCurveNode::Destroy(node);
        }
        file.EndWriteBlockAndField();
    });
    KrzNode* node = KrzNode::Create(scene, "lamp");
    KrzLight* light = KrzLight::Create(scene, "lampShape");
    node->SetNodeAttribute(light);
    KrzFormatReaderV5 reader(manager, importer, 0, &status);
    ASSERT_TRUE(reader.OpenFile(path.c_str())) << status.Message();
    KrzFieldFile* file = reader.GetFieldFile();
    // Reading needs a current section. If opening the file has already selected one, the first
    // half is true and ReadFirstSection is not called; otherwise the first section is read now.
    ASSERT_TRUE(file->GetSectionIndex() != -1 || file->ReadFirstSection());
    reader.SetCurrentAnimLayer(layer);
    // The block is entered only if the field was found. The two calls after the read undo this in
    // reverse: leave the block first, then release the field.
    ASSERT_TRUE(file->FindField("Entry") && file->EnterFieldBlock());
    EXPECT_TRUE(reader.ReadTempCurveSets(file, node));
    file->LeaveFieldBlock();
    file->ReleaseField();
    reader.CloseFile();
    // The file is closed by now, so these checks rest on the scene objects alone. 75 is the
    // default value of the stored set, and the two keys are those at zero and one second.
    EXPECT_DOUBLE_EQ(light->Intensity.GetDouble(), 75.0);
    KrzAnimCurveNode* curveNode = light->Intensity.GetCurveNode(layer, false);
    ASSERT_NE(curveNode, nullptr);
    ASSERT_NE(curveNode->GetCurve(0, 0), nullptr);
    EXPECT_EQ(curveNode->GetCurve(0, 0)->KeyGetCount(), 2);
    scene->Destroy();
}

// --- Time warps ------------------------------------------------------------------------------------------

TEST_F(KrzV5TakesTest, TimeWarpsAreKeptAsTreesByIdAndARepeatedIdKeepsTheFirst)
{
    const std::string path = HandFile("warps5.krz", false, [&](KrzFieldFile& file) {
        file.BeginWriteField("TimeWarps");
        file.BeginWriteBlock();
        file.WriteIntField("Version", 100);
        // Id 3 appears twice with different names, so the name found under that id tells which of
        // the two trees was kept.
        const std::pair<std::int32_t, const char*> warps[] = {{3, "Slow"}, {3, "Again"}, {7, "Fast"}};
        for (const auto& [id, name] : warps) {
            file.BeginWriteField("TW");
            file.PutInt(id);
            file.BeginWriteBlock();
            // The warp's name is stored as the name of its tree's root node, which is what the
            // checks read back.
            TzCurveNode* node = SetNode(name, 0.25f, nullptr);
            node->Store(&file, false, false, true, "Channel", false, 4005);
            TzCurveNode::Destroy(node);
            file.EndWriteBlockAndField();
        }
        // A warp without a tree gives nothing.
        file.BeginWriteField("TW");
        file.PutInt(9);
        file.BeginWriteBlock();
        file.EndWriteBlockAndField();
        file.EndWriteBlockAndField();
    });
    KrzFormatReaderV5 reader(manager, importer, 0, &status);
    ASSERT_TRUE(reader.OpenFile(path.c_str())) << status.Message();
    KrzFieldFile* file = reader.GetFieldFile();
    ASSERT_TRUE(file->GetSectionIndex() != -1 || file->ReadFirstSection());
    KrzSortedPointerMap map(20);
    EXPECT_TRUE(reader.ReadTimeWarps(file, &map));
    reader.CloseFile();
    // Four "TW" fields were written. The second one with id 3 and the empty one with id 9 must add
    // nothing, which leaves ids 3 and 7.
    ASSERT_EQ(map.GetCount(), 2);
    // The map stores the tree pointers as integers, hence the cast back through uintptr_t.
    // Look-ups must go through KrzV6TimeWarpKey, which turns a file id into the map's key.
    auto* slow = reinterpret_cast<TzCurveNode*>(static_cast<std::uintptr_t>(map.Find(KrzV6TimeWarpKey(3))));
    auto* fast = reinterpret_cast<TzCurveNode*>(static_cast<std::uintptr_t>(map.Find(KrzV6TimeWarpKey(7))));
    ASSERT_NE(slow, nullptr);
    ASSERT_NE(fast, nullptr);
    EXPECT_STREQ(slow->GetName(), "Slow");
    EXPECT_STREQ(fast->GetName(), "Fast");
    // The map's trees are released here and the map is emptied, so slow and fast must not be used
    // after this call.
    KrzV5ReleaseTimeWarps(map);
    EXPECT_EQ(map.GetCount(), 0);
}

// --- Whole takes -----------------------------------------------------------------------------------------

TEST_F(KrzV5TakesTest, TakesReadIntoNewStacksWithTheirOwnWarpsAndSkipWhatTheSceneLacks)
{
    // This scene only supplies the keys to write. It is destroyed before the read, so nothing
    // found later can come from it.
    KrzScene* source = KrzScene::Create(manager, "source");
    KrzAnimCurve* keys = KeyedCurve(source, {{2.0, 4.0f}, {3.0, 6.0f}});
    const std::string path = HandFile("takes5.krz", true, [&](KrzFieldFile& file) {
        file.BeginWriteField("Takes");
        file.BeginWriteBlock();
        file.WriteStringField("Current", "Walk");
        // The block with an empty name and the one called "Missing" stand between two good takes.
        // "Run" can be read only if the reader gets past both of them.
        for (const char* take : {"Walk", "", "Missing", "Run"}) {
            file.BeginWriteField("Take");
            file.PutString(take);
            file.BeginWriteBlock();
            file.BeginWriteField("TimeWarps");
            file.BeginWriteBlock();
            file.BeginWriteField("TW");
            // Each take writes its warp under the same id, 4, so the ids repeat from one take to
            // the next and have to be kept apart by take.
            file.PutInt(4);
            file.BeginWriteBlock();
            TzCurveNode* warp = SetNode("Warp", 1.0f, keys);
            warp->Store(&file, false, false, true, "Channel", false, 4005);
            TzCurveNode::Destroy(warp);
            file.EndWriteBlockAndField();
            file.EndWriteBlockAndField();
            // Entries: the mover, a model the scene lacks, the camera switcher the scene lacks,
            // and the material.
            const std::pair<const char*, const char*> entries[] = {
                {"Model", "Model::mover"}, {"Model", "Model::ghost"}, {"Model", "Camera Switcher"}, {"Material", "Material::Shiny"}};
            for (const auto& [word, name] : entries) {
                file.BeginWriteField(word);
                file.PutString(name);
                file.BeginWriteBlock();
                file.WriteDoubleField("Version", 1.1);
                // Every entry gets the same two sets, whatever its kind. The mover has a use for
                // "T" and the material for "DiffuseFactor"; the set that does not fit an entry
                // must do no harm.
                TzCurveNode* translation = TzCurveNode::Create("T", "T", nullptr, 0, 0);
                translation->AddChannel(SetNode("X", 0.0f, keys));
                translation->AddChannel(SetNode("Y", 0.0f, nullptr));
                translation->AddChannel(SetNode("Z", 0.0f, nullptr));
                translation->Store(&file, false, false, true, "Channel", false, 4004);
                TzCurveNode::Destroy(translation);
                TzCurveNode* factor = SetNode("DiffuseFactor", 0.5f, keys);
                factor->Store(&file, false, false, true, "Channel", false, 4004);
                TzCurveNode::Destroy(factor);
                file.EndWriteBlockAndField();
            }
            file.EndWriteBlockAndField();
        }
        file.EndWriteBlockAndField();
    });
    source->Destroy();

    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* mover = KrzNode::Create(scene, "mover");
    scene->GetRootNode()->AddChild(mover);
    // The material is not a child of the root node, so the lookup handed to KrzV5ReadTakes cannot
    // return it. It has to be found through the scene.
    KrzSurfacePhong* shiny = KrzSurfacePhong::Create(scene, "Shiny");
    KrzArray<KrzTakeInfo*> takes;
    std::vector<std::unique_ptr<KrzTakeInfo>> owned;
    NewTake("Walk", takes, owned);
    // A record whose import name names no stack of the read fails; the next take is still read.
    NewTake("Missing", takes, owned)->importName = KrzString("Elsewhere");
    KrzTakeInfo* run = NewTake("Run", takes, owned);
    // This record asks for its keys to be moved by five seconds. The first key is written at 2
    // seconds, so "Run" must start at 2 + 5 = 7 seconds, while "Walk" has no offset and stays at
    // 2.
    run->extra32 = 1;
    run->extra64 = 5 * kSecond;

    KrzFormatReaderV5 reader(manager, importer, 0, &status);
    ASSERT_TRUE(reader.OpenFile(path.c_str())) << status.Message();
    KrzFieldFile* file = reader.GetFieldFile();
    ASSERT_TRUE(file->GetSectionIndex() != -1 || file->ReadFirstSection());
    file->SetLegacyLayout(true);
    // The result is false because of the "Missing" record alone, and the checks below show that
    // the takes on either side of it were read all the same. The lookup searches the whole tree
    // for the name as it is given, and the node is called "mover", without the "Model::" written
    // in the file.
    EXPECT_FALSE(KrzV5ReadTakes(*file, *scene, takes, [&](const char* name) -> KrzObject* {
        return scene->GetRootNode()->FindChild(name, true);
    }, importer, &status));
    reader.CloseFile();

    struct Expected {
        const char* stack;
        std::int64_t firstKey;
    };
    // Offset kind 1 adds the offset as it is.
    for (const Expected& expected : {Expected{"Walk", 2 * kSecond}, Expected{"Run", 7 * kSecond}}) {
        SCOPED_TRACE(expected.stack);
        KrzAnimStack* stack = StackNamed(scene, expected.stack);
        ASSERT_NE(stack, nullptr);
        // The scene had no stacks before the read, so both the stack and its "Layer0" were made by
        // it.
        KrzAnimLayer* base = stack->AnimLayerAt(0);
        ASSERT_NE(base, nullptr);
        EXPECT_STREQ(base->GetName(), "Layer0");
        KrzAnimCurveNode* moves = mover->FindProperty("Lcl Translation").GetCurveNode(base, false);
        ASSERT_NE(moves, nullptr);
        ASSERT_NE(moves->GetCurve(0, 0), nullptr);
        EXPECT_EQ(moves->GetCurve(0, 0)->KeyGetTime(0).Get(), expected.firstKey);
        KrzAnimCurveNode* factor = shiny->DiffuseFactor.GetCurveNode(base, false);
        ASSERT_NE(factor, nullptr);
        ASSERT_NE(factor->GetCurve(0, 0), nullptr);
        EXPECT_EQ(factor->GetCurve(0, 0)->KeyGetCount(), 2);
        EXPECT_NE(scene->GetTakeInfo(expected.stack), nullptr);
    }
    // This is the default value of the stored factor set, which goes to the property itself
    // besides the keys that go to the layer.
    EXPECT_DOUBLE_EQ(shiny->DiffuseFactor.GetDouble(), 0.5);
    EXPECT_EQ(scene->GetTakeInfo("Missing"), nullptr);
    // The warps lived for their take only: no curve of the scene stands for them.
    for (int i = 0; i < scene->GetSrcObjectCount(KrzAnimCurve::ClassId); ++i)
        EXPECT_STRNE(scene->GetSrcObject(KrzAnimCurve::ClassId, i)->GetName(), "Warp");
    scene->Destroy();
}

// Round trip: one scene is written in both file modes, and each file is read into a fresh scene
// that has the same objects but no animation. Any curve found there must have come from the file.
TEST_F(KrzV5TakesTest, WrittenTakesReadBackWithTheirFlatChannels)
{
    // Both scenes are built by the same steps because the read attaches animation to existing
    // objects by name. An object that is missing or named differently in the copy would not get
    // its curves.
    auto build = [&](KrzScene* scene) {
        KrzNode* lamp = KrzNode::Create(scene, "lamp");
        scene->GetRootNode()->AddChild(lamp);
        lamp->SetNodeAttribute(KrzLight::Create(scene, "lampShape"));
        KrzFileTexture::Create(scene, "Wood");
        KrzSurfacePhong::Create(scene, "Shiny");
        return lamp;
    };
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* lamp = build(scene);
    KrzAnimStack* stack = KrzAnimStack::Create(scene, "Take");
    KrzAnimLayer* layer = KrzAnimLayer::Create(scene, "Base");
    stack->AddMember(layer);
    // True creates the curve node on the layer when there is none yet. The curve goes to channel
    // 2, which is Z, and is looked for on that channel after the read.
    lamp->FindProperty("Lcl Rotation").GetCurveNode(layer, true)->ConnectToChannel(KeyedCurve(scene, {{0.0, 0.0f}, {1.0, 90.0f}}), 2);
    static_cast<KrzLight*>(lamp->GetNodeAttribute())
        ->Intensity.GetCurveNode(layer, true)
        ->ConnectToChannel(KeyedCurve(scene, {{0.0, 10.0f}, {1.0, 30.0f}, {2.0, 20.0f}}), 0);
    // The file keeps shininess a hundred times larger; the read gives the keys their own size.
    auto* shiny = static_cast<KrzSurfacePhong*>(scene->GetMaterial(0));
    shiny->ShininessExponent.GetCurveNode(layer, true)->ConnectToChannel(KeyedCurve(scene, {{0.0, 20.0f}, {1.0, 40.0f}}), 0);
    for (const bool binary : {true, false}) {
        SCOPED_TRACE(binary);
        const std::string path = Path(binary ? "written5.krz" : "written5_a.krz");
        {
            KrzFormatWriterV5 writer(manager, exporter, 0, &writeStatus);
            writer.SetFileMode(binary ? 1 : 0);
            ASSERT_TRUE(writer.CreateFile(path.c_str())) << writeStatus.Message();
            // The layout is set on the field file, so this has to wait until CreateFile has been
            // called and must come before the takes are written. The reader below is given the
            // same setting.
            writer.GetFieldFile()->SetLegacyLayout(true);
            EXPECT_TRUE(writer.WriteTakes(scene));
            ASSERT_TRUE(writer.CloseFile());
        }
        KrzScene* copy = KrzScene::Create(manager, "copy");
        KrzNode* readLamp = build(copy);
        KrzArray<KrzTakeInfo*> takes;
        std::vector<std::unique_ptr<KrzTakeInfo>> owned;
        // The record must carry the name of the written stack, or the read would have no take to
        // match it with.
        NewTake("Take", takes, owned);
        KrzFormatReaderV5 reader(manager, importer, 0, &status);
        ASSERT_TRUE(reader.OpenFile(path.c_str())) << status.Message();
        KrzFieldFile* file = reader.GetFieldFile();
        ASSERT_TRUE(file->GetSectionIndex() != -1 || file->ReadFirstSection());
        file->SetLegacyLayout(true);
        EXPECT_TRUE(KrzV5ReadTakes(*file, *copy, takes, [&](const char* name) -> KrzObject* {
            return copy->GetRootNode()->FindChild(name, true);
        }, importer, &status));
        reader.CloseFile();
        KrzAnimStack* readStack = StackNamed(copy, "Take");
        ASSERT_NE(readStack, nullptr);
        KrzAnimLayer* base = readStack->AnimLayerAt(0);
        KrzAnimCurveNode* rotation = readLamp->FindProperty("Lcl Rotation").GetCurveNode(base, false);
        ASSERT_NE(rotation, nullptr);
        ASSERT_NE(rotation->GetCurve(2, 0), nullptr);
        EXPECT_FLOAT_EQ(rotation->GetCurve(2, 0)->KeyGetValue(1), 90.0f);
        KrzAnimCurveNode* intensity =
            static_cast<KrzLight*>(readLamp->GetNodeAttribute())->Intensity.GetCurveNode(base, false);
        ASSERT_NE(intensity, nullptr);
        ASSERT_NE(intensity->GetCurve(0, 0), nullptr);
        // Intensity is a flat channel with a single value, so its three keys are on channel 0. The
        // last is lower than the one before it, so a wrong key order would show.
        ASSERT_EQ(intensity->GetCurve(0, 0)->KeyGetCount(), 3);
        EXPECT_FLOAT_EQ(intensity->GetCurve(0, 0)->KeyGetValue(2), 20.0f);
        KrzAnimCurveNode* shininess =
            static_cast<KrzSurfacePhong*>(copy->GetMaterial(0))->ShininessExponent.GetCurveNode(base, false);
        ASSERT_NE(shininess, nullptr);
        ASSERT_NE(shininess->GetCurve(0, 0), nullptr);
        ASSERT_EQ(shininess->GetCurve(0, 0)->KeyGetCount(), 2);
        // A key of 20 is stored as 2000 and must be read as 20 again. If only one side applied the
        // factor, this would give 2000 or 0.2.
        EXPECT_FLOAT_EQ(shininess->GetCurve(0, 0)->KeyGetValue(0), 20.0f);
        EXPECT_FLOAT_EQ(shininess->GetCurve(0, 0)->KeyGetValue(1), 40.0f);
        copy->Destroy();
    }
    scene->Destroy();
}

// Reads one file twice, with the older layout switched on and then off. In the file the weight's
// keys are on "Smile (Shape)" while "Smile" has a set without keys, so the place where the curve
// ends up shows whether it was moved.
TEST_F(KrzV5TakesTest, OlderLayoutShapeAnimationMovesOntoTheShapeProperty)
{
    KrzScene* source = KrzScene::Create(manager, "source");
    KrzAnimCurve* keys = KeyedCurve(source, {{0.0, 0.0f}, {1.0, 100.0f}});
    const std::string path = HandFile("shapes5.krz", true, [&](KrzFieldFile& file) {
        file.BeginWriteField("Takes");
        file.BeginWriteBlock();
        file.BeginWriteField("Take");
        file.PutString("Take");
        file.BeginWriteBlock();
        file.BeginWriteField("Model");
        file.PutString("Model::face");
        file.BeginWriteBlock();
        // The older form keeps the weight on the "(Shape)" property; the shape's own property
        // has its curve node without keys.
        for (TzCurveNode* node : {SetNode("Smile (Shape)", 0.0f, keys), SetNode("Smile", 0.0f, nullptr)}) {
            node->Store(&file, false, false, true, "Channel", false, 4004);
            TzCurveNode::Destroy(node);
        }
        file.EndWriteBlockAndField();
        file.EndWriteBlockAndField();
        file.EndWriteBlockAndField();
    });
    source->Destroy();

    // The file is the same in both rounds; only the flag set on the reader's field file differs. A
    // new scene per round keeps the first result out of the second.
    for (const bool legacy : {true, false}) {
        SCOPED_TRACE(legacy);
        KrzScene* scene = KrzScene::Create(manager, "scene");
        KrzNode* face = KrzNode::Create(scene, "face");
        scene->GetRootNode()->AddChild(face);
        KrzNurbs* nurbs = KrzNurbs::Create(scene, "faceShape");
        face->SetNodeAttribute(nurbs);
        KrzBlendShape* blendShape = KrzBlendShape::Create(scene, "");
        nurbs->AttachDeformer(blendShape);
        KrzBlendShapeChannel* channel = KrzBlendShapeChannel::Create(scene, "");
        // The shape has the same name as the plain weight property made below, which ties the two
        // together.
        KrzShape* shape = KrzShape::Create(scene, "Smile");
        ASSERT_TRUE(blendShape->AttachChannel(channel) && channel->AttachTarget(shape, 100.0));
        const KrzDataType number = KrzGetBuiltInDataType(KrzBuiltInDataType::Number);
        // Both properties are made on the surface, not on the node. The entry in the file names
        // the node "face", so the read has to go on to its attribute to find them.
        KrzProperty weight = KrzProperty::Create(nurbs, number, "Smile", "", false);
        KrzProperty legacyWeight = KrzProperty::Create(nurbs, number, "Smile (Shape)", "", false);
        for (KrzProperty* property : {&weight, &legacyWeight}) property->ModifyFlag(0x2, true);

        KrzArray<KrzTakeInfo*> takes;
        std::vector<std::unique_ptr<KrzTakeInfo>> owned;
        NewTake("Take", takes, owned);
        KrzFormatReaderV5 reader(manager, importer, 0, &status);
        ASSERT_TRUE(reader.OpenFile(path.c_str())) << status.Message();
        KrzFieldFile* file = reader.GetFieldFile();
        ASSERT_TRUE(file->GetSectionIndex() != -1 || file->ReadFirstSection());
        file->SetLegacyLayout(legacy);
        EXPECT_TRUE(KrzV5ReadTakes(*file, *scene, takes, [&](const char* name) -> KrzObject* {
            return scene->GetRootNode()->FindChild(name, true);
        }, importer, &status));
        reader.CloseFile();
        KrzAnimStack* stack = StackNamed(scene, "Take");
        ASSERT_NE(stack, nullptr);
        KrzAnimLayer* base = stack->AnimLayerAt(0);
        // The weight has a curve node in both rounds, because its own set is read even though it
        // has no keys. Only the number of curves on it differs.
        KrzAnimCurveNode* target = weight.GetCurveNode(base, false);
        ASSERT_NE(target, nullptr);
        // Only files of the older layout carry the weight over; the newer ones keep it where read.
        EXPECT_EQ(target->GetCurveCount(0), legacy ? 1 : 0);
        // In the older layout the keys leave the "(Shape)" property and its curve node goes with
        // them. In the newer one the curve node stays where it was read.
        EXPECT_EQ(legacyWeight.GetCurveNode(base, false) != nullptr, !legacy);
        scene->Destroy();
    }
}

// Mixes unusable warps, channels and entries with one readable curve set per take block. The read
// must return true and still deliver that set.
TEST_F(KrzV5TakesTest, MalformedTakeBlocksAreSkippedWithoutLosingTheRest)
{
    KrzScene* source = KrzScene::Create(manager, "source");
    KrzAnimCurve* keys = KeyedCurve(source, {{0.0, 1.0f}, {1.0, 2.0f}});
    const std::string path = HandFile("bad5.krz", true, [&](KrzFieldFile& file) {
        file.BeginWriteField("Takes");
        file.BeginWriteBlock();
        // Twice the same take name: each block makes a stack, and both are read into the first
        // stack of that name.
        for (int copy = 0; copy < 2; ++copy) {
            file.BeginWriteField("Take");
            file.PutString("Take");
            file.BeginWriteBlock();
            file.BeginWriteField("TimeWarps");
            file.BeginWriteBlock();
            // A warp without id or block, and one whose block holds no tree.
            file.BeginWriteField("TW");
            file.EndWriteField();
            file.BeginWriteField("TW");
            file.PutInt(2);
            file.BeginWriteBlock();
            file.WriteIntField("Junk", 1);
            file.EndWriteBlockAndField();
            file.EndWriteBlockAndField();
            file.BeginWriteField("Model");
            file.PutString("Model::mover");
            file.BeginWriteBlock();
            // Channels nested far past what the store reads, then a readable one.
            for (int depth = 0; depth < 100; ++depth) {
                file.BeginWriteField("Channel");
                file.PutString("Visibility");
                file.BeginWriteBlock();
            }
            for (int depth = 0; depth < 100; ++depth) file.EndWriteBlockAndField();
            TzCurveNode* translation = TzCurveNode::Create("T", "T", nullptr, 0, 0);
            // The set has an X channel only, yet the checks below still expect its curve on
            // channel 0 of the translation.
            translation->AddChannel(SetNode("X", 0.0f, keys));
            translation->Store(&file, false, false, true, "Channel", false, 4004);
            TzCurveNode::Destroy(translation);
            file.EndWriteBlockAndField();
            // An entry without a name or a block.
            file.BeginWriteField("Model");
            file.EndWriteField();
            file.EndWriteBlockAndField();
        }
        file.EndWriteBlockAndField();
    });
    source->Destroy();

    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* mover = KrzNode::Create(scene, "mover");
    scene->GetRootNode()->AddChild(mover);
    KrzArray<KrzTakeInfo*> takes;
    std::vector<std::unique_ptr<KrzTakeInfo>> owned;
    // One record serves both take blocks, since they share the name.
    NewTake("Take", takes, owned);
    KrzFormatReaderV5 reader(manager, importer, 0, &status);
    ASSERT_TRUE(reader.OpenFile(path.c_str())) << status.Message();
    KrzFieldFile* file = reader.GetFieldFile();
    ASSERT_TRUE(file->GetSectionIndex() != -1 || file->ReadFirstSection());
    file->SetLegacyLayout(true);
    EXPECT_TRUE(KrzV5ReadTakes(*file, *scene, takes, [&](const char* name) -> KrzObject* {
        return scene->GetRootNode()->FindChild(name, true);
    }, importer, &status));
    reader.CloseFile();
    // Despite its name this holds the mover's translation curve nodes, one entry for each stack
    // called "Take". A stack without one adds a null, so the size still counts the stacks.
    std::vector<KrzAnimCurveNode*> stacks;
    for (int i = 0; i < scene->GetSrcObjectCount(KrzAnimStack::ClassId); ++i) {
        auto* stack = static_cast<KrzAnimStack*>(scene->GetSrcObject(KrzAnimStack::ClassId, i));
        if (std::string(stack->GetName()) == "Take")
            stacks.push_back(mover->FindProperty("Lcl Translation").GetCurveNode(stack->AnimLayerAt(0), false));
    }
    ASSERT_EQ(stacks.size(), 2u);
    ASSERT_NE(stacks[0], nullptr);
    ASSERT_NE(stacks[0]->GetCurve(0, 0), nullptr);
    // Both blocks bring keys at zero and one second to the same curve. The count must stay at two
    // and not grow to four.
    EXPECT_EQ(stacks[0]->GetCurve(0, 0)->KeyGetCount(), 2);
    // The second stack exists but gets no animation for the mover, since both blocks were read
    // into the first.
    EXPECT_EQ(stacks[1], nullptr);
    scene->Destroy();
}
