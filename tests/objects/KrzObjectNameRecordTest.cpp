/*
 * Checks that a record of a current and an initial name gives the right answers however the texts
 * behind them are stored. Tables of steps change one record, and after each step its names are
 * compared with expected texts or with a second record that took the same step; copies and
 * assigned records must agree as well. Where storage matters, an allocation guard is declared
 * ahead of the records so that it outlives them. Two further tests cut the prefix into parts that
 * the caller has to release, with and without allocation failures.
 */
#include "objects/KrzObjectNameRecord.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KrzTestAllocHooks.h"

using krzsdk::KrzArray;
using krzsdk::KrzObjectNameRecord;
using krzsdk::KrzString;

namespace {

TEST(KrzObjectNameRecord, NamesAndRenaming)
{
    KrzObjectNameRecord record("Cube");
    EXPECT_STREQ(record.GetInitialName(), "Cube");
    EXPECT_STREQ(record.GetName(), "Cube");
    EXPECT_FALSE(record.IsRenamed());
    record.SetName("Sphere");
    EXPECT_TRUE(record.IsRenamed());
    EXPECT_STREQ(record.GetInitialName(), "Cube");
    // The renamed state depends on the two names as they stand now: once both read "Sphere", the
    // earlier rename no longer shows.
    record.SetInitialName("Sphere");
    EXPECT_FALSE(record.IsRenamed());

    // Filled so that the copy and the assignment below have more than the two names to carry over.
    record.SetNameSpacePrefix("ns:");
    record.SetReservedText("r");
    const KrzObjectNameRecord copy(record);
    KrzObjectNameRecord assigned;
    EXPECT_TRUE(assigned.GetName().IsEmpty());
    assigned = record;
    // The cast gives both list entries the same pointer type, without which the list's element
    // type could not be deduced.
    for (const KrzObjectNameRecord* r : {&copy, static_cast<const KrzObjectNameRecord*>(&assigned)}) {
        EXPECT_STREQ(r->GetNameSpacePrefix(), "ns:");
        EXPECT_STREQ(r->GetReservedText(), "r");
        EXPECT_STREQ(r->GetName(), "Sphere");
        EXPECT_STREQ(r->GetInitialName(), "Sphere");
    }
}

// A record over a text its caller placed answers, after every change, like a record that copied
// the text, and never frees or writes the placed text (it is no heap block here).
TEST(KrzObjectNameRecord, APlacedInitialNameActsAsACopyAndIsNeverFreed)
{
    krztest::KrzTestAllocGuard guard;
    using Step = void (*)(KrzObjectNameRecord&);
    // The lambdas capture nothing, so they convert to plain function pointers and one step can run
    // on both records.
    const struct {
        const char* what;
        Step step;
    } steps[] = {
        {"nothing", [](KrzObjectNameRecord&) {}},
        {"renamed", [](KrzObjectNameRecord& r) { r.SetName("Other"); }},
        {"renamed back", [](KrzObjectNameRecord& r) { r.SetName("Other"); r.SetName("Cube"); }},
        {"renamed to its own text", [](KrzObjectNameRecord& r) { r.SetName(r.GetInitialName().Text()); }},
        {"initial name from its own text",
         [](KrzObjectNameRecord& r) { r.SetInitialName(r.GetInitialName().Text()); }},
        {"initial name from the renamed text", [](KrzObjectNameRecord& r) {
             // The next line hands the record its own current name, so the text must be read
             // before the change lets go of it.
             r.SetName("Other");
             r.SetInitialName(r.GetName().Text());
         }},
        {"new initial name", [](KrzObjectNameRecord& r) { r.SetInitialName("Sphere"); }},
        {"assigned", [](KrzObjectNameRecord& r) { r = KrzObjectNameRecord("Sphere"); }},
        {"assigned a copy of itself", [](KrzObjectNameRecord& r) {
             const KrzObjectNameRecord copy(r);
             r = copy;
         }},
        {"assigned a renamed record", [](KrzObjectNameRecord& r) {
             // This record holds two different texts, "Cone" and "Sphere", so the assignment has
             // to replace both names, not one shared text.
             KrzObjectNameRecord other("Sphere");
             other.SetName("Cone");
             r = other;
         }},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        // A new array for each step, declared before the record so that it is still there when the
        // record is destroyed.
        char placed[] = "Cube";
        KrzObjectNameRecord record(placed, "Cube");
        KrzObjectNameRecord plain("Cube");
        // Compares addresses, not characters: the record must use the array itself.
        EXPECT_EQ(record.GetInitialName().Text(), placed);
        // Both records take the same step, so the plain one supplies the expected answers and the
        // table needs none.
        s.step(record);
        s.step(plain);
        EXPECT_STREQ(record.GetName(), plain.GetName());
        EXPECT_STREQ(record.GetInitialName(), plain.GetInitialName());
        EXPECT_EQ(record.IsRenamed(), plain.IsRenamed());
        const KrzObjectNameRecord copy(record);
        EXPECT_STREQ(copy.GetName(), plain.GetName());
        EXPECT_STREQ(copy.GetInitialName(), plain.GetInitialName());
        // Holds even after a step that set "Sphere" or "Other", which shows that the new text went
        // elsewhere.
        EXPECT_STREQ(placed, "Cube");
    }
    // Without a placed text the record copies as before.
    const KrzObjectNameRecord copied(nullptr, "Cube");
    EXPECT_STREQ(copied.GetName(), "Cube");
}

TEST(KrzObjectNameRecord, SplitNameSpacePrefixGoesFromLastToFirst)
{
    krztest::KrzTestAllocGuard guard;
    // An empty piece beside a separator is a part too: "a::b" gives "b", "" and "a", and "x:"
    // starts with an empty part. An empty prefix gives no parts at all.
    const struct {
        const char* prefix;
        std::vector<std::string> parts;
    } cases[] = {
        {"a:b:c", {"c", "b", "a"}}, {"abc", {"abc"}}, {":x", {"x", ""}},
        {"x:", {"", "x"}}, {"", {}}, {"a::b", {"b", "", "a"}},
    };
    KrzObjectNameRecord record("n");
    KrzArray<KrzString*> parts;
    for (const auto& c : cases) {
        record.SetNameSpacePrefix(c.prefix);
        EXPECT_TRUE(record.SplitNameSpacePrefix(':', parts));
        std::vector<std::string> got;
        // The array holds pointers, so the texts are copied out to compare characters rather than
        // addresses.
        for (KrzString* part : parts) got.push_back(part->Text());
        EXPECT_EQ(got, c.parts) << c.prefix;
        // The parts belong to the caller, so each case releases its own before the next split
        // fills the same array.
        KrzObjectNameRecord::ReleaseSplitParts(parts);
    }
}

TEST(KrzObjectNameRecord, FailedSplitLeavesNoParts)
{
    const auto result = krztest::KrzFailEachAllocation([](int) {
        KrzObjectNameRecord record("n");
        {
            // The pause ends with this block, so the prefix is set in full while the split below
            // still meets the failures. A prefix cut short would make the count of 3 wrong.
            krztest::KrzAllocFailurePause pause;
            record.SetNameSpacePrefix("one:two:three");
        }
        KrzArray<KrzString*> parts;
        if (record.SplitNameSpacePrefix(':', parts)) {
            EXPECT_EQ(parts.GetCount(), 3);
            KrzObjectNameRecord::ReleaseSplitParts(parts);
        } else {
            EXPECT_EQ(parts.GetCount(), 0);
        }
    });
    EXPECT_TRUE(result.completed);
}

// The current and initial names share one text while equal: every rename, initial-name change,
// copy and assignment (also from texts that lie in the record's own buffers) must answer as two
// separate texts would, and free each buffer exactly once (checked by the sanitizer and the guard).
TEST(KrzObjectNameRecord, SharedNameTextBehavesAsTwoTexts)
{
    enum class Op { SetName, SetInitial, SetNameFromInitial, SetNameFromName, SetInitialFromName, SetNameNull };
    // The text is the step's argument; name and initial are what the record must answer
    // afterwards.
    struct Step {
        Op op;
        const char* text;
        const char* name;
        const char* initial;
    };
    // The steps run on one record, so each row starts from the state the row above left. Setting
    // the initial name resets the current one too: after "Cube" over "Torus", an empty initial
    // name leaves both empty.
    const Step steps[] = {
        {Op::SetName, "Cube", "Cube", "Cube"},
        {Op::SetNameFromName, nullptr, "Cube", "Cube"},
        {Op::SetName, "Sphere", "Sphere", "Cube"},
        {Op::SetNameFromName, nullptr, "Sphere", "Cube"},
        {Op::SetNameFromInitial, nullptr, "Cube", "Cube"},
        {Op::SetName, "Cone", "Cone", "Cube"},
        {Op::SetInitialFromName, nullptr, "Cone", "Cone"},
        {Op::SetInitialFromName, nullptr, "Cone", "Cone"},
        {Op::SetName, "Cone", "Cone", "Cone"},
        {Op::SetNameNull, nullptr, "", "Cone"},
        {Op::SetName, "", "", "Cone"},
        {Op::SetInitial, "Torus", "Torus", "Torus"},
        {Op::SetName, "Cube", "Cube", "Torus"},
        {Op::SetInitial, "", "", ""},
        {Op::SetName, "Plane", "Plane", ""},
        {Op::SetInitial, nullptr, "", ""},
    };
    krztest::KrzTestAllocGuard guard;
    KrzObjectNameRecord record("Cube");
    // Has to come straight after the first record, because the records below allocate as well.
    EXPECT_EQ(guard.Counts().allocations, 1);  // one text for both names
    KrzObjectNameRecord renamed("x");
    renamed.SetName("y");
    for (const Step& step : steps) {
        switch (step.op) {
        case Op::SetName: record.SetName(step.text); break;
        case Op::SetInitial: record.SetInitialName(step.text); break;
        case Op::SetNameFromInitial: record.SetName(record.GetInitialName()); break;
        case Op::SetNameFromName: record.SetName(record.GetName()); break;
        case Op::SetInitialFromName: record.SetInitialName(record.GetName()); break;
        case Op::SetNameNull: record.SetName(nullptr); break;
        }
        // Making one side a std::string compares characters instead of pointers: "Sphere" over
        // "Cube" is renamed, "Cone" over "Cone" is not.
        const bool renamedNow = std::string(step.name) != step.initial;
        const KrzObjectNameRecord copy(record);
        // Assignment is tried over a target whose names are equal and over one whose names differ,
        // since the two hold different buffers to give up.
        KrzObjectNameRecord assignedOverShared("shared");
        assignedOverShared = record;
        KrzObjectNameRecord assignedOverRenamed(renamed);
        assignedOverRenamed = record;
        const KrzObjectNameRecord* const all[] = {&record, &copy, &assignedOverShared, &assignedOverRenamed};
        for (const KrzObjectNameRecord* r : all) {
            EXPECT_STREQ(r->GetName(), step.name) << step.name;
            EXPECT_STREQ(r->GetInitialName(), step.initial) << step.name;
            EXPECT_EQ(r->IsRenamed(), renamedNow) << step.name;
        }
        // Renaming a copy leaves the source alone.
        KrzObjectNameRecord changed(record);
        changed.SetName("other");
        changed.SetInitialName("another");
        EXPECT_STREQ(record.GetName(), step.name);
        EXPECT_STREQ(record.GetInitialName(), step.initial);
        // Takes over this step's initial name and then the name "y", which no row uses, so the
        // next round again has a renamed record to assign over.
        renamed = record;
        renamed.SetName("y");
    }
    record.SetInitialName("Last");
    // The reference names the record itself, so the next line is a self-assignment that must keep
    // both names.
    const KrzObjectNameRecord& self = record;
    record = self;
    EXPECT_STREQ(record.GetName(), "Last");
    EXPECT_STREQ(record.GetInitialName(), "Last");
    EXPECT_FALSE(record.IsRenamed());
}

} // namespace
