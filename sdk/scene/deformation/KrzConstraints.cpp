// Class ids, allocate and create functions of the classes in KrzConstraints.h.
#include "scene/deformation/KrzConstraints.h"

#include "scene/scene/KrzNode.h"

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
