// Umbrella header of the scene object model: class records, objects,
// properties, connections, filters, events and the manager.
#pragma once

#include "foundation/KrzFoundation.h"

#include "objects/KrzTextList.h"
#include "objects/KrzObjectNameRecord.h"
