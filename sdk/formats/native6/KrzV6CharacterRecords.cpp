// The character, control-set and constraint records of versions 5 and 6.
// Least bodies until the record group's issue fills them: records keep their properties.
#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzFormatWriterV6.h"

#include "formats/native6/KrzV6ReaderImpl.h"
#include "formats/native6/KrzV6WriterImpl.h"
#include "scene/deformation/KrzCharacter.h"
#include "scene/deformation/KrzConstraints.h"


namespace krzsdk {

bool KrzFormatReaderV6::ReadCharacter(KrzCharacter* character)
{
    return ReadObjectProperties(character, GetFieldFile(), true);
}

bool KrzFormatReaderV6::ReadCharacterGroup(KrzCharacter* /*character*/, int /*group*/)
{
    return true;
}

bool KrzFormatReaderV6::ReadCharacterLink(KrzCharacter* /*character*/, int /*nodeId*/)
{
    return true;
}

bool KrzFormatReaderV6::ReadLinkRotationSpace(KrzCharacterLink& /*link*/)
{
    return true;
}

bool KrzFormatReaderV6::ReadConstraint(KrzConstraint* constraint)
{
    return ReadObjectProperties(constraint, GetFieldFile(), true);
}

bool KrzFormatWriterV6::WriteConstraint(KrzConstraint* constraint, KrzScene* /*scene*/)
{
    return WritePropertyRecord(constraint, "Constraint");
}

bool KrzFormatWriterV6::WriteCharacterGroup(KrzCharacter* /*character*/, int /*group*/, KrzScene* /*scene*/)
{
    return true;
}

bool KrzFormatWriterV6::WriteCharacterLink(KrzCharacter* /*character*/, int /*nodeId*/, KrzScene* /*scene*/)
{
    return true;
}

bool KrzFormatWriterV6::WriteLinkRotationSpace(const KrzCharacterLink& /*link*/)
{
    return true;
}

bool KrzFormatWriterV6::WriteControlSetPlugs(KrzScene* /*scene*/)
{
    return true;
}

} // namespace krzsdk
