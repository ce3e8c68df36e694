// Collections: objects whose members are the sources of their root property (collections,
// exclusive collections, whose members sit in no other collection of their class, selection sets
// and display layers), and selection nodes (one selected object and its index lists).
#pragma once

#include "foundation/KrzArray.h"
#include "objects/KrzObject.h"

#include <cstdint>

namespace krzsdk {

class KrzSelectionNode;

class KrzCollection : public KrzObject {
    KRZ_OBJECT_CLASS(KrzCollection, KrzObject)

    // Disconnects every member; true when every disconnection succeeded.
    virtual bool Clear() noexcept;
    // False for null or when either side refuses.
    virtual bool AddMember(KrzObject* member) noexcept;
    virtual bool RemoveMember(KrzObject* member) noexcept;
    virtual bool IsMember(const KrzObject* member) const noexcept;
    // SetSelected on every member, in member order.
    virtual void SetSelectedAll(bool on) noexcept;

    int GetMemberCount() const noexcept;
    int GetMemberCount(const KrzObjectFilter& filter) const noexcept;
    // Null out of range.
    KrzObject* GetMember(int index) const noexcept;
    KrzObject* GetMember(const KrzObjectFilter& filter, int index) const noexcept;
};

class KrzCollectionExclusive : public KrzCollection {
    KRZ_OBJECT_CLASS(KrzCollectionExclusive, KrzCollection)

    // Refuses an object already in a collection of this collection's class.
    bool AddMember(KrzObject* member) noexcept override;
};

class KrzSelectionSet : public KrzCollection {
    KRZ_OBJECT_CLASS(KrzSelectionSet, KrzCollection)

    void DeclareProperties(bool buildingTemplate) noexcept override;

    // Appends the members that are selection nodes to `nodes`, the others to `objects`.
    void GetSelectionNodesAndDirectObjects(KrzArray<KrzSelectionNode*>& nodes,
                                           KrzArray<KrzObject*>& objects) const noexcept;
    // The selection node's (the object itself, or its first selection-node destination) index
    // list; `out` is left as it is when there is none.
    void GetVertexIndexArray(KrzObject* object, KrzArray<std::int32_t>& out) const noexcept;
    void GetEdgeIndexArray(KrzObject* object, KrzArray<std::int32_t>& out) const noexcept;
    void GetPolygonIndexArray(KrzObject* object, KrzArray<std::int32_t>& out) const noexcept;

    KrzProperty SelectionSetAnnotation;
};

class KrzSelectionNode : public KrzObject {
    KRZ_OBJECT_CLASS(KrzSelectionNode, KrzObject)

    enum : int { VertexIndices = 0, EdgeIndices = 1, PolygonIndices = 2 };

    bool InitProperties(KrzObject* source) noexcept override;
    void Destruct(bool recursive) noexcept override;
    bool ConnectionNotify(KrzConnectNotification* notification) noexcept override;

    // Replaces the selected object.
    bool SetSelectionObject(KrzObject* object) noexcept;
    KrzObject* GetSelectionObject() const noexcept;
    bool HasSelectionObject() const noexcept;
    KrzSelectionSet* GetSelectionSet(int index = 0) const noexcept;

    bool mIsTheNodeInSet = false;
    KrzArray<std::int32_t> mVertexIndexArray;
    KrzArray<std::int32_t> mEdgeIndexArray;
    KrzArray<std::int32_t> mPolygonIndexArray;
    // The three lists, in the order vertex, edge, polygon.
    KrzArray<KrzArray<std::int32_t>*> mIndexArrays;
};

class KrzDisplayLayer : public KrzCollectionExclusive {
    KRZ_OBJECT_CLASS(KrzDisplayLayer, KrzCollectionExclusive)

    void DeclareProperties(bool buildingTemplate) noexcept override;

    KrzProperty Color;
    KrzProperty Show;
    KrzProperty Freeze;
    KrzProperty LODBox;
};

} // namespace krzsdk
