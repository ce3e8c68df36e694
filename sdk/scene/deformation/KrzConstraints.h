// Constraints and characters: aim, parent, position, rotation, scale, single-chain IK and custom
// constraints, characters and control-set plugs.
#pragma once

#include "foundation/KrzArray.h"
#include "objects/KrzObject.h"

#include <cstdint>

namespace krzsdk {

class KrzControlSetPlug : public KrzObject {
    KRZ_OBJECT_CLASS(KrzControlSetPlug, KrzObject)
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
