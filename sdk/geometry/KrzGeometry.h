// Umbrella header of the geometry classes.
#pragma once
#include "geometry/KrzLayerContainer.h"
#include "geometry/KrzMesh.h"
