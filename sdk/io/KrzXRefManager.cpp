/*
 * Finds the files that a scene refers to by URL, although the scene or its media may have moved.
 * The manager keeps an ordered list of named folders, each entry allocated here and owned by the
 * list. Resolving tries the folders recorded in the document's information and the list entries,
 * in their order, and the first path that exists wins. One property string can hold several URLs
 * split by '|'; free functions cut out one by index, and GetResolvedUrl feeds it to ResolveUrl
 * with the document of the property's owner. FindFile instead scans folders for names that start
 * with a given text.
 */
#include "io/KrzXRefManager.h"

#include "foundation/KrzFileUtils.h"
#include "foundation/KrzPath.h"
#include "foundation/KrzPortableText.h"
#include "foundation/KrzSystem.h"
#include "io/fieldfile/detail/KrzIOAlloc.h"
#include "objects/KrzObject.h"
#include "objects/KrzProperty.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzSceneObjects.h"

#include <cstring>
#include <dirent.h>

namespace krzsdk {

namespace {

KrzString WithSlash(const KrzString& folder)
{
    // An empty folder stays empty: with a slash it would turn into the root folder, and callers
    // that skip empty folders would search there. It also guards the read of the last character.
    if (folder.IsEmpty()) return folder;
    const char last = folder.Text()[folder.Length() - 1];
    return last == '/' || last == '\\' ? folder : folder + "/";
}

// The document's five folders in lookup order; F1 is left empty when it is.
void DocumentFolders(const KrzDocument* document, KrzString folders[5])
{
    // The index is the priority, since callers stop at the first hit: the embedded folder, then
    // the document's own folder and media folder, then the same pair for the source document.
    folders[0] = KrzDocumentEmbeddedUrlFolder(document);
    folders[1] = KrzDocumentUrlFolder(document, false);
    folders[2] = KrzDocumentUrlFolder(document, true);
    folders[3] = KrzSrcDocumentUrlFolder(document, false);
    folders[4] = KrzSrcDocumentUrlFolder(document, true);
}

// Gives an empty text when there is no document or no document information, which the folder
// functions pass on as "no folder".
KrzString InfoText(const KrzDocument* document, const char* property)
{
    if (document == nullptr || document->GetDocumentInfo() == nullptr) return KrzString();
    return document->GetDocumentInfo()->FindProperty(property).GetString();
}

KrzString UrlFolder(const KrzDocument* document, const char* property, bool media)
{
    const KrzString url = InfoText(document, property);
    if (url.IsEmpty()) return url;
    // The media folder lies beside the document and shares its base name: "/a/scene.abc" gives
    // "/a/scene.krm/". Without media the result is "/a/".
    if (media) return WithSlash(KrzPathClean(KrzPathChangeExtension(url.Text(), ".krm").Text()));
    return WithSlash(KrzPathClean((KrzPathGetFolderName(url.Text()) + "/").Text()));
}

} // namespace

// --- Locations --------------------------------------------------------------------------------

KrzXRefManager::~KrzXRefManager()
{
    // The entries are reached through the array, so they are deleted before its storage is
    // released.
    Clear();
    mEntries.Free();
}

// Case-sensitive search; -1 for a null or unknown name. SetEntry looks here before adding, which
// keeps names unique.
int KrzXRefManager::IndexOf(const char* name) const
{
    if (name == nullptr) return -1;
    for (int i = 0; i < mEntries.GetCount(); ++i)
        if (std::strcmp(mEntries[i]->name.Text(), name) == 0) return i;
    return -1;
}

// Adds an entry or rewrites the text and path of the one with that name. A rewritten entry keeps
// its place and with it its priority in lookups.
bool KrzXRefManager::SetEntry(const char* name, const char* text, const char* path)
{
    if (name == nullptr) return false;
    const int index = IndexOf(name);
    Entry* entry = index >= 0 ? mEntries[index] : detail::KrzIONew<Entry>();
    if (entry == nullptr) return false;
    if (index < 0) {
        if (mEntries.Add(entry) < 0) {
            // The array did not take the new entry, so nothing else would free it.
            detail::KrzIODelete(entry);
            return false;
        }
        entry->name = KrzString(name);
    }
    entry->text = KrzString(text != nullptr ? text : "");
    entry->path = KrzPathClean(path != nullptr ? path : "");
    return true;
}

bool KrzXRefManager::AddDocument(const KrzDocument* document)
{
    if (document == nullptr) return false;
    KrzString path = KrzDocumentEmbeddedUrlFolder(document);
    // Falls back to the source document's media folder, the ".krm" one, when no embedded folder is
    // recorded.
    if (path.IsEmpty()) path = KrzSrcDocumentUrlFolder(document, true);
    if (path.IsEmpty()) return false;
    return SetEntry(document->GetName(), "", path.Text());
}

bool KrzXRefManager::RemoveEntry(const char* name)
{
    const int index = IndexOf(name);
    if (index < 0) return false;
    detail::KrzIODelete(mEntries[index]);
    // Shifts the rest down instead of moving the last entry into the gap, because order is lookup
    // priority. Removing A from A, B, C gives B, C, C, and the resize drops the spare pointer.
    for (int i = index + 1; i < mEntries.GetCount(); ++i) mEntries[i - 1] = mEntries[i];
    mEntries.Resize(mEntries.GetCount() - 1);
    return true;
}

void KrzXRefManager::Clear()
{
    for (Entry* entry : mEntries) detail::KrzIODelete(entry);
    // Drops the pointers just deleted; the list can be filled again afterwards.
    mEntries.Resize(0);
}

const char* KrzXRefManager::GetEntryName(int i) const
{
    return i >= 0 && i < mEntries.GetCount() ? mEntries[i]->name.Text() : nullptr;
}

// The text belongs to the entry: do not keep the pointer past a SetEntry for the same name, a
// RemoveEntry or a Clear.
const char* KrzXRefManager::GetEntryPath(int i) const
{
    return i >= 0 && i < mEntries.GetCount() ? mEntries[i]->path.Text() : nullptr;
}

const char* KrzXRefManager::FindEntryPath(const char* name) const
{
    // An unknown name arrives as -1 and comes back as null through the range check.
    return GetEntryPath(IndexOf(name));
}

// --- Resolution -------------------------------------------------------------------------------

bool KrzXRefManager::FindInEntries(const char* url, KrzString& out) const
{
    if (url == nullptr) return false;
    if (!KrzPathIsRelative(url)) {
        // An absolute URL is not looked up in the entries; out receives its cleaned form whether
        // or not it exists.
        out = KrzPathClean(url);
        return KrzFileOrFolderExists(url);
    }
    for (const Entry* entry : mEntries) {
        const KrzString candidate = KrzPathBind(entry->path.Text(), url, false);
        if (KrzFileOrFolderExists(candidate.Text())) {
            out = KrzPathClean(candidate.Text());
            return true;
        }
    }
    // Second round with the bare file name: "tex/a.png" is tried below each entry, then "a.png"
    // is. The comparison ends the recursion, because a bare name equals its own file name.
    const KrzString fileName = KrzPathGetFileName(url, true);
    if (!fileName.IsEmpty() && std::strcmp(fileName.Text(), url) != 0) return FindInEntries(fileName.Text(), out);
    out = KrzPathClean(url);
    return false;
}

// Relative URLs are tried in the document's folders, then in the entries. Absolute ones are taken
// as they are if they exist, else searched for at a new place. On failure the result is false, and
// out still holds a text for a URL that was not empty.
bool KrzXRefManager::ResolveUrl(const char* url, const KrzDocument* document, KrzString& out) const
{
    if (url == nullptr || url[0] == '\0') {
        out.Clear();
        return false;
    }
    KrzString folders[5];
    if (document != nullptr) DocumentFolders(document, folders);
    if (KrzPathIsRelative(url)) {
        if (document == nullptr) return FindInEntries(url, out);
        for (const KrzString& folder : folders) {
            if (folder.IsEmpty()) continue;
            const KrzString candidate = KrzPathBind(folder.Text(), url, false);
            if (KrzFileOrFolderExists(candidate.Text())) {
                out = candidate;
                return true;
            }
        }
        return FindInEntries(url, out);
    }
    out = KrzString(url);
    if (KrzFileOrFolderExists(url)) return true;
    if (document == nullptr) return false;
    for (const KrzString& folder : folders) {
        if (folder.IsEmpty()) continue;
        KrzString found;
        // Rewrites the lost path relative to a document folder and looks for that in the entries.
        // With folder "/old/" and URL "/old/tex/a.png", "tex/a.png" is sought, and an entry "/new"
        // can yield "/new/tex/a.png".
        if (FindInEntries(KrzRelativePathFrom(folder.Text(), url).Text(), found)) {
            out = found;
            return true;
        }
    }
    out = KrzString(url);
    return false;
}

bool KrzXRefManager::GetResolvedUrl(const KrzProperty& property, int i, KrzString& out) const
{
    const KrzObject* owner = property.GetObject();
    const KrzDocument* document = owner != nullptr ? owner->GetDocument() : nullptr;
    // An index without a URL gives an empty text, which ResolveUrl answers with false and a
    // cleared out. Without an owner the document is null, and relative URLs are sought in the
    // entries alone.
    return ResolveUrl(KrzXRefUrlAt(property, i).Text(), document, out);
}

bool KrzXRefManager::FindFile(const char* name, const char* extension, const KrzDocument* document,
                              KrzString& out) const
{
    if (name == nullptr) return false;
    const char* ext = extension != nullptr && extension[0] == '.' ? extension + 1 : extension;
    // An absolute name is searched for in its own folder alone; document folders and entries are
    // not consulted.
    if (!KrzPathIsRelative(name)) return KrzFindFileInFolder(KrzPathGetFolderName(name).Text(), KrzPathGetFileName(name, true).Text(), ext, out);
    if (document != nullptr && document->GetDocumentInfo() != nullptr) {
        KrzString folders[5];
        DocumentFolders(document, folders);
        for (const KrzString& folder : folders)
            if (!folder.IsEmpty() && KrzFindFileInFolder(folder.Text(), name, ext, out)) return true;
    }
    for (const Entry* entry : mEntries)
        if (KrzFindFileInFolder(entry->path.Text(), name, ext, out)) return true;
    return false;
}

// --- URL lists and folders --------------------------------------------------------------------

int KrzXRefUrlCountInText(const char* text)
{
    // Runs of '|' count as one separator, and those at either end add nothing: "a||b|" holds two
    // URLs.
    int count = 0;
    for (const char* p = text != nullptr ? text : ""; *p != '\0';) {
        while (*p == '|') ++p;
        if (*p == '\0') break;
        ++count;
        while (*p != '\0' && *p != '|') ++p;
    }
    return count;
}

// Splits exactly as the count does, so valid indices run from 0 to count - 1. In "a||b|" index 1
// gives "b"; a negative or too large index gives an empty text. The piece is returned as written,
// without path cleaning.
KrzString KrzXRefUrlTextAtInText(const char* text, int i)
{
    int index = 0;
    for (const char* p = text != nullptr ? text : ""; *p != '\0' && i >= 0;) {
        while (*p == '|') ++p;
        if (*p == '\0') break;
        const char* start = p;
        while (*p != '\0' && *p != '|') ++p;
        if (index++ == i) return KrzString(start, static_cast<std::size_t>(p - start));
    }
    return KrzString();
}

KrzString KrzXRefUrlAtInText(const char* text, int i)
{
    const KrzString url = KrzXRefUrlTextAtInText(text, i);
    return url.IsEmpty() ? url : KrzPathClean(url.Text());
}

int KrzXRefUrlCount(const KrzProperty& property)
{
    return KrzXRefUrlCountInText(property.GetString().Text());
}

KrzString KrzXRefUrlAt(const KrzProperty& property, int i)
{
    return KrzXRefUrlAtInText(property.GetString().Text(), i);
}

KrzString KrzXRefUrlTextAt(const KrzProperty& property, int i)
{
    return KrzXRefUrlTextAtInText(property.GetString().Text(), i);
}

bool KrzXRefUrlIsRelative(const KrzProperty& property, int i)
{
    return KrzPathIsRelative(KrzXRefUrlAt(property, i).Text());
}

bool KrzFileOrFolderExists(const char* path)
{
    return path != nullptr && path[0] != '\0' && (KrzFileExists(path) || KrzDirectoryExists(path));
}

bool KrzFindFileInFolder(const char* folder, const char* name, const char* extension, KrzString& out)
{
    if (name == nullptr) return false;
    // A folder part in the name moves to the folder side: "sub/wood" in "/t" scans "/t/sub/" for
    // names starting with "wood".
    const KrzString part = KrzPathGetFolderName(name);
    const KrzString joined = part.IsEmpty() ? KrzString(folder != nullptr ? folder : "")
                                            : KrzPathBind(folder != nullptr ? folder : "", part.Text(), false);
    const KrzString base = WithSlash(KrzPathGetFullPath(joined.Text()));
    const KrzString file = KrzPathGetFileName(name, true);
    const char* ext = extension != nullptr && extension[0] == '.' ? extension + 1 : extension;
    DIR* directory = opendir(base.Text());
    if (directory == nullptr) return false;
    KrzString best;
    while (const dirent* item = readdir(directory)) {
        const KrzString candidate = base + item->d_name;
        // Compares just the length of the wanted name, ignoring case, so "wood" matches "Wood.png"
        // and "wood2.png" alike.
        if (KrzStrNICmp(item->d_name, file.Text(), static_cast<std::size_t>(file.Length())) != 0) continue;
        // A null or empty extension accepts whatever the file has.
        if (ext != nullptr && ext[0] != '\0' && KrzStrICmp(KrzPathGetExtension(item->d_name).Text(), ext) != 0) continue;
        if (!KrzFileExists(candidate.Text())) continue;
        // Listing order is the file system's: the first in name order is taken.
        if (best.IsEmpty() || std::strcmp(candidate.Text(), best.Text()) < 0) best = candidate;
    }
    closedir(directory);
    if (best.IsEmpty()) return false;
    // Written on success alone; after a failed search the caller's text is unchanged.
    out = best;
    return true;
}

KrzString KrzRelativePathFrom(const char* folder, const char* path)
{
    // The closing slash marks the first path as a folder, so that its last part is not taken for a
    // file name.
    return KrzPathGetRelativePath(WithSlash(KrzPathClean(folder != nullptr ? folder : "")).Text(),
                                  KrzPathClean(path != nullptr ? path : "").Text());
}

KrzString KrzDocumentUrlFolder(const KrzDocument* document, bool media)
{
    return UrlFolder(document, "DocumentUrl", media);
}

KrzString KrzSrcDocumentUrlFolder(const KrzDocument* document, bool media)
{
    return UrlFolder(document, "SrcDocumentUrl", media);
}

KrzString KrzDocumentEmbeddedUrlFolder(const KrzDocument* document)
{
    const KrzString url = InfoText(document, "DocumentEmbeddedUrl");
    // This URL already names the folder, so no file name is cut off as in UrlFolder.
    return url.IsEmpty() ? url : WithSlash(KrzPathClean(url.Text()));
}

} // namespace krzsdk
