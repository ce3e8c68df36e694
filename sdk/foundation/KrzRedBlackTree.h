// KrzRedBlackTree (a set of keys) and KrzMap (an ordered map): the SDK's balanced search tree.
// Nodes are allocated one at a time with KrzMalloc and freed with KrzFree; they are relinked, never
// copied, so a node keeps its address until its key is removed. Unique keys; counts are signed
// 32-bit; nothing throws, and an insertion that cannot allocate leaves the tree unchanged.
#pragma once

#include <concepts>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "foundation/KrzMemory.h"

namespace krzsdk {

// Default key order, three-way (negative, 0, positive): pointers by address as unsigned numbers,
// types with a Compare member (KrzString: byte-wise unsigned) through it, others through operator<.
struct KrzKeyOrder {
    template <typename A, typename B>
    static int Compare(const A& a, const B& b) noexcept
    {
        if constexpr (std::is_pointer_v<A> && std::is_pointer_v<B>) {
            const auto x = reinterpret_cast<std::uintptr_t>(a);
            const auto y = reinterpret_cast<std::uintptr_t>(b);
            return (x > y) - (x < y);
        } else if constexpr (requires { { a.Compare(b) } -> std::convertible_to<int>; }) {
            return a.Compare(b);
        } else {
            return (b < a) - (a < b);
        }
    }
};

// Colour word of a node: the low two bits hold the colour, the other bits are zero.
enum : std::uint32_t { KrzRedBlackRed = 0, KrzRedBlackBlack = 1 };

template <typename Element>
struct KrzRedBlackTreeNode {
    Element element;
    KrzRedBlackTreeNode* parent;
    KrzRedBlackTreeNode* left;
    KrzRedBlackTreeNode* right;
    std::uint32_t colour;
};

template <typename Key, typename Value>
struct KrzMapEntry {
    Key key;
    Value value;
};

namespace detail {

template <typename Key>
struct KrzSetKeyOf {
    static const Key& Get(const Key& element) noexcept { return element; }
};

template <typename Key, typename Value>
struct KrzMapKeyOf {
    static const Key& Get(const KrzMapEntry<Key, Value>& element) noexcept { return element.key; }
};

template <typename Element, typename Key, typename KeyOf, typename Order>
class KrzRedBlackTreeCore {
public:
    using Node = KrzRedBlackTreeNode<Element>;

    struct InsertResult {
        Node* node;     // the new or the present node; null when the node could not be allocated
        bool inserted;  // true for a new node
    };

    KrzRedBlackTreeCore() noexcept = default;
    KrzRedBlackTreeCore(const KrzRedBlackTreeCore&) = delete;
    KrzRedBlackTreeCore& operator=(const KrzRedBlackTreeCore&) = delete;
    ~KrzRedBlackTreeCore() { Clear(); }

    Node* GetRoot() const noexcept { return mRoot; }
    int GetCount() const noexcept { return mCount; }
    std::uint64_t GetNodeSize() const noexcept { return mNodeSize; }

    // The node whose key compares equal to `probe` (a key, or anything Order compares with one).
    template <typename Probe>
    Node* Find(const Probe& probe) const noexcept
    {
        Node* node = mRoot;
        while (node != nullptr) {
            const int order = Order::Compare(KeyOf::Get(node->element), probe);
            if (order == 0) return node;
            node = order < 0 ? node->right : node->left;
        }
        return nullptr;
    }

    // True when a node was found, unlinked and freed.
    template <typename Probe>
    bool Remove(const Probe& probe) noexcept
    {
        Node* node = Find(probe);
        if (node == nullptr) return false;
        RemoveNode(node);
        return true;
    }

    // Unlinks and frees a node of this tree.
    void RemoveNode(Node* node) noexcept
    {
        Node* child;
        Node* childParent;
        std::uint32_t removedColour;
        if (node->left == nullptr || node->right == nullptr) {
            child = node->left != nullptr ? node->left : node->right;
            childParent = node->parent;
            removedColour = Colour(node);
            Transplant(node, child);
        } else {
            // The in-order successor takes the node's place, colour and children.
            Node* successor = node->right;
            while (successor->left != nullptr) successor = successor->left;
            removedColour = Colour(successor);
            child = successor->right;
            if (successor->parent == node) {
                childParent = successor;
            } else {
                childParent = successor->parent;
                Transplant(successor, successor->right);
                successor->right = node->right;
                successor->right->parent = successor;
            }
            Transplant(node, successor);
            successor->left = node->left;
            successor->left->parent = successor;
            SetColour(successor, Colour(node));
        }
        if (removedColour == KrzRedBlackBlack) RemoveFixup(child, childParent);
        --mCount;
        DestroyNode(node);
    }

    // Frees every node, children before parents.
    void Clear() noexcept
    {
        Node* node = mRoot;
        while (node != nullptr) {
            if (node->left != nullptr) {
                node = node->left;
            } else if (node->right != nullptr) {
                node = node->right;
            } else {
                Node* parent = node->parent;
                if (parent != nullptr) {
                    if (parent->left == node) parent->left = nullptr;
                    else parent->right = nullptr;
                }
                DestroyNode(node);
                node = parent;
            }
        }
        mRoot = nullptr;
        mCount = 0;
    }

    // In-order walk: the smallest key's node, then each node's successor; null at the end.
    Node* GetFirst() const noexcept
    {
        Node* node = mRoot;
        if (node == nullptr) return nullptr;
        while (node->left != nullptr) node = node->left;
        return node;
    }

    static Node* GetNext(const Node* node) noexcept
    {
        if (node->right != nullptr) {
            Node* next = node->right;
            while (next->left != nullptr) next = next->left;
            return next;
        }
        const Node* child = node;
        Node* parent = node->parent;
        while (parent != nullptr && parent->right == child) {
            child = parent;
            parent = parent->parent;
        }
        return parent;
    }

protected:
    template <typename... Parts>
    InsertResult InsertElement(const Key& key, const Parts&... parts) noexcept
    {
        Node* parent = nullptr;
        int parentOrder = 0;
        for (Node* node = mRoot; node != nullptr;) {
            const int order = Order::Compare(KeyOf::Get(node->element), key);
            if (order == 0) return {node, false};
            parent = node;
            parentOrder = order;
            node = order < 0 ? node->right : node->left;
        }

        void* memory = KrzMalloc(static_cast<std::size_t>(mNodeSize));
        if (memory == nullptr) return {nullptr, false};
        Node* node = ::new (memory) Node{Element{parts...}, parent, nullptr, nullptr, KrzRedBlackRed};
        if constexpr (!std::is_trivially_copyable_v<Key>) {
            // A key whose copy could not allocate (an emptied text) would sit at the wrong place.
            if (Order::Compare(KeyOf::Get(node->element), key) != 0) {
                DestroyNode(node);
                return {nullptr, false};
            }
        }

        if (parent == nullptr) mRoot = node;
        else if (parentOrder < 0) parent->right = node;
        else parent->left = node;
        ++mCount;
        InsertFixup(node);
        return {node, true};
    }

private:
    static std::uint32_t Colour(const Node* node) noexcept { return node->colour & 3u; }
    static bool IsRed(const Node* node) noexcept { return node != nullptr && Colour(node) == KrzRedBlackRed; }
    static void SetColour(Node* node, std::uint32_t colour) noexcept { node->colour = colour; }

    static void DestroyNode(Node* node) noexcept
    {
        node->~Node();
        KrzFree(node);
    }

    void ReplaceChild(Node* parent, Node* oldChild, Node* newChild) noexcept
    {
        if (parent == nullptr) mRoot = newChild;
        else if (parent->left == oldChild) parent->left = newChild;
        else parent->right = newChild;
    }

    void Transplant(Node* removed, Node* replacement) noexcept
    {
        ReplaceChild(removed->parent, removed, replacement);
        if (replacement != nullptr) replacement->parent = removed->parent;
    }

    void RotateLeft(Node* node) noexcept
    {
        Node* pivot = node->right;
        node->right = pivot->left;
        if (pivot->left != nullptr) pivot->left->parent = node;
        pivot->parent = node->parent;
        ReplaceChild(node->parent, node, pivot);
        pivot->left = node;
        node->parent = pivot;
    }

    void RotateRight(Node* node) noexcept
    {
        Node* pivot = node->left;
        node->left = pivot->right;
        if (pivot->right != nullptr) pivot->right->parent = node;
        pivot->parent = node->parent;
        ReplaceChild(node->parent, node, pivot);
        pivot->right = node;
        node->parent = pivot;
    }

    void InsertFixup(Node* node) noexcept
    {
        while (node != mRoot && IsRed(node->parent)) {
            Node* parent = node->parent;
            Node* grandparent = parent->parent;  // a red parent is never the root
            if (parent == grandparent->left) {
                Node* uncle = grandparent->right;
                if (IsRed(uncle)) {
                    SetColour(parent, KrzRedBlackBlack);
                    SetColour(uncle, KrzRedBlackBlack);
                    SetColour(grandparent, KrzRedBlackRed);
                    node = grandparent;
                    continue;
                }
                if (node == parent->right) {
                    node = parent;
                    RotateLeft(node);
                    parent = node->parent;
                }
                SetColour(parent, KrzRedBlackBlack);
                SetColour(grandparent, KrzRedBlackRed);
                RotateRight(grandparent);
            } else {
                Node* uncle = grandparent->left;
                if (IsRed(uncle)) {
                    SetColour(parent, KrzRedBlackBlack);
                    SetColour(uncle, KrzRedBlackBlack);
                    SetColour(grandparent, KrzRedBlackRed);
                    node = grandparent;
                    continue;
                }
                if (node == parent->left) {
                    node = parent;
                    RotateRight(node);
                    parent = node->parent;
                }
                SetColour(parent, KrzRedBlackBlack);
                SetColour(grandparent, KrzRedBlackRed);
                RotateLeft(grandparent);
            }
        }
        SetColour(mRoot, KrzRedBlackBlack);
    }

    // `node` (possibly null) carries an extra black; `parent` is its parent.
    void RemoveFixup(Node* node, Node* parent) noexcept
    {
        while (node != mRoot && !IsRed(node)) {
            if (node == parent->left) {
                Node* sibling = parent->right;
                if (IsRed(sibling)) {
                    SetColour(sibling, KrzRedBlackBlack);
                    SetColour(parent, KrzRedBlackRed);
                    RotateLeft(parent);
                    sibling = parent->right;
                }
                if (!IsRed(sibling->left) && !IsRed(sibling->right)) {
                    SetColour(sibling, KrzRedBlackRed);
                    node = parent;
                    parent = node->parent;
                    continue;
                }
                if (!IsRed(sibling->right)) {
                    SetColour(sibling->left, KrzRedBlackBlack);
                    SetColour(sibling, KrzRedBlackRed);
                    RotateRight(sibling);
                    sibling = parent->right;
                }
                SetColour(sibling, Colour(parent));
                SetColour(parent, KrzRedBlackBlack);
                SetColour(sibling->right, KrzRedBlackBlack);
                RotateLeft(parent);
            } else {
                Node* sibling = parent->left;
                if (IsRed(sibling)) {
                    SetColour(sibling, KrzRedBlackBlack);
                    SetColour(parent, KrzRedBlackRed);
                    RotateRight(parent);
                    sibling = parent->left;
                }
                if (!IsRed(sibling->left) && !IsRed(sibling->right)) {
                    SetColour(sibling, KrzRedBlackRed);
                    node = parent;
                    parent = node->parent;
                    continue;
                }
                if (!IsRed(sibling->left)) {
                    SetColour(sibling->right, KrzRedBlackBlack);
                    SetColour(sibling, KrzRedBlackRed);
                    RotateLeft(sibling);
                    sibling = parent->left;
                }
                SetColour(sibling, Colour(parent));
                SetColour(parent, KrzRedBlackBlack);
                SetColour(sibling->left, KrzRedBlackBlack);
                RotateRight(parent);
            }
            node = mRoot;
        }
        if (node != nullptr) SetColour(node, KrzRedBlackBlack);
    }

    Node* mRoot = nullptr;
    std::int32_t mCount = 0;
    std::uint64_t mNodeSize = sizeof(Node);
};

} // namespace detail

// A set of unique keys. The element of a node is the key itself (a record ordered by one of its
// fields works too, with an Order that compares such records).
template <typename Key, typename Order = KrzKeyOrder>
class KrzRedBlackTree : public detail::KrzRedBlackTreeCore<Key, Key, detail::KrzSetKeyOf<Key>, Order> {
    using Core = detail::KrzRedBlackTreeCore<Key, Key, detail::KrzSetKeyOf<Key>, Order>;

public:
    using typename Core::InsertResult;
    using typename Core::Node;

    // (new node, true), or (present node, false) when an equal key is there, or (null, false) when
    // the node could not be allocated.
    InsertResult Insert(const Key& key) noexcept { return this->InsertElement(key, key); }
};

// An ordered map: each node holds a KrzMapEntry {key, value}. Inserting a present key keeps its value.
template <typename Key, typename Value, typename Order = KrzKeyOrder>
class KrzMap : public detail::KrzRedBlackTreeCore<KrzMapEntry<Key, Value>, Key,
                                                  detail::KrzMapKeyOf<Key, Value>, Order> {
    using Core = detail::KrzRedBlackTreeCore<KrzMapEntry<Key, Value>, Key, detail::KrzMapKeyOf<Key, Value>, Order>;

public:
    using typename Core::InsertResult;
    using typename Core::Node;

    InsertResult Insert(const Key& key, const Value& value) noexcept
    {
        return this->InsertElement(key, key, value);
    }
};

} // namespace krzsdk
