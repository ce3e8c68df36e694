// Umbrella header of the scene SDK foundation: memory, text, status,
// containers, math, units, values, time, files, paths, threads, messages.
#pragma once

#include "foundation/KrzMemory.h"
#include "foundation/KrzPortableText.h"
#include "foundation/KrzTextEncoding.h"
#include "foundation/KrzString.h"
#include "foundation/KrzStatus.h"
#include "foundation/KrzArray.h"
#include "foundation/KrzRedBlackTree.h"
#include "foundation/KrzBlockPool.h"
#include "foundation/KrzStream.h"
#include "foundation/KrzFile.h"
#include "foundation/KrzFileUtils.h"
#include "foundation/KrzPath.h"
#include "foundation/KrzSystem.h"
#include "foundation/KrzSortedNameMap.h"
#include "foundation/KrzSortedPointerMap.h"
#include "foundation/KrzBase64.h"
