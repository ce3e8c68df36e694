// The deformation evaluator, without an evaluation of its own yet.
#include "scene/animation/KrzDeformEvaluator.h"

namespace krzsdk {

bool KrzDeformEvaluator::Prepare(KrzNode* node, KrzGeometry* geometry) noexcept
{
    (void)node;
    (void)geometry;
    mPrepared = false;
    return false;
}

bool KrzDeformEvaluator::ApplyBlendShapes(KrzVector4* points, int count, const KrzTimeValue& time) noexcept
{
    (void)points;
    (void)count;
    (void)time;
    return false;
}

bool KrzDeformEvaluator::ApplySkinDeformation(KrzVector4* points, int count, const KrzTimeValue& time) noexcept
{
    (void)points;
    (void)count;
    (void)time;
    return false;
}

} // namespace krzsdk
