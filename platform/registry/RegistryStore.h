// Stand-in for the Windows registry reads of the IO settings: an injectable read-only store that
// answers whether a key exists and the text of a value. It never writes, creates or deletes keys
// and knows no value types besides text. The default store maps the two reads the SDK makes to
// their Linux equivalents (see DefaultRegistryStore).
#pragma once

#include <cstddef>

namespace krzregistry {

enum class Hive { LocalMachine, CurrentUser };

class RegistryStore {
public:
    virtual ~RegistryStore() = default;
    // True when the key (backslash-separated path under the hive) exists.
    virtual bool KeyExists(Hive hive, const char* keyPath) const noexcept = 0;
    // Copies the UTF-8 text of the value, NUL-terminated and cut to capacity - 1 bytes, into
    // buffer; the number of bytes copied, or -1 when the key or value cannot be read (buffer then
    // holds an empty text when capacity > 0).
    virtual long ReadText(Hive hive, const char* keyPath, const char* valueName, char* buffer,
                          std::size_t capacity) const noexcept = 0;
};

// The language keys end in ":409", ":407", ":40C", ":411", ":412" or ":804"; the default store
// answers the one of the message locale (LC_ALL, else LC_MESSAGES, else LANG: en, de, fr, ja,
// ko, zh_CN) and no other key. The value "Personal" of CurrentUser's
// "Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders" is the documents folder:
// XDG_DOCUMENTS_DIR, else $HOME/Documents when that folder exists, else $HOME.
class DefaultRegistryStore : public RegistryStore {
public:
    bool KeyExists(Hive hive, const char* keyPath) const noexcept override;
    long ReadText(Hive hive, const char* keyPath, const char* valueName, char* buffer,
                  std::size_t capacity) const noexcept override;
};

// The locale id suffix (":409" ...) of a locale text such as "de_DE.UTF-8"; null when unknown.
const char* LanguageKeySuffix(const char* locale) noexcept;

// The store the SDK reads: the installed one, else a process-wide default store. Install null to
// return to the default. Not locked: install before other threads read.
const RegistryStore& GetRegistryStore() noexcept;
void SetRegistryStore(const RegistryStore* store) noexcept;

} // namespace krzregistry
