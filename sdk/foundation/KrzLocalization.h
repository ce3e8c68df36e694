// Message catalogues in XLIFF 1.2 files, one per language. KrzLocalization is one catalogue (id or
// English source text -> translation, with fall-backs so callers always get a text);
// KrzLocalizationManager finds the catalogue files of one family (folder, prefix, extension),
// loads them on demand and keeps the current language; it is safe to use from several threads.
#pragma once

#include "foundation/KrzRedBlackTree.h"
#include "foundation/KrzSortedNameMap.h"
#include "foundation/KrzString.h"
#include "foundation/KrzSync.h"

#include <atomic>
#include <cstring>

namespace krzsdk {

// Byte-order comparison of NUL-terminated texts held by pointer.
struct KrzTextOrder {
    static int Compare(const char* a, const char* b) noexcept
    {
        const int order = std::strcmp(a, b);
        return (order > 0) - (order < 0);
    }
};

class KrzLocalization {
public:
    // Null when the catalogue cannot be allocated. Release with Destroy.
    static KrzLocalization* Create(const char* language) noexcept;
    static void Destroy(KrzLocalization* catalogue) noexcept;
    // Creates a catalogue and reads the file; null when either fails.
    static KrzLocalization* Load(const char* language, const char* path) noexcept;

    // Reads units of "file" elements whose source language is "en" and whose target language is
    // absent or this catalogue's. No network access, no DTD, no entity expansion.
    bool ReadXliff(const char* path) noexcept;
    bool WriteXliff(const char* path) noexcept;

    // Keyed by id, or by source when id is empty. False when target is null or a text cannot be
    // kept; true (nothing stored) when both id and source are empty. Overwrites an existing key.
    bool AddEntry(const char* id, const char* source, const char* target) noexcept;
    // The translation of a non-empty known id; else defaultText when non-null; else id itself.
    const char* Lookup(const char* id, const char* defaultText) const noexcept;
    bool Contains(const char* id) const noexcept;
    const KrzString& GetLanguage() const noexcept { return mLanguage; }
    int GetEntryCount() const noexcept { return mEntries.GetCount(); }
    // The index-th entry in key order; false outside 0 ... count - 1. Each non-null out is set.
    bool GetEntry(int index, KrzString* id, KrzString* source, KrzString* target) const noexcept;

    struct Entry {
        const char* id;
        const char* source;
        const char* target;
    };

private:
    KrzLocalization() noexcept = default;
    ~KrzLocalization();
    const char* Pool(const char* text) noexcept;
    bool ReserveIndex(int count) noexcept;
    void IndexNewEntry(const Entry* entry) noexcept;
    void RebuildIndex() noexcept;

    KrzString mLanguage;
    KrzMap<const char*, Entry, KrzTextOrder> mEntries;
    // The entries in key order, so GetEntry answers by position without walking the tree and
    // without state changed by a const call. Valid unless an allocation failed (GetEntry then
    // walks); a load fills it once at its end.
    const Entry** mIndex = nullptr;
    int mIndexCapacity = 0;
    bool mIndexValid = true;
    bool mLoading = false;
    KrzRedBlackTree<const char*, KrzTextOrder> mPool;
};

class KrzLocalizationManager {
public:
    KrzLocalizationManager() noexcept;
    ~KrzLocalizationManager();
    KrzLocalizationManager(const KrzLocalizationManager&) = delete;
    KrzLocalizationManager& operator=(const KrzLocalizationManager&) = delete;

    void Clear() noexcept;
    KrzString GetFolder() noexcept;
    KrzString GetPrefix() noexcept;
    // Null or empty arguments are ignored.
    void SetFolder(const char* path) noexcept;
    void SetPrefix(const char* prefix) noexcept;
    // folder bound with prefix-language.extension; empty for a language that is not a plain name
    // (letters, digits, '-' and '_'), so it can never lead out of the folder.
    KrzString GetCatalogueFileName(const char* language) noexcept;
    // Lists the languages of the catalogue files in the folder once; makes "en" current.
    void Scan() noexcept;
    int GetLanguageCount() noexcept;
    void GetLanguageName(int index, KrzString& outText) noexcept;
    // Loads on first use; null for an unknown or unloadable language.
    KrzLocalization* GetCatalogue(const char* language) noexcept;
    KrzLocalization* GetCurrentCatalogue() noexcept;
    bool SetCurrentLanguage(const char* language) noexcept;

private:
    // True when the text is a plain language name: letters, digits, '-' and '_' only.
    static bool IsValidLanguageName(const char* language) noexcept;

    KrzCriticalSection mLock;
    KrzString mFolder;
    KrzString mPrefix;
    KrzString mExtension;
    std::atomic<bool> mScanned{false};
    KrzSortedNameMap mLanguages;  // case-insensitive name -> KrzLocalization*
    // Listed language -> the catalogue's file name as the scan found it (KrzStrDup copy), so a
    // file whose prefix is spelled otherwise on disk is still the one loaded.
    KrzSortedNameMap mFoundFiles;
    KrzLocalization* mCurrent = nullptr;
};

} // namespace krzsdk
