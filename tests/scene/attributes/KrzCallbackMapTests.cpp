/*
 * Tests a red-black tree map that learns its node size, key and value offsets, ordering and key
 * handling from a table of numbers and function pointers. KeyCodec turns small ints into the keys
 * of either an int table or a pointer table, so one random edit sequence runs on both and is
 * compared with a std::multimap. CheckTree verifies colours, links and order, while Entries
 * flattens a map for comparison. Further tests cover node reuse, failed allocations, copies, and
 * keys that own memory.
 */
#include "scene/attributes/KrzCallbackMap.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "foundation/KrzMemory.h"
#include "foundation/math/KrzGeomPrimitives.h"

#include "KrzTestAllocHooks.h"

using namespace krzsdk;

namespace {

// An int -> int table that leaves the release and search entries to the map's plain routines.
struct IntNode {
    // First member, so a pointer to the links is also the address of the whole node; key and value
    // are reached from it through the offsets in the table.
    KrzCallbackMapNode links;
    int key;
    int value;
};

// Strict order: two equal ints give false both ways, which is what lets equal keys stand side by
// side in the tree.
bool IntLess(const void* a, const void* b) { return *static_cast<const int*>(a) < *static_cast<const int*>(b); }

// The numbers are the node size and the offsets of key and value. The default value is among the
// null entries, so Subscript leaves a fresh int slot unset.
const KrzCallbackMapOps kIntMapOps{sizeof(IntNode), offsetof(IntNode, key), offsetof(IntNode, value), IntLess,
                                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// Keys of one test: ints for the int table, pointers (never dereferenced) for the system pointer table.
struct KeyCodec {
    const KrzCallbackMapOps* ops;
    bool pointerKeys;

    void Encode(int key, void* out) const
    {
        if (pointerKeys) {
            // Adding 16 keeps key 0 from becoming a null pointer, and the mapping rises with the
            // key, so both tables sort alike. Key 5 becomes 96, and Decode gets back 96 / 16 - 1 =
            // 5.
            void* pointer = reinterpret_cast<void*>(static_cast<std::uintptr_t>(key) * 16 + 16);
            std::memcpy(out, &pointer, sizeof(pointer));
        } else {
            std::memcpy(out, &key, sizeof(key));
        }
    }

    int Decode(const void* stored) const
    {
        if (!pointerKeys) return *static_cast<const int*>(stored);
        void* pointer;
        std::memcpy(&pointer, stored, sizeof(pointer));
        return static_cast<int>(reinterpret_cast<std::uintptr_t>(pointer) / 16) - 1;
    }
};

// The value depends on the key alone, so entries with equal keys are identical. Comparisons with
// the multimap then do not depend on which of several equal entries was erased or on their order.
int ValueFor(int key) { return key * 3 + 1; }

// Checks the red-black rules and the links below node; returns the black height.
int CheckSubtree(const KrzCallbackMap& map, KrzCallbackMapNode* node, KrzCallbackMapNode* parent, int& nodes)
{
    // A missing child counts as a black leaf of height 1.
    if (!node) return 1;
    ++nodes;
    EXPECT_EQ(node->parent, parent);
    if (node->colour == KrzCallbackMapRed) {
        EXPECT_TRUE(!node->left || node->left->colour == KrzCallbackMapBlack) << "red node with a red child";
        EXPECT_TRUE(!node->right || node->right->colour == KrzCallbackMapBlack) << "red node with a red child";
    } else {
        EXPECT_EQ(node->colour, KrzCallbackMapBlack);
    }
    if (node->left) {
        // Tests that the parent is not less than its left child, instead of the child being less,
        // because equal keys are allowed on both sides.
        EXPECT_FALSE(map.ops->less(map.KeyOf(node), map.KeyOf(node->left)));
    }
    if (node->right) {
        EXPECT_FALSE(map.ops->less(map.KeyOf(node->right), map.KeyOf(node)));
    }
    const int left = CheckSubtree(map, node->left, node, nodes);
    const int right = CheckSubtree(map, node->right, node, nodes);
    EXPECT_EQ(left, right) << "black heights differ";
    // Only black nodes add to the height. Both sides were just compared, so returning the left one
    // is enough.
    return left + (node->colour == KrzCallbackMapBlack ? 1 : 0);
}

// The header doubles as the end position: it is the parent of the root, and in an empty map it is
// also the leftmost and rightmost node.
void CheckTree(const KrzCallbackMap& map)
{
    EXPECT_EQ(map.header.colour, KrzCallbackMapRed);
    if (map.Root() == nullptr) {
        EXPECT_EQ(map.Leftmost(), map.End());
        EXPECT_EQ(map.Rightmost(), map.End());
        EXPECT_EQ(map.Size(), 0);
        return;
    }
    EXPECT_EQ(map.Root()->colour, KrzCallbackMapBlack);
    int nodes = 0;
    CheckSubtree(map, map.Root(), map.End(), nodes);
    EXPECT_EQ(nodes, map.Size());
    // The extremes are found again by walking down from the root, to check the ones the map
    // reports against the real tree.
    KrzCallbackMapNode* smallest = map.Root();
    while (smallest->left) smallest = smallest->left;
    KrzCallbackMapNode* largest = map.Root();
    while (largest->right) largest = largest->right;
    EXPECT_EQ(map.Leftmost(), smallest);
    EXPECT_EQ(map.Rightmost(), largest);
}

std::vector<std::pair<int, int>> Entries(const KrzCallbackMap& map, const KeyCodec& codec)
{
    std::vector<std::pair<int, int>> entries;
    for (KrzCallbackMapNode* node = map.Begin(); node != map.End(); node = KrzCallbackMap::Next(node)) {
        entries.emplace_back(codec.Decode(map.KeyOf(node)), *static_cast<int*>(map.ValueOf(node)));
    }
    return entries;
}

// Random edits with many equal keys, against std::multimap, through the plain and the typed searches.
TEST(KrzCallbackMap, RandomEditsMatchAMultimapAndKeepTheTreeRules)
{
    const KeyCodec codecs[] = {{&kIntMapOps, false}, {&KrzPointerToIntMapOps, true}};
    krztest::KrzTestAllocGuard guard;
    for (const KeyCodec& codec : codecs) {
        KrzCallbackMap map(codec.ops);
        std::multimap<int, int> model;
        std::mt19937 random(1234);
        for (int step = 0; step < 4000; ++step) {
            // 4,000 steps over only 200 keys make repeated keys common, which the equal-key
            // operations need in order to be tested.
            const int k = static_cast<int>(random() % 200);
            // Sized for the larger key kind; an int key fills only its first bytes.
            unsigned char key[sizeof(void*)];
            codec.Encode(k, key);
            const int value = ValueFor(k);
            // Taken before the edit, since the unique insertions and Subscript below change the
            // model only when the key was absent.
            const bool present = model.count(k) > 0;
            switch (random() % 8) {
            case 0:
                ASSERT_NE(map.InsertEqual(key, &value), nullptr);
                model.emplace(k, value);
                break;
            case 1: {
                const KrzCallbackMapInsertResult result = map.InsertUnique(key, &value);
                ASSERT_NE(result.node, nullptr);
                EXPECT_EQ(result.inserted, !present);
                EXPECT_EQ(codec.Decode(map.KeyOf(result.node)), k);
                if (!present) model.emplace(k, value);
                break;
            }
            case 2: {
                // Hints near and far from the key's place.
                KrzCallbackMapNode* hint = random() % 2 ? map.LowerBound(key) : map.Begin();
                // A poor hint, such as Begin() for a large key, may not put the node out of order;
                // the entry must still be added.
                ASSERT_NE(map.InsertEqualHint(hint, key, &value), nullptr);
                model.emplace(k, value);
                break;
            }
            case 3: {
                KrzCallbackMapNode* hint = random() % 2 ? map.UpperBound(key) : map.End();
                // Gives back the existing node when the key is present and, unlike InsertUnique,
                // has no flag to tell the two cases apart.
                KrzCallbackMapNode* node = map.InsertUniqueHint(hint, key, &value);
                ASSERT_NE(node, nullptr);
                EXPECT_EQ(codec.Decode(map.KeyOf(node)), k);
                if (!present) model.emplace(k, value);
                break;
            }
            case 4: {
                // Inserts the key if it is absent. The slot is then written in every case, so that
                // the entry obeys ValueFor like the others.
                int* slot = static_cast<int*>(map.Subscript(key));
                ASSERT_NE(slot, nullptr);
                // The int table has no default value: a fresh slot holds whatever was there.
                if (present || codec.ops->defaultValue) {
                    EXPECT_EQ(*slot, present ? value : 0);
                }
                *slot = value;
                if (!present) model.emplace(k, value);
                break;
            }
            case 5: {
                KrzCallbackMapNode* found = map.Find(key);
                EXPECT_EQ(found != map.End(), present);
                if (found != map.End()) {
                    map.Erase(found);
                    // Erasing through an iterator removes one entry, as Erase does; erasing by key
                    // would remove all the equal ones.
                    model.erase(model.lower_bound(k));
                }
                break;
            }
            case 6:
                // Removes every entry with the key and returns how many there were, 0 included.
                EXPECT_EQ(map.EraseKey(key), static_cast<int>(model.erase(k)));
                break;
            default: {
                EXPECT_EQ(map.Count(key), static_cast<int>(model.count(k)));
                // Erase a short run of nodes starting at the key's lower bound.
                KrzCallbackMapNode* first = map.LowerBound(key);
                KrzCallbackMapNode* last = first;
                auto modelFirst = model.lower_bound(k);
                auto modelLast = modelFirst;
                // Moves both ranges on together by up to three entries. The run may pass into
                // larger keys, and is empty when the lower bound is already the end.
                for (int i = 0; i < 3 && last != map.End(); ++i) {
                    last = KrzCallbackMap::Next(last);
                    ++modelLast;
                }
                map.EraseRange(first, last);
                model.erase(modelFirst, modelLast);
                break;
            }
            }
            ASSERT_EQ(map.Size(), static_cast<int>(model.size())) << "step " << step;
            // The full check visits every node, so it runs only every 50 steps; the size is
            // compared on every step.
            if (step % 50 == 0) CheckTree(map);
        }
        CheckTree(map);
        const std::vector<std::pair<int, int>> expected(model.begin(), model.end());
        EXPECT_EQ(Entries(map, codec), expected);
    }
    EXPECT_EQ(guard.LiveBlocks(), 0);
}

TEST(KrzCallbackMap, PointSetOrdersByXThenY)
{
    KrzCallbackMap set(&KrzPoint2SetOps);
    // The last two points repeat the first two. {1, 3} and {1, 2} share x, so only y can order
    // them.
    const KrzPoint2D points[] = {{1, 3}, {0, 9}, {1, 2}, {1, 3}, {0, 9}};
    bool inserted[5];
    for (int i = 0; i < 5; ++i) inserted[i] = set.InsertUnique(&points[i]).inserted;
    EXPECT_TRUE(inserted[0] && inserted[1] && inserted[2]);
    EXPECT_FALSE(inserted[3] || inserted[4]);
    ASSERT_EQ(set.Size(), 3);
    std::vector<std::pair<double, double>> order;
    for (KrzCallbackMapNode* node = set.Begin(); node != set.End(); node = set.Next(node)) {
        const auto* point = static_cast<const KrzPoint2D*>(set.KeyOf(node));
        order.emplace_back(point->x, point->y);
    }
    EXPECT_EQ(order, (std::vector<std::pair<double, double>>{{0, 9}, {1, 2}, {1, 3}}));
    EXPECT_EQ(set.InsertUnique(&points[3]).node, set.Find(&points[0]));
    // Lies between {1, 2} and {1, 3}, so the search has to compare y to find that it is absent.
    const KrzPoint2D absent{1, 2.5};
    EXPECT_EQ(set.Find(&absent), set.End());
}

// Subscript inserts the table's default value once; a present key gives its own slot.
TEST(KrzCallbackMap, SubscriptGivesTheDefaultValueOfEachTable)
{
    struct Case {
        const KrzCallbackMapOps* ops;
        std::size_t valueSize;
    };
    const Case cases[] = {{&KrzPointerToIntMapOps, sizeof(std::int32_t)},
                          {&KrzPointerToBoolMapOps, sizeof(bool)},
                          {&KrzPointerToPointerMapOps, sizeof(void*)}};
    for (const Case& c : cases) {
        KrzCallbackMap map(c.ops);
        int anchor = 0;
        void* key = &anchor;
        // Reused nodes must not carry an old value into the default.
        std::memset(map.Subscript(&key), 0xA5, c.valueSize);
        // Clear keeps the node for reuse, so the next Subscript can be given the very memory just
        // filled with 0xA5.
        map.Clear();
        unsigned char* slot = static_cast<unsigned char*>(map.Subscript(&key));
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(map.Size(), 1);
        const std::vector<unsigned char> zero(c.valueSize, 0);
        EXPECT_EQ(std::memcmp(slot, zero.data(), c.valueSize), 0);
        slot[0] = 1;
        EXPECT_EQ(map.Subscript(&key), slot);
        EXPECT_EQ(map.Size(), 1);
        // The value follows the pointer key directly, with no gap.
        EXPECT_EQ(c.ops->valueOffset - c.ops->keyOffset, static_cast<int>(sizeof(void*)));
    }
}

TEST(KrzCallbackMap, ReleasedNodesAreReusedBeforeAllocating)
{
    KrzCallbackMap map(&kIntMapOps);
    for (int k = 0; k < 100; ++k) map.InsertEqual(&k);
    map.Clear();
    // Created after the map has its 100 nodes, so it counts only attempts made while those are
    // being reused.
    krztest::KrzTestAllocGuard guard(krztest::KrzTestAllocGuard::LeakCheck::Off);
    for (int k = 100; k > 0; --k) map.InsertEqual(&k);
    // Removes the 50 smallest keys, 1 to 50, and leaves 51 to 100. The keys 0 to 49 added next are
    // all absent, so the size returns to 100 without a new node.
    for (int k = 0; k < 50; ++k) map.Erase(map.Begin());
    for (int k = 0; k < 50; ++k) map.InsertUnique(&k);
    EXPECT_EQ(guard.Counts().attempts, 0);
    EXPECT_EQ(map.Size(), 100);
    CheckTree(map);
}

TEST(KrzCallbackMap, NeighboursAndRanges)
{
    KrzCallbackMap map(&kIntMapOps);
    EXPECT_EQ(map.Begin(), map.End());
    // In an empty map the end is its own neighbour in both directions.
    EXPECT_EQ(KrzCallbackMap::Prev(map.End()), map.End());
    EXPECT_EQ(KrzCallbackMap::Next(map.End()), map.End());
    for (int k : {5, 2, 1, 2, 2}) map.InsertEqual(&k);
    KrzCallbackMapNode* largest = KrzCallbackMap::Prev(map.End());
    EXPECT_EQ(*static_cast<int*>(map.KeyOf(largest)), 5);
    EXPECT_EQ(KrzCallbackMap::Next(largest), map.End());
    // Stepping back from the first node gives the end, which is what stops the backward walk
    // below.
    EXPECT_EQ(KrzCallbackMap::Prev(map.Begin()), map.End());

    std::vector<int> backwards;
    for (KrzCallbackMapNode* n = KrzCallbackMap::Prev(map.End()); n != map.End(); n = KrzCallbackMap::Prev(n)) {
        backwards.push_back(*static_cast<int*>(map.KeyOf(n)));
    }
    EXPECT_EQ(backwards, (std::vector<int>{5, 2, 2, 2, 1}));

    struct Query {
        int key;
        int count;
        int lower;  // key at the lower bound, -1 for the end
        int upper;
    };
    // For an absent key both bounds are the next larger key: 3 gives 5 and 5. Key 6 is above
    // everything, so both are the end.
    const Query queries[] = {{2, 3, 2, 5}, {0, 0, 1, 1}, {3, 0, 5, 5}, {5, 1, 5, -1}, {6, 0, -1, -1}};
    auto keyAt = [&](KrzCallbackMapNode* n) { return n == map.End() ? -1 : *static_cast<int*>(map.KeyOf(n)); };
    for (const Query& q : queries) {
        EXPECT_EQ(map.Count(&q.key), q.count) << q.key;
        const KrzCallbackMapRange range = map.EqualRange(&q.key);
        EXPECT_EQ(keyAt(range.first), q.lower) << q.key;
        EXPECT_EQ(keyAt(range.second), q.upper) << q.key;
        EXPECT_EQ(range.first, map.LowerBound(&q.key));
        EXPECT_EQ(range.second, map.UpperBound(&q.key));
    }

    const int absent = 4;
    EXPECT_EQ(map.EraseKey(&absent), 0);
    const int two = 2;
    EXPECT_EQ(map.EraseKey(&two), 3);
    EXPECT_EQ(map.Size(), 2);
    map.EraseRange(map.Begin(), map.End());
    EXPECT_EQ(map.Size(), 0);
    CheckTree(map);

    // The header and null are not nodes to erase.
    map.Erase(map.End());
    map.Erase(nullptr);
    EXPECT_EQ(map.Size(), 0);
}

TEST(KrzCallbackMap, InsertUniqueLeavesAPresentValueAlone)
{
    KrzCallbackMap map(&kIntMapOps);
    const int key = 7, first = 70, second = 71;
    const KrzCallbackMapInsertResult a = map.InsertUnique(&key, &first);
    const KrzCallbackMapInsertResult b = map.InsertUnique(&key, &second);
    EXPECT_TRUE(a.inserted);
    EXPECT_FALSE(b.inserted);
    EXPECT_EQ(a.node, b.node);
    EXPECT_EQ(*static_cast<int*>(map.ValueOf(a.node)), 70);
    // Here the hint is the present node itself; the second value is still dropped.
    EXPECT_EQ(map.InsertUniqueHint(map.Begin(), &key, &second), a.node);
    EXPECT_EQ(*static_cast<int*>(map.ValueOf(a.node)), 70);
}

TEST(KrzCallbackMap, CopiesKeepEqualKeysAndStandAlone)
{
    krztest::KrzTestAllocGuard guard;
    {
        KrzCallbackMap source(&kIntMapOps);
        for (int k : {3, 1, 3, 2, 3}) {
            const int value = ValueFor(k);
            source.InsertEqual(&k, &value);
        }
        KrzCallbackMap copy;
        // The copy was constructed without a table and takes it from the source.
        ASSERT_TRUE(copy.InitCopy(source));
        const KeyCodec codec{&kIntMapOps, false};
        EXPECT_EQ(Entries(copy, codec), Entries(source, codec));
        CheckTree(copy);

        KrzCallbackMap target(&kIntMapOps);
        for (int k = 10; k < 20; ++k) target.InsertEqual(&k);
        // The ten old entries are replaced, not merged with the new ones.
        ASSERT_TRUE(target.Assign(source));
        EXPECT_EQ(Entries(target, codec), Entries(source, codec));
        // Assigning a map to itself must not clear it before reading it.
        ASSERT_TRUE(target.Assign(target));
        EXPECT_EQ(target.Size(), 5);

        const int one = 1;
        source.EraseKey(&one);
        EXPECT_EQ(copy.Size(), 5);
        EXPECT_EQ(target.Count(&one), 1);

        KrzCallbackMap other(&KrzPointerToIntMapOps);
        // Nodes of another table have a different layout, so the map refuses them and stays empty.
        EXPECT_FALSE(other.Assign(source));  // another table
        EXPECT_EQ(other.Size(), 0);
    }
    EXPECT_EQ(guard.LiveBlocks(), 0);
}

// Whichever allocation fails, an insertion gives null and the map keeps its nodes; an Assign keeps
// the old content.
TEST(KrzCallbackMap, FailedAllocationsLeaveTheMapUnchanged)
{
    const KeyCodec codec{&kIntMapOps, false};
    struct Case {
        const char* name;
        std::function<bool(KrzCallbackMap& map, const KrzCallbackMap& source)> run;
    };
    // Key 42 is in none of the starting maps, so each insertion needs a new node and thus an
    // allocation that can fail.
    const int key = 42;
    const Case cases[] = {
        {"InsertUnique", [&](KrzCallbackMap& m, const KrzCallbackMap&) { return m.InsertUnique(&key).node != nullptr; }},
        {"InsertEqual", [&](KrzCallbackMap& m, const KrzCallbackMap&) { return m.InsertEqual(&key) != nullptr; }},
        {"InsertUniqueHint",
         [&](KrzCallbackMap& m, const KrzCallbackMap&) { return m.InsertUniqueHint(m.End(), &key) != nullptr; }},
        {"InsertEqualHint",
         [&](KrzCallbackMap& m, const KrzCallbackMap&) { return m.InsertEqualHint(m.Begin(), &key) != nullptr; }},
        {"Subscript", [&](KrzCallbackMap& m, const KrzCallbackMap&) { return m.Subscript(&key) != nullptr; }},
        {"Assign", [](KrzCallbackMap& m, const KrzCallbackMap& s) { return m.Assign(s); }},
    };
    for (const Case& c : cases) {
        const krztest::KrzFailEachResult result = krztest::KrzFailEachAllocation([&](int) {
            KrzCallbackMap map(&kIntMapOps);
            KrzCallbackMap source(&kIntMapOps);
            {
                // Failures are paused while both maps are filled, so every run starts from the
                // same content.
                krztest::KrzAllocFailurePause pause;
                for (int k : {5, 1, 9}) map.InsertEqual(&k, &k);
                for (int k = 0; k < 6; ++k) source.InsertEqual(&k, &k);
            }
            const std::vector<std::pair<int, int>> before = Entries(map, codec);
            // A run in which the operation succeeded has nothing to compare; only failed ones go
            // on to the check.
            if (c.run(map, source)) return;
            EXPECT_EQ(Entries(map, codec), before) << c.name;
            CheckTree(map);
        });
        EXPECT_TRUE(result.completed) << c.name;
        // At least one run that fails and one that goes through.
        EXPECT_GE(result.runs, 2) << c.name;
    }
}

// Keys that own memory: Erase, Clear, Assign and the end of the map destroy each key exactly once.
struct NamedNode {
    KrzCallbackMapNode links;
    char* name;
};

// The map passes the address of the stored key, so each argument points to a char pointer and not
// to the text.
bool NameLess(const void* a, const void* b)
{
    return std::strcmp(*static_cast<char* const*>(a), *static_cast<char* const*>(b)) < 0;
}

// Gives the node a string of its own, so the literals passed to the insertions are never freed by
// NameDestroy.
void NameCopy(void* destination, const void* source)
{
    *static_cast<char**>(destination) = KrzStrDup(*static_cast<char* const*>(source));
}

void NameDestroy(void* key) { KrzFree(*static_cast<char**>(key)); }

// This is a set: the value offset equals the node size because no value is stored.
const KrzCallbackMapOps kNameSetOps{sizeof(NamedNode), offsetof(NamedNode, name), sizeof(NamedNode), NameLess,
                                    NameCopy, nullptr, nullptr, NameDestroy, nullptr, nullptr, nullptr, nullptr,
                                    nullptr};

TEST(KrzCallbackMap, OwnedKeysAreDestroyedOnce)
{
    krztest::KrzTestAllocGuard guard;
    {
        KrzCallbackMap set(&kNameSetOps);
        for (const char* text : {"delta", "alpha", "charlie", "bravo", "alpha"}) set.InsertEqual(&text);
        const char* alpha = "alpha";
        EXPECT_EQ(set.EraseKey(&alpha), 2);
        // With both alphas gone the first key is bravo, which leaves charlie and delta to be
        // copied.
        set.Erase(set.Begin());
        KrzCallbackMap copy(&kNameSetOps);
        ASSERT_TRUE(copy.Assign(set));
        set.Clear();
        for (const char* text : {"echo", "foxtrot"}) set.InsertUnique(&text);
        // The second Assign must destroy the copy's own charlie and delta before echo and foxtrot
        // take their place.
        ASSERT_TRUE(copy.Assign(set));
        const char* echo = "echo";
        EXPECT_NE(copy.Find(&echo), copy.End());
        // The destruction pair, then the destructor: the map stays sound after both.
        set.ReleaseAll();
        set.FreeNodes();
        EXPECT_EQ(set.Size(), 0);
        EXPECT_EQ(set.Begin(), set.End());
        // Leaves one owned key behind, so the destructor has something to free after the explicit
        // release.
        set.InsertUnique(&echo);
    }
    // A key never destroyed would show here as a live block.
    EXPECT_EQ(guard.LiveBlocks(), 0);
}

} // namespace
