// The camera and camera-switcher records of versions 5 and 6.
// Least bodies until the record group's issue fills them: records keep their properties.
#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzFormatWriterV6.h"

#include "formats/native6/KrzV6ReaderImpl.h"
#include "formats/native6/KrzV6WriterImpl.h"

namespace krzsdk {

bool KrzFormatReaderV6::ReadCameraAttribute(KrzCamera* /*camera*/)
{
    return true;
}

bool KrzFormatReaderV6::ReadCameraSwitcherAttribute(KrzCameraSwitcher* /*switcher*/)
{
    return true;
}

bool KrzFormatReaderV6::ReadSwitcherBlock(KrzScene* /*scene*/)
{
    return true;
}

bool KrzFormatReaderV6::RemapCameraSwitcher(KrzScene* /*scene*/)
{
    return true;
}

bool KrzFormatWriterV6::WriteCameraBody(KrzCamera* /*camera*/)
{
    return true;
}

bool KrzFormatWriterV6::WriteCameraSwitcherBody(KrzCameraSwitcher* /*switcher*/)
{
    return true;
}

} // namespace krzsdk
