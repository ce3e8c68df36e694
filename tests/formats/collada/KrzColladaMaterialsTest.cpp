// Materials, effects, textures and images.
#include "KrzColladaTestSupport.h"

#include "scene/scene/KrzShading.h"

#include <utility>

using namespace krzsdk;

namespace {

using krztest::ColladaDocument;

// Fixture whose documents tie effects, materials and nodes together by id. ReadEffects writes and
// reads such a document; MaterialOf goes from an effect id to its node and the first material
// there, and ColorOf and TextureOn look at one property of that material. An id used in a check
// must be one given to ReadEffects, or the lookup ends in null.
class ColladaMaterialTest : public krztest::ColladaTest {
protected:
    // One material "m-<id>" per effect and one node "n-<id>" binding it; `images` and `params`
    // (newparams of every effect) as given.
    bool ReadEffects(const std::vector<std::pair<std::string, std::string>>& effects, const std::string& images = "",
                     const std::string& params = "")
    {
        std::string effectText = "<library_effects>";
        std::string materials = "<library_materials>";
        std::string nodes;
        for (const auto& [id, shading] : effects) {
            effectText += "<effect id=\"" + id + "\" name=\"" + id + "\"><profile_COMMON>" + params +
                          "<technique sid=\"common\">" + shading + "</technique></profile_COMMON></effect>";
            materials += "<material id=\"m-" + id + "\" name=\"M-" + id + "\"><instance_effect url=\"#" + id + "\"/></material>";
            // No geometry with the id "none" is written: the materials must reach the node
            // although its geometry instance leads nowhere.
            nodes += "<node id=\"n-" + id + "\"><instance_geometry url=\"#none\"><bind_material><technique_common>"
                     "<instance_material symbol=\"s\" target=\"#m-" + id + "\"/></technique_common></bind_material>"
                     "</instance_geometry></node>";
        }
        // The image library comes after the effects whose textures name its images, so references
        // have to be resolved by id and not by document order.
        return Read(ColladaDocument(effectText + "</library_effects>" + materials + "</library_materials><library_images>" +
                                        images + "</library_images>",
                                    nodes));
    }
    KrzSurfaceMaterial* MaterialOf(const std::string& id) const
    {
        // The nodes have an id but no name attribute, so this counts on the id standing in as the
        // node's name. The count is checked because a material that could not be read leaves no
        // slot.
        KrzNode* node = Node(("n-" + id).c_str());
        return node && node->GetMaterialCount() > 0 ? node->GetMaterial(0) : nullptr;
    }
    static KrzVector4 ColorOf(KrzSurfaceMaterial* material, const char* property)
    {
        return KrzVector4(material->FindProperty(property).GetVector());
    }
    static KrzFileTexture* TextureOn(KrzSurfaceMaterial* material, const char* property)
    {
        // A texture is not the property's value but an object connected to it as a source. Without
        // one the result is null, as it is for a source of another class.
        KrzObject* object = material->FindProperty(property).GetSourceObjectAt(0);
        return object && object->GetClassInfo().Is(KrzFileTexture::ClassId) ? static_cast<KrzFileTexture*>(object) : nullptr;
    }
};

TEST_F(ColladaMaterialTest, ShadingModelsBecomeLambertOrPhong)
{
    ASSERT_TRUE(ReadEffects({{"blinn", "<blinn><diffuse><color>0.1 0.2 0.3 1</color></diffuse><shininess><float>8</float>"
                                       "</shininess></blinn>"},
                             {"lambert", "<lambert><specular><color>1 1 1 1</color></specular><reflective/></lambert>"},
                             {"phong", "<phong><emission><color>1 0 0 1</color></emission><unknown/></phong>"}}));
    KrzSurfaceMaterial* blinn = MaterialOf("blinn");
    ASSERT_NE(blinn, nullptr);
    EXPECT_TRUE(blinn->GetClassInfo().Is(KrzSurfacePhong::ClassId));
    EXPECT_STREQ(blinn->GetName(), "M-blinn");
    EXPECT_EQ(blinn->FindProperty("COLLADA_ID").GetString(), "m-blinn");
    EXPECT_DOUBLE_EQ(ColorOf(blinn, "DiffuseColor").z, 0.3);
    EXPECT_DOUBLE_EQ(blinn->FindProperty("DiffuseFactor").GetDouble(), 1.0);
    EXPECT_DOUBLE_EQ(blinn->FindProperty("ShininessExponent").GetDouble(), 8.0);
    EXPECT_TRUE(Logged("Warning: A <material> element with type \"blinn\" is converted to Phong material."));

    KrzSurfaceMaterial* lambert = MaterialOf("lambert");
    ASSERT_NE(lambert, nullptr);
    EXPECT_FALSE(lambert->GetClassInfo().Is(KrzSurfacePhong::ClassId));
    // The specular element is dropped with a warning and adds no property, while the material
    // itself is still made.
    EXPECT_FALSE(lambert->FindProperty("SpecularColor").IsValid());
    EXPECT_TRUE(Logged("Warning: Material parameter not supported: specular"));
    EXPECT_FALSE(Logged("Material parameter not supported: reflective"));
    EXPECT_DOUBLE_EQ(ColorOf(MaterialOf("phong"), "EmissiveColor").x, 1.0);
    EXPECT_TRUE(Logged("Warning: Material parameter not supported: unknown"));
    // One message for three effects: lambert and phong are taken as they are, and just the blinn
    // reports a conversion.
    EXPECT_EQ(CountMessages("is converted to Phong material."), 1);
}

TEST_F(ColladaMaterialTest, TransparencyModes)
{
    ASSERT_TRUE(ReadEffects({{"rgbzero", "<phong><transparent opaque=\"RGB_ZERO\"><color>0.5 0.5 0.5 1</color></transparent>"
                                         "<transparency><float>0.8</float></transparency></phong>"},
                             {"aone", "<phong><transparent><color>1 1 1 0.25</color></transparent>"
                                      "<transparency><float>1.0</float></transparency></phong>"},
                             {"only", "<phong><transparency><float>0.3</float></transparency></phong>"},
                             {"azero", "<phong><transparent opaque=\"A_ZERO\"><color>1 1 1 0.5</color></transparent></phong>"},
                             {"bad", "<phong><transparent opaque=\"WRONG\"><color>1 1 1 1</color></transparent></phong>"}}));
    struct Expect {
        const char* id;
        double value;
    };
    // The values follow from the inputs: rgbzero is 0.5 * 0.8 = 0.4, "only" is 1 - 0.3 = 0.7, and
    // azero takes the alpha 0.5 as it stands. For aone the result equals 1 - 1.0 = 0.0, so its
    // alpha of 0.25 does not show. The id "bad" is left out, since for it the warning alone is
    // checked.
    const Expect expects[] = {{"rgbzero", 0.4}, {"aone", 0.0}, {"only", 0.7}, {"azero", 0.5}};
    for (const Expect& e : expects) {
        SCOPED_TRACE(e.id);
        KrzSurfaceMaterial* material = MaterialOf(e.id);
        ASSERT_NE(material, nullptr);
        const KrzVector4 color = ColorOf(material, "TransparentColor");
        EXPECT_NEAR(color.x, e.value, 1e-9);
        EXPECT_NEAR(color.z, e.value, 1e-9);
        // The whole result sits in the colour. The factor has to stay 1.0, or multiplying the two
        // would apply the transparency twice.
        EXPECT_DOUBLE_EQ(material->FindProperty("TransparencyFactor").GetDouble(), 1.0);
    }
    EXPECT_TRUE(Logged("Warning: Invalid opaque mode \"WRONG\""));
}

TEST_F(ColladaMaterialTest, TexturesThroughSamplersSurfacesOrImageIds)
{
    // A chain of references: a texture naming "samp" leads to the sampler, its source to the
    // surface "surf", and that one's init_from to the image "wood". The other effects name an
    // image id directly, which must work with the same sids present.
    const std::string params = "<newparam sid=\"surf\"><surface type=\"2D\"><init_from>wood</init_from></surface></newparam>"
                               "<newparam sid=\"samp\"><sampler2D><source>surf</source></sampler2D></newparam>";
    const std::string images = "<image id=\"wood\" name=\"Wood\"><init_from>file:///C|/maps/wood%20grain.png</init_from></image>"
                               "<image id=\"rel\"><init_from>maps/./sub/../wood.png</init_from></image>"
                               "<image id=\"odd\"><init_from>maps/100%25%zz.png</init_from></image><image id=\"empty\"/>"
                               "<image id=\"posix\"><init_from>file:///textures/oak%20grain.png</init_from></image>";
    ASSERT_TRUE(ReadEffects({{"chain", "<lambert><diffuse><texture texture=\"samp\" texcoord=\"uv\"/></diffuse></lambert>"},
                             {"direct", "<lambert><diffuse><texture texture=\"rel\"><extra><technique profile=\"QUILLAN\">"
                                        "<wrapU>FALSE</wrapU><wrapV>TRUE</wrapV><blend_mode>ADD</blend_mode><size>1</size>"
                                        "</technique></extra></texture></diffuse></lambert>"},
                             {"oddfx", "<lambert><ambient><texture texture=\"odd\"/></ambient><transparent><texture texture=\"empty\"/>"
                                     "</transparent></lambert>"},
                             {"posixfx", "<lambert><diffuse><texture texture=\"posix\"/></diffuse></lambert>"}},
                            images, params));
    KrzFileTexture* wood = TextureOn(MaterialOf("chain"), "DiffuseColor");
    ASSERT_NE(wood, nullptr);
    EXPECT_STREQ(wood->GetName(), "Wood");
    // The scheme goes, "C|" becomes "C:" and "%20" a space.
    EXPECT_STREQ(wood->GetFileName(), "C:/maps/wood grain.png");
    EXPECT_STREQ(wood->GetRelativeFileName(), "C:/maps/wood grain.png");
    // Without a drive letter, "file:///" names an absolute path: it stays absolute.
    KrzFileTexture* oak = TextureOn(MaterialOf("posixfx"), "DiffuseColor");
    ASSERT_NE(oak, nullptr);
    EXPECT_STREQ(oak->GetFileName(), "/textures/oak grain.png");
    EXPECT_DOUBLE_EQ(MaterialOf("chain")->FindProperty("DiffuseFactor").GetDouble(), 1.0);

    KrzFileTexture* relative = TextureOn(MaterialOf("direct"), "DiffuseColor");
    ASSERT_NE(relative, nullptr);
    // "maps/./sub/../wood.png" loses the "." and the pair "sub/..", leaving "maps/wood.png". The
    // file name has the fixture's folder in front of it, the relative name does not.
    EXPECT_EQ(std::string(relative->GetFileName()), folder + "/maps/wood.png");
    EXPECT_STREQ(relative->GetRelativeFileName(), "maps/wood.png");
    // The flag is turned round: wrapU FALSE gives 1 and wrapV TRUE gives 0. Different flags on the
    // two axes also show that neither is read for the other.
    EXPECT_EQ(relative->GetWrapModeU(), 1);
    EXPECT_EQ(relative->GetWrapModeV(), 0);
    EXPECT_EQ(relative->GetBlendMode(), 1);
    EXPECT_TRUE(relative->UseMaterial.GetBool());
    // An unknown element in the extra block costs a warning; the wrap and blend values beside it
    // are kept.
    EXPECT_TRUE(Logged("Warning: This texture parameter not supported: size"));

    // A malformed escape stays as written instead of emptying the path.
    KrzFileTexture* odd = TextureOn(MaterialOf("oddfx"), "AmbientColor");
    ASSERT_NE(odd, nullptr);
    // In "100%25%zz" the "%25" decodes to "%", while "%zz" has no hex digits and is copied, which
    // gives "100%%zz".
    EXPECT_STREQ(odd->GetRelativeFileName(), "maps/100%%zz.png");
    EXPECT_TRUE(Logged("ERROR: Image empty has no input file."));
    EXPECT_EQ(TextureOn(MaterialOf("oddfx"), "TransparentColor"), nullptr);
}

TEST_F(ColladaMaterialTest, ParametersBindingsAndSharedEffects)
{
    // The shininess is not a number but a reference to the parameter "shine", which is 3. The
    // specular reference has no target, and "bare" lacks the common profile.
    const std::string effects =
        "<library_effects><effect id=\"fx\"><profile_COMMON><newparam sid=\"shine\"><float>3</float></newparam>"
        "<technique sid=\"t\"><phong><shininess><param ref=\"shine\"/></shininess><specular><param ref=\"none\"/></specular>"
        "</phong></technique></profile_COMMON></effect><effect id=\"bare\"><profile_CG/></effect></library_effects>";
    const std::string materials = "<library_materials><material id=\"a\" name=\"A\"><instance_effect url=\"#fx\"/></material>"
                                  "<material id=\"b\" name=\"B\"><instance_effect url=\"#fx\"><setparam ref=\"shine\"><float>9"
                                  "</float></setparam></instance_effect></material><material id=\"c\"/>"
                                  "<material id=\"d\"><instance_effect url=\"#bare\"/></material></library_materials>";
    const std::string nodes = "<node id=\"n\"><instance_geometry url=\"#none\"><bind_material><technique_common>"
                              "<instance_material symbol=\"one\" target=\"#a\"/><instance_material symbol=\"two\" target=\"#missing\"/>"
                              "<instance_material symbol=\"three\" target=\"#c\"/><instance_material symbol=\"four\" target=\"#d\"/>"
                              "</technique_common></bind_material></instance_geometry></node>"
                              "<node id=\"m\"><instance_geometry url=\"#none\"><bind_material><technique_common>"
                              "<instance_material symbol=\"x\" target=\"#b\"/></technique_common></bind_material>"
                              "</instance_geometry></node>";
    ASSERT_TRUE(Read(ColladaDocument(effects + materials, nodes)));
    KrzNode* n = Node("n");
    // Of the four symbols just "one" yields a material: "missing", c without an effect instance
    // and d with the "bare" effect add nothing to the node, not even an empty slot.
    ASSERT_EQ(n->GetMaterialCount(), 1);
    EXPECT_TRUE(Logged("ERROR: No <material> element with ID \"missing\" exists."));
    EXPECT_TRUE(Logged("ERROR: No <instance_effect> element found for the <material> element with ID \"c\""));
    // Both materials instantiate one effect: one object, named after the material read last.
    EXPECT_EQ(n->GetMaterial(0), Node("m")->GetMaterial(0));
    EXPECT_STREQ(n->GetMaterial(0)->GetName(), "B");
    // The value stays the effect's own 3: the setparam of 9 in material b does not reach the
    // shared object.
    EXPECT_DOUBLE_EQ(n->GetMaterial(0)->FindProperty("ShininessExponent").GetDouble(), 3.0);
}

TEST_F(ColladaMaterialTest, ImportedShaderEffectsKeepTheirParameters)
{
    // A technique of another profile stands first, so the reader has to look on for the one it
    // knows. One import has a relative url, the other a path with a drive letter.
    const std::string effects =
        "<library_images><image id=\"tex\"><init_from>t.png</init_from></image></library_images><library_effects>"
        "<effect id=\"cg\"><extra type=\"import\"><technique profile=\"OTHER\"/><technique profile=\"NVIDIA_FXCOMPOSER\">"
        "<import url=\"shaders/a.cgfx\" compiler_options=\"\" profile=\"CGFX\"/></technique></extra></effect>"
        "<effect id=\"abs\"><extra type=\"import\"><technique profile=\"NVIDIA_FXCOMPOSER\"><import url=\"C:/fx/b.cgfx\"/>"
        "</technique></extra></effect></library_effects>";
    const std::string materials =
        "<library_materials><material id=\"shader\" name=\"Shader\"><instance_effect url=\"#cg\"><setparam ref=\"gain\">"
        "<float>0.5</float></setparam><setparam ref=\"count\"><int>3</int></setparam><setparam ref=\"tint\"><float3>1 2 3"
        "</float3></setparam><setparam ref=\"label\"><string>hello world</string></setparam><setparam ref=\"map\">"
        "<surface type=\"2D\"><init_from>tex</init_from></surface></setparam><setparam ref=\"xf\"><float4x4>1 0 0 4 0 1 0 0 "
        "0 0 1 0 0 0 0 1</float4x4></setparam></instance_effect></material><material id=\"other\"><instance_effect "
        "url=\"#abs\"/></material></library_materials>";
    const std::string nodes = "<node id=\"n\"><instance_geometry url=\"#none\"><bind_material><technique_common>"
                              "<instance_material symbol=\"a\" target=\"#shader\"/><instance_material symbol=\"b\" "
                              "target=\"#other\"/></technique_common></bind_material></instance_geometry></node>";
    ASSERT_TRUE(Read(ColladaDocument(effects + materials, nodes)));
    ASSERT_EQ(Node("n")->GetMaterialCount(), 2);
    KrzSurfaceMaterial* material = Node("n")->GetMaterial(0);
    EXPECT_STREQ(material->GetName(), "Shader");
    KrzImplementation* implementation = material->GetDefaultImplementation();
    ASSERT_NE(implementation, nullptr);
    EXPECT_STREQ(implementation->GetName(), "Shader_Implementation");
    EXPECT_EQ(implementation->ShaderLanguage.GetString(), "CGFX");
    EXPECT_EQ(implementation->RenderAPI.GetString(), "OpenGL");
    EXPECT_EQ(implementation->RenderAPIVersion.GetString(), "1.5");
    KrzBindingTable* table = implementation->GetRootBindingTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->TargetType.GetString(), "shader");
    // The url is resolved against the document's folder before it is stored, although the property
    // is the relative one.
    EXPECT_EQ(std::string(table->DescRelativeURL.GetString().Text()), folder + "/shaders/a.cgfx");
    // Six setparams give six entries, and the first setparam, "gain", is entry 0.
    ASSERT_EQ(table->GetEntryCount(), 6u);
    const KrzBindingRecord* gain = table->GetEntryOrNull(0);
    EXPECT_STREQ(gain->GetSource(), "gain");
    // Here true asks for the source side and false for the destination side. The source is a
    // property entry, the destination a semantic entry, and both carry the parameter's name.
    EXPECT_STREQ(gain->GetEntryType(true), "KrzPropertyEntry");
    EXPECT_STREQ(gain->GetDestination(), "gain");
    EXPECT_STREQ(gain->GetEntryType(false), "KrzSemanticEntry");
    EXPECT_FLOAT_EQ(material->FindProperty("gain").GetFloat(), 0.5f);
    EXPECT_EQ(material->FindProperty("count").GetInt(), 3);
    EXPECT_DOUBLE_EQ(material->FindProperty("tint").GetVector()[2], 3.0);
    // A string parameter is cut at the first blank.
    EXPECT_EQ(material->FindProperty("label").GetString(), "hello");
    // The values are listed row by row, so the 4 that ends the first row is the x translation.
    // Read by columns, x would be 0.
    EXPECT_NEAR(KrzMatrix(material->FindProperty("xf").GetMatrix()).GetTranslation().x, 4.0, 1e-9);
    EXPECT_NE(material->FindProperty("map").GetSourceObjectAt(0), nullptr);
    KrzBindingTable* absolute = Node("n")->GetMaterial(1)->GetDefaultImplementation()->GetRootBindingTable();
    ASSERT_NE(absolute, nullptr);
    EXPECT_EQ(absolute->DescAbsoluteURL.GetString(), "C:/fx/b.cgfx");
    EXPECT_EQ(absolute->GetEntryCount(), 0u);
}

TEST(ColladaSemanticEntryTest, WritesItsSideAndStampsOnRequest)
{
    KrzBindingRecord entry;
    // The second argument picks the side, false being the destination. The third asks for the type
    // name to be stamped on that side of the record, which IsOfMyType then finds.
    KrzSemanticEntry destination(&entry, false, true);
    EXPECT_STREQ(destination.TypeName(), "KrzSemanticEntry");
    EXPECT_TRUE(destination.IsOfMyType());
    destination.SetSemantic("POSITION");
    EXPECT_STREQ(entry.GetDestination(), "POSITION");
    EXPECT_STREQ(entry.GetSource(), "");
    // Without stamping, the entry leaves the record alone. Its source side has not been given a
    // type, so the test answers false.
    KrzSemanticEntry look(&entry, true, false);
    EXPECT_FALSE(look.IsOfMyType());
    // A null record has to be tolerated: the write does nothing and the type test answers false.
    KrzSemanticEntry none(nullptr, true, true);
    none.SetSemantic("x");
    EXPECT_FALSE(none.IsOfMyType());
}

} // namespace
