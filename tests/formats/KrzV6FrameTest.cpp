// The version 6 frames on hand-built and written files: property blocks as written and read, the
// definitions and object dispatch, passwords and failures, and the scene preparation with its
// restoration.
#include "KrzV6FixtureSupport.h"

#include "formats/native6/KrzV6PropertyBlocks.h"
#include "foundation/KrzBlob.h"
#include "foundation/KrzProgress.h"
#include "objects/KrzDataType.h"
#include "objects/KrzProperty.h"
#include "objects/KrzTextList.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/deformation/KrzCharacter.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzCollection.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzGlobalSettings.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneObjects.h"
#include "scene/scene/KrzShading.h"
#include "../support/KrzTestAllocHooks.h"

#include <cstring>
#include <fstream>
#include <iterator>

using namespace krzsdk;

namespace {

// Checks the frame around version 6 objects: how property blocks are written and parsed, which
// records the definitions let through, passwords, damaged files, failed writes, and the changes
// made to a scene for the write and undone afterwards. Written files are checked from two sides,
// by walking their raw fields with KrzFieldFile and by reading them into a second document. The
// preparation tests instead call the writer's prepare and restore steps directly, in that order on
// the same writer, and look at the scene in between.
std::string FileBytes(const std::string& path)
{
    // Binary mode keeps line ends as they are on disk. A file that cannot be opened gives an empty
    // string, so a comparison with expected content then fails.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One "Property" record as the writer put it: its texts and its value count.
struct WrittenRecord {
    // Filled from the record's name onward; both members stay at their defaults when the record is
    // not found.
    std::vector<std::string> texts;
    std::int32_t values = 0;
};

// Adds a way to put plain objects into a scene and a way to look at a single property record
// without going through the reader under test.
class V6FrameTest : public krztest::V6FileTest {
protected:
    KrzObject* AddObject(KrzScene* scene, const char* name)
    {
        // The object is created on the manager, so it belongs to the scene only through the
        // connection made next; without it the writer would have no reason to write the object.
        KrzObject* object = KrzObjectMetaData::Create(manager, name);
        scene->GetRootProperty().ConnectSourceObject(object);
        return object;
    }

    // The "Property" record of `name` in the block of the first record of `typeName`.
    WrittenRecord FindWritten(const std::string& path, const char* typeName, const char* name, bool version7, std::int32_t texts)
    {
        WrittenRecord found;
        KrzStatus fileStatus;
        KrzFieldFile file(false, &fileStatus);
        file.SetVersion7Mode(true);
        EXPECT_TRUE(file.OpenFile(path.c_str(), nullptr, false, true, nullptr)) << fileStatus.Message();
        // A missing section, object or property block gives an empty record, not a test failure
        // here; the caller's comparison of the texts reports it.
        if (!file.FindField("Objects") || !file.EnterFieldBlock()) return found;
        if (file.FindField(typeName) && file.EnterFieldBlock()) {
            if (file.FindField(version7 ? "Properties70" : "Properties60") && file.EnterFieldBlock()) {
                while (file.FindField("Property")) {
                    const std::string recordName = file.NextString();
                    if (recordName == name) {
                        // The count covers the whole record, its values after the texts included,
                        // so for an enum it is larger than the number of texts read here.
                        found.values = file.GetValueCount();
                        found.texts.push_back(recordName);
                        // The name has been read already, hence the start at 1. The caller must
                        // not ask for more texts than the record starts with, since numbers may
                        // follow them.
                        for (int i = 1; i < texts; ++i) found.texts.push_back(file.NextString());
                        file.ReleaseField();
                        break;
                    }
                    // A record that does not match is released before the search goes on to the
                    // next one.
                    file.ReleaseField();
                }
            }
        }
        return found;
    }
};

} // namespace

// --- Property blocks ----------------------------------------------------------------------------

TEST_F(V6FrameTest, RecordsNameTypesAndFlagsAsTheyAreWritten)
{
    // One property per case, with the texts that its record must start with for the given target
    // version.
    struct Case {
        const char* name;
        KrzBuiltInDataType type;
        std::uint32_t flags;
        const char* version;
        std::vector<std::string> expected;  // name, type, [label,] flag text
    };
    // Flag 0x2 writes "A" and turns the type name from "double" into "Number"; 0x4 adds "+" only
    // next to 0x2; 0x10 writes "U" and 0x20 "H". So 0x2 | 0x4 | 0x10 | 0x20 gives "A+UH", while
    // 0x4 alone gives an empty text. The version 7 target has a label between type and flags,
    // which may be empty.
    const Case cases[] = {
        {"plain", KrzBuiltInDataType::Number, 0, "", {"plain", "double", ""}},
        {"anim", KrzBuiltInDataType::Number, 0x2, "", {"anim", "Number", "A"}},
        {"animated", KrzBuiltInDataType::Number, 0x2 | 0x4, "", {"animated", "Number", "A+"}},
        {"all", KrzBuiltInDataType::Number, 0x2 | 0x4 | 0x10 | 0x20, "", {"all", "Number", "A+UH"}},
        {"onlyAnimated", KrzBuiltInDataType::Number, 0x4, "", {"onlyAnimated", "double", ""}},
        {"move", KrzBuiltInDataType::LclTranslation, 0, "", {"move", "ColorRGB", ""}},
        {"flag", KrzBuiltInDataType::Bool, 0, "KRZ200900v7", {"flag", "bool", "", ""}},
        {"count", KrzBuiltInDataType::Integer, 0x20, "KRZ200900v7", {"count", "int", "Integer", "H"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KrzScene* scene = KrzScene::Create(manager, "scene");
        KrzObject* object = AddObject(scene, "Data");
        KrzProperty property = KrzProperty::Create(object, KrzGetBuiltInDataType(c.type), c.name, "", false);
        property.ModifyFlag(c.flags, true);
        const std::string path = Path("records.krz");
        // Each case writes the same path again as ASCII, replacing the file of the case before.
        ASSERT_TRUE(Write(scene, path, 0, c.version)) << writeStatus.Message();
        const bool version7 = std::strcmp(c.version, "KRZ200900v7") == 0;
        // The number of expected texts also says how many to read: three for the version 6 layout
        // and four with the label of the version 7 layout.
        const WrittenRecord record = FindWritten(path, "ObjectMetaData", c.name, version7, static_cast<std::int32_t>(c.expected.size()));
        EXPECT_EQ(record.texts, c.expected);
        scene->Destroy(true);
    }
}

TEST_F(V6FrameTest, EnumsAndBlobsAsWrittenAndRead)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzObject* object = AddObject(scene, "Data");
    KrzProperty choice = KrzProperty::Create(object, KrzGetBuiltInDataType(KrzBuiltInDataType::Enum), "Choice", "", false);
    // Flag 0x10 is what puts the "U" into the record's flag text, checked below.
    choice.ModifyFlag(0x10, true);
    choice.AddEnumValue("Low");
    choice.AddEnumValue("High");
    // Index 1 is "High". A value other than 0 shows that the index was really read and not left at
    // its default.
    choice.SetEnum(1);
    KrzProperty blob = KrzProperty::Create(object, KrzGetBuiltInDataType(KrzBuiltInDataType::Blob), "Bytes", "", false);
    std::vector<unsigned char> bytes(2000);
    // The bytes count up and wrap after 255, so a chunk that is lost, repeated or out of order
    // changes the content as well as the size.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i);
    blob.SetBlob(KrzBlob(bytes.data(), 2000));
    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary);
        const std::string path = Path(binary ? "blob-binary.krz" : "blob-ascii.krz");
        ASSERT_TRUE(Write(scene, path, binary ? 1 : 0)) << writeStatus.Message();
        const WrittenRecord record = FindWritten(path, "ObjectMetaData", "Choice", false, 3);
        EXPECT_EQ(record.texts, (std::vector<std::string>{"Choice", "enum", "U"}));
        EXPECT_EQ(record.values, 5);  // name, type, flags, index, items

        // The chunks of the blob: 762, 762, 476 in ASCII, one in binary.
        KrzStatus fileStatus;
        KrzFieldFile file(false, &fileStatus);
        ASSERT_TRUE(file.OpenFile(path.c_str(), nullptr, false, true, nullptr));
        ASSERT_TRUE(file.FindField("Objects") && file.EnterFieldBlock());
        ASSERT_TRUE(file.FindField("ObjectMetaData") && file.EnterFieldBlock());
        ASSERT_TRUE(file.FindField("Properties60") && file.EnterFieldBlock());
        std::vector<std::int32_t> chunks;
        while (file.FindField("Property")) {
            if (std::string(file.NextString()) == "Bytes") {
                // The name was read in the condition; the type and flag texts are skipped here so
                // that the next value is the total size.
                file.NextString();
                file.NextString();
                EXPECT_EQ(file.NextInt(), 2000);
                ASSERT_TRUE(file.EnterFieldBlock());
                ASSERT_TRUE(file.FindField("BinaryData"));
                // Each value of the field is one chunk, and only its size is kept; the content is
                // compared after the full read below.
                for (int i = 0; i < file.GetValueCount(); ++i) {
                    std::int32_t size = 0;
                    file.NextBytes(size);
                    chunks.push_back(size);
                }
                file.ReleaseField();
                file.LeaveFieldBlock();
            }
            file.ReleaseField();
        }
        // ASCII splits the data into pieces of at most 762 bytes: 762 + 762 + 476 = 2000.
        const std::vector<std::int32_t> expected = binary ? std::vector<std::int32_t>{2000} : std::vector<std::int32_t>{762, 762, 476};
        EXPECT_EQ(chunks, expected);

        KrzScene* copy = KrzScene::Create(manager, "copy");
        ASSERT_TRUE(Read(copy, path)) << status.Message();
        // The object read from the file is expected to be the last source of the copy's root
        // property, after whatever a new scene already connects there.
        KrzObject* read = copy->GetRootProperty().GetSourceObjectAt(copy->GetRootProperty().GetSourceObjectCountAny() - 1);
        ASSERT_NE(read, nullptr);
        const KrzProperty readChoice = read->FindProperty("Choice");
        ASSERT_EQ(readChoice.GetEnumCount(), 2);
        EXPECT_EQ(readChoice.GetEnum(), 1);
        // The test only set 0x10 on the source by hand; 0x8 is expected on the property after the
        // read.
        EXPECT_TRUE(readChoice.GetFlag(0x8));
        const KrzBlob readBlob = read->FindProperty("Bytes").GetBlob();
        // The size is asserted first because the comparison reads 2000 bytes from the returned
        // memory.
        ASSERT_EQ(readBlob.Size(), 2000);
        EXPECT_EQ(std::memcmp(readBlob.Access(), bytes.data(), 2000), 0);
        copy->Destroy(true);
    }
}

// Hand-built blocks: the reader's own rules for names, types, flags and both block kinds.
TEST_F(V6FrameTest, ParsedBlocksFollowTheReadersRules)
{
    const std::string path = HandFile("blocks.krz", false, [](KrzFieldFile& file) {
        file.BeginWriteField("Record");
        file.BeginWriteBlock();
        file.BeginWriteField("Properties60");
        file.BeginWriteBlock();
        // Writes the three texts common to all records of this block and leaves the values to the
        // callback, which may put numbers, nothing at all, or a nested block.
        auto record = [&](const char* name, const char* type, const char* flags, std::function<void()> values) {
            file.BeginWriteField("Property");
            file.PutString(name);
            file.PutString(type);
            file.PutString(flags);
            values();
            file.EndWriteField();
        };
        record("Lcl Translation", "ColorRGB", "", [&] {
            const double v[3] = {1, 2, 3};
            file.PutDoubles(v, 3);
        });
        // The parent must come before its child. "Parent|Child" can then be attached to it, while
        // "Lost|Child" has no parent and becomes a property with that whole text as its name.
        record("Parent", "Compound", "", [] {});
        record("Parent|Child", "double", "U", [&] { file.PutDouble(4.5); });
        record("Lost|Child", "double", "", [&] { file.PutDouble(6.5); });
        // The type name is not known, so no property is made and the parse goes on with the next
        // record.
        record("Unknown", "NoSuchType", "", [&] { file.PutDouble(1); });
        // The "N" flag makes the reader pass this record over: the property must not exist on the
        // node afterwards.
        record("AttributeOnly", "double", "N", [&] { file.PutDouble(1); });
        // The record claims 2147483647 bytes but holds 10. The reader must compare the claim with
        // the chunks present before it stores anything.
        record("Huge", "Blob", "", [&] {
            file.PutInt(2147483647);
            file.BeginWriteBlock();
            file.BeginWriteField("BinaryData");
            file.PutBytes("0123456789", 10);
            file.EndWriteField();
            file.EndWriteBlock();
        });
        file.EndWriteBlockAndField();
        // Both kinds present: only "Properties70" is read.
        file.BeginWriteField("Properties70");
        file.BeginWriteBlock();
        file.BeginWriteField("Property");
        file.PutString("Only70");
        file.PutString("int");
        // Records of this block have a label after the type, so there are four texts before the
        // value, not three.
        file.PutString("Integer");
        file.PutString("");
        file.PutInt(9);
        file.EndWriteField();
        file.EndWriteBlockAndField();
        file.EndWriteBlockAndField();
    });
    KrzFormatReaderV6 reader(manager, importer, 0, &status);
    ASSERT_TRUE(reader.OpenFile(path.c_str())) << status.Message();
    KrzFieldFile* file = reader.GetFieldFile();
    ASSERT_TRUE(file->ReadFirstSection());
    KrzNode* node = KrzNode::Create(manager, "node");
    // Read once as Properties70 (present), then without it: Properties60.
    ASSERT_TRUE(file->FindField("Record") && file->EnterFieldBlock());
    EXPECT_TRUE(reader.ParsePropertyBlock(node, file, false));
    EXPECT_EQ(node->FindProperty("Only70").GetInt(), 9);
    // Its record is in "Properties60", which was not read this time, so the node's own property
    // must be unmarked.
    EXPECT_FALSE(node->FindProperty("Lcl Translation").GetFlag(0x8));
    file->LeaveFieldBlock();
    file->ReleaseField();

    // Goes back to the start of the top level so that the same record can be found a second time.
    file->RewindBlock();
    KrzObject* plain = KrzObjectMetaData::Create(manager, "plain");
    ASSERT_TRUE(file->FindField("Record") && file->EnterFieldBlock());
    // Hide "Properties70" by reading it first with another object.
    ASSERT_TRUE(file->FindField("Properties70"));
    file->ReleaseField();
    // The call still returns true with one bad record in the block; that problem is reported
    // through the status, checked further down.
    EXPECT_TRUE(reader.ParsePropertyBlock(node, file, false));
    // The declared type stays: "Lcl Translation" read as "ColorRGB" keeps its own data type.
    const KrzProperty translation = node->FindProperty("Lcl Translation");
    EXPECT_TRUE(KrzDataType(translation.GetPropertyDataType()) == KrzGetBuiltInDataType(KrzBuiltInDataType::LclTranslation));
    EXPECT_EQ(translation.GetVector()[2], 3.0);
    // The child is reached by walking down from its parent, unlike "Lost|Child", which is found by
    // a plain name lookup.
    EXPECT_TRUE(node->FindPropertyHierarchical("Parent|Child").IsValid());
    EXPECT_EQ(node->FindPropertyHierarchical("Parent|Child").GetDouble(), 4.5);
    EXPECT_TRUE(node->FindProperty("Lost|Child").IsValid());
    EXPECT_FALSE(node->FindProperty("Unknown").IsValid());
    EXPECT_FALSE(node->FindProperty("AttributeOnly").IsValid());
    // A count far beyond the chunks stores nothing and says so.
    EXPECT_FALSE(node->FindProperty("Huge").GetBlob().Size() > 0);
    EXPECT_EQ(status.code, KrzStatusCode::InvalidParameter);
    // The message must name the property, so that a user can tell which value was dropped.
    EXPECT_NE(std::string(status.Message()).find("Huge"), std::string::npos);
    plain->Destroy();
    file->LeaveFieldBlock();
    file->ReleaseField();
    // A record without either block.
    EXPECT_FALSE(reader.ParsePropertyBlock(node, file, true));
}

TEST_F(V6FrameTest, VersionFiveUserPropertiesAndValueBlock)
{
    const std::string path = HandFile("v5.krz", false, [](KrzFieldFile& file) {
        file.BeginWriteField("Model");
        file.BeginWriteBlock();
        // Both records use the name "Speed" and differ only in their type, to show how the reader
        // keeps them apart.
        for (const char* type : {"Number", "vector"}) {
            file.BeginWriteField("UserProperty");
            file.BeginWriteBlock();
            file.WriteStringField("Name", "Speed");
            file.WriteStringField("Type", type);
            file.BeginWriteField("Value");
            const double v[3] = {3, 4, 5};
            // A "Number" takes only the first of the three values, a "vector" all of them.
            file.PutDoubles(v, std::strcmp(type, "Number") == 0 ? 1 : 3);
            file.EndWriteField();
            file.EndWriteBlockAndField();
        }
        file.EndWriteBlockAndField();
    });
    KrzStatus fileStatus;
    KrzFieldFile file(false, &fileStatus);
    ASSERT_TRUE(file.OpenFile(path.c_str(), nullptr, false, true, nullptr));
    KrzObject* object = KrzObjectMetaData::Create(manager, "object");
    ASSERT_TRUE(file.FindField("Model") && file.EnterFieldBlock());
    // Only files of the older layout carry user properties this way.
    EXPECT_TRUE(KrzV5ReadUserProperties(file, object));
    EXPECT_FALSE(object->FindProperty("Speed (Number)").IsValid());
    // The search starts over from the beginning of the "Model" block, now with the legacy layout
    // switched on.
    file.RewindBlock();
    file.SetLegacyLayout(true);
    EXPECT_TRUE(KrzV5ReadUserProperties(file, object));
    // The "Number" record ends up under its name with the type in brackets, which leaves the plain
    // "Speed" for the vector.
    const KrzProperty speed = object->FindProperty("Speed (Number)");
    ASSERT_TRUE(speed.IsValid());
    EXPECT_EQ(speed.GetDouble(), 3.0);
    // All three bits must be set: 0x2 and 0x10 are those written as "A" and "U" in the newer
    // records.
    EXPECT_EQ(speed.GetFlags() & (0x2 | 0x8 | 0x10), 0x2u | 0x8u | 0x10u);
    // The record gives no limits, so the property must be open at both ends.
    EXPECT_EQ(speed.GetLowerLimit(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(speed.GetUpperLimit(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(object->FindProperty("Speed").GetVector()[1], 4.0);

    // The value block: non-animatable values by their own names.
    const std::string written = Path("v5props.krz");
    {
        KrzFieldFile out(false, &fileStatus);
        // The output file lives in its own scope and is closed at the end of it, before the same
        // path is opened for reading.
        ASSERT_TRUE(krztest::CreateV6File(out, written, false));
        KrzObject* source = KrzObjectMetaData::Create(manager, "source");
        KrzProperty::Create(source, KrzGetBuiltInDataType(KrzBuiltInDataType::Number), "Weight", "", false).SetDouble(7.5);
        KrzProperty animated = KrzProperty::Create(source, KrzGetBuiltInDataType(KrzBuiltInDataType::Number), "Skip", "", false);
        animated.ModifyFlag(0x2, true);
        out.BeginWriteField("Record");
        out.BeginWriteBlock();
        EXPECT_TRUE(KrzV5WriteProperties(out, source));
        out.EndWriteBlockAndField();
        ASSERT_TRUE(out.CloseWithEmbeddedData(nullptr, nullptr));
    }
    KrzFieldFile in(false, &fileStatus);
    ASSERT_TRUE(in.OpenFile(written.c_str(), nullptr, false, true, nullptr));
    // The layout is set by hand because the helper wrote a version 6100 file, whose header does
    // not call for the older one.
    in.SetLegacyLayout(true);
    KrzObject* target = KrzObjectMetaData::Create(manager, "target");
    // The property exists on the target before the parse, and this handle then shows the value
    // that was filled in by name.
    KrzProperty weight = KrzProperty::Create(target, KrzGetBuiltInDataType(KrzBuiltInDataType::Number), "Weight", "", false);
    ASSERT_TRUE(in.FindField("Record") && in.EnterFieldBlock());
    EXPECT_TRUE(KrzV5ParseProperties(in, target));
    EXPECT_EQ(weight.GetDouble(), 7.5);
}

// --- Definitions and the object dispatch ----------------------------------------------------------

TEST_F(V6FrameTest, DefinitionsDecideWhichRecordsAreRead)
{
    // Writes one complete object record: type, full name, subtype, a version and an empty property
    // block.
    auto record = [](KrzFieldFile& file, const char* type, const char* fullName, const char* subtype) {
        file.BeginWriteField(type);
        file.PutString(fullName);
        file.PutString(subtype);
        file.BeginWriteBlock();
        file.WriteIntField("Version", 100);
        file.BeginWriteField("Properties60");
        file.BeginWriteBlock();
        file.EndWriteBlockAndField();
        file.EndWriteBlockAndField();
    };
    struct Case {
        std::vector<const char*> definitions;
        int constraintRecords;  // records of "Constraint" read
    };
    // A "Constraint" record is read when "Character" is defined, even if "Constraint" itself is
    // not, but not when only "Model" is. No case lists "Material", so the two material records
    // must never produce an object.
    const Case cases[] = {{{"Character"}, 1}, {{"Character", "Constraint"}, 1}, {{"Model"}, 0}};
    for (const Case& c : cases) {
        const std::string path = HandFile("definitions.krz", true, [&](KrzFieldFile& file) {
            krztest::WriteV6Definitions(file, c.definitions);
            file.BeginWriteField("Objects");
            file.BeginWriteBlock();
            record(file, "Constraint", "Constraint::Rig", "Character");
            record(file, "Material", "Material::Twice", "");
            record(file, "Material", "Material::Twice", "");
            record(file, "Gizmo", "Gizmo::One", "Knob");
            file.EndWriteBlockAndField();
        });
        KrzScene* scene = KrzScene::Create(manager, "scene");
        ASSERT_TRUE(Read(scene, path)) << status.Message();
        EXPECT_EQ(scene->GetSrcObjectCount(KrzCharacter::ClassId), c.constraintRecords);
        EXPECT_EQ(scene->GetSrcObjectCount(KrzSurfaceMaterial::ClassId), 0);
        scene->Destroy(true);
    }

    // Unknown kinds get a class of their own, once; one full name twice makes one material;
    // "Deformer" records need a scene, and one naming a node class is no deformer.
    const std::string path = HandFile("dispatch.krz", true, [&](KrzFieldFile& file) {
        krztest::WriteV6Definitions(file, {"Material", "Gizmo", "Deformer"});
        file.BeginWriteField("Objects");
        file.BeginWriteBlock();
        record(file, "Material", "Material::Twice", "");
        record(file, "Material", "Material::Twice", "");
        record(file, "Gizmo", "Gizmo::One", "Knob");
        record(file, "Gizmo", "Gizmo::Two", "Knob");
        // An unknown deformer subtype gets a class derived from KrzDeformer, which the checks
        // below look up as "Deformer_Wobble".
        record(file, "Deformer", "Deformer::Odd", "Wobble");
        // The subtype is the name of an existing class that is not a deformer. The record must
        // still give a deformer and must not create a node.
        record(file, "Deformer", "Deformer::Node", "KrzNode");
        file.BeginWriteField("Gizmo");
        file.PutString("Gizmo::Ref");
        file.PutString("Knob");
        // Two more texts follow the subtype here; the record must still be read as an object,
        // which makes the third "Gizmo".
        file.PutString("ReferenceTo");
        file.PutString("Reference_9");
        file.BeginWriteBlock();
        file.EndWriteBlockAndField();
        file.EndWriteBlockAndField();
    });
    KrzScene* scene = KrzScene::Create(manager, "scene");
    ASSERT_TRUE(Read(scene, path)) << status.Message();
    EXPECT_EQ(scene->GetSrcObjectCount(KrzSurfaceMaterial::ClassId), 1);
    // The class made for an unknown kind is named by type and subtype joined with an underscore.
    const KrzClassInfo gizmo = KrzManager::FindClass("Gizmo_Knob");
    ASSERT_FALSE(gizmo.IsNull());
    EXPECT_EQ(scene->GetSrcObjectCount(gizmo), 3);
    const KrzClassInfo wobble = KrzManager::FindClass("Deformer_Wobble");
    ASSERT_FALSE(wobble.IsNull());
    EXPECT_TRUE(wobble.Is(KrzDeformer::ClassId));
    // Both deformer records count: "Odd", and "Node", whose subtype named a node class.
    EXPECT_EQ(scene->GetSrcObjectCount(KrzDeformer::ClassId), 2);
    EXPECT_EQ(scene->GetSrcObjectCount(KrzNode::ClassId), 1);  // the root alone

    // The same file goes into a plain document: its deformer records are skipped, while the three
    // "Gizmo" objects are read as before.
    KrzDocument* document = KrzDocument::Create(manager, "plain");
    ASSERT_TRUE(Read(document, path)) << status.Message();
    EXPECT_EQ(document->GetSrcObjectCount(KrzDeformer::ClassId), 0);
    EXPECT_EQ(document->GetSrcObjectCount(gizmo), 3);
}

// --- Frame ----------------------------------------------------------------------------------------

TEST_F(V6FrameTest, EmptyDocumentGetsTheFiveSectionsAndBannersOnlyInAscii)
{
    KrzDocument* document = KrzDocument::Create(manager, "Empty");
    // The document is left without document info, so the sections must appear even with nothing to
    // describe.
    document->SetDocumentInfo(nullptr);
    const std::string ascii = Path("empty-ascii.krz");
    const std::string binary = Path("empty-binary.krz");
    ASSERT_TRUE(Write(document, ascii, 0)) << writeStatus.Message();
    ASSERT_TRUE(Write(document, binary, 1)) << writeStatus.Message();
    const std::string text = FileBytes(ascii);
    for (const char* banner : {"; Document Description", "; Document References", "; Object definitions",
                               "; Object properties", "; Object connections"})
        EXPECT_NE(text.find(banner), std::string::npos) << banner;
    // The banner text with its space is searched, since the bare field name "Definitions" is
    // present in the binary file too.
    EXPECT_EQ(FileBytes(binary).find("Object definitions"), std::string::npos);
    for (const std::string& path : {ascii, binary}) {
        KrzStatus fileStatus;
        KrzFieldFile file(false, &fileStatus);
        ASSERT_TRUE(file.OpenFile(path.c_str(), nullptr, false, true, nullptr));
        EXPECT_EQ(file.GetFileVersion(), 6100);
        // Each section must be there exactly once even though the document holds no objects.
        for (const char* section : {"Document", "References", "Definitions", "Objects", "Connections"})
            EXPECT_EQ(file.CountFieldInstances(section), 1) << section;
        ASSERT_TRUE(file.FindField("Definitions") && file.EnterFieldBlock());
        EXPECT_EQ(file.ReadIntField("Version", 0), 100);
        // The default of -1 tells a missing "Count" from one that is present and 0.
        EXPECT_EQ(file.ReadIntField("Count", -1), 0);
    }
    KrzDocument* copy = KrzDocument::Create(manager, "copy");
    ASSERT_TRUE(Read(copy, ascii)) << status.Message();
    // The copy was created as "copy", so the name "Empty" can only have come from the file.
    EXPECT_STREQ(copy->GetName(), "Empty");
}

TEST_F(V6FrameTest, PasswordsProtectTheFileButNotAGivenOne)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    AddObject(scene, "Secret");
    ASSERT_TRUE(settings->SetBoolProp("Export|AdvOptGrp|Krz|Password_Enable", true));
    ASSERT_TRUE(settings->SetStringProp("Export|AdvOptGrp|Krz|Password", KrzString("opensesame")));
    const std::string path = Path("locked.krz");
    ASSERT_TRUE(Write(scene, path)) << writeStatus.Message();
    // Export and import share one settings object, so the export password is cleared; the reads
    // below must work from the import password alone.
    settings->SetStringProp("Export|AdvOptGrp|Krz|Password", KrzString(""));
    struct Case {
        const char* password;
        bool ok;
    };
    // Only the exact password opens the file; an empty one fails in the same way and with the same
    // message as a wrong one.
    for (const Case& c : {Case{"opensesame", true}, Case{"", false}, Case{"wrong", false}}) {
        SCOPED_TRACE(c.password);
        settings->SetStringProp("Import|AdvOptGrp|FileFormat|Krz|Password", KrzString(c.password));
        KrzScene* copy = KrzScene::Create(manager, "copy");
        // An object that is not in the file, put there to see whether the read clears the scene.
        AddObject(copy, "Before");
        EXPECT_EQ(Read(copy, path), c.ok);
        if (!c.ok) {
            EXPECT_EQ(status.code, KrzStatusCode::InvalidPassword);
            EXPECT_STREQ(status.Message(), "Wrong password");
        }
        // The scene is emptied before the sections are read.
        EXPECT_EQ(copy->GetSrcObjectCount(KrzObjectMetaData::ClassId), c.ok ? 1 : 0);
        copy->Destroy(true);
    }
    // A file given to Read is never asked for a password.
    settings->SetStringProp("Import|AdvOptGrp|FileFormat|Krz|Password", KrzString("wrong"));
    KrzStatus fileStatus;
    KrzFieldFile given(false, &fileStatus);
    ASSERT_TRUE(given.OpenFile(path.c_str(), nullptr, false, true, nullptr));
    KrzFormatReaderV6 reader(manager, importer, 0, &status);
    KrzScene* copy = KrzScene::Create(manager, "given");
    // The caller opened this file, so the import password set above, although wrong, plays no
    // part.
    EXPECT_TRUE(reader.Read(copy, &given)) << status.Message();
    EXPECT_EQ(copy->GetSrcObjectCount(KrzObjectMetaData::ClassId), 1);
    // The reader must not keep the caller's file after Read, because the caller still owns it and
    // its lifetime ends with this test.
    EXPECT_EQ(reader.GetFieldFile(), nullptr);
}

TEST_F(V6FrameTest, RootConnectionsNameModelScene)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    // The root gets a name other than "Scene", so that the fixed name used in the file can be told
    // from the node's own.
    scene->GetRootNode()->SetName("RootNode");
    const std::string path = Path("root.krz");
    ASSERT_TRUE(Write(scene, path)) << writeStatus.Message();
    // The write must leave the root's name as it was, although the file refers to the root as
    // "Model::Scene".
    EXPECT_STREQ(scene->GetRootNode()->GetName(), "RootNode");
    KrzScene* copy = KrzScene::Create(manager, "copy");
    KrzFormatReaderV6 reader(manager, importer, 0, &status);
    ASSERT_TRUE(reader.OpenFile(path.c_str()));
    ASSERT_TRUE(reader.ReadDocument(copy)) << status.Message();
    // After the read that fixed name must lead to the copy's own root node and not to a second
    // node.
    EXPECT_EQ(reader.FindObject("Model::Scene"), copy->GetRootNode());
}

TEST_F(V6FrameTest, CutAndDamagedFilesFailUnlessRelaxed)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    for (int i = 0; i < 20; ++i) AddObject(scene, ("Object" + std::to_string(i)).c_str());
    const std::string path = Path("whole.krz");
    ASSERT_TRUE(Write(scene, path)) << writeStatus.Message();
    const std::string bytes = FileBytes(path);
    const std::string cut = Path("cut.krz");
    {
        std::ofstream out(cut, std::ios::binary);
        // Keeps the first two thirds of the bytes, so the end of the file is missing while its
        // header is still whole.
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size() * 2 / 3));
    }
    KrzScene* copy = KrzScene::Create(manager, "copy");
    status.Clear();
    KrzFormatReaderV6 reader(manager, importer, 0, &status);
    // Either step may notice the damage. If opening already fails, only a status other than
    // success is asked for; if it succeeds, the read must fail as a corrupted file.
    if (reader.OpenFile(cut.c_str())) {
        EXPECT_FALSE(reader.ReadDocument(copy));
        EXPECT_EQ(status.code, KrzStatusCode::InvalidFile);
        // rfind with position 0 can match only at the start, so this checks the beginning of the
        // message and lets details follow.
        EXPECT_EQ(std::string(status.Message()).rfind("File is corrupted", 0), 0u) << status.Message();
    } else {
        EXPECT_NE(status.code, KrzStatusCode::Success);
    }
}

// --- Writes that fail keep the previous file -----------------------------------------------------

TEST_F(V6FrameTest, FailedCancelledAndShortOfMemoryWritesKeepTheOldFile)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    for (int i = 0; i < 5; ++i) AddObject(scene, ("Object" + std::to_string(i)).c_str());
    const std::string path = Path("keep.krz");
    {
        // Short marker content stands for the user's earlier file; any change to it is seen by
        // comparing the bytes.
        std::ofstream out(path, std::ios::binary);
        out << "previous";
    }
    // A cancel during the objects.
    {
        KrzFormatWriterV6 writer(manager, exporter, 0, &writeStatus);
        KrzProgress progress;
        // The cancel is set before the write starts, so the writer meets it the first time it asks
        // the progress object.
        progress.Cancel();
        writer.AttachProgress(&progress);
        ASSERT_TRUE(writer.CreateFile(path.c_str()));
        EXPECT_FALSE(writer.WriteDocument(scene));
        // CloseFile must fail as well after a cancelled write, because a successful close would
        // put the unfinished file in place of the old one.
        EXPECT_FALSE(writer.CloseFile());
        EXPECT_EQ(FileBytes(path), "previous");
    }
    // The n-th allocation failing: false, the old file, and the scene as it was.
    {
        std::ofstream out(path, std::ios::binary);
        out << "previous";
    }
    // Taken before the failing writes, to show at the end that none of them added or lost an
    // object in the scene.
    const int properties = scene->GetSrcObjectCount(KrzObjectMetaData::ClassId);
    // Leak accounting is left to the sanitizer here: a failed preparation may leave scene state
    // the manager releases later.
    for (int nth = 0; nth < 400; nth += 3) {
        SCOPED_TRACE(nth);
        KrzStatus failStatus;
        // The writer is created before the failures are switched on, so they hit its work and not
        // its own creation.
        KrzFormatWriterV6* writer = KrzNewFormatHandler<KrzFormatWriterV6>(manager, exporter, 0, &failStatus);
        ASSERT_NE(writer, nullptr);
        bool created = false, written = false, closed = false;
        {
            krztest::KrzTestAllocGuard guard(krztest::KrzTestAllocGuard::LeakCheck::Off);
            krztest::KrzTestAllocHooks::FailNth(nth);
            created = writer->CreateFile(path.c_str());
            written = created && writer->WriteDocument(scene);
            // The file is closed whenever it was created, even if the write failed, since the
            // close is what ends the write and leaves the old file in place.
            closed = created && writer->CloseFile();
            // Failures are switched off before the writer is destroyed and before the checks,
            // which allocate memory themselves.
            krztest::KrzTestAllocHooks::StopFailing();
        }
        KrzDestroyFormatHandler(writer);
        // A write that succeeded has replaced the file, so the marker is put back for the next
        // pass. Otherwise the old content must still be there.
        if (written && closed) {
            std::ofstream out(path, std::ios::binary);
            out << "previous";
        } else {
            EXPECT_EQ(FileBytes(path), "previous") << created << written << closed << failStatus.Message();
        }
    }
    EXPECT_EQ(scene->GetSrcObjectCount(KrzObjectMetaData::ClassId), properties);
}

// --- Scene preparation ------------------------------------------------------------------------------

TEST_F(V6FrameTest, TypeCountListMovesEntries)
{
    KrzObjectTypeCountList list;
    // An empty type name is refused and adds no entry.
    EXPECT_FALSE(list.Add("", KrzClassInfo(), true));
    list.Add("Folder", KrzClassInfo(), true);
    list.Add("Model", KrzNode::ClassId, true);
    // Adding a name again raises its count instead of making a second entry: "Model" ends at 2,
    // and with "Folder" the total is 3.
    list.Add("Model", KrzNode::ClassId, true);
    // Moving a name that is not in the list must change nothing.
    list.MoveTo("Absent", 0);
    // A position past the end means the end: [Folder, Model] becomes [Model, Folder].
    list.MoveTo("Folder", 3);
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_STREQ(list.GetAt(0)->typeName.Text(), "Model");
    EXPECT_STREQ(list.GetAt(1)->typeName.Text(), "Folder");
    EXPECT_EQ(list.GetAt(0)->count, 2);
    EXPECT_EQ(list.GetTotal(), 3);
    // Positions of 0 and below are ignored, so "Folder" stays second after both calls.
    list.MoveTo("Folder", 0);
    list.MoveTo("Folder", -1);
    EXPECT_STREQ(list.GetAt(1)->typeName.Text(), "Folder");
    // The tab at the end belongs to the name as it is written to the file and must be kept.
    EXPECT_STREQ(KrzFormatWriterV6::BlendModeName(12), "Screen\t");
    // A number outside the table gives "Normal" instead of reading past its end.
    EXPECT_STREQ(KrzFormatWriterV6::BlendModeName(99), "Normal");
    EXPECT_STREQ(KrzFormatWriterV6::MappingModeName(4), "ByEdge");
    EXPECT_TRUE(KrzFormatWriterV6::IsLeafRollNodeName("Rig:LeafLeftArmRoll2"));
    // Without a prefix ending in a colon the same name does not count as a leaf roll node.
    EXPECT_FALSE(KrzFormatWriterV6::IsLeafRollNodeName("LeafLeftArmRoll2"));
    int count = 0;
    const char* const* names = KrzFormatWriterV6::HiddenCharacterPropertyNames(count);
    // Asserted because the indices below reach 170, the last of 171 entries. The spot checks at 0,
    // 2, 24, 47, 166 and 170 would notice a name missing or added in between.
    ASSERT_EQ(count, 171);
    EXPECT_STREQ(names[0], "LeftUpLegRollEx");
    EXPECT_STREQ(names[2], "LeftUpLegRollExMode");
    EXPECT_STREQ(names[24], "RealisticShoulder");
    EXPECT_STREQ(names[47], "LeafLeftUpLegRoll1");
    EXPECT_STREQ(names[166], "LeafRightForeArmRoll5Mode");
    EXPECT_STREQ(names[170], "RightArmFullRollExtraction");
}

TEST_F(V6FrameTest, SubDocumentObjectsAreWrittenUnderTheirPathAndGoBack)
{
    KrzDocument* top = KrzDocument::Create(manager, "Top");
    KrzDocument* library = KrzDocument::Create(manager, "Lib");
    top->AddMember(library);
    KrzObject* cube = KrzObjectMetaData::Create(manager, "Cube");
    library->AddMember(cube);
    KrzFormatWriterV6 writer(manager, exporter, 0, &writeStatus);
    KrzSubDocumentRenameList list;
    // Moves the objects of sub-documents up into the top document for the write, and notes in the
    // list where each one came from.
    ASSERT_TRUE(writer.FlattenSubDocuments(top, list, true));
    ASSERT_EQ(list.GetCount(), 1);
    // The sub-document's name is put in front, which keeps the origin visible while the object
    // belongs to the top document.
    EXPECT_STREQ(cube->GetName(), "Lib::Cube");
    EXPECT_EQ(list.GetSubDocument(0), library);
    EXPECT_EQ(cube->GetDocument(), top);
    // The list filled by the flattening is needed here, because it alone tells which sub-document
    // the object goes back to.
    ASSERT_TRUE(writer.RestoreSubDocuments(top, list));
    EXPECT_STREQ(cube->GetName(), "Cube");
    EXPECT_EQ(cube->GetDocument(), library);
}

TEST_F(V6FrameTest, PreparationHidesByTargetAndRestoresWhatItChanged)
{
    struct Case {
        const char* target;
        // What PrepareScene must hide for the target, for properties that were visible before.
        bool byteHidden, blobHidden, compoundHidden, innerAngleHidden;
    };
    // Older targets hide more: bytes from KRZ200900 down, blobs and compounds as well for
    // KRZ200611. The version 7 target hides none of the four, not even the light's inner angle.
    const Case cases[] = {{"KRZ201000", false, false, false, true},
                          {"KRZ200900", true, false, false, true},
                          {"KRZ200611", true, true, true, true},
                          {"KRZ200900v7", false, false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        KrzScene* scene = KrzScene::Create(manager, "scene");
        KrzObject* data = AddObject(scene, "Data");
        KrzProperty byte = KrzProperty::Create(data, KrzGetBuiltInDataType(KrzBuiltInDataType::Byte), "B", "", false);
        KrzProperty blob = KrzProperty::Create(data, KrzGetBuiltInDataType(KrzBuiltInDataType::Blob), "Bl", "", false);
        KrzProperty compound = KrzProperty::Create(data, KrzGetBuiltInDataType(KrzBuiltInDataType::Compound), "C", "", false);
        // The child shows that hiding a compound sets the flag on the compound alone and not on
        // what it contains.
        KrzProperty child = KrzProperty::CreateOnPage(compound, KrzGetBuiltInDataType(KrzBuiltInDataType::Number), "X", "", false);
        // Hidden before the preparation starts. The restoration must undo only the writer's own
        // changes, so this one has to stay hidden.
        KrzProperty alreadyHidden = KrzProperty::Create(data, KrzGetBuiltInDataType(KrzBuiltInDataType::Byte), "H", "", false);
        alreadyHidden.ModifyFlag(0x40, true);
        KrzNode* lamp = KrzNode::Create(scene, "Lamp");
        KrzLight* light = KrzLight::Create(scene, "LampLight");
        lamp->SetNodeAttribute(light);
        scene->GetRootNode()->AddChild(lamp);
        // 3 is a light type that the preparation replaces by 0 for all four targets; the old value
        // must be remembered for the restoration.
        light->LightType.SetInt(3);
        light->InnerAngle.SetDouble(20.0);
        light->OuterAngle.SetDouble(40.0);
        KrzGlobalSettings* globals = scene->GetGlobalSettings();
        const KrzProperty marker = globals->FindProperty("CurrentTimeMarker");

        KrzFormatWriterV6 writer(manager, exporter, 0, &writeStatus);
        // The target must be set before PrepareScene, which decides by it what to hide.
        writer.SetFileVersion(KrzString(c.target));
        writer.PrepareScene(scene);
        // Flag 0x40 is the mark for hidden, the same one set by hand on "H" above.
        EXPECT_EQ(byte.GetFlag(0x40), c.byteHidden);
        EXPECT_EQ(blob.GetFlag(0x40), c.blobHidden);
        EXPECT_EQ(compound.GetFlag(0x40), c.compoundHidden);
        EXPECT_FALSE(child.GetFlag(0x40));
        EXPECT_EQ(light->InnerAngle.GetFlag(0x40), c.innerAngleHidden);
        EXPECT_EQ(light->LightType.GetInt(), 0);
        // The light gets two extra properties for the write: "HotSpot" with the inner angle of 20
        // and "Cone angle" with the outer angle of 40.
        EXPECT_EQ(light->FindProperty("HotSpot").GetDouble(), 20.0);
        EXPECT_EQ(light->FindProperty("Cone angle").GetDouble(), 40.0);
        // The global settings may not have this property, so it is checked only where it exists:
        // hidden for each target but the version 7 one.
        if (marker.IsValid()) {
            EXPECT_EQ(marker.GetFlag(0x40), std::strcmp(c.target, "KRZ200900v7") != 0);
        }
        writer.RestoreScene(scene);
        EXPECT_FALSE(byte.GetFlag(0x40));
        EXPECT_FALSE(blob.GetFlag(0x40));
        EXPECT_FALSE(compound.GetFlag(0x40));
        EXPECT_TRUE(alreadyHidden.GetFlag(0x40));
        EXPECT_FALSE(light->InnerAngle.GetFlag(0x40));
        EXPECT_EQ(light->LightType.GetInt(), 3);
        // The extra properties must be removed again, not just hidden, or the next write would
        // find them on the light.
        EXPECT_FALSE(light->FindProperty("HotSpot").IsValid());
        EXPECT_FALSE(light->FindProperty("Cone angle").IsValid());
        if (marker.IsValid()) {
            EXPECT_FALSE(marker.GetFlag(0x40));
        }
        scene->Destroy(true);
    }
}

TEST_F(V6FrameTest, LeafRollMarkersAndCharacterRollsGoBackAfterTheWrite)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    // The name carries the "Rig:" prefix that the leaf roll name check asks for.
    KrzNode* leaf = KrzNode::Create(scene, "Rig:LeafLeftArmRoll2");
    KrzMarker* marker = KrzMarker::Create(scene, "Effector");
    // The node needs this marker as its attribute; node and marker are then left out of the write
    // together.
    marker->ChangeMarkerType(KrzMarker::FKEffector);
    leaf->SetNodeAttribute(marker);
    scene->GetRootNode()->AddChild(leaf);
    KrzCharacter* character = KrzCharacter::Create(scene, "Hero");
    ASSERT_NE(character, nullptr);
    KrzProperty roll = character->FindProperty("LeftLegRoll");
    ASSERT_TRUE(roll.IsValid());
    roll.SetDouble(30.0);
    KrzAnimStack* stack = KrzAnimStack::Create(scene, "Take");
    KrzAnimLayer* layer = KrzAnimLayer::Create(stack, "Base");
    KrzAnimCurveNode* node = layer->CreateCurveNode(roll);
    ASSERT_NE(node, nullptr);
    KrzAnimCurve* curve = KrzAnimCurve::Create(scene, "roll");
    curve->KeyModifyBegin();
    // The single key of 40 differs from the property's own 30, so the test can tell whether value
    // and curve are each converted from their own number.
    curve->KeySetValue(curve->KeyAdd(KrzTimeValue(0)), 40.0f);
    curve->KeyModifyEnd();
    // Connecting the curve to channel 0 is what lets the preparation reach it from the roll
    // property.
    ASSERT_TRUE(node->ConnectToChannel(curve, 0));

    KrzFormatWriterV6 writer(manager, exporter, 0, &writeStatus);
    writer.PrepareScene(scene);
    EXPECT_FALSE(leaf->TestFlags(KrzObject::FlagSavable));
    EXPECT_FALSE(marker->TestFlags(KrzObject::FlagSavable));
    // Both numbers match 100 minus the old value: the property goes from 30 to 70 and the curve's
    // key from 40 to 60.
    EXPECT_EQ(roll.GetDouble(), 70.0);
    EXPECT_EQ(curve->KeyGetValue(0), 60.0f);
    // The animation stack is also kept out of the write for a while, so its flag has to be
    // restored with those of the node and marker.
    EXPECT_FALSE(stack->TestFlags(KrzObject::FlagSavable));
    writer.RestoreScene(scene);
    EXPECT_TRUE(leaf->TestFlags(KrzObject::FlagSavable));
    EXPECT_TRUE(marker->TestFlags(KrzObject::FlagSavable));
    EXPECT_TRUE(stack->TestFlags(KrzObject::FlagSavable));
    // The exact old values must return, both on the property and in the curve, since the user's
    // scene goes on being used after the write.
    EXPECT_EQ(roll.GetDouble(), 30.0);
    EXPECT_EQ(curve->KeyGetValue(0), 40.0f);
}

