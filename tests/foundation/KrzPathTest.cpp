/*
 * Runs the path functions over tables of input and expected text, so that the rules for drives,
 * network names, POSIX roots and relative paths are each pinned to an exact result. Cleaned paths
 * come out with backslashes unless they start at a single "/", and joining, making relative and
 * full paths are checked against the same forms. Overlong input is a theme of its own: it has to
 * end in a refusal or an empty path. The tests share no data, but the full path test moves the
 * current folder of the process and must put it back for whatever runs after it.
 */
#include "foundation/KrzPath.h"
#include "foundation/KrzSystem.h"
#include "foundation/detail/KrzNativePath.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

using namespace krzsdk;

namespace {

// Serves the functions that take one path and give one text; tests that need more inputs declare a
// Case of their own.
struct TextCase {
    const char* input;
    const char* expected;
};

TEST(KrzPath, CleanResolvesDriveNetworkRelativeAndPosixForms)
{
    // In "a/b/../../.." the first two ".." cancel b and a, and the third stays because a relative
    // path may climb out of its start. Below a drive or a POSIX root there is nowhere to climb to,
    // so "C:/a/../../b" gives the empty text, not "C:\b".
    const TextCase cases[] = {
        {"C:/a/./b/../c", "C:\\a\\c"},
        {"a/b/../../..", ".."},
        {"C:/..", ""},
        {"C:", "C:\\"},
        {"c:\\x\\\\y\\", "c:\\x\\y"},
        {"//server/share/x", "\\\\server\\share\\x"},
        {"\\\\server\\..", "\\\\"},
        {"//", "\\\\"},
        {".", ""},
        {"a/..", ""},
        {"a\\b//c/", "a\\b\\c"},
        {"../x/../y", "..\\y"},
        {"\\a\\b", "a\\b"},  // a single leading backslash is no root
        {"/a/b", "/a/b"},
        {"/a/./b/../c//", "/a/c"},
        {"/", "/"},
        {"/..", ""},
        {"/home/u/file:1.txt", "/home/u/file:1.txt"},
        {"", ""},
        {"a/b/../c/../../d", "d"},
        {"../../a/b/..", "..\\..\\a"},
        {"a/../../b/c/..", "..\\b"},
        {"C:/a/../../b", ""},
        {"//srv/a/b/../../c", "\\\\srv\\c"},
        {"/a/b/../../..", ""},
    };
    for (const TextCase& c : cases) {
        EXPECT_STREQ(KrzPathClean(c.input).Text(), c.expected) << c.input;
        // The buffer form, which the existence checks use, gives the same text.
        char buffer[64];
        // No row comes near 62 bytes, so a refusal here is a wrong result and not a lack of room.
        EXPECT_TRUE(detail::KrzPathCleanInto(c.input, buffer, sizeof buffer)) << c.input;
        EXPECT_STREQ(buffer, c.expected) << c.input;
    }
    EXPECT_TRUE(KrzPathClean(nullptr).IsEmpty());
    // A clean text that does not fit is refused, never cut into another path: the buffer takes a
    // path of its size - 2 bytes (the clean of a drive gains a separator).
    char small[5];
    // "abcd" and its terminator would just fill the 5 bytes, yet the limit is 5 - 2 = 3
    // characters, whatever the form of the path.
    EXPECT_FALSE(detail::KrzPathCleanInto("abcd", small, sizeof small));
    // The array was not initialised, so the empty text shows that the refusal itself writes a
    // terminator.
    EXPECT_STREQ(small, "");
    EXPECT_TRUE(detail::KrzPathCleanInto("abc", small, sizeof small));
    EXPECT_STREQ(small, "abc");
    // Here the second spare byte is used: three characters in, four out with the added separator,
    // and the terminator fills the fifth.
    EXPECT_TRUE(detail::KrzPathCleanInto("C:a", small, sizeof small));
    EXPECT_STREQ(small, "C:a\\");
    EXPECT_FALSE(detail::KrzPathCleanInto("C:ab", small, sizeof small));
    EXPECT_FALSE(detail::KrzPathCleanInto(nullptr, small, sizeof small));
}

TEST(KrzPath, IsRelative)
{
    struct Case {
        const char* path;
        bool relative;
    };
    // A drive makes a path absolute even without a separator after it ("C:x"), while a single
    // leading backslash does not, which agrees with how the cleaning drops it.
    const Case cases[] = {
        {"a/b", true}, {"\\a", true}, {"", true},         {"C:x", false},
        {"C:\\x", false}, {"\\\\s\\x", false}, {"//s/x", false}, {"/a", false},
    };
    for (const Case& c : cases) EXPECT_EQ(KrzPathIsRelative(c.path), c.relative) << c.path;
    // Null differs from the empty text, which counts as relative.
    EXPECT_FALSE(KrzPathIsRelative(nullptr));
}

TEST(KrzPath, BindJoinsRelativeNamesOnly)
{
    struct Case {
        const char* folder;
        const char* name;
        bool clean;
        const char* expected;
    };
    // An absolute name replaces the folder altogether. Otherwise a "/" is put between the two
    // unless the folder already ends in a separator, which is then kept as it is. Cleaning works
    // on the joined text: "/tmp/d" and "../x" make "/tmp/d/../x", which becomes "/tmp/x".
    const Case cases[] = {
        {"", "x.txt", false, "x.txt"},  // never "/x.txt": that would be a root
        {"", "x.txt", true, "x.txt"},
        {"dir", "C:\\y", false, "C:\\y"},
        {"dir", "x", false, "dir/x"},
        {"dir\\", "x", false, "dir\\x"},
        {"dir", "/abs/y", false, "/abs/y"},
        {"/tmp/d", "../x", true, "/tmp/x"},
        {"C:\\a", "b/./c", true, "C:\\a\\b\\c"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(KrzPathBind(c.folder, c.name, c.clean).Text(), c.expected)
            << c.folder << " + " << c.name;
}

TEST(KrzPath, FolderFileAndExtensionParts)
{
    // Where both separators occur, the cut is at the last "/", so the "c\d" of the first row
    // counts as one name. In "/x" the cut is at the very start and leaves nothing.
    const TextCase folders[] = {{"a\\b/c\\d", "a\\b"}, {"a\\b\\c", "a\\b"}, {"abc", ""}, {"/x", ""}};
    for (const TextCase& c : folders)
        EXPECT_STREQ(KrzPathGetFolderName(c.input).Text(), c.expected) << c.input;

    // Only the last dot starts the extension, so "b.c.d" loses ".d" and keeps "b.c".
    const TextCase names[] = {{"a/b.c.d", "b.c"}, {"dir\\file.txt", "file"}, {"noext", "noext"}};
    for (const TextCase& c : names) {
        EXPECT_STREQ(KrzPathGetFileName(c.input, false).Text(), c.expected) << c.input;
    }
    EXPECT_STREQ(KrzPathGetFileName("dir\\file.txt", true).Text(), "file.txt");
    // The slash again wins over a later backslash.
    EXPECT_STREQ(KrzPathGetFileName("a/b\\c", true).Text(), "b\\c");

    // A dot in a folder name does not count, and a final dot gives the same empty text as no dot
    // at all.
    const TextCase extensions[] = {
        {"dir.old/file", ""}, {"file.tar.gz", "gz"}, {"a\\b.c", "c"}, {"x.", ""}, {"plain", ""}};
    for (const TextCase& c : extensions)
        EXPECT_STREQ(KrzPathGetExtension(c.input).Text(), c.expected) << c.input;
}

TEST(KrzPath, ChangeExtensionEditsOnlyTheLastComponent)
{
    struct Case {
        const char* path;
        const char* extension;
        const char* expected;
    };
    // The new extension brings its own dot, and an empty one removes the old dot too. Rows such as
    // "/dat.dat/a.dat" repeat the extension in the folder, so an edit that replaced matching text
    // anywhere in the path would fail here.
    const Case cases[] = {
        {"C:\\s\\scene.dat", ".tmp", "C:\\s\\scene.tmp"},
        {"C:\\s\\readme", ".tmp", "C:\\s\\readme.tmp"},
        {"/scene/scene", ".dat", "/scene/scene.dat"},
        {"/dat.dat/a.dat", ".tmp", "/dat.dat/a.tmp"},
        {"/d.x/a.b.b", ".c", "/d.x/a.b.c"},
        {"dir.old/file", ".tmp", "dir.old/file.tmp"},
        {"file.txt", "", "file"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(KrzPathChangeExtension(c.path, c.extension).Text(), c.expected) << c.path;
}

TEST(KrzPath, RootsAndSplitting)
{
    // The root comes back in upper case with the separators it was given. A network root needs
    // both server and share, so "//srv" has none, and neither has a POSIX path.
    const TextCase roots[] = {
        {"c:\\x", "C:"},
        {"\\\\server\\share\\x", "\\\\SERVER\\SHARE"},
        {"//srv/share", "//SRV/SHARE"},
        {"//srv", ""},
        {"/a/b", ""},
        {"rel\\x", ""},
    };
    for (const TextCase& c : roots) EXPECT_STREQ(KrzPathGetRoot(c.input).Text(), c.expected) << c.input;

    // Splitting writes terminators into the text, so it has to be a writable array and not a
    // literal.
    char text[] = "a/b\\c";
    char* parts[1] = {nullptr};
    // The first piece stays reachable through the text itself; the array takes the later ones. "c"
    // finds no slot, but the separator before it is still cut, or parts[0] would read "b\c".
    EXPECT_EQ(KrzPathSplitInPlace(text, parts, 1), 1);
    EXPECT_STREQ(text, "a");
    EXPECT_STREQ(parts[0], "b");  // only as many pointers as there is room for
}

TEST(KrzPath, MakeRelativeAcrossDrivesFoldersAndCase)
{
    struct Case {
        const char* reference;
        const char* target;
        const char* expected;
    };
    // The reference is a file, so its last component is dropped before comparing: from "/p/a/b" to
    // "/p/c/a.png" only "p" is shared, which takes two steps up and then "c\a.png". Paths on
    // different drives have no relative form, and the cleaned target comes back whole. Drive paths
    // are compared without regard to case.
    const Case cases[] = {
        {"C:\\proj\\scene.dat", "C:\\proj\\tex\\a.png", "tex\\a.png"},
        {"C:\\proj\\scene.dat", "C:\\other\\a.png", "..\\other\\a.png"},
        {"C:\\proj\\scene.dat", "D:\\x\\.\\a.png", "D:\\x\\a.png"},
        {"C:\\proj\\scene.dat", "C:\\proj\\a.png", "a.png"},
        {"C:\\Proj\\s.dat", "c:\\PROJ\\tex\\a.png", "tex\\a.png"},
        {"\\\\srv\\share\\p\\s.dat", "\\\\srv\\share\\q\\a.png", "..\\q\\a.png"},
        {"/p/scene.dat", "/p/tex/a.png", "tex\\a.png"},
        {"/p/a/b/scene.dat", "/p/c/a.png", "..\\..\\c\\a.png"},
        {"/p/Tex/scene.dat", "/p/tex/a.png", "..\\tex\\a.png"},  // POSIX names keep their case
        {"/p/scene.dat", "/a.png", "..\\a.png"},  // files right under "/" are not in the current folder
        {"/scene.dat", "/tex/a.png", "tex\\a.png"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(KrzPathMakeRelative(c.reference, c.target).Text(), c.expected) << c.target;

    // This function answers with forward slashes, where the one above uses backslashes.
    EXPECT_STREQ(KrzPathGetRelativePath("C:\\a\\b\\", "C:\\a\\c\\f.txt").Text(), "../c/f.txt");
    const std::string longFolder = "/" + std::string(300, 'x') + "/";
    // The target is 303 characters long and gives an empty path, not a shortened one.
    EXPECT_TRUE(KrzPathGetRelativePath("/a/b", (longFolder + "f").c_str()).IsEmpty());
}

TEST(KrzPath, FullPathUsesTheCurrentFolder)
{
    char folder[1024];
    // The start folder is needed again at the end to undo the chdir, so the test cannot go on
    // without it.
    ASSERT_NE(getcwd(folder, sizeof folder), nullptr);
    const std::string expected = std::string(folder) + "/y.txt";
    EXPECT_STREQ(KrzPathGetFullPath("x/../y.txt").Text(), expected.c_str());
    EXPECT_STREQ(KrzPathGetFullPath("C:/a/../b").Text(), "C:\\b");
    EXPECT_STREQ(KrzPathGetFullPath("/a//b/").Text(), "/a/b");
    // Both the drive and the file name are gone, and the folder ends in "/".
    EXPECT_STREQ(KrzPathGetFolderBelowRoot("C:\\proj\\s.dat").Text(), "\\proj/");

    // A current folder too long for its buffer fails instead of resolving somewhere else.
    const std::string base = testing::TempDir() + "krzdeep-" + std::to_string(getpid());
    // The process id in the base name keeps test processes that run at the same time out of each
    // other's folders.
    std::string deep = base;
    while (deep.size() < 1100) deep += "/" + std::string(100, 'd');
    EXPECT_FALSE(KrzCreateDirectoryTree(deep.c_str()));  // beyond its 1,024-character limit
    // The standard library builds the tree that the function above refuses. Each component has 100
    // characters, so it is the whole path that is too long and not a single name.
    ASSERT_TRUE(std::filesystem::create_directories(deep));
    ASSERT_EQ(chdir(deep.c_str()), 0);
    EXPECT_TRUE(KrzPathGetFullPath("x").IsEmpty());
    // This has to come before the removal, which would otherwise delete the folder the process is
    // standing in.
    ASSERT_EQ(chdir(folder), 0);
    // Removal starts from the short base path and takes the deep chain with it.
    EXPECT_TRUE(KrzRemoveDirectoryTree(base.c_str()));
}

TEST(KrzPath, WideCleanAndTokens)
{
    char16_t out[300];
    ASSERT_TRUE(KrzWidePathClean(out, 300, u"C:/a/./b"));
    EXPECT_EQ(std::u16string(out), u"C:\\a\\b");
    ASSERT_TRUE(KrzWidePathClean(out, 300, u"\\\\srv\\x\\..\\y"));
    EXPECT_EQ(std::u16string(out), u"\\\\srv\\y");
    ASSERT_TRUE(KrzWidePathClean(out, 300, u"./C:/x"));  // the drive is taken before "." goes
    EXPECT_EQ(std::u16string(out), u".\\C:\\x");
    ASSERT_TRUE(KrzWidePathClean(out, 300, u"/tmp/./a"));
    EXPECT_EQ(std::u16string(out), u"/tmp/a");
    // Too long for the destination or the source limit: refused, never cut into another path.
    EXPECT_FALSE(KrzWidePathClean(out, 5, u"abc\\def"));
    // The array still held the previous result, so a refusal must clear it.
    EXPECT_EQ(out[0], 0);
    const std::u16string tooLong(261, u'a');
    // The 261 characters would fit the destination of 300, so it is the limit on the source that
    // refuses them.
    EXPECT_FALSE(KrzWidePathClean(out, 300, tooLong.c_str()));

    EXPECT_TRUE(KrzWideCharInSet(u'b', u"abc"));
    EXPECT_FALSE(KrzWideCharInSet(u'z', u"abc"));
    // Runs of separators and those at either end make no empty tokens.
    EXPECT_EQ(KrzWideCountTokens(u";a;;b;", u";"), 2);
    char16_t token[260];
    // Tokens are numbered from 0, so 1 is the second and last one.
    KrzWideTokenAt(token, 1, u";a;;b;", u";");
    EXPECT_EQ(std::u16string(token), u"b");
    // A number past the end empties the output, which still held "b".
    KrzWideTokenAt(token, 2, u";a;;b;", u";");
    EXPECT_EQ(token[0], 0);
}

} // namespace
