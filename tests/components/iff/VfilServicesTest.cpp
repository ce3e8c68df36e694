// Search lists, readable-file lookup, temporary names, configuration directories, the GRAPH and
// PROJ settings, program start and the name splitter.
#include "components/iff/VfilServices.h"

#include "KrzTestChild.h"
#include "../ComponentsTestFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace krzsdk;

namespace {

std::vector<std::string> Entries(const VfilSearchList* list)
{
    std::vector<std::string> entries;
    // Each entry must have a name, since a null pointer cannot become a std::string.
    for (VfilNode* node = VfilListFirst(&list->list); node; node = VfilNodeNext(node)) entries.push_back(node->name);
    return entries;
}

std::string ReadAll(int descriptor)
{
    std::string text;
    char buffer[256];
    for (;;) {
        const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        // 0 is the end of the data, which on a pipe comes only after each write end is closed; a
        // negative result is an error and ends the loop too.
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

} // namespace

TEST(VfilServices, SearchListsFromStrings)
{
    // Semicolons and tabs both separate entries, and each entry ends in exactly one slash however
    // many it had, so a file name can be appended directly.
    VfilSearchList* list = VfilSearchListFromString("a;b//\tc");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Entries(list), (std::vector<std::string>{"a/", "b/", "c/"}));
    VfilFreeSearchList(list);

    list = VfilSearchListFromString(";;x;;\t");
    // Empty pieces between separators are dropped; they do not become "/" or the current
    // directory.
    EXPECT_EQ(Entries(list), (std::vector<std::string>{"x/"}));
    VfilFreeSearchList(list);

    // An entry of 261 characters is skipped with a too-long name; 259 plus slashes is kept.
    errno = 0;
    VfilSetLastError(0);
    const std::string tooLong(261, 'l');
    const std::string fits = std::string(259, 'f') + "/";
    list = VfilSearchListFromString((tooLong + ";" + fits + ";ok").c_str());
    // One bad entry does not spoil the list: the others are kept in order, and the error shows
    // only in errno and the last error.
    EXPECT_EQ(Entries(list), (std::vector<std::string>{fits, "ok/"}));
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_EQ(VfilLastError(), VfilErrorSystem);
    VfilFreeSearchList(list);

    // Only the first 4,095 characters are used.
    std::string many;
    // 8,000 characters in all, well over the limit. The cut after 4,095 falls inside an entry:
    // 1,023 times 4 is 4,092, and 3 characters remain.
    for (int i = 0; i < 2000; ++i) many += "abc;";
    list = VfilSearchListFromString(many.c_str());
    EXPECT_EQ(Entries(list).size(), 1024u);  // 4,095 characters hold 1,023 whole entries and "abc"
    VfilFreeSearchList(list);
}

TEST(VfilServices, FindReadableWithoutAndWithASearchList)
{
    const krztest::TemporaryFolder folder("vfilservices");
    ::mkdir(folder.At("one").c_str(), 0777);
    ::mkdir(folder.At("two").c_str(), 0777);
    std::ofstream(folder.At("two/file")) << "x";
    // The first checks need a state without a search list, so tests that install one have to
    // remove it again.
    ASSERT_EQ(VfilCurrentSearchList(), nullptr);
    // The answer is the directory to put in front of the name. An empty string means found as it
    // stands and must not be taken for null, which means not found.
    EXPECT_STREQ(VfilFindReadable(folder.At("two/file").c_str(), "r"), "");
    EXPECT_STREQ(VfilFindReadable(folder.At("two/file").c_str(), "r+"), "");
    // A directory can be opened for reading, yet it is refused as no readable file.
    EXPECT_EQ(VfilFindReadable(folder.At("two").c_str(), "r"), nullptr);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(VfilLastError(), VfilErrorSystem);
    EXPECT_EQ(VfilFindReadable(folder.At("none").c_str(), "r"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(VfilFindReadable("", "r"), nullptr);
    EXPECT_EQ(VfilLastError(), VfilErrorNoName);
    EXPECT_EQ(VfilFindReadable(nullptr, "r"), nullptr);
    // The lookup is for existing files, so a mode that would create one is a bad argument, even
    // though this file exists.
    EXPECT_EQ(VfilFindReadable(folder.At("two/file").c_str(), "w"), nullptr);
    EXPECT_EQ(VfilLastError(), VfilErrorBadArgument);

    // The file is only in the second entry, so the lookup has to go on past "one".
    ASSERT_TRUE(VfilSetSearchPath((folder.At("one") + ";" + folder.At("two")).c_str()));
    const char* found = VfilFindReadable("file", "r");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(std::string(found), folder.At("two") + "/");
    EXPECT_EQ(VfilFindReadable("other", "r"), nullptr);
    // A rooted name is checked as it stands.
    EXPECT_STREQ(VfilFindReadable(folder.At("two/file").c_str(), "r"), "");
    // Move to front: the entry that answered goes first.
    VfilSetSearchMoveToFront(true);
    // Called just for its effect on the order: "two" answers and moves ahead of "one". The switch
    // is global and goes off again right after.
    VfilFindReadable("file", "r");
    VfilSetSearchMoveToFront(false);
    EXPECT_EQ(Entries(VfilCurrentSearchList()).front(), folder.At("two") + "/");
    ASSERT_TRUE(VfilAppendSearchPath("extra"));
    EXPECT_EQ(Entries(VfilCurrentSearchList()).back(), "extra/");
    // A list its creator keeps is not freed when replaced.
    VfilSearchList* mine = VfilSearchListFromString("mine");
    // Without this flag, replacing the installed list would free it, and mine would dangle.
    mine->flags |= VfilSearchListOwnedByCreator;
    VfilInstallSearchList(mine);
    // Exchanging hands back the list that was installed and frees nothing. Passing null leaves no
    // list installed, as the other tests expect.
    EXPECT_EQ(VfilExchangeSearchList(nullptr), mine);
    VfilFreeSearchList(mine);
    EXPECT_EQ(VfilCurrentSearchList(), nullptr);
}

TEST(VfilServices, FindInPath)
{
    // The argument is a whole command line, of which only the first word is looked up. The answer
    // ends in a slash, so the program name can follow directly.
    const char* directory = VfilFindInPath("sh -c 'exit 0'");
    ASSERT_NE(directory, nullptr);
    EXPECT_TRUE(std::filesystem::exists(std::string(directory) + "sh"));
    EXPECT_EQ(VfilFindInPath("  no-such-program-anywhere arg"), nullptr);
    EXPECT_EQ(VfilCurrentSearchList(), nullptr);  // the previous list is back
}

// The temporary directory is read once per process: each case runs in a fresh one.
std::string TemporaryNameProblems(const std::string& folder)
{
    char name[512];
    if (!VfilTempName(name, sizeof name, "pre")) return "no name";
    const std::string made = name;
    // rfind with start 0 can match only at the very beginning, so this asks whether the name
    // starts with the folder and prefix.
    if (made.rfind(folder + "/pre", 0) != 0) return "name outside VFTMPDIR: " + made;
    struct stat entry {};
    // The call must have created the file already, not just made up a name; mode 0600 keeps other
    // users out.
    if (::stat(name, &entry) != 0 || (entry.st_mode & 0777) != 0600) return "no owner-only file";
    char second[512];
    // The first file still exists here, so a repeated name would clash with it.
    if (!VfilTempName(second, sizeof second, "pre") || made == second) return "names repeat";
    char tiny[8];
    // Eight bytes cannot hold the folder and the prefix. The call must fail and leave an empty
    // string, not a shortened path that might name something else.
    if (VfilTempName(tiny, sizeof tiny, "pre") || tiny[0] != '\0') return "a name overran its buffer";
    if (VfilTempName(name, sizeof name, "../up")) return "a prefix left the directory";
    return "";
}

TEST(VfilServicesDeathTest, TemporaryNamesFollowTheEnvironment)
{
    // In this style the child starts the test program anew instead of continuing from a fork, so
    // it cannot inherit a directory that the parent has already looked up.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The folder is removed before std::exit, which does not run the destructors of local objects.
    // The empty pattern accepts whatever the child printed, so the exit code alone decides.
    EXPECT_EXIT(
        {
            char pattern[] = "/tmp/vfiltempXXXXXX";
            const std::string folder = ::mkdtemp(pattern) ? pattern : "";
            ::setenv("VFTMPDIR", folder.c_str(), 1);
            const std::string problems = TemporaryNameProblems(folder);
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
            std::fprintf(stderr, "%s", problems.c_str());
            std::exit(problems.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // With VFTMPDIR gone, TMPDIR is next in line.
    EXPECT_EXIT(
        {
            ::unsetenv("VFTMPDIR");
            ::setenv("TMPDIR", "/var/tmp", 1);
            std::exit(std::string(VfilTempDirectory()) == "/var/tmp" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // With neither variable set the answer depends on the machine: "/usr/tmp" where that directory
    // exists, else "/tmp". The expected value is worked out the same way.
    EXPECT_EXIT(
        {
            ::unsetenv("VFTMPDIR");
            ::unsetenv("TMPDIR");
            const std::string expected = std::filesystem::is_directory("/usr/tmp") ? "/usr/tmp" : "/tmp";
            std::exit(VfilTempDirectory() == expected ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(VfilServices, ConfigDirsAndGraphSettings)
{
    // Runs in a child because it changes environment variables and stored settings that later
    // tests would otherwise see. An empty string means success.
    const std::string failure = krztest::KrzRunInChild([]() -> std::string {
        ::unsetenv("HOME");
        ::unsetenv("GRAPH");
        ::unsetenv("PROJ");
        ::setenv("VFIL", "/v", 1);
        char buffer[1024];
        if (!VfilConfigDirs(buffer, sizeof buffer, "sub")) return "no list";
        const std::string expected =
            ". /.vfil/sub /.tolvek/sub ./vfil/sub ./tolvek/sub /v/sub /sub /usr/lib/vfil/sub /usr/lib/tolvek/sub "
            "/usr/local/tolvek/lib/sub /usr/local/olm/lib/sub";
        if (buffer != expected) return std::string("list ") + buffer;
        // Twenty bytes end inside the list. The call must fail and clear the buffer, since a cut
        // list would hold a wrong directory.
        char small[20];
        if (VfilConfigDirs(small, sizeof small, "sub") || small[0] != '\0') return "a list overran its buffer";
        // 64 KiB environment values are refused by the buffer, not written past it.
        ::setenv("HOME", std::string(65536, 'h').c_str(), 1);
        if (VfilConfigDirs(buffer, sizeof buffer, "sub")) return "a long HOME fitted";
        const char* project = nullptr;
        // GRAPH and PROJ are both unset here, so "." is the default for each.
        const char* graph = VfilGraphProject(&project);
        if (std::string(graph) != "." || std::string(project) != ".") return "graph and project not \".\"";
        // Null for the project leaves it unchanged, so the two settings can be set separately.
        if (!VfilSetGraphProject("/g", nullptr)) return "not set";
        graph = VfilGraphProject(&project);
        if (std::string(graph) != "/g" || std::string(project) != ".") return "graph not kept";
        // The setting is exported as well, so programs started later inherit it.
        const char* environment = std::getenv("GRAPH");
        if (!environment || std::string(environment) != "/g") return "GRAPH not in the environment";
        return "";
    });
    EXPECT_EQ(failure, "");
}

TEST(VfilServices, ProgramsStartFromAnArgumentVector)
{
    int output[2];
    ASSERT_EQ(::pipe(output), 0);
    // Shell characters are plain argument text.
    const char* const echo[] = {"echo", "a;b|c $(x) &3", nullptr};
    // -1 leaves the standard input as it is, while the program's output goes to the pipe. This
    // process must close its own write end next, or ReadAll would never see the end of the data.
    const pid_t process = VfilStartProgram(echo, -1, output[1]);
    ASSERT_GT(process, 0);
    ::close(output[1]);
    EXPECT_EQ(ReadAll(output[0]), "a;b|c $(x) &3\n");
    ::close(output[0]);
    int status = 0;
    // Fills status in the form waitpid uses, so it has to be decoded with the W macros before it
    // is compared.
    ASSERT_TRUE(VfilWaitProgram(process, &status));
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    const char* const failing[] = {"sh", "-c", "exit 3", nullptr};
    const pid_t shell = VfilStartProgram(failing, -1, -1);
    ASSERT_TRUE(VfilWaitProgram(shell, &status));
    EXPECT_EQ(WEXITSTATUS(status), 3);

    // A descriptor of this process that is not close-on-exec does not reach the program.
    int leaked[2];
    // A plain pipe call does not set close-on-exec, so without a step of its own the started
    // program would inherit both ends.
    ASSERT_EQ(::pipe(leaked), 0);
    // The shell checks its own descriptor table: the test succeeds, with exit code 0, if the
    // number is not open there.
    const std::string probe = "[ ! -e /proc/self/fd/" + std::to_string(leaked[1]) + " ]";
    const char* const closedThere[] = {"sh", "-c", probe.c_str(), nullptr};
    const pid_t checker = VfilStartProgram(closedThere, -1, -1);
    ASSERT_TRUE(VfilWaitProgram(checker, &status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ::close(leaked[0]);
    ::close(leaked[1]);

    const char* const missing[] = {"no-such-program-anywhere", nullptr};
    VfilSetLastError(0);
    // A program that cannot be found is reported by the start call itself with -1, not later
    // through an exit status.
    EXPECT_EQ(VfilStartProgram(missing, -1, -1), -1);
    EXPECT_EQ(VfilLastError(), VfilErrorSystem);
    EXPECT_EQ(VfilStartProgram(nullptr, -1, -1), -1);
    const char* const truthful[] = {"true", nullptr};
    // Starts the program and waits for it: 0 is its exit code, while -1 below means that it did
    // not start.
    EXPECT_EQ(VfilRunProgram(truthful), 0);
    EXPECT_EQ(VfilRunProgram(missing), -1);
}

TEST(VfilServices, WriteAllAndSmallServices)
{
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    EXPECT_EQ(VfilWriteAll(pipeEnds[1], "hello", 5), 5);
    ::close(pipeEnds[1]);
    EXPECT_EQ(ReadAll(pipeEnds[0]), "hello");
    ::close(pipeEnds[0]);
    VfilSetLastError(0);
    // The answer is the count of bytes written, so a failure shows as a short count, here 0, with
    // the reason in the last error.
    EXPECT_EQ(VfilWriteAll(-1, "x", 1), 0);
    EXPECT_EQ(VfilLastError(), VfilErrorSystem);
    EXPECT_EQ(VfilNotSupported(), VfilErrorNotSupported);
    EXPECT_EQ(VfilLastError(), VfilErrorNotSupported);
    // The answer is the new value, not the previous one, which was still VfilErrorNotSupported.
    EXPECT_EQ(VfilSetLastError(0), 0u);
    VfilSleep(1);
}

TEST(VfilServices, SplitName)
{
    // A number in last place is the frame, and the part before it the extension: "image.rgb.0001"
    // gives image, rgb, 0001. A number before the extension is a frame too but stays in the base,
    // as in "shot.0001". The directory is dropped after either kind of slash, and a frame may be
    // negative.
    struct Case {
        const char* name;
        const char* base;
        const char* extension;
        const char* frame;
    } cases[] = {
        {"dir/image.rgb.0001", "image", "rgb", "0001"},
        {"shot.0001.tif", "shot.0001", "tif", "0001"},
        {"c:\\a\\b.txt", "b", "txt", ""},
        {"noext", "noext", "", ""},
        {"seq.rgb.-12", "seq", "rgb", "-12"},
    };
    for (const Case& c : cases) {
        char base[64], extension[64], frame[64];
        EXPECT_EQ(VfilSplitName(c.name, base, sizeof base, extension, sizeof extension, frame, sizeof frame), 0) << c.name;
        EXPECT_STREQ(base, c.base) << c.name;
        EXPECT_STREQ(extension, c.extension) << c.name;
        EXPECT_STREQ(frame, c.frame) << c.name;
    }
    // No buffers are passed in either call. "a.txt" has an extension with nowhere to go and fails,
    // while "plain" has none and succeeds, so a missing base buffer alone is accepted.
    EXPECT_NE(VfilSplitName("a.txt", nullptr, 0, nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(VfilSplitName("plain", nullptr, 0, nullptr, 0, nullptr, 0), 0);
    char tiny[3];
    EXPECT_EQ(VfilSplitName("longname.txt", tiny, sizeof tiny, nullptr, 0, nullptr, 0), -1);
}
