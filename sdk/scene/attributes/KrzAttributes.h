// Umbrella header of the node attribute and surface classes.
#pragma once
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/attributes/KrzIndexMapping.h"
#include "scene/attributes/KrzSurfaceEvaluator.h"
#include "scene/attributes/KrzHalfEdgeMesh.h"
#include "scene/attributes/KrzPolygonTriangulator.h"
#include "scene/attributes/KrzVertexCacheDeformer.h"
#include "scene/attributes/KrzBitArray.h"
#include "scene/attributes/KrzCallbackMap.h"
#include "scene/attributes/KrzGenericArray.h"
