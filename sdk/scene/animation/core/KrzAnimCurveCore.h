// Umbrella of the curve core: keys and their storage, evaluation, editing, splicing and queries,
// the key pools, the default key implementation and the curve-node core.
#pragma once

#include "scene/animation/core/KrzAnimCurveDefaultKey.h"
#include "scene/animation/core/TzCurve.h"
#include "scene/animation/core/TzCurveNode.h"
#include "scene/animation/core/TzCurveTypes.h"
#include "scene/animation/core/TzKeyPools.h"
