// Plug-ins: load statuses and list order of the test libraries, the manager's loading, look-ups and
// events, the folder scan, teardown (each library unregistered once, handlers gone before it is
// freed), a plug-in's start and stop, and formats registered from a library.
#include "io/KrzFormatRegistry.h"
#include "io/KrzPlugin.h"
#include "objects/KrzEvent.h"
#include "objects/KrzManager.h"
#include "objects/KrzObject.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {
// The log that the checks on order read. Notes reach it through KrzTestPluginNote, so register,
// initialize, event, terminate and destroy steps land in one sequence. A test clears it just
// before the step it measures, since notes from earlier steps would break the exact comparisons.
std::vector<std::string> gNotes;
} // namespace

// Has C linkage and default visibility so that a loaded library can find it by its plain name in
// the running program. It has to stay outside the unnamed namespace, which would give it internal
// linkage.
extern "C" __attribute__((visibility("default"))) void KrzTestPluginNote(const char* what, const char* name)
{
    // Builds its own string, so a note stays readable after the library that passed the text is
    // unloaded.
    gNotes.push_back(std::string(what) + " " + name);
}

namespace {

using namespace krzsdk;
namespace fs = std::filesystem;

// Takes the bare variant name and adds folder and suffix: "none" becomes the test folder plus
// "/none.so".
std::string Library(const char* variant)
{
    return std::string(KRZ_TEST_PLUGIN_DIR) + "/" + variant + ".so";
}

bool IsLoaded(const std::string& path)
{
    // RTLD_NOLOAD gives a handle only if the library is already in the process, so asking never
    // loads it. A handle that is returned adds a reference, and without the dlclose below the
    // library would stay loaded and later checks for unloading would fail.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return false;
    dlclose(handle);
    return true;
}

std::vector<std::string> Names(const KrzPluginContainer& container)
{
    std::vector<std::string> names;
    const KrzPluginLink* head = container.GetPluginList();
    // The list is a ring whose head carries no plug-in: the walk starts after the head and stops
    // on reaching it again. An empty ring has the head as its own next, so no owner is read.
    for (const KrzPluginLink* node = head->next; node != head; node = node->next) names.emplace_back(node->owner->GetName());
    return names;
}

std::vector<std::string> Names(const KrzManager& manager)
{
    KrzArray<KrzPlugin*> plugins;
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
    // used in a function that returns one.
    EXPECT_TRUE(manager.GetPlugins(plugins));
    std::vector<std::string> names;
    for (KrzPlugin* plugin : plugins) names.emplace_back(plugin->GetName());
    // Frees the array only; the plug-ins stay with the manager, and tests go on using them after
    // this call.
    plugins.Free();
    return names;
}

class Ping : public KrzTypedEvent<Ping> {
public:
    static const char* EventClassName() noexcept { return "KrzTestPluginPing"; }
};
// Sent to show that handlers are chosen by event type: the handlers that note a Ping stay silent
// for this one.
class Other : public KrzTypedEvent<Other> {
public:
    static const char* EventClassName() noexcept { return "KrzTestPluginOther"; }
};

// Destroys the manager at the end of the scope, also when a failed ASSERT leaves the test early.
// Locals declared after it are destroyed before it.
struct ManagerHolder {
    KrzManager* manager = KrzManager::Create();
    ~ManagerHolder() { manager->Destroy(); }
    KrzManager* operator->() const { return manager; }
};

TEST(KrzPluginLoading, StatusAndListOrderOfEachVariant)
{
    struct Case {
        const char* variant;
        // As the cases show: 0 when all plug-ins start, 1 when the library registers none, 2 when
        // all fail, 3 when only some fail, 4 when the library is refused.
        int status;
        std::vector<std::string> listed;
        // The manager reduces the status to a bool: 0, 1 and 3 count as success, 2 and 4 as
        // failure. A library without plug-ins is therefore no error.
        bool managerResult;
        // Only a refused library is let go at once. One whose plug-ins all failed stays loaded
        // until the entry is destroyed.
        bool staysLoaded;
    };
    const Case cases[] = {
        {"all_succeed", 0, {"all_succeed/A", "all_succeed/B", "all_succeed/C"}, true, true},
        {"second_fails", 3, {"second_fails/A", "second_fails/C"}, true, true},
        {"all_fail", 2, {}, false, true},
        {"none", 1, {}, true, true},
        // No registration entry: no plug-in library, which the load reports (status 4).
        {"no_entry", 4, {}, false, false},
        {"formats_only", 4, {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        const std::string path = Library(c.variant);
        ManagerHolder manager;
        KrzPluginLibraryEntry* entry = KrzPluginLibraryEntry::Create(path.c_str());
        ASSERT_NE(entry, nullptr);
        KrzPluginData data;
        // Only the manager is filled in here. Load adds the container and the handler list to the
        // data the entry keeps, which the GetData checks below confirm.
        data.manager = manager.manager;
        EXPECT_EQ(entry->Load(data), c.status);
        EXPECT_EQ(entry->GetStatus(), c.status);
        EXPECT_EQ(Names(*entry), c.listed);
        EXPECT_EQ(entry->IsLoaded(), c.staysLoaded);
        EXPECT_EQ(IsLoaded(path), c.staysLoaded);
        EXPECT_EQ(entry->GetData().container, entry);
        EXPECT_EQ(entry->GetData().eventHandlers, &entry->GetEventHandlers());
        // Destroying the entry unloads the library, so the manager's own load below starts afresh.
        entry->Destroy();
        EXPECT_FALSE(IsLoaded(path));

        EXPECT_EQ(manager->AddPluginLibrary(path.c_str()), c.managerResult);
        EXPECT_EQ(Names(*manager.manager), c.listed);
        // Counts listed plug-ins only: second_fails gives 2, though it registers three.
        EXPECT_EQ(manager->GetPluginCount(), static_cast<int>(c.listed.size()));
    }
}

TEST(KrzPluginLoading, TeardownUnregistersOnceAndClearsHandlersBeforeTheLibraryGoes)
{
    const std::string path = Library("second_fails");
    ManagerHolder manager;
    gNotes.clear();
    ASSERT_TRUE(manager->AddPluginLibrary(path.c_str()));
    // Registration comes first, then each plug-in is initialized in order. The failure of B does
    // not keep C from being tried.
    EXPECT_EQ(gNotes, (std::vector<std::string>{"register second_fails", "initialize second_fails/A",
                                                 "initialize second_fails/B", "initialize second_fails/C"}));

    // Only the handlers on the loader's list hear the events, by type.
    gNotes.clear();
    EXPECT_TRUE(manager->EmitPluginEvent(Ping()));
    EXPECT_EQ(gNotes, (std::vector<std::string>{"event second_fails/A", "event second_fails/C"}));
    gNotes.clear();
    // An event that no handler takes still counts as emitted.
    EXPECT_TRUE(manager->EmitPluginEvent(Other()));
    EXPECT_TRUE(gNotes.empty());

    // The started plug-ins are terminated first, then the library unregisters, and its plug-ins
    // are destroyed during that step. A and C each note "handler gone" twice: right after their
    // own destruction and again once all three plug-ins are gone.
    EXPECT_TRUE(manager->RemoveAllPlugins());
    // The failed plug-in is not terminated but lives until its library unregisters it.
    EXPECT_EQ(gNotes, (std::vector<std::string>{
                          "terminate second_fails/A", "terminate second_fails/C", "unregister second_fails",
                          "destroyed second_fails/A", "handler gone second_fails/A", "destroyed second_fails/B",
                          "destroyed second_fails/C", "handler gone second_fails/C", "handler gone second_fails/A",
                          "handler gone second_fails/C"}));
    EXPECT_FALSE(IsLoaded(path));
    EXPECT_EQ(manager->GetPluginCount(), 0);
    gNotes.clear();
    // With nothing loaded, removal succeeds and runs no library code that leaves a note.
    EXPECT_TRUE(manager->RemoveAllPlugins());
    EXPECT_TRUE(gNotes.empty());

    // A manager destroyed with its plug-ins loaded unloads them the same way.
    {
        ManagerHolder other;
        ASSERT_TRUE(other->AddPluginLibrary(path.c_str()));
        // Cleared after loading, so the count below sees only what the holder's destructor sets
        // off at the closing brace.
        gNotes.clear();
    }
    EXPECT_EQ(std::count(gNotes.begin(), gNotes.end(), "unregister second_fails"), 1);
    EXPECT_FALSE(IsLoaded(path));
}

TEST(KrzPluginLoading, ManagerLooksPluginsUpByNameAndVersion)
{
    ManagerHolder manager;
    ASSERT_TRUE(manager->AddPluginLibrary(Library("second_fails").c_str()));
    ASSERT_TRUE(manager->AddPluginLibrary(Library("all_succeed").c_str()));
    // Plug-ins are listed in the order their libraries were added, not by name.
    EXPECT_EQ(Names(*manager.manager),
              (std::vector<std::string>{"second_fails/A", "second_fails/C", "all_succeed/A", "all_succeed/B",
                                        "all_succeed/C"}));
    KrzPlugin* found = manager->FindPlugin("all_succeed/B", "1.0");
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->GetName(), "all_succeed/B");
    EXPECT_TRUE(found->IsInitialized());
    EXPECT_NE(found->GetSettings(), nullptr);
    EXPECT_EQ(found->GetData().manager, manager.manager);
    // Name and version must both match, and the name is compared with case.
    EXPECT_EQ(manager->FindPlugin("all_succeed/B", "2.0"), nullptr);
    EXPECT_EQ(manager->FindPlugin("ALL_SUCCEED/B", "1.0"), nullptr);
    EXPECT_EQ(manager->FindPlugin("second_fails/B", "1.0"), nullptr);  // failed: not listed
    EXPECT_EQ(manager->FindPlugin(nullptr, "1.0"), nullptr);
}

TEST(KrzPluginLoading, EntryRegisteredTwiceLoadsOnce)
{
    ManagerHolder manager;
    KrzPluginLibraryEntry* entry = KrzPluginLibraryEntry::Create(Library("all_succeed").c_str());
    ASSERT_NE(entry, nullptr);
    KrzPluginData data;
    data.manager = manager.manager;
    gNotes.clear();
    EXPECT_TRUE(entry->Register(data));
    // The repeat is refused before the library's registration runs again, hence the single note.
    EXPECT_FALSE(entry->Register(data));
    EXPECT_EQ(std::count(gNotes.begin(), gNotes.end(), "register all_succeed"), 1);
    entry->Destroy();

    // Paths that name no library file load nothing, and the load reports the refusal.
    for (const char* path : {"", "/nonexistent/x.so", KRZ_TEST_PLUGIN_DIR, "all_succeed.so"}) {
        // Create accepts any of these paths; the refusal shows only in Register and Load. The last
        // two are a directory and a real library's file name without its folder.
        KrzPluginLibraryEntry* bad = KrzPluginLibraryEntry::Create(path);
        ASSERT_NE(bad, nullptr);
        EXPECT_FALSE(bad->Register(data)) << path;
        EXPECT_EQ(bad->Load(data), KrzPluginContainer::StatusRefused) << path;
        bad->Destroy();
        EXPECT_FALSE(manager->AddPluginLibrary(path)) << path;
    }
    EXPECT_EQ(manager->GetPluginCount(), 0);
}

class FolderFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs running at the same time out of each other's folder;
        // the removal below clears leftovers under a reused id.
        mFolder = fs::temp_directory_path() / ("krz_plugins_" + std::to_string(getpid()));
        fs::remove_all(mFolder);
        // A directory whose name fits the extension, present in each test so that a scan has to
        // skip it.
        fs::create_directories(mFolder / "dir.so");
    }
    void TearDown() override { fs::remove_all(mFolder); }
    // A copy is a file of its own, so the loader treats it as a separate library from the original
    // variant.
    void Copy(const char* variant, const char* name) { fs::copy_file(Library(variant), mFolder / name); }

    fs::path mFolder;
};

TEST_F(FolderFixture, ScanLoadsMatchingRegularFilesInNameOrder)
{
    // Copied before b.so and a.so, although it comes last in name order.
    Copy("all_succeed", "tool.so");
    // Needs a file system that tells case apart; otherwise the name would meet tool.so and
    // copy_file would throw.
    Copy("all_fail", "TOOL.SO");
    Copy("all_fail", "tool");
    Copy("none", "b.so");
    Copy("no_entry", "a.so");
    ManagerHolder manager;
    gNotes.clear();
    // With no extension given, "so" is used. The scan takes a.so, b.so and tool.so; the refusal of
    // a.so leaves no note and does not make the whole scan fail.
    EXPECT_TRUE(manager->AddPluginFolder(mFolder.c_str(), nullptr));
    std::vector<std::string> registered;
    for (const std::string& note : gNotes) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        if (note.rfind("register ", 0) == 0) registered.push_back(note);
    }
    EXPECT_EQ(registered, (std::vector<std::string>{"register none", "register all_succeed"}));
    EXPECT_EQ(manager->GetPluginCount(), 3);
    EXPECT_FALSE(IsLoaded((mFolder / "a.so").string()));  // no registration entry: freed at once
    EXPECT_TRUE(IsLoaded((mFolder / "tool.so").string()));

    // The extension is compared exactly.
    EXPECT_FALSE(manager->AddPluginFolder(mFolder.c_str(), "SO"));  // TOOL.SO: every plug-in fails
    EXPECT_TRUE(manager->RemoveAllPlugins());
    EXPECT_FALSE(IsLoaded((mFolder / "tool.so").string()));
}

TEST_F(FolderFixture, EmptyRelativeAndPatternFolders)
{
    ManagerHolder manager;
    EXPECT_TRUE(manager->AddPluginFolder(mFolder.c_str(), "so"));  // nothing found: status 1
    EXPECT_EQ(manager->GetPluginCount(), 0);
    EXPECT_FALSE(manager->AddPluginFolder("relative/folder", nullptr));
    EXPECT_FALSE(manager->AddPluginFolder(nullptr, nullptr));

    // A refused folder is told apart from an empty one.
    for (const std::string& folder : {mFolder.string() + "/*.so", (mFolder / "missing").string()}) {
        SCOPED_TRACE(folder);
        KrzPluginLibrary* library = KrzPluginLibrary::Create(folder.c_str(), nullptr);
        ASSERT_NE(library, nullptr);
        EXPECT_STREQ(library->GetExtension(), "so");
        KrzPluginData data;
        EXPECT_EQ(library->Load(data), KrzPluginContainer::StatusRefused);
        EXPECT_EQ(library->GetLibraryCount(), 0);
        library->Destroy();
        EXPECT_FALSE(manager->AddPluginFolder(folder.c_str(), "so"));
    }
    EXPECT_EQ(manager->GetPluginCount(), 0);
}

// A plug-in of the test program itself.
class LocalPlugin : public KrzPlugin {
public:
    explicit LocalPlugin(bool starts) : KrzPlugin(Definition(), 7), mStarts(starts) {}
    // Static because the constructor calls it for the base class, before the object's own members
    // exist.
    static KrzPluginDef Definition()
    {
        KrzPluginDef definition;
        definition.name = "local";
        definition.version = "2";
        return definition;
    }
    bool SpecificInitialize() override
    {
        ++initializeCalls;
        return mStarts;
    }
    bool SpecificTerminate() override
    {
        ++terminateCalls;
        // Returns false on purpose, so a test can tell that Terminate passes this result on.
        return false;
    }
    bool Reserved() override { return true; }

    int initializeCalls = 0;
    int terminateCalls = 0;

private:
    bool mStarts;
};

TEST(KrzPluginObject, InitializeOnceTerminateOnlyWhenStarted)
{
    ManagerHolder manager;
    LocalPlugin plugin(true);
    EXPECT_EQ(plugin.GetModuleHandle(), 7u);
    EXPECT_FALSE(plugin.Terminate());
    // Terminate also returns false after a real stop, so only the call count shows that the hook
    // was not run here.
    EXPECT_EQ(plugin.terminateCalls, 0);

    KrzPluginData data;
    data.manager = manager.manager;
    const int objects = manager->GetObjectCount();
    EXPECT_TRUE(plugin.Initialize(data));
    // A repeated start reports success without running the hook again or adding a second settings
    // object.
    EXPECT_TRUE(plugin.Initialize(data));
    EXPECT_EQ(plugin.initializeCalls, 1);
    EXPECT_EQ(manager->GetObjectCount(), objects + 1);
    ASSERT_NE(plugin.GetSettings(), nullptr);
    EXPECT_STREQ(plugin.GetSettings()->GetName(), "PluginSettings");

    EXPECT_FALSE(plugin.Terminate());  // SpecificTerminate's own result
    EXPECT_EQ(plugin.terminateCalls, 1);
    // The plug-in counts as stopped and its settings object is gone, even though the hook returned
    // false.
    EXPECT_FALSE(plugin.IsInitialized());
    EXPECT_EQ(plugin.GetSettings(), nullptr);
    EXPECT_EQ(manager->GetObjectCount(), objects);
}

// The least that makes a container usable, so that Add and Remove can be tested without a library.
class OwnContainer : public KrzPluginContainer {
public:
    bool Register(const KrzPluginData&) override { return false; }
    void Unregister(const KrzPluginData&) override {}
};

TEST(KrzPluginObject, ContainerLinksWithoutOwning)
{
    // These live on the stack, so a container that deleted its plug-ins would break the test. The
    // container is declared last and is therefore destroyed first, with one plug-in still linked.
    LocalPlugin first(true), second(true);
    OwnContainer container;
    container.Add(&first);
    container.Add(&second);
    container.Add(&first);  // moves to the end rather than linking twice
    EXPECT_EQ(container.GetPluginCount(), 2);
    // Adding first, second, first leaves second, first.
    EXPECT_EQ(container.GetPluginList()->next->owner, &second);
    container.Remove(&second);
    // Removing a plug-in that is no longer linked changes nothing.
    container.Remove(&second);
    EXPECT_EQ(container.GetPluginCount(), 1);
    {
        LocalPlugin shortLived(true);
        container.Add(&shortLived);
        EXPECT_EQ(container.GetPluginCount(), 2);
    }
    EXPECT_EQ(container.GetPluginCount(), 1);  // a destroyed plug-in unlinks itself
}

TEST(KrzPluginFormats, FormatsFromALibrary)
{
    KrzFormatRegistry registry;
    // New formats are appended, so the count beforehand is the index of the library's first
    // reader; its second one, "tpx", follows at readers + 1.
    const int readers = registry.GetReaderCount();
    int first = 0, count = 0;
    registry.AddReaderFormatsFromLibrary(Library("formats_only").c_str(), first, count);
    EXPECT_EQ(first, readers);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(registry.ReaderIndexForExtension("tpx"), readers + 1);
    EXPECT_FALSE(registry.IsBuiltInReader(readers));
    EXPECT_EQ(registry.GetReaderFormatInfo(readers)->optionsBuilder, nullptr);
    gNotes.clear();
    // The result is null, so the note is what proves that the call reached the library.
    EXPECT_EQ(registry.InstantiateReader(nullptr, nullptr, readers), nullptr);
    EXPECT_EQ(gNotes, std::vector<std::string>{"create reader formats_only"});

    // With override, a library's "dxf"-less list still appends; a library without the entries adds nothing.
    registry.AddWriterFormatsFromLibrary(Library("formats_only").c_str(), first, count, true);
    EXPECT_EQ(count, 2);
    registry.AddWriterFormatsFromLibrary(Library("formats_only").c_str(), first, count, true);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(first, registry.GetWriterCount() - 2);  // replaced in place
    registry.AddWriterFormatsFromLibrary(Library("all_succeed").c_str(), first, count);
    // Both outputs are overwritten when nothing is added, so values from the previous call do not
    // linger.
    EXPECT_EQ(first, -1);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(IsLoaded(Library("all_succeed")));
}

} // namespace
