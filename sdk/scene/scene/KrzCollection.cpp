// Collections, exclusive collections, selection sets and nodes, display layers.
#include "scene/scene/KrzCollection.h"

#include "objects/KrzConnectNotification.h"
#include "objects/KrzObjectFilter.h"
#include "scene/scene/detail/KrzDeclare.h"

#include <cstring>

namespace krzsdk {

// Groups objects by connection alone: a member is a source object of the collection's root
// property, so adding, removing, counting and looking up all go through that property and no
// separate member list is kept. The exclusive variant puts a class check in front of the connect,
// and display layers inherit it. A selection node stands between a selection set and one selected
// object: the object is the node's source, the set is the node's destination, and the node stores
// the index lists. Index queries therefore walk from an object to its node and copy a list out.
KRZ_IMPLEMENT_OBJECT_CLASS(KrzCollection)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzCollectionExclusive)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzSelectionSet)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzSelectionNode)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzDisplayLayer)

// ---------------------------------------------------------------------------------------------
// KrzCollection

bool KrzCollection::Clear() noexcept
{
    // Only the links are cut; no member object is destroyed here.
    return GetRootProperty().DisconnectAllSources();
}

bool KrzCollection::AddMember(KrzObject* member) noexcept
{
    return member && GetRootProperty().ConnectSourceObject(member, 0);
}

bool KrzCollection::RemoveMember(KrzObject* member) noexcept
{
    return member && GetRootProperty().DisconnectSourceObject(member);
}

bool KrzCollection::IsMember(const KrzObject* member) const noexcept
{
    return member && GetRootProperty().IsConnectedSourceObject(const_cast<KrzObject*>(member));
}

void KrzCollection::SetSelectedAll(bool on) noexcept
{
    // The count is taken once, before the loop. If a SetSelected call shrinks the membership,
    // GetMember answers null for the indices past the new end and the check below skips them.
    const int count = GetMemberCount();
    for (int i = 0; i < count; ++i) {
        if (KrzObject* member = GetMember(i)) member->SetSelected(on);
    }
}

int KrzCollection::GetMemberCount() const noexcept
{
    return GetRootProperty().GetSourceObjectCountAny();
}

int KrzCollection::GetMemberCount(const KrzObjectFilter& filter) const noexcept
{
    return GetRootProperty().GetSourceObjectCount(filter);
}

// The view answers null out of range itself: one look-up of it, not two.
KrzObject* KrzCollection::GetMember(int index) const noexcept
{
    return index < 0 ? nullptr : GetRootProperty().GetSourceObjectAt(index);
}

// The index runs over the members the filter accepts, not over all members: with five members of
// which two pass, the valid indices are 0 and 1. Pair it with the count taken through the same
// filter.
KrzObject* KrzCollection::GetMember(const KrzObjectFilter& filter, int index) const noexcept
{
    return index < 0 ? nullptr : GetRootProperty().GetSourceObject(filter, index);
}

// Exclusivity is judged from the candidate's side, by counting its destinations that are of this
// collection's class. For a display layer the filter is built on that class, so an object already
// in one layer gives a count of 1 and is refused, while membership in a plain collection does not
// stand in the way. Adding an object twice to the same collection also returns false, since this
// collection is then among the destinations counted.
bool KrzCollectionExclusive::AddMember(KrzObject* member) noexcept
{
    if (!member) return false;
    const KrzObjectFilter sameKind = KrzObjectFilter::ObjectClass(GetClassInfo());
    if (member->GetRootProperty().GetDestinationObjectCount(sameKind) != 0) return false;
    return GetRootProperty().ConnectSourceObject(member, 0);
}

// ---------------------------------------------------------------------------------------------
// KrzSelectionSet

void KrzSelectionSet::DeclareProperties(bool buildingTemplate) noexcept
{
    KrzCollection::DeclareProperties(buildingTemplate);
    detail::KrzDeclarer declare(this, buildingTemplate);
    SelectionSetAnnotation = declare.Add("SelectionSetAnnotation", KrzBuiltInDataType::KString, KrzString());
}

namespace {

// Matches the exact class name, so an object whose class has another name is not taken for a node,
// even if that class derives from KrzSelectionNode. The object must not be null; both callers test
// it first.
bool IsSelectionNodeByName(const KrzObject* object)
{
    return std::strcmp(object->GetClassInfo().GetName(), "KrzSelectionNode") == 0;
}

// Accepts either a node or a selected object. For the latter it follows the link made by
// SetSelectionObject in reverse: the object is a source of the node, so the node is found among
// the object's destinations, and index 0 picks the first when several nodes select it.
KrzSelectionNode* SelectionNodeOf(KrzObject* object)
{
    if (!object) return nullptr;
    if (IsSelectionNodeByName(object)) return static_cast<KrzSelectionNode*>(object);
    return static_cast<KrzSelectionNode*>(object->GetDstObject(KrzSelectionNode::ClassId, 0));
}

void CopyIndexList(const KrzSelectionNode* node, int which, KrzArray<std::int32_t>& out)
{
    if (!node) return;
    // Any selector other than the vertex and edge values ends at the polygon list.
    const KrzArray<std::int32_t>* list = which == KrzSelectionNode::VertexIndices ? &node->mVertexIndexArray
                                         : which == KrzSelectionNode::EdgeIndices ? &node->mEdgeIndexArray
                                                                                  : &node->mPolygonIndexArray;
    // The lists are public fields, so a caller can pass the node's own list as the output;
    // assigning it to itself is skipped.
    if (list == &out) return;
    // The output is replaced, not appended to.
    out = *list;
}

} // namespace

void KrzSelectionSet::GetSelectionNodesAndDirectObjects(KrzArray<KrzSelectionNode*>& nodes,
                                                        KrzArray<KrzObject*>& objects) const noexcept
{
    const int count = GetMemberCount();
    for (int i = 0; i < count; ++i) {
        KrzObject* member = GetMember(i);
        if (!member) continue;
        // Member order is kept within each array: members node A, mesh B, node C append A and C to
        // the nodes and B to the objects.
        if (IsSelectionNodeByName(member)) nodes.Add(static_cast<KrzSelectionNode*>(member));
        else objects.Add(member);
    }
}

void KrzSelectionSet::GetVertexIndexArray(KrzObject* object, KrzArray<std::int32_t>& out) const noexcept
{
    CopyIndexList(SelectionNodeOf(object), KrzSelectionNode::VertexIndices, out);
}

void KrzSelectionSet::GetEdgeIndexArray(KrzObject* object, KrzArray<std::int32_t>& out) const noexcept
{
    CopyIndexList(SelectionNodeOf(object), KrzSelectionNode::EdgeIndices, out);
}

void KrzSelectionSet::GetPolygonIndexArray(KrzObject* object, KrzArray<std::int32_t>& out) const noexcept
{
    CopyIndexList(SelectionNodeOf(object), KrzSelectionNode::PolygonIndices, out);
}

// ---------------------------------------------------------------------------------------------
// KrzSelectionNode

bool KrzSelectionNode::InitProperties(KrzObject* source) noexcept
{
    if (!KrzObject::InitProperties(source)) return false;
    mIsTheNodeInSet = false;
    // The capacity is compared as well as the count, so a table with spare room is rebuilt at
    // exactly three slots. If it cannot be resized, initialisation fails.
    if (mIndexArrays.GetCount() != 3 || mIndexArrays.GetCapacity() != 3) {
        mIndexArrays.Free();
        if (!mIndexArrays.Resize(3)) return false;
    }
    // The slots follow the enum values VertexIndices 0, EdgeIndices 1 and PolygonIndices 2. They
    // hold addresses of this object's own fields, so each node has to fill its own table; entries
    // taken over from another node would lead to that node's lists.
    mIndexArrays[0] = &mVertexIndexArray;
    mIndexArrays[1] = &mEdgeIndexArray;
    mIndexArrays[2] = &mPolygonIndexArray;
    return true;
}

void KrzSelectionNode::Destruct(bool recursive) noexcept
{
    mVertexIndexArray.Free();
    mEdgeIndexArray.Free();
    mPolygonIndexArray.Free();
    // The table only points at the three lists and owns none of them, so freeing it releases no
    // index data.
    mIndexArrays.Free();
    KrzObject::Destruct(recursive);
}

// The node reacts only when every test holds: a finished, successful disconnection whose source
// property has id 0 and belongs to another object. The disconnection made in this branch has the
// node itself as its source, so the last test keeps it from setting the branch off again. Whatever
// happens here, the base class still receives the notification and supplies the result.
bool KrzSelectionNode::ConnectionNotify(KrzConnectNotification* notification) noexcept
{
    // The selected object dropping its links (as it does when destroyed) takes the node out of
    // its selection set.
    if (notification && notification->kind == KrzConnectNotification::DisconnectEnd &&
        notification->direction == KrzConnectNotification::CalledOnSource && notification->succeeded &&
        notification->source && notification->source->GetHandle().GetId() == 0 &&
        notification->source->GetObject() != this) {
        if (KrzSelectionSet* set = GetSelectionSet(0)) set->GetRootProperty().DisconnectSourceObject(this);
    }
    return KrzObject::ConnectionNotify(notification);
}

bool KrzSelectionNode::SetSelectionObject(KrzObject* object) noexcept
{
    // Old links go first, so the new object becomes source 0, where GetSelectionObject looks for
    // it. Passing null therefore empties the node and returns false.
    if (GetRootProperty().GetSourceCount() > 0) GetRootProperty().DisconnectAllSources();
    return object && GetRootProperty().ConnectSourceObject(object, 0);
}

KrzObject* KrzSelectionNode::GetSelectionObject() const noexcept
{
    return GetRootProperty().GetSourceObjectAt(0);
}

bool KrzSelectionNode::HasSelectionObject() const noexcept
{
    return GetRootProperty().GetSourceCount() > 0;
}

KrzSelectionSet* KrzSelectionNode::GetSelectionSet(int index) const noexcept
{
    // A set holds its nodes as sources, so seen from the node the set is a destination. The index
    // matters only when the node belongs to several sets.
    return static_cast<KrzSelectionSet*>(GetDstObject(KrzSelectionSet::ClassId, index));
}

// ---------------------------------------------------------------------------------------------
// KrzDisplayLayer

void KrzDisplayLayer::DeclareProperties(bool buildingTemplate) noexcept
{
    KrzCollectionExclusive::DeclareProperties(buildingTemplate);
    detail::KrzDeclarer declare(this, buildingTemplate);
    // A new layer starts with 0.8 in each colour component, shown, not frozen and with LODBox off.
    // No method of this class reads these values back.
    Color = declare.Add("Color", KrzBuiltInDataType::Color, KrzVectorTemplate3<double>{0.8, 0.8, 0.8});
    Show = declare.Add("Show", KrzBuiltInDataType::Bool, true);
    Freeze = declare.Add("Freeze", KrzBuiltInDataType::Bool, false);
    LODBox = declare.Add("LODBox", KrzBuiltInDataType::Bool, false);
}

} // namespace krzsdk
