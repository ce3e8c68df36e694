// The manager's smaller services: localisation over catalogue managers, scene references, the
// message emitter and its listeners, name prefixing, and the plug-in calls with nothing loaded.
#include "foundation/KrzLocalization.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzMessageEmitter.h"
#include "objects/KrzManager.h"
#include "objects/KrzObject.h"
#include "scene/deformation/KrzNotificationLog.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <new>
#include <string>

namespace {

using namespace krzsdk;
namespace fs = std::filesystem;

// Runs the manager's services through their public calls, with a holder that gives a test its own
// manager and destroys it when the test's scope ends. For localisation, CatalogueFolder writes
// real catalogue files to a temporary folder, and catalogue managers are pointed at that folder,
// added to the manager and switched by language. The emitter test follows two listeners and a
// notification log through a series of emitter swaps. The remaining tests check references, name
// prefixing and plug-in calls by their return values and counts.
struct ManagerHolder {
    KrzManager* manager = KrzManager::Create();
    ~ManagerHolder() { manager->Destroy(); }
    KrzManager* operator->() const { return manager; }
};

// A folder of catalogue files PREFIX-language.xlf, each with the given (id, text) pairs.
class CatalogueFolder {
public:
    // The process id in the folder name keeps test processes running side by side out of each
    // other's files.
    CatalogueFolder()
        : mPath(fs::temp_directory_path() / ("krz_services_" + std::to_string(getpid())))
    {
        // Clears what an earlier process with the same id may have left, so stale catalogues
        // cannot be picked up.
        fs::remove_all(mPath);
        fs::create_directories(mPath);
    }
    ~CatalogueFolder() { fs::remove_all(mPath); }
    void Write(const char* prefix, const char* language, std::initializer_list<std::pair<const char*, const char*>> entries)
    {
        KrzLocalization* catalogue = KrzLocalization::Create(language);
        ASSERT_NE(catalogue, nullptr);
        // The id is passed for the first two arguments and the text for the third, which is the
        // one Localize later returns.
        for (const auto& [id, text] : entries) catalogue->AddEntry(id, id, text);
        // The name follows the pattern that the prefix and language lookups rely on: "FIRST" and
        // "en" give FIRST-en.xlf.
        const std::string file = (mPath / (std::string(prefix) + "-" + language + ".xlf")).string();
        EXPECT_TRUE(catalogue->WriteXliff(file.c_str()));
        KrzLocalization::Destroy(catalogue);
    }
    std::string Path() const { return mPath.string(); }

private:
    fs::path mPath;
};

TEST(KrzManagerServices, LocalizeWalksCatalogueManagersThenFallsBack)
{
    ManagerHolder manager;
    // With no catalogue manager the default text comes back, or the id itself when the default is
    // null. If both are null the answer is null.
    EXPECT_STREQ(manager->Localize("id.only", nullptr), "id.only");
    EXPECT_STREQ(manager->Localize("id.only", "Default"), "Default");
    EXPECT_EQ(manager->Localize(nullptr, nullptr), nullptr);
    EXPECT_FALSE(manager->SetLanguage("en"));  // no catalogue manager

    CatalogueFolder folder;
    folder.Write("FIRST", "en", {{"shared", "first shared"}, {"first.only", "first"}});
    folder.Write("FIRST", "de", {{"shared", "erster"}});
    folder.Write("SECOND", "en", {{"shared", "second shared"}, {"second.only", "second"}});
    KrzLocalizationManager first, second;
    first.SetFolder(folder.Path().c_str());
    first.SetPrefix("FIRST");
    second.SetFolder(folder.Path().c_str());
    second.SetPrefix("SECOND");
    EXPECT_EQ(manager->AddLocalization(&first), 0);
    EXPECT_EQ(manager->AddLocalization(&second), 1);

    // The files were written under "en", so this also shows that the case of the language code
    // does not matter.
    EXPECT_TRUE(manager->SetLanguage("EN"));
    // Both catalogues hold "shared", and the manager added first answers. "second.only" is missing
    // from the first and is found by going on to the second.
    EXPECT_STREQ(manager->Localize("shared", "d"), "first shared");  // list order
    EXPECT_STREQ(manager->Localize("second.only", "d"), "second");
    EXPECT_STREQ(manager->Localize("missing", "d"), "d");
    EXPECT_STREQ(manager->Localize("", "d"), "d");

    // The second manager has no German catalogue: false, and the first one still switched.
    EXPECT_FALSE(manager->SetLanguage("de"));
    EXPECT_STREQ(manager->Localize("shared", "d"), "erster");

    manager->RemoveLocalization(&first);
    manager->RemoveLocalization(&first);  // absent: nothing
    EXPECT_EQ(manager->GetLocalizationCount(), 1);
    EXPECT_STREQ(manager->Localize("shared", "d"), "second shared");

    // The object base forwards to its manager.
    KrzObject* object = KrzObject::Create(manager.manager, "o");
    ASSERT_NE(object, nullptr);
    EXPECT_STREQ(object->Localize("second.only"), "second");
    // second is declared after the manager holder and is therefore destroyed before it, so it is
    // taken off the list while both still exist.
    manager->RemoveLocalization(&second);
}

TEST(KrzManagerServices, ReferencesCarryTheSystemFlag)
{
    ManagerHolder manager;
    KrzObject* a = KrzObject::Create(manager.manager, "a");
    KrzObject* b = KrzObject::Create(manager.manager, "b");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(manager->AddReference(a), 0);
    EXPECT_EQ(manager->AddReference(b), 1);
    // A null object is refused with -1 and takes no index, which is why the count below is 2.
    EXPECT_EQ(manager->AddReference(nullptr), -1);
    EXPECT_TRUE(a->TestFlags(KrzObject::FlagSystem));
    EXPECT_EQ(manager->GetReferenceCount(), 2);
    EXPECT_EQ(manager->GetReference(1), b);
    // Tries just below the range, exactly the count, and far above it.
    for (int index : {-1, 2, 1 << 30}) EXPECT_EQ(manager->GetReference(index), nullptr) << index;
    EXPECT_TRUE(manager->RemoveReference(a));
    EXPECT_FALSE(manager->RemoveReference(a));
    // Removing a closes the gap, so b moves from index 1 to index 0. An index kept across a
    // removal can name another object.
    EXPECT_EQ(manager->GetReference(0), b);
    EXPECT_TRUE(manager->ClearReferenceFlag(b));
    EXPECT_FALSE(b->TestFlags(KrzObject::FlagSystem));
}

class CountingListener : public KrzMessageListener {
public:
    void Receive(KrzMessage*) override { ++received; }
    int received = 0;
};

// The emitter is built in place in memory from KrzMalloc, so a plain delete would not match it.
// The test hands it to the manager and does not free it.
KrzMessageEmitter* NewEmitter()
{
    void* memory = KrzMalloc(sizeof(KrzMessageEmitter));
    return memory ? ::new (memory) KrzMessageEmitter() : nullptr;
}

TEST(KrzManagerServices, EmitterSwapKeepsListenersInOrder)
{
    ManagerHolder manager;
    // Without an emitter, null installs an empty default one.
    EXPECT_TRUE(manager->SetMessageEmitter(nullptr));
    KrzMessageEmitter* first = manager->GetMessageEmitter();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetListenerCount(), 0);
    EXPECT_EQ(manager->GetMessageEmitter(), first);

    CountingListener one, two;
    first->AddListener(&one);
    first->AddListener(&two);
    EXPECT_TRUE(manager->SetMessageEmitter(first));  // the current one: nothing happens
    EXPECT_EQ(manager->GetMessageEmitter(), first);

    // Created before the swaps, so the log first meets the old emitter and must be moved along
    // with the listeners.
    KrzNotificationLog* log = KrzNotificationLog::Create(manager.manager);
    ASSERT_NE(log, nullptr);
    KrzMessageEmitter* replacement = NewEmitter();
    ASSERT_NE(replacement, nullptr);
    EXPECT_TRUE(manager->SetMessageEmitter(replacement));
    EXPECT_EQ(manager->GetMessageEmitter(), replacement);
    // Exactly two: the listeners are carried over once, and setting the current emitter again has
    // not doubled them.
    ASSERT_EQ(replacement->GetListenerCount(), 2);
    EXPECT_EQ(replacement->GetListener(0), &one);
    EXPECT_EQ(replacement->GetListener(1), &two);
    EXPECT_EQ(log->GetMessageEmitter(), replacement);

    // Null now replaces an existing emitter. Unlike the first call, the new default one is not
    // empty but inherits both listeners.
    EXPECT_TRUE(manager->SetMessageEmitter(nullptr));
    KrzMessageEmitter* fresh = manager->GetMessageEmitter();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->GetListenerCount(), 2);
    EXPECT_EQ(log->GetMessageEmitter(), fresh);
}

TEST(KrzManagerServices, PrefixName)
{
    struct Case {
        const char* prefix;
        const char* name;
        const char* expected;
    };
    // Text up to the first "::" is exchanged for the prefix: "A::B::C" loses "A::" and becomes
    // "Model::B::C". If nothing follows the separator, or the name is empty or null, the result is
    // empty and no bare prefix is written. An empty or null prefix just strips.
    const Case cases[] = {
        {"Model::", "Model::Cube", "Model::Cube"},
        {"Model::", "Cube", "Model::Cube"},
        {"Model::", "A::B::C", "Model::B::C"},
        {"Model::", "", ""},
        {"Model::", nullptr, ""},
        {"Model::", "Cube::", ""},
        {"", "Model::Cube", "Cube"},
        {nullptr, "Cube", "Cube"},
    };
    for (const Case& c : cases) {
        // Starts with other text so that a case expecting "" fails if the call leaves the output
        // untouched.
        KrzString out("stale");
        KrzManager::PrefixName(out, c.prefix, c.name);
        EXPECT_STREQ(out.Text(), c.expected) << (c.name ? c.name : "(null)");
    }
}

TEST(KrzManagerServices, PluginCallsWithNothingLoaded)
{
    ManagerHolder manager;
    EXPECT_EQ(manager->GetPluginCount(), 0);
    KrzArray<KrzPlugin*> plugins;
    EXPECT_TRUE(manager->GetPlugins(plugins));
    EXPECT_EQ(plugins.GetCount(), 0);
    EXPECT_EQ(manager->FindPlugin("any", "1"), nullptr);
    EXPECT_TRUE(manager->RemoveAllPlugins());
    EXPECT_FALSE(manager->AddPluginLibrary(nullptr));
    // A missing library: the registration refuses it (status 4), the loader is kept, and the
    // answer is false rather than the success of a library without plug-ins.
    EXPECT_FALSE(manager->RegisterPluginFile("/nonexistent/library.so"));
    EXPECT_EQ(manager->GetPluginCount(), 0);
    // Runs after the failed registration, so unloading has to cope with a loader that was kept but
    // brought no plug-in.
    manager->UnloadAllPlugins();
}

} // namespace
