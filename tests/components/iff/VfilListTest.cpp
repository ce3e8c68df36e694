// The file library's named lists and tracked blocks.
#include "components/iff/VfilList.h"
#include "components/iff/VfilServices.h"
#include "foundation/KrzMemory.h"

#include "KrzTestAllocHooks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace krzsdk;
using krztest::KrzTestAllocGuard;
using krztest::KrzTestAllocHooks;

namespace {

// Joins the names in list order, so one string comparison checks both membership and order. An
// empty list gives "", since its first node is null.
std::string Names(const VfilList* list)
{
    std::string names;
    for (VfilNode* node = VfilListFirst(list); node; node = VfilNodeNext(node)) names += node->name ? node->name : "-";
    return names;
}

int IsNamed(VfilNode* node, void* context)
{
    // A node may have no name, and strcmp must not get null.
    return node->name && std::strcmp(node->name, static_cast<const char*>(context)) == 0;
}

int ValueAboveOne(VfilNode* node, void*) { return node->value > 1; }

} // namespace

TEST(VfilList, LinksNodesWithoutTheirList)
{
    KrzTestAllocGuard guard;
    VfilList* list = VfilListCreate();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(VfilListIsEmpty(list));
    EXPECT_EQ(VfilListFirst(list), nullptr);
    VfilNode* a = VfilNodeCreate(sizeof(VfilNode), 1, "a");
    VfilNode* b = VfilNodeCreateZeroed(sizeof(VfilNode) + 16, 2, "b");
    VfilNode* c = VfilNodeCreate(sizeof(VfilNode), 3, "c");
    ASSERT_TRUE(a && b && c);
    // A block must have room for at least the node itself; one byte less is refused.
    EXPECT_EQ(VfilNodeCreate(sizeof(VfilNode) - 1, 0, nullptr), nullptr);
    VfilListAddTail(list, a);
    VfilListAddTail(list, b);
    VfilListAddTail(list, c);
    EXPECT_EQ(Names(list), "abc");
    // c is already the tail. Adding a linked node moves it, so no unlink is needed first and it
    // does not appear twice.
    VfilListAddHead(list, c);
    EXPECT_EQ(Names(list), "cab");
    VfilListAddHead(list, c);
    EXPECT_EQ(Names(list), "cab");
    VfilListAddTail(list, c);
    EXPECT_EQ(Names(list), "abc");
    VfilNodeUnlink(b);
    EXPECT_EQ(Names(list), "ac");
    VfilNodeUnlink(b);  // twice is harmless
    VfilListInsertAfter(a, b);
    EXPECT_EQ(Names(list), "abc");
    EXPECT_EQ(VfilListLast(list), c);
    // The const_cast is there because the context parameter is a plain void pointer; IsNamed just
    // reads through it.
    EXPECT_EQ(VfilListFind(list, IsNamed, const_cast<char*>("b")), b);
    EXPECT_EQ(VfilListFind(list, IsNamed, const_cast<char*>("z")), nullptr);
    // Both b (2) and c (3) pass the test. VfilListForAll goes through the whole list and answers
    // the last match, unlike a search that stops at b.
    EXPECT_EQ(VfilListForAll(list, ValueAboveOne, nullptr), c);
    EXPECT_EQ(VfilListFindValue(list, 2), b);
    EXPECT_EQ(VfilListFindValue(list, 9), nullptr);

    VfilList other{};  // zero-filled: initialised by the move
    VfilListMoveAll(&other, list);
    EXPECT_TRUE(VfilListIsEmpty(list));
    EXPECT_EQ(Names(&other), "abc");
    // Destroying a node also takes it out of the list it is in; no list is passed.
    VfilNodeDestroy(b);
    EXPECT_EQ(Names(&other), "ac");
    // other lives on the stack, so the nodes go back to the created list, which VfilListFree then
    // releases together with them.
    VfilListMoveAll(list, &other);
    VfilListFree(list);
    EXPECT_EQ(guard.LiveBlocks(), 0);
}

TEST(VfilList, TrackedBlocks)
{
    KrzTestAllocGuard guard;
    VfilList owner;
    VfilListInit(&owner);
    EXPECT_EQ(VfilBlockAlloc(0, &owner), nullptr);
    auto* first = static_cast<char*>(VfilBlockAlloc(16, &owner));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(VfilBlockSize(first), 16u);
    std::memcpy(first, "0123456789abcdef", 16);
    auto* zeroed = static_cast<unsigned char*>(VfilBlockAllocZeroed(8, &owner));
    ASSERT_NE(zeroed, nullptr);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(zeroed[i], 0);
    // The list node of a tracked block carries the block's size as its value.
    EXPECT_EQ(VfilListFirst(&owner)->value, 8);  // newest first

    // Growing keeps the contents; ensuring gives a block of the size without them.
    auto* grown = static_cast<char*>(VfilBlockGrow(first, 4096, &owner));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(std::string(grown, 16), "0123456789abcdef");
    // 100 is below the present 4,096: a block is not shrunk and keeps its address.
    EXPECT_EQ(VfilBlockGrow(grown, 100, &owner), grown);
    EXPECT_EQ(VfilBlockEnsure(grown, 10, &owner), grown);
    void* ensured = VfilBlockEnsure(grown, 1 << 20, &owner);
    ASSERT_NE(ensured, nullptr);
    EXPECT_EQ(VfilBlockSize(ensured), std::size_t(1) << 20);
    // A new size of 0 releases the block and answers null, which is no failure here.
    EXPECT_EQ(VfilBlockResize(ensured, 0, &owner), nullptr);

    void* named = VfilBlockAllocNode(4, &owner, 7, "inside");
    ASSERT_NE(named, nullptr);
    // 4 bytes were requested, but the caller's block itself begins with a VfilNode, so the size is
    // raised to hold one.
    EXPECT_GE(VfilBlockSize(named), sizeof(VfilNode));
    auto* node = static_cast<VfilNode*>(named);
    EXPECT_EQ(node->value, 7);
    EXPECT_STREQ(node->name, "inside");
    // The name is an allocation of its own that VfilBlockFreeAll does not release, so it is freed
    // by hand while the node is still valid.
    KrzFree(node->name);

    VfilList moved;
    VfilListInit(&moved);
    // The old owner is not named: the block is relinked through its own node. From then on freeing
    // owner leaves it alone.
    VfilBlockMoveTo(zeroed, &moved);
    EXPECT_EQ(VfilListFirst(&moved)->value, 8);
    VfilBlockFreeAll(&owner);
    VfilBlockFreeAll(&moved);
    EXPECT_TRUE(VfilListIsEmpty(&owner));
    EXPECT_EQ(guard.LiveBlocks(), 0);
}

TEST(VfilList, OutOfMemoryIsError33)
{
    KrzTestAllocGuard guard;
    VfilList owner;
    VfilListInit(&owner);
    void* block = VfilBlockAlloc(32, &owner);
    ASSERT_NE(block, nullptr);
    VfilSetLastError(0);
    // Makes the next allocation fail. It is armed anew before the resize below, because each call
    // covers one failure.
    KrzTestAllocHooks::FailNth(0);
    EXPECT_EQ(VfilBlockAlloc(32, &owner), nullptr);
    EXPECT_EQ(VfilLastError(), VfilErrorOutOfMemory);
    // A resize that fails frees the block it was given.
    KrzTestAllocHooks::FailNth(0);
    VfilSetLastError(0);
    EXPECT_EQ(VfilBlockResize(block, 1 << 16, &owner), nullptr);
    EXPECT_EQ(VfilLastError(), VfilErrorOutOfMemory);
    KrzTestAllocHooks::StopFailing();
    EXPECT_TRUE(VfilListIsEmpty(&owner));
    // Failing is switched off by now, so this null comes from the size itself: adding room for the
    // bookkeeping would wrap past SIZE_MAX to a tiny block.
    EXPECT_EQ(VfilBlockAlloc(SIZE_MAX - 8, &owner), nullptr);
    EXPECT_EQ(guard.LiveBlocks(), 0);
}
