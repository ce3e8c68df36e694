// The words version 7 files store for a layer element's mapping and reference modes. Writing
// turns every value into a word (values outside the enumeration give the mode 0 word); reading
// compares words exactly, and a word it does not know gives mode 0.
#pragma once

#include "geometry/KrzLayerElement.h"

namespace krzsdk {

const char* KrzMappingModeWord(KrzMappingMode mode) noexcept;
const char* KrzReferenceModeWord(KrzReferenceMode mode) noexcept;

// Case-sensitive; only the words of modes 1-5 give those modes.
KrzMappingMode KrzMappingModeFromName(const char* word) noexcept;
// Case-sensitive; "Index" and "IndexToDirect" give modes 1 and 2, any other text gives Direct.
KrzReferenceMode KrzReferenceModeFromName(const char* word) noexcept;

} // namespace krzsdk
