// Random creations, writes and removals on a template family, checked after every step against
// a plain model of the chain rules (fall-back reads, parents, children in id order, removal of
// the nearest own entry, the template-checked write).
#include "KrzPropertyTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace krzsdk;
using krztest::PropertyTest;

namespace {

// The parent is an id, or -1 for the root. An entry without definition set is an instance's
// override of a property defined elsewhere. An empty value sends the read on to the template.
struct ModelEntry {
    int parent;
    bool definition;
    std::optional<double> value;
};

// Holds just the entries stored in this table; what it inherits is found by following templ.
struct ModelTable {
    ModelTable* templ = nullptr;
    std::map<int, ModelEntry> own;

    const ModelEntry* Nearest(int id) const
    {
        for (const ModelTable* t = this; t; t = t->templ) {
            auto found = t->own.find(id);
            if (found != t->own.end()) return &found->second;
        }
        return nullptr;
    }
    // Unlike Nearest, this passes over entries without a value, so the parent and the value of one
    // id can come from different tables.
    std::optional<double> Value(int id) const
    {
        for (const ModelTable* t = this; t; t = t->templ) {
            auto found = t->own.find(id);
            if (found != t->own.end() && found->second.value) return found->second.value;
        }
        return std::nullopt;
    }
    // The map merges ids found in several tables and sorts them, which gives the ascending order
    // expected of ids and children.
    std::vector<int> Ids() const
    {
        std::map<int, bool> ids;
        for (const ModelTable* t = this; t; t = t->templ) for (const auto& e : t->own) ids[e.first] = true;
        std::vector<int> result;
        for (const auto& e : ids) result.push_back(e.first);
        return result;
    }
};

} // namespace

TEST_F(PropertyTest, RandomFamilyOperationsMatchTheModel)
{
    // The fixed seed repeats the same steps on each run, so a reported step number can be reached
    // again.
    std::mt19937 random(20261215);
    KrzPropertyRef templateRoot = KrzPropertyTable::CreateEmpty();
    std::vector<KrzPropertyTable*> tables{templateRoot.GetTable()};
    // Sized once, because templ points into this vector and growing it would leave those pointers
    // dangling.
    std::vector<ModelTable> models(5);
    models[0].own[0] = ModelEntry{-1, true, std::nullopt};  // the root holds no value
    for (int i = 1; i < 5; ++i) {
        const int parentTable = i == 4 ? 1 : 0;  // table 4 is an instance of an instance
        tables.push_back(KrzPropertyTable::CreateInstance(KrzPropertyRef(tables[parentTable], 0)).GetTable());
        models[i].templ = &models[parentTable];
    }
    // One counter serves the whole family: a new id is unique across the five tables, and a
    // removed one is not given out again.
    int nextId = 1;

    for (int step = 0; step < 800; ++step) {
        const int t = static_cast<int>(random() % tables.size());
        ModelTable& model = models[t];
        const std::vector<int> ids = model.Ids();
        // The list is never empty, since id 0 is in the template and no operation removes it.
        const int id = ids[random() % ids.size()];
        // 0 to 2 create, 3 to 7 write and 8 or 9 remove. Writes and removals that draw the root
        // change nothing.
        const int operation = static_cast<int>(random() % 10);
        if (operation < 3) {
            const std::string name = 'p' + std::to_string(nextId);
            ASSERT_EQ(tables[t]->CreateProperty(id, name.c_str(), KrzTypeCode::Number), nextId);
            model.own[nextId] = ModelEntry{id, true, 0.0};
            ++nextId;
        } else if (operation < 8 && id != 0) {
            // Three possible values make it common for a write to equal the inherited value.
            const double value = static_cast<double>(random() % 3);
            const bool written = tables[t]->SetValue(id, &value, KrzTypeCode::Number, true);
            EXPECT_TRUE(written);
            const std::optional<double> inherited = model.templ ? model.templ->Value(id) : std::nullopt;
            auto own = model.own.find(id);
            const bool ownValue = own != model.own.end() && own->second.value;
            // Writing the inherited value drops the own one. With 1 in the template and 2 here,
            // writing 1 erases the override, and later changes to the template show through again.
            if (inherited && *inherited == value) {
                if (ownValue) {
                    own->second.value.reset();
                    if (!own->second.definition) model.own.erase(own);
                }
            } else if (ownValue) {
                own->second.value = value;
            } else {
                // Built before the map lookup: GCC 12 runs operator[] first, whose fresh entry
                // would then be the nearest one. An own definition without a value stays one.
                const ModelEntry entry{model.Nearest(id)->parent, own != model.own.end() && own->second.definition, value};
                model.own[id] = entry;
            }
        } else if (operation >= 8 && id != 0) {
            EXPECT_TRUE(KrzPropertyRef(tables[t], id).Destroy());
            // Removing an override uncovers the template's entry. Without one, the removal reaches
            // the template, yet overrides in other tables stay, as do children of the removed id.
            for (ModelTable* m = &model; m; m = m->templ) {
                if (m->own.erase(id)) break;
            }
        }

        // Checks the whole family, since a change to one table can show in its instances.
        for (size_t check = 0; check < tables.size(); ++check) {
            const KrzPropertyTable* table = tables[check];
            const ModelTable& expected = models[check];
            const std::vector<int> expectedIds = expected.Ids();
            std::vector<int> actualIds;
            for (int i = 0; i != -1; i = table->GetNextId(i)) {
                if (table->HoldsId(i)) actualIds.push_back(i);
            }
            ASSERT_EQ(actualIds, expectedIds) << "step " << step << " table " << check;
            for (const int i : expectedIds) {
                const ModelEntry* nearest = expected.Nearest(i);
                ASSERT_EQ(table->GetParentId(i), nearest->parent) << "step " << step << " id " << i;
                // No write uses -1, so a read that reports success without storing a value is
                // caught.
                double value = -1.0;
                const std::optional<double> expectedValue = expected.Value(i);
                ASSERT_EQ(table->GetValue(i, &value, KrzTypeCode::Number), expectedValue.has_value());
                if (expectedValue) {
                    ASSERT_EQ(value, *expectedValue) << "step " << step << " id " << i;
                }
                std::vector<int> children;
                for (int c = table->GetFirstChild(i); c != -1; c = table->GetNextSibling(c)) children.push_back(c);
                std::vector<int> expectedChildren;
                for (const int c : expectedIds) {
                    if (expected.Nearest(c)->parent == i) expectedChildren.push_back(c);
                }
                ASSERT_EQ(children, expectedChildren) << "step " << step << " id " << i;
            }
        }
    }
    // Runs backwards so that instances go before their templates: table 4 before table 1, and
    // table 0 last.
    for (size_t i = tables.size(); i-- > 0;) KrzPropertyRef(tables[i], 0).Destroy();
}
