// The version 5 writer's services: the animated-channel flags the material and texture records
// of the model walk look up, the combined legacy material values, and the animated-property test.
#include "formats/native5/KrzFormatWriterV5.h"

#include "foundation/KrzColor.h"
#include "foundation/KrzStatus.h"
#include "foundation/KrzTime.h"
#include "foundation/math/KrzGeneralMatrix.h"
#include "foundation/math/KrzMatrix.h"
#include "formats/native6/KrzV6HeaderFields.h"
#include "io/KrzIOBase.h"
#include "io/KrzIOSettings.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "objects/KrzObjectFilter.h"
#include "objects/KrzProperty.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/animation/objects/KrzAnimUtilities.h"
#include "scene/deformation/KrzCharacter.h"
#include "scene/deformation/KrzConstraints.h"
#include "scene/deformation/KrzPose.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzNodeAttribute.h"
#include "scene/scene/KrzSceneObjects.h"
#include "scene/scene/KrzGlobalSettings.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneCameraSettings.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzSceneLightSettings.h"
#include "scene/scene/KrzShading.h"

#include <cstring>

namespace krzsdk {

namespace {

// Stops at the first animated channel. Colours go through here too, so their components are asked
// for as X, Y and Z.
bool AnyChannelAnimated(KrzObject* object, const char* property)
{
    for (const char* channel : {"X", "Y", "Z"}) {
        if (IsPropertyChannelAnimated(object, property, channel)) return true;
    }
    return false;
}

// Passes null in place of a channel name, for properties that hold one value, such as
// TransparencyFactor.
bool SingleChannelAnimated(KrzObject* object, const char* property)
{
    return IsPropertyChannelAnimated(object, property, nullptr);
}

// Multiplies the colour by its factor and leaves the fourth component 0: (0.8, 0.4, 0.2) with a
// factor of 0.5 gives (0.4, 0.2, 0.1, 0). A missing factor counts as 1, a missing colour gives all
// zeros.
KrzVector4 ScaledColour(const KrzObject& object, const char* colourName, const char* factorName)
{
    const KrzProperty colour = object.FindProperty(colourName);
    const KrzProperty factor = object.FindProperty(factorName);
    if (!colour.IsValid()) return KrzVector4(0.0, 0.0, 0.0, 0.0);
    const KrzVectorTemplate3<double> value = colour.GetAs<KrzVectorTemplate3<double>>();
    const double scale = factor.IsValid() ? factor.GetDouble() : 1.0;
    return KrzVector4(value[0] * scale, value[1] * scale, value[2] * scale, 0.0);
}

} // namespace

// --- Channel flags --------------------------------------------------------------------------------------

bool KrzFormatWriterV5::CollectChannelFlags(KrzScene* scene)
{
    // The maps are keyed by object pointer, so entries of an earlier write must go before new ones
    // are added. A null scene therefore leaves both maps empty and still succeeds.
    ClearChannelFlags();
    if (scene == nullptr) return true;
    for (int i = 0; i < scene->GetTextureCount(); ++i) {
        KrzTexture* texture = scene->GetTexture(i);
        if (texture == nullptr) continue;
        // One bit for each animated property: a texture with animated Translation and Scaling gets
        // 1 + 4 = 5. The bit positions must match kNames in TextureAnimatedChannels.
        std::uint64_t flags = 0;
        if (AnyChannelAnimated(texture, "Translation")) flags |= 1u;
        if (AnyChannelAnimated(texture, "Rotation")) flags |= 2u;
        if (AnyChannelAnimated(texture, "Scaling")) flags |= 4u;
        // The alpha a texture carries is its texture-alpha property.
        if (SingleChannelAnimated(texture, texture->TextureAlpha.GetName().Text())) flags |= 8u;
        // Textures with no animated channel are entered as well, with 0. A failed Add makes
        // WriteBody skip the model walk and end the write.
        if (!mTextureFlags.Add(texture, flags)) return false;
    }
    for (int i = 0; i < scene->GetMaterialCount(); ++i) {
        KrzSurfaceMaterial* material = scene->GetMaterial(i);
        if (material == nullptr) continue;
        std::uint64_t flags = 0;
        // Each colour is tried under two property names, and either one being animated sets the
        // bit. The bits are numbered as kOrder in MaterialAnimatedChannels expects them.
        if (AnyChannelAnimated(material, "AmbientColor") || AnyChannelAnimated(material, "Ambient")) flags |= 1u;
        if (AnyChannelAnimated(material, "DiffuseColor") || AnyChannelAnimated(material, "Diffuse")) flags |= 2u;
        if (AnyChannelAnimated(material, "SpecularColor") || AnyChannelAnimated(material, "Specular")) flags |= 4u;
        if (AnyChannelAnimated(material, "EmissiveColor") || AnyChannelAnimated(material, "Emissive")) flags |= 8u;
        // The single-valued channels are those of the properties the record's values come from.
        if (SingleChannelAnimated(material, "TransparencyFactor")) flags |= 16u;
        if (SingleChannelAnimated(material, "ShininessExponent")) flags |= 32u;
        if (SingleChannelAnimated(material, "ReflectionFactor")) flags |= 64u;
        if (!mMaterialFlags.Add(material, flags)) return false;
    }
    return true;
}

// Run at the start of each collection and again by WriteBody once the takes step is past, so no
// object pointers stay behind after a write.
void KrzFormatWriterV5::ClearChannelFlags() noexcept
{
    mTextureFlags.Clear();
    mMaterialFlags.Clear();
}

// Fills `names` from the front and returns how many entries were set; the rest are left untouched,
// so callers must not read past the count. Flags of 5 give "Translation", "Scaling" and a count of
// 2.
int KrzFormatWriterV5::TextureAnimatedChannels(KrzObject* texture, const char* (&names)[4])
{
    const std::uint64_t flags = texture != nullptr ? mTextureFlags.Find(texture) : 0;
    static const char* const kNames[] = {"Translation", "Rotation", "Scaling", "Alpha"};
    int count = 0;
    for (int bit = 0; bit < 4; ++bit) {
        if ((flags & (1u << bit)) != 0) names[count++] = kNames[bit];
    }
    return count;
}

// Same contract as TextureAnimatedChannels: only the first returned count of entries is set. Seven
// slots suffice because kOrder has seven entries.
int KrzFormatWriterV5::MaterialAnimatedChannels(KrzObject* material, const char* (&names)[7])
{
    const std::uint64_t flags = material != nullptr ? mMaterialFlags.Find(material) : 0;
    // Listed in the record's order, not the flag order.
    struct Entry {
        int bit;
        const char* name;
    };
    // Pairs each bit from CollectChannelFlags with its record name; bit 4, set by
    // TransparencyFactor, is listed as "Opacity". Flags of 9 (ambient 1, emissive 8) come out as
    // "Emissive", then "Ambient". Changing a bit there means changing it here.
    static const Entry kOrder[] = {{3, "Emissive"}, {0, "Ambient"},      {1, "Diffuse"},  {2, "Specular"},
                                   {4, "Opacity"},  {6, "Reflectivity"}, {5, "Shininess"}};
    int count = 0;
    for (const Entry& entry : kOrder) {
        if ((flags & (1u << entry.bit)) != 0) names[count++] = entry.name;
    }
    return count;
}

// --- Services -------------------------------------------------------------------------------------------

void KrzFormatWriterV5::GetLegacyMaterialValues(KrzSurfaceMaterial* material, KrzString& shading, KrzVector4& ambient,
                                                KrzVector4& diffuse, KrzVector4& specular, KrzVector4& emissive,
                                                double& shininess, double& opacity, double& reflectivity)
{
    // Every output is set before the null test, so a null material yields black colours, an empty
    // shading name and an opacity of 1.
    const KrzVector4 zero(0.0, 0.0, 0.0, 0.0);
    ambient = diffuse = specular = emissive = zero;
    shininess = 0.0;
    opacity = 1.0;
    reflectivity = 0.0;
    shading = KrzString();
    if (material == nullptr) return;
    const KrzProperty first = material->GetFirstProperty();
    // The material's first property supplies the shading name when it is a string; otherwise the
    // ShadingModel property does.
    shading = first.IsValid() && first.GetType() == KrzTypeCode::KString ? first.GetString() : material->ShadingModel.GetString();
    const bool lambert = material->IsA(KrzSurfaceLambert::ClassId);
    const bool phong = material->IsA(KrzSurfacePhong::ClassId);
    ambient = ScaledColour(*material, "AmbientColor", "AmbientFactor");
    diffuse = ScaledColour(*material, "DiffuseColor", "DiffuseFactor");
    emissive = ScaledColour(*material, "EmissiveColor", "EmissiveFactor");
    // Skipped only for a Lambert material that is not also Phong, which keeps the zero specular
    // set above. Materials of neither class are looked up by property name.
    if (!lambert || phong) specular = ScaledColour(*material, "SpecularColor", "SpecularFactor");
    if (phong) {
        auto* surface = static_cast<KrzSurfacePhong*>(material);
        shininess = surface->ShininessExponent.GetDouble();
        reflectivity = surface->ReflectionFactor.GetDouble();
    } else if (!lambert) {
        const KrzProperty exponent = material->FindProperty("ShininessExponent");
        const KrzProperty reflection = material->FindProperty("ReflectionFactor");
        if (exponent.IsValid()) shininess = exponent.GetDouble();
        if (reflection.IsValid()) reflectivity = reflection.GetDouble();
    }
    const KrzProperty colour = material->FindProperty("TransparentColor");
    const KrzProperty factor = material->FindProperty("TransparencyFactor");
    // Transparency colour is reduced to the mean of its three components, as the record has a
    // single opacity value.
    double mean = 0.0;
    if (colour.IsValid()) {
        const KrzVectorTemplate3<double> value = colour.GetAs<KrzVectorTemplate3<double>>();
        mean = (value[0] + value[1] + value[2]) / 3.0;
    }
    // Opacity is one minus the transparency. A colour of (0.5, 0.25, 0.75) has mean 0.5; with a
    // factor of 0.4 opacity is 1 - 0.5 * 0.4 = 0.8. The factor alone gives 0.6, the colour alone
    // 0.5, and with neither the default of 1 stays.
    if (colour.IsValid() && factor.IsValid()) opacity = 1.0 - mean * factor.GetDouble();
    else if (factor.IsValid()) opacity = 1.0 - factor.GetDouble();
    else if (colour.IsValid()) opacity = 1.0 - mean;
}

// Walks the object's properties and compares data type names exactly, case included. A null object
// or type name gives false.
bool KrzFormatWriterV5::HasAnimatedPropertyOfType(KrzObject* object, const char* dataTypeName)
{
    if (object == nullptr || dataTypeName == nullptr) return false;
    for (KrzProperty property = object->GetFirstProperty(); property.IsValid(); property = object->GetNextProperty(property)) {
        const char* name = KrzDataType(property.GetPropertyDataType()).GetName();
        if (name == nullptr || std::strcmp(name, dataTypeName) != 0) continue;
        // Any curve node of the property counts, whichever stack it belongs to.
        const KrzObjectFilter filter = KrzObjectFilter::ObjectClass(KrzAnimCurveNode::ClassId);
        const int nodes = property.GetSourceObjectCount(filter);
        for (int n = 0; n < nodes; ++n) {
            auto* node = static_cast<KrzAnimCurveNode*>(property.GetSourceObject(filter, n));
            if (node == nullptr) continue;
            for (int c = 0; c < node->GetChannelsCount(); ++c) {
                // A curve node alone is not enough: at least one of its channels must hold a
                // curve. The first one found ends the search.
                if (node->GetCurveCount(c) > 0) return true;
            }
        }
    }
    return false;
}

} // namespace krzsdk
