// KrzFormatRegistry: the reader and writer formats one manager can use, in two ordered tables whose
// positions are the format ids. Ids are stable while the registry lives (entries are only appended
// or, with override, replaced in place). The built-in formats are registered by the constructor.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/KrzString.h"

#include <cstdint>

namespace krzsdk {

class KrzManager;
class KrzImporter;
class KrzExporter;
class KrzFormatReader;
class KrzFormatWriter;
class KrzIOSettings;

// Builds a reader (writer) for one entry; the caller owns the result. subIndex is the entry's
// position in its format's own list, formatId its id in the table.
using KrzReaderCreateFunc = KrzFormatReader* (*)(KrzManager* manager, KrzImporter* importer, std::int32_t subIndex,
                                                 std::int32_t formatId);
using KrzWriterCreateFunc = KrzFormatWriter* (*)(KrzManager* manager, KrzExporter* exporter, std::int32_t subIndex,
                                                 std::int32_t formatId);
// Answers one request (KrzFormatInfoRequest) about entry `index` of a format from static data;
// null for a request it does not answer.
using KrzFormatInfoFunc = void* (*)(std::int32_t request, std::uint32_t index);
// Adds a format's options to an IO settings tree; `entry` is the registry entry (a
// KrzReaderFormatInfo or KrzWriterFormatInfo) it is attached to. The registry ignores the result.
using KrzOptionsBuilderFunc = bool (*)(KrzIOSettings* settings, void* entry);

enum KrzFormatInfoRequest : std::int32_t {
    InfoExtensions = 0,           // null-terminated list of extensions, one per entry
    InfoDescriptions = 1,         // descriptions parallel to the extensions
    InfoVersions = 2,             // writers: null-terminated version names of entry i, or null
    InfoVersionDescriptions = 3,  // writers: descriptions parallel to the version names
    InfoVersionLabels = 4,        // writers: display labels parallel to the version names
    InfoNativeFlag = 0xFBFB,      // pointer to the native flag byte of entry i, or null
};

struct KrzReaderFormatInfo {
    const char* extension;    // without the dot; borrowed from the info callback's static data
    const char* description;  // borrowed
    KrzReaderCreateFunc create;
    KrzOptionsBuilderFunc optionsBuilder;  // may be null
    std::int32_t baseId;      // table size when the registration that made this entry began
    std::int32_t subIndex;    // position in its format's own list: handed to the create callback
    std::uint8_t nativeFlag;
    bool builtIn;
};

struct KrzWriterFormatInfo {
    const char* extension;
    const char* description;
    const char* const* versions;  // borrowed null-terminated version names, or null
    KrzWriterCreateFunc create;
    KrzOptionsBuilderFunc optionsBuilder;
    std::int32_t baseId;
    std::int32_t subIndex;
    std::uint8_t nativeFlag;
    bool builtIn;
};

// The SDK version text written into native file headers: "KRZ SDK/KRZ Plugins version 2017.1",
// followed by " build=20161007" when withBuild is true.
KrzString KrzGetVersionString(bool withBuild) noexcept;

class KrzFormatRegistry {
public:
    // Registers the built-in formats (the native reader and writers get id 0).
    KrzFormatRegistry() noexcept;
    explicit KrzFormatRegistry(KrzManager* manager) noexcept;
    virtual ~KrzFormatRegistry();
    KrzFormatRegistry(const KrzFormatRegistry&) = delete;
    KrzFormatRegistry& operator=(const KrzFormatRegistry&) = delete;

    // A registry in SDK memory; null when memory is short. Destroy releases it.
    static KrzFormatRegistry* Create(KrzManager* manager) noexcept;
    void Destroy() noexcept;

    KrzManager* GetManager() const noexcept { return mManager; }
    int GetReaderCount() const noexcept { return mReaders.GetCount(); }
    int GetWriterCount() const noexcept { return mWriters.GetCount(); }
    // The entry of an id; null outside the table.
    const KrzReaderFormatInfo* GetReaderFormatInfo(int id) const noexcept;
    const KrzWriterFormatInfo* GetWriterFormatInfo(int id) const noexcept;

    // Registers every entry the info callback lists. firstId is -1 and count 0 when nothing was
    // stored. With override, an entry replaces the first one of the same extension (any case).
    void AddReaderFormats(KrzReaderCreateFunc create, KrzFormatInfoFunc info, int& firstId, int& count,
                          KrzOptionsBuilderFunc optionsBuilder = nullptr, bool override = false) noexcept;
    void AddWriterFormats(KrzWriterCreateFunc create, KrzFormatInfoFunc info, int& firstId, int& count,
                          KrzOptionsBuilderFunc optionsBuilder = nullptr, bool override = false) noexcept;
    // The formats a plug-in library exports ("CreateReader"/"GetInfoReader", "CreateWriter"/
    // "GetInfoWriter"); nothing when it does not load or lacks either entry. The library stays
    // loaded for the life of the process, since its callbacks stay in the table.
    void AddReaderFormatsFromLibrary(const char* libraryPath, int& firstId, int& count, bool override = false) noexcept;
    void AddWriterFormatsFromLibrary(const char* libraryPath, int& firstId, int& count, bool override = false) noexcept;

    // Null when the id is outside the table or the entry has no create callback.
    KrzFormatReader* InstantiateReader(KrzManager* manager, KrzImporter* importer, int id) const noexcept;
    KrzFormatWriter* InstantiateWriter(KrzManager* manager, KrzExporter* exporter, int id) const noexcept;

    // Lowest id whose extension (without dot) / description equals the text in any case; -1 when none.
    int ReaderIndexForExtension(const char* extension) const noexcept;
    int WriterIndexForExtension(const char* extension) const noexcept;
    int ReaderIndexForDescription(const char* description) const noexcept;
    int WriterIndexForDescription(const char* description) const noexcept;
    // True when the text after the name's last "." names a registered extension; outId receives the
    // lookup (-1 too). False with outId untouched for a null name or one without ".".
    bool DetectReaderFileFormat(const char* fileName, int& outId) const noexcept;
    bool DetectWriterFileFormat(const char* fileName, int& outId) const noexcept;
    // The reader of the text after the name's last "." (in any case); false, index untouched, when
    // the name has no "." or no reader has that extension.
    bool ReaderIndexForFileName(const char* fileName, int& index) const noexcept;

    int GetNativeReaderFormat() const noexcept { return mNativeReaderId; }
    int GetNativeWriterFormat() const noexcept { return mNativeWriterId; }
    // The entry's flags; false outside the table.
    bool IsNativeReaderFormat(int id) const noexcept;
    bool IsNativeWriterFormat(int id) const noexcept;
    bool IsBuiltInReader(int id) const noexcept;
    bool IsBuiltInWriter(int id) const noexcept;
    // Null outside the table.
    const char* GetReaderExtension(int id) const noexcept;
    const char* GetWriterExtension(int id) const noexcept;
    const char* GetReaderDescription(int id) const noexcept;
    const char* GetWriterDescription(int id) const noexcept;
    const char* const* GetWriterVersions(int id) const noexcept;

    // Every entry's options builder in id order; entries without one are skipped.
    void BuildReaderOptions(KrzIOSettings* settings) const noexcept;
    void BuildWriterOptions(KrzIOSettings* settings) const noexcept;

private:
    void RegisterBuiltInFormats() noexcept;

    KrzArray<KrzReaderFormatInfo*> mReaders;
    KrzArray<KrzWriterFormatInfo*> mWriters;
    int mNativeReaderId = -1;
    int mNativeWriterId = -1;
    bool mRegisteringBuiltIns = false;
    KrzManager* mManager = nullptr;
};

} // namespace krzsdk
