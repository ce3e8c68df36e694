// Class ids, allocate and create functions of the classes in KrzAnimObjects.h.
#include "scene/animation/KrzAnimObjects.h"

#include "objects/KrzObjectFilter.h"
#include "objects/KrzTakeInfo.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/detail/KrzDeclare.h"

namespace krzsdk {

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

KrzAnimLayer* KrzAnimStack::AnimLayerAt(int index) const noexcept
{
    return static_cast<KrzAnimLayer*>(GetSrcObject(KrzAnimLayer::ClassId, index));
}

bool KrzAnimCurveNode::SetQuaternionInterpolation(std::int32_t mode) noexcept
{
    if (mode < 0 || mode > 4) return false;
    mQuaternionInterpolation = mode;
    return true;
}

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

// Declared with the property handle; it needs the animation classes, which live above it.
KrzAnimCurveNode* KrzProperty::GetCurveNodeInStack(KrzAnimStack* stack) const noexcept
{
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

} // namespace krzsdk
