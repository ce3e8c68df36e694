// The version 5 forms of the material and texture records, which the version 5 reader and writer
// forward to: the whole record (field and block) with the combined legacy material values, and
// the texture record with its mapping, use, wrap and blend settings as fields of their own.
#include "formats/native6/KrzV6RecordsII.h"

#include "formats/native6/KrzV6PropertyBlocks.h"
#include "formats/native7/KrzV7ShadingRecords.h"
#include "foundation/KrzFileUtils.h"
#include "foundation/KrzPath.h"
#include "foundation/KrzSystem.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "objects/KrzProperty.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"
#include "scene/scene/KrzVideo.h"

#include <string>
#include <vector>

#include <cstring>

namespace krzsdk {

namespace {

using Vector3 = KrzVectorTemplate3<double>;

// Each table is indexed by the numeric value of its enum, so the order of the words is part of the
// file format: mapping code 6 is written as "UV" and "UV" reads back as 6. Inserting or moving a
// word shifts the meaning of the codes after it.
const char* const kAlphaWords[] = {"None", "RGB_Intensity", "Alpha_Black"};
const char* const kMappingWords[] = {"None", "Planar", "Spherical", "Cylindrical", "Box", "Face", "UV", "Environment"};
const char* const kNormalWords[] = {"X", "Y", "Z"};
const char* const kUseWords[] = {"Standard", "ShadowMap", "LightMap", "SphericalReflexionMap", "SphereReflexionMap", "BumpNormalMap"};

// N comes from the array itself, so the range check follows the table when a word is added. A code
// below 0 or from N upwards gives `other`; for kNormalWords, code 3 is already outside.
template <std::size_t N>
const char* WordOf(const char* const (&words)[N], std::int32_t code, const char* other)
{
    return code >= 0 && code < static_cast<std::int32_t>(N) ? words[code] : other;
}

// Exact, case-sensitive search. A null or unknown word gives 0, which makes the first word of each
// table the default on reading: "None" for the mapping, "X" for the normal, "Standard" for the
// use.
template <std::size_t N>
std::int32_t CodeOf(const char* const (&words)[N], const char* word)
{
    for (std::size_t i = 0; i < N; ++i)
        if (word != nullptr && std::strcmp(words[i], word) == 0) return static_cast<std::int32_t>(i);
    return 0;
}

// When the field is missing, `out` keeps its former value and nothing is released, because no
// field was opened. The false result lets callers leave the property as it is instead of writing
// zeros.
bool ReadVector(KrzFieldFile& file, const char* name, Vector3& out)
{
    if (!file.FindField(name)) return false;
    double values[3] = {0, 0, 0};
    file.NextDouble3(values);
    file.ReleaseField();
    out = Vector3(values[0], values[1], values[2]);
    return true;
}

// Same contract as ReadVector: false and an untouched `out` for a missing field, and the field
// released again after a successful read.
bool ReadNumber(KrzFieldFile& file, const char* name, double& out)
{
    if (!file.FindField(name)) return false;
    out = file.NextDouble();
    file.ReleaseField();
    return true;
}

// Two fields with one text value per animated channel.
void PutAnimatedLists(KrzFieldFile& file, const char* const* names, int count)
{
    // With a count of zero neither field appears, not even an empty one. A null list is ruled out
    // by the caller, since the names are indexed without a test here.
    if (count <= 0) return;
    for (const char* field : {"AnimatedProperty", "Animated"}) {
        file.BeginWriteField(field);
        for (int i = 0; i < count; ++i) file.PutString(names[i]);
        file.EndWriteField();
    }
}

} // namespace

// --- Materials -------------------------------------------------------------------------------------------

bool KrzV5ReadMaterialRecord(KrzFieldFile& file, KrzSurfaceMaterial& material)
{
    // The two layouts start from different positions: here the object's block is already entered,
    // while the older layout starts on the open "Material" field and has to enter and leave the
    // block itself.
    if (!file.IsLegacyLayout()) {
        // The 5.8 layout: the frame has entered the object's block; no legacy conversion here.
        file.ReadIntField("Version", 100);
        material.ShadingModel.SetString(KrzString(file.ReadStringField("ShadingModel", "phong")).ToLower());
        // Sets the flag on a non-zero value only; a zero or missing field leaves the material's
        // current setting alone rather than forcing it to false.
        if (file.ReadIntField("MultiLayer", 0) != 0) material.MultiLayer.SetBool(true);
        KrzV5ReadPropertiesBlock(file, &material);
        return true;
    }
    // The name is the first value of the open field, so it has to be taken before the block is
    // entered.
    material.SetName(KrzV6TextAfterNameSpace(file.NextString()).Text());
    // A record without a block is accepted: the material then has its name and keeps its other
    // settings.
    if (!file.EnterFieldBlock()) return true;
    material.ShadingModel.SetString(KrzString(file.ReadStringField("ShadingModel", "phong")).ToLower());
    // The class of the material passed in decides what is read, not the "ShadingModel" text. A
    // material that is no Lambert gets its name and shading model and nothing more, and the test
    // is what makes the cast valid.
    if (material.IsA(KrzSurfaceLambert::ClassId)) {
        auto& lambert = static_cast<KrzSurfaceLambert&>(material);
        // The older layout stores one combined colour, while the material holds a colour and a
        // factor. The combined value goes into the colour and the factor becomes 1, since another
        // factor would scale the colour a second time. A missing field changes neither of the two.
        auto colour = [&](const char* name, KrzProperty& colourProperty, KrzProperty& factor) {
            Vector3 value;
            if (!ReadVector(file, name, value)) return;
            colourProperty.SetVector(value);
            factor.SetDouble(1.0);
        };
        colour("Ambient", lambert.AmbientColor, lambert.AmbientFactor);
        colour("Diffuse", lambert.DiffuseColor, lambert.DiffuseFactor);
        colour("Emissive", lambert.EmissiveColor, lambert.EmissiveFactor);
        // Shared by the number fields below. ReadNumber leaves it alone when a field is missing,
        // so it may still hold an earlier field's value and must be used only after a true result.
        double number = 0.0;
        if (material.IsA(KrzSurfacePhong::ClassId)) {
            auto& phong = static_cast<KrzSurfacePhong&>(material);
            colour("Specular", phong.SpecularColor, phong.SpecularFactor);
            if (ReadNumber(file, "Shininess", number)) {
                // Sections before 3000 kept the exponent scaled by 1.28.
                const std::int32_t section = file.GetSectionVersion(file.GetSectionIndex());
                // A stored 64 becomes 50 in a section of version 2000 (64 / 1.28) and stays 64
                // from version 3000 on.
                phong.ShininessExponent.SetDouble(section < 3000 ? number / 1.28 : number);
            }
            // The single number becomes the factor, with a white colour so that the product of the
            // two equals the stored reflectivity in each channel.
            if (ReadNumber(file, "Reflectivity", number)) {
                phong.ReflectionFactor.SetDouble(number);
                phong.ReflectionColor.SetVector({1, 1, 1});
            }
        }
        // The field holds opacity and the material holds transparency, hence the complement: an
        // alpha of 0.25 gives a factor of 0.75. White keeps the factor equal in the three
        // channels.
        if (ReadNumber(file, "Alpha", number)) {
            lambert.TransparentColor.SetVector({1, 1, 1});
            lambert.TransparencyFactor.SetDouble(1.0 - number);
        }
    }
    file.LeaveFieldBlock();
    return true;
}

// --- Textures --------------------------------------------------------------------------------------------

bool KrzV5WriteTextureRecord(KrzFieldFile& file, KrzFileTexture& texture, const char* const* animatedChannels,
                             int animatedCount)
{
    // The name is put twice, as the value of the field and as "TextureName", because
    // KrzV5ReadTextureRecord takes the first in the older layout and the second in the 5.8 layout.
    file.BeginWriteField("Texture");
    file.PutString(texture.GetNameWithNameSpace().Text());
    file.BeginWriteBlock();
    file.WriteStringField("Type", "TextureVideoClip");
    file.WriteIntField("Version", 202);
    file.WriteStringField("TextureName", texture.GetNameWithNameSpace().Text());
    // This is the link to a clip of the "Media" block. KrzV5WriteMedia assigns the clip names to
    // the textures, so it has to run before this record is written for the two to agree.
    file.WriteStringField("Media", texture.GetMediaName().Text());
    // Translation and scaling are stored as U and V only, without a third value; the reader
    // supplies that one. Rotation keeps its three angles.
    const double translation[2] = {texture.GetTranslationU(), texture.GetTranslationV()};
    const double scaling[2] = {texture.GetScaleU(), texture.GetScaleV()};
    const double uvTranslation[2] = {texture.GetUVTranslation().x, texture.GetUVTranslation().y};
    const double uvScaling[2] = {texture.GetUVScaling().x, texture.GetUVScaling().y};
    const double rotation[3] = {texture.GetRotationU(), texture.GetRotationV(), texture.GetRotationW()};
    file.WriteDoublesField("Translation", translation, 2);
    file.WriteDoublesField("Scaling", scaling, 2);
    file.WriteDoublesField("ModelUVTranslation", uvTranslation, 2);
    file.WriteDoublesField("ModelUVScaling", uvScaling, 2);
    file.WriteDoublesField("Rotation", rotation, 3);
    file.WriteDoubleField("TextureAlpha", texture.GetDefaultAlpha());
    // The enum is cast to an integer and checked against the table, so a value outside it is
    // written as the fallback word instead of reading past the array. The mapping type falls back
    // to "UV", the normal to "X" and the use to "Standard".
    file.WriteStringField("Texture_Alpha_Source", WordOf(kAlphaWords, static_cast<std::int32_t>(texture.GetAlphaSource()), "None"));
    file.BeginWriteField("Cropping");
    for (const std::int32_t value : {texture.GetCroppingFirst(), texture.GetCroppingSecond(), texture.GetCroppingThird(),
                                     texture.GetCroppingFourth()})
        file.PutInt(value);
    file.EndWriteField();
    file.WriteStringField("Texture_Mapping_Type", WordOf(kMappingWords, static_cast<std::int32_t>(texture.GetMappingType()), "UV"));
    file.WriteStringField("Texture_Planar_Mapping_Normal",
                          WordOf(kNormalWords, static_cast<std::int32_t>(texture.GetPlanarMappingNormal()), "X"));
    file.WriteIntField("SwapUV", texture.GetSwapUV() ? 1 : 0);
    // The sense is inverted: 0 means that the material is used and 1 that it is not. The reader
    // compares with 0, so the two sides must be changed together.
    file.WriteIntField("MaterialMode", texture.UseMaterial.GetBool() ? 0 : 1);
    file.WriteStringField("TextureUse", WordOf(kUseWords, static_cast<std::int32_t>(texture.GetTextureUse()), "Standard"));
    // Wrap and blend modes go out as plain numbers, not as words from a table, and are read back
    // the same way.
    file.WriteIntField("WrapU", texture.GetWrapModeU());
    file.WriteIntField("WrapV", texture.GetWrapModeV());
    file.WriteIntField("BlendMode", texture.GetBlendMode());
    // The channels the writer's flags found animated, one value each.
    if (animatedChannels != nullptr) PutAnimatedLists(file, animatedChannels, animatedCount);
    // The block has to be closed before the field that contains it.
    file.EndWriteBlock();
    file.EndWriteField();
    return true;
}

bool KrzV5ReadTextureRecord(KrzFieldFile& file, KrzFileTexture& texture)
{
    if (!file.IsLegacyLayout()) {
        // The 5.8 layout reads from the entered object block; the media pass settles file names.
        if (file.FindField("TextureName")) {
            texture.SetName(KrzV6TextAfterNameSpace(file.NextString()).Text());
            file.ReleaseField();
        }
        // An empty or missing name does not replace the file name the texture already has. The
        // relative name below differs: it is set whenever its field is present, even to an empty
        // text.
        const KrzString absolute(file.ReadStringField("FileName", ""));
        if (!absolute.IsEmpty()) texture.SetFileName(absolute.Text());
        if (file.FindField("RelativeFilename")) {
            texture.SetRelativeFileName(file.NextString());
            file.ReleaseField();
        }
        if (file.FindField("Media")) {
            texture.SetMediaName(KrzV6TextAfterNameSpace(file.NextString()).Text());
            file.ReleaseField();
        }
        KrzV5ReadPropertiesBlock(file, &texture);
        KrzV6ReadTextureTail(file, texture);
        return true;
    }
    texture.SetName(KrzV6TextAfterNameSpace(file.NextString()).Text());
    if (!file.EnterFieldBlock()) return true;
    // The prefix is removed here just as KrzV5ReadMedia removes it from the clip names, because
    // the two are compared exactly. Without the field the media name is empty and matches no clip,
    // as clips without a name are not kept.
    texture.SetMediaName(KrzV6TextAfterNameSpace(file.ReadStringField("Media", "")).Text());
    // The field holds U and V only. The third component is filled with 0 here and with 1 for
    // "Scaling" below, the values that leave that axis unchanged.
    if (file.FindField("Translation")) {
        const double x = file.NextDouble();
        const double y = file.NextDouble();
        file.ReleaseField();
        texture.Translation.SetVector({x, y, 0.0});
    }
    Vector3 rotation;
    if (ReadVector(file, "Rotation", rotation)) texture.Rotation.SetVector(rotation);
    if (file.FindField("Scaling")) {
        const double x = file.NextDouble();
        const double y = file.NextDouble();
        file.ReleaseField();
        texture.Scaling.SetVector({x, y, 1.0});
    }
    double alpha = 0.0;
    // Any comparison with NaN is false, so the negated test sends NaN to 0 together with the
    // negative values: -0.2 and NaN give 0, 1.5 gives 1, and 0.4 stays.
    if (ReadNumber(file, "TextureAlpha", alpha)) {
        // NaN and values outside 0 to 1 are kept inside.
        alpha = !(alpha >= 0.0) ? 0.0 : alpha > 1.0 ? 1.0 : alpha;
        texture.TextureAlpha.SetDouble(alpha);
    }
    // Has to run while the block is still entered, since it searches the current block. It leaves
    // alone the settings whose fields are missing.
    KrzV6ReadTextureTail(file, texture);
    // From here on a missing field resets its setting instead of keeping it: the empty default
    // matches no word and gives code 0, and the numeric fields default to 0 as well.
    texture.SetMappingType(static_cast<KrzTextureMappingType>(CodeOf(kMappingWords, file.ReadStringField("Texture_Mapping_Type", ""))));
    texture.SetPlanarMappingNormal(
        static_cast<KrzTexturePlanarNormal>(CodeOf(kNormalWords, file.ReadStringField("Texture_Planar_Mapping_Normal", ""))));
    texture.UVSwap.SetBool(file.ReadBoolField("SwapUV", false));
    // A missing field counts as 0 and therefore turns the use of the material on.
    texture.UseMaterial.SetBool(file.ReadIntField("MaterialMode", 0) == 0);
    texture.SetTextureUse(static_cast<KrzTextureUse>(CodeOf(kUseWords, file.ReadStringField("TextureUse", ""))));
    texture.SetWrapMode(file.ReadIntField("WrapU", 0), file.ReadIntField("WrapV", 0));
    texture.SetBlendMode(file.ReadIntField("BlendMode", 0));
    file.LeaveFieldBlock();
    return true;
}

// --- Gobos ----------------------------------------------------------------------------------------------

namespace {

// One projected image with its drawing flags, used both when collecting from the lights and when
// reading the file.
struct Gobo {
    KrzString name;
    KrzString path;
    // In the order of the "DrawComponent" values: ground projection, volumetric light,
    // front-facing volumetric light. Writer and reader both rely on this order.
    bool flags[3] = {false, false, false};
};

} // namespace

// Works in two steps: the lights are first reduced to distinct gobos and a list of node and gobo
// name pairs, then both lists are written, the gobos ahead of the links that name them.
bool KrzV5WriteGoboManager(KrzFieldFile& file, KrzScene& scene)
{
    // Lights with the same image and flags share one gobo; the counter still counts every light.
    std::vector<Gobo> gobos;
    // The gobo name is held as a copy, not as a pointer into `gobos`, whose elements move when the
    // vector grows.
    std::vector<std::pair<KrzNode*, KrzString>> links;
    const int lights = scene.GetSrcObjectCount(KrzLight::ClassId);
    for (int n = 0; n < lights; ++n) {
        auto* light = static_cast<KrzLight*>(scene.GetSrcObject(KrzLight::ClassId, n));
        if (light == nullptr) continue;
        Gobo gobo;
        // The number is the index of the light, not of the gobo, so names can have gaps: when
        // light 1 shares the gobo of light 0, the names written are "gobo-0" and, for a different
        // light 2, "gobo-2". They stay unique within the file.
        gobo.name = KrzString(("gobo-" + std::to_string(n)).c_str());
        gobo.path = light->FileName.GetString();
        gobo.flags[0] = light->DrawGroundProjection.GetBool();
        gobo.flags[1] = light->DrawVolumetricLight.GetBool();
        gobo.flags[2] = light->DrawFrontFacingVolumetricLight.GetBool();
        KrzString name = gobo.name;
        bool shared = false;
        // Path and the three flags must all agree. The same image with one flag different needs a
        // gobo of its own, because the flags are stored with the gobo and not with the light.
        for (const Gobo& earlier : gobos) {
            if (earlier.path == gobo.path && earlier.flags[0] == gobo.flags[0] && earlier.flags[1] == gobo.flags[1] &&
                earlier.flags[2] == gobo.flags[2]) {
                name = earlier.name;
                shared = true;
                break;
            }
        }
        if (!shared) gobos.push_back(gobo);
        // Only the first node of a light is linked. A light without a node adds no link, though
        // its gobo has already been entered in the list.
        if (KrzNode* node = light->GetNode(0)) links.emplace_back(node, name);
    }
    file.BeginWriteField("GoboManager");
    file.BeginWriteBlock();
    for (auto gobo = gobos.rbegin(); gobo != gobos.rend(); ++gobo) {
        file.BeginWriteField("Gobo");
        file.BeginWriteBlock();
        file.WriteIntField("Version", 250);
        file.WriteStringField("GoboName", gobo->name.Text());
        file.WriteStringField("GoboPath", gobo->path.Text());
        file.BeginWriteField("DrawComponent");
        for (const bool flag : gobo->flags) file.PutInt(flag ? 1 : 0);
        file.EndWriteField();
        file.EndWriteBlock();
        file.EndWriteField();
    }
    for (const auto& [node, name] : links) {
        file.BeginWriteField("LightGobo");
        file.PutString(node->GetNameWithNameSpace().Text());
        file.PutString(name.Text());
        file.EndWriteField();
    }
    file.EndWriteBlock();
    file.EndWriteField();
    return true;
}

// Reads all gobos before the first link, so each link can be resolved by name whatever the order
// of the gobos in the block.
bool KrzV5ReadGobos(KrzFieldFile& file, KrzScene& scene)
{
    std::vector<Gobo> gobos;
    while (file.FindField("Gobo")) {
        // The field is released even when it has no block; otherwise the search for the next
        // "Gobo" would start with this one still open.
        if (file.EnterFieldBlock()) {
            Gobo gobo;
            gobo.name = KrzV6TextAfterNameSpace(file.ReadStringField("GoboName", ""));
            gobo.path = KrzString(file.ReadStringField("GoboPath", ""));
            // Without this field the flags keep their initial false.
            if (file.FindField("DrawComponent")) {
                for (bool& flag : gobo.flags) flag = file.NextBool();
                file.ReleaseField();
            }
            gobos.push_back(gobo);
            file.LeaveFieldBlock();
        }
        file.ReleaseField();
    }
    KrzNode* root = scene.GetRootNode();
    while (file.FindField("LightGobo")) {
        // The two values have to be taken in this order, node first and gobo second, as the writer
        // puts them.
        const KrzString nodeName = KrzV6TextAfterNameSpace(file.NextString());
        const KrzString goboName = KrzV6TextAfterNameSpace(file.NextString());
        file.ReleaseField();
        KrzNode* node = root != nullptr ? root->FindChild(nodeName.Text(), true) : nullptr;
        KrzLight* light = node != nullptr ? node->GetLight() : nullptr;
        // A link to an unknown node, or to a node without a light, is skipped and does not fail
        // the read.
        if (light == nullptr) continue;
        // The first gobo of the name is applied and ends the search. When none has the name, the
        // light keeps its file name and flags.
        for (const Gobo& gobo : gobos) {
            if (gobo.name != goboName) continue;
            light->FileName.SetString(gobo.path);
            light->DrawGroundProjection.SetBool(gobo.flags[0]);
            light->DrawVolumetricLight.SetBool(gobo.flags[1]);
            light->DrawFrontFacingVolumetricLight.SetBool(gobo.flags[2]);
            break;
        }
    }
    return true;
}

// A file without the section is a normal case and gives true. The field is released whether or not
// its block could be entered.
bool KrzV5ReadGoboManager(KrzFieldFile& file, KrzScene& scene)
{
    if (!file.FindField("GoboManager")) return true;
    if (file.EnterFieldBlock()) {
        KrzV5ReadGobos(file, scene);
        file.LeaveFieldBlock();
    }
    file.ReleaseField();
    return true;
}

// --- Media -----------------------------------------------------------------------------------------------

namespace {

// A media file and the name by which textures and cameras refer to it. The writer keeps both path
// and name unique in its list; the reader keeps only the names unique.
struct Clip {
    KrzString path;
    KrzString name;
};

// Compares the texts exactly, so the writer cleans its paths beforehand. The result points into
// the vector and is valid only until the next clip is appended.
const Clip* FindClipByPath(const std::vector<Clip>& clips, const KrzString& path)
{
    for (const Clip& clip : clips)
        if (clip.path == path) return &clip;
    return nullptr;
}

const Clip* FindClipByName(const std::vector<Clip>& clips, const char* name)
{
    if (name == nullptr) return nullptr;
    for (const Clip& clip : clips)
        if (clip.name == name) return &clip;
    return nullptr;
}

// The clip name of a media file: the pair of that path, else the base (B, B1, B2, ...) not yet
// taken, appended. An empty path or base names no clip: the base itself is the media name.
KrzString ClipNameFor(std::vector<Clip>& clips, const KrzString& path, const KrzString& base)
{
    if (path.IsEmpty() || base.IsEmpty()) return base;
    // The path is looked up before any numbering, so a file used by several objects keeps one clip
    // and one name.
    if (const Clip* known = FindClipByPath(clips, path)) return known->name;
    KrzString name = base;
    // For three different files with the base "wood" the names are "wood", "wood1" and "wood2".
    // The search starts at 1 again for each file and also steps over a numbered name that another
    // file already has as its base.
    for (int n = 1; FindClipByName(clips, name.Text()) != nullptr; ++n) name = base + KrzString(std::to_string(n).c_str());
    clips.push_back(Clip{path, name});
    return name;
}

} // namespace

bool KrzV5WriteClipBody(KrzFieldFile& file, const char* path, bool embed)
{
    const KrzString media(path != nullptr ? path : "");
    const KrzString relative(media.IsEmpty() ? "" : file.GetRelativePath(media.Text()));
    // The version matters to KrzV5ReadClip: it looks for the two original-name fields only above
    // 100 and takes 100 when the field is missing, as it is for the clips that do not get these
    // fields.
    if (embed && file.UsesBinaryEncoding()) {
        file.WriteIntField("Version", 101);
        file.WriteIntField("OriginalFormat", 1);
        file.WriteStringField("OriginalFilename", media.Text());
    }
    file.WriteStringField("Filename", media.Text());
    file.WriteStringField("RelativeFilename", relative.Text());
    if (!embed) return true;
    file.BeginWriteField("Content");
    // The result is held back so that the "Content" field is closed before returning, also when
    // the embedding fails.
    const bool embedded = file.EmbedFile(media.Text(), relative.Text());
    file.EndWriteField();
    return embedded;
}

// Changes the scene as well as the file: each file texture and camera gets its clip name stored as
// media name. The whole list is collected before anything is written.
bool KrzV5WriteMedia(KrzFieldFile& file, KrzScene& scene, bool embed, std::int32_t& mediaCount)
{
    std::vector<Clip> clips;
    for (int i = 0; i < scene.GetTextureCount(); ++i) {
        KrzTexture* texture = scene.GetTexture(i);
        if (texture == nullptr || !texture->IsA(KrzFileTexture::ClassId)) continue;
        auto* fileTexture = static_cast<KrzFileTexture*>(texture);
        const KrzString path = KrzPathClean(fileTexture->GetFileName());
        const KrzString base = KrzPathGetFileName(path.Text(), false);
        fileTexture->SetMediaName(ClipNameFor(clips, path, base).Text());
    }
    // The cameras continue the list begun by the textures, so a file used by both is one clip and
    // keeps the name it got from the texture.
    const int cameras = scene.GetSrcObjectCount(KrzCamera::ClassId);
    for (int i = 0; i < cameras; ++i) {
        auto* camera = static_cast<KrzCamera*>(scene.GetSrcObject(KrzCamera::ClassId, i));
        if (camera == nullptr) continue;
        const char* mediaFile = camera->GetBackgroundFileName();
        const KrzString path = KrzPathClean(mediaFile != nullptr ? mediaFile : "");
        const KrzString base = KrzPathGetFileName(path.Text(), true);
        camera->SetMediaName(ClipNameFor(clips, path, base).Text());
    }
    file.BeginWriteField("Media");
    file.BeginWriteBlock();
    // Two levels share the field name: an outer "Video" holds the list and an inner "Video"
    // describes each clip. KrzV5ReadMedia enters them in the same nesting.
    file.BeginWriteField("Video");
    file.BeginWriteBlock();
    for (const Clip& clip : clips) {
        file.BeginWriteField("Video");
        file.PutString(clip.name.Text());
        file.BeginWriteBlock();
        file.WriteStringField("Type", "Clip");
        // The result is not passed on: when the content of one clip cannot be embedded, its names
        // stay in the file and the remaining clips are still written.
        KrzV5WriteClipBody(file, clip.path.Text(), embed);
        file.EndWriteBlock();
        file.EndWriteField();
    }
    file.EndWriteBlock();
    file.EndWriteField();
    file.EndWriteBlock();
    file.EndWriteField();
    // Counts distinct clips, not users: two textures and a camera on the same file give 1.
    mediaCount = static_cast<std::int32_t>(clips.size());
    return true;
}

KrzString KrzV5ReadClip(KrzFieldFile& file, bool extract)
{
    // The original format and name are read past and not kept; the path comes from "Filename"
    // below.
    if (file.ReadIntField("Version", 100) > 100) {
        file.ReadIntField("OriginalFormat", 0);
        file.ReadStringField("OriginalFilename", "");
    }
    KrzString path(file.ReadStringField("Filename", ""));
    KrzString relative(file.ReadStringField("RelativeFilename", ""));
    // Without extraction the stored path is returned as it stands, with no look at the disk.
    if (!extract) return path;
    if (file.FindField("Content")) {
        bool written = false;
        // Extraction works on copies, so that after a failure the names from the file are still
        // there, unchanged, for the choice at the end.
        KrzString target = path;
        KrzString targetRelative = relative;
        const bool extracted = file.ExtractEmbeddedFile(target, targetRelative, "", written);
        file.ReleaseField();
        if (extracted) return target;
    }
    return KrzV5ChooseMediaPath(file, path.Text(), relative.Text());
}

KrzString KrzV5ChooseMediaPath(KrzFieldFile& file, const char* absolute, const char* relative)
{
    const bool hasAbsolute = absolute != nullptr && *absolute != '\0';
    const bool hasRelative = relative != nullptr && *relative != '\0';
    // Empty names are not expanded, so that with neither name given the final return yields an
    // empty text.
    const KrzString fullAbsolute(hasAbsolute ? file.GetFullPath(absolute) : "");
    const KrzString fullRelative(hasRelative ? file.GetFullPath(relative) : "");
    if (hasAbsolute && KrzFileExists(fullAbsolute.Text())) return fullAbsolute;
    if (hasRelative && KrzFileExists(fullRelative.Text())) return fullRelative;
    if (hasAbsolute) return fullAbsolute;
    return fullRelative;
}

bool KrzV5ReadVideoRecord(KrzFieldFile& file, KrzVideo& video, bool extract)
{
    // Files of the older layout list their clips in the "Media" block.
    if (file.IsLegacyLayout()) return true;
    // Has to come before the file name is fetched below: no "Filename" field is read here, so the
    // path is the one the video holds after its property block.
    KrzV5ReadPropertiesBlock(file, &video);
    video.SetUseMipMap(file.ReadBoolField("UseMipMap", false));
    if (file.ReadIntField("Version", 0) > 100) {
        video.SetOriginalFileNameKnown(file.ReadBoolField("OriginalFormat", false));
        video.SetOriginalFileName(file.ReadStringField("OriginalFilename", ""));
    } else {
        video.SetOriginalFileNameKnown(false);
    }
    KrzString path = video.GetFileName();
    KrzString relative(file.ReadStringField("RelativeFilename", ""));
    // Both names are handed over for the extraction to update, and what they hold afterwards is
    // stored in the video.
    if (extract && file.FindField("Content")) {
        bool written = false;
        file.ExtractEmbeddedFile(path, relative, "", written);
        file.ReleaseField();
    }
    video.SetFileName(path.Text());
    video.SetRelativeFileName(relative.Text());
    if (extract) {
        // Looks for the file next to the scene when the stored path leads nowhere. The returned
        // result depends on the name from before this step.
        const KrzString moved = KrzV6ExistingBesideScene(file, video.GetFileName().Text(), relative.Text());
        if (!moved.IsEmpty()) video.SetFileName(moved.Text());
    }
    return !path.IsEmpty();
}

// Builds the clip list first and then replaces names by paths in the scene. In the 5.8 layout the
// list stays empty and the scene is left alone.
bool KrzV5ReadMedia(KrzFieldFile& file, KrzScene& scene, bool extract)
{
    std::vector<Clip> clips;
    if (file.IsLegacyLayout() && file.FindField("Media")) {
        if (file.EnterFieldBlock()) {
            if (file.FindField("Video")) {
                if (file.EnterFieldBlock()) {
                    while (file.FindField("Video")) {
                        const KrzString name = KrzV6TextAfterNameSpace(file.NextString());
                        // The name is tested before the block is entered, so a skipped clip needs
                        // no LeaveFieldBlock. Of several clips with one name the first that was
                        // kept stays; one of another type or without a path does not take the
                        // name.
                        if (!name.IsEmpty() && FindClipByName(clips, name.Text()) == nullptr && file.EnterFieldBlock()) {
                            if (KrzString(file.ReadStringField("Type", "")) == "Clip") {
                                const KrzString path = KrzV5ReadClip(file, extract);
                                if (!path.IsEmpty()) clips.push_back(Clip{path, name});
                            }
                            file.LeaveFieldBlock();
                        }
                        file.ReleaseField();
                    }
                    file.LeaveFieldBlock();
                }
                file.ReleaseField();
            }
            file.LeaveFieldBlock();
        }
        file.ReleaseField();
    }
    if (clips.empty()) return true;
    for (int i = 0; i < scene.GetTextureCount(); ++i) {
        KrzTexture* texture = scene.GetTexture(i);
        if (texture == nullptr || !texture->IsA(KrzFileTexture::ClassId)) continue;
        auto* fileTexture = static_cast<KrzFileTexture*>(texture);
        const Clip* clip = FindClipByName(clips, fileTexture->GetMediaName().Text());
        if (clip == nullptr) continue;
        const KrzString path = KrzPathClean(clip->path.Text());
        fileTexture->SetFileName(path.Text());
        // Only fills a missing relative name; one that the texture already has is kept. It is
        // derived from the clip's path, before the search beside the scene file below, which needs
        // it.
        if (*fileTexture->GetRelativeFileName() == '\0') fileTexture->SetRelativeFileName(file.GetRelativePath(path.Text()));
        if (extract) {
            const KrzString moved = KrzV6ExistingBesideScene(file, fileTexture->GetFileName(), fileTexture->GetRelativeFileName());
            if (!moved.IsEmpty()) fileTexture->SetFileName(moved.Text());
        }
    }
    const int cameras = scene.GetSrcObjectCount(KrzCamera::ClassId);
    for (int i = 0; i < cameras; ++i) {
        auto* camera = static_cast<KrzCamera*>(scene.GetSrcObject(KrzCamera::ClassId, i));
        // A camera that is null or whose media name matches no clip keeps its background file.
        const Clip* clip = camera != nullptr ? FindClipByName(clips, camera->GetMediaName()) : nullptr;
        if (clip != nullptr) camera->SetBackgroundFileName(KrzPathClean(clip->path.Text()).Text());
    }
    const int lights = scene.GetSrcObjectCount(KrzLight::ClassId);
    for (int i = 0; i < lights; ++i) {
        auto* light = static_cast<KrzLight*>(scene.GetSrcObject(KrzLight::ClassId, i));
        if (light == nullptr) continue;
        // For a light the file name itself is looked up as a clip name and replaced by the clip's
        // path on a match; a text that names no clip stays. KrzV5ReadGobos sets that file name, so
        // the gobos have to be read earlier to take part.
        const Clip* clip = FindClipByName(clips, light->FileName.GetString().Text());
        if (clip != nullptr) light->FileName.SetString(KrzPathClean(clip->path.Text()));
    }
    return true;
}

} // namespace krzsdk
