/*
 * Runs a list of texts, each with an untyped pointer beside it, through splitting and joining at
 * tildes, editing, copying, sorting and searching. The tests read the list out with Texts to
 * compare contents and order at once, and use Tag for pointers that are compared but never
 * followed. The list owns its items: removing one frees it, while an item from CreateItem belongs
 * to the caller until it is added. The last test repeats splitting and copying with allocations
 * failing.
 */
#include "objects/KrzTextList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KrzTestAllocHooks.h"

using krzsdk::KrzString;
using krzsdk::KrzTextList;
using krzsdk::KrzTextListDerived;

namespace {

// The loop must stay below GetCount, because GetTextAt gives null outside the range and a
// std::string cannot be built from null.
std::vector<std::string> Texts(const KrzTextList& list)
{
    std::vector<std::string> texts;
    for (int i = 0; i < list.GetCount(); ++i) texts.push_back(list.GetTextAt(i));
    return texts;
}

void* Tag(std::uintptr_t n) { return reinterpret_cast<void*>(n); }

TEST(KrzTextList, SetTextSplitsAtEveryTilde)
{
    // The result is the index of the last item, and also 0 for an empty list, so 0 alone does not
    // tell one item from none. Empty parts are kept except after the final tilde: "a~~b" gives
    // three items but "a~" only one.
    const struct {
        const char* text;
        std::vector<std::string> items;
        int result;
    } cases[] = {
        {"a~~b", {"a", "", "b"}, 2},
        {"~a", {"", "a"}, 1},
        {"a~", {"a"}, 0},
        {"", {}, 0},
        {nullptr, {}, 0},
        {"~", {""}, 0},
        {"one~two~three", {"one", "two", "three"}, 2},
    };
    krztest::KrzTestAllocGuard guard;
    KrzTextListDerived list;
    // One list serves all cases, so each SetText must replace what was there, including this
    // tagged item. The null pointer checks show that no tag is carried over.
    list.Add("old", Tag(1));
    for (const auto& c : cases) {
        EXPECT_EQ(list.SetText(c.text), c.result) << (c.text ? c.text : "(null)");
        EXPECT_EQ(Texts(list), c.items) << (c.text ? c.text : "(null)");
        for (int i = 0; i < list.GetCount(); ++i) EXPECT_EQ(list.GetPointerAt(i), nullptr);
    }
}

TEST(KrzTextList, GetTextJoinsAndAppends)
{
    KrzTextList list;
    // GetText appends to its argument and does not clear it, so "pre:" stays in front through both
    // calls.
    KrzString out("pre:");
    list.GetText(out);
    EXPECT_STREQ(out.Text(), "pre:");
    list.Add("x");
    list.GetText(out);
    EXPECT_STREQ(out.Text(), "pre:x");
    list.Add("y");
    // A null text joins as an empty last part and leaves a trailing tilde. By the split rule
    // above, "x~y~" would be read back as two items, not three.
    list.Add(nullptr);
    KrzString joined;
    list.GetText(joined);
    EXPECT_STREQ(joined.Text(), "x~y~");
}

TEST(KrzTextList, InsertFindAndRemove)
{
    krztest::KrzTestAllocGuard guard;
    KrzTextList list;
    // An index past the end is brought down to the end, here from 5 to 0, while a negative one is
    // refused with -1.
    EXPECT_EQ(list.InsertAt(5, "b", Tag(2)), 0);
    EXPECT_EQ(list.InsertAt(0, "a", Tag(1)), 0);
    EXPECT_EQ(list.InsertAt(-1, "z", nullptr), -1);
    EXPECT_EQ(list.Add(nullptr, Tag(3)), 2);
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"a", "b", ""}));

    EXPECT_EQ(list.FindText("b"), 1);
    EXPECT_EQ(list.FindText("B"), -1);
    // Null is looked up as the empty text, so it finds the item that was added with a null text.
    EXPECT_EQ(list.FindText(nullptr), 2);
    EXPECT_EQ(list.GetPointerByText("a"), Tag(1));
    EXPECT_EQ(list.GetPointerByText("q"), nullptr);
    EXPECT_EQ(list.FindPointer(Tag(3)), 2);
    EXPECT_EQ(list.FindItem(list.GetItemAt(1)), 1);
    EXPECT_EQ(list.GetTextAt(3), nullptr);
    EXPECT_EQ(list.GetTextAt(-1), nullptr);

    EXPECT_TRUE(list.SetTextAt(2, "c"));
    EXPECT_FALSE(list.SetTextAt(3, "d"));
    EXPECT_TRUE(list.RemoveByText("a"));
    EXPECT_FALSE(list.RemoveByText("a"));
    // With "a" gone, "b" has moved to index 0 and is the item removed here.
    EXPECT_TRUE(list.RemoveItem(list.GetItemAt(0)));
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"c"}));

    // The failed RemoveItem must leave the item alive, since the test still owns it and adds it
    // next.
    krzsdk::KrzTextListItem* foreign = KrzTextList::CreateItem("f", nullptr);
    EXPECT_FALSE(list.RemoveItem(foreign));
    EXPECT_EQ(list.AddItemIfAbsent(foreign), 1);
    EXPECT_EQ(list.AddItemIfAbsent(foreign), 1);  // the list owns it now
    // This frees the foreign item as well, so the pointer must not be used afterwards.
    list.RemoveLast();
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"c"}));
}

TEST(KrzTextList, CopiesKeepTextsAndPointers)
{
    krztest::KrzTestAllocGuard guard;
    KrzTextListDerived source;
    source.Add("one", Tag(1));
    source.Add("two", Tag(2));
    KrzTextListDerived copy(source);
    EXPECT_EQ(Texts(copy), Texts(source));
    EXPECT_EQ(copy.GetPointerAt(1), Tag(2));
    // The copy has items of its own, while the pointers beside the texts are copied as they are.
    EXPECT_NE(copy.GetItemAt(0), source.GetItemAt(0));

    KrzTextList other;
    other.Add("gone");
    other = source;
    EXPECT_EQ(Texts(other), Texts(source));
    auto& alias = other;
    other = alias;
    EXPECT_EQ(other.GetCount(), 2);
}

TEST(KrzTextList, SortAndSortedSearch)
{
    KrzTextList list;
    for (const char* text : {"delta", "Bravo", "alpha", "Charlie"}) list.Add(text);
    list.Sort();
    // The order ignores case; byte order would put "Bravo" and "Charlie" before "alpha".
    // FindSortedNoCase depends on this order.
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"alpha", "Bravo", "Charlie", "delta"}));
    ASSERT_NE(list.FindSortedNoCase("CHARLIE"), nullptr);
    // The search returns the address of the list's slot, not the item, so it is dereferenced for
    // the comparison; null means not found.
    EXPECT_EQ(*list.FindSortedNoCase("CHARLIE"), list.GetItemAt(2));
    EXPECT_EQ(list.FindSortedNoCase("echo"), nullptr);

    KrzTextList exact;
    // FindSorted does not sort, so the texts must be added in byte order: 'B' (66) comes before
    // 'a' (97).
    for (const char* text : {"Bravo", "alpha", "beta"}) exact.Add(text);  // byte-wise order
    ASSERT_NE(exact.FindSorted("beta"), nullptr);
    EXPECT_EQ(*exact.FindSorted("beta"), exact.GetItemAt(2));
    EXPECT_EQ(exact.FindSorted("BETA"), nullptr);
    EXPECT_EQ(KrzTextList().FindSorted("x"), nullptr);
}

// An item that cannot be allocated is not inserted; SetText goes on with the next part and the
// list never leaks, whichever allocation fails.
TEST(KrzTextList, FailedAllocationsSkipTheItem)
{
    const auto result = krztest::KrzFailEachAllocation([](int) {
        KrzTextList list;
        const int last = list.SetText("alpha~beta~gamma~delta");
        const std::vector<std::string> texts = Texts(list);
        EXPECT_LE(texts.size(), 4u);
        // The result follows the items really made, not the parts in the text: if two of the four
        // are made it is 1, and if none are it is 0.
        EXPECT_EQ(last, texts.empty() ? 0 : static_cast<int>(texts.size()) - 1);
        const std::vector<std::string> all{"alpha", "beta", "gamma", "delta"};
        std::size_t next = 0;
        for (const std::string& text : texts) {  // what is there keeps its order
            while (next < all.size() && all[next] != text) ++next;
            EXPECT_LT(next, all.size()) << text;
            ++next;
        }
        KrzTextList copy(list);
        // Copying can lose further items, so only an upper limit holds here.
        EXPECT_LE(copy.GetCount(), list.GetCount());
    });
    EXPECT_TRUE(result.completed);
}

} // namespace
