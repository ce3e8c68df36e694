// Materials, effects and images: one "material" and one "effect" per surface material, one
// "image" per file texture, and the "texture" references that put the images into the effects.
#include "formats/collada/KrzColladaWriter.h"

#include "formats/collada/KrzColladaWriterInternal.h"
#include "foundation/KrzPath.h"
#include "foundation/detail/KrzPointerSet.h"
#include "geometry/KrzLayer.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"

#include <cstring>

namespace krzsdk {

using namespace KrzColladaUtils;

namespace {

// libxml2 takes its text as unsigned UTF-8 bytes. The cast converts nothing and copies nothing, so
// the text must already be UTF-8 and must live until the libxml2 call returns.
const xmlChar* Xml(const char* text) noexcept
{
    return reinterpret_cast<const xmlChar*>(text);
}

// A missing id gives null, so callers can test and fetch in one step. The id maps are filled only
// with elements that were really made, which keeps null free to mean "not written yet".
xmlNodePtr Find(const KrzMap<KrzString, xmlNodePtr>& ids, const KrzString& id) noexcept
{
    auto* found = ids.Find(id);
    return found ? found->element.value : nullptr;
}

// A property of the wrong type is treated like a missing one. Callers therefore need only the
// IsValid test before they read the value with the getter of the type they asked for.
KrzProperty Typed(const KrzObject* material, const char* name, KrzTypeCode type) noexcept
{
    const KrzProperty property = material->FindProperty(name);
    return property.IsValid() && property.GetType() == type ? property : KrzProperty();
}

// The language must match "CGFX" exactly, including case. A null implementation or an invalid
// language property answers false, so callers may pass the result of a lookup unchecked.
bool IsCgfx(const KrzImplementation* implementation) noexcept
{
    return implementation && implementation->ShaderLanguage.IsValid() &&
           implementation->ShaderLanguage.GetString() == "CGFX";
}

// A colour channel of a material of another class: its colour times its factor (1 without one),
// the grey of the factor without a colour, black without either.
void ColorRule(const KrzObject* material, const char* colorName, const char* factorName, double out[3]) noexcept
{
    const KrzProperty color = Typed(material, colorName, KrzTypeCode::Vector);
    const KrzProperty factorProperty = Typed(material, factorName, KrzTypeCode::Number);
    // The default of 1 leaves a colour without a factor unchanged. Colour (0.5, 0.2, 1) with
    // factor 0.5 gives (0.25, 0.1, 0.5).
    const double factor = factorProperty.IsValid() ? factorProperty.GetDouble() : 1.0;
    if (color.IsValid()) {
        const KrzVectorTemplate3<double> value = color.GetVector();
        for (int i = 0; i < 3; ++i) out[i] = value[i] * factor;
        return;
    }
    // The validity test is repeated because `factor` is 1 when the property is absent, which would
    // turn a channel with neither property white instead of black. A lone factor of 0.3 gives
    // (0.3, 0.3, 0.3).
    const double grey = factorProperty.IsValid() ? factor : 0.0;
    for (int i = 0; i < 3; ++i) out[i] = grey;
}

void WriteColorChannel(xmlNodePtr shading, const char* channel, const double color[3]) noexcept
{
    WriteColorParameter(shading, channel, color[0], color[1], color[2]);
}

// Reads both properties without a validity test, unlike ColorRule. It is meant for the built-in
// members of the Lambert and Phong classes, not for properties looked up by name.
void WriteProductChannel(xmlNodePtr shading, const char* channel, const KrzProperty& color,
                         const KrzProperty& factor) noexcept
{
    const KrzVectorTemplate3<double> value = color.GetVector();
    const double f = factor.GetDouble();
    WriteColorParameter(shading, channel, value[0] * f, value[1] * f, value[2] * f);
}

void WriteTransparent(xmlNodePtr shading, const KrzProperty& color) noexcept
{
    const KrzVectorTemplate3<double> value = color.GetVector();
    xmlNodePtr transparent = WriteColorParameter(shading, "transparent", value[0], value[1], value[2]);
    // In RGB_ZERO mode COLLADA reads a black transparent colour as fully opaque and a white one as
    // fully transparent, so the colour is written as it stands and not inverted.
    SetElementAttribute(transparent, "opaque", "RGB_ZERO");
}

// The channels of a material of its own class (Phong and Lambert).
void WriteClassChannels(xmlNodePtr shading, KrzSurfaceMaterial* material, bool phong) noexcept
{
    // The Lambert cast is made for Phong materials too, so it relies on the Phong class deriving
    // from the Lambert one. The calls below follow the channel order that AddChannel's tables also
    // use; keep the two in step when adding a channel.
    auto* lambert = static_cast<KrzSurfaceLambert*>(material);
    WriteProductChannel(shading, "emission", lambert->EmissiveColor, lambert->EmissiveFactor);
    WriteProductChannel(shading, "ambient", lambert->AmbientColor, lambert->AmbientFactor);
    WriteProductChannel(shading, "diffuse", lambert->DiffuseColor, lambert->DiffuseFactor);
    if (phong) {
        auto* surface = static_cast<KrzSurfacePhong*>(material);
        WriteProductChannel(shading, "specular", surface->SpecularColor, surface->SpecularFactor);
        WriteFloatParameter(shading, "shininess", surface->ShininessExponent.GetDouble());
        const KrzVectorTemplate3<double> reflection = surface->ReflectionColor.GetVector();
        WriteColorParameter(shading, "reflective", reflection[0], reflection[1], reflection[2]);
        WriteFloatParameter(shading, "reflectivity", surface->ReflectionFactor.GetDouble());
    }
    WriteTransparent(shading, lambert->TransparentColor);
    WriteFloatParameter(shading, "transparency", lambert->TransparencyFactor.GetDouble());
}

// The optional channels of a material of another class, each only when its property exists.
void WriteOptionalChannels(xmlNodePtr shading, const KrzSurfaceMaterial* material, bool withShininess) noexcept
{
    // The flag governs the reflective colour as well as the shininess. The constant shading passes
    // false and gets neither, while reflectivity and the two transparency channels are written for
    // every shading that comes here.
    if (withShininess) {
        const KrzProperty shininess = Typed(material, "ShininessExponent", KrzTypeCode::Number);
        if (shininess.IsValid()) WriteFloatParameter(shading, "shininess", shininess.GetDouble());
        const KrzProperty reflective = Typed(material, "ReflectionColor", KrzTypeCode::Vector);
        if (reflective.IsValid()) {
            const KrzVectorTemplate3<double> value = reflective.GetVector();
            WriteColorParameter(shading, "reflective", value[0], value[1], value[2]);
        }
    }
    const KrzProperty reflectivity = Typed(material, "ReflectionFactor", KrzTypeCode::Number);
    if (reflectivity.IsValid()) WriteFloatParameter(shading, "reflectivity", reflectivity.GetDouble());
    const KrzProperty transparent = Typed(material, "TransparentColor", KrzTypeCode::Vector);
    if (transparent.IsValid()) WriteTransparent(shading, transparent);
    const KrzProperty transparency = Typed(material, "TransparencyFactor", KrzTypeCode::Number);
    if (transparency.IsValid()) WriteFloatParameter(shading, "transparency", transparency.GetDouble());
}

// The channel element of a shading element, made in the place the document's order gives it;
// null for a channel that the shading does not have (specular on a lambert).
xmlNodePtr AddChannel(xmlNodePtr shading, const char* channel) noexcept
{
    // Blinn shadings use this table too, since only "lambert" is told apart below. The lengths 10
    // and 8 in `count` are written by hand and must follow any change to the two tables.
    static const char* const kPhong[] = {"emission",   "ambient",      "diffuse",     "specular",     "shininess",
                                         "reflective", "reflectivity", "transparent", "transparency", "index_of_refraction"};
    static const char* const kLambert[] = {"emission",    "ambient",      "diffuse",            "reflective", "reflectivity",
                                           "transparent", "transparency", "index_of_refraction"};
    const bool lambert = ElementNameIs(shading, "lambert");
    const char* const* order = lambert ? kLambert : kPhong;
    const int count = lambert ? 8 : 10;
    int position = -1;
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(order[i], channel) == 0) position = i;
    }
    // A lambert asked for "specular" ends here. The caller turns the null into a warning and goes
    // on with the export.
    if (position < 0) return nullptr;
    // Looks for the first child that belongs after the new channel and inserts in front of it.
    // With "reflective" (3) on a lambert holding emission, ambient, diffuse, transparent and
    // transparency, the first three do not match, "transparent" (5) does, and the new element
    // lands before it. The channel must not exist yet, or a second one is made; AddTextureToEffect
    // checks that first.
    for (xmlNodePtr child = FirstChildElement(shading); child; child = NextSiblingElement(child)) {
        for (int i = position + 1; i < count; ++i) {
            if (!ElementNameIs(child, order[i])) continue;
            xmlNodePtr made = xmlNewNode(nullptr, Xml(channel));
            // A node that could not be linked still belongs to this function, so it is freed here
            // and the caller sees null.
            if (made && !xmlAddPrevSibling(child, made)) {
                xmlFreeNode(made);
                made = nullptr;
            }
            return made;
        }
    }
    // No later channel is present, so the end of the shading is the right place.
    return AddElement(shading, channel);
}

// The effect channel n's texture layer element kind.
int ChannelKind(int n) noexcept
{
    // The order must match the names in ChannelName: WriteMeshTextures uses the same n for the
    // layer element it reads and for the effect channel it fills. Swapping entries in one table
    // alone would put, say, diffuse textures into the ambient channel.
    static const int kKinds[6] = {
        static_cast<int>(KrzLayerElementKind::TextureAmbient),   static_cast<int>(KrzLayerElementKind::TextureDiffuse),
        static_cast<int>(KrzLayerElementKind::TextureEmissive),  static_cast<int>(KrzLayerElementKind::TextureReflection),
        static_cast<int>(KrzLayerElementKind::TextureSpecular),  static_cast<int>(KrzLayerElementKind::TextureTransparency),
    };
    return n >= 0 && n < 6 ? kKinds[n] : 0;
}

} // namespace

const char* KrzColladaWriter::ChannelName(int channel) noexcept
{
    static const char* const kNames[6] = {"ambient", "diffuse", "emission", "reflective", "specular", "transparent"};
    // Numbers outside 0 to 5 give a name that is in neither of AddChannel's tables, so no channel
    // element can be made from it.
    return channel >= 0 && channel < 6 ? kNames[channel] : "INVALID";
}

// ---------------------------------------------------------------------------------------------
// Materials and effects

xmlNodePtr KrzColladaWriter::WriteMaterial(KrzSurfaceMaterial* material) noexcept
{
    if (!material) return nullptr;
    const KrzString name = material->GetName();
    const KrzString id = MaterialId(name.Text());
    // A material used by several textures or meshes comes through here repeatedly. The known
    // element is returned at once, and neither its parameters nor its effect is written again.
    if (xmlNodePtr known = Find(mMaterialIds, id)) return known;
    xmlNodePtr library = Library(mLibraryMaterials, "library_materials");
    xmlNodePtr element = AddElement(library, "material");
    if (!element) return nullptr;
    SetElementAttribute(element, "id", id.Text());
    SetElementAttribute(element, "name", name.Text());
    mMaterialIds.Insert(id, element);
    xmlNodePtr instance = AddElement(element, "instance_effect");
    // The reference is built from the same "effect" prefix and "-fx" name that WriteEffect uses
    // for the effect's id. AddTextureToEffect later follows this url to find the effect, so both
    // places must change together.
    SetElementAttribute(instance, "url", MakeIdReference(mIds.ForName("effect", nullptr, (name + "-fx").Text()).Text()).Text());

    // The first connected implementation is used here, while WriteEffect asks for the default
    // implementation. Each entry of the root binding table becomes one "setparam": the entry's
    // source names the material property to read, its destination the shader parameter to set.
    auto* implementation = static_cast<KrzImplementation*>(material->GetDstObject(KrzImplementation::ClassId, 0));
    if (IsCgfx(implementation)) {
        if (KrzBindingTable* table = implementation->GetRootBindingTable()) {
            const std::uint64_t entries = table->GetEntryCount();
            for (std::uint64_t i = 0; i < entries; ++i) {
                const KrzBindingRecord* entry = table->GetEntryOrNull(i);
                if (!entry) continue;
                const KrzProperty property = material->FindPropertyHierarchical(entry->GetSource(), true);
                xmlNodePtr setparam = AddElement(instance, "setparam");
                SetElementAttribute(setparam, "ref", entry->GetDestination());
                WriteParamValue(property, setparam);
            }
        }
    }
    WriteEffect(material, (name + "-fx").Text());
    return element;
}

xmlNodePtr KrzColladaWriter::WriteEffect(KrzSurfaceMaterial* material, const char* effectId) noexcept
{
    if (!material || !effectId) return nullptr;
    // The id is made from the passed text in the same way as in WriteMaterial, so the key stored
    // in mEffectIds equals the material's url without its leading mark.
    const KrzString id = mIds.ForName("effect", nullptr, effectId);
    if (xmlNodePtr known = Find(mEffectIds, id)) return known;
    xmlNodePtr library = Library(mLibraryEffects, "library_effects");
    xmlNodePtr effect = AddElement(library, "effect");
    if (!effect) return nullptr;
    SetElementAttribute(effect, "id", id.Text());
    SetElementAttribute(effect, "name", material->GetName());
    // Registered before the channels are written, so every return below leaves an effect that
    // AddTextureToEffect can find.
    mEffectIds.Insert(id, effect);
    xmlNodePtr technique = AddElement(AddElement(effect, "profile_COMMON"), "technique");
    SetElementAttribute(technique, "sid", "standard");

    // Materials of the two built-in classes are read through their typed members. Any other class
    // goes on below, where the channels come from properties looked up by name and the shading
    // from ShadingModel.
    const KrzClassInfo kind = material->GetClassInfo();
    if (kind.Is(KrzSurfacePhong::ClassId) || kind.Is(KrzSurfaceLambert::ClassId)) {
        // Phong is tested on its own because a class check for Lambert may also accept a Phong,
        // and the answer decides whether the specular and reflection channels are read.
        const bool phong = kind.Is(KrzSurfacePhong::ClassId);
        WriteClassChannels(AddElement(technique, phong ? "phong" : "lambert"), material, phong);
        return effect;
    }
    const KrzString model = material->ShadingModel.IsValid() ? material->ShadingModel.GetString() : KrzString();
    KrzImplementation* implementation = material->GetDefaultImplementation();
    double color[3];
    if (model == "constant") {
        xmlNodePtr shading = AddElement(technique, "constant");
        ColorRule(material, "EmissiveColor", "EmissiveFactor", color);
        WriteColorChannel(shading, "emission", color);
        WriteOptionalChannels(shading, material, false);
        return effect;
    }
    // The order of the tests matters: "constant" has already returned and "blinn" is excluded, so
    // those two models keep their plain shading even with a CGFX implementation. Only the
    // remaining models are written as a shader import.
    if (model != "blinn" && IsCgfx(implementation)) {
        // The common technique needs a shading element of some kind, so an empty "constant" stands
        // in while the real shader is named under "extra". AddTextureToEffect does not look for
        // "constant", so textures aimed at such an effect are skipped with a warning.
        AddElement(technique, "constant");
        xmlNodePtr extra = AddElement(effect, "extra");
        SetElementAttribute(extra, "type", "import");
        xmlNodePtr importTechnique = AddElement(extra, "technique");
        SetElementAttribute(importTechnique, "profile", "NVIDIA_FXCOMPOSER");
        xmlNodePtr import = AddElement(importTechnique, "import");
        KrzString url;
        if (KrzBindingTable* table = implementation->GetRootBindingTable()) {
            // The absolute address is preferred, and the relative one serves only when the
            // absolute one is empty. The import's profile below is taken from the extension of
            // whichever was chosen.
            url = table->DescAbsoluteURL.GetString();
            if (url.IsEmpty()) url = table->DescRelativeURL.GetString();
        }
        SetElementAttribute(import, "url", url.Text());
        SetElementAttribute(import, "compiler_options", "");
        SetElementAttribute(import, "profile", KrzPathGetExtension(url.Text()).Text());
        return effect;
    }
    // Every model other than "blinn" that gets this far, including a missing one, is written as
    // phong. The four colour channels are always written, black if need be; the optional ones only
    // where their property exists.
    xmlNodePtr shading = AddElement(technique, model == "blinn" ? "blinn" : "phong");
    static const char* const kChannels[4][3] = {{"emission", "EmissiveColor", "EmissiveFactor"},
                                                {"ambient", "AmbientColor", "AmbientFactor"},
                                                {"diffuse", "DiffuseColor", "DiffuseFactor"},
                                                {"specular", "SpecularColor", "SpecularFactor"}};
    for (const auto& channel : kChannels) {
        ColorRule(material, channel[1], channel[2], color);
        WriteColorChannel(shading, channel[0], color);
    }
    WriteOptionalChannels(shading, material, true);
    return effect;
}

void KrzColladaWriter::WriteParamValue(const KrzProperty& property, xmlNodePtr setparam) noexcept
{
    if (!property.IsValid() || !setparam) return;
    // A connected file texture takes precedence over the property's own value. Only the first one
    // found is written; sources of other classes are passed over, and if none is left the value is
    // written by its type.
    for (int i = 0; i < property.GetSourceObjectCountAny(); ++i) {
        KrzObject* source = property.GetSourceObjectAt(i);
        if (!source || !source->GetClassInfo().Is(KrzFileTexture::ClassId)) continue;
        xmlNodePtr surface = AddElement(setparam, "surface");
        SetElementAttribute(surface, "type", "2D");
        // WriteImage adds the image to the library if it is not there yet and returns its id,
        // which is what "init_from" must hold.
        AddElement(surface, "init_from", WriteImage(static_cast<KrzFileTexture*>(source)).Text());
        return;
    }
    switch (property.GetType()) {
    case KrzTypeCode::Integer:
        AddElement(setparam, "int", FormatInt(property.GetInt()).Text());
        break;
    case KrzTypeCode::Vector: {
        const KrzVectorTemplate3<double> value = property.GetVector();
        const double values[3] = {value[0], value[1], value[2]};
        AddElement(setparam, "float3", FormatDoubles(values, 3).Text());
        break;
    }
    case KrzTypeCode::Float:
        AddElement(setparam, "float", FormatDouble(property.GetFloat()).Text());
        break;
    case KrzTypeCode::Matrix:
        AddElement(setparam, "float4x4", FormatMatrix(KrzMatrix(property.GetMatrix())).Text());
        break;
    case KrzTypeCode::KString:
        AddElement(setparam, "string", property.GetString().Text());
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Images and textures

KrzString KrzColladaWriter::WriteImage(KrzFileTexture* texture) noexcept
{
    if (!texture) return KrzString();
    const KrzString name = texture->GetName();
    // A texture named "wood" asks for an id from "wood-image". The id is returned for a known
    // image as well, so callers can use the result as a reference without knowing who wrote the
    // image first.
    const KrzString id = mIds.ForName("image", nullptr, (name + "-" + "image").Text());
    if (Find(mImageIds, id)) return id;
    xmlNodePtr image = AddElement(Library(mLibraryImages, "library_images"), "image");
    if (!image) return id;
    SetElementAttribute(image, "id", id.Text());
    SetElementAttribute(image, "name", name.Text());
    mImageIds.Insert(id, image);
    KrzString path = texture->GetFileName();
    // Turns the old drive notation into the usual one: "C|/maps/wood.png" becomes
    // "C:/maps/wood.png". Only the first bar is replaced, and it must be done before the path is
    // escaped.
    const int bar = path.Find('|');
    if (bar >= 0) path.CharAt(bar) = ':';
    // A URI: blanks, "#", "%" and bytes beyond ASCII in the path are escaped.
    AddElement(image, "init_from", (KrzString("file://") + UriPath(path.Text())).Text());
    return id;
}

// For each texture of each layer and channel, writes the image, collects the materials that use
// the texture and adds a reference to each material's effect. Textures of the wrong class and
// unsupported mappings only warn. False is returned when no material can be found, a material
// cannot be written or AddTextureToEffect fails, and what was written before that stays in the
// document.
bool KrzColladaWriter::WriteMeshTextures(KrzMesh* mesh) noexcept
{
    if (!mesh) return true;
    // Only the mesh's first node is consulted for materials and named in messages. A mesh without
    // a node is still handled, so the code below tests `node` before using it.
    KrzNode* node = mesh->GetNode(0);
    const KrzString meshTail = node ? KrzString(" in mesh for node ") + node->GetName() + "." : KrzString();
    KrzScene* scene = mScene ? mScene : mesh->GetScene();
    for (int j = 0; j < mesh->LayerCount(); ++j) {
        KrzLayer* layer = mesh->LayerAt(j);
        if (!layer) continue;
        for (int n = 0; n < 6; ++n) {
            KrzLayerElementTexture* element = layer->GetTextureElement(ChannelKind(n));
            if (!element) continue;
            const char* channel = ChannelName(n);
            const bool byIndex = element->GetReferenceMode() == KrzReferenceMode::Index;
            // In Index mode the candidates are all textures of the scene, otherwise the entries of
            // the element's direct array. In both cases i is the number that the element's index
            // array refers to, which the polygon filter below depends on. A missing scene or array
            // gives a count of 0.
            const int textureCount = byIndex ? (scene ? scene->GetTextureCount() : 0)
                                             : (element->GetDirectArray() ? element->GetDirectArray()->Count() : 0);
            for (int i = 0; i < textureCount; ++i) {
                KrzTexture* texture = byIndex ? scene->GetTexture(i) : element->GetDirectArray()->GetAt(i);
                if (!texture || !texture->GetClassInfo().Is(KrzFileTexture::ClassId)) {
                    ReportWarning((KrzString("Could not find texture ") + FormatInt(i) + " of layer " + FormatInt(j) +
                                   meshTail)
                                      .Text());
                    continue;
                }
                auto* file = static_cast<KrzFileTexture*>(texture);
                // The image goes into the library before any material is chosen, because its id is
                // needed for the sampler and surface names in every effect.
                const KrzString imageId = WriteImage(file);
                KrzArray<KrzSurfaceMaterial*> materials;
                // Supplies a material for a texture that has none of its own, named for example
                // "wood-diffuse-Material". A new one is added to the node, so the write changes
                // the scene, and a later pass over the same texture and channel finds it by name
                // instead of making another.
                auto textureMaterial = [&]() {
                    const KrzString materialName = KrzString(texture->GetName()) + "-" + channel + "-Material";
                    const int known = node ? node->GetMaterialIndex(materialName.Text()) : -1;
                    KrzSurfaceMaterial* made = known >= 0 ? node->GetMaterial(known) : nullptr;
                    if (!made) {
                        made = scene ? KrzSurfaceMaterial::Create(scene, materialName.Text())
                                     : KrzSurfaceMaterial::Create(GetManager(), materialName.Text());
                        if (made && node) node->AddMaterial(made);
                    }
                    if (made) materials.Add(made);
                };
                const KrzLayerElementMaterial* materialElement = nullptr;
                // The search starts at the texture's own layer and goes down to layer 0, taking
                // the nearest material element. A texture on layer 2 with materials only on layer
                // 0 looks at 2, then 1, then 0.
                for (int l = j; l >= 0 && !materialElement; --l) {
                    if (const KrzLayer* candidate = mesh->LayerAt(l)) materialElement = candidate->GetMaterialElement();
                }
                // Counted again for each texture, since textureMaterial may have added materials
                // to the node for an earlier one. A missing node counts as 0.
                const int nodeMaterials = node ? node->GetMaterialCount() : 0;
                // Index arrays come from the scene and may hold -1 or numbers past the end. Both
                // lookups answer null for those, and the callers drop null materials.
                auto nodeMaterial = [&](std::int64_t index) -> KrzSurfaceMaterial* {
                    return node && index >= 0 && index < nodeMaterials ? node->GetMaterial(static_cast<int>(index)) : nullptr;
                };
                auto sceneMaterial = [&](std::int64_t index) -> KrzSurfaceMaterial* {
                    return scene && index >= 0 && index < scene->GetMaterialCount()
                               ? scene->GetMaterial(static_cast<int>(index))
                               : nullptr;
                };
                if (!file->UseMaterial.GetBool() || !materialElement) {
                    textureMaterial();
                } else {
                    // The view holds the read lock until this block ends, so materialAt must not
                    // be used after it. A missing array, or one whose elements are not 32 bits
                    // wide, yields -1 for every position, which the lookups turn into null.
                    detail::ArrayView<std::int32_t> materialIndices(materialElement->GetIndexArray());
                    const KrzReferenceMode reference = materialElement->GetReferenceMode();
                    const KrzMappingMode mapping = materialElement->GetMappingMode();
                    // Direct takes the position itself as the node's material number.
                    // IndexToDirect goes through the index array: with indices {2, 0, 2}, position
                    // 2 gives entry 2 and so the node's material 2. Any other mode uses the entry
                    // as a number in the scene's material list.
                    auto materialAt = [&](std::int64_t p) -> KrzSurfaceMaterial* {
                        if (reference == KrzReferenceMode::Direct) return nodeMaterial(p);
                        const std::int32_t entry = materialIndices.At(p, -1);
                        if (reference == KrzReferenceMode::IndexToDirect) return nodeMaterial(entry);
                        return sceneMaterial(entry);
                    };
                    if (element->GetMappingMode() == KrzMappingMode::AllSame || mapping == KrzMappingMode::AllSame) {
                        KrzSurfaceMaterial* material = nullptr;
                        if (reference == KrzReferenceMode::Index && nodeMaterials == 0) {
                            material = nodeMaterial(materialIndices.At(0, -1));
                        } else {
                            material = materialAt(0);
                        }
                        if (material) materials.Add(material);
                    } else if (mapping == KrzMappingMode::ByPolygon) {
                        detail::ArrayView<std::int32_t> textureIndices(element->GetIndexArray());
                        const bool direct = element->GetReferenceMode() == KrzReferenceMode::Direct;
                        // A material met again adds nothing more: its texture is written once per
                        // effect channel.
                        detail::KrzPointerSet seen;
                        for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
                            // Keeps the polygons that show texture i. With texture indices {0, 1,
                            // 1} and i = 1, polygons 1 and 2 pass. Positions past the array read
                            // as -1, which never equals i.
                            if (!direct && textureIndices.At(p, -1) != i) continue;
                            KrzSurfaceMaterial* material = materialAt(p);
                            if (material && seen.Insert(material)) materials.Add(material);
                        }
                    } else {
                        ReportWarning((KrzString("Mapping mode not supported for textures: ") +
                                       FormatInt(static_cast<std::int32_t>(element->GetMappingMode())))
                                          .Text());
                        // The count is also 0 when there is no node, so this return protects the
                        // use of `node` below. With at least one material the export goes on with
                        // the node's first.
                        if (nodeMaterials == 0) {
                            ReportError((KrzString("Could not find a material to export the texture ") + FormatInt(i) +
                                         " of layer " + FormatInt(j) +
                                         (node ? KrzString(" in mesh ") + node->GetName() + "." : KrzString()))
                                            .Text());
                            return false;
                        }
                        materials.Add(node->GetMaterial(0));
                    }
                }
                // Runs after the lock on the material indices has been released. WriteMaterial
                // also creates the effect, so it must come before AddTextureToEffect, which only
                // looks effects up.
                for (KrzSurfaceMaterial* material : materials) {
                    xmlNodePtr entry = WriteMaterial(material);
                    if (!entry) return false;
                    // The result is kept in mOk as well as returned, so the writer's own state
                    // records the failure too.
                    mOk = AddTextureToEffect(entry, texture, imageId.Text(), j, n);
                    if (!mOk) return false;
                }
            }
        }
    }
    return true;
}

// Follows the written document from the material's "instance_effect" to the effect, its common
// profile, technique, shading and channel, then places the texture there. A broken link between
// material and effect is an error and returns false. An effect without a place for the texture
// only warns and returns true, so one unusual effect does not end the export.
bool KrzColladaWriter::AddTextureToEffect(xmlNodePtr material, KrzTexture* texture, const char* imageId, int set,
                                          int channel) noexcept
{
    const char* channelName = ChannelName(channel);
    const KrzString tail = KrzString(" Could not export texture ") + (imageId ? imageId : "") + ".";
    xmlNodePtr instance = FindChildElement(material, "instance_effect");
    if (!instance) {
        KrzString elementName;
        GetElementName(material, elementName);
        ReportError((KrzString("could not find instance effect in material node ") + elementName + "." + tail).Text());
        return false;
    }
    const KrzString url = GetAttribute(instance, "url");
    // Drops the first character, the "#" of a local reference, because mEffectIds is keyed by the
    // bare id: "#wood-fx" is looked up as "wood-fx". An empty url is passed on uncut.
    xmlNodePtr effect = Find(mEffectIds, url.IsEmpty() ? url : url.SubstringFrom(1));
    if (!effect) {
        ReportError((KrzString("could not find library effect ") + url + "." + tail).Text());
        return false;
    }
    xmlNodePtr common = FindChildElement(effect, "profile_COMMON");
    if (!common) {
        ReportWarning((KrzString("Could not find common profile in library effect ") + url + "." + tail).Text());
        return true;
    }
    xmlNodePtr technique = FindChildElement(common, "technique");
    if (!technique) {
        ReportWarning((KrzString("Could not find technique in library effect ") + url + "." + tail).Text());
        return true;
    }
    xmlNodePtr shading = FindChildElement(technique, "phong");
    if (!shading) shading = FindChildElement(technique, "lambert");
    if (!shading) shading = FindChildElement(technique, "blinn");
    if (!shading) {
        ReportWarning((KrzString("Could not find phong node in library effect ") + url + "." + tail).Text());
        return true;
    }
    xmlNodePtr slot = FindChildElement(shading, channelName);
    // The effect may lack the channel, as a lambert lacks "reflective" until a texture needs it.
    // AddChannel then makes it in its proper place, or returns null if the shading cannot have it.
    if (!slot) slot = AddChannel(shading, channelName);
    if (!slot) {
        ReportWarning((KrzString("The shading of library effect ") + url + " has no channel " + channelName + "." + tail).Text());
        return true;
    }
    // A texture names a sampler of the effect, which reads a surface made from the image.
    const KrzString image(imageId ? imageId : "");
    const KrzString surfaceSid = image + "-surface";
    const KrzString samplerSid = image + "-sampler";
    // The sampler's sid stands for the pair, which is made once per image and effect. For
    // "wood-image" the names are "wood-image-surface" and "wood-image-sampler"; a second channel
    // with the same image reuses them.
    if (!FindChildByAttribute(common, "sid", samplerSid.Text(), "")) {
        xmlNodePtr surface = xmlNewNode(nullptr, Xml("newparam"));
        xmlNodePtr sampler = xmlNewNode(nullptr, Xml("newparam"));
        // COLLADA wants "newparam" elements ahead of the technique, so both are inserted before
        // it, the surface first because the sampler refers to it. On failure a surface without a
        // parent was never linked and is freed here; the sampler is not linked yet at this point,
        // so it is always freed.
        if (!surface || !sampler || !xmlAddPrevSibling(technique, surface)) {
            if (surface && !surface->parent) xmlFreeNode(surface);
            if (sampler) xmlFreeNode(sampler);
            return true;
        }
        if (!xmlAddPrevSibling(technique, sampler)) {
            xmlFreeNode(sampler);
            return true;
        }
        SetElementAttribute(surface, "sid", surfaceSid.Text());
        xmlNodePtr surfaceElement = AddElement(surface, "surface");
        SetElementAttribute(surfaceElement, "type", "2D");
        AddElement(surfaceElement, "init_from", image.Text());
        SetElementAttribute(sampler, "sid", samplerSid.Text());
        AddElement(AddElement(sampler, "sampler2D"), "source", surfaceSid.Text());
    }
    // The same texture can reach a channel more than once, for instance through two meshes that
    // share a material. A reference to the same sampler is enough, and nothing is added.
    for (xmlNodePtr child = FindChildElement(slot, "texture"); child; child = FindChildElement(slot, "texture", child)) {
        if (AttributeEquals(child, "texture", samplerSid.Text())) return true;
    }
    xmlNodePtr reference = WriteTextureElement(texture, samplerSid.Text(), set);
    // xmlAddChild takes ownership only when it succeeds; otherwise the element is still ours to
    // free.
    if (reference && !xmlAddChild(slot, reference)) xmlFreeNode(reference);
    // A channel holds either a colour or a texture, so the colour written with the effect gives
    // way. It must be unlinked first, because xmlFreeNode does not repair the links of the parent
    // and siblings.
    if (xmlNodePtr color = FindChildElement(slot, "color")) {
        xmlUnlinkNode(color);
        xmlFreeNode(color);
    }
    return true;
}

// The element is returned unlinked and belongs to the caller, who must attach or free it.
// AddTextureToEffect passes the sampler's sid as `imageId`, since a "texture" attribute names a
// sampler and not the image.
xmlNodePtr KrzColladaWriter::WriteTextureElement(KrzTexture* texture, const char* imageId, int set) noexcept
{
    xmlNodePtr element = xmlNewNode(nullptr, Xml("texture"));
    if (!element) return nullptr;
    const KrzString setText = FormatInt(set);
    SetElementAttribute(element, "texture", imageId ? imageId : "");
    // The layer number is the set: layer 1 gives "CHANNEL1" here and the sids "wrapU1" and
    // "wrapV1" below.
    SetElementAttribute(element, "texcoord", (KrzString("CHANNEL") + setText).Text());
    xmlNodePtr technique = AddElement(AddElement(element, "extra"), "technique");
    SetElementAttribute(technique, "profile", "QUILLAN");
    // Only the enum value 1 is written as FALSE. Every other value, and a missing texture, counts
    // as wrapping and gives TRUE.
    const bool clampU = texture && texture->WrapModeU.GetEnum() == 1;
    const bool clampV = texture && texture->WrapModeV.GetEnum() == 1;
    SetElementAttribute(AddElement(technique, "wrapU", clampU ? "FALSE" : "TRUE"), "sid", (KrzString("wrapU") + setText).Text());
    SetElementAttribute(AddElement(technique, "wrapV", clampV ? "FALSE" : "TRUE"), "sid", (KrzString("wrapV") + setText).Text());
    // Blend mode 0 or a missing texture is written as NONE; all other modes are folded into ADD.
    const bool none = !texture || texture->CurrentTextureBlendMode.GetEnum() == 0;
    AddElement(technique, "blend_mode", none ? "NONE" : "ADD");
    return element;
}

} // namespace krzsdk
