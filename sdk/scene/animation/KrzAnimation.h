#pragma once

#include "scene/animation/KrzAnimEvaluator.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/animation/KrzDeformEvaluator.h"
#include "scene/animation/KrzAnimKeyStorage.h"
#include "scene/animation/KrzNodeRangeLimits.h"
#include "scene/animation/KrzNodeTransformData.h"
#include "scene/animation/core/KrzAnimCurveCore.h"
