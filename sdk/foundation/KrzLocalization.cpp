/*
 * Holds translated texts per language, reads and writes them as XLIFF 1.2, and manages the
 * catalogues found in a folder. A catalogue keeps its strings once in a pool; the entry tree
 * points into that pool, and a sorted pointer array over the tree serves access by position. The
 * manager scans its folder once for language names and loads a catalogue only when it is first
 * asked for. Its methods enter one lock and call each other while holding it, so that lock must
 * allow re-entry by the same thread. Catalogue pointers handed out belong to the manager and end
 * with Clear.
 */
#include "foundation/KrzLocalization.h"

#include "foundation/KrzFileUtils.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzPath.h"
#include "foundation/KrzPortableText.h"
#include "foundation/KrzSystem.h"
#include "foundation/KrzXml.h"

#include <algorithm>
#include <cstdint>
#include <new>

namespace krzsdk {

namespace {

constexpr const char* kXliffNamespace = "urn:oasis:names:tc:xliff:document:1.2";

bool IsEmptyText(const char* text) noexcept { return !text || !text[0]; }

// Carries the id and source text from one callback to the next: an entry is added only at the
// target element, so the walk must deliver trans-unit and source before it.
struct ReadState {
    KrzLocalization* catalogue;
    KrzString source;
    KrzString id;
};

// First child of an element when it is a text node, else null.
const char* FirstText(xmlNodePtr element) noexcept
{
    xmlNodePtr child = element->children;
    if (!child || child->type != XML_TEXT_NODE || !child->content) return nullptr;
    return reinterpret_cast<const char*>(child->content);
}

// Called per element during the walk. A file element is accepted only when its source language is
// English and its target language is absent or equals the catalogue's, ignoring case; other
// elements get true.
bool ReadUnit(xmlNodePtr element, void* userData) noexcept
{
    ReadState& state = *static_cast<ReadState*>(userData);
    const KrzString& language = state.catalogue->GetLanguage();
    if (KrzXmlNameIs(element, "file")) {
        if (!KrzXmlHasAttribute(element, "source-language")) return false;
        if (KrzStrICmp(KrzXmlGetString(element, "source-language", nullptr), "en") != 0)
            return false;
        const KrzString target = KrzXmlGetString(element, "target-language", nullptr);
        return target.IsEmpty() || target.CompareIgnoreCase(language) == 0;
    }
    if (KrzXmlNameIs(element, "trans-unit")) {
        state.id = KrzXmlGetString(element, "id", nullptr);
        return true;
    }
    if (KrzXmlNameIs(element, "source")) {
        const KrzString lang = KrzXmlGetString(element, "xml:lang", nullptr);
        // A source in another language must not serve as a key, so it is emptied and the target
        // can then be filed only under its id.
        if (!lang.IsEmpty() && KrzStrICmp(lang, "en") != 0) {
            state.source.Clear();
        } else if (const char* text = FirstText(element)) {
            state.source = text;
        }
        return true;
    }
    if (KrzXmlNameIs(element, "target")) {
        // Without id and source there is nothing to file the text under.
        if (state.source.IsEmpty() && state.id.IsEmpty()) return true;
        const KrzString lang = KrzXmlGetString(element, "xml:lang", nullptr);
        if (!lang.IsEmpty() && lang.CompareIgnoreCase(language) != 0) return true;
        if (const char* text = FirstText(element))
            state.catalogue->AddEntry(state.id, state.source, text);
        return true;
    }
    return true;
}

} // namespace

KrzLocalization* KrzLocalization::Create(const char* language) noexcept
{
    void* memory = KrzMalloc(sizeof(KrzLocalization));
    if (!memory) return nullptr;
    KrzLocalization* catalogue = new (memory) KrzLocalization();
    catalogue->mLanguage = language;
    // A length that differs shows that the name was not stored completely, so the half-built
    // catalogue is given up.
    if (language && catalogue->mLanguage.Length() != std::strlen(language)) {
        Destroy(catalogue);
        return nullptr;
    }
    return catalogue;
}

void KrzLocalization::Destroy(KrzLocalization* catalogue) noexcept
{
    if (!catalogue) return;
    // The object was built by placement new in KrzMalloc memory, so the destructor is called by
    // hand and the block goes back through KrzFree; delete would not match.
    catalogue->~KrzLocalization();
    KrzFree(catalogue);
}

KrzLocalization::~KrzLocalization()
{
    KrzFree(mIndex);
    // Entries go before the texts because their keys and values point into the pool.
    mEntries.Clear();
    for (auto* node = mPool.GetFirst(); node; node = mPool.GetNext(node))
        KrzFree(const_cast<char*>(node->element));
    mPool.Clear();
}

KrzLocalization* KrzLocalization::Load(const char* language, const char* path) noexcept
{
    KrzLocalization* catalogue = Create(language);
    if (!catalogue) return nullptr;
    if (!catalogue->ReadXliff(path)) {
        Destroy(catalogue);
        return nullptr;
    }
    return catalogue;
}

// Returns the catalogue's own copy of text, the same pointer for equal texts. Copies stay until
// the destructor, so entries can hold bare pointers. Null means the copy or its insertion failed.
const char* KrzLocalization::Pool(const char* text) noexcept
{
    if (auto* node = mPool.Find(text)) return node->element;
    char* copy = KrzStrDup(text);
    if (!copy) return nullptr;
    const auto inserted = mPool.Insert(copy);
    if (!inserted.node) {
        KrzFree(copy);
        return nullptr;
    }
    return inserted.node->element;
}

// The id is the key, or the source when the id is empty. With neither, nothing is stored and the
// answer is still true. False means a null target or a failed allocation.
bool KrzLocalization::AddEntry(const char* id, const char* source, const char* target) noexcept
{
    if (!target) return false;
    const char* pooledTarget = Pool(target);
    if (!pooledTarget) return false;
    const char* pooledId = nullptr;
    const char* pooledSource = nullptr;
    if (!IsEmptyText(id) && !(pooledId = Pool(id))) return false;
    if (!IsEmptyText(source) && !(pooledSource = Pool(source))) return false;
    const char* key = pooledId ? pooledId : pooledSource;
    if (!key) return true;
    const Entry entry = {key, pooledSource, pooledTarget};
    const auto inserted = mEntries.Insert(key, entry);
    if (!inserted.node) return false;
    // For a key already present this replaces the old value, so the last text added wins. The node
    // stays in place, which keeps the index pointer to it valid.
    inserted.node->element.value = entry;
    if (inserted.inserted) IndexNewEntry(&inserted.node->element.value);
    return true;
}

bool KrzLocalization::ReserveIndex(int count) noexcept
{
    if (count <= mIndexCapacity) return true;
    // Doubling is done in 64 bits so it cannot overflow, then capped to what an int holds.
    // Capacity 16 asked for 17 grows to 32; the first request gets at least 16.
    const std::int64_t grown = std::max<std::int64_t>(
        count, std::max<std::int64_t>(16, static_cast<std::int64_t>(mIndexCapacity) * 2));
    const int capacity = static_cast<int>(std::min<std::int64_t>(grown, INT32_MAX));
    void* memory = KrzRealloc(mIndex, static_cast<std::size_t>(capacity) * sizeof(const Entry*));
    if (!memory) return false;
    mIndex = static_cast<const Entry**>(memory);
    mIndexCapacity = capacity;
    return true;
}

// Keeps the pointer array in step with the tree after one insertion. During loading it does
// nothing, because ReadXliff rebuilds the array once at the end instead of shifting it for every
// entry.
void KrzLocalization::IndexNewEntry(const Entry* entry) noexcept
{
    if (mLoading) return;
    if (!mIndexValid) {  // an earlier allocation failed: try again whole
        RebuildIndex();
        return;
    }
    // The tree already holds the new entry.
    const int count = mEntries.GetCount();
    if (!ReserveIndex(count)) {
        // The entry itself is kept: GetEntry walks the tree while the array is invalid, and the
        // next new entry triggers a rebuild.
        mIndexValid = false;
        return;
    }
    // Number of pointers already in the array, one less than the tree holds.
    const int present = count - 1;
    int low = 0;
    int high = present;
    if (present > 0 && KrzTextOrder::Compare(mIndex[present - 1]->id, entry->id) < 0) {
        low = present;  // keys added in order append
    } else {
        // Finds the first id not less than the new one. With a, c, e and new id b: middle 1 (c)
        // gives high 1, middle 0 (a) gives low 1, so b goes to place 1 and two pointers move up.
        while (low < high) {
            const int middle = low + (high - low) / 2;
            if (KrzTextOrder::Compare(mIndex[middle]->id, entry->id) < 0) low = middle + 1;
            else high = middle;
        }
    }
    std::memmove(mIndex + low + 1, mIndex + low,
                 static_cast<std::size_t>(present - low) * sizeof(const Entry*));
    mIndex[low] = entry;
}

void KrzLocalization::RebuildIndex() noexcept
{
    mIndexValid = ReserveIndex(mEntries.GetCount());
    if (!mIndexValid) return;
    int position = 0;
    // The tree is walked in its own order, which must agree with KrzTextOrder for the search in
    // IndexNewEntry to work.
    for (auto* node = mEntries.GetFirst(); node; node = mEntries.GetNext(node))
        mIndex[position++] = &node->element.value;
}

// Falls back to defaultText, then to id itself, so an untranslated id shows as its own text. A
// found text belongs to the catalogue and must not outlive it.
const char* KrzLocalization::Lookup(const char* id, const char* defaultText) const noexcept
{
    if (!IsEmptyText(id)) {
        if (const auto* node = mEntries.Find(id)) return node->element.value.target;
    }
    return defaultText ? defaultText : id;
}

bool KrzLocalization::Contains(const char* id) const noexcept
{
    return !IsEmptyText(id) && mEntries.Find(id) != nullptr;
}

// Positions follow key order, so adding an entry can shift later ones. Each output may be null
// when not wanted. For an entry filed without an id, id receives the source text.
bool KrzLocalization::GetEntry(int index, KrzString* id, KrzString* source,
                               KrzString* target) const noexcept
{
    if (index < 0 || index >= mEntries.GetCount()) return false;
    const Entry* found = nullptr;
    if (mIndexValid) {
        found = mIndex[index];
    } else {
        auto* node = mEntries.GetFirst();
        for (int i = 0; i < index && node; ++i) node = mEntries.GetNext(node);
        if (!node) return false;
        found = &node->element.value;
    }
    const Entry& entry = *found;
    if (id) *id = entry.id;
    if (source) *source = entry.source;
    if (target) *target = entry.target;
    return true;
}

bool KrzLocalization::ReadXliff(const char* path) noexcept
{
    if (!path || !KrzFileExists(path)) return false;
    xmlNodePtr root = KrzXmlLoadFile(path, 0, nullptr);
    if (!root) return false;
    ReadState state = {this, KrzString(), KrzString()};
    // Holds back per-entry indexing during the walk. It must be cleared again before entries are
    // added singly, or they would never reach the array.
    mLoading = true;
    KrzXmlWalk(root, &ReadUnit, &state);
    mLoading = false;
    RebuildIndex();
    // Freed only after the walk; the texts kept by then are pool copies, not pointers into the
    // document.
    KrzXmlFreeDocument(root->doc);
    return true;
}

// Writes one file element with a trans-unit per entry, in key order. An entry filed by its source
// gets that text as its id too. The result is true only when both building and saving succeeded.
bool KrzLocalization::WriteXliff(const char* path) noexcept
{
    KrzXmlWriter writer;
    writer.BeginElement("xliff");
    writer.SetAttribute("version", "1.2");
    writer.SetAttribute("xmlns", kXliffNamespace);
    writer.BeginElement("file");
    writer.SetAttribute("source-language", "en");
    writer.SetAttribute("target-language", mLanguage);
    writer.SetAttribute("datatype", "KRZ");
    writer.BeginElement("body");
    for (auto* node = mEntries.GetFirst(); node; node = mEntries.GetNext(node)) {
        const Entry& entry = node->element.value;
        writer.BeginElement("trans-unit");
        if (!IsEmptyText(entry.id)) writer.SetAttribute("id", entry.id);
        if (!IsEmptyText(entry.source)) writer.AddTextElement("source", entry.source);
        writer.AddTextElement("target", entry.target);
        writer.EndElement();
    }
    writer.EndElement();
    writer.EndElement();
    writer.EndElement();
    const bool ok = writer.IsOk();
    return writer.Save(path) && ok;
}

KrzLocalizationManager::KrzLocalizationManager() noexcept
    : mLock(false), mExtension("xlf"), mLanguages(20, false), mFoundFiles(20, false)
{
}

KrzLocalizationManager::~KrzLocalizationManager() { Clear(); }

void KrzLocalizationManager::Clear() noexcept
{
    mLock.Enter();
    // The map holds untyped pointers, so each catalogue is destroyed here. Languages never loaded
    // hold null, which Destroy ignores.
    for (int i = 0; i < mLanguages.GetCount(); ++i)
        KrzLocalization::Destroy(static_cast<KrzLocalization*>(mLanguages.GetAt(i)));
    mLanguages.Clear();
    for (int i = 0; i < mFoundFiles.GetCount(); ++i) KrzFree(mFoundFiles.GetAt(i));
    mFoundFiles.Clear();
    // It pointed at one of the catalogues just destroyed. Resetting mScanned lets the next query
    // scan again.
    mCurrent = nullptr;
    mScanned = false;
    mLock.Leave();
}

KrzString KrzLocalizationManager::GetFolder() noexcept
{
    mLock.Enter();
    KrzString folder = mFolder;
    mLock.Leave();
    return folder;
}

KrzString KrzLocalizationManager::GetPrefix() noexcept
{
    mLock.Enter();
    KrzString prefix = mPrefix;
    mLock.Leave();
    return prefix;
}

// Empty text is ignored, so a folder cannot be unset this way. A scan already done is not
// repeated: set folder and prefix before the first query, or call Clear afterwards.
void KrzLocalizationManager::SetFolder(const char* path) noexcept
{
    if (IsEmptyText(path)) return;
    mLock.Enter();
    mFolder = path;
    mLock.Leave();
}

void KrzLocalizationManager::SetPrefix(const char* prefix) noexcept
{
    if (IsEmptyText(prefix)) return;
    mLock.Enter();
    mPrefix = prefix;
    mLock.Leave();
}

// The name becomes part of a file name, so only ASCII letters, digits, "-" and "_" pass. "pt-BR"
// is accepted; anything with a dot, slash or space is not.
bool KrzLocalizationManager::IsValidLanguageName(const char* language) noexcept
{
    if (IsEmptyText(language)) return false;
    for (const char* c = language; *c; ++c) {
        const bool letter = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z');
        const bool digit = *c >= '0' && *c <= '9';
        if (!letter && !digit && *c != '-' && *c != '_') return false;
    }
    return true;
}

// Joins prefix, "-", language and extension: prefix "app" and language "de" give "app-de.xlf"
// within the folder. An invalid language gives an empty string, which callers must check.
KrzString KrzLocalizationManager::GetCatalogueFileName(const char* language) noexcept
{
    if (!IsValidLanguageName(language)) return KrzString();
    mLock.Enter();
    const KrzString name = mPrefix + "-" + language + "." + mExtension;
    const KrzString path = KrzPathBind(mFolder, name, true);
    mLock.Leave();
    return path;
}

void KrzLocalizationManager::Scan() noexcept
{
    if (mScanned) return;
    mLock.Enter();
    // Another thread may have finished the scan while this one waited for the lock.
    if (mScanned) {
        mLock.Leave();
        return;
    }
    if (mLanguages.GetCount() <= 1 && !mPrefix.IsEmpty()) {
        KrzFolderIterator iterator;
        const std::size_t prefixLength = mPrefix.Length();
        int index = -1;
        if (iterator.Open(mFolder.IsEmpty() ? "./" : mFolder.Text())) {
            do {
                const KrzString name = iterator.GetName();
                if (name.Length() <= prefixLength + 1) continue;
                if (KrzStrNICmp(name, mPrefix, prefixLength) != 0) continue;
                const KrzString extension = KrzPathGetExtension(name);
                if (extension != mExtension) continue;
                // Between the character after the prefix and the extension's dot.
                const std::size_t start = prefixLength + 1;
                // For "app-de.xlf" with prefix "app", start is 4 and end is 10 - 3 - 1 = 6, which
                // leaves "de".
                const std::size_t end = name.Length() - extension.Length() - 1;
                if (end <= start) continue;
                const KrzString language = name.Substring(start, end - start);
                if (!IsValidLanguageName(language)) continue;
                mLanguages.Find(language, &index);
                if (index >= 0) continue;
                // Registered with no catalogue yet; GetCatalogue loads it on first request.
                if (!mLanguages.Add(language, nullptr)) continue;
                char* fileName = KrzStrDup(name);
                // The map keeps the duplicated name until Clear frees it, so a failed Add must
                // free it here. Without a stored name, GetCatalogue composes one from the
                // language.
                if (fileName && !mFoundFiles.Add(language, fileName)) KrzFree(fileName);
            } while (iterator.Next());
        }
    }
    // Must be set before GetCatalogue, which calls Scan itself and would otherwise recurse without
    // end. Other threads that see it early still wait for the lock in their own method.
    mScanned = true;
    if (!mCurrent) mCurrent = GetCatalogue("en");
    mLock.Leave();
}

int KrzLocalizationManager::GetLanguageCount() noexcept
{
    Scan();
    mLock.Enter();
    const int count = mLanguages.GetCount();
    mLock.Leave();
    return count;
}

void KrzLocalizationManager::GetLanguageName(int index, KrzString& outText) noexcept
{
    Scan();
    mLock.Enter();
    const char* name = nullptr;
    mLanguages.GetAt(index, &name);
    outText = name;
    mLock.Leave();
}

// Returns the loaded catalogue or loads it under the lock, so two threads cannot load the same
// language twice. Null means an empty or invalid name, or a file that could not be read.
KrzLocalization* KrzLocalizationManager::GetCatalogue(const char* language) noexcept
{
    if (IsEmptyText(language)) return nullptr;
    Scan();
    mLock.Enter();
    KrzLocalization* catalogue = nullptr;
    int index = -1;
    mLanguages.Find(language, &index);
    if (index >= 0) {
        const char* storedName = nullptr;
        catalogue = static_cast<KrzLocalization*>(mLanguages.GetAt(index, &storedName));
        if (!catalogue) {
            // The file found by the scan, spelled as on disk: file names tell case apart here.
            const KrzString storedLanguage(storedName);
            const char* found = static_cast<const char*>(mFoundFiles.Find(storedLanguage));
            catalogue = KrzLocalization::Load(storedLanguage, found ? KrzPathBind(mFolder, found, true)
                                                                    : GetCatalogueFileName(storedLanguage));
            // A failed load stores null again, so the next request tries the file once more.
            mLanguages.DataAt(index) = catalogue;
        }
    } else {
        // Covers a language the scan did not register, such as a file added later. It joins the
        // list only once its file has loaded.
        const KrzString path = GetCatalogueFileName(language);
        if (!path.IsEmpty()) catalogue = KrzLocalization::Load(language, path);
        // If the map cannot take it, nobody would own the catalogue, so it is destroyed rather
        // than returned.
        if (catalogue && !mLanguages.Add(language, catalogue)) {
            KrzLocalization::Destroy(catalogue);
            catalogue = nullptr;
        }
    }
    mLock.Leave();
    return catalogue;
}

KrzLocalization* KrzLocalizationManager::GetCurrentCatalogue() noexcept
{
    Scan();
    mLock.Enter();
    KrzLocalization* current = mCurrent;
    mLock.Leave();
    return current;
}

// Asking for the language already in use, in any case, succeeds without a lookup. When the new
// catalogue cannot be had, the current one stays and the answer is false.
bool KrzLocalizationManager::SetCurrentLanguage(const char* language) noexcept
{
    Scan();
    mLock.Enter();
    if (mCurrent && language && mCurrent->GetLanguage().CompareIgnoreCase(language) == 0) {
        mLock.Leave();
        return true;
    }
    KrzLocalization* catalogue = GetCatalogue(language);
    if (catalogue) mCurrent = catalogue;
    mLock.Leave();
    return catalogue != nullptr;
}

} // namespace krzsdk
