// Umbrella of the curve core: keys and their storage, evaluation, editing and queries, the key
// pools and the default key implementation.
#pragma once

#include "scene/animation/core/KrzAnimCurveDefaultKey.h"
#include "scene/animation/core/TzCurve.h"
#include "scene/animation/core/TzCurveTypes.h"
#include "scene/animation/core/TzKeyPools.h"
