// Shading networks of material objects made into Lambert and Phong materials with file textures.
#include "components/alembic/KrzAlembicImport.h"

#include "foundation/KrzArray.h"
#include "scene/scene/KrzScene.h"
#include "scene/scene/KrzShading.h"

#include <cmath>
#include <cstring>

namespace krzsdk {

namespace {

// Turns one archive material object into a scene material by walking its shader network in node
// order. KrzAlembicImportMaterial first looks up the object's full name in the caller's map, then
// makes a Lambert or Phong material per shading node and puts the first one into the map. File
// nodes are remembered by index, and a connection to one makes a file texture that is filled and
// then wired to the mapped material. Parameters and connections share PropertyFor, so both go by
// the same names. Parameters have to be set before textures are connected, because a connection to
// the diffuse colour replaces its value.
abc::ISampleSelector NearTime(double time) noexcept
{
    return abc::ISampleSelector(time, abc::ISampleSelector::kNearIndex);
}

// Tells by the class info whether the object is a Phong; PropertyFor relies on this before its
// downcast.
bool IsPhong(const KrzSurfaceLambert* material) noexcept
{
    return material->GetClassInfo().Is(KrzSurfacePhong::ClassId);
}

// The material property an input or parameter name sets; null for an unlisted name and for the
// Phong-only names on a Lambert material. colour tells a colour row from a factor row.
KrzProperty* PropertyFor(KrzSurfaceLambert* material, const char* name, bool& colour) noexcept
{
    KrzSurfacePhong* phong = IsPhong(material) ? static_cast<KrzSurfacePhong*>(material) : nullptr;
    // The flag is set even when null is returned, so callers test the pointer first.
    // KrzAlembicConnectTexture ignores the flag, which lets a texture drive a factor as well as a
    // colour.
    colour = true;
    if (std::strcmp(name, "ambientColor") == 0) return &material->AmbientColor;
    if (std::strcmp(name, "color") == 0) return &material->DiffuseColor;
    if (std::strcmp(name, "transparency") == 0) return &material->TransparentColor;
    if (std::strcmp(name, "incandescence") == 0) return &material->EmissiveColor;
    if (std::strcmp(name, "specularColor") == 0) return phong != nullptr ? &phong->SpecularColor : nullptr;
    colour = false;
    if (std::strcmp(name, "diffuse") == 0) return &material->DiffuseFactor;
    // Both names write the one exponent, so on a node that carries both, the property read last
    // wins.
    if (std::strcmp(name, "cosinePower") == 0 || std::strcmp(name, "eccentricity") == 0)
        return phong != nullptr ? &phong->ShininessExponent : nullptr;
    return nullptr;
}

// Single precision throughout, as the exponent has always been computed.
double EccentricityToExponent(float eccentricity) noexcept
{
    // The test also takes zero and negative values, which powf must not see with a negative power.
    // The float nearest 0.05 lies slightly above the double 0.05 and so goes to the formula.
    if (static_cast<double>(eccentricity) < 0.05) return 300.0;
    const float clamped = eccentricity < 0.5f ? eccentricity : 0.5f;
    // An input of 0.1 gives about 64. Inputs of 0.5 and above, and NaN, use 0.5 and give about
    // 2.15.
    return static_cast<double>(static_cast<float>(0.5f * powf(clamped, -2.106f)));
}

void AppendUtf8(KrzString& out, char32_t c) noexcept
{
    char bytes[4];
    std::size_t n = 0;
    // Surrogates and values past the Unicode range become U+FFFD before the length is chosen, so
    // they take the three-byte branch.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
        bytes[n++] = static_cast<char>(c);
    } else if (c < 0x800) {
        bytes[n++] = static_cast<char>(0xC0 | (c >> 6));
        bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // U+20AC comes out here as E2 82 AC.
        bytes[n++] = static_cast<char>(0xE0 | (c >> 12));
        bytes[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        bytes[n++] = static_cast<char>(0xF0 | (c >> 18));
        bytes[n++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        bytes[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
    }
    out += KrzString(bytes, n);
}

} // namespace

void KrzAlembicSetMaterialParameters(KrzSurfaceLambert* material, const char* /*type*/, const abc::ICompoundProperty& parameters,
                                     double time) noexcept
{
    if (material == nullptr || !parameters.valid()) return;
    for (std::size_t i = 0; i < parameters.getNumProperties(); ++i) {
        const abc::PropertyHeader& header = parameters.getPropertyHeader(i);
        // The reads below copy raw floats into local variables, so scalars of another type are
        // skipped.
        if (header.propertyType != abc::kScalarProperty || header.dataType.getPod() != abc::kFloat32POD) continue;
        const abc::IScalarProperty property(parameters, header.name.Text());
        bool colour = false;
        KrzProperty* target = PropertyFor(material, header.name.Text(), colour);
        if (header.dataType.getExtent() == 3) {
            float rgb[3];
            // The extent must agree with the kind of property: a three-float diffuse or a
            // one-float color is ignored. A failed read leaves the material's value as it was.
            if (target == nullptr || !colour || !property.get(rgb, sizeof rgb, NearTime(time))) continue;
            target->SetVector({rgb[0], rgb[1], rgb[2]});
        } else if (header.dataType.getExtent() == 1) {
            float v = 0.0f;
            if (target == nullptr || colour || !property.get(&v, sizeof v, NearTime(time))) continue;
            // Only eccentricity is converted; cosinePower is stored as the exponent directly.
            target->SetDouble(header.name == "eccentricity" ? EccentricityToExponent(v) : static_cast<double>(v));
        }
    }
}

void KrzAlembicSetFileTextureParameters(KrzFileTexture* texture, const char* type, const abc::ICompoundProperty& parameters,
                                        double time) noexcept
{
    if (texture == nullptr || type == nullptr || std::strcmp(type, "file") != 0 || !parameters.valid()) return;
    for (std::size_t i = 0; i < parameters.getNumProperties(); ++i) {
        const abc::PropertyHeader& header = parameters.getPropertyHeader(i);
        if (header.propertyType != abc::kScalarProperty || header.name != "fileTextureName") continue;
        const abc::IScalarProperty property(parameters, header.name.Text());
        if (header.dataType.getPod() == abc::kStringPOD) {
            abc::StringList strings;
            // Only the first string counts, and an empty sample leaves the file name unset.
            if (property.getStrings(strings, NearTime(time)) && strings.size() > 0) texture->SetFileName(strings[0]);
        } else if (header.dataType.getPod() == abc::kWstringPOD) {
            // UTF-8 whatever the process locale: the scene's texts are UTF-8.
            abc::WStringList strings;
            if (!property.getWideStrings(strings, NearTime(time)) || strings.size() == 0) continue;
            KrzString name;
            for (const char32_t* c = strings[0]; *c != 0; ++c) AppendUtf8(name, *c);
            texture->SetFileName(name.Text());
        }
    }
}

void KrzAlembicConnectTexture(KrzFileTexture* texture, KrzSurfaceLambert* material, const char* input) noexcept
{
    if (texture == nullptr || material == nullptr || input == nullptr) return;
    bool colour = false;
    KrzProperty* target = PropertyFor(material, input, colour);
    if (target == nullptr) return;
    // Replaces the constant that the color parameter may have stored with white before the texture
    // takes over.
    if (target == &material->DiffuseColor) target->SetVector({1.0, 1.0, 1.0});
    target->ConnectSourceObject(texture);
}

KrzSurfaceLambert* KrzAlembicImportMaterial(KrzMap<KrzString, KrzSurfaceLambert*>* materials, const abc::IObject& object,
                                            KrzScene* scene, double time) noexcept
{
    if (materials == nullptr || !object.valid() || !abc::IMaterial::matches(object.getHeader())) return nullptr;
    const abc::IMaterial material(object.getParent(), object.getName().Text());
    const abc::IMaterialSchema& schema = material.getSchema();
    const KrzString& key = object.getFullName();
    // A hit returns the material made earlier, whatever time is asked for now. The full path is
    // the key, so objects with equal short names under different parents stay apart.
    if (const auto* found = materials->Find(key); found != nullptr && found->element.value != nullptr)
        return found->element.value;

    KrzArray<std::size_t> fileNodes;
    KrzSurfaceLambert* mapped = nullptr;
    for (std::size_t i = 0; i < schema.getNumNetworkNodes(); ++i) {
        abc::IMaterialSchema::NetworkNode node;
        KrzString type;
        if (!schema.getNetworkNode(i, node) || !node.valid() || !node.getNodeType(type)) continue;
        if (type == "file") {
            if (fileNodes.Add(i) < 0) continue;
        } else if (type == "lambert" || type == "phong" || type == "blinn") {
            // Only lambert makes a plain Lambert. A blinn becomes a Phong, so its eccentricity has
            // an exponent to go to.
            KrzSurfaceLambert* made = type == "lambert"
                ? KrzSurfaceLambert::Create(scene, object.getName().Text())
                : static_cast<KrzSurfaceLambert*>(KrzSurfacePhong::Create(scene, object.getName().Text()));
            KrzAlembicSetMaterialParameters(made, type.Text(), node.getParameters(), time);
            // The first material made is the one the map and the meshes know.
            if (mapped == nullptr && made != nullptr && materials->Insert(key, made).node != nullptr) mapped = made;
        }
        // Connections are read once a mapped material and at least one file node are known, and
        // they match file nodes up to the current index.
        if (mapped == nullptr || fileNodes.GetCount() == 0) continue;
        for (std::size_t j = 0; j < node.getNumConnections(); ++j) {
            KrzString input, target, output;
            if (!node.getConnection(j, input, target, output)) continue;
            for (int f = 0; f < fileNodes.GetCount(); ++f) {
                abc::IMaterialSchema::NetworkNode fileNode;
                // Connections name their source node, while the list holds indices, so each
                // candidate is opened again to compare names.
                if (!schema.getNetworkNode(fileNodes[f], fileNode) || fileNode.getName() != target) continue;
                KrzString fileType;
                fileNode.getNodeType(fileType);
                // Each matching connection gets its own texture: one file node wired to color and
                // transparency yields two.
                KrzFileTexture* texture = KrzFileTexture::Create(scene, "");
                if (texture != nullptr) {
                    KrzAlembicSetFileTextureParameters(texture, fileType.Text(), fileNode.getParameters(), time);
                    KrzAlembicConnectTexture(texture, mapped, input.Text());
                }
                break;
            }
        }
    }
    return mapped;
}

} // namespace krzsdk
