// Umbrella header of the caches and archive components.
#pragma once
#include "components/cache/KrzCache.h"
#include "components/cache/KrzNurbsCurvePoint.h"
