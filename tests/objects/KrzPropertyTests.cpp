// Typed properties: creation with reuse, notified reads and writes with conversion, vetoes,
// limits, copies, comparisons, names, destruction and evaluation.
#include "KrzPropertyTestSupport.h"

#include "objects/KrzPropertyValue.h"
#include "objects/KrzManager.h"
#include "objects/detail/KrzPropertyOwnerLink.h"
#include "scene/animation/KrzAnimEvaluator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace krzsdk;
using krztest::PropertyTest;
using krztest::PropertyOwnerDouble;

namespace {

// Data types as the registry would hold them: one table per type, its root carrying the code.
struct DataTypes {
    KrzPropertyRef number = KrzPropertyTable::CreateNamed("Number", KrzTypeCode::Number);
    KrzPropertyRef floating = KrzPropertyTable::CreateNamed("Float", KrzTypeCode::Float);
    KrzPropertyRef integer = KrzPropertyTable::CreateNamed("Integer", KrzTypeCode::Integer);
    KrzPropertyRef boolean = KrzPropertyTable::CreateNamed("Bool", KrzTypeCode::Bool);
    KrzPropertyRef text = KrzPropertyTable::CreateNamed("KString", KrzTypeCode::KString);
    KrzPropertyRef enumeration = KrzPropertyTable::CreateNamed("Enum", KrzTypeCode::Enum);
    KrzPropertyRef vector = KrzPropertyTable::CreateNamed("Vector", KrzTypeCode::Vector);
    // Properties of this type serve as parents in the hierarchy and destruction tests; its code is
    // None because they carry no value there.
    KrzPropertyRef compound = KrzPropertyTable::CreateNamed("Compound", KrzTypeCode::None);
    // The tables are destroyed by hand, so a type added to this struct has to join the list below
    // as well.
    ~DataTypes()
    {
        for (KrzPropertyRef* type : {&number, &floating, &integer, &boolean, &text, &enumeration, &vector, &compound}) {
            type->Destroy();
        }
    }
};

// Builds two levels for each test: templateOwner declares Size with 2.5, and owner is an instance
// of its root. Tests can thus tell a value inherited from the template from one held by the owner
// itself.
class TypedPropertyTest : public PropertyTest {
protected:
    void SetUp() override
    {
        // Has to come first: it creates the name pool and installs the owner link that the named
        // tables and the doubles below work with.
        PropertyTest::SetUp();
        types = new DataTypes();
        templateOwner = new PropertyOwnerDouble();
        templateOwner->constructed = false;  // declarations send no notifications
        size = KrzProperty::Create(templateOwner->AsObject(), types->number, "Size", "Size label");
        size.SetDouble(2.5);
        templateOwner->constructed = true;
        // Created after Size is declared and set, so the instance starts from a template root that
        // already has the property and its 2.5.
        owner = new PropertyOwnerDouble(templateOwner->RootRef());
    }
    void TearDown() override
    {
        // Teardown runs against the order of SetUp: the instance goes before its template, both
        // before the data types, and the name pool last, in the base class.
        delete owner;
        delete templateOwner;
        delete types;
        PropertyTest::TearDown();
    }
    KrzProperty OnOwner(const KrzProperty& declared) const
    {
        // An inherited property has the same id in the instance's table as in the template's, so
        // the declared id is paired with the owner's table. This holds for properties declared on
        // templateOwner, not for ones created on another double.
        return KrzProperty(KrzPropertyRef(owner->RootRef().GetTable(), declared.GetHandle().GetId()));
    }

    DataTypes* types = nullptr;
    PropertyOwnerDouble* templateOwner = nullptr;
    PropertyOwnerDouble* owner = nullptr;
    KrzProperty size;
};

} // namespace

TEST_F(TypedPropertyTest, CreateWithReuseReturnsTheExistingProperty)
{
    // Starts as true so that the false expected below proves Create wrote the flag.
    bool existed = true;
    KrzProperty first = KrzProperty::Create(owner->AsObject(), types->boolean, "Visibility", nullptr, true, &existed);
    ASSERT_TRUE(first.IsValid());
    EXPECT_FALSE(existed);
    // Asks for a text property under a name already held by a Bool. Reuse goes by name: the
    // existing property comes back and keeps its type, whatever type was requested.
    KrzProperty second = KrzProperty::Create(owner->AsObject(), types->text, "Visibility", nullptr, true, &existed);
    EXPECT_TRUE(existed);
    EXPECT_EQ(first, second);
    EXPECT_EQ(second.GetType(), KrzTypeCode::Bool);
    // With reuse off, the same name yields a second, distinct property.
    KrzProperty third = KrzProperty::Create(owner->AsObject(), types->boolean, "Visibility", nullptr, false, &existed);
    EXPECT_FALSE(existed);
    EXPECT_NE(third, first);

    // Set to true again before each failing call: an invalid parent page resets the flag to false,
    // while a null object leaves it as it was.
    existed = true;
    EXPECT_FALSE(KrzProperty::CreateOnPage(KrzProperty(), types->number, "X", nullptr, true, &existed).IsValid());
    EXPECT_FALSE(existed);
    existed = true;
    EXPECT_FALSE(KrzProperty::Create(nullptr, types->number, "X", nullptr, true, &existed).IsValid());
    EXPECT_TRUE(existed);  // untouched for a null object
}

TEST_F(TypedPropertyTest, WritesAgainstTheTemplateValue)
{
    KrzProperty mine = OnOwner(size);
    // Equal to the inherited value: success, no notification, no own value.
    EXPECT_TRUE(mine.SetDouble(2.5));
    // Code 0 asks the owner before a write and code 1 reports a change afterwards. Writing 2.5
    // over an inherited 2.5 changes nothing, so the request stands alone.
    EXPECT_EQ(owner->Codes(), (std::vector<int>{0}));
    // An inherit type of 1 means the value still comes from the template.
    EXPECT_EQ(mine.GetValueInheritType(), 1);
    owner->notifications.clear();

    EXPECT_TRUE(mine.SetDouble(3.0));
    EXPECT_EQ(owner->Codes(), (std::vector<int>{0, 1}));
    EXPECT_EQ(owner->notifications[1].property, mine.GetHandle());
    EXPECT_TRUE(mine.IsValueModified());
    owner->notifications.clear();

    // Back to the template's value: success, notified, own value removed.
    EXPECT_TRUE(mine.SetDouble(2.5));
    EXPECT_EQ(owner->Codes(), (std::vector<int>{0, 1}));
    EXPECT_EQ(mine.GetValueInheritType(), 1);
    EXPECT_TRUE(mine.IsDefaultValue());

    // The owner's answer to code 1 is the write's result.
    owner->answerToWritten = false;
    // The result is false although the write took place: code 1 arrives after 4.0 is stored, so a
    // negative answer does not roll it back.
    EXPECT_FALSE(mine.SetDouble(4.0));
    EXPECT_EQ(mine.GetDouble(), 4.0);
}

TEST_F(TypedPropertyTest, OwnerRefusalsAreHonoured)
{
    KrzProperty mine = OnOwner(size);
    // Gives the owner a value of its own, 3.0, so a vetoed write of 9.0 can be told from a fall
    // back to the template's 2.5.
    mine.SetDouble(3.0);
    owner->refuse[0] = true;
    EXPECT_FALSE(mine.SetDouble(9.0));
    owner->refuse[0] = false;
    EXPECT_EQ(mine.GetDouble(), 3.0);

    // Code 2 guards reads. When it is refused, Get returns false and leaves the caller's 7.0
    // alone, while the accessors returning by value give 0.0 and an empty string.
    owner->refuse[2] = true;
    double value = 7.0;
    EXPECT_FALSE(mine.Get(&value, KrzTypeCode::Number));
    EXPECT_EQ(value, 7.0);
    EXPECT_EQ(mine.GetDouble(), 0.0);
    EXPECT_EQ(mine.GetString(), KrzString());

    // An owner whose construction is not complete is not asked.
    owner->constructed = false;
    owner->notifications.clear();
    // Reads are still set to be refused here, so getting 3.0 shows that the owner was bypassed
    // rather than that it agreed.
    EXPECT_EQ(mine.GetDouble(), 3.0);
    EXPECT_TRUE(mine.SetDouble(5.0));
    EXPECT_TRUE(owner->notifications.empty());
}

TEST_F(TypedPropertyTest, TypedAccessorsConvertToAndFromThePropertyType)
{
    KrzProperty count = KrzProperty::Create(owner->AsObject(), types->integer, "Count");
    KrzProperty text = KrzProperty::Create(owner->AsObject(), types->text, "Text");
    KrzProperty vector = KrzProperty::Create(owner->AsObject(), types->vector, "Vector");
    // The value is converted on the way in: 41.9 is cut to 41 when stored as an Integer, so
    // reading it as a double gives 41.0 and the fraction is lost.
    EXPECT_TRUE(count.SetDouble(41.9));
    EXPECT_EQ(count.GetInt(), 41);
    EXPECT_EQ(count.GetDouble(), 41.0);
    EXPECT_TRUE(count.SetString(KrzString("12")));
    EXPECT_EQ(count.GetLongLong(), 12);
    EXPECT_TRUE(text.SetString(KrzString("hello")));
    EXPECT_EQ(text.GetString(), KrzString("hello"));
    EXPECT_TRUE(vector.SetVector(KrzVectorTemplate3<double>(1.0, 2.0, 3.0)));
    EXPECT_EQ(vector.GetVector(), KrzVectorTemplate3<double>(1.0, 2.0, 3.0));
    // Read as a single number, a vector gives its first component.
    EXPECT_EQ(vector.GetDouble(), 1.0);
    // A pair the conversion service does not support fails and leaves the value.
    EXPECT_FALSE(vector.SetMatrix(KrzPropertyMatrix()));
    EXPECT_EQ(vector.GetVector(), KrzVectorTemplate3<double>(1.0, 2.0, 3.0));
    // On an invalid handle a write reports failure and a read gives zero.
    EXPECT_FALSE(KrzProperty().SetDouble(1.0));
    EXPECT_EQ(KrzProperty().GetDouble(), 0.0);
}

TEST_F(TypedPropertyTest, CopyValueConvertsAcrossTypeCodes)
{
    KrzProperty number = KrzProperty::Create(owner->AsObject(), types->number, "Number");
    KrzProperty floating = KrzProperty::Create(owner->AsObject(), types->floating, "Float");
    KrzProperty text = KrzProperty::Create(owner->AsObject(), types->text, "Text");
    KrzProperty vector = KrzProperty::Create(owner->AsObject(), types->vector, "Vector");
    number.SetDouble(1.5);
    // The source value is converted to the type of the property being written: a Number into a
    // Float here, and the text 2.25 parsed into a Number below.
    EXPECT_TRUE(floating.CopyValue(number));
    EXPECT_EQ(floating.GetFloat(), 1.5f);
    text.SetString(KrzString("2.25"));
    EXPECT_TRUE(number.CopyValue(text));
    EXPECT_EQ(number.GetDouble(), 2.25);
    vector.SetVector(KrzVectorTemplate3<double>(4.0, 5.0, 6.0));
    KrzProperty boolean = KrzProperty::Create(owner->AsObject(), types->boolean, "Bool");
    EXPECT_FALSE(boolean.CopyValue(vector));  // no such conversion
    EXPECT_FALSE(boolean.GetBool());
    // The copy is a notified write of this property.
    owner->refuse[0] = true;
    // The text 2.25 would convert to a Float, so this failure comes from the owner's veto, and the
    // earlier 1.5 stays.
    EXPECT_FALSE(floating.CopyValue(text));
    EXPECT_EQ(floating.GetFloat(), 1.5f);
}

TEST_F(TypedPropertyTest, CompareValueUsesThisPropertysType)
{
    KrzProperty a = KrzProperty::Create(owner->AsObject(), types->number, "A");
    KrzProperty b = KrzProperty::Create(owner->AsObject(), types->number, "B");
    KrzProperty c = KrzProperty::Create(owner->AsObject(), types->integer, "C");
    a.SetDouble(3.0);
    b.SetDouble(3.0);
    c.SetInt(3);
    EXPECT_TRUE(a.CompareValue(b));
    // The other side is read in the type of the property on the left, so the Integer 3 becomes 3.0
    // and matches.
    EXPECT_TRUE(a.CompareValue(c));
    b.SetDouble(3.25);
    // Compared as Numbers, 3.0 and 3.25 differ; the next check has the Integer on the left and
    // gets the opposite answer, so swapping the operands can change the result.
    EXPECT_FALSE(a.CompareValue(b));
    EXPECT_TRUE(c.CompareValue(b));  // 3.25 read as an integer is 3
    a.SetDouble(std::numeric_limits<double>::quiet_NaN());
    b.SetDouble(std::numeric_limits<double>::quiet_NaN());
    // NaN is unequal to itself, so two properties both holding NaN do not match.
    EXPECT_FALSE(a.CompareValue(b));
}

TEST_F(TypedPropertyTest, LimitsAreRefusedForTypesWithoutThem)
{
    const KrzTypeCode refused[] = {KrzTypeCode::Vector4, KrzTypeCode::Matrix, KrzTypeCode::KString, KrzTypeCode::Time,
                                   KrzTypeCode::Reference, KrzTypeCode::Blob, KrzTypeCode::Distance, KrzTypeCode::DateTime};
    KrzPropertyTable* table = owner->RootRef().GetTable();
    for (const KrzTypeCode code : refused) {
        // Made directly in the table from a type code, since DataTypes has no entry for most of
        // the codes in the list.
        KrzProperty property(KrzPropertyRef(table, table->CreateProperty(0, "Limited", code)));
        // Without this check, an invalid handle could pass for a type that refuses limits.
        ASSERT_TRUE(property.IsValid());
        EXPECT_FALSE(property.SupportsLimits()) << static_cast<int>(code);
        EXPECT_FALSE(property.SetLowerLimit(0.0)) << static_cast<int>(code);
        EXPECT_FALSE(property.SetUpperLimit(1.0)) << static_cast<int>(code);
        EXPECT_FALSE(property.HasLowerLimit());
    }
    KrzProperty count = KrzProperty::Create(owner->AsObject(), types->integer, "Count");
    // A limit that was not set reads as 0.0, so HasLowerLimit is needed to tell it from a real
    // limit of zero.
    EXPECT_EQ(count.GetLowerLimit(), 0.0);
    // Conversion to Integer cuts toward zero, so -2.7 becomes -2 and not -3, and 10.2 becomes 10.
    EXPECT_TRUE(count.SetLimits(-2.7, 10.2));
    EXPECT_EQ(count.GetLowerLimit(), -2.0);  // stored in the property's own type
    EXPECT_EQ(count.GetUpperLimit(), 10.0);
    EXPECT_TRUE(count.HasUpperLimit());
}

TEST_F(TypedPropertyTest, EnumTextsThroughTheTypedHandle)
{
    KrzProperty mode = KrzProperty::Create(owner->AsObject(), types->enumeration, "Mode");
    // Returns the index of the added text, counting from 0; a text already in the list gives -1.
    EXPECT_EQ(mode.AddEnumValue("Off"), 0);
    EXPECT_EQ(mode.AddEnumValue("On"), 1);
    EXPECT_EQ(mode.AddEnumValue("On"), -1);
    EXPECT_TRUE(mode.SetEnum(1));
    EXPECT_EQ(mode.GetEnum(), 1);
    EXPECT_STREQ(mode.GetEnumValue(mode.GetEnum()), "On");
}

TEST_F(TypedPropertyTest, NamesLabelsAndHierarchy)
{
    KrzProperty group = KrzProperty::Create(owner->AsObject(), types->compound, "Group");
    KrzProperty inner = KrzProperty::CreateOnPage(group, types->compound, "Inner");
    KrzProperty leaf = KrzProperty::CreateOnPage(inner, types->number, "Leaf");
    // The path starts below the root, so the owner's name is not part of it.
    EXPECT_EQ(group.GetHierarchicalName(), KrzString("Group"));
    EXPECT_EQ(inner.GetHierarchicalName(), KrzString("Group|Inner"));
    EXPECT_EQ(leaf.GetHierarchicalName(), KrzString("Group|Inner|Leaf"));
    EXPECT_EQ(owner->Root().FindHierarchical("Group|Inner|Leaf"), leaf);
    // Passing false makes the lookup ignore case.
    EXPECT_EQ(owner->Root().FindHierarchical("group|inner|leaf", false), leaf);
    EXPECT_EQ(owner->Root().GetName(), KrzString("owner"));  // the root answers the owner's name
    EXPECT_EQ(OnOwner(size).GetLabel(), KrzString("Size label"));
    // Leaf was created without a label: true lets its name stand in, false returns the empty label
    // as it is.
    EXPECT_EQ(leaf.GetLabel(true), KrzString("Leaf"));
    EXPECT_EQ(leaf.GetLabel(false), KrzString());
    EXPECT_EQ(leaf.GetObject(), owner->AsObject());
}

TEST_F(TypedPropertyTest, CreateCopyTakesTheShapeButNotTheValue)
{
    KrzProperty source = KrzProperty::Create(owner->AsObject(), types->enumeration, "Mode", "Mode label");
    source.AddEnumValue("A");
    source.AddEnumValue("B");
    source.SetLimits(0.0, 1.0);
    source.ModifyFlag(0x2 | 0x40, true);
    source.SetEnum(1);
    // Has its own table, so the copy crosses from one owner to another. As a local it is destroyed
    // at the end of the test, before TearDown removes the data types and the name pool.
    PropertyOwnerDouble other;
    KrzProperty copy = KrzProperty::CreateCopy(other.AsObject(), source, true);
    ASSERT_TRUE(copy.IsValid());
    EXPECT_EQ(copy.GetName(), KrzString("Mode"));
    EXPECT_EQ(copy.GetType(), KrzTypeCode::Enum);
    EXPECT_EQ(copy.GetLabel(), KrzString("Mode label"));
    EXPECT_EQ(copy.GetEnumCount(), 2);
    EXPECT_EQ(copy.GetUpperLimit(), 1.0);
    EXPECT_EQ(copy.GetFlags(), 0x2u | 0x40u);
    // The source holds 1, but the copy starts at 0: texts, limits, flags and label are carried
    // over, the value is not.
    EXPECT_EQ(copy.GetEnum(), 0);
    // With reuse on, a second call finds the property by name and returns it instead of adding
    // another.
    EXPECT_EQ(KrzProperty::CreateCopy(other.AsObject(), source, true), copy);
}

TEST_F(TypedPropertyTest, DestroyRecursiveRemovesTheWholeSubtree)
{
    KrzProperty group = KrzProperty::Create(owner->AsObject(), types->compound, "Group");
    KrzProperty inner = KrzProperty::CreateOnPage(group, types->compound, "Inner");
    KrzProperty::CreateOnPage(inner, types->number, "Leaf");
    KrzProperty::CreateOnPage(group, types->number, "Second");
    KrzProperty keep = KrzProperty::Create(owner->AsObject(), types->number, "Keep");
    // A second handle to the same property: destroying children through it shows up through group
    // as well.
    KrzProperty children = group;
    children.DestroyChildren();
    EXPECT_TRUE(group.IsValid());
    EXPECT_FALSE(group.GetChild().IsValid());
    // Gives the emptied group a child again, so DestroyRecursive has a subtree to remove and the
    // group is shown to be still usable.
    KrzProperty::CreateOnPage(group, types->number, "Again");
    EXPECT_TRUE(group.DestroyRecursive());
    EXPECT_FALSE(owner->Root().Find("Group").IsValid());
    EXPECT_TRUE(owner->Root().Find("Keep").IsValid());
    // Walking on from the root reaches the inherited Size first, so nothing of the removed group
    // is met before it.
    EXPECT_EQ(owner->RootRef().GetTable()->GetNextDescendant(0), OnOwner(size).GetHandle().GetId());
    EXPECT_EQ(keep.GetParent(), owner->Root());
}

TEST_F(TypedPropertyTest, FlagsThroughTheTypedHandle)
{
    KrzProperty declared = size;
    // Set on the template after the owner was instantiated, yet visible on the owner: an inherited
    // flag is looked up in the template, not copied at creation.
    declared.ModifyFlag(0x2, true);
    KrzProperty mine = OnOwner(size);
    EXPECT_TRUE(mine.GetFlag(0x2));
    EXPECT_TRUE(mine.GetFlagInheritType(0x2));
    EXPECT_FALSE(mine.IsFlagModified(0x2));
    // Stores a flag state of the owner's own, false, which hides the template's true.
    EXPECT_TRUE(mine.ModifyFlag(0x2, false));
    EXPECT_FALSE(mine.GetFlag(0x2));
    EXPECT_TRUE(mine.IsFlagModified(0x2));
    // Inherit type 1 drops the owner's own state, so the template's true shows through again.
    EXPECT_TRUE(mine.SetFlagInheritType(0x2, 1));
    EXPECT_TRUE(mine.GetFlag(0x2));
}

TEST_F(TypedPropertyTest, EvaluationWithoutCurvesGivesTheValue)
{
    KrzProperty mine = OnOwner(size);
    const KrzTimeValue time(KrzTimeValue::TicksPerSecond);
    EXPECT_EQ(mine.Evaluate(time), nullptr);  // the owner has no evaluator
    EXPECT_EQ(mine.EvaluateValue<double>(time), 0.0);

    // Evaluators are objects of a manager; the owners here stay test owners with their own link.
    KrzManager* manager = KrzManager::Create();
    ASSERT_NE(manager, nullptr);
    // Taken after the manager exists, so this is the link in force for its objects. The evaluator
    // is created under it, before the double's link returns, because the double's callbacks cast
    // whatever object they get to a PropertyOwnerDouble.
    const KrzPropertyOwnerLink* managerLink = KrzGetPropertyOwnerLink();
    KrzAnimEvaluator* created = KrzAnimEvalClassic::Create(manager, "Evaluator");
    ASSERT_NE(created, nullptr);
    KrzSetPropertyOwnerLink(&PropertyOwnerDouble::kLink);
    KrzAnimEvaluator& evaluator = *created;
    owner->evaluator = &evaluator;
    EXPECT_EQ(mine.GetAnimEvaluator(), &evaluator);
    EXPECT_EQ(mine.EvaluateValue<double>(time), 2.5);
    // The same time was just evaluated to 2.5. The write sends code 1, on which the double's link
    // calls PropertyWritten, so the next evaluation gives 6.0 and not the earlier result.
    mine.SetDouble(6.0);
    EXPECT_EQ(mine.EvaluateValue<double>(time), 6.0);
    EXPECT_EQ(mine.EvaluateValue<std::int32_t>(time), 6);
    const KrzPropertyValue* holder = mine.Evaluate(time);
    ASSERT_NE(holder, nullptr);
    // The holder keeps the property's own type, even though the value was last requested as an
    // integer.
    EXPECT_EQ(holder->GetType(), KrzTypeCode::Number);
    EXPECT_EQ(evaluator.GetPropertyCurveNode(mine, nullptr), nullptr);
    evaluator.ResetState();
    // With its state reset, the evaluator has to arrive at 6.0 again from the property itself.
    EXPECT_EQ(mine.EvaluateValue<double>(time, true), 6.0);
    EXPECT_EQ(KrzProperty().Evaluate(time), nullptr);
    // Detached before the manager is destroyed, so the owner keeps no pointer to the evaluator;
    // the manager's link is put back first, so that its objects are torn down under it.
    owner->evaluator = nullptr;
    KrzSetPropertyOwnerLink(managerLink);
    manager->Destroy();
}
