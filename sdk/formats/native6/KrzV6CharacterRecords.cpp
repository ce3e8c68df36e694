// The character, control-set and constraint records of versions 5 and 6: characters with their
// single links and groups of "LINK" fields (the link, group and offset fields are the version 7
// reader's, under the version 6 rules), control-set plugs, and constraints with the offsets older
// parent constraints kept in one field.
#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzFormatWriterV6.h"

#include "formats/native6/KrzV6ReaderImpl.h"
#include "formats/native6/KrzV6WriterImpl.h"
#include "formats/native7/KrzNativeCharacterFields.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "objects/KrzProperty.h"
#include "scene/deformation/KrzCharacter.h"
#include "scene/deformation/KrzConstraints.h"
#include "scene/scene/KrzSceneClass.h"

namespace krzsdk {

namespace {

// Names lose their text up to the first "::"; a missing "MAX" repeats "MIN"; every group search
// covers groups 0 up to the block's own; the newest roll nodes are not written.
constexpr KrzCharacterFieldRules kV6Rules{true, false, true, true};

// A property the object does not have reads as false, so the writer stores 0 for it.
bool BoolProperty(const KrzObject& object, const char* name)
{
    const KrzProperty property = object.FindProperty(name);
    return property.IsValid() && property.GetBool();
}

// A missing property is passed over, not created.
void SetBoolProperty(KrzObject& object, const char* name, bool value)
{
    KrzProperty property = object.FindProperty(name);
    if (property.IsValid()) property.SetBool(value);
}

// Appends x, y and z to the field that is already open and drops the fourth component. The caller
// begins and ends the field.
void PutVector(KrzFieldFile& file, const KrzVectorTemplate4<double>& value)
{
    for (int i = 0; i < 3; ++i) file.PutDouble(value[i]);
}

} // namespace

// --- Reading ----------------------------------------------------------------------------------------------

bool KrzFormatReaderV6::ReadCharacter(KrzCharacter* character)
{
    KrzFieldFile* file = GetFieldFile();
    if (character == nullptr || file == nullptr) return true;
    // The general properties are read first, so the three flag fields below have the last word. A
    // flag field that is absent counts as false and overwrites what the properties set.
    ReadObjectProperties(character, file, true);
    SetBoolProperty(*character, "Characterize", file->ReadBoolField("CHARACTERIZE", false));
    SetBoolProperty(*character, "LockXForm", file->ReadBoolField("LOCK_XFORM", false));
    SetBoolProperty(*character, "LockPick", file->ReadBoolField("LOCK_PICK", false));
    KrzReadCharacterLinkBlocks(*file, *character, kV6Rules);
    return true;
}

// Reads one group from the current position of the field file, using the shared character code
// under the version 6 rules. A null character or a missing file is passed over and still reported
// as success.
bool KrzFormatReaderV6::ReadCharacterGroup(KrzCharacter* character, int group)
{
    if (character != nullptr && GetFieldFile() != nullptr) KrzReadCharacterGroup(*GetFieldFile(), *character, group, kV6Rules);
    return true;
}

bool KrzFormatReaderV6::ReadCharacterLink(KrzCharacter* character, int nodeId)
{
    if (character != nullptr && GetFieldFile() != nullptr)
        KrzReadCharacterLinkBody(*GetFieldFile(), *character, nodeId, kV6Rules);
    return true;
}

bool KrzFormatReaderV6::ReadLinkRotationSpace(KrzCharacterLink& link)
{
    // The rotation space is part of the link body; a body read into a scratch character carries it.
    KrzFieldFile* file = GetFieldFile();
    // The manager is needed to create the scratch character; without it or a file, the link stays
    // as it was and the call counts as success.
    if (file == nullptr || GetManager() == nullptr) return true;
    KrzCharacter* scratch = KrzCharacter::Create(GetManager(), "");
    if (scratch == nullptr) return false;
    // Node id 0 is just a slot here: the body is stored under it and fetched back from the same
    // id, whichever link the caller is really reading.
    KrzReadCharacterLinkBody(*file, *scratch, 0, kV6Rules);
    KrzCharacterLink read;
    // Six rotation-space members are copied one by one rather than the whole link, so that what
    // else the caller's link holds is not overwritten by the scratch body.
    if (scratch->GetCharacterLink(0, &read)) {
        link.hasRotationSpace = read.hasRotationSpace;
        link.preRotation = read.preRotation;
        link.postRotation = read.postRotation;
        link.axisLength = read.axisLength;
        link.rotationOrder = read.rotationOrder;
        link.rotationLimits = read.rotationLimits;
    }
    // The scratch character is destroyed whether or not a link was found in it, since it must not
    // remain among the manager's objects.
    scratch->Destroy();
    return true;
}

// Unlike the character readers, this one returns false when there is nothing to read into. It does
// the same when the import option for constraints is off, and in that case no field has been
// consumed.
bool KrzFormatReaderV6::ReadConstraint(KrzConstraint* constraint)
{
    KrzFieldFile* file = GetFieldFile();
    if (constraint == nullptr || file == nullptr) return false;
    if (!GetBoolOption("Import|AdvOptGrp|FileFormat|Krz|Constraint", true)) return false;
    ReadObjectProperties(constraint, file, true);
    // The offsets are applied after the general properties, and just for parent constraints, the
    // type for which WriteConstraint stores an "Offset" field.
    if (constraint->GetConstraintType() == KrzConstraint::TypeParent) KrzReadLegacyParentOffsets(*file, *constraint, false);
    return true;
}

// --- Writing ----------------------------------------------------------------------------------------------

bool KrzFormatWriterV6::WriteConstraint(KrzConstraint* constraint, KrzScene* scene)
{
    KrzFieldFile* file = GetFieldFile();
    // BeginObjectRecord opens the record that EndWriteBlockAndField closes at the end. It is
    // tested last, so a null constraint or file returns before anything is opened; no return may
    // be added between the two calls.
    if (constraint == nullptr || file == nullptr || !BeginObjectRecord(constraint, "Constraint")) return false;
    const char* subtype = constraint->GetFileSubType();
    file->BeginWriteBlock();
    file->WriteStringField("Type", subtype != nullptr ? subtype : "");
    file->WriteIntField("MultiLayer", 0);
    ReportObjectProgress(constraint);
    WriteObjectProperties(constraint);
    // Both the constraint type and the class are tested, because the static_cast relies on the
    // class while the type picks the fields.
    if (constraint->GetConstraintType() == KrzConstraint::TypeCharacter && constraint->IsA(KrzCharacter::ClassId)) {
        auto* character = static_cast<KrzCharacter*>(constraint);
        // The flags are stored as 0 or 1 under the names ReadCharacter looks up, in addition to
        // the properties written above.
        file->WriteIntField("CHARACTERIZE", BoolProperty(*character, "Characterize") ? 1 : 0);
        file->WriteIntField("LOCK_XFORM", BoolProperty(*character, "LockXForm") ? 1 : 0);
        file->WriteIntField("LOCK_PICK", BoolProperty(*character, "LockPick") ? 1 : 0);
        KrzWriteCharacterLinkBlocks(*file, *character, scene, kV6Rules);
    } else if (constraint->GetConstraintType() == KrzConstraint::TypeParent && constraint->IsA(KrzConstraintParent::ClassId)) {
        auto* parent = static_cast<KrzConstraintParent*>(constraint);
        // One offset field has room for a single source, so the first one supplies it. A parent
        // constraint without sources gets neither "Version" nor "Offset".
        KrzObject* source = parent->GetConstraintSourceCount() > 0 ? parent->GetConstraintSource(0) : nullptr;
        if (source != nullptr) {
            file->WriteIntField("Version", 101);
            // The field holds nine numbers in a fixed order: three for rotation, three for
            // translation and three zeros. A rotation of (0, 90, 0) with a translation of (1, 2,
            // 3) gives 0, 90, 0, 1, 2, 3, 0, 0, 0.
            file->BeginWriteField("Offset");
            PutVector(*file, parent->GetRotationOffset(source));
            PutVector(*file, parent->GetTranslationOffset(source));
            for (int i = 0; i < 3; ++i) file->PutDouble(0.0);
            file->EndWriteField();
        }
    }
    file->EndWriteBlockAndField();
    return true;
}

bool KrzFormatWriterV6::WriteCharacterGroup(KrzCharacter* character, int group, KrzScene* scene)
{
    if (character != nullptr && GetFieldFile() != nullptr) KrzWriteCharacterGroup(*GetFieldFile(), *character, group, scene, kV6Rules);
    return true;
}

// The result of the body writer is passed on, and a null character or missing file gives false,
// whereas WriteCharacterGroup reports true in the same situation.
bool KrzFormatWriterV6::WriteCharacterLink(KrzCharacter* character, int nodeId, KrzScene* scene)
{
    return character != nullptr && GetFieldFile() != nullptr &&
           KrzWriteCharacterLinkBody(*GetFieldFile(), *character, nodeId, scene);
}

bool KrzFormatWriterV6::WriteLinkRotationSpace(const KrzCharacterLink& link)
{
    if (GetFieldFile() != nullptr) KrzWriteCharacterRotationSpace(*GetFieldFile(), link);
    return true;
}

// Writes one record per plug of the scene, in scene order. Having no scene or no file is treated
// as nothing to write and gives true.
bool KrzFormatWriterV6::WriteControlSetPlugs(KrzScene* scene)
{
    KrzFieldFile* file = GetFieldFile();
    if (scene == nullptr || file == nullptr) return true;
    const int count = scene->GetControlSetPlugCount();
    for (int i = 0; i < count; ++i) {
        KrzControlSetPlug* plug = scene->GetControlSetPlug(i);
        // Plugs that are missing or not marked savable leave no trace in the file.
        if (plug == nullptr || !plug->TestFlags(KrzObject::FlagSavable)) continue;
        file->BeginWriteField("ControlSetPlug");
        // The record's own values, first the name with its namespace and then the class word, must
        // be put before the block is opened. EndWriteBlockAndField then closes the block and the
        // field together.
        file->PutString(plug->GetNameWithNameSpace().Text());
        file->PutString("ControlSetPlug");
        file->BeginWriteBlock();
        file->WriteStringField("Type", "ControlSetPlug");
        file->WriteIntField("MultiLayer", 0);
        ReportObjectProgress(plug);
        WriteObjectProperties(plug);
        file->EndWriteBlockAndField();
    }
    return true;
}

} // namespace krzsdk
