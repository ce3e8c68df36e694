// KrzDeformEvaluator: turns a buffer of a geometry's control points into its deformed, scene-space
// positions at a time (blend shapes first, then the skin). This build carries no deformation
// evaluation yet: Prepare always answers false and the Apply steps leave the points untouched, so
// callers take their rigid-transform road.
#pragma once

#include "foundation/KrzTime.h"
#include "foundation/math/KrzVector.h"

namespace krzsdk {

class KrzGeometry;
class KrzNode;

class KrzDeformEvaluator {
public:
    KrzDeformEvaluator() noexcept = default;
    ~KrzDeformEvaluator() = default;
    KrzDeformEvaluator(const KrzDeformEvaluator&) = delete;
    KrzDeformEvaluator& operator=(const KrzDeformEvaluator&) = delete;

    // Readies the evaluation of `geometry` held by `node`; false when it cannot be made (always,
    // for now).
    bool Prepare(KrzNode* node, KrzGeometry* geometry) noexcept;
    bool IsPrepared() const noexcept { return mPrepared; }
    // Each deforms `count` points in place at `time`; false, points unchanged, unless prepared.
    bool ApplyBlendShapes(KrzVector4* points, int count, const KrzTimeValue& time) noexcept;
    bool ApplySkinDeformation(KrzVector4* points, int count, const KrzTimeValue& time) noexcept;

private:
    bool mPrepared = false;
};

} // namespace krzsdk
