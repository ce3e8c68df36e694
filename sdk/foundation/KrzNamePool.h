// The process-wide name pool: interns texts so that equal texts share one node and compare by
// pointer. Property names and labels live here. A handle stays valid until the pool is destroyed
// (the last manager's end); with no pool alive every request yields the null handle.
#pragma once

#include <cstddef>
#include <cstdint>

namespace krzsdk {

struct KrzNamePoolNode;

// One pointer to a pool node; null for no name. Equal texts give equal handles.
class KrzNameHandle {
public:
    KrzNameHandle() noexcept = default;
    explicit KrzNameHandle(const KrzNamePoolNode* node) noexcept : mNode(node) {}

    void Reset() noexcept { mNode = nullptr; }
    bool IsNull() const noexcept { return mNode == nullptr; }
    const KrzNamePoolNode* GetNode() const noexcept { return mNode; }

    // The interned text; the empty text for the null handle. Never null.
    const char* GetText() const noexcept;
    // Length of the interned text in bytes (0 for the null handle).
    std::size_t GetLength() const noexcept;

    bool operator==(const KrzNameHandle& other) const noexcept { return mNode == other.mNode; }
    bool operator!=(const KrzNameHandle& other) const noexcept { return mNode != other.mNode; }

private:
    const KrzNamePoolNode* mNode = nullptr;
};

class KrzNamePool {
public:
    // Creates the pool when none exists; false only when that creation fails.
    static bool Create() noexcept;
    // Frees every node and the pool; handles obtained before become dangling.
    static void Destroy() noexcept;
    static bool Exists() noexcept;

    // The handle of the node holding an equal text, inserting one when there is none. A null text
    // counts as the empty text. Null handle when no pool exists or the node cannot be allocated.
    static KrzNameHandle Intern(const char* text) noexcept;
    // As Intern, but a null text gives the null handle.
    static KrzNameHandle InternText(const char* text) noexcept;
    // Look-up without insertion: the handle of an equal text already in the pool, else null. Used by
    // name searches so that asking for absent names does not grow the pool.
    static KrzNameHandle Find(const char* text) noexcept;
    static KrzNameHandle Find(const char* text, std::size_t length) noexcept;

    // Number of distinct texts held (0 without a pool).
    static std::int32_t GetCount() noexcept;
};

// The object model's name for the same pool of shared texts.
using KrzSymbolPool = KrzNamePool;

} // namespace krzsdk
