// The video, media, embedded content and thumbnail records of versions 5 and 6.
// Least bodies until the record group's issue fills them: records keep their properties.
#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzFormatWriterV6.h"

#include "formats/native6/KrzV6ReaderImpl.h"
#include "formats/native6/KrzV6WriterImpl.h"
#include "scene/scene/KrzSceneObjects.h"
#include "scene/scene/KrzVideo.h"


namespace krzsdk {

bool KrzFormatReaderV6::ReadVideo(KrzVideo* video)
{
    return ReadObjectProperties(video, GetFieldFile(), true);
}

bool KrzFormatReaderV6::ReadThumbnailObject(KrzThumbnail* thumbnail)
{
    return ReadObjectProperties(thumbnail, GetFieldFile(), true);
}

KrzThumbnail* KrzFormatReaderV6::ReadThumbnail()
{
    return nullptr;
}

bool KrzFormatReaderV6::WriteThumbnail(KrzThumbnail* /*thumbnail*/)
{
    return true;
}

bool KrzFormatReaderV6::FixMediaFileNames(KrzDocument* /*document*/)
{
    return true;
}

bool KrzFormatWriterV6::WriteVideos(KrzDocument* document)
{
    return WritePropertyRecordsOfClass(document, KrzVideo::ClassId, "Video");
}

bool KrzFormatWriterV6::WriteVideoBody(KrzVideo* /*video*/, const char* /*fileName*/, bool /*embed*/)
{
    return true;
}

bool KrzFormatWriterV6::WriteThumbnail(KrzThumbnail* /*thumbnail*/)
{
    return true;
}

bool KrzFormatWriterV6::WriteThumbnailObjects(KrzDocument* document)
{
    return WritePropertyRecordsOfClass(document, KrzThumbnail::ClassId, "Thumbnail");
}

bool KrzFormatWriterV6::WriteThumbnailObject(KrzThumbnail* /*thumbnail*/)
{
    return true;
}

void KrzFormatWriterV6::UpdateFileReferences(KrzDocument* /*document*/) {}

} // namespace krzsdk
