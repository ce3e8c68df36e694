// Format registry: registration, look-ups, instantiation and the option loops.
#include "io/KrzFormatRegistry.h"

#include "foundation/KrzMemory.h"
#include "foundation/KrzSystem.h"

#include <cstring>
#include <new>

namespace krzsdk {

namespace {

// ASCII case folding only: extensions and descriptions are compared the same in every locale.
int CompareIgnoreCase(const char* a, const char* b) noexcept
{
    // Only A to Z are folded, so "OBJ" equals "obj" ('O', 79, becomes 111, 'o'), while bytes above
    // 127 must match exactly. The unsigned casts give those bytes a fixed order whether char is
    // signed or not. A text that ends first is smaller: "ab" against "abc" compares 0 with 'c' and
    // gives -1.
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a);
        unsigned char y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
}

// Null equals nothing, not even another null, so an entry stored without a description can never
// be found by one.
bool SameText(const char* a, const char* b) noexcept
{
    return a && b && CompareIgnoreCase(a, b) == 0;
}

// The bounds check behind the getters that take an id. A negative id, such as the -1 of a failed
// look-up, and one past the end both give null, so callers test one pointer instead of a range.
template <typename Entry>
Entry* EntryAt(const KrzArray<Entry*>& table, int id) noexcept
{
    return id >= 0 && id < table.GetCount() ? table[id] : nullptr;
}

// Linear search from id 0, so the first match wins. If ids 2 and 5 both hold "obj", the answer is
// 2, and 5 can be reached only by its id or its description.
template <typename Entry>
int IndexForExtension(const KrzArray<Entry*>& table, const char* extension) noexcept
{
    if (!extension) return -1;
    for (int id = 0; id < table.GetCount(); ++id) {
        if (table[id] && SameText(table[id]->extension, extension)) return id;
    }
    return -1;
}

// The same first-match search over descriptions; entries whose description is null are passed over
// by SameText.
template <typename Entry>
int IndexForDescription(const KrzArray<Entry*>& table, const char* description) noexcept
{
    if (!description) return -1;
    for (int id = 0; id < table.GetCount(); ++id) {
        if (table[id] && SameText(table[id]->description, description)) return id;
    }
    return -1;
}

// The steps shared by readers and writers. `Fill` completes a new entry from the info callback
// (the writer's version list).
template <typename Entry, typename Create, typename Fill>
void AddFormats(KrzArray<Entry*>& table, Create create, KrzFormatInfoFunc info, int& firstId, int& count,
                KrzOptionsBuilderFunc optionsBuilder, bool override, bool builtIn, Fill fill) noexcept
{
    // Both outputs are set before the first return, so a caller reads "nothing stored" from each
    // early exit.
    firstId = -1;
    count = 0;
    if (!info) return;
    const char* const* extensions = static_cast<const char* const*>(info(InfoExtensions, 0));
    const char* const* descriptions = static_cast<const char* const*>(info(InfoDescriptions, 0));
    // Taken before anything is added, so the entries of one call share it. With 4 entries in the
    // table and three extensions appended, the ids are 4, 5 and 6, each baseId is 4 and subIndex
    // runs 0, 1, 2.
    const int baseId = table.GetCount();
    if (!extensions || !extensions[0]) return;

    // A description list shorter than its extension list (a faulty callback) is never read past
    // its end: the entries after it have no description.
    bool descriptionsLeft = descriptions != nullptr;
    for (std::uint32_t i = 0; extensions[i]; ++i) {
        const char* description = descriptionsLeft ? descriptions[i] : nullptr;
        if (!description) descriptionsLeft = false;
        const std::uint8_t* flag = static_cast<const std::uint8_t*>(info(InfoNativeFlag, i));
        // An entry that cannot be allocated is skipped and the loop goes on. subIndex still comes
        // from i, so the later entries keep the position their create callback expects even though
        // the ids close up.
        Entry* entry = static_cast<Entry*>(KrzMalloc(sizeof(Entry)));
        if (!entry) continue;
        ::new (entry) Entry{};
        entry->extension = extensions[i];
        entry->description = description;
        entry->create = create;
        entry->optionsBuilder = optionsBuilder;
        entry->baseId = baseId;
        entry->subIndex = static_cast<std::int32_t>(i);
        entry->nativeFlag = flag ? *flag : 0;
        entry->builtIn = builtIn;
        // Runs before the entry is stored, so the table never holds a half-filled one.
        fill(*entry, i);

        int id = -1;
        if (override) {
            // Without a match id stays -1 and the entry is appended below, so override on a new
            // extension acts like a plain registration.
            id = IndexForExtension(table, entry->extension);
            if (id >= 0) {
                // The slot and its id survive, but the old entry's memory does not: a pointer
                // obtained earlier from GetReaderFormatInfo or GetWriterFormatInfo for this id is
                // dangling after this.
                KrzFree(table[id]);
                table[id] = entry;
            }
        }
        if (id < 0) {
            id = table.Add(entry);
            if (id < 0) {
                KrzFree(entry);
                continue;
            }
        }
        // The id of the first entry stored, which with override may be a replaced slot. If the
        // first extension replaces id 1 and the second is appended as id 6, firstId is 1 and count
        // is 2, so firstId + count does not bound the new ids in that case.
        if (firstId == -1) firstId = id;
        ++count;
    }
}

// Loads the library and registers its two entries through `add`. A library that registers nothing
// is freed again; one that does stays loaded for the life of the process (its callbacks are in
// the table and nothing records the handle).
template <typename Create, typename Add>
void AddFormatsFromLibrary(const char* libraryPath, const char* createName, const char* infoName, int& firstId,
                           int& count, Add add) noexcept
{
    // Needed here as well as in AddFormats, which is not reached when the library does not load or
    // lacks an entry point.
    firstId = -1;
    count = 0;
    KrzModule module = KrzLoadLibrary(libraryPath);
    if (!module) return;
    auto create = reinterpret_cast<Create>(KrzGetProcAddress(module, createName));
    auto info = reinterpret_cast<KrzFormatInfoFunc>(KrzGetProcAddress(module, infoName));
    // `add` writes firstId and count through the caller's references, so the test of count below
    // sees what was really stored. Unloading a library with entries in the table would leave their
    // callbacks and texts pointing into unmapped memory.
    if (create && info) add(create, info);
    if (count == 0) KrzFreeLibrary(module);
}

// Entries hold only plain values and borrowed pointers, so releasing their memory is enough and no
// destructor has to run.
template <typename Entry>
void FreeTable(KrzArray<Entry*>& table) noexcept
{
    for (Entry* entry : table) KrzFree(entry);
    table.Free();
}

} // namespace

KrzString KrzGetVersionString(bool withBuild) noexcept
{
    KrzString text("KRZ SDK/KRZ Plugins");
    text += " version ";
    text += "2017.1";
    if (withBuild) {
        text += " build=";
        text += "20161007";
    }
    return text;
}

// The default member values are in place before the body runs: registration starts with empty
// tables, native ids of -1 and no manager.
KrzFormatRegistry::KrzFormatRegistry() noexcept
{
    RegisterBuiltInFormats();
}

// mManager is set before the body, so it is already available while the built-in formats are
// registered.
KrzFormatRegistry::KrzFormatRegistry(KrzManager* manager) noexcept : mManager(manager)
{
    RegisterBuiltInFormats();
}

KrzFormatRegistry::~KrzFormatRegistry()
{
    FreeTable(mReaders);
    FreeTable(mWriters);
}

// Placement new into SDK memory, which is why the result must go back through Destroy and not
// through delete.
KrzFormatRegistry* KrzFormatRegistry::Create(KrzManager* manager) noexcept
{
    void* memory = KrzMalloc(sizeof(KrzFormatRegistry));
    if (!memory) return nullptr;
    return ::new (memory) KrzFormatRegistry(manager);
}

// Only for a registry made by Create, since the memory is handed to KrzFree. The destructor runs
// first because it still needs the tables, and nothing may touch the object afterwards.
void KrzFormatRegistry::Destroy() noexcept
{
    this->~KrzFormatRegistry();
    KrzFree(this);
}

// The entry stays the registry's own; the pointer is good until an override replaces the entry or
// the registry ends.
const KrzReaderFormatInfo* KrzFormatRegistry::GetReaderFormatInfo(int id) const noexcept
{
    return EntryAt(mReaders, id);
}

const KrzWriterFormatInfo* KrzFormatRegistry::GetWriterFormatInfo(int id) const noexcept
{
    return EntryAt(mWriters, id);
}

// Readers have no version list, so the completing step is empty. Entries take their builtIn flag
// from mRegisteringBuiltIns as it stands at the time of the call.
void KrzFormatRegistry::AddReaderFormats(KrzReaderCreateFunc create, KrzFormatInfoFunc info, int& firstId,
                                         int& count, KrzOptionsBuilderFunc optionsBuilder, bool override) noexcept
{
    AddFormats(mReaders, create, info, firstId, count, optionsBuilder, override, mRegisteringBuiltIns,
               [](KrzReaderFormatInfo&, std::uint32_t) noexcept {});
}

void KrzFormatRegistry::AddWriterFormats(KrzWriterCreateFunc create, KrzFormatInfoFunc info, int& firstId,
                                         int& count, KrzOptionsBuilderFunc optionsBuilder, bool override) noexcept
{
    AddFormats(mWriters, create, info, firstId, count, optionsBuilder, override, mRegisteringBuiltIns,
               [info](KrzWriterFormatInfo& entry, std::uint32_t i) noexcept {
                   // Asked once per entry and only the pointer is kept, so the callback's list
                   // must outlive the registry's use of it.
                   entry.versions = static_cast<const char* const*>(info(InfoVersions, i));
               });
}

void KrzFormatRegistry::AddReaderFormatsFromLibrary(const char* libraryPath, int& firstId, int& count,
                                                    bool override) noexcept
{
    AddFormatsFromLibrary<KrzReaderCreateFunc>(libraryPath, "CreateReader", "GetInfoReader", firstId, count,
                                               [&](KrzReaderCreateFunc create, KrzFormatInfoFunc info) {
                                                   // Library formats get no options builder, so
                                                   // BuildReaderOptions passes over them.
                                                   AddReaderFormats(create, info, firstId, count, nullptr, override);
                                               });
}

void KrzFormatRegistry::AddWriterFormatsFromLibrary(const char* libraryPath, int& firstId, int& count,
                                                    bool override) noexcept
{
    AddFormatsFromLibrary<KrzWriterCreateFunc>(libraryPath, "CreateWriter", "GetInfoWriter", firstId, count,
                                               [&](KrzWriterCreateFunc create, KrzFormatInfoFunc info) {
                                                   AddWriterFormats(create, info, firstId, count, nullptr, override);
                                               });
}

// The create callback receives both numbers: subIndex tells it which of its own formats is meant,
// id where the entry sits in this table. The manager comes from the caller, not from mManager.
KrzFormatReader* KrzFormatRegistry::InstantiateReader(KrzManager* manager, KrzImporter* importer, int id) const noexcept
{
    const KrzReaderFormatInfo* entry = EntryAt(mReaders, id);
    if (!entry || !entry->create) return nullptr;
    return entry->create(manager, importer, entry->subIndex, id);
}

KrzFormatWriter* KrzFormatRegistry::InstantiateWriter(KrzManager* manager, KrzExporter* exporter, int id) const noexcept
{
    const KrzWriterFormatInfo* entry = EntryAt(mWriters, id);
    if (!entry || !entry->create) return nullptr;
    return entry->create(manager, exporter, entry->subIndex, id);
}

int KrzFormatRegistry::ReaderIndexForExtension(const char* extension) const noexcept
{
    return IndexForExtension(mReaders, extension);
}

int KrzFormatRegistry::WriterIndexForExtension(const char* extension) const noexcept
{
    return IndexForExtension(mWriters, extension);
}

int KrzFormatRegistry::ReaderIndexForDescription(const char* description) const noexcept
{
    return IndexForDescription(mReaders, description);
}

int KrzFormatRegistry::WriterIndexForDescription(const char* description) const noexcept
{
    return IndexForDescription(mWriters, description);
}

bool KrzFormatRegistry::DetectReaderFileFormat(const char* fileName, int& outId) const noexcept
{
    // Only the last dot counts: "scene.v2.OBJ" looks up "OBJ". Folders are not told apart from the
    // name, so "a.b/scene" looks up "b/scene".
    const char* dot = fileName ? std::strrchr(fileName, '.') : nullptr;
    if (!dot) return false;
    // An empty extension (a name ending in ".") matches nothing.
    outId = dot[1] ? ReaderIndexForExtension(dot + 1) : -1;
    return outId >= 0;
}

bool KrzFormatRegistry::ReaderIndexForFileName(const char* fileName, int& index) const noexcept
{
    // The detection writes -1 on a failed look-up, so it works on a local and the caller's index
    // changes only on success.
    int found = -1;
    if (!DetectReaderFileFormat(fileName, found)) return false;
    index = found;
    return true;
}

bool KrzFormatRegistry::DetectWriterFileFormat(const char* fileName, int& outId) const noexcept
{
    const char* dot = fileName ? std::strrchr(fileName, '.') : nullptr;
    if (!dot) return false;
    outId = dot[1] ? WriterIndexForExtension(dot + 1) : -1;
    return outId >= 0;
}

// False for an unknown id too, so it can be asked with the -1 of a failed look-up.
bool KrzFormatRegistry::IsNativeReaderFormat(int id) const noexcept
{
    const KrzReaderFormatInfo* entry = EntryAt(mReaders, id);
    return entry && entry->nativeFlag != 0;
}

bool KrzFormatRegistry::IsNativeWriterFormat(int id) const noexcept
{
    const KrzWriterFormatInfo* entry = EntryAt(mWriters, id);
    return entry && entry->nativeFlag != 0;
}

bool KrzFormatRegistry::IsBuiltInReader(int id) const noexcept
{
    const KrzReaderFormatInfo* entry = EntryAt(mReaders, id);
    return entry && entry->builtIn;
}

bool KrzFormatRegistry::IsBuiltInWriter(int id) const noexcept
{
    const KrzWriterFormatInfo* entry = EntryAt(mWriters, id);
    return entry && entry->builtIn;
}

// Hands out the borrowed pointer itself. For a library format it points into that library's static
// data.
const char* KrzFormatRegistry::GetReaderExtension(int id) const noexcept
{
    const KrzReaderFormatInfo* entry = EntryAt(mReaders, id);
    return entry ? entry->extension : nullptr;
}

const char* KrzFormatRegistry::GetWriterExtension(int id) const noexcept
{
    const KrzWriterFormatInfo* entry = EntryAt(mWriters, id);
    return entry ? entry->extension : nullptr;
}

const char* KrzFormatRegistry::GetReaderDescription(int id) const noexcept
{
    const KrzReaderFormatInfo* entry = EntryAt(mReaders, id);
    return entry ? entry->description : nullptr;
}

const char* KrzFormatRegistry::GetWriterDescription(int id) const noexcept
{
    const KrzWriterFormatInfo* entry = EntryAt(mWriters, id);
    return entry ? entry->description : nullptr;
}

// Null has two meanings here: the id is outside the table, or the writer lists no versions.
const char* const* KrzFormatRegistry::GetWriterVersions(int id) const noexcept
{
    const KrzWriterFormatInfo* entry = EntryAt(mWriters, id);
    return entry ? entry->versions : nullptr;
}

void KrzFormatRegistry::BuildReaderOptions(KrzIOSettings* settings) const noexcept
{
    // By index: a builder could register formats itself, and the table may move.
    for (int id = 0; id < mReaders.GetCount(); ++id) {
        KrzReaderFormatInfo* entry = mReaders[id];
        if (entry && entry->optionsBuilder) entry->optionsBuilder(settings, entry);
    }
}

void KrzFormatRegistry::BuildWriterOptions(KrzIOSettings* settings) const noexcept
{
    // The count is read again on each pass, so formats that a builder appends during the loop get
    // their turn as well. Entries are allocated one by one, so the pointer passed on stays good
    // when the table itself moves.
    for (int id = 0; id < mWriters.GetCount(); ++id) {
        KrzWriterFormatInfo* entry = mWriters[id];
        if (entry && entry->optionsBuilder) entry->optionsBuilder(settings, entry);
    }
}

} // namespace krzsdk
