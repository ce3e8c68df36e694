// KrzSymbolRegistry: process-wide integer ids of (name, realm) pairs of texts. The first time a
// pair is seen it is given the next id of a counter that starts at 1; the same pair always gives
// the same id for the life of the process. Not synchronised: used while one thread drives the SDK.
#pragma once

#include <cstdint>

namespace krzsdk {

class KrzSymbolRegistry {
public:
    // Null texts count as empty. 0 (never an id) when a new pair cannot be recorded.
    static std::int32_t GetId(const char* name, const char* realm) noexcept;
    // The number of pairs recorded so far.
    static std::int32_t GetCount() noexcept;
};

} // namespace krzsdk
