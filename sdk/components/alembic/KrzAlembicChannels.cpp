// The channel view of an archive: channel lists per entry, channel ids (pairs), the current entry,
// the describing queries and float reads of positions, normals and UVs.
#include "components/alembic/KrzAlembicCache.h"

#include <cstring>

namespace krzsdk {

// Presents the animated properties of an archive's objects as numbered channels and reads some of
// them as floats. Build collects the channels of one entry when the archive is opened. FindChannel
// later turns a name into an id, which is a position in channelPairs, and Resolve turns the id
// back into a channel for the queries. Both move currentEntry, the state shared by these calls, so
// a name must be found before any id can be resolved. ReadFloats passes the work to the mesh
// reader, chosen by the channel's kind.
std::int32_t KrzAlembicPodSize(std::int32_t pod) noexcept
{
    switch (pod) {
    case abc::kBooleanPOD:
    case abc::kUint8POD:
    case abc::kInt8POD: return 1;
    case abc::kUint16POD:
    case abc::kInt16POD:
    case abc::kFloat16POD: return 2;
    case abc::kUint32POD:
    case abc::kInt32POD:
    case abc::kFloat32POD: return 4;
    case abc::kUint64POD:
    case abc::kInt64POD:
    case abc::kFloat64POD: return 8;
    case abc::kStringPOD:
    case abc::kWstringPOD: return 32;
    default: return 0;
    }
}

namespace {

bool IsChannelProperty(const abc::IBaseProperty& property) noexcept
{
    // A property needs both more than one sample and values that differ. One that repeats the same
    // value in many samples gets no channel.
    return property.valid() && !property.isConstant() && property.getNumSamples() > 1;
}

KrzAlembicChannel* NewChannel(int index, std::int32_t isArray, const abc::IBaseProperty& property) noexcept
{
    KrzAlembicChannel* channel = abc::AbcNew<KrzAlembicChannel>();
    if (channel == nullptr) return nullptr;
    const abc::DataType& type = property.getDataType();
    channel->propertyIndex = index;
    channel->isArray = isArray;
    channel->name = property.getName();
    // A kFloat32POD with extent 3 gives 4 × 3 = 12 bytes. A POD that KrzAlembicPodSize does not
    // know gives 0.
    channel->elementBytes = KrzAlembicPodSize(type.pod) * type.extent;
    channel->extent = type.extent;
    channel->isFloat = type.pod == abc::kFloat16POD || type.pod == abc::kFloat32POD || type.pod == abc::kFloat64POD;
    return channel;
}

} // namespace

KrzAlembicChannelList::~KrzAlembicChannelList()
{
    for (int i = 0; i < mChannels.GetCount(); ++i) abc::AbcDelete(mChannels[i]);
}

// A channel's position in this list differs from its propertyIndex. With two scalars of which only
// the second is animated, and an animated array at index 0, channel 0 has isArray 0 and
// propertyIndex 1, while channel 1 has isArray 1 and propertyIndex 0. Build appends, so it is
// meant to run once per list.
bool KrzAlembicChannelList::Build(const KrzAlembicObjectEntry* entry) noexcept
{
    if (entry == nullptr) return true;
    for (int i = 0; i < entry->GetScalarPropertyCount(); ++i) {
        const abc::IScalarProperty& property = entry->GetScalarProperty(i);
        if (!IsChannelProperty(property)) continue;
        KrzAlembicChannel* channel = NewChannel(i, 0, property);
        // Until Add succeeds the list does not own the channel, so it is deleted here. Channels
        // added earlier are left to the destructor.
        if (channel == nullptr || mChannels.Add(channel) < 0) {
            abc::AbcDelete(channel);
            return false;
        }
    }
    // The entry's own object (the reader its parent and name give).
    const abc::IObject object(entry->GetObjectReader());
    const KrzAlembicMeshReader* reader = mOwner != nullptr ? mOwner->meshReader : nullptr;
    for (int i = 0; i < entry->GetArrayPropertyCount(); ++i) {
        const abc::IArrayProperty& property = entry->GetArrayProperty(i);
        if (!IsChannelProperty(property)) continue;
        KrzAlembicChannel* channel = NewChannel(i, 1, property);
        if (channel == nullptr || mChannels.Add(channel) < 0) {
            abc::AbcDelete(channel);
            return false;
        }
        std::uint32_t count = 0;
        bool counted = false;
        // The match is on the exact property name. Any other array keeps the kind
        // KrzAlembicChannelOther and an elementCount of 0, and ReadFloats refuses it.
        if (channel->name == "P") {
            channel->kind = KrzAlembicChannelPositions;
            counted = reader != nullptr && reader->GetPointCount(object, count);
        } else if (channel->name == "N") {
            channel->kind = KrzAlembicChannelNormals;
            counted = reader != nullptr && reader->GetNormalCount(object, count);
        } else if (channel->name == "U") {
            channel->kind = KrzAlembicChannelUVs;
            counted = reader != nullptr && reader->GetUVCount(object, count);
        }
        // A count that could not be read leaves elementCount at 0 and does not fail the build.
        if (counted) channel->elementCount = count > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(count);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Channel ids

bool KrzAlembicCache::FindChannel(const char* name, std::int32_t& id) noexcept
{
    // 0 is also a valid id, so only the return value tells a failure from the first pair.
    id = 0;
    if (name == nullptr || *name == '\0') return false;
    // The last brackets are taken, so object names may contain some themselves: "/a[1]/b[P]"
    // splits into "/a[1]/b" and "P". If either bracket is absent, the whole text is the object
    // name and the property part stays empty.
    const char* open = std::strrchr(name, '[');
    const char* close = std::strrchr(name, ']');
    KrzString objectPart(name);
    KrzString propertyPart;
    if (open != nullptr && close != nullptr) {
        objectPart = KrzString(name, static_cast<std::size_t>(open - name));
        if (close > open) propertyPart = KrzString(open + 1, static_cast<std::size_t>(close - open - 1));
    }
    const auto* found = indexByName.Find(objectPart);
    if (found == nullptr) return false;
    const std::int32_t entry = found->element.value;
    if (entry < 0 || entry >= entries.GetCount()) return false;
    // Set as soon as the object is known. A name with no matching property still selects the
    // entry, so GetChannelCount then counts that object's channels.
    currentEntry = entry;

    std::int32_t channel = -1;
    const KrzAlembicChannelList* list = entry < channelLists.GetCount() ? channelLists[entry] : nullptr;
    for (int i = 0; list != nullptr && i < list->GetCount(); ++i) {
        if (list->GetAt(i)->name == propertyPart) {
            channel = i;
            break;
        }
    }
    // The entry fills the upper 32 bits and the channel the lower. Entry 2 with channel 1 gives
    // 0x0000000200000001, and with channel -1 gives 0x00000002FFFFFFFF. Without the cast to 32
    // unsigned bits first, -1 would be sign-extended and overwrite the entry half.
    const std::uint64_t key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(entry)) << 32) | static_cast<std::uint32_t>(channel);
    // Repeating a search returns the id given before, so channelPairs grows only with distinct
    // pairs.
    if (const std::int32_t* pair = mPairByKey.find(key)) {
        id = *pair;
        return true;
    }
    KrzAlembicChannelPair* pair = abc::AbcNew<KrzAlembicChannelPair>(KrzAlembicChannelPair{entry, channel});
    if (pair == nullptr) return false;
    const int index = channelPairs.Add(pair);
    if (index < 0) {
        abc::AbcDelete(pair);
        return false;
    }
    if (!mPairByKey.insert(key, index)) {
        // Without the look-up entry a later search would append a second pair: take this one back.
        channelPairs.RemoveLast();
        abc::AbcDelete(pair);
        return false;
    }
    id = index;
    return true;
}

const KrzAlembicChannelList* KrzAlembicCache::CurrentList() const noexcept
{
    if (currentEntry < 0 || currentEntry >= channelLists.GetCount()) return nullptr;
    return channelLists[currentEntry];
}

// Returns true with a null channel for an unknown id or a pair whose channelIndex is -1, so
// callers must test both results. A valid id also switches currentEntry to its own entry, which is
// why the queries are not const. An id out of range leaves currentEntry as it was.
bool KrzAlembicCache::Resolve(std::int32_t id, const KrzAlembicChannel*& channel) noexcept
{
    channel = nullptr;
    if (currentEntry == -1) return false;
    std::int32_t index = -1;
    // An id outside the pairs, negative ones too, names no channel.
    if (id >= 0 && id < channelPairs.GetCount()) {
        currentEntry = channelPairs[id]->entryIndex;
        index = channelPairs[id]->channelIndex;
    }
    const KrzAlembicChannelList* list = CurrentList();
    if (list != nullptr) channel = list->GetAt(index);
    return true;
}

std::int32_t KrzAlembicCache::GetChannelCount() const noexcept
{
    const KrzAlembicChannelList* list = CurrentList();
    return list != nullptr ? list->GetCount() : 0;
}

std::int32_t KrzAlembicCache::GetChannelSampleCount(std::int32_t id) noexcept
{
    const KrzAlembicChannel* channel = nullptr;
    if (!Resolve(id, channel) || channel == nullptr) return 0;
    // A non-null channel proves that currentEntry lies within channelLists, and entries has the
    // same length.
    const KrzAlembicObjectEntry* entry = entries[currentEntry];
    // propertyIndex counts within one of two separate lists, so isArray must pick the list first.
    const std::size_t samples = channel->isArray == 1 ? entry->GetArrayProperty(channel->propertyIndex).getNumSamples()
                                                      : entry->GetScalarProperty(channel->propertyIndex).getNumSamples();
    return samples > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(samples);
}

bool KrzAlembicCache::GetChannelName(std::int32_t id, KrzString& name) noexcept
{
    const KrzAlembicChannel* channel = nullptr;
    if (!Resolve(id, channel) || channel == nullptr) return false;
    // Gives the property name alone, such as "P", which FindChannel would take for an object name.
    name = channel->name;
    return true;
}

// When no channel is resolved, start and end keep the caller's values. The range is that of the
// whole object, not of this one property.
void KrzAlembicCache::GetChannelTimeRange(std::int32_t id, KrzTimeValue& start, KrzTimeValue& end) noexcept
{
    const KrzAlembicChannel* channel = nullptr;
    if (!Resolve(id, channel) || channel == nullptr) return;
    entries[currentEntry]->GetStartTime(start);
    entries[currentEntry]->GetEndTime(end);
}

std::int32_t KrzAlembicCache::GetChannelElementBytes(std::int32_t id) noexcept
{
    const KrzAlembicChannel* channel = nullptr;
    return Resolve(id, channel) && channel != nullptr ? channel->elementBytes : 0;
}

std::int32_t KrzAlembicCache::GetChannelComponentCount(std::int32_t id) noexcept
{
    const KrzAlembicChannel* channel = nullptr;
    return Resolve(id, channel) && channel != nullptr ? channel->extent : 0;
}

// The count was stored by Build and is not read again for other times.
std::int32_t KrzAlembicCache::GetChannelPointCount(std::int32_t id) noexcept
{
    const KrzAlembicChannel* channel = nullptr;
    return Resolve(id, channel) && channel != nullptr ? channel->elementCount : 0;
}

bool KrzAlembicCache::IsChannelFloat(std::int32_t id) noexcept
{
    const KrzAlembicChannel* channel = nullptr;
    return Resolve(id, channel) && channel != nullptr && channel->isFloat != 0;
}

bool KrzAlembicCache::ReadFloats(std::int32_t id, float* buffer, std::int32_t count, const KrzTimeValue* time) noexcept
{
    const KrzAlembicChannel* channel = nullptr;
    // Resolve has to run before GetObjectAt, since it sets the currentEntry used there. A null
    // channel passes this test and ends in the default case below.
    if (!Resolve(id, channel) || time == nullptr || meshReader == nullptr) return false;
    abc::IObject object;
    if (!GetObjectAt(currentEntry, object)) return false;
    const std::int32_t kind = channel != nullptr ? channel->kind : KrzAlembicChannelOther;
    const bool transform = keepTransforms == 0;
    const double seconds = time->GetSecondDouble();
    switch (kind) {
    // The address is that of the local parameter, so a count changed by the reader does not reach
    // the caller.
    case KrzAlembicChannelPositions: return meshReader->FetchPositionsAt(object, buffer, &count, transform, seconds);
    case KrzAlembicChannelNormals: return meshReader->FetchNormalsAt(object, buffer, &count, transform, seconds);
    case KrzAlembicChannelUVs: return meshReader->FetchUVsAt(object, buffer, &count, transform, seconds);
    default: return false;
    }
}

} // namespace krzsdk
