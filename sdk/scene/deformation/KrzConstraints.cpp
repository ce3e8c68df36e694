// Class ids, allocate and create functions of the classes in KrzConstraints.h, characters'
// node references and the control-set plug.
#include "scene/deformation/KrzConstraints.h"

#include "scene/scene/KrzNode.h"
#include "scene/scene/detail/KrzDeclare.h"

namespace krzsdk {

KRZ_IMPLEMENT_OBJECT_CLASS(KrzControlSetPlug)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzConstraint)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzConstraintAim)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzConstraintParent)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzConstraintPosition)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzConstraintRotation)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzConstraintScale)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzCharacter)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzConstraintSingleChainIK)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzConstraintCustom)

// ---------------------------------------------------------------------------------------------
// KrzControlSetPlug

namespace {

// The node ids the plug offers no property for: "HipsTranslation", the props, the game-mode
// parents and the hand floor contacts.
bool PlugSkipsNodeId(int id) noexcept
{
    return (id >= 70 && id <= 87) || id == 96 || id == 97;
}

} // namespace

void KrzControlSetPlug::DeclareProperties(bool buildingTemplate) noexcept
{
    KrzObject::DeclareProperties(buildingTemplate);
    detail::KrzDeclarer declare(this, buildingTemplate);
    static const char* const kKinds[] = {"Node", "FK IK", "IK Only"};
    UseAxis = declare.Add("UseAxis", KrzBuiltInDataType::Bool, true);
    ControlSetType = declare.AddEnum("ControlSetType", KindNode, kKinds, 3);
    Character = declare.AddObject("Character");
}

bool KrzControlSetPlug::InitProperties(KrzObject* source) noexcept
{
    if (!KrzObject::InitProperties(source)) return false;
    mNodeProperties.Free();
    mEffectorProperties.Free();
    const KrzPropertyRef objectType = KrzGetBuiltInDataType(KrzBuiltInDataType::Object);
    const auto add = [this, &objectType](KrzArray<KrzProperty>& list, const char* name, int tag) noexcept {
        KrzProperty property = KrzProperty::Create(this, objectType, name, "", true);
        if (!property.IsValid()) return false;
        property.SetUserTag(tag);
        return list.Add(property) >= 0;
    };
    for (int id = 0; id < KrzCharacter::NodeIdCount; ++id) {
        const char* name = nullptr;
        if (PlugSkipsNodeId(id) || !KrzCharacter::GetNodeNameById(id, name)) continue;
        if (!add(mNodeProperties, name, id + 1000)) return false;
    }
    for (int effector = 0; effector < KrzControlSet::EffectorCount; ++effector) {
        if (!add(mEffectorProperties, KrzControlSet::GetEffectorName(effector), effector + 1000)) return false;
    }
    return true;
}

void KrzControlSetPlug::Destruct(bool recursive) noexcept
{
    mNodeProperties.Free();
    mEffectorProperties.Free();
    KrzObject::Destruct(recursive);
}

KrzTextList& KrzControlSetPlug::GetTypeWords(KrzTextList& list) const noexcept
{
    list.Clear();
    list.Add("ControlSetPlug");
    return list;
}

KrzProperty KrzControlSetPlug::GetNodeProperty(int index) const noexcept
{
    return index >= 0 && index < mNodeProperties.GetCount() ? mNodeProperties[index] : KrzProperty();
}

KrzProperty KrzControlSetPlug::GetEffectorProperty(int index) const noexcept
{
    return index >= 0 && index < mEffectorProperties.GetCount() ? mEffectorProperties[index] : KrzProperty();
}

// ---------------------------------------------------------------------------------------------
// KrzCharacterLink

KrzCharacterLink& KrzCharacterLink::operator=(const KrzCharacterLink& other) noexcept
{
    if (this == &other) return *this;
    node = other.node;
    templateName = other.templateName;
    offsetT = other.offsetT;
    offsetR = other.offsetR;
    offsetS = other.offsetS;
    parentROffset = other.parentROffset;
    hasRotationSpace = other.hasRotationSpace;
    rotationLimits = other.rotationLimits;
    preRotation = other.preRotation;
    postRotation = other.postRotation;
    rotationOrder = other.rotationOrder;
    axisLength = other.axisLength;
    return *this;
}

void KrzCharacterLink::Reset() noexcept
{
    node = nullptr;
    templateName = KrzString();
    offsetT = KrzVector4(0, 0, 0, 1);
    offsetR = KrzVector4(0, 0, 0, 1);
    offsetS = KrzVector4(1, 1, 1, 1);
    parentROffset = KrzVector4(0, 0, 0, 1);
    hasRotationSpace = false;
    rotationLimits = KrzRangeLimits();
    preRotation = KrzVector4(0, 0, 0, 1);
    postRotation = KrzVector4(0, 0, 0, 1);
    rotationOrder = 0;
    axisLength = 1.0;
}

// ---------------------------------------------------------------------------------------------
// KrzCharacter

namespace {

bool IsNodeId(int nodeId) noexcept
{
    return static_cast<unsigned>(nodeId) < static_cast<unsigned>(KrzCharacter::NodeIdCount);
}

} // namespace

bool KrzCharacter::GetCharacterLink(int nodeId, KrzCharacterLink* link) const noexcept
{
    if (!IsNodeId(nodeId)) return false;
    const KrzCharacterLink& slot = mLinks[nodeId];
    if (!slot.node && slot.templateName.IsEmpty()) return false;
    if (link) *link = slot;
    return true;
}

bool KrzCharacter::SetCharacterLink(int nodeId, const KrzCharacterLink& link, bool updateProperty) noexcept
{
    if (!IsNodeId(nodeId)) return false;
    KrzCharacterLink& slot = mLinks[nodeId];
    if (slot.node) slot.node->RemoveCharacterLink(this, 0, nodeId, 0);
    slot = link;
    // Without its entry the node could not clear the slot when it goes; such a slot is left empty.
    if (slot.node && slot.node->AddCharacterLink(this, 0, nodeId, 0) < 0) slot.node = nullptr;
    if (updateProperty && slot.linkProperty.IsValid()) {
        slot.linkProperty.DisconnectAllSourceObjects();
        if (slot.node) slot.linkProperty.ConnectSourceObject(slot.node);
    }
    return true;
}

KrzCharacterLink* KrzCharacter::GetCharacterLinkPtr(int nodeId) noexcept
{
    return IsNodeId(nodeId) ? &mLinks[nodeId] : nullptr;
}

bool KrzCharacter::InitProperties(KrzObject* source) noexcept
{
    mControlSet.SetOwner(this);
    return KrzConstraint::InitProperties(source);
}

bool KrzCharacter::SetNodeReference(int linkType, int nodeId, int extraIndex, KrzNode* node) noexcept
{
    switch (linkType) {
    case 0: {
        if (!IsNodeId(nodeId) || extraIndex != 0) return false;
        if (mLinks[nodeId].node == node) return true;
        KrzCharacterLink link = mLinks[nodeId];
        link.node = node;
        SetCharacterLink(nodeId, link, true);
        return mLinks[nodeId].node == node;
    }
    case 1: {
        if (!IsNodeId(nodeId) || extraIndex != 0) return false;
        KrzControlSetLink link{node, mControlSet.mLinks[nodeId].templateName};
        mControlSet.SetControlSetLink(nodeId, link);
        return mControlSet.mLinks[nodeId].node == node;
    }
    case 2: {
        if (nodeId < 0 || nodeId >= KrzControlSet::EffectorCount || extraIndex != 0) return false;
        KrzControlSetEffector effector = mControlSet.mEffectors[nodeId];
        effector.node = node;
        mControlSet.SetEffector(nodeId, effector);
        return mControlSet.mEffectors[nodeId].node == node;
    }
    case 3:
        return mControlSet.SetEffectorAux(nodeId, node, extraIndex + 1) &&
               mControlSet.mAuxEffectors[nodeId][extraIndex] == node;
    default:
        return false;
    }
}

KrzNode* KrzCharacter::GetNodeReference(int linkType, int nodeId, int extraIndex) const noexcept
{
    KrzNode* node = nullptr;
    switch (linkType) {
    case 0:
        return IsNodeId(nodeId) && extraIndex == 0 ? mLinks[nodeId].node : nullptr;
    case 1:
        return IsNodeId(nodeId) && extraIndex == 0 ? mControlSet.mLinks[nodeId].node : nullptr;
    case 2:
        return nodeId >= 0 && nodeId < KrzControlSet::EffectorCount && extraIndex == 0
                   ? mControlSet.mEffectors[nodeId].node
                   : nullptr;
    case 3:
        return mControlSet.GetEffectorAux(nodeId, &node, extraIndex + 1) ? node : nullptr;
    default:
        return nullptr;
    }
}

void KrzCharacter::ClearNodeReference(int linkType, int nodeId, int extraIndex, const KrzNode* node) noexcept
{
    // The node is going and drops its entries itself; only the slot is emptied here.
    if (!node || GetNodeReference(linkType, nodeId, extraIndex) != node) return;
    switch (linkType) {
    case 0:
        mLinks[nodeId].node = nullptr;
        if (mLinks[nodeId].linkProperty.IsValid()) mLinks[nodeId].linkProperty.DisconnectAllSourceObjects();
        break;
    case 1:
        mControlSet.mLinks[nodeId].node = nullptr;
        break;
    case 2:
        mControlSet.mEffectors[nodeId].node = nullptr;
        break;
    case 3:
        mControlSet.mAuxEffectors[nodeId][extraIndex] = nullptr;
        break;
    default:
        break;
    }
}

void KrzCharacter::Destruct(bool recursive) noexcept
{
    // The nodes must not keep links to a character that is gone.
    for (KrzCharacterLink& link : mLinks) {
        if (link.node) link.node->RemoveCharacterLink(this, 0, static_cast<int>(&link - mLinks), 0);
        link.node = nullptr;
    }
    mControlSet.Reset();
    KrzConstraint::Destruct(recursive);
}

// ---------------------------------------------------------------------------------------------
// KrzControlSet

namespace {

bool IsEffectorId(int effectorId) noexcept
{
    return static_cast<unsigned>(effectorId) < static_cast<unsigned>(KrzControlSet::EffectorCount);
}

// The sources of a reference property that are nodes, in connection order.
KrzNode* NodeSourceAt(const KrzProperty& property, int nodeIndex) noexcept
{
    const int count = property.GetSourceObjectCountAny();
    for (int i = 0; i < count; ++i) {
        KrzObject* object = property.GetSourceObjectAt(i);
        if (!object || !object->IsA(KrzNode::ClassId)) continue;
        if (nodeIndex-- == 0) return static_cast<KrzNode*>(object);
    }
    return nullptr;
}

} // namespace

KrzControlSet::KrzControlSet() noexcept
{
    ApplyEffectorDefaults();
}

KrzControlSet::~KrzControlSet()
{
    Reset();
}

void KrzControlSet::Bind(KrzNode* node, int kind, int index, int subIndex) noexcept
{
    if (node && mOwner) node->AddCharacterLink(mOwner, kind, index, subIndex);
}

void KrzControlSet::Unbind(KrzNode* node, int kind, int index, int subIndex) noexcept
{
    if (node && mOwner) node->RemoveCharacterLink(mOwner, kind, index, subIndex);
}

bool KrzControlSet::SetControlSetLink(int nodeId, const KrzControlSetLink& link) noexcept
{
    if (!IsNodeId(nodeId)) return false;
    KrzControlSetLink& slot = mLinks[nodeId];
    Unbind(slot.node, 1, nodeId, 0);
    slot.node = link.node;
    slot.templateName = link.node || !link.templateName.IsEmpty() ? link.templateName : KrzString();
    Bind(slot.node, 1, nodeId, 0);
    return true;
}

bool KrzControlSet::GetControlSetLink(int nodeId, KrzControlSetLink* link) const noexcept
{
    if (!IsNodeId(nodeId)) return false;
    const KrzControlSetLink& slot = mLinks[nodeId];
    if (!slot.node && slot.templateName.IsEmpty()) return false;
    if (link) *link = slot;
    return true;
}

void KrzControlSet::ResetEffector(int effectorId) noexcept
{
    mEffectors[effectorId] = KrzControlSetEffector();
}

bool KrzControlSet::SetEffector(int effectorId, const KrzControlSetEffector& effector) noexcept
{
    if (!IsEffectorId(effectorId)) return false;
    Unbind(mEffectors[effectorId].node, 2, effectorId, 0);
    if (effector.node) {
        mEffectors[effectorId] = effector;
        Bind(effector.node, 2, effectorId, 0);
    } else {
        ResetEffector(effectorId);
    }
    return true;
}

bool KrzControlSet::GetEffector(int effectorId, KrzControlSetEffector* effector) const noexcept
{
    if (!IsEffectorId(effectorId) || !mEffectors[effectorId].node) return false;
    if (effector) *effector = mEffectors[effectorId];
    return true;
}

bool KrzControlSet::SetEffectorAux(int effectorId, KrzNode* node, int auxIndex) noexcept
{
    if (!IsEffectorId(effectorId) || auxIndex < 1 || auxIndex > AuxEffectorCount) return false;
    KrzNode*& slot = mAuxEffectors[effectorId][auxIndex - 1];
    Unbind(slot, 3, effectorId, auxIndex - 1);
    slot = node;
    Bind(slot, 3, effectorId, auxIndex - 1);
    return true;
}

bool KrzControlSet::GetEffectorAux(int effectorId, KrzNode** node, int auxIndex) const noexcept
{
    if (!IsEffectorId(effectorId) || auxIndex < 1 || auxIndex > AuxEffectorCount) return false;
    KrzNode* stored = mAuxEffectors[effectorId][auxIndex - 1];
    if (!stored) return false;
    if (node) *node = stored;
    return true;
}

void KrzControlSet::ApplyEffectorDefaults() noexcept
{
    mEffectors[0].tActive = mEffectors[0].rActive = true;
    for (int e : {1, 2}) {
        KrzControlSetEffector& effector = mEffectors[e];
        effector.tActive = effector.rActive = effector.candidateTActive = effector.candidateRActive = true;
    }
    for (int e : {3, 4}) mEffectors[e].tActive = mEffectors[e].candidateTActive = true;
}

void KrzControlSet::Reset() noexcept
{
    mType = 0;
    mLockTransform = false;
    mLock3DPick = false;
    for (int id = 0; id < LinkCount; ++id) {
        KrzControlSetLink& link = mLinks[id];
        if (!link.node) continue;
        Unbind(link.node, 1, id, 0);
        link.node = nullptr;
        link.templateName = KrzString();
    }
    for (int e = 0; e < EffectorCount; ++e) {
        Unbind(mEffectors[e].node, 2, e, 0);
        ResetEffector(e);
        for (int aux = 0; aux < AuxEffectorCount; ++aux) {
            KrzNode*& slot = mAuxEffectors[e][aux];
            Unbind(slot, 3, e, aux);
            slot = nullptr;
        }
    }
    ApplyEffectorDefaults();
}

void KrzControlSet::FromPlug(const KrzControlSetPlug& plug) noexcept
{
    Reset();
    mType = plug.ControlSetType.GetEnum();
    mUseAxis = plug.UseAxis.GetBool();
    for (int i = 0; i < plug.GetNodePropertyCount(); ++i) {
        const KrzProperty property = plug.GetNodeProperty(i);
        const int id = property.GetUserTag() - 1000;
        if (id < 0) continue;
        SetControlSetLink(id, KrzControlSetLink{NodeSourceAt(property, 0), KrzString()});
    }
    for (int i = 0; i < plug.GetEffectorPropertyCount(); ++i) {
        const KrzProperty property = plug.GetEffectorProperty(i);
        const int effectorId = property.GetUserTag() - 1000;
        if (effectorId < 0) continue;
        const int count = property.GetSourceObjectCountAny();
        for (int j = 0; j < count; ++j) {
            KrzNode* node = NodeSourceAt(property, j);
            if (j == 0) {
                KrzControlSetEffector effector;
                effector.node = node;
                SetEffector(effectorId, effector);
            } else {
                SetEffectorAux(effectorId, node, j);
            }
        }
    }
}

void KrzControlSet::ToPlug(KrzControlSetPlug& plug) const noexcept
{
    plug.ControlSetType.Set(&mType, KrzTypeCode::Integer, true);
    plug.UseAxis.Set(&mUseAxis, KrzTypeCode::Bool, true);
    for (int i = 0; i < plug.GetNodePropertyCount(); ++i) {
        const KrzProperty property = plug.GetNodeProperty(i);
        property.DisconnectAllSourceObjects();
        const int id = property.GetUserTag() - 1000;
        if (id < 0 || id >= LinkCount) continue;
        if (mLinks[id].node) property.ConnectSourceObject(mLinks[id].node);
    }
    for (int i = 0; i < plug.GetEffectorPropertyCount(); ++i) {
        const KrzProperty property = plug.GetEffectorProperty(i);
        property.DisconnectAllSourceObjects();
        const int effectorId = property.GetUserTag() - 1000;
        if (!IsEffectorId(effectorId)) continue;
        if (mEffectors[effectorId].node) property.ConnectSourceObject(mEffectors[effectorId].node);
        for (KrzNode* aux : mAuxEffectors[effectorId]) {
            if (aux) property.ConnectSourceObject(aux);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Constraints

namespace {

using Vector3 = KrzVectorTemplate3<double>;
using Vector4 = KrzVectorTemplate4<double>;

KrzString SourcePropertyName(const KrzObject* source, const char* suffix) noexcept
{
    return source->GetNameCopy() + suffix;
}

constexpr const char kWeightSuffix[] = ".Weight";
constexpr const char kTranslationOffsetSuffix[] = ".Offset T";
constexpr const char kRotationOffsetSuffix[] = ".Offset R";

} // namespace

void KrzConstraint::DeclareProperties(bool forceDefaults) noexcept
{
    KrzObject::DeclareProperties(forceDefaults);
    detail::KrzDeclarer declare(this, forceDefaults);
    Active = declare.Add("Active", KrzBuiltInDataType::Bool, true);
    Lock = declare.Add("Lock", KrzBuiltInDataType::Bool, false);
    Weight = declare.Add("Weight", KrzBuiltInDataType::Weight, 100.0, detail::KrzPropertyAnimatable);
}

double KrzConstraint::GetSourceWeight(const KrzObject* source) const noexcept
{
    if (!source) return 100.0;
    const KrzProperty property = FindProperty(SourcePropertyName(source, kWeightSuffix).Text());
    if (!property.IsValid()) return 100.0;
    double weight = 100.0;
    return property.Get(&weight, KrzTypeCode::Number) ? weight : 100.0;
}

void KrzConstraint::SetSourceWeight(const KrzObject* source, double weight) noexcept
{
    if (!source) return;
    KrzProperty property = KrzProperty::Create(this, KrzGetBuiltInDataType(KrzBuiltInDataType::Number),
                                               SourcePropertyName(source, kWeightSuffix).Text(), "", true);
    if (!property.IsValid()) return;
    property.ModifyFlag(detail::KrzPropertyAnimatable, true);
    property.Set(&weight, KrzTypeCode::Number, true);
}

void KrzConstraint::AddSourceTo(const KrzProperty& property, KrzObject* source, double weight) noexcept
{
    if (!source) return;
    property.ConnectSourceObject(source);
    SetSourceWeight(source, weight);
}

KrzObject* KrzConstraint::FirstSource(const KrzProperty& property) noexcept
{
    if (!property.IsValid()) return nullptr;
    property.NotifyGetRequest();
    return property.GetSourceObjectAt(0);
}

KrzObject* KrzConstraint::SourceAt(const KrzProperty& property, int index) noexcept
{
    return property.IsValid() && index >= 0 && index < property.GetSourceObjectCountAny()
               ? property.GetSourceObjectAt(index)
               : nullptr;
}

int KrzConstraint::SourceCount(const KrzProperty& property) noexcept
{
    return property.IsValid() ? property.GetSourceObjectCountAny() : 0;
}

// Aim

void KrzConstraintAim::DeclareProperties(bool forceDefaults) noexcept
{
    KrzConstraint::DeclareProperties(forceDefaults);
    detail::KrzDeclarer declare(this, forceDefaults);
    constexpr std::uint32_t animatable = detail::KrzPropertyAnimatable;
    ConstrainedObject = declare.AddObject("Constrained Object");
    AimAtObject = declare.AddObject("Aim At Object");
    WorldUpObject = declare.AddObject("World Up Object");
    WorldUpType = declare.AddEnum("WorldUpType", 4, nullptr, 0);
    RotationOffset = declare.Add("RotationOffset", KrzBuiltInDataType::Vector, Vector3(0, 0, 0), animatable);
    WorldUpVector = declare.Add("WorldUpVector", KrzBuiltInDataType::Vector, Vector3(0, 1, 0), animatable);
    UpVector = declare.Add("UpVector", KrzBuiltInDataType::Vector, Vector3(0, 1, 0), animatable);
    AimVector = declare.Add("AimVector", KrzBuiltInDataType::Vector, Vector3(1, 0, 0), animatable);
    AffectX = declare.Add("AffectX", KrzBuiltInDataType::Bool, true);
    AffectY = declare.Add("AffectY", KrzBuiltInDataType::Bool, true);
    AffectZ = declare.Add("AffectZ", KrzBuiltInDataType::Bool, true);
}

KrzObject* KrzConstraintAim::GetConstrainedObject() const noexcept { return FirstSource(ConstrainedObject); }
int KrzConstraintAim::GetConstraintSourceCount() const noexcept { return SourceCount(AimAtObject); }
KrzObject* KrzConstraintAim::GetConstraintSource(int index) const noexcept { return SourceAt(AimAtObject, index); }
bool KrzConstraintAim::SetConstrainedObject(KrzObject* object) noexcept
{
    return detail::KrzSetObjectProperty(ConstrainedObject, object);
}
void KrzConstraintAim::AddConstraintSource(KrzObject* object, double weight) noexcept
{
    AddSourceTo(AimAtObject, object, weight);
}
bool KrzConstraintAim::SetWorldUpObject(KrzObject* object) noexcept
{
    return detail::KrzSetObjectProperty(WorldUpObject, object);
}
KrzObject* KrzConstraintAim::GetWorldUpObject() const noexcept { return FirstSource(WorldUpObject); }

// Parent-child

void KrzConstraintParent::DeclareProperties(bool forceDefaults) noexcept
{
    KrzConstraint::DeclareProperties(forceDefaults);
    detail::KrzDeclarer declare(this, forceDefaults);
    ConstrainedChild = declare.AddObject("Constrained object (Child)");
    SourceParent = declare.AddObject("Source (Parent)");
    AffectTranslationX = declare.Add("AffectTranslationX", KrzBuiltInDataType::Bool, true);
    AffectTranslationY = declare.Add("AffectTranslationY", KrzBuiltInDataType::Bool, true);
    AffectTranslationZ = declare.Add("AffectTranslationZ", KrzBuiltInDataType::Bool, true);
    AffectRotationX = declare.Add("AffectRotationX", KrzBuiltInDataType::Bool, true);
    AffectRotationY = declare.Add("AffectRotationY", KrzBuiltInDataType::Bool, true);
    AffectRotationZ = declare.Add("AffectRotationZ", KrzBuiltInDataType::Bool, true);
    AffectScalingX = declare.Add("AffectScalingX", KrzBuiltInDataType::Bool, false);
    AffectScalingY = declare.Add("AffectScalingY", KrzBuiltInDataType::Bool, false);
    AffectScalingZ = declare.Add("AffectScalingZ", KrzBuiltInDataType::Bool, false);
}

KrzObject* KrzConstraintParent::GetConstrainedObject() const noexcept { return FirstSource(ConstrainedChild); }
int KrzConstraintParent::GetConstraintSourceCount() const noexcept { return SourceCount(SourceParent); }
KrzObject* KrzConstraintParent::GetConstraintSource(int index) const noexcept { return SourceAt(SourceParent, index); }
bool KrzConstraintParent::SetConstrainedObject(KrzObject* object) noexcept
{
    return detail::KrzSetObjectProperty(ConstrainedChild, object);
}

void KrzConstraintParent::AddConstraintSource(KrzObject* object, double weight) noexcept
{
    if (!object) return;
    AddSourceTo(SourceParent, object, weight);
    const KrzPropertyRef translation = KrzGetBuiltInDataType(KrzBuiltInDataType::Translation);
    for (const char* suffix : {kTranslationOffsetSuffix, kRotationOffsetSuffix}) {
        KrzProperty offset = KrzProperty::Create(this, translation, SourcePropertyName(object, suffix).Text(), "", true);
        if (offset.IsValid()) offset.ModifyFlag(detail::KrzPropertyAnimatable, true);
    }
    const Vector4 zero(0, 0, 0, 1.0);
    SetTranslationOffset(object, zero);
    SetRotationOffset(object, zero);
}

void KrzConstraintParent::SetOffset(const KrzObject* source, const char* suffix, const Vector4& offset) noexcept
{
    if (!source) return;
    KrzProperty property = FindProperty(SourcePropertyName(source, suffix).Text());
    if (property.IsValid()) property.Set(&offset, KrzTypeCode::Vector4, true);
}

void KrzConstraintParent::SetTranslationOffset(const KrzObject* source, const Vector4& offset) noexcept
{
    SetOffset(source, kTranslationOffsetSuffix, offset);
}

void KrzConstraintParent::SetRotationOffset(const KrzObject* source, const Vector4& offset) noexcept
{
    SetOffset(source, kRotationOffsetSuffix, offset);
}

Vector4 KrzConstraintParent::GetOffset(const KrzObject* source, const char* suffix) const noexcept
{
    if (!source) return Vector4(0, 0, 0, 1.0);
    KrzString name(source->GetInitialName());
    const KrzString prefix = source->GetObjectTypePrefix();
    name.ReplaceFirst(prefix.Text(), "", 0);
    name += suffix;
    const KrzProperty property = FindProperty(name.Text());
    Vector3 value(0, 0, 0);
    if (!property.IsValid() || !property.Get(&value, KrzTypeCode::Vector)) return Vector4(0, 0, 0, 1.0);
    return Vector4(value[0], value[1], value[2], 1.0);
}

Vector4 KrzConstraintParent::GetTranslationOffset(const KrzObject* source) const noexcept
{
    return GetOffset(source, kTranslationOffsetSuffix);
}

Vector4 KrzConstraintParent::GetRotationOffset(const KrzObject* source) const noexcept
{
    return GetOffset(source, kRotationOffsetSuffix);
}

// Position, rotation, scale

void KrzConstraintTransformKind::DeclareShape(bool forceDefaults, const char* offsetName) noexcept
{
    KrzConstraint::DeclareProperties(forceDefaults);
    detail::KrzDeclarer declare(this, forceDefaults);
    ConstrainedObject = declare.AddObject("Constrained Object");
    Source = declare.AddObject("Source");
    AffectX = declare.Add("AffectX", KrzBuiltInDataType::Bool, true);
    AffectY = declare.Add("AffectY", KrzBuiltInDataType::Bool, true);
    AffectZ = declare.Add("AffectZ", KrzBuiltInDataType::Bool, true);
    Offset = declare.Add(offsetName, KrzBuiltInDataType::Vector, Vector3(0, 0, 0), detail::KrzPropertyAnimatable);
}

KrzObject* KrzConstraintTransformKind::GetConstrainedObject() const noexcept { return FirstSource(ConstrainedObject); }
int KrzConstraintTransformKind::GetConstraintSourceCount() const noexcept { return SourceCount(Source); }
KrzObject* KrzConstraintTransformKind::GetConstraintSource(int index) const noexcept { return SourceAt(Source, index); }
bool KrzConstraintTransformKind::SetConstrainedObject(KrzObject* object) noexcept
{
    return detail::KrzSetObjectProperty(ConstrainedObject, object);
}
void KrzConstraintTransformKind::AddConstraintSource(KrzObject* object, double weight) noexcept
{
    AddSourceTo(Source, object, weight);
}

void KrzConstraintPosition::DeclareProperties(bool forceDefaults) noexcept { DeclareShape(forceDefaults, "Translation"); }
void KrzConstraintRotation::DeclareProperties(bool forceDefaults) noexcept { DeclareShape(forceDefaults, "Rotation"); }
void KrzConstraintScale::DeclareProperties(bool forceDefaults) noexcept { DeclareShape(forceDefaults, "Scaling"); }

bool KrzConstraintPosition::RemoveConstraintSource(KrzObject* object) noexcept
{
    if (!object) return false;
    Source.DisconnectSourceObject(object);
    return true;
}

// Single-chain IK

void KrzConstraintSingleChainIK::DeclareProperties(bool forceDefaults) noexcept
{
    KrzConstraint::DeclareProperties(forceDefaults);
    detail::KrzDeclarer declare(this, forceDefaults);
    FirstJointObject = declare.AddObject("First Joint");
    EndJointObject = declare.AddObject("End Joint");
    EffectorObject = declare.AddObject("Effector");
    PoleVectorObject = declare.AddObject("Pole Vector Object");
    SolverType = declare.AddEnum("SolverType", 0, nullptr, 0);
    PoleVectorType = declare.AddEnum("PoleVectorType", 0, nullptr, 0);
    EvaluateTSAnim = declare.AddEnum("EvaluateTSAnim", 0, nullptr, 0);
    PoleVector = declare.Add("PoleVector", KrzBuiltInDataType::Vector, Vector3(0, 1, 0), detail::KrzPropertyAnimatable);
    Twist = declare.Add("Twist", KrzBuiltInDataType::Number, 0.0, detail::KrzPropertyAnimatable);
}

bool KrzConstraintSingleChainIK::SetFirstJoint(KrzObject* object) noexcept
{
    return detail::KrzSetObjectProperty(FirstJointObject, object);
}
KrzObject* KrzConstraintSingleChainIK::GetFirstJoint() const noexcept { return FirstSource(FirstJointObject); }
bool KrzConstraintSingleChainIK::SetEndJoint(KrzObject* object) noexcept
{
    return detail::KrzSetObjectProperty(EndJointObject, object);
}
KrzObject* KrzConstraintSingleChainIK::GetEndJoint() const noexcept { return FirstSource(EndJointObject); }
bool KrzConstraintSingleChainIK::SetEffector(KrzObject* object) noexcept
{
    return detail::KrzSetObjectProperty(EffectorObject, object);
}
KrzObject* KrzConstraintSingleChainIK::GetEffector() const noexcept { return FirstSource(EffectorObject); }
void KrzConstraintSingleChainIK::AddPoleVectorObject(KrzObject* object, double weight) noexcept
{
    AddSourceTo(PoleVectorObject, object, weight);
}
int KrzConstraintSingleChainIK::GetPoleVectorObjectCount() const noexcept { return SourceCount(PoleVectorObject); }
KrzObject* KrzConstraintSingleChainIK::GetPoleVectorObject(int index) const noexcept
{
    return SourceAt(PoleVectorObject, index);
}

} // namespace krzsdk
