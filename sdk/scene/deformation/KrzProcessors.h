// The camera manipulator and the scene processors: the processor walk, the external-reference copy
// and its user-library form, and the shader dependencies.
#pragma once

#include "foundation/KrzRedBlackTree.h"
#include "foundation/KrzString.h"
#include "objects/KrzObject.h"

namespace krzsdk {

class KrzDocument;

class KrzCameraManipulator : public KrzObject {
    KRZ_OBJECT_CLASS(KrzCameraManipulator, KrzObject)
};

// ---------------------------------------------------------------------------------------------
// Processor base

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
    bool ProcessObject(KrzObject* object) noexcept { return ApplyToObject(object); }

    virtual bool BeginCollection(KrzObject* /*collection*/) noexcept { return true; }
    virtual bool EndCollection(KrzObject* /*collection*/) noexcept { return true; }
    virtual bool HandleObject(KrzObject* /*object*/) noexcept { return false; }
    // Counts the members once, then hands each to HandleObject by index (their answers ignored),
    // stopping at the first index that yields none; true.
    virtual bool HandleCollection(KrzObject* collection) noexcept;
};

// ---------------------------------------------------------------------------------------------
// External-reference copying

// Told of each file location that the resolver could not find; implemented and owned by callers.
class KrzXRefMissingFileHandler {
public:
    virtual ~KrzXRefMissingFileHandler() = default;
    virtual void OnMissingFile(const KrzString& url, const KrzProperty& property) = 0;
};

// The texts that rewritten properties held before their first rewrite: per owner object (by
// identity), per property (by hierarchical name, byte by byte). The first text recorded for a
// property stays. An object destroyed after it was recorded leaves the record with its entries
// (each recorded object is watched through its event handler list), so nothing here ever reaches
// a freed object.
class KrzUpdatedPropertyMap {
public:
    struct Entry {
        KrzProperty property;
        KrzString previous;
    };
    using Properties = KrzMap<KrzString, Entry>;

    KrzUpdatedPropertyMap() noexcept = default;
    ~KrzUpdatedPropertyMap();
    KrzUpdatedPropertyMap(const KrzUpdatedPropertyMap&) = delete;
    KrzUpdatedPropertyMap& operator=(const KrzUpdatedPropertyMap&) = delete;

    // Records the text unless the property is recorded already; false when memory ran short or
    // the property has no owner.
    bool Record(const KrzProperty& property, const KrzString& previous) noexcept;
    // The recorded properties of a live object; null when none are.
    const Properties* Find(const KrzObject* object) const noexcept;
    int GetObjectCount() const noexcept { return mObjects.GetCount(); }
    // Calls visit(object, entry) for every object in identity order and every property in name order.
    template <typename Visit>
    void ForEach(Visit&& visit) const noexcept
    {
        for (auto* node = mObjects.GetFirst(); node != nullptr; node = mObjects.GetNext(node)) {
            const Properties& properties = node->element.value->properties;
            for (auto* entry = properties.GetFirst(); entry != nullptr; entry = properties.GetNext(entry))
                visit(node->element.key, entry->element.value);
        }
    }

private:
    class Watch;
    struct Object {
        Properties properties;
        Watch* watch = nullptr;  // in the object's handler list; tells us when the object goes
    };
    void Forget(KrzObject* object) noexcept;

    KrzMap<KrzObject*, Object*> mObjects;
};

// Copies the files that "XRefUrl" properties name into OutputDirectory and rewrites each property
// to the list of the copies, relative to that folder. Nothing is ever written outside it.
class KrzProcessorXRefCopy : public KrzProcessor {
    KRZ_OBJECT_CLASS(KrzProcessorXRefCopy, KrzProcessor)

    bool InitProperties(KrzObject* source) noexcept override;
    void DeclareProperties(bool buildingTemplate) noexcept override;

    // Creates the output folder with its missing parents; false (nothing visited) when it cannot.
    bool BeginCollection(KrzObject* collection) noexcept override;
    bool EndCollection(KrzObject* collection) noexcept override;
    // Every candidate property of the object, depth first, goes through CopyPropertyFiles. True.
    bool HandleObject(KrzObject* object) noexcept override;
    // A property of the data type "XRefUrl" with a text.
    virtual bool IsCopyCandidate(KrzObject* object, const KrzProperty& property) noexcept;

    // Copies the files of one property and rewrites it; failures are messages. True.
    bool CopyPropertyFiles(const KrzProperty& property) noexcept;
    // ForceCopy, or the destination is missing or differs from the source in time or size.
    bool NeedsCopy(const char* destination, const char* source) const noexcept;

    const KrzUpdatedPropertyMap& GetUpdatedProperties() const noexcept { return mUpdated; }
    // Puts every recorded text back (objects in identity order, properties in name order); objects
    // destroyed since are passed over. The record stays as it is.
    void RevertUpdatedProperties() noexcept;

    KrzProperty OutputDirectory;
    KrzProperty UpdateProperties;
    KrzProperty TrackUpdatedProperties;
    KrzProperty ForceCopy;
    KrzProperty CopyFileTimes;

    // Set by the caller after creation; never owned, cleared in clones.
    KrzXRefMissingFileHandler* mMissingFileHandler = nullptr;

private:
    void ReportCopyFailure(const KrzProperty& property, const KrzString& source, const KrzString& destination) noexcept;

    KrzUpdatedPropertyMap mUpdated;
};

// The variant that runs when objects move into an asset library: it chooses which references
// are worth copying.
class KrzProcessorXRefCopyUserLibrary : public KrzProcessorXRefCopy {
    KRZ_OBJECT_CLASS(KrzProcessorXRefCopyUserLibrary, KrzProcessorXRefCopy)

    void DeclareProperties(bool buildingTemplate) noexcept override;
    bool IsCopyCandidate(KrzObject* object, const KrzProperty& property) noexcept override;

    // A library document whose information has "SystemLibrary" set.
    static bool IsSystemLibrary(const KrzDocument* document) noexcept;

    KrzProperty CopyAllAssets;
    KrzProperty CopyExternalAssets;
    KrzProperty CopyAbsoluteUrlAssets;
};

// ---------------------------------------------------------------------------------------------
// Shader dependencies

class KrzProcessorShaderDependency : public KrzProcessor {
    KRZ_OBJECT_CLASS(KrzProcessorShaderDependency, KrzProcessor)
};

} // namespace krzsdk
