// Umbrella header of the scene object model: class records, objects,
// properties, connections, filters, events and the manager.
#pragma once

#include "foundation/KrzFoundation.h"

#include "objects/KrzTextList.h"
#include "objects/KrzObjectNameRecord.h"
#include "objects/KrzTakeInfo.h"
#include "objects/KrzStatistics.h"
#include "objects/KrzClassInfo.h"
#include "objects/KrzProperty.h"
#include "objects/KrzPropertyEvaluator.h"
#include "objects/KrzPropertyFlagSet.h"
#include "objects/KrzPropertyRef.h"
#include "objects/KrzPropertyTable.h"
#include "objects/KrzPropertyValue.h"
#include "objects/KrzDataType.h"
#include "objects/KrzConnectionFilter.h"
#include "objects/KrzConnectNotification.h"
#include "objects/KrzConnectionPoint.h"
#include "objects/KrzEvent.h"
#include "objects/KrzEventHandlerList.h"
#include "objects/KrzObjectFilter.h"
#include "objects/KrzObject.h"
#include "objects/KrzManager.h"
