// Characters: KrzCharacter (a constraint that binds scene nodes to 241 fixed body slots, owns a
// control set and carries the solver settings as declared properties), its link records, the
// static character node table, its control set with the effector names, the control-set plug
// that stands for a control set in a scene, the settings version and the older formats' parameter
// names.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/math/KrzVector.h"
#include "objects/KrzObject.h"
#include "objects/KrzProperty.h"
#include "scene/animation/KrzNodeTransformData.h"
#include "scene/deformation/KrzConstraints.h"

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
    // The blocks of links and auxiliary effectors, made when a slot first takes a node or a name;
    // false when memory is short.
    bool MakeLinks() noexcept;
    bool MakeAuxEffectors() noexcept;
    KrzNode* LinkNode(int nodeId) const noexcept { return mLinks ? mLinks[nodeId].node : nullptr; }
    KrzNode* AuxNode(int effectorId, int auxSlot) const noexcept
    {
        return mAuxEffectors ? mAuxEffectors[effectorId][auxSlot] : nullptr;
    }
    friend class KrzCharacter;  // node destruction clears slots without entries to remove

    KrzCharacter* mOwner = nullptr;
    std::int32_t mType = 0;
    bool mUseAxis = true;
    bool mLockTransform = false;
    bool mLock3DPick = false;
    // Most control sets bind few nodes or none: the two large tables wait for their first entry.
    KrzControlSetLink* mLinks = nullptr;                    // LinkCount records, or none yet
    KrzControlSetEffector mEffectors[EffectorCount];
    KrzNode* (*mAuxEffectors)[AuxEffectorCount] = nullptr;  // EffectorCount rows, or none yet
};

// What a character knows of one body slot: the bound node, the template name it was
// characterised from and the offsets between the character's and the node's frames. Copies
// carry the data, never the property handles.
struct KrzCharacterLink {
    KrzCharacterLink() noexcept { Reset(); }
    KrzCharacterLink(const KrzCharacterLink& other) noexcept { *this = other; }
    KrzCharacterLink& operator=(const KrzCharacterLink& other) noexcept;
    // Every field from node to axisLength back to its reset value; the handles stay.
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

namespace detail {

// A character's link records, one per node id, each made when its slot is first written or its
// record asked for: a record is large and most slots of most characters stay empty.
class KrzCharacterLinkRecords {
public:
    KrzCharacterLinkRecords() noexcept = default;
    ~KrzCharacterLinkRecords() { ReleaseAll(); }
    KrzCharacterLinkRecords(const KrzCharacterLinkRecords&) = delete;
    KrzCharacterLinkRecords& operator=(const KrzCharacterLinkRecords&) = delete;

    static constexpr int Count = 241;
    // The record of a valid id, or null when there is none yet.
    KrzCharacterLink* Find(int id) const noexcept { return mRecords[id]; }
    // The record, made (reset, with the link property handle) when missing; null when memory is
    // short.
    KrzCharacterLink* Make(int id, const KrzProperty& linkProperty) noexcept;
    void ReleaseAll() noexcept;

private:
    KrzCharacterLink* mRecords[Count] = {};
};

} // namespace detail

// What drives a character.
struct KrzCharacterInputTypes {
    enum KrzCharacterInputType : std::int32_t {
        Actor = 0,           // met only in older files, never set
        Character = 1,       // another character
        ControlSetPlug = 2,  // a KrzControlSetPlug
        NoInput = 4
    };
};
using KrzCharacterInputType = KrzCharacterInputTypes::KrzCharacterInputType;

// A characterised skeleton. Each slot (node id 0-240) has a link record and a reference property
// named after the slot with "Link" appended (user tag id + 1000): connecting a node to that
// property binds the slot, disconnecting it clears the slot. A bound node carries the entry
// (character, 0, id, 0) in its list of character links, and the control set's nodes carry the
// entries of their slots. The settings are declared from a table, in table order.
class KrzCharacter : public KrzConstraint {
    KRZ_OBJECT_CLASS(KrzCharacter, KrzConstraint)
    KrzConstraintType GetConstraintType() const noexcept override { return TypeCharacter; }

    static constexpr std::int32_t CurrentVersion = 201650;
    // Settings versions below this one hold the four roll settings inverted.
    static constexpr std::int32_t RollInversionVersion = 460;
    static constexpr int SettingCount = 320;

    // Declares the settings and the link properties, sets the version and empties the links.
    bool InitProperties(KrzObject* source) noexcept override;
    void DeclareProperties(bool forceDefaults) noexcept override;
    // Reset, then the object part.
    void Destruct(bool recursive) noexcept override;
    // Same class only: the base copy, each non-empty link of the other without its node (this
    // character's link properties lose their sources), the control set's switches, link names
    // and emptied effectors. Nodes never travel with a copy.
    KrzObject& Copy(const KrzObject& other) noexcept override;
    // Mode 0: a character of the class in the container, copied, whose control set binds the
    // clones of this one's nodes. A clone map (a KrzCopySet) gives the clones and takes the new
    // ones; without one, one map of the call's own is used, in which this character maps to its
    // clone, so that each node is cloned once and no node's clone reaches back into this
    // character. Other modes are the object base's.
    KrzObject* Clone(int cloneType, KrzObject* container = nullptr, void* cloneMap = nullptr) noexcept override;
    KrzTextList& GetTypeWords(KrzTextList& list) const noexcept override;
    // Binds and clears slots as nodes are connected to and disconnected from link properties; a
    // control-set plug or a character connected as a source of the character's root becomes its
    // input (a plug's content fills the control set first); connecting a source to the root a
    // second time is refused.
    bool ConnectionNotify(KrzConnectNotification* notification) noexcept override;

    // What drives the character: type 1 with a KrzCharacter, 2 with a KrzControlSetPlug (derived
    // classes match) becomes the only source of "SourceObject" and of "Character" or
    // "ControlSet". Anything else (null, another type, the wrong class) changes nothing.
    void SetInput(std::int32_t inputType, KrzObject* object) noexcept;
    // From the first source of "SourceObject": 1 a character, 2 a plug, 4 none or anything else.
    KrzCharacterInputType GetInputType() const noexcept;
    KrzObject* GetInputObject() const noexcept;

    // The names become empty, every link is emptied (its node's entry goes, its handles become
    // invalid while the link properties stay), the control set is reset; settings keep their
    // values.
    void Reset() noexcept;

    // One record per node id 0-240. Get: false outside the range or for a slot with neither a
    // node nor a template name. Set: false outside the range; rebinds the node's entry and, with
    // `updateProperty`, the slot's link property.
    bool GetCharacterLink(int nodeId, KrzCharacterLink* link) const noexcept;
    bool SetCharacterLink(int nodeId, const KrzCharacterLink& link, bool updateProperty = true) noexcept;
    KrzCharacterLink* GetCharacterLinkPtr(int nodeId) noexcept;

    // The character's own control set; never null.
    KrzControlSet* GetControlSet() noexcept { return &mControlSet; }
    const KrzControlSet* GetControlSet() const noexcept { return &mControlSet; }

    // Slot addresses: type 0 the link of a node id (extra 0), 1 its control-set link (extra
    // 0), 2 an effector (extra 0), 3 an auxiliary effector (extra aux - 1). False for any
    // other address or when memory is short; null clears the slot.
    bool SetNodeReference(int linkType, int nodeId, int extraIndex, KrzNode* node) noexcept;
    KrzNode* GetNodeReference(int linkType, int nodeId, int extraIndex) const noexcept;
    // Clears the reference when it still names `node`.
    void ClearNodeReference(int linkType, int nodeId, int extraIndex, const KrzNode* node) noexcept;

    // The settings version: CurrentVersion for a character built here; the readers store the
    // file's value and then call UpgradeVersion.
    std::int32_t GetVersion() const noexcept { return mVersion; }
    void SetVersion(std::int32_t version) noexcept { mVersion = version; }
    // Below RollInversionVersion the four roll settings ("LeftLegRoll", "RightLegRoll",
    // "LeftForeArmRoll", "RightForeArmRoll") are inverted; in every case the version becomes
    // CurrentVersion.
    void UpgradeVersion() noexcept;
    // Sets the version and inverts the four roll settings whatever it was (the writers' way to an
    // older target); RestoreVersion undoes it.
    void SetVersionAndConvert(std::int32_t newVersion) noexcept;
    void RestoreVersion() noexcept { UpgradeVersion(); }
    bool IsLegacyVersion() const noexcept { return mVersion < RollInversionVersion; }
    // A "Number" becomes 100 - value, a "Bool" its negation, with the curves of its channel 0 on
    // every layer of every stack of the character's scene; each curve node and curve is converted
    // once per call, however many layers, stacks or channels share it. Invalid properties and
    // other types change nothing.
    void InvertRollProperty(KrzProperty property) noexcept;

    // The older formats' parameter names: 243 rows, each a legacy name with the properties that
    // hold it today (a mode property, a value property, either may be null, and the component of
    // a "Vector" value). Get: false outside 0-242, outputs untouched. Find: the first row whose
    // legacy name equals `legacyName` byte for byte; false, outputs untouched, when none.
    static constexpr int LegacyParameterCount = 243;
    static int GetLegacyParameterCount() noexcept { return LegacyParameterCount; }
    static bool GetLegacyParameter(int row, const char*& valueProperty, const char*& modeProperty, int& component,
                                   const char*& legacyName) noexcept;
    static bool FindLegacyParameter(const char* legacyName, const char*& valueProperty, const char*& modeProperty,
                                    int& component) noexcept;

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
    // The name of a slot's link property ("HipsLink"); null outside 0-240.
    static const char* GetLinkPropertyName(int nodeId) noexcept;

private:
    // Indices of the settings the character itself reads and writes.
    enum : int { SourceObjectSetting = 0, CharacterSetting = 3, ControlSetSetting = 4 };
    // Stores a link the way SetCharacterLink does, without touching the link property; false
    // when its record cannot be made.
    bool StoreLink(int nodeId, const KrzCharacterLink& link) noexcept;
    // The slot's record when it has one.
    KrzCharacterLink* LinkAt(int nodeId) const noexcept { return mLinks.Find(nodeId); }
    // Disconnects every source, connects `object` and keeps the property's own value, after
    // asking the owner.
    static void ReplaceSource(const KrzProperty& property, KrzObject* object) noexcept;

    KrzProperty mSettings[SettingCount];
    std::int32_t mVersion = CurrentVersion;
    detail::KrzCharacterLinkRecords mLinks;
    // The link property of each slot: what a slot's record takes as its linkProperty.
    KrzProperty mLinkProperties[NodeIdCount];
    KrzControlSet mControlSet;
};

} // namespace krzsdk
