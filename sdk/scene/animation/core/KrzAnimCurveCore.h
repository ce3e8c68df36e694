// Umbrella of the curve core: keys and their storage, evaluation, editing, splicing, resampling and
// queries, the stored form, the key pools, the default key implementation, the curve-node core and
// its plotting.
#pragma once

#include "scene/animation/core/KrzAnimCurveDefaultKey.h"
#include "scene/animation/core/TzCurve.h"
#include "scene/animation/core/TzCurveNode.h"
#include "scene/animation/core/TzCurveNodePlot.h"
#include "scene/animation/core/TzCurveServices.h"
#include "scene/animation/core/TzCurveTypes.h"
#include "scene/animation/core/TzKeyPools.h"
