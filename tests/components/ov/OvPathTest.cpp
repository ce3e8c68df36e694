// Path normalising, joining and splitting, the directory calls and the 8-bit functions.
#include "components/ov/OvPath.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace krzsdk;

namespace {

// The result owns its characters, so it stays valid after a temporary argument and its narrow copy
// are gone.
std::string Narrow(const OvWString& text) { return text.Utf8CStr(); }

OvWString W(const char* text) { return OvWString(text, OvEncodingUtf8); }

} // namespace

TEST(OvPath, NormalizeWithTheBackslash)
{
    // Slashes become separators, runs collapse and a closing separator goes, except where it
    // belongs to a root such as "C:\". A ".." removes the part before it, and those left over stay
    // in front: in "x\a\..\..\..\..\y" two cancel a and x and two remain. A drive is removed like
    // a name, so "C:\..\x" gives "x", but a server name is not. A ".." at the very end is kept.
    struct Case {
        const char* input;
        const char* expected;
    } cases[] = {
        {"C:/a//b/../c/", "C:\\a\\c"},
        {"\\\\server\\share\\", "\\\\server\\share"},
        {"\\\\server\\", "\\\\server\\"},
        {"C:\\\\", "C:\\"},
        {"C:\\", "C:\\"},
        {"\\", "\\"},
        {"\\\\\\x", "\\\\x"},  // three leading separators become two
        {"a\\..\\..\\x", "..\\x"},
        {".\\..\\x", "..\\x"},
        {"..\\..\\x", "..\\..\\x"},
        {"a\\.\\b", "a\\.\\b"},
        {"a\\b\\..", "a\\b\\.."},
        {"C:\\..\\x", "x"},
        {"a/b/c/../../d", "a\\d"},
        {"a\\b\\..\\..\\..\\x", "..\\x"},
        {"x\\a\\..\\..\\..\\..\\y", "..\\..\\y"},
        {"\\\\srv\\a\\..\\x", "\\\\srv\\x"},
        {"a\\.\\..\\x", "a\\x"},
        {"", ""},
        {"a\\\\\\b\\\\", "a\\b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Narrow(OvPath::Normalize(W(c.input), u'\\')), c.expected) << c.input;
        // Without a separator argument the constructor normalises with the backslash, so both ways
        // must agree.
        EXPECT_EQ(Narrow(OvPath(W(c.input)).Text()), c.expected) << c.input;
    }
}

TEST(OvPath, NormalizeWithTheSlashKeepsThePosixRoot)
{
    // With "/" a leading separator is a root that ".." cannot climb over: "/a/../../x" ends as
    // "/x", while the relative "rel/../../x" keeps one ".." in front.
    struct Case {
        const char* input;
        const char* expected;
    } cases[] = {
        {"/tmp//a/./b/../c/", "/tmp/a/./c"},
        {"/../x", "/x"},
        {"/a/../../x", "/x"},
        {"\\tmp\\x", "/tmp/x"},
        {"/", "/"},
        {"rel/../../x", "../x"},
    };
    for (const Case& c : cases) EXPECT_EQ(Narrow(OvPath::Normalize(W(c.input), u'/')), c.expected) << c.input;
}

TEST(OvPath, SetJoined)
{
    // One separator goes between the two sides, however many they bring along. None is added when
    // a side is empty or the directory ends in a colon, since "C:file.txt" is relative to the
    // drive's current directory. A ".." in the name still cancels the end of the directory.
    struct Case {
        const char* directory;
        const char* name;
        const char* expected;
    } cases[] = {
        {"C:", "file.txt", "C:file.txt"},
        {"C:\\dir", "file.txt", "C:\\dir\\file.txt"},
        {"", "x", "x"},
        {"dir\\", "\\x", "dir\\x"},
        {"dir", "", "dir"},
        {"", "", ""},
        {"a\\b", "..\\c", "a\\c"},
        {"a/b", "c", "a/b\\c"},  // no slash conversion when joining
    };
    for (const Case& c : cases) {
        OvPath path;
        EXPECT_TRUE(path.SetJoined(W(c.directory), W(c.name)));
        EXPECT_EQ(Narrow(path.Text()), c.expected) << c.directory << " + " << c.name;
        EXPECT_EQ(Narrow(OvPath(W(c.directory), W(c.name)).Text()), c.expected);
    }
    EXPECT_EQ(Narrow(OvPath::Join(W("a"), W("b"), W("c"))), "a\\b\\c");
    EXPECT_EQ(Narrow(OvPath::Join(W("a"), W("b"), W("c"), W("d"))), "a\\b\\c\\d");
    // A path with "/" as separator joins with it.
    OvPath posix(W("/tmp"), U'/');
    // The joined text replaces the old one, but the object keeps its separator.
    EXPECT_TRUE(posix.SetJoined(W("/tmp/"), W("/x")));
    EXPECT_EQ(Narrow(posix.Text()), "/tmp/x");
}

TEST(OvPath, Parts)
{
    // The root leaves out the separator after a drive, but the directory keeps it when nothing
    // else follows: "C:\" gives "C:" and "C:\". For a server path, the root is server and share
    // together. The extension starts after the last dot, so "f.tar.gz" splits into "f.tar" and
    // "gz", and ".profile" has an empty base name. A single leading separator is a root only with
    // "/".
    struct Case {
        const char* path;
        char32_t separator;
        const char* root;
        const char* directory;
        const char* name;
        const char* base;
        const char* extension;
    } cases[] = {
        {"C:\\a\\b.txt", U'\\', "C:", "C:\\a", "b.txt", "b", "txt"},
        {"\\\\srv\\share\\d\\f.tar.gz", U'\\', "\\\\srv\\share", "\\\\srv\\share\\d", "f.tar.gz", "f.tar", "gz"},
        {"C:\\", U'\\', "C:", "C:\\", "", "", ""},
        {".profile", U'\\', "", "", ".profile", "", "profile"},
        {"file.", U'\\', "", "", "file.", "file", ""},
        {"\\\\srv\\share", U'\\', "\\\\srv\\share", "\\\\srv\\share", "", "", ""},
        {"\\\\srv\\share\\x", U'\\', "\\\\srv\\share", "\\\\srv\\share", "x", "x", ""},
        {"\\x.y", U'\\', "", "\\", "x.y", "x", "y"},
        {"C:name", U'\\', "C:", "C:", "name", "name", ""},
        {".", U'\\', "", "", ".", "", ""},
        {"", U'\\', "", "", "", "", ""},
        {"/tmp/a/b.txt", U'/', "/", "/tmp/a", "b.txt", "b", "txt"},
        {"/", U'/', "/", "/", "", "", ""},
        {"/x", U'/', "/", "/", "x", "x", ""},
        {"rel/y.z", U'/', "", "rel", "y.z", "y", "z"},
    };
    for (const Case& c : cases) {
        const OvPath path(W(c.path), c.separator);
        EXPECT_EQ(Narrow(path.Root()), c.root) << c.path;
        EXPECT_EQ(Narrow(path.Directory()), c.directory) << c.path;
        EXPECT_EQ(Narrow(path.Name()), c.name) << c.path;
        EXPECT_EQ(Narrow(path.BaseName()), c.base) << c.path;
        EXPECT_EQ(Narrow(path.Extension()), c.extension) << c.path;
        OvWStringList parts;
        ASSERT_TRUE(path.Parts(parts));
        // The list has five entries even when some are empty, with the extension last at index 4.
        // The assertion keeps At(4) within the list.
        ASSERT_EQ(parts.Count(), 5);
        EXPECT_EQ(Narrow(parts.At(4)), c.extension);
    }
}

TEST(OvPath, PartsFollowTheText)
{
    OvPath path(W("C:\\a\\b.txt"));
    // Asking for a part before the text changes matters: if results for the old text were kept,
    // "b" would come back after Set.
    EXPECT_EQ(Narrow(path.BaseName()), "b");
    path.Set(W("d:\\x\\y.bin"));
    EXPECT_EQ(Narrow(path.BaseName()), "y");
    EXPECT_EQ(Narrow(path.Root()), "d:");
    OvPath copy(path);
    EXPECT_EQ(Narrow(copy.Extension()), "bin");
    // Assigning a string gives the copy new parts, and the path it was copied from keeps its own.
    copy = W("other.c");
    EXPECT_EQ(Narrow(copy.Extension()), "c");
    EXPECT_EQ(Narrow(path.Extension()), "bin");
}

TEST(OvPath, IsAbsoluteAndDeviceNames)
{
    // With the backslash, a path is absolute only with a drive and a separator, or with two
    // leading separators. "C:" and "\dir" still depend on the current directory or drive. With "/"
    // one leading separator is enough.
    struct Case {
        const char* path;
        char32_t separator;
        bool absolute;
    } cases[] = {
        {"C:", U'\\', false},     {"\\dir", U'\\', false}, {"C:\\", U'\\', true}, {"\\\\srv", U'\\', true},
        {"rel\\x", U'\\', false}, {"/tmp", U'/', true},    {"/", U'/', true},      {"tmp/x", U'/', false},
    };
    for (const Case& c : cases) EXPECT_EQ(OvPath(W(c.path), c.separator).IsAbsolute(), c.absolute) << c.path;

    // The check ignores case, directory and extension, so "lpt9.log" still names a device.
    for (const char* device : {"con.txt", "COM1", "nul", "Aux", "lpt9.log", "c:\\dir\\prn"})
        EXPECT_TRUE(OvIsDeviceName(OvPath(W(device)))) << device;
    // The number must be a single digit other than 0, and a longer word that merely begins with a
    // device name does not match.
    for (const char* other : {"COM0", "LPT10", "CONS", "console", "COMA", ""})
        EXPECT_FALSE(OvIsDeviceName(OvPath(W(other)))) << other;
}

TEST(OvPath, NarrowFunctionsCheckTheirBuffers)
{
    char buffer[16];
    EXPECT_TRUE(OvPathRootOf("C:\\a\\b.txt", buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "C:");
    // The input is normalised first, so the slashes come back as backslashes.
    EXPECT_TRUE(OvPathDirectoryOf("C:/a/b.txt", buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "C:\\a");
    EXPECT_TRUE(OvPathNameOf("C:\\a\\b.txt", buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "b.txt");
    EXPECT_TRUE(OvPathBaseNameOf("C:\\a\\b.txt", buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "b");
    EXPECT_TRUE(OvPathExtensionOf("C:\\a\\b.txt", buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "txt");
    // Exactly the part and its terminator fit; one byte less does not, and nothing overruns.
    char exact[6];
    // "b.txt" has five characters and a terminator, which fills the six bytes; "bb.txt" would need
    // seven.
    EXPECT_TRUE(OvPathNameOf("x\\b.txt", exact, 6));
    EXPECT_FALSE(OvPathNameOf("x\\bb.txt", exact, 6));
    // A failed call leaves an empty string rather than a shortened name or the previous result.
    EXPECT_STREQ(exact, "");
    EXPECT_FALSE(OvPathNameOf(nullptr, exact, 6));
    EXPECT_FALSE(OvPathNameOf("a", nullptr, 6));
    EXPECT_TRUE(OvJoinPaths("dir", "file", buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "dir\\file");
    // The joined text is 9 + 1 + 4 = 14 characters and needs 15 bytes, so a stated size of 14 is
    // refused although the buffer itself has 16.
    EXPECT_FALSE(OvJoinPaths("directory", "file", buffer, 14));
}

TEST(OvPath, DirectoryCalls)
{
    // mkdtemp overwrites the X characters with the chosen name, so this must be a writable array.
    char pattern[] = "/tmp/ovpathXXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    OvPath previous;
    // Remembers where the process was. The current directory belongs to the whole process, and
    // later tests would inherit a change.
    ASSERT_TRUE(previous.SetToCurrentDirectory());
    // The call also sets the separator to "/", in contrast to the backslash of paths built from
    // text alone.
    EXPECT_EQ(previous.Separator(), U'/');
    EXPECT_TRUE(previous.IsAbsolute());

    const OvPath made(W((root + "/made").c_str()), U'/');
    EXPECT_TRUE(made.MakeDirectory());
    // Making a directory that already exists is reported as a failure.
    EXPECT_FALSE(made.MakeDirectory());
    EXPECT_TRUE(OvMakeDirectory((root + "/narrow").c_str()));
    EXPECT_TRUE(made.ChangeDirectory());
    OvPath current;
    ASSERT_TRUE(current.SetToCurrentDirectory());
    // Comparing only the last component avoids depending on how the system spells the way to the
    // temporary directory.
    EXPECT_EQ(Narrow(current.Name()), "made");
    // Goes back before the directories are removed, so the process is not left standing in a
    // deleted one. The removal then runs from the inside out, because rmdir takes only empty
    // directories.
    EXPECT_TRUE(previous.ChangeDirectory());
    EXPECT_FALSE(OvPath(W((root + "/missing").c_str()), U'/').ChangeDirectory());
    ::rmdir((root + "/made").c_str());
    ::rmdir((root + "/narrow").c_str());
    ::rmdir(root.c_str());
}
