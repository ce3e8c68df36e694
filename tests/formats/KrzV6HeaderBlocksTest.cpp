// The version 6 header blocks: scene information and the summary as written and read back, the
// option scan of a file without a summary, the summary a reader appends to a file open for reading
// and writing, and the object counts gathered at open; then the "References" section and the
// resolution of its entries against the manager's other documents.
#include "KrzV6FixtureSupport.h"

#include "formats/native6/KrzV6RecordsIII.h"
#include "formats/native7/KrzReaderV7Impl.h"
#include "foundation/KrzMemory.h"
#include "../support/KrzTestAllocHooks.h"
#include "objects/KrzEvent.h"
#include "objects/KrzStatistics.h"
#include "objects/KrzTakeInfo.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneObjects.h"
#include "scene/scene/KrzShading.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

using namespace krzsdk;

namespace {

// The stream is opened in binary mode so that no platform turns line ends into something else, and
// the buffer iterators copy white space as it stands. The result can therefore be compared byte
// for byte. A file that cannot be opened gives an empty string and no failure of its own.
std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The summary of a hand-built file: what goes into its "Summary" block.
using SummaryBody = std::function<void(KrzFieldFile&)>;

// Shared base of the header block and reference tests. The helpers work on the state of the
// underlying file fixture: Options seeds the same settings object that Int and Bool read back
// after a reader has run, and FileWithSummary places its block in the last section, which is where
// InspectSummary looks for one.
class V6HeaderBlocksTest : public krztest::V6FileTest {
protected:
    // A binary file with the top-level records of `first` and, when given, a summary section.
    std::string FileWithSummary(const char* name, const std::function<void(KrzFieldFile&)>& first, const SummaryBody& summary)
    {
        // The order matters: the first section must be ended before the appended one is begun, and
        // the summary field with its block goes into the second. An empty `summary` leaves a file
        // of one section. `first` is called without a test, so a caller with nothing to write
        // passes a lambda with an empty body, since calling an empty std::function throws. The
        // ASSERT leaves just this lambda, not the test that asked for the file.
        return HandFile(name, true, [&](KrzFieldFile& file) {
            first(file);
            if (!summary) return;
            EXPECT_TRUE(file.EndSection());
            ASSERT_TRUE(file.BeginAppendSection());
            file.BeginWriteField("Summary");
            file.BeginWriteBlock();
            summary(file);
            file.EndWriteBlockAndField();
        });
    }

    // Puts known values into the import options before a reader runs. Tests choose values that
    // differ from what the file should give, or odd ones such as 17 that must survive, so that an
    // option the reader wrote can be told from one it left alone.
    void Options(std::int32_t models, bool templateFlag)
    {
        settings->SetIntProp("Import|AdvOptGrp|FileFormat|Krz|Model_Count", models);
        settings->SetBoolProp("Import|AdvOptGrp|FileFormat|Krz|Template", templateFlag);
    }
    // The fallback of -99 is a number no test here expects as a count, so an option that is not
    // there cannot pass for a real result. Bool has no such spare value: its fallback looks the
    // same as a stored false.
    std::int32_t Int(const char* option) { return settings->GetIntProp(option, -99); }
    bool Bool(const char* option) { return settings->GetBoolProp(option, false); }

    // Each field gets a text of its own, so a reader or writer that swaps two of them is noticed.
    // Only the title varies between callers.
    static KrzDocumentInfo* Information(KrzManager* manager, const char* title)
    {
        KrzDocumentInfo* info = KrzDocumentInfo::Create(manager, "");
        info->mTitle = KrzString(title);
        info->mSubject = KrzString("subject");
        info->mAuthor = KrzString("author");
        info->mKeywords = KrzString("k1 k2");
        info->mRevision = KrzString("rev 3");
        info->mComment = KrzString("a comment");
        return info;
    }

    // The "Summary" block of the file's last section read with a field file of its own; `look`
    // sees it entered.
    void InspectSummary(const std::string& path, const std::function<void(KrzFieldFile&)>& look)
    {
        // The block is read with a separate field file, so what the writer stored is checked
        // without going through the format reader. The ASSERTs return from this helper alone: if
        // one fails, `look` is not called and the calling test carries on with its next statement.
        KrzStatus fileStatus;
        KrzFieldFile file(false, &fileStatus);
        ASSERT_TRUE(file.OpenFile(path.c_str(), nullptr, false, false, nullptr)) << fileStatus.Message();
        // Sections are counted from 0, so the last one is the count less 1. With a single summary
        // that is section 0, and this check keeps a file without appended sections from asking for
        // section -1.
        ASSERT_GE(file.GetAppendedSectionCount(), 1);
        ASSERT_TRUE(file.ReadAppendedSection(file.GetAppendedSectionCount() - 1));
        ASSERT_TRUE(file.FindField("Summary"));
        ASSERT_TRUE(file.EnterFieldBlock());
        look(file);
    }

    // Name and value must match in the same item. Further items, even of the same name, do not
    // disturb the answer, so a test that wants an exact list has to check the item count as well.
    static bool HasCount(const KrzStatistics& counts, const char* name, std::int32_t value)
    {
        for (std::int32_t i = 0; i < counts.GetItemCount(); ++i) {
            KrzString itemName;
            std::int32_t count = 0;
            counts.GetItemAt(i, itemName, count);
            if (itemName == name && count == value) return true;
        }
        return false;
    }
};

// --- Scene information, summary and password ---------------------------------------------------------

TEST_F(V6HeaderBlocksTest, SceneInformationComesBackFromBinaryAndAscii)
{
    for (std::int32_t kind : {1, 0}) {
        SCOPED_TRACE(kind);
        KrzScene* scene = KrzScene::Create(manager, "scene");
        scene->SetDocumentInfo(Information(manager, "The title"));
        const std::string path = Path(kind == 1 ? "info.krz" : "info-ascii.krz");
        ASSERT_TRUE(Write(scene, path, kind)) << writeStatus.Message();
        KrzScene* copy = KrzScene::Create(manager, "copy");
        ASSERT_TRUE(Read(copy, path)) << status.Message();
        const KrzDocumentInfo* info = copy->GetDocumentInfo();
        ASSERT_NE(info, nullptr);
        EXPECT_STREQ(info->mTitle.Text(), "The title");
        EXPECT_STREQ(info->mSubject.Text(), "subject");
        EXPECT_STREQ(info->mAuthor.Text(), "author");
        EXPECT_STREQ(info->mKeywords.Text(), "k1 k2");
        EXPECT_STREQ(info->mRevision.Text(), "rev 3");
        EXPECT_STREQ(info->mComment.Text(), "a comment");
        // Both scenes go before the next pass, because the manager lives through the whole loop
        // and the ASCII pass creates a "scene" and a "copy" again.
        copy->Destroy(true);
        scene->Destroy(true);
    }
}

// The scene has root, a and b in one line of descent, yet the expected model count is 2: the root
// node is not counted. The test looks at the stored block first and then at what a reader makes of
// it, so a mistake in the writer shows apart from one in the reader.
TEST_F(V6HeaderBlocksTest, BinarySummaryCarriesCountsInformationAndPassword)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    scene->SetDocumentInfo(Information(manager, "Summary title"));
    KrzNode* a = KrzNode::Create(manager, "a");
    KrzNode* b = KrzNode::Create(manager, "b");
    scene->GetRootNode()->AddChild(a);
    a->AddChild(b);
    settings->SetBoolProp("Export|AdvOptGrp|Krz|Password_Enable", true);
    settings->SetStringProp("Export|AdvOptGrp|Krz|Password", KrzString("secret"));
    const std::string path = Path("summary.krz");
    ASSERT_TRUE(Write(scene, path)) << writeStatus.Message();
    settings->SetStringProp("Export|AdvOptGrp|Krz|Password", KrzString(""));

    InspectSummary(path, [](KrzFieldFile& file) {
        EXPECT_EQ(file.ReadIntField("Version", 0), 101);
        EXPECT_EQ(file.ReadIntField("Template", -1), 0);
        EXPECT_EQ(file.ReadIntField("PasswordProtection", -1), 1);
        ASSERT_TRUE(file.FindField("ContentCount"));
        ASSERT_TRUE(file.EnterFieldBlock());
        // The two blocks store their version differently: the summary's own is read as the integer
        // 101, the one in "ContentCount" is the string "100". The value type is looked at before
        // the value is taken, since taking it moves past it. The field was found by hand and so
        // has to be released by hand before the next fields are read.
        ASSERT_TRUE(file.FindField("Version"));
        EXPECT_EQ(file.PeekValueType(), 'S');
        EXPECT_STREQ(file.NextString(), "100");
        file.ReleaseField();
        EXPECT_EQ(file.ReadIntField("Model", -1), 2);
        EXPECT_EQ(file.ReadIntField("Media", -1), 0);
    });

    // The three options start out opposite to the file: -1 against 2 models, true against a
    // template mark of 0, and password off against on. Each expected value below can then come
    // only from the option pass.
    Options(-1, true);
    settings->SetBoolProp("Import|AdvOptGrp|FileFormat|Krz|Password_Enable", false);
    KrzFormatReaderV6 reader(manager, importer, 0, &status);
    ASSERT_TRUE(reader.OpenFile(path.c_str())) << status.Message();
    // With false the reader may use a summary but not fall back on the scan. Success here shows
    // that the summary was found.
    ASSERT_TRUE(reader.GetOptions(false));
    EXPECT_EQ(Int("Import|AdvOptGrp|FileFormat|Krz|Model_Count"), 2);
    EXPECT_FALSE(Bool("Import|AdvOptGrp|FileFormat|Krz|Template"));
    EXPECT_TRUE(Bool("Import|AdvOptGrp|FileFormat|Krz|Password_Enable"));
    ASSERT_NE(reader.QueryDocumentInfo(), nullptr);
    EXPECT_STREQ(reader.QueryDocumentInfo()->mTitle.Text(), "Summary title");
    KrzScene* copy = KrzScene::Create(manager, "copy");
    settings->SetStringProp("Import|AdvOptGrp|FileFormat|Krz|Password", KrzString("wrong"));
    // The options and the scene information were available before this test set an import
    // password; it is reading the document that is refused. The same `copy` is used for the second
    // attempt, so a refused read must leave the scene fit to be read into again.
    EXPECT_FALSE(reader.ReadDocument(copy));
    EXPECT_EQ(status.code, KrzStatusCode::InvalidPassword);
    // The reader lets go of the file before the fixture's Read opens the same path.
    reader.CloseFile();
    settings->SetStringProp("Import|AdvOptGrp|FileFormat|Krz|Password", KrzString("secret"));
    EXPECT_TRUE(Read(copy, path)) << status.Message();
}

// The writer's "Template" follows the text after a node's last ":" exactly.
TEST_F(V6HeaderBlocksTest, TemplateMarkIsTheWholeLastNamePart)
{
    // In "a:~krzexport~" the part after the last colon is the mark itself, which gives 1. A name
    // without a colon counts as a whole, so "~krzexport~" gives 1 too, while one extra character
    // after or before the mark gives 0. A search for the mark inside the name would wrongly accept
    // the last two cases.
    const struct {
        const char* name;
        std::int32_t expected;
    } cases[] = {{"a:~krzexport~", 1}, {"~krzexport~", 1}, {"~krzexport~x", 0}, {"x~krzexport~", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KrzScene* scene = KrzScene::Create(manager, "scene");
        KrzNode* node = KrzNode::Create(manager, "n");
        node->SetName(c.name);
        scene->GetRootNode()->AddChild(node);
        const std::string path = Path("template.krz");
        ASSERT_TRUE(Write(scene, path)) << writeStatus.Message();
        InspectSummary(path, [&](KrzFieldFile& file) { EXPECT_EQ(file.ReadIntField("Template", -1), c.expected); });
        // The writer leaves its finding in the export options as well. The cases run 1, 1, 0, 0,
        // so the third one finds the flag still true from the second and passes only if the writer
        // sets it back to false.
        EXPECT_EQ(settings->GetBoolProp("Export|AdvOptGrp|Krz|Template", false), c.expected == 1);
        scene->Destroy(true);
    }
}

TEST_F(V6HeaderBlocksTest, SummaryVersionDecidesOverTheSceneInformation)
{
    // Builds the "SceneInfo" block that two of the three files share, so those two differ in
    // nothing but the summary version, 101 against 100.
    auto information = [](KrzFieldFile& file) {
        file.BeginWriteField("SceneInfo");
        file.PutString("SceneInfo::GlobalInfo");
        file.BeginWriteBlock();
        file.WriteStringField("Type", "UserData");
        file.BeginWriteField("MetaData");
        file.BeginWriteBlock();
        file.WriteStringField("Title", "first");
        file.EndWriteBlockAndField();
        file.EndWriteBlockAndField();
    };
    const std::string with = FileWithSummary("with.krz", [](KrzFieldFile&) {}, [&](KrzFieldFile& file) {
        file.WriteIntField("Version", 101);
        information(file);
    });
    const std::string old = FileWithSummary("old.krz", [](KrzFieldFile&) {}, [&](KrzFieldFile& file) {
        file.WriteIntField("Version", 100);
        information(file);
    });
    const std::string without = FileWithSummary("without.krz", [](KrzFieldFile&) {}, [&](KrzFieldFile& file) {
        file.WriteIntField("Version", 101);
    });
    // One reader opens the three files in turn, because the test is about what it carries from one
    // open to the next. A new reader for each file would have nothing to keep or to drop.
    KrzFormatReaderV6 reader(manager, importer, 0, &status);
    ASSERT_TRUE(reader.OpenFile(with.c_str()));
    ASSERT_NE(reader.QueryDocumentInfo(), nullptr);
    EXPECT_STREQ(reader.QueryDocumentInfo()->mTitle.Text(), "first");
    reader.CloseFile();
    // Version 100: the information of the file before stays.
    ASSERT_TRUE(reader.OpenFile(old.c_str()));
    ASSERT_NE(reader.QueryDocumentInfo(), nullptr);
    EXPECT_STREQ(reader.QueryDocumentInfo()->mTitle.Text(), "first");
    reader.CloseFile();
    ASSERT_TRUE(reader.OpenFile(without.c_str()));
    // At version 101 a missing "SceneInfo" is an answer too: the information still held after the
    // second file is dropped, and the query gives null and not the older title.
    EXPECT_EQ(reader.QueryDocumentInfo(), nullptr);
    reader.CloseFile();
}

TEST_F(V6HeaderBlocksTest, SummaryWithoutContentCountKeepsTheCounts)
{
    const std::string path = FileWithSummary("nocount.krz", [](KrzFieldFile&) {}, [](KrzFieldFile& file) {
        file.WriteIntField("Version", 101);
        file.WriteIntField("Template", 1);
    });
    // 17 has to survive because the block holds no counts, while the template flag starts as false
    // and must turn true from the stored 1. The option pass succeeds even though the summary is
    // incomplete.
    Options(17, false);
    KrzFormatReaderV6 reader(manager, importer, 0, &status);
    ASSERT_TRUE(reader.OpenFile(path.c_str()));
    EXPECT_TRUE(reader.GetOptions(false));
    EXPECT_EQ(Int("Import|AdvOptGrp|FileFormat|Krz|Model_Count"), 17);
    EXPECT_TRUE(Bool("Import|AdvOptGrp|FileFormat|Krz|Template"));
}

// Without a summary the options come from the scan: a version 6 file keeps its "Model" records
// inside "Objects", so none is counted and the template flag is left alone.
TEST_F(V6HeaderBlocksTest, AsciiFileIsScannedAndGetsNoSummary)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* node = KrzNode::Create(manager, "n");
    node->SetName("a:~krzexport~");
    scene->GetRootNode()->AddChild(node);
    const std::string path = Path("scan.krz");
    ASSERT_TRUE(Write(scene, path, 0)) << writeStatus.Message();
    const std::string before = FileBytes(path);
    // The model count starts at 5 and must come back as 0, so the scan does write it. The
    // character count set to 4 on the next line stays 4, so the scan leaves that one alone.
    Options(5, false);
    settings->SetIntProp("Import|AdvOptGrp|FileFormat|Krz|Character_Count", 4);
    KrzFormatReaderV6 reader(manager, importer, 0, &status);
    ASSERT_TRUE(reader.OpenFile(path.c_str()));
    // Without a summary and without leave to scan there is nothing to take options from, so the
    // pass returns false. The call with true then succeeds on the same open reader, which shows
    // that the first call leaves the file in a state where the scan can still run.
    EXPECT_FALSE(reader.GetOptions(false));
    EXPECT_TRUE(reader.GetOptions(true)) << status.Message();
    EXPECT_EQ(status.code, KrzStatusCode::Success);
    EXPECT_EQ(Int("Import|AdvOptGrp|FileFormat|Krz|Model_Count"), 0);
    EXPECT_FALSE(Bool("Import|AdvOptGrp|FileFormat|Krz|Template"));
    EXPECT_EQ(Int("Import|AdvOptGrp|FileFormat|Krz|Character_Count"), 4);
    reader.CloseFile();
    EXPECT_EQ(FileBytes(path), before);
}

// The option pass appends a summary to a binary file open for reading and writing; a file open
// for reading only is left as it was.
TEST_F(V6HeaderBlocksTest, OptionPassAppendsOneSummaryOnlyWhereTheFileAllows)
{
    // The "Model" records stand at the top level here, outside any "Objects" block, where the scan
    // does see them. Two records give a count of 2, and the name "top:~krzexport~" ends in the
    // mark after its colon, which sets the template flag.
    const std::string path = HandFile("bare.krz", true, [](KrzFieldFile& file) {
        file.BeginWriteField("Model");
        file.PutString("top:~krzexport~");
        file.EndWriteField();
        file.BeginWriteField("Model");
        file.PutString("other");
        file.EndWriteField();
    });
    const std::string before = FileBytes(path);
    Options(0, false);
    {
        // The reader has a scope of its own, so that it is gone before the bytes on disk are
        // compared with the earlier ones.
        KrzFormatReaderV6 reader(manager, importer, 0, &status);
        ASSERT_TRUE(reader.OpenFile(path.c_str()));
        EXPECT_TRUE(reader.GetOptions(true));
        EXPECT_EQ(status.code, KrzStatusCode::Success);
        EXPECT_EQ(Int("Import|AdvOptGrp|FileFormat|Krz|Model_Count"), 2);
        EXPECT_TRUE(Bool("Import|AdvOptGrp|FileFormat|Krz|Template"));
    }
    EXPECT_EQ(FileBytes(path), before);

    // The same bytes in memory, open for reading and writing.
    const std::int64_t size = static_cast<std::int64_t>(before.size());
    // The buffer comes from the SDK's allocator because the field file works on it and may hand
    // back another in its place when closed. Whichever block is left at the end goes to KrzFree.
    void* block = KrzMalloc(static_cast<std::size_t>(size));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, before.data(), before.size());
    KrzStatus fileStatus;
    KrzFieldFile file(false, &fileStatus);
    ASSERT_TRUE(file.OpenMemory(block, size, nullptr, false, false, nullptr)) << fileStatus.Message();
    ASSERT_EQ(file.GetAppendedSectionCount(), 0);
    KrzFormatReaderV6 reader(manager, importer, 0, &status);
    // The pass over the disk file left 2 and true in the same settings, so they are put back
    // before the memory file is scanned.
    Options(0, false);
    EXPECT_TRUE(reader.ReadOptions(&file, true));
    EXPECT_EQ(status.code, KrzStatusCode::Success);
    EXPECT_EQ(file.GetAppendedSectionCount(), 1);
    // A second pass finds the summary and appends nothing.
    Options(9, false);
    // Passing false rules out a new scan, so turning the seeded 9 into 2 and the flag into true
    // proves that the summary appended by the first pass can be read back. The section count
    // staying at 1 shows that nothing more was added.
    EXPECT_TRUE(reader.ReadOptions(&file, false));
    EXPECT_EQ(Int("Import|AdvOptGrp|FileFormat|Krz|Model_Count"), 2);
    EXPECT_TRUE(Bool("Import|AdvOptGrp|FileFormat|Krz|Template"));
    EXPECT_EQ(file.GetAppendedSectionCount(), 1);
    void* out = nullptr;
    std::int64_t length = 0;
    file.CloseWithEmbeddedData(&out, &length);
    EXPECT_GT(length, size);
    // One block is freed, not both: when the close hands back a block, it stands in for the
    // original; when it gives null, the original is still the one to free.
    KrzFree(out != nullptr ? out : block);
}

// An append that fails on the way (any allocation of the option pass failing) leaves no section
// behind on a memory file; one that goes through adds exactly one. (A memory file cannot be
// shortened, so its bytes past the old end stay; a disk file is cut back.)
TEST_F(V6HeaderBlocksTest, FailedSummaryAppendLeavesNoSection)
{
    const std::string path = HandFile("cut.krz", true, [](KrzFieldFile& file) {
        file.BeginWriteField("Model");
        file.PutString("top");
        file.EndWriteField();
    });
    const std::string before = FileBytes(path);
    Options(0, false);
    {
        // Once outside the runs, so that the options exist before allocations start failing.
        KrzFormatReaderV6 reader(manager, importer, 0, &status);
        ASSERT_TRUE(reader.OpenFile(path.c_str()));
        EXPECT_TRUE(reader.GetOptions(true));
    }
    // Status is shared by the readers of all runs, so it is emptied here and again at the end of
    // each run. An error from one failed allocation must not be taken for the result of the next
    // run.
    status.Clear();
    int unchanged = 0;
    int appended = 0;
    // The body runs again for each failing allocation, so it builds its file, reader and buffer
    // anew from `before`. No run sees bytes or sections that another one left behind.
    const krztest::KrzFailEachResult result = krztest::KrzFailEachAllocation([&](int failIndex) {
        void* block = nullptr;
        KrzStatus fileStatus;
        std::unique_ptr<KrzFieldFile> file;
        std::unique_ptr<KrzFormatReaderV6> reader;
        const std::int64_t size = static_cast<std::int64_t>(before.size());
        {
            // Setting up is kept out of the failures: the objects are declared outside this scope
            // to outlive the pause but are built inside it. That leaves the option pass as the
            // part in which allocations can fail, and the buffer can be filled without a null
            // check.
            krztest::KrzAllocFailurePause pause;
            file = std::make_unique<KrzFieldFile>(false, &fileStatus);
            reader = std::make_unique<KrzFormatReaderV6>(manager, importer, 0, &status);
            block = KrzMalloc(static_cast<std::size_t>(size));
            std::memcpy(block, before.data(), before.size());
            ASSERT_TRUE(file->OpenMemory(block, size, nullptr, false, false, nullptr)) << failIndex;
        }
        // The return value is not looked at, since a run may end either way. What counts is the
        // state of the file afterwards, which the section count below sorts into one of two
        // allowed outcomes.
        reader->ReadOptions(file.get(), true);
        // From here to the end of the run allocations work again. Closing the file, building
        // strings to compare and reporting a failed expectation all may allocate, and a failure
        // there would say nothing about the append.
        krztest::KrzAllocFailurePause pause;
        const int sections = file->GetAppendedSectionCount();
        void* out = nullptr;
        std::int64_t length = 0;
        file->CloseWithEmbeddedData(&out, &length);
        void* bytes = out != nullptr ? out : block;
        if (sections == 0) {
            ++unchanged;
            // Only the first `size` bytes are compared, because the block may now be longer than
            // the original.
            EXPECT_EQ(std::string(static_cast<const char*>(bytes), before.size()), before) << failIndex;
        } else {
            ++appended;
            EXPECT_EQ(sections, 1) << failIndex;
            EXPECT_GT(length, size) << failIndex;
        }
        KrzFree(bytes);
        // The objects are torn down by hand because the pause was declared after them and would
        // end first when the scope closes, which would put their destructors back among the
        // failing allocations. The reader goes before the file it was given.
        reader.reset();
        file.reset();
        status.Clear();
    });
    EXPECT_TRUE(result.completed);
    // Both outcomes must have occurred. Otherwise the loop could pass having tested only failed
    // appends or only complete ones.
    EXPECT_GT(unchanged, 0);
    EXPECT_GT(appended, 0);
}

// The two sources disagree on purpose. "Definitions" gives Model 3 and Video 2, the summary Model
// 5, Device 0, Character 2 and Media 4. Three items are expected: Model stays 3 and not 5, Video
// stays 2, and Character is added from the summary because "Definitions" has none. The zero for
// Device makes no item, nor does Media.
TEST_F(V6HeaderBlocksTest, ObjectCountsAtOpenTakeTheSummaryOnlyWhereDefinitionsAreSilent)
{
    const std::string path = FileWithSummary("counts.krz",
        [](KrzFieldFile& file) {
            file.BeginWriteField("Definitions");
            file.BeginWriteBlock();
            file.WriteIntField("Version", 100);
            for (auto [name, count] : {std::pair{"Model", 3}, std::pair{"Video", 2}}) {
                file.BeginWriteField("ObjectType");
                file.PutString(name);
                file.BeginWriteBlock();
                file.WriteIntField("Count", count);
                file.EndWriteBlockAndField();
            }
            file.EndWriteBlockAndField();
        },
        [](KrzFieldFile& file) {
            file.WriteIntField("Version", 101);
            file.BeginWriteField("ContentCount");
            file.BeginWriteBlock();
            file.WriteStringField("Version", "100");
            file.WriteIntField("Model", 5);
            file.WriteIntField("Device", 0);
            file.WriteIntField("Character", 2);
            file.WriteIntField("Media", 4);
            file.EndWriteBlockAndField();
        });
    KrzFormatReaderV6 reader(manager, importer, 0, &status);
    // The same reader opens the file twice, so counts left over from the first open would show as
    // extra items or changed values in the second pass.
    for (int open = 0; open < 2; ++open) {
        ASSERT_TRUE(reader.OpenFile(path.c_str()));
        KrzStatistics counts;
        ASSERT_TRUE(reader.QueryObjectCounts(counts));
        // Each open starts a new list.
        ASSERT_EQ(counts.GetItemCount(), 3);
        EXPECT_TRUE(HasCount(counts, "Model", 3));
        EXPECT_TRUE(HasCount(counts, "Video", 2));
        EXPECT_TRUE(HasCount(counts, "Character", 2));
        reader.CloseFile();
    }
}

// --- External references ---------------------------------------------------------------------------------

struct Announcement {
    // Holds copies of the event's texts, so a test can look at them after the event has gone.
    std::string documentName, objectType, parentPath, filePath;
};

// Turns events into entries of a vector owned by the caller. The handler keeps just a pointer, so
// the vector must exist for as long as events can reach the handler.
class AnnouncementHandler : public KrzEventCallback {
public:
    explicit AnnouncementHandler(std::vector<Announcement>* sink) : mSink(sink) {}
    // This id names the event type the handler is registered for, and the unchecked cast in
    // HandleEvent relies on it. If one is changed, the other must follow.
    std::int32_t HandledEventType() const noexcept override { return KrzEventReferencedDocument::StaticTypeId(); }
    void HandleEvent(const KrzEventBase& event) noexcept override
    {
        const auto& e = static_cast<const KrzEventReferencedDocument&>(event);
        mSink->push_back({e.GetDocumentName().Text(), e.GetObjectType().Text(), e.GetParentPath().Text(), e.GetFilePath().Text()});
    }

private:
    std::vector<Announcement>* mSink;
};

// The nested "Document" chain of names, outermost first.
void WriteChain(KrzFieldFile& file, const std::vector<const char*>& names, size_t at = 0)
{
    // Calls itself for the next name while the block of the current one is open, which is what
    // nests the records: {"A", "B", "C"} gives A holding B holding C, with an empty block in C.
    // Past the last name it stops, so an empty list writes nothing.
    if (at >= names.size()) return;
    file.BeginWriteField("Document");
    file.PutString(names[at]);
    file.BeginWriteBlock();
    WriteChain(file, names, at + 1);
    file.EndWriteBlockAndField();
}

// Name and kind are values of the "Reference" field itself and have to be written before its block
// is begun. The object name and the document chain go inside. An empty chain leaves a block with
// "Object" alone.
void WriteReference(KrzFieldFile& file, const char* name, const char* kind, const char* object, const std::vector<const char*>& chain)
{
    file.BeginWriteField("Reference");
    file.PutString(name);
    file.PutString(kind);
    file.BeginWriteBlock();
    file.WriteStringField("Object", object);
    WriteChain(file, chain);
    file.EndWriteBlockAndField();
}

class V6ReferencesTest : public V6HeaderBlocksTest {
protected:
    // Reads the "References" section of the file into the list, announcing to `document`.
    void ReadSection(const std::string& path, KrzDocument* document, KrzExternalReferenceList& list, bool resolve)
    {
        // The status is emptied after opening, so what a test finds in it later comes from reading
        // or resolving the references. Both calls are expected to return true even when entries
        // stay open, and callers tell the difference from the status and the list. An ASSERT that
        // fails here ends the helper but not the test.
        KrzFormatReaderV6 reader(manager, importer, 0, &status);
        ASSERT_TRUE(reader.OpenFile(path.c_str()));
        ASSERT_TRUE(reader.GetFieldFile()->ReadFirstSection());
        status.Clear();
        EXPECT_TRUE(reader.ReadReferences(document, list));
        if (resolve) {
            EXPECT_TRUE(reader.ResolveReferences(document, list));
        }
        reader.CloseFile();
    }
};

TEST_F(V6ReferencesTest, ChainsGiveTheEventAndTheEntryTheirNames)
{
    const std::string path = HandFile("chain.krz", true, [](KrzFieldFile& file) {
        file.BeginWriteField("References");
        file.BeginWriteBlock();
        file.BeginWriteField("FilePathUrl");
        file.PutString("lib/a.krz");
        file.BeginWriteBlock();
        file.WriteStringField("ObjectType", "Library");
        WriteChain(file, {"A", "B", "C"});
        file.EndWriteBlockAndField();
        // A path without a block is announced with the path alone.
        file.BeginWriteField("FilePathUrl");
        file.PutString("bare.krz");
        file.EndWriteField();
        WriteReference(file, "Reference_1", "External", "ns:Mat", {"A", "B", "C"});
        WriteReference(file, "Reference_2", "Internal", "Local", {});
        // A reference without a block adds nothing.
        file.BeginWriteField("Reference");
        file.PutString("Reference_3");
        file.PutString("External");
        file.EndWriteField();
        file.EndWriteBlockAndField();
    });
    KrzScene* scene = KrzScene::Create(manager, "scene");
    std::vector<Announcement> seen;
    ASSERT_TRUE(scene->GetEventHandlers().AddHandler(KrzNewEventHandler<AnnouncementHandler>(&seen)));
    KrzExternalReferenceList list;
    ReadSection(path, scene, list, false);
    // Two events for two "FilePathUrl" fields: the "Reference" fields announce nothing. The chain
    // A, B, C is split for the event, with the innermost name C as the document and "A::B" as its
    // parent path. The list entry further down keeps the outermost name A as root and the full
    // "A::B::C" as path.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].documentName, "C");
    EXPECT_EQ(seen[0].parentPath, "A::B");
    EXPECT_EQ(seen[0].objectType, "Library");
    EXPECT_EQ(seen[0].filePath, "lib/a.krz");
    EXPECT_EQ(seen[1].documentName, "");
    EXPECT_EQ(seen[1].filePath, "bare.krz");
    ASSERT_EQ(list.GetCount(), 2);
    const KrzExternalReference* first = list.GetAt(0);
    EXPECT_TRUE(first->external);
    EXPECT_STREQ(first->referenceName.Text(), "Reference_1");
    EXPECT_STREQ(first->objectName.Text(), "ns:Mat");
    EXPECT_STREQ(first->rootDocumentName.Text(), "A");
    EXPECT_STREQ(first->documentPath.Text(), "A::B::C");
    EXPECT_FALSE(list.GetAt(1)->external);
    KrzString objectName;
    // Starts as a pointer that is not null and is never followed, so the null expected after Find
    // proves that Find wrote it. Find returns true for an entry that is in the list, whether or
    // not an object has been found for it.
    KrzObject* resolved = reinterpret_cast<KrzObject*>(1);
    bool external = false;
    EXPECT_TRUE(list.Find("Reference_2", objectName, resolved, external));
    EXPECT_STREQ(objectName.Text(), "Local");
    EXPECT_EQ(resolved, nullptr);
    EXPECT_FALSE(list.Find("Reference_9", objectName, resolved, external));
    EXPECT_FALSE(list.AllResolved());
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0);
    // An empty list counts as resolved, whereas the two open entries before Clear did not.
    EXPECT_TRUE(list.AllResolved());
}

// An entry is resolved by an object of another top document (then external whatever the file
// said); an internal one that nothing matches stays open without an error.
TEST_F(V6ReferencesTest, ResolutionAgainstAnotherTopDocumentAndItsSubDocuments)
{
    // The library is a second top document in the same manager. It holds Mat directly and Deep one
    // level down inside Inner, so the chains {"Lib"} and {"Lib", "Inner"} cover both depths.
    KrzScene* library = KrzScene::Create(manager, "Lib");
    KrzObject* material = KrzObjectMetaData::Create(manager, "Mat");
    library->GetRootProperty().ConnectSourceObject(material);
    KrzDocument* inner = KrzDocument::Create(manager, "Inner");
    library->GetRootProperty().ConnectSourceObject(inner);
    KrzObject* deep = KrzObjectMetaData::Create(manager, "Deep");
    inner->GetRootProperty().ConnectSourceObject(deep);
    // The names are taken from the objects and not typed in, so the file spells them just as the
    // objects report them.
    const std::string materialName = material->GetNameWithNameSpace().Text();
    const std::string deepName = deep->GetNameWithNameSpace().Text();
    const std::string path = HandFile("resolve.krz", true, [&](KrzFieldFile& file) {
        file.BeginWriteField("References");
        file.BeginWriteBlock();
        WriteReference(file, "Reference_1", "Internal", materialName.c_str(), {"Lib"});
        WriteReference(file, "Reference_2", "External", deepName.c_str(), {"Lib", "Inner"});
        WriteReference(file, "Reference_3", "Internal", "Missing", {"Lib"});
        file.EndWriteBlockAndField();
    });
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzExternalReferenceList list;
    ReadSection(path, scene, list, true);
    ASSERT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.GetAt(0)->resolvedObject, material);
    // The file said "Internal", but the object was found in another top document, so the mark has
    // turned to external. Entry 2 was written as internal too and matched nothing, so its mark
    // stays as it was.
    EXPECT_TRUE(list.GetAt(0)->external);
    EXPECT_EQ(list.GetAt(1)->resolvedObject, deep);
    EXPECT_EQ(list.GetAt(2)->resolvedObject, nullptr);
    EXPECT_FALSE(list.GetAt(2)->external);
    EXPECT_EQ(status.code, KrzStatusCode::Success);

    // An external entry that nothing resolves is reported, and the read goes on.
    const std::string open = HandFile("open.krz", true, [](KrzFieldFile& file) {
        file.BeginWriteField("References");
        file.BeginWriteBlock();
        WriteReference(file, "Reference_1", "External", "Nowhere", {"Lib"});
        file.EndWriteBlockAndField();
    });
    KrzExternalReferenceList unresolved;
    ReadSection(open, scene, unresolved, true);
    // The chain names an existing document but no object in it is called Nowhere. The status
    // reports this although both calls in ReadSection returned true, so a caller that checks
    // return values alone would miss it.
    EXPECT_EQ(status.code, KrzStatusCode::UnknownError);
    EXPECT_STREQ(status.Message(), "Unresolved external references");
    KrzScene* copy = KrzScene::Create(manager, "copy");
    EXPECT_TRUE(Read(copy, open)) << status.Message();
}

// Two documents under one top document resolve against each other only as libraries.
TEST_F(V6ReferencesTest, SameTopDocumentResolvesOnlyBetweenLibraries)
{
    // Reading and Sibling are plain documents under the same Top, not libraries. The entry names
    // the right path and an object that exists, so when it stays open this is due to the shared
    // top document and not to a wrong name.
    KrzScene* top = KrzScene::Create(manager, "Top");
    KrzDocument* reading = KrzDocument::Create(manager, "Reading");
    KrzDocument* sibling = KrzDocument::Create(manager, "Sibling");
    top->GetRootProperty().ConnectSourceObject(reading);
    top->GetRootProperty().ConnectSourceObject(sibling);
    KrzObject* object = KrzObjectMetaData::Create(manager, "Thing");
    sibling->GetRootProperty().ConnectSourceObject(object);
    const std::string thingName = object->GetNameWithNameSpace().Text();
    const std::string path = HandFile("siblings.krz", true, [&](KrzFieldFile& file) {
        file.BeginWriteField("References");
        file.BeginWriteBlock();
        WriteReference(file, "Reference_1", "Internal", thingName.c_str(), {"Top", "Sibling"});
        file.EndWriteBlockAndField();
    });
    KrzExternalReferenceList list;
    ReadSection(path, reading, list, true);
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetAt(0)->resolvedObject, nullptr);
    // The list resolves directly against the sibling when asked to.
    list.Resolve(reading, sibling, true);
    EXPECT_EQ(list.GetAt(0)->resolvedObject, object);
    EXPECT_TRUE(list.GetAt(0)->external);
}

// Clones of two objects of one outside library: the writer numbers the references in the order it finds
// them, the clones' records name theirs, and the read gives clones of the library's objects again.
TEST_F(V6ReferencesTest, ClonesOfOutsideObjectsTravelAsNumberedReferences)
{
    // The library remains in the manager for the whole test. Its url names lib.krz, but no such
    // file is written here, so the later read has to find Gold and Steel as the objects already in
    // memory.
    KrzLibrary* library = KrzLibrary::Create(manager, "Lib");
    library->SetDocumentInfo(KrzDocumentInfo::Create(manager, ""));
    library->GetDocumentInfo()->SrcDocumentUrl.SetString(KrzString(Path("lib.krz").c_str()));
    KrzSurfaceMaterial* gold = KrzSurfaceMaterial::Create(library, "Gold");
    KrzSurfaceMaterial* steel = KrzSurfaceMaterial::Create(library, "Steel");
    KrzScene* written = KrzScene::Create(manager, "written");
    KrzObject* goldCopy = gold->Clone(1, written);
    // The clones get names of their own, so the record heads and the final list show the copies
    // and cannot be mistaken for the library's materials.
    goldCopy->SetName("GoldCopy");
    KrzObject* steelCopy = steel->Clone(1, written);
    steelCopy->SetName("SteelCopy");
    const std::string path = Path("clones.krz");
    ASSERT_TRUE(Write(written, path, 0)) << writeStatus.Message();

    KrzStatus fileStatus;
    KrzFieldFile file(false, &fileStatus);
    ASSERT_TRUE(file.OpenFile(path.c_str(), nullptr, false, true, nullptr)) << fileStatus.Message();
    ASSERT_TRUE(file.FindField("References"));
    ASSERT_TRUE(file.EnterFieldBlock());
    std::vector<std::pair<std::string, std::string>> entries;
    while (file.FindField("Reference")) {
        // Name and kind are taken in two statements because each call moves on to the next value,
        // and C++ does not fix the order in which the arguments of one call are evaluated.
        const std::string name = file.NextString();
        const std::string kind = file.NextString();
        std::string object;
        if (file.EnterFieldBlock()) {
            object = file.ReadStringField("Object", "");
            file.LeaveFieldBlock();
        }
        entries.emplace_back(name, kind + " " + object);
        file.ReleaseField();
    }
    // The search has to leave the "References" block and release its field first, because
    // "Objects" stands beside it and not inside it.
    file.LeaveFieldBlock();
    file.ReleaseField();
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Reference_1", "External " + std::string(gold->GetNameWithNameSpace().Text())},
        {"Reference_2", "External " + std::string(steel->GetNameWithNameSpace().Text())}};
    EXPECT_EQ(entries, expected);
    ASSERT_TRUE(file.FindField("Objects"));
    ASSERT_TRUE(file.EnterFieldBlock());
    std::vector<std::string> heads;
    // Joins the values of each material record with single spaces until none remain, so one
    // comparison covers their number, order and text.
    while (file.FindField("Material")) {
        std::string head = file.NextString();
        while (file.GetRemainingValueCount() > 0) head += std::string(" ") + file.NextString();
        heads.push_back(head);
        file.ReleaseField();
    }
    file.LeaveFieldBlock();
    file.ReleaseField();
    // The two spaces in a row come from an empty value between the object's name and
    // "ReferenceTo": the loop adds a space and nothing, then a space and the next value. Gold was
    // cloned first and so has Reference_1.
    EXPECT_EQ(heads, (std::vector<std::string>{"Material::GoldCopy  ReferenceTo Reference_1",
                                               "Material::SteelCopy  ReferenceTo Reference_2"}));
    // The field file is closed before the fixture opens the same path for the full read.
    file.CloseAndResetStream();

    KrzScene* read = KrzScene::Create(manager, "read");
    ASSERT_TRUE(Read(read, path)) << status.Message();
    EXPECT_EQ(status.code, KrzStatusCode::Success) << status.Message();
    std::vector<std::pair<std::string, KrzObject*>> clones;
    for (int i = 0; i < read->GetSrcObjectCount(KrzSurfaceMaterial::ClassId); ++i) {
        KrzObject* material = read->GetSrcObject(KrzSurfaceMaterial::ClassId, i);
        clones.emplace_back(material->GetName(), material->GetReferencedObject());
    }
    // The pointers are compared, not names, so the clones read back must refer to the very
    // materials of the library in memory and not to equal copies of them.
    const std::vector<std::pair<std::string, KrzObject*>> expectedClones = {{"GoldCopy", gold}, {"SteelCopy", steel}};
    EXPECT_EQ(clones, expectedClones);
}

} // namespace
