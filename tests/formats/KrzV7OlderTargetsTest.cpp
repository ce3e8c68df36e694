// Writing for older version 7 targets and gathering outside sources under "Externals": what the
// file holds for each target, and that every write leaves the scene (and the documents it took
// sources from) exactly as it was.
#include "KrzDocumentCompare.h"
#include "KrzV7HandFile.h"

#include "objects/KrzDataType.h"
#include "objects/KrzProperty.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/deformation/KrzConstraints.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneObjects.h"
#include "scene/scene/KrzShading.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

// Reads the whole file in binary mode, so two results can be compared byte for byte and line ends
// are not translated. A path that cannot be opened gives an empty string, not an error.
std::string Load(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The text lines of a file that hold every given piece.
std::vector<std::string> LinesWith(const std::string& text, const std::vector<std::string>& pieces)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        bool all = true;
        // `all` starts true for each line and drops to false at the first piece not found, so a
        // line must hold every piece, in whatever order. An empty list of pieces would match every
        // line.
        for (const std::string& piece : pieces) all = all && line.find(piece) != std::string::npos;
        if (all) lines.push_back(line);
    }
    return lines;
}

// Looks only at the direct sources of the document's root property and returns the first one of
// that name, or nullptr. An object inside a nested document therefore takes one call per level, as
// with "Externals", then "Lib", then "Gold". The caller casts the result to the class it expects.
KrzObject* Member(KrzDocument* document, const char* name)
{
    const KrzProperty members = document->GetRootProperty();
    for (int i = 0; i < members.GetSourceObjectCountAny(); ++i)
        if (std::string(members.GetSourceObjectAt(i)->GetName()) == name) return members.GetSourceObjectAt(i);
    return nullptr;
}

// The members stay null until a test calls BuildScene, which SetUp does not do. The tests on
// externals and libraries build their own documents and leave most of these members alone.
// BuildScene puts one example of each thing that changes with the target version into a single
// scene, so one write exercises them together.
class V7OlderTargetsTest : public krztest::V7OptionsTest {
protected:
    // A spot light, a position constraint of a node, a character with an animated limb roll whose
    // value the inversion would not give back exactly, and an older character.
    void BuildScene()
    {
        scene = KrzScene::Create(manager, "scene");
        light = KrzLight::Create(scene, "lamp");
        // The light has to be a spot with an inner angle of its own: this is the value that goes
        // into the file as "InnerAngle" or, for the oldest layout, as "HotSpot".
        light->LightType.SetInt(KrzLight::Spot);
        light->InnerAngle.SetDouble(12.5);
        KrzNode* lampNode = KrzNode::Create(scene, "lampNode");
        scene->GetRootNode()->AddChild(lampNode);
        lampNode->SetNodeAttribute(light);
        target = KrzNode::Create(scene, "target");
        scene->GetRootNode()->AddChild(target);
        constraint = KrzConstraintPosition::Create(scene, "follow");
        ASSERT_TRUE(constraint->SetConstrainedObject(target));
        hero = KrzCharacter::Create(scene, "hero");
        ASSERT_TRUE(hero->FindProperty("LeftLegRoll").IsValid());
        // In doubles, 100 - (100 - 0.1) gives 0.09999999999999432 and not 0.1. A writer that
        // inverted the value and then inverted it again would fail the exact comparisons, so the
        // stored value itself has to come back.
        hero->FindProperty("LeftLegRoll").SetDouble(0.1);
        KrzAnimStack* stack = KrzAnimStack::Create(scene, "Take");
        KrzAnimLayer* layer = KrzAnimLayer::Create(stack, "Base");
        KrzAnimCurveNode* curveNode = layer->CreateCurveNode(hero->FindProperty("LeftLegRoll"));
        ASSERT_NE(curveNode, nullptr);
        curveNode->SetChannelValue(0, 0.3);
        roll = KrzAnimCurve::Create(scene, "roll");
        roll->KeyModifyBegin();
        // The two keys, at zero and at one second, take float values for the same reason as the
        // property. They let the tests check that animated roll values come through a write
        // unchanged, besides the static one.
        roll->KeySetValue(roll->KeyAdd(KrzTimeValue(0)), 0.7f);
        roll->KeySetValue(roll->KeyAdd(KrzTimeValue(KrzTimeValue::TicksPerSecond)), 33.3f);
        roll->KeyModifyEnd();
        ASSERT_TRUE(curveNode->ConnectToChannel(roll, 0));
        elder = KrzCharacter::Create(scene, "elder");
        // The explicit version 300 sets this character apart from `hero`, which keeps the current
        // version. Its roll of 40 must reach the file as it is for every target, where an
        // inversion would show as 60.
        elder->SetVersion(300);
        elder->FindProperty("LeftLegRoll").SetDouble(40);
    }

    KrzScene* scene = nullptr;
    KrzLight* light = nullptr;
    KrzNode* target = nullptr;
    KrzConstraintPosition* constraint = nullptr;
    KrzCharacter* hero = nullptr;
    KrzCharacter* elder = nullptr;
    KrzAnimCurve* roll = nullptr;
};

TEST_F(V7OlderTargetsTest, EveryTargetLeavesTheSceneAsItWas)
{
    BuildScene();
    // The reference text is taken before the first write for an older target, with an empty
    // version string selecting the current one. The later comparison relies on two writes of an
    // unchanged scene giving identical bytes, so anything that varies from write to write would
    // break this test.
    const std::string current = Load(Write(scene, Text, "", "current.krz"));
    for (const char* version : {"KRZ201600", "KRZ201400", "KRZ201300", "KRZ201200", "KRZ201100"}) {
        for (const Form form : {Text, Binary}) {
            SCOPED_TRACE(std::string(version) + (form == Text ? " text" : " binary"));
            Write(scene, form, version, "older.krz");
            // Everything a current file carries is as it was: the same bytes.
            EXPECT_EQ(Load(Write(scene, Text, "", "again.krz")), current);
            // These checks go to the objects directly, so that a difference too small to show in
            // the written text, or a changed link, is still found and named. They run after each
            // of the ten writes, so a change left by one target cannot hide behind the next.
            EXPECT_EQ(hero->FindProperty("LeftLegRoll").GetDouble(), 0.1);
            EXPECT_EQ(hero->GetVersion(), KrzCharacter::CurrentVersion);
            EXPECT_EQ(elder->GetVersion(), 300);
            EXPECT_EQ(elder->FindProperty("LeftLegRoll").GetDouble(), 40.0);
            EXPECT_EQ(roll->KeyGetValue(0), 0.7f);
            EXPECT_EQ(roll->KeyGetValue(1), 33.3f);
            EXPECT_EQ(constraint->GetConstrainedObject(), target);
            // For older targets the link is written from the property to the node. If that
            // reversal stayed in the scene, the node would count here as a destination of the
            // property.
            EXPECT_EQ(constraint->ConstrainedObject.GetDestinationObjectCountAny(), 0);
            EXPECT_FALSE(light->FindProperty("HotSpot").IsValid());
        }
    }
}

TEST_F(V7OlderTargetsTest, WhatTheFileHoldsPerTarget)
{
    BuildScene();
    struct Case {
        const char* version;
        bool formerAngles;
        bool reversed;
        bool rollConverted;
    };
    // The changes start at different targets, so each row differs from the one before: 2016
    // changes nothing, 2014 only reverses the constraint link, and 2012 also uses the former angle
    // name and the inverted roll.
    const Case cases[] = {
        {"KRZ201600", false, false, false},
        {"KRZ201400", false, true, false},
        {"KRZ201200", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        const std::string file = Load(Write(scene, Text, c.version));
        // Searching from the "Objects" section on keeps names in earlier sections from counting as
        // values of the light. The leading line break ties the match to the start of a line.
        // Without such a section, find returns npos and substr throws, so the test fails instead
        // of passing on an empty text.
        const std::string objects = file.substr(file.find("\nObjects:"));
        EXPECT_EQ(objects.find("\"HotSpot\"") != std::string::npos, c.formerAngles);
        // Together with the line above, this requires exactly one of the two names: the former
        // name replaces the current one and is not written beside it.
        EXPECT_EQ(objects.find("\"InnerAngle\"") == std::string::npos, c.formerAngles);
        // Node to property, or the property to the node.
        EXPECT_EQ(LinesWith(file, {"C: \"OP\"", "\"Constrained Object\""}).size(), c.reversed ? 0u : 1u);
        EXPECT_EQ(LinesWith(file, {"C: \"PO\"", "\"Constrained Object\""}).size(), c.reversed ? 1u : 0u);
        // The older layout stores the roll inverted, for the current character only.
        const std::vector<std::string> rolls = LinesWith(objects, {"P: \"LeftLegRoll\""});
        // One line per character, in the order of creation: `hero` first, `elder` second. The
        // index checks below depend on that order in BuildScene.
        ASSERT_EQ(rolls.size(), 2u);
        // The roll of 0.1 is stored as 100 - 0.1 = 99.9. Only the start of the number is searched
        // for, so further digits after it do not matter.
        EXPECT_EQ(rolls[0].find(",99.9") != std::string::npos, c.rollConverted) << rolls[0];
        EXPECT_NE(rolls[1].find(",40"), std::string::npos) << rolls[1];
    }
}

TEST_F(V7OlderTargetsTest, AreaLightIsAPointLightForTheOldestTargetOnly)
{
    BuildScene();
    // Replaces the spot type set by BuildScene. The type is set once before the loop, so the
    // second pass also depends on the first write having left it alone.
    light->LightType.SetInt(KrzLight::Area);
    for (const auto& [version, type] : {std::pair<const char*, int>{"KRZ201100", KrzLight::Point}, {"KRZ201600", KrzLight::Area}}) {
        SCOPED_TRACE(version);
        KrzScene* back = Read(Write(scene, Binary, version, "light.krz"));
        // The count is checked first, because the cast in the next line needs an object to be
        // there and the result should not depend on which light comes first.
        ASSERT_EQ(back->GetSrcObjectCount(KrzLight::ClassId), 1);
        EXPECT_EQ(static_cast<KrzLight*>(back->GetSrcObject(KrzLight::ClassId, 0))->LightType.GetInt(), type);
        // The file for the oldest target says point light, but the light in memory must still be
        // an area light.
        EXPECT_EQ(light->LightType.GetInt(), KrzLight::Area);
        back->Destroy(true);
    }
}

// --- Externals --------------------------------------------------------------------------------------

TEST_F(V7OlderTargetsTest, LibrarySourcesTravelUnderExternalsAndGoBack)
{
    // The scene and the library are separate documents, both made directly under the manager. Only
    // the clones made below lie in the scene, so their source `gold` is an outside source that the
    // write has to bring along.
    KrzScene* written = KrzScene::Create(manager, "scene");
    KrzLibrary* library = KrzLibrary::Create(manager, "Lib");
    library->SetDocumentInfo(KrzDocumentInfo::Create(manager, ""));
    library->GetDocumentInfo()->SrcDocumentUrl.SetString(KrzString("/libraries/lib.krz"));
    KrzSurfaceMaterial* gold = KrzSurfaceMaterial::Create(library, "Gold");
    gold->ShadingModel.SetString(KrzString("metal"));
    KrzFileTexture* grain = KrzFileTexture::Create(library, "grain");
    grain->SetFileName("/textures/grain.png");
    KrzProperty diffuse = KrzProperty::Create(gold, KrzGetDataTypeFromName("Vector"), "DiffuseColor");
    // No clone refers to the texture. It is reachable only through this connection to `gold`, so
    // finding "grain" in the file later shows that a source travels with what it depends on.
    ASSERT_TRUE(diffuse.ConnectSourceObject(grain));
    // A source inside the written tree is never moved.
    KrzDocument* parts = KrzDocument::Create(written, "Parts");
    KrzSurfaceMaterial* steel = KrzSurfaceMaterial::Create(parts, "Steel");
    gold->Clone(1, written)->SetName("GoldCopy");
    steel->Clone(1, written)->SetName("SteelCopy");
    for (const Form form : {Binary, Text}) {
        SCOPED_TRACE(form == Binary ? "binary" : "text");
        // Counted anew in each pass and compared after the write, so a temporary document that
        // stays registered with the manager is noticed even when it is no longer a member of the
        // scene.
        const int documents = manager->GetDocumentCount();
        const std::string path = Write(written, form);
        // Everything is back where it was, and no "Externals" is left.
        EXPECT_EQ(gold->GetDocument(), library);
        EXPECT_EQ(grain->GetDocument(), library);
        EXPECT_EQ(steel->GetDocument(), parts);
        EXPECT_EQ(Member(written, "Externals"), nullptr);
        EXPECT_EQ(manager->GetDocumentCount(), documents);
        EXPECT_FALSE(library->GetDocumentInfo()->FindProperty("Original_SrcDocumentUrl").IsValid());
        if (form == Text) {
            const std::string text = Load(path);
            // The "Document" record names the externals plainly.
            EXPECT_NE(text.find(", \"Externals\", \"Document\""), std::string::npos);
            EXPECT_EQ(LinesWith(text, {"P: \"Original_SrcDocumentUrl\"", "\"/libraries/lib.krz\""}).size(), 1u)
                << LinesWith(text, {"Original_"}).size();
            // "External" is the word of a reference record that points outside the file. With the
            // source carried in the file itself, no such record may remain.
            EXPECT_EQ(text.find("\"External\""), std::string::npos);
        }

        // The file carries the source, so its clone reads back as a clone of it.
        KrzScene* read = KrzScene::Create(manager, "read");
        ASSERT_TRUE(ReadInto(path, read)) << status.Message();
        EXPECT_EQ(status.code, KrzStatusCode::Success) << status.Message();
        auto* externals = static_cast<KrzDocument*>(Member(read, "Externals"));
        ASSERT_NE(externals, nullptr);
        auto* mirror = static_cast<KrzDocument*>(Member(externals, "Lib"));
        ASSERT_NE(mirror, nullptr);
        KrzObject* readGold = Member(mirror, "Gold");
        ASSERT_NE(readGold, nullptr);
        EXPECT_NE(Member(mirror, "grain"), nullptr);
        KrzObject* readCopy = Member(read, "GoldCopy");
        ASSERT_NE(readCopy, nullptr);
        // The original library is still alive in the same manager. Comparing with `readGold` and
        // not with `gold` makes sure that the copy was tied to the material from the file.
        EXPECT_EQ(readCopy->GetReferencedObject(), readGold);
        EXPECT_EQ(static_cast<KrzSurfaceMaterial*>(readCopy)->ShadingModel.GetString(), "metal");
        KrzObject* readSteelCopy = Member(read, "SteelCopy");
        ASSERT_NE(readSteelCopy, nullptr);
        // "Steel" already lay inside the written tree, so its clone must find it under "Parts",
        // where it was, and not under "Externals".
        EXPECT_EQ(readSteelCopy->GetReferencedObject(), Member(static_cast<KrzDocument*>(Member(read, "Parts")), "Steel"));
        read->Destroy(true);
    }
}

TEST_F(V7OlderTargetsTest, ADocumentWithoutOutsideSourcesGetsNoExternals)
{
    BuildScene();
    KrzSurfaceMaterial* paint = KrzSurfaceMaterial::Create(scene, "Paint");
    // The clone's source lies in the same scene, so there is nothing to gather. Both settings of
    // the option below must therefore give the same result: no "Externals" in the file and no
    // further document in the manager.
    paint->Clone(1, scene)->SetName("PaintCopy");
    const int documents = manager->GetDocumentCount();
    for (const bool collapse : {true, false}) {
        SetBool("Export|AdvOptGrp|Krz|COLLAPSE EXTERNALS", collapse);
        EXPECT_EQ(Load(Write(scene, Text)).find("Externals"), std::string::npos);
        EXPECT_EQ(manager->GetDocumentCount(), documents);
    }
}

// --- Libraries when reading ------------------------------------------------------------------------

TEST_F(V7OlderTargetsTest, LibrariesOfOneTreeResolveAgainstEachOtherOnly)
{
    KrzLibrary* user = manager->GetUserLibraries();
    ASSERT_NE(user, nullptr);
    KrzLibrary* mine = KrzLibrary::Create(user, "Mine");
    KrzSurfaceMaterial* gold = KrzSurfaceMaterial::Create(mine, "Gold");
    KrzSurfaceMaterial::Create(user, "Plain");
    const std::string minePath = mine->GetPathToRootDocument().Text();
    const std::string userPath = user->GetPathToRootDocument().Text();
    struct Case {
        const char* what;
        bool readIntoLibrary;
        std::string path;
        const char* object;
        KrzObject* expected;
    };
    // In each row the document is created under the user libraries, the same tree the path points
    // into. Only the first row resolves: a library that refers to a library made by the user. A
    // scene as reader, or the user library itself as target, leaves the reference unresolved.
    const Case cases[] = {
        {"a library of the same tree", true, minePath, "Material::Gold", gold},
        {"a scene of the same tree", false, minePath, "Material::Gold", nullptr},
        {"a built-in library", true, userPath, "Material::Plain", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The path "A::B::C" as one text per document.
        std::vector<std::string> parts;
        for (std::size_t start = 0;;) {
            // For "A::B::C" the first pass finds 1, stores "A" and moves on to 3; the last finds
            // npos. The length npos - start then exceeds the text, and substr cuts it at the end,
            // which stores "C" before the loop stops.
            const std::size_t end = c.path.find("::", start);
            parts.push_back(c.path.substr(start, end - start));
            if (end == std::string::npos) break;
            start = end + 2;
        }
        const std::string path = Path("library.krz");
        krztest::KrzV7HandFile hand(path);
        KrzFieldFile& f = hand.File();
        f.BeginWriteField("References");
        f.BeginWriteBlock();
        // The record's name "Reference_1" is the key by which the object record further down finds
        // it. The object name carries its class prefix, and the document path is one field with
        // one string per document.
        f.BeginWriteField("Reference");
        f.PutString("Reference_1");
        f.PutString("External");
        f.BeginWriteBlock();
        f.WriteStringField("Object", c.object);
        f.BeginWriteField("DocumentPath");
        for (const std::string& part : parts) f.PutString(part.c_str());
        f.EndWriteField();
        f.EndWriteBlockAndField();
        f.EndWriteBlockAndField();
        hand.Definitions({"Material"});
        f.BeginWriteField("Objects");
        f.BeginWriteBlock();
        f.BeginWriteField("Material");
        // The fields must come in this order: id, name with class prefix, subtype, then
        // "ReferenceTo" and the key of the reference record. The prefix is not part of the name
        // after reading, so the object is found as "Copy".
        f.PutInt64(5);
        f.PutString("Material::Copy");
        f.PutString("");
        f.PutString("ReferenceTo");
        f.PutString("Reference_1");
        f.BeginWriteBlock();
        f.WriteIntField("Version", 102);
        f.EndWriteBlockAndField();
        f.EndWriteBlockAndField();
        ASSERT_TRUE(hand.Close());
        // Both branches are cast to the common base because the conditional operator needs one
        // type for its two results.
        KrzDocument* read = c.readIntoLibrary ? static_cast<KrzDocument*>(KrzLibrary::Create(user, "Read"))
                                              : static_cast<KrzDocument*>(KrzScene::Create(user, "Read"));
        // An unresolved reference does not make the read fail. The object is still created, only
        // without a referenced object, and the status message reports it.
        ASSERT_TRUE(ReadInto(path, read)) << status.Message();
        KrzObject* copy = Member(read, "Copy");
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->GetReferencedObject(), c.expected);
        EXPECT_EQ(std::string(status.Message()) == "Unresolved external references", c.expected == nullptr);
        read->Destroy(true);
    }
}

} // namespace

namespace {

TEST_F(V7OlderTargetsTest, ALibraryAssetClonedWithItsDependenciesReadsBackAsClones)
{
    KrzScene* written = KrzScene::Create(manager, "scene");
    KrzLibrary* library = KrzLibrary::Create(manager, "Assets");
    KrzSurfaceLambert* paint = KrzSurfaceLambert::Create(manager, "Paint");
    // Both assets are created under the manager and belong to the library only after AddAsset.
    // This has to come before the clone is made, so that the write finds their sources in an
    // outside library.
    ASSERT_TRUE(library->AddAsset(paint));
    KrzFileTexture* grain = KrzFileTexture::Create(manager, "grain");
    grain->SetFileName("/textures/grain.png");
    ASSERT_TRUE(library->AddAsset(grain));
    ASSERT_TRUE(paint->DiffuseColor.ConnectSourceObject(grain));
    KrzObject* clone = library->CloneWithDependencies(paint, written);
    ASSERT_NE(clone, nullptr);
    ASSERT_EQ(clone->GetReferencedObject(), paint);

    const std::string path = Write(written, Binary);
    EXPECT_EQ(paint->GetDocument(), library);
    EXPECT_EQ(grain->GetDocument(), library);
    EXPECT_EQ(Member(written, "Externals"), nullptr);
    KrzScene* read = KrzScene::Create(manager, "read");
    ASSERT_TRUE(ReadInto(path, read)) << status.Message();
    auto* externals = static_cast<KrzDocument*>(Member(read, "Externals"));
    ASSERT_NE(externals, nullptr);
    auto* mirror = static_cast<KrzDocument*>(Member(externals, "Assets"));
    ASSERT_NE(mirror, nullptr);
    KrzObject* readPaint = Member(mirror, "Paint");
    ASSERT_NE(readPaint, nullptr);
    // The clone's name is asked for, not assumed, so the test holds whatever name the cloning gave
    // it.
    KrzObject* readClone = Member(read, clone->GetName());
    ASSERT_NE(readClone, nullptr);
    EXPECT_EQ(readClone->GetReferencedObject(), readPaint);
    // The source keeps its texture in the file.
    KrzObject* readGrain = Member(mirror, "grain");
    ASSERT_NE(readGrain, nullptr);
    EXPECT_TRUE(static_cast<KrzSurfaceLambert*>(readPaint)->DiffuseColor.IsConnectedSourceObject(readGrain));
}

} // namespace
