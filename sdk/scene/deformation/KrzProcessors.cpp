// Class ids, allocate and create functions of the classes in KrzProcessors.h, the processor walk
// and the external-reference copy.
#include "scene/deformation/KrzProcessors.h"

#include "foundation/KrzFileUtils.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzMessage.h"
#include "foundation/KrzMessageEmitter.h"
#include "foundation/KrzPath.h"
#include "foundation/KrzSystem.h"
#include "foundation/detail/KrzPointerSet.h"
#include "io/KrzXRefManager.h"
#include "objects/KrzDataType.h"
#include "objects/KrzEventHandlerList.h"
#include "objects/KrzManager.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzSceneObjects.h"
#include "scene/scene/detail/KrzDeclare.h"

#include <cstring>
#include <new>

namespace krzsdk {

// Runs a processor over the members of a collection and, in the copying processors, brings the
// files named by their XRefUrl properties into one output folder. Control goes from
// ApplyToCollection through HandleObject and IsCopyCandidate to CopyPropertyFiles, which resolves,
// copies and then rewrites one property. The user-library form changes only the choice of
// candidates. With tracking on, the text from before a rewrite goes into mUpdated, the state that
// RevertUpdatedProperties reads later. A watch in each recorded object's handler list drops its
// entries when the object is destroyed, so the map holds no dead owners.
KRZ_IMPLEMENT_OBJECT_CLASS(KrzProcessor)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzProcessorXRefCopy)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzProcessorXRefCopyUserLibrary)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzProcessorShaderDependency)

// ---------------------------------------------------------------------------------------------
// KrzProcessor

bool KrzProcessor::ApplyToCollection(KrzObject* collection) noexcept
{
    // A refusal here also skips EndCollection, so a BeginCollection that fails must undo its own
    // partial work. Once it has agreed, EndCollection runs even when HandleCollection returns
    // false.
    if (!BeginCollection(collection)) return false;
    const bool result = HandleCollection(collection);
    EndCollection(collection);
    return result;
}

bool KrzProcessor::HandleCollection(KrzObject* collection) noexcept
{
    // No collection counts as an empty one: success with nothing handled.
    if (collection == nullptr) return true;
    // Counted once: members that HandleObject disconnects shift the later ones down.
    const int count = collection->GetSrcObjectCount(KrzObject::ClassId);
    for (int i = 0; i < count; ++i) {
        KrzObject* member = collection->GetSrcObject(KrzObject::ClassId, i);
        // With 5 members counted and 2 disconnected on the way, the later indices yield null and
        // the walk ends early. Members that shifted down past the current index are not visited.
        if (member == nullptr) break;
        HandleObject(member);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// KrzUpdatedPropertyMap

// Sits in a recorded object's handler list and handles no event: the list destroys it when the
// object goes, and that is when the record lets go of the object.
class KrzUpdatedPropertyMap::Watch final : public KrzEventCallback {
public:
    Watch(KrzUpdatedPropertyMap* map, KrzObject* object) noexcept : mMap(map), mObject(object) {}
    ~Watch() override
    {
        // Runs while the object's handler list is destroying this watch. Forget must therefore
        // drop the record without touching the watch again.
        if (mMap != nullptr) mMap->Forget(mObject);
    }
    std::int32_t HandledEventType() const noexcept override { return -1; }
    void HandleEvent(const KrzEventBase&) noexcept override {}
    // The map goes first: nothing is to be told any more.
    void Detach() noexcept { mMap = nullptr; }

private:
    KrzUpdatedPropertyMap* mMap;
    KrzObject* mObject;
};

namespace {

// Memory comes from KrzMalloc, so a record has to be released with DeleteRecord and not with
// delete. Null when memory is short; callers check for it.
template <typename T>
T* NewRecord() noexcept
{
    void* memory = KrzMalloc(sizeof(T));
    return memory != nullptr ? ::new (memory) T() : nullptr;
}

template <typename T>
void DeleteRecord(T* record) noexcept
{
    if (record == nullptr) return;
    record->~T();
    KrzFree(record);
}

} // namespace

KrzUpdatedPropertyMap::~KrzUpdatedPropertyMap()
{
    // The objects recorded here are still alive, since a destroyed one would have removed its own
    // entry through Forget. That is why the key can be used to reach its handler list.
    for (auto* node = mObjects.GetFirst(); node != nullptr; node = mObjects.GetNext(node)) {
        Object* record = node->element.value;
        if (record->watch != nullptr) {
            // Detaching comes before removal: a watch destroyed while still attached would call
            // Forget, which removes the very node this loop stands on and frees the record a
            // second time.
            record->watch->Detach();
            node->element.key->GetEventHandlers().RemoveHandler(record->watch);
        }
        DeleteRecord(record);
    }
    // The map holds plain pointers to the records, which the loop has freed; clearing it drops
    // only the nodes.
    mObjects.Clear();
}

// An object gets its record and watch on its first property, and later properties of the same
// object share them. The watch is in place before the entry is inserted, so no entry exists
// without one.
bool KrzUpdatedPropertyMap::Record(const KrzProperty& property, const KrzString& previous) noexcept
{
    KrzObject* owner = property.GetObject();
    if (owner == nullptr) return false;
    Object* record = nullptr;
    if (auto* node = mObjects.Find(owner)) {
        record = node->element.value;
    } else {
        record = NewRecord<Object>();
        if (record == nullptr) return false;
        record->watch = KrzNewEventHandler<Watch>(this, owner);
        if (record->watch == nullptr || !owner->GetEventHandlers().AddHandler(record->watch)) {
            // Unwatched, the entry could outlive its object: not recorded at all.
            if (record->watch != nullptr) {
                // The handler list did not take the watch, so it is still owned here and is freed
                // by hand.
                record->watch->Detach();
                DeleteRecord(record->watch);
            }
            DeleteRecord(record);
            return false;
        }
        // At this point the object's handler list already holds the watch, so a failed insertion
        // has to take it out again before the record goes.
        if (mObjects.Insert(owner, record).node == nullptr) {
            record->watch->Detach();
            owner->GetEventHandlers().RemoveHandler(record->watch);
            DeleteRecord(record);
            return false;
        }
    }
    const KrzString name = property.GetHierarchicalName();
    // The first text wins. If a property goes from "/a/x.png" to "x.png" and is then processed
    // again, the record still holds "/a/x.png", which is what a revert needs. An already recorded
    // property counts as success.
    if (record->properties.Find(name) != nullptr) return true;
    return record->properties.Insert(name, Entry{property, previous}).node != nullptr;
}

const KrzUpdatedPropertyMap::Properties* KrzUpdatedPropertyMap::Find(const KrzObject* object) const noexcept
{
    // The map's key type is a non-const pointer; the cast serves the lookup only, and the object
    // is not changed.
    const auto* node = mObjects.Find(const_cast<KrzObject*>(object));
    return node != nullptr ? &node->element.value->properties : nullptr;
}

void KrzUpdatedPropertyMap::Forget(KrzObject* object) noexcept
{
    auto* node = mObjects.Find(object);
    if (node == nullptr) return;
    // Read before RemoveNode, because the node is gone after it and the record still has to be
    // freed.
    Object* record = node->element.value;
    record->watch = nullptr;  // being destroyed by the object's handler list
    mObjects.RemoveNode(node);
    DeleteRecord(record);
}

// ---------------------------------------------------------------------------------------------
// KrzProcessorXRefCopy

namespace {

// The type is compared with the built-in one first and then by name, so a separate data type that
// is also called "XRefUrl" counts too.
bool IsFileReference(const KrzProperty& property) noexcept
{
    const KrzPropertyRef type = property.GetPropertyDataType();
    if (!type.IsValid()) return false;
    const KrzDataType& builtIn = KrzGetBuiltInDataType(KrzBuiltInDataType::XRefUrl);
    if (builtIn.IsValid() && type == builtIn) return true;
    const char* name = KrzDataType(type).GetName();
    return name != nullptr && std::strcmp(name, "XRefUrl") == 0;
}

bool IsSeparator(char c) noexcept
{
    return c == '/' || c == '\\';
}

// The cleaned destination lies below the cleaned folder (never the folder itself).
bool LiesInside(const KrzString& folder, const KrzString& destination) noexcept
{
    // An empty folder contains nothing. With OutputDirectory left empty, each resolved entry
    // therefore fails this test and is reported instead of copied.
    if (folder.IsEmpty()) return false;
    const KrzString root = KrzPathClean(folder.Text());
    const KrzString path = KrzPathClean(destination.Text());
    if (root.IsEmpty() || path.IsEmpty()) return false;
    // Length counts the root without a closing separator, so the character at that index must be
    // the separator below it. For root "/out" the length is 4: "/out/a.png" has "/" at index 4 and
    // passes, while "/out2/a.png" has "2" there and fails. For root "/" the length drops to 0 and
    // "/a" passes on its first character.
    std::size_t length = root.Length();
    // A root that is itself a separator ("/") ends in one already.
    if (IsSeparator(root.Text()[length - 1])) --length;
    // The path needs at least one character after the separator, which rules out the folder
    // itself, with or without a closing separator. The comparison is byte for byte, so a
    // difference in letter case makes it fail.
    if (path.Length() <= length + 1 || std::strncmp(path.Text(), root.Text(), length) != 0) return false;
    return IsSeparator(path.Text()[length]);
}

bool SamePath(const KrzString& a, const KrzString& b) noexcept
{
    // Separators differ between a resolved and a bound path of the same file: compare full forms.
    return KrzPathGetFullPath(a.Text()) == KrzPathGetFullPath(b.Text());
}

} // namespace

bool KrzProcessorXRefCopy::InitProperties(KrzObject* source) noexcept
{
    if (!KrzProcessor::InitProperties(source)) return false;
    // The handler belongs to the caller who set it on one processor, so a new or cloned processor
    // starts without one.
    mMissingFileHandler = nullptr;
    return true;
}

void KrzProcessorXRefCopy::DeclareProperties(bool buildingTemplate) noexcept
{
    KrzProcessor::DeclareProperties(buildingTemplate);
    using T = KrzBuiltInDataType;
    // The base class declares first. By default files are copied and properties rewritten, but
    // tracking is off: RevertUpdatedProperties has nothing to put back unless
    // TrackUpdatedProperties was on before the run.
    detail::KrzDeclarer declare(this, buildingTemplate);
    OutputDirectory = declare.Add("OutputDirectory", T::KString, KrzString());
    UpdateProperties = declare.Add("UpdateProperties", T::Bool, true);
    TrackUpdatedProperties = declare.Add("TrackUpdatedProperties", T::Bool, false);
    ForceCopy = declare.Add("ForceCopy", T::Bool, true);
    CopyFileTimes = declare.Add("CopyFileTimes", T::Bool, true);
}

bool KrzProcessorXRefCopy::BeginCollection(KrzObject*) noexcept
{
    // False makes ApplyToCollection stop before any member is handled. ApplyToObject does not come
    // through here, so CopyPropertyFiles creates the folders it needs itself.
    return KrzCreateDirectoryTree(OutputDirectory.GetString().Text());
}

bool KrzProcessorXRefCopy::EndCollection(KrzObject*) noexcept
{
    return true;
}

bool KrzProcessorXRefCopy::HandleObject(KrzObject* object) noexcept
{
    if (object == nullptr) return true;
    // The walk goes on from a property that may just have been rewritten. Only its value changes,
    // not its place among the object's properties.
    for (KrzProperty property = object->GetFirstProperty(); property.IsValid();
         property = object->GetNextProperty(property)) {
        if (IsCopyCandidate(object, property)) CopyPropertyFiles(property);
    }
    return true;
}

bool KrzProcessorXRefCopy::IsCopyCandidate(KrzObject*, const KrzProperty& property) noexcept
{
    return IsFileReference(property) && !property.GetString().IsEmpty();
}

// The checks run from cheap to costly, and the destination's time and size are read only once it
// is known to exist. Any difference in time calls for a copy, even when the destination is the
// newer file.
bool KrzProcessorXRefCopy::NeedsCopy(const char* destination, const char* source) const noexcept
{
    if (ForceCopy.GetBool()) return true;
    if (!KrzFileExists(destination)) return true;
    if (KrzFileGetModificationTime(destination) != KrzFileGetModificationTime(source)) return true;
    return KrzFileGetSize(destination) != KrzFileGetSize(source);
}

void KrzProcessorXRefCopy::ReportCopyFailure(const KrzProperty& property, const KrzString& source,
                                             const KrzString& destination) noexcept
{
    KrzLogMsg* message = KrzLogMsg::CreateError("{object}.{property}: Unable to copy copy \"{source}\" to \"{dest}\".", nullptr);
    if (message == nullptr) return;
    const KrzObject* owner = property.GetObject();
    message->SetAttribute("object", owner != nullptr ? owner->GetName() : "");
    message->SetAttribute("property", property.GetHierarchicalName().Text());
    message->SetAttribute("source", source.Text());
    message->SetAttribute("dest", destination.Text());
    KrzManager* manager = GetManager();
    KrzMessageEmitter* emitter = manager != nullptr ? manager->GetMessageEmitter() : nullptr;
    // Without a manager or an emitter nobody takes the message over, so it is destroyed here to
    // avoid a leak.
    if (emitter == nullptr) {
        message->Destroy();
        return;
    }
    emitter->Emit(message);
}

bool KrzProcessorXRefCopy::CopyPropertyFiles(const KrzProperty& property) noexcept
{
    if (!property.IsValid()) return true;
    // The text is taken once and the property is left alone until the loop ends, because
    // GetResolvedUrl looks entries up by index in the property itself. The same text is what the
    // record keeps as the previous one.
    const KrzString value = property.GetString();
    KrzManager* manager = GetManager();
    const KrzXRefManager* resolver = manager != nullptr ? manager->GetXRefManager() : nullptr;
    const KrzString folder = OutputDirectory.GetString();
    const bool copyTimes = CopyFileTimes.GetBool();
    KrzString result;
    const int count = KrzXRefUrlCountInText(value.Text());
    for (int i = 0; i < count; ++i) {
        const KrzString entry = KrzXRefUrlAtInText(value.Text(), i);
        // A relative entry keeps its subfolders, an absolute one is cut to its file name. The text
        // "/a/x.png|tex/y.png" becomes "x.png|tex/y.png", with the copies at those places under
        // the output folder.
        KrzString newEntry = KrzPathIsRelative(entry.Text()) ? entry : KrzPathGetFileName(entry.Text(), true);
        KrzString source;
        if (resolver != nullptr && resolver->GetResolvedUrl(property, i, source)) {
            const KrzString destination = KrzPathBind(folder.Text(), newEntry.Text(), true);
            // A relative entry such as "../x.png" can lead out of the output folder. It is then
            // treated as a failed copy and nothing is written for it.
            bool failed = !LiesInside(folder, destination);
            // A source that already is the destination, as when a property is processed a second
            // time, is neither copied onto itself nor counted as a failure.
            if (!failed && !SamePath(destination, source) && NeedsCopy(destination.Text(), source.Text())) {
                // An entry such as "tex/y.png" needs its subfolder before the copy. The result is
                // not checked, because a missing folder shows up as a failed copy.
                KrzCreateDirectoryTree(KrzPathGetFolderName(destination.Text()).Text());
                failed = !KrzFileCopy(destination.Text(), source.Text());
                if (!failed && copyTimes) {
                    KrzFileStatRecord stat;
                    if (KrzFileStat(&stat, source.Text())) {
                        // The source's modification time is used for both values. With ForceCopy
                        // off, this is what lets NeedsCopy find an unchanged file up to date on
                        // the next run. A failure to read or set times does not fail the copy.
                        const KrzFileTimes times{stat.modificationTime, stat.modificationTime};
                        KrzFileSetTimes(destination.Text(), &times);
                    }
                }
            }
            if (failed) ReportCopyFailure(property, source, destination);
        } else {
            // An entry that cannot be resolved stays in the list as it was, absolute or not, so
            // the number and order of entries are kept.
            newEntry = entry;
            if (mMissingFileHandler != nullptr) mMissingFileHandler->OnMissingFile(newEntry, property);
        }
        if (i > 0) result += "|";
        result += newEntry;
    }
    if (UpdateProperties.GetBool()) {
        // Recording comes before Set, so the old text is in the map by the time it is replaced. A
        // failed recording does not stop the rewrite, and that property then cannot be reverted.
        if (TrackUpdatedProperties.GetBool()) mUpdated.Record(property, value);
        // The parameter is const, so the value is set through a copy of the property handle, which
        // refers to the same property.
        KrzProperty target = property;
        target.Set(&result, KrzTypeCode::KString, true);
    }
    return true;
}

// Restores texts only; the copied files stay in the output folder. As the record is kept, calling
// this again sets the same texts again.
void KrzProcessorXRefCopy::RevertUpdatedProperties() noexcept
{
    mUpdated.ForEach([](KrzObject*, const KrzUpdatedPropertyMap::Entry& entry) {
        KrzProperty property = entry.property;
        property.Set(&entry.previous, KrzTypeCode::KString, true);
    });
}

// ---------------------------------------------------------------------------------------------
// KrzProcessorXRefCopyUserLibrary

void KrzProcessorXRefCopyUserLibrary::DeclareProperties(bool buildingTemplate) noexcept
{
    KrzProcessorXRefCopy::DeclareProperties(buildingTemplate);
    using T = KrzBuiltInDataType;
    detail::KrzDeclarer declare(this, buildingTemplate);
    // By default relative references are considered and absolute ones are left out. CopyAllAssets
    // overrides the other two switches.
    CopyAllAssets = declare.Add("CopyAllAssets", T::Bool, false);
    CopyExternalAssets = declare.Add("CopyExternalAssets", T::Bool, true);
    CopyAbsoluteUrlAssets = declare.Add("CopyAbsoluteUrlAssets", T::Bool, false);
}

// A missing document, information block or flag means an ordinary document, not an error.
bool KrzProcessorXRefCopyUserLibrary::IsSystemLibrary(const KrzDocument* document) noexcept
{
    if (document == nullptr || !document->IsA(KrzLibrary::ClassId)) return false;
    const KrzDocumentInfo* info = document->GetDocumentInfo();
    if (info == nullptr) return false;
    const KrzProperty flag = info->FindProperty("SystemLibrary");
    return flag.IsValid() && flag.GetBool();
}

// Decides in steps: the base test, then CopyAllAssets, then absolute texts by their own switch.
// What remains is relative and depends on CopyExternalAssets and on where the object was cloned
// from.
bool KrzProcessorXRefCopyUserLibrary::IsCopyCandidate(KrzObject* object, const KrzProperty& property) noexcept
{
    if (!KrzProcessorXRefCopy::IsCopyCandidate(object, property)) return false;
    if (CopyAllAssets.GetBool()) return true;
    const KrzString text = property.GetString();
    if (text.IsEmpty()) return false;
    // The tests below read the whole text, not its entries.
    if (!KrzPathIsRelative(text.Text())) return CopyAbsoluteUrlAssets.GetBool();
    const KrzDocument* document = object != nullptr ? object->GetDocument() : nullptr;
    // A resolver made for this call, not the manager's one; the object's document is passed to it
    // with each request.
    const KrzXRefManager fresh;
    KrzString resolved;
    // With external assets off, a relative reference is copied only if it can be resolved for the
    // object's own document.
    if (!CopyExternalAssets.GetBool()) return fresh.ResolveUrl(text.Text(), document, resolved);
    if (IsSystemLibrary(document)) return false;
    // Up the reference-clone chain: a system library that has the same property and can resolve
    // the text provides the file already. A chain that loops ends the walk.
    const KrzString name = property.GetHierarchicalName();
    const KrzPropertyRef type = property.GetPropertyDataType();
    detail::KrzPointerSet seen;
    // Insert refuses an object already seen, which ends a loop: with A referring to B and B back
    // to A, the third step stops and the answer is to copy.
    for (KrzObject* current = object; current != nullptr && seen.Insert(current);) {
        // Steps up before testing, since the object's own document was checked above. Reaching the
        // end of the chain means no system library provides the file, so it is copied.
        current = current->GetReferencedObject();
        if (current == nullptr) return true;
        const KrzProperty same = current->FindPropertyHierarchical(name.Text(), true);
        // An ancestor without this property, or with another type under that name, cannot vouch
        // for the file, so the search ends there in favour of copying.
        if (!same.IsValid() || !(same.GetPropertyDataType() == type)) return true;
        const KrzDocument* owner = current->GetDocument();
        // Both conditions are needed. A system library that cannot resolve the text does not
        // settle the matter, and the walk goes on to the next ancestor.
        if (IsSystemLibrary(owner) && fresh.ResolveUrl(text.Text(), owner, resolved)) return false;
    }
    return true;
}

} // namespace krzsdk
