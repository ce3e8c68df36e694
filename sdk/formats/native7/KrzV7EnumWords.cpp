/*
 * Converts mapping and reference modes to stored words and back through two name tables indexed by
 * the mode's value, so writing and reading depend on one table order.
 */
#include "formats/native7/KrzV7EnumWords.h"

#include <cstdint>
#include <cstring>

namespace krzsdk {

const char* KrzMappingModeWord(KrzMappingMode mode) noexcept
{
    // The range check guards the table index; a value of 6 takes entry 0.
    const auto value = static_cast<std::int32_t>(mode);
    return value >= 0 && value <= 5 ? KrzMappingModeNames[value] : KrzMappingModeNames[0];
}

const char* KrzReferenceModeWord(KrzReferenceMode mode) noexcept
{
    const auto value = static_cast<std::int32_t>(mode);
    return value >= 0 && value <= 2 ? KrzReferenceModeNames[value] : KrzReferenceModeNames[0];
}

KrzMappingMode KrzMappingModeFromName(const char* word) noexcept
{
    if (word == nullptr) return KrzMappingMode::None;
    // The search skips entry 0, because that word and an unknown one both end in the fallback
    // below.
    for (std::int32_t value = 1; value <= 5; ++value) {
        if (std::strcmp(word, KrzMappingModeNames[value]) == 0) return static_cast<KrzMappingMode>(value);
    }
    return KrzMappingMode::None;
}

KrzReferenceMode KrzReferenceModeFromName(const char* word) noexcept
{
    if (word == nullptr) return KrzReferenceMode::Direct;
    if (std::strcmp(word, KrzReferenceModeNames[1]) == 0) return KrzReferenceMode::Index;
    if (std::strcmp(word, KrzReferenceModeNames[2]) == 0) return KrzReferenceMode::IndexToDirect;
    return KrzReferenceMode::Direct;
}

} // namespace krzsdk
