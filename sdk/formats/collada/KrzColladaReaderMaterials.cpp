// Materials, effects and images: <bind_material> into node materials and symbols, <material> and
// <effect> into Lambert and Phong materials (or an imported shader), textures through samplers and
// surfaces to <image> files.
#include "formats/collada/KrzColladaReader.h"

#include "foundation/KrzPath.h"
#include "objects/KrzDataType.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"

#include <cstring>

namespace krzsdk {

using namespace KrzColladaUtils;

namespace {

// Serves the comparisons and warnings below that need an element's name as a string of its own,
// such as the shading model in ReadEffect and the value kind in ReadTypedParam.
KrzString NameOf(xmlNodePtr element) noexcept
{
    KrzString name;
    GetElementName(element, name);
    return name;
}

// Reads references held as element text, such as <source> and <init_from>, by taking the first
// token and ignoring what follows it. ReadTexture and ReadTypedParam use the result directly as a
// lookup key.
KrzString FirstWordOf(xmlNodePtr element) noexcept
{
    KrzColladaText text(element);
    KrzString word;
    ParseToken(text.GetText(), word);
    return word;
}

// Compares types by name, so "Number" and "Color" must match the spelling of the property's data
// type exactly. A type without a name matches nothing.
bool IsDataType(const KrzProperty& property, const char* name) noexcept
{
    const KrzDataType type(property.GetPropertyDataType());
    const char* typeName = type.GetName();
    return typeName && std::strcmp(typeName, name) == 0;
}

// The first `count` numbers of the element's text; missing ones read 0.
void NumbersOf(xmlNodePtr element, double* values, int count) noexcept
{
    // Zero the whole array before parsing, since the loop below may stop early and callers use
    // every slot without checking how many numbers were found.
    for (int i = 0; i < count; ++i) values[i] = 0.0;
    KrzColladaText text(element);
    const char* p = text.GetText();
    for (int i = 0; i < count; ++i) {
        // ParseDouble hands back through p where it stopped, so the next round continues there.
        // The first failure ends the loop: the text "0.5 0.2" read with a count of 3 gives 0.5,
        // 0.2 and 0.
        if (!ParseDouble(p, values[i], &p)) break;
    }
}

void SetColor(const KrzProperty& property, double r, double g, double b) noexcept
{
    // The setter is called on a copy of the const property; the copy refers to the same material
    // property, so the value reaches the material.
    KrzProperty(property).SetVector({r, g, b});
}

} // namespace

// Fills the node's material list and, in step with it, the symbols that the geometry reader later
// receives. ReadNodeAtDepth therefore calls this before ReadGeometry or ReadController. False
// means only that the node or instance was null.
bool KrzColladaReader::ReadBindMaterial(KrzNode* node, xmlNodePtr instance, KrzColladaNameList& symbols) noexcept
{
    if (!node || !instance) return false;
    xmlNodePtr binding = FindChildElement(instance, "bind_material");
    xmlNodePtr technique = FindChildElement(binding, "technique_common");
    if (!technique) technique = FindChildElement(binding, "technique");
    // An instance without a binding is valid. The node keeps the materials it has and symbols
    // stays as it was passed in.
    if (!technique) return true;
    // Clear the node first, because symbol indexes count from the first material added below; one
    // left over would shift them all.
    node->RemoveAllMaterials();
    for (xmlNodePtr material = FindChildElement(technique, "instance_material"); material;
         material = FindChildElement(technique, "instance_material", material)) {
        const KrzString symbol = GetAttribute(material, "symbol");
        const KrzString target = GetTargetPath(material);
        KrzObject* object = GetLibraryObject(GetLibraryPair(LibraryMaterials), target.Text());
        // A target that is not found or is no surface material is skipped together with its
        // symbol. With A, B and C bound and B missing, the node gets materials A and C and the
        // list gets their two symbols, at indexes 0 and 1.
        if (!object || !object->GetClassInfo().Is(KrzSurfaceMaterial::ClassId)) continue;
        // Symbols and node materials stay aligned: symbol i stands for material i.
        if (node->AddMaterial(static_cast<KrzSurfaceMaterial*>(object)) >= 0) symbols.Add(symbol);
    }
    return true;
}

// Resolves the effect that the <material> instances and gives the resulting object the material's
// name and id. Returns null when <instance_effect> is absent or the effect gives no surface
// material.
KrzSurfaceMaterial* KrzColladaReader::ReadMaterial(xmlNodePtr element) noexcept
{
    const KrzString name = GetAttribute(element, "name");
    const KrzString id = GetAttribute(element, "id");
    xmlNodePtr instance = FindChildElement(element, "instance_effect");
    if (!instance) {
        ReportError((KrzString("No <instance_effect> element found for the <material> element with ID \"") + id + "\"").Text());
        return nullptr;
    }
    // Open the parameter scope before the effect is looked up, so that an effect read during the
    // lookup can see this instance's <setparam> values. ReadImportedEffect and ReadShadingParam
    // take them from mParamScope. The scope must be popped on every path from here on.
    mParamScope.Push(instance);
    const KrzString effectId = GetUrlId(instance);
    KrzObject* object = GetLibraryObject(GetLibraryPair(LibraryEffects), effectId.Text());
    KrzSurfaceMaterial* material = nullptr;
    if (object && object->GetClassInfo().Is(KrzSurfaceMaterial::ClassId)) {
        material = static_cast<KrzSurfaceMaterial*>(object);
        SetObjectNameAndId(material, name.Text(), id.Text());
        // An imported effect carries an implementation, which is named after its material: "Car"
        // gives "Car_Implementation". The name is read back from the material, so this has to
        // follow SetObjectNameAndId.
        if (KrzImplementation* implementation = material->GetDefaultImplementation()) {
            implementation->SetName((KrzString(material->GetName()) + "_Implementation").Text());
        }
    }
    mParamScope.Pop();
    return material;
}

// Builds the material from one of two sources: an imported shader in <extra>, or the shading model
// in <profile_COMMON>. For the second, transparency is settled first, then each child of the
// shading element is matched against a table of channels. The material takes the effect's name
// here, and ReadMaterial later replaces it with its own.
KrzSurfaceMaterial* KrzColladaReader::ReadEffect(xmlNodePtr element) noexcept
{
    if (!mScene) return nullptr;
    xmlNodePtr extra = FindChildElement(element, "extra");
    if (extra && AttributeEquals(extra, "type", "import")) {
        // When an import technique exists its result is final, even if null; <profile_COMMON> is
        // not tried after it. This returns before the push below, so the innermost scope is still
        // the one the caller opened.
        if (xmlNodePtr technique = FindTechnique(extra, "NVIDIA_FXCOMPOSER")) return ReadImportedEffect(technique);
    }
    xmlNodePtr common = FindChildElement(element, "profile_COMMON");
    // Pushed even when the profile is absent, so each return below pairs with exactly one pop.
    mParamScope.Push(common);
    xmlNodePtr technique = FindChildElement(common, "technique");
    // The first element inside <technique> is taken as the shading model, and its name, such as
    // "phong" or "lambert", chooses the material class.
    xmlNodePtr shading = FirstChildElement(technique);
    if (!shading) {
        mParamScope.Pop();
        return nullptr;
    }
    const KrzString name = GetAttribute(element, "name");
    const KrzString model = NameOf(shading);
    KrzSurfaceMaterial* material = nullptr;
    bool phong = true;
    if (model.CompareIgnoreCase("lambert") == 0) {
        material = KrzSurfaceLambert::Create(mScene, name.Text());
        phong = false;
    } else {
        // Any model other than Lambert ends up as Phong. A "blinn" element, for instance, is read
        // through the same channels after a warning.
        if (model.CompareIgnoreCase("phong") != 0) {
            ReportWarning((KrzString("A <material> element with type \"") + model + "\" is converted to Phong material.")
                              .Text());
        }
        material = KrzSurfacePhong::Create(mScene, name.Text());
    }
    if (!material) {
        mParamScope.Pop();
        return nullptr;
    }
    // Transparency depends on <transparent> and <transparency> together, so it is worked out once
    // from the whole shading element rather than child by child in the loop. Its result is not
    // needed, as false only means that neither a factor nor a colour was given.
    ReadTransparency(shading, material);
    auto property = [material](const char* propertyName) { return material->FindProperty(propertyName); };
    for (xmlNodePtr child = FirstChildElement(shading); child; child = NextSiblingElement(child)) {
        const KrzString childName = NameOf(child);
        // Maps a shading element to the material property that takes its value. The color member
        // names the target even where that is a plain number, as for shininess. A null factor
        // means no separate multiplier has to be set.
        struct Channel {
            const char* element;
            const char* color;
            const char* factor;
            bool phongOnly;
        };
        // Both reflection rows touch ReflectionFactor: <reflective> sets it to 1.0, and a
        // <reflectivity> that follows replaces that with its own number.
        static const Channel kChannels[] = {
            {"emission", "EmissiveColor", "EmissiveFactor", false}, {"ambient", "AmbientColor", "AmbientFactor", false},
            {"diffuse", "DiffuseColor", "DiffuseFactor", false},    {"specular", "SpecularColor", "SpecularFactor", true},
            {"shininess", "ShininessExponent", nullptr, true},      {"reflective", "ReflectionColor", "ReflectionFactor", true},
            {"reflectivity", "ReflectionFactor", nullptr, true},
        };
        const Channel* channel = nullptr;
        for (const Channel& candidate : kChannels) {
            if (childName == candidate.element) channel = &candidate;
        }
        if (channel) {
            // Skip before any property lookup, since the Phong-only properties are not expected on
            // a Lambert material.
            if (channel->phongOnly && !phong) {
                // Lambert has neither specular nor reflection; only the first two are worth a word.
                if (childName == "specular" || childName == "shininess") {
                    ReportWarning((KrzString("Material parameter not supported: ") + childName).Text());
                }
                continue;
            }
            ReadShadingParam(child, property(channel->color));
            // The colour already holds the full value, so the factor is set to 1.0 to leave it
            // unscaled.
            if (channel->factor) property(channel->factor).SetDouble(1.0);
        } else if (childName == "transparent") {
            // Only the texture is handled here; ReadTransparency has already used the colour. The
            // file is connected to the same TransparentColor property that it may have written.
            if (xmlNodePtr texture = FindChildElement(child, "texture")) {
                if (KrzFileTexture* file = ReadTexture(texture)) property("TransparentColor").ConnectSourceObject(file);
            }
        } else if (childName == "transparency" || childName == "index_of_refraction") {
            // Taken by the transparency reader, or not kept.
        } else {
            ReportWarning((KrzString("Material parameter not supported: ") + childName).Text());
        }
    }
    mParamScope.Pop();
    return material;
}

// Folds <transparent>, <transparency> and the opaque mode into one TransparentColor, where 0 is
// opaque and 1 fully transparent. Returns false when there is neither a factor nor a colour, which
// leaves the material's own defaults in place.
bool KrzColladaReader::ReadTransparency(xmlNodePtr shading, KrzSurfaceMaterial* material) noexcept
{
    if (!material) return false;
    // A_ONE is the mode COLLADA prescribes when the opaque attribute is absent. Colour, alpha and
    // factor start at 1.0, so a missing one is neutral in the products below.
    KrzString mode("A_ONE");
    double r = 1.0, g = 1.0, b = 1.0, a = 1.0;
    double t = 1.0;
    bool hasT = false;
    bool hasColour = false;
    if (xmlNodePtr transparency = FindChildElement(shading, "transparency")) {
        NumbersOf(transparency, &t, 1);
        hasT = true;
    }
    if (xmlNodePtr transparent = FindChildElement(shading, "transparent")) {
        const KrzString opaque = GetAttribute(transparent, "opaque");
        if (!opaque.IsEmpty()) mode = opaque;
        if (xmlNodePtr color = FindChildElement(transparent, "color")) {
            double values[4];
            NumbersOf(color, values, 4);
            r = values[0];
            g = values[1];
            b = values[2];
            a = values[3];
            hasColour = true;
        }
        // The warning does not stop the texture: ReadEffect still connects it to TransparentColor.
        if (FindChildElement(transparent, "texture") && mode != "RGB_ZERO") {
            ReportWarning((KrzString("Unsupported opaque mode for transparent texture: \"") + mode + "\"").Text());
        }
    }
    if (!hasT && !hasColour) return false;
    double result[3];
    if (mode == "RGB_ZERO" || mode == "A_ZERO") {
        // In the zero modes a larger value means more transparent, so the colour, or alpha spread
        // over all three channels, is multiplied by the factor directly. For A_ZERO, an alpha of
        // 0.5 with a factor of 0.5 gives 0.25 in each channel.
        if (mode == "A_ZERO") r = g = b = a;
        result[0] = r * t;
        result[1] = g * t;
        result[2] = b * t;
    } else if (mode == "RGB_ONE" || mode == "A_ONE") {
        // In the one modes a factor of 1 means opaque, so it is inverted. Without a colour, a
        // factor of 0.25 gives 0.75 in each channel.
        const double inverse = 1.0 - t;
        if (hasColour) {
            if (mode == "A_ONE") {
                r = g = b = 1.0 - a;
            } else {
                r = 1.0 - r;
                g = 1.0 - g;
                b = 1.0 - b;
            }
        }
        result[0] = r * inverse;
        result[1] = g * inverse;
        result[2] = b * inverse;
    } else {
        ReportWarning((KrzString("Invalid opaque mode \"") + mode + "\"").Text());
        // An unknown mode still counts as handled, but no property is written.
        return true;
    }
    SetColor(material->FindProperty("TransparentColor"), result[0], result[1], result[2]);
    // The factor is already multiplied into the colour; setting 1.0 here keeps it from being
    // applied twice.
    material->FindProperty("TransparencyFactor").SetDouble(1.0);
    return true;
}

// Sets one number or colour property from a shading child. The value comes from a <param>
// reference, a texture or a literal, tried in that order. Properties of other types are left
// alone, and so is one whose reference cannot be resolved.
void KrzColladaReader::ReadShadingParam(xmlNodePtr element, const KrzProperty& property) noexcept
{
    if (!element || !property.IsValid()) return;
    const bool number = IsDataType(property, "Number");
    const bool color = IsDataType(property, "Color");
    if (!number && !color) return;
    xmlNodePtr valueElement = nullptr;
    if (xmlNodePtr param = FindChildElement(element, "param")) {
        const KrzString ref = GetAttribute(param, "ref");
        xmlNodePtr newParam = mParamScope.FindNewParam(ref.Text());
        if (!newParam) return;
        xmlNodePtr holder = mParamScope.FindSetParam(ref.Text());
        // The <newparam> must exist because it declares the parameter; a <setparam> with the same
        // ref overrides its value. Both hold typed children, so a colour is found under <float4>
        // here and under <color> when written in place.
        if (!holder) holder = newParam;
        valueElement = FindChildElement(holder, number ? "float" : "float4");
    } else if (xmlNodePtr texture = FindChildElement(element, "texture")) {
        if (KrzFileTexture* file = ReadTexture(texture)) property.ConnectSourceObject(file);
        // A texture replaces the literal value, so nothing is written to the property, even if the
        // image could not be found.
        return;
    } else {
        valueElement = FindChildElement(element, number ? "float" : "color");
    }
    double values[3];
    // Only three numbers are read for a colour, so the fourth, alpha, is dropped.
    NumbersOf(valueElement, values, number ? 1 : 3);
    if (number) KrzProperty(property).SetDouble(values[0]);
    else SetColor(property, values[0], values[1], values[2]);
}

// Turns one typed <setparam> value into a property on the material, named after the parameter. The
// element name selects the data type first; an unlisted kind returns before a property is created.
void KrzColladaReader::ReadTypedParam(KrzSurfaceMaterial* material, const char* name, xmlNodePtr value) noexcept
{
    if (!material || !name || !value) return;
    const KrzString kind = NameOf(value);
    const char* typeName = nullptr;
    if (kind == "int") typeName = "Integer";
    else if (kind == "float") typeName = "Float";
    else if (kind == "float3" || kind == "surface") typeName = "Vector";
    else if (kind == "float4x4") typeName = "Matrix Transformation";
    else if (kind == "string") typeName = "KString";
    else return;
    KrzProperty property = KrzProperty::Create(material, KrzGetDataTypeFromName(typeName), name, name, true);
    if (!property.IsValid()) return;
    KrzColladaText text(value);
    if (kind == "int") {
        std::int32_t number = 0;
        ParseInt(text.GetText(), number);
        property.SetInt(number);
    } else if (kind == "float") {
        double number = 0.0;
        ParseDouble(text.GetText(), number);
        // Clamp before narrowing, as converting a double beyond the float range is undefined.
        // 3.4e38 lies just below the largest float, so an input of 1e39 is stored as 3.4e38.
        property.SetFloat(static_cast<float>(number > 3.4e38 ? 3.4e38 : number < -3.4e38 ? -3.4e38 : number));
    } else if (kind == "float3") {
        KrzVector4 vector(0.0, 0.0, 0.0);
        ParseVector3(text.GetText(), vector);
        property.SetVector({vector.x, vector.y, vector.z});
    } else if (kind == "float4x4") {
        KrzMatrix matrix;
        ParseMatrix(text.GetText(), matrix);
        property.SetMatrix(matrix);
    } else if (kind == "string") {
        KrzString token;
        ParseToken(text.GetText(), token);
        property.SetString(token);
    } else {
        const KrzString image = FirstWordOf(FindChildElement(value, "init_from"));
        KrzObject* object = GetLibraryObject(GetLibraryPair(LibraryImages), image.Text());
        if (object && object->GetClassInfo().Is(KrzFileTexture::ClassId)) property.ConnectSourceObject(object);
    }
}

// Follows the reference chain from texture to image. A texture "a-sampler" leads to its
// <sampler2D> source "a-surface", whose <init_from> gives the image id "a". Returns null if that
// id does not lead to a file texture.
KrzFileTexture* KrzColladaReader::ReadTexture(xmlNodePtr texture) noexcept
{
    KrzString id = GetAttribute(texture, "texture");
    // If a link in the chain is missing, id keeps the value of the texture attribute, so a
    // document that names the image directly works too.
    if (xmlNodePtr sampler = mParamScope.FindNewParam(id.Text())) {
        const KrzString source = FirstWordOf(FindChildElement(FindChildElement(sampler, "sampler2D"), "source"));
        if (xmlNodePtr surface = mParamScope.FindNewParam(source.Text())) {
            if (xmlNodePtr from = FindChildElement(FindChildElement(surface, "surface"), "init_from")) id = FirstWordOf(from);
        }
    }
    KrzObject* object = GetLibraryObject(GetLibraryPair(LibraryImages), id.Text());
    if (!object || !object->GetClassInfo().Is(KrzFileTexture::ClassId)) return nullptr;
    auto* file = static_cast<KrzFileTexture*>(object);
    if (xmlNodePtr technique = FindTechnique(FindChildElement(texture, "extra"), "QUILLAN")) {
        std::int32_t u = 0;
        std::int32_t v = 0;
        std::int32_t blend = 0;
        for (xmlNodePtr parameter = FirstChildElement(technique); parameter; parameter = NextSiblingElement(parameter)) {
            const KrzString value = FirstWordOf(parameter);
            const KrzString upper = value.ToUpper();
            if (ElementNameIs(parameter, "wrapU")) {
                // The comparison uses the upper-case form, so "false" and "FALSE" both give 1. Any
                // other word gives 0, the same as when the element is absent.
                u = upper == "FALSE" ? 1 : 0;
            } else if (ElementNameIs(parameter, "wrapV")) {
                v = upper == "FALSE" ? 1 : 0;
            } else if (ElementNameIs(parameter, "blend_mode")) {
                if (upper == "NONE") {
                    blend = 0;
                } else if (upper == "ADD") {
                    blend = 1;
                } else {
                    ReportWarning((KrzString("Texture blend mode not recognized: ") + value).Text());
                    blend = 1;
                }
            } else {
                ReportWarning((KrzString("This texture parameter not supported: ") + NameOf(parameter)).Text());
            }
        }
        // Once the technique is present, wrap and blend are written even for settings it does not
        // list; those get the zeros set above.
        file->SetWrapMode(u, v);
        file->SetBlendMode(blend);
        file->SetMaterialUse(0);
    }
    return file;
}

// Creates a file texture that carries two names: the path bound to the document's folder, and the
// path as the document gave it, cleaned. The file itself is not opened here.
KrzFileTexture* KrzColladaReader::ReadImage(xmlNodePtr element) noexcept
{
    if (!mScene) return nullptr;
    const KrzString id = GetAttribute(element, "id");
    const KrzString name = GetAttribute(element, "name");
    const KrzString folder = KrzPathGetFolderName(mFileName.Text());
    xmlNodePtr from = FindChildElement(element, "init_from");
    if (!from) {
        ReportError((KrzString("Image ") + id + " has no input file.").Text());
        return nullptr;
    }
    // Escapes are decoded after the token has been taken, so an escaped space in a file name does
    // not cut the name short. The prefix checks below then work on plain text.
    KrzString path = DecodeUriEscapes(FirstWordOf(from).Text());
    // "file:///C:/a.png" names the drive path "C:/a.png", "file:///home/a.png" the absolute path
    // "/home/a.png": the third slash goes only before a drive letter.
    if (std::strncmp(path.Text(), "file:///", 8) == 0) {
        const char* rest = path.Text() + 8;
        // A drive letter may be followed by "|" in older file URLs; that form must count as a
        // drive too, or it would get a leading slash.
        const bool drive = ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z')) &&
                           (rest[1] == ':' || rest[1] == '|');
        // rest points into path's own text. The right-hand side is built in full as a temporary
        // before it is assigned, so the pointer is still valid while it is read.
        path = KrzString(drive ? "" : "/") + rest;
    } else if (!path.ReplaceFirst("file:///", "")) {
        path.ReplaceFirst("file://", "");
    }
    KrzFileTexture* texture = KrzFileTexture::Create(mScene, "");
    if (!texture) return nullptr;
    SetObjectNameAndId(texture, name.Text(), id.Text());
    // Turns the old drive form "C|/a.png" into "C:/a.png". It must come before the path is bound
    // and cleaned, which need to recognise the drive.
    path.ReplaceFirst("|", ":");
    // Cleaned paths come back with "\" for drive and relative forms; the document's own
    // separator, "/", is kept.
    KrzString absolute = KrzPathBind(folder.Text(), path.Text(), true);
    // This name is the document's path itself; it is not recalculated against the folder.
    KrzString relative = KrzPathClean(path.Text());
    absolute.ReplaceChar('\\', '/');
    relative.ReplaceChar('\\', '/');
    texture->SetFileName(absolute.Text());
    texture->SetRelativeFileName(relative.Text());
    return texture;
}

// Builds a plain surface material with a CGFX implementation, whose binding table links the
// effect's <setparam> values to shader parameters. It may return a material with no implementation
// or no table when creating those fails.
KrzSurfaceMaterial* KrzColladaReader::ReadImportedEffect(xmlNodePtr technique) noexcept
{
    xmlNodePtr imported = FindChildElement(technique, "import");
    if (!imported || !mScene) return nullptr;
    KrzSurfaceMaterial* material = KrzSurfaceMaterial::Create(mScene, "");
    KrzImplementation* implementation = material ? KrzImplementation::Create(mScene, "") : nullptr;
    // Covers both failures: material is null if it could not be created, otherwise it is returned
    // without an implementation.
    if (!implementation) return material;
    material->AddImplementation(implementation);
    material->SetDefaultImplementation(implementation);
    implementation->ShaderLanguage.SetString(KrzString("CGFX"));
    implementation->ShaderLanguageVersion.SetString(KrzString("1.5"));
    implementation->RenderAPI.SetString(KrzString("OpenGL"));
    implementation->RenderAPIVersion.SetString(KrzString("1.5"));
    KrzBindingTable* table = implementation->CreateTable("root", "shader");
    implementation->RootBindingName.SetString(KrzString("root"));
    if (!table) return material;
    // The shader description is only recorded, never opened here.
    const KrzString url = GetAttribute(imported, "url");
    // The escaped literal stands for two backslashes. A url that begins with them or with "//" is
    // a network path and must not be joined to the document's folder, even if the relative test
    // accepts it.
    const bool relative = KrzPathIsRelative(url.Text()) && url.FindText("\\\\") != 0 && url.FindText("//") != 0;
    if (relative) {
        KrzString joined = KrzPathBind(KrzPathGetFolderName(mFileName.Text()).Text(), url.Text(), true);
        joined.ReplaceChar('\\', '/');
        table->DescRelativeURL.SetString(joined);
    } else {
        table->DescAbsoluteURL.SetString(url);
    }
    // These are the <setparam> elements visible in the scope that ReadMaterial opened for its
    // <instance_effect>, so the same effect can receive different values from different instances.
    for (int i = 0; i < mParamScope.SetParamCount(); ++i) {
        xmlNodePtr setParam = mParamScope.SetParamAt(i);
        const KrzString ref = GetAttribute(setParam, "ref");
        // One table entry is made per <setparam>, not per value. Several value children would
        // write the same entry again under the same ref.
        KrzBindingRecord* entry = table->AddEntryOrNull();
        if (!entry) continue;
        for (xmlNodePtr value = FirstChildElement(setParam); value; value = NextSiblingElement(value)) {
            ReadTypedParam(material, ref.Text(), value);
            // The entry ties the material property to the shader parameter, and ref serves as the
            // name on both sides. It must therefore equal the name under which ReadTypedParam
            // creates the property.
            KrzPropertyEntryView(entry, true, true).SetPropertyName(ref.Text());
            KrzSemanticEntry(entry, false, true).SetSemantic(ref.Text());
        }
    }
    return material;
}

} // namespace krzsdk
