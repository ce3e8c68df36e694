/*
 * Checks the system and file helpers against the real operating system. Tests that touch files
 * work in a scratch folder of their own, and outcomes are often read back by other means, such as
 * getcwd, stat or that folder's own reader. The environment, the temp path setting and the current
 * folder outlive a single call, so the tests that change them put them back before they end.
 * Several paths mix slashes and backslashes, because the helpers take both as separators.
 */
#include "foundation/KrzFileUtils.h"
#include "foundation/KrzSystem.h"

#include "KrzFoundationTestDir.h"
#include "KrzTestAllocHooks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace krzsdk;
using krztest::KrzTempDir;

namespace {

// Asks getcwd directly, so that the SDK's answer is checked against the system's own; a failure
// gives an empty text.
std::string CurrentFolder()
{
    char folder[4096];
    return getcwd(folder, sizeof folder) ? folder : "";
}

TEST(KrzSystem, EnvironmentAndApplicationFolder)
{
    setenv("KRZ_SYSTEM_TEST_VALUE", "v=1", 1);
    EXPECT_STREQ(KrzGetEnv("KRZ_SYSTEM_TEST_VALUE").Text(), "v=1");
    unsetenv("KRZ_SYSTEM_TEST_VALUE");
    EXPECT_TRUE(KrzGetEnv("KRZ_SYSTEM_TEST_VALUE").IsEmpty());
    EXPECT_TRUE(KrzGetEnv(nullptr).IsEmpty());

    const KrzString folder = KrzGetApplicationFolder();
    ASSERT_FALSE(folder.IsEmpty());
    EXPECT_EQ(folder.Text()[folder.Length() - 1], '/');
    EXPECT_TRUE(KrzDirectoryExists(folder));
}

TEST(KrzSystem, TempPathSettingKeepsItsLimit)
{
    const KrzString system = KrzGetTempPath();
    ASSERT_FALSE(system.IsEmpty());
    EXPECT_EQ(system.Text()[system.Length() - 1], '/');

    // The limit is 259 characters: 260 are refused and the earlier setting stays. A single name of
    // 259 letters is longer than common Linux file systems allow, so the setting is taken without
    // a folder being there.
    const std::string limit(259, 'a');
    const std::string tooLong(260, 'b');
    ASSERT_TRUE(KrzSetTempPath(limit.c_str()));
    EXPECT_FALSE(KrzSetTempPath(tooLong.c_str()));
    EXPECT_STREQ(KrzGetTempPath().Text(), limit.c_str());
    // An empty path drops the setting and brings the system's folder back for the tests that
    // follow.
    EXPECT_TRUE(KrzSetTempPath(""));
    EXPECT_STREQ(KrzGetTempPath().Text(), system.Text());
}

TEST(KrzSystem, TempFileNamesAreCreatedOwnerOnly)
{
    KrzTempDir dir;
    const KrzString first = KrzGetTempFileName(dir.Path().c_str(), "abc");
    // The folder may end in a slash or not; with the same prefix, the second name must still
    // differ from the first.
    const KrzString second = KrzGetTempFileName((dir.Path() + "/").c_str(), "abc");
    ASSERT_FALSE(first.IsEmpty());
    ASSERT_FALSE(second.IsEmpty());
    EXPECT_NE(first, second);
    EXPECT_EQ(std::string(first.Text()).rfind(dir.Path() + "/abc", 0), 0u);
    struct stat record;
    ASSERT_EQ(stat(first.Text(), &record), 0);
    EXPECT_EQ(record.st_mode & 0777, 0600u);
    EXPECT_EQ(record.st_size, 0);
    // A prefix cannot lead the name out of its folder.
    EXPECT_TRUE(KrzGetTempFileName(dir.Path().c_str(), "../x").IsEmpty());
    EXPECT_TRUE(KrzGetTempFileName(dir.File("missing").c_str(), "abc").IsEmpty());
}

TEST(KrzSystem, CurrentDirectoryRefusesTooLongPaths)
{
    const std::string before = CurrentFolder();
    EXPECT_STREQ(KrzGetCurrentDirectory().Text(), before.c_str());
    KrzSetCurrentDirectory(("/" + std::string(300, 'q')).c_str());
    EXPECT_EQ(CurrentFolder(), before);
    KrzTempDir dir;
    KrzSetCurrentDirectory(dir.Path().c_str());
    // getcwd gives a path with links resolved, so this holds only while the scratch path passes
    // through none.
    EXPECT_EQ(CurrentFolder(), dir.Path());
    KrzSetCurrentDirectory(before.c_str());
    EXPECT_EQ(CurrentFolder(), before);
}

TEST(KrzSystem, CreateDirectoryTreeBuildsEveryLevelWithoutMovingTheCurrentFolder)
{
    KrzTempDir dir;
    const std::string before = CurrentFolder();
    // A backslash separates levels as a slash does, so this path makes three folders, one inside
    // the other.
    const std::string deep = dir.File("one/two\\three");
    EXPECT_TRUE(KrzCreateDirectoryTree(deep.c_str()));
    EXPECT_TRUE(KrzDirectoryExists(dir.File("one/two/three").c_str()));
    EXPECT_TRUE(KrzCreateDirectoryTree(deep.c_str()));  // existing: true
    EXPECT_EQ(CurrentFolder(), before);

    // A file in the way gives false, both as the last level and as a parent.
    dir.Write("file", "x");
    EXPECT_FALSE(KrzCreateDirectoryTree(dir.File("file").c_str()));
    EXPECT_FALSE(KrzCreateDirectoryTree(dir.File("file/below").c_str()));
    EXPECT_FALSE(KrzCreateDirectoryTree(""));
    EXPECT_FALSE(KrzCreateDirectoryTree(nullptr));
}

// A check that needed memory for the path answered "not there" when memory ran out; paths of
// fewer than 4,096 bytes need none, in every spelling the SDK takes.
TEST(KrzSystem, ExistenceChecksOfShortPathsNeedNoMemory)
{
    KrzTempDir dir;
    ASSERT_TRUE(KrzCreateDirectoryTree(dir.File("sub").c_str()));
    dir.Write("sub/file.txt", "x");
    const std::string file = dir.File("sub\\file.txt");
    const std::string folders[] = {dir.Path(), dir.File("sub\\"), dir.File("sub/./../sub"), dir.File("sub//")};
    // The longest short path: the clean gives a folder below many "x/.." steps.
    std::string longest = dir.File("sub");
    while (longest.size() + 5 < 4095) longest += "/x/..";
    // The loop adds 5 characters at a time and stops at 4,090 to 4,094, so 1 to 5 slashes fill the
    // rest; with the terminator that is 4,096 bytes. No folder x exists, so the steps must be
    // folded as text before the system sees the path.
    longest.resize(4095, '/');
    {
        krztest::KrzTestAllocGuard guard;
        // The paths above are built beforehand, because from here the first allocation and those
        // after it fail.
        krztest::KrzTestAllocHooks::FailFrom(0);
        EXPECT_TRUE(KrzFileExists(file.c_str()));
        EXPECT_TRUE(KrzIsRegularFile(file.c_str()));
        EXPECT_FALSE(KrzDirectoryExists(file.c_str()));
        for (const std::string& folder : folders) EXPECT_TRUE(KrzDirectoryExists(folder.c_str())) << folder;
        EXPECT_TRUE(KrzDirectoryExists(longest.c_str()));
        EXPECT_FALSE(KrzDirectoryExists(dir.File("sub\\missing").c_str()));
        krztest::KrzTestAllocHooks::StopFailing();
        // The count also catches an allocation that failed and was worked around.
        EXPECT_EQ(guard.Counts().attempts, 0);
    }
    // Longer paths are copied as before.
    const std::string tooLong = longest + "/.";
    EXPECT_TRUE(KrzDirectoryExists(tooLong.c_str()));
}

TEST(KrzSystem, RemoveDirectoryTreeNeverFollowsLinksOut)
{
    KrzTempDir dir;
    ASSERT_TRUE(KrzCreateDirectoryTree(dir.File("outside/keep").c_str()));
    dir.Write("outside/keep/precious.txt", "precious");
    dir.Write("outside/lone.txt", "lone");
    ASSERT_TRUE(KrzCreateDirectoryTree(dir.File("tree/a/b").c_str()));
    dir.Write("tree/a/b/f.txt", "f");
    dir.Write("tree/top.txt", "t");
    ASSERT_EQ(symlink(dir.File("outside/keep").c_str(), dir.File("tree/a/linkdir").c_str()), 0);
    ASSERT_EQ(symlink(dir.File("outside/lone.txt").c_str(), dir.File("tree/linkfile").c_str()), 0);
    ASSERT_EQ(symlink(dir.File("outside").c_str(), dir.File("rootlink").c_str()), 0);

    // A path that is itself a link is refused and its target left alone.
    EXPECT_FALSE(KrzRemoveDirectoryTree(dir.File("rootlink").c_str()));
    // With a separator at the end the system would follow the link and report a folder, so the
    // separator has to be discounted before the link check.
    EXPECT_FALSE(KrzRemoveDirectoryTree(dir.File("rootlink/").c_str()));
    EXPECT_FALSE(KrzRemoveDirectoryTree(dir.File("rootlink\\").c_str()));
    EXPECT_TRUE(KrzRemoveDirectoryTree(dir.File("tree").c_str()));
    EXPECT_FALSE(KrzFileExists(dir.File("tree").c_str()));
    EXPECT_EQ(dir.Read("outside/keep/precious.txt"), "precious");
    EXPECT_EQ(dir.Read("outside/lone.txt"), "lone");

    EXPECT_FALSE(KrzRemoveDirectoryTree("x"));
    EXPECT_FALSE(KrzRemoveDirectoryTree(nullptr));
    EXPECT_FALSE(KrzRemoveDirectoryTree(dir.File("missing").c_str()));
    EXPECT_FALSE(KrzRemoveDirectoryTree(("/" + std::string(1000, 'z')).c_str()));
}

// Texts that name the file-system root are refused. The calls run in a child process shut
// into a scratch folder (chroot), so that a regression empties only that folder.
TEST(KrzSystem, RemoveDirectoryTreeRefusesTheFileSystemRoot)
{
    KrzTempDir dir;
    dir.Write("marker.txt", "still here");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // chroot does not move the current folder, hence the chdir. Code 77 tells the parent that
        // the child could not be shut in. _exit leaves at once, without the clean-up that belongs
        // to the parent.
        if (chroot(dir.File("").c_str()) != 0 || chdir("/") != 0) _exit(77);
        int refused = 0;
        for (const char* root : {"//", "\\\\", "/.", "/./", "//."})
            refused += KrzRemoveDirectoryTree(root) ? 0 : 1;
        _exit(refused == 5 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no permission to change the root folder";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(dir.Read("marker.txt"), "still here");
}

TEST(KrzSystem, DirectoryIsEmpty)
{
    KrzTempDir dir;
    // A missing folder counts as empty, and the entries . and .. do not count; a hidden file does.
    EXPECT_TRUE(KrzDirectoryIsEmpty(dir.File("missing").c_str()));
    EXPECT_TRUE(KrzDirectoryIsEmpty(dir.Path().c_str()));
    dir.Write(".hidden", "");
    EXPECT_FALSE(KrzDirectoryIsEmpty(dir.Path().c_str()));
}

TEST(KrzFolderIterator, ListsEntriesWithFoldersAndExtensions)
{
    KrzTempDir dir;
    dir.Write("KRZLOG-en.xlf", "");
    dir.Write("notes.txt", "");
    dir.Write("noext", "");
    ASSERT_TRUE(KrzCreateDirectoryTree(dir.File("sub.d").c_str()));

    KrzFolderIterator iterator;
    EXPECT_FALSE(iterator.IsValid());
    ASSERT_TRUE(iterator.Open(dir.Path().c_str()));
    std::set<std::string> names, folders, extensions;
    // Open already stands on the first entry, so it is read before Next is called; a loop that
    // began with Next would lose it. Sets are used because the system lists entries in no fixed
    // order.
    do {
        const std::string name = iterator.GetName().Text();
        names.insert(name);
        if (iterator.IsFolder()) folders.insert(name);
        extensions.insert(name + "=" + iterator.GetExtension());
    } while (iterator.Next());
    EXPECT_EQ(names, (std::set<std::string>{".", "..", "KRZLOG-en.xlf", "notes.txt", "noext",
                                            "sub.d"}));
    EXPECT_EQ(folders, (std::set<std::string>{".", "..", "sub.d"}));
    EXPECT_TRUE(extensions.count("KRZLOG-en.xlf=xlf"));
    EXPECT_TRUE(extensions.count("noext="));
    iterator.Close();
    EXPECT_FALSE(iterator.IsValid());

    // The last part may be a pattern, which here also filters out . and .. entries.
    ASSERT_TRUE(iterator.Open((dir.Path() + "\\*.txt").c_str()));
    EXPECT_STREQ(iterator.GetName().Text(), "notes.txt");
    EXPECT_FALSE(iterator.Next());

    EXPECT_FALSE(iterator.Open(dir.File("missing").c_str()));
    EXPECT_FALSE(iterator.IsValid());
}

TEST(KrzSystem, DynamicLibraries)
{
    EXPECT_EQ(KrzLoadLibrary(nullptr), nullptr);
    EXPECT_EQ(KrzLoadLibrary(""), nullptr);
    EXPECT_EQ(KrzLoadLibrary("/no/such/library.so"), nullptr);
    EXPECT_FALSE(KrzFreeLibrary(nullptr));
    // In glibc a null handle can mean a search of the whole process, where cos might be found, so
    // null must be turned away before the lookup.
    EXPECT_EQ(KrzGetProcAddress(nullptr, "cos"), nullptr);

    KrzModule module = KrzLoadLibrary("libm.so.6");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(KrzGetProcAddress(module, ""), nullptr);
    auto cosine = reinterpret_cast<double (*)(double)>(KrzGetProcAddress(module, "cos"));
    ASSERT_NE(cosine, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    // Freeing comes last, since cosine may point nowhere once the library is unloaded.
    EXPECT_TRUE(KrzFreeLibrary(module));
}

} // namespace
