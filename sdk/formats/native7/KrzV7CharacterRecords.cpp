// Character link fields of version 7 files: the locks, five single links and eleven groups of
// "LINK" fields, each link body holding the link's name, offsets and rotation space. They follow a
// character's property block in its "Constraint" record and end a character pose's "PoseScene"
// block. Also the control-set plug records.
#include "formats/native7/KrzFormatReaderV7.h"
#include "formats/native7/KrzFormatWriterV7.h"

#include "formats/native7/KrzNativeCharacterFields.h"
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

// The version 7 reading of names and groups.
constexpr KrzCharacterFieldRules kV7Rules{false, true, false, false};

// False covers both a missing property and a value it does not take. ReadCharacterLinkFields
// ignores the result, so a lock the character has no property for is dropped and reading goes on.
bool SetBoolProperty(KrzObject& object, const char* name, bool value)
{
    KrzProperty property = object.FindProperty(name);
    return property.IsValid() && property.SetBool(value);
}

// A missing property counts as false, so WriteCharacterLinks writes 0 for it.
bool GetBoolProperty(const KrzObject& object, const char* name)
{
    const KrzProperty property = object.FindProperty(name);
    return property.IsValid() && property.GetBool();
}

} // namespace

// --- Reading -----------------------------------------------------------------------------------------

bool KrzFormatReaderV7::ReadCharacter(KrzCharacter* character)
{
    if (character == nullptr || mImpl->file == nullptr) return true;
    character->SetVersion(mImpl->file->ReadIntField("Version", 0));
    mImpl->ReportObjectProgress(character);
    ReadObjectProperties(character);
    // Runs after the property block: the two lock fields are set last and replace whatever the
    // block gave "LockXForm" and "LockPick".
    ReadCharacterLinkFields(character);
    return true;
}

bool KrzFormatReaderV7::ReadCharacterLinkFields(KrzCharacter* character)
{
    if (character == nullptr || mImpl->file == nullptr) return true;
    KrzFieldFile& file = *mImpl->file;
    // Any value but 0 sets the lock: a 2 in the file becomes true here and is written back as 1.
    SetBoolProperty(*character, "LockXForm", file.ReadIntField("LOCK_XFORM", 0) != 0);
    SetBoolProperty(*character, "LockPick", file.ReadIntField("LOCK_PICK", 0) != 0);
    // The same kV7Rules go to the writing helpers below, so names and groups are treated alike in
    // both directions; change them for both or for neither.
    KrzReadCharacterLinkBlocks(file, *character, kV7Rules);
    return true;
}

// --- Writing -----------------------------------------------------------------------------------------

bool KrzFormatWriterV7::WriteRotationSpace(const KrzCharacterLink& link)
{
    // Needs an open file: the pointer is used without a test, so callers must have checked it.
    KrzWriteCharacterRotationSpace(*mImpl->file, link);
    return true;
}

bool KrzFormatWriterV7::WriteCharacterLinkBody(KrzCharacter* character, int nodeId, KrzDocument* document)
{
    if (character == nullptr || mImpl->file == nullptr) return false;
    // The helper's own result is passed on here, whereas WriteCharacterGroup and
    // WriteCharacterLinks return true once their arguments are accepted.
    return KrzWriteCharacterLinkBody(*mImpl->file, *character, nodeId, document);
}

bool KrzFormatWriterV7::WriteCharacterGroup(KrzCharacter* character, int group, KrzDocument* document)
{
    if (character == nullptr || mImpl->file == nullptr) return false;
    KrzWriteCharacterGroup(*mImpl->file, *character, group, document, kV7Rules);
    return true;
}

bool KrzFormatWriterV7::WriteCharacterLinks(KrzCharacter* character, KrzDocument* document)
{
    if (character == nullptr || mImpl->file == nullptr) return false;
    KrzFieldFile& file = *mImpl->file;
    // Written as a constant 1; ReadCharacterLinkFields does not look at this field.
    file.WriteIntField("CHARACTERIZE", 1);
    file.WriteIntField("LOCK_XFORM", GetBoolProperty(*character, "LockXForm") ? 1 : 0);
    file.WriteIntField("LOCK_PICK", GetBoolProperty(*character, "LockPick") ? 1 : 0);
    KrzWriteCharacterLinkBlocks(file, *character, document, kV7Rules);
    return true;
}

// --- Control-set plugs -------------------------------------------------------------------------------

bool KrzFormatWriterV7::WriteControlSetPlug(KrzControlSetPlug* plug)
{
    if (plug == nullptr || mImpl->file == nullptr) return false;
    KrzFieldFile& file = *mImpl->file;
    // On failure only the field is closed, since no block has been begun yet; the normal path ends
    // both with EndWriteBlockAndField.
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
    // The record writer is passed as a member pointer; finding the plugs of the scene is left to
    // WriteObjectsOfClass.
    return WriteObjectsOfClass<KrzControlSetPlug>(scene, &KrzFormatWriterV7::WriteControlSetPlug);
}

} // namespace krzsdk
