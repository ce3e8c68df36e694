// Libraries: membership of assets and child libraries, the settings kept in the document
// information, the localisation catalogue, taking assets from a container and cloning with
// dependencies.
#include "foundation/KrzLocalization.h"
#include "foundation/KrzPath.h"
#include "foundation/KrzSystem.h"
#include "io/KrzXRefManager.h"
#include "objects/KrzDataType.h"
#include "objects/KrzManager.h"
#include "objects/KrzObjectFilter.h"
#include "scene/deformation/KrzProcessors.h"
#include "scene/scene/KrzCloneMap.h"
#include "scene/scene/KrzCollection.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzGlobalSettings.h"
#include "scene/scene/KrzImplementationCriteriaFilter.h"
#include "scene/scene/KrzSceneObjects.h"
#include "scene/scene/KrzShading.h"
#include "scene/scene/detail/KrzClassBlueprint.h"

#include <cstring>
#include <new>

namespace krzsdk {

namespace {

using Built = KrzBuiltInDataType;

// Treats a library as a document whose root property holds its assets and child libraries as
// connected sources, so membership calls work on connections and no separate list is kept. Two
// settings live as properties of the document information. GetLocalization builds the catalogue
// manager on first use from the prefix setting, and Localize asks it before falling back to the
// document. TakeAssets and CloneWithDependencies share one dependency filter and depth: the first
// moves what it collects out of a container, the second clones it. Destruct frees what the library
// built for itself before the document is taken down.
constexpr const char* kSystemLibrary = "SystemLibrary";
constexpr const char* kLocalizationPrefix = "LocalizationPrefix";
constexpr const char* kDefaultPrefix = "KRZASSET";
// Shared by TakeAssets and CloneWithDependencies. In CollectDependencies an object found at level
// 255 is still added, but its own sources are not followed.
constexpr int kDependencyDepth = 255;

// Without a document information the result is an empty property, which Copy and IsSystemLibrary
// catch with IsValid.
KrzProperty SettingOf(const KrzDocumentInfo* info, const char* name) noexcept
{
    return info ? info->FindProperty(name, true) : KrzProperty();
}

// Creates the property without looking for one of the same name, so the setters call SettingOf
// first and come here when it found none.
KrzProperty MakeSetting(KrzDocumentInfo* info, const char* name, Built type) noexcept
{
    return KrzProperty::Create(info, KrzGetBuiltInDataType(type), name, "", true);
}

// Every object but implementations and binding tables (derived classes included).
KrzObjectFilter DependencyFilter() noexcept
{
    const KrzObjectFilter excluded = KrzObjectFilter::ObjectClass(KrzImplementation::ClassId)
                                         .Or(KrzObjectFilter::ObjectClass(KrzBindingTable::ClassId));
    return KrzObjectFilter::ObjectClass(KrzObject::ClassId).And(excluded.Not());
}

int CountMembers(KrzObject* container, const KrzObjectFilter& filter) noexcept
{
    return container->GetRootProperty().GetSourceObjectCount(filter);
}

// Adds to `set` what `object` depends on: the objects connected as sources of any of its
// properties (or owning a source property), through `filter`, up to `depth` levels. Each object is
// walked once; the walk keeps its own stack, so a long chain cannot exhaust the call stack.
void CollectDependencies(KrzCopySet& set, KrzObject* object, const KrzCopyEntry& entry, const KrzObjectFilter& filter,
                         int depth) noexcept
{
    // The level counts the connections followed from the starting object, which is itself at level
    // 0.
    struct Pending {
        KrzObject* object;
        int level;
    };
    KrzArray<Pending> stack;
    if (stack.Add(Pending{object, 0}) < 0) return;
    while (stack.GetCount() > 0) {
        const Pending current = stack.RemoveLast();
        // An object at the last level stays in the set but is not expanded: with a depth of 1,
        // just the direct sources of the start are added.
        if (current.level >= depth) continue;
        bool failed = false;
        const auto visit = [&](const KrzProperty& property) {
            const int sources = property.GetSourceCount();
            for (int i = 0; i < sources && !failed; ++i) {
                KrzObject* source = property.GetSource(i).GetObject();
                if (!source || !filter.Evaluate(source->GetRootProperty().GetHandle())) continue;
                // Membership in the set doubles as the visited mark and ends cycles: if A uses B
                // and B uses A, A is already present when B is walked, provided the caller
                // inserted A first.
                if (KrzCopySetFind(set, source)) continue;
                failed = !KrzCopySetInsert(set, source, entry) || stack.Add(Pending{source, current.level + 1}) < 0;
            }
        };
        // Connections between whole objects sit on the root property; the loop below takes those
        // made to the object's individual properties.
        visit(current.object->GetRootProperty());
        for (KrzProperty property = current.object->GetFirstProperty(); property.IsValid() && !failed;
             property = current.object->GetNextProperty(property)) {
            visit(property);
        }
        if (failed) return;
    }
}

} // namespace

// The base call comes first because the settings are stored in the document information. If there
// is none yet, no setting is made here, and the setters create theirs later.
bool KrzLibrary::InitProperties(KrzObject* source) noexcept
{
    if (!KrzDocument::InitProperties(source)) return false;
    mLocalization = nullptr;
    if (KrzDocumentInfo* info = GetDocumentInfo()) {
        MakeSetting(info, kSystemLibrary, Built::Bool).SetBool(false);
        MakeSetting(info, kLocalizationPrefix, Built::KString).SetString(KrzString());
    }
    return true;
}

// Copies between objects of the same class; otherwise the target is left unchanged. The system
// flag is cleared afterwards, so the copy of a system library does not count as one itself.
KrzObject& KrzLibrary::Copy(const KrzObject& other) noexcept
{
    if (&other == this || GetClassInfo() != other.GetClassInfo()) return *this;
    KrzDocument::Copy(other);
    KrzProperty system = SettingOf(GetDocumentInfo(), kSystemLibrary);
    if (system.IsValid()) system.SetBool(false);
    return *this;
}

// The manager is told before the memory goes, since it was handed this pointer in GetLocalization.
// The object was built with placement new on KrzMalloc memory, hence the explicit destructor and
// KrzFree. With the pointer null again, a second call does nothing and GetLocalization can build a
// new one.
void KrzLibrary::DestroyLocalization() noexcept
{
    if (!mLocalization) return;
    if (KrzManager* manager = GetManager()) manager->RemoveLocalization(mLocalization);
    mLocalization->~KrzLocalizationManager();
    KrzFree(mLocalization);
    mLocalization = nullptr;
}

// Releases the library's own objects while the document part is still intact, because
// DestroyLocalization needs GetManager.
void KrzLibrary::Destruct(bool recursive) noexcept
{
    DestroyLocalization();
    if (mBlueprints) {
        mBlueprints->~KrzClassBlueprints();
        KrzFree(mBlueprints);
        mBlueprints = nullptr;
    }
    KrzDocument::Destruct(recursive);
}

// With make false this is a plain query that may return null. With make true, null means the
// allocation failed, and the next call tries again.
detail::KrzClassBlueprints* KrzLibrary::GetClassBlueprints(bool make) noexcept
{
    if (mBlueprints || !make) return mBlueprints;
    void* memory = KrzMalloc(sizeof(detail::KrzClassBlueprints));
    if (memory) mBlueprints = ::new (memory) detail::KrzClassBlueprints();
    return mBlueprints;
}

// ---- Membership ----

KrzLibrary* KrzLibrary::GetParentLibrary() const noexcept
{
    // A child is a source of its parent's root property, so seen from the child the parent is a
    // destination. With several parents the first one is returned.
    return static_cast<KrzLibrary*>(GetDstObject(KrzLibrary::ClassId, 0));
}

bool KrzLibrary::AddChildLibrary(KrzObject* library) noexcept
{
    return library && GetRootProperty().ConnectSourceObject(library, 0);
}

bool KrzLibrary::RemoveChildLibrary(KrzObject* library) noexcept
{
    // Cuts the connection without destroying the library; RemoveAsset does the same for assets.
    return library && GetRootProperty().DisconnectSourceObject(library);
}

int KrzLibrary::GetChildLibraryCount() const noexcept
{
    return GetSrcObjectCount(KrzLibrary::ClassId);
}

KrzLibrary* KrzLibrary::GetChildLibrary(int index) const noexcept
{
    if (index < 0 || index >= GetChildLibraryCount()) return nullptr;
    return static_cast<KrzLibrary*>(GetSrcObject(KrzLibrary::ClassId, index));
}

bool KrzLibrary::AddAsset(KrzObject* object) noexcept
{
    return KrzIsLibraryAsset(object) && GetRootProperty().ConnectSourceObject(object, 0);
}

bool KrzLibrary::RemoveAsset(KrzObject* object) noexcept
{
    return object && GetRootProperty().DisconnectSourceObject(object);
}

// Counts with the same test and in the same order as GetAsset, so the valid indices there run from
// 0 to this count minus 1.
int KrzLibrary::GetAssetCount() const noexcept
{
    const KrzProperty root = GetRootProperty();
    const int members = root.GetSourceObjectCountAny();
    int count = 0;
    for (int i = 0; i < members; ++i) count += KrzIsLibraryAsset(root.GetSourceObjectAt(i)) ? 1 : 0;
    return count;
}

KrzObject* KrzLibrary::GetAsset(int index) const noexcept
{
    if (index < 0) return nullptr;
    const KrzProperty root = GetRootProperty();
    const int members = root.GetSourceObjectCountAny();
    for (int i = 0; i < members; ++i) {
        KrzObject* member = root.GetSourceObjectAt(i);
        // The index drops just for assets, as the first test short-circuits. With members asset A,
        // child library L that fails the test, asset B, GetAsset(1) lowers the index to 0 at A,
        // skips L and returns B.
        if (KrzIsLibraryAsset(member) && index-- == 0) return member;
    }
    return nullptr;
}

// ---- Settings ----

bool KrzLibrary::SetSystemLibrary(bool on) noexcept
{
    KrzDocumentInfo* info = GetDocumentInfo();
    if (!info) return false;
    KrzProperty setting = SettingOf(info, kSystemLibrary);
    // The property can be absent if the document information did not exist when InitProperties
    // ran.
    if (!setting.IsValid()) setting = MakeSetting(info, kSystemLibrary, Built::Bool);
    return setting.SetBool(on);
}

bool KrzLibrary::IsSystemLibrary() const noexcept
{
    const KrzProperty setting = SettingOf(GetDocumentInfo(), kSystemLibrary);
    return setting.IsValid() && setting.GetBool();
}

void KrzLibrary::SetLocalizationPrefix(const char* prefix) noexcept
{
    KrzDocumentInfo* info = GetDocumentInfo();
    if (!info) return;
    KrzProperty setting = SettingOf(info, kLocalizationPrefix);
    if (!setting.IsValid()) setting = MakeSetting(info, kLocalizationPrefix, Built::KString);
    setting.SetString(KrzString(prefix));
}

KrzString KrzLibrary::GetLocalizationPrefix() const noexcept
{
    const KrzDocumentInfo* info = GetDocumentInfo();
    if (!info) return KrzString();
    const KrzProperty setting = SettingOf(info, kLocalizationPrefix);
    KrzString prefix = setting.IsValid() ? setting.GetString() : KrzString();
    // An absent and an empty setting are treated alike: both read as the default prefix.
    return prefix.IsEmpty() ? KrzString(kDefaultPrefix) : prefix;
}

// ---- Localisation ----

KrzLocalizationManager* KrzLibrary::GetLocalization() const noexcept
{
    KrzManager* manager = GetManager();
    // Built on first request, even from this const method. A failed allocation returns null and
    // leaves the member null, so a later call can retry.
    if (!mLocalization) {
        void* memory = KrzMalloc(sizeof(KrzLocalizationManager));
        if (!memory) return nullptr;
        mLocalization = ::new (memory) KrzLocalizationManager();
        if (manager) manager->AddLocalization(mLocalization);
    }
    const KrzString prefix = GetLocalizationPrefix();
    // A non-empty prefix on the manager marks the search and scan as done. A setting changed after
    // that takes effect once DestroyLocalization has run and a new manager is built.
    if (prefix.IsEmpty() || !mLocalization->GetPrefix().IsEmpty()) return mLocalization;

    // The files are "<prefix>-<language>.xlf": the search text ends in exactly one "-".
    KrzString search = prefix;
    if (search.CharValueAt(static_cast<int>(search.Length()) - 1) != '-') search += "-";
    // The manager gets the bare name without trailing dashes: the setting "KRZASSET-" is searched
    // for as it is, while the name becomes "KRZASSET".
    KrzString name = KrzPathGetFileName(prefix, true);
    while (!name.IsEmpty() && name.CharValueAt(static_cast<int>(name.Length()) - 1) == '-')
        name = name.Prefix(name.Length() - 1);
    mLocalization->SetPrefix(name);
    KrzString found;
    KrzString folder;
    const KrzXRefManager* xref = manager ? manager->GetXRefManager() : nullptr;
    // If there is no manager or no file is found, the folder stays empty.
    if (xref && xref->FindFile(search, "xlf", this, found)) folder = KrzPathGetFolderName(found);
    mLocalization->SetFolder(folder);
    // Comes last because the scan depends on the prefix and folder set above.
    mLocalization->Scan();
    return mLocalization;
}

const char* KrzLibrary::Localize(const char* text, const char* defaultText) const noexcept
{
    KrzLocalizationManager* localization = GetLocalization();
    KrzLocalization* catalogue = localization ? localization->GetCurrentCatalogue() : nullptr;
    // Contains is asked first so that a text the catalogue lacks goes on to the document's lookup
    // instead of ending here with the default.
    if (catalogue && text && *text && catalogue->Contains(text)) return catalogue->Lookup(text, defaultText);
    return KrzDocument::Localize(text, defaultText);
}

// ---- Taking and cloning ----

bool KrzLibrary::TakeAssets(KrzObject* container) noexcept
{
    // ExactClass leaves behind objects of precisely these two classes; objects of classes derived
    // from them are still taken.
    const KrzObjectFilter excluded = KrzObjectFilter::ExactClass(KrzGlobalSettings::ClassId)
                                         .Or(KrzObjectFilter::ExactClass(KrzCollection::ClassId));
    return TakeAssets(container, KrzObjectFilter::ObjectClass(KrzObject::ClassId).And(excluded.Not()));
}

// Works in two phases: first it collects the matching members and their dependencies, then it
// moves them. The result is true when no match is left in the container, which includes the case
// where there was none to begin with.
bool KrzLibrary::TakeAssets(KrzObject* container, const KrzObjectFilter& filter) noexcept
{
    if (!container || filter.IsNull()) return false;
    const KrzProperty members = container->GetRootProperty();
    if (CountMembers(container, filter) == 0) return true;

    // The objects to move, ordered by identity: the members and what they depend on.
    const KrzObjectFilter dependencies = DependencyFilter();
    if (dependencies.IsNull()) return false;
    KrzCopySet moving;
    // The move below reads just the keys of the set; the entry is there because the set stores one
    // with each object.
    const KrzCopyEntry entry(KrzCopyEntry::SourceUseClones, 0, KrzCopyEntry::CopyIndependent);
    const int count = CountMembers(container, filter);
    // Nothing is disconnected in this loop, as that would shift the filtered indices and skip
    // members.
    for (int i = 0; i < count; ++i) {
        KrzObject* member = members.GetSourceObject(filter, i);
        if (!member || member == this) continue;
        KrzCopySetInsert(moving, member, entry);
        // The caller's filter picks the members but is not applied to what they depend on, so a
        // filter for materials also brings in their textures.
        CollectDependencies(moving, member, entry, dependencies, kDependencyDepth);
    }
    // The library itself never moves into itself.
    KrzCopySetRemove(moving, this);

    KrzProcessorXRefCopyUserLibrary* processor = nullptr;
    const KrzDocumentInfo* info = GetDocumentInfo();
    const KrzString source = info ? SettingOf(info, "SrcDocumentUrl").GetString() : KrzString();
    // External files are processed when the document information names a source document. The
    // output folder is that path with its extension changed to .krm.
    if (!source.IsEmpty()) {
        const KrzString folder = KrzPathChangeExtension(source, ".krm");
        processor = KrzProcessorXRefCopyUserLibrary::Create(GetManager(), "");
        if (processor) {
            processor->OutputDirectory.SetString(folder);
            processor->CopyExternalAssets.SetBool(false);
        }
        KrzCreateDirectoryTree(folder);
    }
    for (auto* node = moving.GetFirst(); node; node = KrzCopySet::GetNext(node)) {
        KrzObject* object = node->element.key;
        if (processor) processor->ProcessObject(object);
        // Connecting before disconnecting means a member of the container is at no moment without
        // a connection to one of the two.
        GetRootProperty().ConnectSourceObject(object, 0);
        members.DisconnectSourceObject(object);
    }
    const int left = CountMembers(container, filter);
    if (processor) processor->Destroy();
    return left == 0;
}

// Puts the object and its dependents into one set and clones them together, so references among
// them can lead to the clones. The result is the clone of the object itself, or null on failure.
KrzObject* KrzLibrary::CloneWithDependencies(KrzObject* object, KrzObject* container) noexcept
{
    if (!object) return nullptr;
    const KrzObjectFilter dependencies = DependencyFilter();
    if (dependencies.IsNull()) return nullptr;
    // In field order: a reference clone (type 1), sources through their clones (0x2), no outside
    // destinations kept.
    const KrzCopyEntry entry(KrzCopyEntry::SourceUseClones, 0, KrzCopyEntry::CopyReference);
    KrzCopySet set;
    if (!KrzCopySetInsert(set, object, entry)) return nullptr;
    KrzCloneMap map;
    map.AddDependents(set, object, entry, dependencies, kDependencyDepth);
    map.CloneSet(set, container);
    // CloneSet leaves each clone in the entry of its original, so the result is read back from the
    // set.
    const KrzCopyEntry* cloned = KrzCopySetFind(set, object);
    return cloned ? cloned->clone : nullptr;
}

} // namespace krzsdk
