// The working lists of a version 6 write: the type counts of the "Definitions" section, the
// reference names of the "References" section, the objects moved out of sub-documents for the
// write, and a set of pointers. Entries are owned by their list; an allocation that fails leaves
// the list as it was and reports it (false or -1). Nothing throws.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/KrzRedBlackTree.h"
#include "foundation/KrzString.h"
#include "objects/KrzClassInfo.h"

#include <cstdint>

namespace krzsdk {

class KrzDocument;
class KrzObject;

// One type name of the "Definitions" section: the class of the first object counted under it,
// the count, whether that class is the object's compiled class, and whether the generic loop of
// the objects section writes its objects.
struct KrzObjectTypeCount {
    KrzString typeName;
    KrzClassInfo classId;
    std::int32_t count = 0;
    bool compiledClass = false;
    bool generic = true;
};

class KrzObjectTypeCountList {
public:
    KrzObjectTypeCountList() noexcept = default;
    virtual ~KrzObjectTypeCountList();
    KrzObjectTypeCountList(const KrzObjectTypeCountList&) = delete;
    KrzObjectTypeCountList& operator=(const KrzObjectTypeCountList&) = delete;

    // One more object of the type name (a new entry with count 1, the class and the flag);
    // false for an empty name or when memory is short.
    bool Add(const char* typeName, const KrzClassInfo& classId, bool compiledClass) noexcept;
    // Add with the file type name of the object's run-time class (ancestor fall-back).
    bool AddObject(const KrzObject* object) noexcept;
    // The first entry of exactly that name, or null.
    KrzObjectTypeCount* Find(const char* typeName) const noexcept;
    // The first entry of the name moves to the position; a negative position or one past the end
    // puts it last. An absent name changes nothing.
    void MoveTo(const char* typeName, int position) noexcept;
    int GetCount() const noexcept { return mEntries.GetCount(); }
    KrzObjectTypeCount* GetAt(int index) const noexcept;
    std::int32_t GetTotal() const noexcept { return mTotal; }
    void Clear() noexcept;

private:
    KrzArray<KrzObjectTypeCount*> mEntries;
    std::int32_t mTotal = 0;
};

// Referenced objects and their reference names ("Reference_1" ...) in section order.
class KrzReferenceNameList {
public:
    KrzReferenceNameList() noexcept = default;
    virtual ~KrzReferenceNameList();
    KrzReferenceNameList(const KrzReferenceNameList&) = delete;
    KrzReferenceNameList& operator=(const KrzReferenceNameList&) = delete;

    bool Add(const KrzObject* object, const char* name) noexcept;
    // The name of the first entry of the object, or null.
    const char* FindName(const KrzObject* object) const noexcept;
    int GetCount() const noexcept { return mEntries.GetCount(); }
    void Clear() noexcept;

private:
    struct Entry {
        const KrzObject* object;
        KrzString name;
    };
    KrzArray<Entry*> mEntries;
};

// Objects moved from their sub-documents into the written document for one write, with the
// sub-document, the previous and the new name.
class KrzSubDocumentRenameList {
public:
    KrzSubDocumentRenameList() noexcept = default;
    virtual ~KrzSubDocumentRenameList();
    KrzSubDocumentRenameList(const KrzSubDocumentRenameList&) = delete;
    KrzSubDocumentRenameList& operator=(const KrzSubDocumentRenameList&) = delete;

    bool Add(KrzObject* object, KrzDocument* subDocument, const char* previousName, const char* newName) noexcept;
    int GetCount() const noexcept { return mEntries.GetCount(); }
    KrzObject* GetObject(int index) const noexcept;
    KrzDocument* GetSubDocument(int index) const noexcept;
    const char* GetPreviousName(int index) const noexcept;
    const char* GetNewName(int index) const noexcept;
    // Moves every entry of the other list to the end of this one; the other list ends empty.
    // False (both lists as they were) when memory is short.
    bool AppendAll(KrzSubDocumentRenameList& other) noexcept;
    void Clear() noexcept;

private:
    struct Entry {
        KrzObject* object;
        KrzDocument* subDocument;
        KrzString previousName;
        KrzString newName;
    };
    KrzArray<Entry*> mEntries;
};

// An ordered set of pointers.
class KrzPointerSet {
public:
    // True when the pointer was inserted, false when it was present (or memory is short).
    bool InsertUnique(const void* pointer) noexcept { return mTree.Insert(pointer).inserted; }
    bool Contains(const void* pointer) const noexcept { return mTree.Find(pointer) != nullptr; }
    int GetCount() const noexcept { return mTree.GetCount(); }
    void Clear() noexcept { mTree.Clear(); }

private:
    KrzRedBlackTree<const void*> mTree;
};

} // namespace krzsdk
