// Red-black tree with a header node: the header's left and right are the leftmost and rightmost
// nodes, its parent the root, and its colour is always red, which tells it apart from the nodes
// (a red node's grandparent is never itself; the header's is).
#include "scene/attributes/KrzCallbackMap.h"

#include <cstddef>
#include <cstring>

#include "foundation/KrzMemory.h"

namespace krzsdk {

namespace {

using Node = KrzCallbackMapNode;

// Implements an ordered map, multimap or set over untyped nodes; a table of offsets and callbacks
// says where key and value sit in a node and how to compare, copy and destroy them. Lookups
// descend from the root; insertions find a parent, then Link takes a node, attaches it and
// rebalances. Erased nodes go to a free list that later insertions draw on and FreeNodes empties.
// Without a valid table lookups give End() and insertions give null. In the balancing code a null
// child counts as black.
bool IsRed(const Node* node) { return node && node->colour == KrzCallbackMapRed; }

// The root is also its own grandparent, through the header, so only its black colour tells it from
// the header; the answer holds only while the root is black. A null parent means the header of an
// empty tree.
bool IsHeader(const Node* node)
{
    return node->colour == KrzCallbackMapRed && (!node->parent || node->parent->parent == node);
}

Node* Minimum(Node* node)
{
    while (node->left) node = node->left;
    return node;
}

Node* Maximum(Node* node)
{
    while (node->right) node = node->right;
    return node;
}

// The child on one side; `right` picks the right one.
Node*& Child(Node* node, bool right) { return right ? node->right : node->left; }

// Rotates at x: toLeft lifts x's right child into x's place (x becomes its left child), else the
// mirror image.
void Rotate(Node* x, Node*& root, bool toLeft)
{
    // y must exist. Its subtree on x's side moves over to x, which keeps the in-order sequence
    // unchanged.
    Node* y = Child(x, toLeft);
    Child(x, toLeft) = Child(y, !toLeft);
    if (Child(y, !toLeft)) Child(y, !toLeft)->parent = x;
    y->parent = x->parent;
    // The root is tested first because its parent is the header, whose left and right are the
    // extreme nodes and not children.
    if (x == root) {
        root = y;
    } else if (x == x->parent->left) {
        x->parent->left = y;
    } else {
        x->parent->right = y;
    }
    Child(y, !toLeft) = x;
    x->parent = y;
}

// Restores the rule that a red node has no red parent, working upwards from the new node.
// Inserting 1, 2, 3: node 3 is red under red 2 with no uncle, so 2 turns black, 1 turns red and a
// left rotation at 1 puts 2 on top. A red parent is never the root, which is black on entry, so
// the grandparent is a real node.
void RebalanceAfterInsert(Node* x, Node*& root)
{
    x->colour = KrzCallbackMapRed;
    while (x != root && x->parent->colour == KrzCallbackMapRed) {
        Node* parent = x->parent;
        Node* grandparent = parent->parent;
        const bool parentIsLeft = parent == grandparent->left;
        Node* uncle = Child(grandparent, parentIsLeft);
        // With a red uncle recolouring is enough here, but the grandparent is now red and may
        // clash with its own parent, so the loop goes on from there.
        if (IsRed(uncle)) {
            parent->colour = KrzCallbackMapBlack;
            uncle->colour = KrzCallbackMapBlack;
            grandparent->colour = KrzCallbackMapRed;
            x = grandparent;
            continue;
        }
        // Inserting 1, 3, 2 gives such a child: 2 is left of 3, which is right of 1. Rotating at 3
        // makes the chain 1, 2, 3, which the outer case then handles.
        if (x == Child(parent, parentIsLeft)) {  // an inner child first turns outer
            x = parent;
            Rotate(x, root, parentIsLeft);
        }
        x->parent->colour = KrzCallbackMapBlack;
        x->parent->parent->colour = KrzCallbackMapRed;
        Rotate(x->parent->parent, root, !parentIsLeft);
    }
    // Recolouring may have carried red up to the root, and IsHeader needs the root black.
    root->colour = KrzCallbackMapBlack;
}

// Unlinks z from the tree of `header` and rebalances; z leaves with its links stale.
void UnlinkAndRebalance(Node* z, Node& header)
{
    // These are references into the header, so assigning to them, also inside Rotate, updates the
    // header itself.
    Node*& root = header.parent;
    Node*& leftmost = header.left;
    Node*& rightmost = header.right;
    // y is the node whose position disappears, x the child that moves into that position, and
    // xParent the parent of x afterwards, tracked separately because x may be null.
    Node* y = z;
    Node* x = nullptr;
    Node* xParent = nullptr;
    if (!y->left) {
        x = y->right;
    } else if (!y->right) {
        x = y->left;
    } else {
        y = Minimum(y->right);  // the successor takes z's place and colour
        x = y->right;
    }
    if (y != z) {
        z->left->parent = y;
        y->left = z->left;
        // A successor deeper down hands its right child to its old parent and takes over z's right
        // subtree. If it is z's own right child it keeps its subtree, and x's parent is y itself.
        if (y != z->right) {
            xParent = y->parent;
            if (x) x->parent = y->parent;
            y->parent->left = x;
            y->right = z->right;
            z->right->parent = y;
        } else {
            xParent = y;
        }
        if (root == z) {
            root = y;
        } else if (z->parent->left == z) {
            z->parent->left = y;
        } else {
            z->parent->right = y;
        }
        y->parent = z->parent;
        // After the swap z carries the colour that has left the tree, which the test below reads.
        const std::int32_t colour = y->colour;
        y->colour = z->colour;
        z->colour = colour;
    } else {
        xParent = y->parent;
        if (x) x->parent = y->parent;
        if (root == z) {
            root = x;
        } else if (z->parent->left == z) {
            z->parent->left = x;
        } else {
            z->parent->right = x;
        }
        // Only a node with at most one child can be leftmost or rightmost, so the two-child branch
        // needs no such update. When the only node goes, both become the header through z->parent,
        // as in an empty map.
        if (leftmost == z) leftmost = z->right ? Minimum(x) : z->parent;
        if (rightmost == z) rightmost = z->left ? Maximum(x) : z->parent;
    }
    // Losing a red node changes no path's count of black nodes.
    if (z->colour == KrzCallbackMapRed) return;
    // A black node left: restore the black height on x's side. w is x's sibling; its far child is
    // on the side away from x.
    while (x != root && !IsRed(x)) {
        const bool xIsLeft = x == xParent->left;
        Node* w = Child(xParent, xIsLeft);
        // A red sibling is rotated above the parent, so that x gets a black sibling and one of the
        // cases below applies.
        if (IsRed(w)) {
            w->colour = KrzCallbackMapBlack;
            xParent->colour = KrzCallbackMapRed;
            Rotate(xParent, root, xIsLeft);
            w = Child(xParent, xIsLeft);
        }
        // Reddening the sibling takes one black from its side too, so the shortage moves up to the
        // parent; a red parent ends the loop and is blackened at the end.
        if (!IsRed(w->left) && !IsRed(w->right)) {
            w->colour = KrzCallbackMapRed;
            x = xParent;
            xParent = xParent->parent;
            continue;
        }
        // Only the near child is red: rotating at the sibling puts a red node on the far side, as
        // the last step requires.
        if (!IsRed(Child(w, xIsLeft))) {
            Child(w, !xIsLeft)->colour = KrzCallbackMapBlack;
            w->colour = KrzCallbackMapRed;
            Rotate(w, root, !xIsLeft);
            w = Child(xParent, xIsLeft);
        }
        // The sibling takes the parent's place and colour, and the rotation adds a black node on
        // x's side, so nothing higher up changes.
        w->colour = xParent->colour;
        xParent->colour = KrzCallbackMapBlack;
        if (Child(w, xIsLeft)) Child(w, xIsLeft)->colour = KrzCallbackMapBlack;
        Rotate(xParent, root, xIsLeft);
        break;
    }
    // Painting a red x black makes up for the missing black node.
    if (x) x->colour = KrzCallbackMapBlack;
}

// Requires a comparison and the layout links, key, value, end of node, in that order. valueOffset
// equal to nodeSize is accepted and means a set, whose nodes have no value.
bool ValidOps(const KrzCallbackMapOps* ops)
{
    if (!ops || !ops->less) return false;
    return ops->keyOffset >= std::int32_t(sizeof(Node)) && ops->valueOffset >= ops->keyOffset &&
           ops->nodeSize >= ops->valueOffset;
}

const void* KeyAt(const KrzCallbackMapOps* ops, const Node* node)
{
    return reinterpret_cast<const unsigned char*>(node) + ops->keyOffset;
}

// Typed nodes and searches of the system's tables: the key right after the node fields, the value
// right after the key.
template <typename Key, typename Value>
struct TypedMapNode {
    Node links;
    Key key;
    Value value;
};

template <typename Key>
struct TypedSetNode {
    Node links;
    Key key;
};

// Compares addresses as integers, because the built-in < on pointers to unrelated objects has no
// specified result.
struct PointerOrder {
    static bool Less(void* const& a, void* const& b)
    {
        return reinterpret_cast<std::uintptr_t>(a) < reinterpret_cast<std::uintptr_t>(b);
    }
};

struct Point2 {
    double x;
    double y;
};

// Orders by x, then by y: (1, 2) comes before (1, 3), which comes before (2, 0). Coordinates are
// compared exactly, with no tolerance.
struct Point2Order {
    static bool Less(const Point2& a, const Point2& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); }
};

// The tree searches, over an order that compares a stored node key with a search key. The bound
// is the first node not before the key (lower) or after it (upper).
template <typename Order>
Node* BoundIn(const KrzCallbackMap* map, const void* key, Order order, bool upper)
{
    // Stays End() when no node qualifies. Each qualifying node is remembered before the search
    // goes left for an earlier one, so the last one remembered is the first in order.
    Node* result = map->End();
    for (Node* x = map->Root(); x;) {
        const bool atOrPastBound = upper ? order.KeyBeforeNode(key, x) : !order.NodeBeforeKey(x, key);
        if (atOrPastBound) {
            result = x;
            x = x->left;
        } else {
            x = x->right;
        }
    }
    return result;
}

// Descends to the node that gets the new child and returns true for its left side. Only a strictly
// smaller key goes left, so an equal key lands after those already present. An empty tree gives
// the header and true.
template <typename Order>
bool InsertPositionIn(const KrzCallbackMap* map, const void* key, Node** parent, Order order)
{
    Node* last = map->End();
    bool wentLeft = true;
    for (Node* x = map->Root(); x;) {
        last = x;
        wentLeft = order.KeyBeforeNode(key, x);
        x = wentLeft ? x->left : x->right;
    }
    *parent = last;
    return wentLeft;
}

// Order through the table's less and key offset.
struct TableOrder {
    const KrzCallbackMapOps* ops;
    bool NodeBeforeKey(const Node* node, const void* key) const { return ops->less(KeyAt(ops, node), key); }
    bool KeyBeforeNode(const void* key, const Node* node) const { return ops->less(key, KeyAt(ops, node)); }
};

// Order of a table whose node type is known: the key is read in place.
template <typename NodeType, typename Key, typename Order>
struct TypedTree {
    static const Key& KeyOf(const Node* node) { return reinterpret_cast<const NodeType*>(node)->key; }
    static const Key& Cast(const void* key) { return *static_cast<const Key*>(key); }

    bool NodeBeforeKey(const Node* node, const void* key) const { return Order::Less(KeyOf(node), Cast(key)); }
    bool KeyBeforeNode(const void* key, const Node* node) const { return Order::Less(Cast(key), KeyOf(node)); }

    static bool Less(const void* a, const void* b) { return Order::Less(Cast(a), Cast(b)); }
    static Node* LowerBound(const KrzCallbackMap* map, const void* key) { return BoundIn(map, key, TypedTree{}, false); }
    static Node* UpperBound(const KrzCallbackMap* map, const void* key) { return BoundIn(map, key, TypedTree{}, true); }
    static bool InsertPosition(const KrzCallbackMap* map, const void* key, Node** parent)
    {
        return InsertPositionIn(map, key, parent, TypedTree{});
    }
};

// A byte copy, so T must be trivially copyable; the node memory it fills is raw or recycled.
template <typename T>
void CopyAs(void* destination, const void* source)
{
    std::memcpy(destination, source, sizeof(T));
}

template <typename T>
void ValueInitialise(void* destination)
{
    const T zero{};
    std::memcpy(destination, &zero, sizeof(T));
}

template <typename Key, typename Value, typename Order>
constexpr KrzCallbackMapOps MapOps()
{
    using NodeType = TypedMapNode<Key, Value>;
    using Tree = TypedTree<NodeType, Key, Order>;
    // The typed searches are stored in the table, so LowerBound, UpperBound and the insertions
    // pick them over the generic ones.
    return {std::int32_t(sizeof(NodeType)), std::int32_t(offsetof(NodeType, key)),
            std::int32_t(offsetof(NodeType, value)), Tree::Less, CopyAs<Key>, CopyAs<Value>,
            ValueInitialise<Value>, nullptr, nullptr, KrzCallbackMapReleaseSubtree, Tree::LowerBound,
            Tree::UpperBound, Tree::InsertPosition};
}

template <typename Key, typename Order>
constexpr KrzCallbackMapOps SetOps()
{
    using NodeType = TypedSetNode<Key>;
    using Tree = TypedTree<NodeType, Key, Order>;
    // The value offset equals the node size, which is how the rest of the code recognises a table
    // without values.
    return {std::int32_t(sizeof(NodeType)), std::int32_t(offsetof(NodeType, key)), std::int32_t(sizeof(NodeType)),
            Tree::Less, CopyAs<Key>, nullptr, nullptr, nullptr, nullptr, KrzCallbackMapReleaseSubtree,
            Tree::LowerBound, Tree::UpperBound, Tree::InsertPosition};
}

} // namespace

const KrzCallbackMapOps KrzPointerToIntMapOps = MapOps<void*, std::int32_t, PointerOrder>();
const KrzCallbackMapOps KrzPointerToBoolMapOps = MapOps<void*, bool, PointerOrder>();
const KrzCallbackMapOps KrzPointerToPointerMapOps = MapOps<void*, void*, PointerOrder>();
const KrzCallbackMapOps KrzPoint2SetOps = SetOps<Point2, Point2Order>();

// Recurses into right subtrees and loops down the left ones. The right side must be finished
// before PushFreeNode, which reuses the right link for the free list. Nothing is rebalanced, and
// the header and count stay stale until ResetHeader runs.
void KrzCallbackMapReleaseSubtree(KrzCallbackMap* map, KrzCallbackMapNode* node)
{
    const KrzCallbackMapOps* ops = map->ops;
    while (node) {
        KrzCallbackMapReleaseSubtree(map, node->right);
        Node* left = node->left;
        if (ops->destroyKey) ops->destroyKey(map->KeyOf(node));
        if (ops->destroyValue && ops->valueOffset < ops->nodeSize) ops->destroyValue(map->ValueOf(node));
        map->PushFreeNode(node);
        node = left;
    }
}

KrzCallbackMapNode* KrzCallbackMapLowerBound(const KrzCallbackMap* map, const void* key)
{
    return BoundIn(map, key, TableOrder{map->ops}, false);
}

KrzCallbackMapNode* KrzCallbackMapUpperBound(const KrzCallbackMap* map, const void* key)
{
    return BoundIn(map, key, TableOrder{map->ops}, true);
}

bool KrzCallbackMapInsertPosition(const KrzCallbackMap* map, const void* key, KrzCallbackMapNode** parent)
{
    return InsertPositionIn(map, key, parent, TableOrder{map->ops});
}

// Releasing destroys the entries and moves their nodes to the free list; only FreeNodes then gives
// the memory back, so the order matters.
KrzCallbackMap::~KrzCallbackMap()
{
    ReleaseAll();
    FreeNodes();
}

// Sets the empty state, in which Begin() equals End(). It releases nothing, so nodes still linked
// must have been released before.
void KrzCallbackMap::ResetHeader() noexcept
{
    header.left = &header;
    header.right = &header;
    header.parent = nullptr;
    header.colour = KrzCallbackMapRed;
    count = 0;
}

void KrzCallbackMap::Init(const KrzCallbackMapOps* mapOps) noexcept
{
    if (ops) {
        ReleaseAll();
        FreeNodes();  // free nodes are sized for the old table
    }
    ops = mapOps;
    freeNodes = nullptr;
    ResetHeader();
}

// Init drops the present entries before copying, so a failed copy leaves this map empty but with
// the source's table.
bool KrzCallbackMap::InitCopy(const KrzCallbackMap& source) noexcept
{
    if (&source == this) return true;
    Init(source.ops);
    return Assign(source);
}

void* KrzCallbackMap::KeyOf(KrzCallbackMapNode* node) const noexcept
{
    return reinterpret_cast<unsigned char*>(node) + ops->keyOffset;
}

void* KrzCallbackMap::ValueOf(KrzCallbackMapNode* node) const noexcept
{
    return reinterpret_cast<unsigned char*>(node) + ops->valueOffset;
}

bool KrzCallbackMap::Less(const void* a, const void* b) const noexcept { return ops->less(a, b); }

// Free nodes are chained through their right link; their other fields mean nothing until TakeNode
// reuses them.
void KrzCallbackMap::PushFreeNode(KrzCallbackMapNode* node) noexcept
{
    node->right = freeNodes;
    freeNodes = node;
}

void KrzCallbackMap::ReleaseRoot() noexcept
{
    Node* root = header.parent;
    if (!root || !ops) return;
    if (ops->releaseSubtree) {
        ops->releaseSubtree(this, root);
    } else {
        KrzCallbackMapReleaseSubtree(this, root);
    }
}

// Keeps the nodes on the free list, so refilling the map to the same size needs no new memory.
void KrzCallbackMap::Clear() noexcept
{
    ReleaseRoot();
    ResetHeader();
}

void KrzCallbackMap::ReleaseAll() noexcept
{
    // The header is reset as well: left pointing at released nodes it would invite a second release.
    Clear();
}

void KrzCallbackMap::FreeNodes() noexcept
{
    while (freeNodes) {
        Node* next = freeNodes->right;
        KrzFree(freeNodes);
        freeNodes = next;
    }
}

// Replaces the entries with copies of the source's. On failure the old entries stay, because the
// memory is secured before Clear; blocks already obtained remain on the free list for later use.
bool KrzCallbackMap::Assign(const KrzCallbackMap& source) noexcept
{
    if (&source == this) return true;
    // An empty map without a table adopts the source's; otherwise both must use the same table
    // object, as the pointers are compared and not their contents.
    if (!ops && count == 0) {
        FreeNodes();
        ops = source.ops;
    }
    if (ops != source.ops) return false;
    if (source.count == 0) {
        Clear();
        return true;
    }
    if (!ValidOps(ops)) return false;
    // Secure every node the copy needs on the free list first; the copy itself then cannot fail.
    std::int64_t available = count;
    for (Node* node = freeNodes; node; node = node->right) ++available;
    // The map's own nodes count as available, since Clear recycles them: with 3 entries, 1 free
    // node and a source of 6, two blocks are allocated.
    for (; available < source.count; ++available) {
        void* block = KrzMalloc(static_cast<std::size_t>(ops->nodeSize));
        if (!block) return false;
        PushFreeNode(static_cast<Node*>(block));
    }
    Clear();
    const bool hasValue = ops->valueOffset < ops->nodeSize;
    for (Node* node = source.Begin(); node != source.End(); node = Next(node)) {
        // The source is read in order and equal keys go after each other, so duplicates keep their
        // relative order.
        InsertEqualAtPosition(source.KeyOf(node), hasValue ? source.ValueOf(node) : nullptr);
    }
    return true;
}

// Fills key and value in a recycled or new node and clears its child links; parent and colour are
// left to Link and the rebalancing. Null means the allocation failed, with nothing changed.
KrzCallbackMapNode* KrzCallbackMap::TakeNode(const void* key, const void* value) noexcept
{
    Node* node = freeNodes;
    if (node) {
        freeNodes = node->right;
    } else {
        node = static_cast<Node*>(KrzMalloc(static_cast<std::size_t>(ops->nodeSize)));
        if (!node) return nullptr;
    }
    if (ops->constructKey) {
        ops->constructKey(KeyOf(node), key);
    } else {
        // Without a key constructor all bytes between the key and value offsets are copied,
        // padding included, so the caller's key must be readable for that length.
        std::memcpy(KeyOf(node), key, static_cast<std::size_t>(ops->valueOffset - ops->keyOffset));
    }
    // A null value asks for the default one; if the table has no default function either, the
    // value bytes are left as they were.
    if (ops->valueOffset < ops->nodeSize) {
        if (value && ops->constructValue) {
            ops->constructValue(ValueOf(node), value);
        } else if (value) {
            std::memcpy(ValueOf(node), value, static_cast<std::size_t>(ops->nodeSize - ops->valueOffset));
        } else if (ops->defaultValue) {
            ops->defaultValue(ValueOf(node));
        }
    }
    node->left = nullptr;
    node->right = nullptr;
    return node;
}

// Attaches a new entry under a parent whose chosen side must be free. The count changes only after
// the node exists, so a failed allocation leaves the map untouched.
KrzCallbackMapNode* KrzCallbackMap::Link(KrzCallbackMapNode* parent, bool goLeft, const void* key,
                                         const void* value) noexcept
{
    Node* node = TakeNode(key, value);
    if (!node) return nullptr;
    // The header is tested first because it has no key to compare.
    if (parent == &header || goLeft || Less(key, KeyOf(parent))) {
        parent->left = node;  // for the header this makes the node the leftmost
        if (parent == &header) {
            header.parent = node;
            header.right = node;
        } else if (parent == header.left) {
            // A node hung left of the old leftmost becomes the new leftmost; the right side
            // mirrors this. Begin() and Prev(End()) rely on these two links.
            header.left = node;
        }
    } else {
        parent->right = node;
        if (parent == header.right) header.right = node;
    }
    node->parent = parent;
    RebalanceAfterInsert(node, header.parent);
    ++count;
    return node;
}

KrzCallbackMapNode* KrzCallbackMap::LowerBound(const void* key) const noexcept
{
    if (!ValidOps(ops)) return End();
    return ops->lowerBound ? ops->lowerBound(this, key) : KrzCallbackMapLowerBound(this, key);
}

KrzCallbackMapNode* KrzCallbackMap::UpperBound(const void* key) const noexcept
{
    if (!ValidOps(ops)) return End();
    return ops->upperBound ? ops->upperBound(this, key) : KrzCallbackMapUpperBound(this, key);
}

KrzCallbackMapNode* KrzCallbackMap::Find(const void* key) const noexcept
{
    Node* node = LowerBound(key);
    // The lower bound is not smaller than the key; if the key is not smaller either, the two are
    // equal. With an invalid table LowerBound gives End(), so Less is not reached.
    if (node == End() || Less(key, KeyOf(node))) return End();
    return node;
}

KrzCallbackMapRange KrzCallbackMap::EqualRange(const void* key) const noexcept
{
    return {LowerBound(key), UpperBound(key)};
}

int KrzCallbackMap::Count(const void* key) const noexcept
{
    const KrzCallbackMapRange range = EqualRange(key);
    int found = 0;
    for (Node* node = range.first; node != range.second; node = Next(node)) ++found;
    return found;
}

// Returns the stored value's address, first inserting the key with a default value when it is
// absent. Null means an invalid table or a failed allocation.
void* KrzCallbackMap::Subscript(const void* key) noexcept
{
    if (!ValidOps(ops)) return nullptr;
    Node* node = LowerBound(key);
    if (node == End() || Less(key, KeyOf(node))) node = InsertUniqueHint(node, key, nullptr);
    return node ? ValueOf(node) : nullptr;
}

// The flag is true only when a node was added. A duplicate returns the existing node with false
// and leaves its value unchanged; a null node with false means an invalid table or a failed
// allocation.
KrzCallbackMapInsertResult KrzCallbackMap::InsertUnique(const void* key, const void* value) noexcept
{
    if (!ValidOps(ops)) return {nullptr, false};
    Node* parent = nullptr;
    const bool goLeft = ops->insertPosition ? ops->insertPosition(this, key, &parent)
                                            : KrzCallbackMapInsertPosition(this, key, &parent);
    // Equal keys send the descent right, so a duplicate can only be the in-order predecessor of
    // the new position: the parent itself after a right turn, else the node before it.
    Node* predecessor = parent;
    if (goLeft) {
        // A position left of the leftmost node has no predecessor and so no duplicate. The empty
        // map also ends here, as its header is its own left.
        if (parent == header.left) {
            Node* node = Link(parent, true, key, value);
            return {node, node != nullptr};
        }
        predecessor = Prev(parent);
    }
    if (Less(KeyOf(predecessor), key)) {
        Node* node = Link(parent, goLeft, key, value);
        return {node, node != nullptr};
    }
    return {predecessor, false};
}

// Skips the descent from the root when the key fits directly beside the hint. A wrong hint costs
// only time, because InsertUnique then searches normally. An existing key returns its node, and
// the new value is ignored.
KrzCallbackMapNode* KrzCallbackMap::InsertUniqueHint(KrzCallbackMapNode* hint, const void* key,
                                                     const void* value) noexcept
{
    if (!ValidOps(ops)) return nullptr;
    if (!hint || hint == End()) {
        // Appending past the greatest key needs a single comparison, which makes filling in
        // ascending order cheap.
        if (count > 0 && Less(KeyOf(header.right), key)) return Link(header.right, false, key, value);
        return InsertUnique(key, value).node;
    }
    if (Less(key, KeyOf(hint))) {
        if (hint == header.left) return Link(hint, true, key, value);
        Node* before = Prev(hint);
        if (!Less(KeyOf(before), key)) return InsertUnique(key, value).node;
        // Of two neighbouring nodes exactly one has a free link facing the other: if the earlier
        // has a right child, the later is the leftmost node of that subtree and has no left child.
        return before->right ? Link(hint, true, key, value) : Link(before, false, key, value);
    }
    if (Less(KeyOf(hint), key)) {
        if (hint == header.right) return Link(hint, false, key, value);
        Node* after = Next(hint);
        if (!Less(key, KeyOf(after))) return InsertUnique(key, value).node;
        return hint->right ? Link(after, true, key, value) : Link(hint, false, key, value);
    }
    return hint;  // equal keys: already present
}

// Trusts the table to be valid; InsertEqual, InsertEqualHint and Assign check it before calling.
KrzCallbackMapNode* KrzCallbackMap::InsertEqualAtPosition(const void* key, const void* value) noexcept
{
    Node* parent = nullptr;
    const bool goLeft = ops->insertPosition ? ops->insertPosition(this, key, &parent)
                                            : KrzCallbackMapInsertPosition(this, key, &parent);
    return Link(parent, goLeft, key, value);
}

KrzCallbackMapNode* KrzCallbackMap::InsertEqual(const void* key, const void* value) noexcept
{
    if (!ValidOps(ops)) return nullptr;
    return InsertEqualAtPosition(key, value);
}

// As in InsertUniqueHint, but equal keys are added. With an equal key the new entry goes just
// before the hint, whereas an insertion without a hint puts it after all its equals.
KrzCallbackMapNode* KrzCallbackMap::InsertEqualHint(KrzCallbackMapNode* hint, const void* key,
                                                    const void* value) noexcept
{
    if (!ValidOps(ops)) return nullptr;
    if (!hint || hint == End()) {
        // An equal key also qualifies here, so repeated appends of one key keep their insertion
        // order.
        if (count > 0 && !Less(key, KeyOf(header.right))) return Link(header.right, false, key, value);
        return InsertEqualAtPosition(key, value);
    }
    if (!Less(KeyOf(hint), key)) {
        // key <= hint: it belongs just before the hint when its predecessor is not greater.
        if (hint == header.left) return Link(hint, true, key, value);
        Node* before = Prev(hint);
        if (Less(key, KeyOf(before))) return InsertEqualAtPosition(key, value);
        return before->right ? Link(hint, true, key, value) : Link(before, false, key, value);
    }
    // hint < key: just after the hint when its successor is not smaller.
    if (hint == header.right) return Link(hint, false, key, value);
    Node* after = Next(hint);
    if (Less(KeyOf(after), key)) return InsertEqualAtPosition(key, value);
    return hint->right ? Link(after, true, key, value) : Link(hint, false, key, value);
}

// Does nothing for null or End(). The node must belong to this map, which is not checked. Its
// memory moves to the free list, so a pointer to it may later denote another entry.
void KrzCallbackMap::Erase(KrzCallbackMapNode* node) noexcept
{
    if (!node || node == End() || count == 0 || !ops) return;
    // Unlinking comes first because PushFreeNode overwrites the right link that the tree still
    // needs.
    UnlinkAndRebalance(node, header);
    if (ops->destroyKey) ops->destroyKey(KeyOf(node));
    if (ops->destroyValue && ops->valueOffset < ops->nodeSize) ops->destroyValue(ValueOf(node));
    PushFreeNode(node);
    --count;
}

void KrzCallbackMap::EraseRange(KrzCallbackMapNode* first, KrzCallbackMapNode* last) noexcept
{
    // Emptying the whole map releases the tree at once instead of rebalancing after every node.
    if (first == Begin() && last == End()) {
        Clear();
        return;
    }
    while (first && first != last && first != End()) {
        // The successor is fetched first, since Erase reuses the node's right link.
        Node* next = Next(first);
        Erase(first);
        first = next;
    }
}

int KrzCallbackMap::EraseKey(const void* key) noexcept
{
    const KrzCallbackMapRange range = EqualRange(key);
    int erased = 0;
    // Counted before erasing, because the nodes of the range are no longer linked afterwards.
    for (Node* node = range.first; node != range.second; node = Next(node)) ++erased;
    EraseRange(range.first, range.second);
    return erased;
}

// Gives the in-order successor: the leftmost node of the right subtree, or else the first ancestor
// reached from its left side. The last node leads to the header, which is End(), and the header
// returns itself.
KrzCallbackMapNode* KrzCallbackMap::Next(KrzCallbackMapNode* node) noexcept
{
    if (!node || IsHeader(node)) return node;
    if (node->right) return Minimum(node->right);
    Node* parent = node->parent;
    // The header test has to come first: with a single entry the header's right is that entry, so
    // the climb would otherwise go past the header.
    while (!IsHeader(parent) && node == parent->right) {
        node = parent;
        parent = parent->parent;
    }
    return parent;
}

KrzCallbackMapNode* KrzCallbackMap::Prev(KrzCallbackMapNode* node) noexcept
{
    if (!node) return node;
    // Stepping back from End() gives the greatest entry, or the header again when the map is
    // empty. Stepping back from the first entry also ends at the header.
    if (IsHeader(node)) return node->right;
    if (node->left) return Maximum(node->left);
    Node* parent = node->parent;
    while (!IsHeader(parent) && node == parent->left) {
        node = parent;
        parent = parent->parent;
    }
    return parent;
}

} // namespace krzsdk
