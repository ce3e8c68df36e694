// Documents: KrzDocument (a collection that its members belong to, with its document information,
// take records, the name of its active animation stack and an optional content channel into which
// members off-load their content) and KrzLibrary; KrzScene is in KrzSceneClass.h. Documents may
// sit inside documents; every walk over enclosing or member documents stops at a document it has
// met. The manager keeps
// documents in a list of their own and destroys them before every other object.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/KrzStatus.h"
#include "foundation/KrzString.h"
#include "scene/scene/KrzCollection.h"

namespace krzsdk {

class KrzIOChannel;
class KrzDocumentInfo;
class KrzTakeInfo;
class KrzAnimEvaluator;
class KrzLocalizationManager;
class KrzObjectFilter;
namespace detail {
class KrzClassBlueprints;
KrzClassBlueprints* KrzManagerBlueprints(KrzManager* manager, bool make) noexcept;
}

class KrzDocument : public KrzCollection {
    KRZ_OBJECT_CLASS(KrzDocument, KrzCollection)

    // Object operations.
    KrzObject& Copy(const KrzObject& other) noexcept override;
    void ShrinkToFit() noexcept override;
    bool InitProperties(KrzObject* source) noexcept override;
    void DeclareProperties(bool buildingTemplate) noexcept override;
    void Destruct(bool recursive) noexcept override;
    // The document answers its own channel (null when none is set) instead of asking further.
    KrzIOChannel* GetContentPeripheral() const noexcept override { return mContentPeripheral; }
    void MoveToDocument(KrzDocument* document) noexcept override;
    // Refuses to connect a member that is already one.
    bool ConnectionNotify(KrzConnectNotification* notification) noexcept override;
    // Members are disconnected; the information is replaced by an empty one.
    bool Clear() noexcept override;
    virtual bool IsRootMember(const KrzObject* object) const noexcept;

    // Not owned; the channel must outlive its use by the document's members.
    void SetContentPeripheral(KrzIOChannel* channel) noexcept { mContentPeripheral = channel; }

    // Moves the document into `document` (null: out of its enclosing one). Refuses this document
    // and documents inside it; true when already there.
    bool SetEnclosingDocument(KrzDocument* document) noexcept;

    int GetRootMemberCount() const noexcept;
    int GetRootMemberCount(const KrzObjectFilter& filter) const noexcept;
    KrzObject* GetRootMember(int index) const noexcept;
    KrzObject* GetRootMember(const KrzObjectFilter& filter, int index) const noexcept;

    // Null also once the information was destroyed elsewhere.
    KrzDocumentInfo* GetDocumentInfo() const noexcept { return mDocumentInfo.Get(); }
    // Destroys the current information and owns the new one (which may be null). Information
    // owned by another document moves here (the other one forgets it); information that is also
    // a member is forgotten here when it goes with the members.
    void SetDocumentInfo(KrzDocumentInfo* info) noexcept;

    // Off-load and reload every member through the channel; the number done now.
    using KrzObject::LoadContent;
    using KrzObject::UnloadContent;
    int UnloadContent(KrzStatus* status) noexcept;
    int LoadContent(KrzStatus* status) noexcept;

    // Animation stacks among the members, by exact name.
    bool CreateAnimStack(const char* name, KrzStatus* status = nullptr) noexcept;
    bool DestroyAnimStack(const char* name) noexcept;
    bool HasAnimStack(const char* name) const noexcept;
    // Empties the array (freeing its strings), then one new string per member stack.
    void FillAnimStackNameArray(KrzArray<KrzString*>& names) const noexcept;
    static void FreeNameArray(KrzArray<KrzString*>& names) noexcept;

    // Gives every file texture, light node and binding-table description in the document a video
    // clip where it has none (done before writing). Running it again adds nothing.
    void CreateMissingVideos() noexcept;

    // Stores a copy of the record (replacing one of the same name) when a member stack has its
    // name, and applies it to that stack.
    bool SetTakeInfo(const KrzTakeInfo& takeInfo) noexcept;
    KrzTakeInfo* GetTakeInfo(const char* name) const noexcept;
    int GetTakeInfoCount() const noexcept { return mTakeInfos.GetCount(); }

    // Each empties the array and fills it without duplicates; returns the count.
    int GetReferencedDocuments(KrzArray<KrzDocument*>& documents) const noexcept;
    int GetReferencedObjects(const KrzDocument* referencedDocument, KrzArray<KrzObject*>& objects) const noexcept;
    int GetReferencingDocuments(KrzArray<KrzDocument*>& documents) const noexcept;
    int GetReferencingObjects(const KrzDocument* referencingDocument, KrzArray<KrzObject*>& objects) const noexcept;

    // "Outer::Inner::This", names without their name-space prefix.
    KrzString GetPathToRootDocument() const noexcept;
    // Outermost document first, this document last, then what the array held (unless cleared).
    void GetDocumentPath(KrzArray<KrzDocument*>& documents, bool clearFirst = true) const noexcept;

    KrzProperty SourceObject;
    KrzProperty ActiveAnimStackName;

protected:
    // Deletes every take record.
    void ClearTakeInfos() noexcept;

private:
    // A new, empty information record owned by the document alone (none when memory is short).
    void CreateDocumentInfo() noexcept;
    int TransferContent(bool unload, KrzStatus* status) noexcept;
    void ReferencedDocumentsInto(KrzArray<KrzDocument*>& out, KrzArray<const KrzDocument*>& seen) const noexcept;
    void ReferencedObjectsInto(const KrzDocument* target, KrzArray<KrzObject*>& out,
                               KrzArray<const KrzDocument*>& seen) const noexcept;
    void ReferencingDocumentsInto(KrzArray<KrzDocument*>& out, KrzArray<const KrzDocument*>& seen) const noexcept;
    void ReferencingObjectsInto(const KrzDocument* referencing, KrzArray<KrzObject*>& out,
                                KrzArray<const KrzDocument*>& seen) const noexcept;

    KrzArray<KrzTakeInfo*> mTakeInfos;
    KrzIOChannel* mContentPeripheral = nullptr;
    KrzHeldPointer<KrzDocumentInfo> mDocumentInfo;
};

// A document of reusable shading assets (lights, surface materials, textures, with what they
// depend on) that may hold child libraries. Its settings ("SystemLibrary", "LocalizationPrefix")
// live in its document information; its texts are looked up in an XLIFF catalogue found from the
// localisation prefix, made on first use and kept until the library goes.
class KrzLibrary : public KrzDocument {
    KRZ_OBJECT_CLASS(KrzLibrary, KrzDocument)

    // The document's construction, then "SystemLibrary" false and "LocalizationPrefix" empty in
    // the document information (also for a clone: a clone of a system library is not one).
    bool InitProperties(KrzObject* source) noexcept override;
    // The document's copy; the copy is no system library, as a library constructed anew is not.
    KrzObject& Copy(const KrzObject& other) noexcept override;
    // The catalogue leaves the manager's list and is destroyed, then the document's destruction.
    void Destruct(bool recursive) noexcept override;
    // The catalogue's text for the id when it holds one, else the inherited look-up.
    const char* Localize(const char* text, const char* defaultText = nullptr) const noexcept override;

    // The first destination object of class KrzLibrary; null when none.
    KrzLibrary* GetParentLibrary() const noexcept;
    // Any object becomes a member (no class test); the connection's result.
    bool AddChildLibrary(KrzObject* library) noexcept;
    bool RemoveChildLibrary(KrzObject* library) noexcept;
    int GetChildLibraryCount() const noexcept;
    // Null outside 0 ... count - 1.
    KrzLibrary* GetChildLibrary(int index) const noexcept;
    // Lights, surface materials and textures (derived classes too) only.
    bool AddAsset(KrzObject* object) noexcept;
    bool RemoveAsset(KrzObject* object) noexcept;
    int GetAssetCount() const noexcept;
    // The index-th member that is an asset; null when there are fewer.
    KrzObject* GetAsset(int index) const noexcept;

    // False without document information; otherwise the write's result.
    bool SetSystemLibrary(bool on) noexcept;
    bool IsSystemLibrary() const noexcept;
    void SetLocalizationPrefix(const char* prefix) noexcept;
    // "LocalizationPrefix" when set and not empty, else "KRZASSET"; empty without information.
    KrzString GetLocalizationPrefix() const noexcept;
    // The catalogue, made and loaded on the first call: named after the prefix, its files searched
    // among the library's search locations (name beginning with the prefix and "-", extension
    // "xlf"). It joins the manager's catalogues. Null when memory is short.
    KrzLocalizationManager* GetLocalization() const noexcept;

    // The container's members that pass the filter, with everything they depend on (255 levels,
    // implementations and binding tables left out), move into the library; with a "SrcDocumentUrl"
    // the files they refer to are copied into the folder beside it (".krm"). True when no member
    // passing the filter is left in the container. The default filter takes every member but
    // global settings and plain collections.
    bool TakeAssets(KrzObject* container, const KrzObjectFilter& filter) noexcept;
    bool TakeAssets(KrzObject* container) noexcept;
    // A reference clone of the object with its dependencies (same rule as TakeAssets) in the
    // container; the clone of the object, or null.
    KrzObject* CloneWithDependencies(KrzObject* object, KrzObject* container) noexcept;

private:
    friend class KrzScene;
    friend detail::KrzClassBlueprints* detail::KrzManagerBlueprints(KrzManager* manager, bool make) noexcept;

    void DestroyLocalization() noexcept;
    // The blueprints of the class templates an empty scene and its materials are made of (kept
    // by the manager's root library, which lives as long as the manager); made on first use when
    // `make` is set, null otherwise or when memory is short.
    detail::KrzClassBlueprints* GetClassBlueprints(bool make) noexcept;

    // Made on first use; logically part of the library's state, so the const look-ups make it.
    mutable KrzLocalizationManager* mLocalization = nullptr;
    detail::KrzClassBlueprints* mBlueprints = nullptr;
};

} // namespace krzsdk
