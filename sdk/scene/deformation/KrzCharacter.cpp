// Characters: link records and their routing onto the node-side entries, the link properties and
// what connecting to them does, the character's input, reset, copy, clone and destruction.
#include "scene/deformation/KrzCharacter.h"

#include "foundation/KrzMemory.h"
#include "objects/KrzConnectNotification.h"
#include "objects/KrzManager.h"
#include "scene/scene/KrzCloneMap.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/detail/KrzDeclare.h"

#include <new>

namespace krzsdk {

// Binds scene nodes to a character's numbered slots and keeps three places in step: the slot's
// record, the entry the node holds for the character, and the object connected to the slot's link
// property. SetNodeReference and SetCharacterLink write the record and entry through StoreLink and
// then the property, while a change made on the property arrives in ConnectionNotify and ends in
// StoreLink as well. Link types 1 to 3 lead to mControlSet instead. Copy carries settings over
// without nodes, and Clone runs Copy first, then fills the new control set with mapped nodes.
// Reset takes the nodes' entries away before it frees the records.
KRZ_IMPLEMENT_OBJECT_CLASS(KrzCharacter)

// ---------------------------------------------------------------------------------------------
// KrzCharacterLink

KrzCharacterLink& KrzCharacterLink::operator=(const KrzCharacterLink& other) noexcept
{
    // linkProperty is left out on purpose of the copied fields: it belongs to the slot, so storing
    // another link into a record keeps the property that Make gave it.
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
    // Returns the link to neutral values: zero offsets and rotations, unit scale and axis length.
    // linkProperty keeps its value, and the node is only forgotten here, so an entry it holds for
    // a character must be removed separately.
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
    // One comparison covers both ends of the range, as a negative id turns into a huge unsigned
    // value: -1 becomes 4294967295 with 32-bit integers and fails the test.
    return static_cast<unsigned>(nodeId) < static_cast<unsigned>(KrzCharacter::NodeIdCount);
}

// The object as a node when it is one.
KrzNode* AsNode(KrzObject* object) noexcept
{
    return object && object->IsA(KrzNode::ClassId) ? static_cast<KrzNode*>(object) : nullptr;
}

} // namespace

bool KrzCharacter::InitProperties(KrzObject* source) noexcept
{
    mControlSet.SetOwner(this);
    if (!KrzConstraint::InitProperties(source)) return false;
    mVersion = CurrentVersion;
    // A record takes its link property only when it is made, so old records are dropped and later
    // ones pick up the properties present at that time.
    mLinks.ReleaseAll();
    return true;
}

KrzTextList& KrzCharacter::GetTypeWords(KrzTextList& list) const noexcept
{
    list.Clear();
    list.Add("Character");
    return list;
}

// Returns the slot's record, making it on first use, or null when memory runs out. The id is not
// checked here, so callers must pass it through IsNodeId first. A later change to the character's
// link property does not reach a record that already exists.
KrzCharacterLink* detail::KrzCharacterLinkRecords::Make(int id, const KrzProperty& linkProperty) noexcept
{
    if (mRecords[id]) return mRecords[id];
    void* memory = KrzMalloc(sizeof(KrzCharacterLink));
    if (!memory) return nullptr;
    auto* record = ::new (memory) KrzCharacterLink();
    record->linkProperty = linkProperty;
    mRecords[id] = record;
    return record;
}

void detail::KrzCharacterLinkRecords::ReleaseAll() noexcept
{
    for (KrzCharacterLink*& record : mRecords) {
        if (!record) continue;
        // The records were built by placement new in KrzMalloc memory, so the destructor has to be
        // called by hand before KrzFree. Nodes are not told; a caller that needs their entries
        // gone must remove them beforehand, as Reset does.
        record->~KrzCharacterLink();
        KrzFree(record);
        record = nullptr;
    }
}

bool KrzCharacter::GetCharacterLink(int nodeId, KrzCharacterLink* link) const noexcept
{
    const KrzCharacterLink* slot = IsNodeId(nodeId) ? LinkAt(nodeId) : nullptr;
    // A slot counts as set when it has a node or at least a template name; a record with neither
    // reads as no link, and the caller's link is then left untouched. Passing null for link only
    // asks whether the slot is set.
    if (!slot || (!slot->node && slot->templateName.IsEmpty())) return false;
    if (link) *link = *slot;
    return true;
}

// Writes the record and the node-side entry but never the link property, which lets
// ConnectionNotify call it without starting another connection change. The caller must have
// checked nodeId. True means the record was written, not that the node was kept, so
// SetNodeReference reads the slot back afterwards.
bool KrzCharacter::StoreLink(int nodeId, const KrzCharacterLink& link) noexcept
{
    KrzCharacterLink* slot = mLinks.Make(nodeId, mLinkProperties[nodeId]);
    if (!slot) return false;
    // The old node's entry goes before the assignment, because the assignment overwrites the only
    // pointer to that node. Storing the same node again therefore removes its entry and adds it
    // anew.
    if (slot->node) slot->node->RemoveCharacterLink(this, 0, nodeId, 0);
    *slot = link;
    // Without its entry the node could not clear the slot when it goes; such a slot is left empty.
    if (slot->node && slot->node->AddCharacterLink(this, 0, nodeId, 0) < 0) slot->node = nullptr;
    return true;
}

bool KrzCharacter::SetCharacterLink(int nodeId, const KrzCharacterLink& link, bool updateProperty) noexcept
{
    if (!IsNodeId(nodeId) || !StoreLink(nodeId, link)) return false;
    const KrzCharacterLink* slot = LinkAt(nodeId);
    const KrzProperty property = slot->linkProperty;
    if (updateProperty && property.IsValid()) {
        // The node is read before the disconnect, since a DisconnectBegin that reaches
        // ConnectionNotify empties the slot. Read afterwards, it could be null and nothing would
        // be connected again.
        KrzNode* node = slot->node;
        property.DisconnectAllSourceObjects();
        if (node) property.ConnectSourceObject(node);
    }
    return true;
}

KrzCharacterLink* KrzCharacter::GetCharacterLinkPtr(int nodeId) noexcept
{
    // Makes the record on demand, so null means a bad id or no memory. Writes through the pointer
    // bypass StoreLink and leave the node's entry and the link property as they were. The pointer
    // ends with the record, at Reset or InitProperties.
    return IsNodeId(nodeId) ? mLinks.Make(nodeId, mLinkProperties[nodeId]) : nullptr;
}

// Puts a node, or null, into the slot named by link type and indices, and returns true only if the
// slot holds exactly that node afterwards. Other data of the slot, such as template names and
// offsets, is read first and written back with it.
bool KrzCharacter::SetNodeReference(int linkType, int nodeId, int extraIndex, KrzNode* node) noexcept
{
    switch (linkType) {
    case 0: {
        if (!IsNodeId(nodeId) || extraIndex != 0) return false;
        // Stopping here when the node is already in place spares the property a needless
        // disconnect and reconnect.
        if (GetNodeReference(0, nodeId, 0) == node) return true;
        const KrzCharacterLink* slot = LinkAt(nodeId);
        KrzCharacterLink link = slot ? *slot : KrzCharacterLink();
        link.node = node;
        return SetCharacterLink(nodeId, link, true) && GetNodeReference(0, nodeId, 0) == node;
    }
    case 1: {
        if (!IsNodeId(nodeId) || extraIndex != 0) return false;
        // The control set's link block may not exist yet, so the template name is read only when
        // it does and is otherwise empty.
        KrzControlSetLink link{node, mControlSet.mLinks ? mControlSet.mLinks[nodeId].templateName : KrzString()};
        return mControlSet.SetControlSetLink(nodeId, link) && mControlSet.LinkNode(nodeId) == node;
    }
    case 2: {
        if (nodeId < 0 || nodeId >= KrzControlSet::EffectorCount || extraIndex != 0) return false;
        KrzControlSetEffector effector = mControlSet.mEffectors[nodeId];
        effector.node = node;
        mControlSet.SetEffector(nodeId, effector);
        return mControlSet.mEffectors[nodeId].node == node;
    }
    case 3:
        // extraIndex counts from 0 while SetEffectorAux counts from 1, so extraIndex 0 is passed
        // as 1. AuxNode counts from 0 again and is read only once the set call has succeeded.
        return mControlSet.SetEffectorAux(nodeId, node, extraIndex + 1) && mControlSet.AuxNode(nodeId, extraIndex) == node;
    default:
        return false;
    }
}

// Answers null both for an empty slot and for a type or index out of range. ClearNodeReference
// relies on this: a match with a non-null node proves that the indices are valid and the storage
// exists.
KrzNode* KrzCharacter::GetNodeReference(int linkType, int nodeId, int extraIndex) const noexcept
{
    KrzNode* node = nullptr;
    switch (linkType) {
    case 0:
        if (!IsNodeId(nodeId) || extraIndex != 0) return nullptr;
        if (const KrzCharacterLink* slot = LinkAt(nodeId)) return slot->node;
        return nullptr;
    case 1:
        return IsNodeId(nodeId) && extraIndex == 0 ? mControlSet.LinkNode(nodeId) : nullptr;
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
    case 0: {
        KrzCharacterLink* slot = LinkAt(nodeId);
        // The slot is emptied before the property is disconnected. If the disconnect comes back
        // through ConnectionNotify, StoreLink then finds no node and does not call
        // RemoveCharacterLink on the one that is going.
        slot->node = nullptr;
        if (slot->linkProperty.IsValid()) slot->linkProperty.DisconnectAllSourceObjects();
        break;
    }
    case 1:
        mControlSet.mLinks[nodeId].node = nullptr;  // held: the block exists
        break;
    case 2:
        mControlSet.mEffectors[nodeId].node = nullptr;
        break;
    case 3:
        mControlSet.mAuxEffectors[nodeId][extraIndex] = nullptr;  // held: the block exists
        break;
    default:
        break;
    }
}

// ---- Input ----------------------------------------------------------------------------------

void KrzCharacter::ReplaceSource(const KrzProperty& property, KrzObject* object) noexcept
{
    detail::KrzSetObjectProperty(property, object);
}

void KrzCharacter::SetInput(std::int32_t inputType, KrzObject* object) noexcept
{
    // A null object is ignored rather than taken as a request to clear the input. The input is
    // changed only when the requested type and the object's class agree; any other pairing leaves
    // target at -1.
    if (!object) return;
    int target = -1;
    if (inputType == KrzCharacterInputType::Character && object->IsA(KrzCharacter::ClassId)) target = CharacterSetting;
    if (inputType == KrzCharacterInputType::ControlSetPlug && object->IsA(KrzControlSetPlug::ClassId))
        target = ControlSetSetting;
    if (target < 0) return;
    // The object goes into two settings: the general one, which GetInputType and GetInputObject
    // read, and the one for its kind.
    ReplaceSource(mSettings[SourceObjectSetting], object);
    ReplaceSource(mSettings[target], object);
}

KrzCharacterInputType KrzCharacter::GetInputType() const noexcept
{
    // The type is worked out from the class of the connected object and not stored, so it follows
    // the connection. An object of another class gives NoInput here, although GetInputObject still
    // returns it.
    const KrzObject* input = FirstSource(mSettings[SourceObjectSetting]);
    if (!input) return KrzCharacterInputType::NoInput;
    if (input->IsA(KrzCharacter::ClassId)) return KrzCharacterInputType::Character;
    if (input->IsA(KrzControlSetPlug::ClassId)) return KrzCharacterInputType::ControlSetPlug;
    return KrzCharacterInputType::NoInput;
}

KrzObject* KrzCharacter::GetInputObject() const noexcept
{
    const KrzProperty& property = mSettings[SourceObjectSetting];
    return property.IsValid() ? property.GetSourceObjectAt(0) : nullptr;
}

// ---- Connections ----------------------------------------------------------------------------

bool KrzCharacter::ConnectionNotify(KrzConnectNotification* notification) noexcept
{
    if (!notification || !notification->source || !notification->destination)
        return KrzConstraint::ConnectionNotify(notification);
    const KrzProperty& source = *notification->source;
    const KrzProperty& destination = *notification->destination;
    const std::int32_t kind = notification->kind;
    KrzObject* sourceOwner = source.GetObject();
    // Handle id 0 marks an object's root property, so this is true when the object itself is being
    // connected and not one of its inner properties.
    const bool sourceIsRoot = source.GetHandle().GetId() == 0;

    if (destination == GetRootProperty()) {
        // A source already connected to the root is refused a second link.
        if (kind == KrzConnectNotification::ConnectRequest && GetRootProperty().IsConnectedSourceProperty(source))
            return false;
        // Only a finished, successful connection of another object to the character's root sets
        // the input. For a control set plug the control set is loaded from the plug before the
        // settings are pointed at it.
        if (kind == KrzConnectNotification::ConnectEnd && notification->succeeded && sourceIsRoot && sourceOwner &&
            sourceOwner != this) {
            if (sourceOwner->IsA(KrzControlSetPlug::ClassId)) {
                mControlSet.FromPlug(*static_cast<KrzControlSetPlug*>(sourceOwner));
                ReplaceSource(mSettings[SourceObjectSetting], sourceOwner);
                ReplaceSource(mSettings[ControlSetSetting], sourceOwner);
            } else if (sourceOwner->IsA(KrzCharacter::ClassId)) {
                SetInput(KrzCharacterInputType::Character, sourceOwner);
            }
        }
    } else if (destination.GetObject() == this && destination.GetHandle().GetId() != 0 && sourceIsRoot) {
        KrzNode* node = AsNode(sourceOwner);
        // A link property carries its slot id in the user tag, offset by 1000: tag 1007 gives slot
        // 7. An untagged property with tag 0 gives -1000, which IsNodeId rejects, as it does the
        // -1 used when the source is not a node.
        const int id = node ? destination.GetUserTag() - 1000 : -1;
        const bool binds = kind == KrzConnectNotification::ConnectEnd && notification->succeeded;
        // A slot without a record has nothing to clear or to store again.
        if (IsNodeId(id) && (binds || LinkAt(id))) {
            const KrzCharacterLink* slot = LinkAt(id);
            // Starting from the present record keeps the slot's template name, offsets and limits
            // when only the node changes.
            KrzCharacterLink link = slot ? *slot : KrzCharacterLink();
            if (binds) {
                link.node = node;
            } else if (kind == KrzConnectNotification::DisconnectBegin && link.node == node) {
                // Only the node leaving clears the slot: the property may hold others.
                link.node = nullptr;
            }
            StoreLink(id, link);
        }
    }
    // Apart from a refused root connection, which has returned already, the base class sees the
    // notification after the slots and input are up to date.
    return KrzConstraint::ConnectionNotify(notification);
}

// ---- Reset, copy, clone, destruction --------------------------------------------------------

void KrzCharacter::Reset() noexcept
{
    SetInitialName("");
    // The nodes are released first, because the records are the only list here of which nodes hold
    // entries; once ReleaseAll has run they could not be found. Records made later get an invalid
    // link property, so SetCharacterLink then leaves connections alone until the properties are
    // set again.
    for (int id = 0; id < NodeIdCount; ++id) {
        const KrzCharacterLink* link = LinkAt(id);
        if (link && link->node) link->node->RemoveCharacterLink(this, 0, id, 0);
        // The link properties stay; the records no longer know them.
        mLinkProperties[id] = KrzProperty();
    }
    mLinks.ReleaseAll();
    mControlSet.Reset();
}

void KrzCharacter::Destruct(bool recursive) noexcept
{
    // The nodes must not keep entries of a character that is gone.
    Reset();
    KrzConstraint::Destruct(recursive);
}

// Takes over link settings and control set options but no nodes, so both characters never claim
// the same node through a copy. An object of another class, or the character itself, changes
// nothing.
KrzObject& KrzCharacter::Copy(const KrzObject& other) noexcept
{
    if (&other == this || other.GetClassInfo() != GetClassInfo()) return *this;
    KrzConstraint::Copy(other);
    const auto& source = static_cast<const KrzCharacter&>(other);
    for (int id = 0; id < NodeIdCount; ++id) {
        const KrzCharacterLink* theirs = source.LinkAt(id);
        // Slots that are empty in the source are skipped, so whatever this character holds there
        // stays.
        if (!theirs || (!theirs->node && theirs->templateName.IsEmpty())) continue;
        KrzCharacterLink link = *theirs;
        link.node = nullptr;
        // StoreLink fails when no record could be made, and LinkAt would then give null on the
        // next line.
        if (!StoreLink(id, link)) continue;
        const KrzProperty property = LinkAt(id)->linkProperty;
        // The stored link has no node, so objects still connected to this slot's property are
        // dropped to match.
        if (property.IsValid()) property.DisconnectAllSourceObjects();
    }
    const KrzControlSet& theirSet = source.mControlSet;
    mControlSet.SetType(theirSet.GetType());
    mControlSet.SetUseAxis(theirSet.GetUseAxis());
    mControlSet.SetLockTransform(theirSet.GetLockTransform());
    mControlSet.SetLock3DPick(theirSet.GetLock3DPick());
    KrzControlSetLink link;
    for (int id = 0; id < KrzControlSet::LinkCount; ++id) {
        // Only the template name is passed on, with null in place of the node; Clone fills in the
        // mapped nodes later.
        if (theirSet.GetControlSetLink(id, &link)) mControlSet.SetControlSetLink(id, KrzControlSetLink{nullptr, link.templateName});
    }
    for (int e = 0; e < KrzControlSet::EffectorCount; ++e) {
        if (theirSet.GetEffector(e, nullptr)) mControlSet.SetEffector(e, KrzControlSetEffector());
    }
    return *this;
}

namespace {

// Where a character's clone finds the clones of its control set's nodes. A caller's map gives the
// clones it holds and, for an entry still without one, clones the node into it; a node it does
// not hold maps to none. The call's own map clones each node it meets once, with what the node
// depends on.
class NodeCloner {
public:
    NodeCloner(KrzCopySet& set, KrzObject* container, bool ownMap) noexcept
        : mSet(set), mContainer(container), mOwnMap(ownMap)
    {
    }

    KrzNode* Map(KrzNode* node) noexcept
    {
        if (!node) return nullptr;
        if (const KrzCopyEntry* entry = KrzCopySetFind(mSet, node)) {
            // A clone that is not a node yields null, which callers store as an empty slot.
            if (entry->clone) return AsNode(entry->clone);
            // The copy type is taken out of the entry before the clone call, since a growing map
            // may move its entries and leave the pointer dangling.
            const std::int32_t copyType = entry->copyType;
            KrzObject* clone = node->Clone(copyType, mContainer, &mSet);
            KrzNode* cloned = AsNode(clone);
            if (!cloned) return nullptr;
            // Looked up again: the clone may have grown the map.
            if (KrzCopyEntry* again = KrzCopySetFind(mSet, node)) {
                if (!again->clone) again->clone = cloned;
            }
            return cloned;
        }
        if (!mOwnMap) return nullptr;
        return AsNode(mEngine.CloneObject(node, &mSet, mContainer));
    }

private:
    KrzCopySet& mSet;
    KrzObject* mContainer;
    bool mOwnMap;
    KrzCloneMap mEngine;
};

} // namespace

KrzObject* KrzCharacter::Clone(int cloneType, KrzObject* container, void* cloneMap) noexcept
{
    // Only clone type 0 is handled here; other types go to the base class.
    if (cloneType != 0) return KrzConstraint::Clone(cloneType, container, cloneMap);
    auto* callerSet = static_cast<KrzCopySet*>(cloneMap);
    if (callerSet) {
        // A character already cloned within this map is returned as it is, so reaching it by
        // several routes yields one clone.
        const KrzCopyEntry* entry = KrzCopySetFind(*callerSet, this);
        if (entry && entry->clone && entry->clone->IsA(KrzCharacter::ClassId)) return entry->clone;
    }
    KrzManager* manager = GetManager();
    if (!manager) return nullptr;
    KrzObject* created = manager->CreateObject(GetClassInfo(), GetName(), container);
    if (!created) return nullptr;
    // The class is checked before the static_cast below, and an object of the wrong class is
    // destroyed so that it does not linger in the manager.
    if (!created->IsA(KrzCharacter::ClassId)) {
        created->Destroy();
        return nullptr;
    }
    auto* clone = static_cast<KrzCharacter*>(created);
    clone->SetFlags(FlagCloning, true);
    // FlagCloning is set only for the length of the Copy call. Copy leaves the character link
    // slots without nodes, and the loops below bind nodes in the control set only.
    clone->Copy(*this);
    clone->SetFlags(FlagCloning, false);

    KrzCopySet ownSet;
    KrzCopySet& set = callerSet ? *callerSet : ownSet;
    if (callerSet) {
        // The clone is entered in the caller's map before any node is mapped, so a node's copy
        // that leads back to this character finds it. A character missing from the map is not
        // added.
        if (KrzCopyEntry* entry = KrzCopySetFind(*callerSet, this)) {
            if (!entry->clone) entry->clone = clone;
        }
    } else {
        // This character maps to its clone: a node's copy that reaches back to it stops there.
        KrzCopySetRecordFinished(ownSet, this, clone);
    }
    NodeCloner cloner(set, container, callerSet == nullptr);
    KrzControlSet& target = clone->mControlSet;
    KrzControlSetLink link;
    for (int id = 0; id < KrzControlSet::LinkCount; ++id) {
        if (!mControlSet.GetControlSetLink(id, &link)) continue;
        // Map returns null for a node the caller's map does not hold; the link then keeps its
        // template name without a node.
        target.SetControlSetLink(id, KrzControlSetLink{cloner.Map(link.node), link.templateName});
    }
    for (int e = 0; e < KrzControlSet::EffectorCount; ++e) {
        KrzControlSetEffector effector = mControlSet.mEffectors[e];
        // An effector without a node keeps the default that Copy gave it; one with a node is
        // stored whole, with only the node exchanged for its clone.
        if (effector.node) {
            effector.node = cloner.Map(effector.node);
            target.SetEffector(e, effector);
        }
        for (int aux = 1; aux <= KrzControlSet::AuxEffectorCount; ++aux) {
            // SetEffectorAux counts from 1 and AuxNode from 0, so aux 1 reads index 0. Auxiliary
            // nodes are mapped even when the effector itself has no node.
            KrzNode* node = mControlSet.AuxNode(e, aux - 1);
            if (node) target.SetEffectorAux(e, cloner.Map(node), aux);
        }
    }
    return clone;
}

} // namespace krzsdk
