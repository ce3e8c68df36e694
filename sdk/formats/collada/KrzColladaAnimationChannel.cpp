/*
 * Moves key data between COLLADA animation elements and the scene's curves, through one set of
 * flat arrays held by the channel. Read fills the arrays from the sampler of the element's first
 * channel; ToCurve then turns one output component into a property curve, or ToTransformCurves
 * splits 4x4 matrices into nine curves. The other direction runs FromCurve and then Write. The
 * strides kept beside the arrays tell the converters how many numbers belong to one key, and an
 * output stride of 16 decides which of the two converters accepts the channel.
 */
#include "formats/collada/KrzColladaAnimationChannel.h"

#include "formats/collada/KrzColladaReader.h"
#include "formats/collada/KrzColladaSources.h"
#include "foundation/KrzTime.h"
#include "scene/animation/core/TzCurveTypes.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/scene/KrzNode.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

namespace krzsdk {

using namespace KrzColladaUtils;

namespace {

// Weight of a tangent side that brings no handle length of its own: the handle then spans a third
// of the key interval.
constexpr float kThird = 1.0f / 3.0f;
// A control point closer in time to its key than this counts as lying on it; ToCurve then uses
// slope and weight 0 instead of dividing by the distance.
constexpr double kTinyWidth = 2.220446049250313e-16;  // 2^-52

// The nearest float; values beyond the float range become infinite instead of undefined.
float ToFloat(double value) noexcept
{
    if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
    if (value > FLT_MAX) return std::numeric_limits<float>::infinity();
    if (value < -FLT_MAX) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

KrzTimeValue Seconds(double seconds) noexcept
{
    KrzTimeValue time;
    time.SetSecondDouble(seconds);
    return time;
}

// Exactly `expected` numbers of the source (every number, from the accessor's offset on) into
// `out`; false when the text holds another number of them. Nothing is sized before the text is
// known to be able to hold them.
bool ReadExactNumbers(KrzColladaSourceReader<double>& reader, std::int64_t expected, KrzArray<double>& out) noexcept
{
    // Emptied first, so that a refusal by the checks below does not leave numbers of an earlier
    // read behind.
    out.Free();
    if (expected < 0 || expected > INT32_MAX) return false;
    // Numbers need at least one character each and a separator between them, so L characters hold
    // at most (L + 1) / 2 of them. A text of 5 characters such as "1 2 3" can hold 3; an announced
    // count of 4 is refused here, before any memory is requested.
    if (expected > (reader.RemainingLength() + 1) / 2) return false;
    if (expected == 0) {
        // Nothing announced: only white space may follow.
        const char* p = reader.GetPosition();
        while (p && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f')) ++p;
        return !p || !*p;
    }
    if (!out.Resize(static_cast<int>(expected))) return false;
    const std::int32_t taken = KrzColladaExtractComponents(reader.GetPosition(), out.GetAddressAt(0),
                                                           static_cast<std::int32_t>(expected), 0, 1, 1, 0, 1, 1, 0.0);
    return taken == expected;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// KrzColladaElementRef

void KrzColladaElementRef::SetElement(xmlNodePtr element) noexcept
{
    // Setting the same element again keeps the cached id and unit, so repeated reads of one
    // element do not look them up anew.
    if (element == mElement) return;
    mElement = element;
    mIdRead = mUnitRead = mHasUnit = false;
    mId.Clear();
}

const KrzString& KrzColladaElementRef::GetId() noexcept
{
    // The flag marks the lookup, not an empty mId: an absent attribute is empty as well and would
    // otherwise be searched for on each call.
    if (!mIdRead) {
        mId = GetAttribute(mElement, "id");
        mIdRead = true;
    }
    return mId;
}

const KrzSceneUnit* KrzColladaElementRef::GetUnit() noexcept
{
    if (!mUnitRead) {
        // Set before the search and kept apart from mHasUnit, so an element without a unit is
        // searched once and then answers null from the flags.
        mUnitRead = true;
        xmlNodePtr unit = FindChildElement(FindChildElement(mElement, "asset"), "unit");
        mHasUnit = unit != nullptr;
        if (mHasUnit) mUnit = ReadUnit(unit);
    }
    // The pointer refers to this object's own mUnit: it ends with the object, and GetUnit after a
    // change of element may overwrite what it points at.
    return mHasUnit ? &mUnit : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Reading

void KrzColladaAnimationChannel::Clear() noexcept
{
    // Arrays and strides are reset together, because ToCurve and Write use them as pairs; a stride
    // left from an earlier sampler would misplace the tangents of the next one.
    keyCount = 0;
    times.Free();
    values.Free();
    outputStride = 0;
    interpolations.Clear();
    interpolationStride = 0;
    inTangents.Free();
    inTangentStride = 0;
    outTangents.Free();
    outTangentStride = 0;
}

// Follows the channel's source id to the sampler and the sampler's inputs to their source
// elements, then reads times, values, names and tangents in that order. A false return leaves what
// was read before the failing array in place, so the contents are only meant for use after true.
bool KrzColladaAnimationChannel::Read(xmlNodePtr animation, const KrzColladaSourceIndex& sources) noexcept
{
    if (animation) SetElement(animation);
    xmlNodePtr element = GetElement();
    // Returning before Clear keeps the data of a channel that has no element, for example one
    // filled by FromCurve.
    if (!element) return true;
    Clear();
    xmlNodePtr channel = FindChildElement(element, "channel");
    const KrzString samplerId = GetSourceId(channel);
    xmlNodePtr sampler = channel ? FindChildByAttribute(element, "id", samplerId.Text(), "") : nullptr;
    xmlNodePtr input = FindInputSource(sampler, "INPUT", sources);
    xmlNodePtr output = FindInputSource(sampler, "OUTPUT", sources);
    xmlNodePtr interpolation = FindInputSource(sampler, "INTERPOLATION", sources);
    xmlNodePtr inTangent = FindInputSource(sampler, "IN_TANGENT", sources);
    xmlNodePtr outTangent = FindInputSource(sampler, "OUT_TANGENT", sources);
    // The channel stays cleared here, with keyCount 0, so a caller can tell a sampler with nothing
    // to animate from one that was read. The other three inputs are optional.
    if (!input || !output) return true;

    KrzColladaSourceReader<double> inputReader(input);
    if (!ReadExactNumbers(inputReader, inputReader.count, times)) return false;
    // Set only once the times have passed their check, so that keyCount equals times.GetCount()
    // after a read.
    keyCount = inputReader.count;

    KrzColladaSourceReader<double> outputReader(output);
    if (outputReader.stride < 1) return false;
    outputStride = outputReader.stride;
    // The values are checked against the output's own accessor, not against keyCount. An output
    // with fewer rows than there are times passes here and is refused later by ToCurve and
    // ToTransformCurves.
    if (!ReadExactNumbers(outputReader, outputReader.ValueCount(outputReader.stride), values)) return false;

    if (interpolation) {
        KrzColladaSourceReader<KrzString> names(interpolation);
        if (names.stride < 1) return false;
        interpolationStride = names.stride;
        // The names are counted against the keys, not against the source's own count. The product
        // is formed in 64 bits and refused above INT32_MAX before it is narrowed to the limit.
        const std::int64_t expected = std::int64_t(names.stride) * keyCount;
        if (expected > INT32_MAX) return false;
        const std::int32_t limit = static_cast<std::int32_t>(expected);
        if (names.GetText() &&
            ReadNameList(names.GetPosition(), interpolations, limit, 0, 1, 1, 0, 1, 1, "") != limit) {
            return false;
        }
        // A names source without text is accepted only when there are no keys to name.
        if (!names.GetText() && limit != 0) return false;
    }
    struct Tangent {
        xmlNodePtr source;
        KrzArray<double>* values;
        std::int32_t* stride;
    };
    // Both sides pass through the same loop, so the checks on stride and count cannot differ
    // between them.
    const Tangent tangents[] = {{inTangent, &inTangents, &inTangentStride},
                                {outTangent, &outTangents, &outTangentStride}};
    for (const Tangent& tangent : tangents) {
        // A missing side keeps its empty array and stride 0, which ToCurve takes as no handle on
        // that side and Write as nothing to write.
        if (!tangent.source) continue;
        KrzColladaSourceReader<double> reader(tangent.source);
        if (reader.stride < 1) return false;
        *tangent.stride = reader.stride;
        if (!ReadExactNumbers(reader, reader.ValueCount(reader.stride), *tangent.values)) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Curves

bool KrzColladaAnimationChannel::ToCurve(KrzAnimCurve* curve, int component, double unitFactor,
                                         KrzColladaReader* reader) noexcept
{
    // All refusals come before KeyClear, so a curve that cannot be filled keeps the keys it had.
    if (outputStride == 16 || !curve || keyCount <= 0 || times.GetCount() == 0 || values.GetCount() == 0) return false;
    // Passing this test also means outputStride is at least 1, which the divisions by it below
    // depend on.
    if (component < 0 || component >= outputStride) return false;
    // A key without its time or value cannot be set.
    if (times.GetCount() < keyCount || std::int64_t(keyCount) * outputStride > values.GetCount()) return false;

    const bool hasIn = inTangents.GetCount() > 0 && inTangentStride > 0;
    const bool hasOut = outTangents.GetCount() > 0 && outTangentStride > 0;
    // Where the component's numbers start within one key's tangent group. With output stride 3 and
    // tangent stride 6 each component has a (time, value) pair, so component 2 starts at 2 * (6 /
    // 3) = 4; with tangent stride 3 it starts at 2. A stride of 1 is one number shared by the
    // components.
    const std::int64_t inOffset = inTangentStride == 1 ? 0 : std::int64_t(component) * (inTangentStride / outputStride);
    const std::int64_t outOffset =
        outTangentStride == 1 ? 0 : std::int64_t(component) * (outTangentStride / outputStride);
    // The tangent value of a key and the one after it (the second half of a control point);
    // missing values read 0.
    auto tangentAt = [](const KrzArray<double>& array, std::int64_t index) {
        return index >= 0 && index < array.GetCount() ? array[static_cast<int>(index)] : 0.0;
    };
    auto inAt = [&](int key, int next) { return tangentAt(inTangents, std::int64_t(key) * inTangentStride + inOffset + next); };
    auto outAt = [&](int key, int next) {
        return tangentAt(outTangents, std::int64_t(key) * outTangentStride + outOffset + next);
    };
    auto value = [&](int key) { return values[component + key * outputStride]; };
    auto nameOf = [&](int key) -> const char* {
        // Without names the keys count as LINEAR. A list that is not empty must hold a name for
        // every key, since it is indexed by the key.
        return interpolations.GetCount() > 0 ? interpolations.At(key).Text() : "LINEAR";
    };

    bool result = true;
    // There is no early return from here on: problems are noted in result and the loop continues,
    // so KeyModifyBegin is matched by KeyModifyEnd.
    curve->KeyModifyBegin();
    curve->KeyClear();
    curve->ResizeKeyBuffer(keyCount);
    for (int i = 0; i < keyCount; ++i) {
        const KrzTimeValue time = Seconds(times[i]);
        const float keyValue = ToFloat(unitFactor * value(i));
        const char* name = nameOf(i);
        const bool last = i + 1 >= keyCount;
        const double dt = last ? 0.0 : times[i + 1] - times[i];
        // False for the last key and for times that repeat or run backwards. The divisions by dt
        // are then skipped, and a key with tangents is set with slopes 0 and weights of one third.
        const bool spaced = !last && dt > 0.0;
        if (std::strcmp(name, "LINEAR") == 0 || std::strcmp(name, "STEP") == 0) {
            const bool step = name[0] == 'S';
            curve->KeySet(i, time, keyValue, step ? TzKeyFlags::Constant : TzKeyFlags::Linear, TzKeyFlags::TangeantAuto,
                          0.0f, 0.0f, 0, kThird, kThird, 0.0f, 0.0f);
            if (step) curve->KeySetConstantMode(i, TzKeyFlags::ConstantStandard);
            continue;
        }
        const bool hermite = std::strcmp(name, "HERMITE") == 0;
        const bool bezier = std::strcmp(name, "BEZIER") == 0;
        if (!hermite && !bezier) {
            // The key still goes through the Bezier branch below. The empty name that FromCurve
            // stores for other kinds of key ends up here too.
            result = false;
            if (reader) {
                reader->ReportWarning((KrzString("This interpolation type is not supported: ") + name +
                                       " It will be interpreted as BEZIER.")
                                          .Text());
            }
        }
        // With no handles at all the tangents are left automatic; user tangents would get slope 0
        // and flatten the curve at each key.
        if (!hasIn && !hasOut) {
            curve->KeySet(i, time, keyValue, TzKeyFlags::Cubic, TzKeyFlags::TangeantAuto, 0.0f, 0.0f, 0, kThird, kThird,
                          0.0f, 0.0f);
            continue;
        }
        // One pass describes the segment from key i to key i + 1: the right side of this key from
        // its out tangent and the left side of the next key from that key's in tangent. The in
        // tangent of the first key and the out tangent of the last are therefore not read.
        float right = 0.0f;
        float nextLeft = 0.0f;
        float rightWeight = kThird;
        float nextLeftWeight = kThird;
        std::uint32_t weighted = 0;
        if (hermite) {
            if ((hasIn && inTangentStride != outputStride) || (hasOut && outTangentStride != outputStride)) result = false;
            if (spaced) {
                const double dv = unitFactor * (value(i + 1) - value(i));
                if (hasIn) {
                    nextLeft = ToFloat(dv * inAt(i + 1, 0) / dt);
                    weighted |= TzKeyFlags::WeightedNextLeft;
                }
                if (hasOut) {
                    right = ToFloat(dv * outAt(i, 0) / dt);
                    weighted |= TzKeyFlags::WeightedRight;
                }
            }
        } else if (spaced) {
            const char* nextName = nameOf(i + 1);
            if (std::strcmp(nextName, "LINEAR") == 0) {
                // Towards a LINEAR key the arrival slope is that of the straight line, whatever
                // the in tangent holds: values 2 and 8 at 2 seconds apart give 3 per second.
                nextLeft = ToFloat(unitFactor * (value(i + 1) - value(i)) / dt);
            } else if (hasIn && (inTangentStride == 1 || inTangentStride == outputStride)) {
                // One number per component is a value offset over a third of the interval. An
                // offset of 2 with dt = 1.5 and unitFactor 1 gives 2 / 0.5 = 4 per second.
                nextLeft = ToFloat(unitFactor * inAt(i + 1, 0) / (dt / 3.0));
                weighted |= TzKeyFlags::WeightedNextLeft;
            } else if (hasIn) {
                // Here the handle is an absolute (time, value) point. With keys at 1 s and 3 s, a
                // next value of 10 and a control point (2.5, 9), w is 0.5, the slope 1 / 0.5 = 2
                // and the weight 0.5 / 2 = 0.25. FromCurve's formula leads back to the same point.
                const double w = times[i + 1] - inAt(i + 1, 0);
                const bool wide = std::fabs(w) >= kTinyWidth;
                nextLeft = wide ? ToFloat(unitFactor * (value(i + 1) - inAt(i + 1, 1)) / w) : 0.0f;
                nextLeftWeight = wide ? ToFloat(w / dt) : 0.0f;
                weighted |= TzKeyFlags::WeightedNextLeft;
            }
            if (hasOut && (outTangentStride == 1 || outTangentStride == outputStride)) {
                right = ToFloat(unitFactor * outAt(i, 0) / (dt / 3.0));
                weighted |= TzKeyFlags::WeightedRight;
            } else if (hasOut) {
                // The same reckoning forward in time: the out control point follows key i, so the
                // key's time and value are subtracted from it.
                const double w = outAt(i, 0) - times[i];
                const bool wide = std::fabs(w) >= kTinyWidth;
                right = wide ? ToFloat(unitFactor * (outAt(i, 1) - value(i)) / w) : 0.0f;
                rightWeight = wide ? ToFloat(w / dt) : 0.0f;
                weighted |= TzKeyFlags::WeightedRight;
            }
        }
        // Each branch of the loop sets key i exactly once, so the curve's key indexes stay in step
        // with the arrays.
        curve->KeySet(i, time, keyValue, TzKeyFlags::Cubic, TzKeyFlags::TangeantUser, right, nextLeft, weighted,
                      rightWeight, nextLeftWeight, 0.0f, 0.0f);
    }
    curve->KeyModifyEnd();
    return result;
}

bool KrzColladaAnimationChannel::ToTransformCurves(KrzNode* node, KrzAnimLayer* layer, double unitFactor) noexcept
{
    if (outputStride != 16 || !node || !layer) return false;
    // Unlike in ToCurve, a channel without keys is not refused: the nine curves are still fetched
    // or made, and left cleared.
    if (times.GetCount() < keyCount || std::int64_t(keyCount) * 16 > values.GetCount()) return false;
    KrzAnimCurve* curves[9] = {};
    const KrzProperty properties[3] = {node->LclTranslation, node->LclRotation, node->LclScaling};
    const char* const channels[3] = {"X", "Y", "Z"};
    for (int p = 0; p < 3; ++p) {
        // Slots 0-2 hold translation, 3-5 rotation and 6-8 scaling, each as X, Y, Z. A curve that
        // could not be had stays null and is skipped by the loops below.
        for (int c = 0; c < 3; ++c) curves[p * 3 + c] = properties[p].GetCurve(layer, channels[c], nullptr, true);
    }
    for (KrzAnimCurve* curve : curves) {
        if (!curve) continue;
        curve->KeyModifyBegin();
        curve->KeyClear();
        curve->ResizeKeyBuffer(keyCount);
    }
    for (int i = 0; i < keyCount; ++i) {
        KrzMatrix matrix;
        // The X translation is the fourth number of the first row, k = 3, and goes to buffer[12],
        // the start of the last row.
        double* buffer = matrix.Buffer();
        // The document lists column-vector matrices row by row; the SDK matrix is row-vector.
        for (int k = 0; k < 16; ++k) buffer[(k % 4) * 4 + k / 4] = values[i * 16 + k];
        // Only the translation is a length; rotation and scaling do not depend on the unit.
        const KrzVector4 parts[3] = {matrix.GetTranslation() * unitFactor, matrix.GetRotation(), matrix.GetScaling()};
        const KrzTimeValue time = Seconds(times[i]);
        for (int p = 0; p < 3; ++p) {
            for (int c = 0; c < 3; ++c) {
                KrzAnimCurve* curve = curves[p * 3 + c];
                if (!curve) continue;
                // The sampler's names and tangents are not consulted: a handle on a matrix element
                // has no counterpart among the decomposed values.
                curve->KeySet(i, time, ToFloat(parts[p][c]), TzKeyFlags::Linear, TzKeyFlags::TangeantAuto, 0.0f, 0.0f, 0,
                              kThird, kThird, 0.0f, 0.0f);
            }
        }
    }
    for (KrzAnimCurve* curve : curves) {
        if (curve) curve->KeyModifyEnd();
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Writing

bool KrzColladaAnimationChannel::FromCurve(KrzAnimCurve* curve, double unitFactor) noexcept
{
    Clear();
    outputStride = 1;
    interpolationStride = 1;
    const int n = curve ? curve->KeyGetCount() : 0;
    if (n <= 0) return true;
    // A factor that cannot divide leaves the values as they are.
    const double f = unitFactor != 0.0 && std::isfinite(unitFactor) ? unitFactor : 1.0;
    // keyCount is still 0 at this point, so a channel whose arrays could not be sized counts as
    // empty.
    if (!times.Resize(n) || !values.Resize(n)) {
        times.Free();
        values.Free();
        return true;
    }
    bool bezier = false;
    for (int i = 0; i < n; ++i) {
        times[i] = curve->KeyGetTime(i).GetSecondDouble();
        // Undoes ToCurve's multiplication: with a unitFactor of 2.54 a curve value of 25.4 is
        // stored as 10.
        values[i] = curve->KeyGetValue(i) / f;
        const std::uint32_t interpolation = curve->KeyGetInterpolation(i);
        const char* name = interpolation == TzKeyFlags::Constant ? "STEP"
                           : interpolation == TzKeyFlags::Linear ? "LINEAR"
                           : interpolation == TzKeyFlags::Cubic  ? "BEZIER"
                                                                 : "";
        bezier = bezier || interpolation == TzKeyFlags::Cubic;
        interpolations.Add(name);
    }
    keyCount = n;
    if (!bezier) return true;
    // Control points (time, value) one weighted third of the way along each side's tangent.
    if (!inTangents.Resize(2 * n) || !outTangents.Resize(2 * n)) {
        // The keys and their names remain, without handles; ToCurve gives such BEZIER keys
        // automatic tangents.
        inTangents.Free();
        outTangents.Free();
        return true;
    }
    inTangentStride = outTangentStride = 2;
    for (int i = 0; i < n; ++i) {
        // The first key has no segment before it and the last none after it. Those handles stay
        // (0, 0), as placeholders that keep two numbers per key.
        double in[2] = {0.0, 0.0};
        double out[2] = {0.0, 0.0};
        if (i > 0) {
            const double d = times[i] - times[i - 1];
            const double weight = curve->KeyGetLeftTangentWeight(i);
            in[0] = times[i] - weight * d;
            // The derivative is per second and in the curve's unit, so dividing by f and
            // multiplying by the handle length weight * d gives an offset in the channel's unit.
            in[1] = values[i] - curve->KeyGetLeftDerivative(i) / f * d * weight;
        }
        if (i + 1 < n) {
            const double d = times[i + 1] - times[i];
            const double weight = curve->KeyGetRightTangentWeight(i);
            out[0] = times[i] + weight * d;
            out[1] = values[i] + curve->KeyGetRightDerivative(i) / f * d * weight;
        }
        inTangents[2 * i] = in[0];
        inTangents[2 * i + 1] = in[1];
        outTangents[2 * i] = out[0];
        outTangents[2 * i + 1] = out[1];
    }
    return true;
}

bool KrzColladaAnimationChannel::Write(xmlNodePtr library, const char* nodeName, const char* target,
                                       const char* samplerId) noexcept
{
    if (!library) return true;
    const KrzString node(nodeName ? nodeName : "");
    const KrzString path(target ? target : "");
    // All ids grow from this base. Node "Cube" and target "translate.X" give "Cube-translate.X",
    // sources such as "Cube-translate.X-input" and the channel target "Cube/translate.X". The base
    // has to be unique in the document, or the references below become ambiguous.
    const KrzString id = samplerId ? KrzString(samplerId) : node + "-" + path;
    xmlNodePtr animation = AddElement(library, "animation");
    if (!animation) return true;
    const std::int32_t n = keyCount > 0 ? keyCount : 0;
    const std::int32_t stride = outputStride > 0 ? outputStride : 1;
    // Arrays that do not hold every key (a channel filled by hand) are written as empty.
    static const double kNone = 0.0;
    auto valuesOf = [n](const KrzArray<double>& array, std::int32_t width, std::int32_t& count) -> const double* {
        // Each call sets count anew, so the result must be written before the next call. kNone
        // only lends a valid address when there is nothing to write.
        count = std::int64_t(array.GetCount()) >= std::int64_t(n) * width ? n : 0;
        return count > 0 ? array.GetAddressAt(0) : &kNone;
    };
    std::int32_t count = 0;
    const double* input = valuesOf(times, 1, count);
    WriteFlatFloatSource(animation, (id + "-input").Text(), input, count, 1);
    const double* output = valuesOf(values, stride, count);
    WriteFlatFloatSource(animation, (id + "-output").Text(), output, count, stride);
    WriteFlatNameSource(animation, (id + "-interpolation").Text(), &interpolations, n, 1);
    const bool hasIn = inTangents.GetCount() > 0;
    const bool hasOut = outTangents.GetCount() > 0;
    // A tangent array without a stride is taken as (time, value) pairs, the layout FromCurve
    // makes.
    const std::int32_t inStride = inTangentStride > 0 ? inTangentStride : 2;
    const std::int32_t outStride = outTangentStride > 0 ? outTangentStride : 2;
    if (hasIn) {
        const double* in = valuesOf(inTangents, inStride, count);
        WriteFlatFloatSource(animation, (id + "-intan").Text(), in, count, inStride);
    }
    if (hasOut) {
        const double* out = valuesOf(outTangents, outStride, count);
        WriteFlatFloatSource(animation, (id + "-outtan").Text(), out, count, outStride);
    }
    xmlNodePtr sampler = AddElement(animation, "sampler");
    SetElementAttribute(sampler, "id", id.Text());
    WriteInput(sampler, "INPUT", (id + "-input").Text(), -1, -1);
    WriteInput(sampler, "OUTPUT", (id + "-output").Text(), -1, -1);
    WriteInput(sampler, "INTERPOLATION", (id + "-interpolation").Text(), -1, -1);
    // Tied to the same flags as the tangent sources, so the sampler does not refer to a source
    // that was left out.
    if (hasIn) WriteInput(sampler, "IN_TANGENT", (id + "-intan").Text(), -1, -1);
    if (hasOut) WriteInput(sampler, "OUT_TANGENT", (id + "-outtan").Text(), -1, -1);
    xmlNodePtr channel = AddElement(animation, "channel");
    SetElementAttribute(channel, "source", MakeIdReference(id.Text()).Text());
    SetElementAttribute(channel, "target", (node + "/" + path).Text());
    return true;
}

} // namespace krzsdk
