// The process-wide named id table: a stable integer per distinct pair of a text and a category
// text, handed out 1, 2, 3 ... in the order pairs are first asked for; an id never changes while
// the process runs. Not locked: used on the thread that owns the managers.
#pragma once

#include <cstdint>

namespace krzsdk {

class KrzNamedIdTable {
public:
    // The id stored for the pair (null texts count as empty); a new pair takes the next id. 0 when
    // a new pair cannot be stored (allocation failure); such a pair is asked for again next time.
    static std::int32_t GetId(const char* text, const char* category) noexcept;
    // Number of pairs held.
    static std::int32_t GetCount() noexcept;
};

// The id a pair received; compares by id.
class KrzNamedId {
public:
    KrzNamedId() noexcept = default;
    KrzNamedId(const char* text, const char* category) noexcept
        : mId(KrzNamedIdTable::GetId(text, category)) {}

    std::int32_t GetId() const noexcept { return mId; }
    bool operator==(const KrzNamedId& other) const noexcept { return mId == other.mId; }
    bool operator!=(const KrzNamedId& other) const noexcept { return mId != other.mId; }

private:
    std::int32_t mId = 0;
};

} // namespace krzsdk
