// The shader-dependency processor: shader files and their includes copied into one processing
// folder, the directives and "DescAbsoluteURL" rewritten to the copies.
#include "KrzSceneTestSupport.h"

#include "foundation/KrzSystem.h"
#include "io/KrzXRefManager.h"
#include "scene/deformation/KrzProcessors.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

using namespace krzsdk;
namespace fs = std::filesystem;

namespace {

// Gives each test its own directory tree: "src" holds the shader files a test writes, and "tmp" is
// where the processor makes its folder. The tree is deleted at the end, so tests can reuse file
// names.
class ShaderTest : public krztest::SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        std::string pattern = (fs::temp_directory_path() / "krzshader-XXXXXX").string();
        // mkdtemp overwrites the six X's in place, so it needs the writable buffer, and root may
        // only be taken from pattern afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        fs::create_directories(root + "/tmp");
        fs::create_directories(root + "/src");
        // The path has to be set before the first ApplyTo call, since the processor makes its
        // folder only when it meets a table.
        ASSERT_TRUE(KrzSetTempPath((root + "/tmp/").c_str()));
        processor = KrzProcessorShaderDependency::Create(manager, "shaders");
        ASSERT_NE(processor, nullptr);
    }
    void TearDown() override
    {
        // The base goes first, so whatever it tears down still finds the temp path and the files
        // in place.
        SceneTest::TearDown();
        KrzSetTempPath(nullptr);
        // With an error_code, remove_all reports a failed deletion here instead of throwing a
        // filesystem_error out of the teardown.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    std::string Source(const std::string& name) const { return root + "/src/" + name; }
    void Write(const std::string& path, const std::string& text) const
    {
        // Lets a test write "x/common.fxh" without making "x" first.
        fs::create_directories(fs::path(path).parent_path());
        // Binary mode and the string's own length keep every byte, an embedded NUL included. The
        // unnamed stream closes at the end of the statement, so the file is complete before the
        // processor reads it.
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Several URLs go into one string with "|" between them, and an empty string makes a table
    // with nothing listed.
    KrzBindingTable* Table(const std::string& urls)
    {
        KrzBindingTable* table = KrzBindingTable::Create(manager, "table");
        table->DescAbsoluteURL.SetString(KrzString(urls.c_str()));
        return table;
    }
    // Empty until the processor has made or been given a folder; after that it ends in "/", so
    // tests append file names directly.
    std::string Folder() const { return std::string(processor->RootProcessPath.GetString().Text()); }
    static std::vector<std::string> Urls(const KrzBindingTable* table)
    {
        std::vector<std::string> urls;
        const int count = KrzXRefUrlCount(table->DescAbsoluteURL);
        for (int i = 0; i < count; ++i) urls.emplace_back(KrzXRefUrlAt(table->DescAbsoluteURL, i).Text());
        return urls;
    }

    std::string root;
    // Set to null by the test that destroys the processor itself.
    KrzProcessorShaderDependency* processor = nullptr;
};

TEST_F(ShaderTest, PropertiesAndTheTableOrder)
{
    EXPECT_STREQ(processor->RootProcessPath.GetString(), "");
    EXPECT_TRUE(processor->CleanupOnDestroy.GetBool());
    EXPECT_STREQ(processor->AdditionalIncludePaths.GetString(), "");
    EXPECT_TRUE(processor->AdditionalIncludePaths.GetFlag(0x1));

    KrzShaderFileTable table;
    EXPECT_EQ(KrzShaderFileTable::BucketOf(""), 0);
    // Keys of one bucket are visited newest first; buckets from 0 up.
    std::vector<std::string> keys;
    for (int i = 0; i < 64; ++i) keys.push_back("/s/file" + std::to_string(i) + ".fxh");
    for (const std::string& key : keys) ASSERT_TRUE(table.Add(key.c_str(), "copy"));
    // Starts below bucket 0 so the first entry passes. The check is "not lower" instead of
    // "higher" because several of the 64 keys may share a bucket.
    int previousBucket = -1;
    int visited = 0;
    for (const auto* entry = table.First(); entry; entry = table.Next(entry), ++visited) {
        const int bucket = KrzShaderFileTable::BucketOf(entry->key);
        EXPECT_GE(bucket, previousBucket);
        previousBucket = bucket;
    }
    EXPECT_EQ(visited, 64);
    EXPECT_NE(table.Find("/s/file3.fxh"), nullptr);
    // Keys are compared with case, so the same path with another extension case is a different
    // file.
    EXPECT_EQ(table.Find("/s/file3.FXH"), nullptr);
}

TEST_F(ShaderTest, NothingToProcessAndAnEmptyDescription)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    // A scene without a binding table succeeds and leaves the temp directory untouched.
    EXPECT_TRUE(processor->ApplyToCollection(scene));
    EXPECT_STREQ(processor->RootProcessPath.GetString(), "");
    EXPECT_TRUE(fs::is_empty(root + "/tmp"));

    KrzBindingTable* table = Table("");
    // The empty description fails, but only after the folder was made, which is why the folder's
    // name can be checked below.
    EXPECT_FALSE(processor->ApplyToObject(table));
    ASSERT_FALSE(Folder().empty());
    EXPECT_EQ(Folder().back(), '/');
    EXPECT_TRUE(fs::is_directory(Folder()));
    EXPECT_NE(Folder().find("krz.shader.temp."), std::string::npos);
    EXPECT_NE(Folder().find('.' + std::to_string(getpid()) + "/"), std::string::npos);
    // An object that is no binding table is passed over and counts as success.
    EXPECT_TRUE(processor->ApplyToObject(KrzNode::Create(manager, "node")));
}

TEST_F(ShaderTest, IncludesAreFollowedCopiedAndRewritten)
{
    // c.fxh is reached twice, from a.fx in angle brackets and from b.fxh in quotes. Both resolve
    // to the file beside the includer, so it gets one table entry and one copy.
    Write(Source("a.fx"), "#include \"b.fxh\"\n#include <c.fxh>\nfloat4 main();\n");
    Write(Source("b.fxh"), "#include \"c.fxh\"\n// b\n");
    Write(Source("c.fxh"), "// c\n");
    KrzBindingTable* table = Table(Source("a.fx"));
    ASSERT_TRUE(processor->ApplyToObject(table));
    const std::string folder = Folder();
    // The rewritten directive has quotes even where the source had angle brackets; the rest of the
    // text is kept.
    EXPECT_EQ(Read(folder + "a.fx"), "#include \"b.fxh\"\n#include \"c.fxh\"\nfloat4 main();\n");
    EXPECT_EQ(Read(folder + "b.fxh"), "#include \"c.fxh\"\n// b\n");
    EXPECT_EQ(Read(folder + "c.fxh"), "// c\n");

    // The listed file first, then the included ones in table order.
    std::vector<std::string> expected{folder + "a.fx"};
    // The order of the included files depends on their buckets, so the expected list is built by
    // walking the same table. a.fx is skipped in the walk because it already stands first.
    const KrzShaderFileTable& processed = processor->GetProcessedFiles();
    for (const auto* entry = processed.First(); entry; entry = processed.Next(entry)) {
        if (std::string(entry->copy.Text()) != folder + "a.fx") expected.emplace_back(entry->copy.Text());
    }
    EXPECT_EQ(processed.GetCount(), 3);
    EXPECT_EQ(Urls(table), expected);
}

TEST_F(ShaderTest, CyclesEndAndSameNamesAreNumbered)
{
    // self.fx includes itself, and the two common.fxh files include each other. One entry per file
    // is what ends the walk: three files, three entries.
    Write(Source("self.fx"), "#include \"self.fx\"\n#include \"x/common.fxh\"\n#include \"y/common.fxh\"\n");
    Write(Source("x/common.fxh"), "#include \"../y/common.fxh\"\n// x\n");
    Write(Source("y/common.fxh"), "#include \"../x/common.fxh\"\n// y\n");
    KrzBindingTable* table = Table(Source("self.fx"));
    ASSERT_TRUE(processor->ApplyToObject(table));
    const std::string folder = Folder();
    EXPECT_EQ(processor->GetProcessedFiles().GetCount(), 3);
    // x/common.fxh is met first and keeps its name, so y/common.fxh becomes common1.fxh.
    // "../y/common.fxh" and "y/common.fxh" lead to the same entry, so both directives name the
    // same copy.
    EXPECT_EQ(Read(folder + "self.fx"), "#include \"self.fx\"\n#include \"common.fxh\"\n#include \"common1.fxh\"\n");
    EXPECT_EQ(Read(folder + "common.fxh"), "#include \"common1.fxh\"\n// x\n");
    EXPECT_EQ(Read(folder + "common1.fxh"), "#include \"common.fxh\"\n// y\n");
    EXPECT_EQ(Urls(table).size(), 3u);
}

TEST_F(ShaderTest, ADirectiveSplitOverLinesIsReplacedWhole)
{
    // The line break and blanks between the keyword and the name belong to the replaced span,
    // while the text after the closing quote stays.
    Write(Source("split.fx"), "#include\n  \"inc.fxh\" // tail\n#include <inc.fxh>\n");
    Write(Source("inc.fxh"), "");
    ASSERT_TRUE(processor->ApplyToObject(Table(Source("split.fx"))));
    EXPECT_EQ(Read(Folder() + "split.fx"), "#include \"inc.fxh\" // tail\n#include \"inc.fxh\"\n");
}

TEST_F(ShaderTest, TwoTablesShareOneFolderAndCopyASharedHeaderTwice)
{
    Write(Source("one.fx"), "#include \"common.fxh\"\n");
    Write(Source("two.fx"), "#include \"common.fxh\"\n");
    Write(Source("common.fxh"), "// shared\n");
    KrzBindingTable* first = Table(Source("one.fx"));
    KrzBindingTable* second = Table(Source("two.fx"));
    ASSERT_TRUE(processor->ApplyToObject(first));
    const std::string folder = Folder();
    ASSERT_TRUE(processor->ApplyToObject(second));
    EXPECT_EQ(Folder(), folder);
    EXPECT_EQ(Urls(first), (std::vector<std::string>{folder + "one.fx", folder + "common.fxh"}));
    // Entries are not carried over from the first table, so common.fxh is copied again. Its plain
    // name is already taken in the shared folder, hence common1.fxh, and two.fx points to that
    // copy.
    EXPECT_EQ(Urls(second), (std::vector<std::string>{folder + "two.fx", folder + "common1.fxh"}));
    EXPECT_EQ(Read(folder + "two.fx"), "#include \"common1.fxh\"\n");
}

TEST_F(ShaderTest, FailuresKeepTheDescriptionAndVerbatimCopies)
{
    // A listed file that is missing fails the table; the others are still copied.
    Write(Source("ok.fx"), "// ok\n");
    KrzBindingTable* table = Table(Source("ok.fx") + "|" + Source("missing.fx"));
    const KrzString before = table->DescAbsoluteURL.GetString();
    EXPECT_FALSE(processor->ApplyToObject(table));
    // The description changes all or nothing: ok.fx has been copied, yet its URL stays the source
    // path because missing.fx failed.
    EXPECT_STREQ(table->DescAbsoluteURL.GetString(), before.Text());
    EXPECT_TRUE(fs::exists(Folder() + "ok.fx"));

    // One source text with the expected result of ApplyToObject and whether the copy differs from
    // the source.
    struct Case {
        const char* what;
        std::string text;
        bool tableResult;
        bool rewritten;  // the copy differs from the source
    };
    // An include that is not found is tolerated, but one that is found and cannot be copied, like
    // the folder "sub", fails the table. The NUL case passes its length of 24 because a plain
    // literal would end at the NUL; its copy differs since the text behind the NUL is lost.
    const Case cases[] = {
        {"an unfound include stops the scan, the file still counts", "#include \"nowhere.fxh\"\n", true, false},
        {"an opener without its closer", "#include <inc.fxh\n", true, false},
        {"a quote without its closer", "#include \"inc.fxh\n", true, false},
        {"text after a NUL is not read", std::string("// a\0#include <inc.fxh>\n", 24), true, true},
        {"an included file that is a folder", "#include \"sub\"\n", false, false},
    };
    // inc.fxh exists, so the unclosed directives are left alone for their syntax and not for a
    // missing file.
    Write(Source("inc.fxh"), "");
    fs::create_directories(Source("sub"));
    for (const Case& c : cases) {
        // The same source is overwritten in each round while earlier copies stay in the folder, so
        // the copy's name varies and must be looked up in the table.
        Write(Source("case.fx"), c.text);
        KrzBindingTable* each = Table(Source("case.fx"));
        EXPECT_EQ(processor->ApplyToObject(each), c.tableResult) << c.what;
        // The copy of case.fx is the first processed file of the table.
        const auto* entry = processor->GetProcessedFiles().Find(Source("case.fx").c_str());
        ASSERT_NE(entry, nullptr) << c.what;
        const std::string copy = Read(entry->copy.Text());
        const std::string source = Read(Source("case.fx"));
        EXPECT_EQ(copy != source, c.rewritten) << c.what;
    }
}

TEST_F(ShaderTest, FilesOfMoreThanFiveMebibytesAreCopiedVerbatim)
{
    Write(Source("inc.fxh"), "");
    const std::string directive = "#include <inc.fxh>\n";
    // 5242880 is 5 * 1024 * 1024, the largest size still rewritten; one byte more is the first
    // that is not.
    for (const std::size_t size : {std::size_t{5242880}, std::size_t{5242881}}) {
        // The directive, then blanks up to the size.
        {
            std::FILE* file = std::fopen(Source("big.fx").c_str(), "wb");
            ASSERT_NE(file, nullptr);
            std::fwrite(directive.data(), 1, directive.size(), file);
            const std::string blanks(size - directive.size(), ' ');
            std::fwrite(blanks.data(), 1, blanks.size(), file);
            std::fclose(file);
        }
        EXPECT_TRUE(processor->ApplyToObject(Table(Source("big.fx")))) << size;
        const auto* entry = processor->GetProcessedFiles().Find(Source("big.fx").c_str());
        ASSERT_NE(entry, nullptr);
        std::FILE* copy = std::fopen(entry->copy.Text(), "rb");
        ASSERT_NE(copy, nullptr);
        // The directive without its line break has 18 characters; the zeroed 19th ends the string.
        char head[19] = {};
        EXPECT_EQ(std::fread(head, 1, 18, copy), 18u);
        std::fclose(copy);
        // Up to the limit the directive is rewritten; past it the copy stays as it was.
        EXPECT_STREQ(head, size == 5242880 ? "#include \"inc.fxh\"" : "#include <inc.fxh>") << size;
        // This holds for the rewritten copy too, because <inc.fxh> and "inc.fxh" are equally long.
        EXPECT_EQ(fs::file_size(entry->copy.Text()), size);
    }
}

TEST_F(ShaderTest, RelativeAndAbsoluteIncludesLandFlatInTheFolder)
{
    Write(root + "/lib/deep.fxh", "// deep\n");
    // Both directives name the same file, once relative to src and once by full path, so they must
    // share one copy.
    Write(Source("rel.fx"), "#include \"../lib/deep.fxh\"\n#include \"" + root + "/lib/deep.fxh\"\n");
    ASSERT_TRUE(processor->ApplyToObject(Table(Source("rel.fx"))));
    const std::string folder = Folder();
    EXPECT_EQ(Read(folder + "rel.fx"), "#include \"deep.fxh\"\n#include \"deep.fxh\"\n");
    std::size_t files = 0;
    // The recursive walk would also count files in subfolders, so a total of two shows nothing
    // else was copied.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 2u);
}

TEST_F(ShaderTest, AFileFailsWhenEveryNumberedNameIsTaken)
{
    Write(Source("n.fx"), "");
    KrzBindingTable* table = Table(Source("n.fx"));
    // Processing an empty table makes the folder, so it can be filled before the real table
    // arrives.
    EXPECT_FALSE(processor->ApplyToObject(Table("")));
    const std::string folder = Folder();
    const auto touch = [](const std::string& path) { close(open(path.c_str(), O_CREAT | O_WRONLY, 0600)); };
    touch(folder + "n.fx");
    // With n.fx and n1.fx to n9997.fx present, no name is left to try, and the table keeps its
    // source URL.
    for (int m = 1; m <= 9997; ++m) touch(folder + "n" + std::to_string(m) + ".fx");
    EXPECT_FALSE(processor->ApplyToObject(table));
    EXPECT_EQ(Urls(table), (std::vector<std::string>{Source("n.fx")}));
}

TEST_F(ShaderTest, TheFolderIsMadeFreshAndOnlyItIsRemoved)
{
    // Someone else's entry under the name the processor would use.
    const std::string taken = root + "/tmp/krz.shader.temp." +
                              std::to_string(static_cast<std::int32_t>(processor->GetUniqueID() & 0xffffffffu)) +
                              "." + std::to_string(getpid());
    Write(taken + "/keep.txt", "mine");
    // False comes from the empty description; the taken name only makes the processor choose
    // another folder.
    EXPECT_FALSE(processor->ApplyToObject(Table("")));
    const std::string folder = Folder();
    EXPECT_NE(folder, taken + "/");
    EXPECT_TRUE(fs::is_directory(folder));
    processor->Destroy();
    processor = nullptr;
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(Read(taken + "/keep.txt"), "mine");

    // A folder given from outside is used but never deleted.
    KrzProcessorShaderDependency* given = KrzProcessorShaderDependency::Create(manager, "given");
    fs::create_directories(root + "/given");
    given->RootProcessPath.SetString(KrzString((root + "/given/").c_str()));
    Write(Source("g.fx"), "");
    EXPECT_TRUE(given->ApplyToObject(Table(Source("g.fx"))));
    // Clears the path but leaves the folder, since the processor did not make it.
    given->RemoveProcessFolder();
    EXPECT_STREQ(given->RootProcessPath.GetString(), "");
    EXPECT_TRUE(fs::exists(root + "/given/g.fx"));

    // With CleanupOnDestroy off the folder stays.
    KrzProcessorShaderDependency* kept = KrzProcessorShaderDependency::Create(manager, "kept");
    kept->CleanupOnDestroy.SetBool(false);
    EXPECT_TRUE(kept->ApplyToObject(Table(Source("g.fx"))));
    // Copied out before Destroy, because the property goes away with its object.
    const std::string keptFolder(kept->RootProcessPath.GetString().Text());
    kept->Destroy();
    EXPECT_TRUE(fs::exists(keptFolder + "g.fx"));
}

} // namespace
