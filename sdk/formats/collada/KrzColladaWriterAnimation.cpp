// Animation: per animated node an <animation> of <library_animations> holding its transform
// channels (one sampled matrix, or a channel per component) and its animated properties and
// those of its light, camera and blend shapes.
#include "formats/collada/KrzColladaWriter.h"

#include "formats/collada/KrzColladaAnimationChannel.h"
#include "formats/collada/KrzColladaWriterInternal.h"
#include "scene/animation/core/TzCurveTypes.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/animation/objects/KrzAnimUtilities.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzNode.h"

namespace krzsdk {

using namespace KrzColladaUtils;

namespace {

// More samples than this come only from a broken interval or period.
constexpr std::int64_t kMaxMatrixSamples = 1 << 24;

// A curve with a single key is constant, so two keys are the least that count as animation. Null
// is accepted, so callers can pass the result of GetCurve unchecked.
bool HasKeys(const KrzAnimCurve* curve) noexcept
{
    return curve && curve->KeyGetCount() > 1;
}

// The weight of a blend-shape channel is a property of the channel, not of the mesh: a mesh whose
// only animation is its weights is animated too.
bool HasAnimatedBlendShape(KrzNodeAttribute* attribute) noexcept
{
    // An attribute that yields no geometry, such as a light, gives a count of zero, so the loop is
    // skipped and the answer is false.
    KrzGeometry* geometry = detail::AsGeometry(attribute);
    const int blendShapes = geometry ? geometry->DeformerCount(KrzDeformer::TypeBlendShape) : 0;
    for (int i = 0; i < blendShapes; ++i) {
        auto* blendShape = static_cast<KrzBlendShape*>(geometry->DeformerAt(i, KrzDeformer::TypeBlendShape));
        for (int j = 0; blendShape && j < blendShape->ChannelCount(); ++j) {
            if (HasAnimatedProperty(blendShape->ChannelAt(j))) return true;
        }
    }
    return false;
}

} // namespace

// Walks the tree and makes one candidate animation per node that has an animated property on
// itself, its attribute or a blend-shape channel. WriteNodeAnimation fills the element, and an
// element left without children is removed again. The result is true whatever was written, so it
// says nothing about success.
bool KrzColladaWriter::WriteNodeAnimations(KrzNode* node) noexcept
{
    // Parents before children, children in order, through an explicit list.
    KrzArray<KrzNode*> pending;
    if (node) pending.Add(node);
    while (pending.GetCount() > 0) {
        // The list is used as a stack. Children A, B, C are pushed as C, B, A further down, so A
        // is taken next and its whole subtree is finished before B. Depth costs heap memory here
        // instead of call stack.
        KrzNode* current = pending.RemoveLast();
        KrzNodeAttribute* attribute = current->GetNodeAttribute();
        if (HasAnimatedProperty(current) || HasAnimatedProperty(attribute) || HasAnimatedBlendShape(attribute)) {
            // The library is requested before it is known whether the node yields a channel, so it
            // can end up without entries. PlaceLibraries puts just the libraries that hold entries
            // into the document.
            xmlNodePtr library = Library(mLibraryAnimations, "library_animations");
            xmlNodePtr animation = AddElement(library, "animation");
            SetElementAttribute(animation, "id",
                                mIds.ForObject("animation", current, (KrzString(current->GetName()) + "-anim").Text()).Text());
            SetElementAttribute(animation, "name", current->GetName());
            if (animation) {
                // WritePropertyAnimation and PropertyTarget read this member to find the owner of
                // the ids and the element to target. It has to be set before the call and cleared
                // after it, because null switches both to names taken from the animation element.
                mCurrentNode = current;
                WriteNodeAnimation(current, animation);
                mCurrentNode = nullptr;
                // An animation holds at least one channel: one that got none (curves of one key,
                // an empty interval) is left out.
                if (!FirstChildElement(animation)) {
                    // xmlFreeNode does not detach the node from its parent, so unlinking has to
                    // come first; otherwise the library would keep a pointer to freed memory.
                    xmlUnlinkNode(animation);
                    xmlFreeNode(animation);
                }
            }
        }
        for (int i = current->GetChildCount(false) - 1; i >= 0; --i) {
            if (KrzNode* child = current->GetChild(i)) pending.Add(child);
        }
    }
    return true;
}

// Transforms take one of two forms chosen by mSingleMatrix: a channel per animated component, or
// one matrix channel sampled over time. Property channels follow in both cases. It returns true
// even when nothing was added, and the caller looks at the element's children to tell.
bool KrzColladaWriter::WriteNodeAnimation(KrzNode* node, xmlNodePtr animation) noexcept
{
    if (!node || !animation) return true;
    const KrzString name = node->GetName();
    if (!mSingleMatrix) {
        struct Row {
            const KrzProperty* property;
            const char* channel;
            const char* target;
        };
        // The last column is the part of the channel target after the node id, so "translate.X" on
        // a node with id Cube becomes Cube/translate.X. These names have to match the sids of the
        // transform elements written for the node.
        const Row rows[9] = {
            {&node->LclTranslation, "X", "translate.X"}, {&node->LclTranslation, "Y", "translate.Y"},
            {&node->LclTranslation, "Z", "translate.Z"}, {&node->LclRotation, "X", "rotateX.ANGLE"},
            {&node->LclRotation, "Y", "rotateY.ANGLE"},  {&node->LclRotation, "Z", "rotateZ.ANGLE"},
            {&node->LclScaling, "X", "scale.X"},         {&node->LclScaling, "Y", "scale.Y"},
            {&node->LclScaling, "Z", "scale.Z"},
        };
        // Five sources, each with an array of its own, make ten suffixes. The count passed to
        // ForName below is a plain 10, so it has to change together with this table.
        static const char* const kDerived[] = {"-input",        "-input-array",         "-output", "-output-array",
                                               "-interpolation", "-interpolation-array", "-intan",  "-intan-array",
                                               "-outtan",       "-outtan-array"};
        const KrzString nodeId = NodeId(node);
        for (const Row& row : rows) {
            // Without an animation layer there is no curve to ask for, so every row is skipped and
            // this branch writes nothing.
            KrzAnimCurve* curve = mAnimLayer ? row.property->GetCurve(mAnimLayer, row.channel) : nullptr;
            if (!HasKeys(curve)) continue;
            KrzColladaAnimationChannel channel;
            channel.FromCurve(curve, 1.0);
            const KrzString samplerId =
                mIds.ForName("channel", node, (name + "-" + row.target).Text(), kDerived, 10);
            // Inside the node's own <animation>, beside its other channels.
            channel.Write(animation, nodeId.Text(), row.target, samplerId.Text());
        }
    } else if (IsTranslationAnimated(node) || IsRotationAnimated(node) || IsScalingAnimated(node)) {
        KrzTimeRange span;
        node->GetAnimationInterval(span, mAnimStack, 0);
        const KrzString& base = name;
        KrzArray<double> times;
        KrzArray<KrzMatrix> matrices;
        KrzColladaNameList interpolations;
        // The period is a divisor and a step below, so zero or a negative value is replaced by 1.
        // A very long list that could result is held back by kMaxMatrixSamples.
        const std::int64_t period = mFramePeriod.Get() > 0 ? mFramePeriod.Get() : 1;
        const std::int64_t start = span.start.Get();
        const std::int64_t stop = span.stop.Get();
        // An interval that ends before it starts leaves all three lists empty, and then no nested
        // animation is created.
        if (stop >= start) {
            // Times from the start by whole periods: no drift, and the end is met exactly when
            // the steps land on it.
            const long double steps = (static_cast<long double>(stop) - static_cast<long double>(start)) / period;
            // The fraction is cut off and the start is counted as a sample. From 0 to 90 with
            // period 30 gives 3 steps and 4 samples, the last on 90; from 0 to 100 gives 3.33
            // steps and the same 4 samples, so 100 itself is not sampled. Comparing before the
            // cast keeps an oversized quotient from being converted to an integer it does not fit.
            const std::int64_t samples = steps < kMaxMatrixSamples ? static_cast<std::int64_t>(steps) + 1 : kMaxMatrixSamples;
            for (std::int64_t k = 0; k < samples; ++k) {
                const KrzTimeValue time(start + k * period);
                // The quotient is floating point and may round up, so the exact integer time is
                // checked again before it is used.
                if (time.Get() > stop) break;
                // Times, interpolations and matrices grow together, one entry each per sample. The
                // sampler pairs them by position, so an entry skipped in one list would shift all
                // later keys.
                times.Add(time.GetSecondDouble());
                interpolations.Add("LINEAR");
                matrices.Add(LocalMatrixAt(node, time));
            }
        }
        KrzColladaNameList timeName;
        timeName.Add("TIME");
        const KrzString inputId = SourceId(node, base + "-Matrix-animation-input");
        const KrzString outputId = SourceId(node, base + "-Matrix-animation-output-transform");
        const KrzString interpolationId = SourceId(node, base + "-Interpolations");
        const KrzString samplerId = mIds.ForName("sampler", node, (base + "-Matrix-animation-transform").Text());
        // A channel without a sample is no channel.
        xmlNodePtr nested = times.GetCount() > 0 ? AddElement(animation, "animation") : nullptr;
        // With no samples the nested element is null and is still handed to the helpers from here
        // on, so they have to accept a null parent.
        WriteFloatSource(nested, inputId.Text(), timeName, times);
        WriteMatrixSource(nested, outputId.Text(), matrices);
        WriteNameSource(nested, interpolationId.Text(), interpolations, "name");
        xmlNodePtr sampler = AddElement(nested, "sampler");
        SetElementAttribute(sampler, "id", samplerId.Text());
        WriteInput(sampler, "INPUT", inputId.Text(), -1, -1);
        WriteInput(sampler, "OUTPUT", outputId.Text(), -1, -1);
        WriteInput(sampler, "INTERPOLATION", interpolationId.Text(), -1, -1);
        xmlNodePtr channel = AddElement(nested, "channel");
        SetElementAttribute(channel, "source", MakeIdReference(samplerId.Text()).Text());
        // The target is an address, the node's id and then a sid, and goes in without
        // MakeIdReference, unlike the source above. A node with id Cube gives Cube/matrix.
        SetElementAttribute(channel, "target", (NodeId(node) + "/" + "matrix").Text());
    }

    // Properties, each when its curve has more than one key.
    if (!mAnimLayer) return true;
    // Null for channelName asks for the property's own curve, otherwise for the curve of that
    // named channel. The last three flags pass straight to WritePropertyAnimation and decide the
    // scale and where the target is looked up.
    auto write = [&](const KrzProperty& property, const char* channelName, const char* propertyName, const char* component,
                     bool blendShape, bool percent, bool library) {
        KrzAnimCurve* curve = channelName ? property.GetCurve(mAnimLayer, channelName) : property.GetCurve(mAnimLayer);
        if (HasKeys(curve)) WritePropertyAnimation(animation, curve, propertyName, component, blendShape, percent, library);
    };
    // Visibility belongs to the node, so it is written before the attribute is looked at; a node
    // without an attribute still gets it.
    write(node->Visibility, nullptr, "visibility", "", false, false, false);
    KrzNodeAttribute* attribute = node->GetNodeAttribute();
    if (!attribute) return true;
    const KrzNodeAttributeKind kind = attribute->GetAttributeType();
    // The kind and the class are both checked before the static_cast, since the cast itself
    // verifies nothing.
    if (kind == KrzNodeAttributeKind::Light && attribute->GetClassInfo().Is(KrzLight::ClassId)) {
        auto* light = static_cast<KrzLight*>(attribute);
        static const char* const kChannels[3] = {"X", "Y", "Z"};
        static const char* const kComponents[3] = {"R", "G", "B"};
        // The curves of the colour are stored under X, Y and Z while the target names its members
        // R, G and B, so the green curve is read from "Y" and aimed at color.G.
        for (int c = 0; c < 3; ++c) write(light->Color, kChannels[c], "color", kComponents[c], false, false, true);
        write(light->Intensity, nullptr, "intensity", "", false, true, true);
        // Only a spot light's entry holds the angle.
        if (light->LightType.GetEnum() == KrzLight::Spot) write(light->OuterAngle, nullptr, "angle", "", false, false, true);
    } else if (kind == KrzNodeAttributeKind::Camera && attribute->GetClassInfo().Is(KrzCamera::ClassId)) {
        auto* camera = static_cast<KrzCamera*>(attribute);
        if (camera->CameraProjectionType.GetEnum() == 0) {
            // The aperture mode decides which property drives the view angle: one curve for modes
            // 1 and 2, two for mode 0, and a converted focal length for mode 3.
            switch (camera->ApertureMode.GetEnum()) {
            case 2:
                write(camera->FieldOfView, nullptr, "yfov", "", false, false, true);
                break;
            case 1:
                write(camera->FieldOfView, nullptr, "xfov", "", false, false, true);
                break;
            case 0:
                write(camera->FieldOfViewX, nullptr, "xfov", "", false, false, true);
                write(camera->FieldOfViewY, nullptr, "yfov", "", false, false, true);
                break;
            case 3: {
                KrzAnimCurve* focal = camera->FocalLength.GetCurve(mAnimLayer);
                if (!HasKeys(focal)) break;
                // The temporary curve holds the converted keys just for this call.
                // WritePropertyAnimation copies times, values and tangents into its own arrays, so
                // the curve can be destroyed right after it returns.
                KrzAnimCurve* fieldOfView = KrzAnimCurve::Create(GetManager(), "tmpFOV");
                if (!fieldOfView) break;
                ConvertFocalLengthCurve(fieldOfView, focal, camera);
                ReportWarning("Camera Focal Length converted to Field Of View");
                // The entry of a camera in this mode holds the field of view as "xfov".
                WritePropertyAnimation(animation, fieldOfView, "xfov", "", false, false, true);
                fieldOfView->Destroy();
                break;
            }
            default:
                break;
            }
        }
    } else if (kind == KrzNodeAttributeKind::Mesh) {
        KrzGeometry* geometry = detail::AsGeometry(attribute);
        const int blendShapes = geometry ? geometry->DeformerCount(KrzDeformer::TypeBlendShape) : 0;
        for (int i = 0; i < blendShapes; ++i) {
            auto* blendShape = static_cast<KrzBlendShape*>(geometry->DeformerAt(i, KrzDeformer::TypeBlendShape));
            if (!blendShape) continue;
            for (int j = 0; j < blendShape->ChannelCount(); ++j) {
                KrzBlendShapeChannel* channel = blendShape->ChannelAt(j);
                if (!channel) continue;
                // PropertyTarget parses this text back with the pattern Weight_%d_%d, so both must
                // change together. The third channel of the first deformer is Weight_0_2.
                const KrzString component = KrzString("Weight") + "_" + FormatInt(i) + "_" + FormatInt(j);
                write(channel->DeformPercent, nullptr, "morph-weights", component.Text(), true, false, false);
            }
        }
    }
    return true;
}

// Writes one nested animation with five sources, a sampler that joins them and a channel that
// names the target. Callers check the key count first; this method itself does not ask for two
// keys.
bool KrzColladaWriter::WritePropertyAnimation(xmlNodePtr animation, KrzAnimCurve* curve, const char* name,
                                              const char* component, bool blendShape, bool percent,
                                              bool library) noexcept
{
    if (!animation || !curve) return true;
    const KrzString propertyName(name ? name : "");
    const KrzString part(component ? component : "");
    KrzString base = mCurrentNode ? KrzString(mCurrentNode->GetName()) : GetAttribute(animation, "name");
    if (blendShape || library) base = base + "-lib";
    const KrzString prefix = base + "-" + propertyName;
    // The target is resolved before any element is added, so giving up leaves the animation
    // untouched and WriteNodeAnimations can still drop it as empty.
    KrzString target = PropertyTarget(base, propertyName, part, blendShape, library);
    // A value whose element was not written (a light of a type left out) is not animated.
    if (target.IsEmpty()) return true;
    xmlNodePtr nested = AddElement(animation, "animation");

    // Percentages become fractions, 50 becoming 0.5. Tangents are scaled by the same factor as
    // values, or the curve would change shape.
    const double scale = blendShape || percent ? 0.01 : 1.0;
    const int n = curve->KeyGetCount();
    KrzArray<double> times;
    KrzArray<double> values;
    KrzArray<double> inTangents;
    KrzArray<double> outTangents;
    KrzColladaNameList interpolations;
    for (int i = 0; i < n; ++i) {
        const double time = curve->KeyGetTime(i).GetSecondDouble();
        times.Add(time);
        values.Add(curve->KeyGetValue(i) * scale);
        // The tangent is a value offset: slope times weight times the seconds back to the previous
        // key. Slope 3, weight 0.5 and a gap of 2 seconds give 3, or 0.03 for a percentage. The
        // first key has no previous key to measure from and gets 0.
        const double in = i == 0 ? 0.0
                                 : curve->KeyGetLeftDerivative(i) * curve->KeyGetLeftTangentWeight(i) *
                                       (time - curve->KeyGetTime(i - 1).GetSecondDouble()) * scale;
        // The same product on the other side, using the gap to the next key; the last key has none
        // and gets 0.
        const double out = i + 1 == n ? 0.0
                                      : curve->KeyGetRightDerivative(i) * curve->KeyGetRightTangentWeight(i) *
                                            (curve->KeyGetTime(i + 1).GetSecondDouble() - time) * scale;
        inTangents.Add(in);
        outTangents.Add(out);
        const std::uint32_t interpolation = curve->KeyGetInterpolation(i);
        // An interpolation that equals none of the three still adds an empty name, which keeps
        // this list as long as the list of keys.
        interpolations.Add(interpolation == TzKeyFlags::Constant  ? "STEP"
                           : interpolation == TzKeyFlags::Linear ? "LINEAR"
                           : interpolation == TzKeyFlags::Cubic  ? "BEZIER"
                                                                 : "");
    }
    KrzColladaNameList timeName;
    timeName.Add("TIME");
    KrzColladaNameList componentName;
    componentName.Add(part);
    const void* owner = mCurrentNode;
    // The component ends each wanted id, so the three colour curves of one light ask for different
    // names, such as ones ending in inputR and inputG.
    const KrzString inputId = SourceId(owner, prefix + "-animation-input" + part);
    const KrzString outputId = SourceId(owner, prefix + "-animation-output" + part);
    const KrzString inTangentId = SourceId(owner, prefix + "-animation-intan" + part);
    const KrzString outTangentId = SourceId(owner, prefix + "-animation-outtan" + part);
    const KrzString interpolationId = SourceId(owner, prefix + "-animation-interpolation" + part);
    const KrzString samplerId = mIds.ForName("sampler", owner, (prefix + "-animation" + part).Text());
    WriteFloatSource(nested, inputId.Text(), timeName, times);
    WriteFloatSource(nested, outputId.Text(), componentName, values);
    WriteFloatSource(nested, inTangentId.Text(), componentName, inTangents);
    WriteFloatSource(nested, outTangentId.Text(), componentName, outTangents);
    WriteNameSource(nested, interpolationId.Text(), interpolations, "name");
    xmlNodePtr sampler = AddElement(nested, "sampler");
    SetElementAttribute(sampler, "id", samplerId.Text());
    WriteInput(sampler, "INPUT", inputId.Text(), -1, -1);
    WriteInput(sampler, "OUTPUT", outputId.Text(), -1, -1);
    WriteInput(sampler, "IN_TANGENT", inTangentId.Text(), -1, -1);
    WriteInput(sampler, "OUT_TANGENT", outTangentId.Text(), -1, -1);
    WriteInput(sampler, "INTERPOLATION", interpolationId.Text(), -1, -1);
    xmlNodePtr channel = AddElement(nested, "channel");
    SetElementAttribute(channel, "source", MakeIdReference(samplerId.Text()).Text());
    SetElementAttribute(channel, "target", target.Text());
    return true;
}

// Finds the address a channel drives. An empty result means there is nothing to drive, and
// WritePropertyAnimation then writes nothing. The base is used just when there is no current node;
// otherwise ids come from the node, its mesh or its library entry.
KrzString KrzColladaWriter::PropertyTarget(const KrzString& base, const KrzString& name, const KrzString& component,
                                           bool blendShape, bool library) noexcept
{
    KrzNode* node = mCurrentNode;
    if (!node) {
        // Without a node the target is built from the animation's name alone.
        if (blendShape) return base + "-" + name + "(" + component + ")";
        // A base of Lamp-lib with color and R gives Lamp-lib/color.R, and without a component
        // Lamp-lib/color.
        const KrzString target = base + "/" + name;
        return component.IsEmpty() ? target : target + "." + component;
    }
    KrzNodeAttribute* attribute = node->GetNodeAttribute();
    if (blendShape) {
        // A weight of the morph controller's weight source, by its position: the channels with a
        // target shape, deformer after deformer, as the controller lists them.
        auto* mesh = detail::AsMesh(attribute);
        // Both numbers must be read, so any text of another form ends in an empty target.
        int deformer = -1, channel = -1;
        if (!mesh || std::sscanf(component.Text(), "Weight_%d_%d", &deformer, &channel) != 2) return KrzString();
        int position = 0;
        const int blendShapes = mesh->DeformerCount(KrzDeformer::TypeBlendShape);
        for (int i = 0; i < blendShapes; ++i) {
            auto* shape = static_cast<KrzBlendShape*>(mesh->DeformerAt(i, KrzDeformer::TypeBlendShape));
            for (int j = 0; shape && j < shape->ChannelCount(); ++j) {
                KrzBlendShapeChannel* entry = shape->ChannelAt(j);
                // A channel is listed when its first target shape exists. This test has to agree
                // with the one used for the controller's weights, or positions would point at the
                // wrong weight.
                const bool listed = entry && entry->TargetAt(0);
                // The match is tested before counting, so position holds the number of listed
                // channels ahead of it. If deformer 0 has three channels and the second lacks a
                // shape, channel 0 of deformer 1 gets position 2.
                if (i == deformer && j == channel) {
                    if (!listed) return KrzString();
                    // The source belongs to the mesh and not to the node, so nodes that share a
                    // mesh address the same weights.
                    return SourceId(mesh, MorphControllerId(mesh) + "-weights") + "(" + FormatInt(position) + ")";
                }
                position += listed ? 1 : 0;
            }
        }
        return KrzString();
    }
    KrzString element = NodeId(node);
    if (library) {
        // The light or camera entry's own id.
        auto* entry = attribute ? mOpticsEntries.Find(attribute) : nullptr;
        // Entries are found by attribute, so the light or camera must already have been written
        // when animations are; otherwise its channels are silently left out.
        if (!entry) return KrzString();
        // Reading the id back from the written element keeps the target right even when the id
        // differs from the node's name.
        element = GetAttribute(entry->element.value, "id");
    }
    const KrzString target = element + "/" + name;
    return component.IsEmpty() ? target : target + "." + component;
}

} // namespace krzsdk
