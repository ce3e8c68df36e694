// Umbrella header of the caches and archive components.
#pragma once
#include "components/alembic/KrzAlembicCache.h"
#include "components/cache/KrzCache.h"
#include "components/cache/KrzNurbsCurvePoint.h"
