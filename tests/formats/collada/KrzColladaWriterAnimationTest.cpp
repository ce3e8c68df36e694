// The COLLADA writer's animation: component channels and the sampled matrix channel of nodes, the
// property channels of nodes, lights, cameras and blend shapes, and the channel object filled from
// a curve, written and read back.
#include "KrzColladaWriterTestSupport.h"

#include "formats/collada/KrzColladaAnimationChannel.h"
#include "scene/animation/core/TzCurveTypes.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzCamera.h"

#include <cmath>

using namespace krzsdk;
using namespace krztest;

namespace {

// Gives scene objects animation curves, exports them and checks the animation elements of the
// written document. The fixture makes one stack with one layer; Curve fetches a property's curve
// on that layer, SetKeys fills it, Export writes, and Find, Source and Numbers pick the result
// apart. The SingleMatrix option, set before Export, decides between one channel per transform
// component and one sampled matrix channel per node. The last tests leave out the export and drive
// KrzColladaAnimationChannel directly, from curve to element and, in one case, back to a curve.
KrzTimeValue Seconds(double seconds)
{
    KrzTimeValue time;
    time.SetSecondDouble(seconds);
    return time;
}

// Time is in seconds. A key written without a third value is linear.
struct Key {
    double time;
    float value;
    std::uint32_t interpolation = TzKeyFlags::Linear;
};

// Replaces the keys of the curve rather than adding to them, which the tangent test relies on when
// it fills one curve twice. The position in the list becomes the key index, so the list has to be
// in ascending time.
void SetKeys(KrzAnimCurve* curve, const std::vector<Key>& keys)
{
    curve->KeyModifyBegin();
    curve->KeyClear();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        curve->KeySet(static_cast<int>(i), Seconds(keys[i].time), keys[i].value, keys[i].interpolation);
    }
    curve->KeyModifyEnd();
}

class ColladaWriterAnimation : public ColladaWriterTest {
protected:
    void SetUp() override
    {
        // The base comes first: the stack and the layer are created in the scene it prepares.
        ColladaWriterTest::SetUp();
        KrzAnimStack* stack = KrzAnimStack::Create(scene, "Take");
        layer = KrzAnimLayer::Create(scene, "Base");
        stack->AddMember(layer);
    }
    KrzAnimCurve* Curve(const KrzProperty& property, const char* channel = nullptr)
    {
        // The final true asks for the curve to be made when the property has none yet, so SetKeys
        // has something to fill. The channel picks one component, such as "X"; single-valued
        // properties go without.
        return channel ? property.GetCurve(layer, channel, nullptr, true) : property.GetCurve(layer, true);
    }
    // Stream extraction skips blanks and line breaks alike, so the layout of the array does not
    // matter. Reading ends at the first thing that is no number.
    static std::vector<double> Numbers(xmlNodePtr element)
    {
        std::istringstream in(XmlText(element));
        std::vector<double> values;
        for (double v; in >> v;) values.push_back(v);
        return values;
    }
    xmlNodePtr Source(const std::string& id) const { return Find("source", "id", id); }
    static xmlNodePtr Accessor(xmlNodePtr source) { return XmlChild(XmlChild(source, "technique_common"), "accessor"); }
    // The "semantic=source" of each input of a sampler.
    static std::string SamplerInputs(xmlNodePtr sampler)
    {
        std::string text;
        // Kept in document order, so a comparison also fixes the order of the inputs.
        for (xmlNodePtr input : XmlChildren(sampler, "input")) {
            if (!text.empty()) text += ' ';
            text += XmlAttr(input, "semantic") + "=" + XmlAttr(input, "source");
        }
        return text;
    }

    KrzAnimLayer* layer = nullptr;
};

TEST_F(ColladaWriterAnimation, ComponentChannelsOfTheDecomposedTransform)
{
    SetOption("SingleMatrix", false);
    KrzNode* node = AddNode("Mover");
    SetKeys(Curve(node->LclTranslation, "X"), {{0.0, 0.0f}, {1.0, 2.0f}});
    SetKeys(Curve(node->LclRotation, "Z"), {{0.0, 0.0f}, {0.5, 45.0f, TzKeyFlags::Constant}});
    SetKeys(Curve(node->LclScaling, "Y"), {{0.0, 1.0f}});  // one key: no channel
    ASSERT_TRUE(Export());
    xmlNodePtr own = Find("animation", "id", "Mover-anim");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(XmlAttr(own, "name"), "Mover");
    std::vector<std::string> targets;
    for (xmlNodePtr channel : All("channel")) targets.push_back(XmlAttr(channel, "target"));
    // The scaling curve with its single key is absent, and the two others come in the order
    // translation, rotation.
    EXPECT_EQ(targets, (std::vector<std::string>{"Mover/translate.X", "Mover/rotateZ.ANGLE"}));
    // The id is the channel's target with a dash for the slash, and each source adds its role to
    // that.
    xmlNodePtr sampler = Find("sampler", "id", "Mover-translate.X");
    ASSERT_NE(sampler, nullptr);
    EXPECT_EQ(SamplerInputs(sampler), "INPUT=#Mover-translate.X-input OUTPUT=#Mover-translate.X-output "
                                      "INTERPOLATION=#Mover-translate.X-interpolation");
    EXPECT_EQ(XmlText(XmlChild(Source("Mover-translate.X-input"), "float_array")), "0.000000 1.000000");
    EXPECT_EQ(XmlText(XmlChild(Source("Mover-translate.X-output"), "float_array")), "0.000000 2.000000");
    // One name per key: the first is linear, the second constant, which COLLADA calls STEP.
    EXPECT_EQ(XmlText(XmlChild(Source("Mover-rotateZ.ANGLE-interpolation"), "Name_array")), "LINEAR STEP");
    EXPECT_EQ(XmlAttr(Accessor(Source("Mover-translate.X-input")), "stride"), "1");
    EXPECT_EQ(XmlAttr(XmlChild(XmlChild(sampler->parent, "channel"), "source"), "source"), "<none>");
    EXPECT_EQ(XmlAttr(XmlChild(sampler->parent, "channel"), "source"), "#Mover-translate.X");
}

TEST_F(ColladaWriterAnimation, SampledMatrixChannel)
{
    // The test leaves SingleMatrix alone and gets the matrix channel.
    KrzNode* parent = AddNode("Parent");
    SetKeys(Curve(parent->LclTranslation, "X"), {{0.0, 0.0f}, {1.0, 3.0f}});
    KrzNode* child = AddNode("Child", parent);
    child->LclTranslation.SetVector({0.0, 1.0, 0.0});
    SetKeys(Curve(child->LclTranslation, "Z"), {{0.0, 0.0f}, {1.0, 6.0f}});
    ASSERT_TRUE(Export());
    xmlNodePtr input = Source("Parent-Matrix-animation-input");
    ASSERT_NE(input, nullptr);
    // The curves run from 0 to 1 second and are sampled 30 times a second, both ends included: 30
    // + 1 = 31.
    EXPECT_EQ(XmlAttr(Accessor(input), "count"), "31");
    EXPECT_EQ(XmlAttr(XmlChild(Accessor(input), "param"), "name"), "TIME");
    const std::vector<double> times = Numbers(XmlChild(input, "float_array"));
    ASSERT_EQ(times.size(), 31u);
    EXPECT_NEAR(times[1], 1.0 / 30.0, 1e-6);
    EXPECT_NEAR(times[30], 1.0, 1e-9);
    xmlNodePtr output = Source("Parent-Matrix-animation-output-transform");
    EXPECT_EQ(XmlAttr(Accessor(output), "count"), "31");
    EXPECT_EQ(XmlAttr(Accessor(output), "stride"), "16");
    EXPECT_EQ(XmlAttr(XmlChild(Accessor(output), "param"), "type"), "float4x4");
    const std::vector<double> parentMatrices = Numbers(XmlChild(output, "float_array"));
    ASSERT_EQ(parentMatrices.size(), 31u * 16u);
    // Sample 15 is at 15 / 30 = 0.5 s. A matrix is written row by row, so entry 3 is the X
    // translation, halfway from 0 to 3; entries 7 and 11 are Y and Z.
    EXPECT_NEAR(parentMatrices[15 * 16 + 3], 1.5, 1e-5);  // translation X at 0.5 s
    xmlNodePtr names = XmlChild(Source("Parent-Interpolations"), "Name_array");
    EXPECT_EQ(XmlAttr(names, "count"), "31");
    EXPECT_EQ(XmlText(names).find("BEZIER"), std::string::npos);
    xmlNodePtr sampler = Find("sampler", "id", "Parent-Matrix-animation-transform");
    EXPECT_EQ(SamplerInputs(sampler), "INPUT=#Parent-Matrix-animation-input "
                                      "OUTPUT=#Parent-Matrix-animation-output-transform "
                                      "INTERPOLATION=#Parent-Interpolations");
    EXPECT_EQ(XmlAttr(Find("channel", "target", "Parent/matrix"), "source"), "#Parent-Matrix-animation-transform");
    // The child's matrices are relative to its parent at the same time.
    const std::vector<double> childMatrices = Numbers(XmlChild(Source("Child-Matrix-animation-output-transform"), "float_array"));
    ASSERT_EQ(childMatrices.size(), 31u * 16u);
    // The parent stands at X 1.5 at this moment, so a child matrix in world space would show 1.5
    // here instead of 0. Y is the constant 1, and Z is halfway to 6.
    EXPECT_NEAR(childMatrices[15 * 16 + 3], 0.0, 1e-5);
    EXPECT_NEAR(childMatrices[15 * 16 + 7], 1.0, 1e-5);
    EXPECT_NEAR(childMatrices[15 * 16 + 11], 3.0, 1e-5);
    // The node animations are nested in the node's own, parents first.
    std::vector<std::string> order;
    for (xmlNodePtr animation : XmlChildren(First("library_animations"), "animation")) order.push_back(XmlAttr(animation, "id"));
    EXPECT_EQ(order, (std::vector<std::string>{"Parent-anim", "Child-anim"}));
}

TEST_F(ColladaWriterAnimation, ChannelsTargetTheIdOfTheirNode)
{
    // A node read from a document keeps that document's id: the channel must name it, or no
    // reader finds the node the animation belongs to.
    KrzNode* bone = AddNode("Bone");
    // The same property in which the reader stores a document's id, made by hand so that name and
    // id differ.
    KrzProperty::Create(bone, KrzGetDataTypeFromName("KString"), "COLLADA_ID").SetString(KrzString("Armature_Bone"));
    SetKeys(Curve(bone->LclTranslation, "X"), {{0.0, 0.0f}, {1.0, 2.0f}});
    // Both kinds of channel build their target from the id, so the document is written and read
    // back once for each.
    for (const bool singleMatrix : {true, false}) {
        SCOPED_TRACE(singleMatrix);
        SetOption("SingleMatrix", singleMatrix);
        ASSERT_TRUE(Export());
        EXPECT_EQ(XmlAttr(NodeElement("Bone"), "id"), "Armature_Bone");
        std::vector<std::string> targets;
        for (xmlNodePtr channel : All("channel")) targets.push_back(XmlAttr(channel, "target"));
        EXPECT_EQ(targets, (std::vector<std::string>{singleMatrix ? "Armature_Bone/matrix" : "Armature_Bone/translate.X"}));
        KrzScene* read = ReadBack();
        ASSERT_NE(read, nullptr);
        KrzNode* back = Node("Bone", read);
        ASSERT_NE(back, nullptr);
        int keyed = 0;
        // Nothing is assumed about which stack or layer the reader puts the curve on, so all are
        // searched. A curve with a single key would not count as animation.
        for (int i = 0; i < read->GetSrcObjectCount(KrzAnimStack::ClassId); ++i) {
            auto* stack = static_cast<KrzAnimStack*>(read->GetSrcObject(KrzAnimStack::ClassId, i));
            for (int l = 0; l < stack->GetAnimLayerCount(); ++l) {
                const KrzAnimCurve* curve = back->LclTranslation.GetCurve(stack->AnimLayerAt(l), "X");
                if (curve && curve->KeyGetCount() > 1) ++keyed;
            }
        }
        // Exactly one: 0 would mean that the channel missed its node, 2 that the curve came in
        // twice.
        EXPECT_EQ(keyed, 1);
    }
}

TEST_F(ColladaWriterAnimation, PropertyChannelsOfNodesLightsCamerasAndBlendShapes)
{
    SetOption("SingleMatrix", false);
    KrzNode* lamp = AddNode("Lamp");
    KrzLight* light = KrzLight::Create(scene, "LampShape");
    lamp->SetNodeAttribute(light);
    // An intensity of 100 in the scene is written as 1 in the document, as the output source below
    // shows.
    SetKeys(Curve(light->Intensity), {{0.0, 0.0f}, {1.0, 100.0f}});
    SetKeys(Curve(light->Color, "Y"), {{0.0, 0.0f}, {1.0, 1.0f}});
    SetKeys(Curve(lamp->Visibility), {{0.0, 1.0f, TzKeyFlags::Constant}, {0.5, 0.0f, TzKeyFlags::Constant}});
    KrzNode* face = nullptr;
    KrzMesh* mesh = AddCube("Face", &face);
    KrzBlendShape* blendShape = KrzBlendShape::Create(scene, "shapes");
    mesh->AttachDeformer(blendShape);
    KrzBlendShapeChannel* animated = nullptr;
    // Three channels, with only the last one kept for animation: the weight index must then be 2,
    // not the 0 that a count of animated channels would give.
    for (int j = 0; j < 3; ++j) {
        KrzShape* shape = KrzShape::Create(scene, ("Shape" + std::to_string(j)).c_str());
        shape->InitControlPoints(8);
        KrzBlendShapeChannel* channel = KrzBlendShapeChannel::Create(scene, "");
        blendShape->AttachChannel(channel);
        channel->AttachTarget(shape, 100.0);
        animated = channel;
    }
    SetKeys(Curve(animated->DeformPercent), {{0.0, 0.0f}, {1.0, 50.0f}});
    ASSERT_TRUE(Export());

    // Each target names an element written: the light's entry (its id is the light's name) and
    // the sid of its value, the node, or the morph weight by its position in the weight source.
    EXPECT_EQ(XmlAttr(Find("light", "id", "LampShape"), "name"), "LampShape");
    // A light is targeted through its own id rather than the node's, while the ids of the sampler
    // and its sources start with the node's.
    xmlNodePtr intensity = Find("channel", "target", "LampShape/intensity");
    ASSERT_NE(intensity, nullptr);
    EXPECT_NE(Find("intensity", "sid", "intensity"), nullptr);
    EXPECT_EQ(XmlAttr(intensity, "source"), "#Lamp-lib-intensity-animation");
    EXPECT_EQ(XmlText(XmlChild(Source("Lamp-lib-intensity-animation-output"), "float_array")),
              "\n\n0.000000 1.000000");
    // Property channels list the tangents before the interpolation; the component channels of the
    // transform have them after it.
    EXPECT_EQ(SamplerInputs(Find("sampler", "id", "Lamp-lib-intensity-animation")),
              "INPUT=#Lamp-lib-intensity-animation-input OUTPUT=#Lamp-lib-intensity-animation-output "
              "IN_TANGENT=#Lamp-lib-intensity-animation-intan OUT_TANGENT=#Lamp-lib-intensity-animation-outtan "
              "INTERPOLATION=#Lamp-lib-intensity-animation-interpolation");
    // Linear keys still get tangents; the ends are zero.
    EXPECT_EQ(Numbers(XmlChild(Source("Lamp-lib-intensity-animation-intan"), "float_array"))[0], 0.0);
    // One number per key here, so index 1 is the out tangent of the second and last key.
    EXPECT_EQ(Numbers(XmlChild(Source("Lamp-lib-intensity-animation-outtan"), "float_array"))[1], 0.0);
    // The curve's Y component is the second colour component, written as G.
    EXPECT_NE(Find("channel", "target", "LampShape/color.G"), nullptr);
    EXPECT_EQ(XmlAttr(XmlChild(Accessor(Source("Lamp-lib-color-animation-outputG")), "param"), "name"), "G");
    EXPECT_NE(Find("channel", "target", "Lamp/visibility"), nullptr);
    EXPECT_EQ(XmlText(XmlChild(Source("Lamp-visibility-animation-interpolation"), "Name_array")), "\n STEP STEP");
    EXPECT_EQ(XmlAttr(XmlChild(Accessor(Source("Lamp-visibility-animation-output")), "param"), "name"), "<none>");
    ASSERT_NE(Source("Face-lib-morph-weights"), nullptr);
    xmlNodePtr weight = Find("channel", "target", "Face-lib-morph-weights(2)");
    ASSERT_NE(weight, nullptr);
    EXPECT_EQ(XmlAttr(weight, "source"), "#Face-lib-morph-weights-animationWeight_0_2");
    // Weights go from percent to fraction: 50 becomes 0.5.
    EXPECT_EQ(Numbers(XmlChild(Source("Face-lib-morph-weights-animation-outputWeight_0_2"), "float_array")),
              (std::vector<double>{0.0, 0.5}));
    // Each property channel sits in its own animation inside the node's.
    EXPECT_EQ(XmlName(intensity->parent->parent), "animation");
    // The channel's parent is the property's own animation; one step further out is the node's.
    EXPECT_EQ(XmlAttr(intensity->parent->parent, "id"), "Lamp-anim");
}

TEST_F(ColladaWriterAnimation, AFocalLengthCameraIsAnimatedByItsFieldOfView)
{
    SetOption("SingleMatrix", false);
    KrzCamera* camera = KrzCamera::Create(scene, "LensShape");
    camera->ApertureMode.SetEnum(3);
    AddNode("Lens")->SetNodeAttribute(camera);
    SetKeys(Curve(camera->FocalLength), {{0.0, 35.0f}, {1.0, 50.0f}});
    ASSERT_TRUE(Export());
    // Each key value is converted on its own; between the keys the angle is then interpolated, not
    // the focal length.
    EXPECT_TRUE(Logged("Warning: Camera Focal Length converted to Field Of View"));
    // The camera's entry holds the field of view of this mode as "xfov", which the channel names.
    const std::vector<double> values = Numbers(XmlChild(Source("Lens-lib-xfov-animation-output"), "float_array"));
    ASSERT_EQ(values.size(), 2u);
    EXPECT_NEAR(values[0], camera->ComputeFieldOfView(35.0), 1e-4);
    EXPECT_NEAR(values[1], camera->ComputeFieldOfView(50.0), 1e-4);
    EXPECT_NE(Find("xfov", "sid", "xfov"), nullptr);
    EXPECT_NE(Find("channel", "target", "LensShape/xfov"), nullptr);
}

TEST_F(ColladaWriterAnimation, ChannelTangentsOnlyForBezierKeys)
{
    KrzAnimCurve* curve = KrzAnimCurve::Create(manager, "curve");
    SetKeys(curve, {{0.0, 1.0f}, {1.0, 2.0f}, {3.0, 0.0f}});
    KrzColladaAnimationChannel linear;
    ASSERT_TRUE(linear.FromCurve(curve, 1.0));
    EXPECT_EQ(linear.keyCount, 3);
    EXPECT_EQ(linear.OutputStride(), 1);
    EXPECT_EQ(linear.inTangents.GetCount(), 0);
    // One cubic key is enough to give tangents to the whole channel: 3 keys with 2 numbers each
    // make 6.
    SetKeys(curve, {{0.0, 1.0f}, {1.0, 2.0f, TzKeyFlags::Cubic}, {3.0, 0.0f}});
    KrzColladaAnimationChannel bezier;
    ASSERT_TRUE(bezier.FromCurve(curve, 2.0));
    EXPECT_EQ(bezier.inTangents.GetCount(), 6);
    EXPECT_EQ(bezier.outTangents.GetCount(), 6);
    EXPECT_EQ(bezier.values[1], 1.0);  // divided by the unit factor
    EXPECT_EQ(bezier.inTangents[0], 0.0);
    // Index 4 is 2 * 2, the first number of the last key; like the in side of the first key, that
    // end has no neighbour and holds 0.
    EXPECT_EQ(bezier.outTangents[4], 0.0);

    // No document owns this element, so the test frees it itself at the end, after the last look
    // at its children.
    xmlNodePtr library = xmlNewNode(nullptr, reinterpret_cast<const xmlChar*>("library_animations"));
    // Writing comes after the curve got new keys: the first channel still has its three linear
    // keys, since FromCurve took them over.
    linear.Write(library, "N", "translate.X");
    bezier.Write(library, "N", "translate.Y");
    const std::vector<xmlNodePtr> animations = XmlChildren(library, "animation");
    ASSERT_EQ(animations.size(), 2u);
    EXPECT_EQ(XmlChildNames(animations[0]), "source source source sampler channel");
    EXPECT_EQ(XmlChildNames(animations[1]), "source source source source source sampler channel");
    EXPECT_EQ(SamplerInputs(XmlChild(animations[1], "sampler")),
              "INPUT=#N-translate.Y-input OUTPUT=#N-translate.Y-output INTERPOLATION=#N-translate.Y-interpolation "
              "IN_TANGENT=#N-translate.Y-intan OUT_TANGENT=#N-translate.Y-outtan");
    // Sources follow the order input, output, interpolation, in tangents, out tangents, so index 3
    // is the in side.
    xmlNodePtr intan = XmlChildren(animations[1], "source")[3];
    EXPECT_EQ(XmlAttr(XmlChild(intan, "float_array"), "count"), "6");
    EXPECT_EQ(XmlAttr(Accessor(intan), "stride"), "2");
    EXPECT_EQ(XmlText(XmlChild(XmlChildren(animations[1], "source")[2], "Name_array")), "LINEAR BEZIER LINEAR");
    EXPECT_EQ(XmlAttr(XmlChild(animations[1], "channel"), "target"), "N/translate.Y");
    xmlFreeNode(library);
}

TEST_F(ColladaWriterAnimation, CubicKeysKeepSlopesAndWeightsThroughWriteAndRead)
{
    KrzAnimCurve* curve = KrzAnimCurve::Create(manager, "curve");
    curve->KeyModifyBegin();
    // Uneven segments of 1 and 1.5 seconds and different slopes on the two sides of a key make a
    // swapped side or a wrong time scale visible.
    const double times[3] = {0.0, 1.0, 2.5};
    const float values[3] = {0.0f, 4.0f, 1.0f};
    const float rights[3] = {2.0f, -1.5f, 0.0f};
    const float lefts[3] = {0.0f, 3.0f, 0.5f};  // the next key's left slope, stored on the key before
    const float rightWeights[3] = {0.25f, 0.4f, 0.3333f};
    const float leftWeights[3] = {0.0f, 0.2f, 0.5f};
    for (int i = 0; i < 3; ++i) {
        // A key stores its own right side together with the left side of its successor. Key 0 gets
        // right slope 2 and, for key 1, left slope 3, with the weights 0.25 and 0.2; the last key
        // has no successor and gets fillers.
        curve->KeySet(i, Seconds(times[i]), values[i], TzKeyFlags::Cubic, TzKeyFlags::TangeantUser, rights[i],
                      i + 1 < 3 ? lefts[i + 1] : 0.0f, TzKeyFlags::WeightedRight | TzKeyFlags::WeightedNextLeft,
                      rightWeights[i], i + 1 < 3 ? leftWeights[i + 1] : 0.3333f);
    }
    curve->KeyModifyEnd();
    KrzColladaAnimationChannel written;
    ASSERT_TRUE(written.FromCurve(curve, 1.0));
    xmlNodePtr library = xmlNewNode(nullptr, reinterpret_cast<const xmlChar*>("library_animations"));
    written.Write(library, "N", "translate.X");
    xmlNodePtr animation = XmlChild(library, "animation");
    KrzColladaSourceIndex sources;
    // Read resolves the sampler's references through this index, so the sources have to be in it
    // under the ids they were written with.
    for (xmlNodePtr source : XmlChildren(animation, "source")) sources.Insert(KrzString(XmlAttr(source, "id").c_str()), source);
    KrzColladaAnimationChannel read;
    ASSERT_TRUE(read.Read(animation, sources));
    KrzAnimCurve* back = KrzAnimCurve::Create(manager, "back");
    EXPECT_TRUE(read.ToCurve(back, 0, 1.0));
    ASSERT_EQ(back->KeyGetCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(back->KeyGetTime(i), curve->KeyGetTime(i)) << i;
        EXPECT_FLOAT_EQ(back->KeyGetValue(i), curve->KeyGetValue(i)) << i;
        // Only sides that belong to a segment are compared: the last key has no right one, the
        // first no left one.
        if (i < 2) {
            EXPECT_NEAR(back->KeyGetRightDerivative(i), curve->KeyGetRightDerivative(i), 1e-4) << i;
            EXPECT_NEAR(back->KeyGetRightTangentWeight(i), curve->KeyGetRightTangentWeight(i), 3e-4) << i;
        }
        if (i > 0) {
            EXPECT_NEAR(back->KeyGetLeftDerivative(i), curve->KeyGetLeftDerivative(i), 1e-4) << i;
            // Stored weights are quantised: a step may go in each direction.
            EXPECT_NEAR(back->KeyGetLeftTangentWeight(i), curve->KeyGetLeftTangentWeight(i), 3e-4) << i;
        }
    }
    xmlFreeNode(library);
}

} // namespace
