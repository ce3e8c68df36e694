#pragma once

#include "scene/animation/KrzAnimEvaluator.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/animation/objects/KrzAnimHandles.h"
#include "scene/animation/objects/KrzAnimUtilities.h"
#include "scene/animation/evaluation/KrzDualQuaternion.h"
#include "scene/animation/timewarp/KrzTimeWarpSet.h"
#include "scene/animation/KrzDeformEvaluator.h"
#include "scene/animation/KrzAnimKeyStorage.h"
#include "scene/animation/KrzNodeRangeLimits.h"
#include "scene/animation/KrzNodeTransformData.h"
#include "scene/animation/core/KrzAnimCurveCore.h"
