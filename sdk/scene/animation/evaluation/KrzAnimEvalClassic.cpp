// The classic evaluator: the layers of the current stack blended over each other (weight, blend
// mode, rotation and scale accumulation), and a node's local values, pivots, rotation space,
// limits, inheritance and look-at composed into its transforms.
#include "scene/animation/KrzAnimEvaluator.h"

#include "foundation/KrzMemory.h"
#include "foundation/KrzTypeCode.h"
#include "foundation/math/KrzAxisConvention.h"
#include "foundation/math/KrzQuaternion.h"
#include "foundation/math/KrzRotationOrder.h"
#include "objects/KrzObjectFilter.h"
#include "objects/KrzProperty.h"
#include "objects/KrzPropertyTable.h"
#include "objects/KrzPropertyValue.h"
#include "scene/animation/KrzNodeTransformData.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/scene/KrzGlobalSettings.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace krzsdk {

// Blends the animation layers of the current stack into property values and node transforms. For a
// node, EvaluateNodeTransform runs three steps in a fixed order: ComputeLocalTRS blends and limits
// the local vectors, ComputeGlobalTransform joins them with the parent's state and an optional
// target, and ComputeLocalTransform takes the parent back out. Single properties go through
// EvaluatePropertyValue, which shares BlendCurveNode with the node path. Both paths evaluate
// curves into the scratch buffer mChannels, so its contents have to be used or copied before the
// next curve node is evaluated.
KRZ_IMPLEMENT_OBJECT_CLASS(KrzAnimEvalClassic)

namespace {

constexpr double kEpsilon52 = 2.220446049250313e-16;  // 2^-52
constexpr double kPi = 3.14159265358979323846;

// Both evaluation paths take this time as a request for the stored values and skip the layers.
bool IsLargestTime(const KrzTimeValue& time) noexcept
{
    return time.Get() == KrzTimeValue::InfiniteTicks;
}

// Rounding can push the dot product of two unit quaternions just past 1, and acos would then give
// NaN.
double ClampCosine(double value) noexcept
{
    return value < -1.0 ? -1.0 : (value > 1.0 ? 1.0 : value);
}

// L^w: the rotation of L scaled to w of its angle.
KrzQuaternion Power(const KrzQuaternion& q, double w) noexcept
{
    // For a unit quaternion this is half the rotation angle. A 90 degree turn about X is (0.707,
    // 0, 0, 0.707), so the angle is 45 degrees; with w 0.5, k is sin 22.5 / sin 45 = 0.541, which
    // gives (0.383, 0, 0, 0.924), a 45 degree turn.
    const double angle = std::acos(ClampCosine(q.w));
    // For the identity the sine below is zero and the division would fail; its powers are the
    // identity anyway.
    if (!(std::fabs(angle) > kEpsilon52)) return q;
    const double k = std::sin(angle * w) / std::sin(angle);
    return KrzQuaternion(q.x * k, q.y * k, q.z * k, std::cos(angle * w));
}

KrzQuaternion Slerp(const KrzQuaternion& a, const KrzQuaternion& l, double w) noexcept
{
    double d = l.DotProduct(a);
    // Holds unless the two quaternions are nearly opposite, where the sine of the angle between
    // them would be close to zero.
    if (d + 1.0 > 1e-6) {
        const bool negated = d < 0.0;
        // q and -q are the same rotation, so a negative dot product is flipped to take the shorter
        // arc, and kL changes sign below to match. With d = -0.5 and w = 0.5 the angle is 60
        // degrees, both factors are 0.577, and l enters with -0.577.
        if (negated) d = -d;
        double kA = 1.0 - w;
        double kL = w;
        // When the two nearly coincide the sine is too small to divide by, and the linear weights
        // set above are close enough.
        if (1.0 - d > 1e-6) {
            const double angle = std::acos(ClampCosine(d));
            kA = std::sin((1.0 - w) * angle) / std::sin(angle);
            kL = std::sin(w * angle) / std::sin(angle);
        }
        if (negated) kL = -kL;
        return l * kL + a * kA;
    }
    // With a as the identity and l as its negative, the path below would pass through a half turn
    // about Z at w = 0.5. Returning l keeps the result at no rotation.
    if (std::fabs(l.w + a.w) < kEpsilon52 && std::fabs(a.w - 1.0) < kEpsilon52 && std::fabs(a.x) < kEpsilon52 &&
        std::fabs(a.y) < kEpsilon52 && std::fabs(a.z) < kEpsilon52)
        return l;
    // Opposite quaternions define no unique arc, so the path runs through (-a.y, a.x, -a.w, a.z),
    // which is perpendicular to a. The factors give a at w = 0, that helper at 0.5 and -a, which
    // is nearly l, at 1.
    const double kA = std::sin((0.5 - w) * kPi);
    const double kP = std::sin(w * kPi);
    return KrzQuaternion(a.x * kA - a.y * kP, a.y * kA + a.x * kP, a.z * kA - a.w * kP, a.w * kA + a.z * kP);
}

// X, Y, Z angles (degrees) as the rotation of an order, and back.
KrzQuaternion OrderedQuaternion(const double* angles, int order) noexcept
{
    int first = 0, middle = 1, last = 2;
    // The angles are stored by axis but the matrix wants them in rotation sequence. For a sequence
    // of 2, 1, 0 the angles (10, 20, 30) go in as (30, 20, 10).
    KrzRotationOrder::GetAxisSequence(order, first, middle, last);
    KrzMatrix m;
    m.SetRotationOrdered(KrzVector4(angles[first], angles[middle], angles[last], 0.0), order);
    return m.GetRotationPartQuaternion();
}

// Inverse of OrderedQuaternion: the ordered angles are put back into their axis slots with the
// same sequence. Whole turns are lost on the way, because a rotation matrix cannot tell 370
// degrees from 10.
void OrderedAngles(double* angles, const KrzQuaternion& q, int order) noexcept
{
    int first = 0, middle = 1, last = 2;
    KrzRotationOrder::GetAxisSequence(order, first, middle, last);
    KrzMatrix m;
    m.SetRotationPartFromQuaternion(q);
    const KrzVector4 ordered = m.GetEulerOrdered(order);
    angles[first] = ordered.x;
    angles[middle] = ordered.y;
    angles[last] = ordered.z;
}

// With w 0.5, value 10 and accumulated 4, add gives 9, replace gives 5 and mix gives 7. Replace
// drops the lower layers entirely, even at partial weight, while an unknown mode keeps them
// unchanged.
double BlendValue(int mode, double w, double value, double accumulated) noexcept
{
    switch (mode) {
    case KrzAnimLayer::BlendAdd: return w * value + accumulated;
    case KrzAnimLayer::BlendReplace: return w * value;
    case KrzAnimLayer::BlendMix: return w * value + (1.0 - w) * accumulated;
    default: return accumulated;
    }
}

// Writes three rows; the fourth stays as the default constructor of KrzMatrix leaves it.
KrzMatrix ScalingMatrix(const KrzVector4& s) noexcept
{
    KrzMatrix m;
    m.SetRow(0, KrzVector4(s.x, 0.0, 0.0, 0.0));
    m.SetRow(1, KrzVector4(0.0, s.y, 0.0, 0.0));
    m.SetRow(2, KrzVector4(0.0, 0.0, s.z, 0.0));
    return m;
}

KrzVector4 Normalized(const KrzVector4& v) noexcept
{
    const double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // Written as a negated test so that a NaN length ends here too, with a zero vector instead of
    // a division.
    if (!(length > 0.0)) return KrzVector4(0.0, 0.0, 0.0, 0.0);
    return KrzVector4(v.x / length, v.y / length, v.z / length, 0.0);
}

KrzVector4 Cross(const KrzVector4& a, const KrzVector4& b) noexcept
{
    return KrzVector4(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0);
}

// Leaves w out, so points with w 1 and directions with w 0 can be mixed.
double Dot(const KrzVector4& a, const KrzVector4& b) noexcept
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

double Length(const KrzVector4& v) noexcept
{
    return std::sqrt(Dot(v, v));
}

// A layer takes part in node evaluation when it is not muted and holds anything at all.
bool TakesPart(KrzAnimLayer& layer) noexcept
{
    // Counts objects of any kind, not curves of the node at hand, so a layer that does not animate
    // the node can still be the first one taking part.
    return !layer.Mute.GetBool() && layer.GetRootProperty().GetSourceObjectCountAny() > 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Buffers and lifetime

bool KrzAnimEvalClassic::Buffer::Reserve(int count) noexcept
{
    // Growing from the inline array passes null to the reallocation, so earlier contents are not
    // carried over: callers fill the buffer after Reserve and take the data pointer again. On
    // failure the old buffer stays usable.
    if (count <= capacity) return true;
    void* grown = KrzRealloc(data == inlineValues ? nullptr : data, std::size_t(count) * sizeof(double));
    if (!grown) return false;
    data = static_cast<double*>(grown);
    capacity = count;
    return true;
}

// Goes back to the inline array, so the buffer can be used again and a second call is harmless.
void KrzAnimEvalClassic::Buffer::Free() noexcept
{
    if (data != inlineValues) KrzFree(data);
    data = inlineValues;
    capacity = kInline;
}

void KrzAnimEvalClassic::Destruct(bool recursive) noexcept
{
    mValues.Free();
    mChannels.Free();
    KrzAnimEvaluator::Destruct(recursive);
}

// ---------------------------------------------------------------------------------------------
// Blending

bool KrzAnimEvalClassic::HasCurveNode(const KrzProperty& property, KrzAnimLayer* layer) noexcept
{
    return layer && property.IsValid() && GetPropertyCurveNode(property, layer) != nullptr;
}

// Route without a LayerCurves cache: the curve node is looked up here, and BlendCurveNode reads
// the layer settings afresh. Without a curve node the accumulator stays as it is.
void KrzAnimEvalClassic::BlendLayerChannels(double* accumulator, int count, const KrzProperty& property,
                                            const KrzAnimEvalNodeState* state, const KrzTimeValue& time,
                                            KrzAnimLayer* layer, int kind) noexcept
{
    if (!accumulator || count <= 0 || !layer || !property.IsValid()) return;
    KrzAnimCurveNode* curveNode = GetPropertyCurveNode(property, layer);
    if (!curveNode) return;
    BlendCurveNode(accumulator, count, property, state, time, layer, kind, curveNode, nullptr);
}

// Blends one layer's curve values over what the lower layers left in accumulator. The accumulator
// must not lie in mChannels, which is overwritten here; EvaluatePropertyValue keeps its own in
// mValues for that reason. When curves is given it must belong to this layer and node, since what
// it remembers is not checked again.
void KrzAnimEvalClassic::BlendCurveNode(double* accumulator, int count, const KrzProperty& property,
                                        const KrzAnimEvalNodeState* state, const KrzTimeValue& time,
                                        KrzAnimLayer* layer, int kind, KrzAnimCurveNode* curveNode,
                                        LayerCurves* curves) noexcept
{
    const int channels = curveNode->GetChannelsCount();
    if (channels <= 0) return;

    // The layer's settings; an animated weight is read first, through the same buffer.
    double weight;
    KrzAnimCurveNode* weightNode = nullptr;
    if (!curves) {
        weight = layer->Weight.GetDouble();
        weightNode = GetPropertyCurveNode(layer->Weight, layer);
    } else {
        // Read once for the up to three vectors of a node. The weight curve, unlike its lookup, is
        // evaluated on each call.
        if (!curves->settingsRead) {
            curves->storedWeight = layer->Weight.GetDouble();
            curves->blendMode = layer->BlendMode.GetEnum();
            curves->rotationAccumulation = layer->RotationAccumulationMode.GetEnum();
            curves->scaleAccumulation = layer->ScaleAccumulationMode.GetEnum();
            curves->settingsRead = true;
        }
        weight = curves->storedWeight;
        if (!curves->weightLooked) {
            curves->weightNode = GetPropertyCurveNode(layer->Weight, layer);
            curves->weightLooked = true;
        }
        weightNode = curves->weightNode;
    }
    // An animated weight replaces the stored one. If its node has no channels or the buffer cannot
    // grow, the stored weight stands.
    if (weightNode) {
        const int weightChannels = weightNode->GetChannelsCount();
        if (weightChannels > 0 && mChannels.Reserve(weightChannels)) {
            weightNode->Evaluate(mChannels.data, time);
            weight = mChannels.data[0];
        }
    }
    // Weights are percentages, so 50 becomes 0.5. There is no clamping: a weight of 150
    // extrapolates with 1.5.
    const double w = weight / 100.0;
    int mode = curves ? curves->blendMode : layer->BlendMode.GetEnum();
    bool bypass;
    if (curves && kind >= 0 && kind < 3) {
        // A negative entry means the layer has not been asked yet. The kind can stand for the
        // property's type because each kind is one fixed property of the node.
        if (curves->bypass[kind] < 0)
            curves->bypass[kind] = layer->GetBlendBypass(static_cast<int>(property.GetHandle().GetType())) ? 1 : 0;
        bypass = curves->bypass[kind] != 0;
    } else {
        bypass = layer->GetBlendBypass(static_cast<int>(property.GetHandle().GetType()));
    }
    // Bypass changes the mode but not the weight, so the value is still scaled by w.
    if (bypass) mode = KrzAnimLayer::BlendReplace;

    // Must follow the weight evaluation, which used the same buffer; weight was copied out before
    // this.
    if (!mChannels.Reserve(channels)) return;
    double* v = mChannels.data;
    curveNode->Evaluate(v, time);
    // Extra channels on either side are ignored: three components with two channels blend the
    // first two.
    const int blended = count < channels ? count : channels;

    if (kind == KindRotation) {
        const int accumulation = curves ? curves->rotationAccumulation : layer->RotationAccumulationMode.GetEnum();
        if (accumulation == KrzAnimLayer::RotationPerChannel) {
            for (int i = 0; i < blended; ++i) accumulator[i] = BlendValue(mode, w, v[i], accumulator[i]);
        } else if (accumulation == KrzAnimLayer::RotationCompose && count >= 3) {
            // The order decides how the three angles combine, so both sides use the node's own;
            // without a state it is 0.
            const int order = state && state->mTransformData ? state->mTransformData->GetRotationOrder() : 0;
            // Missing channels count as zero degrees, since a rotation needs all three angles. The
            // count of at least 3 is needed because accumulator is read and written as three
            // values.
            const double value[3] = {v[0], channels > 1 ? v[1] : 0.0, channels > 2 ? v[2] : 0.0};
            const KrzQuaternion a = OrderedQuaternion(accumulator, order);
            const KrzQuaternion l = OrderedQuaternion(value, order);
            KrzQuaternion result;
            switch (mode) {
            // Adding means turning further by the weighted part of l, not summing angles, so the
            // sequence of the layers matters.
            case KrzAnimLayer::BlendAdd: result = a * Power(l, w); break;
            case KrzAnimLayer::BlendReplace: result = Power(l, w); break;
            case KrzAnimLayer::BlendMix: result = Slerp(a, l, w); break;
            default: result = KrzQuaternion(0.0, 0.0, 0.0, 1.0); break;
            }
            OrderedAngles(accumulator, result, order);
        }
        return;
    }
    if (kind == KindScaling) {
        const int accumulation = curves ? curves->scaleAccumulation : layer->ScaleAccumulationMode.GetEnum();
        if (accumulation == KrzAnimLayer::ScalePerChannel) {
            for (int i = 0; i < blended; ++i) accumulator[i] = BlendValue(mode, w, v[i], accumulator[i]);
        } else if (accumulation == KrzAnimLayer::ScaleCompose) {
            for (int i = 0; i < blended; ++i) {
                // A negative base with a fractional exponent gives NaN in pow, so magnitudes are
                // used and the result carries no sign.
                const double a = std::fabs(accumulator[i]);
                const double value = std::fabs(v[i]);
                switch (mode) {
                // Scales combine by multiplication, with the weight as exponent. With a 2, value 4
                // and w 0.5, add gives 2 * 2 = 4, replace gives 2 and mix gives 2 * 1.414 = 2.828.
                case KrzAnimLayer::BlendAdd: accumulator[i] = a * std::pow(value, w); break;
                case KrzAnimLayer::BlendReplace: accumulator[i] = std::pow(value, w); break;
                case KrzAnimLayer::BlendMix: accumulator[i] = std::pow(value, w) * std::pow(a, 1.0 - w); break;
                default: break;
                }
            }
        }
        return;
    }
    // Translation and single properties end up here; the accumulation settings play no part for
    // them.
    for (int i = 0; i < blended; ++i) accumulator[i] = BlendValue(mode, w, v[i], accumulator[i]);
}

void KrzAnimEvalClassic::BlendLayers(const KrzAnimEvalNodeState* state, KrzNode* node, KrzVector4& translation,
                                     KrzVector4& rotation, KrzVector4& scaling, const KrzTimeValue& time,
                                     KrzAnimLayer* layer, bool notFirst) noexcept
{
    LayerCurves curves;
    BlendLayerCurves(state, node, translation, rotation, scaling, time, layer, notFirst, curves);
}

// A separate looked flag records a search that found nothing, so an absent curve node is not
// searched for again. One cache must therefore be used with one layer and one node.
KrzAnimCurveNode* KrzAnimEvalClassic::CurveNodeOf(LayerCurves& curves, const KrzProperty& property,
                                                  KrzAnimLayer* layer, int kind) noexcept
{
    if (!curves.looked[kind]) {
        curves.curveNodes[kind] = layer && property.IsValid() ? GetPropertyCurveNode(property, layer) : nullptr;
        curves.looked[kind] = true;
    }
    return curves.curveNodes[kind];
}

void KrzAnimEvalClassic::BlendLayerCurves(const KrzAnimEvalNodeState* state, KrzNode* node, KrzVector4& translation,
                                          KrzVector4& rotation, KrzVector4& scaling, const KrzTimeValue& time,
                                          KrzAnimLayer* layer, bool notFirst, LayerCurves& curves) noexcept
{
    if (!node || !layer) return;
    // The index into these arrays is also passed on as the kind, so their order has to match the
    // Kind constants.
    const KrzProperty* properties[3] = {&node->LclTranslation, &node->LclRotation, &node->LclScaling};
    KrzVector4* vectors[3] = {&translation, &rotation, &scaling};
    for (int kind = 0; kind < 3; ++kind) {
        double accumulated[3] = {vectors[kind]->x, vectors[kind]->y, vectors[kind]->z};
        KrzAnimCurveNode* curveNode = CurveNodeOf(curves, *properties[kind], layer, kind);
        if (notFirst) {
            // A higher layer without a curve node for this vector leaves the lower result alone,
            // whatever its mode and weight.
            if (curveNode) BlendCurveNode(accumulated, 3, *properties[kind], state, time, layer, kind, curveNode, &curves);
        } else {
            if (!curveNode) continue;
            const int channels = curveNode->GetChannelsCount();
            if (channels <= 0 || !mChannels.Reserve(channels)) continue;
            curveNode->Evaluate(mChannels.data, time);
            // The first layer is copied unblended: its weight and mode are not read, so a curve
            // value of 10 at weight 50 still gives 10. Components beyond its channels keep their
            // incoming value.
            for (int i = 0; i < 3 && i < channels; ++i) accumulated[i] = mChannels.data[i];
        }
        *vectors[kind] = KrzVector4(accumulated[0], accumulated[1], accumulated[2], vectors[kind]->w);
    }
}

// ---------------------------------------------------------------------------------------------
// Property evaluation

void KrzAnimEvalClassic::EvaluatePropertyValue(KrzAnimEvalPropertyState& state, const KrzProperty& property,
                                               const KrzTimeValue& time) noexcept
{
    const KrzPropertyRef& handle = property.GetHandle();
    KrzPropertyValue* holder = state.GetValue();
    if (!handle.IsValid() || !holder) return;
    const int count = KrzTypeComponentCount(handle.GetType());
    if (count <= 0) return;
    KrzTypeCode readType;
    // The component count picks the type for both the read and the write to the holder; a count
    // without a case leaves the state untouched.
    switch (count) {
    case 1: readType = KrzTypeCode::Number; break;
    case 2: readType = KrzTypeCode::Vector2; break;
    case 3: readType = KrzTypeCode::Vector; break;
    case 4: readType = KrzTypeCode::Vector4; break;
    case 16: readType = KrzTypeCode::Matrix; break;
    default: return;
    }
    if (!mValues.Reserve(count)) return;
    double* values = mValues.data;
    std::memset(values, 0, std::size_t(count) * sizeof(double));
    // Reads the stored value first, which is the result when no unmuted layer animates the
    // property.
    if (!handle.GetTable()->GetValue(handle.GetId(), values, readType)) return;

    KrzAnimStack* stack = GetCurrentStack();
    if (stack && !IsLargestTime(time)) {
        const int layers = stack->GetAnimLayerCount();
        bool animated = false;
        for (int i = 0; i < layers && !animated; ++i) {
            KrzAnimLayer* layer = stack->AnimLayerAt(i);
            animated = layer && !layer->Mute.GetBool() && HasCurveNode(property, layer);
        }
        if (animated) {
            // The stored value must not mix into the blend, so layers start from zero. Here the
            // first layer is weighted as well: 10 at weight 100 in add mode gives 10, then 4 at
            // weight 50 in mix mode gives 2 + 5 = 7.
            std::memset(values, 0, std::size_t(count) * sizeof(double));
            for (int i = 0; i < layers; ++i) {
                KrzAnimLayer* layer = stack->AnimLayerAt(i);
                if (!layer || layer->Mute.GetBool()) continue;
                // The translation kind selects plain blending per channel for properties of any
                // sort, and no rotation order is needed, hence the null state.
                BlendLayerChannels(values, count, property, nullptr, time, layer, KindTranslation);
            }
        }
    }
    // Marked valid only when the holder took the value; the earlier returns leave the flag as it
    // was.
    if (holder->Set(values, readType)) state.SetValid(true);
}

// ---------------------------------------------------------------------------------------------
// Node evaluation

void KrzAnimEvalClassic::EvaluateNodeTransform(KrzAnimEvalNodeState& state, KrzNode* node, const KrzTimeValue& time,
                                               int pivotSet, bool applyTarget) noexcept
{
    if (!node) return;
    // Loads pivot set 1 into the node's shared transform data. Set 0 is put back after the three
    // steps, so no return may be added between the two calls.
    if (pivotSet == 1) node->UpdateTransformDataFromPivotSet(1);
    KrzAnimStack* stack = GetCurrentStack();
    ComputeLocalTRS(state, node, time, stack);
    KrzNodeTransformData& data = node->GetTransformData();
    // Stored before the global step, which works from this data.
    data.SetInheritType(node->InheritType.GetEnum());
    ComputeGlobalTransform(state, node, time, stack, pivotSet, applyTarget);
    // Comes last because it derives the local transform from the global one.
    ComputeLocalTransform(state, node, time, stack, pivotSet, applyTarget);
    if (pivotSet == 1) node->UpdateTransformDataFromPivotSet(0);
    state.mValid = true;
}

void KrzAnimEvalClassic::ComputeLocalTRS(KrzAnimEvalNodeState& state, KrzNode* node, const KrzTimeValue& time,
                                         KrzAnimStack* stack) noexcept
{
    const KrzVectorTemplate3<double> storedT = node->LclTranslation.GetVector();
    const KrzVectorTemplate3<double> storedR = node->LclRotation.GetVector();
    const KrzVectorTemplate3<double> storedS = node->LclScaling.GetVector();
    KrzVector4 t(storedT[0], storedT[1], storedT[2], 1.0);
    KrzVector4 r(storedR[0], storedR[1], storedR[2], 1.0);
    KrzVector4 s(storedS[0], storedS[1], storedS[2], 1.0);

    if (stack && !IsLargestTime(time)) {
        // The layers that take part, in order; most stacks have a few.
        constexpr int kNearLayers = 8;
        KrzAnimLayer* near[kNearLayers];
        KrzArray<KrzAnimLayer*> far;
        int taking = 0;
        const int layers = stack->GetAnimLayerCount();
        for (int i = 0; i < layers; ++i) {
            KrzAnimLayer* layer = stack->AnimLayerAt(i);
            if (!layer || !TakesPart(*layer)) continue;
            // Stack order is kept across both stores: with ten layers, 0 to 7 go to near, and 8
            // and 9 become far[0] and far[1]. If the array cannot grow, the remaining layers are
            // left out.
            if (taking < kNearLayers) near[taking] = layer;
            else if (far.Add(layer) < 0) break;
            ++taking;
        }
        const auto layerAt = [&](int i) { return i < kNearLayers ? near[i] : far[i - kNearLayers]; };
        // The near layers' curve nodes, kept from the search below for the blending after it.
        LayerCurves nearCurves[kNearLayers];
        bool found[3] = {false, false, false};
        const KrzProperty* properties[3] = {&node->LclTranslation, &node->LclRotation, &node->LclScaling};
        // Finds which vectors are animated at all, stopping once all three are known. Those that
        // are not keep their stored value.
        for (int i = 0; i < taking && !(found[0] && found[1] && found[2]); ++i) {
            for (int kind = 0; kind < 3; ++kind) {
                if (found[kind]) continue;
                // For near layers the search also fills the cache, so blending need not look
                // again; far layers are looked up a second time in BlendLayers.
                found[kind] = i < kNearLayers ? CurveNodeOf(nearCurves[i], *properties[kind], layerAt(i), kind) != nullptr
                                              : HasCurveNode(*properties[kind], layerAt(i));
            }
        }
        // An animated vector starts from its kind's neutral value.
        if (found[0]) t = KrzVector4(0.0, 0.0, 0.0, 1.0);
        if (found[1]) r = KrzVector4(0.0, 0.0, 0.0, 1.0);
        // One rather than zero, because a scale of zero would cancel whatever is multiplied onto
        // it. These start values show when the first layer does not animate the vector.
        if (found[2]) s = KrzVector4(1.0, 1.0, 1.0, 1.0);
        if (found[0] || found[1] || found[2]) {
            // The first layer is the first one taking part, not the first that animates this node.
            // If layer 0 has no curve for a vector, layer 1 is still blended by its weight over
            // the neutral value.
            for (int i = 0; i < taking; ++i) {
                if (i < kNearLayers) BlendLayerCurves(&state, node, t, r, s, time, layerAt(i), i > 0, nearCurves[i]);
                else BlendLayers(&state, node, t, r, s, time, layerAt(i), i > 0);
            }
        }
        far.Free();
    }

    KrzNodeTransformData& data = node->GetTransformData();
    if (node->TranslationActive.GetBool()) t = data.GetTranslationLimits().Apply(t);
    if (node->RotationActive.GetBool()) {
        // The limits apply to the other form of the rotation: r is converted through a matrix,
        // limited, and converted back, because ComputeGlobalTransform reads mLocalRotation with
        // the flag false.
        if (node->GetUseRotationSpaceForLimitOnly(0)) {
            KrzMatrix m;
            data.GetRotationMatrix(m, r, false);
            data.GetRotationVector(r, m, true);
            r = data.GetRotationLimits().Apply(r);
            data.GetRotationMatrix(m, r, true);
            data.GetRotationVector(r, m, false);
        } else {
            r = data.GetRotationLimits().Apply(r);
        }
    }
    if (node->ScalingActive.GetBool()) s = data.GetScalingLimits().Apply(s);
    state.mLocalTranslation = KrzVector4(t.x, t.y, t.z, 1.0);
    state.mLocalRotation = KrzVector4(r.x, r.y, r.z, 1.0);
    state.mLocalScaling = KrzVector4(s.x, s.y, s.z, 1.0);
}

void KrzAnimEvalClassic::ComputeGlobalTransform(KrzAnimEvalNodeState& state, KrzNode* node, const KrzTimeValue& time,
                                                KrzAnimStack*, int pivotSet, bool applyTarget) noexcept
{
    const KrzNodeTransformData& data = node->GetTransformData();
    KrzMatrix localRotation;
    data.GetRotationMatrix(localRotation, state.mLocalRotation, false);
    const KrzMatrix localScaling = ScalingMatrix(state.mLocalScaling);
    KrzVector4 position;
    // The pivots make the position depend on rotation and scaling, so both matrices are needed
    // first. The result is still in the parent's space.
    data.AddPivotOffset(position, state.mLocalTranslation, localRotation, localScaling);
    position.w = 1.0;

    KrzMatrix globalRotation = localRotation;
    KrzMatrix scaleShear = localScaling;
    if (KrzNode* parent = ParentOf(node)) {
        const KrzAnimEvalNodeState& parentState = GetParentState(parent, time, pivotSet, applyTarget);
        const KrzMatrix parentGlobal = parentState.mGlobalTransform;
        const KrzVector4 parentLocalScaling = parentState.mLocalScaling;
        KrzMatrix parentRotation;
        // Takes the rotation alone out of the parent's matrix, so that its scale does not enter
        // the rotation product.
        parentRotation.SetRotationPart(parentGlobal.GetRotation());
        globalRotation = parentRotation * localRotation;
        // Removing the rotation leaves scale and shear: a parent turned by 90 degrees and scaled
        // by 2 yields a plain scale of 2. The parent's own local scaling is passed beside it, as
        // it cannot be read back from a global matrix that includes its ancestors.
        const KrzMatrix parentScaleShear = parentRotation.Inverse() * parentGlobal;
        data.ComputeScaleShear(scaleShear, parentScaleShear, localScaling, localRotation, parentLocalScaling);
        // From here on position is global, as the target direction below needs.
        position = parentGlobal.TransformPoint(position);
    }

    KrzNode* target = applyTarget ? node->GetTarget() : nullptr;
    if (target) {
        const KrzVector4 targetPosition = GetNodeState(target, time, pivotSet, false, false).mGlobalTransform.GetTranslation();
        const KrzVector4 direction =
            Normalized(KrzVector4(targetPosition.x - position.x, targetPosition.y - position.y,
                                  targetPosition.z - position.z, 0.0));
        KrzVector4 up(0.0, 1.0, 0.0, 0.0);
        // Stands in when the direction runs along Y and is parallel to up: looking along +Y gives
        // +Z, looking along -Y gives -Z.
        KrzVector4 fallback(0.0, 0.0, direction.y, 0.0);
        if (KrzNode* upNode = node->GetTargetUp()) {
            const KrzVector4 upPosition = GetNodeState(upNode, time, pivotSet, false, false).mGlobalTransform.GetTranslation();
            up = KrzVector4(upPosition.x - position.x, upPosition.y - position.y, upPosition.z - position.z, 0.0);
            fallback = KrzVector4(0.0, 0.0, 0.0, 0.0);
        } else if (KrzScene* scene = node->GetScene()) {
            if (KrzGlobalSettings* settings = scene->GetGlobalSettings()) {
                KrzMatrix axes;
                settings->GetAxisConvention().GetBasisMatrix(axes);
                if (!axes.IsIdentity(1e-6)) {
                    // up is replaced first, because the fallback's sign comes from the new up and
                    // the direction.
                    up = axes.TransformPoint(KrzVector4(0.0, 1.0, 0.0, 0.0));
                    fallback = axes.TransformPoint(KrzVector4(0.0, 0.0, Dot(up, direction), 0.0));
                }
            }
        }
        // A near-zero cross product means up is parallel to the direction and cannot fix the roll.
        if (Length(Cross(direction, up)) < 1e-6) up = fallback;
        up = Normalized(up);
        // Side is perpendicular to both, and up is rebuilt from it to be square to the direction.
        // A direction of +X with up +Y gives side +Z and leaves up at +Y, so the matrix is the
        // identity: X is the axis that aims.
        KrzVector4 side = Cross(direction, up);
        up = Normalized(Cross(side, direction));
        side = Normalized(side);
        KrzMatrix lookAt;
        lookAt.SetRow(0, direction);
        lookAt.SetRow(1, up);
        lookAt.SetRow(2, side);
        KrzMatrix post;
        post.SetRotationPart(node->GetPostTargetRotation());
        // Replaces the rotation computed from parent and node, while position and scaleShear stay
        // as they were.
        globalRotation = lookAt * post;
    }
    data.ComposeGlobal(state.mGlobalTransform, position, globalRotation, scaleShear);
}

void KrzAnimEvalClassic::ComputeLocalTransform(KrzAnimEvalNodeState& state, KrzNode* node, const KrzTimeValue& time,
                                               KrzAnimStack*, int pivotSet, bool applyTarget) noexcept
{
    KrzNode* parent = ParentOf(node);
    // A node without a parent has no space to be relative to, so both transforms are equal.
    if (!parent) {
        state.mLocalTransform = state.mGlobalTransform;
        return;
    }
    // The same pivot set and target flag as in ComputeGlobalTransform, so the parent state divided
    // out matches the one multiplied in. The look-at rotation therefore shows in the local
    // transform too.
    const KrzMatrix& parentGlobal = GetParentState(parent, time, pivotSet, applyTarget).mGlobalTransform;
    state.mLocalTransform = parentGlobal.Inverse() * state.mGlobalTransform;
}

} // namespace krzsdk
