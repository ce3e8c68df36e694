// Constraint records of version 7 files: the shared head ("Type", "MultiLayer"), the properties,
// the per-source offsets older parent constraints kept as a field, and for characters their
// settings version and link fields (KrzV7CharacterRecords.cpp).
#include "formats/native7/KrzFormatReaderV7.h"
#include "formats/native7/KrzFormatWriterV7.h"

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

constexpr const char kConstraintOption[] = "Import|AdvOptGrp|FileFormat|Krz|Constraint";
constexpr const char kRotationOffset[] = ".Offset R";

// Parent constraints of "Version" 101 kept the offsets of their first source in "Offset":
// rotation, then translation.
void ReadLegacyParentOffsets(KrzFieldFile& file, KrzConstraint& constraint)
{
    if (file.ReadIntField("Version", 0) != 101) return;
    const std::size_t suffix = std::strlen(kRotationOffset);
    for (KrzProperty property = constraint.GetFirstProperty(); property.IsValid();
         property = constraint.GetNextProperty(property)) {
        const char* name = property.GetNameText();
        const std::size_t length = name != nullptr ? std::strlen(name) : 0;
        if (length < suffix || std::strcmp(name + length - suffix, kRotationOffset) != 0) continue;
        if (!file.FindField("Offset")) return;
        double values[6] = {};
        const std::int32_t count = file.GetValueCount();
        for (int i = 0; i < 6 && i < count; ++i) values[i] = file.NextDouble();
        file.ReleaseField();
        property.SetVector(KrzVectorTemplate3<double>(values[0], values[1], values[2]));
        const KrzString translation = KrzString(name, length - suffix) + ".Offset T";
        KrzProperty other = constraint.FindProperty(translation.Text());
        if (other.IsValid()) other.SetVector(KrzVectorTemplate3<double>(values[3], values[4], values[5]));
        return;
    }
}

} // namespace

bool KrzFormatReaderV7::ReadConstraint(KrzConstraint* constraint)
{
    if (constraint == nullptr || mImpl == nullptr || mImpl->file == nullptr) return false;
    if (!mImpl->GetBoolOption(kConstraintOption, true)) return false;
    mImpl->ReportObjectProgress(constraint);
    ReadObjectProperties(constraint);
    if (constraint->GetConstraintType() == KrzConstraint::TypeParent) ReadLegacyParentOffsets(*mImpl->file, *constraint);
    return true;
}

bool KrzFormatWriterV7::WriteConstraint(KrzConstraint* constraint)
{
    if (constraint == nullptr || mImpl == nullptr || mImpl->file == nullptr) return false;
    KrzFieldFile& file = *mImpl->file;
    const char* subtype = constraint->GetFileSubType();
    if (!WriteObjectHeader(constraint, "Constraint", subtype)) {
        file.EndWriteField();
        return false;
    }
    file.BeginWriteBlock();
    file.WriteStringField("Type", subtype != nullptr ? subtype : "");
    file.WriteIntField("MultiLayer", 0);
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
    if (document == nullptr || mImpl->cancelled) return false;
    const bool characters = mImpl->GetBoolOption("Export|AdvOptGrp|Krz|Character", true);
    const bool constraints = mImpl->GetBoolOption("Export|AdvOptGrp|Krz|Constraint", true);
    KrzArray<KrzV7ListedObject> list;
    if (!CollectObjectsOfClass(document, KrzConstraint::ClassId, list)) return false;
    for (int i = 0; i < list.GetCount() && !mImpl->cancelled; ++i) {
        auto* constraint = static_cast<KrzConstraint*>(list[i].object);
        if (!constraint->TestFlags(KrzObject::FlagSavable)) continue;
        const bool isCharacter = constraint->GetConstraintType() == KrzConstraint::TypeCharacter;
        if (isCharacter ? characters : constraints) WriteConstraint(constraint);
    }
    return true;
}

} // namespace krzsdk
