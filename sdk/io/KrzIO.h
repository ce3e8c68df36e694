#pragma once

#include "io/KrzNamePool.h"
#include "io/KrzNamedIdTable.h"
#include "io/KrzIOSettings.h"
#include "io/KrzIOBase.h"
#include "io/KrzFormatRegistry.h"
#include "io/KrzXRefManager.h"
