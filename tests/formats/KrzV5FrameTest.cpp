// The version 5 frame: the layout test by version and "Definitions", whole files written by the
// version 5 writer and read back by the version 5 reader, the older layout's name links (children
// read later, unlisted models, loops), the password, damaged files and the record services.
#include "KrzTestAllocHooks.h"
#include "KrzTestChild.h"
#include "KrzV6FixtureSupport.h"

#include "formats/native5/KrzFormatReaderV5.h"
#include "formats/native5/KrzFormatWriterV5.h"
#include "geometry/KrzLayer.h"
#include "geometry/KrzLayerElement.h"
#include "geometry/KrzMesh.h"
#include "scene/scene/KrzShading.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzNode.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

// Gives the tests two ways to get a file and one way to read it. V5File lets a test lay out the
// sections by hand, with Model as its building block, while WriteV5 sends a scene through the
// version 5 writer; ReadV5 then loads either kind, and ParentOf turns the resulting tree into
// names that can be compared. The helpers work on the manager, importer, exporter, settings and
// status objects of the base fixture. WriteV5 and ReadV5 clear their own status on entry, so a
// check on it after a call speaks of that call alone.
class V5FrameTest : public krztest::V6FileTest {
protected:
    // A file of the given version whose first section `body` writes.
    std::string V5File(const char* name, std::int32_t version, const std::function<void(KrzFieldFile&)>& body,
                       bool binary = false)
    {
        const std::string path = Path(name);
        KrzStatus fileStatus;
        KrzFieldFile file(false, &fileStatus);
        KrzFileHeaderInfo info;
        // The header is first written as 5800 whatever version was asked for; the number is
        // exchanged in the finished file further down.
        info.fileVersion = 5800;
        EXPECT_TRUE(file.CreateFile(path.c_str(), nullptr, binary, false, &info)) << fileStatus.Message();
        body(file);
        EXPECT_TRUE(file.CloseWithEmbeddedData(nullptr, nullptr)) << fileStatus.Message();
        // The exchange is a text replacement, so a binary file keeps 5800 whatever version the
        // caller passed.
        if (version != 5800 && !binary) {
            // The field file writes only the versions it knows: older ones are patched in.
            std::ifstream in(path);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            in.close();
            const std::size_t at = text.find("KRZVersion: 5800");
            EXPECT_NE(at, std::string::npos);
            // "KRZVersion: " is 12 characters long, so at + 12 is the first digit and the four
            // digits 5800 are replaced. The versions the tests pass have four digits too, such as
            // 5000 or 4999, and the text keeps its length.
            if (at != std::string::npos) text.replace(at + 12, 4, std::to_string(version));
            // The unnamed stream is destroyed at the end of this statement, which flushes and
            // closes the file before its path goes back to the caller.
            std::ofstream(path, std::ios::trunc) << text;
        }
        return path;
    }

    // Writes one model record. The name is passed with its "Model::" prefix, while the scenes read
    // back are searched by the bare name, so "Model::Top" is looked up as "Top".
    static void Model(KrzFieldFile& file, const char* name, std::initializer_list<const char*> children = {})
    {
        file.BeginWriteField("Model");
        file.PutString(name);
        file.BeginWriteBlock();
        file.WriteIntField("Version", 194);
        // Without names no "Children" field is written at all, which is not the same as an empty
        // one. The object layout test relies on this: its models carry no links of their own.
        if (children.size() > 0) {
            file.BeginWriteField("Children");
            for (const char* child : children) file.PutString(child);
            file.EndWriteField();
        }
        file.EndWriteBlockAndField();
    }

    // Writes the scene with a fresh writer. True means that the create, the document and the close
    // all succeeded; the reason for a failure is left in writeStatus.
    bool WriteV5(KrzScene* scene, const std::string& path)
    {
        writeStatus.Clear();
        KrzFormatWriterV5 writer(manager, exporter, 0, &writeStatus);
        if (!writer.CreateFile(path.c_str())) return false;
        const bool written = writer.WriteDocument(scene);
        // CloseFile stands first because && stops at the first false: the other way round, a
        // failed WriteDocument would leave the file without its close.
        return writer.CloseFile() && written;
    }

    // Reads with a fresh reader for each call, so a test can change a setting between two reads of
    // the same file. The file is closed before the result of ReadDocument is returned, whether the
    // read worked or not.
    bool ReadV5(KrzScene* scene, const std::string& path)
    {
        status.Clear();
        KrzFormatReaderV5 reader(manager, importer, 0, &status);
        if (!reader.OpenFile(path.c_str())) return false;
        // The answer is not looked at here; LayoutFollowsVersionAndDefinitions checks it by
        // itself.
        reader.GetOptions(true);
        const bool read = reader.ReadDocument(scene);
        reader.CloseFile();
        return read;
    }

    // The name of the node's parent ("" for none).
    static std::string ParentOf(KrzScene* scene, const char* name)
    {
        // The search goes below the direct children: nodes such as "Hand", two levels down, are
        // found from the root. A node that is not found gives "" as well, so a lost node and a
        // wrongly linked one both fail a comparison with an expected parent.
        KrzNode* node = scene->GetRootNode()->FindChild(name, true);
        if (node == nullptr || node->GetParent() == nullptr) return "";
        // The root gets a fixed marker in place of its own name, so no test depends on what the
        // root is called.
        return node->GetParent() == scene->GetRootNode() ? "<root>" : node->GetParent()->GetName();
    }
};

// Each allocation of an open failing in turn, the reader made inside the run: the open answers
// false for memory, or true with the file's camera resolution, never with another.
TEST_F(V5FrameTest, OpenKeepsTheFilesCameraResolutionOrFailsForMemory)
{
    const std::string path = Path("camera.krz");
    {
        // This block ends the life of the writing file and its status before the first open, so
        // the runs below touch only the reader.
        KrzStatus fileStatus;
        KrzFieldFile file(false, &fileStatus);
        KrzFileHeaderInfo info;
        info.fileVersion = 5800;
        info.cameraResolution.present = true;
        info.cameraResolution.cameraName = "Cam";
        info.cameraResolution.resolutionMode = "Custom";
        info.cameraResolution.width = 640;
        info.cameraResolution.height = 480;
        ASSERT_TRUE(file.CreateFile(path.c_str(), nullptr, false, false, &info)) << fileStatus.Message();
        Model(file, "Model::A");
        ASSERT_TRUE(file.CloseWithEmbeddedData(nullptr, nullptr)) << fileStatus.Message();
    }
    int opened = 0;
    int refused = 0;
    // One attempt, with its own status and reader, so nothing carries over from one failed
    // allocation to the next. The index only labels the messages.
    const auto openOnce = [&](int index) {
        KrzStatus openStatus;
        KrzFormatReaderV5 reader(manager, importer, 0, &openStatus);
        const bool open = reader.OpenFile(path.c_str());
        // Holds the failures back while the results are checked: the strings and the test messages
        // below allocate too, and a failure there would say nothing about the open. It comes after
        // OpenFile so that making the reader and opening the file stay exposed.
        krztest::KrzAllocFailurePause pause;
        if (open) {
            ++opened;
            KrzString camera;
            KrzString mode;
            double width = 0;
            double height = 0;
            ASSERT_TRUE(reader.QueryCameraResolution(camera, mode, width, height)) << index;
            EXPECT_STREQ(camera.Text(), "Cam") << index;
            EXPECT_STREQ(mode.Text(), "Custom") << index;
            EXPECT_EQ(width, 640) << index;
            EXPECT_EQ(height, 480) << index;
            reader.CloseFile();
        } else {
            ++refused;
            EXPECT_EQ(openStatus.code, KrzStatusCode::InsufficientMemory) << index << " " << openStatus.Message();
        }
    };
    // Once untouched first: what the first open builds for good is no run's leak.
    openOnce(-1);
    const krztest::KrzFailEachResult result = krztest::KrzFailEachAllocation(openOnce);
    EXPECT_TRUE(result.completed);
    // At least one failed allocation must have stopped an open; otherwise the branch that checks
    // the status was never run.
    EXPECT_GT(refused, 0);
    // The untouched call already counts as one, so more than 1 means that at least one of the
    // counted runs opened the file as well.
    EXPECT_GT(opened, 1);
}

TEST_F(V5FrameTest, LayoutFollowsVersionAndDefinitions)
{
    struct Case {
        std::int32_t version;
        bool definitions;
        bool legacy;
    };
    // Below 5800 the layout is the older one even with "Definitions" (5700), and above it the
    // newer one even without (5801). Only at exactly 5800 does the section decide: with it the
    // newer layout, without it the older.
    const Case cases[] = {{5000, false, true}, {5800, true, false}, {5800, false, true}, {5801, false, false},
                          {5700, true, true}, {4999, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + (c.definitions ? " with definitions" : ""));
        const std::string path = V5File("layout.krz", c.version, [&](KrzFieldFile& file) {
            if (c.definitions) krztest::WriteV6Definitions(file, {"Model"});
            Model(file, "Model::A");
        });
        KrzFormatReaderV5 reader(manager, importer, 0, &status);
        ASSERT_TRUE(reader.OpenFile(path.c_str())) << status.Message();
        EXPECT_TRUE(reader.GetOptions(true)) << status.Message();
        EXPECT_EQ(reader.GetFieldFile()->IsLegacyLayout(), c.legacy);
        reader.CloseFile();
    }
    const std::string path = V5File("split.krz", 5800, [](KrzFieldFile&) {});
    KrzFormatReaderV5 reader(manager, importer, 0, &status);
    ASSERT_TRUE(reader.OpenFile(path.c_str()));
    // Starting from -1 makes a part that was never set visible; with 0 as the start, the expected
    // revision 0 would pass by accident.
    std::int32_t major = -1, minor = -1, revision = -1;
    EXPECT_TRUE(reader.QueryFileVersion(major, minor, revision));
    EXPECT_EQ(major, 5);
    EXPECT_EQ(minor, 8);
    EXPECT_EQ(revision, 0);
    reader.CloseFile();
    // Version parts of zero or below count as the older layout even though the last argument is
    // true.
    EXPECT_TRUE(KrzFormatReaderV5::IsLegacyVersion(0, 0, 0, true));
    EXPECT_TRUE(KrzFormatReaderV5::IsLegacyVersion(-1, 0, -1, true));
}

TEST_F(V5FrameTest, WrittenSceneReadsBackWithHierarchyMeshAndTargets)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* body = KrzNode::Create(scene, "Body");
    KrzNode* arm = KrzNode::Create(scene, "Arm");
    KrzNode* hand = KrzNode::Create(scene, "Hand");
    KrzNode* eye = KrzNode::Create(scene, "Eye");
    scene->GetRootNode()->AddChild(body);
    scene->GetRootNode()->AddChild(eye);
    body->AddChild(arm);
    arm->AddChild(hand);
    eye->SetTarget(hand);
    eye->SetVisibility(false);
    KrzMesh* mesh = KrzMesh::Create(scene, "");
    mesh->InitControlPoints(3);
    // Point i is (i, 2i, 0.5, 1), so no two points are alike; the last one, i = 2, has y = 4.0,
    // the value checked after the read.
    for (int i = 0; i < 3; ++i) mesh->SetControlPointAt(KrzVector4(i, 2.0 * i, 0.5, 1.0), i);
    mesh->OpenPolygon();
    for (int c : {0, 1, 2}) mesh->AppendPolygonCorner(c);
    mesh->ClosePolygon();
    body->SetNodeAttribute(mesh);

    const std::string path = Path("scene.krz");
    ASSERT_TRUE(WriteV5(scene, path)) << writeStatus.Message();
    {
        // The older layout: no object definitions, header version 5800.
        KrzFieldFile file(false, &status);
        // Opened as a plain field file, without the reader, to see what is really in the file and
        // not what the reader makes of it.
        ASSERT_TRUE(file.OpenFile(path.c_str(), nullptr, false, false, nullptr));
        EXPECT_EQ(file.GetFileVersion(), 5800);
        ASSERT_TRUE(file.ReadFirstSection());
        EXPECT_EQ(file.CountFieldInstances("Definitions"), 0);
        // Body, Arm, Hand and Eye make 4 records, so the scene's root node is not written as a
        // model.
        EXPECT_EQ(file.CountFieldInstances("Model"), 4);
        file.EndSection();
        file.CloseWithEmbeddedData(nullptr, nullptr);
    }
    // The second scene starts without nodes of its own, so what is found under its root can only
    // have come from the file.
    KrzScene* copy = KrzScene::Create(manager, "copy");
    ASSERT_TRUE(ReadV5(copy, path)) << status.Message();
    EXPECT_EQ(ParentOf(copy, "Body"), "<root>");
    EXPECT_EQ(ParentOf(copy, "Arm"), "Body");
    EXPECT_EQ(ParentOf(copy, "Hand"), "Arm");
    EXPECT_EQ(ParentOf(copy, "Eye"), "<root>");
    KrzNode* readEye = copy->GetRootNode()->FindChild("Eye", true);
    ASSERT_NE(readEye, nullptr);
    ASSERT_NE(readEye->GetTarget(), nullptr);
    // The target is compared by name because the copy holds a different node object from the one
    // the first scene pointed to.
    EXPECT_STREQ(readEye->GetTarget()->GetName(), "Hand");
    EXPECT_FALSE(readEye->GetVisibility());
    KrzNode* readBody = copy->GetRootNode()->FindChild("Body", true);
    ASSERT_NE(readBody, nullptr);
    KrzMesh* readMesh = readBody->GetMesh();
    ASSERT_NE(readMesh, nullptr);
    ASSERT_EQ(readMesh->GetControlPointsCount(), 3);
    EXPECT_EQ(readMesh->GetPolygonCount(), 1);
    EXPECT_DOUBLE_EQ(readMesh->GetControlPointAt(2).y, 4.0);
}

TEST_F(V5FrameTest, OlderLayoutLinksChildrenByName)
{
    // "Top" names "Late", which the file holds after it; "Loose" is nobody's child.
    const std::string path = V5File("links.krz", 5000, [](KrzFieldFile& file) {
        // "Model::Nobody" matches no record in the file. Such a name must neither fail the read
        // nor create a node, which the last check of this test confirms.
        Model(file, "Model::Top", {"Model::Late", "Model::Nobody"});
        Model(file, "Model::Loose");
        Model(file, "Model::Late");
    });
    KrzScene* scene = KrzScene::Create(manager, "scene");
    ASSERT_TRUE(ReadV5(scene, path)) << status.Message();
    EXPECT_EQ(ParentOf(scene, "Late"), "Top");
    EXPECT_EQ(ParentOf(scene, "Top"), "<root>");
    EXPECT_EQ(ParentOf(scene, "Loose"), "<root>");
    EXPECT_EQ(scene->GetRootNode()->FindChild("Nobody", true), nullptr);
}

TEST_F(V5FrameTest, NamesFormingALoopAreReportedUnlessRelaxed)
{
    const std::string path = V5File("loop.krz", 5000, [](KrzFieldFile& file) {
        // Each model is the other's child, so neither could be reached from the root if both links
        // were kept.
        Model(file, "Model::A", {"Model::B"});
        Model(file, "Model::B", {"Model::A"});
    });
    KrzScene* scene = KrzScene::Create(manager, "scene");
    EXPECT_FALSE(ReadV5(scene, path));
    EXPECT_EQ(status.code, KrzStatusCode::MalformedScene);
    // The reader inside ReadV5 is made anew, so the changed setting applies to the next call. The
    // relaxed read has to succeed and leave both nodes findable under the root, which means the
    // loop cannot survive intact.
    settings->SetBoolProp("Import|AdvOptGrp|FileFormat|Krz|RelaxedKrzCheck", true);
    EXPECT_TRUE(ReadV5(scene, path)) << status.Message();
    EXPECT_NE(scene->GetRootNode()->FindChild("A", true), nullptr);
    EXPECT_NE(scene->GetRootNode()->FindChild("B", true), nullptr);
}

TEST_F(V5FrameTest, ObjectLayoutReadsLikeItsOlderTwin)
{
    // The same three models: by children names in the older layout, by connections in the 5.8 one
    // (whose "Definitions" leaves out "Light": its records are not read).
    const std::string legacy = V5File("twin-old.krz", 5800, [](KrzFieldFile& file) {
        Model(file, "Model::Top", {"Model::Mid"});
        Model(file, "Model::Mid", {"Model::Leaf"});
        Model(file, "Model::Leaf");
    });
    const std::string objects = V5File("twin-new.krz", 5800, [](KrzFieldFile& file) {
        krztest::WriteV6Definitions(file, {"Model", "Model"});
        file.BeginWriteField("Objects");
        file.BeginWriteBlock();
        // The order is neither parent first nor child first, so a correct tree can come only from
        // the connections and not from the order of the records.
        for (const char* name : {"Model::Leaf", "Model::Top", "Model::Mid"}) Model(file, name);
        file.BeginWriteField("Light");
        file.PutString("Light::Lamp");
        file.BeginWriteBlock();
        // Two blocks are open at this point: the first call ends "Light", the second one
        // "Objects". With one call fewer, "Connections" would land inside "Objects".
        file.EndWriteBlockAndField();
        file.EndWriteBlockAndField();
        file.BeginWriteField("Connections");
        file.BeginWriteBlock();
        // Each pair is child first, then parent. "Model::Scene" stands for the root, so Top hangs
        // directly under it and no node called "Scene" may appear. "Model::Gone" has no record,
        // and its link must be passed over without failing the read.
        const char* links[][2] = {{"Model::Top", "Model::Scene"}, {"Model::Mid", "Model::Top"}, {"Model::Leaf", "Model::Mid"},
                                  {"Model::Gone", "Model::Top"}};
        for (const auto& link : links) {
            file.BeginWriteField("Connect");
            file.PutString("OO");
            file.PutString(link[0]);
            file.PutString(link[1]);
            file.EndWriteField();
        }
        file.EndWriteBlockAndField();
    });
    // The same checks run on both files, each read into a new scene, so a difference between the
    // two layouts shows up as a failure in one trace only.
    for (const std::string& path : {legacy, objects}) {
        SCOPED_TRACE(path);
        KrzScene* scene = KrzScene::Create(manager, "scene");
        ASSERT_TRUE(ReadV5(scene, path)) << status.Message();
        EXPECT_EQ(ParentOf(scene, "Top"), "<root>");
        EXPECT_EQ(ParentOf(scene, "Mid"), "Top");
        EXPECT_EQ(ParentOf(scene, "Leaf"), "Mid");
        // The argument true counts descendants at all depths: Top, Mid and Leaf give 3, although
        // the root has only one direct child. The link from "Model::Gone" would make it 4 if it
        // created a node.
        EXPECT_EQ(scene->GetRootNode()->GetChildCount(true), 3);
        EXPECT_EQ(scene->GetRootNode()->FindChild("Scene", true), nullptr);
    }
}

TEST_F(V5FrameTest, ImporterPicksTheVersion5Reader)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* parent = KrzNode::Create(scene, "Parent");
    scene->GetRootNode()->AddChild(parent);
    parent->AddChild(KrzNode::Create(scene, "Child"));
    const std::string path = Path("import.krz");
    ASSERT_TRUE(WriteV5(scene, path)) << writeStatus.Message();
    KrzImporter* reader = KrzImporter::Create(manager, "reader");
    // No reader is named anywhere in this test; the importer has to find the right one from the
    // file itself.
    ASSERT_TRUE(reader->Setup(path.c_str(), -1, settings));
    KrzScene* copy = KrzScene::Create(manager, "copy");
    ASSERT_TRUE(reader->Import(copy)) << reader->GetStatus().Message();
    std::int32_t major = 0, minor = 0, revision = 0;
    reader->GetFileVersion(major, minor, revision);
    // Puts the parts together again as the header holds them: 5 * 1000 + 8 * 100 + 0 = 5800.
    EXPECT_EQ(major * 1000 + minor * 100 + revision, 5800);
    // The importer goes away before the scene is examined, so the nodes it read must not depend on
    // it.
    reader->Destroy();
    EXPECT_EQ(ParentOf(copy, "Child"), "Parent");
    EXPECT_EQ(ParentOf(copy, "Parent"), "<root>");
}

TEST_F(V5FrameTest, WrongPasswordLeavesAnEmptyScene)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    scene->GetRootNode()->AddChild(KrzNode::Create(scene, "Secret"));
    ASSERT_TRUE(settings->SetBoolProp("Export|AdvOptGrp|Krz|Password_Enable", true));
    ASSERT_TRUE(settings->SetStringProp("Export|AdvOptGrp|Krz|Password", KrzString("open sesame")));
    const std::string path = Path("locked.krz");
    ASSERT_TRUE(WriteV5(scene, path)) << writeStatus.Message();
    KrzScene* copy = KrzScene::Create(manager, "copy");
    KrzNode::Create(copy, "Stale");
    // The import password lives under its own path in the settings, apart from the export one, so
    // the file stays locked with the first password while the reader is given another.
    settings->SetStringProp("Import|AdvOptGrp|FileFormat|Krz|Password", KrzString("wrong"));
    EXPECT_FALSE(ReadV5(copy, path));
    EXPECT_EQ(status.code, KrzStatusCode::InvalidPassword);
    EXPECT_EQ(copy->GetRootNode()->GetChildCount(), 0);
    EXPECT_EQ(copy->GetRootNode()->FindChild("Stale", true), nullptr);
    // The same file and the same scene are used again: a refused password must leave both in a
    // state from which the right one still works.
    settings->SetStringProp("Import|AdvOptGrp|FileFormat|Krz|Password", KrzString("open sesame"));
    EXPECT_TRUE(ReadV5(copy, path)) << status.Message();
    EXPECT_NE(copy->GetRootNode()->FindChild("Secret", true), nullptr);
}

TEST_F(V5FrameTest, CutFileFailsAsCorrupted)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    for (const char* name : {"A", "B", "C"}) scene->GetRootNode()->AddChild(KrzNode::Create(scene, name));
    const std::string path = Path("whole.krz");
    ASSERT_TRUE(WriteV5(scene, path)) << writeStatus.Message();
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    // Every cut inside the records (the last bytes are the file's closing footer).
    for (std::size_t keep = 100; keep + 200 < bytes.size(); keep += bytes.size() / 12) {
        SCOPED_TRACE(keep);
        const std::string cut = Path("cut.krz");
        // The unnamed stream closes at the end of the statement, so the shortened file is complete
        // on disk before the reader opens it.
        std::ofstream(cut, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(keep));
        KrzScene* copy = KrzScene::Create(manager, "copy");
        status.Clear();
        // ReadV5 is not used here because its false does not tell a refused open from a failed
        // read, and only the read is checked for InvalidFile.
        KrzFormatReaderV5 reader(manager, importer, 0, &status);
        if (!reader.OpenFile(cut.c_str())) continue;  // refused at the header: also a failure
        EXPECT_FALSE(reader.ReadDocument(copy));
        EXPECT_EQ(status.code, KrzStatusCode::InvalidFile);
        reader.CloseFile();
    }
}

// A disk that fills up anywhere in the write: false, a status, and the previous file unchanged.
TEST_F(V5FrameTest, WriteThatCannotReachTheDiskKeepsThePreviousFile)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    for (int i = 0; i < 20; ++i) scene->GetRootNode()->AddChild(KrzNode::Create(scene, ('N' + std::to_string(i)).c_str()));
    const std::string path = Path("full.krz");
    const std::string probe = Path("probe.krz");
    // A trial write gives the full size, from which the limits below are derived. The trial file
    // is removed afterwards, as only its length matters.
    ASSERT_TRUE(WriteV5(scene, probe)) << writeStatus.Message();
    const std::int64_t size = static_cast<std::int64_t>(std::filesystem::file_size(probe));
    std::filesystem::remove(probe);
    std::ofstream(path, std::ios::binary) << "previous";
    // The size limit holds for a whole process, so it is set in a child and cannot disturb the
    // other tests. The findings come back as one string, and an empty one means that nothing went
    // wrong.
    const std::string failure = krztest::KrzRunInChild([&]() -> std::string {
        std::string failures;
        // Starts with no room at all and stays more than 8 bytes short of the full size. At 2300
        // bytes the step is 100 and the limits run from 0 to 2200. The minimum step of 1 keeps the
        // loop moving should size / 23 come out as 0.
        for (std::int64_t limit = 0; limit + 8 < size; limit += std::max<std::int64_t>(1, size / 23)) {
            if (!krztest::KrzSetFileSizeLimit(limit)) return "no file-size limit";
            const bool written = WriteV5(scene, path);
            // The limit is lifted before anything else is done, so it covers the write under test
            // and nothing after it.
            krztest::KrzSetFileSizeLimit(-1);
            const std::string at = " at " + std::to_string(limit) + ";";
            if (written) failures += " answered true" + at;
            if (writeStatus.code == KrzStatusCode::Success) failures += " status 0" + at;
            std::ifstream in(path, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (bytes != "previous") failures += " previous file changed" + at;
        }
        // The same scene must go through once the limit is gone, which shows that the refusals
        // came from the limit and not from the scene or the path.
        if (!WriteV5(scene, path)) failures += " the write without a limit failed";
        return failures;
    });
    EXPECT_EQ(failure, "");
}

TEST_F(V5FrameTest, DocumentChecksAndNestedBody)
{
    KrzFormatReaderV5 reader(manager, importer, 0, &status);
    // No file is open in either call, so this pair also fixes the order of the checks: a null
    // scene is reported before the missing file.
    EXPECT_FALSE(reader.ReadDocument(nullptr));
    EXPECT_STREQ(status.Message(), "Invalid document handle");
    KrzScene* scene = KrzScene::Create(manager, "scene");
    EXPECT_FALSE(reader.ReadDocument(scene));
    EXPECT_STREQ(status.Message(), "File not opened");

    // A body written inline into a caller's open file ends no section: the caller goes on.
    scene->GetRootNode()->AddChild(KrzNode::Create(scene, "Inline"));
    const std::string path = V5File("inline.krz", 5800, [&](KrzFieldFile& file) {
        // CreateFile is never called on this writer. WriteBody works on the file it is handed,
        // which stays under the control of the caller.
        KrzFormatWriterV5 writer(manager, exporter, 0, &writeStatus);
        file.BeginWriteField("PoseScene");
        file.BeginWriteBlock();
        EXPECT_TRUE(writer.WriteBody(scene, &file)) << writeStatus.Message();
        file.EndWriteBlockAndField();
        // Written after the body on purpose: it reaches the section only if WriteBody left that
        // section open.
        file.WriteIntField("After", 7);
    });
    KrzFieldFile file(false, &status);
    ASSERT_TRUE(file.OpenFile(path.c_str(), nullptr, false, false, nullptr));
    ASSERT_TRUE(file.ReadFirstSection());
    // The default is 0, so reading 7 proves that the field is there. It lies behind "PoseScene" in
    // the file, yet can be read first because fields are looked up by name.
    EXPECT_EQ(file.ReadIntField("After", 0), 7);
    ASSERT_TRUE(file.FindField("PoseScene"));
    ASSERT_TRUE(file.EnterFieldBlock());
    // The layout has to be set by hand, since this file was opened directly and not through the
    // reader, which otherwise works it out from the version and "Definitions".
    file.SetLegacyLayout(true);
    KrzScene* copy = KrzScene::Create(manager, "copy");
    EXPECT_TRUE(reader.Read(copy, &file)) << status.Message();
    EXPECT_NE(copy->GetRootNode()->FindChild("Inline", true), nullptr);
    // Undoes the steps above in reverse: out of the block, off the field, out of the section, and
    // only then the close.
    file.LeaveFieldBlock();
    file.ReleaseField();
    file.EndSection();
    file.CloseWithEmbeddedData(nullptr, nullptr);
}

TEST_F(V5FrameTest, EqualTexturesMergeIntoTheFirst)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    // "first" and its twin agree in both name and file, while "other" differs in both, so exactly
    // one of the three textures is a duplicate.
    KrzFileTexture* first = KrzFileTexture::Create(scene, "first");
    KrzFileTexture* other = KrzFileTexture::Create(scene, "other");
    KrzFileTexture* twin = KrzFileTexture::Create(scene, "first");
    first->SetFileName("wood.png");
    other->SetFileName("stone.png");
    twin->SetFileName("wood.png");
    KrzMesh* mesh = KrzMesh::Create(scene, "");
    mesh->InitControlPoints(3);
    mesh->AppendLayer();
    // The twin stands in a channel other than diffuse and in a material's colour.
    auto* element = KrzLayerElementTexture::Create(mesh, "");
    element->GetDirectArray()->Add(twin);
    element->GetDirectArray()->Add(other);
    mesh->LayerAt(0)->SetTextureElement(KrzTextureChannelFirst + 3, element);
    KrzSurfacePhong* material = KrzSurfacePhong::Create(scene, "paint");
    material->DiffuseColor.ConnectSourceObject(twin);
    KrzNode* node = KrzNode::Create(scene, "Body");
    node->SetNodeAttribute(mesh);
    scene->GetRootNode()->AddChild(node);

    // No file is opened: the merge works on the scene it is given.
    KrzFormatReaderV5 reader(manager, importer, 0, &status);
    EXPECT_EQ(reader.MergeDuplicateTextures(*scene), 1);
    EXPECT_EQ(scene->GetTextureCount(), 2);
    // The array keeps its two entries in their places; only the pointer to the twin is exchanged,
    // so indices into the array still mean the same texture.
    EXPECT_EQ(element->GetDirectArray()->GetAt(0), first);
    EXPECT_EQ(element->GetDirectArray()->GetAt(1), other);
    EXPECT_TRUE(material->DiffuseColor.IsConnectedSourceObject(first));
    // A second pass finds nothing more, so the first one left no duplicate behind.
    EXPECT_EQ(reader.MergeDuplicateTextures(*scene), 0);
}

// Each destination of a duplicate ends up holding the kept texture once, whether the kept one
// already had it among few destinations, among many, or not at all.
TEST_F(V5FrameTest, DestinationsOfADuplicateHoldTheKeptTextureOnce)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    // The number of materials that already hold the kept texture before the merge. The rounds
    // share one scene, so textures and materials of earlier rounds are still there in later ones.
    for (const int keptDestinations : {1, 3, 40}) {
        KrzFileTexture* first = KrzFileTexture::Create(scene, "first");
        KrzFileTexture* twin = KrzFileTexture::Create(scene, "first");
        first->SetFileName("wood.png");
        twin->SetFileName("wood.png");
        std::vector<KrzSurfacePhong*> shared;
        for (int i = 0; i < keptDestinations; ++i) {
            shared.push_back(KrzSurfacePhong::Create(scene, "shared"));
            ASSERT_TRUE(shared.back()->DiffuseColor.ConnectSourceObject(first));
        }
        // The twin shares the last of them and has one of its own.
        ASSERT_TRUE(shared.back()->DiffuseColor.ConnectSourceObject(twin));
        KrzSurfacePhong* own = KrzSurfacePhong::Create(scene, "own");
        ASSERT_TRUE(own->DiffuseColor.ConnectSourceObject(twin));

        KrzFormatReaderV5 reader(manager, importer, 0, &status);
        // One merge in each round, although the kept textures of earlier rounds are still in the
        // scene. Had the first of them remained "wood.png", the second round would find two
        // duplicates.
        EXPECT_EQ(reader.MergeDuplicateTextures(*scene), 1) << keptDestinations;
        for (KrzSurfacePhong* material : shared) {
            ASSERT_EQ(material->DiffuseColor.GetSourceObjectCountAny(), 1) << keptDestinations;
            EXPECT_EQ(material->DiffuseColor.GetSourceObjectAt(0), first) << keptDestinations;
        }
        ASSERT_EQ(own->DiffuseColor.GetSourceObjectCountAny(), 1) << keptDestinations;
        EXPECT_EQ(own->DiffuseColor.GetSourceObjectAt(0), first) << keptDestinations;
        EXPECT_TRUE(scene->GetRootProperty().IsConnectedSourceObject(first)) << keptDestinations;
        // The next round's textures differ from this one's.
        first->SetFileName(("done" + std::to_string(keptDestinations) + ".png").c_str());
    }
}

TEST_F(V5FrameTest, EqualMaterialsMergeIntoTheFirst)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzSurfacePhong* first = KrzSurfacePhong::Create(scene, "paint");
    KrzSurfacePhong* twin = KrzSurfacePhong::Create(scene, "paint");
    KrzSurfacePhong* other = KrzSurfacePhong::Create(scene, "paint");
    // All three materials share the name "paint", and this value alone sets the third apart, so an
    // equal name must not be enough for a merge.
    other->ShininessExponent.SetDouble(77.0);
    KrzMesh* mesh = KrzMesh::Create(scene, "");
    mesh->InitControlPoints(3);
    mesh->AppendLayer();
    auto* element = KrzLayerElementMaterial::Create(mesh, "");
    element->GetDirectArray()->Add(twin);
    element->GetDirectArray()->Add(other);
    mesh->LayerAt(0)->SetMaterialElement(element);
    KrzNode* node = KrzNode::Create(scene, "Body");
    node->SetNodeAttribute(mesh);
    // The twin is used in two places, in the layer's array and on the node, and both must lead to
    // the first material afterwards.
    node->GetRootProperty().ConnectSourceObject(twin);
    scene->GetRootNode()->AddChild(node);

    KrzFormatReaderV5 reader(manager, importer, 0, &status);
    EXPECT_EQ(reader.MergeDuplicateMaterials(*scene), 1);
    EXPECT_EQ(scene->GetMaterialCount(), 2);
    EXPECT_EQ(element->GetDirectArray()->GetAt(0), first);
    EXPECT_EQ(element->GetDirectArray()->GetAt(1), other);
    EXPECT_TRUE(node->GetRootProperty().IsConnectedSourceObject(first));
}

// Duplicates go in the order of the comparison, kept objects first to last: a property holding
// the duplicates of two textures takes the kept ones in the scene's order, whatever order their
// file names would sort in.
TEST_F(V5FrameTest, DuplicatesLeaveInTheOrderOfTheComparison)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    // Entry 3 is a duplicate of 0 and entry 2 a duplicate of 1, so the duplicates stand in the
    // opposite order to the textures that are kept.
    const char* files[] = {"first.png", "second.png", "second.png", "first.png"};
    std::vector<KrzFileTexture*> textures;
    for (const char* file : files) {
        textures.push_back(KrzFileTexture::Create(scene, file));
        textures.back()->SetFileName(file);
    }
    KrzSurfacePhong* material = KrzSurfacePhong::Create(scene, "paint");
    // The property holds 2 and then 3. Replacing them where they stand would give 1, 0; the checks
    // expect 0, 1, because the duplicates of the first kept texture are dealt with before those of
    // the second.
    ASSERT_TRUE(material->DiffuseColor.ConnectSourceObject(textures[2]));
    ASSERT_TRUE(material->DiffuseColor.ConnectSourceObject(textures[3]));

    KrzFormatReaderV5 reader(manager, importer, 0, &status);
    EXPECT_EQ(reader.MergeDuplicateTextures(*scene), 2);
    ASSERT_EQ(material->DiffuseColor.GetSourceObjectCountAny(), 2);
    EXPECT_EQ(material->DiffuseColor.GetSourceObjectAt(0), textures[0]);
    EXPECT_EQ(material->DiffuseColor.GetSourceObjectAt(1), textures[1]);
    ASSERT_EQ(scene->GetTextureCount(), 2);
    EXPECT_EQ(scene->GetTexture(0), textures[0]);
    EXPECT_EQ(scene->GetTexture(1), textures[1]);
}

// The merge pairs every duplicate with the same object as comparing it with every earlier one
// would: among materials of two classes with shared, differing and signed-zero colours, and
// textures whose file names repeat with other settings differing.
TEST_F(V5FrameTest, DuplicatesPairAsWithEveryEarlierObject)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    struct MaterialRow {
        bool phong;
        double red;
        double shininess;  // Phong only
        double diffuseFactor;
    };
    // Counted from 0, rows 2 and 9 repeat 0, row 6 repeats 1, row 7 repeats 3, and rows 5 and 11
    // repeat 4 and 10 but for the sign of zero. Row 8 differs from row 1 only in its factor and
    // stays. That makes 6 duplicates and 6 kept materials.
    const MaterialRow materialRows[] = {
        {true, 0.5, 20, 1.0},  {false, 0.5, 0, 1.0},  {true, 0.5, 20, 1.0},  {true, 0.5, 30, 1.0},
        {true, 0.0, 20, 1.0},  {true, -0.0, 20, 1.0}, {false, 0.5, 0, 1.0},  {true, 0.5, 30, 1.0},
        {false, 0.5, 0, 0.7},  {true, 0.5, 20, 1.0},  {false, -0.0, 0, 1.0}, {false, 0.0, 0, 1.0},
    };
    struct TextureRow {
        const char* file;
        double scaleU;
    };
    // Rows 3 and 7 repeat 0, row 4 repeats 1 and row 5 repeats 2. Row 2 has the file of row 0 but
    // another scale, so a lookup by file name alone would merge too much. Four of the eight
    // remain.
    const TextureRow textureRows[] = {{"a.png", 1}, {"b.png", 1}, {"a.png", 2}, {"a.png", 1},
                                      {"b.png", 1}, {"a.png", 2}, {"c.png", 1}, {"a.png", 1}};
    KrzMesh* mesh = KrzMesh::Create(scene, "");
    mesh->InitControlPoints(3);
    mesh->AppendLayer();
    auto* materialElement = KrzLayerElementMaterial::Create(mesh, "");
    auto* textureElement = KrzLayerElementTexture::Create(mesh, "");
    mesh->LayerAt(0)->SetMaterialElement(materialElement);
    mesh->LayerAt(0)->SetTextureElement(KrzTextureChannelFirst, textureElement);
    KrzNode* node = KrzNode::Create(scene, "Body");
    node->SetNodeAttribute(mesh);
    scene->GetRootNode()->AddChild(node);
    std::vector<KrzSurfaceMaterial*> materials;
    for (const MaterialRow& row : materialRows) {
        // The names run m0, m1 and so on, so no two materials share one; rows that merge all the
        // same show that the name plays no part in comparing materials.
        const std::string name = 'm' + std::to_string(materials.size());
        KrzSurfaceLambert* material = row.phong ? KrzSurfacePhong::Create(scene, name.c_str())
                                                : KrzSurfaceLambert::Create(scene, name.c_str());
        material->DiffuseColor.SetVector({row.red, 0.25, 0.125});
        material->DiffuseFactor.SetDouble(row.diffuseFactor);
        // The cast holds only for rows created as Phong; a Lambert row has no such property, and
        // its 0 in the table is not used.
        if (row.phong) static_cast<KrzSurfacePhong*>(material)->ShininessExponent.SetDouble(row.shininess);
        materials.push_back(material);
        // Slot i receives material i, so after the merge the slot shows which object has taken the
        // place of row i.
        materialElement->GetDirectArray()->Add(material);
    }
    std::vector<KrzFileTexture*> textures;
    for (const TextureRow& row : textureRows) {
        // One name for all: equal textures have equal names.
        KrzFileTexture* texture = KrzFileTexture::Create(scene, "map");
        texture->SetFileName(row.file);
        texture->Scaling.SetVector({row.scaleU, 1.0, 1.0});
        textures.push_back(texture);
        textureElement->GetDirectArray()->Add(texture);
    }
    // Each object against every earlier one still there, in the scene's order.
    const auto pairwise = [](const auto& objects, const auto& equal) {
        std::vector<std::size_t> keptFor(objects.size());
        for (std::size_t later = 0; later < objects.size(); ++later) {
            keptFor[later] = later;
            for (std::size_t earlier = 0; earlier < later; ++earlier) {
                if (keptFor[earlier] == earlier && equal(*objects[earlier], *objects[later])) {
                    keptFor[later] = earlier;
                    break;
                }
            }
        }
        return keptFor;
    };
    // The pairs are worked out before the merge, while the duplicates are still in the scene. The
    // class check is needed because a Phong material can also be treated as a Lambert one, and the
    // two kinds must not pair.
    const std::vector<std::size_t> materialPairs = pairwise(materials, [](const KrzSurfaceMaterial& a, const KrzSurfaceMaterial& b) {
        return a.GetRuntimeClassInfo() == b.GetRuntimeClassInfo() && a.ContentEquals(b);
    });
    const std::vector<std::size_t> texturePairs =
        pairwise(textures, [](const KrzFileTexture& a, const KrzFileTexture& b) { return a.IsEqual(b); });
    // The table holds duplicates of both kinds, the signed zeros among them.
    EXPECT_EQ(materialPairs[5], 4u);
    EXPECT_EQ(materialPairs[11], 10u);
    EXPECT_EQ(materialPairs[9], 0u);
    EXPECT_EQ(materialPairs[8], 8u);
    EXPECT_EQ(texturePairs[7], 0u);
    EXPECT_EQ(texturePairs[5], 2u);

    // Counts the entries that point to another object, which is the number of duplicates the merge
    // should report.
    const auto merged = [](const std::vector<std::size_t>& pairs) {
        int count = 0;
        for (std::size_t i = 0; i < pairs.size(); ++i) count += pairs[i] != i ? 1 : 0;
        return count;
    };
    KrzFormatReaderV5 reader(manager, importer, 0, &status);
    EXPECT_EQ(reader.MergeDuplicateMaterials(*scene), merged(materialPairs));
    EXPECT_EQ(reader.MergeDuplicateTextures(*scene), merged(texturePairs));
    // Only pointers are compared, and the expected one is always a kept object, so removed
    // duplicates are never touched.
    for (std::size_t i = 0; i < materials.size(); ++i)
        EXPECT_EQ(materialElement->GetDirectArray()->GetAt(static_cast<int>(i)), materials[materialPairs[i]]) << "material " << i;
    for (std::size_t i = 0; i < textures.size(); ++i)
        EXPECT_EQ(textureElement->GetDirectArray()->GetAt(static_cast<int>(i)), textures[texturePairs[i]]) << "texture " << i;
    EXPECT_EQ(scene->GetMaterialCount(), static_cast<int>(materials.size()) - merged(materialPairs));
    EXPECT_EQ(scene->GetTextureCount(), static_cast<int>(textures.size()) - merged(texturePairs));
}

TEST_F(V5FrameTest, RecordServices)
{
    EXPECT_STREQ(KrzFormatReaderV5::ProducerCameraName("Model::Producer Top").Text(), "Producer Top");
    EXPECT_STREQ(KrzFormatReaderV5::ProducerCameraName("Model::Camera Switcher").Text(), "Camera Switcher");
    // The prefix is dropped only when a recognised camera name follows it; another name comes back
    // whole, prefix included.
    EXPECT_STREQ(KrzFormatReaderV5::ProducerCameraName("Model::Other").Text(), "Model::Other");
    EXPECT_STREQ(KrzFormatReaderV5::ProducerCameraName("Producer Top").Text(), "Producer Top");
    EXPECT_EQ(KrzFormatReaderV5::ConstraintKindFromName("Parent-Child"), 4);
    EXPECT_EQ(KrzFormatReaderV5::ConstraintKindFromName("Character"), 7);
    // An unknown name gives 0, here as in the mapping and blend lookups below, so 0 has to be read
    // as "no match".
    EXPECT_EQ(KrzFormatReaderV5::ConstraintKindFromName("Spline IK"), 0);
    EXPECT_EQ(KrzFormatReaderV5::MappingModeFromName("ByPolygon"), 3);
    EXPECT_EQ(KrzFormatReaderV5::MappingModeFromName("AllSame"), 5);
    EXPECT_EQ(KrzFormatReaderV5::MappingModeFromName("ByEdge"), 0);
    EXPECT_EQ(KrzFormatReaderV5::BlendModeFromName("MaxBlend"), 31);
    EXPECT_EQ(KrzFormatReaderV5::BlendModeFromName("modulate"), 0);
    KrzTextList list;
    list.Add("a");
    list.Add("b");
    list.Add("b");
    // With two equal entries the index of the first is returned, 1 and not 2. The search respects
    // case, so "B" is not found and gives -1.
    EXPECT_EQ(KrzFormatReaderV5::FindTextIndex("b", list), 1);
    EXPECT_EQ(KrzFormatReaderV5::FindTextIndex("B", list), -1);
    EXPECT_STREQ(KrzFormatWriterV5::StripTypeSuffix("Weight (Number)").Text(), "Weight");
    // Only the last suffix is removed, even if another stands before it. The space in front of the
    // bracket belongs to the suffix, which is why "X(Number)" stays as it is.
    EXPECT_STREQ(KrzFormatWriterV5::StripTypeSuffix("On (Bool) (Number)").Text(), "On (Bool)");
    EXPECT_STREQ(KrzFormatWriterV5::StripTypeSuffix("Number").Text(), "Number");
    EXPECT_STREQ(KrzFormatWriterV5::StripTypeSuffix("X(Number)").Text(), "X(Number)");
    KrzCamera* camera = KrzCamera::Create(manager, "cam");
    camera->SetBackPlateFitImage(false);
    camera->SetBackPlateKeepRatio(false);
    camera->SetBackPlateCenter(true);
    camera->SetBackPlateCrop(true);
    EXPECT_EQ(KrzFormatWriterV5::GetBackPlateFlags(camera), 10);
    // A null camera is allowed and gives no flags.
    EXPECT_EQ(KrzFormatWriterV5::GetBackPlateFlags(nullptr), 0);
    KrzArray<KrzVector4> a;
    KrzArray<KrzVector4> b;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Compared with the second array: entry 0 differs only in the fourth component, which is
    // ignored; entry 1 differs in the third; entry 2 is NaN on both sides, which never compares
    // equal; entry 3 has no partner and is not reported. The result is 1 and 2.
    for (const KrzVector4& v : {KrzVector4(1, 2, 3, 0), KrzVector4(1, 2, 3, 0), KrzVector4(nan, 0, 0, 0), KrzVector4(0, 0, 0, 0)})
        a.Add(v);
    for (const KrzVector4& v : {KrzVector4(1, 2, 3, 9), KrzVector4(1, 2, 4, 0), KrzVector4(nan, 0, 0, 0)}) b.Add(v);
    KrzArray<int> indices;
    ASSERT_TRUE(KrzFormatWriterV5::DifferingVectorIndices(a, b, indices));
    ASSERT_EQ(indices.GetCount(), 2);
    EXPECT_EQ(indices[0], 1);
    EXPECT_EQ(indices[1], 2);
}

} // namespace
