// Constraint records of version 7 files: the shared head ("Type", "MultiLayer"), the properties,
// the per-source offsets older parent constraints kept as a field, and for characters their
// settings version and link fields (KrzV7CharacterRecords.cpp).
#include "formats/native7/KrzFormatReaderV7.h"
#include "formats/native7/KrzFormatWriterV7.h"

#include "formats/native7/KrzNativeCharacterFields.h"
#include "formats/native7/KrzReaderV7Impl.h"
#include "formats/native7/KrzWriterV7Impl.h"
#include "foundation/KrzString.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "objects/KrzProperty.h"
#include "scene/deformation/KrzCharacter.h"
#include "scene/deformation/KrzConstraints.h"

#include <cstdint>
#include <cstring>

namespace krzsdk {

namespace {

// Reads and writes single constraint records and drives the writing of all constraints in a
// document. WriteConstraints collects the objects, filters them by flag and option, and passes
// each to WriteConstraint, which nests the head fields, properties and character links in one
// block. ReadConstraint expects the file to stand inside such a record already and fills an object
// made by its caller.
constexpr const char kConstraintOption[] = "Import|AdvOptGrp|FileFormat|Krz|Constraint";

} // namespace

bool KrzFormatReaderV7::ReadConstraint(KrzConstraint* constraint)
{
    if (constraint == nullptr || mImpl == nullptr || mImpl->file == nullptr) return false;
    // With constraints switched off for import, the object is left as it was and the false result
    // tells the caller that nothing was read.
    if (!mImpl->GetBoolOption(kConstraintOption, true)) return false;
    mImpl->ReportObjectProgress(constraint);
    ReadObjectProperties(constraint);
    // Offsets are read after the properties and only for parent constraints; other types have no
    // such field to look for.
    if (constraint->GetConstraintType() == KrzConstraint::TypeParent) KrzReadLegacyParentOffsets(*mImpl->file, *constraint, false);
    return true;
}

bool KrzFormatWriterV7::WriteConstraint(KrzConstraint* constraint)
{
    if (constraint == nullptr || mImpl == nullptr || mImpl->file == nullptr) return false;
    KrzFieldFile& file = *mImpl->file;
    const char* subtype = constraint->GetFileSubType();
    // The field is closed even when the header fails, so that the nesting of the file stays
    // balanced.
    if (!WriteObjectHeader(constraint, "Constraint", subtype)) {
        file.EndWriteField();
        return false;
    }
    file.BeginWriteBlock();
    file.WriteStringField("Type", subtype != nullptr ? subtype : "");
    file.WriteIntField("MultiLayer", 0);
    // Both the type value and the class are checked before the downcast; if either disagrees, the
    // constraint is written without version and links.
    KrzCharacter* character = constraint->GetConstraintType() == KrzConstraint::TypeCharacter &&
                                      constraint->IsA(KrzCharacter::ClassId)
                                  ? static_cast<KrzCharacter*>(constraint)
                                  : nullptr;
    // Characters of an older settings layout carry no version: readers take them as the oldest.
    if (character != nullptr && character->GetVersion() >= KrzCharacter::RollInversionVersion)
        file.WriteIntField("Version", character->GetVersion());
    mImpl->ReportObjectProgress(constraint);
    WriteObjectProperties(constraint);
    if (character != nullptr) WriteCharacterLinks(character, mImpl->document);
    file.EndWriteBlockAndField();
    return true;
}

bool KrzFormatWriterV7::WriteConstraints(KrzDocument* document)
{
    // A cancel before the start gives false, whereas one during the loop below ends it early and
    // still returns true.
    if (document == nullptr || mImpl->cancelled) return false;
    const bool characters = mImpl->GetBoolOption("Export|AdvOptGrp|Krz|Character", true);
    const bool constraints = mImpl->GetBoolOption("Export|AdvOptGrp|Krz|Constraint", true);
    KrzArray<KrzV7ListedObject> list;
    if (!CollectObjectsOfClass(document, KrzConstraint::ClassId, list)) return false;
    for (int i = 0; i < list.GetCount() && !mImpl->cancelled; ++i) {
        auto* constraint = static_cast<KrzConstraint*>(list[i].object);
        if (!constraint->TestFlags(KrzObject::FlagSavable)) continue;
        const bool isCharacter = constraint->GetConstraintType() == KrzConstraint::TypeCharacter;
        // Characters follow the Character option and everything else the Constraint option, so
        // either group can be left out alone.
        if (isCharacter ? characters : constraints) WriteConstraint(constraint);
    }
    return true;
}

} // namespace krzsdk
