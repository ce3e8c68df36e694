/*
 * Answers two registry questions from the Linux environment: whether the key of the user's message
 * language exists, and where the documents folder is. Callers reach the store through
 * GetRegistryStore, which prefers an installed store over the built-in one. Other keys and values
 * are reported as missing.
 */
#include "registry/RegistryStore.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>

namespace krzregistry {

namespace {

const RegistryStore* gInstalled = nullptr;

const char kShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

const char* Environment(const char* name) noexcept
{
    const char* value = std::getenv(name);
    // A variable set to an empty text counts as unset, so the caller moves on to its next choice.
    return value && *value ? value : nullptr;
}

bool EndsWith(const char* text, const char* suffix) noexcept
{
    const std::size_t length = std::strlen(text);
    const std::size_t suffixLength = std::strlen(suffix);
    return length >= suffixLength && std::strcmp(text + length - suffixLength, suffix) == 0;
}

bool IsFolder(const std::string& path) noexcept
{
    struct stat record;
    return stat(path.c_str(), &record) == 0 && S_ISDIR(record.st_mode);
}

long CopyOut(const std::string& text, char* buffer, std::size_t capacity) noexcept
{
    if (!buffer || capacity == 0) return -1;
    // One byte is kept for the terminator: "abcdef" with capacity 4 is stored as "abc" and 3 is
    // returned.
    const std::size_t length = text.size() < capacity - 1 ? text.size() : capacity - 1;
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    return static_cast<long>(length);
}

} // namespace

const char* LanguageKeySuffix(const char* locale) noexcept
{
    if (!locale) return nullptr;
    // Language, then an optional "_TERRITORY"; encoding and modifier do not matter.
    const std::size_t languageLength = std::strcspn(locale, "_.@");
    const std::string language(locale, languageLength);
    if (language == "en") return ":409";
    if (language == "de") return ":407";
    if (language == "fr") return ":40C";
    if (language == "ja") return ":411";
    if (language == "ko") return ":412";
    if (language == "zh") {
        const char* rest = locale + languageLength;
        // The character after "_CN" must end the territory, so "zh_CN.UTF-8" matches while "zh_TW"
        // and plain "zh" give null.
        if (std::strncmp(rest, "_CN", 3) == 0 && (rest[3] == '\0' || rest[3] == '.' || rest[3] == '@'))
            return ":804";
    }
    return nullptr;
}

bool DefaultRegistryStore::KeyExists(Hive hive, const char* keyPath) const noexcept
{
    if (hive != Hive::LocalMachine || !keyPath) return false;
    const char* locale = Environment("LC_ALL");
    if (!locale) locale = Environment("LC_MESSAGES");
    if (!locale) locale = Environment("LANG");
    // With LANG "de_DE.UTF-8" and no stronger variable the suffix is ":407", so only key paths
    // ending in it exist.
    const char* suffix = LanguageKeySuffix(locale);
    return suffix && EndsWith(keyPath, suffix);
}

long DefaultRegistryStore::ReadText(Hive hive, const char* keyPath, const char* valueName, char* buffer,
                                    std::size_t capacity) const noexcept
{
    // Clearing first leaves an empty text behind on the failure paths below.
    if (buffer && capacity > 0) buffer[0] = '\0';
    if (hive != Hive::CurrentUser || !keyPath || !valueName) return -1;
    if (std::strcmp(keyPath, kShellFolders) != 0 || std::strcmp(valueName, "Personal") != 0) return -1;
    // Building the strings can throw, which would end the program in a noexcept method; it becomes
    // -1 instead.
    try {
        if (const char* documents = Environment("XDG_DOCUMENTS_DIR")) return CopyOut(documents, buffer, capacity);
        const char* home = Environment("HOME");
        if (!home) return -1;
        const std::string candidate = std::string(home) + "/Documents";
        return CopyOut(IsFolder(candidate) ? candidate : std::string(home), buffer, capacity);
    } catch (...) {
        return -1;
    }
}

const RegistryStore& GetRegistryStore() noexcept
{
    static const DefaultRegistryStore defaultStore;
    return gInstalled ? *gInstalled : defaultStore;
}

void SetRegistryStore(const RegistryStore* store) noexcept
{
    // Only the pointer is kept, so the store must outlive its installation.
    gInstalled = store;
}

} // namespace krzregistry
