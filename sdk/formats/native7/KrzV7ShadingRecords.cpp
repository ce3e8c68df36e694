// Version 7 shading records: file, layered and procedural textures, videos with their embedded
// media, materials with the legacy values older readers expect, thumbnails, and the shading
// implementations with their binding tables and operators. A reference clone is written with only
// what differs from its source.
#include "formats/native7/KrzFormatReaderV7.h"
#include "formats/native7/KrzFormatWriterV7.h"

#include "foundation/KrzFileUtils.h"
#include "foundation/KrzPath.h"
#include "foundation/KrzSystem.h"
#include "formats/native7/KrzReaderV7Impl.h"
#include "formats/native7/KrzV7ObjectRecords.h"
#include "formats/native7/KrzV7ShadingRecords.h"
#include "formats/native7/KrzWriterV7Impl.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "objects/KrzManager.h"
#include "scene/deformation/KrzNotificationLog.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzSceneObjects.h"
#include "scene/scene/KrzShading.h"
#include "scene/scene/KrzVideo.h"

#include <cmath>
#include <cstring>

namespace krzsdk {

namespace {

using Vector3 = KrzVectorTemplate3<double>;

// The source of a reference clone when it is of the family C, else null.
template <typename C>
const C* SourceOfFamily(const KrzObject* object) noexcept
{
    // An object that is not a clone, has no source, or has a source of another family gives null.
    // The write functions take null as "nothing to compare with" and write every field in full.
    if (!object->IsReferenceClone()) return nullptr;
    const KrzObject* source = object->GetReferencedObject();
    return source != nullptr && source->IsA(C::ClassId) ? static_cast<const C*>(source) : nullptr;
}

// A null text counts as equal to an empty one, and strcmp never receives a null pointer. A clone
// with a null file name and a source with "" therefore differ in nothing, and the field is left
// out.
bool SameText(const char* a, const char* b) noexcept
{
    return std::strcmp(a != nullptr ? a : "", b != nullptr ? b : "") == 0;
}

bool SameVector2(const KrzVector2& a, const KrzVector2& b) noexcept
{
    return a.x == b.x && a.y == b.y;
}

// A readable file at `path`, or at `relative` taken beside the scene file; empty when neither.
KrzString ExistingMediaFile(KrzFieldFile& file, const char* path, const char* relative)
{
    // The absolute name wins when both names would do. The directory test rejects a path that
    // exists but cannot be embedded as a file.
    if (path != nullptr && path[0] != '\0' && KrzFileExists(path) && !KrzDirectoryExists(path)) return KrzString(path);
    if (relative == nullptr || relative[0] == '\0') return KrzString();
    const KrzString beside = KrzPathClean(file.GetPathInFileFolder(relative));
    if (!beside.IsEmpty() && KrzFileExists(beside.Text()) && !KrzDirectoryExists(beside.Text())) return beside;
    return KrzString();
}

// The relative name taken beside the scene file when the absolute name names no file.
KrzString RelocatedMedia(KrzFieldFile& file, const char* path, const char* relative)
{
    // An empty result means "leave the name alone", either because the absolute name still exists
    // or because no replacement was found. Callers must test for it before storing, or they would
    // wipe a good name.
    if (path != nullptr && path[0] != '\0' && KrzFileExists(path)) return KrzString();
    if (relative == nullptr || relative[0] == '\0') return KrzString();
    const KrzString beside = KrzPathClean(file.GetPathInFileFolder(relative));
    if (beside.IsEmpty() || !KrzFileExists(beside.Text()) || KrzDirectoryExists(beside.Text())) return KrzString();
    return beside;
}

// Writes x and then y as the two values of one field, the layout ReadVector2Field expects.
void PutVector2Field(KrzFieldFile& file, const char* name, const KrzVector2& value)
{
    const double values[2] = {value.x, value.y};
    file.WriteDoublesField(name, values, 2);
}

// Returns false and leaves `out` untouched when the field is absent, so a caller can pass in the
// current value and store it back only on true.
bool ReadVector2Field(KrzFieldFile& file, const char* name, KrzVector2& out)
{
    if (!file.FindField(name)) return false;
    double values[2] = {out.x, out.y};
    file.NextDoubles(values, 2);
    file.ReleaseField();
    out = KrzVector2(values[0], values[1]);
    return true;
}

// Besides the unpacking of embedded media, this option also governs whether ReadTexture and
// ReadVideo replace a missing absolute file name by one found beside the scene file. It defaults
// to true there.
constexpr const char* kExtractOption = "Import|AdvOptGrp|FileFormat|Krz|ExtractEmbeddedData";
constexpr const char* kExtractFolderOption = "Import|IncludeGrp|EmbedTexture|ExtractFolder";
// WriteVideos reads this with a default of false, so media is embedded only when the option is
// switched on.
constexpr const char* kEmbedOption = "Export|AdvOptGrp|Krz|EMBEDDED";

} // namespace

// --- Textures --------------------------------------------------------------------------------

bool KrzFormatReaderV7::ReadTexture(KrzFileTexture* texture)
{
    if (texture == nullptr) return false;
    KrzFieldFile& file = *mImpl->file;
    // The writer stores the name with a "Texture::" prefix, which is stripped here. A null string
    // becomes an empty name. Each successful FindField in this function is paired with a
    // ReleaseField before the next lookup.
    if (file.FindField("TextureName")) {
        const char* text = file.NextString();
        texture->SetName(KrzObject::StripNameSpaceText(text != nullptr ? text : "").Text());
        file.ReleaseField();
    }
    if (file.FindField("FileName")) {
        texture->SetFileName(file.NextString());
        file.ReleaseField();
    }
    if (file.FindField("RelativeFilename")) {
        texture->SetRelativeFileName(file.NextString());
        file.ReleaseField();
    }
    // This has to follow both file name fields, since it tests the absolute name and falls back on
    // the relative one. If the stored absolute name is gone but "maps/wood.png" exists beside the
    // scene file, the texture takes that path; its relative name stays as read.
    if (mImpl->GetBoolOption(kExtractOption, true)) {
        const KrzString moved = RelocatedMedia(file, texture->GetFileName(), texture->GetRelativeFileName());
        if (!moved.IsEmpty()) texture->SetFileName(moved.Text());
    }
    if (file.FindField("Media")) {
        const char* text = file.NextString();
        texture->SetMediaName(KrzObject::StripNameSpaceText(text != nullptr ? text : "").Text());
        file.ReleaseField();
    }
    mImpl->ReportObjectProgress(texture);
    ReadObjectProperties(texture);

    // Taken after the property block, so the starting value includes anything that block set.
    // Without the field the texture keeps this value, which for a clone can be its source's.
    KrzVector2 uv = texture->GetUVTranslation();
    if (ReadVector2Field(file, "ModelUVTranslation", uv)) texture->SetUVTranslation(uv);
    uv = texture->GetUVScaling();
    if (ReadVector2Field(file, "ModelUVScaling", uv)) texture->SetUVScaling(uv);
    if (file.FindField("Texture_Alpha_Source")) {
        texture->SetAlphaSource(KrzV7AlphaSourceFromWord(file.NextString()));
        file.ReleaseField();
    }
    if (file.FindField("Cropping")) {
        // The four values are in the order the writer put them: first, second, third, fourth. With
        // 10, 20, 30, 40 in the file the call below is SetCropping(10, 30, 20, 40), which stores
        // 10, 20, 30, 40 again. Passing them straight through would swap the middle two on each
        // read.
        std::int32_t c[4];
        for (std::int32_t& value : c) value = file.NextInt();
        file.ReleaseField();
        // SetCropping stores its second argument third and its third second.
        texture->SetCropping(c[0], c[2], c[1], c[3]);
    }
    return true;
}

bool KrzFormatWriterV7::WriteTexture(KrzFileTexture* texture)
{
    if (texture == nullptr) return false;
    KrzFieldFile& file = *mImpl->file;
    // The field is ended even when the header fails, so that the next record does not start inside
    // this one. The other record writers follow the same pattern.
    if (!WriteObjectHeader(texture, "Texture", texture->GetFileSubType())) {
        file.EndWriteField();
        return false;
    }
    // From here on a null source forces each optional field out. With a source, a field is written
    // only when the clone's value differs, and a reader takes a missing field as the source's
    // value.
    const KrzFileTexture* source = SourceOfFamily<KrzFileTexture>(texture);
    file.BeginWriteBlock();
    const KrzString typeName = texture->GetTextureTypeName();
    if (source == nullptr || source->GetTextureTypeName() != typeName) file.WriteStringField("Type", typeName.Text());
    file.WriteIntField("Version", 202);
    // The "Texture::" prefix goes only into the file; ReadTexture strips it again. The media name
    // below is treated the same way with "Video::".
    if (source == nullptr || !SameText(source->GetName(), texture->GetName())) {
        file.WriteStringField("TextureName", (KrzString("Texture::") + texture->GetName()).Text());
    }
    mImpl->ReportObjectProgress(texture);
    WriteObjectProperties(texture);
    if (source == nullptr || source->GetMediaName() != texture->GetMediaName()) {
        file.WriteStringField("Media", (KrzString("Video::") + texture->GetMediaName()).Text());
    }
    if (source == nullptr || !SameText(source->GetFileName(), texture->GetFileName())) {
        file.WriteStringField("FileName", texture->GetFileName());
    }
    if (source == nullptr || !SameText(source->GetRelativeFileName(), texture->GetRelativeFileName())) {
        file.WriteStringField("RelativeFilename", texture->GetRelativeFileName());
    }
    if (source == nullptr || !SameVector2(source->GetUVTranslation(), texture->GetUVTranslation())) {
        PutVector2Field(file, "ModelUVTranslation", texture->GetUVTranslation());
    }
    if (source == nullptr || !SameVector2(source->GetUVScaling(), texture->GetUVScaling())) {
        PutVector2Field(file, "ModelUVScaling", texture->GetUVScaling());
    }
    if (source == nullptr || source->GetAlphaSource() != texture->GetAlphaSource()) {
        file.WriteStringField("Texture_Alpha_Source", KrzV7AlphaSourceWord(texture->GetAlphaSource()));
    }
    // Read through the four getters in stored order, the same order ReadTexture expects. If one of
    // the four differs from the source, all four are written, because the field has no way to say
    // which value is meant.
    const std::int32_t cropping[4] = {texture->GetCroppingFirst(), texture->GetCroppingSecond(),
                                      texture->GetCroppingThird(), texture->GetCroppingFourth()};
    if (source == nullptr || source->GetCroppingFirst() != cropping[0] || source->GetCroppingSecond() != cropping[1] ||
        source->GetCroppingThird() != cropping[2] || source->GetCroppingFourth() != cropping[3]) {
        file.BeginWriteField("Cropping");
        for (std::int32_t value : cropping) file.PutInt(value);
        file.EndWriteField();
    }
    file.EndWriteBlock();
    file.EndWriteField();
    return true;
}

bool KrzFormatReaderV7::ReadLayeredTexture(KrzLayeredTexture* texture)
{
    if (texture == nullptr) return false;
    KrzFieldFile& file = *mImpl->file;
    if (file.FindField("BlendModes")) {
        // The layer count is the number of values present, never a count the file states.
        const std::int32_t count = file.GetValueCount();
        // Each layer starts at alpha 1.0, so a file without an "Alphas" field gives fully opaque
        // layers. If the resize fails, the values are passed over and the field is still released.
        if (texture->ResizeLayers(count)) {
            for (std::int32_t i = 0; i < count; ++i) {
                texture->SetTextureBlendMode(i, KrzV7ReadBlendMode(file.NextInt()));
                texture->SetTextureAlpha(i, 1.0);
            }
        }
        file.ReleaseField();
    } else {
        texture->ResizeLayers(0);
    }
    // Must come after "BlendModes", which fixes the number of layers. Alphas never add layers.
    if (file.FindField("Alphas")) {
        const std::int32_t layers = texture->GetLayerCount();
        std::int32_t count = file.GetValueCount();
        // Extra alphas are reported but do not fail the read: with 3 layers and 5 alphas the
        // status gets InvalidParameter, the first 3 are used and the function still returns true.
        // With 2 alphas for 3 layers, the third keeps the 1.0 set above.
        if (count > layers) {
            if (mImpl->status != nullptr) {
                mImpl->status->SetCode(KrzStatusCode::InvalidParameter,
                                       "Invalid parameter while reading layered texture Alphas");
            }
            count = layers;
        }
        for (std::int32_t i = 0; i < count; ++i) texture->SetTextureAlpha(i, KrzV7ReadLayerAlpha(file.NextDouble()));
        file.ReleaseField();
    }
    mImpl->ReportObjectProgress(texture);
    ReadObjectProperties(texture);
    return true;
}

bool KrzFormatWriterV7::WriteLayeredTexture(KrzLayeredTexture* texture)
{
    if (texture == nullptr) return false;
    KrzFieldFile& file = *mImpl->file;
    if (!WriteObjectHeader(texture, "LayeredTexture", texture->GetFileSubType())) {
        file.EndWriteField();
        return false;
    }
    // Alphas go only to targets newer than 201100, and the record number tells the two layouts
    // apart: a 201200 target gets 101 with "Alphas", a 201100 target gets 100 without.
    const bool withAlphas = KrzFileVersionFromName(GetFileVersion().Text()) > 201100;
    file.BeginWriteBlock();
    file.WriteIntField("LayeredTexture", withAlphas ? 101 : 100);
    mImpl->ReportObjectProgress(texture);
    WriteObjectProperties(texture);
    const int layers = texture->GetLayerCount();
    file.BeginWriteField("BlendModes");
    // One value is put for each layer, even where the getter supplies none and the starting 0
    // stands. The reader takes its layer count from the number of values here, so a skipped layer
    // would shift all those after it.
    for (int i = 0; i < layers; ++i) {
        std::int32_t mode = 0;
        texture->GetTextureBlendMode(i, mode);
        file.PutInt(mode);
    }
    file.EndWriteField();
    if (withAlphas) {
        file.BeginWriteField("Alphas");
        for (int i = 0; i < layers; ++i) {
            double alpha = 1.0;
            texture->GetTextureAlpha(i, alpha);
            file.PutDouble(alpha);
        }
        file.EndWriteField();
    }
    file.EndWriteBlock();
    file.EndWriteField();
    return true;
}

bool KrzFormatReaderV7::ReadTextureProcedural(KrzProceduralTexture* texture)
{
    if (texture == nullptr) return false;
    // A procedural texture has no fields of its own to read; what it carries comes from the
    // property block.
    mImpl->ReportObjectProgress(texture);
    ReadObjectProperties(texture);
    return true;
}

bool KrzFormatWriterV7::WriteProceduralTexture(KrzProceduralTexture* texture)
{
    if (texture == nullptr) return false;
    KrzFieldFile& file = *mImpl->file;
    if (!WriteObjectHeader(texture, "ProceduralTexture", texture->GetFileSubType())) {
        file.EndWriteField();
        return false;
    }
    file.BeginWriteBlock();
    file.WriteIntField("ProceduralTexture", 100);
    mImpl->ReportObjectProgress(texture);
    WriteObjectProperties(texture);
    file.EndWriteBlock();
    file.EndWriteField();
    return true;
}

// --- Videos ----------------------------------------------------------------------------------

bool KrzFormatReaderV7::ReadVideo(KrzVideo* video)
{
    if (video == nullptr) return false;
    KrzFieldFile& file = *mImpl->file;
    // The property block comes first because the file name used further down comes from its "Path"
    // property.
    mImpl->ReportObjectProgress(video);
    ReadObjectProperties(video);
    // WriteVideoBody writes nothing but properties for a clone. Reading on would replace the
    // values cloned from the source with the defaults for missing fields, such as an empty
    // relative name.
    if (video->IsReferenceClone() && video->GetReferencedObject() != nullptr &&
        video->GetReferencedObject()->IsA(KrzVideo::ClassId)) {
        return true;
    }
    video->SetUseMipMap(file.ReadIntField("UseMipMap", 0) != 0);
    // "Filename" repeats "Path", which the property block has read.
    KrzString path = video->GetFileName();
    KrzString relative(file.ReadStringField("RelativeFilename", ""));
    // The original name is recorded before extraction and relocation can change the file name, so
    // it remains the name stored in the file.
    video->SetOriginalFileNameKnown(true);
    video->SetOriginalFileName(path.Text());
    const bool extract = mImpl->GetBoolOption(kExtractOption, true);
    if (extract && file.FindField("Content")) {
        const KrzString folder = mImpl->GetStringOption(kExtractFolderOption, "");
        // The file object writes the content only below the media folder, under its own name.
        bool written = false;
        file.ExtractEmbeddedFile(path, relative, folder.Text(), written);
        file.ReleaseField();
    }
    // Stored only after the extraction step, so the video ends up with whatever names that step
    // leaves in `path` and `relative`. When nothing is extracted these are the names as read.
    video->SetFileName(path.Text());
    video->SetRelativeFileName(relative.Text());
    // Runs on the final name, after extraction: if the file is there, RelocatedMedia returns an
    // empty string and nothing changes.
    if (extract) {
        const KrzString moved = RelocatedMedia(file, video->GetFileName().Text(), relative.Text());
        if (!moved.IsEmpty()) video->SetFileName(moved.Text());
    }
    return true;
}

bool KrzFormatWriterV7::WriteVideos(KrzDocument* document)
{
    if (document == nullptr) return false;
    KrzArray<KrzV7ListedObject> list;
    if (!CollectObjectsOfClass(document, KrzVideo::ClassId, list)) return false;
    const bool embed = mImpl->GetBoolOption(kEmbedOption, false);
    // Cancelling is checked between videos, so a record that has been started is finished and
    // closed. Leaving early this way still returns true.
    for (int i = 0; i < list.GetCount() && !mImpl->cancelled; ++i) {
        KrzObject* object = list[i].object;
        // The flag is tested here as well as the class, so a video marked unsavable leaves no
        // record.
        if (!object->IsA(KrzVideo::ClassId) || !object->TestFlags(KrzObject::FlagSavable)) continue;
        auto* video = static_cast<KrzVideo*>(object);
        KrzFieldFile& file = *mImpl->file;
        // A failed header skips this one video; the rest are still written.
        if (!WriteObjectHeader(video, "Video", video->GetFileSubType())) {
            file.EndWriteField();
            continue;
        }
        file.BeginWriteBlock();
        // Image sequences are never embedded, whatever the option says. The result is not used: a
        // video whose media cannot be found keeps its record and the loop goes on.
        WriteVideoBody(video, video->GetFileName().Text(), embed && !video->GetImageSequence());
        file.EndWriteBlock();
        file.EndWriteField();
    }
    return true;
}

bool KrzFormatWriterV7::WriteVideoBody(KrzVideo* video, const char* fileName, bool embed)
{
    if (video == nullptr) return false;
    KrzFieldFile& file = *mImpl->file;
    // A clone gets its property block only, without type, names or content, and ReadVideo stops at
    // the same point.
    if (video->IsReferenceClone()) {
        mImpl->ReportObjectProgress(video);
        WriteObjectProperties(video);
        return true;
    }
    file.WriteStringField("Type", video->GetFileSubType());
    const KrzString path(fileName != nullptr ? fileName : "");
    // The relative name is worked out anew from the path given, not taken from the video. Both
    // names are set on the video before the property block is written, so the properties and the
    // "Filename" fields below agree. The video keeps these names after the write.
    const KrzString relative(path.IsEmpty() ? "" : file.GetRelativePath(path.Text()));
    video->SetFileName(path.Text());
    video->SetRelativeFileName(relative.Text());
    mImpl->ReportObjectProgress(video);
    WriteObjectProperties(video);
    file.WriteIntField("UseMipMap", video->GetUseMipMap() ? 1 : 0);
    file.WriteStringField("Filename", path.Text());
    file.WriteStringField("RelativeFilename", relative.Text());
    // True means that no embedding was asked for, or, further down, that it succeeded. False after
    // this point means the record is complete except for its media.
    if (!embed) return true;
    const KrzString media = ExistingMediaFile(file, path.Text(), relative.Text());
    if (!media.IsEmpty()) {
        file.BeginWriteField("Content");
        const bool embedded = file.EmbedFile(media.Text(), nullptr);
        file.EndWriteField();
        return embedded;
    }
    // Missing media is not an error for the file as a whole: the path is added to the notification
    // log when the manager has one, and the caller carries on.
    if (KrzNotificationLog* log = mImpl->manager != nullptr ? mImpl->manager->GetNotificationLog() : nullptr) {
        log->AddEntry(6, "Embed Media:",
                      "The following texture(s) will not be embedded in your scene, as the plug-in cannot locate them:", 2);
        log->AddDetail(6, path.Text());
    }
    return false;
}

// --- Materials -------------------------------------------------------------------------------

KrzSurfaceMaterial* KrzFormatReaderV7::ReadMaterial(const char* name, const char* subtype, KrzSurfaceMaterial* source)
{
    KrzReaderV7Impl& impl = *mImpl;
    KrzFieldFile& file = *impl.file;
    KrzManager* manager = impl.manager;
    if (manager == nullptr) return nullptr;
    // A record without a version counts as 100, which is below 102 and so has its legacy values
    // folded in at the end.
    const std::int32_t version = file.ReadIntField("Version", 100);
    // The subtype from the caller comes first, then the "ShadingModel" field, then "Phong".
    KrzString word(subtype != nullptr ? subtype : "");
    if (word.IsEmpty()) word = KrzString(file.ReadStringField("ShadingModel", "Phong"));

    KrzSurfaceMaterial* material = nullptr;
    // Creating or cloning by class can yield an object that is not a surface material. Such an
    // object is destroyed here, since nobody else would hold it, and the caller sees null.
    auto keepMaterial = [](KrzObject* object) -> KrzSurfaceMaterial* {
        if (object == nullptr) return nullptr;
        if (object->IsA(KrzSurfaceMaterial::ClassId)) return static_cast<KrzSurfaceMaterial*>(object);
        object->Destroy();
        return nullptr;
    };
    // A reference clone takes its class from the source, so the shading word plays no part. Its
    // names are set afterwards because the clone call takes none.
    if (source != nullptr) {
        material = keepMaterial(source->Clone(1));
        if (material == nullptr) return nullptr;
        material->SetInitialName(name);
        material->SetName(name);
    } else {
        // If this class is registered it is used for every material that is not a clone, whatever
        // the shading word. A failed creation then ends the read instead of trying the built-in
        // classes.
        const KrzClassInfo definition = KrzManager::FindClass("YmraSurfaceMaterialDefinition");
        if (!definition.IsNull()) {
            material = keepMaterial(manager->CreateObject(definition, name));
            if (material == nullptr) return nullptr;
        } else if (word.CompareIgnoreCase("Phong") == 0 || word.CompareIgnoreCase("Blinn") == 0) {
            material = KrzSurfacePhong::Create(manager, name);
        } else if (word.CompareIgnoreCase("Lambert") == 0) {
            material = KrzSurfaceLambert::Create(manager, name);
        } else {
            // For words other than the built-in three, a registered class of that name is tried
            // first. Failing that, a plain surface material is made and the word is kept as its
            // shading model, so "toon" survives a read and a later write.
            const KrzClassInfo named = KrzManager::FindClass(word.Text());
            if (!named.IsNull()) {
                material = keepMaterial(manager->CreateObject(named, name));
            } else if ((material = KrzSurfaceMaterial::Create(manager, name)) != nullptr &&
                       material->ShadingModel.GetString().CompareIgnoreCase(word.Text()) != 0) {
                // The writer lowercases the word: a model that differs only in case is the
                // material's own and keeps its spelling.
                material->ShadingModel.SetString(word);
            }
        }
        if (material == nullptr) return nullptr;
    }
    // Applied before ReadObjectProperties so that values held by the record are set after the
    // template's and win over them.
    ApplyPropertyTemplate(&impl.propertyTemplates, material);
    // A clone reads through to its source: a missing field means the source's value.
    if (source == nullptr || file.FindField("MultiLayer")) {
        // For a clone, FindField served only to test that the field is there. It is released so
        // that ReadIntField can look it up for itself. Without a source the test is
        // short-circuited and nothing is open.
        if (source != nullptr) file.ReleaseField();
        material->MultiLayer.SetBool(file.ReadIntField("MultiLayer", 0) != 0);
    }
    impl.ReportObjectProgress(material);
    ReadObjectProperties(material);
    // Runs after the property block, because it works on the values now held by the material.
    // WriteMaterial stamps 102, so records it writes are not folded again.
    if (version < 102) KrzV7FoldLegacyMaterialValues(*material);
    return material;
}

bool KrzFormatWriterV7::WriteMaterial(KrzSurfaceMaterial* material)
{
    if (material == nullptr) return false;
    KrzFieldFile& file = *mImpl->file;
    if (!WriteObjectHeader(material, "Material", material->GetFileSubType())) {
        file.EndWriteField();
        return false;
    }
    const KrzSurfaceMaterial* source = SourceOfFamily<KrzSurfaceMaterial>(material);
    file.BeginWriteBlock();
    file.WriteIntField("Version", 102);
    const KrzString model = material->ShadingModel.GetString();
    // The models are compared in their own spelling, and the word is lowercased only on its way
    // into the file. ReadMaterial ignores case when matching it.
    if (source == nullptr || source->ShadingModel.GetString() != model) {
        file.WriteStringField("ShadingModel", model.ToLower().Text());
    }
    const bool multiLayer = material->MultiLayer.GetBool();
    if (source == nullptr || source->MultiLayer.GetBool() != multiLayer) file.WriteIntField("MultiLayer", multiLayer ? 1 : 0);

    // Legacy values for older readers, present only while the property block is written.
    KrzV7LegacyMaterialValues values;
    KrzV7LegacyMaterialValues sourceValues;
    const bool legacy = KrzV7ComputeLegacyMaterialValues(*material, values);
    // The source's values are computed only when both materials have the same class. Otherwise
    // `sourceValues` keeps its initial content, which does no harm because the rows use a
    // comparison only when `sameClass` holds.
    const bool sameClass = source != nullptr && source->GetClassInfo() == material->GetClassInfo() &&
                           KrzV7ComputeLegacyMaterialValues(*source, sourceValues);
    // One slot for each of the seven rows below. A new row needs a larger array.
    KrzProperty created[7];
    int createdCount = 0;
    if (legacy) {
        // A row with `vector` set uses value and sourceValue; the others use number and
        // sourceNumber. The unused pair stays zero or empty. Rows marked `phongOnly` are skipped
        // when the computed values are not those of a Phong material, so a Lambert gets no
        // Specular, Shininess or Reflectivity.
        struct Row {
            const char* name;
            bool vector;
            Vector3 value;
            Vector3 sourceValue;
            double number;
            double sourceNumber;
            bool phongOnly;
        };
        const Row rows[] = {
            {"Emissive", true, values.emissive, sourceValues.emissive, 0, 0, false},
            {"Ambient", true, values.ambient, sourceValues.ambient, 0, 0, false},
            {"Diffuse", true, values.diffuse, sourceValues.diffuse, 0, 0, false},
            {"Specular", true, values.specular, sourceValues.specular, 0, 0, true},
            {"Shininess", false, {}, {}, values.shininess, sourceValues.shininess, true},
            {"Opacity", false, {}, {}, values.opacity, sourceValues.opacity, false},
            {"Reflectivity", false, {}, {}, values.reflectivity, sourceValues.reflectivity, true},
        };
        for (const Row& row : rows) {
            if (row.phongOnly && !values.phong) continue;
            const bool equal = row.vector ? row.value == row.sourceValue : row.number == row.sourceNumber;
            if (sameClass && equal) {
                KrzProperty existing = material->FindProperty(row.name);
                if (existing.IsValid()) existing.Destroy();
                continue;
            }
            // Create reports through `existed` whether the material already had a property of this
            // name. Only new ones go into `created`, so the cleanup after the write does not
            // destroy a property that was there before.
            bool existed = false;
            KrzProperty property = KrzProperty::Create(
                material, KrzGetBuiltInDataType(row.vector ? KrzBuiltInDataType::Vector : KrzBuiltInDataType::Number),
                row.name, "", true, &existed);
            if (!property.IsValid()) continue;
            if (row.vector) {
                property.SetVector(row.value);
            } else {
                property.SetDouble(row.number);
            }
            if (!existed) created[createdCount++] = property;
        }
    }
    mImpl->ReportObjectProgress(material);
    WriteObjectProperties(material);
    // Must wait until WriteObjectProperties has run, since the properties reach the file only
    // through that call.
    for (int i = 0; i < createdCount; ++i) created[i].Destroy();
    file.EndWriteBlock();
    file.EndWriteField();
    return true;
}

// --- Thumbnails ------------------------------------------------------------------------------

bool KrzFormatReaderV7::ReadThumbnail(KrzThumbnail* thumbnail)
{
    if (thumbnail == nullptr) return false;
    KrzReaderV7Impl& impl = *mImpl;
    KrzFieldFile& file = *impl.file;
    file.ReadIntField("Version", 100);
    // The image fields go together; a clone whose image equals its source's has none and keeps
    // the image it was cloned with (resizing would clear it).
    const bool sized = file.CountFieldInstances("Size") > 0;
    // Missing fields fall back on the thumbnail's present values, so a clone written without image
    // fields keeps the format and size it was cloned with.
    thumbnail->SetDataFormat(file.ReadIntField("Format", thumbnail->GetDataFormat()));
    const std::int32_t size = file.ReadIntField("Size", thumbnail->GetSize());
    file.ReadIntField("ImageEncoding", 0);
    impl.ReportObjectProgress(thumbnail);
    ReadObjectProperties(thumbnail);
    // A custom image is sized by "CustomWidth" and "CustomHeight", which the property block gave.
    if (sized) KrzV7ApplyThumbnailImage(file, *thumbnail, size, impl.status);
    return true;
}

bool KrzFormatWriterV7::WriteThumbnail(KrzThumbnail* thumbnail)
{
    if (thumbnail == nullptr) return false;
    // A thumbnail with no size set has nothing to store. Leaving it out counts as success, so the
    // result is true although no record exists.
    if (thumbnail->GetSize() == KrzThumbnail::eNotSet) return true;
    KrzFieldFile& file = *mImpl->file;
    if (!WriteObjectHeader(thumbnail, "Thumbnail", thumbnail->GetFileSubType())) {
        file.EndWriteField();
        return false;
    }
    const KrzThumbnail* source = SourceOfFamily<KrzThumbnail>(thumbnail);
    const std::int32_t bytes = thumbnail->GetSizeInBytes();
    bool differs = source == nullptr || source->GetDataFormat() != thumbnail->GetDataFormat() ||
                   source->GetSize() != thumbnail->GetSize();
    // The pixels are compared only when format and size already match. Byte counts come before
    // memcmp, so it never runs past the shorter image. Two missing images are equal; one missing
    // image is a difference.
    if (!differs) {
        const std::uint8_t* mine = thumbnail->GetThumbnailImage();
        const std::uint8_t* theirs = source->GetThumbnailImage();
        differs = source->GetSizeInBytes() != bytes || (mine == nullptr) != (theirs == nullptr) ||
                  (mine != nullptr && bytes > 0 && std::memcmp(mine, theirs, static_cast<std::size_t>(bytes)) != 0);
    }
    file.BeginWriteBlock();
    file.WriteIntField("Version", 100);
    // "Format", "Size" and "ImageEncoding" are written together or not at all, because
    // ReadThumbnail takes the presence of "Size" as the sign that the record has its own image.
    // "ImageData" is added only when there are bytes to write.
    if (differs) {
        file.WriteIntField("Format", thumbnail->GetDataFormat());
        file.WriteIntField("Size", thumbnail->GetSize());
        file.WriteIntField("ImageEncoding", 0);
        if (bytes > 0 && thumbnail->GetThumbnailImage() != nullptr) {
            file.BeginWriteField("ImageData");
            file.PutByteArray(bytes, thumbnail->GetThumbnailImage());
            file.EndWriteField();
        }
    }
    mImpl->ReportObjectProgress(thumbnail);
    WriteObjectProperties(thumbnail);
    file.EndWriteBlock();
    file.EndWriteField();
    return true;
}

// --- Implementations, binding tables and operators ----------------------------------------------------

namespace {

// "Entry" fields of the open block: source, source type, destination, destination type. The
// fields present bound the loop.
void ReadBindingEntries(KrzFieldFile& file, KrzBindingTableBase& table)
{
    const std::int32_t count = file.CountFieldInstances("Entry");
    for (std::int32_t i = 0; i < count && file.FindField("Entry"); ++i) {
        const std::int32_t values = file.GetValueCount();
        KrzString texts[4];
        // An entry with fewer than four values leaves the remaining texts empty, and values beyond
        // the fourth are ignored. With 2 values, only the source and its type are filled in.
        for (std::int32_t v = 0; v < 4 && v < values; ++v) texts[v] = KrzString(file.NextString());
        // If the table gives no entry, the texts are dropped, but the field is still released so
        // that the loop can reach the next one.
        if (KrzBindingRecord* entry = table.AddEntryOrNull()) {
            entry->SetSource(texts[0].Text());
            entry->SetEntryType(texts[1].Text(), true);
            entry->SetDestination(texts[2].Text());
            entry->SetEntryType(texts[3].Text(), false);
        }
        file.ReleaseField();
    }
}

} // namespace

bool KrzFormatReaderV7::ReadImplementation(KrzImplementation* implementation)
{
    // A null object is not a failure here, unlike in the texture and material readers above. The
    // result for a real object is that of its property block.
    if (implementation == nullptr) return true;
    mImpl->ReportObjectProgress(implementation);
    return ReadObjectProperties(implementation);
}

bool KrzFormatReaderV7::ReadBindingTable(KrzBindingTable* table)
{
    if (table == nullptr || mImpl->file == nullptr) return true;
    mImpl->ReportObjectProgress(table);
    // Properties come first and the entries after them, the order in which WriteBindingTableRecord
    // puts them.
    ReadObjectProperties(table);
    ReadBindingEntries(*mImpl->file, *table);
    return true;
}

bool KrzFormatReaderV7::ReadBindingOperator(KrzBindingOperator* op)
{
    if (op == nullptr || mImpl->file == nullptr) return true;
    mImpl->ReportObjectProgress(op);
    ReadObjectProperties(op);
    ReadBindingEntries(*mImpl->file, *op);
    return true;
}

// Tables and operators share this record layout and differ only in the type word of the header, so
// a change here affects both and must be matched in ReadBindingEntries.
bool KrzFormatWriterV7::WriteBindingTableRecord(KrzBindingTableBase* table, const char* typeWord)
{
    if (table == nullptr || mImpl->file == nullptr) return false;
    KrzFieldFile& file = *mImpl->file;
    if (!WriteObjectHeader(table, typeWord, table->GetFileSubType())) {
        file.EndWriteField();
        return false;
    }
    file.BeginWriteBlock();
    file.WriteIntField("Version", 100);
    mImpl->ReportObjectProgress(table);
    WriteObjectProperties(table);
    const std::uint64_t count = table->GetEntryCount();
    for (std::uint64_t i = 0; i < count; ++i) {
        const KrzBindingRecord* entry = table->GetEntryOrNull(i);
        if (entry == nullptr) break;
        file.BeginWriteField("Entry");
        // The four strings go in the order ReadBindingEntries assigns them: source, its type,
        // destination, its type. The flag passed to GetEntryType is true for the source side and
        // false for the destination side.
        file.PutString(entry->GetSource());
        file.PutString(entry->GetEntryType(true));
        file.PutString(entry->GetDestination());
        file.PutString(entry->GetEntryType(false));
        file.EndWriteField();
    }
    // Closes the block and the field opened by the header in one call, where the other writers use
    // two.
    file.EndWriteBlockAndField();
    return true;
}

bool KrzFormatWriterV7::WriteBindingTable(KrzBindingTable* table)
{
    return WriteBindingTableRecord(table, "BindingTable");
}

bool KrzFormatWriterV7::WriteBindingOperator(KrzBindingOperator* op)
{
    return WriteBindingTableRecord(op, "BindingOperator");
}

// An implementation record holds just a version and the property block; its binding tables and
// operators have records of their own.
bool KrzFormatWriterV7::WriteImplementation(KrzImplementation* implementation)
{
    if (implementation == nullptr || mImpl->file == nullptr) return false;
    KrzFieldFile& file = *mImpl->file;
    if (!WriteObjectHeader(implementation, "Implementation", implementation->GetFileSubType())) {
        file.EndWriteField();
        return false;
    }
    file.BeginWriteBlock();
    file.WriteIntField("Version", 100);
    mImpl->ReportObjectProgress(implementation);
    WriteObjectProperties(implementation);
    file.EndWriteBlockAndField();
    return true;
}

} // namespace krzsdk
