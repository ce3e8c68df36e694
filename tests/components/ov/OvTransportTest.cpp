// File transports, handles and the registry on a temporary folder; failures that permissions
// cannot make (CI runs as root) come from a fault-injecting factory registered with the registry.
#include "components/ov/OvFileTransport.h"
#include "components/ov/OvLocalFileTransport.h"

#include "../ComponentsTestFiles.h"
#include "KrzTestChild.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace krzsdk;

namespace {

// Exercises the transports, the handles above them and the shared registry against real files,
// checking both the status codes and what is left on disk. The fixture puts one factory into the
// registry for the whole process, and that factory answers only while a test has set a path prefix
// in the shared fault state; other paths reach the local transport. A served path gets a wrapper
// that forwards to a real local transport and refuses chosen writes or removals. The prefix must
// be set before a handle is opened, because the factory reads it only then, while the limits are
// read at each call. TearDown resets the state, so no fault reaches the next test.
OvWString W(const std::string& text) { return OvWString(text.c_str(), OvEncodingUtf8); }
std::string N(const OvWString& text) { return text.Utf8CStr(); }

// What the fault-injecting transports do; set by a test, cleared by the fixture.
struct Faults {
    std::string prefix;              // paths the factory serves (empty: none)
    // Negative means no limit. The count it is held against lives in each transport, so two files
    // open at once do not share the allowance.
    long long writeLimit = -1;       // total bytes a transport writes before Write fails
    // Compared as a whole with the transport's own path, so it must be spelled exactly as the
    // handle spells it; no prefix match is made here.
    std::string removeFailsFor;      // a path whose Remove fails
    // Summed over all the fault-injecting transports until TearDown, not kept for each file.
    int closes = 0;                  // Close calls seen
};

// One instance, built on first use, is shared by the tests, the factory and the transports, so a
// change made by a test is seen at once by transports that already exist.
Faults& TheFaults()
{
    static Faults faults;
    return faults;
}

// A local transport with injected failures.
class FaultyTransport final : public OvFileTransport {
public:
    explicit FaultyTransport(const OvWString& path) : mInner(path) {}
    OvStatus& Read(OvStatus& s, void* b, std::size_t n, std::size_t& r) noexcept override { return mInner.Read(s, b, n, r); }
    // The limit is checked before anything is forwarded, so a refused write leaves the file as it
    // was and reports zero bytes. With a limit of 9000, a write that brings the total to exactly
    // 9000 passes and one byte more is refused.
    OvStatus& Write(OvStatus& s, const void* b, std::size_t n, std::size_t& w) noexcept override
    {
        const long long limit = TheFaults().writeLimit;
        if (limit >= 0 && mWritten + static_cast<long long>(n) > limit) {
            w = 0;
            s = OvStatus::ForCode(OvStatusIoProblem);
            return s;
        }
        // Counts the bytes asked for, not those the inner transport reports, so a short inner
        // write still uses up the allowance.
        mWritten += static_cast<long long>(n);
        return mInner.Write(s, b, n, w);
    }
    OvStatus& Open(OvStatus& s, std::uint32_t f) noexcept override { return mInner.Open(s, f); }
    // Counted before forwarding, so a close that fails is counted too.
    OvStatus& Close(OvStatus& s) noexcept override
    {
        ++TheFaults().closes;
        return mInner.Close(s);
    }
    OvStatus& MakeDirectory(OvStatus& s) noexcept override { return mInner.MakeDirectory(s); }
    OvStatus& List(OvStatus& s, OvWStringList& l, bool f) noexcept override { return mInner.List(s, l, f); }
    OvStatus& MoveTo(OvStatus& s, OvFileTransport& t) noexcept override { return mInner.MoveTo(s, t); }
    // Fails without touching the file, which lets a test check that the entry is still there
    // afterwards.
    OvStatus& Remove(OvStatus& s) noexcept override
    {
        if (N(mInner.Path()) == TheFaults().removeFailsFor) {
            s = OvStatus::ForCode(OvStatusIoProblem);
            return s;
        }
        return mInner.Remove(s);
    }
    bool IsDirectory() noexcept override { return mInner.IsDirectory(); }
    bool IsOpen() noexcept override { return mInner.IsOpen(); }
    OvWString Path() noexcept override { return mInner.Path(); }
    OvWString ParentPath() noexcept override { return mInner.ParentPath(); }
    OvWString Name() noexcept override { return mInner.Name(); }
    char16_t Separator() noexcept override { return mInner.Separator(); }
    OvWString TransportName() noexcept override { return mInner.TransportName(); }
    OvStatus& Stat(OvStatus& s, OvFileInfo& i) noexcept override { return mInner.Stat(s, i); }
    bool IsSymbolicLink() noexcept override { return mInner.IsSymbolicLink(); }

private:
    LocalFileTransport mInner;
    // Not reset by Open or Close, so a transport that is opened again goes on from its earlier
    // total.
    long long mWritten = 0;
};

// Answers null for a path it does not serve, and the registry then has to find another factory.
// The tests that set no prefix depend on that to get plain local transports.
class FaultyFactory final : public OvFileTransportFactory {
public:
    OvFileTransport* Create(const OvWString& path, int) noexcept override
    {
        const std::string& prefix = TheFaults().prefix;
        // A search with rfind from position 0 can match only at the start, so any other result
        // means the path lies elsewhere. The empty prefix is tested first because it would match
        // every path.
        if (prefix.empty() || N(path).rfind(prefix, 0) != 0) return nullptr;
        return OvNew<FaultyTransport>(path);
    }
};

// A transport that keeps every default of the interface.
class BareTransport final : public OvFileTransport {
public:
    // The overrides in this class hand the status back as they got it, so a code of -1 seen in a
    // test comes from the interface's own defaults.
    OvStatus& Read(OvStatus& s, void*, std::size_t, std::size_t& r) noexcept override { r = 0; return s; }
    OvStatus& Write(OvStatus& s, const void*, std::size_t, std::size_t& w) noexcept override { w = 0; return s; }
    OvStatus& Open(OvStatus& s, std::uint32_t) noexcept override { return s; }
    OvStatus& Close(OvStatus& s) noexcept override { return s; }
    OvStatus& MakeDirectory(OvStatus& s) noexcept override { return s; }
    OvStatus& List(OvStatus& s, OvWStringList&, bool) noexcept override { return s; }
    OvStatus& Remove(OvStatus& s) noexcept override { return s; }
    bool IsDirectory() noexcept override { return false; }
    bool IsOpen() noexcept override { return false; }
    OvWString Path() noexcept override { return OvWString(u"bare"); }
    OvWString ParentPath() noexcept override { return OvWString(); }
    OvWString Name() noexcept override { return OvWString(); }
    char16_t Separator() noexcept override { return u'/'; }
    OvWString TransportName() noexcept override { return OvWString(u"Bare"); }
    OvStatus& Stat(OvStatus& s, OvFileInfo&) noexcept override { return s; }
};

// Gives each test its own folder and a clean fault state, while the registered factory outlives
// the single test.
class OvTransport : public ::testing::Test {
protected:
    void SetUp() override
    {
        // SetUp runs for each test but the registry lasts as long as the process. The static makes
        // the registration happen once and keeps its result for the later tests to assert.
        static const bool registered = OvTransportRegistry::Instance().Register(OvNew<FaultyFactory>());
        ASSERT_TRUE(registered);
        // With an empty root, At("four") would give "/four" at the top of the file system; a fatal
        // failure here keeps the test body from running.
        ASSERT_FALSE(mFolder.Path().empty());
        mRoot = mFolder.Path();
    }
    // Runs after the test body even when an assertion ended it early. The fresh value also empties
    // the prefix, so the factory serves nothing again.
    void TearDown() override { TheFaults() = Faults(); }
    std::string At(const std::string& name) const { return mRoot + "/" + name; }

    // A handle through the registry; the test owns it.
    struct Handle {
        OvFileHandle* handle;
        explicit Handle(const std::string& path) : handle(OvTransportRegistry::Instance().OpenHandle(path.c_str())) {}
        // Frees the handle on every way out of the test, also when a fatal assertion returns
        // early.
        ~Handle() { OvDelete(handle); }
        OvFileHandle* operator->() const { return handle; }
        OvFileHandle& operator*() const { return *handle; }
    };

    krztest::TemporaryFolder mFolder{"ovtransport"};
    std::string mRoot;
};

} // namespace

TEST_F(OvTransport, OpenReadAndStateCodes)
{
    krztest::WriteWholeFile(At("four"), "1234");
    Handle file(At("four"));
    ASSERT_NE(file.handle, nullptr);
    OvStatus status;
    // Closing before any open is an error of its own and not a silent success.
    EXPECT_EQ(file->Close(status).code, OvStatusFileNotOpen);
    ASSERT_EQ(file->Open(status, OvOpenRead).code, 0);
    EXPECT_EQ(file->Open(status, OvOpenRead).code, OvStatusFileOpen);
    char buffer[10];
    std::size_t read = 0;
    // Ten bytes are asked of a four-byte file: the code says end of file, yet the four bytes are
    // delivered. A caller must look at the count before it drops the data.
    EXPECT_EQ(file->Read(status, buffer, 10, read).code, OvStatusEndOfFile);
    EXPECT_EQ(read, 4u);
    EXPECT_EQ(std::string(buffer, 4), "1234");
    // Creating and removing are refused while the file is open, and the refusals leave it open,
    // since the close below still succeeds.
    EXPECT_EQ(file->MakeDirectory(status).code, OvStatusFileOpen);
    EXPECT_EQ(file->Remove(status, 0).code, OvStatusFileOpen);
    EXPECT_EQ(file->Close(status).code, 0);

    // Open: a missing file for reading, "a+" creates, "r" and "w" together are no mode.
    Handle missing(At("missing"));
    EXPECT_EQ(missing->Open(status, OvOpenRead).code, OvStatusFileDoesNotExist);
    EXPECT_EQ(missing->Open(status, OvOpenRead | OvOpenWrite).code, OvStatusIoProblem);
    EXPECT_EQ(missing->Open(status, 0).code, OvStatusIoProblem);
    // The failed opens above must leave the handle closed, or this open would answer that the file
    // is already open.
    EXPECT_EQ(missing->Open(status, OvOpenAppend).code, 0);
    std::size_t written = 0;
    EXPECT_EQ(missing->Write(status, "ab", 2, written).code, 0);
    EXPECT_EQ(missing->Close(status).code, 0);
    // Compared only after the close, because written bytes may wait in the stream's buffer until
    // then.
    EXPECT_EQ(krztest::ReadWholeFile(At("missing")), "ab");

    // Without a stream reads and writes are I/O problems; a list of a file is refused untouched.
    LocalFileTransport closed(W(At("four")));
    EXPECT_EQ(closed.Read(status, buffer, 1, read).code, OvStatusIoProblem);
    EXPECT_EQ(closed.Write(status, "x", 1, written).code, OvStatusIoProblem);
    OvWStringList list;
    list.Append(OvWString(u"kept"));
    // The list already holds an entry, so an implementation that cleared it before checking the
    // path would show here.
    EXPECT_EQ(file->List(status, list, false).code, OvStatusNotADirectory);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(N(list.At(0)), "kept");
}

TEST_F(OvTransport, DefaultsOfTheInterface)
{
    BareTransport bare;
    OvStatus status;
    // The transport passes the status on untouched, so both the code -1 and the text come from the
    // default implementation.
    EXPECT_EQ(bare.ReservedWithMode(status, 1).code, -1);
    EXPECT_STREQ(status.Text(), "This function is not implemented.");
    EXPECT_EQ(bare.Reserved(status).code, -1);
    EXPECT_EQ(bare.MakeDirectories(status).code, -1);
    OvFileInfo info;
    EXPECT_EQ(bare.QueryOwnerGroup(status, info).code, -1);
    EXPECT_STREQ(status.Text(), "This function still not supported.");
    // The defaults fill in both names even though the call fails, so a caller can show them
    // without checking the code first.
    EXPECT_EQ(info.owner, "Unknown");
    EXPECT_EQ(info.group, "Unknown");
    EXPECT_FALSE(bare.IsSymbolicLink());
    // A handle without a transport must answer with a status and not dereference the null pointer.
    // The cast gives the null pointer its type for the constructor.
    OvFileHandle empty(static_cast<OvFileTransport*>(nullptr));
    EXPECT_FALSE(empty.IsValid());
    EXPECT_EQ(empty.Open(status, OvOpenRead).code, OvStatusNotImplemented);
}

TEST_F(OvTransport, FactoryUnwrapsFileUrlsOnly)
{
    LocalFileTransportFactory factory;
    struct Case {
        const char* given;
        const char* path;
    } cases[] = {
        {"file:///tmp/a.txt", "/tmp/a.txt"}, {"file:///C:/data/x", "C:/data/x"}, {"FILE:///C:/x", "FILE:///C:/x"},
        {"abc:x", "abc:x"},                 {"plain/x", "plain/x"},            {"file:rel", "rel"},
    };
    for (const Case& c : cases) {
        OvFileTransport* transport = factory.Create(W(c.given), -1);
        ASSERT_NE(transport, nullptr);
        EXPECT_EQ(N(transport->Path()), c.path) << c.given;
        EXPECT_EQ(N(transport->TransportName()), "LocalFileTransport");
        // The factory's caller owns the transport and has to free it.
        OvDelete(transport);
    }
    // Any text reaches a local transport through the registry.
    OvFileTransport* transport = OvTransportRegistry::Instance().CreateTransport("abc:whatever");
    ASSERT_NE(transport, nullptr);
    EXPECT_EQ(N(transport->TransportName()), "LocalFileTransport");
    OvDelete(transport);
    // A file URL reaches the file.
    krztest::WriteWholeFile(At("a.txt"), "url");
    char buffer[3];
    // The folder's path is absolute, so the two slashes written here and the path's own first
    // slash make the three of a file URL.
    EXPECT_EQ(OvReadFileStart(W("file://" + At("a.txt")), buffer, 3), 3);
}

TEST_F(OvTransport, NamesAndDirectoryAnswers)
{
    LocalFileTransport nested(W("/a/b.txt"));
    // The parent keeps its trailing separator, so parent and name joined together give the path
    // back: "/a/" and "b.txt".
    EXPECT_EQ(N(nested.ParentPath()), "/a/");
    EXPECT_EQ(N(nested.Name()), "b.txt");
    LocalFileTransport bare(W("b.txt"));
    // Without a separator both parts are empty; the name is not the whole text, as one might
    // expect.
    EXPECT_EQ(N(bare.ParentPath()), "");
    EXPECT_EQ(N(bare.Name()), "");
    EXPECT_EQ(bare.Separator(), u'/');

    ::mkdir(At("dir").c_str(), 0777);
    // A trailing separator must not spoil the answer, and the root, which consists of nothing
    // else, must still count as a directory.
    EXPECT_TRUE(LocalFileTransport(W(At("dir") + "/")).IsDirectory());
    EXPECT_TRUE(LocalFileTransport(W("/")).IsDirectory());
    // A missing path answers false and is asked again; an answer once obtained stays.
    LocalFileTransport later(W(At("later")));
    EXPECT_FALSE(later.IsDirectory());
    ::mkdir(At("later").c_str(), 0777);
    EXPECT_TRUE(later.IsDirectory());
    ::rmdir(At("later").c_str());
    // The directory is gone from the disk by now, so this true can only be the remembered answer.
    // Code that must notice a removal needs a new transport.
    EXPECT_TRUE(later.IsDirectory());
}

TEST_F(OvTransport, ListAndRemove)
{
    ::mkdir(At("d").c_str(), 0777);
    krztest::WriteWholeFile(At("d/x"), "x");
    Handle directory(At("d"));
    OvStatus status;
    OvWStringList names;
    ASSERT_EQ(directory->List(status, names, false).code, 0);
    std::vector<std::string> seen;
    for (int i = 0; i < names.Count(); ++i) seen.push_back(N(names.At(i)));
    // The order in which a directory yields its entries is not fixed, so the names are sorted
    // before the comparison.
    std::sort(seen.begin(), seen.end());
    // The listing includes "." and "..", so code that walks a tree from it must skip both or it
    // would never end.
    EXPECT_EQ(seen, (std::vector<std::string>{".", "..", "x"}));
    OvWStringList full;
    ASSERT_EQ(directory->List(status, full, true).code, 0);
    bool foundFull = false;
    for (int i = 0; i < full.Count(); ++i) foundFull = foundFull || N(full.At(i)) == At("d/x");
    EXPECT_TRUE(foundFull);

    // Without recursion a non-empty directory stays: code 13.
    EXPECT_EQ(directory->Remove(status, OvRemoveNoRecursion).code, OvStatusDirectoryNotEmpty);
    LocalFileTransport bare(W(At("d")));
    // The transport's own Remove does not descend into a directory. Emptying it first is the work
    // of the handle, which removes whole trees in the tests below.
    EXPECT_EQ(bare.Remove(status).code, OvStatusDirectoryNotEmpty);

    // A directory path of more than 260 characters is refused.
    LocalFileTransport deep(W("/" + std::string(300, 'a')));
    EXPECT_EQ(deep.List(status, names, false).code, OvStatusPathTooLong);
    // A folder that does not exist is reported as an I/O problem, not with the code for a missing
    // file.
    EXPECT_EQ(LocalFileTransport(W(At("nothing"))).List(status, names, false).code, OvStatusIoProblem);
}

TEST_F(OvTransport, MakeDirectoriesCreatesEveryLevel)
{
    OvStatus status;
    LocalFileTransport nested(W(At("a/b/c")));
    ASSERT_EQ(nested.MakeDirectories(status).code, 0);
    for (const char* level : {"a", "a/b", "a/b/c"}) EXPECT_TRUE(std::filesystem::is_directory(At(level))) << level;
    // Asking again for a tree that already exists is a success, so callers need not check for it
    // first.
    EXPECT_EQ(nested.MakeDirectories(status).code, 0);
    EXPECT_EQ(LocalFileTransport(W(At("t/u/"))).MakeDirectories(status).code, 0);
    EXPECT_TRUE(std::filesystem::is_directory(At("t/u")));
    // A path without a separator makes just that directory.
    char previous[4096];
    // The working directory belongs to the whole process, so it is noted here and put back below;
    // otherwise later tests would run inside this test's folder.
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(mRoot.c_str()), 0);
    EXPECT_EQ(LocalFileTransport(W("single")).MakeDirectories(status).code, 0);
    EXPECT_TRUE(std::filesystem::is_directory(At("single")));
    ASSERT_EQ(::chdir(previous), 0);
    // A file in the way is reported.
    krztest::WriteWholeFile(At("file"), "");
    EXPECT_EQ(LocalFileTransport(W(At("file"))).MakeDirectory(status).code, OvStatusFileExists);
    // The parent of the wanted directory is a plain file, so the level cannot be made; only the
    // failure is asserted, not its code.
    EXPECT_NE(LocalFileTransport(W(At("file/sub"))).MakeDirectories(status).code, 0);
}

TEST_F(OvTransport, CopiesWholeFilesAndRefusesItself)
{
    struct Case {
        const char* name;
        // The sizes cover a file without data, a power of two that can end exactly on a block, and
        // 10000 = 8192 + 1808, which leaves a partial block at the end.
        std::size_t size;
    } cases[] = {{"empty", 0}, {"exact", 8192}, {"odd", 10000}};
    for (const Case& c : cases) {
        std::string bytes(c.size, '\0');
        // The pattern 1, 8, 15 and so on repeats only after 256 bytes, so bytes that are lost,
        // doubled or shifted by a little show in the comparison.
        for (std::size_t i = 0; i < c.size; ++i) bytes[i] = static_cast<char>(i * 7 + 1);
        krztest::WriteWholeFile(At(c.name), bytes);
        // The target exists beforehand with 24 characters. For the empty source any remainder of
        // the old text would show that the target was not replaced.
        krztest::WriteWholeFile(At(std::string(c.name) + ".copy"), "older and longer content");
        EXPECT_TRUE(OvCopyFile(At(c.name).c_str(), (At(c.name) + ".copy").c_str())) << c.name;
        EXPECT_EQ(krztest::ReadWholeFile(At(c.name) + ".copy"), bytes) << c.name;
    }
    // No temporary stays beside the targets.
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(mRoot)) entries += entry.is_regular_file();
    // Three sources and three copies make six; a seventh regular file would be a temporary left
    // behind.
    EXPECT_EQ(entries, 6);

    Handle source(At("odd"));
    Handle same(At("odd"));
    Handle target(At("target"));
    OvStatus status;
    // Two separate handles name the same file, so the refusal has to compare paths and not
    // objects. Going on would risk overwriting the source while it is read.
    EXPECT_EQ(source->CopyTo(status, *same).code, OvStatusNoOverwritePermission);
    ASSERT_EQ(target->Open(status, OvOpenWrite).code, 0);
    // Goes to the transports directly, so the check for an open target is not left to the handle
    // alone.
    EXPECT_EQ(source->Transport()->CopyTo(status, *target->Transport()).code, OvStatusFileOpen);
    target->Close(status);
    Handle missing(At("missing"));
    EXPECT_EQ(missing->CopyTo(status, *target).code, OvStatusFileDoesNotExist);
    // A file never replaces a directory.
    ::mkdir(At("folder").c_str(), 0777);
    Handle folder(At("folder"));
    EXPECT_EQ(source->CopyTo(status, *folder).code, OvStatusIoProblem);
    EXPECT_TRUE(std::filesystem::is_directory(At("folder")));
    // The failed copy must not leave an empty target behind, which the next line checks.
    EXPECT_FALSE(OvCopyFile(At("missing").c_str(), At("other").c_str()));
    EXPECT_FALSE(std::filesystem::exists(At("other")));
}

TEST_F(OvTransport, CloseReportsBytesThatNeverReachedTheFile)
{
    const std::string path = At("limited");
    // The size limit applies to a whole process, so the work runs in a child and the tests that
    // follow are not limited. The child answers with a text, and an empty one means that all went
    // well.
    const std::string failure = krztest::KrzRunInChild([&]() -> std::string {
        if (!krztest::KrzSetFileSizeLimit(1000)) return "no limit";
        LocalFileTransport file(W(path));
        OvStatus status;
        if (file.Open(status, OvOpenWrite).code != 0) return "not opened";
        const std::string bytes(3000, 'b');  // stays in the C stream's buffer until the close
        std::size_t written = 0;
        // All 3000 bytes are accepted although the limit is 1000, because nothing has reached the
        // disk yet. The close is then the first call able to report the loss.
        if (file.Write(status, bytes.data(), bytes.size(), written).code != 0) return "write refused early";
        if (file.Close(status).code != OvStatusIoProblem) return "close answered success";
        return "";
    });
    EXPECT_EQ(failure, "");
}

TEST_F(OvTransport, FailedCopyKeepsTheOldTarget)
{
    std::string bytes(20000, 'n');
    krztest::WriteWholeFile(At("source"), bytes);
    krztest::WriteWholeFile(At("target"), "the old target");
    // Set before the two handles are made; a handle opened earlier would hold a plain local
    // transport and no write would fail.
    TheFaults().prefix = mRoot;
    TheFaults().writeLimit = 9000;  // the third block fails
    Handle source(At("source"));
    Handle target(At("target"));
    OvStatus status;
    // The source is longer than the limit, so the copy breaks off midway. The old target survives
    // because the data goes to a temporary beside it first.
    EXPECT_EQ(source->CopyTo(status, *target).code, OvStatusIoProblem);
    EXPECT_EQ(krztest::ReadWholeFile(At("target")), "the old target");
    // Both files were closed: the source and the temporary beside the target.
    EXPECT_GE(TheFaults().closes, 2);
    EXPECT_FALSE(source->IsOpen());
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(mRoot)) entries += entry.is_regular_file();
    // Only the source and the old target remain, so the failed copy has removed its temporary.
    EXPECT_EQ(entries, 2);
    // Without the fault the same copy goes through.
    TheFaults().writeLimit = -1;
    EXPECT_EQ(source->CopyTo(status, *target).code, 0);
    EXPECT_EQ(krztest::ReadWholeFile(At("target")), bytes);
}

TEST_F(OvTransport, TreeIsListedCopiedAndRemovedThroughTheRegistry)
{
    ::mkdir(At("tree").c_str(), 0777);
    ::mkdir(At("tree/sub").c_str(), 0777);
    ::mkdir(At("tree/sub/deeper").c_str(), 0777);
    krztest::WriteWholeFile(At("tree/a.txt"), "alpha");
    krztest::WriteWholeFile(At("tree/sub/b.bin"), std::string(5000, 'b'));
    // The empty file at the deepest level shows that the copy creates files that have no data to
    // write.
    krztest::WriteWholeFile(At("tree/sub/deeper/c"), "");
    OvTransportRegistry& registry = OvTransportRegistry::Instance();
    OvFileHandle* tree = registry.OpenHandle(W(At("tree")));
    OvFileHandle* copy = registry.OpenHandle(W(At("copy")));
    ASSERT_NE(tree, nullptr);
    ASSERT_NE(copy, nullptr);
    OvStatus status;
    OvWStringList names;
    ASSERT_EQ(tree->List(status, names, false).code, 0);
    EXPECT_EQ(names.Count(), 4);  // ".", "..", "a.txt", "sub"
    // The target folder does not exist yet; the copy has to make it and each folder below it
    // before the files.
    ASSERT_EQ(tree->CopyTo(status, *copy).code, 0);
    EXPECT_EQ(krztest::ReadWholeFile(At("copy/a.txt")), "alpha");
    EXPECT_EQ(krztest::ReadWholeFile(At("copy/sub/b.bin")), std::string(5000, 'b'));
    EXPECT_TRUE(std::filesystem::exists(At("copy/sub/deeper/c")));
    // Flags of 0 remove the whole tree, just as the recursive flag does for the copy below; only
    // the no-recursion flag keeps a folder that is not empty.
    EXPECT_EQ(tree->Remove(status, 0).code, 0);
    EXPECT_FALSE(std::filesystem::exists(At("tree")));
    EXPECT_EQ(copy->Remove(status, OvRemoveRecursive).code, 0);
    EXPECT_FALSE(std::filesystem::exists(At("copy")));
    OvDelete(tree);
    OvDelete(copy);
}

TEST_F(OvTransport, RemoveTreeReportsTheChildThatStayed)
{
    ::mkdir(At("d").c_str(), 0777);
    krztest::WriteWholeFile(At("d/keep"), "k");
    krztest::WriteWholeFile(At("d/go1"), "1");
    krztest::WriteWholeFile(At("d/go2"), "2");
    TheFaults().prefix = mRoot;
    TheFaults().removeFailsFor = At("d/keep");
    Handle directory(At("d"));
    OvStatus status;
    // The child fails with an I/O problem, but the caller is told that the folder is not empty,
    // which is the state that remains.
    EXPECT_EQ(directory->Remove(status, 0).code, OvStatusDirectoryNotEmpty);
    EXPECT_TRUE(std::filesystem::exists(At("d/keep")));
    // Both siblings are gone whatever order the folder was listed in, so the removal goes on after
    // a child that fails.
    EXPECT_FALSE(std::filesystem::exists(At("d/go1")));
    EXPECT_FALSE(std::filesystem::exists(At("d/go2")));
}

TEST_F(OvTransport, RemovalNeverFollowsSymbolicLinks)
{
    ::mkdir(At("outside").c_str(), 0777);
    krztest::WriteWholeFile(At("outside/precious"), "p");
    ::mkdir(At("d").c_str(), 0777);
    ASSERT_EQ(::symlink(At("outside").c_str(), At("d/link").c_str()), 0);
    // One link lies inside the removed folder and one is itself the thing removed, since the two
    // may take different ways through the code.
    ASSERT_EQ(::symlink(At("outside").c_str(), At("toplink").c_str()), 0);
    Handle directory(At("d"));
    OvStatus status;
    EXPECT_EQ(directory->Remove(status, 0).code, 0);
    EXPECT_FALSE(std::filesystem::exists(At("d")));
    Handle link(At("toplink"));
    // The link answers as a directory because its target is one. Removal must therefore ask
    // whether it is a link first; by this answer alone it would descend and delete the files
    // outside.
    EXPECT_TRUE(link->IsDirectory());
    EXPECT_EQ(link->Remove(status, 0).code, 0);
    // This call looks at the link itself and does not follow it, so it tells whether the link is
    // gone.
    EXPECT_FALSE(std::filesystem::is_symlink(At("toplink")));
    EXPECT_EQ(krztest::ReadWholeFile(At("outside/precious")), "p");
}

TEST_F(OvTransport, MoveRenamesOrReports)
{
    krztest::WriteWholeFile(At("from"), "moved");
    Handle from(At("from"));
    Handle to(At("to"));
    OvStatus status;
    ASSERT_EQ(from->MoveTo(status, *to).code, 0);
    EXPECT_EQ(krztest::ReadWholeFile(At("to")), "moved");
    EXPECT_FALSE(std::filesystem::exists(At("from")));
    // The handle keeps its old path after the move, so a second move finds nothing there.
    EXPECT_EQ(from->MoveTo(status, *to).code, OvStatusFileDoesNotExist);
    // Moving a file onto itself is refused with the same code as copying it onto itself.
    EXPECT_EQ(to->MoveTo(status, *to).code, OvStatusNoOverwritePermission);
}

TEST_F(OvTransport, StatAndOwners)
{
    krztest::WriteWholeFile(At("f"), "12345");
    OvFileInfo info;
    EXPECT_EQ(OvStatFile(W(At("f")), info).code, 0);
    EXPECT_TRUE(info.exists);
    EXPECT_TRUE(info.isFile);
    EXPECT_FALSE(info.isDirectory);
    EXPECT_TRUE(info.readable);
    EXPECT_EQ(info.size, 5u);
    // The minute of tolerance allows for a slow run and for small differences between the file
    // system's time and the clock.
    EXPECT_NEAR(static_cast<double>(info.modified), static_cast<double>(::time(nullptr)), 60.0);
    EXPECT_GT(info.created, 0);
    EXPECT_TRUE(OvFileExists(At("f").c_str()));
    EXPECT_TRUE(OvFileIsWritable(At("f").c_str()));
    EXPECT_FALSE(OvFileExists(At("none").c_str()));
    EXPECT_FALSE(OvFileExists(""));
    // A missing file is an answer and not an error: the code is 0 and only the flag says so. The
    // structure still holds the values of the earlier file, so the call must reset them.
    EXPECT_EQ(OvStatFile(W(At("none")), info).code, 0);
    EXPECT_FALSE(info.exists);
    // The path names a folder, so existing does not mean being a regular file.
    EXPECT_TRUE(OvFileExists(OvPath(W(mRoot), U'/')));

    Handle file(At("f"));
    OvStatus status;
    // The last argument asks for owner and group as well. The test has just created the file, so
    // they are expected to be the user and group of this process.
    ASSERT_EQ(file->Stat(status, info, true).code, 0);
    EXPECT_EQ(std::string(info.owner.CStr()), ::getpwuid(::getuid())->pw_name);
    EXPECT_EQ(std::string(info.group.CStr()), ::getgrgid(::getgid())->gr_name);
    Handle missing(At("none"));
    OvFileInfo none;
    // The code is the same -1 that the interface's default gives; only the text, which names the
    // path, tells a failed query from a missing implementation.
    EXPECT_EQ(missing->Transport()->QueryOwnerGroup(status, none).code, -1);
    EXPECT_EQ(std::string(status.Text()), "Failed to query Owner/Group of " + At("none"));
    EXPECT_EQ(none.owner, "Unknown");
    EXPECT_EQ(none.group, "Unknown");

    // A 5 GiB sparse file reports its whole size.
    const std::string big = At("big");
    std::FILE* sparse = std::fopen(big.c_str(), "wb");
    ASSERT_NE(sparse, nullptr);
    // Extending the file this way writes no data, so the test needs hardly any disk space. The
    // size is 5368709120 bytes; cut to 32 bits it would read as 1073741824.
    ASSERT_EQ(::ftruncate(::fileno(sparse), 5LL << 30), 0);
    std::fclose(sparse);
    EXPECT_EQ(OvStatFile(W(big), info).code, 0);
    EXPECT_EQ(info.size, 5ull << 30);
}

TEST_F(OvTransport, ReadFileStart)
{
    krztest::WriteWholeFile(At("f"), "abcdef");
    char buffer[8] = {};
    EXPECT_EQ(OvReadFileStart(At("f").c_str(), buffer, 6), 6);
    EXPECT_EQ(OvReadFileStart(At("f").c_str(), buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    // Seven bytes are asked of a six-byte file and the answer is -1, not 6. The caller gets all it
    // asked for or a failure.
    EXPECT_EQ(OvReadFileStart(At("f").c_str(), buffer, 7), -1);
    // Asking for nothing succeeds with 0, while a negative count, a null buffer and a missing file
    // give -1.
    EXPECT_EQ(OvReadFileStart(At("f").c_str(), buffer, 0), 0);
    EXPECT_EQ(OvReadFileStart(At("f").c_str(), buffer, -1), -1);
    EXPECT_EQ(OvReadFileStart(At("f").c_str(), nullptr, 1), -1);
    EXPECT_EQ(OvReadFileStart(At("none").c_str(), buffer, 1), -1);
}

TEST_F(OvTransport, LongPathIsAbsolute)
{
    OvStatus status;
    // The doubled slash is merged and "x/.." cancels out, leaving "/tmp/y". The test creates
    // nothing under /tmp/x for this.
    EXPECT_EQ(N(OvLongPath(status, W("/tmp//x/../y"))), "/tmp/y");
    char current[4096];
    ASSERT_NE(::getcwd(current, sizeof current), nullptr);
    // A relative path is put after the working directory, read here at run time because it depends
    // on where the tests are started.
    EXPECT_EQ(N(OvLongPath(status, W("rel/x"))), std::string(current) + "/rel/x");
    EXPECT_EQ(status.code, 0);
}
