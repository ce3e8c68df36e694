// What a version 7 read repairs after the whole file is in: producer cameras and the camera
// switcher out of the tree and out of every index of the read, upgrades exactly by file version,
// vertex-cache channel types, the weight of older shapes, weighted maps and caches with their
// relocation inside the scene's folder.
#include "KrzV7SceneFileFixture.h"

#include "components/cache/KrzCache.h"
#include "formats/native7/KrzFormatReaderV7.h"
#include "formats/native7/KrzFormatWriterV7.h"
#include "formats/native7/KrzReaderV7Impl.h"
#include "geometry/KrzMesh.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/attributes/KrzIndexMapping.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzConstraints.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneCameraSettings.h"
#include "scene/scene/KrzSceneClass.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

// The helpers look objects up by class and name, build nodes around attributes, and write small
// files by hand for content the writer would not produce. Tests that need a single repair step
// call the reader directly on a scene in memory; the others write a scene and read it back.
class V7PostReadTest : public krztest::V7SceneFileTest {
protected:
    // The cast holds because GetSrcObject is asked for objects of the same class. The vector is a
    // copy of the pointers only: the document keeps the objects, and the pointers end with it.
    template <typename T>
    static std::vector<T*> All(KrzDocument* document)
    {
        std::vector<T*> objects;
        for (int i = 0; i < document->GetSrcObjectCount(T::ClassId); ++i)
            objects.push_back(static_cast<T*>(document->GetSrcObject(T::ClassId, i)));
        return objects;
    }
    // Returns the first object of that class and name, or nullptr. The tests use the null result
    // as proof that a repair removed an object.
    template <typename T>
    static T* Named(KrzDocument* document, const char* name)
    {
        for (T* object : All<T>(document))
            if (std::string(object->GetName()) == name) return object;
        return nullptr;
    }
    // A file of version 7500 whose Objects section `objects` writes (each type word listed).
    std::string HandFile(const std::vector<const char*>& typeWords, const std::function<void(KrzFieldFile&)>& objects,
                         const char* name = "hand.krz")
    {
        // The callback writes the object records only; the file, its definitions and the section
        // around the records are handled here. Each block the callback opens must be closed by it,
        // or the end of the section would close the wrong block. Closing is checked too, since an
        // error may show only then.
        const std::string path = Path(name);
        KrzStatus fileStatus;
        KrzFieldFile file(true, &fileStatus);
        EXPECT_TRUE(krztest::CreateV7File(file, path, true)) << fileStatus.Message();
        krztest::WriteV7Definitions(file, typeWords);
        file.BeginWriteField("Objects");
        file.BeginWriteBlock();
        objects(file);
        file.EndWriteBlockAndField();
        EXPECT_TRUE(file.CloseWithEmbeddedData(nullptr, nullptr)) << fileStatus.Message();
        return path;
    }
    // Leaves the record's block open so that the caller can add fields; the caller ends it with
    // EndWriteBlockAndField. The name is written as given, so it must already carry its class
    // prefix, as in "GeometryWeightedMap::map".
    static void BeginObject(KrzFieldFile& file, const char* typeWord, std::int64_t id, const char* name, const char* subtype)
    {
        file.BeginWriteField(typeWord);
        file.PutInt64(id);
        file.PutString(name);
        file.PutString(subtype);
        file.BeginWriteBlock();
    }
    // With `inTree` false the node belongs to the scene but has no parent, which is the state in
    // which the producer camera and switcher nodes of these tests are stored.
    KrzNode* Hold(KrzScene* scene, KrzNodeAttribute* attribute, const char* name, bool inTree)
    {
        KrzNode* node = KrzNode::Create(scene, name);
        if (inTree) scene->GetRootNode()->AddChild(node);
        node->SetNodeAttribute(attribute);
        return node;
    }
};

// ---- Producer cameras and the switcher ----

TEST_F(V7PostReadTest, ProducerCameraNodesLeaveTheTreeAndEveryIndex)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzCamera* front = KrzCamera::Create(scene, "frontCamera");
    // An unusual value that marks this camera. After the read the camera object itself is gone, so
    // the value in the camera settings is the proof that its data was taken over.
    front->FieldOfView.SetDouble(12.0);
    Hold(scene, front, "Producer Front", false);
    KrzCamera* other = KrzCamera::Create(scene, "otherCamera");
    Hold(scene, other, "Not A Producer", false);
    // This node has a producer name but also a parent, so it must survive. "Not A Producer" is the
    // opposite case, without a parent but with another name.
    Hold(scene, KrzCamera::Create(scene, "childCamera"), "Producer Top", true);
    KrzCameraSwitcher* first = KrzCameraSwitcher::Create(scene, "firstSwitcher");
    Hold(scene, first, "A switcher", false);
    KrzCameraSwitcher* second = KrzCameraSwitcher::Create(scene, "secondSwitcher");
    Hold(scene, second, "B switcher", false);
    const std::string path = Write(scene, Binary);

    KrzScene* copy = KrzScene::Create(manager, "copy");
    // The reader is driven by hand here because the test looks into its indexes, which have to be
    // examined between ReadDocument and CloseFile.
    KrzFormatReaderV7 reader(manager, importer, 0, &status);
    ASSERT_TRUE(reader.OpenFile(path.c_str())) << status.Message();
    ASSERT_TRUE(reader.ReadDocument(copy)) << status.Message();
    KrzReaderV7Impl& impl = *reader.GetImpl();

    KrzSceneCameraSettings* settings = copy->GetSceneCameraSettings();
    ASSERT_NE(settings, nullptr);
    EXPECT_DOUBLE_EQ(settings->GetCameraProducerFront()->FieldOfView.GetDouble(), 12.0);
    EXPECT_EQ(Named<KrzNode>(copy, "Producer Front"), nullptr);
    EXPECT_EQ(Named<KrzCamera>(copy, "frontCamera"), nullptr);
    EXPECT_EQ(impl.modelNames.Find("Producer Front"), nullptr);
    // Only parentless nodes are producer cameras; other names stay.
    EXPECT_NE(Named<KrzNode>(copy, "Not A Producer"), nullptr);
    EXPECT_NE(Named<KrzNode>(copy, "Producer Top"), nullptr);
    // The later switcher (in name order) wins; the earlier one's node is gone from the names and
    // the id maps, not only from the scene.
    ASSERT_NE(settings->GetCameraSwitcher(), nullptr);
    EXPECT_STREQ(settings->GetCameraSwitcher()->GetName(), "secondSwitcher");
    EXPECT_EQ(Named<KrzNode>(copy, "A switcher"), nullptr);
    EXPECT_EQ(impl.modelNames.Find("A switcher"), nullptr);
    EXPECT_NE(impl.modelNames.Find("B switcher"), nullptr);
    // Each name that is left must lead to a node with an id, and that id must lead back to the
    // same node. A node removed from the scene but left in one of the indexes would break this
    // round trip.
    for (int i = 0; i < impl.modelNames.GetCount(); ++i) {
        auto* node = static_cast<KrzNode*>(impl.modelNames.DataAt(i));
        std::int64_t id = -1;
        EXPECT_TRUE(impl.FindId(node, id)) << impl.modelNames.GetAt(i);
        EXPECT_EQ(impl.FindObject(id), node);
    }
    reader.CloseFile();
    copy->Destroy(true);
    scene->Destroy(true);
}

TEST_F(V7PostReadTest, ProducerPositionsFollowTheirCamerasUnlessAnimated)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzSceneCameraSettings* settings = scene->GetSceneCameraSettings();
    KrzAnimStack* stack = KrzAnimStack::Create(scene, "Take");
    KrzAnimLayer* layer = KrzAnimLayer::Create(stack, "Base");
    scene->SetCurrentAnimationStack(stack);
    KrzNode* animated = settings->GetCameraProducerPerspective()->GetNode(0);
    ASSERT_NE(animated, nullptr);
    // A curve node on the translation is enough to make this camera count as animated. The layer
    // belongs to the stack that was made current above.
    ASSERT_NE(layer->CreateCurveNode(animated->LclTranslation), nullptr);

    // No file is opened: the binding step works on the scene it is given, so it can be tested
    // alone.
    KrzFormatReaderV7 reader(manager, importer, 0, &status);
    reader.BindProducerCameraPositions(scene);
    KrzCamera* top = settings->GetCameraProducerTop();
    KrzNode* topNode = top->GetNode(0);
    // The top camera's node has no curve node, so moving it must move the camera: its Position
    // then reads 3 in the third component.
    topNode->LclTranslation.SetVector(KrzVectorTemplate3<double>(1, 2, 3));
    EXPECT_EQ(top->Position.GetVector()[2], 3.0);
    KrzCamera* perspective = settings->GetCameraProducerPerspective();
    const double before = perspective->Position.GetVector()[0];
    // The offset of 7 makes the new translation differ from the old position whatever that was. A
    // bound position would follow to `before` + 7; this one must keep `before`.
    animated->LclTranslation.SetVector(KrzVectorTemplate3<double>(before + 7, 0, 0));
    EXPECT_EQ(perspective->Position.GetVector()[0], before);
    scene->Destroy(true);
}

// ---- Upgrades by file version ----

TEST_F(V7PostReadTest, EachFileVersionGetsExactlyItsUpgrades)
{
    struct Case {
        const char* version;
        bool lights;
    };
    // The border for lights lies between KRZ201300 and KRZ201200. Versions on both sides are
    // tested, so an upgrade that reaches one version too far is noticed.
    const Case cases[] = {{"KRZ201600", false}, {"KRZ201400", false}, {"KRZ201300", false}, {"KRZ201200", true},
                          {"KRZ201100", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        KrzScene* scene = KrzScene::Create(manager, "scene");
        KrzLight* lamp = KrzLight::Create(scene, "lamp");
        // Must be read before the angle is changed, because it is the expected result for the
        // newer versions.
        const double defaultOuter = lamp->OuterAngle.GetDouble();
        if (c.lights) {
            // Files up to 7200 carry the angle only under its former name "Cone angle".
            lamp->OuterAngle.SetDouble(33.0);
        } else {
            // A newer file's "Cone angle" is just a property: the angle stays at its default.
            KrzProperty former = KrzProperty::Create(lamp, KrzGetBuiltInDataType(KrzBuiltInDataType::Number), "Cone angle");
            former.SetDouble(20.0);
        }
        Hold(scene, lamp, "lampNode", true);
        KrzNode* target = KrzNode::Create(scene, "target");
        scene->GetRootNode()->AddChild(target);
        auto* constraint = KrzConstraintPosition::Create(scene, "follow");
        ASSERT_TRUE(constraint->SetConstrainedObject(target));

        KrzScene* copy = Read(Write(scene, Binary, c.version));
        KrzLight* light = Named<KrzLight>(copy, "lamp");
        ASSERT_NE(light, nullptr);
        // In an older file, 33 is stored under the former name and must come back as the outer
        // angle. In a newer file, 20 stands under that name and must not reach the angle, which
        // stays at its default.
        EXPECT_EQ(light->OuterAngle.GetDouble(), c.lights ? 33.0 : defaultOuter);
        // Files up to 7400 store the constrained object reversed; every version reads it back.
        auto* follow = Named<KrzConstraintPosition>(copy, "follow");
        ASSERT_NE(follow, nullptr);
        ASSERT_NE(follow->GetConstrainedObject(), nullptr);
        EXPECT_STREQ(follow->GetConstrainedObject()->GetName(), "target");
        // The repair has to turn the link around, not add a second one. A reversed link that
        // stayed would still count as a destination of the property.
        EXPECT_EQ(follow->ConstrainedObject.GetDestinationObjectCountAny(), 0);
        copy->Destroy(true);
        scene->Destroy(true);
    }
}

TEST(V7PostReadTypes, VertexCacheTypesFromInterpretations)
{
    struct Case {
        const char* text;
        std::int32_t type;
    };
    // Case is ignored and a word may stand inside a longer text. Where several words match, the
    // rows fix the order: "UV Binormal" is uv, "binormal" is not taken for the "normal" inside it,
    // and "TangentNormal" is normal. A text without a known word gives -1.
    const Case cases[] = {{"Position", 0},     {"normal", 1},       {"binormal", 4},        {"uv", 2},
                          {"tangent", 3},      {"Color", -1},       {"WorldPositions", 0},  {"UV Binormal", 2},
                          {"TangentNormal", 1}, {"", -1}};
    for (const Case& c : cases) EXPECT_EQ(KrzFormatReaderV7::VertexCacheTypeFromInterpretation(c.text), c.type) << c.text;
    EXPECT_EQ(KrzFormatReaderV7::VertexCacheTypeFromInterpretation(nullptr), -1);
}

// ---- Shape weights ----

TEST_F(V7PostReadTest, ShapeWeightStepDestroysOnlyAPropertyMadeAtRunTime)
{
    // The shape's name is also the name under which its weight is looked up. "smile" is a property
    // added at run time, while "Visibility" meets a class property of the node that only happens
    // to share the name.
    for (const char* name : {"smile", "Visibility"}) {
        SCOPED_TRACE(name);
        KrzScene* scene = KrzScene::Create(manager, "scene");
        KrzMesh* mesh = KrzMesh::Create(scene, "base");
        for (int i = 0; i < 3; ++i) mesh->SetControlPoint(KrzVector4(i, 0, 0, 1), i);
        KrzNode* node = Hold(scene, mesh, "holder", true);
        KrzBlendShape* blend = KrzBlendShape::Create(scene, "blend");
        ASSERT_GE(mesh->AttachDeformer(blend), 0);
        KrzBlendShapeChannel* channel = KrzBlendShapeChannel::Create(scene, "channel");
        ASSERT_TRUE(blend->AttachChannel(channel));
        KrzShape* shape = KrzShape::Create(scene, name);
        // The shape stores one point, for index 1 of a mesh with three. After the expansion it
        // must have three points, with the stored one at index 1, which is why y is 1.0 there.
        ASSERT_TRUE(shape->AddControlPointIndex(1));
        shape->SetControlPoint(KrzVector4(0, 1, 0, 0), 0);
        ASSERT_TRUE(channel->AttachTarget(shape, 100.0));
        const bool dynamic = std::string(name) == "smile";
        if (dynamic) mesh->AddShapeProperty(name).SetDouble(40.0);
        // Remembered before the step runs, so the later check shows that the value was not
        // touched, whatever the default is.
        const double visibility = node->FindProperty("Visibility").GetDouble();

        KrzFormatReaderV7 reader(manager, importer, 0, &status);
        ASSERT_TRUE(reader.ExpandShapes(scene));
        EXPECT_EQ(shape->ControlPointCount(), 3);
        EXPECT_EQ(shape->GetControlPoint(1).y, 1.0);
        if (dynamic) {
            // The weight of 40 moves from the mesh property to the channel, and the property is
            // then destroyed. If it stayed, the same weight would exist in two places.
            EXPECT_EQ(channel->DeformPercent.GetDouble(), 40.0);
            EXPECT_FALSE(mesh->FindProperty(name).IsValid());
        } else {
            // The node's own "Visibility" is no weight: it stays, and so does the channel's percent.
            ASSERT_TRUE(node->FindProperty("Visibility").IsValid());
            EXPECT_EQ(node->FindProperty("Visibility").GetDouble(), visibility);
            EXPECT_EQ(channel->DeformPercent.GetDouble(), 0.0);
        }
        scene->Destroy(true);
    }
}

// ---- Weighted maps ----

TEST_F(V7PostReadTest, WeightedMapReadsBackItsRelations)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    auto* map = KrzGeometryWeightedMap::Create(scene, "map");
    // Three sources and two destinations. Each relation gives source, destination and weight, so
    // source 0 is split between destinations 1 and 0, source 1 has none, and source 2 goes fully
    // to destination 1.
    KrzIndexMapping mapping(3, 2);
    ASSERT_TRUE(mapping.AddRelation(0, 1, 0.25));
    ASSERT_TRUE(mapping.AddRelation(0, 0, 0.75));
    ASSERT_TRUE(mapping.AddRelation(2, 1, 1.0));
    ASSERT_TRUE(map->ReplaceMapping(&mapping));
    for (const Form form : {Binary, Text}) {
        KrzScene* copy = Read(Write(scene, form));
        auto* read = Named<KrzGeometryWeightedMap>(copy, "map");
        ASSERT_NE(read, nullptr);
        const KrzIndexMapping* back = read->Mapping();
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->ElementCount(0), 3);
        EXPECT_EQ(back->ElementCount(1), 2);
        ASSERT_EQ(back->RelationCount(0, 0), 2);
        EXPECT_EQ(back->RelationCount(0, 1), 0);
        int other = -1;
        double weight = 0;
        // Position 1 of source 0 is the relation added second, to destination 0 with 0.75, so the
        // order of adding must survive the file. The weights are exact in binary, which allows the
        // comparison without a tolerance.
        ASSERT_TRUE(back->RelationAt(0, 0, 1, &other, &weight));
        EXPECT_EQ(other, 0);
        EXPECT_EQ(weight, 0.75);
        // Seen from the other side, destination 1 is reached from sources 0 and 2, so the
        // relations must be indexed in both directions after the read.
        EXPECT_EQ(back->RelationCount(1, 1), 2);
        copy->Destroy(true);
    }
    scene->Destroy(true);
}

TEST_F(V7PostReadTest, WeightedMapCountsAndIndicesFromTheFileAreChecked)
{
    struct Case {
        std::int32_t sources, destinations;
        bool mapped;
    };
    // Zero, a negative count and a count just above 2^24 = 16777216 must each be refused before a
    // mapping is made from them. The last row is the valid one, in which only single entries are
    // wrong.
    const Case cases[] = {{0, 2, false}, {-1, 2, false}, {2, (1 << 24) + 1, false}, {3, 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sources);
        SCOPED_TRACE(c.destinations);
        const std::string path = HandFile({"GeometryWeightedMap"}, [&](KrzFieldFile& file) {
            BeginObject(file, "GeometryWeightedMap", 5, "GeometryWeightedMap::map", "");
            file.WriteIntField("Version", 100);
            file.WriteIntField("SourceCount", c.sources);
            file.WriteIntField("DestinationCount", c.destinations);
            const auto mappingField = [&](std::vector<double> values) {
                file.BeginWriteField("IndexMapping");
                for (std::size_t i = 0; i < values.size(); ++i) {
                    // A field holds the source, the number of relations, then pairs of destination
                    // and weight. Positions 0, 1 and every even one are written as integers, the
                    // odd ones from 3 on as doubles: {1, 2, 0, 0.5, 5, 0.5} gives 1, 2, 0 as
                    // integers, 0.5, then 5 and 0.5.
                    if (i < 2 || i % 2 == 0) file.PutInt(static_cast<std::int32_t>(values[i]));
                    else file.PutDouble(values[i]);
                }
                file.EndWriteField();
            };
            mappingField({1, 2, 0, 0.5, 5, 0.5});    // destination 5 lies outside: skipped
            mappingField({7, 1, 0, 1.0});             // source 7 lies outside: the field is skipped
            mappingField({2, 1000000, 1, 0.125});     // more relations than pairs: the pair read
            file.EndWriteBlockAndField();
        });
        KrzScene* copy = Read(path);
        auto* map = Named<KrzGeometryWeightedMap>(copy, "map");
        ASSERT_NE(map, nullptr);
        if (!c.mapped) {
            EXPECT_EQ(map->Mapping(), nullptr);
            // The map object is still read, only without a mapping, and the refused counts are
            // reported through the status.
            EXPECT_EQ(status.code, KrzStatusCode::InvalidParameter);
        } else {
            ASSERT_NE(map->Mapping(), nullptr);
            // What remains is source 1 to destination 0 and source 2 to destination 1. Each of
            // them therefore has exactly one relation, counted from either side.
            EXPECT_EQ(map->Mapping()->RelationCount(0, 1), 1);
            EXPECT_EQ(map->Mapping()->RelationCount(0, 2), 1);
            EXPECT_EQ(map->Mapping()->RelationCount(1, 0), 1);
            EXPECT_EQ(map->Mapping()->RelationCount(1, 1), 1);
        }
        copy->Destroy(true);
    }
}

// ---- Caches ----

TEST_F(V7PostReadTest, CacheKeepsItsNamesAndMovesOnlyInsideTheSceneFolder)
{
    std::filesystem::create_directories(folder + "/caches");
    std::ofstream(folder + "/caches/shot.pc2") << "pc2";
    struct Case {
        const char* relative;
        bool relocated;
    };
    // A relative name is followed only when it leads to an existing file inside the scene's
    // folder. The third row contains ".." but ends inside, so it counts; "missing.pc2" would lie
    // inside but does not exist, so the absolute name stays.
    const Case cases[] = {{"caches/shot.pc2", true}, {"../../../etc/passwd", false}, {"caches/../caches/shot.pc2", true},
                          {"missing.pc2", false}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative);
        KrzScene* scene = KrzScene::Create(manager, "scene");
        KrzCache* cache = KrzCache::Create(scene, "cache");
        cache->SetFileType(KrzCachePc2);
        // The absolute name points to a place that does not exist, so a changed absolute name can
        // only come from the relocation.
        cache->SetFileNames(c.relative, "/nowhere/at/all/shot.pc2");
        KrzScene* copy = Read(Write(scene, Text));
        KrzCache* read = Named<KrzCache>(copy, "cache");
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->GetFileType(), KrzCachePc2);
        KrzString relative, absolute;
        read->GetFileNames(relative, absolute);
        // The relative name comes back exactly as written in every row; relocation changes only
        // the absolute one.
        EXPECT_STREQ(relative.Text(), c.relative);
        if (c.relocated) {
            // Paths are compared element by element, and ".." is not resolved by the comparison.
            // The third row therefore passes only if the stored absolute name is already in its
            // short form.
            EXPECT_EQ(std::filesystem::path(absolute.Text()), std::filesystem::path(folder + "/caches/shot.pc2"));
        } else {
            EXPECT_STREQ(absolute.Text(), "/nowhere/at/all/shot.pc2");
        }
        copy->Destroy(true);
        scene->Destroy(true);
    }
}

TEST_F(V7PostReadTest, CacheOpensNothingYet)
{
    KrzCache* cache = KrzCache::Create(manager, "cache");
    KrzStatus result;
    EXPECT_EQ(cache->GetFileType(), KrzCacheUnspecified);
    // The format is checked before the file: with no type set, the message is about the format
    // although no file name was given either.
    EXPECT_FALSE(cache->OpenForReading(&result));
    EXPECT_STREQ(result.Message(), "Invalid/unspecified cache format");
    cache->SetFileType(KrzCacheQc);
    cache->SetFileNames("gone.xml", "/nowhere/gone.xml");
    EXPECT_FALSE(cache->OpenForReading(&result));
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the message and leaves the part after the comma open.
    EXPECT_EQ(std::string(result.Message()).rfind("Cache file not found: /nowhere/gone.xml, ", 0), 0u) << result.Message();
    std::ofstream(folder + "/here.xml") << "<cache/>";
    cache->SetFileNames("here.xml", (folder + "/here.xml").c_str());
    EXPECT_FALSE(cache->OpenForReading(&result));
    // The same status object still held the error of the call before. Success here means that the
    // call reset it, even though it returns false.
    EXPECT_EQ(result.code, KrzStatusCode::Success);
    EXPECT_FALSE(cache->IsOpen(&result));
    EXPECT_EQ(cache->FindChannel("points", &result), -1);
    // Filled beforehand, so that the empty text below shows that the failing call clears its
    // output and does not merely leave it alone.
    KrzString interpretation("x");
    EXPECT_FALSE(cache->GetChannelInterpretation(0, interpretation, &result));
    EXPECT_TRUE(interpretation.IsEmpty());
    // Closing a cache that was never open counts as success.
    EXPECT_TRUE(cache->Close(&result));
}

} // namespace
