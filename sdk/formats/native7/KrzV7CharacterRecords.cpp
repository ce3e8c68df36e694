// Character link fields of version 7 files: the locks, five single links and eleven groups of
// "LINK" fields, each link body holding the link's name, offsets and rotation space. They follow a
// character's property block in its "Constraint" record and end a character pose's "PoseScene"
// block. Also the control-set plug records.
#include "formats/native7/KrzFormatReaderV7.h"
#include "formats/native7/KrzFormatWriterV7.h"

#include "formats/native7/KrzReaderV7Impl.h"
#include "formats/native7/KrzWriterV7Impl.h"
#include "foundation/KrzString.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "scene/deformation/KrzCharacter.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <cstdint>
#include <cstring>

namespace krzsdk {

namespace {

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
constexpr GroupField kGroupFields[] = {
    {"BASE", 0},     {"AUXILIARY", 1}, {"SPINE", 2},     {"NECK", 9},      {"ROLL", 3},  {"SPECIAL", 4},
    {"LEFTHAND", 5}, {"RIGHTHAND", 6}, {"LEFTFOOT", 10}, {"RIGHTFOOT", 11}, {"PROPS", 7},
};

// The link's three offset vectors and the parent rotation offset, with their field stems.
struct OffsetField {
    const char* stem;
    KrzVector4 KrzCharacterLink::*vector;
    KrzProperty KrzCharacterLink::*property;
    double fallback;
};
constexpr OffsetField kOffsets[] = {
    {"TOFFSET", &KrzCharacterLink::offsetT, &KrzCharacterLink::offsetTProperty, 0.0},
    {"ROFFSET", &KrzCharacterLink::offsetR, &KrzCharacterLink::offsetRProperty, 0.0},
    {"SOFFSET", &KrzCharacterLink::offsetS, &KrzCharacterLink::offsetSProperty, 1.0},
    {"PARENTROFFSET", &KrzCharacterLink::parentROffset, &KrzCharacterLink::parentROffsetProperty, 0.0},
};

const char* const kAxes = "XYZ";

// The text without a name-space prefix (everything up to the last ':').
const char* WithoutPrefix(const char* text)
{
    if (text == nullptr) return "";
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

bool SetBoolProperty(KrzObject& object, const char* name, bool value)
{
    KrzProperty property = object.FindProperty(name);
    return property.IsValid() && property.SetBool(value);
}

bool GetBoolProperty(const KrzObject& object, const char* name)
{
    const KrzProperty property = object.FindProperty(name);
    return property.IsValid() && property.GetBool();
}

// The link body of the open block into the link of `nodeId`.
void ReadLinkBody(KrzFieldFile& file, KrzCharacter& character, int nodeId)
{
    if (nodeId < 0 || nodeId >= KrzCharacter::NodeIdCount) return;
    KrzCharacterLink link;
    character.GetCharacterLink(nodeId, &link);
    const char* name = file.ReadStringField("NAME", "");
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
        link.*offset.vector = KrzVector4(values[0], values[1], values[2], 0.0);
        KrzProperty& property = link.*offset.property;
        if (property.IsValid()) property.SetVector(KrzVectorTemplate3<double>(values[0], values[1], values[2]));
    }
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
            limits.SetMinXActive(file.ReadIntField("XMINENABLE", 0) != 0);
            limits.SetMinYActive(file.ReadIntField("YMINENABLE", 0) != 0);
            limits.SetMinZActive(file.ReadIntField("ZMINENABLE", 0) != 0);
            limits.SetMaxXActive(file.ReadIntField("XMAXENABLE", 0) != 0);
            limits.SetMaxYActive(file.ReadIntField("YMAXENABLE", 0) != 0);
            limits.SetMaxZActive(file.ReadIntField("ZMAXENABLE", 0) != 0);
            KrzVector4 bound;
            ReadVector3(file, "MIN", bound);
            limits.SetMin(bound);
            ReadVector3(file, "MAX", bound);
            limits.SetMax(bound);
            file.LeaveFieldBlock();
        }
        file.ReleaseField();
    }
    character.SetCharacterLink(nodeId, link, false);
}

// One group block, entered: named "LINK" fields are looked up among groups 0 to `group`, an empty
// first name reads the fields by position.
void ReadGroup(KrzFieldFile& file, KrzCharacter& character, int group)
{
    bool named = false;
    if (file.FindField("LINK")) {
        named = *WithoutPrefix(file.GetValueCount() > 0 ? file.NextString() : "") != '\0';
        file.ReleaseField();
        file.RewindBlock();
    }
    const int elements = KrzCharacter::GetGroupCount(group);
    int limit = group;
    for (int i = 0; file.FindField("LINK"); ++i) {
        const KrzString text(WithoutPrefix(file.GetValueCount() > 0 ? file.NextString() : ""));
        int nodeId = -1;
        if (named) {
            int foundGroup = limit;
            int index = 0;
            if (KrzCharacter::FindGroupNodeByName(text.Text(), true, foundGroup, index)) {
                nodeId = KrzCharacter::GetGroupNodeId(foundGroup, index);
                if (foundGroup < limit) limit = foundGroup;
            }
        } else if (i < elements) {
            nodeId = KrzCharacter::GetGroupNodeId(group, i);
        }
        if (nodeId >= 0 && file.EnterFieldBlock()) {
            ReadLinkBody(file, character, nodeId);
            file.LeaveFieldBlock();
        }
        file.ReleaseField();
    }
}

// Whether the link's node lies in `document` or in a document below it.
bool NodeInDocument(const KrzNode* node, const KrzDocument* document)
{
    if (node == nullptr || document == nullptr) return false;
    int depth = 0;
    for (const KrzDocument* at = node->GetDocument(); at != nullptr && depth < 256; at = at->GetDocument(), ++depth) {
        if (at == document) return true;
        if (at->GetDocument() == at) break;
    }
    return false;
}

} // namespace

// --- Reading -----------------------------------------------------------------------------------------

bool KrzFormatReaderV7::ReadCharacter(KrzCharacter* character)
{
    if (character == nullptr || mImpl->file == nullptr) return true;
    character->SetVersion(mImpl->file->ReadIntField("Version", 0));
    mImpl->ReportObjectProgress(character);
    ReadObjectProperties(character);
    ReadCharacterLinkFields(character);
    return true;
}

bool KrzFormatReaderV7::ReadCharacterLinkFields(KrzCharacter* character)
{
    if (character == nullptr || mImpl->file == nullptr) return true;
    KrzFieldFile& file = *mImpl->file;
    SetBoolProperty(*character, "LockXForm", file.ReadIntField("LOCK_XFORM", 0) != 0);
    SetBoolProperty(*character, "LockPick", file.ReadIntField("LOCK_PICK", 0) != 0);
    for (const SingleLink& single : kSingleLinks) {
        if (!file.FindField(single.field)) continue;
        if (file.EnterFieldBlock()) {
            ReadLinkBody(file, *character, single.nodeId);
            file.LeaveFieldBlock();
        }
        file.ReleaseField();
    }
    for (const GroupField& group : kGroupFields) {
        if (!file.FindField(group.field)) continue;
        if (file.EnterFieldBlock()) {
            ReadGroup(file, *character, group.group);
            file.LeaveFieldBlock();
        }
        file.ReleaseField();
    }
    return true;
}

// --- Writing -----------------------------------------------------------------------------------------

bool KrzFormatWriterV7::WriteRotationSpace(const KrzCharacterLink& link)
{
    KrzFieldFile& file = *mImpl->file;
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
    return true;
}

bool KrzFormatWriterV7::WriteCharacterLinkBody(KrzCharacter* character, int nodeId, KrzDocument* document)
{
    if (character == nullptr || mImpl->file == nullptr) return false;
    KrzCharacterLink link;
    if (!character->GetCharacterLink(nodeId, &link)) return false;
    if (!NodeInDocument(link.node, document) && link.templateName.IsEmpty()) return false;
    KrzFieldFile& file = *mImpl->file;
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
    if (link.hasRotationSpace) WriteRotationSpace(link);
    return true;
}

bool KrzFormatWriterV7::WriteCharacterGroup(KrzCharacter* character, int group, KrzDocument* document)
{
    if (character == nullptr || mImpl->file == nullptr) return false;
    KrzFieldFile& file = *mImpl->file;
    const int count = KrzCharacter::GetGroupCount(group);
    for (int i = 0; i < count; ++i) {
        const int nodeId = KrzCharacter::GetGroupNodeId(group, i);
        KrzCharacterLink link;
        if (!character->GetCharacterLink(nodeId, &link)) continue;
        if (!NodeInDocument(link.node, document) && link.templateName.IsEmpty()) continue;
        const char* name = KrzCharacter::GetGroupNodeName(group, i);
        file.BeginWriteField("LINK");
        file.PutString(name != nullptr ? name : "");
        file.BeginWriteBlock();
        WriteCharacterLinkBody(character, nodeId, document);
        file.EndWriteBlockAndField();
    }
    return true;
}

bool KrzFormatWriterV7::WriteCharacterLinks(KrzCharacter* character, KrzDocument* document)
{
    if (character == nullptr || mImpl->file == nullptr) return false;
    KrzFieldFile& file = *mImpl->file;
    file.WriteIntField("CHARACTERIZE", 1);
    file.WriteIntField("LOCK_XFORM", GetBoolProperty(*character, "LockXForm") ? 1 : 0);
    file.WriteIntField("LOCK_PICK", GetBoolProperty(*character, "LockPick") ? 1 : 0);
    for (const SingleLink& single : kSingleLinks) {
        file.BeginWriteField(single.field);
        file.BeginWriteBlock();
        WriteCharacterLinkBody(character, single.nodeId, document);
        file.EndWriteBlockAndField();
    }
    for (const GroupField& group : kGroupFields) {
        file.BeginWriteField(group.field);
        file.BeginWriteBlock();
        WriteCharacterGroup(character, group.group, document);
        file.EndWriteBlockAndField();
    }
    return true;
}

// --- Control-set plugs -------------------------------------------------------------------------------

bool KrzFormatWriterV7::WriteControlSetPlug(KrzControlSetPlug* plug)
{
    if (plug == nullptr || mImpl->file == nullptr) return false;
    KrzFieldFile& file = *mImpl->file;
    if (!WriteObjectHeader(plug, "ControlSetPlug", "ControlSetPlug")) {
        file.EndWriteField();
        return false;
    }
    file.BeginWriteBlock();
    file.WriteStringField("Type", "ControlSetPlug");
    file.WriteIntField("MultiLayer", 0);
    mImpl->ReportObjectProgress(plug);
    WriteObjectProperties(plug);
    file.EndWriteBlockAndField();
    return true;
}

bool KrzFormatWriterV7::WriteControlSetPlugs(KrzScene* scene)
{
    return WriteObjectsOfClass<KrzControlSetPlug>(scene, &KrzFormatWriterV7::WriteControlSetPlug);
}

} // namespace krzsdk
