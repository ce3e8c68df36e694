// The "Embedding" section of version 7 files: every "File" record's content is extracted into the
// embedded-media folder (".krm" beside the scene file, or the extraction folder of the options)
// and the properties named as its consumers are pointed at its name. Names from the file never
// leave the media folder: an absolute name or one with a ".." part is not extracted.
#include "formats/native7/KrzFormatReaderV7.h"

#include "formats/native7/KrzEmbeddedFileSink.h"
#include "formats/native7/KrzReaderV7Impl.h"
#include "formats/native7/KrzV7PropertyRecords.h"
#include "foundation/KrzPath.h"
#include "foundation/KrzStatus.h"
#include "io/KrzXRefManager.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "objects/KrzObject.h"
#include "objects/KrzProperty.h"

#include <cstring>

namespace krzsdk {

namespace {

bool IsSeparator(char c) noexcept { return c == '/' || c == '\\'; }

constexpr const char kContentShort[] = "Embedded file \"%s\" is shorter than its byte count";

} // namespace

bool KrzV7IsExtractableName(const char* name) noexcept
{
    if (name == nullptr || *name == '\0' || !KrzPathIsRelative(name)) return false;
    if (IsSeparator(name[std::strlen(name) - 1])) return false;
    // Every part is checked, whichever separator divides them.
    for (const char* part = name; *part != '\0';) {
        const char* end = part;
        while (*end != '\0' && !IsSeparator(*end)) ++end;
        if (end - part == 2 && part[0] == '.' && part[1] == '.') return false;
        part = *end != '\0' ? end + 1 : end;
    }
    return true;
}

KrzString KrzV7ReplaceUrlEntry(const char* list, int index, const char* replacement) noexcept
{
    KrzString rebuilt;
    const int count = KrzXRefUrlCountInText(list);
    for (int i = 0; i < count; ++i) {
        const KrzString entry = i == index ? KrzString(replacement) : KrzXRefUrlTextAtInText(list, i);
        if (entry.IsEmpty()) continue;
        if (!rebuilt.IsEmpty()) rebuilt += "|";
        rebuilt += entry;
    }
    return rebuilt;
}

namespace {

// A string property of the consumer whose index-th entry names the file takes the file's name.
void PointConsumer(KrzReaderV7Impl& impl, KrzFieldFile& file, const KrzString& fileName)
{
    const std::int64_t id = file.NextInt64();
    const KrzString propertyName(file.NextString());
    const std::int32_t index = file.NextInt();
    KrzObject* object = impl.FindObject(id);
    if (object == nullptr) return;
    KrzProperty property = object->FindPropertyHierarchical(propertyName.Text(), true);
    if (!property.IsValid() || property.GetType() != KrzTypeCode::KString) return;
    const KrzString value = property.GetString();
    // An index the list does not hold names no entry to replace.
    if (index < 0 || index >= KrzXRefUrlCountInText(value.Text())) return;
    if (KrzXRefUrlTextAtInText(value.Text(), index) == fileName) return;
    property.SetString(KrzV7ReplaceUrlEntry(value.Text(), index, fileName.Text()));
}

} // namespace

bool KrzFormatReaderV7::ReadEmbedding(KrzDocument* /*document*/)
{
    KrzReaderV7Impl& impl = *mImpl;
    KrzFieldFile* file = impl.file;
    if (file == nullptr || !file->FindField("Embedding")) return true;
    if (!impl.GetBoolOption("Import|AdvOptGrp|FileFormat|Krz|ExtractEmbeddedData", true) || !file->EnterFieldBlock()) {
        file->ReleaseField();
        return true;
    }
    KrzStatus* status = impl.status;
    KrzString folder;
    bool failed = false;
    while (!failed && file->FindField("File")) {
        if (folder.IsEmpty()) {
            const KrzString hint = impl.GetStringOption("Import|IncludeGrp|EmbedTexture|ExtractFolder", "");
            folder = KrzString(file->GetEmbeddedMediaFolder(true, hint.IsEmpty() ? nullptr : hint.Text()));
            if (folder.IsEmpty()) {
                if (status != nullptr)
                    status->SetCode(KrzStatusCode::UnknownError, "Unable to create .krm folder to extract embedded files");
                failed = true;
                file->ReleaseField();
                break;
            }
        }
        if (file->EnterFieldBlock()) {
            const KrzString fileName(file->ReadStringField("Filename", ""));
            // A name that would leave the media folder is neither extracted nor given to consumers.
            const bool extractable = KrzV7IsExtractableName(fileName.Text());
            if (extractable && file->FindField("Content")) {
                const KrzString target = KrzPathClean(KrzPathBind(folder.Text(), fileName.Text(), false).Text());
                KrzEmbeddedFileSink sink(target.Text());
                std::int64_t delivered = 0;
                if (!KrzV7ReadChunks(*file, sink, status, &delivered)) {
                    sink.Discard();
                    failed = true;
                } else if (!sink.Close()) {
                    if (status != nullptr)
                        status->SetCode(KrzStatusCode::UnknownError, "Unable to extract embedded file \"%s\"", fileName.Text());
                    sink.Discard();
                    failed = true;
                } else if (delivered < sink.GetAnnounced()) {
                    // The bytes that are there are kept; the record promised more.
                    if (status != nullptr) status->SetCode(KrzStatusCode::InvalidParameter, kContentShort, fileName.Text());
                }
                file->ReleaseField();
            }
            if (extractable && !failed && file->FindField("Consumers")) {
                if (file->EnterFieldBlock()) {
                    while (file->FindField("Consumer")) {
                        PointConsumer(impl, *file, fileName);
                        file->ReleaseField();
                    }
                    file->LeaveFieldBlock();
                }
                file->ReleaseField();
            }
            file->LeaveFieldBlock();
        }
        file->ReleaseField();
    }
    file->LeaveFieldBlock();
    file->ReleaseField();
    return !failed;
}

} // namespace krzsdk
