// The version 7 reader and writer frames: round trips through every encoding, stable bytes,
// passwords, the section order of hand-made files, connections of every kind, cycles and
// damaged files.
#include "../io/KrzIOTestUtil.h"
#include "KrzDocumentCompare.h"

#include "formats/native7/KrzFormatReaderV7.h"
#include "formats/native7/KrzFormatWriterV7.h"
#include "foundation/KrzStatus.h"
#include "io/KrzIOBase.h"
#include "io/KrzIOSettings.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "io/fieldfile/KrzFileHeader.h"
#include "objects/KrzDataType.h"
#include "objects/KrzManager.h"
#include "objects/KrzProperty.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzSceneObjects.h"
#include "scene/scene/KrzShading.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

// Sends scenes through the version 7 writer and reader and compares what comes back, either from a
// scene made by BuildScene or from a file that HandMadeFile puts together section by section.
// Write and Read make a new writer or reader for each call, but all of them report into the
// fixture's one `status`. An error left there makes the next write refuse, so tests clear it
// between steps. The fixed clock goes into each file made by Write, which keeps its bytes
// repeatable.
const std::int32_t kClock[7] = {2024, 5, 6, 7, 8, 9, 10};

std::vector<char> Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sets an option, creating its groups along the path.
template <typename T>
void SetOption(KrzIOSettings* settings, const char* path, const char* typeName, const T& value)
{
    // `at` grows by one part per round and `parent` holds the property found or made in the round
    // before. For "Export|AdvOptGrp|Krz|Password" it runs through "Export", "Export|AdvOptGrp" and
    // "Export|AdvOptGrp|Krz" as groups, then reaches the option itself.
    std::string at;
    KrzProperty parent;
    std::string text(path);
    size_t start = 0;
    while (true) {
        const size_t bar = text.find('|', start);
        const std::string part = text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        at += (at.empty() ? "" : "|") + part;
        KrzProperty here = settings->GetProperty(at.c_str());
        // No bar is left, so this part is the option: it is created only if missing, then set. A
        // second call for the same path therefore just changes the value.
        if (bar == std::string::npos) {
            if (!here.IsValid()) here = settings->AddProperty(parent, part.c_str(), KrzGetDataTypeFromName(typeName), part.c_str(), nullptr);
            // A failed ASSERT leaves only this function; the calling test goes on.
            ASSERT_TRUE(here.IsValid()) << path;
            here.SetAs(value);
            return;
        }
        if (!here.IsValid()) {
            // The first part has no parent yet and must be added as a root group.
            here = parent.IsValid()
                       ? settings->AddPropertyGroup(parent, part.c_str(), KrzGetDataTypeFromName("Compound"), part.c_str())
                       : settings->AddRootPropertyGroup(part.c_str(), KrzGetDataTypeFromName("Compound"), part.c_str());
        }
        parent = here;
        start = bar + 1;
    }
}

class V7FrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The manager comes first because everything else is created in it. Exporter and importer
        // share one settings object, so options below "Export" and "Import" live in the same tree.
        manager = KrzManager::Create();
        settings = KrzIOSettings::Create(manager, "IOSRoot");
        exporter = KrzExporter::Create(manager, "exporter");
        exporter->SetIOSettings(settings);
        importer = KrzImporter::Create(manager, "importer");
        importer->SetIOSettings(settings);
        scene = KrzScene::Create(manager, "scene");
    }
    void TearDown() override
    {
        // Paths whose file was never made or is already gone do no harm, since the result of
        // remove is ignored.
        for (const std::string& path : paths) std::remove(path.c_str());
        if (manager) manager->Destroy();
    }
    std::string Path(const char* stem)
    {
        // Recorded before the file exists, so that TearDown also removes what a failed test leaves
        // behind.
        paths.push_back(krztest::TempPath(stem) + ".krz");
        return paths.back();
    }
    // A three-level tree, a second child of the root, a material on two slots, user properties.
    void BuildScene()
    {
        // The tree is A with B below it and C below B, and D beside A under the root.
        KrzNode* a = KrzNode::Create(manager, "A");
        KrzNode* b = KrzNode::Create(manager, "B");
        KrzNode* c = KrzNode::Create(manager, "C");
        KrzNode* d = KrzNode::Create(manager, "D");
        scene->GetRootNode()->AddChild(a);
        a->AddChild(b);
        b->AddChild(c);
        scene->GetRootNode()->AddChild(d);
        KrzSurfaceMaterial* material = KrzSurfaceMaterial::Create(scene, "Paint");
        // Connected twice on purpose: each connection is a slot of its own, and both must survive
        // the round trip as two equal records.
        a->GetRootProperty().ConnectSourceObject(material);
        a->GetRootProperty().ConnectSourceObject(material);
        KrzProperty number = KrzProperty::Create(b, KrzGetDataTypeFromName("Number"), "Weight");
        // The extra 0x2 shows in the text file: Weight is written with "AU", while Note and
        // Choice, with 0x10 alone, have "U".
        number.ModifyFlag(0x2 | 0x10, true);
        number.SetDouble(2.5);
        KrzProperty text = KrzProperty::Create(c, KrzGetDataTypeFromName("KString"), "Note");
        text.ModifyFlag(0x10, true);
        text.SetString(KrzString("hello"));
        KrzProperty choice = KrzProperty::Create(c, KrzGetDataTypeFromName("Enum"), "Choice");
        choice.ModifyFlag(0x10, true);
        choice.AddEnumValue("a");
        choice.AddEnumValue("b");
        // Index 1 is "b"; the text file stores it as 1 followed by the list "a~b".
        choice.SetEnum(1);
        // The order matters to the expected text of the last test, where A, B, C, D and Paint get
        // the ids 2 to 6 in this order.
        for (KrzObject* object : {static_cast<KrzObject*>(a), static_cast<KrzObject*>(b), static_cast<KrzObject*>(c),
                                  static_cast<KrzObject*>(d), static_cast<KrzObject*>(material)})
            scene->GetRootProperty().ConnectSourceObject(object);
    }
    bool Write(const std::string& path, std::int32_t mode, const char* version = "")
    {
        // The writer starts with whatever `status` holds, so callers that write again after an
        // error must clear it first.
        KrzFormatWriterV7 writer(manager, exporter, mode, 0, &status);
        writer.SetFileVersion(KrzString(version));
        writer.SetCreationTime(kClock);
        // The file has to be created before WriteDocument, which otherwise refuses with "File not
        // created".
        if (!writer.CreateFile(path.c_str())) return false;
        const bool written = writer.WriteDocument(scene);
        // CloseFile stands first so that it runs even when writing failed; the other way round, &&
        // would skip it and leave the file open.
        return writer.CloseFile() && written;
    }
    bool Read(const std::string& path, KrzScene* into, std::int32_t* version = nullptr)
    {
        KrzFormatReaderV7 reader(manager, importer, 0, &status);
        if (!reader.OpenFile(path.c_str())) return false;
        if (version != nullptr) {
            std::int32_t major = 0, minor = 0, revision = 0;
            // Packs the three numbers into one: 7, 5 and 0 give 7 * 1000 + 5 * 100 + 0 = 7500.
            reader.QueryFileVersion(major, minor, revision);
            *version = major * 1000 + minor * 100 + revision;
        }
        return reader.ReadDocument(into);
    }

    KrzManager* manager = nullptr;
    KrzIOSettings* settings = nullptr;
    KrzExporter* exporter = nullptr;
    KrzImporter* importer = nullptr;
    KrzScene* scene = nullptr;
    // Shared by all writers and readers of a test. It keeps the last error until it is cleared.
    KrzStatus status;
    std::vector<std::string> paths;
};

// A file written field by field: the test decides which sections exist and in which order.
class HandMadeFile {
public:
    explicit HandMadeFile(const std::string& path) : mFile(true, &mStatus)
    {
        // Chosen before CreateFile, so the file is in version 7 form from its header on.
        mFile.SetVersion7Mode(true);
        KrzFileHeaderInfo info;
        info.fileVersion = 7500;
        // The writing methods do not look at mOk; a failed creation comes to light only in
        // Close().
        mOk = mFile.CreateFile(path.c_str(), nullptr, false, false, &info);
    }
    KrzFieldFile& File() { return mFile; }
    void Definitions(const std::vector<std::string>& words)
    {
        mFile.BeginWriteField("Definitions");
        mFile.BeginWriteBlock();
        mFile.WriteIntField("Version", 100);
        // The outer Count is the number of types listed. The inner one is a fixed 1 for each type,
        // even in tests that go on to write five models.
        mFile.WriteIntField("Count", static_cast<std::int32_t>(words.size()));
        for (const std::string& word : words) {
            mFile.BeginWriteField("ObjectType");
            mFile.PutString(word.c_str());
            mFile.BeginWriteBlock();
            mFile.WriteIntField("Count", 1);
            mFile.EndWriteBlockAndField();
        }
        mFile.EndWriteBlockAndField();
    }
    void Models(const std::vector<std::pair<std::int64_t, std::string>>& models)
    {
        mFile.BeginWriteField("Objects");
        mFile.BeginWriteBlock();
        // Each record holds the id, the name with the "Model::" prefix and the kind "Null". The
        // prefix is not part of the node's name after reading, so tests look for "Top" and not
        // "Model::Top".
        for (const auto& [id, name] : models) {
            mFile.BeginWriteField("Model");
            mFile.PutInt64(id);
            mFile.PutString(("Model::" + name).c_str());
            mFile.PutString("Null");
            mFile.BeginWriteBlock();
            mFile.WriteIntField("Version", 232);
            mFile.EndWriteBlockAndField();
        }
        mFile.EndWriteBlockAndField();
    }
    // Each connection: kind and its values as text ids and names.
    void Connections(const std::vector<std::vector<std::string>>& records)
    {
        // The first text of a record is its kind and must be there. The others become numbers or
        // strings by their first character, so {"OP", "5", "1", "NoSuchProperty"} is written as
        // "OP", 5, 1, "NoSuchProperty".
        mFile.BeginWriteField("Connections");
        mFile.BeginWriteBlock();
        for (const auto& record : records) {
            mFile.BeginWriteField("C");
            mFile.PutString(record[0].c_str());
            for (size_t i = 1; i < record.size(); ++i) {
                const std::string& value = record[i];
                // isdigit is undefined for negative values, hence the cast. Anything that begins
                // with a digit or '-' must be a full number, as stoll throws on a lone '-'.
                if (!value.empty() && (std::isdigit(static_cast<unsigned char>(value[0])) || value[0] == '-'))
                    mFile.PutInt64(std::stoll(value));
                else
                    mFile.PutString(value.c_str());
            }
            mFile.EndWriteField();
        }
        mFile.EndWriteBlockAndField();
    }
    // If the file was never created, && returns false without trying to close it.
    bool Close() { return mOk && mFile.CloseWithEmbeddedData(nullptr, nullptr); }

private:
    // Declared before mFile, which is given its address: members are built in this order and
    // destroyed in reverse, so the status outlives the file.
    KrzStatus mStatus;
    KrzFieldFile mFile;
    bool mOk = false;
};

// Takes a null node and returns null for it, so calls can be nested to walk down a path and only
// the end result needs a check. Looks at direct children only; the first match wins.
KrzNode* Child(KrzNode* node, const char* name)
{
    for (int i = 0; node != nullptr && i < node->GetChildCount(); ++i)
        if (std::string(node->GetChild(i)->GetName()) == name) return node->GetChild(i);
    return nullptr;
}

} // namespace

TEST_F(V7FrameTest, RoundTripsThroughEveryEncodingReadBackEqual)
{
    BuildScene();
    struct Case {
        std::int32_t mode;
        const char* version;
        std::int32_t fileVersion;
    };
    // The named versions must come back as numbers: "KRZ201400" as 7400 and "KRZ201100" as 7100.
    // Mode 0 is text and mode 1 is binary.
    for (const Case& c : {Case{1, "", 7500}, Case{0, "", 7500}, Case{1, "KRZ201400", 7400}, Case{2, "", 7500},
                          Case{0, "KRZ201100", 7100}}) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + c.version);
        status.Clear();
        const std::string path = Path("round");
        ASSERT_TRUE(Write(path, c.mode, c.version)) << status.Message();
        KrzScene* copy = KrzScene::Create(manager, "copy");
        std::int32_t version = 0;
        ASSERT_TRUE(Read(path, copy, &version)) << status.Message();
        EXPECT_EQ(version, c.fileVersion);
        EXPECT_EQ(krztest::CompareDocuments(scene, copy), "");
        // Looks at single values as well, so that the test does not lean on the comparison alone.
        KrzNode* c3 = Child(Child(Child(copy->GetRootNode(), "A"), "B"), "C");
        ASSERT_NE(c3, nullptr);
        EXPECT_EQ(c3->FindProperty("Choice").GetEnum(), 1);
        KrzNode* a = Child(copy->GetRootNode(), "A");
        // The material stands on both slots of its node.
        EXPECT_EQ(a->GetSrcObjectCount(KrzSurfaceMaterial::ClassId), 2);
        // Only the copy goes; `scene` stays as the source for the remaining cases.
        copy->Destroy(true);
    }
}

TEST_F(V7FrameTest, ConnectionsIntoPropertiesAmongManyReadBackEqual)
{
    // Objects and properties connected to a user property and to a declared one of a node that
    // has many properties without connections: each connection is written once and read back.
    BuildScene();
    KrzNode* b = Child(Child(scene->GetRootNode(), "A"), "B");
    ASSERT_NE(b, nullptr);
    const KrzDataType number = KrzGetDataTypeFromName("Number");
    // Thirty properties without connections surround the two that have some, so a writer that
    // mixes up its place among them would be caught.
    for (int i = 0; i < 30; ++i) {
        KrzProperty filler = KrzProperty::Create(b, number, ("Filler" + std::to_string(i)).c_str());
        filler.ModifyFlag(0x10, true);
    }
    KrzSurfaceMaterial* material = KrzSurfaceMaterial::Create(scene, "Linked");
    scene->GetRootProperty().ConnectSourceObject(material);
    KrzProperty weight = b->FindProperty("Weight");
    ASSERT_TRUE(weight.ConnectSourceObject(material));
    KrzProperty declared = b->GetFirstProperty();
    ASSERT_TRUE(declared.IsValid());
    // A link from property to property: Weight is the source and the node's first property the
    // destination.
    ASSERT_TRUE(declared.ConnectSourceProperty(weight));
    for (std::int32_t mode : {0, 1}) {
        status.Clear();
        const std::string path = Path("linked");
        ASSERT_TRUE(Write(path, mode)) << status.Message();
        KrzScene* copy = KrzScene::Create(manager, "copy");
        ASSERT_TRUE(Read(path, copy)) << status.Message();
        EXPECT_EQ(krztest::CompareDocuments(scene, copy), "") << mode;
        KrzNode* copyB = Child(Child(copy->GetRootNode(), "A"), "B");
        ASSERT_NE(copyB, nullptr);
        // Exactly one source, the material: 0 would mean a lost link and 2 one written twice. The
        // link to the first property leaves from Weight and does not count here.
        EXPECT_EQ(copyB->FindProperty("Weight").GetSourceObjectCountAny(), 1);
        copy->Destroy(true);
    }
}

TEST_F(V7FrameTest, OneSceneWrittenTwiceGivesTheSameBytes)
{
    BuildScene();
    for (std::int32_t mode : {0, 1}) {
        const std::string first = Path("same");
        const std::string second = Path("same");
        ASSERT_TRUE(Write(first, mode)) << status.Message();
        ASSERT_TRUE(Write(second, mode)) << status.Message();
        // Works only because both files carry the creation time kClock; the real time would make
        // them differ.
        EXPECT_EQ(Bytes(first), Bytes(second)) << mode;
    }
}

TEST_F(V7FrameTest, WriterRefusesAfterAnEarlierErrorAndWithoutAFile)
{
    KrzFormatWriterV7 writer(manager, exporter, 1, 0, &status);
    // No file has been created yet either, so this also shows that the null document is reported
    // before the missing file.
    EXPECT_FALSE(writer.WriteDocument(nullptr));
    EXPECT_STREQ(status.Message(), "Invalid document handle");
    status.Clear();
    EXPECT_FALSE(writer.WriteDocument(scene));
    EXPECT_STREQ(status.Message(), "File not created");
    const std::string path = Path("prior");
    ASSERT_TRUE(writer.CreateFile(path.c_str()));
    // Everything else is now in order, so only the earlier error can cause the refusal, and its
    // message must not be overwritten.
    status.SetCode(KrzStatusCode::InvalidParameter, "earlier");
    EXPECT_FALSE(writer.WriteDocument(scene));
    EXPECT_STREQ(status.Message(), "earlier");
}

TEST_F(V7FrameTest, WrongPasswordReadsNoObject)
{
    BuildScene();
    SetOption(settings, "Export|AdvOptGrp|Krz|Password_Enable", "Bool", true);
    SetOption(settings, "Export|AdvOptGrp|Krz|Password", "KString", KrzString("secret"));
    const std::string path = Path("password");
    ASSERT_TRUE(Write(path, 1)) << status.Message();
    // The writer reads its password below "Export" and the reader below "Import", so the two can
    // differ within one settings object.
    SetOption(settings, "Import|AdvOptGrp|FileFormat|Krz|Password", "KString", KrzString("wrong"));
    KrzScene* copy = KrzScene::Create(manager, "copy");
    EXPECT_FALSE(Read(path, copy));
    EXPECT_EQ(status.code, KrzStatusCode::InvalidPassword);
    EXPECT_STREQ(status.Message(), "Wrong password");
    // The failed read must leave the copy empty, as the same copy is used again below with the
    // right password.
    EXPECT_EQ(copy->GetRootNode()->GetChildCount(), 0);
    // The stored password must not leak into the error text.
    EXPECT_EQ(std::string(status.Message()).find("secret"), std::string::npos);

    SetOption(settings, "Import|AdvOptGrp|FileFormat|Krz|Password", "KString", KrzString("secret"));
    status.Clear();
    EXPECT_TRUE(Read(path, copy)) << status.Message();
    EXPECT_EQ(krztest::CompareDocuments(scene, copy), "");
}

TEST_F(V7FrameTest, SectionsAreFoundByNameInAnyOrder)
{
    const std::string path = Path("order");
    HandMadeFile file(path);
    // Connections first, then the objects, then the definitions.
    file.Connections({{"OO", "1", "0"}, {"OO", "2", "1"}});
    file.Models({{1, "Top"}, {2, "Below"}});
    file.Definitions({"Model"});
    ASSERT_TRUE(file.Close());
    ASSERT_TRUE(Read(path, scene)) << status.Message();
    EXPECT_NE(Child(Child(scene->GetRootNode(), "Top"), "Below"), nullptr);
}

TEST_F(V7FrameTest, ConnectionKindsAndEndsThatDoNotResolveAreDropped)
{
    const std::string path = Path("kinds");
    HandMadeFile file(path);
    file.Definitions({"Model"});
    file.Models({{1, "One"}, {2, "Two"}, {3, "Three"}, {4, "Four"}, {5, "Five"}});
    // One, Four and Five should hang below the root. Five depends on the last record alone, which
    // proves that a dropped record does not stop the ones after it.
    file.Connections({
        {"OO", "1", "0"},        // kept
        {"OOX", "2", "0"},       // three letters
        {"oo", "3", "0"},        // lower case
        {"OO", "99", "0"},       // unknown source id
        {"OD", "4", "0"},        // read like OO
        {"OP", "5", "1", "NoSuchProperty"},
        {"OO", "5", "0"},        // still read after the dropped ones
    });
    ASSERT_TRUE(file.Close());
    ASSERT_TRUE(Read(path, scene)) << status.Message();
    KrzNode* root = scene->GetRootNode();
    EXPECT_NE(Child(root, "One"), nullptr);
    EXPECT_EQ(Child(root, "Two"), nullptr);
    EXPECT_EQ(Child(root, "Three"), nullptr);
    EXPECT_NE(Child(root, "Four"), nullptr);
    EXPECT_NE(Child(root, "Five"), nullptr);
    // The count also catches a node that was attached twice or one that was not expected at all.
    EXPECT_EQ(root->GetChildCount(), 3);
}

TEST_F(V7FrameTest, NodeCycleFailsUnlessRelaxedThenItsClosingLinkIsDropped)
{
    const std::string path = Path("cycle");
    HandMadeFile file(path);
    file.Definitions({"Model"});
    file.Models({{1, "P"}, {2, "Q"}});
    // The third link puts P below Q while Q is already below P, which closes the circle.
    file.Connections({{"OO", "1", "0"}, {"OO", "2", "1"}, {"OO", "1", "2"}});
    ASSERT_TRUE(file.Close());
    EXPECT_FALSE(Read(path, scene));

    SetOption(settings, "Import|AdvOptGrp|FileFormat|Krz|RelaxedKrzCheck", "Bool", true);
    status.Clear();
    // A new scene, so that nothing left by the failed read can affect the result.
    KrzScene* relaxed = KrzScene::Create(manager, "relaxed");
    EXPECT_TRUE(Read(path, relaxed)) << status.Message();
    // The relaxed read returns true but still records the dropped link in the status, so true does
    // not mean that no error was met.
    EXPECT_EQ(status.code, KrzStatusCode::InvalidParameter);
    KrzNode* p = Child(relaxed->GetRootNode(), "P");
    ASSERT_NE(p, nullptr);
    KrzNode* q = Child(p, "Q");
    ASSERT_NE(q, nullptr);
    // The first two links hold, giving the root, P and Q in a line; only the one from Q back to P
    // is gone.
    EXPECT_EQ(q->GetChildCount(), 0);
}

TEST_F(V7FrameTest, ReadingIntoAFilledSceneLeavesItsObjectsOut)
{
    BuildScene();
    const std::string path = Path("refill");
    ASSERT_TRUE(Write(path, 1)) << status.Message();
    // Added after the file was written, so it can only be found afterwards if the read kept the
    // scene's former contents.
    KrzNode* old = KrzNode::Create(manager, "Old");
    scene->GetRootNode()->AddChild(old);
    scene->GetRootProperty().ConnectSourceObject(old);
    ASSERT_TRUE(Read(path, scene)) << status.Message();
    EXPECT_EQ(Child(scene->GetRootNode(), "Old"), nullptr);
    EXPECT_NE(Child(scene->GetRootNode(), "A"), nullptr);
}

// Whether a text prefix ends inside an open block: braces outside quotes and comment lines.
bool EndsInsideABlock(const std::vector<char>& bytes, size_t size)
{
    // Goes through the prefix once. For a cut right after `Objects:  {` and `Model: 2, "Model::A`
    // the depth is 1 and the answer is true.
    int depth = 0;
    bool quoted = false;
    bool comment = false;
    bool lineStart = true;
    for (size_t i = 0; i < size; ++i) {
        const char c = bytes[i];
        if (c == '\n') {
            // A line break ends a comment and also an open quote, so an unclosed quote cannot hide
            // braces on later lines.
            comment = false;
            quoted = false;
            lineStart = true;
            continue;
        }
        if (lineStart && c == ';') comment = true;
        // Blanks leave lineStart set, so an indented line such as a tab followed by ";Model::A"
        // still counts as a comment. A semicolon after other text does not.
        if (c != ' ' && c != '\t') lineStart = false;
        if (comment) continue;
        if (c == '"') quoted = !quoted;
        if (!quoted && c == '{') ++depth;
        if (!quoted && c == '}') --depth;
    }
    return depth > 0;
}

// A file cut short never reads as a success with part of the scene: a binary file cut anywhere
// before its footer's code, a text file cut inside its header line or inside any block, fails
// with "File is corrupted" (code 7); any other cut reads the whole scene or fails the same way.
// (A text cut between two top-level records is a smaller well-formed file: the format has no end
// mark to tell, so those cuts are left out.)
TEST_F(V7FrameTest, FilesCutShortFailCleanly)
{
    BuildScene();
    for (std::int32_t mode : {0, 1}) {
        SCOPED_TRACE(mode == 0 ? "text" : "binary");
        const std::string path = Path("whole");
        ASSERT_TRUE(Write(path, mode)) << status.Message();
        const std::vector<char> bytes = Bytes(path);
        // A text cut before the first line break leaves the header line incomplete and must fail.
        // Binary files do not use this value.
        const size_t headerLine = mode == 0 ? std::string(bytes.begin(), bytes.end()).find('\n') : 0;
        // The rest of a binary footer after its code: at most 15 bytes of padding and 144 bytes.
        const size_t footerRest = 159;
        // Cuts spread over the file, each of the first bytes (the magic or header line) and each
        // of the last ones (the closing braces; the footer).
        std::vector<size_t> sizes;
        // Starts with 0, the empty file, and goes on in steps of 89; the next loop adds the sizes
        // 1 to 39.
        for (size_t size = 0; size < bytes.size(); size += 89) sizes.push_back(size);
        for (size_t size = 1; size < 40; ++size) sizes.push_back(size);
        const size_t last = mode == 1 ? footerRest + 24 : 48;
        // Steps by 1 up to 48, then by 5 to 158, then by 1 again to 183 for binary files. So both
        // sides of the limit are tried: with 159 bytes missing the read may succeed, with 160 it
        // must fail. Text files stop at 48.
        for (size_t back = 1; back <= last && back <= bytes.size(); back += back < 48 || back + 3 >= footerRest ? 1 : 5)
            sizes.push_back(bytes.size() - back);
        int failing = 0;
        for (const size_t size : sizes) {
            // In a binary file, more than 159 missing bytes reach into the footer's code or the
            // data before it.
            const bool mustFail = mode == 1 ? size + footerRest < bytes.size()
                                            : size < headerLine || EndsInsideABlock(bytes, size);
            if (mode == 0 && !mustFail) continue;
            const std::string part = Path("cut");
            {
                // The inner block closes the stream, so all bytes are on disk before Read opens
                // the file.
                std::ofstream out(part, std::ios::binary);
                out.write(bytes.data(), static_cast<std::streamsize>(size));
            }
            KrzScene* target = KrzScene::Create(manager, "target");
            status.Clear();
            // Allowed only for binary cuts within the last 159 bytes, and even then the scene must
            // be whole.
            if (Read(part, target)) {
                EXPECT_FALSE(mustFail) << size << " of " << bytes.size();
                EXPECT_EQ(krztest::CompareDocuments(scene, target), "") << size << " of " << bytes.size();
            } else {
                ++failing;
                EXPECT_EQ(status.code, KrzStatusCode::InvalidFile) << size << " " << status.Message();
                // rfind with position 0 can match only at the start, so this asks whether the
                // message begins with the text and lets more follow it.
                EXPECT_EQ(std::string(status.Message()).rfind("File is corrupted", 0), 0u) << size << " " << status.Message();
            }
            target->Destroy(true);
            // Removed at once, as the loop makes many files; TearDown then finds nothing at this
            // path.
            std::remove(part.c_str());
        }
        // `sizes` also counts the text cuts skipped above, so the test cannot pass by skipping
        // most of them.
        EXPECT_GT(failing, static_cast<int>(sizes.size()) / 2);
    }
}

TEST_F(V7FrameTest, ExporterAndImporterChooseTheVersionSevenFormat)
{
    BuildScene();
    const std::string path = Path("front");
    // Uses the exporter and importer themselves instead of Write and Read, so errors are found in
    // their own statuses and not in the fixture's `status`.
    ASSERT_TRUE(exporter->Setup(path.c_str(), -1, settings)) << exporter->GetStatus().Message();
    ASSERT_TRUE(exporter->Export(scene)) << exporter->GetStatus().Message();
    KrzScene* copy = KrzScene::Create(manager, "copy");
    ASSERT_TRUE(importer->Setup(path.c_str(), -1, settings)) << importer->GetStatus().Message();
    ASSERT_TRUE(importer->Import(copy)) << importer->GetStatus().Message();
    std::int32_t major = 0, minor = 0, revision = 0;
    importer->GetFileVersion(major, minor, revision);
    EXPECT_EQ(major, 7);
    EXPECT_EQ(krztest::CompareDocuments(scene, copy), "");
}

TEST_F(V7FrameTest, TextFileHoldsItsSectionsAsExpected)
{
    BuildScene();
    const std::string path = Path("golden");
    ASSERT_TRUE(Write(path, 0)) << status.Message();
    const std::vector<char> bytes = Bytes(path);
    const std::string text(bytes.begin(), bytes.end());
    // The definitions open with their comment lines; the objects and connections follow whole.
    EXPECT_NE(text.find(std::string("\n; Object definitions\n;") + std::string(66, '-') + "\n\nDefinitions:  {\n\tVersion: 100\n\tCount: 3\n"),
              std::string::npos);
    // The count of 4 is the nodes A to D.
    EXPECT_NE(text.find("\tObjectType: \"Model\" {\n\t\tCount: 4\n\t\tPropertyTemplate: \"KrzNode\" {\n\t\t\tProperties70:  {\n"),
              std::string::npos);
    // Connections go level by level: first the children of the root (2 and 5), then those of A (3,
    // and 6 twice for the two slots), last C below B. In each record the source id comes before
    // the destination, so 3,2 puts B under A.
    const std::string golden = "\n; Object properties\n;" + std::string(66, '-') + R"(

Objects:  {
	Model: 2, "Model::A", "Null" {
		Version: 232
		Properties70:  {
			P: "ScalingMax", "Vector3D", "Vector", "",0,0,0
		}
		Shading: Y
		Culling: "CullingOff"
	}
	Model: 3, "Model::B", "Null" {
		Version: 232
		Properties70:  {
			P: "ScalingMax", "Vector3D", "Vector", "",0,0,0
			P: "Weight", "Number", "", "AU",2.5,2.5,2.5
		}
		Shading: Y
		Culling: "CullingOff"
	}
	Model: 4, "Model::C", "Null" {
		Version: 232
		Properties70:  {
			P: "ScalingMax", "Vector3D", "Vector", "",0,0,0
			P: "Note", "KString", "", "U", "hello"
			P: "Choice", "enum", "", "U",1, "a~b"
		}
		Shading: Y
		Culling: "CullingOff"
	}
	Model: 5, "Model::D", "Null" {
		Version: 232
		Properties70:  {
			P: "ScalingMax", "Vector3D", "Vector", "",0,0,0
		}
		Shading: Y
		Culling: "CullingOff"
	}
	Material: 6, "Material::Paint", "" {
		Version: 102
		ShadingModel: "unknown"
		MultiLayer: 0
	}
}

; Object connections
;)" + std::string(66, '-') + R"(

Connections:  {
	
	;Model::A, Model::RootNode
	C: "OO",2,0
	
	;Model::D, Model::RootNode
	C: "OO",5,0
	
	;Model::B, Model::A
	C: "OO",3,2
	
	;Material::Paint, Model::A
	C: "OO",6,2
	
	;Material::Paint, Model::A
	C: "OO",6,2
	
	;Model::C, Model::B
	C: "OO",4,3
}
)";
    // The comparison starts here, so the header and the definitions before it are not held to
    // exact text, apart from the two pieces searched for above.
    const size_t at = text.find("\n; Object properties");
    ASSERT_NE(at, std::string::npos);
    std::istringstream want(golden), got(text.substr(at));
    std::string wanted, line;
    // Goes line by line, so a mismatch names its line, counted from the start of the expected
    // text. Text that ends too early stops the test at the ASSERT.
    for (int number = 1; std::getline(want, wanted); ++number) {
        ASSERT_TRUE(static_cast<bool>(std::getline(got, line))) << "line " << number;
        EXPECT_EQ(line, wanted) << "line " << number;
    }
}
