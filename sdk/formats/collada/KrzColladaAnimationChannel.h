// KrzColladaElementRef: an <animation> element with its id and the unit of its own <asset>, both
// read once. KrzColladaAnimationChannel: the data of one sampler (key times, values, interpolation
// names, tangents), read from a document and applied to one property curve or, for a matrix
// channel, to a node's nine translation, rotation and scaling curves; or filled from a curve and
// written as one <animation>. Safe for untrusted
// documents: every array is sized from values present in the text and checked against its
// accessor before it is used.
#pragma once

#include "formats/collada/KrzColladaUtils.h"

#include <cstdint>

namespace krzsdk {

class KrzAnimCurve;
class KrzAnimLayer;
class KrzColladaReader;
class KrzNode;

class KrzColladaElementRef {
public:
    explicit KrzColladaElementRef(xmlNodePtr element = nullptr) noexcept : mElement(element) {}
    virtual ~KrzColladaElementRef() = default;
    KrzColladaElementRef(const KrzColladaElementRef&) = delete;
    KrzColladaElementRef& operator=(const KrzColladaElementRef&) = delete;

    xmlNodePtr GetElement() const noexcept { return mElement; }
    // A new element forgets the cached id and unit.
    void SetElement(xmlNodePtr element) noexcept;
    // The "id" attribute (empty when absent), read on first request.
    const KrzString& GetId() noexcept;
    // The unit of the element's <asset><unit>; null when it has none.
    const KrzSceneUnit* GetUnit() noexcept;

private:
    xmlNodePtr mElement;
    KrzString mId;
    KrzSceneUnit mUnit;
    bool mIdRead = false;
    bool mUnitRead = false;
    bool mHasUnit = false;
};

class KrzColladaAnimationChannel : public KrzColladaElementRef {
public:
    explicit KrzColladaAnimationChannel(xmlNodePtr element = nullptr) noexcept : KrzColladaElementRef(element) {}
    ~KrzColladaAnimationChannel() override = default;

    // Reads the first <channel>'s sampler of `animation` (null: the stored element; none stored:
    // true). True when read or when the sampler lacks an INPUT or OUTPUT; false when an array holds
    // a number of values different from what its accessor announces.
    bool Read(xmlNodePtr animation, const KrzColladaSourceIndex& sources) noexcept;
    // Sets the curve's keys from output component `component`, values times `unitFactor`. False
    // for a matrix channel, no keys, missing times or values, a missing curve or a component
    // outside the output; false also when a Hermite tangent's stride differs from the output
    // stride or a key's interpolation is unsupported (those keys are still set; the latter is
    // reported through `reader` when given).
    bool ToCurve(KrzAnimCurve* curve, int component, double unitFactor, KrzColladaReader* reader = nullptr) noexcept;
    // False unless the output holds 4x4 matrices; else sets the node's "Lcl Translation",
    // "Lcl Rotation" and "Lcl Scaling" X, Y, Z curves in the layer (made when missing), one
    // linear key per matrix, the translation times `unitFactor`.
    bool ToTransformCurves(KrzNode* node, KrzAnimLayer* layer, double unitFactor) noexcept;

    // Fills the channel from the curve's keys (a null curve gives none): times in seconds, values
    // divided by `unitFactor`, "STEP", "LINEAR" or "BEZIER" per key (empty for another kind) and,
    // when a key is "BEZIER", a 2-D control point (time, value) per key on either side. True.
    bool FromCurve(KrzAnimCurve* curve, double unitFactor) noexcept;
    // Appends one <animation> to `library` with the sources, the sampler nodeName + "-" + target
    // and the channel that targets nodeName + "/" + target. True (nothing without a library).
    // `id` (null: node name + "-" + target) names the sampler, and its sources are named after it.
    bool Write(xmlNodePtr library, const char* nodeName, const char* target, const char* id = nullptr) noexcept;

    std::int32_t OutputStride() const noexcept { return outputStride; }

    std::int32_t keyCount = 0;
    KrzArray<double> times;
    KrzArray<double> values;
    std::int32_t outputStride = 0;
    KrzColladaNameList interpolations;
    std::int32_t interpolationStride = 0;
    KrzArray<double> inTangents;
    std::int32_t inTangentStride = 0;
    KrzArray<double> outTangents;
    std::int32_t outTangentStride = 0;

private:
    void Clear() noexcept;
};

} // namespace krzsdk
