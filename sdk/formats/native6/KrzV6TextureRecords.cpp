// The texture and layered-texture records of version 6: the members of a file texture that are
// no properties (file and media names, model UV placement, alpha source, cropping) around its
// property block, fields equal to the template's left out; the blend modes of a layered texture.
#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzFormatWriterV6.h"

#include "formats/native6/KrzV6ReaderImpl.h"
#include "formats/native6/KrzV6WriterImpl.h"
#include "formats/native6/KrzV6RecordsII.h"
#include "formats/native7/KrzV7ShadingRecords.h"
#include "foundation/KrzFileUtils.h"
#include "foundation/KrzPath.h"
#include "foundation/KrzSystem.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"

#include <cstring>

namespace krzsdk {

namespace {

// Moves file textures and layered textures between scene objects and the records of a field file.
// On reading, a field that is absent leaves the object's current value alone; on writing, a
// texture that references another file texture writes just the members that differ from it, so the
// two directions fit together. Texts and UV pairs are compared by small helpers, and name prefixes
// are stripped by one shared function in both directions. Reader and writer both take the open
// file from their implementation object and return false without one. Fields and blocks nest, so
// each one opened has to be closed in reverse order.
bool SameText(const char* a, const char* b)
{
    // Null and empty count as the same text, so a null name against an empty one in the template
    // gives no field.
    return std::strcmp(a != nullptr ? a : "", b != nullptr ? b : "") == 0;
}

// Exact comparison without a tolerance: even the smallest difference from the template gets the
// pair written.
bool SameUV(const KrzVector2& a, const KrzVector2& b)
{
    return a.x == b.x && a.y == b.y;
}

void WriteUVField(KrzFieldFile& file, const char* name, const KrzVector2& value)
{
    const double values[2] = {value.x, value.y};
    file.WriteDoublesField(name, values, 2);
}

// Returns false and leaves the output untouched when the field is absent. A found field must be
// released before the next one is looked up by the caller, hence the release ahead of the return.
bool ReadUVField(KrzFieldFile& file, const char* name, KrzVector2& out)
{
    if (!file.FindField(name)) return false;
    const double u = file.NextDouble();
    const double v = file.NextDouble();
    file.ReleaseField();
    out = KrzVector2(u, v);
    return true;
}

} // namespace

// --- Shared with the version 5 records -------------------------------------------------------------------

KrzString KrzV6TextAfterNameSpace(const char* text)
{
    if (text == nullptr) return KrzString();
    const char* separator = std::strstr(text, "::");
    return KrzString(separator != nullptr ? separator + 2 : text);
}

void KrzV6ReadTextureTail(KrzFieldFile& file, KrzFileTexture& texture)
{
    // Seeded with the present value and passed to the setter only if the field was found, so a
    // missing field changes nothing.
    KrzVector2 uv = texture.GetUVTranslation();
    if (ReadUVField(file, "ModelUVTranslation", uv)) texture.SetUVTranslation(uv);
    uv = texture.GetUVScaling();
    if (ReadUVField(file, "ModelUVScaling", uv)) texture.SetUVScaling(uv);
    if (file.FindField("Texture_Alpha_Source")) {
        texture.SetAlphaSource(KrzV7AlphaSourceFromWord(file.NextString()));
        file.ReleaseField();
    }
    if (file.FindField("Cropping")) {
        // All four values are taken before the field is released. File values 1, 2, 3, 4 reach the
        // setter as 1, 3, 2, 4.
        std::int32_t c[4];
        for (std::int32_t& value : c) value = file.NextInt();
        file.ReleaseField();
        // The setter stores its second argument third and its third second: kept as read.
        texture.SetCropping(c[0], c[2], c[1], c[3]);
    }
}

// An empty result means "keep the path you have". It comes back when the stored path exists, when
// there is no relative name, or when the relative name resolves to nothing usable; otherwise the
// result is the cleaned full path.
KrzString KrzV6ExistingBesideScene(KrzFieldFile& file, const char* path, const char* relative)
{
    if (path != nullptr && path[0] != '\0' && KrzFileExists(path)) return KrzString();
    if (relative == nullptr || relative[0] == '\0') return KrzString();
    const KrzString beside = KrzPathClean(file.GetFullPath(relative));
    // The directory test is separate because a relative name such as "textures" could resolve to a
    // folder, which must not become a texture's file name.
    if (beside.IsEmpty() || !KrzFileExists(beside.Text()) || KrzDirectoryExists(beside.Text())) return KrzString();
    return beside;
}

// --- Reading -----------------------------------------------------------------------------------------------

bool KrzFormatReaderV6::ReadTexture(KrzFileTexture* texture)
{
    KrzFieldFile* file = mImpl->file;
    if (texture == nullptr || file == nullptr) return false;
    if (file->FindField("TextureName")) {
        texture->SetName(KrzV6TextAfterNameSpace(file->NextString()).Text());
        file->ReleaseField();
    }
    if (file->FindField("FileName")) {
        texture->SetFileName(file->NextString());
        file->ReleaseField();
    }
    if (file->FindField("RelativeFilename")) {
        texture->SetRelativeFileName(file->NextString());
        file->ReleaseField();
    }
    // Has to follow both file name fields, since it weighs one against the other. Only the
    // absolute name is replaced; the relative name stays as read.
    if (GetBoolOption("Import|AdvOptGrp|FileFormat|Krz|ExtractEmbeddedData", true)) {
        const KrzString moved = KrzV6ExistingBesideScene(*file, texture->GetFileName(), texture->GetRelativeFileName());
        if (!moved.IsEmpty()) texture->SetFileName(moved.Text());
    }
    if (file->FindField("Media")) {
        texture->SetMediaName(KrzV6TextAfterNameSpace(file->NextString()).Text());
        file->ReleaseField();
    }
    // The result is not passed on: a file texture counts as read even if its properties report
    // failure, unlike a layered texture, which returns that result.
    ReadObjectProperties(texture, file, true);
    KrzV6ReadTextureTail(*file, *texture);
    return true;
}

bool KrzFormatReaderV6::ReadLayeredTexture(KrzLayeredTexture* texture)
{
    KrzFieldFile* file = mImpl->file;
    if (texture == nullptr || file == nullptr) return false;
    file->ReadIntField("Version", 100);
    if (file->FindField("BlendModes")) {
        // The layer count is the number of values present, never more.
        const std::int32_t count = file->GetValueCount();
        // If the layers cannot be resized the values are skipped, but the field is still released
        // below. The field carries modes alone, so each layer's alpha is set to 1.0 here.
        if (texture->ResizeLayers(count)) {
            for (std::int32_t i = 0; i < count; ++i) {
                texture->SetTextureBlendMode(i, KrzV7ReadBlendMode(file->NextInt()));
                texture->SetTextureAlpha(i, 1.0);
            }
        }
        file->ReleaseField();
    }
    return ReadObjectProperties(texture, file, true);
}

// --- Writing -----------------------------------------------------------------------------------------------

bool KrzFormatWriterV6::WriteTextures(KrzDocument* document)
{
    // Decides where layered textures go: a scene writes them in this pass, mixed with file
    // textures in the collected order, while another document leaves them to WriteLayeredTextures.
    const bool scene = document != nullptr && document->IsA(KrzScene::ClassId);
    KrzArray<KrzObject*> textures;
    CollectByReferenceDepth(document, KrzTexture::ClassId, textures);
    // Cancellation is checked before each record, so a record already begun is finished with its
    // block closed. The return value is true even then.
    for (int i = 0; i < textures.GetCount() && !mImpl->cancelled; ++i) {
        KrzObject* texture = textures[i];
        if (texture->IsA(KrzLayeredTexture::ClassId)) {
            // Other documents get their layered textures after the other records.
            if (scene) WriteLayeredTexture(static_cast<KrzLayeredTexture*>(texture));
        } else if (texture->IsA(KrzFileTexture::ClassId)) {
            WriteTextureBody(static_cast<KrzFileTexture*>(texture));
        }
    }
    return true;
}

bool KrzFormatWriterV6::WriteTextureBody(KrzFileTexture* texture)
{
    KrzFieldFile* file = mImpl->file;
    if (texture == nullptr || file == nullptr) return false;
    // The record's field is closed on refusal too, so that the file's nesting is level again for
    // whatever is written next.
    if (!BeginObjectRecord(texture, "Texture")) {
        file->EndWriteField();
        return false;
    }
    // A referenced object of another class is no template: source stays null and every member is
    // written in full.
    KrzObject* referenced = texture->GetReferencedObject();
    const KrzFileTexture* source =
        referenced != nullptr && referenced->IsA(KrzFileTexture::ClassId) ? static_cast<const KrzFileTexture*>(referenced) : nullptr;
    file->BeginWriteBlock();
    if (source == nullptr) file->WriteStringField("Type", texture->GetTextureTypeName().Text());
    file->WriteIntField("Version", 202);
    // The bare names are compared, but the name is written with its namespace.
    if (source == nullptr || !SameText(source->GetName(), texture->GetName()))
        file->WriteStringField("TextureName", texture->GetNameWithNameSpace().Text());
    ReportObjectProgress(texture);
    WriteObjectProperties(texture);
    if (source == nullptr || source->GetMediaName() != texture->GetMediaName()) {
        // Any prefix already there is dropped before "Video::" is added, so it never doubles:
        // "Video::clip" stays "Video::clip". An empty name is written empty, not as a lone prefix,
        // which the reader would also strip to nothing.
        const KrzString media = KrzV6TextAfterNameSpace(texture->GetMediaName().Text());
        file->WriteStringField("Media", media.IsEmpty() ? "" : (KrzString("Video::") + media).Text());
    }
    if (source == nullptr || !SameText(source->GetFileName(), texture->GetFileName()))
        file->WriteStringField("FileName", texture->GetFileName());
    if (source == nullptr || !SameText(source->GetRelativeFileName(), texture->GetRelativeFileName()))
        file->WriteStringField("RelativeFilename", texture->GetRelativeFileName());
    if (source == nullptr || !SameUV(source->GetUVTranslation(), texture->GetUVTranslation()))
        WriteUVField(*file, "ModelUVTranslation", texture->GetUVTranslation());
    if (source == nullptr || !SameUV(source->GetUVScaling(), texture->GetUVScaling()))
        WriteUVField(*file, "ModelUVScaling", texture->GetUVScaling());
    if (source == nullptr || source->GetAlphaSource() != texture->GetAlphaSource())
        file->WriteStringField("Texture_Alpha_Source", KrzV7AlphaSourceWord(texture->GetAlphaSource()));
    // The same array serves the comparison and the output, in getter order. One differing value
    // writes all four, because the reader always takes four.
    const std::int32_t cropping[4] = {texture->GetCroppingFirst(), texture->GetCroppingSecond(), texture->GetCroppingThird(),
                                      texture->GetCroppingFourth()};
    if (source == nullptr || source->GetCroppingFirst() != cropping[0] || source->GetCroppingSecond() != cropping[1] ||
        source->GetCroppingThird() != cropping[2] || source->GetCroppingFourth() != cropping[3]) {
        file->BeginWriteField("Cropping");
        for (const std::int32_t value : cropping) file->PutInt(value);
        file->EndWriteField();
    }
    file->EndWriteBlock();
    file->EndWriteField();
    return true;
}

bool KrzFormatWriterV6::WriteLayeredTextures(KrzDocument* document)
{
    if (document == nullptr) return false;
    const int count = document->GetSrcObjectCount(KrzLayeredTexture::ClassId);
    for (int i = 0; i < count && !mImpl->cancelled; ++i) {
        KrzObject* texture = document->GetSrcObject(KrzLayeredTexture::ClassId, i);
        // Only savable textures pass here; WriteLayeredTexture itself makes no such check, so
        // other callers must choose their objects beforehand.
        if (texture != nullptr && texture->TestFlags(KrzObject::FlagSavable))
            WriteLayeredTexture(static_cast<KrzLayeredTexture*>(texture));
    }
    return true;
}

bool KrzFormatWriterV6::WriteLayeredTexture(KrzLayeredTexture* texture)
{
    KrzFieldFile* file = mImpl->file;
    if (texture == nullptr || file == nullptr) return false;
    if (!BeginObjectRecord(texture, "LayeredTexture")) {
        file->EndWriteField();
        return false;
    }
    file->BeginWriteBlock();
    file->WriteIntField("LayeredTexture", 100);
    ReportObjectProgress(texture);
    WriteObjectProperties(texture);
    file->BeginWriteField("BlendModes");
    for (int i = 0; i < texture->GetLayerCount(); ++i) {
        // Starts at 0 so that a defined value goes out even if the getter sets none. One value per
        // layer is required, as the reader derives the layer count from the number of values:
        // three layers give three values, and a texture without layers gives an empty field.
        std::int32_t mode = 0;
        texture->GetTextureBlendMode(i, mode);
        file->PutInt(mode);
    }
    file->EndWriteField();
    file->EndWriteBlock();
    file->EndWriteField();
    return true;
}

} // namespace krzsdk
