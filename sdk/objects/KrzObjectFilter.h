// KrzObjectFilter: a reference-counted handle on an immutable, cached predicate over property
// handles (class IsA, exact class, is-property, AND, OR, NOT). Equal requests yield the same node
// from the process-wide query registry, so a filter built twice compares equal and connection
// points keep one view per distinct filter. A null handle results when memory is short.
#pragma once

#include "objects/KrzClassInfo.h"
#include "objects/KrzConnectionFilter.h"
#include "objects/KrzPropertyRef.h"

#include <cstdint>

namespace krzsdk {

class KrzObjectFilterNode {
public:
    enum : std::uint32_t {
        KindBase = 0x14000000,
        KindBinary = 0x14000001,
        KindNot = 0x14000002,
        KindClass = 0x14000003,
        KindExactClass = 0x14000004,
        KindProperty = 0x14000005,
    };

    virtual std::uint32_t GetKind() const noexcept { return KindBase; }
    virtual bool Evaluate(const KrzPropertyRef& property) const noexcept
    {
        (void)property;
        return true;
    }
    virtual bool IsEqual(const KrzObjectFilterNode* other) const noexcept
    {
        (void)other;
        return false;
    }
    virtual ~KrzObjectFilterNode() = default;
    // The answer from what a list walk reads once per entry: whether the handle names an object's
    // root property, and that object's class (null when it names none). -1 when the node needs the
    // handle itself (the base, and any node not built by the factories below).
    virtual int EvaluateKnown(bool isObjectRoot, const KrzClassInfo& objectClass) const noexcept
    {
        (void)isObjectRoot;
        (void)objectClass;
        return -1;
    }
    // A class that the object of every handle passing the node derives from (or is); null when the
    // node promises none.
    virtual KrzClassInfo GetRequiredClass() const noexcept { return KrzClassInfo(); }

    KrzConnectionFilter* GetConnectionFilter() noexcept { return &mInterface; }
    std::int32_t GetRefCount() const noexcept { return mRefCount; }
    void AddRef() noexcept { ++mRefCount; }
    // Destroys and frees the node when the last reference goes.
    void Release() noexcept;

private:
    class Interface final : public KrzConnectionFilter {
    public:
        explicit Interface(KrzObjectFilterNode* node) noexcept : mNode(node) {}
        KrzConnectionFilter* AddRef() noexcept override;
        void Release() noexcept override;
        std::uint32_t GetKind() const noexcept override;
        bool Evaluate(const KrzConnectionPoint* point) const noexcept override;
        bool Evaluate(const KrzConnectionPoint* point, std::uint32_t connectionType) const noexcept override;
        bool IsEqual(const KrzConnectionFilter* other) const noexcept override;
        void EvaluateEntries(const KrzConnectionEntry* entries, std::int32_t count,
                             bool* passes) const noexcept override;
        bool IsDisjoint(const KrzConnectionFilter* other) const noexcept override;
        KrzObjectFilterNode* mNode;
    };

    Interface mInterface{this};
    std::int32_t mRefCount = 1;
};

class KrzObjectFilter {
public:
    KrzObjectFilter() noexcept = default;
    // Takes over one reference that the caller holds on the node.
    explicit KrzObjectFilter(KrzObjectFilterNode* node) noexcept : mNode(node) {}
    KrzObjectFilter(const KrzObjectFilter& other) noexcept;
    KrzObjectFilter& operator=(const KrzObjectFilter& other) noexcept;
    ~KrzObjectFilter();

    static KrzObjectFilter ObjectClass(const KrzClassInfo& classInfo) noexcept;
    static KrzObjectFilter ExactClass(const KrzClassInfo& classInfo) noexcept;
    static KrzObjectFilter IsProperty() noexcept;
    // This filter is the first operand. A null operand gives a null filter.
    KrzObjectFilter And(const KrzObjectFilter& other) const noexcept;
    KrzObjectFilter Or(const KrzObjectFilter& other) const noexcept;
    KrzObjectFilter Not() const noexcept;

    KrzObjectFilterNode* GetNode() const noexcept { return mNode; }
    bool IsNull() const noexcept { return mNode == nullptr; }
    // The node's interface for the connection points; null for a null filter.
    KrzConnectionFilter* GetConnectionFilter() const noexcept
    {
        return mNode ? mNode->GetConnectionFilter() : nullptr;
    }
    // False for a null filter.
    bool Evaluate(const KrzPropertyRef& property) const noexcept { return mNode && mNode->Evaluate(property); }

private:
    KrzObjectFilterNode* mNode = nullptr;
};

// The process-wide cache of filter nodes, created by the first factory call.
class KrzQueryRegistry {
public:
    // Releases every reference the registry holds; nodes still held by handles live on. The next
    // factory call starts a new registry. Called when the last manager goes.
    static void Destroy() noexcept;
    static bool Exists() noexcept;
};

} // namespace krzsdk
