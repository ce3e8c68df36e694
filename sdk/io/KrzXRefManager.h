// KrzXRefManager: the manager's list of named folders ("locations") and the rules that turn a URL
// found in a document into an existing path: the document's own folders first, the locations
// after them. Also the free helpers on "|"-separated URL lists and on folders. Lookups report
// nothing: they answer false and leave the best guess (the cleaned URL) in the output.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/KrzString.h"

namespace krzsdk {

class KrzDocument;
class KrzProperty;

class KrzXRefManager {
public:
    KrzXRefManager() noexcept = default;
    virtual ~KrzXRefManager();
    KrzXRefManager(const KrzXRefManager&) = delete;
    KrzXRefManager& operator=(const KrzXRefManager&) = delete;

    // Search locations, in the order added. AddLocation replaces the folder of the location of
    // that name (keeping its place) or appends one; the folder is stored cleaned.
    bool AddLocation(const char* name, const char* folder) { return SetEntry(name, "", folder); }
    // Removes the first location of that name (the others keep their order); false when none.
    bool RemoveLocation(const char* name) { return RemoveEntry(name); }
    void ClearLocations() { Clear(); }
    // A relative name joined with each location's folder in order, the first existing file or
    // folder (cleaned) winning; then the name's file name alone the same way. An absolute name
    // is found when it exists. False when nothing exists: `out` is then the cleaned name.
    bool FindInLocations(const char* name, KrzString& out) const { return FindInEntries(name, out); }

    // The same under the entry names; an entry also carries an extension text.
    bool SetEntry(const char* name, const char* text, const char* path);
    bool SetEntry(const char* name, const char* path) { return SetEntry(name, "", path); }
    // The document under its name, at its embedded folder or else its source document folder.
    bool AddDocument(const KrzDocument* document);
    // Removes the first entry of that name; the others keep their order.
    bool RemoveEntry(const char* name);
    void Clear();
    int GetEntryCount() const noexcept { return mEntries.GetCount(); }
    int GetUrlCount() const noexcept { return GetEntryCount(); }
    // Null when i is out of range.
    const char* GetEntryName(int i) const;
    const char* GetEntryPath(int i) const;
    const char* FindEntryPath(const char* name) const;

    bool FindInEntries(const char* url, KrzString& out) const;
    bool ResolveUrl(const char* url, const KrzDocument* document, KrzString& out) const;
    // URL i of the property's list, resolved with the document of the property's owner.
    bool GetResolvedUrl(const KrzProperty& property, int i, KrzString& out) const;
    bool FindFile(const char* name, const char* extension, const KrzDocument* document, KrzString& out) const;

private:
    struct Entry {
        KrzString name;
        KrzString text;
        KrzString path;
    };
    int IndexOf(const char* name) const;

    KrzArray<Entry*> mEntries;
};

// URL lists: a text of URLs separated by "|" (runs of "|" count as one), numbered from 0.
int KrzXRefUrlCount(const KrzProperty& property);
int KrzXRefUrlCountInText(const char* text);
// URL i cleaned; empty when out of range.
KrzString KrzXRefUrlAt(const KrzProperty& property, int i);
KrzString KrzXRefUrlAtInText(const char* text, int i);
// URL i as the list holds it (not cleaned); empty when out of range.
KrzString KrzXRefUrlTextAt(const KrzProperty& property, int i);
KrzString KrzXRefUrlTextAtInText(const char* text, int i);
bool KrzXRefUrlIsRelative(const KrzProperty& property, int i);

bool KrzFileOrFolderExists(const char* path);
// The first file (in name order) of folder/<folder part of name> whose name begins with the file
// name of `name` and whose extension is `extension` (both without regard to case; any extension
// when none is given).
bool KrzFindFileInFolder(const char* folder, const char* name, const char* extension, KrzString& out);
KrzString KrzRelativePathFrom(const char* folder, const char* path);

// The folders of a document's information ("DocumentUrl", "SrcDocumentUrl", "DocumentEmbeddedUrl"),
// each ending in a separator; empty when the property is empty or there is no information.
KrzString KrzDocumentUrlFolder(const KrzDocument* document, bool media);
KrzString KrzSrcDocumentUrlFolder(const KrzDocument* document, bool media);
KrzString KrzDocumentEmbeddedUrlFolder(const KrzDocument* document);

} // namespace krzsdk
