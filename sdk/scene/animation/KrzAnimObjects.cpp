// Class ids, allocate and create functions of the classes in KrzAnimObjects.h.
#include "scene/animation/KrzAnimObjects.h"

#include "objects/KrzObjectFilter.h"
#include "objects/KrzTakeInfo.h"
#include "scene/animation/core/TzCurve.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/detail/KrzDeclare.h"

namespace krzsdk {

// Implements the objects that hold animation and the property calls that reach them. The data
// hangs on connections: a curve node is a source of the animated property and a member of a layer,
// curves are sources of the node's channels, and a curve's keys live in a TzCurve core. A lookup
// goes from property and layer to the curve node, from a channel name to an index, and from there
// to the first curve. The creating calls follow the same path, make an absent node or curve, and
// destroy a new one they cannot connect.
KRZ_IMPLEMENT_OBJECT_CLASS(KrzAnimStack)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzAnimLayer)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzAnimCurveNode)
KRZ_IMPLEMENT_ABSTRACT_OBJECT_CLASS(KrzAnimCurveBase)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzAnimCurve)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzAnimCurveTzCurve)

void KrzAnimStack::DeclareProperties(bool buildingTemplate) noexcept
{
    KrzCollection::DeclareProperties(buildingTemplate);
    detail::KrzDeclarer declare(this, buildingTemplate);
    const KrzTimeValue zero(0);
    Description = declare.Add("Description", KrzBuiltInDataType::KString, KrzString());
    LocalStart = declare.Add("LocalStart", KrzBuiltInDataType::Time, zero);
    LocalStop = declare.Add("LocalStop", KrzBuiltInDataType::Time, zero);
    ReferenceStart = declare.Add("ReferenceStart", KrzBuiltInDataType::Time, zero);
    ReferenceStop = declare.Add("ReferenceStop", KrzBuiltInDataType::Time, zero);
}

// Clears the description and all four times before looking at the take info, so null leaves an
// emptied stack rather than the old values.
void KrzAnimStack::ResetFromTakeInfo(const KrzTakeInfo* takeInfo) noexcept
{
    Description.SetString(takeInfo ? takeInfo->description : KrzString());
    const KrzTimeValue zero(0);
    LocalStart.SetTime(zero);
    LocalStop.SetTime(zero);
    ReferenceStart.SetTime(zero);
    ReferenceStop.SetTime(zero);
    if (!takeInfo) return;
    SetLocalRange(takeInfo->localTimeSpan);
    SetReferenceRange(takeInfo->referenceTimeSpan);
}

KrzTimeRange KrzAnimStack::GetLocalRange() const noexcept
{
    return KrzTimeRange{LocalStart.GetTime(), LocalStop.GetTime()};
}

void KrzAnimStack::SetLocalRange(const KrzTimeRange& range) noexcept
{
    LocalStart.SetTime(range.start);
    LocalStop.SetTime(range.stop);
}

KrzTimeRange KrzAnimStack::GetReferenceRange() const noexcept
{
    return KrzTimeRange{ReferenceStart.GetTime(), ReferenceStop.GetTime()};
}

void KrzAnimStack::SetReferenceRange(const KrzTimeRange& range) noexcept
{
    ReferenceStart.SetTime(range.start);
    ReferenceStop.SetTime(range.stop);
}

// The index counts only the connected sources of the layer class, which is also what makes the
// cast valid.
KrzAnimLayer* KrzAnimStack::AnimLayerAt(int index) const noexcept
{
    return static_cast<KrzAnimLayer*>(GetSrcObject(KrzAnimLayer::ClassId, index));
}

// Accepts 0 to 4; for any other value, such as 5 or -1, it answers false and keeps the mode
// already set.
bool KrzAnimCurveNode::SetQuaternionInterpolation(std::int32_t mode) noexcept
{
    if (mode < 0 || mode > 4) return false;
    mQuaternionInterpolation = mode;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Curve node channels and curves

void KrzAnimCurveNode::DeclareProperties(bool buildingTemplate) noexcept
{
    KrzObject::DeclareProperties(buildingTemplate);
    detail::KrzDeclarer declare(this, buildingTemplate);
    // The channels are the children of this compound, so their sibling order defines the channel
    // indices used throughout the class.
    Channels = declare.AddCompound("d");
}

// Answers the new channel's index, or -1 for a null or empty name, a name already taken, or a
// property that cannot be made. Names have to be unique because GetChannelIndex stops at the first
// match.
int KrzAnimCurveNode::AddChannel(const char* name, double value) noexcept
{
    if (!name || !*name || !Channels.IsValid() || GetChannelIndex(name) >= 0) return -1;
    const KrzProperty channel =
        KrzProperty::CreateOnPage(Channels, KrzGetBuiltInDataType(KrzBuiltInDataType::Number), name, "", false);
    if (!channel.IsValid()) return -1;
    // The handle is const, so a temporary copy of it, which refers to the same property, makes the
    // changes.
    KrzProperty(channel).ModifyFlag(detail::KrzPropertyAnimatable, true);
    KrzProperty(channel).SetDouble(value);
    // A new child comes last among its siblings: adding Z after X and Y gives a count of 3 and so
    // index 2.
    return GetChannelsCount() - 1;
}

int KrzAnimCurveNode::GetChannelsCount() const noexcept
{
    int count = 0;
    for (KrzProperty child = Channels.GetChild(); child.IsValid(); child = child.GetSibling()) ++count;
    return count;
}

// Walks the sibling chain, so the cost grows with the index. With channels X, Y and Z, index 2
// takes two steps to Z, while index 3 steps past the end and gives an invalid handle, as a
// negative index does. The other channel methods rely on that handle for their range check.
KrzProperty KrzAnimCurveNode::GetChannel(int channel) const noexcept
{
    if (channel < 0) return KrzProperty();
    KrzProperty child = Channels.GetChild();
    for (int i = 0; i < channel && child.IsValid(); ++i) child = child.GetSibling();
    return child;
}

int KrzAnimCurveNode::GetChannelIndex(const char* name) const noexcept
{
    if (!name) return -1;
    int index = 0;
    for (KrzProperty child = Channels.GetChild(); child.IsValid(); child = child.GetSibling(), ++index) {
        if (child.GetName() == KrzString(name)) return index;
    }
    return -1;
}

double KrzAnimCurveNode::GetChannelValue(int channel, double defaultValue) const noexcept
{
    const KrzProperty property = GetChannel(channel);
    return property.IsValid() ? property.GetDouble() : defaultValue;
}

bool KrzAnimCurveNode::SetChannelValue(int channel, double value) noexcept
{
    KrzProperty property = GetChannel(channel);
    return property.IsValid() && property.SetDouble(value);
}

int KrzAnimCurveNode::GetCurveCount(int channel) const noexcept
{
    const KrzProperty property = GetChannel(channel);
    if (!property.IsValid()) return 0;
    return property.GetSourceObjectCount(KrzObjectFilter::ObjectClass(KrzAnimCurve::ClassId));
}

KrzAnimCurve* KrzAnimCurveNode::GetCurve(int channel, int index) const noexcept
{
    const KrzProperty property = GetChannel(channel);
    if (!property.IsValid()) return nullptr;
    return static_cast<KrzAnimCurve*>(
        property.GetSourceObject(KrzObjectFilter::ObjectClass(KrzAnimCurve::ClassId), index));
}

// Adds a further curve even when the channel already has one; callers wanting one curve per
// channel ask GetCurve first, as KrzProperty::GetCurve does.
KrzAnimCurve* KrzAnimCurveNode::CreateCurve(int channel) noexcept
{
    const KrzProperty property = GetChannel(channel);
    if (!property.IsValid() || !GetManager()) return nullptr;
    KrzAnimCurve* curve = KrzAnimCurve::Create(GetManager(), "");
    if (!curve) return nullptr;
    if (!property.ConnectSourceObject(curve)) {
        // Without the connection nothing would lead to the new curve, so it is destroyed here.
        curve->Destroy();
        return nullptr;
    }
    // The curve was created on the manager alone, so it is entered into the node's document
    // explicitly, and only once the connection holds.
    if (KrzDocument* document = GetDocument()) document->AddMember(curve);
    return curve;
}

// The arguments are checked before anything is disconnected, so a bad channel does not cost the
// curve its present connections. Connecting a curve that is already on the channel succeeds
// without a second connection.
bool KrzAnimCurveNode::ConnectToChannel(KrzAnimCurve* curve, int channel, bool move) noexcept
{
    const KrzProperty property = GetChannel(channel);
    if (!curve || !property.IsValid()) return false;
    if (move) {
        const KrzProperty root = curve->GetRootProperty();
        // Runs from the last destination down, because each disconnect shortens the list and would
        // shift the entries still to be visited. Only destinations owned by curve nodes are cut;
        // the curve's other connections stay. This channel may be among those cut, and is then
        // connected again below.
        for (int i = root.GetDestinationPropertyCount() - 1; i >= 0; --i) {
            const KrzProperty destination = root.GetDestinationProperty(i);
            KrzObject* owner = destination.GetObject();
            if (owner && owner->IsA(KrzAnimCurveNode::ClassId)) root.DisconnectDestinationProperty(destination);
        }
    }
    if (property.IsConnectedSourceObject(curve)) return true;
    return property.ConnectSourceObject(curve);
}

bool KrzAnimCurveNode::DisconnectFromChannel(KrzAnimCurve* curve, int channel) noexcept
{
    const KrzProperty property = GetChannel(channel);
    if (!curve || !property.IsValid() || !property.IsConnectedSourceObject(curve)) return false;
    return property.DisconnectSourceObject(curve);
}

// Looks at the first curve of each channel; a curve without keys does not count as animation.
bool KrzAnimCurveNode::IsAnimated(bool recursive) const noexcept
{
    (void)recursive;
    const int count = GetChannelsCount();
    for (int channel = 0; channel < count; ++channel) {
        const KrzAnimCurve* curve = GetCurve(channel, 0);
        if (curve && curve->KeyGetCount() > 0) return true;
    }
    return false;
}

// The caller must initialise the span, since it is only ever widened: keys from 5 to 15 turn a
// span of 10 to 20 into 5 to 20, and one of 0 to 0 into 0 to 15. True means that some curve has
// keys, even if the span did not change.
bool KrzAnimCurveNode::GetAnimationInterval(KrzTimeRange& span) const noexcept
{
    bool any = false;
    const int channels = GetChannelsCount();
    for (int channel = 0; channel < channels; ++channel) {
        const int curves = GetCurveCount(channel);
        for (int i = 0; i < curves; ++i) {
            const KrzAnimCurve* curve = GetCurve(channel, i);
            KrzTimeRange own{};
            if (!curve || !curve->GetTimeInterval(own)) continue;
            // Widens: what the span already holds stays.
            if (own.start < span.start) span.start = own.start;
            if (own.stop > span.stop) span.stop = own.stop;
            any = true;
        }
    }
    return any;
}

// A property can have one curve node per layer, so being connected is not enough: the node must
// also be a member of the given layer. The first match in connection order wins.
KrzAnimCurveNode* KrzFindCurveNodeInLayer(const KrzProperty& property, const KrzAnimLayer* layer) noexcept
{
    if (!layer || !property.IsValid()) return nullptr;
    const KrzObjectFilter curveNodes = KrzObjectFilter::ObjectClass(KrzAnimCurveNode::ClassId);
    const int count = property.GetSourceObjectCount(curveNodes);
    for (int i = 0; i < count; ++i) {
        KrzObject* curveNode = property.GetSourceObject(curveNodes, i);
        if (curveNode && layer->IsMember(curveNode)) return static_cast<KrzAnimCurveNode*>(curveNode);
    }
    return nullptr;
}

KrzAnimCurveNode* KrzCreateCurveNodeInLayer(const KrzProperty& property, KrzAnimLayer* layer) noexcept
{
    if (!layer || !property.IsValid()) return nullptr;
    const KrzString name = property.GetName();
    KrzAnimCurveNode* curveNode = KrzAnimCurveNode::Create(layer, name.Text());
    if (!curveNode) return nullptr;
    bool made = true;
    const KrzTypeCode type = property.GetType();
    // Vector properties get one channel per axis, three or four; any other type gets a single
    // channel named after the property, which is the name the short form of GetCurve looks for.
    // Each channel starts from the property's present value, so a (1, 2, 3) vector gives X = 1, Y
    // = 2 and Z = 3.
    if (type == KrzTypeCode::Vector || type == KrzTypeCode::Vector4) {
        static const char* const kAxes[] = {"X", "Y", "Z", "W"};
        const KrzVector4 value = property.GetVector4();
        const int axes = type == KrzTypeCode::Vector ? 3 : 4;
        // The loop stops at the first channel that fails, and the half-built node is then
        // destroyed below.
        for (int axis = 0; axis < axes && made; ++axis) made = curveNode->AddChannel(kAxes[axis], value[axis]) >= 0;
    } else {
        made = curveNode->AddChannel(name.Text(), property.GetDouble()) >= 0;
    }
    if (!made || !property.ConnectSourceObject(curveNode)) {
        curveNode->Destroy();
        return nullptr;
    }
    return curveNode;
}

// ---------------------------------------------------------------------------------------------
// Curves

int KrzAnimCurve::KeyGetCount() const noexcept
{
    const TzCurve* core = GetCore();
    return core ? core->KeyGetCount() : 0;
}

float KrzAnimCurve::KeyGetValue(int index) const noexcept
{
    const TzCurve* core = GetCore();
    return core ? core->KeyGetValue(index) : 0.0f;
}

void KrzAnimCurve::KeySetValue(int index, float value) noexcept
{
    if (TzCurve* core = GetCore()) core->KeyWriteValue(index, value);
}

// Takes the first and last key as the bounds, which relies on the core holding its keys in time
// order. A single key gives equal start and stop; without a core or keys the span is left
// untouched.
bool KrzAnimCurve::GetTimeInterval(KrzTimeRange& span) const noexcept
{
    const TzCurve* core = GetCore();
    const int count = core ? core->KeyGetCount() : 0;
    if (count <= 0) return false;
    span.start = core->KeyGetTime(0);
    span.stop = core->KeyGetTime(count - 1);
    return true;
}

void KrzAnimCurve::CopyFrom(const KrzAnimCurve& other, bool withKeys) noexcept
{
    if (&other == this) return;
    Copy(other);
    TzCurve* core = GetCore();
    if (core && other.GetCore()) core->CopyFrom(other.GetCore(), withKeys);
}

// The curve owns the core made here, and initialisation fails when none can be had.
bool KrzAnimCurveTzCurve::InitProperties(KrzObject* source) noexcept
{
    if (!KrzAnimCurve::InitProperties(source)) return false;
    mCore = TzCurve::Create();
    return mCore != nullptr;
}

KrzObject& KrzAnimCurveTzCurve::Copy(const KrzObject& other) noexcept
{
    // The class check is what allows the cast below; an object of another class leaves this one
    // unchanged.
    if (&other == this || !IsSameClass(&other)) return *this;
    KrzAnimCurve::Copy(other);
    const TzCurve* from = static_cast<const KrzAnimCurve&>(other).GetCore();
    // Contents are copied between the two cores rather than the pointer shared, because each curve
    // destroys its own core in Destruct.
    if (mCore && from) mCore->CopyFrom(from, true);
    return *this;
}

void KrzAnimCurveTzCurve::Destruct(bool recursive) noexcept
{
    TzCurve::Destroy(mCore);
    // Cleared so that the base class's teardown, which runs next, cannot reach the destroyed core
    // through this member.
    mCore = nullptr;
    KrzAnimCurve::Destruct(recursive);
}

// Declared with the property handle; it needs the animation classes, which live above it.
KrzAnimCurveNode* KrzProperty::GetCurveNodeInStack(KrzAnimStack* stack) const noexcept
{
    // Only the stack's first layer is searched, so a node in a later layer is not found. A null
    // stack or one without layers passes a null layer on, which gives null.
    return KrzFindCurveNodeInLayer(*this, stack ? stack->AnimLayerAt(0) : nullptr);
}

KrzAnimCurveNode* KrzProperty::GetCurveNodeInCurrentStack() const noexcept
{
    KrzObject* owner = GetObject();
    KrzScene* scene = owner ? owner->GetScene() : nullptr;
    if (!scene) return nullptr;
    KrzAnimStack* stack = scene->GetCurrentAnimationStack();
    return stack ? GetCurveNodeInStack(stack) : nullptr;
}

// Creates a node only when the search finds none, so repeated calls with create set do not pile up
// nodes in the layer.
KrzAnimCurveNode* KrzProperty::GetCurveNode(KrzAnimLayer* layer, bool create) const noexcept
{
    KrzAnimCurveNode* curveNode = KrzFindCurveNodeInLayer(*this, layer);
    if (!curveNode && create) curveNode = KrzCreateCurveNodeInLayer(*this, layer);
    return curveNode;
}

KrzAnimCurve* KrzProperty::GetCurve(KrzAnimLayer* layer, const char* channel, const char* curveNodeName,
                                    bool create) const noexcept
{
    if (!layer || !IsValid() || !channel) return nullptr;
    // With create set, the node is made before its name and the channel are checked, so the call
    // can answer null and still leave a new curve node behind. Channels themselves are not created
    // here: an unknown name gives null.
    KrzAnimCurveNode* curveNode = GetCurveNode(layer, create);
    if (!curveNode) return nullptr;
    if (curveNodeName && KrzString(curveNodeName) != KrzString(curveNode->GetName())) return nullptr;
    const int index = curveNode->GetChannelIndex(channel);
    if (index < 0) return nullptr;
    KrzAnimCurve* curve = curveNode->GetCurve(index, 0);
    if (!curve && create) curve = curveNode->CreateCurve(index);
    return curve;
}

KrzAnimCurve* KrzProperty::GetCurve(KrzAnimLayer* layer, bool create) const noexcept
{
    const KrzString name = GetName();
    // Uses the property's own name as the channel name, which fits the single channel of a scalar
    // property. Vector channels are named X, Y, Z and W, so they need the overload that takes a
    // channel.
    return GetCurve(layer, name.Text(), nullptr, create);
}

// Searches only the stacks connected as sources to this object's root property.
KrzAnimStack* KrzObject::FindAnimStack(const char* name) const noexcept
{
    if (!name) return nullptr;
    const KrzObjectFilter stacks = KrzObjectFilter::ObjectClass(KrzAnimStack::ClassId);
    return static_cast<KrzAnimStack*>(GetRootProperty().FindSourceObject(stacks, name));
}

} // namespace krzsdk
