// Umbrella header of the scene SDK foundation: memory, text, status,
// containers, math, units, values, time, files, paths, threads, messages.
#pragma once


#include "foundation/math/KrzVector.h"
#include "foundation/math/KrzQuaternion.h"
#include "foundation/math/KrzMatrix.h"
#include "foundation/math/KrzGeneralMatrix.h"
#include "foundation/math/KrzAxisConvention.h"
#include "foundation/math/KrzGeomPrimitives.h"
#include "foundation/math/KrzGeomQueries.h"
#include "foundation/math/KrzTransform3x4.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzPortableText.h"
#include "foundation/KrzTextEncoding.h"
#include "foundation/KrzString.h"
#include "foundation/KrzStatus.h"
#include "foundation/KrzArray.h"
#include "foundation/KrzRedBlackTree.h"
#include "foundation/KrzBlockPool.h"
#include "foundation/KrzSortedNameMap.h"
#include "foundation/KrzSortedPointerMap.h"
#include "foundation/KrzBase64.h"
