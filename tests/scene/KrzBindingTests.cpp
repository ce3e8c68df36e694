// Shading implementations, binding tables and entries, entry views, binding operators and the
// built-in binding functions.
#include "KrzSceneTestSupport.h"

#include "foundation/KrzDistance.h"
#include "foundation/KrzSceneUnit.h"
#include "foundation/math/KrzAxisConvention.h"
#include "io/KrzSymbolRegistry.h"
#include "objects/KrzDataType.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzGlobalSettings.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"

#include <cmath>
#include <cstring>
#include <limits>

using namespace krzsdk;

namespace {

using Built = KrzBuiltInDataType;

// Operand entries and FindProperty find a property by its exact, case-sensitive name, so the name
// given here must equal the source text that a test later hands to AddOperand.
KrzProperty AddProperty(KrzObject* object, Built type, const char* name)
{
    return KrzProperty::Create(object, KrzGetBuiltInDataType(type), name, "", true);
}

// An entry whose destination names an operand and whose source reads `source` of kind `kind`.
void AddOperand(KrzBindingTableBase* table, const char* operand, const char* kind, const char* source)
{
    // Only the source side gets a kind, through the `true` below. The destination keeps the
    // unknown kind that fresh entries carry, and the operators here still find their operands,
    // because they match the destination by its text.
    KrzBindingRecord& entry = table->AddEntry();
    entry.SetDestination(operand);
    entry.SetSource(source);
    entry.SetEntryType(kind, true);
}

// Gives each test a fresh implementation and a fresh object. The implementation makes the
// operators, so entries that name another operator or a constant can be resolved through it. The
// object holds the properties and is what the operators are evaluated against.
class BindingTest : public krztest::SceneTest {
protected:
    void SetUp() override
    {
        // The base set-up has to run first, since the Create calls below need the manager it
        // provides.
        SceneTest::SetUp();
        implementation = KrzImplementation::Create(manager, "impl");
        object = KrzObject::Create(manager, "object");
        ASSERT_NE(implementation, nullptr);
        ASSERT_NE(object, nullptr);
    }

    // The target text becomes the operator's TargetName, which a "KrzOperatorEntry" in another
    // operator refers to. An unknown function text is accepted here and shows up only as a failed
    // evaluation.
    KrzBindingOperator* Operator(const char* target, const char* function)
    {
        return implementation->CreateOperator(target, function);
    }

    // Returns the property so that a test can change its value between evaluations or read what an
    // inverse wrote back.
    KrzProperty Float(const char* name, float value)
    {
        KrzProperty property = AddProperty(object, Built::Float, name);
        property.SetFloat(value);
        return property;
    }

    // Evaluates and checks that a false result leaves nothing behind.
    bool Run(KrzBindingOperator* op, KrzTypeCode& type, void*& value)
    {
        // Both outputs start with junk, Byte and the address 1, so a failing Evaluate that left
        // them untouched would be caught by the two expectations below.
        type = KrzTypeCode::Byte;
        value = reinterpret_cast<void*>(1);
        const bool ok = op->Evaluate(object, &type, &value);
        if (!ok) {
            EXPECT_EQ(type, KrzTypeCode::None);
            EXPECT_EQ(value, nullptr);
        }
        // After a true result the caller owns the value and must hand it to
        // KrzBindingOperator::FreeValue together with the returned type. After a false result
        // there is nothing to free.
        return ok;
    }

    // Evaluates, checks that the result is a Float, copies it out and releases the storage, so
    // callers deal with a plain number and own nothing.
    float RunFloat(KrzBindingOperator* op)
    {
        KrzTypeCode type;
        void* value;
        if (!Run(op, type, value)) {
            ADD_FAILURE() << "evaluation failed";
            // NaN compares unequal to every number, so a caller's own EXPECT_EQ fails as well and
            // no expected value can match by accident.
            return std::numeric_limits<float>::quiet_NaN();
        }
        EXPECT_EQ(type, KrzTypeCode::Float);
        // Copied before the release, because the pointer must not be read once FreeValue has run.
        const float result = *static_cast<float*>(value);
        KrzBindingOperator::FreeValue(type, value);
        return result;
    }

    // Integer counterpart of RunFloat, with the same copy-then-free order.
    std::int32_t RunInt(KrzBindingOperator* op)
    {
        KrzTypeCode type;
        void* value;
        if (!Run(op, type, value)) {
            ADD_FAILURE() << "evaluation failed";
            // No caller expects -1, so a failed evaluation cannot pass for a correct result.
            return -1;
        }
        EXPECT_EQ(type, KrzTypeCode::Integer);
        const std::int32_t result = *static_cast<std::int32_t*>(value);
        KrzBindingOperator::FreeValue(type, value);
        return result;
    }

    // Goes through Run, so a failure is also checked for cleared outputs. An unexpected success
    // still releases its value before false is returned.
    bool Fails(KrzBindingOperator* op)
    {
        KrzTypeCode type;
        void* value;
        const bool ok = Run(op, type, value);
        if (ok) KrzBindingOperator::FreeValue(type, value);
        return !ok;
    }

    KrzImplementation* implementation = nullptr;
    KrzObject* object = nullptr;
};

// ---- Implementations and tables ----

TEST_F(BindingTest, ImplementationDeclaresItsSettingsAndAnUnflaggedConstantsCompound)
{
    EXPECT_STREQ(implementation->ShaderLanguage.GetString(), "MentalRaySL");
    EXPECT_STREQ(implementation->RenderAPI.GetString(), "MentalRay");
    EXPECT_STREQ(implementation->ShaderLanguageVersion.GetString(), "");
    EXPECT_STREQ(implementation->RootBindingName.GetString(), "");
    // Flag 0x1 is set on this property but, as checked further down, not on the constants
    // compound.
    EXPECT_TRUE(implementation->RenderAPIVersion.GetFlag(0x1));
    const KrzProperty constants = implementation->GetConstants();
    ASSERT_TRUE(constants.IsValid());
    EXPECT_STREQ(KrzDataType(constants.GetPropertyDataType()).GetName(), "Compound");
    EXPECT_FALSE(constants.GetFlag(0x1));
    // The base table class cannot be created on its own: Create answers null, and tables come from
    // derived classes such as KrzBindingTable.
    EXPECT_EQ(KrzBindingTableBase::Create(manager, "base"), nullptr);
}

TEST_F(BindingTest, TablesAndOperatorsTakeTheirNumbersFromSeparateCounters)
{
    // The counters are shared between implementations and have moved on by an unknown amount in
    // earlier tests, so the test records where they stand and compares against that instead of
    // assuming zero.
    const std::int32_t n = KrzImplementation::PeekTableCounter();
    const std::int32_t m = KrzImplementation::PeekOperatorCounter();
    KrzBindingTable* root = implementation->CreateTable("root", "surface");
    ASSERT_NE(root, nullptr);
    // The name is the target, a blank and the counter value before the call: with n = 5 this table
    // is "root 5" and the next one "x 6". TargetName keeps the bare text, and lookups use that.
    EXPECT_STREQ(root->GetName(), (KrzString("root ") + KrzString(static_cast<int>(n))).Text());
    EXPECT_STREQ(root->TargetName.GetString(), "root");
    EXPECT_STREQ(root->TargetType.GetString(), "surface");

    // A second implementation shows that the table number goes on from n and does not start again
    // for each implementation.
    KrzImplementation* other = KrzImplementation::Create(manager, "other");
    KrzBindingTable* next = other->CreateTable("x", "");
    EXPECT_STREQ(next->GetName(), (KrzString("x ") + KrzString(static_cast<int>(n + 1))).Text());

    KrzBindingOperator* op = implementation->CreateOperator("op", "AddOp");
    ASSERT_NE(op, nullptr);
    EXPECT_STREQ(op->GetName(), (KrzString("op ") + KrzString(static_cast<int>(m))).Text());
    EXPECT_STREQ(op->FunctionName.GetString(), "AddOp");
    EXPECT_STREQ(op->TargetName.GetString(), "op");
    // Two tables were made across both implementations and one operator, so the table counter
    // moved by 2 and the operator counter by 1. Had they shared one counter, both differences
    // would be wrong.
    EXPECT_EQ(KrzImplementation::PeekTableCounter(), n + 2);
    EXPECT_EQ(KrzImplementation::PeekOperatorCounter(), m + 1);

    // These counts cover just this implementation's own members, so the table made in `other` is
    // left out although it used up a number.
    EXPECT_EQ(implementation->GetTableCount(), 1);
    EXPECT_EQ(implementation->GetOperatorCount(), 1);
    EXPECT_EQ(implementation->GetTable(0), root);
    // One past the end and a negative index both give null, so callers can probe without checking
    // the count first.
    EXPECT_EQ(implementation->GetTable(1), nullptr);
    EXPECT_EQ(implementation->GetTable(-1), nullptr);
    EXPECT_EQ(implementation->FindOperatorByTargetName("op"), op);
}

TEST_F(BindingTest, ADocumentsImplementationMakesMemberTablesButNeverMemberOperators)
{
    KrzDocument* document = KrzDocument::Create(manager, "doc");
    // The cast passes the document as a plain object, which makes the new implementation a member
    // of the document. The tables it creates inherit that membership.
    KrzImplementation* inside = KrzImplementation::Create(static_cast<KrzObject*>(document), "inside");
    ASSERT_EQ(inside->GetDocument(), document);
    KrzBindingTable* table = inside->CreateTable("t", "");
    KrzBindingOperator* op = inside->CreateOperator("o", "AssignOp");
    EXPECT_EQ(table->GetDocument(), document);
    // Operators stay outside the document even when their implementation is inside it, so code
    // that walks a document's members will not meet them there.
    EXPECT_EQ(op->GetDocument(), nullptr);
    EXPECT_EQ(implementation->CreateTable("t", "")->GetDocument(), nullptr);
}

TEST_F(BindingTest, LookupsCompareWholeTextsCaseSensitively)
{
    KrzBindingTable* root = implementation->CreateTable("root", "kind");
    implementation->CreateTable("rootx", "kindy");
    // The misses change the case, drop the last letter or add a trailing blank, so a lookup that
    // folded case, matched prefixes or trimmed its input would be caught.
    for (const char* miss : {"Root", "roo", "root ", "ROOT"}) {
        EXPECT_EQ(implementation->FindTableByTargetName(miss), nullptr) << miss;
        EXPECT_EQ(implementation->FindTableByTargetType(miss), nullptr) << miss;
    }
    EXPECT_EQ(implementation->FindTableByTargetName("root"), root);
    EXPECT_EQ(implementation->FindTableByTargetType("kind"), root);

    KrzBindingRecord& entry = root->AddEntry();
    // The bar has no special meaning in an entry lookup, where the whole text is compared. It
    // separates path parts only when a property entry is evaluated, as in "Group|Inner".
    entry.SetSource("a|b");
    entry.SetDestination("out");
    EXPECT_EQ(root->FindEntryBySource("a|b"), &entry);
    EXPECT_EQ(root->FindEntryBySource("A|b"), nullptr);
    EXPECT_EQ(root->FindEntryByDestination("out"), &entry);
    EXPECT_EQ(root->FindEntryByDestination("ou"), nullptr);
}

TEST_F(BindingTest, RootBindingTableFollowsRootBindingName)
{
    // With no tables there is no root, and null is the answer.
    EXPECT_EQ(implementation->GetRootBindingTable(), nullptr);
    KrzBindingTable* unnamed = implementation->CreateTable("", "");
    EXPECT_EQ(implementation->GetRootBindingTable(), unnamed);
    KrzBindingTable* main = implementation->CreateTable("main", "");
    // The root is looked up from the current name at each call, so changing RootBindingName takes
    // effect at once, with no table being told about it.
    implementation->RootBindingName.SetString(KrzString("main"));
    EXPECT_EQ(implementation->GetRootBindingTable(), main);
    implementation->RootBindingName.SetString(KrzString("Main"));
    // A name that differs in case matches no table, and there is no fallback to the first table or
    // to the earlier root.
    EXPECT_EQ(implementation->GetRootBindingTable(), nullptr);
}

// ---- Entries and views ----

TEST_F(BindingTest, FreshEntriesAndTheirViews)
{
    // This table is made directly from the manager. Entries and views work on it without an
    // implementation.
    KrzBindingTable* table = KrzBindingTable::Create(manager, "table");
    KrzBindingRecord& entry = table->AddEntry();
    EXPECT_STREQ(entry.GetSource(), "");
    EXPECT_STREQ(entry.GetDestination(), "");
    EXPECT_STREQ(entry.GetEntryType(true), "KrzUnknownEntry");
    EXPECT_STREQ(entry.GetEntryType(false), "KrzUnknownEntry");
    EXPECT_EQ(entry.GetUserData(), 0u);
    EXPECT_EQ(table->GetEntryCount(), 1u);

    // A typed view with the create flag stamps only its side.
    KrzPropertyEntryView property(&entry, true, true);
    // The second constructor argument picks the side, true for source, and the third asks for
    // stamping. The destination kind must survive, since both sides share one record.
    EXPECT_STREQ(entry.GetEntryType(true), "KrzPropertyEntry");
    EXPECT_STREQ(entry.GetEntryType(false), "KrzUnknownEntry");
    // The property name has no storage of its own: the view writes it straight into the text of
    // its side, here the source.
    property.SetPropertyName("Lcl Translation");
    EXPECT_STREQ(entry.GetSource(), "Lcl Translation");
    EXPECT_STREQ(property.GetPropertyName(), "Lcl Translation");

    // Without the create flag a view only looks; over another kind it reads "" and ignores writes.
    entry.SetEntryType("KrzOperatorEntry", false);
    entry.SetDestination("other");
    KrzConstantEntryView constant(&entry, false, false);
    EXPECT_FALSE(constant.IsOfMyType());
    EXPECT_STREQ(constant.GetConstantName(), "");
    // The destination holds the operator kind, so this constant view refuses the write. Otherwise
    // a view of the wrong kind could overwrite text that means something else.
    constant.SetConstantName("changed");
    EXPECT_STREQ(entry.GetDestination(), "other");
    EXPECT_STREQ(entry.GetEntryType(false), "KrzOperatorEntry");
    // A view whose kind matches reads the same destination text without having stamped anything.
    KrzOperatorEntryView op(&entry, false, false);
    EXPECT_STREQ(op.GetOperatorName(), "other");

    // A base view with the create flag writes the unknown kind back.
    KrzBindingEntryView base(&entry, false, true);
    // Stamping with the base view therefore loses the operator kind set above, so the create flag
    // must not be used merely to inspect an entry.
    EXPECT_STREQ(entry.GetEntryType(false), "KrzUnknownEntry");
    EXPECT_STREQ(base.GetEntryTypeName(), "KrzUnknownEntry");

    // A view on no record is allowed: the queries answer false or an empty text, and the setter
    // does nothing, even with the create flag set.
    KrzPropertyEntryView none(nullptr, true, true);
    EXPECT_FALSE(none.IsOfMyType());
    EXPECT_FALSE(none.SetAsMyType());
    EXPECT_STREQ(none.GetPropertyName(), "");
    none.SetPropertyName("ignored");
}

// The semantic view has the same side and stamp flags as the typed views above, but its text
// setter follows a different rule, checked in the middle of this test.
TEST_F(BindingTest, SemanticViewStampsOnlyItsSideAndWritesItsText)
{
    KrzBindingTable* table = KrzBindingTable::Create(manager, "table");
    KrzBindingRecord& entry = table->AddEntry();
    {
        // Without the set-type flag nothing is stamped.
        KrzSemanticEntryView look(&entry, false, false);
        EXPECT_FALSE(look.IsOwnType());
        EXPECT_STREQ(entry.GetEntryType(true), "KrzUnknownEntry");
        EXPECT_STREQ(entry.GetEntryType(false), "KrzUnknownEntry");
    }
    KrzSemanticEntryView destination(&entry, false, true);
    EXPECT_STREQ(destination.GetTypeName(), "KrzSemanticEntry");
    EXPECT_TRUE(destination.IsOwnType());
    EXPECT_STREQ(entry.GetEntryType(false), "KrzSemanticEntry");
    EXPECT_STREQ(entry.GetEntryType(true), "KrzUnknownEntry");

    entry.SetSource("kept");
    entry.SetDestination("old");
    KrzSemanticEntryView source(&entry, true, false);
    // The source side is still of the unknown kind, yet the text is written. Unlike
    // KrzConstantEntryView, this setter does not ask for a matching kind, and it does not stamp
    // one either.
    source.SetEntryText("TEXCOORD0");
    EXPECT_STREQ(entry.GetSource(), "TEXCOORD0");
    EXPECT_STREQ(entry.GetDestination(), "old");
    EXPECT_STREQ(entry.GetEntryType(true), "KrzUnknownEntry");

    // A view on no record writes nothing and answers false.
    KrzSemanticEntryView none(nullptr, false, true);
    EXPECT_FALSE(none.IsOwnType());
    EXPECT_FALSE(none.SetOwnType());
    none.SetEntryText("dropped");
}

TEST_F(BindingTest, EntryReadsPastTheCountTouchNoEntry)
{
    KrzBindingTable* table = KrzBindingTable::Create(manager, "table");
    table->AddEntry().SetSource("first");
    EXPECT_EQ(table->GetEntryOrNull(1), nullptr);
    // The largest 64-bit index is what a -1 turns into when converted, so this catches an index
    // check that is done in signed numbers or that overflows.
    EXPECT_EQ(table->GetEntryOrNull(~std::uint64_t{0}), nullptr);
    // GetEntry returns a reference and so cannot answer null. Past the count it yields an entry
    // that is not part of the table; use GetEntryOrNull to tell the two cases apart.
    KrzBindingRecord& past = table->GetEntry(5);
    EXPECT_STREQ(past.GetSource(), "");
    // Writing to that entry is harmless to the table but is lost: the count stays 1, the first
    // entry keeps its text, and a later read past the end does not show the scribble.
    past.SetSource("scribble");
    EXPECT_EQ(table->GetEntryCount(), 1u);
    EXPECT_STREQ(table->GetEntry(0).GetSource(), "first");
    EXPECT_STREQ(table->GetEntry(7).GetSource(), "");
}

TEST_F(BindingTest, CopyReplacesEntriesAndZeroesUserData)
{
    KrzBindingTable* source = KrzBindingTable::Create(manager, "source");
    KrzBindingTable* target = KrzBindingTable::Create(manager, "target");
    // Gives the three entries sources "0", "1" and "2" and user data 42, 43 and 44, so a swapped
    // or dropped entry would show.
    for (int i = 0; i < 3; ++i) {
        KrzBindingRecord& entry = source->AddEntry();
        entry.SetSource(KrzString(i));
        entry.SetDestination("d");
        entry.SetEntryType("KrzPropertyEntry", true);
        entry.SetEntryType("KrzSemanticEntry", false);
        entry.SetUserData(42 + i);
    }
    // This entry must vanish: Copy replaces the target's entries and does not append, so the count
    // afterwards is 3 and not 4.
    target->AddEntry().SetSource("old");
    target->Copy(*source);
    ASSERT_EQ(target->GetEntryCount(), 3u);
    for (int i = 0; i < 3; ++i) {
        const KrzBindingRecord& entry = target->GetEntry(i);
        EXPECT_STREQ(entry.GetSource(), KrzString(i).Text());
        EXPECT_STREQ(entry.GetDestination(), "d");
        EXPECT_STREQ(entry.GetEntryType(true), "KrzPropertyEntry");
        EXPECT_STREQ(entry.GetEntryType(false), "KrzSemanticEntry");
        // User data belongs to the entry it was set on. The copy starts at 0 while the source
        // keeps its 42 to 44.
        EXPECT_EQ(entry.GetUserData(), 0u);
        EXPECT_EQ(source->GetEntry(i).GetUserData(), static_cast<std::uint64_t>(42 + i));
    }

    KrzBindingOperator* op = KrzBindingOperator::Create(manager, "op");
    op->AddEntry().SetSource("mine");
    // Copying from a table into an operator leaves the operator's own entries alone, in contrast
    // to the table-to-table copy above.
    op->Copy(*source);
    ASSERT_EQ(op->GetEntryCount(), 1u);
    EXPECT_STREQ(op->GetEntry(0).GetSource(), "mine");

    // A clone copies the entries too.
    auto* clone = static_cast<KrzBindingTable*>(source->Clone(0));
    // The cast is unchecked and relies on a clone having the class of its original.
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetEntryCount(), 3u);
}

// ---- Operators ----

TEST_F(BindingTest, ArithmeticOnPropertyOperands)
{
    Float("a", 2.5f);
    Float("b", 4.0f);
    struct Case {
        const char* function;
        float expected;
    };
    // The first three results are exact in binary floating point, for instance 2.5 - 4 = -1.5, so
    // they can be compared with EXPECT_EQ. The power is computed as exp(y * log(x)) in double and
    // then narrowed, because pow could round differently in the last place.
    const Case cases[] = {
        {"AddOp", 6.5f}, {"SubstractOp", -1.5f}, {"MultiplyOp", 10.0f},
        {"PowerOp", static_cast<float>(std::exp(4.0 * std::log(2.5)))},
    };
    for (const Case& c : cases) {
        KrzBindingOperator* op = Operator(c.function, c.function);
        AddOperand(op, "X", "KrzPropertyEntry", "a");
        AddOperand(op, "Y", "KrzPropertyEntry", "b");
        EXPECT_EQ(RunFloat(op), c.expected) << c.function;
    }
    // Only the registered spelling names the subtraction.
    for (const char* name : {"SubtractOp", "substractOp", "SubstractOp ", ""}) {
        EXPECT_EQ(KrzBindingFunctionRegistry::Find(name), nullptr) << name;
        // Creating an operator under an unregistered name succeeds. The name is not checked until
        // evaluation, which then fails.
        KrzBindingOperator* op = Operator("misspelt", name);
        AddOperand(op, "X", "KrzPropertyEntry", "a");
        AddOperand(op, "Y", "KrzPropertyEntry", "b");
        EXPECT_TRUE(Fails(op)) << name;
    }
}

TEST_F(BindingTest, OperandsReadThroughPropertyOperatorAndConstantEntries)
{
    AddProperty(object, Built::Compound, "Group");
    // The property is nested in the compound, so an entry reaches it by the path "Group|Inner" and
    // not by "Inner" alone.
    KrzProperty nested = KrzProperty::CreateOnPage(object->FindProperty("Group"), KrzGetBuiltInDataType(Built::Number),
                                                   "Inner", "", true);
    nested.SetDouble(3.0);
    // Constants live under the implementation's constants compound and not on the evaluated
    // object, so every evaluation through this implementation sees the same value.
    KrzProperty constant = KrzProperty::CreateOnPage(implementation->GetConstants(),
                                                     KrzGetBuiltInDataType(Built::Integer), "Two", "", true);
    constant.SetInt(2);

    // Worked through: inner is Inner * Two = 3 * 2 = 6, and outer adds Two again, 6 + 2 = 8. The
    // operands are a double, an integer and another operator's float, and each is converted to
    // float.
    KrzBindingOperator* inner = Operator("inner", "MultiplyOp");
    AddOperand(inner, "X", "KrzPropertyEntry", "Group|Inner");
    AddOperand(inner, "Y", "KrzConstantEntry", "Two");
    KrzBindingOperator* outer = Operator("outer", "AddOp");
    // The entry names the other operator by its target name, "inner", and not by its numbered
    // object name.
    AddOperand(outer, "X", "KrzOperatorEntry", "inner");
    AddOperand(outer, "Y", "KrzConstantEntry", "Two");
    EXPECT_EQ(RunFloat(outer), 8.0f);

    // An operator outside any implementation reaches neither operators nor constants.
    KrzBindingOperator* loose = KrzBindingOperator::Create(manager, "loose");
    // This operator was not made by CreateOperator, so its function name has to be set by hand.
    loose->FunctionName.SetString(KrzString("AssignOp"));
    AddOperand(loose, "X", "KrzConstantEntry", "Two");
    EXPECT_TRUE(Fails(loose));

    struct Bad {
        const char* kind;
        const char* source;
    };
    // The property does exist, so the "Link" row below fails because of its type and not because
    // of a missing name.
    AddProperty(object, Built::Reference, "Link");
    // Covers a missing property, a path and a constant in the wrong case, a property type that
    // gives no operand, an operator nobody created, and entry kinds that are not operand sources.
    const Bad bad[] = {
        {"KrzPropertyEntry", "Missing"}, {"KrzPropertyEntry", "group|inner"}, {"KrzPropertyEntry", "Link"},
        {"KrzConstantEntry", "two"},     {"KrzOperatorEntry", "nobody"},       {"KrzSemanticEntry", "TEXCOORD0"},
        {"KrzUnknownEntry", "a"},        {"", "a"},
    };
    for (const Bad& b : bad) {
        KrzBindingOperator* op = Operator("bad", "AssignOp");
        AddOperand(op, "X", b.kind, b.source);
        EXPECT_TRUE(Fails(op)) << b.kind << " " << b.source;
    }
    // An operator without entries fails too, rather than producing a default value.
    KrzBindingOperator* none = Operator("none", "AssignOp");
    EXPECT_TRUE(Fails(none));
}

TEST_F(BindingTest, AssignKeepsTheOperandsOwnTypeCode)
{
    KrzProperty text = AddProperty(object, Built::KString, "Text");
    text.SetString(KrzString("hello"));
    KrzBindingOperator* op = Operator("assign", "AssignOp");
    AddOperand(op, "X", "KrzPropertyEntry", "Text");
    KrzTypeCode type;
    void* value;
    // A fatal check, because the lines below dereference the value, which is null after a failure.
    ASSERT_TRUE(Run(op, type, value));
    EXPECT_EQ(type, KrzTypeCode::KString);
    // The returned code tells what the void pointer refers to, here a KrzString. FreeValue needs
    // the same code to release it properly.
    EXPECT_STREQ(static_cast<KrzString*>(value)->Text(), "hello");
    KrzBindingOperator::FreeValue(type, value);
}

TEST_F(BindingTest, ConditionalReadsOnlyTheExactTextTrue)
{
    KrzProperty predicate = AddProperty(object, Built::KString, "Pred");
    AddProperty(object, Built::Integer, "A").SetInt(1);
    AddProperty(object, Built::Integer, "B").SetInt(2);
    KrzBindingOperator* op = Operator("cond", "ConditionalOperator");
    AddOperand(op, "predicate", "KrzPropertyEntry", "Pred");
    AddOperand(op, "ifTrue", "KrzPropertyEntry", "A");
    AddOperand(op, "ifFalse", "KrzPropertyEntry", "B");
    struct Case {
        const char* text;
        std::int32_t expected;
    };
    // One operator serves all four texts, so the predicate is read afresh at each evaluation. Any
    // text other than "true" picks ifFalse: neither "True" nor "1" counts.
    for (const Case& c : {Case{"true", 1}, Case{"True", 2}, Case{"1", 2}, Case{"", 2}}) {
        predicate.SetString(KrzString(c.text));
        EXPECT_EQ(RunInt(op), c.expected) << c.text;
    }
    // With neither a predicate nor an ifFalse operand the operator fails; it does not fall back to
    // the ifTrue operand it has.
    KrzBindingOperator* missing = Operator("cond2", "ConditionalOperator");
    AddOperand(missing, "ifTrue", "KrzPropertyEntry", "A");
    EXPECT_TRUE(Fails(missing));
}

TEST_F(BindingTest, SwitchFallsBackToDefault)
{
    KrzProperty which = AddProperty(object, Built::Integer, "Which");
    AddProperty(object, Built::Integer, "Zero").SetInt(10);
    AddProperty(object, Built::Integer, "Fallback").SetInt(99);
    // The switch value is appended to "case_" to find the operand: 0 selects "case_0" and gives
    // 10, while 2 would need "case_2", which is not bound, so "default" gives 99.
    KrzBindingOperator* op = Operator("switch", "SwitchOperator");
    AddOperand(op, "switch", "KrzPropertyEntry", "Which");
    AddOperand(op, "case_0", "KrzPropertyEntry", "Zero");
    AddOperand(op, "default", "KrzPropertyEntry", "Fallback");
    which.SetInt(0);
    EXPECT_EQ(RunInt(op), 10);
    which.SetInt(2);
    EXPECT_EQ(RunInt(op), 99);

    // Which still holds 2 from above, so no case matches, and without a default the evaluation
    // fails.
    KrzBindingOperator* noDefault = Operator("switch2", "SwitchOperator");
    AddOperand(noDefault, "switch", "KrzPropertyEntry", "Which");
    AddOperand(noDefault, "case_0", "KrzPropertyEntry", "Zero");
    EXPECT_TRUE(Fails(noDefault));
}

TEST_F(BindingTest, IntegerOperandsAndTheirConversions)
{
    KrzProperty x = AddProperty(object, Built::Number, "X");
    KrzBindingOperator* op = Operator("spot", "SpotDistributionChooser");
    AddOperand(op, "X", "KrzPropertyEntry", "X");
    struct Case {
        double input;
        std::int32_t expected;
    };
    // The chooser turns 1 into 4 and passes the other integers listed here through. Doubles are
    // first cut toward zero: 1.9 becomes 1 and then 4, and -2.7 becomes -2.
    const Case cases[] = {
        {1.0, 4}, {0.0, 0}, {2.0, 2}, {3.0, 3}, {4.0, 4}, {1.9, 4}, {-2.7, -2},
        // Values no int32 holds read as the lowest int32.
        {std::numeric_limits<double>::quiet_NaN(), INT32_MIN}, {1e12, INT32_MIN}, {-1e12, INT32_MIN},
        {std::numeric_limits<double>::infinity(), INT32_MIN},
    };
    for (const Case& c : cases) {
        x.SetDouble(c.input);
        EXPECT_EQ(RunInt(op), c.expected) << c.input;
    }
    // A text operand is read as a decimal; a blob is not convertible.
    KrzProperty text = AddProperty(object, Built::KString, "T");
    // 7 is a number the chooser does not remap, so the result shows the text conversion by itself.
    text.SetString(KrzString("7"));
    KrzBindingOperator* fromText = Operator("spot2", "SpotDistributionChooser");
    AddOperand(fromText, "X", "KrzPropertyEntry", "T");
    EXPECT_EQ(RunInt(fromText), 7);
    // The property exists and is found, so the failure comes from its type having no integer
    // conversion.
    AddProperty(object, Built::Blob, "Blob");
    KrzBindingOperator* fromBlob = Operator("spot3", "SpotDistributionChooser");
    AddOperand(fromBlob, "X", "KrzPropertyEntry", "Blob");
    EXPECT_TRUE(Fails(fromBlob));
}

TEST_F(BindingTest, IsSceneYUpCountsOnlyAYUpAxis)
{
    KrzBindingOperator* op = Operator("yup", "IsSceneYUp");
    // The object belongs to no scene yet, so there is no axis setting to read and the operator
    // fails instead of guessing an axis.
    EXPECT_TRUE(Fails(op));
    KrzScene* scene = KrzScene::Create(manager, "scene");
    // Membership is how the operator gets from the evaluated object to the scene's global
    // settings.
    ASSERT_TRUE(scene->AddMember(object));
    struct Case {
        KrzAxisConvention convention;
        bool expected;
    };
    // The sign of the first argument makes no difference: 2 and -2 both count as Y up, whereas 3,
    // -3 and 1 do not.
    const Case cases[] = {
        {KrzAxisConvention(3, 1, 0), false}, {KrzAxisConvention(-3, 1, 0), false}, {KrzAxisConvention(2, 1, 0), true},
        {KrzAxisConvention(-2, 1, 0), true}, {KrzAxisConvention(1, 1, 0), false},
    };
    for (const Case& c : cases) {
        // Changed between runs of the same operator, so the setting must be read at each
        // evaluation and not remembered.
        scene->GetGlobalSettings()->SetAxisConvention(c.convention);
        KrzTypeCode type;
        void* value;
        ASSERT_TRUE(Run(op, type, value));
        EXPECT_EQ(type, KrzTypeCode::Bool);
        EXPECT_EQ(*static_cast<bool*>(value), c.expected);
        KrzBindingOperator::FreeValue(type, value);
    }
}

TEST_F(BindingTest, TrsToMatrixNeedsAllThreeOperands)
{
    KrzProperty t = AddProperty(object, Built::Vector, "T");
    t.SetVector({1.0, 2.0, 3.0});
    // The rotation is in degrees, and the scale below is a single number used for all axes.
    AddProperty(object, Built::Vector, "R").SetVector({0.0, 0.0, 90.0});
    AddProperty(object, Built::Number, "S").SetDouble(2.0);
    KrzBindingOperator* op = Operator("trs", "TRSToMatrix");
    AddOperand(op, "T", "KrzPropertyEntry", "T");
    AddOperand(op, "R", "KrzPropertyEntry", "R");
    // Translation and rotation are bound but scale is not. The operator does not assume a scale of
    // 1, it fails. The same operator works once the third entry is added.
    EXPECT_TRUE(Fails(op));
    AddOperand(op, "S", "KrzPropertyEntry", "S");
    KrzTypeCode type;
    void* value;
    ASSERT_TRUE(Run(op, type, value));
    EXPECT_EQ(type, KrzTypeCode::Matrix);
    const KrzMatrix matrix(*static_cast<KrzPropertyMatrix*>(value));
    // Tells the order of the steps: scaling takes (1,0,0) to (2,0,0), the 90 degree turn about Z
    // takes that to (0,2,0), and the translation gives (1,4,3). A different order would end at
    // another point.
    krztest::ExpectXYZ(matrix.TransformPoint(KrzVector4(1.0, 0.0, 0.0, 1.0)), 1.0, 4.0, 3.0);
    KrzBindingOperator::FreeValue(type, value);
}

TEST_F(BindingTest, DegreesToRadiansInSinglePrecision)
{
    Float("deg", 180.0f);
    KrzBindingOperator* op = Operator("rad", "DegreeToRadian");
    AddOperand(op, "X", "KrzPropertyEntry", "deg");
    // The factor is narrowed to float before the multiplication. Multiplying in double and
    // narrowing afterwards could differ in the last bit, and the comparison below is exact.
    const float factor = static_cast<float>(3.14159265358979323846 / 180.0);
    EXPECT_EQ(RunFloat(op), 180.0f * factor);
}

TEST_F(BindingTest, TheFunctionIsResolvedOnceAndRegistrationKeepsTheFirst)
{
    Float("a", 3.0f);
    Float("b", 2.0f);
    KrzBindingOperator* op = Operator("op", "AddOp");
    AddOperand(op, "X", "KrzPropertyEntry", "a");
    AddOperand(op, "Y", "KrzPropertyEntry", "b");
    EXPECT_EQ(RunFloat(op), 5.0f);
    // Too late to matter: the first evaluation has already bound the operator to AddOp, so the
    // result stays 3 + 2 = 5 and does not become 6. Set FunctionName before the first evaluation.
    op->FunctionName.SetString(KrzString("MultiplyOp"));
    EXPECT_EQ(RunFloat(op), 5.0f);

    const KrzBindingFunctionCreator* add = KrzBindingFunctionRegistry::Find("AddOp");
    const KrzBindingFunctionCreator* multiply = KrzBindingFunctionRegistry::Find("MultiplyOp");
    ASSERT_NE(add, nullptr);
    // Registering a taken name is refused and leaves the first creator in place. The other tests
    // look AddOp up in the same registry, so a replacement here would reach them as well.
    EXPECT_FALSE(KrzBindingFunctionRegistry::Register("AddOp", multiply));
    EXPECT_EQ(KrzBindingFunctionRegistry::Find("AddOp"), add);
    EXPECT_FALSE(KrzBindingFunctionRegistry::Unregister("NoSuchOp"));
    EXPECT_TRUE(KrzBindingFunctionsRegistered());
}

TEST_F(BindingTest, OperatorCyclesFailInsteadOfRecursing)
{
    KrzBindingOperator* self = Operator("self", "AssignOp");
    // The shortest cycle: the operator's only operand is its own result.
    AddOperand(self, "X", "KrzOperatorEntry", "self");
    EXPECT_TRUE(Fails(self));

    KrzBindingOperator* a = Operator("a", "AddOp");
    KrzBindingOperator* b = Operator("b", "AssignOp");
    Float("one", 1.0f);
    // A longer cycle, in which a needs b and b needs a. The Y operand of a is sound, so the
    // failure comes from X alone, and it shows whichever operator is evaluated first.
    AddOperand(a, "X", "KrzOperatorEntry", "b");
    AddOperand(a, "Y", "KrzPropertyEntry", "one");
    AddOperand(b, "X", "KrzOperatorEntry", "a");
    EXPECT_TRUE(Fails(a));
    EXPECT_TRUE(Fails(b));
    // The guard is released: a later evaluation without the cycle succeeds.
    b->FindEntryByDestination("X")->SetSource("");
    b->FindEntryByDestination("X")->SetEntryType("KrzPropertyEntry", true);
    b->FindEntryByDestination("X")->SetSource("one");
    // Now b passes 1 through and a adds 1 to it. Had the failed runs left either operator marked
    // as being evaluated, this would fail.
    EXPECT_EQ(RunFloat(a), 2.0f);
}

TEST_F(BindingTest, NodeFunctionsReadTheGlobalTransformOfTheConnectedNode)
{
    KrzNode* target = KrzNode::Create(manager, "target");
    target->LclTranslation.SetVector({1.0, 2.0, 3.0});
    target->LclRotation.SetVector({0.0, 0.0, 45.0});
    KrzProperty link = AddProperty(object, Built::Object, "Target");
    // The functions find the node through the connection to this property. The evaluated object
    // itself is not a node.
    ASSERT_TRUE(link.ConnectSourceObject(target));
    struct Case {
        const char* function;
        double x, y, z;
    };
    // The target has no parent, so its global transform equals the local values set above. The
    // direction comes back as rotation angles in degrees, (0,0,45), and not as a unit vector.
    for (const Case& c : {Case{"NodePosition", 1.0, 2.0, 3.0}, Case{"NodeDirection", 0.0, 0.0, 45.0}}) {
        KrzBindingOperator* op = Operator(c.function, c.function);
        EXPECT_TRUE(Fails(op)) << c.function;
        // For these functions the operand's name is the function's own name. The operator just
        // failed without it and succeeds on the next run, so a failed evaluation does not spoil
        // it.
        AddOperand(op, c.function, "KrzPropertyEntry", "Target");
        KrzTypeCode type;
        void* value;
        ASSERT_TRUE(Run(op, type, value)) << c.function;
        EXPECT_EQ(type, KrzTypeCode::Vector4);
        const auto v = *static_cast<KrzVectorTemplate4<double>*>(value);
        KrzBindingOperator::FreeValue(type, value);
        // The first three parts are compared with a tolerance because they come out of a transform
        // computation. The fourth is exactly 0, for the position as well.
        EXPECT_NEAR(v[0], c.x, 1e-9);
        EXPECT_NEAR(v[1], c.y, 1e-9);
        EXPECT_NEAR(v[2], c.z, 1e-9);
        EXPECT_EQ(v[3], 0.0);
    }
    // A property without a node, or a "Reference" property, gives nothing.
    AddProperty(object, Built::Object, "Empty");
    // This property exists but no node is connected to it, which is a failure and not a zero
    // position.
    KrzBindingOperator* empty = Operator("empty", "NodePosition");
    AddOperand(empty, "NodePosition", "KrzPropertyEntry", "Empty");
    EXPECT_TRUE(Fails(empty));
}

// ---- Inverses ----

TEST_F(BindingTest, InversesProduceAndWriteBackTheirOperands)
{
    KrzProperty x = Float("x", 4.0f);
    KrzBindingOperator* oneOver = Operator("inv", "OneOverXOp");
    AddOperand(oneOver, "X", "KrzPropertyEntry", "x");
    EXPECT_EQ(RunFloat(oneOver), 0.25f);
    // The result the operator should have. Solving 1 / x = 0.5 gives x = 2, while x currently
    // holds 4.
    const float wanted = 0.5f;
    KrzTypeCode type;
    void* value;
    // The arguments take the value before the type, the reverse of Evaluate. The boolean asks for
    // the operand to be written back; with false the answer is returned but x stays 4, as checked
    // below.
    ASSERT_TRUE(oneOver->EvaluateInverse(object, &wanted, &value, &type, false, 0));
    EXPECT_EQ(type, KrzTypeCode::Float);
    EXPECT_EQ(*static_cast<float*>(value), 2.0f);
    KrzBindingOperator::FreeValue(type, value);
    EXPECT_EQ(x.GetFloat(), 4.0f);
    // The produced value still belongs to the caller when it has also been written back, so it
    // must be freed in both cases.
    ASSERT_TRUE(oneOver->EvaluateInverse(object, &wanted, &value, &type, true, 0));
    KrzBindingOperator::FreeValue(type, value);
    EXPECT_EQ(x.GetFloat(), 2.0f);

    KrzBindingOperator* degrees = Operator("deg", "DegreeToRadian");
    AddOperand(degrees, "X", "KrzPropertyEntry", "x");
    const float pi = 3.14159265f;
    ASSERT_TRUE(degrees->EvaluateInverse(object, &pi, &value, &type, true, 0));
    // An exact comparison, so the expected value uses a factor narrowed to float before
    // multiplying. The property is compared with a tolerance, because a float pi times that factor
    // need not be exactly 180.
    EXPECT_EQ(*static_cast<float*>(value), pi * static_cast<float>(180.0 / 3.14159265358979323846));
    KrzBindingOperator::FreeValue(type, value);
    EXPECT_NEAR(x.GetFloat(), 180.0f, 1e-4f);

    // Functions without an inverse, and null arguments, fail and produce nothing.
    KrzBindingOperator* add = Operator("add", "AddOp");
    // Junk again, as in Run, so that the checks below prove a failed inverse clears both outputs.
    type = KrzTypeCode::Byte;
    value = reinterpret_cast<void*>(1);
    EXPECT_FALSE(add->EvaluateInverse(object, &wanted, &value, &type, false, 0));
    EXPECT_EQ(type, KrzTypeCode::None);
    EXPECT_EQ(value, nullptr);
    EXPECT_FALSE(oneOver->EvaluateInverse(nullptr, &wanted, &value, &type, false, 0));
    EXPECT_FALSE(oneOver->EvaluateInverse(object, nullptr, &value, &type, false, 0));
}

TEST_F(BindingTest, MultiplyDistInversesByIndex)
{
    KrzProperty x = AddProperty(object, Built::Distance, "Dist");
    x.SetDistance(KrzDistance(50.0f, KrzSceneUnit::Centimetre));
    KrzProperty y = Float("Scale", 3.0f);
    KrzBindingOperator* op = Operator("dist", "MultiplyDistOp");
    AddOperand(op, "X", "KrzPropertyEntry", "Dist");
    AddOperand(op, "Y", "KrzPropertyEntry", "Scale");
    // The distance counts in metres: 50 cm is 0.5 m, and 0.5 * 3 = 1.5.
    EXPECT_FLOAT_EQ(RunFloat(op), 1.5f);

    KrzTypeCode type;
    void* value;
    const KrzDistance metre(2.0f, KrzSceneUnit::Metre);
    // With index 0 the wanted value is read as a KrzDistance. It goes to X unchanged and Y is set
    // to 1, so the product again stands for the same distance.
    ASSERT_TRUE(op->EvaluateInverse(object, &metre, &value, &type, true, 0));
    EXPECT_EQ(type, KrzTypeCode::Distance);
    EXPECT_TRUE(*static_cast<KrzDistance*>(value) == metre);
    KrzBindingOperator::FreeValue(type, value);
    EXPECT_TRUE(x.GetDistance() == metre);
    EXPECT_EQ(y.GetFloat(), 1.0f);

    x.SetDistance(KrzDistance(10.0f, KrzSceneUnit::Centimetre));
    const float metres = 1.5f;
    // With index 1 the wanted value is read as a float in metres and answered in the unit X
    // already has: 1.5 m becomes 150 cm. The pointer's type must match the index, since the void
    // pointer carries no type to check.
    ASSERT_TRUE(op->EvaluateInverse(object, &metres, &value, &type, true, 1));
    EXPECT_EQ(type, KrzTypeCode::Float);
    EXPECT_FLOAT_EQ(*static_cast<float*>(value), 150.0f);
    KrzBindingOperator::FreeValue(type, value);
    EXPECT_TRUE(x.GetDistance() == KrzDistance(150.0f, KrzSceneUnit::Centimetre));

    // Indices other than 0 and 1 are refused, including negative ones.
    EXPECT_FALSE(op->EvaluateInverse(object, &metres, &value, &type, false, 2));
    EXPECT_FALSE(op->EvaluateInverse(object, &metres, &value, &type, false, -1));
}

TEST_F(BindingTest, SwitchInverseFindsTheMatchingVectorCase)
{
    KrzProperty which = AddProperty(object, Built::Integer, "Which");
    which.SetInt(0);
    const KrzVectorTemplate3<double> values[] = {{0, 0, 0}, {1, 2, 3}, {4, 5, 6}};
    const char* names[] = {"V0", "V1", "V2"};
    KrzBindingOperator* op = Operator("switch", "SwitchOperator");
    AddOperand(op, "switch", "KrzPropertyEntry", "Which");
    // Binds "case_0" to V0, "case_1" to V1 and "case_2" to V2, so the number the inverse answers
    // is also the index into the values array.
    for (int i = 0; i < 3; ++i) {
        AddProperty(object, Built::Vector, names[i]).SetVector(values[i]);
        AddOperand(op, (KrzString("case_") + KrzString(i)).Text(), "KrzPropertyEntry", names[i]);
    }
    KrzTypeCode type;
    void* value;
    const KrzVectorTemplate3<double> wanted{4, 5, 6};
    // The inverse compares the wanted vector with the cases and answers the number of the one that
    // matches. (4,5,6) is case_2, so 2 is returned and written to the property behind "switch".
    ASSERT_TRUE(op->EvaluateInverse(object, &wanted, &value, &type, true, 0));
    EXPECT_EQ(type, KrzTypeCode::Integer);
    EXPECT_EQ(*static_cast<std::int32_t*>(value), 2);
    KrzBindingOperator::FreeValue(type, value);
    EXPECT_EQ(which.GetInt(), 2);
    const KrzVectorTemplate3<double> unknown{9, 9, 9};
    // A vector that matches no case still succeeds and answers 0, which looks the same as a match
    // on case_0. A caller who needs to tell them apart has to compare the case value itself.
    ASSERT_TRUE(op->EvaluateInverse(object, &unknown, &value, &type, false, 0));
    EXPECT_EQ(*static_cast<std::int32_t*>(value), 0);
    KrzBindingOperator::FreeValue(type, value);

    // Write-back asked but "switch" has no property: false, like the conditional.
    KrzBindingOperator* blind = Operator("blind", "SwitchOperator");
    AddOperand(blind, "case_0", "KrzPropertyEntry", "V0");
    EXPECT_TRUE(blind->EvaluateInverse(object, &wanted, &value, &type, false, 0));
    KrzBindingOperator::FreeValue(type, value);
    EXPECT_FALSE(blind->EvaluateInverse(object, &wanted, &value, &type, true, 0));
    // The failed write-back also withdraws the result, so nothing is left to free.
    EXPECT_EQ(value, nullptr);
    KrzBindingOperator* conditional = Operator("cond", "ConditionalOperator");
    const std::int32_t one = 1;
    EXPECT_FALSE(conditional->EvaluateInverse(object, &one, &value, &type, true, 0));
    // Without write-back the conditional needs no operands at all: the wanted value 1 simply comes
    // back as an integer.
    ASSERT_TRUE(conditional->EvaluateInverse(object, &one, &value, &type, false, 0));
    EXPECT_EQ(*static_cast<std::int32_t*>(value), 1);
    KrzBindingOperator::FreeValue(type, value);
}

TEST_F(BindingTest, SphericalInverseUndoesTheForwardMappingOfEitherUpAxis)
{
    Float("rho", 2.0f);
    Float("theta", 0.7f);
    Float("phi", 1.1f);
    KrzProperty yUp = AddProperty(object, Built::Bool, "YUp");
    KrzBindingOperator* op = Operator("sph", "SphericalToCartesian");
    AddOperand(op, "rho", "KrzPropertyEntry", "rho");
    AddOperand(op, "theta", "KrzPropertyEntry", "theta");
    AddOperand(op, "phi", "KrzPropertyEntry", "phi");
    // The first three operands are bound, but the up axis has no default, so the operator fails
    // until YUp is added.
    EXPECT_TRUE(Fails(op));
    AddOperand(op, "YUp", "KrzPropertyEntry", "YUp");
    // Each pass maps forward and then back with the same YUp value. Changing the property between
    // the two steps would make the inverse read the point against the wrong axis.
    for (bool up : {true, false}) {
        yUp.SetBool(up);
        KrzTypeCode type;
        void* value;
        ASSERT_TRUE(Run(op, type, value));
        ASSERT_EQ(type, KrzTypeCode::Vector);
        const auto point = *static_cast<KrzVectorTemplate3<double>*>(value);
        KrzBindingOperator::FreeValue(type, value);
        if (up) {
            // phi is measured from the up axis, so the height is rho * cos(phi), about 0.907. The
            // operand is stored as a float, and widening 1.1f matters: a double 1.1 would be off
            // by roughly 4e-8, more than the tolerance.
            EXPECT_NEAR(point[1], 2.0 * std::cos(static_cast<double>(1.1f)), 1e-9);
        } else {
            EXPECT_NEAR(point[2], 2.0 * std::cos(static_cast<double>(1.1f)), 1e-9);
        }
        ASSERT_TRUE(op->EvaluateInverse(object, &point, &value, &type, false, 0));
        const auto back = *static_cast<KrzVectorTemplate3<double>*>(value);
        KrzBindingOperator::FreeValue(type, value);
        // The inverse answers rho, theta and phi in that order. The looser tolerance absorbs the
        // gap between the stored floats and the double literals used here.
        EXPECT_NEAR(back[0], 2.0, 1e-5) << up;
        EXPECT_NEAR(back[1], 0.7, 1e-5) << up;
        EXPECT_NEAR(back[2], 1.1, 1e-5) << up;
    }
}

TEST_F(BindingTest, SymbolIdsAndTheirInverse)
{
    KrzProperty text = AddProperty(object, Built::KString, "UV");
    text.SetString(KrzString("map1"));
    KrzBindingOperator* op = Operator("sym", "SymbolIDOp");
    AddOperand(op, "StringEntry", "KrzPropertyEntry", "UV");
    const std::int32_t id = RunInt(op);
    // The operator's id is the registry's own id for the pair of text and realm "UVMapName". The
    // same text in another realm gets a different id.
    EXPECT_EQ(id, KrzSymbolRegistry::GetId("map1", "UVMapName"));
    EXPECT_NE(id, KrzSymbolRegistry::GetId("map1", "OtherRealm"));
    EXPECT_GT(id, 0);

    const std::int32_t n = 3;
    KrzTypeCode type;
    void* value;
    // The inverse takes 3, forms the name "UVChannel_3" and answers that name's id in the same
    // realm, not the number 3.
    ASSERT_TRUE(op->EvaluateInverse(object, &n, &value, &type, true, 0));
    const std::int32_t k = *static_cast<std::int32_t*>(value);
    KrzBindingOperator::FreeValue(type, value);
    EXPECT_EQ(k, KrzSymbolRegistry::GetId("UVChannel_3", "UVMapName"));
    // The text written back ends in the returned id k and not in the input n.
    EXPECT_STREQ(text.GetString(), (KrzString("UVChannel_") + KrzString(static_cast<int>(k))).Text());
}

TEST(KrzSymbolRegistry, PairsKeepTheirIds)
{
    // Ids are handed out across the whole program, so other tests may already have added pairs and
    // only the growth of the count can be checked.
    const std::int32_t before = KrzSymbolRegistry::GetCount();
    const std::int32_t a = KrzSymbolRegistry::GetId("registry-test-a", "realm");
    const std::int32_t b = KrzSymbolRegistry::GetId("registry-test-a", "realm2");
    // The realm and name are told apart even where their joined texts would agree.
    const std::int32_t c = KrzSymbolRegistry::GetId("a:b", "c");
    // Joined as realm, colon, name, both this pair and the one before would read "c:a:b".
    // Different ids show that the two parts are kept separate in the lookup.
    const std::int32_t d = KrzSymbolRegistry::GetId("b", "c:a");
    // Four pairs, each new to the registry at this point, add exactly four entries. Ids are given
    // in order, so the second pair follows the first directly.
    EXPECT_EQ(KrzSymbolRegistry::GetCount(), before + 4);
    EXPECT_EQ(b, a + 1);
    EXPECT_NE(c, d);
    EXPECT_EQ(KrzSymbolRegistry::GetId("registry-test-a", "realm"), a);
    // Placed after the count check, because asking for a pair that is not yet known adds it.
    EXPECT_EQ(KrzSymbolRegistry::GetId(nullptr, nullptr), KrzSymbolRegistry::GetId("", ""));
}

} // namespace
