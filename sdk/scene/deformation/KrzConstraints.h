// Constraints and characters: aim, parent, position, rotation, scale, single-chain IK and custom
// constraints, characters with the static character node table, the control set's effector
// names and control-set plugs.
#pragma once

#include "foundation/KrzArray.h"
#include "objects/KrzObject.h"

#include <cstdint>

namespace krzsdk {

// A character's control set as a scene object: its kind ("ControlSetType"), "UseAxis", the
// "Character" it belongs to, and one reference property per named character node (user tag
// id + 1000) and per effector (user tag effector id + 1000). The two tag ranges overlap; the
// lists keep them apart.
class KrzControlSetPlug : public KrzObject {
    KRZ_OBJECT_CLASS(KrzControlSetPlug, KrzObject)

    enum ControlSetKind : std::int32_t { KindNode = 0, KindFkIk = 1, KindIkOnly = 2 };

    // The declared properties, then the node and effector properties.
    bool InitProperties(KrzObject* source) noexcept override;
    void DeclareProperties(bool buildingTemplate) noexcept override;
    void Destruct(bool recursive) noexcept override;
    KrzTextList& GetTypeWords(KrzTextList& list) const noexcept override;

    // In id order and effector order; invalid handles out of range.
    int GetNodePropertyCount() const noexcept { return mNodeProperties.GetCount(); }
    KrzProperty GetNodeProperty(int index) const noexcept;
    int GetEffectorPropertyCount() const noexcept { return mEffectorProperties.GetCount(); }
    KrzProperty GetEffectorProperty(int index) const noexcept;

    KrzProperty ControlSetType;
    KrzProperty UseAxis;
    KrzProperty Character;

private:
    KrzArray<KrzProperty> mNodeProperties;
    KrzArray<KrzProperty> mEffectorProperties;
};

// For now only the static effector table of the control set (ids 0-43).
class KrzControlSet {
public:
    static constexpr int EffectorCount = 44;
    // Null outside 0-43.
    static const char* GetEffectorName(int effectorId) noexcept;
    // The first id whose name equals `name` byte for byte; -1 when none.
    static int GetEffectorIdByName(const char* name) noexcept;
};

class KrzConstraint : public KrzObject {
    KRZ_OBJECT_CLASS(KrzConstraint, KrzObject)

    // Constraint type codes (files and the scene processors test them rather than the class).
    enum Type : std::int32_t {
        TypeUnknown = 0,
        TypePosition = 1,
        TypeRotation = 2,
        TypeScale = 3,
        TypeParent = 4,
        TypeSingleChainIK = 5,
        TypeAim = 6,
        TypeCharacter = 7,
        TypeCustom = 8
    };
    virtual std::int32_t GetConstraintType() const noexcept { return TypeUnknown; }
};

class KrzConstraintAim : public KrzConstraint {
    KRZ_OBJECT_CLASS(KrzConstraintAim, KrzConstraint)
    std::int32_t GetConstraintType() const noexcept override { return TypeAim; }
};

class KrzConstraintParent : public KrzConstraint {
    KRZ_OBJECT_CLASS(KrzConstraintParent, KrzConstraint)
    std::int32_t GetConstraintType() const noexcept override { return TypeParent; }
};

class KrzConstraintPosition : public KrzConstraint {
    KRZ_OBJECT_CLASS(KrzConstraintPosition, KrzConstraint)
    std::int32_t GetConstraintType() const noexcept override { return TypePosition; }
};

class KrzConstraintRotation : public KrzConstraint {
    KRZ_OBJECT_CLASS(KrzConstraintRotation, KrzConstraint)
    std::int32_t GetConstraintType() const noexcept override { return TypeRotation; }
};

class KrzConstraintScale : public KrzConstraint {
    KRZ_OBJECT_CLASS(KrzConstraintScale, KrzConstraint)
    std::int32_t GetConstraintType() const noexcept override { return TypeScale; }
};

class KrzNode;

// A character's node references, addressed by (link type 0-3, node id, extra index). Setting a
// reference records a character link on the node; a node being destroyed clears its references.
class KrzCharacter : public KrzConstraint {
    KRZ_OBJECT_CLASS(KrzCharacter, KrzConstraint)
    std::int32_t GetConstraintType() const noexcept override { return TypeCharacter; }

    // Replaces the reference (null clears it); false when memory is short.
    bool SetNodeReference(int linkType, int nodeId, int extraIndex, KrzNode* node) noexcept;
    KrzNode* GetNodeReference(int linkType, int nodeId, int extraIndex) const noexcept;
    // Clears the reference when it still names `node`.
    void ClearNodeReference(int linkType, int nodeId, int extraIndex, const KrzNode* node) noexcept;
    int GetNodeReferenceCount() const noexcept { return mReferences.GetCount(); }
    void Destruct(bool recursive) noexcept override;

    // The static node table: ids 0-240 in 13 groups (id 67, "Reference", in none). Indices out
    // of range give 0, -1 or null.
    static constexpr int GroupCount = 13;
    static constexpr int NodeIdCount = 241;
    static constexpr int ReferenceNodeId = 67;
    static int GetGroupCount(int group) noexcept;
    static int GetGroupNodeId(int group, int index) noexcept;
    static const char* GetGroupNodeName(int group, int index) noexcept;
    static int GetGroupNodeVersion(int group, int index) noexcept;
    // Exact comparison, group by group; with restrictToGroup only the groups 0 to `group`. On a
    // match `group` and `index` are written and true returned; otherwise nothing is written.
    static bool FindGroupNodeByName(const char* name, bool restrictToGroup, int& group, int& index) noexcept;
    // The first element with the id (none for 67).
    static bool FindGroupNodeById(int nodeId, int& group, int& index) noexcept;
    // Also for 67 ("Reference", version 4000).
    static bool GetNodeNameById(int nodeId, const char*& name) noexcept;
    static bool GetNodeVersionById(int nodeId, int& version) noexcept;
    static bool GetNodeIdByName(const char* name, int& nodeId) noexcept;

private:
    struct NodeReference {
        std::int32_t linkType;
        std::int32_t nodeId;
        std::int32_t extraIndex;
        KrzNode* node;
    };
    int FindReference(int linkType, int nodeId, int extraIndex) const noexcept;

    KrzArray<NodeReference> mReferences;
};

class KrzConstraintSingleChainIK : public KrzConstraint {
    KRZ_OBJECT_CLASS(KrzConstraintSingleChainIK, KrzConstraint)
    std::int32_t GetConstraintType() const noexcept override { return TypeSingleChainIK; }
};

class KrzConstraintCustom : public KrzConstraint {
    KRZ_OBJECT_CLASS(KrzConstraintCustom, KrzConstraint)
    std::int32_t GetConstraintType() const noexcept override { return TypeCustom; }
};

} // namespace krzsdk
