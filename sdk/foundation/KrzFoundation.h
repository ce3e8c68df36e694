// Umbrella header of the scene SDK foundation: memory, text, status,
// containers, math, units, values, time, files, paths, threads, messages.
#pragma once


#include "foundation/math/KrzVector.h"
#include "foundation/math/KrzQuaternion.h"
#include "foundation/math/KrzMatrix.h"
#include "foundation/math/KrzGeneralMatrix.h"
#include "foundation/math/KrzAxisConvention.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzTime.h"
#include "foundation/KrzPortableText.h"
#include "foundation/KrzTextEncoding.h"
#include "foundation/KrzString.h"
#include "foundation/KrzStatus.h"
#include "foundation/KrzArray.h"
#include "foundation/KrzSceneUnit.h"
#include "foundation/KrzHalfFloat.h"
#include "foundation/KrzColor.h"
#include "foundation/KrzBlob.h"
#include "foundation/KrzDateTime.h"
#include "foundation/KrzDistance.h"
#include "foundation/KrzTypeCode.h"
#include "foundation/KrzValueParsers.h"
#include "foundation/KrzTypeConvert.h"
#include "foundation/KrzDataTypeTraits.h"
