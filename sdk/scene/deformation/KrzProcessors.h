// The camera manipulator and the scene processors: the processor walk, the external-reference copy
// and its user-library form, and the shader dependencies.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/KrzRedBlackTree.h"
#include "foundation/KrzString.h"
#include "foundation/KrzTime.h"
#include "foundation/math/KrzMatrix.h"
#include "foundation/math/KrzVector.h"
#include "objects/KrzObject.h"

#include <cstdint>

namespace krzsdk {

class KrzBindingTable;
class KrzCamera;
class KrzDocument;
class KrzNode;

// ---------------------------------------------------------------------------------------------
// Camera manipulator

enum class KrzCameraManipulatorAction : std::int32_t { None = 0, Orbit = 1, Dolly = 2, Pan = 3, FreePan = 4 };

// Drives the camera connected to "Camera" from viewport input. Actions, framing and picking move
// a destination view; Update brings the camera there (smoothly, or at once), writing the local
// transforms of the camera's node, target node and up node and the camera's "InterestPosition"
// and "OrthoZoom". Nothing is ever written as a non-finite value. Never saved to files.
class KrzCameraManipulator : public KrzObject {
    KRZ_OBJECT_CLASS(KrzCameraManipulator, KrzObject)

    bool InitProperties(KrzObject* source) noexcept override;
    void DeclareProperties(bool buildingTemplate) noexcept override;
    // Puts the camera back first when "Restore" is set.
    void Destruct(bool recursive) noexcept override;
    // Refuses a camera whose roll, or whose node's (or an ancestor's) transform, is animated.
    bool ConnectionNotify(KrzConnectNotification* notification) noexcept override;
    // A change of "Camera": the old camera restored ("Restore"), the new one saved, aligned, Reset.
    bool PropertyNotify(int code, const KrzProperty& property) noexcept override;

    // An action from the pointer position (an orbit on an orthographic camera pans with dolly).
    void Begin(int action, float x, float y) noexcept;
    // The pointer at (x, y, z): moves of at most 1e-6 accumulate; non-finite positions are ignored.
    void Notify(float x, float y, float z = 0.0f) noexcept;
    void End() noexcept { mAction = KrzCameraManipulatorAction::None; }
    KrzCameraManipulatorAction GetCurrentAction() const noexcept { return mAction; }
    // Begin at (0, 0), one Notify with the deltas, End.
    void Action(int action, float dx, float dy, float dz = 0.0f) noexcept;
    // Moves the camera toward the destination; writes nothing when it is there.
    void Update(const KrzTimeValue& timeStep) noexcept;
    // The destination framing the shown (and, for FrameSelected, selected) nodes of the
    // manipulator's scene; false without camera, scene or such nodes.
    bool FrameAll(const KrzTimeValue& time = KrzTimeValue(KrzTimeValue::InfiniteTicks)) noexcept;
    bool FrameSelected(const KrzTimeValue& time = KrzTimeValue(KrzTimeValue::InfiniteTicks)) noexcept;
    // The interest moved onto the nearest mesh hit under the viewport point.
    void PickInterest(float x, float y, bool cullBackFaces,
                      const KrzTimeValue& time = KrzTimeValue(KrzTimeValue::InfiniteTicks)) noexcept;
    // No action; the destination is the camera's current view.
    void Reset() noexcept;
    // Rows 0-2: the unit direction from the interest to the position, the up direction made
    // orthogonal to it, and their cross product; the distance. A degenerate up gives another
    // orthogonal frame. 0 and zero rows without a camera.
    double ComputeOrientation(KrzMatrix& out, const KrzVector4& position, const KrzVector4& interest,
                              const KrzVector4& up) const noexcept;

    // The camera view (see the class comment); null or zero vectors where a part is missing.
    KrzCamera* GetCamera() const noexcept;
    KrzNode* GetCameraNode() const noexcept;
    KrzNode* GetTargetNode() const noexcept;
    KrzNode* GetUpNode() const noexcept;
    KrzVector4 GetCameraPosition() const noexcept;
    void SetCameraPosition(const KrzVector4& position) noexcept;
    KrzVector4 GetCameraRotation() const noexcept;
    void SetCameraRotation(const KrzVector4& rotation) noexcept;
    KrzVector4 GetCameraInterest() const noexcept;
    void SetCameraInterest(const KrzVector4& interest) noexcept;
    KrzVector4 GetUpNodePosition() const noexcept;
    void SetUpNodePosition(const KrzVector4& position) noexcept;
    KrzMatrix GetCameraOrientation() const noexcept;
    void SetCameraOrientation(const KrzMatrix& orientation) noexcept;

    // The destination view.
    const KrzVector4& GetDestinationPosition() const noexcept { return mDestinationPosition; }
    const KrzVector4& GetDestinationInterest() const noexcept { return mDestinationInterest; }
    const KrzVector4& GetDestinationUpPosition() const noexcept { return mDestinationUp; }
    const KrzMatrix& GetDestinationOrientation() const noexcept { return mDestinationOrientation; }
    double GetDestinationZoom() const noexcept { return mDestinationZoom; }

    KrzProperty Camera;
    KrzProperty ViewportWidth;
    KrzProperty ViewportHeight;
    KrzProperty Smooth;
    KrzProperty SmoothSpeed;
    KrzProperty InvertX;
    KrzProperty InvertY;
    KrzProperty Restore;

private:
    bool IsOrthographic() const noexcept;
    bool Frame(bool selectedOnly, const KrzTimeValue& time) noexcept;
    KrzVector4 Fit(const KrzVector4& low, const KrzVector4& high, const KrzVector4& centre, const KrzVector4& moved,
                   const KrzTimeValue& time) noexcept;
    void Align() noexcept;
    void SaveView() noexcept;
    void RestoreView() noexcept;

    KrzCameraManipulatorAction mAction = KrzCameraManipulatorAction::None;
    float mStartPoint[3] = {0.0f, 0.0f, 0.0f};
    float mLastPoint[3] = {0.0f, 0.0f, 0.0f};
    KrzVector4 mStartPosition{0.0, 0.0, 0.0, 0.0};
    KrzVector4 mAxes[3] = {{0.0, 0.0, 0.0, 0.0}, {0.0, 0.0, 0.0, 0.0}, {0.0, 0.0, 0.0, 0.0}};
    bool mUpsideDown = false;
    double mDestinationZoom = 0.0;
    KrzVector4 mDestinationPosition{0.0, 0.0, 0.0, 0.0};
    KrzVector4 mDestinationInterest{0.0, 0.0, 0.0, 0.0};
    KrzVector4 mDestinationUp{0.0, 0.0, 0.0, 0.0};
    KrzMatrix mDestinationOrientation;
    KrzVector4 mSavedPosition{0.0, 0.0, 0.0, 0.0};
    KrzVector4 mSavedRotation{0.0, 0.0, 0.0, 0.0};
    KrzVector4 mSavedInterest{0.0, 0.0, 0.0, 0.0};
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
