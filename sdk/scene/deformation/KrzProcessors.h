// The camera manipulator and the scene processors (external-reference copy, its user-library
// form, shader dependencies).
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/KrzString.h"
#include "objects/KrzObject.h"

namespace krzsdk {

class KrzBindingTable;

class KrzCameraManipulator : public KrzObject {
    KRZ_OBJECT_CLASS(KrzCameraManipulator, KrzObject)
};

// A walk over the members of a collection (the source objects of its root property): begin, each
// member handed to HandleObject, end. The walk is one level deep; a processor that wants nested
// collections applies itself to them from its HandleObject.
class KrzProcessor : public KrzObject {
    KRZ_OBJECT_CLASS(KrzProcessor, KrzObject)

    // BeginCollection; when it agrees, HandleCollection, then EndCollection (its answer ignored).
    // The result of HandleCollection, false when BeginCollection refused. The collection must exist.
    bool ApplyToCollection(KrzObject* collection) noexcept;
    // Exactly HandleObject.
    bool ApplyToObject(KrzObject* object) noexcept { return HandleObject(object); }

    virtual bool BeginCollection(KrzObject* /*collection*/) noexcept { return true; }
    virtual bool EndCollection(KrzObject* /*collection*/) noexcept { return true; }
    virtual bool HandleObject(KrzObject* /*object*/) noexcept { return false; }
    // Counts the members once, then hands each to HandleObject by index (their answers ignored),
    // stopping at the first index that yields none; true.
    virtual bool HandleCollection(KrzObject* collection) noexcept;
};

class KrzProcessorXRefCopy : public KrzProcessor {
    KRZ_OBJECT_CLASS(KrzProcessorXRefCopy, KrzProcessor)
};

class KrzProcessorXRefCopyUserLibrary : public KrzProcessorXRefCopy {
    KRZ_OBJECT_CLASS(KrzProcessorXRefCopyUserLibrary, KrzProcessorXRefCopy)
};

// The processed shader files of one binding table: source path (byte for byte) to {copy, ""}.
// 30 buckets of singly linked chains, a new entry at the head of its chain; iteration visits the
// buckets from 0 and each chain from its head. That order is the order in which the copies of
// included files are listed, so the bucket count and the hash stay as they are.
class KrzShaderFileTable {
public:
    static constexpr int kBucketCount = 30;
    struct Entry {
        KrzString key;
        KrzString copy;
        KrzString extra;
        Entry* next;
    };

    KrzShaderFileTable() noexcept = default;
    KrzShaderFileTable(const KrzShaderFileTable&) = delete;
    KrzShaderFileTable& operator=(const KrzShaderFileTable&) = delete;
    ~KrzShaderFileTable() { Clear(); }

    // The fixed byte hash of the key modulo 30.
    static int BucketOf(const char* key) noexcept;
    // Null when absent.
    const Entry* Find(const char* key) const noexcept;
    // Adds at the head of the key's chain (a present key is not looked for); false when memory is
    // short.
    bool Add(const char* key, const char* copy, const char* extra = "") noexcept;
    void Clear() noexcept;
    int GetCount() const noexcept { return mCount; }
    // Iteration order: null after the last entry.
    const Entry* First() const noexcept;
    const Entry* Next(const Entry* entry) const noexcept;

private:
    Entry* mBuckets[kBucketCount] = {};
    int mCount = 0;
};

// One include directive of a shader file: its text as in the file (from "#" through the closing
// delimiter), the resolved full path of the included file and a third, empty text.
struct KrzShaderInclude {
    KrzString directive;
    KrzString resolvedPath;
    KrzString extra;
};

// The include directives of one file in the order they occur (a repeated directive gives two
// records). Owns its records.
class KrzShaderIncludeList {
public:
    KrzShaderIncludeList() noexcept = default;
    KrzShaderIncludeList(const KrzShaderIncludeList&) = delete;
    KrzShaderIncludeList& operator=(const KrzShaderIncludeList&) = delete;
    ~KrzShaderIncludeList() { Clear(); }

    bool Add(const KrzString& directive, const KrzString& resolvedPath) noexcept;
    int GetCount() const noexcept { return mRecords.GetCount(); }
    const KrzShaderInclude& operator[](int index) const noexcept { return *mRecords[index]; }
    void Clear() noexcept;

private:
    KrzArray<KrzShaderInclude*> mRecords;
};

class KrzXRefManager;

// Gathers the shader files a binding table's "DescAbsoluteURL" lists, with everything they pull in
// with "#include", into one flat processing folder under the temporary folder, rewrites the
// directives in the copies to name the copies, and lists the copies in "DescAbsoluteURL". The
// folder is made fresh by the processor and removed when it is destroyed (unless
// "CleanupOnDestroy" is off). Shader files are read through a bounded buffer of 5 MiB.
class KrzProcessorShaderDependency : public KrzProcessor {
    KRZ_OBJECT_CLASS(KrzProcessorShaderDependency, KrzProcessor)

    void DeclareProperties(bool buildingTemplate) noexcept override;
    // "CleanupOnDestroy": the processing folder goes; then the object's step.
    void Destruct(bool recursive) noexcept override;
    // Binding tables only; every other object passes (true, nothing done).
    bool HandleObject(KrzObject* object) noexcept override;

    // The include directives of the file at `path`, resolved through `resolver`; false when the
    // file cannot be read, is larger than 5 MiB, or an include is not found (the records before it
    // stay in the list).
    virtual bool ScanIncludes(const char* path, KrzShaderIncludeList& list, KrzXRefManager* resolver) noexcept;
    // The source's text with every directive of the list replaced by an include of its copy in
    // double quotes, written to `copy`. False, `copy` untouched, when a record's file is not in the
    // processed-file table or the source cannot be read; false when `copy` cannot be written.
    virtual bool WriteRewrittenCopy(const char* source, const char* copy, const KrzShaderIncludeList& list) noexcept;

    // Every file listed in "DescAbsoluteURL" processed; false when it is empty or any file failed.
    bool ProcessBindingTable(KrzBindingTable* table) noexcept;
    // Copies one file (and what it includes) into the processing folder once.
    bool ProcessShaderFile(const char* path) noexcept;
    // Deletes the processing folder when this processor made it, and empties "RootProcessPath".
    void RemoveProcessFolder() noexcept;

    const KrzShaderFileTable& GetProcessedFiles() const noexcept { return mProcessed; }

    KrzProperty RootProcessPath;
    KrzProperty CleanupOnDestroy;
    KrzProperty AdditionalIncludePaths;

private:
    // Includes nested deeper than this fail instead of recursing further.
    static constexpr int kMaxIncludeDepth = 256;

    KrzXRefManager* Resolver() noexcept;
    bool PrepareProcessFolder() noexcept;
    bool ProcessShaderFileAt(const char* path, int depth) noexcept;

    // Owns the resolver (from KrzMalloc); frees it when it goes.
    struct ResolverHolder {
        ResolverHolder() noexcept = default;
        ResolverHolder(const ResolverHolder&) = delete;
        ResolverHolder& operator=(const ResolverHolder&) = delete;
        ~ResolverHolder();
        KrzXRefManager* resolver = nullptr;
    };

    KrzShaderFileTable mProcessed;
    ResolverHolder mResolver;
    // The processing folder this processor created; only that one is ever deleted.
    KrzString mMadeFolder;
};

} // namespace krzsdk
