// Class ids, allocate and create functions of the classes in KrzAnimObjects.h; stacks, layers and
// curves, and the animation access of properties. Curve nodes are in KrzAnimCurveNode.cpp.
#include "scene/animation/objects/KrzAnimObjects.h"

#include "objects/KrzObjectFilter.h"
#include "objects/KrzTakeInfo.h"
#include "scene/animation/KrzAnimEvaluator.h"
#include "scene/animation/core/TzCurve.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/detail/KrzDeclare.h"

namespace krzsdk {

KRZ_IMPLEMENT_OBJECT_CLASS(KrzAnimStack)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzAnimLayer)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzAnimCurveNode)

void KrzAnimStack::DeclareProperties(bool buildingTemplate) noexcept
{
    // The base class declares first, so its properties are in place before the stack's own are
    // added.
    KrzCollection::DeclareProperties(buildingTemplate);
    detail::KrzDeclarer declare(this, buildingTemplate);
    const KrzTimeValue zero(0);
    Description = declare.Add("Description", KrzBuiltInDataType::KString, KrzString());
    LocalStart = declare.Add("LocalStart", KrzBuiltInDataType::Time, zero);
    LocalStop = declare.Add("LocalStop", KrzBuiltInDataType::Time, zero);
    ReferenceStart = declare.Add("ReferenceStart", KrzBuiltInDataType::Time, zero);
    ReferenceStop = declare.Add("ReferenceStop", KrzBuiltInDataType::Time, zero);
}

void KrzAnimStack::ResetFromTakeInfo(const KrzTakeInfo* takeInfo) noexcept
{
    Description.SetString(takeInfo ? takeInfo->description : KrzString());
    const KrzTimeValue zero(0);
    // The times are zeroed before the record is tested, so the early return for a null record
    // still leaves a complete reset.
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
    // The bounds are stored as given; nothing here puts start before stop.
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

KrzAnimLayer* KrzAnimStack::AnimLayerAt(int index) const noexcept
{
    // The class id makes the cast valid and makes the index count layers only, not the stack's
    // other sources.
    return static_cast<KrzAnimLayer*>(GetSrcObject(KrzAnimLayer::ClassId, index));
}

int KrzAnimStack::GetAnimLayerCount() const noexcept
{
    return GetSrcObjectCount(KrzAnimLayer::ClassId);
}

void KrzAnimStack::Destruct(bool recursive) noexcept
{
    if (KrzScene* scene = GetScene()) {
        // This has to come before the base class destructs the stack, or the scene would go on
        // naming a destroyed object as its current stack. A stack that is not current leaves the
        // scene's choice alone.
        if (scene->GetCurrentAnimationStack() == this) scene->SetCurrentAnimationStack(nullptr);
    }
    KrzCollection::Destruct(recursive);
}

// ---------------------------------------------------------------------------------------------
// Layers

namespace {
// A percentage: 100 / 100 gives a blend factor w of 1, the layer at full strength.
// DeclareProperties and ResetProperties share both constants so that a reset equals a fresh layer.
constexpr double kDefaultWeight = 100.0;
const KrzVectorTemplate3<double> kDefaultColor(0.8, 0.8, 0.8);
} // namespace

void KrzAnimLayer::DeclareProperties(bool buildingTemplate) noexcept
{
    KrzCollection::DeclareProperties(buildingTemplate);
    detail::KrzDeclarer declare(this, buildingTemplate);
    const std::int32_t zero = 0;
    // Of the nine properties only this one is declared animatable, so it is the one CurveNodeScene
    // lets through.
    Weight = declare.Add("Weight", KrzBuiltInDataType::Number, kDefaultWeight, detail::KrzPropertyAnimatable);
    Mute = declare.Add("Mute", KrzBuiltInDataType::Bool, false);
    Solo = declare.Add("Solo", KrzBuiltInDataType::Bool, false);
    Lock = declare.Add("Lock", KrzBuiltInDataType::Bool, false);
    Color = declare.Add("Color", KrzBuiltInDataType::Color, kDefaultColor);
    // The modes are stored as plain 32-bit integers, without enumeration texts.
    BlendMode = declare.Add("BlendMode", KrzBuiltInDataType::Enum, zero);
    RotationAccumulationMode = declare.Add("RotationAccumulationMode", KrzBuiltInDataType::Enum, zero);
    ScaleAccumulationMode = declare.Add("ScaleAccumulationMode", KrzBuiltInDataType::Enum, zero);
    BlendModeBypass = declare.Add("BlendModeBypass", KrzBuiltInDataType::ULongLong, std::uint64_t(0));
}

void KrzAnimLayer::ResetProperties() noexcept
{
    // These values must match those in DeclareProperties; a property added there needs its line
    // here too.
    const std::int32_t zero = 0;
    Weight.SetDouble(kDefaultWeight);
    Mute.SetBool(false);
    Solo.SetBool(false);
    Lock.SetBool(false);
    Color.SetVector(kDefaultColor);
    BlendMode.SetInt(zero);
    RotationAccumulationMode.SetInt(zero);
    ScaleAccumulationMode.SetInt(zero);
    BlendModeBypass.SetULongLong(0);
}

void KrzAnimLayer::SetBlendBypass(int typeCode, bool bypass) noexcept
{
    if (typeCode < 1 || typeCode > 24) return;
    std::uint64_t mask = BlendModeBypass.GetULongLong();
    // 24 is the code for the whole set and must be caught before the shifts, which would treat it
    // as a single bit. For one code, 3 for example, setting turns 0 into 0x8 and clearing turns
    // 0xFFFFFF into 0xFFFFF7. Bit 0 changes only through 24, and clearing with 24 writes 0 to the
    // whole mask.
    if (typeCode == 24) mask = bypass ? 0xFFFFFFull : 0ull;
    else if (bypass) mask |= std::uint64_t(1) << typeCode;
    else mask &= ~(std::uint64_t(1) << typeCode);
    BlendModeBypass.SetULongLong(mask);
}

bool KrzAnimLayer::GetBlendBypass(int typeCode) const noexcept
{
    // 24 is refused here although SetBlendBypass takes it, since it names no single bit. With a
    // mask of 0x8, code 3 answers true and code 4 false.
    if (typeCode < 1 || typeCode > 23) return false;
    return (BlendModeBypass.GetULongLong() >> typeCode) & 1u;
}

namespace {

// The scene a curve node for the property in the layer is made in, or null when it takes none.
KrzScene* CurveNodeScene(const KrzAnimLayer& layer, const KrzProperty& property) noexcept
{
    // CreateCurveNode and MarkAnimatedWithoutCurveNode both go through this test, which keeps them
    // refusing the same properties.
    if (!property.IsValid() || !property.GetFlag(detail::KrzPropertyAnimatable)) return nullptr;
    return layer.GetScene();
}

} // namespace

bool KrzAnimLayer::MarkAnimatedWithoutCurveNode(const KrzProperty& property) noexcept
{
    if (!CurveNodeScene(*this, property)) return false;
    // The parameter is const, so the flag is changed through a copy of the handle, which refers to
    // the same property.
    KrzProperty(property).ModifyFlag(0x4, true);
    return true;
}

KrzAnimCurveNode* KrzAnimLayer::CreateCurveNode(const KrzProperty& property) noexcept
{
    KrzScene* scene = CurveNodeScene(*this, property);
    if (!scene) return nullptr;
    KrzAnimCurveNode* curveNode = KrzAnimCurveNode::CreateForProperty(property, scene);
    // Nothing has been connected or flagged up to here, so a failed creation leaves the layer and
    // the property as they were.
    if (!curveNode) return nullptr;
    // Both connections are needed: KrzFindCurveNodeInLayer looks among the property's sources for
    // a node that is a member of the layer.
    GetRootProperty().ConnectSourceObject(curveNode);
    KrzProperty(property).ModifyFlag(0x4, true);
    property.ConnectSourceObject(curveNode);
    return curveNode;
}

// Declared with the property handle; it needs the animation classes, which live above it.
KrzAnimCurveNode* KrzProperty::GetCurveNodeInStack(KrzAnimStack* stack) const noexcept
{
    // Only the base layer is searched, so a node that exists just in an upper layer is not found.
    // A stack without layers passes a null layer, which GetCurveNode answers with null.
    return stack ? GetCurveNode(stack->AnimLayerAt(0), false) : nullptr;
}

KrzAnimCurveNode* KrzProperty::GetCurveNodeInCurrentStack() const noexcept
{
    KrzObject* owner = GetObject();
    KrzScene* scene = owner ? owner->GetScene() : nullptr;
    if (!scene) return nullptr;
    KrzAnimStack* stack = scene->GetCurrentAnimationStack();
    return stack ? GetCurveNodeInStack(stack) : nullptr;
}

KrzAnimCurveNode* KrzProperty::GetCurveNode(KrzAnimLayer* layer, bool create) const noexcept
{
    if (!IsValid() || !GetObject() || !layer) return nullptr;
    KrzAnimEvaluator* evaluator = GetAnimEvaluator();
    KrzAnimCurveNode* curveNode =
        evaluator ? evaluator->GetPropertyCurveNode(*this, layer) : KrzFindCurveNodeInLayer(*this, layer);
    // CreateCurveNode does not look for an existing node, so the search must come first to keep a
    // second one from being made in the same layer. The result is still null when the property is
    // not animatable.
    if (!curveNode && create) curveNode = layer->CreateCurveNode(*this);
    return curveNode;
}

KrzAnimCurve* KrzProperty::GetCurve(KrzAnimLayer* layer, const char* channel, const char* curveNodeName,
                                    bool create) const noexcept
{
    if (!layer || !IsValid() || !channel) return nullptr;
    KrzAnimCurveNode* curveNode = GetCurveNode(layer, create);
    if (!curveNode) return nullptr;
    if (curveNodeName && KrzString(curveNodeName) != KrzString(curveNode->GetName())) return nullptr;
    const int index = curveNode->GetChannelIndex(channel);
    // An unknown channel name gives -1, while the empty text gives 0 and so means the first
    // channel.
    if (index < 0) return nullptr;
    // Curve 0 is the evaluated one. A curve is created only when the channel has none, so repeated
    // calls with create return the same curve.
    KrzAnimCurve* curve = curveNode->GetCurve(index, 0);
    if (!curve && create) curve = curveNode->CreateCurve(index);
    return curve;
}

KrzAnimCurve* KrzProperty::GetCurve(KrzAnimLayer* layer, bool create) const noexcept
{
    const KrzString name = GetName();
    // The property's own name serves as the channel name, so this finds a curve only when the node
    // has a channel called like the property; otherwise the answer is null.
    return GetCurve(layer, name.Text(), nullptr, create);
}

KrzAnimStack* KrzObject::FindAnimStack(const char* name) const noexcept
{
    if (!name) return nullptr;
    // Filtering by class makes the cast below valid and passes over objects of other classes with
    // the same name.
    const KrzObjectFilter stacks = KrzObjectFilter::ObjectClass(KrzAnimStack::ClassId);
    return static_cast<KrzAnimStack*>(GetRootProperty().FindSourceObject(stacks, name));
}

} // namespace krzsdk
