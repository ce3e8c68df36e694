// Opening an archive, the entry walk, entry look-ups and the HDF5 library hooks.
#include "components/alembic/KrzAlembicCache.h"

#include "components/alembic/abc/AbcBackends.h"
#include "foundation/KrzMemory.h"

namespace krzsdk {

// ---------------------------------------------------------------------------------------------
// Entries

KrzAlembicObjectEntry::~KrzAlembicObjectEntry()
{
    abc::AbcDelete(mSchema);
}

abc::ObjectReaderPtr KrzAlembicObjectEntry::GetObjectReader() const noexcept
{
    return mSchema != nullptr ? mSchema->GetObjectReader() : nullptr;
}

bool KrzAlembicObjectEntry::IsAnimated() const noexcept
{
    return mSchema != nullptr && mSchema->IsAnimated();
}

// Without a wrapper the time is set to 0 instead of keeping the caller's value. GetEndTime does
// the same, so such an entry has an empty range at 0.
void KrzAlembicObjectEntry::GetStartTime(KrzTimeValue& time) const noexcept
{
    if (mSchema != nullptr) mSchema->GetStartTime(time);
    else time = KrzTimeValue(0);
}

void KrzAlembicObjectEntry::GetEndTime(KrzTimeValue& time) const noexcept
{
    if (mSchema != nullptr) mSchema->GetEndTime(time);
    else time = KrzTimeValue(0);
}

std::int32_t KrzAlembicObjectEntry::GetSampleCount() const noexcept
{
    return mSchema != nullptr ? mSchema->GetSampleCount() : 0;
}

int KrzAlembicObjectEntry::GetArrayPropertyCount() const noexcept
{
    return mSchema != nullptr ? mSchema->GetArrayPropertyCount() : 0;
}

int KrzAlembicObjectEntry::GetScalarPropertyCount() const noexcept
{
    return mSchema != nullptr ? mSchema->GetScalarPropertyCount() : 0;
}

namespace {

// One shared property that was never opened. The getters return references, so a bad index or an
// unknown name needs an object that outlives the call. Callers tell it from a real property by
// valid(), as IsChannelProperty does.
const abc::IArrayProperty& InvalidArray() noexcept
{
    static const abc::IArrayProperty property;
    return property;
}

const abc::IScalarProperty& InvalidScalar() noexcept
{
    static const abc::IScalarProperty property;
    return property;
}

} // namespace

const abc::IArrayProperty& KrzAlembicObjectEntry::GetArrayProperty(int index) const noexcept
{
    const abc::IArrayProperty* property = mSchema != nullptr ? mSchema->GetArrayProperty(index) : nullptr;
    return property != nullptr ? *property : InvalidArray();
}

const abc::IScalarProperty& KrzAlembicObjectEntry::GetScalarProperty(int index) const noexcept
{
    const abc::IScalarProperty* property = mSchema != nullptr ? mSchema->GetScalarProperty(index) : nullptr;
    return property != nullptr ? *property : InvalidScalar();
}

const abc::IArrayProperty& KrzAlembicObjectEntry::FindArrayProperty(const char* name) const noexcept
{
    if (name == nullptr) return InvalidArray();
    for (int i = 0; i < GetArrayPropertyCount(); ++i) {
        const abc::IArrayProperty& property = GetArrayProperty(i);
        if (property.getName() == name) return property;
    }
    return InvalidArray();
}

const abc::IScalarProperty& KrzAlembicObjectEntry::FindScalarProperty(const char* name) const noexcept
{
    if (name == nullptr) return InvalidScalar();
    for (int i = 0; i < GetScalarPropertyCount(); ++i) {
        const abc::IScalarProperty& property = GetScalarProperty(i);
        if (property.getName() == name) return property;
    }
    return InvalidScalar();
}

// ---------------------------------------------------------------------------------------------
// The access object

KrzAlembicCache::KrzAlembicCache(std::int32_t keepTransformsFlag) noexcept : keepTransforms(keepTransformsFlag)
{
    // The constructor cannot report a failed allocation, so either pointer may stay null.
    // DropEntries, the channel lists and ReadFloats test for that before using them.
    materials = abc::AbcNew<KrzMap<KrzString, KrzSurfaceLambert*>>();
    meshReader = abc::AbcNew<KrzAlembicMeshReader>();
    // The SDK closes HDF5 itself, in KrzAlembicShutdown.
    abc::detail::KeepHdf5FromAtExit();
}

KrzAlembicCache::~KrzAlembicCache()
{
    // Must come before materials is deleted, because DropEntries still clears that map.
    DropEntries();
    abc::AbcDelete(materials);
    abc::AbcDelete(meshReader);
}

// Returns the object to the state before any archive was read, apart from archive, coreType,
// fileName and info, which Open handles. Entries, channel lists and pairs are owned and deleted
// here. The materials in the map are only forgotten, not deleted. Every channel id handed out
// earlier becomes meaningless, since ids are positions in channelPairs.
void KrzAlembicCache::DropEntries() noexcept
{
    for (int i = 0; i < entries.GetCount(); ++i) abc::AbcDelete(entries[i]);
    for (int i = 0; i < channelLists.GetCount(); ++i) abc::AbcDelete(channelLists[i]);
    for (int i = 0; i < channelPairs.GetCount(); ++i) abc::AbcDelete(channelPairs[i]);
    entries.Free();
    channelLists.Free();
    channelPairs.Free();
    indexByName.Clear();
    nameByIndex.Clear();
    nodeByEntry.Clear();
    mEntryByReader.clear();
    mPairByKey.clear();
    if (materials != nullptr) materials->Clear();
    currentEntry = -1;
}

bool KrzAlembicCache::Open(const char* path, std::int32_t ogawaStreams) noexcept
{
    if (path == nullptr || *path == '\0') return false;
    // Only the path is compared. A different ogawaStreams value for the archive already open has
    // no effect, and the file is not read again.
    if (archive.valid() && fileName == path) return true;

    abc::IFactory factory;
    factory.setOgawaNumStreams(ogawaStreams);
    abc::IFactory::CoreType found = abc::IFactory::kUnknown;
    // The member is overwritten before the result is known, so a failed open gives up the previous
    // archive too. Its entries stay, because DropEntries runs only after the validity test.
    archive = factory.getArchive(path, found);
    coreType = found;
    if (!archive.valid()) return false;

    // A second archive replaces everything the first one left.
    DropEntries();
    // The string assignments below return no result, so a copy that ran out of memory shows up
    // only through this mark. It has to be taken before the first of them.
    const KrzAllocationMark mark = KrzMarkAllocationFailures();
    fileName = path;
    abc::GetArchiveInfo(archive, info.applicationName, info.libraryVersionText, info.libraryVersion, info.dateWritten,
                        info.description);
    if (!BuildEntries() || KrzAllocationFailedSince(mark)) {
        // By now the old entries are gone, so a failure here ends with an empty object and not
        // with the earlier entries. Clearing fileName and archive makes the next Open of the same
        // path start afresh.
        DropEntries();
        archive = abc::IArchive();
        coreType = abc::IFactory::kUnknown;
        fileName = KrzString();
        info = KrzAlembicArchiveInfo();
        return false;
    }
    return true;
}

// Entry numbers follow the walk: if the top object has children A and B, and A has a child C, all
// supported, the entries are A = 0, C = 1, B = 2. The top object itself gets no entry. On failure
// the partial result is left in the members for Open to drop.
bool KrzAlembicCache::BuildEntries() noexcept
{
    // Depth first, parents before children, on a stack of (object, next child) so that deep
    // hierarchies cost no recursion.
    struct Frame {
        abc::ObjectReaderPtr object;
        std::size_t next;
    };
    KrzArray<Frame> stack;
    const abc::IObject top = archive.getTop();
    if (!top.valid() || stack.Add(Frame{top.getPtr(), 0}) < 0) return false;
    std::int32_t counter = 0;
    while (stack.GetCount() > 0) {
        // This reference points into the stack's storage, which the Add at the end of the loop may
        // move. It must not be used after that Add.
        Frame& frame = stack.GetLast();
        const abc::IObject parent(frame.object);
        if (frame.next >= parent.getNumChildren()) {
            stack.RemoveLast();
            continue;
        }
        // The position advances before the child is examined, so an invalid child is skipped once
        // and cannot stall the loop.
        const abc::IObject object = parent.getChild(frame.next++);
        if (!object.valid()) continue;
        if (IsSupportedObject(object)) {
            KrzAlembicSchema* schema = KrzAlembicSchema::Create(object);
            KrzAlembicObjectEntry* entry = schema != nullptr ? abc::AbcNew<KrzAlembicObjectEntry>(schema) : nullptr;
            if (entry == nullptr) {
                // The schema has no owner until an entry takes it, so it is deleted directly here.
                // Once the entry exists, deleting the entry deletes the schema as well.
                abc::AbcDelete(schema);
                return false;
            }
            if (entries.Add(entry) < 0) {
                abc::AbcDelete(entry);
                return false;
            }
            // The three look-ups must agree with the position in entries. If one insertion fails,
            // the entry is already in the array and DropEntries frees it.
            if (indexByName.Insert(object.getFullName(), counter).node == nullptr ||
                nameByIndex.Insert(counter, object.getFullName()).node == nullptr ||
                !mEntryByReader.insert(reinterpret_cast<std::uintptr_t>(object.getPtr()), counter))
                return false;
            ++counter;
        }
        // Pushed for unsupported objects too, so a mesh below an Xform is found even when
        // keepTransforms is 0.
        if (stack.Add(Frame{object.getPtr(), 0}) < 0) return false;
    }

    // channelLists runs parallel to entries: list i describes entry i. The channel queries rely on
    // the equal length when they use currentEntry for both.
    if (entries.GetCount() > 0 && !channelLists.Resize(entries.GetCount())) return false;
    for (int i = 0; i < entries.GetCount(); ++i) {
        KrzAlembicChannelList* list = abc::AbcNew<KrzAlembicChannelList>(this);
        if (list == nullptr) return false;
        // Stored before Build runs, so that a list whose Build fails is still freed by
        // DropEntries.
        channelLists[i] = list;
        if (!list->Build(entries[i])) return false;
    }
    return true;
}

bool KrzAlembicCache::IsOpen() const noexcept
{
    return archive.valid() && *archive.getErrorText() == '\0' && archive.getTop().valid();
}

bool KrzAlembicCache::GetArchiveInfo(KrzAlembicArchiveInfo& out) const noexcept
{
    out = info;
    return true;
}

bool KrzAlembicCache::IsSupportedObject(const abc::IObject& object) const noexcept
{
    // With keepTransforms at 0 an Xform gets no entry, and ReadFloats then passes true for the
    // mesh reader's transform argument.
    return KrzAlembicIsMaterial(object) || KrzAlembicIsGeometry(object) || (keepTransforms != 0 && KrzAlembicIsXform(object));
}

bool KrzAlembicCache::IsGeometryObject(const abc::IObject& object) const noexcept
{
    return KrzAlembicIsGeometry(object);
}

bool KrzAlembicCache::FindEntry(const abc::IObject& object, KrzAlembicObjectEntry*& entry) const noexcept
{
    entry = nullptr;
    if (!object.valid()) return false;
    // The key is the reader's address, so a different reader for the same path finds nothing. The
    // stored value is a position in entries.
    const std::int32_t* index = mEntryByReader.find(reinterpret_cast<std::uintptr_t>(object.getPtr()));
    if (index == nullptr) return false;
    entry = entries[*index];
    return true;
}

bool KrzAlembicCache::GetObjectAt(std::int32_t index, abc::IObject& object) const noexcept
{
    object = abc::IObject();
    if (index < 0 || index >= entries.GetCount()) return false;
    const abc::IObject stored(entries[index]->GetObjectReader());
    if (!stored.valid()) return false;
    object = abc::IObject(stored.getParent(), stored.getName().Text());
    return object.valid();
}

void KrzAlembicShutdown() noexcept
{
    abc::detail::CloseHdf5Library();
}

} // namespace krzsdk
