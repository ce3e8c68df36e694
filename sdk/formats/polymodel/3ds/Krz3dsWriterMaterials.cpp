// The 3DS writer's material records: colours and amounts from Phong, Lambert or any other surface
// material, generated names for textured face groups, the two map slots with their placement and
// names, and the copies of the texture files beside the output file.
#include "formats/polymodel/3ds/Krz3dsWriter.h"

#include "formats/polymodel/3ds/Krz3dsNameLookup.h"
#include "formats/polymodel/3ds/Krz3dsWriterInternal.h"
#include "foundation/KrzFile.h"
#include "foundation/KrzFileUtils.h"
#include "foundation/KrzPath.h"
#include "foundation/math/KrzMatrix.h"
#include "geometry/KrzMesh.h"
#include "objects/KrzDataType.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzShading.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace krzsdk {

namespace {

// Turns a surface material and up to two diffuse textures of a mesh into a 3DS material record.
// FillMaterialRecord chooses the textures, copies their files, stores colours and amounts, names
// the record and then fills the map slots; MakeMaterialRecord wraps it for a caller that wants a
// new record. File copying and map naming both ask DestinationName for the short file name, so
// they work from the same answer. Its lookups and name texts live in the writer until
// ForgetDestinations drops them.
constexpr int kDiffuse = KrzTextureChannelFirst;

// Accepts a texture for a map slot only when it is placed by UV coordinates and has the standard
// use. Null is turned away here, so the results of TextureAt can be passed in unchecked.
bool Usable(const KrzTexture* texture) noexcept
{
    return texture && texture->GetMappingType() == KrzTextureMappingType::UV &&
           texture->GetTextureUse() == KrzTextureUse::Standard;
}

// Gives an empty string instead of null when there is no texture, when it is not a file texture or
// when it has no name. Callers can therefore test the first character or build a string without a
// null check.
const char* FileNameOf(const KrzTexture* texture) noexcept
{
    if (!texture || !texture->IsA(KrzFileTexture::ClassId)) return "";
    const char* name = static_cast<const KrzFileTexture*>(texture)->GetFileName();
    return name ? name : "";
}

// Reduces a colour to one amount, because the record holds transparency and self-illumination as
// single numbers: (0.2, 0.4, 0.6) becomes 0.4.
double Mean(const KrzVectorTemplate3<double>& colour) noexcept
{
    return (colour[0] + colour[1] + colour[2]) / 3.0;
}

// The factor is applied in double precision before narrowing, and the product is not clamped, so a
// factor above 1 can store a component above 1.
void StoreColour(float (&out)[3], const KrzVectorTemplate3<double>& colour, double factor) noexcept
{
    for (int c = 0; c < 3; ++c) out[c] = static_cast<float>(colour[c] * factor);
}

// Maps the base-2 logarithm of the exponent onto 0 to 1, a tenth for each doubling: 32 gives 5 /
// 10 = 0.5, and 1024 or more gives 1. An exponent of 1 or less gives 0.
float Shininess(double exponent) noexcept
{
    const float bits = static_cast<float>(std::log(exponent) / std::log(2.0));
    const float scaled = bits / 10.0f;
    // The negated test also catches NaN, which the logarithm of a negative exponent yields.
    // Written as scaled <= 0 it would let NaN through to the record.
    if (!(scaled > 0.0f)) return 0.0f;
    return scaled > 1.0f ? 1.0f : scaled;
}

float FiniteOrZero(double value) noexcept
{
    return std::isfinite(value) ? static_cast<float>(value) : 0.0f;
}

// Converts the texture's translation, scaling and rotation to the map's offsets, which are
// measured from the centre of the tile and run the opposite way in v. The texture must not be
// null.
void Place(Krz3dsTextureMap& map, const KrzTexture* texture) noexcept
{
    const double tu = texture->GetTranslationU(), tv = texture->GetTranslationV();
    const double su = texture->GetScaleU(), sv = texture->GetScaleV();
    const double w = texture->GetRotationW();
    map.tiling = texture->GetWrapModeU() == 0 ? 1 : 2;
    map.uScale = static_cast<float>(su);
    map.vScale = static_cast<float>(sv);
    // A zero scaling has no offset to speak of: 0 rather than a non-finite value.
    if (w == 0.0) {
        // The scaling is taken about the centre 0.5. With a scaling of 2 and a translation of 0.5
        // in both directions, uOffset is -0.25 - 0.25 = -0.5 and vOffset is 0.25 + 0.25 = 0.5.
        map.uOffset = FiniteOrZero(-tu / su - (1.0 - 1.0 / su) / 2.0);
        map.vOffset = FiniteOrZero(tv / sv + (1.0 - 1.0 / sv) / 2.0);
        return;
    }
    // The offset from the centre is scaled, turned by -w about z and moved back by 0.5. For an
    // angle of 0 this gives the same offsets as the branch above, so the two formulas must be
    // changed together.
    KrzMatrix rotation;
    rotation.SetRotation(KrzVector4(0.0, 0.0, -w, 0.0));
    const KrzVector4 turned = rotation.TransformPoint(KrzVector4(-(tu - 0.5) / su, -(tv - 0.5) / sv, 0.0, 1.0));
    map.uOffset = FiniteOrZero(turned.x - 0.5);
    map.vOffset = FiniteOrZero(-(turned.y - 0.5));
    map.rotation = static_cast<float>(-w);
}

} // namespace

// Cuts a name of 13 or more characters to a stem of at most eight plus everything from the first
// dot: "brickwall01.tga" becomes "brickwal.tga". Returns true when the name was short enough to be
// left alone. A long extension is not cut, so the result can still exceed 12 characters.
bool Krz3dsWriter::ShortenFileName(KrzString& name) noexcept
{
    if (name.Length() < 13) return true;
    const int dot = name.Find('.');
    const KrzString stem = dot >= 0 && dot <= 7 ? name.Prefix(static_cast<std::size_t>(dot)) : name.Prefix(8);
    const KrzString rest = dot >= 0 ? name.SubstringFrom(static_cast<std::size_t>(dot)) : KrzString();
    name = stem + rest;
    return false;
}

// Ends the life of every pointer DestinationName has returned. The next call to DestinationName
// builds new lookups, and names can then be given out afresh.
void Krz3dsWriter::ForgetDestinations() noexcept
{
    auto drop = [](detail3ds::NameLookup*& lookup) {
        if (!lookup) return;
        // The lookup was built by placement new in KrzMalloc memory, so its destructor is called
        // by hand and the memory goes back through KrzFree; a plain delete would not match.
        lookup->~NameLookup();
        KrzFree(lookup);
        lookup = nullptr;
    };
    drop(mDestinationBySource);
    drop(mSourceByDestination);
    // The texts go after the lookups, whose stored values point at them.
    for (char* text : mDestinationNames) KrzFree(text);
    mDestinationNames.Free();
}

// Returns the short file name a source is copied under, and the same pointer again whenever that
// source is asked for. The text belongs to mDestinationNames and stays valid until
// ForgetDestinations. Null means that memory ran out.
const char* Krz3dsWriter::DestinationName(const char* source) noexcept
{
    auto make = []() -> detail3ds::NameLookup* {
        void* memory = KrzMalloc(sizeof(detail3ds::NameLookup));
        return memory ? ::new (memory) detail3ds::NameLookup() : nullptr;
    };
    if (!mDestinationBySource) mDestinationBySource = make();
    if (!mSourceByDestination) mSourceByDestination = make();
    KrzString base = KrzPathGetFileName(source, true);
    ShortenFileName(base);
    if (!mDestinationBySource || !mSourceByDestination) return nullptr;
    if (const void* known = mDestinationBySource->Find(source)) return static_cast<const char*>(known);
    // Another source of this write has the name: a variant with a count in the stem.
    KrzString chosen = base;
    if (mSourceByDestination->Find(base.Text())) {
        const int dot = base.Find('.');
        const KrzString stem = dot >= 0 ? base.Prefix(static_cast<std::size_t>(dot)) : base;
        const KrzString extension = dot >= 0 ? base.SubstringFrom(static_cast<std::size_t>(dot)) : KrzString();
        for (int count = 1; count < 1000000; ++count) {
            char digits[16];
            std::snprintf(digits, sizeof digits, "%d", count);
            // The stem shrinks as the count grows, so that both fit in eight characters. If
            // "brickwal.tga" is taken, count 1 keeps seven characters and gives "brickwa1.tga",
            // and count 10 gives "brickw10.tga". A short stem stays whole: "wood.tga" becomes
            // "wood1.tga".
            const int room = 8 - static_cast<int>(std::strlen(digits));
            const std::size_t keep = room > 1 ? static_cast<std::size_t>(room) : 1;
            chosen = (stem.Length() > keep ? stem.Prefix(keep) : stem) + digits + extension;
            if (!mSourceByDestination->Find(chosen.Text())) break;
        }
    }
    char* kept = detail3ds::CopyText(chosen.Text());
    // The array takes ownership before the lookups see the text; if it cannot, the text is freed
    // here and no lookup is left pointing at it.
    if (!kept || mDestinationNames.Add(kept) < 0) {
        KrzFree(kept);
        return nullptr;
    }
    mDestinationBySource->Add(source, kept);
    // This lookup is used only to ask whether a name is taken, so the value merely has to be
    // non-null.
    mSourceByDestination->Add(kept, kept);
    return kept;
}

// Copies a texture into the folder of the output file under its DestinationName.
// FillMaterialRecord ignores the result, so a texture that cannot be copied brings a notice but
// still gets its map slot.
bool Krz3dsWriter::CopyTextureFile(const char* source) noexcept
{
    if (!source || !*source) return false;
    const char* name = DestinationName(source);
    if (!name) return false;
    const KrzString destination = KrzPathBind(KrzPathGetFolderName(mPath.Text()).Text(), name, true);
    // A file that is already there is left as it is and counts as success. A texture shared by
    // several materials is therefore copied only for the first of them.
    if (KrzFileExists(destination.Text())) return true;
    KrzFile in;
    if (!in.Open(source, 1, true)) {
        Notify(KrzString("Unable to locate texture file \"") + source + "\".\n");
        return false;
    }
    KrzFile out;
    if (!out.Open(destination.Text(), 3, true)) {
        Notify(KrzString("Error writing texture file \"") + destination + "\".\n");
        in.Close();
        return false;
    }
    char block[1024];
    bool written = true;
    for (;;) {
        const std::size_t count = in.Read(block, sizeof block);
        // A count of 0 can mean the end of the file or a failed read; AtEnd tells them apart after
        // the loop.
        if (count == 0) break;
        if (out.Write(block, count) != count) {
            written = false;
            break;
        }
    }
    const bool complete = written && in.AtEnd();
    in.Close();
    // The result of closing counts as well, since buffered data may reach the disk only then. Both
    // files are closed before a failed copy is removed, because some platforms refuse to delete an
    // open file.
    const bool closed = out.Close();
    if (complete && closed) return true;
    // A part copy would pass for the texture in a later write.
    std::remove(destination.Text());
    Notify(KrzString("Error writing texture file \"") + destination + "\".\n");
    return false;
}

// Chooses the file name stored in a map slot. A source path shorter than 12 characters is used
// whole, otherwise its file name if that has at most 12. A longer name, or one replaced by a
// counted variant, gives way to the destination name, with a notice to the user.
KrzString Krz3dsWriter::MapName(const KrzTexture* texture, const char* materialName) noexcept
{
    const KrzString file(FileNameOf(texture));
    const KrzString part = KrzPathGetFileName(file.Text(), true);
    const char* destination = DestinationName(file.Text());
    // A name taken by another texture of this write is replaced by the variant copied for it.
    KrzString shortened = part;
    ShortenFileName(shortened);
    const bool variant = destination && std::strcmp(destination, shortened.Text()) != 0;
    if (file.Length() < 12 && !variant) return file;
    if (part.Length() <= 12 && !variant) return part;
    if (destination) shortened = destination;
    Notify(KrzString("Texture filename: \"") + part + "\" is too long.\nTexture filename changed to: \"" + shortened +
           "\" in material \"" + (materialName ? materialName : "") + "\" by \"" + file +
           "\" in order to function properly.\n\n");
    return shortened.Length() > 12 ? shortened.Prefix(12) : shortened;
}

// The caller owns the record it gets. On failure the release has to set the pointer to null,
// because the same variable is returned afterwards.
Krz3dsMaterial* Krz3dsWriter::MakeMaterialRecord(KrzMesh* mesh, int m, int t1, int t2) noexcept
{
    Krz3dsMaterial* record = nullptr;
    if (!FillMaterialRecord(record, mesh, m, t1, t2)) Krz3dsReleaseMaterial(&record);
    return record;
}

// Fills the record behind the reference, which may already exist: the mesh writer passes
// mGroupMaterial again for one face group after another. Returns false only without a mesh or a
// record; a missing material or texture just leaves its fields as Krz3dsInitMaterial set them.
bool Krz3dsWriter::FillMaterialRecord(Krz3dsMaterial*& record, KrzMesh* mesh, int m, int t1, int t2) noexcept
{
    if (!mesh) return false;
    KrzNode* node = mCurrentNode ? mCurrentNode : mesh->GetNode(0);
    KrzSurfaceMaterial* material = node ? node->GetMaterial(m) : mesh->NodeMaterialAt(m);
    const KrzTexture* tex1 = mesh->TextureAt(t1, 0, kDiffuse);
    const KrzTexture* tex2 = mesh->TextureAt(t2, 0, kDiffuse);
    if (!Usable(tex2)) tex2 = nullptr;
    // Without a usable first texture the second fills the first slot too, and the record then gets
    // the two-texture form of the name.
    if (!Usable(tex1)) tex1 = tex2;
    if (tex1 && !*FileNameOf(tex1)) tex1 = nullptr;
    if (tex1) CopyTextureFile(FileNameOf(tex1));
    if (tex2 && !*FileNameOf(tex2)) tex2 = nullptr;
    if (tex2) CopyTextureFile(FileNameOf(tex2));

    Krz3dsInitMaterial(&record);
    if (!record) return false;
    if (material) {
        // A Phong surface is read through the Lambert type for the fields they share. A plain
        // Lambert has no highlight, so its specular fields keep their initial values.
        if (material->IsA(KrzSurfacePhong::ClassId) || material->IsA(KrzSurfaceLambert::ClassId)) {
            const auto* lambert = static_cast<const KrzSurfaceLambert*>(material);
            StoreColour(record->ambient, lambert->AmbientColor.GetVector(), lambert->AmbientFactor.GetDouble());
            StoreColour(record->diffuse, lambert->DiffuseColor.GetVector(), lambert->DiffuseFactor.GetDouble());
            record->selfIllumination =
                static_cast<float>(Mean(lambert->EmissiveColor.GetVector()) * lambert->EmissiveFactor.GetDouble());
            record->transparency =
                static_cast<float>(Mean(lambert->TransparentColor.GetVector()) * lambert->TransparencyFactor.GetDouble());
            if (material->IsA(KrzSurfacePhong::ClassId)) {
                const auto* phong = static_cast<const KrzSurfacePhong*>(material);
                StoreColour(record->specular, phong->SpecularColor.GetVector(), 1.0);
                record->shininessStrength = static_cast<float>(phong->SpecularFactor.GetDouble() * 0.75);
                record->shininess = Shininess(phong->ShininessExponent.GetDouble());
            }
        } else {
            const KrzDataType& colourType = KrzGetBuiltInDataType(KrzBuiltInDataType::Color);
            const KrzDataType& numberType = KrzGetBuiltInDataType(KrzBuiltInDataType::Number);
            // Other material classes are searched by property name and type, and a property that
            // is absent or of another type comes back invalid.
            auto colour = [&](const char* name) { return material->FindProperty(name, colourType); };
            auto number = [&](const char* name) { return material->FindProperty(name, numberType); };
            // A missing colour leaves the record's value alone, and a missing factor counts as 1.
            auto product = [&](float (&out)[3], const char* colourName, const char* factorName) {
                const KrzProperty c = colour(colourName);
                if (!c.IsValid()) return;
                const KrzProperty f = number(factorName);
                StoreColour(out, c.GetVector(), f.IsValid() ? f.GetDouble() : 1.0);
            };
            // Takes whatever is present: colour (0.5, 0.5, 0.5) with factor 0.5 gives 0.25, the
            // factor alone gives 0.5, and with neither the initial value stays.
            auto amount = [&](float& out, const char* colourName, const char* factorName) {
                const KrzProperty c = colour(colourName);
                const KrzProperty f = number(factorName);
                if (c.IsValid() && f.IsValid()) out = static_cast<float>(Mean(c.GetVector()) * f.GetDouble());
                else if (f.IsValid()) out = static_cast<float>(f.GetDouble());
                else if (c.IsValid()) out = static_cast<float>(Mean(c.GetVector()));
            };
            product(record->ambient, "AmbientColor", "AmbientFactor");
            product(record->diffuse, "DiffuseColor", "DiffuseFactor");
            if (const KrzProperty specular = colour("SpecularColor"); specular.IsValid())
                StoreColour(record->specular, specular.GetVector(), 1.0);
            if (const KrzProperty strength = number("SpecularFactor"); strength.IsValid())
                record->shininessStrength = static_cast<float>(strength.GetDouble() * 0.75);
            if (const KrzProperty exponent = number("ShininessExponent"); exponent.IsValid())
                record->shininess = Shininess(exponent.GetDouble());
            amount(record->transparency, "TransparentColor", "TransparencyFactor");
            amount(record->selfIllumination, "EmissiveColor", "EmissiveFactor");
        }
        record->shading = 3;
        record->twoSided = 1;
    }

    // A textured face group needs a record of its own, so its name is made from the mesh counter
    // and the indexes: mesh 2 with material 0 and texture 1 gives "2.Mat0Tex1", and with textures
    // 1 and 3 "2.Mat0T1T3". The counter keeps equal indexes in different meshes apart. Untextured
    // faces use the material's own name.
    char name[48];
    if (!tex1)
        std::snprintf(name, sizeof name, "%s", material ? material->GetName() : "");
    else if (!tex2)
        std::snprintf(name, sizeof name, "%d.Mat%dTex%d", static_cast<int>(mMeshCounter), m, t1);
    else
        std::snprintf(name, sizeof name, "%d.Mat%dT%dT%d", static_cast<int>(mMeshCounter), m, t1, t2);
    detail3ds::CopyName(record->name, 16, name);

    if (tex1) {
        // The record's name must be set by now, since MapName quotes it in its notice.
        const KrzString mapName = MapName(tex1, record->name);
        detail3ds::CopyName(record->textureMap.name, sizeof record->textureMap.name, mapName.Text());
        record->textureMap.amount = 1.0f;
        Place(record->textureMap, tex1);
    }
    if (tex2) {
        const KrzString mapName = MapName(tex2, record->name);
        detail3ds::CopyName(record->texture2Map.name, sizeof record->texture2Map.name, mapName.Text());
        const double alpha = tex2->TextureAlpha.GetDouble();
        // Blend mode 1 halves the second map's amount, so an alpha of 0.8 is stored as 0.4.
        record->texture2Map.amount = static_cast<float>(tex2->GetBlendMode() == 1 ? alpha / 2.0 : alpha);
        Place(record->texture2Map, tex2);
    }
    return true;
}

} // namespace krzsdk
