// The video, media, embedded content and thumbnail records of version 6: clip records with their
// file names and (binary files only) the embedded file, the pass that gives the clips' files to
// textures, cameras and lights, and the thumbnail block (inline) and object.
#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzFormatWriterV6.h"

#include "formats/native6/KrzV6ReaderImpl.h"
#include "formats/native6/KrzV6RecordsII.h"
#include "formats/native6/KrzV6WriterImpl.h"
#include "foundation/KrzFileUtils.h"
#include "foundation/KrzPath.h"
#include "foundation/KrzStatus.h"
#include "foundation/KrzSystem.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "objects/KrzManager.h"
#include "objects/KrzProperty.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/deformation/KrzNotificationLog.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzSceneObjects.h"
#include "scene/scene/KrzShading.h"
#include "scene/scene/KrzVideo.h"

#include <cstdint>
#include <cstring>

namespace krzsdk {

namespace {

constexpr const char* kExtractOption = "Import|AdvOptGrp|FileFormat|Krz|ExtractEmbeddedData";
constexpr const char* kExtractFolderOption = "Import|IncludeGrp|EmbedTexture|ExtractFolder";
constexpr const char* kEmbedOption = "Export|AdvOptGrp|Krz|EMBEDDED";

// The image's byte count for a size code, or -1 without an image. Custom sides come from the
// thumbnail's properties (the property block is read before the image).
std::int64_t ImageBytes(const KrzThumbnail& thumbnail, std::int32_t size)
{
    // Gives 64 * 64 * 4 = 16384 bytes for the small RGBA image and 12288 with three bytes per
    // pixel. The data format must therefore be set on the thumbnail before this is asked.
    const std::int64_t pixel = thumbnail.GetDataFormat() == KrzThumbnail::RGBA_32 ? 4 : 3;
    if (size == KrzThumbnail::e64x64) return 64 * 64 * pixel;
    if (size == KrzThumbnail::e128x128) return 128 * 128 * pixel;
    if (size != KrzThumbnail::eCustomSize) return -1;
    const std::int64_t width = thumbnail.CustomWidth.GetInt();
    const std::int64_t height = thumbnail.CustomHeight.GetInt();
    // The separate code -2 lets ApplyImage report bad custom sides, while -1 just means that there
    // is no image. A 30000 x 30000 RGBA image, at 3.6 billion bytes, is over the limit and gets
    // -2.
    if (width <= 0 || height <= 0 || width * height * pixel > INT32_MAX) return -2;
    return width * height * pixel;
}

// "ImageData" of the current block into the thumbnail: one integer per byte (low 8 bits). False,
// with code 3, for a custom size without a holdable image or fewer values than the image needs.
bool ApplyImage(KrzFieldFile& file, KrzThumbnail& thumbnail, std::int32_t size, KrzStatus* status)
{
    const std::int64_t bytes = ImageBytes(thumbnail, size);
    // Shared way out for bad records: reports through the status if there is one and resets the
    // size, so the thumbnail does not claim an image it hasn't got.
    auto refuse = [&](const char* what) {
        if (status != nullptr) status->SetCode(KrzStatusCode::InvalidParameter, "%s", what);
        thumbnail.SetSize(KrzThumbnail::eNotSet);
        return false;
    };
    // Has to be tested before the general negative case, which would swallow it without a report.
    if (bytes == -2) return refuse("Invalid parameter while reading thumbnail CustomWidth, CustomHeight");
    if (bytes < 0) return false;
    // A record with a size but no pixels still sizes the thumbnail, and succeeds if that gives it
    // an image.
    if (!file.FindField("ImageData")) {
        thumbnail.SetSize(size);
        return thumbnail.GetThumbnailImage() != nullptr;
    }
    // The image is sized only when the record holds its bytes.
    if (file.GetValueCount() < bytes) {
        file.ReleaseField();
        return refuse("Invalid parameter while reading thumbnail ImageData");
    }
    thumbnail.SetSize(size);
    // SetThumbnailImage receives a pointer and no length, so the thumbnail's own byte count has to
    // agree with the number of pixels prepared here.
    if (thumbnail.GetThumbnailImage() == nullptr || thumbnail.GetSizeInBytes() != bytes) {
        file.ReleaseField();
        return refuse("Invalid parameter while reading thumbnail ImageData");
    }
    KrzArray<std::uint8_t> pixels;
    if (!pixels.Resize(static_cast<int>(bytes))) {
        file.ReleaseField();
        if (status != nullptr) status->Set(KrzStatusCode::InsufficientMemory);
        thumbnail.SetSize(KrzThumbnail::eNotSet);
        return false;
    }
    // The mask keeps the low eight bits, so a value of 258 is stored as 2.
    for (std::int64_t i = 0; i < bytes; ++i) pixels[static_cast<int>(i)] = static_cast<std::uint8_t>(file.NextInt() & 0xff);
    file.ReleaseField();
    thumbnail.SetThumbnailImage(pixels.begin());
    return true;
}

// Serves as the gate for the thumbnail block in both directions: a size code outside these three
// is neither read nor written there.
bool HasImageSize(std::int32_t size)
{
    return size == KrzThumbnail::e64x64 || size == KrzThumbnail::e128x128 || size == KrzThumbnail::eCustomSize;
}

void WriteImageFields(KrzFieldFile& file, const KrzThumbnail& thumbnail)
{
    file.WriteIntField("Format", thumbnail.GetDataFormat());
    file.WriteIntField("Size", thumbnail.GetSize());
    file.WriteIntField("ImageEncoding", 0);
    file.BeginWriteField("ImageData");
    const std::uint8_t* pixels = thumbnail.GetThumbnailImage();
    // A thumbnail without an image gets an empty "ImageData" field, and the size in bytes is not
    // used then.
    const std::int32_t bytes = pixels != nullptr ? thumbnail.GetSizeInBytes() : 0;
    for (std::int32_t i = 0; i < bytes; ++i) file.PutInt(pixels[i]);
    file.EndWriteField();
}

} // namespace

// --- Thumbnail block, shared by both directions ------------------------------------------------------------

KrzThumbnail* KrzV6ReadThumbnailBlock(KrzFieldFile& file, KrzManager* manager, KrzFormatReaderV6* reader, KrzStatus* status)
{
    // A field that was found has to be released, and a block that was entered has to be left
    // first; the two calls further down keep that order on every path after this line.
    if (manager == nullptr || !file.FindField("Thumbnail")) return nullptr;
    KrzThumbnail* thumbnail = KrzThumbnail::Create(manager, "");
    bool read = false;
    if (thumbnail != nullptr && file.EnterFieldBlock()) {
        file.ReadIntField("Version", 100);
        thumbnail->SetDataFormat(file.ReadIntField("Format", 0));
        const std::int32_t size = file.ReadIntField("Size", 0);
        // Encoding 0 is the one accepted, which is also what WriteImageFields writes. Anything
        // else leaves read false and drops the thumbnail.
        if (file.ReadIntField("ImageEncoding", 0) == 0 && HasImageSize(size)) {
            // The property block first: a custom image is sized by "CustomWidth" and "CustomHeight".
            if (reader != nullptr) reader->ParsePropertyBlock(thumbnail, &file, true);
            read = ApplyImage(file, *thumbnail, size, status);
        }
        file.LeaveFieldBlock();
    }
    file.ReleaseField();
    // The half-filled object is destroyed, so the caller receives either a thumbnail with its
    // image or null.
    if (!read && thumbnail != nullptr) {
        thumbnail->Destroy();
        thumbnail = nullptr;
    }
    return thumbnail;
}

bool KrzV6WriteThumbnailBlock(KrzFieldFile& file, KrzThumbnail* thumbnail, KrzFormatWriterV6* writer)
{
    if (thumbnail == nullptr || !HasImageSize(thumbnail->GetSize())) return false;
    file.BeginWriteField("Thumbnail");
    file.BeginWriteBlock();
    file.WriteIntField("Version", 100);
    WriteImageFields(file, *thumbnail);
    // Without a writer the block ends after the image fields, so it holds no properties; the
    // reader's WriteThumbnail uses it this way.
    if (writer != nullptr) {
        writer->ReportObjectProgress(thumbnail);
        writer->WriteObjectProperties(thumbnail);
    }
    file.EndWriteBlock();
    file.EndWriteField();
    return true;
}

// --- Reading -----------------------------------------------------------------------------------------------

bool KrzFormatReaderV6::ReadVideo(KrzVideo* video)
{
    KrzFieldFile* file = mImpl->file;
    if (video == nullptr || file == nullptr) return false;
    KrzObject* referenced = video->GetReferencedObject();
    // A clip based on another clip has just its properties in the record, matching the early
    // return in WriteVideoBody, so no names or content are looked for.
    if (referenced != nullptr && referenced->IsA(KrzVideo::ClassId)) return ReadObjectProperties(video, file, true);
    ReadObjectProperties(video, file, true);
    video->SetUseMipMap(file->ReadBoolField("UseMipMap", false));
    // WriteVideoBody writes "Version" 101 only when it embeds, so the default of 0 makes a clip
    // without embedded content skip the original name.
    if (file->ReadIntField("Version", 0) > 100) {
        video->SetOriginalFileNameKnown(file->ReadBoolField("OriginalFormat", false));
        video->SetOriginalFileName(file->ReadStringField("OriginalFilename", ""));
    } else {
        video->SetOriginalFileNameKnown(false);
    }
    // Must follow ReadObjectProperties, since the path is taken from the clip as the properties
    // left it.
    KrzString path = video->GetFileName();
    KrzString relative(file->ReadStringField("RelativeFilename", ""));
    const bool extract = GetBoolOption(kExtractOption, true);
    if (extract && file->FindField("Content")) {
        const KrzString option = GetStringOption(kExtractFolderOption, "");
        // An empty option is passed on as null rather than as an empty folder name.
        const char* folder = file->GetEmbeddedMediaFolder(true, option.IsEmpty() ? nullptr : option.Text());
        bool written = false;
        file->ExtractEmbeddedFile(path, relative, folder, written);
        file->ReleaseField();
    }
    video->SetFileName(path.Text());
    video->SetRelativeFileName(relative.Text());
    // Done after both names are stored, because the search starts from the clip's current file
    // name. An empty answer keeps that name.
    if (extract) {
        const KrzString moved = KrzV6ExistingBesideScene(*file, video->GetFileName().Text(), relative.Text());
        if (!moved.IsEmpty()) video->SetFileName(moved.Text());
    }
    // Reports whether there was a path at all, not whether a file exists there.
    return !path.IsEmpty();
}

bool KrzFormatReaderV6::ReadThumbnailObject(KrzThumbnail* thumbnail)
{
    KrzFieldFile* file = mImpl->file;
    if (thumbnail == nullptr || file == nullptr) return false;
    file->ReadIntField("Version", 100);
    const bool sized = file->CountFieldInstances("Size") > 0;
    if (file->FindField("Format")) {
        thumbnail->SetDataFormat(file->NextInt());
        file->ReleaseField();
    }
    // The current size is the default, so a record without the field leaves a clone's size as it
    // was.
    const std::int32_t size = file->ReadIntField("Size", thumbnail->GetSize());
    file->ReadIntField("ImageEncoding", 0);
    // Comes before ApplyImage because a custom image takes its width and height from these
    // properties.
    const bool properties = ReadObjectProperties(thumbnail, file, true);
    // A clone whose image equals its source's has no image fields and keeps what it was cloned with.
    if (sized) ApplyImage(*file, *thumbnail, size, GetStatus());
    // Success needs an image as well: properties that were read well still give false when the
    // thumbnail ends up without one.
    return thumbnail->GetThumbnailImage() != nullptr ? properties : false;
}

KrzThumbnail* KrzFormatReaderV6::ReadThumbnail()
{
    KrzFieldFile* file = mImpl->file;
    return file != nullptr ? KrzV6ReadThumbnailBlock(*file, GetManager(), this, GetStatus()) : nullptr;
}

bool KrzFormatReaderV6::WriteThumbnail(KrzThumbnail* thumbnail)
{
    KrzFieldFile* file = mImpl->file;
    return file != nullptr && KrzV6WriteThumbnailBlock(*file, thumbnail, nullptr);
}

bool KrzFormatReaderV6::FixMediaFileNames(KrzDocument* document)
{
    KrzFieldFile* file = mImpl->file;
    if (document == nullptr || file == nullptr) return false;
    struct Media {
        KrzString media;
        KrzString path;
    };
    // Owns its entries, which are freed by the loop at the end. A return added in between would
    // have to free them as well.
    KrzArray<Media*> list;
    // Linear search in which the first texture wins if several share a media name. Null finds
    // nothing.
    auto find = [&](const char* media) -> const Media* {
        if (media == nullptr) return nullptr;
        for (int i = 0; i < list.GetCount(); ++i)
            if (list[i]->media == media) return list[i];
        return nullptr;
    };
    const int textures = document->GetSrcObjectCount(KrzFileTexture::ClassId);
    for (int i = 0; i < textures; ++i) {
        auto* texture = static_cast<KrzFileTexture*>(document->GetSrcObject(KrzFileTexture::ClassId, i));
        if (texture == nullptr) continue;
        const KrzString cleaned = KrzPathClean(texture->GetFileName());
        texture->SetFileName(cleaned.Text());
        // A relative name already present is kept; just an empty one is derived from the cleaned
        // path.
        if (*texture->GetRelativeFileName() == '\0' && !cleaned.IsEmpty())
            texture->SetRelativeFileName(file->GetRelativePath(cleaned.Text()));
        // Running out of memory is not an error here: the media is then missing from the list and
        // whatever names it keeps its old value. An entry the list could not take is deleted at
        // once.
        auto* entry = new (std::nothrow) Media{texture->GetMediaName(), cleaned};
        if (entry != nullptr && list.Add(entry) < 0) delete entry;
    }
    if (document->IsA(KrzScene::ClassId)) {
        const int cameras = document->GetSrcObjectCount(KrzCamera::ClassId);
        for (int i = 0; i < cameras; ++i) {
            auto* camera = static_cast<KrzCamera*>(document->GetSrcObject(KrzCamera::ClassId, i));
            if (camera == nullptr) continue;
            // Cameras refer to media by name, and this turns the name into the path of the texture
            // with that media. A name without a match leaves the camera's file name untouched.
            if (const Media* m = find(camera->GetMediaName())) camera->SetBackgroundFileName(m->path.Text());
            if (const Media* m = find(camera->GetForegroundMediaName())) camera->SetForegroundFileName(m->path.Text());
        }
        const int lights = document->GetSrcObjectCount(KrzLight::ClassId);
        for (int i = 0; i < lights; ++i) {
            KrzObject* light = document->GetSrcObject(KrzLight::ClassId, i);
            const KrzProperty fileName = light != nullptr ? light->FindProperty("FileName") : KrzProperty();
            if (!fileName.IsValid()) continue;
            // The property holds a media name at this point and a path afterwards. If the name is
            // unknown, for instance because it already is a path, the text stays as it is.
            const KrzString text = fileName.GetString();
            if (text.IsEmpty()) continue;
            if (const Media* m = find(text.Text())) KrzProperty(fileName).SetString(m->path);
        }
    }
    for (int i = 0; i < list.GetCount(); ++i) delete list[i];
    return true;
}

// --- Writing -----------------------------------------------------------------------------------------------

bool KrzFormatWriterV6::WriteVideos(KrzDocument* document)
{
    KrzFieldFile* file = mImpl->file;
    if (document == nullptr || file == nullptr) return false;
    // Both conditions are needed, so in a text file the option has no effect and the clips go out
    // with their names only.
    const bool embed = GetBoolOption(kEmbedOption, false) && file->UsesBinaryEncoding();
    KrzArray<KrzObject*> videos;
    CollectByReferenceDepth(document, KrzVideo::ClassId, videos);
    for (int i = 0; i < videos.GetCount() && !mImpl->cancelled; ++i) {
        auto* video = static_cast<KrzVideo*>(videos[i]);
        if (!BeginObjectRecord(video, "Video")) {
            file->EndWriteField();
            continue;
        }
        file->BeginWriteBlock();
        KrzString path = video->GetFileName();
        // A clip that knows just its relative name gets a full path worked out, since
        // WriteVideoBody derives both names from the path it is given.
        if (path.IsEmpty() && *video->GetRelativeFileName() != '\0') path = KrzString(file->GetFullPath(video->GetRelativeFileName()));
        WriteVideoBody(video, path.Text(), embed);
        file->EndWriteBlock();
        file->EndWriteField();
    }
    return true;
}

bool KrzFormatWriterV6::WriteVideoBody(KrzVideo* video, const char* fileName, bool embed)
{
    KrzFieldFile* file = mImpl->file;
    if (video == nullptr || file == nullptr) return false;
    // Ends before "Type" and the names, which is why ReadVideo also stops after the properties for
    // such a clip.
    if (video->GetReferencedObject() != nullptr) {
        ReportObjectProgress(video);
        WriteObjectProperties(video);
        return true;
    }
    file->WriteStringField("Type", "Clip");
    const KrzString path(fileName != nullptr ? fileName : "");
    const KrzString relative(path.IsEmpty() ? "" : file->GetRelativePath(path.Text()));
    // Both names are set before WriteObjectProperties so that the property block and the fields
    // below agree. They stay on the clip after the write.
    video->SetFileName(path.Text());
    video->SetRelativeFileName(relative.Text());
    ReportObjectProgress(video);
    WriteObjectProperties(video);
    file->WriteIntField("UseMipMap", video->GetUseMipMap() ? 1 : 0);
    if (embed) {
        // The number has to be above 100, or ReadVideo would ignore the two original-name fields
        // that follow.
        file->WriteIntField("Version", 101);
        file->WriteIntField("OriginalFormat", 1);
        file->WriteStringField("OriginalFilename", path.Text());
    }
    file->WriteStringField("Filename", path.Text());
    file->WriteStringField("RelativeFilename", relative.Text());
    if (!embed) return true;
    // Second place to look for the file: the relative name resolved to a full path again. It stays
    // empty when there is no relative name.
    const KrzString beside = relative.IsEmpty() ? KrzString() : KrzString(file->GetFullPath(relative.Text()));
    // A directory of the same name does not count as the file, and one usable candidate out of the
    // two is enough.
    const bool exists = (!path.IsEmpty() && KrzFileExists(path.Text()) && !KrzDirectoryExists(path.Text())) ||
                        (!beside.IsEmpty() && KrzFileExists(beside.Text()) && !KrzDirectoryExists(beside.Text()));
    if (exists) {
        file->BeginWriteField("Content");
        const bool embedded = file->EmbedFile(path.Text(), beside.IsEmpty() ? nullptr : beside.Text());
        // The field is ended before the result is returned, so the record stays well formed even
        // if embedding failed.
        file->EndWriteField();
        return embedded;
    }
    // Without a file the record still holds its names, and the user is told through the log. With
    // no manager or no log the clip is passed over silently, but false is returned either way.
    KrzManager* manager = GetManager();
    if (KrzNotificationLog* log = manager != nullptr ? manager->GetNotificationLog() : nullptr) {
        log->AddEntry(6, "Embed Media:",
                      "The following texture(s) will not be embedded in your scene, as the plug-in cannot locate them:", 2);
        log->AddDetail(6, path.Text());
    }
    return false;
}

bool KrzFormatWriterV6::WriteThumbnail(KrzThumbnail* thumbnail)
{
    KrzFieldFile* file = mImpl->file;
    return file != nullptr && KrzV6WriteThumbnailBlock(*file, thumbnail, this);
}

bool KrzFormatWriterV6::WriteThumbnailObjects(KrzDocument* document)
{
    KrzArray<KrzObject*> thumbnails;
    CollectByReferenceDepth(document, KrzThumbnail::ClassId, thumbnails);
    // The result of each object is ignored, so one thumbnail without an image does not keep the
    // others from being written.
    for (int i = 0; i < thumbnails.GetCount() && !mImpl->cancelled; ++i)
        WriteThumbnailObject(static_cast<KrzThumbnail*>(thumbnails[i]));
    return true;
}

bool KrzFormatWriterV6::WriteThumbnailObject(KrzThumbnail* thumbnail)
{
    KrzFieldFile* file = mImpl->file;
    // Tested before BeginObjectRecord, so that a thumbnail without an image opens no field that
    // would have to be ended.
    if (thumbnail == nullptr || file == nullptr || thumbnail->GetThumbnailImage() == nullptr) return false;
    if (!BeginObjectRecord(thumbnail, "Thumbnail")) {
        file->EndWriteField();
        return false;
    }
    KrzObject* referenced = thumbnail->GetReferencedObject();
    const KrzThumbnail* source =
        referenced != nullptr && referenced->IsA(KrzThumbnail::ClassId) ? static_cast<const KrzThumbnail*>(referenced) : nullptr;
    // The byte counts and the source's image are checked before memcmp, which would otherwise read
    // past the shorter image or from null.
    bool same = source != nullptr && source->GetDataFormat() == thumbnail->GetDataFormat() &&
                source->GetSize() == thumbnail->GetSize() && source->GetSizeInBytes() == thumbnail->GetSizeInBytes() &&
                source->GetThumbnailImage() != nullptr;
    if (same)
        same = std::memcmp(source->GetThumbnailImage(), thumbnail->GetThumbnailImage(),
                           static_cast<std::size_t>(thumbnail->GetSizeInBytes())) == 0;
    file->BeginWriteBlock();
    file->WriteIntField("Version", 100);
    // Leaving the image fields out is the signal to ReadThumbnailObject: with no "Size" field, the
    // clone keeps the image of its source.
    if (!same) WriteImageFields(*file, *thumbnail);
    ReportObjectProgress(thumbnail);
    WriteObjectProperties(thumbnail);
    file->EndWriteBlock();
    file->EndWriteField();
    return true;
}

void KrzFormatWriterV6::UpdateFileReferences(KrzDocument* /*document*/) {}

} // namespace krzsdk
