// Animation curve nodes: typed channels made for a property, channels by index and name, the
// curves of a channel, names and look-up, queries, evaluation, the evaluator's invalidation on
// connection changes, and the two curve collectors.
#include "scene/animation/objects/KrzAnimObjects.h"

#include "foundation/detail/KrzPointerSet.h"
#include "foundation/KrzMemory.h"
#include "objects/KrzConnectNotification.h"
#include "objects/KrzDataType.h"
#include "objects/KrzObjectFilter.h"
#include "objects/KrzPropertyTable.h"
#include "objects/KrzManager.h"
#include "scene/animation/KrzAnimEvaluator.h"
#include "scene/animation/core/TzCurve.h"
#include "scene/animation/core/TzCurveNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/detail/KrzDeclare.h"

#include <cstring>

namespace krzsdk {

namespace {

// Made for each use: class ids are registered again when a first manager comes back.
KrzObjectFilter CurveFilter() noexcept
{
    return KrzObjectFilter::ObjectClass(KrzAnimCurve::ClassId);
}

KrzObjectFilter CurveNodeFilter() noexcept
{
    return KrzObjectFilter::ObjectClass(KrzAnimCurveNode::ClassId);
}

// Compares the property's full data type, not its type code, so two types that share a code stay
// apart. A built-in type that is not valid matches nothing, which keeps a property with an equally
// invalid type from being taken for a transform.
bool SameDataType(const KrzProperty& property, KrzBuiltInDataType type) noexcept
{
    const KrzDataType& builtIn = KrzGetBuiltInDataType(type);
    return builtIn.IsValid() && property.GetPropertyDataType() == builtIn;
}

// Visits this node and its child curve nodes depth first, each before its children, until
// `visit` answers true; a node met again (connections may loop) is passed over.
template <typename Visit>
bool VisitTree(const KrzAnimCurveNode* start, Visit visit) noexcept
{
    // One level of the walk: a node on the path from the start, and the index of the child to look
    // at next when the walk returns to it. The explicit stack replaces recursion, so deep trees
    // cost heap memory rather than call stack.
    struct Frame {
        const KrzAnimCurveNode* node;
        int next;
    };
    // The start is visited before the stack is needed, so a match on the start itself costs no
    // allocation.
    if (visit(start)) return true;
    KrzArray<Frame> stack;
    detail::KrzPointerSet seen;
    seen.Insert(start);
    // Running out of memory ends the walk with false, the same answer as a walk in which no visit
    // said true. Callers cannot tell the two apart.
    if (stack.Add(Frame{start, 0}) < 0) return false;
    bool stopped = false;
    while (stack.GetCount() > 0 && !stopped) {
        Frame& frame = stack.GetLast();
        const KrzProperty root = frame.node->GetRootProperty();
        // The count is asked for again on each pass instead of being kept in the frame. When a
        // node's children are used up, its frame goes and the walk resumes in the parent at the
        // parent's stored index.
        if (frame.next >= root.GetSourceObjectCount(CurveNodeFilter())) {
            stack.RemoveLast();
            continue;
        }
        // The index moves on before anything is pushed. This matters because Add may move the
        // stack's storage, after which `frame` would dangle; it must not be used past this line.
        auto* child = static_cast<const KrzAnimCurveNode*>(root.GetSourceObject(CurveNodeFilter(), frame.next++));
        if (!child || !seen.Insert(child)) continue;
        if (visit(child)) stopped = true;
        else if (stack.Add(Frame{child, 0}) < 0) break;
    }
    stack.Free();
    return stopped;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Object operations

KrzObject& KrzAnimCurveNode::Copy(const KrzObject& other) noexcept
{
    // Copying from itself or from an object of another class changes nothing. The class test is
    // also what makes the cast below valid.
    if (&other == this || !IsSameClass(&other)) return *this;
    KrzObject::Copy(other);
    const auto& from = static_cast<const KrzAnimCurveNode&>(other);
    // The typed count travels with the channels because RemoveAddedChannels uses it as the index
    // of the first channel to remove. The core and the look-up caches are not taken over, since
    // they belong to the source node's own channels and curves.
    mTypedChannelCount = from.mTypedChannelCount;
    Channels.CopyValue(from.Channels);
    mQuaternionInterpolation = from.mQuaternionInterpolation;
    return *this;
}

bool KrzAnimCurveNode::InitProperties(KrzObject* source) noexcept
{
    if (!KrzObject::InitProperties(source)) return false;
    mTypedChannelCount = 0;
    mCore = nullptr;
    mCoreFlags = nullptr;
    mCoreFlagCount = 0;
    mTransformKind = 0;
    mQuaternionInterpolation = 0;
    mIndexCache = nullptr;
    mIndexCacheCount = 0;
    mCurveCache = nullptr;
    mCurveCacheCapacity = 0;
    mCurveCacheCount = 0;
    mChannelIds = nullptr;
    mChannelIdCapacity = 0;
    // -1 means no list has been made, while 0 is a valid list of a node without channels.
    // ChannelIds relies on that difference.
    mChannelIdCount = -1;
    return true;
}

void KrzAnimCurveNode::DeclareProperties(bool buildingTemplate) noexcept
{
    KrzObject::DeclareProperties(buildingTemplate);
    // The compound is the parent of the channels: IsChannel recognises a channel by this parent,
    // and channel indexes follow the order of its children.
    Channels = KrzProperty::Create(this, KrzGetBuiltInDataType(KrzBuiltInDataType::Compound), "d", "", true);
}

// Drops both per-channel caches, the key positions and the first curves. The pointers and counts
// are reset together, so Evaluate can allocate new ones afterwards; the list of channel ids is
// separate and stays.
void KrzAnimCurveNode::FreeIndexCache() noexcept
{
    KrzFreeIfSet(mIndexCache);
    mIndexCache = nullptr;
    mIndexCacheCount = 0;
    KrzFreeIfSet(mCurveCache);
    mCurveCache = nullptr;
    mCurveCacheCapacity = 0;
    mCurveCacheCount = 0;
}

// Gives the ids of the channels in child order, from a cached list when it still holds. The array
// belongs to the node and may move or be rewritten by a later call, so callers must not keep it.
// On false, `count` is 0 and callers walk the children themselves.
bool KrzAnimCurveNode::ChannelIds(const std::int32_t*& ids, int& count) const noexcept
{
    ids = nullptr;
    count = 0;
    const KrzPropertyRef& compound = Channels.GetHandle();
    KrzPropertyTable* table = compound.GetTable();
    if (!table) return false;
    // A list is reused when it was made from the same table and no property has been created there
    // since. Creation shows in the next id, but a removal need not, so the loop below also checks
    // that the table still holds the listed ids.
    if (mChannelIdCount >= 0 && table->GetSerial() == mChannelTableSerial &&
        table->GetNextCreatedId() == mChannelNextId && table->HoldsId(compound.GetId())) {
        bool holds = true;
        for (std::int32_t i = 0; i < mChannelIdCount && holds; ++i) holds = table->HoldsId(mChannelIds[i]);
        if (holds) {
            ids = mChannelIds;
            count = mChannelIdCount;
            return true;
        }
    }
    // The list is marked unusable before it is rebuilt. If growing it fails halfway, the next call
    // starts over instead of trusting a partly written list.
    mChannelIdCount = -1;
    std::int32_t found = 0;
    for (KrzPropertyRef child = compound.GetChild(); child.IsValid(); child = child.GetSibling()) {
        if (found == mChannelIdCapacity) {
            // Room grows 4, 8, 16 and so on: the fifth channel finds `found` at 4 and asks for 8.
            // The new pointer is stored after the null test, so a failed growth leaves the old
            // block owned by the node.
            const std::int32_t capacity = found < 4 ? 4 : found * 2;
            void* grown = KrzRealloc(mChannelIds, sizeof(std::int32_t) * static_cast<std::size_t>(capacity));
            if (!grown) return false;
            mChannelIds = static_cast<std::int32_t*>(grown);
            mChannelIdCapacity = capacity;
        }
        mChannelIds[found++] = child.GetId();
    }
    mChannelIdCount = found;
    mChannelNextId = table->GetNextCreatedId();
    mChannelTableSerial = table->GetSerial();
    ids = mChannelIds;
    count = found;
    return true;
}

// Returns the first curve connected to the channel, or null if it has none; the null is cached as
// well, so channels without curves are not searched again. An entry counts only while its stored
// handle equals the channel's. ConnectionNotify empties the cache by setting its count to 0.
const KrzAnimCurve* KrzAnimCurveNode::CachedFirstCurve(const KrzProperty& channel, int index) noexcept
{
    if (index < mCurveCacheCount && mCurveCache[index].channel == channel.GetHandle()) return mCurveCache[index].curve;
    // The cache fills without gaps. With two entries held, a look-up at index 2 is stored, while
    // one at index 3 is answered but not stored.
    const auto* curve = static_cast<const KrzAnimCurve*>(channel.GetSourceObject(CurveFilter(), 0));
    // Entries from here on belong to other channels now.
    if (index > mCurveCacheCount) return curve;
    // The index is at most the entry count here, so room is missing just when the index equals the
    // capacity: index 0 asks for 4 entries, index 4 for 8. If that fails, the curve found is still
    // returned, merely uncached.
    if (index >= mCurveCacheCapacity) {
        const std::int32_t capacity = index < 4 ? 4 : index * 2;
        auto* grown = static_cast<ChannelCurve*>(KrzRealloc(mCurveCache, sizeof(ChannelCurve) * static_cast<std::size_t>(capacity)));
        if (!grown) return curve;
        mCurveCache = grown;
        mCurveCacheCapacity = capacity;
    }
    mCurveCache[index] = ChannelCurve{channel.GetHandle(), curve};
    // Entries after this one are dropped along with a replaced one. They are looked up again as
    // Evaluate moves on through the channels.
    mCurveCacheCount = index + 1;
    return curve;
}

void KrzAnimCurveNode::Destruct(bool recursive) noexcept
{
    // The caches and the core go while the node's properties and connections still exist; the base
    // class takes those down next.
    FreeIndexCache();
    ReleaseCore();
    KrzObject::Destruct(recursive);
    // Last: the core's release and the disconnections above still ask for the channels.
    KrzFreeIfSet(mChannelIds);
    mChannelIds = nullptr;
    mChannelIdCapacity = 0;
    mChannelIdCount = -1;
}

bool KrzAnimCurveNode::IsChannel(const KrzProperty& property) const noexcept
{
    // The parent test accepts direct children of this node's own compound, so a channel of another
    // curve node is refused.
    return property.IsValid() && Channels.IsValid() && property.GetParent() == Channels;
}

// Keeps three things in step with the connections: the core, the cached first curves and the
// evaluators. The base class is notified last, whatever was done here.
bool KrzAnimCurveNode::ConnectionNotify(KrzConnectNotification* notification) noexcept
{
    if (notification && notification->source && notification->destination) {
        // A core must not keep the curve core of a curve that leaves (a destroyed curve leaves
        // after its core is gone).
        if (IsChannel(*notification->destination)) {
            if (mCore && notification->kind == KrzConnectNotification::DisconnectBegin) ReleaseCore();
            // A new curve does not require the core to go at once. The mark is read by the next
            // Evaluate that uses quaternion interpolation.
            if (mCore && notification->kind == KrzConnectNotification::ConnectEnd) mCoreStale = true;
            // The channels' first curves are looked up again.
            mCurveCacheCount = 0;
        }
        // The evaluators are told after a change has taken effect. Told at the begin stage, they
        // could cache the old curve node again before the change was made; a change that failed
        // leaves nothing to invalidate.
        const bool done = (notification->kind == KrzConnectNotification::ConnectEnd ||
                           notification->kind == KrzConnectNotification::DisconnectEnd) &&
                          notification->succeeded;
        if (done) {
            const KrzProperty root = GetRootProperty();
            const bool rootIsSource = *notification->source == root;
            const bool rootIsDestination = *notification->destination == root;
            if (rootIsSource || rootIsDestination) {
                // The property on the other end, and the one this node animates (the change may be
                // the node leaving or joining a layer): neither may keep a cached curve node.
                const KrzProperty other = rootIsSource ? *notification->destination : *notification->source;
                const KrzProperty animated = GetAnimatedProperty();
                KrzScene* scene = GetScene();
                // Two evaluators may hold results for the property: the scene's own and the
                // manager's default. Either can be absent, as can the scene or the manager, hence
                // the null tests.
                KrzAnimEvaluator* evaluators[2] = {scene ? scene->GetAnimationEvaluator() : nullptr,
                                                   GetManager() ? GetManager()->PeekDefaultEvaluator() : nullptr};
                for (KrzAnimEvaluator* evaluator : evaluators) {
                    if (!evaluator) continue;
                    evaluator->InvalidateProperty(other);
                    if (animated.IsValid()) evaluator->InvalidateProperty(animated);
                }
            }
        }
    }
    return KrzObject::ConnectionNotify(notification);
}

// ---------------------------------------------------------------------------------------------
// Creation and names

KrzString KrzAnimCurveNode::AbbreviateName(const char* name) noexcept
{
    // Null becomes an empty string, which FindByName treats as no query. Names other than the
    // three transform names pass through unchanged, so both sides of a comparison can be
    // abbreviated without harm.
    if (!name) return KrzString();
    if (std::strcmp(name, "Lcl Translation") == 0) return KrzString("T");
    if (std::strcmp(name, "Lcl Rotation") == 0) return KrzString("R");
    if (std::strcmp(name, "Lcl Scaling") == 0) return KrzString("S");
    return KrzString(name);
}

// Makes a node whose channels match the property's value type and start with its present value.
// Vectors and matrices are split into one number channel per component; other types get a single
// channel of the property's own data type. The property is not connected to the node here. Returns
// null if the scene or property is missing or a channel cannot be made.
KrzAnimCurveNode* KrzAnimCurveNode::CreateForProperty(const KrzProperty& property, KrzScene* scene) noexcept
{
    if (!scene || !property.IsValid()) return nullptr;
    const KrzTypeCode type = property.GetType();
    const KrzString propertyName = property.GetName();
    const KrzString name = AbbreviateName(propertyName.Text());
    KrzAnimCurveNode* node = Create(scene, name.Text());
    if (!node) return nullptr;

    std::int32_t kind = TransformNone;
    // Either the data type or the abbreviated name is enough, so a property named \"Lcl Rotation\"
    // counts as a rotation even with another data type. A quaternion is recognised by its data
    // type alone.
    if (SameDataType(property, KrzBuiltInDataType::LclTranslation) || name == "T") kind = TransformTranslation;
    else if (SameDataType(property, KrzBuiltInDataType::LclRotation) || name == "R") kind = TransformRotation;
    else if (SameDataType(property, KrzBuiltInDataType::LclQuaternion)) kind = TransformQuaternion;
    else if (SameDataType(property, KrzBuiltInDataType::LclScaling) || name == "S") kind = TransformScaling;
    node->mTransformKind = kind;

    // Matrix channels are named by their flat index as one hexadecimal digit. Row 2, column 3 is
    // component 2 * 4 + 3 = 11, so its channel is \"B\".
    static const char* const kNames[16] = {"0", "1", "2", "3", "4", "5", "6", "7",
                                           "8", "9", "A", "B", "C", "D", "E", "F"};
    static const char* const kAxes[4] = {"X", "Y", "Z", "W"};
    double components[16] = {};
    const char* const* names = kAxes;
    int count = 1;
    switch (type) {
    case KrzTypeCode::Vector2: {
        const KrzVector2 value = property.GetVector2();
        components[0] = value.x;
        components[1] = value.y;
        count = 2;
        break;
    }
    case KrzTypeCode::Vector: {
        const KrzVectorTemplate3<double> value = property.GetVector();
        for (int i = 0; i < 3; ++i) components[i] = value[i];
        count = 3;
        break;
    }
    case KrzTypeCode::Vector4: {
        const KrzVectorTemplate4<double> value = property.GetVector4();
        for (int i = 0; i < 4; ++i) components[i] = value[i];
        count = 4;
        break;
    }
    case KrzTypeCode::Matrix: {
        const KrzPropertyMatrix value = property.GetMatrix();
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column) components[row * 4 + column] = value[row][column];
        names = kNames;
        count = 16;
        break;
    }
    default:
        // Null names mark the single-channel case for the loop below: the channel takes the
        // property's name and data type, and its value is copied whole instead of through
        // `components`.
        names = nullptr;
        break;
    }
    // Channels with an index below this count came from the property's type. Those added later by
    // AddChannel lie from this index on, which is how RemoveAddedChannels finds them.
    node->mTypedChannelCount = static_cast<std::uint8_t>(count);
    const KrzDataType& number = KrzGetBuiltInDataType(KrzBuiltInDataType::Number);
    for (int i = 0; i < count; ++i) {
        KrzProperty channel = names ? KrzProperty::CreateOnPage(node->Channels, number, names[i], "", true)
                                    : KrzProperty::CreateOnPage(node->Channels, property.GetPropertyDataType(),
                                                                propertyName.Text(), "", true);
        if (!channel.IsValid()) {
            // A node with part of its channels is destroyed rather than returned, so the caller
            // sees a complete node or null.
            node->Destroy();
            return nullptr;
        }
        channel.ModifyFlag(detail::KrzPropertyAnimatable, true);
        if (names) channel.SetDouble(components[i]);
        else channel.CopyValue(property);
    }
    return node;
}

KrzAnimCurveNode* KrzAnimCurveNode::FindByName(const char* name) const noexcept
{
    const KrzString query = AbbreviateName(name);
    if (query.IsEmpty()) return nullptr;
    auto* self = const_cast<KrzAnimCurveNode*>(this);
    const char* own = GetName();
    if (!own || std::strncmp(query.Text(), own, std::strlen(own)) == 0) return self;
    const KrzAnimCurveNode* found = nullptr;
    // The names of the nodes are abbreviated as the query was, so \"Lcl Translation\" and \"T\"
    // find the same node. The first match in depth-first order wins.
    VisitTree(this, [&](const KrzAnimCurveNode* node) {
        if (AbbreviateName(node->GetName()) != query) return false;
        found = node;
        return true;
    });
    return const_cast<KrzAnimCurveNode*>(found);
}

// The animated property is taken to be the first property that the node's root feeds. The result
// can be invalid, for instance on a node that is not connected yet, so callers must test it.
KrzProperty KrzAnimCurveNode::GetAnimatedProperty() const noexcept
{
    return GetRootProperty().GetDestinationProperty(0);
}

// ---------------------------------------------------------------------------------------------
// Channels

int KrzAnimCurveNode::GetChannelsCount() const noexcept
{
    const std::int32_t* ids = nullptr;
    int count = 0;
    if (ChannelIds(ids, count)) return count;
    // Counting can go on from `count` because a failed ChannelIds has set it to 0.
    for (KrzProperty child = Channels.GetChild(); child.IsValid(); child = child.GetSibling()) ++count;
    return count;
}

// A negative index gives the first channel, and one past the end gives an invalid property, on
// both paths. Callers for which a negative index is an error have to test it themselves, as
// CreateCurve and GetChannelName do.
KrzProperty KrzAnimCurveNode::GetChannel(int channel) const noexcept
{
    const std::int32_t* ids = nullptr;
    int count = 0;
    if (ChannelIds(ids, count)) {
        const int at = channel < 0 ? 0 : channel;
        return KrzProperty(KrzPropertyRef(Channels.GetHandle().GetTable(), at < count ? ids[at] : -1));
    }
    KrzProperty child = Channels.GetChild();
    for (int i = 0; i < channel && child.IsValid(); ++i) child = child.GetSibling();
    return child;
}

KrzProperty KrzAnimCurveNode::GetChannel(const char* name) const noexcept
{
    // Null asks for the first channel, while an empty name matches none.
    if (!name) return Channels.GetChild();
    if (!*name) return KrzProperty();
    for (KrzProperty child = Channels.GetChild(); child.IsValid(); child = child.GetSibling()) {
        if (child.GetName() == name) return child;
    }
    return KrzProperty();
}

// The index is the position among the compound's children, the same numbering GetChannel takes. A
// name that is not found gives -1; that must be tested before passing it on, since GetChannel
// would read -1 as the first channel.
int KrzAnimCurveNode::GetChannelIndex(const char* name) const noexcept
{
    if (!name || !*name) return 0;
    int index = 0;
    for (KrzProperty child = Channels.GetChild(); child.IsValid(); child = child.GetSibling(), ++index) {
        if (child.GetName() == name) return index;
    }
    return -1;
}

KrzString KrzAnimCurveNode::GetChannelName(int channel) const noexcept
{
    // The range test comes first because GetChannel would answer a negative index with the first
    // channel and so return its name.
    if (channel < 0 || channel >= GetChannelsCount()) return KrzString();
    return GetChannel(channel).GetName();
}

float KrzAnimCurveNode::GetChannelValue(int channel, float defaultValue) const noexcept
{
    const KrzProperty property = GetChannel(channel);
    return property.IsValid() ? property.GetFloat() : defaultValue;
}

float KrzAnimCurveNode::GetChannelValue(const char* name, float defaultValue) const noexcept
{
    const KrzProperty property = GetChannel(name);
    return property.IsValid() ? property.GetFloat() : defaultValue;
}

bool KrzAnimCurveNode::SetChannelValue(int channel, double value) noexcept
{
    // As GetChannel and GetChannelValue: any index below 1 names the first channel.
    KrzProperty property = GetChannel(channel);
    return property.IsValid() && property.SetDouble(value);
}

// Removes the channels from the typed count on and leaves the typed ones. With three typed
// channels and five in all, those at indexes 3 and 4 go.
void KrzAnimCurveNode::RemoveAddedChannels() noexcept
{
    KrzProperty child = GetChannel(static_cast<int>(mTypedChannelCount));
    while (child.IsValid()) {
        // The sibling is read before the channel is destroyed, as the link to it could not be
        // followed afterwards. The connections are cut first so that no curve stays attached to a
        // property that is going away.
        const KrzProperty next = child.GetSibling();
        child.DisconnectAllSources();
        child.DisconnectAllDestinations();
        child.Destroy();
        child = next;
    }
    mCurveCacheCount = 0;
}

int KrzAnimCurveNode::AddChannel(const char* name, double value) noexcept
{
    // Channel names stay unique within a node, since look-up by name returns the first match and
    // could not reach a second one. A duplicate gives -1, like a missing name.
    if (!name || !*name || !Channels.IsValid() || GetChannel(name).IsValid()) return -1;
    KrzProperty channel =
        KrzProperty::CreateOnPage(Channels, KrzGetBuiltInDataType(KrzBuiltInDataType::Number), name, "", false);
    if (!channel.IsValid()) return -1;
    channel.ModifyFlag(detail::KrzPropertyAnimatable, true);
    channel.SetDouble(value);
    mCurveCacheCount = 0;
    // The new channel is the last child, so its index is the count less one.
    return GetChannelsCount() - 1;
}

// ---------------------------------------------------------------------------------------------
// Curves of a channel

bool KrzAnimCurveNode::ConnectCurve(const KrzProperty& channel, KrzAnimCurve* curve, bool move) noexcept
{
    // Connects a curve to a channel of this node. Without `move`, a curve already connected keeps
    // its place and counts as success. With `move`, it ends up first, which is the place that
    // evaluation and the key queries read.
    if (!curve || !IsChannel(channel)) return false;
    if (!move) {
        if (channel.IsConnectedSourceObject(curve)) return true;
        return channel.ConnectSourceObject(curve);
    }
    // The present sources leave and come back after the new curve, in their order.
    KrzArray<KrzObject*> present;
    // Sources of every class are gathered, not just curves, so their order survives too. With
    // sources A, B, C and C to be moved, `present` holds A and B, and the result is C, A, B.
    // Nothing has been disconnected yet, so running out of memory here leaves the connections as
    // they were.
    for (int i = 0; i < channel.GetSourceObjectCountAny(); ++i) {
        KrzObject* source = channel.GetSourceObjectAt(i);
        if (source && source != curve && present.Add(source) < 0) {
            present.Free();
            return false;
        }
    }
    channel.DisconnectSourceObject(curve);
    for (KrzObject* source : present) channel.DisconnectSourceObject(source);
    const bool connected = channel.ConnectSourceObject(curve);
    for (KrzObject* source : present) channel.ConnectSourceObject(source);
    present.Free();
    return connected;
}

bool KrzAnimCurveNode::ConnectToChannel(KrzAnimCurve* curve, int channel, bool move) noexcept
{
    return ConnectCurve(GetChannel(channel), curve, move);
}

bool KrzAnimCurveNode::ConnectToChannel(KrzAnimCurve* curve, const char* channel, bool move) noexcept
{
    return ConnectCurve(GetChannel(channel), curve, move);
}

bool KrzAnimCurveNode::DisconnectFromChannel(KrzAnimCurve* curve, int channel) noexcept
{
    // The unsigned comparison refuses negative indexes along with those past the end: -1 becomes
    // the largest unsigned value. Otherwise GetChannel would turn it into the first channel.
    if (!curve || static_cast<unsigned>(channel) >= static_cast<unsigned>(GetChannelsCount())) return false;
    const KrzProperty property = GetChannel(channel);
    if (!property.IsConnectedSourceObject(curve)) return false;
    return property.DisconnectSourceObject(curve);
}

// Creates the curve in the node's scene, so a node without a scene gets none. If connecting fails,
// the new curve is destroyed instead of being left loose in the scene.
KrzAnimCurve* KrzAnimCurveNode::CreateCurveOnChannel(const KrzProperty& channel, double value) noexcept
{
    KrzScene* scene = GetScene();
    if (!channel.IsValid() || !scene) return nullptr;
    KrzAnimCurve* curve = KrzAnimCurve::Create(scene, "");
    if (!curve) return nullptr;
    if (!channel.ConnectSourceObject(curve)) {
        curve->Destroy();
        return nullptr;
    }
    SetCurveDefaultValue(curve, value);
    return curve;
}

KrzAnimCurve* KrzAnimCurveNode::CreateCurve(const char* curveNodeName, int channel) noexcept
{
    // Unlike GetCurve and GetCurveCount, a missing, empty or unknown node name gives null here and
    // does not fall back to this node, so no curve is made in an unintended place.
    KrzAnimCurveNode* node = curveNodeName && *curveNodeName ? FindByName(curveNodeName) : nullptr;
    return node ? CreateCurveOnChannel(node->GetChannel(channel), GetChannelValue(channel, 0.0f)) : nullptr;
}

KrzAnimCurve* KrzAnimCurveNode::CreateCurve(const char* curveNodeName, const char* channel) noexcept
{
    KrzAnimCurveNode* node = curveNodeName && *curveNodeName ? FindByName(curveNodeName) : nullptr;
    return node ? CreateCurveOnChannel(node->GetChannel(channel), GetChannelValue(channel, 0.0f)) : nullptr;
}

KrzAnimCurve* KrzAnimCurveNode::CreateCurve(int channel) noexcept
{
    // Refused explicitly, as GetChannel would put the curve on the first channel. An index past
    // the end needs no test here: the invalid channel makes CreateCurveOnChannel return null.
    if (channel < 0) return nullptr;
    return CreateCurveOnChannel(GetChannel(channel), GetChannelValue(channel, 0.0f));
}

int KrzAnimCurveNode::GetCurveCount(int channel, const char* curveNodeName) const noexcept
{
    const KrzAnimCurveNode* node = curveNodeName ? FindByName(curveNodeName) : nullptr;
    // A name that is null or finds no node falls back to this node. A result therefore does not
    // prove that the named node exists.
    if (!node) node = this;
    const KrzProperty property = node->GetChannel(channel);
    return property.IsValid() ? property.GetSourceObjectCount(CurveFilter()) : 0;
}

KrzAnimCurve* KrzAnimCurveNode::GetCurve(int channel, int index, const char* curveNodeName) const noexcept
{
    const KrzAnimCurveNode* node = curveNodeName ? FindByName(curveNodeName) : nullptr;
    if (!node) node = this;
    const KrzProperty property = node->GetChannel(channel);
    // A negative channel means the first one, but a negative curve index gives null.
    if (!property.IsValid() || index < 0) return nullptr;
    return static_cast<KrzAnimCurve*>(property.GetSourceObject(CurveFilter(), index));
}

void KrzAnimCurveNode::SetCurveDefaultValue(KrzAnimCurve* curve, double value) noexcept
{
    if (TzCurve* core = curve ? curve->GetTzCurve() : nullptr) core->SetDefaultValue(static_cast<float>(value));
}

// ---------------------------------------------------------------------------------------------
// Queries

bool KrzAnimCurveNode::IsContainerOnly() const noexcept
{
    // Container only means that child curve nodes are connected while there are neither curves on
    // the root nor channels. A node with nothing connected is not a container.
    const KrzProperty root = GetRootProperty();
    return root.GetSourceObjectCount(CurveNodeFilter()) > 0 && root.GetSourceObjectCount(CurveFilter()) == 0 &&
           GetChannelsCount() == 0;
}

namespace {

// Looks at the first curve of each channel, the one evaluation uses. Keys on a second curve of a
// channel do not count, nor does a first curve without keys.
bool HasKeyedFirstCurve(const KrzAnimCurveNode& node) noexcept
{
    const int count = node.GetChannelsCount();
    for (int channel = 0; channel < count; ++channel) {
        const KrzAnimCurve* curve = node.GetCurve(channel, 0);
        if (curve && curve->KeyGetCount() > 0) return true;
    }
    return false;
}

} // namespace

bool KrzAnimCurveNode::IsAnimated(bool recursive) const noexcept
{
    if (!recursive) return !IsContainerOnly() && HasKeyedFirstCurve(*this);
    // The walk stops at the first node with a keyed curve, so the visitor's answer is the result.
    return VisitTree(this, [](const KrzAnimCurveNode* node) { return HasKeyedFirstCurve(*node); });
}

bool KrzAnimCurveNode::GetAnimationInterval(KrzTimeRange& span) const noexcept
{
    bool any = false;
    VisitTree(this, [&](const KrzAnimCurveNode* node) {
        const int count = node->GetChannelsCount();
        for (int channel = 0; channel < count; ++channel) {
            const KrzAnimCurve* curve = node->GetCurve(channel, 0);
            KrzTimeRange own{KrzTimeValue(0), KrzTimeValue(0)};
            if (!curve || !curve->GetTimeInterval(own)) continue;
            // `span` is merged into and not reset, so what the caller put there takes part in the
            // result. If false is returned, no curve had an interval and `span` is unchanged.
            span.Merge(own, 1);
            any = true;
        }
        // False keeps the walk going, since the interval needs the whole tree; `any` carries the
        // result instead of VisitTree's answer.
        return false;
    });
    return any;
}

// ---------------------------------------------------------------------------------------------
// Evaluation

void KrzAnimCurveNode::Evaluate(double* values, const KrzTimeValue& time) noexcept
{
    // Writes one value per channel in channel order, except with quaternion interpolation, where
    // the core fills the array. No size is passed, so the caller must supply enough room; the
    // static overload checks a capacity first.
    if (!values) return;
    const std::int32_t* ids = nullptr;
    int listed = 0;
    const bool haveList = ChannelIds(ids, listed);
    // One integer per channel is kept between calls and handed to the channel's curve. It is sized
    // once: channels added later lie beyond mIndexCacheCount and pass null, as they do when the
    // allocation fails.
    if (!mIndexCache) {
        const int count = haveList ? listed : GetChannelsCount();
        if (count > 0) {
            mIndexCache = static_cast<std::int32_t*>(KrzCalloc(static_cast<std::size_t>(count), sizeof(std::int32_t)));
            mIndexCacheCount = mIndexCache ? count : 0;
        }
    }
    if (mQuaternionInterpolation != 0) {
        if (!mCore || mCoreStale) {
            mCoreStale = false;
            GetCore(false);
        }
        // Without a core `values` stays untouched, so the caller's earlier contents remain.
        if (!mCore) return;
        // An evaluation cached by the core answers only while the curves are as they were.
        const std::int32_t stamp = mCore->GetModificationStamp();
        if (stamp != mCoreStamp) {
            mCore->ClearCandidate(0, true);
            mCoreStamp = stamp;
        }
        mCore->Evaluate(values, time, nullptr, true);
        return;
    }
    const auto evaluate = [&](const KrzProperty& channel, int index) {
        const KrzAnimCurve* curve = CachedFirstCurve(channel, index);
        // A channel without a curve yields its own stored value, so a partly animated node still
        // gives a value for each channel.
        if (curve) values[index] = curve->Evaluate(time, index < mIndexCacheCount ? &mIndexCache[index] : nullptr);
        else values[index] = channel.GetDouble();
    };
    if (haveList) {
        KrzPropertyTable* table = Channels.GetHandle().GetTable();
        for (int index = 0; index < listed; ++index) evaluate(KrzProperty(KrzPropertyRef(table, ids[index])), index);
        return;
    }
    // Reached when no id list could be made. The order of the siblings is the order of the list,
    // so both paths write the same value to the same index.
    int index = 0;
    for (KrzProperty channel = Channels.GetChild(); channel.IsValid(); channel = channel.GetSibling(), ++index)
        evaluate(channel, index);
}

bool KrzAnimCurveNode::Evaluate(KrzAnimCurveNode* node, double* values, int capacity, const KrzTimeValue& time) noexcept
{
    // The array needs at least as many elements as there are channels: four channels with a
    // capacity of 3 give false, and nothing is written.
    if (!node || !values || capacity < node->GetChannelsCount()) return false;
    node->Evaluate(values, time);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Look-ups and collectors

KrzAnimCurveNode* KrzFindCurveNodeInLayer(const KrzProperty& property, const KrzAnimLayer* layer) noexcept
{
    if (!layer || !property.IsValid()) return nullptr;
    // A property may have a curve node in several layers. The first one in connection order that
    // is a member of the given layer is returned.
    const int count = property.GetSourceObjectCount(CurveNodeFilter());
    for (int i = 0; i < count; ++i) {
        KrzObject* curveNode = property.GetSourceObject(CurveNodeFilter(), i);
        if (curveNode && layer->IsMember(curveNode)) return static_cast<KrzAnimCurveNode*>(curveNode);
    }
    return nullptr;
}

namespace {

// Appends the curves channel by channel, including those after the first. A curve connected to two
// channels appears twice, as duplicates are not filtered out.
void AppendNodeCurves(const KrzAnimCurveNode& node, KrzArray<KrzAnimCurve*>& curves) noexcept
{
    const int channels = node.GetChannelsCount();
    for (int channel = 0; channel < channels; ++channel) {
        const int count = node.GetCurveCount(channel);
        for (int i = 0; i < count; ++i) {
            if (KrzAnimCurve* curve = node.GetCurve(channel, i)) curves.Add(curve);
        }
    }
}

} // namespace

void CollectStackCurves(KrzAnimStack* stack, KrzArray<KrzAnimCurve*>& curves) noexcept
{
    if (!stack) return;
    // The array is emptied after the null test, so a null stack leaves the caller's earlier list
    // in place. The loop below ends at the first index for which the stack gives no layer.
    curves.RemoveRange(0, curves.GetCount());
    for (int l = 0; KrzAnimLayer* layer = stack->AnimLayerAt(l); ++l) {
        const KrzProperty root = layer->GetRootProperty();
        // Takes the curve nodes connected directly to the layer's root and does not descend to
        // their child nodes.
        const int nodes = root.GetSourceObjectCount(CurveNodeFilter());
        for (int n = 0; n < nodes; ++n) {
            if (auto* node = static_cast<KrzAnimCurveNode*>(root.GetSourceObject(CurveNodeFilter(), n)))
                AppendNodeCurves(*node, curves);
        }
    }
}

// Collects curves, grouped by layer and then by property, for the properties of one object.
// Despite the wider reach of CollectStackCurves, the array is handled the same way: replaced on a
// valid call, left alone when the object or stack is null.
void CollectObjectCurveNodes(KrzObject* object, KrzAnimStack* stack, KrzArray<KrzAnimCurve*>& curves) noexcept
{
    if (!object || !stack) return;
    curves.RemoveRange(0, curves.GetCount());
    for (int l = 0; KrzAnimLayer* layer = stack->AnimLayerAt(l); ++l) {
        for (KrzProperty property = object->GetFirstProperty(); property.IsValid();
             property = object->GetNextProperty(property)) {
            // A property without a curve node in this layer adds nothing and the loop goes on. The
            // false argument goes with a plain look-up: a null result is expected here.
            if (KrzAnimCurveNode* node = property.GetCurveNode(layer, false)) AppendNodeCurves(*node, curves);
        }
    }
}

} // namespace krzsdk
