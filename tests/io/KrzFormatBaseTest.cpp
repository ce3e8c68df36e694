// The reader and writer bases: camera resolution record, node-name lists, the single-child root,
// the temporary-copy open of a file object and the missing plug-in notice.
#include "KrzTestFormatHandlers.h"
#include "KrzIOTestUtil.h"
#include "KrzTestAllocHooks.h"

#include "foundation/KrzFileUtils.h"
#include "foundation/KrzStatus.h"
#include "io/KrzPlugin.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "io/fieldfile/KrzFileHeader.h"
#include "io/fieldfile/KrzMemoryFile.h"
#include "io/fieldfile/detail/KrzIOAlloc.h"
#include "objects/KrzManager.h"
#include "scene/deformation/KrzNotificationLog.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzNode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace krzsdk;
using krztest::KrzTestReader;
using krztest::KrzTestWriter;

namespace {

// Each test runs on its own manager. Readers and writers declared in a test body are destroyed
// before TearDown runs, so the manager they were given outlives them.
class FormatBaseTest : public ::testing::Test {
protected:
    void SetUp() override { manager = KrzManager::Create(); }
    void TearDown() override
    {
        if (manager) manager->Destroy();
    }
    // Creates the node directly under the manager, with no scene involved, and hangs it below the
    // parent if one is given. Children keep the order of the calls, which the name-list tests rely
    // on.
    KrzNode* Node(const char* name, KrzNode* parent = nullptr)
    {
        KrzNode* node = KrzNode::Create(manager, name);
        if (parent) parent->AddChild(node);
        return node;
    }
    KrzManager* manager = nullptr;
    KrzStatus status;
};

// Records what each read returned, and opens the copy it reads back by name.
class RecordingMemoryFile : public KrzMemoryFile {
public:
    // Passes the call on and keeps the returned count, including the zero that marks the end of
    // the data, so a test can check both the chunk size and how the copy loop stops.
    std::size_t Read(void* buffer, std::size_t size) override
    {
        const std::size_t read = KrzMemoryFile::Read(buffer, size);
        reads.push_back(read);
        return read;
    }
    std::vector<std::size_t> reads;
};

class CopyCheckingReader : public KrzTestReader {
public:
    using KrzTestReader::KrzTestReader;
    // Takes content, permissions and name while the file is still there, because a temporary copy
    // is gone once the open fails or the reader is destroyed. The base call comes last and its
    // result is passed back, so a test can still force a failure.
    bool OpenFile(const char* name) override
    {
        std::ifstream in(name, std::ios::binary);
        copied.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        struct stat info {};
        // The mask drops the file type bits and keeps the permission bits. If stat fails, mode
        // stays 0 and cannot match an expected 0600.
        if (::stat(name, &info) == 0) mode = info.st_mode & 0777;
        openedName = name;
        return KrzTestReader::OpenFile(name);
    }
    std::string copied;
    std::string openedName;
    unsigned mode = 0;
};

} // namespace

TEST_F(FormatBaseTest, CameraResolutionIsStoredOnce)
{
    KrzTestReader reader(manager, 0, &status);
    KrzString camera("before");
    KrzString mode("before");
    double width = -1;
    double height = -2;
    // With nothing recorded yet, the query must return false and leave all four outputs alone. The
    // odd starting values make any write to them visible.
    EXPECT_FALSE(reader.QueryCameraResolution(camera, mode, width, height));
    EXPECT_STREQ(camera.Text(), "before");
    EXPECT_STREQ(mode.Text(), "before");
    EXPECT_EQ(width, -1);
    EXPECT_EQ(height, -2);

    reader.SetCameraResolution("Cam", "Custom", 640, 480);
    // The second call must have no effect: the first record wins, so the query below still gives
    // Cam, Custom, 640 and 480.
    reader.SetCameraResolution("Other", "Fixed", 1, 2);
    ASSERT_TRUE(reader.QueryCameraResolution(camera, mode, width, height));
    EXPECT_STREQ(camera.Text(), "Cam");
    EXPECT_STREQ(mode.Text(), "Custom");
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
}

// A reader made while memory ran short still keeps the resolution an open hands it: the record
// it could not make is asked for again.
TEST_F(FormatBaseTest, CameraResolutionIsKeptByAReaderMadeShortOfMemory)
{
    int runs = 0;
    krztest::KrzFailEachAllocation([&](int index) {
        KrzTestReader reader(manager, 0, &status);
        // Failures are switched off right after construction, so only allocations made by the
        // constructor can fail. Storing and querying the record then run with memory available.
        krztest::KrzTestAllocHooks::StopFailing();
        reader.SetCameraResolution("Cam", "Custom", 640, 480);
        KrzString camera;
        KrzString mode;
        double width = 0;
        double height = 0;
        // A failed assertion returns from the lambda only, before the counter is raised, so a
        // broken run is not counted in runs. The index tells which run broke.
        ASSERT_TRUE(reader.QueryCameraResolution(camera, mode, width, height)) << index;
        EXPECT_STREQ(camera.Text(), "Cam") << index;
        EXPECT_STREQ(mode.Text(), "Custom") << index;
        EXPECT_EQ(width, 640) << index;
        EXPECT_EQ(height, 480) << index;
        ++runs;
    });
    // More than one complete run is required, so a single pass through the lambda is not enough to
    // satisfy the test.
    EXPECT_GT(runs, 1);
}

TEST_F(FormatBaseTest, BaseBodiesAnswerNothing)
{
    KrzTestReader reader(manager, 0, &status);
    // Starting at 9 shows that the base bodies set these outputs to zero even though they return
    // false. This differs from the camera resolution query, which leaves its outputs alone.
    std::int32_t major = 9, minor = 9, revision = 9, timeMode = 9;
    EXPECT_FALSE(reader.QueryFileVersion(major, minor, revision));
    EXPECT_EQ(major + minor + revision, 0);
    EXPECT_FALSE(reader.QueryTimeMode(timeMode));
    EXPECT_EQ(timeMode, 0);
    EXPECT_FALSE(reader.CanReadCallerStreams());
    EXPECT_FALSE(reader.OpenCallerStream(nullptr, nullptr));
    EXPECT_EQ(reader.QueryDocumentInfo(), nullptr);
    EXPECT_EQ(reader.QueryTakeList(), nullptr);
    // A null file object is refused before any open by name: the call list stays empty and the
    // status stays at Success.
    EXPECT_FALSE(reader.OpenKrzFile(nullptr));
    EXPECT_TRUE(reader.calls.empty());
    EXPECT_EQ(status.code, KrzStatusCode::Success);
    // The flags are the reader's business; the base forwards the name only.
    EXPECT_TRUE(reader.OpenByNameWithFlags("a.krz", 3));
    EXPECT_EQ(reader.calls, std::vector<std::string>{"OpenFile a.krz"});

    KrzTestWriter writer(manager, 0, &status);
    EXPECT_FALSE(writer.CanWriteCallerStreams());
    EXPECT_FALSE(writer.CreateOnCallerStream(nullptr, nullptr));
    // The base accepts the version text and hands it back unchanged, while the other getters below
    // answer zero or null.
    EXPECT_TRUE(writer.SetFileVersion(KrzString("KRZ201400")));
    EXPECT_STREQ(writer.GetFileVersion().Text(), "KRZ201400");
    EXPECT_EQ(writer.GetSamplingRate(), 0.0);
    EXPECT_EQ(writer.GetMode(), 0);
    EXPECT_EQ(writer.GetSettingsTree(), nullptr);
}

TEST_F(FormatBaseTest, NodeNamesWithBlanksInTreeOrder)
{
    KrzNode* root = Node("root node");
    KrzNode* child = Node("child", root);
    Node("grand\tchild", child);
    Node("clean", root);
    KrzTestWriter writer(manager, 0, &status);
    KrzString list("start");
    // The result is true when no name contains a blank, so finding some gives false. Hits are
    // appended to the list, each as a line break, four spaces and the name, and the text already
    // there is kept. A tab counts as a blank just like a space, while "child" and "clean" are
    // passed over.
    EXPECT_FALSE(writer.ListNodeNamesWithBlanks(root, list));
    EXPECT_STREQ(list.Text(), "start\n    root node\n    grand\tchild");

    KrzString untouched;
    // With no hit the list is not touched, not even by a leading line break.
    EXPECT_TRUE(writer.ListNodeNamesWithBlanks(Node("plain"), untouched));
    EXPECT_TRUE(untouched.IsEmpty());
    KrzNode* newline = Node("a\nb");
    // A line break inside a name also counts as a blank and is copied into the list as it is, so
    // one entry can span two lines.
    EXPECT_FALSE(writer.ListNodeNamesWithBlanks(newline, untouched));
    EXPECT_STREQ(untouched.Text(), "\n    a\nb");
}

TEST_F(FormatBaseTest, DuplicateNodeNamesListedOnce)
{
    KrzNode* root = Node("root");
    // Three nodes share the name: two are siblings and one is nested below the first. Depth makes
    // no difference, and the name is listed once rather than once for each repeat.
    KrzNode* a = Node("Bone", root);
    Node("Bone", a);
    Node("Bone", root);
    Node("Other", root);
    KrzTestReader reader(manager, 0, &status);
    KrzString list;
    EXPECT_FALSE(reader.ListDuplicateNodeNames(root, list));
    EXPECT_STREQ(list.Text(), "\n    Bone");

    KrzNode* unique = Node("u");
    Node("v", unique);
    KrzString none;
    // True means that all names are unique, and the list then stays empty.
    EXPECT_TRUE(reader.ListDuplicateNodeNames(unique, none));
    EXPECT_TRUE(none.IsEmpty());
}

TEST_F(FormatBaseTest, SingleChildRootFollowsTheChain)
{
    KrzTestWriter writer(manager, 0, &status);
    EXPECT_EQ(writer.FindSingleChildRoot(nullptr), nullptr);

    struct Case {
        const char* what;
        int rootChildren;   // children under the root
        bool flagOnB;       // chain root -> A -> B, flag 0x8 on B
        bool forkUnderA;    // A gets a second child
        bool expectB;
    };
    // The search goes down from the root only while a node has exactly one child, and it succeeds
    // at a node with flag 0x8. With two children under the root or under A it gives null although
    // B has the flag, and an unflagged chain gives null at its end.
    const Case cases[] = {
        {"two children", 2, true, false, false},
        {"flag on B", 1, true, false, true},
        {"no flag", 1, false, false, false},
        {"fork before B", 1, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KrzScene* scene = KrzScene::Create(manager, "scene");
        KrzNode* root = scene->GetRootNode();
        KrzNode* a = KrzNode::Create(scene, "A");
        root->AddChild(a);
        if (c.rootChildren == 2) root->AddChild(KrzNode::Create(scene, "A2"));
        KrzNode* b = KrzNode::Create(scene, "B");
        a->AddChild(b);
        if (c.forkUnderA) a->AddChild(KrzNode::Create(scene, "B2"));
        // Only B is ever flagged, so a result other than null can only come from walking through
        // A.
        if (c.flagOnB) b->SetFlags(0x8, true);
        EXPECT_EQ(writer.FindSingleChildRoot(scene), c.expectB ? b : nullptr);
        // Each case builds and destroys its own scene, so no nodes carry over into the next one.
        // The comparison with b has to come before this.
        scene->Destroy(true);
    }
}

TEST_F(FormatBaseTest, MemoryFileIsCopiedIntoAPrivateTemporaryFile)
{
    std::vector<unsigned char> bytes(70000);
    // The bytes run 3, 10, 17 and so on, wrapping at 256. Because 7 is odd, all 256 values occur,
    // zero included, so the copy has to be handled as binary data.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    // The block comes from the library's allocator because it is released with KrzFree at the end
    // of the test.
    void* block = KrzMalloc(bytes.size());
    ASSERT_NE(block, nullptr);
    std::memcpy(block, bytes.data(), bytes.size());
    RecordingMemoryFile file;
    ASSERT_TRUE(file.Attach(block, static_cast<std::int64_t>(bytes.size())));
    file.Seek(1234, 0);  // the copy starts at the beginning whatever the position

    std::string copyName;
    {
        // The inner scope ends the reader's life before the test does, so the check after it can
        // show that the destructor removes the copy.
        CopyCheckingReader reader(manager, 0, &status);
        ASSERT_TRUE(reader.OpenKrzFile(&file));
        // 70000 bytes are read in chunks of 32768: two full ones make 65536, the third brings the
        // remaining 4464, and a read of 0 ends the loop.
        EXPECT_EQ(file.reads, (std::vector<std::size_t>{32768, 32768, 4464, 0}));
        EXPECT_EQ(reader.copied, std::string(bytes.begin(), bytes.end()));
        // Only the owner may read or write the copy, and this already holds when the reader opens
        // it.
        EXPECT_EQ(reader.mode, 0600u);
        // The name is kept outside the scope because the reader that holds it is about to be
        // destroyed.
        copyName = reader.openedName;
        EXPECT_EQ(reader.GetTemporaryCopyPath().Text(), copyName);
        EXPECT_NE(copyName.find("kkrzreader"), std::string::npos);
        EXPECT_TRUE(KrzFileExists(copyName.c_str()));
        // The file object stays the caller's.
        EXPECT_TRUE(file.IsOpen());
    }
    EXPECT_FALSE(KrzFileExists(copyName.c_str()));

    // A failed open leaves no copy behind.
    {
        file.reads.clear();
        CopyCheckingReader reader(manager, 0, &status);
        // The recording override still runs and notes the name of the copy before the failure is
        // reported.
        reader.openResult = false;
        EXPECT_FALSE(reader.OpenKrzFile(&file));
        // The reader is still alive here, so the copy must have been removed by the failed open
        // itself and not by the destructor.
        EXPECT_FALSE(KrzFileExists(reader.openedName.c_str()));
        EXPECT_TRUE(reader.GetTemporaryCopyPath().IsEmpty());
    }
    void* back = nullptr;
    // The block's address is fetched before Close, and the block is freed by the test afterwards.
    // The file object was only borrowed by both readers.
    file.GetBuffer(&back);
    file.Close();
    KrzFree(back);
}

TEST_F(FormatBaseTest, FileObjectNamingADiskFileIsOpenedByName)
{
    const std::string path = krztest::TempPath("named");
    { std::ofstream(path, std::ios::binary) << "data"; }
    KrzFile file;
    ASSERT_TRUE(file.Open(path.c_str(), KrzFile::ReadOnly, true));
    CopyCheckingReader reader(manager, 0, &status);
    ASSERT_TRUE(reader.OpenKrzFile(&file));
    // The reader gets the original path instead of a copy's, and the temporary path stays empty,
    // so there is nothing for the reader to delete afterwards.
    EXPECT_EQ(reader.openedName, path);
    EXPECT_TRUE(reader.GetTemporaryCopyPath().IsEmpty());
    EXPECT_TRUE(file.IsOpen());
    file.Close();
    std::remove(path.c_str());
}

TEST_F(FormatBaseTest, MissingPluginExtensionIsNotedOncePerEntry)
{
    KrzTestReader reader(manager, 0, &status);
    // Without a notification log nothing is noted, and nothing fails.
    reader.ReadExtensionParameters("Ext", "1.0");
    EXPECT_EQ(status.code, KrzStatusCode::Success);

    // The log is created after the reader and is still used by it, so the reader must look it up
    // at the time of the call rather than keep the answer from its construction.
    KrzNotificationLog* log = KrzNotificationLog::Create(manager);
    ASSERT_NE(log, nullptr);
    reader.ReadExtensionParameters("Ext", "1.0");
    reader.ReadExtensionParameters("Ext", "1.0");
    reader.ReadExtensionParameters("Other", "2");
    // Category 7 is the log's standard one; registering it again changes nothing.
    EXPECT_EQ(log->GetEntryCount(), 8);
    EXPECT_STREQ(log->GetCategory(7)->GetTitle().Text(), "Reading or writing file.");
    EXPECT_EQ(log->GetCategory(7)->GetLevel(), 2);
    EXPECT_FALSE(log->GetCategory(7)->IsInactive());
    // Three calls were made with the log in place, but the repeated name and version add nothing,
    // which leaves two details. The call made before the log existed is not added later.
    ASSERT_EQ(log->GetDetailCount(7), 2);
    EXPECT_STREQ(log->GetDetail(7, 0),
                 "The KRZ plug-in cannot locate KRZ plug-in extension Ext version 1.0 that is associated with this "
                 "file. The import process will continue without it, which may cause unexpected results.");
    EXPECT_NE(std::strstr(log->GetDetail(7, 1), "extension Other version 2 that"), nullptr);
    EXPECT_EQ(status.code, KrzStatusCode::Success);
}

namespace {

// Writes the plug-in parameter fields of the manager's plug-ins into a new in-memory file and
// reads them back: (id or -1, name, version) per field, in order.
struct ParameterField {
    // Stays at -1 when the fields were written without ids, so it cannot be mistaken for a real
    // object id.
    std::int64_t id;
    std::string name;
    std::string version;
};

std::vector<ParameterField> WriteAndReadParameters(KrzManager* manager, bool withIds)
{
    std::vector<ParameterField> fields;
    KrzStatus status;
    KrzTestWriter writer(manager, 0, &status);
    void* block = KrzMalloc(16);
    std::int64_t size = 0;
    {
        // The scope closes and destroys the writing file before the same block is opened for
        // reading.
        KrzFieldFile out(true, &status);
        KrzFileHeaderInfo info;
        info.fileVersion = 7500;
        EXPECT_TRUE(out.CreateInMemory(block, 16, &writer, true, false, &info)) << status.Message();
        writer.WriteExtensionParameters(&out, withIds);
        // The block and its size are taken from this call. Both are passed by address, so the code
        // below must use what comes back and not rely on the 16 bytes allocated at first.
        EXPECT_TRUE(out.CloseWithEmbeddedData(&block, &size));
    }
    KrzFieldFile in(true, &status);
    in.SetVersion7Mode(true);
    KrzFileHeaderInfo info;
    EXPECT_TRUE(in.OpenMemory(block, size, nullptr, false, true, &info)) << status.Message();
    const int count = in.CountFieldInstances("PluginParameters");
    for (int i = 0; i < count; ++i) {
        if (!in.FindFieldInstance("PluginParameters", i)) break;
        ParameterField field{-1, "", ""};
        // Values are read in the order they were written: the id, if there is one, then name and
        // version. The flag has to match the one used for writing, or the first read would meet
        // the name instead of an id.
        if (withIds) field.id = in.NextInt64();
        field.name = in.NextString();
        field.version = in.NextString();
        fields.push_back(field);
    }
    in.CloseWithEmbeddedData(nullptr, nullptr);
    // The block is freed only after the reading file has been closed, since that file was opened
    // on it.
    KrzFree(block);
    return fields;
}

} // namespace

TEST_F(FormatBaseTest, PluginParametersFollowTheLoadedPlugins)
{
    // With no plug-in loaded no field is written at all, so the list is empty rather than holding
    // a blank entry.
    EXPECT_TRUE(WriteAndReadParameters(manager, true).empty());

    ASSERT_TRUE(manager->AddPluginLibrary((std::string(KRZ_TEST_PLUGIN_DIR) + "/all_succeed.so").c_str()));
    KrzArray<KrzPlugin*> plugins;
    ASSERT_TRUE(manager->GetPlugins(plugins));
    ASSERT_GT(plugins.GetCount(), 0);
    // The baseline is taken after the library is loaded, so objects created by loading do not
    // disturb the comparisons below.
    const int objectsBefore = manager->GetObjectCount();
    const std::vector<ParameterField> withIds = WriteAndReadParameters(manager, true);
    EXPECT_EQ(manager->GetObjectCount(), objectsBefore);  // every parameters object destroyed
    ASSERT_EQ(static_cast<int>(withIds.size()), plugins.GetCount());
    for (int i = 0; i < plugins.GetCount(); ++i) {
        EXPECT_EQ(withIds[i].name, plugins[i]->GetName());
        EXPECT_EQ(withIds[i].version, plugins[i]->GetVersion());
        EXPECT_GT(withIds[i].id, 0);  // an object id, distinct per object
        // Compares each id with the one before it, so the first has no partner and is skipped.
        if (i > 0) {
            EXPECT_NE(withIds[i].id, withIds[i - 1].id);
        }
    }
    const std::vector<ParameterField> withoutIds = WriteAndReadParameters(manager, false);
    ASSERT_EQ(withoutIds.size(), withIds.size());
    EXPECT_EQ(withoutIds[0].name, withIds[0].name);

    // A loaded plug-in gets its parameters; nothing is noted as missing.
    KrzNotificationLog* log = KrzNotificationLog::Create(manager);
    KrzTestReader reader(manager, 0, &status);
    reader.ReadExtensionParameters(plugins[0]->GetName(), plugins[0]->GetVersion());
    EXPECT_EQ(log->GetDetailCount(7), 0);
    // The count is still at the baseline after the read, so the parameters object made for the
    // plug-in has not been left behind.
    EXPECT_EQ(manager->GetObjectCount(), objectsBefore);
    plugins.Free();
}
