// The version 7 reader's object records: each record goes to the object kind that reads it, unknown
// kinds to classes made once per pair, and what the header of an object record holds.
#include "KrzV7RecordFixture.h"

#include "formats/native7/KrzFormatReaderV7.h"
#include "formats/native7/KrzFormatWriterV7.h"
#include "formats/native7/KrzV7PropertyRecords.h"
#include "formats/native7/KrzReaderV7Impl.h"
#include "formats/native7/KrzV7ObjectRecords.h"
#include "foundation/KrzStatus.h"
#include "io/KrzIOSettings.h"
#include "objects/KrzManager.h"
#include "objects/KrzObject.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzConstraints.h"
#include "scene/scene/KrzContainer.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace krzsdk;
using namespace krztest;

namespace {

// One object record for ObjectsFile to write: the type word becomes the field name, and id, name
// and subtype follow as header values. `more` runs after those three and before the block opens,
// so it can only extend the header. The strings are plain pointers and must outlive the write;
// every test here passes literals.
struct Record {
    const char* typeWord;
    std::int64_t id;
    const char* name;
    const char* subtype;
    std::function<void(KrzFieldFile&)> more;  // further header values, may be empty
};

// A file of "Definitions" (the type words in the order given) and "Objects" holding the records,
// each with one "Number" property "Mark" set to its id.
// `templateOf` may put a "PropertyTemplate" field into the block of a type word.
KrzBytes ObjectsFile(const std::vector<const char*>& typeWords, const std::vector<Record>& records,
                     const std::function<void(KrzFieldFile&, const char*)>& templateOf = {})
{
    // The first argument picks the binary form, as the round trip test below passes its `binary`
    // flag in the same place. Each Begin call in the callback needs its matching End before the
    // next sibling is written, because fields and blocks nest.
    return WriteSection(true, [&](KrzFieldFile& file) {
        file.BeginWriteField("Definitions");
        file.BeginWriteBlock();
        file.WriteIntField("Version", 100);
        for (const char* word : typeWords) {
            file.BeginWriteField("ObjectType");
            file.PutString(word);
            file.BeginWriteBlock();
            // Count is 1 however many records use the word. The first test writes two Geometry
            // records under a Count of 1 and still expects both objects.
            file.WriteIntField("Count", 1);
            // The callback runs once per type word, inside that word's open block. It has to close
            // whatever it opens, since the two End calls below close the ObjectType block and
            // field.
            if (templateOf) templateOf(file, word);
            file.EndWriteBlock();
            file.EndWriteField();
        }
        file.EndWriteBlock();
        file.EndWriteField();
        file.BeginWriteField("Objects");
        file.BeginWriteBlock();
        for (const Record& record : records) {
            file.BeginWriteField(record.typeWord);
            file.PutInt64(record.id);
            // The file holds "Prefix::node" while the tests look up "node", so a successful lookup
            // also shows that the reader drops the part up to the double colon.
            file.PutString((std::string("Prefix::") + record.name).c_str());
            file.PutString(record.subtype);
            // An empty std::function tests false, so a record with `{}` gets the three header
            // values and nothing more. Calling it unchecked would throw std::bad_function_call.
            if (record.more) record.more(file);
            file.BeginWriteBlock();
            file.BeginWriteField("Properties70");
            file.BeginWriteBlock();
            file.BeginWriteField("P");
            file.PutString("Mark");
            file.PutString("double");
            file.PutString("Number");
            file.PutString("U");
            // The value repeats the id, so a Mark of 10 on "node" proves that the property block
            // read was the one of record 10 and not that of a neighbour. The small ids used here
            // convert to double exactly.
            file.PutDouble(static_cast<double>(record.id));
            file.EndWriteField();
            file.EndWriteBlock();
            file.EndWriteField();
            file.EndWriteBlock();
            file.EndWriteField();
        }
        file.EndWriteBlock();
        file.EndWriteField();
    });
}

class V7ObjectDispatch : public ::testing::Test {
protected:
    // Every test gets its own manager and an empty scene, so object and reference counts never
    // carry over from another test. Scenes, documents and settings made in the tests hang on this
    // manager, and no pointer to them may be used after TearDown.
    void SetUp() override
    {
        manager = KrzManager::Create();
        scene = KrzScene::Create(manager, "scene");
    }
    void TearDown() override { manager->Destroy(); }

    // Reads the file into the document with a fresh reader; the status of the read.
    KrzStatus Read(const KrzBytes& bytes, KrzDocument* document, KrzIOSettings* settings = nullptr)
    {
        KrzStatus status;
        KrzFormatReaderV7 reader(manager, nullptr, 0, &status);
        // The settings have to be in place before ReadInto runs. With a null argument the reader
        // keeps what its constructor gave it.
        if (settings != nullptr) reader.GetImpl()->ioSettings = settings;
        KrzOpenedObjectField opened(bytes, false);
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_TRUE(opened.IsOpen()) << opened.status.Message();
        reader.ReadInto(document, &opened.File(), &status);
        return status;
    }

    // Searches only the objects connected to the document's root property. A null result therefore
    // means "not connected here", not "never made": the character and the scene reference of the
    // first test are looked for through the manager instead.
    KrzObject* Member(KrzDocument* document, const char* name)
    {
        return document->GetRootProperty().FindSourceObject(name);
    }

    KrzManager* manager = nullptr;
    KrzScene* scene = nullptr;
};

} // namespace

TEST_F(V7ObjectDispatch, RecordsReachTheirKindsAndUnknownKindsShareOneClass)
{
    const KrzBytes bytes = ObjectsFile(
        {"Model", "Geometry", "Texture", "OOX", "Constraint", "SceneReference", "Material"},
        {
            {"Model", 10, "node", "Null", {}},
            {"Geometry", 11, "mesh", "Mesh", {}},
            {"Geometry", 12, "odd", "Squiggle", {}},
            {"Texture", 13, "texture", "", {}},
            {"OOX", 14, "first", "oo", {}},
            {"OOX", 15, "second", "oo", {}},
            {"Constraint", 16, "character", "Character", {}},
            {"SceneReference", 17, "reference", "SceneReference", {}},
            {"Material", 18, "material", "", {}},
            {"Material", 18, "again", "", {}},
            {"Model", 19, "cloneOfNothing", "Null", [](KrzFieldFile& f) { f.PutString("ReferenceTo"); f.PutString("nowhere"); }},
        });
    // The read must end in Success although the file holds an unknown subtype, an unknown type
    // word, a repeated id and a reference to a name that does not exist. None of these counts as
    // an error.
    const KrzStatus status = Read(bytes, scene);
    EXPECT_EQ(status.code, KrzStatusCode::Success) << status.Message();

    KrzObject* node = Member(scene, "node");
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->IsA(KrzNode::ClassId));
    EXPECT_EQ(node->FindProperty("Mark").GetDouble(), 10);
    KrzObject* mesh = Member(scene, "mesh");
    ASSERT_NE(mesh, nullptr);
    EXPECT_TRUE(mesh->IsA(KrzMesh::ClassId));
    KrzObject* odd = Member(scene, "odd");
    ASSERT_NE(odd, nullptr);
    // The type word Geometry is known but the subtype is not, so the object still derives from the
    // geometry class. Its runtime class is named by joining both words with an underscore:
    // "Geometry" and "Squiggle" give "Geometry_Squiggle".
    EXPECT_TRUE(odd->IsA(KrzGeometry::ClassId));
    EXPECT_STREQ(odd->GetRuntimeClassInfo().GetName(), "Geometry_Squiggle");
    ASSERT_NE(Member(scene, "texture"), nullptr);
    EXPECT_TRUE(Member(scene, "texture")->IsA(KrzFileTexture::ClassId));

    KrzObject* first = Member(scene, "first");
    KrzObject* second = Member(scene, "second");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(first->GetRuntimeClassInfo().GetName(), "OOX_oo");
    // Both records carry the pair OOX and "oo", so the class made for the first must be found
    // again for the second. Sharing the class does not share values: the second object still has
    // its own Mark of 15.
    EXPECT_EQ(first->GetRuntimeClassInfo(), second->GetRuntimeClassInfo());
    EXPECT_EQ(second->FindProperty("Mark").GetDouble(), 15);

    // A character is made inside the document; a scene reference goes to the manager's list.
    bool characterFound = false;
    for (int i = 0; i < manager->GetObjectCount(); ++i) {
        KrzObject* object = manager->GetObject(i);
        if (object != nullptr && std::string(object->GetName()) == "character") {
            characterFound = object->IsA(KrzCharacter::ClassId);
        }
    }
    EXPECT_TRUE(characterFound);
    // Fatal on purpose of the next line, which reads entry 0 and needs the list to have one.
    ASSERT_EQ(manager->GetReferenceCount(), 1);
    EXPECT_STREQ(manager->GetReference(0)->GetName(), "reference");
    EXPECT_EQ(Member(scene, "reference"), nullptr);

    // A material whose id was read already is not read again.
    EXPECT_NE(Member(scene, "material"), nullptr);
    // The id decides, not the name. Both Material records have id 18, so the first one in the file
    // wins and "again" never becomes an object.
    EXPECT_EQ(Member(scene, "again"), nullptr);
    // An unknown reference name gives a plain object.
    ASSERT_NE(Member(scene, "cloneOfNothing"), nullptr);
    EXPECT_EQ(Member(scene, "cloneOfNothing")->GetReferencedObject(), nullptr);
}

// The target is a plain KrzDocument instead of a KrzScene. Skins and poses need a scene and leave
// no object connected to the document, while the other two records still yield one.
TEST_F(V7ObjectDispatch, SceneOnlyKindsOutsideAScene)
{
    KrzDocument* document = KrzDocument::Create(manager, "document");
    const KrzBytes bytes = ObjectsFile({"Deformer", "Container", "Pose", "Cache"},
                                       {
                                           {"Deformer", 20, "skin", "Skin", {}},
                                           {"Container", 21, "container", "Container", {}},
                                           {"Pose", 22, "pose", "BindPose", {}},
                                           {"Cache", 23, "cache", "", {}},
                                       });
    Read(bytes, document);
    EXPECT_EQ(Member(document, "skin"), nullptr);
    EXPECT_EQ(Member(document, "pose"), nullptr);
    // Containers and caches end on the generic road.
    ASSERT_NE(Member(document, "container"), nullptr);
    EXPECT_EQ(Member(document, "container")->FindProperty("Mark").GetDouble(), 21);
    ASSERT_NE(Member(document, "cache"), nullptr);
}

TEST_F(V7ObjectDispatch, PropertyTemplatesReachObjectsWithoutOwnValues)
{
    auto nodeTemplate = [](KrzFieldFile& file, const char* word) {
        // Compares as std::string because `==` on two char pointers would compare addresses. Other
        // type words return before anything is written and so get no template.
        if (std::string(word) != "Model") return;
        file.BeginWriteField("PropertyTemplate");
        file.PutString("KrzNode");
        file.BeginWriteBlock();
        file.BeginWriteField("Properties70");
        file.BeginWriteBlock();
        file.BeginWriteField("P");
        file.PutString("Visibility");
        file.PutString("Visibility");
        file.PutString("");
        file.PutString("A");
        // The record itself writes only Mark, so the 0.5 checked below is the template's value
        // reaching an object that has none of its own.
        file.PutDouble(0.5);
        file.EndWriteField();
        file.EndWriteBlock();
        file.EndWriteField();
        file.EndWriteBlock();
        file.EndWriteField();
    };
    const KrzBytes bytes = ObjectsFile({"Model"}, {{"Model", 30, "templated", "Null", {}}}, nodeTemplate);
    Read(bytes, scene);
    KrzObject* node = Member(scene, "templated");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->FindProperty("Visibility").GetDouble(), 0.5);
    // The template adds to the record's own properties and does not replace them: Mark is still
    // 30.
    EXPECT_EQ(node->FindProperty("Mark").GetDouble(), 30);
}

TEST_F(V7ObjectDispatch, TypeWordsAreReadInReadOrder)
{
    // The order in the file differs from the expected read order on purpose of the check:
    // Constraint comes first here and its object must come last, Model is fourth and its object
    // must come first. Reading in file order would fail.
    const KrzBytes bytes = ObjectsFile({"Constraint", "Geometry", "Texture", "Model", "Video"},
                                       {
                                           {"Constraint", 40, "character", "Character", {}},
                                           {"Geometry", 41, "mesh", "Mesh", {}},
                                           {"Texture", 42, "texture", "", {}},
                                           {"Model", 43, "node", "Null", {}},
                                           {"Video", 44, "video", "", {}},
                                       });
    // The manager's list serves as a record of creation order. Starting at the count taken before
    // the read leaves out the scene and whatever else existed already.
    const int before = manager->GetObjectCount();
    Read(bytes, scene);
    std::vector<std::string> order;
    for (int i = before; i < manager->GetObjectCount(); ++i) {
        const std::string name = manager->GetObject(i)->GetName();
        // Other objects made during the read are passed over. A wanted name that turned up twice
        // would be pushed twice and break the comparison with the five expected names.
        for (const char* wanted : {"character", "mesh", "texture", "node", "video"})
            if (name == wanted) order.push_back(name);
    }
    const std::vector<std::string> expected = {"node", "texture", "video", "mesh", "character"};
    EXPECT_EQ(order, expected);
}

TEST_F(V7ObjectDispatch, WrittenRecordsReadBackThroughTheWholeFile)
{
    // Runs the same round trip in binary and then in ASCII. Here the writer produces the whole
    // body, definitions included, instead of ObjectsFile.
    for (const bool binary : {true, false}) {
        KrzScene* source = KrzScene::Create(manager, "source");
        KrzNode* node = KrzNode::Create(manager, "written");
        source->GetRootNode()->AddChild(node);
        KrzProperty custom = KrzProperty::Create(node, KrzGetBuiltInDataType(KrzBuiltInDataType::Number), "Custom");
        custom.ModifyFlag(KrzV7PropertyFlags::UserDefined | KrzV7PropertyFlags::Animatable, true);
        custom.SetDouble(2.5);
        node->FindProperty("Visibility").SetDouble(0.75);

        KrzStatus writeStatus;
        // The same flag drives the writer and WriteSection, so the two must stay in step.
        KrzFormatWriterV7 writer(manager, nullptr, binary ? 1 : 0, 0, &writeStatus);
        const KrzBytes bytes = WriteSection(binary, [&](KrzFieldFile& file) { writer.WriteBody(source, &file, &writeStatus); });
        EXPECT_EQ(writeStatus.code, KrzStatusCode::Success) << writeStatus.Message();

        // A new target for each pass, searched through its own root node, so a node read in the
        // binary pass cannot satisfy the ASCII pass.
        KrzScene* target = KrzScene::Create(manager, binary ? "binary" : "ascii");
        const KrzStatus status = Read(bytes, target);
        EXPECT_EQ(status.code, KrzStatusCode::Success) << status.Message();
        KrzNode* read = nullptr;
        for (int i = 0; i < target->GetRootNode()->GetChildCount(); ++i) {
            if (std::string(target->GetRootNode()->GetChild(i)->GetName()) == "written") read = target->GetRootNode()->GetChild(i);
        }
        ASSERT_NE(read, nullptr) << binary;
        EXPECT_EQ(read->FindProperty("Custom").GetDouble(), 2.5);
        // The copy reports its value, 2.5, as its lower limit although the source property has no
        // limit set, which the next line confirms. The limit thus comes from the write and read
        // path.
        EXPECT_EQ(read->FindProperty("Custom").GetLowerLimit(), 2.5);
        EXPECT_FALSE(custom.HasLowerLimit());
        EXPECT_EQ(read->FindProperty("Visibility").GetDouble(), 0.75);
    }
}

TEST_F(V7ObjectDispatch, ShapesWithTheShapeOptionOffTakeTheGenericRoad)
{
    KrzIOSettings* settings = KrzIOSettings::Create(manager, "IOSRoot");
    const KrzDataType group = KrzGetBuiltInDataType(KrzBuiltInDataType::Compound);
    KrzProperty at = settings->AddRootPropertyGroup("Import", group, "");
    // Each step makes a group below the one before and moves `at` down to it, which builds the
    // path Import|AdvOptGrp|FileFormat|Krz that the option is added to.
    for (const char* name : {"AdvOptGrp", "FileFormat", "Krz"}) at = settings->AddPropertyGroup(at, name, group, "");
    const bool off = false;
    settings->AddProperty(at, "Shape", KrzGetBuiltInDataType(KrzBuiltInDataType::Bool), "", &off);
    // Asks with true as the fallback, so a path that was built wrongly would not pass for an
    // option that is off.
    ASSERT_FALSE(settings->GetBoolProp("Import|AdvOptGrp|FileFormat|Krz|Shape", true));

    const KrzBytes bytes = ObjectsFile({"Geometry", "Deformer"}, {
                                                                     {"Geometry", 50, "shape", "Shape", {}},
                                                                     {"Deformer", 51, "blend", "BlendShape", {}},
                                                                 });
    Read(bytes, scene, settings);
    // The shape is made as the class registered for its record, with its properties only; the
    // blend shape is skipped.
    KrzObject* shape = Member(scene, "shape");
    ASSERT_NE(shape, nullptr);
    EXPECT_TRUE(shape->IsA(KrzShape::ClassId));
    EXPECT_EQ(shape->FindProperty("Mark").GetDouble(), 50);
    EXPECT_EQ(static_cast<KrzShape*>(shape)->ControlPointIndexCount(), 0);
    EXPECT_EQ(Member(scene, "blend"), nullptr);
    // Exactly one shape is connected to the scene: the one from record 50, with no second one made
    // on the way.
    EXPECT_EQ(scene->GetSrcObjectCount(KrzShape::ClassId), 1);
}
