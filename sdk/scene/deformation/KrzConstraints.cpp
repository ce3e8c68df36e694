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
// KrzCharacter

int KrzCharacter::FindReference(int linkType, int nodeId, int extraIndex) const noexcept
{
    for (int i = 0; i < mReferences.GetCount(); ++i) {
        const NodeReference& entry = mReferences[i];
        if (entry.linkType == linkType && entry.nodeId == nodeId && entry.extraIndex == extraIndex) return i;
    }
    return -1;
}

bool KrzCharacter::SetNodeReference(int linkType, int nodeId, int extraIndex, KrzNode* node) noexcept
{
    const int index = FindReference(linkType, nodeId, extraIndex);
    if (index >= 0) {
        KrzNode* old = mReferences[index].node;
        if (old == node) return true;
        if (old) old->RemoveCharacterLink(this, linkType, nodeId, extraIndex);
        if (!node) {
            mReferences.RemoveAt(index);
            return true;
        }
        mReferences[index].node = node;
    } else {
        if (!node) return true;
        if (mReferences.Add(NodeReference{linkType, nodeId, extraIndex, node}) < 0) return false;
    }
    if (node->AddCharacterLink(this, linkType, nodeId, extraIndex) < 0) {
        mReferences.RemoveAt(FindReference(linkType, nodeId, extraIndex));
        return false;
    }
    return true;
}

KrzNode* KrzCharacter::GetNodeReference(int linkType, int nodeId, int extraIndex) const noexcept
{
    const int index = FindReference(linkType, nodeId, extraIndex);
    return index >= 0 ? mReferences[index].node : nullptr;
}

void KrzCharacter::ClearNodeReference(int linkType, int nodeId, int extraIndex, const KrzNode* node) noexcept
{
    const int index = FindReference(linkType, nodeId, extraIndex);
    if (index >= 0 && mReferences[index].node == node) mReferences.RemoveAt(index);
}

void KrzCharacter::Destruct(bool recursive) noexcept
{
    // The nodes must not keep links to a character that is gone.
    for (int i = 0; i < mReferences.GetCount(); ++i) {
        const NodeReference& entry = mReferences[i];
        if (entry.node) entry.node->RemoveCharacterLink(this, entry.linkType, entry.nodeId, entry.extraIndex);
    }
    mReferences.Free();
    KrzConstraint::Destruct(recursive);
}

} // namespace krzsdk
