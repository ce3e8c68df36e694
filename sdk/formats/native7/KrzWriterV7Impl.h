// The state of one version 7 writer (KrzWriterV7Impl): the file, the options, the definitions
// table with its per-class markers, the per-write object ids (root node 0, then a counter, so a
// scene written twice gives the same bytes) and the objects moved under "Externals" for a write.
#pragma once

#include "formats/native7/KrzNativeSceneChanges.h"
#include "foundation/KrzArray.h"
#include "foundation/KrzRedBlackTree.h"
#include "foundation/KrzString.h"
#include "objects/KrzClassInfo.h"

#include <cstdint>

namespace krzsdk {

class KrzDocument;
class KrzExporter;
class KrzFieldFile;
class KrzFormatWriterV7;
class KrzIOSettings;
class KrzManager;
class KrzObject;
class KrzProgress;
class KrzScene;
class KrzStatus;

// Reference clones' sources a write knows by reference name (the "References" section); empty
// until that section is written.
class KrzWrittenReferenceList {
public:
    KrzWrittenReferenceList() noexcept = default;
    ~KrzWrittenReferenceList();
    KrzWrittenReferenceList(const KrzWrittenReferenceList&) = delete;
    KrzWrittenReferenceList& operator=(const KrzWrittenReferenceList&) = delete;

    // False when memory is short.
    bool Add(KrzObject* source, const char* referenceName) noexcept;
    // The reference name of a source, null when the list does not hold it.
    const char* FindName(const KrzObject* source) const noexcept;
    int GetCount() const noexcept { return mNames.GetCount(); }

private:
    KrzMap<const KrzObject*, char*> mNames;
};

// One row of the definitions table: a type word with the class of the first object counted under
// it, the count, and the two markers of how its objects are written.
struct KrzV7DefinitionEntry {
    char* typeWord;  // owned (KrzStrDup)
    KrzClassInfo classId;
    std::int32_t count;
    bool writeGeneric;
    bool useTemplate;
};

// The definitions table in first-counted order, with a look-up by type word.
class KrzV7DefinitionTable {
public:
    KrzV7DefinitionTable() noexcept = default;
    ~KrzV7DefinitionTable() { Clear(); }
    KrzV7DefinitionTable(const KrzV7DefinitionTable&) = delete;
    KrzV7DefinitionTable& operator=(const KrzV7DefinitionTable&) = delete;

    // Counts one object under the word (a new row takes the class); false when memory is short.
    bool Count(const char* typeWord, const KrzClassInfo& classId) noexcept;
    // Null when the word has no row.
    KrzV7DefinitionEntry* Find(const char* typeWord) const noexcept;
    int GetCount() const noexcept { return mEntries.GetCount(); }
    KrzV7DefinitionEntry* GetAt(int index) const noexcept { return mEntries[index]; }
    void Clear() noexcept;

private:
    KrzArray<KrzV7DefinitionEntry*> mEntries;
    KrzMap<KrzString, KrzV7DefinitionEntry*> mByWord;
};

// One entry of a per-class object list: the object, its reference depth (reference-clone links
// back to the start of its chain) and its class record, taken once per walk so that each per-class
// list asks a class, not every object.
struct KrzV7ListedObject {
    KrzObject* object;
    std::int32_t depth;
    KrzClassRecord* classRecord = nullptr;
};

// Everything one version 7 writer keeps. Public fields: the section and record code of the format
// works on them directly.
class KrzWriterV7Impl {
public:
    KrzWriterV7Impl(KrzManager* manager, KrzExporter* exporter, KrzFormatWriterV7* writer, std::int32_t fileMode,
                    KrzStatus* status) noexcept;
    ~KrzWriterV7Impl();
    KrzWriterV7Impl(const KrzWriterV7Impl&) = delete;
    KrzWriterV7Impl& operator=(const KrzWriterV7Impl&) = delete;

    // --- Object ids of one write -----------------------------------------------------------------
    // 0 for the scene's root node (and null); otherwise the id given to the object at its first
    // request in this write, from a counter starting at 1. -1 only when memory is short.
    std::int64_t GetObjectId(const KrzObject* object) noexcept;
    void ResetObjectIds() noexcept;

    // Progress for one written object while not suppressed: Update(1, name), then the cancel flag.
    void ReportObjectProgress(const KrzObject* object) noexcept;
    bool GetBoolOption(const char* path, bool defaultValue) const noexcept;
    std::int32_t GetIntOption(const char* path, std::int32_t defaultValue) const noexcept;
    KrzString GetStringOption(const char* path, const char* defaultValue) const noexcept;
    // Options asked for each written object, looked up once per write (ForgetOptions, at its
    // start): the settings do not change while a file is written.
    bool ModelOption() noexcept;
    bool EmbeddedOption() noexcept;
    void ForgetOptions() noexcept { optionsRead = false; }

    // The members of the document whose objects section is being written (walkedDocument, null
    // outside it) and of the documents below it, in walk order with their reference depths: the
    // section walks them once and takes every per-class list from them.
    KrzDocument* walkedDocument = nullptr;
    KrzArray<KrzV7ListedObject> walkedMembers;

    KrzFieldFile* file = nullptr;
    bool optionsRead = false;
    bool modelOption = true;
    bool embeddedOption = false;
    KrzManager* manager;
    KrzStatus* status;
    KrzExporter* exporter;
    KrzFormatWriterV7* writer;
    KrzWrittenReferenceList* writtenReferences = nullptr;
    // 0 ASCII, 1 binary, 2 enciphered binary.
    std::int32_t fileMode = 1;
    KrzIOSettings* ioSettings = nullptr;
    KrzDocument* externalsDocument = nullptr;
    KrzV7DefinitionTable definitions;
    // Characters are counted under "Character" while the character option is on (read once per
    // table); their properties are then written against that row's template.
    bool charactersAsCharacter = true;
    // The word the definitions table counts an object under.
    const char* DefinitionWord(const KrzObject* object) const noexcept;
    KrzScene* scene = nullptr;
    KrzDocument* document = nullptr;
    KrzProgress* progress = nullptr;
    bool suppressProgress = true;
    bool cancelled = false;
    // Object moved under "Externals" to the document it came from (null when it had none), in move
    // order.
    KrzArray<KrzObject*> movedObjects;
    KrzArray<KrzDocument*> movedFrom;
    // The scene changes the preparation for an older version made, given back by the restoration.
    // Kept per writer so that two writes at once cannot disturb each other's record.
    KrzNativeSceneChanges sceneChanges;
    // Outside document to its mirror under "Externals", and the objects the gathering visited, for
    // one write.
    KrzMap<const KrzDocument*, KrzDocument*> mirrors;
    KrzMap<const KrzObject*, bool> gathered;
    // The file version being written (7100-7500).
    std::int32_t fileVersion = 7500;
    // A creation time chosen by the caller (year, month, day, hour, minute, second, millisecond)
    // replaces the clock when set.
    bool fixedCreationTime = false;
    std::int32_t creationTime[7] = {};

private:
    KrzMap<const KrzObject*, std::int64_t> mIds;
    std::int64_t mNextId = 1;
};

} // namespace krzsdk
