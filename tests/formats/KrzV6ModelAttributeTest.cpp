// Version 6 "Model" records and the node attributes they carry: shading, culling and version of
// hand-built records, attribute sharing by name, every type word in both encodings, the older
// null, marker, skeleton and light fields, and attribute scenes written and imported back.
#include "KrzV6RecordsIFixture.h"

#include "objects/KrzDataType.h"
#include "objects/KrzProperty.h"
#include "objects/KrzTextList.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzNodeAttribute.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzSceneObjects.h"
#include "geometry/KrzMesh.h"

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace krzsdk;

namespace {

// Lets a test describe a model record as a name, a type word and a function that writes the
// record's fields. A null function stands for a record without extra fields.
class V6ModelAttributeTest : public krztest::V6RecordsTest {
protected:
    using Body = std::function<void(KrzFieldFile&)>;

    // One "Model" record of the given type word into a scene read back.
    KrzScene* ReadModels(bool binary, const std::vector<std::tuple<const char*, const char*, Body>>& models)
    {
        // Records go into the file in list order, which the attribute sharing test relies on. The
        // names are raw pointers, so the caller's strings must stay alive until this call returns.
        // The caller destroys the returned scene.
        const std::string path = ObjectsFile("models.krz", binary, {"Model"}, [&](KrzFieldFile& file) {
            for (const auto& [name, word, body] : models) Record(file, "Model", name, word, body);
        });
        return ReadScene(path);
    }
};

// Puts all the cases into one file per encoding and checks the values each node ends up with.
TEST_F(V6ModelAttributeTest, ShadingCullingAndVersionOfHandBuiltRecords)
{
    // The last three fields are the values expected on the node after reading, not what is
    // written.
    struct Case {
        const char* name;
        std::function<void(KrzFieldFile&)> body;
        std::int32_t shading;
        std::int32_t culling;
        bool legacy;
    };
    // Letters map to numbers (F to 2, T to 4) and so do culling words (CullingOnCCW to 1,
    // CullingOnCW to 2). The unknown letter Q and the word cullingoff leave 0. The legacy flag
    // turns at version 232: 231 or no version sets it, 232 and 300 do not.
    const Case cases[] = {
        {"NoFields", nullptr, 0, 0, true},
        {"Flat", [](KrzFieldFile& f) { f.WriteIntField("Version", 232); f.WriteCharField("Shading", 'F'); f.WriteStringField("Culling", "CullingOnCW"); }, 2, 2, false},
        {"Unknown", [](KrzFieldFile& f) { f.WriteIntField("Version", 231); f.WriteCharField("Shading", 'Q'); f.WriteStringField("Culling", "cullingoff"); }, 0, 0, true},
        {"Texture", [](KrzFieldFile& f) { f.WriteIntField("Version", 300); f.WriteCharField("Shading", 'T'); f.WriteStringField("Culling", "CullingOnCCW"); }, 4, 1, false},
    };
    for (const bool binary : {true, false}) {
        std::vector<std::tuple<const char*, const char*, Body>> models;
        for (const Case& c : cases) models.emplace_back(c.name, "Null", c.body);
        KrzScene* scene = ReadModels(binary, models);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (binary ? " binary" : " ascii"));
            KrzNode* node = scene->FindNode(c.name);
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->GetShadingMode(), c.shading);
            EXPECT_EQ(node->GetCullingMode(), c.culling);
            EXPECT_EQ(node->GetLegacyFileFlag() != 0, c.legacy);
            // Expected for every case, whether or not the record counts as legacy.
            EXPECT_EQ(node->GetPostTargetRotation().x, 0.0);
            ASSERT_NE(node->GetNodeAttribute(), nullptr);
            EXPECT_EQ(node->GetNodeAttribute()->GetAttributeKind(), KrzNodeAttributeKind::Null);
        }
        scene->Destroy(true);
    }
}

// Two records give the same attribute name but different sizes. Both nodes must point to one
// object, and its values come from the record that is read first.
TEST_F(V6ModelAttributeTest, TwoRecordsNamingOneAttributeShareIt)
{
    // Returns a function that writes the record body. The size is captured by value because the
    // function runs later, after this call has returned.
    auto named = [](double size) {
        return [size](KrzFieldFile& f) {
            f.BeginWriteField("Properties60");
            f.BeginWriteBlock();
            f.BeginWriteField("Property");
            f.PutString("Size");
            f.PutString("double");
            f.PutString("N");
            f.PutDouble(size);
            f.EndWriteField();
            f.EndWriteBlockAndField();
            // The part before the double colon is a class prefix. The attribute itself is expected
            // to be called just "Shared".
            f.WriteStringField("NodeAttributeName", "NodeAttribute::Shared");
        };
    };
    // The sizes 7 and 9 differ so that the check below can tell which record supplied the shared
    // attribute.
    KrzScene* scene = ReadModels(true, {{"First", "Null", named(7.0)}, {"Second", "Null", named(9.0)}});
    KrzNode* first = scene->FindNode("First");
    KrzNode* second = scene->FindNode("Second");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(first->GetNodeAttribute(), nullptr);
    // Compares pointers, since two equal copies would not count as sharing.
    EXPECT_EQ(first->GetNodeAttribute(), second->GetNodeAttribute());
    EXPECT_STREQ(first->GetNodeAttribute()->GetName(), "Shared");
    EXPECT_EQ(static_cast<KrzNull*>(first->GetNodeAttribute())->Size.GetDouble(), 7.0);
    scene->Destroy(true);
}

// Checks the mapping from the type word of a record to the attribute kind, and for markers and
// skeletons also to the subtype.
TEST_F(V6ModelAttributeTest, EveryTypeWordMakesItsAttributeInBothEncodings)
{
    struct Word {
        const char* word;
        KrzNodeAttributeKind kind;  // Unknown: no attribute
        std::int32_t subtype;       // marker or skeleton type, else -1
    };
    // Words with kind Unknown must still give a node, only without an attribute. The last two,
    // "null" and "Null " with a trailing space, show that the match is exact in case and length.
    const Word words[] = {
        {"LodGroup", KrzNodeAttributeKind::LODGroup, -1},   {"Null", KrzNodeAttributeKind::Null, -1},
        {"Marker", KrzNodeAttributeKind::Marker, 0},        {"OpticalMarker", KrzNodeAttributeKind::Marker, 1},
        {"IKEffector", KrzNodeAttributeKind::Marker, 3},    {"FKEffector", KrzNodeAttributeKind::Marker, 2},
        {"Root", KrzNodeAttributeKind::Skeleton, 0},        {"Limb", KrzNodeAttributeKind::Skeleton, 1},
        {"LimbNode", KrzNodeAttributeKind::Skeleton, 2},    {"Effector", KrzNodeAttributeKind::Skeleton, 3},
        {"Nurb", KrzNodeAttributeKind::Nurbs, -1},          {"Patch", KrzNodeAttributeKind::Patch, -1},
        {"Mesh", KrzNodeAttributeKind::Mesh, -1},           {"Light", KrzNodeAttributeKind::Light, -1},
        {"Camera", KrzNodeAttributeKind::Camera, -1},       {"CameraStereo", KrzNodeAttributeKind::CameraStereo, -1},
        {"CameraSwitcher", KrzNodeAttributeKind::CameraSwitcher, -1},
        {"Optical", KrzNodeAttributeKind::OpticalReference, -1},
        {"NurbsSurface", KrzNodeAttributeKind::Unknown, -1}, {"NurbsCurve", KrzNodeAttributeKind::Unknown, -1},
        {"TrimNurbsSurface", KrzNodeAttributeKind::Unknown, -1}, {"Subdiv", KrzNodeAttributeKind::Unknown, -1},
        {"null", KrzNodeAttributeKind::Unknown, -1},        {"Null ", KrzNodeAttributeKind::Unknown, -1},
    };
    for (const bool binary : {true, false}) {
        std::vector<std::tuple<const char*, const char*, Body>> models;
        std::vector<std::string> names;
        // All names are built before any pointer to them is taken. Adding to the vector later
        // could move the strings and leave the model list with dangling pointers.
        for (const Word& w : words) names.push_back(std::string("N_") + w.word);
        for (std::size_t i = 0; i < names.size(); ++i) models.emplace_back(names[i].c_str(), words[i].word, nullptr);
        KrzScene* scene = ReadModels(binary, models);
        for (std::size_t i = 0; i < names.size(); ++i) {
            SCOPED_TRACE(names[i] + (binary ? " binary" : " ascii"));
            // Some names differ only in case or by a trailing space, such as "N_Null" and
            // "N_null", so the right row is tested only if the lookup is exact.
            KrzNode* node = scene->FindNode(names[i].c_str());
            ASSERT_NE(node, nullptr);
            KrzNodeAttribute* attribute = node->GetNodeAttribute();
            // The node itself was found above, so an unsupported word costs the attribute but not
            // the node.
            if (words[i].kind == KrzNodeAttributeKind::Unknown) {
                EXPECT_EQ(attribute, nullptr);
                continue;
            }
            ASSERT_NE(attribute, nullptr);
            EXPECT_EQ(attribute->GetAttributeKind(), words[i].kind);
            if (words[i].kind == KrzNodeAttributeKind::Marker) {
                EXPECT_EQ(static_cast<KrzMarker*>(attribute)->MarkerType(), words[i].subtype);
            }
            if (words[i].kind == KrzNodeAttributeKind::Skeleton) {
                EXPECT_EQ(static_cast<KrzSkeleton*>(attribute)->SkeletonType(), words[i].subtype);
            }
        }
        scene->Destroy(true);
    }
}

// Covers fields that older records keep outside the newer property block, and which source wins
// when a value is given twice.
TEST_F(V6ModelAttributeTest, OlderNullSkeletonMarkerAndLightFields)
{
    // Wraps fields in the older "Properties" block, where values are plain named fields and not
    // property records. It returns a body, so it can be passed as one directly or called at once
    // with the file, as the mixed records below do.
    auto properties = [](const std::function<void(KrzFieldFile&)>& inner) {
        return [inner](KrzFieldFile& f) {
            f.BeginWriteField("Properties");
            f.BeginWriteBlock();
            inner(f);
            f.EndWriteBlockAndField();
        };
    };
    // Writes one named channel block. Channels nest, so a colour is a channel with one child per
    // component, and a null inner function leaves the block empty.
    auto channel = [](KrzFieldFile& f, const char* name, const std::function<void(KrzFieldFile&)>& inner) {
        f.BeginWriteField("Channel");
        f.PutString(name);
        f.BeginWriteBlock();
        if (inner) inner(f);
        f.EndWriteBlockAndField();
    };
    // Quarters are exact in binary floating point, so the results can be compared with plain
    // equality.
    const double red[3] = {0.25, 0.5, 0.75};
    KrzScene* scene = ReadModels(
        true,
        {{"NodeSize", "LimbNode", [](KrzFieldFile& f) { f.WriteDoubleField("Size", 0.5); }},
         {"NodeBlock", "LimbNode",
          [&](KrzFieldFile& f) {
              // The plain size would give 50, as in the record before. The block's 3.0 must win,
              // and it is taken without scaling.
              f.WriteDoubleField("Size", 0.5);
              properties([&](KrzFieldFile& g) { g.WriteDoubleField("Size", 3.0); g.WriteDouble3Field("Color", red); })(f);
          }},
         {"Limb", "Limb", [&](KrzFieldFile& f) { f.WriteDoubleField("LimbLength", 4.0); }},
         {"Null", "Null", properties([](KrzFieldFile& g) { g.WriteDoubleField("Size", 12.0); })},
         {"Light201", "Light",
          [&](KrzFieldFile& f) {
              // At version 201 the colour and intensity are ignored, while the light type and the
              // cast flag still count.
              f.WriteIntField("LightTypeVersion", 201);
              f.WriteDouble3Field("Color", red);
              f.WriteDoubleField("Intensity", 5.0);
              f.WriteIntField("LightType", 2);
              f.WriteIntField("CastLight", 0);
          }},
         {"Light202", "Light",
          [&](KrzFieldFile& f) {
              // One version later the same colour and intensity fields are taken over.
              f.WriteIntField("LightTypeVersion", 202);
              f.WriteDouble3Field("Color", red);
              f.WriteDoubleField("Intensity", 5.0);
              // Ends up in the outer angle of the light.
              f.WriteDoubleField("ConeAngle", 30.0);
          }},
         {"Channels", "Marker",
          [&](KrzFieldFile& f) {
              // An empty channel that is not a colour comes first, and the reader must get past it
              // to the colour that follows.
              channel(f, "T", nullptr);
              // The prefix before the double colon must not keep the channel from being recognised
              // as the colour.
              channel(f, "Ns::Color", [&](KrzFieldFile& g) {
                  // X and Z set components 0 and 2. Y is left out, so a reader that filled
                  // components by order of appearance would put 0.3 in the wrong place.
                  channel(g, "X", [](KrzFieldFile& h) { h.WriteDoubleField("Default", 0.1); });
                  channel(g, "Z", [](KrzFieldFile& h) { h.WriteDoubleField("Default", 0.3); });
              });
          }},
         {"BlockWins", "Marker",
          [&](KrzFieldFile& f) {
              // The block is written before the channel, so its colour must hold even though
              // another value follows in the file.
              properties([&](KrzFieldFile& g) { g.WriteDouble3Field("Color", red); g.WriteIntField("ShowLabel", 1); })(f);
              channel(f, "Color", [&](KrzFieldFile& g) {
                  // Must not replace the block's first component, which stays 0.25.
                  channel(g, "X", [](KrzFieldFile& h) { h.WriteDoubleField("Default", 0.9); });
              });
          }},
         {"Reach", "IKEffector", [](KrzFieldFile& f) { f.WriteDoubleField("IKReachRotation", 40.0); }}});

    // Casts without checking the kind, so it may only be used for records written with a limb type
    // word.
    auto skeleton = [&](const char* name) { return static_cast<KrzSkeleton*>(scene->FindNode(name)->GetNodeAttribute()); };
    // The plain size field is scaled by 100 on reading: 0.5 becomes 50.
    EXPECT_EQ(skeleton("NodeSize")->Size.GetDouble(), 50.0);
    EXPECT_EQ(skeleton("NodeBlock")->Size.GetDouble(), 3.0);
    EXPECT_EQ(skeleton("NodeBlock")->GetLimbColour()[2], 0.75);
    EXPECT_EQ(skeleton("Limb")->LimbLength.GetDouble(), 4.0);
    EXPECT_EQ(static_cast<KrzNull*>(scene->FindNode("Null")->GetNodeAttribute())->Size.GetDouble(), 12.0);

    auto* old = static_cast<KrzLight*>(scene->FindNode("Light201")->GetNodeAttribute());
    auto* current = static_cast<KrzLight*>(scene->FindNode("Light202")->GetNodeAttribute());
    // Only "not the written value" is checked here, so the test does not depend on what the
    // light's defaults are.
    EXPECT_NE(old->Intensity.GetDouble(), 5.0);
    EXPECT_NE(old->Color.GetVector()[0], 0.25);
    EXPECT_EQ(old->LightType.GetEnum(), 2);
    EXPECT_FALSE(old->CastLightOnObject.GetBool());
    EXPECT_EQ(current->Intensity.GetDouble(), 5.0);
    EXPECT_EQ(current->OuterAngle.GetDouble(), 30.0);
    EXPECT_EQ(current->Color.GetVector()[1], 0.5);
    // This record has no cast field, so the value is what a new light starts with.
    EXPECT_TRUE(current->CastLightOnObject.GetBool());

    auto* channels = static_cast<KrzMarker*>(scene->FindNode("Channels")->GetNodeAttribute());
    EXPECT_EQ(channels->Color.GetVector()[0], 0.1);
    EXPECT_EQ(channels->Color.GetVector()[2], 0.3);
    auto* block = static_cast<KrzMarker*>(scene->FindNode("BlockWins")->GetNodeAttribute());
    EXPECT_EQ(block->Color.GetVector()[0], 0.25);
    EXPECT_TRUE(block->ShowLabel.GetBool());
    auto* reach = static_cast<KrzMarker*>(scene->FindNode("Reach")->GetNodeAttribute());
    // The record gives only the rotation reach. The translation reach reads as 0, yet its property
    // must exist on the marker.
    EXPECT_EQ(reach->GetReachTranslation(), 0.0);
    EXPECT_EQ(reach->GetReachRotation(), 40.0);
    EXPECT_TRUE(reach->FindProperty("IK Reach Translation").IsValid());
    scene->Destroy(true);
}

// Builds a scene with the attribute kinds through the object interface, writes and imports it in
// both encodings, and compares names, types and sizes.
TEST_F(V6ModelAttributeTest, AttributesWrittenAndImportedBack)
{
    for (const bool ascii : {false, true}) {
        SCOPED_TRACE(ascii ? "ascii" : "binary");
        KrzScene* scene = KrzScene::Create(manager, "attributes");
        KrzNull* null = KrzNull::Create(scene, "NullAttr");
        null->Size.SetDouble(33.0);
        AddNode(scene, "Null", null);
        // A node without an attribute, used to carry the shading and culling modes.
        AddNode(scene, "Bare", nullptr)->SetShadingMode(2);
        // A culling mode of 7 does not survive the trip: the copy is expected to report 0.
        scene->FindNode("Bare")->SetCullingMode(7);
        // Types 0 to 3 are tried for markers and skeletons alike. The size grows with the type, so
        // marker 2 has size 4 and joint 2 has size 7, which ties a value read back to its own
        // node.
        for (std::int32_t type = 0; type < 4; ++type) {
            KrzMarker* marker = KrzMarker::Create(scene, ("MarkerAttr" + std::to_string(type)).c_str());
            marker->ChangeMarkerType(type);
            marker->Size.SetDouble(2.0 + type);
            AddNode(scene, ("Marker" + std::to_string(type)).c_str(), marker);
            KrzSkeleton* joint = KrzSkeleton::Create(scene, ("JointAttr" + std::to_string(type)).c_str());
            joint->ChangeSkeletonType(type);
            joint->Size.SetDouble(5.0 + type);
            AddNode(scene, ("Joint" + std::to_string(type)).c_str(), joint);
        }
        KrzLight* light = KrzLight::Create(scene, "LampAttr");
        light->Intensity.SetDouble(77.0);
        AddNode(scene, "Lamp", light);
        AddNode(scene, "Optical", KrzOpticalReference::Create(scene, "OpticalAttr"));
        AddNode(scene, "Lod", KrzLODGroup::Create(scene, "LodAttr"));
        // Created on the manager and then added to the scene explicitly, unlike the attributes
        // above, which are created in the scene.
        KrzGenericNode* generic = KrzGenericNode::Create(manager, "Helper");
        scene->AddGenericNode(generic);
        // This property is added at run time and is no built-in member, so the copy can only have
        // it if the file describes it.
        KrzProperty weight = KrzProperty::Create(generic, KrzGetBuiltInDataType(KrzBuiltInDataType::Number), "Weight", "", false);
        weight.ModifyFlag(0x10, true);
        weight.SetDouble(0.75);

        // The flag here means ASCII, the reverse of the binary flag that the other tests pass to
        // their reading helper.
        KrzScene* copy = RoundTrip(scene, ascii);
        KrzGenericNode* helper = copy->FindGenericNode("Helper");
        ASSERT_NE(helper, nullptr);
        EXPECT_EQ(helper->FindProperty("Weight").GetDouble(), 0.75);
        KrzNode* bare = copy->FindNode("Bare");
        ASSERT_NE(bare, nullptr);
        EXPECT_EQ(bare->GetShadingMode(), 2);
        EXPECT_EQ(bare->GetCullingMode(), 0);
        ASSERT_NE(copy->FindNode("Null"), nullptr);
        auto* nullCopy = static_cast<KrzNull*>(copy->FindNode("Null")->GetNodeAttribute());
        ASSERT_NE(nullCopy, nullptr);
        // The attribute keeps its own name and does not take over the node's name "Null".
        EXPECT_STREQ(nullCopy->GetName(), "NullAttr");
        EXPECT_EQ(nullCopy->Size.GetDouble(), 33.0);
        for (std::int32_t type = 0; type < 4; ++type) {
            KrzNodeAttribute* marker = copy->FindNode(("Marker" + std::to_string(type)).c_str())->GetNodeAttribute();
            ASSERT_NE(marker, nullptr);
            ASSERT_EQ(marker->GetAttributeKind(), KrzNodeAttributeKind::Marker);
            EXPECT_EQ(static_cast<KrzMarker*>(marker)->MarkerType(), type);
            EXPECT_EQ(static_cast<KrzMarker*>(marker)->Size.GetDouble(), 2.0 + type);
            KrzNodeAttribute* joint = copy->FindNode(("Joint" + std::to_string(type)).c_str())->GetNodeAttribute();
            ASSERT_NE(joint, nullptr);
            ASSERT_EQ(joint->GetAttributeKind(), KrzNodeAttributeKind::Skeleton);
            // An effector is written with the type word of a root.
            EXPECT_EQ(static_cast<KrzSkeleton*>(joint)->SkeletonType(), type == 3 ? 0 : type);
            // The size must survive even for type 3, whose skeleton type changes on the way.
            EXPECT_EQ(static_cast<KrzSkeleton*>(joint)->Size.GetDouble(), 5.0 + type);
        }
        auto* lamp = static_cast<KrzLight*>(copy->FindNode("Lamp")->GetNodeAttribute());
        ASSERT_NE(lamp, nullptr);
        EXPECT_EQ(lamp->GetAttributeKind(), KrzNodeAttributeKind::Light);
        EXPECT_EQ(lamp->Intensity.GetDouble(), 77.0);
        ASSERT_NE(copy->FindNode("Optical")->GetNodeAttribute(), nullptr);
        EXPECT_EQ(copy->FindNode("Optical")->GetNodeAttribute()->GetAttributeKind(), KrzNodeAttributeKind::OpticalReference);
        ASSERT_NE(copy->FindNode("Lod")->GetNodeAttribute(), nullptr);
        // The attribute's name is checked in place of its kind, to show that it was written as an
        // attribute of its own.
        EXPECT_STREQ(copy->FindNode("Lod")->GetNodeAttribute()->GetName(), "LodAttr");
        copy->Destroy(true);
        scene->Destroy(true);
    }
}

// With the model option off, the mesh node is still written but its geometry is left out.
TEST_F(V6ModelAttributeTest, ModelOptionOffWritesMeshesAsNullFlags)
{
    KrzScene* scene = KrzScene::Create(manager, "option");
    KrzMesh* mesh = KrzMesh::Create(scene, "Body");
    // Three points give the mesh something to lose, which makes the later count of 0 meaningful.
    mesh->InitControlPoints(3);
    AddNode(scene, "Shape", mesh);
    settings->SetBoolProp("Export|AdvOptGrp|Krz|Model", false);
    const std::string path = Path("option.krz");
    // ASCII output, so that the field names can be searched for in the text.
    ASSERT_TRUE(Write(scene, path, 0)) << writeStatus.Message();
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("TypeFlags: \"Null\""), std::string::npos);
    // Neither the geometry nor a reference to the attribute by name may be in the file.
    EXPECT_EQ(text.find("Vertices"), std::string::npos);
    EXPECT_EQ(text.find("NodeAttributeName"), std::string::npos);
    KrzScene* copy = ReadScene(path);
    KrzNodeAttribute* attribute = copy->FindNode("Shape")->GetNodeAttribute();
    ASSERT_NE(attribute, nullptr);
    // Although the flags say "Null", the node comes back with a mesh attribute, only without
    // control points.
    EXPECT_EQ(attribute->GetAttributeKind(), KrzNodeAttributeKind::Mesh);
    EXPECT_EQ(static_cast<KrzMesh*>(attribute)->ControlPointCount(), 0);
    copy->Destroy(true);
    scene->Destroy(true);
}

// The path stored for the extracted file climbs upwards. Extraction must use just the file name
// and stay inside the media folder.
TEST_F(V6ModelAttributeTest, StereoPrecomputedFileIsExtractedByItsFileNameOnly)
{
    const std::string source = Path("precomputed.bin");
    {
        // The inner scope closes the stream, so the content is on disk before the scene writer
        // needs the file.
        std::ofstream out(source, std::ios::binary);
        out << "stereo-data";
    }
    settings->SetBoolProp("Export|AdvOptGrp|Krz|EMBEDDED", true);
    for (const bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "ascii");
        KrzScene* scene = KrzScene::Create(manager, "stereo");
        KrzCameraStereo* stereo = KrzCameraStereo::Create(scene, "Rig");
        // The full path is where the writer finds the content to embed.
        stereo->PrecompFileName.SetString(KrzString(source.c_str()));
        // A relative name that climbs out of the media folder.
        stereo->RelativePrecompFileName.SetString(KrzString("../../precomputed.bin"));
        AddNode(scene, "Rig", stereo);
        const std::string path = Path(binary ? "stereo.krz" : "stereo-ascii.krz");
        ASSERT_TRUE(Write(scene, path, binary ? 1 : 0)) << writeStatus.Message();
        std::filesystem::remove(source + ".keep");
        // With the source moved away, the data can only come from the scene file, and the later
        // check can tell that nothing was put back at the old path.
        std::filesystem::rename(source, source + ".keep");
        KrzScene* copy = ReadScene(path);
        ASSERT_NE(copy->FindNode("Rig"), nullptr);
        ASSERT_NE(copy->FindNode("Rig")->GetNodeAttribute(), nullptr);
        EXPECT_EQ(copy->FindNode("Rig")->GetNodeAttribute()->GetAttributeKind(), KrzNodeAttributeKind::CameraStereo);
        // Replaces ".krz" with ".krm", so stereo.krz leads to stereo.krm/precomputed.bin.
        const std::string media = path.substr(0, path.size() - 4) + ".krm/precomputed.bin";
        // The file must exist after the binary pass and must not exist after the ASCII pass, where
        // nothing is embedded.
        EXPECT_EQ(std::filesystem::exists(media), binary);
        // Followed literally from stereo.krm, the relative name would go up past the test folder
        // and land in its parent, so that is where a stray file is looked for.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder).parent_path() / "precomputed.bin"));
        EXPECT_FALSE(std::filesystem::exists(source));
        // Puts the source back, because the next pass writes the scene from the same file.
        std::filesystem::rename(source + ".keep", source);
        copy->Destroy(true);
        scene->Destroy(true);
    }
}

} // namespace
