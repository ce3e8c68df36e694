/*
 * Checks the red-black tree and the map built on it by walking the nodes themselves and by
 * comparing with the standard containers. One helper verifies the tree's rules and another lists
 * the keys in order; the tests call them after insertions and removals, at many sizes and in
 * different key orders. Two tests let allocations fail in turn and expect an insertion either to
 * succeed fully or to leave no trace. Nodes must also stay at their addresses, since callers may
 * hold on to them.
 */
#include "foundation/KrzRedBlackTree.h"

#include "foundation/KrzString.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "KrzTestAllocHooks.h"

using krzsdk::KrzMap;
using krzsdk::KrzRedBlackTree;

namespace {

// Walks the whole tree: parent links, key order, no red node with a red child, the same number of
// black nodes on every path, a black root, colour words with only the low bits used, and the count.
template <typename Tree>
::testing::AssertionResult TreeIsValid(const Tree& tree)
{
    using Node = typename Tree::Node;
    int nodes = 0;
    // Holds the last violation met, as a later one overwrites an earlier one; empty means that the
    // tree is valid.
    std::string problem;
    // Returns the black height, -1 on a violation.
    auto walk = [&](auto&& self, const Node* node, const Node* parent) -> int {
        // An absent child counts as one black node, so a path that ends early is still compared
        // with the others.
        if (node == nullptr) return 1;
        ++nodes;
        if (node->parent != parent) problem = "parent link";
        // Only bit 0 may be set, so the word has to be 0 or 1.
        if ((node->colour & ~1u) != 0) problem = "colour word";
        const bool red = node->colour == krzsdk::KrzRedBlackRed;
        if (red && ((node->left && node->left->colour == krzsdk::KrzRedBlackRed) ||
                    (node->right && node->right->colour == krzsdk::KrzRedBlackRed)))
            problem = "red node with a red child";
        // The lambda receives itself as an argument because it cannot call itself by name.
        const int left = self(self, node->left, node);
        const int right = self(self, node->right, node);
        if (left != right) problem = "black heights differ";
        // A red node adds nothing to the height. A red leaf gives 1 and a black leaf 2, so a black
        // root with two red leaves gives 1 + 1 = 2, while one red and one black leaf would be
        // reported as unequal.
        return left + (red ? 0 : 1);
    };
    // The root is expected to have no parent. Violations are collected in the text, so the
    // returned height is not needed.
    walk(walk, tree.GetRoot(), nullptr);
    if (tree.GetRoot() && tree.GetRoot()->colour != krzsdk::KrzRedBlackBlack) problem = "red root";
    // Comparing with the nodes actually reached finds both a lost subtree and a counter that was
    // not updated.
    if (nodes != tree.GetCount()) problem = "count " + std::to_string(tree.GetCount()) + " for " + std::to_string(nodes) + " nodes";
    if (!problem.empty()) return ::testing::AssertionFailure() << problem;
    return ::testing::AssertionSuccess();
}

// Follows GetFirst and GetNext instead of the child links, so it tests the stepping that users of
// the tree rely on.
template <typename Tree>
std::vector<int> InOrderKeys(const Tree& tree)
{
    std::vector<int> keys;
    for (auto* node = tree.GetFirst(); node != nullptr; node = Tree::GetNext(node)) {
        // A map element has a key member and a plain tree's element is the key itself; the choice
        // is made at compile time for each tree type.
        if constexpr (requires { node->element.key; }) keys.push_back(node->element.key);
        else keys.push_back(node->element);
    }
    return keys;
}

// Random inserts and removals against std::map: after every step the invariants hold, the
// in-order walk matches the reference, and every node keeps the address it got when inserted.
TEST(KrzRedBlackTree, MatchesAReferenceMapUnderRandomInsertsAndRemovals)
{
    krztest::KrzTestAllocGuard guard;
    for (unsigned seed : {1u, 2u, 3u}) {
        std::mt19937 random(seed);
        // With only 200 keys for 3,000 steps, inserting a present key and removing an absent one
        // both happen often.
        std::uniform_int_distribution<int> keyOf(0, 199);
        KrzMap<int, int> tree;
        std::map<int, int> reference;
        std::map<int, const void*> addresses;

        for (int step = 0; step < 3000; ++step) {
            const int key = keyOf(random);
            // Two steps in three insert, so the tree stays well filled while removals still occur
            // throughout.
            if (random() % 3 != 0) {
                auto [node, inserted] = tree.Insert(key, step);
                ASSERT_NE(node, nullptr);
                // emplace keeps an existing entry as it is, which is the rule expected of Insert,
                // so both must agree on whether the key was new.
                const bool expected = reference.emplace(key, step).second;
                ASSERT_EQ(inserted, expected) << "step " << step;
                if (inserted) addresses[key] = node;
                // For a key that was already there, this is the step number of its first insertion
                // and not the current one.
                ASSERT_EQ(node->element.value, reference[key]);
            } else {
                // Removing an absent key must return false and change nothing.
                ASSERT_EQ(tree.Remove(key), reference.erase(key) == 1) << "step " << step;
                addresses.erase(key);
            }
            ASSERT_TRUE(TreeIsValid(tree)) << "seed " << seed << " step " << step;
            ASSERT_EQ(tree.GetCount(), static_cast<int>(reference.size()));
            for (const auto& [k, address] : addresses) {
                // Every surviving key is looked up after every step. A removal that copied a
                // neighbour's element into the removed node, instead of relinking the nodes, would
                // leave the right keys at the wrong addresses and fail here.
                ASSERT_EQ(static_cast<const void*>(tree.Find(k)), address) << "key " << k << " step " << step;
            }
        }
        std::vector<int> expectedKeys;
        for (const auto& entry : reference) expectedKeys.push_back(entry.first);
        EXPECT_EQ(InOrderKeys(tree), expectedKeys);
        // Negative keys are never inserted, so this search has to run off the tree.
        EXPECT_EQ(tree.Find(-5), nullptr);
    }
}

TEST(KrzRedBlackTree, AscendingAndDescendingRunsStayBalanced)
{
    KrzRedBlackTree<int> ascending;
    KrzRedBlackTree<int> descending;
    // Sorted input is the worst case for a tree that does not rebalance, as it would become a list
    // 1,024 nodes deep.
    for (int i = 0; i < 1024; ++i) {
        ascending.Insert(i);
        descending.Insert(1023 - i);
    }
    ASSERT_TRUE(TreeIsValid(ascending));
    ASSERT_TRUE(TreeIsValid(descending));
    // Taking out every even key leaves the 512 odd ones and forces repairs all over the tree.
    for (int i = 0; i < 1024; i += 2) ASSERT_TRUE(ascending.Remove(i));
    EXPECT_TRUE(TreeIsValid(ascending));
    EXPECT_EQ(ascending.GetCount(), 512);
    ascending.Clear();
    EXPECT_EQ(ascending.GetRoot(), nullptr);
    EXPECT_EQ(ascending.GetCount(), 0);
    // A cleared tree still has to accept calls.
    EXPECT_FALSE(ascending.Remove(1));
}

TEST(KrzRedBlackTree, InsertingAPresentKeyKeepsTheNodeAndItsValue)
{
    KrzMap<int, int> map;
    auto first = map.Insert(5, 50);
    EXPECT_TRUE(first.inserted);
    auto second = map.Insert(5, 99);
    EXPECT_FALSE(second.inserted);
    // The caller gets the node that is already there and can change its value itself if it wants
    // to.
    EXPECT_EQ(second.node, first.node);
    EXPECT_EQ(second.node->element.value, 50);
    EXPECT_EQ(map.GetCount(), 1);
    EXPECT_EQ(map.GetNodeSize(), sizeof(KrzMap<int, int>::Node));
}

TEST(KrzRedBlackTree, PointerKeysAreOrderedByAddress)
{
    // The keys point into one array, so their order by address is simply the order of their
    // indexes.
    int cells[6] = {};
    KrzRedBlackTree<int*> tree;
    for (int i : {3, 0, 5, 1, 4, 2}) tree.Insert(&cells[i]);
    std::vector<int*> keys;
    for (auto* node = tree.GetFirst(); node; node = tree.GetNext(node)) keys.push_back(node->element);
    EXPECT_EQ(keys, (std::vector<int*>{&cells[0], &cells[1], &cells[2], &cells[3], &cells[4], &cells[5]}));
    EXPECT_EQ(tree.Find(&cells[4])->element, &cells[4]);
}

// Whichever node allocation fails, that insertion reports (null, false), the tree stays valid
// with the keys inserted so far, and every node is freed at the end.
TEST(KrzRedBlackTree, AFailedNodeAllocationLeavesTheTreeUnchanged)
{
    // The body can run repeatedly, so the tree and its reference are created inside it and start
    // empty each time.
    const auto result = krztest::KrzFailEachAllocation([](int) {
        KrzMap<int, int> tree;
        std::set<int> reference;
        for (int i = 0; i < 40; ++i) {
            // 17 and 40 have no common factor, so the 40 keys are all different, in the scattered
            // order 0, 17, 34, 11 and so on. No insertion meets a present key, which is why a
            // returned node must always be a new one.
            const int key = (i * 17) % 40;
            auto [node, inserted] = tree.Insert(key, i);
            if (node != nullptr) {
                EXPECT_TRUE(inserted);
                reference.insert(key);
            } else {
                EXPECT_FALSE(inserted);
            }
            ASSERT_TRUE(TreeIsValid(tree));
            ASSERT_EQ(tree.GetCount(), static_cast<int>(reference.size()));
        }
        EXPECT_EQ(InOrderKeys(tree), std::vector<int>(reference.begin(), reference.end()));
        // Some of these keys may be missing because their insertion failed, so the result of
        // Remove is not checked.
        for (int key = 0; key < 40; key += 3) tree.Remove(key);
        EXPECT_TRUE(TreeIsValid(tree));
    });
    EXPECT_TRUE(result.completed);
    // The nodes still in the tree at the end of the body are left to its destructor to free.
    EXPECT_TRUE(result.balanced);
}

TEST(KrzRedBlackTree, StringKeysUseByteOrderAndSurviveFailedCopies)
{
    using krzsdk::KrzString;
    const char* const names[] = {"mesh", "Mesh", "\xE9t\xE9", "zebra", "a", "mesh2", "light"};
    {
        KrzMap<KrzString, int> map;
        for (int i = 0; i < 7; ++i) map.Insert(KrzString(names[i]), i);
        std::vector<std::string> order;
        for (auto* node = map.GetFirst(); node; node = map.GetNext(node)) order.push_back(node->element.key.Text());
        // Capitals sort before small letters, and 0xE9 comes last because bytes compare as
        // unsigned; as signed values they would put that name first.
        EXPECT_EQ(order, (std::vector<std::string>{"Mesh", "a", "light", "mesh", "mesh2", "zebra", "\xE9t\xE9"}));
        ASSERT_NE(map.Find("mesh2"), nullptr);  // a C text probes without building a key
        // "mesh2" stands at index 5 of the names, which is the value stored with it.
        EXPECT_EQ(map.Find("mesh2")->element.value, 5);
        // The case of letters matters for keys, unlike in the comparison functions that ignore it.
        EXPECT_EQ(map.Find("MESH2"), nullptr);
    }

    // Either the node or the key's text failing: the insertion fails, the tree keeps its order.
    const auto result = krztest::KrzFailEachAllocation([&](int) {
        std::vector<KrzString> keys;
        {
            // The source keys must exist in full before the insertions begin, so failures are
            // paused while they are built; the inner block ends the pause before the map is used.
            krztest::KrzAllocFailurePause pause;
            for (const char* name : names) keys.emplace_back(name);
        }
        KrzMap<KrzString, int> map;
        std::set<std::string> reference;
        for (const KrzString& key : keys) {
            auto [node, inserted] = map.Insert(key, 0);
            if (node != nullptr) {
                // A returned node has to hold the complete text, so a failed copy may not appear
                // as a node with an empty key.
                EXPECT_STREQ(node->element.key.Text(), key.Text());
                reference.insert(key.Text());
            }
            ASSERT_TRUE(TreeIsValid(map));
        }
        // The C text is enough to find a key, so this check builds no KrzString.
        for (const std::string& name : reference) EXPECT_NE(map.Find(name.c_str()), nullptr) << name;
        EXPECT_EQ(map.GetCount(), static_cast<int>(reference.size()));
        {
            krztest::KrzAllocFailurePause pause;
            // The keys are cleared here explicitly, within a pause like the one they were built
            // in, instead of at the end of the body.
            keys.clear();
        }
    });
    EXPECT_TRUE(result.completed);
}

} // namespace
