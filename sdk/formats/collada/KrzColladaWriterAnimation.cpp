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

bool HasKeys(const KrzAnimCurve* curve) noexcept
{
    return curve && curve->KeyGetCount() > 1;
}

// The weight of a blend-shape channel is a property of the channel, not of the mesh: a mesh whose
// only animation is its weights is animated too.
bool HasAnimatedBlendShape(KrzNodeAttribute* attribute) noexcept
{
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

bool KrzColladaWriter::WriteNodeAnimations(KrzNode* node) noexcept
{
    // Parents before children, children in order, through an explicit list.
    KrzArray<KrzNode*> pending;
    if (node) pending.Add(node);
    while (pending.GetCount() > 0) {
        KrzNode* current = pending.RemoveLast();
        KrzNodeAttribute* attribute = current->GetNodeAttribute();
        if (HasAnimatedProperty(current) || HasAnimatedProperty(attribute) || HasAnimatedBlendShape(attribute)) {
            xmlNodePtr library = Library(mLibraryAnimations, "library_animations");
            xmlNodePtr animation = AddElement(library, "animation");
            SetElementAttribute(animation, "id", (KrzString(current->GetName()) + "-anim").Text());
            SetElementAttribute(animation, "name", current->GetName());
            if (animation) WriteNodeAnimation(current, animation);
        }
        for (int i = current->GetChildCount(false) - 1; i >= 0; --i) {
            if (KrzNode* child = current->GetChild(i)) pending.Add(child);
        }
    }
    return true;
}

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
        const Row rows[9] = {
            {&node->LclTranslation, "X", "translate.X"}, {&node->LclTranslation, "Y", "translate.Y"},
            {&node->LclTranslation, "Z", "translate.Z"}, {&node->LclRotation, "X", "rotateX.ANGLE"},
            {&node->LclRotation, "Y", "rotateY.ANGLE"},  {&node->LclRotation, "Z", "rotateZ.ANGLE"},
            {&node->LclScaling, "X", "scale.X"},         {&node->LclScaling, "Y", "scale.Y"},
            {&node->LclScaling, "Z", "scale.Z"},
        };
        for (const Row& row : rows) {
            KrzAnimCurve* curve = mAnimLayer ? row.property->GetCurve(mAnimLayer, row.channel) : nullptr;
            if (!HasKeys(curve)) continue;
            KrzColladaAnimationChannel channel;
            channel.FromCurve(curve, 1.0);
            channel.Write(mLibraryAnimations, name.Text(), row.target);
        }
    } else if (IsTranslationAnimated(node) || IsRotationAnimated(node) || IsScalingAnimated(node)) {
        KrzTimeRange span;
        node->GetAnimationInterval(span, mAnimStack, 0);
        xmlNodePtr nested = AddElement(animation, "animation");
        const KrzString base = GetAttribute(animation, "name");
        KrzArray<double> times;
        KrzArray<KrzMatrix> matrices;
        KrzColladaNameList interpolations;
        const std::int64_t period = mFramePeriod.Get() > 0 ? mFramePeriod.Get() : 1;
        const std::int64_t start = span.start.Get();
        const std::int64_t stop = span.stop.Get();
        if (stop >= start) {
            // Times from the start by whole periods: no drift, and the end is met exactly when
            // the steps land on it.
            const long double steps = (static_cast<long double>(stop) - static_cast<long double>(start)) / period;
            const std::int64_t samples = steps < kMaxMatrixSamples ? static_cast<std::int64_t>(steps) + 1 : kMaxMatrixSamples;
            for (std::int64_t k = 0; k < samples; ++k) {
                const KrzTimeValue time(start + k * period);
                if (time.Get() > stop) break;
                times.Add(time.GetSecondDouble());
                interpolations.Add("LINEAR");
                matrices.Add(LocalMatrixAt(node, time));
            }
        }
        KrzColladaNameList timeName;
        timeName.Add("TIME");
        const KrzString inputId = base + "-Matrix-animation-input";
        const KrzString outputId = base + "-Matrix-animation-output-transform";
        const KrzString interpolationId = base + "-Interpolations";
        const KrzString samplerId = base + "-Matrix-animation-transform";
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
        SetElementAttribute(channel, "target", (base + "/" + "matrix").Text());
    }

    // Properties, each when its curve has more than one key.
    if (!mAnimLayer) return true;
    auto write = [&](const KrzProperty& property, const char* channelName, const char* propertyName, const char* component,
                     bool blendShape, bool percent, bool library) {
        KrzAnimCurve* curve = channelName ? property.GetCurve(mAnimLayer, channelName) : property.GetCurve(mAnimLayer);
        if (HasKeys(curve)) WritePropertyAnimation(animation, curve, propertyName, component, blendShape, percent, library);
    };
    write(node->Visibility, nullptr, "visibility", "", false, false, false);
    KrzNodeAttribute* attribute = node->GetNodeAttribute();
    if (!attribute) return true;
    const KrzNodeAttributeKind kind = attribute->GetAttributeType();
    if (kind == KrzNodeAttributeKind::Light && attribute->GetClassInfo().Is(KrzLight::ClassId)) {
        auto* light = static_cast<KrzLight*>(attribute);
        static const char* const kChannels[3] = {"X", "Y", "Z"};
        static const char* const kComponents[3] = {"R", "G", "B"};
        for (int c = 0; c < 3; ++c) write(light->Color, kChannels[c], "color", kComponents[c], false, false, true);
        write(light->Intensity, nullptr, "intensity", "", false, true, true);
        write(light->OuterAngle, nullptr, "angle", "", false, false, true);
    } else if (kind == KrzNodeAttributeKind::Camera && attribute->GetClassInfo().Is(KrzCamera::ClassId)) {
        auto* camera = static_cast<KrzCamera*>(attribute);
        if (camera->CameraProjectionType.GetEnum() == 0) {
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
                KrzAnimCurve* fieldOfView = KrzAnimCurve::Create(GetManager(), "tmpFOV");
                if (!fieldOfView) break;
                ConvertFocalLengthCurve(fieldOfView, focal, camera);
                ReportWarning("Camera Focal Length converted to Field Of View");
                WritePropertyAnimation(animation, fieldOfView, "yfov", "", false, false, true);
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
                const KrzString component = KrzString("Weight") + "_" + FormatInt(i) + "_" + FormatInt(j);
                write(channel->DeformPercent, nullptr, "morph-weights", component.Text(), true, false, false);
            }
        }
    }
    return true;
}

bool KrzColladaWriter::WritePropertyAnimation(xmlNodePtr animation, KrzAnimCurve* curve, const char* name,
                                              const char* component, bool blendShape, bool percent,
                                              bool library) noexcept
{
    if (!animation || !curve) return true;
    const KrzString propertyName(name ? name : "");
    const KrzString part(component ? component : "");
    xmlNodePtr nested = AddElement(animation, "animation");
    KrzString base = GetAttribute(animation, "name");
    if (blendShape || library) base = base + "-lib";
    const KrzString prefix = base + "-" + propertyName;
    KrzString target = base + "/" + propertyName;
    if (blendShape) target = base + "-" + propertyName + "(" + part + ")";
    else if (!part.IsEmpty()) target = target + "." + part;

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
        const double in = i == 0 ? 0.0
                                 : curve->KeyGetLeftDerivative(i) * curve->KeyGetLeftTangentWeight(i) *
                                       (time - curve->KeyGetTime(i - 1).GetSecondDouble()) * scale;
        const double out = i + 1 == n ? 0.0
                                      : curve->KeyGetRightDerivative(i) * curve->KeyGetRightTangentWeight(i) *
                                            (curve->KeyGetTime(i + 1).GetSecondDouble() - time) * scale;
        inTangents.Add(in);
        outTangents.Add(out);
        const std::uint32_t interpolation = curve->KeyGetInterpolation(i);
        interpolations.Add(interpolation == TzKeyFlags::Constant  ? "STEP"
                           : interpolation == TzKeyFlags::Linear ? "LINEAR"
                           : interpolation == TzKeyFlags::Cubic  ? "BEZIER"
                                                                 : "");
    }
    KrzColladaNameList timeName;
    timeName.Add("TIME");
    KrzColladaNameList componentName;
    componentName.Add(part);
    const KrzString inputId = prefix + "-animation-input" + part;
    const KrzString outputId = prefix + "-animation-output" + part;
    const KrzString inTangentId = prefix + "-animation-intan" + part;
    const KrzString outTangentId = prefix + "-animation-outtan" + part;
    const KrzString interpolationId = prefix + "-animation-interpolation" + part;
    const KrzString samplerId = prefix + "-animation" + part;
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

} // namespace krzsdk
