// Declarations of a class's later instances, answered from what the template's build declared:
// the same properties as a look-up by name would give, and a look-up again wherever the template
// or the order of declarations changed since.
#include "KrzObjectTestClasses.h"

#include "objects/KrzProperty.h"
#include "objects/KrzPropertyTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace krzsdk;

namespace krztest {

// Declares "Alpha", "Group" with the child "Beta" under it, and "Gamma", in every object; an
// instance may declare "Extra" first.
class TracedWidget : public KrzObject {
    KRZ_OBJECT_CLASS(TracedWidget, KrzObject)

    void DeclareProperties(bool buildingTemplate) noexcept override
    {
        // The base class declares its own properties first; they do not go through Declare and so
        // do not appear in the two records. Clearing the records makes them hold the latest pass
        // alone.
        KrzObject::DeclareProperties(buildingTemplate);
        declared.clear();
        existed.clear();
        // Skipped while the template is built, so "Extra" is a declaration that the template's
        // build has not seen, and it shifts those after it by one place.
        if (!buildingTemplate && sDeclareExtraFirst) Declare(GetRootProperty(), "Extra");
        Declare(GetRootProperty(), "Alpha");
        const KrzProperty group = Declare(GetRootProperty(), "Group");
        // Takes the handle of "Group" as its parent, so "Group" has to be declared before it. In
        // the records "Alpha" is at 0, "Group" at 1, "Beta" at 2 and "Gamma" at 3.
        Declare(group, "Beta");
        Declare(GetRootProperty(), "Gamma");
    }

    // Declares one property and notes its id and whether it was there already. Both lists grow
    // together, so the same index in each speaks of the same declaration.
    KrzProperty Declare(const KrzProperty& parent, const char* name) noexcept
    {
        bool found = false;
        KrzProperty property = KrzProperty::CreateOnPage(parent, ManagerScope::sNumberType, name, "", true, &found);
        declared.push_back(property.GetHandle().GetId());
        existed.push_back(found);
        return property;
    }

    std::vector<std::int32_t> declared;
    std::vector<bool> existed;
    // Shared by all instances of the class, so a test that sets it has to set it back before it
    // creates the next ordinary widget.
    static bool sDeclareExtraFirst;
};

bool TracedWidget::sDeclareExtraFirst = false;

KRZ_IMPLEMENT_OBJECT_CLASS(TracedWidget)

} // namespace krztest

namespace {

using krztest::ManagerScope;
using krztest::TracedWidget;

// The base part is built first, so `manager` is ready when this constructor registers the class.
// Registering sets the static ClassId anew for each scope.
struct TracedScope : ManagerScope {
    TracedScope()
    {
        TracedWidget::ClassId = manager->RegisterRuntimeClass("TracedWidget", KrzObject::ClassId,
                                                              &TracedWidget::Allocate, nullptr, nullptr);
        TracedWidget::sDeclareExtraFirst = false;
    }
    TracedWidget* New() const
    {
        return static_cast<TracedWidget*>(manager->CreateObject(TracedWidget::ClassId, "w", nullptr));
    }
};

// The id the name path names in the object's property tree, -1 when absent.
std::int32_t IdOf(TracedWidget* widget, const char* path)
{
    KrzPropertyTable* table = widget->GetRootProperty().GetHandle().GetTable();
    return table->FindPath(0, path, nullptr, true, "|");
}

} // namespace

TEST(DeclarationReplay, InstancesGetTheTemplatesPropertiesWithoutOwnEntries)
{
    TracedScope scope;
    TracedWidget* first = scope.New();
    ASSERT_NE(first, nullptr);
    // The first instance goes with the building of the template, so none of its four properties
    // existed before. Its ids are what later instances are measured against.
    EXPECT_EQ(first->existed, (std::vector<bool>{false, false, false, false}));
    const std::vector<std::int32_t> ids = first->declared;
    for (int round = 0; round < 2; ++round) {
        TracedWidget* next = scope.New();
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next->declared, ids);
        EXPECT_EQ(next->existed, (std::vector<bool>{true, true, true, true}));
        // Looks the property up by its path, apart from the recorded ids, to confirm that the id
        // handed out really belongs to "Beta".
        EXPECT_EQ(IdOf(next, "Group|Beta"), ids[2]);
        KrzPropertyTable* table = next->GetRootProperty().GetHandle().GetTable();
        // The instance finds the properties through the template and must not get entries of its
        // own just by declaring them.
        for (std::int32_t id : ids) EXPECT_FALSE(table->HasOwnEntry(id));
    }
}

TEST(DeclarationReplay, ARemovedTemplatePropertyIsDeclaredAgainInTheInstance)
{
    TracedScope scope;
    TracedWidget* first = scope.New();
    ASSERT_NE(first, nullptr);
    const std::vector<std::int32_t> ids = first->declared;
    KrzPropertyTable* classTable = TracedWidget::ClassId.GetRootProperty()->GetTable();
    // Removes the property from the class's table after the template's build has declared it, so
    // the answer kept for the first declaration no longer holds.
    ASSERT_TRUE(classTable->RemoveProperty(ids[0]));  // "Alpha"

    TracedWidget* next = scope.New();
    ASSERT_NE(next, nullptr);
    ASSERT_EQ(next->declared.size(), 4u);
    EXPECT_NE(next->declared[0], ids[0]);
    EXPECT_FALSE(next->existed[0]);
    EXPECT_EQ(IdOf(next, "Alpha"), next->declared[0]);
    // One outdated answer must not spoil the ones after it: "Group", "Beta" and "Gamma" keep the
    // template's ids, and "Alpha" alone gets a new one.
    EXPECT_EQ(std::vector<std::int32_t>(next->declared.begin() + 1, next->declared.end()),
              std::vector<std::int32_t>(ids.begin() + 1, ids.end()));
    EXPECT_EQ(next->existed, (std::vector<bool>{false, true, true, true}));
}

TEST(DeclarationReplay, AnotherOrderFallsBackToLookUpsByName)
{
    TracedScope scope;
    TracedWidget* first = scope.New();
    ASSERT_NE(first, nullptr);
    const std::vector<std::int32_t> ids = first->declared;
    TracedWidget::sDeclareExtraFirst = true;
    TracedWidget* next = scope.New();
    TracedWidget::sDeclareExtraFirst = false;
    ASSERT_NE(next, nullptr);
    ASSERT_EQ(next->declared.size(), 5u);
    EXPECT_FALSE(next->existed[0]);
    EXPECT_EQ(IdOf(next, "Extra"), next->declared[0]);
    // Five declarations now stand against four in the template. Answering by position alone would
    // hand the id of "Alpha" to "Extra"; instead the last four ids must equal the template's.
    EXPECT_EQ(std::vector<std::int32_t>(next->declared.begin() + 1, next->declared.end()), ids);
    // A template replaced by another table is not answered from the old one's trace.
    KrzPropertyRef* classRoot = TracedWidget::ClassId.GetRootProperty();
    // Kept so that the class gets its own table back before the scope ends.
    const KrzPropertyRef original = *classRoot;
    KrzPropertyRef replacement = KrzPropertyTable::CreateNamed("TracedWidget", KrzTypeCode::None);
    ASSERT_TRUE(replacement.IsValid());
    *classRoot = replacement;
    TracedWidget* third = scope.New();
    ASSERT_NE(third, nullptr);
    // The replacement starts without these properties, so the third widget declares all four as
    // new, although the class had a complete template before.
    EXPECT_EQ(third->existed, (std::vector<bool>{false, false, false, false}));
    EXPECT_EQ(IdOf(third, "Group|Beta"), third->declared[2]);
    // The widget was created while the replacement was in place, so it goes first; then the class
    // gets its own table back, and the replacement is destroyed last, when the class no longer
    // refers to it.
    third->Destroy(false);
    *classRoot = original;
    replacement.Destroy();
}
