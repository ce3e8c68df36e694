#pragma once

#include "io/KrzNamePool.h"
#include "io/KrzNamedIdTable.h"
