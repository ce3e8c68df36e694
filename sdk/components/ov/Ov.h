// Umbrella header of the cache-file library's foundation: strings, characters, paths, statuses
// and file information, file transports and the local file transport.
#pragma once

#include "components/ov/OvCharacters.h"
#include "components/ov/OvFileTransport.h"
#include "components/ov/OvLocalFileTransport.h"
#include "components/ov/OvPath.h"
#include "components/ov/OvStatus.h"
#include "components/ov/OvString.h"
#include "components/ov/OvWStringList.h"
