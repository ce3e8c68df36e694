// Constraints and characters: aim, parent, position, rotation, scale, single-chain IK and custom
// constraints, characters with the static character node table, the control set's effector
// names and control-set plugs.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/math/KrzVector.h"
#include "objects/KrzObject.h"
#include "objects/KrzProperty.h"
#include "scene/animation/KrzNodeTransformData.h"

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

class KrzCharacter;
class KrzNode;

// A control-set slot of one node id: the bound node and the template name.
struct KrzControlSetLink {
    KrzNode* node = nullptr;
    KrzString templateName;
};

// One of the 44 effectors: its node and five switches.
struct KrzControlSetEffector {
    KrzNode* node = nullptr;
    bool show = true;
    bool tActive = false;
    bool rActive = false;
    bool candidateTActive = false;
    bool candidateRActive = false;
};

// The nodes that control a character: a link per node id 0-240, 44 effectors with up to 14
// auxiliary effectors each. Every bound node carries a character-link entry of its slot (kind
// 1 link, 2 effector, 3 auxiliary with sub-index aux - 1), removed when the slot changes.
class KrzControlSet {
public:
    static constexpr int EffectorCount = 44;
    static constexpr int AuxEffectorCount = 14;
    static constexpr int LinkCount = 241;

    KrzControlSet() noexcept;
    ~KrzControlSet();
    KrzControlSet(const KrzControlSet&) = delete;
    KrzControlSet& operator=(const KrzControlSet&) = delete;

    KrzCharacter* GetOwner() const noexcept { return mOwner; }
    void SetOwner(KrzCharacter* owner) noexcept { mOwner = owner; }

    std::int32_t GetType() const noexcept { return mType; }
    void SetType(std::int32_t type) noexcept { mType = type; }
    bool GetUseAxis() const noexcept { return mUseAxis; }
    void SetUseAxis(bool on) noexcept { mUseAxis = on; }
    bool GetLockTransform() const noexcept { return mLockTransform; }
    void SetLockTransform(bool on) noexcept { mLockTransform = on; }
    bool GetLock3DPick() const noexcept { return mLock3DPick; }
    void SetLock3DPick(bool on) noexcept { mLock3DPick = on; }

    // False outside 0-240; a link with neither node nor name clears the slot.
    bool SetControlSetLink(int nodeId, const KrzControlSetLink& link) noexcept;
    // False outside 0-240 or for an empty slot.
    bool GetControlSetLink(int nodeId, KrzControlSetLink* link) const noexcept;
    // False outside 0-43; without a node the slot returns to no node, shown, all else off.
    bool SetEffector(int effectorId, const KrzControlSetEffector& effector) noexcept;
    // False outside 0-43 or without a node.
    bool GetEffector(int effectorId, KrzControlSetEffector* effector) const noexcept;
    // auxIndex 1-14; the node may be null.
    bool SetEffectorAux(int effectorId, KrzNode* node, int auxIndex) noexcept;
    bool GetEffectorAux(int effectorId, KrzNode** node, int auxIndex) const noexcept;

    // Type, locks, nodes and effectors back to their defaults; names without nodes and
    // "use axis" stay.
    void Reset() noexcept;
    // Takes the plug's kind, "UseAxis" and node bindings (non-node sources count as none).
    void FromPlug(const KrzControlSetPlug& plug) noexcept;
    // Writes kind, "UseAxis" and the bindings into the plug's connections.
    void ToPlug(KrzControlSetPlug& plug) const noexcept;

    // Null outside 0-43.
    static const char* GetEffectorName(int effectorId) noexcept;
    // The first id whose name equals `name` byte for byte; -1 when none.
    static int GetEffectorIdByName(const char* name) noexcept;

private:
    void Bind(KrzNode* node, int kind, int index, int subIndex) noexcept;
    void Unbind(KrzNode* node, int kind, int index, int subIndex) noexcept;
    void ResetEffector(int effectorId) noexcept;
    void ApplyEffectorDefaults() noexcept;
    friend class KrzCharacter;  // node destruction clears slots without entries to remove

    KrzCharacter* mOwner = nullptr;
    std::int32_t mType = 0;
    bool mUseAxis = true;
    bool mLockTransform = false;
    bool mLock3DPick = false;
    KrzControlSetLink mLinks[LinkCount];
    KrzControlSetEffector mEffectors[EffectorCount];
    KrzNode* mAuxEffectors[EffectorCount][AuxEffectorCount] = {};
};

// What a constraint is; files carry the subtype text, the writers branch on the value.
struct KrzConstraintKinds {
    enum KrzConstraintType : std::int32_t {
        Undefined = 0,
        Position = 1,
        Rotation = 2,
        Scale = 3,
        Parent = 4,
        SingleChainIK = 5,
        Aim = 6,
        Character = 7,
        Custom = 8
    };
};
using KrzConstraintType = KrzConstraintKinds::KrzConstraintType;

// Base of every constraint: "Active", "Lock", "Weight" and one "<source name>.Weight" property
// per source. The base reports no constrained object and no sources.
class KrzConstraint : public KrzObject, public KrzConstraintKinds {
    KRZ_OBJECT_CLASS(KrzConstraint, KrzObject)

    // The older spellings of the type values.
    static constexpr KrzConstraintType TypeUnknown = Undefined;
    static constexpr KrzConstraintType TypePosition = Position;
    static constexpr KrzConstraintType TypeRotation = Rotation;
    static constexpr KrzConstraintType TypeScale = Scale;
    static constexpr KrzConstraintType TypeParent = Parent;
    static constexpr KrzConstraintType TypeSingleChainIK = SingleChainIK;
    static constexpr KrzConstraintType TypeAim = Aim;
    static constexpr KrzConstraintType TypeCharacter = Character;
    static constexpr KrzConstraintType TypeCustom = Custom;

    void DeclareProperties(bool forceDefaults) noexcept override;

    virtual KrzConstraintType GetConstraintType() const noexcept { return Undefined; }
    virtual KrzObject* GetConstrainedObject() const noexcept { return nullptr; }
    virtual int GetConstraintSourceCount() const noexcept { return 0; }
    virtual KrzObject* GetConstraintSource(int index) const noexcept
    {
        (void)index;
        return nullptr;
    }

    // 100.0 for a null source or one without a weight property (looked up by its current name).
    double GetSourceWeight(const KrzObject* source) const noexcept;
    // Finds or creates "<current name>.Weight" (animatable) and writes the weight.
    void SetSourceWeight(const KrzObject* source, double weight) noexcept;

    KrzProperty Weight;
    KrzProperty Active;
    KrzProperty Lock;

protected:
    // Steps shared by the kinds: connect as a further source (result ignored), then the weight.
    void AddSourceTo(const KrzProperty& property, KrzObject* source, double weight) noexcept;
    // The first connected source of any class, after telling the owner of the read.
    static KrzObject* FirstSource(const KrzProperty& property) noexcept;
    static KrzObject* SourceAt(const KrzProperty& property, int index) noexcept;
    static int SourceCount(const KrzProperty& property) noexcept;
};

// Aim: turns the constrained object toward its "Aim At Object" sources.
class KrzConstraintAim : public KrzConstraint {
    KRZ_OBJECT_CLASS(KrzConstraintAim, KrzConstraint)
    void DeclareProperties(bool forceDefaults) noexcept override;
    KrzConstraintType GetConstraintType() const noexcept override { return TypeAim; }
    KrzObject* GetConstrainedObject() const noexcept override;
    int GetConstraintSourceCount() const noexcept override;
    KrzObject* GetConstraintSource(int index) const noexcept override;

    bool SetConstrainedObject(KrzObject* object) noexcept;
    void AddConstraintSource(KrzObject* object, double weight = 100.0) noexcept;
    bool SetWorldUpObject(KrzObject* object) noexcept;
    KrzObject* GetWorldUpObject() const noexcept;

    KrzProperty RotationOffset;
    KrzProperty AimAtObject;
    KrzProperty ConstrainedObject;
    KrzProperty WorldUpType;
    KrzProperty WorldUpObject;
    KrzProperty WorldUpVector;
    KrzProperty UpVector;
    KrzProperty AimVector;
    KrzProperty AffectX;
    KrzProperty AffectY;
    KrzProperty AffectZ;
};

// Parent-child: one weight and a translation and rotation offset per parent.
class KrzConstraintParent : public KrzConstraint {
    KRZ_OBJECT_CLASS(KrzConstraintParent, KrzConstraint)
    void DeclareProperties(bool forceDefaults) noexcept override;
    KrzConstraintType GetConstraintType() const noexcept override { return TypeParent; }
    KrzObject* GetConstrainedObject() const noexcept override;
    int GetConstraintSourceCount() const noexcept override;
    KrzObject* GetConstraintSource(int index) const noexcept override;
    // Only writes an offset property the source already has (named from its current name).
    virtual void SetRotationOffset(const KrzObject* source, const KrzVectorTemplate4<double>& offset) noexcept;

    bool SetConstrainedObject(KrzObject* object) noexcept;
    // Connects, weighs and gives the source its two offsets at (0, 0, 0).
    void AddConstraintSource(KrzObject* object, double weight = 100.0) noexcept;
    void SetTranslationOffset(const KrzObject* source, const KrzVectorTemplate4<double>& offset) noexcept;
    // Named from the source's initial name less its class prefix; (0, 0, 0, 1) when absent.
    KrzVectorTemplate4<double> GetTranslationOffset(const KrzObject* source) const noexcept;
    KrzVectorTemplate4<double> GetRotationOffset(const KrzObject* source) const noexcept;

    KrzProperty AffectTranslationX;
    KrzProperty AffectTranslationY;
    KrzProperty AffectTranslationZ;
    KrzProperty AffectRotationX;
    KrzProperty AffectRotationY;
    KrzProperty AffectRotationZ;
    KrzProperty AffectScalingX;
    KrzProperty AffectScalingY;
    KrzProperty AffectScalingZ;
    KrzProperty SourceParent;
    KrzProperty ConstrainedChild;

private:
    void SetOffset(const KrzObject* source, const char* suffix, const KrzVectorTemplate4<double>& offset) noexcept;
    KrzVectorTemplate4<double> GetOffset(const KrzObject* source, const char* suffix) const noexcept;
};

// Position, rotation and scale share one shape: three switches, one offset vector, sources.
class KrzConstraintTransformKind : public KrzConstraint {
public:
    KrzObject* GetConstrainedObject() const noexcept override;
    int GetConstraintSourceCount() const noexcept override;
    KrzObject* GetConstraintSource(int index) const noexcept override;
    bool SetConstrainedObject(KrzObject* object) noexcept;
    void AddConstraintSource(KrzObject* object, double weight = 100.0) noexcept;

    KrzProperty AffectX;
    KrzProperty AffectY;
    KrzProperty AffectZ;
    KrzProperty Offset;
    KrzProperty Source;
    KrzProperty ConstrainedObject;

protected:
    KrzConstraintTransformKind(KrzManager* manager, const char* name) noexcept : KrzConstraint(manager, name) {}
    void DeclareShape(bool forceDefaults, const char* offsetName) noexcept;
};

class KrzConstraintPosition : public KrzConstraintTransformKind {
    KRZ_OBJECT_CLASS(KrzConstraintPosition, KrzConstraintTransformKind)
    void DeclareProperties(bool forceDefaults) noexcept override;
    KrzConstraintType GetConstraintType() const noexcept override { return TypePosition; }
    // True for any non-null object, a source or not; its weight property stays.
    bool RemoveConstraintSource(KrzObject* object) noexcept;
    KrzProperty& Translation = Offset;
};

class KrzConstraintRotation : public KrzConstraintTransformKind {
    KRZ_OBJECT_CLASS(KrzConstraintRotation, KrzConstraintTransformKind)
    void DeclareProperties(bool forceDefaults) noexcept override;
    KrzConstraintType GetConstraintType() const noexcept override { return TypeRotation; }
    KrzProperty& Rotation = Offset;
};

class KrzConstraintScale : public KrzConstraintTransformKind {
    KRZ_OBJECT_CLASS(KrzConstraintScale, KrzConstraintTransformKind)
    void DeclareProperties(bool forceDefaults) noexcept override;
    KrzConstraintType GetConstraintType() const noexcept override { return TypeScale; }
    KrzProperty& Scaling = Offset;
};

// What a character knows of one body slot: the bound node, the template name it was
// characterised from and the offsets between the character's and the node's frames. Copies
// carry the data, never the property handles.
struct KrzCharacterLink {
    KrzCharacterLink() noexcept { Reset(); }
    KrzCharacterLink(const KrzCharacterLink& other) noexcept { *this = other; }
    KrzCharacterLink& operator=(const KrzCharacterLink& other) noexcept;
    void Reset() noexcept;

    KrzNode* node = nullptr;
    KrzString templateName;
    KrzVector4 offsetT;
    KrzVector4 offsetR;
    KrzVector4 offsetS;
    KrzVector4 parentROffset;
    bool hasRotationSpace = false;
    KrzRangeLimits rotationLimits;
    KrzVector4 preRotation;
    KrzVector4 postRotation;
    std::int32_t rotationOrder = 0;
    double axisLength = 1.0;
    KrzProperty linkProperty;
    KrzProperty offsetTProperty;
    KrzProperty offsetRProperty;
    KrzProperty offsetSProperty;
    KrzProperty parentROffsetProperty;
    KrzProperty templateNameProperty;
};

// A character's node references, addressed by (link type 0-3, node id, extra index). Setting a
// reference records a character link on the node; a node being destroyed clears its references.
class KrzCharacter : public KrzConstraint {
    KRZ_OBJECT_CLASS(KrzCharacter, KrzConstraint)
    KrzConstraintType GetConstraintType() const noexcept override { return TypeCharacter; }

    // One record per node id 0-240. Get: false outside the range or for a slot with neither a
    // node nor a template name. Set: false outside the range; rebinds the node's entry and, with
    // `updateProperty`, the slot's link property.
    bool GetCharacterLink(int nodeId, KrzCharacterLink* link) const noexcept;
    bool SetCharacterLink(int nodeId, const KrzCharacterLink& link, bool updateProperty = true) noexcept;
    KrzCharacterLink* GetCharacterLinkPtr(int nodeId) noexcept;

    // The character's own control set.
    KrzControlSet* GetControlSet() noexcept { return &mControlSet; }
    const KrzControlSet* GetControlSet() const noexcept { return &mControlSet; }

    // Slot addresses: type 0 the link of a node id (extra 0), 1 its control-set link (extra
    // 0), 2 an effector (extra 0), 3 an auxiliary effector (extra aux - 1). False for any
    // other address or when memory is short; null clears the slot.
    bool SetNodeReference(int linkType, int nodeId, int extraIndex, KrzNode* node) noexcept;
    KrzNode* GetNodeReference(int linkType, int nodeId, int extraIndex) const noexcept;
    // Clears the reference when it still names `node`.
    void ClearNodeReference(int linkType, int nodeId, int extraIndex, const KrzNode* node) noexcept;
    bool InitProperties(KrzObject* source) noexcept override;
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
    KrzCharacterLink mLinks[NodeIdCount];
    KrzControlSet mControlSet;
};

// Single-chain IK: joints, effector and pole-vector objects; no sources through the base.
class KrzConstraintSingleChainIK : public KrzConstraint {
    KRZ_OBJECT_CLASS(KrzConstraintSingleChainIK, KrzConstraint)
    void DeclareProperties(bool forceDefaults) noexcept override;
    KrzConstraintType GetConstraintType() const noexcept override { return TypeSingleChainIK; }

    bool SetFirstJoint(KrzObject* object) noexcept;
    KrzObject* GetFirstJoint() const noexcept;
    bool SetEndJoint(KrzObject* object) noexcept;
    KrzObject* GetEndJoint() const noexcept;
    bool SetEffector(KrzObject* object) noexcept;
    KrzObject* GetEffector() const noexcept;
    void AddPoleVectorObject(KrzObject* object, double weight = 100.0) noexcept;
    int GetPoleVectorObjectCount() const noexcept;
    KrzObject* GetPoleVectorObject(int index) const noexcept;

    KrzProperty PoleVectorType;
    KrzProperty SolverType;
    KrzProperty EvaluateTSAnim;
    KrzProperty PoleVectorObject;
    KrzProperty PoleVector;
    KrzProperty Twist;
    KrzProperty FirstJointObject;
    KrzProperty EndJointObject;
    KrzProperty EffectorObject;
};

// A constraint the host evaluates itself: only the base's properties.
class KrzConstraintCustom : public KrzConstraint {
    KRZ_OBJECT_CLASS(KrzConstraintCustom, KrzConstraint)
    KrzConstraintType GetConstraintType() const noexcept override { return TypeCustom; }
};

} // namespace krzsdk
