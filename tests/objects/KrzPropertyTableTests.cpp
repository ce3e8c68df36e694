// Property tables: instancing and fall-back, the template-checked write, ids across a template
// family, template destruction, compound members, name look-ups, flags and failing allocations.
#include "KrzPropertyTestSupport.h"
#include "KrzTestAllocHooks.h"

#include "foundation/KrzBlob.h"
#include "foundation/KrzDateTime.h"
#include "foundation/KrzDistance.h"
#include "foundation/KrzString.h"
#include "foundation/KrzTypeCode.h"
#include "objects/KrzPropertyValue.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace krzsdk;
using krztest::PropertyTest;

namespace {

// The read is checked with EXPECT_TRUE, which lets the function carry on and return. An ASSERT
// cannot be used here because the function returns a value. A read that fails without touching its
// target gives back the -1.0 start value, so the caller's own comparison normally fails as well
// and shows which property was asked for.
double ReadDouble(KrzPropertyTable* table, std::int32_t id)
{
    double value = -1.0;
    EXPECT_TRUE(table->GetValue(id, &value, KrzTypeCode::Number));
    return value;
}

// With templateCheck on, a value equal to the inherited one is not stored, and an own value that
// becomes equal is dropped. Tests pass false when they need the entry to exist whatever the
// template holds, or when the table written to is itself the template.
bool WriteDouble(KrzPropertyTable* table, std::int32_t id, double value, bool templateCheck = true)
{
    return table->SetValue(id, &value, KrzTypeCode::Number, templateCheck);
}

// A template with "Size" (double 2.5) and "Count" (int 7) under the root.
struct TemplateFamily {
    KrzPropertyRef root;
    KrzPropertyTable* table = nullptr;
    std::int32_t size = -1;
    std::int32_t count = -1;

    // In this fresh table the root is id 0, so "Size" becomes id 1 and "Count" id 2. One test
    // depends on those numbers after the family object is gone, so a property added before these
    // two would break it.
    TemplateFamily()
    {
        root = KrzPropertyTable::CreateNamed("KrzThing", KrzTypeCode::None);
        table = root.GetTable();
        size = table->CreateProperty(0, "Size", KrzTypeCode::Number);
        count = table->CreateProperty(0, "Count", KrzTypeCode::Integer);
        double size0 = 2.5;
        std::int32_t count0 = 7;
        // The template check is off because these values are what instances will inherit. They
        // have to be stored here, in the table at the top of the chain.
        table->SetValue(size, &size0, KrzTypeCode::Number, false);
        table->SetValue(count, &count0, KrzTypeCode::Integer, false);
    }
    // This runs when the test body ends, after the instances have been destroyed explicitly. The
    // validity check lets a test destroy the template through root first without a second Destroy
    // here.
    ~TemplateFamily()
    {
        if (root.IsValid()) root.Destroy();
    }
};

} // namespace

// The root takes id 0 and has neither parent nor successor. The id limit is one past the highest
// id in use, so it is 1 for an empty table and the first property created gets id 1.
TEST_F(PropertyTest, NewTableHoldsOnlyItsRoot)
{
    KrzPropertyRef root = KrzPropertyTable::CreateEmpty();
    KrzPropertyTable* table = root.GetTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->GetParentId(0), -1);
    EXPECT_EQ(table->GetNextId(0), -1);
    EXPECT_EQ(table->GetIdLimit(), 1);
    EXPECT_EQ(table->CreateProperty(0, "First", KrzTypeCode::Number), 1);
    // Id 42 is not held by the table, so creation is refused with -1 and no orphan is made.
    EXPECT_EQ(table->CreateProperty(42, "NoParent", KrzTypeCode::Number), -1);
    EXPECT_TRUE(root.Destroy());
    EXPECT_FALSE(root.IsValid());
}

// This test takes one property through the life of an override: inherited, stored when it differs,
// dropped when it matches again, and stored by force. HasOwnEntry tells what the instance holds
// itself, while the reads give the effective value. Both are checked because a correct read alone
// would not show that the storage stayed minimal.
TEST_F(PropertyTest, InstanceReadsThroughTemplateAndStoresOnlyDifferences)
{
    TemplateFamily family;
    KrzPropertyRef instanceRoot = KrzPropertyTable::CreateInstance(family.root);
    KrzPropertyTable* instance = instanceRoot.GetTable();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->GetTemplate(), family.table);
    EXPECT_EQ(family.table->GetInstanceCount(), 1);
    // The instance has no entry for this id yet. Name, value and look-up are all answered through
    // the template, under the same id in both tables.
    EXPECT_STREQ(instance->GetName(family.size), "Size");
    EXPECT_EQ(ReadDouble(instance, family.size), 2.5);
    EXPECT_EQ(instance->FindChild(0, "Size", nullptr, true), family.size);

    // Equal to the inherited value: success, nothing stored.
    EXPECT_TRUE(WriteDouble(instance, family.size, 2.5));
    EXPECT_FALSE(instance->HasOwnEntry(family.size));
    void* reference = nullptr;  // no conversion from a reference: refused, nothing stored
    EXPECT_EQ(instance->WriteValue(family.size, &reference, KrzTypeCode::Reference, true), KrzValueWrite::Failed);
    EXPECT_FALSE(instance->HasOwnEntry(family.size));

    // Different: an own entry holding only the value.
    EXPECT_TRUE(WriteDouble(instance, family.size, 4.0));
    EXPECT_TRUE(instance->HasOwnEntry(family.size));
    EXPECT_EQ(ReadDouble(instance, family.size), 4.0);
    // The override must stay in the instance. Reading the template again shows that the write did
    // not go through to the shared value.
    EXPECT_EQ(ReadDouble(family.table, family.size), 2.5);
    // GetValueInheritance answers 0 for a value the table holds itself and 1 for one it inherits.
    // It still answers 1 a few steps further down, once the own entry is gone, and there it does
    // so for either setting of the last argument because no table stands between instance and
    // template.
    EXPECT_EQ(instance->GetValueInheritance(family.size, false), 0);

    // Back to the template's value: the own entry disappears.
    EXPECT_TRUE(WriteDouble(instance, family.size, 2.5));
    EXPECT_FALSE(instance->HasOwnEntry(family.size));
    EXPECT_EQ(instance->GetValueInheritance(family.size, false), 1);
    EXPECT_EQ(instance->GetValueInheritance(family.size, true), 1);

    // Without the template check the same value is stored.
    EXPECT_TRUE(WriteDouble(instance, family.size, 2.5, false));
    EXPECT_TRUE(instance->HasOwnEntry(family.size));
    instanceRoot.Destroy();
    EXPECT_EQ(family.table->GetInstanceCount(), 0);
}

// A value written into an own entry that holds only flags joins that entry; writing the template's
// value back drops the value alone, and the entry goes once its flags are handed back too.
TEST_F(PropertyTest, ValuesComeAndGoBesideOwnFlags)
{
    TemplateFamily family;
    KrzPropertyRef instanceRoot = KrzPropertyTable::CreateInstance(family.root);
    KrzPropertyTable* instance = instanceRoot.GetTable();
    // The template has 0x8 off, so switching it on is a decision of the instance's own. That
    // creates an entry which holds flags and no value.
    ASSERT_TRUE(instance->SetFlag(family.size, 0x8, true, true));
    ASSERT_TRUE(instance->HasOwnEntry(family.size));
    const double other = 4.0;
    const double inherited = 2.5;
    // The second round repeats the writes on an entry whose value has already been added and
    // dropped once. Anything left behind by the first round would show up here.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(instance->WriteValue(family.size, &other, KrzTypeCode::Number, true),
                  KrzValueWrite::Written);
        EXPECT_EQ(ReadDouble(instance, family.size), 4.0);
        EXPECT_EQ(instance->GetValueInheritance(family.size, false), 0);
        EXPECT_EQ(instance->GetEffectiveFlags(family.size), 0x8u);
        // Dropping the own value counts as a change, so the result is Written. Repeating the same
        // write finds nothing left to drop and answers Unchanged. The entry itself stays because
        // it still carries 0x8.
        EXPECT_EQ(instance->WriteValue(family.size, &inherited, KrzTypeCode::Number, true),
                  KrzValueWrite::Written);
        EXPECT_EQ(instance->GetValueInheritance(family.size, false), 1);
        EXPECT_TRUE(instance->HasOwnEntry(family.size));
        EXPECT_EQ(instance->GetEffectiveFlags(family.size), 0x8u);
        EXPECT_EQ(instance->WriteValue(family.size, &inherited, KrzTypeCode::Number, true),
                  KrzValueWrite::Unchanged);
    }
    // Off is also the template's state for 0x8, so the checked write removes the decision instead
    // of storing an "off". The entry now has neither value nor flags and disappears, and the read
    // falls back to 2.5.
    EXPECT_TRUE(instance->SetFlag(family.size, 0x8, false, true));
    EXPECT_FALSE(instance->HasOwnEntry(family.size));
    EXPECT_EQ(ReadDouble(instance, family.size), 2.5);
    instanceRoot.Destroy();
}

// An instance's own ids that share their low bits with ids it only reads (ids 64 apart), written,
// reverted and written again, in a template of more than twice 64 properties: every read answers
// the instance's own value or the template's, and the own entries are exactly the written ids.
TEST_F(PropertyTest, InstanceReadsMatchAReferenceWhateverIdsShareTheirLowBits)
{
    KrzPropertyRef templateRoot = KrzPropertyTable::CreateNamed("KrzThing", KrzTypeCode::None);
    KrzPropertyTable* templ = templateRoot.GetTable();
    std::vector<std::int32_t> ids;
    // In a fresh table ids[i] is i + 1 and the template value is i. The indexes 7, 71 and 135 used
    // below therefore have the ids 8, 72 and 136, which all leave 8 when divided by 64, and id 1
    // is added as an unrelated one.
    for (int i = 0; i < 150; ++i) {
        const std::int32_t id = templ->CreateProperty(0, ('P' + std::to_string(i)).c_str(), KrzTypeCode::Number);
        ASSERT_TRUE(WriteDouble(templ, id, i, false));
        ids.push_back(id);
    }
    KrzPropertyRef instanceRoot = KrzPropertyTable::CreateInstance(templateRoot);
    KrzPropertyTable* instance = instanceRoot.GetTable();
    std::vector<double> expected(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) expected[i] = static_cast<double>(i);
    auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            EXPECT_EQ(ReadDouble(instance, ids[i]), expected[i]) << "property " << i;
            // An own entry is expected exactly where the expected value differs from the
            // template's value i. This works because the values written below, 1000 + i and -8,
            // can never equal the template's value for the same index.
            EXPECT_EQ(instance->HasOwnEntry(ids[i]), expected[i] != static_cast<double>(i)) << "property " << i;
        }
    };
    check("nothing written");
    // The four indexes get 1007, 1071, 1135 and 1000. The list is not in ascending order, since
    // index 0 comes last, so an entry also has to be inserted in front of existing ones.
    for (const std::size_t i : {std::size_t(7), std::size_t(71), std::size_t(135), std::size_t(0)}) {
        ASSERT_TRUE(WriteDouble(instance, ids[i], 1000.0 + static_cast<double>(i)));
        expected[i] = 1000.0 + static_cast<double>(i);
    }
    check("written");
    // Of the three ids that share their low bits, the middle one is removed. Ids 8 and 136 must
    // still read 1007 and 1135, and id 72 must go back to the template's 71.
    ASSERT_TRUE(WriteDouble(instance, ids[71], 71.0));  // the template's value: the own entry goes
    expected[71] = 71.0;
    check("one reverted");
    // Index 8 is id 9, right next to the overridden id 8. Writing it after a removal checks that
    // the own entries are still found correctly when one is added again.
    ASSERT_TRUE(WriteDouble(instance, ids[8], -8.0));
    expected[8] = -8.0;
    check("one more written");
    instanceRoot.Destroy();
    templateRoot.Destroy();
}

TEST_F(PropertyTest, TemplateComparisonUsesThePropertysOwnType)
{
    // 2 written as an integer into a double inheriting 2.5 must store 2.0, not be taken as equal.
    TemplateFamily family;
    KrzPropertyRef instanceRoot = KrzPropertyTable::CreateInstance(family.root);
    KrzPropertyTable* instance = instanceRoot.GetTable();
    const std::int32_t two = 2;
    // Comparing in the caller's type would turn the inherited 2.5 into the integer 2 and find it
    // equal. Comparing in the property's type turns the written 2 into 2.0, which differs from 2.5
    // and has to be stored.
    EXPECT_EQ(instance->WriteValue(family.size, &two, KrzTypeCode::Integer, true), KrzValueWrite::Written);
    EXPECT_EQ(ReadDouble(instance, family.size), 2.0);
    instanceRoot.Destroy();
}

// Mode 0 makes the value the instance's own and mode 1 hands it back to the template. Other
// numbers are refused, and a refused call must not leave an entry behind, which is why HasOwnEntry
// is checked after mode 2.
TEST_F(PropertyTest, ValueInheritanceModes)
{
    TemplateFamily family;
    KrzPropertyRef instanceRoot = KrzPropertyTable::CreateInstance(family.root);
    KrzPropertyTable* instance = instanceRoot.GetTable();
    EXPECT_FALSE(instance->SetValueInheritance(family.size, 2));
    EXPECT_FALSE(instance->HasOwnEntry(family.size));
    // Taking ownership copies the value currently inherited. The read stays 2.5 while the entry
    // now exists, so the effective value alone cannot tell the two states apart.
    EXPECT_TRUE(instance->SetValueInheritance(family.size, 0));
    EXPECT_TRUE(instance->HasOwnEntry(family.size));
    EXPECT_EQ(ReadDouble(instance, family.size), 2.5);
    EXPECT_TRUE(instance->SetValueInheritance(family.size, 1));
    EXPECT_FALSE(instance->HasOwnEntry(family.size));
    // A template's own value has nothing to inherit from.
    EXPECT_FALSE(family.table->SetValueInheritance(family.size, 1));
    instanceRoot.Destroy();
}

// Ids are handed out for the family as a whole, not for one table. If each table counted for
// itself, "OnA", "OnTemplate" and "OnB" could all become id 3, and an instance would take the
// template's new property for its own.
TEST_F(PropertyTest, IdsAreUniqueAcrossTheTemplateFamily)
{
    TemplateFamily family;
    KrzPropertyRef a = KrzPropertyTable::CreateInstance(family.root);
    KrzPropertyRef b = KrzPropertyTable::CreateInstance(family.root);
    // The three creations alternate between instance, template and second instance on purpose.
    // Creating them in one table after the other would give a private counter less chance to
    // collide.
    const std::int32_t onA = a.GetTable()->CreateProperty(0, "OnA", KrzTypeCode::Number);
    const std::int32_t onTemplate = family.table->CreateProperty(0, "OnTemplate", KrzTypeCode::Number);
    const std::int32_t onB = b.GetTable()->CreateProperty(0, "OnB", KrzTypeCode::Number);
    EXPECT_EQ(std::set<std::int32_t>({family.size, family.count, onA, onTemplate, onB}).size(), 5u);
    // The instance sees both its own and the template's property; the other instance only the latter.
    EXPECT_EQ(a.GetTable()->FindChild(0, "OnA", nullptr, true), onA);
    EXPECT_EQ(a.GetTable()->FindChild(0, "OnTemplate", nullptr, true), onTemplate);
    EXPECT_EQ(b.GetTable()->FindChild(0, "OnA", nullptr, true), -1);
    std::vector<std::int32_t> children;
    for (std::int32_t id = a.GetTable()->GetFirstChild(0); id != -1; id = a.GetTable()->GetNextSibling(id)) children.push_back(id);
    // The sibling walk merges the instance's entries with the template's and returns them in id
    // order. "OnA" comes before "OnTemplate" because it was created first, although it lives in
    // the other table.
    EXPECT_EQ(children, (std::vector<std::int32_t>{family.size, family.count, onA, onTemplate}));
    a.Destroy();
    b.Destroy();
}

TEST_F(PropertyTest, DestroyingTheTemplateKeepsInstanceStateAndOwnFlags)
{
    // The family is on the heap so that the template can be destroyed in the middle of the test.
    // After the delete its size and count fields can no longer be read, so the rest of the test
    // uses the literal ids 1 for "Size" and 2 for "Count".
    auto* family = new TemplateFamily();
    family->table->SetFlag(family->size, 0x2 | 0x40, true, false);
    KrzPropertyRef instanceRoot = KrzPropertyTable::CreateInstance(family->root);
    KrzPropertyTable* instance = instanceRoot.GetTable();
    KrzPropertyRef grandRoot = KrzPropertyTable::CreateInstance(instanceRoot);
    WriteDouble(instance, family->size, 9.0);
    // The instance decides 0x40 off and 0x8 on itself; 0x2 stays inherited.
    EXPECT_TRUE(instance->SetFlag(family->size, 0x40, false, true));
    EXPECT_TRUE(instance->SetFlag(family->size, 0x8, true, true));
    // The template has 0x42 set. Clearing 0x40 and setting 0x8 in the instance gives 0x42 - 0x40 +
    // 0x8 = 0xA, of which 0x2 is still inherited at this point.
    EXPECT_EQ(instance->GetEffectiveFlags(family->size), 0x2u | 0x8u);
    delete family;

    // When a template dies, its instances take over what they only read through it: the name, the
    // structure, the "Count" property with its 7 and the inherited flag bit. What the instance
    // decided itself, here the value 9.0 and the bits 0x40 and 0x8, must win over the template's
    // state.
    EXPECT_EQ(instance->GetTemplate(), nullptr);
    EXPECT_STREQ(instance->GetName(0), "KrzThing");
    EXPECT_EQ(instance->FindChild(0, "Count", nullptr, true), 2);
    EXPECT_EQ(ReadDouble(instance, 1), 9.0);
    std::int32_t count = 0;
    EXPECT_TRUE(instance->GetValue(2, &count, KrzTypeCode::Integer));
    EXPECT_EQ(count, 7);
    EXPECT_EQ(instance->GetType(2), KrzTypeCode::Integer);
    EXPECT_EQ(instance->GetEffectiveFlags(1), 0x2u | 0x8u);
    // The grand-instance still reads through the surviving instance, and new ids do not collide.
    EXPECT_EQ(ReadDouble(grandRoot.GetTable(), 1), 9.0);
    // The next id is 3, the first after "Size" and "Count". The family's numbering must survive
    // the template that started it, or a new property would land on an id in use.
    EXPECT_EQ(grandRoot.GetTable()->CreateProperty(0, "Later", KrzTypeCode::Number), 3);
    grandRoot.Destroy();
    instanceRoot.Destroy();
}

// Destroying a property through an instance removes the nearest entry first. The first call
// removes the override and uncovers the template's 2.5, the second removes the template's property
// for the family, and the third finds nothing and returns false. A caller that repeats the call
// therefore reaches beyond its own table.
TEST_F(PropertyTest, RemovingAnOverrideKeepsTheTemplateProperty)
{
    TemplateFamily family;
    KrzPropertyRef instanceRoot = KrzPropertyTable::CreateInstance(family.root);
    KrzPropertyTable* instance = instanceRoot.GetTable();
    WriteDouble(instance, family.size, 5.0);
    KrzPropertyRef handle(instance, family.size);
    EXPECT_TRUE(handle.Destroy());
    EXPECT_EQ(ReadDouble(instance, family.size), 2.5);
    KrzPropertyRef again(instance, family.size);
    EXPECT_TRUE(again.Destroy());  // now the template's own entry: gone for every instance
    // HoldsId also covers what a table sees through its template, so the instance's answer turns
    // false only because the template lost the property too.
    EXPECT_FALSE(instance->HoldsId(family.size));
    EXPECT_FALSE(family.table->HoldsId(family.size));
    KrzPropertyRef none(instance, family.size);
    EXPECT_FALSE(none.Destroy());
    instanceRoot.Destroy();
}

TEST_F(PropertyTest, CompoundDataTypeMembersBecomeChildren)
{
    KrzPropertyRef colorType = KrzPropertyTable::CreateNamed("ColorPair", KrzTypeCode::None);
    KrzPropertyTable* type = colorType.GetTable();
    const std::int32_t red = type->CreateProperty(0, "Red", KrzTypeCode::Number);
    const std::int32_t alpha = type->CreateProperty(0, "Alpha", KrzTypeCode::Float);
    const double redDefault = 0.25;
    const float alphaDefault = 1.0f;
    type->SetValue(red, &redDefault, KrzTypeCode::Number, false);
    type->SetValue(alpha, &alphaDefault, KrzTypeCode::Float, false);
    type->SetLabel(red, "Red channel");

    KrzPropertyRef root = KrzPropertyTable::CreateEmpty();
    KrzPropertyTable* table = root.GetTable();
    // This overload takes a table as the data type. The new property refers to that table and gets
    // a child of its own for each member, so "Red" and "Alpha" appear below "Color" with fresh
    // ids, the names and types of the members, and their defaults as start values.
    const std::int32_t color = table->CreateProperty(0, "Color", type);
    ASSERT_NE(color, -1);
    const std::int32_t redChild = table->FindChild(color, "Red", nullptr, true);
    const std::int32_t alphaChild = table->FindChild(color, "Alpha", nullptr, true);
    ASSERT_NE(redChild, -1);
    ASSERT_NE(alphaChild, -1);
    EXPECT_EQ(table->GetParentId(redChild), color);
    EXPECT_EQ(table->GetNextSibling(redChild), alphaChild);
    EXPECT_EQ(table->GetType(alphaChild), KrzTypeCode::Float);
    EXPECT_EQ(ReadDouble(table, redChild), 0.25);
    EXPECT_STREQ(table->GetLabel(redChild), "");  // members copy name and type only
    // The property keeps the pointer to the data type's table, not a copy of the table. The test
    // therefore destroys the table that uses the type before the type itself.
    EXPECT_EQ(table->GetDataTypeTable(color), type);
    // The member copies are the table's own: changing one leaves the data type alone.
    WriteDouble(table, redChild, 0.75);
    EXPECT_EQ(ReadDouble(type, red), 0.25);
    root.Destroy();
    colorType.Destroy();
}

// Descendant iteration may stop walking once the subtree is exhausted: it must still give every
// descendant in id order, in a table whose subtrees interleave by id, through a template chain
// and after removals.
TEST_F(PropertyTest, DescendantsAfterMatchAReferenceScanInInterleavedTrees)
{
    KrzPropertyRef templateRoot = KrzPropertyTable::CreateEmpty();
    KrzPropertyTable* templateTable = templateRoot.GetTable();
    std::vector<std::int32_t> ids = {0};
    // A fixed seed gives the same tree in every run, so a failure can be repeated. Unsigned
    // arithmetic wraps by definition, and the shift by 8 throws away the low bits, which repeat
    // after few steps in a generator of this kind.
    unsigned seed = 12345;
    const auto pick = [&seed](std::size_t count) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<std::size_t>((seed >> 8) % count);
    };
    char name[16];
    for (int i = 0; i < 60; ++i) {
        std::snprintf(name, sizeof name, "T%d", i);
        // The parent is picked among the ids made so far, the root included. A parent thus has a
        // lower id than its children, and properties made one after the other usually land in
        // different subtrees, so that the subtrees interleave by id.
        ids.push_back(templateTable->CreateProperty(ids[pick(ids.size())], name, KrzTypeCode::Number));
    }
    KrzPropertyRef instanceRoot = KrzPropertyTable::CreateInstance(templateRoot);
    KrzPropertyTable* instance = instanceRoot.GetTable();
    for (int i = 0; i < 40; ++i) {
        std::snprintf(name, sizeof name, "I%d", i);
        // The list still contains the template's ids, so the instance's properties can hang below
        // template properties as well as below its own. The walk has to cross between the two
        // tables in either case.
        ids.push_back(instance->CreateProperty(ids[pick(ids.size())], name, KrzTypeCode::Number));
    }
    // The list has 1 + 60 + 40 = 101 ids at this point, so this is index 91, the instance's "I30".
    // Removing a property takes its subtree along, and a later property may belong to it. The
    // result of the next removal is left unchecked because that id may be gone already.
    ASSERT_TRUE(instance->RemoveProperty(ids[ids.size() - 10]));  // may take later ones with it
    instance->RemoveProperty(ids.back());
    for (const KrzPropertyTable* table : {static_cast<const KrzPropertyTable*>(templateTable),
                                          static_cast<const KrzPropertyTable*>(instance)}) {
        for (std::int32_t root = 0; root != -1; root = table->GetNextId(root)) {
            std::vector<std::int32_t> expected;
            // The reference visits each id after root and asks IsAncestor, which is slow but does
            // not depend on the walk under test. Starting after root is enough because descendants
            // have higher ids than their ancestor in this tree.
            for (std::int32_t id = table->GetNextId(root); id != -1; id = table->GetNextId(id)) {
                if (table->IsAncestor(root, id)) expected.push_back(id);
            }
            std::vector<std::int32_t> walked;
            for (std::int32_t id = table->GetNextDescendant(root); id != -1;
                 id = table->GetNextDescendantAfter(root, id)) {
                walked.push_back(id);
            }
            EXPECT_EQ(walked, expected) << "root " << root;
        }
    }
    instanceRoot.Destroy();
    templateRoot.Destroy();
}

// The ids come out as A = 1, B = 2, A1 = 3, B1 = 4, A2 = 5 and A11 = 6. The descendants of A are
// then 3, 5, 6, in id order. A depth-first walk would give A11 before A2, so callers must not
// expect a subtree to come out in one piece.
TEST_F(PropertyTest, TraversalWalksChildrenAndDescendantsInIdOrder)
{
    KrzPropertyRef root = KrzPropertyTable::CreateEmpty();
    KrzPropertyTable* table = root.GetTable();
    const std::int32_t a = table->CreateProperty(0, "A", KrzTypeCode::None);
    const std::int32_t b = table->CreateProperty(0, "B", KrzTypeCode::None);
    const std::int32_t a1 = table->CreateProperty(a, "A1", KrzTypeCode::Number);
    const std::int32_t b1 = table->CreateProperty(b, "B1", KrzTypeCode::Number);
    const std::int32_t a2 = table->CreateProperty(a, "A2", KrzTypeCode::Number);
    const std::int32_t a11 = table->CreateProperty(a1, "A11", KrzTypeCode::Number);
    EXPECT_EQ(table->GetFirstChild(a), a1);
    EXPECT_EQ(table->GetNextSibling(a1), a2);
    EXPECT_EQ(table->GetNextSibling(a2), -1);
    // The root has no siblings, and -1 as a parent yields -1 again. Loops that pass on the result
    // of an earlier look-up therefore end without a check of their own.
    EXPECT_EQ(table->GetNextSibling(0), -1);
    EXPECT_EQ(table->GetFirstChild(-1), -1);
    std::vector<std::int32_t> below;
    for (std::int32_t id = table->GetNextDescendant(a); id != -1; id = table->GetNextDescendantAfter(a, id)) below.push_back(id);
    EXPECT_EQ(below, (std::vector<std::int32_t>{a1, a2, a11}));
    EXPECT_TRUE(table->IsAncestor(a, a11));
    EXPECT_FALSE(table->IsAncestor(b, a11));
    EXPECT_TRUE(KrzPropertyRef(table, a11).IsDescendantOf(KrzPropertyRef(table, 0)));
    EXPECT_TRUE(KrzPropertyRef(table, b1).IsChildOf(KrzPropertyRef(table, b)));
    // A11 hangs under A1, so it is a descendant of A but not a child. IsChildOf looks one level
    // up, while IsDescendantOf accepts any distance.
    EXPECT_FALSE(KrzPropertyRef(table, a11).IsChildOf(KrzPropertyRef(table, a)));
    root.Destroy();
}

// The same look-ups run with and without the name index, and "Size" exists under the root and
// under "Group" so that the parent has to take part in the match. The rows also record a
// difference: inside the bracket a look-up stays exact even when the caller asks to ignore case,
// so "size" is found without the index and not with it.
TEST_F(PropertyTest, FindChildWithAndWithoutTheNameIndex)
{
    KrzPropertyRef root = KrzPropertyTable::CreateEmpty();
    KrzPropertyTable* table = root.GetTable();
    const std::int32_t size = table->CreateProperty(0, "Size", KrzTypeCode::Number);
    const std::int32_t group = table->CreateProperty(0, "Group", KrzTypeCode::None);
    const std::int32_t nested = table->CreateProperty(group, "Size", KrzTypeCode::Integer);
    // The count is taken after the properties were created, since creating them puts their names
    // into the pool. The rows below then search for texts such as "NeverInterned", which a look-up
    // must not add.
    const std::int32_t poolBefore = KrzNamePool::GetCount();

    struct Case {
        bool indexed;
        std::int32_t parent;
        const char* name;
        bool caseSensitive;
        std::int32_t expected;
    };
    const Case cases[] = {
        {false, 0, "Size", true, size},
        {false, group, "Size", true, nested},
        {false, 0, "size", true, -1},
        {false, 0, "size", false, size},
        {false, 0, "Absent", true, -1},
        {true, 0, "Size", true, size},
        {true, group, "Size", false, nested},
        {true, 0, "size", false, -1},  // the index is exact whatever the flag
        {true, 0, "NeverInterned", true, -1},
    };
    for (const Case& c : cases) {
        // The bracket is opened and closed around one look-up at a time, so that an unindexed row
        // is not answered inside a bracket left open by an earlier row.
        if (c.indexed) table->BeginNameIndex();
        EXPECT_EQ(table->FindChild(c.parent, c.name, nullptr, c.caseSensitive), c.expected)
            << c.name << " indexed=" << c.indexed << " caseSensitive=" << c.caseSensitive;
        if (c.indexed) table->EndNameIndex();
    }
    EXPECT_EQ(KrzNamePool::GetCount(), poolBefore);  // look-ups never grow the pool
    root.Destroy();
}

TEST_F(PropertyTest, NameIndexStaysExactAfterRemovalsAndCoversValueOnlyIds)
{
    TemplateFamily family;
    KrzPropertyRef instanceRoot = KrzPropertyTable::CreateInstance(family.root);
    KrzPropertyTable* instance = instanceRoot.GetTable();
    WriteDouble(instance, family.size, 3.0);  // the instance holds only a value for "Size"
    const std::int32_t extra = instance->CreateProperty(0, "Extra", KrzTypeCode::Number);
    // Two properties with the same name under one parent are allowed. A look-up gives the one with
    // the lower id, so "Extra" leads to the first one until that is removed and then to its twin.
    const std::int32_t twin = instance->CreateProperty(0, "Extra", KrzTypeCode::Number);

    // The index stays open across two removals and a creation. It must uncover the twin, report -1
    // once both are gone, and pick up the newly created property, without being rebuilt by the
    // caller. "Size" is the harder case because the instance's entry has only a value and the name
    // comes from the template.
    instance->BeginNameIndex();
    EXPECT_EQ(instance->FindChild(0, "Size", nullptr, true), family.size);
    EXPECT_EQ(instance->FindChild(0, "Extra", nullptr, true), extra);
    EXPECT_TRUE(KrzPropertyRef(instance, extra).Destroy());
    EXPECT_EQ(instance->FindChild(0, "Extra", nullptr, true), twin);
    EXPECT_TRUE(KrzPropertyRef(instance, twin).Destroy());
    EXPECT_EQ(instance->FindChild(0, "Extra", nullptr, true), -1);
    const std::int32_t again = instance->CreateProperty(0, "Extra", KrzTypeCode::Number);
    EXPECT_EQ(instance->FindChild(0, "Extra", nullptr, true), again);
    instance->EndNameIndex();
    instanceRoot.Destroy();
}

// Outside any bracket the index lives as long as the table: a template lists the names it made
// for all its instances, an instance only what it added, and both stay exact as properties leave
// either table, and when the template dies under the instance.
TEST_F(PropertyTest, NameIndexAcrossATemplateFamilyOutsideTheBracket)
{
    KrzPropertyRef templateRoot = KrzPropertyTable::CreateNamed("KrzThing", KrzTypeCode::None);
    KrzPropertyTable* shared = templateRoot.GetTable();
    std::vector<std::int32_t> declared;
    for (int i = 0; i < 20; ++i)
        declared.push_back(shared->CreateProperty(0, ('P' + std::to_string(i)).c_str(), KrzTypeCode::Number));
    KrzPropertyRef instanceRoot = KrzPropertyTable::CreateInstance(templateRoot);
    KrzPropertyTable* instance = instanceRoot.GetTable();
    // The check is off, so twenty entries are stored that carry a value but no name of their own.
    // They must not be mistaken for properties the instance added under those names.
    for (std::int32_t id : declared) WriteDouble(instance, id, 1.0, false);  // value-only entries
    std::vector<std::int32_t> added;
    for (int i = 0; i < 20; ++i)
        added.push_back(instance->CreateProperty(0, ("Own" + std::to_string(i)).c_str(), KrzTypeCode::Number));
    const std::int32_t twin = instance->CreateProperty(0, "Own5", KrzTypeCode::Number);
    // This second "P3" sits in the instance while the first is in the template. The template's has
    // the lower id and hides it, with and without regard to case, until it is removed from the
    // template.
    const std::int32_t shadow = instance->CreateProperty(0, "P3", KrzTypeCode::Number);

    EXPECT_EQ(instance->FindChild(0, "P3", nullptr, true), declared[3]);  // the lower id wins
    EXPECT_EQ(instance->FindChild(0, "p3", nullptr, false), declared[3]);
    EXPECT_EQ(instance->FindChild(0, "Own19", nullptr, true), added[19]);
    EXPECT_EQ(shared->FindChild(0, "Own19", nullptr, true), -1);  // the template never sees it
    EXPECT_EQ(shared->FindChild(0, "P19", nullptr, true), declared[19]);

    EXPECT_TRUE(shared->RemoveProperty(declared[3]));
    // The removal happened in the template, yet the instance's answer has to change with it. An
    // instance that remembered the earlier result would still return the removed id.
    EXPECT_EQ(instance->FindChild(0, "P3", nullptr, true), shadow);
    EXPECT_EQ(shared->FindChild(0, "P3", nullptr, true), -1);
    EXPECT_TRUE(instance->RemoveProperty(added[5]));
    EXPECT_EQ(instance->FindChild(0, "Own5", nullptr, true), twin);
    EXPECT_TRUE(instance->RemoveProperty(twin));
    EXPECT_EQ(instance->FindChild(0, "Own5", nullptr, true), -1);
    const std::int32_t again = instance->CreateProperty(0, "Own5", KrzTypeCode::Number);
    EXPECT_EQ(instance->FindChild(0, "Own5", nullptr, true), again);

    templateRoot.Destroy();  // the instance takes over what it read through the template
    // The ids keep their meaning when the template's entries move into the instance. "P3" must
    // still lead to the instance's own property, because the template's one was removed before the
    // template died.
    EXPECT_EQ(instance->FindChild(0, "P0", nullptr, true), declared[0]);
    EXPECT_EQ(instance->FindChild(0, "Own0", nullptr, true), added[0]);
    EXPECT_EQ(instance->FindChild(0, "P3", nullptr, true), shadow);
    instanceRoot.Destroy();
}

namespace {

// FindChild ignoring case as a walk of the siblings does it.
std::int32_t ScanIgnoringCase(const KrzPropertyTable* table, std::int32_t parent, const std::string& name,
                              const KrzPropertyTable* dataType)
{
    for (std::int32_t child = table->GetFirstChild(parent); child != -1; child = table->GetNextSibling(child)) {
        if (dataType && table->GetDataTypeTable(child) != dataType) continue;
        // The handle's constructor takes a non-const table, hence the cast. The handle is used to
        // read the name and changes nothing.
        const char* text = KrzPropertyRef(const_cast<KrzPropertyTable*>(table), child).GetName();
        const std::string own = text ? text : "";
        if (own.size() != name.size()) continue;
        bool equal = true;
        // The conversion to unsigned char is needed because tolower is undefined for negative
        // values other than EOF, and a plain char above 127 can be negative. The lengths were
        // compared before, so indexing name with own's positions stays in range.
        for (std::size_t i = 0; i < own.size() && equal; ++i) equal = std::tolower(static_cast<unsigned char>(own[i])) ==
                                                                      std::tolower(static_cast<unsigned char>(name[i]));
        if (equal) return child;
    }
    return -1;
}

} // namespace

// Look-ups that ignore case (answered from folded names once a table is long) against a walk of
// the siblings, across a template family, for names that differ only by case, under two parents,
// with and without a data type, as properties come and go in either table.
TEST_F(PropertyTest, CaselessLookupsMatchAWalkAcrossATemplateFamily)
{
    KrzPropertyRef typeA = KrzPropertyTable::CreateNamed("TypeA", KrzTypeCode::Number);
    KrzPropertyRef typeB = KrzPropertyTable::CreateNamed("TypeB", KrzTypeCode::Number);
    KrzPropertyRef templateRoot = KrzPropertyTable::CreateNamed("KrzThing", KrzTypeCode::None);
    KrzPropertyTable* shared = templateRoot.GetTable();
    const std::int32_t group = shared->CreateProperty(0, "Group", KrzTypeCode::None);
    const std::vector<std::string> spellings = {"Alpha", "ALPHA", "alpha", "Beta", "bEta", "Gamma", "GROUP", "x"};
    std::vector<std::int32_t> declared;
    // The loop mixes parents, names and types. For i = 9 the spelling is "ALPHA" with the suffix 9
    // % 3 = 0, the parent is "Group" because 9 % 5 is 4, and the type is TypeA because 9 is odd.
    // The first eight keep their spelling without a suffix, so "Alpha", "ALPHA" and "alpha" all
    // occur under the root.
    for (int i = 0; i < 24; ++i) {
        const std::string& name = spellings[static_cast<std::size_t>(i) % spellings.size()];
        declared.push_back(shared->CreateProperty(i % 5 == 4 ? group : 0, (i < 8 ? name : name + std::to_string(i % 3)).c_str(),
                                                  (i % 2 ? typeA : typeB).GetTable()));
    }
    KrzPropertyRef instanceRoot = KrzPropertyTable::CreateInstance(templateRoot);
    KrzPropertyTable* instance = instanceRoot.GetTable();
    std::vector<std::int32_t> added;
    for (int i = 0; i < 20; ++i) {
        // The instance adds more spellings of names the template has, such as "aLpHa", next to
        // names of its own such as "own2". A match can then lie in either table, and the lower id
        // has to win across both.
        const std::string name = i % 4 == 0 ? "aLpHa" : (i % 4 == 1 ? "BETA1" : "own" + std::to_string(i));
        added.push_back(instance->CreateProperty(i % 3 == 2 ? group : 0, name.c_str(), (i % 2 ? typeB : typeA).GetTable()));
    }
    // The fixed probes cover the empty text, a name nobody has, and names that exist only in
    // another case, such as "OWN7" for "own7". The loop after it adds the eight spellings plain
    // and with the suffixes 0 to 2, which gives 5 + 8 * 4 = 37 probes.
    std::vector<std::string> probes = {"", "absent", "group", "OWN7", "Own19"};
    for (const std::string& spelling : spellings) {
        probes.push_back(spelling);
        for (int k = 0; k < 3; ++k) probes.push_back(spelling + std::to_string(k));
    }
    auto expectWalk = [&](const char* step) {
        SCOPED_TRACE(step);
        for (KrzPropertyTable* table : {instance, shared}) {
            // Once the template is destroyed, shared points to a table that no longer exists. It
            // may be compared but not used, so the template's turn is skipped. The id in group
            // stays valid for the instance, which has taken the property over.
            if (table == shared && !templateRoot.IsValid()) continue;
            for (std::int32_t parent : {0, group}) {
                for (const KrzPropertyTable* dataType : {static_cast<KrzPropertyTable*>(nullptr), typeA.GetTable(), typeB.GetTable()}) {
                    for (const std::string& probe : probes) {
                        EXPECT_EQ(table->FindChild(parent, probe.c_str(), dataType, false),
                                  ScanIgnoringCase(table, parent, probe, dataType))
                            << (table == shared ? "template" : "instance") << ", parent " << parent << ", '" << probe << "'";
                    }
                }
            }
        }
    };
    expectWalk("made");
    // The removed ones were the lowest matches for "alpha" in their tables, so the right answer
    // moves on to another entry. A structure that remembered one id per folded name, without the
    // next in line, would fail here.
    EXPECT_TRUE(shared->RemoveProperty(declared[0]));  // the lowest "alpha" of the template
    EXPECT_TRUE(instance->RemoveProperty(added[0]));   // and of the instance
    expectWalk("lowest of each spelling removed");
    shared->CreateProperty(0, "ALPHA", typeA.GetTable());
    instance->CreateProperty(0, "alpha", typeB.GetTable());
    instance->CreateProperty(group, "Beta", typeA.GetTable());
    expectWalk("spellings added to both");
    // The loop starts at 1 because declared[0] is gone already. Index 4 lies under "Group", so
    // both parents lose entries in this step.
    for (int i = 1; i < 8; ++i) shared->RemoveProperty(declared[static_cast<std::size_t>(i)]);
    expectWalk("the template's first spellings removed");
    templateRoot.Destroy();  // the instance takes over what it read through the template
    expectWalk("template gone");
    instanceRoot.Destroy();
    typeA.Destroy();
    typeB.Destroy();
}

// The caseless look-up may keep extra data to be fast, and building that data can fail. The test
// asks for the same answer in either case: running short of memory may cost time but must not
// change which id comes back.
TEST_F(PropertyTest, CaselessLookupsMatchAWalkWhileAllocationsFail)
{
    const std::vector<std::string> probes = {"name0", "NAME6", "name9", "Name20"};
    auto body = [&](int) {
        KrzPropertyRef root;
        KrzPropertyTable* table = nullptr;
        {
            // Building the table is not what is being tested, so failures are paused for it. The
            // names use i % 7, so 20 properties share "Name0" to "Name6", and "Name0" occurs for i
            // = 0, 7 and 14.
            krztest::KrzAllocFailurePause pause;
            root = KrzPropertyTable::CreateEmpty();
            table = root.GetTable();
            for (int i = 0; i < 20; ++i) table->CreateProperty(0, ("Name" + std::to_string(i % 7)).c_str(), KrzTypeCode::Number);
        }
        auto expectWalk = [&] {
            for (const std::string& probe : probes)
                EXPECT_EQ(table->FindChild(0, probe.c_str(), nullptr, false), ScanIgnoringCase(table, 0, probe, nullptr)) << probe;
        };
        // A look-up may build the folded names; a creation or removal may find them short of memory.
        expectWalk();
        // Creation may return -1 in a run where an allocation fails. The probe "name9" then has to
        // find nothing, and otherwise this property. The walk gives the right answer for both
        // cases, so no branch is needed here.
        const std::int32_t made = table->CreateProperty(0, "NAME9", KrzTypeCode::Number);
        expectWalk();
        // This removes the first "Name0", and the next one, made for i = 7, has to become the
        // answer for "name0". Names that were never repeated could not show this.
        table->RemoveProperty(table->FindChild(0, "Name0", nullptr, true));
        expectWalk();
        if (made != -1) {
            EXPECT_TRUE(table->RemoveProperty(made));
        }
        expectWalk();
        krztest::KrzAllocFailurePause pause;
        root.Destroy();
    };
    body(-1);  // every name interned before the runs count
    const auto result = krztest::KrzFailEachAllocation(body);
    EXPECT_TRUE(result.completed);
}

TEST_F(PropertyTest, FindPathFollowsSeparators)
{
    KrzPropertyRef root = KrzPropertyTable::CreateEmpty();
    KrzPropertyTable* table = root.GetTable();
    const std::int32_t a = table->CreateProperty(0, "Import", KrzTypeCode::None);
    const std::int32_t b = table->CreateProperty(a, "Units", KrzTypeCode::None);
    const std::int32_t c = table->CreateProperty(b, "Scale", KrzTypeCode::Number);
    EXPECT_EQ(table->FindPath(0, "Import|Units|Scale", nullptr, true, "|"), c);
    EXPECT_EQ(table->FindPath(0, "Import|Missing|Scale", nullptr, true, "|"), -1);
    EXPECT_EQ(table->FindPath(0, "import|units|scale", nullptr, false, "|"), c);
    // The separator argument is a set of characters, not one text. With "/." a path may be split
    // by a slash in one place and by a dot in the next.
    EXPECT_EQ(table->FindPath(0, "Import/Units.Scale", nullptr, true, "/."), c);
    // The search starts below the given id, so a path can be relative to a property. A step that
    // finds no child ends the search with -1, as "Missing" does above, even if a later part of the
    // path would exist elsewhere.
    EXPECT_EQ(table->FindPath(a, "Units", nullptr, true, "|"), b);
    root.Destroy();
}

// Pushing moves a property the object declared, with its value and flags, up into the template.
// The object then has no entry of its own and reads the same 6.0 and 0x2 by inheritance. Instances
// made afterwards get the property too, under the same id.
TEST_F(PropertyTest, PushToTemplateMovesDeclarationsIntoTheTemplate)
{
    KrzPropertyRef templateRoot = KrzPropertyTable::CreateNamed("KrzThing", KrzTypeCode::None);
    KrzPropertyRef objectRoot = KrzPropertyTable::CreateInstance(templateRoot);
    KrzPropertyTable* object = objectRoot.GetTable();
    const std::int32_t size = object->CreateProperty(0, "Size", KrzTypeCode::Number);
    WriteDouble(object, size, 6.0, false);
    object->SetFlag(size, 0x2, true, false);
    EXPECT_FALSE(KrzPropertyRef(object, size).PushToTemplate());  // only the root handle pushes
    EXPECT_TRUE(objectRoot.PushToTemplate());
    EXPECT_FALSE(object->HasOwnEntry(size));
    EXPECT_TRUE(templateRoot.GetTable()->HasOwnEntry(size));
    EXPECT_EQ(ReadDouble(object, size), 6.0);
    EXPECT_EQ(object->GetEffectiveFlags(size), 0x2u);
    KrzPropertyRef second = KrzPropertyTable::CreateInstance(templateRoot);
    EXPECT_EQ(ReadDouble(second.GetTable(), size), 6.0);
    second.Destroy();
    objectRoot.Destroy();
    templateRoot.Destroy();
}

// Ids the template made itself interleave with the pushed ones, children sit under a pushed
// parent, and an entry with a connection record keeps only that record: the tree, the values, the
// name look-ups and the own entries come out as if each entry had moved on its own.
TEST_F(PropertyTest, PushToTemplateKeepsTreeOrderAndConnections)
{
    KrzPropertyRef templateRoot = KrzPropertyTable::CreateNamed("KrzThing", KrzTypeCode::None);
    KrzPropertyTable* templateTable = templateRoot.GetTable();
    KrzPropertyRef objectRoot = KrzPropertyTable::CreateInstance(templateRoot);
    KrzPropertyTable* object = objectRoot.GetTable();
    const std::int32_t a = object->CreateProperty(0, "A", KrzTypeCode::Number);
    // This property is made in the template between two of the object's. In creation order the ids
    // are A = 1, E = 2, B = 3, C = 4 and D = 5, so the pushed entries have to be merged around E
    // instead of being appended.
    const std::int32_t e = templateTable->CreateProperty(0, "E", KrzTypeCode::Number);
    const std::int32_t b = object->CreateProperty(0, "B", KrzTypeCode::Number);
    const std::int32_t c = object->CreateProperty(b, "C", KrzTypeCode::Number);
    const std::int32_t d = object->CreateProperty(0, "D", KrzTypeCode::Number);
    ASSERT_TRUE(a < e && e < b && b < c && c < d);
    const std::int32_t ids[] = {a, b, c, d};
    for (std::int32_t id : ids) WriteDouble(object, id, 10.0 + id, false);
    // The connection record belongs to the object and not to the shared definition. It keeps the
    // object's entry for D alive after the push, while the value and the definition of D go to the
    // template like the others.
    ASSERT_NE(object->GetOrCreateOwnConnectionRecord(d), nullptr);

    ASSERT_TRUE(objectRoot.PushToTemplate());
    for (std::int32_t id : ids) {
        EXPECT_TRUE(templateTable->HasOwnEntry(id));
        // D is the one id that still has an own entry, holding the record. The value 15.0 read
        // through it must come from the template, as 11.0, 13.0 and 14.0 do for the other three.
        EXPECT_EQ(object->HasOwnEntry(id), id == d);
        EXPECT_EQ(ReadDouble(object, id), 10.0 + id);
    }
    EXPECT_NE(object->GetOwnConnectionRecord(d), nullptr);
    EXPECT_EQ(templateTable->GetOwnConnectionRecord(d), nullptr);

    KrzPropertyRef secondRoot = KrzPropertyTable::CreateInstance(templateRoot);
    // The object, the template and a new instance must agree on the tree. C stays under B and does
    // not show up among the root's children, which is also why the caseless look-up of "c" under
    // the root finds nothing.
    for (KrzPropertyTable* table : {object, templateTable, secondRoot.GetTable()}) {
        std::vector<std::int32_t> rootChildren;
        for (std::int32_t id = table->GetFirstChild(0); id != -1; id = table->GetNextSibling(id))
            rootChildren.push_back(id);
        EXPECT_EQ(rootChildren, (std::vector<std::int32_t>{a, e, b, d}));
        EXPECT_EQ(table->GetFirstChild(b), c);
        EXPECT_EQ(table->GetNextSibling(c), -1);
        EXPECT_EQ(table->GetParentId(c), b);
        EXPECT_EQ(table->FindChild(0, "D", nullptr, true), d);
        EXPECT_EQ(table->FindChild(b, "C", nullptr, true), c);
        EXPECT_EQ(table->FindChild(0, "c", nullptr, false), -1);
    }
    secondRoot.Destroy();
    objectRoot.Destroy();
    templateRoot.Destroy();
}

// A flag bit has three states in an instance: inherited, decided on and decided off. The checked
// SetFlag removes a decision that says the same as the template, and the unchecked one stores it
// regardless. The effective flags are the template's bits with the instance's decisions laid over
// them.
TEST_F(PropertyTest, FlagsWithTheTemplateCheck)
{
    TemplateFamily family;
    family.table->SetFlag(family.size, 0x2, true, false);
    KrzPropertyRef instanceRoot = KrzPropertyTable::CreateInstance(family.root);
    KrzPropertyTable* instance = instanceRoot.GetTable();

    // Asking for what the template already has leaves no own decision.
    EXPECT_TRUE(instance->SetFlag(family.size, 0x2, true, true));
    EXPECT_FALSE(instance->HasOwnEntry(family.size));
    // Clearing an inherited bit is an own decision.
    EXPECT_TRUE(instance->SetFlag(family.size, 0x2, false, true));
    EXPECT_TRUE(instance->HasOwnEntry(family.size));
    EXPECT_EQ(instance->GetEffectiveFlags(family.size), 0u);
    // False means the instance decides this bit itself, even though the decision is "off". Bit 0x4
    // was not touched and is still inherited, so the question is answered for the bit asked about
    // and not for the entry as a whole.
    EXPECT_FALSE(instance->GetFlagInheritance(family.size, 0x2, false));
    EXPECT_TRUE(instance->GetFlagInheritance(family.size, 0x4, false));
    // Setting it back to the template's state drops the decision again.
    EXPECT_TRUE(instance->SetFlag(family.size, 0x2, true, true));
    EXPECT_FALSE(instance->HasOwnEntry(family.size));

    // An inherited bit follows the template, also after a decision was handed back.
    EXPECT_TRUE(instance->SetFlag(family.size, 0x8, true, false));
    // Mode 1 hands the bit back to the template, which has 0x8 off. The effective flags fall from
    // 0xA to 0x2, and the following lines show that 0x2 then follows the template down to 0.
    EXPECT_TRUE(instance->SetFlagInheritance(family.size, 0x8, 1));
    EXPECT_EQ(instance->GetEffectiveFlags(family.size), 0x2u);
    family.table->SetFlag(family.size, 0x2, false, false);
    EXPECT_EQ(instance->GetEffectiveFlags(family.size), 0u);

    // Mode 0 takes the template's current bits as an own decision.
    family.table->SetFlag(family.size, 0x10, true, false);
    EXPECT_TRUE(instance->SetFlagInheritance(family.size, 0x10, 0));
    // The template drops the bit after the instance took it over. The instance still reports 0x10,
    // which shows that mode 0 stored the state of that moment and not a link to the template.
    family.table->SetFlag(family.size, 0x10, false, false);
    EXPECT_EQ(instance->GetEffectiveFlags(family.size), 0x10u);
    EXPECT_FALSE(instance->SetFlagInheritance(family.size, 0x10, 2));
    EXPECT_FALSE(instance->SetFlag(99, 0x1, true, true));
    instanceRoot.Destroy();
}

TEST_F(PropertyTest, DeepFlagInheritanceSeesIntermediateDecisions)
{
    TemplateFamily family;
    KrzPropertyRef middleRoot = KrzPropertyTable::CreateInstance(family.root);
    KrzPropertyRef leafRoot = KrzPropertyTable::CreateInstance(middleRoot);
    KrzPropertyTable* leaf = leafRoot.GetTable();
    EXPECT_TRUE(leaf->GetFlagInheritance(family.size, 0x2, true));
    middleRoot.GetTable()->SetFlag(family.size, 0x2, true, true);
    // The chain is family, middle, leaf. Without the deep flag the leaf is asked about itself, and
    // it has made no decision, so the bit counts as inherited. With the deep flag the decision in
    // the middle table is found and the answer turns false.
    EXPECT_TRUE(leaf->GetFlagInheritance(family.size, 0x2, false));
    EXPECT_FALSE(leaf->GetFlagInheritance(family.size, 0x2, true));
    EXPECT_EQ(leaf->GetEffectiveFlags(family.size), 0x2u);
    leafRoot.Destroy();
    middleRoot.Destroy();
}

// Labels, user data, tags and limits belong to the property's definition and not to one table's
// entry. A write through any instance is therefore seen by the template and by its sister
// instances, unlike a value or a flag, which stays in the table that was written.
TEST_F(PropertyTest, DefinitionDataIsSharedAcrossTheFamily)
{
    TemplateFamily family;
    KrzPropertyRef a = KrzPropertyTable::CreateInstance(family.root);
    KrzPropertyRef b = KrzPropertyTable::CreateInstance(family.root);
    a.GetTable()->SetLabel(family.size, "Size of it");
    EXPECT_STREQ(family.table->GetLabel(family.size), "Size of it");
    EXPECT_STREQ(b.GetTable()->GetLabel(family.size), "Size of it");
    int marker = 0;
    b.GetTable()->SetUserData(family.size, &marker);
    b.GetTable()->SetUserTag(family.size, 17);
    EXPECT_EQ(a.GetTable()->GetUserData(family.size), &marker);
    EXPECT_EQ(a.GetTable()->GetUserTag(family.size), 17);
    const double low = -1.5;
    EXPECT_TRUE(a.GetTable()->SetLimit(family.size, 0, &low, KrzTypeCode::Number));
    std::int32_t lowAsInt = 0;
    // The limit was stored as -1.5 and is converted to the type the reader asks for. The
    // conversion to an integer cuts towards zero, which gives -1 and not -2.
    EXPECT_TRUE(b.GetTable()->GetLimit(family.size, 0, &lowAsInt, KrzTypeCode::Integer));
    EXPECT_EQ(lowAsInt, -1);
    // A limit slot that was not set is reported as absent, and slot 4 is refused on writing. A
    // caller has to look at the result of SetLimit, because an index out of range does nothing
    // else.
    EXPECT_FALSE(b.GetTable()->HasLimit(family.size, 2));
    EXPECT_FALSE(b.GetTable()->SetLimit(family.size, 4, &low, KrzTypeCode::Number));
    a.Destroy();
    b.Destroy();
}

// An Enum property keeps its texts distinct, whichever way a text comes in: adding, inserting or
// replacing. A StringList accepts repeats. AddEnumValue returns the position of the new text, or
// -1 if it was refused.
TEST_F(PropertyTest, EnumTextsUniqueForType17AndRepeatableForMinus17)
{
    KrzPropertyRef root = KrzPropertyTable::CreateEmpty();
    KrzPropertyTable* table = root.GetTable();
    const std::int32_t unique = table->CreateProperty(0, "Mode", KrzTypeCode::Enum);
    const std::int32_t list = table->CreateProperty(0, "Names", KrzTypeCode::StringList);
    const std::int32_t number = table->CreateProperty(0, "Number", KrzTypeCode::Number);

    EXPECT_EQ(table->AddEnumValue(unique, "Off"), 0);
    EXPECT_EQ(table->AddEnumValue(unique, "On"), 1);
    EXPECT_EQ(table->AddEnumValue(unique, "Off"), -1);
    EXPECT_FALSE(table->InsertEnumValue(unique, 0, "On"));
    // Position 0 holds "Off", and "On" already stands at position 1, so replacing would create a
    // duplicate. The list must be unchanged after the refusal, which the count of 3 after the next
    // insertion confirms.
    EXPECT_FALSE(table->SetEnumValue(unique, 0, "On"));
    EXPECT_TRUE(table->InsertEnumValue(unique, 0, "Auto"));
    EXPECT_EQ(table->GetEnumCount(unique), 3);
    EXPECT_STREQ(table->GetEnumValue(unique, 0), "Auto");
    EXPECT_EQ(table->GetEnumValue(unique, 3), nullptr);
    EXPECT_TRUE(table->RemoveEnumValue(unique, 0));
    EXPECT_STREQ(table->GetEnumValue(unique, 0), "Off");

    EXPECT_EQ(table->AddEnumValue(list, "a"), 0);
    EXPECT_EQ(table->AddEnumValue(list, "a"), 1);
    EXPECT_TRUE(table->SetEnumValue(list, 0, "a"));
    EXPECT_EQ(table->GetEnumCount(list), 2);

    EXPECT_EQ(table->AddEnumValue(number, "x"), -1);
    EXPECT_EQ(table->GetEnumValue(number, 0), nullptr);
    // Two kinds of failure give different results. A property that exists but has no such text
    // yields a null pointer, while an id the table does not hold yields an empty text. Code that
    // tests for null alone will not notice an unknown id.
    EXPECT_STREQ(table->GetEnumValue(99, 0), "");
    root.Destroy();
}

// The body is run again and again with allocations failing, so no step in it may assume success.
// Ids of -1 and invalid handles are normal outcomes, and the checks compare what an operation
// reported with what the table then shows.
TEST_F(PropertyTest, FailingAllocationsLeaveTablesConsistent)
{
    // Every name the body uses is interned beforehand, so the pool does not allocate inside it.
    for (const char* name : {"KrzThing", "Size", "Count", "Color", "Red", "Alpha", "Extra", "ColorPair"}) {
        KrzNamePool::Intern(name);
    }
    // The data type is built once, outside the repeated body. Its own creation is not what is
    // tested, and the body needs it whole in order to tell a failed copy of the members from a
    // type that lacked them.
    KrzPropertyRef colorType = KrzPropertyTable::CreateNamed("ColorPair", KrzTypeCode::None);
    colorType.GetTable()->CreateProperty(0, "Red", KrzTypeCode::Number);
    colorType.GetTable()->CreateProperty(0, "Alpha", KrzTypeCode::Number);

    const krztest::KrzFailEachResult result = krztest::KrzFailEachAllocation([&](int) {
        KrzPropertyRef templateRoot = KrzPropertyTable::CreateNamed("KrzThing", KrzTypeCode::None);
        if (!templateRoot.IsValid()) return;
        KrzPropertyTable* templ = templateRoot.GetTable();
        const std::int32_t size = templ->CreateProperty(0, "Size", KrzTypeCode::Number);
        const std::int32_t color = templ->CreateProperty(0, "Color", colorType.GetTable());
        if (color != -1) {
            // A compound property comes whole or not at all.
            EXPECT_NE(templ->FindChild(color, "Red", nullptr, true), -1);
            EXPECT_NE(templ->FindChild(color, "Alpha", nullptr, true), -1);
        } else {
            EXPECT_EQ(templ->FindChild(0, "Color", nullptr, true), -1);
        }
        KrzPropertyRef instanceRoot = KrzPropertyTable::CreateInstance(templateRoot);
        if (instanceRoot.IsValid() && size != -1) {
            KrzPropertyTable* instance = instanceRoot.GetTable();
            instance->BeginNameIndex();
            const double value = 8.0;
            const bool written = instance->SetValue(size, &value, KrzTypeCode::Number, true);
            double read = 0.0;
            EXPECT_TRUE(instance->GetValue(size, &read, KrzTypeCode::Number));
            // The template's "Size" was not given a value, so it reads 0.0. If the write was
            // refused, the instance must still show that inherited 0.0 and have no entry. A
            // half-made entry would show up in one of these two checks.
            EXPECT_EQ(read, written ? 8.0 : 0.0);
            EXPECT_EQ(instance->HasOwnEntry(size), written);
            const std::int32_t extra = instance->CreateProperty(0, "Extra", KrzTypeCode::Number);
            // The comparison also covers a failed creation. extra is then -1, and the look-up has
            // to return -1 as well, so a name must not stay in the index for a property that was
            // not made.
            EXPECT_EQ(instance->FindChild(0, "Extra", nullptr, true), extra);
            instance->SetFlag(size, 0x2, true, true);
            instance->EndNameIndex();
        }
        if (instanceRoot.IsValid()) {
            const double keep = 1.0;
            // An own value gives the instance something to keep when the template is destroyed
            // next. The instance then has to combine this entry with the definition it takes over.
            if (size != -1) instanceRoot.GetTable()->SetValue(size, &keep, KrzTypeCode::Number, true);
            templateRoot.Destroy();  // materialises into the instance, possibly short of memory
            instanceRoot.Destroy();
        } else {
            templateRoot.Destroy();
        }
    });
    EXPECT_TRUE(result.completed);
    EXPECT_TRUE(result.balanced);
    colorType.Destroy();
}

// Reserving room should make the following creations and the building of the name index run
// without regrowing a block. The names are interned beforehand so that the pool adds nothing to
// the counted allocations.
TEST_F(PropertyTest, ReservedRoomTakesEntriesWithoutRegrowingAndKeepsLookUps)
{
    TemplateFamily family;
    KrzPropertyRef instanceRoot = KrzPropertyTable::CreateInstance(family.root);
    KrzPropertyTable* instance = instanceRoot.GetTable();
    constexpr int kCount = 200;
    std::vector<std::string> names;
    for (int i = 0; i < kCount; ++i) {
        names.push_back("Reserved" + std::to_string(i));
        KrzNamePool::Intern(names.back().c_str());
    }
    EXPECT_FALSE(instance->Reserve(0x7fffffff));  // more than a table can hold: refused, no change
    // The extra place is for the own entry that the write to the template's "Size" creates below.
    // The 200 created properties and this one entry add up to 201.
    ASSERT_TRUE(instance->Reserve(kCount + 1));
    std::vector<std::int32_t> ids;
    {
        // The leak check is off because entries and ids made inside this scope live on after the
        // guard. What matters here is the count of reallocations.
        krztest::KrzTestAllocGuard guard(krztest::KrzTestAllocGuard::LeakCheck::Off);
        instance->BeginNameIndex();
        for (int i = 0; i < kCount; ++i) {
            // Looked up first, as a reader does, so the name index is built and then kept.
            EXPECT_EQ(instance->FindChild(0, names[i].c_str(), nullptr, true), -1);
            ids.push_back(instance->CreateProperty(0, names[i].c_str(), KrzTypeCode::Number));
        }
        const double value = 3.0;
        EXPECT_TRUE(instance->SetValue(family.size, &value, KrzTypeCode::Number, true));  // an own entry for a template id
        instance->EndNameIndex();
        EXPECT_EQ(guard.Counts().reallocations, 0);
    }
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(instance->FindChild(0, names[i].c_str(), nullptr, true), ids[i]) << names[i];
        EXPECT_EQ(instance->GetParentId(ids[i]), 0);
    }
    EXPECT_EQ(instance->FindChild(0, "Size", nullptr, true), family.size);
    EXPECT_EQ(ReadDouble(instance, family.size), 3.0);
    // One property is taken out of the middle, and its neighbour is looked up next. This shows
    // that the removal did not disturb the entry that follows.
    EXPECT_TRUE(instance->RemoveProperty(ids[7]));
    EXPECT_EQ(instance->FindChild(0, names[7].c_str(), nullptr, true), -1);
    EXPECT_EQ(instance->FindChild(0, names[8].c_str(), nullptr, true), ids[8]);
    instanceRoot.Destroy();
}

// A table reserved to a few entries, down to exactly one, still grows for every entry after them
// (under the sanitizers a growth that makes no room writes past the block).
TEST_F(PropertyTest, TablesReservedToFewEntriesGrowForEachNextOne)
{
    TemplateFamily family;
    std::vector<std::string> names;
    for (int i = 0; i < 6; ++i) {
        names.push_back("Next" + std::to_string(i));
        KrzNamePool::Intern(names.back().c_str());
    }
    // Very small capacities are where growth by a fraction goes wrong. A rule that adds half the
    // capacity gives 1 + 1 / 2 = 1 in integer arithmetic and makes no room at all. Six properties
    // are more than any of the three reservations asks for, so growth must happen.
    for (const std::int32_t reserved : {1, 2, 3}) {
        SCOPED_TRACE(reserved);
        KrzPropertyRef instanceRoot = KrzPropertyTable::CreateInstance(family.root);
        KrzPropertyTable* instance = instanceRoot.GetTable();
        ASSERT_TRUE(instance->Reserve(reserved));
        std::vector<std::int32_t> ids;
        for (const std::string& name : names) ids.push_back(instance->CreateProperty(0, name.c_str(), KrzTypeCode::Number));
        for (std::size_t i = 0; i < names.size(); ++i) {
            // The look-up comes after the last creation, so an entry lost or overwritten during a
            // later growth is noticed as well.
            ASSERT_NE(ids[i], -1) << names[i];
            EXPECT_EQ(instance->FindChild(0, names[i].c_str(), nullptr, true), ids[i]) << names[i];
        }
        instanceRoot.Destroy();
    }
}

TEST_F(PropertyTest, ReserveShortOfMemoryLeavesTheTableUsable)
{
    for (const char* name : {"", "Kept", "Later"}) KrzNamePool::Intern(name);
    const krztest::KrzFailEachResult result = krztest::KrzFailEachAllocation([&](int) {
        KrzPropertyRef root = KrzPropertyTable::CreateEmpty();
        if (!root.IsValid()) return;
        KrzPropertyTable* table = root.GetTable();
        const std::int32_t kept = table->CreateProperty(0, "Kept", KrzTypeCode::Number);
        // The result is ignored on purpose. Reserve only prepares room, so whether it succeeded or
        // not, the property made before must still be found, and one made afterwards must be found
        // if its creation reported an id.
        table->Reserve(64);
        const std::int32_t later = table->CreateProperty(0, "Later", KrzTypeCode::Integer);
        if (kept != -1) {
            EXPECT_EQ(table->FindChild(0, "Kept", nullptr, true), kept);
        }
        if (later != -1) {
            EXPECT_EQ(table->FindChild(0, "Later", nullptr, true), later);
        }
        root.Destroy();
    });
    EXPECT_TRUE(result.completed);
    EXPECT_TRUE(result.balanced);
}

// Labels, tags, limits and enum texts are kept apart from what a plain property needs, and getting
// room for them can fail. The readers must give defaults both before something was set and after a
// setter ran out of memory.
TEST_F(PropertyTest, DefinitionDataReadsItsDefaultsUntilSetAndSurvivesShortMemory)
{
    for (const char* name : {"", "Plain", "Shown as", "On"}) KrzNamePool::Intern(name);
    const krztest::KrzFailEachResult result = krztest::KrzFailEachAllocation([&](int) {
        KrzPropertyRef root = KrzPropertyTable::CreateEmpty();
        if (!root.IsValid()) return;
        KrzPropertyTable* table = root.GetTable();
        const std::int32_t id = table->CreateProperty(0, "Plain", KrzTypeCode::Enum);
        if (id == -1) {
            root.Destroy();
            return;
        }
        // Defaults written back change nothing and read as before.
        table->SetLabel(id, "");
        table->SetLabel(id, nullptr);
        table->SetUserTag(id, 0);
        table->SetUserData(id, nullptr);
        EXPECT_STREQ(table->GetLabel(id), "");
        EXPECT_EQ(table->GetUserTag(id), 0);
        EXPECT_EQ(table->GetUserData(id), nullptr);
        EXPECT_FALSE(table->HasLimit(id, 0));
        EXPECT_EQ(table->GetEnumCount(id), 0);

        table->SetLabel(id, "Shown as");
        const char* label = table->GetLabel(id);
        // SetLabel does not give this caller a result to test, so both outcomes are accepted: the
        // new label or the default. Some third text would mean a half-finished write. The tag is
        // treated the same way further down.
        EXPECT_TRUE(std::string(label) == "Shown as" || std::string(label).empty()) << label;
        table->SetUserTag(id, 9);
        const std::int32_t tag = table->GetUserTag(id);
        EXPECT_TRUE(tag == 9 || tag == 0);
        const std::int32_t low = 2;
        const bool limited = table->SetLimit(id, 1, &low, KrzTypeCode::Integer);
        // SetLimit and AddEnumValue do report their outcome, so here the table must agree with the
        // report exactly. A limit that was refused must not be listed, and a refused text must
        // leave the count at 0.
        EXPECT_EQ(table->HasLimit(id, 1), limited);
        const int index = table->AddEnumValue(id, "On");
        EXPECT_EQ(table->GetEnumCount(id), index == 0 ? 1 : 0);
        if (index == 0) {
            EXPECT_STREQ(table->GetEnumValue(id, 0), "On");
        }
        table->SetLabel(id, "");
        // Going back to the empty label must work in each run, even the one where setting the
        // label failed before.
        EXPECT_STREQ(table->GetLabel(id), "");
        root.Destroy();
    });
    EXPECT_TRUE(result.completed);
    EXPECT_TRUE(result.balanced);
}

namespace {

// A tree under the root of a fresh table: "Options" holding a limited number, an enum with texts
// and a label, and a string; the ids in `ids` (Options first).
KrzPropertyRef MakeOptionTree(std::vector<std::int32_t>& ids)
{
    KrzPropertyRef root = KrzPropertyTable::CreateEmpty();
    KrzPropertyTable* table = root.GetTable();
    const std::int32_t options = table->CreateProperty(0, "Options", KrzTypeCode::None);
    const std::int32_t scale = table->CreateProperty(options, "Scale", KrzTypeCode::Number);
    const std::int32_t mode = table->CreateProperty(options, "Mode", KrzTypeCode::Enum);
    const std::int32_t path = table->CreateProperty(options, "Path", KrzTypeCode::KString);
    const double scale0 = 1.5, low = 0.25;
    table->SetValue(scale, &scale0, KrzTypeCode::Number, false);
    table->SetLimit(scale, 0, &low, KrzTypeCode::Number);
    table->AddEnumValue(mode, "Fast");
    table->AddEnumValue(mode, "Exact");
    table->SetLabel(mode, "Mode shown");
    // The value of "Mode" is a position in its list of texts, so 1 stands for "Exact".
    const std::int32_t exact = 1;
    table->SetValue(mode, &exact, KrzTypeCode::Enum, false);
    const KrzString text("a/long/enough/path/to/need/a/buffer/of/its/own.obj");
    table->SetValue(path, &text, KrzTypeCode::KString, false);
    ids = {options, scale, mode, path};
    return root;
}

} // namespace

TEST_F(PropertyTest, CopiedEntriesAreDeepAndOutliveTheirSource)
{
    std::vector<std::int32_t> ids;
    KrzPropertyRef source = MakeOptionTree(ids);
    KrzPropertyRef copyRoot = KrzPropertyTable::CreateEmpty();
    KrzPropertyTable* copy = copyRoot.GetTable();
    std::int32_t offset = -1;
    // Copying starts at source id 1, which leaves out the root because the target has its own. The
    // offset returned is what must be added to a source id to get the id in the target. This
    // target was empty, so its first free id is 1 as well and the offset is 0.
    ASSERT_TRUE(copy->CopyEntriesFrom(*source.GetTable(), 1, offset));
    EXPECT_EQ(offset, 0);
    const std::int32_t scale = ids[1], mode = ids[2], path = ids[3];
    EXPECT_EQ(copy->FindChild(0, "Options", nullptr, true), ids[0]);
    EXPECT_EQ(copy->FindChild(ids[0], "Mode", nullptr, true), mode);

    // Changes to the copy stay in the copy.
    const double scale1 = 4.0, low1 = 0.5;
    EXPECT_TRUE(copy->SetValue(scale, &scale1, KrzTypeCode::Number, false));
    EXPECT_TRUE(copy->SetLimit(scale, 0, &low1, KrzTypeCode::Number));
    // The texts "Fast" and "Exact" were copied, so the new one gets position 2. The source must
    // still count two texts afterwards, which is checked below.
    EXPECT_EQ(copy->AddEnumValue(mode, "Rough"), 2);
    copy->SetLabel(mode, "Copied mode");
    const KrzString other("short");
    EXPECT_TRUE(copy->SetValue(path, &other, KrzTypeCode::KString, false));
    KrzPropertyTable* from = source.GetTable();
    double low = 0.0;
    EXPECT_EQ(ReadDouble(from, scale), 1.5);
    EXPECT_TRUE(from->GetLimit(scale, 0, &low, KrzTypeCode::Number));
    EXPECT_EQ(low, 0.25);
    EXPECT_EQ(from->GetEnumCount(mode), 2);
    EXPECT_STREQ(from->GetLabel(mode), "Mode shown");
    KrzString read;
    EXPECT_TRUE(from->GetValue(path, &read, KrzTypeCode::KString));
    EXPECT_STREQ(read.Text(), "a/long/enough/path/to/need/a/buffer/of/its/own.obj");

    // The copy reads all it was given and changed once the source is gone; a second copy of the
    // copy, placed after it, goes first without taking the parts of the first with it.
    source.Destroy();
    KrzPropertyRef secondRoot = KrzPropertyTable::CreateEmpty();
    ASSERT_TRUE(secondRoot.GetTable()->CopyEntriesFrom(*copy, 1, offset));
    // The second target was empty too, so the ids are the same a third time and mode can be used
    // without adding an offset.
    KrzPropertyTable* second = secondRoot.GetTable();
    EXPECT_STREQ(second->GetEnumValue(mode, 2), "Rough");
    // Enum texts read alike in both; a change to either one's stays its own.
    EXPECT_TRUE(second->SetEnumValue(mode, 0, "Quick"));
    // The two lists now change in opposite ways: one gets another first text, the other loses its
    // last. If they shared storage, either the count of 3 or the text "Fast" would be wrong.
    EXPECT_TRUE(copy->RemoveEnumValue(mode, 2));
    EXPECT_EQ(second->GetEnumCount(mode), 3);
    EXPECT_STREQ(second->GetEnumValue(mode, 2), "Rough");
    EXPECT_EQ(copy->GetEnumCount(mode), 2);
    EXPECT_STREQ(copy->GetEnumValue(mode, 0), "Fast");
    secondRoot.Destroy();
    EXPECT_EQ(ReadDouble(copy, scale), 4.0);
    EXPECT_TRUE(copy->GetLimit(scale, 0, &low, KrzTypeCode::Number));
    EXPECT_EQ(low, 0.5);
    EXPECT_STREQ(copy->GetEnumValue(mode, 1), "Exact");
    EXPECT_STREQ(copy->GetLabel(mode), "Copied mode");
    std::int32_t index = -1;
    EXPECT_TRUE(copy->GetValue(mode, &index, KrzTypeCode::Enum));
    EXPECT_EQ(index, 1);
    EXPECT_TRUE(copy->GetValue(path, &read, KrzTypeCode::KString));
    EXPECT_STREQ(read.Text(), "short");
    // Parts moved into a template keep living after the copy that made them is gone.
    KrzPropertyRef instanceRoot = KrzPropertyTable::CreateInstance(copyRoot);
    // The copy now acts as a template and dies before its instance. The instance takes over value
    // and name, so these have to outlive both the original source and the copy made from it.
    copyRoot.Destroy();
    EXPECT_EQ(ReadDouble(instanceRoot.GetTable(), scale), 4.0);
    EXPECT_STREQ(instanceRoot.GetTable()->GetName(mode), "Mode");
    instanceRoot.Destroy();
}

// Texts, blobs, distances and dates copied into a part block keep their values there, outlive the
// source, and go with the copy; short of memory the copy is all or nothing.
TEST_F(PropertyTest, CopiedValueObjectsKeepTheirValues)
{
    const unsigned char bytes[4] = {9, 8, 7, 6};
    const KrzString text("a text long enough for the heap");
    const KrzBlob blob(bytes, 4);
    const KrzDistance distance(2.5f, "mm");
    const KrzDateTime date(17, 12, 2026, 22, 50, 1, 250);
    const struct {
        const char* name;
        KrzTypeCode code;
        const void* value;
    } cases[] = {
        {"Text", KrzTypeCode::KString, &text},
        {"Blob", KrzTypeCode::Blob, &blob},
        {"Distance", KrzTypeCode::Distance, &distance},
        {"Date", KrzTypeCode::DateTime, &date},
    };
    KrzPropertyRef sourceRoot = KrzPropertyTable::CreateEmpty();
    KrzPropertyTable* source = sourceRoot.GetTable();
    std::vector<std::int32_t> ids;
    for (const auto& c : cases) {
        ids.push_back(source->CreateProperty(0, c.name, c.code));
        ASSERT_TRUE(source->SetValue(ids.back(), c.value, c.code, false)) << c.name;
    }
    // Values are compared by type with KrzTypeCompare and not by their bytes, because a text or a
    // blob may point to memory of its own, and a proper copy has different pointers. The offset
    // turns a source id into the id in the table that is checked.
    const auto expectValues = [&](const KrzPropertyTable* table, std::int32_t offset) {
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const KrzPropertyValue* held = table->FindValue(ids[i] + offset);
            ASSERT_NE(held, nullptr) << cases[i].name;
            EXPECT_TRUE(KrzTypeCompare(held->GetValue(), cases[i].value, cases[i].code)) << cases[i].name;
        }
    };
    KrzPropertyRef copyRoot = KrzPropertyTable::CreateEmpty();
    std::int32_t offset = -1;
    ASSERT_TRUE(copyRoot.GetTable()->CopyEntriesFrom(*source, 1, offset));
    expectValues(copyRoot.GetTable(), offset);
    sourceRoot.Destroy();
    expectValues(copyRoot.GetTable(), offset);
    KrzString read;
    // The target of the earlier read is reused as an empty text. Writing it over the copied long
    // text checks that a value held in the shared block can be replaced, and reading it back must
    // give the empty text.
    EXPECT_TRUE(copyRoot.GetTable()->SetValue(ids[0] + offset, &read, KrzTypeCode::KString, false));
    EXPECT_TRUE(copyRoot.GetTable()->GetValue(ids[0] + offset, &read, KrzTypeCode::KString));
    EXPECT_STREQ(read.Text(), "");

    const krztest::KrzFailEachResult result = krztest::KrzFailEachAllocation([&](int) {
        std::int32_t shift = -1;
        KrzPropertyRef again = KrzPropertyTable::CreateEmpty();
        if (again.IsValid() && again.GetTable()->CopyEntriesFrom(*copyRoot.GetTable(), 1, shift)) {
            // Every value is there; the distance and the date need no memory beyond the block.
            for (std::size_t i = 1; i < ids.size(); ++i) {
                // These entries were copied twice, so both shifts are added: offset from the
                // source to the first copy and shift from there to this one. Leaving one out would
                // go unnoticed while the targets are empty, but it would be wrong as soon as one
                // is not.
                const KrzPropertyValue* held = again.GetTable()->FindValue(ids[i] + offset + shift);
                ASSERT_NE(held, nullptr);
                EXPECT_EQ(held->GetType(), cases[i].code);
                if (i >= 2) {
                    EXPECT_TRUE(KrzTypeCompare(held->GetValue(), cases[i].value, cases[i].code));
                }
            }
        } else if (again.IsValid()) {
            // A limit of 1 means that the root is still alone. Entries copied before the failure
            // must have been taken back.
            EXPECT_EQ(again.GetTable()->GetIdLimit(), 1);
        }
        again.Destroy();
    });
    EXPECT_TRUE(result.completed);
    EXPECT_TRUE(result.balanced);
    copyRoot.Destroy();
}

// Here the source is a tree with a limit, enum texts and a label, so the copy has several points
// where it can fail part way. Success requires the same id limit and readable values, and failure
// requires a table that looks as if nothing had been tried.
TEST_F(PropertyTest, CopyingEntriesShortOfMemoryCopiesAllOrNothing)
{
    for (const char* name : {"", "Options", "Scale", "Mode", "Path", "Fast", "Exact", "Mode shown"}) KrzNamePool::Intern(name);
    std::vector<std::int32_t> ids;
    KrzPropertyRef source = MakeOptionTree(ids);
    const krztest::KrzFailEachResult result = krztest::KrzFailEachAllocation([&](int) {
        KrzPropertyRef root = KrzPropertyTable::CreateEmpty();
        if (!root.IsValid()) return;
        KrzPropertyTable* table = root.GetTable();
        std::int32_t offset = -1;
        if (table->CopyEntriesFrom(*source.GetTable(), 1, offset)) {
            EXPECT_EQ(table->GetIdLimit(), source.GetTable()->GetIdLimit());
            EXPECT_EQ(ReadDouble(table, ids[1]), 1.5);
            EXPECT_STREQ(table->GetEnumValue(ids[2], 1), "Exact");
        } else {
            EXPECT_EQ(table->GetIdLimit(), 1);
            EXPECT_EQ(table->GetFirstChild(0), -1);
        }
        root.Destroy();
    });
    EXPECT_TRUE(result.completed);
    EXPECT_TRUE(result.balanced);
    source.Destroy();
}

namespace {

// A table holding one property of every type code under the root ("Value<i>"), plain values set to
// a byte pattern of their own (a bool to true, a reference to `object`), flags on every other one.
KrzPropertyRef MakeEveryTypeTree(std::vector<std::int32_t>& ids, std::vector<KrzTypeCode>& codes, void* object)
{
    codes = {KrzTypeCode::None, KrzTypeCode::StringList};
    // The list starts with None and StringList, so the type with the number n stands at index n +
    // 1, and there are 25 entries in all. The test further down relies on this layout to find the
    // Number property.
    for (int code = 1; code <= 23; ++code) codes.push_back(static_cast<KrzTypeCode>(code));
    KrzPropertyRef root = KrzPropertyTable::CreateEmpty();
    KrzPropertyTable* table = root.GetTable();
    ids.clear();
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const std::int32_t id = table->CreateProperty(0, ("Value" + std::to_string(i)).c_str(), codes[i]);
        ids.push_back(id);
        // Entries at odd indexes get one flag bit: index 1 has 0x2, index 3 has 0x8, and index 9
        // has 0x2 again because the shift repeats after 8. The entries between them have no flags,
        // so a copy that moved flags to a neighbour would be noticed.
        if (i % 2 == 1) table->SetFlag(id, 1u << (i % 8), true, false);
        auto* held = const_cast<KrzPropertyValue*>(table->FindValue(id));
        const KrzTypeCode code = codes[i];
        // Some types have no stored value, so there is nothing to fill. The copy must reproduce
        // this state too, and the comparison checks it.
        if (!held || !held->GetValue()) continue;
        auto* bytes = static_cast<unsigned char*>(held->GetValue());
        // A bool is set in the regular way, because an arbitrary byte pattern is not a valid bool
        // and reading it would be undefined.
        if (code == KrzTypeCode::Bool) {
            const bool on = true;
            table->SetValue(id, &on, code, false);
        } else if (code == KrzTypeCode::Reference) {
            std::memcpy(bytes, &object, sizeof(object));
        } else if (code != KrzTypeCode::KString && code != KrzTypeCode::Blob && code != KrzTypeCode::Distance &&
                   code != KrzTypeCode::DateTime) {
            // The bytes depend on both the entry and the position, so swapped or shortened values
            // are found. For the Number at index 13 the first byte is 13 * 31 + 0 + 1 = 404, cut
            // to 148. The text, blob, distance and date types are left out above, because
            // overwriting the bytes of a class object would destroy its inner state.
            for (std::int32_t k = 0; k < held->GetTypeSize(); ++k) bytes[k] = static_cast<unsigned char>(i * 31 + k + 1);
        }
    }
    return root;
}

// Whether the entry `id + offset` of `copy` reads as `id` of `source`: name, type, parent, flags and
// the value (a reference is never carried over: it reads null).
::testing::AssertionResult ReadsAsSource(const KrzPropertyTable* copy, std::int32_t offset, const KrzPropertyTable* source,
                                         std::int32_t id)
{
    const std::int32_t at = id + offset;
    // The parent ids are compared without the offset. This is right for properties directly under
    // the root, whose parent is 0 in both tables, so the helper cannot be used for nested
    // properties as it stands.
    if (std::strcmp(copy->GetName(at), source->GetName(id)) != 0 || copy->GetType(at) != source->GetType(id) ||
        copy->GetParentId(at) != source->GetParentId(id) || copy->GetEffectiveFlags(at) != source->GetEffectiveFlags(id))
        return ::testing::AssertionFailure() << "the definition or flags of " << source->GetName(id) << " differ";
    const KrzPropertyValue* from = source->FindValue(id);
    const KrzPropertyValue* to = copy->FindValue(at);
    if (!from || !to || from->GetType() != to->GetType() || (from->GetValue() == nullptr) != (to->GetValue() == nullptr))
        return ::testing::AssertionFailure() << "the value holder of " << source->GetName(id) << " differs";
    if (!from->GetValue()) return ::testing::AssertionSuccess();
    const KrzTypeCode code = from->GetType();
    if (code == KrzTypeCode::Reference) {
        // The pointer starts with its own address, which is not null. If the bytes were not copied
        // out of the value, the test below would fail instead of passing by chance.
        void* pointer = &pointer;
        std::memcpy(&pointer, to->GetValue(), sizeof(pointer));
        return pointer == nullptr ? ::testing::AssertionSuccess()
                                  : ::testing::AssertionFailure() << "a reference was carried over";
    }
    // Class types are compared by value, because equal texts may hold different pointers. The
    // remaining types are plain bytes, and all bytes of the type's size must agree.
    const bool same = code == KrzTypeCode::KString || code == KrzTypeCode::Blob || code == KrzTypeCode::Distance ||
                              code == KrzTypeCode::DateTime
                          ? KrzTypeCompare(to->GetValue(), from->GetValue(), code)
                          : std::memcmp(to->GetValue(), from->GetValue(), std::size_t(from->GetTypeSize())) == 0;
    return same ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "the value of " << source->GetName(id) << " differs";
}

} // namespace

// A copy of values of every type code reads entry for entry as its source; a write to either side
// stays on that side; a copy of the copy reads the same after the first copy is gone.
TEST_F(PropertyTest, CopiedValuesOfEveryTypeReadAsTheirSource)
{
    int object = 0;
    std::vector<std::int32_t> ids;
    std::vector<KrzTypeCode> codes;
    KrzPropertyRef sourceRoot = MakeEveryTypeTree(ids, codes, &object);
    KrzPropertyTable* source = sourceRoot.GetTable();
    KrzPropertyRef copyRoot = KrzPropertyTable::CreateEmpty();
    KrzPropertyTable* copy = copyRoot.GetTable();
    // The copy lands at an offset, into a table whose name index is built already.
    const std::int32_t beforeId = copy->CreateProperty(0, "Before", KrzTypeCode::Integer);
    ASSERT_EQ(copy->FindChild(0, "Before", nullptr, true), beforeId);
    std::int32_t offset = -1;
    ASSERT_TRUE(copy->CopyEntriesFrom(*source, 1, offset));
    EXPECT_EQ(offset, 1);
    for (const std::int32_t id : ids) {
        EXPECT_TRUE(ReadsAsSource(copy, offset, source, id));
        EXPECT_EQ(copy->FindChild(0, source->GetName(id), nullptr, true), id + offset);
        EXPECT_EQ(copy->FindChild(0, source->GetName(id), nullptr, false), id + offset);
    }

    // Type numbers start at 1 behind the two leading entries, so type 12 stands at index 2 + 12 -
    // 1 = 13. The next line checks the type, so a change of the numbering stops the test here and
    // not at a confusing place later.
    const std::int32_t number = ids[2 + 12 - 1];  // Number
    ASSERT_EQ(source->GetType(number), KrzTypeCode::Number);
    const double before = ReadDouble(source, number);
    EXPECT_TRUE(WriteDouble(copy, number + offset, 7.25, false));
    EXPECT_EQ(ReadDouble(source, number), before);
    EXPECT_TRUE(WriteDouble(source, number, -3.0, false));
    EXPECT_EQ(ReadDouble(copy, number + offset), 7.25);
    // The source gets its original value back, because the loop further down compares the other
    // entries with it and this value is needed once more for the write to the first copy.
    EXPECT_TRUE(WriteDouble(source, number, before, false));

    KrzPropertyRef secondRoot = KrzPropertyTable::CreateEmpty();
    std::int32_t shift = -1;
    ASSERT_TRUE(secondRoot.GetTable()->CopyEntriesFrom(*copy, 1, shift));
    // The second copy was made while the value was 7.25. Changing the first copy now, before
    // destroying it, shows that the second has its own storage. The loop leaves this id out
    // because it is meant to differ from the source.
    EXPECT_TRUE(WriteDouble(copy, number + offset, before, false));
    copyRoot.Destroy();
    for (const std::int32_t id : ids) {
        if (id != number) {
            EXPECT_TRUE(ReadsAsSource(secondRoot.GetTable(), offset + shift, source, id));
        }
        EXPECT_EQ(secondRoot.GetTable()->FindChild(0, source->GetName(id), nullptr, true), id + offset + shift);
    }
    EXPECT_EQ(secondRoot.GetTable()->FindChild(0, "Before", nullptr, true), beforeId + shift);
    EXPECT_EQ(ReadDouble(secondRoot.GetTable(), number + offset + shift), 7.25);
    secondRoot.Destroy();
    sourceRoot.Destroy();
}

// A table whose parts come from two copies (one made in it, one pushed up from an instance) lets go
// of each copy's parts as it goes, whichever table goes first.
TEST_F(PropertyTest, PartsOfTwoCopiesGoWithTheTableThatHoldsThem)
{
    int object = 0;
    std::vector<std::int32_t> ids;
    std::vector<KrzTypeCode> codes;
    KrzPropertyRef sourceRoot = MakeEveryTypeTree(ids, codes, &object);
    std::vector<std::int32_t> optionIds;
    KrzPropertyRef optionsRoot = MakeOptionTree(optionIds);
    for (const bool instanceFirst : {true, false}) {
        KrzPropertyRef templateRoot = KrzPropertyTable::CreateEmpty();
        std::int32_t offset = -1, shift = -1;
        ASSERT_TRUE(templateRoot.GetTable()->CopyEntriesFrom(*optionsRoot.GetTable(), 1, offset));
        KrzPropertyRef instanceRoot = KrzPropertyTable::CreateInstance(templateRoot);
        // The template already has the ids 1 to 4 from the option tree, and ids are unique within
        // a family. The entries copied into the instance must therefore land behind them, which is
        // why shift and offset are kept apart.
        ASSERT_TRUE(instanceRoot.GetTable()->CopyEntriesFrom(*sourceRoot.GetTable(), 1, shift));
        // After the push the template holds entries from two separate copies, one made in it and
        // one made in the instance. Memory shared by the entries of one copy must then be released
        // with the table that holds them now, not with the one they were made in.
        ASSERT_TRUE(instanceRoot.GetTable()->PushToTemplate());
        // Copying a handle does not copy the table, so held refers to the table that is to
        // survive. The other one is destroyed next, and the loop makes both orders happen.
        KrzPropertyRef held = instanceFirst ? templateRoot : instanceRoot;
        (instanceFirst ? instanceRoot : templateRoot).Destroy();
        for (const std::int32_t id : ids) EXPECT_TRUE(ReadsAsSource(held.GetTable(), shift, sourceRoot.GetTable(), id));
        EXPECT_EQ(ReadDouble(held.GetTable(), optionIds[1] + offset), 1.5);
        // An instance that outlives its template takes names and types over, not enum texts,
        // labels or limits.
        if (instanceFirst) {
            EXPECT_STREQ(held.GetTable()->GetEnumValue(optionIds[2] + offset, 1), "Exact");
        } else {
            EXPECT_EQ(held.GetTable()->GetEnumCount(optionIds[2] + offset), 0);
            EXPECT_STREQ(held.GetTable()->GetLabel(optionIds[2] + offset), "");
            EXPECT_EQ(held.GetTable()->GetType(optionIds[2] + offset), KrzTypeCode::Enum);
            EXPECT_FALSE(held.GetTable()->HasLimit(optionIds[1] + offset, 0));
        }
        held.Destroy();
    }
    optionsRoot.Destroy();
    sourceRoot.Destroy();
}

namespace {

// A long text and some bytes, and different ones of each: values that need memory of their own.
struct ValueObjects {
    // The members are initialised in the order they are declared, so bytes must stand before the
    // two blobs built from it. otherBlob starts one byte later and is shorter, which makes it
    // differ in length as well as in content.
    KrzString text{"a text long enough to need a buffer of its own"};
    KrzString otherText{"another text, also long enough for a buffer"};
    unsigned char bytes[6] = {1, 2, 3, 4, 5, 6};
    KrzBlob blob{bytes, 6};
    KrzBlob otherBlob{bytes + 1, 5};
    const char* names[2] = {"Text", "Bytes"};
    KrzTypeCode codes[2] = {KrzTypeCode::KString, KrzTypeCode::Blob};
    // These arrays point to members of the same object. A copied ValueObjects would still point
    // into the original, so the struct is passed by reference throughout.
    const void* values[2] = {&text, &blob};
    const void* others[2] = {&otherText, &otherBlob};
};

// A missing value counts as a failure, so callers that allow one must test for null first. The
// last argument chooses which of the two values is expected, and the runs below pass their success
// flag there to say "new value if it worked, old one if not".
bool HoldsValue(const KrzPropertyValue* held, const ValueObjects& v, int i, bool other = false)
{
    return held && KrzTypeCompare(held->GetValue(), other ? v.others[i] : v.values[i], v.codes[i]);
}

// Made while no allocation fails: a template "Thing" holding the values as "Text" and "Bytes",
// a table "Other" holding the other values under the same names, and a compound type with the
// same two members whose defaults are the values.
struct ValueObjectFamily {
    KrzPropertyRef thing;
    KrzPropertyRef other;
    KrzPropertyRef memberType;
    std::int32_t ids[2] = {-1, -1};
    std::int32_t otherIds[2] = {-1, -1};

    // The pause keeps the setup out of the failing allocations. This matters when a family is
    // built inside a run, as the run that destroys its template first does. A half-built family
    // would make the results of the run meaningless.
    explicit ValueObjectFamily(const ValueObjects& v)
    {
        krztest::KrzAllocFailurePause pause;
        thing = KrzPropertyTable::CreateNamed("Thing", KrzTypeCode::None);
        other = KrzPropertyTable::CreateNamed("Other", KrzTypeCode::None);
        memberType = KrzPropertyTable::CreateNamed("MemberType", KrzTypeCode::None);
        for (int i = 0; i < 2; ++i) {
            ids[i] = thing.GetTable()->CreateProperty(0, v.names[i], v.codes[i]);
            EXPECT_TRUE(thing.GetTable()->SetValue(ids[i], v.values[i], v.codes[i], false));
            otherIds[i] = other.GetTable()->CreateProperty(0, v.names[i], v.codes[i]);
            EXPECT_TRUE(other.GetTable()->SetValue(otherIds[i], v.others[i], v.codes[i], false));
            const std::int32_t member = memberType.GetTable()->CreateProperty(0, v.names[i], v.codes[i]);
            EXPECT_TRUE(memberType.GetTable()->SetValue(member, v.values[i], v.codes[i], false));
        }
        // The template's list of instances is made once, here, not by the first operation tried.
        KrzPropertyTable::CreateInstance(thing).Destroy();
    }
    ~ValueObjectFamily()
    {
        // One run destroys thing itself, so its handle may be invalid here. The other two tables
        // are not touched by the runs.
        if (thing.IsValid()) thing.Destroy();
        other.Destroy();
        memberType.Destroy();
    }
    // A copy would hold the same handles, and both destructors would then destroy the same tables.
    ValueObjectFamily(const ValueObjectFamily&) = delete;
    ValueObjectFamily& operator=(const ValueObjectFamily&) = delete;

    // Creating the table is paused, so that a failing allocation hits the operation under test and
    // not its preparation. Without a template handle the result is an empty table, otherwise an
    // instance.
    static KrzPropertyRef NewTable(const KrzPropertyRef& templateRoot = KrzPropertyRef())
    {
        krztest::KrzAllocFailurePause pause;
        return templateRoot.IsValid() ? KrzPropertyTable::CreateInstance(templateRoot) : KrzPropertyTable::CreateEmpty();
    }
};

using ValueObjectRun = void (*)(const ValueObjects& v, const ValueObjectFamily& family, int i);

// Create may return null when memory is short, and that is accepted. What is not accepted is a
// value object that exists but does not hold the full text or bytes. Destroy is called in both
// cases, so it is also given null.
void MakeValue(const ValueObjects& v, const ValueObjectFamily&, int i)
{
    KrzPropertyValue* made = KrzPropertyValue::Create(v.values[i], v.codes[i]);
    if (made) {
        EXPECT_TRUE(HoldsValue(made, v, i));
    }
    KrzPropertyValue::Destroy(made);
}

void CloneValue(const ValueObjects& v, const ValueObjectFamily& family, int i)
{
    KrzPropertyValue* clone = family.thing.GetTable()->FindValue(family.ids[i])->Clone();
    if (clone) {
        EXPECT_TRUE(HoldsValue(clone, v, i));
    }
    KrzPropertyValue::Destroy(clone);
}

// The value object is placed in a local buffer whose size is passed along. It was not allocated,
// so it is taken apart by hand: first the value it holds, then the object itself. Destroy is for
// objects made by Create or Clone.
void MakeValueInCallerMemory(const ValueObjects& v, const ValueObjectFamily&, int i)
{
    alignas(16) unsigned char room[sizeof(KrzPropertyValue)];
    KrzPropertyValue* made = KrzPropertyValue::CreateIn(room, sizeof room, v.values[i], v.codes[i]);
    if (!made) return;
    EXPECT_TRUE(HoldsValue(made, v, i));
    made->DestroyValue();
    made->~KrzPropertyValue();
}

// A member whose default cannot be copied makes the whole creation fail. The id limit of 1 shows
// that the "Member" property itself was taken back too and not left without its children.
void CreateWithMemberDefaults(const ValueObjects& v, const ValueObjectFamily& family, int i)
{
    KrzPropertyRef root = ValueObjectFamily::NewTable();
    KrzPropertyTable* table = root.GetTable();
    const std::int32_t member = table->CreateProperty(0, "Member", family.memberType.GetTable());
    if (member != -1) {
        EXPECT_TRUE(HoldsValue(table->FindValue(table->FindChild(member, v.names[i], nullptr, true)), v, i));
    } else {
        EXPECT_EQ(table->GetIdLimit(), 1);
    }
    root.Destroy();
}

// If the inherited value cannot be copied, the property must stay inherited. The effective value
// is the same either way, so the inheritance state is what tells the two outcomes apart.
void MakeValueOwn(const ValueObjects& v, const ValueObjectFamily& family, int i)
{
    KrzPropertyRef instance = ValueObjectFamily::NewTable(family.thing);
    const std::int32_t id = family.ids[i];
    const bool own = instance.GetTable()->SetValueInheritance(id, 0);
    EXPECT_EQ(instance.GetTable()->GetValueInheritance(id, false), own ? 0 : 1);
    EXPECT_TRUE(HoldsValue(instance.GetTable()->FindValue(id), v, i));
    instance.Destroy();
}

// A refused write must leave the property inheriting. The flag written therefore decides both the
// expected inheritance state and which of the two values is expected.
void WriteOtherValue(const ValueObjects& v, const ValueObjectFamily& family, int i)
{
    KrzPropertyRef instance = ValueObjectFamily::NewTable(family.thing);
    const std::int32_t id = family.ids[i];
    const bool written = instance.GetTable()->SetValue(id, v.others[i], v.codes[i], true);
    EXPECT_EQ(instance.GetTable()->GetValueInheritance(id, false), written ? 0 : 1);
    EXPECT_TRUE(HoldsValue(instance.GetTable()->FindValue(id), v, i, written));
    instance.Destroy();
}

// A write over a value the table holds itself: the old value stays whole when the new one
// cannot be had.
void OverwriteOwnValue(const ValueObjects& v, const ValueObjectFamily& family, int i)
{
    KrzPropertyRef instance = ValueObjectFamily::NewTable(family.thing);
    const std::int32_t id = family.ids[i];
    {
        krztest::KrzAllocFailurePause pause;
        EXPECT_TRUE(instance.GetTable()->SetValue(id, v.others[i], v.codes[i], true));
    }
    // The new value equals the template's. With the check on, this write would drop the own value
    // instead of replacing it, and no copy would be made. With the check off the own value is
    // really overwritten, so the inheritance state stays 0 whether or not it succeeds.
    const bool written = instance.GetTable()->SetValue(id, v.values[i], v.codes[i], false);
    EXPECT_EQ(instance.GetTable()->GetValueInheritance(id, false), 0);
    EXPECT_TRUE(HoldsValue(instance.GetTable()->FindValue(id), v, i, !written));
    instance.Destroy();
}

// The same rule as for a table's own value, applied to a value object that belongs to no table.
// The old value is made during a pause, since the run is about replacing it.
void SetHeldValue(const ValueObjects& v, const ValueObjectFamily&, int i)
{
    KrzPropertyValue* held = nullptr;
    {
        krztest::KrzAllocFailurePause pause;
        held = KrzPropertyValue::Create(v.others[i], v.codes[i]);
    }
    ASSERT_NE(held, nullptr);
    const bool written = held->Set(v.values[i], v.codes[i]);
    EXPECT_TRUE(HoldsValue(held, v, i, !written));
    KrzPropertyValue::Destroy(held);
}

// The source lies in an unrelated table with ids of its own, so the two properties match in type
// and not in id. If the copy fails, the target still shows the value it inherits.
void CopyOtherProperty(const ValueObjects& v, const ValueObjectFamily& family, int i)
{
    KrzPropertyRef instance = ValueObjectFamily::NewTable(family.thing);
    KrzProperty target(KrzPropertyRef(instance.GetTable(), family.ids[i]));
    const bool copied = target.CopyValue(KrzProperty(KrzPropertyRef(family.other.GetTable(), family.otherIds[i])));
    EXPECT_TRUE(HoldsValue(instance.GetTable()->FindValue(family.ids[i]), v, i, copied));
    instance.Destroy();
}

// The room to read into is made during a pause, so the failing allocation falls into GetValue
// itself. If GetValue reports success, the text or blob received must be complete, and if it
// reports failure, nothing is said about the contents. The room is released in both cases.
void ReadValue(const ValueObjects& v, const ValueObjectFamily& family, int i)
{
    void* read = nullptr;
    {
        krztest::KrzAllocFailurePause pause;
        read = KrzTypeAllocate(v.codes[i]);
    }
    if (family.thing.GetTable()->GetValue(family.ids[i], read, v.codes[i])) {
        EXPECT_TRUE(KrzTypeCompare(read, v.values[i], v.codes[i]));
    }
    KrzTypeDeallocate(v.codes[i], read);
}

// The table is empty, so a failed copy must bring the id limit back to 1. A text without its
// characters inside an otherwise finished copy would be caught by the value check.
void CopyIntoPartBlock(const ValueObjects& v, const ValueObjectFamily& family, int i)
{
    KrzPropertyRef root = ValueObjectFamily::NewTable();
    std::int32_t offset = -1;
    if (root.GetTable()->CopyEntriesFrom(*family.thing.GetTable(), 1, offset)) {
        EXPECT_TRUE(HoldsValue(root.GetTable()->FindValue(family.ids[i] + offset), v, i));
    } else {
        EXPECT_EQ(root.GetTable()->GetIdLimit(), 1);
    }
    root.Destroy();
}

// The instance takes copies of what it read through its template; one that cannot be made leaves
// it without that value rather than with an empty one.
void DestroyTemplateFirst(const ValueObjects& v, const ValueObjectFamily&, int i)
{
    // This run needs a family it may destroy. The one passed in is shared by the other runs, and
    // they still need its template.
    ValueObjectFamily own(v);
    KrzPropertyRef instance = ValueObjectFamily::NewTable(own.thing);
    own.thing.Destroy();
    if (const KrzPropertyValue* held = instance.GetTable()->FindValue(own.ids[i])) {
        EXPECT_TRUE(HoldsValue(held, v, i));
    }
    instance.Destroy();
}

// A limit written over: the old one stays whole when the new one cannot be had.
void OverwriteLimit(const ValueObjects& v, const ValueObjectFamily&, int i)
{
    KrzPropertyRef root = ValueObjectFamily::NewTable();
    KrzPropertyTable* table = root.GetTable();
    std::int32_t id = -1;
    void* read = nullptr;
    {
        krztest::KrzAllocFailurePause pause;
        id = table->CreateProperty(0, v.names[i], v.codes[i]);
        // The first limit is set during a pause, so it is certain to be there when the second
        // write is tried. The run can then tell a failed write that kept the old limit from one
        // that lost it.
        EXPECT_TRUE(table->SetLimit(id, 2, v.others[i], v.codes[i]));
        read = KrzTypeAllocate(v.codes[i]);
    }
    const bool written = table->SetLimit(id, 2, v.values[i], v.codes[i]);
    {
        // Reading a text or blob limit makes a copy and needs memory itself. The pause makes sure
        // that a failure seen here comes from the write and not from reading the result.
        krztest::KrzAllocFailurePause pause;
        EXPECT_TRUE(table->GetLimit(id, 2, read, v.codes[i]));
    }
    EXPECT_TRUE(KrzTypeCompare(read, written ? v.values[i] : v.others[i], v.codes[i]));
    KrzTypeDeallocate(v.codes[i], read);
    root.Destroy();
}

} // namespace

// A text or blob whose bytes cannot be had is never made, cloned or copied as an empty value that
// claims success: each operation either holds the full value afterwards or reports the failure and
// leaves what was there.
TEST_F(PropertyTest, ValueObjectsShortOfMemoryAreWholeOrFail)
{
    // The names used by the runs are put into the pool first. Otherwise the first run to use a
    // name would make allocations that later runs do not.
    for (const char* name : {"", "Thing", "Other", "MemberType", "Text", "Bytes", "Member"}) KrzNamePool::Intern(name);
    const ValueObjects v;
    const ValueObjectFamily family(v);
    const struct {
        const char* name;
        ValueObjectRun run;
    } rows[] = {
        {"make", MakeValue},
        {"clone", CloneValue},
        {"make in caller memory", MakeValueInCallerMemory},
        {"create with member defaults", CreateWithMemberDefaults},
        {"make own", MakeValueOwn},
        {"write", WriteOtherValue},
        {"overwrite an own value", OverwriteOwnValue},
        {"set a held value", SetHeldValue},
        {"copy another property", CopyOtherProperty},
        {"read", ReadValue},
        {"copy into a part block", CopyIntoPartBlock},
        {"destroy the template first", DestroyTemplateFirst},
        {"overwrite a limit", OverwriteLimit},
    };
    // Each of the 13 operations runs for the text and for the blob, which makes 26 combinations,
    // and the trace names the one that failed. A new operation needs a function with the same
    // three parameters and a row above. It must tidy up after itself in each outcome, because the
    // balance is checked after the failing runs.
    for (const auto& row : rows) {
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(std::string(row.name) + " " + v.names[i]);
            {
                // With memory there, every operation succeeds with the full value.
                krztest::KrzTestAllocGuard guard;
                row.run(v, family, i);
            }
            const krztest::KrzFailEachResult result =
                krztest::KrzFailEachAllocation([&](int) { row.run(v, family, i); });
            EXPECT_TRUE(result.completed);
            EXPECT_TRUE(result.balanced);
        }
    }
}
