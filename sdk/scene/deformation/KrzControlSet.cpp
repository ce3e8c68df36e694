// The control-set plug and the control set: links, effectors with their switches, auxiliary
// effectors, reset and the conversions between a control set and a plug.
#include "scene/deformation/KrzCharacter.h"

#include "foundation/KrzMemory.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/detail/KrzDeclare.h"

#include <cstring>
#include <new>

namespace krzsdk {

// Holds the nodes that control a character in two forms and converts between them: the plug keeps
// them as connections on reference properties, the control set in arrays of links, effectors and
// auxiliary effectors. Each listed plug property carries its id plus 1000 as user tag, and
// FromPlug and ToPlug use that tag to match properties with slots. When the control set has an
// owner, a node placed in a slot also gets a link back to that owner, so slots must change through
// the setters or Reset to keep both sides in step. The link and auxiliary arrays are allocated on
// first need.
KRZ_IMPLEMENT_OBJECT_CLASS(KrzControlSetPlug)

// ---------------------------------------------------------------------------------------------
// KrzControlSetPlug

namespace {

// The cast lets one comparison check both ends: -1 turns into a huge unsigned value and fails the
// upper bound.
bool IsNodeId(int nodeId) noexcept
{
    return static_cast<unsigned>(nodeId) < static_cast<unsigned>(KrzCharacter::NodeIdCount);
}

// The node ids the plug offers no property for: "HipsTranslation", the props, the game-mode
// parents and the hand floor contacts.
bool PlugSkipsNodeId(int id) noexcept
{
    // Both ends of the range are included, so 20 ids are left out: 18 from 70 to 87, and 96 and
    // 97.
    return (id >= 70 && id <= 87) || id == 96 || id == 97;
}

} // namespace

void KrzControlSetPlug::DeclareProperties(bool buildingTemplate) noexcept
{
    KrzObject::DeclareProperties(buildingTemplate);
    detail::KrzDeclarer declare(this, buildingTemplate);
    // The count of 3 passed to AddEnum has to match the length of this table.
    static const char* const kKinds[] = {"Node", "FK IK", "IK Only"};
    UseAxis = declare.Add("UseAxis", KrzBuiltInDataType::Bool, true);
    ControlSetType = declare.AddEnum("ControlSetType", KindNode, kKinds, 3);
    Character = declare.AddObject("Character");
}

bool KrzControlSetPlug::InitProperties(KrzObject* source) noexcept
{
    if (!KrzObject::InitProperties(source)) return false;
    // Emptied first so that a repeated run does not append a second set. When a later step fails,
    // the entries added up to then stay in the lists.
    mNodeProperties.Free();
    mEffectorProperties.Free();
    const KrzPropertyRef objectType = KrzGetBuiltInDataType(KrzBuiltInDataType::Object);
    const auto add = [this, &objectType](KrzArray<KrzProperty>& list, const char* name, int tag) noexcept {
        KrzProperty property = KrzProperty::Create(this, objectType, name, "", true);
        if (!property.IsValid()) return false;
        // The tag keeps the id because the position in the list can't: skipped ids shift what
        // follows. Node id 88, if it has a name, sits at index 70 at the latest but carries tag
        // 1088.
        property.SetUserTag(tag);
        return list.Add(property) >= 0;
    };
    for (int id = 0; id < KrzCharacter::NodeIdCount; ++id) {
        const char* name = nullptr;
        if (PlugSkipsNodeId(id) || !KrzCharacter::GetNodeNameById(id, name)) continue;
        if (!add(mNodeProperties, name, id + 1000)) return false;
    }
    // No effector is skipped, so after a full run an effector's index equals its id.
    for (int effector = 0; effector < KrzControlSet::EffectorCount; ++effector) {
        if (!add(mEffectorProperties, KrzControlSet::GetEffectorName(effector), effector + 1000)) return false;
    }
    return true;
}

// The lists hold handles to this object's properties, so they are let go before the base takes the
// object down.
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

// The index is a position in the list and not a node id; the id is the property's user tag less
// 1000. Out of range gives an empty property, not an error.
KrzProperty KrzControlSetPlug::GetNodeProperty(int index) const noexcept
{
    return index >= 0 && index < mNodeProperties.GetCount() ? mNodeProperties[index] : KrzProperty();
}

KrzProperty KrzControlSetPlug::GetEffectorProperty(int index) const noexcept
{
    return index >= 0 && index < mEffectorProperties.GetCount() ? mEffectorProperties[index] : KrzProperty();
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
        // The index counts down on nodes only. With a non-node, node A and node B connected, index
        // 1 passes the non-node untouched, drops to 0 at A and returns B.
        if (nodeIndex-- == 0) return static_cast<KrzNode*>(object);
    }
    return nullptr;
}

} // namespace

KrzControlSet::KrzControlSet() noexcept
{
    ApplyEffectorDefaults();
}

// Reset has to run first, as it walks the arrays to unbind the nodes in them. The links were built
// by placement new in KrzMalloc memory, so they are destroyed one by one and then freed; the
// auxiliary slots are plain pointers and need no destructor.
KrzControlSet::~KrzControlSet()
{
    Reset();
    if (mLinks) {
        for (int id = 0; id < LinkCount; ++id) mLinks[id].~KrzControlSetLink();
        KrzFree(mLinks);
    }
    if (mAuxEffectors) KrzFree(mAuxEffectors);
}

bool KrzControlSet::MakeLinks() noexcept
{
    if (mLinks) return true;
    void* memory = KrzMalloc(sizeof(KrzControlSetLink) * LinkCount);
    if (!memory) return false;
    auto* links = static_cast<KrzControlSetLink*>(memory);
    for (int id = 0; id < LinkCount; ++id) ::new (links + id) KrzControlSetLink();
    // Set only once all links are constructed, so a non-null mLinks means a usable array.
    mLinks = links;
    return true;
}

bool KrzControlSet::MakeAuxEffectors() noexcept
{
    if (mAuxEffectors) return true;
    void* memory = KrzMalloc(sizeof(*mAuxEffectors) * EffectorCount);
    if (!memory) return false;
    // The zero fill makes every slot a null pointer, which marks it as empty.
    std::memset(memory, 0, sizeof(*mAuxEffectors) * EffectorCount);
    mAuxEffectors = static_cast<KrzNode* (*)[AuxEffectorCount]>(memory);
    return true;
}

// The kind is 1 for links, 2 for effectors and 3 for auxiliary effectors. Unbind must be given the
// same numbers as the matching Bind, or the entry on the node would not be the one removed.
// Without an owner neither does anything.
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
    const bool empty = !link.node && link.templateName.IsEmpty();
    if (!mLinks && empty) return true;  // nothing stored, nothing to clear
    if (!MakeLinks()) return false;
    KrzControlSetLink& slot = mLinks[nodeId];
    // The old node is unbound while the slot still holds it; after the assignment it could no
    // longer be reached from here.
    Unbind(slot.node, 1, nodeId, 0);
    slot.node = link.node;
    slot.templateName = empty ? KrzString() : link.templateName;
    Bind(slot.node, 1, nodeId, 0);
    return true;
}

// A link counts as set when it has a node or a template name. The output pointer may be null when
// only that answer is wanted.
bool KrzControlSet::GetControlSetLink(int nodeId, KrzControlSetLink* link) const noexcept
{
    if (!IsNodeId(nodeId) || !mLinks) return false;
    const KrzControlSetLink& slot = mLinks[nodeId];
    if (!slot.node && slot.templateName.IsEmpty()) return false;
    if (link) *link = slot;
    return true;
}

// Checks no range and unbinds nothing; both callers do that beforehand.
void KrzControlSet::ResetEffector(int effectorId) noexcept
{
    mEffectors[effectorId] = KrzControlSetEffector();
}

bool KrzControlSet::SetEffector(int effectorId, const KrzControlSetEffector& effector) noexcept
{
    if (!IsEffectorId(effectorId)) return false;
    Unbind(mEffectors[effectorId].node, 2, effectorId, 0);
    // Without a node the given switches are not stored either, and the slot goes back to a
    // default-constructed effector.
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
    // Auxiliary indices start at 1 for callers but at 0 in storage: index 1 uses slot 0, and 0 is
    // refused. The back link carries the storage index.
    if (!IsEffectorId(effectorId) || auxIndex < 1 || auxIndex > AuxEffectorCount) return false;
    if (!mAuxEffectors && !node) return true;
    if (!MakeAuxEffectors()) return false;
    KrzNode*& slot = mAuxEffectors[effectorId][auxIndex - 1];
    Unbind(slot, 3, effectorId, auxIndex - 1);
    slot = node;
    Bind(slot, 3, effectorId, auxIndex - 1);
    return true;
}

bool KrzControlSet::GetEffectorAux(int effectorId, KrzNode** node, int auxIndex) const noexcept
{
    if (!IsEffectorId(effectorId) || auxIndex < 1 || auxIndex > AuxEffectorCount) return false;
    KrzNode* stored = AuxNode(effectorId, auxIndex - 1);
    if (!stored) return false;
    if (node) *node = stored;
    return true;
}

// Turns switches on and never off, so it relies on the effectors being freshly constructed or
// reset. Effector 0 gets its two active switches, 1 and 2 the candidate switches as well, and 3
// and 4 only the tActive pair.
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
    for (int id = 0; mLinks && id < LinkCount; ++id) {
        KrzControlSetLink& link = mLinks[id];
        if (!link.node) continue;
        Unbind(link.node, 1, id, 0);
        link.node = nullptr;
        link.templateName = KrzString();
    }
    for (int e = 0; e < EffectorCount; ++e) {
        Unbind(mEffectors[e].node, 2, e, 0);
        ResetEffector(e);
        for (int aux = 0; mAuxEffectors && aux < AuxEffectorCount; ++aux) {
            KrzNode*& slot = mAuxEffectors[e][aux];
            Unbind(slot, 3, e, aux);
            slot = nullptr;
        }
    }
    // Has to come last, because the loop above has just wiped the switches it sets.
    ApplyEffectorDefaults();
}

void KrzControlSet::FromPlug(const KrzControlSetPlug& plug) noexcept
{
    // Clears the old nodes first, so that slots the plug has no property for do not keep theirs.
    Reset();
    mType = plug.ControlSetType.GetEnum();
    mUseAxis = plug.UseAxis.GetBool();
    for (int i = 0; i < plug.GetNodePropertyCount(); ++i) {
        const KrzProperty property = plug.GetNodeProperty(i);
        // Tag 1005 gives id 5. Tags below 1000 are skipped here, and ids that are too high are
        // refused by SetControlSetLink.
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
            // The first node becomes the effector and later ones its auxiliaries: three connected
            // nodes fill the effector and auxiliaries 1 and 2. Nodes past AuxEffectorCount are
            // refused by SetEffectorAux and dropped.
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

// Only the type, the axis switch and the nodes pass through the plug; template names and effector
// switches do not.
void KrzControlSet::ToPlug(KrzControlSetPlug& plug) const noexcept
{
    plug.ControlSetType.Set(&mType, KrzTypeCode::Integer, true);
    plug.UseAxis.Set(&mUseAxis, KrzTypeCode::Bool, true);
    for (int i = 0; i < plug.GetNodePropertyCount(); ++i) {
        const KrzProperty property = plug.GetNodeProperty(i);
        // Disconnecting comes before the id test, so a listed property without a matching slot
        // ends up empty too.
        property.DisconnectAllSourceObjects();
        const int id = property.GetUserTag() - 1000;
        if (id < 0 || id >= LinkCount) continue;
        if (KrzNode* node = LinkNode(id)) property.ConnectSourceObject(node);
    }
    for (int i = 0; i < plug.GetEffectorPropertyCount(); ++i) {
        const KrzProperty property = plug.GetEffectorProperty(i);
        property.DisconnectAllSourceObjects();
        const int effectorId = property.GetUserTag() - 1000;
        if (!IsEffectorId(effectorId)) continue;
        // The effector's own node is connected ahead of the auxiliaries because FromPlug tells
        // them apart by connection order.
        if (mEffectors[effectorId].node) property.ConnectSourceObject(mEffectors[effectorId].node);
        for (int aux = 0; aux < AuxEffectorCount; ++aux) {
            if (KrzNode* node = AuxNode(effectorId, aux)) property.ConnectSourceObject(node);
        }
    }
}

} // namespace krzsdk
