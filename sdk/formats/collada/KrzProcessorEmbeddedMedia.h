// KrzProcessorEmbeddedMedia: the scene processor that collects the media files a document's objects
// refer to through "XRefUrl" properties, for the embedded-files section of native files. Each URL
// entry that the manager's external-reference manager resolves is filed under its full path with
// the URL text last seen for it and the objects, properties and entry indices that refer to it.
// Properties whose hierarchical names are in the skipped set are passed over. Collections met as
// objects are walked too (each once per walk, however deep or looped).
#pragma once

#include "foundation/KrzRedBlackTree.h"
#include "foundation/KrzString.h"
#include "scene/deformation/KrzProcessors.h"

#include <cstdint>

namespace krzsdk {

class KrzTextList;

// One reference of an object to a file: the property's hierarchical name and the URL entry index.
struct KrzEmbeddedMediaUse {
    KrzString property;
    std::int32_t urlIndex = 0;
    int Compare(const KrzEmbeddedMediaUse& other) const noexcept;
};

using KrzEmbeddedMediaUses = KrzRedBlackTree<KrzEmbeddedMediaUse>;

// A collected file: its URL text as the last referring property stored it, and its users.
class KrzEmbeddedMediaFile {
public:
    KrzEmbeddedMediaFile() noexcept = default;
    ~KrzEmbeddedMediaFile();
    KrzEmbeddedMediaFile(const KrzEmbeddedMediaFile&) = delete;
    KrzEmbeddedMediaFile& operator=(const KrzEmbeddedMediaFile&) = delete;

    // The uses of an object (by identity), made when missing; null when memory is short.
    KrzEmbeddedMediaUses* UsesOf(KrzObject* object) noexcept;

    KrzString url;
    KrzMap<KrzObject*, KrzEmbeddedMediaUses*> users;
};

using KrzEmbeddedMediaFiles = KrzMap<KrzString, KrzEmbeddedMediaFile*>;

class KrzProcessorEmbeddedMedia : public KrzProcessor {
    KRZ_OBJECT_CLASS_BASE(KrzProcessorEmbeddedMedia, KrzProcessor)

    static KrzObject* Allocate(KrzManager* manager, const char* name, KrzObject* source) noexcept;
    // Registers the class when needed; the texts of `skipped` (null: none) fill the skipped set.
    // Null when the manager cannot create the processor.
    static KrzProcessorEmbeddedMedia* Create(KrzManager* manager, const char* name,
                                             const KrzTextList* skipped = nullptr) noexcept;

    // Collects the object's references; a collection's members (and theirs) follow. True.
    bool HandleObject(KrzObject* object) noexcept override;

    // By full path, in path order.
    const KrzEmbeddedMediaFiles& GetFiles() const noexcept { return mFiles.map; }
    const KrzEmbeddedMediaFile* FindFile(const char* fullPath) const noexcept;
    const KrzRedBlackTree<KrzString>& GetSkipped() const noexcept { return mSkipped; }
    void AddSkipped(const char* propertyName) noexcept;

private:
    // Owns the file records.
    struct Files {
        Files() noexcept = default;
        ~Files();
        Files(const Files&) = delete;
        Files& operator=(const Files&) = delete;
        KrzEmbeddedMediaFile* FindOrAdd(const KrzString& path) noexcept;
        KrzEmbeddedMediaFiles map;
    };

    void CollectReferences(KrzObject* object) noexcept;

    Files mFiles;
    KrzRedBlackTree<KrzString> mSkipped;
};

} // namespace krzsdk
