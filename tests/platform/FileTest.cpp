/*
 * Checks path, string, object-name and file-system helpers against literal expected values. The
 * first three tests pass in strings and ids and need no files prepared. The others run in a
 * fixture that gives each test a folder of its own under the system's temporary directory and
 * removes it afterwards, so they can create, link, copy and delete without meeting one another's
 * files. They lay out that folder with std::filesystem and streams, and check most changes through
 * the same means rather than by asking the helpers.
 */
#include "Quv_Platform/File.h"
#include "Quv_Platform/PathResolver.h"
#include "Quv_Platform/StringUtils.h"
#include "Quv_TileCache/ObjectInfoBuilder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using kiv::File;

TEST(FilePathParts, SplitAndJoin)
{
    struct Case {
        const wchar_t* path;
        const wchar_t* fileName;
        const wchar_t* baseName;
        const wchar_t* pathName;
        const wchar_t* extension;
    };
    // Only the last dot starts an extension, so b.tar.gz splits into b.tar and .gz. A trailing
    // slash means an empty file name, a dot in a folder name does not count, and a leading dot
    // belongs to the name.
    const Case cases[] = {
        {L"/a/b/tex.png", L"tex.png", L"tex", L"/a/b", L".png"},
        {L"a/b.tar.gz", L"b.tar.gz", L"b.tar", L"a", L".gz"},
        {L"/a/tex/", L"", L"", L"/a/tex", L""},
        {L"/tex.png", L"tex.png", L"tex", L"/", L".png"},
        {L"tex", L"tex", L"tex", L"", L""},
        {L"a//b.krz", L"b.krz", L"b", L"a", L".krz"},
        {L"/a.b/c", L"c", L"c", L"/a.b", L""},
        {L".hidden", L".hidden", L".hidden", L"", L""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(File::FileName(c.path), c.fileName) << c.path;
        EXPECT_EQ(File::BaseName(c.path), c.baseName) << c.path;
        EXPECT_EQ(File::PathName(c.path), c.pathName) << c.path;
        EXPECT_EQ(File::GetExtensionName(c.path, true), c.extension) << c.path;
    }
    EXPECT_EQ(File::GetExtensionName(L"a/b.png", false), L"png");
    // The last argument ignores case. The whole extension must match, so .ddsx is not taken for
    // .dds.
    EXPECT_TRUE(File::IsExtensionName(L"a/B.DDS", L".dds", true));
    EXPECT_FALSE(File::IsExtensionName(L"a/B.DDS", L".dds", false));
    EXPECT_FALSE(File::IsExtensionName(L"a/b.ddsx", L".dds", true));
    EXPECT_EQ(File::ConcatPaths(L"/tmp", L"x_tex/"), L"/tmp/x_tex/");
    EXPECT_EQ(File::ConcatPaths(L"/tmp/", L"a.png"), L"/tmp/a.png");
    EXPECT_EQ(File::ConcatPaths(L"", L"a.png"), L"a.png");
    // An absolute second part replaces the first, while an empty one leaves the folder with a
    // slash at its end.
    EXPECT_EQ(File::ConcatPaths(L"/tmp", L"/abs.png"), L"/abs.png");
    EXPECT_EQ(File::ConcatPaths(L"/tmp", L""), L"/tmp/");
    EXPECT_EQ(File::ReplaceExtensionName(L"/m/bridge.krz", L".krm"), L"/m/bridge.krm");
    EXPECT_EQ(File::ReplaceExtensionName(L"/m.d/bridge", L".krm"), L"/m.d/bridge.krm");
    EXPECT_EQ(File::ReplaceExtensionName(L"a.tar.gz", L".zip"), L"a.tar.zip");
}

TEST(StringUtils, Int2StringReplaceTrimRight)
{
    EXPECT_EQ(kiv::StringUtils::Int2String(7, 3, L'0'), L"007");
    EXPECT_EQ(kiv::StringUtils::Int2String(1234, 3, L'0'), L"1234");
    // The sign counts towards the width. Zeros go between sign and digits, spaces go before the
    // sign.
    EXPECT_EQ(kiv::StringUtils::Int2String(-5, 4, L'0'), L"-005");
    EXPECT_EQ(kiv::StringUtils::Int2String(-5, 4, L' '), L"  -5");
    EXPECT_EQ(kiv::StringUtils::Int2String(12), L"12");
    // The smallest value has no positive counterpart in long long, so a conversion that simply
    // negates its input would overflow here.
    EXPECT_EQ(kiv::StringUtils::Int2String(LLONG_MIN), L"-9223372036854775808");
    EXPECT_EQ(kiv::StringUtils::Replace(L"my big tex", L" ", L""), L"mybigtex");
    // Matches are taken from the left without overlap: the first two letters become b and the
    // third stays. An empty search text leaves the input unchanged.
    EXPECT_EQ(kiv::StringUtils::Replace(L"aaa", L"aa", L"b"), L"ba");
    EXPECT_EQ(kiv::StringUtils::Replace(L"abc", L"", L"x"), L"abc");
    EXPECT_EQ(kiv::StringUtils::TrimRight(L"grass \t\n"), L"grass");
    EXPECT_EQ(kiv::StringUtils::TrimRight(L"   "), L"");
}

TEST(ObjectInfoBuilder, ClassIdsAndNodeNamesFromThePath)
{
    const kiv::ObjectInfoBuilder::ClassInfos classes = {{3, {L"Road"}}};
    kiv::ObjectInfoBuilder builder(&classes);
    EXPECT_EQ(builder.length(), 0u);
    EXPECT_EQ(builder.getNodeName(), L"");
    builder.pop();  // nothing to pop
    // The class sits in the top 16 bits and the object number in the low 48, so this id reads as
    // class 3, object 42.
    builder.push((3LL << 48) | 42);
    EXPECT_EQ(builder.getResult().classID(), 3);
    EXPECT_EQ(builder.getNodeName(), L"Road 42");
    builder.push(-1);  // every bit set: class 65535, unknown
    EXPECT_EQ(builder.length(), 2u);
    EXPECT_EQ(builder.getResult().classID(), 0xFFFF);
    // Without a name for the class the word Object stands in. The number is the low 48 bits, all
    // set: 2^48 - 1.
    EXPECT_EQ(builder.getNodeName(), L"Object 281474976710655");
    builder.pop();
    EXPECT_EQ(builder.getNodeName(), L"Road 42");
    EXPECT_EQ(kiv::ObjectInfoBuilder(nullptr).getNodeName(), L"");
}

class FileSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static std::atomic<int> counter{0};
        // The process id keeps parallel runs apart, the counter keeps tests within one process
        // apart.
        root = fs::temp_directory_path() / ("quvfile_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        fs::create_directories(root);
    }
    void TearDown() override
    {
        std::error_code ignored;
        // The overload with an error code reports a failed clean-up without throwing out of the
        // tear-down.
        fs::remove_all(root, ignored);
    }
    std::wstring W(const fs::path& path) const { return kiv::Utf8ToW(path.string()); }
    fs::path root;
};

TEST_F(FileSystemTest, FoldersAreMadeFreshAndDeletedWithoutFollowingLinks)
{
    EXPECT_TRUE(File::CreateNewDirectory(W(root / "a" / "b") + L"/"));
    EXPECT_TRUE(fs::is_directory(root / "a" / "b"));
    EXPECT_FALSE(File::CreateNewDirectory(W(root / "a" / "b")));  // there already
    std::ofstream(root / "file") << "x";
    EXPECT_FALSE(File::CreateNewDirectory(W(root / "file")));
    EXPECT_TRUE(File::CheckCreateDirectory(W(root / "c" / "d")));
    EXPECT_TRUE(File::CheckCreateDirectory(W(root / "c" / "d")));

    fs::create_directories(root / "outside");
    std::ofstream(root / "outside" / "precious") << "keep";
    fs::create_directory_symlink(root / "outside", root / "link");
    EXPECT_TRUE(File::DeleteFolder(W(root / "link"), true));
    // Deleting a link recursively must remove the link alone, so the file behind it has to
    // survive.
    EXPECT_TRUE(fs::exists(root / "outside" / "precious"));
    std::ofstream(root / "c" / "d" / "inner") << "y";
    EXPECT_FALSE(File::DeleteFolder(W(root / "c"), false));  // not empty
    EXPECT_TRUE(File::DeleteFolder(W(root / "c") + L"/", true));
    EXPECT_FALSE(fs::exists(root / "c"));
    EXPECT_FALSE(File::DeleteFolder(W(root / "file"), true));  // not a folder
    EXPECT_TRUE(fs::exists(root / "file"));
}

TEST_F(FileSystemTest, CopiesKeepWhatIsThereUnlessTold)
{
    // Each temporary stream closes at the end of its statement, so the content is written before
    // the copy reads it.
    std::ofstream(root / "new") << "new";
    std::ofstream(root / "old") << "old";
    EXPECT_FALSE(File::Copy(W(root / "new"), W(root / "old"), false));
    std::string text;
    std::ifstream(root / "old") >> text;
    EXPECT_EQ(text, "old");
    EXPECT_TRUE(File::Copy(W(root / "new"), W(root / "old"), true));
    std::ifstream(root / "old") >> text;
    EXPECT_EQ(text, "new");
    EXPECT_FALSE(File::Copy(W(root / "missing"), W(root / "other"), false));
    EXPECT_TRUE(File::FileExists(W(root / "new")));
    EXPECT_FALSE(File::FileExists(W(root)));
    EXPECT_TRUE(File::DirectoryExists(W(root)));
}

TEST_F(FileSystemTest, PathResolverAnswersExistingFilesOnly)
{
    fs::create_directories(root / "one");
    fs::create_directories(root / "two" / "sub");
    std::ofstream(root / "two" / "sub" / "tex.png") << "x";
    std::ofstream(root / "one" / "first.png") << "x";
    kiv::PathResolver resolver;
    resolver.addPath(W(root / "one"));
    resolver.addPath(L"");
    resolver.addPath(W(root / "two"));
    // Three paths were added, but the empty one is not kept.
    EXPECT_EQ(resolver.paths().size(), 2u);
    EXPECT_EQ(resolver.resolve(L"sub/tex.png"), W(root / "two" / "sub" / "tex.png"));
    EXPECT_EQ(resolver.resolve(L"./sub/../sub/tex.png"), W(root / "two" / "sub" / "tex.png"));
    EXPECT_EQ(resolver.resolve(W(root / "one" / "first.png")), W(root / "one" / "first.png"));
    // A stale absolute path is found by its file name.
    EXPECT_EQ(resolver.resolve(L"/gone/away/first.png"), W(root / "one" / "first.png"));
    // The second argument names a further folder to look in; tex.png lies directly in neither
    // registered one.
    EXPECT_EQ(resolver.resolve(L"tex.png", W(root / "two" / "sub")), W(root / "two" / "sub" / "tex.png"));
    EXPECT_EQ(resolver.resolve(L"sub"), L"");  // a folder is no file
    EXPECT_EQ(resolver.resolve(L"missing.png"), L"");
    EXPECT_EQ(resolver.resolve(L""), L"");
}

} // namespace
