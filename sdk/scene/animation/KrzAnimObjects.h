// Animation object classes: stacks (with their description and time ranges), layers, curve nodes
// and curves. Creating a KrzAnimCurve builds its KrzAnimCurveTzCurve implementation, which still
// reports KrzAnimCurve. A stack's layers are its KrzAnimLayer sources, layer 0 the base layer.
#pragma once

#include "foundation/KrzTime.h"
#include "scene/scene/KrzCollection.h"

#include <cstdint>

namespace krzsdk {

class KrzTakeInfo;
class KrzAnimLayer;

class KrzAnimStack : public KrzCollection {
    KRZ_OBJECT_CLASS(KrzAnimStack, KrzCollection)

    void DeclareProperties(bool buildingTemplate) noexcept override;

    // "Description" and the four times from the record; empty and 0 without one.
    void ResetFromTakeInfo(const KrzTakeInfo* takeInfo) noexcept;
    KrzTimeRange GetLocalRange() const noexcept;
    void SetLocalRange(const KrzTimeRange& range) noexcept;
    KrzTimeRange GetReferenceRange() const noexcept;
    void SetReferenceRange(const KrzTimeRange& range) noexcept;
    // The stack's index-th layer; null out of range.
    KrzAnimLayer* AnimLayerAt(int index) const noexcept;

    KrzProperty Description;
    KrzProperty LocalStart;
    KrzProperty LocalStop;
    KrzProperty ReferenceStart;
    KrzProperty ReferenceStop;
};

class KrzAnimLayer : public KrzCollection {
    KRZ_OBJECT_CLASS(KrzAnimLayer, KrzCollection)
};

class KrzAnimCurveNode : public KrzObject {
    KRZ_OBJECT_CLASS(KrzAnimCurveNode, KrzObject)

    // Modes 0-4 ("OFF", "Classic", "Auto", "Slerp", "Squad"); others are refused.
    bool SetQuaternionInterpolation(std::int32_t mode) noexcept;
    std::int32_t GetQuaternionInterpolation() const noexcept { return mQuaternionInterpolation; }

private:
    std::int32_t mQuaternionInterpolation = 0;
};

// The first curve node among the property's sources that is a member of the layer; null when none.
KrzAnimCurveNode* KrzFindCurveNodeInLayer(const KrzProperty& property, const KrzAnimLayer* layer) noexcept;

class KrzAnimCurveBase : public KrzObject {
    KRZ_ABSTRACT_OBJECT_CLASS(KrzAnimCurveBase, KrzObject)
};

class KrzAnimCurve : public KrzAnimCurveBase {
    KRZ_OBJECT_CLASS(KrzAnimCurve, KrzAnimCurveBase)
};

class KrzAnimCurveTzCurve : public KrzAnimCurve {
    KRZ_OBJECT_CLASS(KrzAnimCurveTzCurve, KrzAnimCurve)
};

} // namespace krzsdk
