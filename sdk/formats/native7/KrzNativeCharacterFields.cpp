// The character link fields shared by the native formats of versions 6 and 7, and the offsets
// older parent constraints kept in one field.
#include "formats/native7/KrzNativeCharacterFields.h"

#include "foundation/KrzString.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "objects/KrzProperty.h"
#include "scene/deformation/KrzCharacter.h"
#include "scene/deformation/KrzConstraints.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzNode.h"

#include <cstdint>
#include <cstring>

namespace krzsdk {

namespace {

// Ties the name of a single link's block to the node id it fills. Reader and writer both loop over
// the table below, so a pair changed there changes both sides together.
struct SingleLink {
    const char* field;
    int nodeId;
};
constexpr SingleLink kSingleLinks[] = {
    {"REFERENCE", 67}, {"LEFT_FLOOR", 68}, {"RIGHT_FLOOR", 69}, {"LEFT_HANDFLOOR", 96}, {"RIGHT_HANDFLOOR", 97},
};

struct GroupField {
    const char* field;
    int group;
};
// The row order is the order in which the group blocks are written, and it is not numeric: group 9
// follows 2, and 7 comes last. Group 8 has no row, so it is neither read nor written here.
constexpr GroupField kGroupFields[] = {
    {"BASE", 0},     {"AUXILIARY", 1}, {"SPINE", 2},     {"NECK", 9},      {"ROLL", 3},  {"SPECIAL", 4},
    {"LEFTHAND", 5}, {"RIGHTHAND", 6}, {"LEFTFOOT", 10}, {"RIGHTFOOT", 11}, {"PROPS", 7},
};

// The link's three offset vectors and the parent rotation offset, with their field stems.
struct OffsetField {
    const char* stem;
    // The member pointers let one loop handle all four offsets, each held twice in a link: as a
    // plain vector and as a property that may be invalid.
    KrzVector4 KrzCharacterLink::*vector;
    KrzProperty KrzCharacterLink::*property;
    // Value taken for an axis whose field is missing. Scaling falls back to 1, which leaves sizes
    // unchanged, the other offsets to 0.
    double fallback;
};
constexpr OffsetField kOffsets[] = {
    {"TOFFSET", &KrzCharacterLink::offsetT, &KrzCharacterLink::offsetTProperty, 0.0},
    {"ROFFSET", &KrzCharacterLink::offsetR, &KrzCharacterLink::offsetRProperty, 0.0},
    {"SOFFSET", &KrzCharacterLink::offsetS, &KrzCharacterLink::offsetSProperty, 1.0},
    {"PARENTROFFSET", &KrzCharacterLink::parentROffset, &KrzCharacterLink::parentROffsetProperty, 0.0},
};

// One letter is cut out by position and put after a stem: axis 1 with "TOFFSET" gives "TOFFSETY".
const char* const kAxes = "XYZ";

// The text without a name-space prefix: everything up to the first "::", or up to the last ':'.
const char* WithoutPrefix(const char* text, bool firstScope)
{
    // Callers dereference the result at once, so null becomes an empty text.
    if (text == nullptr) return "";
    if (firstScope) {
        // The two modes differ for nested prefixes: "A::B::C" gives "B::C" here, but "C" with the
        // search for the last colon below.
        const char* scope = std::strstr(text, "::");
        return scope != nullptr ? scope + 2 : text;
    }
    const char* colon = std::strrchr(text, ':');
    return colon != nullptr ? colon + 1 : text;
}

void ReadVector3(KrzFieldFile& file, const char* name, KrzVector4& out)
{
    double values[3] = {0.0, 0.0, 0.0};
    file.ReadDoublesField(name, values, values, 3);
    out = KrzVector4(values[0], values[1], values[2], 0.0);
}

void WriteVector3(KrzFieldFile& file, const char* name, const KrzVector4& value)
{
    const double values[3] = {value[0], value[1], value[2]};
    file.WriteDoublesField(name, values, 3);
}

// Whether the link's node lies in `document` or in a document below it.
bool NodeInDocument(const KrzNode* node, const KrzDocument* document)
{
    // Climbs from the node's own document through the enclosing ones until it meets `document`. A
    // null on either side counts as not inside.
    if (node == nullptr || document == nullptr) return false;
    int depth = 0;
    // The limit of 256 steps ends the climb even if the chain of documents loops; a document that
    // encloses itself stops it below.
    for (const KrzDocument* at = node->GetDocument(); at != nullptr && depth < 256; at = at->GetDocument(), ++depth) {
        if (at == document) return true;
        if (at->GetDocument() == at) break;
    }
    return false;
}

} // namespace

// The link body of the open block into the link of `nodeId`.
void KrzReadCharacterLinkBody(KrzFieldFile& file, KrzCharacter& character, int nodeId,
                              const KrzCharacterFieldRules& rules) noexcept
{
    // Ids outside 0 to NodeIdCount - 1 are ignored, before anything is read from the block.
    if (nodeId < 0 || nodeId >= KrzCharacter::NodeIdCount) return;
    // Works on a copy that starts with the character's present link and is stored back at the end.
    // What the block does not hold, such as the linked node, therefore keeps its present value.
    KrzCharacterLink link;
    character.GetCharacterLink(nodeId, &link);
    const char* name = file.ReadStringField("NAME", "");
    // A missing or empty "NAME" keeps the name the link already has instead of clearing it.
    if (name != nullptr && *name != '\0') {
        link.templateName = name;
        if (link.templateNameProperty.IsValid()) link.templateNameProperty.SetString(KrzString(name));
    }
    for (const OffsetField& offset : kOffsets) {
        double values[3];
        for (int axis = 0; axis < 3; ++axis) {
            const KrzString field = KrzString(offset.stem) + KrzString(kAxes + axis, 1);
            values[axis] = file.ReadDoubleField(field.Text(), offset.fallback);
        }
        // Vector and property receive the same values. They must agree, because the writer prefers
        // the property whenever it is valid.
        link.*offset.vector = KrzVector4(values[0], values[1], values[2], 0.0);
        KrzProperty& property = link.*offset.property;
        if (property.IsValid()) property.SetVector(KrzVectorTemplate3<double>(values[0], values[1], values[2]));
    }
    // The presence of the field is itself the flag: without it the rotation space is switched off,
    // while the copy's other rotation values stay as they were.
    if (!file.FindField("ROTATIONSPACE")) {
        link.hasRotationSpace = false;
    } else {
        link.hasRotationSpace = true;
        if (file.EnterFieldBlock()) {
            ReadVector3(file, "PRE", link.preRotation);
            ReadVector3(file, "POST", link.postRotation);
            link.axisLength = file.ReadDoubleField("AXISLEN", 0.0);
            link.rotationOrder = file.ReadIntField("ORDER", 0);
            KrzRangeLimits& limits = link.rotationLimits;
            // A missing enable field reads as 0, so that limit becomes inactive.
            limits.SetMinXActive(file.ReadIntField("XMINENABLE", 0) != 0);
            limits.SetMinYActive(file.ReadIntField("YMINENABLE", 0) != 0);
            limits.SetMinZActive(file.ReadIntField("ZMINENABLE", 0) != 0);
            limits.SetMaxXActive(file.ReadIntField("XMAXENABLE", 0) != 0);
            limits.SetMaxYActive(file.ReadIntField("YMAXENABLE", 0) != 0);
            limits.SetMaxZActive(file.ReadIntField("ZMAXENABLE", 0) != 0);
            KrzVector4 bound;
            ReadVector3(file, "MIN", bound);
            limits.SetMin(bound);
            // One vector serves both bounds where the rules say so: a missing "MAX" repeats "MIN".
            if (!rules.maxRepeatsMin || file.CountFieldInstances("MAX") > 0) ReadVector3(file, "MAX", bound);
            limits.SetMax(bound);
            file.LeaveFieldBlock();
        }
        // The field is released whether or not its block could be entered; only leaving the block
        // depends on having entered it.
        file.ReleaseField();
    }
    character.SetCharacterLink(nodeId, link, false);
}

// One group block, entered: named "LINK" fields are looked up among groups 0 to `group`, an empty
// first name reads the fields by position.
void KrzReadCharacterGroup(KrzFieldFile& file, KrzCharacter& character, int group,
                           const KrzCharacterFieldRules& rules) noexcept
{
    // The first "LINK" decides for the whole group whether links are found by name or by position;
    // later links are not tested for this.
    bool named = false;
    if (file.FindField("LINK")) {
        named = *WithoutPrefix(file.GetValueCount() > 0 ? file.NextString() : "", rules.nameAfterFirstScope) != '\0';
        file.ReleaseField();
        // Without going back to the start of the block, the loop below would miss the link just
        // examined.
        file.RewindBlock();
    }
    const int elements = KrzCharacter::GetGroupCount(group);
    // Highest group the name search may look in. With narrowGroupSearch it only goes down: when
    // reading group 5, a name found in group 2 limits the remaining links to groups 0 to 2.
    int limit = group;
    for (int i = 0; file.FindField("LINK"); ++i) {
        const KrzString text(WithoutPrefix(file.GetValueCount() > 0 ? file.NextString() : "", rules.nameAfterFirstScope));
        int nodeId = -1;
        if (named) {
            // Passed in as the search limit and returned as the group that holds the name, which
            // can differ from the group being read.
            int foundGroup = limit;
            int index = 0;
            if (KrzCharacter::FindGroupNodeByName(text.Text(), true, foundGroup, index)) {
                nodeId = KrzCharacter::GetGroupNodeId(foundGroup, index);
                if (rules.narrowGroupSearch && foundGroup < limit) limit = foundGroup;
            }
        } else if (i < elements) {
            // By position, the third "LINK" fills element 2 of the group. Links beyond the group's
            // element count keep node id -1.
            nodeId = KrzCharacter::GetGroupNodeId(group, i);
        }
        // A link with no matching node is passed over, but its field is still released so that the
        // loop can go on to the next one.
        if (nodeId >= 0 && file.EnterFieldBlock()) {
            KrzReadCharacterLinkBody(file, character, nodeId, rules);
            file.LeaveFieldBlock();
        }
        file.ReleaseField();
    }
}

void KrzReadCharacterLinkBlocks(KrzFieldFile& file, KrzCharacter& character, const KrzCharacterFieldRules& rules) noexcept
{
    for (const SingleLink& single : kSingleLinks) {
        // An absent block leaves the character's link untouched, for single links and groups
        // alike.
        if (!file.FindField(single.field)) continue;
        if (file.EnterFieldBlock()) {
            KrzReadCharacterLinkBody(file, character, single.nodeId, rules);
            file.LeaveFieldBlock();
        }
        file.ReleaseField();
    }
    for (const GroupField& group : kGroupFields) {
        if (!file.FindField(group.field)) continue;
        if (file.EnterFieldBlock()) {
            KrzReadCharacterGroup(file, character, group.group, rules);
            file.LeaveFieldBlock();
        }
        file.ReleaseField();
    }
}

bool KrzIsCharacterLinkSet(const KrzCharacter& character, int nodeId, const KrzDocument* document) noexcept
{
    KrzCharacterLink link;
    if (!character.GetCharacterLink(nodeId, &link)) return false;
    // Either condition is enough: a link without a node counts as set when it has a name, and a
    // node outside `document` counts only with a name.
    return NodeInDocument(link.node, document) || !link.templateName.IsEmpty();
}

void KrzWriteCharacterRotationSpace(KrzFieldFile& file, const KrzCharacterLink& link) noexcept
{
    // The names here must match those in KrzReadCharacterLinkBody. "MAX" is written even when it
    // equals "MIN", so reading it back does not depend on maxRepeatsMin.
    file.BeginWriteField("ROTATIONSPACE");
    file.BeginWriteBlock();
    WriteVector3(file, "PRE", link.preRotation);
    WriteVector3(file, "POST", link.postRotation);
    file.WriteDoubleField("AXISLEN", link.axisLength);
    file.WriteIntField("ORDER", link.rotationOrder);
    const KrzRangeLimits& limits = link.rotationLimits;
    file.WriteIntField("XMINENABLE", limits.GetMinXActive() ? 1 : 0);
    file.WriteIntField("YMINENABLE", limits.GetMinYActive() ? 1 : 0);
    file.WriteIntField("ZMINENABLE", limits.GetMinZActive() ? 1 : 0);
    file.WriteIntField("XMAXENABLE", limits.GetMaxXActive() ? 1 : 0);
    file.WriteIntField("YMAXENABLE", limits.GetMaxYActive() ? 1 : 0);
    file.WriteIntField("ZMAXENABLE", limits.GetMaxZActive() ? 1 : 0);
    WriteVector3(file, "MIN", limits.GetMin());
    WriteVector3(file, "MAX", limits.GetMax());
    file.EndWriteBlockAndField();
}

bool KrzWriteCharacterLinkBody(KrzFieldFile& file, const KrzCharacter& character, int nodeId,
                               const KrzDocument* document) noexcept
{
    KrzCharacterLink link;
    if (!character.GetCharacterLink(nodeId, &link)) return false;
    // Tested before the first field is written, so a false result leaves the caller's open block
    // empty. Single links rely on this, since they arrive here without an earlier test.
    if (!NodeInDocument(link.node, document) && link.templateName.IsEmpty()) return false;
    if (!link.templateName.IsEmpty()) file.WriteStringField("NAME", link.templateName.Text());
    for (const OffsetField& offset : kOffsets) {
        // The copy takes the offset properties' values; the character keeps its own.
        const KrzProperty& property = link.*offset.property;
        KrzVector4& vector = link.*offset.vector;
        if (property.IsValid()) {
            const KrzVectorTemplate3<double> value = property.GetVector();
            vector = KrzVector4(value[0], value[1], value[2], 0.0);
        }
        for (int axis = 0; axis < 3; ++axis) {
            const KrzString field = KrzString(offset.stem) + KrzString(kAxes + axis, 1);
            file.WriteDoubleField(field.Text(), vector[axis]);
        }
    }
    // Omitting the block is how a link without rotation space is stored; the reader takes its
    // absence as off.
    if (link.hasRotationSpace) KrzWriteCharacterRotationSpace(file, link);
    return true;
}

void KrzWriteCharacterGroup(KrzFieldFile& file, const KrzCharacter& character, int group, const KrzDocument* document,
                            const KrzCharacterFieldRules& rules) noexcept
{
    const int count = KrzCharacter::GetGroupCount(group);
    for (int i = 0; i < count; ++i) {
        const int nodeId = KrzCharacter::GetGroupNodeId(group, i);
        if (rules.skipNewestNodes && KrzCharacter::GetGroupNodeVersion(group, i) >= 2016500) continue;
        // Tested before "LINK" is opened, so a group holds no empty link blocks. The gaps this
        // leaves do no harm while links carry names, as the reader then ignores their position.
        if (!KrzIsCharacterLinkSet(character, nodeId, document)) continue;
        const char* name = KrzCharacter::GetGroupNodeName(group, i);
        file.BeginWriteField("LINK");
        file.PutString(name != nullptr ? name : "");
        file.BeginWriteBlock();
        KrzWriteCharacterLinkBody(file, character, nodeId, document);
        file.EndWriteBlockAndField();
    }
}

void KrzWriteCharacterLinkBlocks(KrzFieldFile& file, const KrzCharacter& character, const KrzDocument* document,
                                 const KrzCharacterFieldRules& rules) noexcept
{
    for (const SingleLink& single : kSingleLinks) {
        file.BeginWriteField(single.field);
        file.BeginWriteBlock();
        // The result is ignored on purpose of the format: the block is already open and stays in
        // the file, empty, when the link is not set.
        KrzWriteCharacterLinkBody(file, character, single.nodeId, document);
        file.EndWriteBlockAndField();
    }
    for (const GroupField& group : kGroupFields) {
        file.BeginWriteField(group.field);
        file.BeginWriteBlock();
        KrzWriteCharacterGroup(file, character, group.group, document, rules);
        file.EndWriteBlockAndField();
    }
}

namespace {
// The leading dot belongs to the suffix, so "Arm.Offset R" (12 characters, 9 of them suffix)
// leaves the stem "Arm".
constexpr const char kRotationOffset[] = ".Offset R";
} // namespace

// Parent constraints of "Version" 101 kept the offsets of their first source in "Offset":
// rotation, then translation.
void KrzReadLegacyParentOffsets(KrzFieldFile& file, KrzConstraint& constraint, bool suffixAnywhere) noexcept
{
    // A missing "Version" reads as 0, so the constraint is changed only when the field says 101.
    if (file.ReadIntField("Version", 0) != 101) return;
    const std::size_t suffix = std::strlen(kRotationOffset);
    for (KrzProperty property = constraint.GetFirstProperty(); property.IsValid();
         property = constraint.GetNextProperty(property)) {
        const char* name = property.GetNameText();
        const std::size_t length = name != nullptr ? std::strlen(name) : 0;
        // The source's name is the text before the suffix (its first occurrence when anywhere).
        std::size_t stem = length;
        // The modes differ for a name such as "Arm.Offset R2": searched anywhere it matches with
        // stem "Arm", while the comparison at the end rejects it.
        if (suffixAnywhere) {
            const char* found = name != nullptr ? std::strstr(name, kRotationOffset) : nullptr;
            if (found == nullptr) continue;
            stem = static_cast<std::size_t>(found - name);
        } else {
            if (length < suffix || std::strcmp(name + length - suffix, kRotationOffset) != 0) continue;
            stem = length - suffix;
        }
        if (!file.FindField("Offset")) return;
        // Values the field lacks stay 0: with three numbers the rotation is read and the
        // translation becomes 0, 0, 0.
        double values[6] = {};
        const std::int32_t count = file.GetValueCount();
        for (int i = 0; i < 6 && i < count; ++i) values[i] = file.NextDouble();
        file.ReleaseField();
        property.SetVector(KrzVectorTemplate3<double>(values[0], values[1], values[2]));
        // The translation property is found through the shared stem, "Arm.Offset T" for
        // "Arm.Offset R". If the constraint has none, only the rotation is set.
        const KrzString translation = KrzString(name, stem) + ".Offset T";
        KrzProperty other = constraint.FindProperty(translation.Text());
        if (other.IsValid()) other.SetVector(KrzVectorTemplate3<double>(values[3], values[4], values[5]));
        // Stops after the first matching property, so the offsets of further sources keep their
        // values.
        return;
    }
}


} // namespace krzsdk
