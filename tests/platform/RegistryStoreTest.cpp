// The registry stand-in: language keys from the message locale, the documents folder from the
// environment, an installed fake store, and buffers too small for the text.
#include "registry/RegistryStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <string>

namespace {

using namespace krzregistry;

// Sets (or, with null, unsets) an environment variable for a scope.
class EnvScope {
public:
    EnvScope(const char* name, const char* value) : mName(name)
    {
        // The old value is copied into a string before the variable is changed, because the
        // pointer from getenv may not survive setenv or unsetenv.
        if (const char* old = std::getenv(name)) mOld = old, mHad = true;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~EnvScope()
    {
        if (mHad) setenv(mName.c_str(), mOld.c_str(), 1);
        else unsetenv(mName.c_str());
    }

private:
    std::string mName;
    std::string mOld;
    // Separates a variable that was set to an empty string from one that was not set, so that the
    // destructor restores the right one of the two.
    bool mHad = false;
};

const char kShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

TEST(RegistryStore, LanguageSuffixOfLocales)
{
    // The part after the dot does not matter, and French is matched whatever the country. Chinese
    // needs its country: zh_CN gives a suffix, while zh_TW and a bare zh give none. "english" must
    // not pass as "en".
    const std::pair<const char*, const char*> cases[] = {
        {"en_US.UTF-8", ":409"}, {"de_DE.UTF-8", ":407"}, {"fr_CA", ":40C"}, {"ja_JP.eucJP", ":411"},
        {"ko", ":412"}, {"zh_CN.GB18030", ":804"}, {"zh_CN", ":804"}, {"zh_TW.UTF-8", nullptr},
        {"zh", nullptr}, {"C", nullptr}, {"POSIX", nullptr}, {"", nullptr}, {"english", nullptr},
        {nullptr, nullptr},
    };
    for (const auto& [locale, suffix] : cases) {
        SCOPED_TRACE(locale ? locale : "(null)");
        const char* got = LanguageKeySuffix(locale);
        if (suffix) {
            ASSERT_NE(got, nullptr);
            EXPECT_STREQ(got, suffix);
        } else {
            EXPECT_EQ(got, nullptr);
        }
    }
}

TEST(RegistryStore, DefaultLanguageKeyFollowsLocalePrecedence)
{
    // One store serves all the blocks below, so the locale has to be read from the environment at
    // each query and not when the store is built.
    const DefaultRegistryStore store;
    const std::string key = "Software\\Tool\\QOX-1";
    {
        // All three variables are set to different languages, so the suffix that is found tells
        // which one won: LC_ALL comes before LC_MESSAGES.
        EnvScope all("LC_ALL", "fr_FR.UTF-8");
        EnvScope messages("LC_MESSAGES", "de_DE.UTF-8");
        EnvScope lang("LANG", "ja_JP.UTF-8");
        EXPECT_TRUE(store.KeyExists(Hive::LocalMachine, (key + ":40C").c_str()));
        EXPECT_FALSE(store.KeyExists(Hive::LocalMachine, (key + ":407").c_str()));
        EXPECT_FALSE(store.KeyExists(Hive::CurrentUser, (key + ":40C").c_str()));
    }
    {
        // An empty LC_ALL counts as not set, and the choice falls to LC_MESSAGES.
        EnvScope all("LC_ALL", "");
        EnvScope messages("LC_MESSAGES", "de_DE.UTF-8");
        EnvScope lang("LANG", "ja_JP.UTF-8");
        EXPECT_TRUE(store.KeyExists(Hive::LocalMachine, (key + ":407").c_str()));
    }
    {
        EnvScope all("LC_ALL", nullptr);
        EnvScope messages("LC_MESSAGES", nullptr);
        // LANG is the last resort, used when neither of the other two is set.
        EnvScope lang("LANG", "zh_CN.UTF-8");
        EXPECT_TRUE(store.KeyExists(Hive::LocalMachine, (key + ":804").c_str()));
        EXPECT_FALSE(store.KeyExists(Hive::LocalMachine, nullptr));
    }
    {
        EnvScope all("LC_ALL", nullptr);
        EnvScope messages("LC_MESSAGES", nullptr);
        EnvScope lang("LANG", nullptr);
        for (const char* suffix : {":409", ":407", ":40C", ":411", ":412", ":804"})
            EXPECT_FALSE(store.KeyExists(Hive::LocalMachine, (key + suffix).c_str())) << suffix;
    }
}

TEST(RegistryStore, DefaultDocumentsFolder)
{
    const DefaultRegistryStore store;
    char buffer[1024];
    // The process id in the name keeps test runs going on at the same time out of each other's
    // folder.
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("krz_registry_home_" + std::to_string(getpid()));
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    EnvScope homeScope("HOME", home.c_str());
    {
        EnvScope xdg("XDG_DOCUMENTS_DIR", "/data/docs");
        // The result counts the characters without the terminator: "/data/docs" is 10.
        EXPECT_EQ(store.ReadText(Hive::CurrentUser, kShellFolders, "Personal", buffer, sizeof buffer), 10);
        EXPECT_STREQ(buffer, "/data/docs");
        // Another value, key or hive is not there.
        EXPECT_EQ(store.ReadText(Hive::CurrentUser, kShellFolders, "Desktop", buffer, sizeof buffer), -1);
        // A failed read also empties the buffer, so the earlier "/data/docs" cannot be mistaken
        // for a result.
        EXPECT_STREQ(buffer, "");
        EXPECT_EQ(store.ReadText(Hive::LocalMachine, kShellFolders, "Personal", buffer, sizeof buffer), -1);
        EXPECT_EQ(store.ReadText(Hive::CurrentUser, nullptr, "Personal", buffer, sizeof buffer), -1);
        // A small buffer gets the text cut, always terminated; none at all reads nothing.
        char small[4];
        // Four bytes hold three characters and the terminator. The result is the 3 that were
        // stored, not the full length of 10.
        EXPECT_EQ(store.ReadText(Hive::CurrentUser, kShellFolders, "Personal", small, sizeof small), 3);
        EXPECT_STREQ(small, "/da");
        EXPECT_EQ(store.ReadText(Hive::CurrentUser, kShellFolders, "Personal", nullptr, 0), -1);
    }
    EnvScope xdg("XDG_DOCUMENTS_DIR", nullptr);
    // With no XDG variable, the home folder itself is the answer until it contains a "Documents"
    // folder, which is created next.
    EXPECT_GT(store.ReadText(Hive::CurrentUser, kShellFolders, "Personal", buffer, sizeof buffer), 0);
    EXPECT_EQ(std::string(buffer), home.string());
    std::filesystem::create_directories(home / "Documents");
    store.ReadText(Hive::CurrentUser, kShellFolders, "Personal", buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer), (home / "Documents").string());
    {
        // With neither variable there is nothing to derive a folder from, and the read fails.
        EnvScope noHome("HOME", nullptr);
        EXPECT_EQ(store.ReadText(Hive::CurrentUser, kShellFolders, "Personal", buffer, sizeof buffer), -1);
    }
    std::filesystem::remove_all(home);
}

// A fake store holding a fixed set of keys, as a test of the settings would install it.
class FakeStore : public RegistryStore {
public:
    bool KeyExists(Hive hive, const char* keyPath) const noexcept override
    {
        return hive == Hive::LocalMachine && keyPath && std::string(keyPath) == "K\\QOX-1:411";
    }
    long ReadText(Hive, const char*, const char*, char* buffer, std::size_t capacity) const noexcept override
    {
        // Fails the way the default store does, with -1 and an emptied buffer. The capacity is
        // tested because a buffer of size 0 has no room even for the terminator.
        if (buffer && capacity) buffer[0] = '\0';
        return -1;
    }
};

TEST(RegistryStore, InstalledStoreIsReadUntilRemoved)
{
    const FakeStore fake;
    // The store is installed by address, as the next line shows, so the fake must stay alive until
    // it is removed.
    SetRegistryStore(&fake);
    EXPECT_EQ(&GetRegistryStore(), &fake);
    EXPECT_TRUE(GetRegistryStore().KeyExists(Hive::LocalMachine, "K\\QOX-1:411"));
    SetRegistryStore(nullptr);
    EXPECT_NE(&GetRegistryStore(), &fake);
    // Removing a store brings the default one back; there is a store to read from even when none
    // is installed.
    EXPECT_NE(dynamic_cast<const DefaultRegistryStore*>(&GetRegistryStore()), nullptr);
}

} // namespace
