// The state of one version 7 reader (KrzReaderV7Impl), the header record it opens files with
// (KrzReaderV7HeaderInfo), and the small tables a read fills: property templates per class, object
// counts of the definitions, and the reference table. Everything here lives for one reader; the id
// maps and templates are emptied at the start of each read.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/KrzRedBlackTree.h"
#include "foundation/KrzSortedNameMap.h"
#include "foundation/KrzString.h"
#include "io/fieldfile/KrzFileHeader.h"
#include "objects/KrzClassInfo.h"

#include <cstdint>

namespace krzsdk {

class KrzDocument;
class KrzDocumentInfo;
class KrzFieldFile;
class KrzFormatReaderV7;
class KrzGlobalSettings;
class KrzImporter;
class KrzIOSettings;
class KrzManager;
class KrzObject;
class KrzProgress;
class KrzScene;
class KrzStatus;
class KrzTakeInfo;
class KrzReaderV7Impl;
class KrzTextList;

// Class to template object: one template per class, the first entered stays. The map owns its
// template objects and destroys them in Clear and on destruction.
class KrzTemplateObjectMap {
public:
    KrzTemplateObjectMap() noexcept = default;
    ~KrzTemplateObjectMap() { Clear(); }
    KrzTemplateObjectMap(const KrzTemplateObjectMap&) = delete;
    KrzTemplateObjectMap& operator=(const KrzTemplateObjectMap&) = delete;

    // False when the class already has a template (or memory is short): the caller keeps the
    // object and must destroy it.
    bool Add(const KrzClassInfo& classId, KrzObject* templateObject) noexcept;
    // Null when the class has none.
    KrzObject* Find(const KrzClassInfo& classId) const noexcept;
    int GetCount() const noexcept { return mMap.GetCount(); }
    // Destroys every template object.
    void Clear() noexcept;

private:
    KrzMap<KrzClassRecord*, KrzObject*> mMap;
};

// (type word, count) pairs of the "Definitions" section in file order; duplicates are kept.
class KrzObjectTypeCounts {
public:
    KrzObjectTypeCounts() noexcept = default;
    ~KrzObjectTypeCounts() { Clear(); }
    KrzObjectTypeCounts(const KrzObjectTypeCounts&) = delete;
    KrzObjectTypeCounts& operator=(const KrzObjectTypeCounts&) = delete;

    bool Add(const char* typeWord, std::int32_t count) noexcept;
    int GetCount() const noexcept { return mEntries.GetCount(); }
    const char* GetTypeWord(int index) const noexcept;
    std::int32_t GetObjectCount(int index) const noexcept;
    void Clear() noexcept;

private:
    struct Entry {
        char* typeWord;
        std::int32_t count;
    };
    KrzArray<Entry> mEntries;
};

// One "Reference" record of the "References" section: whether it is external (from the file, then
// as the resolution decides), its name, the referenced object's name with its name-space prefix,
// the first component of its document path and the whole path joined with "::", the object the
// resolution found (null until then) and, for internal references, the id of the object in this
// file (-1 without one).
struct KrzExternalReference {
    bool external = false;
    KrzString referenceName;
    KrzString objectName;
    KrzString rootDocumentName;
    KrzString documentPath;
    KrzObject* resolvedObject = nullptr;
    std::int64_t objectId = -1;
};

// The references of one read in file order (owned records), with a look-up by reference name (the
// first record of a name wins) and one by document path and object name for the resolution. The
// look-ups key on the records' own texts, so a look-up allocates nothing.
class KrzExternalReferenceTable {
public:
    KrzExternalReferenceTable() noexcept = default;
    ~KrzExternalReferenceTable();
    KrzExternalReferenceTable(const KrzExternalReferenceTable&) = delete;
    KrzExternalReferenceTable& operator=(const KrzExternalReferenceTable&) = delete;

    // Appends a copy; false (nothing appended) when memory is short.
    bool Add(const KrzExternalReference& reference) noexcept;
    int GetCount() const noexcept { return mRecords.GetCount(); }
    KrzExternalReference* GetAt(int index) const noexcept;
    // Null when no record has the name.
    const KrzExternalReference* Find(const char* referenceName) const noexcept;
    // True when some external record has the document path.
    bool HasExternalPath(const char* path) const noexcept;
    // Calls visit(record) for every record of that path whose object name is `prefix` followed by
    // `name` (an object's name-space prefix and name, not joined), in file order.
    template <typename Visit>
    void ForEachMatch(const char* path, const char* prefix, const char* name, const Visit& visit) const
    {
        const std::uint64_t hash = HashPathAndName(path, prefix, name);
        for (int at = FirstWithHash(hash); at >= 0 && at < mHashes.GetCount() && mHashes[at].hash == hash; ++at) {
            KrzExternalReference& record = *mRecords[mHashes[at].index];
            if (IsMatch(record, path, prefix, name)) visit(record);
        }
    }
    // True when an external record has no object.
    bool HasUnresolvedExternal() const noexcept;

private:
    // Texts compared by their bytes (null as empty).
    struct TextOrder {
        static int Compare(const char* a, const char* b) noexcept;
    };
    // Records by the hash of their document path and object name: a flat array, sorted (by hash,
    // then file order) on the first look-up after an addition, searched by halves.
    struct HashEntry {
        std::uint64_t hash;
        int index;
    };
    static std::uint64_t HashPathAndName(const char* path, const char* prefix, const char* name) noexcept;
    static bool IsMatch(const KrzExternalReference& record, const char* path, const char* prefix, const char* name) noexcept;
    // The first entry of the hash (sorting first when needed); -1 when there is none.
    int FirstWithHash(std::uint64_t hash) const noexcept;

    KrzArray<KrzExternalReference*> mRecords;
    mutable KrzArray<HashEntry> mHashes;
    mutable bool mHashesSorted = true;
    KrzMap<const char*, int, TextOrder> mByName;
    // The document paths of external records.
    KrzMap<const char*, int, TextOrder> mExternalPaths;
};

// The header record handed to the file object at open: the header fields, plus the scene
// information met in the header extension (owned until taken).
class KrzReaderV7HeaderInfo : public KrzFileHeaderInfo {
public:
    explicit KrzReaderV7HeaderInfo(KrzReaderV7Impl* impl) noexcept : mImpl(impl) {}
    ~KrzReaderV7HeaderInfo() override;

    // Base fields reset; the scene information destroyed.
    void Reset() override;
    // Reads "SceneInfo" when the header extension holds one; true.
    bool ReadExtra(KrzFieldFile* file) override;
    bool ReadSceneInfo(KrzFieldFile* file);

    // Hands the scene information over (null when none was read).
    KrzDocumentInfo* TakeSceneInfo() noexcept;
    // Takes ownership; the previous one is destroyed.
    void SetSceneInfo(KrzDocumentInfo* info) noexcept;

private:
    KrzReaderV7Impl* mImpl;
    KrzDocumentInfo* mSceneInfo = nullptr;
};

// Everything one version 7 reader keeps. Public fields: the section and record code of the format
// works on them directly.
class KrzReaderV7Impl {
public:
    KrzReaderV7Impl(KrzManager* manager, KrzImporter* importer, KrzFormatReaderV7* reader, KrzStatus* status) noexcept;
    ~KrzReaderV7Impl();
    KrzReaderV7Impl(const KrzReaderV7Impl&) = delete;
    KrzReaderV7Impl& operator=(const KrzReaderV7Impl&) = delete;
    // The reader's own global settings, made on first use; null when they cannot be made.
    KrzGlobalSettings* TemporaryGlobalSettings() noexcept;

    // --- Id maps: each key held once, the first entry kept -------------------------------------
    void AddId(std::int64_t id, KrzObject* object) noexcept;
    // Null when unknown. Id 0 is the scene's root node while a scene is read.
    KrzObject* FindObject(std::int64_t id) const noexcept;
    // False (id untouched) when the object is not in the maps.
    bool FindId(const KrzObject* object, std::int64_t& id) const noexcept;
    // Erases the object and the id it was entered under; an unknown object changes nothing.
    void RemoveObject(KrzObject* object) noexcept;
    void ClearIds() noexcept;
    int GetIdCount() const noexcept { return mIdToObject.GetCount(); }

    // Progress for one object while the objects are read: Update(1, name); takes the cancel flag.
    // One step per record: the record loop and the kind reader it calls may both report, only the
    // first report of a record counts.
    void ReportObjectProgress(const KrzObject* object) noexcept;
    void BeginRecordProgress() noexcept { recordReported = false; }
    // The option value from the IO settings, or the default when there are none.
    bool GetBoolOption(const char* path, bool defaultValue) const noexcept;
    std::int32_t GetIntOption(const char* path, std::int32_t defaultValue) const noexcept;
    KrzString GetStringOption(const char* path, const char* defaultValue) const noexcept;

    KrzFieldFile* file = nullptr;
    KrzManager* manager;
    KrzImporter* importer;
    KrzFormatReaderV7* reader;
    KrzStatus* status;
    // Nodes read from "Model" records, by name.
    KrzSortedNameMap modelNames{20};
    KrzDocumentInfo* pendingSceneInfo = nullptr;
    bool hasCameraResolution = false;
    KrzString cameraName;
    KrzString resolutionMode;
    double cameraWidth = 0.0;
    double cameraHeight = 0.0;
    bool readGlobalSettingsAtOpen = false;
    // "TempGlobalSettings": answers the axis, unit and time-mode queries before any read; made
    // by TemporaryGlobalSettings on first use.
    KrzGlobalSettings* temporaryGlobalSettings = nullptr;
    bool readObjectCountsAtOpen = true;
    KrzObjectTypeCounts objectCounts;
    KrzTemplateObjectMap propertyTemplates;
    KrzScene* scene = nullptr;
    // The document being read (null outside a read).
    KrzDocument* document = nullptr;
    KrzArray<KrzTakeInfo*> takeInfo;
    KrzDocumentInfo* sceneInfoCopy = nullptr;
    KrzIOSettings* ioSettings = nullptr;
    KrzProgress* progress = nullptr;
    bool outsideObjects = true;
    bool cancelled = false;
    bool recordReported = false;
    // Run-time classes made by this read for unknown records (capped per read).
    std::int32_t runtimeClassCount = 0;
    // The file version of the open file (7000-7500), 0 while none was opened.
    std::int32_t fileVersion = 0;

private:
    KrzMap<std::int64_t, KrzObject*> mIdToObject;
    KrzMap<KrzObject*, std::int64_t> mObjectToId;
};

} // namespace krzsdk
